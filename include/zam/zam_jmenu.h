/*
 * Commands, menus, the menu bar and toolbars of the interface definition
 * file "zaminterface.json" (in the folder "interfaces" on the search path).
 * A command names the message it sends, its receiver, label, shortcut and
 * flags; menus, the menu bar and toolbars refer to commands by message.
 * Commands are found by message and by numeric command id.  Main thread.
 */
#ifndef ZAM_JMENU_H
#define ZAM_JMENU_H
#include "zam_types.h"
#include "zam_linklist.h"
#include "zam_dictionary.h"
#include "zam_filetype.h"
#include "zam_hashtab.h"
#include "zam_sysmenu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flag bits of a command. */
enum {
    JCOMMAND_FLAG_TOGGLE = 1,      /* the item carries a check mark */
    JCOMMAND_FLAG_NODIRTY = 2,     /* with 1: no "optionsdirty" after the toggle */
    JCOMMAND_FLAG_SUBMENU = 8,     /* enumerated items go into a submenu of their own */
    JCOMMAND_FLAG_CHECKED = 16     /* starts with its check mark set */
};

/* Modifier bits of a shortcut (Command is always part of one). */
enum { JSHORTCUT_SHIFT = 1, JSHORTCUT_OPTION = 2, JSHORTCUT_CONTROL = 4 };
/* The key code and glyph of the Delete key. */
enum { JSHORTCUT_DELETE_KEY = 9, JSHORTCUT_DELETE_GLYPH = 23 };

/* A parsed shortcut. */
typedef struct _jshortcut {
    t_int32 key;           /* character code */
    short present;         /* 1 when a shortcut is set */
    short reserved;
    short modifiers;       /* JSHORTCUT_ bits */
    short glyph;           /* 0, or JSHORTCUT_DELETE_GLYPH */
} t_jshortcut;

/* A command (nobox class "command"). */
typedef struct _jcommand {
    t_object c_ob;
    void *c_obex;
    t_symbol *c_message;
    t_symbol *c_label;
    t_symbol *c_target;
    t_symbol *c_invmsg;
    t_symbol *c_invlabel;
    t_symbol *c_enummsg;
    t_symbol *c_enumtarget;
    t_symbol *c_icon;
    t_symbol *c_downicon;
    t_symbol *c_downcaption;
    t_symbol *c_caption;
    t_symbol *c_enumarg;
    t_symbol *c_cluename;
    t_int32 c_flags;
    t_jshortcut c_shortcut;
    t_int32 c_state;
    t_int32 c_navkey;
    t_int32 c_id;
    t_linklist *c_menus; /* the menus that hold an item of the command (not owned) */
} t_jcommand;

/* Kinds of menu item. */
enum { JMENUITEM_COMMAND = 1, JMENUITEM_SUBMENU = 2, JMENUITEM_SEPARATOR = 3 };

struct _jmenu;

/* A menu item (owned by its menu). */
typedef struct _jmenuitem {
    t_int32 i_kind;
    struct _jmenu *i_menu;
    struct _jmenu *i_submenu;
    t_jcommand *i_command;
    t_int32 i_id;
    t_int32 i_enabled;
    t_jshortcut i_shortcut;
    short i_position;
    short i_textreplaced;
    t_int32 i_flags;
    void *i_data;
} t_jmenuitem;

/* A menu (nobox class "menu"). */
typedef struct _jmenu {
    t_object m_ob;
    t_symbol *m_id;
    t_symbol *m_label;
    t_symbol *m_enabler;
    t_symbol *m_icon;
    t_symbol *m_downicon;
    t_symbol *m_downcaption;
    t_symbol *m_caption;
    t_symbol *m_defaultcommand;
    t_int32 m_navkey;
    t_linklist *m_items;
    t_int32 m_flags;
    t_sysmenu *m_native;
    t_int32 m_insertpoint;
} t_jmenu;

/* A menu bar (nobox class "jmenubar"). */
typedef struct _jmenubar {
    t_object b_ob;
    t_symbol *b_id;
    t_linklist *b_menus; /* not owned */
} t_jmenubar;

