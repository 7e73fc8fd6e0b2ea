// Patterns (solid, image, linear and radial gradients) and their brushes,
// the source of a context and its colour transform, the shared
// checkerboard, and the colour functions.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <algorithm>
#include <cmath>

using juce::AffineTransform;
using juce::FillType;

// Turns colours, images and gradients into the JUCE fills that a context paints with. A pattern
// keeps its parameters and a cached brush, and getBrush builds or reuses that brush for a given
// transform and opacity. Patterns are reference counted: a create call hands the caller one
// reference, a context takes its own in jgraphics_set_source, and jgraphics_pattern_destroy gives
// one back. Plain colours go another way, through the context's colour transform into a fresh
// solid pattern. The checkerboard is built on first use and released by a quit task. The remaining
// functions move colours between structs, atoms and object attributes.
_jpattern::~_jpattern() = default;

// ---- Colours. ----

static juce::uint8 channel8(double c) {
    c = c < 0 ? 0 : (c > 1 ? 1 : c);
    // NaN fails both comparisons above and comes through the clamp unchanged, so it is caught
    // here, before the conversion to an integer.
    if (std::isnan(c)) c = 0;
    // Rounds to the nearest step instead of truncating: 0.5 gives 127.5 and so lands on a
    // neighbouring step, while 0.2 gives exactly 51.
    return (juce::uint8)juce::roundToIntAccurate(c * 255.0);
}

juce::Colour juce_color_from_doubles(double r, double g, double b, double a) {
    return juce::Colour(channel8(r), channel8(g), channel8(b), channel8(a));
}

juce::Colour juce_color_from_jrgba(const t_jrgba *c) { return juce_color_from_doubles(c->red, c->green, c->blue, c->alpha); }

// Undoes the scaling of channel8, so a colour that went through juce::Colour comes back in steps
// of 1/255: 0.3 is stored as 77 (or 76) and does not return as exactly 0.3.
t_jrgba jrgba_from_juce_color(juce::Colour c) {
    return t_jrgba{c.getRed() / 255.0, c.getGreen() / 255.0, c.getBlue() / 255.0, c.getAlpha() / 255.0};
}

// ---- Brushes. ----

// A brush at `alpha` below 1 carries that much of its own opacity.
static void apply_opacity(FillType &f, double alpha) {
    // The factor multiplies the opacity already in the fill, so 0.5 on a half-transparent fill
    // gives 0.25. A factor of 1 or more changes nothing and a negative one counts as 0.
    if (alpha < 1) f.setOpacity((float)(f.getOpacity() * std::max(0.0, alpha)));
}

// The transform is ignored because a flat colour looks the same under any of them. The reference
// points into the pattern's own cache and holds until the brush is next rebuilt or reset.
const FillType &t_jpattern_solid::getBrush(const AffineTransform &, double a) {
    // Cached, and rebuilt when asked for another opacity.
    if (!brush || brush_alpha != a) {
        brush = std::make_unique<FillType>(juce_color_from_doubles(red, green, blue, alpha));
        apply_opacity(*brush, a);
        brush_alpha = a;
    }
    return *brush;
}

// Builds a new brush on each call, since the transform may differ every time. A reference from an
// earlier call on the same pattern is therefore dead after the next one.
const FillType &t_jpattern_gradient::getBrush(const AffineTransform &t, double a) {
    int n = gradient.getNumColours();
    if (n >= 2) {
        brush = std::make_unique<FillType>(gradient);
        // The matrix leads from user space to pattern space, so its inverse places the pattern:
        // with a matrix that scales by 2, pattern point 10 lands at 5 before t is applied.
        brush->transform = matrix.inverted().followedBy(t);
    } else {
        // A gradient needs two stops; with fewer it paints its only stop, or
        // nothing at all.
        brush = std::make_unique<FillType>(n == 1 ? gradient.getColour(0) : juce::Colours::transparentBlack);
    }
    apply_opacity(*brush, a);
    return *brush;
}

t_jpattern_image::~t_jpattern_image() {
    if (surface) jgraphics_surface_destroy(surface);
}

