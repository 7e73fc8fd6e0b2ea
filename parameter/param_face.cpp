// The parameter face of a box: switching parameter mode on builds the
// instance attribute "valueof" with its attribute-attributes, the child
// "parameter_owner" and the settings as child attributes that forward to the
// parameter object (or work a rule out on the box side), and the box's
// "annotation_name"; switching it off takes the face away again while the
// parameter object keeps the settings.  Also the box path and the scripting
// name.
#include "parameter/param_face_internal.h"
#include "parameter/param_links_internal.h"

#include <cstring>
#include <string>

using namespace zam_param;

namespace {

struct FaceSyms {
    t_symbol *parameter_owner, *parameter_path, *annotation_name, *inspector, *blobenable, *enumvals, *id, *getassoc,
        *getindex, *u_parameter_type, *u_parameter_initial, *parameter_enable;
};
// The two u_ symbols are spelled with a leading underscore. They name attributes looked up or
// deleted on the box itself, whereas the plain parameter names are children of "valueof".
const FaceSyms &fsyms() {
    static const FaceSyms s = [] {
        FaceSyms y{};
        y.parameter_owner = gensym("parameter_owner");
        y.parameter_path = gensym("parameter_path");
        y.annotation_name = gensym("annotation_name");
        y.inspector = gensym("inspector");
        y.blobenable = gensym("blobenable");
        y.enumvals = gensym("enumvals");
        y.id = gensym("id");
        y.getassoc = gensym("getassoc");
        y.getindex = gensym("getindex");
        y.u_parameter_type = gensym("_parameter_type");
        y.u_parameter_initial = gensym("_parameter_initial");
        y.parameter_enable = gensym("parameter_enable");
        return y;
    }();
    return s;
}

bool no_atoms(t_atom_long argc, const t_atom *argv) { return argc <= 0 || !argv; }

t_symbol *name_of(t_object *attr) { return reinterpret_cast<t_attr *>(attr)->name; }

t_param_object *record_of(t_object *box) {
    t_object *p = nullptr;
    if (!box || object_obex_lookup(box, syms().underscore_parameter, &p) != 0 || !p) return nullptr;
    // The cast to a record happens only after the class name matches, so callers need to test for
    // nullptr and nothing else.
    return object_classname(p) == gensym("param_object") ? P(p) : nullptr;
}

t_object *box_of(t_object *o) {
    t_object *b = nullptr;
    if (!o || object_obex_lookup(o, syms().pound_b, &b) != 0) return nullptr;
    return b;
}

t_object *patcher_of(t_object *o) {
    t_object *p = nullptr;
    if (!o || object_obex_lookup(o, syms().pound_p, &p) != 0) return nullptr;
    return p;
}

// One atom for a getter: -1 when none can be had.
bool one_atom(t_atom_long *argc, t_atom **argv) {
    // atom_alloc uses the caller's atoms when there are some and otherwise allocates one, which
    // the caller then owns. The getters run this first, so *argv can be written to afterwards.
    if (!argc || !argv) return false;
    char alloc = 0;
    return atom_alloc(argc, argv, &alloc) == ZAM_ERR_NONE;
}

t_atom_long attr_long(t_object *attr, t_symbol *name) {
    // A missing attribute reads as 0, the same as a mark that is switched off. The type checks
    // below depend on that.
    return attr && object_attr_get(attr, name) ? object_attr_getlong(attr, name) : 0;
}

// ---- The scalar family: set through the record's attribute, read from
// its stored field. ----

t_zam_err scalar_set(t_object *valueof, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    t_param_object *p = object_parameter_getparameter(valueof);
    if (!p) return ZAM_ERR_NONE;
    t_symbol *name = name_of(attr);
    // The child and the record's attribute share one name, and that name is the whole link between
    // them. A child with no namesake on the record is ignored without an error.
    auto *own = reinterpret_cast<t_attr *>(object_attr_get(p, name));
    if (!own) return ZAM_ERR_NONE;
    const Syms &y = syms();
    // The type comes from the record's attribute, not from the child. Char and long settings both
    // take the last branch, since either is set from a long.
    if (own->type == y.t_float64)
        object_attr_setfloat(p, name, atom_getfloat(argv));
    else if (own->type == y.t_symbol_)
        object_attr_setsym(p, name, atom_getsym(argv));
    else
        object_attr_setlong(p, name, atom_getlong(argv));
    return ZAM_ERR_NONE;
}

t_zam_err scalar_get(t_object *valueof, t_object *attr, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    t_param_object *p = object_parameter_getparameter(valueof);
    if (!p) return ZAM_ERR_NONE;
    // The stored value itself, not what the record's getter makes of it.
    auto *own = reinterpret_cast<t_attr_offset *>(object_attr_get(p, name_of(attr)));
    if (!own) return ZAM_ERR_NONE;
    // The offset counts from the start of the record, so this getter fits only settings that the
    // record declares as offset attributes over its own fields.
    const char *field = reinterpret_cast<const char *>(p) + own->offset;
    const Syms &y = syms();
    // The field must be read at its own width: a char read as a t_atom_long would take in the
    // bytes beside it. A null symbol field is answered as the empty symbol, so the reader always
    // gets a usable pointer.
    t_symbol *type = own->attr.type;
    if (type == y.t_float64)
        atom_setfloat(*argv, *reinterpret_cast<const double *>(field));
    else if (type == y.t_symbol_) {
        t_symbol *s = *reinterpret_cast<t_symbol *const *>(field);
        atom_setsym(*argv, s ? s : y.empty);
    } else if (type == y.t_char)
        atom_setlong(*argv, *reinterpret_cast<const char *>(field));
    else
        atom_setlong(*argv, *reinterpret_cast<const t_atom_long *>(field));
    *argc = 1;
    return ZAM_ERR_NONE;
}

// ---- The list family: passed on whole to the record's attribute. ----

t_zam_err list_set(t_object *valueof, t_object *attr, t_atom_long argc, t_atom *argv) {
    // An empty message is dropped here, so a list setting such as "parameter_enum" cannot be
    // cleared by sending no atoms.
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    t_param_object *p = object_parameter_getparameter(valueof);
    return p ? object_attr_setvalueof(p, name_of(attr), argc, argv) : ZAM_ERR_NONE;
}

t_zam_err list_get(t_object *valueof, t_object *attr, t_atom_long *argc, t_atom **argv) {
    t_param_object *p = object_parameter_getparameter(valueof);
    return p ? object_attr_getvalueof(p, name_of(attr), argc, argv) : ZAM_ERR_NONE;
}

// ---- "parameter_mval": the box's own "valueof". ----

t_zam_err mval_set(t_object *valueof, t_object *, t_atom_long argc, t_atom *argv) {
    t_param_object *p = object_parameter_getparameter(valueof);
    if (!p || !p->owner) return ZAM_ERR_NONE;
    // Unlike the other setters, this one writes to the attribute "valueof" of the box and not to
    // the record, and it does not filter out an empty message. The value thus takes the same path
    // as one set on the box directly.
    return object_attr_setvalueof(p->owner, syms().valueof, argc, argv);
}

t_zam_err mval_get(t_object *valueof, t_object *, t_atom_long *argc, t_atom **argv) {
    t_param_object *p = object_parameter_getparameter(valueof);
    if (!p || !p->owner) return ZAM_ERR_NONE;
    return object_attr_getvalueof(p->owner, syms().valueof, argc, argv);
}

// ---- "parameter_lval": the linear value. ----

t_zam_err face_lval_get(t_object *valueof, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    if (t_param_object *p = object_parameter_getparameter(valueof)) {
        atom_setfloat(*argv, p->parameter_lval);
        *argc = 1;
    }
    return ZAM_ERR_NONE;
}

t_zam_err face_lval_set(t_object *valueof, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    t_param_object *p = object_parameter_getparameter(valueof);
    if (!p) return ZAM_ERR_NONE;
    // The record's setter function is called directly instead of through the attribute, so the
    // notifications are sent by hand below. They go out only on success, and "parameter_mval" is
    // announced as well because a new linear value also changes the real one.
    const t_zam_err r = param_object_parameter_lval_setter(p, atom_getfloat(argv));
    if (r == ZAM_ERR_NONE) {
        object_notify(p, syms().attr_modified, attr);
        object_notify(p, syms().attr_modified, object_attr_get(p, syms().parameter_mval));
    }
    return r;
}

// ---- "parameter_type" and whether it may be chosen. ----

t_zam_err type_get(t_object *valueof, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    if (t_param_object *p = object_parameter_getparameter(valueof)) {
        atom_setlong(*argv, p->parameter_type);
        *argc = 1;
    }
    return ZAM_ERR_NONE;
}

// The child starts with "inspector" 0, so a type written here is ignored until
// "parameter_type_enable" is set. With 1, types below PARAM_TYPE_BLOB pass; with 2,
// PARAM_TYPE_BLOB and above pass too. A refused type still returns ZAM_ERR_NONE.
t_zam_err type_set(t_object *valueof, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    const FaceSyms &f = fsyms();
    // A type that the box does not let its users choose stays.
    if (attr_long(attr, f.inspector) == 0) return ZAM_ERR_NONE;
    const t_atom_long type = atom_getlong(argv);
    if (type >= PARAM_TYPE_BLOB && attr_long(attr, f.blobenable) == 0) return ZAM_ERR_NONE;
    if (t_param_object *p = object_parameter_getparameter(valueof))
        object_attr_setlong(p, syms().parameter_type, type);
    return ZAM_ERR_NONE;
}

t_zam_err type_enable_get(t_object *valueof, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    t_object *type = object_attr_get(valueof, syms().parameter_type);
    const FaceSyms &f = fsyms();
    // The two marks add up to the number that was set: 0 for a fixed type, 1 for a free choice, 2
    // for a choice that includes blobs.
    atom_setlong(*argv, type ? attr_long(type, f.inspector) + attr_long(type, f.blobenable) : 0);
    *argc = 1;
    return ZAM_ERR_NONE;
}

t_zam_err type_enable_set(t_object *valueof, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    t_param_object *p = object_parameter_getparameter(valueof);
    t_object *type = object_attr_get(valueof, syms().parameter_type);
    if (!p || !p->owner || !type) return ZAM_ERR_NONE;
    const FaceSyms &f = fsyms();
    const t_atom_long c = atom_getlong(argv);
    // 0 gives the marks 0 and 0, 1 gives 1 and 0, and 2 or more gives 1 and 1. A negative number
    // counts as 1, so -1 is read back as 1.
    const t_atom_long inspector = c != 0 ? 1 : 0, blob = c > 1 ? 1 : 0;
    // When both marks already match, nothing is touched, and the box's own copy of the type
    // attribute is neither added nor deleted again.
    if (attr_long(type, f.inspector) == inspector && attr_long(type, f.blobenable) == blob) return ZAM_ERR_NONE;
    object_attr_setlong(type, f.inspector, inspector);
    object_attr_setlong(type, f.blobenable, blob);
    if (c != 0) {
        object_attr_setparse(type, f.enumvals, blob ? "Float \"Int (0-255)\" Enum Blob" : "Float \"Int (0-255)\" Enum");
        object_parameter_add_dummy_attr(p->owner, valueof, syms().parameter_type);
    } else {
        object_deleteattr(p->owner, f.u_parameter_type);
    }
    return ZAM_ERR_NONE;
}

// ---- "parameter_initial_editable": the "inspector" mark of the initial
// value. ----

t_zam_err initial_editable_get(t_object *valueof, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    t_object *initial = object_attr_get(valueof, syms().parameter_initial);
    // Without a "parameter_initial" child the answer is 1, so the initial value counts as editable
    // by default.
    atom_setlong(*argv, initial ? attr_long(initial, fsyms().inspector) : 1);
    *argc = 1;
    return ZAM_ERR_NONE;
}

t_zam_err initial_editable_set(t_object *valueof, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    t_param_object *p = object_parameter_getparameter(valueof);
    t_object *initial = object_attr_get(valueof, syms().parameter_initial);
    if (!p || !p->owner || !initial) return ZAM_ERR_NONE;
    const FaceSyms &f = fsyms();
    const t_atom_long a = atom_getlong(argv);
    // The mark may be missing on the child. It is then created from the first atom, which holds
    // the same number as a.
    if (object_attr_get(initial, f.inspector))
        object_attr_setlong(initial, f.inspector, a);
    else
        object_addattr_atoms(initial, "inspector", syms().t_long, 0, 1, argv);
    // The box attribute is added or deleted only when its presence disagrees with the new mark, so
    // setting the same value twice changes nothing on the box.
    const bool mirrored = object_attr_get(p->owner, f.u_parameter_initial) != nullptr;
    if (a != 0 && !mirrored)
        object_parameter_add_dummy_attr(p->owner, valueof, syms().parameter_initial);
    else if (a == 0 && mirrored)
        object_deleteattr(p->owner, f.u_parameter_initial);
    return ZAM_ERR_NONE;
}

// ---- The box path and the scripting name. ----

t_symbol *attr_symbol(t_object *o, t_symbol *name) {
    t_symbol *s = o ? object_attr_getsym(o, name) : nullptr;
    // The result is never null. object_box_path can therefore compare it with the empty symbol and
    // read s_name without a further test.
    return s ? s : syms().empty;
}

t_zam_err path_get(t_object *valueof, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    t_param_object *p = object_parameter_getparameter(valueof);
    // The path is worked out afresh at each read, so it follows a box that has moved to another
    // patcher. Without a record the answer is the empty symbol.
    atom_setsym(*argv, p ? zam_param::object_box_path(p->owner) : syms().empty);
    *argc = 1;
    return ZAM_ERR_NONE;
}

// The path follows from where the box lies, so a written value is accepted and dropped. Returning
// an error instead would make a plain write of this setting look like a failure.
t_zam_err path_set(t_object *, t_object *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }

t_zam_err scriptname_get(t_object *valueof, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    t_symbol *name = syms().empty;
    if (t_param_object *p = object_parameter_getparameter(valueof)) {
        t_object *box = box_of(p->owner);
        t_symbol *v = box ? jbox_get_varname(box) : nullptr;
        if (v) name = v;
    }
    atom_setsym(*argv, name);
    *argc = 1;
    return ZAM_ERR_NONE;
}

// With atoms, the first one becomes the scripting name. Without atoms, a box that has no name gets
// a unique one made from its class name, and a box that has one keeps it.
// object_parameter_enable_set uses the second form for a new parameter.
t_zam_err scriptname_set(t_object *valueof, t_object *, t_atom_long argc, t_atom *argv) {
    t_param_object *p = object_parameter_getparameter(valueof);
    if (!p) return ZAM_ERR_NONE;
    t_object *box = box_of(p->owner);
    const Syms &y = syms();
    if (!no_atoms(argc, argv)) {
        t_symbol *name = atom_getsym(argv);
        // An unchanged name returns before the link step at the end, so it does not set off
        // another round of name updates.
        if (box && name == jbox_get_varname(box)) return ZAM_ERR_NONE;
        if (box) jbox_set_varname(box, name);
    } else if (box) {
        t_symbol *v = jbox_get_varname(box);
        if (!v || v == y.empty) {
            t_object *patcher = patcher_of(p->owner);
            if (patcher) jbox_set_varname(box, jpatcher_uniqueboxname(patcher, object_classname(box)));
        }
    }
    // Writing 1 over a setting that is already on runs its setter once more, now that the box has
    // its new scripting name.
    if (p->parameter_linknames) object_attr_setlong(valueof, y.parameter_linknames, 1);
    return ZAM_ERR_NONE;
}

// ---- "valueof_setting": the value state of the record. ----

t_zam_err state_get(t_object *valueof, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    t_param_object *p = object_parameter_getparameter(valueof);
    // The state is an atomic, read and written with load and store. Without a record it reads as
    // VALUE_IDLE.
    atom_setlong(*argv, p ? p->valueof_state.load() : VALUE_IDLE);
    *argc = 1;
    return ZAM_ERR_NONE;
}

t_zam_err state_set(t_object *valueof, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    if (t_param_object *p = object_parameter_getparameter(valueof)) p->valueof_state.store(atom_getlong(argv));
    return ZAM_ERR_NONE;
}

// ---- The table of child settings. ----

enum Kind { OFFSET, ARRAY, OWN };

// One row describes one child of "valueof". The kind picks the constructor in
// object_parameter_enable: OFFSET and OWN give a single value, ARRAY one of up to size atoms.
struct Child {
    const char *name;
    Kind kind;
    t_atom_long size; // atoms, for ARRAY
    const char *type;
    method get, set;
    // Attribute-attributes: name, type, text.
    struct AA {
        // Entries left out of a row are zeroed, and give() skips an entry whose name is null.
        // "parameter_type" fills all eight, so a ninth entry needs a larger array.
        const char *name, *type, *text;
    } aa[8];
};

void give(t_object *attr, const Child::AA &a) {
    if (!a.name) return;
    // The text is parsed into atoms, so spaces separate values. "None Unipolar Bipolar Additive
    // Absolute" gives five symbols, while a label of several words needs inner quotes to stay one.
    object_addattr_parse(attr, a.name, gensym(a.type), 0, a.text);
}

} // namespace

