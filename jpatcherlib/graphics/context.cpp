// Drawing contexts: creation and lifetime, the state stack, offscreen
// groups, the three coordinate spaces, matrices and the small rectangle
// functions.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cmath>

using juce::AffineTransform;

// ---- States. ----

static t_jgraphics_state *state_new(t_jsurface *surface) {
    // A fresh state draws in opaque black with the default font. It takes its own reference to the
    // surface, separate from the one the context holds as its target, and state_free() gives it
    // back.
    auto *st = new t_jgraphics_state;
    st->font.font = jfont_default_font();
    st->source = jgraphics_pattern_create_rgba(0, 0, 0, 1);
    if (surface) {
        jgraphics_surface_reference(surface);
        jsurface_graphics(surface);
    }
    st->surface = surface;
    return st;
}

// The member-by-member copy shares its pointers with the original, so the lines after it take
// further references and duplicate the dashes. After that either state can go through state_free()
// without touching the other.
static t_jgraphics_state *state_copy(const t_jgraphics_state *from) {
    auto *st = new t_jgraphics_state(*from);
    if (st->surface) jgraphics_surface_reference(st->surface);
    if (st->source) jgraphics_pattern_reference(st->source);
    // The font is embedded in the state, not shared, so the copy starts its own count.
    st->font.refcount = 1;
    if (from->dash_count > 0 && from->dashes) {
        st->dashes = new float[(size_t)from->dash_count];
        std::copy(from->dashes, from->dashes + from->dash_count, st->dashes);
    } else {
        // Clearing the pointer matters even with a count of 0, as otherwise both states would
        // delete the same array.
        st->dashes = nullptr;
        st->dash_count = 0;
    }
    return st;
}

static void state_free(t_jgraphics_state *st) {
    if (!st) return;
    if (st->source) jgraphics_pattern_destroy(st->source);
    if (st->surface) jgraphics_surface_destroy(st->surface);
    delete[] st->dashes;
    delete st;
}

// The state must have a surface; there is no null check here.
juce::Graphics &jgraphics_juce(t_jgraphics *g) { return *jsurface_graphics(g->state->surface); }

// ---- Creation and lifetime. ----

static t_jgraphics *context_new(t_jsurface *surface) {
    // The surface ends up with two references from a context, one for target and one for the
    // state. They part ways when a group replaces the state's surface while target stays.
    auto *g = new _jgraphics;
    g->target = surface;
    if (surface) jgraphics_surface_reference(surface);
    g->state = state_new(surface);
    return g;
}

// A null surface is replaced by a 1 by 1 image, so the caller gets a context that can still
// measure and hold state.
extern "C" t_jgraphics *jgraphics_create(t_jsurface *surface) {
    bool made = false;
    if (!surface) {
        surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 1, 1);
        made = true;
    }
    t_jgraphics *g = context_new(surface);
    // The context and its state now hold the image, so the creation reference is dropped and the
    // image dies with the context.
    if (made) jgraphics_surface_destroy(surface);
    return g;
}

// Wraps a Graphics that belongs to the caller in a temporary surface. The Graphics is neither
// copied nor owned, so it has to outlive the context.
t_jgraphics *jgraphics_create_internal(juce::Graphics &graphics, const AffineTransform &screen, double width,
                                       double height) {
    auto *s = new _jsurface;
    s->graphics = &graphics;
    s->owns_graphics = 0;
    s->width = width;
    s->height = height;
    auto *g = new _jgraphics;
    g->target = s; // the creator's reference
    g->state = state_new(s);
    g->state->screen_transform = screen;
    return g;
}

// The zoom goes into the screen transform alone, so jgraphics_get_matrix() does not report it and
// jgraphics_set_matrix() does not undo it.
t_jgraphics *jgraphics_create_zoomed(t_jsurface *surface, double zoom) {
    t_jgraphics *g = jgraphics_create(surface);
    g->state->screen_transform = AffineTransform::scale((float)zoom, (float)zoom);
    return g;
}

extern "C" t_jgraphics *jgraphics_reference(t_jgraphics *g) { return jgraphics_retain(g); }

