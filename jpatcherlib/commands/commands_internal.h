// Private parts of the commands, menus and interface file.
#pragma once

#include "zam/zam_jmenu.h"

namespace commands {

// A symbol entry of a dictionary (a string object is read as its text),
// or deflt.
t_symbol *getsym(t_dictionary *d, const char *key, t_symbol *deflt);
// Keeps a command, menu or toolbar that a later one of the same name
// replaced in its table (what was built for it still uses it).
void retire(t_object *x);
// Registers the "command" class (once).
void classes_init();
// Records or forgets a menu item under its command id.
void register_item(t_atom_long id, t_jmenuitem *item);
void forget_item(t_jmenuitem *item);
// A new, empty command record.
t_jcommand *make(t_symbol *message);
// The name of the interface file being read, for error lines ("" when
// none).
const char *current_file();
// The menu bar built from the interface file is the application's.
void set_appbar(t_jmenubar *bar);
// Registers the menu, menu bar, toolbar and toolbar item classes (once).
void menu_classes_init();

} // namespace commands
