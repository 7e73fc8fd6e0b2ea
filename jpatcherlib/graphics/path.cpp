// Paths: construction in device space, stored paths, queries, fill and
// stroke settings, filling, stroking (with dashes and their offset),
// painting, and the fast rectangle and line calls.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <algorithm>
#include <cmath>

using juce::AffineTransform;
using juce::Path;

// Builds a path, fills or strokes it with the state's source, and offers immediate rectangle and
// line calls that bypass it. Points given to move, line and curve go through the user transform as
// they arrive, so later transform changes leave them alone; queries map back with the inverse.
// Filling and stroking then apply the screen transform. The preserving variants keep the path,
// while plain fill and stroke clear it afterwards. Line width, dashes, fill rule and transforms
// live in the shared state and are read at the moment of drawing.
static constexpr double kTwoPi = 6.283185307179586;

static juce::Point<float> to_device(t_jgraphics *g, double x, double y) {
    return juce::Point<float>((float)x, (float)y).transformedBy(g->state->user_transform);
}

// ---- Construction. ----

extern "C" void jgraphics_new_path(t_jgraphics *g) { g->path.clear(); }

extern "C" void jgraphics_move_to(t_jgraphics *g, double x, double y) { g->path.startNewSubPath(to_device(g, x, y)); }

extern "C" void jgraphics_line_to(t_jgraphics *g, double x, double y) { g->path.lineTo(to_device(g, x, y)); }

extern "C" void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3) {
    g->path.cubicTo(to_device(g, x1, y1), to_device(g, x2, y2), to_device(g, x3, y3));
}

extern "C" void jgraphics_get_current_point(t_jgraphics *g, double *x, double *y) {
    // The stored position is in device space. Taking it back to user space lets the relative calls
    // add their offsets in user units before the sum is transformed again.
    auto p = g->path.getCurrentPosition().transformedBy(g->state->inverse_user_transform);
    if (x) *x = p.x;
    if (y) *y = p.y;
}

extern "C" void jgraphics_rel_move_to(t_jgraphics *g, double dx, double dy) {
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    jgraphics_move_to(g, x + dx, y + dy);
}

extern "C" void jgraphics_rel_line_to(t_jgraphics *g, double dx, double dy) {
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    jgraphics_line_to(g, x + dx, y + dy);
}

extern "C" void jgraphics_rel_curve_to(t_jgraphics *g, double dx1, double dy1, double dx2, double dy2, double dx3,
                                       double dy3) {
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    // All three points are offsets from the point where the curve starts, not each from the one
    // before.
    jgraphics_curve_to(g, x + dx1, y + dy1, x + dx2, y + dy2, x + dx3, y + dy3);
}

extern "C" void jgraphics_close_path(t_jgraphics *g) { g->path.closeSubPath(); }

// Brings a2 to the side of a1 the arc runs towards, whole turns at a time.
static bool arc_angles(double a1, double &a2, bool negative) {
    if (!std::isfinite(a1) || !std::isfinite(a2)) return false;
    double gap = negative ? a2 - a1 : a1 - a2;
    if (gap > 0) {
        double turns = std::ceil(gap / kTwoPi);
        a2 += negative ? -turns * kTwoPi : turns * kTwoPi;
        // Float rounding of the step may leave a2 a hair short.
        if (!negative && a2 < a1) a2 += kTwoPi;
        if (negative && a2 > a1) a2 -= kTwoPi;
    }
    return true;
}

static void add_arc(t_jgraphics *g, double xc, double yc, double rx, double ry, double a1, double a2, bool negative) {
    if (!arc_angles(a1, a2, negative)) return;
    bool empty = g->path.isEmpty();
    const auto &u = g->state->user_transform;
    bool identity = u.isIdentity();
    // addArc makes ellipses only along the axes, which a rotated or skewed transform would not
    // keep. The whole path is therefore taken to user space, extended there and mapped back, so
    // the new arc also joins the current point correctly.
    if (!identity) g->path.applyTransform(g->state->inverse_user_transform);
    // The toolkit measures angles clockwise from the top, while callers measure from the positive
    // x axis, hence the added quarter turn: angle 0 becomes a quarter turn, the rightmost point.
    // Only an empty path starts a new sub-path; otherwise a line joins the current point to the
    // arc.
    g->path.addArc((float)(xc - rx), (float)(yc - ry), (float)(2 * rx), (float)(2 * ry), (float)(a1 + kTwoPi / 4),
                   (float)(a2 + kTwoPi / 4), empty);
    if (!identity) g->path.applyTransform(u);
}

