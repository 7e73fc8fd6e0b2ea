// The view's "delegate": a key command's message handed to the
// application through the global "zam" object's "keymessage"
// notification.  The notification's array is made here, so that the
// caller's atoms are only read.  Main thread.
#include "jpatcherlib/editor/editor_internal.h"

#include <vector>

namespace zam_editor {

namespace {

void *m_delegate(t_object *view, t_atom_long count, t_atom *atoms, double x, double y) {
    patcherview_delegate(view, count, atoms, x, y);
    return nullptr;
}

} // namespace

void add_delegate_method(t_class *c) { class_addmethod(c, as_method(m_delegate), "delegate", A_CANT, 0); }

} // namespace zam_editor

using namespace zam_editor;

extern "C" void patcherview_delegate(t_object *view, t_atom_long count, t_atom *atoms, double x, double y) {
    t_patcherview *v = view_of(view);
    if (!v) return;
    if (count <= 0 || !atoms) {
        error("badly defined delegate key message -- must have a message name");
        return;
    }
    // count, patcher, reserved, the message, x, y.
    std::vector<t_atom> a(static_cast<size_t>(count) + 5);
    atom_setlong(&a[0], count);
    atom_setobj(&a[1], v->patcher);
    atom_setlong(&a[2], 0);
    for (t_atom_long i = 0; i < count; i++) a[static_cast<size_t>(i) + 3] = atoms[i];
    atom_setfloat(&a[static_cast<size_t>(count) + 3], x);
    atom_setfloat(&a[static_cast<size_t>(count) + 4], y);
    if (t_object *zam = gensym("zam")->s_thing) object_notify(zam, gensym("keymessage"), a.data());
}
