// The inspector's tool column and its instance attributes.
//
// The first column, "tool", shows a small circular mark per row and a menu
// of tools for the row's attribute: revert it to the value it had when the
// row was made, set it to its class default, to its frozen value or to its
// named default, freeze or thaw it.  Each value action runs as one value
// edit of the box (begin, set, end), so that with "boxtarget" it is one
// undo step on all the row's objects.  The inspector can also add instance
// attributes to the inspected objects ("untitled_attr_N"), rename them
// through the "name" column and remove them again.
//
// A name already in use is never taken: a new attribute skips to the next
// free number, and a rename to a name the objects (or a row of the level)
// already use is refused with a console error, leaving everything as it
// was.  Main thread only.
#include "jpatcherlib/inspector/inspector_internal.h"

#include "zam/zam_defaults.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_patcherview.h"

#include <cstdio>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The items of the tool menu, in order; the index is the value of the menu.
constexpr const char *kToolItems[] = {
    "Revert Value", "Set to Default Value", "Set to Frozen Value", "Set to Named Default Value",
    "-",            "Freeze Attribute",     "Unfreeze Attribute",
};
constexpr t_atom_long kToolItemCount = sizeof kToolItems / sizeof kToolItems[0];

enum ToolAction : t_atom_long {
    kRevert = 0,
    kDefault = 1,
    kFrozen = 2,
    kNamed = 3,
    kFreeze = 5,
    kUnfreeze = 6,
};

// Atoms chosen by an action, freed (when owned) after the edit.
struct Choice {
    t_atom_long count = 0;
    t_atom *atoms = nullptr;
    bool owned = false;
    ~Choice() {
        if (owned && atoms) sysmem_freeptr(atoms);
    }
};

bool usable(t_jinspector *x, t_attreditor *row) { return x && row && row->a_objects && row->a_name; }

// The one edit of a value action; no atoms still opens and closes it,
// which leaves no undo step.
void apply(t_jinspector *x, t_attreditor *row, Choice &c) {
    jinspector_setrowvalue(x, row, c.atoms ? c.count : 0, c.atoms);
}

// True when some object of the list has an attribute of that name, or the
// level already has a row of that name.
bool name_taken(t_jinspector *x, t_objectlist *objects, t_symbol *name, t_atom_long objlevel) {
    if (jinspector_lookupattr(x, name, objlevel)) return true;
    for (t_atom_long i = 0; objects && i < objects->count; i++)
        if (objects->objects[i] && object_attr_get(objects->objects[i], name)) return true;
    return false;
}

// The value of the test of hashtab_findfirst: the row sought.
t_atom_long is_row(void *value, void *sought) { return value == sought ? 1 : 0; }

// True when row is still one of the inspector's rows (compared by address,
// never read, since a row freed meanwhile is gone from both tables).
bool row_alive(t_jinspector *x, void *row) {
    void *found = nullptr;
    for (t_atom_long level = 0; level < 2; level++) {
        t_hashtab *t = jinspector_rowtable(x, level);
        if (t && hashtab_findfirst(t, &found, is_row, row) == ZAM_ERR_NONE && found)
            return true;
    }
    return false;
}

// The colour of a row's mark.
t_jrgba mark_color(t_attreditor *row) {
    t_objectlist *l = row->a_objects;
    t_symbol *name = row->a_name;
    if (objectlist_attr_isparam(l, name)) return t_jrgba{0.5, 0.5, 0.5, 1};
    if (!objectlist_attr_usercanset(l, name)) return t_jrgba{150 / 255., 150 / 255., 150 / 255., 1};
    if (objectlist_attr_hasdefault(l, name) && !objectlist_attr_hasdefault_deviating(l, name))
        return t_jrgba{147 / 255., 151 / 255., 64 / 255., 1};
    return t_jrgba{100 / 255., 150 / 255., 1, 1};
}

// ---- Messages of the inspector class. ----

