// The inspector box: construction from a box dictionary, the table model
// and its four columns, the rows of the common attributes of the inspected
// objects on two levels, sorting them by category, order and label,
// choosing a category, value edits bracketed as one undoable step, the
// notifications that keep the rows in step with the inspected objects, and
// freeing.  The cell queries, tabs and tools register their own messages
// from their files.  Main thread.
#include "jpatcherlib/inspector/inspector_internal.h"
#include "jpatcherlib/tableview/tableview_internal.h"

#include "zam/zam_fontpanel.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jwind.h"
#include "zam/zam_registry.h"
#include "zam/zam_typedwrap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Stays null until jinspector_initclass has registered the class. jinspector_new refuses to build
// while it is null, and jinspector_initclass takes a non-null value as its sign that the work is
// done.
t_class *s_jinspector_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

t_object *O(t_jinspector *x) { return &x->j_box.b_ob; }

// Widens or narrows an integer through the pointer-sized type, so that a count or result can
// travel where a message call takes or returns void *.
void *word(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// The name of an attribute record handed over in a notification.
t_symbol *data_name(void *data) {
    if (!data) return nullptr;
    return static_cast<t_symbol *>(object_method(data, S("getname")));
}

// ---- Attribute ordering. ----

t_symbol *category_of(t_object *obj, t_symbol *name) {
    // Only a symbol in the first atom counts as a category. The atoms are freed once read, while
    // the symbol taken from them stays valid because symbols are interned.
    t_symbol *cat = nullptr;
    if (obj && name && object_attr_attr_get(obj, name, S("category"))) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_attr_getvalueof(obj, name, S("category"), &ac, &av) == ZAM_ERR_NONE && av && ac > 0 &&
            atom_gettype(av) == A_SYM)
            cat = atom_getsym(av);
        if (av) sysmem_freeptr(av);
    }
    // The fallback keeps strcmp from ever seeing null and puts uncategorised attributes last among
    // ordinary names: "Color" comes before "zzz". Callers that must tell a real category from none
    // have to check for the attribute themselves, as update_visibility does.
    return cat ? cat : S("zzz");
}

// An attribute without an order counts as 0, which places it between the positive and the negative
// orders.
t_atom_long order_of(t_object *obj, t_symbol *name) {
    if (!obj || !name || !object_attr_attr_get(obj, name, S("order"))) return 0;
    return object_attr_attr_getlong(obj, name, S("order"));
}

// Positive orders first (ascending), then 0, then -1, -2, ...
int order_rank(t_atom_long o) { return o > 0 ? 0 : o == 0 ? 1 : 2; }

// Three-way comparison: the rank decides first, and the numbers matter only within one rank.
// Orders 0, -1, 2, 1, -2 come out as 1, 2, 0, -1, -2: 1 and 2 have rank 0, 0 has rank 1, and the
// negatives have rank 2.
int compare_orders(t_atom_long a, t_atom_long b) {
    const int ra = order_rank(a), rb = order_rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (a == b) return 0;
    if (ra == 0) return a < b ? -1 : 1;
    return a > b ? -1 : 1; // negatives: -1 before -2
}

// Reduces strcmp results, whose size is unspecified, to -1, 0 or 1.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Falls back from the label to the attribute's own name and then to "", so the result can go
// straight to strcmp.
const char *label_text(t_object *obj, t_symbol *name) {
    t_symbol *l = obj && name ? object_attr_getlabel(obj, name) : nullptr;
    return l ? l->s_name : (name ? name->s_name : "");
}

// ---- Attribute setters. ----

t_zam_err inspectees_set(t_jinspector *x, t_object *, t_atom_long argc, t_atom *argv) {
    // Only object atoms name objects; anything else is left out rather than
    // kept as a pointer that points nowhere.
    std::vector<t_object *> objs;
    for (t_atom_long i = 0; argv && i < argc; i++)
        if (atom_gettype(argv + i) == A_OBJ && atom_getobj(argv + i)) objs.push_back(static_cast<t_object *>(atom_getobj(argv + i)));
    // The new list is made before the old one is let go, so a failed allocation leaves the earlier
    // inspectees in place. No usable atoms gives an empty list, not a null one.
    t_objectlist *l = objectlist_new(static_cast<t_atom_long>(objs.size()), objs.empty() ? nullptr : objs.data());
    if (!l) return ZAM_ERR_GENERIC;
    if (x->j_inspectees) object_free(x->j_inspectees);
    x->j_inspectees = l;
    return ZAM_ERR_NONE;
}

// Read-only view of the table as one object atom. The attribute is registered with this getter and
// no setter.
t_zam_err dv_get(t_jinspector *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setobj(*argv, x->j_dv);
    return ZAM_ERR_NONE;
}

t_zam_err rgba_set(t_jinspector *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    return jgraphics_attr_setrgba(O(x), attr, argc, argv);
}

t_zam_err inset_set(t_jinspector *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    t_symbol *name = static_cast<t_symbol *>(object_method(attr, S("getname")));
    const t_atom_long v = atom_getlong(argv);
    // One setter serves both insets and tells them apart by the attribute's name; any name other
    // than top_inset writes the bottom one.
    if (name == S("top_inset")) x->top_inset = v;
    else x->bottom_inset = v;
    // While the box is being constructed its dictionary is processed before the table exists. The
    // value then just waits in the field, and jinspector_makedataview applies it.
    if (x->j_dv) jinspector_applyrowinsets(x);
    return ZAM_ERR_NONE;
}

// ---- The table. ----

t_atom_long px(double v) { return static_cast<t_atom_long>(v); }

// Adds a column through the hidden variant; jinspector_show makes columns visible later. Null
// means the column could not be made, and callers then skip its settings.
t_jcolumn *add_column(t_jdataview *dv, const char *name, const char *label, t_atom_long w, t_atom_long minw,
                      t_atom_long maxw) {
    t_jcolumn *c = jdataview_addcolumn_hidden(dv, S(name), nullptr, 0);
    if (!c) return nullptr;
    jcolumn_setlabel(c, S(label));
    jcolumn_setwidth(c, w);
    jcolumn_setminwidth(c, minw);
    jcolumn_setmaxwidth(c, maxw);
    return c;
}

