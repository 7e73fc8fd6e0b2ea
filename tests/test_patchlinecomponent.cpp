// The patch-cord component in a view without a desktop window: the cord's
// drawing through the component (colour and width probed in a snapshot at
// zoom 1 and 4, the selection halo), hit tests with the zoom-scaled
// square, rectangle tests, the pulse driven tick by tick, the glow, and
// the watchpoint badge (placement, colours, a hidden cord in a locked view).
#include "zam_test_support.h"
#include "holder_window.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_wiretap.h"
#include "zam/zam_jpatcher_accessors.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// The name must match the symbol open() passes as the view's second argument.
void setup_cordwind() { zamtest::setup_holder_window("cordwind", true); }

// Two boxes, one above the other, joined by a cord from outlet 0 to inlet 0.
std::string fixture(bool locked) {
    // Both boxes have left edge 40 and width 60, so outlet and inlet line up and the cord runs
    // straight down. The first box ends at y 62 and the second starts at 160, which leaves a long
    // clear stretch around the middle, where the tests probe. Moving either box sideways would
    // break the row scans, which count pixels across the cord.
    return std::string("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"locked\" : ") +
           (locked ? "1" : "0") +
           ", \"boxes\" : [ "
           "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", \"patching_rect\" : [ 40.0, 40.0, 60.0, 22.0 ] } }, "
           "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"+ 1\", \"patching_rect\" : [ 40.0, 160.0, 60.0, 22.0 ] } } ], "
           "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } } ] } }";
}

// Holds one patcher, one view on it and that view's component for the single cord. SetUp leaves
// them null; a test calls open() first when it needs them, so a test of a static function can do
// without a view.
class CordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates JUCE's message manager if there is none yet; components and timers depend on it.
        juce::MessageManager::getInstance();
        setup_cordwind();
    }
    void TearDown() override {
        // The view goes before the patcher it was made on. The null checks cover tests that never
        // called open() and runs where it stopped early.
        if (view) object_free(view);
        if (patcher) object_free(patcher);
        // The trace switch is global, not part of the patcher, so a test that turned it on would
        // change the badge colours in the next one.
        msg_debug_settrace(0);
        for (int i = 0; i < 10; i++) zam_tick();
    }
    // Returns void because the ASSERT macros need it. It fills the handles in order of dependence:
    // patcher, view, line, then the cord component looked up from the line.
    void open(bool locked = false) {
        patcher = treetest::load_text(fixture(locked));
        ASSERT_NE(patcher, nullptr);
        t_atom av[2];
        atom_setobj(av, patcher);
        atom_setsym(av + 1, gensym("cordwind"));
        view = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        ASSERT_NE(view, nullptr);
        line = jpatcher_getfirstline(patcher);
        ASSERT_NE(line, nullptr);
        cord = pc()->PatchlineComponentFromPatchline(line);
        ASSERT_NE(cord, nullptr);
        // The end points are in canvas units, so they stay valid when the view zooms. They are
        // read once; a test that moves a box must not go on using them.
        ASSERT_EQ(jpatchline_getstartpoint(line, &sx, &sy), 0);
        ASSERT_EQ(jpatchline_getendpoint(line, &ex, &ey), 0);
    }
    PatcherComponent *pc() const { return view_of(view)->component; }
    // A canvas point in the cords layer's pixels (the cord's parent).
    juce::Point<int> layerPoint(double x, double y) const {
        // The result depends on the current zoom, so a point has to be fetched again after each
        // ZoomTo.
        int cx = 0, cy = 0;
        pc()->canvasToComponentPosition(pc()->getCordsLayer(), x, y, &cx, &cy);
        return {cx, cy};
    }
    // The cords layer painted over the cord's area (the layer is clear, so
    // only what the cord draws has alpha); origin = area's top-left.
    juce::Image snapshot(juce::Rectangle<int> *area) const {
        *area = cord->getBounds().expanded(12);
        // At scale 1 an image pixel is a layer pixel, so a layer point becomes an image index by
        // subtracting the area's top left. The margin of 12 gives the halo room and keeps column 0
        // clear of the cord.
        return pc()->getCordsLayer()->createComponentSnapshot(*area, false, 1.0f);
    }
    // Pixels across the row at the cord's middle whose alpha is above half.
    int inkAcross(const juce::Image &img, juce::Rectangle<int> area, juce::Point<int> mid) const {
        // The middle must be in layer pixels at the zoom the image was taken at. The alpha limit
        // leaves out the faint halo and weakly covered edge pixels, so the count is close to the
        // drawn width.
        int n = 0;
        for (int x = 0; x < img.getWidth(); x++)
            if (img.getPixelAt(x, mid.y - area.getY()).getAlpha() > 128) n++;
        return n;
    }
    // TearDown frees the patcher and the view; the line and the cord component are only borrowed.
    t_object *patcher = nullptr, *view = nullptr, *line = nullptr;
    PatchlineComponent *cord = nullptr;
    double sx = 0, sy = 0, ex = 0, ey = 0;
};

