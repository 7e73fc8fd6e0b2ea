// Revealing objects in real patcher windows (run under xvfb-run): showing
// an object of a closed subpatcher opens its window, scrolls a box far out
// into view and tinges it, the tinge fading away by itself; shown only if
// visible, a closed subpatcher stays closed; inspecting hands the boxes to
// the inspector window through the view; a kept tinge waits for its
// fade, and fading one that is gone does nothing; an object of a patcher
// that is being freed opens no window and the console says why.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_reveal.h"

#include <string>
#include <vector>

using namespace treetest;
using namespace zam_editor;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The inspector window's entry, which the program reaches through a weak
// reference: defined here, it records what the views hand it.
struct InspectorCall {
    t_object *view;
    std::vector<t_object *> boxes;
    t_atom_long show, edit;
};
std::vector<InspectorCall> g_inspected;
} // namespace

extern "C" void inspectorcontroller_setup(t_object *view, t_atom_long count, t_atom *atoms, t_atom_long show,
                                          t_atom_long edit) {
    InspectorCall c{view, {}, show, edit};
    for (t_atom_long i = 0; i < count; i++) c.boxes.push_back(static_cast<t_object *>(atom_getobj(atoms + i)));
    g_inspected.push_back(c);
}

namespace {

// A box class whose object, when freed with its patcher, asks to be shown.
t_class *s_dying = nullptr;
void *dying_new() { return object_alloc(s_dying); }
void dying_free(t_object *x) { object_show(1, &x); }

class RevealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        setup_classes();
        if (!s_dying) {
            s_dying = class_new("reveal_dying", as_method(dying_new), as_method(dying_free), sizeof(t_object), nullptr, 0);
            class_register(S("box"), s_dying);
        }
    }
    void TearDown() override {
        if (p) object_free(p);
        loadbang_clearqueue();
        wintest::settle();
        gui.reset();
    }
    static int views_of(t_object *q) { return static_cast<int>(object_attr_getlong(q, S("numviews"))); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr;
};

// A subpatcher (box obj-s, closed) of 400 x 300 holding a box near its
// top left and one far out at (1400, 1100).
std::string far_box_patcher() {
    const std::string sub =
        "{ \"fileversion\" : 1, \"rect\" : [ 60.0, 60.0, 400.0, 300.0 ], \"boxes\" : [ "
        "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-near\", \"text\" : \"lbrec near\", "
        "\"patching_rect\" : [ 20.0, 20.0, 80.0, 22.0 ] } }, "
        "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-far\", \"text\" : \"lbrec far\", "
        "\"patching_rect\" : [ 1400.0, 1100.0, 80.0, 22.0 ] } } ], \"lines\" : [ ] }";
    return file_json(patcher_json({{"obj-s", "p inner", sub}}));
}

TEST_F(RevealWindow, ShowingAnObjectOfAClosedSubpatcherOpensScrollsAndTingesIt) {
    p = load_text(far_box_patcher());
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-s");
    ASSERT_NE(sub, nullptr);
    t_object *far = object_of(sub, "obj-far");
    ASSERT_NE(far, nullptr);
    const size_t windows = wintest::desktop_windows().size();

    object_show_ifvisible(1, &far);
    wintest::settle();
    EXPECT_EQ(views_of(sub), 0) << "shown only if visible: nothing opens";
    EXPECT_EQ(wintest::desktop_windows().size(), windows);

    object_show(1, &far);
    t_object *view = jpatcher_get_firstview(sub);
    ASSERT_NE(view, nullptr);
    t_patcherview *x = view_of(view);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->component, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return x->component->isShowing(); })) << "its window opens";
    EXPECT_EQ(wintest::desktop_windows().size(), windows + 1);

    PatcherComponent *pc = x->component;
    BoxComponent *bc = pc->boxComponentFromBox(box_of(sub, "obj-far"));
    ASSERT_NE(bc, nullptr);
    // Scrolled so that the far box is in view (the box, not the margin its
    // component has around it).
    const auto inContent = pc->getPatcherContentComponent()->getLocalArea(bc, bc->getLocalBounds()).reduced(3);
    EXPECT_TRUE(pc->getViewport()->getViewArea().contains(inContent))
        << pc->getViewport()->getViewArea().toString() << " does not show " << inContent.toString();
    // One tinge over the box, in the tools layer, fading by itself.
    auto tinges = pc->getTinges();
    ASSERT_EQ(tinges.size(), 1u);
    auto *tc = tinge_component(tinges[0]);
    EXPECT_TRUE(tc->isVisible());
    EXPECT_EQ(tc->getParentComponent(), pc->getToolsLayer());
    const auto tingeArea = pc->getPatcherContentComponent()->getLocalArea(tc, tc->getLocalBounds());
    EXPECT_TRUE(tingeArea.contains(inContent)) << tingeArea.toString() << " / " << inContent.toString();
    EXPECT_DOUBLE_EQ(tinge_alpha(tinges[0]), 0.5);
    EXPECT_FALSE(tinge_fading(tinges[0]));
    EXPECT_TRUE(wintest::pump_until([&] { return pc->getTinges().empty() || tinge_fading(pc->getTinges()[0]); }));
    EXPECT_TRUE(wintest::pump_until([&] { return pc->getTinges().empty(); })) << "the tinge fades away";

    // Open now: shown if visible, it is tinged again and nothing new opens.
    t_object *near = object_of(sub, "obj-near");
    object_show_ifvisible(1, &near);
    EXPECT_EQ(pc->getTinges().size(), 1u);
    EXPECT_EQ(views_of(sub), 1);
}

