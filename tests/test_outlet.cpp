// Outlets and connections: sending order, typed and untyped dispatch,
// connection checks, disconnection, monitors, lists and grab sending.
#include "zam_test_support.h"
#include "message_recorder.h"

#include "core/runtime/inletoutlet_internal.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace recorder;

// Logged text takes the form "id:text", so a receiver with id 1 that gets 4 leaves "1:foo 4". The
// tests compare whole logs, so changing this wording breaks their expected strings.
void *rec_foo(Rec *x, t_atom_long n) {
    record(x, "foo " + std::to_string(n));
    return nullptr;
}
// Only the call is logged, not which outlet was passed, so a test using this can tell who was
// notified but not about what.
void *rec_userconnect(Rec *x, void *outlet) {
    record(x, "userconnect");
    return nullptr;
}
// A nonzero answer means refusal: outlet_canadd then gives 0 and outlet_add gives 1, even if the
// receiver has a matching method.
t_atom_long rec_checkin_refuse(Rec *, t_symbol *) { return 1; }

// Beyond the recorder's own messages: "foo", a "checkin" that refuses every
// connection, "userconnect".
enum More { kFoo = 32, kCheckinNo = 64, kUser = 128 };

// Makes and installs a receiver class whose methods are chosen by the bits in `has`. The add calls
// name no class, so they must stand between c_setup and c_install, which fills in the list
// returned here. Callers pass a name of their own for each class or keep the result in a static.
t_messlist *build(const char *name, int has) {
    t_messlist *ml = nullptr;
    c_setup(nullptr, gensym(name), 0, nullptr);
    c_new(gensym(name), nullptr, sizeof(Rec), 0, 0);
    add_methods(has);
    if (has & kFoo) addmess(as_method(rec_foo), "foo", A_LONG, 0);
    if (has & kCheckinNo) addmess(as_method(rec_checkin_refuse), "checkin", A_CANT, 0);
    if (has & kUser) addmess(as_method(rec_userconnect), "userconnect", A_CANT, 0);
    c_install(&ml);
    return ml;
}

// Built on the first call and then shared by the tests. Its class name "ot_all" is part of the
// connection error that CheckTest expects, because the sending object there is of this class.
t_messlist *all_ml() {
    static t_messlist *ml = build("ot_all", kBang | kInt | kFloat | kList | kAny | kFoo | kUser);
    return ml;
}

// Owns the objects made through obj() and all(), and starts each test with an empty log, since
// g_log is global and would otherwise carry over entries from the test before.
class OutletTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    // Frees in creation order, so a sender made first goes before its receivers. An object that a
    // test frees itself must not be in objs at this point, or it would be freed twice.
    void TearDown() override {
        for (auto *o : objs) freeobject(&o->ob);
    }
    // The id becomes the prefix of the object's log entries. The pointer stays owned by objs, so
    // callers must not free it without taking it out first.
    Rec *obj(t_messlist *ml, int id) {
        objs.push_back(make(ml, id));
        return objs.back();
    }
    Rec *all(int id) { return obj(all_ml(), id); }
    std::vector<Rec *> objs;
};

// ---- Sending order ----

TEST_F(OutletTest, NewestConnectionReceivesFirst) {
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    Rec *a = all(1), *b = all(2), *c = all(3);
    ASSERT_EQ(outlet_add(out, a), 0);
    ASSERT_EQ(outlet_add(out, b), 0);
    ASSERT_EQ(outlet_add(out, c), 0);
    // A delivered send returns the value 1 cast to a pointer. A send through a null outlet returns
    // nullptr instead, as BadTargetsAreRefusedWithoutCrashing checks.
    EXPECT_EQ(outlet_int(out, 5), reinterpret_cast<void *>(1));
    // Each connection goes to the front of the list: after adding a, b and c the order is c, b, a,
    // hence ids 3, 2, 1. outlet_get then answers the front one, c.
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:int 5", "2:int 5", "1:int 5"}));
    EXPECT_EQ(outlet_get(out), c);
}

// A receiver that sends on from inside its method: depth first.
void *fwd_int(Rec *x, t_atom_long n) {
    // Recorded before sending on, so a parent's entry stands ahead of those of the receivers it
    // reaches.
    record(x, "int " + std::to_string(n));
    // Adding 1 marks the hop: 10 arriving here leaves as 11. Without an outlet the chain ends.
    if (x->out) outlet_int(x->out, n + 1);
    return nullptr;
}

