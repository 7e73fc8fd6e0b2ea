// The patcher toolbar (the window cases run under xvfb-run): the item ids
// of a toolbar definition with separators and spacers, each item's caption,
// down caption and drawable from its command or menu, the poll of the
// items' enabled and ticked states in an active window, the disabled items
// of an inactive window until the mouse enters the toolbar, the caption
// shown on hover (the down caption for a ticked item), and a click that runs
// the item's command on the view.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher_views.h"

#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

t_jcommand *command(const char *message, const char *label, const char *target, const char *icon,
                    const char *caption, const char *downcaption, t_atom_long flags) {
    if (t_jcommand *c = jcommand_lookup(S_(message))) return c;
    auto sym = [](const char *s) { return s ? S_(s) : nullptr; };
    return jcommand_new(S_(message), S_(label), S_(target), nullptr, S_(""), S_(""), S_(""), S_(""), flags, 0,
                        sym(icon), nullptr, sym(caption), sym(downcaption), nullptr, 0, nullptr);
}

t_jtoolbar *toolbar(const char *id, const std::vector<const char *> &names) {
    if (t_jtoolbar *t = jtoolbar_lookup(S_(id))) return t;
    std::vector<t_atom> av(names.size());
    for (size_t i = 0; i < names.size(); ++i) atom_setsym(&av[i], S_(names[i]));
    return jtoolbar_new(S_(id), static_cast<t_atom_long>(av.size()), av.data());
}

std::vector<int> ids(const juce::Array<int> &a) { return std::vector<int>(a.begin(), a.end()); }

// The text an item shows in place of an icon ("" for another drawable).
std::string shown_text(const PatcherToolbarButton *b) {
    const auto *t = b ? dynamic_cast<const juce::DrawableText *>(b->getNormalDrawable()) : nullptr;
    return t ? t->getText().toStdString() : std::string();
}

// ---- Item ids. ----

class ToolbarItems : public ::testing::Test {};

TEST_F(ToolbarItems, SeparatorsAndSpacersTakeTheToolbarsOwnIdsAndOtherItemsTheirPositions) {
    command("tbi_one", "One", "tbi_nobody", nullptr, nullptr, nullptr, 0);
    const struct {
        const char *id;
        std::vector<const char *> names;
        std::vector<int> defaults, available;
    } cases[] = {
        {"tbi_five", {"tbi_one", "-", "tbi_two", "--", "tbi_three"}, {1, -1, 3, -3, 5}, {1, 3, 5, -1, -3}},
        {"tbi_spaced", {" ", "tbi_one", " ", "-", "-"}, {-2, 2, -2, -1, -1}, {2, -1, -2}},
        {"tbi_plain", {"tbi_one", "tbi_unknown"}, {1, 2}, {1, 2}},
        {"tbi_empty", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        if (!c.names.empty()) {
            ASSERT_NE(toolbar(c.id, c.names), nullptr);
        }
        PatcherToolbarItemFactory f(nullptr, nullptr, S_(c.id));
        juce::Array<int> defaults, available;
        f.getDefaultItemSet(defaults);
        f.getAllToolbarItemIds(available);
        EXPECT_EQ(ids(defaults), c.defaults);
        EXPECT_EQ(ids(available), c.available);
    }
    // No definition of that name, or no name: no items.
    PatcherToolbarItemFactory none(nullptr, nullptr, S_("tbi_undefined"));
    EXPECT_EQ(none.getNumDefinedItems(), 0);
    PatcherToolbarItemFactory unnamed(nullptr, nullptr, nullptr);
    EXPECT_EQ(unnamed.getNumDefinedItems(), 0);
    EXPECT_EQ(none.createItem(1), nullptr);
}

// ---- The toolbar of a real window. ----

std::string patcher_text(const char *toolbarid) {
    return std::string("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 480.0, 360.0 ], "
                       "\"locked\" : 0, \"toolbarvisible\" : 1, \"toolbarid\" : \"") +
           toolbarid +
           "\", \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
           "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";
}

class ToolbarWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        // The view's own commands: "edit" toggles the lock and is ticked
        // while unlocked, "grid" is ticked with the grid on and enabled
        // while unlocked, "removeallwiretaps" is never enabled.
        command("edit", "Edit", "owner", nullptr, "Unlocked", "Locked Now", 0);
        command("grid", "Grid", "owner", nullptr, nullptr, nullptr, 0);
        command("removeallwiretaps", "Remove All Watchpoints", "owner", nullptr, nullptr, nullptr, 0);
        ASSERT_NE(toolbar("tbw_bar", {"edit", "-", "grid", "removeallwiretaps"}), nullptr);
    }
    void TearDown() override { close(); }
    void openWith(const char *toolbarid) {
        const std::string text = patcher_text(toolbarid);
        ASSERT_NO_FATAL_FAILURE(open(text.c_str()));
        ASSERT_NE(x->frame, nullptr);
        bar = x->frame->getToolbar();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isShowing());
    }
    void activate(bool on) {
        object_method(v, S_("activate"), reinterpret_cast<void *>(static_cast<t_ptr_int>(on ? 1 : 0)));
    }
    PatcherToolbarButton *edit() const { return bar->getButton(1); }
    PatcherToolbarButton *grid() const { return bar->getButton(3); }
    PatcherToolbarButton *never() const { return bar->getButton(4); }
    // Waits for the poll to show the states.
    bool polled(const std::function<bool()> &pred) { return wintest::pump_until(pred, 5000); }

    PatcherToolbarComponent *bar = nullptr;
};