namespace zam_param {

void add_value_state(t_object *valueof) {
    if (!valueof) return;
    t_object *a = attribute_new("valueof_setting", syms().t_long, 0, as_method(state_get), as_method(state_set));
    if (a && object_addattr(valueof, a) != ZAM_ERR_NONE) object_free(a);
}

} // namespace zam_param

extern "C" {

// The way from the attribute to the record leads over the box: the child "parameter_owner" holds
// the box, and the box holds the record. Until that child is set, this returns nullptr and the
// setters of the face do nothing.
t_param_object *object_parameter_getparameter(t_object *valueof) {
    if (!valueof) return nullptr;
    t_object *owner = static_cast<t_object *>(object_attr_getobj(valueof, fsyms().parameter_owner));
    return record_of(owner);
}

t_object *parameter_jpatcher_get_box(t_object *patcher, t_atom_long *via_assoc) {
    if (!patcher) return nullptr;
    t_object *holder = jpatcher_get_box(patcher);
    if (holder) return holder;
    t_object *assoc = nullptr;
    // A patcher without a box of its own may be held by another object, which it names through
    // "getassoc". If it has no such object, assoc stays null and the result is null, which ends
    // the climb in object_box_path.
    object_method(patcher, fsyms().getassoc, &assoc);
    if (assoc) {
        holder = box_of(assoc);
        // The flag is written only in this case and never cleared here, so a caller that loops has
        // to reset it before the next call.
        if (via_assoc) *via_assoc = 1;
    }
    return holder;
}

t_zam_err object_parameter_enable_get(t_object *box, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!one_atom(argc, argv)) return ZAM_ERR_GENERIC;
    t_param_object *p = record_of(box);
    atom_setlong(*argv, p ? p->enabled : 0);
    *argc = 1;
    return ZAM_ERR_NONE;
}

