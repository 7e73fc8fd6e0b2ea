// Drawing contexts: lifetime and references, the state stack, groups, the
// coordinate spaces (context calls prepend, matrix calls append) and the
// rectangle functions.
#include "graphics_test_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cmath>

using namespace gfx_test;

namespace {

// These tests build contexts over small surfaces, make drawing or matrix calls, then check the
// result by reading back pixels, transformed points or the fields of the context's state. The
// contexts follow a counted lifetime: a creation or reference is paired with a destroy, and the
// surface behind a context is counted separately. g_freed is shared by the counting callback and
// CountedSurface, whose constructor clears it, so the count belongs to the surface built last. The
// rectangle and rounding tests at the end need no context and work on plain values.
int g_freed = 0;
void count_free(void *) { ++g_freed; }

// A surface over client memory whose free function counts, to see when
// the last reference goes.
struct CountedSurface {
    // 4 rows of 4 pixels at 4 bytes make 64 bytes, with the row stride of 16 passed below. The
    // surface draws on this memory, so the struct must outlive the last reference to s. There is
    // no destructor, so a test has to drop the creator's reference itself.
    unsigned char pixels[4 * 4 * 4] = {};
    t_jsurface *s;
    CountedSurface() {
        // Cleared before the surface exists, so that frees counted in an earlier test don't carry
        // over.
        g_freed = 0;
        s = jgraphics_image_surface_create_for_data(pixels, JGRAPHICS_FORMAT_ARGB32, 4, 4, 16, count_free, nullptr);
    }
};

} // namespace

TEST(JgraphicsContext, NullSurfaceGivesOnePixelTargetOwnedByTheContext) {
    t_jgraphics *g = jgraphics_create(nullptr);
    t_jsurface *t = jgraphics_get_target(g);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(t), 1);
    EXPECT_EQ(jgraphics_image_surface_get_height(t), 1);
    // The count also shows that jgraphics_get_target adds no reference, so t must not be destroyed
    // here.
    EXPECT_EQ(t->refcount, 2); // the context's target and its state
    jgraphics_destroy(g);
}

TEST(JgraphicsContext, SurfaceLivesUntilTheLastReferenceOfTheContextGoes) {
    CountedSurface cs;
    t_jgraphics *g = jgraphics_create(cs.s);
    jgraphics_surface_destroy(cs.s); // the creator lets go
    EXPECT_EQ(g_freed, 0);
    jgraphics_save(g); // a saved state holds the surface too
    EXPECT_EQ(jgraphics_reference(g), g);
    // This only takes back the extra reference from the line before; the context and its surface
    // stay alive.
    jgraphics_destroy(g);
    EXPECT_EQ(g_freed, 0);
    // Now the context itself goes. The save was never matched by a restore, so the saved state's
    // hold on the surface must be released here too, or the count would stay 0.
    jgraphics_destroy(g);
    EXPECT_EQ(g_freed, 1);
}

TEST(JgraphicsContext, ContextCallsPrependMatrixCallsAppend) {
    Canvas c(4, 4);
    jgraphics_scale(c.g, 2, 2);
    // The newest call acts on the point first: x = 1 becomes 1 + 10 = 11, then 11 * 2 = 22. The
    // translation is therefore measured in scaled units.
    jgraphics_translate(c.g, 10, 0);
    double x = 1, y = 1;
    jgraphics_user_to_device(c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 22);
    EXPECT_DOUBLE_EQ(y, 2);
    jgraphics_device_to_user(c.g, &x, &y);
    EXPECT_NEAR(x, 1, 1e-5);
    EXPECT_NEAR(y, 1, 1e-5);

    t_jmatrix m;
    jgraphics_matrix_init_scale(&m, 2, 2);
    // The same two steps on a matrix run in call order: 1 * 2 = 2, then 2 + 10 = 12.
    jgraphics_matrix_translate(&m, 10, 0);
    x = 1, y = 1;
    jgraphics_matrix_transform_point(&m, &x, &y);
    EXPECT_DOUBLE_EQ(x, 12);
    EXPECT_DOUBLE_EQ(y, 2);
}

