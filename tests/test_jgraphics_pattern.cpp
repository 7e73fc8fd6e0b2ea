// Patterns and colours: solid, image and gradient sources, brushes keyed on
// their opacity and transform, the colour transform, the shared
// checkerboard, and the colour and attribute helpers.
#include "graphics_test_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cmath>

using namespace gfx_test;

TEST(JgraphicsPattern, SourceColoursAreStoredUnclampedAndPaintedClamped) {
    Canvas c(4, 4);
    jgraphics_set_source_rgba(c.g, 1.5, -0.2, 0.5, 1);
    // The state holds the colour twice: the source pattern keeps the doubles as given, and
    // state->color is the 8-bit form, where 1.5 becomes 255, -0.2 becomes 0 and 0.5 becomes 128.
    // The cast holds because jgraphics_set_source_rgba installs a solid pattern.
    auto *solid = static_cast<t_jpattern_solid *>(c.g->state->source);
    EXPECT_EQ(solid->red, 1.5);
    EXPECT_EQ(solid->green, -0.2);
    EXPECT_EQ(c.g->state->color, juce::Colour((juce::uint8)255, 0, 128, (juce::uint8)255));
    jgraphics_paint(c.g);
    EXPECT_EQ(px(c.s, 1, 1), (RGBA8{255, 0, 128, 255}));

    t_jrgba in{0.25, 0.5, 0.75, 1}, null_source{};
    jgraphics_set_source_jrgba(c.g, &in);
    // Neither a null colour nor a null context may disturb the source, so the paint below still
    // shows the first colour: 0.25, 0.5 and 0.75 come out as 64, 128 and 191.
    jgraphics_set_source_jrgba(c.g, nullptr); // nothing
    jgraphics_set_source_jrgba(nullptr, &null_source);
    jgraphics_paint(c.g);
    EXPECT_EQ(px(c.s, 0, 0), (RGBA8{64, 128, 191, 255}));
}

TEST(JgraphicsPattern, ColourTransformAppliesToLaterSourceColours) {
    Canvas c(4, 4);
    jgraphics_set_source_rgb(c.g, 1, 1, 1);
    // Scale and offset gather in the context and are applied when a source colour is set: 1 * 0.5
    // + 0.1 = 0.6.
    jgraphics_scale_source_rgba(c.g, 0.5, 1, 1, 1);
    jgraphics_translate_source_rgba(c.g, 0.1, 0, 0, 0);
    auto *old = static_cast<t_jpattern_solid *>(c.g->state->source);
    EXPECT_EQ(old->red, 1); // the current source keeps its colour
    jgraphics_set_source_rgba(c.g, 1, 0, 0, 1);
    EXPECT_DOUBLE_EQ(static_cast<t_jpattern_solid *>(c.g->state->source)->red, 0.6);
    // The scale becomes 0.5 * 2 = 1 while the offset stays 0.1, so a red of 0.1 turns into 0.2.
    // Applied directly to 1 the transform gives 1.1, which shows that it does not clamp.
    jgraphics_scale_source_rgba(c.g, 2, 1, 1, 1); // the offset is not scaled
    jgraphics_set_source_rgba(c.g, 0.1, 0, 0, 1);
    EXPECT_DOUBLE_EQ(static_cast<t_jpattern_solid *>(c.g->state->source)->red, 0.2);
    double r = 1, g = 1, b = 1, a = 1;
    jgraphics_apply_color_transform(c.g, &r, &g, &b, &a);
    EXPECT_DOUBLE_EQ(r, 1.1);
}

