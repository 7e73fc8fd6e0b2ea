/* The dependencies window of a patcher: its dependency list as a table,
 * with the explicit dependencies added, renamed and removed there, and the
 * conflicts window of the collective a patcher came from, where each
 * entry's merge action is chosen.  Both are locked patcher windows holding
 * one table box, owned by a controller kept in the patcher's obex table.
 * Main thread. */
#ifndef ZAM_DEPENDENCIESWINDOW_H
#define ZAM_DEPENDENCIESWINDOW_H

#include "zam_types.h"

ZAM_EXTERN_C_BEGIN

/* Opens the patcher's dependencies window, or brings it up, and updates it. */
ZAM_EXPORT void dependencies_show(t_object *patcher);
/* Opens the conflicts window of the patcher's collective, or brings it up,
 * and updates it (the patcher's "resolveconflicts" message). */
ZAM_EXPORT void resolveconflicts_show(t_object *patcher);

ZAM_EXTERN_C_END

#endif
