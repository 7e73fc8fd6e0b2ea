/*
 * The debug value object "zamdebug": one object, made only on request,
 * whose attributes are named debug values that modules publish (the
 * number of boxes, patchers, views and dictionaries, the bytes they use).
 * A value is stored only while the object's "enabledebug" attribute is on;
 * without the object, publishing returns at once.  Any thread.
 */
#ifndef ZAM_DEBUG_H
#define ZAM_DEBUG_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The class's constructor: declares the class on first use, makes the
 * object ("enabledebug" 0) in "nobox" under a unique name, binds "zamdebug"
 * to it and keeps it as the one object (a second call answers that one). */
ZAM_EXPORT void *zamdebug_new(void);
/* Does nothing: the object lasts for the run. */
ZAM_EXPORT void zamdebug_free(void *x);
/* Makes the object by name when the class exists and there is none. */
ZAM_EXPORT void zamdebug_makeinstance(void);
/* The object's "enabledebug", or 0 without the object. */
ZAM_EXPORT t_atom_long zamdebug_isenabled(void);
/* Publishes atoms as the value of the attribute of that name (added as an
 * "atom" attribute on first use): -1 without the class, the object or with
 * "enabledebug" 0, else the result of setting the attribute. */
ZAM_EXPORT t_atom_long zamdebug_setatoms(t_symbol *name, t_atom_long count, t_atom *atoms);
/* The same with atoms built from a format (atom_setformat's letters) and
 * from parsed text; 0 when nothing is published. */
ZAM_EXPORT t_atom_long zamdebug_setformat(t_symbol *name, const char *fmt, ...);
ZAM_EXPORT t_atom_long zamdebug_setparse(t_symbol *name, const char *text);

#ifdef __cplusplus
}
#endif
#endif
