// The patcher viewport on a real window (run under xvfb-run): animated
// scrolls stepped by a clock the test owns (each step divides what is left
// by the whole ticks left and the last lands on the target), redirected and
// cancelled animations, the constraint that keeps the view inside the
// content, the automatic scroll of a drag beyond the edges (input delivered
// to the window's peer, the drag auto-repeat going on while the mouse
// stands still), scrolling a canvas rectangle into view by the least
// distance, the visible centre, the notification of a scroll and the
// scroll bars' colour.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_views.h"

#include <cstdint>
#include <vector>

using namespace zam_editor;

namespace {

// The animation's clock, moved by the tests.
uint32_t g_now = 1000;
uint32_t test_clock() { return g_now; }

// How many times the view said its visible canvas changed.
int g_visibleNotes = 0;
void *note_visible(t_object *) {
    g_visibleNotes++;
    return nullptr;
}
void listen_for_visible_notes() {
    static bool done =
        (class_addmethod(view_class(), as_method(&note_visible), "visiblecanvasrectnotify", A_CANT, 0), true);
    (void)done;
}

// A box near the origin and one far out, so that the canvas is much larger
// than the window.
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-far\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 2400.0, 1800.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ ] } }";

class ViewportWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        listen_for_visible_notes();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        vp = pc->getViewport();
        ASSERT_NE(vp, nullptr);
        vp->setClock(&test_clock);
        vp->setViewPosition(0, 0, 0);
        ASSERT_GT(content()->getWidth(), vp->getMaximumVisibleWidth() + 1000);
        ASSERT_GT(content()->getHeight(), vp->getMaximumVisibleHeight() + 1000);
    }
    void TearDown() override {
        if (vp) vp->setClock(nullptr);
        close();
    }
    juce::Component *content() { return pc->getPatcherContentComponent(); }
    juce::Point<int> shown() { return vp->getViewPosition(); }

    // A mouse event at a point of the viewport (its own pixels), delivered
    // to the window's peer; with the button down or not.
    void sendAt(juce::Point<int> inViewport, bool down) {
        const auto p = top->getLocalPoint(vp, inViewport).toFloat();
        const juce::ModifierKeys mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 20;
    }
    void press(juce::Point<int> at) {
        clock += 1000;
        sendAt(at, false);
        sendAt(at, true);
    }

    PatcherViewport *vp = nullptr;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// ---- Animated scrolls. ----

TEST_F(ViewportWindow, AnAnimatedScrollDividesWhatIsLeftByTheWholeTicksLeftAndEndsOnTheTarget) {
    g_now = 5000;
    vp->setViewPosition(300, 200, 200);
    ASSERT_TRUE(vp->isAnimating());
    EXPECT_EQ(shown(), juce::Point<int>(0, 0)) << "nothing moves before the first tick";
    EXPECT_EQ(vp->getTargetViewPosition(), juce::Point<int>(300, 200)) << "readers get the target";
    // Ticks 33 ms apart: 167 ms left is 5 whole ticks, then 4, 3, 2, 1; at
    // 2 ms left no whole tick is left and the view jumps to the target.
    struct Step {
        uint32_t at;
        juce::Point<int> expect;
        bool running;
    };
    const Step steps[] = {{5033, {60, 40}, true},   {5066, {120, 80}, true},  {5099, {180, 120}, true},
                          {5132, {240, 160}, true}, {5165, {300, 200}, true}, {5198, {300, 200}, false}};
    for (const Step &s : steps) {
        g_now = s.at;
        vp->timerCallback();
        EXPECT_EQ(shown(), s.expect) << "at " << s.at;
        EXPECT_EQ(vp->isAnimating(), s.running) << "at " << s.at;
    }
    // Uneven distances round each step; a late tick jumps straight home.
    g_now = 9000;
    vp->setViewPosition(301, 0, 100);
    g_now = 9033; // 67 ms left: 2 ticks; half of 1 pixel rounds to 1
    vp->timerCallback();
    EXPECT_EQ(shown(), juce::Point<int>(301, 100));
    g_now = 9500;
    vp->timerCallback();
    EXPECT_EQ(shown(), juce::Point<int>(301, 0));
    EXPECT_FALSE(vp->isAnimating());
}

