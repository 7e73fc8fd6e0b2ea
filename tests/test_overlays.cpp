// The patcher editor's overlays on a real window (run under xvfb-run): the
// green tinge over boxes, held for a second and faded, or kept until told;
// the pulsing palette target; the disable screen that takes every click;
// and the application's tooltip window, which shows a tip after the delay
// and, while tracking, stays up as the mouse moves and clicks.  The timers
// are stepped by the tests.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/overlays/overlays.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_tooltipwindow.h"
#include "zam/zam_jboxgeometry.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// Two boxes, one below the other, joined by a cord; one box far out.
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 560.0, 420.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 40.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 40.0, 220.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-far\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 1500.0, 1300.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } } ] } }";

class OverlaysWindow : public ::testing::Test, public wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
    }
    void TearDown() override {
        patcherview_tooltipwindow_shutdown();
        close();
    }
    // A press and release at a point of the window (its own pixels).
    void click_at(juce::Point<int> at) {
        for (bool down : {true, false}) {
            const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                                   juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, clock);
            clock += 40;
        }
        // Past the double-click time before the next click.
        clock += 1000;
        wintest::settle(3);
    }
    void move_to(juce::Point<int> at) {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 40;
    }
    // The centre of a component in the window's pixels.
    juce::Point<int> centre_of(juce::Component *c) { return top->getLocalArea(c, c->getLocalBounds()).getCentre(); }
    // A canvas point in the window's pixels.
    juce::Point<int> canvas_point(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy));
    }
    // What the window shows of a component's area, in the window's pixels.
    juce::Image window_image(const std::string &name) { return wintest::snapshot(*top, name); }
    juce::Rectangle<int> area_of(juce::Component *c) { return top->getLocalArea(c, c->getLocalBounds()); }
    std::vector<t_atom> box_atoms(std::initializer_list<const char *> ids) {
        std::vector<t_atom> out;
        for (const char *id : ids) {
            t_atom a;
            atom_setobj(&a, box(id));
            out.push_back(a);
        }
        return out;
    }
    TingeComponent *tinge(std::initializer_list<const char *> ids, bool scroll, bool keep) {
        auto atoms = box_atoms(ids);
        auto fn = reinterpret_cast<void *(*)(t_object *, t_ptr_int, t_atom *, t_ptr_int, t_ptr_int, t_ptr_int)>(
            zgetfn(v, S_("tinge")));
        if (!fn) return nullptr;
        fn(v, static_cast<t_ptr_int>(atoms.size()), atoms.data(), scroll, 0, keep);
        auto all = pc->getTinges();
        return all.empty() ? nullptr : all.back();
    }
    void showtarget(t_atom_long flag, double px, double py) {
        t_atom a[3];
        atom_setlong(a, flag);
        atom_setfloat(a + 1, px);
        atom_setfloat(a + 2, py);
        object_method_typed(v, S_("showtarget"), 3, a, nullptr);
    }
    std::vector<PaletteTargetComponent *> targets() {
        std::vector<PaletteTargetComponent *> out;
        auto *layer = pc->getToolsLayer();
        for (int i = 0; i < layer->getNumChildComponents(); i++)
            if (auto *t = dynamic_cast<PaletteTargetComponent *>(layer->getChildComponent(i))) out.push_back(t);
        return out;
    }
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// ---- Tinge. ----

