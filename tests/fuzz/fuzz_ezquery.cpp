// The completion query object's statement reader on any bytes, and the
// object box's completion query on any typed text.  The first byte chooses:
// even, the rest is a statement sent to the query object ("sqlstring"),
// which answers rows of registered box class names or refuses with no
// result; odd, the rest is typed text, and the box must offer exactly the
// registered box class names that begin with it, in byte order.
#include "fuzz_support.h"

#include <algorithm>

// The query object's plug-in source, built into the target (its entry
// renamed: the target has a main of its own).
#define main ezquery_main
#include "externals/ezquery/ezquery.c"
#undef main

namespace {

t_symbol *S(const char *s) { return gensym(s); }

struct Setup {
    t_object *query = nullptr, *patcher = nullptr, *box = nullptr;
    Setup() {
        ezquery_main(nullptr);
        // A few names that a pattern reads specially.
        for (const char *n : {"fz%a", "fz_b", "fz'c", "fz?d", "fzAe", "fzae", "fz\xc3\xa9" "f"}) {
            t_class *c = class_new(n, nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_register(S("box"), c);
        }
        query = static_cast<t_object *>(object_new_typed(S("box"), S("ezquery"), 0, nullptr));
        patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        box = newobject_fromboxtext(patcher, "+ 1");
        if (!query || !box) {
            std::fprintf(stderr, "no query object or no box\n");
            std::abort();
        }
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

std::vector<std::string> registered_beginning(const std::string &typed) {
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    class_namespace_getclassnames(S("box"), &kc, &kv);
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < kc; i++)
        if (std::strncmp(kv[i]->s_name, typed.c_str(), typed.size()) == 0) out.push_back(kv[i]->s_name);
    if (kv) sysmem_freeptr(kv);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup &s = setup();
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), strnlen(reinterpret_cast<const char *>(data + 1), size - 1));
    if ((data[0] & 1) == 0) {
        t_atom result;
        atom_setsym(&result, S("untouched"));
        object_method(s.query, S("sqlstring"), text.c_str(), &result);
        if (atom_gettype(&result) == A_OBJ && atom_getobj(&result)) {
            auto *r = static_cast<t_object *>(atom_getobj(&result));
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            object_method(r, S("getatoms"), &ac, &av);
            for (t_atom_long i = 0; i < ac; i++) {
                auto *row = static_cast<t_object *>(atom_getobj(av + i));
                auto *name = static_cast<t_symbol *>(object_method(row, S("getindex"), static_cast<t_ptr_int>(0)));
                if (!name || !class_getifloaded(S("box"), name)) {
                    std::fprintf(stderr, "a row that names no registered box class\n");
                    std::abort();
                }
            }
        } else if (atom_gettype(&result) != A_OBJ) {
            std::fprintf(stderr, "the result atom was left as it came\n");
            std::abort();
        }
    } else {
        t_atom_long n = 0;
        t_symbol **names = nullptr;
        object_method(s.box, S("autocompletion_query"), text.c_str(), &n, &names);
        std::vector<std::string> got;
        for (t_atom_long i = 0; i < n; i++) got.push_back(names[i]->s_name);
        if (names) sysmem_freeptr(names);
        if (got != registered_beginning(text)) {
            std::fprintf(stderr, "typed <%s>: %zu names offered, not the %zu registered ones that begin with it\n",
                         text.c_str(), got.size(), registered_beginning(text).size());
            std::abort();
        }
    }
    fuzz::quiet();
    return 0;
}
