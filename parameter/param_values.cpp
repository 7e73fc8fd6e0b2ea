// Parameter values: the effective range, clipping and stepping, the
// rounding of Int and Enum values, the exponent curve between the linear and
// the real domain, normalised positions, the path by which a linear value
// reaches the box, the setters of range, enumeration and steps, and the
// stored value that the host keeps for parameters it does not automate.
#include "parameter/param_object_internal.h"
#include "core/objects/attr_internal.h"

#include <cstring>

using namespace zam_param;

namespace {

// v clipped to lo .. hi: a value that is not above lo (a value that is not
// a number among them) gives lo.
inline double clip(double v, double lo, double hi) { return lo < v ? (v < hi ? v : hi) : lo; }

// The exponent of the curve: one that is not above 0 (or is not a number)
// counts as 1.
inline double exponent_of(const t_param_object *x) {
    const double e = x->parameter_exponent;
    return e > 0 && std::isfinite(e) ? e : 1.0;
}

// (v - lo) / (hi - lo) raised to the power p, back across the range; the
// low end for a range of zero width.
inline double curve(double v, double lo, double hi, double p) {
    const double width = hi - lo;
    if (width == 0) return lo;
    return std::pow((v - lo) / width, p) * width + lo;
}

t_zam_err answer_bound(t_param_object *x, t_atom_long *argc, t_atom **argv, bool upper) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    if (x->parameter_type == PARAM_TYPE_ENUM)
        atom_setlong(*argv, upper ? x->enum_count - 1 : 0);
    else
        atom_setfloat(*argv, upper ? x->parameter_mmax : x->parameter_mmin);
    *argc = 1;
    return ZAM_ERR_NONE;
}

// The linear value again, when clipping and stepping would change it.
void reapply_if_moved(t_param_object *x) {
    if (param_object_clip_and_step(x, x->parameter_lval) != x->parameter_lval)
        param_object_parameter_setlval(x, x->parameter_lval);
}

thread_local t_param_object *t_writing_back = nullptr;

// Marks x as the record this thread writes back into its box, until end()
// (or the end of the scope) puts the outer writer back.
class WritingBack {
public:
    explicit WritingBack(t_param_object *x) : outer_(t_writing_back) { t_writing_back = x; }
    ~WritingBack() { end(); }
    void end() {
        if (done_) return;
        t_writing_back = outer_;
        done_ = true;
    }
    WritingBack(const WritingBack &) = delete;
    WritingBack &operator=(const WritingBack &) = delete;

private:
    t_param_object *outer_;
    bool done_ = false;
};

bool symbol_among_first_two(t_atom_long argc, t_atom *argv) {
    return atom_gettype(argv) == A_SYM || (argc > 1 && atom_gettype(argv + 1) == A_SYM);
}

// The linear value v into the box, through the box's own "valueof"; call
// inside x's region.
void write_back(t_param_object *x, double v) {
    if (!numeric_type(x->parameter_type) || !x->owner || !x->valueof_link) return;
    // The box is being written from the parameter already (or its own
    // "setvalueof" runs).
    if (x->valueof_state.load() > 1) return;
    const double a = param_object_parameter_do_lval_set(x, v);
    t_atom_long s = x->valueof_state.load();
    if (s > 1 || !x->valueof_state.compare_exchange_strong(s, 2)) return;
    // The box's "valueof" setter takes x from here; a box that writes another
    // parameter from its "setvalueof" nests, so the outer writer comes back.
    // The attribute written is the box's own "valueof", which the record
    // keeps: what a search of the box by name finds first.
    WritingBack writer(x);
    t_atom real;
    atom_setfloat(&real, static_cast<t_atom_float>(param_object_linear2real(x, a)));
    zam_attr::setvalueof_found(x->owner, x->owner, syms().valueof, x->valueof_link, 1, &real);
    writer.end();
    // The box's "valueof" ends the write-back itself; one that did not (it
    // found no parameter, or it is no parameter face at all) must not leave
    // the box refusing every later write.
    t_atom_long writing = 2;
    x->valueof_state.compare_exchange_strong(writing, 0);
}

