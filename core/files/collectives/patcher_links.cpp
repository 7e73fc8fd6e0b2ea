// Calls from collectives and dependency lists into the patcher model and
// the single-file application, each through one hook here.
#include "core/files/collectives/patcher_links.h"

#include "core/files/collectives/xpcoll_internal.h"

namespace zamcoll {

t_atom_long noclose_toplevel() {
    // Only a single-file application keeps its top-level patchers open,
    // and it says so through this hook.
    return 0;
}

void patcher_update_users(t_symbol *filename) { jpatcher_dopupdate(filename); }

t_object *patcher_iterate(t_object *patcher, t_patcher_visitor fn, void *data) {
    static t_symbol *const s_iterate = gensym("iterate");
    if (!patcher || !fn || !zgetfn(patcher, s_iterate)) return nullptr;
    t_object *found = nullptr;
    // Objects of the boxes, boxes without an object skipped.
    object_method(patcher, s_iterate, reinterpret_cast<void *>(fn), data, reinterpret_cast<void *>(2), &found);
    return found;
}

t_object *object_subpatcher_at(t_object *obj, t_atom_long *index, void *arg) {
    static t_symbol *const s_subpatcher = gensym("subpatcher");
    // Only the (index, argument) form: a box's own "subpatcher" message
    // takes atoms.
    auto *m = obj ? reinterpret_cast<t_method_object *>(object_getmethod_object(obj, s_subpatcher)) : nullptr;
    if (!m || !index || m->messlist.m_type[0] != A_CANT) return nullptr;
    void *p = object_method(obj, s_subpatcher, reinterpret_cast<void *>(*index), arg);
    if (p) (*index)++;
    return static_cast<t_object *>(p);
}

short patcher_filepath(t_object *patcher) {
    static t_symbol *const s_vol = gensym("vol");
    if (!patcher) return 0;
    return static_cast<short>(object_attr_getlong(patcher, s_vol));
}

} // namespace zamcoll