// Works in two stages: the transform decides whether the tile must be drawn again, then the
// opacity is set on the finished brush. A change of opacity alone thus costs no redrawing.
const FillType &t_jpattern_image::getBrush(const AffineTransform &given, double a) {
    AffineTransform t = matrix.inverted().followedBy(given);
    // The tiled image depends on the transform only; it is made again when
    // the transform changes and the opacity is applied on every use.
    if (!brush || !(brush_transform == t)) {
        brush_transform = t;
        // Without a transform the surface's image serves as the tile directly, and the drawn copy
        // from an earlier transform is dropped.
        if (t.isIdentity() || !surface_image.isValid()) {
            transformed_image = juce::Image();
            brush = std::make_unique<FillType>(surface_image,
                                               AffineTransform::translation((float)(int)anchor_x, (float)(int)anchor_y));
        } else {
            juce::Image src = surface_image.getFormat() == juce::Image::ARGB
                                  ? surface_image
                                  : surface_image.convertedToFormat(juce::Image::ARGB);
            float w = (float)src.getWidth(), h = (float)src.getHeight();
            // Bounding box of the transformed image. An 8 by 8 image scaled by 2 and moved to (10,
            // 20) gives a box at (10, 20) of 16 by 16.
            auto box = juce::Rectangle<float>(0, 0, w, h).transformedBy(t);
            anchor_x = box.getX();
            anchor_y = box.getY();
            // Moves the box to the origin so that the drawing fits the new image. The anchor keeps
            // the distance removed here, and the brush's translation puts it back.
            AffineTransform tt = t.followedBy(AffineTransform::translation(-box.getX(), -box.getY()));
            // A strongly reduced image can have a box less than one pixel wide, which the cast
            // turns into 0; the minimum of 1 keeps the tile a real image.
            transformed_image = juce::Image(juce::Image::ARGB, std::max(1, (int)box.getWidth()),
                                            std::max(1, (int)box.getHeight()), true);
            transformed_for = tt;
            {
                // The inner scope ends the drawing context before the finished image is handed to
                // the brush.
                juce::Graphics gi(transformed_image);
                gi.drawImageTransformed(src, tt);
                // The four neighbours are drawn one image width or height away, before the
                // transform, so that pixels at the tile's edges blend with the adjoining copy and
                // not with empty background.
                gi.drawImageTransformed(src, AffineTransform::translation(w, 0).followedBy(tt));
                gi.drawImageTransformed(src, AffineTransform::translation(-w, 0).followedBy(tt));
                gi.drawImageTransformed(src, AffineTransform::translation(0, h).followedBy(tt));
                gi.drawImageTransformed(src, AffineTransform::translation(0, -h).followedBy(tt));
            }
            brush = std::make_unique<FillType>(transformed_image,
                                               AffineTransform::translation((float)(int)anchor_x, (float)(int)anchor_y));
        }
        // No ordinary opacity equals -1, so the block below sets the opacity on the new brush.
        brush_alpha = -1;
    }
    if (brush_alpha != a) {
        // apply_opacity multiplies, so the brush must start from full opacity. Without this a call
        // at 0.5 followed by one at 0.4 would give 0.2.
        brush->setOpacity(1.0f);
        apply_opacity(*brush, a);
        brush_alpha = a;
    }
    return *brush;
}

// ---- Patterns. ----

extern "C" t_jpattern *jgraphics_pattern_create_rgba(double r, double g, double b, double a) {
    auto *p = new t_jpattern_solid;
    p->red = r;
    p->green = g;
    p->blue = b;
    p->alpha = a;
    return p;
}

// Takes its own reference to the surface, given back in the destructor, so the caller may drop the
// surface straight after. The image member is a second handle on the same pixels, not a copy of
// them.
extern "C" t_jpattern *jgraphics_pattern_create_for_surface(t_jsurface *s) {
    auto *p = new t_jpattern_image;
    p->surface = jgraphics_surface_reference(s);
    if (s) p->surface_image = s->image;
    return p;
}

extern "C" t_jpattern *jgraphics_pattern_create_linear(double x0, double y0, double x1, double y1) {
    auto *p = new t_jpattern_gradient;
    p->gradient.point1 = {(float)x0, (float)y0};
    p->gradient.point2 = {(float)x1, (float)y1};
    p->gradient.isRadial = false;
    p->extend = 3;
    return p;
}

