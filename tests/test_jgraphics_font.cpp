// Fonts and text layouts, measured in the DejaVu fonts that the project's
// dependencies install (fonts-dejavu-core), so the numbers hold on every
// machine set up by tools/deps.sh.
#include "graphics_test_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cmath>

using namespace gfx_test;

namespace {

// These tests create fonts and layouts through two small owning wrappers, measure or draw text,
// and compare the answers with fixed numbers, with JUCE's own measurements or with pixels on a
// canvas. A layout is filled by jtextlayout_set and only then measured, queried by character index
// or drawn. The font scale, the default and fallback names and the text rendering preference
// outlive a single test, so a test that changes one sets it back before it ends; otherwise later
// measurements would shift.
const char *kFont = "DejaVu Sans";

// Owns the one reference that jfont_create returns. A test that takes another with jfont_reference
// must give it back itself, or the font outlives the wrapper.
struct Font {
    t_jfont *f;
    Font(const char *name, double size, long slant = 0, long weight = 0) : f(jfont_create(name, slant, weight, size)) {}
    ~Font() { jfont_destroy(f); }
};

// Owns a layout and keeps its last measurement. The results start at -1, which no real measurement
// gives, so outputs that were left unwritten can't pass for zeros.
struct Layout {
    t_jtextlayout *l = jtextlayout_create();
    ~Layout() { jtextlayout_destroy(l); }
    double w = -1, h = -1;
    t_atom_long lines = -1;
    void measure() { jtextlayout_measure(l, 0, -1, 0, &w, &h, &lines); }
};

} // namespace

TEST(JgraphicsFont, CreationSizeScaleAndStyle) {
    // Slant comes before weight, so 0, 1 means upright and bold.
    Font f(kFont, 12, 0, 1);
    EXPECT_EQ(f.f->refcount, 1);
    EXPECT_EQ(f.f->font.getHeight(), 12.0f);
    EXPECT_TRUE(f.f->font.isBold());
    EXPECT_FALSE(f.f->font.isItalic());
    EXPECT_EQ(f.f->font.getTypefaceName(), juce::String(kFont));

    // The scale multiplies sizes when they are set, not heights already stored: 12 becomes 24, 5
    // becomes 10 and, on the context below, 3 becomes 6, while f keeps the 12 it was created with.
    jgraphics_setfontscale(2);
    EXPECT_EQ(jgraphics_getfontscale(), 2);
    Font big(kFont, 12);
    EXPECT_EQ(big.f->font.getHeight(), 24.0f);
    jfont_set_font_size(big.f, 5);
    EXPECT_EQ(big.f->font.getHeight(), 10.0f);
    Canvas c(4, 4);
    jgraphics_select_jfont(c.g, f.f);
    // Slant 1 and weight 0 select an italic face. Only the face changes: the height is the 12
    // taken from f and isn't multiplied by the scale of 2.
    jgraphics_select_font_face(c.g, kFont, 1, 0); // keeps the height, whatever the scale
    EXPECT_EQ(c.g->state->font.font.getHeight(), 12.0f);
    EXPECT_TRUE(c.g->state->font.font.isItalic());
    jgraphics_set_font_size(c.g, 3);
    EXPECT_EQ(c.g->state->font.font.getHeight(), 6.0f);
    // Must be put back, because fonts made by later tests would otherwise come out twice as high.
    jgraphics_setfontscale(1);

    jfont_set_underline(f.f, 1);
    EXPECT_TRUE(f.f->font.isUnderlined());
    // A null font is accepted by both setters, and the ratio query answers 1 for it.
    jfont_set_underline(nullptr, 1);
    jfont_set_font_size(nullptr, 3);
    EXPECT_EQ(jfont_get_heighttocharheightratio(nullptr), 1);
    EXPECT_GT(jfont_get_heighttocharheightratio(f.f), 1);
    EXPECT_EQ(jfont_reference(f.f), f.f);
    // jfont_destroy returns the references left: 2 - 1 = 1. The wrapper's destructor drops the
    // last one.
    EXPECT_EQ(jfont_destroy(f.f), 1);
}

