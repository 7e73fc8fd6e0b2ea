// The box component drawn into an image without a desktop: its margin, the
// frame (border colour and width at several zooms), inlets and outlets in
// the lock's colour, the selection fill's opacity, the annotation mark,
// where the frame goes in a locked view, and the frame and background
// images that are redrawn only when what shapes them changes.
#include "zam_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// A window class without a desktop window: it holds the view's component.
struct HoldWind {
    t_object ob;
    t_object *view;
    juce::Component *holder;
};
t_class *s_holdwind = nullptr;
void *holdwind_new(t_symbol *, long argc, t_atom *argv) {
    auto *w = static_cast<HoldWind *>(object_alloc(s_holdwind));
    w->view = argc > 0 && atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    w->holder = new juce::Component();
    w->holder->setSize(400, 300);
    return w;
}
void holdwind_free(HoldWind *w) {
    w->holder->deleteAllChildren();
    delete w->holder;
}
void *holdwind_vis(HoldWind *w) {
    juce::Component *c = nullptr;
    object_method(w->view, gensym("getcomponent"), &c);
    if (c) {
        w->holder->addAndMakeVisible(c);
        c->setBounds(w->holder->getLocalBounds());
    }
    return nullptr;
}
void *holdwind_invis(HoldWind *w) {
    w->holder->removeAllChildren();
    return nullptr;
}
void setup_holdwind() {
    if (s_holdwind) return;
    s_holdwind = class_new("boxtestwind", as_method(holdwind_new), as_method(holdwind_free), sizeof(HoldWind), nullptr,
                           A_GIMME, 0);
    class_addmethod(s_holdwind, as_method(holdwind_vis), "vis", A_CANT, 0);
    class_addmethod(s_holdwind, as_method(holdwind_invis), "invis", A_CANT, 0);
    class_register(gensym("nobox"), s_holdwind);
}

// One object box "+ 1" (two inlets, one outlet) at (20, 30), 60 x 22.
const char *kFixture =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"locked\" : 0, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 20.0, 30.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";

juce::Colour colour(const t_jrgba &c) {
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// Channel distance between two pixels (0..255).
int distance(juce::Colour a, juce::Colour b) {
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

class BoxComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        setup_holdwind();
        p = treetest::load_text(kFixture);
        ASSERT_NE(p, nullptr);
        b = jpatcher_getboxfromid(p, S_("obj-1"));
        ASSERT_NE(b, nullptr);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S_("boxtestwind"));
        v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        pc = view_of(v)->component;
        bc = pc->boxComponentFromBox(b);
        ASSERT_NE(bc, nullptr);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    void TearDown() override {
        if (v) object_free(v);
        if (p) object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    juce::Image snap() { return bc->createComponentSnapshot(bc->getLocalBounds(), false); }
    t_jboxdrawparams params() {
        t_jboxdrawparams d{};
        jbox_getdrawparams(b, v, &d);
        return d;
    }
    t_jrgba patcher_colour(const char *name) {
        t_jrgba c{0, 0, 0, 0};
        object_attr_getjrgba(p, S_(name), &c);
        return c;
    }
    // The pixel at a point in box units from the box's top left (inside the
    // component's margin).
    juce::Colour at(const juce::Image &img, double x, double y) {
        const double z = pc->getZoomFactor();
        const int m = static_cast<int>(std::floor(3 * z + 0.5));
        return img.getPixelAt(m + static_cast<int>(std::floor(x * z)), m + static_cast<int>(std::floor(y * z)));
    }
    t_object *p = nullptr, *b = nullptr, *v = nullptr;
    PatcherComponent *pc = nullptr;
    BoxComponent *bc = nullptr;
};

TEST_F(BoxComponentTest, TheComponentHoldsTheBoxAndAThreeUnitMargin) {
    EXPECT_EQ(BoxComponent::getMargin(), 3.0);
    double x = 0, y = 0, w = 0, h = 0;
    bc->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, 27);
    EXPECT_EQ(w, 66);
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(h, r.height + 6);
    EXPECT_EQ(bc->getWidth(), 66);
    EXPECT_EQ(bc->getType(), S_("box"));
    EXPECT_EQ(bc->getObject(), b);
    EXPECT_TRUE(bc->canSelect());
}

