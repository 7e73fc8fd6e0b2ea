/*
 * Patch cords: objects of the class "jpatchline" ("nobox") that join
 * outlet n of one box ("box1") to inlet m of another ("box2").
 *
 * A cord makes and breaks the runtime connection between the outlet and
 * the inlet (outlet_add and outlet_rm, inside the global critical region),
 * keeps its route as midpoints between the two ends (patching coordinates),
 * builds and caches its path and bounds, hit-tests, paints itself in the
 * style chosen by its outlet's type ("signal", "vor_matrix",
 * "vor_gl_texture" or plain), carries a watchpoint and the signal-probe
 * hooks, and writes and reads its cord dictionary ("source",
 * "destination", "hidden", "color", "midpoints", "watchpoint_id",
 * "watchpoint_flags").
 *
 * Made with object_new_typed(nobox, "jpatchline", ...) with the patcher
 * first and then either one cord dictionary or box1 outlet box2 inlet (each
 * box an object or a symbol: a box id after the patcher's name-change log,
 * else a scripting name).  A missing pair makes a pending cord, which
 * "completeconnection" finishes.  The patcher lists its cords newest first
 * and frees them; every change is reported to the views through
 * jpatcher_linenotify.  Main thread only.
 */
#ifndef ZAM_JPATCHLINE_H
#define ZAM_JPATCHLINE_H
#include "zam_types.h"
#include "zam_geometry.h"
ZAM_EXTERN_C_BEGIN

typedef struct _jpatchline t_jpatchline;
/* A paint function of a cord style: (cord, view, selected). */
typedef void (*t_jpatchline_paintfn)(t_object *line, t_object *view, t_atom_long selected);

/* Sets the class up (once; jpatcher_api_init calls it). */
ZAM_EXPORT void jpatchline_initclass(void);
/* The class constructor (see above): the cord, or null with a message. */
ZAM_EXPORT void *jpatchline_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void jpatchline_free(t_object *line);

/* ---- Making a cord in a patcher. ----
 * box1's outlet to box2's inlet; colour a box colour number (1-based, 0:
 * the default colour), hidden non-zero hides it; the cord becomes the
 * patcher's last cord.  0, or -1 for a null box, an existing cord with the
 * same four values, or a cord that could not be made. */
ZAM_EXPORT t_zam_err jpatcher_connectobj(t_object *p, t_object *box1, t_atom_long outlet, t_object *box2,
                                         t_atom_long inlet, t_atom_long ignored, t_atom_long color,
                                         t_atom_long hidden);

/* ---- Shapes. ---- */

/* Gives the cord a fixed orthogonal shape through its midpoints: 0. */
ZAM_EXPORT t_zam_err jpatchline_lineup(t_object *line);
/* Routes the cord around the patcher's boxes (lined up instead when no
 * way is found within 1,500 ms): 0, or -1 when it was lined up. */
ZAM_EXPORT t_zam_err jpatchline_route(t_object *line);
/* The step cost of routing: (cord, search, node, cell x, cell y,
 * direction). */
ZAM_EXPORT t_atom_long jpatchline_movementcost(t_object *line, void *search, void *node, t_atom_long x,
                                               t_atom_long y, t_atom_long direction);

/* ---- Connection. ---- */

/* Fills the missing end (box null: none) and plugs in: 0, or -1. */
ZAM_EXPORT t_zam_err jpatchline_completeconnection(t_object *line, t_object *box, t_atom_long index);
/* Makes the runtime connection: 0, or -1 (with a message). */
ZAM_EXPORT t_zam_err jpatchline_plugin(t_object *line);
/* Breaks it; the cord stays. */
ZAM_EXPORT void jpatchline_unplug(t_object *line);
/* Finds the cord's inlet (outlet) again among box2's inlets (box1's
 * outlets) after they were rebuilt and keeps its new index. */
