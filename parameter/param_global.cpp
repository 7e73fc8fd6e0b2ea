// Host colours: the registry "param_global" keeps the colours a host sends
// by name ("colors_changed"), answers colour queries with them or with the
// built-in defaults of the 24 names a host may send, and keeps the class
// attributes bound to a host colour (class_parameter_register_default_color)
// in step: each has a named default "<class>_<attribute>" in the registry's
// own defaults object, rewritten whenever the host's colours change.
// Main thread only.
#include "parameter/param_global_internal.h"

#include "zam/zam_defaults.h"
#include "zam/zam_jpatcher_conversions.h"

#include <cstdio>
#include <cstring>

namespace {

// There is no alpha here, because object_parameter_color_get fills in 1.0 itself before it looks
// up a row.
struct Named {
    const char *name;
    double red, green, blue;
};

// The colour names in index order, with their defaults.
constexpr Named kColors[24] = {
    {"surface_bg", 0.666667, 0.698039, 0.717647},
    {"control_bg", 0.572549, 0.615686, 0.658824},
    {"control_text_bg", 0.909804, 0.909804, 0.909804},
    {"control_fg", 0.0, 0.019608, 0.078431},
    {"control_fg_on", 0.0, 0.0, 0.0},
    {"control_fg_off", 0.0, 0.0, 0.0},
    {"control_selection", 0.917647, 0.949020, 0.054902},
    {"control_zombie", 0.815686, 0.847059, 0.886275},
    {"value_arc", 0.949020, 0.376471, 0.0},
    {"value_bar", 0.949020, 0.756863, 0.309804},
    {"active_automation", 1.0, 0.0, 0.380392},
    {"inactive_automation", 0.752941, 0.784314, 0.839216},
    {"macro_assigned", 0.0, 0.854902, 0.282353},
    {"contrast_frame", 0.274510, 0.325490, 0.4},
    {"key_assignment", 1.0, 0.392157, 0.0},
    {"midi_assignment", 0.266667, 0.215686, 1.0},
    {"macro_assignment", 0.0, 0.854902, 0.282353},
    {"assignment_text_bg", 0.850980, 0.866667, 0.886275},
    {"control_fg_zombie", 0.403922, 0.454902, 0.549020},
    {"value_arc_zombie", 0.752941, 0.784314, 0.839216},
    {"numbox_triangle", 1.0, 0.380392, 0.0},
    {"macro_title", 0.850980, 0.866667, 0.886275},
    {"selection", 0.976471, 0.823529, 0.054902},
    {"led_bg", 0.498039, 0.525490, 0.576471},
};

// A colour registration: the class, its attribute, the host colour name.
struct Record {
    // default_name reads the class's symbol again on each colour change, so the class has to
    // outlive its record.
    t_class *c;
    t_symbol *attr;
    // One of the names in kColors, or the record is passed over in param_global_colors_changed,
    // even if the host sends that name.
    t_symbol *color;
};

t_class *s_class = nullptr;
t_param_global *s_instance = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

// Linear search that compares symbol pointers, which works because gensym gives one symbol per
// distinct string. Null for a null or unknown name.
const Named *builtin(t_symbol *name) {
    if (!name) return nullptr;
    for (const Named &n : kColors)
        if (S(n.name) == name) return &n;
    return nullptr;
}

// The named default of a record: "<class>_<attribute>", at most 511
// characters.
t_symbol *default_name(const Record *r) {
    // A class "dial" with attribute "bgcolor" gives "dial_bgcolor". A missing class or attribute
    // becomes an empty part, and the underscore stays.
    char name[512];
    std::snprintf(name, sizeof name, "%s_%s", r->c && r->c->c_sym ? r->c->c_sym->s_name : "",
                  r->attr ? r->attr->s_name : "");
    return gensym(name);
}

void set_default(t_param_global *x, t_symbol *name, const t_jrgba *c) {
    const double v[4] = {c->red, c->green, c->blue, c->alpha};
    object_attr_setdouble_array(x->defaults, name, 4, v);
}

// Returns the table's own block, not a copy: writing through it changes the stored colour, and
// parameter_free releases it. Null if the host has not sent this name.
t_jrgba *table_color(t_param_global *x, t_symbol *name) {
    t_object *block = nullptr;
    if (!x || !x->colors || !name || hashtab_lookup(x->colors, name, &block) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_jrgba *>(block);
}

} // namespace

extern "C" {

// Can be called again: the class is made once, and param_global_new then returns the existing
// instance.
void param_global_init(void) {
    if (!s_class) {
        t_class *c = class_new("param_global", as_method(param_global_new), as_method(param_global_free),
                               static_cast<t_atom_long>(sizeof(t_param_global)), nullptr, A_CANT, 0);
        if (!c) return;
        class_addmethod(c, as_method(param_global_colors_changed), "colors_changed", A_CANT, 0);
        class_addmethod(c, as_method(param_global_index_to_colorname), "index_to_colorname", A_CANT, 0);
        class_addmethod(c, as_method(param_global_colorname_to_index), "colorname_to_index", A_CANT, 0);
        class_addmethod(c, as_method(param_global_getdefaults), "getdefaults", A_CANT, 0);
        class_register(S("nobox"), c);
        s_class = c;
    }
    param_global_new();
}

t_param_global *param_global_new(void) {
    defaults_getinstance();
    if (s_instance) return s_instance;
    // Until param_global_init has made the class, this returns null, and so does
    // param_global_getinstance.
    if (!s_class) return nullptr;
    auto *x = static_cast<t_param_global *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->colors = hashtab_new(0);
    // object_parameter_color_get reaches the table through this symbol and does not need the
    // instance.
    S("kesh_current_colors")->s_thing = reinterpret_cast<t_object *>(x->colors);
    x->records = linklist_new();
    x->names = linklist_new();
    object_parameter_init_color_list(x);
    S("kesh_color_list")->s_thing = reinterpret_cast<t_object *>(x->names);
    x->defaults = static_cast<t_object *>(object_new(S("nobox"), S("defaults")));
    // Set only after the members are filled, so later calls get the finished registry.
    s_instance = x;
    S("param_global_instance")->s_thing = &x->ob;
    return x;
}

t_param_global *param_global_getinstance(void) { return s_instance ? s_instance : param_global_new(); }

void param_global_free(t_param_global *) {}

// Appends in kColors order, which makes list position and colour index the same: "surface_bg" is 0
// and "led_bg" is 23. A second call on the same list would append the names again.
void object_parameter_init_color_list(t_param_global *x) {
    if (!x || !x->names) return;
    for (const Named &n : kColors) linklist_append(x->names, S(n.name));
}

// Matches by symbol pointer. param_global_colors_changed treats a negative result as a name
// outside the list.
t_atom_long param_global_colorname_to_index(t_param_global *x, t_symbol *name) {
    if (!x || !x->names) return -1;
    return linklist_objptr2index(x->names, name);
}

t_symbol *param_global_index_to_colorname(t_param_global *x, t_atom_long index) {
    if (!x || !x->names || index < 0 || index >= linklist_getsize(x->names)) return nullptr;
    return static_cast<t_symbol *>(linklist_getindex(x->names, index));
}

t_object *param_global_getdefaults(t_param_global *x) { return x ? x->defaults : nullptr; }

// Works in two passes: first store the colours received, then rewrite the named default of each
// record. The dictionary may be partial: a name it leaves out keeps the colour from an earlier
// call, and records bound to it are rewritten with that colour.
void param_global_colors_changed(t_param_global *x, t_dictionary *colors) {
    if (!x || !x->colors || !colors) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(colors, &n, &keys);
    static const t_jrgba fallback{0, 0, 0, 1};
    for (t_atom_long i = 0; i < n; ++i) {
        t_jrgba c{};
        if (dictionary_getdefjrgba(colors, keys[i], &c, &fallback) != ZAM_ERR_NONE) continue;
        // A block already in the table is overwritten in place, so memory is allocated only the
        // first time a name arrives.
        t_jrgba *block = table_color(x, keys[i]);
        if (!block) block = static_cast<t_jrgba *>(sysmem_newptrclear(sizeof(t_jrgba)));
        if (!block) continue;
        *block = c;
        // Names outside kColors are stored too, and object_parameter_color_get will return them,
        // though no record can use them.
        hashtab_storeflags(x->colors, keys[i], reinterpret_cast<t_object *>(block), 2);
    }
    if (keys) dictionary_freekeys(colors, n, keys);
    const t_atom_long count = linklist_getsize(x->records);
    for (t_atom_long i = 0; i < count; ++i) {
        auto *r = static_cast<Record *>(linklist_getindex(x->records, i));
        if (!r || param_global_colorname_to_index(x, r->color) < 0) continue;
        t_jrgba *c = table_color(x, r->color);
        // The name is valid but the host has never sent it. The named default is left as it is;
        // the built-in colour is not written in its place.
        if (!c) {
            cpost("missing colorname in ColorsChanged(): %s\n", r->color ? r->color->s_name : "");
            continue;
        }
        t_symbol *name = default_name(r);
        object_method(x->defaults, S("initnameddefault"), name);
        set_default(x, name, c);
    }
}

// The host's colour wins over the built-in one. Returns 0 if either is found, else -1. For an
// unknown name alpha is still set to 1.0 while red, green and blue keep the caller's values, so
// check the result before using the colour.
t_atom_long object_parameter_color_get(t_object *, t_symbol *name, t_jrgba *color) {
    if (!color) return -1;
    auto *table = reinterpret_cast<t_hashtab *>(S("kesh_current_colors")->s_thing);
    t_object *block = nullptr;
    if (table && name && hashtab_lookup(table, name, &block) == ZAM_ERR_NONE && block) {
        *color = *reinterpret_cast<t_jrgba *>(block);
        return 0;
    }
    color->alpha = 1.0;
    if (const Named *n = builtin(name)) {
        color->red = n->red;
        color->green = n->green;
        color->blue = n->blue;
        return 0;
    }
    return -1;
}

// Returns 0 even when the registry or the record cannot be made, so the result does not prove
// registration. Each call appends a record; repeated calls are not merged.
t_zam_err class_parameter_register_default_color(t_class *c, t_symbol *attrname, t_symbol *colorname) {
    t_param_global *x = param_global_getinstance();
    if (!x) return 0;
    auto *r = static_cast<Record *>(sysmem_newptrclear(sizeof(Record)));
    if (!r) return 0;
    r->c = c;
    r->attr = attrname;
    r->color = colorname;
    linklist_append(x->records, r);
    t_symbol *name = default_name(r);
    object_method(x->defaults, S("initnameddefault"), name);
    // A colour the host has already sent is applied at once. Otherwise the default gets its colour
    // from a later param_global_colors_changed.
    if (const t_jrgba *col = table_color(x, colorname)) set_default(x, name, col);
    return 0;
}

// Releases the members that param_global_new created, apart from the defaults object;
// param_global_free itself does nothing.
void parameter_free(void) {
    t_param_global *x = param_global_getinstance();
    if (!x) return;
    if (x->records) {
        // The records were allocated one by one in class_parameter_register_default_color, so they
        // are freed here, while the list can still be read.
        for (t_atom_long i = linklist_getsize(x->records) - 1; i >= 0; --i)
            sysmem_freeptr(linklist_getindex(x->records, i));
        linklist_chuck(x->records);
        x->records = nullptr;
    }
    if (x->colors) {
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        hashtab_getkeys(x->colors, &n, &keys);
        // The keys were collected beforehand, so each block can be looked up and freed while the
        // table exists. The table then holds dangling pointers until it is dropped just below.
        for (t_atom_long i = 0; i < n; ++i) sysmem_freeptr(table_color(x, keys[i]));
        if (keys) sysmem_freeptr(keys);
        hashtab_chuck(x->colors);
        x->colors = nullptr;
        // With the symbol cleared, object_parameter_color_get falls back to the built-in colours
        // instead of reading a freed table.
        S("kesh_current_colors")->s_thing = nullptr;
    }
    // The symbol serves as the flag that the list still exists, so a second call skips this. The
    // entries are shared symbols and are not freed one by one.
    if (S("kesh_color_list")->s_thing) {
        linklist_chuck(x->names);
        x->names = nullptr;
        S("kesh_color_list")->s_thing = nullptr;
    }
}

} // extern "C"
