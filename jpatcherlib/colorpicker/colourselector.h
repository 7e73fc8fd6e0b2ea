// The colour picker: a small modal window with a preview of the colour, a
// saturation and brightness square with a hue strip beside it, sliders for
// red, green, blue and alpha whose texts follow a display mode shared by
// every picker ("0-255", "0-1" or hexadecimal), a row of buttons (display
// mode, "store", "load", "save") and, in ColourSelectorWithSwatches, the
// program's palette of 56 swatches.  Each change of the colour reaches the
// change listeners at once.  Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class JColourSelector;

// One colour component, 0 to 255 in steps of 1, its text shown and read in
// the shared display mode.
class JColourComponentSlider : public juce::Slider {
public:
    explicit JColourComponentSlider(const juce::String &name);
    juce::String getTextFromValue(double value) override;
    double getValueFromText(const juce::String &text) override;
};

// The circle on the saturation and brightness square.
class JColourSpaceMarker : public juce::Component {
public:
    JColourSpaceMarker();
    void paint(juce::Graphics &g) override;
};

// Saturation (across) and brightness (down) for the picker's hue.
class JColourSpaceView : public juce::Component {
public:
    JColourSpaceView(JColourSelector &owner, int gap);
    void paint(juce::Graphics &g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    // Moves the marker; a new hue repaints the square.
    void refresh();

private:
    JColourSelector &owner;
    int gap;
    float paintedHue = -1.0f;
    juce::Image image;
    JColourSpaceMarker marker;
};

// The pair of triangles on the hue strip.
class JHueSelectorMarker : public juce::Component {
public:
    JHueSelectorMarker();
    void paint(juce::Graphics &g) override;
};

// The vertical hue strip.
class JHueSelectorComp : public juce::Component {
public:
    JHueSelectorComp(JColourSelector &owner, int gap);
    void paint(juce::Graphics &g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void refresh();

private:
    JColourSelector &owner;
    int gap;
    JHueSelectorMarker marker;
};

// One swatch of the palette.
class SwatchComponent : public juce::Component {
public:
    SwatchComponent(JColourSelector &owner, int index);
    void paint(juce::Graphics &g) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    int getIndex() const { return index; }

private:
    JColourSelector &owner;
    int index;
    bool over = false;
};

// A button of the picker, known by its number (1 to 6), its text in
// "Arial" 11 bold.
class ColourTextButton : public juce::TextButton {
public:
    ColourTextButton(const juce::String &text, int id);
    int getId() const { return id; }
    void paintButton(juce::Graphics &g, bool highlighted, bool down) override;

private:
    int id;
};

class JColourSelector : public juce::Component,
                        public juce::ChangeBroadcaster,
                        public juce::Slider::Listener,
                        public juce::Button::Listener {
public:
    // Option flags.
    enum { alphaFlag = 1, previewFlag = 2, slidersFlag = 4, colourSpaceFlag = 8, buttonsFlag = 16 };
    // The buttons' numbers.
    enum { mode255Button = 1, mode01Button, modeHexButton, storeButton, loadButton, saveButton };

    // flags: the option flags (at least one of preview, sliders and colour
    // space; sliders when none is given); edgeGap: the margin of the
    // picker; viewGap: the margin inside the square and the strip.
    JColourSelector(int flags, int edgeGap, int viewGap);
    ~JColourSelector() override;

    // Stores a colour that differs from the current one (opaque without
    // the alpha flag), takes its hue, saturation and brightness, updates
    // the picker and tells the listeners.
    void setCurrentColour(juce::Colour c);
    juce::Colour getCurrentColour() const;
    float getHue() const { return hue; }
    float getSaturation() const { return saturation; }
    float getBrightness() const { return brightness; }
    // From the square and the strip: values limited to 0 to 1; a change
    // rebuilds the colour with the current alpha.
    void setSaturationAndBrightness(float s, float b);
    void setHue(float h);

    // The display mode of every picker: 1 "0-255", 2 "0-1", 3 hexadecimal
    // (clamped to 1 to 3); the sliders' texts follow it.
    void setDisplayMode(int mode);
    static int getDisplayMode();
    bool getStoringMode() const { return storing; }
    // Ends storing mode and releases the "store" button.
    void turnOffStoringMode();

    // The swatches (none in this class).
    virtual int getNumSwatches() { return 0; }
    virtual juce::Colour getSwatchColour(int index);
    virtual void setSwatchColour(int index, juce::Colour c);
    // A click on swatch index: in storing mode the current colour is stored
    // there and storing mode ends; else the swatch's colour is taken.
    void swatchClicked(int index);

    // Places the picker beside the component, inside the display that holds
    // the component's top-left corner, shows it as a window and runs it
    // modally: the modal result (1 for Return).
    int showAt(juce::Component *component);
    // The picker whose modal loop runs, if any.
    static JColourSelector *showing();

    // The parts, for those that drive the picker as the user does.
    juce::Slider *slider(int which) const; // 0 red, 1 green, 2 blue, 3 alpha; null when absent
    ColourTextButton *button(int id) const;
    JColourSpaceView *colourSpace() const { return space.get(); }
    JHueSelectorComp *hueStrip() const { return hueComp.get(); }
    SwatchComponent *swatch(int index) const;
    int getTopAreaHeight() const { return topArea; }
    int getEdgeGap() const { return edge; }

    void paint(juce::Graphics &g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    bool keyPressed(const juce::KeyPress &key) override;
    void inputAttemptWhenModal() override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void sliderValueChanged(juce::Slider *s) override;
    void buttonClicked(juce::Button *b) override;

private:
    // The sliders, the square (repainted for a new hue), the strip's
    // marker and the preview follow the colour; the listeners are told.
    void update();
    void fromSliders();
    void endWhenFocusLeft();
    void loadSwatches();
    void saveSwatches();
    int flags;
    juce::Colour colour = juce::Colours::white;
    float hue = 0, saturation = 0, brightness = 1;
    std::unique_ptr<JColourComponentSlider> sliders[4];
    std::unique_ptr<ColourTextButton> buttons[6];
    std::unique_ptr<JColourSpaceView> space;
    std::unique_ptr<JHueSelectorComp> hueComp;
    std::vector<std::unique_ptr<SwatchComponent>> swatches;
    int topArea = 0;
    int edge;
    int viewGap;
    bool storing = false;
    bool updatingSliders = false;
    // While a file dialog of the picker runs, the picker keeps its loop
    // although it has lost the keyboard focus.
    bool inDialog = false;
    juce::ComponentDragger dragger;
};

// The picker with the program's palette: the swatches are read from their
// file when first asked for, and a swatch stored marks the palette for
// saving at shutdown.
class ColourSelectorWithSwatches : public JColourSelector {
public:
    ColourSelectorWithSwatches(int flags, int edgeGap, int viewGap);
    int getNumSwatches() override;
    juce::Colour getSwatchColour(int index) override;
    void setSwatchColour(int index, juce::Colour c) override;
};