// Tells the record's clients that its linear and real values changed.
void announce(t_param_object *x) {
    const Syms &y = syms();
    object_notify(x, y.attr_modified, g_lval_attr);
    object_notify(x, y.attr_modified, g_mval_attr);
}

} // namespace

namespace zam_param {

t_param_object *writing_back() { return t_writing_back; }

void setlval_in_region(t_param_object *x, double v) {
    if (!x || !x->owner || !x->initialized) return;
    write_back(x, v);
    announce(x);
}

t_zam_err mmin_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_bound(x, argc, argv, false);
}
t_zam_err mmax_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_bound(x, argc, argv, true);
}

t_zam_err mmin_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return ZAM_ERR_NONE;
    double m = f32(argv);
    if (refuse_nonfinite(x, syms().parameter_mmin, m)) return ZAM_ERR_NONE;
    if (x->parameter_type == PARAM_TYPE_INT && m < x->parameter_mmax - 255) m = x->parameter_mmax - 255;
    x->parameter_mmin = m;
    if (x->parameter_automation_value < m) x->parameter_automation_value = m;
    object_attr_setfloat(x, syms().parameter_lmin, static_cast<t_atom_float>(m));
    reapply_if_moved(x);
    return ZAM_ERR_NONE;
}

t_zam_err mmax_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return ZAM_ERR_NONE;
    double m = f32(argv);
    if (refuse_nonfinite(x, syms().parameter_mmax, m)) return ZAM_ERR_NONE;
    if (x->parameter_type == PARAM_TYPE_INT && m > x->parameter_mmin + 255) m = x->parameter_mmin + 255;
    x->parameter_mmax = m;
    if (x->parameter_automation_value > m) x->parameter_automation_value = m;
    object_attr_setfloat(x, syms().parameter_lmax, static_cast<t_atom_float>(m));
    reapply_if_moved(x);
    return ZAM_ERR_NONE;
}

t_zam_err range_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return ZAM_ERR_NONE;
    switch (x->parameter_type) {
    case PARAM_TYPE_FLOAT: {
        if (argc < 2 || symbol_among_first_two(argc, argv)) break;
        t_atom_float lo = atom_getfloat(argv), hi = atom_getfloat(argv + 1);
        if (refuse_nonfinite(x, syms().parameter_range, lo) || refuse_nonfinite(x, syms().parameter_range, hi))
            break;
        if (lo > hi) std::swap(lo, hi);
        object_attr_setfloat(x, syms().parameter_mmin, lo);
        object_attr_setfloat(x, syms().parameter_mmax, hi);
        break;
    }
    case PARAM_TYPE_INT: {
        if (argc < 2 || symbol_among_first_two(argc, argv)) break;
        t_atom_long lo = atom_getlong(argv), hi = atom_getlong(argv + 1);
        if (lo > hi) std::swap(lo, hi);
        if (static_cast<int64_t>(hi) > static_cast<int64_t>(lo) + 255) hi = lo + 255;
        x->parameter_mmin = lo;
        x->parameter_mmax = hi;
        object_attr_setlong(x, syms().parameter_mmin, lo);
        object_attr_setlong(x, syms().parameter_mmax, hi);
        break;
    }
    case PARAM_TYPE_ENUM:
        if (argc >= 2) object_attr_setvalueof(x, syms().parameter_enum, argc, argv);
        break;
    default: break;
    }
    return ZAM_ERR_NONE;
}

t_zam_err range_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    if (x->parameter_type == PARAM_TYPE_ENUM) {
        if (x->enum_count <= 0) {
            *argc = 0;
            return ZAM_ERR_NONE;
        }
        return enum_get(x, nullptr, argc, argv);
    }
    if (!numeric_type(x->parameter_type)) {
        *argc = 0;
        return ZAM_ERR_NONE;
    }
    char alloc = 0;
    if (atom_alloc_array(2, argc, argv, &alloc) != ZAM_ERR_NONE) {
        *argc = 0;
        return ZAM_ERR_GENERIC;
    }
    if (x->parameter_type == PARAM_TYPE_FLOAT) {
        atom_setfloat(*argv, x->parameter_mmin);
        atom_setfloat(*argv + 1, x->parameter_mmax);
    } else {
        atom_setlong(*argv, to_long(x->parameter_mmin));
        atom_setlong(*argv + 1, to_long(x->parameter_mmax));
    }
    return ZAM_ERR_NONE;
}

