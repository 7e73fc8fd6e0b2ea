// The placeholders.  "jbogus" is what an object box holds when its text
// made no object: an object box sends "jbogus" to the "#N" registry, which
// does not hold that name, so newload finds this class.  "juibogus" is the
// box the patcher makes from the dictionary of a box whose class cannot be
// made: it keeps that dictionary's entries and writes them back under the
// class name it stands for ("realclass"), so that saving loses nothing and
// the box comes back once its class exists.  Both keep inlets and outlets
// only so that cords to them can be kept; they answer nothing else.
#include "zam/zam.h"

#include "jpatcherlib/box/box_internal.h"

namespace {

template <class F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct t_jbogus {
    t_object ob;
};

struct t_juibogus {
    t_jbox b;
};

t_class *s_jbogus_class = nullptr;
t_class *s_juibogus_class = nullptr;

void *jbogus_new(t_symbol *, long, t_atom *) { return s_jbogus_class ? object_alloc(s_jbogus_class) : nullptr; }

void *juibogus_new(t_symbol *, long argc, t_atom *argv) {
    if (!s_juibogus_class || argc < 1 || !argv || atom_gettype(argv) != A_OBJ) return nullptr;
    t_object *d = static_cast<t_object *>(atom_getobj(argv));
    if (!d || object_classname(d) != gensym("dictionary")) return nullptr;
    auto *x = static_cast<t_juibogus *>(object_alloc(s_juibogus_class));
    if (!x) return nullptr;
    // The leftmost inlet drawn, no border, sized freely.
    if (jbox_new(&x->b, 0x4B, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    zam_box::dictionary_restore(&x->b, d);
    jbox_ready(&x->b);
    return x;
}

void *juibogus_free(t_juibogus *x) {
    zam_box::dictionary_forget(&x->b);
    jbox_free(&x->b);
    return nullptr;
}

void *juibogus_appendtodictionary(t_juibogus *x, t_object *d) {
    static t_symbol *const s_realclass = gensym("realclass");
    t_symbol *real = zam_box::dictionary_keptsym(&x->b.b_ob, s_realclass);
    zam_box::dictionary_write(&x->b.b_ob, d, real, s_realclass);
    return nullptr;
}

t_class *make_class(const char *name, method mnew, method mfree, long size) {
    t_class *c = class_new(name, mnew, mfree, size, nullptr, A_GIMME, 0);
    if (!c) return nullptr;
    if (class_register(gensym("box"), c) != 0) {
        class_free(c);
        return nullptr;
    }
    return c;
}

} // namespace

extern "C" {

void jbogus_initclass(void) {
    if (!s_jbogus_class) s_jbogus_class = make_class("jbogus", M(jbogus_new), nullptr, sizeof(t_jbogus));
    if (!s_juibogus_class) {
        t_class *c = class_new("juibogus", M(juibogus_new), M(juibogus_free), sizeof(t_juibogus), nullptr, A_GIMME, 0);
        if (!c) return;
        jbox_initclass(c, 0);
        class_addmethod(c, M(juibogus_appendtodictionary), "appendtodictionary", A_CANT, 0);
        c->c_flags |= CLASS_FLAG_BOX | CLASS_FLAG_NEWDICTIONARY;
        if (class_register(gensym("box"), c) != 0) {
            class_free(c);
            return;
        }
        s_juibogus_class = c;
    }
}

// A placeholder box, or a box holding the placeholder object.
t_atom_long jbox_get_bogus(t_object *b) {
    if (!b) return 0;
    if (reinterpret_cast<t_jbox *>(b)->b_bogus) return 1;
    t_object *o = jbox_get_object(b);
    return o && s_jbogus_class && object_class(o) == s_jbogus_class ? 1 : 0;
}

// A cord names an outlet the placeholder lacks: untyped outlets are added
// to its object until it exists, and the box's lists follow.
void *jbogus_makeoutlet(t_object *b, t_atom_long n) {
    t_object *o = jbox_get_bogus(b) ? jbox_get_object(b) : nullptr;
    if (!o || n < 0) return nullptr;
    while (outlet_count(o) <= n)
        if (!outlet_append(o, nullptr, nullptr)) return nullptr;
    jbox_io(reinterpret_cast<t_jbox *>(b));
    return jbox_getoutlet(b, n);
}

// The same for inlets, each sending to the object itself.
void *jbogus_makeinlet(t_object *b, t_atom_long n) {
    t_object *o = jbox_get_bogus(b) ? jbox_get_object(b) : nullptr;
    if (!o || n < 0) return nullptr;
    for (t_atom_long added = 0;; added++) {
        jbox_io(reinterpret_cast<t_jbox *>(b));
        if (void *in = jbox_getinlet(b, n)) return in;
        if (added > n || !inlet_append(o, o, nullptr, nullptr)) return nullptr;
    }
}

} // extern "C"