TEST_F(OutletTest, SendingIsDepthFirst) {
    // The lambda runs once, so the class is installed a single time however often the test body
    // runs.
    static t_messlist *fwd = [] {
        t_messlist *ml = nullptr;
        c_setup(nullptr, gensym("ot_fwd"), 0, nullptr);
        c_new(gensym("ot_fwd"), nullptr, sizeof(Rec), 0, 0);
        addint(as_method(fwd_int));
        c_install(&ml);
        return ml;
    }();
    Rec *src = all(0);
    void *out = intout(src);
    Rec *a = obj(fwd, 1), *b = all(2), *leaf = all(3);
    a->out = intout(a);
    outlet_add(a->out, leaf);
    outlet_add(out, b);
    outlet_add(out, a); // newest: served first
    outlet_int(out, 10);
    // a takes 10 and passes 11 to leaf before b is served. Breadth-first sending would put "2:int
    // 10" ahead of "3:int 11".
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:int 10", "3:int 11", "2:int 10"}));
}

// ---- Dispatch by outlet type ----

struct DispatchCase {
    const char *name;
    const char *outlet_type; // null: untyped
    // Bits handed to build(), so each case gets a class with exactly these methods.
    int receiver_has;
    const char *send;        // "bang", "int", "float", "foo"
    // Empty when no method of the receiver may be called.
    std::vector<std::string> log;
    // With null the posts are not looked at, so such a case does not prove that the console stayed
    // quiet.
    const char *posted;      // expected error text, or null
};

class DispatchTest : public OutletTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, ReachesTheRightMethod) {
    const DispatchCase &k = GetParam();
    // Counts up across the cases so that each installs its own class: "ot_d0", "ot_d1" and so on.
    static int n = 0;
    std::string cname = std::string("ot_d") + std::to_string(n++);
    t_messlist *ml = build(cname.c_str(), k.receiver_has);
    Rec *src = all(0);
    void *out = k.outlet_type ? outlet_new(src, k.outlet_type) : outlet_new(src, nullptr);
    Rec *dst = obj(ml, 1);
    ASSERT_EQ(outlet_add(out, dst), 0);
    // Started after the connection is made, so it holds only what the send posts.
    PostCapture cap;
    std::string s = k.send;
    if (s == "bang") outlet_bang(out);
    else if (s == "int") outlet_int(out, 7);
    else if (s == "float") outlet_float(out, 2.5);
    else {
        t_atom a;
        // A single argument of 4, which gives "1:foo 4" both from the "foo" method and from the
        // catch-all one.
        atom_setlong(&a, 4);
        outlet_anything(out, gensym(k.send), 1, &a);
    }
    EXPECT_EQ(g_log, k.log);
    if (k.posted) {
        EXPECT_TRUE(cap.has(k.posted)) << cap.dump();
    }
}

// The rows contrast the two routes. An untyped outlet looks for the method at each send and
// reports a missing one: an int to a float-only receiver posts an error. The same receiver on an
// "int" outlet stays silent. The receiver has id 1 in every row, and floats are logged with two
// decimals, so 2.5 reads "2.50".
INSTANTIATE_TEST_SUITE_P(
    Outlets, DispatchTest,
    ::testing::Values(
        DispatchCase{"UntypedInt", nullptr, kInt | kFloat, "int", {"1:int 7"}, nullptr},
        DispatchCase{"UntypedFloatStaysFloat", nullptr, kInt | kFloat, "float", {"1:float 2.50"}, nullptr},
        DispatchCase{"UntypedFloatNeverBecomesInt", nullptr, kInt, "float", {}, "doesn't understand \"float\""},
        DispatchCase{"UntypedIntNeverBecomesFloat", nullptr, kFloat, "int", {}, "doesn't understand \"int\""},
        DispatchCase{"TypedIntCached", "int", kInt, "int", {"1:int 7"}, nullptr},
        // Accepted, but the int reaches the do-nothing method cached for "int".
        DispatchCase{"IntOutletFloatOnlyReceiver", "int", kFloat, "int", {}, nullptr},
        DispatchCase{"TypedBang", "bang", kBang, "bang", {"1:bang"}, nullptr},
        DispatchCase{"Anything", nullptr, kFoo, "foo", {"1:foo 4"}, nullptr},
        DispatchCase{"AnythingFallback", nullptr, kAny, "foo", {"1:foo 4"}, nullptr},
        DispatchCase{"AnythingMissing", nullptr, kInt, "foo", {}, "doesn't understand \"foo\""}),
    [](const ::testing::TestParamInfo<DispatchCase> &i) { return std::string(i.param.name); });

