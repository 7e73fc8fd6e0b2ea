// Object lists: an ordered array of object pointers (owned array, objects
// not owned) with the operations the inspector applies to a whole set, and
// the queries that read its first entry or every entry.  The class
// "objectlist" is made on first use and registered in no namespace, so it
// is never created by name.  Main thread only.
#include "zam/zam_objectlist.h"
#include "zam/zam.h"
#include "zam/zam_jpatchercontroller.h"

#include "core/objects/varargs_internal.h"

#include <cstdarg>
#include <cstring>
#include <algorithm>
#include <vector>

namespace {

// Remains null when class_new fails, so a later list_class() call tries again.
t_class *s_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

t_class *list_class() {
    if (!s_class)
        s_class = class_new("objectlist", nullptr, as_method(objectlist_free), sizeof(t_objectlist), nullptr, 0);
    return s_class;
}

// The one bounds check that the queries of entry 0 depend on. A null list, an empty list and a
// null entry all come back as null, so those queries need no separate test for each.
t_object *entry(t_objectlist *x, t_atom_long i) {
    return x && x->objects && i >= 0 && i < x->count ? x->objects[i] : nullptr;
}

// The entries as object atoms, for the controller's calls.
t_atom *entry_atoms(t_objectlist *x) {
    // Null for an empty list as well as for a failed allocation, so callers that must tell them
    // apart check the count first. The caller frees the array with sysmem_freeptr; the objects in
    // it are only referred to.
    if (!x || x->count <= 0 || !x->objects) return nullptr;
    auto *a = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(x->count)));
    if (!a) return nullptr;
    for (t_atom_long i = 0; i < x->count; i++) atom_setobj(a + i, x->objects[i]);
    return a;
}

t_object *patcher_of(t_object *o) {
    t_object *p = nullptr;
    if (o) object_obex_lookup(o, S("#P"), &p);
    return p;
}

} // namespace

