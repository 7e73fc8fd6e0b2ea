// Drag texts on any bytes: a description from the toolkit names a live drag
// only when it is that drag's own text; an item's name (a file path from a
// table view, any bytes up to the first zero) gives an item string within
// its buffer, a quoted copy within its length, and an item symbol without
// a patcher suffix; the drop's action descriptions hold the name cut to
// their buffers.
#include "fuzz_support.h"

#include "zam/zam_jdrag.h"

#include <cstring>

namespace {

struct Item {
    t_object ob;
    t_symbol *name;
};
t_class *item_class() {
    static t_class *const c = [] {
        t_class *k = class_new("fuzz_jdrag_item", nullptr, nullptr, sizeof(Item), nullptr, 0);
        class_addmethod(
            k, as_method(+[](Item *x, t_symbol **out) -> void * {
                if (out) *out = x->name;
                return nullptr;
            }),
            "getname", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 14)) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string cstr = text.c_str(); // up to the first zero
    t_object *drag = jdrag_new();
    const std::string own = jdrag_tostring(drag);
    t_object *found = jdrag_fromstring(cstr.c_str());
    if (found && (found != drag || cstr != own)) std::abort();
    if (cstr == own && found != drag) std::abort();

    auto *item = static_cast<Item *>(object_alloc(item_class()));
    item->name = gensym(cstr.c_str());
    jdrag_addsource(drag, &item->ob, nullptr);
    const char *s = jdrag_getitemstring(drag, 0, 0, 0);
    if (std::strlen(s) > 2047 || std::strncmp(s, cstr.c_str(), std::strlen(s)) != 0) std::abort();
    const t_atom_long rez = size > 0 ? data[0] : 0;
    const char *q = jdrag_getitemstring(drag, 0, 1, rez);
    if (rez >= 1 && std::strlen(q) >= static_cast<size_t>(rez)) std::abort();
    t_symbol *sym = jdrag_getitemsymbol(drag, 0);
    if (!sym || std::strlen(sym->s_name) > 2047) std::abort();
    jdrag_object_add(drag, nullptr, gensym("read"));
    const char *d = jdrag_actiondescription(drag, 0);
    if (!d || std::strlen(d) > 2047) std::abort();
    jdrag_free(drag);
    object_free(&item->ob);
    if (jdrag_fromstring(own.c_str())) std::abort();
    fuzz::quiet();
    return 0;
}
