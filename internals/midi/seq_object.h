// Kernel-private: the "seq" object's record and the parts of its
// behaviour that "follow", built on it, shares.
#pragma once

#include "internals/midi/midi_internal.h"
#include "internals/midi/seq_internal.h"

#include "zam/zam_filetype.h"

#include <new>

namespace zam_seq {

struct t_seq {
    t_object ob;
    Events ev;   // the sequence
    size_t cur;  // the event being played, or the end while recording
    void *byteout;
    void *endout;
    // Where played bytes go instead of the byte outlet (the follower's
    // parser), or null.
    void (*onbyte)(t_seq *x, t_atom_long b);
    double lastrec;   // time of the last recorded event (ms)
    uint32_t scorepos; // nominal time of the next event (ms)
    int64_t ticks;
    double lasttick;
    double deadline; // 0: not locked to ticks; else when the next tick is due
    t_atom_long factor; // a delay d plays as d * factor / 1024
    t_clock *clock;
    unsigned char buf[4];
    t_symbol *filename;
    char playing, recording, sysex;
    char bufcount, expected;
    int sysexfill; // bytes in the event being recorded for system exclusive
};

void seq_object_init(t_seq *x);
void seq_object_free(t_seq *x);
void seq_clear(t_seq *x);
void seq_record_byte(t_seq *x, t_atom_long b);
void seq_start(t_seq *x, t_atom_long n);
void seq_stop(t_seq *x);
void seq_tick(t_seq *x);
void seq_tickmsg(t_seq *x);
void seq_readfile(t_seq *x, const char *name, short path, t_fourcc type);
void seq_writefile(t_seq *x, const char *name, short path, bool text);
// Whether a name from a patch names a file in the default folder only.
bool seq_name_is_plain(const char *name);
void seq_open_argument(t_seq *x, long argc, t_atom *argv);
// Adds the messages that "follow" shares with "seq" to the class being
// set up: record, append, tick, delay, print, read, write, dump.
void seq_add_shared_methods();

} // namespace zam_seq
