// The Window menu of the program's interface file on real windows (run
// under xvfb-run): opened from a window's menu bar with the display's own
// input, it lists the visible windows that take part, sorted by title byte
// by byte, after its fixed items; choosing one brings that window to the
// front, with the Option key held onto the main screen first.  Also the
// windows that open from the other listed menus: an Extras patcher opens
// once and stays out of the Window menu, a recent file opens again.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "program_interface.h"
#include "search_test_support.h"
#include "window_test_support.h"

#include "core/appshell/keyboard_internal.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jwind.h"
#include "zam/zam_keyboard.h"
#include "zam/zam_windowlist.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_object *zam() { return S("zam")->s_thing; }

constexpr const char *kPatcherText = "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ], \"lines\" : [ ] } }";

// The Extras folder is looked for once per run: made before the interface
// (whose Extras menu is filled as it loads) and kept to the end.
TempTree &extras_tree() {
    static TempTree *tree = [] {
        auto *t = new TempTree;
        t->dir("extras");
        t->file("extras/Helper.zampat", kPatcherText);
        EXPECT_EQ(path_addnamed(1, t->sys().c_str(), 1), 0);
        return t;
    }();
    return *tree;
}

bool load_interface() {
    extras_tree();
    return menutest::load_program_interface();
}

void hold_option(unsigned char *map) { map[ZAM_KEYCODE_OPTION / 8] |= static_cast<unsigned char>(1u << (ZAM_KEYCODE_OPTION % 8)); }

class WindowMenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(load_interface());
    }
    void TearDown() override {
        zamkeyboard::setmapsource(nullptr);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        for (t_object *p : patchers) object_free(p);
        patchers.clear();
        if (gui) {
            wintest::settle();
            gui.reset();
        }
    }

    // A patcher with that title shown in its window; its window object.
    t_object *open(const char *title, t_object **patcher = nullptr) {
        t_object *p = treetest::load_text(kPatcherText);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        patchers.push_back(p);
        object_attr_setsym(p, S("title"), S(title));
        t_object *v = jpatcher_vis_imp(p, 1);
        EXPECT_NE(v, nullptr);
        if (patcher) *patcher = p;
        t_object *w = v ? static_cast<t_object *>(object_method(v, S("getwind"))) : nullptr;
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(wintest::pump_until([&] { return component(w) && component(w)->isShowing(); }));
        return w;
    }

    // The toolkit window of a window object (found by its native handle).
    static juce::Component *component(t_object *w) {
        void *handle = w ? object_method(w, S("getsyswind")) : nullptr;
        if (!handle) return nullptr;
        for (juce::Component *c : wintest::desktop_windows())
            if (c->getWindowHandle() == handle) return c;
        return nullptr;
    }

    // The Window menu's items as it opens from the menu bar of a window.
    std::vector<wintest::MenuItemView> open_window_menu(t_object *through) {
        auto *dw = dynamic_cast<juce::DocumentWindow *>(component(through));
        EXPECT_NE(dw, nullptr);
        if (!dw) return {};
        juce::Component *bar = dw->getMenuBarComponent();
        EXPECT_NE(bar, nullptr);
        if (!bar) return {};
        juce::Component *title = nullptr;
        for (juce::Component *k : bar->getChildren())
            if (auto *h = k->getAccessibilityHandler(); h && h->getTitle() == "Window") title = k;
        EXPECT_NE(title, nullptr);
        if (!title) return {};
        xt.click_at(title->localPointToGlobal(title->getLocalBounds().getCentre()));
        EXPECT_TRUE(wintest::pump_until([] { return !wintest::menu_windows().empty(); }));
        if (wintest::menu_windows().empty()) return {};
        wintest::settle(4);
        return wintest::menu_items(wintest::menu_windows().front());
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<t_object *> patchers;
    wintest::XTest xt;
};

// The items after the fixed ones of the Window menu.
std::vector<std::string> listed(const std::vector<wintest::MenuItemView> &items) {
    std::vector<std::string> out;
    bool after = false;
    for (const auto &i : items) {
        if (after) out.push_back(i.text);
        if (i.text == "Close All") after = true;
    }
    return out;
}

