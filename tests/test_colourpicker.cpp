// The colour picker without a display: its layout, the current colour and
// its change messages, the three display modes of the sliders' texts,
// editing by hue, saturation and brightness, the buttons (display mode,
// storing into a swatch, loading and saving the palette through the file
// dialogs), and what it paints, probed on a snapshot.
#include "zam_test_support.h"
#include "window_test_support.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "jpatcherlib/colorpicker/colourselector.h"
#include "jpatcherlib/colorpicker/swatches_internal.h"
#include "zam/zam.h"
#include "zam/zam_path.h"
#include "zam/zam_prefs.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string prefs_folder() { return std::string(zam_test_private_config()) + "/ZamUlk Folder"; }

// Counts the picker's change messages and keeps the last colour heard.
struct Listener : juce::ChangeListener {
    int count = 0;
    juce::Colour last;
    void changeListenerCallback(juce::ChangeBroadcaster *b) override {
        count++;
        last = dynamic_cast<JColourSelector *>(b)->getCurrentColour();
    }
};

// What a click on a button does: the toggle flips for the buttons that
// toggle, then the picker hears the click.
void click(JColourSelector &p, int id) {
    ColourTextButton *b = p.button(id);
    ASSERT_NE(b, nullptr) << id;
    if (b->getClickingTogglesState()) b->setToggleState(!b->getToggleState(), juce::dontSendNotification);
    p.buttonClicked(b);
}

// The text a slider's text box shows.
juce::String shown_text(juce::Slider *s) {
    for (juce::Component *c : s->getChildren())
        if (auto *l = dynamic_cast<juce::Label *>(c)) return l->getText();
    return "(no text box)";
}

// The file dialogs answered by the test: the path to choose, or cancel.
std::string g_choice;
std::vector<zam_dialog_request> g_asked;
zam_dialog_reply answer(const zam_dialog_request &r) {
    g_asked.push_back(r);
    zam_dialog_reply reply;
    reply.accepted = !g_choice.empty();
    reply.path = g_choice;
    return reply;
}

class ColourPicker : public ::testing::Test {
protected:
    void SetUp() override {
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        swatches_reset();
        short path = 0;
        preferences_path(nullptr, 1, &path);
        fs::remove(prefs_folder() + "/swatches.zamswatches");
        old_runner = dialogs_setrunner(answer);
        g_asked.clear();
        g_choice.clear();
        JColourSelector(4, 4, 7).setDisplayMode(2);
    }
    void TearDown() override {
        dialogs_setrunner(old_runner);
        JColourSelector(4, 4, 7).setDisplayMode(2);
        swatches_reset();
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    zam_dialog_runner old_runner = nullptr;
};

} // namespace

// The editor's popup picker (flags 31, gaps 4 and 7) at 300 by 420: the
// preview, the square and the strip, four sliders, the six buttons and the
// 56 swatches in rows of eight.
TEST_F(ColourPicker, LayoutOfThePopupPicker) {
    ColourSelectorWithSwatches p(31, 4, 7);
    EXPECT_EQ(p.getName(), "Colour");
    EXPECT_EQ(p.getBounds(), juce::Rectangle<int>(0, 0, 300, 420));
    EXPECT_EQ(p.getTopAreaHeight(), 38);
    ASSERT_NE(p.colourSpace(), nullptr);
    EXPECT_EQ(p.colourSpace()->getBounds(), juce::Rectangle<int>(4, 38, 243, 100));
    EXPECT_EQ(p.hueStrip()->getBounds(), juce::Rectangle<int>(251, 38, 45, 100));
    for (int i = 0; i < 4; i++) {
        ASSERT_NE(p.slider(i), nullptr);
        EXPECT_EQ(p.slider(i)->getBounds(), juce::Rectangle<int>(60, 138 + 23 * i, 216, 21)) << i;
    }
    const juce::Rectangle<int> buttons[] = {{8, 234, 47, 20},   {58, 234, 37, 20},  {98, 234, 37, 20},
                                            {142, 234, 47, 20}, {192, 234, 47, 20}, {242, 234, 47, 20}};
    const char *texts[] = {"0-255", "0-1", "hex", "store", "load", "save"};
    for (int id = 1; id <= 6; id++) {
        ASSERT_NE(p.button(id), nullptr);
        EXPECT_EQ(p.button(id)->getBounds(), buttons[id - 1]) << id;
        EXPECT_EQ(p.button(id)->getButtonText(), texts[id - 1]);
    }
    ASSERT_NE(p.swatch(55), nullptr);
    EXPECT_EQ(p.swatch(56), nullptr);
    EXPECT_EQ(p.swatch(0)->getBounds(), juce::Rectangle<int>(10, 264, 31, 18));
    EXPECT_EQ(p.swatch(7)->getBounds(), juce::Rectangle<int>(255, 264, 31, 18));
    EXPECT_EQ(p.swatch(8)->getBounds(), juce::Rectangle<int>(10, 286, 31, 18));
    EXPECT_EQ(p.swatch(55)->getBounds(), juce::Rectangle<int>(255, 396, 31, 18));
}

