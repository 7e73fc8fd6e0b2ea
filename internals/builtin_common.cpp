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

// The system's tick count (sixtieths of a second since start-up), made
// unique: two calls never answer the same number, so seeds taken from it
// differ even within one tick.  The application shell may replace it.
extern "C" __attribute__((weak)) t_atom_long UniqueTickCount(void) {
    static std::atomic<uint32_t> s_last{0};
    const uint32_t now = static_cast<uint32_t>(systimer_gettime() * 0.06);
    uint32_t prev = s_last.load();
    uint32_t next;
    do {
        next = now > prev ? now : prev + 1;
    } while (!s_last.compare_exchange_weak(prev, next));
    return static_cast<t_atom_long>(next);
}
