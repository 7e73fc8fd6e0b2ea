// Parameter settings by number (the PARAM_DATA_TYPE codes): reading and
// writing a box's setting by code, the predicates of a box's parameter
// state, the current value taken as the initial value and a value's display
// text.  Failures answer by result only; nothing is posted.
#include "parameter/param_face_internal.h"
#include "parameter/param_links_internal.h"

using namespace zam_param;

namespace {

// The function-local static interns the name once, and later calls return the same symbol pointer.
t_symbol *s_parameter_enable() {
    static t_symbol *const s = gensym("parameter_enable");
    return s;
}

// The attribute is looked up before it is read, so a null box, or one that lacks parameter_enable,
// counts as switched off rather than being asked for an attribute it does not have.
bool mode_on(t_object *x) { return x && object_attr_get(x, s_parameter_enable()) && object_attr_getchar(x, s_parameter_enable()); }

// The class is compared before the cast, so an entry of another class comes back as null and
// callers need only one null test.
t_param_object *param_of(t_object *x) {
    t_object *p = nullptr;
    if (!x || object_obex_lookup(x, syms().underscore_parameter, &p) != ZAM_ERR_NONE || !p) return nullptr;
    return object_class(p) == g_param_object_class ? P(p) : nullptr;
}

} // namespace

