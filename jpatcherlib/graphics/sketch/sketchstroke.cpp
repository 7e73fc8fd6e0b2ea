// Strokes of "sketch": freehand curves fed point by point and drawn,
// smoothed by a B-spline, when they end.  Every point carries position,
// colour, width and texture values; each of them is constant or varies
// along the curve.  Two kinds: a line (a 3-D polyline through the smoothed
// positions, its colour possibly varying) and "basic2d", a flat ribbon with
// width, fill colour, outline and texture coordinate.
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include "zam/zam.h"
#include "zam/zam_spline_curve.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The detour through void (*)(void) makes this a cast between function pointer types in two steps.
// A method stored this way must be called with the argument list its function really has, as
// forward and end_current do.
template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// Flags of a stroke.
constexpr t_int32 kClosed = 1, kOutline = 2, kOutlineColour = 4;

// Dimensions.
enum : int { LX = 0, LY, LZ, LR, LG, LB, LA, kLineDims };
// The coordinates come first because stroke_make lets a leading run of dimensions vary. The order
// must match the template values in basic_new, and each colour takes four neighbouring slots,
// since colour4 reads d to d + 3.
enum : int { BX = 0, BY, BR, BG, BB, BA, OR, OG, OB, OA, BW, BT, BCarried, kBasicDims };

t_class *s_line_class = nullptr, *s_basic_class = nullptr;

// The class pointer alone tells the two kinds apart; it decides which dimension indices are valid
// for the template and the curve.
bool is_basic(const t_sketch_stroke *x) { return object_class((t_object *)x) == s_basic_class; }

// The first `interpolated` dimensions keep the degree the curve is created with. The rest get
// degree 0, which here means constant along the curve, until stroke_param makes them vary.
void *stroke_make(t_class *c, int dims, const double *tmpl, int interpolated, t_int32 flags) {
    auto *x = static_cast<t_sketch_stroke *>(object_alloc(c));
    if (!x) return nullptr;
    // Both pointers are cleared before anything can fail, because object_free below runs
    // stroke_free, which hands them on whatever they hold.
    x->curve = nullptr;
    x->point_template = nullptr;
    x->flags = flags;
    x->pointcount = 0;
    x->segments = 20;
    x->curve = spline_curve_new(dims, 3);
    x->point_template = spline_curve_point_new(dims, nullptr);
    if (!x->curve || !x->point_template) {
        object_free(x);
        return nullptr;
    }
    for (int d = 0; d < dims; d++) {
        x->point_template->values[d] = tmpl[d];
        if (d >= interpolated) x->curve->orders[d] = 0;
    }
    return x;
}

void *line_new(t_symbol *, long, t_atom *) {
    // Opaque black at the origin. Only the three coordinates vary at first.
    const double tmpl[kLineDims] = {0, 0, 0, 0, 0, 0, 1};
    return stroke_make(s_line_class, kLineDims, tmpl, 3, 0);
}

void *basic_new(t_symbol *, long, t_atom *) {
    // Opaque black for fill and outline, with a width of 0.001. Only x and y vary at first.
    const double tmpl[kBasicDims] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0.001, 0, 0};
    return stroke_make(s_basic_class, kBasicDims, tmpl, 2, kOutline);
}

void stroke_free(t_sketch_stroke *x) {
    spline_curve_free(x->curve);
    spline_curve_point_free(x->point_template);
}

void stroke_point(t_sketch_stroke *x, t_symbol *, long argc, t_atom *argv) {
    const int coords = is_basic(x) ? 2 : 3;
    // The template remembers the last values given, so a coordinate left out repeats the previous
    // one: "5" after "1 2 3" gives 5 2 3. Surplus arguments are ignored.
    for (int i = 0; i < coords && i < argc; i++) x->point_template->values[i] = (float)atom_getfloat(argv + i);
    t_spline_curve_point *p = spline_curve_point_new(x->curve->dimcount, x->point_template);
    if (!p) return;
    if (linklist_append(x->curve->points, p) < 0) {
        spline_curve_point_free(p);
        return;
    }
    // Counted only once the point is in the list, because a nonzero count is what turns later
    // parameter changes into variation along the curve.
    x->pointcount++;
}