// An unpinned tinge holds its alpha for its first second, then fades in
// steps of 0.05 and deletes itself; over the box the window shows green.
TEST_F(OverlaysWindow, ATingeHoldsThenFadesAndGoes) {
    TingeComponent *t = tinge({"obj-1"}, false, false);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(pc->getTinges().size(), 1u);
    EXPECT_EQ(tinge_component(t)->getParentComponent(), pc->getToolsLayer());
    bool self = true, children = true;
    tinge_component(t)->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self) << "it takes no clicks";
    EXPECT_DOUBLE_EQ(tinge_alpha(t), 0.5);
    EXPECT_FALSE(tinge_fading(t));
    EXPECT_TRUE(tinge_waiting(t)) << "its one-second hold runs";

    // Four units wider than the box on each side.
    juce::Component *tc = tinge_component(t);
    const auto boxArea = area_of(comp("obj-1"));
    const auto tingeArea = area_of(tc);
    t_rect r{};
    jbox_get_patching_rect(box("obj-1"), &r);
    const auto boxCanvas = canvas_point(r.x, r.y), boxEnd = canvas_point(r.x + r.width, r.y + r.height);
    EXPECT_NEAR(tingeArea.getX(), boxCanvas.x - 4, 1);
    EXPECT_NEAR(tingeArea.getY(), boxCanvas.y - 4, 1);
    EXPECT_NEAR(tingeArea.getRight(), boxEnd.x + 4, 1);
    EXPECT_NEAR(tingeArea.getBottom(), boxEnd.y + 4, 1);
    EXPECT_TRUE(tingeArea.contains(boxArea.reduced(4)));

    // Green over the white margin just outside the box.
    wintest::settle(3);
    const juce::Image shown = window_image("overlays_tinge");
    const juce::Colour margin = shown.getPixelAt(tingeArea.getX() + 6, tingeArea.getY() + tingeArea.getHeight() / 2);
    EXPECT_GT(margin.getGreen(), margin.getBlue() + 40) << margin.toString();

    // The hold ends on the first tick; each tick then takes 0.05 off.
    tinge_tick(t);
    EXPECT_TRUE(tinge_fading(t));
    EXPECT_NEAR(tinge_alpha(t), 0.45, 1e-9);
    tinge_tick(t);
    EXPECT_NEAR(tinge_alpha(t), 0.40, 1e-9);
    int ticks = 2;
    while (!pc->getTinges().empty() && ticks < 40) {
        tinge_tick(pc->getTinges()[0]);
        ticks++;
    }
    EXPECT_TRUE(pc->getTinges().empty()) << "it deletes itself once faded";
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 11) << "about a second of 100 ms ticks";
}

// A kept tinge waits without a timer until faded; fading nothing, or a
// tinge that is gone, does nothing.
TEST_F(OverlaysWindow, AKeptTingeWaitsForItsFade) {
    TingeComponent *t = tinge({"obj-1", "obj-2"}, false, true);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(tinge_waiting(t)) << "no hold timer while kept";
    EXPECT_FALSE(tinge_fading(t));
    // It spans both boxes.
    const auto span = area_of(tinge_component(t));
    EXPECT_TRUE(span.contains(area_of(comp("obj-1")).reduced(4)));
    EXPECT_TRUE(span.contains(area_of(comp("obj-2")).reduced(4)));

    pc->fadeTinge(nullptr);
    EXPECT_FALSE(tinge_fading(t));
    auto fade = reinterpret_cast<void *(*)(t_object *, void *)>(zgetfn(v, S_("fadetinge")));
    ASSERT_NE(fade, nullptr);
    fade(v, t);
    EXPECT_TRUE(tinge_fading(t));
    EXPECT_TRUE(tinge_waiting(t));
    EXPECT_DOUBLE_EQ(tinge_alpha(t), 0.5) << "the fade starts at the next tick";
    while (!pc->getTinges().empty()) tinge_tick(pc->getTinges()[0]);
    fade(v, t); // gone: nothing happens
    EXPECT_TRUE(pc->getTinges().empty());
}

