// Kernel-private parts of dependency lists.
#pragma once

#include "zam/zam.h"
#include "zam/zam_dependency.h"

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

namespace zamcoll {

// The key and value pairs of the "V19ObjectProperties" dictionary of an
// Info.plist text (keys at most 256 bytes, values 512; longer ones are
// left out).  Nothing when there is no such dictionary.
ZAM_EXPORT void parse_plist_properties(const char *text, size_t len,
                                       std::vector<std::pair<std::string, std::string>> &out);

} // namespace zamcoll
