// Parameter-capable classes: the class attribute "parameter_enable", the
// messages declared with class_parameter_addmethod and the default handlers
// that run a class's own method between the parameter hooks.
//
// A declared message gets a method object in the class's "methods" table
// that carries the class's own function ("real_method") and its hooks
// ("pre_method", "post_method") as object attributes; the message list
// names the default handler for the selector.  The handler reads parameter
// mode from the box's parameter object (the value "parameter_enable"
// answers), so a message costs a few table look-ups and no allocation.
#include "parameter/param_face_internal.h"
#include "parameter/param_links_internal.h"
#include "core/objects/obex_internal.h"

#include <cstdarg>
#include <cstring>

using namespace zam_param;

namespace {

struct ClassSyms {
    t_symbol *methods, *sticky_attr, *sticky_method, *category, *parameter_enable, *real_method, *pre_method,
        *post_method, *bang, *int_, *float_, *list, *anything, *object;
};
// The symbols are interned once, on the first call, and kept for the life of the program. gensym
// gives the same pointer for the same text, so a selector can later be tested with a plain pointer
// comparison, as in s == csyms().list.
const ClassSyms &csyms() {
    static const ClassSyms s = [] {
        ClassSyms y{};
        y.methods = gensym("methods");
        y.sticky_attr = gensym("sticky_attr");
        y.sticky_method = gensym("sticky_method");
        y.category = gensym("category");
        y.parameter_enable = gensym("parameter_enable");
        y.real_method = gensym("real_method");
        y.pre_method = gensym("pre_method");
        y.post_method = gensym("post_method");
        y.bang = gensym("bang");
        y.int_ = gensym("int");
        y.float_ = gensym("float");
        y.list = gensym("list");
        y.anything = gensym("anything");
        y.object = gensym("object");
        return y;
    }();
    return s;
}

using LongHook = t_atom_long (*)(t_object *, t_atom_long);
using FloatHook = double (*)(t_object *, double);
using LongReal = void *(*)(t_object *, t_atom_long);
using FloatReal = void *(*)(t_object *, double);
using AnyFn = void *(*)(t_object *, t_symbol *, t_atom_long, t_atom *);
using BangFn = void *(*)(t_object *);

// A stored function called with its own shape.
template <class F> F as_fn(method m) { return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m)); }

// Parameter mode of x: its parameter object's switch (what "parameter_enable"
// answers); 0 for an object without one.
char parameter_mode(t_object *x) {
    t_object *p = nullptr;
    if (!x || object_obex_lookup(x, syms().underscore_parameter, &p) != ZAM_ERR_NONE || !p) return 0;
    // The class is checked before P(p) casts the pointer. Another kind of object stored under the
    // same name counts as no parameter, so its memory is not read as a record.
    if (object_class(p) != g_param_object_class) return 0;
    return P(p)->enabled ? 1 : 0;
}

// A function held as an object attribute of a method object.
method held(t_object *mob, t_symbol *name) {
    // A hook that was not declared has no attribute, and it comes back as nullptr. The handlers
    // rely on that to tell "no hook" from a function to call.
    if (!object_attr_get(mob, name)) return nullptr;
    return reinterpret_cast<method>(object_attr_getobj(mob, name));
}

// A null fn adds no attribute, so held() later answers nullptr for that name. The attribute
// belongs to mob once object_addattr succeeds; until then it must be freed here.
void add_function(t_object *mob, t_symbol *name, method fn) {
    if (!fn) return;
    t_object *a = attribute_new(name->s_name, csyms().object, 0, nullptr, nullptr);
    if (!a) return;
    if (object_addattr(mob, a) != ZAM_ERR_NONE) {
        object_free(a);
        return;
    }
    // The address of the function itself is stored as the attribute's object value, not a pointer
    // to an object. held() casts it back, so both casts have to change together.
    object_attr_setobj(mob, name, reinterpret_cast<void *>(fn));
}

