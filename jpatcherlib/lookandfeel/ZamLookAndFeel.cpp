// The application's look-and-feel (see ZamLookAndFeel.h).
#include "jpatcherlib/lookandfeel/ZamLookAndFeel.h"

#include "zam/zam.h"
#include "zam/zam_lookandfeel.h"
#include "zam/zam_prefs.h"

#include <memory>

// Draws tooltips, window borders, table headers, toolbar buttons and slider text boxes, and owns
// the two look-and-feel objects in use. Tooltips are measured and painted from the same layout
// function, so the window size and the drawn text agree. zamlookandfeel_startup makes both objects
// but installs just the LookAndFeel_V1 one as JUCE's default; the custom one is reached through
// application(). Both accessors return null again after zamlookandfeel_shutdown.
juce::Font zamSystemFont(float size, int styleFlags) {
    // Read on every call with nothing cached here, so a changed preference shows up in the next
    // font requested.
    t_symbol *name = preferences_getsym("system_fontname");
    // A missing or empty preference falls back to Arial.
    const juce::String face = name && *name->s_name ? juce::String::fromUTF8(name->s_name) : juce::String("Arial");
    return juce::Font(face, size, styleFlags);
}

juce::TextLayout zamLookAndFeelLayoutTooltipText(const juce::String &text, juce::Colour colour) {
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.append(text, zamSystemFont(13.0f), colour);
    juce::TextLayout layout;
    // Balancing can make wrapped text narrower than 400, so callers take the width from the
    // layout.
    layout.createLayoutWithBalancedLineLengths(s, 400.0f);
    return layout;
}

ZamLookAndFeel::ZamLookAndFeel() { setColour(juce::PopupMenu::headerTextColourId, juce::Colours::grey); }
ZamLookAndFeel::~ZamLookAndFeel() = default;

juce::Font ZamLookAndFeel::getPopupMenuFont() { return zamSystemFont(14.0f, juce::Font::bold); }

// The slider takes ownership of the returned label. The TextEditor colours are set on the label
// because it hands them to the editor it opens when the value is edited.
juce::Label *ZamLookAndFeel::createSliderTextBox(juce::Slider &slider) {
    auto *l = new juce::Label("n", {});
    l->setJustificationType(juce::Justification::centred);
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBar;
    const auto text = slider.findColour(juce::Slider::textBoxTextColourId);
    const auto back = slider.findColour(juce::Slider::textBoxBackgroundColourId);
    const auto outline = slider.findColour(juce::Slider::textBoxOutlineColourId);
    l->setColour(juce::Label::textColourId, text);
    // A LinearBar slider has its text box over the bar, so the label must be transparent for the
    // bar to show.
    l->setColour(juce::Label::backgroundColourId, bar ? juce::Colours::transparentBlack : back);
    l->setColour(juce::Label::outlineColourId, outline);
    l->setColour(juce::TextEditor::textColourId, text);
    // withAlpha replaces the alpha, so outside the bar style the editor is opaque even if the
    // slider's background colour is translucent.
    l->setColour(juce::TextEditor::backgroundColourId, back.withAlpha(bar ? 0.7f : 1.0f));
    l->setColour(juce::TextEditor::outlineColourId, outline);
    l->setFont(juce::Font("Arial", 14.0f, juce::Font::plain));
    return l;
}

juce::Point<int> ZamLookAndFeel::getTooltipSize(const juce::String &text) {
    const juce::TextLayout tl = zamLookAndFeelLayoutTooltipText(text, juce::Colours::black);
    // The casts drop fractions: a layout of 100.6 by 15 gives 108 by 19, leaving about 4 pixels at
    // each side and 2 above and below.
    return {static_cast<int>(tl.getWidth() + 8.0f), static_cast<int>(tl.getHeight() + 4.0f)};
}