// The table's picker (flags 29): no preview, so the square starts at the
// edge gap; without the alpha flag three sliders; with sliders alone the
// sliders start below the edge gap.
TEST_F(ColourPicker, LayoutFollowsTheFlags) {
    ColourSelectorWithSwatches table(29, 4, 7);
    EXPECT_EQ(table.getTopAreaHeight(), 4);
    EXPECT_EQ(table.colourSpace()->getBounds(), juce::Rectangle<int>(4, 4, 243, 134));
    ASSERT_NE(table.slider(3), nullptr);

    ColourSelectorWithSwatches opaque(30, 4, 7);
    EXPECT_EQ(opaque.slider(3), nullptr);
    // Three sliders: 3 x 22 + 4 high, rows of 23.
    EXPECT_EQ(opaque.slider(0)->getBounds(), juce::Rectangle<int>(60, 160, 216, 21));
    EXPECT_EQ(opaque.slider(2)->getBounds(), juce::Rectangle<int>(60, 206, 216, 21));

    ColourSelectorWithSwatches bare(4, 4, 7);
    EXPECT_EQ(bare.colourSpace(), nullptr);
    EXPECT_EQ(bare.button(1), nullptr);
    EXPECT_EQ(bare.slider(0)->getY(), 4);
    // No flag that shows anything: the sliders.
    ColourSelectorWithSwatches none(0, 4, 7);
    EXPECT_NE(none.slider(0), nullptr);
}

// A new colour is stored, its hue, saturation and brightness taken, and
// the listeners told once; the same colour again tells nobody.  Without
// the alpha flag colours come back opaque.
TEST_F(ColourPicker, CurrentColourAndItsChangeMessages) {
    ColourSelectorWithSwatches p(31, 4, 7);
    Listener l;
    p.addChangeListener(&l);
    p.setCurrentColour(juce::Colour::fromFloatRGBA(0, 0, 1, 0.5f));
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.last, juce::Colour::fromFloatRGBA(0, 0, 1, 0.5f));
    EXPECT_NEAR(p.getHue(), 2.0 / 3, 1e-3);
    EXPECT_FLOAT_EQ(p.getSaturation(), 1.0f);
    EXPECT_FLOAT_EQ(p.getBrightness(), 1.0f);
    EXPECT_EQ(p.slider(2)->getValue(), 255);
    EXPECT_EQ(p.slider(3)->getValue(), 128);
    p.setCurrentColour(juce::Colour::fromFloatRGBA(0, 0, 1, 0.5f));
    EXPECT_EQ(l.count, 1);
    p.removeChangeListener(&l);

    ColourSelectorWithSwatches opaque(30, 4, 7);
    opaque.setCurrentColour(juce::Colour::fromFloatRGBA(1, 0, 0, 0.5f));
    EXPECT_EQ(opaque.getCurrentColour(), juce::Colour::fromFloatRGBA(1, 0, 0, 1));
}

// Dragging in the square and the strip: saturation, brightness and hue
// limited to 0 to 1, the colour rebuilt with the alpha kept; no change, no
// message.
TEST_F(ColourPicker, HueSaturationAndBrightnessEditTheColour) {
    ColourSelectorWithSwatches p(31, 4, 7);
    p.setCurrentColour(juce::Colour::fromFloatRGBA(1, 0, 0, 0.5f));
    Listener l;
    p.addChangeListener(&l);
    p.setHue(1.0f / 3);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(p.getCurrentColour(), juce::Colour(1.0f / 3, 1.0f, 1.0f, 0.5f));
    EXPECT_EQ(p.slider(1)->getValue(), 255);
    p.setSaturationAndBrightness(2.0f, -1.0f); // limited: full saturation, black
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(p.getCurrentColour().getARGB(), juce::Colour(1.0f / 3, 1.0f, 0.0f, 0.5f).getARGB());
    // Black keeps the hue for the next move.
    p.setSaturationAndBrightness(1.0f, 0.0f);
    EXPECT_EQ(l.count, 2);
    p.setSaturationAndBrightness(0.5f, 1.0f);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(p.getCurrentColour(), juce::Colour(1.0f / 3, 0.5f, 1.0f, 0.5f));
    p.setHue(-3.0f);
    EXPECT_FLOAT_EQ(p.getHue(), 0.0f);
    // A slider moved: the colour from the four sliders.
    p.slider(0)->setValue(10, juce::sendNotificationSync);
    EXPECT_EQ(p.getCurrentColour().getRed(), 10);
    EXPECT_EQ(p.getCurrentColour().getAlpha(), 128);
    p.removeChangeListener(&l);
}