// A tinge asked to scroll scrolls only while both scroll bars show.
TEST_F(OverlaysWindow, ATingeScrollsOnlyWithBothScrollBars) {
    auto *vp = pc->getViewport();
    ASSERT_TRUE(vp->getHorizontalScrollBar().isVisible() && vp->getVerticalScrollBar().isVisible())
        << "the far box gives the view both scroll bars";
    const auto before = vp->getViewPosition();
    tinge({"obj-far"}, false, false);
    EXPECT_EQ(vp->getViewPosition(), before) << "not asked to scroll";
    tinge({"obj-far"}, true, false);
    wintest::settle(3);
    EXPECT_NE(vp->getViewPosition(), before);
    const auto farArea = pc->getPatcherContentComponent()->getLocalArea(comp("obj-far"),
                                                                        comp("obj-far")->getLocalBounds());
    EXPECT_TRUE(vp->getViewArea().intersects(farArea)) << "the far box is in view";

    // With the horizontal bar turned off, no scrolling.
    vp->setViewPosition(before);
    object_attr_setlong(v, S_("enablehscroll"), 0);
    wintest::settle(5);
    ASSERT_FALSE(vp->getHorizontalScrollBar().isVisible());
    const auto now = vp->getViewPosition();
    tinge({"obj-far"}, true, false);
    wintest::settle(3);
    EXPECT_EQ(vp->getViewPosition(), now);
}

// ---- Palette target. ----

// Shown twice, one target remains, at the last point, 20 units square;
// flag 0 hides it.
TEST_F(OverlaysWindow, OneTargetAtATime) {
    showtarget(1, 200, 120);
    showtarget(1, 260, 140);
    auto ts = targets();
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_EQ(pc->getPaletteTarget(), ts[0]);
    EXPECT_EQ(ts[0]->getMarkerX(), 260);
    EXPECT_EQ(ts[0]->getMarkerY(), 140);
    const auto a = area_of(ts[0]);
    EXPECT_EQ(a.getTopLeft(), canvas_point(260, 140));
    EXPECT_EQ(a.getWidth(), 20);
    EXPECT_EQ(a.getHeight(), 20);
    bool self = true, children = true;
    ts[0]->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self) << "it takes no clicks";

    showtarget(0, 0, 0);
    EXPECT_TRUE(targets().empty());
    EXPECT_EQ(pc->getPaletteTarget(), nullptr);
    showtarget(0, 0, 0); // hiding none is harmless
    pc->hideTarget();

    // A target left shown goes with the editor (checked by the leak checks).
    showtarget(1, 10, 10);
}

// The target pulses between 0.2 and 0.8 in steps of 0.1, turning at the
// ends; it paints red.
TEST_F(OverlaysWindow, TheTargetPulses) {
    pc->showTarget(200, 120);
    PaletteTargetComponent *t = pc->getPaletteTarget();
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->getAlpha(), 0.2);
    const double want[] = {0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.3, 0.4};
    for (double w : want) {
        t->pulse();
        EXPECT_NEAR(t->getAlpha(), w, 1e-9);
    }
    while (t->getAlpha() < 0.75) t->pulse();
    wintest::settle(3);
    const juce::Image shown = window_image("overlays_target");
    const auto a = area_of(t);
    const juce::Colour ring = shown.getPixelAt(a.getX() + 3, a.getCentreY());
    const juce::Colour dot = shown.getPixelAt(a.getCentreX(), a.getCentreY());
    const juce::Colour between = shown.getPixelAt(a.getX() + 5, a.getCentreY());
    for (juce::Colour c : {ring, dot}) EXPECT_GT(c.getRed(), c.getGreen() + 80) << c.toString();
    EXPECT_LT(between.getRed(), between.getGreen() + 30) << "the ring is hollow: " << between.toString();
}

// Malformed "showtarget" messages are refused with a console error and
// leave the current target.
TEST_F(OverlaysWindow, AMalformedTargetMessageChangesNothing) {
    pc->showTarget(50, 60);
    PostCapture posts;
    t_atom one;
    atom_setlong(&one, 1);
    object_method_typed(v, S_("showtarget"), 1, &one, nullptr);
    showtarget(1, std::nan(""), 5);
    showtarget(1, 1e300, 5);
    ASSERT_NE(pc->getPaletteTarget(), nullptr);
    EXPECT_EQ(pc->getPaletteTarget()->getMarkerX(), 50);
    size_t errors = 0;
    for (const auto &e : posts.entries())
        if (e.level == 1 && e.text.find("showtarget") != std::string::npos) errors++;
    EXPECT_EQ(errors, 3u) << posts.dump();
}

