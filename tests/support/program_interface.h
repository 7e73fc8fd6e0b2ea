// The program's own interface file (its menus and commands) read into a
// test process, and the menu item a command has there.  Tests that use it
// define ZAM_TEST_INTERFACES as the folder holding "zaminterface.json".
#pragma once

#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_path.h"
#include "zam/zam_strutil.h"

namespace menutest {

// Reads "zaminterface.json" once per process; true when it read cleanly.
inline bool load_program_interface() {
    static const bool loaded = [] {
        t_fsref ref;
        strncpy_zero(ref.fsr_name, ZAM_TEST_INTERFACES, sizeof ref.fsr_name);
        const short folder = path_fromfsref(&ref);
        return folder != 0 && jmenu_interface_fromfile("zaminterface.json", folder) == 0;
    }();
    return loaded;
}

// The item of a command in the first menu that shows it, or null.
inline t_jmenuitem *item_of(const char *message) {
    t_jcommand *c = jcommand_lookup(gensym(message));
    if (!c || !c->c_menus || linklist_getsize(c->c_menus) == 0) return nullptr;
    auto *m = static_cast<t_jmenu *>(linklist_getindex(c->c_menus, 0));
    const t_atom_long n = linklist_getsize(m->m_items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (it && it->i_command == c && it->i_kind == JMENUITEM_COMMAND) return it;
    }
    return nullptr;
}

} // namespace menutest
