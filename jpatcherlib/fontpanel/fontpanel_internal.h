// The font panel's parts shared between the bridge object and its window,
// and the views of them that the tests read.  Main thread only.
#pragma once

#include "zam/zam.h"
#include "zam/zam_fontpanel.h"

#include <vector>

namespace juce {
class Component;
class ListBox;
class ComboBox;
class ToggleButton;
}

namespace zam_fontpanel {

// Bits of a mixed selection.
enum { kMixedName = 1, kMixedFace = 2, kMixedSize = 4 };

// The common font of the targets: `any` false without targets.
struct Font {
    bool any = false;
    int mixed = 0;
    t_symbol *name = nullptr;
    t_atom_long face = 0;
    double size = 0;
    double rgba[4] = {0, 0, 0, 1};
};

// The font the targets have now (whatever the window shows).
Font current_font();
// The bridge's targets and view now (for the tests).
std::vector<t_object *> targets();
t_object *view();

// ---- The window (fontpanelwindow.cpp). ----

// Shows the window (made on first use) / hides it; whether it is on screen.
void window_show();
void window_hide();
bool window_visible();
// Shows the font in the window's controls: its name selected, its size,
// face and colour; a mixed font selects nothing.
void window_display(const Font &f);
// Closes the window for good (at shutdown).
void window_close();

// What the window shows now, and its controls, for the tests.
struct Shown {
    bool selected = false; // a family is selected in the list
    t_symbol *name = nullptr;
    double size = 0; // 0: no size shown
    t_atom_long face = 0;
    double rgba[4] = {0, 0, 0, 1};
};
Shown window_shown();
juce::Component *window_component();
juce::ListBox *window_fontlist();
juce::ComboBox *window_sizebox();
juce::ToggleButton *window_bold();
juce::ToggleButton *window_italic();
// The row of a family in the list (-1 when it is not listed).
int window_row_of(t_symbol *family);

} // namespace zam_fontpanel
