// Services the parameter object reaches before their code exists: the
// later parts of the parameter system (ramps and output with the box's
// value as the automation value, the file-reference report, the host
// colours and the tester class) and the box path of the box layer.  Each is weak and does the
// least the parameter object needs; its owner replaces it by defining it
// and deletes it here.
#include "parameter/param_links_internal.h"

#define ZAM_WEAK __attribute__((weak))

extern "C" {

// Automation and modulation events reach no client.
ZAM_WEAK void *param_object_automate(t_param_object *, void *) { return nullptr; }
ZAM_WEAK void *param_object_modulate(t_param_object *, void *) { return nullptr; }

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

// A file parameter's path is stored; no hub hears of it.
ZAM_WEAK t_zam_err param_object_parameter_fileref_path_set(t_param_object *x, t_object *, t_atom_long argc,
                                                           t_atom *argv) {
    if (x && argc > 0 && argv && atom_gettype(argv) == A_SYM) x->parameter_fileref_path = atom_getsym(argv);
    return ZAM_ERR_NONE;
}

// The host colour registry and the tester class.
ZAM_WEAK void param_global_init(void) {}
ZAM_WEAK t_zam_err param_tester_init(void) { return ZAM_ERR_NONE; }

// The box layer's box path: none.
ZAM_WEAK t_symbol *jbox_get_boxpath(t_object *) { return gensym(""); }

} // extern "C"
