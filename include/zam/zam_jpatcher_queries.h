/*
 * Questions about the boxes of a patcher: which boxes of a set can be
 * connected to an outlet or inlet, lie under a rectangle or point, or have
 * an attribute value; the nearest inlet, outlet or box to a point; what is
 * hit at a point; the rectangle a set of boxes spans; and sorting a set by
 * stacking order or position.  None of them changes the patcher.
 *
 * A box set is a count and an array of object atoms, each holding a box of
 * the patcher.  Filters compact the array in place, keeping the order of
 * what they keep, and write the new count back; atoms that hold no box of
 * the patcher are dropped.  A view chooses the coordinates: a view in
 * presentation uses the presentation rectangles, otherwise (or with no
 * view) the patching rectangles.
 *
 * Results: 0, or -1 when a required pointer is null; filters return 0 at
 * once for an empty set.  The nearest and hit queries clear their outputs
 * first (box null, index -1, result and the part number 0); their outputs may be null,
 * except the box of jpatcher_nearestbox and the view of jpatcher_hittest.
 */
#ifndef ZAM_JPATCHER_QUERIES_H
#define ZAM_JPATCHER_QUERIES_H
#include "zam_types.h"
#include "zam_geometry.h"
ZAM_EXTERN_C_BEGIN

/* The parameters of the per-box tests. */
typedef struct _outletcanconnect {
    t_object *box; /* the box at the other end */
    t_atom_long n; /* its outlet */
} t_outletcanconnect;
typedef struct _inletcanconnect {
    t_object *box;
    t_atom_long n; /* its inlet */
} t_inletcanconnect;
typedef struct _rectintersectsboxrect {
    t_symbol *selector; /* "patching_rect" or "presentation_rect" */
    t_rect *rect;
} t_rectintersectsboxrect;
typedef struct _ptintersectsboxrect {
    t_symbol *selector;
    t_pt *pt;
} t_ptintersectsboxrect;
typedef struct _queryattr {
    t_symbol *attr;
    t_atom_long op; /* 0 equal, -1 less than, 1 not less than */
    t_atom_long invert;
    t_atom_long argc;
    t_atom *argv;
} t_queryattr;

/* A per-box test: -1 keeps the box, 0 drops it. */
typedef t_atom_long (*t_jpatcher_selectorfn)(t_object *box, void *record);

ZAM_EXPORT t_atom_long jpatcher_outletcanconnect_selector(t_object *box, void *record);
ZAM_EXPORT t_atom_long jpatcher_inletcanconnect_selector(t_object *box, void *record);
ZAM_EXPORT t_atom_long jpatcher_rectintersectsboxrect_selector(t_object *box, void *record);
ZAM_EXPORT t_atom_long jpatcher_ptintersectsboxrect_selector(t_object *box, void *record);
/* Equal: the same count, and every atom of the same type and value word.
 * Less than / not less than: one long or float value.  The box stays when
 * the test differs from the invert flag; a box whose attribute cannot be
 * read is dropped. */
ZAM_EXPORT t_atom_long jpatcher_queryattr_selector(t_object *box, void *record);

/* ---- Filters. ---- */

ZAM_EXPORT t_zam_err jpatcher_apply_selector(t_object *p, t_jpatcher_selectorfn fn, void *record, t_atom_long *count,
                                             t_atom *atoms);
/* Keeps the boxes that outlet of box can connect to (some inlet accepts). */
ZAM_EXPORT t_zam_err jpatcher_outletcanconnect(t_object *p, t_object *box, t_atom_long outlet, t_atom_long *count,
                                               t_atom *atoms);
/* Keeps the boxes with some outlet that can connect to that inlet of box. */
ZAM_EXPORT t_zam_err jpatcher_inletcanconnect(t_object *p, t_object *box, t_atom_long inlet, t_atom_long *count,
                                              t_atom *atoms);
ZAM_EXPORT t_zam_err jpatcher_rectintersectsboxrect(t_object *p, t_rect *rect, t_symbol *selector, t_atom_long *count,
                                                    t_atom *atoms);
ZAM_EXPORT t_zam_err jpatcher_ptintersectsboxrect(t_object *p, t_pt *pt, t_symbol *selector, t_atom_long *count,
                                                  t_atom *atoms);
/* -1 also when valuecount is 0 or values is null. */
ZAM_EXPORT t_zam_err jpatcher_queryattr(t_object *p, t_symbol *attr, t_atom_long op, t_atom_long invert,
                                        t_atom_long valuecount, t_atom *values, t_atom_long *count, t_atom *atoms);
/* Removes the boxes of the dropped atoms from the set. */
ZAM_EXPORT t_zam_err jpatcher_excludeboxes(t_object *p, t_atom_long dropcount, t_atom *drop, t_atom_long *count,
                                           t_atom *atoms);

/* ---- Nearest inlet, outlet and box. ---- */

/* The nearest outlet (inlet) among the set's boxes, other than the other
 * box, that can connect to the given inlet (outlet) of the other box; the
 * distance is to the centre of the inlet or outlet, and a tie goes to the
 * first box and the lowest index.  Nothing more than 1e5 away is found. */