TEST(JgraphicsPattern, SetSourceReferencesAndReleases) {
    Canvas c(4, 4);
    // The count starts at 1 for the creator. Being the source adds one, and the state saved by
    // jgraphics_save adds another until the restore. Setting the source to null gives back the
    // context's share, so the final destroy returns 0.
    t_jpattern *p = jgraphics_pattern_create_rgba(0, 0, 1, 1);
    jgraphics_set_source(c.g, p);
    EXPECT_EQ(p->refcount, 2);
    jgraphics_set_source(c.g, p); // the current source: not released
    EXPECT_EQ(p->refcount, 2);
    jgraphics_save(c.g);
    EXPECT_EQ(p->refcount, 3);
    jgraphics_restore(c.g);
    jgraphics_set_source(c.g, nullptr);
    EXPECT_EQ(jgraphics_pattern_destroy(p), 0);

    // Without a source a fill uses the toolkit's current colour.
    jgraphics_juce(c.g).setColour(juce::Colours::red);
    jgraphics_rectangle(c.g, 0, 0, 4, 4);
    jgraphics_fill(c.g);
    EXPECT_EQ(px(c.s, 2, 2), (RGBA8{255, 0, 0, 255}));
}

TEST(JgraphicsPattern, SolidBrushFollowsTheOpacityOfEachUse) {
    // A brush cached at the opacity of its first use would paint the later
    // fill at half strength.
    Canvas c(8, 8);
    t_jpattern *p = jgraphics_pattern_create_rgba(1, 0, 0, 1);
    jgraphics_set_source(c.g, p);
    jgraphics_paint_with_alpha(c.g, 0.5);
    EXPECT_EQ(px(c.s, 0, 0).a, 128);
    Canvas d(8, 8);
    // The same pattern goes to a second canvas, this time at full opacity, so anything remembered
    // in the pattern itself from the half-strength paint would show up here as an alpha of 128.
    jgraphics_set_source(d.g, p);
    jgraphics_rectangle(d.g, 0, 0, 8, 8);
    jgraphics_fill(d.g);
    EXPECT_EQ(px(d.s, 0, 0), (RGBA8{255, 0, 0, 255}));
    jgraphics_pattern_destroy(p);
}

namespace {

// A 4 x 4 image: red in the left column, the rest transparent.
t_jsurface *left_column_image() {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 4);
    for (long y = 0; y < 4; y++) jgraphics_image_surface_set_pixel(s, 0, y, t_jrgba{1, 0, 0, 1});
    return s;
}

} // namespace

TEST(JgraphicsPattern, ImagePatternsTileAndFollowTheirMatrixAfterFirstUse) {
    t_jsurface *img = left_column_image();
    t_jpattern *p = jgraphics_pattern_create_for_surface(img);
    // The pattern holds its own reference to the image. The canvases below live in inner blocks so
    // that their hold on the pattern ends before the last destroy, which must then bring the image
    // back to 1.
    EXPECT_EQ(img->refcount, 2);
    EXPECT_EQ(jgraphics_pattern_get_type(p), JGRAPHICS_PATTERN_TYPE_SURFACE);
    EXPECT_EQ(jgraphics_pattern_get_extend(p), 0);
    {
        Canvas c(8, 4);
        jgraphics_set_source(c.g, p);
        jgraphics_paint(c.g);
        EXPECT_TRUE(inked(c.s, 0, 1));
        EXPECT_TRUE(inked(c.s, 4, 1)); // tiled
        EXPECT_FALSE(inked(c.s, 1, 1));
    }
    // Moving the pattern after it was used moves what it paints.
    t_jmatrix m;
    // The matrix maps canvas x to x - 1 in the image. Column 1 reads image column 0, which is red;
    // column 0 reads -1, which wraps to the transparent column 3; column 5 reads 4, which wraps to
    // red again.
    jgraphics_matrix_init_translate(&m, -1, 0); // user to pattern: the image lands 1 to the right
    jgraphics_pattern_set_matrix(p, &m);
    {
        Canvas c(8, 4);
        jgraphics_set_source(c.g, p);
        jgraphics_paint(c.g);
        c.keep("pattern_image_moved");
        EXPECT_FALSE(inked(c.s, 0, 1));
        EXPECT_TRUE(inked(c.s, 1, 1));
        EXPECT_TRUE(inked(c.s, 5, 1));
    }
    // Twice at half opacity: half both times.
    for (int i = 0; i < 2; i++) {
        Canvas c(8, 4);
        jgraphics_set_source(c.g, p);
        jgraphics_paint_with_alpha(c.g, 0.5);
        EXPECT_EQ(px(c.s, 1, 1).a, 128) << i;
    }
    {
        Canvas c(8, 4);
        jgraphics_set_source(c.g, p);
        jgraphics_paint(c.g); // and full again after that
        EXPECT_EQ(px(c.s, 1, 1).a, 255);
    }
    jgraphics_pattern_destroy(p);
    EXPECT_EQ(img->refcount, 1);
    jgraphics_surface_destroy(img);
}