/* A toolbar item (nobox class "toolbaritem"). */
typedef struct _jtoolbaritem {
    t_object t_ob;
    t_symbol *t_name;
    t_jcommand *t_command;
    t_jmenu *t_menu;
} t_jtoolbaritem;

/* A file record behind an enumerated item (nobox class "jenum"). */
typedef struct _jenum {
    t_object e_ob;
    t_symbol *e_name;
    short e_path;
    t_fourcc e_type;
    void *e_data;
} t_jenum;

/* A toolbar (nobox class "toolbar"). */
typedef struct _jtoolbar {
    t_object t_ob;
    t_symbol *t_id;
    t_linklist *t_items; /* owned */
} t_jtoolbar;

/* ---- Start-up and the interface file ---- */

/* The classes and tables (once; a second call does nothing). */
ZAM_EXPORT void jmenu_init(void);
/* Start-up: finds the folder "interfaces", loads "zaminterface.json" from
 * it and gives "quit", "about" and "preferences" their standard ids. */
ZAM_EXPORT void interface_init(void);
/* Loads an interface file of type 'JSON' or 'TEXT'; -1 when it cannot be
 * found. */
ZAM_EXPORT t_zam_err jmenu_interface_fromfile(const char *name, short path);
ZAM_EXPORT t_zam_err jmenu_interface_fromjsonfile(const char *name, short path);
/* Builds commands, menus, the menu bar and toolbars from an "interface"
 * dictionary (not taken over). */
ZAM_EXPORT t_zam_err jmenu_interface_fromdictionary(t_dictionary *d);
/* The kept "interface" dictionary, or null. */
ZAM_EXPORT t_dictionary *jmenu_interface_getdictionary(void);

/* Key variants: the key, then its "_mac" form. */
ZAM_EXPORT t_symbol *jmenu_platform_getsym(t_dictionary *d, const char *key, t_symbol *deflt);
ZAM_EXPORT t_atom_long jmenu_platform_getlong(t_dictionary *d, const char *key, t_atom_long deflt);
/* Array keys: "key_runtime", "key_runtime_mac", "key", "key_mac".  The
 * atoms stay the dictionary's; 0 or -1 when none is there. */
ZAM_EXPORT t_zam_err jmenu_platform_getatomarray(t_dictionary *d, const char *key, t_atom_long *argc, t_atom **argv);
/* String objects among the atoms become symbols, in place. */
ZAM_EXPORT void jmenu_stringstosymbols(t_atom_long argc, t_atom *argv);

/* ---- Commands ---- */

/* Parses shortcut text (empty: present 0, other fields unchanged). */
ZAM_EXPORT void jmenu_parseshortcut(const char *text, t_jshortcut *sc);
/* A command from its dictionary, or null when the dictionary is not
 * usable. */
ZAM_EXPORT t_jcommand *jcommand_fromdictionary(t_dictionary *d);
ZAM_EXPORT t_jcommand *jcommand_new(t_symbol *message, t_symbol *label, t_symbol *target, t_symbol *enumtarget,
                                    t_symbol *enummsg, t_symbol *invmsg, t_symbol *invlabel, t_symbol *shortcut,
                                    t_atom_long flags, t_atom_long navkey, t_symbol *icon, t_symbol *downicon,
                                    t_symbol *caption, t_symbol *downcaption, t_symbol *cluename,
                                    t_atom_long attrcount, t_atom *attrs);
ZAM_EXPORT void jcommand_free(t_jcommand *x);
/* The command of a message, or of a command id, or null. */
ZAM_EXPORT t_jcommand *jcommand_lookup(t_symbol *message);
ZAM_EXPORT t_jcommand *jcommand_fromid(t_atom_long id);
/* Gives a command an extra id; nothing when there is no such command or
 * the id is taken. */
