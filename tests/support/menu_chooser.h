// Answers the first pop-up menu that shows, from the message loop of the
// menu's own modal loop (start its timer before the menu opens): records
// the menu's items and screen bounds, then clicks the item whose text is
// `pick`, or presses Escape when `pick` is empty.  With `repeat`, the click
// is made again every ten ticks for as long as the menu stays open, and
// Escape closes it after sixty.
#pragma once

#include "window_test_support.h"

#include <string>
#include <vector>

namespace wintest {

struct MenuChooser : juce::Timer {
    XTest *xt = nullptr;
    std::string pick;
    bool repeat = false;
    std::vector<MenuItemView> items;
    juce::Rectangle<int> bounds;
    int ticks = 0;
    bool seen = false, done = false;

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto &i : items) out.push_back(i.text);
        return out;
    }

    void timerCallback() override {
        auto wins = menu_windows();
        if (wins.empty() || done) return;
        juce::Component *menu = wins.front();
        if (!seen) {
            seen = true;
            items = menu_items(menu);
            bounds = menu->getScreenBounds();
            return;
        }
        // The toolkit takes no click in a menu's first moments.
        if (++ticks < 10) return;
        if (!repeat) {
            done = true;
            if (pick.empty()) key(*menu, juce::KeyPress(juce::KeyPress::escapeKey));
            else click(menu);
            return;
        }
        if (ticks % 10) return;
        click(menu);
        if (ticks > 60) {
            done = true;
            key(*menu, juce::KeyPress(juce::KeyPress::escapeKey));
        }
    }

private:
    void click(juce::Component *menu) {
        for (auto &i : menu_items(menu))
            if (i.text == pick) xt->click_centre(*i.comp);
    }
};

} // namespace wintest