TEST_F(ViewportWindow, MovingTheTargetRedirectsAnAnimationAndAnImmediateScrollCancelsIt) {
    g_now = 100;
    vp->setViewPosition(400, 0, 200);
    g_now = 133;
    vp->timerCallback();
    ASSERT_EQ(shown(), juce::Point<int>(80, 0));
    vp->setViewPosition(80, 300); // only the target changes
    EXPECT_TRUE(vp->isAnimating());
    EXPECT_EQ(shown(), juce::Point<int>(80, 0));
    EXPECT_EQ(vp->getTargetViewPosition(), juce::Point<int>(80, 300));
    for (g_now = 166; vp->isAnimating(); g_now += 33) vp->timerCallback();
    EXPECT_EQ(shown(), juce::Point<int>(80, 300));

    g_now = 1000;
    vp->setViewPosition(700, 700, 200);
    vp->setViewPosition(50, 60, 0);
    EXPECT_FALSE(vp->isAnimating());
    EXPECT_EQ(shown(), juce::Point<int>(50, 60));
    g_now = 1033;
    vp->timerCallback(); // a stray tick after the cancel stays put
    EXPECT_EQ(shown(), juce::Point<int>(50, 60));
}

TEST_F(ViewportWindow, TheConstraintHoldsTheTargetInsideTheContentUnlessItIsOff) {
    const int maxX = content()->getWidth() - vp->getMaximumVisibleWidth();
    const int maxY = content()->getHeight() - vp->getMaximumVisibleHeight();
    g_now = 0;
    vp->setViewPosition(100000, -500, 200);
    vp->constrainVisibleArea();
    EXPECT_EQ(vp->getTargetViewPosition(), juce::Point<int>(maxX, 0));
    vp->setViewPosition(-20, 100000, 200);
    vp->setConstrainViewPosition(false);
    vp->constrainVisibleArea();
    EXPECT_EQ(vp->getTargetViewPosition(), juce::Point<int>(-20, 100000)) << "left as set";
    vp->setConstrainViewPosition(true);
    vp->constrainVisibleArea();
    EXPECT_EQ(vp->getTargetViewPosition(), juce::Point<int>(0, maxY));
    // Scrolling to a canvas point is constrained the same way.
    const t_pt far{1.0e6, 1.0e6};
    pc->scrollViewportTo(&far, false);
    EXPECT_EQ(shown(), juce::Point<int>(maxX, maxY));
    pc->scrollViewportTo(nullptr, false); // nothing
    EXPECT_EQ(shown(), juce::Point<int>(maxX, maxY));
}

TEST_F(ViewportWindow, ScrollingToACanvasPointAnimatesOverThePreferenceTime) {
    int cx = 0, cy = 0;
    pc->canvasToComponentPosition(content(), 500, 400, &cx, &cy);
    g_now = 0;
    const t_pt p{500, 400};
    pc->scrollViewportTo(&p, true);
    ASSERT_TRUE(vp->isAnimating());
    EXPECT_EQ(vp->getTargetViewPosition(), juce::Point<int>(cx, cy));
    g_now = static_cast<uint32_t>(PatcherComponent::getScrollAnimationTime());
    vp->timerCallback();
    EXPECT_EQ(shown(), juce::Point<int>(cx, cy));
    EXPECT_FALSE(vp->isAnimating());
}

// ---- Showing a rectangle and the visible centre. ----

TEST_F(ViewportWindow, ShowingARectangleScrollsTheLeastDistance) {
    vp->setViewPosition(400, 300, 0);
    double vx = 0, vy = 0;
    pc->componentPositionToCanvas(content(), 400, 300, &vx, &vy);
    const double vw = vp->getViewWidth(), vh = vp->getViewHeight();
    struct Case {
        const char *what;
        t_rect r;
        double x, y; // the canvas point at the view's top left afterwards
    };
    const Case cases[] = {
        {"already in view", {vx + 10, vy + 10, 50, 20}, vx, vy},
        {"right and below", {vx + vw + 100, vy + vh + 50, 40, 30}, vx + 140, vy + 80},
        {"left and above", {vx - 70, vy - 30, 20, 10}, vx - 70, vy - 30},
        {"wider than the view, left part out", {vx - 50, vy + 10, vw + 300, 10}, vx - 50, vy},
    };
    for (const Case &c : cases) {
        pc->componentPositionToCanvas(content(), 400, 300, &vx, &vy);
        vp->setViewPosition(400, 300, 0);
        pc->scrollViewportToShow(c.r, false);
        double nx = 0, ny = 0;
        pc->componentPositionToCanvas(content(), shown().x, shown().y, &nx, &ny);
        EXPECT_DOUBLE_EQ(nx, c.x) << c.what;
        EXPECT_DOUBLE_EQ(ny, c.y) << c.what;
    }
    // Animated, the view travels there over the preference's time.
    vp->setViewPosition(0, 0, 0);
    g_now = 0;
    t_rect far{0, 0, 0, 0};
    jbox_get_patching_rect(box("obj-far"), &far);
    pc->scrollViewportToShow(far, true);
    EXPECT_TRUE(vp->isAnimating());
    EXPECT_EQ(shown(), juce::Point<int>(0, 0));
    g_now = 100000;
    vp->timerCallback();
    t_rect visible{0, 0, 0, 0};
    object_method(v, gensym("getvisiblecanvasrect"), &visible);
    EXPECT_DOUBLE_EQ(visible.x + visible.width, far.x + far.width);
    EXPECT_DOUBLE_EQ(visible.y + visible.height, far.y + far.height);
}

