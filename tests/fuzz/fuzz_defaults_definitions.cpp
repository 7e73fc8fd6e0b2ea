// Fuzz target of the object-defaults definition files: any bytes, written
// as the one file of a "default-definitions" folder on the search path and
// read by the defaults start-up; every default it defined is read back.
#include "zam/zam.h"

#include "core/objects/post_internal.h"
#include "tests/support/private_folder.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {
std::string s_file;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::string root = zamtest::private_folder("zam_fuzz_defaults_");
    if (root.empty()) abort();
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const std::string defs = root + "/search/default-definitions";
    if (system(("mkdir -p '" + defs + "'").c_str()) != 0) abort();
    s_file = defs + "/fuzz.zamdefines";
    zam_startup();
    path_addnamed(1, (root + "/search").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fopen(s_file.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    defaults_startup();
    t_object *d = defaults_getinstance();
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_attr_getnames(d, &n, &names);
    for (t_atom_long i = 0; i < n; i++) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(d, names[i], &ac, &av);
        if (av) sysmem_freeptr(av);
    }
    if (names) sysmem_freeptr(names);
    // The JSON reader's messages are dropped after each input.
    post_prepost_clear();
    return 0;
}