// The border, at several zooms: the margin in pixels is 3 x zoom rounded
// (halves up), and the border is as wide as its thickness times the zoom.
TEST_F(BoxComponentTest, TheBorderIsDrawnInItsColourAndWidthAtEveryZoom) {
    const t_jboxdrawparams d = params();
    ASSERT_GT(d.d_borderthickness, 1);
    const juce::Colour border = colour(d.d_bordercolor);
    struct Case {
        double zoom;
        int margin;
    };
    for (const Case k : {Case{1, 3}, Case{2, 6}, Case{1.5, 5}, Case{0.5, 2}}) {
        ASSERT_TRUE(pc->ZoomTo(k.zoom));
        juce::Image img = snap();
        const int midy = img.getHeight() / 2;
        const int bw = static_cast<int>(d.d_borderthickness * k.zoom);
        // Outside the box, in the margin: nothing.
        EXPECT_EQ(img.getPixelAt(k.margin - 1, midy).getAlpha(), 0) << k.zoom;
        // The left border, every whole pixel of its width.
        for (int i = 0; i < bw; i++)
            EXPECT_LE(distance(img.getPixelAt(k.margin + i, midy), border), 8) << "zoom " << k.zoom << " px " << i;
        // Just inside: the fill, not the border.
        EXPECT_GT(distance(img.getPixelAt(k.margin + bw + 1, midy), border), 8) << k.zoom;
    }
}

TEST_F(BoxComponentTest, InletsAndOutletsTakeTheLocksColourAndLockedViewsHideThem) {
    ASSERT_FALSE(pc->getLocked());
    struct Port {
        t_atom_long n, outlet;
    };
    const std::vector<Port> ports{{0, 0}, {1, 0}, {0, 1}};
    juce::Image img = snap();
    const juce::Colour io = colour(patcher_colour("unlocked_iocolor"));
    for (const Port &k : ports) {
        t_rect r{0, 0, 0, 0};
        double corner = 0;
        ASSERT_EQ(jbox_ioplacement(b, v, k.n, &r, &corner, k.outlet), 0);
        EXPECT_LE(distance(at(img, r.x + r.width / 2, r.y + r.height / 2), io), 8)
            << (k.outlet ? "outlet " : "inlet ") << k.n;
    }
    // Locked, a box that draws its ports when locked uses the locked
    // colour; one that does not shows its border there.
    patcherview_setlocked(v, 1);
    reinterpret_cast<t_jbox *>(b)->b_drawiolocked = 1;
    bc->invalidateFrame();
    img = snap();
    for (const Port &k : ports) {
        t_rect r{0, 0, 0, 0};
        double corner = 0;
        ASSERT_EQ(jbox_ioplacement(b, v, k.n, &r, &corner, k.outlet), 0);
        EXPECT_LE(distance(at(img, r.x + r.width / 2, r.y + r.height / 2), colour(patcher_colour("locked_iocolor"))), 8)
            << k.n;
    }
    reinterpret_cast<t_jbox *>(b)->b_drawiolocked = 0;
    bc->invalidateFrame();
    img = snap();
    const juce::Colour lockedio = colour(patcher_colour("locked_iocolor"));
    for (const Port &k : ports) {
        t_rect r{0, 0, 0, 0};
        double corner = 0;
        ASSERT_EQ(jbox_ioplacement(b, v, k.n, &r, &corner, k.outlet), 0);
        const juce::Colour px = at(img, r.x + r.width / 2, r.y + r.height / 2);
        if (lockedio != colour(params().d_bordercolor)) {
            EXPECT_GT(distance(px, lockedio), 8) << k.n;
        }
        EXPECT_LE(distance(px, colour(params().d_bordercolor)), 8) << "the border shows where the inlet was";
    }
    // In presentation no inlets are drawn either, locked or not.
    patcherview_setlocked(v, 0);
    object_attr_setchar(b, S_("presentation"), 1);
    patcherview_setpresentation(v, 1);
    for (int i = 0; i < 5; i++) zam_tick();
    img = snap();
    t_rect r{0, 0, 0, 0};
    double corner = 0;
    ASSERT_EQ(jbox_ioplacement(b, v, 0, &r, &corner, 0), 0);
    EXPECT_GT(distance(at(img, r.x + r.width / 2, r.y + r.height / 2), io), 8);
}

TEST_F(BoxComponentTest, ASelectedBoxIsFilledWithTheSelectionColourAtItsOpacity) {
    // A point of the interior away from the text and the ports.
    const double px = 52, py = 11;
    const juce::Colour before = at(snap(), px, py);
    pc->getBoxSelection().addToSelection(bc);
    ASSERT_TRUE(bc->isSelected());
    const juce::Colour sel = PatcherComponent::getBoxSelectionColour();
    ASSERT_LT(sel.getAlpha(), 255);
    const juce::Colour expected = before.overlaidWith(sel);
    const juce::Colour got = at(snap(), px, py);
    EXPECT_LE(distance(got, expected), 3) << got.toString() << " vs " << expected.toString();
    EXPECT_GT(distance(got, before), 10);
    // Not in presentation, not while the box edits its text.
    reinterpret_cast<t_jbox *>(b)->b_editactive = 1;
    EXPECT_LE(distance(at(snap(), px, py), before), 3);
    reinterpret_cast<t_jbox *>(b)->b_editactive = 0;
    EXPECT_LE(distance(at(snap(), px, py), expected), 3);
    // Locked: no selection marks.
    patcherview_setlocked(v, 1);
    pc->getBoxSelection().addToSelection(bc);
    EXPECT_GT(distance(at(snap(), px, py), expected), 3);
}

