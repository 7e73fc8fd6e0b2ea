// The object palette's content and layout: items read from the palette
// files of the folder "object-palettes", their categories and order, the
// layout model "palette-model.json", the prototype items of each class, the
// palette patcher with its category tab box and the grid of icon boxes.
//
// Box dictionaries are built entry by entry, never from formatted attribute
// text, so that class, picture and category names with spaces or special
// characters reach the boxes unchanged.  Main thread only.
#include "jpatcherlib/objectpalette/objectpalette_internal.h"

#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_json.h"
#include "zam/zam_patcherfile.h"
#include "zam/zam_prefs.h"
#include "zam/zam_prototypes.h"
#include "zam/zam_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zam_objpal {

namespace {

t_symbol *S(const char *s) { return gensym(s); }

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
constexpr t_atom_long kHiddenAttr = ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER;

const t_rect kDefaultRect{78, 289, 554, 256};
// Read for x and y only: x is the left margin and also the gap between icons, y is where the first
// row begins. At 40 the row clears the tab bar, which ends at 30.
const t_rect kDefaultSpacing{12, 40, 60, 80};
// Only the height is read: the space between an icon and its label.
const t_rect kDefaultLabelMargin{0, 0, 0, 4};

t_class *s_palette_class = nullptr;
t_class *s_category_class = nullptr;
// The one shared palette; palette_objfree resets it, so it never points to a palette that was
// freed.
t_objectpalette *s_objectpalette_instance = nullptr;
// The palette colour while there is no palette patcher (the preference's
// value).
t_jrgba s_color{0, 0, 0, 0.6};
bool s_prefs_defined = false;

t_dictionary *item_of(void *p) { return static_cast<t_dictionary *>(p); }

// A missing or unreadable number is 0, which item_before takes as "no numerical order" and the
// ownership tests as "not a prototype".
t_atom_long item_long(t_dictionary *item, const char *key) {
    t_atom_long v = 0;
    if (!item || dictionary_getlong(item, S(key), &v) != 0) return 0;
    return v;
}

// "first", "last" or none.
enum class Pin { none, first, last };
Pin pin_of(t_dictionary *item) {
    t_symbol *o = item_sym(item, "palette_order");
    if (o == S("first")) return Pin::first;
    if (o == S("last")) return Pin::last;
    return Pin::none;
}

const char *action_name(t_dictionary *item) {
    t_symbol *a = item_sym(item, "palette_action");
    // Never null, so that item_before can hand the result straight to strcmp.
    return a ? a->s_name : "";
}

// The names of an item's "palette_category": symbols and the texts of
// string objects.
std::vector<t_symbol *> category_names(t_dictionary *item) {
    std::vector<t_symbol *> out;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // An item without categories gives an empty list and then appears in "All" alone. Atoms of
    // other types are passed over.
    if (!item || dictionary_getatoms(item, S("palette_category"), &ac, &av) != 0 || !av) return out;
    for (t_atom_long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) == A_SYM && atom_getsym(av + i)) {
            out.push_back(atom_getsym(av + i));
        } else if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i) &&
                   object_classname(atom_getobj(av + i)) == S("string")) {
            if (const char *t = string_getptr(atom_getobj(av + i))) out.push_back(gensym(t));
        }
    }
    return out;
}

// A list that does not own its items.
t_linklist *ref_list() {
    t_linklist *l = linklist_new();
    if (l) linklist_flags(l, ZAM_ITEM_REF);
    return l;
}

// ---- Classes. ----

void category_free(t_palettecategory *c) {
    // Releases the list but not the items: one item can be in several categories, and
    // palette_objfree decides who frees it.
    if (c->items) linklist_chuck(c->items);
    c->items = nullptr;
}

t_palettecategory *category_new(t_symbol *name, t_uint32 flags) {
    auto *c = static_cast<t_palettecategory *>(object_alloc(s_category_class));
    if (!c) return nullptr;
    c->name = name;
    c->items = ref_list();
    c->flags = flags;
    return c;
}

void palette_objfree(t_objectpalette *x) {
    // Detached while the tab box still exists; it belongs to the patcher freed next, and its
    // messages must not reach a palette half taken down.
    if (x->tab) object_detach_byptr(x, x->tab);
    x->tab = nullptr;
    if (x->patcher) object_free(x->patcher);
    x->patcher = nullptr;
    // The items: those of "All" (the files' items) and the prototype items
    // of the hidden categories.
    std::vector<t_dictionary *> owned;
    // Gathered before the categories go, since their lists are the only way to the items. "All"
    // holds each item from the files once, however many categories show it.
    for (t_atom_long i = 0, n = linklist_getsize(x->all ? x->all->items : nullptr); i < n; i++)
        owned.push_back(item_of(linklist_getindex(x->all->items, i)));
    for (t_atom_long c = 0, nc = linklist_getsize(x->categories); c < nc; c++) {
        auto *cat = static_cast<t_palettecategory *>(linklist_getindex(x->categories, c));
        if (!cat || !(cat->flags & kHidden)) continue;
        for (t_atom_long i = 0, n = linklist_getsize(cat->items); i < n; i++) {
            t_dictionary *item = item_of(linklist_getindex(cat->items, i));
            // A hidden category also refers to the class's own item, which "All" owns. Only those
            // marked "isproto" are added, so nothing is freed twice.
            if (item_long(item, "isproto")) owned.push_back(item);
        }
    }
    if (x->shown) linklist_chuck(x->shown);
    x->shown = nullptr;
    // This list owns the categories, "All" and "Recent" included, so those two need no free of
    // their own.
    if (x->categories) object_free(x->categories);
    x->categories = nullptr;
    // Last, when no list refers to the items any more.
    for (t_dictionary *d : owned) object_free(d);
    if (s_objectpalette_instance == x) s_objectpalette_instance = nullptr;
}

