// Box layers: the cached images of a box's drawing, one per box, name and
// view.  A box class of the tests ("layer_box") draws its body through a
// layer of its own, "content" (left half red, right half blue), as a
// plug-in would; the box component caches its frame and background the
// same way.  Without a desktop the components are painted into images; the
// window tests (under xvfb-run) look at a real window scrolled and zoomed.
#include "zam_test_support.h"
#include "holder_window.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"

#include "jpatcherlib/editor/boxlayers/boxlayer.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// ---- The box class that draws through a layer. ----

struct LayerBox {
    t_jbox b;
    long paints;     // "paint" calls
    long drawn;      // times the layer was drawn into
    t_zam_err lastPaint; // the answer of the last jbox_paint_layer
};
t_class *s_layerbox = nullptr;
const t_jrgba kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};

void *layerbox_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<LayerBox *>(object_alloc(s_layerbox));
    if (!x) return nullptr;
    jbox_new(&x->b, 0, argc, argv);
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    x->paints = x->drawn = 0;
    x->lastPaint = 0;
    if (t_object *d = object_dictionaryarg(argc, argv)) attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}
void *layerbox_free(LayerBox *x) {
    jbox_free(&x->b);
    return nullptr;
}
void *layerbox_paint(LayerBox *x, t_object *view) {
    t_object *b = &x->b.b_ob;
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(b, view, &r);
    if (t_jgraphics *g = jbox_start_layer(b, view, S_("content"), 0, 0)) {
        jgraphics_set_source_jrgba(g, &kRed);
        jgraphics_rectangle(g, 0, 0, r.width / 2, r.height);
        jgraphics_fill(g);
        jgraphics_set_source_jrgba(g, &kBlue);
        jgraphics_rectangle(g, r.width / 2, 0, r.width / 2, r.height);
        jgraphics_fill(g);
        jbox_end_layer(b, view, S_("content"));
        x->drawn++;
    }
    x->lastPaint = jbox_paint_layer(b, view, S_("content"), 0, 0);
    x->paints++;
    return nullptr;
}
void setup_layerbox() {
    if (s_layerbox) return;
    t_class *c = class_new("layer_box", as_method(layerbox_new), as_method(layerbox_free), sizeof(LayerBox), nullptr,
                           A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(layerbox_paint), "paint", A_CANT, 0);
    class_register(S_("box"), c);
    s_layerbox = c;
}

// Two layer boxes (60 x 30) and an object box with a border.
const char *kFixture =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"locked\" : 0, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"layer_box\", \"id\" : \"obj-1\", "
    "\"patching_rect\" : [ 20.0, 30.0, 60.0, 30.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"layer_box\", \"id\" : \"obj-2\", "
    "\"patching_rect\" : [ 120.0, 30.0, 60.0, 30.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 20.0, 100.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";

int distance(juce::Colour a, juce::Colour b) {
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}
const juce::Colour kRedPixel(255, 0, 0), kBluePixel(0, 0, 255);

t_object *new_view(t_object *p) {
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, S_("layertestwind"));
    return static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
}

// A drawing context over an image, handed to a view as the context of a
// running paint.
struct PaintContext {
    juce::Image image{juce::Image::ARGB, 200, 200, true};
    juce::Graphics graphics{image};
    t_jgraphics *g;
    t_object *view;
    explicit PaintContext(t_object *v) : view(v) {
        g = jgraphics_create_internal(graphics, juce::AffineTransform(), 200, 200);
        patcherview_set_jgraphics(view, g);
    }
    ~PaintContext() {
        patcherview_set_jgraphics(view, nullptr);
        jgraphics_destroy(g);
    }
};