// Copies the attribute templates of the class's "sticky_method" table onto a
// method object.
void apply_sticky_methods(t_class *c, t_object *mob) {
    auto *sticky = static_cast<t_hashtab *>(class_extra_lookup(c, csyms().sticky_method));
    if (!sticky) return;
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    if (hashtab_getkeys(sticky, &kc, &kv) != ZAM_ERR_NONE) return;
    for (t_atom_long i = 0; i < kc; ++i) {
        t_object *tmpl = nullptr;
        // The template stays in the sticky table for the next method object, which is why a clone
        // is attached and not the template itself.
        if (hashtab_lookup(sticky, kv[i], &tmpl) == ZAM_ERR_NONE && tmpl)
            if (void *clone = object_clone(tmpl)) object_addattr(mob, clone);
    }
    sysmem_freeptr(kv);
}

// The value "valueof" takes from a message: set through the attribute.
void set_valueof(t_object *x, t_atom_long argc, t_atom *argv) { object_attr_setvalueof(x, syms().valueof, argc, argv); }

} // namespace

extern "C" {

t_zam_err class_parameter_init(t_class *c) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    const ClassSyms &y = csyms();
    // Every attribute added while the template is in place gets the category
    // "Parameter".
    class_sticky(c, y.sticky_attr, y.category, attribute_new_parse("category", syms().t_symbol_, 0, "Parameter"));
    // Getter and setter work on the box's parameter object, not on a field of the box, so the
    // offset of 0 stands for no storage. Writing this attribute is what builds or removes the
    // box's parameter face.
    class_addattr(c, attr_offset_new("parameter_enable", syms().t_char, 0, as_method(object_parameter_enable_get),
                                     as_method(object_parameter_enable_set), 0));
    t_atom label;
    // The label is passed as a ready atom because it contains spaces: parsed as unquoted text it
    // would become three symbols instead of one.
    atom_setsym(&label, gensym("Parameter Mode Enable"));
    class_attr_addattr_parse(c, "parameter_enable", "style", syms().t_symbol_, 0, "onoff");
    class_attr_addattr_atoms(c, "parameter_enable", "label", syms().t_symbol_, 0, 1, &label);
    class_attr_addattr_parse(c, "parameter_enable", "order", syms().t_long, 0, "1");
    class_attr_addattr_parse(c, "parameter_enable", "save", syms().t_long, 0, "1");
    // The template has to go before the class adds its own attributes, or they would land in the
    // category "Parameter" too.
    class_sticky_clear(c, y.sticky_attr, y.category);
    return ZAM_ERR_NONE;
}

// The returned handler must have the argument shape of the message: none for "bang", a long for
// "int", a double for "float". Every other name, "list" and a null name included, gets the
// selector-and-atoms form.
method class_parameter_get_override_method_for_name(const char *name) {
    if (name && std::strcmp(name, "bang") == 0) return as_method(parameter_default_bang);
    if (name && std::strcmp(name, "int") == 0) return as_method(parameter_default_int);
    if (name && std::strcmp(name, "float") == 0) return as_method(parameter_default_float);
    return as_method(parameter_default_anything);
}