void *palette_notify(t_objectpalette *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
t_zam_err palette_getrect(t_objectpalette *x, t_rect *r);
void *palette_resizeaction(t_objectpalette *x, t_symbol *, long ac, t_atom *av);
void *palette_updateprototypes_msg(t_objectpalette *x, t_symbol *classname);

void initclasses() {
    if (s_palette_class) return;
    t_class *cc = class_new("palettecategory", nullptr, as_method(category_free), sizeof(t_palettecategory), nullptr, 0);
    s_category_class = cc;
    t_class *c = class_new("objectpalette", nullptr, as_method(palette_objfree), sizeof(t_objectpalette), nullptr, 0);
    class_addmethod(c, as_method(palette_getrect), "getrect", A_CANT, 0);
    class_addmethod(c, as_method(palette_resizeaction), "resizeaction", A_GIMME, 0);
    class_addmethod(c, as_method(palette_updateprototypes_msg), "updateprototypes", A_SYM, 0);
    class_addmethod(c, as_method(palette_notify), "notify", A_CANT, 0);
    add_interaction_methods(c);
    // Set at the end, as the mark that both classes are ready; a second call returns at once.
    s_palette_class = c;
}

// ---- Messages of this side. ----

t_zam_err palette_getrect(t_objectpalette *x, t_rect *r) {
    if (r) *r = x->rect;
    return 0;
}

// Takes exactly a width and a height. The existing boxes are moved and resized, not made again, so
// the category and the icons on show stay.
void *palette_resizeaction(t_objectpalette *x, t_symbol *, long ac, t_atom *av) {
    if (ac != 2 || !av) return nullptr;
    x->rect.width = static_cast<float>(atom_getfloat(av));
    x->rect.height = static_cast<float>(atom_getfloat(av + 1));
    palette_layout(x);
    return nullptr;
}

void *palette_updateprototypes_msg(t_objectpalette *x, t_symbol *classname) {
    palette_updateprototypes(x, classname);
    return nullptr;
}

// Tab changes: the tab box's "activetab" names a category by its index.
void *palette_notify(t_objectpalette *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    // Only attribute changes of the palette's own tab box count; the name of the attribute is
    // asked from the data object below.
    if (msg != S("attr_modified") || !sender || sender != x->tab || !data) return nullptr;
    auto *name = static_cast<t_symbol *>(object_method(data, S("getname")));
    if (name != S("activetab")) return nullptr;
    const t_atom_long i = object_attr_getlong(x->tab, S("activetab"));
    // Below 0 no tab is selected, as when a prototype category is on show, and that display must
    // stay.
    if (i < 0) return nullptr;
    auto *c = static_cast<t_palettecategory *>(linklist_getindex(x->categories, i));
    // The category is already on show when m_invisaction has built it before setting the tab;
    // building again would be wasted and would switch protomode off.
    if (!c || c->name == x->current) return nullptr;
    palette_clearcategory(x);
    palette_buildcategory(x, c->name);
    x->protomode = false;
    return nullptr;
}

// ---- Boxes. ----

void append_rect(t_dictionary *d, const char *key, const t_rect &r) {
    t_atom a[4];
    atom_setfloat(a, r.x);
    atom_setfloat(a + 1, r.y);
    atom_setfloat(a + 2, r.width);
    atom_setfloat(a + 3, r.height);
    dictionary_appendatoms(d, S(key), 4, a);
}

void append_color(t_dictionary *d, const char *key, double r, double g, double b, double a) {
    t_atom v[4];
    atom_setfloat(v, r);
    atom_setfloat(v + 1, g);
    atom_setfloat(v + 2, b);
    atom_setfloat(v + 3, a);
    dictionary_appendatoms(d, S(key), 4, v);
}

// A box in the palette patcher from a box dictionary, which is freed; the
// entry borrowed (held as a reference) is taken out first.
t_object *make_box(t_object *patcher, t_dictionary *bd, t_symbol *borrowed = nullptr) {
    t_dictionary *wrapper = dictionary_new();
    if (!wrapper) {
        // A borrowed entry still belongs to the palette item, so it is taken out here too before
        // the dictionary is freed.
        if (borrowed) dictionary_chuckentry(bd, borrowed);
        object_free(bd);
        return nullptr;
    }
    dictionary_appenddictionary(wrapper, S("box"), bd);
    t_object *box = newobject_fromdictionary(patcher, wrapper);
    // Must come before the wrapper is freed, since the wrapper owns bd and everything in it; the
    // item needs its preview for the next time its category is built.
    if (borrowed) dictionary_chuckentry(bd, borrowed);
    object_free(wrapper);
    return box;
}

// Instance attributes of an icon, hidden from the user.
void set_hidden_sym(t_object *o, const char *name, t_symbol *value) {
    // The attribute is added to this one object on first use; later calls only change its value.
    if (!object_attr_get(o, S(name))) object_addattr_atoms(o, name, S("symbol"), kHiddenAttr, 0, nullptr);
    object_attr_setsym(o, S(name), value);
}
void set_hidden_long(t_object *o, const char *name, t_atom_long value) {
    if (!object_attr_get(o, S(name))) object_addattr_atoms(o, name, S("long"), kHiddenAttr, 0, nullptr);
    object_attr_setlong(o, S(name), value);
}

t_object *icon_box(t_objectpalette *x, t_dictionary *item, t_atom_long index) {
    t_dictionary *bd = dictionary_new();
    if (!bd) return nullptr;
    // Reads the grid kept in the palette, so set_grid must have run for the number of icons about
    // to be made.
    const Grid g{x->objsize, x->columns, x->colspacing, x->rowspacing};
    dictionary_appendsym(bd, S("zamclass"), S("fpic"));
    append_rect(bd, "patching_rect", calcobjrect(g, x->spacing.x, x->spacing.y, index));
    t_object *data = nullptr;
    // A picture name wins; the preview data of a prototype is used only when there is none.
    if (t_symbol *pic = item_sym(item, "pic")) {
        dictionary_appendsym(bd, S("pic"), pic);
    } else if (dictionary_getatomarray(item, S("previewimagedata"), &data) == 0 && data) {
        // Borrowed from the item for the box's construction.
        dictionary_appendobject_flags(bd, S("data"), data, DICTIONARY_ENTRY_REF);
    }
    dictionary_appendlong(bd, S("autofit"), 1);
    t_object *box = make_box(x->patcher, bd, data ? S("data") : nullptr);
    if (!box) return nullptr;
    t_object *o = jbox_get_object(box);
    // The same fallback as in icon_object, which reads these attributes back: both must choose the
    // same object.
    if (!o) o = box;
    t_symbol *action = item_sym(item, "palette_action");
    // Set on each icon, because palette_clearcategory recognises the icons by the presence of this
    // attribute.
    set_hidden_sym(o, "palette_action", action);
    if (t_symbol *caption = item_sym(item, "palette_caption")) set_hidden_sym(o, "palette_caption", caption);
    if (const t_atom_long n = action ? prototype_count(action) : 0) set_hidden_long(o, "palette_protocount", n);
    if (item_long(item, "isproto")) set_hidden_long(o, "isproto", 1);
    return box;
}

void make_tab(t_objectpalette *x) {
    t_dictionary *bd = dictionary_new();
    if (!bd) return;
    std::vector<t_atom> names;
    for (t_atom_long i = 0, n = linklist_getsize(x->categories); i < n; i++) {
        auto *c = static_cast<t_palettecategory *>(linklist_getindex(x->categories, i));
        // The tab numbers count visible categories only, while palette_notify uses them as indices
        // into the whole list. They agree as long as the hidden categories come after the visible
        // ones.
        if (!c || (c->flags & kHidden)) continue;
        t_atom a;
        atom_setsym(&a, c->name);
        names.push_back(a);
    }
    dictionary_appendsym(bd, S("zamclass"), S("tab"));
    append_rect(bd, "patching_rect", calctabrect(x->rect.width));
    dictionary_appendfloat(bd, S("fontsize"), 11.6);
    dictionary_appendsym(bd, S("fontname"), S("Arial"));
    dictionary_appendsym(bd, S("fontface"), S("bold"));
    // One atom per category, so that a name with a space stays one tab.
    dictionary_appendatoms(bd, S("tabs"), static_cast<t_atom_long>(names.size()), names.data());
    dictionary_appendlong(bd, S("mode"), 1);
    dictionary_appendlong(bd, S("round"), 18);
    append_color(bd, "textcolor", 1, 1, 1, 1);
    append_color(bd, "tabcolor", .28, .28, .28, .49);
    append_color(bd, "htextcolor", 1, .71, .26, 1);
    append_color(bd, "htabcolor", .28, .28, .28, .86);
    append_color(bd, "clicktextcolor", 1, 1, 1, 1);
    append_color(bd, "clicktabcolor", .28, .28, .28, .6);
    append_color(bd, "hovertextcolor", .78, .78, .78, 1);
    append_color(bd, "hovertabcolor", .28, .28, .28, .4);
    dictionary_appendlong(bd, S("spacing_x"), 8);
    t_object *tab = make_box(x->patcher, bd);
    if (!tab) return;
    x->tab = tab;
    t_atom zero;
    atom_setlong(&zero, 0);
    // Selects the first tab, "All", which palette_make has just built. The palette attaches only
    // afterwards, so this selection does not come back to palette_notify.
    object_method_typed(tab, S("int"), 1, &zero, nullptr);
    object_attach_byptr_register(x, tab, S("box"));
}

// ---- Preference. ----

t_zam_err pref_bgcolor_get(t_object *, t_object *, t_atom_long *ac, t_atom **av) {
    t_jrgba c = s_color;
    // While a palette patcher exists it holds the true colour; s_color is only the value for the
    // time without one.
    if (s_objectpalette_instance && s_objectpalette_instance->patcher)
        jpatcher_get_bgcolor(s_objectpalette_instance->patcher, &c);
    char alloc;
    if (!ac || !av || atom_alloc_array(4, ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_OUT_OF_MEM;
    atom_setfloat(*av, c.red);
    atom_setfloat(*av + 1, c.green);
    atom_setfloat(*av + 2, c.blue);
    atom_setfloat(*av + 3, c.alpha);
    *ac = 4;
    return ZAM_ERR_NONE;
}

t_zam_err pref_bgcolor_set(t_object *, t_object *, t_atom_long ac, t_atom *av) {
    if (ac < 4 || !av) return ZAM_ERR_GENERIC;
    const t_jrgba c{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    // Written to the same place that the getter reads: the patcher if there is one, otherwise the
    // stored colour that palette_readmodel takes up later.
    if (s_objectpalette_instance && s_objectpalette_instance->patcher)
        jpatcher_set_bgcolor(s_objectpalette_instance->patcher, &c);
    else
        s_color = c;
    return ZAM_ERR_NONE;
}

// ---- The model. ----

// The value of a tag in the model's boxes: the first box that has the tag
// supplies the value key's four numbers.
t_rect model_rect(t_atom_long n, t_atom *boxes, const char *tag, const char *key, const t_rect &def) {
    for (t_atom_long i = 0; i < n; i++) {
        auto *d = atom_gettype(boxes + i) == A_OBJ ? static_cast<t_dictionary *>(atom_getobj(boxes + i)) : nullptr;
        // The first box with the tag decides. If its value is short or not numeric the default is
        // used, and later boxes with the same tag are not tried.
        if (!d || !dictionary_hasentry(d, S(tag))) continue;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(d, S(key), &ac, &av) != 0 || !av || ac < 4) return def;
        for (t_atom_long k = 0; k < 4; k++)
            if (atom_gettype(av + k) != A_LONG && atom_gettype(av + k) != A_FLOAT) return def;
        return t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    }
    return def;
}

bool is_json_file(t_fourcc type, const char *name) {
    if (type == kJSON) return true;
    // Before the file-type table knows ".json" (a palette read early).
    const size_t n = std::strlen(name);
    // The suffix itself has 5 characters, so the name needs at least one more: "a.json" passes,
    // ".json" alone does not.
    return type == 0 && n > 5 && std::strcmp(name + n - 5, ".json") == 0;
}

// For arrays whose items nobody kept. palette_readfolder must not use it, because
// palette_appenditems has taken over the items there.
void free_items(t_atom_long n, t_atom *av) {
    for (t_atom_long i = 0; i < n; i++)
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i)) object_free(atom_getobj(av + i));
    if (av) sysmem_freeptr(av);
}

} // namespace

