// Helpers shared by the built-in object classes.
#include "internals/builtin_internal.h"

#include <atomic>

namespace zam_builtin {

t_symbol *send_name(t_object *x, long argc, const t_atom *argv) {
    if (argc < 1 || !argv || argv[0].a_type != A_SYM) {
        object_error(x, "missing or incorrect arguments to send");
        return nullptr;
    }
    return argv[0].a_w.w_sym;
}

t_object *bound_receiver(t_object *x, t_symbol *name, t_symbol *sel) {
    if (!name) return nullptr;
    t_object *o = name->s_thing;
    if (!o) return nullptr;
    // The thing of a name can be anything a plug-in stored there: only a
    // live object with a method for the message is called.
    if (static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC || !o->o_messlist || !zgetfn(o, sel)) {
        object_error(x, "send: %s is not an object that takes \"%s\"", name->s_name, sel->s_name);
        return nullptr;
    }
    return o;
}

} // namespace zam_builtin

