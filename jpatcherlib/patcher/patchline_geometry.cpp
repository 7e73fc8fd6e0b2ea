// Patch-cord geometry: end points from the boxes' outlet and inlet
// placement, the midpoints with their snapping and straightening, the
// cached path and bounds, and hit testing.
#include "jpatcherlib/patcher/patchline_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"

#include <cmath>
#include <cstring>

using namespace zam_patchline;

namespace {

// A null trail means zero midpoints, so code that may meet a cord without a trail checks this
// before calling pts, which follows the pointer unchecked.
t_atom_long count(const t_jpatchline *x) { return x->trail ? x->trail->count : 0; }
// The result is good only until alloctrail or jpatchline_insertsegment puts a new block in place
// of the trail.
t_pt *pts(t_jpatchline *x) { return x->trail->pts; }

// Header and points share one block. The memory comes cleared, so count starts at 0, and null
// means the allocation failed.
jpatchline_trail *newtrail(t_atom_long capacity) {
    const size_t bytes = offsetof(jpatchline_trail, pts) + static_cast<size_t>(capacity) * sizeof(t_pt);
    auto *t = static_cast<jpatchline_trail *>(sysmem_newptrclear(static_cast<t_ptr_size>(bytes)));
    if (t) t->capacity = capacity;
    return t;
}

void changed(t_jpatchline *x) { jpatchline_notifychanged(O(x)); }

// The port's placement relative to its box and the box's patching
// rectangle.
t_zam_err portpoint(t_object *box, t_atom_long index, bool outlet, double *px, double *py) {
    t_rect p = {0, 0, 0, 0};
    const t_zam_err err = jbox_ioplacement(box, nullptr, index, &p, nullptr, outlet ? 1 : 0);
    // Both coordinates are written even when err reports a failure. A box at 100, 50 with an
    // outlet port at 10, 18 sized 8 by 4 gives 114, 71: the middle of the port on its last row. An
    // inlet uses the port's top edge instead.
    const t_rect r = reinterpret_cast<t_jbox *>(box)->b_patching_rect;
    *px = r.x + p.x + 0.5 * p.width;
    *py = outlet ? r.y + p.y + p.height - 1 : r.y + p.y;
    return err;
}

// The scratch context on which every path is built.
t_jgraphics *scratch() {
    // Created on first use and shared by all cords, so a user must clear the current path before
    // building its own.
    static t_jgraphics *const g = jgraphics_create(nullptr);
    return g;
}

// Half-unit coordinates put a line of width 1 over a single row of pixels instead of across two.
// Truncation goes toward zero: 12.9 becomes 12.5 and -3.2 becomes -2.5.
double pathcoord(double v) { return std::trunc(v) + 0.5; }

bool inside(const t_pt &p, const t_rect &r) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

bool unit(float v) { return v >= 0.0f && v <= 1.0f; }

} // namespace

// ---- Shared within the cord files. ----

void zam_patchline::droppath(t_jpatchline *x) {
    // A null path is what tells jpatchline_getbounds and paint_on to rebuild, so the pointer must
    // be cleared along with the destroy.
    if (x->path) jgraphics_path_destroy(x->path);
    x->path = nullptr;
}

bool zam_patchline::alloctrail(t_jpatchline *x, t_atom_long n) {
    if (x->trail && x->trail->capacity >= n) return true;
    // The old points are not carried over: a replaced trail starts empty with count 0, so the
    // caller must write the points again. Room for at least 10 is made, so asking for 3 gives 10
    // and asking for 14 gives 14.
    jpatchline_trail *t = newtrail(n > 10 ? n : 10);
    // Leaving before the old trail is freed lets the cord keep its points when memory runs out.
    if (!t) return false;
    if (x->trail) sysmem_freeptr(x->trail);
    x->trail = t;
    return true;
}

