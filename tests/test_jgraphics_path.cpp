// Paths: construction in device space, arcs, rounded rectangles, queries,
// fill rules, strokes with caps and dashes (and their offset), the fast
// calls and the diagonal hatching.
#include "graphics_test_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cmath>

using namespace gfx_test;

namespace {

struct Extents {
    double x1, y1, x2, y2;
};

// The result is in the user space current at the call, so the same stored path reads differently
// once the matrix changes; several tests below rely on that to see device coordinates after
// jgraphics_identity_matrix.
Extents extents(t_jgraphics *g) {
    Extents e{};
    jgraphics_fill_extents(g, &e.x1, &e.y1, &e.x2, &e.y2);
    return e;
}

} // namespace

TEST(JgraphicsPath, ArcsRunClockwiseOrTheOtherWay) {
    Canvas c(4, 4);
    // Angles grow from the x axis towards positive y, which points down, so pi / 2 ends at (0, 10)
    // and the quarter turn stays within x 0 to 10.
    jgraphics_arc(c.g, 0, 0, 10, 0, M_PI / 2);
    double x, y;
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_NEAR(x, 0, 1e-4);
    EXPECT_NEAR(y, 10, 1e-4);
    Extents e = extents(c.g);
    EXPECT_NEAR(e.x1, 0, 1e-3);
    EXPECT_NEAR(e.x2, 10, 1e-3);
    EXPECT_NEAR(e.y1, 0, 1e-3);

    jgraphics_new_path(c.g);
    jgraphics_arc_negative(c.g, 0, 0, 10, 0, M_PI / 2); // the long way, through (0, -10)
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_NEAR(x, 0, 1e-3);
    EXPECT_NEAR(y, 10, 1e-3);
    e = extents(c.g);
    EXPECT_NEAR(e.y1, -10, 0.01);
    EXPECT_NEAR(e.x1, -10, 0.01);

    jgraphics_new_path(c.g);
    // The start, 3 pi, is the point (-10, 0). The end angle 0 is below it and is raised by whole
    // turns, giving a sweep of pi through (0, -10) to (10, 0); hence y runs from -10 to 0.
    jgraphics_arc(c.g, 0, 0, 10, 3 * M_PI, 0); // a2 becomes 4 pi: half a turn over the top
    e = extents(c.g);
    EXPECT_NEAR(e.y1, -10, 0.01);
    EXPECT_NEAR(e.y2, 0, 1e-3);

    jgraphics_new_path(c.g);
    // Equal angles must give a sweep of 0. If the end were raised even when it equals the start,
    // this would be a full circle, 20 wide.
    jgraphics_arc(c.g, 0, 0, 10, 1, 1); // no extra turn
    e = extents(c.g);
    EXPECT_NEAR(e.x2 - e.x1, 0, 1e-3);

    // Angles that cannot be brought together draw nothing and end.
    jgraphics_new_path(c.g);
    // The check here is that the calls return. Adding 2 pi to 1e300 leaves the double unchanged,
    // and infinity and NaN do not move either, so a loop that steps by whole turns until the
    // angles are in order would not finish.
    jgraphics_arc(c.g, 0, 0, 10, INFINITY, 0);
    jgraphics_arc_negative(c.g, 0, 0, 10, 0, NAN);
    jgraphics_arc(c.g, 0, 0, 10, 1e300, -1e300);
    jgraphics_get_current_point(c.g, &x, &y);
}