TEST(JgraphicsContext, TransformsRoundTripAndMatricesComeBackInSinglePrecision) {
    Canvas c(4, 4);
    jgraphics_rotate(c.g, 0.3);
    jgraphics_translate(c.g, 3.25, -7);
    jgraphics_scale(c.g, 1.5, 0.5);
    double x = 4.125, y = -2.5;
    jgraphics_user_to_device(c.g, &x, &y);
    jgraphics_device_to_user(c.g, &x, &y);
    EXPECT_NEAR(x, 4.125, 1e-4);
    EXPECT_NEAR(y, -2.5, 1e-4);
    // x and y still hold the values brought back by the first round trip, so the tolerance covers
    // the error of both trips.
    jgraphics_user_to_screen(c.g, &x, &y);
    jgraphics_screen_to_user(c.g, &x, &y);
    EXPECT_NEAR(x, 4.125, 1e-4);

    t_jmatrix m;
    jgraphics_matrix_init(&m, 0.1, 0, 0, 1, 0, 0);
    jgraphics_set_matrix(c.g, &m);
    jgraphics_get_matrix(c.g, &m);
    // The comparison is exact on purpose: 0.1 has no exact binary form, and its float and double
    // roundings differ, so a matrix kept in double precision would fail here.
    EXPECT_EQ(m.xx, (double)0.1f); // rounded to a float on the way

    // A transform call applies the matrix before what was set up before.
    jgraphics_identity_matrix(c.g);
    jgraphics_translate(c.g, 5, 0);
    jgraphics_matrix_init_scale(&m, 3, 3);
    // The scale acts before the earlier translation: x = 1 * 3 + 5 = 8 and y = 1 * 3 = 3. The
    // other order would give x = (1 + 5) * 3 = 18.
    jgraphics_transform(c.g, &m);
    x = 1, y = 1;
    jgraphics_user_to_device(c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 8);
    EXPECT_DOUBLE_EQ(y, 3);
}

TEST(JgraphicsContext, MatrixInvertMultiplyAndSingularMatrices) {
    t_jmatrix a, b, r;
    jgraphics_matrix_init_translate(&a, 4, 5);
    jgraphics_matrix_init_scale(&b, 2, 3);
    jgraphics_matrix_multiply(&r, &a, &b); // translate, then scale
    double x = 1, y = 1;
    // x = (1 + 4) * 2 = 10 and y = (1 + 5) * 3 = 18.
    jgraphics_matrix_transform_point(&r, &x, &y);
    EXPECT_DOUBLE_EQ(x, 10);
    EXPECT_DOUBLE_EQ(y, 18);
    // Here a is both input and output, so the product must not read an element of a that it has
    // already overwritten. The offset becomes 4 * 2 = 8.
    jgraphics_matrix_multiply(&a, &a, &b); // result may be an argument
    EXPECT_DOUBLE_EQ(a.x0, 8);
    jgraphics_matrix_invert(&r);
    // x and y still hold 10 and 18 from the forward transform, so the inverse must lead back to 1
    // and 1.
    jgraphics_matrix_transform_point(&r, &x, &y);
    EXPECT_NEAR(x, 1, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);

    jgraphics_matrix_init(&a, 1, 2, 2, 4, 7, 8); // determinant 0
    t_jmatrix before = a;
    // 1 * 4 - 2 * 2 = 0, so there is no inverse. The matrix is left as it was, byte for byte,
    // including its offsets 7 and 8.
    jgraphics_matrix_invert(&a);
    EXPECT_EQ(memcmp(&a, &before, sizeof a), 0);

    jgraphics_matrix_init_rotate(&a, M_PI / 2);
    // The cosine of the double nearest to pi / 2 is tiny but not exactly 0, hence a tolerance
    // here. A positive angle turns the x axis towards the y axis, so (1, 0) goes to (0, 1).
    EXPECT_NEAR(a.xx, 0, 1e-15);
    EXPECT_DOUBLE_EQ(a.yx, 1);
    EXPECT_DOUBLE_EQ(a.xy, -1);
    jgraphics_matrix_init_identity(&a);
    jgraphics_matrix_rotate(&a, M_PI / 2);
    x = 1, y = 0;
    jgraphics_matrix_transform_point(&a, &x, &y);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);
}

