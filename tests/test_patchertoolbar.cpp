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
#include "temp_folder.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher_views.h"

#include <cstring>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// Equal text gives the same pointer, so symbols made here can be compared by address and used as
// keys for the lookups below.
t_symbol *S_(const char *s) { return gensym(s); }

// Registers a command once. Definitions outlive a single test, so a later call with the same
// message returns the first definition and ignores every other argument. Two tests that need
// different captions or icons must therefore use different messages.
t_jcommand *command(const char *message, const char *label, const char *target, const char *icon,
                    const char *caption, const char *downcaption, t_atom_long flags) {
    if (t_jcommand *c = jcommand_lookup(S_(message))) return c;
    // A null text stays a null symbol and does not become an empty one. The "grid" command depends
    // on this: it has no caption, and its button falls back to the label "Grid".
    auto sym = [](const char *s) { return s ? S_(s) : nullptr; };
    return jcommand_new(S_(message), S_(label), S_(target), nullptr, S_(""), S_(""), S_(""), S_(""), flags, 0,
                        sym(icon), nullptr, sym(caption), sym(downcaption), nullptr, 0, nullptr);
}

// Works like command(): an id that is already known returns the stored toolbar and the given names
// are not looked at. A new list of items needs a new id.
t_jtoolbar *toolbar(const char *id, const std::vector<const char *> &names) {
    if (t_jtoolbar *t = jtoolbar_lookup(S_(id))) return t;
    std::vector<t_atom> av(names.size());
    for (size_t i = 0; i < names.size(); ++i) atom_setsym(&av[i], S_(names[i]));
    return jtoolbar_new(S_(id), static_cast<t_atom_long>(av.size()), av.data());
}

// Copies a JUCE array into a vector so that the expectations can compare and print it as a whole.
std::vector<int> ids(const juce::Array<int> &a) { return std::vector<int>(a.begin(), a.end()); }

// The text an item shows in place of an icon ("" for another drawable).
std::string shown_text(const PatcherToolbarButton *b) {
    // A null button, a button without a drawable and a drawable of another kind all end in a null
    // t, so callers may pass the result of getButton() unchecked.
    const auto *t = b ? dynamic_cast<const juce::DrawableText *>(b->getNormalDrawable()) : nullptr;
    return t ? t->getText().toStdString() : std::string();
}

// ---- Item ids. ----

class ToolbarItems : public ::testing::Test {};

// An ordinary item's id is its position counted from 1, with separators and spacers taking up
// positions too. In "tbi_five" the name "tbi_two" stands third and gets 3, while "-" gives -1, a
// blank -2 and "--" -3. The default set follows the definition and repeats ids; the available set
// lists the positions first, then each special id once in the order -1, -2, -3, whichever came
// first in the definition.
TEST_F(ToolbarItems, SeparatorsAndSpacersTakeTheToolbarsOwnIdsAndOtherItemsTheirPositions) {
    // Of the names used below just this one is given a command. The others still get ids, so
    // numbering must not depend on whether a command can be found.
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
        // The empty case registers nothing, so its factory is asked about an id without a
        // definition and has to leave both lists empty.
        if (!c.names.empty()) {
            ASSERT_NE(toolbar(c.id, c.names), nullptr);
        }
        // The first two arguments are null: the id lists have to come from the definition alone,
        // without a window.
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
    // Asking for an item without a definition must give null, although 1 would be a valid position
    // in a toolbar with items.
    EXPECT_EQ(none.createItem(1), nullptr);
}

// ---- The toolbar of a real window. ----

std::string patcher_text(const char *toolbarid) {
    // The patcher starts unlocked, so that "edit" begins ticked, and with its toolbar visible,
    // which openWith() insists on. The id is pasted between the quotes as it is and must need no
    // escaping.
    return std::string("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 480.0, 360.0 ], "
                       "\"locked\" : 0, \"toolbarvisible\" : 1, \"toolbarid\" : \"") +
           toolbarid +
           "\", \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
           "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";
}