t_zam_err object_parameter_enable_set(t_object *box, t_object *, t_atom_long argc, t_atom *argv) {
    if (no_atoms(argc, argv)) return ZAM_ERR_NONE;
    t_param_object *p = record_of(box);
    if (!p) return ZAM_ERR_NONE;
    const Syms &y = syms();
    // The record changes first, so whatever is called below already sees the new mode. Switching
    // off keeps the record, which is why the settings are still there at the next switch on.
    p->enabled = atom_getlong(argv) != 0 ? 1 : 0;
    if (p->enabled) {
        // A face that is already there is kept, so switching on twice does not build it twice.
        if (!object_attr_get(box, y.valueof)) object_parameter_enable(box, p);
        t_object *valueof = object_attr_get(box, y.valueof);
        if (!valueof) return ZAM_ERR_GENERIC;
        // This undoes an earlier switch off, which detached the box from the record. The box is
        // attached before the mark is written, just as the mark is written before the detach on
        // the way out, so the box is attached for both changes.
        if (p->parameter_bogus == PARAM_BOGUS_DISABLED) {
            object_attach_byptr(box, p);
            object_attr_setlong(p, y.parameter_bogus, PARAM_BOGUS_NONE);
        }
        // A record not yet initialized gets its scripting name first, because linked names are
        // taken up at the end of that call. Long name and type are then written back with their
        // own stored values, so that their setters run once for the new face.
        if (!p->initialized) {
            scriptname_set(valueof, nullptr, 0, nullptr);
            object_attr_setsym(valueof, y.parameter_longname, p->parameter_longname);
            object_attr_setlong(p, y.parameter_type, p->parameter_type);
        }
        object_parameter_add_dummy_attrs(box);
        return ZAM_ERR_NONE;
    }
    // The face is taken down in the reverse order of its building: the copies on the box go first,
    // while "valueof" still exists, and object_parameter_free deletes "valueof" last.
    object_parameter_remove_dummy_attrs(box);
    object_attr_setlong(p, y.parameter_bogus, PARAM_BOGUS_DISABLED);
    object_parameter_free(box);
    return ZAM_ERR_NONE;
}

