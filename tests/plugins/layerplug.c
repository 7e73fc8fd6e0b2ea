/* A plug-in box for the box layers' tests: a "box" class "layerplug" that
 * paints its body (green) through a layer of its own, "plug", with the
 * layer functions a plug-in is handed, and answers "drawn" with how many
 * times it drew the layer and the answer of its last jbox_paint_layer. */
#include "zam/zam.h"

typedef struct _layerplug {
    t_jbox b;
    t_atom_long drawn;
    t_atom_long painted; /* the last answer of jbox_paint_layer */
} t_layerplug;

static t_class *s_layerplug_class;

static void *layerplug_new(t_symbol *s, long argc, t_atom *argv) {
    t_layerplug *x = (t_layerplug *)object_alloc(s_layerplug_class);
    if (!x) return NULL;
    jbox_new(&x->b, 0, argc, argv);
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    x->drawn = 0;
    x->painted = 1;
    t_object *d = object_dictionaryarg(argc, argv);
    if (d) attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}

static void layerplug_free(t_layerplug *x) { jbox_free(&x->b); }

static void layerplug_paint(t_layerplug *x, t_object *view) {
    t_object *b = &x->b.b_ob;
    t_symbol *name = gensym("plug");
    t_jgraphics *g = jbox_start_layer(b, view, name, 0, 0);
    if (g) {
        t_rect r;
        t_jrgba green = {0, 1, 0, 1};
        jbox_get_rect_for_view(b, view, &r);
        jgraphics_set_source_jrgba(g, &green);
        jgraphics_rectangle(g, 0, 0, r.width, r.height);
        jgraphics_fill(g);
        jbox_end_layer(b, view, name);
        x->drawn++;
    }
    x->painted = jbox_paint_layer(b, view, name, 0, 0);
}

static t_zam_err layerplug_drawn(t_layerplug *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    t_atom out[2];
    atom_setlong(out, x->drawn);
    atom_setlong(out + 1, x->painted);
    if (rv) atom_setobj(rv, atomarray_new(2, out));
    return 0;
}

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_class *c = class_new("layerplug", (method)(void (*)(void))layerplug_new,
                           (method)(void (*)(void))layerplug_free, (t_atom_long)sizeof(t_layerplug), (method)0,
                           A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, (method)(void (*)(void))layerplug_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))layerplug_drawn, "drawn", A_GIMMEBACK, 0);
    class_register(gensym("box"), c);
    s_layerplug_class = c;
}
