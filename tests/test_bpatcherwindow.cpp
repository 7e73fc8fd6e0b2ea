// The embedded-patcher box in a real patcher window (run under xvfb-run,
// BPatcherWindow.*): the inner patcher shows inside the box on the box's
// background, shifted by the offset, and a click on the screen reaches the
// object inside it; with click-through on, a click on empty contents does
// not stop at the box.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_window.h"
#include "temp_folder.h"

#include "jpatcherlib/editor/bpatcher/bpatchercomponent.h"
#include "zam/zam.h"
#include "zam/zam_jbpatcher.h"
#include "zam/zam_jpatcher_accessors.h"

#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

std::vector<std::string> g_heard;

t_atom_long heard_down(t_object *, t_object *, t_pt pt, t_atom_long) {
    g_heard.push_back("mousedown " + std::to_string(static_cast<int>(pt.x)) + " " + std::to_string(static_cast<int>(pt.y)));
    return 0;
}

using Clicker = boxtest::SelfBox<0, 1, 91>;
void setup_clicker() {
    if (Clicker::cls()) return;
    t_class *c = Clicker::setup("bpatcherwin_clicker", 0);
    class_addmethod(c, as_method(&heard_down), "mousedown", A_CANT, 0);
    class_register(gensym("box"), c);
}

// The inner file: the clicker at (100, 60), 60 x 30, in a locked patcher.
const char *kInner = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 300.0, 200.0 ], \"locked\" : 1, "
                     "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"bpatcherwin_clicker\", \"id\" : \"obj-1\", "
                     "\"patching_rect\" : [ 100.0, 60.0, 60.0, 30.0 ] } } ], \"lines\" : [ ] } }";

// The parent: the bpatcher at (40, 40), 240 x 160, red behind its
// contents, shifted by (20, 10).
const char *kParent =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], \"locked\" : 1, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"bpatcher\", \"id\" : \"obj-1\", \"name\" : \"clickable.zampat\", "
    "\"patching_rect\" : [ 40.0, 40.0, 240.0, 160.0 ], \"offset\" : [ 20.0, 10.0 ], \"bgmode\" : 2, "
    "\"bgcolor\" : [ 1.0, 0.0, 0.0, 1.0 ] } } ], \"lines\" : [ ] } }";

class BPatcherWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        setup_clicker();
        g_heard.clear();
        dir.write("clickable.zampat", kInner);
        ASSERT_EQ(path_addsearchpath(dir.path(), 0), 0);
        slow = g_zam_use_slow_but_complete_searching;
        g_zam_use_slow_but_complete_searching = 1;
        ASSERT_NO_FATAL_FAILURE(open(kParent));
        b = box("obj-1");
        ASSERT_NE(b, nullptr);
        bc = comp("obj-1");
        ASSERT_NE(bc, nullptr);
        bpc = dynamic_cast<zam_editor::BPatcherComponent *>(bc->getContainedComponent());
        ASSERT_NE(bpc, nullptr);
        ASSERT_NE(bpc->getPatcherview(), nullptr);
        wintest::settle(10);
    }
    void TearDown() override {
        if (!wintest::have_display()) return;
        close();
        g_zam_use_slow_but_complete_searching = slow;
        path_removepath(dir.path());
    }
    // The window point of a canvas point of the inner patcher.
    juce::Point<int> window_point(double x, double y) {
        zam_editor::PatcherComponent *inner = zam_editor::view_of(bpc->getPatcherview())->component;
        juce::Component *viewed = inner->getViewport()->getViewedComponent();
        int px = 0, py = 0;
        inner->canvasToComponentPosition(viewed, x, y, &px, &py);
        return top->getLocalPoint(viewed, juce::Point<int>(px, py));
    }
    TempFolder dir{"bpatcherwin"};
    t_atom_long slow = 0;
    t_object *b = nullptr;
    zam_editor::BoxComponent *bc = nullptr;
    zam_editor::BPatcherComponent *bpc = nullptr;
};

} // namespace

TEST_F(BPatcherWindow, TheContentsShowShiftedOnTheBoxsBackground) {
    juce::Image shot = wintest::snapshot_as_shown(*top, "bpatcher_window");
    // The box's red behind empty contents, the clicker at its shifted place
    // (it paints nothing of its own, so its frame shows there).
    const juce::Point<int> empty = window_point(20, 100);
    EXPECT_LT(wintest::colour_distance(shot.getPixelAt(empty.x, empty.y), juce::Colours::red), 24)
        << shot.getPixelAt(empty.x, empty.y).toDisplayString(true) << " at " << empty.toString() << " locked "
        << int(patcherview_get_locked(bpc->getPatcherview())) << " shot " << shot.getWidth() << "x" << shot.getHeight();
    const juce::Point<int> origin = window_point(0, 0);
    const juce::Point<int> boxcorner = top->getLocalPoint(bpc, juce::Point<int>(0, 0));
    EXPECT_EQ(origin - boxcorner, juce::Point<int>(20, 10));
    // Outside the box the parent's own background.
    const juce::Point<int> outside = top->getLocalPoint(bc, juce::Point<int>(-10, -10));
    EXPECT_GT(wintest::colour_distance(shot.getPixelAt(outside.x, outside.y), juce::Colours::red), 100);
}

TEST_F(BPatcherWindow, AClickReachesTheObjectInsideAndClickThroughPassesEmptyContents) {
    const juce::Point<int> on = window_point(130, 75);
    wintest::click(*top, on);
    wintest::settle(5);
    ASSERT_EQ(g_heard, (std::vector<std::string>{"mousedown 30 15"}));
    // Empty contents take the click unless click-through is on; the
    // object inside takes it either way.
    auto taken_by_box = [&](juce::Point<int> at) {
        for (juce::Component *c = top->getComponentAt(at); c; c = c->getParentComponent())
            if (c == bpc) return true;
        return false;
    };
    const juce::Point<int> off = window_point(20, 100);
    for (t_atom_long through : {0, 1, 0}) {
        object_attr_setlong(b, S("clickthrough"), through);
        EXPECT_EQ(taken_by_box(off), through == 0) << through;
        EXPECT_TRUE(taken_by_box(on)) << through;
    }
    object_attr_setlong(b, S("clickthrough"), 1);
    g_heard.clear();
    wintest::click(*top, on);
    wintest::settle(5);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"mousedown 30 15"}));
}
