// Patcher defaults: named atom lists kept per patcher (and at a global
// level) for plug-in objects; a lookup walks up through parent patchers.
#include "zam/zam.h"
#include "zam/zam_defaults.h"

#include <cstring>
#include <map>
#include <utility>

namespace {

// name -> (patcher, or null for the global level) -> atoms.
std::map<std::pair<t_symbol *, t_object *>, t_atombuf *> *s_table = nullptr;

std::map<std::pair<t_symbol *, t_object *>, t_atombuf *> &table() {
    if (!s_table) s_table = new std::map<std::pair<t_symbol *, t_object *>, t_atombuf *>();
    return *s_table;
}

t_atombuf *find(t_object *patcher, t_symbol *name) {
    auto it = table().find({name, patcher});
    return it == table().end() ? nullptr : it->second;
}

} // namespace

extern "C" {

void patcher_setdefault(t_object *patcher, t_symbol *name, t_atom_long count, t_atom *atoms) {
    if (!name || count < 0 || (count > 0 && !atoms)) return;
    t_atombuf *b = atombuf_new(count, atoms);
    if (!b) return;
    t_atombuf *&slot = table()[{name, patcher}];
    if (slot) atombuf_free(slot);
    slot = b;
}

t_zam_err patcher_getdefault(t_object *patcher, t_symbol *name, t_atom_long *count, t_atom *atoms) {
    if (!name || !count) return ZAM_ERR_GENERIC;
    const t_atom_long room = *count;
    t_atombuf *b = nullptr;
    // The walk stops after 256 levels, so that a loop of parents ends.
    int depth = 0;
    for (t_object *p = patcher; p && depth < 256; depth++) {
        b = find(p, name);
        if (b) break;
        t_object *parent = object_attr_get(p, gensym("parentpatcher"))
                               ? static_cast<t_object *>(object_attr_getobj(p, gensym("parentpatcher")))
                               : nullptr;
        p = parent == p ? nullptr : parent;
    }
    if (!b) b = find(nullptr, name);
    if (!b) return ZAM_ERR_GENERIC;
    *count = b->a_argc;
    // Never more than the caller's array holds.
    const t_atom_long n = b->a_argc < room ? b->a_argc : room;
    if (atoms && n > 0) std::memcpy(atoms, b->a_argv, static_cast<size_t>(n) * sizeof(t_atom));
    return ZAM_ERR_NONE;
}

t_zam_err patcher_removedefault(t_object *patcher, t_symbol *name) {
    auto it = table().find({name, patcher});
    if (it == table().end()) return ZAM_ERR_GENERIC;
    atombuf_free(it->second);
    table().erase(it);
    return ZAM_ERR_NONE;
}

} // extern "C"