extern "C" {

// ---- End points. ----

t_zam_err jpatchline_getstartpoint(t_object *line, double *px, double *py) {
    t_jpatchline *x = L(line);
    double dx = 0, dy = 0;
    // Either output may be null; a local stands in, so the code below can write both without
    // checks.
    if (!px) px = &dx;
    if (!py) py = &dy;
    *px = *py = 0;
    if (!x) return -1;
    if (x->box1) return portpoint(x->box1, x->outletnum, true, px, py);
    // Without a source box the first midpoint is the start, and a cord with neither has no start
    // point.
    if (count(x) == 0) return -1;
    *px = pts(x)[0].x;
    *py = pts(x)[0].y;
    return 0;
}

t_zam_err jpatchline_getendpoint(t_object *line, double *px, double *py) {
    t_jpatchline *x = L(line);
    double dx = 0, dy = 0;
    if (!px) px = &dx;
    if (!py) py = &dy;
    *px = *py = 0;
    if (!x) return -1;
    if (x->box2) return portpoint(x->box2, x->inletnum, false, px, py);
    // Without a destination box the last midpoint doubles as the end point.
    const t_atom_long n = count(x);
    if (n == 0) return -1;
    *px = pts(x)[n - 1].x;
    *py = pts(x)[n - 1].y;
    return 0;
}

// ---- Midpoints. ----

t_zam_err jpatchline_dosetmidpoint(t_object *line, t_atom_long index, double px, double py) {
    // Stores the point and drops the path but sends no notification, so jpatchline_settrail can
    // place many points and notify once.
    t_jpatchline *x = L(line);
    if (!x) return -1;
    const t_atom_long n = count(x);
    if (n == 0) return -1;
    // An index out of range, such as -1, means the last midpoint.
    if (index < 0 || index >= n) index = n - 1;
    if (x->straightthresh > 0) {
        // Snapping compares the new point with a neighbour: the previous midpoint, or for index 0
        // the outlet, else the next midpoint, else the end point.
        t_pt ref = {0, 0};
        if (index > 0) ref = pts(x)[index - 1];
        else if (x->box1) jpatchline_getstartpoint(line, &ref.x, &ref.y);
        else if (n >= 2) ref = pts(x)[1];
        else jpatchline_getendpoint(line, &ref.x, &ref.y);
        // With a threshold of 5 and a reference at 100, 50, the point 180, 53 is mostly horizontal
        // and gets y 50, while 103, 90 is mostly vertical and gets x 100. Equal distances count as
        // vertical.
        const double dx = std::fabs(ref.x - px), dy = std::fabs(ref.y - py);
        if (dx > dy) {
            // Mostly horizontal; the first segment of a cord from an outlet
            // keeps its slant.
            if (dy <= x->straightthresh && (index > 0 || !x->box1)) py = ref.y;
        } else if (dx <= x->straightthresh) {
            px = ref.x;
        }
    }
    pts(x)[index] = {px, py};
    droppath(x);
    return 0;
}

t_zam_err jpatchline_setmidpoint(t_object *line, t_atom_long index, double px, double py) {
    const t_zam_err err = jpatchline_dosetmidpoint(line, index, px, py);
    if (err == 0) changed(L(line));
    return err;
}

t_zam_err jpatchline_settrail(t_object *line, t_atom_long argc, t_atom *argv) {
    t_jpatchline *x = L(line);
    if (!x) return -1;
    // Bad arguments are taken as an empty list, which clears the midpoints.
    if (argc < 0 || !argv) argc = 0;
    // Atoms come in x, y pairs and an odd one at the end is ignored, so 5 atoms give 2 points.
    const t_atom_long n = argc / 2;
    if (!alloctrail(x, n)) return -4;
    double off[2] = {0, 0};
    if (t_jpatcher *p = zam_jpatcher::P(x->patcher)) {
        off[0] = p->pasteoffset[0];
        off[1] = p->pasteoffset[1];
    }
    // The count must be set before the loop, because jpatchline_dosetmidpoint refuses an empty
    // trail and turns an index beyond the count into the last one.
    x->trail->count = n;
    for (t_atom_long j = 0; j < n; j++) {
        const float fx = static_cast<float>(atom_getfloat(argv + 2 * j));
        const float fy = static_cast<float>(atom_getfloat(argv + 2 * j + 1));
        jpatchline_dosetmidpoint(line, j, fx + off[0], fy + off[1]);
    }
    // The ends are judged only once all points are in place, since the test looks at two
    // neighbouring midpoints at each end.
    jpatchline_straightenends(line);
    changed(x);
    return 0;
}

t_zam_err jpatchline_insertsegment(t_object *line, t_atom_long index, double px, double py) {
    t_jpatchline *x = L(line);
    if (!x) return -1;
    const t_atom_long n = count(x);
    if (!x->trail || n >= x->trail->capacity) {
        // Grows here rather than through alloctrail, which would lose the points. A full trail of
        // 10 becomes one of 30.
        jpatchline_trail *t = newtrail((x->trail ? x->trail->capacity : 0) + 20);
        if (!t) return -4;
        if (x->trail) {
            std::memcpy(t->pts, x->trail->pts, static_cast<size_t>(n) * sizeof(t_pt));
            sysmem_freeptr(x->trail);
        }
        t->count = n;
        x->trail = t;
    }
    // An index out of range appends; index n itself is valid and does the same.
    if (index < 0 || index > n) index = n;
    // Opens a gap at index. With 3 points and index 1, points 1 and 2 move to 2 and 3; the ranges
    // overlap, hence memmove.
    std::memmove(pts(x) + index + 1, pts(x) + index, static_cast<size_t>(n - index) * sizeof(t_pt));
    pts(x)[index] = {px, py};
    x->trail->count = n + 1;
    changed(x);
    return 0;
}

t_zam_err jpatchline_removesegment(t_object *line, t_atom_long index) {
    t_jpatchline *x = L(line);
    if (!x) return -1;
    const t_atom_long n = count(x);
    // Nothing to remove counts as success, without a notification.
    if (n == 0) return 0;
    if (index < 0 || index >= n) index = n - 1;
    // Removing the last point moves zero bytes and just lowers the count; the capacity stays for
    // later inserts.
    std::memmove(pts(x) + index, pts(x) + index + 1, static_cast<size_t>(n - index - 1) * sizeof(t_pt));
    x->trail->count = n - 1;
    changed(x);
    return 0;
}

t_zam_err jpatchline_movesegment(t_object *line, t_symbol *, long argc, t_atom *argv, t_atom *) {
    t_jpatchline *x = L(line);
    if (!x || argc < 3 || !argv) return -1;
    // Segment c runs from midpoint c - 1 to midpoint c, the numbering jpatchline_hittest reports.
    // With 4 midpoints c may be 1 to 3; the segments that touch the boxes are refused.
    const t_atom_long c = atom_getlong(argv);
    if (c < 1 || c > count(x) - 1) return -1;
    float dx = static_cast<float>(atom_getfloat(argv + 1));
    float dy = static_cast<float>(atom_getfloat(argv + 2));
    const bool free = argc > 3 && atom_getlong(argv + 3) != 0;
    t_pt &a = pts(x)[c - 1];
    t_pt &b = pts(x)[c];
    if (!free) {
        // A horizontal segment moves only up and down, a vertical one only
        // sideways.
        if (a.y == b.y) dx = 0;
        // A slanted segment keeps both offsets. If the two points coincide, both tests hold and
        // the segment does not move.
        if (a.x == b.x) dy = 0;
    }
    a.x += dx;
    a.y += dy;
    b.x += dx;
    b.y += dy;
    changed(x);
    return 0;
}

t_zam_err jpatchline_offsetmidpoints(t_object *line, double dx, double dy) {
    t_jpatchline *x = L(line);
    if (!x) return -1;
    for (t_atom_long i = 0; i < count(x); i++) {
        pts(x)[i].x += dx;
        pts(x)[i].y += dy;
    }
    // Puts the straight ends back on their ports' x after the shift; passing 0 leaves the single
    // notification to the next line.
    jpatchline_dostraighten(line, 0);
    changed(x);
    return 0;
}

void jpatchline_straightenends(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x || count(x) < 2) return;
    const t_atom_long n = count(x);
    t_pt *p = pts(x);
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_getstartpoint(line, &sx, &sy);
    // When the segment after the first midpoint is horizontal, that midpoint can slide along it to
    // stand under the outlet without adding a slant.
    if (p[0].y == p[1].y) p[0].x = sx;
    // Without a source box the start is p[0] itself, so the test has to look at p[1].
    double c = x->box1 ? p[0].x : p[1].x;
    // The limit is strict: with the start at x 100, a point at 105 is made straight and one at 106
    // is not. The flag is kept so that jpatchline_dostraighten can align the end again later.
    x->straightstart = sx - 6 < c && c < sx + 6 ? 1 : 0;
    if (x->straightstart) p[0].x = sx;
    jpatchline_getendpoint(line, &ex, &ey);
    if (p[n - 1].y == p[n - 2].y) p[n - 1].x = ex;
    c = x->box2 ? p[n - 1].x : p[n - 2].x;
    x->straightend = ex - 6 < c && c < ex + 6 ? 1 : 0;
    if (x->straightend) p[n - 1].x = ex;
    droppath(x);
    jpatchline_dostraighten(line, 0);
}

