// Pop-up menus, cursors and the conversions of modifier keys, key codes and
// typed characters.  The conversions are checked against their tables
// without a display; the menus and cursors on real windows under xvfb-run
// (tests named *Window.*), with input made through the display's XTEST
// extension: a menu opens at a point, next to or above a box, answers the
// id of the clicked item, 0 when dismissed, and tells the hover callback
// which item is under the pointer.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpopupmenu.h"

#include <string>
#include <vector>

using namespace zam_editor;

namespace {

using K = juce::KeyPress;
using MK = juce::ModifierKeys;

// ---- Modifiers, key codes and characters. ----

TEST(InputConversion, ModifierKeysBecomeTheProgramsBits) {
    struct Case {
        int flags;
        t_atom_long flag;
        t_atom_long bits;
    } cases[] = {
        {0, 0, 0},
        {MK::shiftModifier | MK::commandModifier, 0, 3},
        {MK::altModifier, 0, 8},
        {MK::leftButtonModifier, 0, 16},
        {MK::middleButtonModifier, 0, 64},
        // A right click is the contextual click here.
        {MK::rightButtonModifier, 0, 32 | 128},
        {MK::shiftModifier, 1, 2 | 512},
        {MK::commandModifier | MK::altModifier | MK::leftButtonModifier, 0, 1 | 8 | 16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zam_modifiers_from_juce_modifier_keys(MK(c.flags), c.flag), c.bits) << "toolkit flags " << c.flags;
}

TEST(InputConversion, TheProgramsBitsBecomeModifierKeys) {
    struct Case {
        t_atom_long bits;
        int flags;
    } cases[] = {
        {1 | 2, MK::commandModifier | MK::shiftModifier},
        {8 | 64, MK::altModifier | MK::middleButtonModifier},
        {16, MK::leftButtonModifier},
        {128, MK::rightButtonModifier | MK::ctrlModifier},
        // Caps lock and the caller's flag are not carried.
        {256 | 512, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(juce_modifiers_from_zam_modifiers(c.bits).getRawFlags(), c.flags) << "bits " << c.bits;
}

TEST(InputConversion, KeyCodesFollowTheTable) {
    struct Case {
        int juce_code;
        t_atom_long zam_code;
    } cases[] = {
        {'A', 97},  {'Z', 122},  {'a', 97},  {'q', 113},   {K::spaceKey, -2},    {K::escapeKey, -3},
        {K::returnKey, -4},      {K::tabKey, -5},          {K::deleteKey, -6},   {K::backspaceKey, -7},
        {K::insertKey, -8},      {K::upKey, -9},           {K::downKey, -10},    {K::leftKey, -11},
        {K::rightKey, -12},      {K::pageUpKey, -13},      {K::pageDownKey, -14}, {K::homeKey, -15},
        {K::endKey, -16},        {K::F1Key, -17},          {K::F12Key, -28},     {K::F13Key, -29},
        {K::F16Key, -32},        {K::numberPad0, -33},     {K::numberPad9, -42}, {K::numberPadAdd, -43},
        {K::numberPadSubtract, -44}, {K::numberPadMultiply, -45}, {K::numberPadDivide, -46},
        {K::numberPadSeparator, -47}, {K::numberPadDecimalPoint, -48}, {K::numberPadEquals, -49},
        {K::numberPadDelete, -50}, {K::playKey, -51},      {K::stopKey, -52},    {K::fastForwardKey, -53},
        {K::rewindKey, -54},     {'5', '5'},               {'[', '['},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zam_keycode_from_juce_keycode(c.juce_code), c.zam_code) << "toolkit code " << c.juce_code;
        // Back: the table's keys return; letters and the rest pass through.
        const int back = juce_keycode_from_zam_keycode(c.zam_code);
        if (c.zam_code < 0)
            EXPECT_EQ(back, c.juce_code) << "code " << c.zam_code;
        else
            EXPECT_EQ(back, c.zam_code);
    }
    EXPECT_EQ(juce_keycode_from_zam_keycode('A'), 'A');
    EXPECT_EQ(juce_keycode_from_zam_keycode(-99), -99);
}

TEST(InputConversion, TypedCharactersOfNavigationAndControlKeys) {
    struct Case {
        K key;
        t_atom_long character;
    } cases[] = {
        {K('c', MK(), 'c'), 'c'},
        {K('c', MK(MK::ctrlModifier), 'c'), 3},
        {K('a', MK(MK::ctrlModifier), 'a'), 1},
        {K('Z', MK(MK::ctrlModifier | MK::shiftModifier), 'Z'), 26},
        {K('[', MK(MK::ctrlModifier), '['), 27},
        // With option the key press's own character.
        {K('c', MK(MK::ctrlModifier | MK::altModifier), 0xe7), 0xe7},
        // Control with a key whose code is past the control characters.
        {K('5', MK(MK::ctrlModifier), '5'), '5'},
        {K(K::upKey, MK(), 0), 30},
        {K(K::upKey, MK(MK::ctrlModifier | MK::shiftModifier), 0), 30},
        {K(K::downKey, MK(), 0), 31},
        {K(K::leftKey, MK(), 0), 28},
        {K(K::rightKey, MK(), 0), 29},
        {K(K::pageUpKey, MK(), 0), 11},
        {K(K::pageDownKey, MK(), 0), 12},
        {K(K::homeKey, MK(), 0), 1},
        {K(K::endKey, MK(), 0), 4},
        {K(K::deleteKey, MK(), 0), 127},
        {K(K::F1Key, MK(), 0), 16},
        {K(K::F12Key, MK(), 0), 16},
        {K(K::returnKey, MK(), '\r'), '\r'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zam_character_from_juce_keypress(c.key), c.character) << c.key.getTextDescription();
}

TEST(InputConversion, NavigationCharactersGiveNoTextCharacter) {
    for (t_atom_long c : std::vector<t_atom_long>{28, 29, 30, 31, 11, 12, 1, 4, 127, 16}) EXPECT_EQ(juce_textcharacter_from_zam_character(c), 0) << c;
    for (t_atom_long c : {t_atom_long('a'), t_atom_long(' '), t_atom_long('\r'), t_atom_long(3), t_atom_long(0xe9)}) EXPECT_EQ(juce_textcharacter_from_zam_character(c), c) << c;
}

TEST(InputConversion, WithoutADisplayTheCallsAnswerNothing) {
    if (wintest::have_display()) GTEST_SKIP() << "checked without a display";
    t_jpopupmenu *m = jpopupmenu_create();
    jpopupmenu_additem(m, 7, "Seven", nullptr, 0, 0, nullptr);
    EXPECT_EQ(jpopupmenu_popup(m, t_pt{10, 10}, 7), 0);
    jpopupmenu_destroy(m);
    jpopupmenu_destroy(nullptr);
    EXPECT_EQ(jmonitor_getnumdisplays(), 0);
    t_rect r{1, 2, 3, 4};
    jmonitor_getdisplayrect(1, 0, &r);
    EXPECT_EQ(r.width, 0);
    t_atom_long x = 5, y = 5;
    jmouse_getposition_global(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(jmouse_getobject(), nullptr);
    jmouse_setposition_view(nullptr, 1, 1);
}

// ---- Menus and cursors on a display. ----

const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 60.0, 80.0, 90.0, 22.0 ] } } ] } }";

