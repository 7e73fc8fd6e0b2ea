// Attributes of attributes: reading and writing them on objects and classes,
// giving an object its own copy of a class attribute before the copy is
// changed, the "disabled" and "invisible" marks and frozen values.
#include "zam/zam.h"
#include "zam/zam_typedwrap.h"
#include "core/objects/attrattr_internal.h"

#include <stdarg.h>

namespace {

// The member t_atom is the symbol "atom", used as a value type, and inside this struct it hides
// the type of the same name.
struct Syms {
    t_symbol *attributes, *disabled, *invisible, *frozen, *freezevalue, *t_char, *t_atom, *attr_setdisabled,
        *attr_setinvisible, *attr_freeze;
};
const Syms &syms() {
    // Built on the first call, so no symbol is interned during static initialisation. The
    // initialisers are matched by position and must keep the order of the members above.
    static const Syms s = {gensym("attributes"),  gensym("disabled"),         gensym("invisible"),
                           gensym("frozen"),      gensym("freezevalue"),      gensym("char"),
                           gensym("atom"),        gensym("attr_setdisabled"), gensym("attr_setinvisible"),
                           gensym("attr_freeze")};
    return s;
}

// Lets names go into a message with %s even when the symbol or its text is null.
const char *name_of(const t_symbol *s) { return s && s->s_name ? s->s_name : ""; }

// True when x holds its own copy of the attribute (in its obex record).
bool has_local(void *x, t_symbol *attrname) {
    // Looks in the object's own "attributes" table instead of calling object_attr_get, which would
    // also find the attribute of the class and so could not tell the two apart.
    t_object *table = nullptr;
    if (object_obex_lookup(x, syms().attributes, &table) != ZAM_ERR_NONE || !table) return false;
    t_object *attr = nullptr;
    return hashtab_lookup(reinterpret_cast<t_hashtab *>(table), attrname, &attr) == ZAM_ERR_NONE && attr;
}

// Adds a freshly made attribute with add; frees it when it cannot be added.
template <typename Add>
t_zam_err add_made(t_object *attr, Add add) {
    // The makers' result is passed in unchecked, so a failed creation ends here. After a
    // successful add the new attribute belongs to its target; after a failed one nothing else
    // holds it, hence the free below.
    if (!attr) return ZAM_ERR_GENERIC;
    const t_zam_err err = add(attr);
    if (err != ZAM_ERR_NONE) object_free(attr);
    return err;
}

// One char-typed mark ("disabled", "invisible") on x's attribute.
t_zam_err set_mark(void *x, t_symbol *attrname, t_symbol *mark, t_symbol *message, t_atom_long way) {
    // The attribute itself must exist already; a mark never creates it.
    if (!x || !attrname || !object_attr_get(x, attrname)) return ZAM_ERR_GENERIC;
    t_atom v;
    atom_setlong(&v, way);
    t_zam_err err;
    // The first marking adds the mark as a new char attribute, which by way of object_attr_addattr
    // also gives x its own copy of the attribute. Later calls find the mark and just write its
    // value.
    if (!object_attr_attr_get(x, attrname, mark))
        err = object_attr_addattr_atoms(x, attrname->s_name, mark->s_name, syms().t_char, 0, 1, &v);
    else
        err = object_attr_attr_setvalueof(x, attrname, mark, 1, &v);
    if (err != ZAM_ERR_NONE) return err;
    // The attribute is looked up again because adding the mark may have put a copy in place of the
    // one found at the start. Clients are told only after the mark has been written.
    object_notify(x, message, object_attr_get(x, attrname));
    return ZAM_ERR_NONE;
}

} // namespace