// ---- Painting through the cord. ----

TEST_F(CordTest, TheCordPaintsItselfInItsColourAndWidthAtEveryZoom) {
    open();
    // The width count and the single middle point hold only for a vertical cord, so this is
    // checked before anything is measured.
    ASSERT_NEAR(sx, ex, 0.01) << "the fixture's cord runs straight down";
    t_jrgba want;
    jpatchline_getcolor(line, &want);
    struct Case {
        double zoom;
        int minInk, maxInk;
    };
    // The ranges leave room for antialiasing: a thin cord can fall on one column or straddle two,
    // and at zoom 4 the edges may add or lose a pixel.
    for (const Case &c : {Case{1.0, 1, 2}, Case{4.0, 3, 5}}) {
        // Zooming comes first because both the cord's bounds and the layer point below are taken
        // at the new zoom.
        ASSERT_TRUE(pc()->ZoomTo(c.zoom));
        juce::Rectangle<int> area;
        const juce::Image img = snapshot(&area);
        const juce::Point<int> mid = layerPoint((sx + ex) / 2, (sy + ey) / 2);
        const int ink = inkAcross(img, area, mid);
        EXPECT_GE(ink, c.minInk) << "zoom " << c.zoom;
        EXPECT_LE(ink, c.maxInk) << "zoom " << c.zoom;
        // The strongest pixel on the row carries the cord's colour.
        juce::Colour best;
        // The most opaque pixel is used because edge pixels of low alpha carry the colour less
        // exactly. The search starts from a default colour, which has alpha 0, so the first pixel
        // with any ink replaces it.
        for (int x = 0; x < img.getWidth(); x++) {
            const juce::Colour p = img.getPixelAt(x, mid.y - area.getY());
            if (p.getAlpha() > best.getAlpha()) best = p;
        }
        EXPECT_NEAR(best.getFloatRed(), want.red, 0.08) << "zoom " << c.zoom;
        EXPECT_NEAR(best.getFloatGreen(), want.green, 0.08) << "zoom " << c.zoom;
        EXPECT_NEAR(best.getFloatBlue(), want.blue, 0.08) << "zoom " << c.zoom;
        // Far from the cord (but inside its area) nothing is drawn.
        EXPECT_EQ(img.getPixelAt(0, mid.y - area.getY()).getAlpha(), 0) << "zoom " << c.zoom;
    }
    // The view's drawing context is only set while the cord paints.
    EXPECT_EQ(patcherview_get_jgraphics(view), nullptr);
}

