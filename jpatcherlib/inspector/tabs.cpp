// The category tab bar above an inspector table, the colours that tie each
// category's tab to its rows, and the tabs remembered per class and per
// object.
//
// A tab bar lists "All", then the names gathered in two passes over the
// inspector's rows: first the object-level rows (the class name of their
// objects and their categories, sorted against each other), then the
// box-level categories (sorted from where the first pass ended, a category
// marked "category_first" put at that place).  Each name gets a colour
// index: the five standard categories their fixed one, every other name
// the next from 6 up; the tab and the rows of the category share the
// colour.  Main thread only.
#include "jpatcherlib/inspector/inspector_internal.h"
#include "zam/zam_jpatcher_accessors.h"

#include <cstdio>
#include <cstring>

// Light colours for even rows, dark ones for odd rows and for the tabs;
// indexes from 17 on share one pale colour.
#define RGB255(r, g, b) {(r) / 255., (g) / 255., (b) / 255., 1.}
#define PALE_LIGHT {1., 1., 1., 1.}
#define PALE_DARK {0.92, 0.92, 0.95, 1.}

const t_jrgba s_jinspector_catcolors_light[JINSPECTOR_CATCOLORS] = {
    RGB255(226, 236, 252), RGB255(240, 250, 210), RGB255(239, 227, 241), RGB255(219, 247, 188),
    RGB255(255, 240, 190), RGB255(212, 244, 245), RGB255(253, 251, 198), RGB255(254, 217, 209),
    RGB255(238, 229, 227), RGB255(231, 228, 253), RGB255(246, 233, 210), {0.86, 0.98, 0.77, 1.},
    {0.95, 0.86, 0.7, 1.},  {0.91, 0.93, 0.99, 1.}, {1., 0.9, 0.87, 1.},   {0.7, 0.94, 0.86, 1.},
    {0.84, 0.96, 0.84, 1.}, PALE_LIGHT,            PALE_LIGHT,            PALE_LIGHT,
    PALE_LIGHT,             PALE_LIGHT,            PALE_LIGHT,            PALE_LIGHT,
    PALE_LIGHT,             PALE_LIGHT,            PALE_LIGHT,            PALE_LIGHT,
    PALE_LIGHT,             PALE_LIGHT,            PALE_LIGHT,            PALE_LIGHT,
};

const t_jrgba s_jinspector_catcolors_dark[JINSPECTOR_CATCOLORS] = {
    RGB255(217, 232, 247), RGB255(230, 240, 200), RGB255(239, 218, 240), RGB255(205, 245, 170),
    RGB255(253, 230, 170), RGB255(199, 237, 238), RGB255(246, 243, 165), RGB255(255, 202, 191),
    RGB255(224, 212, 209), RGB255(226, 222, 254), RGB255(238, 220, 188), {0.78, 0.91, 0.61, 1.},
    {0.92, 0.8, 0.62, 1.},  {0.83, 0.88, 0.9, 1.},  {0.99, 0.85, 0.75, 1.}, {0.55, 0.95, 0.83, 1.},
    {0.8, 1., 0.79, 1.},    PALE_DARK,             PALE_DARK,             PALE_DARK,
    PALE_DARK,              PALE_DARK,             PALE_DARK,             PALE_DARK,
    PALE_DARK,              PALE_DARK,             PALE_DARK,             PALE_DARK,
    PALE_DARK,              PALE_DARK,             PALE_DARK,             PALE_DARK,
};

const t_jrgba s_inspectorcontroller_stripe = {0.94, 0.94, 0.94, 1.};

#undef RGB255
#undef PALE_LIGHT
#undef PALE_DARK

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The standard categories and their fixed colour indexes.
struct StdCategory {
    const char *name;
    t_atom_long index;
};
const StdCategory s_jinspector_stdcatcolors[] = {
    {"Appearance", 0}, {"Font", 1}, {"Behavior", 2}, {"Color", 3}, {"Hint", 4},
};
const t_atom_long kFirstCustomIndex = 6;

// The attribute text of a tab bar: patcher width, tab height, font name,
// the list text, then the caller's extras.
const char *const kTabFormat =
    "@zamclass tab @patching_rect 0. 0. %.6f %.6f @fontsize 11.6 @fontname %s @fontface bold @tabs %s @mode 1\t\t"
    "@round 18 @textcolor .45 .45 .45 1. @tabcolor .8 .8 .8 1. @htextcolor 0. 0. 0. 1. @htabcolor .6 .6 .6 1.\t\t"
    "@clicktabcolor 1. 1. 1. 1. @clicktabcolor .65 .67 .75 1. @hovertextcolor .22 .22 .22 1. "
    "@hovertabcolor .65 .67 .75 1. @valign 2 @inspectormode 1\t\t"
    "@annotation_name \"Category Selector\" @annotation \"Click the All tab to view all settings or click "
    "another category tab to view only settings in a specific category\" %s";
