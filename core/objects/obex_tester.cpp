// The test class "obex_tester": typed methods of every kind, method
// attributes, attributes of attributes and sticky templates, made from a
// dictionary.
#include "zam/zam.h"
#include "zam/zam_quickref.h"

#include <cstddef>

namespace {

// Builds a class whose methods and attributes cover many argument and storage kinds, so each path
// through the class system has something to run. obex_tester_init creates and registers the class
// once and sets s_tester last, and tester_new makes objects from it when given a dictionary. The
// message handlers mostly just report what arrived. The attributes map onto the struct fields by
// offset, and attrchar also has its own getter and setter.
struct t_obex_tester {
    t_object ob;
    void *obex;
    t_atom_long attrchar; // a "char" attribute that keeps a long
    t_atom_long attrint;
    float attrfloat;
    t_symbol *attrsym;
    t_atom_long attrintarray[4];
    t_atom attratomarray[4];
};

t_class *s_tester = nullptr;

// Both checks come before the allocation, so a refused creation has nothing to free. A call
// without a dictionary, or before obex_tester_init has finished, gives null.
void *tester_new(t_symbol *, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !s_tester) return nullptr;
    auto *x = static_cast<t_obex_tester *>(object_alloc(s_tester));
    if (!x) return nullptr;
    x->attrchar = 0;
    x->attrint = 0;
    x->attrfloat = 0;
    x->attrsym = gensym("");
    // The long array starts as 0, 10, 20, 30, and the atom array as four longs of 0, so every atom
    // has a valid type.
    for (int i = 0; i < 4; i++) {
        x->attrintarray[i] = 10 * i;
        atom_setlong(x->attratomarray + i, 0);
    }
    // This has to follow the assignments above, or they would overwrite the values taken from the
    // dictionary.
    attr_dictionary_process(x, d);
    return x;
}

void *tester_cant(t_obex_tester *x) {
    object_post(&x->ob, "obex tester CANT");
    cpost("obex tester CANT\n");
    return nullptr;
}
void *tester_gimme(t_obex_tester *x, t_symbol *, long argc, t_atom *) {
    object_post(&x->ob, "obex tester gimme: ac %ld", argc);
    return nullptr;
}
// Leaves its answer in rv: the square of the first atom, or -1 when there are no arguments. The
// long 3 gives 9 and the float 1.5 gives 2.25. A null rv skips the answer, but the message is
// still posted.
t_zam_err tester_gimmeback(t_obex_tester *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    const t_atom_long v = argc > 0 && argv ? atom_getlong(argv) : 0;
    object_post(&x->ob, "obex tester gimmeback av = %ld", static_cast<long>(v));
    if (rv) {
        if (argc > 0 && argv) {
            // The float is widened first, so the product is computed as a double. Longs are
            // multiplied as unsigned because signed overflow is undefined, while unsigned values
            // wrap.
            if (argv->a_type == A_FLOAT) atom_setfloat(rv, static_cast<double>(argv->a_w.w_float) * argv->a_w.w_float);
            else atom_setlong(rv, static_cast<t_atom_long>(static_cast<t_atom_ulong>(v) * static_cast<t_atom_ulong>(v)));
        } else {
            atom_setlong(rv, -1);
        }
    }
    return ZAM_ERR_NONE;
}
void *tester_bang(t_obex_tester *x) {
    object_post(&x->ob, "obex tester bang");
    cpost("obex tester bang\n");
    return nullptr;
}
// The casts match %ld, since t_atom_long need not have the width of long.
void *tester_int(t_obex_tester *x, t_atom_long n) {
    object_post(&x->ob, "obex tester int %ld", static_cast<long>(n));
    cpost("obex tester int %ld\n", static_cast<long>(n));
    return nullptr;
}
void *tester_float(t_obex_tester *x, double f) {
    object_post(&x->ob, "obex tester float %f", f);
    cpost("obex tester float %f\n", f);
    return nullptr;
}
void *tester_symbol(t_obex_tester *x, t_symbol *s) {
    // A null symbol or name prints as an empty string, because passing null to %s is undefined.
    const char *n = s && s->s_name ? s->s_name : "";
    object_post(&x->ob, "obex tester symbol %s", n);
    cpost("obex tester symbol %s\n", n);
    return nullptr;
}
// Serves two selectors, "anything" and "myhiddenmess"; the posted symbol shows which message came
// in.
void *tester_anything(t_obex_tester *x, t_symbol *s, long, t_atom *) {
    object_post(&x->ob, "obex tester anything: %s", s && s->s_name ? s->s_name : "");
    return nullptr;
}

