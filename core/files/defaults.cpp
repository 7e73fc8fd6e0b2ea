// Object defaults: the "defaults" singleton bound to "defs", one instance
// attribute per default, defined by classes and definition files, changed
// and saved by the user, followed by patchers through
// "defaultvaluechanged".
#include "zam/zam.h"
#include "core/prefs/prefs_internal.h"
#include "zam/zam_defaults.h"

#include "core/files/defaults_internal.h"
#include "core/files/replacefile_internal.h"
#include "core/objects/symbol_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct t_defaults {
    t_object ob;
    void *obex;
};

struct Syms {
    t_symbol *defs, *nobox, *box, *value, *label, *style, *classname, *attrname, *enumvals, *category,
        *category_first, *atom, *symbol, *jpatcher, *patcher_cat, *defaultname, *nodefaultname, *getname, *getsize,
        *newex, *newobj, *defaults, *defaultvaluechanged, *getatoms, *setatoms, *copyatoms, *empty, *definitions,
        *class_, *attr, *deflt, *loadskin, *name_width, *attributes;
};
const Syms &S() {
    static const Syms s = {
        gensym("defs"),       gensym("nobox"),          gensym("box"),           gensym("value"),
        gensym("label"),      gensym("style"),          gensym("classname"),     gensym("attrname"),
        gensym("enumvals"),   gensym("category"),       gensym("category_first"), gensym("atom"),
        gensym("symbol"),     gensym("jpatcher"),       gensym("Patcher"),       gensym("defaultname"),
        gensym("nodefaultname"), gensym("getname"),     gensym("getsize"),       gensym("newex"),
        gensym("newobj"),     gensym("defaults"),       gensym("defaultvaluechanged"), gensym("getatoms"),
        gensym("setatoms"),   gensym("copyatoms"),      gensym(""),              gensym("definitions"),
        gensym("class"),      gensym("attr"),           gensym("default"),       gensym("loadskin"),
        gensym("name_width"), gensym("attributes")};
    return s;
}

t_class *s_class = nullptr;
t_object *s_single = nullptr;
char s_changed = 0;
t_object *s_restored = nullptr;
t_object *s_restored_sub = nullptr;
short s_defs_path = 0;
bool s_defs_found = false;
short s_settings_path = 0;
bool s_settings_looked = false;

t_symbol *symf(const char *fmt, const char *a, const char *b) {
    char buf[2048];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return gensym(buf);
}

const char *nm(const t_symbol *s) { return s && s->s_name ? s->s_name : ""; }

bool is_obj(const t_atom *a) { return a && a->a_type == A_OBJ && a->a_w.w_obj; }

// The attribute's own attribute as atoms (a copy the caller frees).
bool attr_value(t_object *attr, t_symbol *name, t_atom_long *ac, t_atom **av) {
    *ac = 0;
    *av = nullptr;
    if (!attr || !object_attr_get(attr, name)) return false;
    if (object_attr_getvalueof(attr, name, ac, av) != ZAM_ERR_NONE) return false;
    return true;
}

t_symbol *attr_symvalue(t_object *attr, t_symbol *name) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_symbol *s = nullptr;
    if (attr_value(attr, name, &ac, &av) && ac > 0) s = atom_getsym(av);
    if (av) sysmem_freeptr(av);
    return s;
}

void add_attrattr(t_object *attr, const char *name, t_symbol *type, t_atom_long ac, t_atom *av) {
    if (t_object *aa = attribute_new_atoms(name, type, 0, ac, av)) {
        if (object_addattr(attr, aa) != ZAM_ERR_NONE) object_free(aa);
    }
}

void add_symattr(t_object *attr, const char *name, t_symbol *s) {
    t_atom a;
    atom_setsym(&a, s ? s : S().empty);
    add_attrattr(attr, name, S().symbol, 1, &a);
}

void set_attrattr_sym(t_object *attr, t_symbol *name, t_symbol *s) {
    t_atom a;
    atom_setsym(&a, s ? s : S().empty);
    if (object_attr_get(attr, name)) object_attr_setvalueof(attr, name, 1, &a);
    else add_attrattr(attr, name->s_name, S().symbol, 1, &a);
}

