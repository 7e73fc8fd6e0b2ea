// The navigator on a display (run under xvfb-run): a patcher whose boxes
// reach far beyond its window asks to navigate, its navigator shows in a
// holder at the bottom right of the window, and the frame dragged or
// resized there with the display's own input (XTEST) scrolls and zooms
// the patcher's view; the frame is probed on a snapshot of the holder.
#include "external_box_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/navigator/navigator_internal.h"
#include "zam/zam_navigatepalette.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

const char *kWide = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 80.0, 80.0, 480.0, 360.0 ], \"boxes\" : [ "
                    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
                    "\"patching_rect\" : [ 20.0, 20.0, 40.0, 22.0 ] } }, "
                    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
                    "\"patching_rect\" : [ 1400.0, 900.0, 40.0, 22.0 ] } } ], \"lines\" : [ ] } }";

t_rect attr_rect(t_object *o, const char *name) {
    double v[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(o, S(name), 4, v);
    return t_rect{v[0], v[1], v[2], v[3]};
}

std::vector<double> zoombox(t_object *z) {
    std::vector<double> v(4, 0);
    object_attr_getdouble_array(z, S("zoombox"), 4, v.data());
    return v;
}

class NavigatorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display";
        w.start();
        zamtest::use_externals();
        ASSERT_NO_FATAL_FAILURE(w.open(kWide));
        xtest = std::make_unique<wintest::XTest>();
        ASSERT_TRUE(xtest->ok());
    }
    void TearDown() override {
        if (wintest::have_display()) w.close();
    }

    // Asks the view to navigate and waits for the navigator's holder.
    void navigate() {
        t_atom rv;
        object_method_typed(w.v, S("navigate"), 0, nullptr, &rv);
        held = w.x->navigator;
        ASSERT_NE(held, nullptr);
        hx = zam_editor::view_of(held);
        ASSERT_NE(hx, nullptr);
        hpc = hx->component;
        ASSERT_NE(hpc, nullptr);
        ASSERT_TRUE(wintest::pump_until([&] { return hpc->isShowing() && hpc->getPeer(); }));
        wintest::settle(10);
        navpatcher = hx->patcher;
        for (t_object *b = jpatcher_getfirstobject(navpatcher); b; b = jbox_get_nextobject(b))
            if (object_classname(jbox_get_object(b)) == S("zoomer")) zoomer = b;
        ASSERT_NE(zoomer, nullptr) << "the zoom frame's plug-in was not found";
        jbox_get_patching_rect(zoomer, &zr);
    }
    // The screen point of a point of the zoom frame box, in fractions.
    juce::Point<int> screen_at(double fx, double fy) {
        t_atom_long sx = 0, sy = 0;
        object_method(held, S("canvastoscreen"), zr.x + fx * zr.width, zr.y + fy * zr.height, &sx, &sy);
        return {static_cast<int>(sx), static_cast<int>(sy)};
    }
    // A drag with the display's pointer, in steps, waiting for each step to
    // arrive.
    void drag(juce::Point<int> from, juce::Point<int> to) {
        wintest::XTest &xt = *xtest;
        xt.move_to(from);
        ASSERT_TRUE(wintest::pump_until([&] {
            return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == from;
        }));
        wintest::settle(4);
        xt.press();
        wintest::settle(6);
        const int steps = 8;
        for (int i = 1; i <= steps; i++) {
            const juce::Point<int> p = from + (to - from) * i / steps;
            xt.move_to(p);
            wintest::pump_until([&] {
                return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == p;
            }, 2000);
            wintest::settle(2);
        }
        xt.release();
        wintest::settle(6);
    }

    wintest::PatcherWindow w;
    // The display's input, only where there is a display.
    std::unique_ptr<wintest::XTest> xtest;
    t_object *held = nullptr, *navpatcher = nullptr, *zoomer = nullptr;
    zam_editor::t_patcherview *hx = nullptr;
    zam_editor::PatcherComponent *hpc = nullptr;
    t_rect zr{0, 0, 0, 0};
};