class BoxLayers : public ::testing::Test {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        zamtest::setup_holder_window("layertestwind");
        setup_layerbox();
        p = treetest::load_text(kFixture);
        ASSERT_NE(p, nullptr);
        v = new_view(p);
        ASSERT_NE(v, nullptr);
        pc = view_of(v)->component;
        for (int i = 0; i < 5; i++) zam_tick();
    }
    void TearDown() override {
        if (v2) object_free(v2);
        if (v) object_free(v);
        if (p) object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S_(id)); }
    LayerBox *lbox(const char *id) { return reinterpret_cast<LayerBox *>(box(id)); }
    BoxComponent *comp(const char *id, PatcherComponent *in = nullptr) {
        return (in ? in : pc)->boxComponentFromBox(box(id));
    }
    // Every box component of the view painted once, as a full repaint.
    void repaint_all(PatcherComponent *in = nullptr) {
        for (BoxComponent *bc : (in ? in : pc)->getBoxComponents())
            bc->createComponentSnapshot(bc->getLocalBounds(), false);
    }
    std::vector<t_atom_long> redraws(PatcherComponent *in = nullptr) {
        std::vector<t_atom_long> out;
        for (BoxComponent *bc : (in ? in : pc)->getBoxComponents()) out.push_back(bc->getLayerRedraws());
        return out;
    }
    // The layer as it stands (not made when missing).
    t_boxlayer *layer(const char *id, const char *name, PatcherComponent *in = nullptr) {
        return comp(id, in)->getLayer(S_(name), false);
    }
    void zoom_without_invalidating(double z) { pc->getZoomController()->ZoomTo(z); }

    t_object *p = nullptr, *v = nullptr, *v2 = nullptr;
    PatcherComponent *pc = nullptr;
};

// ---- The layer functions. ----

TEST_F(BoxLayers, ALayerIsDrawnOnceAndThenReusedUntilInvalidated) {
    t_object *b = box("obj-1");
    t_symbol *n = S_("mine");
    t_jgraphics *g = jbox_start_layer(b, v, n, 40, 20);
    ASSERT_NE(g, nullptr) << "a new layer is invalid";
    EXPECT_EQ(jbox_end_layer(b, v, n), 0);
    EXPECT_EQ(jbox_end_layer(b, v, n), -1) << "no drawing open";
    EXPECT_EQ(jbox_start_layer(b, v, n, 40, 20), nullptr) << "same size and zoom: the image is current";
    EXPECT_EQ(jbox_end_layer(b, v, n), -1);
    EXPECT_EQ(jbox_invalidate_layer(b, v, n), 0);
    ASSERT_NE(jbox_start_layer(b, v, n, 40, 20), nullptr);
    EXPECT_EQ(jbox_end_layer(b, v, n), 0);
    // A new size in pixels redraws; a size within the same pixels does not.
    EXPECT_EQ(jbox_start_layer(b, v, n, 40.4, 20.9), nullptr);
    ASSERT_NE(jbox_start_layer(b, v, n, 41, 20), nullptr);
    jbox_end_layer(b, v, n);
    t_boxlayer *l = layer("obj-1", "mine");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(l->surface), 41);
    EXPECT_EQ(jgraphics_image_surface_get_height(l->surface), 20);
    EXPECT_EQ(l->redraws, 3);
    EXPECT_EQ(l->invalid, 0);
}

TEST_F(BoxLayers, AZeroSizeTakesTheBoxsOwnWidthOrHeight) {
    t_object *b = box("obj-1"); // 60 x 30
    zoom_without_invalidating(2);
    struct Case {
        double w, h;
        t_atom_long pw, ph;
    } cases[] = {{0, 0, 120, 60}, {10, 0, 20, 60}, {0, 10, 120, 20}};
    for (const Case &c : cases) {
        jbox_remove_layer(b, v, S_("sized"));
        ASSERT_NE(jbox_start_layer(b, v, S_("sized"), c.w, c.h), nullptr) << c.w << " x " << c.h;
        jbox_end_layer(b, v, S_("sized"));
        t_boxlayer *l = layer("obj-1", "sized");
        EXPECT_EQ(jgraphics_image_surface_get_width(l->surface), c.pw) << c.w << " x " << c.h;
        EXPECT_EQ(jgraphics_image_surface_get_height(l->surface), c.ph) << c.w << " x " << c.h;
    }
}

