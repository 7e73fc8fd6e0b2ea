// Box geometry: rectangles, inlets and outlets with their placement, the
// drawing parameters, the hit test and redraw requests (see
// include/zam/zam_jboxgeometry.h).  Main thread only.
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"

#include "core/runtime/inletoutlet_internal.h"
#include "jpatcherlib/box/jbox_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"

#include <algorithm>
#include <cmath>

namespace {

struct Syms {
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *presentation_rect = gensym("presentation_rect");
    t_symbol *patching_size = gensym("patching_size");
    t_symbol *presentation_size = gensym("presentation_size");
    t_symbol *patching_position = gensym("patching_position");
    t_symbol *presentation_position = gensym("presentation_position");
    t_symbol *position = gensym("position");
    t_symbol *size = gensym("size");
    t_symbol *rect = gensym("rect");
    t_symbol *min = gensym("min");
    t_symbol *rez = gensym("rez");
    t_symbol *oksize = gensym("oksize");
    t_symbol *getlayoutinfo = gensym("getlayoutinfo");
    t_symbol *getdrawparams = gensym("getdrawparams");
    t_symbol *hittest = gensym("hittest");
    t_symbol *imbed = gensym("imbed");
    t_symbol *inletoutlet = gensym("inletoutlet");
    t_symbol *redraw = gensym("redraw");
    t_symbol *redrawcontents = gensym("redrawcontents");
    t_symbol *inlet = gensym("inlet");
    t_symbol *outlet = gensym("outlet");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

t_jbox *B(t_object *b) { return reinterpret_cast<t_jbox *>(b); }
t_object *O(t_jbox *b) { return reinterpret_cast<t_object *>(b); }

// The box's rectangle by name, or null for any other symbol.
t_rect *rect_of(t_object *b, t_symbol *which) {
    const Syms &y = syms();
    if (!b) return nullptr;
    if (which == y.patching_rect) return &B(b)->b_patching_rect;
    if (which == y.presentation_rect) return &B(b)->b_presentation_rect;
    return nullptr;
}

// The inlet placement settings of the box's patcher.
struct IoSettings {
    double target, ratio, inset, corner;
};
IoSettings io_settings(t_object *b) {
    IoSettings s{9.0, 0.85, 5.0, 3.0};
    if (t_jpatcher *p = zam_jpatcher::P(B(b)->b_patcher)) {
        s.target = p->inlettargetwidth;
        s.ratio = p->inletscaleratio;
        s.corner = p->iocornersize;
        s.inset = p->inletinset;
    }
    return s;
}

// The patcher's box drawing settings, fixed when a patcher is made.
void patcher_drawparams(t_jboxdrawparams *d) {
    const double grey = 146.0 / 255.0;
    d->d_inletheight = 3;
    d->d_inletvoffset = 0;
    d->d_outletheight = 3;
    d->d_outletvoffset = 0;
    d->d_unused = 0;
    d->d_cornersize = 0;
    d->d_borderthickness = 1;
    d->d_bordercolor = {grey, grey, grey, 1};
    d->d_boxfillcolor = {1, 1, 1, 0};
}

// The records of the box's lists: runtime inlet and outlet records only
// (the placeholder that holds an obex record before any inlet exists is
// not an inlet).
t_inlet *first_inlet(t_object *b) {
    auto *in = reinterpret_cast<t_inlet *>(B(b)->b_ob.o_inlet);
    while (in && !zam_io::is_inlet(in)) in = in->i_next;
    return in;
}
t_inlet *next_inlet(t_inlet *in) {
    for (in = in->i_next; in && !zam_io::is_inlet(in);) in = in->i_next;
    return in;
}
t_outlet *first_outlet(t_object *b) { return reinterpret_cast<t_outlet *>(B(b)->b_ob.o_outlet); }

t_atom_long inlet_records(t_object *b) {
    t_atom_long n = 0;
    for (t_inlet *in = first_inlet(b); in; in = next_inlet(in)) n++;
    return n;
}
t_atom_long outlet_records(t_object *b) {
    t_atom_long n = 0;
    for (t_outlet *o = first_outlet(b); o; o = o->o_next) n++;
    return n;
}

// The box's own lists are in use when it is its own object (or holds
// none): then its inlet and outlet words are the lists already.
bool owns_lists(t_object *b) {
    t_object *o = B(b)->b_object;
    return !o || o == b;
}

bool class_has_leftmost_inlet(t_object *o) {
    t_class *c = o ? object_class(o) : nullptr;
    return c && !c->c_noinlet;
}

t_atom_long view_locked(t_object *view) { return view ? patcherview_get_locked(view) : 0; }
t_atom_long view_presentation(t_object *view) { return view ? patcherview_get_presentation(view) : 0; }

bool same_rect(const t_rect &a, const t_rect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A value read as a 32-bit float; what is not a finite number is 0.
double atom_f(const t_atom *a) {
    const double v = static_cast<float>(atom_getfloat(a));
    return std::isfinite(v) ? v : 0.0;
}

// Up to `count` atoms from `first` replace the rectangle's values in order.
t_zam_err set_from_atoms(t_object *b, t_symbol *which, int first, int count, long argc, t_atom *argv) {
    t_rect *cur = rect_of(b, which);
    if (!cur) return -1;
    double v[4] = {cur->x, cur->y, cur->width, cur->height};
    const long n = std::min<long>(argc, count);
    for (long i = 0; i < n && argv; i++) v[first + i] = atom_f(argv + i);
    jbox_setrect(B(b), which, v[0], v[1], v[2], v[3]);
    return 0;
}

// The x position an inlet record of a subpatcher box is ordered by: the
// patching x of the inlet box it comes from (its receiver is that box's
// outlet).
double subpatcher_inlet_x(t_inlet *in) {
    auto *o = static_cast<t_outlet *>(in->i_receiver);
    if (!o || !zam_io::is_outlet(o) || !o->o_owner) return 0;
    return B(o->o_owner)->b_patching_rect.x;
}
// And of an outlet record: the outlet box whose inlet record it chains.
double subpatcher_outlet_x(t_outlet *o) {
    t_inlet *in = o->o_chain;
    if (!in || !zam_io::is_inlet(in) || !in->i_owner) return 0;
    return B(in->i_owner)->b_patching_rect.x;
}

// Calls f for every patch cord of the patcher.
template <class F> void each_line(t_object *p, F f) {
    t_linklist *lines = p ? jpatcher_getlinelist(p) : nullptr;
    const t_atom_long n = lines ? linklist_getsize(lines) : 0;
    for (t_atom_long i = 0; i < n; i++)
        if (auto *line = static_cast<t_object *>(linklist_getindex(lines, i))) f(line);
}

// Takes rec out of the chain at *head and puts it back before the first
// record whose box lies at or right of its own; false when it is not there.
template <class R> bool reorder(R **head, R *rec, R *R::*next, double (*xof)(R *)) {
    R **link = head;
    while (*link && *link != rec) link = &((*link)->*next);
    if (!*link) return false;
    *link = rec->*next;
    const double x = xof(rec);
    link = head;
    while (*link && xof(*link) < x) link = &((*link)->*next);
    rec->*next = *link;
    *link = rec;
    return true;
}

// After a subpatcher box's records moved: its lists, the numbers of the
// cords at that side, the views.
void reordered(t_object *b, bool outlets) {
    jbox_io(B(b));
    t_object *p = B(b)->b_patcher;
    each_line(p, [b, outlets](t_object *line) {
        if (outlets && jpatchline_get_box1(line) == b) jpatchline_updateoutletnum(line, 1);
        if (!outlets && jpatchline_get_box2(line) == b) jpatchline_updateinletnum(line, 1);
    });
    if (p) jpatcher_boxnotify(p, b, syms().inletoutlet);
    jbox_redraw(B(b));
}

} // namespace

extern "C" {

// ---- Rectangles. ----

void jbox_getrect(t_jbox *bx, t_symbol *which, t_rect *r) {
    t_object *b = O(bx);
    const t_rect *s = rect_of(b, which);
    if (s && r) *r = *s;
}

void jbox_checksize(t_jbox *bx, t_symbol *which, t_rect *r) {
    t_object *b = O(bx);
    const Syms &y = syms();
    if (!b || !r || !rect_of(b, which)) return;
    t_jbox *x = B(b);
    // No size is negative or not a number.
    if (!(r->width >= 0) || !std::isfinite(r->width)) r->width = 0;
    if (!(r->height >= 0) || !std::isfinite(r->height)) r->height = 0;
    if (!std::isfinite(r->x)) r->x = 0;
    if (!std::isfinite(r->y)) r->y = 0;
    // 1. An empty presentation rectangle of a box outside the presentation.
    if (which == y.presentation_rect && !x->b_presentation && r->width == 0 && r->height == 0) return;
    // 2. The class decides.
    if (method m = zgetfn(b, y.oksize)) {
        using okfn = t_atom_long (*)(t_object *, t_rect *, t_symbol *);
        if (reinterpret_cast<okfn>(reinterpret_cast<void (*)(void)>(m))(b, r, which) == 0) return;
    }
    // 3. Limits of "patching_size" (the attribute found once for both).
    t_object *size_attr = object_attr_get(b, y.patching_size);
    auto limit = [&](t_symbol *which, auto &&apply) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(size_attr, which, &ac, &av) == 0 && av) {
            if (ac >= 2) apply(static_cast<double>(atom_getfloat(av)), static_cast<double>(atom_getfloat(av + 1)));
            sysmem_freeptr(av);
        }
    };
    if (size_attr) {
        limit(y.min, [&](double w, double h) {
            r->width = std::max(r->width, w);
            r->height = std::max(r->height, h);
        });
        limit(y.rez, [&](double w, double h) {
            r->width = std::min(r->width, w);
            r->height = std::min(r->height, h);
        });
    }
    // 4. A text box's height follows its text.
    if (x->b_textfield && !x->b_growboth) {
        double w = r->width, h = r->height, minw = 0, minh = 0;
        t_atom_long lines = 0;
        object_method(x->b_textfield, y.getlayoutinfo, static_cast<t_atom_long>(0), &w, &h, &lines, &minw, &minh);
        if (minw > r->width) {
            r->width = minw;
            w = r->width;
            h = r->height;
            object_method(x->b_textfield, y.getlayoutinfo, static_cast<t_atom_long>(0), &w, &h, &lines, &minw,
                          &minh);
        }
        r->height = std::max(h, minh);
    }
}

void jbox_setrect(t_jbox *bx_, t_symbol *which, double x, double y, double w, double h) {
    t_object *b = O(bx_);
    const Syms &s = syms();
    t_rect *cur = rect_of(b, which);
    if (!cur) return;
    t_rect r{x, y, w, h};
    jbox_checksize(B(b), which, &r);
    zam_box::rect_fitted(B(b), which);
    if (same_rect(r, *cur)) return;
    *cur = r;
    t_jbox *bx = B(b);
    if (which == s.patching_rect) jbox_io(B(b));
    // A box still being made is not among its patcher's boxes yet: the
    // views learn its rectangles with "newobject".
    if (!bx->b_patcher || jpatcher_getboxfromid(bx->b_patcher, bx->b_id) != b) return;
    jpatcher_boxnotify(bx->b_patcher, b, which);
    if (which != s.patching_rect) return;
    t_object *outer = jpatcher_get_box(bx->b_patcher);
    if (!outer) return;
    t_symbol *cls = object_classname(b);
    void *record = nullptr;
    if (cls == s.inlet) {
        if (jinlet_get_inlet(b, &record) == 0) jbox_moveinlet(outer, record);
    } else if (cls == s.outlet) {
        if (joutlet_get_outlet(b, &record) == 0) jbox_moveoutlet(outer, record);
    } else {
        return;
    }
    jbox_redraw(B(b));
    jbox_redrawpeers(b);
}

void jbox_validaterects(t_jbox *bx) {
    t_object *b = O(bx);
    const Syms &y = syms();
    if (!b) return;
    // jbox_setrect fits what it is given. Without a class's own "oksize" the
    // fitting gives back a rectangle it made (its limits and the text's
    // height at a width it keeps), so fitting first would change nothing:
    // the rectangle is handed over as it is.
    const bool own = zgetfn(b, y.oksize) != nullptr;
    t_rect r = B(b)->b_patching_rect;
    if (own) jbox_checksize(B(b), y.patching_rect, &r);
    jbox_setrect(B(b), y.patching_rect, r.x, r.y, r.width, r.height);
    if (!B(b)->b_presentation) return;
    r = B(b)->b_presentation_rect;
    if (own) jbox_checksize(B(b), y.presentation_rect, &r);
    jbox_setrect(B(b), y.presentation_rect, r.x, r.y, r.width, r.height);
}

t_atom_long jbox_intersectsrect(t_object *b, t_symbol *which, const t_rect *r) {
    const t_rect *s = rect_of(b, which);
    if (!s || !r) return 0;
    return jgraphics_rectintersectsrect(r, s) ? -1 : 0;
}

t_atom_long jbox_intersectspt(t_object *b, t_symbol *which, const t_pt *pt) {
    const t_rect *s = rect_of(b, which);
    if (!s || !pt) return 0;
    return pt->x >= s->x && pt->x < s->x + s->width && pt->y >= s->y && pt->y < s->y + s->height ? -1 : 0;
}

t_symbol *jbox_rectsymforview(t_object *view) {
    return view_presentation(view) ? syms().presentation_rect : syms().patching_rect;
}

t_symbol *jbox_whichviewrect(t_object *, t_atom_long argc, t_atom *argv, t_object **view) {
    if (argc > 0 && argv) {
        if (atom_gettype(argv) == A_SYM) return atom_getsym(argv);
        if (atom_gettype(argv) == A_OBJ) {
            auto *v = static_cast<t_object *>(atom_getobj(argv));
            if (view) *view = v;
            return jbox_rectsymforview(v);
        }
    }
    return syms().patching_rect;
}

void jbox_get_rect_for_view(t_object *b, t_object *view, t_rect *r) { jbox_getrect(B(b), jbox_rectsymforview(view), r); }
void jbox_set_rect_for_view(t_object *b, t_object *view, const t_rect *r) {
    if (!r) return;
    t_rect copy = *r;
    jbox_set_rect_for_sym(b, jbox_rectsymforview(view), &copy);
}
t_zam_err jbox_get_rect_for_sym(t_object *b, t_symbol *which, t_rect *r) {
    const t_rect *s = rect_of(b, which);
    if (!s || !r) return -1;
    *r = *s;
    return 0;
}
t_zam_err jbox_set_rect_for_sym(t_object *b, t_symbol *which, t_rect *r) {
    if (!b || !r || !rect_of(b, which)) return -1;
    jbox_setrect(B(b), which, r->x, r->y, r->width, r->height);
    return 0;
}
void jbox_set_patching_rect(t_object *b, const t_rect *r) {
    if (r) jbox_setrect(B(b), syms().patching_rect, r->x, r->y, r->width, r->height);
}
void jbox_set_presentation_rect(t_object *b, const t_rect *r) {
    if (r) jbox_setrect(B(b), syms().presentation_rect, r->x, r->y, r->width, r->height);
}
void jbox_get_patching_size(t_object *b, double *w, double *h) {
    if (!b) return;
    if (w) *w = B(b)->b_patching_rect.width;
    if (h) *h = B(b)->b_patching_rect.height;
}
void jbox_set_patching_size(t_object *b, double w, double h) {
    if (!b) return;
    const t_rect &r = B(b)->b_patching_rect;
    jbox_setrect(B(b), syms().patching_rect, r.x, r.y, w, h);
}
void jbox_get_presentation_size(t_object *b, double *w, double *h) {
    if (!b) return;
    if (w) *w = B(b)->b_presentation_rect.width;
    if (h) *h = B(b)->b_presentation_rect.height;
}
void jbox_set_presentation_size(t_object *b, double w, double h) {
    if (!b) return;
    const t_rect &r = B(b)->b_presentation_rect;
    jbox_setrect(B(b), syms().presentation_rect, r.x, r.y, w, h);
}

// ---- The rectangle attributes. ----

} // extern "C"