void jinspector_makedataview(t_jinspector *x) {
    t_jdataview *dv = jdataview_new();
    x->j_dv = dv;
    // Both row tables are made before the check on the table view, so rows can still be kept and
    // looked up when there is no view. They are keyed by attribute name, one table for each level.
    x->j_boxrows = hashtab_new(0);
    x->j_objrows = hashtab_new(0);
    if (!dv) return;
    // The messages named for the columns below are sent to this client, so each string must match
    // a method that the inspector class registers.
    jdataview_setclient(dv, O(x));
    jdataview_setautosizeright(dv, x->autosize);
    jdataview_setautosizebottom(dv, x->autosize);
    jdataview_setheight(dv, px(x->rowheight));
    if (x->j_box.b_fontname) jdataview_setfontname(dv, x->j_box.b_fontname);
    if (x->j_box.b_fontsize > 0) jdataview_setfontsize(dv, x->j_box.b_fontsize);
    jdataview_setrowcolor1(dv, &x->brgba);
    jdataview_setrowcolor2(dv, &x->frgba);
    jdataview_setselectcolor(dv, &x->frgba2);
    jdataview_setdragenabled(dv, 1);
    jdataview_setcolumnheadercluemsg(dv, S("columnheaderclue"));
    jinspector_applyrowinsets(x);

    // Width, minimum and maximum are all 21, which fixes the column's size.
    if (t_jcolumn *c = add_column(dv, "tool", "", 21, 21, 21)) {
        jcolumn_setcustompaint(c, S("tool_paint"));
        jcolumn_setrowcomponentmsg(c, S("tool_rowcomponent"));
        jcolumn_setvaluemsg(c, S("tool_setvalue"), nullptr, nullptr);
        jcolumn_setcustomsort(c, S("tool_sort"));
        jcolumn_setcellcluemsg(c, S("cell_clue"));
    }
    if (t_jcolumn *c = add_column(dv, "attrname", "Attribute", px(x->attrname_width), px(x->attrname_minwidth),
                                  px(x->attrname_maxwidth))) {
        // Of the four columns, this is the one marked hideable; attrvisible and
        // jinspector_showattrnames decide whether it shows.
        jcolumn_sethideable(c, 1);
        jcolumn_setrowcomponentmsg(c, S("name_rowcomponent"));
        jcolumn_setvaluemsg(c, S("name_setvalue"), nullptr, nullptr);
        jcolumn_setcellcluemsg(c, S("cell_clue"));
        jcolumn_setcelltextcolormsg(c, S("name_textcolor"));
        jcolumn_setcelltextstylemsg(c, S("name_textstyle"));
    }
    if (t_jcolumn *c = add_column(dv, "name", "Setting", px(x->name_width), px(x->name_minwidth),
                                  px(x->name_maxwidth))) {
        jcolumn_setrowcomponentmsg(c, S("name_rowcomponent"));
        jcolumn_setvaluemsg(c, S("name_setvalue"), nullptr, nullptr);
        jcolumn_setcellcluemsg(c, S("cell_clue"));
        jcolumn_setcelltextcolormsg(c, S("name_textcolor"));
        jcolumn_setcelltextstylemsg(c, S("name_textstyle"));
        jdataview_setsearchcolumn(dv, c);
    }
    if (t_jcolumn *c = add_column(dv, "value", "Value", px(x->value_width), px(x->value_minwidth),
                                  px(x->value_maxwidth))) {
        jcolumn_setrowcomponentmsg(c, S("value_rowcomponent"));
        // The three messages bracket an edit: value_beginchange opens the undo step,
        // value_setvalue may come in between, and value_endchange closes it. The other columns
        // pass null for the outer two and so open no step.
        jcolumn_setvaluemsg(c, S("value_setvalue"), S("value_beginchange"), S("value_endchange"));
        jcolumn_setcellcluemsg(c, S("cell_clue"));
        jdataview_setreturnkeycolumn(dv, c);
    }
    jdataview_setautosizerightcolumn(dv, 1);
}

// Gives the columns their configured widths and reveals them. It runs after
// jinspector_makedataview, because it finds each column by name and skips one that is missing.
void jinspector_show(t_jinspector *x) {
    t_jdataview *dv = x->j_dv;
    if (!dv) return;
    if (t_jcolumn *c = jdataview_getnamedcolumn(dv, S("tool"))) {
        jcolumn_setwidth(c, 21);
        jcolumn_setvisible(c, 1);
    }
    if (t_jcolumn *c = jdataview_getnamedcolumn(dv, S("attrname"))) {
        // A hidden column keeps its old width; the configured one is applied when the column is to
        // be seen.
        if (x->attrvisible) jcolumn_setwidth(c, px(x->attrname_width));
        jcolumn_setvisible(c, x->attrvisible ? 1 : 0);
    }
    if (t_jcolumn *c = jdataview_getnamedcolumn(dv, S("name"))) {
        jcolumn_setwidth(c, px(x->name_width));
        jcolumn_setvisible(c, 1);
    }
    if (t_jcolumn *c = jdataview_getnamedcolumn(dv, S("value"))) {
        jcolumn_setwidth(c, px(x->value_width));
        jcolumn_setvisible(c, 1);
    }
}

// ---- Building the rows. ----

// Makes a row for each name on a level and appends them to the table in
// one go; the number made.
t_atom_long add_rows(t_jinspector *x, std::vector<t_symbol *> &names, t_atom_long objlevel) {
    std::vector<void *> rows;
    rows.reserve(names.size());
    for (t_symbol *n : names)
        if (t_attreditor *r = attreditor_new(x, jinspector_levellist(x, objlevel), n, 1, objlevel)) rows.push_back(r);
    if (!rows.empty() && x->j_dv) jdataview_addrows(x->j_dv, static_cast<t_atom_long>(rows.size()), rows.data());
    return static_cast<t_atom_long>(rows.size());
}

// Copies the names into a vector and frees the array, so the caller no longer has anything to
// release. A null array or a count of 0 gives an empty vector.
std::vector<t_symbol *> take_names(t_atom_long count, t_symbol **names) {
    std::vector<t_symbol *> v;
    if (names && count > 0) v.assign(names, names + count);
    if (names) sysmem_freeptr(names);
    return v;
}

