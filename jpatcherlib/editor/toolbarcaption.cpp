// The caption window: see toolbarcaption.h.
#include "jpatcherlib/editor/toolbarcaption.h"
#include "zam/zam.h"

namespace zam_editor {

namespace {
// Falls back to the toolkit's default sans-serif face when the preference is null or empty. Each
// caption calls this once, while it is built, so a later change of preference leaves its font
// alone.
juce::Font caption_font() {
    t_symbol *name = preferences_getsym("system_fontname");
    const juce::String face = name && name->s_name[0] ? juce::String::fromUTF8(name->s_name)
                                                       : juce::Font::getDefaultSansSerifFontName();
    return juce::Font(face, 14.0f, juce::Font::bold);
}
} // namespace

ToolbarCaptionComponent::ToolbarCaptionComponent(const juce::String &t, bool e)
    : text(t), font(caption_font()), enabled(e) {
    setInterceptsMouseClicks(false, false);
    // Must stay non-opaque: paint() fills with translucent colours and leaves the rounded corners
    // undrawn.
    setOpaque(false);
}

ToolbarCaptionComponent::~ToolbarCaptionComponent() { setVisible(false); }

void ToolbarCaptionComponent::showBelowGlobalRect(int x, int y, int w, int h) {
    // Kept as passed in, before any clamping, so getShowBelowLocation() returns the rectangle
    // asked for and not the window's own place; all 0 until the first call.
    belowX = x;
    belowY = y;
    belowW = w;
    belowH = h;
    const int textWidth = font.getStringWidth(text);
    const int width = textWidth + 5;
    const int height = static_cast<int>(font.getHeight() + 4);
    const int cx = x + w / 2;
    int top = y + h + 2;
    // Stands in as the limits when no display is found.
    juce::Rectangle<int> area(0, 0, 1 << 16, 1 << 16);
    if (const auto *d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint({cx, top + h / 2}))
        area = d->totalArea;
    int left = cx - textWidth / 2;
    if (left < area.getX()) left = area.getX();
    else if (left + width > area.getRight()) left = area.getRight() - width;
    // With y 1000, h 60, a caption 20 high and a monitor bottom of 1080, top starts at 1062 and
    // would end at 1082, so it flips to 978, 2 pixels above the rectangle.
    if (top < area.getY()) top = area.getY();
    else if (top + height > area.getBottom()) top = y - height - 2;
    setBounds(left, top, width, height);
    setVisible(true);
    // The desktop window is made on the first showing; later calls only move it.
    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                     juce::ComponentPeer::windowIgnoresKeyPresses);
}

void ToolbarCaptionComponent::showBelow(juce::Component *c) {
    if (!c) return;
    const juce::Rectangle<int> r = c->getScreenBounds();
    showBelowGlobalRect(r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

void ToolbarCaptionComponent::getShowBelowLocation(int &x, int &y, int &w, int &h) const {
    x = belowX;
    y = belowY;
    w = belowW;
    h = belowH;
}

void ToolbarCaptionComponent::paint(juce::Graphics &g) {
    g.setColour(enabled ? juce::Colours::black.withAlpha(0.75f) : juce::Colour(128, 128, 128).withAlpha(0.82f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText(text, getLocalBounds(), juce::Justification::centred, false);
}

} // namespace zam_editor