TEST(JgraphicsContext, SaveRestoreKeepsThePathAndBringsBackSettings) {
    Canvas c(4, 4);
    jgraphics_restore(c.g); // nothing saved: nothing happens
    EXPECT_EQ(jgraphics_get_line_width(c.g), 1);
    double d1[] = {4, 2};
    jgraphics_set_dash(c.g, d1, 2, 0);
    jgraphics_set_line_width(c.g, 3);
    jgraphics_rectangle(c.g, 0, 0, 2, 2);
    jgraphics_save(c.g);
    // A dash list of another length than the first shows that the restore brings back the count
    // together with the values.
    double d2[] = {1, 1, 1};
    jgraphics_set_dash(c.g, d2, 3, 0);
    jgraphics_set_line_width(c.g, 7);
    jgraphics_translate(c.g, 10, 10);
    EXPECT_EQ(c.g->state->dash_count, 3);
    jgraphics_restore(c.g);
    EXPECT_EQ(jgraphics_get_line_width(c.g), 3);
    // Stops the test on a mismatch, before the dash values are read.
    ASSERT_EQ(c.g->state->dash_count, 2);
    EXPECT_EQ(c.g->state->dashes[0], 4.0f);
    EXPECT_EQ(jgraphics_in_fill(c.g, 1, 1), 1); // the path survived
    double x = 0, y = 0;
    jgraphics_user_to_device(c.g, &x, &y);
    EXPECT_EQ(x, 0); // the translation went with the state
}

TEST(JgraphicsContext, SaveRestoreAlsoRestoresTheToolkitClip) {
    Canvas c(10, 10);
    jgraphics_save(c.g);
    // The clip is narrowed directly on the JUCE graphics object, behind the context's back. Pixel
    // (9, 9) lies outside the 2 x 2 clip, so it can only be painted if the restore widens the clip
    // again.
    jgraphics_juce(c.g).reduceClipRegion(0, 0, 2, 2);
    jgraphics_restore(c.g);
    jgraphics_set_source_rgba(c.g, 1, 0, 0, 1);
    jgraphics_paint(c.g);
    EXPECT_TRUE(inked(c.s, 9, 9));
}

TEST(JgraphicsContext, InternalContextDrawsThroughItsScreenTransform) {
    juce::Image img(juce::Image::ARGB, 30, 30, true);
    {
        juce::Graphics jg(img);
        // The translation moves user (0, 0) to image pixel (5, 5), so the 10 x 10 rectangle fills
        // pixels 5 to 14 in both directions; 4 and 15 stay clear.
        t_jgraphics *g = jgraphics_create_internal(jg, juce::AffineTransform::translation(5, 5), 20, 20);
        jgraphics_set_source_rgba(g, 0, 0, 1, 1);
        jgraphics_rectangle(g, 0, 0, 10, 10);
        jgraphics_fill(g);
        // A group inside a box paint has the box's size in screen pixels,
        // plus the margin offset.
        jgraphics_push_group(g);
        // The box width 20 plus the offset 5 gives 25.
        EXPECT_EQ(jgraphics_image_surface_get_width(jgraphics_get_group_target(g)), 25);
        // Popping a group as a surface hands its reference to the caller, who must destroy it.
        jgraphics_surface_destroy(jgraphics_pop_group_surface(g));
        jgraphics_destroy(g); // leaves the caller's graphics context alone
        jg.setColour(juce::Colours::red);
        jg.fillRect(29, 29, 1, 1); // still usable
    }
    EXPECT_EQ(img.getPixelAt(4, 4).getAlpha(), 0);
    EXPECT_EQ(img.getPixelAt(5, 5), juce::Colour(0xff0000ff));
    EXPECT_EQ(img.getPixelAt(14, 14), juce::Colour(0xff0000ff));
    EXPECT_EQ(img.getPixelAt(15, 15).getAlpha(), 0);
    EXPECT_EQ(img.getPixelAt(29, 29), juce::Colour(0xffff0000));
}

