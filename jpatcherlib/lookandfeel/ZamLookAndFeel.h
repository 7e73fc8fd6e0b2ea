// The application's own look for the toolkit's components: resizable window
// borders, table headers, toolbar buttons, slider text boxes, tooltips and
// pop-up menus.  Components that want it set it on themselves; the
// toolkit's default look stays a plain old-school look (the toolkit's first look, LookAndFeel_V1).  Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZamLookAndFeel : public juce::LookAndFeel_V1 {
public:
    ZamLookAndFeel();
    ~ZamLookAndFeel() override;

    juce::Font getPopupMenuFont() override;
    juce::Label *createSliderTextBox(juce::Slider &slider) override;
    // The toolkit asks for the tooltip's bounds; their size is
    // getTooltipSize's, placed beside the mouse as the toolkit does.
    juce::Rectangle<int> getTooltipBounds(const juce::String &text, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics &g, const juce::String &text, int width, int height) override;
    void drawResizableWindowBorder(juce::Graphics &g, int w, int h, const juce::BorderSize<int> &border,
                                   juce::ResizableWindow &window) override;
    void drawTableHeaderBackground(juce::Graphics &g, juce::TableHeaderComponent &header) override;
    void drawTableHeaderColumn(juce::Graphics &g, juce::TableHeaderComponent &header, const juce::String &name,
                               int columnId, int width, int height, bool mouseOver, bool mouseDown,
                               int columnFlags) override;
    void paintToolbarButtonBackground(juce::Graphics &g, int width, int height, bool mouseOver, bool mouseDown,
                                      juce::ToolbarItemComponent &item) override;

    // The laid-out tooltip's width + 8 and height + 4.
    juce::Point<int> getTooltipSize(const juce::String &text);
};

// The tooltip text in the system font at 13, at most 400 wide, left
// justified, with balanced lines.
juce::TextLayout zamLookAndFeelLayoutTooltipText(const juce::String &text, juce::Colour colour);

// The system font ("system_fontname") at a size and style.
juce::Font zamSystemFont(float size, int styleFlags = juce::Font::plain);

namespace zamlookandfeel {
// The application's look-and-feel and the toolkit's default one, made by
// zamlookandfeel_startup (null before).
ZamLookAndFeel *application();
juce::LookAndFeel *defaultLookAndFeel();
} // namespace zamlookandfeel