// Builds up to two levels of rows: level 1 for the objects held by the inspected boxes, then level
// 0 for the boxes or other objects themselves. Nothing happens for an empty list. The row tables
// and, if there is to be one, the table view must exist already, so jinspector_new calls it after
// jinspector_makedataview.
void jinspector_initialize(t_jinspector *x) {
    if (objectlist_count(x->j_inspectees) <= 0) return;
    if (x->j_objinspectees) {
        object_free(x->j_objinspectees);
        x->j_objinspectees = nullptr;
    }
    t_object *first = objectlist_getfirst(x->j_inspectees);
    t_objectlist *inner = nullptr;
    t_atom_long objrows = 0;
    // The inner level is tried only when the first object is a box and its b_inspectbox is not
    // set. The first object's answer stands for the whole list.
    if (first && jbox_isjbox(first) && !reinterpret_cast<t_jbox *>(first)->b_inspectbox) {
        inner = objectlist_fromboxobjectlist(x->j_inspectees);
        // If the inner list matches the outer one there is no second level to show, and keeping it
        // would list the same objects on both.
        if (inner && objectlist_same(inner, x->j_inspectees)) {
            object_free(inner);
            inner = nullptr;
        }
        if (inner) {
            // Must be set before add_rows, which does not receive the list but fetches it through
            // jinspector_levellist for level 1.
            x->j_objinspectees = inner; // the rows share it
            t_atom_long n = 0;
            t_symbol **names = nullptr;
            objectlist_getcommonobjattributes(inner, &n, &names);
            std::vector<t_symbol *> v = take_names(n, names);
            jinspector_sortattributes(inner, v);
            objrows = add_rows(x, v, 1);
        }
    }
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    objectlist_getcommonboxattributes(x->j_inspectees, &n, &names);
    std::vector<t_symbol *> v = take_names(n, names);
    // Sorting comes before the rows are made, since add_rows appends them in the order of the
    // names.
    jinspector_sortattributes(x->j_inspectees, v);
    const t_atom_long boxrows = add_rows(x, v, 0);
    // Rows of either level hear their objects, so that none outlives them;
    // an object-level list without rows goes.
    if (boxrows > 0 || objrows > 0) objectlist_attach(x->j_inspectees, O(x));
    if (inner && objrows > 0) {
        objectlist_attach(inner, O(x));
    } else if (inner) {
        // The field is cleared before the list is freed, so jinspector_isclient and
        // jinspector_free cannot reach a dead list.
        x->j_objinspectees = nullptr;
        object_free(inner);
    }
}

// ---- Choosing a category. ----

struct CategoryWalk {
    // Carries the inspector and the chosen tab through the hash table walk as a single pointer. It
    // lives on the stack of jinspector_selectcategory and is valid only during the walk.
    t_jinspector *x;
    t_symbol *tab;
};

void update_visibility(t_attreditor *row, CategoryWalk *w) {
    if (!row) return;
    t_objectlist *l = row->a_objects;
    bool show;
    // This test comes first, so a purgeable attribute is hidden under every tab, "All" included.
    if (objectlist_params_purgeable(l, row->a_name)) show = false;
    else if (w->tab == S("All")) show = true;
    else {
        t_object *first = objectlist_getfirst(l);
        t_symbol *cat = nullptr;
        // The category is checked for existence before category_of is asked. Otherwise the "zzz"
        // fallback would come back as if it were a real category and could match a tab of that
        // name.
        if (first && object_attr_attr_get(first, row->a_name, S("category"))) cat = category_of(first, row->a_name);
        // A tab can name either a category or the class of the inspected objects. With a class
        // name every row of that level passes, whatever its category, unless it was ruled out as
        // purgeable above.
        show = (cat && cat == w->tab) || objectlist_classname(l) == w->tab;
    }
    // a_shown records whether the row is in the table view. Acting only on a change keeps a row
    // from being added twice or deleted when it is not there, which also makes choosing the same
    // tab again harmless.
    if (show && !row->a_shown) {
        if (w->x->j_dv) jdataview_addrow(w->x->j_dv, row);
        row->a_shown = 1;
    } else if (!show && row->a_shown) {
        if (w->x->j_dv) jdataview_deleterow(w->x->j_dv, row);
        row->a_shown = 0;
    }
}

void *aetab_updatevisibility(t_hashtab_entry *e, CategoryWalk *w) {
    if (e && e->value) update_visibility(reinterpret_cast<t_attreditor *>(e->value), w);
    return nullptr;
}

// Adapts attreditor_sort, which compares rows, to a sort that hands over hash table entries.
t_atom_long aetab_sort(void *a, void *b) {
    auto *ea = static_cast<t_hashtab_entry *>(a), *eb = static_cast<t_hashtab_entry *>(b);
    return attreditor_sort(ea ? ea->value : nullptr, eb ? eb->value : nullptr);
}

// ---- Value edits. ----

t_object *first_controller(t_jinspector *x) {
    t_object *first = objectlist_getfirst(x->j_inspectees);
    if (!first) return nullptr;
    if (jbox_isjbox(first)) {
        t_object *p = jbox_get_patcher(first);
        return p ? jpatcher_get_controller(p) : nullptr;
    }
    return nullptr;
}

// The controller of the first inspected object when it is a patcher.
t_object *patcher_controller(t_jinspector *x) {
    t_object *first = objectlist_getfirst(x->j_inspectees);
    if (!first || object_classname(first) != S("jpatcher")) return nullptr;
    return jpatcher_get_controller(first);
}

void set_editactive(t_jinspector *x, t_atom_long v) {
    t_objectlist *l = x->j_inspectees;
    // Marks every inspected box, not just the first, and passes over list entries that are null or
    // no boxes.
    for (t_atom_long i = 0; l && i < l->count; i++)
        if (l->objects[i] && jbox_isjbox(l->objects[i])) reinterpret_cast<t_jbox *>(l->objects[i])->b_editactive = static_cast<char>(v);
}

