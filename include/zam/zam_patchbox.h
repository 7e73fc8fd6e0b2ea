/*
 * The old patchbox functions: boxes made from old-style argument lists of
 * atoms, and old text patcher lines written for a box.
 *
 * patchbox and lpatchbox read x and y from the first two atoms (both longs,
 * else 50 50), a third value from the third atom (a long, else the
 * default) and the fourth to eighth values from the atoms after it (each a
 * long, else 0), then answer fn(patcher, x, y, third, ..., eighth).
 * patchbox narrows every value to 16 bits, lpatchbox keeps 32 (its default
 * is 16-bit).  getpatbox takes the patcher from a first atom naming a
 * patcher ("getpatbox: bad patcher" and 0 otherwise), x and y from the next
 * two, the third value from the fourth, and passes the atoms after it on as
 * a count and a pointer: fn(patcher, x, y, third, count, atoms).
 * general_save appends the line "#P" ["hidden"] classname left top width
 * value to a message buffer, from a 16-bit rectangle.
 */
#ifndef ZAM_PATCHBOX_H
#define ZAM_PATCHBOX_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The rectangle of the older interface: 16-bit edges. */
typedef struct _patchbox_rect {
    short top, left, bottom, right;
} t_patchbox_rect;

ZAM_EXPORT void *patchbox(void *patcher, method fn, short argc, t_atom *argv, short defaultvalue);
ZAM_EXPORT void *lpatchbox(void *patcher, method fn, short argc, t_atom *argv, short defaultvalue);
ZAM_EXPORT void *getpatbox(method fn, short argc, t_atom *argv, short defaultvalue);
ZAM_EXPORT void general_save(t_symbol *classname, const t_patchbox_rect *r, void *buffer, short hidden,
                             t_atom_long value);

ZAM_EXTERN_C_END
#endif
