/*
 * Box geometry: the patching and presentation rectangles of a box, its
 * inlets and outlets and where they are drawn, the drawing parameters a box
 * paints with, the hit test and redraw requests.
 *
 * Rectangles are in patcher units.  The rectangle symbols are
 * "patching_rect" and "presentation_rect"; an operation given another
 * symbol does nothing.  Yes-or-no answers are -1 (yes) and 0 (no).
 *
 * A box's inlet list and outlet list live in the inlet and outlet words of
 * its object header: the inlet records of the object it holds from its
 * second inlet on, and that object's outlet records.  Every inlet and
 * outlet record keeps the x position of its drawn port relative to the box
 * (32 bits), refreshed whenever the patching rectangle or the lists change.
 *
 * Main thread only; nothing here takes a lock.  jbox_hittest and
 * jbox_ioplacement allocate nothing.
 */
#ifndef ZAM_JBOXGEOMETRY_H
#define ZAM_JBOXGEOMETRY_H
#include "zam_types.h"
#include "zam_geometry.h"
#include "zam_jbox.h"
ZAM_EXTERN_C_BEGIN

/* Where a point falls on a box. */
typedef enum _HitTestResult {
    HitNothing = 0,
    HitBox = 1,
    HitInlet = 2,
    HitOutlet = 3,
    HitGrowBox = 4,
    HitLine = 5
} t_HitTestResult;

/* The parameters a box is painted with. */
typedef struct _jboxdrawparams {
    float d_inletheight;
    float d_inletvoffset;
    float d_outletheight;
    float d_outletvoffset;
    float d_unused;
    float d_cornersize;
    float d_borderthickness;
    t_jrgba d_bordercolor;
    t_jrgba d_boxfillcolor;
} t_jboxdrawparams;

/* ---- Rectangles (jbox_getrect, jbox_setrect, jbox_checksize and
 * jbox_validaterects are declared with the box header). ---- */

ZAM_EXPORT t_atom_long jbox_intersectsrect(t_object *b, t_symbol *which, const t_rect *r);
ZAM_EXPORT t_atom_long jbox_intersectspt(t_object *b, t_symbol *which, const t_pt *pt);
/* "presentation_rect" in a presentation view, else "patching_rect". */
ZAM_EXPORT t_symbol *jbox_rectsymforview(t_object *view);
/* The rectangle a message names: a symbol first atom as it is, an object
 * first atom is a view (stored in *view) whose mode decides; else
 * "patching_rect". */
ZAM_EXPORT t_symbol *jbox_whichviewrect(t_object *b, t_atom_long argc, t_atom *argv, t_object **view);
ZAM_EXPORT void jbox_get_rect_for_view(t_object *b, t_object *view, t_rect *r);
ZAM_EXPORT void jbox_set_rect_for_view(t_object *b, t_object *view, const t_rect *r);
ZAM_EXPORT t_zam_err jbox_get_rect_for_sym(t_object *b, t_symbol *which, t_rect *r);
ZAM_EXPORT t_zam_err jbox_set_rect_for_sym(t_object *b, t_symbol *which, t_rect *r);
ZAM_EXPORT void jbox_set_patching_rect(t_object *b, const t_rect *r);
ZAM_EXPORT void jbox_set_presentation_rect(t_object *b, const t_rect *r);
ZAM_EXPORT void jbox_get_patching_size(t_object *b, double *w, double *h);
ZAM_EXPORT void jbox_set_patching_size(t_object *b, double w, double h);
ZAM_EXPORT void jbox_get_presentation_size(t_object *b, double *w, double *h);
ZAM_EXPORT void jbox_set_presentation_size(t_object *b, double w, double h);

/* ---- Inlets and outlets. ---- */

/* Declared with the box header: jbox_numinlets (the inlet list's length,
 * plus 1 when the leftmost inlet is drawn), jbox_numoutlets, jbox_getinlet
 * (with the leftmost inlet drawn, inlet 0 is the box's object itself),
 * jbox_getoutlet and jbox_io (the lists refreshed from the box's object,
 * then the x positions). */
/* The 1-based position of a record in the box's list; 0 when absent. */
ZAM_EXPORT t_atom_long jbox_getinletindex(t_object *b, void *record);
ZAM_EXPORT t_atom_long jbox_getoutletindex(t_object *b, void *record);
ZAM_EXPORT void jbox_iosetup(t_object *b, t_object *obj);
/* An object box's new object: the lists follow it (an object with "imbed"
 * sets the box up itself). */
ZAM_EXPORT void jbox_setinlet(t_object *b, t_object *obj);
ZAM_EXPORT void jbox_updateinletoutletxpos(t_object *b);
/* The rectangle of inlet (outlet) n relative to the box: 0, or -1 for a
 * null box or rectangle or n not below the count. */
ZAM_EXPORT t_zam_err jbox_ioplacement(t_object *b, t_object *view, t_atom_long n, t_rect *r, double *corner,
                                      t_atom_long isoutlet);
/* The x position kept in an inlet or outlet record (0 for anything else),
 * and the same narrowed to 16 bits for callers of the older form. */
ZAM_EXPORT t_int32 jbox_inlet_xpos(void *record);
ZAM_EXPORT t_int32 jbox_outlet_xpos(void *record);
ZAM_EXPORT short jbox_inlet_xpos16(void *record);
ZAM_EXPORT short jbox_outlet_xpos16(void *record);

/* Subpatcher boxes: an inlet (outlet) box inside added a record to the
 * box's object, or moved; the records are kept in the order of their boxes'
 * x positions and the cords attached to them renumbered. */
ZAM_EXPORT void jbox_inlet(t_object *b, void *record);
ZAM_EXPORT void jbox_moveinlet(t_object *b, void *record);
ZAM_EXPORT void jbox_outlet(t_object *b, void *record);
ZAM_EXPORT void jbox_moveoutlet(t_object *b, void *record);
/* The record held in an inlet (outlet) box's attribute "inlet" ("outlet"):
 * 0 with it, else -1. */
ZAM_EXPORT t_zam_err jinlet_get_inlet(t_object *obj, void **record);
ZAM_EXPORT t_zam_err joutlet_get_outlet(t_object *obj, void **record);

/* ---- Drawing and state. ---- */

ZAM_EXPORT void jbox_getdrawparams(t_object *b, t_object *view, t_jboxdrawparams *params);
ZAM_EXPORT t_atom_long jbox_hiddenforview(t_object *b, t_object *view);
/* Where pt (patcher coordinates) falls on the box in the view (may be
 * null); index (inlet or outlet number) is written for 2 and 3 only. */
ZAM_EXPORT t_atom_long jbox_hittest(t_object *b, t_object *view, t_pt pt, t_atom_long *result,
                                    t_atom_long *index);
/* jbox_redraw and jbox_redrawcontents (declared with the box header) ask
 * for a redraw of the whole box (2) or its contents (1), served by the
 * patcher's redraw queue element. */
/* A pending redraw becomes the box notification "redrawcontents" or
 * "redraw" and is cleared. */
ZAM_EXPORT void jbox_boxnotifyredrawifspooled(t_object *b);
/* Redraws every other box of b's class in its patcher. */
ZAM_EXPORT void jbox_redrawpeers(t_object *b);

ZAM_EXTERN_C_END
#endif