// Frees the context when the last reference goes, along with states that were saved but not
// restored.
extern "C" void jgraphics_destroy(t_jgraphics *g) {
    if (!g || --g->refcount > 0) return;
    state_free(g->state);
    for (auto it = g->saved_states.rbegin(); it != g->saved_states.rend(); ++it) state_free(*it);
    if (g->target) jgraphics_surface_destroy(g->target);
    delete g;
}

t_jsurface *jgraphics_get_target(t_jgraphics *g) { return g->target; }
// Inside a group this is the group's image, while jgraphics_get_target() still gives the surface
// the context was made for.
t_jsurface *jgraphics_get_group_target(t_jgraphics *g) { return g->state->surface; }

// The copy goes onto the stack and the current state stays in use. The JUCE Graphics is saved
// alongside, so the two stacks have to stay in step.
extern "C" void jgraphics_save(t_jgraphics *g) {
    if (g->saved_states.size() == g->saved_states.capacity()) g->saved_states.reserve(g->saved_states.size() + 8);
    g->saved_states.push_back(state_copy(g->state));
    if (g->state->surface) jsurface_graphics(g->state->surface)->saveState();
}

// A restore without a matching save does nothing.
extern "C" void jgraphics_restore(t_jgraphics *g) {
    if (g->saved_states.empty()) return;
    t_jgraphics_state *top = g->saved_states.back();
    g->saved_states.pop_back();
    state_free(g->state);
    g->state = top;
    // The restore goes to the surface of the saved state, since that is where saveState() was
    // called; the state just freed may have been drawing into a group.
    if (top->surface) jsurface_graphics(top->surface)->restoreState();
}

// ---- Groups. ----

void jgraphics_push_group(t_jgraphics *g) {
    // Saving comes first: the saved copy keeps the outer surface alive and lets the pop return to
    // it once the current state has been pointed at the group.
    jgraphics_save(g);
    float w = (float)g->target->width, h = (float)g->target->height;
    // The group is sized in screen pixels, so a 200 by 100 target at zoom 2 gets a 400 by 200
    // image. A side below 1 is raised to 1.
    g->state->screen_transform.transformPoint(w, h);
    int iw = (int)std::max(1.0f, w), ih = (int)std::max(1.0f, h);
    t_jsurface *group = jsurface_new_image(juce::Image::ARGB, iw, ih);
    juce::Graphics *gg = jsurface_graphics(group);
    // A new Graphics starts with its own font, so the outer one's is carried over.
    if (g->state->surface) gg->setFont(jsurface_graphics(g->state->surface)->getCurrentFont());
    if (g->state->surface) jgraphics_surface_destroy(g->state->surface);
    g->state->surface = group; // the creator's reference passes to the state
}

t_jpattern *jgraphics_pop_group(t_jgraphics *g) {
    // The pattern is made before the restore, because restoring releases the state's reference to
    // the group.
    t_jpattern *p = jgraphics_pattern_create_for_surface(g->state->surface);
    jgraphics_restore(g);
    t_jmatrix m;
    // This reads the matrix that was current before the push, as the restore has already brought
    // it back.
    jgraphics_get_matrix(g, &m);
    jgraphics_pattern_set_matrix(p, &m);
    return p;
}

void jgraphics_pop_group_to_source(t_jgraphics *g) {
    t_jpattern *p = jgraphics_pop_group(g);
    jgraphics_set_source(g, p);
    jgraphics_pattern_destroy(p);
}

// The extra reference keeps the group's image alive through the restore and passes to the caller,
// who must release it.
t_jsurface *jgraphics_pop_group_surface(t_jgraphics *g) {
    t_jsurface *s = jgraphics_surface_reference(g->state->surface);
    jgraphics_restore(g);
    return s;
}

// ---- Matrices. ----

AffineTransform jmatrix_to_juce(const t_jmatrix &m) {
    // JUCE takes the coefficients row by row, while t_jmatrix stores them in the order xx, yx, xy,
    // yy, x0, y0. Naming the fields here keeps the two layouts from being mixed up.
    return AffineTransform((float)m.xx, (float)m.xy, (float)m.x0, (float)m.yx, (float)m.yy, (float)m.y0);
}

