// The embedded-patcher box's class set-up and the parts of it that the
// editor's component calls back.
#pragma once

#include "zam/zam_jbpatcher.h"

namespace zam_bpatcher {

// Registers "bpatcher" in "box" and "bpatcher_holder" in "nobox" (once).
void initclass();

} // namespace zam_bpatcher