// An object atom is cloned so that two holders never share one object.
t_atom cloned(const t_atom *a) {
    t_atom out = *a;
    if (is_obj(a))
        if (void *c = object_clone(a->a_w.w_obj)) atom_setobj(&out, c);
    return out;
}

t_object *instance_attr(t_object *x, t_symbol *name) {
    t_object *table = nullptr;
    if (!x || object_obex_lookup(x, S().attributes, &table) != ZAM_ERR_NONE || !table) return nullptr;
    t_object *a = nullptr;
    if (hashtab_lookup(reinterpret_cast<t_hashtab *>(table), name, &a) != ZAM_ERR_NONE) return nullptr;
    return a;
}

t_object *prototype() { return s_class ? dictionary_prototypefromclass(s_class) : nullptr; }

// The atoms of a default's value: a copy of them (*copied true), or for a
// value held by an object (an atom array), that object's atoms through
// accessor ("getatoms" lends them, "copyatoms" copies them).  False when
// the default holds nothing.
bool read_default(t_object *attr, t_symbol *accessor, t_atom_long *count, t_atom **atoms, bool *copied) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!attr_value(attr, S().value, &ac, &av) || ac < 1) {
        if (av) sysmem_freeptr(av);
        return false;
    }
    if (ac == 1 && is_obj(av)) {
        t_object *o = av->a_w.w_obj;
        sysmem_freeptr(av);
        *count = 0;
        *atoms = nullptr;
        object_method(o, accessor, count, atoms);
        *copied = accessor == S().copyatoms;
        return true;
    }
    *count = ac;
    *atoms = av;
    *copied = true;
    return true;
}

// ---- Messages of the class. ----

void *m_inspector_title(t_object *, t_symbol **s) {
    if (s) *s = gensym("Object Defaults");
    return nullptr;
}
void *m_inspector_color(t_object *, double *r, double *g, double *b, double *a) {
    if (r) *r = 0.9;
    if (g) *g = 0.9;
    if (b) *b = 0.9;
    if (a) *a = 1.0;
    return nullptr;
}
void *m_inspector_rect(t_object *, double *, double *, double *w, double *h) {
    if (w) *w = 500;
    if (h) *h = 400;
    return nullptr;
}
void *m_inspector_clueclass(t_object *, t_symbol **s) {
    if (s) *s = gensym("defaults");
    return nullptr;
}
void *m_inspector_tabheight(t_object *, double *d) {
    if (d) *d = 30;
    return nullptr;
}
void *m_inspector_tabextras(t_object *, const char **text) {
    if (text) *text = "@scrollmode 1 @tabcolor 0.9 0.9 0.9 1.";
    return nullptr;
}
void *m_inspector_toolbarid(t_object *, t_symbol **s) {
    if (s) *s = gensym("defaultswindow");
    return nullptr;
}
void *m_inspector_customize(t_object *, t_object *inspector) {
    if (inspector) object_attr_setfloat(inspector, S().name_width, 240);
    return nullptr;
}
t_atom_long m_command_enable(t_object *, t_symbol *) { return 1; }
void *m_notify(t_object *, t_symbol *, t_symbol *, void *, void *) { return nullptr; }

void *m_initnameddefault(t_object *x, t_symbol *name) {
    if (!x || !name || instance_attr(x, name)) return nullptr;
    t_object *src = s_single ? instance_attr(s_single, name) : nullptr;
    if (!src) return nullptr;
    auto *copy = static_cast<t_object *>(object_clone(src));
    if (!copy) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (attr_value(copy, S().value, &ac, &av) && ac == 1 && is_obj(av)) {
        t_atom own = cloned(av);
        object_attr_setvalueof(copy, S().value, 1, &own);
    }
    if (av) sysmem_freeptr(av);
    if (object_addattr(x, copy) != ZAM_ERR_NONE) object_free(copy);
    return nullptr;
}

t_object *m_createoverridenprototype(t_object *x, t_class *c) {
    if (!x || !c) return nullptr;
    t_object *proto = static_cast<t_object *>(class_extra_lookup(c, gensym("prototype")));
    if (!proto) return nullptr;
    t_object *clone = dictionary_clone(proto);
    if (!clone) return nullptr;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_attr_getnames(x, &n, &names);
    for (t_atom_long i = 0; i < n; i++) {
        t_object *a = instance_attr(x, names[i]);
        if (!a || attr_symvalue(a, S().classname) != c->c_sym) continue;
        if (t_symbol *an = attr_symvalue(a, S().attrname)) dictionary_appendattribute(clone, an, S().value, a);
    }
    if (names) sysmem_freeptr(names);
    return clone;
}