extern "C" t_jpattern *jgraphics_pattern_create_radial(double x0, double y0, double r0, double x1, double y1,
                                                       double r1) {
    // The cast holds because the linear creator makes a t_jpattern_gradient whatever its arguments
    // are.
    auto *p = static_cast<t_jpattern_gradient *>(jgraphics_pattern_create_linear(x0, y0, x1, y1));
    p->gradient.isRadial = true;
    p->radius0 = (float)r0;
    p->radius1 = (float)r1;
    return p;
}

// Patterns that are not gradients are left untouched. Stops may arrive in any order: they are kept
// sorted in the pattern's own list, and the JUCE gradient is refilled from that list each time.
extern "C" void jgraphics_pattern_add_color_stop_rgba(t_jpattern *p, double offset, double r, double g, double b,
                                                      double a) {
    auto *gp = dynamic_cast<t_jpattern_gradient *>(p);
    if (!gp) return;
    // Offsets are held within 0 to 1, so 1.5 becomes 1; NaN and both infinities become 0.
    double at = std::isfinite(offset) ? std::min(1.0, std::max(0.0, offset)) : 0;
    // The first stop beyond the offset is sought, so a stop at an existing offset goes behind the
    // earlier one. With stops at 0, 0.5 and 1, another 0.5 is inserted at index 2.
    auto pos = std::upper_bound(gp->stops.begin(), gp->stops.end(), at,
                                [](double v, const std::pair<double, juce::Colour> &s) { return v < s.first; });
    gp->stops.insert(pos, {at, juce_color_from_doubles(r, g, b, a)});
    gp->gradient.clearColours();
    for (auto &s : gp->stops) gp->gradient.addColour(s.first, s.second);
    gp->brush.reset();
}

extern "C" t_atom_long jgraphics_pattern_get_type(t_jpattern *p) { return p->getType(); }
extern "C" void jgraphics_pattern_set_extend(t_jpattern *p, t_atom_long e) { p->extend = e; }
extern "C" t_atom_long jgraphics_pattern_get_extend(t_jpattern *p) { return p->extend; }

extern "C" void jgraphics_pattern_set_matrix(t_jpattern *p, const t_jmatrix *m) {
    p->matrix = jmatrix_to_juce(*m);
    p->brush.reset(); // the cached brush was made for the old matrix
}

extern "C" void jgraphics_pattern_get_matrix(t_jpattern *p, t_jmatrix *m) { *m = jmatrix_from_juce(p->matrix); }

extern "C" t_jpattern *jgraphics_pattern_reference(t_jpattern *p) { return jgraphics_retain(p); }

extern "C" t_atom_long jgraphics_pattern_destroy(t_jpattern *p) { return jgraphics_release(p); }

// ---- The source of a context. ----

extern "C" void jgraphics_set_source(t_jgraphics *g, t_jpattern *p) {
    auto *st = g->state;
    // Setting the current source again does nothing, so source_transform keeps the value from the
    // first time. The early return also avoids releasing a pattern whose last reference may be the
    // context's own.
    if (p == st->source) return;
    if (st->source) jgraphics_pattern_destroy(st->source);
    st->source = nullptr;
    if (p) {
        st->source = jgraphics_pattern_reference(p);
        // The user transform is copied at this moment; a later change to it does not alter the
        // copy.
        st->source_transform = st->user_transform;
    }
}

// Scales first and offsets afterwards, without clamping. With scale 2 and offset 0.25, a channel
// of 0.5 becomes 1.25, which channel8 later limits to 255.
void jgraphics_apply_color_transform(t_jgraphics *g, double *r, double *gr, double *b, double *a) {
    const auto &ct = g->state->color_transform;
    *r = ct.red_scale * *r + ct.red_offset;
    *gr = ct.green_scale * *gr + ct.green_offset;
    *b = ct.blue_scale * *b + ct.blue_offset;
    *a = ct.alpha_scale * *a + ct.alpha_offset;
}

// The colour transform is applied now and its result stored, so later scale or translate calls
// leave this source as it is. source_transform is not updated, as a solid brush ignores
// transforms.
extern "C" void jgraphics_set_source_rgba(t_jgraphics *g, double r, double gr, double b, double a) {
    auto *st = g->state;
    if (st->source) jgraphics_pattern_destroy(st->source);
    jgraphics_apply_color_transform(g, &r, &gr, &b, &a);
    st->source = jgraphics_pattern_create_rgba(r, gr, b, a);
    st->color = juce_color_from_doubles(r, gr, b, a);
}

