// The application's look-and-feel, drawn into images: table header columns
// with their sort triangles, the header background, toolbar button
// backgrounds, tooltips laid out in balanced lines, slider text boxes
// coloured from their slider, the pop-up menu font, and making it the
// program's look at start-up and giving the toolkit its own back.
#include "zam_test_support.h"

#include "jpatcherlib/lookandfeel/ZamLookAndFeel.h"
#include "zam/zam_lookandfeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace {

// Each test gets its own running JUCE GUI. Objects local to a test body, such as the
// look-and-feel, components and images, are destroyed before TearDown runs, so they go while JUCE
// is still initialised.
class LookAndFeel : public ::testing::Test {
protected:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// Brightness is the largest of the three colour channels, so a grey of 200 (0.78) counts as dark,
// while white and fully saturated colours do not. The threshold is high so that partly covered
// edge pixels of a shape drawn on white still count.
bool dark(juce::Colour c) { return c.getBrightness() < 0.8f; }

// The rows of an image column range that hold a dark pixel, first and last.
std::pair<int, int> dark_rows(const juce::Image &img, int x0, int x1) {
    // Both stay -1 when the range holds no dark pixel, which is how a caller tells that nothing
    // was drawn there.
    int first = -1, last = -1;
    for (int y = 0; y < img.getHeight(); y++)
        for (int x = x0; x < x1; x++)
            if (dark(img.getPixelAt(x, y))) {
                // The first dark row is stored once, while the last is overwritten by each later
                // one, so gaps between dark rows are ignored.
                if (first < 0) first = y;
                last = y;
                // One dark pixel settles the row; this leaves only the x loop and the scan goes on
                // with the next y.
                break;
            }
    return {first, last};
}
int dark_in_row(const juce::Image &img, int y, int x0, int x1) {
    int n = 0;
    // The bool adds 0 or 1; x1 itself is excluded, as in dark_rows.
    for (int x = x0; x < x1; x++) n += dark(img.getPixelAt(x, y));
    return n;
}

// The direction is judged by comparing a row near the base with one near the apex. With the base
// at y 8 and the apex at y 12, row 8 is about 6 * 3.5 / 4 = 5.25 wide at its middle and row 11
// about 6 * 0.5 / 4 = 0.75.
TEST_F(LookAndFeel, SortedHeaderColumnsDrawTheirTrianglePointingTheSortWay) {
    ZamLookAndFeel lf;
    juce::TableHeaderComponent header;
    const int w = 100, h = 20;
    // The triangle: w 6, from x = 94 - 7.5 = 86.5 to 92.5.
    const struct {
        int flags;
        int widest_row, narrow_row;
    } cases[] = {
        {juce::TableHeaderComponent::sortedBackwards, 8, 11}, // apex at y 12, base at y 8: pointing down
        {juce::TableHeaderComponent::sortedForwards, 11, 8},  // apex at y 8, base at y 12: pointing up
    };
    for (const auto &c : cases) {
        juce::Image img(juce::Image::RGB, w, h, true);
        {
            // The inner block ends the Graphics object before any pixel is read, so the drawing is
            // finished by then.
            juce::Graphics g(img);
            g.fillAll(juce::Colours::white);
            lf.drawTableHeaderColumn(g, header, "", 1, w, h, false, false, c.flags);
        }
        // Columns 80 to 99 enclose the whole triangle, which spans 86.5 to 92.5.
        const auto rows = dark_rows(img, 80, 100);
        // The triangle fills rows 8 to 11; the bounds 7 and 12 leave one row of slack on each side
        // for smoothed edges.
        EXPECT_GE(rows.first, 7) << c.flags;
        EXPECT_LE(rows.second, 12) << c.flags;
        EXPECT_GT(dark_in_row(img, c.widest_row, 80, 100), dark_in_row(img, c.narrow_row, 80, 100)) << c.flags;
        // Nothing left of the triangle but the (empty) name.
        EXPECT_EQ(dark_in_row(img, 10, 0, 85), 0) << c.flags;
    }
    // Unsorted: no triangle; mouse over and down tint the column.
    juce::Image img(juce::Image::RGB, w, h, true);
    {
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        lf.drawTableHeaderColumn(g, header, "", 1, w, h, false, false, 0);
    }
    EXPECT_EQ(dark_rows(img, 0, w).first, -1);
    juce::Colour over, down;
    // The first pass draws with the mouse over only, the second with the button down only, so the
    // two tints are compared separately.
    for (bool isdown : {false, true}) {
        juce::Image t(juce::Image::RGB, w, h, true);
        {
            juce::Graphics g(t);
            g.fillAll(juce::Colours::white);
            lf.drawTableHeaderColumn(g, header, "", 1, w, h, !isdown, isdown, 0);
        }
        (isdown ? down : over) = t.getPixelAt(50, 2);
    }
    EXPECT_NE(over, juce::Colours::white);
    EXPECT_LT(down.getBrightness(), over.getBrightness()); // the stronger tint
    // A name is drawn in black, clear of the triangle.
    juce::Image named(juce::Image::RGB, w, h, true);
    {
        juce::Graphics g(named);
        g.fillAll(juce::Colours::white);
        lf.drawTableHeaderColumn(g, header, "Name", 1, w, h, false, false, 0);
    }
    // Only columns 0 to 59 are searched, so a mark near the right edge could not pass for the
    // name.
    EXPECT_GT(dark_in_row(named, 10, 0, 60), 0);
}

TEST_F(LookAndFeel, TheHeaderBackgroundIsAGradientWithALineAndSeparators) {
    ZamLookAndFeel lf;
    juce::TableHeaderComponent header;
    // The widths 40 and 60 put the right edges at x 40 and 100, so the separators are expected in
    // pixel columns 39 and 99.
    header.addColumn("a", 1, 40);
    header.addColumn("b", 2, 60);
    header.setSize(200, 20);
    juce::Image img(juce::Image::RGB, 200, 20, true);
    {
        juce::Graphics g(img);
        lf.drawTableHeaderBackground(g, header);
    }
    // x 150 lies beyond both columns, so no separator disturbs the samples, and row 18 is the last
    // one above the bottom line in row 19.
    const auto top = img.getPixelAt(150, 0), bottomish = img.getPixelAt(150, 18);
    EXPECT_GT(top.getBrightness(), bottomish.getBrightness()); // 0xEDEDED at the top, 0xD4D4D4 below
    EXPECT_LT(img.getPixelAt(150, 19).getBrightness(), bottomish.getBrightness()); // the bottom line
    // Separators at each column's right edge.
    EXPECT_LT(img.getPixelAt(39, 10).getBrightness(), img.getPixelAt(30, 10).getBrightness());
    // Both pixels are in the same row, so the vertical gradient cancels out and only the separator
    // can make a difference.
    EXPECT_LT(img.getPixelAt(99, 10).getBrightness(), img.getPixelAt(90, 10).getBrightness());
}

TEST_F(LookAndFeel, AToolbarButtonPaintsABackgroundOnlyUnderTheMouse) {
    ZamLookAndFeel lf;
    // The background painter needs a toolbar item to be passed in; this one fills in the required
    // overrides and draws nothing itself.
    struct Item : juce::ToolbarItemComponent {
        Item() : juce::ToolbarItemComponent(1, "item", false) {}
        bool getToolbarItemSizes(int, bool, int &, int &, int &) override { return false; }
        void paintButtonArea(juce::Graphics &, int, int, bool, bool) override {}
        void contentAreaChanged(const juce::Rectangle<int> &) override {}
    } item;
    // Bit 0 of state is mouse over and bit 1 is button down, so 0 to 3 run through neither, over,
    // down and both.
    for (int state = 0; state < 4; state++) {
        const bool over = state & 1, down = state & 2;
        juce::Image img(juce::Image::RGB, 40, 30, true);
        {
            juce::Graphics g(img);
            // A black base makes every pixel brighter than 0.5 something the call has painted.
            g.fillAll(juce::Colours::black);
            lf.paintToolbarButtonBackground(g, 40, 30, over, down, item);
        }
        int lit = 0;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) lit += img.getPixelAt(x, y).getBrightness() > 0.5f;
        if (over || down) {
            EXPECT_GT(lit, 0) << state;
            EXPECT_GT(img.getPixelAt(20, 2).getBrightness(), 0.5f) << state; // the outline's top edge
            EXPECT_LT(img.getPixelAt(20, 15).getBrightness(), 0.5f) << state; // not filled
        } else {
            EXPECT_EQ(lit, 0) << state;
        }
    }
}

