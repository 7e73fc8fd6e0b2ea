/*
 * The filtered image resampler: scales a 32-bit image to any other size
 * with a separable filter, first along rows into a buffer of floats, then
 * along columns into the destination.  A t_bitwrap describes pixel memory
 * the caller owns: pixel (x, y) starts at data + y * rowbytes + x *
 * planecount.  Seven filters are built in (Mitchell-Netravali is the
 * default); a known filter always uses its own support.
 */
#ifndef ZAM_BITWRAP_H
#define ZAM_BITWRAP_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef struct _bitwrap {
    unsigned char *data;
    t_int32 width, height;
    t_int32 rowbytes;
    t_int32 planecount; /* bytes per pixel */
    t_int32 bitdepth;   /* bits per sample */
    t_int32 reserved[2];
} t_bitwrap;

/* A rectangle of an offscreen world: top, left, bottom, right. */
typedef struct _qdrect {
    short top, left, bottom, right;
} t_qdrect;

typedef double (*t_bitwrap_filter)(double x);

ZAM_EXPORT double bitwrap_filter_filter(double x);    /* support 1 */
ZAM_EXPORT double bitwrap_box_filter(double x);       /* support 0.5 */
ZAM_EXPORT double bitwrap_triangle_filter(double x);  /* support 1 */
ZAM_EXPORT double bitwrap_bell_filter(double x);      /* support 1.5 */
ZAM_EXPORT double bitwrap_bspline_filter(double x);   /* support 2 */
ZAM_EXPORT double bitwrap_mitchell_filter(double x);  /* support 2 */
ZAM_EXPORT double bitwrap_lanczos3_filter(double x);  /* support 3 */
ZAM_EXPORT t_bitwrap_filter bitwrap_filter_default(void);

/* 0 on success; -1 when refused (planes other than 4, unequal bit depths,
 * no filter, an empty image, or no memory). */
ZAM_EXPORT t_atom_long bitwrap_interp(t_bitwrap *src, t_bitwrap *dst, t_bitwrap_filter filter, double support);
/* Describes a rectangle of an offscreen world (a native image of the
 * drawing service); the whole image for a null rectangle.  1 for a missing
 * argument or memory, else 0. */
ZAM_EXPORT t_atom_long bitwrap_wrap_gworld(t_bitwrap *b, void *world, const t_qdrect *rect);

ZAM_EXPORT void bitwrap_init(void);
ZAM_EXPORT void bitwrap_quit(void);

ZAM_EXPORT t_atom_long bitwrap_set(t_bitwrap *b, unsigned char *data, t_atom_long width, t_atom_long height,
                                   t_atom_long rowbytes, t_atom_long planecount, t_atom_long bitdepth);
ZAM_EXPORT t_atom_long bitwrap_data_set(t_bitwrap *b, unsigned char *data);
ZAM_EXPORT unsigned char *bitwrap_data_get(t_bitwrap *b);
ZAM_EXPORT t_atom_long bitwrap_width_set(t_bitwrap *b, t_atom_long v);
ZAM_EXPORT t_atom_long bitwrap_width_get(t_bitwrap *b);
ZAM_EXPORT t_atom_long bitwrap_height_set(t_bitwrap *b, t_atom_long v);
ZAM_EXPORT t_atom_long bitwrap_height_get(t_bitwrap *b);
ZAM_EXPORT t_atom_long bitwrap_rowbytes_set(t_bitwrap *b, t_atom_long v);
ZAM_EXPORT t_atom_long bitwrap_rowbytes_get(t_bitwrap *b);
ZAM_EXPORT t_atom_long bitwrap_planecount_set(t_bitwrap *b, t_atom_long v);
ZAM_EXPORT t_atom_long bitwrap_planecount_get(t_bitwrap *b);
ZAM_EXPORT t_atom_long bitwrap_bitdepth_set(t_bitwrap *b, t_atom_long v);
ZAM_EXPORT t_atom_long bitwrap_bitdepth_get(t_bitwrap *b);

ZAM_EXTERN_C_END
#endif