TEST(JgraphicsPath, ArcJoinsTheCurrentPointAndKeepsTheTransform) {
    Canvas c(4, 4);
    jgraphics_translate(c.g, 100, 0);
    jgraphics_move_to(c.g, 0, 0);
    // The arc starts at (20 - 10, 0), so the joining line covers x 0 to 10 and the arc x 10 to 30.
    // Without the line the left extent would be 10.
    jgraphics_arc(c.g, 20, 0, 10, M_PI, 2 * M_PI); // joined by a line to (10, 0)
    Extents e = extents(c.g);
    EXPECT_NEAR(e.x1, 0, 1e-3); // user space
    EXPECT_NEAR(e.x2, 30, 1e-3);
    // Only the matrix changes here, not the path: user x = 0 was stored as device x = 100, and the
    // identity matrix shows that number directly.
    jgraphics_identity_matrix(c.g);
    e = extents(c.g);
    EXPECT_NEAR(e.x1, 100, 1e-3); // stored in device space
}

TEST(JgraphicsPath, EllipseFollowsTheTransformOvalDoesNot) {
    Canvas c(4, 4);
    jgraphics_translate(c.g, 10, 10);
    jgraphics_ellipse(c.g, 0, 0, 20, 20);
    jgraphics_identity_matrix(c.g);
    Extents e = extents(c.g);
    EXPECT_NEAR(e.x1, 10, 1e-3);
    EXPECT_NEAR(e.y2, 30, 1e-3);

    jgraphics_new_path(c.g);
    // The identity matrix set above dropped the first translation, so it is set again; otherwise
    // the oval would land at 0 to 20 whether or not it heeded the transform.
    jgraphics_translate(c.g, 10, 10);
    jgraphics_oval(c.g, 0, 0, 20, 20);
    jgraphics_identity_matrix(c.g);
    e = extents(c.g);
    EXPECT_NEAR(e.x1, 0, 1e-3);
    EXPECT_NEAR(e.y2, 20, 1e-3);
}

TEST(JgraphicsPath, RelativeCallsStartFromTheCurrentPoint) {
    Canvas c(4, 4);
    jgraphics_scale(c.g, 2, 2);
    jgraphics_rel_move_to(c.g, 3, 4); // empty path: from the origin
    jgraphics_rel_line_to(c.g, 1, 0);
    // The three offset pairs are all measured from the point where the curve starts, (4, 4), so it
    // ends at (4, 4 + 3). The current point comes back in user units: device (8, 14) divided by
    // the scale of 2.
    jgraphics_rel_curve_to(c.g, 0, 1, 0, 2, 0, 3);
    double x, y;
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_NEAR(x, 4, 1e-5);
    EXPECT_NEAR(y, 7, 1e-5);
}

TEST(JgraphicsPath, CopyAndAppendApplyTheTransformAgain) {
    Canvas c(4, 4);
    jgraphics_translate(c.g, 10, 0);
    jgraphics_rectangle(c.g, 0, 0, 5, 5);
    // The rectangle's left edge is already stored at device x = 10. Appending runs the copy
    // through the current matrix once more, which gives 20. The copy belongs to the caller,
    // outlives jgraphics_new_path and has to be destroyed here; destroying a null path is
    // accepted.
    t_jpath *copy = jgraphics_copy_path(c.g);
    jgraphics_new_path(c.g);
    jgraphics_append_path(c.g, copy);
    jgraphics_identity_matrix(c.g);
    Extents e = extents(c.g);
    EXPECT_NEAR(e.x1, 20, 1e-4); // moved twice
    jgraphics_path_destroy(copy);
    jgraphics_path_destroy(nullptr);
}

