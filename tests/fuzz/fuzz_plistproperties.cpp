// Fuzz target of the reader of plug-in bundle properties: any text taken as
// an Info.plist; every pair read must respect the key and value limits.
#include "core/files/collectives/dependency_internal.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::pair<std::string, std::string>> pairs;
    zamcoll::parse_plist_properties(reinterpret_cast<const char *>(data), size, pairs);
    for (const auto &p : pairs)
        if (p.first.empty() || p.first.size() >= 256 || p.second.size() >= 512) __builtin_trap();
    return 0;
}