TEST_F(OutletTest, TypedOutletKeepsTheMethodFoundAtConnection) {
    // The method is looked up once: a receiver without "bang" on a bang
    // outlet gets the do-nothing function, and no error per message.
    t_messlist *ml = build("ot_anyonly", kAny);
    Rec *src = all(0);
    void *out = bangout(src);
    Rec *dst = obj(ml, 1);
    ASSERT_EQ(outlet_add(out, dst), 0);
    PostCapture cap;
    outlet_bang(out);
    // The connection was accepted because of the catch-all method, yet that method is not called
    // for the bang either.
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(cap.count(), 0u) << cap.dump();
}

// Differs from outlet_anything, which falls back to the catch-all method, as the AnythingFallback
// row shows. Here the receiver with only that method is passed over and an error is posted.
TEST_F(OutletTest, AnythingExactSkipsReceiversWithoutTheMethod) {
    t_messlist *ml = build("ot_anyonly2", kAny);
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    Rec *a = obj(ml, 1), *b = all(2);
    outlet_add(out, a);
    // Connected last, so b is served before a is refused.
    outlet_add(out, b);
    PostCapture cap;
    t_atom four;
    atom_setlong(&four, 4);
    outlet_anything_exact(out, gensym("foo"), 1, &four);
    EXPECT_EQ(g_log, (std::vector<std::string>{"2:foo 4"}));
    EXPECT_TRUE(cap.has("doesn't understand \"foo\"")) << cap.dump();
}

// ---- Connection checks ----

TEST_F(OutletTest, SecondConnectionToTheSameTargetIsRefused) {
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    Rec *a = all(1);
    // The two functions answer in opposite senses: outlet_canadd gives 1 when the connection is
    // possible, while outlet_add gives 0 when it was made and 1 when it was refused.
    EXPECT_EQ(outlet_canadd(out, a), 1);
    ASSERT_EQ(outlet_add(out, a), 0);
    EXPECT_EQ(outlet_canadd(out, a), 0);
    PostCapture cap;
    EXPECT_EQ(outlet_add(out, a), 1);
    EXPECT_TRUE(cap.has("outlet_add: already in table")) << cap.dump();
    outlet_int(out, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:int 1"})); // delivered once
    outlet_rm(out, a);
    g_log.clear();
    outlet_int(out, 2);
    EXPECT_TRUE(g_log.empty()); // and one removal takes it away
}

struct CheckCase {
    const char *name;
    const char *outlet_type;
    int receiver_has;
    // True expects 1 from outlet_canadd and 0 from outlet_add; false expects 0 and 1.
    bool accepted;
};

class CheckTest : public OutletTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, TypedOutletAcceptsOnlyWhatTheTargetTakes) {
    const CheckCase &k = GetParam();
    static int n = 0;
    std::string cname = std::string("ot_c") + std::to_string(n++);
    t_messlist *ml = build(cname.c_str(), k.receiver_has);
    Rec *src = all(0);
    void *out = outlet_new(src, k.outlet_type);
    Rec *dst = obj(ml, 1);
    EXPECT_EQ(outlet_canadd(out, dst), k.accepted ? 1 : 0);
    // Begins after outlet_canadd, so the expected error must come from outlet_add itself.
    PostCapture cap;
    EXPECT_EQ(outlet_add(out, dst), k.accepted ? 0 : 1);
    if (!k.accepted) {
        // The message names the classes of the sending and receiving objects, which is why each
        // case needs a known class name.
        EXPECT_TRUE(cap.has("can't connect (ot_all) to (" + cname + ")")) << cap.dump();
        EXPECT_TRUE(cap.has(std::string("(doesn't match \"") + k.outlet_type + "\")")) << cap.dump();
    }
}

