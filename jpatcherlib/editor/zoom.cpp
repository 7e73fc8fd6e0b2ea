// The zoom controller of a patcher editor and the zoomable base of its
// children: canvas (patcher units), world (integer pixels of the world
// component, offset so that negative canvas values fit) and component
// positions, and the bounds a zoomable component takes at a zoom.
#include "jpatcherlib/editor/editor_internal.h"

#include <cmath>

namespace zam_editor {

namespace {
// The nearest integer, halves toward positive infinity; values beyond
// 2^30 (and not-a-number) are held there, so that adding an offset never
// overflows.
int nearest(double v) {
    constexpr double limit = 1073741824.0;
    const double r = std::floor(v + 0.5);
    if (!(r > -limit)) return static_cast<int>(-limit);
    if (!(r < limit)) return static_cast<int>(limit);
    return static_cast<int>(r);
}
} // namespace

ZoomController::ZoomController(juce::Component *root, juce::Component *world, int ox, int oy)
    : rootComponent(root), worldComponent(world), offsetX(ox), offsetY(oy) {}

// The transforms are the toolkit's (floats) and serve painting; the
// conversions use the factor itself, so that large canvas values keep
// their precision.
void ZoomController::canvasToWorld(double x, double y, int *wx, int *wy) const {
    if (wx) *wx = nearest(x * zoomFactor) + offsetX;
    if (wy) *wy = nearest(y * zoomFactor) + offsetY;
}

void ZoomController::worldToCanvas(int wx, int wy, double *x, double *y) const {
    if (x) *x = (static_cast<double>(wx) - offsetX) / zoomFactor;
    if (y) *y = (static_cast<double>(wy) - offsetY) / zoomFactor;
}

void ZoomController::canvasToComponentPosition(juce::Component *c, double x, double y, int *cx, int *cy) const {
    int wx = 0, wy = 0;
    canvasToWorld(x, y, &wx, &wy);
    juce::Point<int> p(wx, wy);
    if (c && c != worldComponent) p = c->getLocalPoint(worldComponent, p);
    if (cx) *cx = p.x;
    if (cy) *cy = p.y;
}

void ZoomController::componentPositionToCanvas(juce::Component *c, int cx, int cy, double *x, double *y) const {
    juce::Point<int> p(cx, cy);
    if (c && c != worldComponent) p = worldComponent->getLocalPoint(c, p);
    worldToCanvas(p.x, p.y, x, y);
}

bool ZoomController::ZoomTo(double factor) {
    // A factor of 0 or less (or not a number) has no inverse.
    if (!std::isfinite(factor) || factor <= 0) return false;
    zoomFactor = factor;
    transformForPaint = juce::AffineTransform::scale(static_cast<float>(factor));
    inverseTransform = transformForPaint.inverted();
    notifyZoom(rootComponent);
    return true;
}

void ZoomController::notifyZoom(juce::Component *c) {
    if (!c) return;
    if (auto *z = dynamic_cast<ZoomableComponent *>(c)) z->updateComponentBounds();
    for (int i = c->getNumChildComponents(); --i >= 0;) notifyZoom(c->getChildComponent(i));
}

ZoomableComponent::ZoomableComponent(ZoomController *zc) : zoomController(zc) {
    getProperties().set("ZoomableComponent", true);
}

ZoomableComponent::~ZoomableComponent() { deleteAllChildren(); }

void ZoomableComponent::paint(juce::Graphics &g) { paint(g, zoomController->getTransformForPaint()); }
void ZoomableComponent::paintOverChildren(juce::Graphics &g) {
    paintOverChildren(g, zoomController->getTransformForPaint());
}

void ZoomableComponent::updateComponentBounds() {
    juce::Component *parent = getParentComponent();
    if (!parent || !zoomController) return;
    double x = 0, y = 0, w = 0, h = 0;
    getBoundsCanvasRelative(x, y, w, h);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    zoomController->canvasToComponentPosition(parent, x, y, &x0, &y0);
    zoomController->canvasToComponentPosition(parent, x + w, y + h, &x1, &y1);
    const juce::Rectangle<int> r(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    const int ms = zoomController->getAnimationDuration();
    // Only what is on screen glides; the rest moves at once.
    if (ms == 0 || !isShowing()) setBounds(r);
    else zoomController->getComponentAnimator().animateComponent(this, r, 1.0f, ms, false, 1.0, 1.0);
}

} // namespace zam_editor
