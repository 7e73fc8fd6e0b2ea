/*
 * Watchpoints on patch cords (class "wiretap", "nobox"): a watchpoint
 * names a cord's connection by its outlet and inlet and carries an id and
 * flags (1 watch, 2 break), which it sets as the monitor flags of that
 * connection: the runtime hands it every message that passes ("monitor")
 * and the message debugger stops there when 2 is set.  The
 * cord owns its watchpoint.  Main thread only.
 */
#ifndef ZAM_WIRETAP_H
#define ZAM_WIRETAP_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

enum { WIRETAP_FLAG_WATCH = 1, WIRETAP_FLAG_BREAK = 2 };

/* Sets the class up (once; jpatcher_api_init calls it). */
ZAM_EXPORT void wiretap_initclass(void);
/* A watchpoint monitoring the connection from outlet to inlet (either may
 * be null for a cord that is not plugged in), or null. */
ZAM_EXPORT t_object *wiretap_new(void *outlet, t_object *source, t_object *destination, void *inlet,
                                 t_object *patcher, t_object *line, t_atom_long id, t_atom_long flags);
/* Detaches it from its outlet; the caller then frees it. */
ZAM_EXPORT void wiretap_remove(t_object *w);
ZAM_EXPORT t_atom_long wiretap_get_id(t_object *w);
ZAM_EXPORT t_atom_long wiretap_get_flags(t_object *w);
ZAM_EXPORT void wiretap_set_flags(t_object *w, t_atom_long flags);

ZAM_EXTERN_C_END
#endif