// ---- Disable screen. ----

// With the screen shown, clicks on a box, a cord and the background reach
// nothing; once removed, the same clicks select and deselect again.
TEST_F(OverlaysWindow, TheDisableScreenTakesEveryClick) {
    PatchlineComponent *cord = nullptr;
    for (int i = 0; i < pc->getCordsLayer()->getNumChildComponents() && !cord; i++)
        cord = dynamic_cast<PatchlineComponent *>(pc->getCordsLayer()->getChildComponent(i));
    ASSERT_NE(cord, nullptr);
    const juce::Point<int> onBox = centre_of(comp("obj-1"));
    const juce::Point<int> onCord = canvas_point(0, 0) + (canvas_point(0, 140) - canvas_point(0, 0)) +
                                    juce::Point<int>(area_of(cord).getCentreX() - canvas_point(0, 0).x, 0);
    const juce::Point<int> onBackground = canvas_point(300, 300);

    struct Step {
        bool disabled;
        juce::Point<int> at;
        t_atom_long boxes, cords;
    };
    const Step steps[] = {
        {false, onBox, 1, 0},        {false, onBackground, 0, 0}, {true, onBox, 0, 0},
        {true, onCord, 0, 0},        {false, onCord, 0, 1},       {true, onBackground, 0, 1},
        {false, onBackground, 0, 0},
    };
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(n++);
        object_method_long(v, S_("disableui"), s.disabled ? 1 : 0, nullptr);
        EXPECT_EQ(pc->getDisableScreen() != nullptr, s.disabled);
        click_at(s.at);
        EXPECT_EQ(pc->boxselectcount(), s.boxes);
        EXPECT_EQ(pc->lineselectcount(), s.cords);
    }
}

// The screen covers the editor, follows its size, and paints a light
// veil over the boxes.
TEST_F(OverlaysWindow, TheDisableScreenCoversTheEditor) {
    pc->setPatcherDisabled(true);
    PatcherComponentDisableScreen *screen = pc->getDisableScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getParentComponent(), pc);
    EXPECT_EQ(screen->getBounds(), pc->getLocalBounds());
    EXPECT_TRUE(screen->isAlwaysOnTop());
    const auto old = pc->getBounds();
    pc->setSize(old.getWidth() - 50, old.getHeight() - 30);
    EXPECT_EQ(screen->getBounds(), pc->getLocalBounds());
    pc->setBounds(old);
    EXPECT_EQ(screen->getBounds(), pc->getLocalBounds());

    // The box's dark frame shows only faintly through the veil.
    wintest::settle(3);
    const auto boxArea = area_of(comp("obj-1"));
    const juce::Image veiled = window_image("overlays_disabled");
    pc->setPatcherDisabled(false);
    EXPECT_EQ(pc->getDisableScreen(), nullptr);
    wintest::settle(3);
    const juce::Image clear = window_image("overlays_enabled");
    int darkVeiled = 0, darkClear = 0;
    for (int y = boxArea.getY(); y < boxArea.getBottom(); y++)
        for (int xx = boxArea.getX(); xx < boxArea.getRight(); xx++) {
            if (veiled.getPixelAt(xx, y).getBrightness() < 0.4f) darkVeiled++;
            if (clear.getPixelAt(xx, y).getBrightness() < 0.4f) darkClear++;
        }
    EXPECT_GT(darkClear, 20);
    EXPECT_EQ(darkVeiled, 0);
    pc->setPatcherDisabled(true); // deleted with the editor
}

// ---- Tooltip window. ----

// A component with a tooltip, placed in the patcher window.
struct Tipped : juce::Component, juce::TooltipClient {
    juce::String tip;
    juce::String getTooltip() override { return tip; }
};

