// The components of boxes and patch cords in one view.  A box component
// paints the box's background and frame (cached as images per view while
// the drawing parameters that shape them stay the same), the inlets and
// outlets, the editing marks, and hands a drawing context to the box's
// object for its own drawing.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam_jpatcher_accessors.h"

#include <algorithm>
#include <cmath>

namespace zam_editor {

namespace {

struct BoxSyms {
    t_symbol *framelayer = gensym("#framelayer");
    t_symbol *bglayer = gensym("#bglayer");
    t_symbol *paint = gensym("paint");
    t_symbol *paintoverchildren = gensym("paintoverchildren");
};
const BoxSyms &bsyms() {
    static const BoxSyms s;
    return s;
}

t_jrgba patcher_colour(t_object *patcher, const char *name, t_jrgba fallback) {
    t_jrgba c = fallback;
    if (patcher) object_attr_getjrgba(patcher, gensym(name), &c);
    return c;
}

// The stroke is centred on the rectangle's edge, so half of its width falls outside. A caller that
// wants it inside insets the rectangle by half the width, as paintFrame does for the border.
void stroke_rounded(t_jgraphics *g, double x, double y, double w, double h, double corner, double width,
                    const t_jrgba &c) {
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_set_line_width(g, width);
    jgraphics_rectangle_rounded(g, x, y, w, h, corner, corner);
    jgraphics_stroke(g);
}

// jrgba_compare answers non-zero for equal colours, the reverse of strcmp.
bool same_colour(const t_jrgba &a, const t_jrgba &b) { return jrgba_compare(&a, &b) != 0; }

} // namespace

BoxComponent::BoxComponent(PatcherComponent *pc, t_object *b)
    : SelectableComponent(pc->getZoomController()), patcherComponent(pc), box(b) {
    (void)bsyms();
    if (jbox_get_opaque(box)) setOpaque(true);
    if (jbox_get_useimagebuffer(box)) setBufferedToImage(true);
    getProperties().set("selected", false);
    getProperties().set("BoxComponent", true);
    // Sets the focus wishes for the current lock state and tells the object of it. No component is
    // contained yet, so the click handling is left for setContainedComponent.
    notify_locked(pc->getLocked());
    watchMovement();
    startBoxMouseListener();
}

BoxComponent::~BoxComponent() {
    // The listeners go first, so that none of them calls into a component that is half taken down.
    stopBoxEvents();
    movementWatcher.reset();
    invalidateFrame();
    freeLayers();
    if (selectionPath) jgraphics_path_destroy(selectionPath);
    // The box heard "newpatcherview" when this component was made; it
    // hears the end of the view too, whatever object it holds now.
    t_object *view = patcherComponent->getPatcherView();
    if (view && box)
        if (method m = zgetfn(box, gensym("freepatcherview"))) m(box, view);
    // An open edit is given up while the text component still exists; deleteAllChildren then
    // deletes the contained component, so the pointers are only cleared after it.
    if (textfieldComponent) textfieldComponent->abandonEdit();
    deleteAllChildren();
    textfieldComponent = nullptr;
    contained = nullptr;
}

t_symbol *BoxComponent::getType() { return S("box"); }

bool BoxComponent::canSelect() {
    t_object *tf = jbox_get_textfield(box);
    return !(tf && object_attr_getchar(tf, S("isediting")));
}

// The rectangle without the margin. A box that is in the presentation has two rectangles, so the
// view decides which one counts; any other box has just its patching rectangle.
void BoxComponent::boxRect(t_rect &r) const {
    r = {0, 0, 0, 0};
    if (jbox_get_presentation(box)) jbox_get_rect_for_view(box, patcherComponent->getPatcherView(), &r);
    else jbox_get_patching_rect(box, &r);
}

// The component is larger than its box by the margin on every side: with a margin of 3, a box at
// 10 that is 100 wide gives x 7 and width 106.
void BoxComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    t_rect r;
    boxRect(r);
    const double m = getMargin();
    x = r.x - m;
    y = r.y - m;
    w = r.width + 2 * m;
    h = r.height + 2 * m;
}

