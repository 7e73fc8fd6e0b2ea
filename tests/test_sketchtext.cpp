// Text of "sketch": drawn into the image at the projected pen in the current
// colour, aligned on either side of the pen, advancing the pen after
// left-aligned text; measures, font names and alignments; unknown fonts.
// Checked by reading pixels back.
#include "sketch_test_support.h"

#include <vector>

using sketchtest::Arg;
using sketchtest::Sketch;

namespace {

// The columns (logical pixels) of rows y0 .. y1 that are not white.
std::vector<long> inked_columns(const Sketch &s, long w, long y0, long y1) {
    std::vector<long> cols;
    for (long x = 0; x < w; x++) {
        bool ink = false;
        for (long y = y0; y <= y1 && !ink; y++) {
            std::vector<int> p = s.px(x, y);
            ink = p[0] < 128 || p[1] < 128 || p[2] < 128;
        }
        if (ink) cols.push_back(x);
    }
    return cols;
}

double pen_image_x(const Sketch &s) {
    return s.ask("worldtoscreen", {s.sk()->pen[0], s.sk()->pen[1], s.sk()->pen[2]})[0];
}

} // namespace

TEST(SketchText, DrawsAtThePenAndAdvancesIt) {
    for (bool fsaa : {false, true}) {
        Sketch s(96, 32);
        if (!fsaa) s.nofsaa();
        s.send("fontsize", {14});
        s.send("glcolor", {1, 0, 0});
        // The pen at the image's left third, on row 20.
        const std::vector<double> at = s.ask("screentoworld", {32, 20});
        s.send("moveto", {at[0], at[1], at[2]});
        const std::vector<double> info = s.ask("gettextinfo", {"HH"});
        ASSERT_EQ(info.size(), 2u);
        EXPECT_EQ(info[1], 14);
        const double width = info[0];
        EXPECT_GT(width, 8);
        s.send("text", {"HH"});
        // The ink lies right of the pen and above the baseline (bottom
        // alignment), in the current colour.
        std::vector<long> cols = inked_columns(s, 96, 8, 19);
        ASSERT_FALSE(cols.empty()) << "fsaa " << fsaa;
        EXPECT_GE(cols.front(), 31);
        EXPECT_LE(cols.back(), 32 + width);
        EXPECT_TRUE(inked_columns(s, 96, 22, 31).empty()) << "nothing below the baseline";
        bool red = false;
        for (long y = 8; y < 20; y++) {
            std::vector<int> p = s.px(cols.front() + 1, y);
            red = red || (p[0] > 200 && p[1] < 80 && p[2] < 80);
        }
        EXPECT_TRUE(red);
        // The pen moved by the width: the next text starts where this ended.
        EXPECT_NEAR(pen_image_x(s), 32 + width, 1.01) << "fsaa " << fsaa;
        s.send("text", {"HH"});
        std::vector<long> both = inked_columns(s, 96, 8, 19);
        EXPECT_GT(both.back(), cols.back() + width / 2);
    }
}

TEST(SketchText, RightAndCentreAlignmentsKeepThePen) {
    struct {
        const char *h;
        double lo, hi; // where the ink may lie, in widths from the pen
    } cases[] = {{"right", -1, 0}, {"center", -0.5, 0.5}};
    for (auto &c : cases) {
        Sketch s(96, 32);
        s.nofsaa();
        s.send("fontsize", {14});
        s.send("textalign", {c.h});
        EXPECT_EQ(s.sk()->valign, gensym("bottom")) << "the vertical alignment is kept";
        const std::vector<double> at = s.ask("screentoworld", {48, 20});
        s.send("moveto", {at[0], at[1], at[2]});
        const double width = s.ask("gettextinfo", {"HH"})[0];
        s.send("text", {"HH"});
        std::vector<long> cols = inked_columns(s, 96, 8, 19);
        ASSERT_FALSE(cols.empty()) << c.h;
        EXPECT_GE(cols.front(), 48 + c.lo * width - 1) << c.h;
        EXPECT_LE(cols.back(), 48 + c.hi * width + 1) << c.h;
        EXPECT_NEAR(pen_image_x(s), 48, 0.01) << c.h;
        // A second text overlaps the first.
        s.send("text", {"HH"});
        EXPECT_EQ(inked_columns(s, 96, 8, 19), cols) << c.h;
    }
}

TEST(SketchText, TopAlignmentHangsTheTextBelowThePen) {
    Sketch s(96, 40);
    s.nofsaa();
    s.send("fontsize", {14});
    s.send("textalign", {"left", "top"});
    const std::vector<double> at = s.ask("screentoworld", {10, 10});
    s.send("moveto", {at[0], at[1], at[2]});
    s.send("text", {"HH"});
    EXPECT_TRUE(inked_columns(s, 96, 0, 8).empty());
    EXPECT_FALSE(inked_columns(s, 96, 11, 24).empty());
}

TEST(SketchText, FontsSizesAndEmptyOrUnknownTexts) {
    Sketch s(64, 32);
    s.nofsaa();
    s.send("font", {"Courier"});
    EXPECT_EQ(s.sk()->fontname, gensym("Courier"));
    s.send("font");
    EXPECT_EQ(s.sk()->fontname, gensym("Geneva"));
    s.send("font", {"Sans Serif"});
    EXPECT_EQ(s.sk()->fontname, gensym("Geneva"));
    s.send("fontsize", {12});
    EXPECT_EQ(s.ask("gettextinfo", {"anything at all"})[1], 12);
    s.send("fontsize");
    EXPECT_EQ(s.sk()->fontsize, 9);

    // The empty text draws nothing and moves the pen by 2 pixels.
    const std::vector<double> at = s.ask("screentoworld", {20, 20});
    s.send("moveto", {at[0], at[1], at[2]});
    s.send("text");
    EXPECT_NEAR(pen_image_x(s), 22, 0.01);
    EXPECT_TRUE(inked_columns(s, 64, 0, 31).empty());

    // A font nobody has: an error, no ink, and the pen still moves by 2.
    PostCapture posts;
    s.send("font", {"No Such Font Family 12345"});
    s.send("text", {"HH"});
    EXPECT_TRUE(posts.has("atsufont_new: ATSUFindFontFromName failed")) << posts.dump();
    EXPECT_NEAR(pen_image_x(s), 24, 0.01);
    EXPECT_TRUE(inked_columns(s, 64, 0, 31).empty());
    EXPECT_EQ(s.ask("gettextinfo", {"HH"})[0], 2);
}

TEST(SketchText, TextComposesWithOpenGLDrawing) {
    // Drawing before the text shows under it; drawing after it keeps it.
    Sketch s(96, 32);
    s.nofsaa();
    s.send("glcolor", {0, 0, 1});
    s.send("glrect", {-3, -1, 3, 0}); // the lower half blue
    s.send("glcolor", {0, 0, 0});
    s.send("fontsize", {14});
    const std::vector<double> at = s.ask("screentoworld", {10, 14});
    s.send("moveto", {at[0], at[1], at[2]});
    s.send("text", {"HH"});
    s.send("glcolor", {0, 1, 0});
    s.send("glrect", {-3, -1, 3, -0.75}); // the bottom rows green
    EXPECT_EQ(s.px(90, 20), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(s.px(90, 31), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_FALSE(inked_columns(s, 96, 2, 13).empty());
}
