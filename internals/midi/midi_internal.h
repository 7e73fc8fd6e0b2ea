// Kernel-private parts shared by the MIDI objects: reading the port and
// channel arguments of a box, the host that a plug-in edition files in the
// patcher, and the sequencer's event list (shared by "seq" and "follow").
#pragma once

#include "internals/builtin_internal.h"

#include "zam/zam_midi.h"

#include <cstdint>

namespace zam_midiobj {

// The arguments of a MIDI object's box: the port it names (its id, its
// abbreviation letter index and whether a port of that name or letter
// exists), up to two numbers and how many arguments followed the port.
struct PortArgs {
    short port = 0;
    t_atom_long first = 0;
    t_atom_long second = 0;
    long count = 0;
    short abbrev = 0;
    short found = 0;
};

// Reads the box's arguments; false, after "%s: bad argument" on the box
// being made, when an argument after the port is not a number.
bool read_port_args(bool input, const char *cls, long argc, const t_atom *argv, PortArgs *out);

// The host object filed under "##pluginterface##" in the patcher being
// built ("#P"), or null.
t_object *find_host();

// The port the host hands out for "midiinport" or "midioutport".
t_midiportinfo *host_port(t_object *host, bool input);

} // namespace zam_midiobj
