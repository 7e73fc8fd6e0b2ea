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

// Boxes: the text of a box's text field.
ZAM_WEAK const char *jbox_get_text(t_object *box) {
    t_object *tf = box ? reinterpret_cast<t_jbox *>(box)->b_textfield : nullptr;
    if (!tf || !zgetfn(tf, gensym("getptr"))) return nullptr;
    return static_cast<const char *>(object_method(tf, gensym("getptr")));
}

} // extern "C"