TEST_F(CordTest, ASelectedCordGetsItsHaloFromTheSelectionState) {
    open();
    juce::Rectangle<int> area;
    const juce::Point<int> mid = layerPoint((sx + ex) / 2, (sy + ey) / 2);
    const int plain = inkAcross(snapshot(&area), area, mid);
    pc()->getLineSelection().selectOnly(cord);
    ASSERT_TRUE(cord->isSelected());
    // The probe two pixels right of the middle lies outside a cord one or two pixels wide but
    // inside the halo, which reaches 3.5 units to each side at zoom 1.
    const juce::Image img = snapshot(&area);
    // The translucent halo, 7 units wide, shows beside the cord.
    EXPECT_GT(img.getPixelAt(mid.x - area.getX() + 2, mid.y - area.getY()).getAlpha(), 0);
    EXPECT_EQ(inkAcross(img, area, mid), plain) << "the halo is faint; the cord itself keeps its width";
}

// ---- Hit tests. ----

TEST_F(CordTest, TheHitSquareScalesWithTheZoom) {
    struct Case {
        double zoom;
        int side;
    };
    // The expected sides fit three pixels per unit of zoom, cut to a whole number and never below
    // 1: 1.5 gives 4.5, so 4, while 0.2 gives 0.6, which is raised to 1. The function is static,
    // so no view is opened.
    for (const Case &c : {Case{0.2, 1}, Case{0.5, 1}, Case{1.0, 3}, Case{1.5, 4}, Case{2.0, 6}, Case{4.0, 12}})
        EXPECT_EQ(PatchlineComponent::hitSquareSide(c.zoom), c.side) << c.zoom;
}

