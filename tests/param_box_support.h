// What the benchmarks and fuzz targets of the parameter hub share: a box
// class whose boxes carry a Float parameter face, and making such a box in
// a patcher with its parameter enabled.
#pragma once

#include "zam/zam.h"

namespace parambox {

// The box's constructor and free method; Box begins with a t_jbox named b
// and names its class in Box::class_name.
template <class Box> void *box_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Box *>(object_alloc(class_findbyname(gensym("box"), gensym(Box::class_name))));
    if (!x) return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    object_parameter_init(&x->b.b_ob, PARAM_TYPE_FLOAT);
    jbox_ready(&x->b);
    return x;
}
template <class Box> void *box_free(Box *x) {
    object_parameter_free(x);
    jbox_free(&x->b);
    return nullptr;
}

// Box's class, made and registered on the first call; more (when given)
// adds the class's own methods before it is registered.
template <class Box> t_class *box_class(void (*more)(t_class *) = nullptr) {
    static t_class *c = nullptr;
    if (c) return c;
    c = class_new(Box::class_name, as_method(box_new<Box>), as_method(box_free<Box>), sizeof(Box), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_parameter_init(c);
    if (more) more(c);
    class_register(gensym("box"), c);
    return c;
}

// Makes a box of the class named in patcher with its parameter enabled:
// the box's parameter object, null when the patcher makes no box or the box
// has none.
inline t_object *make_box(t_object *patcher, const char *class_name) {
    t_object *d = dictionary_new();
    dictionary_appendsym(d, gensym("zamclass"), gensym(class_name));
    t_object *outer = dictionary_new();
    dictionary_appenddictionary(outer, gensym("box"), d);
    t_object *box = newobject_fromdictionary(patcher, outer);
    object_free(outer);
    if (!box) return nullptr;
    object_attr_setlong(box, gensym("parameter_enable"), 1);
    t_object *p = nullptr;
    object_obex_lookup(box, gensym("_parameter"), &p);
    return p;
}

} // namespace parambox
