// The parameter object "param_object": its class with every attribute and
// message, creation, copying onto a successor, turning into a placeholder
// and freeing, the read-only rule, and the setters whose work is
// bookkeeping (names, type, visibility, modulation, unit style, custom
// units, initial value) with the disabled marks and menus they keep on the
// owner's "valueof" attribute.
#include "parameter/param_hub_internal.h"
#include "parameter/param_links_internal.h"
#include "parameter/param_global_internal.h"

#include <cstddef>
#include <cstring>
#include <string>

using namespace zam_param;

namespace zam_param {

// Null until parameter_init has registered the class. It doubles as that function's "already done"
// mark, and param_object_new returns null while it is unset.
t_class *g_param_object_class = nullptr;
// This attribute object and the next are looked up at the end of add_attributes, after the class
// has received its attributes, so both are null before parameter_init.
t_object *g_lval_attr = nullptr;
t_object *g_mval_attr = nullptr;

// The table is built on the first call and every later call returns the same object. Interned
// symbols with equal text share one address, which is why the code compares names by pointer, as
// in name != syms().empty.
const Syms &syms() {
    static const Syms s = [] {
        Syms y{};
        y.empty = gensym("");
        y.nobox = gensym("nobox");
        y.box = gensym("box");
        y.pound_p = gensym("#P");
        y.pound_b = gensym("#B");
        y.underscore_parameter = gensym("_parameter");
        // The quote marks are part of the symbol's text. param_object_free looks the name table up
        // in this namespace, so the text has to match the one under which the table was
        // registered, quotes included.
        y.parameter_ns = gensym("\"parameter\"");
        y.valueof = gensym("valueof");
        y.valueof_setting = gensym("valueof_setting");
        y.disabled = gensym("disabled");
        y.enumenabled = gensym("enumenabled");
        y.attr_modified = gensym("attr_modified");
        y.t_long = gensym("long");
        y.t_char = gensym("char");
        y.t_float64 = gensym("float64");
        y.t_symbol_ = gensym("symbol");
        y.t_atom_ = gensym("atom");
        y.t_object_ = gensym("object");
        y.filepath = gensym("filepath");
        y.transactions = gensym("transactions");
        y.replace = gensym("replace");
        y.sprintf_ = gensym("sprintf");
        y.getargs = gensym("getargs");
        y.eval = gensym("eval");
        y.valuetostring = gensym("valuetostring");
// Builds the member name and the symbol text from one token, so the two cannot drift apart.
// Entries whose text differs from the member name are written out by hand before and after this
// block.
#define ZAM_PARAM_SYM(n) y.n = gensym(#n)
        ZAM_PARAM_SYM(parameter_order);
        ZAM_PARAM_SYM(parameter_index);
        ZAM_PARAM_SYM(parameter_linknames);
        ZAM_PARAM_SYM(parameter_longname);
        ZAM_PARAM_SYM(parameter_scriptname);
        ZAM_PARAM_SYM(parameter_shortname);
        ZAM_PARAM_SYM(parameter_type);
        ZAM_PARAM_SYM(parameter_mmin);
        ZAM_PARAM_SYM(parameter_mmax);
        ZAM_PARAM_SYM(parameter_mval);
        ZAM_PARAM_SYM(parameter_enum);
        ZAM_PARAM_SYM(parameter_range);
        ZAM_PARAM_SYM(parameter_lmin);
        ZAM_PARAM_SYM(parameter_lmax);
        ZAM_PARAM_SYM(parameter_lval);
        ZAM_PARAM_SYM(parameter_modmode);
        ZAM_PARAM_SYM(parameter_modmin);
        ZAM_PARAM_SYM(parameter_modmax);
        ZAM_PARAM_SYM(parameter_modrange);
        ZAM_PARAM_SYM(parameter_initial_enable);
        ZAM_PARAM_SYM(parameter_initial);
        ZAM_PARAM_SYM(parameter_initial_editable);
        ZAM_PARAM_SYM(parameter_unitstyle);
        ZAM_PARAM_SYM(parameter_exponent);
        ZAM_PARAM_SYM(parameter_steps);
        ZAM_PARAM_SYM(parameter_speedlim);
        ZAM_PARAM_SYM(parameter_defer);
        ZAM_PARAM_SYM(parameter_units);
        ZAM_PARAM_SYM(parameter_info);
        ZAM_PARAM_SYM(parameter_bogus);
        ZAM_PARAM_SYM(parameter_focus);
        ZAM_PARAM_SYM(parameter_annotation_name);
        ZAM_PARAM_SYM(parameter_invisible);
        ZAM_PARAM_SYM(parameter_type_enable);
        ZAM_PARAM_SYM(parameter_automation_value);
        ZAM_PARAM_SYM(parameter_modulation_value);
        ZAM_PARAM_SYM(parameter_automation_state);
        ZAM_PARAM_SYM(parameter_dirty);
        ZAM_PARAM_SYM(parameter_assignment_text_midi);
        ZAM_PARAM_SYM(parameter_assignment_text_key);
        ZAM_PARAM_SYM(parameter_assignment_text_macro);
        ZAM_PARAM_SYM(parameter_learning_mode);
        ZAM_PARAM_SYM(parameter_fileref_path);
        ZAM_PARAM_SYM(parameter_fileref_displaypath);
        ZAM_PARAM_SYM(parameter_fileref_displayname);
#undef ZAM_PARAM_SYM
        // The underscored names belong to the copies of these settings on the owner itself.
        // type_set hands them to restrict_menu so that both menus change together.
        y.u_parameter_modmode = gensym("_parameter_modmode");
        y.u_parameter_invisible = gensym("_parameter_invisible");
        return y;
    }();
    return s;
}

// Returns true when the value was refused and an error posted; the caller must then leave its
// field as it was. Only nan is unequal to itself, so v == v separates it from the infinities, and
// the sign of v then picks the text.
bool refuse_nonfinite(t_param_object *x, t_symbol *setting, double v) {
    if (std::isfinite(v)) return false;
    object_error(&x->ob, "%s: %s is not a finite number", setting->s_name,
                 v == v ? (v < 0 ? "-infinity" : "infinity") : "nan");
    return true;
}

// Marks a setting as disabled or enabled in two places: on its entry under the owner's "valueof"
// attribute and on the owner's own underscored attribute. Without an owner nothing happens. A
// missing entry skips only the first place; the second is still marked.
void dependent_setting(t_param_object *x, t_symbol *s, bool disabled) {
    if (!x || !x->owner) return;
    t_atom v;
    atom_setlong(&v, disabled ? 1 : 0);
    if (t_object *valueof = object_attr_get(x->owner, syms().valueof)) {
        if (t_object *entry = object_attr_get(valueof, s)) {
            // The entry may not carry a "disabled" mark yet. It is changed when present and
            // otherwise added as a long, so the first call and later calls end in the same state.
            if (object_attr_get(entry, syms().disabled))
                object_attr_setvalueof(entry, syms().disabled, 1, &v);
            else
                object_addattr_atoms(entry, syms().disabled->s_name, syms().t_long, 0, 1, &v);
        }
    }
    // The owner's copy has the same name behind an underscore: "parameter_units" leads to
    // "_parameter_units".
    const std::string own = std::string("_") + s->s_name;
    object_attr_setdisabled(x->owner, gensym(own.c_str()), disabled ? 1 : 0);
}

} // namespace zam_param

