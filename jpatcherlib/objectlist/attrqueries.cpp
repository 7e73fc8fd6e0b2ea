// Attribute queries on one object, read from the attribute's
// attribute-attributes (a missing attribute or attribute-attribute reads as
// 0 or null), the text form of an attribute's value, and the symbol holder
// "symobj" kept in obex data and class extra data.  Main thread only.
#include "zam/zam_objectlist.h"
#include "zam/zam.h"

#include <cstring>
#include <initializer_list>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The attribute itself is looked up before its attribute-attribute, so a null object, a null name
// or an unknown attribute reads as 0. The one-line queries below pass their arguments on unchecked
// and rely on this.
t_atom_long aa_long(t_object *x, t_symbol *name, const char *aa) {
    if (!x || !name || !object_attr_get(x, name)) return 0;
    return object_attr_attr_getlong(x, name, S(aa));
}

// The first atom of an attribute-attribute as a symbol; null when missing.
t_symbol *aa_sym(t_object *x, t_symbol *name, const char *aa) {
    if (!x || !name || !object_attr_attr_get(x, name, S(aa))) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_symbol *s = nullptr;
    if (object_attr_attr_getvalueof(x, name, S(aa), &ac, &av) == ZAM_ERR_NONE && av && ac > 0 &&
        atom_gettype(av) == A_SYM)
        s = atom_getsym(av);
    // The getter's array is freed here on the failing paths too. The symbol read from it stays
    // valid afterwards, because symbols are interned and not part of the array.
    if (av) sysmem_freeptr(av);
    return s;
}

// object_method answers with a pointer-wide word, so the size arrives as a pointer and is cast
// back to an integer.
t_atom_long attr_size(t_object *attr) {
    return attr ? static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(attr, S("getsize")))) : 0;
}

t_symbol *attr_type(t_object *attr) { return attr ? static_cast<t_symbol *>(object_method(attr, S("gettype"))) : nullptr; }

// Whether the object has an attribute "parameter_enable".
bool has_parameter_mode(t_object *x) { return x && object_attr_get(x, S("parameter_enable")) != nullptr; }

// Symbols are interned, so comparing pointers compares names. A missing category comes back as
// null and never equals "Parameter".
bool is_parameter_category(t_object *x, t_symbol *name) { return aa_sym(x, name, "category") == S("Parameter"); }

// Handed out by object_attr_gettext_frozen when there is no text, so that the caller gets a
// readable string instead of null. It is static storage, not an allocation, and its terminator is
// written again before each use.
char s_empty_text[1] = {0};

// ---- The symbol holder. ----

struct t_symobj {
    // Must stay the first member: the code casts between t_object * and t_symobj * at the same
    // address.
    t_object ob;
    t_symbol *sym;
};

t_class *s_symobj = nullptr;

// If class_new fails the pointer stays null and the next call tries again. The class has no free
// function, since a holder owns nothing beyond itself.
t_class *symobj_class() {
    if (!s_symobj) s_symobj = class_new("symobj", nullptr, nullptr, sizeof(t_symobj), nullptr, 0);
    return s_symobj;
}

t_object *symobj_new(t_symbol *s) {
    t_class *c = symobj_class();
    auto *x = c ? static_cast<t_symobj *>(object_alloc(c)) : nullptr;
    if (!x) return nullptr;
    x->sym = s;
    return &x->ob;
}

// The class is compared before the cast, so an object of another class stored under the same key
// reads as null instead of being misread as a holder.
t_symbol *symobj_symbol(void *o) {
    if (!o || !s_symobj || object_class(o) != s_symobj) return nullptr;
    return static_cast<t_symobj *>(o)->sym;
}

} // namespace

