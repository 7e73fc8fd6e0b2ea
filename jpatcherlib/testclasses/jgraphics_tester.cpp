// "jgraphics_tester": a box that exercises the drawing interface.  Its
// messages change a user transform, a pattern with its own transform and a
// list of gradient colour stops, choose one of thirty sample drawings by
// number, or read an image or SVG file; the box repaints with the result.
// Nothing but the box attributes is saved.  Everything runs on the main
// thread ("read" is deferred to it).
#include "jpatcherlib/testclasses/testclasses_internal.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_patcherview.h"
#include "zam/zam_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>


namespace zam_testclasses {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Null until jgraphics_tester_initclass has registered the class. It also serves as the guard
// against registering twice, and jgraphics_tester_new allocates its boxes from it.
t_class *s_jgraphics_tester_class = nullptr;
// The box being painted, while its drawing runs: the image and SVG
// drawings find their pictures through it.
t_jgraphics_tester *s_current_graphics_tester = nullptr;

// The scroll drawing's state, shared by every box for the whole run.
struct ScrollState {
    // Made by the first scroll paint at that paint's size and kept from then on, even if a box of
    // another size paints next. graphics_tester_reset_scroll releases it.
    t_jsurface *surf = nullptr;
    // True until the grey ground has been filled once. Filling it on a later paint would wipe out
    // the diagonal drawn so far.
    bool begin = true;
    // The row of the next dot. It goes up by one with every completed scroll paint, whichever box
    // is painting, and returns to 0 on a reset.
    t_atom_long count = 0;
};
ScrollState s_scroll;

// Only asks for a repaint: the messages change the box's fields and call this, and the drawing
// itself happens later in paint.
void redraw(t_jgraphics_tester *x) { jbox_redraw(&x->j_box); }

// Scales to (w, h) and sets the line width to 0.04 of that.
void normalize(t_jgraphics *g, double w, double h) {
    // After this the drawing works in a unit square: in a 200 by 100 box the point (0.5, 0.5)
    // lands at (100, 50). The line width is set after the scale and is meant in the same units.
    jgraphics_scale(g, w, h);
    jgraphics_set_line_width(g, 0.04);
}

// Builds a path without painting it and leaves it open at (0.5, 0.5). The relative step goes from
// (0.9, 0.9) to (0.5, 0.9). Callers decide whether to close it, which adds the edge back up to
// (0.5, 0.1), and how to fill or stroke it.
void path_a(t_jgraphics *g) {
    jgraphics_move_to(g, 0.5, 0.1);
    jgraphics_line_to(g, 0.9, 0.9);
    jgraphics_rel_line_to(g, -0.4, 0);
    jgraphics_curve_to(g, 0.2, 0.9, 0.2, 0.5, 0.5, 0.5);
}

// Adds one separate segment to the current path. Nothing shows until the caller strokes, so
// several calls can share one stroke.
void line(t_jgraphics *g, double x0, double y0, double x1, double y1) {
    jgraphics_move_to(g, x0, y0);
    jgraphics_line_to(g, x1, y1);
}

// ---- The drawings. ----

void draw_rectangle(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    // The square is centred on the origin, so with an identity transform three quarters of it lie
    // outside the box. In a 200 by 100 box the message "translate 100 50" brings it to the middle.
    jgraphics_rectangle(g, -0.5, -0.5, 1, 1);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_stroke(g);
}

// Expects the caller's arc to be the current path: the first stroke draws it with the width and
// colour set before the call. The rest marks the centre and the two radii at the arc's end angles,
// the same for both arc drawings.
void arc_rest(t_jgraphics *g) {
    jgraphics_stroke(g);
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
    jgraphics_arc(g, 0.5, 0.5, 0.05, 0, 2 * kPi);
    jgraphics_fill(g);
    jgraphics_set_line_width(g, 0.03);
    // An arc whose start and end angles are equal has no length. It just puts the current point on
    // the circle, at 45 degrees here and at 180 degrees below, so that line_to can draw the radius
    // to the centre.
    jgraphics_arc(g, 0.5, 0.5, 0.4, kPi / 4, kPi / 4);
    jgraphics_line_to(g, 0.5, 0.5);
    jgraphics_arc(g, 0.5, 0.5, 0.4, kPi, kPi);
    jgraphics_line_to(g, 0.5, 0.5);
    jgraphics_stroke(g);
}

void snippet_arc(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    // With y pointing down, growing angles turn clockwise, so this sweeps 135 degrees, from 45 to
    // 180.
    jgraphics_arc(g, 0.5, 0.5, 0.4, kPi / 4, kPi);
    arc_rest(g);
}

void snippet_arc_negative(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    // The same end points as in snippet_arc, reached by falling angles: from 45 down to -180
    // degrees, a sweep of 225.
    jgraphics_arc_negative(g, 0.5, 0.5, 0.4, kPi / 4, kPi);
    arc_rest(g);
}

void snippet_curve_rectangle(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    jgraphics_move_to(g, 0.1, 0.5);
    // Both control points sit on the corner (0.1, 0.1), which pulls the curve towards it. The
    // other three corners work alike, and each line_to after a curve repeats the point just
    // reached, so it adds no length.
    jgraphics_curve_to(g, 0.1, 0.1, 0.1, 0.1, 0.5, 0.1);
    jgraphics_line_to(g, 0.5, 0.1);
    jgraphics_curve_to(g, 0.9, 0.1, 0.9, 0.1, 0.9, 0.5);
    jgraphics_line_to(g, 0.9, 0.5);
    jgraphics_curve_to(g, 0.9, 0.9, 0.9, 0.9, 0.5, 0.9);
    jgraphics_line_to(g, 0.5, 0.9);
    jgraphics_curve_to(g, 0.1, 0.9, 0.1, 0.9, 0.1, 0.5);
    jgraphics_close_path(g);
    jgraphics_set_source_rgb(g, 0.5, 0.5, 1);
    // The preserving fill keeps the path for the stroke below. A plain fill would consume it and
    // leave nothing to outline.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0.5, 0, 0, 0.5);
    jgraphics_stroke(g);
}

void snippet_curve_to(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    jgraphics_move_to(g, 0.1, 0.5);
    jgraphics_curve_to(g, 0.4, 0.9, 0.6, 0.1, 0.9, 0.5);
    jgraphics_stroke(g);
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
    jgraphics_set_line_width(g, 0.03);
    // These two segments join each end of the curve to its control point, (0.4, 0.9) and (0.6,
    // 0.1), which shows how the curve is steered.
    line(g, 0.1, 0.5, 0.4, 0.9);
    line(g, 0.6, 0.1, 0.9, 0.5);
    jgraphics_stroke(g);
}

void snippet_fill_and_stroke2(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    path_a(g);
    jgraphics_close_path(g);
    // A second closed outline in the same path, a diamond through (0.25, 0.1), (0.45, 0.3), (0.25,
    // 0.5) and (0.05, 0.3). One fill and one stroke then cover both shapes.
    jgraphics_move_to(g, 0.25, 0.1);
    jgraphics_rel_line_to(g, 0.2, 0.2);
    jgraphics_rel_line_to(g, -0.2, 0.2);
    jgraphics_rel_line_to(g, -0.2, -0.2);
    jgraphics_close_path(g);
    jgraphics_set_source_rgb(g, 0, 0, 1);
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgb(g, 0, 0, 0);
    jgraphics_stroke(g);
}

void snippet_fill_and_stroke(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    path_a(g);
    jgraphics_close_path(g);
    jgraphics_set_source_rgb(g, 0, 0, 1);
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgb(g, 0, 0, 0);
    jgraphics_stroke(g);
}

void snippet_gradient(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    // The axis runs from top to bottom. A stop's offset, not the order of the calls, decides its
    // place: offset 0 is white at y = 0 and offset 1 is black at y = 1.
    if (t_jpattern *p = jgraphics_pattern_create_linear(0, 0, 0, 1)) {
        jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 1);
        jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
        jgraphics_rectangle(g, 0, 0, 1, 1);
        jgraphics_set_source(g, p);
        jgraphics_fill(g);
        jgraphics_pattern_destroy(p);
    }
    // The small start circle is centred a little to the right of the large one, (0.45, 0.4)
    // against (0.4, 0.4). The light spot is therefore off centre and the disc looks like a lit
    // ball.
    if (t_jpattern *p = jgraphics_pattern_create_radial(0.45, 0.4, 0.1, 0.4, 0.4, 0.5)) {
        jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
        jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 1);
        jgraphics_set_source(g, p);
        jgraphics_arc(g, 0.5, 0.5, 0.3, 0, 2 * kPi);
        jgraphics_fill(g);
        jgraphics_pattern_destroy(p);
    }
}