ZAM_EXPORT void jmenu_command_setid(t_symbol *message, t_atom_long id);
/* Replaces the shortcut (empty text: none); items keep theirs. */
ZAM_EXPORT void jcommand_setshortcut(t_jcommand *x, const char *text);
/* A new command id (from 1, never reused). */
ZAM_EXPORT t_atom_long jmenu_id_new(void);
/* Records id -> command and id -> item (item may be null). */
ZAM_EXPORT void jmenu_id_register(t_atom_long id, t_jcommand *command, t_jmenuitem *item);
/* Adds or removes a menu in the command's list of menus (once). */
ZAM_EXPORT void jcommand_addreference(t_jcommand *x, t_jmenu *menu);
ZAM_EXPORT void jcommand_deletereference(t_jcommand *x, t_jmenu *menu);
/* The command id of the command's most recently placed (or chosen) item. */
ZAM_EXPORT t_atom_long jcommand_getid(t_jcommand *command);
/* The enumeration argument, sent with the command's enumerated choices. */
ZAM_EXPORT void jcommand_setenumarg(t_jcommand *command, t_symbol *arg);

/* ---- Menus, the menu bar, toolbars ---- */

ZAM_EXPORT t_jmenu *jmenu_fromdictionary(t_dictionary *d);
ZAM_EXPORT t_jmenu *jmenu_new(t_symbol *id, t_symbol *label, t_symbol *enabler, t_symbol *icon, t_symbol *downicon,
                              t_symbol *caption, t_symbol *downcaption, t_symbol *defaultcommand,
                              t_atom_long navkey, t_atom_long count, t_atom *names);
ZAM_EXPORT void jmenu_addsymarray(t_jmenu *x, t_atom_long count, t_atom *names);
ZAM_EXPORT t_jmenuitem *jmenu_add(t_jmenu *x, t_jcommand *command);
ZAM_EXPORT t_jmenuitem *jmenu_addsubmenu(t_jmenu *x, t_jmenu *submenu, t_jcommand *command);
ZAM_EXPORT t_jmenuitem *jmenu_addseparator(t_jmenu *x);
/* The menu of an id, or null. */
ZAM_EXPORT t_jmenu *jmenu_lookup(t_symbol *id);
/* The menu item of a command id, or null. */
ZAM_EXPORT t_jmenuitem *jmenuitem_fromid(t_atom_long id);

ZAM_EXPORT t_jmenubar *jmenubar_fromdictionary(t_dictionary *d, t_symbol *id, const char *key);
ZAM_EXPORT t_jmenubar *jmenubar_new(t_symbol *id, t_atom_long count, t_atom *names);
ZAM_EXPORT void jmenubar_addmenu(t_jmenubar *x, t_jmenu *menu);
/* The application menu bar (built from the interface file), or null. */
ZAM_EXPORT t_jmenubar *jmenubar_getapplication(void);

ZAM_EXPORT t_jtoolbar *jtoolbar_fromdictionary(t_dictionary *d);
ZAM_EXPORT t_jtoolbar *jtoolbar_new(t_symbol *id, t_atom_long count, t_atom *names);
/* Appends a toolbar item named by a command's message (its command) or a
 * menu's id (the menu and its default command), else without either; -1
 * when no item can be made. */
ZAM_EXPORT t_atom_long jtoolbar_appendcommand(t_jtoolbar *x, t_symbol *name);
ZAM_EXPORT t_jtoolbar *jtoolbar_lookup(t_symbol *id);
/* Calls fn(item, arg) for each toolbar item in order. */
ZAM_EXPORT void jtoolbar_funall(t_jtoolbar *x, method fn, void *arg);
/* A click on a toolbar item: with the menu flag an item with a menu pops
 * it up at the screen point for the window (the item named like the
 * toolbar item preselected) and answers the pop-up's result; else an item
 * with a command runs it for the window; else 1 with the menu flag, 0
 * without. */
ZAM_EXPORT t_atom_long jtoolbaritem_processclick(t_jtoolbaritem *item, t_object *window, t_atom_long menuflag,
                                                 t_atom_long x, t_atom_long y);
/* An item's command state (written when asked for) and whether it is
 * enabled (written only when the command's receiver answers, the window
 * standing as owner); nothing without a command.  0. */
ZAM_EXPORT t_atom_long jtoolbaritem_getstatus(t_jtoolbaritem *item, t_object *window, t_atom_long *state,
                                              t_atom_long *enabled);

/* ---- Enumerated menus ---- */

