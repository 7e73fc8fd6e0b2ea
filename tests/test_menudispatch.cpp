// Menus at work, without a display: before a menu opens its items ask
// their receivers and are enabled, disabled or left; a chosen item's
// command reaches the application object, the window or its owner with
// the toggle, alternate and plain forms; the state operations, clearing,
// pop-ups, the clue of the command under the mouse; receivers that have
// gone or never answer.
#include "menu_dispatch_support.h"
#include "window_test_support.h"

#include <string>
#include <vector>

using namespace mdtest;

namespace {

using Log = std::vector<std::string>;

class MenuDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        menu = test_menu();
        ASSERT_NE(menu, nullptr);
        // Every item enabled and unchecked, labels back.
        const t_atom_long n = linklist_getsize(menu->m_items);
        for (t_atom_long i = 0; i < n; i++) {
            auto *it = static_cast<t_jmenuitem *>(linklist_getindex(menu->m_items, i));
            if (it->i_kind == JMENUITEM_SEPARATOR) continue;
            sysmenu_setitem(menu->m_native, it->i_position, 1);
            it->i_enabled = 1;
            if (it->i_command) {
                jmenu_command_setstate(it->i_command->c_message, 0);
                jmenu_command_invert(it->i_command->c_message, 0);
            }
        }
    }
    t_atom_long run(const char *message, t_object *window = nullptr) {
        t_jmenuitem *it = item_of(menu, message);
        return it ? jmenu_process(it->i_id, window) : -99;
    }
    t_jmenu *menu = nullptr;
    Receivers r;
};

// ---- Enabling ----

TEST_F(MenuDispatch, WithoutAWindowTheWindowAndOwnerCommandsAreDisabled) {
    r.app_answers[S("md_plain")] = 0;
    r.app_answers[S("md_toggle")] = 1;
    interface_setmenus_forwindow(nullptr, menu->m_native);
    EXPECT_FALSE(shown(menu, item_of(menu, "md_win")).enabled);
    EXPECT_FALSE(shown(menu, item_of(menu, "md_own")).enabled);
    EXPECT_FALSE(shown(menu, item_of(menu, "md_plain")).enabled); // answered 0
    EXPECT_TRUE(shown(menu, item_of(menu, "md_toggle")).enabled);  // answered 1
    // No answer (-1), no method, no receiver: left as they were.
    EXPECT_TRUE(shown(menu, item_of(menu, "md_inv")).enabled);
    EXPECT_TRUE(shown(menu, item_of(menu, "md_mutecmd")).enabled);
    EXPECT_TRUE(shown(menu, item_of(menu, "md_gone")).enabled);
    // The submenu's enabler targets the owner: without one, left.
    EXPECT_TRUE(shown(menu, submenu_item(menu)).enabled);
}

TEST_F(MenuDispatch, WithAWindowItsOwnerAnswersForTheOwnerCommands) {
    sysmenu_setitem(menu->m_native, item_of(menu, "md_win")->i_position, 0);
    r.owner_answers[S("md_own")] = 0;
    r.owner_answers[S("md_subenabler")] = 1;
    interface_setmenus_forwindow(&r.window->ob, menu->m_native);
    EXPECT_TRUE(shown(menu, item_of(menu, "md_win")).enabled); // window commands: wholesale
    EXPECT_FALSE(shown(menu, item_of(menu, "md_own")).enabled);
    EXPECT_TRUE(shown(menu, submenu_item(menu)).enabled);
    r.owner_answers[S("md_own")] = 1;
    r.owner_answers[S("md_subenabler")] = 0;
    interface_setmenus_forwindow(&r.window->ob, menu->m_native);
    EXPECT_TRUE(shown(menu, item_of(menu, "md_own")).enabled);
    EXPECT_FALSE(shown(menu, submenu_item(menu)).enabled);
}