// Fills slots 8 and 9 of the table so that the later drawings keep their numbers. With it chosen,
// a box still shows its pattern, which paint lays down before the drawing.
void snippet_nothing(t_jgraphics *, double, double) {}

void snippet_path(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    path_a(g);
    jgraphics_stroke(g);
}

void snippet_set_line_cap(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    // Replaces the 0.04 set by normalize. The thick strokes make the shape of the caps visible.
    jgraphics_set_line_width(g, 0.12);
    const double xs[3] = {0.25, 0.5, 0.75};
    for (int i = 0; i < 3; i++) {
        // The loop index is itself the cap style, 0 to 2 from left to right. Each line is stroked
        // within the loop because one stroke uses a single cap style for its whole path.
        jgraphics_set_line_cap(g, i);
        line(g, xs[i], 0.2, xs[i], 0.8);
        jgraphics_stroke(g);
    }
    jgraphics_set_source_rgb(g, 1, 0.2, 0.2);
    jgraphics_set_line_width(g, 0.01);
    // Thin red lines over the same end points show where each line nominally ends, so the part a
    // cap adds beyond 0.2 and 0.8 can be seen.
    for (double x : xs) line(g, x, 0.2, x, 0.8);
    jgraphics_stroke(g);
}

void snippet_set_line_join(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    jgraphics_set_line_width(g, 0.16);
    const double ys[3] = {0.33, 0.63, 0.93};
    const t_atom_long joins[3] = {JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_JOIN_BEVEL, JGRAPHICS_LINE_JOIN_ROUND};
    for (int i = 0; i < 3; i++) {
        // Each row is a peak 0.2 high: for y = 0.33 it runs from (0.3, 0.33) up to (0.5, 0.13) and
        // down to (0.7, 0.33). The join is set before the stroke, which is when it takes effect.
        jgraphics_move_to(g, 0.3, ys[i]);
        jgraphics_rel_line_to(g, 0.2, -0.2);
        jgraphics_rel_line_to(g, 0.2, 0.2);
        jgraphics_set_line_join(g, joins[i]);
        jgraphics_stroke(g);
    }
}

void snippet_dash(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    // Lengths alternate between drawn and skipped: 0.2 on, 0.05 off, 0.05 on, 0.05 off. The
    // pattern repeats after 0.35 and starts at offset 0.
    const double dashes[4] = {0.2, 0.05, 0.05, 0.05};
    jgraphics_set_dash(g, dashes, 4, 0);
    path_a(g);
    jgraphics_stroke(g);
}

void snippet_long_lines(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    struct {
        // The field reach is how far a line runs above and below the origin, in box heights. For a
        // box 100 high the first line spans -5000 to 5000, so nearly all of it is clipped away.
        double x, reach, r, gr, b;
    } const lines[4] = {{0.1, 50, 1, 0, 0}, {0.2, 60, 1, 1, 0}, {0.3, 70, 0, 1, 0}, {0.4, 80, 0, 0, 1}};
    for (const auto &l : lines) {
        line(g, l.x, -l.reach, l.x, l.reach);
        jgraphics_set_source_rgb(g, l.r, l.gr, l.b);
        jgraphics_stroke(g);
    }
}