TEST_F(NavigatorWindow, TheNavigatorShowsAtTheBottomRightOfTheWindow) {
    ASSERT_NO_FATAL_FAILURE(navigate());
    const juce::Rectangle<int> mine = w.pc->getScreenBounds(), nav = hpc->getScreenBounds();
    EXPECT_TRUE(mine.contains(nav.getCentre())) << "navigator " << nav.toString() << " window " << mine.toString();
    EXPECT_GT(nav.getCentreX(), mine.getCentreX());
    EXPECT_GT(nav.getCentreY(), mine.getCentreY());
    // The picture area is 120 high, with the margins; the holder's report
    // of the size it was given is no choice of the user's.
    EXPECT_NEAR(hpc->getHeight(), 150, 2);
    double pw = -1, ph = -1;
    zam_navigator::preferred_size(&pw, &ph);
    EXPECT_EQ(pw, 0);
    EXPECT_EQ(ph, 0);
    // The frame covers less than the whole picture: the patcher is larger
    // than its window.
    const auto f = zoombox(zoomer);
    EXPECT_LT(f[2], 0.8);
    EXPECT_LT(f[3], 0.8);
}

TEST_F(NavigatorWindow, DraggingTheFrameScrollsTheView) {
    ASSERT_NO_FATAL_FAILURE(navigate());
    const t_rect span = attr_rect(w.v, "viewspan");
    const t_rect before = attr_rect(w.v, "visiblecanvasrect");
    const double zoom = object_attr_getfloat(w.v, S("zoomfactor"));
    const auto f = zoombox(zoomer);
    const juce::Point<int> from = screen_at(f[0] + f[2] / 2, f[1] + f[3] / 2);
    const juce::Point<int> to = from + juce::Point<int>(static_cast<int>(zr.width * 0.35), static_cast<int>(zr.height * 0.3));
    ASSERT_NO_FATAL_FAILURE(drag(from, to));
    ASSERT_TRUE(wintest::pump_until([&] { return attr_rect(w.v, "visiblecanvasrect").x > before.x + span.width / 10; }))
        << "the view did not scroll";
    const auto g = zoombox(zoomer);
    const t_rect after = attr_rect(w.v, "visiblecanvasrect");
    EXPECT_NEAR(after.x, g[0] * span.width + span.x, 3);
    EXPECT_NEAR(after.y, g[1] * span.height + span.y, 3);
    EXPECT_GT(after.y, before.y + span.height / 10);
    EXPECT_NEAR(object_attr_getfloat(w.v, S("zoomfactor")), zoom, 0.05);

    // The frame is drawn where it now stands: its left edge, half-way down.
    const juce::Colour edge = juce::Colour::fromFloatRGBA(1.f, .55f, 0.f, 1.f);
    const int ex = static_cast<int>(std::lround(zr.x + g[0] * zr.width)) + 1;
    const int ey = static_cast<int>(std::lround(zr.y + (g[1] + g[3] / 2) * zr.height));
    juce::Image img;
    // The box's redraw runs on the program's tick.
    EXPECT_TRUE(wintest::pump_until([&] {
        zam_tick();
        img = wintest::snapshot_as_shown(*hpc, "navigator_frame");
        return wintest::colour_distance(img.getPixelAt(ex, ey), edge) < 40;
    })) << "no frame edge at " << ex << "," << ey;
    // Left of it the picture shows, not the frame.
    EXPECT_GT(wintest::colour_distance(img.getPixelAt(ex - 6, ey), edge), 60);

    // Asked again, the navigator takes the frame from where the view now
    // stands.
    extbox::send(zoomer, "list", {"0.", "0.", "0.1", "0.1"});
    ASSERT_NO_FATAL_FAILURE(navigate());
    const auto h = zoombox(zoomer);
    EXPECT_NEAR(h[0], (after.x - span.x) / span.width, 0.02);
    EXPECT_NEAR(h[1], (after.y - span.y) / span.height, 0.02);
}

TEST_F(NavigatorWindow, MakingTheFrameSmallerZoomsTheViewIn) {
    ASSERT_NO_FATAL_FAILURE(navigate());
    const double zoom = object_attr_getfloat(w.v, S("zoomfactor"));
    const auto f = zoombox(zoomer);
    // From the frame's bottom-right corner half-way to its top left.
    const juce::Point<int> from = screen_at(f[0] + f[2] - 0.004, f[1] + f[3] - 0.004);
    const juce::Point<int> to = screen_at(f[0] + f[2] / 2, f[1] + f[3] / 2);
    ASSERT_NO_FATAL_FAILURE(drag(from, to));
    ASSERT_TRUE(wintest::pump_until([&] { return object_attr_getfloat(w.v, S("zoomfactor")) > zoom * 1.4; }))
        << "zoom " << object_attr_getfloat(w.v, S("zoomfactor"));
    EXPECT_LT(zoombox(zoomer)[2], f[2] * 0.75);
    EXPECT_NEAR(object_attr_getfloat(w.v, S("zoomfactor")), zoom * f[2] / zoombox(zoomer)[2], 0.25 * zoom);
}

} // namespace