TEST_F(CordTest, PointsHitTheCordWithinHalfTheSquareAtZoomOneAndFour) {
    open();
    struct Case {
        double zoom;
        int dx; // pixels to the right of the cord
        bool hit;
    };
    // At zoom 1 the square is 3 wide and reaches one pixel to each side, so -1 hits and 3 misses.
    // At zoom 4 it is 12 wide, so 5 hits and 8 misses. Distances right at the edge are left out,
    // as rounding would decide them.
    const Case cases[] = {
        {1.0, 0, true}, {1.0, -1, true}, {1.0, 3, false}, {1.0, -3, false},
        {4.0, 0, true}, {4.0, 5, true},  {4.0, -5, true}, {4.0, 8, false}, {4.0, -8, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(pc()->ZoomTo(c.zoom));
        const juce::Point<int> mid = layerPoint((sx + ex) / 2, (sy + ey) / 2);
        int seg = 99;
        // hitTest takes points relative to the cord, so the cord's position in its parent layer is
        // subtracted. The segment starts at 99, a value no real segment here has, to show whether
        // the call wrote it.
        const bool hit = cord->hitTest(mid.x - cord->getX() + c.dx, mid.y - cord->getY(), &seg);
        EXPECT_EQ(hit, c.hit) << "zoom " << c.zoom << " dx " << c.dx;
        if (c.hit) {
            EXPECT_EQ(seg, 0) << "a cord without midpoints has one segment";
        }
    }
}

TEST_F(CordTest, RectanglesContainingTheCordSelectItWithoutAskingIt) {
    open();
    // The bounds are in the parent layer's pixels, the same space as layerPoint, so rectangles
    // built from either can be passed to intersects.
    const juce::Rectangle<int> b = cord->getBounds();
    const juce::Point<int> mid = layerPoint((sx + ex) / 2, (sy + ey) / 2);
    int seg = 99;
    EXPECT_TRUE(cord->intersects(b.expanded(5), &seg));
    EXPECT_EQ(seg, 99) << "containment answers without a segment";
    EXPECT_FALSE(cord->intersects(b.translated(b.getWidth() + 20, 0), &seg)) << "misses the bounds";
    EXPECT_TRUE(cord->intersects(juce::Rectangle<int>(mid.x - 10, mid.y - 2, 20, 4), &seg)) << "crosses the cord";
    EXPECT_EQ(seg, 0);
    // The next rectangle starts on the last column of the bounds and so overlaps them by one
    // pixel. The bounds alone can't reject it; the test of the line itself has to.
    seg = 99;
    // Inside the bounds' height but beside the line: the cord says no.
    EXPECT_FALSE(cord->intersects(juce::Rectangle<int>(b.getRight() - 1, mid.y - 2, 10, 4), &seg));
}

// ---- The pulse. ----

TEST_F(CordTest, ThePulseStepsThroughSixPhasesAndStopsAtPhaseZero) {
    open();
    // This sets the line's state; updatePulsation then makes the component's timer agree with it,
    // both here and when the pulse is switched off below.
    jpatchline_pulsate(line, 1);
    cord->updatePulsation();
    EXPECT_TRUE(cord->isTimerRunning());
    EXPECT_EQ(cord->getTimerInterval(), 250);
    juce::Rectangle<int> area;
    const juce::Point<int> mid = layerPoint((sx + ex) / 2, (sy + ey) / 2);
    std::vector<t_atom_long> phases;
    std::vector<int> ink;
    // The callback is called by hand, so the phases don't depend on real time. Each phase is
    // recorded before its callback: entry n is the state after n callbacks, and entry 6 shows the
    // wrap from 5 to 0.
    for (int tick = 0; tick < 7; tick++) {
        phases.push_back(jpatchline_get_pulsephase(line));
        ink.push_back(inkAcross(snapshot(&area), area, mid));
        cord->timerCallback();
    }
    EXPECT_EQ(phases, (std::vector<t_atom_long>{0, 1, 2, 3, 4, 5, 0}));
    // The painting follows the phase: widest at phase 3, thinnest at 0 and 5.
    EXPECT_GT(ink[3], ink[0]);
    EXPECT_GT(ink[3], ink[1]);
    // Equality is allowed because two neighbouring widths can cover the same number of whole
    // pixels.
    EXPECT_LE(ink[5], ink[4]);
    EXPECT_EQ(ink[6], ink[0]);
    // The loop made seven callbacks, which leaves phase 1 after the wrap; two more give phase 3.
    // The pulse is thus stopped mid-cycle, and the reset to 0 can't be mistaken for a natural
    // wrap.
    cord->timerCallback();
    cord->timerCallback();
    ASSERT_EQ(jpatchline_get_pulsephase(line), 3);
    jpatchline_pulsate(line, 0);
    cord->updatePulsation();
    EXPECT_FALSE(cord->isTimerRunning());
    EXPECT_EQ(jpatchline_get_pulsephase(line), 0);
}

// ---- The glow. ----

TEST_F(CordTest, TheGlowIsInstalledOnceAndRemovedByNoGlow) {
    open();
    EXPECT_EQ(cord->getComponentEffect(), nullptr);
    cord->glow();
    ASSERT_NE(cord->getGlowEffect(), nullptr);
    // JUCE doesn't take ownership of a component's effect, so the cord has to keep the glow alive
    // while it is installed.
    EXPECT_EQ(cord->getComponentEffect(), cord->getGlowEffect());
    juce::GlowEffect *first = cord->getGlowEffect();
    cord->glowMeter(0.5);
    EXPECT_EQ(cord->getGlowEffect(), first) << "made on first use only";
    cord->noGlow();
    EXPECT_EQ(cord->getComponentEffect(), nullptr);
    struct Case {
        double v;
        float hue;
    };
    // Within -1 to 1 the hue falls evenly from 0.25 to 0 with the size of the value, whatever its
    // sign: 0.5 gives 0.125. Values outside that range get 0.75, and so must NaN, for which every
    // ordered comparison is false.
    for (const Case &c : {Case{0.0, 0.25f}, Case{1.0, 0.0f}, Case{-1.0, 0.0f}, Case{0.5, 0.125f}, Case{1.5, 0.75f},
                          Case{-7.0, 0.75f}, Case{std::nan(""), 0.75f}})
        EXPECT_FLOAT_EQ(PatchlineComponent::meterHue(c.v), c.hue) << c.v;
}

// ---- The watchpoint badge. ----

TEST_F(CordTest, AWatchpointAddsABadgeInThePatchingToolsLayerAtTheCordsMiddle) {
    open();
    EXPECT_EQ(cord->getBadge(), nullptr);
    jpatchline_addwiretap(line, 3, 1);
    cord->addWiretapBadge();
    PatchlineBadgeComponent *badge = cord->getBadge();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->getParentComponent(), pc()->getPatchingToolsLayer());
    double x = 0, y = 0, w = 0, h = 0;
    badge->getBoundsCanvasRelative(x, y, w, h);
    double bx = 0, by = 0, bw = 0, bh = 0;
    cord->getBoundsCanvasRelative(bx, by, bw, bh);
    // The badge is 18 units square but is set 8 units up and left of the middle, so the cord's
    // middle falls on the badge's point (8, 8). A middle at (100, 110) puts the badge at (92,
    // 102).
    EXPECT_DOUBLE_EQ(x, bx + bw / 2 - 8);
    EXPECT_DOUBLE_EQ(y, by + bh / 2 - 8);
    EXPECT_DOUBLE_EQ(w, 18);
    EXPECT_DOUBLE_EQ(h, 18);

    struct Case {
        t_atom_long flags;
        bool trace;
        juce::Colour rim; // near the disc's top edge, away from the label
    };
    // Flag 1 gives the monitor colour, and flag 2 the break colour while tracing is on. Flags 3
    // with tracing off must look like 1 alone, so the break bit doesn't show then. No flags gives
    // the disabled colour.
    const Case cases[] = {
        {1, false, PatchlineBadgeComponent::monitorColour()},
        {3, false, PatchlineBadgeComponent::monitorColour()},
        {2, true, PatchlineBadgeComponent::breakColour()},
        {0, false, PatchlineBadgeComponent::disabledColour()},
    };
    for (const Case &c : cases) {
        wiretap_set_flags(jpatchline_get_wiretap(line), c.flags);
        msg_debug_settrace(c.trace ? 1 : 0);
        // The snapshot paints the badge at once, so it shows the flags and trace state just set
        // without waiting for a repaint.
        const juce::Image img = badge->createComponentSnapshot(badge->getLocalBounds(), false, 1.0f);
        const juce::Colour p = img.getPixelAt(8, 2);
        EXPECT_NEAR(p.getRed(), c.rim.getRed(), 6) << "flags " << c.flags;
        EXPECT_NEAR(p.getGreen(), c.rim.getGreen(), 6) << "flags " << c.flags;
        EXPECT_NEAR(p.getBlue(), c.rim.getBlue(), 6) << "flags " << c.flags;
    }
    // Both states: the break disc sits inside the monitor disc.
    wiretap_set_flags(jpatchline_get_wiretap(line), 3);
    msg_debug_settrace(1);
    const juce::Image img = badge->createComponentSnapshot(badge->getLocalBounds(), false, 1.0f);
    // With both states on, this point lies further in than the rim pixel probed above, where the
    // smaller disc covers the monitor colour.
    const juce::Colour inner = img.getPixelAt(5, 5);
    EXPECT_NEAR(inner.getRed(), PatchlineBadgeComponent::breakColour().getRed(), 6);
    EXPECT_NEAR(inner.getGreen(), PatchlineBadgeComponent::breakColour().getGreen(), 6);

    // The badge follows its cord when the cord changes.
    const juce::Rectangle<int> before = badge->getBounds();
    double r[4] = {240, 160, 60, 22};
    object_attr_setdouble_array(jpatcher_getboxfromid(patcher, gensym("obj-2")), gensym("patching_rect"), 4, r);
    cord->notify_linechanged();
    // The lower box moved from x 40 to 240, which takes the cord's middle about 100 units right.
    // Asking for more than 50 pixels at zoom 1 leaves slack for how the bounds are rounded.
    EXPECT_GT(badge->getX(), before.getX() + 50);
    cord->removeWiretapBadge();
    EXPECT_EQ(cord->getBadge(), nullptr);
    EXPECT_EQ(pc()->getPatchingToolsLayer()->getNumChildComponents(), 0);
}