// ---- Grid maths. ----

Grid calcspacing(double width, double height, double ml, double mt, t_atom_long n) {
    // Kept within what any screen shows, so that a damaged model cannot
    // make the search for a fitting cell endless.
    constexpr double kMost = 1e6;
    // At least 10 remains even if the margins exceed the palette, so the divisions below stay
    // positive. 20 is kept free at the bottom.
    const double aw = std::min(kMost, std::max(10.0, width - ml));
    const double ah = std::min(kMost, std::max(10.0, height - mt - 20));
    // Starts with one row and the largest cell, 64. With the default palette (554 by 256, margins
    // 12 and 40) aw is 542 and ah 196; for 20 icons one row of 8 is too few, two give 16 and three
    // give 24, so the result is 8 columns with cells of 64.
    double r = 1;
    double s = std::min(64.0, ah / r);
    double c = 0;
    for (;;) {
        // Only whole columns count: 542 / 64 is 8.47, so 8 icons fit in a row.
        c = std::trunc(aw / s);
        if (r * c >= static_cast<double>(n)) break;
        for (;;) {
            s -= 1;
            // The cell has shrunk enough for one more row, so the row is added and the cell grows
            // back to the largest size that this number of rows allows.
            if (ah / (r + 1) >= s) {
                r += 1;
                s = std::min(64.0, ah / r);
                break;
            }
            // Goes on shrinking while the rows cannot hold n icons. For 30 icons in the default
            // palette no fourth row fits, so the cell falls from 64 to 54, where 3 rows of 10 hold
            // them all.
            if (static_cast<double>(n) > (aw / s) * r) continue;
            break;
        }
    }
    Grid g;
    g.rowspacing = s;
    // Two rows were reckoned, but one holds all the icons, so they are spread over the full width.
    // With aw 542, ah 40 and 26 icons the cell is 20 and 27 would fit in a row; the result is 26
    // columns about 20.85 apart.
    if (r == 2 && static_cast<double>(n) < c) {
        g.columns = static_cast<t_int32>(n);
        g.colspacing = std::min(aw / static_cast<double>(n), ah);
    } else {
        g.columns = static_cast<t_int32>(std::min(c, 2147483647.0));
        g.colspacing = s;
    }
    // The left margin doubles as the gap between icons: a cell of 64 with margin 12 gives an icon
    // of 52.
    g.objsize = g.colspacing - ml;
    return g;
}