// Each test calls openWith() first, since bar is null until then, and activate(true) when it wants
// the items polled. The window members x, v and pc come from the base class, while the commands
// and the toolbar definition stay registered from one test to the next.
class ToolbarWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once, before start(), yet TearDown still runs. close() is
        // therefore reached with no window opened.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        // The view's own commands: "edit" toggles the lock and is ticked
        // while unlocked, "grid" is ticked with the grid on and enabled
        // while unlocked, "removeallwiretaps" is never enabled.
        command("edit", "Edit", "owner", nullptr, "Unlocked", "Locked Now", 0);
        command("grid", "Grid", "owner", nullptr, nullptr, nullptr, 0);
        command("removeallwiretaps", "Remove All Watchpoints", "owner", nullptr, nullptr, nullptr, 0);
        // The order fixes the ids used by the accessors below: edit is 1, the separator takes
        // position 2, grid is 3 and the disabled command is 4.
        ASSERT_NE(toolbar("tbw_bar", {"edit", "-", "grid", "removeallwiretaps"}), nullptr);
    }
    void TearDown() override { close(); }
    // A failed ASSERT returns from this helper alone, not from the test. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that they do not go on with a null bar.
    void openWith(const char *toolbarid) {
        const std::string text = patcher_text(toolbarid);
        ASSERT_NO_FATAL_FAILURE(open(text.c_str()));
        ASSERT_NE(x->frame, nullptr);
        bar = x->frame->getToolbar();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isShowing());
    }
    void activate(bool on) {
        // The flag travels as a pointer-sized argument, so it is widened to t_ptr_int before the
        // cast to a pointer.
        object_method(v, S_("activate"), reinterpret_cast<void *>(static_cast<t_ptr_int>(on ? 1 : 0)));
    }
    // getButton() takes an item id, not an index among the buttons, which is why grid is 3 and not
    // 2.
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
    // getItemId() counts from 0, unlike the item ids themselves: index 1 is the second item, the
    // separator.
    EXPECT_EQ(bar->getItemId(1), juce::ToolbarItemFactory::separatorBarId);
    for (PatcherToolbarButton *b : {edit(), grid(), never()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->getWidth(), bar->getHeight()) << "square";
        // Without this a click on a button would take the keyboard focus away from the patcher.
        EXPECT_FALSE(b->getWantsKeyboardFocus());
    }
    // getRight() lies one past the last pixel, so a strict "less than" demands a gap, here the
    // separator's. The next line adds 1 to the other side and so lets neighbours touch.
    EXPECT_LT(edit()->getRight(), grid()->getX());
    EXPECT_LT(grid()->getRight(), never()->getX() + 1);
    EXPECT_EQ(edit()->getButtonText(), "Unlocked") << "the command's caption";
    EXPECT_EQ(grid()->getButtonText(), "Grid") << "the label without a caption";
    // Without an icon the item's name is drawn.
    EXPECT_EQ(shown_text(edit()), "edit");
    EXPECT_EQ(shown_text(never()), "removeallwiretaps");
}

// The poll copies state from the view to the buttons. It must run while the window is active and
// the toolbar visible, and pick up changes made to the view without any call to the toolbar.
TEST_F(ToolbarWindow, AnActiveWindowPollsEachItemsEnabledAndTickedStateFromTheView) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    activate(true);
    ASSERT_TRUE(bar->getActive());
    EXPECT_TRUE(bar->isPolling());
    ASSERT_TRUE(polled([&] { return edit()->isEnabled() && edit()->getToggleState(); })) << "unlocked: ticked";
    EXPECT_FALSE(never()->isEnabled());
    // The wait above looked at edit alone. This check relies on the same pass of the poll having
    // brought the other buttons up to date as well.
    EXPECT_TRUE(grid()->isEnabled());
    EXPECT_FALSE(grid()->getToggleState());
    // Changes of the model show at a later poll.
    object_attr_setlong(v, S_("grid"), 1);
    EXPECT_TRUE(polled([&] { return grid()->getToggleState(); })) << "grid on: ticked";
    // One change of the view reaches two items, so the condition waits for both; waiting for edit
    // alone could end before grid was looked at.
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

// Deactivation disables the items at once and stops the poll. While the window is inactive,
// entering the toolbar gives the items the state their commands report, and leaving it disables
// them again.
TEST_F(ToolbarWindow, AnInactiveWindowsItemsAreDisabledUntilTheMouseIsOverTheToolbar) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    activate(true);
    ASSERT_TRUE(polled([&] { return edit()->isEnabled(); }));
    activate(false);
    EXPECT_FALSE(bar->isPolling());
    for (PatcherToolbarButton *b : {edit(), grid(), never()}) EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(edit()->getToggleState()) << "the tick stays as it was";
    // This point at the right end of the bar enters the toolbar without aiming at a button, so
    // that the bar's own handling is tried first.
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

