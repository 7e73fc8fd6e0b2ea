// The native menu layer's own menu model, which the toolkit rendering
// reads: menus with their items, the menu bar, the submenu list.
#pragma once

#include "zam/zam_sysmenu.h"

#include <functional>
#include <utility>
#include <map>
#include <string>
#include <vector>

struct SysMenuItem {
    std::string text;
    bool separator = false;
    bool enabled = true;
    short mark = 0;      // nonzero: checked
    short cmdchar = 0;   // the Command-key character
    short modifiers = 0; // 1 Shift, 2 Option, 4 Control
    short glyph = 0;     // 23: the Delete key
    short icon = 0;
    t_uint32 cmdid = 0;
    t_sysmenu *submenu = nullptr;
};

struct _sysmenu {
    short id = 0;
    std::string title;
    std::vector<SysMenuItem> items;
    // Pointer-sized references by four-character tag.
    std::map<t_uint32, t_ptr_uint> refs;
    short font = 0, size = 0;
};

struct _sysmenubar {
    std::vector<t_sysmenu *> menus;
};

namespace zamsysmenu {

// The menus of the current menu bar, in order.
const std::vector<t_sysmenu *> &barmenus();
// Before a menu opens: the application object hears "updatemenu".
void populate(t_sysmenu *menu);
// Called whenever the menu bar changes (the rendering refreshes).
void setbarlistener(std::function<void()> fn);
// A chosen item of a menu of the bar: its command goes to the dispatch.
void choose(t_sysmenu *menu, short position);
// Shows a pop-up for sysmenu_popup: the chosen menu and position, or a
// null menu when nothing was chosen.  The toolkit's pop-up menu unless a
// test installs its own (null: the toolkit's again).
using PopupFn = std::function<std::pair<t_sysmenu *, short>(t_sysmenu *menu, short top, short left, short item)>;
void setpopup(PopupFn fn);
std::pair<t_sysmenu *, short> showpopup(t_sysmenu *menu, short top, short left, short item);
// A key pressed with the Command key: the item of the menu bar whose
// shortcut it is (its menu updated first, as when it opens) runs its
// command for the front window when it is enabled.  key is the key's
// character (lower case) or 8 for the Delete keys; modifiers 1 Shift,
// 2 Option, 4 Control.  True when an item has the shortcut.
bool runshortcut(int key, short modifiers);
// The text a menu shows for an item's shortcut ("Ctrl+Shift+K"), or "".
std::string shortcuttext(const SysMenuItem &item);

} // namespace zamsysmenu

namespace juce {
class MenuBarModel;
class PopupMenu;
} // namespace juce

namespace zamsysmenu {
// The menu bar that every top-level window shows: the menus of the current
// menu bar, each built when it opens.
juce::MenuBarModel *menubarmodel();
// A menu as the toolkit shows it, and what each of its item ids stands for
// (id n is choices[n - 1]).
juce::PopupMenu popupmenu(t_sysmenu *menu, std::vector<std::pair<t_sysmenu *, short>> *choices);
} // namespace zamsysmenu
