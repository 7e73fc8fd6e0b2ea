// The selected text of an open text editor on a snapshot: over the
// selection's area, how many pixels show the highlight (laid over the
// editor's white background) and how many differ clearly from it (the
// selected glyphs).  A selection drawn in the highlight's own colour has no
// glyph pixels.  ProgramLookAndFeel puts the program's own look-and-feel
// in place for a scope, as the application does at start-up (the tests
// otherwise draw with the toolkit's newer default, whose colours differ).
// Main thread.
#pragma once

#include "window_test_support.h"

#include "zam/zam_lookandfeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace wintest {

struct ProgramLookAndFeel {
    ProgramLookAndFeel() { zamlookandfeel_startup(); }
    ~ProgramLookAndFeel() { zamlookandfeel_shutdown(); }
    ProgramLookAndFeel(const ProgramLookAndFeel &) = delete;
    ProgramLookAndFeel &operator=(const ProgramLookAndFeel &) = delete;
};

struct SelectionInk {
    int highlight = 0, glyphs = 0;
};

inline SelectionInk selection_ink(juce::TextEditor &ed, const std::string &name) {
    SelectionInk out;
    const juce::Image img = snapshot(ed, name);
    const juce::Colour shown = juce::Colours::white.overlaidWith(ed.findColour(juce::TextEditor::highlightColourId));
    for (const juce::Rectangle<int> &r : ed.getTextBounds(ed.getHighlightedRegion())) {
        const juce::Rectangle<int> area = r.getIntersection(img.getBounds());
        for (int y = area.getY(); y < area.getBottom(); y++)
            for (int x = area.getX(); x < area.getRight(); x++) {
                const int d = colour_distance(juce::Colours::white.overlaidWith(img.getPixelAt(x, y)), shown);
                if (d < 12) out.highlight++;
                else if (d > 100) out.glyphs++;
            }
    }
    return out;
}

} // namespace wintest
