// The colour picker and its parts.
#include "jpatcherlib/colorpicker/colourselector.h"

#include "jpatcherlib/colorpicker/swatches_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include "zam/zam.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_fontinfo.h"
#include "zam/zam_jgraphics.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The display mode shared by every picker; not saved.
int s_displayMode = 2;
// The picker whose showAt() is running, or null when none is. If one picker is shown from inside
// another's loop, this names the inner one until that loop ends.
JColourSelector *s_showing = nullptr;

constexpr int kSwatchRow = 22;
const juce::Colour kCheckGrey(0xffdddddd);

float limit01(float v) { return v < 0.f ? 0.f : v > 1.f ? 1.f : v; }

juce::Font arial(float size, bool bold) { return juce::Font("Arial", size, bold ? juce::Font::bold : juce::Font::plain); }

// A localised label of the picker, else the key itself.
juce::String label(const char *key) {
    // Starts null so that a lookup which leaves it untouched falls back to the key, as an empty
    // translation also does.
    const char *text = nullptr;
    localize_lookupstring(gensym("colorselector"), gensym(key), &text);
    return juce::String::fromUTF8(text && *text ? text : key);
}

// A number of the text in the given base, without trailing garbage
// mattering: what strtol reads, 0 when it reads nothing.
long read_long(const juce::String &text, int base) {
    const std::string s = text.trim().toStdString();
    // strtol sets errno only on failure, so an old ERANGE has to be cleared first. An overflowing
    // number comes back as -1 or 256, just outside the slider range, and getValueFromText() then
    // clamps it to 0 or 255.
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, base);
    return errno == ERANGE ? (v < 0 ? -1 : 256) : v;
}

} // namespace

// ---- Slider. ----

JColourComponentSlider::JColourComponentSlider(const juce::String &name) : juce::Slider(name) {
    // The value is a whole number from 0 to 255 in each display mode. The mode changes only how
    // the text box writes and reads it.
    setRange(0, 255, 1);
    setSliderStyle(juce::Slider::LinearHorizontal);
    setTextBoxStyle(juce::Slider::TextBoxLeft, false, 40, 18);
}

// A value of 128 reads "128" in mode 1, "0.50" in mode 2 and "80" in mode 3. The mode is static,
// so after it changes the text has to be refreshed through updateText(), as setDisplayMode() does.
juce::String JColourComponentSlider::getTextFromValue(double value) {
    switch (JColourSelector::getDisplayMode()) {
    case 1:
        return juce::String(static_cast<int>(value));
    case 2:
        return juce::String::formatted("%.2f", value / 255.0);
    case 3:
        return juce::String::toHexString(static_cast<int>(value)).toUpperCase();
    default:
        return {};
    }
}

// The inverse of getTextFromValue(), always giving a value on the 0 to 255 scale. Out-of-range
// input is clamped: "300" in mode 1 and "1ff" (511) in mode 3 both give 255. Text with no leading
// number gives 0.
double JColourComponentSlider::getValueFromText(const juce::String &text) {
    switch (JColourSelector::getDisplayMode()) {
    case 1:
        return std::clamp(read_long(text, 10), 0L, 255L);
    case 2: {
        const std::string s = text.trim().toStdString();
        double v = std::strtod(s.c_str(), nullptr);
        // strtod also accepts "inf" and "nan", and overflows to infinity. Positive infinity
        // becomes 1, while negative infinity and NaN become 0, because NaN > 0 is false; the clamp
        // below thus gets an ordinary number.
        if (!std::isfinite(v)) v = v > 0 ? 1.0 : 0.0;
        return std::clamp(v, 0.0, 1.0) * 255.0;
    }
    case 3:
        return std::clamp(read_long(text, 16), 0L, 255L);
    default:
        return 0;
    }
}

// ---- Colour space. ----

JColourSpaceMarker::JColourSpaceMarker() { setInterceptsMouseClicks(false, false); }

// A dark ring with a light one inside it, so that the marker shows up on both bright and dark
// colours. The constructor turns mouse clicks off, which lets a press on the marker reach the view
// beneath.
void JColourSpaceMarker::paint(juce::Graphics &g) {
    const auto r = getLocalBounds().toFloat();
    g.setColour(juce::Colour::greyLevel(0.1f));
    g.drawEllipse(r.reduced(1.0f), 1.0f);
    g.setColour(juce::Colour::greyLevel(0.9f));
    g.drawEllipse(r.reduced(2.0f), 1.0f);
}