struct Hover {
    std::string text;
    t_atom_long id, enabled, checked, separator;
};
std::vector<Hover> g_hovers;
void record_hover(void *, const char *text, t_atom_long id, t_atom_long enabled, t_atom_long checked,
                  t_atom_long separator) {
    g_hovers.push_back({text ? text : "", id, enabled, checked, separator});
}

class PopupWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        g_hovers.clear();
        // A window of the program on the screen, as when the user works in
        // one: the toolkit closes menus of a program in the background.
        ASSERT_NO_FATAL_FAILURE(show_patcher());
        menu = jpopupmenu_create();
        jpopupmenu_additem(menu, 11, "Eleven", nullptr, 0, 0, nullptr);
        jpopupmenu_additem(menu, 12, "Twelve", nullptr, 1, 0, nullptr);
        jpopupmenu_addseperator(menu);
        jpopupmenu_additem(menu, 13, "Thirteen", nullptr, 0, 1, nullptr);
    }
    void TearDown() override {
        jpopupmenu_setitemcallback(nullptr, nullptr);
        jpopupmenu_destroy(menu);
        if (view) object_free(view);
        if (p) object_free(p);
        wintest::settle();
        gui.reset();
    }
    // A patcher with one box in a window on the screen.
    void show_patcher() {
        p = treetest::load_text(kPatcher);
        ASSERT_NE(p, nullptr);
        view = jpatcher_vis_imp(p, 1);
        ASSERT_NE(view, nullptr);
        x = view_of(view);
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(wintest::pump_until([&] { return x->component && x->component->isShowing(); }));
        // Focused, as a window manager focuses a window shown.
        juce::ComponentPeer *peer = x->component->getPeer();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(xt.take_focus(peer->getComponent()));
        wintest::settle(20);
        box = jpatcher_getboxfromid(p, gensym("obj-1"));
        ASSERT_NE(box, nullptr);
        bc = x->component->boxComponentFromBox(box);
        ASSERT_NE(bc, nullptr);
    }
    // The box's screen area without the component's margin.
    juce::Rectangle<int> box_on_screen() const {
        const auto b = bc->getScreenBounds();
        const int m = static_cast<int>(BoxComponent::getMargin());
        return b.reduced(m);
    }

    // While the menu shows: records its window and items once, then runs
    // the step given (on the message loop; the menu is modal).
    struct Driver : juce::Timer {
        std::function<bool(juce::Component &, std::vector<wintest::MenuItemView> &)> step;
        juce::Rectangle<int> bounds;
        std::vector<wintest::MenuItemView> items;
        bool seen = false, done = false, stepped = false;
        int ticks = 0, after = 0;
        void timerCallback() override {
            auto wins = wintest::menu_windows();
            if (wins.empty()) return;
            juce::Component *w = wins.front();
            if (done) {
                // A click that the toolkit did not take (a slow machine) is
                // made again; a menu left open is closed in the end.
                if (++after % 15 == 0) {
                    if (after < 60)
                        step(*w, items);
                    else
                        wintest::key(*w, K(K::escapeKey));
                }
                return;
            }
            if (!seen) {
                seen = true;
                bounds = w->getScreenBounds();
                items = wintest::menu_items(w);
                return;
            }
            // The toolkit takes no click in a menu's first moments.
            if (++ticks < 10) return;
            stepped = true;
            done = step(*w, items);
        }
        // Shows a menu while the steps run.  Without a window manager the
        // display can take the focus away as a menu opens, and the toolkit
        // then closes it before it was ever seen; it also closes an open
        // menu on a configure event of the window with its title bar, which
        // a loaded display can send after the menu opened.  A menu closed
        // before the steps gave it any input is shown again.
        t_atom_long run(const std::function<t_atom_long()> &show) {
            t_atom_long chosen = 0;
            for (int attempt = 0; attempt < 3; attempt++) {
                seen = done = stepped = false;
                ticks = after = 0;
                items.clear();
                startTimer(40);
                chosen = show();
                stopTimer();
                if (seen && stepped) break;
                wintest::settle(10);
            }
            return chosen;
        }
    };

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpopupmenu *menu = nullptr;
    t_object *p = nullptr, *view = nullptr, *box = nullptr;
    t_patcherview *x = nullptr;
    BoxComponent *bc = nullptr;
    wintest::XTest xt;
};