TEST(JgraphicsFont, MeasuresArePinnedToTheInstalledFont) {
    Font f(kFont, 12);
    double w = -1, h = -1;
    jfont_text_measure(f.f, "Hello, world", &w, &h);
    // The measured height is the font's height, whatever glyphs the text has.
    EXPECT_EQ(h, 12);
    EXPECT_NEAR(w, 61.067, 0.01);
    jfont_text_measure(f.f, nullptr, &w, &h); // null text: only the height
    // The width is still the one from the previous call, because measuring null text doesn't write
    // it.
    EXPECT_NEAR(w, 61.067, 0.01);
    t_jgraphics_font_extents e{};
    jfont_extents(f.f, &e);
    EXPECT_NEAR(e.ascent, 9.569, 0.01);
    EXPECT_NEAR(e.ascent + e.descent, e.height, 1e-4);
    EXPECT_EQ(e.rez_x_advance, 0);

    Canvas c(4, 4);
    jgraphics_select_jfont(c.g, f.f);
    double cw = 0;
    // Either output may be null when the caller doesn't need it. The context's answer must match
    // the font's exactly, not just closely.
    jgraphics_text_measure(c.g, "Hello, world", &cw, nullptr);
    EXPECT_EQ(cw, w);
    t_jgraphics_font_extents ce{};
    jgraphics_font_extents(c.g, &ce);
    EXPECT_EQ(ce.ascent, e.ascent);
}

TEST(JgraphicsFont, UnknownFamiliesFallBackToAnInstalledFont) {
    Font unknown("No Such Family 12345", 12);
    double w = 0;
    jfont_text_measure(unknown.f, "Hello", &w, nullptr);
    // Which font stands in depends on the machine's fallback, so only a lower bound is checked:
    // the text must have a visible width.
    EXPECT_GT(w, 10);
    Font empty("", 12);
    jfont_text_measure(empty.f, "Hello", &w, nullptr);
    EXPECT_GT(w, 10);
    t_jfont *legacy = jfont_create_from_zamfont(3, 10); // no font table: "Courier"
    EXPECT_EQ(legacy->font.getHeight(), 10.0f);
    jfont_text_measure(legacy, "Hello", &w, nullptr);
    EXPECT_GT(w, 10);
    // This font was created without the wrapper, so its reference is dropped by hand.
    jfont_destroy(legacy);
}

TEST(JgraphicsFont, WrappedMeasureCountsLines) {
    Font f(kFont, 12);
    double w = 0, h = 0;
    t_atom_long lines = 0;
    // A width of 200 has room for these words on one line, so the three lines come from the line
    // breaks alone.
    jfont_text_measure_wrapped(f.f, "one\ntwo\nthree", 200, 0, &w, &h, &lines);
    EXPECT_EQ(lines, 3);
    // The expected height is 3 * 12 + 2 = 38, with 3 units allowed either way.
    EXPECT_NEAR(h, 3 * 12 + 2.0, 3.0); // three lines and the last one's descent
    jfont_text_measure_wrapped(f.f, "", 200, 0, &w, &h, &lines);
    // Empty text has no lines at all, not one empty line.
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(w, 0);
    jfont_text_measure_wrapped(f.f, "a few words that wrap in a narrow box", 60, 0, &w, &h, &lines);
    // The exact number of lines depends on glyph widths, so only a minimum is asked for, and the
    // widest line may pass the limit by no more than half a unit.
    EXPECT_GE(lines, 3);
    EXPECT_LE(w, 60.5);
}

