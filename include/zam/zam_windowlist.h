/*
 * The menus that list what changes while the program runs: the visible
 * windows (Window menu), the recently used files (Open Recent), the
 * patchers of the "extras" folder (Extras) and those of the
 * "preference-editors" folder (Edit Preferences).  Each is filled by an
 * enumerator of the "zam" object and opens what the user chose.
 *
 * Recent files are remembered in "recentitems.txt" of the preferences
 * folder, one line "zam recentfile TYPE PATHNAME SECONDS;" per file, most
 * recently used first, at most RECENT_MAXENTRIES of them.
 *
 * Main thread only.
 */
#ifndef ZAM_WINDOWLIST_H
#define ZAM_WINDOWLIST_H
#include "zam_types.h"
#include "zam_jmenu.h"
#include "zam_jwind.h"
#include "zam_path.h"
ZAM_EXTERN_C_BEGIN

/* ---- Window list. ---- */

/* A window item (class "windowitem" in "nobox"): the window and the
 * command number of its menu item. */
typedef struct _windowitem {
    t_object w_ob;
    t_object *w_window;
    t_int32 w_data;
} t_windowitem;

/* Size of a window item's menu title buffer; longer titles are cut. */
#define WINDOWITEM_TITLE_SIZE 512

ZAM_EXPORT t_windowitem *windowitem_new(t_object *window, t_atom_long data);
ZAM_EXPORT void windowitem_setdata(t_windowitem *item, t_atom_long data);
/* 1 when the item's data equals data. */
ZAM_EXPORT t_atom_long windowitem_matchdata(t_windowitem *item, t_atom_long data);
/* Copies the window's "title" into out (WINDOWITEM_TITLE_SIZE bytes), or
 * "<untitled>" when it has none. */
ZAM_EXPORT void windowitem_makemenutitle(t_windowitem *item, char *out);
/* Byte-wise comparison of the two menu titles: < 0, 0 or > 0. */
ZAM_EXPORT t_atom_long windowitem_comparetitles(t_windowitem *a, t_windowitem *b);
/* Calls the class-level "iterate" of "jwind" with fn and arg; nothing when
 * the class or the method is missing. */
ZAM_EXPORT void windowlist_traverse(t_jwind_iterfn fn, void *arg);
/* Does nothing (subpatcher windows stay as they are). */
ZAM_EXPORT void windowlist_hidesubwindows(void);
/* Hides the window when it shows a subpatcher and does not answer
 * "refcountoverride" with a non-zero value. */
ZAM_EXPORT void windowlist_hideifsubwindow(t_object *window);

/* ---- Recent files. ---- */

/* One remembered file. */
typedef struct _recententry {
    char r_name[PATH_CHAR_MAX];
    short r_path;
    t_fourcc r_type;
    t_uint32 r_time;      /* seconds of the last use */
    t_atom_long r_cmd;    /* command number of its menu item (0: none) */
} t_recententry;

/* The longest list: adding to a full list forgets the oldest entry. */
#define RECENT_MAXENTRIES 20

/* Fills the command's items of the menu with the recent files. */
ZAM_EXPORT void recent_enumerate(t_jmenu *menu, t_jcommand *command);
/* The entry whose item has that command number, or null. */
ZAM_EXPORT t_recententry *recent_fromcmd(t_atom_long cmd);
/* A file was used now: it becomes the first entry, and the list is saved. */
ZAM_EXPORT void recent_add(const char *name, short path, t_fourcc type, t_atom_long flags);
/* Writes the list to "recentitems.txt" in the preferences folder. */
ZAM_EXPORT void recent_save(void);
/* Appends the entry's line ("zam recentfile TYPE PATHNAME SECONDS;" and a
 * line feed) to the text of a handle. */
ZAM_EXPORT void recent_savefile(t_recententry *entry, t_handle text);
/* The number of entries, and the entry at an index (most recent first). */
ZAM_EXPORT t_atom_long recent_count(void);
ZAM_EXPORT t_recententry *recent_getat(t_atom_long index);
/* Forgets every entry (the file is left as it is). */
ZAM_EXPORT void recent_clear(void);

/* ---- Extras and preference editors. ---- */

ZAM_EXPORT void extras_enumerate(t_jmenu *menu, t_jcommand *command);
/* Opens the chosen Extras patcher once; it is not listed in the Window
 * menu. */
ZAM_EXPORT void extras_fromcmd(t_atom_long cmd);
ZAM_EXPORT void prefeditors_enumerate(t_jmenu *menu, t_jcommand *command);
ZAM_EXPORT void prefeditors_fromcmd(t_atom_long cmd);
/* Non-zero (leave out) for a file whose name contains "DSP Status". */
ZAM_EXPORT t_atom_long prefeditors_filter(t_fourcc type, const char *name, short path);

ZAM_EXTERN_C_END
#endif
