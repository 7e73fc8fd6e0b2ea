// Kernel-private parts of the MIDI port system shared by its files and
// the scheduler poll.
#pragma once

#include "zam/zam_midi.h"
#include "zam/zam_linklist.h"

#include "midisystem/ring/midiring_internal.h"

struct _sysmidi {
    t_object ob;
    short s_inchans;
    short s_outchans;
    t_atom_long s_ringsize;
    t_linklist *s_drivers;
    t_linklist *s_inports;
    t_linklist *s_outports;
    short s_opened;
    short s_driverpath;
};

namespace zam_midi {

// The port system, null before sysmidi_init.
t_sysmidi *instance();
// Forgets every port and driver and empties the ring (tests of a fresh
// port system within one run).
void reset_for_tests();
// Calls fn(port, arg) on every object of every patcher that has the
// method "inportdeleted" (input) or "outportdeleted" (output).
void tell_port_deleted(t_midiportinfo *port, bool isinput);

} // namespace zam_midi
