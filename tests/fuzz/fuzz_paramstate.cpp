// A device's saved host state on any bytes: read as the host state's JSON
// text and as a blob, then the round trip: once restored, the state the
// device saves restores to the same text.
#include "fuzz_support.h"

#include "parameter/param_hub_internal.h"
#include "tests/param_box_support.h"

namespace {

// A box keeping the atoms of its value.
struct Box {
    static constexpr const char *class_name = "fuzz_parambox";
    t_jbox b;
    t_atom_long n;
    t_atom atoms[16];
};
t_zam_err box_getvalueof(Box *x, t_atom_long *argc, t_atom **argv) {
    if (x->n <= 0) return -1;
    char alloc = 0;
    if (atom_alloc_array(x->n, argc, argv, &alloc) != 0) return -1;
    for (t_atom_long i = 0; i < x->n && i < *argc; ++i) (*argv)[i] = x->atoms[i];
    return 0;
}
t_zam_err box_setvalueof(Box *x, t_atom_long argc, t_atom *argv) {
    x->n = 0;
    for (t_atom_long i = 0; i < argc && i < 16; ++i)
        if (atom_gettype(argv + i) != A_OBJ) x->atoms[x->n++] = argv[i];
    return 0;
}

// The device: an automated Float, a stored-only Float, a stored-only Int, a
// Blob and a File parameter.
t_param_hub *device() {
    static t_param_hub *hub = [] {
        parambox::box_class<Box>([](t_class *c) {
            class_addmethod(c, as_method(box_getvalueof), "getvalueof", A_CANT, 0);
            class_addmethod(c, as_method(box_setvalueof), "setvalueof", A_CANT, 0);
        });
        auto *patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        struct Row {
            const char *name;
            t_atom_long type, visibility;
        };
        const Row rows[] = {{"gain", PARAM_TYPE_FLOAT, 0}, {"stored", PARAM_TYPE_FLOAT, 1}, {"steps", PARAM_TYPE_INT, 1},
                            {"blob", PARAM_TYPE_BLOB, 0},  {"file", PARAM_TYPE_FILE, 0}};
        for (const Row &r : rows) {
            t_object *p = parambox::make_box(patcher, Box::class_name);
            if (!p) std::abort();
            object_attr_setsym(p, gensym("parameter_longname"), gensym(r.name));
            object_attr_setlong(p, gensym("parameter_type"), r.type);
            object_attr_setlong(p, gensym("parameter_invisible"), r.visibility);
            object_attr_setfloat(p, gensym("parameter_speedlim"), 0);
        }
        object_notify(patcher, gensym("loadbang_parameter"), nullptr);
        for (int i = 0; i < 20; i++) sched_dequeue();
        auto *h = reinterpret_cast<t_param_hub *>(parameter_get_hub_for_patcher(patcher, 0));
        if (!h) std::abort();
        param_hub_gather(h, 0);
        param_hub_swap_data(h);
        return h;
    }();
    return hub;
}

std::string saved(t_param_hub *hub) {
    char **h = nullptr;
    if (param_hub_saveparamstojson(hub, &h) != 0 || !h) std::abort();
    std::string s = *h;
    sysmem_freehandle(h);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 14) return 0;
    t_param_hub *hub = device();
    const std::string text(reinterpret_cast<const char *>(data), size);
    param_hub_restoreparamsfromjson(hub, text.c_str());
    param_hub_setblob(hub, text.data(), text.size());
    char *blob = nullptr;
    t_ptr_uint len = 0;
    if (param_hub_getblob(hub, &blob, &len) == 0 && (!blob || !len || blob[len - 1] != 0)) std::abort();
    // A restore gives every stored parameter a value (its initial or its
    // current one); from then on what is saved restores to itself.
    if (param_hub_restoreparamsfromjson(hub, saved(hub).c_str()) != 0) std::abort();
    const std::string first = saved(hub);
    if (param_hub_restoreparamsfromjson(hub, first.c_str()) != 0) std::abort();
    const std::string second = saved(hub);
    if (first != second) {
        std::fprintf(stderr, "saved state changed on restore:\n%s\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
    for (int i = 0; i < 4; i++) sched_dequeue();
    fuzz::quiet();
    return 0;
}