namespace zam_box {

// "patching_rect", "presentation_rect": up to four values; the positions up
// to two; the sizes exactly two; "position", "size" and "rect" set the
// presentation first, then the patching rectangle ("size" only when the
// presentation size was taken).
t_zam_err attr_set_rect(t_jbox *bx, t_object *attr, t_atom_long argc, t_atom *argv) {
    const Syms &y = syms();
    if (!bx || !attr) return -1;
    t_object *b = O(bx);
    t_symbol *name = reinterpret_cast<t_attr *>(attr)->name;
    const long ac = static_cast<long>(std::max<t_atom_long>(argc, 0));
    if (name == y.patching_rect || name == y.presentation_rect) return set_from_atoms(b, name, 0, 4, ac, argv);
    if (name == y.patching_position) return set_from_atoms(b, y.patching_rect, 0, 2, ac, argv);
    if (name == y.presentation_position) return set_from_atoms(b, y.presentation_rect, 0, 2, ac, argv);
    if (name == y.patching_size || name == y.presentation_size || name == y.size) {
        if (ac != 2 || !argv) return -1;
        if (name == y.patching_size) return set_from_atoms(b, y.patching_rect, 2, 2, ac, argv);
        const t_zam_err e = set_from_atoms(b, y.presentation_rect, 2, 2, ac, argv);
        if (e != 0 || name == y.presentation_size) return e;
        return set_from_atoms(b, y.patching_rect, 2, 2, ac, argv);
    }
    if (name == y.position) {
        set_from_atoms(b, y.presentation_rect, 0, 2, ac, argv);
        return set_from_atoms(b, y.patching_rect, 0, 2, ac, argv);
    }
    if (name == y.rect) {
        set_from_atoms(b, y.presentation_rect, 0, 4, ac, argv);
        return set_from_atoms(b, y.patching_rect, 0, 4, ac, argv);
    }
    return -1;
}

void io_release(t_jbox *bx) {
    if (!bx || owns_lists(O(bx))) return;
    bx->b_ob.o_inlet = nullptr;
    bx->b_ob.o_outlet = nullptr;
}

} // namespace zam_box