// Int and list outlets accept a receiver that lacks the exact method: a float-only one passes for
// "int" and an int-only one for "list". A bang outlet needs a bang or catch-all method. In the
// last row the int method alone would be enough, so the refusal comes from "checkin".
INSTANTIATE_TEST_SUITE_P(
    Outlets, CheckTest,
    ::testing::Values(CheckCase{"BangToBang", "bang", kBang, true}, CheckCase{"BangToIntOnly", "bang", kInt, false},
                      CheckCase{"BangToAnything", "bang", kAny, true},
                      CheckCase{"ListToIntOnly", "list", kInt, true},
                      CheckCase{"IntToFloatOnly", "int", kFloat, true},
                      CheckCase{"FloatToNothing", "float", kBang, false},
                      CheckCase{"CheckinRefuses", "int", kInt | kCheckinNo, false}),
    [](const ::testing::TestParamInfo<CheckCase> &i) { return std::string(i.param.name); });

TEST_F(OutletTest, BadTargetsAreRefusedWithoutCrashing) {
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    PostCapture cap;
    EXPECT_EQ(outlet_add(out, nullptr), 1);
    // All fields are zero, so this is a non-null pointer to something that was never made as an
    // object.
    t_object fake{};
    EXPECT_EQ(outlet_add(out, &fake), 1);
    EXPECT_EQ(outlet_add(src, all(1)), 1); // not an outlet
    EXPECT_TRUE(cap.has("chainapply")) << cap.dump();
    EXPECT_EQ(outlet_canadd(nullptr, src), 0);
    EXPECT_EQ(outlet_int(nullptr, 1), nullptr);
    // None of the refused calls left an entry behind.
    EXPECT_EQ(outlet_get(out), nullptr);
}

// ---- Disconnecting and freeing ----

TEST_F(OutletTest, RemovingAConnectionStopsDelivery) {
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    Rec *a = all(1), *b = all(2);
    outlet_add(out, a);
    outlet_add(out, b);
    outlet_rm(out, b);
    outlet_int(out, 3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:int 3"}));
    EXPECT_EQ(outlet_connected(out, b), 0);
    EXPECT_EQ(outlet_connected(out, a), 1);
    // The first removal lies outside the capture, so the error belongs to the second one, which
    // finds nothing to remove.
    PostCapture cap;
    outlet_rm(out, b);
    EXPECT_TRUE(cap.has("outlet_rm: wasn't in table")) << cap.dump();
}

TEST_F(OutletTest, FreeingAReceiverWithInletsDisconnectsItsFeeders) {
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    // Made without all(), which would put it in objs and have TearDown free it a second time.
    Rec *dst = make(all_ml(), 1); // freed by hand below
    void *in = inlet_new(dst, nullptr);
    ASSERT_EQ(outlet_add(out, in), 0);
    // The connection was made to the inlet, but asking about the object that owns the inlet also
    // answers 1.
    EXPECT_EQ(outlet_connected(out, dst), 1);
    freeobject(&dst->ob);
    EXPECT_EQ(outlet_get(out), nullptr);
    outlet_int(out, 1); // no dangling connection
    EXPECT_TRUE(g_log.empty());
}

TEST_F(OutletTest, FreeingTheSenderDisconnectsItsOutlets) {
    // Freed inside the test, so it is kept out of objs.
    Rec *src = make(all_ml(), 0);
    void *out = outlet_new(src, nullptr);
    Rec *dst = all(1);
    void *in = inlet_new(dst, nullptr);
    outlet_add(out, in);
    freeobject(&src->ob);
    // i_feeders is the receiving inlet's own record of who sends to it. Left set, it would point
    // at an outlet that went with its sender.
    EXPECT_EQ(static_cast<t_inlet *>(in)->i_feeders, nullptr);
}

// ---- Structure ----

TEST_F(OutletTest, OutletsAreCountedInCreationOrderRightToLeft) {
    Rec *x = all(0);
    void *right = outlet_new(x, nullptr);
    void *left = intout(x);
    // outlet_new puts each outlet to the left of those already there, so the second one made has
    // index 0 and the first moves to 1. outlet_append adds at the right end, giving index 2.
    void *extra = outlet_append(x, nullptr, nullptr);
    EXPECT_EQ(outlet_count(x), 3);
    EXPECT_EQ(outlet_nth(x, 0), left);
    EXPECT_EQ(outlet_nth(x, 1), right);
    EXPECT_EQ(outlet_nth(x, 2), extra);
    // Indexes past either end give null rather than wrapping or clamping.
    EXPECT_EQ(outlet_nth(x, 3), nullptr);
    EXPECT_EQ(outlet_nth(x, -1), nullptr);
    EXPECT_EQ(outlet_ordinal(right), 1);
    EXPECT_EQ(outlet_ordinal(extra), 2);
    // The entry just before the start of an object's message list holds its class in m_sym, so
    // this checks that an outlet is itself an object of the outlet class.
    EXPECT_EQ(static_cast<t_object *>(left)->o_messlist[-1].m_sym, reinterpret_cast<t_symbol *>(outlet_getclass()));
}

TEST_F(OutletTest, UserConnectReachesTheSource) {
    Rec *src = all(5);
    void *out = outlet_new(src, nullptr);
    // The outlet has no connections: the message goes to the object that owns it, id 5, not to a
    // receiver.
    outlet_notify(out);
    EXPECT_EQ(g_log, (std::vector<std::string>{"5:userconnect"}));
}

// ---- Lists ----

void *spread_ft1(Rec *x, double f) {
    record(x, "ft1 " + float_text(f));
    return nullptr;
}
void *spread_in2(Rec *x, t_atom_long n) {
    record(x, "in2 " + std::to_string(n));
    return nullptr;
}

TEST_F(OutletTest, ListOfFourToTwoInlets) {
    // The left inlet takes ints, inlet 1 floats and inlet 2 ints, and each method logs a different
    // word, so the log shows where every element went.
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("ot_spread2"), 0, nullptr);
        c_new(gensym("ot_spread2"), nullptr, sizeof(Rec), 0, 0);
        addint(as_method(rec_int));
        addftx(as_method(spread_ft1), 1);
        addinx(as_method(spread_in2), 2);
        c_install(&m);
        return m;
    }();
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    Rec *dst = obj(ml, 1);
    // Inlets are made from the right: number 2 before number 1.
    intin(dst, 2);
    floatin(dst, 1);
    outlet_add(out, dst);
    t_atom av[4];
    atom_setlong(av + 0, 1);
    atom_setfloat(av + 1, 2.5f);
    atom_setsym(av + 2, gensym("foo"));
    atom_setlong(av + 3, 7);
    outlet_list(out, gensym("list"), 4, av);
    // Elements go out from right to left, with the left inlet last. The 7 has no inlet to go to,
    // the symbol "foo" does not reach inlet 2, 2.5 goes to inlet 1 and 1 to the left.
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:ft1 2.50", "1:int 1"}));
    g_log.clear();
    // With a number in third place and a count of 3, inlet 2 is served as well, and first.
    atom_setlong(av + 2, 9);
    outlet_list(out, gensym("list"), 3, av);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:ft1 2.50", "1:in2 9", "1:int 1"}));
}

