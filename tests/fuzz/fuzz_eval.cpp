// Evaluation of messages on any text: the text is read into a message
// buffer and evaluated with arguments for its dollar atoms, the messages
// going to a receiver of the target's own class (by argument and typed
// methods, one that hands a value back) rather than to the program's
// objects, which an outside text must not drive here.
#include "fuzz_support.h"

namespace {

struct Receiver {
    t_object ob;
    long calls;
};

void *r_int(Receiver *x, t_atom_long) { x->calls++; return nullptr; }
void *r_float(Receiver *x, double) { x->calls++; return nullptr; }
void *r_gimme(Receiver *x, t_symbol *, long, t_atom *) { x->calls++; return nullptr; }
void *r_typed(Receiver *x, t_atom_long, double, t_symbol *, t_atom_long, double, t_symbol *) {
    x->calls++;
    return nullptr;
}
t_zam_err r_back(Receiver *x, t_symbol *, long ac, t_atom *av, t_atom *rv) {
    x->calls++;
    if (rv) {
        if (ac > 0 && av) *rv = av[0];
        else atom_setlong(rv, 0);
    }
    return 0;
}

t_class *receiver_class() {
    static t_class *c = [] {
        t_class *k = class_new("fuzzreceiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
        class_addmethod(k, as_method(r_int), "int", A_LONG, 0);
        class_addmethod(k, as_method(r_float), "float", A_FLOAT, 0);
        class_addmethod(k, as_method(r_gimme), "list", A_GIMME, 0);
        class_addmethod(k, as_method(r_gimme), "anything", A_GIMME, 0);
        class_addmethod(k, as_method(r_typed), "typed", A_LONG, A_FLOAT, A_SYM, A_DEFLONG, A_DEFFLOAT, A_DEFSYM, 0);
        class_addmethod(k, as_method(r_back), "back", A_GIMMEBACK, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 14) return 0;
    static Receiver *receiver = static_cast<Receiver *>(object_alloc(receiver_class()));
    static t_symbol *const self = [] {
        t_symbol *s = gensym("fuzzreceiver");
        s->s_thing = &receiver->ob;
        return s;
    }();
    void *b = binbuf_new();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(size));
    if (size) std::memcpy(*h, data, size);
    if (binbuf_text(b, h, static_cast<t_atom_long>(size)) == 0) {
        // A message after a semicolon is sent to the object its first
        // symbol names: every name of the program's objects is turned into
        // the receiver's.
        std::vector<t_atom> atoms;
        t_atom_long ti = 0, vo = 0;
        t_atom a;
        while (!binbuf_getatom(b, &ti, &vo, &a)) atoms.push_back(a);
        for (size_t i = 1; i < atoms.size(); i++)
            if (atoms[i - 1].a_type == A_SEMI && atoms[i].a_type == A_SYM && atoms[i].a_w.w_sym->s_thing)
                atoms[i].a_w.w_sym = self;
        binbuf_clear(b);
        for (size_t i = 0; i < atoms.size(); i += 4096) {
            const size_t n = atoms.size() - i < 4096 ? atoms.size() - i : 4096;
            binbuf_insq(b, static_cast<short>(n), atoms.data() + i, 1, 0);
        }
        t_atom args[3];
        atom_setlong(args, 7);
        atom_setfloat(args + 1, 2.5);
        atom_setsym(args + 2, gensym("arg"));
        binbuf_eval(b, 3, args, receiver);
        binbuf_eval(b, 0, nullptr, receiver);
        t_atombuf *ab = atombuf_new(static_cast<t_atom_long>(atoms.size()), atoms.data());
        if (ab) {
            atombuf_eval(ab, 3, args, receiver);
            atombuf_free(ab);
        }
    }
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(b));
    fuzz::quiet();
    (void)self;
    return 0;
}
