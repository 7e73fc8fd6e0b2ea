// Fuzz target of the text preference file reader: any bytes as a file in
// the preferences folder, read and sent to its receivers; the same text as
// atoms is written by the preference writer and read back, and the two
// must hold the same number of atoms.
#include "zam/zam.h"
#include "tests/fuzz/temp_preferences.h"

#include "core/objects/post_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string s_folder;

bool start() {
    const std::string folder = fuzz::start_with_temporary_preferences("prefs");
    if (folder.empty()) return false;
    s_folder = folder + "";
    return true;
}

// A message buffer of the text's atoms.
void *buffer_of(const void *text, size_t len) {
    void *b = binbuf_new();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(len));
    if (len) memcpy(*h, text, len);
    binbuf_text(b, h, static_cast<t_atom_long>(len));
    sysmem_freehandle(h);
    return b;
}

t_atom_long atoms_of(const char *text, size_t len) {
    void *b = buffer_of(text, len);
    const t_atom_long n = binbuf_countatoms(b);
    freeobject(static_cast<t_object *>(b));
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = start();
    if (!ready) return 0;
    {
        std::ofstream f(s_folder + "/fuzz.txt", std::ios::binary);
        f.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    textpreferences_read("fuzz.txt", 0, 0);
    post_prepost_clear();

    // The round trip through the writer keeps every atom.
    void *b = buffer_of(data, size);
    const t_atom_long before = binbuf_countatoms(b);
    t_handle out = nullptr;
    t_atom_long len = 0;
    textpreferences_closetohandle(b, &out, &len);
    if (out) {
        if (atoms_of(*out, static_cast<size_t>(len)) != before) abort();
        sysmem_freehandle(out);
    }
    return 0;
}