void snippet_multi_segment_caps(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    // The three lines gather in one path. Width and cap are set afterwards and still apply to all
    // of them, because the stroke reads them when it runs.
    for (double y : {0.3, 0.5, 0.7}) line(g, 0.2, y, 0.8, y);
    jgraphics_set_line_width(g, 0.12);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_stroke(g);
}

void snippet_self_intersect(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    jgraphics_move_to(g, 0.3, 0.3);
    jgraphics_line_to(g, 0.7, 0.3);
    // The path turns back on itself, so the stretch from 0.5 to 0.7 is covered twice before the
    // line goes down. The wide round stroke should come out as one solid shape.
    jgraphics_line_to(g, 0.5, 0.3);
    jgraphics_line_to(g, 0.5, 0.7);
    jgraphics_set_line_width(g, 0.22);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_set_line_join(g, JGRAPHICS_LINE_JOIN_ROUND);
    jgraphics_stroke(g);
}

// A clock at 2.8 hours, 50 minutes and 30 seconds.
void snippet_clock(t_jgraphics *g, double w, double h) {
    jgraphics_scale(g, w, h);
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    // A paint covers the whole clip area whatever the path, so the white hides any pattern that
    // paint has put behind the drawing.
    jgraphics_paint(g);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_set_line_width(g, 0.1);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    // The origin moves to the middle of the dial, so the hands can start at (0, 0) and end at (r
    // sin a, -r cos a). The minus sign puts twelve o'clock at the top, as y points down.
    jgraphics_translate(g, 0.5, 0.5);
    jgraphics_arc(g, 0, 0, 0.4, 0, 2 * kPi);
    jgraphics_stroke(g);
    // Angles in radians, clockwise from the top: 30 seconds give pi (180 degrees), 50 minutes give
    // 5 pi / 3 (300 degrees) and 2.8 hours give 84 degrees.
    const double s = 30 * kPi / 30, m = 50 * kPi / 30, k = 2.8 * kPi / 6;
    jgraphics_set_source_rgba(g, 1, 1, 1, 0.6);
    jgraphics_arc(g, 0.4 * std::sin(s), -0.4 * std::cos(s), 0.05, 0, 2 * kPi);
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 0.2, 0.2, 1, 0.6);
    line(g, 0, 0, 0.4 * std::sin(m), -0.4 * std::cos(m));
    jgraphics_stroke(g);
    line(g, 0, 0, 0.2 * std::sin(k), -0.2 * std::cos(k));
    jgraphics_stroke(g);
}

// Expects a context already scaled by normalize: both the 0.2 to 0.8 square and the width of its
// frame are in unit coordinates. snippet_group and snippet_offscreen share it so that their
// results can be compared.
void green_square_blue_frame(t_jgraphics *g) {
    jgraphics_set_source_rgb(g, 0, 1, 0);
    jgraphics_rectangle(g, 0.2, 0.2, 0.6, 0.6);
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgb(g, 0, 0, 1);
    jgraphics_stroke(g);
}

void snippet_group(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_paint(g);
    // Until the pop, drawing goes to a temporary group. The half opacity then applies to the
    // finished picture. Drawn directly at half opacity, the green would show through the inner
    // half of the blue frame.
    jgraphics_push_group(g);
    green_square_blue_frame(g);
    jgraphics_pop_group_to_source(g);
    jgraphics_paint_with_alpha(g, 0.5);
}

// A whole-pixel size of at least one pixel for a surface of (w, h).
t_atom_long whole(double v) { return std::max<t_atom_long>(1, static_cast<t_atom_long>(v)); }

// Builds by hand what snippet_group gets from a group: the square is drawn on its own surface,
// which is then painted at half opacity over the red.
void snippet_offscreen(t_jgraphics *g, double w, double h) {
    normalize(g, w, h);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_paint(g);
    t_jsurface *surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, whole(w), whole(h));
    if (!surface) return;
    if (t_jgraphics *c = jgraphics_create(surface)) {
        normalize(c, w, h);
        green_square_blue_frame(c);
        if (t_jpattern *p = jgraphics_pattern_create_for_surface(surface)) {
            t_jmatrix m;
            // The pattern's matrix takes user coordinates to surface pixels. Giving it the
            // context's own matrix cancels the unit scale: in a 200 by 100 box with no other
            // transform, (0.5, 0.5) maps to pixel (100, 50) of the surface.
            jgraphics_get_matrix(g, &m);
            jgraphics_pattern_set_matrix(p, &m);
            jgraphics_set_source(g, p);
            jgraphics_paint_with_alpha(g, 0.5);
            jgraphics_pattern_destroy(p);
        }
        jgraphics_destroy(c);
    }
    jgraphics_surface_destroy(surface);
}

void snippet_doughnut(t_jgraphics *g, double w, double h) {
    jgraphics_set_source_rgb(g, 0.2, 0.8, 0);
    // Works in pixels rather than in the unit square. Under the even-odd rule the overlap of the
    // two squares stays empty: in a 150 by 150 box the second starts at (50, 50), which leaves a
    // 50 by 50 hole.
    jgraphics_set_fill_rule(g, JGRAPHICS_FILL_RULE_EVEN_ODD);
    jgraphics_rectangle(g, 0, 0, 100, 100);
    jgraphics_rectangle(g, w - 100, h - 100, 100, 100);
    jgraphics_fill(g);
}