juce::Rectangle<int> ZamLookAndFeel::getTooltipBounds(const juce::String &text, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea) {
    const auto size = getTooltipSize(text);
    const int w = size.x, h = size.y;
    // The tooltip goes to the side of the mouse with more room. In a parent from 0 to 1000 with w
    // 100, a mouse at x 800 gives 688 and one at 200 gives 224. The result is then moved inside
    // parentArea.
    return juce::Rectangle<int>(screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin(parentArea);
}

void ZamLookAndFeel::drawTooltip(juce::Graphics &g, const juce::String &text, int width, int height) {
    g.fillAll(findColour(juce::TooltipWindow::backgroundColourId));
    const juce::TextLayout tl = zamLookAndFeelLayoutTooltipText(text, findColour(juce::TooltipWindow::textColourId));
    // Centred in the window: the layout is as wide as its longest line.
    const float x = (static_cast<float>(width) - tl.getWidth()) / 2.0f;
    const float y = (static_cast<float>(height) - tl.getHeight()) / 2.0f;
    tl.draw(g, juce::Rectangle<float>(x, y, tl.getWidth(), tl.getHeight()));
}

void ZamLookAndFeel::drawResizableWindowBorder(juce::Graphics &g, int w, int h, const juce::BorderSize<int> &border,
                                               juce::ResizableWindow &) {
    const float top = static_cast<float>(border.getTop());
    g.setColour(juce::Colours::darkgrey);
    // The stroke is centred on its path, so the path is inset by half the thickness. With a top
    // border of 4 and w 200 the path runs from 2 to 198 and the stroke covers 0 to 4. The top size
    // serves for all four sides.
    g.drawRoundedRectangle(top / 2.0f, top / 2.0f, static_cast<float>(w) - top, static_cast<float>(h) - top, 15.0f,
                           top);
}

void ZamLookAndFeel::drawTableHeaderBackground(juce::Graphics &g, juce::TableHeaderComponent &header) {
    const auto area = header.getLocalBounds();
    const float height = static_cast<float>(area.getHeight());
    g.fillAll(juce::Colours::white);
    // The gradient starts at the bottom edge, so the darker grey is below and the lighter one on
    // top.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFD4D4D4), 0.0f, height, juce::Colour(0xFFEDEDED), 0.0f,
                                           0.0f, false));
    g.fillRect(area);
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    g.fillRect(0, area.getHeight() - 1, area.getWidth(), 1);
    // Column indexes count visible columns only. The dividers stop one pixel short of the bottom
    // line, because two translucent blacks on one pixel would look darker.
    for (int i = header.getNumColumns(true); --i >= 0;)
        g.fillRect(header.getColumnPosition(i).getRight() - 1, 0, 1, area.getHeight() - 1);
}

void ZamLookAndFeel::drawTableHeaderColumn(juce::Graphics &g, juce::TableHeaderComponent &, const juce::String &name,
                                           int, int width, int height, bool mouseOver, bool mouseDown,
                                           int columnFlags) {
    if (mouseDown)
        g.fillAll(juce::Colour(0x8899AADD));
    else if (mouseOver)
        g.fillAll(juce::Colour(0x5599AADD));
    int right = width - 6;
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards) {
        const float h = static_cast<float>(height);
        const float w = 0.3f * h;
        // With width 100 and height 20, right is 94, the arrow is 6 wide and x is 86.5; the text
        // then ends at 86, clear of the arrow.
        const float x = static_cast<float>(right) - 1.25f * w;
        // Y grows downwards, so forwards puts the tip at 0.4 of the height and the arrow points
        // up.
        const float top = forwards ? 0.4f * h : 0.6f * h;
        const float bottom = forwards ? 0.6f * h : 0.4f * h;
        juce::Path p;
        p.addTriangle(x, bottom, x + w / 2.0f, top, x + w, bottom);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.fillPath(p);
        right = static_cast<int>(x);
    }
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font("Arial", 14.0f, juce::Font::bold));
    g.drawFittedText(name, 4, 0, right - 4, height, juce::Justification::centredLeft, 1, 0.7f);
}

void ZamLookAndFeel::paintToolbarButtonBackground(juce::Graphics &g, int width, int height, bool mouseOver,
                                                  bool mouseDown, juce::ToolbarItemComponent &) {
    if (!mouseOver && !mouseDown) return;
    g.setColour(juce::Colours::white);
    // The 2 pixel stroke around an inset of 1.5 covers 0.5 to 2.5, so it is not clipped at the
    // edge.
    g.drawRoundedRectangle(1.5f, 1.5f, static_cast<float>(width) - 3.0f, static_cast<float>(height) - 3.0f, 4.0f,
                           2.0f);
}

namespace {
std::unique_ptr<ZamLookAndFeel> s_application;
std::unique_ptr<juce::LookAndFeel> s_default;
} // namespace

namespace zamlookandfeel {
ZamLookAndFeel *application() { return s_application.get(); }
juce::LookAndFeel *defaultLookAndFeel() { return s_default.get(); }
} // namespace zamlookandfeel

extern "C" {

void zamlookandfeel_startup(void) {
    // A second call keeps the existing objects, so pointers already handed out stay valid.
    if (s_application) return;
    s_default = std::make_unique<juce::LookAndFeel_V1>();
    s_application = std::make_unique<ZamLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(s_default.get());
}

void zamlookandfeel_shutdown(void) {
    if (!s_application) return;
    // JUCE must let go of s_default before it is destroyed, or it would keep a dangling pointer.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    s_application.reset();
    s_default.reset();
}

} // extern "C"
