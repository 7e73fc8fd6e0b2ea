/* MIDI driver plug-ins that must be turned away: built once as a driver
 * that declines in "mididriverinfo" (BAD_DECLINE) and once as a class that
 * has no "mididriverinfo" at all.  Either posts when it is set up or
 * freed, so that the tests can tell what the port system did with it. */
#include "zam/zam.h"

#ifndef BAD_NAME
#error BAD_NAME must name the class
#endif

typedef struct _baddriver {
    t_mididriver d;
} t_baddriver;

static t_class *s_class;

static void *bad_new(t_symbol *s, long argc, t_atom *argv) {
    t_baddriver *x = (t_baddriver *)object_alloc(s_class);
    (void)s;
    (void)argc;
    (void)argv;
    if (x) {
        x->d.d_name = gensym(BAD_NAME);
        x->d.d_usable = 1;
        x->d.d_send = 0;
    }
    return x;
}

static void bad_free(t_baddriver *x) {
    (void)x;
    post("%s: freed", BAD_NAME);
}

#ifdef BAD_DECLINE
static void bad_info(t_baddriver *x) { x->d.d_usable = 0; }
#endif

static void bad_setup(t_baddriver *x, t_object *sysmidi) {
    (void)x;
    (void)sysmidi;
    post("%s: setup", BAD_NAME);
}

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_class *c;
    (void)bundle;
    c = class_new(BAD_NAME, AS_METHOD(bad_new), AS_METHOD(bad_free), (t_atom_long)sizeof(t_baddriver), (method)0,
                  A_GIMME, 0);
#ifdef BAD_DECLINE
    class_addmethod(c, AS_METHOD(bad_info), "mididriverinfo", A_CANT, 0);
#endif
    class_addmethod(c, AS_METHOD(bad_setup), "setup", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
