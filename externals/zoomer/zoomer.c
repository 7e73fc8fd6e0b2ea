/* The zoom-frame box "zoomer": a frame over a reduced picture of a whole
 * canvas, marking the part of it that a view shows.  The user moves the
 * frame by dragging inside it (a press outside it first centres it there)
 * and resizes it from the handle at its bottom-right corner.
 *
 * The frame is kept as fractions of the box: x, y, width, height, each
 * normally 0 to 1.  "list" x y w h sets it without telling anybody (its
 * owner follows the view it marks).  The user's moves and resizes set the
 * attribute "zoombox" (the same four fractions), which tells the attached
 * clients through "attr_modified".  "aspect" w h gives the shape of the
 * visible area in pixels: a resize keeps it.  "normalwidth" and
 * "normalheight" hold the frame's size at the view's normal zoom, which
 * its owner sets; a resize makes the frame at most ten times smaller than
 * that (the view zooms in at most tenfold) and never larger than the
 * whole box. */
#include "zam/zam.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* The handle's reach around the frame's bottom-right corner, and the
 * smallest frame, in patcher units. */
#define HANDLE 6.0
#define SMALLEST 6.0

enum { DRAG_NONE = 0, DRAG_MOVE = 1, DRAG_RESIZE = 2 };

typedef struct _zoomer {
    t_jbox j;
    double frame[4];  /* the "zoombox": x, y, width, height fractions */
    double aspect[2]; /* the visible area's width and height; 0 0: unknown */
    double normalwidth;
    double normalheight;
    t_atom_long drag;
    double grab[2]; /* moving: the press in fractions from the frame's corner */
} t_zoomer;

static t_class *s_zoomer_class;

static const t_jrgba s_edge = {1, .55, 0, 1};
static const t_jrgba s_fill = {1, 1, 1, .18};

static int finite_all(const double *v, int n) {
    for (int i = 0; i < n; i++)
        if (!isfinite(v[i])) return 0;
    return 1;
}

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

/* The box's size in the view, never 0. */
static void box_size(t_zoomer *x, t_object *view, double *w, double *h) {
    t_rect r = {0, 0, 0, 0};
    jbox_get_rect_for_view((t_object *)x, view, &r);
    *w = r.width > 0 ? r.width : 1;
    *h = r.height > 0 ? r.height : 1;
}

/* The frame's width over its height in the box's units: the visible
 * area's aspect when known, else the frame's own. */
static double frame_ratio(t_zoomer *x, double bw, double bh) {
    if (x->aspect[0] > 0 && x->aspect[1] > 0 && isfinite(x->aspect[0] / x->aspect[1]))
        return x->aspect[0] / x->aspect[1];
    const double w = x->frame[2] * bw, h = x->frame[3] * bh;
    return w > 0 && h > 0 ? w / h : 1;
}

/* A frame position that keeps the frame over the box (a frame larger than
 * the box covers it). */
static double inside(double pos, double size) {
    const double lo = 1 - size < 0 ? 1 - size : 0, hi = 1 - size > 0 ? 1 - size : 0;
    return clampd(pos, lo, hi);
}

/* The user's frame: through the attribute, so that the clients hear it;
 * nothing when it did not change. */
static void zoomer_emit(t_zoomer *x, const double *f) {
    if (!finite_all(f, 4)) return;
    if (memcmp(f, x->frame, sizeof x->frame) == 0) return;
    t_atom av[4];
    for (int i = 0; i < 4; i++) atom_setfloat(av + i, (t_atom_float)f[i]);
    object_attr_setvalueof(x, gensym("zoombox"), 4, av);
}

static void zoomer_moveto(t_zoomer *x, double fx, double fy) {
    double f[4];
    memcpy(f, x->frame, sizeof f);
    f[0] = inside(fx, f[2]);
    f[1] = inside(fy, f[3]);
    zoomer_emit(x, f);
}

/* Resizing to the point (box units): the frame keeps its corner and its
 * shape, as wide as the point asks on the axis that asks for more. */
static void zoomer_resizeto(t_zoomer *x, t_object *view, t_pt pt) {
    double bw, bh;
    box_size(x, view, &bw, &bh);
    const double ratio = frame_ratio(x, bw, bh);
    const double left = x->frame[0] * bw, top = x->frame[1] * bh;
    double w = pt.x - left;
    const double byheight = (pt.y - top) * ratio;
    if (byheight > w) w = byheight;
    /* limits in box units: at least a small frame and a tenth of the
     * normal one, at most the whole box on both axes */
    double lo = SMALLEST;
    if (x->normalwidth > 0 && x->normalwidth * bw / 10 > lo) lo = x->normalwidth * bw / 10;
    double hi = bw;
    if (bh * ratio < hi) hi = bh * ratio;
    if (lo > hi) lo = hi;
    w = clampd(w, lo, hi);
    double f[4];
    f[2] = w / bw;
    f[3] = w / ratio / bh;
    f[0] = inside(x->frame[0], f[2]);
    f[1] = inside(x->frame[1], f[3]);
    zoomer_emit(x, f);
}

