/*
 * Pen-and-port drawing for old plug-in code: a small state object, class
 * "qd" (namespace "nobox"), holds a pen (location and size), foreground,
 * background and operation colours and the drawing context it draws into;
 * each call becomes a few calls of the drawing interface on that context.
 *
 * Coordinates are the context's user space.  The pen hangs below and to
 * the right of its location: single lines are shifted by half the pen
 * width and framed shapes are inset by half the pen width, so that their
 * strokes cover the pixels such a pen covers.
 *
 * Rectangles come in two forms: t_qdrect (16-bit top, left, bottom,
 * right) and t_rect (x, y, width, height), called "TRect" in the names.
 * Between an Open and its Close call, MoveTo, LineTo, Line and
 * LineSegment add to a recorded path instead of drawing.
 */
#ifndef ZAM_QD_H
#define ZAM_QD_H
#include "zam_types.h"
#include "zam_geometry.h"
#include "zam_boxcolor.h"
#include "zam_bitwrap.h"
#include "zam_jgraphics.h"
ZAM_EXTERN_C_BEGIN

/* What is being recorded between an Open and a Close. */
enum { QD_RECORDING_NONE = 0, QD_RECORDING_POLY = 1, QD_RECORDING_RGN = 2 };

/* The state; a plug-in may keep one inside its own data and set it up
 * with qd_initialize.  The context is not owned and must stay valid for
 * every call made through the state. */
typedef struct _qd {
    t_object ob;
    double pen_x, pen_y;
    t_jgraphics *target_graphics;
    t_jrgba fore_color;
    t_jrgba back_color;
    double pen_width, pen_height;
    short recording;
    double reserved_d[2];
    t_int32 reserved_count; /* 0 again when a polygon closes */
    short reserved_s[3];
    t_jrgba op_color; /* stored and returned only */
} t_qd;

/* Registers the class "qd" in "nobox" (once). */
ZAM_EXPORT void qd_initclass(void);
/* A new state drawing into the context (freed with object_free). */
ZAM_EXPORT t_qd *qd_new(t_jgraphics *g);
/* Pen at (0, 0), 1 x 1; foreground and background opaque black; not
 * recording; the context's source colour is left as it is. */
ZAM_EXPORT void qd_initialize(t_qd *x, t_jgraphics *g);
/* Everything but the context (and the reserved counter). */
ZAM_EXPORT void qd_copystate(t_qd *dst, const t_qd *src);

/* ---- Pen. ---- */
ZAM_EXPORT void qd_PenNormal(t_qd *x);
ZAM_EXPORT void qd_PenSize(t_qd *x, double width, double height);
ZAM_EXPORT void qd_GetPenLoc(t_qd *x, double *px, double *py);
ZAM_EXPORT void qd_MoveTo(t_qd *x, double px, double py);
ZAM_EXPORT void qd_Move(t_qd *x, double dx, double dy);
ZAM_EXPORT void qd_LineTo(t_qd *x, double px, double py);
ZAM_EXPORT void qd_Line(t_qd *x, double dx, double dy);
/* Strokes (x1, y1)-(x2, y2) with the pen; the pen does not move. */
ZAM_EXPORT void qd_LineSegment(t_qd *x, double x1, double y1, double x2, double y2);

/* ---- Colours. ---- */
ZAM_EXPORT void qd_SetForeJColor(t_qd *x, const t_jrgba *c);
ZAM_EXPORT void qd_SetBackJColor(t_qd *x, const t_jrgba *c);
ZAM_EXPORT void qd_SetOpJColor(t_qd *x, const t_jrgba *c);
ZAM_EXPORT void qd_GetForeJColor(t_qd *x, t_jrgba *c);
ZAM_EXPORT void qd_GetBackJColor(t_qd *x, t_jrgba *c);
ZAM_EXPORT void qd_GetOpJColor(t_qd *x, t_jrgba *c);
/* Channels / 65535, alpha 1. */
ZAM_EXPORT void qd_RGBColorToJRGBA(const RGBColor *rgb, t_jrgba *c);
/* Channels x 65535 + 0.5, truncated (held to 0 ... 65535); alpha dropped. */
ZAM_EXPORT void qd_JRGBAToRGBColor(const t_jrgba *c, RGBColor *rgb);
ZAM_EXPORT void qd_RGBForeColor(t_qd *x, const RGBColor *rgb);
ZAM_EXPORT void qd_RGBBackColor(t_qd *x, const RGBColor *rgb);
ZAM_EXPORT void qd_OpColor(t_qd *x, const RGBColor *rgb);
ZAM_EXPORT void qd_GetForeColor(t_qd *x, RGBColor *rgb);
ZAM_EXPORT void qd_GetBackColor(t_qd *x, RGBColor *rgb);
ZAM_EXPORT void qd_GetPortOpColor(t_qd *x, RGBColor *rgb);
/* Foreground from the 16 box colours (1-based). */
ZAM_EXPORT void qd_BoxcolorIndexForeColor(t_qd *x, t_atom_long index);
/* Foreground or background from the old colour palette. */
ZAM_EXPORT void qd_IndexForeColor(t_qd *x, short index);
ZAM_EXPORT void qd_IndexBackColor(t_qd *x, short index);
ZAM_EXPORT void qd_Black(t_qd *x);
ZAM_EXPORT void qd_White(t_qd *x);