// The frame and background layers of this view only.
void BoxComponent::invalidateFrame() {
    t_object *view = patcherComponent->getPatcherView();
    if (!view) return;
    jbox_invalidate_layer(box, view, bsyms().framelayer);
    jbox_invalidate_layer(box, view, bsyms().bglayer);
}

void BoxComponent::invalidateBG() {
    if (t_object *view = patcherComponent->getPatcherView()) jbox_invalidate_layer(box, view, bsyms().bglayer);
}

// bgCache holds the fill colour and corner size seen at the last change. It must be brought up to
// date along with the invalidation, or the layer would be redrawn on every paint.
void BoxComponent::invalidateBGIfChanged(const t_jboxdrawparams &p) {
    if (!same_colour(p.d_boxfillcolor, bgCache.d_boxfillcolor) || p.d_cornersize != bgCache.d_cornersize) {
        invalidateBG();
        bgCache.d_boxfillcolor = p.d_boxfillcolor;
        bgCache.d_cornersize = p.d_cornersize;
    }
}

// Makes both layers stale, not just the frame's, because paint() draws the frame into the
// background layer when it lies beneath the object's drawing.
void BoxComponent::invalidateFrameIfChanged(const t_jboxdrawparams &p) {
    if (!same_colour(p.d_bordercolor, frameCache.d_bordercolor) || p.d_borderthickness != frameCache.d_borderthickness ||
        p.d_cornersize != frameCache.d_cornersize) {
        invalidateFrame();
        frameCache.d_bordercolor = p.d_bordercolor;
        frameCache.d_borderthickness = p.d_borderthickness;
        frameCache.d_cornersize = p.d_cornersize;
    }
}

// Without a visible border the frame is at most the inlets, outlets and presentation mark, which
// are drawn directly unless a fill needs the layer anyway.
bool BoxComponent::shouldCacheFrameToLayer(const t_jboxdrawparams &p) {
    return p.d_borderthickness > 0 && p.d_bordercolor.alpha > 0;
}

// Leaves out the margin of 3 units and a further inset, each cut to whole pixels by itself: at
// zoom 1.5 an inset of 1 gives 4 + 1 = 5 pixels on each side.
void BoxComponent::repaintCanvasInset(double inset) {
    const double z = patcherComponent->getZoomFactor();
    const int a = static_cast<int>(3 * z) + static_cast<int>(inset * z);
    repaint(a, a, getWidth() - 2 * a, getHeight() - 2 * a);
}

// Takes ownership of c and deletes the component held before, so c must not be that same one. Null
// just removes it.
void BoxComponent::setContainedComponent(juce::Component *c) {
    delete contained;
    contained = c;
    if (!c) return;
    bool self = true, children = true;
    // The component's own click settings are read before they are switched off below;
    // notify_locked and the mouse code put them back from these copies.
    c->getInterceptsMouseClicks(self, children);
    containedClicks = self;
    containedChildClicks = children;
    addAndMakeVisible(c);
    if (!patcherComponent->getLocked()) c->setInterceptsMouseClicks(false, false);
    resized();
}

void BoxComponent::placeContained() {
    if (!contained) return;
    // The margin of 3 patcher units in pixels: at zoom 2 a component 200 wide places its content
    // at 6 with a width of 188.
    const double a = patcherComponent->getZoomFactor() * 3;
    contained->setBounds(static_cast<int>(a), static_cast<int>(a), static_cast<int>(getWidth() - 2 * a),
                         static_cast<int>(getHeight() - 2 * a));
}

void BoxComponent::resized() {
    // Above zoom 4 the component is not buffered, whatever the box asks for, which avoids holding
    // a very large image.
    setBufferedToImage(jbox_get_useimagebuffer(box) && patcherComponent->getZoomFactor() <= 4);
    invalidateFrame();
    placeContained();
    if (textfieldComponent) textfieldComponent->place();
}

void BoxComponent::moved() { placeContained(); }

// ---- The box's news. ----

void BoxComponent::notify_rect() { updateComponentBounds(); }

void BoxComponent::notify_presentation_rect() {
    invalidateFrame();
    updateComponentBounds();
}

