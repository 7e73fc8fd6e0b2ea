// Native text rendering: the settings and the preferences behind them,
// measuring character by character, the line rules (wrapping at white
// space and line breaks, curtailing with an ellipsis, justification of
// lines and blocks, removing glyphs), the glyph queries, drawing at the
// measured positions under any clip, and text layouts keeping the mode
// they were made with.  Measured in DejaVu Sans (fonts-dejavu-core);
// probes check boxes, ink and line counts, not glyph shapes.
#include "graphics_test_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/nativetext_internal.h"

#include <cmath>
#include <string>
#include <vector>

using namespace gfx_test;
using namespace zam_nativetext;

namespace {

const char *kFont = "DejaVu Sans";

juce::Font font(float size = 16) {
    t_jfont *f = jfont_create(kFont, 0, 0, size);
    juce::Font out = f->font;
    jfont_destroy(f);
    return out;
}

// Native rendering on for the life of the guard, then as it was.
struct NativeOn {
    bool was = getNativeTextRendering();
    NativeOn() { jgraphics_setnativetextrendering(1); }
    ~NativeOn() { jgraphics_setnativetextrendering(was ? 1 : 0); }
};

float width_of(const juce::Font &f, const char *text) { return getStringWidth(f, text); }

std::vector<std::string> line_texts(const NativeGlyphArrangement &a) {
    std::vector<std::string> out;
    for (int i = 0; i < a.getNumLines(); i++) out.push_back(a.getLine(i).text.toStdString());
    return out;
}

using Lines = std::vector<std::string>;

// Ink (dark pixels) in the image within the rectangle, and outside it.
int ink_in(const juce::Image &img, juce::Rectangle<int> r, bool inside) {
    int n = 0;
    for (int y = 0; y < img.getHeight(); y++)
        for (int x = 0; x < img.getWidth(); x++)
            if (r.contains(x, y) == inside && img.getPixelAt(x, y).getAlpha() > 100) n++;
    return n;
}

} // namespace

TEST(NativeTextSettings, DefaultsPreferencesAndAntialiasing) {
    EXPECT_EQ(jgraphics_getnativetextrendering(), 0);
    EXPECT_EQ(jgraphics_getnativetextrenderingtotransparentimages(), 1);
    EXPECT_EQ(jgraphics_getmaxcharheightforsubpixelantialiasing(), 16.0f);

    // The preference switches the setting both ways.
    preferences_setlong("nativetextrendering", 1);
    EXPECT_EQ(jgraphics_getnativetextrendering(), 1);
    preferences_setlong("nativetextrendering", 0);
    EXPECT_EQ(jgraphics_getnativetextrendering(), 0);
    preferences_setfloat("maxcharheightforsubpixelantialiasing", 20);
    EXPECT_EQ(jgraphics_getmaxcharheightforsubpixelantialiasing(), 20.0f);
    EXPECT_EQ(preferences_getfloat("maxcharheightforsubpixelantialiasing"), 20.0f);
    preferences_setfloat("maxcharheightforsubpixelantialiasing", 16);
    EXPECT_EQ(jgraphics_getmaxcharheightforsubpixelantialiasing(), 16.0f);

    struct Case {
        juce::Colour colour;
        float height;
        bool subpixel;
    } cases[] = {
        {juce::Colours::black, 16, true},
        {juce::Colours::black, 16.5f, false},
        {juce::Colour::fromRGB(60, 60, 7), 12, true},  // sum 127 / 255
        {juce::Colour::fromRGB(60, 60, 8), 12, false}, // sum 128 / 255: light
        {juce::Colours::white, 9, false},
    };
    for (const Case &k : cases) {
        juce::Font f = font(k.height);
        EXPECT_EQ(allowsSubpixelSmoothing(k.colour, f), k.subpixel) << k.height;
    }
    EXPECT_EQ(getAntialiasingTypeForFont(font(16)), 2);
    EXPECT_EQ(getAntialiasingTypeForFont(font(16.5f)), 1);
}