t_zam_err enum_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return ZAM_ERR_NONE;
    auto *items = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(argc) * sizeof(t_atom)));
    if (!items) return ZAM_ERR_NONE;
    for (t_atom_long i = 0; i < argc; ++i) {
        char buffer[1024];
        char *text = buffer;
        t_atom_long size = sizeof buffer;
        buffer[0] = 0;
        atom_gettext(1, argv + i, &size, &text, 0x02);
        atom_setsym(items + i, gensym(buffer));
    }
    sysmem_freeptr(x->enum_items);
    x->enum_items = items;
    x->enum_count = argc;
    object_attr_setlong(x, syms().parameter_type, x->parameter_type);
    return ZAM_ERR_NONE;
}

t_zam_err enum_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    if (x->enum_count <= 0 || !x->enum_items) return ZAM_ERR_NONE;
    t_atom_long ac = *argc;
    t_atom *av = *argv;
    char alloc = 0;
    if (atom_alloc_array(x->enum_count, &ac, &av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    std::memcpy(av, x->enum_items, static_cast<size_t>(x->enum_count) * sizeof(t_atom));
    *argc = ac;
    *argv = av;
    return ZAM_ERR_NONE;
}

t_zam_err lval_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv || !x->owner || !x->initialized) return ZAM_ERR_NONE;
    param_object_parameter_lval_setter(x, f32(argv));
    return ZAM_ERR_NONE;
}

t_zam_err steps_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv || !x->owner || !x->valueof_link) return ZAM_ERR_NONE;
    const t_atom_long steps = atom_getlong(argv);
    x->parameter_steps = steps < 0 ? 0 : steps;
    param_object_parameter_setlval(x, x->parameter_lval);
    return ZAM_ERR_NONE;
}

} // namespace zam_param