TEST_F(RevealWindow, InspectingOpensTheSubpatcherAndHandsTheBoxesToTheInspector) {
    p = load_text(far_box_patcher());
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-s");
    g_inspected.clear();
    t_object *items[] = {object_of(sub, "obj-near"), p, box_of(sub, "obj-far")};
    object_inspect(3, items);
    t_object *view = jpatcher_get_firstview(sub);
    ASSERT_NE(view, nullptr) << "the subpatcher opens";
    EXPECT_TRUE(wintest::pump_until([&] { return view_of(view)->component->isShowing(); }));
    ASSERT_EQ(g_inspected.size(), 1u);
    EXPECT_EQ(g_inspected[0].view, view);
    EXPECT_EQ(g_inspected[0].boxes, (std::vector<t_object *>{box_of(sub, "obj-near"), box_of(sub, "obj-far")}))
        << "the top patcher has no box and is left out";
    EXPECT_EQ(g_inspected[0].show, 1);
    EXPECT_EQ(g_inspected[0].edit, 0);
}

TEST_F(RevealWindow, AKeptTingeWaitsForItsFadeAndAGoneOneIsLeftAlone) {
    p = load_text(far_box_patcher());
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-s");
    t_object *view = jpatcher_vis_imp(sub, 1);
    ASSERT_NE(view, nullptr);
    PatcherComponent *pc = view_of(view)->component;
    ASSERT_TRUE(wintest::pump_until([&] { return pc->isShowing(); }));
    t_atom a;
    atom_setobj(&a, box_of(sub, "obj-near"));
    void *kept = object_method(view, S("tinge"), reinterpret_cast<void *>(1), &a, nullptr, nullptr,
                               reinterpret_cast<void *>(1));
    ASSERT_NE(kept, nullptr) << "kept: handed back";
    auto *t = static_cast<TingeComponent *>(kept);
    wintest::settle(40);
    EXPECT_FALSE(tinge_fading(t)) << "a kept tinge does not fade by itself";
    EXPECT_DOUBLE_EQ(tinge_alpha(t), 0.5);
    object_method(view, S("fadetinge"), kept);
    EXPECT_TRUE(tinge_fading(t));
    EXPECT_TRUE(wintest::pump_until([&] { return pc->getTinges().empty(); }));
    // The same tinge again, gone now, and none at all: nothing happens.
    object_method(view, S("fadetinge"), kept);
    object_method(view, S("fadetinge"), nullptr);
    // Not kept: nothing is handed back; no boxes: no tinge.
    EXPECT_EQ(object_method(view, S("tinge"), reinterpret_cast<void *>(1), &a, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(pc->getTinges().size(), 1u);
    t_atom none;
    atom_setsym(&none, S("no-such-box"));
    EXPECT_EQ(object_method(view, S("tinge"), reinterpret_cast<void *>(1), &none, nullptr, nullptr,
                            reinterpret_cast<void *>(1)),
              nullptr);
    EXPECT_EQ(pc->getTinges().size(), 1u);
}

TEST_F(RevealWindow, AnObjectOfAPatcherBeingFreedOpensNoWindow) {
    p = load_text(file_json(patcher_json({{"obj-s", "p inner", patcher_json({{"obj-d", "reveal_dying", ""}})}})));
    ASSERT_NE(p, nullptr);
    t_object *v = jpatcher_vis_imp(p, 1);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return view_of(v)->component->isShowing(); }));
    const size_t windows = wintest::desktop_windows().size();
    PostCapture posts;
    t_object *q = p;
    p = nullptr;
    object_free(q);
    // The window of a freed patcher goes from the message loop.
    for (int i = 0; i < 10; i++) {
        wintest::settle(1);
        zam_tick();
    }
    EXPECT_TRUE(posts.has("cannot be shown: its patcher is being freed", 1)) << posts.dump();
    EXPECT_EQ(wintest::desktop_windows().size(), windows - 1) << "only the top patcher's window went";
}

} // namespace
