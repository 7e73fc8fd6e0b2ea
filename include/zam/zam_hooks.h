/*
 * Kernel hooks: records and functions the kernel publishes under names
 * beginning with "##" or "__" ("__takeover", "##suspend##",
 * "##keylistener##", ...).  They are kept in a registry of their own, so
 * that nothing bound to a symbol by a patch can stand in for one; the
 * symbol's thing mirrors the registry for plug-ins that read it.  Named
 * buses, values and object registrations refuse such names.
 */
#ifndef ZAM_HOOKS_H
#define ZAM_HOOKS_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The most hooks the registry holds. */
#define ZAM_HOOKS_MAX 128

/* 1 when the name begins with "##" or "__". */
ZAM_EXPORT t_atom_long hook_isreserved(t_symbol *name);
/* Binds the hook (null unbinds) and mirrors it as the symbol's thing: 0;
 * -1 for a name that is not reserved or a full registry. */
ZAM_EXPORT t_zam_err hook_bind(t_symbol *name, void *thing);
/* The bound hook, or null.  Any thread; takes no lock. */
ZAM_EXPORT void *hook_get(t_symbol *name);

ZAM_EXTERN_C_END
#endif
