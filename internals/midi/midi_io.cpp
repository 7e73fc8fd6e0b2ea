// The MIDI input and output objects: notein, ctlin, polyin, pgmin, touchin
// and bendin (channel input), midiin, rtin and sysexin (raw input),
// noteout, ctlout, polyout, pgmout, touchout and bendout (channel output),
// midiout (raw output), and tcin, which makes no object.
//
// Input objects hang in nine chains, one per receiving class, newest
// first.  The scheduler's packet dispatch walks a chain with the global
// timer region held, and an object joins and leaves its chain with the
// same region held, so a chain never changes under a walk on another
// thread.  An object freed by a walk's own thread (a patch that deletes a
// box in answer to a note) steps the walk past itself as it leaves.
#include "internals/midi/midi_internal.h"

#include "core/objects/creation_internal.h"

using namespace zam_builtin;
using namespace zam_midiobj;

namespace {

// ---------------------------------------------------------------------------
// The chains
// ---------------------------------------------------------------------------

// Every input record starts with its object header and then the link.
struct t_linked {
    // t_stdin and t_midiin repeat these two fields first and in this order, because the chain code
    // casts their records to t_linked. Moving either field, or putting another before them, would
    // make the walks follow a wrong pointer.
    t_object ob;
    t_linked *next;
};

// A walk in progress: the object it goes to next.  Walks nest only on one
// thread at a time (the region is held), so a stack on the walking thread
// is enough; unlinking an object moves every cursor that points at it.
struct Cursor {
    t_linked *next;
    Cursor *outer;
};
Cursor *s_cursors = nullptr; // guarded by the timer region

struct RegionHold {
    // The region has to be re-enterable by its holder: chain_walk keeps it while handlers run, and
    // a handler that creates or frees an input object comes back here through chain_link or
    // chain_unlink.
    RegionHold() { critical_enter(g_timer_critical); }
    ~RegionHold() { critical_exit(g_timer_critical); }
    RegionHold(const RegionHold &) = delete;
    RegionHold &operator=(const RegionHold &) = delete;
};

void chain_link(void **head, t_linked *x) {
    RegionHold hold;
    // A new object goes in front of the old head, so a walk already under way does not visit it:
    // its cursor is past that place.
    x->next = static_cast<t_linked *>(*head);
    *head = x;
}

void chain_unlink(void **head, t_linked *x) {
    RegionHold hold;
    // The cursors must move before x->next is cleared below. In a chain A, B, C the cursor points
    // at B while A's handler runs; if that handler frees B, the cursor goes on to C, where it
    // would otherwise follow a freed record.
    for (Cursor *c = s_cursors; c; c = c->outer)
        if (c->next == x) c->next = x->next;
    auto **p = reinterpret_cast<t_linked **>(head);
    while (*p && *p != x) p = &(*p)->next;
    if (*p) *p = x->next;
    x->next = nullptr;
}

// Calls fn for every object of the chain, region held.
template <class F> void chain_walk(void *head, F fn) {
    RegionHold hold;
    Cursor c{static_cast<t_linked *>(head), s_cursors};
    s_cursors = &c;
    while (t_linked *x = c.next) {
        // The next object is noted before the call, since fn may free x, and x->next could not be
        // read afterwards.
        c.next = x->next;
        fn(x);
    }
    // The local cursor leaves the stack before it goes out of scope; otherwise a later
    // chain_unlink would read and write a dead frame.
    s_cursors = c.outer;
}

} // namespace

// The chain heads, which the scheduler's dispatch reads.
extern "C" {
void *g_midi_notein = nullptr;
void *g_midi_ctlin = nullptr;
void *g_midi_polyin = nullptr;
void *g_midi_touchin = nullptr;
void *g_midi_bendin = nullptr;
void *g_midi_pgmin = nullptr;
void *g_midi_midiin = nullptr;
void *g_midi_sysexin = nullptr;
void *g_midi_rtin = nullptr;
}

namespace {

// A method word as the function it really is.
template <class F> inline F call_as(method m) { return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m)); }

// These three must agree, argument for argument, with stdin_input1, stdin_input2 and
// midiin_input1. The handlers are reached through untyped method words, so the compiler reports no
// mismatch.
typedef void (*input1_fn)(t_object *, t_midiportinfo *, t_atom_long, t_atom_long);
typedef void (*input2_fn)(t_object *, t_midiportinfo *, t_atom_long, t_atom_long, t_atom_long);
typedef void (*raw_fn)(t_object *, t_midiportinfo *, unsigned char *, t_atom_long);

// ---------------------------------------------------------------------------
// Channel input
// ---------------------------------------------------------------------------