extern "C" {

// ---- Inlets and outlets. ----

t_atom_long jbox_numinlets(t_object *b) {
    if (!b) return 0;
    return inlet_records(b) + (B(b)->b_drawfirstin ? 1 : 0);
}

t_atom_long jbox_numoutlets(t_object *b) { return b ? outlet_records(b) : 0; }

void *jbox_getinlet(t_object *b, t_atom_long n) {
    if (!b || n < 0) return nullptr;
    if (B(b)->b_drawfirstin) {
        if (n == 0) return B(b)->b_object ? B(b)->b_object : b;
        n--;
    }
    t_inlet *in = first_inlet(b);
    while (in && n-- > 0) in = next_inlet(in);
    return in;
}

void *jbox_getoutlet(t_object *b, t_atom_long n) {
    if (!b || n < 0) return nullptr;
    t_outlet *o = first_outlet(b);
    while (o && n-- > 0) o = o->o_next;
    return o;
}

t_atom_long jbox_getinletindex(t_object *b, void *record) {
    if (!b || !record || !B(b)->b_object) return 0;
    t_atom_long i = 1;
    for (t_inlet *in = first_inlet(b); in; in = next_inlet(in), i++)
        if (in == record) return i;
    return 0;
}

t_atom_long jbox_getoutletindex(t_object *b, void *record) {
    if (!b || !record || !B(b)->b_object) return 0;
    t_atom_long i = 1;
    for (t_outlet *o = first_outlet(b); o; o = o->o_next, i++)
        if (o == record) return i;
    return 0;
}

void jbox_io(t_jbox *bx) {
    t_object *b = O(bx);
    if (!b) return;
    if (!owns_lists(b)) {
        t_object *o = B(b)->b_object;
        // The object's first inlet record: inlet 1 of an object whose
        // leftmost inlet is itself, inlet 0 of one made without it.
        B(b)->b_ob.o_inlet = static_cast<struct inlet *>(inlet_nth(o, class_has_leftmost_inlet(o) ? 1 : 0));
        B(b)->b_ob.o_outlet = static_cast<struct outlet *>(outlet_nth(o, 0));
    }
    jbox_updateinletoutletxpos(b);
}

void jbox_iosetup(t_object *b, t_object *obj) {
    if (!b) return;
    if (class_has_leftmost_inlet(obj)) B(b)->b_drawfirstin = 1;
    jbox_io(B(b));
}

void jbox_setinlet(t_object *b, t_object *obj) {
    const Syms &y = syms();
    if (!b) return;
    jbox_redraw(B(b));
    t_jbox *x = B(b);
    x->b_drawfirstin = 0;
    // The lists were the old object's records: drop them before it goes.
    if (!owns_lists(b)) {
        x->b_ob.o_inlet = nullptr;
        x->b_ob.o_outlet = nullptr;
    }
    x->b_object = obj;
    if (!obj || obj == b) return;
    if (zgetfn(obj, y.imbed)) {
        object_method(obj, y.imbed, b);
        return;
    }
    if (class_has_leftmost_inlet(obj)) x->b_drawfirstin = 1;
    jbox_io(B(b));
}

t_zam_err jbox_ioplacement(t_object *b, t_object *, t_atom_long n, t_rect *r, double *corner, t_atom_long isoutlet) {
    if (!b || !r) return -1;
    const t_atom_long count = isoutlet ? jbox_numoutlets(b) : jbox_numinlets(b);
    if (n < 0 || n >= count) return -1;
    zam_box::io_place(B(b), n, count, r, corner, isoutlet != 0);
    return 0;
}

} // extern "C"

