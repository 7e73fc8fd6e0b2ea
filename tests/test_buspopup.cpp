// The pop-up menu of one bus's boxes: every send, receive and value box on
// the bus, in the patchers that windows show and the patchers below them,
// listed as "class bus (patcher title)"; choosing one shows its patcher
// with the box selected.  On a real window under xvfb-run (tests named
// *Window.*).
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_views.h"
#include "internals/buses/buses_internal.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"send busx\", "
    "\"patching_rect\" : [ 30.0, 30.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"receive busx\", "
    "\"patching_rect\" : [ 30.0, 80.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"value busx 5\", "
    "\"patching_rect\" : [ 30.0, 130.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-4\", \"text\" : \"receive busy\", "
    "\"patching_rect\" : [ 30.0, 180.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-5\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 230.0, 80.0, 22.0 ] } } ] } }";

class ThroughWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        p = treetest::load_text(kPatcher);
        ASSERT_NE(p, nullptr);
        jpatcher_setname(p, gensym("buses"));
        view = jpatcher_vis_imp(p, 1);
        ASSERT_NE(view, nullptr);
        x = view_of(view);
        ASSERT_TRUE(wintest::pump_until([&] { return x->component && x->component->isShowing(); }));
        juce::ComponentPeer *peer = x->component->getPeer();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(xt.take_focus(peer->getComponent()));
        wintest::settle(10);
    }
    void TearDown() override {
        if (view) object_free(view);
        if (p) object_free(p);
        wintest::settle();
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr, *view = nullptr;
    t_patcherview *x = nullptr;
    wintest::XTest xt;
};

// While the menu shows: its items once, then a click on item `pick` (from
// 0) through the display, or Escape when pick is -1.
struct Chooser : juce::Timer {
    wintest::XTest *xt = nullptr;
    std::vector<wintest::MenuItemView> items;
    int pick = -1;
    int ticks = 0;
    bool seen = false, done = false;
    void timerCallback() override {
        auto wins = wintest::menu_windows();
        if (wins.empty()) return;
        juce::Component *menu = wins.front();
        if (!seen) {
            seen = true;
            items = wintest::menu_items(menu);
            return;
        }
        // The toolkit takes no click in a menu's first moments.  A click the
        // display drops on a loaded machine is given again while the menu
        // stays up, and a menu still up after three is closed, so that the
        // menu's modal loop always ends.
        if (++ticks < 10 || (ticks - 10) % 25 != 0) return;
        const int tries = (ticks - 10) / 25;
        done = true;
        const auto now = wintest::menu_items(menu);
        if (pick < 0 || pick >= static_cast<int>(now.size()) || tries >= 3)
            wintest::key(*menu, juce::KeyPress(juce::KeyPress::escapeKey));
        else
            xt->click_centre(*now[static_cast<size_t>(pick)].comp);
    }
    // Shows the menu while the steps run.  Without a window manager the
    // display can take the focus away as a menu opens, and the toolkit then
    // closes it before it was ever seen: such a menu is shown again.
    void run(t_through *hub) {
        for (int attempt = 0; attempt < 3 && !seen; attempt++) {
            ticks = 0;
            done = false;
            startTimer(40);
            through_dblclick(hub);
            stopTimer();
            if (!seen) wintest::settle(10);
        }
    }
};

TEST_F(ThroughWindow, TheBusMenuListsItsBoxesAndShowsTheChosenOne) {
    t_through *hub = through_find(gensym("busx"));
    ASSERT_NE(hub, nullptr);
    std::vector<t_object *> boxes;
    EXPECT_EQ(through_search(hub, &boxes), 3);
    std::vector<std::string> ids;
    for (t_object *b : boxes) ids.push_back(jbox_get_id(b)->s_name);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"obj-1", "obj-2", "obj-3"}));

    Chooser c;
    c.xt = &xt;
    c.pick = 1;
    c.run(hub);
    ASSERT_TRUE(c.seen);
    ASSERT_EQ(c.items.size(), 3u);
    std::vector<std::string> texts;
    for (auto &i : c.items) texts.push_back(i.text);
    std::vector<std::string> sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"receive busx (buses)", "send busx (buses)", "value busx (buses)"}));
    // The chosen box is selected in the patcher's view.
    t_object *chosen = nullptr;
    for (t_object *b : boxes) {
        const std::string cls = object_classname(jbox_get_object(b))->s_name;
        if (texts.size() > 1 && texts[1].rfind(cls + " ", 0) == 0) chosen = b;
    }
    ASSERT_NE(chosen, nullptr);
    t_atom_long n = 0;
    t_atom *sel = nullptr;
    // (Shown once the choice has gone through the message loop.)
    wintest::pump_until([&] {
        t_atom_long k = 0;
        t_atom *s = nullptr;
        object_attr_getvalueof(view, gensym("selectedboxes"), &k, &s);
        sysmem_freeptr(s);
        return k == 1;
    });
    ASSERT_EQ(object_attr_getvalueof(view, gensym("selectedboxes"), &n, &sel), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getobj(sel), chosen);
    sysmem_freeptr(sel);
}

TEST_F(ThroughWindow, DismissingTheMenuShowsNothingAndAnEmptyBusHasNoMenu) {
    t_through *hub = through_find(gensym("busy"));
    ASSERT_NE(hub, nullptr);
    Chooser c;
    c.xt = &xt;
    c.run(hub);
    ASSERT_TRUE(c.seen);
    ASSERT_EQ(c.items.size(), 1u);
    EXPECT_EQ(c.items[0].text, "receive busy (buses)");
    t_atom_long n = -1;
    t_atom *sel = nullptr;
    object_attr_getvalueof(view, gensym("selectedboxes"), &n, &sel);
    EXPECT_EQ(n, 0);
    if (sel) sysmem_freeptr(sel);
    // A hub whose boxes are in no shown patcher lists nothing.
    t_through *lonely = through_new(gensym("buslonely"));
    std::vector<t_object *> none;
    EXPECT_EQ(through_search(lonely, &none), 0);
    through_dblclick(lonely);
    through_detach(lonely);
}

} // namespace
