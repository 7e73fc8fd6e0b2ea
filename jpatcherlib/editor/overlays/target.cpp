// The palette target: where an item chosen in the object palette will be
// put, marked in the tools layer by a pulsing red square.  The view's
// "showtarget" (flag, x, y) shows it at a canvas point or hides it.
#include "jpatcherlib/editor/overlays/overlays.h"

#include <cmath>

namespace zam_editor {

PaletteTargetComponent::PaletteTargetComponent(PatcherComponent *pc, int x, int y)
    : ZoomableComponent(pc->getZoomController()), patcherComponent(pc), markerX(x), markerY(y) {
    setInterceptsMouseClicks(false, false);
    startTimer(200);
}

void PaletteTargetComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    x = markerX;
    y = markerY;
    w = targetSize;
    h = targetSize;
}

void PaletteTargetComponent::pulse() {
    alpha += alphaStep;
    if (alpha > 0.7) alphaStep = -0.1;
    else if (alpha < 0.3) alphaStep = 0.1;
    repaint();
}

void PaletteTargetComponent::paint(juce::Graphics &g, const juce::AffineTransform &) {
    g.setColour(juce::Colours::red.withAlpha(static_cast<float>(juce::jlimit(0.0, 1.0, alpha))));
    const int w = getWidth(), h = getHeight();
    g.drawRoundedRectangle(2.0f, 2.0f, static_cast<float>(w - 4), static_cast<float>(h - 4), 6.0f, 4.0f);
    g.fillRoundedRectangle(static_cast<float>(w / 2 - 3), static_cast<float>(h / 2 - 3), 6.0f, 6.0f, 2.0f);
}

void PatcherComponent::showTarget(int x, int y) {
    hideTarget();
    auto *t = new PaletteTargetComponent(this, x, y);
    paletteTarget = t;
    toolsLayer->addAndMakeVisible(t);
    t->updateComponentBounds();
}

void PatcherComponent::hideTarget() {
    // The tools layer's children go with the editor, so the target may
    // already be gone.
    delete paletteTarget.getComponent();
    paletteTarget = nullptr;
}

PaletteTargetComponent *PatcherComponent::getPaletteTarget() const {
    return dynamic_cast<PaletteTargetComponent *>(paletteTarget.getComponent());
}

namespace {

// "showtarget" (flag, x, y): a nonzero flag shows the target at the canvas
// point, zero hides it.
void *m_showtarget(t_object *view, t_symbol *, long argc, t_atom *argv) {
    t_patcherview *x = view_of(view);
    if (!x || !x->component || argc < 1 || !argv) return nullptr;
    if (!atom_getlong(argv)) {
        x->component->hideTarget();
        return nullptr;
    }
    if (argc < 3) {
        object_error(view, "showtarget: a point (x, y) is needed");
        return nullptr;
    }
    const double px = atom_getfloat(argv + 1), py = atom_getfloat(argv + 2);
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e9 || std::fabs(py) > 1e9) {
        object_error(view, "showtarget: the point is out of range");
        return nullptr;
    }
    x->component->showTarget(static_cast<int>(px), static_cast<int>(py));
    return nullptr;
}

// "disableui" (long): the editor shows (nonzero) or removes its disable
// screen.
void *m_disableui(t_object *view, t_atom_long on) {
    t_patcherview *x = view_of(view);
    if (x && x->component) x->component->setPatcherDisabled(on != 0);
    return nullptr;
}

} // namespace

PatcherComponentDisableScreen::PatcherComponentDisableScreen(PatcherComponent *pc) : patcherComponent(pc) {
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(true, true);
    setBounds(pc->getLocalBounds());
    pc->addComponentListener(this);
}

PatcherComponentDisableScreen::~PatcherComponentDisableScreen() { patcherComponent->removeComponentListener(this); }

void PatcherComponentDisableScreen::paint(juce::Graphics &g) {
    g.fillAll(juce::Colour(245, 245, 245).withAlpha(0.7f));
}

void PatcherComponentDisableScreen::componentMovedOrResized(juce::Component &c, bool, bool resized) {
    if (resized) setBounds(0, 0, c.getWidth(), c.getHeight());
}

void PatcherComponent::setPatcherDisabled(bool disabled) {
    delete disableScreen;
    disableScreen = nullptr;
    if (!disabled) return;
    disableScreen = new PatcherComponentDisableScreen(this);
    addAndMakeVisible(disableScreen);
}

void add_overlay_methods(t_class *c) {
    class_addmethod(c, as_method(m_showtarget), "showtarget", A_GIMME, 0);
    class_addmethod(c, as_method(m_disableui), "disableui", A_LONG, 0);
}

} // namespace zam_editor
