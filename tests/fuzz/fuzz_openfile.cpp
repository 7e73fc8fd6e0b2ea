// A patcher file opened as a user opens one, on any bytes: the first byte
// picks the file's name (".zampat" when even, ".txt" when odd), the rest is
// the file.  The loader types and reads it (JSON or old text) and makes a
// top-level patcher or nothing; a patcher made is saved to a file, which
// must open again as the same patcher (compared as saved dictionaries in
// canonical order).  What the program writes, it reads.
#include "fuzz_support.h"
#include "fuzz_tempfolder.h"

#include "zam/zam_jpatcher_accessors.h"

#include <unistd.h>

namespace {

const char *const kNames[] = {"open.zampat", "open.txt"};
const char *const kSaved = "saved.zampat";

std::string canonical(t_object *p) { return fuzz::patcher_text(p, true); }

t_object *open(const char *name, short path) {
    auto *p = static_cast<t_object *>(fileload(name, path));
    return p && jpatcher_is_patcher(p) ? p : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const short path = fuzz_tempfolder::make("fuzz_openfile");
    if (!path) std::abort();
    const char *name = kNames[data[0] & 1];
    fuzz_tempfolder::write(name, data + 1, size - 1);
    t_object *first = open(name, path);
    if (first) {
        const std::string before = canonical(first);
        if (jpatcher_saveto(first, kSaved, path) != 0) {
            std::fprintf(stderr, "a patcher opened from %s could not be saved:\n%s\n", name, before.c_str());
            std::abort();
        }
        object_free(first);
        t_object *second = open(kSaved, path);
        if (!second) {
            std::fprintf(stderr, "the saved patcher does not open again:\n%s\n", before.c_str());
            std::abort();
        }
        const std::string after = canonical(second);
        object_free(second);
        if (before != after) {
            std::fprintf(stderr, "opened:\n%s\nsaved and opened again:\n%s\n", before.c_str(), after.c_str());
            std::abort();
        }
    }
    for (const char *f : {kNames[0], kNames[1], kSaved}) unlink((fuzz_tempfolder::dir() + "/" + f).c_str());
    loadbang_clearqueue();
    g_zam_newest = nullptr;
    fuzz::quiet();
    return 0;
}