/* Flags of jmenu_enumerate_path. */
enum {
    JMENU_ENUMPATH_SUBFOLDERS = 1, /* subfolders become submenus (with a type list) */
    JMENU_ENUMPATH_STRIPSUFFIX = 2, /* file suffixes of the listed types are removed */
    JMENU_ENUMPATH_ELLIPSIS = 4     /* "..." is appended */
};
/* Bytes of the text buffer an enumeration function writes into. */
#define JMENU_ENUMTEXT_SIZE 512

/* Writes the text of entry index into text and may hand back an object
 * for it; 0 ends the enumeration. */
typedef t_atom_long (*t_jmenu_enumdatafn)(t_atom_long index, void *data, char *text, t_object **object);
/* Nonzero skips the folder entry. */
typedef t_atom_long (*t_jmenu_enumfilterfn)(t_fourcc type, const char *name, short path);

/* Fills the command's items into the menu: the command's "enummsg" (menu,
 * command) to the object bound to its "enumtarget" (its result), else one
 * placeholder item "standin".  A command with JCOMMAND_FLAG_SUBMENU fills
 * the menu "<message>_submenu", shown in the menu through one holder item;
 * an enumeration submenu itself is never filled directly (0). */
ZAM_EXPORT t_atom_long jmenu_enumerate(t_jmenu *menu, t_jcommand *command);
/* Rebuilds an enumerated command in the menu, or (null) in every menu that
 * holds it; with an owner, a command whose enumtarget is "owner" is
 * enumerated by that owner. */
ZAM_EXPORT void jmenu_command_invalidate(t_symbol *message, t_jmenu *menu, t_object *owner);
/* Removes the command's enumerated items from the menu, or (null) from
 * every menu that holds it (folder submenus then leave the command). */
ZAM_EXPORT void jmenu_clearenums(t_jmenu *menu, t_jcommand *command);
/* Appends one enumerated item: its command id; the second also hands out
 * the item. */
ZAM_EXPORT t_atom_long jmenu_addenum(t_jmenu *menu, t_jcommand *command, const char *text);
ZAM_EXPORT t_atom_long jmenu_addenum2(t_jmenu *menu, t_jcommand *command, const char *text, t_jmenuitem **item);
/* Replaces the command's items in the menu by fn's entries (index 0, 1,
 * ... until fn answers 0); objects fn hands back are stored in the table
 * (when given) under the item's command id.  0. */
ZAM_EXPORT t_zam_err jmenu_enumerate_data(t_jmenu *menu, t_jcommand *command, void *reserved,
                                          t_jmenu_enumdatafn fn, void *data, t_hashtab *table);
/* Appends one item per name ("-" a separator line); ids (when given) get
 * each item's command id, 0 for separators. */
ZAM_EXPORT void jmenu_enumerate_symbolarray(t_jmenu *menu, t_jcommand *command, t_atom_long count, t_symbol **names,
                                            t_atom_long *ids);
/* Replaces the command's items in the menu by the entries of a folder
 * (names beginning with "." left out; with type kinds (TYPELIST_ bits) only
 * files of those types, and subfolders as submenus with
 * JMENU_ENUMPATH_SUBFOLDERS).  With a table, each file item's record
 * ("jenum": type, name, folder) is stored under its command id.  Each
 * subfolder's submenu is the menu "enumeratepath_<folder's path name>"; a
 * folder that is one of those being filled (through a link) is left out. */
ZAM_EXPORT t_zam_err jmenu_enumerate_path(t_jmenu *menu, t_jcommand *command, short path, t_atom_long flags,
                                          t_jmenu_enumfilterfn filter, t_atom_long typekinds, t_hashtab *table);
/* The file record of an item: 0, or the table's error when it has none.
 * name (when given) takes up to PATH_CHAR_MAX bytes; data only when asked. */
ZAM_EXPORT t_zam_err jmenu_enumerate_getfile(t_hashtab *table, t_atom_long id, t_fourcc *type, char *name,
                                             short *path, void **data);
/* A file record (its name stored as a symbol). */
ZAM_EXPORT t_jenum *jenum_new(t_fourcc type, const char *name, short path, void *data);
/* Watches a folder: when it changes the command is rebuilt everywhere.
 * The watcher (object_free stops the watching), or null. */
ZAM_EXPORT t_object *jcommand_watchpath(t_jcommand *command, short path, t_atom_long value);