class TooltipWindowTest : public OverlaysWindow {
protected:
    void SetUp() override {
        OverlaysWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        patcherview_tooltipwindow_startup();
        tw = tracking_tooltip_window();
        ASSERT_NE(tw, nullptr);
        tw->setPollsMouse(false);
        tipped.tip = "a tip";
        tipped.setBounds(10, 10, 80, 40);
        top->addAndMakeVisible(tipped);
        wintest::settle(3);
    }
    void TearDown() override {
        if (top) top->removeChildComponent(&tipped);
        OverlaysWindow::TearDown();
    }
    juce::Point<int> screen_of(juce::Point<int> local) { return top->localPointToGlobal(local); }
    TrackingTooltipWindow *tw = nullptr;
    Tipped tipped;
};

// The window is made once and its functions answer 0 once it is gone.
TEST_F(TooltipWindowTest, TheFunctionsNeedTheWindow) {
    patcherview_tooltipwindow_startup();
    EXPECT_EQ(tracking_tooltip_window(), tw) << "made once";
    EXPECT_EQ(patcherview_start_tooltip_tracking(), 1);
    EXPECT_EQ(patcherview_get_tooltip_tracking(), 1);
    patcherview_tooltipwindow_shutdown();
    EXPECT_EQ(tracking_tooltip_window(), nullptr);
    EXPECT_EQ(patcherview_start_tooltip_tracking(), 0);
    EXPECT_EQ(patcherview_set_tooltip_tracking(1), 0);
    EXPECT_EQ(patcherview_get_tooltip_tracking(), 0);
    EXPECT_EQ(patcherview_stop_tooltip_tracking(), 0);
    EXPECT_EQ(patcherview_track_tooltip_for_component(&tipped), 0);
    EXPECT_EQ(patcherview_track_tooltip(v, box("obj-1")), 0);
}

// The component found at a point is the topmost one there with a tooltip
// (a parent's when the child under the point has none); none elsewhere.
TEST_F(TooltipWindowTest, TheTooltipComponentIsTheTopmostWithATip) {
    Tipped child; // no tip of its own
    child.setBounds(5, 5, 20, 20);
    tipped.addAndMakeVisible(child);
    const auto inChild = screen_of({10 + 10, 10 + 10});
    const auto inTipped = screen_of({10 + 60, 10 + 30});
    EXPECT_EQ(tw->getTooltipComponent(inTipped.x, inTipped.y), &tipped);
    EXPECT_EQ(tw->getTooltipComponent(inChild.x, inChild.y), &tipped);
    child.tip = "inner";
    EXPECT_EQ(tw->getTooltipComponent(inChild.x, inChild.y), &child);
    const auto outside = screen_of({300, 300});
    EXPECT_EQ(tw->getTooltipComponent(outside.x, outside.y), nullptr);
    tipped.tip = {};
    child.tip = {};
    EXPECT_EQ(tw->getTooltipComponent(inTipped.x, inTipped.y), nullptr) << "an empty tip is none";
    EXPECT_FALSE(BoxComponent::getSpecialHitTestMode()) << "the mode is switched off again";
}

// A tip shows once the mouse has rested for the delay (700 ms), and a
// move hides it while not tracking.
TEST_F(TooltipWindowTest, ATipShowsAfterTheDelayAndHidesOnAMove) {
    const auto at = screen_of({30, 30});
    const juce::uint32 t0 = 100000;
    tw->poll(at, t0);
    tw->poll(at, t0 + 699);
    EXPECT_FALSE(tw->isVisible());
    tw->poll(at, t0 + 700);
    EXPECT_TRUE(tw->isVisible());
    EXPECT_EQ(tw->getShownTip(), juce::String("a tip"));
    wintest::settle(3);
    EXPECT_TRUE(tw->isOnDesktop());

    move_to({35, 32});
    EXPECT_FALSE(tw->isVisible()) << "a move hides it";
    tw->poll(screen_of({35, 32}), t0 + 800);
    tw->poll(screen_of({35, 32}), t0 + 1499);
    EXPECT_FALSE(tw->isVisible()) << "the delay runs again from the move";
    tw->poll(screen_of({35, 32}), t0 + 1500);
    EXPECT_TRUE(tw->isVisible());
    click_at({35, 32});
    EXPECT_FALSE(tw->isVisible()) << "a click hides it";
}

