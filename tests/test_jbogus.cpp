// Placeholders: a box standing in for a missing class paints its frame,
// hatching and "(name)", answers its class name, and a "jbogus" object
// answers its box's first word.
#include "zam_test_support.h"
#include "graphics_test_support.h"

#include "patcher_test_support.h"
#include "zam/zam.h"

#include "jpatcherlib/box/jbox_internal.h"

#include <string>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

class Placeholder : public patchertest::InPatcher {
protected:
    t_object *placeholder(const char *cls, double w, double h) {
        t_object *d = dictionary_new();
        t_atom r[4];
        atom_setfloat(r, 0);
        atom_setfloat(r + 1, 0);
        atom_setfloat(r + 2, w);
        atom_setfloat(r + 3, h);
        dictionary_appendatoms(d, S("patching_rect"), 4, r);
        dictionary_appendlong(d, S("custom"), 7);
        PostCapture posts;
        t_object *b = jpatcher_makejuibogus(p, S(cls), d);
        EXPECT_TRUE(posts.contains(std::string(cls) + ": no such object")) << posts.dump();
        object_free(d);
        return b;
    }
};

// Columns of the canvas that hold the grey of the name.
int name_columns(t_jsurface *s, int w, int h) {
    int n = 0;
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++) {
            const gfx_test::RGBA8 c = gfx_test::px(s, x, y);
            if (c.r < 200 && c.r == c.g && c.g == c.b && c.a == 255) {
                n++;
                break;
            }
        }
    return n;
}

} // namespace

TEST_F(Placeholder, PaintsItsHatchAndName) {
    t_object *b = placeholder("nosuchslider", 120, 40);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(jbox_get_bogus(b), 1);
    gfx_test::Canvas c(120, 40);
    jgraphics_set_source_rgb(c.g, 1, 1, 1);
    jgraphics_paint(c.g);
    zam_box::placeholder_paint(b, nullptr, c.g);
    c.keep("placeholder_named");
    // The frame, the hatching in the placeholder colour over
    // white somewhere, and the name in darker grey.
    EXPECT_LT(gfx_test::px(c.s, 0, 20).r, 255);
    bool hatched = false;
    for (int x = 0; x < 120 && !hatched; x++) {
        const gfx_test::RGBA8 q = gfx_test::px(c.s, x, 2);
        hatched = q.r < 255 && q.r > q.b && q.g > q.b;
    }
    EXPECT_TRUE(hatched);
    EXPECT_GT(name_columns(c.s, 120, 40), 20);
    object_free(b);
}

TEST_F(Placeholder, ANameTooLongEvenAtTheSmallestSizeIsNotDrawn) {
    t_object *b = placeholder("averyveryverylongclassnamethatcannotfit", 40, 40);
    ASSERT_NE(b, nullptr);
    gfx_test::Canvas c(40, 40);
    jgraphics_set_source_rgb(c.g, 1, 1, 1);
    jgraphics_paint(c.g);
    zam_box::placeholder_paint(b, nullptr, c.g);
    c.keep("placeholder_toolong");
    EXPECT_EQ(name_columns(c.s, 40, 40) <= 2, true); // only the frame's edge columns
    object_free(b);
}

TEST_F(Placeholder, AnswersTheClassItStandsFor) {
    t_object *b = placeholder("nosuchdial", 60, 30);
    ASSERT_NE(b, nullptr);
    char help[256] = "";
    object_method(b, S("helpname"), help);
    EXPECT_STREQ(help, "nosuchdial");
    t_symbol *name = nullptr;
    object_method(b, S("postname"), &name);
    EXPECT_EQ(name, S("nosuchdial"));
    EXPECT_EQ(object_attr_getsym(b, S("realclass")), S("nosuchdial"));
    // Messages of every kind are taken and ignored.
    EXPECT_EQ(object_method(b, S("bang")), nullptr);
    object_free(b);
}

TEST_F(Placeholder, JbogusAnswersItsBoxsFirstWord) {
    auto *o = static_cast<t_object *>(object_new_typed(S("box"), S("jbogus"), 0, nullptr));
    ASSERT_NE(o, nullptr);
    char help[256] = "";
    object_method(o, S("helpname"), help);
    EXPECT_STREQ(help, "jbogus");
    object_free(o);
}