/* Whether the point (box units) is on the resize handle. */
static int on_handle(t_zoomer *x, double bw, double bh, t_pt pt) {
    const double right = (x->frame[0] + x->frame[2]) * bw, bottom = (x->frame[1] + x->frame[3]) * bh;
    return fabs(pt.x - right) <= HANDLE && fabs(pt.y - bottom) <= HANDLE;
}

static int in_frame(t_zoomer *x, double bw, double bh, t_pt pt) {
    const double fx = pt.x / bw, fy = pt.y / bh;
    return fx >= x->frame[0] && fx <= x->frame[0] + x->frame[2] && fy >= x->frame[1] &&
           fy <= x->frame[1] + x->frame[3];
}

/* ---- Mouse. ---- */

static void zoomer_mousedown(t_zoomer *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)modifiers;
    double bw, bh;
    box_size(x, view, &bw, &bh);
    if (on_handle(x, bw, bh, pt)) {
        x->drag = DRAG_RESIZE;
        return;
    }
    x->drag = DRAG_MOVE;
    if (in_frame(x, bw, bh, pt)) {
        x->grab[0] = pt.x / bw - x->frame[0];
        x->grab[1] = pt.y / bh - x->frame[1];
        return;
    }
    /* a press beside the frame brings its centre there */
    x->grab[0] = x->frame[2] / 2;
    x->grab[1] = x->frame[3] / 2;
    zoomer_moveto(x, pt.x / bw - x->grab[0], pt.y / bh - x->grab[1]);
}

static void zoomer_mousedrag(t_zoomer *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)modifiers;
    if (x->drag == DRAG_RESIZE) {
        zoomer_resizeto(x, view, pt);
    } else if (x->drag == DRAG_MOVE) {
        double bw, bh;
        box_size(x, view, &bw, &bh);
        zoomer_moveto(x, pt.x / bw - x->grab[0], pt.y / bh - x->grab[1]);
    }
}

static void zoomer_mouseup(t_zoomer *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)view, (void)pt, (void)modifiers;
    x->drag = DRAG_NONE;
}

static void zoomer_mousemove(t_zoomer *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)modifiers;
    double bw, bh;
    box_size(x, view, &bw, &bh);
    t_jmouse_cursortype c = JMOUSE_CURSOR_ARROW;
    if (on_handle(x, bw, bh, pt)) c = JMOUSE_CURSOR_RESIZE_BOTTOMRIGHTCORNER;
    else if (in_frame(x, bw, bh, pt)) c = JMOUSE_CURSOR_DRAGGINGHAND;
    jmouse_setcursor(view, (t_object *)x, c);
}

/* ---- Messages. ---- */

/* "list" x y w h: the frame, set silently. */
static void zoomer_list(t_zoomer *x, t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    if (argc < 4 || !argv) {
        object_error((t_object *)x, "zoomer: list needs x, y, width and height");
        return;
    }
    double f[4];
    for (int i = 0; i < 4; i++) f[i] = atom_getfloat(argv + i);
    if (!finite_all(f, 4)) return;
    memcpy(x->frame, f, sizeof f);
    jbox_redraw(&x->j);
}

/* "aspect" width height: the visible area's shape. */
static void zoomer_aspect(t_zoomer *x, t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    if (argc < 2 || !argv) {
        object_error((t_object *)x, "zoomer: aspect needs a width and a height");
        return;
    }
    const double w = atom_getfloat(argv), h = atom_getfloat(argv + 1);
    if (!(w > 0) || !(h > 0) || !isfinite(w) || !isfinite(h)) return;
    x->aspect[0] = w;
    x->aspect[1] = h;
}

/* ---- Attributes. ---- */

static t_zam_err zoombox_get(t_zoomer *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    (void)attr;
    char alloc = 0;
    if (atom_alloc_array(4, argc, argv, &alloc)) return ZAM_ERR_OUT_OF_MEM;
    for (int i = 0; i < 4; i++) atom_setfloat(*argv + i, (t_atom_float)x->frame[i]);
    *argc = 4;
    return 0;
}