void *tool_rowcomponent(t_jinspector *, t_symbol *, void *, t_atom_long *kind, t_atom_long *options) {
    if (kind) *kind = 5;
    if (options) *options = 13; // select the row first (8), custom paint (4), the item's index as value (1)
    return nullptr;
}

void *tool_setvalue(t_jinspector *x, t_symbol *col, t_attreditor *row, t_atom_long argc, t_atom *argv) {
    if (!usable(x, row) || argc < 1 || !argv) return nullptr;
    switch (atom_getlong(argv)) {
    case kRevert: jinspector_tool_revert(x, col, row); break;
    case kDefault: jinspector_tool_default(x, col, row); break;
    case kFrozen: jinspector_tool_settofrozenvalue(x, col, row); break;
    case kNamed: jinspector_tool_settonamedvalue(x, col, row); break;
    case kFreeze: jinspector_tool_freeze(x, col, row, 1); break;
    case kUnfreeze: jinspector_tool_freeze(x, col, row, 0); break;
    default: break;
    }
    return nullptr;
}

void *tool_paint(t_jinspector *x, t_object *view, t_symbol *col, t_attreditor *row, double width, double height,
                 t_atom_long) {
    jinspector_tool_paint(x, view, col, row, width, height);
    return nullptr;
}

void *name_setvalue(t_jinspector *x, t_symbol *col, t_attreditor *row, t_atom_long argc, t_atom *argv) {
    jinspector_tool_rename(x, col, row, argc, argv);
    return nullptr;
}

} // namespace

// ---- The tool menu. ----

void jinspector_tool_setmenu(t_jinspector *x, t_attreditor *row, t_atom_long *count, t_atom *atoms, char **enabled) {
    const t_atom_long capacity = count ? *count : 0;
    if (count) *count = 0;
    if (enabled) *enabled = nullptr;
    if (!usable(x, row) || !count || !atoms || capacity <= 0) return;
    t_objectlist *l = row->a_objects;
    t_symbol *name = row->a_name;
    // A parameter attribute has no tools.
    if (objectlist_attr_isparam(l, name)) return;
    const bool canset = objectlist_attr_usercanset(l, name) != 0;
    const char on[kToolItemCount] = {
        static_cast<char>(canset && attreditor_changed(row)),
        static_cast<char>(canset && row->a_hasclassdefault),
        static_cast<char>(canset && objectlist_attr_anyfrozen_deviating(l, name)),
        static_cast<char>(canset && objectlist_attr_hasdefault_deviating(l, name)),
        0,
        static_cast<char>(canset && x->objtype && objectlist_attr_canfreeze(l, name)),
        static_cast<char>(canset && objectlist_attr_anyfrozen(l, name)),
    };
    const t_atom_long n = capacity < kToolItemCount ? capacity : kToolItemCount;
    for (t_atom_long i = 0; i < n; i++) atom_setsym(atoms + i, S(kToolItems[i]));
    *count = n;
    if (enabled) {
        auto *flags = static_cast<char *>(sysmem_newptr(kToolItemCount));
        if (flags)
            for (t_atom_long i = 0; i < kToolItemCount; i++) flags[i] = on[i];
        *enabled = flags;
    }
}

// ---- The value actions. ----

void jinspector_tool_revert(t_jinspector *x, t_symbol *, t_attreditor *row) {
    if (!usable(x, row)) return;
    // The remembered value is read before the edit begins: beginning an edit
    // of a row without one remembers the current value.
    Choice c;
    if (row->a_value && row->a_valuecount > 0) {
        c.atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(row->a_valuecount) * sizeof(t_atom)));
        if (c.atoms) {
            sysmem_copyptr(row->a_value, c.atoms, static_cast<t_ptr_size>(row->a_valuecount) * sizeof(t_atom));
            c.count = row->a_valuecount;
            c.owned = true;
        }
    }
    apply(x, row, c);
}

