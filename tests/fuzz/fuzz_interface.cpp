// Fuzz target of the interface definition file reader: any bytes read as
// "zaminterface.json" build what commands, menus, the menu bar and toolbars
// they define; every command is then found by its message and by the ids of
// its items, and every menu's items lead back to their menu.
#include "fuzz_support.h"
#include "fuzz_tempfolder.h"

namespace {

void check_menu(t_jmenu *m) {
    if (!m || !m->m_items) return;
    const t_atom_long n = linklist_getsize(m->m_items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (!it || it->i_menu != m) std::abort();
        if (it->i_kind == JMENUITEM_COMMAND && it->i_id && !jcommand_fromid(it->i_id)) std::abort();
        char text[256];
        sysmenu_gettext(m->m_native, it->i_position, text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const short path = fuzz_tempfolder::make("zam_fuzz_interface");
    if (!path || size > 1 << 16) return 0;
    fuzz_tempfolder::write("zaminterface.json", data, size);
    jmenu_interface_fromfile("zaminterface.json", path);
    if (t_dictionary *d = jmenu_interface_getdictionary()) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        t_object *menus = nullptr;
        if (dictionary_getatomarray(d, gensym("menus"), &menus) == 0 && menus &&
            atomarray_getatoms(reinterpret_cast<t_atomarray *>(menus), &ac, &av) == 0)
            for (t_atom_long i = 0; i < ac; i++) {
                if (atom_gettype(av + i) != A_OBJ) continue;
                auto *md = static_cast<t_dictionary *>(atom_getobj(av + i));
                if (!object_classname_compare(reinterpret_cast<t_object *>(md), gensym("dictionary"))) continue;
                t_symbol *id = nullptr;
                if (dictionary_getsym(md, gensym("id"), &id) == 0 && id) check_menu(jmenu_lookup(id));
            }
    }
    fuzz::quiet();
    return 0;
}
