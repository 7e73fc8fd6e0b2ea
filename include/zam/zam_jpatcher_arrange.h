/*
 * Arranging the boxes of a patcher: temporary marks, box references and
 * monikers, moving and sizing with the cords following, stacking order and
 * the background layer, the cords connected to a set of boxes, and
 * applying a function to every box or cord.  Main thread only.
 *
 * Temporary marks: a patcher keeps one mark bit per open level (up to 32
 * nested levels); an operation opens a level, clears its bit on every box,
 * marks the boxes it works on, acts, and closes the level.  A cord has a
 * single mark word (0 or 1), with no levels.
 *
 * Box references (jpatcher_boxfromatom): a symbol is a box id of the
 * patcher; an object atom holding a dictionary is a moniker; any other
 * object is taken as the box itself.  Operations skip atoms that name no
 * box of the patcher.
 *
 * Monikers are read-only dictionaries:
 *   "type" "jbox", "id" ID                      the box with that id
 *   "type" "jbox", "id" ID, "isfirstin" 1       the object inside that box
 *   "type" "jpatchline", "box1" ID, "outletnum" N, "box2" ID, "inletnum" M
 *                                               the cord between them
 *
 * Rectangle selectors: "patching_rect" or "presentation_rect".
 */
#ifndef ZAM_JPATCHER_ARRANGE_H
#define ZAM_JPATCHER_ARRANGE_H
#include "zam_types.h"
#include "zam_geometry.h"
ZAM_EXTERN_C_BEGIN

/* The record handed to the mark callbacks: the patcher and a count. */
typedef struct _boxtempinfo {
    t_object *patcher;
    t_atom_long count;
} t_boxtempinfo;

/* The record of the midpoint offset of cords between moved boxes. */
typedef struct _offset_lines_data {
    t_object *patcher;
    double dx;
    double dy;
    t_object *box;
    t_atom_long count;
    t_object **boxes;
} t_offset_lines_data;

/* A function applied to every box or cord, with three words passed on. */
typedef void (*t_jpatcher_applyfn)(t_object *item, void *a1, void *a2, void *a3);
typedef struct _applydata {
    t_jpatcher_applyfn fn;
    void *a1;
    void *a2;
    void *a3;
} t_applydata;

/* ---- Temporary marks. ---- */

ZAM_EXPORT void jpatcher_box_pushtemp(t_object *p);
ZAM_EXPORT void jpatcher_box_poptemp(t_object *p);
/* Clears the current level's bit on every box. */
ZAM_EXPORT void jpatcher_box_cleartemp(t_object *p);
/* Marks the boxes the atoms name (posts an internal error outside a level). */
ZAM_EXPORT void jpatcher_box_marktemp(t_object *p, t_atom_long argc, t_atom *argv);
/* Non-zero when the box is marked at the current level. */
ZAM_EXPORT t_atom_long jpatcher_box_checktemp(t_object *p, t_object *box);
ZAM_EXPORT void jpatcher_box_settemp(t_object *p, t_object *box, t_atom_long flag);
ZAM_EXPORT void jpatcher_patchline_cleartemp(t_object *p);
/* Marks the cords the atoms hold (cord objects or cord monikers). */
ZAM_EXPORT void jpatcher_patchline_marktemp(t_object *p, t_atom_long argc, t_atom *argv);
/* Per-item callbacks: clear the mark, count the marked items in info. */
ZAM_EXPORT void jbox_cleartemp(t_object *box, t_boxtempinfo *info);
ZAM_EXPORT void jbox_counttemp(t_object *box, t_boxtempinfo *info);
ZAM_EXPORT void jpatchline_cleartemp(t_object *line, t_boxtempinfo *info);
ZAM_EXPORT void jpatchline_counttemp(t_object *line, t_boxtempinfo *info);

/* ---- References and monikers. ---- */

ZAM_EXPORT t_object *jpatcher_boxfromatom(t_object *p, t_atom *a);
ZAM_EXPORT t_object *jpatcher_objectformoniker(t_object *p, t_object *moniker);
/* A new read-only moniker (the caller frees it), or null. */
ZAM_EXPORT t_object *jpatcher_monikerforobject(t_object *p, t_object *o);
/* The box holding an object (its registered "#B" entry), or null. */
ZAM_EXPORT t_object *jpatcher_getjboxfromobj(t_object *p, t_object *o);

/* ---- Moving and sizing. ---- */

/* Adds dx, dy (dw, dh) to the named rectangle of the box and sets it:
 * the setter's result; -1 for a bad argument or selector. */
ZAM_EXPORT t_zam_err jpatcher_movebox(t_object *p, t_object *box, t_symbol *selector, double dx, double dy);
ZAM_EXPORT t_zam_err jpatcher_sizebox(t_object *p, t_object *box, t_symbol *selector, double dw, double dh);
/* "moveboxes" / "sizeboxes": selector, dx, dy, box references.  Moving the
 * patching rectangles of both ends of a cord shifts its midpoints too.
 * 0 or the last box's error; -1 with fewer than four atoms. */