// Diagonal hatching drawn offscreen fills a rounded shape.
void fill_path_with_surface(t_jgraphics *g, double w, double h) {
    t_jsurface *surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, whole(w), whole(h));
    if (!surface) return;
    t_jgraphics *c2 = jgraphics_create(surface);
    // The sizes are tested before the divisions below. The clean-up after this block still runs
    // when the test fails or the context is null.
    if (c2 && w > 0 && h > 0) {
        // Both axes are scaled by w, so the hatching keeps its 45 degree slope in a box that is
        // not square. A width of 5 / w comes out as 5 pixels.
        jgraphics_scale(c2, w, w);
        jgraphics_set_line_width(c2, 5 / w);
        // Here r is the box height in units of its width, and the lines lie 12.5 pixels apart.
        // Each runs from (x, 0) to (x - r, r), so x has to reach 1 + r to fill the bottom right
        // corner. The limit covers that for flat and tall boxes: at 200 by 100, r is 0.5 and the
        // limit is 4, where 1.5 is needed.
        const double r = h / w, step = (5 / w) * 2.5, limit = std::max(2 * r, 2 * w / h);
        for (double x = 0; x < limit; x += step) {
            jgraphics_move_to(c2, x, 0);
            jgraphics_rel_line_to(c2, -r, r);
            jgraphics_stroke(c2);
        }
        jgraphics_set_source_surface(g, surface);
        jgraphics_rectangle_rounded(g, 0, 0, w, h, w, h);
        jgraphics_fill_preserve(g);
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_set_line_width(g, 2);
        jgraphics_stroke(g);
    }
    if (c2) jgraphics_destroy(c2);
    jgraphics_surface_destroy(surface);
}

void antialiased_lines(t_jgraphics *g, double w, double h) {
    jgraphics_set_source_rgb(g, 0, 0, 0);
    jgraphics_set_line_width(g, 1);
    const double c = w / 2;
    // Each pair holds the x at the top and the x at the bottom, measured from the middle. With a
    // whole c, the first line fills one pixel column and the second straddles two. The last two
    // slant by 90 pixels.
    const double xs[4][2] = {{c + 0.5, c + 0.5}, {c + 10, c + 10}, {c + 10, c + 100}, {c - 10.5, c - 100.5}};
    for (const auto &x : xs) {
        line(g, x[0], 0, x[1], h);
        jgraphics_stroke(g);
    }
}

void image_surface_draw(t_jgraphics *g, double w, double h) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 256, 256);
    if (!s) return;
    const t_jrgba c = {0.1, 0.1, 1, 1};
    for (t_atom_long y = 0; y < 256; y++)
        for (t_atom_long x = 0; x < 256; x++) jgraphics_image_surface_set_pixel(s, x, y, c);
    // Stretches the whole 256 by 256 source over the box, whatever its proportions.
    jgraphics_image_surface_draw(g, s, t_rect{0, 0, 256, 256}, t_rect{0, 0, w, h});
    jgraphics_surface_destroy(s);
}

void textlayout(t_jgraphics *g, double w, double h) {
    t_jtextlayout *layout = jtextlayout_create();
    t_jfont *font = jfont_create("Arial", 0, 0, 16);
    if (layout && font) {
        // The three tables are read side by side, one entry for each cell of a 3 by 3 grid, column
        // by column: i = 3 is the top cell of the middle column. Changing the order of one means
        // changing all three.
        static const double X[9] = {0, 0, 0, 1 / 3., 1 / 3., 1 / 3., 2 / 3., 2 / 3., 2 / 3.};
        static const double Y[9] = {0, 1 / 3., 2 / 3., 0, 1 / 3., 2 / 3., 0, 1 / 3., 2 / 3.};
        static const t_atom_long J[9] = {9, 33, 17, 12, 36, 20, 10, 34, 18};
        const t_jrgba black = {0, 0, 0, 1};
        for (int i = 0; i < 9; i++) {
            const double x = w * X[i], y = h * Y[i];
            jtextlayout_set(layout, "testing the textlayout stuff", font, x, y, w / 3, h / 3, J[i], 0);
            jgraphics_rectangle(g, x, y, w / 3, h / 3);
            jgraphics_set_source_rgb(g, 0, 0, 0);
            jgraphics_stroke(g);
            jtextlayout_settextcolor(layout, &black);
            jtextlayout_draw(layout, g);
        }
    }
    // Either object can be missing while the other exists, so each is released on its own test.
    if (layout) jtextlayout_destroy(layout);
    if (font) jfont_destroy(font);
}

// Each paint moves the picture one pixel to the right and puts a dark dot
// one pixel lower in the new first column: a diagonal grows.
void scroll(t_jgraphics *g, double w, double h) {
    if (!s_scroll.surf) s_scroll.surf = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, whole(w), whole(h));
    t_jsurface *surf = s_scroll.surf;
    if (!surf) return;
    t_jgraphics *c = jgraphics_create(surf);
    if (!c) return;
    jgraphics_set_source_rgba(c, 0.7, 0.7, 0.7, 1);
    if (s_scroll.begin) {
        s_scroll.begin = false;
        jgraphics_rectangle_fill_fast(c, 0, 0, w, h);
    }
    // The old picture must move before the new first column is drawn, or that column would move as
    // well. After three paints from a fresh start the dots are at (2, 0), (1, 1) and (0, 2).
    jgraphics_image_surface_scroll(surf, 0, 0, jgraphics_image_surface_get_width(surf),
                                   jgraphics_image_surface_get_height(surf), 1, 0, nullptr);
    jgraphics_set_source_rgba(c, 0.9, 0.9, 0.9, 1);
    jgraphics_rectangle_fill_fast(c, 0, 0, 1, h);
    jgraphics_set_source_rgba(c, 0.3, 0.3, 0.3, 1);
    jgraphics_rectangle_fill_fast(c, 0, static_cast<double>(s_scroll.count), 1, 1);
    s_scroll.count++;
    jgraphics_destroy(c);
    jgraphics_image_surface_draw(g, surf, t_rect{0, 0, w, h}, t_rect{0, 0, w, h});
}

void showtext(t_jgraphics *g, double, double) {
    jgraphics_set_source_rgb(g, 0.7, 0.7, 0.7);
    jgraphics_set_line_width(g, 2);
    // The current point is where the text starts, so it has to be set before jgraphics_show_text.
    jgraphics_move_to(g, 5, 13);
    jgraphics_select_font_face(g, "Arial", 0, 1);
    jgraphics_set_font_size(g, 8);
    jgraphics_show_text(g, "f");
}