TEST_F(ToolbarWindow, TheToolbarShowsOneSquareButtonPerItemWithASeparatorBetween) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    ASSERT_EQ(bar->getNumItems(), 4);
    EXPECT_EQ(bar->getItemId(1), juce::ToolbarItemFactory::separatorBarId);
    for (PatcherToolbarButton *b : {edit(), grid(), never()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->getWidth(), bar->getHeight()) << "square";
        EXPECT_FALSE(b->getWantsKeyboardFocus());
    }
    EXPECT_LT(edit()->getRight(), grid()->getX());
    EXPECT_LT(grid()->getRight(), never()->getX() + 1);
    EXPECT_EQ(edit()->getButtonText(), "Unlocked") << "the command's caption";
    EXPECT_EQ(grid()->getButtonText(), "Grid") << "the label without a caption";
    // Without an icon the item's name is drawn.
    EXPECT_EQ(shown_text(edit()), "edit");
    EXPECT_EQ(shown_text(never()), "removeallwiretaps");
}

TEST_F(ToolbarWindow, AnActiveWindowPollsEachItemsEnabledAndTickedStateFromTheView) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    activate(true);
    ASSERT_TRUE(bar->getActive());
    EXPECT_TRUE(bar->isPolling());
    ASSERT_TRUE(polled([&] { return edit()->isEnabled() && edit()->getToggleState(); })) << "unlocked: ticked";
    EXPECT_FALSE(never()->isEnabled());
    EXPECT_TRUE(grid()->isEnabled());
    EXPECT_FALSE(grid()->getToggleState());
    // Changes of the model show at a later poll.
    object_attr_setlong(v, S_("grid"), 1);
    EXPECT_TRUE(polled([&] { return grid()->getToggleState(); })) << "grid on: ticked";
    object_attr_setlong(v, S_("locked"), 1);
    EXPECT_TRUE(polled([&] { return !edit()->getToggleState() && !grid()->isEnabled(); }))
        << "locked: edit unticked, grid disabled";
    // A hidden toolbar stops polling.
    object_attr_setchar(v, S_("toolbarvisible"), 0);
    wintest::settle(2);
    EXPECT_FALSE(bar->isPolling());
    object_attr_setchar(v, S_("toolbarvisible"), 1);
    wintest::settle(2);
    EXPECT_TRUE(bar->isPolling());
}

