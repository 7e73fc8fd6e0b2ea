// Time values: attributes holding a time in any unit, scheduling their
// owner's task on the timeline, quantized, rate-limited, and following
// transports and time signatures.
#include "zam_test_support.h"

#include "zam/zam_itm.h"
#include "zam/zam_time.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

// An object built by object_alloc, not by a constructor, so its fields stay plain: `at` is a
// pointer to a vector the fixture owns. owner_new sets neither `calls` nor `at`; the tests count
// on both starting at zero.
struct Owner {
    t_object ob;
    void *obex;
    t_timeobject *delay;
    t_timeobject *quant;
    int calls;
    std::vector<double> *at;
};

// Records the tick position at the moment of the call, which shows where on the timeline it landed
// and not just that it ran. Owners a test makes for itself leave `at` null and are only counted.
void owner_task(Owner *x, t_atom_long) {
    x->calls++;
    if (x->at) x->at->push_back(itm_getticks(time_getitm(x->delay)));
}

// Set by SetUp before owner_new reads it; every owner of a test runs on this scheduler.
t_scheduler *g_sched = nullptr;

void *owner_new(t_atom_long flags) {
    // Built on the first call and shared by later owners, so the class is registered once.
    static t_class *c = [] {
        t_class *k = class_new("time_test_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_obexoffset_set(k, offsetof(Owner, obex));
        class_time_addattr(k, "delaytime", "Delay Time", 0x8 | 0x20 | 0x100);
        class_time_addattr(k, "quantize", "Quantization", 2);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto *x = static_cast<Owner *>(object_alloc(c));
    // Stored before the time values are made, so that they take their timeline from this scheduler
    // and not from the global one.
    if (g_sched) object_obex_storeflags(x, gensym("#S"), reinterpret_cast<t_object *>(g_sched), ZAM_ITEM_REF);
    // The names must match those given to class_time_addattr, which tie each value to its
    // attribute. Only the delay has a task; the quantization is just read by others.
    x->delay = time_new(&x->ob, gensym("delaytime"), as_method(owner_task), flags);
    x->quant = time_new(&x->ob, gensym("quantize"), nullptr, 2);
    return x;
}

// The time values hold a pointer to their owner, so they go first.
void owner_free(Owner *x) {
    object_free(x->delay);
    object_free(x->quant);
    object_free(x);
}

class TimeValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sched = scheduler_new();
        scheduler_settime(g_sched, 100);
        x = static_cast<Owner *>(owner_new(2 | 0x10 | 0x20));
        x->at = &at;
        t = time_getitm(x->delay);
        ASSERT_NE(t, nullptr);
    }
    // The owner refers to the scheduler without owning it, so the scheduler must outlive it.
    void TearDown() override {
        owner_free(x);
        scheduler_free(g_sched);
        g_sched = nullptr;
    }
    // Runs what falls due in the next ms milliseconds, then sets the clock to the end of that span
    // so that calls add up: 249 and then 2 reach 251.
    void advance(double ms) {
        double now = 0;
        scheduler_gettime(g_sched, &now);
        scheduler_run(g_sched, now + ms);
        scheduler_settime(g_sched, now + ms);
    }
    Owner *x = nullptr;
    t_itm *t = nullptr;
    std::vector<double> at;
};

// The timeline bears the master clock's name yet is a different object from the global one, while
// the transport attribute reports "<default>".
TEST_F(TimeValueTest, EachOwnerSchedulerHasItsOwnMasterTimeline) {
    EXPECT_EQ(itm_getname(t), gensym("__masterclock__"));
    EXPECT_EQ(itm_getscheduler(t), g_sched);
    EXPECT_NE(t, itm_getglobal());
    EXPECT_EQ(time_getnamed(&x->ob, gensym("delaytime")), x->delay);
    EXPECT_EQ(object_attr_getsym(x, gensym("transport")), gensym("<default>"));
}

