// The message bar: see messagebar.h.
#include "jpatcherlib/editor/frame/messagebar.h"
#include "zam/zam.h"

namespace zam_editor {

namespace {

// Draws a message strip and turns mouse input on it into listener calls. The strip's own height
// says whether it is shown: setMessage switches it between 0 and barHeight, and an owner that
// watches its size can lay out again. A press left of the clear button is reported at once. A
// press on the button only arms it, drags track whether the mouse is still over it, and the
// release reports a click if it is.
juce::Font bar_font() {
    t_symbol *name = preferences_getsym("system_fontname");
    const juce::String face = name && name->s_name[0] ? juce::String::fromUTF8(name->s_name)
                                                       : juce::Font::getDefaultSansSerifFontName();
    return juce::Font(face, 14.0f, juce::Font::plain);
}

} // namespace

MessageBarComponent::MessageBarComponent() : font(bar_font()) {
    listeners.ensureStorageAllocated(8);
    // Starts collapsed, in step with the empty message; the first text opens it.
    setBounds(0, 0, 0, 0);
}

MessageBarComponent::~MessageBarComponent() = default;

void MessageBarComponent::setMessage(const juce::String &t, const juce::String &m) {
    title = t;
    message = m;
    if (message.isEmpty()) {
        // Only the message decides the height, so a title alone leaves the bar closed. An
        // unchanged height is not set again.
        if (getHeight() != 0) setSize(getWidth(), 0);
    } else if (getHeight() != barHeight) {
        setSize(getWidth(), barHeight);
    }
    repaint();
}

void MessageBarComponent::addListener(MessageBarComponentListener *l) {
    if (l) listeners.addIfNotAlreadyThere(l);
}

void MessageBarComponent::removeListener(MessageBarComponentListener *l) { listeners.removeFirstMatchingValue(l); }

juce::Rectangle<int> MessageBarComponent::getClearButtonArea() const {
    // The side follows the height, so a collapsed bar has an empty button area. At 400 by 26 the
    // square starts at x 374.
    const int h = getHeight();
    return {getWidth() - h, 0, h, h};
}

void MessageBarComponent::paint(juce::Graphics &g) {
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0) return;
    g.setGradientFill(juce::ColourGradient(juce::Colour(255, 242, 182), 0.0f, 0.0f, juce::Colour(250, 231, 147), 0.0f,
                                           static_cast<float>(h), false));
    g.fillAll();
    g.setColour(juce::Colours::black);
    int s = 0;
    if (title.isNotEmpty()) {
        juce::Font underlined(font);
        underlined.setUnderline(true);
        g.setFont(underlined);
        g.drawText(title, 10, 0, w - h, h, juce::Justification::centredLeft, true);
        const int titleWidth = underlined.getStringWidth(title);
        g.setFont(font);
        g.drawText(":", 10 + titleWidth, 0, 100, h, juce::Justification::centredLeft, false);
        s = titleWidth + font.getStringWidth(":");
    }
    g.setFont(font);
    // The text starts 6 pixels after the title and colon, which begin at 10, and ends 22 before
    // the right edge, clear of the disc. With w 400 and s 60 it runs from 76 to 378, and the disc
    // from 381 to 393.
    g.drawText(message, s + 16, 0, w - s - 38, h, juce::Justification::centredLeft, true);
    // The clear button: a grey disc with a white cross, pushed one pixel
    // right and down while the pressed mouse is over it.
    const int h2 = h / 2;
    float x = static_cast<float>(w - h2 - 6), y = static_cast<float>(h2 - 6);
    if (clearHighlighted) {
        x += 1.0f;
        y += 1.0f;
    }
    g.setColour(juce::Colour(128, 128, 128));
    g.fillEllipse(x, y, 12.0f, 12.0f);
    g.setColour(juce::Colours::white.withAlpha(0.8f));
    g.drawLine(x + 3, y + 3, x + 9, y + 9, 1.5f);
    g.drawLine(x + 9, y + 3, x + 3, y + 9, 1.5f);
    g.setColour(juce::Colour(182, 186, 192));
    g.drawHorizontalLine(h - 1, 0.0f, static_cast<float>(w));
}

void MessageBarComponent::mouseDown(const juce::MouseEvent &e) {
    if (e.x >= getWidth() - getHeight()) {
        clearPressed = true;
        clearHighlighted = true;
        repaint();
        return;
    }
    // A listener may take this bar away: walk a copy, the last added first.
    const juce::Component::SafePointer<MessageBarComponent> alive(this);
    const auto copy = listeners;
    for (int i = copy.size(); --i >= 0;) {
        if (!alive) return;
        // A listener removed by an earlier callback is still in the copy, so the live list is
        // asked before each call. That list belongs to the bar, hence the check of alive first.
        if (listeners.contains(copy[i])) copy[i]->messageBarClicked(this);
    }
}

void MessageBarComponent::mouseDrag(const juce::MouseEvent &e) {
    if (!clearPressed) return;
    const bool inside = getClearButtonArea().contains(e.x, e.y);
    if (inside != clearHighlighted) {
        clearHighlighted = inside;
        repaint();
    }
}

void MessageBarComponent::mouseUp(const juce::MouseEvent &) {
    if (!clearPressed) return;
    // The result is kept and the button released before any listener runs, since a callback may
    // delete the bar.
    const bool fire = clearHighlighted;
    clearPressed = false;
    clearHighlighted = false;
    repaint();
    if (!fire) return;
    const juce::Component::SafePointer<MessageBarComponent> alive(this);
    const auto copy = listeners;
    for (int i = copy.size(); --i >= 0;) {
        if (!alive) return;
        if (listeners.contains(copy[i])) copy[i]->messageBarClearButtonClicked(this);
    }
}

} // namespace zam_editor