void *m_defaultdefaults(t_object *x, t_symbol *, long, t_atom *, t_atom *) {
    t_object *d = prototype();
    if (!x || !d) return nullptr;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_attr_getnames(x, &n, &names);
    for (t_atom_long i = 0; i < n; i++) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getvalueatoms(d, names[i], &ac, &av) == ZAM_ERR_NONE && ac >= 1)
            object_attr_setvalueof(x, names[i], ac, av);
    }
    if (names) sysmem_freeptr(names);
    return nullptr;
}

bool settings_folder(short *path) {
    if (!s_settings_looked) {
        s_settings_looked = true;
        short found = 0;
        if (path_sysnameinpath("default-settings", &found) == 0) s_settings_path = found;
    }
    *path = s_settings_path;
    return s_settings_path != 0;
}

void *m_loadskin(t_object *x, t_symbol *, long argc, t_atom *argv, t_atom *) {
    short path = 0;
    if (!settings_folder(&path)) return nullptr;
    t_symbol *name = argc > 0 && argv ? atom_getsym(argv) : S().empty;
    if (!name || !name->s_name[0]) {
        object_error(x, "loadskin: no settings file name");
        return nullptr;
    }
    char file[2048];
    std::snprintf(file, sizeof file, "%s.zamdefaults", name->s_name);
    t_object *d = nullptr, *sub = nullptr;
    preferences_restore(x, file, S().defaults, path, &d, &sub);
    if (d) object_free(d);
    return nullptr;
}

void *m_saveskin(t_object *x, t_symbol *, long, t_atom *, t_atom *) {
    short path = 0;
    if (!settings_folder(&path)) return nullptr;
    char *name = nullptr;
    jdialog_showtext("Settings Filename", "untitled", 0, &name);
    if (!name) return nullptr;
    char file[2048];
    std::snprintf(file, sizeof file, "%s.zamdefaults", name);
    preferences_savefile(x, S().defaults, file, path, 1);
    jmenu_command_invalidate(S().loadskin, nullptr, x);
    return nullptr;
}

bool definitions_folder(short *path) {
    if (!s_defs_found) {
        short found = 0;
        if (path_sysnameinpath("default-definitions", &found) == 0) {
            s_defs_path = found;
            s_defs_found = true;
        }
    }
    *path = s_defs_path;
    return s_defs_found;
}