extern "C" void jgraphics_arc(t_jgraphics *g, double xc, double yc, double r, double a1, double a2) {
    add_arc(g, xc, yc, r, r, a1, a2, false);
}

extern "C" void jgraphics_arc_negative(t_jgraphics *g, double xc, double yc, double r, double a1, double a2) {
    add_arc(g, xc, yc, r, r, a1, a2, true);
}

extern "C" void jgraphics_ovalarc(t_jgraphics *g, double xc, double yc, double rx, double ry, double a1, double a2) {
    add_arc(g, xc, yc, rx, ry, a1, a2, false);
}

extern "C" void jgraphics_rectangle(t_jgraphics *g, double x, double y, double w, double h) {
    Path p;
    p.addRectangle((float)x, (float)y, (float)w, (float)h);
    g->path.addPath(p, g->state->user_transform);
}

extern "C" void jgraphics_ellipse(t_jgraphics *g, double x, double y, double w, double h) {
    Path p;
    p.addEllipse((float)x, (float)y, (float)w, (float)h);
    g->path.addPath(p, g->state->user_transform);
}

extern "C" void jgraphics_oval(t_jgraphics *g, double x, double y, double w, double h) {
    g->path.startNewSubPath((float)(x + w / 2), (float)y);
    g->path.addArc((float)x, (float)y, (float)w, (float)h, 0, (float)kTwoPi, true);
    g->path.closeSubPath();
}

extern "C" void jgraphics_rectangle_rounded(t_jgraphics *g, double x, double y, double w, double h, double ow,
                                            double oh) {
    // The sizes are the full width and height of a corner's ellipse, halved where the edges begin
    // and end: with w = 100 and ow = 20 the top edge runs from x + 10 to x + 90. They are limited
    // to w and h so that opposite corners never overlap.
    ow = ow < 0 ? 0 : (ow > w ? w : ow);
    oh = oh < 0 ? 0 : (oh > h ? h : oh);
    // A corner needs both sizes: with one of them 0 every corner is square
    // (rather than the edges running to the middle of a corner).
    if (!(ow > 0 && oh > 0)) ow = oh = 0;
    bool corners = ow > 0 && oh > 0;
    const float q = (float)(kTwoPi / 4);
    Path p;
    p.startNewSubPath((float)x, (float)(y + oh / 2));
    if (corners) p.addArc((float)x, (float)y, (float)ow, (float)oh, 3 * q, 4 * q);
    // An edge is left out when the corners take up its whole length, as the two arcs then meet.
    // The outline runs clockwise from the left side, and closing the sub-path supplies the left
    // edge.
    if (w - ow > 0) p.lineTo((float)(x + w - ow / 2), (float)y);
    if (corners) p.addArc((float)(x + w - ow), (float)y, (float)ow, (float)oh, 0, q);
    if (h - oh > 0) p.lineTo((float)(x + w), (float)(y + h - oh / 2));
    if (corners) p.addArc((float)(x + w - ow), (float)(y + h - oh), (float)ow, (float)oh, q, 2 * q);
    if (w - ow > 0) p.lineTo((float)(x + ow / 2), (float)(y + h));
    if (corners) p.addArc((float)x, (float)(y + h - oh), (float)ow, (float)oh, 2 * q, 3 * q);
    p.closeSubPath();
    g->path.addPath(p, g->state->user_transform);
}

extern "C" void jgraphics_path_roundcorners(t_jgraphics *g, double radius) {
    // The path is already in device space, so the radius is in device units and the user transform
    // does not scale it.
    g->path = g->path.createPathWithRoundedCorners((float)radius);
}

// The caller owns the copy and releases it with jgraphics_path_destroy. It holds the points as
// they are stored, and jgraphics_append_path maps them by the user transform in force at that
// time.
extern "C" t_jpath *jgraphics_copy_path(t_jgraphics *g) {
    auto *p = new _jpath;
    p->path = g->path;
    return p;
}

extern "C" void jgraphics_append_path(t_jgraphics *g, t_jpath *path) {
    if (path) g->path.addPath(path->path, g->state->user_transform);
}

extern "C" void jgraphics_path_destroy(t_jpath *path) { delete path; }

// ---- Queries. ----