void BoxComponent::notify_presentation() {
    t_object *view = patcherComponent->getPatcherView();
    t_object *o = jbox_get_object(box);
    if (o)
        if (method m = zgetfn(o, gensym("patcherview_notify_presentation"))) m(o, view);
    // Only shows the component; a box that is hidden for this view keeps the visibility it has.
    if (!jbox_hiddenforview(box, view)) setVisible(true);
    invalidateFrame();
    repaint();
}

// In an unlocked view each box takes the keyboard focus, in a locked one just those that can be
// highlighted.
void BoxComponent::notify_canhilite(bool locked) {
    const bool wants = locked ? jbox_get_canhilite(box) != 0 : true;
    setWantsKeyboardFocus(wants);
    setMouseClickGrabsKeyboardFocus(wants);
}

void BoxComponent::notify_locked(bool locked) {
    notify_canhilite(locked);
    // The lock state picks the inlet and outlet colour, whether they are drawn at all, and which
    // layer holds the frame, so both layers are out of date.
    invalidateFrame();
    t_object *o = jbox_get_object(box);
    if (o)
        if (method m = zgetfn(o, gensym("patcherview_notify_locked"))) m(o, patcherComponent->getPatcherView());
    if (contained) {
        if (locked) contained->setInterceptsMouseClicks(containedClicks, containedChildClicks);
        else contained->setInterceptsMouseClicks(false, false);
    }
    repaint();
}

// The text child re-reads its settings; until the text editor has a
// component of its own, the box repaints the text it draws.
void BoxComponent::notify_textsettings() { repaint(); }

// ---- Painting. ----

namespace {

// The start of both paint operations: the margin in pixels (m) and in
// patcher units (c), and a context over the toolkit graphics handed to the
// view for the paint.
struct PaintScope {
    t_object *view;
    t_jgraphics *g = nullptr;
    int m = 0;
    double c = 0;
    PaintScope(juce::Graphics &jg, const juce::AffineTransform &t, t_object *v, double zoom, double w, double h)
        : view(v) {
        // Rounding to whole pixels puts the box's edge on a pixel boundary, and c is that rounded
        // margin turned back into units: zoom 1.5 gives m = 5 and c = 3.33, not 3.
        m = static_cast<int>(std::floor(3 * zoom + 0.5));
        c = m / zoom;
        // Moves the origin to the box's top left, so that drawing code can work from 0, 0 and
        // reach the margin with negative coordinates.
        const auto tr = juce::AffineTransform::translation(static_cast<float>(c), static_cast<float>(c)).followedBy(t);
        g = jgraphics_create_internal(jg, tr, w + 2 * c, h + 2 * c);
        if (view) patcherview_set_jgraphics(view, g);
    }
    ~PaintScope() {
        // The view must let go of the context before it is destroyed, or later drawing through the
        // view would use freed memory.
        if (view) patcherview_set_jgraphics(view, nullptr);
        if (g) jgraphics_destroy(g);
    }
};

} // namespace

void BoxComponent::paintObject(t_jgraphics *g, juce::Graphics &jg, t_symbol *msg, int m) {
    t_object *o = jbox_get_object(box);
    method fn = o ? zgetfn(o, msg) : nullptr;
    // The text belongs to the "paint" pass only, so it is not drawn again over the children.
    t_object *tf = msg == bsyms().paint ? jbox_get_textfield(box) : nullptr;
    if (!fn && !tf) return;
    jgraphics_save(g);
    // The clip is in component pixels and keeps the object's drawing out of the margin.
    jg.reduceClipRegion(m, m, getWidth() - 2 * m, getHeight() - 2 * m);
    jgraphics_new_path(g);
    t_object *view = patcherComponent->getPatcherView();
    if (fn) fn(o, view);
    // The box's text, inside its margins (the text field paints through
    // the view's context).
    if (tf && !jbox_get_editactive(box)) {
        double margins[4] = {0, 0, 0, 0};
        long n = 4;
        double *pm = margins;
        object_attr_getdouble_array(tf, S("textmargins"), n, pm);
        jgraphics_translate(g, margins[0], margins[1]);
        if (method tp = zgetfn(tf, bsyms().paint)) tp(tf, view);
    }
    jgraphics_new_path(g);
    jgraphics_restore(g);
}

