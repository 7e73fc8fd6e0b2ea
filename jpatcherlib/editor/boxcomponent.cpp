// The components of boxes and patch cords in one view: each takes its
// bounds from its model object's canvas rectangle through the zoom, and
// paints a plain form of it (a framed rectangle with the box's text; a
// line from outlet to inlet) until the objects draw themselves.
#include "jpatcherlib/editor/editor_internal.h"

#include <string>

namespace zam_editor {

namespace {

// The box's text for the view (its text field's), else its class name.
std::string box_text(t_object *box, t_object *view) {
    std::string out;
    if (t_object *tf = jbox_get_textfield(box))
        if (const char *t = static_cast<const char *>(object_method(tf, S("getptr_forview"), view))) out = t;
    if (out.empty()) {
        t_object *o = jbox_get_object(box);
        out = object_classname(o ? o : box)->s_name;
    }
    return out;
}

} // namespace

BoxComponent::BoxComponent(PatcherComponent *pc, t_object *b)
    : SelectableComponent(pc->getZoomController()), patcherComponent(pc), box(b) {
    setWantsKeyboardFocus(false);
}

t_symbol *BoxComponent::getType() { return S("box"); }

void BoxComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box, patcherComponent->getPatcherView(), &r);
    x = r.x;
    y = r.y;
    w = r.width;
    h = r.height;
}

void BoxComponent::notify_locked(bool) { repaint(); }

void BoxComponent::paint(juce::Graphics &g, const juce::AffineTransform &t) {
    const auto r = getLocalBounds().toFloat();
    g.setColour(juce::Colours::white);
    g.fillRect(r);
    g.setColour(juce::Colours::darkgrey);
    g.drawRect(r, 1.0f);
    const float scale = t.mat00;
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font(12.0f * (scale > 0 ? scale : 1.0f)));
    g.drawFittedText(juce::String::fromUTF8(box_text(box, patcherComponent->getPatcherView()).c_str()), getLocalBounds().reduced(3, 1),
                     juce::Justification::centredLeft, 1);
    if (isSelected()) {
        g.setColour(PatcherComponent::getBoxSelectionColour());
        g.drawRect(r, 2.0f);
    }
}

} // namespace zam_editor
