// The services the patcher document takes from parts of the patcher
// library and from subsystems built later (views and windows, tree
// traversal, object defaults, windows).
// Each is weak and does the least the document needs; its owner replaces
// it by defining it.
#include "jpatcherlib/patcher/patcher_internal.h"

#include <unordered_set>
#include <vector>

#define ZAM_WEAK __attribute__((weak))

extern "C" {

// The subpatcher of an object ("poly~"): its "subpatcher" answer.
ZAM_WEAK t_object *object_subpatcher(t_object *o, t_atom_long *index, void *arg) {
    if (!o || !index || !zam_jpatcher::answers_subpatcher(o)) return nullptr;
    return static_cast<t_object *>(object_method(o, gensym("subpatcher"), static_cast<t_ptr_int>(*index), arg));
}

// Old text lines: nothing is evaluated until their reader comes.
ZAM_WEAK t_zam_err jpatcher_pastefrombinbuf(t_object *, void *, t_atom_long) { return 0; }

// Boxes: the text of a box's text field.
ZAM_WEAK const char *jbox_get_text(t_object *box) {
    t_object *tf = box ? reinterpret_cast<t_jbox *>(box)->b_textfield : nullptr;
    if (!tf || !zgetfn(tf, gensym("getptr"))) return nullptr;
    return static_cast<const char *>(object_method(tf, gensym("getptr")));
}

} // extern "C"