void strokeroundedrect(t_jgraphics *g, double w, double h) {
    jgraphics_set_source_rgb(g, 0, 0, 0);
    jgraphics_rectangle_rounded(g, 50, 50, w - 100, h - 100, 10, 10);
    // The stroke reaches 25 pixels to either side of an outline that lies 50 pixels in. It thus
    // covers the band from 25 to 75 pixels and leaves 25 free at the edge.
    jgraphics_set_line_width(g, 50);
    jgraphics_stroke(g);
}

void textlayouttransformed(t_jgraphics *g, double w, double h) {
    t_jtextlayout *layout = jtextlayout_create();
    t_jfont *font = jfont_create("Arial", 0, 0, 16);
    if (layout && font) {
        jtextlayout_set(layout, "herding cats", font, 0, 0, w, h / 2, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, 0);
        const t_jrgba black = {0, 0, 0, 1};
        jtextlayout_settextcolor(layout, &black);
        jtextlayout_draw(layout, g);
        // The layout is set once, for the upper half. The second draw lands in the lower half
        // purely because of this translation, which shows that text follows the transform.
        jgraphics_translate(g, 0, h / 2);
        jtextlayout_draw(layout, g);
    }
    if (layout) jtextlayout_destroy(layout);
    if (font) jfont_destroy(font);
}

void ellipsevsoval(t_jgraphics *g, double w, double h) {
    // At half scale both shapes fit the top left quarter of the box. The green ellipse goes over
    // the red oval in the same rectangle, so red remains where the two differ.
    jgraphics_scale(g, 0.5, 0.5);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_oval(g, 0, 0, w, h);
    jgraphics_stroke(g);
    jgraphics_ellipse(g, 0, 0, w, h);
    jgraphics_set_source_rgba(g, 0, 1, 0, 1);
    jgraphics_stroke(g);
}

// The picture that "read" loaded, stretched over (w, h).
void image_drawing(t_jgraphics *g, double w, double h) {
    t_jgraphics_tester *x = s_current_graphics_tester;
    // The tester is known only while paint is running, so a call from elsewhere draws nothing. The
    // size test below keeps the divisions from meeting a zero.
    if (!x || !x->image) return;
    const double iw = static_cast<double>(jgraphics_image_surface_get_width(x->image));
    const double ih = static_cast<double>(jgraphics_image_surface_get_height(x->image));
    if (iw <= 0 || ih <= 0) return;
    normalize(g, w, h);
    // Turns one image pixel into 1 / iw by 1 / ih of the unit square. A 400 by 300 image in a 200
    // by 100 box is thus scaled by 0.5 and by one third.
    jgraphics_scale(g, 1 / iw, 1 / ih);
    jgraphics_set_source_surface(g, x->image);
    jgraphics_paint(g);
}

// The SVG drawing that "read" loaded, (h, h) in size, repeated across the
// width 5 apart.  A drawing of no size draws nothing (its scale would be
// infinite).
void svg_drawing(t_jgraphics *g, double w, double h) {
    t_jgraphics_tester *x = s_current_graphics_tester;
    if (!x || !x->svg) return;
    double sw = 0, sh = 0;
    jsvg_get_size(x->svg, &sw, &sh);
    // Written as negated comparisons so that a size that is not a number is turned away along with
    // zero and negative ones.
    if (!(sw > 0) || !(sh > 0)) return;
    normalize(g, h, h);
    jgraphics_scale(g, 1 / sw, 1 / sh);
    // One drawing plus as many steps of h + 5 as fit the width, rounded down: w = 200 and h = 50
    // give 1 + 3.6, so 4 drawings.
    const auto n = static_cast<t_atom_long>(1 + w / (h + 5));
    for (t_atom_long i = 0; i < n; i++) {
        jsvg_render(x->svg, g);
        jgraphics_translate(g, sw + 5, 0);
    }
}

// The index is the number sent with the "int" message, so moving an entry changes what existing
// patches show. The length 30 is repeated in the range tests of int_ and graphics_tester_drawing.
// The image and SVG drawings are not listed, as doread selects them directly.
const t_drawing s_paint_methods[30] = {
    draw_rectangle,           snippet_arc,           snippet_arc_negative,
    snippet_curve_rectangle,  snippet_curve_to,      snippet_fill_and_stroke2,
    snippet_fill_and_stroke,  snippet_gradient,      snippet_nothing /* image */,
    snippet_nothing /* image pattern */,             snippet_path,
    snippet_set_line_cap,     snippet_set_line_join, snippet_dash,
    snippet_long_lines,       snippet_multi_segment_caps,
    snippet_self_intersect,   snippet_clock,         snippet_group,
    snippet_offscreen,        snippet_doughnut,      fill_path_with_surface,
    antialiased_lines,        image_surface_draw,    textlayout,
    scroll,                   showtext,              strokeroundedrect,
    textlayouttransformed,    ellipsevsoval};

// ---- Life. ----

void *jgraphics_tester_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_jgraphics_tester *>(object_alloc(s_jgraphics_tester_class));
    if (!x) return nullptr;
    if (jbox_new(&x->j_box, 0x149, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->j_box.b_ob, &x->j_box.b_ob);
    // A negative mode other than -2 leaves the cursor alone when the mouse enters.
    x->cursormode = -1;
    x->current = nullptr;
    for (double &p : x->param) p = 0;
    // Both transforms start as the identity, so the first paint draws at plain box coordinates.
    jgraphics_matrix_init_identity(&x->usermatrix);
    x->pattern = nullptr;
    jgraphics_matrix_init_identity(&x->patternmatrix);
    x->image = nullptr;
    x->svg = nullptr;
    x->x0 = x->y0 = x->r0 = x->x1 = x->y1 = x->r1 = 0;
    x->radial = 0;
    x->nstops = 0;
    x->stops = nullptr;
    x->autoscale = 0;
    // Comes last because the box may be painted once it is ready, and paint reads the fields set
    // above.
    jbox_ready(&x->j_box);
    return x;
}