ZAM_EXPORT void jpatchline_updateinletnum(t_object *line, t_atom_long notify);
ZAM_EXPORT void jpatchline_updateoutletnum(t_object *line, t_atom_long notify);
/* "patchlineupdate" to the objects at both ends (connected 1, 0 or 2). */
ZAM_EXPORT void jpatchline_patchlineupdate(t_object *line, t_atom_long connected);
/* Drops the path and notifies "linechanged". */
ZAM_EXPORT void jpatchline_notifychanged(t_object *line);
/* The outlet's type, else the inlet's, else null. */
ZAM_EXPORT t_symbol *jpatchline_gettype(t_object *line);
/* The type of an outlet (through subpatcher inlets to the outlet that
 * really sends), with that outlet's owner and its position among the
 * owner's outlets (each output may be null). */
ZAM_EXPORT t_symbol *outlet_gets2(void *outlet, t_object **owner, t_atom_long *ordinal);

/* ---- Geometry (patching coordinates). ---- */

/* 0, or -1 (and 0, 0) when the point cannot be found. */
ZAM_EXPORT t_zam_err jpatchline_getstartpoint(t_object *line, double *x, double *y);
ZAM_EXPORT t_zam_err jpatchline_getendpoint(t_object *line, double *x, double *y);
/* Replaces the midpoints with count / 2 points (x y ...), the patcher's
 * paste offset added, snapped; then straightens the ends. */
ZAM_EXPORT t_zam_err jpatchline_settrail(t_object *line, t_atom_long count, t_atom *atoms);
/* Sets midpoint index (out of range: the last) with snapping: 0, or -1
 * without midpoints.  The second also notifies "linechanged". */
ZAM_EXPORT t_zam_err jpatchline_dosetmidpoint(t_object *line, t_atom_long index, double x, double y);
ZAM_EXPORT t_zam_err jpatchline_setmidpoint(t_object *line, t_atom_long index, double x, double y);
/* Index out of range appends: 0, or -4 when memory runs out. */
ZAM_EXPORT t_zam_err jpatchline_insertsegment(t_object *line, t_atom_long index, double x, double y);
/* Index out of range: the last midpoint.  0. */
ZAM_EXPORT t_zam_err jpatchline_removesegment(t_object *line, t_atom_long index);
ZAM_EXPORT t_zam_err jpatchline_offsetmidpoints(t_object *line, double dx, double dy);
ZAM_EXPORT void jpatchline_straightenends(t_object *line);
ZAM_EXPORT void jpatchline_dostraighten(t_object *line, t_atom_long notify);
/* Rebuilds the cached path and bounds from the boxes and midpoints. */
ZAM_EXPORT void jpatchline_updatepath(t_object *line);
/* The path's extent grown by the wide width; zeros without a path. */
ZAM_EXPORT void jpatchline_getbounds(t_object *line, t_rect *bounds);
/* Non-zero when the segment p1-p2 touches the rectangle (crosses an edge
 * or has an end inside it). */
ZAM_EXPORT t_atom_long jpatchline_lineintersectsrect(const t_pt *p1, const t_pt *p2, const t_rect *r);
/* Whether the segments (x1,y1)-(x2,y2) and (x3,y3)-(x4,y4) meet, in
 * 32-bit floats. */
ZAM_EXPORT t_atom_long juce_lineIntersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                            float y4);
/* The typed messages with a result atom.  "hittest" x y width height: 0
 * with the index of the first segment (from the outlet end) that touches
 * the rectangle in rv (-1: none), or -1 with fewer than four atoms.
 * "movesegment" segment dx dy [free]: 0, or -1.  "straighten" [notify]:
 * 0. */
ZAM_EXPORT t_zam_err jpatchline_hittest(t_object *line, t_symbol *s, long argc, t_atom *argv, t_atom *rv);
ZAM_EXPORT t_zam_err jpatchline_movesegment(t_object *line, t_symbol *s, long argc, t_atom *argv, t_atom *rv);
ZAM_EXPORT t_zam_err jpatchline_straighten(t_object *line, t_symbol *s, long argc, t_atom *argv, t_atom *rv);

/* ---- Colour and painting. ---- */