namespace {

// Neither readable nor settable by the user; parameter_index uses it.
constexpr t_atom_long kHidden = ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER;
// Closes an attribute to the user's messages while leaving setting from code open.
// parameter_fileref_path uses it and still has a setter function.
constexpr t_atom_long kUserReadOnly = ATTR_SET_OPAQUE_USER;
// Adds the general set flag to the user one. The rows that use it have no setter function of their
// own.
constexpr t_atom_long kReadOnly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;

// Guards the setters against an empty message and a null pointer alike. Most of them then keep the
// old value; units_set clears its text instead.
bool no_atoms(t_atom_long argc, const t_atom *argv) { return argc <= 0 || !argv; }

// The atoms as one text, separated by single spaces, symbols bare.
std::string joined(t_atom_long argc, t_atom *argv) {
    // Size zero and a null pointer ask atom_gettext to allocate the text, so it has to be freed
    // here once it is copied. A failure gives an empty string, which the name setters treat as
    // "keep the old name".
    t_atom_long size = 0;
    char *text = nullptr;
    if (atom_gettext(argc, argv, &size, &text, 0x02) != ZAM_ERR_NONE || !text) return std::string();
    std::string s(text);
    sysmem_freeptr(text);
    return s;
}

// ---- Forwarding to the owner's "valueof" attribute and to "valueof". ----

t_zam_err link_get(t_param_object *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    // The attribute's own name selects what is read from the link, so one function serves several
    // rows of the attribute table. Without an owner or a link, argc and argv stay untouched and
    // the call still reports success.
    if (!x->owner || !x->valueof_link) return ZAM_ERR_NONE;
    object_attr_getvalueof(x->valueof_link, reinterpret_cast<t_attr *>(attr)->name, argc, argv);
    return ZAM_ERR_NONE;
}
// Counterpart of link_get, again choosing the target by the attribute's name. An empty message is
// dropped here and does not reach the link.
t_zam_err link_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (!x->owner || !x->valueof_link || no_atoms(argc, argv)) return ZAM_ERR_NONE;
    object_attr_setvalueof(x->valueof_link, reinterpret_cast<t_attr *>(attr)->name, argc, argv);
    return ZAM_ERR_NONE;
}
// Nothing is stored in the parameter object for this value: it is read from the owner's "valueof"
// attribute itself, not from an entry under it as link_get does.
t_zam_err mval_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (x->owner) object_attr_getvalueof(x->owner, syms().valueof, argc, argv);
    return ZAM_ERR_NONE;
}
// Writes the owner's value through the same attribute that mval_get reads, with all atoms passed
// on as they came.
t_zam_err mval_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (x->owner && !no_atoms(argc, argv)) object_attr_setvalueof(x->owner, syms().valueof, argc, argv);
    return ZAM_ERR_NONE;
}

// ---- Setters of stored values with a rule. ----

t_zam_err order_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    // Only an integer atom counts. A float such as 3.0 or a symbol leaves the order unchanged
    // instead of being converted.
    if (!no_atoms(argc, argv) && atom_gettype(argv) == A_LONG) x->parameter_order = atom_getlong(argv);
    return ZAM_ERR_NONE;
}

// A double stored at the attribute's offset, refused when not finite.
t_zam_err finite_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    // Expects an attribute created with an offset that points at a double in t_param_object. The
    // rows that use it, directly or through modbound_set, are all declared float64.
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    const double v = f32(argv);
    if (refuse_nonfinite(x, reinterpret_cast<t_attr *>(attr)->name, v)) return ZAM_ERR_NONE;
    // The offset comes from the attribute object, which lets one setter serve many fields. A row
    // with a wrong offset or a field of another type would make this write land on other data.
    const t_atom_long offset = reinterpret_cast<t_attr_offset *>(attr)->offset;
    *reinterpret_cast<double *>(reinterpret_cast<char *>(x) + offset) = v;
    return ZAM_ERR_NONE;
}

// ---- Names. ----

t_zam_err longname_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    // Several atoms make one name: the atoms Cutoff and 2 become the single symbol "Cutoff 2".
    t_symbol *name = gensym(joined(argc, argv).c_str());
    // An empty name keeps the old one and leaves the box alone, yet the steps after this block
    // still run.
    if (name != syms().empty) {
        x->parameter_longname = name;
        t_object *box = nullptr;
        // The box takes over the long name only while the names are linked and the owner really
        // has a box.
        if (x->parameter_linknames && x->owner && object_obex_lookup(x->owner, syms().pound_b, &box) == 0 && box) {
            // The guard is 1 exactly while the box receives its new name, which marks that change
            // as coming from here and not from the user.
            x->varname_guard = 1;
            jbox_set_varname(box, name);
            x->varname_guard = 0;
        }
    }
    // A new name needs a new registration. The parameter counts as uninitialized until then, and
    // the work is queued through registration_run instead of being done inside the setter. The
    // pointer is tested because param_object_new creates the qelem last and param_object_free
    // clears it.
    x->initialized = 0;
    if (x->registration_qelem) qelem_set(x->registration_qelem);
    return ZAM_ERR_NONE;
}

// Joins the atoms and ignores an empty result as longname_set does, but queues no registration:
// the table that param_object_free cleans is keyed by the long name.
t_zam_err shortname_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    t_symbol *name = gensym(joined(argc, argv).c_str());
    if (name != syms().empty) x->parameter_shortname = name;
    return ZAM_ERR_NONE;
}

// ---- Visibility. ----