// The name can come as an atom or as the message itself with no atoms. A quarter note is 480
// ticks, which last 500 ms at 120 beats a minute.
TEST_F(TimeValueTest, ANoteValueSetsTheValueEitherWay) {
    t_atom a;
    atom_setsym(&a, gensym("4n"));
    time_setvalue(x->delay, gensym("list"), 1, &a);
    EXPECT_DOUBLE_EQ(time_getticks(x->delay), 480);
    time_setvalue(x->delay, nullptr, 0, nullptr);
    time_setvalue(x->delay, gensym("8n"), 0, nullptr);
    EXPECT_DOUBLE_EQ(time_getticks(x->delay), 240);
    time_setvalue(x->delay, gensym("4n"), 0, nullptr);
    EXPECT_DOUBLE_EQ(time_getticks(x->delay), 480);
    EXPECT_DOUBLE_EQ(time_getms(x->delay), 500);
    EXPECT_EQ(time_isfixedunit(x->delay), 0);
    // Through the attribute, and read back in the unit it was set in.
    typedmess(&x->ob, gensym("delaytime"), 1, &a);
    // Starting from zero and null makes the call allocate the atoms, which the test then frees.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, gensym("delaytime"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("4n"));
    EXPECT_EQ(atom_getsym(av + 1), gensym("notevalues"));
    sysmem_freeptr(av);
}

// The two owners differ only in flag 2: without it 250 ms stays in ms, with it the same atoms
// become ticks.
TEST_F(TimeValueTest, FixedUnitsAreKeptInMs) {
    Owner *y = static_cast<Owner *>(owner_new(0x10 | 0x20));
    t_atom a[2];
    atom_setlong(a, 250);
    atom_setsym(a + 1, gensym("ms"));
    time_setvalue(y->delay, nullptr, 2, a);
    EXPECT_EQ(time_isfixedunit(y->delay), 1);
    EXPECT_DOUBLE_EQ(time_getms(y->delay), 250);
    EXPECT_EQ(time_getunit(y->delay), gensym("ms"));
    // Scheduled on an ordinary clock: a tempo change does not move it.
    itm_settempo(time_getitm(y->delay), 60);
    time_schedule(y->delay, nullptr);
    advance(249);
    EXPECT_EQ(y->calls, 0);
    advance(2);
    EXPECT_EQ(y->calls, 1);
    // At 120, 250 ms is 250 / 500 * 480 = 240 ticks; at 60 it would be 120, so the tempo goes back
    // before the conversion.
    itm_settempo(time_getitm(y->delay), 120);
    // A value of a tempo-relative attribute stays in ticks.
    time_setvalue(x->delay, nullptr, 2, a);
    EXPECT_EQ(time_isfixedunit(x->delay), 0);
    EXPECT_DOUBLE_EQ(time_getticks(x->delay), 240);
    owner_free(y);
}

// From tick 100 the next multiple of 480 is 380 ticks away. With a delay of zero the task
// therefore waits for tick 480: it has not run at 479 and has at 481.
TEST_F(TimeValueTest, QuantizedNowLandsOnTheGrid) {
    itm_resume(t);
    itm_seek(t, 0, 100);
    t_atom q;
    atom_setlong(&q, 480);
    time_setvalue(x->quant, nullptr, 1, &q);
    t_atom zero;
    atom_setlong(&zero, 0);
    time_setvalue(x->delay, nullptr, 1, &zero);
    EXPECT_DOUBLE_EQ(time_calcquantize(x->delay, t, x->quant), 380);
    time_now(x->delay, x->quant);
    advance(itm_tickstoms(t, 379));
    EXPECT_EQ(x->calls, 0);
    advance(itm_tickstoms(t, 2));
    ASSERT_EQ(x->calls, 1);
    EXPECT_NEAR(at[0], 480, 1e-6);
}

// The first call runs at once; the other two merge into one held until the 480 ticks (500 ms) are
// over. The last, long advance shows that this held call does not start another.
TEST_F(TimeValueTest, RateLimitedCallsRunOnceNowAndOnceAtTheEnd) {
    itm_resume(t);
    t_atom a;
    atom_setlong(&a, 480);
    time_setvalue(x->delay, nullptr, 1, &a);
    time_schedule_limit(x->delay, nullptr);
    time_schedule_limit(x->delay, nullptr);
    time_schedule_limit(x->delay, nullptr);
    EXPECT_EQ(x->calls, 1);
    advance(499);
    EXPECT_EQ(x->calls, 1);
    advance(2);
    EXPECT_EQ(x->calls, 2);
    advance(2000);
    EXPECT_EQ(x->calls, 2);
}

