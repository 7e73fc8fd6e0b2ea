/*
 * Inlet and outlet boxes: the boxes "inlet" and "outlet" inside a
 * subpatcher stand for the inlets and outlets of the box that holds it.
 *
 * An inlet box owns an inlet record made on its patcher whose receiver is
 * the box's own outlet, so that a message arriving at the enclosing box's
 * inlet leaves the inlet box's outlet at once.  An outlet box owns an
 * outlet record made on its patcher, fed by the box's own inlet, so that a
 * message arriving at the outlet box leaves the enclosing box's outlet.
 * The enclosing box keeps its inlets and outlets in the left-to-right order
 * of these boxes and each box shows its position in that order.  A box's
 * "comment" is the assistance text of the matching inlet or outlet.
 *
 * Old text patchers carry comments in a "#N" "comlet" line before the
 * "inlet" or "outlet" line they belong to; the comment waits in a buffer
 * bound to "g_inout_binlet" until the next such line takes it, and is
 * dropped at the end of every outermost load.
 *
 * Main thread only.
 */
#ifndef ZAM_JINLET_H
#define ZAM_JINLET_H
#include "zam_types.h"
#include "zam_jbox.h"
ZAM_EXTERN_C_BEGIN

/* An inlet box. */
typedef struct _jinlet {
    t_jbox j_box;          /* the box header; its object is the box itself */
    void *j_port;          /* the inlet record made on the patcher (attribute "inlet") */
    t_object *j_comment;   /* string object, owned (attribute "comment") */
    t_object *j_patcher;   /* the patcher holding the box */
    t_atom_long j_index;   /* the number last shown: 1-based position, 0 when none */
} t_jinlet;

/* An outlet box: the same fields; the port is the outlet record made on the
 * patcher (attribute "outlet"). */
typedef struct _joutlet {
    t_jbox j_box;
    void *j_port;
    t_object *j_comment;
    t_object *j_patcher;
    t_atom_long j_index;
} t_joutlet;

/* Constructors: argv holds the box dictionary; the box, or null without a
 * dictionary or memory. */
ZAM_EXPORT void *jinlet_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *joutlet_new(t_symbol *s, long argc, t_atom *argv);
/* The old text line "inlet" or "outlet" with x, y and width, turned into
 * the box dictionary d: a square "patching_rect", and the waiting comment,
 * if any, as "comment".  Answer 0. */
ZAM_EXPORT t_zam_err jinlet_stdargs(t_object *d, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT t_zam_err joutlet_stdargs(t_object *d, t_symbol *s, long argc, t_atom *argv);
/* The registry's "comlet": keeps the atoms as the comment of the next inlet
 * or outlet line.  Makes no object (null). */
ZAM_EXPORT void *comlet_new(t_symbol *s, long argc, t_atom *argv);

ZAM_EXTERN_C_END
#endif