// "edit" is ticked while unlocked, so hovering first shows its down caption "Locked Now"; after
// the lock the tick goes and the plain caption "Unlocked" takes its place.
TEST_F(ToolbarWindow, HoveringAnItemShowsItsCaptionBelowItAndTheDownCaptionWhenTicked) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_bar"));
    activate(true);
    // The caption's text depends on the tick, so the tick must have arrived before the mouse does.
    ASSERT_TRUE(polled([&] { return edit()->getToggleState(); }));
    wintest::move(*edit(), edit()->getLocalBounds().getCentre());
    wintest::settle(2);
    ToolbarCaptionComponent *caption = edit()->getCaptionComponent();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getText(), "Locked Now") << "ticked: the down caption";
    EXPECT_TRUE(caption->isOnDesktop());
    int bx = 0, by = 0, bw = 0, bh = 0;
    // The caption remembers the rectangle it was placed under, in screen coordinates, which is why
    // it is compared with the button's screen bounds.
    caption->getShowBelowLocation(bx, by, bw, bh);
    EXPECT_EQ(juce::Rectangle<int>(bx, by, bw, bh), edit()->getScreenBounds());
    // The state changes under the caption: it is made again.
    object_attr_setlong(v, S_("locked"), 1);
    // The caption is fetched anew on each try and checked for null, because the pointer taken
    // above belongs to the component being replaced.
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
    // The mouse does not move here, so the caption has to go because its button is hidden and not
    // because the mouse left.
    object_attr_setchar(v, S_("toolbarvisible"), 0);
    wintest::settle(2);
    EXPECT_EQ(grid()->getCaptionComponent(), nullptr) << "gone with the hidden button";
}

// The first click locks the view and the second unlocks it. The tick is read after two settling
// turns and not awaited through polled(), since a click has to refresh the item itself.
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

// Item 1 is "edit" in the old toolbar and "grid" in the new one. The caption of button 1 therefore
// shows that the items were made again, and not merely cut down from four to one.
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

namespace {

// An item drawn from its icon files on the search path: the normal icon,
// the down icon while ticked, and the normal icon faded while disabled.
class ToolbarIconWindow : public ToolbarWindow {
protected:
    void SetUp() override {
        ToolbarWindow::SetUp();
        // GTEST_SKIP in the base class leaves only the base class's SetUp. Without this check the
        // icons and commands would still be set up on a machine with no display.
        if (IsSkipped()) return;
        writeIcon("tbw_red.png", juce::Colours::red);
        writeIcon("tbw_blue.png", juce::Colours::blue);
        ASSERT_EQ(path_addsearchpath(dir.path(), 0), 0);
        // Made directly because command() passes no down icon. The eleventh argument is the normal
        // icon and the twelfth the one for the ticked state.
        t_jcommand *snap = jcommand_new(S_("snaptogrid"), S_("Snap"), S_("owner"), nullptr, S_(""), S_(""), S_(""),
                                        S_(""), 0, 0, S_("tbw_red.png"), S_("tbw_blue.png"), nullptr, nullptr,
                                        nullptr, 0, nullptr);
        ASSERT_NE(snap, nullptr);
        // No file of this name is written, so the button must fall back to drawing the icon's name
        // as text.
        command("tbw_lost", "Lost", "owner", "tbw_nowhere.png", nullptr, nullptr, 0);
        ASSERT_NE(jmenu_new(S_("tbw_menu"), S_("Things"), S_(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            nullptr),
                  nullptr);
        // The ids are 1 for the command with both icons, 2 for the one whose icon is lost and 3
        // for the menu. The third name is that of a menu, with no command made for it here.
        ASSERT_NE(toolbar("tbw_icons", {"snaptogrid", "tbw_lost", "tbw_menu"}), nullptr);
    }
    // The path is removed while dir still exists; the folder goes later, with the fixture object.
    void TearDown() override {
        path_removepath(dir.path());
        ToolbarWindow::TearDown();
    }
    void writeIcon(const char *name, juce::Colour c) {
        juce::Image img(juce::Image::ARGB, 16, 16, true);
        juce::Graphics(img).fillAll(c);
        juce::File file(juce::String(dir.sys(name)));
        // FileOutputStream appends to a file that exists, so a name may be written once per
        // folder. Leaving the function destroys the stream and flushes it, after which the image
        // is complete on disk.
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(img, out));
    }
    // The colour at the centre of the item over the toolbar's background.
    juce::Colour centre(juce::Component &c) {
        juce::Image shot = bar->createComponentSnapshot(c.getBounds(), true, 1.0f);
        return shot.getPixelAt(shot.getWidth() / 2, shot.getHeight() / 2);
    }

