// Services the parameter object reaches before their code exists: the
// later parts of the parameter system (registration and notification, ramps
// and output with the box's value as the automation value, the host
// queries, the file-reference report, the initial value taken from the box,
// the host colours, the hub and the tester class) and the box path of the
// box layer.  Each is weak and does the
// least the parameter object needs; its owner replaces it by defining it
// and deletes it here.
#include "parameter/param_links_internal.h"

#define ZAM_WEAK __attribute__((weak))

extern "C" {

// Notifications of the owner, the patcher and the hub: nothing follows.
ZAM_WEAK void *param_object_notify(t_param_object *, t_symbol *, t_symbol *, void *, void *) { return nullptr; }

// Automation and modulation events reach no client.
ZAM_WEAK void *param_object_automate(t_param_object *, void *) { return nullptr; }
ZAM_WEAK void *param_object_modulate(t_param_object *, void *) { return nullptr; }

// Registration in the top-level patcher's tables: none.
ZAM_WEAK void param_object_loadfn(t_param_object *) {}

// The speed limit's clock and the deferred output: no ramp runs.
ZAM_WEAK void param_object_slclock(t_param_object *) {}
ZAM_WEAK void param_object_deferq(t_param_object *) {}

// The box's value as the automation value: clipped and stepped, and output
// at once as the linear value (no hub to tell, no ramp, no speed limit).
ZAM_WEAK t_zam_err param_object_set_automation_value(t_param_object *x, double v) {
    if (!x || !x->owner) return ZAM_ERR_NONE;
    const double c = param_object_clip_and_step(x, v);
    x->parameter_automation_value = c;
    x->automation_step = 0;
    x->automation_remaining = 0;
    x->no_report_count.fetch_add(1);
    param_object_parameter_setlval(x, c);
    x->no_report_count.fetch_sub(1);
    return ZAM_ERR_NONE;
}

// The name of a top-level patcher's parameter table: none.
ZAM_WEAK t_symbol *param_object_patcher_to_hashtab_name(t_object *) { return gensym(""); }

// The learning mode without a host device: the stored value.
ZAM_WEAK t_zam_err param_object_parameter_learning_mode_get(t_param_object *x, t_object *, t_atom_long *argc,
                                                            t_atom **argv) {
    if (!x || !argc || !argv) return ZAM_ERR_NONE;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_NONE;
    atom_setlong(*argv, x->parameter_learning_mode);
    *argc = 1;
    return ZAM_ERR_NONE;
}

// A file parameter's path is stored; no hub hears of it.
ZAM_WEAK t_zam_err param_object_parameter_fileref_path_set(t_param_object *x, t_object *, t_atom_long argc,
                                                           t_atom *argv) {
    if (x && argc > 0 && argv && atom_gettype(argv) == A_SYM) x->parameter_fileref_path = atom_getsym(argv);
    return ZAM_ERR_NONE;
}

// The box's current value as its initial value: not available.
ZAM_WEAK t_zam_err object_parameter_current_to_initial(t_object *) { return ZAM_ERR_GENERIC; }

// The host colour registry, the hub's classes and the tester class.
ZAM_WEAK void param_global_init(void) {}
ZAM_WEAK void param_hub_init(void) {}
ZAM_WEAK t_zam_err param_tester_init(void) { return ZAM_ERR_NONE; }

// The box layer's box path: none.
ZAM_WEAK t_symbol *jbox_get_boxpath(t_object *) { return gensym(""); }

} // extern "C"