extern "C" void jgraphics_fill_extents(t_jgraphics *g, double *x1, double *y1, double *x2, double *y2) {
    // The box is found in device space and two opposite corners are mapped back, so under a
    // mirroring transform x1 can be greater than x2. Null pointers are skipped.
    auto b = g->path.getBounds();
    const auto &inv = g->state->inverse_user_transform;
    auto tl = b.getTopLeft().transformedBy(inv), br = b.getBottomRight().transformedBy(inv);
    if (x1) *x1 = tl.x;
    if (y1) *y1 = tl.y;
    if (x2) *x2 = br.x;
    if (y2) *y2 = br.y;
}

extern "C" t_atom_long jgraphics_in_fill(t_jgraphics *g, double x, double y) {
    return g->path.contains(to_device(g, x, y)) ? 1 : 0;
}

extern "C" t_atom_long jgraphics_path_intersects_line(t_jgraphics *g, double x1, double y1, double x2, double y2) {
    return g->path.intersectsLine(juce::Line<float>(to_device(g, x1, y1), to_device(g, x2, y2))) ? 1 : 0;
}

extern "C" t_atom_long jgraphics_ptinroundedrect(t_pt p, t_rect r, double ow, double oh) {
    if (!jgraphics_ptinrect(p, r)) return 0;
    // Cheap tests first: the upright band between the corner columns, then the level band between
    // the corner rows. Here ow and oh act as radii, measured in from each side. In a 100 by 50
    // rectangle with both at 10, (50, 2) is settled by the first band, while (2, 2) reaches the
    // path test and is outside, about 11.3 from the corner's centre at (10, 10).
    if (2 * ow <= r.width && jgraphics_ptinrect(p, t_rect{r.x + ow, r.y, r.width - 2 * ow, r.height})) return 1;
    if (2 * oh <= r.height && jgraphics_ptinrect(p, t_rect{r.x, r.y + oh, r.width, r.height - 2 * oh})) return 1;
    Path rr;
    rr.addRoundedRectangle((float)r.x, (float)r.y, (float)r.width, (float)r.height, (float)ow, (float)oh);
    return rr.contains((float)p.x, (float)p.y) ? 1 : 0;
}

// ---- Settings. ----

extern "C" void jgraphics_set_line_width(t_jgraphics *g, double w) { g->state->line_width = w; }
extern "C" double jgraphics_get_line_width(t_jgraphics *g) { return g->state->line_width; }
extern "C" void jgraphics_set_line_cap(t_jgraphics *g, t_atom_long cap) { g->state->line_cap = cap; }
extern "C" t_atom_long jgraphics_get_line_cap(t_jgraphics *g) { return g->state->line_cap; }
extern "C" void jgraphics_set_line_join(t_jgraphics *g, t_atom_long join) { g->state->line_join = join; }
extern "C" t_atom_long jgraphics_get_line_join(t_jgraphics *g) { return g->state->line_join; }
extern "C" void jgraphics_set_fill_rule(t_jgraphics *g, t_atom_long rule) { g->state->fill_rule = rule; }
extern "C" t_atom_long jgraphics_get_fill_rule(t_jgraphics *g) { return g->state->fill_rule; }

extern "C" void jgraphics_set_dash(t_jgraphics *g, const double *dashes, t_atom_long count, double offset) {
    auto *st = g->state;
    // The state owns its own float copy of the lengths, so the caller's array may go away after
    // the call. A count that is not positive, or a null array, leaves no pattern, which makes the
    // stroke solid.
    delete[] st->dashes;
    st->dashes = nullptr;
    st->dash_count = 0;
    if (count > 0 && dashes) {
        st->dashes = new float[(size_t)count];
        for (t_atom_long i = 0; i < count; i++) st->dashes[i] = (float)dashes[i];
        st->dash_count = count;
    }
    st->dash_offset = offset;
}

// ---- Drawing. ----

void jgraphics_apply_source_brush(t_jgraphics *g, double alpha) {
    auto *st = g->state;
    // Without a source the context keeps whatever fill it had.
    if (!st->source) return;
    jgraphics_juce(g).setFillType(
        st->source->getBrush(st->source_transform.followedBy(st->screen_transform), alpha));
}

