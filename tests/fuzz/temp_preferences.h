// Start-up of the kernel for the fuzz targets of preference files: the
// user's folders are put in a fresh temporary folder (removed at exit), so a
// reader finds only what the target writes there.
#pragma once

#include "zam/zam.h"
#include "zam/zam_prefs.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// The preferences folder, made; empty when start-up failed.
inline std::string start_with_temporary_preferences(const char *tag) {
    std::string tmpl = std::string("/tmp/zamfuzz-") + tag + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return {};
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    if (zam_startup() != 0) return {};
    static std::string base;
    base = tmpl;
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    });
    short path = 0;
    if (preferences_path(nullptr, 1, &path) != 0) return {};
    return base + "/ZamUlk Folder";
}

} // namespace fuzz
