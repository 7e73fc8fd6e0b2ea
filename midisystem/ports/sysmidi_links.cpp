// Calls from the MIDI port system into the patcher model: every patcher
// hears that a port is gone.
#include "midisystem/ports/sysmidi_internal.h"
#include "core/runtime/sched_internal.h"

#include "zam/zam.h"

namespace {

struct Deleted {
    t_midiportinfo *port;
    t_symbol *selector;
};

// Each object of the patcher's boxes that has the method hears of the port.
t_atom_long tell_object(t_object *ob, void *arg) {
    auto *d = static_cast<Deleted *>(arg);
    if (ob && zgetfn(ob, d->selector)) object_method(ob, d->selector, d->port);
    return 0;
}

short tell_patcher(t_object *patcher, void *arg) {
    if (!patcher || !zgetfn(patcher, gensym("iterate"))) return 0;
    object_method(patcher, gensym("iterate"), as_method(&tell_object), arg,
                  reinterpret_cast<void *>(static_cast<t_ptr_int>(2)), nullptr);
    return 0;
}

} // namespace

namespace zam_midi {

void tell_port_deleted(t_midiportinfo *port, bool isinput) {
    if (!port) return;
    Deleted d{port, gensym(isinput ? "inportdeleted" : "outportdeleted")};
    patcher_eachdo(as_method(&tell_patcher), &d);
}

} // namespace zam_midi