// Keeps the attribute's value from before the edit in the row. It is taken only when exactly one
// object is inspected, as several may hold different values, and a value already remembered is not
// overwritten.
void remember_value(t_attreditor *row) {
    if (!row || row->a_valuecount > 0 || objectlist_count(row->a_objects) != 1) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(objectlist_getfirst(row->a_objects), row->a_name, &ac, &av) == ZAM_ERR_NONE && av &&
        ac > 0) {
        // The row takes over the atom array here, so it must not be freed in this branch; the
        // other branch frees an array that came back unused.
        row->a_value = av;
        row->a_valuecount = ac;
    } else if (av) {
        sysmem_freeptr(av);
    }
}

// ---- Messages. ----

void *m_value_beginchange(t_jinspector *x, t_symbol *col, t_attreditor *row) {
    jinspector_value_beginchange(x, col, row);
    return nullptr;
}
void *m_value_setvalue(t_jinspector *x, t_symbol *col, t_attreditor *row, t_atom_long argc, t_atom *argv) {
    jinspector_value_setvalue(x, col, row, argc, argv);
    return nullptr;
}
void *m_value_endchange(t_jinspector *x, t_symbol *col, t_attreditor *row) {
    jinspector_value_endchange(x, col, row);
    return nullptr;
}

void *m_newpatcherview(t_jinspector *x, t_object *view) {
    if (x->j_dv) jdataview_patchervis(x->j_dv, view);
    return nullptr;
}
void *m_freepatcherview(t_jinspector *x, t_object *view) {
    if (x->j_dv) jdataview_patcherinvis(x->j_dv, view);
    return nullptr;
}

void *m_selectcategory(t_jinspector *x, t_symbol *tab) {
    jinspector_selectcategory(x, tab);
    return nullptr;
}

// The font queries of a client of the font panel: the first inspected
// object's font, left alone when nothing is inspected.
void *m_clientfontsize(t_jinspector *x, float *size) {
    t_object *first = objectlist_getfirst(x->j_inspectees);
    if (size && first) *size = static_cast<float>(object_attr_getfloat(first, S("fontsize")));
    return nullptr;
}
void *m_clientfontname(t_jinspector *x, t_symbol **name) {
    t_object *first = objectlist_getfirst(x->j_inspectees);
    if (name && first) *name = object_attr_getsym(first, S("fontname"));
    return nullptr;
}
void *m_clientfontface(t_jinspector *x, char *face) {
    t_object *first = objectlist_getfirst(x->j_inspectees);
    if (face && first) *face = object_attr_getchar(first, S("fontface"));
    return nullptr;
}

void *m_attr_added(t_jinspector *x, t_symbol *name) {
    jinspector_attr_added(x, name);
    return nullptr;
}
void *m_attr_deleted(t_jinspector *x, t_symbol *name) {
    jinspector_attr_deleted(x, name);
    return nullptr;
}

// The result is 0 when a row is selected and -1 when none is; *out gets the first selected row or
// null. Freeing the array releases only the list of pointers, so the row handed out stays valid.
void *m_getselected(t_jinspector *x, t_attreditor **out) {
    void **rows = x->j_dv ? jdataview_getselectedrows(x->j_dv) : nullptr;
    t_attreditor *first = rows ? static_cast<t_attreditor *>(rows[0]) : nullptr;
    if (rows) sysmem_freeptr(rows);
    if (out) *out = first;
    return word(first ? 0 : -1);
}

void *m_editattr(t_jinspector *x, t_symbol *name, t_atom_long boxlevel) {
    jinspector_editattr(x, name, boxlevel);
    return nullptr;
}

void *m_getfonttarget(t_jinspector *x, t_atom_long *count, t_atom **atoms, t_object **view) {
    // The atom array is left to the caller, unlike in jinspector_updatefonttarget, which frees its
    // own after use.
    if (count && atoms) objectlist_toatoms(x->j_inspectees, count, atoms);
    if (view) *view = x->controller ? static_cast<t_object *>(object_method(x->controller, S("getfontview"))) : nullptr;
    return nullptr;
}

void *m_cut(t_jinspector *x) {
    if (x->j_dv) jdataview_cellcut(x->j_dv);
    return nullptr;
}
void *m_copy(t_jinspector *x) {
    if (x->j_dv) jdataview_cellcopy(x->j_dv);
    return nullptr;
}
void *m_paste(t_jinspector *x) {
    if (x->j_dv) jdataview_cellpaste(x->j_dv);
    return nullptr;
}
void *m_textselected(t_jinspector *x, t_atom_long which) {
    return word(x->j_dv ? jdataview_iscelltextselected(x->j_dv, static_cast<char>(which)) : 0);
}

// The font panel is pointed at the inspected objects again.
void jinspector_updatefonttarget(t_jinspector *x) {
    t_object *panel = fontpanel_getinstance();
    if (!panel) return;
    t_atom_long count = 0;
    t_atom *atoms = nullptr;
    objectlist_toatoms(x->j_inspectees, &count, &atoms);
    t_object *view = x->controller ? static_cast<t_object *>(object_method(x->controller, S("getfontview"))) : nullptr;
    // The count is forced to 0 when no atoms came back, so the panel is never told of objects
    // behind a null pointer.
    object_method(panel, S("set"), word(atoms ? count : 0), atoms, view);
    if (atoms) sysmem_freeptr(atoms);
}

} // namespace

// ---- Ordering. ----

int jinspector_compareattrs(t_object *obj, t_symbol *a, t_symbol *b) {
    const int c = sign(std::strcmp(category_of(obj, a)->s_name, category_of(obj, b)->s_name));
    if (c) return c;
    const int o = compare_orders(order_of(obj, a), order_of(obj, b));
    if (o) return o;
    return sign(std::strcmp(label_text(obj, a), label_text(obj, b)));
}

void jinspector_sortattributes(t_objectlist *list, std::vector<t_symbol *> &names) {
    t_object *first = objectlist_getfirst(list);
    // The first object's categories, orders and labels stand for the whole list, so an empty list
    // leaves the names as they are. Fewer than two names need no sorting.
    if (!first || names.size() < 2) return;
    // A stable sort keeps attributes that tie in the order in which they were reported.
    std::stable_sort(names.begin(), names.end(),
                     [first](t_symbol *a, t_symbol *b) { return jinspector_compareattrs(first, a, b) < 0; });
}