TEST_F(OutletTest, ListGoesToAListMethodWhole) {
    Rec *src = all(0);
    void *out = listout(src);
    // This class also has int and float methods, but its list method takes precedence, so the
    // elements are not spread over inlets.
    Rec *dst = all(1);
    outlet_add(out, dst);
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setsym(av + 1, gensym("x"));
    outlet_list(out, gensym("list"), 2, av);
    outlet_list(out, gensym("list"), 0, av); // empty list: nothing
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:list 1 x"}));
}

// ---- Monitors ----

struct Mon {
    // Must stay first, so that a pointer to the whole struct can also be used as a t_object
    // pointer.
    t_object ob;
    // A pointer, because object_alloc is given only the class and runs no C++ constructor that
    // could set up a vector here. The vector belongs to the test and must outlive the sends.
    std::vector<std::string> *seen;
};

void *mon_monitor(Mon *x, t_symbol *s, long argc, t_atom *argv) {
    // Logs the message name followed by its arguments. An int 6 reads "int 6"; a bang arrives with
    // the symbol "bang" as its argument and so reads "bang bang".
    x->seen->push_back(std::string(s->s_name) + atoms_text(argc, argv));
    return nullptr;
}

t_class *monitor_class() {
    // Registered once and kept, since several tests allocate monitors from it.
    static t_class *mc = [] {
        t_class *c = class_new("ot_monitor", nullptr, nullptr, sizeof(Mon), nullptr, 0);
        class_addmethod(c, as_method(mon_monitor), "monitor", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    return mc;
}

TEST_F(OutletTest, MonitorOnTheOnlyConnectionHearsItBeforeTheReceiver) {
    // An outlet with one connection takes the shortest way out; a monitor
    // on that connection is still told, typed outlet or not.
    for (const char *type : {"int", static_cast<const char *>(nullptr)}) {
        auto *mon = static_cast<Mon *>(object_alloc(monitor_class()));
        std::vector<std::string> seen;
        mon->seen = &seen;
        Rec *src = all(0);
        void *out = outlet_new(src, type);
        Rec *a = all(1);
        outlet_add(out, a);
        // The monitor belongs to the connection to a, and is found again for removal by that
        // receiver and the name "monitor".
        outlet_addmonitor(out, &mon->ob, a, gensym("monitor"), 1);
        g_log.clear();
        outlet_int(out, 6);
        EXPECT_EQ(seen, (std::vector<std::string>{"int 6"})) << (type ? type : "untyped");
        EXPECT_EQ(g_log, (std::vector<std::string>{"1:int 6"}));
        outlet_removemonitor(out, a, gensym("monitor"), 1);
        outlet_int(out, 7);
        // The 7 reached the receiver but no longer the monitor: the log has two entries, seen
        // still has one.
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(g_log.size(), 2u);
        // Monitors are not in objs, so each test frees its own.
        object_free(mon);
    }
}

TEST_F(OutletTest, MonitorHearsEveryMessageUntilRemoved) {
    auto *mon = static_cast<Mon *>(object_alloc(monitor_class()));
    std::vector<std::string> seen;
    mon->seen = &seen;
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    Rec *a = all(1), *b = all(2);
    outlet_add(out, a);
    outlet_add(out, b);
    outlet_addmonitor(out, &mon->ob, a, gensym("monitor"), 1);
    outlet_int(out, 4);
    outlet_float(out, 1.5);
    outlet_bang(out);
    // Both a and b receive every message, but the monitor sits on a's connection alone, so it
    // hears each message once.
    EXPECT_EQ(seen, (std::vector<std::string>{"int 4", "float 1.50", "bang bang"}));
    outlet_removemonitor(out, a, gensym("monitor"), 1);
    outlet_int(out, 5);
    EXPECT_EQ(seen.size(), 3u);
    // Removing the connection never frees the monitor.
    outlet_addmonitor(out, &mon->ob, a, gensym("monitor"), 1);
    outlet_rm(out, a);
    // Read before the object is freed, to show that removing the connection left it a live object.
    EXPECT_EQ(static_cast<t_ptr_uint>(mon->ob.o_magic), ZAM_MAGIC);
    object_free(mon);
}

// ---- Grab sending ----

void *grab_bang(Rec *x) {
    // Sends out of its own first outlet: during grab that is the
    // replacement's connections.
    outlet_int(x->out, 99);
    return nullptr;
}

TEST_F(OutletTest, SubstmessSwapsOutletsForTheCall) {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("ot_grab"), 0, nullptr);
        c_new(gensym("ot_grab"), nullptr, sizeof(Rec), 0, 0);
        addbang(as_method(grab_bang));
        c_install(&m);
        return m;
    }();
    Rec *grabber = all(0);
    void *gout = outlet_new(grabber, nullptr);    // grab's own outlet
    void *rep = outlet_append(grabber, nullptr, nullptr); // replacement
    Rec *target = obj(ml, 1);
    target->out = outlet_new(target, nullptr);
    Rec *normal = all(2), *grabbed = all(3);
    outlet_add(target->out, normal);
    outlet_add(rep, grabbed);
    outlet_add(gout, target);
    // Sends the bang to target with its outlet standing in for rep's connections, so the 99 sent
    // from inside the method goes to grabbed, id 3, instead of normal, id 2.
    outlet_substmess(gout, rep, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:int 99"}));
    g_log.clear();
    // Sent straight to target, without grab: the 99 must reach normal again.
    typedmess(&target->ob, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"2:int 99"})); // restored
}