t_zam_err invisible_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    // Only the low byte counts, read as signed, before the clamp to 0 through 2. So 257 becomes 1,
    // and 200 becomes -56 and then 0.
    t_atom_long v = static_cast<signed char>(atom_getlong(argv) & 0xff);
    if (v < 0) v = 0;
    if (v > 2) v = 2;
    // A stored type cannot have visibility 0, so 0 is raised to 1 while 2 stays. type_set disables
    // the matching menu entry.
    if (stored_type(x->parameter_type)) v = v <= 1 ? 1 : 2;
    x->parameter_invisible = static_cast<char>(v);
    return ZAM_ERR_NONE;
}

// Applies the rule for stored types again on reading, because the field can be written without its
// setter, as param_object_copy does. A raw 0 under a stored type is answered as 1.
t_atom_long visibility_of(const t_param_object *x) {
    if (stored_type(x->parameter_type)) return x->parameter_invisible == 2 ? 2 : 1;
    return x->parameter_invisible;
}

// Common answer of the getters that work out a single integer. atom_alloc provides room for one
// atom, in the caller's storage when it brought some; what was allocated is left for the caller to
// free.
t_zam_err answer_long(t_atom_long *argc, t_atom **argv, t_atom_long v) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setlong(*argv, v);
    *argc = 1;
    return ZAM_ERR_NONE;
}

// Answers the visibility in force for the present type, which may differ from the raw field.
t_zam_err invisible_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_long(argc, argv, visibility_of(x));
}

// ---- Modulation. ----

bool modmode_allowed(t_atom_long type, t_atom_long mode) {
    // Float accepts every mode, Int only none and absolute, and the other types only none. The
    // menu strings in type_set express the same limits for Float, Int and Enum, so a change here
    // needs one there.
    if (type == PARAM_TYPE_FLOAT) return true;
    if (type == PARAM_TYPE_INT) return mode == PARAM_MOD_NONE || mode == PARAM_MOD_ABSOLUTE;
    return mode == PARAM_MOD_NONE;
}

t_zam_err modmode_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    // Clamped first, then checked against the type. A request for 9 becomes 4, which a Float keeps
    // and an Enum turns into PARAM_MOD_NONE.
    t_atom_long mode = atom_getlong(argv);
    if (mode < 0) mode = 0;
    if (mode > 4) mode = 4;
    if (!modmode_allowed(x->parameter_type, mode)) mode = PARAM_MOD_NONE;
    x->parameter_modmode = mode;
    // The modulation range applies to absolute mode only, so its setting is enabled for that mode
    // and disabled for the others. The test uses the mode left after the type check, not the one
    // requested.
    dependent_setting(x, syms().parameter_modrange, mode != PARAM_MOD_ABSOLUTE);
    // Setting a mode, even the same one again, drops the modulation so far: the amount restarts at
    // 1.0 for unipolar and 0.0 otherwise, and the step count at zero.
    x->parameter_modulation_value = mode == PARAM_MOD_UNIPOLAR ? 1.0 : 0.0;
    x->modulation_step = 0;
    return ZAM_ERR_NONE;
}

// type_set does not change the stored mode, so the check is made on reading. A Float with unipolar
// mode that becomes an Int answers 0, and answers unipolar again once it is back to Float.
t_zam_err modmode_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_long(argc, argv, modmode_allowed(x->parameter_type, x->parameter_modmode) ? x->parameter_modmode : 0);
}

// Takes one bound at a time under the rule of finite_set. Sorting the pair is left to
// modrange_set, which sees both ends.
t_zam_err modbound_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    return finite_set(x, attr, argc, argv);
}

t_zam_err modrange_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    // Needs two atoms that are not symbols; further atoms are ignored.
    if (argc < 2 || !argv || atom_gettype(argv) == A_SYM || atom_gettype(argv + 1) == A_SYM) return ZAM_ERR_NONE;
    const t_atom_float a = atom_getfloat(argv), b = atom_getfloat(argv + 1);
    // Both ends are checked before either is stored, so a bad second number cannot leave a
    // half-changed range.
    if (refuse_nonfinite(x, syms().parameter_modrange, a) || refuse_nonfinite(x, syms().parameter_modrange, b))
        return ZAM_ERR_NONE;
    // The pair may come in either order: 10 2 stores minimum 2 and maximum 10. Going through the
    // attributes runs modbound_set for each end instead of writing the fields directly.
    object_attr_setfloat(x, syms().parameter_modmin, b < a ? b : a);
    object_attr_setfloat(x, syms().parameter_modmax, b < a ? a : b);
    return ZAM_ERR_NONE;
}

t_zam_err modrange_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    char alloc = 0;
    // Room for exactly two atoms, minimum first. When that fails the count is set to zero, so the
    // caller does not read atoms that were never filled in.
    if (atom_alloc_array(2, argc, argv, &alloc) != ZAM_ERR_NONE) {
        *argc = 0;
        return ZAM_ERR_GENERIC;
    }
    atom_setfloat(*argv, x->parameter_modmin);
    atom_setfloat(*argv + 1, x->parameter_modmax);
    return ZAM_ERR_NONE;
}

// ---- Unit style and custom units. ----

bool units_disabled(const t_param_object *x) {
    // Custom unit text applies only to the custom unit style on a Float or Int. Both fields are
    // read from the object, so callers must store a new type or style before asking.
    return !(x->parameter_unitstyle == PARAM_UNITSTYLE_CUSTOM &&
             (x->parameter_type == PARAM_TYPE_FLOAT || x->parameter_type == PARAM_TYPE_INT));
}

t_zam_err unitstyle_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    // Without an owner the style is not even stored, unlike in type_set, which stores the type
    // first and tests for the owner later.
    if (no_atoms(argc, argv) || !x->owner) return ZAM_ERR_NONE;
    t_atom_long style = atom_getlong(argv);
    // Out-of-range styles are clamped to 0 through 10 instead of refused: 42 becomes 10.
    if (style < 0) style = 0;
    if (style > 10) style = 10;
    x->parameter_unitstyle = style;
    // Comes after the store because units_disabled reads the new style from the object.
    dependent_setting(x, syms().parameter_units, units_disabled(x));
    return ZAM_ERR_NONE;
}

t_zam_err units_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    // An empty message is meaningful here: it clears the unit text.
    if (no_atoms(argc, argv)) {
        x->parameter_units = syms().empty;
        return ZAM_ERR_NONE;
    }
    char buffer[4096];
    // Passing a pointer that is not null makes atom_gettext write into this local buffer, with
    // size as its limit, so nothing has to be freed.
    char *text = buffer;
    t_atom_long size = sizeof buffer;
    // Leaves a valid empty text in case the conversion writes nothing, so the units then become
    // the empty symbol.
    buffer[0] = 0;
    atom_gettext(argc, argv, &size, &text, 0x02);
    x->parameter_units = gensym(buffer);
    return ZAM_ERR_NONE;
}

