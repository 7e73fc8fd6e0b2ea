/*
 * Multi-dimensional B-spline curves of the drawing service's strokes: every
 * point carries a value per dimension, and every dimension is either held
 * constant (degree below 1) or interpolated along the curve with a degree of
 * its own (at most 64).  Evaluation samples each interpolated dimension on
 * every knot interval, both ends of each interval included.
 */
#ifndef ZAM_SPLINE_CURVE_H
#define ZAM_SPLINE_CURVE_H
#include "zam_types.h"
#include "zam_linklist.h"
ZAM_EXTERN_C_BEGIN

/* The largest degree of a dimension. */
#define SPLINE_CURVE_MAX_DEGREE 64

typedef struct _spline_curve_point {
    t_int32 flags;
    t_int32 dimcount;
    double *values; /* dimcount values, owned */
} t_spline_curve_point;

typedef struct _spline_curve {
    t_int32 flags;      /* bit 0: the curve is closed */
    t_int32 dimcount;   /* at least 1 */
    t_int32 *orders;    /* per dimension the degree; below 1: constant */
    t_linklist *points; /* the t_spline_curve_point items, in the order added */
} t_spline_curve;

typedef struct _spline_curve_samples {
    t_int32 capacity; /* doubles allocated */
    t_int32 count;    /* samples produced */
    double *values;
} t_spline_curve_samples;

typedef struct _spline_curve_eval {
    t_int32 dimcount;
    t_spline_curve_samples **samples; /* one per dimension */
} t_spline_curve_eval;

/* A curve of dimcount dimensions (at least 1), every degree `degree` (3 when
 * it is 0 or less, at most 64), open, without points; null without memory. */
ZAM_EXPORT t_spline_curve *spline_curve_new(t_atom_long dimcount, t_atom_long degree);
/* Frees the points, the list, the degrees and the curve. */
ZAM_EXPORT void spline_curve_free(t_spline_curve *c);
/* A point with zeroed values (at least 1); with a template that has values
 * and at least as many dimensions, its values and flags are copied. */
ZAM_EXPORT t_spline_curve_point *spline_curve_point_new(t_atom_long dimcount, const t_spline_curve_point *tmpl);
ZAM_EXPORT void spline_curve_point_free(t_spline_curve_point *p);
/* Points are added by appending them to `points` (the curve owns them). */
/* Samples every dimension with `segments` (at least 1) samples per interval
 * minus one: an open curve of N points gives (N - 1)(segments + 1) samples
 * per interpolated dimension, a constant dimension one (its first point's
 * value).  *result is null when an interpolated dimension has no points;
 * answers 0, or -1 then. */
ZAM_EXPORT t_atom_long spline_curve_evaluate(t_spline_curve *c, t_atom_long segments, t_spline_curve_eval **result);
ZAM_EXPORT void spline_curve_eval_free(t_spline_curve_eval *e);

ZAM_EXTERN_C_END
#endif