TEST_F(BoxLayers, NullArgumentsAndMissingLayersAnswerFailure) {
    t_object *b = box("obj-1");
    t_symbol *n = S_("mine");
    EXPECT_EQ(jbox_start_layer(nullptr, v, n, 10, 10), nullptr);
    EXPECT_EQ(jbox_start_layer(b, nullptr, n, 10, 10), nullptr);
    EXPECT_EQ(jbox_start_layer(b, v, nullptr, 10, 10), nullptr);
    EXPECT_EQ(jbox_end_layer(nullptr, v, n), -1);
    EXPECT_EQ(jbox_end_layer(b, nullptr, n), -1);
    EXPECT_EQ(jbox_end_layer(b, v, nullptr), -1);
    EXPECT_EQ(jbox_paint_layer(nullptr, v, n, 0, 0), -1);
    EXPECT_EQ(jbox_paint_layer(b, nullptr, n, 0, 0), -1);
    EXPECT_EQ(jbox_paint_layer(b, v, nullptr, 0, 0), -1);
    EXPECT_EQ(jbox_invalidate_layer(nullptr, v, n), -1);
    EXPECT_EQ(jbox_remove_layer(nullptr, v, n), -1);
    // A layer never drawn has no image to paint; a view outside a paint has
    // no context to paint into.
    {
        PaintContext ctx(v);
        EXPECT_EQ(jbox_paint_layer(b, v, S_("never"), 0, 0), -1);
    }
    ASSERT_NE(jbox_start_layer(b, v, n, 10, 10), nullptr);
    jbox_end_layer(b, v, n);
    EXPECT_EQ(jbox_paint_layer(b, v, n, 0, 0), -1) << "no running paint";
    {
        PaintContext ctx(v);
        EXPECT_EQ(jbox_paint_layer(b, v, n, 0, 0), 0);
        // A position that is no number paints nothing and leaves the
        // context as it was.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(jbox_paint_layer(b, v, n, nan, 0), -1);
        EXPECT_EQ(jbox_paint_layer(b, v, n, 0, std::numeric_limits<double>::infinity()), -1);
        double ux = 5, uy = 7;
        jgraphics_user_to_device(ctx.g, &ux, &uy);
        EXPECT_DOUBLE_EQ(ux, 5);
        EXPECT_DOUBLE_EQ(uy, 7);
    }
    // Invalidating or removing a name that has no layer.
    EXPECT_EQ(jbox_invalidate_layer(b, v, S_("absent")), -1);
    EXPECT_EQ(jbox_remove_layer(b, v, S_("absent")), -1);
    EXPECT_EQ(jbox_remove_layer(b, v, n), 0);
    EXPECT_EQ(layer("obj-1", "mine"), nullptr);
    // An object that is not a view answers nothing.
    EXPECT_EQ(jbox_start_layer(b, p, n, 10, 10), nullptr);
    EXPECT_EQ(jbox_invalidate_layer(b, p, n), -1);
}

// Sizes that give no pixel, or that are no size at all, make no image.
TEST_F(BoxLayers, ASizeOfNoPixelsOrNoNumberMakesNoImage) {
    t_object *b = box("obj-1");
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double sizes[][2] = {{0.5, 10}, {10, 0.9}, {-5, 10}, {nan, 10}, {10, inf}, {1e12, 10}, {60000, 60000}};
    for (const auto &s : sizes) {
        EXPECT_EQ(jbox_start_layer(b, v, S_("tiny"), s[0], s[1]), nullptr) << s[0] << " x " << s[1];
        EXPECT_EQ(jbox_end_layer(b, v, S_("tiny")), -1);
        PaintContext ctx(v);
        EXPECT_EQ(jbox_paint_layer(b, v, S_("tiny"), 0, 0), -1) << s[0] << " x " << s[1];
        t_boxlayer *l = layer("obj-1", "tiny");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->surface, nullptr);
        EXPECT_EQ(l->invalid, 1);
    }
    // A drawable size afterwards still draws.
    EXPECT_NE(jbox_start_layer(b, v, S_("tiny"), 1, 1), nullptr);
    EXPECT_EQ(jbox_end_layer(b, v, S_("tiny")), 0);
}

// ---- Zoom: images follow the zoom up to 4. ----

