// What the watchpoint and its ring share inside the library.
#pragma once

#include "zam/zam.h"

namespace zam_wiretap {

// Sets up the "history" class (once).
void history_initclass();

// Appends a message given in two parts, head (nhead atoms) then rest
// (nrest atoms), as history_append would append them one after the other,
// under one hold of the ring's lock; allocates nothing.
void history_append_parts(t_object *h, t_atom_long nhead, const t_atom *head, t_atom_long nrest,
                          const t_atom *rest);

} // namespace zam_wiretap
