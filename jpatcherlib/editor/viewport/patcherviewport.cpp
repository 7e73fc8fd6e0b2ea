// The patcher viewport and the patcher component's scrolling: animated
// scrolls in 33 ms steps that always end exactly on their target, the
// automatic scroll while a drag goes beyond the viewport's edges (the
// toolkit's 50 ms drag auto-repeat keeps it going while the mouse stands
// still), the constraint that keeps the view inside the content, scrolling
// a canvas point or rectangle into view and the canvas point at the centre
// of the view.  Main thread.
#include "jpatcherlib/editor/viewport/patcherviewport.h"

#include "jpatcherlib/editor/editor_internal.h"

#include <algorithm>
#include <cmath>

namespace zam_editor {

namespace {

constexpr int kAnimationTick = 33;
constexpr int kAutoRepeat = 50;
constexpr int kMaxAutoScrollStep = 100;

// The step of an automatic scroll for a distance beyond the edge: a fifth,
// truncated toward zero, at most 100 (no lower limit).
int auto_scroll_step(int distance) { return std::min(kMaxAutoScrollStep, static_cast<int>(distance * 0.2)); }

// Forwards the drags of the content and its children to the viewport (and
// nothing else: the viewport's own wheel handling must not run twice).
class DragForwarder : public juce::MouseListener {
public:
    explicit DragForwarder(PatcherViewport &v) : viewport(v) {}
    void mouseDown(const juce::MouseEvent &e) override { viewport.notePress(e); }
    void mouseDrag(const juce::MouseEvent &e) override { viewport.mouseDrag(e); }

private:
    PatcherViewport &viewport;
};

} // namespace

PatcherViewport::PatcherViewport(PatcherComponent *pc) : juce::Viewport(juce::String()), patcherComponent(pc) {
    setWantsKeyboardFocus(false);
    dragForwarder = std::make_unique<DragForwarder>(*this);
    repaint();
}

PatcherViewport::~PatcherViewport() {
    setViewedComponent(nullptr);
    stopTimer();
}

void PatcherViewport::setViewedComponent(juce::Component *c) {
    if (c == getViewedComponent()) return;
    juce::MouseListener *f = dragForwarder.get();
    if (listenedTo) listenedTo->removeMouseListener(f);
    listenedTo = nullptr;
    juce::Viewport::setViewedComponent(c, false);
    if (c) {
        c->addMouseListener(f, true);
        listenedTo = c;
    }
}

void PatcherViewport::setViewPosition(int x, int y) {
    if (isAnimating()) {
        targetX = x;
        targetY = y;
        return;
    }
    juce::Viewport::setViewPosition(x, y);
}

void PatcherViewport::setViewPosition(int x, int y, int milliseconds) {
    stopTimer();
    scrollAnimationEndTime = 0;
    if (milliseconds <= 0) {
        juce::Viewport::setViewPosition(x, y);
        return;
    }
    // 0 stands for "no animation": an end time that wraps onto it is moved
    // one millisecond on.
    scrollAnimationEndTime = clock() + static_cast<uint32_t>(milliseconds);
    if (scrollAnimationEndTime == 0) scrollAnimationEndTime = 1;
    targetX = x;
    targetY = y;
    startTimer(kAnimationTick);
}

void PatcherViewport::timerCallback() {
    if (!isAnimating()) {
        stopTimer();
        return;
    }
    const uint32_t now = clock();
    const auto current = getViewPosition();
    // The tick's interval (called by hand while the timer is stopped, the
    // interval it runs at).
    const int interval = getTimerInterval() > 0 ? getTimerInterval() : kAnimationTick;
    {
        // The time left, in whole ticks (an end time already passed leaves none).
        const auto left = static_cast<int32_t>(scrollAnimationEndTime - now);
        const double steps = left > 0 ? static_cast<double>(left / interval) : 0.0;
        if (steps >= 1) {
            const int dx = static_cast<int>(std::lround((targetX - current.x) / steps));
            const int dy = static_cast<int>(std::lround((targetY - current.y) / steps));
            if (dx != 0 || dy != 0) {
                juce::Viewport::setViewPosition(current.x + dx, current.y + dy);
                return;
            }
        }
    }
    juce::Viewport::setViewPosition(targetX, targetY);
    stopTimer();
    scrollAnimationEndTime = 0;
}

void PatcherViewport::constrainVisibleArea() {
    if (!constrainViewPosition) return;
    juce::Component *c = getViewedComponent();
    if (!c) return;
    const int x = getViewPositionX(), y = getViewPositionY();
    const int rezX = std::max(0, c->getWidth() - getMaximumVisibleWidth());
    const int rezY = std::max(0, c->getHeight() - getMaximumVisibleHeight());
    const int cx = std::min(std::max(x, 0), rezX), cy = std::min(std::max(y, 0), rezY);
    if (cx != x || cy != y) setViewPosition(cx, cy);
}

void PatcherViewport::mouseDrag(const juce::MouseEvent &e) {
    juce::Component *c = getViewedComponent();
    if (!c || !autoScrollEnabled) return;
    // From the press: the component under the drag may have moved since
    // the event was made (a dragged box, a sizing handle), but the distance
    // from the press is measured on the screen and the viewport stays put.
    const auto p = pressNoted ? (pressInViewport + e.getOffsetFromDragStart().toFloat()).roundToInt()
                              : e.getEventRelativeTo(this).getPosition();
    const int vw = getMaximumVisibleWidth(), vh = getMaximumVisibleHeight();
    if (p.x > 0 && p.x < vw && p.y > 0 && p.y < vh) return;
    juce::Component::beginDragAutoRepeat(kAutoRepeat);
    autoRepeatStarts++;
    const int dx = p.x < 0 ? p.x : p.x > vw ? p.x - vw : 0;
    const int dy = p.y < 0 ? p.y : p.y > vh ? p.y - vh : 0;
    const int x = std::max(0, std::min(getViewPositionX() + auto_scroll_step(dx), c->getWidth() - vw));
    const int y = std::max(0, std::min(getViewPositionY() + auto_scroll_step(dy), c->getHeight() - vh));
    setViewPosition(x, y);
}

void PatcherViewport::notePress(const juce::MouseEvent &e) {
    pressNoted = true;
    pressInViewport = e.getEventRelativeTo(this).position;
}

void PatcherViewport::paint(juce::Graphics &g) {
    if (!patcherComponent) return;
    const juce::Colour bg = patcherComponent->getCurrentBackgroundColour();
    for (juce::ScrollBar *bar : {&getHorizontalScrollBar(), &getVerticalScrollBar()})
        if (bar->findColour(juce::ScrollBar::backgroundColourId) != bg) bar->setColour(juce::ScrollBar::backgroundColourId, bg);
    const int vw = getMaximumVisibleWidth(), vh = getMaximumVisibleHeight();
    if (getWidth() > vw && getHeight() > vh) {
        g.setColour(bg);
        g.fillRect(vw, vh, getWidth() - vw, getHeight() - vh);
    }
}

void PatcherViewport::visibleAreaChanged(const juce::Rectangle<int> &) {
    t_object *view = patcherComponent ? patcherComponent->getPatcherView() : nullptr;
    if (view && zgetfn(view, S("visiblecanvasrectnotify"))) object_method(view, S("visiblecanvasrectnotify"));
}

// ---- The patcher component's scrolling. ----

int PatcherComponent::getScrollAnimationTime() {
    return static_cast<int>(std::max<t_atom_long>(0, std::min<t_atom_long>(scroll_animate_time(), 60000)));
}

void PatcherComponent::scrollViewportTo(const t_pt *point, bool animate) {
    if (!point || !viewport) return;
    int x = 0, y = 0;
    canvasToComponentPosition(content.get(), point->x, point->y, &x, &y);
    viewport->setViewPosition(x, y, animate ? getScrollAnimationTime() : 0);
    viewport->constrainVisibleArea();
}

void PatcherComponent::scrollViewportToShow(const t_rect &r, bool animate) {
    if (!viewport) return;
    doUpdateBounds();
    const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    componentPositionToCanvas(content.get(), vx, vy, &cx0, &cy0);
    componentPositionToCanvas(content.get(), vx + viewport->getViewWidth(), vy + viewport->getViewHeight(), &cx1, &cy1);
    // The left (top) edge wins when the rectangle is larger than the view.
    const auto edge = [](double v0, double v1, double lo, double size) {
        if (v0 > lo) return lo;
        if (v1 < lo + size) return lo + size - (v1 - v0);
        return v0;
    };
    const double nx = edge(cx0, cx1, r.x, r.width), ny = edge(cy0, cy1, r.y, r.height);
    int x = 0, y = 0;
    canvasToComponentPosition(content.get(), nx, ny, &x, &y);
    if (x != vx || y != vy) viewport->setViewPosition(x, y, animate ? getScrollAnimationTime() : 0);
    viewport->constrainVisibleArea();
}

void PatcherComponent::constrainVisibleArea() {
    if (viewport) viewport->constrainVisibleArea();
}

void PatcherComponent::getVisibleCenterPoint(double *x, double *y) const {
    if (!viewport) {
        if (x) *x = 100;
        if (y) *y = 100;
        return;
    }
    // The middle of the viewport as a position in this component (the
    // viewport fills it), through the content to canvas units.
    componentPositionToCanvas(const_cast<PatcherComponent *>(this), viewport->getViewWidth() / 2,
                              viewport->getViewHeight() / 2, x, y);
}

} // namespace zam_editor