static t_zam_err zoombox_set(t_zoomer *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    (void)attr;
    if (argc < 4 || !argv) return ZAM_ERR_GENERIC;
    double f[4];
    for (int i = 0; i < 4; i++) f[i] = atom_getfloat(argv + i);
    if (!finite_all(f, 4)) return ZAM_ERR_GENERIC;
    memcpy(x->frame, f, sizeof f);
    jbox_redraw(&x->j);
    return 0;
}

/* ---- Drawing. ---- */

static void zoomer_paint(t_zoomer *x, t_object *view) {
    t_jgraphics *g = patcherview_get_jgraphics(view);
    if (!g) return;
    double bw, bh;
    box_size(x, view, &bw, &bh);
    /* the frame, held to the box so that its edge always shows */
    double left = clampd(x->frame[0] * bw, 0, bw), top = clampd(x->frame[1] * bh, 0, bh);
    double right = clampd((x->frame[0] + x->frame[2]) * bw, 0, bw);
    double bottom = clampd((x->frame[1] + x->frame[3]) * bh, 0, bh);
    if (right - left < 2) {
        right = left + 2 <= bw ? left + 2 : bw;
        left = right - 2;
    }
    if (bottom - top < 2) {
        bottom = top + 2 <= bh ? top + 2 : bh;
        top = bottom - 2;
    }
    jgraphics_set_source_jrgba(g, &s_fill);
    jgraphics_rectangle(g, left, top, right - left, bottom - top);
    jgraphics_fill(g);
    jgraphics_set_source_jrgba(g, &s_edge);
    jgraphics_set_line_width(g, 2);
    jgraphics_rectangle(g, left + 1, top + 1, right - left - 2, bottom - top - 2);
    jgraphics_stroke(g);
    /* the resize handle inside the bottom-right corner */
    const double hs = HANDLE < right - left && HANDLE < bottom - top ? HANDLE : 2;
    jgraphics_rectangle(g, right - hs, bottom - hs, hs, hs);
    jgraphics_fill(g);
}

/* ---- Life. ---- */

static void *zoomer_new(t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    t_zoomer *x = (t_zoomer *)object_alloc(s_zoomer_class);
    if (!x) return NULL;
    x->frame[0] = x->frame[1] = 0;
    x->frame[2] = x->frame[3] = 1;
    x->aspect[0] = x->aspect[1] = 0;
    x->normalwidth = x->normalheight = 0;
    x->drag = DRAG_NONE;
    x->grab[0] = x->grab[1] = 0;
    if (jbox_new(&x->j, JBOX_FLAG_NOBORDER, argc, argv) != 0) {
        object_free(x);
        return NULL;
    }
    jbox_set_object((t_object *)x, (t_object *)x);
    t_object *d = object_dictionaryarg(argc, argv);
    if (d) attr_dictionary_process(x, d);
    else attr_args_process(x, (short)argc, argv);
    jbox_ready(&x->j);
    return x;
}

static void zoomer_free(t_zoomer *x) { jbox_free(&x->j); }

/* ---- Class. ---- */

static void add(t_class *c, t_object *a) {
    if (a && class_addattr(c, a) != 0) object_free(a);
}

#define OFF(f) ((t_atom_long)offsetof(t_zoomer, f))
#define M(f) ((method)(void (*)(void))(f))

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    (void)bundle;
    t_class *c = class_new("zoomer", M(zoomer_new), M(zoomer_free), (t_atom_long)sizeof(t_zoomer), (method)0, A_GIMME,
                           0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);

    class_addmethod(c, M(zoomer_paint), "paint", A_CANT, 0);
    class_addmethod(c, M(zoomer_list), "list", A_GIMME, 0);
    class_addmethod(c, M(zoomer_aspect), "aspect", A_GIMME, 0);
    class_addmethod(c, M(zoomer_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(c, M(zoomer_mousedrag), "mousedrag", A_CANT, 0);
    class_addmethod(c, M(zoomer_mouseup), "mouseup", A_CANT, 0);
    class_addmethod(c, M(zoomer_mousemove), "mousemove", A_CANT, 0);

    add(c, attribute_new("zoombox", gensym("float64"), 0, M(zoombox_get), M(zoombox_set)));
    add(c, attr_offset_new("normalwidth", gensym("float64"), 0, NULL, NULL, OFF(normalwidth)));
    add(c, attr_offset_new("normalheight", gensym("float64"), 0, NULL, NULL, OFF(normalheight)));

    class_register(gensym("box"), c);
    s_zoomer_class = c;
}
