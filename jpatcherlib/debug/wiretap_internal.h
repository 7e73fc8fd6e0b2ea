// What the watchpoint and its ring share inside the library.
#pragma once

#include "zam/zam.h"

#include <mutex>

namespace zam_wiretap {

// Sets up the "history" class (once).
void history_initclass();

// The ring's lock, which every history_... function holds while it reads
// or writes the ring; its owner may hold it for its own state too.
std::mutex *history_lock(t_object *h);

// Appends a message given in two parts, head (nhead atoms) then rest
// (nrest atoms), as history_append would append them one after the other;
// allocates nothing.  The caller holds the ring's lock.
void history_append_parts_locked(t_object *h, t_atom_long nhead, const t_atom *head, t_atom_long nrest,
                                 const t_atom *rest);

} // namespace zam_wiretap