juce::Component *item_named(std::vector<wintest::MenuItemView> &items, const std::string &text) {
    for (auto &i : items)
        if (i.text == text) return i.comp;
    return nullptr;
}

TEST_F(PopupWindow, AMenuAtAPointAnswersTheClickedItemsId) {
    ASSERT_TRUE(xt.ok());
    Driver d;
    d.step = [&](juce::Component &, std::vector<wintest::MenuItemView> &items) {
        if (juce::Component *c = item_named(items, "Twelve")) xt.click_centre(*c);
        return true;
    };
    const t_atom_long chosen = d.run([&] { return jpopupmenu_popup(menu, t_pt{200.7, 150.2}, 0); });
    EXPECT_EQ(chosen, 12);
    ASSERT_TRUE(d.seen);
    // Top-left at the point (whole pixels), below it by at most the
    // target's one pixel.
    EXPECT_NEAR(d.bounds.getX(), 200, 2);
    EXPECT_NEAR(d.bounds.getY(), 150, 2);
    ASSERT_GE(d.items.size(), 3u);
    EXPECT_EQ(d.items[0].text, "Eleven");
    EXPECT_TRUE(d.items[1].ticked) << "checked";
}

TEST_F(PopupWindow, EscapeOrADisabledItemGivesNoChoice) {
    Driver d;
    int presses = 0;
    d.step = [&](juce::Component &w, std::vector<wintest::MenuItemView> &items) {
        // A click on the disabled item chooses nothing; Escape then closes.
        if (presses++ == 0) {
            if (juce::Component *c = item_named(items, "Thirteen")) xt.click_centre(*c);
            return false;
        }
        wintest::key(w, K(K::escapeKey));
        return true;
    };
    EXPECT_EQ(d.run([&] { return jpopupmenu_popup(menu, t_pt{150, 150}, 11); }), 0);
    ASSERT_TRUE(d.seen);
    const auto *thirteen = [&]() -> const wintest::MenuItemView * {
        for (auto &i : d.items)
            if (i.text == "Thirteen") return &i;
        return nullptr;
    }();
    ASSERT_NE(thirteen, nullptr);
    EXPECT_FALSE(thirteen->enabled);
}