TEST_F(TimeValueTest, ListeningKeepsAnMsAttributeEqualToTheValue) {
    t_atom a;
    atom_setsym(&a, gensym("4n"));
    time_setvalue(x->delay, nullptr, 1, &a);
    // The owner has no ms attribute of its own here: the value's own ms
    // follows the tempo.
    time_listen(x->delay, nullptr, 0);
    // Half the tempo doubles the length of the 480 ticks, from 500 to 1000 ms.
    object_attr_setfloat(t, gensym("tempo"), 60);
    EXPECT_DOUBLE_EQ(time_getms(x->delay), 1000);
    object_attr_setfloat(t, gensym("tempo"), 120);
}

// Bar 3, beat 1 in 4/4 is two full bars in: 2 * 4 * 480 = 3840 ticks. In 3/4 it would be 2 * 3 *
// 480 = 2880, but the timeline is already at 5000, so the value must hold.
TEST_F(TimeValueTest, APassedPositionKeepsItsTicksAfterATimeSignatureChange) {
    Owner *y = static_cast<Owner *>(owner_new(1 | 2));
    t_atom a;
    atom_setsym(&a, gensym("3.1.0"));
    time_setvalue(y->delay, nullptr, 1, &a);
    EXPECT_DOUBLE_EQ(time_getticks(y->delay), 3840);
    t_itm *yt = time_getitm(y->delay);
    itm_resume(yt);
    itm_seek(yt, 0, 5000);
    itm_settimesignature(yt, 3, 4);
    time_updatetimesignature(y->delay);
    EXPECT_DOUBLE_EQ(time_getticks(y->delay), 3840);
    // Not yet passed: it moves with the new signature.
    itm_seek(yt, 5000, 0);
    time_updatetimesignature(y->delay);
    EXPECT_LT(time_getticks(y->delay), 3840);
    itm_settimesignature(yt, 4, 4);
    itm_pause(yt);
    owner_free(y);
}

// Tick 720 is one and a half times 480, so the phase is 0.5, while the tick output is the whole
// position, not wrapped.
TEST_F(TimeValueTest, PhaseWithinTheValue) {
    t_atom a;
    atom_setlong(&a, 480);
    time_setvalue(x->delay, nullptr, 1, &a);
    itm_seek(t, 0, 720);
    double phase = -1, slope = -1, ticks = -1;
    time_getphase(x->delay, &phase, &slope, &ticks);
    EXPECT_DOUBLE_EQ(phase, 0.5);
    EXPECT_DOUBLE_EQ(slope, 0); // stopped
    EXPECT_DOUBLE_EQ(ticks, 720);
    itm_resume(t);
    time_getphase(x->delay, &phase, &slope, nullptr);
    // The slope is phase per sample: 480 ticks last 500 ms, or 22050 samples at 44100 Hz.
    EXPECT_DOUBLE_EQ(slope, 1.0 / 22050);
    itm_pause(t);
    // A length of zero has no phase to divide out and must give exactly 0.
    atom_setlong(&a, 0);
    time_setvalue(x->delay, nullptr, 1, &a);
    time_getphase(x->delay, &phase, nullptr, nullptr);
    EXPECT_EQ(phase, 0);
}

TEST_F(TimeValueTest, ChangingTheTransportMovesTheValues) {
    t_atom n;
    atom_setsym(&n, gensym("time_test_other"));
    typedmess(&x->ob, gensym("transport"), 1, &n);
    EXPECT_EQ(object_attr_getsym(x, gensym("transport")), gensym("time_test_other"));
    // The timeline is asked for again, since `t` was fetched in SetUp, before the change.
    EXPECT_EQ(itm_getname(time_getitm(x->delay)), gensym("time_test_other"));
    atom_setsym(&n, gensym(""));
    typedmess(&x->ob, gensym("transport"), 1, &n);
    EXPECT_EQ(object_attr_getsym(x, gensym("transport")), gensym("<default>"));
}

} // namespace