TEST_F(BoxLayers, TheImageFollowsTheZoomUpToFourAndIsReusedAbove) {
    t_object *b = box("obj-1");
    t_symbol *n = S_("z");
    ASSERT_NE(jbox_start_layer(b, v, n, 50, 10), nullptr);
    jbox_end_layer(b, v, n);
    struct Step {
        double zoom;
        bool redraw;
        t_atom_long pw;
    } steps[] = {{2, true, 100}, {2, false, 100}, {3.5, true, 175}, {5, true, 200}, {6, false, 200},
                 {10, false, 200}, {4, false, 200}, {1, true, 50}};
    for (const Step &s : steps) {
        zoom_without_invalidating(s.zoom);
        t_jgraphics *g = jbox_start_layer(b, v, n, 50, 10);
        EXPECT_EQ(g != nullptr, s.redraw) << "zoom " << s.zoom;
        if (g) jbox_end_layer(b, v, n);
        t_boxlayer *l = layer("obj-1", "z");
        EXPECT_EQ(jgraphics_image_surface_get_width(l->surface), s.pw) << "zoom " << s.zoom;
        EXPECT_DOUBLE_EQ(l->surfacezoom, std::min(s.zoom, 4.0));
        EXPECT_DOUBLE_EQ(l->viewzoom, s.zoom);
    }
}

TEST_F(BoxLayers, ZoomingTheEditorInvalidatesEveryLayerOfEveryBox) {
    repaint_all();
    repaint_all();
    const std::vector<t_atom_long> before = redraws();
    ASSERT_TRUE(pc->ZoomTo(5));
    repaint_all();
    const std::vector<t_atom_long> at5 = redraws();
    // From 5 to 6 the images keep their pixels, yet the zoom redraws them.
    ASSERT_TRUE(pc->ZoomTo(6));
    for (BoxComponent *bc : pc->getBoxComponents())
        for (const char *name : {"#framelayer", "#bglayer", "content"})
            if (t_boxlayer *l = bc->getLayer(S_(name), false)) {
                EXPECT_EQ(l->invalid, 1) << name;
            }
    repaint_all();
    const std::vector<t_atom_long> at6 = redraws();
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_GT(at5[i], before[i]) << "box " << i;
        EXPECT_EQ(at6[i] - at5[i], at5[i] - before[i]) << "box " << i << ": each of its layers once";
    }
}

// ---- Per view. ----

TEST_F(BoxLayers, EachViewHasItsOwnLayersAndANullViewReachesThemAll) {
    v2 = new_view(p);
    ASSERT_NE(v2, nullptr);
    PatcherComponent *pc2 = view_of(v2)->component;
    t_object *b = box("obj-1");
    t_symbol *n = S_("mine");
    for (t_object *view : {v, v2}) {
        ASSERT_NE(jbox_start_layer(b, view, n, 10, 10), nullptr);
        jbox_end_layer(b, view, n);
    }
    t_boxlayer *l1 = layer("obj-1", "mine"), *l2 = layer("obj-1", "mine", pc2);
    ASSERT_NE(l1, nullptr);
    ASSERT_NE(l2, nullptr);
    EXPECT_NE(l1, l2);
    // One view.
    EXPECT_EQ(jbox_invalidate_layer(b, v2, n), 0);
    EXPECT_EQ(l1->invalid, 0);
    EXPECT_EQ(l2->invalid, 1);
    EXPECT_EQ(jbox_start_layer(b, v, n, 10, 10), nullptr);
    ASSERT_NE(jbox_start_layer(b, v2, n, 10, 10), nullptr);
    jbox_end_layer(b, v2, n);
    // Every view; a null name: every layer of the box, in every view.
    EXPECT_EQ(jbox_invalidate_layer(b, nullptr, n), 0);
    EXPECT_EQ(l1->invalid, 1);
    EXPECT_EQ(l2->invalid, 1);
    for (t_object *view : {v, v2}) {
        jbox_start_layer(b, view, n, 10, 10);
        jbox_end_layer(b, view, n);
        jbox_start_layer(b, view, S_("other"), 10, 10);
        jbox_end_layer(b, view, S_("other"));
    }
    EXPECT_EQ(jbox_invalidate_layer(b, nullptr, nullptr), 0);
    for (PatcherComponent *in : {pc, pc2})
        for (const char *name : {"mine", "other"}) EXPECT_EQ(layer("obj-1", name, in)->invalid, 1) << name;
    // Removing from every view.
    EXPECT_EQ(jbox_remove_layer(b, nullptr, n), 0);
    EXPECT_EQ(layer("obj-1", "mine"), nullptr);
    EXPECT_EQ(layer("obj-1", "mine", pc2), nullptr);
    EXPECT_NE(layer("obj-1", "other"), nullptr);
    EXPECT_EQ(jbox_remove_layer(b, nullptr, n), -1) << "the last view's answer";
}

