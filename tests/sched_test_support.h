// Shared helpers of the scheduler tests: a fixture that takes the timer
// task out of the way so that time moves only when a test moves it, owner
// objects of two test classes, and a log of callback calls.
#pragma once

#include "zam_test_support.h"

#include "zam/zam.h"

#include <mutex>
#include <string>
#include <vector>

namespace schedtest {

// Sets the timer's time and runs one poll: the logical time is exactly t
// during the poll (within the slop rule) and after it.
inline void poll_at(double t) {
    systimer_settime(t);
    sched_poll();
}

// Empties the global clock queue and runs what the main-thread queue
// holds, so that each test starts from nothing pending.
inline void drain() {
    sched_stop();
    sched_restart();
    for (int i = 0; i < 50; i++) sched_dequeue();
}

// The timer is stopped (time moves only through poll_at and
// systimer_settime), overdrive is off and the throttles are at their
// defaults; the timer runs again afterwards.
class ManualTime : public ::testing::Test {
protected:
    void SetUp() override {
        systimer_stop();
        sched_setoverdrive(0);
        drain();
        sched_setpollthrottle(20, nullptr);
        sched_setqueuethrottle(10, nullptr);
        sched_setslop(25.0, nullptr);
        poll_at(1000);
    }
    void TearDown() override {
        sched_setoverdrive(0);
        drain();
        sched_setpollthrottle(20, nullptr);
        sched_setqueuethrottle(10, nullptr);
        sched_setslop(25.0, nullptr);
        systimer_start();
    }
};

// Owners: objects of an old-style test class.  Classes are built once;
// "schedtest_owner" is the class the tests let the scheduler mark for
// purging, "schedtest_plain" is never marked.
struct Owner {
    t_object ob;
    int id;
};

inline void *owner_setup(void *) {
    c_new(gensym("schedtest_owner"), nullptr, sizeof(Owner), 0, 0);
    return nullptr;
}

inline void *plain_setup(void *) {
    c_new(gensym("schedtest_plain"), nullptr, sizeof(Owner), 0, 0);
    return nullptr;
}

inline Owner *new_owner(int id = 0) {
    static t_messlist *cls = nullptr;
    auto *o = static_cast<Owner *>(obj_new(&cls, as_method(owner_setup)));
    if (o) o->id = id;
    return o;
}

inline Owner *new_plain(int id = 0) {
    static t_messlist *cls = nullptr;
    auto *o = static_cast<Owner *>(obj_new(&cls, as_method(plain_setup)));
    if (o) o->id = id;
    return o;
}

inline t_class *class_of(const void *x) {
    return reinterpret_cast<t_class *>(static_cast<const t_object *>(x)->o_messlist[-1].m_sym);
}

// One callback call: who, at what logical time, on the main thread or not,
// and the message it carried.
struct Call {
    int id;
    double time;
    bool main;
    void *owner;
    std::string sel;
    std::vector<t_atom> atoms;
};

class Log {
public:
    void add(Call c) {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back(std::move(c));
    }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }
    std::vector<int> ids() const {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<int> out;
        for (auto &c : m_calls) out.push_back(c.id);
        return out;
    }
    size_t size() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls.size();
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

inline Log &journal() {
    static Log l;
    return l;
}

// A tag handed to clock and queue callbacks as their argument.  A clock
// reads its owner's header words to find the owner's scheduler, so a tag
// is as large as an object header.
struct Tag {
    int id;
    void *pad[4];
};

inline void *log_tick(void *arg) {
    journal().add({static_cast<Tag *>(arg)->id, zam_clock_gettime(), systhread_ismainthread() != 0, arg, "", {}});
    return nullptr;
}

// A callback of the deferred and scheduled families: the owner's id (or -1
// for a null owner), the selector and the atoms.
inline void *log_message(void *owner, t_symbol *s, t_atom_long argc, t_atom *argv) {
    Call c;
    c.id = owner ? static_cast<Owner *>(owner)->id : -1;
    c.time = zam_clock_gettime();
    c.main = systhread_ismainthread() != 0;
    c.owner = owner;
    c.sel = s ? s->s_name : "";
    for (t_atom_long i = 0; i < argc; i++) c.atoms.push_back(argv[i]);
    journal().add(std::move(c));
    return nullptr;
}

inline method log_tick_m() { return as_method(log_tick); }
inline method log_message_m() { return as_method(log_message); }

} // namespace schedtest
