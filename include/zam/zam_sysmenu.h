/*
 * The native menu layer: menus and their items, the menu bar, pop-up menus
 * and a reference stored in a menu, over a menu model of the program's own
 * that the toolkit shows (a menu bar in each top-level window, pop-up
 * menus).  Items are addressed by menu and 1-based position, or by command
 * id (the first item carrying it wins).  Texts are UTF-8.  Main thread.
 */
#ifndef ZAM_SYSMENU_H
#define ZAM_SYSMENU_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _sysmenu t_sysmenu;
typedef struct _sysmenubar t_sysmenubar;

/* The text of a separator item. */
#define SYSMENU_SEPARATOR_TEXT "(-"
/* The classic Command character of an item that carries a submenu. */
#define SYSMENU_SUBMENU_CMDCHAR 27

/* The application's item in the Help menu (1-based). */
ZAM_EXPORT extern short g_zam_helpitem;

/* ---- Menus and the menu bar ---- */
ZAM_EXPORT t_sysmenu *sysmenu_new(short id, const char *title);
ZAM_EXPORT void sysmenu_dispose(t_sysmenu *menu);
/* Into the menu bar before the menu of that id; 0 at the end, -1 into the
 * submenu list. */
ZAM_EXPORT void sysmenu_insert(t_sysmenu *menu, short beforeid);
ZAM_EXPORT void sysmenu_insertsubmenu(t_sysmenu *menu);
ZAM_EXPORT void sysmenu_delete(short id);
ZAM_EXPORT void sysmenu_deletemh(t_sysmenu *menu);
ZAM_EXPORT short sysmenu_getid(t_sysmenu *menu);
ZAM_EXPORT t_sysmenu *sysmenu_menufromid(short id);
/* No resources on this platform: null. */
ZAM_EXPORT t_sysmenu *sysmenu_getnew(short resid);
ZAM_EXPORT t_sysmenubar *sysmenu_getnewbar(short resid);
ZAM_EXPORT void sysmenu_clearbar(void);
ZAM_EXPORT void sysmenu_setbar(t_sysmenubar *bar);
ZAM_EXPORT t_sysmenubar *sysmenu_getbar(void);
ZAM_EXPORT void sysmenu_destroybar(t_sysmenubar *bar);
ZAM_EXPORT void sysmenu_drawbar(void);
ZAM_EXPORT void sysmenu_hilite(short id);
/* The title, at most 256 bytes with the ending zero. */
ZAM_EXPORT void sysmenu_gettitle(t_sysmenu *menu, char *buffer);
/* Sets font and size and hands back the previous ones. */
ZAM_EXPORT void sysmenu_setfont(t_sysmenu *menu, short *font, short *size);
ZAM_EXPORT t_atom_long sysmenu_gethelp(t_sysmenu **menu);
ZAM_EXPORT t_atom_long sysmenu_sethelptext(const char *text);
/* A pointer-sized reference under a four-character tag; 0 when none. */
ZAM_EXPORT void sysmenu_setreference(t_sysmenu *menu, t_uint32 tag, t_ptr_uint value);
ZAM_EXPORT t_ptr_uint sysmenu_getreference(t_sysmenu *menu, t_uint32 tag);
ZAM_EXPORT void sysmenu_copyitems(t_sysmenu *source, short first, short count, t_sysmenu *destination, short after);

/* ---- Items by position ---- */
ZAM_EXPORT short sysmenu_itemcount(t_sysmenu *menu);
/* Text rules: see the item text rules (a leading "-" is not a separator,
 * the empty text shows one space). */