void jinspector_tool_default(t_jinspector *x, t_symbol *, t_attreditor *row) {
    if (!usable(x, row)) return;
    Choice c;
    t_object *first = objectlist_getfirst(row->a_objects);
    if (row->a_hasclassdefault && first) {
        t_dictionary *proto = dictionary_prototypefromclass(object_class(first));
        t_atom_long n = 0;
        t_atom *av = nullptr;
        if (proto && dictionary_getatoms(proto, row->a_name, &n, &av) == ZAM_ERR_NONE && n > 0 && av) {
            c.count = n;
            c.atoms = av; // the prototype's own atoms, read only
        }
    }
    apply(x, row, c);
}

void jinspector_tool_settofrozenvalue(t_jinspector *x, t_symbol *, t_attreditor *row) {
    if (!usable(x, row)) return;
    Choice c;
    t_objectlist *l = row->a_objects;
    for (t_atom_long i = 0; i < l->count; i++) {
        t_object *o = l->objects[i];
        if (!o || !object_attr_frozen(o, row->a_name)) continue;
        t_atom_long n = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof_frozen(o, row->a_name, 1, &n, &av) == ZAM_ERR_NONE && av) {
            c.count = n;
            c.atoms = av;
            c.owned = true;
            if (n <= 0) c.count = 0;
        }
        break;
    }
    apply(x, row, c);
}

void jinspector_tool_settonamedvalue(t_jinspector *x, t_symbol *, t_attreditor *row) {
    if (!usable(x, row)) return;
    Choice c;
    t_objectlist *l = row->a_objects;
    for (t_atom_long i = 0; i < l->count; i++) {
        t_object *o = l->objects[i];
        if (!o) continue;
        t_atom_long n = 0;
        t_atom *av = nullptr;
        char mustfree = 0;
        if (defaults_attr_getvalueof(o, row->a_name, &n, &av, &mustfree) != ZAM_ERR_NONE) continue;
        if (n > 0 && av) {
            c.count = n;
            c.atoms = av;
            c.owned = mustfree != 0;
            break;
        }
        if (mustfree && av) sysmem_freeptr(av);
    }
    apply(x, row, c);
}

void jinspector_tool_freeze(t_jinspector *x, t_symbol *, t_attreditor *row, t_atom_long on) {
    if (!usable(x, row)) return;
    objectlist_freeze(row->a_objects, row->a_name, on ? 1 : 0);
    if (x->j_dv) jdataview_redrawrow(x->j_dv, row);
}

// ---- The mark. ----

void jinspector_tool_paint(t_jinspector *x, t_object *view, t_symbol *, t_attreditor *row, double width, double) {
    t_jgraphics *g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!g || !usable(x, row)) return;
    const t_jrgba color = mark_color(row);
    const double half = width / 2;
    jgraphics_set_source_jrgba(g, &color);
    jgraphics_ellipse(g, half - 6, half - 6, 13, 13);
    jgraphics_fill(g);
    jgraphics_set_line_width(g, 3);
    const t_jrgba white = {1, 1, 1, 1};
    jgraphics_set_source_jrgba(g, &white);
    // One layout of the "@", made on the first paint and kept by the box.
    if (!x->j_toollayout) {
        x->j_toollayout = jtextlayout_withbgcolor(g, &color);
        if (t_jfont *font = jfont_create("Arial", 0, 0, 8.5)) {
            jtextlayout_set(x->j_toollayout, "@", font, half - 5, half - 5, 20, 20,
                            JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP,
                            JGRAPHICS_TEXTLAYOUT_NOWRAP);
            jfont_destroy(font);
        }
        jtextlayout_settextcolor(x->j_toollayout, &white);
    }
    if (x->j_toollayout) jtextlayout_draw(x->j_toollayout, g);
}

// ---- Instance attributes. ----

