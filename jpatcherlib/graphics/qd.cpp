// The pen-and-port drawing state "qd": old plug-in drawing calls (pen,
// colours, integer rectangles, Paint / Frame / Erase, polygons) carried
// out through the drawing interface on the state's context.
#include "zam/zam.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_qd.h"

#include <cmath>

namespace {

// Shared by every state and set only once registration has succeeded, so null means "not
// registered" and makes qd_construct return null.
t_class *s_qd_class = nullptr;

const double kPi = 3.14159265358979323846;

// Allocates from the registered class and sets the defaults at once, so a non-null result is ready
// to use with its context already stored.
void *qd_construct(t_jgraphics *g) {
    if (!s_qd_class) return nullptr;
    auto *x = static_cast<t_qd *>(object_alloc(s_qd_class));
    if (x) qd_initialize(x, g);
    return x;
}

unsigned short channel_to_16(double v) {
    double d = v * 65535.0 + 0.5;
    if (!(d > 0)) return 0; // negative and not-a-number
    if (d >= 65535.0) return 65535;
    return (unsigned short)d;
}

t_jgraphics *G(t_qd *x) { return x->target_graphics; }

// The rectangle inset by half the pen width on both axes.
t_rect pen_inset(const t_qd *x, const t_qdrect *r) {
    t_rect t;
    qd_RectToTRect(r, &t);
    // A stroke is centred on its path, so moving the path in by half the pen keeps the outline
    // within the rectangle. With pen width 2, a box 0..10 becomes 1..9 and the stroke covers 0..10
    // again. The pen width serves both axes; pen_height is not consulted.
    qd_InsetTRect(&t, x->pen_width / 2, x->pen_width / 2);
    return t;
}

// Arc angles of the pen world (0 up, clockwise) in the drawing
// interface's radians (0 along +x, turning towards +y).
void arc_angles(double start, double arc, double *a1, double *a2) {
    *a1 = start * kPi / 180.0 + 3.0 * kPi / 2.0;
    *a2 = *a1 + arc * kPi / 180.0;
}

void open_recording(t_qd *x, short kind) {
    // Only one recording runs at a time, of either kind; opening another meanwhile is ignored, so
    // the outline collected so far is kept.
    if (x->recording != QD_RECORDING_NONE) return;
    x->recording = kind;
    // The outline is collected in the context's own current path, so whatever was there must be
    // cleared first.
    jgraphics_new_path(G(x));
}

t_jpath *close_recording(t_qd *x, short kind) {
    // A close of the wrong kind, or with nothing open, returns null and leaves a running recording
    // untouched.
    if (x->recording != kind) return nullptr;
    jgraphics_close_path(G(x));
    // The caller gets a copy because the context's path is reused by later drawing; it is released
    // with qd_KillPoly or qd_DisposeRgn.
    t_jpath *p = jgraphics_copy_path(G(x));
    x->recording = QD_RECORDING_NONE;
    if (kind == QD_RECORDING_POLY) x->reserved_count = 0;
    return p;
}

void paint_path(t_qd *x, t_jpath *p) {
    // Starts from an empty path so that nothing left in the context is filled along with p. Since
    // p is only appended, it can be painted again.
    jgraphics_new_path(G(x));
    jgraphics_append_path(G(x), p);
    jgraphics_fill(G(x));
}

void frame_path(t_qd *x, t_jpath *p) {
    jgraphics_new_path(G(x));
    jgraphics_append_path(G(x), p);
    jgraphics_stroke(G(x));
}

} // namespace

