// A patcher shown in a real top-level window on a display (run under
// xvfb-run): the window is titled by the view, sized by the patcher's
// rectangle, shows the background and the boxes, finds its view under a
// screen point, and is freed with the view while shown without the window
// deleting the view's frame a second time.  A snapshot is written as
// patcher_window.png into ZAM_TEST_PNG_DIR when that is set.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jwind.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jboxgeometry.h"

#include <string>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

class PatcherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        if (p) object_free(p);
        wintest::settle();
        gui.reset();
    }
    // The desktop window of a jwind.
    static juce::Component *window_of(t_object *w) {
        auto &d = juce::Desktop::getInstance();
        for (int i = 0; i < d.getNumComponents(); i++)
            if (jwind_getat(i) == w) return d.getComponent(i);
        return nullptr;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr;
};

const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 120.0, 140.0, 420.0, 320.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 30.0, 120.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } } ] } }";

TEST_F(PatcherWindow, APatcherShowsInAWindowTitledAndSizedWithItsBoxes) {
    p = treetest::load_text(kPatcher);
    ASSERT_NE(p, nullptr);
    jpatcher_setname(p, S_("demo"));
    t_atom c[4];
    for (int i = 0; i < 4; i++) atom_setfloat(c + i, i == 2 ? 0.6f : i == 3 ? 1.0f : 0.9f);
    ASSERT_EQ(object_attr_setvalueof(p, S_("editing_bgcolor"), 4, c), 0);
    t_object *v = jpatcher_vis_imp(p, 1);
    ASSERT_NE(v, nullptr);
    t_patcherview *x = view_of(v);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->window, nullptr);
    ASSERT_NE(x->frame, nullptr) << "a jwind window gets the frame";
    juce::Component *win = window_of(x->window);
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return win->isShowing() && x->component->isShowing(); }));
    wintest::settle(20);
    EXPECT_EQ(win->getName(), juce::String("demo")) << "unlocked, named: the name";
    EXPECT_EQ(win->getWidth(), 420);
    EXPECT_EQ(win->getHeight(), 320);
    auto *dw = dynamic_cast<juce::DocumentWindow *>(win);
    ASSERT_NE(dw, nullptr);
    EXPECT_EQ(dw->getContentComponent(), x->frame);
    EXPECT_EQ(x->component->getParentComponent(), x->frame);
    EXPECT_GT(x->component->getWidth(), 300);

    // Locking retitles: a locked patcher not in presentation shows its name.
    patcherview_setlocked(v, 1);
    EXPECT_EQ(win->getName(), juce::String("demo"));
    patcherview_setlocked(v, 0);

    // The boxes are drawn over the background.
    BoxComponent *bc = x->component->boxComponentFromBox(jpatcher_getboxfromid(p, S_("obj-1")));
    ASSERT_NE(bc, nullptr);
    ASSERT_TRUE(bc->isShowing());
    juce::Image img = wintest::snapshot(*x->frame, "patcher_window");
    const auto boxarea = x->frame->getLocalArea(bc, bc->getLocalBounds());
    EXPECT_GT(wintest::pixels_unlike(img, boxarea, juce::Colour::fromFloatRGBA(0.9f, 0.9f, 0.6f, 1.0f)), 20);
    const juce::Rectangle<int> empty(x->frame->getLocalArea(x->component, juce::Rectangle<int>(300, 250, 20, 20)));
    // Only the editing background there, and the dots of the grid on it.
    const juce::Colour editing = juce::Colour::fromFloatRGBA(0.9f, 0.9f, 0.6f, 1.0f), dot = editing.contrasting(0.2f);
    int other = 0, dots = 0;
    for (int yy = empty.getY(); yy < empty.getBottom(); yy++)
        for (int xx = empty.getX(); xx < empty.getRight(); xx++) {
            const juce::Colour c = img.getPixelAt(xx, yy);
            if (wintest::colour_distance(c, dot) <= 8) dots++;
            else if (wintest::colour_distance(c, editing) > 24) other++;
        }
    EXPECT_EQ(other, 0) << "the editing background";
    EXPECT_GT(dots, 0) << "the grid's dots";

    // The view under a screen point.
    const auto centre = bc->localPointToGlobal(bc->getLocalBounds().getCentre());
    EXPECT_EQ(patcherview_findpatcherview(centre.x, centre.y), v);
    EXPECT_EQ(patcherview_findpatcherview(-5000, -5000), nullptr);
    // Screen and canvas convert both ways.
    double cx = 0, cy = 0;
    x->component->screenToCanvas(centre.x, centre.y, &cx, &cy);
    int sx = 0, sy = 0;
    x->component->canvasToScreen(cx, cy, &sx, &sy);
    EXPECT_EQ(juce::Point<int>(sx, sy), centre);
    EXPECT_NEAR(cx, 60, 1.0);

    // Freed while shown: the window lets go of the frame, then goes.
    const int before = juce::Desktop::getInstance().getNumComponents();
    object_free(v);
    wintest::settle();
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before - 1);
    EXPECT_EQ(jpatcher_getview(p, 0), nullptr);
}

