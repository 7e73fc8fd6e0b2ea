// The stack guard (runaway chains, disabled top patchers, the overflow
// message and its dismissal) and the message-stack debugger's hooks.
#include "zam_test_support.h"

#include "core/runtime/inletoutlet_internal.h"

#include <pthread.h>

#include <string>
#include <vector>

namespace {

const char kOverflow[] = "stack overflow -- outlets are disabled until this message is cleared";

// ---- A stand-in for the patcher model ----

struct FakePatcher {
    // The object header comes first, so a t_object pointer can be cast to this type and back.
    t_object ob;
    FakePatcher *parent; // null for a top patcher
    char disabled;
    std::vector<std::string> *shown;
    t_object *listener;
};

// Climbs to the patcher without a parent; a top patcher answers itself.
t_object *fake_toppatcher(t_object *p) {
    auto *x = reinterpret_cast<FakePatcher *>(p);
    while (x->parent) x = x->parent;
    return &x->ob;
}
char fake_get(t_object *p) { return reinterpret_cast<FakePatcher *>(p)->disabled; }
void fake_set(t_object *p, char on) { reinterpret_cast<FakePatcher *>(p)->disabled = on; }
// Only records the text and who sent it. Nothing is dismissed here: the owner waits until a test
// or TearDown sends it "errordismissed".
void fake_error(t_object *p, t_object *, const char *text, t_object *owner, void *) {
    auto *x = reinterpret_cast<FakePatcher *>(p);
    x->shown->push_back(text);
    x->listener = owner;
}
const t_zam_patcherservices kFake = {fake_toppatcher, fake_get, fake_set, fake_error};

// Shared by several classes: loop_int counts in `hops`, while sink_int and throw_int count in
// `got`.
struct Node {
    t_object ob;
    void *out;
    long hops;
    long got;
};

// Counts before sending, so the call whose send is cut is counted too. The addition is unsigned
// because overflow of a signed integer is undefined. Once loop() has connected the outlet to its
// own object, each send re-enters this method one level deeper.
void *loop_int(Node *x, t_atom_long n) {
    x->hops++;
    outlet_int(x->out, static_cast<t_atom_long>(static_cast<t_atom_ulong>(n) + 1u));
    return nullptr;
}
void *sink_int(Node *x, t_atom_long) {
    x->got++;
    return nullptr;
}

// The class is built on first use and kept for later tests. addint names no class, so it has to
// stand between the c_setup and c_install of the class it is meant for.
t_messlist *node_ml() {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("sg_node"), 0, nullptr);
        c_new(gensym("sg_node"), nullptr, sizeof(Node), 0, 0);
        addint(as_method(loop_int));
        c_install(&m);
        return m;
    }();
    return ml;
}

t_messlist *sink_ml() {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("sg_sink"), 0, nullptr);
        c_new(gensym("sg_sink"), nullptr, sizeof(Node), 0, 0);
        addint(as_method(sink_int));
        c_install(&m);
        return m;
    }();
    return ml;
}

t_messlist *patcher_ml() {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("sg_patcher"), 0, nullptr);
        c_new(gensym("sg_patcher"), nullptr, sizeof(FakePatcher), 0, 0);
        c_install(&m);
        return m;
    }();
    return ml;
}

// Runs the guard against fake patchers. The services installed in SetUp lead the guard to
// FakePatcher, which holds the disabled flag and collects shown messages in `shown`. node() ties
// an object to a patcher through "#P"; with a null patcher the object has no top patcher to
// disable.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override { outlet_setpatcherservices(&kFake); }
    // The order matters. Pending messages are dismissed while their listeners are still there, and
    // the queue is run before the objects and patchers it may refer to are freed. The services go
    // last, as the steps before may still call them. A listener that a test has dismissed must be
    // null by now, or it is told twice.
    void TearDown() override {
        for (auto *p : patchers)
            if (p->listener) object_method(p->listener, gensym("errordismissed"), 0);
        sched_dequeue();
        for (auto *o : objs) freeobject(o);
        for (auto *p : patchers) freeobject(&p->ob);
        outlet_setpatcherservices(nullptr);
        outlet_resume();
    }
    FakePatcher *patcher(FakePatcher *parent = nullptr) {
        auto *p = static_cast<FakePatcher *>(c_newobject(patcher_ml()));
        p->parent = parent;
        p->disabled = 0;
        p->shown = &shown;
        p->listener = nullptr;
        patchers.push_back(p);
        return p;
    }
    Node *node(t_messlist *ml, FakePatcher *in) {
        auto *x = static_cast<Node *>(c_newobject(ml));
        x->out = intout(x);
        x->hops = x->got = 0;
        // This entry is what places the object in a patcher; without it, overflow takes the path
        // with nothing to disable.
        if (in) object_obex_storeflags(x, gensym("#P"), &in->ob, 1);
        objs.push_back(&x->ob);
        return x;
    }
    // An object that sends its int to itself: a runaway chain.
    Node *loop(FakePatcher *in) {
        Node *x = node(node_ml(), in);
        outlet_add(x->out, x);
        return x;
    }
    std::vector<std::string> shown;
    std::vector<FakePatcher *> patchers;
    std::vector<t_object *> objs;
};