// Dimension d varies along the curve from now on, with the degree of
// dimension 0.
void interpolate(t_sketch_stroke *x, int d) { x->curve->orders[d] = x->curve->orders[0]; }

bool named(t_symbol *s, const char *name) { return s && std::strcmp(s->s_name, name) == 0; }

// Parameters change the template, so they apply to the points that follow. Before the first point
// a value simply becomes the stroke's constant. After it, earlier points already carry another
// value, so the dimension is also switched to varying.
void stroke_param(t_sketch_stroke *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || atom_gettype(argv) != A_SYM) return;
    t_symbol *p = atom_getsym(argv);
    const long nv = argc - 1;
    t_atom *v = argv + 1;
    double *tv = x->point_template->values;
    const bool basic = is_basic(x);
    const bool have_points = x->pointcount > 0;
    const int colour = basic ? (int)BR : (int)LR;
    if (named(p, "segments") || named(p, "slices")) {
        if (nv > 0) x->segments = (t_int32)std::max<t_atom_long>(1, std::min<t_atom_long>(atom_getlong(v), 0x7FFFFFFF));
        x->segments = std::max<t_int32>(1, x->segments);
    } else if (named(p, "order")) {
        t_atom_long n = nv > 0 ? atom_getlong(v) : x->curve->orders[0];
        // The lower bound is 1 because degree 0 marks a constant dimension. Only varying
        // dimensions take the new degree below; one that starts to vary later copies it from
        // dimension 0.
        n = std::max<t_atom_long>(1, std::min<t_atom_long>(n, SPLINE_CURVE_MAX_DEGREE));
        for (t_int32 d = 0; d < x->curve->dimcount; d++)
            if (x->curve->orders[d] > 0) x->curve->orders[d] = (t_int32)n;
    } else if (named(p, "color")) {
        if (nv < 1) return;
        // Components left out keep their value: "color 1 0" sets red and green and leaves blue and
        // alpha.
        for (long i = 0; i < nv && i < 4; i++) tv[colour + i] = (float)atom_getfloat(v + i);
        if (have_points)
            for (int i = 0; i < 4; i++) interpolate(x, colour + i);
        // While no outline colour has been given, its template follows the fill, so a later
        // "outcolor" with fewer than four values starts from the fill colour for the rest.
        if (basic && !(x->flags & kOutlineColour))
            for (int i = 0; i < 4; i++) tv[OR + i] = tv[BR + i];
    } else if (named(p, "alpha")) {
        if (nv < 1) return;
        tv[colour + 3] = (float)atom_getfloat(v);
        // All four components are switched although only alpha changed, because the drawing code
        // looks at the degree of red alone to decide whether the colour varies.
        if (have_points)
            for (int i = 0; i < 4; i++) interpolate(x, colour + i);
    } else if (!basic) {
        // What follows uses ribbon indices. A line has only 7 dimensions, so BW (10) or BT (11)
        // would lie outside its template.
        return;
    } else if (named(p, "outcolor")) {
        if (nv < 1) return;
        // From here on draw_basic takes the outline from the OR dimensions instead of the fill.
        // The flag is not cleared again.
        x->flags |= kOutlineColour;
        for (long i = 0; i < nv && i < 4; i++) tv[OR + i] = (float)atom_getfloat(v + i);
        if (have_points)
            for (int i = 0; i < 4; i++) interpolate(x, OR + i);
    } else if (named(p, "scale")) {
        if (nv < 1) return;
        tv[BW] = (float)atom_getfloat(v);
        if (have_points) interpolate(x, BW);
    } else if (named(p, "closed")) {
        x->flags |= kClosed;
        x->curve->flags |= 1;
    } else if (named(p, "outline")) {
        if (nv < 1) return;
        if (atom_getfloat(v) != 0) x->flags |= kOutline;
        else x->flags &= ~kOutline;
    } else if (named(p, "texture")) {
        if (nv < 1) return;
        tv[BT] = (float)atom_getfloat(v);
        if (have_points) interpolate(x, BT);
    }
}

