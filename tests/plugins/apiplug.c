/* A plug-in linked against the framework library only: the "box" classes
 * "apiplug" and "apiparam" (below), whose objects reach the kernel through
 * the framework's stubs.
 * "int" posts the number and keeps it in a dictionary, then posts what the
 * dictionary gives back; "list" keeps its numbers in a linked list and
 * posts how many it holds; "drive" (a box and a pointer to a real value)
 * sets the parameter box's real value and posts its normalised value;
 * "now" posts the scheduler's logical time. */
#include "zam/zam.h"

typedef struct _apiplug {
    t_object ob;
    t_dictionary *values;
    t_linklist *items;
} t_apiplug;

static t_class *s_apiplug_class;

static void *apiplug_new(t_symbol *s, long argc, t_atom *argv) {
    t_apiplug *x = (t_apiplug *)object_alloc(s_apiplug_class);
    if (!x) return NULL;
    x->values = dictionary_new();
    x->items = linklist_new();
    return x;
}

static void apiplug_free(t_apiplug *x) {
    object_free(x->values);
    object_free(x->items);
}

static void apiplug_int(t_apiplug *x, t_atom_long n) {
    t_atom_long back = 0;
    post("apiplug: got %ld", (long)n);
    dictionary_appendlong(x->values, gensym("last"), n);
    if (dictionary_getlong(x->values, gensym("last"), &back) == 0) post("apiplug: kept %ld", (long)back);
}

static void apiplug_list(t_apiplug *x, t_symbol *s, long argc, t_atom *argv) {
    for (long i = 0; i < argc; i++) linklist_append(x->items, (void *)(t_ptr_int)(atom_getlong(argv + i) + 1));
    object_post((t_object *)x, "holds %ld", (long)linklist_getsize(x->items));
}

static void apiplug_drive(t_apiplug *x, t_object *box, double *real) {
    double normalised = 0, value = 0;
    if (!real || object_parameter_value_set(box, 1, &normalised, real, 1) != 0) {
        object_error((t_object *)x, "cannot set the parameter");
        return;
    }
    object_parameter_value_get(box, 0, 0, &value);
    post("apiplug: normalised %.2f", value);
}

static void apiplug_now(t_apiplug *x) { post("apiplug: time %.1f", zam_clock_gettime()); }

/* Where the plug-in's names lead: the test checks that they lead into the
 * framework, not into the kernel. */
ZAM_EXPORT void *apiplug_address(int which) {
    switch (which) {
    case 0: return (void *)&post;
    case 1: return (void *)&zam_clock_gettime;
    default: return (void *)&object_parameter_value_set;
    }
}

/* "apiparam": a parameter-capable box made the way plug-ins make one.  Its
 * "int" posts the number; in parameter mode the parameter hooks then set
 * its "valueof", which reaches its "setvalueof", which posts the value. */
typedef struct _apiparam {
    t_jbox b;
    double value;
} t_apiparam;

static t_class *s_apiparam_class;

static void *apiparam_new(t_symbol *s, long argc, t_atom *argv) {
    t_apiparam *x = (t_apiparam *)object_alloc(s_apiparam_class);
    t_object *d, *was;
    if (!x) return NULL;
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return NULL;
    }
    x->value = 0;
    /* The box dictionary is bound to "#D" while the parameter is made. */
    d = object_dictionaryarg(argc, argv);
    was = gensym("#D")->s_thing;
    gensym("#D")->s_thing = d;
    object_parameter_init(&x->b.b_ob, PARAM_TYPE_FLOAT);
    gensym("#D")->s_thing = was;
    if (d) object_parameter_dictionary_process(&x->b.b_ob, d);
    jbox_ready(&x->b);
    return x;
}

static void apiparam_free(t_apiparam *x) {
    object_parameter_free(x);
    jbox_free(&x->b);
}

static void *apiparam_int(t_apiparam *x, t_atom_long n) {
    post("apiparam: int %ld", (long)n);
    return NULL;
}

static t_zam_err apiparam_getvalueof(t_apiparam *x, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -1;
    atom_setfloat(*argv, x->value);
    *argc = 1;
    return 0;
}

static t_zam_err apiparam_setvalueof(t_apiparam *x, t_atom_long argc, t_atom *argv) {
    if (argc > 0 && argv && atom_gettype(argv) != A_SYM) x->value = atom_getfloat(argv);
    post("apiparam: value %.2f", x->value);
    return 0;
}

static void *apiparam_notify(t_apiparam *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    t_parameter_notify_data info;
    if (object_parameter_notify(&x->b.b_ob, s, msg, sender, data, &info)) {
        sysmem_freeptr(info.av);
        return NULL;
    }
    jbox_notify(&x->b, s, msg, sender, data);
    return NULL;
}

static void apiparam_setup(void) {
    t_class *c = class_new("apiparam", AS_METHOD(apiparam_new), AS_METHOD(apiparam_free),
                           (t_atom_long)sizeof(t_apiparam), (method)0, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_parameter_init(c);
    class_parameter_addmethod(c, AS_METHOD(apiparam_int), "int", 0, A_LONG, 0);
    class_addmethod(c, AS_METHOD(apiparam_getvalueof), "getvalueof", A_CANT, 0);
    class_addmethod(c, AS_METHOD(apiparam_setvalueof), "setvalueof", A_CANT, 0);
    class_addmethod(c, AS_METHOD(apiparam_notify), "notify", A_CANT, 0);
    class_register(gensym("box"), c);
    s_apiparam_class = c;
}

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_class *c = class_new("apiplug", AS_METHOD(apiplug_new), AS_METHOD(apiplug_free), (t_atom_long)sizeof(t_apiplug),
                           (method)0, A_GIMME, 0);
    class_addmethod(c, AS_METHOD(apiplug_int), "int", A_LONG, 0);
    class_addmethod(c, AS_METHOD(apiplug_list), "list", A_GIMME, 0);
    class_addmethod(c, AS_METHOD(apiplug_drive), "drive", A_CANT, 0);
    class_addmethod(c, AS_METHOD(apiplug_now), "now", 0);
    class_register(gensym("box"), c);
    s_apiplug_class = c;
    apiparam_setup();
    post("apiplug: installed");
}