TEST_F(MenuDispatch, TheApplicationObjectHearsUpdatemenuAndUsesTheActiveWindow) {
    t_object *zam = S("zam")->s_thing;
    ASSERT_NE(zam, nullptr);
    r.owner_answers[S("md_own")] = 0;
    object_attr_setobj(zam, S("activewindow"), &r.window->ob);
    EXPECT_EQ(interface_gettopwindow(), &r.window->ob);
    object_method(zam, S("updatemenu"), menu->m_native);
    EXPECT_FALSE(shown(menu, item_of(menu, "md_own")).enabled);
    object_attr_setobj(zam, S("activewindow"), nullptr);
    object_method(zam, S("updatemenu"), menu->m_native);
    EXPECT_FALSE(shown(menu, item_of(menu, "md_win")).enabled);
    // A native menu that is not one of ours is left alone.
    t_sysmenu *other = sysmenu_new(3000, "Other");
    object_method(zam, S("updatemenu"), other);
    sysmenu_dispose(other);
}

TEST_F(MenuDispatch, AReplacedTextComesBackAtTheNextUpdateUnlessTheReceiverSetsItAgain) {
    EXPECT_EQ(jmenu_command_settext(S("md_plain"), "Something Else"), 0);
    EXPECT_EQ(shown(menu, item_of(menu, "md_plain")).text, "Something Else");
    interface_setmenus_forwindow(nullptr, menu->m_native);
    EXPECT_EQ(shown(menu, item_of(menu, "md_plain")).text, "Plain");
}

// ---- Running commands ----

TEST_F(MenuDispatch, EachTargetGetsItsMessageWithTheCommandId) {
    const t_atom_long plain = item_of(menu, "md_plain")->i_id;
    EXPECT_EQ(run("md_plain"), 0);
    EXPECT_EQ(r.take(), (Log{"md_plain " + std::to_string(plain)}));
    EXPECT_EQ(run("md_win", &r.window->ob), 0);
    EXPECT_EQ(r.take(), (Log{"md_win " + std::to_string(item_of(menu, "md_win")->i_id)}));
    EXPECT_EQ(r.window->targetwind_seen, &r.window->ob); // the target window during the call
    EXPECT_EQ(jmenu_gettargetwind(), nullptr);           // and cleared after it
    EXPECT_EQ(run("md_own", &r.window->ob), 0);
    EXPECT_EQ(r.take(), (Log{"md_own " + std::to_string(item_of(menu, "md_own")->i_id)}));
    // No receiver: a window command without a window, a target bound to
    // nothing; an id of no command.
    EXPECT_EQ(run("md_win"), -1);
    EXPECT_EQ(run("md_gone"), -1);
    EXPECT_EQ(jmenu_process(987654, nullptr), -1);
    EXPECT_EQ(interface_process(987654, nullptr), -1);
    EXPECT_TRUE(r.take().empty());
    // A command labelled "-" shows as a line but keeps its command.
    t_jmenuitem *dash = item_of(menu, "md_dash");
    ASSERT_NE(dash, nullptr);
    EXPECT_TRUE(shown(menu, dash).separator);
    EXPECT_EQ(run("md_dash"), 0);
    EXPECT_EQ(r.take(), (Log{"md_dash " + std::to_string(dash->i_id)}));
}

TEST_F(MenuDispatch, AToggleSendsTheOppositeOfItsMarkThenOptionsdirtyUnlessTold) {
    t_object *zam = S("zam")->s_thing;
    S("zam")->s_thing = &r.app->ob; // to hear "optionsdirty"
    EXPECT_EQ(run("md_toggle"), 0);
    EXPECT_EQ(r.take(), (Log{"md_toggle 1", "optionsdirty"}));
    // The mark is the receiver's business; set, the next choice sends 0.
    EXPECT_FALSE(shown(menu, item_of(menu, "md_toggle")).checked);
    EXPECT_EQ(jmenu_command_setstate(S("md_toggle"), 1), 0);
    EXPECT_TRUE(shown(menu, item_of(menu, "md_toggle")).checked);
    EXPECT_EQ(run("md_toggle"), 0);
    EXPECT_EQ(r.take(), (Log{"md_toggle 0", "optionsdirty"}));
    EXPECT_EQ(run("md_quiet"), 0); // flag 2: no "optionsdirty"
    EXPECT_EQ(r.take(), (Log{"md_quiet 1"}));
    S("zam")->s_thing = zam;
    t_atom_long state = -5;
    EXPECT_EQ(jmenu_command_getstate(S("md_toggle"), &state), 0);
    EXPECT_EQ(state, 1);
}