TEST(JgraphicsPath, RoundedRectangleCorners) {
    Canvas c(4, 4);
    // Ovals larger than the rectangle: the rectangle's own size, an ellipse.
    jgraphics_rectangle_rounded(c.g, 0, 0, 20, 10, 50, 50);
    // With the oval cut down to 20 x 10 the shape is an ellipse around (10, 5) with half axes 10
    // and 5. For (1, 1) the sum is 0.81 + 0.64 = 1.45, more than 1, so the point is outside.
    EXPECT_EQ(jgraphics_in_fill(c.g, 1, 1), 0);
    EXPECT_EQ(jgraphics_in_fill(c.g, 10, 5), 1);
    jgraphics_new_path(c.g);
    jgraphics_rectangle_rounded(c.g, 0, 0, 20, 10, -4, -4); // square corners
    EXPECT_EQ(jgraphics_in_fill(c.g, 0.5, 0.5), 1);
    jgraphics_new_path(c.g);
    jgraphics_rectangle_rounded(c.g, 0, 0, 20, 10, 8, 0); // one size 0: square too
    EXPECT_EQ(jgraphics_in_fill(c.g, 19.5, 0.5), 1);
    EXPECT_EQ(jgraphics_in_fill(c.g, 0.5, 9.5), 1);
    jgraphics_new_path(c.g);
    jgraphics_rectangle_rounded(c.g, 0, 0, 20, 10, 8, 8);
    // An oval 8 across gives corners of radius 4 centred on (4, 4). The point (0.5, 0.5) is about
    // 4.95 from there and so is cut off, while the two points after it lie beside the straight
    // parts of the edges.
    EXPECT_EQ(jgraphics_in_fill(c.g, 0.5, 0.5), 0);
    EXPECT_EQ(jgraphics_in_fill(c.g, 10, 0.5), 1);
    EXPECT_EQ(jgraphics_in_fill(c.g, 0.5, 5), 1);
}

TEST(JgraphicsPath, PointInRoundedRectangle) {
    t_rect r{0, 0, 20, 10};
    // Oval sizes 0: exactly the plain rectangle test.
    for (double x : {-0.1, 0.0, 5.0, 19.99, 20.0})
        for (double y : {-0.1, 0.0, 9.99, 10.0})
            EXPECT_EQ(jgraphics_ptinroundedrect(t_pt{x, y}, r, 0, 0), jgraphics_ptinrect(t_pt{x, y}, r)) << x << "," << y;
    // Oval size 5 means a radius of 2.5. (0.2, 0.2) is about 3.25 from the corner's centre (2.5,
    // 2.5) and falls outside, (2, 2) is about 0.7 away and falls inside, and x = 5 is already past
    // the rounded part.
    EXPECT_EQ(jgraphics_ptinroundedrect(t_pt{0.2, 0.2}, r, 5, 5), 0);
    EXPECT_EQ(jgraphics_ptinroundedrect(t_pt{5, 0.2}, r, 5, 5), 1);
    EXPECT_EQ(jgraphics_ptinroundedrect(t_pt{2, 2}, r, 5, 5), 1);
}

TEST(JgraphicsPath, FillClearsThePathFillPreserveKeepsIt) {
    Canvas c(20, 20);
    jgraphics_rectangle(c.g, 2, 2, 10, 10);
    // Both queries ask about the same point, so the change from 1 to 0 can come only from
    // jgraphics_fill dropping the path.
    jgraphics_fill_preserve(c.g);
    EXPECT_EQ(jgraphics_in_fill(c.g, 5, 5), 1);
    jgraphics_fill(c.g);
    EXPECT_EQ(jgraphics_in_fill(c.g, 5, 5), 0);
    EXPECT_EQ(px(c.s, 5, 5), (RGBA8{0, 0, 0, 255})); // opaque black by default
    EXPECT_FALSE(inked(c.s, 15, 15));
    Extents e = extents(c.g);
    EXPECT_EQ(e.x1, 0);
    EXPECT_EQ(e.y2, 0);
}