// Inlet or outlet n of count, the count already known (the hit test asks
// for every port in turn).
void zam_box::io_place(t_jbox *bx, t_atom_long n, t_atom_long count, t_rect *r, double *corner, bool isoutlet) {
    t_object *b = O(bx);
    t_jboxdrawparams d;
    patcher_drawparams(&d);
    const IoSettings s = io_settings(b);
    const double W = B(b)->b_patching_rect.width, H = B(b)->b_patching_rect.height;
    const double T = s.target, R = s.ratio, N = static_cast<double>(count);
    double m = T / 2 + s.inset;
    // 1. Vertical.
    if (isoutlet) {
        r->height = d.d_outletheight;
        r->y = H - d.d_outletheight - d.d_outletvoffset;
    } else {
        r->height = d.d_inletheight;
        r->y = d.d_inletvoffset;
    }
    if (corner) *corner = s.corner;
    double w = T;
    if (count >= 2) {
        // 2. Many: narrower, and closer to the edges when they do not fit.
        w = (W - 2 * m) * R / (N - R);
        if (w > T) w = T;
        if (w < 4) {
            w = 4;
            if (4 * N > W - 2 * m + 4) m = std::max((W - 4 * (N - 1)) / 2, 0.3 * d.d_cornersize);
        }
    } else if (T / 2 + m > W - 3) {
        // 3. One that does not fit at its usual place.
        if ((W - 3) - m >= 3) {
            w = 2 * ((W - 3) - m);
        } else if (W - 9 > 1) {
            r->x = W - 9;
            r->width = 6;
            return;
        } else {
            r->x = 0.1 * W;
            r->width = std::min(0.8 * W, 6.0);
            return;
        }
    }
    // 4. Centres spread from m to W - m.
    const double centre = count >= 2 && n > 0 ? m + static_cast<double>(n) * (W - 2 * m) / (N - 1) : m;
    r->x = std::max(centre - w / 2, 0.0);
    r->width = w;
}