/* ---- Pixels of an image surface. ---- */
ZAM_EXPORT void qd_SetCPixel(t_jsurface *s, short px, short py, const RGBColor *rgb);
ZAM_EXPORT void qd_GetCPixel(t_jsurface *s, double px, double py, RGBColor *rgb);

/* ---- Rectangles. ---- */
ZAM_EXPORT void qd_SetRect(t_qdrect *r, short left, short top, short right, short bottom);
ZAM_EXPORT void qd_InsetRect(t_qdrect *r, short dh, short dv);
ZAM_EXPORT void qd_OffsetRect(t_qdrect *r, short dh, short dv);
ZAM_EXPORT void qd_InsetTRect(t_rect *r, double dx, double dy);
ZAM_EXPORT void qd_OffsetTRect(t_rect *r, double dx, double dy);
ZAM_EXPORT t_atom_long qd_EqualTRect(const t_rect *a, const t_rect *b);
/* Edges included. */
ZAM_EXPORT t_atom_long qd_TPtInTRect(double px, double py, const t_rect *r);
ZAM_EXPORT void qd_RectToTRect(const t_qdrect *r, t_rect *out);
ZAM_EXPORT void qd_TRectToRect(const t_rect *r, t_qdrect *out);
ZAM_EXPORT void qd_TRectToRectZero(const t_rect *r, t_qdrect *out);

/* ---- Drawing, in the context's current source colour. ---- */
ZAM_EXPORT void qd_PaintTRect(t_qd *x, const t_rect *r);
ZAM_EXPORT void qd_PaintRect(t_qd *x, const t_qdrect *r);
/* In the background colour; the foreground is the source afterwards. */
ZAM_EXPORT void qd_EraseRect(t_qd *x, const t_qdrect *r);
ZAM_EXPORT void qd_FrameRect(t_qd *x, const t_qdrect *r);
ZAM_EXPORT void qd_PaintOval(t_qd *x, const t_qdrect *r);
ZAM_EXPORT void qd_FrameOval(t_qd *x, const t_qdrect *r);
/* Angles in degrees: 0 points up, positive angles turn clockwise. */
ZAM_EXPORT void qd_PaintArc(t_qd *x, const t_qdrect *r, double start, double arc);
ZAM_EXPORT void qd_FrameArc(t_qd *x, const t_qdrect *r, double start, double arc);
ZAM_EXPORT void qd_PaintRoundRect(t_qd *x, const t_qdrect *r, short ovalwidth, short ovalheight);
ZAM_EXPORT void qd_FrameRoundRect(t_qd *x, const t_qdrect *r, short ovalwidth, short ovalheight);

/* ---- Polygons and regions, recorded as paths. ---- */
ZAM_EXPORT void qd_OpenPoly(t_qd *x);
/* The recorded polygon (freed with qd_KillPoly), or null when none is
 * being recorded. */
ZAM_EXPORT t_jpath *qd_ClosePoly(t_qd *x);
ZAM_EXPORT void qd_PaintPoly(t_qd *x, t_jpath *p);
ZAM_EXPORT void qd_FramePoly(t_qd *x, t_jpath *p);
ZAM_EXPORT void qd_KillPoly(t_qd *x, t_jpath *p);
ZAM_EXPORT void qd_OpenRgn(t_qd *x);
ZAM_EXPORT t_jpath *qd_CloseRgn(t_qd *x);
ZAM_EXPORT void qd_PaintRgn(t_qd *x, t_jpath *p);
ZAM_EXPORT void qd_FrameRgn(t_qd *x, t_jpath *p);
ZAM_EXPORT void qd_DisposeRgn(t_qd *x, t_jpath *p);

ZAM_EXTERN_C_END
#endif