void *m_dumpclass(t_object *, t_symbol *cls, t_symbol *ns) {
    if (!cls) cls = S().empty;
    if (!ns || !ns->s_name[0]) ns = S().box;
    t_class *c = class_findbyname(ns, cls);
    if (!c) {
        object_error(nullptr, "defaults dump: unknown class %s", cls->s_name);
        return nullptr;
    }
    // Every attribute with a "defaultname", in table order.
    std::vector<t_object *> dicts;
    if (auto *table = static_cast<t_hashtab *>(c->c_attributes)) {
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        hashtab_getkeys(table, &n, &keys);
        for (t_atom_long i = 0; i < n; i++) {
            t_object *attr = nullptr;
            if (hashtab_lookup(table, keys[i], &attr) != ZAM_ERR_NONE || !attr) continue;
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            if (!attr_value(attr, S().defaultname, &ac, &av) || ac < 1) {
                if (av) sysmem_freeptr(av);
                continue;
            }
            t_object *d = dictionary_new();
            if (ac == 1) dictionary_appendatom(d, S().deflt, av);
            else dictionary_appendatoms(d, S().deflt, ac, av);
            sysmem_freeptr(av);
            dictionary_appendsym(d, S().class_, c->c_sym);
            dictionary_appendsym(d, S().attr, reinterpret_cast<t_attr *>(attr)->name);
            if (t_symbol *l = attr_symvalue(attr, S().label)) dictionary_appendsym(d, S().label, l);
            if (t_symbol *st = attr_symvalue(attr, S().style)) dictionary_appendsym(d, S().style, st);
            if (attr_value(attr, S().enumvals, &ac, &av) && ac > 0) dictionary_appendatoms(d, S().enumvals, ac, av);
            if (av) sysmem_freeptr(av);
            dicts.push_back(d);
        }
        if (keys) sysmem_freeptr(keys);
    }
    short folder = 0;
    if (!dicts.empty() && !definitions_folder(&folder)) {
        object_error(nullptr, "defaults dump: no default-definitions folder");
        for (t_object *d : dicts) object_free(d);
        return nullptr;
    }
    if (dicts.empty()) return nullptr;
    std::vector<t_atom> atoms(dicts.size());
    for (size_t i = 0; i < dicts.size(); i++) atom_setobj(&atoms[i], dicts[i]);
    t_atomarray *arr = atomarray_new(static_cast<t_atom_long>(atoms.size()), atoms.data());
    t_object *top = dictionary_new();
    dictionary_appendatomarray(top, S().definitions, reinterpret_cast<t_object *>(arr));
    t_object *w = jsonwriter_new();
    char **text = nullptr;
    if (w && jsonwriter_writedictionary(w, top) == ZAM_ERR_NONE && jsonwriter_getoutput(w, &text) == ZAM_ERR_NONE)
        jsonwriter_detachoutput(w, 1);
    if (w) jsonwriter_free(w);
    object_free(top);
    if (!text) return nullptr;
    char file[2048];
    std::snprintf(file, sizeof file, "%s.zamdefines", cls->s_name);
    const t_zam_err err = zam_replacefile_writetext(file, folder, text, TEXT_LB_NATIVE);
    if (err != ZAM_ERR_NONE) object_error(nullptr, "error %ld writing %s", static_cast<long>(err), file);
    sysmem_freehandle(text);
    return nullptr;
}

void *defaults_new_m() {
    if (!s_class) return nullptr;
    auto *x = static_cast<t_object *>(object_alloc(s_class));
    if (!x) return nullptr;
    object_register(S().nobox, symbol_unique(), x);
    object_attach_byptr(x, x);
    return x;
}

void defaults_initclass() {
    if (s_class) return;
    // Definition and settings files are JSON text.
    for (const char *suffix : {".zamdefines", ".zamdefaults"})
        if (!fileformat_suffixtotype(suffix))
            fileformat_add(gensym(suffix), ZAM_FOURCC('J', 'S', 'O', 'N'), 0, nullptr, gensym("json"));
    t_class *c = class_new("defaults", as_method(defaults_new_m), nullptr, sizeof(t_defaults), nullptr, 0);
    class_obexoffset_set(c, offsetof(t_defaults, obex));
    class_addmethod(c, as_method(m_inspector_title), "inspector_title", A_CANT, 0);
    class_addmethod(c, as_method(m_inspector_color), "inspector_color", A_CANT, 0);
    class_addmethod(c, as_method(m_inspector_rect), "inspector_rect", A_CANT, 0);
    class_addmethod(c, as_method(m_inspector_clueclass), "inspector_clueclass", A_CANT, 0);
    class_addmethod(c, as_method(m_inspector_tabheight), "inspector_tabheight", A_CANT, 0);
    class_addmethod(c, as_method(m_inspector_tabextras), "inspector_tabextras", A_CANT, 0);
    class_addmethod(c, as_method(m_inspector_toolbarid), "inspector_toolbarid", A_CANT, 0);
    class_addmethod(c, as_method(m_inspector_customize), "inspector_customize", A_CANT, 0);
    class_addmethod(c, as_method(m_dumpclass), "dumpclass", A_SYM, A_DEFSYM, 0);
    class_addmethod(c, as_method(m_command_enable), "command_enable", A_CANT, 0);
    class_addmethod(c, as_method(m_loadskin), "loadskin", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_saveskin), "saveskin", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_defaultdefaults), "defaultdefaults", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_initnameddefault), "initnameddefault", A_CANT, 0);
    class_addmethod(c, as_method(m_createoverridenprototype), "createoverridenprototype", A_CANT, 0);
    class_register(S().nobox, c);
    s_class = c;
}

