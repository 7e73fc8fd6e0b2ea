// Private parts of the commands, menus and interface file.
#pragma once

#include "zam/zam_jmenu.h"

#include <vector>

// The key commands of patchers from a text of "definecommand" messages
// (other lines are reported and skipped); the start-up reads
// "zamkeycommands.txt" beside the interface file when it is there.
extern "C" t_zam_err jmenu_keycommands_fromfile(const char *name, short path);

namespace commands {

// A symbol entry of a dictionary (a string object is read as its text),
// or deflt.
t_symbol *getsym(t_dictionary *d, const char *key, t_symbol *deflt);
// The dictionary an atom holds, or null.
t_dictionary *as_dictionary(const t_atom *a);
// The elements of an array entry of a dictionary (key as it stands); false
// when there is none.
bool array_of(t_dictionary *d, const char *key, t_atom_long *argc, t_atom **argv);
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
// The menus that hold items of a command.
std::vector<t_jmenu *> menus_of(t_jcommand *c);
// Every menu of the menu table.
std::vector<t_jmenu *> all_menus();
// Adds the menu class's "update" method.
void dispatch_classes_init(t_class *menu_class);
// Registers the menu, menu bar, toolbar and toolbar item classes (once).
void menu_classes_init();
// Registers the file record class "jenum" and the path watcher class.
void enum_classes_init();
// Appends an enumerated item of the command to the menu: a command item
// with a new command id, enabled, without shortcut or check mark.
t_jmenuitem *append_enumerated(t_jmenu *menu, t_jcommand *command, const char *text);

} // namespace commands