extern "C" {

// ---- Reading and writing attributes of attributes. ----

t_object *object_attr_attr_get(void *x, t_symbol *attrname, t_symbol *attrattrname) {
    // Attributes are objects with attributes of their own, so the same look-up is used twice,
    // first on x and then on what it found. A miss at the first step gives null.
    t_object *attr = x ? object_attr_get(x, attrname) : nullptr;
    return attr ? object_attr_get(attr, attrattrname) : nullptr;
}

t_zam_err object_attr_attr_setvalueof(void *x, t_symbol *attrname, t_symbol *attrattrname, t_atom_long ac,
                                      t_atom *av) {
    t_object *attr = x ? object_attr_get(x, attrname) : nullptr;
    return object_attr_setvalueof(attr, attrattrname, ac, av);
}

t_zam_err object_attr_attr_getvalueof(void *x, t_symbol *attrname, t_symbol *attrattrname, t_atom_long *ac,
                                      t_atom **av) {
    t_object *attr = x ? object_attr_get(x, attrname) : nullptr;
    return object_attr_getvalueof(attr, attrattrname, ac, av);
}

t_atom_long object_attr_attr_getlong(void *x, t_symbol *attrname, t_symbol *attrattrname) {
    t_object *attr = x ? object_attr_get(x, attrname) : nullptr;
    // A missing attribute arrives as null, for which object_attr_getlong returns 0; so an absent
    // mark reads the same as a cleared one.
    return object_attr_getlong(attr, attrattrname);
}

t_object *class_attr_attr_get(t_class *c, t_symbol *attrname, t_symbol *attrattrname) {
    t_object *attr = class_attr_get(c, attrname);
    return attr ? object_attr_get(attr, attrattrname) : nullptr;
}

t_zam_err class_attr_attr_setvalueof(t_class *c, t_symbol *attrname, t_symbol *attrattrname, t_atom_long ac,
                                     t_atom *av) {
    return object_attr_setvalueof(class_attr_get(c, attrname), attrattrname, ac, av);
}

t_zam_err class_attr_attr_getvalueof(t_class *c, t_symbol *attrname, t_symbol *attrattrname, t_atom_long *ac,
                                     t_atom **av) {
    return object_attr_getvalueof(class_attr_get(c, attrname), attrattrname, ac, av);
}

// ---- Adding attributes to attributes. ----

t_zam_err class_attr_addattr(t_class *c, t_symbol *attrname, t_object *attr) {
    // The class's attribute is extended directly, with no copy made, unlike object_attr_addattr,
    // which works on the object's own copy.
    t_object *target = class_attr_get(c, attrname);
    if (!target) return ZAM_ERR_GENERIC;
    return object_addattr(target, attr);
}

// Can be called repeatedly: once x holds its own copy, later calls return at once and keep that
// copy with anything added to it. The first call clones the attribute that x sees and adds the
// clone to x.
t_zam_err object_attr_enforcelocal(void *x, t_symbol *attrname) {
    if (x && attrname && has_local(x, attrname)) return ZAM_ERR_NONE;
    t_object *seen = x ? object_attr_get(x, attrname) : nullptr;
    void *clone = seen ? object_clone(seen) : nullptr;
    // Reached for a null x, an unknown name and a failed clone alike; the message names the
    // attribute and the class, left blank where they are not known.
    if (!clone) {
        object_error(static_cast<t_object *>(x), "object_attr_enforcelocal: could not enforce %s in %s",
                     name_of(attrname), name_of(x ? object_classname(x) : nullptr));
        return ZAM_ERR_GENERIC;
    }
    const t_zam_err err = object_addattr(x, clone);
    // A clone that x did not accept has no other holder, so it is freed here.
    if (err != ZAM_ERR_NONE) object_free(clone);
    return err;
}

t_zam_err object_attr_addattr(void *x, t_symbol *attrname, t_object *attr) {
    // Must come before the look-up below. Without an own copy, the look-up would return the
    // class's attribute and the addition would reach other objects of the class.
    if (object_attr_enforcelocal(x, attrname) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    // Fetched after the copy is in place, so this is x's own attribute and not the one it was
    // cloned from.
    t_object *own = object_attr_get(x, attrname);
    if (!own) return ZAM_ERR_GENERIC;
    return object_addattr(own, attr);
}

// ---- Attribute-making families. ----

t_zam_err class_addattr_atoms(t_class *c, const char *name, t_symbol *type, t_atom_long flags, t_atom_long ac,
                              t_atom *av) {
    // The pattern of the whole family: make the attribute from atoms, parsed text or a format,
    // then let add_made pass it to the target or free it.
    return add_made(attribute_new_atoms(name, type, flags, ac, av), [c](t_object *a) { return class_addattr(c, a); });
}
t_zam_err class_addattr_parse(t_class *c, const char *name, t_symbol *type, t_atom_long flags, const char *text) {
    return add_made(attribute_new_parse(name, type, flags, text), [c](t_object *a) { return class_addattr(c, a); });
}
t_zam_err class_addattr_format(t_class *c, const char *name, t_symbol *type, t_atom_long flags, const char *fmt,
                               ...) {
    va_list ap;
    va_start(ap, fmt);
    // The variable arguments cannot be passed on as "...", so they go as a va_list, which is
    // finished with va_end before the add.
    t_object *attr = typedwrap_attribute_new_formatv(name, type, flags, fmt, ap);
    va_end(ap);
    return add_made(attr, [c](t_object *a) { return class_addattr(c, a); });
}

t_zam_err class_attr_addattr_atoms(t_class *c, const char *attrname, const char *attrattrname, t_symbol *type,
                                   t_atom_long flags, t_atom_long ac, t_atom *av) {
    // A null name becomes the empty symbol instead of reaching gensym as null. The target is
    // looked up only after the new attribute is made; if it is not found, add_made frees the new
    // one.
    t_symbol *s = gensym(attrname ? attrname : "");
    return add_made(attribute_new_atoms(attrattrname, type, flags, ac, av),
                    [c, s](t_object *a) { return class_attr_addattr(c, s, a); });
}
t_zam_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrattrname, t_symbol *type,
                                   t_atom_long flags, const char *text) {
    t_symbol *s = gensym(attrname ? attrname : "");
    return add_made(attribute_new_parse(attrattrname, type, flags, text),
                    [c, s](t_object *a) { return class_attr_addattr(c, s, a); });
}
t_zam_err class_attr_addattr_format(t_class *c, const char *attrname, const char *attrattrname, t_symbol *type,
                                    t_atom_long flags, const char *fmt, ...) {
    t_symbol *s = gensym(attrname ? attrname : "");
    va_list ap;
    va_start(ap, fmt);
    t_object *attr = typedwrap_attribute_new_formatv(attrattrname, type, flags, fmt, ap);
    va_end(ap);
    return add_made(attr, [c, s](t_object *a) { return class_attr_addattr(c, s, a); });
}

t_zam_err object_addattr_atoms(void *x, const char *name, t_symbol *type, t_atom_long flags, t_atom_long ac,
                               t_atom *av) {
    return add_made(attribute_new_atoms(name, type, flags, ac, av), [x](t_object *a) { return object_addattr(x, a); });
}
t_zam_err object_addattr_parse(void *x, const char *name, t_symbol *type, t_atom_long flags, const char *text) {
    return add_made(attribute_new_parse(name, type, flags, text), [x](t_object *a) { return object_addattr(x, a); });
}
t_zam_err object_addattr_format(void *x, const char *name, t_symbol *type, t_atom_long flags, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    t_object *attr = typedwrap_attribute_new_formatv(name, type, flags, fmt, ap);
    va_end(ap);
    return add_made(attr, [x](t_object *a) { return object_addattr(x, a); });
}

t_zam_err object_attr_addattr_atoms(void *x, const char *attrname, const char *attrattrname, t_symbol *type,
                                    t_atom_long flags, t_atom_long ac, t_atom *av) {
    // Callers such as set_mark pass the text of a symbol they already hold; interning it again
    // gives that same symbol.
    t_symbol *s = gensym(attrname ? attrname : "");
    return add_made(attribute_new_atoms(attrattrname, type, flags, ac, av),
                    [x, s](t_object *a) { return object_attr_addattr(x, s, a); });
}
t_zam_err object_attr_addattr_parse(void *x, const char *attrname, const char *attrattrname, t_symbol *type,
                                    t_atom_long flags, const char *text) {
    t_symbol *s = gensym(attrname ? attrname : "");
    return add_made(attribute_new_parse(attrattrname, type, flags, text),
                    [x, s](t_object *a) { return object_attr_addattr(x, s, a); });
}
t_zam_err object_attr_addattr_format(void *x, const char *attrname, const char *attrattrname, t_symbol *type,
                                     t_atom_long flags, const char *fmt, ...) {
    t_symbol *s = gensym(attrname ? attrname : "");
    va_list ap;
    va_start(ap, fmt);
    t_object *attr = typedwrap_attribute_new_formatv(attrattrname, type, flags, fmt, ap);
    va_end(ap);
    return add_made(attr, [x, s](t_object *a) { return object_attr_addattr(x, s, a); });
}

// ---- Marks. ----

t_zam_err object_attr_setdisabled(void *x, t_symbol *attrname, t_atom_long way) {
    return set_mark(x, attrname, syms().disabled, syms().attr_setdisabled, way);
}

t_zam_err object_attr_setinvisible(void *x, t_symbol *attrname, t_atom_long way) {
    return set_mark(x, attrname, syms().invisible, syms().attr_setinvisible, way);
}

// ---- Frozen values. ----

t_zam_err object_attr_freeze(void *x, t_symbol *attrname, t_atom_long freeze) {
    if (!x || !attrname || !object_attr_get(x, attrname)) return ZAM_ERR_GENERIC;
    const bool known = object_attr_attr_get(x, attrname, syms().frozen) != nullptr;
    // Unfreezing an attribute that was never frozen is an error, and it leaves no marks behind.
    if (!known && !freeze) return ZAM_ERR_GENERIC;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The present value is read before anything is changed. If it cannot be read the count becomes
    // 0, and the attribute is frozen with an empty value.
    if (object_attr_getvalueof(x, attrname, &ac, &av) != ZAM_ERR_NONE || !av || ac < 0) ac = 0;
    t_atom flag;
    atom_setlong(&flag, freeze);
    t_zam_err err = ZAM_ERR_NONE;
    if (!known) {
        // The value is added before the mark, so a failure here does not leave an attribute marked
        // as frozen with no value to show.
        err = object_attr_addattr_atoms(x, attrname->s_name, syms().freezevalue->s_name, syms().t_atom, 0, ac, av);
        if (err == ZAM_ERR_NONE)
            err = object_attr_addattr_atoms(x, attrname->s_name, syms().frozen->s_name, syms().t_char, 0, 1, &flag);
    } else {
        err = object_attr_attr_setvalueof(x, attrname, syms().frozen, 1, &flag);
        // Freezing again replaces the stored value with the present one. Unfreezing clears just
        // the mark; the old value stays stored but is not read while the mark is 0.
        if (err == ZAM_ERR_NONE && freeze) {
            // A "frozen" mark made without its value gets one here.
            if (object_attr_attr_get(x, attrname, syms().freezevalue))
                err = object_attr_attr_setvalueof(x, attrname, syms().freezevalue, ac, av);
            else
                err = object_attr_addattr_atoms(x, attrname->s_name, syms().freezevalue->s_name, syms().t_atom, 0, ac,
                                                av);
        }
    }
    // Freed ahead of the error return, so the block is released on both paths. The calls above get
    // av as input, so it cannot go earlier.
    if (av) sysmem_freeptr(av);
    if (err != ZAM_ERR_NONE) return err;
    // Looked up anew, since the first freeze may have given x its own copy of the attribute.
    object_notify(x, syms().attr_freeze, object_attr_get(x, attrname));
    return ZAM_ERR_NONE;
}

t_zam_err object_attr_getvalueof_frozen(void *x, t_symbol *attrname, t_atom_long onlyfrozen, t_atom_long *ac,
                                        t_atom **av) {
    // The mark must both exist and be nonzero, because it stays in place after unfreezing. If a
    // value is frozen at 5 and the attribute is then set to 9, this reads 5; once unfrozen it
    // reads 9, or fails when onlyfrozen is set.
    if (object_attr_attr_get(x, attrname, syms().frozen) && object_attr_attr_getlong(x, attrname, syms().frozen))
        return object_attr_attr_getvalueof(x, attrname, syms().freezevalue, ac, av);
    if (onlyfrozen) return ZAM_ERR_GENERIC;
    return object_attr_getvalueof(x, attrname, ac, av);
}

t_zam_err object_attr_copyfrozenvalue(void *x, t_symbol *attrname) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Passing 1 for onlyfrozen makes an attribute that is not frozen fail here, instead of having
    // its live value read and written back to itself. The null av leaves the allocation to the
    // read, so the block is freed on both paths below.
    const t_zam_err err = object_attr_getvalueof_frozen(x, attrname, 1, &ac, &av);
    if (err != ZAM_ERR_NONE) {
        if (av) sysmem_freeptr(av);
        return err;
    }
    // Writes the frozen value over the live one and leaves the mark alone, so the attribute stays
    // frozen. Without a block the count is forced to 0, so no atoms are read through a null
    // pointer.
    object_attr_setvalueof(x, attrname, av ? ac : 0, av);
    if (av) sysmem_freeptr(av);
    return ZAM_ERR_NONE;
}

} // extern "C"
