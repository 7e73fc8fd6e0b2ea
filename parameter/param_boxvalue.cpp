// The value of a box in parameter mode: the getter and setter of "valueof",
// which join the box's own value ("getvalueof", "setvalueof") to its
// parameter object, the value state that keeps the exchange from running in
// circles, and the value functions box classes call, loud and quiet.
//
// The value state lives in the record and changes only by compare and
// exchange: host automation and a user's drag may write one box from two
// threads.  Whoever moves it out of idle returns it to idle on every way out,
// so that no box is ever left refusing writes.
#include "parameter/param_face_internal.h"
#include "parameter/param_links_internal.h"

#include <cmath>

using namespace zam_param;

namespace {

bool no_atoms(t_atom_long argc, const t_atom *argv) { return argc <= 0 || !argv; }

// Returns the state to idle when it still holds what this writer set.
class StateHeld {
public:
    StateHeld(t_param_object *p, t_atom_long held) : p_(p), held_(held) {}
    ~StateHeld() { release(); }
    void change(t_atom_long to) {
        p_->valueof_state.store(to);
        held_ = to;
    }
    void release() {
        if (!p_) return;
        t_atom_long expected = held_;
        p_->valueof_state.compare_exchange_strong(expected, VALUE_IDLE);
        p_ = nullptr;
    }
    StateHeld(const StateHeld &) = delete;
    StateHeld &operator=(const StateHeld &) = delete;

private:
    t_param_object *p_;
    t_atom_long held_;
};

// "valueof" of x and the parameter object behind it; false when either is
// missing (x is not in parameter mode).
bool face_of(void *x, t_object **valueof, t_param_object **p) {
    *valueof = x ? object_attr_get(x, syms().valueof) : nullptr;
    *p = *valueof ? object_parameter_getparameter(*valueof) : nullptr;
    return *p != nullptr;
}

// The position of the linear value l across the effective range; 0 for a
// range of zero width.
double normalised(double l, double lo, double hi) { return hi == lo ? 0.0 : (l - lo) / (hi - lo); }

// The box-side linear value, as the attribute gives it (a 32-bit float).
double box_lval(t_object *valueof) { return object_attr_getfloat(valueof, syms().parameter_lval); }

// Clears the per-call flags on every way out of a value call.
struct CallFlags {
    t_param_object *p;
    ~CallFlags() {
        p->host_report = 0;
        p->no_notify = 0;
    }
};

} // namespace