// While tracking, the tip stays up as the mouse moves and clicks, and
// trackMouse shows it at once; stopping hides it.
TEST_F(TooltipWindowTest, ATrackedTipStaysUpAndFollows) {
    EXPECT_EQ(patcherview_start_tooltip_tracking(), 1);
    EXPECT_TRUE(tw->isTracking());
    EXPECT_EQ(patcherview_track_tooltip_for_component(&tipped), 1);
    EXPECT_TRUE(tw->isVisible()) << "at once, without the delay";
    EXPECT_EQ(tw->getShownTip(), juce::String("a tip"));

    move_to({60, 40});
    move_to({70, 44});
    EXPECT_TRUE(tw->isVisible()) << "moving does not hide a tracked tip";
    click_at({70, 44});
    EXPECT_TRUE(tw->isVisible()) << "nor does a click";
    tw->poll(screen_of({70, 44}), 5000);
    EXPECT_TRUE(tw->isVisible());
    tipped.tip = "another tip";
    patcherview_track_tooltip_for_component(&tipped);
    EXPECT_EQ(tw->getShownTip(), juce::String("another tip"));
    // The pointer itself moved on the display: the tip goes with it.
    wintest::XTest xt;
    if (xt.ok()) {
        xt.move_to(screen_of({20, 20}));
        wintest::settle(3);
        patcherview_track_tooltip_for_component(&tipped);
        const auto before = tw->getScreenPosition();
        xt.move_to(screen_of({60, 45}));
        wintest::settle(3);
        EXPECT_TRUE(tw->isVisible());
        patcherview_track_tooltip_for_component(&tipped);
        EXPECT_EQ(tw->getScreenPosition() - before, juce::Point<int>(40, 25)) << "it follows the mouse";
    }

    patcherview_set_tooltip_tracking(0);
    EXPECT_FALSE(tw->isTracking());
    EXPECT_TRUE(tw->isVisible()) << "switching tracking off leaves the window as it is";
    move_to({80, 44});
    EXPECT_FALSE(tw->isVisible()) << "untracked, a move hides it";

    patcherview_start_tooltip_tracking();
    patcherview_track_tooltip_for_component(&tipped);
    ASSERT_TRUE(tw->isVisible());
    patcherview_stop_tooltip_tracking();
    EXPECT_FALSE(tw->isTracking());
    EXPECT_FALSE(tw->isVisible());
    // Tracking a component without a tip hides the window.
    patcherview_start_tooltip_tracking();
    tipped.tip = {};
    patcherview_track_tooltip_for_component(&tipped);
    EXPECT_FALSE(tw->isVisible());
}

// A box's hint is tracked through its view.
TEST_F(TooltipWindowTest, ABoxHintIsTrackedThroughItsView) {
    jbox_set_hint(box("obj-1"), S_("add one"));
    patcherview_setlocked(v, 1);
    wintest::settle(5);
    patcherview_start_tooltip_tracking();
    EXPECT_EQ(patcherview_track_tooltip(v, box("obj-1")), 1);
    EXPECT_EQ(tw->getShownTip(), juce::String("add one"));
    t_object *stranger = box("obj-2");
    object_free(stranger);
    wintest::settle(3);
    EXPECT_EQ(patcherview_track_tooltip(v, nullptr), 0);
    EXPECT_EQ(patcherview_track_tooltip(p, box("obj-1")), 0) << "not a view";
}

// ---- Inspector button. ----

// The inspector's entry, reached by weak reference: defined here, it
// records the boxes handed to it.
std::vector<t_object *> g_inspected;

} // namespace

extern "C" void inspectorcontroller_setup(t_object *, t_atom_long count, t_atom *atoms, t_atom_long, t_atom_long) {
    for (t_atom_long i = 0; i < count; i++) g_inspected.push_back(static_cast<t_object *>(atom_getobj(atoms + i)));
}

