// Kernel-private parts of the user's search-path slots.
#pragma once

#include "zam/zam_class.h"

namespace zamsearchprefs {

// Forgets every slot and both path names (the array is made again on next
// use).
void reset();

} // namespace zamsearchprefs

namespace zampathmirror {

// Sets up the "remotezampathsync" class (once; from the path module's
// start-up).
void initclass();
// The mirror that announces changes (the latest made), or null.
t_object *current();

} // namespace zampathmirror
