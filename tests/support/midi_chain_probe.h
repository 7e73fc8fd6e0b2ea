// Probes that take the place of the MIDI input objects in the chains that
// the scheduler's packet dispatch walks, for tests of the dispatch itself:
// each probe is an object laid out as the input objects are (header, then
// the next object of its chain), whose "input1" or "input2" method hands
// what it got to a function of the test.
#pragma once

#include "zam/zam.h"

#include <functional>
#include <vector>
#include <string>

// The chain heads of the MIDI input objects.
extern "C" {
extern void *g_midi_notein, *g_midi_ctlin, *g_midi_polyin, *g_midi_touchin, *g_midi_bendin, *g_midi_pgmin,
    *g_midi_midiin, *g_midi_sysexin, *g_midi_rtin;
}

namespace midiprobe {

struct Probe {
    t_object ob;
    void *next; // the chain link, as in every input object
    const char *chain;
};

// What a probe heard: its chain's name, the port, and the values (a, b,
// channel for channel chains; the bytes for raw chains).
using Heard = std::function<void(const Probe *, t_midiportinfo *, const std::vector<long> &)>;
inline Heard &heard() {
    static Heard h;
    return h;
}

inline void channel1(Probe *x, t_midiportinfo *port, t_atom_long v, t_atom_long ch) {
    if (heard()) heard()(x, port, {static_cast<long>(v), static_cast<long>(ch)});
}
inline void channel2(Probe *x, t_midiportinfo *port, t_atom_long a, t_atom_long b, t_atom_long ch) {
    if (heard()) heard()(x, port, {static_cast<long>(a), static_cast<long>(b), static_cast<long>(ch)});
}
inline void raw(Probe *x, t_midiportinfo *port, unsigned char *bytes, t_atom_long count) {
    std::vector<long> v;
    for (t_atom_long i = 0; i < count; i++) v.push_back(bytes[i]);
    if (heard()) heard()(x, port, v);
}

inline t_messlist *&channel_class() {
    static t_messlist *c = nullptr;
    return c;
}
inline t_messlist *&raw_class() {
    static t_messlist *c = nullptr;
    return c;
}
inline void c_channel() {
    c_new(gensym("midichannelprobe"), nullptr, sizeof(Probe), 0, 0);
    c_addmess(as_method(channel1), gensym("input1"), A_CANT, 0);
    c_addmess(as_method(channel2), gensym("input2"), A_CANT, 0);
}
inline void c_raw() {
    c_new(gensym("midirawprobe"), nullptr, sizeof(Probe), 0, 0);
    c_addmess(as_method(raw), gensym("input1"), A_CANT, 0);
}

// Puts one probe at the head of each chain (nothing else is in them) for
// the life of the object, and empties the chains afterwards.
class Chains {
public:
    Chains() {
        struct Slot {
            void **head;
            const char *name;
            bool raw;
        };
        const Slot slots[] = {{&g_midi_notein, "note", false},  {&g_midi_ctlin, "ctl", false},
                              {&g_midi_polyin, "poly", false},  {&g_midi_touchin, "touch", false},
                              {&g_midi_bendin, "bend", false},  {&g_midi_pgmin, "pgm", false},
                              {&g_midi_midiin, "raw", true},    {&g_midi_sysexin, "sysex", true},
                              {&g_midi_rtin, "rt", true}};
        for (const Slot &s : slots) {
            auto *p = static_cast<Probe *>(s.raw ? obj_new(&raw_class(), as_method(c_raw))
                                                 : obj_new(&channel_class(), as_method(c_channel)));
            p->next = nullptr;
            p->chain = s.name;
            *s.head = p;
            m_heads.push_back({s.head, p});
        }
    }
    ~Chains() {
        for (auto &h : m_heads) {
            *h.first = nullptr;
            freeobject(&h.second->ob);
        }
    }
    Chains(const Chains &) = delete;
    Chains &operator=(const Chains &) = delete;
    // Takes a chain's probe out (and puts it back).
    void remove(void **head) { *head = nullptr; }
    void restore(void **head) {
        for (auto &h : m_heads)
            if (h.first == head) *head = h.second;
    }

private:
    std::vector<std::pair<void **, Probe *>> m_heads;
};

} // namespace midiprobe
