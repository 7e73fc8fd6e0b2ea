// Text typed into a File Preferences slot: as the slot's label it reads
// back as typed; as its folder it is either refused with the slot left as
// it was, or stored in a conformed form (and on the search path).  A
// read-only slot is never changed through the window's cells, which check
// first; the slot operations themselves take any slot.
#include "fuzz_support.h"

#include "zam/zam_fileprefs.h"
#include "zam/zam_searchprefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    // Text with a NUL reaches a symbol only up to it, as a typed cell does.
    t_symbol *typed = gensym(text.c_str());
    t_symbol *none = gensym("<none>");
    const short slot = 3;
    // No subfolders: a folder such as "/" is one entry, not a whole tree.
    if (pathslot_setflags(slot, 0) != 0 || pathslot_setpath(slot, none) != 0) std::abort();

    if (pathslot_setname(slot, typed) != 0) std::abort();
    t_symbol *label = nullptr;
    if (pathslot_getname(slot, &label) != 0 || label != typed) std::abort();

    t_symbol *path = nullptr;
    if (pathslot_setpath(slot, typed) == 0) {
        if (pathslot_getpath(slot, &path) != 0 || !path) std::abort();
        // The slot keeps a conformed form of the folder typed (the search
        // path's own conforming may shorten runs of slashes and
        // backslashes differently), never nothing.
        const bool empty = !typed->s_name[0] || typed == none;
        if (empty ? path != none : (path == none || !path->s_name[0])) std::abort();
    } else if (pathslot_getpath(slot, &path) != 0 || path != none) {
        std::abort();
    }
    short flags = -1;
    if (pathslot_getflags(slot, &flags) != 0 || flags != 0) std::abort();
    if (pathslot_getname(slot, &label) != 0 || label != typed) std::abort();
    // Leaves the search path as it found it.
    pathslot_setpath(slot, none);
    fuzz::quiet();
    return 0;
}
