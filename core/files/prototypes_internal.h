// Kernel-private parts of prototypes and templates: the services they take
// from the application shell (menus and commands) and from the patcher
// model (the selected box of an old-style patcher), each defined weakly in
// core/files/prototypes_links.cpp until its owner defines it, and the
// start-up scan as a step of its own.
#pragma once

#include "zam/zam_filetype.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_types.h"

// The size of the text buffer an enumerator writes one item's text into.
#define ZAM_ENUM_TEXTMAX 512

// Writes the text of item index into text (ZAM_ENUM_TEXTMAX bytes) and may
// hand back an object to keep behind the item: non-zero while there are
// items.
typedef t_atom_long (*t_enum_datafn)(t_atom_long index, void *data, char *text, t_object **object);
// Answers non-zero to leave a folder entry out of a menu.
typedef t_atom_long (*t_enum_filterfn)(t_fourcc type, const char *name, short path);

extern "C" {

// ---- The application shell. ----

// Clears the command's enumerated items in the menu and adds one item per
// call of fn that answers non-zero; with a table, an object fn hands back
// is kept in it under the item's command id.
t_zam_err jmenu_enumerate_data(t_object *menu, t_object *command, t_atom_long reserved, t_enum_datafn fn,
                               void *data, t_hashtab *table);
// Fills the menu for the command from the entries of a folder (flags: 1
// subfolders as submenus, 2 suffixes removed, 4 "..." appended; kinds as
// typelist_make takes them), keeping each item's file record (type, name,
// folder) in the table under the item's command id.
t_zam_err jmenu_enumerate_path(t_object *menu, t_object *command, short path, t_atom_long flags,
                               t_enum_filterfn filter, t_atom_long kinds, t_hashtab *table);
// The file record of an item id: 0 with its type, name (PATH_CHAR_MAX
// bytes), folder and, when asked for, data; else the table's error.
t_zam_err jmenu_enumerate_getfile(t_hashtab *table, t_atom_long id, t_fourcc *type, char *name, short *path,
                                  void **data);
// Removes the command's enumerated items from the menu (from every menu
// that holds them when menu is null).
void jmenu_clearenums(t_object *menu, t_object *command);
// Watches a folder: when it changes, the command's items are rebuilt.
void jcommand_watchpath(t_object *command, short path, t_atom_long value);
// The command id of the command's chosen (most recently placed) item.
t_atom_long jcommand_getid(t_object *command);
// Sets the command's enumeration argument, sent with its choices.
void jcommand_setenumarg(t_object *command, t_symbol *arg);

// ---- The patcher model. ----

// The object of the first selected box in an old-style patcher's box list
// (the box itself when it holds no object), or null.
t_object *patcher_firstselectedobject(t_object *patcher);

} // extern "C"

namespace zamproto {

// Finds "object-prototypes" on the search path and, when it is there, reads
// it into a new table (the old one is freed) and takes it off the search
// list.  Start-up runs it once; a test may run it again.
void scan_prototypes();
// The templates item table of the latest fill, or null.
t_hashtab *templates_table();

} // namespace zamproto