void jpatchline_dostraighten(t_object *line, t_atom_long notify) {
    t_jpatchline *x = L(line);
    if (!x || count(x) < 2) return;
    const t_atom_long n = count(x);
    bool set = false;
    double px = 0, py = 0;
    // Relies on the flags left by jpatchline_straightenends and does not measure again, so an end
    // marked straight follows its box however far that moves.
    if (x->straightstart) {
        jpatchline_getstartpoint(line, &px, &py);
        pts(x)[x->box1 ? 0 : 1].x = px;
        set = true;
    }
    if (x->straightend) {
        jpatchline_getendpoint(line, &px, &py);
        pts(x)[x->box2 ? n - 1 : n - 2].x = px;
        set = true;
    }
    // With neither end straight nothing changes, so no notification goes out even if one was asked
    // for.
    if (!set) return;
    droppath(x);
    if (notify) changed(x);
}

t_zam_err jpatchline_straighten(t_object *line, t_symbol *, long argc, t_atom *argv, t_atom *) {
    // A call without arguments notifies.
    const t_atom_long notify = argc > 0 && argv ? atom_getlong(argv) : 1;
    jpatchline_dostraighten(line, notify);
    return 0;
}

// ---- Path and bounds. ----

void jpatchline_updatepath(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x) return;
    droppath(x);
    // Clearing path and bounds first means an early return leaves a cord with no path and an empty
    // rectangle, not stale ones.
    x->bounds = {0, 0, 0, 0};
    t_jgraphics *g = scratch();
    double sx = 0, sy = 0;
    if (!g || jpatchline_getstartpoint(line, &sx, &sy) != 0) return;
    jgraphics_new_path(g);
    jgraphics_move_to(g, pathcoord(sx), pathcoord(sy));
    for (t_atom_long i = 0; i < count(x); i++) jgraphics_line_to(g, pathcoord(pts(x)[i].x), pathcoord(pts(x)[i].y));
    double ex = 0, ey = 0;
    // Only a connected end adds a segment; for a loose end the last midpoint is already the end.
    if (x->box2 && jpatchline_getendpoint(line, &ex, &ey) == 0) jgraphics_line_to(g, pathcoord(ex), pathcoord(ey));
    jgraphics_path_roundcorners(g, 3);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, normal = 0, w = 0;
    jgraphics_fill_extents(g, &x1, &y1, &x2, &y2);
    jpatchline_get_cordthickness(line, &normal, &w);
    // The margin is added on each side: extents from 10 to 50 with a wide value of 7 give x 3 and
    // width 54.
    x->bounds = {x1 - w, y1 - w, x2 - x1 + 2 * w, y2 - y1 + 2 * w};
    x->path = jgraphics_copy_path(g);
    // Empties the shared context; the cord holds its own copy.
    jgraphics_new_path(g);
}