// ---- Initial value. ----

// The flag of the owned atom arrays: they free the objects among their atoms.
void own_children(t_atomarray *a) {
    // The flag is added to those already set. Null is accepted because param_object_copy passes
    // the result of a clone without checking it.
    if (a) atomarray_flags(a, atomarray_getflags(a) | ATOMARRAY_FLAG_FREECHILDREN);
}

// Takes ownership of the new array and frees the old one. Null simply clears the initial value.
// The array passed in must not be the one already held, since that is freed first.
void replace_initial(t_param_object *x, t_atomarray *a) {
    if (x->parameter_initial) object_free(x->parameter_initial);
    x->parameter_initial = a;
}

// Accepts either one atom holding an atom array, which is cloned whole, or a plain list, which is
// copied with its objects cloned. Either way the parameter owns its array and the sender keeps its
// own. A failed allocation or clone leaves the old initial value in place.
t_zam_err initial_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    if (atomisatomarray(argv)) {
        t_atomarray *copy = atomarray_clone(static_cast<t_atomarray *>(atom_getobj(argv)));
        if (!copy) return ZAM_ERR_NONE;
        own_children(copy);
        replace_initial(x, copy);
        return ZAM_ERR_NONE;
    }
    // A numeric type keeps the first atom only: 64 65 66 stores just 64.
    const t_atom_long count = numeric_type(x->parameter_type) ? 1 : argc;
    t_atom *atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(count) * sizeof(t_atom)));
    if (!atoms) return ZAM_ERR_NONE;
    // At this point the copied atoms still refer to the sender's objects. The loop below must
    // replace those before the array gets the flag that frees its objects, or they would be freed
    // along with it.
    std::memcpy(atoms, argv, static_cast<size_t>(count) * sizeof(t_atom));
    // The new array frees the objects among its atoms, so it holds copies of
    // its own: a dictionary or any other clonable object is cloned, one that
    // cannot be cloned is left out as the empty symbol.
    for (t_atom_long i = 0; i < count; ++i) {
        if (atom_gettype(atoms + i) != A_OBJ) continue;
        t_object *o = static_cast<t_object *>(atom_getobj(atoms + i));
        void *c = (o && object_clonable(o)) ? object_clone(o) : nullptr;
        if (c)
            atom_setobj(atoms + i, c);
        else
            atom_setsym(atoms + i, syms().empty);
    }
    // The buffer is freed at the end on both paths, so the array works with its own copy of the
    // atoms. The cloned objects pass to the array on success.
    t_atomarray *a = atomarray_new(count, atoms);
    if (a) {
        own_children(a);
        replace_initial(x, a);
        // Until registration has finished, the initial atoms also go to the blob value. Afterwards
        // a new initial value leaves the current one alone.
        if (!x->initialized) param_object_parameter_setblobval(x, count, atoms);
    } else {
        // No array took over the clones, so they are freed here, before the buffer that holds the
        // only pointers to them.
        for (t_atom_long i = 0; i < count; ++i)
            if (atom_gettype(atoms + i) == A_OBJ) object_free(atom_getobj(atoms + i));
    }
    sysmem_freeptr(atoms);
    return ZAM_ERR_NONE;
}

t_zam_err initial_get(t_param_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    // With no initial value stored, argc and argv stay as they came and the call reports success.
    if (!x->parameter_initial || !argc || !argv) return ZAM_ERR_NONE;
    t_atom_long n = 0;
    t_atom *src = nullptr;
    atomarray_getatoms(x->parameter_initial, &n, &src);
    if (n <= 0) return ZAM_ERR_NONE;
    // Allocation works on local copies, and the caller's count and pointer change only once it has
    // succeeded.
    t_atom_long ac = *argc;
    t_atom *av = *argv;
    char alloc = 0;
    if (atom_alloc_array(n, &ac, &av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    // Copies the atoms but not the objects they refer to. Those still belong to parameter_initial,
    // so the caller must not free them or keep them beyond the next change of the initial value.
    std::memcpy(av, src, static_cast<size_t>(n) * sizeof(t_atom));
    *argc = ac;
    *argv = av;
    return ZAM_ERR_NONE;
}

t_zam_err initial_enable_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv);

// ---- Type. ----

// Sets a double setting through its attribute, as a 32-bit float.
void set_through(t_param_object *x, t_symbol *name, double v) {
    // Going through the attribute runs the setter, here finite_set for both limits, where a direct
    // write to the field would bypass it.
    object_attr_setfloat(x, name, static_cast<t_atom_float>(v));
}

// Sets an attribute-attribute of the attribute object attr from text.
void set_parsed(t_object *attr, t_symbol *name, const char *text) {
    if (!attr) return;
    // An existing mark is changed, a missing one is added as a long, the same approach as in
    // dependent_setting but with the values given as text.
    if (object_attr_get(attr, name))
        object_attr_setparse(attr, name, text);
    else
        object_addattr_parse(attr, name->s_name, syms().t_long, 0, text);
}

// The menu of a setting restricted to the entries the type allows: on the
// owner's "valueof" entry and on the owner's own copy.
void restrict_menu(t_param_object *x, t_symbol *setting, t_symbol *own, const char *enabled) {
    // The caller must make sure that both valueof_link and the owner exist. If the setting has no
    // entry, the owner's copy is left alone as well.
    t_object *entry = object_attr_get(x->valueof_link, setting);
    if (!entry) return;
    set_parsed(entry, syms().enumenabled, enabled);
    if (t_object *copy = object_attr_get(x->owner, own)) {
        set_parsed(copy, syms().enumenabled, enabled);
        // Sent only for the owner's copy, after its new menu is in place, so that listeners to the
        // owner read the finished state.
        object_notify(x->owner, syms().attr_modified, copy);
    }
}

t_zam_err type_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    t_atom_long type = atom_getlong(argv);
    // Clamped to 0 through 4, so -3 becomes 0 and 9 becomes 4. The modmenus lookup further down
    // relies on this range.
    if (type < 0) type = 0;
    if (type > 4) type = 4;
    // Stored before anything else because the visibility setter and units_disabled read the type
    // from the object.
    x->parameter_type = type;
    if (type == PARAM_TYPE_ENUM) {
        // The values of an Enum are item numbers, so four items give the limits 0 and 3.
        set_through(x, syms().parameter_lmin, 0);
        set_through(x, syms().parameter_lmax, x->enum_count - 1);
        // The current value is passed on last, when both limits already have their new values.
        param_object_parameter_setlval(x, x->parameter_lval);
    } else if (numeric_type(type)) {
        // The limits are taken again from mmin and mmax, which the Enum branch does not write. A
        // Float with 0 to 127 that becomes a four-item Enum has 0 to 3, and gets 0 to 127 back on
        // its return. Stored types leave the limits as they are.
        set_through(x, syms().parameter_lmin, x->parameter_mmin);
        set_through(x, syms().parameter_lmax, x->parameter_mmax);
        param_object_parameter_setlval(x, x->parameter_lval);
    }
    // Sends the visibility through its own setter again, under the new type. A 0 is raised to 1
    // when the type becomes a stored one, and stays 1 when the type changes back.
    object_attr_setlong(x, syms().parameter_invisible, x->parameter_invisible);
    // What follows concerns marks and menus on the owner; the parameter's own fields are complete
    // by now.
    if (!x->owner) return ZAM_ERR_NONE;

    // Two groups decide the marks: stored types lose every setting below, while an Enum loses only
    // unit style, units and the modulation settings.
    const bool stored = stored_type(type), enumish = stored || type == PARAM_TYPE_ENUM;
    const Syms &y = syms();
    dependent_setting(x, y.parameter_range, stored);
    dependent_setting(x, y.parameter_unitstyle, enumish);
    dependent_setting(x, y.parameter_exponent, stored);
    dependent_setting(x, y.parameter_steps, stored);
    dependent_setting(x, y.parameter_speedlim, stored);
    dependent_setting(x, y.parameter_defer, stored);
    dependent_setting(x, y.parameter_units, units_disabled(x));
    dependent_setting(x, y.parameter_info, stored);
    dependent_setting(x, y.parameter_modmode, enumish);
    // Modulation range needs both a type that can be modulated and the absolute mode. modmode_set
    // applies the second condition when the mode changes; here a change of type applies both.
    dependent_setting(x, y.parameter_modrange, enumish || x->parameter_modmode != PARAM_MOD_ABSOLUTE);

    if (x->valueof_link) {
        // One string per type, indexed by the clamped type, with one flag per modulation mode. For
        // Int, "1 0 0 0 1" leaves only the first and last entries, the two modes that
        // modmode_allowed accepts.
        static const char *const modmenus[] = {"1 1 1 1 1", "1 0 0 0 1", "1 0 0 0 0", "0 0 0 0 0", "0 0 0 0 0"};
        restrict_menu(x, y.parameter_modmode, y.u_parameter_modmode, modmenus[type]);
        // A stored type has entry 0 switched off, in line with invisible_set, which turns 0 into 1
        // for it.
        restrict_menu(x, y.parameter_invisible, y.u_parameter_invisible, stored ? "0 1 1" : "1 1 1");
    }
    return ZAM_ERR_NONE;
}