TEST_F(BoxLayers, AViewWithoutTheBoxAnswersThatItHasNone) {
    t_object *other = treetest::load_text(kFixture);
    ASSERT_NE(other, nullptr);
    t_object *stranger = jpatcher_getboxfromid(other, S_("obj-1"));
    t_symbol *n = S_("mine");
    EXPECT_EQ(object_method(v, S_("getboxlayer"), stranger, n), nullptr);
    EXPECT_EQ(jbox_start_layer(stranger, v, n, 10, 10), nullptr);
    EXPECT_EQ(jbox_invalidate_layer(stranger, v, n), -1);
    EXPECT_EQ(jbox_invalidate_layer(stranger, v, nullptr), -1);
    EXPECT_EQ(jbox_remove_layer(stranger, v, n), -1);
    // A patcher without views: nobody asked.
    EXPECT_EQ(jbox_invalidate_layer(stranger, nullptr, n), 0);
    EXPECT_EQ(jbox_remove_layer(stranger, nullptr, n), 0);
    object_free(other);
    // The view's own box: the message makes the layer.
    t_object *made = static_cast<t_object *>(object_method(v, S_("getboxlayer"), box("obj-1"), n));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object_classname(made), S_("boxlayer"));
    EXPECT_EQ(reinterpret_cast<t_boxlayer *>(made)->invalid, 1);
    EXPECT_EQ(made, object_method(v, S_("getboxlayer"), box("obj-1"), n));
}

// ---- Painting reuses the images. ----

TEST_F(BoxLayers, ARepaintWithNothingChangedRedrawsNoLayer) {
    repaint_all();
    repaint_all(); // the first paint's frame cache invalidates the background once
    const std::vector<t_atom_long> warm = redraws();
    const long paints = lbox("obj-1")->paints;
    const long drawn = lbox("obj-1")->drawn;
    EXPECT_EQ(drawn, 1);
    for (int i = 0; i < 3; i++) repaint_all();
    EXPECT_EQ(redraws(), warm);
    EXPECT_EQ(lbox("obj-1")->paints, paints + 3) << "the box still paints";
    EXPECT_EQ(lbox("obj-1")->drawn, drawn) << "but copies its image";
    EXPECT_EQ(lbox("obj-1")->lastPaint, 0);
    // A redraw of a box asks for a paint, not for new images.
    jbox_redraw(reinterpret_cast<t_jbox *>(box("obj-1")));
    jbox_redraw(reinterpret_cast<t_jbox *>(box("obj-3")));
    repaint_all();
    EXPECT_EQ(redraws(), warm);
}

