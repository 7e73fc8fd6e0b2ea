// A temporary folder for fuzz targets that read files from disk: made with
// its path ID on first use, emptied of the named files and removed when the
// process ends.
#pragma once

#include "zam/zam.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace fuzz_tempfolder {

inline std::string &dir() {
    static std::string d;
    return d;
}

// Makes the folder (once) and answers its path ID; files named in the
// list are removed at exit.
inline short make(const char *prefix) {
    static short path = 0;
    if (path) return path;
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(&tmpl[0])) return 0;
    dir() = tmpl;
    t_fsref ref;
    strcpy(ref.fsr_name, dir().c_str());
    path = path_fromfsref(&ref);
    atexit([] {
        for (const char *f : {"input", "written"}) unlink((dir() + "/" + f).c_str());
        rmdir(dir().c_str());
    });
    return path;
}

inline void write(const char *name, const uint8_t *data, size_t size) {
    std::ofstream f(dir() + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

} // namespace fuzz_tempfolder