TEST_F(LookAndFeel, LongTooltipsWrapIntoBalancedLines) {
    ZamLookAndFeel lf;
    const juce::String shortText = "Short tip";
    // Sixty words of four letters with spaces between them make 299 characters, far too long for
    // one line.
    const juce::String longText = juce::String::repeatedString("word ", 60).trim();
    const juce::TextLayout one = zamLookAndFeelLayoutTooltipText(shortText, juce::Colours::black);
    EXPECT_EQ(one.getNumLines(), 1);
    // The size is the layout plus 8 across and 4 down, with the fraction cut off after the
    // addition: a width of 50.6 would give 58.
    EXPECT_EQ(lf.getTooltipSize(shortText), juce::Point<int>(int(one.getWidth() + 8), int(one.getHeight() + 4)));
    const juce::TextLayout many = zamLookAndFeelLayoutTooltipText(longText, juce::Colours::black);
    // With a single line, the first and last would be the same and the balance check below would
    // pass without testing anything.
    ASSERT_GE(many.getNumLines(), 2);
    EXPECT_LE(many.getWidth(), 400.0f);
    // Balanced: the last line is not a short remainder.
    const float first = many.getLine(0).getLineBoundsX().getLength();
    const float last = many.getLine(many.getNumLines() - 1).getLineBoundsX().getLength();
    // Filling each line before starting the next could leave one word at the end; the last line
    // must be over half as long as the first.
    EXPECT_GT(last, first * 0.5f);
    const auto size = lf.getTooltipSize(longText);
    EXPECT_EQ(size, juce::Point<int>(int(many.getWidth() + 8), int(many.getHeight() + 4)));
    // The tooltip's bounds have that size, beside the mouse.
    const auto b = lf.getTooltipBounds(longText, {10, 10}, {0, 0, 1000, 800});
    EXPECT_EQ(b.getWidth(), size.x);
    EXPECT_EQ(b.getHeight(), size.y);
    // The mouse is at 10, 10, near the top left of the area, so the tip goes 24 to its right and 6
    // below it: 34, 16.
    EXPECT_EQ(b.getPosition(), juce::Point<int>(34, 16));
    // Drawn on the tooltip colour with text in it.
    lf.setColour(juce::TooltipWindow::backgroundColourId, juce::Colours::yellow);
    lf.setColour(juce::TooltipWindow::textColourId, juce::Colours::black);
    juce::Image img(juce::Image::RGB, size.x, size.y, true);
    {
        juce::Graphics g(img);
        lf.drawTooltip(g, longText, size.x, size.y);
    }
    EXPECT_EQ(img.getPixelAt(0, 0), juce::Colour(juce::Colours::yellow));
    int inked = 0;
    // Yellow has brightness 1, so only pixels mostly covered by the black text fall below 0.3.
    for (int y = 0; y < size.y; y++)
        for (int x = 0; x < size.x; x++) inked += img.getPixelAt(x, y).getBrightness() < 0.3f;
    EXPECT_GT(inked, 0);
}