extern "C" {

// ---- Construction and basic access. ----

t_objectlist *objectlist_new(t_atom_long count, t_object **objects) {
    // A negative count is refused before it can be converted to size_t, where it would become a
    // huge size.
    if (count < 0) return nullptr;
    t_class *c = list_class();
    if (!c) return nullptr;
    auto *x = static_cast<t_objectlist *>(object_alloc(c));
    if (!x) return nullptr;
    // Both fields are set before the array is allocated, because the object_free below runs
    // objectlist_free, which reads them.
    x->count = 0;
    x->objects = nullptr;
    if (count > 0) {
        // The array is cleared so that a list made without objects holds null entries.
        // objectlist_new_fromatoms and objectlist_fromboxobjectlist use this: they ask for the
        // size first and fill the entries afterwards.
        x->objects = static_cast<t_object **>(sysmem_newptrclear(sizeof(t_object *) * static_cast<size_t>(count)));
        if (!x->objects) {
            object_free(x);
            return nullptr;
        }
        if (objects) std::memcpy(x->objects, objects, sizeof(t_object *) * static_cast<size_t>(count));
        // The count is raised only once the array exists, which keeps the rule that a positive
        // count has an array behind it. The loops below index objects on the strength of the count
        // alone.
        x->count = count;
    }
    return x;
}

// With aslongs each atom holds an object's address as an integer and is converted without a check,
// so the caller vouches for the values. Otherwise an atom that is not an object becomes a null
// entry, which keeps the others at their positions.
t_objectlist *objectlist_new_fromatoms(t_atom_long count, t_atom *atoms, t_atom_long aslongs) {
    if (count > 0 && !atoms) return nullptr;
    t_objectlist *x = objectlist_new(count, nullptr);
    if (!x) return nullptr;
    for (t_atom_long i = 0; i < count; i++) {
        if (aslongs)
            x->objects[i] = reinterpret_cast<t_object *>(static_cast<t_ptr_int>(atom_getlong(atoms + i)));
        else
            x->objects[i] = atom_gettype(atoms + i) == A_OBJ ? static_cast<t_object *>(atom_getobj(atoms + i)) : nullptr;
    }
    return x;
}

// Entry i of the result is the object inside box i, and a null box gives a null entry, so the two
// lists stay parallel. A null list gives an empty one, not null. The boxes list is only read and
// remains the caller's.
t_objectlist *objectlist_fromboxobjectlist(t_objectlist *boxes) {
    const t_atom_long n = boxes ? boxes->count : 0;
    t_objectlist *x = objectlist_new(n, nullptr);
    if (!x) return nullptr;
    for (t_atom_long i = 0; i < n; i++) x->objects[i] = boxes->objects[i] ? jbox_get_object(boxes->objects[i]) : nullptr;
    return x;
}

// Also the class's free method, called when the list object is freed. It releases the array and
// leaves the list empty, but frees neither the list's own memory nor the objects, so a caller
// disposes of a list with object_free.
void objectlist_free(t_objectlist *x) {
    if (!x) return;
    if (x->objects) sysmem_freeptr(x->objects);
    x->objects = nullptr;
    x->count = 0;
}

// An empty list has no first entry: null rather than a read past the end.
t_object *objectlist_getfirst(t_objectlist *x) { return entry(x, 0); }

t_atom_long objectlist_count(t_objectlist *x) { return x ? x->count : 0; }

void objectlist_toatoms(t_objectlist *x, t_atom_long *count, t_atom **atoms) {
    if (!x || !count || !atoms) return;
    char alloc = 0;
    if (x->count > 0 && atom_alloc_array(x->count, count, atoms, &alloc) != ZAM_ERR_NONE) return;
    // For an empty list only the count is set; the atoms pointer keeps the caller's value.
    if (x->count <= 0) {
        *count = 0;
        return;
    }
    *count = x->count;
    for (t_atom_long i = 0; i < x->count; i++) atom_setobj(*atoms + i, x->objects[i]);
}

// ---- Comparison and search. ----

t_atom_long objectlist_same(t_objectlist *a, t_objectlist *b) {
    // Two null lists are the same and give 1, while a null list and an empty one are not. The
    // comparison is by position, so A B differs from B A; objectlist_matchlist is the one that
    // ignores order.
    if (!a || !b) return a == b;
    if (a->count != b->count) return 0;
    for (t_atom_long i = 0; i < a->count; i++)
        if (a->objects[i] != b->objects[i]) return 0;
    return 1;
}

t_atom_long objectlist_atom_sameobjects(t_objectlist *x, t_atom_long n, t_atom *atoms) {
    if (!x || x->count != n || (n > 0 && !atoms)) return 0;
    // The atom's type is tested before its pointer is read, so a number in the array counts as a
    // difference. A null entry is matched only by an object atom that holds null.
    for (t_atom_long i = 0; i < n; i++)
        if (atom_gettype(atoms + i) != A_OBJ || atom_getobj(atoms + i) != x->objects[i]) return 0;
    return 1;
}

t_atom_long objectlist_sameobjects(t_objectlist *x, t_atom_long n, t_object **objects) {
    if (!x || x->count != n || (n > 0 && !objects)) return 0;
    for (t_atom_long i = 0; i < n; i++)
        if (objects[i] != x->objects[i]) return 0;
    return 1;
}

// Compares pointers without skipping null entries, so asking for null tells whether the list has
// one.
t_atom_long objectlist_contains(t_objectlist *x, t_object *obj) {
    if (!x) return 0;
    for (t_atom_long i = 0; i < x->count; i++)
        if (x->objects[i] == obj) return 1;
    return 0;
}

// Looks up each given object anywhere in the list, so B A matches a list of A B. The cost is the
// product of the two lengths, at worst 100 x 100 comparisons for lists of 100.
t_atom_long objectlist_matchlist(t_objectlist *x, t_atom_long n, t_object **objects) {
    if (!x || x->count != n || (n > 0 && !objects)) return 0;
    for (t_atom_long i = 0; i < n; i++)
        if (!objectlist_contains(x, objects[i])) return 0;
    return 1;
}

// An empty list has no class and gives 0; a list of one gives 1. Names are interned symbols, so
// the pointer comparison is enough.
t_atom_long objectlist_sameclass(t_objectlist *x) {
    if (!x || x->count <= 0) return 0;
    t_symbol *name = object_classname(x->objects[0]);
    for (t_atom_long i = 1; i < x->count; i++)
        if (object_classname(x->objects[i]) != name) return 0;
    return 1;
}

// objectlist_sameclass gives 0 for a null or empty list, which is what makes reading entry 0 here
// valid.
t_symbol *objectlist_classname(t_objectlist *x) {
    return objectlist_sameclass(x) ? object_classname(x->objects[0]) : nullptr;
}

t_symbol *jinspector_objectname(t_object *x) {
    if (!x) return nullptr;
    if (!class_is_box(object_class(x))) return object_classname(x);
    t_object *inner = jbox_get_object(x);
    // The box's own name is used when there is nothing inside it, when the box is its own object,
    // or when b_inspectbox says that the box is what should be inspected. Otherwise the user is
    // shown the name of the object inside.
    if (!inner || inner == x || reinterpret_cast<t_jbox *>(x)->b_inspectbox) return object_classname(x);
    return object_classname(inner);
}

// Compares the names that the inspector shows and not the classes of the entries, so boxes of one
// class with different objects inside give "multiple objects".
t_symbol *objectlist_objectname(t_objectlist *x) {
    if (!x || x->count <= 0) return nullptr;
    t_symbol *name = jinspector_objectname(x->objects[0]);
    for (t_atom_long i = 1; i < x->count; i++)
        if (jinspector_objectname(x->objects[i]) != name) return S("multiple objects");
    return name;
}

// ---- Changing the list. ----

void objectlist_remove(t_objectlist *x, t_object *obj) {
    if (!x || !x->objects) return;
    t_atom_long at = -1;
    // The search runs from the end, so of several equal entries the last one goes: removing A from
    // A B A leaves A B.
    for (t_atom_long i = x->count - 1; i >= 0; i--)
        if (x->objects[i] == obj) {
            at = i;
            break;
        }
    if (at < 0) return;
    if (x->count == 1) {
        // Only the count drops; the array is kept and released later by objectlist_free, which
        // tests the pointer and not the count.
        x->count = 0;
        return;
    }
    auto *fresh = static_cast<t_object **>(sysmem_newptr(sizeof(t_object *) * static_cast<size_t>(x->count - 1)));
    if (!fresh) {
        // Without a new array the entry is closed up in place.
        std::memmove(x->objects + at, x->objects + at + 1, sizeof(t_object *) * static_cast<size_t>(x->count - at - 1));
        x->count--;
        return;
    }
    t_atom_long k = 0;
    // Copies everything except index at, keeping the order. Exactly count - 1 pointers are
    // written, the size of the new array: for 4 entries and at = 1, entries 0, 2 and 3 land in 0,
    // 1 and 2.
    for (t_atom_long i = 0; i < x->count; i++)
        if (i != at) fresh[k++] = x->objects[i];
    sysmem_freeptr(x->objects);
    x->objects = fresh;
    x->count--;
}

// ---- Operations on every entry. ----

void objectlist_attach(t_objectlist *x, t_object *client) {
    // The test of x sits in the loop condition, here and in the loops below, so a null list simply
    // does nothing. Null entries are skipped, which leaves clients attached to the real objects
    // only. objectlist_detach walks the list in the same way, so the list should hold the same
    // objects at both calls.
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (x->objects[i]) object_attach_byptr_register(client, x->objects[i], S("box"));
}

void objectlist_detach(t_objectlist *x, t_object *client) {
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (x->objects[i]) object_detach_byptr(client, x->objects[i]);
}

void objectlist_notify(t_objectlist *x, t_symbol *message, void *data) {
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (x->objects[i]) object_notify(x->objects[i], message, data);
}

void objectlist_show(t_objectlist *x) {
    if (x && x->count > 0) object_show(x->count, x->objects);
}

// A patcher entry is set through its controller when it has one, and every other entry directly.
// The loop goes on after an error, and the result is that of the last entry set, or ZAM_ERR_NONE
// when there was none.
t_zam_err objectlist_attr_setvalueof(t_objectlist *x, t_symbol *name, t_atom_long argc, t_atom *argv) {
    t_zam_err err = ZAM_ERR_NONE;
    for (t_atom_long i = 0; x && i < x->count; i++) {
        t_object *o = x->objects[i];
        if (!o) continue;
        t_object *ctl = object_classname(o) == S("jpatcher") ? jpatcher_get_controller(o) : nullptr;
        err = ctl ? jpatchercontroller_setpatcherattr(ctl, name, argc, argv) : object_attr_setvalueof(o, name, argc, argv);
    }
    return err;
}

// Makes one controller call for the whole set instead of one per entry. An empty list or a missing
// controller is not an error: nothing is set and the result is ZAM_ERR_NONE.
t_zam_err objectlist_setattr(t_objectlist *x, t_symbol *name, t_object *controller, t_atom_long argc, t_atom *argv) {
    if (!x || x->count <= 0 || !controller) return ZAM_ERR_NONE;
    t_atom *objs = entry_atoms(x);
    if (!objs) return ZAM_ERR_GENERIC;
    const t_zam_err err = jpatchercontroller_setattr(controller, x->count, objs, name, argc, argv);
    // The atoms were built for this one call. Freeing the array leaves the objects alone.
    sysmem_freeptr(objs);
    return err;
}

t_zam_err objectlist_apply(t_objectlist *x, t_symbol *name, t_dictionary *d) {
    if (!x || x->count <= 0 || !name || !d) return ZAM_ERR_GENERIC;
    // The patcher of the first entry supplies the controller for the whole set, so the entries are
    // expected to share one patcher.
    t_object *p = patcher_of(x->objects[0]);
    t_object *ctl = p ? jpatcher_get_controller(p) : nullptr;
    if (ctl) {
        // The old values must be saved inside the transaction and before the dictionary is
        // applied; saved afterwards, they would already be the new ones. Without a controller the
        // attributes are still applied, only with no transaction around them.
        jpatchercontroller_begintransaction_localized(ctl, S("pasteattr"));
        if (t_atom *objs = entry_atoms(x)) {
            jpatchercontroller_saveattr(ctl, jpatchercontroller_toptransaction(ctl), x->count, objs, name);
            sysmem_freeptr(objs);
        }
    }
    for (t_atom_long i = 0; i < x->count; i++)
        if (x->objects[i]) dictionary_applyattributes(d, x->objects[i], name);
    // Closes the transaction opened above under the same test of ctl. There is no return between
    // the two, and an early exit added there would leave it open.
    if (ctl) jpatchercontroller_endtransaction(ctl);
    return ZAM_ERR_NONE;
}

t_object *objectlist_addattr(t_objectlist *x, t_symbol *name, t_symbol *type, t_atom_long flags, t_atom_long argc,
                             t_atom *argv) {
    t_object *first = nullptr;
    if (!name || !type) return nullptr;
    for (t_atom_long i = 0; x && i < x->count; i++) {
        t_object *o = x->objects[i];
        if (!o) continue;
        // Each entry gets an attribute object of its own, because object_addattr hands it over to
        // that entry. If the add is refused the attribute still belongs to this function and is
        // freed.
        t_object *attr = attribute_new(name->s_name, type, flags, nullptr, nullptr);
        if (!attr) continue;
        if (object_addattr(o, attr) != ZAM_ERR_NONE) {
            object_free(attr);
            continue;
        }
        // The value can be set only after the attribute has been added, since it is found on the
        // object by name. The "instanceattr" mark that follows is what object_attr_instanceattr
        // reads later.
        object_attr_setvalueof(o, name, argc, argv);
        object_attr_addattr_parse(o, name->s_name, "instanceattr", S("long"), 0, "1");
        // Only entry 0 supplies the result. If it is null or refuses the attribute the result is
        // null, even when later entries have received theirs.
        if (i == 0) first = attr;
    }
    return first;
}

void objectlist_deleteattr(t_objectlist *x, t_symbol *name) {
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (x->objects[i]) object_deleteattr(x->objects[i], name);
}

void objectlist_freeze(t_objectlist *x, t_symbol *name, t_atom_long on) {
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (x->objects[i]) object_attr_freeze(x->objects[i], name, on);
}

// The frozen state is tested for each entry, so in a mixed list the unfrozen ones keep their
// current value.
void objectlist_attr_settofrozenvalue(t_objectlist *x, t_symbol *name) {
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (x->objects[i] && object_attr_frozen(x->objects[i], name)) object_attr_copyfrozenvalue(x->objects[i], name);
}

void objectlist_attr_setunits(t_objectlist *x, t_symbol *name, t_symbol *unit) {
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (x->objects[i]) object_attr_setunits(x->objects[i], name, unit);
}

// ---- Queries of entry 0. ----

t_object *objectlist_attr_get(t_objectlist *x, t_symbol *name) {
    // This and the following queries speak for the whole list through its first entry. When there
    // is none they answer null, 0 or an error, according to their type.
    t_object *o = entry(x, 0);
    return o ? object_attr_get(o, name) : nullptr;
}

t_zam_err objectlist_attr_getvalueof(t_objectlist *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    t_object *o = entry(x, 0);
    return o ? object_attr_getvalueof(o, name, argc, argv) : ZAM_ERR_GENERIC;
}

// The value is narrowed to 32 bits and widened again, so 0.1 is returned as about 0.10000000149. A
// comparison with a double should narrow the other side too.
double objectlist_attr_getfloat(t_objectlist *x, t_symbol *name) {
    t_object *o = entry(x, 0);
    return o ? static_cast<double>(static_cast<float>(object_attr_getfloat(o, name))) : 0.0;
}

t_symbol *objectlist_attr_getsym(t_objectlist *x, t_symbol *name) {
    t_object *o = entry(x, 0);
    return o ? object_attr_getsym(o, name) : nullptr;
}

char objectlist_attr_getchar(t_objectlist *x, t_symbol *name) {
    t_object *o = entry(x, 0);
    return o ? object_attr_getchar(o, name) : 0;
}

t_atom_long objectlist_attr_usercanset(t_objectlist *x, t_symbol *name) {
    t_object *o = entry(x, 0);
    return o ? object_attr_usercanset(o, name) : 0;
}

// The attribute-attribute says the opposite of the question: "nofreeze" at 0 gives 1. An empty
// list gives 0, as there is nothing to freeze.
t_atom_long objectlist_attr_canfreeze(t_objectlist *x, t_symbol *name) {
    t_object *o = entry(x, 0);
    return o ? object_attr_attr_getlong(o, name, S("nofreeze")) == 0 : 0;
}

// Reads the attribute-attribute "units" directly, whereas object_attr_getunitsyms sends the object
// a message, so the two need not agree.
t_zam_err objectlist_attr_getunitsyms(t_objectlist *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    t_object *o = entry(x, 0);
    return o ? object_attr_attr_getvalueof(o, name, S("units"), argc, argv) : ZAM_ERR_GENERIC;
}

// The one-line queries from here on pass a possibly null entry straight to the object's query,
// which tests for null itself. The answer for an empty list is therefore the one that query gives
// for a null object.
t_atom_long objectlist_attr_disabled(t_objectlist *x, t_symbol *name) { return object_attr_disabled(entry(x, 0), name); }
t_atom_long objectlist_attr_isparam(t_objectlist *x, t_symbol *name) { return object_attr_isparam(entry(x, 0), name); }
t_atom_long objectlist_params_purgeable(t_objectlist *x, t_symbol *name) {
    return object_attr_params_purgeable(entry(x, 0), name);
}
t_atom_long objectlist_attr_numeric(t_objectlist *x, t_symbol *name) { return object_attr_numeric(entry(x, 0), name); }
t_atom_long objectlist_attr_instanceattr(t_objectlist *x, t_symbol *name) {
    return object_attr_instanceattr(entry(x, 0), name);
}
t_symbol *objectlist_attr_geteditortype(t_objectlist *x, t_symbol *name) {
    return object_attr_geteditortype(entry(x, 0), name);
}
// An empty list gives the shared empty text and ZAM_ERR_NONE, so the caller has a string to show
// in that case too.
t_zam_err objectlist_attr_gettext(t_objectlist *x, t_symbol *name, t_atom_long *length, char **text) {
    return object_attr_gettext(entry(x, 0), name, length, text);
}
t_zam_err objectlist_attr_gettext_frozen(t_objectlist *x, t_symbol *name, t_atom_long frozen, t_atom_long *length,
                                         char **text) {
    return object_attr_gettext_frozen(entry(x, 0), name, frozen, length, text);
}
t_zam_err objectlist_attr_getunits(t_objectlist *x, t_symbol *name, char *buffer, t_atom_long length) {
    return object_attr_getunits(entry(x, 0), name, buffer, length);
}
// With no first entry the label is the attribute's name.
t_symbol *objectlist_attr_getlabel(t_objectlist *x, t_symbol *name) { return object_attr_getlabel(entry(x, 0), name); }
t_zam_err objectlist_attr_getenumvals(t_objectlist *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    return object_attr_getenumvals(entry(x, 0), name, argc, argv);
}
t_zam_err objectlist_attr_getenumenabled(t_objectlist *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    return object_attr_getenumenabled(entry(x, 0), name, argc, argv);
}

ZAM_FORWARDS_WORDS void *objectlist_method_cta(t_objectlist *x, t_symbol *message, ...) {
    void *w[16];
    va_list ap;
    va_start(ap, message);
    for (auto &v : w) v = va_arg(ap, void *);
    va_end(ap);
    // The list and the message are tested only after va_end, so the early return cannot leave the
    // argument list open.
    t_object *o = entry(x, 0);
    if (!o || !message) return nullptr;
    // The words are passed one by one because C++ cannot hand a variable argument list on to
    // another function that takes "...".
    return object_method(o, message, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                         w[13], w[14], w[15]);
}

// ---- Queries of every entry. ----

t_atom_long objectlist_attr_anyfrozen(t_objectlist *x, t_symbol *name) {
    // A null entry counts as not frozen, since object_attr_frozen gives 0 for it.
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (object_attr_frozen(x->objects[i], name)) return 1;
    return 0;
}

// An empty list gives 0, so the answer is 1 only when there is something frozen. One null entry is
// enough to make it 0.
t_atom_long objectlist_attr_allfrozen(t_objectlist *x, t_symbol *name) {
    if (!x || x->count <= 0) return 0;
    for (t_atom_long i = 0; i < x->count; i++)
        if (!object_attr_frozen(x->objects[i], name)) return 0;
    return 1;
}

// Looks for one entry that is frozen and whose current value has moved away from its freeze value.
// An unfrozen entry does not count, whatever its value.
t_atom_long objectlist_attr_anyfrozen_deviating(t_objectlist *x, t_symbol *name) {
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (object_attr_frozen(x->objects[i], name) && !frozen_comparevalue(x->objects[i], name)) return 1;
    return 0;
}

t_atom_long objectlist_attr_allsaveable(t_objectlist *x, t_symbol *name) {
    if (!x || x->count <= 0) return 0;
    for (t_atom_long i = 0; i < x->count; i++)
        if (!object_attr_saveable(x->objects[i], name)) return 0;
    return 1;
}

// A null entry gives 0, as it has no attribute to look at. With no entries the loop finds no
// exception and the answer is 1, unlike objectlist_attr_allfrozen and objectlist_attr_allsaveable.
t_atom_long objectlist_attr_hasdefault(t_objectlist *x, t_symbol *name) {
    for (t_atom_long i = 0; x && i < x->count; i++)
        if (!object_attr_hasdefault(x->objects[i], name)) return 0;
    return 1;
}

t_atom_long objectlist_attr_hasdefault_deviating(t_objectlist *x, t_symbol *name) {
    for (t_atom_long i = 0; x && i < x->count; i++) {
        t_object *o = x->objects[i];
        // Entries without a default are passed over before the comparison, so only an entry that
        // has one can deviate. One such entry settles the answer.
        if (o && object_attr_hasdefault(o, name) && !defaults_comparevalue(o, name)) return 1;
    }
    return 0;
}

// ---- The attributes an inspector lists. ----

namespace {

// Hands the kept names to the caller in a new array (null when none).
void give_names(const std::vector<t_symbol *> &kept, t_atom_long *count, t_symbol ***names) {
    *count = static_cast<t_atom_long>(kept.size());
    *names = nullptr;
    // No array is allocated for an empty result, so names is null exactly when count is 0.
    // Otherwise the new array passes to the caller, while the symbols in it are shared.
    if (kept.empty()) return;
    *names = static_cast<t_symbol **>(sysmem_newptr(static_cast<long>(kept.size() * sizeof(t_symbol *))));
    if (!*names) {
        *count = 0;
        return;
    }
    std::copy(kept.begin(), kept.end(), *names);
}

// Copies the names into a vector so that the library's array can be freed at once. A failed query
// gives an empty vector, which the callers' loops treat as no attributes.
std::vector<t_symbol *> attribute_names(t_object *o) {
    t_atom_long n = 0;
    t_symbol **all = nullptr;
    std::vector<t_symbol *> v;
    if (o && object_attr_getnames(o, &n, &all) == ZAM_ERR_NONE && all && n > 0) v.assign(all, all + n);
    if (all) sysmem_freeptr(all);
    return v;
}

} // namespace

void objectlist_getcommonobjattributes(t_objectlist *x, t_atom_long *count, t_symbol ***names) {
    if (!count || !names) return;
    std::vector<t_symbol *> kept;
    t_object *first = objectlist_getfirst(x);
    // As the entries must share one class, only the first one's attributes are tested and its
    // answer stands for the rest. Mixed classes, an empty list or a patcher give no names.
    if (first && objectlist_sameclass(x) && object_classname(first) != gensym("jpatcher"))
        for (t_symbol *n : attribute_names(first))
            if (object_attr_inspectable(first, n)) kept.push_back(n);
    give_names(kept, count, names);
}

// Entries of different classes are accepted here. The first supplies the candidate names in its
// own order, and a name survives only if each tested entry has it and lets it be inspected.
void objectlist_getcommonboxattributes(t_objectlist *x, t_atom_long *count, t_symbol ***names) {
    if (!count || !names) return;
    std::vector<t_symbol *> kept;
    t_object *first = objectlist_getfirst(x);
    if (first) {
        const bool several = x->count > 1;
        for (t_symbol *n : attribute_names(first)) {
            bool ok = true;
            // One object is tested itself; of several, those after the first.
            for (t_atom_long i = several ? 1 : 0; ok && i < x->count; i++) {
                t_object *o = x->objects[i];
                // An attribute marked unique makes no sense to set on several objects together, so
                // it is dropped for them but kept for a single one. In a list of three, entries 1
                // and 2 are tested, and a null among them rejects every name.
                if (!o || !object_attr_get(o, n) || !object_attr_inspectable(o, n) || (several && object_attr_unique(o, n)))
                    ok = false;
            }
            if (ok) kept.push_back(n);
        }
    }
    give_names(kept, count, names);
}

} // extern "C"