TEST(JgraphicsPath, FillRulesAndLineIntersections) {
    Canvas c(30, 30);
    jgraphics_set_fill_rule(c.g, JGRAPHICS_FILL_RULE_EVEN_ODD);
    EXPECT_EQ(jgraphics_get_fill_rule(c.g), 1);
    jgraphics_rectangle(c.g, 0, 0, 30, 30);
    // (15, 15) lies in both rectangles. Even-odd counts two and calls it outside; the winding rule
    // adds two turns of the same sign and calls it inside. The path is kept by
    // jgraphics_fill_preserve so that the later queries and the second fill work on the same
    // shape.
    jgraphics_rectangle(c.g, 10, 10, 10, 10);
    jgraphics_fill_preserve(c.g);
    EXPECT_TRUE(inked(c.s, 5, 5));
    EXPECT_FALSE(inked(c.s, 15, 15)); // the hole
    EXPECT_EQ(jgraphics_in_fill(c.g, 15, 15), 0);
    // The first segment crosses the outer left edge at x = 0. The second runs at x = 40, to the
    // right of both rectangles.
    EXPECT_EQ(jgraphics_path_intersects_line(c.g, -5, 15, 5, 15), 1);
    EXPECT_EQ(jgraphics_path_intersects_line(c.g, 40, 0, 40, 30), 0);
    c.keep("path_evenodd");
    jgraphics_set_fill_rule(c.g, JGRAPHICS_FILL_RULE_WINDING);
    jgraphics_fill(c.g);
    EXPECT_TRUE(inked(c.s, 15, 15)); // both rectangles wind the same way
}

TEST(JgraphicsPath, StrokeWidthFollowsTheTransform) {
    Canvas c(50, 30);
    jgraphics_scale(c.g, 2, 2);
    jgraphics_move_to(c.g, 2, 5);
    jgraphics_line_to(c.g, 20, 5);
    // No line width is set, so the default of 1 user unit is what the scale doubles. The stroke
    // spans y 9 to 11, exactly rows 9 and 10, which leaves no half-covered row to blur the checks.
    jgraphics_stroke(c.g); // 2 device pixels wide, centred on y = 10
    EXPECT_TRUE(inked(c.s, 20, 9));
    EXPECT_TRUE(inked(c.s, 20, 10));
    EXPECT_FALSE(inked(c.s, 20, 8));
    EXPECT_FALSE(inked(c.s, 20, 11));
}

TEST(JgraphicsPath, CapsAndJoins) {
    Canvas c(40, 40);
    jgraphics_set_line_width(c.g, 4);
    jgraphics_move_to(c.g, 10, 10);
    jgraphics_line_to(c.g, 20, 10);
    jgraphics_stroke(c.g); // butt
    EXPECT_FALSE(inked(c.s, 9, 10));
    // A square cap adds half the line width, here 2, at both ends: the line from 10 to 20 inks x 8
    // to 22, so pixels 9 and 20 are covered. It is drawn at y = 30, clear of the butt-capped
    // stroke, which reaches only rows 8 to 11.
    jgraphics_set_line_cap(c.g, JGRAPHICS_LINE_CAP_SQUARE);
    EXPECT_EQ(jgraphics_get_line_cap(c.g), 2);
    jgraphics_move_to(c.g, 10, 30);
    jgraphics_line_to(c.g, 20, 30);
    jgraphics_stroke(c.g);
    EXPECT_TRUE(inked(c.s, 9, 30));
    EXPECT_TRUE(inked(c.s, 20, 30));
    jgraphics_set_line_join(c.g, JGRAPHICS_LINE_JOIN_BEVEL);
    EXPECT_EQ(jgraphics_get_line_join(c.g), 2);
}

// Which of the pixels along y = 5 a one-unit line from x = 0 to 30 inks.
static std::string dash_row(const double *dashes, long n, double offset, double scale = 1) {
    Canvas c(64, 20);
    jgraphics_scale(c.g, scale, scale);
    jgraphics_set_dash(c.g, dashes, n, offset);
    jgraphics_move_to(c.g, 0, 5.5);
    jgraphics_line_to(c.g, 30, 5.5);
    jgraphics_stroke(c.g);
    std::string row;
    long y = (long)(5.5 * scale);
    for (long x = 0; x < (long)(30 * scale); x++) row += px(c.s, x, y).a > 127 ? '#' : '.';
    return row;
}