extern "C" {

t_zam_err object_valueof_get(t_object *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    if (!attr || !argc || !argv) return ZAM_ERR_NONE;
    t_param_object *p = object_parameter_getparameter(attr);
    if (!p || stored_type(p->parameter_type)) return object_getvalueof_ext(x, argc, argv, p);
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    double v = 0;
    if (p->no_notify) {
        v = p->box_value;
    } else {
        t_atom_long n = 0;
        t_atom *own = nullptr;
        object_getvalueof_ext(x, &n, &own, p);
        if (n > 0 && own) v = atom_getfloat(own);
        if (own) sysmem_freeptr(own);
    }
    if (p->parameter_type == PARAM_TYPE_INT || p->parameter_type == PARAM_TYPE_ENUM) v = std::floor(v);
    atom_setfloat(*argv, v);
    *argc = 1;
    return ZAM_ERR_NONE;
}

t_zam_err object_valueof_set(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (!attr || no_atoms(argc, argv)) return ZAM_ERR_NONE;
    // A record writing its value back into this very attribute of its own
    // box is the one behind it.
    t_param_object *w = writing_back();
    t_param_object *p = w && w->valueof_link == attr && w->owner == x ? w : object_parameter_getparameter(attr);
    if (!p) return ZAM_ERR_NONE;
    t_atom_long s = p->valueof_state.load();
    // The box's own "setvalueof" is running: its writes come back here.
    if (s == VALUE_BOXSET) return ZAM_ERR_NONE;

    if (numeric_type(p->parameter_type)) {
        const double v = atom_getfloat(argv);
        if (s == VALUE_WRITEBACK) {
            // The parameter object writes its value back into the box.
            StateHeld held(p, VALUE_WRITEBACK);
            p->box_value = v;
            if (!p->no_notify) {
                t_atom a;
                atom_setfloat(&a, v);
                held.change(VALUE_BOXSET);
                object_setvalueof_ext(x, 1, &a, p);
            }
            held.release();
            param_object_parameter_setblobval(p, argc, argv);
            return ZAM_ERR_NONE;
        }
        // A write during the hand-over is ignored, and so is one racing
        // another thread's write for the state.
        if (s != VALUE_IDLE || !p->valueof_state.compare_exchange_strong(s, VALUE_HANDOVER)) return ZAM_ERR_NONE;
        {
            StateHeld held(p, VALUE_HANDOVER);
            param_object_set_automation_value(p, param_object_real2linear(p, v));
        }
        param_object_parameter_setblobval(p, argc, argv);
        return ZAM_ERR_NONE;
    }

    // Blob and File.
    if (!p->initialized) return ZAM_ERR_NONE;
    param_object_parameter_setblobval(p, argc, argv);
    if (p->parameter_type == PARAM_TYPE_FILE) {
        if (atom_gettype(argv) != A_SYM) return ZAM_ERR_NONE;
        argc = 1;
    }
    const t_zam_err result = p->no_notify ? ZAM_ERR_NONE : object_setvalueof_ext(x, argc, argv, p);
    object_notify(p, syms().attr_modified, attr);
    return result;
}

t_zam_err object_parameter_value_getvalueof(void *x, t_atom_long *argc, t_atom **argv) {
    return object_attr_getvalueof(x, syms().valueof, argc, argv);
}

t_zam_err object_parameter_value_get(void *x, t_atom_long selector, t_atom_long scaling, double *value) {
    if (!value) return ZAM_ERR_GENERIC;
    t_object *valueof = nullptr;
    t_param_object *p = nullptr;
    if (!face_of(x, &valueof, &p)) {
        *value = 0.0;
        return ZAM_ERR_NONE;
    }
    if (selector == 2) return ZAM_ERR_NONE;
    const double lo = param_object_parameter_do_mmin_get(p), hi = param_object_parameter_do_mmax_get(p);
    double v = selector == 1 ? p->parameter_automation_value : box_lval(valueof);
    if (scaling == 0)
        v = normalised(v, lo, hi);
    else if (scaling == 2)
        v = param_object_linear2real(p, v);
    *value = v;
    return ZAM_ERR_NONE;
}

t_zam_err object_parameter_value_set(void *x, t_atom_long selector, double *normalised_value, double *real,
                                     char report) {
    if (!normalised_value || !real) return ZAM_ERR_GENERIC;
    t_object *valueof = nullptr;
    t_param_object *p = nullptr;
    if (!face_of(x, &valueof, &p)) return ZAM_ERR_NONE;
    const t_atom_long s = p->valueof_state.load();
    CallFlags flags{p};
    p->host_report = report != 0 ? 1 : 0;
    p->no_notify = selector == 3 || selector == 4 ? 1 : 0;
    if (selector < 0 || selector > 4) return ZAM_ERR_NONE;
    const Syms &y = syms();

    if (numeric_type(p->parameter_type)) {
        const double lo = param_object_parameter_do_mmin_get(p), hi = param_object_parameter_do_mmax_get(p);
        double r = 0;
        switch (selector) {
        case 0:
        case 3:
            // Inside the box's own "setvalueof" a value is only converted.
            if (s == VALUE_BOXSET) {
                *real = param_object_distance2real(p, *normalised_value);
                return ZAM_ERR_NONE;
            }
            r = param_object_distance2real(p, *normalised_value);
            break;
        case 1:
        case 4:
            if (s == VALUE_BOXSET) {
                *normalised_value = param_object_real2distance(p, *real);
                return ZAM_ERR_NONE;
            }
            r = *real;
            break;
        default:
            *normalised_value = normalised(box_lval(valueof), lo, hi);
            *real = object_attr_getfloat(x, y.valueof);
            return ZAM_ERR_NONE;
        }
        param_object_set_automation_value(p, param_object_real2linear(p, r));
        *real = object_attr_getfloat(x, y.valueof);
        *normalised_value = normalised(box_lval(valueof), lo, hi);
        return ZAM_ERR_NONE;
    }

    // Blob and File take no normalised value.
    switch (selector) {
    case 0:
    case 3: return ZAM_ERR_GENERIC;
    case 1:
    case 4:
        if (s != VALUE_BOXSET) object_attr_setfloat(x, y.valueof, static_cast<t_atom_float>(*real));
        *normalised_value = 0.0;
        break;
    default:
        *real = object_attr_getfloat(x, y.valueof);
        *normalised_value = 0.0;
        break;
    }
    return ZAM_ERR_NONE;
}

t_zam_err object_parameter_value_do_setvalueof(t_object *x, t_atom_long argc, t_atom *argv, char quiet, char report) {
    t_object *valueof = nullptr;
    t_param_object *p = nullptr;
    if (!face_of(x, &valueof, &p)) return ZAM_ERR_NONE;
    p->host_report = report != 0 ? 1 : 0;
    t_zam_err result;
    if (!no_atoms(argc, argv) && numeric_type(p->parameter_type)) {
        double n = 0, r = atom_getfloat(argv);
        result = object_parameter_value_set(x, quiet ? 4 : 1, &n, &r, report);
    } else {
        result = object_attr_setvalueof(x, syms().valueof, argc, argv);
    }
    p->host_report = 0;
    return result;
}

t_zam_err object_parameter_value_setvalueof(void *x, t_atom_long argc, t_atom *argv, char report) {
    return object_parameter_value_do_setvalueof(static_cast<t_object *>(x), argc, argv, 0, report);
}

t_zam_err object_parameter_value_setvalueof_nonotify(void *x, t_atom_long argc, t_atom *argv, char report) {
    t_object *valueof = nullptr;
    t_param_object *p = nullptr;
    if (!face_of(x, &valueof, &p)) return ZAM_ERR_NONE;
    p->no_notify = 1;
    const t_zam_err r = object_parameter_value_do_setvalueof(static_cast<t_object *>(x), argc, argv, 1, report);
    p->no_notify = 0;
    return r;
}

t_zam_err object_parameter_do_value_changed(t_object *x, char quiet, char report) {
    t_object *valueof = nullptr;
    t_param_object *p = nullptr;
    if (!face_of(x, &valueof, &p)) return ZAM_ERR_NONE;
    if (p->parameter_type == PARAM_TYPE_FILE) {
        p->host_report = report != 0 ? 1 : 0;
        object_notify(p, syms().attr_modified, valueof);
        p->host_report = 0;
        return ZAM_ERR_NONE;
    }
    t_atom_long n = 0;
    t_atom *atoms = nullptr;
    object_parameter_value_getvalueof(x, &n, &atoms);
    if (n >= 1 && atoms) {
        if (quiet)
            object_parameter_value_setvalueof_nonotify(x, n, atoms, report);
        else
            object_parameter_value_setvalueof(x, n, atoms, report);
    }
    if (atoms) sysmem_freeptr(atoms);
    return ZAM_ERR_NONE;
}

t_zam_err object_parameter_value_changed(void *x, char report) {
    return object_parameter_do_value_changed(static_cast<t_object *>(x), 0, report);
}

t_zam_err object_parameter_value_changed_nonotify(void *x, char report) {
    return object_parameter_do_value_changed(static_cast<t_object *>(x), 1, report);
}

} // extern "C"