TEST_F(CordTest, ACordMadeWithAWatchpointHasItsBadgeFromTheStart) {
    open();
    jpatchline_addwiretap(line, 1, 1);
    // The free and new notices make the view build the component again for a line that already has
    // its watchpoint. The test looks the new component up rather than use the fixture's cord.
    pc()->linenotify_free(line);
    pc()->linenotify_newobject(line);
    PatchlineComponent *again = pc()->PatchlineComponentFromPatchline(line);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->getBadge(), nullptr);
}

TEST_F(CordTest, TheBadgeGoesOnTheFirstLongSegmentAfterShortOnes) {
    open();
    // Three midpoints: short steps from the start, then a long run right
    // (the cord left as set: no straightening).
    jpatchline_set_straightthresh(line, 0);
    jpatchline_set_straightstart(line, 0);
    jpatchline_set_straightend(line, 0);
    t_atom av[6];
    // The steps are (4, 10), (6, 6) and (60, 0), and the cord then runs back to the second box.
    // Only the third and the last segment are long, so the test tells the first long one from any
    // later one.
    const double pts[6] = {sx + 4, sy + 10, sx + 10, sy + 16, sx + 70, sy + 16};
    for (int i = 0; i < 6; i++) atom_setfloat(av + i, pts[i]);
    ASSERT_EQ(object_attr_setvalueof(line, gensym("midpoints"), 6, av), 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(jpatchline_dosetmidpoint(line, i, pts[2 * i], pts[2 * i + 1]), 0);
    double mids[6] = {0};
    // The midpoints are read back, and the expected place is worked out from the stored values
    // rather than from those sent in.
    ASSERT_EQ(object_attr_getdouble_array(line, gensym("midpoints"), 6, mids), 6);
    double s[2];
    ASSERT_EQ(object_attr_getdouble_array(line, gensym("startpoint"), 2, s), 2);
    // These checks confirm the premise: 18 is the badge's side, and a segment shorter than that in
    // both directions has no room for it.
    ASSERT_LT(mids[0] - s[0], 18.0);
    ASSERT_LT(mids[1] - s[1], 18.0);
    ASSERT_LT(mids[3] - mids[1], 18.0);
    ASSERT_GE(mids[4] - mids[2], 18.0);
    cord->addWiretapBadge();
    double x = 0, y = 0, w = 0, h = 0;
    cord->getBadge()->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(x + 8, (mids[2] + mids[4]) / 2) << "the segment from the second midpoint to the third";
    EXPECT_DOUBLE_EQ(y + 8, (mids[3] + mids[5]) / 2);
}

TEST_F(CordTest, AHiddenCordsBadgeIsNotDrawnInALockedView) {
    open();
    jpatchline_addwiretap(line, 2, 1);
    cord->addWiretapBadge();
    PatchlineBadgeComponent *badge = cord->getBadge();
    ASSERT_NE(badge, nullptr);
    jpatchline_set_hidden(line, 1);
    auto alphaAt = [&] {
        // Each call paints afresh, so it sees the current lock state. Only alpha is read, which
        // makes the check independent of the colour the flags give.
        return badge->createComponentSnapshot(badge->getLocalBounds(), false, 1.0f).getPixelAt(8, 2).getAlpha();
    };
    EXPECT_GT(alphaAt(), 200) << "unlocked: drawn";
    // The hidden flag stays set throughout, so locking is the only change between the three
    // probes.
    patcherview_setlocked(view, 1);
    EXPECT_EQ(alphaAt(), 0) << "locked and hidden";
    patcherview_setlocked(view, 0);
    EXPECT_GT(alphaAt(), 200) << "drawn again when unlocked";
}

} // namespace
