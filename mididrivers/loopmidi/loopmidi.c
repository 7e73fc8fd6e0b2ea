/* The loopback MIDI driver: each of its output ports feeds the input port
 * of the same name, so that bytes sent to "loopback 1" come back in from
 * "loopback 1" through the whole input path (ring, poll, dispatch).  Ports
 * can also be made and deleted on request. */
#include "zam/zam.h"


#define LOOP_PAIRS 2

typedef struct _loopmidi {
    t_mididriver d;
    t_object *sysmidi;
    t_atom_long nextref;
} t_loopmidi;

static t_class *s_loopmidi_class;


/* An output port's bytes go to the input port with the same name. */
static t_atom_long loopmidi_send(t_object *driver, t_midiportinfo *port, t_atom_long count, t_atom_long b1,
                                 t_atom_long b2, t_atom_long b3) {
    unsigned char bytes[3];
    t_midiportinfo *in;
    (void)driver;
    if (!port || count < 1 || count > 3) return 0;
    in = sysmidi_idtoport(sysmidi_nametoid(port->p_name, 1), 1);
    if (!in || !in->p_enabled || !port->p_enabled) return count;
    bytes[0] = (unsigned char)b1;
    bytes[1] = (unsigned char)b2;
    bytes[2] = (unsigned char)b3;
    sysmidi_enqbigpacket(in, bytes, 0.0, count, 1);
    return count;
}

static void *loopmidi_new(t_symbol *s, long argc, t_atom *argv) {
    t_loopmidi *x = (t_loopmidi *)object_alloc(s_loopmidi_class);
    (void)s;
    (void)argc;
    (void)argv;
    if (!x) return NULL;
    x->d.d_name = gensym("loopmidi");
    x->d.d_usable = 0;
    x->d.d_send = loopmidi_send;
    x->sysmidi = gensym("#SM_DI")->s_thing;
    x->nextref = 1;
    return x;
}

static void loopmidi_info(t_loopmidi *x) {
    x->d.d_name = gensym("loopmidi");
    x->d.d_usable = 1;
}

static void make_pair(t_loopmidi *x, t_symbol *name, short flags) {
    sysmidi_createport(sysmidi_uniqueid(), x->nextref, name, (t_object *)x, 1, flags);
    sysmidi_createport(sysmidi_uniqueid(), x->nextref, name, (t_object *)x, 0, flags);
    x->nextref++;
}

static void loopmidi_setup(t_loopmidi *x, t_object *sysmidi) {
    static const char *const names[LOOP_PAIRS] = {"loopback 1", "loopback 2"};
    int i;
    x->sysmidi = sysmidi;
    for (i = 0; i < LOOP_PAIRS; i++) make_pair(x, gensym(names[i]), SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED);
}

/* "createinport"/"createoutport" name [driver]: a port made on request. */
static void loopmidi_create(t_loopmidi *x, t_symbol *s, long argc, t_atom *argv) {
    const short isinput = s == gensym("createinport");
    const short flags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_CREATED | SYSMIDI_PORT_SAVED;
    if (argc < 1 || atom_gettype(argv) != A_SYM) return;
    sysmidi_createport(sysmidi_uniqueid(), x->nextref++, atom_getsym(argv), (t_object *)x, isinput, flags);
}

/* Ports made on request may be deleted; the built-in pairs stay. */
static void loopmidi_delete(t_loopmidi *x, t_midiportinfo *port, t_atom_long isinput, short *result) {
    (void)x;
    (void)isinput;
    if (result) *result = port && port->p_created ? 1 : 0;
}

static void loopmidi_portenable(t_loopmidi *x, t_midiportinfo *port, t_atom_long previous) {
    (void)x;
    (void)port;
    (void)previous;
}

static void loopmidi_saveprefs(t_loopmidi *x, t_symbol *md, void *b) {
    (void)x;
    (void)md;
    (void)b;
}

static void loopmidi_nothing(t_loopmidi *x) { (void)x; }

/* "driver ping n": answers on the console, so that a user can see the
 * driver is there and hears its messages. */
static void loopmidi_ping(t_loopmidi *x, t_atom_long n) {
    (void)x;
    post("loopmidi: ping %ld", (long)n);
}

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_class *c;
    (void)bundle;
    c = class_new("loopmidi", AS_METHOD(loopmidi_new), (method)0, (t_atom_long)sizeof(t_loopmidi), (method)0, A_GIMME,
                  0);
    class_addmethod(c, AS_METHOD(loopmidi_info), "mididriverinfo", A_CANT, 0);
    class_addmethod(c, AS_METHOD(loopmidi_setup), "setup", A_CANT, 0);
    class_addmethod(c, AS_METHOD(loopmidi_create), "createinport", A_GIMME, 0);
    class_addmethod(c, AS_METHOD(loopmidi_create), "createoutport", A_GIMME, 0);
    class_addmethod(c, AS_METHOD(loopmidi_delete), "deleteinport", A_CANT, 0);
    class_addmethod(c, AS_METHOD(loopmidi_delete), "deleteoutport", A_CANT, 0);
    class_addmethod(c, AS_METHOD(loopmidi_portenable), "portenable", A_CANT, 0);
    class_addmethod(c, AS_METHOD(loopmidi_saveprefs), "saveprefs", A_CANT, 0);
    class_addmethod(c, AS_METHOD(loopmidi_nothing), "openports", A_CANT, 0);
    class_addmethod(c, AS_METHOD(loopmidi_nothing), "stop", A_CANT, 0);
    class_addmethod(c, AS_METHOD(loopmidi_ping), "ping", A_DEFLONG, 0);
    class_register(gensym("box"), c);
    s_loopmidi_class = c;
}