/* ---- Menus at work ---- */

/* State of every item of a command (all -1 when no command has that
 * message, else 0): enabled, check state (kept in the command), text (the
 * next update puts the label back), "invlabel" (flag non-zero) or label. */
ZAM_EXPORT t_atom_long jmenu_command_enable(t_symbol *message, t_atom_long flag);
/* Enables (flag non-zero) or disables one item, in its menu's native menu
 * too; every item of a command in every menu that holds it. */
ZAM_EXPORT void jmenuitem_enable(t_jmenuitem *item, t_atom_long flag);
ZAM_EXPORT void jcommand_enable(t_jcommand *command, t_atom_long flag);
ZAM_EXPORT t_atom_long jmenu_command_enableall_fortarget(t_symbol *target, t_atom_long flag);
ZAM_EXPORT t_atom_long jmenu_command_setstate(t_symbol *message, t_atom_long state);
ZAM_EXPORT t_atom_long jmenu_command_getstate(t_symbol *message, t_atom_long *state);
ZAM_EXPORT t_atom_long jmenu_command_settext(t_symbol *message, const char *text);
ZAM_EXPORT t_atom_long jmenu_command_invert(t_symbol *message, t_atom_long flag);
/* The item of a menu at a native position (1-based). */
ZAM_EXPORT void jmenu_checkitem(t_jmenu *menu, t_atom_long position, t_atom_long flag);
ZAM_EXPORT void jmenu_enableitem(t_jmenu *menu, t_atom_long position, t_atom_long flag);
ZAM_EXPORT void jmenu_markitem(t_jmenu *menu, t_atom_long position, t_atom_long mark);
/* The item of a native selection value (menu id << 16 | position). */
ZAM_EXPORT t_zam_err jmenu_getitemformenuindex(t_atom_long value, t_jmenuitem **item);
/* Removes the items of a command (positions renumbered), or every item. */
ZAM_EXPORT void jmenu_clearcommands(t_jmenu *menu, t_jcommand *command);
ZAM_EXPORT void jmenu_clearitems(t_jmenu *menu);
/* Takes the menu's native menu out of the menu bar. */
ZAM_EXPORT void jmenu_delete(t_jmenu *menu);

/* Asks the command's receiver "updatecommand": non-zero enabled, 0
 * disabled, -1 no answer. */
ZAM_EXPORT t_atom_long jcommand_getenable(t_jcommand *command, t_object *owner);
/* Updates every item of the menu for the pop-up target, else the owner. */
ZAM_EXPORT void jmenu_update(t_jmenu *menu, t_object *owner);
/* Before a native menu opens: its items for the window (null: none). */
ZAM_EXPORT void interface_setmenus_forwindow(t_object *window, t_sysmenu *native);
/* The front window: the "zam" object's "activewindow". */
ZAM_EXPORT t_object *interface_gettopwindow(void);

/* Runs the command of a command id for a window: -1 when no command has
 * that id or it has no receiver, else 0. */
ZAM_EXPORT t_atom_long interface_process(t_atom_long id, t_object *window);
ZAM_EXPORT t_atom_long jmenu_process(t_atom_long id, t_object *window);
ZAM_EXPORT t_atom_long jmenu_command_process(t_jcommand *command, t_atom_long id, t_object *window);
/* Shows a menu as a pop-up at a screen point, with the item of the named
 * command preselected, and runs the chosen command: its result, or 0. */
ZAM_EXPORT t_atom_long jmenu_popup(t_jmenu *menu, t_object *window, t_atom_long x, t_atom_long y, t_symbol *name);
/* The window of the command or pop-up now processed (null otherwise); a
 * window going away forgets itself. */
ZAM_EXPORT t_object *jmenu_gettargetwind(void);
ZAM_EXPORT void jmenu_cleartargetwind(t_object *window);
/* The clue of the command of an id, or of a command, in the clue window
 * (cleared when the clue file has none). */
ZAM_EXPORT void jmenu_showcmdclue(t_atom_long id);
ZAM_EXPORT void jcommand_showclue(t_jcommand *command, t_symbol *label);

#ifdef __cplusplus
}
#endif
#endif