TEST_F(BoxLayers, InvalidatingOneLayerRedrawsThatLayerAlone) {
    repaint_all();
    repaint_all();
    std::vector<t_atom_long> before = redraws();
    ASSERT_EQ(jbox_invalidate_layer(box("obj-2"), nullptr, S_("content")), 0);
    jbox_redraw(reinterpret_cast<t_jbox *>(box("obj-2")));
    repaint_all();
    std::vector<t_atom_long> after = redraws();
    const std::vector<BoxComponent *> &comps = pc->getBoxComponents();
    for (size_t i = 0; i < comps.size(); i++)
        EXPECT_EQ(after[i] - before[i], comps[i] == comp("obj-2") ? 1 : 0) << "box " << i;
    EXPECT_EQ(lbox("obj-2")->drawn, 2);
    EXPECT_EQ(lbox("obj-1")->drawn, 1);
    // The component's frame: the frame and background layers, not the
    // box's own.
    before = after;
    comp("obj-2")->invalidateFrame();
    repaint_all();
    after = redraws();
    EXPECT_EQ(lbox("obj-2")->drawn, 2);
    t_atom_long frames = 0;
    for (const char *name : {"#framelayer", "#bglayer"})
        if (comp("obj-2")->getLayer(S_(name), false)) frames++;
    for (size_t i = 0; i < comps.size(); i++)
        EXPECT_EQ(after[i] - before[i], comps[i] == comp("obj-2") ? frames : 0) << "box " << i;
}

// Which images a change of the box or the view draws again: the frame and
// background of the box component only for what shapes them (size, lock),
// the box's own layer only when its pixel size changes; moving or redrawing
// a box draws nothing again.
TEST_F(BoxLayers, EachChangeRedrawsTheLayersItShapes) {
    struct Case {
        const char *what;
        std::function<void()> change;
        bool frames, content;
    } cases[] = {
        {"nothing", [] {}, false, false},
        {"a redraw",
         [&] {
             jbox_redraw(reinterpret_cast<t_jbox *>(box("obj-1")));
             jbox_redraw(reinterpret_cast<t_jbox *>(box("obj-3")));
         },
         false, false},
        {"a move",
         [&] {
             for (const char *id : {"obj-1", "obj-3"}) {
                 t_rect r{0, 0, 0, 0};
                 jbox_get_patching_rect(box(id), &r);
                 r.x += 7;
                 r.y += 3;
                 jbox_set_patching_rect(box(id), &r);
             }
         },
         false, false},
        {"a resize",
         [&] {
             for (const char *id : {"obj-1", "obj-3"}) {
                 t_rect r{0, 0, 0, 0};
                 jbox_get_patching_rect(box(id), &r);
                 r.width += 10;
                 jbox_set_patching_rect(box(id), &r);
             }
         },
         true, true},
        {"locking", [&] { patcherview_setlocked(v, 1); }, true, false},
        {"unlocking", [&] { patcherview_setlocked(v, 0); }, true, false},
    };
    repaint_all();
    repaint_all();
    for (const Case &c : cases) {
        const t_atom_long frames = comp("obj-3")->getLayerRedraws();
        const long content = lbox("obj-1")->drawn;
        c.change();
        for (int i = 0; i < 5; i++) zam_tick();
        repaint_all();
        repaint_all();
        EXPECT_EQ(comp("obj-3")->getLayerRedraws() > frames, c.frames) << c.what;
        EXPECT_EQ(lbox("obj-1")->drawn - content, c.content ? 1 : 0) << c.what;
    }
}