extern "C" {

void jbox_updateinletoutletxpos(t_object *b) {
    if (!b) return;
    t_rect r;
    const t_atom_long ins = jbox_numinlets(b), outs = jbox_numoutlets(b);
    t_atom_long n = B(b)->b_drawfirstin ? 1 : 0;
    for (t_inlet *in = first_inlet(b); in && n < ins; in = next_inlet(in), n++) {
        zam_box::io_place(B(b), n, ins, &r, nullptr, false);
        in->i_xpos = static_cast<t_int32>(r.x);
    }
    n = 0;
    for (t_outlet *o = first_outlet(b); o && n < outs; o = o->o_next, n++) {
        zam_box::io_place(B(b), n, outs, &r, nullptr, true);
        o->o_xpos = static_cast<t_int32>(r.x);
    }
}

t_int32 jbox_inlet_xpos(void *record) {
    return zam_io::is_inlet(record) ? static_cast<t_inlet *>(record)->i_xpos : 0;
}
t_int32 jbox_outlet_xpos(void *record) {
    return zam_io::is_outlet(record) ? static_cast<t_outlet *>(record)->o_xpos : 0;
}
// The older form held the position in 16 bits: clamp, never wrap.
short jbox_inlet_xpos16(void *record) {
    return static_cast<short>(std::clamp<t_int32>(jbox_inlet_xpos(record), -32768, 32767));
}
short jbox_outlet_xpos16(void *record) {
    return static_cast<short>(std::clamp<t_int32>(jbox_outlet_xpos(record), -32768, 32767));
}

// ---- Subpatcher inlets and outlets. ----

void jbox_inlet(t_object *b, void *record) {
    if (!b) return;
    jbox_io(B(b));
    jbox_moveinlet(b, record);
}

void jbox_outlet(t_object *b, void *record) {
    if (!b) return;
    jbox_io(B(b));
    jbox_moveoutlet(b, record);
}

void jbox_moveinlet(t_object *b, void *record) {
    if (!b || !record || !zam_io::is_inlet(record)) return;
    t_object *obj = B(b)->b_object;
    if (!obj || obj == b) return;
    t_inlet *head = first_inlet(b);
    if (!reorder(&head, static_cast<t_inlet *>(record), &t_inlet::i_next, subpatcher_inlet_x)) return;
    obj->o_inlet = reinterpret_cast<struct inlet *>(head);
    reordered(b, false);
}

void jbox_moveoutlet(t_object *b, void *record) {
    if (!b || !record || !zam_io::is_outlet(record)) return;
    t_object *obj = B(b)->b_object;
    if (!obj || obj == b) return;
    t_outlet *head = first_outlet(b);
    if (!reorder(&head, static_cast<t_outlet *>(record), &t_outlet::o_next, subpatcher_outlet_x)) return;
    obj->o_outlet = reinterpret_cast<struct outlet *>(head);
    reordered(b, true);
}

static t_zam_err one_record(t_object *obj, t_symbol *name, void **record) {
    if (!record) return -1;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    const t_zam_err e = object_attr_getvalueof(obj, name, &ac, &av);
    if (e != 0) {
        if (av) sysmem_freeptr(av);
        return e;
    }
    t_zam_err r = -1;
    if (ac == 1 && av) {
        *record = atom_getobj(av);
        r = 0;
    }
    if (av) sysmem_freeptr(av);
    return r;
}

t_zam_err jinlet_get_inlet(t_object *obj, void **record) { return obj ? one_record(obj, syms().inlet, record) : -1; }
t_zam_err joutlet_get_outlet(t_object *obj, void **record) {
    return obj ? one_record(obj, syms().outlet, record) : -1;
}

// ---- Drawing and state. ----

void jbox_getdrawparams(t_object *b, t_object *view, t_jboxdrawparams *params) {
    if (!b || !params) return;
    patcher_drawparams(params);
    if (!B(b)->b_border) params->d_borderthickness = 0;
    if (method m = zgetfn(b, syms().getdrawparams)) {
        using fn = void (*)(t_object *, t_object *, t_jboxdrawparams *);
        reinterpret_cast<fn>(reinterpret_cast<void (*)(void)>(m))(b, view, params);
    }
}

t_atom_long jbox_hiddenforview(t_object *b, t_object *view) {
    if (!b || !view) return 0;
    if (B(b)->b_hidden && view_locked(view)) return -1;
    if (view_presentation(view) && !B(b)->b_presentation) return -1;
    return 0;
}

t_atom_long jbox_hittest(t_object *b, t_object *view, t_pt pt, t_atom_long *result, t_atom_long *index) {
    t_atom_long hit = HitNothing;
    if (!b) {
        if (result) *result = hit;
        return hit;
    }
    t_jbox *x = B(b);
    const bool locked = view && (view_locked(view) || patcherview_get_unlockedinteraction(view));
    const bool presentation = view && view_presentation(view);
    const t_rect &r = presentation ? x->b_presentation_rect : x->b_patching_rect;
    const double lx = pt.x - r.x, ly = pt.y - r.y, W = r.width, H = r.height;
    t_jboxdrawparams d;
    jbox_getdrawparams(b, view, &d);
    double corner = 0;
    t_rect io;
    // No port lies above its inlets' top or 2 below its outlets' bottom.
    const bool near = ly >= std::min(0.0, static_cast<double>(d.d_inletvoffset)) &&
                      ly <= H - d.d_outletvoffset + 2;
    if (!locked && !presentation && near) {
        if (ly <= d.d_inletheight + d.d_inletvoffset) {
            const t_atom_long n = jbox_numinlets(b);
            for (t_atom_long i = 0; i < n; i++) {
                zam_box::io_place(x, i, n, &io, &corner, false);
                if (jgraphics_ptinroundedrect(t_pt{lx, ly}, io, corner, corner)) {
                    if (result) *result = HitInlet;
                    if (index) *index = i;
                    return HitInlet;
                }
            }
        } else if (ly >= H - d.d_outletheight - d.d_outletvoffset) {
            const t_atom_long n = jbox_numoutlets(b);
            for (t_atom_long i = 0; i < n; i++) {
                zam_box::io_place(x, i, n, &io, &corner, true);
                io.height += 2;
                if (jgraphics_ptinroundedrect(t_pt{lx, ly}, io, corner, corner)) {
                    if (result) *result = HitOutlet;
                    if (index) *index = i;
                    return HitOutlet;
                }
            }
        }
    }
    if (ly >= 0 && ly <= H && lx >= 0 && lx <= W) {
        method m = locked ? zgetfn(b, syms().hittest) : nullptr;
        if (m) {
            using fn = t_atom_long (*)(t_object *, t_object *, t_pt);
            hit = reinterpret_cast<fn>(reinterpret_cast<void (*)(void)>(m))(b, view, t_pt{lx, ly}) ? HitBox : HitNothing;
        } else if (jgraphics_ptinroundedrect(t_pt{lx, ly}, t_rect{0, 0, W, H}, d.d_cornersize, d.d_cornersize)) {
            hit = HitBox;
        }
    }
    if (result) *result = hit;
    return hit;
}

void jbox_redraw(t_jbox *bx) {
    t_object *b = O(bx);
    if (!b) return;
    B(b)->b_redrawstate = 2;
    if (t_jpatcher *p = zam_jpatcher::P(B(b)->b_patcher))
        if (p->redrawqelem) qelem_set(p->redrawqelem);
}

void jbox_redrawcontents(t_jbox *bx) {
    t_object *b = O(bx);
    if (!b) return;
    // A pending whole-box redraw already covers the contents.
    if (B(b)->b_redrawstate != 2) B(b)->b_redrawstate = 1;
    if (t_jpatcher *p = zam_jpatcher::P(B(b)->b_patcher))
        if (p->redrawqelem) qelem_set(p->redrawqelem);
}

void jbox_boxnotifyredrawifspooled(t_object *b) {
    if (!b) return;
    const char state = B(b)->b_redrawstate;
    if (!state) return;
    B(b)->b_redrawstate = 0;
    if (B(b)->b_patcher)
        jpatcher_boxnotify(B(b)->b_patcher, b, state == 1 ? syms().redrawcontents : syms().redraw);
}

void jbox_redrawpeers(t_object *b) {
    if (!b) return;
    t_jpatcher *p = zam_jpatcher::P(B(b)->b_patcher);
    if (!p || p->beingfreed) return;
    t_class *c = object_class(b);
    zam_jpatcher::each_box(p, [&](t_object *other) {
        if (other != b && object_class(other) == c) jbox_redraw(B(other));
    });
}

} // extern "C"