t_object *jinspector_newattribute(t_jinspector *x, t_symbol *name) {
    if (!x || !name || !x->j_inspectees) return nullptr;
    return objectlist_addattr(x->j_inspectees, name, S("atom"), 0, 0, nullptr);
}

t_attreditor *jinspector_tool_addinstance(t_jinspector *x) {
    if (!x || !x->j_inspectees || objectlist_count(x->j_inspectees) <= 0) return nullptr;
    // The next number whose name no inspected object uses yet.
    t_symbol *name = nullptr;
    for (int tries = 0; tries < 100000 && !name; tries++) {
        char text[64];
        snprintf(text, sizeof text, "untitled_attr_%ld", static_cast<long>(x->j_instancecount));
        x->j_instancecount++;
        t_symbol *s = S(text);
        if (!name_taken(x, x->j_inspectees, s, 0)) name = s;
    }
    if (!name || !jinspector_newattribute(x, name)) {
        object_error(reinterpret_cast<t_object *>(x), "inspector: could not add an attribute");
        return nullptr;
    }
    return jinspector_addrow(x, name, 0);
}

void jinspector_tool_rename(t_jinspector *x, t_symbol *, t_attreditor *row, t_atom_long argc, t_atom *argv) {
    if (!usable(x, row) || argc <= 0 || !argv) return;
    t_symbol *oldname = row->a_name;
    t_symbol *newname = atom_getsym(argv);
    if (newname == oldname) return;
    t_objectlist *l = row->a_objects;
    // Only an instance attribute can be renamed; its row's editor is the
    // only one that offers it.
    if (!objectlist_attr_instanceattr(l, oldname)) return;
    if (!newname || !*newname->s_name) {
        object_error(reinterpret_cast<t_object *>(x), "inspector: an attribute needs a name");
        return;
    }
    if (name_taken(x, l, newname, row->a_objlevel)) {
        object_error(reinterpret_cast<t_object *>(x), "inspector: cannot rename %s to %s: the name is in use",
                     oldname->s_name, newname->s_name);
        return;
    }
    t_atom names[2];
    atom_setsym(names, oldname);
    atom_setsym(names + 1, newname);
    objectlist_notify(l, S("attr_renamed"), names);
    // The value moves to the new attribute.
    t_atom_long n = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(objectlist_getfirst(l), oldname, &n, &av);
    t_object *attr = objectlist_addattr(l, newname, S("atom"), 0, av ? n : 0, av);
    if (av) sysmem_freeptr(av);
    objectlist_deleteattr(l, oldname);
    attreditor_chuck(row);
    row->a_name = newname;
    row->a_attr = attr;
    hashtab_store(jinspector_rowtable(x, row->a_objlevel), newname, reinterpret_cast<t_object *>(row));
    if (x->j_dv) jdataview_redrawrow(x->j_dv, row);
}

void jinspector_tool_removeinstance(t_jinspector *x, t_symbol *, t_attreditor *row) {
    if (!usable(x, row) || !objectlist_attr_instanceattr(row->a_objects, row->a_name)) return;
    objectlist_deleteattr(row->a_objects, row->a_name);
    attreditor_chuck(row);
    if (x->j_dv) jdataview_deleterow(x->j_dv, row);
    object_free(row);
}

void *jinspector_tool_removeinstance_deferred(t_jinspector *x, t_symbol *, short argc, t_atom *argv) {
    if (!x || argc < 2 || !argv) return nullptr;
    void *row = atom_getobj(argv + 1);
    // The row may have gone since the removal was asked for.
    if (row && row_alive(x, row)) jinspector_tool_removeinstance(x, atom_getsym(argv), static_cast<t_attreditor *>(row));
    return nullptr;
}

void jinspector_tools_initclass(t_class *c) {
    class_addmethod(c, as_method(tool_rowcomponent), "tool_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(tool_setvalue), "tool_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(tool_paint), "tool_paint", A_CANT, 0);
    class_addmethod(c, as_method(name_setvalue), "name_setvalue", A_CANT, 0);
}
