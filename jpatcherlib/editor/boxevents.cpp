// The box component's mouse events: the patcher component is asked first
// (in a locked view the object always gets them; in an unlocked view only
// what the editing gestures leave to it), and an event passed on becomes a
// message to the box: (view, point in patcher units from the box's top
// left, modifier bits, a, b).  Main thread.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"

namespace zam_editor {

namespace {

using MouseMethod = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long, double, double);

} // namespace

t_atom_long BoxComponent::sendMouseMessage(const juce::MouseEvent &e, t_symbol *message, double a, double b) {
    t_object *view = patcherComponent->getPatcherView();
    double x = 0, y = 0;
    const auto p = e.getEventRelativeTo(this).getPosition();
    patcherComponent->componentPositionToCanvas(this, p.x, p.y, &x, &y);
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box, view, &r);
    const t_pt pt{x - r.x, y - r.y};
    method m = zgetfn(box, message);
    if (!m) return 0;
    auto f = reinterpret_cast<MouseMethod>(reinterpret_cast<void (*)(void)>(m));
    return f(box, view, pt, zam_modifiers_from_juce_modifier_keys(e.mods, 0), a, b);
}

// The box's own hit test, after the toolkit's (which honours the click
// interception): the point in patcher units asked of the box.
bool BoxComponent::hitTest(int x, int y) {
    if (!juce::Component::hitTest(x, y)) return false;
    double cx = 0, cy = 0;
    patcherComponent->componentPositionToCanvas(this, x, y, &cx, &cy);
    t_atom_long result = 0;
    jbox_hittest(box, patcherComponent->getPatcherView(), t_pt{cx, cy}, &result, nullptr);
    return result != 0;
}

void BoxComponent::mouseDown(const juce::MouseEvent &e) {
    mouseDownSent = false;
    SafePointer<BoxComponent> watch(this);
    if (!patcherComponent->mouseDown(e, this, 0, 0, true) || !watch) return;
    if (patcherComponent->getLocked() && e.mods.isPopupMenu()) {
        if (sendMouseMessage(e, S("boxcontextmenu"), 0, 0) != 0 || !watch) return;
    }
    mouseDownSent = true;
    sendMouseMessage(e, S("mousedown"), 0, 0);
}

void BoxComponent::mouseDrag(const juce::MouseEvent &e) {
    if (patcherComponent->mouseDrag(e, this)) sendMouseMessage(e, S("mousedrag"), 0, 0);
}

void BoxComponent::mouseUp(const juce::MouseEvent &e) {
    SafePointer<BoxComponent> watch(this);
    const bool pass = patcherComponent->mouseUp(e, this);
    if (!watch) return;
    if (pass && mouseDownSent) sendMouseMessage(e, S("mouseup"), 0, 0);
    mouseDownSent = false;
}

void BoxComponent::mouseMove(const juce::MouseEvent &e) {
    if (patcherComponent->mouseMove(e, this)) sendMouseMessage(e, S("mousemove"), 0, 0);
}

void BoxComponent::mouseEnter(const juce::MouseEvent &e) {
    if (patcherComponent->mouseEnter(e, this)) sendMouseMessage(e, S("mouseenter"), 0, 0);
}

void BoxComponent::mouseExit(const juce::MouseEvent &e) {
    SafePointer<BoxComponent> watch(this);
    if (patcherComponent->mouseExit(e, this) && watch) sendMouseMessage(e, S("mouseleave"), 0, 0);
}

void BoxComponent::mouseDoubleClick(const juce::MouseEvent &e) {
    if (patcherComponent->mouseDoubleClick(e, this)) sendMouseMessage(e, S("mousedoubleclick"), 0, 0);
}

void BoxComponent::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &w) {
    if (patcherComponent->mouseWheelMove(e, w.deltaX, w.deltaY, this))
        sendMouseMessage(e, S("mousewheel"), w.deltaX, w.deltaY);
    else
        juce::Component::mouseWheelMove(e, w);
}

} // namespace zam_editor
