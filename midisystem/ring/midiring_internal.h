// Kernel-private parts of the MIDI input ring: the ring itself, the table
// that turns the port ids stored in packets back into port records, and
// the reader's side used by the scheduler poll.
#pragma once

#include "zam/zam_midi.h"

#include <cstddef>
#include <cstdint>

namespace zam_midi {

// One packet taken out of the ring: its port (resolved from the id under
// the ring's mutex), its time and a copy of its bytes.
struct Taken {
    t_midiportinfo *port;
    unsigned char *data;
    double time;
    t_atom_long length;
};

// Allocates the ring (once) and empties it.
bool ring_init();
// Empties the ring and forgets the dropped count (tests).
void ring_reset();
// Whether the ring exists.
bool ring_ready();

// Appends one packet for the port id; false (and the packet counted as
// dropped) when it does not fit.  Allocates nothing.
bool ring_put(short id, const unsigned char *bytes, double stamp, t_atom_long length, bool nostamp);

// Takes the oldest packet into the reader's copy; false when the ring is
// empty, a writer is active, or another reader holds the copy.  On true the
// copy stays the caller's until ring_release.  A packet whose port is gone
// is counted as dropped and skipped.  now is the time of unstamped packets.
bool ring_take(Taken *out, double now);
// Whether packets wait in the ring (no lock).
bool ring_has_waiting();
void ring_release();

// Packets refused or skipped since start-up.
uint64_t ring_dropped();
// Bytes waiting to be read.
size_t ring_waiting();

// The id table, guarded by the ring's mutex: a port becomes reachable from
// packets when bound and unreachable before it is freed.
void ring_bindport(short id, t_midiportinfo *port);
void ring_unbindport(short id);
bool ring_idinuse(short id);

} // namespace zam_midi