// Fills row by row. With 8 columns, cells of 64 and margins 12 and 40, icon 9 is in column 1 of
// row 1, at x 76 and y 104.
t_rect calcobjrect(const Grid &g, double ml, double mt, t_atom_long i) {
    // calcspacing can give 0 columns for an empty category in a very narrow palette, and both %
    // and / below would then divide by zero.
    const t_atom_long cols = g.columns > 0 ? g.columns : 1;
    t_rect r;
    r.x = static_cast<double>(i % cols) * g.colspacing + ml;
    r.y = static_cast<double>(i / cols) * g.rowspacing + mt;
    r.width = r.height = g.objsize;
    return r;
}

// The same 12 is left free on both sides: a palette 554 wide gets a bar of 530.
t_rect calctabrect(double width) { return t_rect{12, 8, width - 24, 22}; }

// ---- Ordering. ----

bool item_before(t_dictionary *n, t_dictionary *e) {
    // Says whether the new item n goes before the existing item e. Pins come first, then numbers,
    // then names; two items with the same pin are compared by number and name like unpinned ones.
    const Pin pn = pin_of(n), pe = pin_of(e);
    if (pn == Pin::first && pe != Pin::first) return true;
    if (pe == Pin::first && pn != Pin::first) return false;
    if (pe == Pin::last && pn != Pin::last) return true;
    if (pn == Pin::last && pe != Pin::last) return false;
    const t_atom_long on = item_long(n, "palette_numerical_order"), oe = item_long(e, "palette_numerical_order");
    // With equal numbers the answer is true, so the item inserted later stands before the earlier
    // one.
    if (on && oe) return on <= oe;
    // A numbered item goes before one without a number, whatever their names.
    if (on) return true;
    if (oe) return false;
    // Compares bytes, so capitals sort before small letters; an item with an equal name goes
    // behind the one already there.
    return std::strcmp(action_name(n), action_name(e)) < 0;
}

