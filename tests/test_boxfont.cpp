// Box fonts and fitting a box to its text: the font setters (names, faces
// by number or name, sizes held between 4 and 512 on set and on load, the
// size conversion of older patchers), keeping the line count across a font
// change, re-lining, fixing the width to the text and to the inlets and
// outlets, measuring, scaling the font with the box, the old font
// numbering, and boxes without text taking their prototype's size.
#include "zam_test_support.h"
#include "atom_builders.h"
#include "box_test_support.h"

#include "zam/zam.h"

#include "jpatcherlib/box/textfield_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

std::vector<std::string> g_log;

// ---- A text box that is its own object (only jbox_new reads its
// dictionary). ----

using TBox = boxtest::SelfBox<JBOX_FLAG_TEXTFIELD, 0, 0, false>;

t_class *tbox_class() {
    if (!TBox::cls()) class_register(S("box"), TBox::setup("boxfont_testbox", JBOX_FLAG_TEXTFIELD | JBOX_FLAG_FIXWIDTH));
    return TBox::cls();
}

class BoxFont : public ::testing::Test {
protected:
    void SetUp() override {
        tbox_class();
        g_log.clear();
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(p, nullptr);
        view = boxtest::newview(&g_log, boxtest::kBoxNames);
        jpatcher_linkview(p, &view->ob);
        oldpref = preferences_getlong("fixwidthonfontchange");
        oldratio = preferences_getfloat("fixwidthratio");
    }
    void TearDown() override {
        preferences_setlong("fixwidthonfontchange", oldpref);
        preferences_setfloat("fixwidthratio", oldratio);
        jpatcher_unlinkview(p, &view->ob);
        object_free(p);
        object_free(view);
    }

    // A text box with that text and patching rectangle.
    t_jbox *make(const char *text, t_rect r = {10, 10, 200, 22}, const char *more = "") {
        // "linecount" 0: the box keeps the rectangle given (an absent count
        // would re-line it to one line).
        t_object *d = dictionary_sprintf(
            "@patching_rect %g %g %g %g @fontname \"DejaVu Sans\" @fontsize 12 @linecount 0 %s", r.x,
                                         r.y, r.width, r.height, more);
        dictionary_appendstring(d, S("text"), text);
        dictionary_appendsym(d, S("zamclass"), S("boxfont_testbox"));
        t_object *outer = dictionary_new();
        dictionary_appenddictionary(outer, S("box"), d);
        t_object *box = newobject_fromdictionary(p, outer);
        object_free(outer);
        g_log.clear();
        return reinterpret_cast<t_jbox *>(box);
    }
    t_rect rect(t_jbox *b) {
        t_rect r;
        jbox_get_patching_rect(&b->b_ob, &r);
        return r;
    }
    t_atom_long lines(t_jbox *b) {
        t_atom_long n = 0;
        double ratio = 0;
        jbox_measuretext(b, S("patching_rect"), &n, &ratio);
        return n;
    }
    t_object *p = nullptr;
    boxtest::View *view = nullptr;
    t_atom_long oldpref = 1;
    double oldratio = 1;
};

t_zam_err set(t_jbox *b, const char *attr, t_atom a) { return object_attr_setvalueof(&b->b_ob, S(attr), 1, &a); }
using testatoms::F;
using testatoms::L;
t_atom Y(const char *s) { return testatoms::S(s); }

const char *kLong = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma "
                    "tau upsilon phi chi psi omega alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";

// ---- The font setters. ----

TEST_F(BoxFont, FacesAreTakenByNumberOrName) {
    t_jbox *b = make("face");
    const struct {
        t_atom value;
        long face;
    } cases[] = {{Y("bold_italic"), 3}, {Y("bold"), 1}, {Y("italic"), 2}, {L(2), 2},
                 {F(2.5), 2},           {Y("heavy"), 0}, {L(1), 1}};
    for (const auto &c : cases) {
        set(b, "fontface", c.value);
        EXPECT_EQ(b->b_fontface, c.face);
    }
}

TEST_F(BoxFont, ANewNameKeepsSizeAndFaceAndTellsTheViews) {
    t_jbox *b = make("name");
    set(b, "fontface", L(1));
    set(b, "fontsize", F(15));
    g_log.clear();
    set(b, "fontname", Y("DejaVu Serif"));
    EXPECT_EQ(b->b_fontname, S("DejaVu Serif"));
    EXPECT_EQ(b->b_fontsize, 15);
    EXPECT_EQ(b->b_fontface, 1);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "fontchanged"), g_log.end());
}

