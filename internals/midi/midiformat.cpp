// MIDI data inside a patcher, without ports: "midiformat" turns values into
// a stream of MIDI bytes (every message with its status byte), "midiparse"
// turns a byte stream back into values (running status included), and
// "stripnote" drops note-offs from pitch and velocity pairs.
#include "internals/midi/midi_internal.h"

#include "core/objects/creation_internal.h"

#include <initializer_list>

using namespace zam_builtin;

namespace {

// ---------------------------------------------------------------------------
// midiformat
// ---------------------------------------------------------------------------

// The status bytes, in the record's order.
enum { kPoly, kNoteOn, kControl, kProgram, kPressure, kBend, kStatuses };
// The low four bits are zero, which leaves them free for the channel to be ORed in. The order must
// follow the enum above.
constexpr t_atom_long kBases[kStatuses] = {0xA0, 0x90, 0xB0, 0xC0, 0xD0, 0xE0};

struct t_midiformat {
    t_object ob;
    void *out;
    t_atom_long status[kStatuses];
};

t_messlist *s_midiformat_class;

void midiformat_channel(t_midiformat *x, t_atom_long channel) {
    if (channel == 0) channel = 1;
    // Channel 3 gives 2, so note-on becomes 0x92. The index has to lie in 0 to 15, or the OR would
    // alter the message kind.
    const t_atom_long low = wrap_index(static_cast<int64_t>(channel) - 1, 16);
    for (int i = 0; i < kStatuses; i++) x->status[i] = kBases[i] | low;
}

// A list atom as a value: longs unchanged, floats truncated, else 0.
t_atom_long value_of(const t_atom &a) {
    if (a.a_type == A_LONG) return a.a_w.w_long;
    if (a.a_type == A_FLOAT) return trunc_long(a.a_w.w_float);
    return 0;
}

// Bytes go out one int at a time, and a zero from outlet_int drops the rest of the message.
// Callers put the status first, so a receiver need not remember an earlier one.
void send_bytes(t_midiformat *x, std::initializer_list<t_atom_long> bytes) {
    for (t_atom_long b : bytes)
        if (!outlet_int(x->out, b)) return;
}

void midiformat_pair(t_midiformat *x, int which, long argc, t_atom *argv) {
    // Both data values are needed: a shorter list sends nothing, and elements after the second are
    // ignored.
    if (argc < 2 || !argv) return;
    send_bytes(x, {x->status[which], value_of(argv[0]), value_of(argv[1])});
}

void midiformat_in1(t_midiformat *x, t_symbol *, long argc, t_atom *argv) { midiformat_pair(x, kNoteOn, argc, argv); }
void midiformat_in2(t_midiformat *x, t_symbol *, long argc, t_atom *argv) { midiformat_pair(x, kPoly, argc, argv); }
void midiformat_in3(t_midiformat *x, t_symbol *, long argc, t_atom *argv) { midiformat_pair(x, kControl, argc, argv); }
void midiformat_in4(t_midiformat *x, t_atom_long n) { send_bytes(x, {x->status[kProgram], n}); }
void midiformat_in5(t_midiformat *x, t_atom_long n) { send_bytes(x, {x->status[kPressure], n}); }
void midiformat_in6(t_midiformat *x, t_atom_long n) {
    // Derives a low byte from the coarse bend n: up to 65 it is 0, and above that 2n - 128. So 64,
    // the centre, sends 0 and 64; 66 sends 4 and 66; and 127 sends 126 and 127, close to the top
    // of the range.
    const t_atom_long first = n < 66 ? 0 : wrap_sub(wrap_mul(2, n), 128);
    send_bytes(x, {x->status[kBend], first, n});
}
void midiformat_in7(t_midiformat *x, t_atom_long n) { midiformat_channel(x, n); }

void midiformat_inletinfo(t_midiformat *, void *, t_atom_long index, char *flag) {
    // A flag of 1 marks an inlet as cold. The channel inlet is the one that sends no bytes.
    if (flag) *flag = index == 6 ? 1 : 0;
}

void midiformat_assist(t_midiformat *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    static const char *const inlets[7] = {" Note-on or Note-off (list: Pitch, Velocity)",
                                          " Poly Key Pressure (list: Key, Value)",
                                          " Control Change (list: Controller Number, Value)",
                                          " Program Change",
                                          " After Touch",
                                          " Pitch Bend",
                                          " Set MIDI Channel"};
    if (kind == kAssistOutlet) assist(dst, " MIDI Message Output");
    else if (index >= 0 && index < 7) assist(dst, "%s", inlets[index]);
}

void c_midiformat() {
    c_new(gensym("midiformat"), nullptr, sizeof(t_midiformat), 0, 1);
    c_addmess(as_method(midiformat_in1), ps_in1, A_GIMME, 0);
    c_addmess(as_method(midiformat_in2), ps_in2, A_GIMME, 0);
    c_addmess(as_method(midiformat_in3), gensym("in3"), A_GIMME, 0);
    c_addmess(as_method(midiformat_in4), gensym("in4"), A_LONG, 0);
    c_addmess(as_method(midiformat_in5), gensym("in5"), A_LONG, 0);
    c_addmess(as_method(midiformat_in6), gensym("in6"), A_LONG, 0);
    c_addmess(as_method(midiformat_in7), gensym("in7"), A_LONG, 0);
    c_addmess(as_method(midiformat_inletinfo), gensym("inletinfo"), A_CANT, 0);
    c_addmess(as_method(midiformat_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// midiparse
// ---------------------------------------------------------------------------

enum { kOutNote, kOutPoly, kOutControl, kOutProgram, kOutPressure, kOutBend, kOutChannel, kOuts };

struct t_midiparse {
    t_object ob;
    void *outs[kOuts];
    t_atom_long status;  // -1: none
    t_atom_long pending; // the first data byte, -1: none
};

t_messlist *s_midiparse_class;

void midiparse_pair(t_midiparse *x, int outlet, t_atom_long channel, t_atom_long a, t_atom_long b) {
    // The channel leaves first, so a receiver already has it when the list arrives.
    outlet_int(x->outs[kOutChannel], channel);
    t_atom av[2];
    atom_setlong(av, a);
    atom_setlong(av + 1, b);
    outlet_list(x->outs[outlet], nullptr, 2, av);
}

void midiparse_int(t_midiparse *x, t_atom_long b) {
    // The status stays in force until the next status byte, which is what makes running status
    // work: 0x91, 60, 100, 62, 100 gives two notes on channel 2.
    if (b >= 128) {
        x->status = b & 0xFF;
        return;
    }
    // Data before the first status byte, or after a bang, has no meaning yet and is dropped.
    if (x->status < 0) return;
    const t_atom_long data = b & 0x7F;
    // The low four bits hold the channel counted from 0, while the outlet counts from 1: 0x91 is
    // channel 2.
    const t_atom_long channel = (x->status & 15) + 1;
    switch (x->status >> 4) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB: {
        // These messages have two data bytes. The first is held, and nothing goes out until the
        // second comes.
        if (x->pending < 0) {
            x->pending = data;
            return;
        }
        const t_atom_long first = x->pending;
        // Cleared before any output, since a patch may feed a byte back into this object from
        // inside the outlet call, and that byte must begin a new pair.
        x->pending = -1;
        const int kind = static_cast<int>(x->status >> 4);
        // A note-off becomes the pitch with velocity 0 and loses its release velocity, so note
        // ends have one form: 0x80, 60, 64 gives 60 0.
        if (kind == 0x8) midiparse_pair(x, kOutNote, channel, first, 0);
        else midiparse_pair(x, kind == 0x9 ? kOutNote : kind == 0xA ? kOutPoly : kOutControl, channel, first, data);
        return;
    }
    case 0xC:
    case 0xD:
        outlet_int(x->outs[kOutChannel], channel);
        outlet_int(x->outs[(x->status >> 4) == 0xC ? kOutProgram : kOutPressure], data);
        return;
    case 0xE:
        // The first byte is the fine part of the bend and is held just to count the bytes. The
        // coarse second byte is what leaves, so 0xE0, 0, 64 gives 64.
        if (x->pending < 0) {
            x->pending = data; // seen, and dropped
            return;
        }
        x->pending = -1;
        outlet_int(x->outs[kOutChannel], channel);
        outlet_int(x->outs[kOutBend], data);
        return;
    // Statuses from 0xF0 up are not channel messages, and the data bytes after them go nowhere.
    default:
        return;
    }
}

void midiparse_float(t_midiparse *x, double f) { midiparse_int(x, trunc_long(f)); }

void midiparse_bang(t_midiparse *x) {
    // A bang forgets a half-read message along with the running status, so the parser waits for a
    // new status byte.
    x->status = -1;
    x->pending = -1;
}

void midiparse_assist(t_midiparse *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    static const char *const outlets[kOuts] = {"Note-on and Note-off (list: Pitch, Velocity)",
                                               "Poly Key Pressure (list: Key, Value)",
                                               "Control Change (list: Controller Number, Value)",
                                               "Program Change",
                                               "Aftertouch",
                                               "Pitch Bend",
                                               "MIDI Channel"};
    if (kind == kAssistInlet) assist(dst, " MIDI Message Input");
    else if (index >= 0 && index < kOuts) assist(dst, "%s", outlets[index]);
}

void c_midiparse() {
    c_new(gensym("midiparse"), nullptr, sizeof(t_midiparse), 0, 0);
    c_addmess(as_method(midiparse_int), ps_int, A_LONG, 0);
    c_addmess(as_method(midiparse_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(midiparse_bang), ps_bang, 0);
    c_addmess(as_method(midiparse_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// stripnote
// ---------------------------------------------------------------------------

struct t_stripnote {
    t_object ob;
    t_atom_long velocity;
    void *velout;
};

t_messlist *s_stripnote_class;

void stripnote_int(t_stripnote *x, t_atom_long pitch) {
    // Velocity 0 is a note-off. The field starts at 0, so a pitch that comes before any velocity
    // is dropped too.
    if (x->velocity == 0) return;
    // Right outlet before left, as notein does it, so the velocity is in place when the pitch
    // arrives.
    outlet_int(x->velout, x->velocity);
    outlet_int(x->ob.o_outlet, pitch);
}
void stripnote_float(t_stripnote *x, double f) { stripnote_int(x, trunc_long(f)); }
void stripnote_in1(t_stripnote *x, t_atom_long v) { x->velocity = v; }
void stripnote_ft1(t_stripnote *x, double f) { x->velocity = trunc_long(f); }

void stripnote_assist(t_stripnote *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet)
        assist(dst, index == 0 ? " Pitch (from notein Left Outlet)" : " Velocity (from notein Velocity Outlet)");
    else assist(dst, index == 0 ? " Pitch" : " Velocity if Note-on Message");
}

void c_stripnote() {
    c_new(gensym("stripnote"), nullptr, sizeof(t_stripnote), 0, 0);
    c_addmess(as_method(stripnote_int), ps_int, A_LONG, 0);
    c_addmess(as_method(stripnote_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(stripnote_in1), ps_in1, A_LONG, 0);
    c_addmess(as_method(stripnote_ft1), ps_ft1, A_FLOAT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
    c_addmess(as_method(stripnote_assist), ps_assist, A_CANT, 0);
}

} // namespace

extern "C" {

void *midiformat_new(t_atom_long channel) {
    auto *x = static_cast<t_midiformat *>(box_obj_new(&s_midiformat_class, as_method(c_midiformat)));
    if (!x) return nullptr;
    static const t_symbol *const kList = gensym("list");
    // Seven inlets of its own, made left to right.
    inlet_append(x, x, const_cast<t_symbol *>(kList), ps_in1);
    inlet_append(x, x, const_cast<t_symbol *>(kList), ps_in2);
    inlet_append(x, x, const_cast<t_symbol *>(kList), gensym("in3"));
    inlet_append(x, x, ps_int, gensym("in4"));
    inlet_append(x, x, ps_int, gensym("in5"));
    inlet_append(x, x, ps_int, gensym("in6"));
    inlet_append(x, x, ps_int, gensym("in7"));
    x->out = c_outlet_new(x, ps_int);
    midiformat_channel(x, channel);
    return x;
}

void *midiparse_new(void) {
    auto *x = static_cast<t_midiparse *>(box_obj_new(&s_midiparse_class, as_method(c_midiparse)));
    if (!x) return nullptr;
    x->status = -1;
    x->pending = -1;
    // Right to left: the channel outlet is the rightmost.
    for (int i = kOuts - 1; i >= 0; i--) {
        // The first three outlets send pairs as lists and are made untyped; the others send ints.
        const bool list = i <= kOutControl;
        x->outs[i] = c_outlet_new(x, list ? nullptr : ps_int);
    }
    return x;
}

void *stripnote_new(void) {
    auto *x = static_cast<t_stripnote *>(box_obj_new(&s_stripnote_class, as_method(c_stripnote)));
    if (!x) return nullptr;
    x->velocity = 0;
    intin(x, 1);
    // The velocity outlet is made first and so lies on the right. The pitch outlet needs no field,
    // since the last one made is the leftmost and is reached through o_outlet.
    x->velout = c_outlet_new(x, ps_int);
    c_outlet_new(x, ps_int);
    return x;
}

} // extern "C"