// The rectangle that `path` fills once drawn through `t`, when it fills one
// whose sides run along the axes: a single sub-path of straight lines
// through its four corners only, along its sides, going round it once (its
// area is the rectangle's), so that the winding is one everywhere inside
// under either fill rule.
static bool filled_rectangle(const Path &path, const AffineTransform &t, juce::Rectangle<float> &out) {
    juce::Point<float> pts[16];
    int n = 0;
    bool closed = false;
    for (Path::Iterator it(path); it.next();) {
        if (closed) return false; // a second sub-path
        switch (it.elementType) {
        case Path::Iterator::startNewSubPath:
            if (n) return false;
            [[fallthrough]];
        case Path::Iterator::lineTo:
            // Room for more than four points allows repeated corners, such as a last line back to
            // the start before closing; longer outlines go to the general path filler.
            if (n == 16) return false;
            pts[n++] = juce::Point<float>(it.x1, it.y1).transformedBy(t);
            break;
        case Path::Iterator::closePath: closed = true; break;
        default: return false; // curves
        }
    }
    if (n < 4) return false;
    float x1 = pts[0].x, x2 = x1, y1 = pts[0].y, y2 = y1;
    for (int i = 1; i < n; i++) {
        x1 = std::min(x1, pts[i].x);
        x2 = std::max(x2, pts[i].x);
        y1 = std::min(y1, pts[i].y);
        y2 = std::max(y2, pts[i].y);
    }
    if (!(x2 > x1 && y2 > y1)) return false;
    double twice_area = 0;
    for (int i = 0; i < n; i++) {
        const auto &a = pts[i], &b = pts[(i + 1) % n];
        // Exact comparison is intended: a point off the corners by even a rounding error makes the
        // answer false, and the shape is then filled as an ordinary path. The modulo supplies the
        // closing edge whether or not the path was closed.
        if ((a.x != x1 && a.x != x2) || (a.y != y1 && a.y != y2)) return false;
        if (a.x != b.x && a.y != b.y) return false;
        twice_area += (double)a.x * b.y - (double)b.x * a.y;
    }
    // Rules out outlines that pass every test above yet do not go round once. For a 4 by 3
    // rectangle the sum must be 24; going round twice gives 48, and running out and back along the
    // same sides gives 0. The absolute value accepts both directions.
    if (std::fabs(twice_area) != 2.0 * ((double)x2 - x1) * ((double)y2 - y1)) return false;
    out = juce::Rectangle<float>(x1, y1, x2 - x1, y2 - y1);
    return true;
}

extern "C" void jgraphics_fill_preserve(t_jgraphics *g) {
    // The winding rule is kept in the path itself, so it has to be set from the state before the
    // path is filled: 0 selects non-zero winding, anything else even-odd.
    g->path.setUsingNonZeroWinding(g->state->fill_rule == 0);
    jgraphics_apply_source_brush(g, 1);
    // A rectangle is filled as one: the toolkit's path filler leaves the
    // column at the right edge of the clip 1/256 short of full coverage,
    // so a rectangle reaching the surface's right edge would show a seam.
    juce::Rectangle<float> r;
    if (filled_rectangle(g->path, g->state->screen_transform, r)) jgraphics_juce(g).fillRect(r);
    else jgraphics_juce(g).fillPath(g->path, g->state->screen_transform);
}

extern "C" void jgraphics_fill(t_jgraphics *g) {
    jgraphics_fill_preserve(g);
    jgraphics_new_path(g);
}

extern "C" void jgraphics_paint_with_alpha(t_jgraphics *g, double alpha) {
    jgraphics_apply_source_brush(g, alpha);
    auto &gr = jgraphics_juce(g);
    // Covers the bounds of the current clip; the path is neither used nor cleared.
    gr.fillRect(gr.getClipBounds());
}

extern "C" void jgraphics_paint(t_jgraphics *g) { jgraphics_paint_with_alpha(g, 1); }