TEST_F(GuardTest, RunawayChainStopsAndDisablesItsTopPatcherUntilDismissed) {
    FakePatcher *top = patcher();
    FakePatcher *sub = patcher(top);
    Node *l = loop(sub);
    Node *other = node(sink_ml(), top);
    Node *sink = node(sink_ml(), nullptr);
    outlet_add(other->out, sink);

    PostCapture cap;
    outlet_int(l->out, 0);
    // A loose lower bound: the exact depth depends on the size of the stack and of each frame.
    EXPECT_GT(l->hops, 1000);
    EXPECT_EQ(cap.count(), 0u) << cap.dump(); // the sending calls post nothing
    // The loop sits in `sub`, but the flag is set on the patcher at the top of the chain of
    // parents.
    EXPECT_EQ(top->disabled, 1);
    EXPECT_EQ(object_patcher_outletsdisabled(&l->ob), 1);

    // The message reaches the patcher from the main thread's queue.
    EXPECT_TRUE(shown.empty());
    sched_dequeue();
    EXPECT_EQ(shown, (std::vector<std::string>{kOverflow}));
    ASSERT_NE(top->listener, nullptr);

    // Every outlet in that top patcher is silent, others still send.
    const long hops = l->hops;
    // A null return means the send was refused. The unchanged hop count shows that the loop's
    // method wasn't entered even once.
    EXPECT_EQ(outlet_int(l->out, 0), nullptr);
    EXPECT_EQ(outlet_int(other->out, 1), nullptr);
    EXPECT_EQ(l->hops, hops);
    EXPECT_EQ(sink->got, 0);
    // `sink` has no patcher, so it may still send into the disabled one. The two are now connected
    // both ways, but sink_int doesn't forward, so no loop arises.
    outlet_add(sink->out, other);
    EXPECT_NE(outlet_int(sink->out, 1), nullptr);

    object_method(top->listener, gensym("errordismissed"), 0);
    // Cleared by hand because the fake doesn't do it, and TearDown would otherwise dismiss the
    // message a second time.
    top->listener = nullptr;
    EXPECT_EQ(top->disabled, 0);
    EXPECT_NE(outlet_int(other->out, 1), nullptr);
    // Exactly one: the message refused earlier was dropped, not kept for later delivery.
    EXPECT_EQ(sink->got, 1);
}

TEST_F(GuardTest, EachPatcherGetsItsOwnMessage) {
    FakePatcher *a = patcher();
    FakePatcher *b = patcher();
    Node *la = loop(a);
    Node *lb = loop(b);
    outlet_int(la->out, 0);
    outlet_int(lb->out, 0);
    sched_dequeue();
    EXPECT_EQ(shown, (std::vector<std::string>{kOverflow, kOverflow}));
    // One for each top patcher whose message is still up: two here, and one after `a` is
    // dismissed, while `b` stays disabled.
    EXPECT_EQ(zam_io::g_overflow_count.load(), 2);
    object_method(a->listener, gensym("errordismissed"), 0);
    a->listener = nullptr;
    EXPECT_EQ(zam_io::g_overflow_count.load(), 1);
    EXPECT_EQ(object_patcher_outletsdisabled(&la->ob), 0);
    EXPECT_EQ(object_patcher_outletsdisabled(&lb->ob), 1);
}

