/* A plug-in object for the loader's tests: a "box" class "testplug" whose
 * objects keep the last number they were sent and post it. */
#include "zam/zam.h"

typedef struct _testplug {
    t_object ob;
    t_atom_long value;
} t_testplug;

static t_class *s_testplug_class;

static void *testplug_new(t_symbol *s, long argc, t_atom *argv) {
    t_testplug *x = (t_testplug *)object_alloc(s_testplug_class);
    if (x) x->value = 0;
    return x;
}

static void testplug_int(t_testplug *x, t_atom_long n) {
    x->value = n;
    post("testplug: got %ld", (long)n);
}

/* The loader calls the entry named "main" with the library's handle. */
#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_symbol *installing = gensym("#I")->s_thing ? (t_symbol *)gensym("#I")->s_thing : gensym("");
    t_class *c = class_new("testplug", AS_METHOD(testplug_new), (method)0, (t_atom_long)sizeof(t_testplug),
                           (method)0, A_GIMME, 0);
    class_addmethod(c, AS_METHOD(testplug_int), "int", A_LONG, 0);
    class_register(gensym("box"), c);
    s_testplug_class = c;
    post("testplug: installed as %s", installing->s_name);
}