TEST_F(MenuDispatch, AnItemShowingTheInvertedLabelSendsTheAlternateMessage) {
    const std::string id = std::to_string(item_of(menu, "md_inv")->i_id);
    EXPECT_EQ(run("md_inv"), 0);
    EXPECT_EQ(jmenu_command_invert(S("md_inv"), 1), 0);
    EXPECT_EQ(shown(menu, item_of(menu, "md_inv")).text, "Hide Thing");
    EXPECT_EQ(run("md_inv"), 0);
    EXPECT_EQ(r.take(), (Log{"md_inv " + id, "md_inv_alt " + id}));
    // The next update shows the label again (the receiver did not invert).
    interface_setmenus_forwindow(nullptr, menu->m_native);
    EXPECT_EQ(shown(menu, item_of(menu, "md_inv")).text, "Show Thing");
}

// ---- State operations, look-ups, clearing ----

TEST_F(MenuDispatch, StateOperationsAnswerMinusOneForAnUnknownCommand) {
    t_atom_long state = 0;
    for (t_atom_long got : {jmenu_command_enable(S("md_none"), 1), jmenu_command_setstate(S("md_none"), 1),
                            jmenu_command_getstate(S("md_none"), &state), jmenu_command_settext(S("md_none"), "x"),
                            jmenu_command_invert(S("md_none"), 1)})
        EXPECT_EQ(got, -1);
    EXPECT_EQ(jmenu_command_enable(S("md_plain"), 0), 0);
    EXPECT_FALSE(shown(menu, item_of(menu, "md_plain")).enabled);
    EXPECT_EQ(jmenu_command_enableall_fortarget(S("md_app"), 0), 0);
    EXPECT_FALSE(shown(menu, item_of(menu, "md_toggle")).enabled);
    EXPECT_TRUE(shown(menu, item_of(menu, "md_win")).enabled);
    // By native position and by selection value.
    t_jmenuitem *it = item_of(menu, "md_inv");
    jmenu_enableitem(menu, it->i_position, 1);
    jmenu_checkitem(menu, it->i_position, 1);
    EXPECT_TRUE(shown(menu, it).enabled);
    EXPECT_TRUE(shown(menu, it).checked);
    jmenu_checkitem(menu, 999, 1); // no such item: nothing
    t_jmenuitem *found = nullptr;
    EXPECT_EQ(jmenu_getitemformenuindex((sysmenu_getid(menu->m_native) << 16) | it->i_position, &found), 0);
    EXPECT_EQ(found, it);
    EXPECT_NE(jmenu_getitemformenuindex((4321 << 16) | 1, &found), 0);
    EXPECT_EQ(found, nullptr);
}

// A command's items in two menus: the command enables or disables them all,
// one item changes alone, in the record and in its native menu.
TEST_F(MenuDispatch, ACommandEnablesItsItemsInEveryMenuAndAnItemItself) {
    t_jcommand *plain = jcommand_lookup(S("md_plain"));
    ASSERT_NE(plain, nullptr);
    t_jmenu *second = jmenu_new(S("md_second"), S("Second"), S(""), S(""), S(""), S(""), S(""), S(""), 0, 0, nullptr);
    ASSERT_NE(second, nullptr);
    t_jmenuitem *there = jmenu_add(second, plain);
    ASSERT_NE(there, nullptr);
    t_jmenuitem *here = item_of(menu, "md_plain");
    t_jmenuitem *other = item_of(menu, "md_toggle");

    jcommand_enable(plain, 0);
    EXPECT_FALSE(shown(menu, here).enabled);
    EXPECT_FALSE(shown(second, there).enabled);
    EXPECT_EQ(here->i_enabled, 0);
    EXPECT_EQ(there->i_enabled, 0);
    EXPECT_TRUE(shown(menu, other).enabled);

    jmenuitem_enable(there, 1);
    EXPECT_TRUE(shown(second, there).enabled);
    EXPECT_EQ(there->i_enabled, 1);
    EXPECT_FALSE(shown(menu, here).enabled);

    jcommand_enable(plain, 5);
    EXPECT_TRUE(shown(menu, here).enabled);
    EXPECT_EQ(here->i_enabled, 1);
    jmenuitem_enable(here, 0);
    EXPECT_FALSE(shown(menu, here).enabled);
    EXPECT_TRUE(shown(second, there).enabled);

    jcommand_enable(nullptr, 0); // nothing to do
    jmenuitem_enable(nullptr, 0);
    jmenu_clearitems(second);
    object_free(second);
}