// The slider texts in the three display modes, shown and read back.
TEST_F(ColourPicker, DisplayModesShowAndReadTheSliderTexts) {
    ColourSelectorWithSwatches p(31, 4, 7);
    auto *s = dynamic_cast<JColourComponentSlider *>(p.slider(0));
    ASSERT_NE(s, nullptr);
    struct Case {
        int mode;
        double value;
        const char *shown;
        const char *typed;
        double read;
    };
    const Case cases[] = {
        {1, 255, "255", "300", 255}, {1, 7, "7", "-5", 0},      {1, 128, "128", "12", 12},
        {2, 255, "1.00", "2", 255},  {2, 128, "0.50", "0.5", 127.5}, {2, 0, "0.00", "-1", 0},
        {3, 255, "FF", "1FF", 255},  {3, 10, "A", "a", 10},     {3, 0, "0", "zz", 0},
    };
    for (const Case &c : cases) {
        p.setDisplayMode(c.mode);
        EXPECT_EQ(JColourSelector::getDisplayMode(), c.mode);
        EXPECT_EQ(s->getTextFromValue(c.value), c.shown) << c.mode << " " << c.value;
        EXPECT_DOUBLE_EQ(s->getValueFromText(c.typed), c.read) << c.mode << " " << c.typed;
    }
    // Out of range modes are clamped.
    p.setDisplayMode(0);
    EXPECT_EQ(JColourSelector::getDisplayMode(), 1);
    p.setDisplayMode(9);
    EXPECT_EQ(JColourSelector::getDisplayMode(), 3);
    // The mode is shared: a new picker starts with its button on.
    ColourSelectorWithSwatches other(31, 4, 7);
    EXPECT_TRUE(other.button(3)->getToggleState());
    EXPECT_FALSE(other.button(1)->getToggleState());
    // Typing into a slider in mode "0-1": 2 gives 255.
    p.setDisplayMode(2);
    p.setCurrentColour(juce::Colours::black);
    s->setValue(s->getValueFromText("2"), juce::sendNotificationSync);
    EXPECT_EQ(p.getCurrentColour(), juce::Colour(255, 0, 0));
    EXPECT_EQ(shown_text(s), "1.00");
}

// The display-mode buttons act as radio buttons; clicking the one that is
// on leaves it on.
TEST_F(ColourPicker, DisplayModeButtonsAreRadioButtons) {
    ColourSelectorWithSwatches p(31, 4, 7);
    EXPECT_TRUE(p.button(2)->getToggleState());
    click(p, 3);
    EXPECT_EQ(JColourSelector::getDisplayMode(), 3);
    EXPECT_TRUE(p.button(3)->getToggleState());
    EXPECT_FALSE(p.button(1)->getToggleState());
    EXPECT_FALSE(p.button(2)->getToggleState());
    EXPECT_EQ(shown_text(p.slider(0)), "FF");
    click(p, 3);
    EXPECT_TRUE(p.button(3)->getToggleState());
    EXPECT_EQ(JColourSelector::getDisplayMode(), 3);
    click(p, 1);
    EXPECT_EQ(JColourSelector::getDisplayMode(), 1);
    EXPECT_FALSE(p.button(3)->getToggleState());
    EXPECT_EQ(shown_text(p.slider(0)), "255");
}

// "store" then a swatch: the current colour goes into the swatch and
// storing mode ends; a swatch clicked otherwise gives its colour.
TEST_F(ColourPicker, StoringIntoASwatchAndTakingOne) {
    ColourSelectorWithSwatches p(31, 4, 7);
    const juce::Colour pink(0xffff8080);
    p.setCurrentColour(pink);
    click(p, 4);
    EXPECT_TRUE(p.getStoringMode());
    p.swatchClicked(3);
    EXPECT_FALSE(p.getStoringMode());
    EXPECT_FALSE(p.button(4)->getToggleState());
    EXPECT_EQ(p.getSwatchColour(3), pink);
    EXPECT_TRUE(swatches_isdirty());
    EXPECT_EQ(p.getCurrentColour(), pink);

    Listener l;
    p.addChangeListener(&l);
    p.swatchClicked(8);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(p.getCurrentColour(), juce::Colour(0xffcf5f5f));
    EXPECT_EQ(p.getSwatchColour(3), pink);
    // Storing switched off by its button: nothing is stored.
    click(p, 4);
    click(p, 4);
    EXPECT_FALSE(p.getStoringMode());
    p.swatchClicked(4);
    EXPECT_EQ(p.getCurrentColour(), p.getSwatchColour(4));
    p.swatchClicked(56); // no such swatch
    p.swatchClicked(-1);
    p.removeChangeListener(&l);
}