// A plug-in built against the public headers alone, loaded from its bundle,
// keeps a layer of its own: drawn once, copied on later paints, drawn again
// after a zoom or when it invalidates it in every view.
#ifdef ZAM_LAYER_PLUGIN_DIR
TEST_F(BoxLayers, APlugInBoxPaintsThroughALayerOfItsOwn) {
    char name[PATH_CHAR_MAX];
    short folder = 0;
    ASSERT_EQ(path_frompathname(ZAM_LAYER_PLUGIN_DIR, &folder, name), 0);
    path_addsearchpath(folder, 0);
    ASSERT_NE(class_findbyname(S_("box"), S_("layerplug")), nullptr);
    const char *text =
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"locked\" : 0, "
        "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"layerplug\", \"id\" : \"obj-1\", "
        "\"patching_rect\" : [ 20.0, 30.0, 50.0, 20.0 ] } } ], \"lines\" : [ ] } }";
    t_object *pp = treetest::load_text(text);
    ASSERT_NE(pp, nullptr);
    t_object *pv = new_view(pp);
    ASSERT_NE(pv, nullptr);
    PatcherComponent *ppc = view_of(pv)->component;
    t_object *b = jpatcher_getboxfromid(pp, S_("obj-1"));
    ASSERT_EQ(object_classname(b), S_("layerplug"));
    BoxComponent *bc = ppc->boxComponentFromBox(b);
    ASSERT_NE(bc, nullptr);
    auto drawn = [&](t_atom_long *painted) {
        t_atom rv;
        EXPECT_EQ(object_method_typed(b, S_("drawn"), 0, nullptr, &rv), 0);
        t_atom_long ac = 0, n = -1;
        t_atom *av = nullptr;
        auto *arr = static_cast<t_atomarray *>(atom_getobj(&rv));
        if (arr && atomarray_getatoms(arr, &ac, &av) == 0 && ac == 2) {
            n = atom_getlong(av);
            *painted = atom_getlong(av + 1);
        }
        if (arr) object_free(arr);
        return n;
    };
    auto green_inside = [&](double z) {
        const juce::Image img = bc->createComponentSnapshot(bc->getLocalBounds(), false);
        const int m = static_cast<int>(std::floor(3 * z + 0.5));
        return distance(img.getPixelAt(m + static_cast<int>(40 * z), m + static_cast<int>(10 * z)),
                        juce::Colour(0, 255, 0)) <= 8;
    };
    t_atom_long painted = -1;
    EXPECT_TRUE(green_inside(1));
    EXPECT_TRUE(green_inside(1));
    EXPECT_EQ(drawn(&painted), 1);
    EXPECT_EQ(painted, 0);
    ASSERT_TRUE(ppc->ZoomTo(2));
    EXPECT_TRUE(green_inside(2));
    EXPECT_EQ(drawn(&painted), 2);
    ASSERT_EQ(jbox_invalidate_layer(b, nullptr, S_("plug")), 0);
    EXPECT_TRUE(green_inside(2));
    EXPECT_TRUE(green_inside(2));
    EXPECT_EQ(drawn(&painted), 3);
    object_free(pv);
    object_free(pp);
}
#endif

// ---- What the cached images show. ----

class BoxLayerPixels : public BoxLayers, public ::testing::WithParamInterface<double> {};

TEST_P(BoxLayerPixels, TheCachedImageCoversTheBoxAtTheZoom) {
    const double z = GetParam();
    ASSERT_TRUE(pc->ZoomTo(z));
    BoxComponent *bc = comp("obj-1");
    const int m = static_cast<int>(std::floor(3 * z + 0.5)); // the margin in pixels
    const int w = static_cast<int>(60 * z), h = static_cast<int>(30 * z);
    for (int pass = 0; pass < 3; pass++) {
        juce::Image img = bc->createComponentSnapshot(bc->getLocalBounds(), false);
        ASSERT_GE(img.getWidth(), m + w);
        const int y = m + h / 2;
        // Well inside each half, and just inside the far right: the image
        // spans the whole box even where the zoom is above its own.
        struct Probe {
            int x;
            juce::Colour want;
        } probes[] = {{m + w / 4, kRedPixel}, {m + w * 3 / 4, kBluePixel}, {m + w - static_cast<int>(5 * z), kBluePixel},
                      {m + static_cast<int>(5 * z), kRedPixel}};
        for (const Probe &pr : probes)
            EXPECT_LE(distance(img.getPixelAt(pr.x, y), pr.want), 8)
                << "zoom " << z << ", pass " << pass << ", x " << pr.x;
    }
    EXPECT_EQ(lbox("obj-1")->drawn, 1) << "one image serves every pass";
    t_boxlayer *l = layer("obj-1", "content");
    EXPECT_EQ(jgraphics_image_surface_get_width(l->surface), static_cast<t_atom_long>(60 * std::min(z, 4.0)));
}

INSTANTIATE_TEST_SUITE_P(Zooms, BoxLayerPixels, ::testing::Values(1.0, 2.0, 4.0, 6.0, 9.5));

// ---- On a real window. ----