void jinspector_applyrowinsets(t_jinspector *x) {
    // The table's setter takes one inset for both edges; the model keeps two.
    if (zam_tableview::Model *m = zam_tableview::model(x->j_dv)) {
        m->rowinsettop = x->top_inset;
        m->rowinsetbottom = x->bottom_inset;
    }
}

// ---- Levels. ----

t_hashtab *jinspector_rowtable(t_jinspector *x, t_atom_long objlevel) { return objlevel ? x->j_objrows : x->j_boxrows; }

t_objectlist *jinspector_levellist(t_jinspector *x, t_atom_long objlevel) {
    return objlevel ? x->j_objinspectees : x->j_inspectees;
}

// Adds a single row after construction, for an attribute that appears later. It goes to the table
// view at once and is not sorted in here. Null when the level has no list or the name is null.
t_attreditor *jinspector_addrow(t_jinspector *x, t_symbol *name, t_atom_long objlevel) {
    t_objectlist *l = jinspector_levellist(x, objlevel);
    if (!l || !name) return nullptr;
    t_attreditor *r = attreditor_new(x, l, name, 1, objlevel);
    if (r && x->j_dv) jdataview_addrow(x->j_dv, r);
    return r;
}

// ---- Value edits. ----

void jinspector_value_beginchange(t_jinspector *x, t_symbol *, t_attreditor *row) {
    x->j_inchange = 1;
    remember_value(row);
    if (x->boxtarget) {
        set_editactive(x, 1);
        if (t_object *ctl = first_controller(x)) jpatchercontroller_begintransaction_localized(ctl, S("attrchange"));
    } else if (t_object *ctl = patcher_controller(x)) {
        jpatchercontroller_begintransaction_localized(ctl, S("patcherattrchange"));
    }
}

void jinspector_value_setvalue(t_jinspector *x, t_symbol *, t_attreditor *row, t_atom_long argc, t_atom *argv) {
    if (!row) return;
    jwind_setlockactivewindow(1);
    // Without a controller (the first inspected object is no box of a
    // patcher) the value is set directly rather than lost.
    t_object *ctl = x->boxtarget ? first_controller(x) : nullptr;
    if (ctl) {
        objectlist_setattr(row->a_objects, row->a_name, ctl, argc, argv);
    } else {
        objectlist_attr_setvalueof(row->a_objects, row->a_name, argc, argv);
        // Only the direct path tells the owner; changes made through a controller do not send this
        // message.
        if (x->j_owner) object_method(x->j_owner, S("inspectorchange"), row->a_name);
    }
    jwind_setlockactivewindow(0);
}

// Closes what jinspector_value_beginchange opened. It finds the controller afresh instead of
// remembering it, so boxtarget and the first inspected object must be the same at both calls for
// the step to be balanced.
void jinspector_value_endchange(t_jinspector *x, t_symbol *, t_attreditor *) {
    // An end without a begin is ignored; otherwise it would close a transaction that this
    // inspector never opened.
    if (!x->j_inchange) return;
    if (x->boxtarget) {
        if (t_object *ctl = first_controller(x)) jpatchercontroller_endtransaction(ctl);
        set_editactive(x, 0);
    } else if (t_object *ctl = patcher_controller(x)) {
        jpatchercontroller_endtransaction(ctl);
    }
    x->j_inchange = 0;
}

// Sets a value from code with the same bracketing as a cell edit, so it can be undone as one step.
// With no atoms the step is still opened and closed, but nothing is set. The value cell is then
// redrawn.
void jinspector_setrowvalue(t_jinspector *x, t_attreditor *row, t_atom_long argc, t_atom *argv) {
    if (!row) return;
    jinspector_value_beginchange(x, S("value"), row);
    if (argc > 0 && argv) jinspector_value_setvalue(x, S("value"), row, argc, argv);
    jinspector_value_endchange(x, S("value"), row);
    jinspector_redrawattribute(x, row);
}

// ---- Rows announced by a window. ----

void jinspector_attr_added(t_jinspector *x, t_symbol *name) { jinspector_addrow(x, name, 0); }

void jinspector_attr_deleted(t_jinspector *x, t_symbol *name) {
    t_attreditor *row = jinspector_lookupattr(x, name, 0);
    if (!row) return;
    // The row is let go by attreditor_chuck and by the table view before it is freed, as both
    // calls still need the live pointer. jinspector_notify removes rows in the same order.
    attreditor_chuck(row);
    if (x->j_dv) jdataview_deleterow(x->j_dv, row);
    object_free(row);
}

// ---- Notifications. ----

t_zam_err jinspector_notify(t_jinspector *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    if (sender == O(x)) {
        // The box handles the message first, and its result is what is returned, whatever happens
        // to the table's font afterwards.
        const t_zam_err err = jbox_notify(&x->j_box, s, msg, sender, data);
        if (msg == S("attr_modified") && x->j_dv) {
            t_symbol *name = data_name(data);
            if (name == S("fontname") && x->j_box.b_fontname) jdataview_setfontname(x->j_dv, x->j_box.b_fontname);
            else if (name == S("fontsize"))
                jdataview_setfontsize(x->j_dv, static_cast<double>(static_cast<float>(x->j_box.b_fontsize)));
        }
        return err;
    }
    t_atom_long level = 0;
    auto *obj = static_cast<t_object *>(sender);
    if (!jinspector_isclient(x, obj, &level)) return ZAM_ERR_NONE;
    if (msg == S("attr_modified") && data) {
        t_symbol *name = data_name(data);
        if (name && name != S("")) {
            if (t_attreditor *row = jinspector_lookupattr(x, name, level)) jinspector_redrawattribute(x, row);
            if (name == S("fontname") || name == S("fontsize")) jinspector_updatefonttarget(x);
            if (name == S("parameter_enable") && x->controller &&
                object_classname(x->controller) == S("inspectorcontroller"))
                defer_low(x->controller, as_method(inspectorcontroller_forcecheckselection), nullptr, 0,
                          nullptr);
        }
    } else if (msg == S("free")) {
        // The view is emptied before the object leaves the list, so it no longer shows rows that
        // refer to it. The rows stay in the hash tables with a_shown at 0, so a later
        // jinspector_selectcategory can add them again.
        if (x->j_dv) jdataview_clear(x->j_dv);
        jinspector_markallhidden(x);
        object_detach_byptr(O(x), obj);
        // The level found by jinspector_isclient picks the list, so an object inside a box is
        // taken out of the inner list and not the outer one.
        objectlist_remove(jinspector_levellist(x, level), obj);
    } else if (msg == S("attr_setdisabled")) {
        t_symbol *name = data_name(data);
        t_attreditor *row = name ? jinspector_lookupattr(x, name, level) : nullptr;
        // The flag is turned round: a disabled attribute gives 0 for enabled.
        if (row && x->j_dv) jdataview_enablerow(x->j_dv, row, object_attr_disabled(obj, name) ? 0 : 1);
    } else if (msg == S("attr_setinvisible") && data) {
        t_symbol *name = data_name(data);
        if (!name) return ZAM_ERR_NONE;
        t_attreditor *row = jinspector_lookupattr(x, name, level);
        const bool inspectable = object_attr_inspectable(obj, name) != 0;
        // A row is made only if there is none yet and removed only if there is one, so a repeated
        // notification changes nothing.
        if (!row && inspectable) {
            jinspector_addrow(x, name, level);
        } else if (row && !inspectable) {
            attreditor_chuck(row);
            if (x->j_dv) jdataview_deleterow(x->j_dv, row);
            object_free(row);
        }
    }
    return ZAM_ERR_NONE;
}

