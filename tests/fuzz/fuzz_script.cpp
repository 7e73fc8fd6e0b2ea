// Fuzz target of patcher scripting: each line of the input is the atoms of
// one "script" message sent to a patcher that holds named boxes, a named
// subpatcher with a box of its own and a cord; the first atom of each line
// is also resolved as a name path, a box-id path and a patcher path.  Any
// subcommand, argument form, name or path must end without a fault.
#include "fuzz_support.h"

#include "zam/zam_jpatcher_script.h"

namespace {

void run(t_object *p, const char *text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) == 0 && av) {
        jpatcher_script(p, gensym("script"), static_cast<long>(ac), av);
        if (ac > 0 && atom_gettype(av) == A_SYM) {
            t_symbol *s = atom_getsym(av);
            t_symbol *attr = nullptr;
            t_object *in = nullptr;
            jpatcher_resolvebox_ex(p, s, &attr, &in);
            jpatcher_resolvepatcher(p, s);
            jpatcher_resolvebox_boxpath(p, s);
        }
    }
    if (av) sysmem_freeptr(av);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 2048) return 0;
    auto *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!p) std::abort();
    for (const char *setup : {"script newdefault a 10 10 + 1", "script newdefault b 10 60 print out",
                              "script newdefault s 100 10 p sub", "script connect a 0 b 0"})
        run(p, setup + 7);
    if (t_object *sub = jpatcher_resolvepatcher(p, gensym("s"))) run(sub, "newdefault inner + 2");
    std::string all(reinterpret_cast<const char *>(data), size);
    for (char &c : all)
        if (c == 0) c = ' ';
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        run(p, all.substr(at, end - at).c_str());
        at = end + 1;
    }
    object_free(p);
    loadbang_clearqueue();
    for (int i = 0; i < 20; i++) sched_dequeue();
    fuzz::quiet();
    return 0;
}