TEST_F(BoxFont, SizesAreHeldBetween4And512OnSetAndOnLoad) {
    t_jbox *b = make("size");
    const struct {
        double given, kept;
    } cases[] = {{1e7, 512}, {0.5, 4}, {-3, 4}, {13.5, 13.5}, {512, 512}};
    for (const auto &c : cases) {
        set(b, "fontsize", F(c.given));
        EXPECT_EQ(b->b_fontsize, c.kept) << c.given;
    }
    t_jbox *loaded = make("loaded", {0, 0, 100, 22}, "@fontsize 10000000");
    EXPECT_EQ(loaded->b_fontsize, 512);
}

TEST_F(BoxFont, SizesOfOlderPatchersAreConverted) {
    t_jbox *b = make("old size");
    zam_jpatcher::P(p)->fileversion = 0;
    t_jfont *f = jfont_create("DejaVu Sans", 0, 0, 9);
    const double h = jfont_get_heighttocharheightratio(f);
    jfont_destroy(f);
    ASSERT_GT(h, 0);
    set(b, "fontsize", F(9));
    EXPECT_NEAR(b->b_fontsize, 9 * 1.333333333333 / h, 1e-6);
    zam_jpatcher::P(p)->fileversion = 1;
    set(b, "fontsize", F(9));
    EXPECT_EQ(b->b_fontsize, 9);
}

TEST_F(BoxFont, AFontChangeKeepsTheLineCountWhenAsked) {
    preferences_setlong("fixwidthonfontchange", 1);
    t_jbox *b = make("one two three four five six seven", {0, 0, 120, 40});
    jbox_reline(b, S("patching_rect"), 2);
    ASSERT_EQ(lines(b), 2);
    set(b, "fontsize", F(20));
    EXPECT_EQ(lines(b), 2);
    EXPECT_GT(rect(b).width, 120);
    // Without the preference the box keeps its width.
    preferences_setlong("fixwidthonfontchange", 0);
    const double w = rect(b).width;
    set(b, "fontsize", F(30));
    EXPECT_EQ(rect(b).width, w);
}

TEST_F(BoxFont, TheOldFontNumberingSetsNameAndSize) {
    t_jbox *b = make("numbered");
    t_symbol *name = fontinfo_getname(0);
    object_method(&b->b_ob, S("bfont"), (t_atom_long)14, (t_atom_long)0);
    if (name && name->s_name[0]) {
        EXPECT_EQ(b->b_fontname, name);
    }
    EXPECT_EQ(b->b_fontsize, 14);
    object_method(&b->b_ob, S("bfont"), (t_atom_long)0, (t_atom_long)0);
    EXPECT_EQ(b->b_fontsize, 14);
}

// ---- Fitting the box to its text. ----

TEST_F(BoxFont, RelineNarrowsOneUnitAtATimeToTheWantedLines) {
    t_jbox *b = make("one two three four", {0, 0, 400, 22});
    ASSERT_EQ(lines(b), 1);
    jbox_reline(b, S("patching_rect"), 3);
    EXPECT_EQ(lines(b), 3);
    const double w = rect(b).width;
    // One unit wider and the text no longer takes three lines.
    jbox_setrect(b, S("patching_rect"), 0, 0, w + 1, rect(b).height);
    EXPECT_LT(lines(b), 3);
    EXPECT_GE(w, reinterpret_cast<t_textfield *>(b->b_textfield)->charwidth + 8);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "textchanged"), g_log.end());
}

TEST_F(BoxFont, RelineWidensToTheNarrowestWidthOfTheWantedLines) {
    t_jbox *b = make("one two three four five six", {0, 0, 60, 22});
    ASSERT_GT(lines(b), 2);
    jbox_reline(b, S("patching_rect"), 2);
    EXPECT_EQ(lines(b), 2);
    const double w = rect(b).width;
    jbox_setrect(b, S("patching_rect"), 0, 0, w - 1, rect(b).height);
    EXPECT_GT(lines(b), 2);
}

