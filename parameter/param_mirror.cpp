// The settings of a box in parameter mode mirrored on the box itself, so
// that the inspector lists them like the box's own attributes: each visible
// setting "parameter_x" of "valueof" gets the box attribute "_parameter_x"
// forwarding to it.  Also the link between long name and scripting name, the
// box's "annotation_name", settings by message name and the listing of a
// device's parameter names.
#include "parameter/param_face_internal.h"

#include <cstring>
#include <string>
#include <vector>

using namespace zam_param;

namespace {

// The two prefixes must stay exactly one leading character apart: setting_of() turns a mirror name
// back into a setting name by skipping that character, and object_parameter_add_dummy_attr()
// builds the mirror name by putting it in front.
constexpr const char kSettingPrefix[] = "parameter_";
constexpr const char kMirrorPrefix[] = "_parameter_";

bool begins(const char *s, const char *prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Looks the record up in the box's obex and checks its class name before the cast, so anything
// else stored under that key counts as no record. Callers take null to mean that the box has no
// parameter.
t_param_object *record_of(t_object *box) {
    t_object *p = nullptr;
    if (!box || object_obex_lookup(box, syms().underscore_parameter, &p) != 0 || !p) return nullptr;
    return object_classname(p) == gensym("param_object") ? P(p) : nullptr;
}

// Makes room for the single atom a getter returns. atom_alloc allocates only when the caller
// passed no memory of its own; the caller of this helper still has to write the atom and set the
// count to 1.
bool one_atom(t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return false;
    char alloc = 0;
    return atom_alloc(argc, argv, &alloc) == ZAM_ERR_NONE;
}

// Reads an attribute of an attribute, such as "save" or "order" on a setting. A missing one reads
// as 0, so callers can't tell absent from zero here and must test for presence where that matters.
t_atom_long attr_long(t_object *attr, const char *name) {
    t_symbol *s = gensym(name);
    return attr && object_attr_get(attr, s) ? object_attr_getlong(attr, s) : 0;
}

t_symbol *attr_sym(t_object *attr, const char *name) {
    t_symbol *s = gensym(name);
    return attr && object_attr_get(attr, s) ? object_attr_getsym(attr, s) : nullptr;
}

// The setting a mirror forwards to: the mirror's name without its "_".
t_symbol *setting_of(t_object *attr) {
    auto *name = static_cast<t_symbol *>(object_method(attr, gensym("getname")));
    if (!name || !begins(name->s_name, kMirrorPrefix)) return nullptr;
    return gensym(name->s_name + 1);
}

// The instance attribute names of an object that begin with prefix.
std::vector<t_symbol *> names_with(t_object *o, const char *prefix) {
    // The matches are copied out so that the array from object_attr_getnames can be freed here,
    // and so that callers may add or delete attributes while they loop over the result.
    std::vector<t_symbol *> out;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(o, &n, &names) != ZAM_ERR_NONE || !names) return out;
    for (t_atom_long i = 0; i < n; ++i)
        if (names[i] && begins(names[i]->s_name, prefix)) out.push_back(names[i]);
    sysmem_freeptr(names);
    return out;
}

} // namespace