TEST(JgraphicsPath, DashesAlternateAndScaleWithTheTransform) {
    double d[] = {4, 2};
    // Four on and two off repeat every 6 units, five times in 30. At scale 2 the same pattern
    // measures 8 and 4 pixels. A single length serves for both dash and gap, so {3} gives three
    // on, three off.
    EXPECT_EQ(dash_row(d, 2, 0), "####..####..####..####..####..");
    EXPECT_EQ(dash_row(d, 2, 0, 2).substr(0, 24), "########....########....");
    double odd[] = {3};
    EXPECT_EQ(dash_row(odd, 1, 0).substr(0, 12), "###...###...");
}

TEST(JgraphicsPath, DashOffsetShiftsThePattern) {
    double d[] = {4, 2};
    // The offset is how far into the pattern the line starts. At 3, one unit of the first dash is
    // left, then the gap of 2; at 5, one unit of gap is left. An offset of -3 becomes -3 + 6 = 3.
    EXPECT_EQ(dash_row(d, 2, 3), "#..####..####..####..####..###");
    EXPECT_EQ(dash_row(d, 2, 3 + 6), dash_row(d, 2, 3)); // whole periods change nothing
    EXPECT_EQ(dash_row(d, 2, -3), dash_row(d, 2, 3)); // a negative offset counts back one period
    EXPECT_EQ(dash_row(d, 2, 5), ".####..####..####..####..####.");
}

TEST(JgraphicsPath, DashesWithoutLengthStrokeSolid) {
    // The lengths add up to 0 or less, so there is no period to step through; the stroke must
    // neither vanish nor loop but come out as a plain line.
    double zero[] = {0, 0};
    EXPECT_EQ(dash_row(zero, 2, 1), std::string(30, '#'));
    double neg[] = {-1, -2};
    EXPECT_EQ(dash_row(neg, 2, 0), std::string(30, '#'));
    double d[] = {4, 2};
    Canvas c(4, 4);
    jgraphics_set_dash(c.g, d, 2, 0);
    jgraphics_set_dash(c.g, nullptr, 0, 0); // count 0 removes them
    // Both fields of the state are read directly, since an undashed stroke alone would not show
    // that the array pointer was dropped with the count.
    EXPECT_EQ(c.g->state->dash_count, 0);
    EXPECT_EQ(c.g->state->dashes, nullptr);
}

TEST(JgraphicsPath, FastRectanglesRoundToWholePixels) {
    Canvas c(20, 20);
    // 0.4 rounds down, so pixels 0 to 9 are filled; 0.5 rounds up, which moves the square to
    // pixels 1 to 10. The size stays 10 either way.
    jgraphics_rectangle_fill_fast(c.g, 0.4, 0.4, 10, 10);
    EXPECT_TRUE(inked(c.s, 0, 0));
    EXPECT_TRUE(inked(c.s, 9, 9));
    EXPECT_FALSE(inked(c.s, 10, 10));
    // The surface is cleared between the cases because the later checks for blank pixels would
    // otherwise meet ink from the previous call.
    jgraphics_image_surface_clear(c.s, 0, 0, 20, 20);
    jgraphics_rectangle_fill_fast(c.g, 0.5, 0.5, 10, 10);
    EXPECT_FALSE(inked(c.s, 0, 0));
    EXPECT_TRUE(inked(c.s, 1, 1));
    EXPECT_TRUE(inked(c.s, 10, 10));
    EXPECT_EQ(px(c.s, 1, 1), (RGBA8{0, 0, 0, 255}));

    jgraphics_image_surface_clear(c.s, 0, 0, 20, 20);
    jgraphics_set_source_rgba(c.g, 0, 0, 1, 1); // the state's colour
    // The border lies inside the rectangle, which spans 2 to 12: columns 2 and 3 on the left, 10
    // and 11 on the right. Column 4 is the first one of the hollow and column 12 is already
    // outside.
    jgraphics_rectangle_draw_fast(c.g, 2, 2, 10, 10, 2);
    EXPECT_EQ(px(c.s, 2, 2), (RGBA8{0, 0, 255, 255}));
    EXPECT_TRUE(inked(c.s, 3, 6));
    EXPECT_FALSE(inked(c.s, 4, 6)); // inside the border
    EXPECT_TRUE(inked(c.s, 11, 6));
    EXPECT_FALSE(inked(c.s, 12, 6));

    jgraphics_image_surface_clear(c.s, 0, 0, 20, 20);
    // Two pixels wide and centred on y = 15, the line covers y 14 to 16, that is rows 14 and 15.
    jgraphics_line_draw_fast(c.g, 0, 15, 20, 15, 2);
    EXPECT_TRUE(inked(c.s, 10, 14));
    EXPECT_TRUE(inked(c.s, 10, 15));
    EXPECT_FALSE(inked(c.s, 10, 12));
}