TEST_F(LookAndFeel, SliderTextBoxesTakeTheirSlidersColours) {
    ZamLookAndFeel lf;
    // Three different colours, so that a label taking the wrong one of its slider's settings shows
    // up.
    const auto text = juce::Colours::red, back = juce::Colours::blue, outline = juce::Colours::green;
    for (auto style : {juce::Slider::LinearHorizontal, juce::Slider::LinearBar}) {
        juce::Slider s(style, juce::Slider::TextBoxLeft);
        s.setColour(juce::Slider::textBoxTextColourId, text);
        s.setColour(juce::Slider::textBoxBackgroundColourId, back);
        s.setColour(juce::Slider::textBoxOutlineColourId, outline);
        // The caller owns the returned label; declared after the slider, it is deleted before it.
        std::unique_ptr<juce::Label> l(lf.createSliderTextBox(s));
        const bool bar = style == juce::Slider::LinearBar;
        EXPECT_EQ(l->getName(), "n");
        EXPECT_TRUE(l->getText().isEmpty());
        EXPECT_EQ(l->getJustificationType(), juce::Justification(juce::Justification::centred));
        EXPECT_EQ(l->findColour(juce::Label::textColourId), text);
        // In the bar style the label has no background of its own, so the bar stays visible behind
        // the number.
        EXPECT_EQ(l->findColour(juce::Label::backgroundColourId), bar ? juce::Colours::transparentBlack : back);
        EXPECT_EQ(l->findColour(juce::Label::outlineColourId), outline);
        EXPECT_EQ(l->findColour(juce::TextEditor::textColourId), text);
        // While the value is edited, the bar style gets the slider's background at 0.7 opacity;
        // the other style gets it opaque.
        EXPECT_EQ(l->findColour(juce::TextEditor::backgroundColourId), back.withAlpha(bar ? 0.7f : 1.0f));
        EXPECT_EQ(l->findColour(juce::TextEditor::outlineColourId), outline);
        EXPECT_EQ(l->getFont().getHeight(), 14.0f);
    }
}

