/*
 * The geometry and colour records shared by the drawing interface, boxes,
 * patchers and attributes: rectangles, points, colours and affine
 * matrices, all in doubles.
 */
#ifndef ZAM_GEOMETRY_H
#define ZAM_GEOMETRY_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _rect { double x, y, width, height; } t_rect;
typedef struct _pt { double x, y; } t_pt;
/* Channels nominally 0 to 1, stored unclamped; clamped only when turned
 * into 8-bit colours. */
typedef struct _jrgba { double red, green, blue, alpha; } t_jrgba;
/* x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0. */
typedef struct _jmatrix { double xx, yx, xy, yy, x0, y0; } t_jmatrix;

#ifdef __cplusplus
}
#endif
#endif
