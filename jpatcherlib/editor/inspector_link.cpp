// The view's way to the inspector windows: "inspector" (box atoms) points
// the shared inspector window at the boxes, shown; "nameinspector" does
// the same with the editor of the scripting name open; the command
// "patcherinspector" opens the patcher's own inspector window.  Main
// thread only.
#include "jpatcherlib/editor/editor_internal.h"

#include "zam/zam_inspector.h"

namespace zam_editor {

namespace {

void *m_inspector(t_object *view, t_symbol *s, long argc, t_atom *argv) {
    if (!view_of(view) || argc < 0) return nullptr;
    inspectorcontroller_setup(view, static_cast<t_atom_long>(argc), argv, 1, s == gensym("nameinspector") ? 1 : 0);
    return nullptr;
}

void *h_patcherinspector(t_patcherview *x, t_symbol *, t_ptr_int, t_atom *, t_atom *) {
    if (x && x->patcher) singleinspector_show(x->patcher);
    return nullptr;
}

void *en_patcherinspector(t_patcherview *x, t_symbol *) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(x && x->patcher ? 1 : 0));
}

} // namespace

void add_inspector_methods(t_class *c) {
    class_addmethod(c, as_method(m_inspector), "inspector", A_GIMME, 0);
    class_addmethod(c, as_method(m_inspector), "nameinspector", A_GIMME, 0);
    patcherview_addcommand(c, as_method(h_patcherinspector), as_method(en_patcherinspector), "patcherinspector");
}

} // namespace zam_editor
