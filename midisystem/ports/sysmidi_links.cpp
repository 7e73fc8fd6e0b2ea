// Calls from the MIDI port system into the patcher model: every patcher
// hears that a port is gone.
#include "midisystem/ports/sysmidi_internal.h"
#include "core/runtime/sched_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_tree.h"

namespace {

struct Deleted {
    t_midiportinfo *port;
    t_symbol *selector;
};

// Each object of the patcher's boxes that has the method hears of the port.
// The walk hands its data word first, then the object.
short tell_object(void *arg, t_object *ob) {
    auto *d = static_cast<Deleted *>(arg);
    if (ob && zgetfn(ob, d->selector)) object_method(ob, d->selector, d->port);
    return 0;
}

short tell_patcher(t_object *patcher, void *arg) {
    if (!patcher || !zgetfn(patcher, gensym("iterate"))) return 0;
    t_jpatcher_iterate_fn fn = &tell_object;
    object_method(patcher, gensym("iterate"), reinterpret_cast<void *>(fn), arg,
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