// Boxes moved out of sight are followed by an animated scroll at the end
// of the move; a move that stays in sight scrolls nothing.
TEST_F(ViewportWindow, BoxesMovedOutOfViewAreScrolledIntoViewWhenTheMoveEnds) {
    t_object *b = box("obj-1");
    g_now = 0;
    pc->beginMoveBoxes(1, &b, "Move");
    pc->moveBoxes(40, 20);
    pc->endMoveBoxes();
    EXPECT_FALSE(vp->isAnimating());
    EXPECT_EQ(shown(), juce::Point<int>(0, 0));
    pc->beginMoveBoxes(1, &b, "Move");
    pc->moveBoxes(1500, 900);
    pc->endMoveBoxes();
    ASSERT_TRUE(vp->isAnimating()) << "the scroll animates";
    EXPECT_EQ(shown(), juce::Point<int>(0, 0));
    g_now = 100000;
    vp->timerCallback();
    t_rect r{0, 0, 0, 0}, visible{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    object_method(v, gensym("getvisiblecanvasrect"), &visible);
    EXPECT_DOUBLE_EQ(visible.x + visible.width, r.x + r.width) << "its right edge at the view's";
    EXPECT_DOUBLE_EQ(visible.y + visible.height, r.y + r.height);
}

TEST_F(ViewportWindow, TheVisibleCentreIsTheCanvasPointInTheMiddleOfTheView) {
    vp->setViewPosition(250, 120, 0);
    double x = 0, y = 0;
    pc->getVisibleCenterPoint(&x, &y);
    double ex = 0, ey = 0;
    pc->componentPositionToCanvas(content(), 250 + vp->getViewWidth() / 2, 120 + vp->getViewHeight() / 2, &ex, &ey);
    EXPECT_DOUBLE_EQ(x, ex);
    EXPECT_DOUBLE_EQ(y, ey);
}

// ---- Automatic scrolling while dragging. ----

TEST_F(ViewportWindow, ADragBeyondTheEdgesScrollsByAFifthOfTheDistanceAtMost100) {
    vp->setViewPosition(600, 500, 0);
    const int vw = vp->getMaximumVisibleWidth(), vh = vp->getMaximumVisibleHeight();
    press({vw / 2, vh / 2}); // on the empty canvas: a rubber band
    ASSERT_TRUE(vp->getDragAutoScroll());
    struct Step {
        const char *what;
        juce::Point<int> at;
        juce::Point<int> by;
    };
    const Step steps[] = {
        {"30 right", {vw + 30, vh / 2}, {6, 0}},
        {"1000 right", {vw + 1000, vh / 2}, {100, 0}},
        {"1000 left", {-1000, vh / 2}, {-200, 0}},
        {"9 below", {vw / 2, vh + 9}, {0, 1}},
        {"4 above, 4 left", {-4, -4}, {0, 0}},
        {"on the left edge", {0, vh / 2}, {0, 0}},
        {"inside", {vw / 2, vh / 2}, {0, 0}},
    };
    for (const Step &s : steps) {
        const auto before = shown();
        const int starts = vp->getAutoRepeatStarts();
        sendAt(s.at, true);
        EXPECT_EQ(shown() - before, s.by) << s.what;
        // Every point on or beyond an edge starts the auto-repeat.
        EXPECT_EQ(vp->getAutoRepeatStarts() - starts, s.at.x > 0 && s.at.x < vw && s.at.y > 0 && s.at.y < vh ? 0 : 1)
            << s.what;
    }
    // Far left from near the origin never goes below 0.
    vp->setViewPosition(150, 500, 0);
    sendAt({-1000, vh / 2}, true);
    EXPECT_EQ(shown().x, 0);
    sendAt({-1000, vh / 2}, true);
    EXPECT_EQ(shown().x, 0);
    sendAt({vw / 2, vh / 2}, false);
    EXPECT_FALSE(vp->getDragAutoScroll()) << "the release ends it";
}

// The display's own input (the drag auto-repeat reads the real pointer and
// buttons): a box pressed and dragged beyond the right edge, then held.
TEST_F(ViewportWindow, TheAutoRepeatGoesOnWhileTheMouseStandsStillAndStopsOnRelease) {
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST on this display";
    vp->setViewPosition(0, 0, 0);
    const int vw = vp->getMaximumVisibleWidth(), vh = vp->getMaximumVisibleHeight();
    BoxComponent *bc = comp("obj-1");
    ASSERT_NE(bc, nullptr);
    xt.move_to(bc->localPointToGlobal(bc->getLocalBounds().getCentre()));
    wintest::settle(4);
    xt.press();
    ASSERT_TRUE(wintest::pump_until([&] { return vp->getDragAutoScroll(); })) << "the press on the box";
    xt.move_to(vp->localPointToGlobal(juce::Point<int>(vw + 30, vh / 2)));
    // No more input: the repeated drags keep scrolling, 6 pixels each.
    EXPECT_TRUE(wintest::pump_until([&] { return shown().x >= 24; }));
    EXPECT_EQ(shown().x % 6, 0);
    EXPECT_EQ(shown().y, 0);
    EXPECT_GE(vp->getAutoRepeatStarts(), 4);
    xt.release();
    EXPECT_TRUE(wintest::pump_until([&] { return !vp->getDragAutoScroll(); }));
    const auto released = shown();
    wintest::settle(30);
    EXPECT_EQ(shown(), released) << "nothing scrolls once the button is up";
    // The box went along: it was moved by the drag, in one undo step.
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(box("obj-1"), &r);
    EXPECT_GT(r.x, 30 + vw / 2);
}

TEST_F(ViewportWindow, ALockedViewDoesNotScrollByItselfWhileDragging) {
    patcherview_setlocked(v, 1);
    wintest::settle(2);
    vp->setViewPosition(300, 300, 0);
    const int vw = vp->getMaximumVisibleWidth(), vh = vp->getMaximumVisibleHeight();
    press({vw / 2, vh / 2});
    EXPECT_FALSE(vp->getDragAutoScroll());
    sendAt({vw + 300, vh + 300}, true);
    EXPECT_EQ(shown(), juce::Point<int>(300, 300));
    sendAt({vw + 300, vh + 300}, false);
}

// ---- What the viewport tells and paints. ----

TEST_F(ViewportWindow, AScrollTellsTheViewAndTheScrollBarsTakeTheBackgroundOfTheLockState) {
    g_visibleNotes = 0;
    vp->setViewPosition(40, 30, 0);
    EXPECT_GE(g_visibleNotes, 1);
    const int notes = g_visibleNotes;
    vp->setViewPosition(40, 30, 0);
    EXPECT_EQ(g_visibleNotes, notes) << "no change, no news";

    t_atom bg[4], locked[4];
    const float e[4] = {0.2f, 0.6f, 0.3f, 1.0f}, l[4] = {0.7f, 0.1f, 0.5f, 1.0f};
    for (int i = 0; i < 4; i++) {
        atom_setfloat(bg + i, e[i]);
        atom_setfloat(locked + i, l[i]);
    }
    object_attr_setvalueof(p, gensym("editing_bgcolor"), 4, bg);
    object_attr_setvalueof(p, gensym("bgcolor"), 4, locked);
    const juce::Image img = wintest::snapshot(*vp, "viewport_unlocked");
    const juce::Colour editing = juce::Colour::fromFloatRGBA(e[0], e[1], e[2], 1.0f);
    EXPECT_EQ(vp->getHorizontalScrollBar().findColour(juce::ScrollBar::backgroundColourId), editing);
    EXPECT_EQ(vp->getVerticalScrollBar().findColour(juce::ScrollBar::backgroundColourId), editing);
    // Both bars take room: the corner between them is the background.
    ASSERT_GT(vp->getWidth(), vp->getMaximumVisibleWidth());
    ASSERT_GT(vp->getHeight(), vp->getMaximumVisibleHeight());
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(vp->getWidth() - 2, vp->getHeight() - 2), editing), 2);
    patcherview_setlocked(v, 1);
    wintest::settle(2);
    wintest::snapshot(*vp, "viewport_locked");
    EXPECT_EQ(vp->getVerticalScrollBar().findColour(juce::ScrollBar::backgroundColourId),
              juce::Colour::fromFloatRGBA(l[0], l[1], l[2], 1.0f));
}

} // namespace
