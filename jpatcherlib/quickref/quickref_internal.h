// The quick-reference and object-list menus as models: what each menu
// holds, built apart from showing it, and what a choice does.  Main thread.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jboxquickref.h"

#include <string>
#include <vector>

namespace zam_quickref {

// One row of a menu: a section header or an item with its id.
struct MenuEntry {
    bool header = false;
    t_atom_long id = 0;
    std::string text;
    bool disabled = false;
    bool frozen = false; // shown in the frozen colour
};

struct QuickrefMenu {
    t_qr_itemtrack_iter iter{};
    std::vector<t_symbol *> lines; // the box's lines, then the object's
    std::vector<MenuEntry> entries;
};

// The quick-reference menu of the box's inlet in the mode (bit 0: the
// box's own lines, bit 1: attributes the user cannot set).
void build_quickref(t_object *box, t_atom_long mode, t_atom_long inlet, QuickrefMenu &out);
// Carries out the item chosen (0: nothing).
void quickref_choose(const QuickrefMenu &menu, t_object *box, t_object *view, t_atom_long inlet, t_atom_long id);
// The message text of the box that sends the name to the box, and whether
// it opens for editing; null when the name makes a button or number box,
// whose dictionary class is then set.
struct SendingBox {
    const char *zamclass = "message";
    std::string text;
    bool edit = false;
};
SendingBox sending_box(t_object *box, t_symbol *name);

// The object-list menu: the categories and, for each, the classes listed
// (at most 199).
struct ObjectListMenu {
    std::vector<t_symbol *> categories;
    std::vector<std::vector<t_symbol *>> classes;
};
void build_objectlist(ObjectListMenu &out);
// The class named by a chosen item id, or null.
t_symbol *objectlist_choice(const ObjectListMenu &menu, t_atom_long id);

} // namespace zam_quickref
