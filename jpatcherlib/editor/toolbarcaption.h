// The dark caption shown below a rectangle of the screen: a box's caption
// (and, with the toolbar, a toolbar item's name).  A temporary desktop
// window that ignores clicks; main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zam_editor {

class ToolbarCaptionComponent : public juce::Component {
public:
    ToolbarCaptionComponent(const juce::String &text, bool enabled);
    ~ToolbarCaptionComponent() override;
    // Shown centred below the rectangle (screen pixels), kept inside the
    // monitor that holds it; above the rectangle when it would pass the
    // monitor's bottom.
    void showBelowGlobalRect(int x, int y, int w, int h);
    void showBelow(juce::Component *c);
    void getShowBelowLocation(int &x, int &y, int &w, int &h) const;
    const juce::String &getText() const { return text; }
    bool isEnabledCaption() const { return enabled; }
    void paint(juce::Graphics &g) override;

private:
    juce::String text;
    juce::Font font;
    bool enabled;
    int belowX = 0, belowY = 0, belowW = 0, belowH = 0;
};

} // namespace zam_editor