t_zam_err initial_enable_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    // Compared with zero instead of cast to char, so a value like 256, whose low byte is zero,
    // still switches it on.
    x->parameter_initial_enable = atom_getlong(argv) != 0 ? 1 : 0;
    // Switching it on for an initialized parameter takes the current value as the initial one, and
    // does so again on each repeat. Before initialization this is skipped, so an initial value set
    // during loading is not overwritten.
    if (x->parameter_initial_enable && x->initialized && x->owner) object_parameter_current_to_initial(x->owner);
    return ZAM_ERR_NONE;
}

// ---- Messages. ----

void *autoclient_add(t_param_object *x) {
    // A plain count of clients: each add needs exactly one matching remove.
    x->autoclient_count++;
    return nullptr;
}
void *autoclient_remove(t_param_object *x) {
    x->autoclient_count--;
    return nullptr;
}

// This callback and the next two are what param_object_new gives to its qelems and its clock. They
// receive the parameter as their argument and pass it straight on.
void registration_run(t_param_object *x) { param_object_loadfn(x); }
void slclock_run(t_param_object *x) { param_object_slclock(x); }
void deferq_run(t_param_object *x) { param_object_deferq(x); }

// ---- The class. ----

struct AttrRow {
    const char *name;
    const char *type;
    // Access flags handed to the attribute, zero when it is open to everyone.
    t_atom_long flags;
    method get; // null: the stored value
    method set; // null: the stored value
    // Position of the field in t_param_object. It may be zero only when the row has both a getter
    // and a setter that do not use it; a null accessor and finite_set both work on the field found
    // here.
    size_t offset;
    // Registers the attribute as a list of up to 256 atoms instead of a single value.
    bool array;
};

#define ZAM_PARAM_AT(f) offsetof(t_param_object, f)