JColourSpaceView::JColourSpaceView(JColourSelector &o, int g) : owner(o), gap(g) {
    setMouseCursor(juce::MouseCursor::CrosshairCursor);
    addAndMakeVisible(marker);
}

void JColourSpaceView::paint(juce::Graphics &g) {
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0) return;
    // The field depends only on the size and the hue, so it is kept as an image and redrawn when
    // one of those changes. Moving the marker merely copies the image again.
    if (!image.isValid() || image.getWidth() != w || image.getHeight() != h || paintedHue != owner.getHue()) {
        image = juce::Image(juce::Image::RGB, w, h, false);
        juce::Graphics ig(image);
        const float hue = owner.getHue();
        const float sw = static_cast<float>(std::max(1, w - 2 * gap)), sh = static_cast<float>(std::max(1, h - 2 * gap));
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                // The outer gap pixels on each side lie beyond the 0 to 1 range and are clamped,
                // so they repeat the edge colours and leave room for half the marker. Each
                // computed colour fills a 2 by 2 block, a quarter of the work of going pixel by
                // pixel.
                const float s = limit01((x - gap) / sw), b = limit01(1.0f - (y - gap) / sh);
                ig.setColour(juce::Colour(hue, s, b, 1.0f));
                ig.fillRect(x, y, 2, 2);
            }
        paintedHue = hue;
    }
    g.drawImageAt(image, 0, 0);
}

void JColourSpaceView::resized() { refresh(); }

// Places the marker from the owner's saturation (left to right) and brightness (bottom to top).
// The marker is 2 * gap wide, so its centre lies gap beyond its corner: with gap 7 and a usable
// width of 200, saturation 0.5 gives x 100 and centre 107, which mouseDrag() maps back to (107 -
// 7) / 200 = 0.5.
void JColourSpaceView::refresh() {
    const int w = getWidth() - 2 * gap, h = getHeight() - 2 * gap;
    marker.setBounds(juce::roundToInt(w * owner.getSaturation()), juce::roundToInt(h * (1.0f - owner.getBrightness())),
                     2 * gap, 2 * gap);
    // Only a new hue changes the field itself; a change of saturation or brightness needs no more
    // than the marker's move.
    if (paintedHue != owner.getHue()) repaint();
}

void JColourSpaceView::mouseDown(const juce::MouseEvent &e) { mouseDrag(e); }

// Positions outside the view give values below 0 or above 1, which the owner limits. The marker is
// not moved here: the owner's update() calls refresh() once the new values are stored.
void JColourSpaceView::mouseDrag(const juce::MouseEvent &e) {
    const float sw = static_cast<float>(std::max(1, getWidth() - 2 * gap));
    const float sh = static_cast<float>(std::max(1, getHeight() - 2 * gap));
    owner.setSaturationAndBrightness((e.x - gap) / sw, 1.0f - (e.y - gap) / sh);
}

// ---- Hue strip. ----

JHueSelectorMarker::JHueSelectorMarker() { setInterceptsMouseClicks(false, false); }

// Two triangles point inwards from the sides. Their tips are at half height, which is the row of
// the current hue because refresh() makes the marker 2 * gap high.
void JHueSelectorMarker::paint(juce::Graphics &g) {
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    juce::Path p;
    p.addTriangle(0.0f, 0.0f, 0.0f, h, w * 0.3f, h * 0.5f);
    p.addTriangle(w, 0.0f, w, h, w * 0.7f, h * 0.5f);
    g.setColour(juce::Colours::white.withAlpha(0.75f));
    g.fillPath(p);
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    g.strokePath(p, juce::PathStrokeType(1.2f));
}

JHueSelectorComp::JHueSelectorComp(JColourSelector &o, int g) : owner(o), gap(g) { addAndMakeVisible(marker); }

// Draws one line per pixel row, hue 0 at the top and 1 at the bottom. Both ends are red, so the
// clamped gap rows above and below continue the strip smoothly.
void JHueSelectorComp::paint(juce::Graphics &g) {
    const float sh = static_cast<float>(std::max(1, getHeight() - 2 * gap));
    for (int y = 0; y < getHeight(); y++) {
        g.setColour(juce::Colour(limit01((y - gap) / sh), 1.0f, 1.0f, 1.0f));
        g.fillRect(0, y, getWidth(), 1);
    }
}