// *argv may be written only after atom_alloc has succeeded in providing the atom.
t_zam_err attrchar_get(t_obex_tester *x, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setlong(*argv, x->attrchar);
    return ZAM_ERR_NONE;
}
// Keeps the whole long although the attribute is declared "char", so 300 stays 300. An empty call
// leaves the value alone and still reports success.
t_zam_err attrchar_set(t_obex_tester *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc > 0 && argv) x->attrchar = atom_getlong(argv);
    return ZAM_ERR_NONE;
}

// Attaches a long attribute of value 1 to a method already in the class. An unknown selector adds
// nothing, so call this after class_addmethod.
void method_attr(t_class *c, const char *sel, const char *attr) {
    if (t_object *mob = class_getmethod_object(c, gensym(sel)))
        object_addattr(mob, attribute_new_parse(attr, gensym("long"), 0, "1"));
}

// Files a template attribute under "sticky_attr", to be given to the attributes added to the class
// afterwards.
void sticky(t_class *c, const char *name, const char *type, const char *value) {
    class_sticky(c, gensym("sticky_attr"), gensym(name), attribute_new_parse(name, gensym(type), 0, value));
}

} // namespace

extern "C" void obex_tester_init(void) {
    // A repeated call does nothing. If class_new fails, s_tester stays null and a later call tries
    // again.
    if (s_tester) return;
    t_class *c = class_new("obex_tester", as_method(tester_new), nullptr, sizeof(t_obex_tester), nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_obex_tester, obex));
    c->c_flags |= 6;
    class_addmethod(c, as_method(tester_cant), "cant", A_CANT, 0);
    class_addmethod(c, as_method(tester_gimme), "gimme", A_GIMME, 0);
    class_addmethod(c, as_method(tester_gimmeback), "gimmeback", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(tester_bang), "bang", 0);
    class_addmethod(c, as_method(tester_int), "int", A_DEFLONG, 0);
    class_addmethod(c, as_method(tester_float), "float", A_DEFFLOAT, 0);
    class_addmethod(c, as_method(tester_symbol), "symbol", A_DEFSYM, 0);
    class_addmethod(c, as_method(tester_anything), "anything", A_GIMME, 0);
    class_addmethod(c, as_method(tester_anything), "myhiddenmess", A_GIMME, 0);
    method_attr(c, "myhiddenmess", "undocumented");
    method_attr(c, "myhiddenmess", "obsolete");
    method_attr(c, "cant", "documentable");

    // The order of calls from here decides who gets what: attrchar and attrint are added while
    // group1 is in force.
    sticky(c, "category", "symbol", "group1");
    sticky(c, "anotherthing", "symbol", "\"so damn sticky\"");
    class_addattr(c, attr_offset_new("attrchar", gensym("char"), 0, as_method(attrchar_get), as_method(attrchar_set),
                                     offsetof(t_obex_tester, attrchar)));
    class_attr_addattr_parse(c, "attrchar", "default", gensym("long"), 0, "5");
    class_attr_addattr_parse(c, "attrchar", "save", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("attrint", gensym("long"), 0, nullptr, nullptr, offsetof(t_obex_tester, attrint)));
    class_attr_addattr_parse(c, "attrint", "save", gensym("long"), 0, "1");

    sticky(c, "category", "symbol", "group2");
    class_addattr(c, attr_offset_new("attrfloat", gensym("float32"), 0, nullptr, nullptr,
                                     offsetof(t_obex_tester, attrfloat)));
    class_attr_addattr_parse(c, "attrfloat", "default", gensym("float32"), 0, "27.");
    class_addattr(c, attr_offset_new("attrsym", gensym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_obex_tester, attrsym)));

    // Drops the category alone, so attrintarray still gets "anotherthing".
    class_sticky_clear(c, gensym("sticky_attr"), gensym("category"));
    class_addattr(c, attr_offset_array_new("attrintarray", gensym("long"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_obex_tester, attrintarray)));

    // A null name clears the remaining templates, so attratomarray gets none.
    class_sticky_clear(c, gensym("sticky_attr"), nullptr);
    class_addattr(c, attr_offset_array_new("attratomarray", gensym("atom"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_obex_tester, attratomarray)));
    // The text parses into four atoms, a symbol, a long, a float and a symbol, one for each array
    // element.
    class_attr_addattr_parse(c, "attratomarray", "default", gensym("atom"), 0, "wacky 2 39. stuff");
    double twin[2] = {1.5, 2.5};
    // Four format letters take five arguments, because D uses both the count and the array. The
    // count must match the length of twin, and its cast gives the variadic call the width it
    // expects.
    if (t_object *squiggle = attribute_new_format("squigglestuff", gensym("atom"), 0, "cDsp", 'z',
                                                  static_cast<t_atom_long>(2), twin, gensym("squiggle"), nullptr))
        class_attr_addattr(c, gensym("attratomarray"), squiggle);
    class_register(gensym("nobox"), c);
    s_tester = c;
}