// What the box maker formats at most (longer text would be cut there).
const int kBoxTextMax = 4095;

// Values of the tables are colour indexes and symbols, never freed.
const t_atom_long kKeepValues = 1;

t_hashtab *s_stdcattable = nullptr;          // category -> standard index
t_hashtab *s_jinspector_classtabs = nullptr; // class name -> tab
t_hashtab *s_singleinspector_tabsave = nullptr;
t_symbol *s_jinspector_lasttab = nullptr;
char s_inspector_objcat = 0;

t_hashtab *symbol_table() {
    t_hashtab *h = hashtab_new(0);
    if (h) hashtab_flags(h, kKeepValues);
    return h;
}

void jinspector_makestdcatcolors() {
    if (s_stdcattable) return;
    s_stdcattable = symbol_table();
    for (const StdCategory &c : s_jinspector_stdcatcolors)
        hashtab_store(s_stdcattable, S(c.name), reinterpret_cast<t_object *>(static_cast<t_ptr_int>(c.index)));
}

t_symbol *lookup_symbol(t_hashtab *h, t_symbol *key) {
    t_object *v = nullptr;
    if (!h || !key || hashtab_lookup(h, key, &v) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_symbol *>(v);
}

void store_symbol(t_hashtab **h, t_symbol *key, t_symbol *value) {
    if (!key || !value) return;
    if (!*h) *h = symbol_table();
    hashtab_store(*h, key, reinterpret_cast<t_object *>(value));
}

// A row's attribute's "category" on the row's first object; null when it
// has none (or an empty one).
t_symbol *row_category(t_attreditor *row) {
    t_object *o = objectlist_getfirst(row->a_objects);
    if (!o || !row->a_name || !object_attr_attr_get(o, row->a_name, S("category"))) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_symbol *s = nullptr;
    if (object_attr_attr_getvalueof(o, row->a_name, S("category"), &ac, &av) == ZAM_ERR_NONE && av && ac > 0 &&
        atom_gettype(av) == A_SYM)
        s = atom_getsym(av);
    if (av) sysmem_freeptr(av);
    return s && *s->s_name ? s : nullptr;
}

t_atom_long row_category_first(t_attreditor *row) {
    t_object *o = objectlist_getfirst(row->a_objects);
    if (!o || !row->a_name || !object_attr_attr_get(o, row->a_name, S("category_first"))) return 0;
    return object_attr_attr_getlong(o, row->a_name, S("category_first"));
}

bool listed(const t_inspector_tablist *l, t_atom_long from, t_symbol *name) {
    for (t_atom_long i = from; i < l->count; i++)
        if (l->names[i] == name) return true;
    return false;
}

void insert_at(t_inspector_tablist *l, t_atom_long at, t_symbol *name) {
    if (l->count >= JINSPECTOR_MAXTABS) return;
    if (at > l->count) at = l->count;
    std::memmove(l->names + at + 1, l->names + at, sizeof(t_symbol *) * static_cast<size_t>(l->count - at));
    l->names[at] = name;
    l->count++;
}

// Before the first name from `from` on that the name sorts below, else at
// the end.
void insert_sorted(t_inspector_tablist *l, t_atom_long from, t_symbol *name) {
    t_atom_long at = from;
    while (at < l->count && std::strcmp(name->s_name, l->names[at]->s_name) >= 0) at++;
    insert_at(l, at, name);
}

struct PassData {
    t_jinspector *x;
    t_inspector_tablist *list;
};

void objlevel_entry(t_hashtab_entry *e, PassData *d) {
    if (e && e->value) inspector_tablist_objrow(d->list, d->x, reinterpret_cast<t_attreditor *>(e->value));
}

void boxlevel_entry(t_hashtab_entry *e, PassData *d) {
    if (e && e->value) inspector_tablist_boxrow(d->list, reinterpret_cast<t_attreditor *>(e->value));
}

t_atom_long clamp_colour_index(t_atom_long index) {
    // Indexes above the tables (and none) take the colour that the tables
    // give their last indexes.
    if (index < 0 || index >= JINSPECTOR_CATCOLORS) return JINSPECTOR_CATCOLORS - 1;
    return index;
}

} // namespace

// ---- The tab list. ----

void inspector_tablist_init(t_inspector_tablist *l) {
    l->names[0] = S("All");
    l->count = 1;
    l->start = 1;
}

