// The patcher's controller, as far as the document needs it: made with the
// patcher, it owns the patcher's undo history and is freed with it.  The
// edit operations that record into the history are added to this class.
#include "jpatcherlib/patcher/patcher_internal.h"

namespace {

struct t_jpatchercontroller {
    t_object ob;
    t_object *patcher;
    t_jundo *undo;
};

template <class F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

void *controller_free(t_jpatchercontroller *x) {
    if (x->undo) jundo_free(x->undo);
    x->undo = nullptr;
    return nullptr;
}

void *controller_getundo(t_jpatchercontroller *x) { return x->undo; }
void *controller_getpatcher(t_jpatchercontroller *x) { return x->patcher; }

t_class *controller_class() {
    static t_class *const c = [] {
        t_class *k = class_new("jpatchercontroller", nullptr, M(controller_free), sizeof(t_jpatchercontroller),
                               nullptr, 0);
        if (!k) return k;
        class_addmethod(k, M(controller_getundo), "getundo", A_CANT, 0);
        class_addmethod(k, M(controller_getpatcher), "getpatcher", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

} // namespace

t_object *zam_jpatcher::controller_new(t_object *patcher) {
    t_class *c = controller_class();
    auto *x = c ? static_cast<t_jpatchercontroller *>(object_alloc(c)) : nullptr;
    if (!x) return nullptr;
    x->patcher = patcher;
    x->undo = jundo_new(&x->ob);
    return &x->ob;
}
