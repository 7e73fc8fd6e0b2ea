/* A plug-in box for the scripted runs of the program: "postburst N" posts
 * N numbered lines to the console from a thread of its own when its
 * patcher has loaded ("postburst: line 1" ...).  The loading thread waits
 * for the poster, so that every line is queued before the console takes
 * any of them. */
#include "zam/zam.h"

#include <stdio.h>

typedef struct _postburst {
    t_object ob;
    t_atom_long count;
} t_postburst;

static t_class *s_class;

static void *poster(t_postburst *x) {
    for (t_atom_long i = 1; i <= x->count; i++) post("postburst: line %ld", (long)i);
    return NULL;
}

static void *postburst_loadbang(t_postburst *x) {
    t_systhread thread = 0;
    if (systhread_create(AS_METHOD(poster), x, 0, 0, 0, &thread) != 0) {
        object_error(&x->ob, "postburst: no thread");
        return NULL;
    }
    systhread_join(thread, NULL);
    return NULL;
}

static void *postburst_new(t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    t_postburst *x = (t_postburst *)object_alloc(s_class);
    if (x) x->count = argc > 0 ? atom_getlong(argv) : 0;
    return x;
}

/* The loader calls the entry named "main" with the library's handle. */
#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    (void)bundle;
    t_class *c = class_new("postburst", AS_METHOD(postburst_new), (method)0, (t_atom_long)sizeof(t_postburst),
                           (method)0, A_GIMME, 0);
    class_addmethod(c, AS_METHOD(postburst_loadbang), "loadbang", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