TEST_F(PopupWindow, TheHoverCallbackHearsTheItemUnderThePointerDisabledOnesToo) {
    ASSERT_TRUE(xt.ok());
    jpopupmenu_setitemcallback(record_hover, nullptr);
    Driver d;
    int phase = 0;
    d.step = [&](juce::Component &w, std::vector<wintest::MenuItemView> &items) {
        juce::Component *target = nullptr;
        switch (phase++) {
        case 0: target = item_named(items, "Eleven"); break;
        case 3: target = item_named(items, "Thirteen"); break;
        case 6: xt.move_to(w.getScreenBounds().getBottomRight() + juce::Point<int>(60, 60)); return false;
        case 9: wintest::key(w, K(K::escapeKey)); return true;
        default: return false;
        }
        if (target) xt.move_to(target->localPointToGlobal(target->getLocalBounds().getCentre()));
        return false;
    };
    EXPECT_EQ(d.run([&] { return jpopupmenu_popup(menu, t_pt{120, 120}, 0); }), 0);
    ASSERT_GE(g_hovers.size(), 3u);
    EXPECT_EQ(g_hovers[0].text, "Eleven");
    EXPECT_EQ(g_hovers[0].id, 11);
    EXPECT_EQ(g_hovers[0].enabled, 1);
    bool disabled_heard = false;
    for (const Hover &h : g_hovers)
        if (h.id == 13) {
            disabled_heard = true;
            EXPECT_EQ(h.text, "Thirteen");
            EXPECT_EQ(h.enabled, 0);
        }
    EXPECT_TRUE(disabled_heard);
    const Hover &last = g_hovers.back();
    EXPECT_EQ(last.text, "") << "the pointer left the menu";
    EXPECT_EQ(last.id, 0);
    EXPECT_EQ(last.enabled + last.checked + last.separator, 0);
}

TEST_F(PopupWindow, NearABoxTheMenuOpensBelowItAndAboveABoxAboveIt) {
    const juce::Rectangle<int> b = box_on_screen();
    struct Placement {
        bool above;
        t_atom_long offset;
    } placements[] = {{false, 0}, {true, 0}, {true, -60}};
    for (const Placement &pl : placements) {
        Driver d;
        d.step = [&](juce::Component &, std::vector<wintest::MenuItemView> &items) {
            if (juce::Component *c = item_named(items, "Eleven")) xt.click_centre(*c);
            return true;
        };
        const t_atom_long chosen = d.run([&] {
            return pl.above ? jpopupmenu_popup_abovebox(menu, box, view, pl.offset, 0)
                            : jpopupmenu_popup_nearbox(menu, box, view, 0);
        });
        EXPECT_EQ(chosen, 11);
        ASSERT_TRUE(d.seen);
        if (!pl.above) {
            EXPECT_NEAR(d.bounds.getY(), b.getBottom(), 2) << "below the box";
            EXPECT_NEAR(d.bounds.getX(), b.getX(), 2);
        } else {
            EXPECT_NEAR(d.bounds.getBottom(), b.getY(), 2) << "above the box, offset " << pl.offset;
            // The offset counts in canvas units and again in pixels (zoom 1).
            EXPECT_NEAR(d.bounds.getX(), b.getX() + 2 * pl.offset, 2);
        }
        wintest::settle(5);
    }
}