// Sample i of dimension d (the last one when the dimension has fewer).
struct Samples {
    const t_spline_curve_eval *e;
    // Lets a constant dimension be read with the same index as a varying one: with a single
    // sample, each i of 0 or more gives sample 0.
    double at(int d, long i) const {
        const t_spline_curve_samples *s = e->samples[d];
        if (s->count < 1) return 0;
        return s->values[std::min<long>(i, s->count - 1)];
    }
    long count(int d) const { return e->samples[d]->count; }
};

void colour4(const Samples &s, int d, long i) {
    glColor4f((float)s.at(d, i), (float)s.at(d + 1, i), (float)s.at(d + 2, i), (float)s.at(d + 3, i));
}

void draw_line(t_sketch_stroke *x) {
    t_spline_curve_eval *e = nullptr;
    if (spline_curve_evaluate(x->curve, x->segments, &e) != 0 || !e) return;
    Samples s{e};
    const long n = s.count(LX);
    if (n < 1) { // a single point: no interval, nothing to draw
        spline_curve_eval_free(e);
        return;
    }
    // A constant colour is set once before glBegin; a varying one is set again ahead of each
    // vertex.
    const bool varies = x->curve->orders[LR] > 0;
    colour4(s, LR, 0);
    glBegin(GL_LINE_STRIP);
    for (long i = 0; i < n; i++) {
        if (varies) colour4(s, LR, i);
        glVertex3f((float)s.at(LX, i), (float)s.at(LY, i), (float)s.at(LZ, i));
    }
    glEnd();
    spline_curve_eval_free(e);
}

struct Off {
    double x, y;
};

