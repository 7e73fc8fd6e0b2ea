// The placeholder box "jbogus": what an object box holds when its text made
// no object.  An object box sends "jbogus" to the "#N" registry, which does
// not hold that name, so newload finds this class.  It keeps its inlets and
// outlets only so that cords to it can be kept; it answers nothing.
#include "zam/zam.h"

namespace {

template <class F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct t_jbogus {
    t_object ob;
};

t_class *s_jbogus_class = nullptr;

void *jbogus_new(t_symbol *, long, t_atom *) { return s_jbogus_class ? object_alloc(s_jbogus_class) : nullptr; }

} // namespace

extern "C" void jbogus_initclass(void) {
    if (s_jbogus_class) return;
    t_class *c = class_new("jbogus", M(jbogus_new), nullptr, sizeof(t_jbogus), nullptr, A_GIMME, 0);
    if (!c) return;
    if (class_register(gensym("box"), c) != 0) {
        class_free(c);
        return;
    }
    s_jbogus_class = c;
}