// ---- Helpers. ----

t_symbol *item_sym(t_dictionary *item, const char *key) {
    t_symbol *s = nullptr;
    if (!item || !dictionary_hasentry(item, S(key))) return nullptr;
    if (dictionary_getsym(item, S(key), &s) == 0 && s) return s;
    const char *text = nullptr;
    // A value can be stored as a string instead of a symbol; interning it here lets callers
    // compare both kinds by pointer.
    if (dictionary_entryisstring(item, S(key)) && dictionary_getstring(item, S(key), &text) == 0 && text)
        return gensym(text);
    return nullptr;
}

t_symbol *attr_sym(t_object *o, const char *name) {
    if (!o || !object_attr_get(o, S(name))) return nullptr;
    t_symbol *s = object_attr_getsym(o, S(name));
    return s && s != S("") ? s : nullptr;
}

// ---- The palette. ----

t_objectpalette *palette_new() {
    initclasses();
    auto *x = static_cast<t_objectpalette *>(object_alloc(s_palette_class));
    if (!x) return nullptr;
    x->categories = linklist_new();
    x->all = category_new(S("All"), 0);
    x->recent = category_new(S("Recent"), 0);
    // The order matters: "All" must be 0 for the first tab selected in make_tab, and "Recent" must
    // be 1 for m_showrecent.
    linklist_append(x->categories, x->all);
    linklist_append(x->categories, x->recent);
    x->shown = nullptr;
    x->current = S("All");
    x->patcher = nullptr;
    x->rect = kDefaultRect;
    x->spacing = kDefaultSpacing;
    x->labelmargin = kDefaultLabelMargin;
    x->color = s_color;
    x->tab = nullptr;
    x->objsize = 0;
    x->columns = 1;
    x->colspacing = x->rowspacing = 0;
    x->typingrestart = true;
    x->lastkeytime = 0;
    x->typedlen = 0;
    x->typed[0] = 0;
    x->protomode = false;
    x->previous = nullptr;
    return x;
}

void palette_free(t_objectpalette *x) {
    if (x) object_free(x);
}

t_objectpalette *palette_instance() { return s_objectpalette_instance; }

// Compares names by pointer, so the name must be an interned symbol. Hidden categories are found
// as well, under their class name.
t_palettecategory *category_find(t_objectpalette *x, t_symbol *name) {
    for (t_atom_long i = 0, n = linklist_getsize(x ? x->categories : nullptr); i < n; i++) {
        auto *c = static_cast<t_palettecategory *>(linklist_getindex(x->categories, i));
        if (c && c->name == name) return c;
    }
    return nullptr;
}

// The flags apply only to a category made here; one that already exists keeps its own, so a
// visible category is not hidden by a later call.
t_palettecategory *category_findorcreate(t_objectpalette *x, t_symbol *name, t_uint32 flags) {
    if (t_palettecategory *c = category_find(x, name)) return c;
    t_palettecategory *c = category_new(name, flags);
    if (c) linklist_append(x->categories, c);
    return c;
}

void category_insert(t_palettecategory *c, t_dictionary *item) {
    // The same item can be offered twice when its file repeats a category name; the pointer test
    // keeps it once.
    if (!c || !item || linklist_objptr2index(c->items, item) >= 0) return;
    for (t_atom_long i = 0, n = linklist_getsize(c->items); i < n; i++) {
        // Goes in front of the first item it precedes, so a list stays sorted as long as items
        // enter only through here. "Recent" is the exception: palette_addrecent puts items in
        // front directly.
        if (item_before(item, item_of(linklist_getindex(c->items, i)))) {
            linklist_insertindex(c->items, item, i);
            return;
        }
    }
    linklist_append(c->items, item);
}

t_dictionary *category_item(t_palettecategory *c, t_symbol *action) {
    for (t_atom_long i = 0, n = linklist_getsize(c ? c->items : nullptr); i < n; i++) {
        t_dictionary *item = item_of(linklist_getindex(c->items, i));
        if (item_sym(item, "palette_action") == action) return item;
    }
    return nullptr;
}

