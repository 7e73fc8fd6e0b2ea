// A patcher file opened as a user opens one, on any bytes: the first byte
// picks the file's name (".zampat" when even, ".txt" when odd), the rest is
// the file.  The loader types and reads it (JSON or old text) and makes a
// top-level patcher or nothing; a patcher made is saved to a file, which
// must open again: what the program writes, it reads.  A JSON file opens
// again as the same patcher (compared as saved dictionaries in canonical
// order); old text as the same patcher from its first save on.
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

// Saves the patcher to the file and frees it; the patcher the file opens
// as (never null: what the program writes, it reads).
t_object *save_and_reopen(t_object *p, const char *from, short path) {
    const std::string text = canonical(p);
    if (jpatcher_saveto(p, kSaved, path) != 0) {
        std::fprintf(stderr, "a patcher opened from %s could not be saved:\n%s\n", from, text.c_str());
        std::abort();
    }
    object_free(p);
    t_object *again = open(kSaved, path);
    if (!again) {
        std::fprintf(stderr, "the patcher saved from %s does not open again:\n%s\n", from, text.c_str());
        std::abort();
    }
    return again;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const short path = fuzz_tempfolder::make("fuzz_openfile");
    if (!path) std::abort();
    const char *name = kNames[data[0] & 1];
    fuzz_tempfolder::write(name, data + 1, size - 1);
    if (t_object *first = open(name, path)) {
        // A JSON file comes back as it was opened; old text as the patcher
        // its first save made (a box line the text left without its
        // patcher, say, is saved as a box that makes a new one).
        const bool json = (data[0] & 1) == 0;
        const std::string opened = canonical(first);
        t_object *second = save_and_reopen(first, name, path);
        const std::string once = canonical(second);
        std::string twice = once;
        if (!json) {
            t_object *third = save_and_reopen(second, kSaved, path);
            twice = canonical(third);
            second = third;
        }
        object_free(second);
        const std::string &before = json ? opened : once;
        if (before != twice) {
            std::fprintf(stderr, "opened:\n%s\nsaved and opened again:\n%s\n", before.c_str(), twice.c_str());
            std::abort();
        }
    }
    for (const char *f : {kNames[0], kNames[1], kSaved}) unlink((fuzz_tempfolder::dir() + "/" + f).c_str());
    loadbang_clearqueue();
    g_zam_newest = nullptr;
    fuzz::quiet();
    return 0;
}