TEST(JgraphicsPattern, ImagePatternUnderAScaleMakesATransformedTile) {
    t_jsurface *img = left_column_image();
    Canvas c(16, 8);
    jgraphics_scale(c.g, 2, 2);
    // The scale has to be set first, as it is taken along with the source. One image pixel then
    // covers two canvas pixels: red in columns 0 and 1, and again from 8, where the 8-pixel tile
    // repeats.
    jgraphics_set_source_surface(c.g, img); // the source keeps the scale
    jgraphics_paint(c.g);
    c.keep("pattern_image_scaled");
    EXPECT_TRUE(inked(c.s, 0, 3));
    EXPECT_TRUE(inked(c.s, 1, 3));
    EXPECT_FALSE(inked(c.s, 3, 3));
    EXPECT_TRUE(inked(c.s, 8, 3));
    // One reference is ours and one belongs to the pattern now in use as the source, so our
    // surface can be destroyed while the canvas still needs the image.
    EXPECT_EQ(img->refcount, 2);
    jgraphics_surface_destroy(img);
}

TEST(JgraphicsPattern, LinearAndRadialGradients) {
    Canvas c(100, 100);
    t_jpattern *lin = jgraphics_pattern_create_linear(0, 0, 100, 0);
    EXPECT_EQ(jgraphics_pattern_get_type(lin), JGRAPHICS_PATTERN_TYPE_LINEAR);
    EXPECT_EQ(jgraphics_pattern_get_extend(lin), 3);
    // The stop at 1 is added before the stop at 0, so the black-to-white run from left to right
    // depends on sorting by offset. Pixels are sampled at their centres, hence the margins: x = 2
    // is about 2.5 % of the way, x = 97 about 97.5 %.
    jgraphics_pattern_add_color_stop_rgba(lin, 1, 1, 1, 1, 1);
    jgraphics_pattern_add_color_stop_rgba(lin, 0, 0, 0, 0, 1); // kept in order
    jgraphics_set_source(c.g, lin);
    jgraphics_paint(c.g);
    c.keep("pattern_linear");
    EXPECT_LT(px(c.s, 2, 50).r, 10);
    EXPECT_NEAR(px(c.s, 50, 50).r, 128, 4);
    EXPECT_GT(px(c.s, 97, 50).r, 245);
    // A gradient's matrix applies at its next use.
    t_jmatrix m;
    // The matrix maps canvas to gradient coordinates, so adding 50 pulls the ramp to the left: x =
    // 48 now reads position 98, almost white, where it was mid grey before.
    jgraphics_matrix_init_translate(&m, 50, 0);
    jgraphics_pattern_set_matrix(lin, &m);
    jgraphics_paint(c.g);
    EXPECT_GT(px(c.s, 48, 50).r, 245);
    jgraphics_pattern_destroy(lin);

    // The colours run over the distance between the two centres, (50, 50) to (50, 100), which is
    // 50; the last radius, 40, does not set the length. With 40, the blue at x = 75 would be about
    // 160 instead of 128.
    t_jpattern *rad = jgraphics_pattern_create_radial(50, 50, 0, 50, 100, 40);
    EXPECT_EQ(jgraphics_pattern_get_type(rad), JGRAPHICS_PATTERN_TYPE_RADIAL);
    jgraphics_pattern_add_color_stop_rgba(rad, 0, 1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(rad, 1, 0, 0, 1, 1);
    jgraphics_set_source(c.g, rad);
    jgraphics_paint(c.g);
    c.keep("pattern_radial");
    EXPECT_GT(px(c.s, 50, 50).r, 245);
    EXPECT_GT(px(c.s, 50, 2).b, 240);  // 48 from the centre: almost the last stop
    EXPECT_NEAR(px(c.s, 75, 50).b, 128, 8); // half way: 25 of 50
    // A gradient first painted at half opacity is not stuck there.
    Canvas d(10, 10);
    // Pixel (0, 0) is about 70 from the gradient's centre, beyond the last stop, where that stop's
    // opaque colour continues. Its alpha therefore shows just the opacity of the paint.
    jgraphics_set_source(d.g, rad);
    jgraphics_paint_with_alpha(d.g, 0.5);
    EXPECT_EQ(px(d.s, 0, 0).a, 128);
    jgraphics_paint(d.g);
    EXPECT_EQ(px(d.s, 0, 0).a, 255);
    jgraphics_pattern_destroy(rad);
}

TEST(JgraphicsPattern, GradientsWithFewerThanTwoStops) {
    Canvas c(10, 10);
    t_jpattern *g0 = jgraphics_pattern_create_linear(0, 0, 10, 0);
    // Without stops there is no colour to paint. One stop gives its colour everywhere, and it
    // takes effect although the pattern is already the source and has been used.
    jgraphics_set_source(c.g, g0);
    jgraphics_paint(c.g);
    EXPECT_FALSE(inked(c.s, 5, 5));
    jgraphics_pattern_add_color_stop_rgba(g0, 0.5, 0, 1, 0, 1);
    jgraphics_paint(c.g);
    EXPECT_EQ(px(c.s, 5, 5), (RGBA8{0, 255, 0, 255}));
    jgraphics_pattern_destroy(g0);

    t_jpattern *solid = jgraphics_pattern_create_rgba(0, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(solid, 0, 1, 1, 1, 1); // ignored
    // The extend value is stored as given, with no check against known modes and no effect on the
    // pattern's type.
    jgraphics_pattern_set_extend(solid, 7);
    EXPECT_EQ(jgraphics_pattern_get_extend(solid), 7);
    t_jmatrix m, back;
    // The pattern keeps its matrix in single precision, so 0.1 comes back as (double)0.1f, while
    // 0.5 has an exact float form and returns unchanged.
    jgraphics_matrix_init(&m, 1, 0.5, 0, 1, 0.1, 2);
    jgraphics_pattern_set_matrix(solid, &m);
    jgraphics_pattern_get_matrix(solid, &back);
    EXPECT_EQ(back.x0, (double)0.1f);
    EXPECT_EQ(back.yx, 0.5);
    EXPECT_EQ(jgraphics_pattern_reference(solid), solid);
    // jgraphics_pattern_destroy returns the references that remain: 1 after the extra reference is
    // given up, then 0 when the pattern goes.
    EXPECT_EQ(jgraphics_pattern_destroy(solid), 1);
    EXPECT_EQ(jgraphics_pattern_destroy(solid), 0);
}

TEST(JgraphicsPattern, SharedCheckerboard) {
    Canvas c(8, 8);
    jgraphics_set_source_shared(c.g, 0);
    jgraphics_paint(c.g);
    c.keep("pattern_checker");
    // The squares are one pixel in size. At these points black falls where x + y is even, as in 3
    // + 5, and white where it is odd, as in 3 + 4.
    EXPECT_EQ(px(c.s, 0, 0), (RGBA8{0, 0, 0, 255}));
    EXPECT_EQ(px(c.s, 1, 0), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(px(c.s, 3, 4), (RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(px(c.s, 3, 5), (RGBA8{0, 0, 0, 255}));
    t_jpattern *before = c.g->state->source;
    jgraphics_set_source_shared(c.g, 1); // no such entry: the source stays
    EXPECT_EQ(c.g->state->source, before);
}

TEST(JgraphicsColour, ConversionsComparisonAndAtoms) {
    EXPECT_EQ(juce_color_from_doubles(1.5, -1, 0.5, 0.2), juce::Colour((juce::uint8)255, 0, 128, (juce::uint8)51));
    t_jrgba back = jrgba_from_juce_color(juce::Colour((juce::uint8)255, 0, 51, (juce::uint8)255));
    EXPECT_DOUBLE_EQ(back.blue, 0.2);

    t_jrgba a{2, -1, 0.5, 1}, b;
    jgraphics_clip_rgba(&a);
    EXPECT_EQ(a.red, 1);
    EXPECT_EQ(a.green, 0);
    // jrgba_set returns the pointer it was given, which also fills b for the comparison; until
    // here b is uninitialised.
    EXPECT_EQ(jrgba_set(&b, 1, 0, 0.5, 1), &b);
    EXPECT_EQ(jrgba_compare(&a, &b), 1);
    // Comparison is exact: a difference of 1e-12 is enough to make two colours unequal. A null
    // argument also yields 0, both for comparing and for copying.
    b.alpha += 1e-12;
    EXPECT_EQ(jrgba_compare(&a, &b), 0);
    EXPECT_EQ(jrgba_compare(&a, nullptr), 0);
    EXPECT_EQ(jrgba_copy(&b, &a), 1);
    EXPECT_EQ(jrgba_compare(&a, &b), 1);
    EXPECT_EQ(jrgba_copy(&b, nullptr), 0);

    t_atom at[4];
    t_jrgba c{0.1, 0.2, 0.3, 0.4};
    jrgba_to_atoms(&c, at);
    EXPECT_EQ(atom_gettype(at + 3), A_FLOAT);
    t_jrgba d{9, 9, 9, 9};
    // Fewer than three atoms is an error that must leave the target alone, hence the recognisable
    // 9s. Three atoms are accepted and set alpha to 1 rather than keeping the old value.
    // Components pass through float atoms, so 0.1 returns as (double)0.1f.
    EXPECT_EQ(atoms_to_jrgba(2, at, &d), -1);
    EXPECT_EQ(d.red, 9); // unchanged
    EXPECT_EQ(atoms_to_jrgba(3, at, &d), 0);
    EXPECT_EQ(d.red, (double)0.1f);
    EXPECT_EQ(d.alpha, 1);
    EXPECT_EQ(atoms_to_jrgba(4, at, &d), 0);
    EXPECT_EQ(d.alpha, (double)0.4f);
}

namespace {

// An object with colour attributes: "colour" (four doubles, set through
// jgraphics_attr_setrgba), "rgb" (three doubles), and the legacy integer
// attributes "brgb" (forwarding to "colour" by its "alias") and "frgb"
// (no alias: stored in place).
struct Colourful {
    // The object header has to stay first, since a pointer to the struct is passed around as an
    // object pointer. The attributes find the other fields by offsetof, so those may move.
    t_object ob;
    void *obex;
    t_jrgba colour;
    double rgb[3];
    // Although declared as three longs, this field needs room for a whole t_jrgba: the setter
    // writes four doubles here, alpha included.
    t_jrgba frgb;
    t_jrgba brgb;
};

t_class *colourful_class() {
    // The static initialiser builds and registers the class once, on the first call; later calls
    // return the same pointer. The obex offset and the attributes are put in place before
    // class_register.
    static t_class *const c = [] {
        t_class *k = class_new("jg_colourful", nullptr, nullptr, sizeof(Colourful), nullptr, 0);
        class_obexoffset_set(k, (t_atom_long)offsetof(Colourful, obex));
        class_addattr(k, attr_offset_array_new("colour", gensym("float64"), 4, 0, nullptr,
                                               as_method(jgraphics_attr_setrgba), 0,
                                               (t_atom_long)offsetof(Colourful, colour)));
        class_addattr(k, attr_offset_array_new("rgb", gensym("float64"), 3, 0, nullptr, nullptr, 0,
                                               (t_atom_long)offsetof(Colourful, rgb)));
        class_addattr(k, attr_offset_array_new("brgb", gensym("long"), 3, 0, nullptr,
                                               as_method(jgraphics_attr_setrgb_alias), 0,
                                               (t_atom_long)offsetof(Colourful, brgb)));
        class_addattr(k, attr_offset_array_new("frgb", gensym("long"), 3, 0, nullptr,
                                               as_method(jgraphics_attr_setrgb_alias), 0,
                                               (t_atom_long)offsetof(Colourful, frgb)));
        // This attaches "alias" to the existing attribute "brgb", so it has to follow the
        // class_addattr call that creates it. Its value names the attribute that receives the
        // colour.
        class_attr_addattr_parse(k, "brgb", "alias", gensym("symbol"), 0, "colour");
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

} // namespace

TEST(JgraphicsColour, ColourAttributesStoreFourDoublesUnclamped) {
    auto *x = static_cast<Colourful *>(object_alloc(colourful_class()));
    ASSERT_NE(x, nullptr);
    t_atom av[3];
    atom_setfloat(av + 0, 1.5);
    atom_setfloat(av + 1, -0.25);
    atom_setfloat(av + 2, 0.1);
    EXPECT_EQ(object_attr_setvalueof(x, gensym("colour"), 3, av), 0);
    EXPECT_EQ(x->colour.red, 1.5);
    EXPECT_EQ(x->colour.green, -0.25);
    // Atoms carry single-precision floats, so 0.1 arrives as (double)0.1f, while 1.5 and -0.25 are
    // exact. Values outside 0 to 1 are kept.
    EXPECT_EQ(x->colour.blue, (double)0.1f);
    EXPECT_EQ(x->colour.alpha, 1); // missing: 1

    t_jrgba got{};
    EXPECT_EQ(object_attr_getjrgba(x, gensym("colour"), &got), 0);
    EXPECT_EQ(got.red, 1.5);
    double three[3] = {0.25, 0.5, 0.75};
    object_attr_setdouble_array(x, gensym("rgb"), 3, three);
    EXPECT_EQ(object_attr_getjrgba(x, gensym("rgb"), &got), 0);
    EXPECT_EQ(got.blue, 0.75);
    EXPECT_EQ(got.alpha, 1); // exactly three values
    // An unknown attribute name is reported by a result of 1, where a successful read gives 0.
    EXPECT_EQ(object_attr_getjrgba(x, gensym("nosuch"), &got), 1);
    t_jrgba set{0, 0.5, 1, 0.25};
    object_attr_setjrgba(x, gensym("colour"), &set);
    EXPECT_EQ(x->colour.alpha, 0.25);

    // Legacy integers: / 255, clamped, alpha 1; forwarded through the alias.
    t_atom legacy[3];
    atom_setlong(legacy + 0, 255);
    atom_setlong(legacy + 1, 128);
    atom_setlong(legacy + 2, 300);
    // Sets x->colour, not x->brgb: 128 / 255 is 0.50196, and 300 / 255 is clamped to 1. Alpha was
    // 0.25 from the call above, so reading 1 shows that the forwarded write replaces it too.
    object_attr_setvalueof(x, gensym("brgb"), 3, legacy);
    EXPECT_EQ(x->colour.red, 1);
    EXPECT_NEAR(x->colour.green, 0.50196, 1e-5);
    EXPECT_EQ(x->colour.blue, 1);
    EXPECT_EQ(x->colour.alpha, 1);
    // With no alias the result stays in the field itself. Passing two atoms leaves blue without a
    // value, which becomes 0, unlike a missing alpha, which becomes 1.
    object_attr_setvalueof(x, gensym("frgb"), 2, legacy);
    EXPECT_EQ(x->frgb.red, 1);
    EXPECT_NEAR(x->frgb.green, 0.50196, 1e-5);
    EXPECT_EQ(x->frgb.blue, 0); // missing: 0
    EXPECT_EQ(x->frgb.alpha, 1);
    object_free(x);
}