// The variable arguments are read in a fixed order: first the functions that flags announces, then
// the argument type codes, ended by 0. With both PARAM_METHOD_PRE and PARAM_METHOD_POST set, a
// call ends in pre, post, A_LONG, 0. A flag without its function, or the reverse, shifts
// everything read after it.
t_zam_err class_parameter_addmethod(t_class *c, method m, const char *name, t_atom_long flags, ...) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    if (!name) return ZAM_ERR_GENERIC;
    t_symbol *sel = gensym(name);
    va_list ap;
    va_start(ap, flags);
    method entry = nullptr, real = nullptr, pre = nullptr, post = nullptr;
    // A direct message calls m itself and records no real method, so no hooks run around it. This
    // flag wins when PARAM_METHOD_ENTRY is set as well.
    if (flags & PARAM_METHOD_DIRECT) {
        entry = m;
    } else if (flags & PARAM_METHOD_ENTRY) {
        entry = va_arg(ap, method);
        real = m;
    } else {
        if (flags & PARAM_METHOD_PRE) pre = va_arg(ap, method);
        if (flags & PARAM_METHOD_POST) post = va_arg(ap, method);
        entry = class_parameter_get_override_method_for_name(name);
        real = m;
    }
    t_messlist e;
    std::memset(&e, 0, sizeof e);
    e.m_sym = sel;
    e.m_fun = entry;
    // At most ZAM_MSG_TYPES - 1 codes are taken, and the entry was zeroed before, so the last slot
    // of m_type stays 0 and ends the list.
    for (int i = 0; i < ZAM_MSG_TYPES - 1; ++i) {
        const int t = va_arg(ap, int) & 0xff;
        if (!t) break;
        e.m_type[i] = static_cast<char>(t);
    }
    va_end(ap);

    if (!(c->c_flags & CLASS_FLAG_METHODS_ONLY_TABLE))
        obex_class_addentry(c, e.m_fun, name, e.m_type[0], e.m_type[1], e.m_type[2], e.m_type[3], e.m_type[4],
                            e.m_type[5], e.m_type[6], 0);
    t_object *mob = method_object_new_messlist(&e);
    if (!mob) return ZAM_ERR_NONE;
    apply_sticky_methods(c, mob);
    if (class_sticky(c, csyms().methods, sel, mob) != ZAM_ERR_NONE) {
        object_free(mob);
        return ZAM_ERR_NONE;
    }
    // For a direct message all three functions are null, so the method object stands in the table
    // without any of these attributes.
    add_function(mob, csyms().real_method, real);
    add_function(mob, csyms().pre_method, pre);
    add_function(mob, csyms().post_method, post);
    return ZAM_ERR_NONE;
}

// The outputs are cleared before the first early return, so a caller may test them whatever
// happens. Each output pointer may itself be null, as parameter_default_bang shows. With hooks 0,
// pre and post stay null and their look-ups are saved.
void parameter_get_methods(t_object *x, t_symbol *s, char hooks, method *real, method *pre, method *post) {
    if (real) *real = nullptr;
    if (pre) *pre = nullptr;
    if (post) *post = nullptr;
    if (!x || !s) return;
    t_class *c = object_class(x);
    if (!c) return;
    auto *table = static_cast<t_hashtab *>(c->c_methods ? c->c_methods : class_extra_lookup(c, csyms().methods));
    if (!table) return;
    t_object *mob = nullptr;
    // A selector without its own method object falls back to the one for "anything", and takes
    // that object's hooks along with its real method.
    if (hashtab_lookup(table, s, &mob) != ZAM_ERR_NONE || !mob)
        if (hashtab_lookup(table, csyms().anything, &mob) != ZAM_ERR_NONE || !mob) return;
    if (real) *real = held(mob, csyms().real_method);
    if (hooks) {
        if (pre) *pre = held(mob, csyms().pre_method);
        if (post) *post = held(mob, csyms().post_method);
    }
}