struct t_stdin {
    t_object ob;
    t_linked *next;
    t_midiportinfo *port; // null: all devices by channel
    // From 1 up this counts across devices, 16 to a port. 0, or a number past the last input
    // channel when the object is made, gives it a channel outlet and lets it hear any channel.
    t_atom_long channel;
    void *valout;
    void *val2out;
    void *chanout;
    char enable;
    char abbrev;
    // Set for ctlin and polyin, whose packets carry the number first while the value belongs at
    // the left outlet.
    char swap;
    t_atom_long filter; // -1: none
    t_object *host;
    // The head this object hangs from. stdin_free needs it to unlink, and stdin_assist tells the
    // kind of object by it.
    void **chain;
    char pgm; // programs leave as 1 to 128
};

// kIn and the setups table in stdin_new are indexed by these values, so a new kind needs an entry
// at the same place in both.
enum InKind { kNotein, kCtlin, kPolyin, kPgmin, kTouchin, kBendin, kInKinds };

struct InClass {
    const char *name;
    void **chain;
    bool two;
    const char *outlets[3]; // value, second value, channel
};

const InClass kIn[kInKinds] = {
    {"notein", &g_midi_notein, true, {" Pitch", " Velocity", " MIDI Channel"}},
    {"ctlin", &g_midi_ctlin, true, {" Controller Value", " Controller Number", " MIDI Channel"}},
    {"polyin", &g_midi_polyin, true, {" Key Pressure", " Key Number", " MIDI Channel"}},
    {"pgmin", &g_midi_pgmin, false, {" Program Change", nullptr, " MIDI Channel"}},
    {"touchin", &g_midi_touchin, false, {" After Touch", nullptr, " MIDI Channel"}},
    {"bendin", &g_midi_bendin, false, {" Pitch Bend Amount", nullptr, " MIDI Channel"}},
};

t_messlist *s_in_class[kInKinds];

bool stdin_ready_port(t_stdin *x) {
    // A hosted object asks for its port at the first packet rather than at creation, and again
    // after forget_port has cleared it. While the host gives none, the port stays null and the
    // object goes by channel.
    if (x->host && !x->port) x->port = host_port(x->host, true);
    return true;
}

// Whether the packet passes the port and channel tests; sends the channel
// out of the channel outlet when there is one.
bool stdin_pass(t_stdin *x, t_midiportinfo *port, t_atom_long channel) {
    if (x->port) {
        if (port != x->port) return false;
        // From here the channel counts within the port: an offset of 16 turns absolute channel 19
        // into 3.
        channel -= x->port->p_offset;
    }
    // No comparison follows, since an object with this outlet hears any channel. The channel goes
    // out here, before the callers send the values, which keeps the right-to-left order of the
    // outlets.
    if (x->chanout) {
        outlet_int(x->chanout, channel);
        return true;
    }
    // The object's own channel is brought into 1 to 16 as well: 19 gives 18 % 16 + 1 = 3. A fixed
    // channel thus keeps its place within whichever port the object is moved to.
    if (x->port) return ((x->channel - 1) % 16 + 16) % 16 + 1 == channel;
    return x->channel == channel;
}

void stdin_input1(t_stdin *x, t_midiportinfo *port, t_atom_long value, t_atom_long channel) {
    if (!x->enable) return;
    stdin_ready_port(x);
    if (!stdin_pass(x, port, channel)) return;
    // For pgmin, program 0 in the packet leaves as 1 and 127 as 128.
    outlet_int(x->valout, x->pgm ? value + 1 : value);
}

void stdin_input2(t_stdin *x, t_midiportinfo *port, t_atom_long a, t_atom_long b, t_atom_long channel) {
    if (!x->enable) return;
    stdin_ready_port(x);
    // Port and filter are tested before stdin_pass, because that call may already send the channel
    // out; a packet that fails here must cause no output at all.
    if (x->port && port != x->port) return;
    if (x->filter >= 0 && a != x->filter) return;
    if (!stdin_pass(x, port, channel)) return;
    // With a filter the number is known, so the value alone goes out: a ctlin filtered on 7 turns
    // the packet 7, 100 into 100.
    if (x->filter >= 0) {
        outlet_int(x->valout, b);
    } else if (x->swap) {
        // For ctlin, the packet 7, 100 sends the number 7 to the right and then the value 100 to
        // the left. The right outlet is missing when the object was made with a filter that a
        // later "set" has lifted.
        if (x->val2out) outlet_int(x->val2out, a);
        outlet_int(x->valout, b);
    } else {
        // For notein, the packet 60, 100 sends velocity 100 first and pitch 60 last, so a receiver
        // has the velocity by the time the pitch arrives.
        if (x->val2out) outlet_int(x->val2out, b);
        outlet_int(x->valout, a);
    }
}

void stdin_enable(t_stdin *x, t_atom_long n) { x->enable = n ? 1 : 0; }