// The steps depend on each other: "valueof" must be on the box before it gets children, and
// "parameter_owner" must be set before a child's setter runs. If "valueof" cannot be made or
// added, nothing has changed and an error is returned. A later child that fails is merely left
// out.
t_zam_err object_parameter_enable(t_object *box, t_param_object *p) {
    if (!box || !p) return ZAM_ERR_GENERIC;
    const Syms &y = syms();
    const FaceSyms &f = fsyms();
    t_object *valueof = attr_offset_new("valueof", y.t_float64, 0, as_method(object_valueof_get),
                                        as_method(object_valueof_set), 0);
    if (!valueof) return ZAM_ERR_GENERIC;
    if (object_addattr(box, valueof) != ZAM_ERR_NONE) {
        object_free(valueof);
        return ZAM_ERR_GENERIC;
    }
    object_attach_byptr_register(box, valueof, y.nobox);
    // The record only borrows this pointer, since the box owns the attribute.
    // object_parameter_free clears it before the attribute is deleted.
    p->valueof_link = valueof;
    p->valueof_state.store(VALUE_IDLE);

    static const Child::AA table_a[] = {{"invisible", "long", "1"},       {"label", "symbol", "\"Parameter Value\""},
                                        {"save", "long", "0"},            {"default", "atom", "0"},
                                        {"category", "symbol", "Parameter"}, {"attr_attr_save", "long", "1"}};
    for (const Child::AA &a : table_a) give(valueof, a);
    add_value_state(valueof);

    if (t_object *owner = attribute_new("parameter_owner", y.t_object_, 0, nullptr, nullptr)) {
        if (object_addattr(valueof, owner) != ZAM_ERR_NONE) object_free(owner);
    }
    // This has to precede the loop over the rows: the two settings written there find the record
    // through this child, and without it their setters would return early.
    object_attr_setobj(valueof, f.parameter_owner, box);

    const method sg = as_method(scalar_get), ss = as_method(scalar_set), lg = as_method(list_get),
                 ls = as_method(list_set);
    // The order of the rows matters in two ways. Rows from "parameter_index" on can be locked for
    // users, and "parameter_type" and "parameter_initial" must come before the "_enable" and
    // "_editable" rows whose setters look them up. A row with a scalar or list accessor must bear
    // the name of a record attribute.
    const Child rows[] = {
        {"parameter_order", OFFSET, 0, "long", sg, ss,
         {{"label", "symbol", "Order"}, {"order", "long", "1"}, {"save", "long", "1"}, {"showforblob", "long", "1"},
          {"showforfile", "long", "1"}}},
        {"parameter_linknames", OFFSET, 0, "char", as_method(object_parameter_linknames_get),
         as_method(object_parameter_linknames_set),
         {{"label", "symbol", "\"Link to Scripting Name\""}, {"order", "long", "2"}, {"save", "long", "1"},
          {"style", "symbol", "onoff"}}},
        {"parameter_longname", OFFSET, 0, "symbol", lg, ls,
         {{"label", "symbol", "\"Long Name\""}, {"order", "long", "3"}, {"save", "long", "1"},
          {"showforblob", "long", "1"}, {"showforfile", "long", "1"}}},
        {"parameter_shortname", OFFSET, 0, "symbol", lg, ls,
         {{"label", "symbol", "\"Short Name\""}, {"order", "long", "4"}, {"save", "long", "1"},
          {"showforblob", "long", "1"}}},
        {"parameter_index", OFFSET, 0, "long", sg, ss, {}},
        {"parameter_path", OFFSET, 0, "symbol", as_method(path_get), as_method(path_set), {}},
        {"parameter_type", OWN, 0, "long", as_method(type_get), as_method(type_set),
         {{"label", "symbol", "Type"}, {"order", "long", "5"}, {"save", "long", "1"}, {"invisible", "long", "1"},
          {"inspector", "long", "0"}, {"style", "symbol", "enumindex"},
          {"enumvals", "atom", "Float \"Int (0-255)\" Enum"}, {"blobenable", "long", "0"}}},
        {"parameter_type_enable", OWN, 0, "char", as_method(type_enable_get), as_method(type_enable_set),
         {{"invisible", "long", "1"}}},
        {"parameter_mmin", OFFSET, 0, "float64", sg, ss,
         {{"label", "symbol", "Min"}, {"order", "long", "6"}, {"save", "long", "1"}, {"invisible", "long", "1"}}},
        {"parameter_mmax", OFFSET, 0, "float64", sg, ss,
         {{"label", "symbol", "Rez"}, {"order", "long", "7"}, {"save", "long", "1"}, {"invisible", "long", "1"}}},
        {"parameter_mval", ARRAY, 256, "atom", as_method(mval_get), as_method(mval_set), {}},
        {"parameter_enum", ARRAY, 256, "atom", lg, ls,
         {{"label", "symbol", "\"Enumeration Values\""}, {"save", "long", "1"}, {"invisible", "long", "1"}}},
        {"parameter_range", ARRAY, 256, "atom", lg, ls,
         {{"label", "symbol", "Range/Enum"}, {"order", "long", "8"}, {"inspector", "long", "1"}}},
        {"parameter_lmin", OFFSET, 0, "float64", sg, ss, {}},
        {"parameter_lmax", OFFSET, 0, "float64", sg, ss, {}},
        {"parameter_lval", OFFSET, 0, "float64", as_method(face_lval_get), as_method(face_lval_set), {}},
        {"parameter_modmode", OFFSET, 0, "long", lg, ls,
         {{"label", "symbol", "\"Modulation Mode\""}, {"order", "long", "9"}, {"save", "long", "1"},
          {"style", "symbol", "enumindex"}, {"enumvals", "atom", "None Unipolar Bipolar Additive Absolute"},
          {"enumenabled", "long", "1 1 1 1 1"}}},
        {"parameter_modmin", OFFSET, 0, "float64", sg, ss,
         {{"label", "symbol", "\"Modulation Min\""}, {"order", "long", "10"}, {"save", "long", "1"},
          {"invisible", "long", "1"}}},
        {"parameter_modmax", OFFSET, 0, "float64", sg, ss,
         {{"label", "symbol", "\"Modulation Rez\""}, {"order", "long", "11"}, {"save", "long", "1"},
          {"invisible", "long", "1"}}},
        {"parameter_modrange", ARRAY, 2, "atom", lg, ls,
         {{"label", "symbol", "\"Modulation Range\""}, {"order", "long", "12"}, {"inspector", "long", "1"},
          {"disabled", "long", "1"}}},
        {"parameter_initial_enable", OFFSET, 0, "char", sg, ss,
         {{"label", "symbol", "\"Initial Enable\""}, {"order", "long", "13"}, {"save", "long", "1"},
          {"style", "symbol", "onoff"}, {"showforblob", "long", "1"}, {"showforfile", "long", "1"}}},
        {"parameter_initial", ARRAY, 256, "atom", lg, ls,
         {{"label", "symbol", "\"Initial Value\""}, {"order", "long", "14"}, {"save", "long", "1"},
          {"showforblob", "long", "1"}, {"showforfile", "long", "1"}, {"inspector", "long", "1"}}},
        {"parameter_initial_editable", OWN, 0, "char", as_method(initial_editable_get),
         as_method(initial_editable_set), {{"invisible", "long", "1"}, {"inspector", "long", "0"}}},
        {"parameter_unitstyle", OFFSET, 0, "long", sg, ss,
         {{"label", "symbol", "\"Unit Style\""}, {"order", "long", "15"}, {"save", "long", "1"},
          {"style", "symbol", "enumindex"},
          {"enumvals", "atom", "Int Float Time Hertz deciBel % Pan Semitones MIDI Custom Native"},
          {"enumenabled", "long", "1 1 1 1 1 1 1 1 1 1 1"}}},
        {"parameter_units", OFFSET, 0, "symbol", lg, ls,
         {{"label", "symbol", "\"Custom Units\""}, {"order", "long", "16"}, {"save", "long", "1"}}},
        {"parameter_exponent", OFFSET, 0, "float64", sg, ss,
         {{"label", "symbol", "Exponent"}, {"order", "long", "17"}, {"save", "long", "1"}}},
        {"parameter_steps", OFFSET, 0, "long", sg, ss,
         {{"label", "symbol", "Steps"}, {"order", "long", "18"}, {"save", "long", "1"}}},
        {"parameter_speedlim", OFFSET, 0, "float64", sg, ss,
         {{"label", "symbol", "\"Update Limit (ms)\""}, {"order", "long", "19"}, {"save", "long", "1"}}},
        {"parameter_defer", OFFSET, 0, "char", sg, ss,
         {{"label", "symbol", "\"Defer Automation Output\""}, {"order", "long", "20"}, {"save", "long", "1"},
          {"style", "symbol", "onoff"}}},
        {"parameter_info", OFFSET, 0, "symbol", sg, ss,
         {{"label", "symbol", "\"Info View Text\""}, {"order", "long", "21"}, {"save", "long", "1"},
          {"invisible", "long", "1"}}},
        {"parameter_invisible", OFFSET, 0, "char", sg, ss,
         {{"label", "symbol", "\"Parameter Visibility\""}, {"order", "long", "22"}, {"save", "long", "1"},
          {"showforblob", "long", "1"}, {"style", "symbol", "enumindex"},
          {"enumvals", "atom", "\"Automated and Stored\" \"Stored Only\" Hidden"}, {"enumenabled", "long", "1 1 1"}}},
        {"parameter_annotation_name", OFFSET, 0, "symbol", sg, ss,
         {{"label", "symbol", "\"Annotation Name\""}, {"order", "long", "0"}, {"save", "long", "1"},
          {"invisible", "long", "1"}}},
        {"parameter_scriptname", OFFSET, 0, "symbol", as_method(scriptname_get), as_method(scriptname_set),
         {{"invisible", "long", "1"}}},
    };
    // The settings after the names cannot be set by users when the box lies in
    // a patcher of its own file below the device.
    const t_atom_long later = p->readonly ? ATTR_SET_OPAQUE_USER : 0;
    // Order, link, long name and short name come before the switch and stay settable by users even
    // in a read-only record. The flag is raised at "parameter_index", so that row is already
    // locked.
    bool after_names = false;
    for (const Child &c : rows) {
        if (std::strcmp(c.name, "parameter_index") == 0) after_names = true;
        const t_atom_long flags = after_names ? later : 0;
        t_symbol *type = gensym(c.type);
        // Offsets are given as 0 because the accessors reach the record by themselves; the
        // children keep no value in the memory of "valueof".
        t_object *a = c.kind == ARRAY  ? attr_offset_array_new(c.name, type, c.size, flags, c.get, c.set, 0, 0)
                      : c.kind == OWN ? attribute_new(c.name, type, flags, c.get, c.set)
                                       : attr_offset_new(c.name, type, flags, c.get, c.set, 0);
        // A child that cannot be made or added is left out and the rest of the face is still
        // built, so code that looks up a child has to allow for nullptr.
        if (!a) continue;
        if (object_addattr(valueof, a) != ZAM_ERR_NONE) {
            object_free(a);
            continue;
        }
        for (const Child::AA &aa : c.aa) give(a, aa);
        // On a new face both marks of "parameter_type" are 0 already, so the setter finds nothing
        // to change and the type starts out fixed.
        if (std::strcmp(c.name, "parameter_type_enable") == 0) object_attr_setlong(valueof, y.parameter_type_enable, 0);
        // Setting 1 keeps the initial value's "inspector" mark on and adds the matching attribute
        // to the box if it is not there yet.
        if (std::strcmp(c.name, "parameter_initial_editable") == 0)
            object_attr_setlong(valueof, y.parameter_initial_editable, 1);
    }

    // "annotation_name" of the box replaces one left by an earlier parameter
    // mode.
    t_object *annotation = attr_offset_new("annotation_name", y.t_symbol_, later,
                                           as_method(object_annotation_name_get),
                                           as_method(object_annotation_name_set), 0);
    // The face counts as built even when this attribute cannot be added, since "valueof" and its
    // children do not depend on it.
    if (annotation) {
        if (object_addattr(box, annotation) != ZAM_ERR_NONE) {
            object_free(annotation);
        } else {
            object_addattr_parse(annotation, "label", y.t_symbol_, 0, "\"Annotation Name\"");
            object_addattr_parse(annotation, "category", y.t_symbol_, 0, "Parameter");
        }
    }
    return ZAM_ERR_NONE;
}

