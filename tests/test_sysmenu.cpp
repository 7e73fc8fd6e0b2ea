// The native menu layer: items by position and by command id, the item
// text rules, references, shortcuts, submenus, the menu bar and pop-ups;
// the toolkit's menus built from them, and a window's menu bar.
#include "zam_test_support.h"

#include "jpatcherlib/menus/sysmenu_internal.h"
#include "window_test_support.h"

#include <cstdlib>
#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <vector>

namespace {

std::string text(t_sysmenu *m, short n) {
    char buf[256];
    sysmenu_gettext(m, n, buf);
    return buf;
}

struct Menu {
    t_sysmenu *m;
    explicit Menu(short id, const char *title = "T") : m(sysmenu_new(id, title)) {}
    ~Menu() { sysmenu_dispose(m); }
    operator t_sysmenu *() const { return m; }
};

TEST(SysMenu, ItemTextRules) {
    struct Case {
        const char *in;
        const char *shown;
    };
    for (const Case &k : std::vector<Case>{{"", " "},
                                           {"-a", " -a"},
                                           {"-", "-"},
                                           {"Open", "Open"},
                                           {"Save/S", "Save/S"}, // a Command-key text goes in unchanged
                                           {"1/2", "1/2"},
                                           {"(-", "(-"}}) {
        Menu m(1001);
        char buf[64];
        strncpy_zero(buf, k.in, sizeof buf);
        sysmenu_appenditem(m, buf);
        ASSERT_EQ(sysmenu_itemcount(m), 1) << k.in;
        EXPECT_EQ(text(m, 1), k.shown) << k.in;
    }
    Menu m(1002);
    char a[8] = "A", b[8] = "", c[8] = "-c";
    sysmenu_appenditem(m, a);
    sysmenu_insertitem(m, 0, b);
    sysmenu_insertitem(m, 2, c);
    EXPECT_EQ(text(m, 1), " ");
    EXPECT_EQ(text(m, 2), "A");
    EXPECT_EQ(text(m, 3), " -c");
    EXPECT_EQ(text(m, 4), ""); // no such item
    sysmenu_appendseparator(m);
    EXPECT_EQ(text(m, 4), SYSMENU_SEPARATOR_TEXT);
    // Text that is not UTF-8 is refused.
    sysmenu_settext(m, 2, "\xff\xfe");
    EXPECT_EQ(text(m, 2), "A");
    sysmenu_settext(m, 2, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(text(m, 2), "\xc3\xa9t\xc3\xa9");
    sysmenu_deleteitem(m, 1);
    EXPECT_EQ(text(m, 1), "\xc3\xa9t\xc3\xa9");
    sysmenu_deleteitemsfrom(m, 2);
    EXPECT_EQ(sysmenu_itemcount(m), 1);
    sysmenu_deleteallitems(m);
    EXPECT_EQ(sysmenu_itemcount(m), 0);
}

TEST(SysMenu, ReferencesHoldAPointer) {
    Menu m(1010);
    const t_uint32 tag = ZAM_FOURCC('j', 'm', 'e', 'n');
    EXPECT_EQ(sysmenu_getreference(m, tag), 0u);
    // A value wider than 32 bits comes back whole.
    int local = 0;
    const auto p = reinterpret_cast<t_ptr_uint>(&local);
    ASSERT_GT(p >> 32, 0u);
    sysmenu_setreference(m, tag, p);
    EXPECT_EQ(sysmenu_getreference(m, tag), p);
    EXPECT_EQ(sysmenu_getreference(m, ZAM_FOURCC('o', 't', 'h', 'r')), 0u);
    EXPECT_EQ(sysmenu_getreference(nullptr, tag), 0u);
}

TEST(SysMenu, MarksShortcutsAndCommandIds) {
    Menu m(1020), n(1021);
    char a[8] = "A", b[8] = "B", c[8] = "C";
    sysmenu_appenditem(m, a);
    sysmenu_appenditem(m, b);
    sysmenu_appenditem(n, c);
    short v = 0;
    sysmenu_checkitem(m, 1, 0x100); // only the low byte counts
    sysmenu_getcheck(m, 1, &v);
    EXPECT_EQ(v, 0);
    sysmenu_checkitem(m, 1, 1);
    sysmenu_getcheck(m, 1, &v);
    EXPECT_NE(v, 0);
    // A shortcut that is not present changes nothing.
    sysmenu_setshortcut(m, 2, 0, 'k', 1, 0, 0);
    sysmenu_getcmd(m, 2, &v);
    EXPECT_EQ(v, 0);
    sysmenu_setshortcut(m, 2, 1, 'k', 0xff, 0, 0);
    sysmenu_getcmd(m, 2, &v);
    EXPECT_EQ(v, 'k');
    EXPECT_EQ(zamsysmenu::shortcuttext(m.m->items[1]), "Ctrl+Shift+Alt+Super+K");
    sysmenu_setshortcut(m, 1, 1, 9, 0, 0, 23);
    EXPECT_EQ(zamsysmenu::shortcuttext(m.m->items[0]), "Ctrl+Backspace");
    // The first item carrying an id answers to it, menus in making order.
    sysmenu_cmdid_set(n, 1, 77);
    sysmenu_cmdid_set(m, 2, 77);
    sysmenu_cmdid_settext(77, "Seventy-seven");
    EXPECT_EQ(text(m, 2), "Seventy-seven");
    EXPECT_EQ(text(n, 1), "C");
    sysmenu_cmdid_enable(77, 0);
    EXPECT_FALSE(m.m->items[1].enabled);
    sysmenu_cmdid_check(77, 1);
    sysmenu_cmdid_getcheck(77, &v);
    EXPECT_NE(v, 0);
    char buf[256];
    sysmenu_cmdid_gettext(78, buf);
    EXPECT_STREQ(buf, "");
    sysmenu_cmdid_delete(77);
    EXPECT_EQ(sysmenu_itemcount(m), 1);
    sysmenu_cmdid_gettext(77, buf);
    EXPECT_STREQ(buf, "C"); // the next one now
}

TEST(SysMenu, SubmenusAndTheMenuBar) {
    Menu top(1030, "Top"), sub(1031, "Sub"), subsub(1032, "SubSub");
    char a[8] = "A", b[8] = "B", c[8] = "C", d[8] = "D";
    sysmenu_appenditem(top, a);
    sysmenu_appenditem(top, b);
    sysmenu_appenditem(sub, c);
    sysmenu_appenditem(sub, d);
    sysmenu_appenditem(subsub, a);
    sysmenu_assignsubmenu(top, 2, sub);
    sysmenu_assignsubmenu(sub, 2, subsub);
    t_sysmenu *found = nullptr;
    EXPECT_EQ(sysmenu_getsubmenu(top, 2, &found), 1);
    EXPECT_EQ(found, sub.m);
    EXPECT_EQ(sysmenu_getsubmenu(top, 1, &found), 0);
    EXPECT_EQ(sysmenu_itemsubcount(top), 3); // A, C and the A of SubSub
    char title[256];
    sysmenu_gettitle(sub, title);
    EXPECT_STREQ(title, "Sub");

    sysmenu_clearbar();
    sysmenu_insert(top, 0);
    sysmenu_insert(subsub, 0);
    sysmenu_insert(sub, 1032); // before SubSub
    std::vector<short> ids;
    for (t_sysmenu *x : zamsysmenu::barmenus()) ids.push_back(sysmenu_getid(x));
    EXPECT_EQ(ids, (std::vector<short>{1030, 1031, 1032}));
    t_sysmenubar *saved = sysmenu_getbar();
    sysmenu_delete(1031);
    EXPECT_EQ(zamsysmenu::barmenus().size(), 2u);
    EXPECT_EQ(sysmenu_menufromid(1031), sub.m); // still a menu
    sysmenu_setbar(saved);
    EXPECT_EQ(zamsysmenu::barmenus().size(), 3u);
    sysmenu_destroybar(saved);
    sysmenu_clearbar();
    EXPECT_TRUE(zamsysmenu::barmenus().empty());
}

TEST(SysMenu, HelpText) {
    t_sysmenu *help = nullptr;
    ASSERT_EQ(sysmenu_gethelp(&help), 0);
    ASSERT_NE(help, nullptr);
    sysmenu_sethelptext("Our Help");
    EXPECT_EQ(text(help, g_zam_helpitem), "Our Help");
    EXPECT_TRUE(help->items[static_cast<size_t>(g_zam_helpitem - 1)].enabled);
    sysmenu_sethelptext(nullptr);
    EXPECT_EQ(text(help, g_zam_helpitem), "Zam Help");
    EXPECT_FALSE(help->items[static_cast<size_t>(g_zam_helpitem - 1)].enabled);
}

TEST(SysMenu, PopupsAnswerTheChoiceOrZero) {
    Menu m(1040);
    char a[8] = "A", b[8] = "B";
    sysmenu_appenditem(m, a);
    sysmenu_appenditem(m, b);
    sysmenu_cmdid_set(m, 2, 4242);
    zamsysmenu::setpopup([&](t_sysmenu *menu, short, short, short) { return std::make_pair(menu, short(2)); });
    EXPECT_EQ(sysmenu_popup(m, 10, 20, 1), (1040 << 16) | 2);
    EXPECT_EQ(sysmenu_cmdid_popup(m, 10, 20, 1), 4242u);
    zamsysmenu::setpopup([](t_sysmenu *, short, short, short) { return std::make_pair(nullptr, short(0)); });
    EXPECT_EQ(sysmenu_popup(m, 10, 20, 1), 0);
    EXPECT_EQ(sysmenu_cmdid_popup(m, 10, 20, 1), 0u);
    zamsysmenu::setpopup(nullptr);
}

// ---- The toolkit's menus ----

// Records "updatemenu" in place of the application object.
std::vector<t_sysmenu *> g_updated;
void *rec_updatemenu(t_object *, t_sysmenu *menu) {
    g_updated.push_back(menu);
    return nullptr;
}
t_object *update_recorder() {
    static t_object *x = [] {
        t_class *c = class_new("sysmenu_test_zam", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, as_method(rec_updatemenu), "updatemenu", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return static_cast<t_object *>(object_alloc(c));
    }();
    return x;
}

struct ItemView {
    std::string text;
    bool enabled, ticked, sub;
    std::string shortcut;
    bool operator==(const ItemView &o) const {
        return text == o.text && enabled == o.enabled && ticked == o.ticked && sub == o.sub && shortcut == o.shortcut;
    }
};
std::ostream &operator<<(std::ostream &os, const ItemView &v) {
    return os << v.text << (v.enabled ? "" : " (off)") << (v.ticked ? " (x)" : "") << (v.sub ? " >" : "") << " "
              << v.shortcut;
}

std::vector<ItemView> items_of(const juce::PopupMenu &pm) {
    std::vector<ItemView> out;
    for (juce::PopupMenu::MenuItemIterator it(pm); it.next();) {
        const juce::PopupMenu::Item &i = it.getItem();
        if (i.isSeparator) {
            out.push_back({"-", false, false, false, ""});
            continue;
        }
        out.push_back({i.text.toStdString(), i.isEnabled, i.isTicked, i.subMenu != nullptr,
                       i.shortcutKeyDescription.toStdString()});
    }
    return out;
}

// Two menus with every kind of item.
struct TwoMenus {
    Menu file{1050, "File"}, edit{1051, "Edit"}, sub{1052, "Recent"};
    TwoMenus() {
        char open[] = "Open", save[] = "Save", undo[] = "Undo", recent[] = "Recent", one[] = "one.zampat";
        sysmenu_appenditem(file, open);
        sysmenu_setshortcut(file, 1, 1, 'o', 0, 0, 0);
        sysmenu_appenditem(file, recent);
        sysmenu_appenditem(sub, one);
        sysmenu_assignsubmenu(file, 2, sub);
        sysmenu_appendseparator(file);
        sysmenu_appenditem(file, save);
        sysmenu_setitem(file, 4, 0);
        sysmenu_appenditem(edit, undo);
        sysmenu_checkitem(edit, 1, 1);
        sysmenu_cmdid_set(edit, 1, 99);
        sysmenu_clearbar();
        sysmenu_insert(file, 0);
        sysmenu_insert(edit, 0);
    }
    ~TwoMenus() { sysmenu_clearbar(); }
};

const std::vector<ItemView> kFileItems = {{"Open", true, false, false, "Ctrl+O"},
                                          {"Recent", true, false, true, ""},
                                          {"-", false, false, false, ""},
                                          {"Save", false, false, false, ""}};

TEST(SysMenuToolkit, MenusAreBuiltFromTheModelAfterTheApplicationHearsOfThem) {
    TwoMenus menus;
    t_symbol *zam = gensym("zam");
    t_object *saved = zam->s_thing;
    zam->s_thing = update_recorder();
    g_updated.clear();
    juce::MenuBarModel *model = zamsysmenu::menubarmodel();
    EXPECT_EQ(model->getMenuBarNames(), juce::StringArray({"File", "Edit"}));
    juce::PopupMenu pm = model->getMenuForIndex(0, "File");
    zam->s_thing = saved;
    EXPECT_EQ(items_of(pm), kFileItems);
    // The menu and its submenu were populated before they were built.
    EXPECT_EQ(g_updated, (std::vector<t_sysmenu *>{menus.file.m, menus.sub.m}));
    std::vector<std::pair<t_sysmenu *, short>> choices;
    juce::PopupMenu edit = zamsysmenu::popupmenu(menus.edit, &choices);
    EXPECT_EQ(items_of(edit), (std::vector<ItemView>{{"Undo", true, true, false, ""}}));
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0], std::make_pair(menus.edit.m, short(1)));
}

// A window's menu bar component shows the model of the native layer.

// The titles of the bar's menus as the bar paints them: each title's area
// holds dark text on the bar's lighter background.
TEST(SysMenuWindow, TheWindowOnTheDesktopShowsTheMenuBar) {
    if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    TwoMenus menus;
    {
        wintest::BarWindow w;
        ASSERT_NE(w.getPeer(), nullptr);
        ASSERT_TRUE(wintest::pump_until([&] { return w.isShowing(); }));
        juce::MenuBarComponent *bar = w.bar();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isShowing());
        EXPECT_EQ(bar->getHeight(), 24);
        EXPECT_EQ(bar->getModel()->getMenuBarNames(), juce::StringArray({"File", "Edit"}));
        wintest::settle();
        juce::Image shot = wintest::snapshot(*bar, "sysmenu_bar");
        const juce::Colour back = shot.getPixelAt(shot.getWidth() - 3, shot.getHeight() / 2);
        // Text where the titles are, plain bar beyond them.
        EXPECT_GT(wintest::pixels_unlike(shot, {0, 0, 90, 24}, back, 60), 20);
        EXPECT_EQ(wintest::pixels_unlike(shot, {200, 2, 150, 20}, back, 8), 0);
        // A change of the bar reaches the window: the second title goes.
        sysmenu_delete(1051);
        wintest::settle();
        EXPECT_EQ(bar->getModel()->getMenuBarNames(), juce::StringArray({"File"}));
    }
}