// The JUCE transform holds floats, so a matrix that has been through it has single precision even
// though its fields are doubles.
t_jmatrix jmatrix_from_juce(const AffineTransform &t) {
    return t_jmatrix{t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12};
}

// The inverse is stored next to the transform, and the two must change together or
// jgraphics_device_to_user() gives wrong points.
static void set_user_transform(t_jgraphics *g, const AffineTransform &t) {
    g->state->user_transform = t;
    g->state->inverse_user_transform = t.inverted();
}

// The new step is applied to points before the existing transform: after a scale by 2, translating
// by 10 sends 0 to 10 and then to 20. The inverse gets the opposite step at its other end, which
// avoids a full inversion.
extern "C" void jgraphics_translate(t_jgraphics *g, double tx, double ty) {
    auto *st = g->state;
    st->user_transform = AffineTransform::translation((float)tx, (float)ty).followedBy(st->user_transform);
    st->inverse_user_transform =
        st->inverse_user_transform.followedBy(AffineTransform::translation((float)-tx, (float)-ty));
}

extern "C" void jgraphics_scale(t_jgraphics *g, double sx, double sy) {
    auto *st = g->state;
    st->user_transform = AffineTransform::scale((float)sx, (float)sy).followedBy(st->user_transform);
    st->inverse_user_transform =
        st->inverse_user_transform.followedBy(AffineTransform::scale((float)(1.0 / sx), (float)(1.0 / sy)));
}

// The angle is in radians. The inverse is extended with the negative angle in the same way as for
// a translation.
extern "C" void jgraphics_rotate(t_jgraphics *g, double angle) {
    auto *st = g->state;
    st->user_transform = AffineTransform::rotation((float)angle).followedBy(st->user_transform);
    st->inverse_user_transform = st->inverse_user_transform.followedBy(AffineTransform::rotation((float)-angle));
}

// A general matrix has no ready opposite step, so the inverse is worked out afresh from the
// combined transform.
extern "C" void jgraphics_transform(t_jgraphics *g, const t_jmatrix *m) {
    set_user_transform(g, jmatrix_to_juce(*m).followedBy(g->state->user_transform));
}

extern "C" void jgraphics_set_matrix(t_jgraphics *g, const t_jmatrix *m) { set_user_transform(g, jmatrix_to_juce(*m)); }

extern "C" void jgraphics_get_matrix(t_jgraphics *g, t_jmatrix *m) { *m = jmatrix_from_juce(g->state->user_transform); }

extern "C" void jgraphics_identity_matrix(t_jgraphics *g) { set_user_transform(g, AffineTransform()); }

// Points pass through floats, so large coordinates lose their finest digits.
static void map_point(const AffineTransform &t, double *x, double *y) {
    float fx = (float)*x, fy = (float)*y;
    t.transformPoint(fx, fy);
    *x = fx;
    *y = fy;
}

extern "C" void jgraphics_user_to_device(t_jgraphics *g, double *x, double *y) {
    map_point(g->state->user_transform, x, y);
}

extern "C" void jgraphics_device_to_user(t_jgraphics *g, double *x, double *y) {
    map_point(g->state->inverse_user_transform, x, y);
}

// User space is mapped to device space first and then to the screen, where the zoom comes in.
AffineTransform jgraphics_get_user_to_screen_transform(t_jgraphics *g) {
    return g->state->user_transform.followedBy(g->state->screen_transform);
}

void jgraphics_user_to_screen(t_jgraphics *g, double *x, double *y) {
    map_point(jgraphics_get_user_to_screen_transform(g), x, y);
}

// No inverse is stored for the combined transform, so it is inverted on each call.
void jgraphics_screen_to_user(t_jgraphics *g, double *x, double *y) {
    map_point(jgraphics_get_user_to_screen_transform(g).inverted(), x, y);
}

// Measures what becomes of a diagonal of length 1. A uniform scale by 2 gives 2, and scaling x by
// 3 and y by 1 gives the square root of 5, about 2.24. Translation and rotation do not affect the
// result.
double jgraphics_scale_factor_from_transform(const AffineTransform &t) {
    if (t.isIdentity()) return 1;
    float x0 = 0, y0 = 0, x1 = 0.70710677f, y1 = 0.70710677f;
    t.transformPoint(x0, y0);
    t.transformPoint(x1, y1);
    return juce::Point<float>(x0, y0).getDistanceFrom(juce::Point<float>(x1, y1));
}