TEST_F(BoxFont, RelineWithNoCountWidensAFifthToMakeOneLine) {
    t_jbox *probe = make("some words here");
    const t_atom_long n1 = lines(probe);
    ASSERT_EQ(n1, 1);
    // The one-line width, then a box a little narrower: two lines.
    double w = 400, h = 22;
    zam_textfield::getlayoutinfo(reinterpret_cast<t_textfield *>(probe->b_textfield), 0, &w, &h, nullptr, nullptr,
                                 nullptr);
    t_jbox *b = make("some words here", {0, 0, std::ceil(w * 0.9), 22});
    ASSERT_EQ(lines(b), 2);
    jbox_reline(b, S("patching_rect"), 0);
    EXPECT_EQ(lines(b), 1);
    EXPECT_LE(rect(b).width, std::ceil(w * 0.9) * 1.2 + 1);
    // Far too narrow for a fifth more to help: unchanged.
    t_jbox *c = make("some words here", {0, 0, std::ceil(w * 0.6), 22});
    const t_atom_long before = lines(c);
    const double cw = rect(c).width;
    jbox_reline(c, S("patching_rect"), 0);
    if (before == 2) {
        EXPECT_EQ(rect(c).width, cw);
    }
}

TEST_F(BoxFont, FixWidthWrapsLongTextAt600Units) {
    preferences_setfloat("fixwidthratio", 1.0);
    t_jbox *b = make(kLong, {0, 0, 50, 22});
    jbox_bfixwidth(b, nullptr, 0, nullptr);
    EXPECT_LE(rect(b).width, 602);
    EXPECT_GT(rect(b).width, 400);
    EXPECT_GT(lines(b), 1);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "textchanged"), g_log.end());
    // The ratio preference scales the result.
    preferences_setfloat("fixwidthratio", 0.5);
    t_jbox *c = make(kLong, {0, 0, 50, 22});
    jbox_bfixwidth(c, nullptr, 0, nullptr);
    EXPECT_LE(rect(c).width, 301);
}

TEST_F(BoxFont, FixWidthMakesRoomForTheOutlets) {
    preferences_setfloat("fixwidthratio", 1.0);
    t_jbox *b = make("x", {0, 0, 20, 22});
    for (int i = 0; i < 5; i++) outlet_new(b, nullptr);
    jbox_io(b);
    EXPECT_EQ(jbox_iowidth(b, nullptr), 10 + 45 + 18);
    jbox_bfixwidth(b, nullptr, 0, nullptr);
    EXPECT_GE(rect(b).width, 73);
}

TEST_F(BoxFont, FixWidthOfAnEmptyTextDoesNothing) {
    t_jbox *b = make("", {0, 0, 77, 22});
    jbox_bfixwidth(b, nullptr, 0, nullptr);
    EXPECT_EQ(rect(b).width, 77);
}

TEST_F(BoxFont, MeasuresLinesAndTheWidthRatio) {
    t_jbox *b = make("ratio", {0, 0, 200, 22});
    t_atom_long n = 0;
    double ratio = 0;
    jbox_measuretext(b, S("patching_rect"), &n, &ratio);
    EXPECT_EQ(n, 1);
    EXPECT_GT(ratio, 0);
    EXPECT_LT(ratio, 0.5);
}

TEST_F(BoxFont, AValidatedRectangleIsOneTheFittingKeeps) {
    // Whatever rectangle a text box holds, validating it leaves one that
    // fitting again does not change: limits and the text's height at the
    // width kept, in both rectangles.
    struct Case {
        const char *what, *text;
        t_rect r;
    };
    const std::vector<Case> cases = {
        {"fits", "x", {10, 10, 100, 22}},
        {"too low", "x", {10, 10, 100, 2}},
        {"too high", "x", {10, 10, 100, 300}},
        {"narrower than a character", "x", {10, 10, 1, 22}},
        {"wraps to lines", kLong, {10, 10, 80, 22}},
        {"not numbers", "x", {NAN, 10, INFINITY, NAN}},
        {"negative", "some words", {-5, -5, -40, -3}},
    };
    for (const Case &c : cases) {
        t_jbox *b = make(c.text);
        object_attr_setchar(&b->b_ob, S("presentation"), 1);
        b->b_patching_rect = c.r;
        b->b_presentation_rect = c.r;
        jbox_validaterects(b);
        for (const char *which : {"patching_rect", "presentation_rect"}) {
            t_rect held;
            jbox_getrect(b, S(which), &held);
            t_rect again = held;
            jbox_checksize(b, S(which), &again);
            EXPECT_EQ(held.x, again.x) << c.what << " " << which;
            EXPECT_EQ(held.y, again.y) << c.what << " " << which;
            EXPECT_EQ(held.width, again.width) << c.what << " " << which;
            EXPECT_EQ(held.height, again.height) << c.what << " " << which;
            EXPECT_TRUE(std::isfinite(held.width) && held.width > 0) << c.what << " " << which;
        }
        object_free(&b->b_ob);
    }
}