void add_attributes(t_class *c) {
    const method link_g = as_method(link_get), link_s = as_method(link_set), fin = as_method(finite_set);
    // Where an accessor is null the field is reached through its offset and declared type, so the
    // type text must agree with the field's type in t_param_object.
    const AttrRow rows[] = {
        {"parameter_order", "long", 0, nullptr, as_method(order_set), ZAM_PARAM_AT(parameter_order), false},
        {"parameter_index", "long", kHidden, nullptr, nullptr, ZAM_PARAM_AT(parameter_index), false},
        {"parameter_linknames", "char", 0, nullptr, nullptr, ZAM_PARAM_AT(parameter_linknames), false},
        {"parameter_longname", "symbol", 0, nullptr, as_method(longname_set), ZAM_PARAM_AT(parameter_longname), false},
        {"parameter_scriptname", "symbol", 0, link_g, link_s, 0, false},
        {"parameter_shortname", "symbol", 0, nullptr, as_method(shortname_set),
         ZAM_PARAM_AT(parameter_shortname), false},
        {"parameter_type", "long", 0, nullptr, as_method(type_set), ZAM_PARAM_AT(parameter_type), false},
        {"parameter_mmin", "float64", 0, as_method(mmin_get), as_method(mmin_set), ZAM_PARAM_AT(parameter_mmin), false},
        {"parameter_mmax", "float64", 0, as_method(mmax_get), as_method(mmax_set), ZAM_PARAM_AT(parameter_mmax), false},
        {"parameter_mval", "atom", 0, as_method(mval_get), as_method(mval_set), 0, false},
        {"parameter_enum", "atom", 0, as_method(enum_get), as_method(enum_set), 0, true},
        {"parameter_range", "atom", 0, as_method(range_get), as_method(range_set), 0, true},
        {"parameter_lmin", "float64", 0, nullptr, fin, ZAM_PARAM_AT(parameter_lmin), false},
        {"parameter_lmax", "float64", 0, nullptr, fin, ZAM_PARAM_AT(parameter_lmax), false},
        {"parameter_lval", "float64", 0, link_g, as_method(lval_set), ZAM_PARAM_AT(parameter_lval), false},
        {"parameter_modmode", "long", 0, as_method(modmode_get), as_method(modmode_set),
         ZAM_PARAM_AT(parameter_modmode), false},
        {"parameter_modmin", "float64", 0, nullptr, as_method(modbound_set), ZAM_PARAM_AT(parameter_modmin), false},
        {"parameter_modmax", "float64", 0, nullptr, as_method(modbound_set), ZAM_PARAM_AT(parameter_modmax), false},
        {"parameter_modrange", "atom", 0, as_method(modrange_get), as_method(modrange_set), 0, true},
        {"parameter_initial_enable", "char", 0, nullptr, as_method(initial_enable_set),
         ZAM_PARAM_AT(parameter_initial_enable), false},
        {"parameter_initial", "atom", 0, as_method(initial_get), as_method(initial_set), 0, true},
        {"parameter_initial_editable", "char", 0, link_g, link_s, 0, false},
        {"parameter_unitstyle", "long", 0, nullptr, as_method(unitstyle_set), ZAM_PARAM_AT(parameter_unitstyle), false},
        {"parameter_exponent", "float64", 0, nullptr, fin, ZAM_PARAM_AT(parameter_exponent), false},
        {"parameter_steps", "long", 0, nullptr, as_method(steps_set), ZAM_PARAM_AT(parameter_steps), false},
        {"parameter_speedlim", "float64", 0, nullptr, fin, ZAM_PARAM_AT(parameter_speedlim), false},
        {"parameter_defer", "char", 0, nullptr, nullptr, ZAM_PARAM_AT(parameter_defer), false},
        {"parameter_units", "symbol", 0, nullptr, as_method(units_set), ZAM_PARAM_AT(parameter_units), false},
        {"parameter_info", "symbol", 0, nullptr, nullptr, ZAM_PARAM_AT(parameter_info), false},
        {"parameter_bogus", "long", 0, nullptr, nullptr, ZAM_PARAM_AT(parameter_bogus), false},
        // The inspector reads "readonly"; the flag keeps typed messages out.
        {"parameter_focus", "char", kUserReadOnly, nullptr, nullptr, ZAM_PARAM_AT(parameter_focus), false},
        {"parameter_annotation_name", "symbol", 0, nullptr, nullptr, ZAM_PARAM_AT(parameter_annotation_name),
         false},
        {"parameter_invisible", "char", 0, as_method(invisible_get), as_method(invisible_set),
         ZAM_PARAM_AT(parameter_invisible),
         false},
        {"parameter_type_enable", "char", 0, link_g, link_s, 0, false},
        {"parameter_automation_value", "float64", 0, nullptr, fin, ZAM_PARAM_AT(parameter_automation_value), false},
        {"parameter_modulation_value", "float64", 0, nullptr, fin, ZAM_PARAM_AT(parameter_modulation_value), false},
        {"parameter_automation_state", "long", 0, nullptr, nullptr, ZAM_PARAM_AT(parameter_automation_state), false},
        {"parameter_dirty", "char", 0, nullptr, nullptr, ZAM_PARAM_AT(parameter_dirty), false},
        {"parameter_assignment_text_midi", "symbol", 0, nullptr, nullptr,
         ZAM_PARAM_AT(parameter_assignment_text_midi), false},
        {"parameter_assignment_text_key", "symbol", 0, nullptr, nullptr, ZAM_PARAM_AT(parameter_assignment_text_key),
         false},
        {"parameter_assignment_text_macro", "symbol", 0, nullptr, nullptr,
         ZAM_PARAM_AT(parameter_assignment_text_macro), false},
        {"parameter_learning_mode", "long", kReadOnly, as_method(param_object_parameter_learning_mode_get), nullptr,
         ZAM_PARAM_AT(parameter_learning_mode), false},
        {"parameter_fileref_path", "symbol", kUserReadOnly, nullptr, as_method(param_object_parameter_fileref_path_set),
         ZAM_PARAM_AT(parameter_fileref_path), false},
        {"parameter_fileref_displaypath", "symbol", kReadOnly, nullptr, nullptr,
         ZAM_PARAM_AT(parameter_fileref_displaypath), false},
        {"parameter_fileref_displayname", "symbol", kReadOnly, nullptr, nullptr,
         ZAM_PARAM_AT(parameter_fileref_displayname), false},
    };
    for (const AttrRow &r : rows) {
        t_object *a = r.array ? attr_offset_array_new(r.name, gensym(r.type), 256, r.flags, r.get, r.set, 0,
                                                      static_cast<t_atom_long>(r.offset))
                              : attr_offset_new(r.name, gensym(r.type), r.flags, r.get, r.set,
                                                static_cast<t_atom_long>(r.offset));
        // An attribute that could not be created is left out and the others are still added.
        if (a) class_addattr(c, a);
    }
    // Must come after the loop, since the class has no such attributes to find before it.
    g_lval_attr = class_attr_get(c, syms().parameter_lval);
    g_mval_attr = class_attr_get(c, syms().parameter_mval);
    class_attr_addattr_parse(c, "parameter_focus", "readonly", syms().t_long, 0, "1");
}

#undef ZAM_PARAM_AT

// The labels and key names the parameter code compares against.
void intern_names() {
    // Only the entries in the symbol table matter, so the returned pointers are dropped. A name
    // listed here that already exists is simply found again.
    static const char *const names[] = {
        "_parameter_range", "_parameter_unitstyle", "_parameter_exponent", "_parameter_steps",
        "_parameter_speedlim", "_parameter_defer", "_parameter_units", "_parameter_info", "_parameter_modmode",
        "_parameter_modrange", "_parameter_invisible", "Float", "Int (0-255)", "Enum", "Blob", "File",
        "Automated and Stored", "Stored Only", "Hidden", "None", "Unipolar", "Bipolar", "Additive", "Absolute",
        "Integer", "Floating-point", "Milliseconds", "Frequency (Hertz)", "Loudness (Decibels)", "Percent",
        "Stereo Pan", "Semitones", "Midi Note Names", "Custom", "Native (Type-based)", "Exponential",
        "Scale & Offset", "deviceselected", "zokf_kernel", "showhelptext", "clearhelptext", "valueof",
        "parameter_index"};
    for (const char *n : names) gensym(n);
}

} // namespace