// Measurements are kept by font, text and wrap width: asked again, or
// with another size, face, family, text or width, each answer is what a
// fresh layout of that text gives.
TEST(JgraphicsFont, KeptMeasurementsAnswerForTheirOwnFontTextAndWidth) {
    struct Case {
        const char *family;
        double size;
        long slant, weight;
        const char *text;
        double wrap;
    };
    // The entries differ from one another in as little as one property: size, weight, slant,
    // family, the last character of the text, or a wrap width of 40 against 41. If the lookup left
    // out one of these, two entries would share an answer. A width of 1e9 in effect means no
    // wrapping.
    const std::vector<Case> cases = {
        {kFont, 12, 0, 0, "+ 1", 1e9},         {kFont, 24, 0, 0, "+ 1", 1e9},
        {kFont, 12, 0, 1, "+ 1", 1e9},         {kFont, 12, 1, 0, "+ 1", 1e9},
        {"DejaVu Serif", 12, 0, 0, "+ 1", 1e9}, {kFont, 12, 0, 0, "+ 2", 1e9},
        {kFont, 12, 0, 0, "one two three four", 1e9}, {kFont, 12, 0, 0, "one two three four", 40},
        {kFont, 12, 0, 0, "one two three four", 41},  {kFont, 12, 0, 0, "", 1e9},
    };
    // Builds a new layout for the same font, text and width, which gives the reference answer
    // without going through the measure functions under test.
    auto fresh = [](t_jfont *f, const char *text, double wrap, double *w, double *h, t_atom_long *n) {
        Layout l;
        jtextlayout_set(l.l, text, f, 0, 0, wrap, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
        l.measure();
        *w = l.w;
        *h = l.h;
        *n = l.lines;
    };
    // The first round can fill the store and the second asks the same questions again, so a first
    // and a repeated answer are both compared with a fresh layout.
    for (int round = 0; round < 2; round++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.family << " " << c.size << " " << c.slant << c.weight << " \""
                                            << c.text << "\" wrap " << c.wrap << " round " << round);
            Font f(c.family, c.size, c.slant, c.weight);
            // The two sets of outputs start from different values, -1 and -2, so that two calls
            // that wrote nothing couldn't compare as equal.
            double w = -1, h = -1, fw = -2, fh = -2;
            t_atom_long n = -1, fn = -2;
            jfont_text_measure_wrapped(f.f, c.text, c.wrap, 0, &w, &h, &n);
            fresh(f.f, c.text, c.wrap, &fw, &fh, &fn);
            EXPECT_EQ(w, fw);
            EXPECT_EQ(h, fh);
            EXPECT_EQ(n, fn);
            double one = -1;
            jfont_text_measure(f.f, c.text, &one, nullptr);
            // Without wrapping, the width must be exactly JUCE's own string width for the same
            // font.
            EXPECT_EQ(one, f.f->font.getStringWidthFloat(juce::String::fromUTF8(c.text)));
        }
    }
    // Fonts are kept too, but not past a change of the names they resolve
    // through.
    {
        // Created before the fallback name changes, and it keeps the face it resolved to then. The
        // same family asked for after the change resolves to the serif face, so the two widths
        // must differ.
        Font before("No Such Family 777", 12);
        jfont_set_juce_fallback_fontname("DejaVu Serif");
        Font serif("No Such Family 777", 12);
        EXPECT_EQ(serif.f->font.getTypefaceName(), juce::String("DejaVu Serif"));
        double ws = 0, wb = 0;
        jfont_text_measure(serif.f, "Hamburgefonstiv", &ws, nullptr);
        jfont_text_measure(before.f, "Hamburgefonstiv", &wb, nullptr);
        EXPECT_NE(ws, wb);
        jfont_set_juce_fallback_fontname("");
        // With the fallback set back, the family must resolve as it first did, not to the serif
        // font created in between.
        Font after("No Such Family 777", 12);
        EXPECT_EQ(after.f->font.getTypefaceName(), before.f->font.getTypefaceName());
    }
    // A different width that wraps differently is a different answer.
    Font f(kFont, 12);
    t_atom_long narrow = 0, wide = 0;
    // Width and height may be null when only the number of lines is wanted.
    jfont_text_measure_wrapped(f.f, "one two three four", 30, 0, nullptr, nullptr, &narrow);
    jfont_text_measure_wrapped(f.f, "one two three four", 1e9, 0, nullptr, nullptr, &wide);
    EXPECT_GT(narrow, wide);
}