// "save" writes the palette where the save dialog says, proposing
// "untitled.zamswatches"; "load" reads the chosen file and marks the
// palette changed; cancelled dialogs do nothing.
TEST_F(ColourPicker, SaveAndLoadButtonsGoThroughTheFileDialogs) {
    ColourSelectorWithSwatches p(31, 4, 7);
    p.setSwatchColour(0, juce::Colour(0xff102030));
    const std::string file = prefs_folder() + "/mine.zamswatches";
    fs::remove(file);
    g_choice = file;
    click(p, 6);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].kind, zam_dialog_request::Save);
    EXPECT_EQ(g_asked[0].default_name, "untitled.zamswatches");
    ASSERT_TRUE(fs::exists(file));

    swatches_reset();
    EXPECT_EQ(p.getSwatchColour(0), juce::Colours::black);
    click(p, 5);
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[1].kind, zam_dialog_request::Open);
    EXPECT_EQ(p.getSwatchColour(0), juce::Colour(0xff102030));
    EXPECT_TRUE(swatches_isdirty());

    // Cancelled: nothing read or written.
    swatches_reset();
    g_choice.clear();
    click(p, 5);
    EXPECT_EQ(p.getSwatchColour(0), juce::Colours::black);
    EXPECT_FALSE(swatches_isdirty());
    fs::remove(file);
    click(p, 6);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(g_asked.size(), 4u);
}

// What the picker paints: the grey ground and black frame, the preview in
// the current colour, the square from the pure hue (top right) to black
// (bottom), the hue strip from red, and the swatches' colours.
TEST_F(ColourPicker, PaintingProbedOnASnapshot) {
    ColourSelectorWithSwatches p(31, 4, 7);
    p.setCurrentColour(juce::Colour(0xff2080ff));
    p.setHue(0.0f);
    p.setSaturationAndBrightness(1.0f, 1.0f);
    const juce::Image img = wintest::snapshot(p, "colourpicker");
    auto near = [&](int x, int y, juce::Colour c) { return wintest::colour_distance(img.getPixelAt(x, y), c) < 12; };
    EXPECT_TRUE(near(0, 0, juce::Colours::black));
    EXPECT_TRUE(near(299, 419, juce::Colours::black));
    EXPECT_TRUE(near(2, 200, juce::Colour::greyLevel(0.9f)));
    // Preview: opaque red over both checks.
    EXPECT_TRUE(near(12, 12, juce::Colours::red));
    EXPECT_TRUE(near(22, 12, juce::Colours::red));
    // Square (x 4..247, y 38..138, gap 7): full saturation and brightness
    // near the top right, black at the bottom, white at the top left.
    EXPECT_TRUE(near(4 + 236, 38 + 7, juce::Colours::red));
    EXPECT_TRUE(near(4 + 120, 38 + 96, juce::Colours::black));
    EXPECT_TRUE(near(4 + 6, 38 + 6, juce::Colours::white));
    // Strip (x 251..296): red at its top, green a third down.
    EXPECT_TRUE(near(273, 38 + 7, juce::Colours::red));
    EXPECT_TRUE(near(273, 38 + 7 + 29, juce::Colour(0xff00ff00)) || near(273, 38 + 7 + 28, juce::Colour(0xff00ff00)));
    // Swatches: black, white, CF5F5F.
    EXPECT_TRUE(near(25, 272, juce::Colours::black));
    EXPECT_TRUE(near(60, 272, juce::Colours::white));
    EXPECT_TRUE(near(25, 294, juce::Colour(0xffcf5f5f)));
    // A translucent colour shows as two checks in the preview.
    ColourSelectorWithSwatches q(31, 4, 7);
    q.setCurrentColour(juce::Colour::fromFloatRGBA(0, 0, 0, 0.5f));
    const juce::Image half = wintest::snapshot(q, "colourpicker_translucent");
    EXPECT_TRUE(wintest::colour_distance(half.getPixelAt(12, 12), juce::Colour(0xff808080)) < 8);
    EXPECT_TRUE(wintest::colour_distance(half.getPixelAt(22, 12), juce::Colour(0xff6f6f6f)) < 8);
}