// Takes over each item in the array: it is either kept in "All" or freed here. The array itself
// stays with the caller.
void palette_appenditems(t_objectpalette *x, t_atom_long n, t_atom *items) {
    for (t_atom_long i = 0; i < n; i++) {
        auto *item = atom_gettype(items + i) == A_OBJ ? static_cast<t_dictionary *>(atom_getobj(items + i)) : nullptr;
        if (!item) continue;
        // An action or picture that is not a name makes no icon.
        t_symbol *action = item_sym(item, "palette_action"), *pic = item_sym(item, "pic");
        if (!action || !*action->s_name || !pic) {
            object_free(item);
            continue;
        }
        for (t_symbol *name : category_names(item)) {
            if (name == S("All")) continue;
            category_insert(category_findorcreate(x, name, 0), item);
        }
        // Done for each item kept, whatever its categories, because palette_objfree finds the
        // files' items only through "All".
        category_insert(x->all, item);
    }
}

void palette_readfolder(t_objectpalette *x, short path) {
    t_folderstate *state = path_openfolder(path);
    if (!state) return;
    static t_symbol *required[] = {gensym("palette_action"), gensym("pic"), nullptr};
    static t_symbol *optional[] = {gensym("palette_category"), gensym("palette_caption"), gensym("palette_order"),
                                   gensym("palette_numerical_order"), nullptr};
    char name[PATH_CHAR_MAX];
    t_fourcc type = 0;
    while (path_foldernextfile(state, &type, name, 0)) {
        if (!is_json_file(type, name)) continue;
        t_dictionary *d = nullptr;
        // A failed read may still have left a dictionary, which is freed before going on to the
        // next file.
        if (dictionary_read(name, path, &d) != 0 || !d) {
            if (d) object_free(d);
            continue;
        }
        t_atom_long n = 0;
        t_atom *av = nullptr;
        if (jpatcher_dictionary_query(d, nullptr, required, optional, &n, &av) == 0 && av) {
            palette_appenditems(x, n, av);
            // Frees the array only; its items now belong to the palette.
            sysmem_freeptr(av);
        }
        // The items outlive this dictionary, so the code depends on the query giving dictionaries
        // of their own and not parts of d.
        object_free(d);
    }
    path_closefolder(state);
}

void palette_readmodel(t_objectpalette *x, const t_rect *rect, short path) {
    t_atom_long n = 0;
    t_atom *boxes = nullptr;
    short folder = path;
    // A path of 0 means the system folder "models"; another value is used as the folder directly.
    if (folder || path_sysnameinpath("models", &folder) == 0) {
        if (t_folderstate *state = path_openfolder(folder)) {
            char name[PATH_CHAR_MAX];
            t_fourcc type = 0;
            while (path_foldernextfile(state, &type, name, 0)) {
                if (!is_json_file(type, name) || std::strcmp(name, "palette-model.json") != 0) continue;
                t_dictionary *d = nullptr;
                if (dictionary_read(name, folder, &d) == 0 && d) {
                    static t_symbol *required[] = {gensym("zamclass"), nullptr};
                    static t_symbol *optional[] = {
                        gensym("palette_size"), gensym("palette_label_font"), gensym("fontname"),
                        gensym("palette_label_fontsize"), gensym("fontsize"), gensym("palette_icon_dimensions"),
                        gensym("patching_rect"), gensym("palette_icon_spacing"), gensym("color"),
                        gensym("textcolor"), gensym("palette_icon_labelmargin"), nullptr};
                    jpatcher_dictionary_query(d, nullptr, required, optional, &n, &boxes);
                }
                if (d) object_free(d);
                // One file is enough: the search ends at the first match, readable or not.
                break;
            }
            path_closefolder(state);
        }
    }
    // A rect from the caller wins as soon as it has a width or a height; an empty one counts as
    // not given.
    if (rect && (rect->width != 0 || rect->height != 0))
        x->rect = *rect;
    else
        x->rect = model_rect(n, boxes, "palette_size", "patching_rect", kDefaultRect);
    // If no model was read, n is still 0 and model_rect returns the defaults, so the palette works
    // without the file.
    x->spacing = model_rect(n, boxes, "palette_icon_spacing", "patching_rect", kDefaultSpacing);
    x->labelmargin = model_rect(n, boxes, "palette_icon_labelmargin", "patching_rect", kDefaultLabelMargin);
    // Taken over again here, so that a colour set in the preferences since palette_new still
    // reaches palette_make.
    x->color = s_color;
    // Only numbers were copied from the boxes, so they can go now, but not before the last
    // model_rect.
    free_items(n, boxes);
}