TEST(JgraphicsPath, PaintCoversTheClipAndKeepsThePath) {
    Canvas c(10, 10);
    jgraphics_rectangle(c.g, 0, 0, 1, 1);
    jgraphics_set_source_rgba(c.g, 0, 1, 0, 1);
    jgraphics_paint_with_alpha(c.g, 0.5);
    // Pixel (9, 9) is far from the 1 x 1 path, so its ink shows that painting ignores the path.
    // Half opacity is 127.5 of 255, rounded to 128.
    EXPECT_EQ(px(c.s, 9, 9).a, 128);
    EXPECT_EQ(jgraphics_in_fill(c.g, 0.5, 0.5), 1);
}

TEST(JgraphicsPath, DiagonalHatchingAndSizesThatAreNotPositive) {
    Canvas c(40, 20);
    jgraphics_diagonal_line_fill(c.g, 5, t_rect{0, 0, 40, 20});
    c.keep("path_diagonal");
    int inkedcount = 0;
    for (long x = 0; x < 40; x++) inkedcount += inked(c.s, x, 10);
    // The bounds are loose on purpose of the pattern: row 10 must show stripes, neither nearly
    // blank nor nearly solid, without fixing their exact spacing or antialiasing.
    EXPECT_GT(inkedcount, 8);
    EXPECT_LT(inkedcount, 32);
    // State saved during the hatching must be restored by the time the call returns, or the
    // caller's next jgraphics_restore would get the wrong one.
    EXPECT_EQ(c.g->saved_states.size(), 0u);

    Canvas e(10, 10);
    // NAN is in the list because it compares false with everything: a test such as height <= 0
    // lets it through, whereas !(height > 0) stops it.
    for (t_rect r : {t_rect{0, 0, 10, 0}, t_rect{0, 0, 0, 10}, t_rect{0, 0, -5, 10}, t_rect{0, 0, 10, NAN}})
        jgraphics_diagonal_line_fill(e.g, 5, r);
    jgraphics_diagonal_line_fill(e.g, 0, t_rect{0, 0, 10, 10});
    jgraphics_diagonal_line_fill(e.g, -1, t_rect{0, 0, 10, 10});
    for (long x = 0; x < 10; x++) EXPECT_FALSE(inked(e.s, x, 5));
}

TEST(JgraphicsPath, RoundCornersReplacesThePath) {
    Canvas c(30, 30);
    jgraphics_rectangle(c.g, 0, 0, 30, 30);
    jgraphics_path_roundcorners(c.g, 10);
    // The corner was inside the square. Had the rounded shape been added to the old path instead
    // of taking its place, the corner would still count as inside.
    EXPECT_EQ(jgraphics_in_fill(c.g, 0.5, 0.5), 0);
    EXPECT_EQ(jgraphics_in_fill(c.g, 15, 15), 1);
}

