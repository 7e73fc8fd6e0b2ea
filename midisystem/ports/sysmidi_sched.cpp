// The port system's part in the scheduler: starting and stopping with it,
// and the poll's taking of packets out of the input ring.  The table is
// handed to the scheduler as the library loads, so the scheduler knows
// nothing of ports or the ring.
#include "core/runtime/sched_internal.h"
#include "midisystem/ring/midiring_internal.h"

#include "zam/zam_midi.h"
#include "zam/zam_sched.h"

namespace {

void start() { sysmidi_init(); }

void stop() { sysmidi_stop(); }

bool inuse() { return sysmidi_usingdriver() != 0; }

// The packet is a copy, held until it has been handed on.  One older than
// a second is handed on as arriving now.
bool takeone(double now) {
    zam_midi::Taken pk;
    if (!zam_midi::ring_take(&pk, now)) return false;
    if (pk.time < now - 1000.0) pk.time = now;
    sched_midipacket(pk.port, pk.data, pk.time, pk.length);
    zam_midi::ring_release();
    return true;
}

bool waiting() { return zam_midi::ring_has_waiting(); }

const zam_sched::MidiHooks kHooks = {start, stop, inuse, takeone, waiting};

struct Join {
    Join() { zam_sched::set_midi(&kHooks); }
} s_join;

} // namespace
