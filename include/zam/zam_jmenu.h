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
ZAM_EXPORT t_jtoolbar *jtoolbar_lookup(t_symbol *id);
ZAM_EXPORT void jtoolbar_funall(t_jtoolbar *x, method fn, void *arg);


/* ---- Menus at work ---- */

/* State of every item of a command (all -1 when no command has that
 * message, else 0): enabled, check state (kept in the command), text (the
 * next update puts the label back), "invlabel" (flag non-zero) or label. */
ZAM_EXPORT t_atom_long jmenu_command_enable(t_symbol *message, t_atom_long flag);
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