// Lets the grab class's method, which can capture nothing, send the type of the current case. It
// must be set before target gets a bang.
void (*typed_send)(void *out) = nullptr;

// A typed outlet with one connection sends without reading its list node;
// every change of its connections must still be followed at once, also
// when a new node takes the place (and memory) of a removed one.
struct TypedCase {
    const char *type;
    void (*send)(void *out);
    const char *heard;
};

class TypedConnectionsTest : public OutletTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedConnectionsTest, ReceiversFollowEveryChangeOfTheConnections) {
    const TypedCase &c = GetParam();
    Rec *src = all(0);
    void *out = outlet_new(src, c.type);
    Rec *a = all(1), *b = all(2), *d = all(3);
    inlet_new(d, nullptr);
    void *d_in = inlet_nth(d, 1);
    // Builds the expected log in the order of the ids given: {2, 1} with "int 5" becomes "2:int
    // 5", "1:int 5".
    auto heard = [&](std::vector<int> ids) {
        std::vector<std::string> want;
        for (int id : ids) want.push_back(std::to_string(id) + ":" + c.heard);
        return want;
    };
    // Clears the log first and returns a copy, so each check sees one send only.
    auto sent = [&] {
        g_log.clear();
        c.send(out);
        return g_log;
    };
    ASSERT_EQ(outlet_add(out, a), 0);
    EXPECT_EQ(sent(), heard({1}));
    ASSERT_EQ(outlet_add(out, b), 0);
    EXPECT_EQ(sent(), heard({2, 1}));
    // Back to one connection, so the direct route must be used again and must lead to a, not to b.
    outlet_rm(out, b);
    EXPECT_EQ(sent(), heard({1}));
    outlet_rm(out, a);
    EXPECT_EQ(sent(), heard({}));
    // The node of the next connection may be made in the removed one's
    // block: the new receiver is called, not the old one.
    ASSERT_EQ(outlet_add(out, b), 0);
    EXPECT_EQ(sent(), heard({2}));
    outlet_rm(out, b);
    ASSERT_EQ(outlet_add(out, a), 0);
    EXPECT_EQ(sent(), heard({1}));
    // The second of two connections removed: the first alone again.
    ASSERT_EQ(outlet_add(out, b), 0);
    outlet_rm(out, a);
    EXPECT_EQ(sent(), heard({2}));
    outlet_rm(out, b);
    // Into an inlet record, which the receiver takes away when freed.
    ASSERT_EQ(outlet_add(out, d_in), 0);
    EXPECT_EQ(sent().size(), 1u);
    // d was the last object made, so this takes out exactly d. Left in, it would be freed again by
    // TearDown.
    objs.pop_back();
    freeobject(&d->ob);
    EXPECT_EQ(sent(), heard({}));
    ASSERT_EQ(outlet_add(out, a), 0);
    EXPECT_EQ(sent(), heard({1}));
}