// Defines every element of a definitions dictionary.
void define_from(t_object *d) {
    t_object *arr = nullptr;
    if (dictionary_getatomarray(d, S().definitions, &arr) != ZAM_ERR_NONE || !arr) return;
    t_atom_long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(arr), &n, &av);
    for (t_atom_long i = 0; i < n; i++) {
        if (!atomisdictionary(av + i)) continue;
        t_object *e = av[i].a_w.w_obj;
        t_symbol *cls = nullptr, *attr = nullptr, *style = S().empty, *label = S().empty;
        if (dictionary_getsym(e, S().class_, &cls) != ZAM_ERR_NONE || !cls) continue;
        if (dictionary_getsym(e, S().attr, &attr) != ZAM_ERR_NONE || !attr) continue;
        dictionary_getsym(e, S().style, &style);
        dictionary_getsym(e, S().label, &label);
        t_atom def;
        atom_setlong(&def, 0);
        t_atom_long dc = 0;
        t_atom *dv = nullptr;
        if (dictionary_getatoms(e, S().deflt, &dc, &dv) == ZAM_ERR_NONE && dc > 0) def = cloned(dv);
        t_atom_long ec = 0;
        t_atom *ev = nullptr;
        dictionary_getatoms(e, S().enumvals, &ec, &ev);
        t_object *a = defaults_define(cls, attr, label, style, defaults_category(cls), ec, ev, &def);
        if (a && object_addattr(s_single, a) != ZAM_ERR_NONE) object_free(a);
    }
}

} // namespace

extern "C" {

t_object *defaults_getinstance(void) {
    if (!s_single) {
        defaults_initclass();
        s_single = static_cast<t_object *>(defaults_new_m());
        if (s_single) S().defs->s_thing = s_single;
    }
    return s_single;
}

t_symbol *defaults_sym(t_symbol *cls, t_symbol *attr) {
    // Every box made asks for its class's few names: the last ones joined
    // on this thread are kept by the two symbols, as long as the symbol
    // table they come from lives.
    struct Joined {
        t_symbol *cls = nullptr, *attr = nullptr, *name = nullptr;
        unsigned generation = 0;
    };
    thread_local Joined kept[64];
    const unsigned generation = zam_symbols::generation();
    const auto slot = (reinterpret_cast<uintptr_t>(cls) >> 4) * 31u + (reinterpret_cast<uintptr_t>(attr) >> 4);
    Joined &k = kept[slot % 64];
    if (k.name && k.cls == cls && k.attr == attr && k.generation == generation) return k.name;
    // "class_attribute", cut at the buffer's end as the formatted names are.
    char buf[2048];
    const char *a = nm(cls), *b = nm(attr);
    size_t n = std::min(std::strlen(a), sizeof buf - 1);
    std::memcpy(buf, a, n);
    if (n < sizeof buf - 1) buf[n++] = '_';
    const size_t m = std::min(std::strlen(b), sizeof buf - 1 - n);
    std::memcpy(buf + n, b, m);
    buf[n + m] = '\0';
    t_symbol *name = gensym(buf);
    k = {cls, attr, name, generation};
    return name;
}

t_symbol *defaults_category(t_symbol *cls) {
    if (cls == S().jpatcher) return S().patcher_cat;
    char name[2048];
    std::snprintf(name, sizeof name, "%s.svg", nm(cls));
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) == 0) return gensym(name);
    return cls ? cls : S().empty;
}

t_object *defaults_define(t_symbol *cls, t_symbol *attr, t_symbol *label, t_symbol *style, t_symbol *category,
                          t_atom_long enumcount, t_atom *enumvals, t_atom *def) {
    if (!cls || !attr) return nullptr;
    defaults_getinstance();
    t_symbol *name = defaults_sym(cls, attr);
    t_object *a = attribute_new(name->s_name, S().atom, 0, as_method(defaults_attr_get), as_method(defaults_attr_set));
    if (!a) return nullptr;
    t_atom value;
    if (def) value = *def;
    else atom_setlong(&value, 0);
    add_attrattr(a, "value", S().atom, 1, &value);
    add_symattr(a, "label", label ? symf("%s (%s)", label->s_name, cls->s_name) : S().empty);
    add_symattr(a, "style", style);
    add_symattr(a, "classname", cls);
    add_symattr(a, "attrname", attr);
    if (enumcount > 0 && enumvals) add_attrattr(a, "enumvals", S().atom, enumcount, enumvals);
    if (!category || category == S().empty) category = defaults_category(cls);
    add_symattr(a, "category", category);
    if (category == S().patcher_cat) {
        t_atom one;
        atom_setlong(&one, 1);
        add_attrattr(a, "category_first", S().atom, 1, &one);
    }
    if (t_object *d = prototype()) {
        t_atom p = cloned(&value);
        dictionary_appendatom(d, name, &p);
    }
    return a;
}