void draw_basic(t_sketch_stroke *x) {
    t_spline_curve_eval *e = nullptr;
    if (spline_curve_evaluate(x->curve, x->segments, &e) != 0 || !e) return;
    Samples s{e};
    const long n = s.count(BX);
    // At least one segment is needed, since the last offset is taken from index n - 2.
    if (n < 2) {
        spline_curve_eval_free(e);
        return;
    }
    const t_int32 *ord = x->curve->orders;
    const bool fill_varies = ord[BR] > 0, width_varies = ord[BW] > 0, tex_varies = ord[BT] > 0;
    const bool outline_given = (x->flags & kOutlineColour) != 0;
    const int out = outline_given ? OR : BR;
    const bool out_varies = outline_given ? ord[OR] > 0 : fill_varies;
    const bool outline = (x->flags & kOutline) != 0, closed = (x->flags & kClosed) != 0;

    std::vector<Off> o((size_t)n);
    // The starting direction serves if the curve begins with coinciding samples. Later zero-length
    // segments reuse the direction before them, which avoids a division by zero.
    double ux = 1, uy = 0, h = s.at(BW, 0) / 2;
    for (long i = 0; i + 1 < n; i++) {
        if (width_varies) h = s.at(BW, i) / 2;
        const double dx = s.at(BX, i + 1) - s.at(BX, i), dy = s.at(BY, i + 1) - s.at(BY, i);
        const double L = std::sqrt(dx * dx + dy * dy);
        if (L != 0) {
            ux = dx / L;
            uy = dy / L;
        }
        // Half the width along the normal, stored so that left subtracts x and adds y, and right
        // does the reverse. Heading (1, 0) with width 0.2 gives (0, 0.1): left lies 0.1 above the
        // curve and right 0.1 below.
        o[(size_t)i] = {uy * h, ux * h};
    }
    // The last sample starts no segment, so it borrows the offset of the last one.
    o[(size_t)n - 1] = o[(size_t)n - 2];
    if (width_varies) {
        // The borrowed offset was scaled by the width at n - 2, so it is rescaled to the last
        // width: from 0.4 to 0.2 halves it. A zero width there leaves nothing to scale, and the
        // end closes to a point.
        const double w0 = s.at(BW, n - 2), w1 = s.at(BW, n - 1);
        if (w0 == 0) o[(size_t)n - 1] = {0, 0};
        else o[(size_t)n - 1] = {o[(size_t)n - 1].x * w1 / w0, o[(size_t)n - 1].y * w1 / w0};
    }
    // At a joint the offsets of both neighbouring segments are averaged so the edge runs on
    // without a step. At a right angle the mean of (0, h) and (h, 0) is (h/2, h/2), so the ribbon
    // narrows there to about 0.71 of its width.
    auto avg = [&](long i) -> Off {
        if (i == 0) return o[0];
        return {(o[(size_t)i].x + o[(size_t)i - 1].x) / 2, (o[(size_t)i].y + o[(size_t)i - 1].y) / 2};
    };
    // Asked once, ahead of drawing, because glIsEnabled is not allowed between glBegin and glEnd.
    const bool texturing = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    auto left = [&](long i, Off f) {
        if (texturing) glTexCoord2f((float)s.at(BT, tex_varies ? i : 0), 0);
        glVertex3f((float)(s.at(BX, i) - f.x), (float)(s.at(BY, i) + f.y), 0);
    };
    auto right = [&](long i, Off f) {
        if (texturing) glTexCoord2f((float)s.at(BT, tex_varies ? i : 0), 1);
        glVertex3f((float)(s.at(BX, i) + f.x), (float)(s.at(BY, i) - f.y), 0);
    };

    // One strip serves only when a single colour is enough: a constant fill, and no outline that
    // is textured or has its own colour. Otherwise each segment is drawn separately.
    const bool one_strip = !fill_varies && (texturing ? !outline : !(outline_given && outline));
    if (one_strip) {
        colour4(s, BR, 0);
        glBegin(GL_TRIANGLE_STRIP);
        for (long i = 0; i + 1 < n; i++) {
            left(i, avg(i));
            right(i, avg(i));
        }
        left(n - 1, o[(size_t)n - 1]);
        right(n - 1, o[(size_t)n - 1]);
        glEnd();
        // Reached only untextured and without an outline colour of its own, so the fill colour
        // still set is the right one. The loop runs along the right edge and back along the left.
        if (outline) {
            glBegin(GL_LINE_LOOP);
            for (long i = 0; i < n; i++) right(i, avg(i));
            for (long i = n - 1; i >= 0; i--) left(i, avg(i));
            glEnd();
        }
    } else {
        for (long i = 0; i + 1 < n; i++) {
            // The offsets are not averaged here. Neighbouring segments still meet, because b of
            // one is a of the next.
            const Off a = o[(size_t)i], b = o[(size_t)i + 1];
            // Set again for each segment, since the outline of the previous one may have changed
            // the current colour.
            if (!fill_varies) colour4(s, BR, 0);
            glBegin(GL_TRIANGLE_STRIP);
            if (fill_varies) colour4(s, BR, i);
            left(i, a);
            right(i, a);
            if (fill_varies) colour4(s, BR, i + 1);
            left(i + 1, b);
            right(i + 1, b);
            glEnd();
            if (!outline) continue;
            if (!out_varies) colour4(s, out, 0);
            // The line across the start belongs to the first segment only, and a closed stroke has
            // no ends to mark.
            if (i == 0 && !closed) {
                colour4(s, out, 0);
                glBegin(GL_LINES);
                left(0, a);
                right(0, a);
                glEnd();
            }
            glBegin(GL_LINES);
            if (out_varies) colour4(s, out, i);
            left(i, a);
            if (out_varies) colour4(s, out, i + 1);
            left(i + 1, b);
            // The second line starts back at sample i, so the colour returns to that of i.
            if (out_varies) colour4(s, out, i);
            right(i, a);
            if (out_varies) colour4(s, out, i + 1);
            right(i + 1, b);
            glEnd();
        }
        if (!closed && outline) {
            colour4(s, out, out_varies ? n - 1 : 0);
            glBegin(GL_LINES);
            left(n - 1, o[(size_t)n - 1]);
            right(n - 1, o[(size_t)n - 1]);
            glEnd();
            sketch_report_glerror("YOWSER2");
        }
    }
    spline_curve_eval_free(e);
}