extern "C" void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *c) {
    if (g && c) jgraphics_set_source_rgba(g, c->red, c->green, c->blue, c->alpha);
}

extern "C" void jgraphics_set_source_rgb(t_jgraphics *g, double r, double gr, double b) {
    jgraphics_set_source_rgba(g, r, gr, b, 1);
}

extern "C" void jgraphics_set_source_surface(t_jgraphics *g, t_jsurface *s) {
    t_jpattern *p = jgraphics_pattern_create_for_surface(s);
    jgraphics_set_source(g, p);
    // The context took its own reference in the call above, so giving up the creator's reference
    // leaves the context as owner.
    jgraphics_pattern_destroy(p);
}

// Multiplies the scales and leaves the offsets alone, so the offset is never scaled, whichever of
// scale and translate is called first.
extern "C" void jgraphics_scale_source_rgba(t_jgraphics *g, double r, double gr, double b, double a) {
    auto &ct = g->state->color_transform;
    ct.red_scale *= r;
    ct.green_scale *= gr;
    ct.blue_scale *= b;
    ct.alpha_scale *= a;
}

extern "C" void jgraphics_translate_source_rgba(t_jgraphics *g, double r, double gr, double b, double a) {
    auto &ct = g->state->color_transform;
    ct.red_offset += r;
    ct.green_offset += gr;
    ct.blue_offset += b;
    ct.alpha_offset += a;
}

// ---- Shared patterns. ----

static t_jpattern *s_shared[1];

static void *release_shared(void *) {
    jgraphics_free_shared();
    jgraphics_free_shared_surfaces();
    return nullptr;
}

static bool s_release_armed = false;

void jgraphics_release_at_shutdown(void) {
    if (s_release_armed) return;
    // Set so that repeated calls install one quit task only; jgraphics_free_shared clears it,
    // after which the task can be installed anew.
    s_release_armed = true;
    quittask_install((method)release_shared, nullptr);
}

void jgraphics_init(void) {
    if (s_shared[0]) return;
    jgraphics_release_at_shutdown();
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 8, 8);
    // Alternates single pixels: (0, 0) is black, (1, 0) is white and (1, 1) is black again.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) s->image.setPixelAt(x, y, ((x + y) & 1) ? juce::Colours::white : juce::Colours::black);
    s_shared[0] = jgraphics_pattern_create_for_surface(s);
    // The pattern holds the surface by its own reference now, so the local one can go.
    jgraphics_surface_destroy(s);
}

void jgraphics_free_shared(void) {
    s_release_armed = false;
    for (auto &p : s_shared) {
        if (p) jgraphics_pattern_destroy(p);
        // Clearing the entry lets a later jgraphics_init build the pattern again instead of
        // handing out a released one.
        p = nullptr;
    }
}

extern "C" void jgraphics_set_source_shared(t_jgraphics *g, t_atom_long index) {
    // The table has the one entry 0; other indices leave the source alone.
    if (index != 0) return;
    if (!s_shared[0]) jgraphics_init();
    jgraphics_set_source(g, s_shared[0]);
}

// ---- Colour functions of the interface. ----

extern "C" void jgraphics_clip_rgba(t_jrgba *c) {
    if (!c) return;
    for (double *v : {&c->red, &c->green, &c->blue, &c->alpha}) *v = *v < 0 ? 0 : (*v > 1 ? 1 : *v);
}

extern "C" t_jrgba *jrgba_set(t_jrgba *c, double r, double g, double b, double a) {
    if (c) *c = t_jrgba{r, g, b, a};
    return c;
}

// The result tells whether there was a source, not whether anything was written: a null dst with a
// valid src still gives 1.
extern "C" t_atom_long jrgba_copy(t_jrgba *dst, const t_jrgba *src) {
    if (dst && src) *dst = *src;
    return src ? 1 : 0;
}

