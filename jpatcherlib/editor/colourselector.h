// The colour picker that the editor and the tables open over a component:
// a preview of the colour (flag 2) and sliders for red, green and blue
// (flag 4), with alpha (flag 1; without it every colour is opaque), run
// modally beside the component.  Every change of the colour reaches its
// change listeners.  Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ColourSelectorWithSwatches : public juce::Component, public juce::ChangeBroadcaster {
public:
    ColourSelectorWithSwatches(int flags, int edgeGap, int gap);
    ~ColourSelectorWithSwatches() override;
    // Stores a colour that differs from the current one and tells the
    // listeners.
    void setCurrentColour(juce::Colour c);
    juce::Colour getCurrentColour() const;
    // Places the picker beside the component (inside that component's
    // display), shows it on the desktop and runs it modally: the modal
    // result (1 when closed with return or escape).
    int showAt(juce::Component *component);
    void paint(juce::Graphics &g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent &e) override;
    bool keyPressed(const juce::KeyPress &key) override;
    // The picker being shown, if any.
    static ColourSelectorWithSwatches *showing();
    // The slider of a component (0 red, 1 green, 2 blue, 3 alpha), or null.
    juce::Slider *slider(int which) const;

private:
    void fromSliders();
    int flags, edge;
    juce::Colour colour = juce::Colours::white;
    std::unique_ptr<juce::Slider> sliders[4];
    bool updating = false;
};
