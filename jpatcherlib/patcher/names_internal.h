// Scripting names made unique within a patcher by a "[n]" suffix, shared by
// the patcher and the box's name setter.
#pragma once

#include "zam/zam.h"

#include <string>

namespace zam_jpatcher {

// The first of base[1], base[2], ... (format "%ld" between the brackets)
// that no box of patcher p holds or that self holds, in that order.  The
// patcher remembers per base how far the held names run, so that naming
// many boxes alike costs no more per box as the patcher fills.
t_symbol *first_free_suffixed(t_object *p, const std::string &base, t_object *self);

} // namespace zam_jpatcher