// The dashes of `src` as open sub-paths: lengths alternate on and off from
// the start of each sub-path, shifted by `offset` along the pattern (an odd
// number of lengths repeats with on and off swapped).  The pattern must
// have a positive total length.
static Path dash_path(const Path &src, const float *dashes, int n, double offset) {
    double period = 0;
    for (int i = 0; i < n; i++) period += std::max(0.0f, dashes[i]);
    // With an odd number of lengths, on and off swap at each repeat, so the pattern returns to its
    // start only after two rounds: a single length of 5 means 5 on and 5 off, a period of 10.
    if (n % 2) period *= 2;
    double shift = std::fmod(offset, period);
    // fmod keeps the sign of the offset. Lengths 4 and 2 with offset -3 give -3 and then 3, so the
    // first dash has 1 left.
    if (shift < 0) shift += period;

    int idx = 0;
    bool on = true;
    double remaining = 0;
    // Uses up the shift entry by entry, flipping on and off at each step. An entry exactly as long
    // as what is left of the shift is passed whole, and the next one then starts in full.
    auto restart = [&]() {
        idx = 0;
        on = true;
        remaining = std::max(0.0f, dashes[0]);
        double o = shift;
        while (o > 0) {
            if (remaining > o) {
                remaining -= o;
                break;
            }
            o -= remaining;
            idx = (idx + 1) % n;
            on = !on;
            remaining = std::max(0.0f, dashes[idx]);
        }
    };

    Path out;
    juce::PathFlatteningIterator it(src);
    int sub = -1;
    bool drawing = false;
    while (it.next()) {
        // Each sub-path starts the pattern afresh. Between the flattened segments of one sub-path
        // the state carries on, so a dash runs round corners and along curves without a break.
        if (it.subPathIndex != sub) {
            sub = it.subPathIndex;
            restart();
            drawing = false;
        }
        juce::Point<double> a(it.x1, it.y1), b(it.x2, it.y2);
        double len = a.getDistanceFrom(b), pos = 0;
        while (pos < len) {
            // Entries of length 0 are stepped over without moving along the line. If all were 0
            // this would never end, which is why the total must be positive.
            if (remaining <= 0) {
                idx = (idx + 1) % n;
                on = !on;
                remaining = std::max(0.0f, dashes[idx]);
                drawing = false;
                continue;
            }
            double step = std::min(remaining, len - pos);
            if (on) {
                auto p0 = a + (b - a) * (pos / len), p1 = a + (b - a) * ((pos + step) / len);
                if (!drawing) out.startNewSubPath(p0.toFloat());
                out.lineTo(p1.toFloat());
                drawing = true;
            }
            pos += step;
            remaining -= step;
        }
    }
    return out;
}

extern "C" void jgraphics_stroke_preserve(t_jgraphics *g) {
    auto *st = g->state;
    // Any join other than 0 and 1 is drawn bevelled, and any cap other than 0 and 1 square.
    auto joint = st->line_join == 0   ? juce::PathStrokeType::mitered
                 : st->line_join == 1 ? juce::PathStrokeType::curved
                                      : juce::PathStrokeType::beveled;
    auto cap = st->line_cap == 0   ? juce::PathStrokeType::butt
               : st->line_cap == 1 ? juce::PathStrokeType::rounded
                                   : juce::PathStrokeType::square;
    auto &gr = jgraphics_juce(g);
    double period = 0;
    for (int i = 0; i < st->dash_count; i++) period += std::max(0.0f, st->dashes[i]);
    // A missing pattern, or one whose total is zero or infinite, is stroked solid; this keeps the
    // condition dash_path depends on.
    if (st->dash_count < 1 || !(period > 0) || !std::isfinite(period)) {
        // strokePath transforms the points first and then applies the thickness, so the width must
        // already include the screen transform. In the dashed branch below the outline is made in
        // device space and the screen transform scales it while filling, so only the user
        // transform enters k. With factors 2 and 3 and width 1, both ways end at 6.
        double k = jgraphics_scale_factor_from_transform(st->user_transform.followedBy(st->screen_transform));
        g->path.setUsingNonZeroWinding(st->fill_rule == 0);
        jgraphics_apply_source_brush(g, 1);
        gr.strokePath(g->path, juce::PathStrokeType((float)(st->line_width * k), joint, cap), st->screen_transform);
        return;
    }
    double k = jgraphics_scale_factor_from_transform(st->user_transform);
    std::vector<float> scaled((size_t)st->dash_count);
    // The path is in device space, so lengths and offset have to be scaled by the same factor as
    // the line width for the pattern to keep its proportions.
    for (int i = 0; i < st->dash_count; i++) scaled[(size_t)i] = (float)(st->dashes[i] * k);
    Path dashed = dash_path(g->path, scaled.data(), st->dash_count, st->dash_offset * k);
    Path outline;
    juce::PathStrokeType((float)(st->line_width * k), joint, cap).createStrokedPath(outline, dashed);
    jgraphics_apply_source_brush(g, 1);
    gr.fillPath(outline, st->screen_transform);
}

extern "C" void jgraphics_stroke(t_jgraphics *g) {
    jgraphics_stroke_preserve(g);
    jgraphics_new_path(g);
}

// ---- Fast shapes in the state's colour. ----

