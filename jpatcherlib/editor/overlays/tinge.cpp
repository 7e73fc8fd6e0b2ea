// The tinge: a translucent green rounded rectangle over the span of some
// boxes, shown in the tools layer for a second and then faded out over
// about another second (or held until it is told to fade).  The view's
// "tinge" (count, box atoms, scroll, animate, keep) draws one over the
// boxes and hands it back when kept; "fadetinge" fades a kept one.  Main
// thread only; the fade runs on the message thread's timer.
#include "jpatcherlib/editor/editor_internal.h"

#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_queries.h"

#include <algorithm>
#include <vector>

namespace zam_editor {

class TingeComponent : public ZoomableComponent, private juce::Timer {
public:
    TingeComponent(PatcherComponent *pc, const t_rect &r)
        : ZoomableComponent(pc->getZoomController()), patcherComponent(pc) {
        canvasBounds = t_rect{r.x - 4, r.y - 4, r.width + 8, r.height + 8};
        setInterceptsMouseClicks(false, false);
    }
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override {
        x = canvasBounds.x;
        y = canvasBounds.y;
        w = canvasBounds.width;
        h = canvasBounds.height;
    }
    void show(bool stay) {
        patcherComponent->getToolsLayer()->addAndMakeVisible(this);
        updateComponentBounds();
        alpha = 0.5;
        fading = false;
        if (!stay) startTimer(1000);
    }
    void fade() {
        fading = true;
        startTimer(100);
    }
    void paint(juce::Graphics &g, const juce::AffineTransform &) override {
        const float corner = static_cast<float>(zoomController->getZoomFactor() * 9.0);
        g.setColour(juce::Colour(183, 255, 83).withAlpha(static_cast<float>(std::max(0.0, alpha))));
        g.fillRoundedRectangle(getLocalBounds().toFloat(), corner);
    }
    double getAlpha() const { return alpha; }
    bool isFading() const { return fading; }
    bool isWaiting() const { return isTimerRunning(); }
    // One tick of the timer: the first one that finds the tinge still
    // holding starts the fade; each lowers the alpha, and the tinge
    // deletes itself once it is gone.
    void tick() {
        if (!fading) {
            startTimer(100);
            fading = true;
        }
        repaint();
        if (alpha > 0) alpha -= 0.05;
        // Deleting a timer from its own callback is allowed by the toolkit.
        if (alpha <= 0) delete this;
    }

private:
    void timerCallback() override { tick(); }
    PatcherComponent *patcherComponent;
    t_rect canvasBounds{0, 0, 0, 0};
    double alpha = 0.5;
    bool fading = false;
};

namespace {

// Scrolls the viewport, when the canvas rectangle is not wholly in view,
// so that the rectangle's centre is in the middle of the view (its top
// left when it is larger than the view).
void scroll_to_show(PatcherComponent *pc, const t_rect &r) {
    PatcherViewport *vp = pc->getViewport();
    juce::Component *content = pc->getPatcherContentComponent();
    if (!vp || !content) return;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    pc->canvasToComponentPosition(content, r.x, r.y, &x0, &y0);
    pc->canvasToComponentPosition(content, r.x + r.width, r.y + r.height, &x1, &y1);
    const juce::Rectangle<int> area(x0, y0, x1 - x0, y1 - y0);
    if (vp->getViewArea().contains(area)) return;
    const int vw = vp->getViewWidth(), vh = vp->getViewHeight();
    const auto axis = [](int size, int lo, int hi) { return hi - lo > size ? lo : (lo + hi) / 2 - size / 2; };
    vp->setViewPosition(axis(vw, x0, x1), axis(vh, y0, y1));
}

bool both_scrollbars_shown(PatcherComponent *pc) {
    PatcherViewport *vp = pc->getViewport();
    return vp && vp->getHorizontalScrollBar().isVisible() && vp->getVerticalScrollBar().isVisible();
}

// "tinge" (count, box atoms, scroll, animate, keep): the boxes are those
// of the atoms, an object's own box standing for it.
void *m_tinge(t_object *view, t_ptr_int count, t_atom *argv, t_ptr_int scroll, t_ptr_int animate, t_ptr_int keep) {
    t_patcherview *x = view_of(view);
    if (!x || count <= 0 || !argv || !x->component || !x->patcher) return nullptr;
    PatcherComponent *pc = x->component;
    std::vector<t_atom> boxes;
    for (t_ptr_int i = 0; i < count; i++) {
        t_object *b = jpatcher_boxfromatom(x->patcher, argv + i);
        if (b && !jbox_isjbox(b)) {
            t_object *own = nullptr;
            b = object_obex_lookup(b, S("#B"), &own) == 0 ? own : nullptr;
        }
        if (!b || !jbox_isjbox(b)) continue;
        t_atom a;
        atom_setobj(&a, b);
        boxes.push_back(a);
    }
    if (boxes.empty()) return nullptr;
    t_rect span{0, 0, 0, 0};
    if (jpatcher_boxspan(x->patcher, view, static_cast<t_atom_long>(boxes.size()), boxes.data(), &span) != 0)
        return nullptr;
    if (!(span.width > 0) || !(span.height > 0)) return nullptr;
    TingeComponent *t = pc->tinge(span, scroll != 0, animate != 0, keep != 0);
    return keep ? t : nullptr;
}

void *m_fadetinge(t_object *view, void *tinge) {
    if (t_patcherview *x = view_of(view))
        if (x->component) x->component->fadeTinge(static_cast<TingeComponent *>(tinge));
    return nullptr;
}

} // namespace

TingeComponent *PatcherComponent::tinge(const t_rect &r, bool scroll, bool animate, bool stay) {
    (void)animate; // the view moves at once
    if (scroll && both_scrollbars_shown(this)) scroll_to_show(this, r);
    auto *t = new TingeComponent(this, r);
    t->show(stay);
    return t;
}

void PatcherComponent::fadeTinge(TingeComponent *t) {
    // Only a tinge still shown here: one that faded by itself or went with
    // an earlier editor is no longer a child of the tools layer.
    if (!t || toolsLayer->getIndexOfChildComponent(t) < 0) return;
    t->fade();
}

std::vector<TingeComponent *> PatcherComponent::getTinges() const {
    std::vector<TingeComponent *> out;
    for (int i = 0; i < toolsLayer->getNumChildComponents(); i++)
        if (auto *t = dynamic_cast<TingeComponent *>(toolsLayer->getChildComponent(i))) out.push_back(t);
    return out;
}

double tinge_alpha(const TingeComponent *t) { return t ? t->getAlpha() : 0.0; }
bool tinge_fading(const TingeComponent *t) { return t && t->isFading(); }
bool tinge_waiting(const TingeComponent *t) { return t && t->isWaiting(); }
void tinge_tick(TingeComponent *t) {
    if (t) t->tick();
}
juce::Component *tinge_component(TingeComponent *t) { return t; }

void add_tinge_methods(t_class *c) {
    class_addmethod(c, as_method(m_tinge), "tinge", A_CANT, 0);
    class_addmethod(c, as_method(m_fadetinge), "fadetinge", A_CANT, 0);
}

} // namespace zam_editor