// Clicking a title of the bar opens that menu as a window of its own on the
// desktop, its items those of the model; Escape closes it.
TEST(SysMenuWindow, AClickOnATitleOpensItsMenu) {
    if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    TwoMenus menus;
    {
        wintest::BarWindow w;
        ASSERT_TRUE(wintest::pump_until([&] { return w.isShowing(); }));
        juce::MenuBarComponent *bar = w.bar();
        ASSERT_NE(bar, nullptr);
        // The toolkit closes an open menu when its window's title bar
        // moves, as it takes every configure event of the window; one that
        // the display sends late (a loaded machine) closes the menu the
        // click opened.  The click is made again only once that menu is
        // gone from the desktop and the bar has heard so: while a menu is
        // open, a click on its title would close it.
        juce::Component *menu = nullptr;
        for (int attempt = 0; attempt < 5 && !menu; attempt++) {
            if (attempt > 0) wintest::settle(10);
            wintest::click(*bar, {12, 12});
            wintest::pump_until([&] {
                const auto shown = wintest::menu_windows();
                if (!shown.empty()) menu = shown.front();
                return menu != nullptr || !wintest::menu_on_desktop();
            });
        }
        ASSERT_NE(menu, nullptr) << "the menu opens";
        EXPECT_NE(menu->getPeer(), nullptr);
        std::vector<std::string> texts;
        for (const auto &i : wintest::menu_items(menu)) texts.push_back(i.text + (i.enabled ? "" : " (off)"));
        EXPECT_EQ(texts, (std::vector<std::string>{"Open", "Recent", "Save (off)"}));
        wintest::snapshot(*menu, "sysmenu_bar_file_menu");
        wintest::key(*menu, juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_TRUE(wintest::pump_until([] { return wintest::menu_windows().empty(); }));
    }
}

// sysmenu_popup shows the toolkit's pop-up on the desktop and answers the
// item chosen in it (here by the keyboard: down twice, Return), with its
// menu's id; a ticked item shows its tick.
TEST(SysMenuWindow, APopupOnTheDesktopAnswersTheChosenItem) {
    if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    Menu m(1060, "Pop");
    char a[8] = "Alpha", b[8] = "Beta", c[8] = "Gamma";
    sysmenu_appenditem(m, a);
    sysmenu_appenditem(m, b);
    sysmenu_appenditem(m, c);
    sysmenu_checkitem(m, 3, 1);
    struct Chooser : juce::Timer {
        std::vector<wintest::MenuItemView> seen;
        int step = 0;
        void timerCallback() override {
            auto wins = wintest::menu_windows();
            if (wins.empty()) return;
            juce::Component *menu = wins.front();
            if (step == 0) seen = wintest::menu_items(menu);
            // One key per tick, so that each is handled before the next.
            const juce::KeyPress keys[] = {juce::KeyPress(juce::KeyPress::downKey),
                                           juce::KeyPress(juce::KeyPress::downKey),
                                           juce::KeyPress(juce::KeyPress::returnKey)};
            if (step < 3) wintest::key(*menu, keys[step++]);
        }
    } chooser;
    chooser.startTimer(30);
    const t_atom_long chosen = sysmenu_popup(m, 100, 100, 1);
    chooser.stopTimer();
    EXPECT_EQ(chosen, (1060 << 16) | 2);
    ASSERT_EQ(chooser.seen.size(), 3u);
    EXPECT_EQ(chooser.seen[0].text, "Alpha");
    EXPECT_EQ(chooser.seen[2].text, "Gamma");
    EXPECT_FALSE(chooser.seen[1].ticked);
    EXPECT_TRUE(chooser.seen[2].ticked);
}

} // namespace
