// The script drawing adapter "mgraphics": code that cannot call the
// drawing interface directly (a script inside a box) draws by sending it
// messages whose numbers are atoms.  Each drawing message converts its
// numbers to doubles, optionally maps them from relative coordinates (the
// area spans -aspect ... +aspect across and -1 ... +1 upwards) to the
// area's pixels, and calls the matching drawing function on the context
// held in the attribute "jgraphics".
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam_jbox.h"
#include "zam/zam_mgraphics.h"

#include <cstddef>
#include <cstring>

namespace {

// One drawing adapter. A sender puts a context in `jgraphics`, and for relative coordinates an
// area in `size`, then sends messages by name. Names in kMethods go through mgraphics_draw, while
// the queries have their own handlers and hand a value back through `rv`.
struct t_mgraphics {
    t_object ob;
    void *obex;
    t_atom_long autosketch;
    t_atom_long autopaint;
    t_atom_long autofill;
    // Non-zero makes both directions convert: numbers coming in go to pixels, and points handed
    // back go to relative units.
    t_atom_long relative_coords;
    // Declared as an object so that the attribute can carry it; context_of casts it back. Null
    // until the attribute is set, and no reference is taken or dropped here.
    t_object *jgraphics;
    // Width, then height, in pixels. Both start at 0 and must be non-zero before relative
    // coordinates are used, because the conversions divide by them.
    t_atom_long size[2];
    t_object *owner;
};

// Stays null until registration has succeeded, so it serves both as the "already set up" test and
// as the guard in mgraphics_new.
t_class *s_mgraphics_class = nullptr;

// How a number is converted from relative coordinates: 'x' across, 'y'
// upwards, 's' a length, '-' not at all.
using t_drawcall = void (*)(t_jgraphics *, const double *);

struct t_jgraphics_method_info {
    t_symbol *name;
    t_drawcall function;
    const char *converter; // one letter a number, or null
    // The fewest atoms the message accepts and also the number read; further atoms are ignored.
    int argc;
    // 1 lets the object's own autofill setting fill the shape straight after it is added; both
    // must be non-zero.
    int autofill;
};

// The drawing messages, made once when the class is set up.
std::vector<t_jgraphics_method_info> s_methods;

// The constant form of a row. Its name is plain text because symbols are made at run time, when
// mgraphics_initclass copies the rows to s_methods.
struct MethodRow {
    const char *name;
    t_drawcall function;
    const char *converter;
    int argc;
    int autofill;
};

// A new row is enough to add a message, since registration and dispatch both work from this table.
// A converter needs one letter for each of the `argc` numbers. Scale factors, rotation and colours
// have none, being neither positions nor lengths, and '-' leaves the last two numbers of the arcs
// as they are.
const MethodRow kMethods[] = {
    {"new_path", [](t_jgraphics *g, const double *) { jgraphics_new_path(g); }, nullptr, 0, 0},
    {"close_path", [](t_jgraphics *g, const double *) { jgraphics_close_path(g); }, nullptr, 0, 0},
    {"path_roundcorners", [](t_jgraphics *g, const double *a) { jgraphics_path_roundcorners(g, a[0]); }, "s", 1, 0},
    {"arc", [](t_jgraphics *g, const double *a) { jgraphics_arc(g, a[0], a[1], a[2], a[3], a[4]); }, "xys--", 5, 0},
    {"ovalarc", [](t_jgraphics *g, const double *a) { jgraphics_ovalarc(g, a[0], a[1], a[2], a[3], a[4], a[5]); },
     "xyss--", 6, 0},
    {"arc_negative", [](t_jgraphics *g, const double *a) { jgraphics_arc_negative(g, a[0], a[1], a[2], a[3], a[4]); },
     "xys--", 5, 0},
    {"curve_to", [](t_jgraphics *g, const double *a) { jgraphics_curve_to(g, a[0], a[1], a[2], a[3], a[4], a[5]); },
     "xyxyxy", 6, 0},
    {"rel_curve_to",
     [](t_jgraphics *g, const double *a) { jgraphics_rel_curve_to(g, a[0], a[1], a[2], a[3], a[4], a[5]); },
     "ssssss", 6, 0},
    {"line_to", [](t_jgraphics *g, const double *a) { jgraphics_line_to(g, a[0], a[1]); }, "xy", 2, 0},
    {"rel_line_to", [](t_jgraphics *g, const double *a) { jgraphics_rel_line_to(g, a[0], a[1]); }, "ss", 2, 0},
    {"move_to", [](t_jgraphics *g, const double *a) { jgraphics_move_to(g, a[0], a[1]); }, "xy", 2, 0},
    {"rel_move_to", [](t_jgraphics *g, const double *a) { jgraphics_rel_move_to(g, a[0], a[1]); }, "ss", 2, 0},
    {"rectangle", [](t_jgraphics *g, const double *a) { jgraphics_rectangle(g, a[0], a[1], a[2], a[3]); }, "xyss",
     4, 1},
    {"rectangle_rounded",
     [](t_jgraphics *g, const double *a) { jgraphics_rectangle_rounded(g, a[0], a[1], a[2], a[3], a[4], a[5]); },
     "xyssss", 6, 1},
    {"ellipse", [](t_jgraphics *g, const double *a) { jgraphics_ellipse(g, a[0], a[1], a[2], a[3]); }, "xyss", 4, 1},
    {"translate", [](t_jgraphics *g, const double *a) { jgraphics_translate(g, a[0], a[1]); }, "ss", 2, 0},
    {"scale", [](t_jgraphics *g, const double *a) { jgraphics_scale(g, a[0], a[1]); }, nullptr, 2, 0},
    {"rotate", [](t_jgraphics *g, const double *a) { jgraphics_rotate(g, a[0]); }, nullptr, 1, 0},
    {"save", [](t_jgraphics *g, const double *) { jgraphics_save(g); }, nullptr, 0, 0},
    {"restore", [](t_jgraphics *g, const double *) { jgraphics_restore(g); }, nullptr, 0, 0},
    {"push_group", [](t_jgraphics *g, const double *) { jgraphics_push_group(g); }, nullptr, 0, 0},
    {"pop_group_to_source", [](t_jgraphics *g, const double *) { jgraphics_pop_group_to_source(g); }, nullptr, 0, 0},
    {"set_source_rgba", [](t_jgraphics *g, const double *a) { jgraphics_set_source_rgba(g, a[0], a[1], a[2], a[3]); },
     nullptr, 4, 0},
    {"set_source_rgb", [](t_jgraphics *g, const double *a) { jgraphics_set_source_rgb(g, a[0], a[1], a[2]); },
     nullptr, 3, 0},
    {"scale_source_rgba",
     [](t_jgraphics *g, const double *a) { jgraphics_scale_source_rgba(g, a[0], a[1], a[2], a[3]); }, nullptr, 4, 0},
    {"translate_source_rgba",
     [](t_jgraphics *g, const double *a) { jgraphics_translate_source_rgba(g, a[0], a[1], a[2], a[3]); }, nullptr, 4,
     0},
    {"set_line_width", [](t_jgraphics *g, const double *a) { jgraphics_set_line_width(g, a[0]); }, "s", 1, 0},
    {"fill", [](t_jgraphics *g, const double *) { jgraphics_fill(g); }, nullptr, 0, 0},
    {"fill_preserve", [](t_jgraphics *g, const double *) { jgraphics_fill_preserve(g); }, nullptr, 0, 0},
    {"paint", [](t_jgraphics *g, const double *) { jgraphics_paint(g); }, nullptr, 0, 0},
    {"paint_with_alpha", [](t_jgraphics *g, const double *a) { jgraphics_paint_with_alpha(g, a[0]); }, nullptr, 1, 0},
    {"stroke", [](t_jgraphics *g, const double *) { jgraphics_stroke(g); }, nullptr, 0, 0},
    {"stroke_preserve", [](t_jgraphics *g, const double *) { jgraphics_stroke_preserve(g); }, nullptr, 0, 0},
};

// Must be at least the largest `argc` in kMethods, as mgraphics_draw copies that many numbers into
// an array of this size.
const int kMaxArgs = 6;

t_jgraphics *context_of(t_mgraphics *x) { return reinterpret_cast<t_jgraphics *>(x->jgraphics); }

// ---- Relative coordinates. ----

double width_of(const t_mgraphics *x) { return (double)x->size[0]; }
double height_of(const t_mgraphics *x) { return (double)x->size[1]; }
// Half the width of the relative area, whose half height is 1: an area of 200 by 100 gives 2, so x
// runs from -2 to 2.
double aspect_of(const t_mgraphics *x) { return width_of(x) / height_of(x); }

// In an area of 200 by 100, x -1 gives (-1 + 2) * 200 / 4 = 50, y 1 gives 0 (the top) and length 1
// gives 50. One unit is half the height in every direction, so shapes keep their proportions
// whatever the aspect.
double from_relative(const t_mgraphics *x, char kind, double v) {
    const double w = width_of(x), h = height_of(x), a = aspect_of(x);
    switch (kind) {
    case 'x': return (v + a) * w / (2 * a);
    case 'y': return (1 - v) * h / 2;
    case 's': return v * h / 2;
    default: return v;
    }
}

// The inverse of from_relative, and to be changed together with it. In an area of 200 by 100, x 50
// gives 2 * 2 * 50 / 200 - 2 = -1 and y 0 gives 1.
double to_relative(const t_mgraphics *x, char kind, double v) {
    const double w = width_of(x), h = height_of(x), a = aspect_of(x);
    switch (kind) {
    case 'x': return 2 * a * v / w - a;
    case 'y': return 1 - 2 * v / h;
    case 's': return 2 * v / h;
    default: return v;
    }
}

// Compares symbol pointers, not text, so the table must hold symbols from gensym. The result
// points into s_methods and lasts only while that vector is unchanged.
const t_jgraphics_method_info *find_method(t_symbol *s) {
    for (const auto &m : s_methods)
        if (m.name == s) return &m;
    return nullptr;
}

// ---- Messages. ----

void mgraphics_draw(t_mgraphics *x, t_symbol *s, long argc, t_atom *argv) {
    // One handler serves the whole table, so the message's own symbol tells which row to run.
    const t_jgraphics_method_info *m = find_method(s);
    if (!m) return;
    // A null `argv` is accepted for messages that take no numbers, such as "fill".
    if (argc < m->argc || (m->argc > 0 && !argv)) {
        object_error(&x->ob, "mgraphics: not enough arguments for %s", s->s_name);
        return;
    }
    t_jgraphics *g = context_of(x);
    if (!g) {
        object_error(&x->ob, "mgraphics: no jgraphics context");
        return;
    }
    double args[kMaxArgs] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < m->argc; i++) args[i] = (double)atom_getfloat(argv + i);
    // With relative coordinates in an area of 200 by 100, "rectangle -1 1 1 1" reaches the drawing
    // function as 50, 0, 50, 50.
    if (m->converter && x->relative_coords)
        for (int i = 0; i < m->argc; i++) args[i] = from_relative(x, m->converter[i], args[i]);
    m->function(g, args);
    // Comes after the call because the shape has to be in the path before it can be filled.
    if (m->autofill && x->autofill) jgraphics_fill(g);
}

