// The yellow strip at the top of a patcher window that shows the patcher's
// latest error meant for its window: the erring object's class as an
// underlined title, the error text and a round clear button at the right.
// It is 0 high while it has no text and 26 high while it has one; a press
// on the strip or a click of the button is told to its listeners, the last
// added first.  Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zam_editor {

class MessageBarComponent;

class MessageBarComponentListener {
public:
    virtual ~MessageBarComponentListener() = default;
    virtual void messageBarClicked(MessageBarComponent *bar) = 0;
    virtual void messageBarClearButtonClicked(MessageBarComponent *bar) = 0;
};

class MessageBarComponent : public juce::Component, public juce::TooltipClient {
public:
    static constexpr int kBarHeight = 26;

    MessageBarComponent();
    ~MessageBarComponent() override;

    // Stores both texts; an empty message makes the bar 0 high, another
    // one gives it its full height.  Repaints.
    void setMessage(const juce::String &title, const juce::String &message);
    const juce::String &getTitle() const { return title; }
    const juce::String &getMessage() const { return message; }
    const juce::Font &getFont() const { return font; }

    void addListener(MessageBarComponentListener *l);
    void removeListener(MessageBarComponentListener *l);

    juce::String getTooltip() override { return message; }

    // The clear button: the square of side H (the bar's height) at the
    // right end of the bar.
    juce::Rectangle<int> getClearButtonArea() const;
    bool isClearPressed() const { return clearPressed; }
    bool isClearHighlighted() const { return clearHighlighted; }

    void paint(juce::Graphics &g) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;

private:
    juce::Array<MessageBarComponentListener *> listeners;
    juce::String title, message;
    juce::Font font;
    int barHeight = kBarHeight;
    bool clearPressed = false;
    bool clearHighlighted = false;
};

} // namespace zam_editor