void BoxComponent::paintFrame(t_jgraphics *g, const t_jboxdrawparams &p, double w, double h) {
    const double t = p.d_borderthickness;
    // The inset of half the thickness puts the border's outer edge on the box's edge: thickness 2
    // on a 100 by 50 box strokes a 98 by 48 rectangle at 1, 1.
    if (t > 0 && p.d_bordercolor.alpha > 0) stroke_rounded(g, t / 2, t / 2, w - t, h - t, p.d_cornersize, t, p.d_bordercolor);
    t_object *patcher = patcherComponent->getPatcher();
    const bool locked = patcherComponent->getLocked(), pres = patcherComponent->getPresentation();
    const t_jrgba io = patcher_colour(patcher, locked ? "locked_iocolor" : "unlocked_iocolor", {0.2, 0.2, 0.2, 1});
    if (!pres && (!locked || jbox_get_drawiolocked(box))) {
        t_object *view = patcherComponent->getPatcherView();
        jgraphics_set_source_jrgba(g, &io);
        for (t_atom_long out = 0; out <= 1; ++out)
            for (t_atom_long i = 0;; ++i) {
                t_rect r;
                double corner = 0;
                // The number of inlets or outlets is not asked for; a non-zero answer for an index
                // ends the row.
                if (jbox_ioplacement(box, view, i, &r, &corner, out) != 0) break;
                jgraphics_rectangle_rounded(g, r.x, r.y, r.width, r.height, corner, corner);
                jgraphics_fill(g);
            }
    }
    if (!locked && jbox_get_presentation(box))
        stroke_rounded(g, 0, 0, w, h, p.d_cornersize, 5, {250 / 255.0, 128 / 255.0, 114 / 255.0, 0.25});
}

void BoxComponent::paint(juce::Graphics &jg, const juce::AffineTransform &t) {
    t_rect r;
    boxRect(r);
    const double w = r.width, h = r.height;
    t_object *view = patcherComponent->getPatcherView();
    PaintScope ps(jg, t, view, patcherComponent->getZoomFactor(), w, h);
    t_jgraphics *g = ps.g;
    t_jboxdrawparams p{};
    jbox_getdrawparams(box, view, &p);
    const bool locked = patcherComponent->getLocked();
    // The frame goes over the children in an unlocked view or when the box asks for it, else into
    // the background here. paintOverChildren works out the same condition, and the two must agree,
    // or the frame is drawn twice or not at all.
    const bool frameOver = !locked || jbox_get_drawinlast(box);
    const bool fill = jbox_get_drawbackground(box) && p.d_boxfillcolor.alpha > 0;
    const double c = ps.c;
    if (!frameOver || fill) {
        const bool cache = shouldCacheFrameToLayer(p);
        // Stale layers have to be marked before jbox_start_layer, which hands out a context only
        // when the layer needs drawing; otherwise the stored image is painted as it is.
        invalidateBGIfChanged(p);
        if (!frameOver) invalidateFrameIfChanged(p);
        if (cache || fill) {
            // The layer includes the margin, since marks may reach beyond the box's edge. With c =
            // 3 a box 100 wide gets a layer of 106; its origin is moved to 3, and painting at -3
            // brings it back to 0.
            if (t_jgraphics *lg = jbox_start_layer(box, view, bsyms().bglayer, w + 2 * c, h + 2 * c)) {
                jgraphics_translate(lg, c, c);
                if (fill) {
                    const double th = p.d_borderthickness;
                    jgraphics_set_source_jrgba(lg, &p.d_boxfillcolor);
                    jgraphics_rectangle_rounded(lg, th / 2, th / 2, w - th, h - th, p.d_cornersize, p.d_cornersize);
                    jgraphics_fill(lg);
                }
                if (!frameOver) paintFrame(lg, p, w, h);
                jbox_end_layer(box, view, bsyms().bglayer);
            }
            jbox_paint_layer(box, view, bsyms().bglayer, -c, -c);
        } else if (!frameOver) {
            paintFrame(g, p, w, h);
        }
    }
    if (fileDragHovering) {
        stroke_rounded(g, 0, 0, w, h, p.d_cornersize, 4, {173 / 255.0, 216 / 255.0, 230 / 255.0, 0.65});
    }
    paintObject(g, jg, bsyms().paint, ps.m);
}