extern "C" {

// Needs the "valueof" attribute and its record in place, since the record's type decides which
// settings are candidates; object_parameter_add_dummy_attr() then drops those that are not to be
// shown.
void object_parameter_add_dummy_attrs(t_object *x) {
    t_object *valueof = x ? object_attr_get(x, syms().valueof) : nullptr;
    if (!valueof) return;
    t_param_object *p = object_parameter_getparameter(valueof);
    if (!p) return;
    // Every mirror is given the category "Parameter" itself, so no template
    // for the attributes added now is needed.
    const t_atom_long type = p->parameter_type;
    for (t_symbol *name : names_with(valueof, kSettingPrefix)) {
        t_object *setting = object_attr_get(valueof, name);
        // Numeric types take every setting, blob and file types only those flagged for them. With
        // any other type this stays false and the box gets no mirrors.
        bool wanted = false;
        if (numeric_type(type))
            wanted = true;
        else if (type == PARAM_TYPE_BLOB)
            wanted = attr_long(setting, "showforblob") != 0;
        else if (type == PARAM_TYPE_FILE)
            wanted = attr_long(setting, "showforfile") != 0;
        if (wanted) object_parameter_add_dummy_attr(x, valueof, name);
    }
}

// The mirror holds no value: its getter and setter forward to the setting. Label, style, order and
// enum lists, however, are copied once here, so a later change to them on the setting does not
// reach an existing mirror.
void object_parameter_add_dummy_attr(t_object *x, t_object *from, t_symbol *name) {
    if (!x || !from || !name) return;
    const std::string mirror = std::string("_") + name->s_name;
    t_object *setting = object_attr_get(from, name);
    if (!setting) return;
    // A saved setting shows unless it is invisible, and "inspector" overrides both. With save 1,
    // invisible 1 and inspector 0 it is skipped; with inspector 1 it shows whatever the other two
    // say.
    const bool shown = (attr_long(setting, "save") != 0 && attr_long(setting, "invisible") == 0) ||
                       attr_long(setting, "inspector") != 0;
    if (!shown) return;
    t_object *m = attribute_new(mirror.c_str(), syms().t_atom_, 0, as_method(object_parameter_dummy_attr_get),
                                as_method(object_parameter_dummy_attr_set));
    if (!m) return;
    // Until this succeeds the new attribute belongs to this function and must be freed here;
    // afterwards it belongs to the box.
    if (object_addattr(x, m) != ZAM_ERR_NONE) {
        object_free(m);
        return;
    }
    // Tests for presence and not for a nonzero value, so an explicit order of 0 is carried over
    // too.
    if (object_attr_get(setting, gensym("order"))) {
        t_atom order;
        atom_setlong(&order, attr_long(setting, "order"));
        object_addattr_atoms(m, "order", syms().t_long, 0, 1, &order);
    }
    if (attr_long(setting, "disabled") != 0) object_addattr_parse(m, "disabled", syms().t_long, 0, "1");
    for (const char *key : {"label", "style"}) {
        if (t_symbol *s = attr_sym(setting, key)) {
            t_atom a;
            atom_setsym(&a, s);
            object_addattr_atoms(m, key, syms().t_symbol_, 0, 1, &a);
        }
    }
    for (const char *key : {"enumvals", "enumenabled"}) {
        t_symbol *k = gensym(key);
        if (!object_attr_get(setting, k)) continue;
        // Starting from a zero count and a null pointer makes the call allocate the atoms, which
        // are freed below even if the call failed or returned none.
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(setting, k, &ac, &av) == ZAM_ERR_NONE && ac > 0 && av)
            object_addattr_atoms(m, key, syms().t_atom_, 0, ac, av);
        if (av) sysmem_freeptr(av);
    }
    object_addattr_parse(m, "category", syms().t_symbol_, 0, "Parameter");
    object_addattr_parse(m, "hidefromquickref", syms().t_long, 0, "1");
    object_addattr_parse(m, "nofreeze", syms().t_long, 0, "1");
    object_addattr_parse(m, "dragdisabled", syms().t_long, 0, "1");
}

void object_parameter_remove_dummy_attrs(t_object *x) {
    t_object *table = nullptr;
    if (!x || object_obex_lookup(x, gensym("attributes"), &table) != 0 || !table) return;
    // Goes by prefix alone, so every instance attribute of the box that starts with "_parameter_"
    // is deleted, whoever added it.
    for (t_symbol *name : names_with(x, kMirrorPrefix)) object_deleteattr(x, name);
}

// Finds the setting by name on each call, so the mirror keeps no pointer to it that could go
// stale. Without a "valueof" or a mirror prefix the call fails and leaves ac and av untouched.
t_zam_err object_parameter_dummy_attr_get(t_object *x, t_object *attr, t_atom_long *ac, t_atom **av) {
    t_object *valueof = x ? object_attr_get(x, syms().valueof) : nullptr;
    t_symbol *setting = valueof ? setting_of(attr) : nullptr;
    if (!setting) return ZAM_ERR_GENERIC;
    return object_attr_getvalueof(valueof, setting, ac, av);
}

t_zam_err object_parameter_dummy_attr_set(t_object *x, t_object *attr, t_atom_long ac, t_atom *av) {
    t_object *valueof = x ? object_attr_get(x, syms().valueof) : nullptr;
    t_symbol *setting = valueof ? setting_of(attr) : nullptr;
    if (!setting) return ZAM_ERR_GENERIC;
    // A change the user makes to a numbered parameter: the host is to store
    // the device again.
    t_param_object *p = record_of(x);
    // Index 0 counts as numbered. A negative index skips the mark, but the value is still
    // forwarded below.
    if (p && p->parameter_index >= 0) object_attr_setchar(p, syms().parameter_dirty, 1);
    return object_attr_setvalueof(valueof, setting, ac, av);
}