TEST_F(ToolbarWindow, AnInactiveWindowsItemsAreDisabledUntilTheMouseIsOverTheToolbar) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    activate(true);
    ASSERT_TRUE(polled([&] { return edit()->isEnabled(); }));
    activate(false);
    EXPECT_FALSE(bar->isPolling());
    for (PatcherToolbarButton *b : {edit(), grid(), never()}) EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(edit()->getToggleState()) << "the tick stays as it was";
    wintest::move(*bar, {bar->getWidth() - 4, bar->getHeight() / 2});
    wintest::settle(2);
    ASSERT_TRUE(bar->getIsMouseInside());
    EXPECT_TRUE(edit()->isEnabled());
    EXPECT_TRUE(grid()->isEnabled());
    EXPECT_FALSE(never()->isEnabled()) << "enabled as its command says";
    // Moving onto a button stays inside the toolbar.
    wintest::move(*grid(), grid()->getLocalBounds().getCentre());
    wintest::settle(2);
    EXPECT_TRUE(bar->getIsMouseInside());
    EXPECT_TRUE(grid()->isEnabled());
    wintest::move(*pc, {100, 100});
    wintest::settle(2);
    EXPECT_FALSE(bar->getIsMouseInside());
    for (PatcherToolbarButton *b : {edit(), grid(), never()}) EXPECT_FALSE(b->isEnabled());
}

TEST_F(ToolbarWindow, HoveringAnItemShowsItsCaptionBelowItAndTheDownCaptionWhenTicked) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    activate(true);
    ASSERT_TRUE(polled([&] { return edit()->getToggleState(); }));
    wintest::move(*edit(), edit()->getLocalBounds().getCentre());
    wintest::settle(2);
    ToolbarCaptionComponent *caption = edit()->getCaptionComponent();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getText(), "Locked Now") << "ticked: the down caption";
    EXPECT_TRUE(caption->isOnDesktop());
    int bx = 0, by = 0, bw = 0, bh = 0;
    caption->getShowBelowLocation(bx, by, bw, bh);
    EXPECT_EQ(juce::Rectangle<int>(bx, by, bw, bh), edit()->getScreenBounds());
    // The state changes under the caption: it is made again.
    object_attr_setlong(v, S_("locked"), 1);
    EXPECT_TRUE(polled([&] {
        return edit()->getCaptionComponent() && edit()->getCaptionComponent()->getText() == "Unlocked";
    }));
    wintest::move(*pc, {100, 100});
    wintest::settle(2);
    EXPECT_EQ(edit()->getCaptionComponent(), nullptr) << "gone when the mouse leaves";
    wintest::move(*grid(), grid()->getLocalBounds().getCentre());
    wintest::settle(2);
    ASSERT_NE(grid()->getCaptionComponent(), nullptr);
    EXPECT_EQ(grid()->getCaptionComponent()->getText(), "Grid");
    object_attr_setchar(v, S_("toolbarvisible"), 0);
    wintest::settle(2);
    EXPECT_EQ(grid()->getCaptionComponent(), nullptr) << "gone with the hidden button";
}

TEST_F(ToolbarWindow, AClickOnAnItemRunsItsCommandOnTheView) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    activate(true);
    ASSERT_TRUE(polled([&] { return edit()->isEnabled(); }));
    ASSERT_EQ(x->locked, 0);
    wintest::click_centre(*edit());
    wintest::settle(2);
    EXPECT_NE(x->locked, 0) << "the click locked the view";
    EXPECT_FALSE(edit()->getToggleState()) << "updated right after the click";
    wintest::click_centre(*edit());
    wintest::settle(2);
    EXPECT_EQ(x->locked, 0);
    EXPECT_TRUE(edit()->getToggleState());
    // A disabled item does nothing.
    object_attr_setlong(v, S_("grid"), 0);
    object_attr_setlong(v, S_("locked"), 1);
    ASSERT_TRUE(polled([&] { return !grid()->isEnabled(); }));
    wintest::click_centre(*grid());
    wintest::settle(2);
    EXPECT_EQ(x->grid, 0);
}

TEST_F(ToolbarWindow, ANewToolbarIdRebuildsTheItems) {
    ASSERT_NE(toolbar("tbw_other", {"grid"}), nullptr);
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    ASSERT_EQ(bar->getNumItems(), 4);
    object_attr_setsym(v, S_("toolbarid"), S_("tbw_other"));
    wintest::settle(2);
    ASSERT_EQ(bar->getNumItems(), 1);
    ASSERT_NE(bar->getButton(1), nullptr);
    EXPECT_EQ(bar->getButton(1)->getButtonText(), "Grid");
    EXPECT_EQ(bar->getButton(1)->getWidth(), bar->getHeight());
}

} // namespace