void destroy_pattern(t_jgraphics_tester *x) {
    if (x->pattern) jgraphics_pattern_destroy(x->pattern);
    // Cleared so that a second call does nothing and paint sees that there is no pattern.
    x->pattern = nullptr;
}

void *jgraphics_tester_free(t_jgraphics_tester *x) {
    // The box part goes first, while the fields paint reads are still valid. The surface in
    // s_scroll is left alone, since other boxes share it.
    jbox_free(&x->j_box);
    destroy_pattern(x);
    if (x->image) jgraphics_surface_destroy(x->image);
    x->image = nullptr;
    if (x->svg) jsvg_destroy(x->svg);
    x->svg = nullptr;
    if (x->stops) sysmem_freeptr(x->stops);
    x->stops = nullptr;
    return nullptr;
}

// ---- Messages. ----

void *setmouse(t_jgraphics_tester *x, t_atom_long mode) {
    // Takes effect the next time the mouse enters the box; nothing is redrawn. Modes from 0 up are
    // cursor types and -2 is the drawn disc.
    x->cursormode = mode;
    return nullptr;
}

// A 32 x 32 red disc with a black rim, its hot spot at the centre.
void set_disc_cursor(t_object *view, t_jgraphics_tester *x) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 32, 32);
    if (!s) return;
    if (t_jgraphics *g = jgraphics_create(s)) {
        // A radius of 15 around (16, 16) with a rim 1 wide reaches out to 15.5, so the disc fits
        // the 32 pixel surface uncut.
        jgraphics_arc(g, 16, 16, 15, 0, 2 * kPi);
        jgraphics_close_path(g);
        jgraphics_set_line_width(g, 1);
        jgraphics_set_source_rgba(g, 0.8, 0.1, 0.1, 0.5);
        jgraphics_fill_preserve(g);
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_stroke(g);
        jmouse_setcursor_surface(view, &x->j_box.b_ob, s, 16, 16);
        jgraphics_destroy(g);
    }
    jgraphics_surface_destroy(s);
}

void *mouseenter(t_jgraphics_tester *x, t_object *view, t_pt, t_atom_long) {
    if (x->cursormode >= 0) {
        jmouse_setcursor(view, &x->j_box.b_ob, static_cast<t_jmouse_cursortype>(x->cursormode));
    } else if (x->cursormode == -2) {
        set_disc_cursor(view, x);
    }
    return nullptr;
}

// Reads the file named (or chosen in the open dialog) as an SVG drawing
// when its name ends in ".svg", else as an image.  The name is held whole,
// however long.
void *doread(t_jgraphics_tester *x, t_symbol *, long argc, t_atom *argv) {
    std::string name;
    short path = 0;
    if (argc <= 0 || !argv) {
        std::vector<char> buf(PATH_CHAR_MAX, 0);
        // A result other than 0 means that no file was chosen, and the box keeps what it shows.
        if (open_dialog(buf.data(), &path, nullptr, nullptr, 0) != 0) return nullptr;
        name = buf.data();
    } else {
        if (atom_gettype(argv) != A_SYM) {
            object_error(&x->j_box.b_ob, "read: the first argument must be a file name");
            return nullptr;
        }
        name = atom_getsym(argv)->s_name;
        if (!name.empty()) {
            // The search writes the name it found back into the buffer,
            // which therefore holds a whole path name besides the name.
            std::vector<char> buf(std::max<size_t>(PATH_CHAR_MAX, name.size() + 1), 0);
            // The buffer is filled with zeros and is at least one longer than the name, so the
            // copy ends in a zero without writing one.
            std::memcpy(buf.data(), name.data(), name.size());
            t_fourcc type = 0;
            if (locatefile_extended(buf.data(), &path, &type, nullptr, 0) != 0) return nullptr;
            name = buf.data();
        }
    }
    if (name.empty()) {
        redraw(x);
        return nullptr;
    }
    const size_t n = name.size();
    // The name must be longer than the ending itself, so a file called just ".svg" is read as an
    // image. Case does not matter: "A.SVG" counts as SVG.
    const bool svg = n > 4 && strcasecmp(name.c_str() + n - 4, ".svg") == 0;
    if (svg) {
        t_jsvg *s = jsvg_create_from_file(name.c_str(), path);
        if (s) {
            // The old drawing is released only once the new one has loaded. If loading fails, the
            // previous picture and the chosen drawing both stay; images are handled the same way.
            if (x->svg) jsvg_destroy(x->svg);
            x->svg = s;
            x->current = svg_drawing;
        }
    } else if (t_jsurface *img = jgraphics_image_surface_create_from_file(name.c_str(), path)) {
        if (x->image) jgraphics_surface_destroy(x->image);
        x->image = img;
        x->current = image_drawing;
    }
    redraw(x);
    return nullptr;
}

void *read_msg(t_jgraphics_tester *x, t_symbol *s, long argc, t_atom *argv) {
    // The count travels as a short, hence the limit. Without it 32768 arguments would become
    // -32768, and doread would open the dialog instead of using the name.
    defer_low(x, as_method(doread), s, static_cast<short>(std::min<long>(argc, 32767)), argv);
    return nullptr;
}

void *paint(t_jgraphics_tester *x, t_object *view) {
    t_jgraphics *g = patcherview_get_jgraphics(view);
    if (!g) return nullptr;
    t_rect rect{0, 0, 0, 0};
    jbox_get_rect_for_view(&x->j_box.b_ob, view, &rect);
    t_jmatrix m = x->usermatrix;
    if (x->autoscale) {
        t_jmatrix s;
        jgraphics_matrix_init_scale(&s, rect.width, rect.height);
        // With autoscale on, the box size goes into the matrix and the drawing is told its size is
        // 1 by 1. The scale comes first and the user transform acts on the result: in a 200 by 100
        // box (1, 1) becomes (200, 100) and is then transformed.
        jgraphics_matrix_multiply(&m, &s, &x->usermatrix);
    }
    jgraphics_set_matrix(g, &m);
    if (x->pattern) {
        // The matrix is handed to the pattern on every paint, so the pattern messages need only
        // change the stored matrix, and a newly built pattern picks it up too.
        jgraphics_pattern_set_matrix(x->pattern, &x->patternmatrix);
        jgraphics_set_source(g, x->pattern);
        jgraphics_paint(g);
    }
    if (x->current) {
        // Resets the source to black. Drawings such as snippet_path set no colour, and would
        // otherwise be stroked with the pattern.
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        // Set just around the call, so that image_drawing and svg_drawing find this box and no
        // stale pointer is left behind.
        s_current_graphics_tester = x;
        if (x->autoscale) x->current(g, 1, 1);
        else x->current(g, rect.width, rect.height);
        s_current_graphics_tester = nullptr;
    }
    return nullptr;
}