ZAM_EXPORT t_zam_err jpatcher_moveboxes(t_object *p, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatcher_sizeboxes(t_object *p, t_symbol *s, long argc, t_atom *argv);
/* The offset added to boxes made from dictionaries (pasting). */
ZAM_EXPORT void jpatcher_setoffset(t_object *p, double x, double y);
ZAM_EXPORT void jpatcher_getoffset(t_object *p, t_pt *pt);
ZAM_EXPORT void jpatcher_offsetobject(t_object *p, t_object *box);
/* Renumbers, re-sorts and re-routes every cord at the box. */
ZAM_EXPORT void jpatcher_updateconnectedlines(t_object *p, t_object *box);
/* Per-cord updates: a cord at the box; a cord with a marked end. */
ZAM_EXPORT void jpatchline_updateifconnected_func(t_object *line, t_object *box);
ZAM_EXPORT void jpatchline_updateifboxmarked_func(t_object *line, t_object *p);
/* Sends "offsetmidpoints" to a cord from data->box to a moved box. */
ZAM_EXPORT void jpatcher_offsetlines(t_object *line, t_offset_lines_data *data);

/* ---- Stacking order and the background layer (box references). ---- */

ZAM_EXPORT t_zam_err jpatcher_bringtofront(t_object *p, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatcher_sendtoback(t_object *p, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatcher_bringforward(t_object *p, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatcher_sendbackward(t_object *p, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatcher_includebg(t_object *p, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatcher_excludebg(t_object *p, t_symbol *s, long argc, t_atom *argv);

/* ---- Connected cords. ---- */

/* The cords with at least one end (semi) or both ends (fully) among the
 * boxes, as a new array of object atoms (the caller frees it); with none,
 * *n is 0 and *lines null.  -1 when an output is null. */
ZAM_EXPORT t_zam_err jpatcher_getsemiconnectedlines(t_object *p, t_atom_long argc, t_atom *argv, t_atom_long *n,
                                                    t_atom **lines);
ZAM_EXPORT t_zam_err jpatcher_getfullyconnectedlines(t_object *p, t_atom_long argc, t_atom *argv, t_atom_long *n,
                                                     t_atom **lines);

/* ---- Replacing boxes, bagging cords, scaling and imbedding. ---- */

/* "replace": a patcher dictionary whose first "boxes" entry defines the new
 * box, an optional long keep-attributes flag, then the old boxes.  Each
 * new box takes the old one's id, position, place in the stacking order
 * and the cords that still fit; with the flag also its scripting name,
 * annotation, hint, background, hidden and ignoreclick.  Every box starts
 * from the definition as given.  -1 for a missing patcher or definition
 * (or the error of reading it); else the last cord conversion's result. */
ZAM_EXPORT t_zam_err jpatcher_replace(t_object *p, t_symbol *s, long argc, t_atom *argv);
/* The cords at one box as a new array of cord dictionaries (the caller
 * frees the dictionaries and the array): 0 with *count 0 when there are
 * none; -1 for a null output or a box not in the patcher. */
ZAM_EXPORT t_zam_err jpatcher_baglines(t_object *p, t_object *box, t_atom_long *count, t_atom **atoms);
/* Makes the cords again ("newpatchline" with each dictionary). */
ZAM_EXPORT t_zam_err jpatcher_restorelines(t_object *p, t_atom_long count, t_atom *atoms);
/* Scales every box's rectangles (fonts) to the factor, held to 1..10; the
 * factor is absolute.  The "scale" message takes a pointer to a double. */
ZAM_EXPORT void jpatcher_scale(t_object *p, double factor);
ZAM_EXPORT void jpatcher_scalebox(t_object *p, t_object *box, double ratio);
ZAM_EXPORT void jpatcher_scalefonts(t_object *p, double factor);
ZAM_EXPORT void jpatcher_scaleboxfont(t_object *p, t_object *box, double ratio);
/* The patcher becomes the patcher of the holder box ("patcher: already in
 * a box" when it has one and may not be modified). */
ZAM_EXPORT void jpatcher_imbed(t_object *p, t_object *holder);
ZAM_EXPORT void jpatcher_imbedboxes(t_object *box, t_object *holder);

/* ---- Callbacks over the box and cord lists. ---- */

/* Frees the cord when it starts or ends at the box. */
ZAM_EXPORT void jpatcher_freeifconnected_func(t_object *line, t_object *box);
/* Sends the cord notification "linechanged". */
ZAM_EXPORT void jpatcher_updateline_func(t_object *line, t_object *p);
/* True for the cord of the four atoms: box1, outlet, box2, inlet. */
ZAM_EXPORT t_atom_long jpatcher_findline(t_object *line, t_atom *atoms);
/* True for the box holding the object. */
ZAM_EXPORT t_atom_long jpatcher_findbox(t_object *box, t_object *object);
/* Turns a pending redraw of the box into "redrawcontents" or "redraw". */
ZAM_EXPORT void jbox_boxnotifyredrawifspooled(t_object *box);

/* ---- Applying a function. ---- */

ZAM_EXPORT void jpatcher_applyfunc(t_object *item, t_applydata *data);
ZAM_EXPORT void jpatcher_applytoboxes(t_object *p, t_jpatcher_applyfn fn, void *a1, void *a2, void *a3);
ZAM_EXPORT void jpatcher_applytolines(t_object *p, t_jpatcher_applyfn fn, void *a1, void *a2, void *a3);

ZAM_EXTERN_C_END
#endif