extern "C" {

void parameter_init(void) {
    // Makes a repeated call harmless: the class and the units started below are set up once.
    if (g_param_object_class) return;
    t_class *c = class_new("param_object", as_method(param_object_new), as_method(param_object_free),
                           static_cast<t_atom_long>(sizeof(t_param_object)), nullptr, A_CANT, 0);
    // On failure the global stays null and nothing else is started, so a later call can try again.
    if (!c) return;
    // Tells the class where in each object its obex pointer lies.
    class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_param_object, obex)));
    // A_CANT marks these methods as called from C with untyped arguments, so they cannot be sent
    // as ordinary messages.
    class_addmethod(c, as_method(param_object_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(param_object_automate), "param_automate", A_CANT, 0);
    class_addmethod(c, as_method(param_object_modulate), "param_modulate", A_CANT, 0);
    class_addmethod(c, as_method(autoclient_add), "parameter_autoclient_add", A_CANT, 0);
    class_addmethod(c, as_method(autoclient_remove), "parameter_autoclient_remove", A_CANT, 0);
    add_attributes(c);
    class_register(syms().nobox, c);
    // Set only after attributes and methods are complete and the class is registered, since
    // param_object_new creates objects as soon as it is not null.
    g_param_object_class = c;
    intern_names();
    param_global_init();
    param_hub_init();
    param_tester_init();
}

t_param_object *param_object_new(void *owner) {
    // No parameter can be created before parameter_init has succeeded; callers have to cope with
    // null.
    if (!g_param_object_class) return nullptr;
    auto *x = static_cast<t_param_object *>(object_alloc(g_param_object_class));
    if (!x) return nullptr;
    const Syms &y = syms();
    x->owner = static_cast<t_object *>(owner);
    x->parameter_index = -1;
    // Text fields start as the empty symbol, not as null, because the code tests for "no name" by
    // comparing with it, as param_object_toplevelpatcher does for table_name.
    for (t_symbol **s : {&x->parameter_longname, &x->parameter_shortname, &x->parameter_units, &x->parameter_info,
                         &x->table_name, &x->parameter_annotation_name, &x->parameter_assignment_text_midi,
                         &x->parameter_assignment_text_key, &x->parameter_assignment_text_macro,
                         &x->parameter_fileref_path, &x->parameter_fileref_displaypath,
                         &x->parameter_fileref_displayname})
        *s = y.empty;
    // The three upper bounds start alike, and only the upper ends are set here.
    x->parameter_mmax = x->parameter_lmax = x->parameter_modmax = 127;
    x->parameter_unitstyle = PARAM_UNITSTYLE_NATIVE;
    x->parameter_exponent = 1;
    x->parameter_speedlim = 1;
    // Never output yet: the first output is not held by the speed limit.
    x->last_output_time = -HUGE_VAL;
    x->no_report_count.store(0);

    // The qelem, the clock and the region are created before the object is registered, so they
    // exist by the time others can find it.
    x->defer_qelem = qelem_new(x, as_method(deferq_run));
    x->speedlim_clock = clock_new(x, as_method(slclock_run));
    x->speedlim_pending = 0;
    x->restored = 1;
    critical_new(&x->region);
    // Registration under a unique name has to come first: the owner can attach as a listener only
    // to a registered object.
    object_register(y.nobox, symbol_unique(), x);
    if (x->owner) object_attach_byptr(x->owner, x);
    // While a patcher is being built, the symbol "#P" is bound to it. When nothing is bound, the
    // parameter does not listen to a patcher.
    if (t_object *patcher = y.pound_p->s_thing) listen_to(x, patcher);
    x->registration_qelem = qelem_new(x, as_method(registration_run));
    return x;
}

void param_object_free(t_param_object *x) {
    if (!x) return;
    const Syms &y = syms();
    // Timed and queued work is cancelled first, so no callback can run on an object that is half
    // taken apart.
    if (x->speedlim_clock) clock_free(x->speedlim_clock);
    if (x->defer_qelem) qelem_free(x->defer_qelem);
    x->speedlim_clock = nullptr;
    x->defer_qelem = nullptr;
    // Ends the listening in both directions, owner to parameter and parameter to owner, and
    // removes the owner's obex entry. After param_object_bogusify the owner is null and the block
    // is skipped.
    if (x->owner) {
        object_detach_byptr(x->owner, x);
        object_detach_byptr(x, x->owner);
        object_obex_chuck(x->owner, y.underscore_parameter);
    }
    stop_listening(x);
    object_unregister(x);
    if (x->registration_qelem) qelem_free(x->registration_qelem);
    x->registration_qelem = nullptr;
    sysmem_freeptr(x->enum_items);
    x->enum_items = nullptr;
    x->enum_count = 0;
    if (x->parameter_initial) object_free(x->parameter_initial);
    x->parameter_initial = nullptr;
    // The parameter may be listed in two tables of its top patcher: one keyed by long name, the
    // other by the object itself. Both entries must go, or a lookup would find freed memory.
    if (x->table_name && x->table_name != y.empty) {
        auto *names = static_cast<t_hashtab *>(object_findregistered(y.parameter_ns, x->table_name));
        // The key is the current long name, so this relies on the table entry and the field
        // agreeing.
        if (names) hashtab_chuckkey(names, x->parameter_longname);
        // The reverse table hangs on the table name's s_thing and uses the object's address as its
        // key. A stale entry could later be taken for a new object at the same address.
        if (auto *reverse = reinterpret_cast<t_hashtab *>(x->table_name->s_thing))
            hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(x));
    }
    if (x->blob_value) object_free(x->blob_value);
    x->blob_value = nullptr;
    if (x->region) critical_free(x->region);
    x->region = nullptr;
}

