// A device's saved host state on any bytes: read as the host state's JSON
// text and as a blob, then the round trip: once restored, the state the
// device saves restores to the same text.
#include "fuzz_support.h"

#include "parameter/param_hub_internal.h"

namespace {

// A box keeping the atoms of its value.
struct Box {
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
void *box_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Box *>(object_alloc(class_findbyname(gensym("box"), gensym("fuzz_parambox"))));
    if (!x || jbox_new(&x->b, 0, argc, argv) != 0) return nullptr;
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    object_parameter_init(&x->b.b_ob, PARAM_TYPE_FLOAT);
    jbox_ready(&x->b);
    return x;
}
void *box_free(Box *x) {
    object_parameter_free(x);
    jbox_free(&x->b);
    return nullptr;
}

// The device: an automated Float, a stored-only Float, a stored-only Int, a
// Blob and a File parameter.
t_param_hub *device() {
    static t_param_hub *hub = [] {
        t_class *c =
            class_new("fuzz_parambox", as_method(box_new), as_method(box_free), sizeof(Box), nullptr, A_GIMME, 0);
        c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        class_parameter_init(c);
        class_addmethod(c, as_method(box_getvalueof), "getvalueof", A_CANT, 0);
        class_addmethod(c, as_method(box_setvalueof), "setvalueof", A_CANT, 0);
        class_register(gensym("box"), c);
        auto *patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        struct Row {
            const char *name;
            t_atom_long type, visibility;
        };
        const Row rows[] = {{"gain", PARAM_TYPE_FLOAT, 0}, {"stored", PARAM_TYPE_FLOAT, 1}, {"steps", PARAM_TYPE_INT, 1},
                            {"blob", PARAM_TYPE_BLOB, 0},  {"file", PARAM_TYPE_FILE, 0}};
        for (const Row &r : rows) {
            t_object *d = dictionary_new();
            dictionary_appendsym(d, gensym("zamclass"), gensym("fuzz_parambox"));
            t_object *outer = dictionary_new();
            dictionary_appenddictionary(outer, gensym("box"), d);
            t_object *box = newobject_fromdictionary(patcher, outer);
            object_free(outer);
            if (!box) std::abort();
            object_attr_setlong(box, gensym("parameter_enable"), 1);
            t_object *p = nullptr;
            object_obex_lookup(box, gensym("_parameter"), &p);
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