// A point maps to x' = xx*x + xy*y + x0 and y' = yx*x + yy*y + y0. Note that yx comes before xy in
// the arguments.
extern "C" t_jmatrix *jgraphics_matrix_init(t_jmatrix *m, double xx, double yx, double xy, double yy, double x0,
                                            double y0) {
    *m = t_jmatrix{xx, yx, xy, yy, x0, y0};
    return m;
}

extern "C" t_jmatrix *jgraphics_matrix_init_identity(t_jmatrix *m) { return jgraphics_matrix_init(m, 1, 0, 0, 1, 0, 0); }

extern "C" t_jmatrix *jgraphics_matrix_init_translate(t_jmatrix *m, double tx, double ty) {
    return jgraphics_matrix_init(m, 1, 0, 0, 1, tx, ty);
}

extern "C" t_jmatrix *jgraphics_matrix_init_scale(t_jmatrix *m, double sx, double sy) {
    return jgraphics_matrix_init(m, sx, 0, 0, sy, 0, 0);
}

// A quarter turn sends (1, 0) to (0, 1), which is clockwise on a surface whose y axis points down.
extern "C" t_jmatrix *jgraphics_matrix_init_rotate(t_jmatrix *m, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return jgraphics_matrix_init(m, c, s, -s, c, 0, 0);
}

// Steps added here act after the matrix, unlike those of jgraphics_translate() and its relatives.
// Translating a scale by 2 by 10 sends 1 to 2 and then to 12, where the context version would give
// 22.
static void matrix_append(t_jmatrix *m, const AffineTransform &t) { *m = jmatrix_from_juce(jmatrix_to_juce(*m).followedBy(t)); }

extern "C" void jgraphics_matrix_translate(t_jmatrix *m, double tx, double ty) {
    matrix_append(m, AffineTransform::translation((float)tx, (float)ty));
}

extern "C" void jgraphics_matrix_scale(t_jmatrix *m, double sx, double sy) {
    matrix_append(m, AffineTransform::scale((float)sx, (float)sy));
}

extern "C" void jgraphics_matrix_rotate(t_jmatrix *m, double angle) {
    matrix_append(m, AffineTransform::rotation((float)angle));
}

extern "C" void jgraphics_matrix_invert(t_jmatrix *m) { *m = jmatrix_from_juce(jmatrix_to_juce(*m).inverted()); }

// Points go through a first and then b. The product is complete before it is stored, so result may
// be the same matrix as a or b.
extern "C" void jgraphics_matrix_multiply(t_jmatrix *result, const t_jmatrix *a, const t_jmatrix *b) {
    *result = jmatrix_from_juce(jmatrix_to_juce(*a).followedBy(jmatrix_to_juce(*b)));
}

extern "C" void jgraphics_matrix_transform_point(const t_jmatrix *m, double *x, double *y) {
    map_point(jmatrix_to_juce(*m), x, y);
}

// ---- Rectangles and numbers. ----

extern "C" t_atom_long jgraphics_ptinrect(t_pt p, t_rect r) {
    // The left and top edges belong to the rectangle and the right and bottom ones do not, so a
    // point on a shared edge falls in just one of two neighbours.
    return (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) ? 1 : 0;
}

// True is returned as -1, so callers should test for non-zero. Rectangles that merely touch do not
// intersect: one spanning 0 to 10 and one starting at 10 give 0.
extern "C" t_atom_long jgraphics_rectintersectsrect(const t_rect *a, const t_rect *b) {
    if (!(a->width > 0 && a->height > 0)) return 0;
    bool h = a->x < b->x + b->width && b->x < a->x + a->width;
    bool v = a->y < b->y + b->height && b->y < a->y + a->height;
    return (h && v) ? -1 : 0;
}