TEST_P(TypedConnectionsTest, AMonitorOnTheOnlyConnectionIsToldUntilRemoved) {
    const TypedCase &c = GetParam();
    auto *mon = static_cast<Mon *>(object_alloc(monitor_class()));
    std::vector<std::string> seen;
    mon->seen = &seen;
    Rec *src = all(0);
    void *out = outlet_new(src, c.type);
    Rec *a = all(1);
    outlet_add(out, a);
    // One send before the monitor is added, so the monitor must also be noticed on an outlet that
    // has already been sending directly.
    c.send(out);
    outlet_addmonitor(out, &mon->ob, a, gensym("monitor"), 1);
    c.send(out);
    EXPECT_EQ(seen.size(), 1u);
    outlet_removemonitor(out, a, gensym("monitor"), 1);
    c.send(out);
    EXPECT_EQ(seen.size(), 1u);
    // All three sends reach the receiver, with the monitor and without it.
    EXPECT_EQ(g_log, (std::vector<std::string>(3, std::string("1:") + c.heard)));
    object_free(mon);
}

TEST_P(TypedConnectionsTest, GrabSendsThroughTheReplacementsOnlyConnection) {
    const TypedCase &c = GetParam();
    // The class is shared by all the cases, so its method reads typed_send instead of being tied
    // to one type.
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("ot_grab_typed"), 0, nullptr);
        c_new(gensym("ot_grab_typed"), nullptr, sizeof(Rec), 0, 0);
        // The plus sign turns the lambda into a plain function pointer, which is what a method has
        // to be.
        addbang(as_method(+[](Rec *x) -> void * {
            typed_send(x->out);
            return nullptr;
        }));
        c_install(&m);
        return m;
    }();
    typed_send = c.send;
    Rec *grabber = all(0);
    void *gout = outlet_new(grabber, nullptr);
    void *rep = outlet_append(grabber, nullptr, gensym(c.type));
    Rec *target = obj(ml, 1);
    target->out = outlet_new(target, c.type);
    Rec *normal = all(2), *grabbed = all(3);
    outlet_add(target->out, normal);
    outlet_add(rep, grabbed);
    outlet_add(gout, target);
    // A send before the grab puts target's own connection to use, so the grab has to replace a
    // route already taken. The expected ids run 2, 3, 2: before, during and after.
    typedmess(&target->ob, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{std::string("2:") + c.heard}));
    g_log.clear();
    outlet_substmess(gout, rep, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{std::string("3:") + c.heard}));
    g_log.clear();
    typedmess(&target->ob, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{std::string("2:") + c.heard}));
}

