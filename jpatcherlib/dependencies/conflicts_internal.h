// The controller and viewer of the collective conflicts window, for the
// window's own code and for tests.
#pragma once

#include "zam/zam.h"
#include "zam/zam_collective.h"

#include <string>

namespace zam_depwin {

struct t_resolveconflicts;

// The n-th entry (from 0) of the collective, in list order, whose merge
// state makes it a conflict; null when there is none.
t_xpcentry *resolveconflicts_getnthconflict(t_xpcoll *coll, t_atom_long n);
// A version's text: its date, relative where it can be, and, except for
// external objects, its size in bytes, KB or MB.
std::string resolveconflicts_infostr(t_fourcc type, t_uint32 date, t_uint32 size);
// Brings the table to the collective's number of conflicts.
void resolveconflicts_update(t_resolveconflicts *x);

t_resolveconflicts *resolveconflicts_editor(t_object *patcher);
t_object *resolveconflicts_window(t_resolveconflicts *x);
t_jdataview *resolveconflicts_dataview(t_resolveconflicts *x);
t_atom_long resolveconflicts_rowcount(t_resolveconflicts *x);

} // namespace zam_depwin