TEST_F(PopupWindow, CursorsAreSetOnTheBoxOrTheContent) {
    using C = juce::MouseCursor;
    struct Case {
        t_atom_long type;
        C::StandardCursorType expected;
    } cases[] = {
        {JMOUSE_CURSOR_ARROW, C::NormalCursor},
        {JMOUSE_CURSOR_POINTINGHAND, C::PointingHandCursor},
        {JMOUSE_CURSOR_IBEAM, C::IBeamCursor},
        {JMOUSE_CURSOR_RESIZE_BOTTOMRIGHTCORNER, C::BottomRightCornerResizeCursor},
        {JMOUSE_CURSOR_NONE, C::NoCursor},
        {25, C::NormalCursor},
        {-1, C::NormalCursor},
    };
    // A box shows its object's cursor where the object has the mouse: in a
    // locked view.
    patcherview_setlocked(view, 1);
    wintest::settle(2);
    for (const Case &c : cases) {
        jmouse_setcursor(view, box, static_cast<t_jmouse_cursortype>(c.type));
        EXPECT_TRUE(bc->getMouseCursor() == C(c.expected)) << "type " << c.type;
    }
    // A box alone: every view of its patcher; a view alone: its content.
    jmouse_setcursor(nullptr, box, JMOUSE_CURSOR_CROSSHAIR);
    EXPECT_TRUE(bc->getMouseCursor() == C(C::CrosshairCursor));
    jmouse_setcursor(view, nullptr, JMOUSE_CURSOR_WAIT);
    EXPECT_TRUE(x->component->getPatcherContentComponent()->getMouseCursor() == C(C::WaitCursor));
    EXPECT_TRUE(bc->getMouseCursor() == C(C::CrosshairCursor)) << "the box keeps its own";
    // Neither: nothing.
    jmouse_setcursor(nullptr, nullptr, JMOUSE_CURSOR_IBEAM);
    EXPECT_TRUE(bc->getMouseCursor() == C(C::CrosshairCursor));
}

TEST_F(PopupWindow, TheMouseFindsTheBoxAndThePatcherUnderIt) {
    ASSERT_TRUE(xt.ok());
    // A point relative to the box moves the pointer there.
    jmouse_setposition_box(view, box, 10, 5);
    wintest::settle(5);
    t_atom_long mx = 0, my = 0;
    jmouse_getposition_global(&mx, &my);
    const auto b = box_on_screen();
    EXPECT_NEAR(mx, b.getX() + 10, 1);
    EXPECT_NEAR(my, b.getY() + 5, 1);
    EXPECT_EQ(jmouse_getobject(), box);
    jmouse_setposition_view(view, 400, 300);
    wintest::settle(5);
    EXPECT_EQ(jmouse_getobject(), p) << "the patcher's content";
    jmouse_setposition_global(5000, 5000);
    wintest::settle(5);
    // Displays: one, and the area for a point lies in the whole.
    EXPECT_GE(jmonitor_getnumdisplays(), 1);
    t_rect whole{}, work{}, all{};
    jmonitor_getdisplayrect(0, 0, &whole);
    jmonitor_getdisplayrect_forpoint(1, t_pt{10, 10}, &work);
    jmonitor_getdisplayrect_foralldisplays(0, &all);
    EXPECT_GT(whole.width, 0);
    EXPECT_LE(work.height, whole.height);
    EXPECT_GE(all.width, whole.width);
}

} // namespace