extern "C" {

void qd_initclass(void) {
    // Makes repeated calls harmless: the class is registered once.
    if (s_qd_class) return;
    t_class *c = class_new("qd", as_method(qd_construct), nullptr, sizeof(t_qd), nullptr, A_CANT, 0);
    if (!c) return;
    if (class_register(gensym("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    // Assigned last, so a failed registration leaves the pointer null and the next qd_new tries
    // again.
    s_qd_class = c;
}

t_qd *qd_new(t_jgraphics *g) {
    if (!s_qd_class) qd_initclass();
    return static_cast<t_qd *>(qd_construct(g));
}

// Stores defaults only; the context's source colour is not touched until a foreground colour is
// set.
void qd_initialize(t_qd *x, t_jgraphics *g) {
    x->pen_x = x->pen_y = 0;
    x->fore_color = t_jrgba{0, 0, 0, 1};
    x->back_color = t_jrgba{0, 0, 0, 1};
    x->pen_width = x->pen_height = 1;
    x->recording = QD_RECORDING_NONE;
    x->reserved_d[0] = x->reserved_d[1] = 0;
    x->reserved_count = 0;
    x->op_color.red = x->op_color.green = x->op_color.blue = 0;
    x->target_graphics = g;
}

// The target context is not copied: dst goes on drawing where it did before. Nor is the copied
// foreground colour sent to that context.
void qd_copystate(t_qd *dst, const t_qd *src) {
    dst->pen_x = src->pen_x;
    dst->pen_y = src->pen_y;
    dst->fore_color = src->fore_color;
    dst->back_color = src->back_color;
    dst->pen_width = src->pen_width;
    dst->pen_height = src->pen_height;
    dst->recording = src->recording;
    dst->reserved_d[0] = src->reserved_d[0];
    dst->reserved_d[1] = src->reserved_d[1];
    for (int i = 0; i < 3; i++) dst->reserved_s[i] = src->reserved_s[i];
    dst->op_color = src->op_color;
}

// ---- Pen. ----

void qd_PenNormal(t_qd *x) { x->pen_width = x->pen_height = 1; }

void qd_PenSize(t_qd *x, double width, double height) {
    x->pen_width = width;
    x->pen_height = height;
}

void qd_GetPenLoc(t_qd *x, double *px, double *py) {
    if (px) *px = x->pen_x;
    if (py) *py = x->pen_y;
}

void qd_MoveTo(t_qd *x, double px, double py) {
    // Outside a recording a move draws nothing and only changes the stored pen position.
    if (x->recording != QD_RECORDING_NONE) jgraphics_move_to(G(x), px, py);
    x->pen_x = px;
    x->pen_y = py;
}

void qd_Move(t_qd *x, double dx, double dy) { qd_MoveTo(x, x->pen_x + dx, x->pen_y + dy); }

void qd_LineTo(t_qd *x, double px, double py) {
    // While recording, the line extends the current path without a new move, so successive calls
    // form one continuous outline. Otherwise it is stroked at once.
    if (x->recording != QD_RECORDING_NONE)
        jgraphics_line_to(G(x), px, py);
    else
        qd_LineSegment(x, x->pen_x, x->pen_y, px, py);
    x->pen_x = px;
    x->pen_y = py;
}

void qd_Line(t_qd *x, double dx, double dy) { qd_LineTo(x, x->pen_x + dx, x->pen_y + dy); }

// Leaves the stored pen position alone; qd_LineTo updates it itself.
void qd_LineSegment(t_qd *x, double x1, double y1, double x2, double y2) {
    t_jgraphics *g = G(x);
    if (x->recording != QD_RECORDING_NONE) {
        // The explicit move starts a separate piece of the recorded path, unlike qd_LineTo, and no
        // pen offset or stroke is applied.
        jgraphics_move_to(g, x1, y1);
        jgraphics_line_to(g, x2, y2);
        return;
    }
    // The pen hangs below and to the right of its point, so the centre line shifts by half its
    // width. With width 1, a line from (0,0) to (10,0) runs along y = 0.5 and covers y 0..1.
    const double h = x->pen_width / 2;
    jgraphics_new_path(g);
    jgraphics_move_to(g, x1 + h, y1 + h);
    jgraphics_line_to(g, x2 + h, y2 + h);
    jgraphics_set_line_width(g, x->pen_width);
    // Square caps extend horizontal and vertical lines by half a pen at each end, so the line
    // above covers x 0..11, both end points included. Slanted lines get round caps.
    jgraphics_set_line_cap(g, (x1 == x2 || y1 == y2) ? JGRAPHICS_LINE_CAP_SQUARE : JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_stroke(g);
}

// ---- Colours. ----

void qd_SetForeJColor(t_qd *x, const t_jrgba *c) {
    x->fore_color = *c;
    // The foreground is also the context's current source colour, which the Paint and Frame calls
    // use without setting it themselves.
    jgraphics_set_source_rgba(G(x), c->red, c->green, c->blue, c->alpha);
}

// Only stored: the back colour reaches the context when qd_EraseRect needs it.
void qd_SetBackJColor(t_qd *x, const t_jrgba *c) { x->back_color = *c; }
void qd_SetOpJColor(t_qd *x, const t_jrgba *c) { x->op_color = *c; }
void qd_GetForeJColor(t_qd *x, t_jrgba *c) { *c = x->fore_color; }
void qd_GetBackJColor(t_qd *x, t_jrgba *c) { *c = x->back_color; }
void qd_GetOpJColor(t_qd *x, t_jrgba *c) { *c = x->op_color; }

void qd_RGBColorToJRGBA(const RGBColor *rgb, t_jrgba *c) {
    c->red = rgb->red / 65535.0;
    c->green = rgb->green / 65535.0;
    c->blue = rgb->blue / 65535.0;
    // RGBColor carries no alpha, so the result is opaque; the reverse conversion drops alpha.
    c->alpha = 1;
}

void qd_JRGBAToRGBColor(const t_jrgba *c, RGBColor *rgb) {
    rgb->red = channel_to_16(c->red);
    rgb->green = channel_to_16(c->green);
    rgb->blue = channel_to_16(c->blue);
}

void qd_RGBForeColor(t_qd *x, const RGBColor *rgb) {
    t_jrgba c;
    qd_RGBColorToJRGBA(rgb, &c);
    qd_SetForeJColor(x, &c);
}

void qd_RGBBackColor(t_qd *x, const RGBColor *rgb) { qd_RGBColorToJRGBA(rgb, &x->back_color); }
void qd_OpColor(t_qd *x, const RGBColor *rgb) { qd_RGBColorToJRGBA(rgb, &x->op_color); }
void qd_GetForeColor(t_qd *x, RGBColor *rgb) { qd_JRGBAToRGBColor(&x->fore_color, rgb); }
void qd_GetBackColor(t_qd *x, RGBColor *rgb) { qd_JRGBAToRGBColor(&x->back_color, rgb); }
void qd_GetPortOpColor(t_qd *x, RGBColor *rgb) { qd_JRGBAToRGBColor(&x->op_color, rgb); }

void qd_BoxcolorIndexForeColor(t_qd *x, t_atom_long index) {
    t_jrgba c;
    set_jrgba_from_boxcolor_index(index, &c);
    // Goes through the setter so that the stored colour and the context's source change together.
    qd_SetForeJColor(x, &c);
}

void qd_IndexForeColor(t_qd *x, short index) {
    t_jrgba c;
    set_jrgba_from_palette_index(index, &c);
    qd_SetForeJColor(x, &c);
}

void qd_IndexBackColor(t_qd *x, short index) { set_jrgba_from_palette_index(index, &x->back_color); }

void qd_Black(t_qd *x) {
    const t_jrgba c{0, 0, 0, 1};
    qd_SetForeJColor(x, &c);
}

void qd_White(t_qd *x) {
    const t_jrgba c{1, 1, 1, 1};
    qd_SetForeJColor(x, &c);
}

// ---- Pixels. ----

void qd_SetCPixel(t_jsurface *s, short px, short py, const RGBColor *rgb) {
    t_jrgba c;
    qd_RGBColorToJRGBA(rgb, &c);
    jgraphics_image_surface_set_pixel(s, px, py, c);
}

void qd_GetCPixel(t_jsurface *s, double px, double py, RGBColor *rgb) {
    t_jrgba c{0, 0, 0, 0};
    // Truncation is towards zero: 3.9 reads pixel 3, and -0.5 reads pixel 0.
    const double tx = std::trunc(px), ty = std::trunc(py);
    // Far-off points fall outside every image rather than wrapping.
    const t_atom_long ix = (tx >= -1e9 && tx <= 1e9) ? (t_atom_long)tx : -1;
    // Not-a-number fails both comparisons and also becomes -1.
    const t_atom_long iy = (ty >= -1e9 && ty <= 1e9) ? (t_atom_long)ty : -1;
    jgraphics_image_surface_get_pixel(s, ix, iy, &c);
    qd_JRGBAToRGBColor(&c, rgb);
}

// ---- Rectangles. ----

void qd_SetRect(t_qdrect *r, short left, short top, short right, short bottom) {
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

// Positive amounts shrink the rectangle and negative ones grow it: 0..10 inset by 2 becomes 2..8.
void qd_InsetRect(t_qdrect *r, short dh, short dv) {
    r->top = (short)(r->top + dv);
    r->left = (short)(r->left + dh);
    r->bottom = (short)(r->bottom - dv);
    r->right = (short)(r->right - dh);
}

void qd_OffsetRect(t_qdrect *r, short dh, short dv) {
    r->top = (short)(r->top + dv);
    r->left = (short)(r->left + dh);
    r->bottom = (short)(r->bottom + dv);
    r->right = (short)(r->right + dh);
}

void qd_InsetTRect(t_rect *r, double dx, double dy) {
    r->x += dx;
    r->y += dy;
    // Twice the inset, because the origin has already moved by one share and the far edge must
    // move in by the other.
    r->width -= 2 * dx;
    r->height -= 2 * dy;
}

void qd_OffsetTRect(t_rect *r, double dx, double dy) {
    r->x += dx;
    r->y += dy;
}

// Compares exactly, with no tolerance.
t_atom_long qd_EqualTRect(const t_rect *a, const t_rect *b) {
    return (a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height) ? 1 : 0;
}

// All four edges count as inside, so a point on an edge shared by two rectangles is in both.
t_atom_long qd_TPtInTRect(double px, double py, const t_rect *r) {
    return (px >= r->x && px <= r->x + r->width && py >= r->y && py <= r->y + r->height) ? 1 : 0;
}

void qd_RectToTRect(const t_qdrect *r, t_rect *out) {
    out->x = r->left;
    out->y = r->top;
    // Widening to double first lets the full 16-bit span, up to 65535, be held.
    out->width = (double)r->right - r->left;
    out->height = (double)r->bottom - r->top;
}

namespace {
// A coordinate truncated to a 16-bit value (held to its range).
short to_short(double v) {
    const double t = std::trunc(v);
    // Written as a negated test so that not-a-number is caught before the cast.
    if (!(t > -32768.0)) return -32768; // also not-a-number
    if (t > 32767.0) return 32767;
    return (short)t;
}
} // namespace

void qd_TRectToRect(const t_rect *r, t_qdrect *out) {
    out->left = to_short(r->x);
    out->top = to_short(r->y);
    out->bottom = to_short(r->y + r->height);
    // The far edge is added up before truncating: x 1.6 and width 2.6 give left 1 and right 4, not
    // 3.
    out->right = to_short(r->x + r->width);
}

// Keeps the size and drops the origin; the width is truncated by itself, so 2.6 gives 2 here.
void qd_TRectToRectZero(const t_rect *r, t_qdrect *out) {
    out->left = 0;
    out->top = 0;
    out->right = to_short(r->width);
    out->bottom = to_short(r->height);
}

// ---- Drawing. ----

void qd_PaintTRect(t_qd *x, const t_rect *r) { jgraphics_rectangle_fill_fast(G(x), r->x, r->y, r->width, r->height); }

void qd_PaintRect(t_qd *x, const t_qdrect *r) {
    t_rect t;
    qd_RectToTRect(r, &t);
    qd_PaintTRect(x, &t);
}

void qd_EraseRect(t_qd *x, const t_qdrect *r) {
    t_rect t;
    qd_RectToTRect(r, &t);
    jgraphics_set_source_jrgba(G(x), &x->back_color);
    jgraphics_rectangle_fill_fast(G(x), t.x, t.y, t.width, t.height);
    // Puts the foreground back as the context's source; without this, later painting would use the
    // back colour.
    qd_SetForeJColor(x, &x->fore_color);
}

void qd_FrameRect(t_qd *x, const t_qdrect *r) {
    t_rect t;
    qd_RectToTRect(r, &t);
    jgraphics_rectangle_draw_fast(G(x), t.x, t.y, t.width, t.height, x->pen_width);
}

void qd_PaintOval(t_qd *x, const t_qdrect *r) {
    t_rect t;
    qd_RectToTRect(r, &t);
    jgraphics_ellipse(G(x), t.x, t.y, t.width, t.height);
    jgraphics_fill(G(x));
}

void qd_FrameOval(t_qd *x, const t_qdrect *r) {
    const t_rect t = pen_inset(x, r);
    jgraphics_ellipse(G(x), t.x, t.y, t.width, t.height);
    jgraphics_set_line_width(G(x), x->pen_width);
    jgraphics_stroke(G(x));
}

void qd_PaintArc(t_qd *x, const t_qdrect *r, double start, double arc) {
    t_rect t;
    qd_RectToTRect(r, &t);
    const double cx = t.x + t.width / 2, cy = t.y + t.height / 2;
    double a1, a2;
    // A start of 90 and an arc of 90 give 360 and 450 degrees, in radians: from the right edge
    // clockwise to the bottom.
    arc_angles(start, arc, &a1, &a2);
    jgraphics_ovalarc(G(x), cx, cy, t.width / 2, t.height / 2, a1, a2);
    // Joining the arc to the centre makes a wedge; without it the fill would be cut off along the
    // chord.
    jgraphics_line_to(G(x), cx, cy);
    jgraphics_close_path(G(x));
    jgraphics_fill(G(x));
}

void qd_FrameArc(t_qd *x, const t_qdrect *r, double start, double arc) {
    t_rect t;
    qd_RectToTRect(r, &t);
    const double cx = t.x + t.width / 2, cy = t.y + t.height / 2, h = x->pen_width / 2;
    double a1, a2;
    arc_angles(start, arc, &a1, &a2);
    // Radii shrink by half the pen so the stroke stays inside the rectangle. No line goes to the
    // centre: only the curve is framed.
    jgraphics_ovalarc(G(x), cx, cy, t.width / 2 - h, t.height / 2 - h, a1, a2);
    jgraphics_set_line_width(G(x), x->pen_width);
    jgraphics_stroke(G(x));
}

void qd_PaintRoundRect(t_qd *x, const t_qdrect *r, short ovalwidth, short ovalheight) {
    const t_rect t = pen_inset(x, r);
    jgraphics_rectangle_rounded(G(x), t.x, t.y, t.width, t.height, ovalwidth, ovalheight);
    // The path must outlive the fill, since the stroke that follows uses the same outline.
    jgraphics_fill_preserve(G(x));
    jgraphics_stroke(G(x));
}

void qd_FrameRoundRect(t_qd *x, const t_qdrect *r, short ovalwidth, short ovalheight) {
    const t_rect t = pen_inset(x, r);
    jgraphics_rectangle_rounded(G(x), t.x, t.y, t.width, t.height, ovalwidth, ovalheight);
    jgraphics_set_line_width(G(x), x->pen_width);
    jgraphics_stroke(G(x));
}

// ---- Polygons and regions. ----

void qd_OpenPoly(t_qd *x) { open_recording(x, QD_RECORDING_POLY); }
t_jpath *qd_ClosePoly(t_qd *x) { return close_recording(x, QD_RECORDING_POLY); }
void qd_PaintPoly(t_qd *x, t_jpath *p) { paint_path(x, p); }
void qd_FramePoly(t_qd *x, t_jpath *p) { frame_path(x, p); }
void qd_KillPoly(t_qd *, t_jpath *p) { jgraphics_path_destroy(p); }
void qd_OpenRgn(t_qd *x) { open_recording(x, QD_RECORDING_RGN); }
// A region here is a recorded path like a polygon; the kind only ensures that each close matches
// its open.
t_jpath *qd_CloseRgn(t_qd *x) { return close_recording(x, QD_RECORDING_RGN); }
void qd_PaintRgn(t_qd *x, t_jpath *p) { paint_path(x, p); }
void qd_FrameRgn(t_qd *x, t_jpath *p) { frame_path(x, p); }
// Frees the path itself, so p must not be painted or framed afterwards; the state is not used.
void qd_DisposeRgn(t_qd *, t_jpath *p) { jgraphics_path_destroy(p); }

} // extern "C"