// Shared edges count as contained, and true is again -1.
extern "C" t_atom_long jgraphics_rectcontainsrect(const t_rect *outer, const t_rect *inner) {
    bool in = inner->x >= outer->x && inner->y >= outer->y && inner->x + inner->width <= outer->x + outer->width &&
              inner->y + inner->height <= outer->y + outer->height;
    return in ? -1 : 0;
}

static void keep_inside(double &pos, double size, double lo, double hi) {
    if (pos < lo)
        pos = lo;
    else if (pos + size > hi)
        pos = hi - size;
}

extern "C" void jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(t_rect *r,
                                                                                          const t_rect *anchor,
                                                                                          const t_rect *bounds) {
    // The free space on the four sides of the anchor is tried in the order below, above, right,
    // left. The room must exceed the size of r: a rectangle 50 high does not go below an anchor
    // with exactly 50 free.
    double below = (bounds->y + bounds->height) - (anchor->y + anchor->height);
    double above = anchor->y - bounds->y;
    double right = (bounds->x + bounds->width) - (anchor->x + anchor->width);
    double left = anchor->x - bounds->x;
    if (below > r->height) {
        r->y = anchor->y + anchor->height;
        r->x = anchor->x;
    } else if (above > r->height) {
        r->y = anchor->y - r->height;
        r->x = anchor->x;
    } else if (right > r->width) {
        r->x = anchor->x + anchor->width;
        r->y = anchor->y;
    } else if (left > r->width) {
        r->x = anchor->x - r->width;
        r->y = anchor->y;
    }
    // This also covers the case where no side had room: r then keeps the position it came in with,
    // moved inside the bounds.
    keep_inside(r->x, r->width, bounds->x, bounds->x + bounds->width);
    keep_inside(r->y, r->height, bounds->y, bounds->y + bounds->height);
}

extern "C" void rect_positionrect(const t_rect *ref, double x, double y, t_rect *r, t_atom_long flags,
                                  t_atom_long margin) {
    // The pair -1, -1 stands for the centre of ref, so that exact point cannot be asked for.
    if (x == -1 && y == -1) {
        x = ref->x + ref->width / 2;
        y = ref->y + ref->height / 2;
    }
    // Flags are applied in turn and a later one overrides an earlier one on the same axis; 128 is
    // tested last and so wins over 512.
    if (flags & 1) r->x = x - r->width / 2;
    if (flags & 2) r->y = y - r->height / 2;
    if (flags & 4) r->y = y + margin;
    if (flags & 8) r->y = y - (margin + r->height);
    if (flags & 16) r->x = x - (margin + r->width);
    if (flags & 32) r->x = x + margin;
    if (flags & 64) r->x = ref->x + ref->width - r->width;
    if (flags & 256) r->x = ref->x;
    if (flags & 512) r->y = ref->y;
    if (flags & 128) r->y = ref->y + ref->height - r->height;
    t_rect area{0, 0, 0, 0};
    if (!graphics_display_workarea(t_pt{x, y}, &area)) return; // no display known
    // A rectangle that sticks out is pulled back to 10 units inside the edge. With a work area
    // from 0 to 1000, a width of 100 at 950 moves to 890; one that already fits is left where it
    // is, even close to the edge.
    if (r->x < area.x)
        r->x = area.x + 10;
    else if (r->x + r->width > area.x + area.width)
        r->x = area.x + area.width - r->width - 10;
    if (r->y < area.y)
        r->y = area.y + 10;
    else if (r->y + r->height > area.y + area.height)
        r->y = area.y + area.height - r->height - 10;
}

// The casts drop fractions toward zero, so 10.9 becomes 10 and -0.5 becomes 0. With a null
// argument nothing is written.
void juce_rectangle_from_rect(const t_rect *r, juce::Rectangle<int> *out) {
    if (!r || !out) return;
    *out = juce::Rectangle<int>((int)r->x, (int)r->y, (int)r->width, (int)r->height);
}

void rect_from_juce_rectangle(const juce::Rectangle<int> &in, t_rect *r) {
    if (!r) return;
    *r = t_rect{(double)in.getX(), (double)in.getY(), (double)in.getWidth(), (double)in.getHeight()};
}

extern "C" t_atom_long jgraphics_round(double d) { return juce::roundToIntAccurate(d); }
