// The services the patcher document takes from parts of the patcher
// library and from subsystems built later (views and windows, tree
// traversal, parameters, object defaults, windows, pvar).
// Each is weak and does the least the document needs; its owner replaces
// it by defining it.
#include "jpatcherlib/patcher/patcher_internal.h"

#define ZAM_WEAK __attribute__((weak))

extern "C" {

// Views and windows: without a window system nothing shows.
ZAM_WEAK void jpatcher_vis(t_object *) {}

// Tree traversal: the freebang walk.
ZAM_WEAK void jpatcher_freebang(t_object *) {}

// The subpatcher of an object ("poly~"): its "subpatcher" answer.
ZAM_WEAK t_object *object_subpatcher(t_object *o, t_atom_long *index, void *arg) {
    if (!o || !index || !zgetfn(o, gensym("subpatcher"))) return nullptr;
    return static_cast<t_object *>(object_method(o, gensym("subpatcher"), static_cast<t_ptr_int>(*index), arg));
}

// Parameters: no hub.
ZAM_WEAK t_object *parameter_get_hub_for_patcher(t_object *, t_atom_long) { return nullptr; }

// Object defaults: none.
ZAM_WEAK t_object *defaults_getinstance(void) { return nullptr; }

// Windows: the next untitled name.
ZAM_WEAK t_symbol *jwind_nextuntitled(void) {
    static t_atom_long n = 0;
    n++;
    return gensym(n == 1 ? "Untitled" : ("Untitled" + std::to_string(n)).c_str());
}

// pvar objects follow scripting names (queued for after the event).
ZAM_WEAK void pvar_connect_name(t_object *, t_symbol *) {}
ZAM_WEAK void pvar_disconnect_name(t_object *, t_symbol *) {}

} // extern "C"
