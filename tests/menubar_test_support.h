// Menus of a window's menu bar used as a user does (run under xvfb-run):
// a click of the display's own pointer on the menu's title in the bar,
// then the items of the menu that opens, and the arrow keys and Return to
// run one.  Main thread.
#pragma once

#include "window_test_support.h"

#include "jpatcherlib/menus/sysmenu_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace menubartest {

// The toolkit window of a window object (found by its native handle), or
// null.
inline juce::DocumentWindow *document_window(t_object *jwind) {
    void *handle = jwind ? object_method(jwind, gensym("getsyswind")) : nullptr;
    if (!handle) return nullptr;
    for (juce::Component *c : wintest::desktop_windows())
        if (c->getWindowHandle() == handle) return dynamic_cast<juce::DocumentWindow *>(c);
    return nullptr;
}

// The toolkit window of a patcher's first view once it shows, or null
// when it does not.
inline juce::DocumentWindow *shown_window_of(t_object *patcher) {
    juce::DocumentWindow *d = nullptr;
    const bool shown = wintest::pump_until([&] {
        t_object *view = patcher ? jpatcher_get_firstview(patcher) : nullptr;
        d = view ? document_window(static_cast<t_object *>(object_method(view, gensym("getwind")))) : nullptr;
        return d && d->isShowing();
    });
    return shown ? d : nullptr;
}

// Shows a patcher in its window and waits until the window shows: the
// window object, with *window its toolkit window (null after a failure).
inline t_object *show_patcher(t_object *patcher, juce::DocumentWindow **window) {
    *window = nullptr;
    t_object *view = patcher ? jpatcher_vis_imp(patcher, 1) : nullptr;
    EXPECT_NE(view, nullptr);
    auto *w = view ? static_cast<t_object *>(object_method(view, gensym("getwind"))) : nullptr;
    EXPECT_NE(w, nullptr);
    juce::DocumentWindow *d = nullptr;
    EXPECT_TRUE(wintest::pump_until([&] { return (d = document_window(w)) && d->isShowing(); }));
    wintest::settle(10);
    if (d && d->isShowing()) *window = d;
    return w;
}

// Opens a menu of the window's bar; the menu's window, or null after a
// test failure.  The items are read once the one named `wanted` (when
// given) shows enabled; *items gets them.
inline juce::Component *open_menu(juce::DocumentWindow &window, const char *menu,
                                  std::vector<wintest::MenuItemView> *items, const char *wanted = nullptr) {
    // The window in front, so that the pointer reaches its bar.
    window.toFront(false);
    wintest::settle(6);
    auto *bar = dynamic_cast<juce::MenuBarComponent *>(window.getMenuBarComponent());
    EXPECT_NE(bar, nullptr) << "the window has no menu bar";
    if (!bar) return nullptr;
    const juce::StringArray names = zamsysmenu::menubarmodel()->getMenuBarNames();
    const int index = names.indexOf(menu);
    EXPECT_GE(index, 0) << menu << " is not in the menu bar: " << names.joinIntoString(", ");
    if (index < 0) return nullptr;
    // The title's place in the bar: the titles follow each other, each as
    // wide as the look and feel makes it.
    int x = 0;
    for (int i = 0; i < index; i++) x += bar->getLookAndFeel().getMenuBarItemWidth(*bar, i, names[i]);
    const int w = bar->getLookAndFeel().getMenuBarItemWidth(*bar, index, names[index]);
    wintest::XTest xt;
    EXPECT_TRUE(xt.ok());
    if (!xt.ok()) return nullptr;
    // When no menu opened (a click the display dropped on a loaded
    // machine), the title is clicked again.
    for (int attempt = 0; attempt < 3 && wintest::menu_windows().empty(); attempt++) {
        xt.click_at(bar->localPointToGlobal(juce::Point<int>(x + w / 2, bar->getHeight() / 2)));
        wintest::pump_until([] { return !wintest::menu_windows().empty(); }, 3000);
    }
    juce::Component *menuwindow = nullptr;
    std::vector<wintest::MenuItemView> seen;
    const bool found = wintest::pump_until([&] {
        const auto menus = wintest::menu_windows();
        if (menus.empty()) return false;
        menuwindow = menus.front();
        seen = wintest::menu_items(menuwindow);
        if (!wanted) return !seen.empty();
        for (const auto &i : seen)
            if (i.text == wanted && i.enabled) return true;
        return false;
    });
    if (items) *items = seen;
    if (!found) {
        std::string texts;
        for (const auto &i : seen) texts += i.text + (i.enabled ? "" : " (off)") + "; ";
        ADD_FAILURE() << (wanted ? wanted : "anything") << " is not an enabled item of " << menu << ": " << texts;
        return menuwindow;
    }
    return menuwindow;
}

// Closes the open menu without running anything.
inline void close_menu() {
    const auto menus = wintest::menu_windows();
    if (!menus.empty()) wintest::key(*menus.front(), juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(wintest::pump_until([] { return wintest::menu_windows().empty(); })) << "the menu stayed open";
}

// Moves the highlight of an open menu window with the Down key, item by
// item, until it reaches the enabled item with that text (a highlighted
// item holds the accessibility focus); whether it got there.
inline bool highlight(juce::Component *menuwindow, const char *item) {
    juce::Component *target = nullptr;
    for (const auto &i : wintest::menu_items(menuwindow))
        if (i.text == item && i.enabled) target = i.comp;
    if (!target) return false;
    auto highlighted = [&] {
        auto *h = target->getAccessibilityHandler();
        return h && h->getCurrentState().isFocused();
    };
    for (int i = 0; i < 40 && !highlighted(); i++) {
        wintest::key(*menuwindow, juce::KeyPress(juce::KeyPress::downKey));
        wintest::settle(2);
    }
    return highlighted();
}

// Runs an item of a menu of the window's bar: highlighted, then run with
// Return.
inline void choose(juce::DocumentWindow &window, const char *menu, const char *item) {
    std::vector<wintest::MenuItemView> items;
    juce::Component *menuwindow = open_menu(window, menu, &items, item);
    ASSERT_NE(menuwindow, nullptr);
    bool there = false;
    for (const auto &i : items)
        if (i.text == item && i.enabled) there = true;
    if (!there) close_menu();
    ASSERT_TRUE(there) << item << " is not an enabled item of " << menu;
    ASSERT_TRUE(highlight(menuwindow, item)) << item << " was never highlighted";
    wintest::key(*menuwindow, juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(wintest::pump_until([] { return wintest::menu_windows().empty(); })) << "the menu stayed open";
    wintest::settle(4);
}

// The texts of the items of a menu of the window's bar (read once the
// item `wanted` shows enabled, when given), the menu closed again.
inline std::vector<std::string> menu_texts(juce::DocumentWindow &window, const char *menu,
                                           const char *wanted = nullptr) {
    std::vector<wintest::MenuItemView> items;
    open_menu(window, menu, &items, wanted);
    std::vector<std::string> out;
    for (const auto &i : items) out.push_back(i.text);
    close_menu();
    return out;
}

// How an item of a menu of the window's bar shows: 1 enabled, 0 disabled,
// -1 not there; the menu closed again.
inline int item_state(juce::DocumentWindow &window, const char *menu, const char *item) {
    std::vector<wintest::MenuItemView> items;
    open_menu(window, menu, &items);
    close_menu();
    for (const auto &i : items)
        if (i.text == item) return i.enabled ? 1 : 0;
    return -1;
}

} // namespace menubartest