TEST_F(GuardTest, WithoutATopPatcherTheChainIsCutAndSendingGoesOn) {
    Node *l = loop(nullptr);
    outlet_int(l->out, 0);
    EXPECT_GT(l->hops, 1000);
    // With no patcher to disable, nothing waits for dismissal, so the count stays at zero and no
    // message is queued.
    EXPECT_EQ(zam_io::g_overflow_count.load(), 0);
    sched_dequeue();
    EXPECT_TRUE(shown.empty());
    const long hops = l->hops;
    outlet_int(l->out, 0); // cut again, not refused up front
    EXPECT_GT(l->hops, hops + 1000);
}

// A relay sends its int on through two outlets: first into `first`, then
// into `second`.
struct Relay {
    t_object ob;
    void *first;
    void *second;
};

// Ignores what the first send returns and always tries the second, so only the guard can keep the
// message from `second`.
void *relay_int(Relay *x, t_atom_long n) {
    outlet_int(x->first, n);
    outlet_int(x->second, n);
    return nullptr;
}

t_messlist *relay_ml() {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("sg_relay"), 0, nullptr);
        c_new(gensym("sg_relay"), nullptr, sizeof(Relay), 0, 0);
        addint(as_method(relay_int));
        c_install(&m);
        return m;
    }();
    return ml;
}

struct Thrown {};

// Counts before throwing, so `got` shows how many messages arrived even though none returned
// normally.
void *throw_int(Node *x, t_atom_long) {
    x->got++;
    throw Thrown{};
}

t_messlist *thrower_ml() {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("sg_thrower"), 0, nullptr);
        c_new(gensym("sg_thrower"), nullptr, sizeof(Node), 0, 0);
        addint(as_method(throw_int));
        c_install(&m);
        return m;
    }();
    return ml;
}

// Sends from a frame about 2 KB deeper than its caller's (the store after
// the call keeps it from being a jump that leaves this frame first).
__attribute__((noinline)) void send_from_deeper(void *out, t_atom_long v) {
    volatile char pad[2048];
    pad[0] = 1;
    // pad[0] is 1, so the value sent is v + 1 - 1, which is v. The volatile read keeps the buffer
    // in use.
    outlet_int(out, v + pad[0] - 1);
    pad[1] = 2;
}

TEST_F(GuardTest, AChainCutInsideAnotherCallStaysCutUntilTheOutermostCallReturns) {
    // Sending into a relay: its first outlet runs away, then its second
    // outlet would reach a sink.  The message being unwound stops
    // everywhere until the call that started it returns, whatever kind of
    // outlet started it; then sending goes on.  Called directly, the relay
    // starts two messages: the second one goes through.
    for (const char *start : {"typed", "untyped", "relay itself"}) {
        SCOPED_TRACE(start);
        Node *l = loop(nullptr);
        Node *sink = node(sink_ml(), nullptr);
        auto *r = static_cast<Relay *>(c_newobject(relay_ml()));
        objs.push_back(&r->ob);
        r->second = intout(r);
        r->first = intout(r);
        outlet_add(r->first, l);
        outlet_add(r->second, sink);
        Node *src = nullptr;
        if (std::string(start) == "typed") {
            src = node(sink_ml(), nullptr);
            outlet_add(src->out, r);
            outlet_int(src->out, 0);
        } else if (std::string(start) == "untyped") {
            auto *u = static_cast<Node *>(c_newobject(sink_ml()));
            objs.push_back(&u->ob);
            // An outlet made without a type, in place of intout, so that the outermost call starts
            // from the other kind of outlet.
            u->out = outlet_new(u, nullptr);
            outlet_add(u->out, r);
            outlet_int(u->out, 0);
        } else {
            relay_int(r, 0);
        }
        // Called directly, the relay's first send is itself the outermost call; it has returned,
        // and the unwinding has ended, before the second send, so the sink gets 1. Started through
        // `src` or `u`, that outer call is still running during the second send, so the sink gets
        // 0.
        const long direct = std::string(start) == "relay itself" ? 1 : 0;
        EXPECT_GT(l->hops, 1000);
        EXPECT_EQ(sink->got, direct);
        EXPECT_EQ(zam_io::g_overflow_count.load(), 0);
        // The thread is not left unwinding: the next message goes through.
        EXPECT_NE(outlet_int(r->second, 1), nullptr);
        EXPECT_EQ(sink->got, direct + 1);
    }
}