void inspector_tablist_objrow(t_inspector_tablist *l, t_jinspector *x, t_attreditor *row) {
    if (!l || !row) return;
    // Rows that stand for the inspected objects themselves add nothing.
    if (x && (row->a_objects == x->j_inspectees || objectlist_same(row->a_objects, x->j_inspectees))) return;
    if (l->count >= JINSPECTOR_MAXTABS) return;
    t_object *first = objectlist_getfirst(row->a_objects);
    t_symbol *cls = first ? object_classname(first) : nullptr;
    if (cls && !listed(l, 1, cls)) insert_at(l, l->count, cls);
    t_symbol *cat = row_category(row);
    if (cat && !listed(l, 1, cat)) insert_sorted(l, 1, cat);
}

void inspector_tablist_boxrow(t_inspector_tablist *l, t_attreditor *row) {
    if (!l || !row || l->count >= JINSPECTOR_MAXTABS) return;
    t_symbol *cat = row_category(row);
    if (!cat || listed(l, 0, cat)) return;
    if (row_category_first(row)) insert_at(l, l->start, cat);
    else insert_sorted(l, l->start, cat);
}

void inspector_tablist_build(t_inspector_tablist *l, t_jinspector *x) {
    inspector_tablist_init(l);
    if (!x) return;
    PassData d{x, l};
    if (x->j_objrows) hashtab_funall(x->j_objrows, as_method(objlevel_entry), &d);
    if (l->count >= 2) s_inspector_objcat = 1;
    l->start = l->count;
    if (x->j_boxrows) hashtab_funall(x->j_boxrows, as_method(boxlevel_entry), &d);
}

t_atom_long inspector_tablist_text(t_inspector_tablist *l, char *text, t_atom_long size) {
    if (!l || !text || size < 1) return 0;
    text[0] = 0;
    t_atom_long len = 0;
    for (t_atom_long i = 0; i < l->count; i++) {
        const char *name = l->names[i]->s_name;
        const t_atom_long need = static_cast<t_atom_long>(std::strlen(name)) + (i ? 1 : 0);
        if (len + need >= size) {
            // The names that do not fit are left out of the bar too, so that
            // the tabs and their colours stay in step.
            error("inspector: only %ld of %ld category tabs fit into the tab bar's text", static_cast<long>(i),
                  static_cast<long>(l->count));
            l->count = i;
            if (l->start > i) l->start = i;
            break;
        }
        if (i) text[len++] = ' ';
        std::memcpy(text + len, name, static_cast<size_t>(need - (i ? 1 : 0)));
        len += need - (i ? 1 : 0);
        text[len] = 0;
    }
    return len;
}

extern "C" {

// ---- The tab bar. ----

t_object *inspector_maketab(t_object *owner, t_object *patcher, t_jinspector *x, double tabheight,
                            const char *extras) {
    (void)owner;
    if (!patcher || !x) return nullptr;
    if (!extras) extras = "";
    t_inspector_tablist list;
    inspector_tablist_build(&list, x);
    char text[JINSPECTOR_TABTEXT];
    inspector_tablist_text(&list, text, sizeof text);

    t_rect r{};
    jpatcher_get_rect(patcher, &r);
    t_symbol *pref = preferences_getsym("system_fontname");
    // The bar needs some font name to be read back as one attribute.
    // (quotestring's text stays valid until its next call, after the bar is
    // made)
    const char *fontname = quotestring(pref && *pref->s_name ? pref->s_name : "Arial");

    // The whole text has to fit what the box maker formats: names are left
    // out from the end until it does.
    int whole = std::snprintf(nullptr, 0, kTabFormat, r.width, tabheight, fontname, text, extras);
    if (whole > kBoxTextMax) {
        const int fixed = whole - static_cast<int>(std::strlen(text));
        if (fixed + 3 > kBoxTextMax) {
            object_error(reinterpret_cast<t_object *>(x), "inspector: the tab bar's attribute text is too long");
            return nullptr;
        }
        error("inspector: the tab bar's attribute text is too long; category tabs left out");
        while (list.count > 1 && fixed + static_cast<int>(std::strlen(text)) > kBoxTextMax) {
            list.count--;
            char *cut = std::strrchr(text, ' ');
            if (cut) *cut = 0;
        }
        if (list.start > list.count) list.start = list.count;
    }
    t_object *tab = newobject_sprintf(patcher, kTabFormat, r.width, tabheight, fontname, text, extras);
    if (!tab) return nullptr;
    if (object_classname(tab) != S("tab")) {
        // Without its class the patcher holds a stand-in box instead: the
        // window goes without a bar.
        jpatcher_deleteobj(patcher, tab);
        return nullptr;
    }
    if (x->catcolors && list.count > 0) {
        jinspector_hashcatsyms(x, list.names, list.count);
        jinspector_settabcolors(x, list.names, list.count, tab);
    }
    return tab;
}

// ---- Colour indexes. ----

t_atom_long jinspector_stdcatcolorindex(t_symbol *category) {
    jinspector_makestdcatcolors();
    t_object *v = nullptr;
    if (!category || hashtab_lookup(s_stdcattable, category, &v) != ZAM_ERR_NONE) return -1;
    return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(v));
}

