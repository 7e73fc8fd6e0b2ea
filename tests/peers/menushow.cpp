// Shows a pop-up menu of the items named on its command line, drawn by the
// toolkit's own menu look, at a screen point, and keeps it up until it is
// killed: the picture a menu of those texts, shortcuts and states must
// give, to compare with a menu of the program on the same display.
//   menushow X Y ITEM...
// An ITEM is "-" for a separator, else "TEXT[|SHORTCUT[|FLAGS]]" where
// FLAGS holds "d" (disabled), "t" (ticked) and "s" (opens a submenu).
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: menushow X Y ITEM...\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    juce::LookAndFeel_V4 look;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    for (int i = 3; i < argc; i++) {
        const juce::String entry = juce::String::fromUTF8(argv[i]);
        if (entry == "-") {
            menu.addSeparator();
            continue;
        }
        juce::StringArray parts = juce::StringArray::fromTokens(entry, "|", "");
        juce::PopupMenu::Item item(parts[0]);
        item.itemID = i;
        item.shortcutKeyDescription = parts[1];
        item.isEnabled = !parts[2].containsChar('d');
        item.isTicked = parts[2].containsChar('t');
        if (parts[2].containsChar('s')) {
            juce::PopupMenu sub;
            sub.addItem(1, "-");
            item.subMenu = std::make_unique<juce::PopupMenu>(sub);
        }
        menu.addItem(std::move(item));
    }
    // A menu stays up only while its process is the active one: a small
    // window of its own at the point takes the focus, and the menu opens
    // below it.
    juce::Component anchor;
    anchor.setOpaque(true);
    anchor.setBounds(std::atoi(argv[1]), std::atoi(argv[2]) - 2, 2, 2);
    anchor.addToDesktop(0);
    anchor.setVisible(true);
    anchor.toFront(true);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&anchor),
                       [](int) { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