// Answers with a new atomarray object, which is not released here but goes out in `rv`. `n` may be
// at most 4, the size of the local array.
void answer_floats(t_atom *rv, int n, const double *v) {
    if (!rv) return;
    t_atom a[4];
    for (int i = 0; i < n; i++) atom_setfloat(a + i, v[i]);
    atom_setobj(rv, atomarray_new(n, a));
}

// The point of the first two arguments in the context's own coordinates.
bool point_argument(t_mgraphics *x, long argc, t_atom *argv, double *px, double *py) {
    // On false the outputs are untouched; the caller reports the error, since it knows the message
    // name.
    if (argc < 2 || !argv) return false;
    *px = atom_getfloat(argv);
    *py = atom_getfloat(argv + 1);
    if (x->relative_coords) {
        *px = from_relative(x, 'x', *px);
        *py = from_relative(x, 'y', *py);
    }
    return true;
}

// Takes pixels and undoes the conversion made by point_argument, so a script gets its point back
// in the units it sends.
void answer_point(t_mgraphics *x, t_atom *rv, double px, double py) {
    double v[2] = {px, py};
    if (x->relative_coords) {
        v[0] = to_relative(x, 'x', px);
        v[1] = to_relative(x, 'y', py);
    }
    answer_floats(rv, 2, v);
}