void palette_appendprototypes(t_objectpalette *x, t_symbol *classname) {
    if (!x || !classname) return;
    // The category is made before the prototypes are asked for, so it exists even for a class that
    // has none.
    t_palettecategory *c = category_findorcreate(x, classname, kHidden);
    if (!c) return;
    short path = 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (prototype_getlist(classname, &path, &ac, &av) != 0 || !av || ac <= 0) {
        if (av) sysmem_freeptr(av);
        return;
    }
    // The class's own icon is shown along with its prototypes. This is only a reference to the
    // item in "All", and it normally comes first because the prototypes are pinned last.
    if (t_dictionary *own = category_item(x->all, classname)) category_insert(c, own);
    for (t_atom_long i = 0; i < ac; i++) {
        t_symbol *name = atom_getsym(av + i);
        if (!name || name == S("")) continue;
        t_dictionary *item = dictionary_new();
        if (!item) continue;
        dictionary_appendsym(item, S("zamclass"), S("fpic"));
        dictionary_appendsym(item, S("palette_action"), name);
        // Marks an item that belongs to the hidden category; palette_objfree and
        // palette_updateprototypes free only items with this mark.
        dictionary_appendlong(item, S("isproto"), 1);
        dictionary_appendsym(item, S("palette_caption"), name);
        dictionary_appendsym(item, S("palette_order"), S("last"));
        t_dictionary *pd = nullptr;
        t_object *preview = nullptr;
        if (prototype_getdictionary(classname, name, &pd) == 0 && pd &&
            dictionary_getatomarray(pd, S("preview_image"), &preview) == 0 && preview) {
            // Moves the preview from the prototype's dictionary to the item: taken out without
            // being freed, then appended so that the item owns it. Otherwise freeing pd below
            // would take the picture along.
            dictionary_chuckentry(pd, S("preview_image"));
            dictionary_appendatomarray(item, S("previewimagedata"), preview);
        } else {
            // A prototype without a readable preview shows the generic
            // picture, so that its icon is never blank.
            dictionary_appendsym(item, S("pic"), S("generic.svg"));
        }
        if (pd) object_free(pd);
        category_insert(c, item);
    }
    sysmem_freeptr(av);
}

void palette_updateprototypes(t_objectpalette *x, t_symbol *classname) {
    if (!x || !classname) return;
    t_palettecategory *c = category_findorcreate(x, classname, kHidden);
    if (!c) return;
    std::vector<t_dictionary *> protos;
    // The prototype items are noted before the list is dropped; the class's own item is left out,
    // since "All" still needs it.
    for (t_atom_long i = 0, n = linklist_getsize(c->items); i < n; i++) {
        t_dictionary *item = item_of(linklist_getindex(c->items, i));
        if (item_long(item, "isproto")) protos.push_back(item);
    }
    if (c->items) linklist_chuck(c->items);
    c->items = ref_list();
    // Freed only after the old list is gone, so no category holds a pointer to a freed item.
    // "Recent" never holds prototypes.
    for (t_dictionary *d : protos) object_free(d);
    palette_appendprototypes(x, classname);
    const t_atom_long count = prototype_count(classname);
    for (t_atom_long i = 0, n = linklist_getsize(x->shown); i < n; i++) {
        auto *box = static_cast<t_object *>(linklist_getindex(x->shown, i));
        t_object *o = box ? jbox_get_object(box) : nullptr;
        if (!o) o = box;
        // Icons of this class already on show get the new count, even 0, so their prototype button
        // is right without building the category again.
        if (o && attr_sym(o, "palette_action") == classname) set_hidden_long(o, "palette_protocount", count);
    }
    // Only the prototypes of this very class have to be drawn again. palette_buildcategory does
    // not touch protomode, so the palette stays in that mode.
    if (x->protomode && x->current == classname) {
        palette_clearcategory(x);
        palette_buildcategory(x, classname);
    }
}

// The grid for n icons in the palette rect, kept in the palette.
Grid set_grid(t_objectpalette *x, t_atom_long n) {
    // Building and layout both come through here, so the grid used by icon_box and the columns
    // used by the arrow keys match what is on show.
    const Grid g = calcspacing(x->rect.width, x->rect.height, x->spacing.x, x->spacing.y, n);
    x->objsize = g.objsize;
    x->columns = g.columns;
    x->colspacing = g.colspacing;
    x->rowspacing = g.rowspacing;
    return g;
}

void palette_clearcategory(t_objectpalette *x) {
    if (!x) return;
    if (x->patcher) {
        // Collected first and deleted afterwards, because deleting a box during the walk would
        // lose the link to the next one.
        std::vector<t_object *> doomed;
        for (t_object *b = jpatcher_get_firstobject(x->patcher); b; b = jbox_get_nextobject(b)) {
            t_object *o = jbox_get_object(b);
            // The tab box stays through all changes of category; the palette is attached to it.
            if (b == x->tab) continue;
            if ((o && object_attr_get(o, S("palette_action"))) || object_classname(b) == S("comment") ||
                (o && object_classname(o) == S("comment")))
                doomed.push_back(b);
        }
        for (t_object *b : doomed) jpatcher_deleteobj(x->patcher, b);
    }
    // The list only refers to the boxes, which the patcher has just deleted, so it is dropped
    // without freeing them.
    if (x->shown) linklist_chuck(x->shown);
    x->shown = nullptr;
}

void palette_buildcategory(t_objectpalette *x, t_symbol *name) {
    t_palettecategory *c = category_find(x, name);
    // An unknown name leaves everything as it is, the icons on show and x->current included.
    if (!c) return;
    palette_clearcategory(x);
    const t_atom_long n = linklist_getsize(c->items);
    // Must come before the icons are made, since icon_box takes their size and place from it.
    set_grid(x, n);
    x->shown = ref_list();
    if (x->patcher) {
        for (t_atom_long i = 0; i < n; i++) {
            // A box that cannot be made is left out of shown. The later icons keep their places i
            // until the next palette_layout numbers them without the gap.
            if (t_object *box = icon_box(x, item_of(linklist_getindex(c->items, i)), i)) linklist_append(x->shown, box);
        }
    }
    // protomode is left to the callers, which know whether the category holds prototypes.
    x->current = name;
}