INSTANTIATE_TEST_SUITE_P(Types, TypedConnectionsTest,
                         ::testing::Values(TypedCase{"int", [](void *o) { outlet_int(o, 5); }, "int 5"},
                                           TypedCase{"float", [](void *o) { outlet_float(o, 2.5); }, "float 2.50"},
                                           TypedCase{"bang", [](void *o) { outlet_bang(o); }, "bang"}),
                         [](const ::testing::TestParamInfo<TypedCase> &i) { return std::string(i.param.type); });

} // namespace

namespace {

// ---- Connections change only inside the global timer region ----

TEST_F(OutletTest, ConnectingWaitsForTheTimerRegion) {
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    Rec *dst = all(1);
    std::atomic<int> held{0}, release{0};
    std::thread holder([&] {
        // Null selects the global region. Entering and leaving happen in the same thread, and
        // `held` tells the test that the region is taken.
        critical_enter(nullptr);
        held = 1;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        critical_exit(nullptr);
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<int> done{0};
    std::thread adder([&] {
        // Blocks until the holder leaves the region, so `done` stays 0 until then.
        outlet_add(out, dst);
        done = 1;
    });
    // Gives the adder time to reach the region; without the pause, `done` could be 0 merely
    // because that thread had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // These checks must not return early: both threads are still joinable, and destroying a
    // joinable std::thread ends the program.
    EXPECT_EQ(done.load(), 0);
    // Reading the connection does not wait for the region: the holder still has it and is let go
    // only on the next line.
    EXPECT_EQ(outlet_get(out), nullptr);
    // Must come before the joins, or the holder would loop forever and the adder would keep
    // waiting for it.
    release = 1;
    holder.join();
    adder.join();
    EXPECT_EQ(outlet_get(out), dst);
}

// ---- Atoms sent by their kind ----

TEST_F(OutletTest, AtomsGoOutByTheirKind) {
    Rec *src = all(0);
    void *out = outlet_new(src, nullptr);
    ASSERT_EQ(outlet_add(out, all(1)), 0);
    auto L = [](t_atom_long v) {
        t_atom a;
        atom_setlong(&a, v);
        return a;
    };
    auto F = [](double v) {
        t_atom a;
        atom_setfloat(&a, v);
        return a;
    };
    auto S = [](const char *v) {
        t_atom a;
        atom_setsym(&a, gensym(v));
        return a;
    };
    t_atom obj;
    atom_setobj(&obj, &src->ob);
    // A single atom goes out as its own kind. With more, the first decides: a number makes a list,
    // and a symbol becomes the message name with the rest as arguments, so "bar" 1 "z" reads "bar
    // 1 z". An object in first place, or no atoms, sends nothing. "bar" and "baz" arrive through
    // the catch-all method.
    struct Case {
        std::vector<t_atom> atoms;
        std::vector<std::string> log;
    } cases[] = {
        {{L(4)}, {"1:int 4"}},
        {{F(1.5)}, {"1:float 1.50"}},
        {{S("baz")}, {"1:baz"}},
        {{L(1), L(2), L(3)}, {"1:list 1 2 3"}},
        {{F(1.5), S("x")}, {"1:list 1.50 x"}},
        {{S("foo"), L(1)}, {"1:foo 1"}},
        {{S("bar"), L(1), S("z")}, {"1:bar 1 z"}},
        {{obj}, {}},
        {{obj, L(1)}, {}},
        {{}, {}},
    };
    for (Case &c : cases) {
        g_log.clear();
        outlet_atoms(out, static_cast<short>(c.atoms.size()), c.atoms.data());
        EXPECT_EQ(g_log, c.log);
    }
    // A null outlet answers nullptr even with a valid atom to send.
    EXPECT_EQ(outlet_atoms(nullptr, 1, cases[0].atoms.data()), nullptr);
}

} // namespace