void jpatchline_getbounds(t_object *line, t_rect *bounds) {
    t_jpatchline *x = L(line);
    if (!bounds) return;
    *bounds = {0, 0, 0, 0};
    if (!x) return;
    // The bounds are only valid together with a path, so a missing path is built first, and if
    // that fails the result stays empty.
    if (!x->path) jpatchline_updatepath(line);
    if (x->path) *bounds = x->bounds;
}

void jpatchline_get_cordthickness(t_object *line, double *normal, double *wide) {
    t_jpatchline *x = L(line);
    const jpatchline_paintmethod *m = x ? x->paintmethod : nullptr;
    if (normal) *normal = m ? m->normal : 1.0;
    if (wide) *wide = m ? m->wide : 7.0;
}

// ---- Hit testing. ----

t_atom_long juce_lineIntersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    // Segments joined end to start count as meeting, before any division.
    if (x2 == x3 && y2 == y3) return 1;
    const float d1x = x2 - x1, d1y = y2 - y1, d2x = x4 - x3, d2y = y4 - y3;
    const float k = d1x * d2y - d1y * d2x;
    if (k != 0.0f) {
        // u and t are the crossing's positions along the first and second segment, and both must
        // lie in 0 to 1. For 0, 0 to 10, 10 against 0, 4 to 10, 4, k is -100 and both are 0.4:
        // they cross at 4, 4.
        const float u = ((y1 - y3) * d2x - d2y * (x1 - x3)) / k;
        const float t = ((y1 - y3) * d1x - d1y * (x1 - x3)) / k;
        return unit(u) && unit(t) ? 1 : 0;
    }
    // Parallel.
    if ((d1x == 0.0f && d1y == 0.0f) || (d2x == 0.0f && d2y == 0.0f)) return 0;
    if (d1y == 0.0f) {
        if (d2y != 0.0f) return unit((y1 - y3) / d2y) ? 1 : 0;
    } else if (d2y == 0.0f) {
        return unit((y3 - y1) / d1y) ? 1 : 0;
    }
    if (d1x == 0.0f) return d2x == 0.0f ? 0 : (unit((x1 - x3) / d2x) ? 1 : 0);
    return d2x != 0.0f ? 0 : (unit((x3 - x1) / d1x) ? 1 : 0);
}