// The port that takes a deleted port's place: the port with the letter,
// else the first port of the list.
t_midiportinfo *replacement(short abbrev, bool input) {
    t_midiportinfo *p = abbrev > 0 ? sysmidi_abbrevtoport(abbrev, input ? 1 : 0) : nullptr;
    return p ? p : sysmidi_indextoport(0, input ? 1 : 0);
}

// A port going away: an object on it moves to the replacement port, or to
// none inside a host (which hands it its port again).
template <class T> void forget_port(T *x, t_midiportinfo *port, bool input) {
    // The null test matters: an object that listens to all devices has a null port too, and would
    // otherwise count as sitting on the deleted port and be moved to a replacement.
    if (!port || port != x->port) return;
    x->port = x->host ? nullptr : replacement(x->abbrev, input);
}

// The port a "port" message names (its first argument), or the port named
// by the selector itself; false where no port of that name exists.
bool port_from_message(t_symbol *s, long argc, t_atom *argv, bool input, t_midiportinfo **port, short *abbrev) {
    t_symbol *name = s;
    // Symbols are unique per name, so comparing pointers compares names. Any other selector is
    // itself the port name, which is how the "anything" method makes use of this code.
    if (s == gensym("port")) {
        if (argc < 1 || argv[0].a_type != A_SYM) return false;
        name = argv[0].a_w.w_sym;
    }
    short found = 0;
    const short id = sysmidi_parseport(name, input ? 1 : 0, abbrev, &found);
    // abbrev may have been written by now though no port was found. take_port_message passes a
    // local for it, so a failed message leaves the object as it was.
    if (!found) return false;
    *port = sysmidi_idtoport(id, input ? 1 : 0);
    return true;
}

// The "port" message of an object outside a host: the named port becomes
// its port; true where it did.
template <class T> bool take_port_message(T *x, t_symbol *s, long argc, t_atom *argv, bool input) {
    if (x->host) return false;
    short abbrev = 0;
    t_midiportinfo *port = nullptr;
    if (!port_from_message(s, argc, argv, input, &port, &abbrev)) return false;
    x->port = port;
    x->abbrev = static_cast<decltype(x->abbrev)>(abbrev);
    return true;
}

void stdin_port(t_stdin *x, t_symbol *s, long argc, t_atom *argv) { take_port_message(x, s, argc, argv, true); }

void stdin_dblclick(t_stdin *x) {
    if (x->host) return;
    t_midiportinfo *chosen = nullptr;
    if (sysmidi_inputdialog(&x->ob, 0, &chosen)) {
        x->port = chosen;
        if (chosen) x->abbrev = static_cast<char>(chosen->p_abbrev);
    }
}

void stdin_portdeleted(t_stdin *x, t_midiportinfo *port) { forget_port(x, port, true); }

// Unlike number_filter, this stores the number as it comes: 0 selects controller 0, and a negative
// number lifts the filter.
void stdin_set(t_stdin *x, t_atom_long n) { x->filter = n; }

void stdin_assist(t_stdin *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        assist(dst, " port Message Sets MIDI Input Port/Device");
        return;
    }
    int k = 0;
    for (; k < kInKinds; k++)
        if (x->chain == kIn[k].chain) break;
    if (k == kInKinds) return;
    // The outlets that exist, left to right.
    const char *texts[3];
    int n = 0;
    texts[n++] = kIn[k].outlets[0];
    if (x->val2out) texts[n++] = kIn[k].outlets[1];
    // The index counts the outlets this object really has. For a pgmin with a channel outlet,
    // index 1 is the channel, because there is no second value.
    if (x->chanout) texts[n++] = kIn[k].outlets[2];
    if (index >= 0 && index < n) assist(dst, "%s", texts[index]);
}

void stdin_free(t_stdin *x) { chain_unlink(x->chain, reinterpret_cast<t_linked *>(x)); }

