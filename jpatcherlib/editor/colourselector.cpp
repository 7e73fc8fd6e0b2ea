// The modal colour picker.
#include "jpatcherlib/editor/colourselector.h"

namespace {
// Lets the user pick a colour while a modal loop runs. A slider move goes through fromSliders to
// setCurrentColour, where calls from outside also arrive: it stores a differing colour, sets the
// sliders, repaints and tells the listeners. showAt places the picker, runs the loop that
// keyPressed ends, and passes on its result. s_showing names the picker opened last that has not
// yet returned.
ColourSelectorWithSwatches *s_showing = nullptr;
constexpr int kPreview = 60;
constexpr int kSliderHeight = 24;
} // namespace

ColourSelectorWithSwatches::ColourSelectorWithSwatches(int f, int edgeGap, int)
    : flags((f & (2 | 4 | 8)) ? f : (f | 4)), edge(edgeGap > 0 ? edgeGap : 0) {
    setName("Colour");
    setSize(300, 420);
    setOpaque(true);
    setWantsKeyboardFocus(true);
    static const char *names[] = {"red", "green", "blue", "alpha"};
    const int count = (flags & 4) ? ((flags & 1) ? 4 : 3) : 0;
    for (int i = 0; i < count; i++) {
        sliders[i] = std::make_unique<juce::Slider>(names[i]);
        sliders[i]->setRange(0, 255, 1);
        sliders[i]->setSliderStyle(juce::Slider::LinearHorizontal);
        sliders[i]->setTextBoxStyle(juce::Slider::TextBoxLeft, false, 40, kSliderHeight - 4);
        sliders[i]->onValueChange = [this] { fromSliders(); };
        addAndMakeVisible(*sliders[i]);
    }
    setCurrentColour(juce::Colours::white);
}

ColourSelectorWithSwatches::~ColourSelectorWithSwatches() {
    // A picker deleted while it is registered must not leave showing() with a dangling pointer.
    if (s_showing == this) s_showing = nullptr;
}

juce::Slider *ColourSelectorWithSwatches::slider(int which) const {
    return which >= 0 && which < 4 ? sliders[which].get() : nullptr;
}

void ColourSelectorWithSwatches::setCurrentColour(juce::Colour c) {
    // Without flag 1 the alpha is made opaque before the comparison, so a colour that differs in
    // alpha alone counts as unchanged and no listener is told.
    if (!(flags & 1)) c = c.withAlpha(1.0f);
    if (c == colour) return;
    colour = c;
    // While this is set fromSliders returns at once, so a half-written set of slider values is not
    // read back as a new colour.
    updating = true;
    const juce::uint8 v[4] = {c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha()};
    for (int i = 0; i < 4; i++)
        if (sliders[i]) sliders[i]->setValue(v[i], juce::dontSendNotification);
    updating = false;
    repaint();
    // Listeners hear each change while the picker's modal loop runs.
    sendSynchronousChangeMessage();
}

juce::Colour ColourSelectorWithSwatches::getCurrentColour() const { return (flags & 1) ? colour : colour.withAlpha(1.0f); }

void ColourSelectorWithSwatches::fromSliders() {
    if (updating) return;
    // A component without a slider keeps its value from the stored colour.
    auto v = [this](int i, juce::uint8 d) {
        return sliders[i] ? static_cast<juce::uint8>(sliders[i]->getValue()) : d;
    };
    setCurrentColour(juce::Colour(v(0, colour.getRed()), v(1, colour.getGreen()), v(2, colour.getBlue()),
                                  v(3, colour.getAlpha())));
}

void ColourSelectorWithSwatches::paint(juce::Graphics &g) {
    g.fillAll(juce::Colours::lightgrey);
    if (flags & 2) {
        const auto r = getLocalBounds().reduced(edge).removeFromTop(kPreview);
        g.setColour(juce::Colours::white);
        // White lies underneath so that a translucent colour blends with it and not with the grey
        // background.
        g.fillRect(r);
        g.setColour(colour);
        g.fillRect(r);
        g.setColour(juce::Colours::grey);
        g.drawRect(r, 1);
    }
}

void ColourSelectorWithSwatches::resized() {
    auto area = getLocalBounds().reduced(edge);
    // With an edge of 10 the preview covers 10 to 70 and the sliders begin at 80.
    if (flags & 2) area.removeFromTop(kPreview + edge);
    for (auto &s : sliders)
        if (s) s->setBounds(area.removeFromTop(kSliderHeight));
}

void ColourSelectorWithSwatches::mouseDown(const juce::MouseEvent &) { toFront(true); }

bool ColourSelectorWithSwatches::keyPressed(const juce::KeyPress &key) {
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::returnKey) {
        exitModalState(1);
        return true;
    }
    return false;
}

ColourSelectorWithSwatches *ColourSelectorWithSwatches::showing() { return s_showing; }

int ColourSelectorWithSwatches::showAt(juce::Component *component) {
    juce::Rectangle<int> near(0, 0, 1, 1);
    if (component && component->isShowing()) near = component->getScreenBounds();
    const auto *display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(near.getTopLeft());
    const juce::Rectangle<int> area = display ? display->userArea : juce::Rectangle<int>(0, 0, 1024, 768);
    juce::Rectangle<int> r(near.getRight(), near.getY(), getWidth(), getHeight());
    // Beside a component spanning 900 to 1000 on a display 1024 wide, the right edge would be 1000
    // + 300 = 1300, so x becomes 900 - 300 = 600.
    if (r.getRight() > area.getRight()) r.setX(near.getX() - getWidth());
    setBounds(r.constrainedWithin(area));
    addToDesktop(juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
    toFront(true);
    // A picker opened from within another's modal loop hands showing() back to that one when it
    // returns.
    ColourSelectorWithSwatches *before = s_showing;
    s_showing = this;
#if JUCE_MODAL_LOOPS_PERMITTED
    const int result = runModalLoop();
#else
    const int result = 0;
#endif
    s_showing = before;
    removeFromDesktop();
    return result;
}