ZAM_EXPORT void sysmenu_appenditem(t_sysmenu *menu, char *text);
ZAM_EXPORT void sysmenu_appendrawitem(t_sysmenu *menu, const char *text);
ZAM_EXPORT void sysmenu_insertitem(t_sysmenu *menu, short after, char *text);
ZAM_EXPORT void sysmenu_appendseparator(t_sysmenu *menu);
ZAM_EXPORT void sysmenu_settext(t_sysmenu *menu, short n, const char *text);
ZAM_EXPORT void sysmenu_gettext(t_sysmenu *menu, short n, char *buffer);
ZAM_EXPORT void sysmenu_setitem(t_sysmenu *menu, short n, short flag);
ZAM_EXPORT void sysmenu_checkitem(t_sysmenu *menu, short n, short flag);
ZAM_EXPORT void sysmenu_setmark(t_sysmenu *menu, short n, short mark);
ZAM_EXPORT void sysmenu_getmark(t_sysmenu *menu, short n, short *mark);
ZAM_EXPORT void sysmenu_getcheck(t_sysmenu *menu, short n, short *mark);
ZAM_EXPORT void sysmenu_setcmd(t_sysmenu *menu, short n, short key);
ZAM_EXPORT void sysmenu_getcmd(t_sysmenu *menu, short n, short *key);
ZAM_EXPORT void sysmenu_setcmdmod(t_sysmenu *menu, short n, short modifiers);
ZAM_EXPORT void sysmenu_setshortcut(t_sysmenu *menu, short n, short present, t_atom_long key, short modifiers,
                                    short reserved, short glyph);
ZAM_EXPORT void sysmenu_seticon(t_sysmenu *menu, short n, short icon);
ZAM_EXPORT void sysmenu_deleteitem(t_sysmenu *menu, short n);
ZAM_EXPORT void sysmenu_deleteitemsfrom(t_sysmenu *menu, short n);
ZAM_EXPORT void sysmenu_deleteallitems(t_sysmenu *menu);
ZAM_EXPORT void sysmenu_assignsubmenu(t_sysmenu *menu, short n, t_sysmenu *submenu);
ZAM_EXPORT short sysmenu_getsubmenu(t_sysmenu *menu, short n, t_sysmenu **submenu);
ZAM_EXPORT short sysmenu_itemsubcount(t_sysmenu *menu);
/* No desk accessories on this platform: nothing. */
ZAM_EXPORT void sysmenu_appendaccessories(t_sysmenu *menu);

/* ---- Items by command id ---- */
ZAM_EXPORT void sysmenu_cmdid_set(t_sysmenu *menu, short n, t_uint32 id);
ZAM_EXPORT void sysmenu_cmdid_enable(t_uint32 id, short flag);
ZAM_EXPORT void sysmenu_cmdid_check(t_uint32 id, short flag);
ZAM_EXPORT void sysmenu_cmdid_getcheck(t_uint32 id, short *mark);
ZAM_EXPORT void sysmenu_cmdid_settext(t_uint32 id, const char *text);
ZAM_EXPORT void sysmenu_cmdid_gettext(t_uint32 id, char *buffer);
ZAM_EXPORT void sysmenu_cmdid_setcmd(t_uint32 id, short key);
ZAM_EXPORT void sysmenu_cmdid_seticonindex(t_uint32 id, short icon);
ZAM_EXPORT void sysmenu_cmdid_delete(t_uint32 id);

/* ---- Pop-up menus and tracking ---- */
/* The chosen item as menu id << 16 | position, 0 when nothing was chosen. */
ZAM_EXPORT t_atom_long sysmenu_popup(t_sysmenu *menu, short top, short left, short item);
/* The chosen item's command id, 0 when nothing was chosen. */
ZAM_EXPORT t_uint32 sysmenu_cmdid_popup(t_sysmenu *menu, short top, short left, short item);
ZAM_EXPORT void sysmenu_track(t_sysmenu *menu, method fn);
ZAM_EXPORT void sysmenu_keeptracking(void);
ZAM_EXPORT t_atom_long sysmenu_trackeditem(t_sysmenu *menu);
ZAM_EXPORT short sysmenu_gettrackitem(void);

/* ---- Stubs of an older menu system ---- */
ZAM_EXPORT void sysmenu_init(void);
ZAM_EXPORT void sysmenu_accessory(void);
ZAM_EXPORT void sysmenu_restorehook(void);
ZAM_EXPORT t_atom_long sysmenu_systemedit(void);
ZAM_EXPORT t_atom_long sysmenu_sethook(void);
ZAM_EXPORT t_atom_long sysmenu_popupitem(void);

#ifdef __cplusplus
}
#endif
#endif