t_zam_err object_parameter_linknames_get(t_object *valueof, t_object *, t_atom_long *ac, t_atom **av) {
    if (!one_atom(ac, av)) return ZAM_ERR_GENERIC;
    t_param_object *p = object_parameter_getparameter(valueof);
    atom_setlong(*av, p ? p->parameter_linknames : 0);
    *ac = 1;
    return ZAM_ERR_NONE;
}

// Here the object passed in is the "valueof" attribute, not the box. Turning the link on also
// makes the two names equal at once; turning it off leaves both as they are.
t_zam_err object_parameter_linknames_set(t_object *valueof, t_object *, t_atom_long ac, t_atom *av) {
    if (ac <= 0 || !av) return ZAM_ERR_NONE;
    t_param_object *p = object_parameter_getparameter(valueof);
    if (!p) return ZAM_ERR_NONE;
    const Syms &y = syms();
    // Any nonzero value is stored as 1. The next line reads the field back, so what the record
    // really holds decides whether the names are matched.
    object_attr_setlong(p, y.parameter_linknames, atom_getlong(av) != 0 ? 1 : 0);
    if (!p->parameter_linknames) return ZAM_ERR_NONE;
    // A scripting name wins over the long name. With scripting name "dial" and long name "Cutoff"
    // the long name becomes "dial"; with no scripting name, that one becomes "Cutoff".
    t_symbol *script = object_attr_getsym(valueof, y.parameter_scriptname);
    if (script && script != y.empty)
        object_attr_setsym(valueof, y.parameter_longname, script);
    else
        object_attr_setsym(valueof, y.parameter_scriptname, p->parameter_longname);
    return ZAM_ERR_NONE;
}

t_zam_err object_annotation_name_get(t_object *x, t_object *, t_atom_long *ac, t_atom **av) {
    if (!one_atom(ac, av)) return ZAM_ERR_GENERIC;
    t_param_object *p = record_of(x);
    t_symbol *s = p ? p->parameter_annotation_name : nullptr;
    atom_setsym(*av, s ? s : syms().empty);
    *ac = 1;
    return ZAM_ERR_NONE;
}

// The text lives in the record, not the box, so without a record the value is dropped and the call
// still succeeds. An empty argument list clears the name.
t_zam_err object_annotation_name_set(t_object *x, t_object *, t_atom_long ac, t_atom *av) {
    t_param_object *p = record_of(x);
    if (!p) return ZAM_ERR_NONE;
    t_symbol *s = ac > 0 && av ? atom_getsym(av) : syms().empty;
    object_attr_setsym(p, syms().parameter_annotation_name, s ? s : syms().empty);
    return ZAM_ERR_NONE;
}

void object_parameter_anything(t_object *x, t_symbol *s, t_atom_long ac, t_atom *av) {
    t_object *valueof = x ? object_attr_get(x, syms().valueof) : nullptr;
    if (!s || !valueof) return;
    // "getparameter_order" posts the value of "parameter_order", while a bare "get" is too short
    // and goes on as a setting name. Any longer message starting with "get" is a query and never
    // sets anything.
    if (std::strlen(s->s_name) > 3 && std::strncmp(s->s_name, "get", 3) == 0) {
        t_symbol *name = gensym(s->s_name + 3);
        t_atom_long n = 0;
        t_atom *atoms = nullptr;
        if (object_attr_getvalueof(valueof, name, &n, &atoms) == ZAM_ERR_NONE && n > 0 && atoms) {
            t_atom_long size = 0;
            char *text = nullptr;
            if (atom_gettext(n, atoms, &size, &text, 0) == ZAM_ERR_NONE && text) {
                post("%s: %s", name->s_name, text);
                sysmem_freeptr(text);
            }
        }
        if (atoms) sysmem_freeptr(atoms);
        return;
    }
    object_attr_setvalueof(valueof, s, ac, av);
}

void object_parameter_getnames(t_object *x) {
    t_param_object *p = record_of(x);
    if (!p || !p->table_name || p->table_name == syms().empty) return;
    // The names are the keys of a hashtab registered under the record's table name, so they come
    // in the table's order, numbered from 0. Only the key array is freed; the symbols are shared.
    auto *names = static_cast<t_hashtab *>(object_findregistered(syms().parameter_ns, p->table_name));
    if (!names) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(names, &n, &keys) != ZAM_ERR_NONE || !keys) return;
    for (t_atom_long i = 0; i < n; ++i) post("name %ld: %s", static_cast<long>(i), keys[i] ? keys[i]->s_name : "");
    sysmem_freeptr(keys);
}

} // extern "C"