const char *kWindowPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 400.0, 300.0 ], \"locked\" : 0, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"layer_box\", \"id\" : \"obj-1\", "
    "\"patching_rect\" : [ 40.0, 40.0, 60.0, 30.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"layer_box\", \"id\" : \"obj-2\", "
    "\"patching_rect\" : [ 900.0, 700.0, 60.0, 30.0 ] } } ], \"lines\" : [ ] } }";

class BoxLayersWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        setup_layerbox();
        ASSERT_NO_FATAL_FAILURE(open(kWindowPatcher));
    }
    void TearDown() override { close(); }

    // The window's pixels, and the pixel of a canvas point in them.
    juce::Image window() { return top->createComponentSnapshot(top->getLocalBounds(), true); }
    juce::Point<int> at(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy));
    }
    // Red in the left half of the box at (bx, by), blue in the right half.
    void expect_box_at(const juce::Image &img, double bx, double by, const char *when) {
        const juce::Point<int> left = at(bx + 15, by + 15), right = at(bx + 45, by + 15);
        ASSERT_TRUE(img.getBounds().contains(left) && img.getBounds().contains(right)) << when;
        EXPECT_LE(distance(img.getPixelAt(left.x, left.y), kRedPixel), 8) << when;
        EXPECT_LE(distance(img.getPixelAt(right.x, right.y), kBluePixel), 8) << when;
    }
    // The view scrolled to show a canvas point at its top-left.
    void scroll_to(double cx, double cy) {
        int vx = 0, vy = 0;
        pc->canvasToComponentPosition(pc->getPatcherContentComponent(), cx, cy, &vx, &vy);
        pc->getViewport()->setViewPosition(vx, vy);
        wintest::settle(3);
    }
};

TEST_F(BoxLayersWindow, ACachedBoxStillPaintsInPlaceAfterAScroll) {
    expect_box_at(window(), 40, 40, "shown");
    const t_atom_long near0 = comp("obj-1")->getLayerRedraws();
    const long drawn = reinterpret_cast<LayerBox *>(box("obj-1"))->drawn;
    ASSERT_GE(drawn, 1);
    // Scrolled to the far box and back, twice: the images are copied, not
    // redrawn.
    t_atom_long far1 = 0;
    for (int round = 0; round < 2; round++) {
        scroll_to(880, 680);
        expect_box_at(window(), 900, 700, "scrolled to the far box");
        if (round == 0) far1 = comp("obj-2")->getLayerRedraws();
        scroll_to(0, 0);
        expect_box_at(window(), 40, 40, "scrolled back");
    }
    EXPECT_GT(far1, 0);
    EXPECT_EQ(comp("obj-2")->getLayerRedraws(), far1);
    EXPECT_EQ(comp("obj-1")->getLayerRedraws(), near0);
    EXPECT_EQ(reinterpret_cast<LayerBox *>(box("obj-1"))->drawn, drawn);
    EXPECT_EQ(reinterpret_cast<LayerBox *>(box("obj-2"))->drawn, 1);
}

TEST_F(BoxLayersWindow, AboveZoomFourTheImageOfZoomFourIsScaledIntoTheWindow) {
    ASSERT_TRUE(pc->ZoomTo(6));
    scroll_to(30, 30);
    // At zoom 6 the box (40, 40, 60, 30) covers 360 x 180 pixels; drawn
    // from its image of zoom 4 unscaled it would end at canvas x 80.
    juce::Image img = window();
    struct Probe {
        double cx;
        juce::Colour want;
    } probes[] = {{45, kRedPixel}, {69, kRedPixel}, {72, kBluePixel}, {87, kBluePixel}};
    for (const Probe &pr : probes) {
        const juce::Point<int> q = at(pr.cx, 55);
        ASSERT_TRUE(img.getBounds().contains(q)) << "canvas x " << pr.cx;
        EXPECT_LE(distance(img.getPixelAt(q.x, q.y), pr.want), 8) << "canvas x " << pr.cx;
    }
    t_boxlayer *l = comp("obj-1")->getLayer(gensym("content"), false);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(l->surface), 240);
    EXPECT_EQ(jgraphics_image_surface_get_height(l->surface), 120);
    EXPECT_DOUBLE_EQ(l->surfacezoom, 4.0);
}

} // namespace