TEST_F(BoxFont, ScalingTheBoxScalesTheFont) {
    t_jbox *b = make("scale me", {0, 0, 100, 22});
    // The box's height follows its one line of text; doubling it doubles
    // the font.
    const t_rect was = rect(b);
    t_rect r = {0, 0, 2 * was.width, 2 * was.height};
    jbox_setrect_scalefontsize(b, S("patching_rect"), &r);
    EXPECT_NEAR(b->b_fontsize, 24, 1e-4);
    EXPECT_EQ(lines(b), 1);
}


// ---- A box without text takes its class's prototype size. ----

// Box classes without a text field, each with its own prototype: the
// rectangle defaults given (attribute name, default text) become the
// prototype's entries.  Tag tells the classes apart.
template <int Tag> t_class *plain_class(const char *name, std::vector<std::pair<const char *, const char *>> defaults) {
    using P = boxtest::SelfBox<0, 0, Tag>;
    if (!P::cls()) {
        t_class *c = P::setup(name, JBOX_FLAG_FIXWIDTH);
        for (const auto &d : defaults) class_attr_addattr_parse(c, d.first, "default", S("atom"), 0, d.second);
        class_register(S("box"), c);
    }
    return P::cls();
}

class DefaultSize : public BoxFont {
protected:
    t_object *makeplain(const char *classname) {
        t_object *d = dictionary_sprintf("@patching_rect 5 6 200 100 @presentation 1 @presentation_rect 7 8 150 90");
        return boxtest::make(p, d, classname);
    }
    static t_rect rect_of(t_object *b, const char *which) {
        t_rect r = {0, 0, 0, 0};
        jbox_get_rect_for_sym(b, S(which), &r);
        return r;
    }
    // The box's rectangle after "bfixwidth" naming it.
    static t_rect fixed(t_object *b, const char *which) {
        t_atom a;
        atom_setsym(&a, S(which));
        object_method_typed(b, S("bfixwidth"), 1, &a, nullptr);
        return rect_of(b, which);
    }
};

TEST_F(DefaultSize, ThePrototypeRectangleGivesTheSizeAndKeepsThePosition) {
    plain_class<1>("boxfont_plain_patching", {{"patching_rect", "0. 0. 40. 30."}});
    t_object *b = makeplain("boxfont_plain_patching");
    ASSERT_NE(b, nullptr);
    const t_rect r = fixed(b, "patching_rect");
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, 6);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.height, 30);
    // The presentation's own entry is 0 0 0 0: the patching one stands in.
    const t_rect q = fixed(b, "presentation_rect");
    EXPECT_EQ(q.x, 7);
    EXPECT_EQ(q.width, 40);
    EXPECT_EQ(q.height, 30);
}

TEST_F(DefaultSize, APresentationEntryWithASizeIsTakenForThePresentation) {
    plain_class<2>("boxfont_plain_both", {{"patching_rect", "0. 0. 40. 30."}, {"presentation_rect", "0. 0. 60. 50."}});
    t_object *b = makeplain("boxfont_plain_both");
    ASSERT_NE(b, nullptr);
    const t_rect q = fixed(b, "presentation_rect");
    EXPECT_EQ(q.width, 60);
    EXPECT_EQ(q.height, 50);
    EXPECT_EQ(rect_of(b, "patching_rect").width, 200); // the other rectangle is left alone
}

TEST_F(DefaultSize, WithoutARectangleEntryTheRectEntryIsTaken) {
    plain_class<3>("boxfont_plain_rect", {{"rect", "0. 0. 44. 55."}});
    t_object *b = makeplain("boxfont_plain_rect");
    ASSERT_NE(b, nullptr);
    const t_rect r = fixed(b, "patching_rect");
    EXPECT_EQ(r.width, 44);
    EXPECT_EQ(r.height, 55);
}

TEST_F(DefaultSize, WithNothingInThePrototypeNothingChanges) {
    plain_class<4>("boxfont_plain_none", {});
    t_object *b = makeplain("boxfont_plain_none");
    ASSERT_NE(b, nullptr);
    const t_rect r = fixed(b, "patching_rect");
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 100);
    const t_rect q = fixed(b, "presentation_rect");
    EXPECT_EQ(q.width, 150);
    EXPECT_EQ(q.height, 90);
    jbox_set_to_defaultsize(nullptr, nullptr, 0, nullptr);
}

} // namespace