t_object *defaults_define_parse(const char *cls, const char *attr, const char *label, const char *style,
                                const char *category, const char *deftext) {
    if (!cls || !attr) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, deftext ? deftext : "");
    t_atom def;
    if (ac <= 0 || !av) atom_setlong(&def, 0);
    else if (ac == 1) def = av[0];
    else atom_setobj(&def, atomarray_new(ac, av));
    if (av) sysmem_freeptr(av);
    return defaults_define(gensym(cls), gensym(attr), label ? gensym(label) : nullptr, gensym(style ? style : ""),
                           category ? gensym(category) : nullptr, 0, nullptr, &def);
}

t_zam_err defaults_register(t_class *c, t_object *cattr) {
    if (!c || !cattr) return ZAM_ERR_INVALID_PTR;
    t_object *single = defaults_getinstance();
    if (!single) return ZAM_ERR_GENERIC;
    auto *an = static_cast<t_symbol *>(object_method(cattr, S().getname));
    if (!an) an = reinterpret_cast<t_attr *>(cattr)->name;
    t_symbol *name = defaults_sym(c->c_sym, an);
    t_object *proto = dictionary_prototypefromclass(c);
    t_atom pa;
    atom_setlong(&pa, 0);
    const bool has_proto = proto && dictionary_getatom(proto, an, &pa) == ZAM_ERR_NONE;
    t_symbol *clabel = attr_symvalue(cattr, S().label);
    t_symbol *cstyle = attr_symvalue(cattr, S().style);
    if (t_object *have = instance_attr(single, name)) {
        if (attr_symvalue(have, S().label) == S().empty && clabel)
            set_attrattr_sym(have, S().label, symf("%s (%s)", clabel->s_name, c->c_sym->s_name));
        if (cstyle) set_attrattr_sym(have, S().style, cstyle);
        set_attrattr_sym(have, S().category, defaults_category(c->c_sym));
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        attr_value(have, S().value, &ac, &av);
        auto size_of = [](const t_atom *a) -> t_atom_long {
            if (is_obj(a)) return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(a->a_w.w_obj, gensym("getsize"))));
            return 1;
        };
        if (has_proto && is_obj(&pa) && ac >= 1 && size_of(&pa) != size_of(av)) {
            t_atom cl = cloned(&pa);
            object_attr_setvalueof(have, S().value, 1, &cl);
        }
        if (av) sysmem_freeptr(av);
        return ZAM_ERR_NONE;
    }
    t_atom_long nd = 0;
    t_atom *ndv = nullptr;
    const bool nodefault = attr_value(cattr, S().nodefaultname, &nd, &ndv) && nd > 0 && atom_getlong(ndv) != 0;
    if (ndv) sysmem_freeptr(ndv);
    if (nodefault) return ZAM_ERR_NONE;
    t_atom_long ec = 0;
    t_atom *ev = nullptr;
    attr_value(cattr, S().enumvals, &ec, &ev);
    t_atom def = has_proto ? cloned(&pa) : pa;
    t_object *a = defaults_define(c->c_sym, an, clabel, cstyle, defaults_category(c->c_sym), ec, ev, &def);
    if (ev) sysmem_freeptr(ev);
    if (a && object_addattr(single, a) != ZAM_ERR_NONE) object_free(a);
    return ZAM_ERR_NONE;
}

t_zam_err defaults_getatom(t_object *defs, t_symbol *cls, t_symbol *attr, t_atom *result) {
    if (!defs || !cls || !attr || !result) return ZAM_ERR_GENERIC;
    if (cls == S().newex) cls = S().newobj;
    t_object *a = instance_attr(defs, defaults_sym(cls, attr));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!a || !attr_value(a, S().value, &ac, &av) || ac < 1) {
        if (av) sysmem_freeptr(av);
        return ZAM_ERR_GENERIC;
    }
    *result = av[0];
    sysmem_freeptr(av);
    return ZAM_ERR_NONE;
}