namespace {

// Over the left edge of a box the button appears in the tools layer, 14
// units square beside the box's middle; elsewhere on the box, on the
// canvas, or with Shift held it goes.
TEST_F(OverlaysWindow, TheInspectorButtonShowsOverTheBoxEdge) {
    t_rect r{};
    jbox_get_patching_rect(box("obj-1"), &r);
    const double midY = r.y + r.height / 2;
    struct Case {
        double cx, cy;
        int mods;
        bool shown;
    } cases[] = {
        {r.x + 3, midY, 0, true},
        {r.x + 40, midY, 0, false},
        {r.x + 3, midY, juce::ModifierKeys::shiftModifier, false},
        {r.x + 3, midY, 0, true},
        {300, 300, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + " " + std::to_string(c.mods));
        const juce::ModifierKeys mods(c.mods);
        juce::ModifierKeys::currentModifiers = mods;
        // Two steps: the first over a box may only enter it.
        for (int dx : {-1, 0}) {
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                   (canvas_point(c.cx, c.cy) + juce::Point<int>(dx, 0)).toFloat(), mods,
                                   juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, clock);
            clock += 40;
        }
        wintest::settle(2);
        InspectorButtonComponent *b = pc->getInspectorButton();
        ASSERT_EQ(b != nullptr, c.shown);
        if (!b) continue;
        EXPECT_EQ(b->getParentComponent(), pc->getToolsLayer());
        EXPECT_EQ(b->getBoxComponent(), comp("obj-1"));
        const auto a = area_of(b);
        EXPECT_EQ(a.getTopLeft(), canvas_point(r.x - 9, midY - 6));
        EXPECT_EQ(a.getWidth(), 14);
        EXPECT_FALSE(b->actionIsObjectList());
    }
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    // It follows its box, and goes with it.
    move_to(canvas_point(r.x + 3, midY));
    wintest::settle(2);
    ASSERT_NE(pc->getInspectorButton(), nullptr);
    const t_rect moved{r.x + 50, r.y + 20, r.width, r.height};
    jbox_set_patching_rect(box("obj-1"), &moved);
    wintest::settle(3);
    if (InspectorButtonComponent *b = pc->getInspectorButton()) {
        EXPECT_EQ(area_of(b).getTopLeft(), canvas_point(r.x + 50 - 9, midY + 20 - 6));
    }
    object_free(box("obj-1"));
    wintest::settle(3);
    EXPECT_EQ(pc->getInspectorButton(), nullptr);
}

// A click on the button hands its box to the inspector; the button paints
// its blue circle.
TEST_F(OverlaysWindow, TheInspectorButtonOpensTheInspector) {
    g_inspected.clear();
    t_rect r{};
    jbox_get_patching_rect(box("obj-2"), &r);
    const auto over = canvas_point(r.x + 1, r.y + r.height / 2);
    move_to(over);
    ASSERT_TRUE(wintest::pump_until([&] { return pc->getInspectorButton() != nullptr; }));
    InspectorButtonComponent *b = pc->getInspectorButton();
    // The pointer reaches the button through the server: wait for the move
    // to arrive rather than for a fixed number of rounds.
    move_to(over + juce::Point<int>(1, 0));
    ASSERT_TRUE(wintest::pump_until([&] { return pc->getInspectorButton() == b && b->isHovered(); }));
    const juce::Image shown = window_image("overlays_inspectorbutton");
    const auto a = area_of(b);
    const juce::Colour ring = shown.getPixelAt(a.getX() + 2, a.getY() + 6);
    EXPECT_GT(ring.getBlue(), ring.getRed() + 40) << ring.toString();

    click_at(over + juce::Point<int>(1, 0));
    ASSERT_EQ(g_inspected.size(), 1u);
    EXPECT_EQ(g_inspected[0], box("obj-2"));
}

} // namespace