// ---- Public functions. ----

void *jinspector_new(t_symbol *, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    // Without a dictionary that has an inspectees entry, or before the class is registered, no box
    // is made and null is returned.
    if (!d || !s_jinspector_class || !dictionary_hasentry(reinterpret_cast<t_dictionary *>(d), S("inspectees")))
        return nullptr;
    auto *x = static_cast<t_jinspector *>(object_alloc(s_jinspector_class));
    if (!x) return nullptr;
    // Every pointer that jinspector_free looks at is set to null before anything can fail, since
    // the failure path below frees a half-built object.
    x->j_dv = nullptr;
    x->j_inspectees = nullptr;
    x->j_objinspectees = nullptr;
    x->j_boxrows = x->j_objrows = nullptr;
    x->j_toollayout = nullptr;
    x->j_instancecount = 1;
    x->j_catcolortable = nullptr;
    x->controller = nullptr;
    x->j_owner = nullptr;
    x->j_inchange = 0;
    // These defaults come before jbox_new and attr_dictionary_process, so that values from the
    // dictionary replace them. They repeat the default strings given in add_attributes, and the
    // two must be kept in step.
    x->brgba = {1, 1, 1, 1};
    x->frgba = {0.95, 0.95, 0.95, 1};
    x->frgba2 = {0.65, 0.67, 0.75, 1};
    x->name_width = 160;
    x->name_minwidth = 100;
    x->name_maxwidth = 550;
    x->attrname_width = 120;
    x->attrname_minwidth = 60;
    x->attrname_maxwidth = 450;
    x->value_width = 180;
    x->value_minwidth = 100;
    x->value_maxwidth = 450;
    x->rowheight = 18;
    x->autosize = x->boxtarget = x->attrvisible = x->cluelookupattr = x->showsaveable = 0;
    x->clueclass = S("inspector");
    x->catcolors = 0;
    x->objtype = 0;
    x->top_inset = x->bottom_inset = 0;
    x->savelasttab = 0;
    const t_atom_long flags = JBOX_FLAG_DRAWFIRSTIN | JBOX_FLAG_NOBORDER | JBOX_FLAG_DRAWINLAST | JBOX_FLAG_GROWBOTH |
                              JBOX_FLAG_CANHILITE;
    if (jbox_new(&x->j_box, flags, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(O(x), O(x));
    // This is where inspectees_set runs and fills j_inspectees from the dictionary.
    attr_dictionary_process(x, d);
    if (!x->j_inspectees) x->j_inspectees = objectlist_new(0, nullptr);
    // The first object may adjust the inspector here, before the columns and rows are built from
    // its fields; a change to a width or to rowheight after jinspector_makedataview would not
    // reach the table by itself.
    if (t_object *first = objectlist_getfirst(x->j_inspectees)) object_method(first, S("inspector_customize"), x);
    jinspector_makedataview(x);
    jinspector_initialize(x);
    jinspector_show(x);
    jbox_ready(&x->j_box);
    // Attached last, so the inspector's own attribute changes during construction do not come back
    // to jinspector_notify. From here on they do, which is how font changes reach the table.
    object_attach_byptr_register(O(x), O(x), S("box"));
    return x;
}

void jinspector_free(t_jinspector *x) {
    // Detaching from itself first keeps the teardown from sending notifications into an object
    // that is being taken apart.
    object_detach_byptr(O(x), O(x));
    jbox_free(&x->j_box);
    // The table view goes before the row tables below, because it holds pointers to rows which
    // those tables free.
    if (x->j_dv) object_free(x->j_dv);
    x->j_dv = nullptr;
    if (x->j_catcolortable) object_free(x->j_catcolortable);
    x->j_catcolortable = nullptr;
    if (x->j_inspectees) {
        // The inspected objects are detached before their list is freed, since the list is what
        // says which objects to detach from; otherwise they would go on notifying a freed
        // inspector.
        objectlist_detach(x->j_inspectees, O(x));
        object_free(x->j_inspectees);
        x->j_inspectees = nullptr;
    }
    if (x->j_objinspectees) {
        objectlist_detach(x->j_objinspectees, O(x));
        object_free(x->j_objinspectees);
        x->j_objinspectees = nullptr;
    }
    // The tables own their rows.
    if (x->j_boxrows) object_free(x->j_boxrows);
    if (x->j_objrows) object_free(x->j_objrows);
    x->j_boxrows = x->j_objrows = nullptr;
    if (x->j_toollayout) jtextlayout_destroy(x->j_toollayout);
    x->j_toollayout = nullptr;
}

// Resets only the flags and does not touch the table view, so it belongs with a jdataview_clear,
// as in jinspector_notify. Used alone it would leave rows on screen that count as hidden, and the
// next tab choice would add them again.
void jinspector_markallhidden(t_jinspector *x) {
    for (t_hashtab *t : {x->j_boxrows, x->j_objrows}) {
        if (!t) continue;
        // The plus sign turns the lambda, which captures nothing, into a plain function pointer
        // that as_method can convert.
        hashtab_funall(t, as_method(+[](t_hashtab_entry *e, void *) -> void * {
                           if (e && e->value) reinterpret_cast<t_attreditor *>(e->value)->a_shown = 0;
                           return nullptr;
                       }),
                       nullptr);
    }
}

void jinspector_selectcategory(t_jinspector *x, t_symbol *category) {
    if (!x || !category) return;
    CategoryWalk w{x, category};
    // With 0 as the sort column, both tables are merged and visited in attreditor_sort order, so
    // that rows newly shown are added in that order. Otherwise each table is walked in its own
    // order and the sort below puts the rows right.
    if (x->j_dv && jdataview_getsortcolumn(x->j_dv) == 0) {
        hashtab_merge_funall_sorted(x->j_boxrows, x->j_objrows, as_method(aetab_updatevisibility), &w,
                                    aetab_sort);
    } else {
        if (x->j_boxrows) hashtab_funall(x->j_boxrows, as_method(aetab_updatevisibility), &w);
        if (x->j_objrows) hashtab_funall(x->j_objrows, as_method(aetab_updatevisibility), &w);
    }
    if (x->j_dv) {
        // "All" goes back to sorting by the tool column, whatever column was chosen before; any
        // other tab keeps the present sort and only applies it again.
        if (category == S("All")) jinspector_sorttoolcolumn(x);
        else jdataview_resort(x->j_dv);
    }
    objectlist_savetabpreference(x->j_inspectees, category);
}

void jinspector_sorttoolcolumn(t_jinspector *x) {
    if (x->j_dv) jdataview_sortcolumn(x->j_dv, S("tool"), 1);
}

void jinspector_editattr(t_jinspector *x, t_symbol *name, t_atom_long boxlevel) {
    // The argument counts the other way round from the rest of the code: boxlevel 1 means objlevel
    // 0, and boxlevel 0 means objlevel 1.
    t_attreditor *row = x ? jinspector_lookupattr(x, name, boxlevel ? 0 : 1) : nullptr;
    if (row && x->j_dv) jdataview_editcell(x->j_dv, S("value"), row);
}

// Finds a row by attribute name on one level. Hidden rows are found too, since the hash tables
// hold rows whether or not they are in the table view.
t_attreditor *jinspector_lookupattr(t_jinspector *x, t_symbol *name, t_atom_long objlevel) {
    t_hashtab *t = x && name ? jinspector_rowtable(x, objlevel) : nullptr;
    t_object *v = nullptr;
    if (!t || hashtab_lookup(t, name, &v) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_attreditor *>(v);
}

void jinspector_redrawattribute(t_jinspector *x, t_attreditor *row) {
    if (x && x->j_dv && row) jdataview_redrawcell(x->j_dv, S("value"), row);
}

// The outer list is searched first, so an object in both lists is reported as level 0. When the
// answer is 0, *objlevel is left untouched, and callers should read it only after a hit.
t_atom_long jinspector_isclient(t_jinspector *x, t_object *obj, t_atom_long *objlevel) {
    if (!x || !obj) return 0;
    if (x->j_inspectees && objectlist_contains(x->j_inspectees, obj)) {
        if (objlevel) *objlevel = 0;
        return 1;
    }
    if (x->j_objinspectees && objectlist_contains(x->j_objinspectees, obj)) {
        if (objlevel) *objlevel = 1;
        return 1;
    }
    return 0;
}

t_atom_long jinspector_attrnamesvisible(t_jinspector *x) {
    t_jcolumn *c = x && x->j_dv ? jdataview_getnamedcolumn(x->j_dv, S("attrname")) : nullptr;
    return c ? jcolumn_getvisible(c) : 0;
}

// The configured width is applied only on showing. It comes before the column is made visible, so
// the column appears at its proper size.
void jinspector_showattrnames(t_jinspector *x, t_atom_long way) {
    t_jcolumn *c = x && x->j_dv ? jdataview_getnamedcolumn(x->j_dv, S("attrname")) : nullptr;
    if (!c) return;
    if (way) jcolumn_setwidth(c, px(x->attrname_width));
    jcolumn_setvisible(c, way ? 1 : 0);
}

t_atom_long jinspector_containersizechange(t_jinspector *x, double width, double height, double *dw, double *dh) {
    t_rect r;
    jbox_get_patching_rect(O(x), &r);
    // The box keeps its top left corner and stretches to the container's far edges: with the box
    // at 10, 20 in a container of 400 by 300, the new size is 390 by 280.
    const double w = width - r.x, h = height - r.y;
    if (dw) *dw = w;
    if (dh) *dh = h;
    jbox_set_patching_size(O(x), w, h);
    return 1;
}

t_objectlist *jinspector_getinspectees(t_jinspector *x) { return x ? x->j_inspectees : nullptr; }
t_objectlist *jinspector_getobjinspectees(t_jinspector *x) { return x ? x->j_objinspectees : nullptr; }
t_object *jinspector_getdataview(t_jinspector *x) { return x ? reinterpret_cast<t_object *>(x->j_dv) : nullptr; }

t_class *jinspector_class() { return s_jinspector_class; }

// ---- The class. ----

namespace {

void add(t_class *c, t_object *a) {
    // An attribute that the class did not accept still belongs to this code and is freed here.
    if (a && class_addattr(c, a) != 0) object_free(a);
}
void meta(t_class *c, const char *attr, const char *key, const char *type, const char *text) {
    class_attr_addattr_parse(c, attr, key, gensym(type), 0, text);
}

// Byte offset of a field, through which the attribute code reads and writes it directly. The type
// name given with an offset must therefore match the field's real type, such as "char" for the
// switches and "float64" for the widths.
#define OFF(f) static_cast<t_atom_long>(offsetof(t_jinspector, f))

void add_attributes(t_class *c) {
    add(c, attribute_new("dv", S("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, as_method(dv_get), nullptr));
    add(c, attribute_new("inspectees", S("atom"), ATTR_SET_OPAQUE_USER, nullptr, as_method(inspectees_set)));
    struct Colour {
        const char *name, *deflt;
        t_atom_long offset;
    };
    const Colour colours[] = {
        {"brgba", "1. 1. 1. 1.", OFF(brgba)},
        {"frgba", "0.95 0.95 0.95 1.", OFF(frgba)},
        {"frgba2", "0.65 0.67 0.75 1.", OFF(frgba2)},
    };
    for (const Colour &k : colours) {
        // Four doubles in one attribute. Setting goes through rgba_set, so colour input is parsed
        // by the graphics library and not copied raw.
        add(c, attr_offset_array_new(k.name, S("float64"), 4, 0, nullptr, as_method(rgba_set), 0, k.offset));
        meta(c, k.name, "default", "atom", k.deflt);
        meta(c, k.name, "paint", "long", "1");
    }
    struct Width {
        const char *name, *deflt;
        t_atom_long offset;
    };
    const Width widths[] = {
        {"name_width", "160.", OFF(name_width)},         {"name_minwidth", "100.", OFF(name_minwidth)},
        {"name_maxwidth", "550.", OFF(name_maxwidth)},   {"attrname_width", "120.", OFF(attrname_width)},
        {"attrname_minwidth", "60.", OFF(attrname_minwidth)}, {"attrname_maxwidth", "450.", OFF(attrname_maxwidth)},
        {"value_width", "180.", OFF(value_width)},       {"value_minwidth", "100.", OFF(value_minwidth)},
        {"value_maxwidth", "450.", OFF(value_maxwidth)}, {"rowheight", "18", OFF(rowheight)},
    };
    for (const Width &k : widths) {
        add(c, attr_offset_new(k.name, S("float64"), 0, nullptr, nullptr, k.offset));
        meta(c, k.name, "default", "atom", k.deflt);
    }
    struct Switch {
        const char *name, *deflt;
        t_atom_long offset;
    };
    const Switch switches[] = {
        {"autosize", "0", OFF(autosize)},     {"boxtarget", "0", OFF(boxtarget)},
        {"attrvisible", "0", OFF(attrvisible)}, {"catcolors", "0", OFF(catcolors)},
        {"cluelookupattr", "0", OFF(cluelookupattr)}, {"showsaveable", "0", OFF(showsaveable)},
        {"objtype", nullptr, OFF(objtype)},   {"savelasttab", "0", OFF(savelasttab)},
    };
    for (const Switch &k : switches) {
        add(c, attr_offset_new(k.name, S("char"), 0, nullptr, nullptr, k.offset));
        // objtype has no default string and so gets no default entry.
        if (k.deflt) meta(c, k.name, "default", "atom", k.deflt);
    }
    add(c, attr_offset_new("clueclass", S("symbol"), 0, nullptr, nullptr, OFF(clueclass)));
    meta(c, "clueclass", "default", "atom", "inspector");
    add(c, attr_offset_new("top_inset", S("long"), 0, nullptr, as_method(inset_set), OFF(top_inset)));
    add(c, attr_offset_new("bottom_inset", S("long"), 0, nullptr, as_method(inset_set), OFF(bottom_inset)));
    add(c, attr_offset_new("controller", S("object"), 0, nullptr, nullptr, OFF(controller)));
    // These three attributes are not added here but come with the box, so jbox_initclass has to
    // run before this function for there to be something to give defaults to.
    meta(c, "patching_rect", "default", "atom", "0. 0. 200. 200.");
    meta(c, "fontname", "default", "atom", "Arial");
    meta(c, "fontsize", "default", "atom", "10.");
}

#undef OFF

void add_methods(t_class *c) {
    // The names are a contract with the callers: value_setvalue, value_beginchange and
    // value_endchange must be spelled exactly as in jinspector_makedataview, or the table's edits
    // would not arrive.
    class_addmethod(c, as_method(jinspector_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(m_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, as_method(jdataview_containersizechange), "containersizechange", A_CANT, 0);
    class_addmethod(c, as_method(m_selectcategory), "selectcategory", A_SYM, 0);
    class_addmethod(c, as_method(m_value_setvalue), "value_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(m_value_beginchange), "value_beginchange", A_CANT, 0);
    class_addmethod(c, as_method(m_value_endchange), "value_endchange", A_CANT, 0);
    class_addmethod(c, as_method(m_clientfontsize), "clientfontsize", A_CANT, 0);
    class_addmethod(c, as_method(m_clientfontname), "clientfontname", A_CANT, 0);
    class_addmethod(c, as_method(m_clientfontface), "clientfontface", A_CANT, 0);
    class_addmethod(c, as_method(m_attr_added), "attr_added", A_CANT, 0);
    class_addmethod(c, as_method(m_attr_deleted), "attr_deleted", A_CANT, 0);
    class_addmethod(c, as_method(m_getselected), "getselected", A_CANT, 0);
    class_addmethod(c, as_method(m_editattr), "editattr", A_CANT, 0);
    class_addmethod(c, as_method(m_getfonttarget), "getfonttarget", A_CANT, 0);
    class_addmethod(c, as_method(m_cut), "cut", 0);
    class_addmethod(c, as_method(m_copy), "copy", 0);
    class_addmethod(c, as_method(m_paste), "paste", 0);
    class_addmethod(c, as_method(m_textselected), "textselected", A_CANT, 0);
}

} // namespace

void jinspector_initclass(void) {
    if (s_jinspector_class) return;
    attreditor_initclass();
    t_class *c = class_new("inspector", as_method(jinspector_new), as_method(jinspector_free), sizeof(t_jinspector),
                           nullptr, A_GIMME, 0);
    if (!c) return;
    // Has the arguments come as a dictionary, which is the only form jinspector_new accepts.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    // Comes first among the class additions, because add_attributes overrides defaults of
    // attributes that the box brings.
    jbox_initclass(c, JBOX_FLAG_FONTATTR | JBOX_FLAG_COLOR);
    add_attributes(c);
    add_methods(c);
    jinspector_cells_initclass(c);
    jinspector_tools_initclass(c);
    if (class_register(S("box"), c) != 0) {
        class_free(c);
        return;
    }
    // Set only after registration has succeeded. On failure the class is freed, the pointer stays
    // null, and a later call may try again; the tab and controller classes are then not set up
    // either.
    s_jinspector_class = c;
    jinspector_tabs_initclass();
    inspectorcontroller_initclass();
    singleinspector_initclass();
}
