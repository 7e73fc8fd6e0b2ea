// Fuzz target of the recent-files reader: any bytes as "recentitems.txt" in
// the preferences folder, read as the list's first use does; the entries
// kept are written back by the list's writer and read again, and the list
// must come back the same.
#include "zam/zam.h"
#include "tests/fuzz/temp_preferences.h"
#include "zam/zam_windowlist.h"

#include "core/objects/post_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string s_file;

bool start() {
    const std::string folder = fuzz::start_with_temporary_preferences("recent");
    if (folder.empty()) return false;
    s_file = folder + "/recentitems.txt";
    return true;
}

std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < recent_count(); i++) {
        const t_recententry *e = recent_getat(i);
        out.push_back(std::string(e->r_name) + "|" + std::to_string(e->r_path) + "|" + std::to_string(e->r_type) +
                      "|" + std::to_string(e->r_time));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = start();
    if (!ready) return 0;
    {
        std::ofstream f(s_file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    recent_clear();
    const std::vector<std::string> read = entries();
    if (read.size() > RECENT_MAXENTRIES) abort();
    post_prepost_clear();
    // Written and read back: the same list.
    recent_save();
    recent_clear();
    if (entries() != read) abort();
    recent_clear();
    return 0;
}