// Without a context the queries return an error code and leave `rv` alone, with no message posted.
t_zam_err mgraphics_get_current_point(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv) {
    t_jgraphics *g = context_of(x);
    if (!g) return ZAM_ERR_GENERIC;
    double px = 0, py = 0;
    jgraphics_get_current_point(g, &px, &py);
    answer_point(x, rv, px, py);
    return ZAM_ERR_NONE;
}

// The mapping is a template argument, so each direction becomes a function of its own that can be
// registered as a method. The mapping itself works in pixels, between the conversions of
// point_argument and answer_point.
template <void (*Map)(t_jgraphics *, double *, double *)>
t_zam_err mgraphics_map_point(t_mgraphics *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    t_jgraphics *g = context_of(x);
    if (!g) return ZAM_ERR_GENERIC;
    double px = 0, py = 0;
    if (!point_argument(x, argc, argv, &px, &py)) {
        object_error(&x->ob, "mgraphics: %s needs x and y args", s->s_name);
        return ZAM_ERR_GENERIC;
    }
    Map(g, &px, &py);
    answer_point(x, rv, px, py);
    return ZAM_ERR_NONE;
}

t_zam_err mgraphics_fill_extents(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv) {
    t_jgraphics *g = context_of(x);
    if (!g) return ZAM_ERR_GENERIC;
    double v[4] = {0, 0, 0, 0};
    jgraphics_fill_extents(g, v, v + 1, v + 2, v + 3);
    // The y axis turns over here: in an area 100 high, pixel y 0 and 100 become 1 and -1, so the
    // smaller pixel y yields the larger answer.
    if (x->relative_coords) {
        v[0] = to_relative(x, 'x', v[0]);
        v[1] = to_relative(x, 'y', v[1]);
        v[2] = to_relative(x, 'x', v[2]);
        v[3] = to_relative(x, 'y', v[3]);
    }
    answer_floats(rv, 4, v);
    return ZAM_ERR_NONE;
}