void *identity(t_jgraphics_tester *x) {
    jgraphics_matrix_init_identity(&x->usermatrix);
    redraw(x);
    return nullptr;
}
void *translate(t_jgraphics_tester *x, double tx, double ty) {
    // Builds on whatever earlier messages left in the matrix; "identity" is the way back to the
    // start.
    jgraphics_matrix_translate(&x->usermatrix, tx, ty);
    redraw(x);
    return nullptr;
}
// Gives the i-th argument as a number, or the given default when the message is too short: "rotate
// 90" turns about (0, 0).
double arg(long argc, t_atom *argv, long i, double missing) { return i < argc && argv ? atom_getfloat(argv + i) : missing; }

// Rotation by the angle in degrees about (cx, cy).
void *rotate(t_jgraphics_tester *x, t_symbol *, long argc, t_atom *argv) {
    const double angle = arg(argc, argv, 0, 0), cx = arg(argc, argv, 1, 0), cy = arg(argc, argv, 2, 0);
    jgraphics_matrix_translate(&x->usermatrix, -cx, -cy);
    jgraphics_matrix_rotate(&x->usermatrix, angle * kPi / 180);
    jgraphics_matrix_translate(&x->usermatrix, cx, cy);
    redraw(x);
    return nullptr;
}
void *scale(t_jgraphics_tester *x, double sx, double sy) {
    jgraphics_matrix_scale(&x->usermatrix, sx, sy);
    redraw(x);
    return nullptr;
}
void *patternidentity(t_jgraphics_tester *x) {
    jgraphics_matrix_init_identity(&x->patternmatrix);
    redraw(x);
    return nullptr;
}
void *patterntranslate(t_jgraphics_tester *x, double tx, double ty) {
    jgraphics_matrix_translate(&x->patternmatrix, tx, ty);
    redraw(x);
    return nullptr;
}
void *patternrotate(t_jgraphics_tester *x, double degrees) {
    jgraphics_matrix_rotate(&x->patternmatrix, degrees * kPi / 180);
    redraw(x);
    return nullptr;
}
void *patternscale(t_jgraphics_tester *x, double sx, double sy) {
    jgraphics_matrix_scale(&x->patternmatrix, sx, sy);
    redraw(x);
    return nullptr;
}

// The gradient of the stored geometry and stops, in place of the pattern
// (none with fewer than two stops).
void rebuild_gradient(t_jgraphics_tester *x) {
    destroy_pattern(x);
    // A single stop makes no gradient. The geometry stays stored, so the second "addcolorstop" can
    // build one without another "setpattern".
    if (x->nstops < 2) return;
    x->pattern = x->radial ? jgraphics_pattern_create_radial(x->x0, x->y0, x->r0, x->x1, x->y1, x->r1)
                           : jgraphics_pattern_create_linear(x->x0, x->y0, x->x1, x->y1);
    if (x->pattern)
        for (t_atom_long i = 0; i < x->nstops; i++) {
            // Stops are stored as five doubles in a row: offset, red, green, blue, alpha. The stop
            // with i = 2 thus begins at element 10.
            const double *s = x->stops + 5 * i;
            jgraphics_pattern_add_color_stop_rgba(x->pattern, s[0], s[1], s[2], s[3], s[4]);
        }
    redraw(x);
}

void *setpattern(t_jgraphics_tester *x, t_symbol *, long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return nullptr;
    // The old pattern goes before the arguments are understood, so an unknown word leaves the box
    // without a pattern.
    destroy_pattern(x);
    if (atom_gettype(argv) == A_FLOAT) {
        x->pattern = jgraphics_pattern_create_rgba(arg(argc, argv, 0, 0), arg(argc, argv, 1, 0),
                                                   arg(argc, argv, 2, 0), arg(argc, argv, 3, 1));
    } else if (atom_gettype(argv) == A_SYM) {
        t_symbol *kind = atom_getsym(argv);
        if (kind == gensym("linear")) {
            x->x0 = arg(argc, argv, 1, 0);
            x->y0 = arg(argc, argv, 2, 0);
            x->x1 = arg(argc, argv, 3, 0);
            x->y1 = arg(argc, argv, 4, 0);
            x->radial = 0;
            rebuild_gradient(x);
        } else if (kind == gensym("radial")) {
            x->x0 = arg(argc, argv, 1, 0);
            x->y0 = arg(argc, argv, 2, 0);
            // Missing radii count as 1, unlike the coordinates, which count as 0.
            x->r0 = arg(argc, argv, 3, 1);
            x->x1 = arg(argc, argv, 4, 0);
            x->y1 = arg(argc, argv, 5, 0);
            x->r1 = arg(argc, argv, 6, 1);
            x->radial = 1;
            rebuild_gradient(x);
        }
    }
    redraw(x);
    return nullptr;
}