TEST_F(WindowMenuWindow, ListsVisibleWindowsByTitleAndBringsTheChosenOneToFront) {
    ASSERT_TRUE(xt.ok());
    t_object *zeta = open("Zeta");
    t_object *beta = open("Beta");
    t_object *hidden_patcher = nullptr;
    t_object *hidden = open("Hidden", &hidden_patcher);
    t_object *unlisted_patcher = nullptr;
    t_object *unlisted = open("Unlisted", &unlisted_patcher);
    t_object *alpha = open("alpha");
    ASSERT_TRUE(zeta && beta && hidden && unlisted && alpha);
    object_method(jpatcher_get_firstview(hidden_patcher), S("invis"));
    object_attr_setchar(jpatcher_get_firstview(unlisted_patcher), S("listwindow"), 0);
    ASSERT_TRUE(wintest::pump_until([&] { return !component(hidden)->isShowing(); }));
    // The menu opens from a short window at the top left, over no other
    // window: a click that the toolkit hands on as the menu closes reaches
    // no window.
    int k = 0;
    for (t_object *w : {zeta, beta, unlisted}) component(w)->setBounds(760 + 40 * k, 300 + 40 * k, 320, 240), k++;
    component(alpha)->setBounds(20, 20, 700, 90);
    object_method(alpha, S("bringtofront"));
    wintest::settle();
    ASSERT_EQ(jwind_gettopwindow(), alpha);

    auto items = open_window_menu(alpha);
    EXPECT_EQ(listed(items), (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
    wintest::snapshot(*wintest::menu_windows().front(), "windowmenu_list");
    // Choosing "Zeta" brings its window to the front.
    auto it = std::find_if(items.begin(), items.end(), [](const auto &i) { return i.text == "Zeta"; });
    ASSERT_NE(it, items.end());
    // The toolkit takes no click in a menu's first moments: clicked again
    // while the menu stays open.
    wintest::settle(20);
    wintest::snapshot(*wintest::menu_windows().front(), "windowmenu_hover");
    for (int attempt = 0; attempt < 5 && !wintest::menu_windows().empty(); attempt++) {
        xt.click_centre(*it->comp);
        wintest::pump_until([] { return wintest::menu_windows().empty(); }, 800);
    }
    EXPECT_TRUE(wintest::pump_until([] { return wintest::menu_windows().empty(); }));
    EXPECT_TRUE(wintest::pump_until([&] { return jwind_gettopwindow() == zeta; }));
    EXPECT_EQ(wintest::desktop_windows().front(), component(zeta));

    // A window shown again and a retitled one: the next opening follows.
    object_method(hidden_patcher, S("vis"));
    object_attr_setsym(patchers[1], S("title"), S("Gamma"));
    wintest::settle();
    items = open_window_menu(alpha);
    EXPECT_EQ(listed(items), (std::vector<std::string>{"Gamma", "Hidden", "Zeta", "alpha"}));
    if (!wintest::menu_windows().empty())
        wintest::key(*wintest::menu_windows().front(), juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(wintest::pump_until([] { return wintest::menu_windows().empty(); }));
}

TEST_F(WindowMenuWindow, WithTheOptionKeyTheWindowMovesToTheMainScreenFirst) {
    t_object *far = open("Far");
    t_object *near = open("Near");
    ASSERT_TRUE(far && near);
    component(far)->setTopLeftPosition(700, 500);
    t_jmenu *menu = jmenu_lookup(S("windowmenu"));
    ASSERT_NE(menu, nullptr);
    jmenu_command_invalidate(S("window"), menu, nullptr);
    // The item of "Far".
    t_atom_long id = 0;
    const t_atom_long n = linklist_getsize(menu->m_items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *item = static_cast<t_jmenuitem *>(linklist_getindex(menu->m_items, i));
        if (item && item->i_data == far) id = item->i_id;
    }
    ASSERT_NE(id, 0);
    zamkeyboard::setmapsource(hold_option);
    t_atom av[2];
    atom_setsym(av, S("Far"));
    atom_setlong(av + 1, id);
    object_method_typed(zam(), S("window"), 2, av, nullptr);
    wintest::settle();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ(component(far)->getPosition(), area.getTopLeft() + juce::Point<int>(100, 100));
    EXPECT_EQ(jwind_gettopwindow(), far);
}

TEST_F(WindowMenuWindow, AnExtrasPatcherOpensOnceAndStaysOutOfTheWindowMenu) {
    t_object *other = open("Other");
    ASSERT_NE(other, nullptr);
    t_jmenu *extras = jmenu_lookup(S("extrasmenu"));
    ASSERT_NE(extras, nullptr);
    jmenu_command_invalidate(S("extra"), extras, nullptr);
    t_jmenuitem *item = static_cast<t_jmenuitem *>(linklist_getindex(extras->m_items, 0));
    ASSERT_NE(item, nullptr);
    char text[256] = "";
    sysmenu_gettext(extras->m_native, item->i_position, text);
    ASSERT_STREQ(text, "Helper");
    const t_atom_long before = jwind_getcount();
    t_atom av[2];
    atom_setsym(av, S("Helper"));
    atom_setlong(av + 1, item->i_id);
    object_method_typed(zam(), S("extra"), 2, av, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return jwind_getcount() == before + 1; }));
    t_object *helper = jwind_gettopwindow();
    ASSERT_NE(helper, other);
    // Again: the open copy comes to the front, nothing new opens.
    object_method(other, S("bringtofront"));
    wintest::settle();
    object_method_typed(zam(), S("extra"), 2, av, nullptr);
    wintest::settle();
    EXPECT_EQ(jwind_getcount(), before + 1);
    EXPECT_EQ(jwind_gettopwindow(), helper);
    // Not listed in the Window menu.
    t_jmenu *windows = jmenu_lookup(S("windowmenu"));
    jmenu_command_invalidate(S("window"), windows, nullptr);
    std::vector<t_object *> listed_windows;
    const t_atom_long n = linklist_getsize(windows->m_items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(windows->m_items, i));
        if (it && it->i_command == jcommand_lookup(S("window"))) listed_windows.push_back(static_cast<t_object *>(it->i_data));
    }
    EXPECT_EQ(listed_windows, (std::vector<t_object *>{other}));
    void *assoc_ptr = nullptr;
    object_method(helper, S("getassoc"), &assoc_ptr);
    auto *assoc = static_cast<t_object *>(assoc_ptr);
    ASSERT_NE(assoc, nullptr);
    auto *helper_patcher = static_cast<t_object *>(object_attr_getobj(assoc, S("patcher")));
    ASSERT_NE(helper_patcher, nullptr);
    EXPECT_EQ(object_attr_getlong(assoc, S("listwindow")), 0);
    patchers.push_back(helper_patcher);
}