ZAM_EXPORT t_zam_err jpatcher_nearestconnectableoutlet(t_object *p, t_object *view, double x, double y,
                                                       t_object *other, t_atom_long inlet, t_atom_long count,
                                                       t_atom *atoms, t_object **box, t_atom_long *index);
ZAM_EXPORT t_zam_err jpatcher_nearestconnectableinlet(t_object *p, t_object *view, double x, double y,
                                                      t_object *other, t_atom_long outlet, t_atom_long count,
                                                      t_atom *atoms, t_object **box, t_atom_long *index);
/* The same without a connection test. */
ZAM_EXPORT t_zam_err jpatcher_nearestoutlet(t_object *p, t_object *view, double x, double y, t_atom_long count,
                                            t_atom *atoms, t_object **box, t_atom_long *index);
ZAM_EXPORT t_zam_err jpatcher_nearestinlet(t_object *p, t_object *view, double x, double y, t_atom_long count,
                                           t_atom *atoms, t_object **box, t_atom_long *index);
/* The top-most box containing the point, else the nearest box. */
ZAM_EXPORT t_zam_err jpatcher_nearestbox(t_object *p, t_object *view, double x, double y, t_atom_long count,
                                         t_atom *atoms, t_object **box);

/* ---- Hit test and span. ---- */

/* What the user hits at a point among the boxes that are not hidden, take
 * clicks and (while the background is locked) are not in the background:
 * result 0 nothing, 1 the box, 2 an inlet, 3 an outlet, part the inlet or
 * outlet index.  The answer of jpatcher_getboxes; -1 without patcher or
 * view.  The "hittest" message takes the view, a t_pt pointer and the
 * three outputs. */
ZAM_EXPORT t_zam_err jpatcher_hittest(t_object *p, t_object *view, double x, double y, t_atom_long *result,
                                      t_object **box, t_atom_long *part);
/* The rectangle spanned by the set's boxes that are not hidden in the view
 * and (outside presentation) the cords between them; a count of 0 means
 * every box; 0, 0, 0, 0 when nothing counts.  The "boxspan" message takes
 * the same arguments after the patcher. */
ZAM_EXPORT t_zam_err jpatcher_boxspan(t_object *p, t_object *view, t_atom_long count, t_atom *atoms, t_rect *rect);

/* ---- Sorting (stable). ---- */

/* Sorts the set with before(a, b) non-zero when a may stay ahead of b;
 * atoms holding no object come last, as null objects. */
ZAM_EXPORT t_zam_err jpatcher_sortboxes(t_object *p, t_atom_long count, t_atom *atoms, t_cmpfn before);
/* The set in stacking order, back-most first (front-most first when the
 * flag is set), written from the start of the array. */
ZAM_EXPORT t_zam_err jpatcher_sortboxes_byzorder(t_object *p, t_atom_long frontfirst, t_atom_long count,
                                                 t_atom *atoms);
/* By x (y) of the view's rectangles: left to right (top to bottom) when
 * ascending, else exactly the reverse. */
ZAM_EXPORT t_zam_err jpatcher_sortboxes_byxpos(t_object *p, t_object *view, t_atom_long ascending, t_atom_long count,
                                               t_atom *atoms);
ZAM_EXPORT t_zam_err jpatcher_sortboxes_byypos(t_object *p, t_object *view, t_atom_long ascending, t_atom_long count,
                                               t_atom *atoms);
ZAM_EXPORT t_atom_long jbox_cmpfn_patching_rect_leftright(void *a, void *b);
ZAM_EXPORT t_atom_long jbox_cmpfn_presentation_rect_leftright(void *a, void *b);
ZAM_EXPORT t_atom_long jbox_cmpfn_patching_rect_rightleft(void *a, void *b);
ZAM_EXPORT t_atom_long jbox_cmpfn_presentation_rect_rightleft(void *a, void *b);
ZAM_EXPORT t_atom_long jbox_cmpfn_patching_rect_topbottom(void *a, void *b);
ZAM_EXPORT t_atom_long jbox_cmpfn_presentation_rect_topbottom(void *a, void *b);
ZAM_EXPORT t_atom_long jbox_cmpfn_patching_rect_bottomtop(void *a, void *b);
ZAM_EXPORT t_atom_long jbox_cmpfn_presentation_rect_bottomtop(void *a, void *b);

/* ---- Atom arrays. ---- */

/* Copies count atoms, allocating *dest when it is null: 0 (also for a
 * count of 0), or -1 for a null pointer or a failed allocation. */
ZAM_EXPORT t_zam_err atom_copyargv(t_atom_long count, t_atom *src, t_atom **dest);
/* Allocates or resizes *atoms to newcount when it is null or its count
 * differs; on failure *count becomes 0 and the answer is -1. */
ZAM_EXPORT t_zam_err jpatcher_atomrealloc(t_atom_long newcount, t_atom_long *count, t_atom **atoms);

ZAM_EXTERN_C_END
#endif