t_atom_long parameter_default_int_pre(t_object *, t_atom_long v) { return v; }
// The value goes through the attribute "valueof" of x, so the attribute's setter does the storing.
// parameter_default_int calls this only in parameter mode and when the class gave no post hook.
t_atom_long parameter_default_int_post(t_object *x, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    set_valueof(x, 1, &a);
    return 0;
}
double parameter_default_float_pre(t_object *, double f) { return f; }
double parameter_default_float_post(t_object *x, double f) {
    t_atom a;
    atom_setfloat(&a, static_cast<t_atom_float>(f));
    set_valueof(x, 1, &a);
    return 0;
}
t_atom_long parameter_default_anything_pre(t_object *, t_symbol *, t_atom_long, t_atom *) { return 0; }
t_atom_long parameter_default_anything_post(t_object *x, t_symbol *s, t_atom_long ac, t_atom *av) {
    if (ac < 0) ac = 0;
    // A list is stored as its bare atoms, while another message keeps its selector in front. "list
    // 1 2" stores two atoms, "foo 1 2" stores three.
    if (s == csyms().list) {
        set_valueof(x, ac, av);
        return 0;
    }
    // The selector first, then the atoms: on the stack for short messages.
    t_atom local[16];
    t_atom *all = local;
    // The selector takes one of the 16 slots. With 15 atoms the total is 16 and stays on the
    // stack; with 16 atoms it is 17 and memory is allocated, to be released after the value is
    // set.
    if (ac + 1 > 16) {
        all = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(ac + 1) * sizeof(t_atom)));
        if (!all) return 0;
    }
    atom_setsym(all, s ? s : syms().empty);
    if (ac > 0 && av) std::memcpy(all + 1, av, static_cast<size_t>(ac) * sizeof(t_atom));
    set_valueof(x, ac + 1, all);
    if (all != local) sysmem_freeptr(all);
    return 0;
}

// A bang carries no value, so parameter mode is not consulted, no hooks are fetched and "valueof"
// is left alone. Only the real method runs.
t_atom_long parameter_default_bang(t_object *x) {
    method real = nullptr;
    parameter_get_methods(x, csyms().bang, 0, &real, nullptr, nullptr);
    if (real) as_fn<BangFn>(real)(x);
    return 0;
}

// The order is pre hook, real method, post hook. What pre returns replaces v for both later steps:
// if pre turns 200 into 127, the real method and the stored value both see 127. The mode is read
// once at the start, so a real method that switches it does not change how this message ends.
t_atom_long parameter_default_int(t_object *x, t_atom_long v) {
    const char mode = parameter_mode(x);
    method real = nullptr, pre = nullptr, post = nullptr;
    parameter_get_methods(x, csyms().int_, mode, &real, &pre, &post);
    if (mode && pre) v = as_fn<LongHook>(pre)(x, v);
    if (real) as_fn<LongReal>(real)(x, v);
    if (mode) {
        if (post)
            as_fn<LongHook>(post)(x, v);
        else
            parameter_default_int_post(x, v);
    }
    return 0;
}

t_atom_long parameter_default_float(t_object *x, double f) {
    const char mode = parameter_mode(x);
    method real = nullptr, pre = nullptr, post = nullptr;
    parameter_get_methods(x, csyms().float_, mode, &real, &pre, &post);
    // The stored pointer must be called as a function taking and returning a double, since passing
    // a double through an integer signature would deliver a wrong value.
    if (mode && pre) f = as_fn<FloatHook>(pre)(x, f);
    if (real) as_fn<FloatReal>(real)(x, f);
    if (mode) {
        if (post)
            as_fn<FloatHook>(post)(x, f);
        else
            parameter_default_float_post(x, f);
    }
    return 0;
}

t_atom_long parameter_default_anything(t_object *x, t_symbol *s, t_atom_long ac, t_atom *av) {
    const char mode = parameter_mode(x);
    method real = nullptr, pre = nullptr, post = nullptr;
    parameter_get_methods(x, s, mode, &real, &pre, &post);
    // The return value of this pre hook is ignored, unlike those for int and float. The same ac
    // and av go on to the real method and the post step, so a hook that wants to change the
    // message has to edit the atoms in place.
    if (mode && pre) as_fn<AnyFn>(pre)(x, s, ac, av);
    if (real) as_fn<AnyFn>(real)(x, s, ac, av);
    if (mode) {
        if (post)
            as_fn<AnyFn>(post)(x, s, ac, av);
        else
            parameter_default_anything_post(x, s, ac, av);
    }
    return 0;
}

} // extern "C"