template <int K> void c_stdin() {
    c_new(gensym(kIn[K].name), as_method(stdin_free), sizeof(t_stdin), 0, 0);
    c_addmess(as_method(stdin_enable), ps_enable, A_LONG, 0);
    c_addmess(as_method(stdin_port), gensym("port"), A_GIMME, 0);
    c_addmess(as_method(stdin_dblclick), ps_dblclick, A_CANT, 0);
    c_addmess(as_method(stdin_portdeleted), gensym("inportdeleted"), A_CANT, 0);
    c_addmess(as_method(stdin_input1), gensym("input1"), A_CANT, 0);
    c_addmess(as_method(stdin_input2), gensym("input2"), A_CANT, 0);
    if (K == kCtlin) c_addmess(as_method(stdin_set), ps_set, A_LONG, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
    c_addmess(as_method(stdin_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdin_port), ps_anything, A_GIMME, 0);
}

// A new channel-input object; filter is the number filter (-1 none).
void *stdin_new(int k, const PortArgs &a, t_atom_long channel, t_atom_long filter) {
    static const method setups[kInKinds] = {as_method(c_stdin<0>), as_method(c_stdin<1>), as_method(c_stdin<2>),
                                            as_method(c_stdin<3>), as_method(c_stdin<4>), as_method(c_stdin<5>)};
    auto *x = static_cast<t_stdin *>(box_obj_new(&s_in_class[k], setups[k]));
    if (!x) return nullptr;
    sysmidi_openports();
    x->chain = kIn[k].chain;
    x->host = find_host();
    x->port = nullptr;
    x->channel = channel;
    if (!x->host && a.found) {
        x->port = sysmidi_idtoport(a.port, 1);
        // With a named port the written channel counts within it: channel 3 on a port with offset
        // 16 is kept as 2 + 16 + 1 = 19. A channel outside the input range becomes 0, which gives
        // the object its channel outlet below.
        const short inchans = sysmidi_inchans();
        if (x->port && channel >= 1 && channel <= inchans)
            x->channel = (channel - 1) % 16 + x->port->p_offset + 1;
        else if (x->port)
            x->channel = 0;
    }
    x->enable = 1;
    x->filter = filter;
    x->pgm = k == kPgmin ? 1 : 0;
    x->chanout = nullptr;
    x->val2out = nullptr;
    // Outlets are made from right to left, so the order of these three statements sets their
    // places in the box.
    if (x->channel <= 0 || x->channel > sysmidi_inchans()) x->chanout = c_outlet_new(x, ps_int);
    if (kIn[k].two && filter < 0) x->val2out = c_outlet_new(x, ps_int);
    x->valout = c_outlet_new(x, ps_int);
    x->abbrev = static_cast<char>(a.abbrev);
    x->swap = (k == kCtlin || k == kPolyin) ? 1 : 0;
    // Linking comes last. From here a packet on another thread can reach the object, so its
    // outlets and fields have to be complete.
    chain_link(x->chain, reinterpret_cast<t_linked *>(x));
    return x;
}

// The number argument of ctlin and polyin: 128 is 0; 0 (also when none was
// written) or anything outside 0 .. 127 is no filter.
t_atom_long number_filter(const PortArgs &a) {
    if (a.count < 1) return -1;
    if (a.first == 128) return 0;
    if (a.first <= 0 || a.first > 127) return -1;
    return a.first;
}

void *make_stdin(int k, t_symbol *s, long argc, t_atom *argv) {
    PortArgs a;
    if (!read_port_args(true, kIn[k].name, argc, argv, &a)) return nullptr;
    (void)s;
    // These two take the number before the channel: "ctlin 7 2" filters on controller 7 and
    // listens on channel 2. The other kinds have the channel as their first number.
    if (k == kCtlin || k == kPolyin) return stdin_new(k, a, a.second, number_filter(a));
    return stdin_new(k, a, a.first, -1);
}

// ---------------------------------------------------------------------------
// Raw input
// ---------------------------------------------------------------------------

struct t_midiin {
    t_object ob;
    t_linked *next;
    void *out;
    char enable;
    // Null means silence here: midiin_input1 requires an exact port, unlike t_stdin, where null
    // stands for all devices.
    t_midiportinfo *port;
    short number;
    char abbrev;
    short bynumber;
    t_object *host;
    void **chain;
};

enum RawKind { kMidiin, kRtin, kSysexin, kRawKinds };

struct RawClass {
    const char *name;
    void **chain;
    const char *outlet;
};

const RawClass kRaw[kRawKinds] = {
    {"midiin", &g_midi_midiin, " Raw MIDI Messages"},
    {"rtin", &g_midi_rtin, " Incoming MIDI Clock Messages"},
    {"sysexin", &g_midi_sysexin, " System-Exclusive Messages"},
};

t_messlist *s_raw_class[kRawKinds];

void midiin_input1(t_midiin *x, t_midiportinfo *port, unsigned char *bytes, t_atom_long count) {
    if (!x->enable) return;
    if (x->host && !x->port) x->port = host_port(x->host, true);
    if (!x->port || port != x->port || !bytes) return;
    // The packet leaves as one int per byte, in order. A zero from outlet_int ends it early, so no
    // later byte follows a lost one.
    for (t_atom_long i = 0; i < count; i++)
        if (!outlet_int(x->out, bytes[i])) break;
}

void midiin_enable(t_midiin *x, t_atom_long n) { x->enable = n ? 1 : 0; }

void midiin_port(t_midiin *x, t_symbol *s, long argc, t_atom *argv) { take_port_message(x, s, argc, argv, true); }

void midiin_dblclick(t_midiin *x) {
    if (x->host) return;
    t_midiportinfo *chosen = nullptr;
    if (sysmidi_inputdialog(&x->ob, 1, &chosen) && chosen) {
        x->port = chosen;
        x->abbrev = static_cast<char>(chosen->p_abbrev);
    }
}

void midiin_portdeleted(t_midiin *x, t_midiportinfo *port) { forget_port(x, port, true); }

void midiin_assist(t_midiin *x, void *, t_atom_long kind, t_atom_long, char *dst) {
    if (kind == kAssistInlet) {
        assist(dst, " port Message Sets MIDI Input Port/Device");
        return;
    }
    for (const RawClass &r : kRaw)
        if (r.chain == x->chain) assist(dst, "%s", r.outlet);
}

void midiin_free(t_midiin *x) { chain_unlink(x->chain, reinterpret_cast<t_linked *>(x)); }

template <int K> void c_midiin() {
    c_new(gensym(kRaw[K].name), as_method(midiin_free), sizeof(t_midiin), 0, 0);
    c_addmess(as_method(midiin_enable), ps_enable, A_LONG, 0);
    c_addmess(as_method(midiin_port), gensym("port"), A_GIMME, 0);
    c_addmess(as_method(midiin_dblclick), ps_dblclick, A_CANT, 0);
    c_addmess(as_method(midiin_portdeleted), gensym("inportdeleted"), A_CANT, 0);
    // Shares the selector "input1" with stdin_input1 but takes a byte pointer and a count. Chains
    // of raw objects must therefore be walked by midiin_iterate and not by stdin_iterate1.
    c_addmess(as_method(midiin_input1), gensym("input1"), A_CANT, 0);
    c_addmess(as_method(midiin_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(midiin_port), ps_anything, A_GIMME, 0);
}

void *make_midiin(int k, long argc, t_atom *argv) {
    static const method setups[kRawKinds] = {as_method(c_midiin<0>), as_method(c_midiin<1>),
                                             as_method(c_midiin<2>)};
    PortArgs a;
    if (!read_port_args(true, kRaw[k].name, argc, argv, &a)) return nullptr;
    auto *x = static_cast<t_midiin *>(box_obj_new(&s_raw_class[k], setups[k]));
    if (!x) return nullptr;
    sysmidi_openports();
    x->chain = kRaw[k].chain;
    x->host = find_host();
    x->number = static_cast<short>(a.first);
    x->abbrev = static_cast<char>(a.abbrev);
    x->bynumber = a.found ? 0 : 1;
    // The host comes first, then a named port, then the number: an argument of 1 asks for the port
    // at channel offset 16, and 2 for the one at offset 32.
    if (x->host) x->port = host_port(x->host, true);
    else if (a.found) x->port = sysmidi_idtoport(a.port, 1);
    else x->port = sysmidi_offsettoport(static_cast<short>(16 * a.first), 1);
    x->enable = 1;
    x->out = c_outlet_new(x, ps_int);
    chain_link(x->chain, reinterpret_cast<t_linked *>(x));
    return x;
}

// ---------------------------------------------------------------------------
// Channel output
// ---------------------------------------------------------------------------

struct t_stdout {
    t_object ob;
    short status;
    // The data byte kept between sends, clipped to 0 to 127: velocity for noteout, the number for
    // ctlout and polyout. It stays 0 for the kinds with one extra inlet.
    short data;
    t_midiportinfo *port;
    short chosen;
    short channel;
    char enable;
    unsigned char base;
    char count;
    char swap;
    char abbrev;
    char pgm; // "int" sends value - 1
    t_object *host;
    int kind;
};

enum OutKind { kNoteout, kCtlout, kPolyout, kPgmout, kTouchout, kBendout, kOutKinds };

struct OutClass {
    const char *name;
    unsigned char base;
    char count;
    char swap;
    int extra; // extra inlets: 2 (data "in1", channel "in2") or 1 (channel "in1")
    const char *inlets[3];
};

const OutClass kOut[kOutKinds] = {
    {"noteout", 0x90, 3, 0, 2, {" Pitch", " Velocity (0 for Note-off)", " MIDI Channel"}},
    {"ctlout", 0xB0, 3, 1, 2, {" Controller Value", " Controller Number", " MIDI Channel"}},
    {"polyout", 0xA0, 3, 1, 2, {" Key Pressure", " Key Number", " MIDI Channel"}},
    {"pgmout", 0xC0, 2, 0, 1, {" Program Change", " MIDI Channel", nullptr}},
    {"touchout", 0xD0, 2, 0, 1, {" After Touch", " MIDI Channel", nullptr}},
    {"bendout", 0xE0, 3, 1, 1, {" Pitch Bend Amount", " MIDI Channel", nullptr}},
};

t_messlist *s_out_class[kOutKinds];

inline t_atom_long clip(t_atom_long v, t_atom_long lo, t_atom_long hi) { return v < lo ? lo : v > hi ? hi : v; }

// The output port whose channels hold the absolute channel.
t_midiportinfo *port_for_channel(short channel) {
    // Integer division drops the place within the port: channel 18 gives 17 / 16 * 16 = 16, and
    // channel 16 gives 0.
    return sysmidi_offsettoport(static_cast<short>(((channel - 1) / 16) * 16), 0);
}

void stdout_chan(t_stdout *x, t_atom_long n) {
    // The upper bound is kept at 1 or more, so with no output channels the range does not turn
    // inside out and the channel becomes 1.
    const short ch = static_cast<short>(clip(n, 1, sysmidi_outchans() < 1 ? 1 : sysmidi_outchans()));
    x->channel = ch;
    // Channel 18 on noteout gives 0x90 + 1 = 0x91, the status for channel 2 of its port.
    x->status = static_cast<short>(x->base + (ch - 1) % 16);
    // An object whose port was chosen keeps it and changes its channel within that port; a hosted
    // one keeps the host's port.
    if (!x->chosen && !x->host) x->port = port_for_channel(ch);
}

void stdout_data(t_stdout *x, t_atom_long n) { x->data = static_cast<short>(clip(n, 0, 127)); }

void stdout_send(t_stdout *x, t_atom_long v) {
    if (!x->enable) return;
    if (x->host && !x->port) x->port = host_port(x->host, false);
    v = clip(v, 0, 127);
    // An empty port is looked up again at each send, so output starts once the channel has a port.
    if (!x->port && !x->host) x->port = port_for_channel(x->channel);
    if (!x->port) return;
    // On channel 1, ctlout with data 7 turns the value 100 into 0xB0, 7, 100, and noteout with
    // data 90 turns 60 into 0x90, 60, 90. bendout sends its constant 0 as the low byte and the
    // value as the high one. A two-byte kind passes data too, but its count leaves it out.
    if (x->swap) sysmidi_sendbytes(x->port, x->count, x->status, x->data, v);
    else sysmidi_sendbytes(x->port, x->count, x->status, v, x->data);
}

// pgmout counts programs from 1: 1 is sent as 0 and 128 as 127. A 0 becomes -1 here, which
// stdout_send clips back to 0.
void stdout_int(t_stdout *x, t_atom_long v) { stdout_send(x, x->pgm ? wrap_sub(v, 1) : v); }
void stdout_float(t_stdout *x, double f) { stdout_int(x, trunc_long(f)); }

void stdout_enable(t_stdout *x, t_atom_long n) { x->enable = n ? 1 : 0; }

void stdout_port(t_stdout *x, t_symbol *s, long argc, t_atom *argv) {
    if (take_port_message(x, s, argc, argv, false)) x->chosen = 1;
}

void stdout_dblclick(t_stdout *x) {
    if (x->host) return;
    t_midiportinfo *chosen = nullptr;
    if (!sysmidi_outputdialog(&x->ob, 0, &chosen)) return;
    x->port = chosen;
    x->chosen = chosen ? 1 : 0;
    if (chosen) x->abbrev = static_cast<char>(chosen->p_abbrev);
}

void stdout_portdeleted(t_stdout *x, t_midiportinfo *port) { forget_port(x, port, false); }

void stdout_assist(t_stdout *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind != kAssistInlet) return;
    const OutClass &c = kOut[x->kind];
    if (index >= 0 && index <= c.extra && c.inlets[index]) assist(dst, "%s", c.inlets[index]);
}

template <int K> void c_stdout() {
    c_new(gensym(kOut[K].name), nullptr, sizeof(t_stdout), 0, 0);
    c_addmess(as_method(stdout_int), ps_int, A_LONG, 0);
    c_addmess(as_method(stdout_float), ps_float, A_FLOAT, 0);
    // "in1" is the inlet next to the left one, so it means the data byte where there are two extra
    // inlets and the channel where there is one.
    if (kOut[K].extra == 2) {
        c_addmess(as_method(stdout_data), ps_in1, A_LONG, 0);
        c_addmess(as_method(stdout_chan), ps_in2, A_LONG, 0);
    } else {
        c_addmess(as_method(stdout_chan), ps_in1, A_LONG, 0);
    }
    c_addmess(as_method(stdout_enable), ps_enable, A_LONG, 0);
    c_addmess(as_method(stdout_port), gensym("port"), A_GIMME, 0);
    c_addmess(as_method(stdout_dblclick), ps_dblclick, A_CANT, 0);
    c_addmess(as_method(stdout_portdeleted), gensym("outportdeleted"), A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
    c_addmess(as_method(stdout_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdout_port), ps_anything, A_GIMME, 0);
}

void *make_stdout(int k, long argc, t_atom *argv) {
    static const method setups[kOutKinds] = {as_method(c_stdout<0>), as_method(c_stdout<1>),
                                             as_method(c_stdout<2>), as_method(c_stdout<3>),
                                             as_method(c_stdout<4>), as_method(c_stdout<5>)};
    const OutClass &c = kOut[k];
    PortArgs a;
    if (!read_port_args(false, c.name, argc, argv, &a)) return nullptr;
    auto *x = static_cast<t_stdout *>(box_obj_new(&s_out_class[k], setups[k]));
    if (!x) return nullptr;
    sysmidi_openports();
    x->kind = k;
    x->host = find_host();
    x->chosen = 0;
    x->port = nullptr;
    if (!x->host) {
        x->chosen = a.found;
        x->port = a.found ? sysmidi_idtoport(a.port, 0) : nullptr;
    }
    x->count = c.count;
    x->enable = 1;
    x->base = c.base;
    x->data = 0;
    x->swap = c.swap;
    x->pgm = k == kPgmout ? 1 : 0;
    t_atom_long channel = a.first;
    if (k == kCtlout) {
        // Without an argument ctlout starts on controller 1. The count tells this case from a
        // written 0, which is kept.
        x->data = static_cast<short>(a.count >= 1 ? clip(a.first, 0, 127) : 1);
        channel = a.second;
    } else if (k == kPolyout) {
        x->data = static_cast<short>(clip(a.first, 0, 127));
        channel = a.second;
    }
    if (c.extra == 2) {
        intin(x, 2);
        intin(x, 1);
    } else {
        intin(x, 1);
    }
    // stdout_chan reads base, chosen and host, so those are set above. Outside a host, when no
    // port was named, it also finds the port.
    stdout_chan(x, channel);
    x->abbrev = static_cast<char>(a.abbrev);
    return x;
}

// ---------------------------------------------------------------------------
// Raw output
// ---------------------------------------------------------------------------

struct t_midiout {
    t_object ob;
    t_midiportinfo *port;
    short enable;
    short abbrev;
    t_object *host;
};

t_messlist *s_midiout_class;

void midiout_int(t_midiout *x, t_atom_long v) {
    if (!x->enable) return;
    if (x->host && !x->port) x->port = host_port(x->host, false);
    if (!x->port) return;
    // Each int is one raw byte, cut to its low eight bits: 400 is sent as 144. Putting whole
    // messages together is up to the sender.
    sysmidi_sendbytes(x->port, 1, v & 0xFF, 0, 0);
}

void midiout_float(t_midiout *x, double f) { midiout_int(x, trunc_long(f)); }

void midiout_list(t_midiout *x, t_symbol *, long argc, t_atom *argv) {
    // Elements that are not longs are skipped, floats included, and the longs go out in order.
    for (long i = 0; i < argc; i++)
        if (argv[i].a_type == A_LONG) midiout_int(x, argv[i].a_w.w_long);
}

void midiout_enable(t_midiout *x, t_atom_long n) { x->enable = n ? 1 : 0; }

void midiout_port(t_midiout *x, t_symbol *s, long argc, t_atom *argv) { take_port_message(x, s, argc, argv, false); }

void midiout_dblclick(t_midiout *x) {
    if (x->host) return;
    t_midiportinfo *chosen = nullptr;
    if (sysmidi_outputdialog(&x->ob, 1, &chosen) && chosen) {
        x->port = chosen;
        x->abbrev = chosen->p_abbrev;
    }
}

void midiout_info(t_midiout *) {
    if (sysmidi_hasdriver()) sysmidi_listinfo();
}

void midiout_portdeleted(t_midiout *x, t_midiportinfo *port) { forget_port(x, port, false); }

void midiout_assist(t_midiout *, void *, t_atom_long kind, t_atom_long, char *dst) {
    if (kind == kAssistInlet) assist(dst, " Raw MIDI Messages");
}

void c_midiout() {
    c_new(gensym("midiout"), nullptr, sizeof(t_midiout), 0, 0);
    c_addmess(as_method(midiout_int), ps_int, A_LONG, 0);
    c_addmess(as_method(midiout_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(midiout_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(midiout_enable), ps_enable, A_LONG, 0);
    c_addmess(as_method(midiout_port), gensym("port"), A_GIMME, 0);
    c_addmess(as_method(midiout_dblclick), ps_dblclick, A_CANT, 0);
    c_addmess(as_method(midiout_info), gensym("info"), 0);
    c_addmess(as_method(midiout_portdeleted), gensym("outportdeleted"), A_CANT, 0);
    c_addmess(as_method(midiout_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(midiout_port), ps_anything, A_GIMME, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// The scheduler's entry points and the constructors
// ---------------------------------------------------------------------------

extern "C" {

void stdin_iterate1(void *head, t_midiportinfo *port, t_atom_long value, t_atom_long channel) {
    if (!head) return;
    static t_symbol *const s_input1 = gensym("input1");
    // The handler is looked up once, on the head, and serves the whole chain, since its objects
    // are of one class. The lookup needs an object, so an empty chain returns first.
    const auto fn = call_as<input1_fn>(zgetfn(static_cast<t_object *>(head), s_input1));
    if (!fn) return;
    chain_walk(head, [&](t_linked *x) { fn(&x->ob, port, value, channel); });
}

void stdin_iterate2(void *head, t_midiportinfo *port, t_atom_long a, t_atom_long b, t_atom_long channel) {
    if (!head) return;
    static t_symbol *const s_input2 = gensym("input2");
    const auto fn = call_as<input2_fn>(zgetfn(static_cast<t_object *>(head), s_input2));
    if (!fn) return;
    chain_walk(head, [&](t_linked *x) { fn(&x->ob, port, a, b, channel); });
}

void midiin_iterate(void *head, t_midiportinfo *port, unsigned char *bytes, t_atom_long count) {
    if (!head) return;
    static t_symbol *const s_input1 = gensym("input1");
    const auto fn = call_as<raw_fn>(zgetfn(static_cast<t_object *>(head), s_input1));
    if (!fn) return;
    // The same byte pointer goes to each object in turn, so the caller's buffer has to stay valid
    // until the walk returns.
    chain_walk(head, [&](t_linked *x) { fn(&x->ob, port, bytes, count); });
}

void *notein_new(t_symbol *s, long argc, t_atom *argv) { return make_stdin(kNotein, s, argc, argv); }
void *ctlin_new(t_symbol *s, long argc, t_atom *argv) { return make_stdin(kCtlin, s, argc, argv); }
void *polyin_new(t_symbol *s, long argc, t_atom *argv) { return make_stdin(kPolyin, s, argc, argv); }
void *pgmin_new(t_symbol *s, long argc, t_atom *argv) { return make_stdin(kPgmin, s, argc, argv); }
void *touchin_new(t_symbol *s, long argc, t_atom *argv) { return make_stdin(kTouchin, s, argc, argv); }
void *bendin_new(t_symbol *s, long argc, t_atom *argv) { return make_stdin(kBendin, s, argc, argv); }

void *midiin_new(t_symbol *, long argc, t_atom *argv) { return make_midiin(kMidiin, argc, argv); }
void *rtin_new(t_symbol *, long argc, t_atom *argv) { return make_midiin(kRtin, argc, argv); }
void *sysexin_new(t_symbol *, long argc, t_atom *argv) { return make_midiin(kSysexin, argc, argv); }

void *noteout_new(t_symbol *, long argc, t_atom *argv) { return make_stdout(kNoteout, argc, argv); }
void *ctlout_new(t_symbol *, long argc, t_atom *argv) { return make_stdout(kCtlout, argc, argv); }
void *polyout_new(t_symbol *, long argc, t_atom *argv) { return make_stdout(kPolyout, argc, argv); }
void *pgmout_new(t_symbol *, long argc, t_atom *argv) { return make_stdout(kPgmout, argc, argv); }
void *touchout_new(t_symbol *, long argc, t_atom *argv) { return make_stdout(kTouchout, argc, argv); }
void *bendout_new(t_symbol *, long argc, t_atom *argv) { return make_stdout(kBendout, argc, argv); }

void *midiout_new(t_symbol *, long argc, t_atom *argv) {
    // Only a port symbol counts; numbers are ignored.
    short id = 0, abbrev = 0, found = 0;
    if (argc > 0 && argv[0].a_type == A_SYM) id = sysmidi_parseport(argv[0].a_w.w_sym, 0, &abbrev, &found);
    auto *x = static_cast<t_midiout *>(box_obj_new(&s_midiout_class, as_method(c_midiout)));
    if (!x) return nullptr;
    sysmidi_openports();
    x->host = find_host();
    x->port = nullptr;
    // An id of 0, as when the box has no port symbol, selects the port at channel offset 0. A
    // hosted object starts without a port, and midiout_int fetches it at the first byte.
    if (!x->host) x->port = id ? sysmidi_idtoport(id, 0) : sysmidi_offsettoport(0, 0);
    x->enable = 1;
    x->abbrev = abbrev;
    return x;
}

// Time code input is registered but not available: the box stays a
// placeholder.
void *tcin_new(t_symbol *, long, t_atom *) {
    object_error(box_being_made(), "tcin: time code input is not available");
    return nullptr;
}

} // extern "C"
