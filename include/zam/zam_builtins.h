/*
 * Services of the built-in objects that other code and plug-ins call: the
 * expression evaluator, access to tables held by named "tabledata"
 * objects, and the unique tick count.
 */
#ifndef ZAM_BUILTINS_H
#define ZAM_BUILTINS_H

#include "zam_types.h"

ZAM_EXTERN_C_BEGIN

/* ---- Expressions. ---- */
/* Compiles the atoms (joined as text) into an expression object; null,
 * after "bad expression %s", when they do not compile.  When types is
 * given it holds nine atoms whose type fields receive the kind of each
 * inlet slot: 0 unused, 1 $i, 2 $f, 3 $s, 4 $~. */
ZAM_EXPORT void *expr_new(long argc, t_atom *argv, t_atom *types);
/* Loads the slots from the atoms (an atom whose type does not fit its slot
 * leaves the slot as it was; slots from argc on become the long 0),
 * evaluates, and writes the result.  1 on success, 0 on failure or for an
 * object that is not an expression. */
ZAM_EXPORT t_atom_long expr_eval(void *x, long argc, t_atom *argv, t_atom *result);
/* Frees an expression object made by expr_new. */
ZAM_EXPORT void expr_free(void *x);
ZAM_EXPORT void c_expr_free(void *x);

/* ---- Tables. ---- */
/* When the name is bound to a "tabledata" object: fills *hp with its
 * handle of 32-bit elements and *sp with its size, and answers 0;
 * otherwise -1, filling nothing. */
ZAM_EXPORT t_zam_err table_get(t_symbol *s, t_atom_long ***hp, t_atom_long *sp);
/* Tells the "tabledata" object bound to the name that its data changed
 * ("modified"); 0, or -1 when there is none. */
ZAM_EXPORT t_zam_err table_dirty(t_symbol *s);
/* Kept for the old text loader: makes nothing and answers null. */
ZAM_EXPORT void *tabfromhandle(char **h, t_atom_long size);

/* ---- Objects tied to their patcher. ---- */
/* While a "thispatcher" sends a message to its patcher: its left outlet
 * (window information) and its right outlet (path name); else null.  The
 * symbols "g_thispatcher_out" and "g_thispatcher_out2" hold their
 * addresses. */
ZAM_EXPORT extern void *g_thispatcher_out;
ZAM_EXPORT extern void *g_thispatcher_out2;
/* A "pvar" follows its name: the name now names a box (connect), no
 * longer does (disconnect), or its box is gone (forget the connections
 * without removing them).  Each acts only when s is the pvar's name and
 * answers 0. */
ZAM_EXPORT t_atom_long pvar_connectsym(void *pvar, t_symbol *s);
ZAM_EXPORT t_atom_long pvar_disconnectsym(void *pvar, t_symbol *s);
ZAM_EXPORT t_atom_long pvar_clearconnectsym(void *pvar, t_symbol *s);

/* ---- Time. ---- */
/* The system tick count (sixtieths of a second), never the same twice. */
ZAM_EXPORT t_atom_long UniqueTickCount(void);

ZAM_EXTERN_C_END

#endif
