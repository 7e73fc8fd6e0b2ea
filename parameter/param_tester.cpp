// "param_tester": a box class without a face of its own that exercises the
// parameter machinery from a patcher.  It is parameter-capable (int, float,
// list and any other message are its parameter messages, whose own methods
// do nothing), keeps the last value handed to it through "setvalueof" and
// answers it through "getvalueof", and asks its device's hub to gather,
// print, test its blob or show the parameter window.
#include "parameter/param_hub_internal.h"
#include "parameter/param_window_internal.h"

#include "zam/zam_jpatcher_tree.h"

namespace {

struct t_param_tester {
    t_object ob;
    t_atom_long count; // 0 when empty
    t_atom *atoms;     // owned; null when empty
};

t_class *s_class = nullptr;

void *tester_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<t_param_tester *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->count = 0;
    x->atoms = nullptr;
    object_parameter_init(&x->ob, PARAM_TYPE_FLOAT);
    return x;
}

void tester_free(t_param_tester *x) {
    if (x->count && x->atoms) {
        sysmem_freeptr(x->atoms);
        x->atoms = nullptr;
        x->count = 0;
    }
}

void *nothing_long(t_param_tester *, t_atom_long) { return nullptr; }
void *nothing_float(t_param_tester *, double) { return nullptr; }
void *nothing_gimme(t_param_tester *, t_symbol *, long, t_atom *) { return nullptr; }

t_zam_err tester_getvalueof(t_param_tester *x, t_atom_long *ac, t_atom **av) {
    if (!ac || !av || !x->count || !x->atoms) return ZAM_ERR_NONE;
    char alloc = 0;
    if (atom_alloc_array(x->count, ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    sysmem_copyptr(x->atoms, *av, static_cast<t_ptr_size>(x->count * sizeof(t_atom)));
    *ac = x->count;
    return ZAM_ERR_NONE;
}

t_zam_err tester_setvalueof(t_param_tester *x, t_atom_long ac, t_atom *av) {
    if (ac <= 0 || !av) return ZAM_ERR_NONE;
    auto *copy = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(ac * sizeof(t_atom))));
    if (!copy) return ZAM_ERR_OUT_OF_MEM;
    sysmem_copyptr(av, copy, static_cast<t_ptr_size>(ac * sizeof(t_atom)));
    sysmem_freeptr(x->atoms);
    x->atoms = copy;
    x->count = ac;
    return ZAM_ERR_NONE;
}

// The hub of the tester's device, without making one; null (with the
// error when the tester is in a patcher) when there is none.
t_object *device_hub(t_param_tester *x) {
    t_object *patcher = nullptr;
    object_obex_lookup(x, gensym("#P"), &patcher);
    if (!patcher) return nullptr;
    t_object *hub = parameter_get_hub_for_patcher(jpatcher_get_toppatcher(patcher), 0);
    if (!hub) ouchstring("parameter: missing parameter hub.");
    return hub;
}

void *tester_gather(t_param_tester *x) {
    if (t_object *hub = device_hub(x)) {
        object_method(hub, gensym("gather"), 0);
        object_method(hub, gensym("swap"));
    }
    return nullptr;
}

void *tester_blobtest(t_param_tester *x) {
    if (t_object *hub = device_hub(x)) object_method(hub, gensym("blobtest"));
    return nullptr;
}

} // namespace

extern "C" {

t_zam_err param_tester_init(void) {
    if (s_class) return ZAM_ERR_NONE;
    t_class *c = class_new("param_tester", as_method(tester_new), as_method(tester_free),
                           static_cast<t_atom_long>(sizeof(t_param_tester)), nullptr, A_GIMME, 0);
    if (!c) return ZAM_ERR_NONE;
    class_parameter_addmethod(c, as_method(nothing_long), "int", 0, A_LONG, 0);
    class_parameter_addmethod(c, as_method(nothing_float), "float", 0, A_FLOAT, 0);
    class_parameter_addmethod(c, as_method(nothing_gimme), "list", 0, A_GIMME, 0);
    class_parameter_addmethod(c, as_method(nothing_gimme), "anything", 0, A_GIMME, 0);
    class_addmethod(c, as_method(tester_getvalueof), "getvalueof", A_CANT, 0);
    class_addmethod(c, as_method(tester_setvalueof), "setvalueof", A_CANT, 0);
    class_addmethod(c, as_method(tester_blobtest), "blobtest", 0);
    class_addmethod(c, as_method(param_hub_summon), "dblclick", A_CANT, 0);
    class_addmethod(c, as_method(object_parameter_print_hub), "print", 0);
    class_addmethod(c, as_method(tester_gather), "gather", 0);
    class_parameter_init(c);
    class_register(gensym("box"), c);
    s_class = c;
    return ZAM_ERR_NONE;
}

} // extern "C"