TEST_F(GuardTest, ACallLeftByAnExceptionDoesNotKeepLaterOverflowsFromEnding) {
    Node *a = node(sink_ml(), nullptr);
    Node *thrower = node(thrower_ml(), nullptr);
    outlet_add(a->out, thrower);
    // The last one leaves the shallower frame.
    for (int i = 0; i < 3; i++) {
        EXPECT_THROW(send_from_deeper(a->out, 0), Thrown);
        EXPECT_THROW(outlet_int(a->out, 0), Thrown);
    }
    EXPECT_EQ(thrower->got, 6);

    // A runaway chain started deeper in the stack than the calls the
    // exceptions left still ends, and sending goes on after it.
    Node *l = loop(nullptr);
    Node *sink = node(sink_ml(), nullptr);
    send_from_deeper(l->out, 0);
    EXPECT_GT(l->hops, 1000);
    EXPECT_EQ(zam_io::g_overflow_count.load(), 0);
    outlet_add(a->out, sink);
    // With the thrower disconnected, the outlet that was left by exceptions delivers normally to
    // the sink.
    outlet_rm(a->out, thrower);
    send_from_deeper(a->out, 1);
    EXPECT_EQ(sink->got, 1);
    const long hops = l->hops;
    // The second run must climb by another 1000 hops, which shows it was cut at depth again and
    // not refused at its start.
    send_from_deeper(l->out, 0);
    EXPECT_GT(l->hops, hops + 1000);
}

// Uses up most of the thread's stack before the first outlet call, so that
// a limit measured from that frame would lie past the stack's real end.
struct DeepRun {
    Node *loop;
    int burn;
};

// Each level holds at least 1 KB, so going from 600 down to 0 puts 601 frames and over 600 KB on
// the stack before the first send. Reading pad[0] after the recursive call, even times 0, keeps
// the frame alive and the call from becoming a jump.
long burn_then_send(DeepRun *r, int kb) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(kb);
    if (kb > 0) return burn_then_send(r, kb - 1) + pad[0] * 0;
    outlet_int(r->loop->out, 0);
    return pad[0];
}

void *deep_thread(void *arg) {
    auto *r = static_cast<DeepRun *>(arg);
    burn_then_send(r, r->burn);
    return nullptr;
}

TEST_F(GuardTest, LimitComesFromTheThreadsRealStackEvenWhenTheFirstCallIsDeep) {
    Node *l = loop(nullptr);
    DeepRun run{l, 600};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 2u << 20 is 2,097,152 bytes, or 2 MB, set explicitly so that the test doesn't depend on the
    // platform's default thread stack.
    pthread_attr_setstacksize(&attr, 2u << 20);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, deep_thread, &run), 0);
    // The join comes before `hops` is read and keeps `run`, a local of this function, alive while
    // the thread uses it.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    // A lower bound than elsewhere, since part of a small stack is already used. A limit past the
    // stack's end would show as a crash, not as a failed check.
    EXPECT_GT(l->hops, 100);
}

// ---- The debugger ----

struct Probe {
    t_object ob;
    void *out;
    std::vector<std::string> *log;
    int id;
    bool abort_here;
};

// Logs the depth on entry, before sending on, so the lines follow the order of arrival. With
// abort_here set it sends once more after the abort, to record whether that send is refused.
void *probe_int(Probe *x, t_atom_long n) {
    x->log->push_back(std::to_string(x->id) + " depth " + std::to_string(msg_stack_objectcount()));
    if (x->abort_here) {
        msg_debug_abort();
        x->log->push_back(std::string("send after abort ") + (outlet_int(x->out, n) ? "ran" : "stopped"));
        return nullptr;
    }
    if (x->out) outlet_int(x->out, n);
    return nullptr;
}

struct App {
    t_object ob;
    std::vector<std::string> *log;
    t_object *watch;
};

// Logs what the debugger reports while a message is halted, then returns at once, which lets the
// halted message go on.
void *app_run(App *x) {
    x->log->push_back("trace loop: contains " + std::to_string(msg_stack_contains_object(x->watch)) + " canstep " +
                      std::to_string(msg_debug_canstep()));
    return nullptr;
}

