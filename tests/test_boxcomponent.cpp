// The box component drawn into an image without a desktop: its margin, the
// frame (border colour and width at several zooms), inlets and outlets in
// the lock's colour, the selection fill's opacity, the annotation mark,
// where the frame goes in a locked view, and the frame and background
// images that are redrawn only when what shapes them changes; and the
// editor following each model notification (components made and deleted,
// their layers and stacking order, visibility, clicks, caches, bounds).
#include "zam_test_support.h"
#include "holder_window.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// SetUp and the Editor constructor both call this before they make their patcherview, and both
// hand that view the same "boxtestwind" symbol. A change of the name here has to be made in those
// two places as well.
void setup_holdwind() { zamtest::setup_holder_window("boxtestwind"); }

// One object box "+ 1" (two inlets, one outlet) at (20, 30), 60 x 22.
const char *kFixture =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"locked\" : 0, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 20.0, 30.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";

// The components run from 0 to 1 and end up as 8-bit channels, so a colour that went through here
// can differ slightly from a painted pixel. That is why the pixel tests compare with a tolerance.
juce::Colour colour(const t_jrgba &c) {
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// Channel distance between two pixels (0..255).
int distance(juce::Colour a, juce::Colour b) {
    // Takes the largest channel difference, not the sum, so a limit of 8 means that no channel is
    // off by more than 8. For example (250, 10, 10, 255) against (240, 10, 15, 255) gives 10. The
    // channels are promoted to int before the subtraction, so a negative difference is handled by
    // abs.
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

// Gives a test one patcher, one view on it and the component of its single box. The fixture owns p
// and v and frees them in TearDown; pc and bc are borrowed from the view and must not be used once
// v is freed.
class BoxComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // JUCE components need a message manager, so it is created before the window and the view.
        juce::MessageManager::getInstance();
        setup_holdwind();
        p = treetest::load_text(kFixture);
        ASSERT_NE(p, nullptr);
        b = jpatcher_getboxfromid(p, S_("obj-1"));
        ASSERT_NE(b, nullptr);
        t_atom av[2];
        // The argument order matters: the patcher first, then the name of the holder window made
        // above.
        atom_setobj(av, p);
        atom_setsym(av + 1, S_("boxtestwind"));
        v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        pc = view_of(v)->component;
        bc = pc->boxComponentFromBox(b);
        ASSERT_NE(bc, nullptr);
        // Lets work that was deferred while the view was built run now, so that it does not land
        // in the middle of a test and change what is measured there.
        for (int i = 0; i < 5; i++) zam_tick();
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT in SetUp, when either pointer may still be
        // null, hence the checks. The view goes before the patcher it was made on, and the ticks
        // then let deferred work finish before the next test starts.
        if (v) object_free(v);
        if (p) object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    // Paints the component into an image at one image pixel per component pixel, without a window.
    // The area is the whole component, so the transparent margin is part of the image and
    // coordinates must allow for it, as at() does.
    juce::Image snap() { return bc->createComponentSnapshot(bc->getLocalBounds(), false); }
    t_jboxdrawparams params() {
        t_jboxdrawparams d{};
        jbox_getdrawparams(b, v, &d);
        return d;
    }
    // Reads the colour from the patcher, not from the box or the view. It starts as transparent
    // black so that the result is defined before the attribute is read.
    t_jrgba patcher_colour(const char *name) {
        t_jrgba c{0, 0, 0, 0};
        object_attr_getjrgba(p, S_(name), &c);
        return c;
    }
    // The pixel at a point in box units from the box's top left (inside the
    // component's margin).
    juce::Colour at(const juce::Image &img, double x, double y) {
        // The margin is rounded on its own and the scaled point is then added to it, so both
        // roundings must match the component's. At zoom 1.5 the margin is floor(4.5 + 0.5) = 5,
        // and the point (10, 4) lands on pixel (5 + 15, 5 + 6) = (20, 11).
        const double z = pc->getZoomFactor();
        const int m = static_cast<int>(std::floor(3 * z + 0.5));
        return img.getPixelAt(m + static_cast<int>(std::floor(x * z)), m + static_cast<int>(std::floor(y * z)));
    }
    t_object *p = nullptr, *b = nullptr, *v = nullptr;
    PatcherComponent *pc = nullptr;
    BoxComponent *bc = nullptr;
};

// The margin of 3 is added on every side, so the box at (20, 30) with width 60 gives a component
// at (17, 27) with width 66. The height is read back from the box instead of being taken as 22, so
// the test holds if the box adjusts its own height.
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
    // The parameters are read once, before the zoom changes, because the thickness is in box units
    // and is scaled by hand below. It has to exceed 1 for the border loop to have something to
    // check at the small zoom: a thickness of 1 at zoom 0.5 truncates to 0 pixels.
    const t_jboxdrawparams d = params();
    ASSERT_GT(d.d_borderthickness, 1);
    const juce::Colour border = colour(d.d_bordercolor);
    struct Case {
        double zoom;
        int margin;
    };
    // The margins follow from 3 x zoom with halves rounded up: 3, 6, 4.5 to 5, and 1.5 to 2. The
    // last two cases would fail if the component truncated instead.
    for (const Case k : {Case{1, 3}, Case{2, 6}, Case{1.5, 5}, Case{0.5, 2}}) {
        ASSERT_TRUE(pc->ZoomTo(k.zoom));
        juce::Image img = snap();
        // The middle row keeps the samples away from the top and bottom borders, so going right
        // from the margin it meets the left border and then the inside.
        const int midy = img.getHeight() / 2;
        // Truncated, so a partly covered pixel at the inner edge is not expected to have the full
        // border colour. A thickness of 2 gives 3 pixels at zoom 1.5 and 1 pixel at zoom 0.5. The
        // check for the fill skips one pixel past the border for the same reason.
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

// Samples the centre of every port in three states of the same view: unlocked, locked with and
// without b_drawiolocked, and presentation. The states build on each other, so the order of the
// blocks matters.
TEST_F(BoxComponentTest, InletsAndOutletsTakeTheLocksColourAndLockedViewsHideThem) {
    ASSERT_FALSE(pc->getLocked());
    struct Port {
        t_atom_long n, outlet;
    };
    // Pairs of port index and outlet flag: the two inlets and the one outlet of "+ 1".
    const std::vector<Port> ports{{0, 0}, {1, 0}, {0, 1}};
    juce::Image img = snap();
    const juce::Colour io = colour(patcher_colour("unlocked_iocolor"));
    for (const Port &k : ports) {
        t_rect r{0, 0, 0, 0};
        double corner = 0;
        // The placement is asked for again in every state, since it depends on the view as well as
        // the box. The rectangle is used as box units from the box's top left, which is what at()
        // expects.
        ASSERT_EQ(jbox_ioplacement(b, v, k.n, &r, &corner, k.outlet), 0);
        EXPECT_LE(distance(at(img, r.x + r.width / 2, r.y + r.height / 2), io), 8)
            << (k.outlet ? "outlet " : "inlet ") << k.n;
    }
    // Locked, a box that draws its ports when locked uses the locked
    // colour; one that does not shows its border there.
    patcherview_setlocked(v, 1);
    // Writing the field directly tells nobody about the change, so the cached frame has to be
    // dropped by hand before the next snapshot. Otherwise the image could still show the earlier
    // ports.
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
        // If the locked port colour and the border colour are the same, the pixel cannot tell a
        // hidden port from a drawn one, so this half of the check is skipped.
        if (lockedio != colour(params().d_bordercolor)) {
            EXPECT_GT(distance(px, lockedio), 8) << k.n;
        }
        EXPECT_LE(distance(px, colour(params().d_bordercolor)), 8) << "the border shows where the inlet was";
    }
    // In presentation no inlets are drawn either, locked or not.
    patcherview_setlocked(v, 0);
    // The box must join the presentation before the view switches to it, or there would be no
    // visible box to sample. The view is unlocked first, so the missing inlet is due to
    // presentation and the comparison with the unlocked colour is the right one.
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
    // Taken before the box is selected; the later expectations are computed from this pixel, so no
    // fill colour is written into the test.
    const juce::Colour before = at(snap(), px, py);
    pc->getBoxSelection().addToSelection(bc);
    ASSERT_TRUE(bc->isSelected());
    const juce::Colour sel = PatcherComponent::getBoxSelectionColour();
    // An opaque selection colour would cover the fill completely, and the test could not tell a
    // fill drawn at its opacity from one drawn solid.
    ASSERT_LT(sel.getAlpha(), 255);
    const juce::Colour expected = before.overlaidWith(sel);
    const juce::Colour got = at(snap(), px, py);
    EXPECT_LE(distance(got, expected), 3) << got.toString() << " vs " << expected.toString();
    // Guards against a selection colour so close to the fill that the check above would pass with
    // nothing drawn.
    EXPECT_GT(distance(got, before), 10);
    // Not in presentation, not while the box edits its text.
    reinterpret_cast<t_jbox *>(b)->b_editactive = 1;
    // The flag is written directly and no cache is invalidated, so this also requires the
    // selection fill to be decided at paint time.
    EXPECT_LE(distance(at(snap(), px, py), before), 3);
    reinterpret_cast<t_jbox *>(b)->b_editactive = 0;
    EXPECT_LE(distance(at(snap(), px, py), expected), 3);
    // Locked: no selection marks.
    patcherview_setlocked(v, 1);
    // The box is put into the selection again after locking, so the result does not depend on
    // whether the lock cleared the selection.
    pc->getBoxSelection().addToSelection(bc);
    EXPECT_GT(distance(at(snap(), px, py), expected), 3);
}

TEST_F(BoxComponentTest, AnAnnotatedBoxShowsItsMarkWhileUnlocked) {
    // The mark is sampled 6 units in from the right edge and 6 down from the top of the 60 unit
    // wide box. The pixel before the annotation is the base over which the half transparent gold
    // is laid.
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
    // The baseline is taken after two paints, when the caches have settled; the counts that follow
    // are relative to it.
    const t_atom_long first = bc->getLayerRedraws();
    snap();
    EXPECT_EQ(bc->getLayerRedraws(), first) << "an unchanged frame is copied, not redrawn";
    // The fill colour alone: the background image only.
    t_atom c[4];
    for (int i = 0; i < 4; i++) atom_setfloat(c + i, i == 3 ? 1.0f : 0.3f);
    ASSERT_EQ(object_attr_setvalueof(b, S_("bgcolor"), 4, c), 0);
    // Whether the box paints its own background decides how many redraws to expect, so it is asked
    // instead of assumed: one more redraw for a filled box, none otherwise.
    const bool fills = jbox_get_drawbackground(b) != 0;
    snap();
    EXPECT_EQ(bc->getLayerRedraws(), first + (fills ? 1 : 0));
    // The border colour: the frame (and the background, which may hold it).
    for (int i = 0; i < 4; i++) atom_setfloat(c + i, i == 3 ? 1.0f : 0.1f);
    ASSERT_EQ(object_attr_setvalueof(b, S_("color"), 4, c), 0);
    // Two paints are counted together, because redrawing the frame can leave the background to be
    // redrawn by the following paint. The sum is one for the frame, plus one for the background if
    // the box fills it.
    const t_atom_long now = bc->getLayerRedraws();
    snap();
    juce::Image img = snap();
    EXPECT_EQ(bc->getLayerRedraws(), now + (fills ? 2 : 1));
    // At zoom 1 the margin is 3 pixels, so x = 4 is the second pixel of the left border. Sampling
    // it shows that the new colour reached the image and that the counter did not merely go up.
    EXPECT_LE(distance(img.getPixelAt(4, img.getHeight() / 2), juce::Colour::fromFloatRGBA(0.1f, 0.1f, 0.1f, 1)), 8);
    // A zoom step redraws at the new size.
    ASSERT_TRUE(pc->ZoomTo(2));
    // Read after the zoom, so the increase must come from the paint and not from ZoomTo itself.
    const t_atom_long z1 = bc->getLayerRedraws();
    snap();
    EXPECT_GT(bc->getLayerRedraws(), z1);
}

// In a locked view the frame goes under the object's drawing unless the box
// draws last; either way it is drawn (straight or from its image).
TEST_F(BoxComponentTest, ALockedViewStillDrawsTheFrameWithOrWithoutDrawInLast) {
    // The border colour is taken while the view is still unlocked and serves as the reference for
    // both drawing orders.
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
    // The child's own click settings are recorded before it is handed over, since the box
    // component changes them while unlocked and the locked check needs the originals.
    child->getInterceptsMouseClicks(ownSelf, ownKids);
    bc->setContainedComponent(child);
    EXPECT_EQ(child->getParentComponent(), bc);
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    const int h = static_cast<int>(r.height);
    // The child fills the box without the margin: offset 3 on each axis, width 66 - 6 = 60. At
    // zoom 2 below, offset and size both double to 6 and 120.
    EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(3, 3, 60, h));
    // Both start as true, so a false can only have been written by the call.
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

// ---- Model notifications. ----

// Boxes a (foreground), b (background), c (foreground), d (background), a
// cord from a to c.  Loaded, the patcher's box order is d c b a: a later box
// stacks in front of an earlier one of its layer.
const char *kFour =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"locked\" : 0, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"a\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 20.0, 20.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"b\", \"text\" : \"+ 2\", \"background\" : 1, "
    "\"patching_rect\" : [ 120.0, 20.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"c\", \"text\" : \"+ 3\", "
    "\"patching_rect\" : [ 20.0, 120.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"d\", \"text\" : \"+ 4\", \"background\" : 1, "
    "\"patching_rect\" : [ 120.0, 120.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"a\", 0 ], \"destination\" : [ \"c\", 0 ] } } ] } }";

// Owns a patcher with the four boxes and a view on it for the length of one scope. Fatal
// assertions cannot be used in a constructor, so a view that could not be made leaves pc null, and
// the tests check pc before going on.
struct Editor {
    t_object *p = nullptr, *v = nullptr;
    PatcherComponent *pc = nullptr;
    Editor() {
        setup_holdwind();
        p = treetest::load_text(kFour);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S_("boxtestwind"));
        v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
        pc = v ? view_of(v)->component : nullptr;
        tick();
    }
    ~Editor() {
        if (v) object_free(v);
        if (p) object_free(p);
        tick();
    }
    static void tick() {
        for (int i = 0; i < 5; i++) zam_tick();
    }
    // Boxes are looked up by id at each use, so no pointer is kept across a step that frees or
    // reorders them.
    t_object *box(const char *id) const { return jpatcher_getboxfromid(p, S_(id)); }
    // Gives direct access to the fields, which changes the model without any notification. The
    // cases rely on this: they set a field, then send the one notification under test through
    // boxnotify.
    t_jbox *jb(const char *id) const { return reinterpret_cast<t_jbox *>(box(id)); }
    BoxComponent *comp(const char *id) const { return pc->boxComponentFromBox(box(id)); }
    t_object *cord() const { return jpatcher_get_firstline(p); }
    PatchlineComponent *cordcomp() const { return pc->PatchlineComponentFromPatchline(cord()); }
    // Calls the view's own method by name, with the message symbol first and the object second.
    // The reaction therefore runs through the view and not through a direct call on the component.
    void boxnotify(const char *msg, t_object *b) {
        t_atom av[2];
        atom_setsym(av, S_(msg));
        atom_setobj(av + 1, b);
        object_method_typed(v, S_("boxnotify"), 2, av, nullptr);
    }
    void linenotify(const char *msg, t_object *l) {
        t_atom av[2];
        atom_setsym(av, S_(msg));
        atom_setobj(av + 1, l);
        object_method_typed(v, S_("linenotify"), 2, av, nullptr);
    }
    // The ids of a layer's box components, back to front.
    std::string order(PatcherLayerComponent *layer) const {
        std::string out;
        // JUCE keeps the rearmost child at index 0, so "c a" means that a is in front of c.
        // Children that are not box components are passed over.
        for (int i = 0; i < layer->getNumChildComponents(); i++)
            if (auto *bc = dynamic_cast<BoxComponent *>(layer->getChildComponent(i))) {
                if (!out.empty()) out += " ";
                out += jbox_get_id(bc->getBox())->s_name;
            }
        return out;
    }
    std::string fg() const { return order(pc->getForegroundLayer()); }
    // The ids of the patcher's boxes of one layer, in the patcher's order.
    std::string model_order(bool background) const {
        std::string out;
        // Boxes come out in the patcher's order, which has the rearmost first as in order(), so
        // the two strings can be compared directly.
        for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
            if ((jbox_get_background(b) != 0) == background) {
                if (!out.empty()) out += " ";
                out += jbox_get_id(b)->s_name;
            }
        return out;
    }
    std::string bg() const { return order(pc->getBackgroundLayer()); }
};

