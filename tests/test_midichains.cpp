// The chains of MIDI input objects that the scheduler's packet dispatch
// walks: objects made and freed on one thread while another thread
// dispatches packets, and objects freed by the walk's own thread in answer
// to a packet.  Runs without a MIDI driver, on a port record of its own.
#include "builtin_test_support.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using builtin_test::Obj;
using builtin_test::out;

namespace {

t_midiportinfo new_port() {
    t_midiportinfo p;
    std::memset(&p, 0, sizeof p);
    p.p_status = -1;
    return p;
}

TEST(MidiChains, ObjectsComeAndGoWhileAnotherThreadDispatches) {
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread dispatcher([&] {
        t_midiportinfo port = new_port();
        unsigned char note[] = {0x90, 60, 100};
        unsigned char bytes[] = {0xB0, 7, 1};
        while (!stop.load()) {
            sched_midipacket(&port, note, 0, 3);
            sched_midipacket(&port, bytes, 0, 3);
            sent.fetch_add(1);
        }
    });
    while (sent.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 300; i++) {
        std::vector<t_object *> made;
        for (const char *name : {"notein", "ctlin", "midiin", "notein"}) {
            made.push_back(static_cast<t_object *>(newinstance(gensym(name), 0, nullptr)));
            ASSERT_NE(made.back(), nullptr);
        }
        for (t_object *x : made) freeobject(x);
    }
    stop.store(true);
    dispatcher.join();
    EXPECT_GT(sent.load(), 0);
}

// A receiver that frees a chosen object when it hears a number.
struct t_killer {
    t_object ob;
    t_object *victim;
    long heard;
};
t_messlist *s_killer_class;
void killer_int(t_killer *x, t_atom_long) {
    x->heard++;
    if (x->victim) {
        t_object *v = x->victim;
        x->victim = nullptr;
        freeobject(v);
    }
}
void c_killer() {
    c_new(gensym("midikiller"), nullptr, sizeof(t_killer), 0, 0);
    c_addmess(as_method(killer_int), ps_int, A_LONG, 0);
}

TEST(MidiChains, AnObjectFreedDuringTheWalkIsNotReached) {
    struct Case {
        const char *name;
        bool self; // the object frees itself rather than the next one
    };
    for (const Case c : {Case{"the next object", false}, Case{"itself", true}}) {
        SCOPED_TRACE(c.name);
        auto *older = static_cast<t_object *>(newinstance(gensym("notein"), 0, nullptr));
        auto *newer = static_cast<t_object *>(newinstance(gensym("notein"), 0, nullptr));
        ASSERT_TRUE(older && newer);
        // The chain is newest first: the newer object hears the note first.
        auto *k1 = static_cast<t_killer *>(obj_new(&s_killer_class, as_method(c_killer)));
        auto *k2 = static_cast<t_killer *>(obj_new(&s_killer_class, as_method(c_killer)));
        k1->victim = c.self ? newer : older;
        k1->heard = 0;
        k2->victim = nullptr;
        k2->heard = 0;
        outlet_add(outlet_nth(newer, 0), k1);
        outlet_add(outlet_nth(older, 0), k2);
        t_midiportinfo port = new_port();
        unsigned char note[] = {0x90, 60, 100};
        sched_midipacket(&port, note, 0, 3);
        EXPECT_EQ(k1->heard, 1);
        EXPECT_EQ(k2->heard, c.self ? 1 : 0);
        // The chain is whole afterwards: the survivor still hears notes.
        sched_midipacket(&port, note, 0, 3);
        EXPECT_EQ(k2->heard, c.self ? 2 : 0);
        freeobject(c.self ? older : newer);
        freeobject(&k1->ob);
        freeobject(&k2->ob);
    }
}

} // namespace