void JHueSelectorComp::resized() { refresh(); }

void JHueSelectorComp::refresh() {
    marker.setBounds(0, juce::roundToInt((getHeight() - 2 * gap) * owner.getHue()), getWidth(), 2 * gap);
}

void JHueSelectorComp::mouseDown(const juce::MouseEvent &e) { mouseDrag(e); }

// Uses the same gap offset as paint() and refresh(), so the marker's centre lands on the row under
// the mouse. setHue() limits positions beyond the ends.
void JHueSelectorComp::mouseDrag(const juce::MouseEvent &e) {
    owner.setHue((e.y - gap) / static_cast<float>(std::max(1, getHeight() - 2 * gap)));
}

// ---- Swatch. ----

SwatchComponent::SwatchComponent(JColourSelector &o, int i) : owner(o), index(i) {}

// Asks the owner for the colour at each paint instead of keeping a copy, so a repaint is enough to
// show a stored or newly loaded palette. Laying the colour over white and grey squares makes its
// transparency visible. While storing, the swatch under the mouse gets a black frame to mark it as
// the target.
void SwatchComponent::paint(juce::Graphics &g) {
    const juce::Colour c = owner.getSwatchColour(index);
    auto area = getLocalBounds();
    if (owner.getStoringMode() && over) {
        g.setColour(juce::Colours::black);
        g.drawRect(area, 1);
        area = area.reduced(2);
    }
    g.fillCheckerBoard(area.toFloat(), 6.0f, 6.0f, juce::Colours::white.overlaidWith(c), kCheckGrey.overlaidWith(c));
    if (over) {
        g.setColour(c.contrasting());
        g.setFont(arial(10.0f, true));
        g.drawSingleLineText(juce::String(index + 1), 3, 9 + 3);
    }
}

void SwatchComponent::mouseDown(const juce::MouseEvent &) { owner.swatchClicked(index); }
void SwatchComponent::mouseEnter(const juce::MouseEvent &) {
    over = true;
    repaint();
}
void SwatchComponent::mouseExit(const juce::MouseEvent &) {
    over = false;
    repaint();
}

// ---- Button. ----

ColourTextButton::ColourTextButton(const juce::String &text, int i) : juce::TextButton(text), id(i) {}