void *addcolorstop(t_jgraphics_tester *x, t_symbol *, long argc, t_atom *argv) {
    // Room for one stop more than now, at five doubles each: the third stop asks for 15 doubles,
    // 120 bytes where a double takes 8.
    const auto bytes = static_cast<t_ptr_size>(x->nstops + 1) * 5 * sizeof(double);
    // The result is held apart from x->stops, so that on failure the old block and its count stay
    // valid.
    auto *grown = static_cast<double *>(x->stops ? sysmem_resizeptr(x->stops, bytes) : sysmem_newptr(bytes));
    if (!grown) {
        object_error(&x->j_box.b_ob, "addcolorstop: out of memory");
        return nullptr;
    }
    x->stops = grown;
    double *s = x->stops + 5 * x->nstops;
    for (long i = 0; i < 4; i++) s[i] = arg(argc, argv, i, 0);
    // Alpha defaults to 1, so a stop given without it is opaque.
    s[4] = arg(argc, argv, 4, 1);
    x->nstops++;
    // Puts the gradient in place of any current pattern, a plain colour included.
    rebuild_gradient(x);
    return nullptr;
}

void *clearcolorstops(t_jgraphics_tester *x) {
    if (x->stops) sysmem_freeptr(x->stops);
    x->stops = nullptr;
    x->nstops = 0;
    if (x->pattern) {
        // The type decides: a gradient has lost its stops and is dropped by the rebuild, while a
        // plain colour does not depend on them and stays.
        const t_atom_long type = jgraphics_pattern_get_type(x->pattern);
        if (type == JGRAPHICS_PATTERN_TYPE_LINEAR || type == JGRAPHICS_PATTERN_TYPE_RADIAL) rebuild_gradient(x);
    }
    return nullptr;
}

void *autoscale(t_jgraphics_tester *x, t_atom_long way) {
    x->autoscale = way;
    redraw(x);
    return nullptr;
}

void *size(t_jgraphics_tester *x, t_atom_long w, t_atom_long h) {
    const t_size sz = {static_cast<double>(w), static_cast<double>(h)};
    jbox_set_size(&x->j_box.b_ob, &sz);
    return nullptr;
}

// A message handler is not told which message called it, so every slot gets its own instance. The
// numbers differ by one: "param1" writes param[0].
template <int N> void *param(t_jgraphics_tester *x, double v) {
    x->param[N] = v;
    redraw(x);
    return nullptr;
}

void *int_(t_jgraphics_tester *x, t_atom_long n) {
    // A number out of range keeps the current drawing. The redraw follows either way, so sending
    // 25 again asks for one more step of the scroll drawing.
    if (n >= 0 && n < 30) x->current = s_paint_methods[n];
    redraw(x);
    return nullptr;
}

void *paintmeth(t_jgraphics_tester *x, t_symbol *s) {
    // Any word but "rectangle" clears the drawing and leaves just the pattern. Symbols are unique,
    // so comparing pointers is enough.
    x->current = s == gensym("rectangle") ? s_paint_methods[0] : nullptr;
    redraw(x);
    return nullptr;
}

} // namespace

t_drawing graphics_tester_drawing(t_atom_long n) { return n >= 0 && n < 30 ? s_paint_methods[n] : nullptr; }
// Like the SVG drawing below, it takes its picture from the box being painted, so called outside
// paint it returns without drawing.
t_drawing graphics_tester_image_drawing() { return image_drawing; }
t_drawing graphics_tester_svg_drawing() { return svg_drawing; }

void graphics_tester_reset_scroll() {
    // The surface is released before the state is overwritten, because the struct holds its only
    // pointer. The next scroll paint then starts afresh at its own size.
    if (s_scroll.surf) jgraphics_surface_destroy(s_scroll.surf);
    s_scroll = ScrollState{};
}

void jgraphics_tester_initclass() {
    if (s_jgraphics_tester_class) return;
    t_class *c = class_new("jgraphics_tester", as_method(jgraphics_tester_new), as_method(jgraphics_tester_free),
                           sizeof(t_jgraphics_tester), nullptr, A_GIMME, 0);
    if (!c) return;
    jbox_initclass(c, 0x100000);
    class_addmethod(c, as_method(setmouse), "setmouse", A_LONG, 0);
    class_addmethod(c, as_method(mouseenter), "mouseenter", A_CANT, 0);
    class_addmethod(c, as_method(read_msg), "read", A_GIMME, 0);
    class_addmethod(c, as_method(paint), "paint", A_CANT, 0);
    class_addmethod(c, as_method(identity), "identity", 0);
    class_addmethod(c, as_method(translate), "translate", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(rotate), "rotate", A_GIMME, 0);
    class_addmethod(c, as_method(scale), "scale", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(patternidentity), "patternidentity", 0);
    class_addmethod(c, as_method(patterntranslate), "patterntranslate", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(patternrotate), "patternrotate", A_FLOAT, 0);
    class_addmethod(c, as_method(patternscale), "patternscale", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(setpattern), "setpattern", A_GIMME, 0);
    class_addmethod(c, as_method(addcolorstop), "addcolorstop", A_GIMME, 0);
    class_addmethod(c, as_method(autoscale), "autoscale", A_LONG, 0);
    class_addmethod(c, as_method(size), "size", A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(clearcolorstops), "clearcolorstops", 0);
    class_addmethod(c, as_method(param<0>), "param1", A_FLOAT, 0);
    class_addmethod(c, as_method(param<1>), "param2", A_FLOAT, 0);
    class_addmethod(c, as_method(param<2>), "param3", A_FLOAT, 0);
    class_addmethod(c, as_method(param<3>), "param4", A_FLOAT, 0);
    class_addmethod(c, as_method(int_), "int", A_LONG, 0);
    class_addmethod(c, as_method(paintmeth), "paintmeth", A_SYM, 0);
    // The class is registered after its methods are in place, and the static pointer is set only
    // on success. After a failure a later call can therefore try again.
    if (class_register(gensym("box"), c) != 0) {
        class_free(c);
        return;
    }
    s_jgraphics_tester_class = c;
    // The prototype supplies the attributes a new box starts with: a rectangle at (0, 0), 128 wide
    // and 128 high.
    if (t_dictionary *proto = dictionary_prototypefromclass(c)) {
        t_atom r[4];
        for (int i = 0; i < 4; i++) atom_setlong(r + i, i < 2 ? 0 : 128);
        dictionary_appendatoms(proto, gensym("rect"), 4, r);
    }
}

} // namespace zam_testclasses