// Moves the state of one parameter onto its successor by writing the fields directly. The setters
// do not run, so nothing is clamped, no disabled marks change and no registration is queued.
void param_object_copy(t_param_object *src, t_param_object *dst) {
    // The test for equal pointers is needed: the target's items and arrays are freed below and
    // would otherwise be the source's own.
    if (!src || !dst || src == dst) return;
    dst->parameter_order = src->parameter_order;
    dst->parameter_longname = src->parameter_longname;
    dst->parameter_shortname = src->parameter_shortname;
    dst->parameter_index = src->parameter_index;
    dst->parameter_automation_state = src->parameter_automation_state;
    dst->parameter_dirty = src->parameter_dirty;
    dst->parameter_assignment_text_midi = src->parameter_assignment_text_midi;
    dst->parameter_assignment_text_key = src->parameter_assignment_text_key;
    dst->parameter_assignment_text_macro = src->parameter_assignment_text_macro;
    dst->parameter_learning_mode = src->parameter_learning_mode;
    dst->parameter_fileref_path = src->parameter_fileref_path;
    dst->parameter_fileref_displaypath = src->parameter_fileref_displaypath;
    dst->parameter_fileref_displayname = src->parameter_fileref_displayname;
    // The fields above are carried over in any case; the settings below only when the source is
    // not read-only, so otherwise the successor keeps its own.
    if (!src->readonly) {
        dst->parameter_type = src->parameter_type;
        dst->parameter_mmin = src->parameter_mmin;
        dst->parameter_mmax = src->parameter_mmax;
        t_atom *items = nullptr;
        if (src->enum_count > 0 && src->enum_items) {
            const size_t bytes = static_cast<size_t>(src->enum_count) * sizeof(t_atom);
            // The successor gets its own item list, since each parameter frees its list in
            // param_object_free.
            items = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(bytes)));
            if (items) std::memcpy(items, src->enum_items, bytes);
        }
        sysmem_freeptr(dst->enum_items);
        dst->enum_items = items;
        // Count and pointer stay in agreement: if the allocation failed, the successor has no
        // items and a count of zero.
        dst->enum_count = items ? src->enum_count : 0;
        dst->parameter_lmin = src->parameter_lmin;
        dst->parameter_lmax = src->parameter_lmax;
        dst->parameter_modmin = src->parameter_modmin;
        dst->parameter_modmax = src->parameter_modmax;
        dst->parameter_modmode = src->parameter_modmode;
        dst->parameter_initial_enable = src->parameter_initial_enable;
        // A source without an initial value, or a failed clone, yields null, which clears the
        // successor's initial value as well.
        t_atomarray *initial = src->parameter_initial ? atomarray_clone(src->parameter_initial) : nullptr;
        own_children(initial);
        replace_initial(dst, initial);
        dst->parameter_exponent = src->parameter_exponent;
        dst->parameter_speedlim = src->parameter_speedlim;
        dst->parameter_unitstyle = src->parameter_unitstyle;
        dst->parameter_steps = src->parameter_steps;
        dst->parameter_defer = src->parameter_defer;
        dst->parameter_units = src->parameter_units;
        dst->parameter_info = src->parameter_info;
        dst->parameter_annotation_name = src->parameter_annotation_name;
        dst->parameter_invisible = src->parameter_invisible;
        // Unlike the initial value, a missing blob leaves the successor's own blob in place.
        if (src->blob_value) {
            if (dst->blob_value) object_free(dst->blob_value);
            dst->blob_value = atomarray_clone(src->blob_value);
            own_children(dst->blob_value);
        }
    }
    // From here on initial_set no longer copies new initial atoms into the blob value.
    dst->initialized = 1;
}

// Cuts the parameter off from its owner but keeps the object alive as a placeholder, with
// parameter_bogus telling whether the owner was freed or replaced.
void param_object_bogusify(t_param_object *x, void *sender) {
    if (!x) return;
    if (sender) object_detach_byptr(x, sender);
    if (x->owner) object_detach_byptr(x->owner, x);
    // Freed is the default, and stays whenever the patcher, its controller, the open transaction
    // or one of the names cannot be found.
    t_atom_long state = PARAM_BOGUS_FREED;
    t_object *patcher = nullptr;
    if (x->owner && object_obex_lookup(x->owner, syms().pound_p, &patcher) == 0 && patcher) {
        t_object *controller = jpatcher_get_controller(patcher);
        t_jundo_commandgroup *top = controller ? jpatchercontroller_toptransaction(controller) : nullptr;
        const char *name = top ? jundo_commandgroup_getname(top) : nullptr;
        const char *replace = nullptr;
        // The transaction is recognized by its displayed name, so the comparison uses the
        // localized text for "replace" and not a fixed English word.
        localize_lookupstring(syms().transactions, syms().replace, &replace);
        if (name && replace && std::strcmp(name, replace) == 0) state = PARAM_BOGUS_REPLACED;
    }
    if (x->owner) {
        // The path must be taken before the owner is cleared, because param_object_get_boxpath
        // answers the empty symbol without an owner.
        x->former_boxpath = param_object_get_boxpath(x);
        x->owner = nullptr;
    }
    // Set last and through the attribute, so anyone told of the change finds the owner already
    // gone and the former path stored.
    object_attr_setlong(x, syms().parameter_bogus, state);
}

t_object *param_object_toplevelpatcher(t_param_object *x) {
    if (!x || !x->owner) return nullptr;
    t_object *patcher = nullptr;
    if (object_obex_lookup(x->owner, syms().pound_p, &patcher) != 0 || !patcher) return nullptr;
    t_object *top = jpatcher_get_toppatcher(patcher);
    // Besides returning the top patcher, the call fills in the table name the first time one is
    // found. A name already set is kept, even if the top patcher differs later.
    if (top && (!x->table_name || x->table_name == syms().empty))
        x->table_name = param_object_patcher_to_hashtab_name(top);
    return top;
}

t_atom_long param_object_determine_readonly(t_param_object *x) {
    if (!x || !x->owner) return 0;
    t_object *p = nullptr;
    if (object_obex_lookup(x->owner, syms().pound_p, &p) != 0) return 0;
    // Every patcher from the owner's up to the top level, the top excluded.
    for (; p; p = jpatcher_get_parentpatcher(p)) {
        // A patcher without a parent is the top level, and its file does not count. For an owner
        // in C, inside B, inside top patcher A, the files of C and B are checked; an owner
        // directly in A gives 0.
        if (!jpatcher_get_parentpatcher(p)) break;
        t_symbol *file = object_attr_getsym(p, syms().filepath);
        // One enclosing patcher with a file path of its own is enough to make the parameter
        // read-only.
        if (file && file != syms().empty) return 1;
    }
    return 0;
}

t_symbol *param_object_get_boxpath(t_param_object *x) {
    if (!x || !x->owner) return syms().empty;
    // The path the box's parameter face works out, when it has one.
    if (t_object *valueof = x->valueof_link ? x->valueof_link : object_attr_get(x->owner, syms().valueof)) {
        static t_symbol *const s_path = gensym("parameter_path");
        t_symbol *path = object_attr_get(valueof, s_path) ? object_attr_getsym(valueof, s_path) : nullptr;
        if (path && path != syms().empty) return path;
    }
    t_object *box = nullptr;
    object_obex_lookup(x->owner, syms().pound_b, &box);
    return jbox_get_boxpath(box);
}

t_atom_long param_object_find_by_order(t_param_object *x, t_atom_long order) {
    // Answers 1 or 0, not the object, so a caller can use it as a test while going through
    // parameters. A null parameter gives 0.
    return x && x->parameter_order == order ? 1 : 0;
}

} // extern "C"