TEST(JgraphicsContext, ZoomedContextScalesTheScreen) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 30, 30);
    t_jgraphics *g = jgraphics_create_zoomed(s, 2);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    // At zoom 2 the 10 units cover 20 pixels, numbered 0 to 19, so pixel 20 is the first one
    // without ink.
    jgraphics_rectangle(g, 0, 0, 10, 10);
    jgraphics_fill(g);
    EXPECT_TRUE(inked(s, 19, 19));
    EXPECT_FALSE(inked(s, 20, 20));
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsContext, GroupsDrawOffscreenAndComeBackAsPatterns) {
    Canvas c(8, 8);
    jgraphics_push_group(c.g); // no drawable size recorded: 1 x 1
    t_jsurface *group = jgraphics_get_group_target(c.g);
    EXPECT_NE(group, c.s);
    EXPECT_EQ(jgraphics_image_surface_get_width(group), 1);
    jgraphics_set_source_rgb(c.g, 0, 1, 0);
    jgraphics_paint(c.g);
    EXPECT_FALSE(inked(c.s, 0, 0)); // the group took the drawing
    t_jsurface *back = jgraphics_pop_group_surface(c.g);
    // The popped surface is the very one that was drawn into, not a copy.
    EXPECT_EQ(back, group);
    EXPECT_EQ(jgraphics_get_group_target(c.g), c.s);
    EXPECT_EQ(px(back, 0, 0), (RGBA8{0, 255, 0, 255}));
    jgraphics_surface_destroy(back);

    jgraphics_push_group(c.g);
    jgraphics_set_source_rgb(c.g, 1, 0, 0);
    jgraphics_paint(c.g);
    t_jpattern *p = jgraphics_pop_group(c.g);
    EXPECT_EQ(jgraphics_pattern_get_type(p), JGRAPHICS_PATTERN_TYPE_SURFACE);
    jgraphics_set_source(c.g, p);
    // The return value is the number of references left after this one is dropped.
    EXPECT_EQ(jgraphics_pattern_destroy(p), 1); // the state holds it
    jgraphics_paint(c.g);
    // The one-pixel group tiles the whole surface.
    EXPECT_EQ(px(c.s, 7, 7), (RGBA8{255, 0, 0, 255}));
}

TEST(JgraphicsRect, PointAndRectanglePredicates) {
    t_rect r{10, 10, 5, 5};
    // The left and top edges belong to the rectangle, the right and bottom ones do not: with
    // origin 10 and size 5, a coordinate is inside when 10 <= v < 15.
    struct {
        double x, y;
        long in;
    } pts[] = {{10, 10, 1}, {14.9, 14.9, 1}, {15, 12, 0}, {12, 15, 0}, {9.99, 12, 0}};
    for (auto &p : pts) EXPECT_EQ(jgraphics_ptinrect(t_pt{p.x, p.y}, r), p.in) << p.x << "," << p.y;

    t_rect touching{15, 10, 5, 5}, overlapping{14, 14, 5, 5}, flat{12, 10, 0, 5};
    EXPECT_EQ(jgraphics_rectintersectsrect(&r, &touching), 0);
    // True is -1 here, while jgraphics_ptinrect answers 1, so callers should test for nonzero and
    // not compare with 1.
    EXPECT_EQ(jgraphics_rectintersectsrect(&r, &overlapping), -1);
    EXPECT_EQ(jgraphics_rectintersectsrect(&flat, &r), 0);
    EXPECT_EQ(jgraphics_rectintersectsrect(&r, &flat), -1); // only the first must have a size

    t_rect inner{10, 10, 5, 5}, out{9, 10, 5, 5};
    EXPECT_EQ(jgraphics_rectcontainsrect(&r, &inner), -1); // edges included
    EXPECT_EQ(jgraphics_rectcontainsrect(&r, &out), 0);
}