// Compares the doubles exactly, with no tolerance, so 0.3 differs from the same colour after a
// trip through 8-bit channels. A null on either side, or on both, counts as unequal.
extern "C" t_atom_long jrgba_compare(const t_jrgba *a, const t_jrgba *b) {
    if (!a || !b) return 0;
    return (a->red == b->red && a->green == b->green && a->blue == b->blue && a->alpha == b->alpha) ? 1 : 0;
}

extern "C" void jrgba_to_atoms(const t_jrgba *c, t_atom *atoms) {
    atom_setfloat(atoms + 0, c->red);
    atom_setfloat(atoms + 1, c->green);
    atom_setfloat(atoms + 2, c->blue);
    atom_setfloat(atoms + 3, c->alpha);
}

// Needs at least three atoms and leaves c untouched on failure. Three atoms give an opaque colour,
// atoms past the fourth are ignored, and values are not clamped.
extern "C" t_zam_err atoms_to_jrgba(t_atom_long argc, const t_atom *argv, t_jrgba *c) {
    if (argc < 3 || !argv || !c) return -1;
    c->red = (t_atom_float)atom_getfloat(argv + 0);
    c->green = (t_atom_float)atom_getfloat(argv + 1);
    c->blue = (t_atom_float)atom_getfloat(argv + 2);
    c->alpha = argc > 3 ? (double)(t_atom_float)atom_getfloat(argv + 3) : 1.0;
    return 0;
}

extern "C" t_zam_err object_attr_getjrgba(void *x, t_symbol *name, t_jrgba *c) {
    double v[4] = {0, 0, 0, 1};
    t_atom_long n = object_attr_getdouble_array(x, name, 4, v);
    if (n <= 0) return 1;
    // The call was given room for four values; when it reports just three, alpha is set to opaque
    // again whatever the fourth slot holds.
    if (n == 3) v[3] = 1;
    if (c) *c = t_jrgba{v[0], v[1], v[2], v[3]};
    return 0;
}

extern "C" t_zam_err object_attr_setjrgba(void *x, t_symbol *name, const t_jrgba *c) {
    double v[4] = {c->red, c->green, c->blue, c->alpha};
    return object_attr_setdouble_array(x, name, 4, v);
}

extern "C" t_zam_err jgraphics_attr_setrgba(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (!x || !attr) return 0;
    t_ptr_int offset = (t_ptr_int)object_method(attr, gensym("getoffset"));
    if (offset <= 0) return 0;
    // The attribute's offset is the distance in bytes from the start of the object to a t_jrgba
    // inside it. The channels are written there in place, so the offset must really lead to such a
    // member.
    auto *c = reinterpret_cast<t_jrgba *>(reinterpret_cast<char *>(x) + offset);
    c->red = argc > 0 && argv ? (double)(t_atom_float)atom_getfloat(argv + 0) : 0;
    c->green = argc > 1 && argv ? (double)(t_atom_float)atom_getfloat(argv + 1) : 0;
    c->blue = argc > 2 && argv ? (double)(t_atom_float)atom_getfloat(argv + 2) : 0;
    c->alpha = argc > 3 && argv ? (double)(t_atom_float)atom_getfloat(argv + 3) : 1;
    return 0;
}

extern "C" t_zam_err jgraphics_attr_setrgb_alias(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    double v[3] = {0, 0, 0};
    // Missing channels stay 0. Whole numbers from 0 to 255 are scaled to 0 to 1 and clamped: 51
    // becomes 0.2 and 300 becomes 1.
    for (int i = 0; i < 3 && i < argc && argv; i++) {
        double c = atom_getlong(argv + i) / 255.0;
        v[i] = c < 0 ? 0 : (c > 1 ? 1 : c);
    }
    t_atom out[4];
    atom_setfloat(out + 0, v[0]);
    atom_setfloat(out + 1, v[1]);
    atom_setfloat(out + 2, v[2]);
    atom_setfloat(out + 3, 1);
    // With a usable alias the colour goes through that other attribute's value setter on the same
    // object; otherwise it is written straight into the member of this attribute.
    t_symbol *alias = attr ? object_attr_getsym(attr, gensym("alias")) : nullptr;
    if (alias && alias != gensym("attrname") && alias != gensym(""))
        return object_attr_setvalueof(x, alias, 4, out);
    return jgraphics_attr_setrgba(x, attr, 4, out);
}