ZAM_EXPORT void jpatchline_getcolor(t_object *line, t_jrgba *color);
ZAM_EXPORT void jpatchline_setcolor(t_object *line, const t_jrgba *color);
ZAM_EXPORT void jpatchline_getsignalcolor(t_object *line, t_jrgba *color);
ZAM_EXPORT void jpatchline_getmatrixcolor(t_object *line, t_jrgba *color);
ZAM_EXPORT void jpatchline_sethidden(t_object *line, char hidden);
/* The style's normal and wide widths (plain: 1 and 7). */
ZAM_EXPORT void jpatchline_get_cordthickness(t_object *line, double *normal, double *wide);
/* Registers (replaces) the style of a cord type. */
ZAM_EXPORT void jpatchline_addpaintmethod(t_symbol *type, t_jpatchline_paintfn fn, double normal, double wide);
/* Chooses the cord's style again from its type. */
ZAM_EXPORT void jpatchline_initpaintmethod(t_object *line);
/* Paints on the view's drawing context (patcherview_get_jgraphics). */
ZAM_EXPORT void jpatchline_paint(t_object *line, t_object *view, t_atom_long selected);
ZAM_EXPORT void jpatchline_paint_signal(t_object *line, t_object *view, t_atom_long selected);
ZAM_EXPORT void jpatchline_paint_vor_matrix(t_object *line, t_object *view, t_atom_long selected);
ZAM_EXPORT void jpatchline_paint_vor_gl_texture(t_object *line, t_object *view, t_atom_long selected);
/* Pulsing while the message debugger highlights the cord. */
ZAM_EXPORT void jpatchline_pulsate(t_object *line, t_atom_long on);

/* ---- Watchpoints and signal probes. ---- */

ZAM_EXPORT void jpatchline_addwiretap(t_object *line, t_atom_long id, t_atom_long flags);
ZAM_EXPORT void jpatchline_removewiretap(t_object *line);
ZAM_EXPORT void jpatchline_disablewiretap(t_object *line);
ZAM_EXPORT void jpatchline_startprobe(t_object *line, void **token);
ZAM_EXPORT void jpatchline_getprobevalue(t_object *line, void *token, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT void jpatchline_endprobe(t_object *line);

/* ---- The cord dictionary. ---- */

ZAM_EXPORT void jpatchline_appendtodictionary(t_object *line, t_object *d);

/* ---- Accessors (through the attributes). ---- */

/* Both outputs required: 0, or -1. */
ZAM_EXPORT t_zam_err jpatchline_get_startpoint(t_object *line, double *x, double *y);
ZAM_EXPORT t_zam_err jpatchline_get_endpoint(t_object *line, double *x, double *y);
ZAM_EXPORT t_atom_long jpatchline_get_nummidpoints(t_object *line);
ZAM_EXPORT t_object *jpatchline_get_box1(t_object *line);
ZAM_EXPORT t_object *jpatchline_get_box2(t_object *line);
ZAM_EXPORT t_atom_long jpatchline_get_outletnum(t_object *line);
ZAM_EXPORT t_atom_long jpatchline_get_inletnum(t_object *line);
ZAM_EXPORT char jpatchline_get_pending(t_object *line);
ZAM_EXPORT char jpatchline_get_hidden(t_object *line);
ZAM_EXPORT void jpatchline_set_hidden(t_object *line, char hidden);
ZAM_EXPORT char jpatchline_get_straightstart(t_object *line);
ZAM_EXPORT void jpatchline_set_straightstart(t_object *line, char on);
ZAM_EXPORT char jpatchline_get_straightend(t_object *line);
ZAM_EXPORT void jpatchline_set_straightend(t_object *line, char on);
ZAM_EXPORT double jpatchline_get_straightthresh(t_object *line);
ZAM_EXPORT void jpatchline_set_straightthresh(t_object *line, double d);
ZAM_EXPORT t_object *jpatchline_get_nextline(t_object *line);
ZAM_EXPORT t_object *jpatchline_get_wiretap(t_object *line);
ZAM_EXPORT t_zam_err jpatchline_get_color(t_object *line, t_jrgba *color);
ZAM_EXPORT t_zam_err jpatchline_set_color(t_object *line, const t_jrgba *color);
/* The pulse: whether the cord pulsates ("pulsate"), and its phase 0 to 5,
 * which the views advance while it does (other values are taken modulo 6). */
ZAM_EXPORT char jpatchline_get_pulsate(t_object *line);
ZAM_EXPORT t_atom_long jpatchline_get_pulsephase(t_object *line);
ZAM_EXPORT void jpatchline_set_pulsephase(t_object *line, t_atom_long phase);

ZAM_EXTERN_C_END
#endif