// A subpatcher's window is hidden, a top-level patcher's is not.
TEST_F(WindowMenuWindow, OnlyASubpatchersWindowIsHiddenAsASubwindow) {
    t_object *top = treetest::load_text(
        "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", "
        "\"id\" : \"obj-1\", \"text\" : \"p inner\", \"patching_rect\" : [ 20.0, 20.0, 60.0, 22.0 ], "
        "\"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ], \"lines\" : [ ] } } } ], \"lines\" : [ ] } }");
    ASSERT_NE(top, nullptr);
    patchers.push_back(top);
    t_object *sub = treetest::sub_of(top, "obj-1");
    ASSERT_NE(sub, nullptr);
    t_object *topview = jpatcher_vis_imp(top, 1), *subview = jpatcher_vis_imp(sub, 1);
    ASSERT_TRUE(topview && subview);
    auto *topwin = static_cast<t_object *>(object_method(topview, S("getwind")));
    auto *subwin = static_cast<t_object *>(object_method(subview, S("getwind")));
    ASSERT_TRUE(wintest::pump_until([&] { return component(topwin) && component(subwin) && component(subwin)->isShowing(); }));
    windowlist_hideifsubwindow(topwin);
    windowlist_hideifsubwindow(subwin);
    wintest::settle();
    EXPECT_TRUE(component(topwin)->isShowing());
    EXPECT_FALSE(component(subwin) && component(subwin)->isShowing());
    windowlist_hideifsubwindow(nullptr);
}

// The Open Recent submenu of the File menu: rebuilt as the File menu asks
// "updatecommand" before it opens, and a chosen file opens again.
TEST_F(WindowMenuWindow, OpenRecentFollowsTheListAndOpensTheChosenFile) {
    TempTree tree;
    tree.file("Recent One.zampat", kPatcherText);
    recent_clear();
    recent_add("Recent One.zampat", tree.id(), ZAM_FOURCC('J', 'S', 'O', 'N'), 0);
    t_atom_long handled = 0;
    object_method(zam(), S("updatecommand"), S("openrecent"), &handled);
    t_jmenu *sub = jmenu_lookup(S("openrecent_submenu"));
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(linklist_getsize(sub->m_items), 1);
    auto *item = static_cast<t_jmenuitem *>(linklist_getindex(sub->m_items, 0));
    char text[256] = "";
    sysmenu_gettext(sub->m_native, item->i_position, text);
    EXPECT_STREQ(text, "Recent One.zampat");
    const t_atom_long before = jwind_getcount();
    t_atom av[2];
    atom_setsym(av, S(text));
    atom_setlong(av + 1, item->i_id);
    object_method_typed(zam(), S("openrecent"), 2, av, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return jwind_getcount() == before + 1; }));
    void *assoc_ptr = nullptr;
    object_method(jwind_gettopwindow(), S("getassoc"), &assoc_ptr);
    auto *assoc = static_cast<t_object *>(assoc_ptr);
    ASSERT_NE(assoc, nullptr);
    auto *p = static_cast<t_object *>(object_attr_getobj(assoc, S("patcher")));
    ASSERT_NE(p, nullptr);
    patchers.push_back(p);
    recent_clear();
}

} // namespace
