// setclock: clocks scheduled on a settable time base, its modes, names
// shared between setclocks, and the scheduling calls other objects make.
#include "builtin_test_support.h"
#include "sched_test_support.h"

using builtin_test::Obj;
using builtin_test::out;
using schedtest::poll_at;

namespace {

std::vector<std::string> g_fired;

struct Timed {
    t_object ob;
    int id;
    t_object *sc;
};
t_messlist *s_timed_class;
void c_timed() { c_new(gensym("setclocktimed"), nullptr, sizeof(Timed), 0, 0); }
void timed_fire(Timed *x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d@%g", x->id, setclock_fgettime(x->sc));
    g_fired.push_back(buf);
}

// An owner with a clock that logs "id@time of the setclock" when it fires.
struct Client {
    Timed *t;
    t_clock *c;
    Client(int id, t_object *sc) {
        t = static_cast<Timed *>(obj_new(&s_timed_class, as_method(c_timed)));
        t->id = id;
        t->sc = sc;
        c = clock_new(t, as_method(timed_fire));
    }
    ~Client() {
        clock_free(c);
        freeobject(&t->ob);
    }
};

std::string fired() {
    std::string s;
    for (const auto &f : g_fired) s += (s.empty() ? "" : " ") + f;
    g_fired.clear();
    return s;
}

double g_now = 1000;
void advance(double ms) {
    g_now += ms;
    poll_at(g_now);
}

class SetClock : public schedtest::ManualTime {
protected:
    void SetUp() override {
        ManualTime::SetUp();
        g_now = 1000;
        g_fired.clear();
        out();
    }
};

TEST_F(SetClock, PassModeRunsTheClocksDueByTheTimeItIsGiven) {
    Obj sc("setclock sc_pass pass");
    ASSERT_TRUE(sc);
    Client a(1, sc.x), b(2, sc.x), c(3, sc.x), d(4, sc.x);
    setclock_fdelay(sc.x, b.c, 100);
    setclock_fdelay(sc.x, a.c, 50);
    setclock_delay(sc.x, c.c, 101);
    setclock_fdelay(sc.x, d.c, 100); // after b, due at the same time
    sc.send("100");
    EXPECT_EQ(fired(), "1@50 2@100 4@100");
    EXPECT_EQ(setclock_gettime(sc.x), 100);
    // Nothing runs on the scheduler meanwhile.
    advance(500);
    EXPECT_EQ(fired(), "");
    // "set" in pass mode sets the time too; "add" mode adds.
    sc.send("set 101");
    EXPECT_EQ(fired(), "3@101");
    sc.send("bang");
    EXPECT_EQ(out(), "0:f101");
}

TEST_F(SetClock, AddModeAddsAndUnsetTakesAClockOut) {
    Obj sc("setclock sc_add add");
    Client a(1, sc.x), b(2, sc.x);
    setclock_fdelay(sc.x, a.c, 30);
    setclock_fdelay(sc.x, b.c, 60);
    clock_unset(b.c); // handed to the setclock that holds it
    EXPECT_EQ(b.c->c_state, CLOCK_STATE_IDLE);
    sc.send("20");
    EXPECT_EQ(fired(), "");
    sc.send("20");
    EXPECT_EQ(fired(), "1@30");
    sc.send("100");
    EXPECT_EQ(fired(), "");
    // Scheduling a held clock on the scheduler takes it off the setclock.
    setclock_fdelay(sc.x, a.c, 10);
    clock_fdelay(a.c, 5);
    EXPECT_EQ(a.c->c_state, CLOCK_STATE_QUEUED);
    sc.send("50");
    EXPECT_EQ(fired(), "");
    advance(5);
    ASSERT_EQ(g_fired.size(), 1u);
    g_fired.clear();
}

TEST_F(SetClock, MulModeRunsOnItsOwnAndKeepsTheMultiplierAwayFromZero) {
    Obj sc("setclock sc_mul mul");
    ASSERT_TRUE(sc);
    Client a(1, sc.x);
    const double start = setclock_fgettime(sc.x);
    setclock_fdelay(sc.x, a.c, 20);
    for (int i = 0; i < 3; i++) advance(5);
    EXPECT_EQ(fired(), "");
    advance(5);
    EXPECT_EQ(fired(), "1@" + std::to_string(static_cast<int>(start + 20)));
    // Twice the multiplier: the time grows half as fast (2 and 3 ms a tick).
    sc.send("2");
    const double t0 = setclock_fgettime(sc.x);
    for (int i = 0; i < 4; i++) advance(5);
    EXPECT_EQ(setclock_fgettime(sc.x) - t0, 12); // the thousandths carried make every later tick 3
    // A multiplier below 0.001 in size counts as 0.001: 5,000 ms a tick.
    for (const char *m : {"0.0001", "-0.00001"}) {
        sc.send(m);
        const double t1 = setclock_fgettime(sc.x);
        advance(5);
        EXPECT_EQ(std::abs(setclock_fgettime(sc.x) - t1), 5000) << m;
    }
    Obj small("setclock sc_mul2 mul 0.00001");
    ASSERT_TRUE(small);
}

// The ids of the clocks that fired, in order.
std::string fired_ids() {
    std::string s;
    for (const auto &f : g_fired) s += (s.empty() ? "" : " ") + f.substr(0, f.find('@'));
    g_fired.clear();
    return s;
}

TEST_F(SetClock, InterpModeNeverReachesTheNextUpdateEarly) {
    Obj sc("setclock sc_interp interp");
    ASSERT_TRUE(sc);
    sc.send("100");
    advance(100);
    // The second update, 100 ms after the first: the time is 100 and moves
    // on by the increment over the next 100 ms, stopping short of 200.
    sc.send("100");
    Client a(1, sc.x), b(2, sc.x);
    setclock_fdelay(sc.x, a.c, 50);  // due at 150
    setclock_fdelay(sc.x, b.c, 100); // due at 200
    for (int i = 0; i < 6; i++) advance(5);
    EXPECT_EQ(fired_ids(), "");
    for (int i = 0; i < 14; i++) advance(5);
    EXPECT_EQ(fired_ids(), "1");
    for (int i = 0; i < 40; i++) advance(5);
    EXPECT_EQ(fired_ids(), "");
    sc.send("100");
    advance(5);
    EXPECT_EQ(fired_ids(), "2");
}

TEST_F(SetClock, SharedNamesShadowAndTakeOver) {
    auto *first = static_cast<t_object *>(newinstance(gensym("setclock"), 2, builtin_test::atoms("sc_shared mul").data()));
    Obj second("setclock sc_shared pass");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(gensym("sc_shared")->s_thing, first);
    Client a(1, first);
    setclock_fdelay(first, a.c, 5000);
    // The shadow's time messages go to the owner (a mul setclock ignores 0).
    second.send("bang");
    EXPECT_EQ(out(), "0:f" + std::to_string(static_cast<int>(setclock_fgettime(first))));
    freeobject(first);
    EXPECT_EQ(gensym("sc_shared")->s_thing, second.x);
    // Clocks the old owner held are dropped, never called.
    EXPECT_EQ(a.c->c_state, CLOCK_STATE_IDLE);
    advance(10000);
    EXPECT_EQ(fired(), "");
    Client b(2, second.x);
    setclock_fdelay(second.x, b.c, 5);
    second.send("5");
    EXPECT_EQ(fired(), "2@5");
}

TEST_F(SetClock, BadArgumentsNamesInUseAndUnknownModes) {
    {
        PostCapture p;
        Obj none("setclock");
        EXPECT_FALSE(none);
        Obj number("setclock 5");
        EXPECT_FALSE(number);
        EXPECT_TRUE(p.has("setclock: bad arguments")) << p.dump();
    }
    {
        Obj other("int");
        gensym("sc_taken")->s_thing = other.x;
        PostCapture p;
        Obj taken("setclock sc_taken");
        EXPECT_TRUE(taken);
        EXPECT_TRUE(p.has("sc_taken in use")) << p.dump();
        EXPECT_EQ(gensym("sc_taken")->s_thing, other.x);
        gensym("sc_taken")->s_thing = nullptr;
    }
    {
        PostCapture p;
        Obj odd("setclock sc_odd sideways");
        EXPECT_TRUE(p.has("setclock: no mode sideways")) << p.dump();
        odd.send("bang");
        EXPECT_EQ(out(), ""); // no mode: no time
        odd.send("clock nosuchclock");
        EXPECT_TRUE(p.has("nosuchclock not a setclock")) << p.dump();
    }
}

TEST_F(SetClock, DoubleClickListsPendingClocksWithoutAddresses) {
    Obj sc("setclock sc_list pass");
    Client a(1, sc.x);
    setclock_fdelay(sc.x, a.c, 12.5);
    PostCapture p;
    method dbl = zgetfn(sc.x, ps_dblclick);
    ASSERT_TRUE(dbl);
    dbl(sc.x);
    EXPECT_TRUE(p.has("setclock sc_list at 0.0000:")) << p.dump();
    EXPECT_TRUE(p.has(" 1 time 12.5000 owner setclocktimed")) << p.dump();
    EXPECT_FALSE(p.contains("fun")) << p.dump();
    EXPECT_FALSE(p.contains("0x")) << p.dump();
}

TEST_F(SetClock, ANullSetclockIsTheScheduler) {
    Client a(1, nullptr);
    setclock_fdelay(nullptr, a.c, 10);
    EXPECT_EQ(a.c->c_state, CLOCK_STATE_QUEUED);
    setclock_unset(nullptr, a.c);
    EXPECT_EQ(a.c->c_state, CLOCK_STATE_IDLE);
    setclock_delay(nullptr, a.c, 10);
    advance(10);
    EXPECT_EQ(fired(), "1@" + std::to_string(static_cast<int>(g_now)));
    EXPECT_DOUBLE_EQ(setclock_fgettime(nullptr), zam_clock_gettime());
}

} // namespace