    TempFolder dir{"zam_tbicons"};
};

TEST_F(ToolbarIconWindow, AnItemShowsItsIconItsDownIconWhenTickedAndAFadedIconWhenDisabled) {
    ASSERT_NO_FATAL_FAILURE(openWith("tbw_icons"));
    PatcherToolbarButton *snap = bar->getButton(1);
    ASSERT_NE(snap, nullptr);
    // The kind of drawable tells a loaded icon from the text fallback: an image here, a text for
    // button 2.
    EXPECT_NE(dynamic_cast<const juce::DrawableImage *>(snap->getNormalDrawable()), nullptr);
    EXPECT_NE(snap->getDownDrawable(), nullptr);
    // An icon that cannot be found shows its name; a menu's item its label.
    EXPECT_EQ(shown_text(bar->getButton(2)), "tbw_nowhere.png");
    EXPECT_EQ(bar->getButton(2)->getDownDrawable(), nullptr);
    EXPECT_EQ(bar->getButton(3)->getButtonText(), "Things");
    EXPECT_EQ(shown_text(bar->getButton(3)), "tbw_menu");
    EXPECT_TRUE(bar->getButton(3)->shouldDestroyCaptionOnClick()) << "a menu's caption goes on click";
    EXPECT_FALSE(snap->shouldDestroyCaptionOnClick());

    activate(true);
    ASSERT_TRUE(polled([&] { return snap->isEnabled() && !snap->getToggleState(); }));
    // The margin of 30 leaves room for small colour shifts from scaling and blending while still
    // telling red from blue.
    EXPECT_LT(wintest::colour_distance(centre(*snap), juce::Colours::red), 30) << "the icon";
    object_attr_setlong(v, S_("gridsnap"), 1);
    ASSERT_TRUE(polled([&] { return snap->getToggleState(); }));
    EXPECT_LT(wintest::colour_distance(centre(*snap), juce::Colours::blue), 30) << "the down icon";
    // The snap is switched off before locking, so that what fades is the red normal icon. A button
    // still ticked would leave it open which icon was drawn.
    object_attr_setlong(v, S_("gridsnap"), 0);
    object_attr_setlong(v, S_("locked"), 1);
    ASSERT_TRUE(polled([&] { return !snap->isEnabled() && !snap->getToggleState(); }));
    const juce::Colour faded = centre(*snap);
    // Two bounds enclose the faded colour: far from pure red, yet with red at least 41 above
    // green, so an icon that had vanished or turned grey fails too.
    EXPECT_GT(wintest::colour_distance(faded, juce::Colours::red), 100) << "faded";
    EXPECT_GT(faded.getRed(), faded.getGreen() + 40) << "still reddish";
}

// A caption is centred below its rectangle, kept inside the monitor: moved
// left at the right edge, right at the left edge, and above the rectangle
// near the bottom.
TEST_F(ToolbarWindow, ACaptionNearTheScreensEdgesStaysOnTheScreen) {
    // No patcher is opened here; the fixture is used for its display check and start().
    const juce::Displays::Display *d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(d, nullptr);
    const juce::Rectangle<int> area = d->totalArea;
    // One caption serves all four cases, so each call must place it afresh whatever its last
    // position was.
    ToolbarCaptionComponent caption("A caption of some length", true);
    const struct {
        const char *where;
        juce::Rectangle<int> below;
    } cases[] = {
        {"middle", {area.getCentreX() - 13, area.getCentreY(), 26, 26}},
        {"right edge", {area.getRight() - 20, area.getCentreY(), 20, 26}},
        {"left edge", {area.getX(), area.getCentreY(), 20, 26}},
        {"bottom", {area.getCentreX(), area.getBottom() - 26, 26, 26}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        // The bottom case leaves no room underneath, since its rectangle ends at the screen's last
        // row. The caption then ends 2 pixels above the rectangle, where the other cases start it
        // 2 pixels below.
        caption.showBelowGlobalRect(c.below.getX(), c.below.getY(), c.below.getWidth(), c.below.getHeight());
        const juce::Rectangle<int> r = caption.getBounds();
        EXPECT_TRUE(caption.isOnDesktop());
        EXPECT_TRUE(area.contains(r)) << r.toString();
        if (!std::strcmp(c.where, "bottom")) {
            EXPECT_EQ(r.getBottom(), c.below.getY() - 2) << "above the rectangle";
        } else {
            EXPECT_EQ(r.getY(), c.below.getBottom() + 2) << "below the rectangle";
        }
        if (!std::strcmp(c.where, "right edge")) {
            EXPECT_EQ(r.getRight(), area.getRight());
        }
        if (!std::strcmp(c.where, "left edge")) {
            EXPECT_EQ(r.getX(), area.getX());
        }
        if (!std::strcmp(c.where, "middle")) {
            // The tolerance allows for halving odd widths to whole pixels, both in the caption and
            // in the rectangle.
            EXPECT_NEAR(r.getCentreX(), c.below.getCentreX(), 3);
        }
    }
}

} // namespace