// A menu made here for clearing: items of two commands, renumbered after.
TEST(MenuClearing, ItemsOfACommandGoAndTheRestAreRenumbered) {
    test_menu();
    t_atom names[5];
    for (int i = 0; i < 5; i++) atom_setsym(names + i, S(i % 2 ? "md_inner" : "md_plain"));
    t_jmenu *m = jmenu_new(S("md_clear"), S("Clear"), S(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 5, names);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(sysmenu_itemcount(m->m_native), 5);
    jmenu_clearcommands(m, jcommand_lookup(S("md_plain")));
    EXPECT_EQ(sysmenu_itemcount(m->m_native), 2);
    EXPECT_EQ(linklist_getsize(m->m_items), 2);
    for (t_atom_long i = 0; i < 2; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        EXPECT_EQ(it->i_position, i + 1);
        EXPECT_EQ(it->i_command, jcommand_lookup(S("md_inner")));
        char text[256];
        sysmenu_gettext(m->m_native, it->i_position, text);
        EXPECT_STREQ(text, "Inner");
    }
    // Clearing again changes nothing; clearing all empties both.
    jmenu_clearcommands(m, jcommand_lookup(S("md_plain")));
    EXPECT_EQ(sysmenu_itemcount(m->m_native), 2);
    jmenu_clearitems(m);
    EXPECT_EQ(sysmenu_itemcount(m->m_native), 0);
    EXPECT_EQ(linklist_getsize(m->m_items), 0);
    object_free(m);
}

// ---- Pop-ups ----

TEST_F(MenuDispatch, APopupRunsTheChosenCommandWithTheWindowsOwnerAsTarget) {
    short preselected = -1;
    t_jmenu *m = menu;
    zamsysmenu::setpopup([&](t_sysmenu *, short, short, short item) {
        preselected = item;
        // Updates during the pop-up ask the owner.
        r.owner_answers[S("md_own")] = 0;
        jmenu_update(m, nullptr);
        return std::make_pair(m->m_native, item_of(m, "md_own")->i_position);
    });
    EXPECT_EQ(jmenu_popup(menu, &r.window->ob, 10, 20, S("md_inv")), 0);
    EXPECT_EQ(preselected, item_of(menu, "md_inv")->i_position);
    EXPECT_FALSE(shown(menu, item_of(menu, "md_own")).enabled);
    EXPECT_EQ(r.take(), (Log{"md_own " + std::to_string(item_of(menu, "md_own")->i_id)}));
    EXPECT_EQ(jmenu_gettargetwind(), nullptr);
    // A name not in the menu preselects nothing; nothing chosen answers 0.
    zamsysmenu::setpopup([&](t_sysmenu *, short, short, short item) {
        preselected = item;
        return std::make_pair(static_cast<t_sysmenu *>(nullptr), short(0));
    });
    EXPECT_EQ(jmenu_popup(menu, nullptr, 10, 20, S("md_elsewhere")), 0);
    EXPECT_EQ(preselected, 0);
    EXPECT_TRUE(r.take().empty());
    zamsysmenu::setpopup(nullptr);
}

// ---- Clues ----

TEST_F(MenuDispatch, TheCommandUnderTheMouseShowsItsClueOrClearsTheWindow) {
    TempFolder dir{"zam_mdclues"};
    dir.write("clues.json", R"J({"clues": [{"class": "commands", "elements": [
        {"id": "md_plain", "head": "Plain Head", "text": "Does the plain thing."},
        {"id": "md_toggle", "text": "Toggles."},
        {"head": "no id: skipped"}]}]})J");
    ASSERT_EQ(jclue_interface_fromfile("clues.json", dir.path()), 0);
    jmenu_showcmdclue(item_of(menu, "md_plain")->i_id);
    EXPECT_STREQ(jclue_lasthead(), "Plain Head");
    EXPECT_STREQ(jclue_lasttext(), "Does the plain thing.");
    EXPECT_EQ(jclue_lastkind(), 0);
    jmenu_showcmdclue(item_of(menu, "md_toggle")->i_id); // no head: the label
    EXPECT_STREQ(jclue_lasthead(), "Toggle");
    EXPECT_STREQ(jclue_lasttext(), "Toggles.");
    jmenu_showcmdclue(item_of(menu, "md_inv")->i_id); // no entry: cleared
    EXPECT_STREQ(jclue_lasthead(), "");
    EXPECT_STREQ(jclue_lasttext(), "");
}

} // namespace