// The look and feel draws the background, but the text is drawn here to fix its font at 11 point
// bold. A disabled button gets its text at half opacity.
void ColourTextButton::paintButton(juce::Graphics &g, bool highlighted, bool down) {
    auto &lf = getLookAndFeel();
    const juce::Colour bg = findColour(getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground(g, *this, bg, highlighted, down);
    g.setFont(arial(11.0f, true));
    g.setColour(findColour(getToggleState() ? textColourOnId : textColourOffId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
    g.drawFittedText(getButtonText(), getLocalBounds().reduced(2, 1), juce::Justification::centred, 1);
}

// ---- The picker. ----

JColourSelector::JColourSelector(int f, int edgeGap, int gap)
    : flags((f & (previewFlag | slidersFlag | colourSpaceFlag)) ? f : (f | slidersFlag)), edge(std::max(0, edgeGap)),
      viewGap(std::max(0, gap)) {
    // The initialiser list adds slidersFlag when f names neither preview, sliders nor colour
    // space, so the picker has at least one of them. Without alphaFlag the fourth slider stays
    // null, which is why later loops test each pointer.
    if (flags & slidersFlag) {
        static const char *names[] = {"red", "green", "blue", "alpha"};
        const int count = (flags & alphaFlag) ? 4 : 3;
        for (int i = 0; i < count; i++) {
            sliders[i] = std::make_unique<JColourComponentSlider>(juce::translate(names[i]));
            sliders[i]->setValue(255, juce::dontSendNotification);
            sliders[i]->addListener(this);
            addAndMakeVisible(*sliders[i]);
        }
    }
    if (flags & buttonsFlag) {
        const juce::String texts[] = {"0-255", "0-1", "hex", label("store"), label("load"), label("save")};
        // Ids run from 1 to 6, one above the array index. The first four buttons (three modes and
        // store) stay pressed as toggles; load and save act once per click.
        for (int i = 0; i < 6; i++) {
            buttons[i] = std::make_unique<ColourTextButton>(texts[i], i + 1);
            if (i < 4) buttons[i]->setClickingTogglesState(true);
            buttons[i]->addListener(this);
            addAndMakeVisible(*buttons[i]);
        }
        // setDisplayMode() keeps the shared mode within 1 to 3, so the index is 0 to 2. No
        // notification is sent, as the mode is already in force.
        buttons[s_displayMode - 1]->setToggleState(true, juce::dontSendNotification);
    }
    if (flags & colourSpaceFlag) {
        space = std::make_unique<JColourSpaceView>(*this, viewGap);
        hueComp = std::make_unique<JHueSelectorComp>(*this, viewGap);
        addAndMakeVisible(*space);
        addAndMakeVisible(*hueComp);
    }
}

// The swatches hold a reference to this picker, so they are destroyed while it still exists.
JColourSelector::~JColourSelector() {
    if (s_showing == this) s_showing = nullptr;
    swatches.clear();
}

// These three lookups return null for an index out of range, and also for a slider or button that
// the flags left out. Sliders and swatches count from 0, buttons from 1.
juce::Slider *JColourSelector::slider(int which) const { return which >= 0 && which < 4 ? sliders[which].get() : nullptr; }
ColourTextButton *JColourSelector::button(int id) const { return id >= 1 && id <= 6 ? buttons[id - 1].get() : nullptr; }
SwatchComponent *JColourSelector::swatch(int index) const {
    return index >= 0 && static_cast<size_t>(index) < swatches.size() ? swatches[static_cast<size_t>(index)].get() : nullptr;
}

// The base picker has no palette of its own: reading gives black and storing does nothing.
// ColourSelectorWithSwatches overrides both.
juce::Colour JColourSelector::getSwatchColour(int) { return juce::Colours::black; }
void JColourSelector::setSwatchColour(int, juce::Colour) {}

// Takes a whole colour and derives hue, saturation and brightness from it. An unchanged colour
// returns early, so listeners hear nothing and the stored hue survives. menu_colorpopup() calls
// this before adding its listener, so the starting colour does not open a transaction.
void JColourSelector::setCurrentColour(juce::Colour c) {
    if (!(flags & alphaFlag)) c = c.withAlpha(1.0f);
    if (c == colour) return;
    colour = c;
    c.getHSB(hue, saturation, brightness);
    update();
}

juce::Colour JColourSelector::getCurrentColour() const { return (flags & alphaFlag) ? colour : colour.withAlpha(1.0f); }

// Builds the colour from the stored hue and does not derive the hue back from the result. Dragging
// down to brightness 0 gives black, which has no hue of its own, yet dragging up again returns to
// the same hue.
void JColourSelector::setSaturationAndBrightness(float s, float b) {
    s = limit01(s);
    b = limit01(b);
    if (s == saturation && b == brightness) return;
    saturation = s;
    brightness = b;
    colour = juce::Colour(hue, saturation, brightness, colour.getFloatAlpha());
    update();
}

// Compares hues, not colours: on a grey the colour stays the same, but the marker and the colour
// field still have to follow the new hue.
void JColourSelector::setHue(float h) {
    h = limit01(h);
    if (h == hue) return;
    hue = h;
    colour = juce::Colour(hue, saturation, brightness, colour.getFloatAlpha());
    update();
}

// Brings sliders, markers and preview in line with the colour, then tells the listeners. The
// setters store their values before calling it, because a listener such as the popup reads
// getCurrentColour() during the call. The slider values are set without notification, and
// updatingSliders also keeps fromSliders() from feeding rounded values back.
void JColourSelector::update() {
    updatingSliders = true;
    const juce::uint8 v[4] = {colour.getRed(), colour.getGreen(), colour.getBlue(), colour.getAlpha()};
    for (int i = 0; i < 4; i++)
        if (sliders[i]) sliders[i]->setValue(v[i], juce::dontSendNotification);
    updatingSliders = false;
    if (space) space->refresh();
    if (hueComp) hueComp->refresh();
    if (flags & previewFlag) repaint(0, edge, getWidth(), topArea - edge);
    // Listeners hear each change while the picker's modal loop runs.
    sendSynchronousChangeMessage();
}

// Rebuilds the whole colour whichever slider moved. A component without a slider keeps its present
// value, so without an alpha slider the current alpha is passed on.
void JColourSelector::fromSliders() {
    if (updatingSliders) return;
    auto v = [this](int i, juce::uint8 d) { return sliders[i] ? static_cast<juce::uint8>(sliders[i]->getValue()) : d; };
    setCurrentColour(juce::Colour(v(0, colour.getRed()), v(1, colour.getGreen()), v(2, colour.getBlue()),
                                  v(3, colour.getAlpha())));
}

void JColourSelector::sliderValueChanged(juce::Slider *) { fromSliders(); }

// Modes below 1 become 1 and those above 3 become 3, which the constructor relies on when it
// indexes the buttons. The slider values stay as they are; only their text is written anew.
void JColourSelector::setDisplayMode(int mode) {
    s_displayMode = mode <= 0 ? 1 : mode >= 4 ? 3 : mode;
    for (auto &s : sliders)
        if (s) s->updateText();
}

int JColourSelector::getDisplayMode() { return s_displayMode; }

// Releasing the store button with a synchronous notification runs buttonClicked(), which sets
// storing from the button's state, now false. Both routes therefore agree.
void JColourSelector::turnOffStoringMode() {
    storing = false;
    if (buttons[storeButton - 1]) buttons[storeButton - 1]->setToggleState(false, juce::sendNotificationSync);
    repaint();
}

// Storing lasts for one click: the mode is switched off, then the current colour goes into the
// swatch. Otherwise the click picks the swatch's colour, which reaches the listeners through
// setCurrentColour().
void JColourSelector::swatchClicked(int index) {
    if (index < 0 || index >= getNumSwatches()) return;
    if (storing) {
        turnOffStoringMode();
        setSwatchColour(index, getCurrentColour());
        if (SwatchComponent *s = swatch(index)) s->repaint();
    } else {
        setCurrentColour(getSwatchColour(index));
    }
}

void JColourSelector::buttonClicked(juce::Button *b) {
    auto *cb = dynamic_cast<ColourTextButton *>(b);
    if (!cb) return;
    const int id = cb->getId();
    if (id >= mode255Button && id <= modeHexButton) {
        // The display-mode buttons act as radio buttons.
        if (!cb->getToggleState()) cb->setToggleState(true, juce::dontSendNotification);
        for (int i = mode255Button; i <= modeHexButton; i++)
            if (i != id && buttons[i - 1]) buttons[i - 1]->setToggleState(false, juce::dontSendNotification);
        setDisplayMode(id);
    } else if (id == storeButton) {
        // The click has already flipped the toggle, so its state is the new mode, and a second
        // press cancels storing. The repaint removes the frame a swatch may still show.
        storing = cb->getToggleState();
        if (!storing) repaint();
    } else if (id == loadButton) {
        loadSwatches();
    } else if (id == saveButton) {
        saveSwatches();
    }
}

void JColourSelector::loadSwatches() {
    char name[4096] = {0};
    short path = 0;
    t_fourcc type = 0;
    t_fourcc types[1] = {ZAM_FOURCC('J', 'S', 'O', 'N')};
    // The dialog takes the keyboard focus away. The flag keeps endWhenFocusLeft() from taking that
    // as the user leaving and closing the picker.
    inDialog = true;
    const short cancelled = open_dialog(name, &path, &type, types, 1);
    inDialog = false;
    if (cancelled != 0 || !*name) return;
    if (swatches_read(name, path) != 0) return;
    // The palette read counts as changed, so that it is kept at shutdown.
    swatches_markdirty();
    // Lays out again in case the number of swatches differs, then repaints so that the existing
    // swatches fetch their new colours.
    resized();
    repaint();
}

void JColourSelector::saveSwatches() {
    char name[4096] = "untitled.zamswatches";
    short path = 0;
    t_fourcc type = ZAM_FOURCC('J', 'S', 'O', 'N');
    t_fourcc types[1] = {type};
    // Set around the dialog for the same reason as in loadSwatches(): losing the focus to it must
    // not end the picker.
    inDialog = true;
    const short cancelled = saveasdialog_extended(name, &path, &type, types, 1);
    inDialog = false;
    if (cancelled != 0 || !*name) return;
    swatches_write(name, path);
}

// Stacks the parts from top to bottom: preview, colour space with hue strip, sliders, buttons,
// swatches. The lower parts get their heights first and the colour space takes what remains. With
// all parts on, 300 by 420, edge 4 and 32 swatches, the areas are 38, 92, 24 and 96, leaving 420 -
// 38 - 92 - 96 - 24 - 4 = 166 for the colour space.
void JColourSelector::resized() {
    const int e = edge, W = getWidth(), H = getHeight();
    const int n = getNumSwatches();
    const int k = (flags & alphaFlag) ? 4 : 3;
    // Eight swatches to a row, rounded up: 10 swatches give 17 / 8 = 2 rows, so 44 pixels plus the
    // two edges.
    const int swatchArea = n <= 0 ? 0 : ((n + 7) / 8) * kSwatchRow + 2 * e;
    const int sliderArea = (flags & slidersFlag) ? std::min(k * 22 + e, static_cast<int>(H * 0.3)) : 0;
    const int buttonArea = (flags & buttonsFlag) ? e + 20 : 0;
    topArea = (flags & previewFlag) ? std::min(2 * e + 30, static_cast<int>(H * 0.2)) : e;
    int y = topArea;
    if (space && hueComp) {
        const int stripWidth = std::min(50, static_cast<int>(W * 0.15));
        const int stripX = W - e - stripWidth;
        const int height = std::max(0, H - topArea - sliderArea - swatchArea - buttonArea - e);
        space->setBounds(e, topArea, std::max(0, stripX - 4 - e), height);
        hueComp->setBounds(stripX, topArea, stripWidth, height);
        // Counted from the bottom, so the lower parts stay at the bottom edge even when the colour
        // space has shrunk to height 0.
        y = H - sliderArea - swatchArea - buttonArea - e;
    }
    if (flags & slidersFlag) {
        const int row = std::max(4, sliderArea / k);
        for (int i = 0; i < k; i++)
            if (sliders[i]) sliders[i]->setBounds(static_cast<int>(W * 0.2), y + i * row, static_cast<int>(W * 0.72), row - 2);
        y += sliderArea;
    }
    if (flags & buttonsFlag) {
        const int by = y + e;
        const int xs[6] = {2 * e, 2 * e + 50, 2 * e + 90, W - 2 * e - 150, W - 2 * e - 100, W - 2 * e - 50};
        const int ws[6] = {47, 37, 37, 47, 47, 47};
        for (int i = 0; i < 6; i++) buttons[i]->setBounds(xs[i], by, ws[i], 20);
        y += e + buttonArea;
    }
    // The components are rebuilt only when the count changes; a plain resize moves the existing
    // ones. They are first created here, not in the constructor.
    if (static_cast<int>(swatches.size()) != std::max(0, n)) {
        swatches.clear();
        for (int i = 0; i < n; i++) {
            swatches.push_back(std::make_unique<SwatchComponent>(*this, i));
            addAndMakeVisible(*swatches.back());
        }
    }
    y += e;
    // Whole pixels per column, with 8 left free on each side: a width of 300 gives cells of 35 and
    // swatches 31 wide.
    const int cell = (W - 16) / 8;
    int x = 8;
    for (size_t i = 0; i < swatches.size(); i++) {
        swatches[i]->setBounds(x + 2, y + 2, cell - 4, 18);
        x += cell;
        if (i % 8 == 7) {
            y += kSwatchRow;
            x = 8;
        }
    }
}

// Fills the whole area first, as the opaque setting of ColourSelectorWithSwatches requires. The
// slider names are drawn here, right-aligned in the left fifth of the width that resized() keeps
// free.
void JColourSelector::paint(juce::Graphics &g) {
    g.fillAll(juce::Colour::greyLevel(0.9f));
    const int e = edge, W = getWidth();
    if (flags & previewFlag) {
        const juce::Rectangle<float> r(static_cast<float>(2 * e), static_cast<float>(2 * e), static_cast<float>(W - 4 * e),
                                       static_cast<float>(topArea - 4 * e));
        if (!r.isEmpty())
            g.fillCheckerBoard(r, 10.0f, 10.0f, juce::Colours::white.overlaidWith(colour), kCheckGrey.overlaidWith(colour));
    }
    g.setColour(juce::Colours::black);
    g.setFont(arial(11.0f, false));
    for (auto &s : sliders)
        if (s && s->isVisible())
            g.drawText(s->getName() + ":", 0, s->getY(), s->getX() - 8, s->getHeight(), juce::Justification::centredRight,
                       false);
    g.drawRect(getLocalBounds(), 1);
}

// Dragging the background moves the picker only while it is a window of its own; placed inside
// another component it stays put. The dragger needs this starting point before mouseDrag() can use
// it.
void JColourSelector::mouseDown(const juce::MouseEvent &e) {
    toFront(true);
    if (isOnDesktop()) dragger.startDraggingComponent(this, e);
}

void JColourSelector::mouseDrag(const juce::MouseEvent &e) {
    if (isOnDesktop()) dragger.dragComponent(this, e, nullptr);
}

// Return and Escape both end the loop with 1, while a click outside or lost focus gives 0. Escape
// takes nothing back: the popup has applied each colour as it was picked, and it ignores the
// result.
bool JColourSelector::keyPressed(const juce::KeyPress &key) {
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey) {
        if (isCurrentlyModal()) exitModalState(1);
        return true;
    }
    return false;
}

// A click outside the picker ends its loop.
void JColourSelector::inputAttemptWhenModal() {
    if (isCurrentlyModal()) exitModalState(0);
}

void JColourSelector::endWhenFocusLeft() {
    if (inDialog || !isCurrentlyModal()) return;
    // Focus moving between the picker's own parts keeps it.
    juce::Component::SafePointer<JColourSelector> self(this);
    // When focus moves between two parts, the old one loses it before the new one has it, so the
    // test waits until the current event is done. By then the picker may be gone, closed or in a
    // file dialog, hence the safe pointer and the repeated tests.
    juce::MessageManager::callAsync([self] {
        if (self && !self->inDialog && self->isCurrentlyModal() && !self->hasKeyboardFocus(true)) self->exitModalState(0);
    });
}

void JColourSelector::focusOfChildComponentChanged(FocusChangeType) { endWhenFocusLeft(); }
void JColourSelector::focusLost(FocusChangeType) { endWhenFocusLeft(); }

JColourSelector *JColourSelector::showing() { return s_showing; }

// Opens the picker beside the component, kept inside that display's usable area, and with modal
// loops permitted returns only when the loop ends. A null or hidden component counts as a 1 by 1
// spot at the screen origin. The caller must keep the picker alive throughout, as
// menu_colorpopup() does with a local variable.
int JColourSelector::showAt(juce::Component *component) {
    juce::Rectangle<int> near(0, 0, 1, 1);
    if (component && component->isShowing()) near = component->getScreenBounds();
    const auto *display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(near.getTopLeft());
    const juce::Rectangle<int> area = display ? display->userArea : juce::Rectangle<int>(0, 0, 1024, 768);
    t_rect r{0, 0, static_cast<double>(getWidth()), static_cast<double>(getHeight())};
    const t_rect anchor{static_cast<double>(near.getX()), static_cast<double>(near.getY()),
                        static_cast<double>(near.getWidth()), static_cast<double>(near.getHeight())};
    const t_rect bounds{static_cast<double>(area.getX()), static_cast<double>(area.getY()),
                        static_cast<double>(area.getWidth()), static_cast<double>(area.getHeight())};
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&r, &anchor, &bounds);
    setTopLeftPosition(juce::roundToInt(r.x), juce::roundToInt(r.y));
    // A window of its own, not a temporary one: the toolkit closes
    // temporary windows whenever another window is moved or restacked.
    addToDesktop(juce::ComponentPeer::windowHasDropShadow);
    setVisible(true);
    toFront(true);
    // Remembered and put back after the loop, so that nested pickers leave showing() correct for
    // the outer one.
    JColourSelector *before = s_showing;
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

// ---- The picker with the program's palette. ----

ColourSelectorWithSwatches::ColourSelectorWithSwatches(int f, int edgeGap, int gap) : JColourSelector(f, edgeGap, gap) {
    setName("Colour");
    setOpaque(true);
    setWantsKeyboardFocus(true);
    // The size is set in this constructor because it triggers resized(), which creates the
    // swatches through getNumSwatches(). During the base constructor that call would not yet reach
    // the override below.
    setSize(300, 420);
}

// Initialises the palette before giving its size. resized() asks for the count before it creates
// swatches, so the palette is ready by the time one of them paints.
int ColourSelectorWithSwatches::getNumSwatches() {
    swatches_init();
    return SWATCHES_COUNT;
}

juce::Colour ColourSelectorWithSwatches::getSwatchColour(int index) {
    const t_jrgba c = swatches_get(index);
    return juce_color_from_jrgba(&c);
}

// Writes to the program's palette, not to a copy held by this picker, so the stored colour
// outlives it.
void ColourSelectorWithSwatches::setSwatchColour(int index, juce::Colour c) { swatches_set(index, jrgba_from_juce_color(c)); }
