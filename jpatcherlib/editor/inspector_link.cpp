// The view's "inspector" (box atoms): points the shared inspector window
// at the boxes, shown, not editing a name.  The inspector window is
// reached through one weak reference until it is part of the program;
// until then the message does nothing.  Main thread only.
#include "jpatcherlib/editor/editor_internal.h"

extern "C" void inspectorcontroller_setup(t_object *view, t_atom_long count, t_atom *atoms, t_atom_long show,
                                          t_atom_long edit) __attribute__((weak));

namespace zam_editor {

namespace {

void *m_inspector(t_object *view, t_symbol *, long argc, t_atom *argv) {
    if (!view_of(view) || argc < 0) return nullptr;
    if (inspectorcontroller_setup) inspectorcontroller_setup(view, static_cast<t_atom_long>(argc), argv, 1, 0);
    return nullptr;
}

} // namespace

void add_inspector_methods(t_class *c) { class_addmethod(c, as_method(m_inspector), "inspector", A_GIMME, 0); }

} // namespace zam_editor
