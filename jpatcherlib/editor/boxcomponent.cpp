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

PatchlineComponent::PatchlineComponent(PatcherComponent *pc, t_object *l)
    : SelectableComponent(pc->getZoomController()), patcherComponent(pc), line(l) {}

t_symbol *PatchlineComponent::getType() { return S("patchline"); }

void PatchlineComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    t_rect r{0, 0, 0, 0};
    jpatchline_getbounds(line, &r);
    // A little room around the ends for the cord's thickness.
    x = r.x - 2;
    y = r.y - 2;
    w = r.width + 4;
    h = r.height + 4;
}

void PatchlineComponent::paint(juce::Graphics &g, const juce::AffineTransform &) {
    double sx = 0, sy = 0, ex = 0, ey = 0;
    if (jpatchline_getstartpoint(line, &sx, &sy) != 0 || jpatchline_getendpoint(line, &ex, &ey) != 0) return;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    patcherComponent->canvasToComponentPosition(this, sx, sy, &x0, &y0);
    patcherComponent->canvasToComponentPosition(this, ex, ey, &x1, &y1);
    g.setColour(isSelected() ? juce::Colours::blue : juce::Colours::black);
    g.drawLine(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1), 1.5f);
}

} // namespace zam_editor