extern "C" {

t_atom_long object_attr_inspectable(t_object *x, t_symbol *name) {
    if (!x || !name || !object_attr_get(x, name)) return 0;
    if (!object_attr_usercanget(x, name)) return 0;
    // An alias is left out whatever its other settings, so an attribute is not listed again under
    // a second name.
    if (object_attr_attr_get(x, name, S("alias"))) return 0;
    return aa_long(x, name, "invisible") == 0;
}

t_atom_long object_attr_disabled(t_object *x, t_symbol *name) { return aa_long(x, name, "disabled"); }
t_atom_long object_attr_frozen(t_object *x, t_symbol *name) { return aa_long(x, name, "frozen"); }
t_atom_long object_attr_jboxattr(t_object *x, t_symbol *name) { return aa_long(x, name, "jboxattr"); }
t_atom_long object_attr_instanceattr(t_object *x, t_symbol *name) { return aa_long(x, name, "instanceattr"); }

// Gives the first non-zero value in the order save, jboxattr, selfsave, so a caller should test
// for non-zero and not for 1.
t_atom_long object_attr_saveable(t_object *x, t_symbol *name) {
    for (const char *aa : {"save", "jboxattr", "selfsave"})
        if (t_atom_long v = aa_long(x, name, aa)) return v;
    return 0;
}

t_atom_long object_attr_unique(t_object *x, t_symbol *name) {
    return x && name && object_attr_get(x, name) && aa_long(x, name, "unique") != 0;
}

t_atom_long object_attr_isparam(t_object *x, t_symbol *name) {
    return x && name && object_attr_get(x, name) && has_parameter_mode(x) && is_parameter_category(x, name);
}

// Non-zero only while parameter_enable exists and is 0, that is, when the object's parameter
// attributes are not in use. The switch itself is excluded by name, whatever its category.
t_atom_long object_attr_params_purgeable(t_object *x, t_symbol *name) {
    if (!x || !name || !object_attr_get(x, name) || name == S("parameter_enable")) return 0;
    if (!has_parameter_mode(x) || object_attr_getlong(x, S("parameter_enable")) != 0) return 0;
    return is_parameter_category(x, name);
}

// Answers 2 for a floating-point type, 1 for an integer type and 0 otherwise. An attribute with
// several values is not numeric: a float32 of size 4 gives 0, of size 1 gives 2.
t_atom_long object_attr_numeric(t_object *x, t_symbol *name) {
    t_object *attr = x && name ? object_attr_get(x, name) : nullptr;
    if (!attr || attr_size(attr) > 1) return 0;
    t_symbol *type = attr_type(attr);
    if (type == S("float64") || type == S("float32")) return 2;
    if (type == S("char") || type == S("long")) return 1;
    return 0;
}

// Looks for "defaultname" on the attribute object, not on x, so it tells whether a default is
// declared and not whether the value equals it.
t_atom_long object_attr_hasdefault(t_object *x, t_symbol *name) {
    t_object *attr = x && name ? object_attr_get(x, name) : nullptr;
    return attr && object_attr_get(attr, S("defaultname")) != nullptr;
}

// A missing or empty label falls back to the attribute's name, so the result is null only for a
// null name.
t_symbol *object_attr_getlabel(t_object *x, t_symbol *name) {
    t_symbol *label = aa_sym(x, name, "label");
    return label && *label->s_name ? label : name;
}

// The length is widened to a pointer because object_method takes its arguments as pointer-wide
// words. Without an object the buffer is left as it was, yet the result is still ZAM_ERR_NONE.
t_zam_err object_attr_getunits(t_object *x, t_symbol *name, char *buffer, t_atom_long length) {
    if (x) object_method(x, S("getunitstext"), name, buffer, reinterpret_cast<void *>(static_cast<t_ptr_int>(length)));
    return ZAM_ERR_NONE;
}

void object_attr_setunits(t_object *x, t_symbol *name, t_symbol *unit) {
    if (x) object_method(x, S("setunitsym"), name, unit);
}

t_zam_err object_attr_getunitsyms(t_object *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    if (x) object_method(x, S("getunitsyms"), name, argc, argv);
    return ZAM_ERR_NONE;
}

// A missing list is an error and leaves argc and argv untouched, so the caller must start them at
// 0 and null if it reads them regardless.
t_zam_err object_attr_getenumvals(t_object *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    if (!x || !name || !object_attr_attr_get(x, name, S("enumvals"))) return ZAM_ERR_GENERIC;
    return object_attr_attr_getvalueof(x, name, S("enumvals"), argc, argv);
}

t_zam_err object_attr_getenumenabled(t_object *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    if (!x || !name || !object_attr_attr_get(x, name, S("enumenabled"))) return ZAM_ERR_GENERIC;
    return object_attr_attr_getvalueof(x, name, S("enumenabled"), argc, argv);
}

t_symbol *object_attr_geteditortype(t_object *x, t_symbol *name) {
    t_object *attr = x && name ? object_attr_get(x, name) : nullptr;
    // Null means that the attribute declares no style at all. A style that is present but empty is
    // different: the editor is then derived from type and size.
    if (!attr || !object_attr_get(attr, S("style"))) return nullptr;
    t_symbol *style = aa_sym(x, name, "style");
    if (!style || !*style->s_name) {
        t_symbol *type = attr_type(attr);
        // Size is tested before the numeric types, because one number field cannot edit several
        // values: a long of size 2 gets "text", of size 1 "number".
        if (attr_size(attr) > 1 || type == S("atom") || type == S("symbol")) return S("text");
        if (type == S("float32") || type == S("float64")) return S("flonum");
        if (type == S("char") || type == S("long")) return S("number");
        if (type == S("text_onesymbol")) return S("text_onesymbol");
        return S("text");
    }
    if (style == S("enum") && (name == S("fontsize") || name == S("default_fontsize"))) return S("fontsize");
    return style;
}

// Gives 1 when the current value equals the stored freeze value, atom for atom. Without a freeze
// value, or when either read fails, it gives 0.
t_atom_long frozen_comparevalue(t_object *x, t_symbol *name) {
    if (!x || !name || !object_attr_attr_get(x, name, S("freezevalue"))) return 0;
    t_atom_long fc = 0, cc = 0;
    t_atom *fv = nullptr, *cv = nullptr;
    t_atom_long same = 0;
    // The counts must agree before the atoms are compared, as the loop indexes both arrays by cc.
    // Both arrays are freed below whichever of these conditions failed.
    if (object_attr_attr_getvalueof(x, name, S("freezevalue"), &fc, &fv) == ZAM_ERR_NONE &&
        object_attr_getvalueof(x, name, &cc, &cv) == ZAM_ERR_NONE && fc == cc) {
        same = 1;
        for (t_atom_long i = 0; i < cc && same; i++) same = atom_equal(fv + i, cv + i) ? 1 : 0;
    }
    if (fv) sysmem_freeptr(fv);
    if (cv) sysmem_freeptr(cv);
    return same;
}

t_zam_err object_attr_gettext_frozen(t_object *x, t_symbol *name, t_atom_long frozen, t_atom_long *length,
                                     char **text) {
    if (!length || !text) return ZAM_ERR_GENERIC;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (x && name) {
        if (frozen)
            object_attr_getvalueof_frozen(x, name, 1, &ac, &av);
        else
            object_attr_getvalueof(x, name, &ac, &av);
    }
    if (!av || ac <= 0) {
        if (av) sysmem_freeptr(av);
        s_empty_text[0] = 0;
        *text = s_empty_text;
        *length = 0;
        return ZAM_ERR_NONE;
    }
    *text = nullptr;
    *length = 0;
    t_zam_err err = ZAM_ERR_NONE;
    if (frozen) {
        err = atom_gettext(ac, av, length, text, 0x41);
    } else if (atom_gettype(av) == A_OBJ) {
        // Only the first atom is turned into text here, either by the object or, when it has no
        // "getattrtext", by atom_gettext.
        t_object *o = static_cast<t_object *>(atom_getobj(av));
        if (o && object_getmethod_object(o, S("getattrtext")))
            object_method(o, S("getattrtext"), name, av, length, text);
        else
            atom_gettext(1, av, length, text, 0);
        err = ZAM_ERR_NONE;
    } else {
        t_atom_long flags = 1;
        if (object_attr_geteditortype(x, name) == S("text_onesymbol")) flags |= 2;
        t_object *attr = object_attr_get(x, name);
        // The attribute may live on another object than x, so the text is read from its target,
        // with x as the fallback.
        void *target = object_attr_gettarget(x, name);
        err = attr ? attr_gettext(attr, target ? target : x, length, text, 0, 0, flags) : ZAM_ERR_GENERIC;
        // When attr_gettext gave nothing, the atoms fetched above are formatted with the same
        // flags, and err then reports this second attempt.
        if (!*text) {
            *length = 0;
            err = atom_gettext(ac, av, length, text, flags);
        }
    }
    sysmem_freeptr(av);
    if (!*text) {
        s_empty_text[0] = 0;
        *text = s_empty_text;
        *length = 0;
    }
    return err;
}

t_zam_err object_attr_gettext(t_object *x, t_symbol *name, t_atom_long *length, char **text) {
    return object_attr_gettext_frozen(x, name, 0, length, text);
}

// Reduces a value to one atom: a single atom is copied with its type kept, while several become
// one symbol holding their joined text. No atoms, or a failed conversion, give the empty symbol,
// so out is set whenever it is not null.
void jinspector_decomma(t_atom_long argc, t_atom *argv, t_atom *out) {
    if (!out) return;
    if (argc == 1 && argv) {
        *out = *argv;
        return;
    }
    t_atom_long len = 0;
    char *text = nullptr;
    if (argc > 0 && argv && atom_gettext(argc, argv, &len, &text, 0) == ZAM_ERR_NONE && text) {
        atom_setsym(out, gensym(text));
        sysmem_freeptr(text);
        return;
    }
    if (text) sysmem_freeptr(text);
    atom_setsym(out, gensym(""));
}

// ---- Symbol holders. ----

t_zam_err object_obex_store_symbol(t_object *x, t_symbol *key, t_symbol *s) {
    if (!x || !key) return ZAM_ERR_GENERIC;
    t_object *holder = symobj_new(s);
    if (!holder) return ZAM_ERR_GENERIC;
    const t_zam_err err = object_obex_store(x, key, holder);
    // A refused holder still belongs to this function and must be freed, or it would leak. After a
    // successful store it is left to the obex.
    if (err != ZAM_ERR_NONE) object_free(holder);
    return err;
}

// The result is the obex lookup's own, so success with a null symbol is possible, for instance
// when the key holds some other kind of object.
t_zam_err object_obex_lookup_symbol(t_object *x, t_symbol *key, t_symbol **s) {
    if (!s) return ZAM_ERR_GENERIC;
    *s = nullptr;
    t_object *o = nullptr;
    if (!x || !key) return ZAM_ERR_GENERIC;
    const t_zam_err err = object_obex_lookup(x, key, &o);
    *s = symobj_symbol(o);
    return err;
}

t_zam_err class_extra_store_symbol(t_class *c, t_symbol *key, t_symbol *s) {
    if (!c || !key) return ZAM_ERR_GENERIC;
    t_object *holder = symobj_new(s);
    if (!holder) return ZAM_ERR_GENERIC;
    const t_zam_err err = class_extra_store(c, key, holder);
    if (err != ZAM_ERR_NONE) object_free(holder);
    return err;
}

// Unlike the obex lookup, success here means that a symbol was found: a missing key, a foreign
// object and a holder of null all give an error.
t_zam_err class_extra_lookup_symbol(t_class *c, t_symbol *key, t_symbol **s) {
    if (!s) return ZAM_ERR_GENERIC;
    *s = c && key ? symobj_symbol(class_extra_lookup(c, key)) : nullptr;
    return *s ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

} // extern "C"