void stroke_end(t_sketch_stroke *x, t_symbol *, long, t_atom *) {
    if (is_basic(x)) draw_basic(x);
    else draw_line(x);
}

// ---- The sketch's messages. ----

void end_current(t_sketch *x) {
    // The stroke is drawn only if sketch_glend returns nonzero, but it is freed either way. The
    // second gensym is the symbol argument stroke_end expects, followed by an empty argument list.
    if (!x->stroke) return;
    if (sketch_glend(x)) object_method(x->stroke, gensym("endstroke"), gensym("endstroke"), (void *)0, (void *)0);
    object_free(x->stroke);
    x->stroke = nullptr;
}

void m_beginstroke(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // A stroke still open is ended, and so drawn, before the new one replaces it. Any first
    // argument other than "basic2d" gives a line.
    end_current(x);
    const bool basic = argc > 0 && atom_gettype(argv) == A_SYM && named(atom_getsym(argv), "basic2d");
    x->stroke = static_cast<t_object *>(
        object_new_typed(gensym("nobox"), gensym(basic ? "sketch_stroke_basic2d" : "sketch_stroke_line"), 0, nullptr));
}

void forward(t_sketch *x, const char *msg, t_symbol *s, long argc, t_atom *argv) {
    // Without a stroke the message is dropped silently. The count is widened to pointer size
    // because object_method passes its arguments as pointers.
    if (x->stroke) object_method(x->stroke, gensym(msg), s, (void *)(t_ptr_int)argc, argv);
}

void m_strokepoint(t_sketch *x, t_symbol *s, long argc, t_atom *argv) { forward(x, "strokepoint", s, argc, argv); }
void m_strokeparam(t_sketch *x, t_symbol *s, long argc, t_atom *argv) { forward(x, "strokeparam", s, argc, argv); }
void m_endstroke(t_sketch *x, t_symbol *, long, t_atom *) { end_current(x); }

t_class *stroke_class(const char *name, method make) {
    t_class *c = class_new(name, make, M(stroke_free), sizeof(t_sketch_stroke), nullptr, A_GIMME, 0);
    if (!c) return nullptr;
    // A_CANT leaves the arguments unchecked, so these are reached only by calls from C such as
    // forward's, which must match the signatures exactly.
    class_addmethod(c, M(stroke_point), "strokepoint", A_CANT, 0);
    class_addmethod(c, M(stroke_param), "strokeparam", A_CANT, 0);
    class_addmethod(c, M(stroke_end), "endstroke", A_CANT, 0);
    class_register(gensym("nobox"), c);
    return c;
}

} // namespace

void sketch_stroke_addmethods(t_class *c) {
    // Each stroke class is created once, however often this runs, and kept where is_basic and the
    // constructors look for it. The "nobox" name space must match the one m_beginstroke uses.
    if (!s_line_class) s_line_class = stroke_class("sketch_stroke_line", M(line_new));
    if (!s_basic_class) s_basic_class = stroke_class("sketch_stroke_basic2d", M(basic_new));
    class_addmethod(c, M(m_beginstroke), "beginstroke", A_GIMME, 0);
    class_addmethod(c, M(m_strokepoint), "strokepoint", A_GIMME, 0);
    class_addmethod(c, M(m_strokeparam), "strokeparam", A_GIMME, 0);
    class_addmethod(c, M(m_endstroke), "endstroke", A_GIMME, 0);
}