extern "C" void jgraphics_rectangle_fill_fast(t_jgraphics *g, double x, double y, double w, double h) {
    auto t = jgraphics_get_user_to_screen_transform(g);
    auto p1 = juce::Point<float>((float)x, (float)y).transformedBy(t);
    auto p2 = juce::Point<float>((float)(x + w), (float)(y + h)).transformedBy(t);
    auto &gr = jgraphics_juce(g);
    gr.setColour(g->state->color);
    // The size is rounded from the distance between the corners, not from the rounded right and
    // bottom edges. From 0.4 to 10.8 the left is 0 and the width round(10.4) = 10, so a shape does
    // not change size as it moves by fractions of a pixel.
    gr.fillRect(juce::roundToIntAccurate(p1.x), juce::roundToIntAccurate(p1.y),
                juce::roundToIntAccurate((double)p2.x - p1.x), juce::roundToIntAccurate((double)p2.y - p1.y));
}

extern "C" void jgraphics_rectangle_draw_fast(t_jgraphics *g, double x, double y, double w, double h, double b) {
    auto t = jgraphics_get_user_to_screen_transform(g);
    auto p1 = juce::Point<float>((float)x, (float)y).transformedBy(t);
    auto p2 = juce::Point<float>((float)(x + w), (float)(y + h)).transformedBy(t);
    auto pb = juce::Point<float>((float)(x + b), (float)(y + b)).transformedBy(t);
    // The border is measured by mapping a point b further along and taking the horizontal
    // distance, so it follows the horizontal scale. Less than half a pixel rounds to 0.
    int border = juce::roundToIntAccurate((double)pb.x - p1.x);
    auto &gr = jgraphics_juce(g);
    gr.setColour(g->state->color);
    gr.drawRect(juce::roundToIntAccurate(p1.x), juce::roundToIntAccurate(p1.y),
                juce::roundToIntAccurate((double)p2.x - p1.x), juce::roundToIntAccurate((double)p2.y - p1.y), border);
}

extern "C" void jgraphics_line_draw_fast(t_jgraphics *g, double x1, double y1, double x2, double y2, double lw) {
    auto t = jgraphics_get_user_to_screen_transform(g);
    auto p1 = juce::Point<float>((float)x1, (float)y1).transformedBy(t);
    auto p2 = juce::Point<float>((float)x2, (float)y2).transformedBy(t);
    auto pw = juce::Point<float>((float)(x1 + lw), (float)(y1 + lw)).transformedBy(t);
    auto &gr = jgraphics_juce(g);
    gr.setColour(g->state->color);
    // Unlike the rectangle calls, nothing is rounded here: ends and thickness keep their
    // fractions. The thickness is the horizontal distance to a point lw further along.
    gr.drawLine(p1.x, p1.y, p2.x, p2.y, pw.x - p1.x);
}

extern "C" void jgraphics_diagonal_line_fill(t_jgraphics *g, double lw, t_rect r) {
    // Sizes that are not positive draw nothing (and would never end the
    // loop below, or divide by zero).
    if (!(r.width > 0 && r.height > 0 && lw > 0) || !std::isfinite(r.width) || !std::isfinite(r.height) ||
        !std::isfinite(lw))
        return;
    // The scale and line width set below belong to the state, so they are bracketed by save and
    // restore to keep them from the caller.
    jgraphics_save(g);
    jgraphics_scale(g, r.width, r.width);
    // Divided by the scale just applied, so the lines come out lw wide in the caller's units.
    jgraphics_set_line_width(g, lw / r.width);
    // Each line slopes back by the height, so covering the far corner takes starts up to width +
    // height. This limit is never less: if the height is the larger, 2 * height suffices,
    // otherwise the first term exceeds 2 * width. A width of 100 and height of 50 give 400, where
    // 150 is needed.
    double limit = std::max(2 * r.width * r.width / r.height, 2 * r.height);
    jgraphics_new_path(g);
    // Starts are 2.5 line widths apart, leaving gaps between the strokes; a limit of 400 with lw =
    // 2 steps by 5 and draws 80 lines. No clip is set here, so only the clip already in force
    // stops those that run past the sides.
    for (double x = 0; x < limit; x += 2.5 * lw) {
        jgraphics_move_to(g, x / r.width, r.y);
        jgraphics_line_to(g, (x - r.height) / r.width, r.y + r.height / r.width);
        jgraphics_stroke(g);
    }
    jgraphics_restore(g);
}
