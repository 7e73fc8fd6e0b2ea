// The rows of an inspector table: class "attreditor" (nobox), one
// attribute of the objects of a list, stored in the inspector's row table
// of its level.  A row made for one object remembers that object's value
// (what "Revert Value" restores) and whether its class has a default for
// the attribute.  The tool column's comparison orders rows by level,
// category, order and label.  Main thread.
#include "jpatcherlib/inspector/inspector_internal.h"


namespace {

t_class *s_attreditor_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

// The copy of the table's last sort record.
struct SortRecord {
    t_privatesortrec rec;
    bool valid;
};
SortRecord &sortrecord() {
    static SortRecord r{{nullptr, 1, nullptr, nullptr}, false};
    return r;
}

void *attreditor_destroy(t_attreditor *x) {
    attreditor_free(x);
    return nullptr;
}

} // namespace

t_class *attreditor_class() { return s_attreditor_class; }

void attreditor_initclass() {
    if (s_attreditor_class) return;
    t_class *c = class_new("attreditor", nullptr, as_method(attreditor_destroy), sizeof(t_attreditor), nullptr, 0);
    if (!c) return;
    class_addattr(c, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(t_attreditor, dragrole))));
    attreditor_cells_initclass(c);
    if (class_register(S("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_attreditor_class = c;
}

t_attreditor *attreditor_new(t_jinspector *inspector, t_objectlist *objects, t_symbol *name, t_atom_long shown,
                             t_atom_long objlevel) {
    if (!s_attreditor_class || !inspector || !name) return nullptr;
    t_hashtab *table = jinspector_rowtable(inspector, objlevel);
    if (!table) return nullptr;
    auto *x = static_cast<t_attreditor *>(object_alloc(s_attreditor_class));
    if (!x) return nullptr;
    t_object *first = objectlist_getfirst(objects);
    x->a_attr = first ? object_attr_get(first, name) : nullptr;
    x->a_inspector = inspector;
    x->a_objects = objects;
    x->a_name = name;
    x->dragrole = S("attribute");
    x->a_value = nullptr;
    x->a_filetype = nullptr;
    x->a_valuecount = 0;
    x->a_hasclassdefault = 0;
    x->a_shown = shown ? 1 : 0;
    x->a_objlevel = objlevel ? 1 : 0;
    if (first && objectlist_count(objects) == 1) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(first, name, &ac, &av) == ZAM_ERR_NONE && av && ac > 0) {
            x->a_value = av;
            x->a_valuecount = ac;
        } else if (av) {
            sysmem_freeptr(av);
        }
        if (t_dictionary *proto = dictionary_prototypefromclass(object_class(first))) {
            t_atom_long dc = 0;
            t_atom *dv = nullptr;
            if (dictionary_getatoms(proto, name, &dc, &dv) == ZAM_ERR_NONE && dc > 0) x->a_hasclassdefault = 1;
        }
    }
    // A row already stored under the name (an attribute announced twice)
    // leaves the view before the table frees it, so that the view never
    // keeps a freed row.
    t_object *old = nullptr;
    if (hashtab_lookup(table, name, &old) == ZAM_ERR_NONE && old) {
        if (inspector->j_dv) jdataview_deleterow(inspector->j_dv, old);
    }
    hashtab_store(table, name, &x->a_ob);
    return x;
}

void attreditor_free(t_attreditor *x) {
    if (x->a_value) sysmem_freeptr(x->a_value);
    x->a_value = nullptr;
    x->a_valuecount = 0;
}

void attreditor_chuck(t_attreditor *x) {
    if (!x || !x->a_inspector) return;
    t_hashtab *table = jinspector_rowtable(x->a_inspector, x->a_objlevel);
    t_object *stored = nullptr;
    // Only the row itself leaves; another row stored under the name stays.
    if (table && hashtab_lookup(table, x->a_name, &stored) == ZAM_ERR_NONE && stored == &x->a_ob)
        hashtab_chuckkey(table, x->a_name);
}

t_atom_long attreditor_changed(t_attreditor *x) {
    if (!x || x->a_valuecount <= 0 || !x->a_value) return 0;
    t_object *first = objectlist_getfirst(x->a_objects);
    if (!first) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_atom_long changed = 0;
    if (object_attr_getvalueof(first, x->a_name, &ac, &av) != ZAM_ERR_NONE) ac = 0;
    if (ac != x->a_valuecount) {
        changed = 1;
    } else {
        for (t_atom_long i = 0; i < ac; i++)
            if (!atom_equal(av + i, x->a_value + i)) {
                changed = 1;
                break;
            }
    }
    if (av) sysmem_freeptr(av);
    return changed;
}

namespace {

// Object-level rows first; then, on one level (whose rows share one list),
// category, order and label as found on the list's first object.
int compare_rows(t_attreditor *a, t_attreditor *b) {
    if (a->a_objlevel != b->a_objlevel) return a->a_objlevel ? -1 : 1;
    t_object *first = objectlist_getfirst(a->a_objects);
    if (!first) first = objectlist_getfirst(b->a_objects);
    return jinspector_compareattrs(first, a->a_name, b->a_name);
}

} // namespace

t_atom_long attreditor_sort(void *a, void *b) {
    auto *ra = static_cast<t_attreditor *>(a), *rb = static_cast<t_attreditor *>(b);
    if (!ra || !rb) return ra != nullptr;
    const int c = compare_rows(ra, rb);
    const SortRecord &r = sortrecord();
    if (!r.valid || r.rec.p_fwd) return c <= 0;
    return c > 0;
}

void jinspector_setsortrecord(const t_privatesortrec *rec) {
    SortRecord &r = sortrecord();
    if (rec) {
        r.rec = *rec;
        r.valid = true;
    } else {
        r.valid = false;
    }
}

const t_privatesortrec *jinspector_getsortrecord() {
    const SortRecord &r = sortrecord();
    return r.valid ? &r.rec : nullptr;
}

t_symbol *attreditor_getname(t_attreditor *x) { return x ? x->a_name : nullptr; }
t_objectlist *attreditor_getobjects(t_attreditor *x) { return x ? x->a_objects : nullptr; }
t_atom_long attreditor_getobjlevel(t_attreditor *x) { return x ? x->a_objlevel : 0; }