void BoxComponent::paintOverChildren(juce::Graphics &jg, const juce::AffineTransform &t) {
    t_rect r;
    boxRect(r);
    const double w = r.width, h = r.height;
    t_object *view = patcherComponent->getPatcherView();
    PaintScope ps(jg, t, view, patcherComponent->getZoomFactor(), w, h);
    t_jgraphics *g = ps.g;
    t_jboxdrawparams p{};
    jbox_getdrawparams(box, view, &p);
    const bool locked = patcherComponent->getLocked();
    const bool frameOver = !locked || jbox_get_drawinlast(box);
    const double c = ps.c;
    if (jbox_get_paintoverchildren(box)) paintObject(g, jg, bsyms().paintoverchildren, ps.m);
    if (frameOver) {
        // Also marks the background layer stale; paint() has already run in this pass, so that
        // layer is redrawn at the next one.
        invalidateFrameIfChanged(p);
        if (shouldCacheFrameToLayer(p)) {
            if (t_jgraphics *lg = jbox_start_layer(box, view, bsyms().framelayer, w + 2 * c, h + 2 * c)) {
                jgraphics_translate(lg, c, c);
                paintFrame(lg, p, w, h);
                jbox_end_layer(box, view, bsyms().framelayer);
            }
            jbox_paint_layer(box, view, bsyms().framelayer, -c, -c);
        } else {
            paintFrame(g, p, w, h);
        }
    }
    if (!locked && patcherComponent->getCurrentEditBox() == box && hasKeyboardFocus(true))
        stroke_rounded(g, 0, 0, w, h, p.d_cornersize, 5,
                       patcher_colour(patcherComponent->getPatcher(), "edit_framecolor", {0.5, 0.5, 0.5, 1}));
    if (reinterpret_cast<t_jbox *>(box)->b_draghilite)
        stroke_rounded(g, 3, 3, w - 6, h - 6, p.d_cornersize, 6, {0, 0, 205 / 255.0, 0.25});
    if (!locked) {
        const char *ann = jbox_get_annotation(box);
        if (ann && *ann) {
            const t_jrgba gold{238 / 255.0, 232 / 255.0, 170 / 255.0, 0.5};
            jgraphics_set_source_jrgba(g, &gold);
            // A 6 by 6 mark in the top right corner, 3 from both edges: on a box 100 wide it
            // covers 91 to 97.
            jgraphics_rectangle(g, w - 9, 3, 6, 6);
            jgraphics_fill(g);
        }
        if (!patcherComponent->getPresentation() && !jbox_get_editactive(box) && isSelected()) {
            const double th = p.d_borderthickness, corner = p.d_cornersize;
            // The selection outline is kept between paints and built again only when the border
            // thickness, size or corner differs from what it was made with.
            if (!selectionPath || th != selThickness || w != selW || h != selH || corner != selCorner) {
                if (selectionPath) jgraphics_path_destroy(selectionPath);
                jgraphics_new_path(g);
                jgraphics_rectangle_rounded(g, th / 2, th / 2, w - th, h - th, corner, corner);
                // The copy is owned by this component and freed on the next rebuild or in the
                // destructor. The new path after it clears the outline from the context, so that
                // it is not added twice by the append below.
                selectionPath = jgraphics_copy_path(g);
                jgraphics_new_path(g);
                selThickness = th;
                selW = w;
                selH = h;
                selCorner = corner;
            }
            const juce::Colour sc = PatcherComponent::getBoxSelectionColour();
            jgraphics_set_source_rgba(g, sc.getFloatRed(), sc.getFloatGreen(), sc.getFloatBlue(), sc.getFloatAlpha());
            jgraphics_set_line_width(g, th);
            jgraphics_append_path(g, selectionPath);
            jgraphics_fill(g);
        }
    }
}

} // namespace zam_editor