// The real window shows the boxes as the box component draws them: the
// border in its colour, the inlets in the unlocked port colour and a
// selected box filled with the selection colour.  Snapshot: boxes_window.png.
TEST_F(PatcherWindow, BoxesShowTheirBorderPortsAndSelectionOnScreen) {
    p = treetest::load_text(kPatcher);
    ASSERT_NE(p, nullptr);
    t_object *v = jpatcher_vis_imp(p, 1);
    ASSERT_NE(v, nullptr);
    t_patcherview *x = view_of(v);
    ASSERT_NE(x->frame, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return x->component->isShowing(); }));
    t_object *b1 = jpatcher_getboxfromid(p, S_("obj-1"));
    BoxComponent *bc = x->component->boxComponentFromBox(b1);
    ASSERT_NE(bc, nullptr);
    x->component->getBoxSelection().addToSelection(x->component->boxComponentFromBox(jpatcher_getboxfromid(p, S_("obj-2"))));
    wintest::settle(20);
    juce::Image img = wintest::snapshot(*x->frame, "boxes_window");
    const auto origin = x->frame->getLocalPoint(bc, juce::Point<int>(3, 3)); // the box's top left
    t_jboxdrawparams d{};
    jbox_getdrawparams(b1, v, &d);
    const juce::Colour border = juce::Colour::fromFloatRGBA(static_cast<float>(d.d_bordercolor.red), static_cast<float>(d.d_bordercolor.green),
                                                            static_cast<float>(d.d_bordercolor.blue), 1.0f);
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b1, &r);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(origin.x + 1, origin.y + static_cast<int>(r.height / 2)), border), 12);
    t_rect io{0, 0, 0, 0};
    double corner = 0;
    ASSERT_EQ(jbox_ioplacement(b1, v, 0, &io, &corner, 0), 0);
    t_jrgba ioc{0, 0, 0, 0};
    object_attr_getjrgba(p, S_("unlocked_iocolor"), &ioc);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(origin.x + static_cast<int>(io.x + io.width / 2),
                                                      origin.y + static_cast<int>(io.y + io.height / 2)),
                                       juce::Colour::fromFloatRGBA(static_cast<float>(ioc.red), static_cast<float>(ioc.green),
                                                                   static_cast<float>(ioc.blue), 1.0f)),
              12);
    // The selected box is darker inside than the unselected one at the same
    // place.
    BoxComponent *sel = x->component->boxComponentFromBox(jpatcher_getboxfromid(p, S_("obj-2")));
    const auto so = x->frame->getLocalPoint(sel, juce::Point<int>(3, 3));
    const juce::Colour plain = img.getPixelAt(origin.x + 50, origin.y + 11);
    const juce::Colour selected = img.getPixelAt(so.x + 50, so.y + 11);
    EXPECT_LT(selected.getBrightness(), plain.getBrightness() - 0.1f);
    object_free(v);
    wintest::settle();
}

TEST_F(PatcherWindow, ClosingTheWindowOfACleanPatcherFreesIt) {
    p = treetest::load_text(kPatcher);
    ASSERT_NE(p, nullptr);
    t_object *v = jpatcher_vis_imp(p, 1);
    ASSERT_NE(v, nullptr);
    t_object *w = view_of(v)->window;
    ASSERT_NE(w, nullptr);
    const t_atom_long patchers = jpatcher_instancecount();
    EXPECT_EQ(jwind_close(w), 0);
    for (int i = 0; i < 10; i++) zam_tick();
    wintest::settle();
    EXPECT_EQ(jpatcher_instancecount(), patchers - 1);
    p = nullptr;
}

} // namespace