TEST(JgraphicsRect, PlacingNearAnotherRectangleInsideBounds) {
    t_rect bounds{0, 0, 100, 100};
    t_rect anchor{10, 40, 20, 20};
    t_rect r{0, 0, 30, 40}; // room below and above is exactly 40: neither is taken
    // The rectangle is 40 high, and both 40 - 0 above and 100 - 60 below equal that. A vertical
    // place needs more room than the height, so it goes beside the anchor at x = 10 + 20 = 30,
    // level with its top.
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&r, &anchor, &bounds);
    EXPECT_EQ(r.x, 30); // right of the anchor
    EXPECT_EQ(r.y, 40);
    t_rect higher{10, 41, 20, 20};
    t_rect r1{0, 0, 30, 40}; // below 39, above 41
    // Only the space above is larger than 40, so y = 41 - 40 = 1 and x follows the anchor's left
    // edge.
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&r1, &higher, &bounds);
    EXPECT_EQ(r1.x, 10);
    EXPECT_EQ(r1.y, 1);
    t_rect r2{0, 0, 30, 10};
    // A height of 10 fits above as well as below; below is preferred, at y = 40 + 20 = 60.
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&r2, &anchor, &bounds);
    EXPECT_EQ(r2.y, 60); // below
    t_rect wide{0, 0, 95, 10};
    // Starting at the anchor's x = 10 it would end at 105, so it moves left by 5 and keeps its
    // width.
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&wide, &anchor, &bounds);
    EXPECT_EQ(wide.x, 5); // pulled back inside on the right
    EXPECT_EQ(wide.width, 95);
}

TEST(JgraphicsRect, PositionRectFlagsAndAnchor) {
    t_rect ref{100, 100, 50, 20};
    t_rect r{0, 0, 10, 6};
    // With both coordinates -1 the reference is the rectangle: x = 100 + (50 - 10) / 2 = 120 and y
    // = 100 + (20 - 6) / 2 = 107.
    rect_positionrect(&ref, -1, -1, &r, 1 | 2, 0); // centred on the reference
    EXPECT_EQ(r.x, 120);
    EXPECT_EQ(r.y, 107);
    // Centred across the point, x = -1 - 10 / 2 = -6; the last argument is a distance, giving y =
    // 50 + 3 = 53.
    rect_positionrect(&ref, -1, 50, &r, 1 | 4, 3); // only x is -1: the point (-1, 50)
    EXPECT_EQ(r.x, -6);
    EXPECT_EQ(r.y, 53);
    // These two flags align with the far edges of the reference and ignore the point (0, 0): x =
    // 100 + 50 - 10 = 140 and y = 100 + 20 - 6 = 114.
    rect_positionrect(&ref, 0, 0, &r, 64 | 128, 0);
    EXPECT_EQ(r.x, 140);
    EXPECT_EQ(r.y, 114);
    rect_positionrect(&ref, 0, 0, &r, 32 | 256 | 512 | 8, 5); // later flags win
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 100);
}

TEST(JgraphicsRect, RoundingHalvesUpward) {
    struct {
        double v;
        long r;
    } cases[] = {{0.4, 0}, {0.5, 1}, {1.5, 2}, {2.5, 3}, {-0.5, 0}, {-0.6, -1}, {-1.5, -1}, {7.49999, 7}};
    // Exact halves go towards positive infinity, so -0.5 gives 0 and -1.5 gives -1. The C function
    // lround rounds halves away from zero and would give -1 and -2, so it can't stand in here.
    for (auto &c : cases) EXPECT_EQ(jgraphics_round(c.v), c.r) << c.v;
}
