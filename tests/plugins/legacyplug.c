/* A plug-in of the older interface, linked against the framework library
 * only: the "box" class "legacyplug", whose "bang" calls functions of that
 * interface through the framework's stubs and posts what they answered. */
#include "zam/zam.h"

typedef struct _legacyplug {
    t_object ob;
} t_legacyplug;

static t_class *s_legacyplug_class;

static void *legacyplug_new(t_symbol *s, long argc, t_atom *argv) {
    return object_alloc(s_legacyplug_class);
}

static void legacyplug_bang(t_legacyplug *x) {
    wind_setcursor(4);
    box_color(x);
    drawstr("old text");
    plug_setloopfun(x);
    hilite_clearall();
    notify_free(x);
    inspector_open((t_object *)x, NULL, NULL);
    post("legacyplug: usecolor %ld, keys %ld %ld", (long)usecolor(), (long)IsKeyDown(200), (long)CmdKeyDown());
}

/* Where the plug-in's names lead: the test checks that they lead into the
 * framework. */
ZAM_EXPORT void *legacyplug_address(int which) {
    switch (which) {
    case 0: return (void *)&wind_setcursor;
    case 1: return (void *)&drawstr;
    default: return (void *)&usecolor;
    }
}

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_class *c = class_new("legacyplug", AS_METHOD(legacyplug_new), (method)0, (t_atom_long)sizeof(t_legacyplug),
                           (method)0, A_GIMME, 0);
    class_addmethod(c, AS_METHOD(legacyplug_bang), "bang", 0);
    class_register(gensym("box"), c);
    s_legacyplug_class = c;
    post("legacyplug: installed");
}