extern "C" {

double param_object_parameter_do_mmin_get(t_param_object *x) {
    if (!x) return 0;
    return x->parameter_type == PARAM_TYPE_ENUM ? 0 : x->parameter_mmin;
}

double param_object_parameter_do_mmax_get(t_param_object *x) {
    if (!x) return 0;
    return x->parameter_type == PARAM_TYPE_ENUM ? static_cast<double>(x->enum_count) - 1 : x->parameter_mmax;
}

double param_object_clip_and_step(t_param_object *x, double v) {
    if (!x || stored_type(x->parameter_type)) return v;
    const double lo = param_object_parameter_do_mmin_get(x), hi = param_object_parameter_do_mmax_get(x);
    const double c = clip(v, lo, hi);
    if (x->parameter_type == PARAM_TYPE_ENUM) return c;
    if (x->parameter_steps > 1) {
        const double step = (hi - lo) / (x->parameter_steps - 1);
        // A range of zero width has a single position.
        if (step == 0) return lo;
        return round_away((c - lo) / step) * step + lo;
    }
    return c;
}

double param_object_parameter_do_lval_set(t_param_object *x, double v) {
    if (!x || !numeric_type(x->parameter_type)) return v;
    double r = param_object_clip_and_step(x, v);
    if (x->parameter_type != PARAM_TYPE_FLOAT) r = round_away(r);
    x->parameter_lval = r;
    return r;
}

double param_object_linear2real(t_param_object *x, double v) {
    if (!x) return v;
    const double lo = param_object_parameter_do_mmin_get(x), hi = param_object_parameter_do_mmax_get(x);
    v = clip(v, lo, hi);
    const double e = exponent_of(x);
    return e == 1 ? v : curve(v, lo, hi, e);
}

double param_object_real2linear(t_param_object *x, double v) {
    if (!x) return v;
    const double lo = param_object_parameter_do_mmin_get(x), hi = param_object_parameter_do_mmax_get(x);
    v = clip(v, lo, hi);
    const double e = exponent_of(x);
    return e == 1 ? v : curve(v, lo, hi, 1 / e);
}

double param_object_distance2real(t_param_object *x, double d) {
    if (!x) return 0;
    const double lo = param_object_parameter_do_mmin_get(x), hi = param_object_parameter_do_mmax_get(x);
    d = d > 0 ? (d < 1 ? d : 1) : 0;
    const double real = param_object_linear2real(x, d * (hi - lo) + lo);
    return x->parameter_type == PARAM_TYPE_FLOAT ? real : round_away(real);
}

double param_object_real2distance(t_param_object *x, double v) {
    if (!x) return 0;
    const double lo = param_object_parameter_do_mmin_get(x), hi = param_object_parameter_do_mmax_get(x);
    if (hi == lo) return 0;
    const double linear = param_object_real2linear(x, clip(v, lo, hi));
    return (linear - lo) / (hi - lo);
}

t_zam_err param_object_parameter_lval_setter(t_param_object *x, double v) {
    if (!x || !numeric_type(x->parameter_type) || !x->owner || !x->valueof_link) return ZAM_ERR_NONE;
    // The box is being written from the parameter already (or its own
    // "setvalueof" runs).
    if (x->valueof_state.load() > 1) return ZAM_ERR_NONE;
    critical_enter(x->region);
    write_back(x, v);
    critical_exit(x->region);
    return ZAM_ERR_NONE;
}

t_zam_err param_object_parameter_setlval(t_param_object *x, double v) {
    if (!x || !x->owner || !x->initialized) return ZAM_ERR_NONE;
    param_object_parameter_lval_setter(x, v);
    announce(x);
    return ZAM_ERR_NONE;
}


t_zam_err parameter_atom_fix_strings(t_atom *src, t_atom *dst, char flag) {
    if (!src || !dst) return ZAM_ERR_NONE;
    if (atom_gettype(src) != A_OBJ) {
        *dst = *src;
        return ZAM_ERR_NONE;
    }
    if (atomisstring(src)) {
        t_object *s = static_cast<t_object *>(atom_getobj(src));
        const char *text = string_getptr(s);
        atom_setsym(dst, gensym(text ? text : ""));
        if (flag) object_free(s);
    } else if (atomisdictionary(src)) {
        atom_setobj(dst, object_clone(atom_getobj(src)));
    } else {
        atom_setsym(dst, syms().empty);
    }
    return ZAM_ERR_NONE;
}

void param_object_parameter_setblobval(t_param_object *x, t_atom_long argc, t_atom *argv) {
    if (!x) return;
    const bool numeric_stored = numeric_type(x->parameter_type) && x->parameter_invisible == 1;
    const bool blob_kept = x->parameter_type == PARAM_TYPE_BLOB && x->parameter_invisible != 2;
    if (!numeric_stored && !blob_kept) return;
    if (!x->blob_value) {
        x->blob_value = atomarray_new(0, nullptr);
        if (!x->blob_value) return;
        atomarray_flags(x->blob_value, ATOMARRAY_FLAG_FREECHILDREN);
    }
    if (argc <= 0 || !argv) return;
    auto *fixed = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(argc) * sizeof(t_atom)));
    if (!fixed) return;
    for (t_atom_long i = 0; i < argc; ++i) parameter_atom_fix_strings(argv + i, fixed + i, 0);
    // The clones of the old contents go with them.
    t_atom_long oldc = 0;
    t_atom *oldv = nullptr;
    atomarray_copyatoms(x->blob_value, &oldc, &oldv);
    auto free_objects = [](t_atom_long n, t_atom *av) {
        for (t_atom_long i = 0; i < n; ++i)
            if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i)) object_free(atom_getobj(av + i));
    };
    // Replacing the contents lets go of the old block even when the new one
    // cannot be had.
    if (atomarray_setatoms(x->blob_value, argc, fixed) != ZAM_ERR_NONE) free_objects(argc, fixed);
    if (atomarray_getflags(x->blob_value) & ATOMARRAY_FLAG_FREECHILDREN) free_objects(oldc, oldv);
    sysmem_freeptr(oldv);
    sysmem_freeptr(fixed);
}

} // extern "C"