// Answers a plain 0 or 1, not an array as the other queries do.
t_zam_err mgraphics_in_fill(t_mgraphics *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    if (argc < 2 || !argv) {
        object_error(&x->ob, "mgraphics: in_fill needs x and y args");
        return ZAM_ERR_GENERIC;
    }
    t_jgraphics *g = context_of(x);
    if (!g) return ZAM_ERR_GENERIC;
    double px = 0, py = 0;
    // The result can be ignored, as the argument check above tests the same condition.
    point_argument(x, argc, argv, &px, &py);
    if (rv) atom_setlong(rv, jgraphics_in_fill(g, px, py) ? 1 : 0);
    return ZAM_ERR_NONE;
}

// Reverses the two values set by mgraphics_new; context, size and the other settings stay.
void mgraphics_init(t_mgraphics *x) {
    x->autosketch = 0;
    x->autopaint = 1;
}

// Does nothing without an owner. The owner is cast unchecked, so it has to be a box.
void mgraphics_redraw(t_mgraphics *x) {
    if (x->owner) jbox_redraw(reinterpret_cast<t_jbox *>(x->owner));
}

void *mgraphics_new(t_symbol *, long argc, t_atom *argv) {
    if (!s_mgraphics_class) return nullptr;
    auto *x = static_cast<t_mgraphics *>(object_alloc(s_mgraphics_class));
    if (!x) return nullptr;
    x->autosketch = 1;
    x->autopaint = 0;
    x->autofill = 0;
    x->relative_coords = 0;
    x->jgraphics = nullptr;
    x->size[0] = x->size[1] = 0;
    // The optional first argument is the owner. Anything but an object atom leaves it null, and
    // the adapter can still draw.
    x->owner = (argc > 0 && argv && atom_gettype(argv) == A_OBJ) ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    return x;
}

// No accessors are given, so the attribute works on the field at this offset, which must be a
// t_atom_long to match "long".
void add_long(t_class *c, const char *name, std::size_t offset) {
    class_addattr(c, attr_offset_new(name, gensym("long"), 0, nullptr, nullptr, (t_atom_long)offset));
}

} // namespace

extern "C" void mgraphics_initclass(void) {
    if (s_mgraphics_class) return;
    t_class *c = class_new("mgraphics", as_method(mgraphics_new), nullptr, sizeof(t_mgraphics), nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_mgraphics, obex));
    // An earlier attempt that failed to register may have left rows behind; clearing prevents
    // duplicates.
    s_methods.clear();
    for (const MethodRow &r : kMethods) {
        s_methods.push_back(t_jgraphics_method_info{gensym(r.name), r.function, r.converter, r.argc, r.autofill});
        class_addmethod(c, as_method(mgraphics_draw), r.name, A_GIMME, 0);
    }
    // The queries are registered apart from the table because A_GIMMEBACK handlers take the extra
    // `rv` atom for their answer.
    class_addmethod(c, as_method(mgraphics_get_current_point), "get_current_point", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(mgraphics_map_point<jgraphics_user_to_device>), "user_to_device", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(mgraphics_map_point<jgraphics_device_to_user>), "device_to_user", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(mgraphics_fill_extents), "fill_extents", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(mgraphics_in_fill), "in_fill", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(mgraphics_init), "init", 0);
    class_addmethod(c, as_method(mgraphics_redraw), "redraw", 0);
    add_long(c, "autosketch", offsetof(t_mgraphics, autosketch));
    add_long(c, "autopaint", offsetof(t_mgraphics, autopaint));
    add_long(c, "autofill", offsetof(t_mgraphics, autofill));
    add_long(c, "relative_coords", offsetof(t_mgraphics, relative_coords));
    class_addattr(c, attr_offset_new("jgraphics", gensym("object"), 0, nullptr, nullptr,
                                     (t_atom_long)offsetof(t_mgraphics, jgraphics)));
    class_addattr(c, attr_offset_array_new("size", gensym("long"), 2, 0, nullptr, nullptr, 0,
                                           (t_atom_long)offsetof(t_mgraphics, size)));
    // On failure the class is freed and the static pointer stays null, so mgraphics_new returns
    // null and a later call can try again.
    if (class_register(gensym("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_mgraphics_class = c;
}
