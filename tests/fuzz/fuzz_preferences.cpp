// Fuzz target of the preferences reader: any bytes read as a preferences
// file into an object whose class declares preferences of every kind (a
// symbol, numbers, a pair of numbers, an on/off option), keys of the file
// that no preference claims becoming instance attributes.  The object is
// saved; the saved file restored into a fresh object and saved again gives
// the same file, byte for byte.
#include "fuzz_support.h"
#include "fuzz_tempfolder.h"

#include <cstddef>
#include <fstream>
#include <iterator>

namespace {

struct Owner {
    t_object ob;
    void *obex;
    t_symbol *name;
    t_atom_long count;
    float size;
    double pair[2];
    long paircount;
};

char s_option = 0;

t_class *owner_class() {
    static t_class *const c = [] {
        t_class *k = class_new("fuzz_prefs_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(Owner, obex)));
        struct Field {
            const char *name, *type;
            size_t offset;
        };
        for (const Field &f : {Field{"fontname", "symbol", offsetof(Owner, name)},
                               Field{"count", "long", offsetof(Owner, count)},
                               Field{"fontsize", "float32", offsetof(Owner, size)}}) {
            class_addattr(k, attr_offset_new(f.name, gensym(f.type), 0, nullptr, nullptr,
                                             static_cast<t_atom_long>(f.offset)));
            class_attr_addattr_parse(k, f.name, "save", gensym("long"), 0, "1");
        }
        class_addattr(k, attr_offset_array_new("gridsize", gensym("float64"), 2, 0, nullptr, nullptr,
                                               static_cast<t_atom_long>(offsetof(Owner, paircount)),
                                               static_cast<t_atom_long>(offsetof(Owner, pair))));
        class_attr_addattr_parse(k, "gridsize", "save", gensym("long"), 0, "1");
        preferences_class_defineoption(k, "option", "Option", "Interface", &s_option, nullptr, 0);
        return k;
    }();
    return c;
}

std::string file_text(const char *name) {
    std::ifstream f(fuzz_tempfolder::dir() + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Restores a fresh object from the file and saves it to "written"; the
// saved text, or false when the file does not restore.
bool restore_and_save(short path, const char *from, std::string *saved) {
    auto *x = static_cast<t_object *>(object_alloc(owner_class()));
    if (!x) std::abort();
    t_object *file = nullptr, *sub = nullptr;
    const bool restored = preferences_restore(x, from, gensym("preferences"), path, &file, &sub) == 0;
    if (restored) {
        if (preferences_savefile(x, gensym("preferences"), "written", path, 0) != 0) {
            std::fprintf(stderr, "a restored object does not save\n");
            std::abort();
        }
        *saved = file_text("written");
    }
    // The object's values may be the file's: the object goes first.
    object_free(x);
    if (file) object_free(file);
    return restored;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const short path = fuzz_tempfolder::make("zam_fuzz_preferences");
    if (!path || size > 1 << 16) return 0;
    s_option = 0;
    fuzz_tempfolder::write("input", data, size);
    std::string first, second;
    if (restore_and_save(path, "input", &first)) {
        if (!restore_and_save(path, "written", &second)) {
            std::fprintf(stderr, "a saved preferences file does not restore:\n%s\n", first.c_str());
            std::abort();
        }
        if (second != first) {
            std::fprintf(stderr, "saved, restored and saved again, the file\n%s\nbecomes\n%s\n", first.c_str(),
                         second.c_str());
            std::abort();
        }
    }
    fuzz::quiet();
    return 0;
}