// ---- The menus of a real window ----

namespace {

// The test menu in the menu bar of a window on the desktop: it opens with
// its items enabled as the receivers answered, the item under the mouse
// shows its clue, and a click on an item runs its command.
class MenuDispatchWindow : public MenuDispatch {};

TEST_F(MenuDispatchWindow, MenusEnableShowCluesAndRunCommands) {
    if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder dir{"zam_mdwinclues"};
    dir.write("clues.json", R"J({"clues": [{"class": "commands", "elements": [
        {"id": "md_toggle", "head": "Toggle Head", "text": "Toggles the thing."}]}]})J");
    ASSERT_EQ(jclue_interface_fromfile("clues.json", dir.path()), 0);
    sysmenu_clearbar();
    sysmenu_insert(menu->m_native, 0);
    t_object *zam = S("zam")->s_thing;
    object_attr_setobj(zam, S("activewindow"), &r.window->ob);
    r.owner_answers[S("md_own")] = 0;
    r.app_answers[S("md_plain")] = 0;
    {
        wintest::BarWindow w;
        wintest::XTest xt;
        ASSERT_TRUE(xt.ok());
        ASSERT_TRUE(wintest::pump_until([&] { return w.isShowing(); }));
        wintest::settle();
        xt.click_at(w.bar()->localPointToGlobal(juce::Point<int>(14, 12)));
        ASSERT_TRUE(wintest::pump_until([] { return !wintest::menu_windows().empty(); }));
        juce::Component *popup = wintest::menu_windows().front();
        std::vector<std::string> texts;
        const auto items = wintest::menu_items(popup);
        for (const auto &i : items) texts.push_back(i.text + (i.enabled ? "" : " (off)"));
        EXPECT_EQ(texts, (std::vector<std::string>{"Plain (off)", "Toggle", "Quiet Toggle", "Show Thing", "For Window",
                                                   "For Owner (off)", "Mute", "Gone", "More"}));
        wintest::snapshot(*popup, "menudispatch_menu");
        // The mouse over "Toggle": its clue.
        juce::Component *toggle = items.at(1).comp;
        xt.move_to(toggle->localPointToGlobal(toggle->getLocalBounds().getCentre()));
        EXPECT_TRUE(wintest::pump_until([] { return std::string(jclue_lasthead()) == "Toggle Head"; }));
        EXPECT_STREQ(jclue_lasttext(), "Toggles the thing.");
        // The mouse over "For Window", then Return: it runs for the active
        // window.
        r.take();
        juce::Component *forwin = items.at(4).comp;
        xt.move_to(forwin->localPointToGlobal(forwin->getLocalBounds().getCentre()));
        wintest::settle(20);
        xt.focus(*popup);
        xt.key(0xff0d); // Return
        EXPECT_TRUE(wintest::pump_until([&] { return !r.log.empty(); }));
        EXPECT_EQ(r.take(), (Log{"md_win " + std::to_string(item_of(menu, "md_win")->i_id)}));
        EXPECT_TRUE(wintest::pump_until([] { return wintest::menu_windows().empty(); }));
    }
    object_attr_setobj(zam, S("activewindow"), nullptr);
    sysmenu_clearbar();
}

} // namespace