extern "C" {

// The code is the index into the table, so the order of the entries is the mapping: code 4 gives
// parameter_longname and code 13 parameter_initial. The row table in object_parameter_notify is
// indexed the same way, so an entry inserted here shifts both.
t_symbol *object_parameter_type2symbol(PARAM_DATA_TYPE code) {
    static t_symbol *const table[37] = {
        gensym("parameter_mval"),
        gensym("parameter_type"),
        gensym("parameter_type_enable"),
        gensym("parameter_order"),
        gensym("parameter_longname"),
        gensym("parameter_shortname"),
        gensym("parameter_mmin"),
        gensym("parameter_mmax"),
        gensym("parameter_enum"),
        gensym("parameter_modmode"),
        gensym("parameter_modmin"),
        gensym("parameter_modmax"),
        gensym("parameter_initial_enable"),
        gensym("parameter_initial"),
        gensym("parameter_initial_editable"),
        gensym("parameter_unitstyle"),
        gensym("parameter_exponent"),
        gensym("parameter_steps"),
        gensym("parameter_speedlim"),
        gensym(""),
        gensym("parameter_units"),
        gensym("parameter_info"),
        gensym("parameter_focus"),
        gensym("parameter_invisible"),
        gensym("parameter_automation_value"),
        gensym("parameter_automation_state"),
        gensym("parameter_modulation_value"),
        gensym("parameter_dirty"),
        gensym("parameter_assignment_text_midi"),
        gensym("parameter_assignment_text_key"),
        gensym("parameter_assignment_text_macro"),
        gensym("parameter_learning_mode"),
        gensym("parameter_fileref_path"),
        gensym("parameter_fileref_displaypath"),
        gensym("parameter_fileref_displayname"),
        gensym("devicestatechanged"),
        gensym("parameter_defer"),
    };
    if (code < 0 || code > 36) return syms().empty;
    return table[code];
}

// Reads a setting as an attribute of the parameter object, found through the name for the code.
// The device state is the exception: the hub supplies it, so it is handled first and does not need
// parameter_enable to be on.
t_zam_err object_parameter_getinfo(t_object *x, PARAM_DATA_TYPE code, t_atom_long *ac, t_atom **av) {
    if (code == PARAM_DATA_TYPE_DEVICESTATE) {
        t_object *hub = object_parameter_get_hub(x);
        if (!hub || !ac || !av) return ZAM_ERR_GENERIC;
        char alloc = 0;
        if (atom_alloc(ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
        // The hub's answer arrives as a pointer-sized method result and is converted through an
        // integer of that width before it goes into the atom.
        atom_setlong(*av, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(
                              object_method(hub, gensym("getdevicestate")))));
        *ac = 1;
        return ZAM_ERR_NONE;
    }
    if (!x || !ac || !av || !mode_on(x)) return ZAM_ERR_GENERIC;
    t_param_object *p = param_of(x);
    t_symbol *name = object_parameter_type2symbol(code);
    if (!p || name == syms().empty || !object_attr_get(p, name)) return ZAM_ERR_GENERIC;
    return object_attr_getvalueof(p, name, ac, av);
}

// Device state can be read but not set, and an empty atom list is refused before the box is looked
// at.
t_zam_err object_parameter_setinfo(t_object *x, PARAM_DATA_TYPE code, t_atom_long ac, t_atom *av) {
    if (code == PARAM_DATA_TYPE_DEVICESTATE || !x || !av || ac <= 0) return ZAM_ERR_GENERIC;
    if (!mode_on(x)) return ZAM_ERR_GENERIC;
    t_param_object *p = param_of(x);
    t_symbol *name = object_parameter_type2symbol(code);
    t_object *attr = (p && name != syms().empty) ? object_attr_get(p, name) : nullptr;
    if (!attr) return ZAM_ERR_GENERIC;
    // A read-only setting is left alone and still answers ZAM_ERR_NONE, so a caller cannot take
    // that result as proof that the value changed.
    if (object_attr_get(attr, gensym("readonly")) && object_attr_getlong(attr, gensym("readonly"))) return ZAM_ERR_NONE;
    return object_attr_setvalueof(p, name, ac, av);
}

t_atom_long object_parameter_is_parameter(t_object *x) {
    t_object *p = nullptr;
    return mode_on(x) && object_obex_lookup(x, syms().underscore_parameter, &p) == ZAM_ERR_NONE && p ? 1 : 0;
}

t_atom_long object_parameter_is_initialized(t_object *x) {
    if (!mode_on(x)) return 0;
    t_param_object *p = param_of(x);
    return p && p->initialized ? 1 : 0;
}

// Needs a type no higher than PARAM_TYPE_ENUM, an index of 0 or more and a parameter_invisible of
// 0; an index of -1 already rules the parameter out.
t_atom_long object_parameter_is_automated(t_object *x) {
    if (!mode_on(x)) return 0;
    t_param_object *p = param_of(x);
    return p && p->parameter_type <= PARAM_TYPE_ENUM && p->parameter_index >= 0 && p->parameter_invisible == 0 ? 1 : 0;
}

// The local starts as null because object_parameter_getplugdevice leaves it untouched when x is
// null.
t_atom_long object_parameter_is_plugged(t_object *x) {
    t_object *device = nullptr;
    object_parameter_getplugdevice(x, &device);
    return device ? 1 : 0;
}

// Takes a copy of the current value and writes it as parameter_initial through the box's valueof
// attribute. Having no value to copy is not an error; only a box with parameter_enable off is.
t_zam_err object_parameter_current_to_initial(t_object *x) {
    if (!x) return ZAM_ERR_NONE;
    if (!mode_on(x)) return ZAM_ERR_GENERIC;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_parameter_value_getvalueof(x, &ac, &av) != ZAM_ERR_NONE || ac <= 0 || !av) {
        sysmem_freeptr(av);
        return ZAM_ERR_NONE;
    }
    if (t_object *valueof = object_attr_get(x, syms().valueof)) object_attr_setvalueof(valueof, syms().parameter_initial, ac, av);
    sysmem_freeptr(av);
    return ZAM_ERR_NONE;
}

// A null box or a missing parameter object answers ZAM_ERR_NONE with the text pointer unwritten,
// so callers should set it beforehand and test it afterwards.
t_zam_err object_parameter_string_get(t_object *x, double value, char **text) {
    if (!x) return ZAM_ERR_NONE;
    if (!mode_on(x)) return ZAM_ERR_GENERIC;
    t_param_object *p = param_of(x);
    if (!p || !text) return ZAM_ERR_NONE;
    param_object_parameter_string_get(p, value, text);
    return ZAM_ERR_NONE;
}

} // extern "C"