// The record outlives this call and can take a new face later. Only its links to the box and to
// "valueof" are cut here. A null box, or one without a record or without "valueof", passes through
// without an error.
t_zam_err object_parameter_free(void *box) {
    auto *x = static_cast<t_object *>(box);
    if (!x) return ZAM_ERR_NONE;
    const Syms &y = syms();
    if (t_param_object *p = record_of(x)) {
        object_detach_byptr(x, p);
        // The link is cleared before the attribute is deleted, so the record holds no pointer to
        // freed memory at any point.
        p->valueof_link = nullptr;
    }
    if (t_object *valueof = object_attr_get(x, y.valueof)) {
        // This ends the attachment made with object_attach_byptr_register when the face was built,
        // and it must happen while the attribute still exists.
        object_detach_byptr(x, valueof);
        object_deleteattr(x, y.valueof);
    }
    return ZAM_ERR_NONE;
}

} // extern "C"

namespace zam_param {

// The path is made of box ids from the outermost holder down to the box, joined by "::". A box
// "obj-3" in a patcher held by "obj-7" gives "obj-7::obj-3". An object without a box gives the
// empty symbol. Scripting names play no part, so renaming a box leaves its path alone.
t_symbol *object_box_path(t_object *obj) {
    const FaceSyms &f = fsyms();
    const Syms &y = syms();
    // The path grows as far as the nesting goes: a cut text would give two
    // boxes the same key among the saved parameters.
    std::string path;
    t_object *box = obj ? box_of(obj) : nullptr;
    if (box) {
        t_symbol *id = attr_symbol(box, f.id);
        if (id != y.empty) path = id->s_name;
        t_atom_long via_assoc = 0;
        for (t_object *patcher = patcher_of(obj); patcher;) {
            t_object *holder = parameter_jpatcher_get_box(patcher, &via_assoc);
            // A patcher that no box holds is the outermost one, so the path is complete here.
            if (!holder) break;
            std::string segment;
            t_symbol *hid = attr_symbol(holder, f.id);
            if (hid != y.empty) {
                if (!via_assoc) {
                    segment = std::string(hid->s_name) + "::" + path;
                } else if (t_object *o = jbox_get_object(holder)) {
                    t_atom_long n = 0;
                    // One object can hold several patchers, and the index tells them apart: holder
                    // "obj-9" with index 2 gives "obj-9.2::obj-3". Without a "getindex" method, or
                    // with index 0, no number is added.
                    if (method getindex = zgetfn(o, f.getindex))
                        n = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(getindex(o, patcher)));
                    segment = std::string(hid->s_name) + (n > 0 ? "." + std::to_string(n) : std::string()) + "::" +
                              path;
                }
            }
            // The segment stays empty when the holder has no id or when an associated holder has
            // no object. The climb stops with an error message, and the part of the path built so
            // far is what gets returned.
            if (segment.empty()) {
                object_error(obj, "error constructing path for parameter object");
                break;
            }
            path = std::move(segment);
            // The flag is reset because parameter_jpatcher_get_box only ever raises it. Otherwise
            // an ordinary holder further out would be treated as an associated one.
            via_assoc = 0;
            patcher = jpatcher_get_parentpatcher(patcher);
        }
    }
    return gensym(path.c_str());
}

} // namespace zam_param
