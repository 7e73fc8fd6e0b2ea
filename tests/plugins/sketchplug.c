/* A plug-in object for the drawing service's tests: a "box" class
 * "sketchplug" whose message "probe" makes a sketch of 16 x 8 through
 * object_new in "nobox", as plug-ins do, and answers what it read back: the
 * native image's size (doubled by full-scene antialiasing), the default
 * white, and a pixel written and read through the doubling and halving. */
#include "zam/zam.h"

typedef struct _sketchplug {
    t_object ob;
} t_sketchplug;

static t_class *s_sketchplug_class;

static void *sketchplug_new(t_symbol *s, long argc, t_atom *argv) { return object_alloc(s_sketchplug_class); }

static void push_floats(t_atom *out, long *n, t_atom *rv) {
    t_atom_long ac = 0;
    t_atom *av = NULL;
    if (atom_gettype(rv) == A_OBJ && atomarray_getatoms((t_atomarray *)atom_getobj(rv), &ac, &av) == 0) {
        for (t_atom_long i = 0; i < ac; i++) atom_setfloat(out + (*n)++, atom_getfloat(av + i));
        object_free(atom_getobj(rv));
    }
}

static t_zam_err sketchplug_probe(t_sketchplug *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    t_atom out[32], a[6], r;
    long n = 0;
    atom_setlong(a, 16);
    atom_setlong(a + 1, 8);
    t_object *sk = (t_object *)object_new_typed(gensym("nobox"), gensym("sketch"), 2, a);
    if (!sk) return -1;
    t_sketch_native_image *im = (t_sketch_native_image *)object_method(sk, gensym("getoffscreen"));
    atom_setlong(out + n++, sketch_native_image_getwidth(im));
    atom_setlong(out + n++, sketch_native_image_getheight(im));
    /* The default white at a logical pixel. */
    atom_setlong(a, 3);
    atom_setlong(a + 1, 2);
    object_method_typed(sk, gensym("getpixel"), 2, a, &r);
    push_floats(out, &n, &r);
    /* A red logical pixel at (5, 6) fills the image's 2 x 2 block at (10, 12). */
    atom_setlong(a, 5);
    atom_setlong(a + 1, 6);
    atom_setfloat(a + 2, 1);
    atom_setfloat(a + 3, 0);
    atom_setfloat(a + 4, 0);
    atom_setfloat(a + 5, 1);
    object_method_typed(sk, gensym("setpixel"), 6, a, NULL);
    im = (t_sketch_native_image *)object_method(sk, gensym("getoffscreen"));
    for (int dy = 0; dy < 3; dy++)
        for (int dx = 0; dx < 3; dx++) {
            unsigned char c[4] = {0, 0, 0, 0};
            sketch_native_image_getpixelchar(im, 10 + dx, 12 + dy, c);
            atom_setlong(out + n++, c[1]); /* green: 0 inside the block, 255 outside */
        }
    /* Half the block black again: the logical pixel reads the average. */
    sketch_native_image_setpixelchar(im, 10, 12, 0, 0, 0, 255);
    sketch_native_image_setpixelchar(im, 11, 12, 0, 0, 0, 255);
    object_method_typed(sk, gensym("getpixel"), 2, a, &r);
    push_floats(out, &n, &r);
    object_free(sk);
    if (rv) atom_setobj(rv, atomarray_new(n, out));
    return 0;
}

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_class *c = class_new("sketchplug", (method)(void (*)(void))sketchplug_new, (method)0,
                           (t_atom_long)sizeof(t_sketchplug), (method)0, A_GIMME, 0);
    class_addmethod(c, (method)(void (*)(void))sketchplug_probe, "probe", A_GIMMEBACK, 0);
    class_register(gensym("box"), c);
    s_sketchplug_class = c;
}