// Tracing is on for the whole of each test and off again before the objects are freed. All probes
// write into the one `log`, so its order is the order of events across them.
class DebuggerTest : public ::testing::Test {
protected:
    void SetUp() override { msg_debug_settrace(1); }
    void TearDown() override {
        msg_debug_settrace(0);
        for (auto *o : objs) freeobject(o);
        // The watchpoint test points this at an object freed just above, so it is cleared before
        // anything can look it up again.
        gensym("zamapplication")->s_thing = nullptr;
    }
    Probe *probe(int id) {
        static t_messlist *ml = [] {
            t_messlist *m = nullptr;
            c_setup(nullptr, gensym("sg_probe"), 0, nullptr);
            c_new(gensym("sg_probe"), nullptr, sizeof(Probe), 0, 0);
            addint(as_method(probe_int));
            c_install(&m);
            return m;
        }();
        auto *x = static_cast<Probe *>(c_newobject(ml));
        x->out = outlet_new(x, nullptr);
        x->log = &log;
        x->id = id;
        x->abort_here = false;
        objs.push_back(&x->ob);
        return x;
    }
    std::vector<std::string> log;
    std::vector<t_object *> objs;
};

TEST_F(DebuggerTest, EveryMessageInTransitIsOnTheStack) {
    Probe *a = probe(1), *b = probe(2), *c = probe(3);
    outlet_add(a->out, b);
    outlet_add(b->out, c);
    outlet_int(a->out, 1);
    // The probe `a` logs nothing because the test sends from its outlet directly. b sees one
    // message in transit, a to b; c sees two, with b to c on top.
    EXPECT_EQ(log, (std::vector<std::string>{"2 depth 1", "3 depth 2"}));
    EXPECT_EQ(msg_stack_objectcount(), 0);
}

TEST_F(DebuggerTest, AbortReturnsEveryPendingCallAndEmptiesTheStack) {
    Probe *a = probe(1), *b = probe(2), *c = probe(3), *d = probe(4);
    outlet_add(a->out, d); // served after b
    outlet_add(a->out, b);
    outlet_add(b->out, c);
    b->abort_here = true;
    outlet_int(a->out, 1);
    // Neither c nor d appears: the abort stops b's own send and also the remaining connection of
    // a's outlet, which would have reached d next.
    EXPECT_EQ(log, (std::vector<std::string>{"2 depth 1", "send after abort stopped"}));
    EXPECT_EQ(msg_stack_objectcount(), 0);
    log.clear();
    b->abort_here = false;
    outlet_int(a->out, 1); // the next chain runs normally
    // d is at depth 1, not 3, because the messages to b and c have left the stack by the time it
    // is served.
    EXPECT_EQ(log, (std::vector<std::string>{"2 depth 1", "3 depth 2", "4 depth 1"}));
}

TEST_F(DebuggerTest, WatchpointBreakStopsBeforeTheReceiverRuns) {
    static t_class *appc = [] {
        t_class *k = class_new("sg_app", nullptr, nullptr, sizeof(App), nullptr, 0);
        class_addmethod(k, as_method(app_run), "run", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    Probe *a = probe(1), *b = probe(2);
    auto *app = static_cast<App *>(object_alloc(appc));
    app->log = &log;
    app->watch = &b->ob;
    objs.push_back(&app->ob);
    // The debugger finds the application through this symbol, so it must be set before the send.
    gensym("zamapplication")->s_thing = &app->ob;
    outlet_add(a->out, b);
    outlet_addmonitor(a->out, nullptr, b, gensym("monitor"), 2);
    outlet_int(a->out, 1);
    // The application's line comes first and already finds b on the stack, so the break falls
    // after the message is recorded but before b's method runs. b then runs as usual at depth 1.
    EXPECT_EQ(log, (std::vector<std::string>{"trace loop: contains 1 canstep 1", "2 depth 1"}));
    // Stepping was possible only during the break; once the send has returned, it is 0 and b is
    // off the stack.
    EXPECT_EQ(msg_debug_canstep(), 0);
    EXPECT_EQ(msg_stack_contains_object(&b->ob), 0);
}

} // namespace