TEST_F(BoxComponentTest, AnAnnotatedBoxShowsItsMarkWhileUnlocked) {
    const juce::Colour before = at(snap(), 60 - 6, 6);
    jbox_set_annotation(b, "a note");
    const juce::Colour gold = juce::Colour(238, 232, 170).withAlpha(0.5f);
    const juce::Colour got = at(snap(), 60 - 6, 6);
    EXPECT_LE(distance(got, before.overlaidWith(gold)), 3);
    patcherview_setlocked(v, 1);
    EXPECT_GT(distance(at(snap(), 60 - 6, 6), before.overlaidWith(gold)), 3);
}

TEST_F(BoxComponentTest, FrameAndBackgroundImagesAreRedrawnOnlyWhenWhatShapesThemChanges) {
    // The first paint fills the frame cache, which invalidates the
    // background drawn just before; the second redraws that; from then on
    // the images are copied.
    snap();
    EXPECT_GT(bc->getLayerRedraws(), 0) << "a bordered box caches its frame";
    snap();
    const t_atom_long first = bc->getLayerRedraws();
    snap();
    EXPECT_EQ(bc->getLayerRedraws(), first) << "an unchanged frame is copied, not redrawn";
    // The fill colour alone: the background image only.
    t_atom c[4];
    for (int i = 0; i < 4; i++) atom_setfloat(c + i, i == 3 ? 1.0f : 0.3f);
    ASSERT_EQ(object_attr_setvalueof(b, S_("bgcolor"), 4, c), 0);
    const bool fills = jbox_get_drawbackground(b) != 0;
    snap();
    EXPECT_EQ(bc->getLayerRedraws(), first + (fills ? 1 : 0));
    // The border colour: the frame (and the background, which may hold it).
    for (int i = 0; i < 4; i++) atom_setfloat(c + i, i == 3 ? 1.0f : 0.1f);
    ASSERT_EQ(object_attr_setvalueof(b, S_("color"), 4, c), 0);
    const t_atom_long now = bc->getLayerRedraws();
    snap();
    juce::Image img = snap();
    EXPECT_EQ(bc->getLayerRedraws(), now + (fills ? 2 : 1));
    EXPECT_LE(distance(img.getPixelAt(4, img.getHeight() / 2), juce::Colour::fromFloatRGBA(0.1f, 0.1f, 0.1f, 1)), 8);
    // A zoom step redraws at the new size.
    ASSERT_TRUE(pc->ZoomTo(2));
    const t_atom_long z1 = bc->getLayerRedraws();
    snap();
    EXPECT_GT(bc->getLayerRedraws(), z1);
}

// In a locked view the frame goes under the object's drawing unless the box
// draws last; either way it is drawn (straight or from its image).
TEST_F(BoxComponentTest, ALockedViewStillDrawsTheFrameWithOrWithoutDrawInLast) {
    const juce::Colour border = colour(params().d_bordercolor);
    patcherview_setlocked(v, 1);
    for (char last : {0, 1}) {
        reinterpret_cast<t_jbox *>(b)->b_drawinlast = last;
        bc->invalidateFrame();
        juce::Image img = snap();
        EXPECT_LE(distance(img.getPixelAt(4, img.getHeight() / 2), border), 8) << int(last);
    }
}

TEST_F(BoxComponentTest, RepaintInsetAndContainedComponentsKeepInsideTheMargin) {
    auto *child = new juce::Component();
    bool ownSelf = false, ownKids = false;
    child->getInterceptsMouseClicks(ownSelf, ownKids);
    bc->setContainedComponent(child);
    EXPECT_EQ(child->getParentComponent(), bc);
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    const int h = static_cast<int>(r.height);
    EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(3, 3, 60, h));
    bool self = true, kids = true;
    child->getInterceptsMouseClicks(self, kids);
    EXPECT_FALSE(self) << "an unlocked view keeps clicks from the contained component";
    patcherview_setlocked(v, 1);
    child->getInterceptsMouseClicks(self, kids);
    EXPECT_TRUE(self == ownSelf && kids == ownKids) << "locked: its own settings come back";
    ASSERT_TRUE(pc->ZoomTo(2));
    EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(6, 6, 120, 2 * h));
    bc->setContainedComponent(nullptr);
    EXPECT_EQ(bc->getNumChildComponents(), 0);
}

} // namespace