t_atom_long jpatchline_lineintersectsrect(const t_pt *p1, const t_pt *p2, const t_rect *r) {
    if (!p1 || !p2 || !r) return 0;
    const double left = r->x, top = r->y, right = r->x + r->width, bottom = r->y + r->height;
    // Two ends beyond the same side cannot touch the rectangle. A diagonal passing a corner may
    // survive this test and is settled by the four edges below.
    if ((p1->x < left && p2->x < left) || (p1->y < top && p2->y < top) || (p1->x > right && p2->x > right) ||
        (p1->y > bottom && p2->y > bottom))
        return 0;
    // A segment with an end inside the rectangle touches it, even when it
    // crosses no edge.
    if (inside(*p1, *r) || inside(*p2, *r)) return 1;
    const float ax = static_cast<float>(p1->x), ay = static_cast<float>(p1->y);
    const float bx = static_cast<float>(p2->x), by = static_cast<float>(p2->y);
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float rr = static_cast<float>(right), b = static_cast<float>(bottom);
    return juce_lineIntersection(ax, ay, bx, by, l, t, l, b) || juce_lineIntersection(ax, ay, bx, by, l, t, rr, t) ||
                   juce_lineIntersection(ax, ay, bx, by, l, b, rr, b) ||
                   juce_lineIntersection(ax, ay, bx, by, rr, t, rr, b)
               ? 1
               : 0;
}

t_zam_err jpatchline_hittest(t_object *line, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    t_jpatchline *x = L(line);
    if (!x || argc < 4 || !argv) return -1;
    const t_rect r = {static_cast<float>(atom_getfloat(argv)), static_cast<float>(atom_getfloat(argv + 1)),
                      static_cast<float>(atom_getfloat(argv + 2)), static_cast<float>(atom_getfloat(argv + 3))};
    // The result is -1 for a miss, 0 for the segment from the start to the first midpoint, k for
    // the one ending at midpoint k, and n for the one into the inlet. A cord without midpoints
    // reports 0.
    t_atom_long hit = -1;
    const t_atom_long n = count(x);
    t_pt s = {0, 0};
    const bool hasstart = jpatchline_getstartpoint(line, &s.x, &s.y) == 0;
    if (n > 0 && hasstart && jpatchline_lineintersectsrect(&s, &pts(x)[0], &r)) hit = 0;
    for (t_atom_long k = 1; hit < 0 && k < n; k++)
        if (jpatchline_lineintersectsrect(&pts(x)[k - 1], &pts(x)[k], &r)) hit = k;
    t_pt e = {0, 0};
    if (hit < 0 && x->box2 && jpatchline_getendpoint(line, &e.x, &e.y) == 0) {
        // Without midpoints the last segment starts at the outlet, so it needs a valid start
        // point.
        const t_pt from = n > 0 ? pts(x)[n - 1] : s;
        if ((n > 0 || hasstart) && jpatchline_lineintersectsrect(&from, &e, &r)) hit = n;
    }
    // A miss is still a successful call; the caller has to read rv for it.
    if (rv) atom_setlong(rv, hit);
    return 0;
}

} // extern "C"