TEST(ModelNotifications, ANewViewStacksBoxesInPatcherOrderInTheirLayers) {
    Editor e;
    ASSERT_NE(e.pc, nullptr);
    // The patcher's order d c b a splits into c a for the foreground and d b for the background;
    // the relative order inside each layer is kept.
    EXPECT_EQ(e.fg(), "c a");
    EXPECT_EQ(e.bg(), "d b");
    EXPECT_EQ(e.fg(), e.model_order(false));
    ASSERT_NE(e.cordcomp(), nullptr);
    EXPECT_EQ(e.cordcomp()->getParentComponent(), e.pc->getCordsLayer());
}

// Each notification, after the model change it reports: what the
// component tree looks like then.
TEST(ModelNotifications, EachNotificationLeavesTheComponentTreeAsTheModelSays) {
    // One scenario: act changes the model and notifies, the loop below lets deferred work run, and
    // check then inspects the tree. Some checks change the model again to test the way back.
    struct Case {
        const char *what;
        std::function<void(Editor &)> act;
        std::function<void(Editor &)> check;
    };
    const std::vector<Case> cases{
        {"patching_rect moves the component and queues one bounds update",
         [](Editor &e) {
             e.jb("a")->b_patching_rect = {200, 200, 60, 22};
             e.boxnotify("patching_rect", e.box("a"));
         },
         [](Editor &e) {
             int x = 0, y = 0;
             // The component starts one margin before the box, so 200 becomes 197 on both axes.
             // The point is converted to the parent layer's coordinates because getPosition is
             // relative to the parent.
             e.pc->canvasToComponentPosition(e.comp("a")->getParentComponent(), 197, 197, &x, &y);
             EXPECT_EQ(e.comp("a")->getPosition(), juce::Point<int>(x, y));
         }},
        {"background moves the last box to the top of the background layer",
         [](Editor &e) {
             // In the order d c b a nothing follows a, so there is no box to go behind and it
             // lands on top of d b.
             e.jb("a")->b_background = 1;
             e.boxnotify("background", e.box("a"));
         },
         [](Editor &e) {
             EXPECT_EQ(e.bg(), "d b a");
             EXPECT_EQ(e.fg(), "c");
         }},
        {"a box goes behind the next box of its own layer",
         [](Editor &e) {
             // c is followed by b, a background box: behind it.
             e.jb("c")->b_background = 1;
             e.boxnotify("background", e.box("c"));
         },
         [](Editor &e) {
             EXPECT_EQ(e.bg(), "d c b");
             // b (now foreground) is followed by a (foreground): behind a.
             e.jb("b")->b_background = 0;
             // The second move uses the tree left by the first one: c has already gone, so d c
             // stays behind in the background once b leaves it.
             e.boxnotify("background", e.box("b"));
             EXPECT_EQ(e.fg(), "b a");
             EXPECT_EQ(e.bg(), "d c");
         }},
        {"a background box followed by a foreground box goes to the top of its layer",
         [](Editor &e) {
             // Only the components are shuffled here; the model keeps d c b a. The box after d is
             // c, from the other layer, so d goes to the top although b of its own layer comes
             // later. Going behind b would have given "d b".
             e.pc->getBackgroundLayer()->getChildComponent(0)->toBehind(e.comp("b"));
             e.comp("b")->toBehind(e.comp("d"));
             ASSERT_EQ(e.bg(), "b d");
             e.boxnotify("zorder", e.box("d"));
         },
         [](Editor &e) { EXPECT_EQ(e.bg(), "b d"); }},
        {"a foreground box followed by background boxes goes behind the next foreground one",
         [](Editor &e) {
             // Puts c in front in the tree alone, so the notification has something to correct.
             // The search from c passes over the background box b and stops at a, unlike the
             // background case above. The false keeps toFront from taking the keyboard focus.
             e.comp("c")->toFront(false);
             ASSERT_EQ(e.fg(), "a c");
             // c's next box is b (background), then a (foreground).
             e.boxnotify("zorder", e.box("c"));
         },
         [](Editor &e) {
             EXPECT_EQ(e.fg(), "c a");
             // d turned foreground: its next, c, is foreground.
             e.jb("d")->b_background = 0;
             e.boxnotify("background", e.box("d"));
             EXPECT_EQ(e.fg(), "d c a");
             EXPECT_EQ(e.bg(), "b");
         }},
        {"a foreground box followed only by background boxes goes to the top of its layer",
         [](Editor &e) {
             // Once a is in the background, c is followed by b and a, neither of them foreground,
             // so the search finds nothing to go behind.
             e.jb("a")->b_background = 1;
             e.boxnotify("background", e.box("a"));
             e.comp("c")->toBack();
             e.boxnotify("zorder", e.box("c"));
         },
         [](Editor &e) { EXPECT_EQ(e.fg(), "c"); }},
        {"bringing a box to the front reorders its layer",
         [](Editor &e) {
             t_atom a;
             atom_setobj(&a, e.box("c"));
             // This changes the model's order itself, not just the tree, so c now comes after a
             // and is expected in front of it.
             jpatcher_bringtofront(e.p, nullptr, 1, &a);
             e.boxnotify("zorder", e.box("c"));
         },
         [](Editor &e) { EXPECT_EQ(e.fg(), "a c"); }},
        {"hidden hides a box only in a locked view",
         [](Editor &e) {
             e.jb("a")->b_hidden = 1;
             e.boxnotify("hidden", e.box("a"));
         },
         [](Editor &e) {
             EXPECT_TRUE(e.comp("a")->isVisible()) << "unlocked: still shown";
             patcherview_setlocked(e.v, 1);
             EXPECT_FALSE(e.comp("a")->isVisible());
             e.jb("a")->b_hidden = 0;
             e.boxnotify("hidden", e.box("a"));
             EXPECT_TRUE(e.comp("a")->isVisible());
         }},
        {"presentation shows a box joining the presentation",
         [](Editor &e) {
             // A box that has not joined is invisible in presentation; asserting this first shows
             // that the notification is what brings it back.
             patcherview_setpresentation(e.v, 1);
             ASSERT_FALSE(e.comp("a")->isVisible());
             e.jb("a")->b_presentation = 1;
             e.jb("a")->b_presentation_rect = {5, 5, 60, 22};
             e.boxnotify("presentation", e.box("a"));
         },
         [](Editor &e) {
             EXPECT_TRUE(e.comp("a")->isVisible());
             // In presentation the position comes from this second rectangle: 50 - 3 = 47 and 60 -
             // 3 = 57 on the canvas.
             e.jb("a")->b_presentation_rect = {50, 60, 60, 22};
             e.boxnotify("presentation_rect", e.box("a"));
             int x = 0, y = 0;
             e.pc->canvasToComponentPosition(e.comp("a")->getParentComponent(), 47, 57, &x, &y);
             EXPECT_EQ(e.comp("a")->getPosition(), juce::Point<int>(x, y));
         }},
        {"canhilite sets whether a locked box takes the keyboard focus",
         [](Editor &e) {
             // The lock comes first because the flag is tested for its effect on a locked box.
             patcherview_setlocked(e.v, 1);
             e.jb("a")->b_canhilite = 0;
             e.boxnotify("canhilite", e.box("a"));
         },
         [](Editor &e) {
             EXPECT_FALSE(e.comp("a")->getWantsKeyboardFocus());
             e.jb("a")->b_canhilite = 1;
             e.boxnotify("canhilite", e.box("a"));
             EXPECT_TRUE(e.comp("a")->getWantsKeyboardFocus());
         }},
        {"ignoreclick acts at once only while locked",
         [](Editor &e) {
             e.jb("a")->b_ignoreclick = 1;
             e.boxnotify("ignoreclick", e.box("a"));
         },
         [](Editor &e) {
             bool self = false, kids = false;
             e.comp("a")->getInterceptsMouseClicks(self, kids);
             EXPECT_TRUE(self) << "unlocked: no change until the next lock";
             patcherview_setlocked(e.v, 1);
             e.comp("a")->getInterceptsMouseClicks(self, kids);
             EXPECT_FALSE(self);
             // The view is still locked here, so clearing the flag takes effect with the
             // notification and needs no new lock.
             e.jb("a")->b_ignoreclick = 0;
             e.boxnotify("ignoreclick", e.box("a"));
             e.comp("a")->getInterceptsMouseClicks(self, kids);
             EXPECT_TRUE(self && kids);
         }},
        {"annotation and inletoutlet invalidate the cached frame",
         [](Editor &e) {
             BoxComponent *bc = e.comp("a");
             bc->setSize(bc->getWidth(), bc->getHeight());
             // Two paints settle the frame and background caches, so a later redraw can be put
             // down to the notification.
             for (int i = 0; i < 2; i++) bc->createComponentSnapshot(bc->getLocalBounds(), false);
         },
         [](Editor &e) {
             BoxComponent *bc = e.comp("a");
             for (const char *msg : {"annotation", "inletoutlet"}) {
                 const t_atom_long before = bc->getLayerRedraws();
                 e.boxnotify(msg, e.box("a"));
                 bc->createComponentSnapshot(bc->getLocalBounds(), false);
                 EXPECT_GT(bc->getLayerRedraws(), before) << msg;
             }
             // Those that only repaint leave the caches alone.
             for (const char *msg : {"color", "redraw", "redrawcontents", "fontchanged", "textchanged"}) {
                 const t_atom_long before = bc->getLayerRedraws();
                 e.boxnotify(msg, e.box("a"));
                 bc->createComponentSnapshot(bc->getLocalBounds(), false);
                 EXPECT_EQ(bc->getLayerRedraws(), before) << msg;
             }
         }},
        {"opaque and useimagebuffer follow the box's attributes",
         [](Editor &e) {
             e.jb("a")->b_opaque = 1;
             e.jb("a")->b_useimagebuffer = 1;
             e.boxnotify("opaque", e.box("a"));
             e.boxnotify("useimagebuffer", e.box("a"));
         },
         [](Editor &e) {
             EXPECT_TRUE(e.comp("a")->isOpaque());
             EXPECT_NE(e.comp("a")->getCachedComponentImage(), nullptr);
             e.jb("a")->b_opaque = 0;
             e.jb("a")->b_useimagebuffer = 0;
             e.boxnotify("opaque", e.box("a"));
             e.boxnotify("useimagebuffer", e.box("a"));
             EXPECT_FALSE(e.comp("a")->isOpaque());
             EXPECT_EQ(e.comp("a")->getCachedComponentImage(), nullptr);
         }},
        {"a box freed takes its component out of the layer and the selection",
         [](Editor &e) {
             // The box is selected before it is freed, so the case fails if the selection keeps a
             // component that is gone. No notification is sent by hand; freeing the box has to
             // bring the view up to date by itself.
             e.pc->getBoxSelection().addToSelection(e.comp("c"));
             object_free(e.box("c"));
         },
         [](Editor &e) {
             EXPECT_EQ(e.fg(), "a");
             EXPECT_EQ(e.bg(), "d b");
             EXPECT_EQ(e.pc->boxselectcount(), 0);
             EXPECT_EQ(e.pc->getBoxComponents().size(), 3u);
             EXPECT_EQ(e.cordcomp(), nullptr) << "its cord went with it";
             EXPECT_EQ(e.pc->getCordsLayer()->getNumChildComponents(), 0);
         }},
        {"a new box empties both selections and stacks on top of its layer",
         [](Editor &e) {
             e.pc->getBoxSelection().addToSelection(e.comp("a"));
             // One box and one cord are selected, so both selections have something to lose when
             // the new box arrives.
             e.pc->getLineSelection().addToSelection(e.cordcomp());
             ASSERT_NE(newobject_fromboxtext(e.p, "+ 5"), nullptr);
         },
         [](Editor &e) {
             EXPECT_EQ(e.pc->boxselectcount(), 0);
             EXPECT_EQ(e.pc->lineselectcount(), 0);
             EXPECT_EQ(e.pc->getBoxComponents().size(), 5u);
             EXPECT_EQ(e.fg(), e.model_order(false)) << "stacked by its place in the patcher's order";
             EXPECT_EQ(e.bg(), e.model_order(true));
             EXPECT_EQ(e.pc->getForegroundLayer()->getNumChildComponents(), 3);
         }},
        {"an unknown box or a repeated newobject changes nothing",
         [](Editor &e) {
             // Three messages with nothing to do: a already has its component, the patcher is not
             // one of the boxes, and the last name is unknown. The count of 4 shows that no second
             // component was made for a.
             e.boxnotify("newobject", e.box("a"));
             e.boxnotify("patching_rect", e.p);
             e.boxnotify("no_such_notification", e.box("a"));
         },
         [](Editor &e) {
             EXPECT_EQ(e.pc->getBoxComponents().size(), 4u);
             EXPECT_EQ(e.fg(), "c a");
         }},
        {"a hidden cord stays in patching mode and goes when locked or in presentation",
         [](Editor &e) {
             object_attr_setchar(e.cord(), S_("hidden"), 1);
             e.linenotify("hidden", e.cord());
         },
         [](Editor &e) {
             EXPECT_TRUE(e.cordcomp()->isVisible());
             patcherview_setlocked(e.v, 1);
             // The notification is sent again after the mode change, so the check does not depend
             // on locking to refresh the cord.
             e.linenotify("hidden", e.cord());
             EXPECT_FALSE(e.cordcomp()->isVisible());
             object_attr_setchar(e.cord(), S_("hidden"), 0);
             e.linenotify("hidden", e.cord());
             EXPECT_TRUE(e.cordcomp()->isVisible());
             patcherview_setlocked(e.v, 0);
             patcherview_setpresentation(e.v, 1);
             // The hidden flag is 0 by now and the view is unlocked, so presentation alone is what
             // takes the cord away.
             e.linenotify("hidden", e.cord());
             EXPECT_FALSE(e.cordcomp()->isVisible());
         }},
        {"linechanged re-places the cord after its box moved",
         [](Editor &e) {
             // The cord ends at the first inlet of c, so moving c down to y = 250 must pull the
             // lower edge of the cord's component past 250. The edge is converted back to canvas
             // units before it is compared.
             t_rect r{250, 250, 60, 22};
             jbox_set_patching_rect(e.box("c"), &r);
             e.linenotify("linechanged", e.cord());
         },
         [](Editor &e) {
             double x = 0, y = 0;
             const auto r = e.cordcomp()->getBounds();
             e.pc->componentPositionToCanvas(e.cordcomp()->getParentComponent(), r.getRight(), r.getBottom(), &x, &y);
             EXPECT_GT(y, 250);
         }},
        {"a cord freed takes its component away",
         [](Editor &e) {
             // The cord is selected first, so that freeing it has to empty the line selection as
             // well as the layer.
             e.pc->getLineSelection().addToSelection(e.cordcomp());
             object_free(e.cord());
         },
         [](Editor &e) {
             EXPECT_EQ(e.pc->getCordsLayer()->getNumChildComponents(), 0);
             EXPECT_EQ(e.pc->lineselectcount(), 0);
         }},
        {"bglocked lets the background layer pass clicks only when allowed",
         [](Editor &e) { object_attr_setchar(e.p, S_("bglocked"), 1); },
         [](Editor &e) {
             bool self = true, kids = true;
             e.pc->getBackgroundLayer()->getInterceptsMouseClicks(self, kids);
             // The boxes are children of the layer, so the second flag decides whether they can be
             // clicked. With bglocked set it is false while editing, and locking the view turns it
             // on again.
             EXPECT_FALSE(kids);
             patcherview_setlocked(e.v, 1);
             e.pc->getBackgroundLayer()->getInterceptsMouseClicks(self, kids);
             EXPECT_TRUE(kids);
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Every case gets a fresh patcher and view, so the order of the table does not matter and
        // a failed case leaves nothing behind for the next.
        Editor e;
        ASSERT_NE(e.pc, nullptr);
        k.act(e);
        // Counted after act but before the ticks, so the limit below covers just the work that was
        // deferred. Several notifications in one act must still merge into a single recomputation.
        const t_atom_long updates = e.pc->getBoundsUpdateCount();
        Editor::tick();
        EXPECT_LE(e.pc->getBoundsUpdateCount(), updates + 1) << "one deferred recomputation at most";
        k.check(e);
    }
}

TEST(ModelNotifications, GeometryNotificationsRecomputeTheBoundsOnceLaterEvenWithoutAComponent) {
    Editor e;
    // The baseline is read after the constructor has ticked, so recomputations left from building
    // the view are not counted.
    const t_atom_long before = e.pc->getBoundsUpdateCount();
    for (const char *msg : {"patching_rect", "presentation_rect", "hidden", "background"}) e.boxnotify(msg, e.box("a"));
    e.linenotify("hidden", e.cord());
    EXPECT_EQ(e.pc->getBoundsUpdateCount(), before) << "deferred";
    Editor::tick();
    // Four box notifications and one cord notification add up to one recomputation.
    EXPECT_EQ(e.pc->getBoundsUpdateCount(), before + 1);
    // A box of another patcher has no component here: only the update.
    e.pc->boxnotify_free(e.p);
    Editor::tick();
    // The total is cumulative: one update for the five notifications above and one more for this
    // call.
    EXPECT_EQ(e.pc->getBoundsUpdateCount(), before + 2);
}

} // namespace