t_zam_err defaults_attr_get(t_object *, t_object *attr, t_atom_long *count, t_atom **atoms) {
    if (!count || !atoms) return ZAM_ERR_GENERIC;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    bool copied = false;
    if (!read_default(attr, S().copyatoms, &ac, &av, &copied)) return ZAM_ERR_GENERIC;
    if (!copied) {
        *count = ac;
        *atoms = av;
        return ZAM_ERR_NONE;
    }
    // The caller's array when it has room, else a new one.
    if (*atoms && *count >= ac) {
        std::memcpy(*atoms, av, static_cast<size_t>(ac) * sizeof(t_atom));
        sysmem_freeptr(av);
    } else {
        *atoms = av;
    }
    *count = ac;
    return ZAM_ERR_NONE;
}

t_zam_err defaults_attr_set(t_object *x, t_object *attr, t_atom_long count, t_atom *atoms) {
    if (!x || !attr) return ZAM_ERR_GENERIC;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!attr_value(attr, S().value, &ac, &av) || ac < 1) {
        if (av) sysmem_freeptr(av);
        return ZAM_ERR_NONE;
    }
    const bool obj = ac == 1 && is_obj(av);
    t_object *holder = obj ? av->a_w.w_obj : nullptr;
    t_atom_long oc = ac;
    t_atom *ov = av;
    if (obj) {
        oc = 0;
        ov = nullptr;
        object_method(holder, S().getatoms, &oc, &ov);
    }
    defaults_change_data change;
    change.defaults = x;
    change.oldcount = static_cast<t_int32>(oc);
    change.oldatoms = ov;
    change.attrname = attr_symvalue(attr, S().attrname);
    change.classname = attr_symvalue(attr, S().classname);
    change.newcount = static_cast<t_int32>(count);
    change.newatoms = atoms;
    change.name = reinterpret_cast<t_attr *>(attr)->name;
    object_notify(x, S().defaultvaluechanged, &change);
    if (obj) object_method(holder, S().setatoms, count, atoms);
    else if (count > 1) {
        t_atom a;
        atom_setobj(&a, atomarray_new(count, atoms));
        object_attr_setvalueof(attr, S().value, 1, &a);
    } else {
        object_attr_setvalueof(attr, S().value, count, atoms);
    }
    sysmem_freeptr(av);
    if (x == s_single) s_changed = 1;
    return ZAM_ERR_NONE;
}

t_zam_err defaults_attr_getvalueof(t_object *x, t_symbol *attr, t_atom_long *count, t_atom **atoms, char *mustfree) {
    if (mustfree) *mustfree = 0;
    if (!x || !attr || !count || !atoms) return ZAM_ERR_GENERIC;
    t_symbol *name = defaults_sym(object_classname(x), attr);
    t_object *own = nullptr;
    if (object_obex_lookup(x, S().defaults, &own) != ZAM_ERR_NONE) own = nullptr;
    if (!own) {
        t_mobex *m = object_mobex_get(x);
        if (m && m->patcher && object_obex_lookup(m->patcher, S().defaults, &own) != ZAM_ERR_NONE) own = nullptr;
    }
    t_object *a = own ? instance_attr(own, name) : nullptr;
    if (!a && s_single) a = instance_attr(s_single, name);
    if (!a) return ZAM_ERR_GENERIC;
    bool copied = false;
    if (!read_default(a, S().getatoms, count, atoms, &copied)) return ZAM_ERR_GENERIC;
    if (mustfree) *mustfree = copied ? 1 : 0;
    return ZAM_ERR_NONE;
}

t_atom_long defaults_comparevalue(t_object *x, t_symbol *attr) {
    t_atom_long dc = 0, cc = 0;
    t_atom *dv = nullptr, *cv = nullptr;
    char mustfree = 0;
    if (defaults_attr_getvalueof(x, attr, &dc, &dv, &mustfree) != ZAM_ERR_NONE) return 0;
    t_atom_long same = 0;
    if (object_attr_getvalueof(x, attr, &cc, &cv) == ZAM_ERR_NONE && cv && cc == dc) {
        same = 1;
        for (t_atom_long i = 0; i < cc && same; i++) same = atom_equal(cv + i, dv + i) ? 1 : 0;
    }
    if (cv) sysmem_freeptr(cv);
    if (mustfree && dv) sysmem_freeptr(dv);
    return same;
}

