/*
 * The object box ("newobj", also reachable as "newex"): the box into
 * which a user types an object's name and arguments.  Its text is
 * evaluated as a message to the creation object "#N"; the box adopts the
 * object made (its inlets and outlets become the box's), makes a
 * subpatcher directly for "p" or "patcher", hands its place to a box of a
 * user-interface class named by the text, and becomes a placeholder
 * (holding a "jbogus" object) when nothing can be made.  New text typed
 * into it ("enter") replaces the whole box through the patcher's
 * "replace", except that a subpatcher box whose text stays a subpatcher
 * only renames its subpatcher.
 *
 * Creation, re-instantiation and saving run on the main thread; the
 * creation bindings ("#B", "#D", the fresh-box flag and g_zam_newest) are
 * process-wide and assume one box is made at a time.
 */
#ifndef ZAM_JNEWOBJ_H
#define ZAM_JNEWOBJ_H
#include "zam_types.h"
#include "zam_jbox.h"
ZAM_EXTERN_C_BEGIN

typedef struct _jnewobj {
    t_jbox j_box;     /* the box header; its object is the object made from the text */
    t_jrgba j_bgcolor; /* fill colour ("bgcolor") */
} t_jnewobj;

/* The fresh-box flag: raised by the object box just before its object is
 * made, so that the next non-user-interface box-class object allocated
 * stores the box (bound to "#B") under its obex key "#B"; every box-class
 * allocation lowers it. */
ZAM_EXPORT extern char g_jnewobj_fresh_poundb;

/* Sets the class up and registers it in "box" (once; jpatcher_api_init
 * calls it). */
ZAM_EXPORT void jnewobj_initclass(void);
/* The class's constructor: argv[0] holds the box dictionary.  The new box,
 * the box of another class after a swap, or null without a dictionary or
 * memory. */
ZAM_EXPORT void *jnewobj_new(t_symbol *s, long argc, t_atom *argv);
/* Fills the box dictionary d from an old text object line ("newex" or
 * "newobj" with x, y, width, the font word and the text); 0. */
ZAM_EXPORT t_atom_long jnewobj_stdargs(t_object *d, t_symbol *selector, long argc, t_atom *argv);
/* 1 when o is an object box. */
ZAM_EXPORT t_atom_long isnewex(void *o);

ZAM_EXTERN_C_END
#endif
