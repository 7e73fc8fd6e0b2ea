// A watched connection used from two threads at once: the scheduler
// thread sends through it (clocks fired by the timer in overdrive) while
// the main thread reads what the watchpoint recorded, resets its count and
// switches and clears its ring.  Run under the thread checker too.
#include "zam_test_support.h"

#include "zam/zam.h"
#include "zam/zam_wiretap.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A clock callback pushes 6000 messages from node to node over a watched connection while the main
// thread loops over the tap's and its ring's read, reset, switch and clear calls. What both
// threads of the test change or poll is atomic, and the target and clock are set before the clock
// is armed. The loop ends on the sender's finish flag or after 60 seconds, and the timer settings
// are put back before the results are judged. Exact values are checked at the end, once nothing is
// sent concurrently.
struct Node {
    t_object ob;
    void *out;
};

// Relaxed increments are enough for a plain total; the main thread reads it after seeing the
// sender's done flag.
std::atomic<long> g_received{0};

void *node_int(Node *, t_atom_long) {
    g_received.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}
void *node_list(Node *, t_symbol *, long, t_atom *) {
    g_received.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}
void *node_anything(Node *, t_symbol *, long, t_atom *) {
    g_received.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

// The static's initialiser registers the class on the first call, so both nodes share one class.
t_messlist *node_class() {
    static t_messlist *m = [] {
        t_messlist *ml = nullptr;
        c_setup(nullptr, gensym("test_wiretap_node"), 0, nullptr);
        c_new(gensym("test_wiretap_node"), nullptr, sizeof(Node), 0, 0);
        addint(as_method(node_int));
        addlist(as_method(node_list));
        addanything(as_method(node_anything));
        c_install(&ml);
        return ml;
    }();
    return m;
}

// The sending side: each firing sends a burst of differently sized
// messages and sets itself again until the target is reached.
struct Sender {
    void *out = nullptr;
    t_clock *clock = nullptr;
    // Written by fire alone, so its separate load and increment can't lose a step.
    std::atomic<long> sent{0};
    std::atomic<long> off_timer{0}; // firings that were not on the timer thread
    std::atomic<bool> done{false};
    long target = 0;
};

void fire(Sender *s) {
    if (!systhread_istimerthread()) s->off_timer.fetch_add(1);
    t_atom av[300];
    for (int i = 0; i < 300; i++) atom_setlong(av + i, i);
    // At most 20 messages a firing, so 6000 take 300 firings.
    for (int k = 0; k < 20 && s->sent.load() < s->target; k++) {
        const long n = s->sent.load();
        switch (n % 3) {
        case 0: outlet_int(s->out, static_cast<t_atom_long>(n)); break;
        // Here n % 3 is 1, so the longest list has 1 + 298 = 299 atoms, within av.
        case 1: outlet_list(s->out, nullptr, static_cast<short>(1 + n % 300), av); break;
        default: outlet_anything(s->out, gensym("tick"), static_cast<short>(n % 5), av); break;
        }
        s->sent.fetch_add(1);
    }
    // The clock is armed again or done is set, not both, so no firing follows done.
    if (s->sent.load() < s->target) clock_fdelay(s->clock, 0.5);
    else s->done.store(true);
}

TEST(WiretapThreads, SchedulerThreadSendsWhileTheMainThreadReads) {
    auto *src = static_cast<Node *>(c_newobject(node_class()));
    auto *dst = static_cast<Node *>(c_newobject(node_class()));
    src->out = outlet_new(src, nullptr);
    ASSERT_EQ(outlet_add(src->out, dst), 0);
    t_object *tap = wiretap_new(src->out, &src->ob, &dst->ob, dst, nullptr, nullptr, 0, WIRETAP_FLAG_WATCH);
    ASSERT_NE(tap, nullptr);
    t_object *ring = wiretap_get_history(tap);

    g_received = 0;
    Sender s;
    s.out = src->out;
    s.target = 6000;
    s.clock = clock_new(&s, as_method(fire));
    const short overdrive = sched_getoverdrive();
    const t_atom_long started = systimer_started();
    sched_setoverdrive(1);
    if (!started) systimer_start();
    clock_fdelay(s.clock, 1);

    long reads = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!s.done.load() && std::chrono::steady_clock::now() < deadline) {
        t_atom last[WIRETAP_LASTMESSAGE_MAX];
        const t_atom_long length = wiretap_getlastmessage(tap, WIRETAP_LASTMESSAGE_MAX, last);
        // 299 atoms is the longest list sent, so 301 leaves room for a selector.
        EXPECT_LE(length, 301);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(tap, gensym("lastmessage"), &ac, &av);
        if (av) sysmem_freeptr(av);
        t_atom_long size = 0;
        char *text = nullptr;
        wiretap_getlastmessagetext(tap, &size, &text);
        if (text) sysmem_freeptr(text);
        (void)wiretap_get_count(tap);
        char recent[256];
        history_textrecent(ring, 3, sizeof recent, recent);
        t_atom a;
        const t_atom_long stored = history_getcount(ring);
        // Only this thread clears the ring, so the count can't fall to zero before the newest
        // entry is read.
        if (stored > 0) {
            EXPECT_EQ(history_getatom(ring, stored - 1, &a), 0);
        }
        if (reads % 50 == 0) {
            history_totext(ring, 1, &size, &text);
            if (text) sysmem_freeptr(text);
        }
        if (reads % 97 == 0) wiretap_resetcount(tap);
        // Pass 0 switches recording on, pass 131 off, pass 262 on again.
        if (reads % 131 == 0) wiretap_set_historyon(tap, (reads / 131) % 2 ? 0 : 1);
        if (reads % 211 == 0) history_clear(ring);
        reads++;
        std::this_thread::yield();
    }
    // Restored before the assertion below, which leaves the test at once when it fails.
    sched_setoverdrive(overdrive);
    if (!started) systimer_stop();
    ASSERT_TRUE(s.done.load()) << "sent " << s.sent.load();
    EXPECT_EQ(s.off_timer.load(), 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(g_received.load(), s.target);

    // Once the sending has stopped the record is exact again.
    wiretap_resetcount(tap);
    wiretap_set_historyon(tap, 1);
    history_clear(ring);
    // Sent from the main thread, so the call has delivered the message before the checks below.
    outlet_int(src->out, 77);
    EXPECT_EQ(wiretap_get_count(tap), 1);
    t_atom last;
    EXPECT_EQ(wiretap_getlastmessage(tap, 1, &last), 1);
    EXPECT_EQ(atom_getlong(&last), 77);
    EXPECT_EQ(history_getcount(ring), 1);

    // The clock holds the address of the local Sender, so it goes before that leaves scope.
    freeobject(reinterpret_cast<t_object *>(s.clock));
    wiretap_remove(tap);
    object_free(tap);
    freeobject(&src->ob);
    freeobject(&dst->ob);
}

} // namespace