TEST_F(LookAndFeel, MenusUseTheSystemFontInBoldWithGreyHeaders) {
    ZamLookAndFeel lf;
    const juce::Font f = lf.getPopupMenuFont();
    EXPECT_EQ(f.getHeight(), 14.0f);
    EXPECT_TRUE(f.isBold());
    EXPECT_EQ(lf.findColour(juce::PopupMenu::headerTextColourId), juce::Colour(juce::Colours::grey));
    // The resizable border: a dark grey rounded outline, nothing inside.
    juce::ResizableWindow w("w", false);
    juce::Image img(juce::Image::RGB, 100, 80, true);
    {
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        lf.drawResizableWindowBorder(g, 100, 80, juce::BorderSize<int>(4), w);
    }
    // Row 2 lies within the 4 pixel border at the middle of the top edge, away from the rounded
    // corners.
    EXPECT_LT(img.getPixelAt(50, 2).getBrightness(), 0.5f);
    EXPECT_EQ(img.getPixelAt(50, 40), juce::Colour(juce::Colours::white));
}

TEST_F(LookAndFeel, StartUpMakesTheOldSchoolLookTheDefaultAndShutdownGivesItBack) {
    // Kept as a reference taken before start-up, so the last comparison is by address: the very
    // same object must come back, not an equal one.
    juce::LookAndFeel &before = juce::LookAndFeel::getDefaultLookAndFeel();
    zamlookandfeel_startup();
    ASSERT_NE(zamlookandfeel::application(), nullptr);
    ASSERT_NE(zamlookandfeel::defaultLookAndFeel(), nullptr);
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), zamlookandfeel::defaultLookAndFeel());
    EXPECT_NE(dynamic_cast<juce::LookAndFeel_V1 *>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    ZamLookAndFeel *first = zamlookandfeel::application();
    zamlookandfeel_startup(); // once
    // The same pointer shows that the second start-up kept the existing object instead of
    // replacing it.
    EXPECT_EQ(zamlookandfeel::application(), first);
    zamlookandfeel_shutdown();
    EXPECT_EQ(zamlookandfeel::application(), nullptr);
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &before);
    // By now application() is already null, so this call runs with nothing left to give back.
    zamlookandfeel_shutdown(); // harmless again
}

} // namespace