TEST(NativeTextMode, FixedWhenTheArrangementIsMade) {
    juce::Font f = font();
    NativeGlyphArrangement before;
    EXPECT_FALSE(before.isNative());
    before.addJustifiedText(f, "hello world again", 3, 20, 60, juce::Justification::left);
    juce::GlyphArrangement juce_ga;
    juce_ga.addJustifiedText(f, "hello world again", 3, 20, 60, juce::Justification::left);
    // Toolkit mode answers what the toolkit answers.
    ASSERT_EQ(before.getNumGlyphs(), juce_ga.getNumGlyphs());
    float l, t, r, b;
    before.getBoundingBox(l, t, r, b);
    auto jb = juce_ga.getBoundingBox(0, -1, true);
    EXPECT_EQ(l, jb.getX());
    EXPECT_EQ(b, jb.getBottom());
    for (int i = 0; i < juce_ga.getNumGlyphs(); i++) {
        EXPECT_EQ(before.getGlyphLeft(i), juce_ga.getGlyph(i).getLeft());
        EXPECT_EQ(before.getGlyphBaselineY(i), juce_ga.getGlyph(i).getBaselineY());
    }

    NativeOn on;
    NativeGlyphArrangement after;
    EXPECT_TRUE(after.isNative());
    EXPECT_FALSE(NativeGlyphArrangement(true).isNative()); // forced toolkit
    // The one made before stays in toolkit mode.
    before.addLineOfText(f, "x", 0, 50);
    EXPECT_EQ(before.getNumGlyphs(), juce_ga.getNumGlyphs() + 1);
    EXPECT_EQ(before.getNumLines(), 0);

    // For a graphics context: only images that are RGB, or that have
    // alpha while rendering to transparent images is on.
    juce::Image img(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(img);
    EXPECT_TRUE(NativeGlyphArrangement(g, juce::Image::ARGB).isNative());
    EXPECT_TRUE(NativeGlyphArrangement(g, juce::Image::RGB).isNative());
    EXPECT_FALSE(NativeGlyphArrangement(g, juce::Image::SingleChannel).isNative());
    jgraphics_setnativetextrenderingtotransparentimages(0);
    EXPECT_FALSE(NativeGlyphArrangement(g, juce::Image::ARGB).isNative());
    EXPECT_TRUE(NativeGlyphArrangement(g, juce::Image::RGB).isNative());
    jgraphics_setnativetextrenderingtotransparentimages(1);
}

TEST(NativeTextMeasure, RightEdgesOfEachCharacter) {
    juce::Font f = font();
    std::vector<float> edges = getStringCharacterWidths(f, "abc");
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_GT(edges[0], 0);
    EXPECT_LT(edges[0], edges[1]);
    EXPECT_LT(edges[1], edges[2]);
    EXPECT_FLOAT_EQ(edges[2], getStringWidth(f, "abc"));
    EXPECT_FLOAT_EQ(edges[0], getStringWidth(f, "a"));
    EXPECT_NEAR(edges[2], f.getStringWidthFloat("abc"), 0.5);
    EXPECT_EQ(getStringWidth(f, ""), 0);
    EXPECT_TRUE(getStringCharacterWidths(f, "").empty());

    NativeGlyphArrangementLine line("abc\r\n\n", f, 5, 30);
    EXPECT_EQ(line.text, juce::String("abc"));
    EXPECT_EQ(line.num_chars, 3);
    EXPECT_EQ(line.char_right, edges);

    // The interface's measure answers the native width while it is on.
    t_jfont *jf = jfont_create(kFont, 0, 0, 16);
    NativeOn on;
    double w = 0;
    jfont_text_measure(jf, "Hello there", &w, nullptr);
    EXPECT_FLOAT_EQ((float)w, getStringWidth(f, "Hello there"));
    jfont_text_measure(jf, "", &w, nullptr);
    EXPECT_EQ(w, 0);
    jfont_destroy(jf);
}

TEST(NativeTextWrap, BreaksAtWhiteSpaceAndLineBreaks) {
    juce::Font f = font();
    const float between = (width_of(f, "hello") + width_of(f, "hello w")) / 2;
    struct Case {
        const char *text;
        float width;
        Lines lines;
    } cases[] = {
        {"hello world", between, {"hello ", "world"}},
        {"hello world", 1000, {"hello world"}},
        {"a\r\nb", 1000, {"a", "b"}},
        {"a\rb", 1000, {"a", "b"}},
        {"a\nb\n\n", 1000, {"a", "b"}},
        {"a\n\nb", 1000, {"a", "", "b"}},
        {"a\r\n\r\nb", 1000, {"a", "", "b"}},
        {"ab cd\ref", 1000, {"ab cd", "ef"}},
        {"one two three", width_of(f, "one two t"), {"one two ", "three"}},
        {"", 100, {""}},
    };
    NativeOn on;
    for (const Case &k : cases) {
        NativeGlyphArrangement a;
        a.addJustifiedText(f, k.text, 7, 40, k.width, juce::Justification::left);
        EXPECT_EQ(line_texts(a), k.lines) << k.text;
        for (int i = 0; i < a.getNumLines(); i++) {
            EXPECT_EQ(a.getLine(i).x, 7) << k.text;
            EXPECT_FLOAT_EQ(a.getLine(i).y, 40 + i * f.getHeight()) << k.text;
            EXPECT_EQ((int)a.getLine(i).char_right.size(), a.getLine(i).num_chars);
        }
    }

    // The second line's positions count from its own start.
    NativeGlyphArrangement a;
    a.addJustifiedText(f, "hello world", 7, 40, between, juce::Justification::left);
    ASSERT_EQ(a.getNumLines(), 2);
    EXPECT_NEAR(a.getLine(1).getWidth(), width_of(f, "world"), 0.5);
    EXPECT_NEAR(a.getGlyphLeft(6), 7, 1e-4);
    EXPECT_EQ(a.getNumLinesWithDifferentBaselines(), 2);

    // A word wider than the width breaks between characters; every line
    // fits, none is lost.
    NativeGlyphArrangement w;
    const float narrow = width_of(f, "abc") + 0.5f;
    w.addJustifiedText(f, "abcdefgh", 0, 20, narrow, juce::Justification::left);
    std::string joined;
    for (int i = 0; i < w.getNumLines(); i++) {
        EXPECT_LE(w.getLine(i).getWidth(), narrow);
        joined += w.getLine(i).text.toStdString();
    }
    EXPECT_EQ(joined, "abcdefgh");
    EXPECT_GE(w.getNumLines(), 3);
    // Narrower than one character: one character a line.
    NativeGlyphArrangement tiny;
    tiny.addJustifiedText(f, "abcd", 0, 20, 1, juce::Justification::left);
    EXPECT_EQ(line_texts(tiny), (Lines{"a", "b", "c", "d"}));
}

TEST(NativeTextCurtail, KeepsWhatFitsAndMarksTheCut) {
    juce::Font f = font();
    const float c_edge = width_of(f, "abc") + 0.1f;
    struct Case {
        float width;
        bool ellipsis;
        const char *expect;
    } cases[] = {
        {c_edge, false, "abc"},
        {c_edge, true, "ab..."},              // one character fewer
        {width_of(f, "a") + 0.1f, true, "a..."}, // at least one remains
        {1, true, "abcdef"},                  // not even the first fits: unchanged
        {1000, true, "abcdef"},               // all fit: unchanged
    };
    NativeOn on;
    for (const Case &k : cases) {
        NativeGlyphArrangement a;
        a.addCurtailedLineOfText(f, "abcdef", 2, 30, k.width, k.ellipsis);
        ASSERT_EQ(a.getNumLines(), 1);
        const NativeGlyphArrangementLine &l = a.getLine(0);
        EXPECT_EQ(l.text.toStdString(), k.expect) << k.width << " " << k.ellipsis;
        EXPECT_EQ(l.x, 2);
        EXPECT_EQ(l.y, 30);
        EXPECT_EQ(l.num_chars, (int)strlen(k.expect));
        EXPECT_FLOAT_EQ(l.getWidth(), width_of(f, k.expect)); // measured again
    }
    // Fitted text of one line is curtailed with an ellipsis.
    NativeGlyphArrangement fitted;
    fitted.addFittedText(f, "abcdef", 0, 30, c_edge, 100, juce::Justification::left, 1);
    EXPECT_EQ(line_texts(fitted), (Lines{"ab..."}));
}

TEST(NativeTextJustify, LinesAndBlocksMoveByTheRules) {
    juce::Font f = font();
    NativeOn on;
    const float w = width_of(f, "ab");
    struct Line {
        int justification;
        float x;
    } lines[] = {
        {juce::Justification::left, 10},
        {juce::Justification::horizontallyJustified, 10}, // not stretched
        {juce::Justification::horizontallyCentred, 10 + (100 - w) / 2},
        {juce::Justification::right, 10 + 100 - w},
        {juce::Justification::top, 10},
    };
    for (const Line &k : lines) {
        NativeGlyphArrangement a;
        a.addJustifiedText(f, "ab", 10, 30, 100, juce::Justification(k.justification));
        ASSERT_EQ(a.getNumLines(), 1);
        EXPECT_NEAR(a.getLine(0).x, k.x, 1e-3) << k.justification;
        EXPECT_FLOAT_EQ(a.getLine(0).getWidth(), w);
    }

    // Whole blocks in a box (x 10, y 20, 100 x 80).
    const float asc = f.getAscent(), desc = f.getDescent();
    const float block_h = f.getHeight() + asc + desc; // two lines
    struct Block {
        int justification;
        float left, top; // of the block's box afterwards
    } blocks[] = {
        {0, 10, 20 + (80 - block_h) / 2},
        {juce::Justification::topLeft, 10, 20},
        {juce::Justification::bottomRight, 110 - width_of(f, "world"), 100 - block_h},
        {juce::Justification::centredTop, 10 + (100 - width_of(f, "world")) / 2, 20},
    };
    for (const Block &k : blocks) {
        NativeGlyphArrangement a;
        a.addLineOfText(f, "world", 300, 300);
        a.addLineOfText(f, "ab", 300, 300 + f.getHeight());
        a.justifyGlyphs(10, 20, 100, 80, juce::Justification(k.justification));
        float l, t, r, b;
        a.getBoundingBox(l, t, r, b);
        EXPECT_NEAR(l, k.left, 1e-3) << k.justification;
        EXPECT_NEAR(t, k.top, 1e-3) << k.justification;
        EXPECT_NEAR(b - t, block_h, 1e-3);
        EXPECT_EQ(a.getLine(0).x, a.getLine(1).x); // moved together
    }
    // Fitted text with a vertical flag is placed in the box.
    NativeGlyphArrangement fitted;
    fitted.addFittedText(f, "ab", 10, 20, 100, 80, juce::Justification::centredBottom, 2);
    float l, t, r, b;
    fitted.getBoundingBox(l, t, r, b);
    EXPECT_NEAR(b, 100, 1e-3);
    EXPECT_NEAR(l, 10 + (100 - w) / 2, 1e-3);

    NativeGlyphArrangement empty;
    empty.getBoundingBox(l, t, r, b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(b, 0);
    empty.justifyGlyphs(0, 0, 10, 10, juce::Justification::centred); // nothing to move

    NativeGlyphArrangement base;
    base.addLineOfText(f, "a", 0, 10);
    base.addLineOfText(f, "b", 20, 10);
    base.addLineOfText(f, "c", 0, 24);
    EXPECT_EQ(base.getNumLinesWithDifferentBaselines(), 2);
}

TEST(NativeTextGlyphs, QueriesAndRemovingRanges) {
    juce::Font f = font();
    NativeOn on;
    NativeGlyphArrangement a;
    a.addLineOfText(f, "abc", 10, 30);
    a.addLineOfText(f, "defg", 50, 60);
    ASSERT_EQ(a.getNumGlyphs(), 7);
    int start = -1;
    EXPECT_EQ(a.getLineWithGlyphIndex(4, start), 1);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(a.getLineWithGlyphIndex(7, start), -1);
    const std::vector<float> abc = getStringCharacterWidths(f, "abc");
    EXPECT_EQ(a.getGlyphLeft(0), 10);
    EXPECT_FLOAT_EQ(a.getGlyphLeft(1), 10 + abc[0]);
    EXPECT_FLOAT_EQ(a.getGlyphRight(2), 10 + abc[2]);
    EXPECT_EQ(a.getGlyphLeft(3), 50);
    EXPECT_FLOAT_EQ(a.getGlyphTop(4), 60 - f.getAscent());
    EXPECT_FLOAT_EQ(a.getGlyphBottom(4), 60 + f.getDescent());
    EXPECT_EQ(a.getGlyphBaselineY(5), 60);
    EXPECT_EQ(a.getGlyphCharacter(6), (juce::juce_wchar)'g');
    auto box = a.getGlyphBox(1);
    EXPECT_FLOAT_EQ(box.getWidth(), abc[1] - abc[0]);
    EXPECT_FLOAT_EQ(box.getHeight(), f.getAscent() + f.getDescent());

    NativeGlyphArrangement copy(a);
    copy.clear();
    EXPECT_EQ(copy.getNumGlyphs(), 0);
    EXPECT_EQ(a.getNumGlyphs(), 7); // the copy is deep

    struct Case {
        int start, count;
        Lines lines;
        std::vector<float> xs;
    } cases[] = {
        {1, 1, {"a", "c", "defg"}, {10, 10 + abc[1], 50}},  // within one line: split
        {2, 3, {"ab", "fg"}, {10, -1}},                     // across lines
        {0, 3, {"defg"}, {50}},
        {5, -1, {"abc", "de"}, {10, 50}},                   // to the end
        {7, 2, {"abc", "defg"}, {10, 50}},                  // beyond the last: nothing
        {3, 0, {"abc", "defg"}, {10, 50}},
        {0, -1, {}, {}},                                    // all
    };
    for (const Case &k : cases) {
        NativeGlyphArrangement r(a);
        r.removeRangeOfGlyphs(k.start, k.count);
        EXPECT_EQ(line_texts(r), k.lines) << k.start << "," << k.count;
        for (size_t i = 0; i < k.xs.size() && i < (size_t)r.getNumLines(); i++) {
            if (k.xs[i] >= 0) {
                EXPECT_NEAR(r.getLine((int)i).x, k.xs[i], 1e-4) << k.start << "," << k.count;
            }
        }
    }
    // What follows the range keeps its place on the page.
    NativeGlyphArrangement r(a);
    const float g_left = a.getGlyphLeft(5);
    r.removeRangeOfGlyphs(2, 3);
    EXPECT_FLOAT_EQ(r.getGlyphLeft(2), g_left);
    EXPECT_EQ(r.getGlyphCharacter(2), (juce::juce_wchar)'f');
}

TEST(NativeTextDraw, InkLandsWhereTheLineWasMeasured) {
    juce::Font f = font(20);
    NativeOn on;
    juce::Image img(juce::Image::ARGB, 200, 60, true);
    NativeGlyphArrangement a;
    a.addLineOfText(f, "Hamburg", 20, 40);
    {
        juce::Graphics g(img);
        g.setColour(juce::Colours::black);
        a.draw(g);
    }
    float l, t, r, b;
    a.getBoundingBox(l, t, r, b);
    juce::Rectangle<int> box((int)l - 1, (int)t - 1, (int)(r - l) + 3, (int)(b - t) + 3);
    EXPECT_GT(ink_in(img, box, true), 50);
    EXPECT_EQ(ink_in(img, box, false), 0);
    EXPECT_GT(ink_in(img, {0, 0, 30, 60}, true), 0);   // the H begins at 20
    EXPECT_EQ(ink_in(img, {0, 0, 19, 60}, true), 0);

    // Through a transform, and into an empty clip (nothing, no failure).
    juce::Image moved(juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g(moved);
        g.setColour(juce::Colours::black);
        a.draw(g, juce::AffineTransform::translation(100, 0));
        g.reduceClipRegion(0, 0, 0, 0);
        EXPECT_FALSE(drawLineOfText(g, f, "Hamburg", 0, 40));
    }
    EXPECT_EQ(ink_in(moved, {0, 0, 119, 60}, true), 0);
    EXPECT_GT(ink_in(moved, {120, 0, 80, 60}, true), 50);
}

TEST(NativeTextDraw, AClipOfManyRectanglesIsHonouredWhole) {
    // 700 one-pixel columns, every other one: far more rectangles than a
    // fixed buffer of a few hundred would hold.
    juce::Font f = font(48);
    NativeOn on;
    const int width = 1400;
    juce::Image img(juce::Image::ARGB, width, 60, true);
    juce::RectangleList<int> clip;
    for (int x = 0; x < width; x += 2) clip.addWithoutMerging({x, 0, 1, 60});
    ASSERT_EQ(clip.getNumRectangles(), 700);
    std::string text(60, 'M');
    {
        juce::Graphics g(img);
        g.setColour(juce::Colours::black);
        g.reduceClipRegion(clip);
        EXPECT_TRUE(drawLineOfText(g, f, text.c_str(), 0, 50));
    }
    int odd = 0, even_late = 0, even_early = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < width; x++) {
            if (img.getPixelAt(x, y).getAlpha() == 0) continue;
            if (x % 2) odd++;
            else if (x >= 1200) even_late++;
            else even_early++;
        }
    EXPECT_EQ(odd, 0);            // nothing outside the clip
    EXPECT_GT(even_early, 100);
    EXPECT_GT(even_late, 100);    // the rectangles past the first hundreds too
}

TEST(NativeTextLayouts, TheModeAtCreationHoldsForTheLayout) {
    t_jfont *jf = jfont_create(kFont, 0, 0, 16);
    juce::Font f = jf->font;
    // A layout made while native rendering is off stays in toolkit mode.
    const char *text = "hello world";
    const double wrap = (width_of(f, "hello") + width_of(f, "hello w")) / 2;
    t_jtextlayout *toolkit = jtextlayout_create();
    NativeOn on;
    t_jtextlayout *native = jtextlayout_create();
    for (t_jtextlayout *l : {toolkit, native})
        jtextlayout_set(l, text, jf, 0, 0, wrap, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
    EXPECT_FALSE(toolkit->arrangement.isNative());
    EXPECT_TRUE(native->arrangement.isNative());
    double w = 0, h = 0;
    t_atom_long n = 0;
    jtextlayout_measure(native, 0, -1, 0, &w, &h, &n);
    EXPECT_EQ(n, 2);
    EXPECT_NEAR(h, f.getHeight() + f.getAscent() + f.getDescent(), 1.0);
    EXPECT_EQ(jtextlayout_getnumchars(native), 11);
    t_uint32 c = 0;
    EXPECT_EQ(jtextlayout_getchar(native, 5, &c), 0);
    EXPECT_EQ(c, (t_uint32)' '); // the space stays at the end of the first line
    t_rect r0{}, r6{};
    jtextlayout_getcharbox(native, 0, &r0);
    jtextlayout_getcharbox(native, 6, &r6);
    EXPECT_EQ(r6.x, r0.x);
    EXPECT_NEAR(r6.y - r0.y, f.getHeight(), 1.0);
    EXPECT_EQ(jtextlayout_getcharbox(native, 11, &r0), -1);

    // Single lines curtailed with an ellipsis: one character fewer.
    const double cut = width_of(f, "hello w") + 0.1;
    jtextlayout_set(native, text, jf, 0, 0, cut, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT,
                    JGRAPHICS_TEXTLAYOUT_NOWRAP | JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
    EXPECT_EQ(jtextlayout_getnumchars(native), 9); // "hello " + "..."
    jtextlayout_getchar(native, 8, &c);
    EXPECT_EQ(c, (t_uint32)'.');

    // A native layout draws its text in its colour.
    Canvas canvas(120, 40);
    jtextlayout_set(native, "Hi", jf, 10, 5, 100, 30, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
    t_jrgba red{1, 0, 0, 1};
    jtextlayout_settextcolor(native, &red);
    jtextlayout_draw(native, canvas.g);
    int red_ink = 0, elsewhere = 0;
    for (long y = 0; y < 40; y++)
        for (long x = 0; x < 120; x++) {
            RGBA8 p = px(canvas.s, x, y);
            if (p.a < 128) continue;
            if (x >= 10 && x < 40 && y >= 5) red_ink += (p.r > 200 && p.g < 60) ? 1 : 0;
            else elsewhere++;
        }
    EXPECT_GT(red_ink, 10);
    EXPECT_EQ(elsewhere, 0);

    jtextlayout_destroy(toolkit);
    jtextlayout_destroy(native);
    jfont_destroy(jf);
}