t_atom_long defaults_comparecolor(t_object *x, t_symbol *attr, const struct _jrgba *color) {
    if (!color) return 0;
    double rgba[4];
    std::memcpy(rgba, color, sizeof rgba);
    t_atom_long dc = 0;
    t_atom *dv = nullptr;
    char mustfree = 0;
    if (defaults_attr_getvalueof(x, attr, &dc, &dv, &mustfree) != ZAM_ERR_NONE) return 0;
    t_atom_long same = dc == 4 ? 1 : 0;
    for (t_atom_long i = 0; i < 4 && same; i++)
        same = static_cast<double>(static_cast<float>(atom_getfloat(dv + i))) == rgba[i] ? 1 : 0;
    if (mustfree && dv) sysmem_freeptr(dv);
    return same;
}

void defaults_setdefaultvalue(t_object *x, defaults_change_data *change) {
    if (!x || !change || !change->attrname) return;
    t_atom_long cc = 0;
    t_atom *cv = nullptr;
    if (object_attr_getvalueof(x, change->attrname, &cc, &cv) != ZAM_ERR_NONE) return;
    bool same = cc == change->oldcount && cv;
    for (t_atom_long i = 0; same && i < cc; i++) same = atom_equal(cv + i, change->oldatoms + i);
    if (cv) sysmem_freeptr(cv);
    if (same) object_attr_setvalueof(x, change->attrname, change->newcount, change->newatoms);
}

void defaults_listskinfiles(void) {}

void defaults_startup(void) {
    t_object *single = defaults_getinstance();
    if (!single) return;
    short folder = 0;
    if (definitions_folder(&folder)) {
        if (t_folderstate *st = path_openfolder(folder)) {
            char name[2048];
            t_uint32 type = 0;
            while (path_foldernextfile(st, &type, name, 0)) {
                if (type != ZAM_FOURCC('J', 'S', 'O', 'N')) continue;
                t_dictionary *d = nullptr;
                if (dictionary_read(name, folder, &d) == ZAM_ERR_NONE && d) {
                    define_from(reinterpret_cast<t_object *>(d));
                    object_free(d);
                }
            }
            path_closefolder(st);
        }
    }
    if (t_object *table = nullptr; object_obex_lookup(single, S().attributes, &table) == ZAM_ERR_NONE && table)
        hashtab_readonly(reinterpret_cast<t_hashtab *>(table), 1);
    short prefs = 0;
    if (preferences_path("", 1, &prefs) != 0) return;
    // A second start-up replaces what the first one kept.
    if (s_restored) object_free(s_restored);
    s_restored = s_restored_sub = nullptr;
    if (preferences_restore(single, "defaults.zamdefaults", S().defaults, prefs, &s_restored, &s_restored_sub) != 0 &&
        path_exists(prefs, "defaults.zamdefaults"))
        zam_prefs::keep_unreadable("defaults.zamdefaults", prefs);
}

void defaults_shutdown(void) {
    if (s_single && s_changed) {
        short prefs = 0;
        if (preferences_path("", 1, &prefs) == 0)
            preferences_savefile(s_single, S().defaults, "defaults.zamdefaults", prefs, 3);
    }
    if (s_restored) object_free(s_restored);
    s_restored = nullptr;
    s_restored_sub = nullptr;
}

} // extern "C"

t_zam_err dictionary_getvalueatoms(t_object *d, t_symbol *key, t_atom_long *ac, t_atom **av) {
    const t_zam_err err = dictionary_getatoms(d, key, ac, av);
    if (err == ZAM_ERR_NONE && *ac == 1 && atomisatomarray(*av))
        atomarray_getatoms(reinterpret_cast<t_atomarray *>((*av)->a_w.w_obj), ac, av);
    return err;
}

// For tests: whether a default of the singleton was set.
char defaults_changed_get() { return s_changed; }
