// Objects that follow the mouse over a patcher view ("addmouselistener",
// "removemouselistener"): each listener hears the mouse events of the
// view's component and all its children, and tells its object with the
// position in canvas units (scroll and zoom taken out).  The view keeps
// its listeners in a list made on first use; a listener taken off the
// list or left at the view's end is deleted, which takes it off the
// component.  Main thread only.
#include "jpatcherlib/editor/insertion/insertion.h"

#include "jpatcherlib/graphics/jinput_internal.h"

#include <vector>

namespace zam_editor {

namespace {

using ListenerMethod = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long, double, double);

using Listeners = std::vector<PatcherviewMouseListener *>;
Listeners *listeners_of(t_patcherview *x) { return static_cast<Listeners *>(x->mouselisteners); }

t_ptr_int m_addmouselistener(t_patcherview *x, t_object *object) {
    if (!x || !x->component || !object) return -1;
    auto *l = new PatcherviewMouseListener(x, object);
    l->Initialize();
    if (!x->mouselisteners) x->mouselisteners = new Listeners();
    listeners_of(x)->push_back(l);
    return 0;
}

t_ptr_int m_removemouselistener(t_patcherview *x, t_object *object) {
    if (!x || !object || !x->mouselisteners) return -1;
    Listeners &all = *listeners_of(x);
    bool removed = false;
    for (size_t i = all.size(); i-- > 0;) {
        if (all[i]->getObject() != object) continue;
        delete all[i];
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    return removed ? 0 : -1;
}

} // namespace

PatcherviewMouseListener::PatcherviewMouseListener(t_patcherview *v, t_object *o)
    : view(v), object(o), component(v ? v->component : nullptr) {}

PatcherviewMouseListener::~PatcherviewMouseListener() {
    if (PatcherComponent *pc = component.getComponent()) pc->removeMouseListener(this);
}

void PatcherviewMouseListener::Initialize() {
    if (PatcherComponent *pc = component.getComponent()) pc->addMouseListener(this, true);
}

void PatcherviewMouseListener::sendMouseMessage(const juce::MouseEvent &e, t_symbol *message, double a, double b) {
    PatcherComponent *pc = component.getComponent();
    if (!pc || !object) return;
    const juce::MouseEvent rel = e.getEventRelativeTo(pc);
    t_pt pt{0, 0};
    pc->componentPositionToCanvas(pc, rel.getPosition().x, rel.getPosition().y, &pt.x, &pt.y);
    method m = zgetfn(object, message);
    if (!m) return;
    auto f = reinterpret_cast<ListenerMethod>(reinterpret_cast<void (*)(void)>(m));
    f(object, &view->ob, pt, zam_modifiers_from_juce_modifier_keys(e.mods, 0), a, b);
}

void free_mouse_listeners(t_patcherview *x) {
    Listeners *all = x ? listeners_of(x) : nullptr;
    if (!all) return;
    for (PatcherviewMouseListener *l : *all) delete l;
    delete all;
    x->mouselisteners = nullptr;
}

void view_add_mouse_listener_methods(t_class *c) {
    class_addmethod(c, as_method(m_addmouselistener), "addmouselistener", A_CANT, 0);
    class_addmethod(c, as_method(m_removemouselistener), "removemouselistener", A_CANT, 0);
}

} // namespace zam_editor