t_atom_long jinspector_catcolorindex(t_jinspector *x, t_symbol *category) {
    t_object *v = nullptr;
    if (!x || !category || !x->j_catcolortable || hashtab_lookup(x->j_catcolortable, category, &v) != ZAM_ERR_NONE)
        return JINSPECTOR_NOCATCOLOR;
    return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(v));
}

void jinspector_hashcatsyms(t_jinspector *x, t_symbol **names, t_atom_long count) {
    if (!x) return;
    if (x->j_catcolortable) object_free(x->j_catcolortable);
    x->j_catcolortable = symbol_table();
    if (!x->j_catcolortable || !names) return;
    t_atom_long custom = kFirstCustomIndex;
    for (t_atom_long i = 1; i < count; i++) {
        if (!names[i]) continue;
        t_atom_long index = jinspector_stdcatcolorindex(names[i]);
        if (index < 0) index = custom++;
        hashtab_store(x->j_catcolortable, names[i], reinterpret_cast<t_object *>(static_cast<t_ptr_int>(index)));
    }
}

void jinspector_settabcolors(t_jinspector *x, t_symbol **names, t_atom_long count, t_object *tab) {
    if (!x || !names || !tab) return;
    const t_atom_long n = object_attr_getlong(tab, S("numtabs"));
    for (t_atom_long i = 1; i < n && i < count; i++) {
        t_jrgba c{};
        jinspector_catcolor(jinspector_catcolorindex(x, names[i]), 1, &c);
        t_atom av[5];
        atom_setlong(av, i);
        atom_setfloat(av + 1, c.red);
        atom_setfloat(av + 2, c.green);
        atom_setfloat(av + 3, c.blue);
        atom_setfloat(av + 4, c.alpha);
        object_method_typed(tab, S("tab_bgcolor"), 5, av, nullptr);
    }
}

void jinspector_catcolor(t_atom_long index, t_atom_long dark, t_jrgba *c) {
    if (!c) return;
    const t_atom_long i = clamp_colour_index(index);
    *c = dark ? s_jinspector_catcolors_dark[i] : s_jinspector_catcolors_light[i];
}

void jinspector_stripecolor(t_jrgba *c) {
    if (c) *c = s_inspectorcontroller_stripe;
}

// ---- Remembered tabs. ----

void objectlist_savetabpreference(t_objectlist *list, t_symbol *tab) {
    if (!list || !tab) return;
    if (t_symbol *cls = objectlist_classname(list)) store_symbol(&s_jinspector_classtabs, cls, tab);
    if (objectlist_count(list) == 1)
        object_obex_store_symbol(objectlist_getfirst(list), S("inspector_tab"), tab);
}

t_symbol *jinspector_classtab(t_symbol *classname) { return lookup_symbol(s_jinspector_classtabs, classname); }

t_symbol *jinspector_objecttab(t_object *obj) {
    t_symbol *s = nullptr;
    if (obj) object_obex_lookup_symbol(obj, S("inspector_tab"), &s);
    return s;
}

t_symbol *jinspector_getlasttab(void) { return s_jinspector_lasttab; }

void jinspector_setlasttab(t_symbol *tab) { s_jinspector_lasttab = tab; }

t_symbol *singleinspector_gettabsave(t_symbol *classname) {
    return lookup_symbol(s_singleinspector_tabsave, classname);
}

void singleinspector_settabsave(t_symbol *classname, t_symbol *tab) {
    store_symbol(&s_singleinspector_tabsave, classname, tab);
}

t_atom_long inspector_getobjcat(void) { return s_inspector_objcat; }

void inspector_setobjcat(t_atom_long on) { s_inspector_objcat = on ? 1 : 0; }

} // extern "C"

void jinspector_tabs_initclass() {
    jinspector_makestdcatcolors();
    if (!s_jinspector_classtabs) s_jinspector_classtabs = symbol_table();
}

// ---- Row colours. ----

void *jinspector_getcellcolor(t_jinspector *x, t_symbol *column, void *row, t_atom_long odd, t_jrgba *color) {
    (void)column;
    auto *r = static_cast<t_attreditor *>(row);
    if (!x || !r || !color) return nullptr;
    if (!x->catcolors) {
        *color = odd ? x->frgba : x->brgba;
    } else if (t_symbol *cat = row_category(r)) {
        jinspector_catcolor(jinspector_catcolorindex(x, cat), odd, color);
    } else {
        *color = odd ? s_inspectorcontroller_stripe : t_jrgba{1., 1., 1., 1.};
    }
    return nullptr;
}