// A filled rectangle on whole pixels covers each of its pixels fully and
// nothing beside it, wherever it lies: inside the surface, reaching any of
// its four edges, or running past them.
TEST(JgraphicsPath, RectangleOnWholePixelsCoversItsPixelsFully) {
    struct Case {
        const char *name;
        long sw, sh;               // the surface
        double x, y, w, h;         // the rectangle, in user space
        double scale, tx, ty;      // the user transform
        bool lines;                // built from lines rather than jgraphics_rectangle
    };
    // A new case must land on whole device pixels after scale and translation, because the
    // expected bounds below are cast to integers. For example, 30 x 20 at scale 2 fills 60 x 40
    // exactly, and a width of 20 moved by 40 ends on the right edge at 60.
    const Case cases[] = {
        {"inside", 200, 100, 10, 10, 50, 30, 1, 0, 0, false},
        {"whole surface", 200, 100, 0, 0, 200, 100, 1, 0, 0, false},
        {"right and bottom edges", 220, 120, 100, 50, 120, 70, 1, 0, 0, false},
        {"right edge", 220, 120, 180, 20, 40, 30, 1, 0, 0, false},
        {"left edge", 220, 120, 0, 20, 40, 30, 1, 0, 0, false},
        {"top edge", 220, 120, 30, 0, 40, 20, 1, 0, 0, false},
        {"bottom edge", 220, 120, 30, 100, 40, 20, 1, 0, 0, false},
        {"past every edge", 60, 40, -10, -10, 80, 60, 1, 0, 0, false},
        {"past the right edge", 60, 40, 30, 5, 100, 10, 1, 0, 0, false},
        {"from lines, to the right edge", 60, 40, 20, 10, 40, 20, 1, 0, 0, true},
        {"scaled to the whole surface", 60, 40, 0, 0, 30, 20, 2, 0, 0, false},
        {"translated to the right edge", 60, 40, 0, 0, 20, 20, 1, 40, 10, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(k.sw, k.sh);
        t_jmatrix m;
        jgraphics_matrix_init(&m, k.scale, 0, 0, k.scale, k.tx, k.ty);
        jgraphics_set_matrix(c.g, &m);
        // These components give whole bytes, 0.2 * 255 = 51, then 102 and 153, so the pixels can
        // be compared exactly, without a tolerance.
        jgraphics_set_source_rgba(c.g, 0.2, 0.4, 0.6, 1);
        if (k.lines) {
            jgraphics_move_to(c.g, k.x, k.y);
            jgraphics_line_to(c.g, k.x + k.w, k.y);
            jgraphics_line_to(c.g, k.x + k.w, k.y + k.h);
            jgraphics_line_to(c.g, k.x, k.y + k.h);
            jgraphics_close_path(c.g);
        } else {
            jgraphics_rectangle(c.g, k.x, k.y, k.w, k.h);
        }
        jgraphics_fill(c.g);
        // The same mapping as the matrix, user * scale + translation. The bounds may lie off the
        // surface, as -10 to 70 does in "past every edge"; the loops visit surface pixels only,
        // which does the clipping.
        long x1 = (long)(k.x * k.scale + k.tx), y1 = (long)(k.y * k.scale + k.ty);
        long x2 = (long)((k.x + k.w) * k.scale + k.tx), y2 = (long)((k.y + k.h) * k.scale + k.ty);
        int wrong = 0;
        for (long y = 0; y < k.sh; y++)
            for (long x = 0; x < k.sw; x++) {
                bool in = x >= x1 && x < x2 && y >= y1 && y < y2;
                RGBA8 want = in ? RGBA8{51, 102, 153, 255} : RGBA8{0, 0, 0, 0};
                RGBA8 got = px(c.s, x, y);
                // The increment sits behind the comparison, so wrong counts the bad pixels while
                // only the first three are printed; a badly broken fill would otherwise flood the
                // log.
                if (!(got == want) && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << " is " << got;
            }
        EXPECT_EQ(wrong, 0);
    }
}