TEST(JgraphicsLayout, JustificationPlacesTheBlock) {
    Font f(kFont, 12);
    Layout top;
    jtextlayout_set(top.l, "Mid", f.f, 10, 20, 100, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
    t_rect box{};
    // Success is 0. With the ascent of about 9.569 measured for this font, the baseline 20 + 9.569
    // = 29.569 rounds to 30, so the character's box starts near 20.431 and not at 20. Code that
    // expects the text to start exactly at the layout's y would be off by that fraction.
    ASSERT_EQ(jtextlayout_getcharbox(top.l, 0, &box), 0);
    // First baseline at y + ascent, rounded.
    EXPECT_EQ(box.y + f.f->font.getAscent(), (double)jgraphics_round(20 + f.f->font.getAscent()));
    EXPECT_EQ(box.x, 10);

    Layout centred;
    // This justification centres the block in both directions, so the vertical middle is checked
    // as well as the horizontal one.
    jtextlayout_set(centred.l, "Mid", f.f, 10, 20, 100, 100, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, 0);
    centred.measure();
    t_rect first{}, last{};
    jtextlayout_getcharbox(centred.l, 0, &first);
    // The left edge of the first character and the right edge of the last one mark the extent of
    // the line, so their mean is its centre.
    jtextlayout_getcharbox(centred.l, jtextlayout_getnumchars(centred.l) - 1, &last);
    EXPECT_NEAR(first.y + centred.h / 2, 70, 1.0);              // the middle of 20 .. 120
    EXPECT_NEAR((first.x + last.x + last.width) / 2, 60, 1.0); // the middle of 10 .. 110

    Layout right;
    jtextlayout_set(right.l, "Mid", f.f, 0, 0, 100, 30, JGRAPHICS_TEXT_JUSTIFICATION_RIGHT, 0);
    // Index 2 is the last of the three letters; its right edge should meet the box's right edge at
    // 0 + 100.
    jtextlayout_getcharbox(right.l, 2, &last);
    EXPECT_NEAR(last.x + last.width, 100, 1.0);
}

TEST(JgraphicsLayout, SingleLineTruncatesWithOrWithoutEllipsis) {
    Font f(kFont, 12);
    const char *text = "a rather long line of text for a small box";
    Layout ell;
    // Both flags are needed: one keeps the text on a single line, the other marks the cut with an
    // ellipsis.
    jtextlayout_set(ell.l, text, f.f, 0, 0, 80, 20, 1, JGRAPHICS_TEXTLAYOUT_NOWRAP | JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
    ell.measure();
    EXPECT_EQ(ell.lines, 1);
    EXPECT_LE(ell.w, 80.5);
    t_uint32 ch = 0;
    // The indices count the characters as laid out, after truncation, so the last one belongs to
    // the ellipsis and not to the source text.
    ASSERT_EQ(jtextlayout_getchar(ell.l, jtextlayout_getnumchars(ell.l) - 1, &ch), 0);
    // The ellipsis may be made of full stops or be the single Unicode character U+2026.
    EXPECT_TRUE(ch == '.' || ch == 0x2026) << ch;

    Layout cut;
    jtextlayout_set(cut.l, text, f.f, 0, 0, 80, 20, 1, JGRAPHICS_TEXTLAYOUT_NOWRAP);
    cut.measure();
    EXPECT_EQ(cut.lines, 1);
    jtextlayout_getchar(cut.l, jtextlayout_getnumchars(cut.l) - 1, &ch);
    // The source text has no full stop, so one at the end could only have been added by the
    // truncation.
    EXPECT_NE(ch, (t_uint32)'.');

    Layout wraps; // the ellipsis flag alone: an ordinary wrapped layout
    jtextlayout_set(wraps.l, text, f.f, 0, 0, 80, 200, 1, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
    wraps.measure();
    EXPECT_GT(wraps.lines, 1);
    // Nothing is cut when the text wraps: the count includes the spaces and equals the full length
    // of this plain ASCII text.
    EXPECT_EQ(jtextlayout_getnumchars(wraps.l), (t_atom_long)strlen(text));
}

TEST(JgraphicsLayout, EmptyBoxesAndBadIndices) {
    Font f(kFont, 12);
    Layout l;
    // A box with a zero or negative side holds no text. The same layout is set again in the loop,
    // and its measurements must come back as zeros.
    for (auto wh : {std::pair<double, double>{0, 50}, {50, 0}, {-5, 50}}) {
        jtextlayout_set(l.l, "text", f.f, 0, 0, wh.first, wh.second, 1, 0);
        l.measure();
        EXPECT_EQ(l.w, 0);
        EXPECT_EQ(l.h, 0);
        EXPECT_EQ(l.lines, 0);
    }
    jtextlayout_set(l.l, "ab", f.f, 0, 0, 50, 50, 1, 0);
    t_rect r;
    t_uint32 ch;
    // The text has two characters, so 0 and 1 are valid and 2 is the first index past the end. Bad
    // indices and null pointers are reported as -1.
    EXPECT_EQ(jtextlayout_getcharbox(l.l, 2, &r), -1);
    EXPECT_EQ(jtextlayout_getcharbox(l.l, -1, &r), -1);
    EXPECT_EQ(jtextlayout_getcharbox(nullptr, 0, &r), -1);
    EXPECT_EQ(jtextlayout_getcharbox(l.l, 0, nullptr), -1);
    EXPECT_EQ(jtextlayout_getchar(l.l, 1, &ch), 0);
    EXPECT_EQ(ch, (t_uint32)'b');
    EXPECT_EQ(jtextlayout_getchar(l.l, 5, &ch), -1);
    jtextlayout_set(l.l, nullptr, f.f, 0, 0, 50, 50, 1, 0);
    jtextlayout_set(l.l, "x", nullptr, 0, 0, 50, 50, 1, 0);
    // Neither the earlier "ab" nor the new "x" is left: a layout set without a font holds no
    // characters.
    EXPECT_EQ(jtextlayout_getnumchars(l.l), 0);
    jtextlayout_measure(nullptr, 0, -1, 0, nullptr, nullptr, nullptr);
    jtextlayout_destroy(nullptr);
}

TEST(JgraphicsLayout, DrawsInItsColourThroughTheTransform) {
    Font f(kFont, 20);
    Canvas c(120, 60);
    Layout l;
    t_jrgba red{1, 0, 0, 1};
    // The layout has a colour of its own, which must win over the green source set on the context
    // below.
    jtextlayout_settextcolor(l.l, &red);
    jtextlayout_set(l.l, "Zam", f.f, 0, 0, 100, 30, 1, 0);
    // Moves the layout's origin (0, 0) to pixel (10, 20); the loop checks that no solid pixel lies
    // left of or above that point.
    jgraphics_translate(c.g, 10, 20);
    jgraphics_set_source_rgb(c.g, 0, 1, 0);
    jtextlayout_draw(l.l, c.g);
    c.keep("layout_red");
    int red_px = 0, other = 0;
    for (long y = 0; y < 60; y++)
        for (long x = 0; x < 120; x++) {
            RGBA8 p = px(c.s, x, y);
            // Skips empty and half-covered edge pixels, so that only nearly opaque ones are sorted
            // by colour.
            if (p.a < 200) continue;
            (p.r > 200 && p.g < 60 ? red_px : other)++;
            EXPECT_GE(x, 10);
            EXPECT_GE(y, 20);
        }
    EXPECT_GT(red_px, 40);
    EXPECT_EQ(other, 0);
    // The context's own source is back after drawing.
    EXPECT_EQ(c.g->state->color, juce::Colour(0xff00ff00));
}

TEST(JgraphicsLayout, ShowTextDrawsAtTheCurrentPoint) {
    Canvas c(100, 40);
    jgraphics_select_font_face(c.g, kFont, 0, 1);
    jgraphics_set_font_size(c.g, 16);
    // The current point is the left end of the baseline, not the top left corner of the text.
    // Neither letter of "Hi" goes below the baseline, so the rows from 30 down must stay empty.
    jgraphics_move_to(c.g, 30, 30);
    jgraphics_show_text(c.g, "Hi");
    c.keep("show_text");
    int above = 0, below = 0, left = 0;
    for (long y = 0; y < 40; y++)
        for (long x = 0; x < 100; x++)
            if (inked(c.s, x, y)) {
                (y < 30 ? above : below)++;
                if (x < 30) left++;
            }
    EXPECT_GT(above, 30); // the glyphs stand on the baseline
    EXPECT_EQ(below, 0);
    EXPECT_EQ(left, 0);
    // Null text is accepted and nothing needs to be checked afterwards.
    jgraphics_show_text(c.g, nullptr);
}

TEST(JgraphicsFontList, PruningStyleNames) {
    std::vector<juce::String> names = {"Helvetica",  "Helvetica Bold", "Bar plain",  "Bar Italic",
                                       "Foo",        "Foo Oblque",     "Foo Oblique", "Lone Bold",
                                       "Baz Bold Oblique", "Baz"};
    // A styled name goes when its plain family is in the list, before or after it: "Baz Bold
    // Oblique" goes although "Baz" follows. "Bar plain" counts as the family for "Bar Italic", and
    // "Lone Bold" stays because it has no plain partner. The remaining names keep their order.
    jfont_prune_style_names(names);
    EXPECT_EQ(names, (std::vector<juce::String>{"Helvetica", "Bar plain", "Foo", "Foo Oblique", "Lone Bold", "Baz"}));

    t_atom_long n = 0;
    t_symbol **list = nullptr;
    EXPECT_EQ(jfont_getfontlist(&n, &list), 0);
    ASSERT_GT(n, 0);
    bool found = false;
    // Symbols are interned, so the same name gives the same pointer and comparing pointers is
    // enough.
    for (t_atom_long i = 0; i < n; i++) found |= list[i] == gensym(kFont);
    EXPECT_TRUE(found);
    // The array belongs to the caller and is freed here; the symbols in it are shared and must not
    // be freed.
    sysmem_freeptr(list);
}

TEST(JgraphicsFontNames, DefaultFallbackAndPlatformNames) {
    char buf[128];
    jfont_copy_juce_default_fontname(buf, sizeof buf);
    EXPECT_GT(strlen(buf), 0u);
    jfont_set_juce_default_fontname("DejaVu Serif");
    jfont_copy_juce_default_fontname(buf, sizeof buf);
    EXPECT_STREQ(buf, "DejaVu Serif");
    Canvas c(4, 4); // new contexts start in the default font
    EXPECT_EQ(c.g->state->font.font.getTypefaceName(), juce::String("DejaVu Serif"));
    // A null buffer with size 0 is accepted.
    jfont_copy_juce_platform_fontname(nullptr, 0);
    jfont_set_juce_default_fontname("");
    // The size includes the terminator, so 6 bytes hold 5 characters.
    jfont_copy_juce_platform_fontname(buf, 6);
    EXPECT_STREQ(buf, "DejaV"); // truncated and terminated

    jfont_set_juce_fallback_fontname("DejaVu Sans Mono");
    jfont_copy_juce_fallback_fontname(buf, sizeof buf);
    EXPECT_STREQ(buf, "DejaVu Sans Mono");
    Font unknown("No Such Family 12345", 12);
    EXPECT_EQ(unknown.f->font.getTypefaceName(), juce::String("DejaVu Sans Mono"));
    jfont_set_juce_fallback_fontname("");

    // With native text rendering on, the preference's value; off, only
    // "Arial".
    t_atom_long native = preferences_getlong("nativetextrendering");
    preferences_setlong("nativetextrendering", 0);
    EXPECT_EQ(jgraphics_fontname_hasglyph("Arial"), 1);
    // The comparison with "Arial" is case-sensitive.
    EXPECT_EQ(jgraphics_fontname_hasglyph("arial"), 0);
    preferences_setlong("nativetextrendering", 1);
    EXPECT_EQ(jgraphics_fontname_hasglyph("arial"), 1);
    preferences_setlong("nativetextrendering", native);
    EXPECT_EQ(jgraphics_system_canantialiastexttotransparentbg(), 1);
}

TEST(JgraphicsFont, BoxFontFaces) {
    // Starting from 9 shows that the zeros are really written, even though there is no box to read
    // them from.
    t_atom_long w = 9, s = 9;
    EXPECT_EQ(jbox_fontface_to_weight_slant(nullptr, &w, &s), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(s, 0);
    // Without a box no font is created, so there is nothing to destroy.
    EXPECT_EQ(jbox_createfont(nullptr), nullptr);
}