// Counts the boxes on show, not the category's items, and uses their order in the list as grid
// index, so the icons keep their sequence at a new size.
void palette_layout(t_objectpalette *x) {
    const t_atom_long n = linklist_getsize(x->shown);
    const Grid g = set_grid(x, n);
    for (t_atom_long i = 0; i < n; i++) {
        auto *box = static_cast<t_object *>(linklist_getindex(x->shown, i));
        const t_rect r = calcobjrect(g, x->spacing.x, x->spacing.y, i);
        if (box) jbox_set_patching_rect(box, &r);
    }
    if (x->tab) {
        const t_rect r = calctabrect(x->rect.width);
        jbox_set_rect(x->tab, &r);
    }
}

t_object *palette_make(t_objectpalette *x) {
    t_dictionary *d = dictionary_new();
    if (!d) return nullptr;
    append_rect(d, "defrect", x->rect);
    dictionary_appendsym(d, S("title"), S("object-palette"));
    dictionary_appendlong(d, S("enablehscroll"), 0);
    dictionary_appendlong(d, S("enablevscroll"), 0);
    append_color(d, "bgcolor", x->color.red, x->color.green, x->color.blue, x->color.alpha);
    dictionary_appendlong(d, S("presentation"), 0);
    dictionary_appendlong(d, S("boxfadetime"), 0);
    // No toolbar.
    dictionary_appendsym(d, S("toolbarid"), S(""));
    t_atom a;
    atom_setobj(&a, d);
    auto *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    // The atom only lent the dictionary to the new patcher, so it is freed here whether or not the
    // patcher was made.
    object_free(d);
    if (!p) {
        error("objectpalette: the palette can't be made");
        return nullptr;
    }
    // Must be set before the next call: without a patcher palette_buildcategory sets the grid and
    // the name but makes no icons.
    x->patcher = p;
    palette_buildcategory(x, S("All"));
    make_tab(x);
    // Adding the icons and tabs may count as edits; cleared at the end, so that the finished
    // palette does not look changed.
    jpatcher_set_dirty(p, 0);
    return p;
}

} // namespace zam_objpal

using namespace zam_objpal;

extern "C" {

// Can be called repeatedly: the instance is made once, and again only after the old one was freed
// or could not be made.
void objectpalette_init(void) {
    initclasses();
    if (!s_objectpalette_instance) s_objectpalette_instance = palette_new();
}

void objectpalette_definepreferences(void) {
    if (s_prefs_defined) return;
    // The mark is set only on success, so a failed definition is tried again at the next call.
    s_prefs_defined = preferences_define("objectpalette_bgcolor", "atom", "Object Palette Background Color", "rgba",
                                         "Patching", 0, as_method(pref_bgcolor_get), as_method(pref_bgcolor_set),
                                         0) != nullptr;
}

t_object *objectpalette_startup(t_object **palette, t_rect *rect) {
    objectpalette_init();
    t_objectpalette *x = s_objectpalette_instance;
    if (palette) *palette = x ? &x->ob : nullptr;
    if (!x) return nullptr;
    // A palette that is already made is returned as it is, and the rect is then ignored.
    if (x->patcher) return x->patcher;
    short folder = 0;
    // The files come first because the classes below are taken from the items in "All"; the model
    // must be read before palette_make uses its rect and colour. A missing folder leaves "All"
    // empty.
    if (path_sysnameinpath("object-palettes", &folder) == 0) palette_readfolder(x, folder);
    palette_readmodel(x, rect, 0);
    std::vector<t_symbol *> classes;
    for (t_atom_long i = 0, n = linklist_getsize(x->all->items); i < n; i++)
        if (t_symbol *a = item_sym(item_of(linklist_getindex(x->all->items, i)), "palette_action")) classes.push_back(a);
    // The hidden categories are appended only now, after all visible ones from the files, which
    // keeps tab numbers and list indices equal.
    for (t_symbol *c : classes) palette_appendprototypes(x, c);
    return palette_make(x);
}

t_atom_long objectpalette_numcategories(t_object *palette) {
    auto *x = reinterpret_cast<t_objectpalette *>(palette);
    return (x ? linklist_getsize(x->categories) : 0) + 2;
}

// The label sits under its icon: an icon at 12, 40 with side 52 and a margin of 4 gives a label at
// 12, 96. Without a box it is placed from zero, without a palette the margin is 0.
void objectpalette_calclabelrect(t_object *palette, t_object *box, t_rect *r) {
    auto *x = reinterpret_cast<t_objectpalette *>(palette);
    if (!r) return;
    t_rect b{0, 0, 0, 0};
    if (box) jbox_get_patching_rect(box, &b);
    *r = t_rect{b.x, b.y + b.height + (x ? x->labelmargin.height : 0), 48, 12};
}

// Tabs are 86 wide and start 96 apart, which leaves gaps of 10; tab 2 begins at 204.
void objectpalette_calccattabrect(t_atom_long i, t_rect *r) {
    if (r) *r = t_rect{12 + 96 * static_cast<double>(i), 8, 86, 16};
}

// A missing item, name or category entry answers 0. The name is compared by pointer, so it must be
// an interned symbol.
t_atom_long objectpalette_objincategory(t_dictionary *item, t_symbol *name) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!item || !name || dictionary_getatoms(item, gensym("palette_category"), &ac, &av) != 0 || !av) return 0;
    for (t_atom_long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == A_SYM && atom_getsym(av + i) == name) return 1;
    return 0;
}

} // extern "C"
