// Fuzz target of prototype files: the input's first line names a file, the
// rest is its contents, written as the one file of a class folder inside
// "object-prototypes".  The class is read again, and every prototype it
// lists is read as a dictionary and as messages; a dictionary read is
// written back as a ".zamproto" file and must read again.
#include "zam/zam.h"

#include "core/files/prototypes_internal.h"
#include "core/objects/post_internal.h"
#include "tests/support/private_folder.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

std::string s_folder;  // the class folder
std::string s_last;    // the file written for the previous input
t_symbol *s_class = nullptr;

// A name the input may give its file: one item of the folder.
bool usable_name(const std::string &name) {
    return !name.empty() && name.size() < 200 && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::string root = zamtest::private_folder("zam_fuzz_prototype_");
    if (root.empty()) abort();
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    s_folder = root + "/search/object-prototypes/fuzzclass";
    if (system(("mkdir -p '" + s_folder + "'").c_str()) != 0) abort();
    if (zam_startup() != 0) abort();
    fileformat_add(gensym(".zamproto"), ZAM_FOURCC('J', 'S', 'O', 'N'), 0, nullptr, nullptr);
    path_addnamed(1, (root + "/search").c_str(), 1);
    zamproto::scan_prototypes();
    s_class = gensym("fuzzclass");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *nl = memchr(bytes, '\n', size);
    const size_t namelen = nl ? static_cast<size_t>(static_cast<const char *>(nl) - bytes) : 0;
    std::string name(bytes, namelen);
    if (!usable_name(name)) name = "input";
    const size_t skip = nl ? namelen + 1 : 0;

    if (!s_last.empty()) unlink((s_folder + "/" + s_last).c_str());
    unlink((s_folder + "/written.zamproto").c_str());
    s_last = name;
    if (FILE *f = fopen((s_folder + "/" + name).c_str(), "wb")) {
        fwrite(bytes + skip, 1, size - skip, f);
        fclose(f);
    }
    prototype_updatelist(s_class);

    t_atom_long n = 0;
    t_atom *names = nullptr;
    short path = 0;
    if (prototype_getlist(s_class, &path, &n, &names) == 0) {
        if (n != prototype_count(s_class)) abort();
        for (t_atom_long i = 0; i < n; i++) {
            t_symbol *p = atom_getsym(names + i);
            if (!prototype_contains(s_class, p)) abort();
            char file[PATH_CHAR_MAX];
            short where = 0;
            if (prototype_pathlookup(s_class, p, file, &where) != 0 || where != path) abort();
            t_dictionary *d = nullptr;
            if (prototype_getdictionary(s_class, p, &d) == 0) {
                if (!d) abort();
                // The dictionary written back reads again.
                if (dictionary_write(d, "written.zamproto", path) == 0) {
                    prototype_updatelist(s_class);
                    t_dictionary *again = nullptr;
                    if (prototype_getdictionary(s_class, gensym("written"), &again) != 0 || !again) abort();
                    object_free(again);
                }
                object_free(d);
            } else if (d) {
                abort();
            }
            void *b = nullptr;
            if (prototype_getbinbuf(s_class, p, &b) == 0) {
                if (!b) abort();
                freeobject(static_cast<t_object *>(b));
            } else if (b) {
                abort();
            }
        }
        sysmem_freeptr(names);
    }
    // The readers' messages are dropped after each input.
    post_prepost_clear();
    return 0;
}
