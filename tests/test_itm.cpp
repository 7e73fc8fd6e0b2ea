// Timelines: unit conversions both ways, parsing and formatting of every
// unit, refused tempos and rates, clock sources, events run by ticks,
// seeking with quanta, tempo and time-signature changes.
#include "zam_test_support.h"

#include "zam/zam_itm.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Ids of the events that ran, in order. The list is shared by the whole file, so SetUp clears it
// before each test.
std::vector<std::string> g_ran;

// ob must stay the first member: the event gets its address as owner, and record casts that
// pointer back to Owner to read the id.
struct Owner {
    t_object ob;
    int id;
};

// The static initializer registers the class on the first call only; later tests in the same
// process reuse the pointer.
t_class *owner_class() {
    static t_class *c = [] {
        t_class *k = class_new("itm_test_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void record(void *o) { g_ran.push_back(std::to_string(static_cast<Owner *>(o)->id)); }

t_atom sym(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
t_atom lng(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

// A timeline of its own on a private scheduler, driven by hand.
class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ran.clear();
        sched = scheduler_new();
        scheduler_settime(sched, 1000);
        // The reference taken here is given back by itm_dereference in TearDown.
        t = itm_reference(itm_new(gensym("test_timeline"), sched, nullptr));
        ASSERT_NE(t, nullptr);
    }
    void TearDown() override {
        // Events go first because they point at their owners and may be set on the timeline, and
        // the scheduler goes last because the timeline was created on it.
        for (auto *e : events) object_free(e);
        for (auto *o : owners) object_free(o);
        itm_dereference(t);
        scheduler_free(sched);
        // The resolution is set without naming a timeline, so a test that changes it would
        // otherwise pass its value on to the next one.
        itm_setresolution(480);
    }
    // Makes an event with an owner of its own that adds id to g_ran when it runs. It has no time
    // until a test calls itmclock_set or itmclock_delay. Both objects are kept in the lists that
    // TearDown frees, so tests must not free them.
    t_itmclock *event(int id, t_atom_long permanent = 0) {
        auto *o = static_cast<Owner *>(object_alloc(owner_class()));
        o->id = id;
        owners.push_back(o);
        t_itmclock *e = itmclock_new(&o->ob, nullptr, record, nullptr, permanent);
        events.push_back(e);
        return e;
    }
    // Advances the scheduler's time by ms, running what falls due.
    void advance(double ms) {
        double now = 0;
        scheduler_gettime(sched, &now);
        // Runs up to the target time first, then sets the clock to it, so the next call starts
        // from there. From 1000, advance(499) ends at 1499; advance(0) runs only what is due
        // already.
        scheduler_run(sched, now + ms);
        scheduler_settime(sched, now + ms);
    }
    t_scheduler *sched = nullptr;
    t_itm *t = nullptr;
    std::vector<t_itmclock *> events;
    std::vector<Owner *> owners;
};

TEST_F(TimelineTest, ConversionsBothWays) {
    // 120 bpm, 480 ticks a quarter: a quarter lasts 500 ms.
    EXPECT_DOUBLE_EQ(itm_gettempo(t), 120);
    EXPECT_DOUBLE_EQ(itm_mstoticks(t, 500), 480);
    EXPECT_DOUBLE_EQ(itm_tickstoms(t, 480), 500);
    EXPECT_DOUBLE_EQ(itm_mstosamps(t, 1000), 44100);
    EXPECT_DOUBLE_EQ(itm_sampstoms(t, 44100), 1000);
    // 22050 samples at 44100 a second last 500 ms, which is one quarter at 120 bpm.
    EXPECT_DOUBLE_EQ(itm_sampstoticks(t, 22050), 480);
    EXPECT_DOUBLE_EQ(itm_tickstosamps(t, 480), 22050);
    EXPECT_DOUBLE_EQ(itm_sampstoticks(t, 0), 0);
    EXPECT_DOUBLE_EQ(itm_tickstosamps(t, 0), 0);
    // A round trip may differ by rounding, hence the tolerance: 333 ms becomes 319.68 ticks and
    // back.
    for (double ms : {0.0, 1.5, 333.0, 12345.0}) EXPECT_NEAR(itm_tickstoms(t, itm_mstoticks(t, ms)), ms, 1e-9);
    // A fixed unit keeps its length in time when the tempo changes. Ticks and note values do not.
    EXPECT_EQ(itm_isunitfixed(gensym("ms")), 1);
    EXPECT_EQ(itm_isunitfixed(gensym("hh:mm:ss")), 1);
    EXPECT_EQ(itm_isunitfixed(gensym("ticks")), 0);
    EXPECT_EQ(itm_isunitfixed(gensym("notevalues")), 0);
}

// ms and ticks convert with the settable resolution, like every other
// conversion.
TEST_F(TimelineTest, MsAndTicksFollowTheResolution) {
    ASSERT_EQ(itm_setresolution(960), 0);
    EXPECT_DOUBLE_EQ(itm_mstoticks(t, 500), 960);
    EXPECT_DOUBLE_EQ(itm_tickstoms(t, 960), 500);
    EXPECT_DOUBLE_EQ(itm_sampstoticks(t, 22050), 960);
    double ticks = 0;
    t_symbol *unit = nullptr;
    t_atom a = sym("4n");
    // Flag 2 asks for the result in ticks, so a quarter note comes back as the resolution itself.
    itm_parse(t, 1, &a, 2, &ticks, nullptr, &unit, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(ticks, 960);
}

TEST_F(TimelineTest, ZeroTempoRateAndResolutionAreRefused) {
    PostCapture posts;
    EXPECT_EQ(itm_settempo(t, 0), -1);
    EXPECT_EQ(itm_settempo(t, -5), -1);
    EXPECT_TRUE(posts.has("cannot set master clock tempo negative or zero", 1)) << posts.dump();
    // A refused value must leave the old one in force, here as well as for the resolution and the
    // sample rate.
    EXPECT_DOUBLE_EQ(itm_gettempo(t), 120);
    EXPECT_EQ(itm_setresolution(0), -1);
    EXPECT_DOUBLE_EQ(itm_getresolution(), 480);
    EXPECT_NE(object_attr_setlong(t, gensym("sr"), 0), 0);
    EXPECT_EQ(object_attr_getlong(t, gensym("sr")), 44100);
    EXPECT_TRUE(std::isfinite(itm_sampstoms(t, 100)));
    EXPECT_TRUE(posts.contains("resolution must be above 0")) << posts.dump();
    EXPECT_TRUE(posts.contains("sample rate must be above 0")) << posts.dump();
    // A frequency of 0 is 0 ms, not a division by zero.
    double ms = -1;
    t_atom hz[2] = {lng(0), sym("hz")};
    itm_parse(t, 2, hz, 4, nullptr, &ms, nullptr, nullptr, nullptr);
    EXPECT_EQ(ms, 0);
}

TEST_F(TimelineTest, BarsBeatsUnits) {
    double ticks = 0;
    // Bars and beats count from 1, units from 0. Bar 2, beat 1 is therefore one whole 4/4 bar from
    // the start: 4 * 480 = 1920.
    itm_barbeatunitstoticks(t, 2, 1, 0, &ticks, 0);
    EXPECT_DOUBLE_EQ(ticks, 1920);
    itm_barbeatunitstoticks(t, 1, 1, 0, &ticks, 0);
    EXPECT_DOUBLE_EQ(ticks, 0);
    itm_barbeatunitstoticks(t, 3, 2, 120, &ticks, 0);
    EXPECT_DOUBLE_EQ(ticks, 2 * 1920 + 480 + 120);
    t_atom_long bars, beats;
    double units;
    itm_tickstobarbeatunits(t, 1920, &bars, &beats, &units, 0);
    EXPECT_EQ(bars, 2);
    EXPECT_EQ(beats, 1);
    EXPECT_EQ(units, 0);
    // Two whole bars take 3840 of the 4440 ticks. The remaining 600 are one beat of 480 and 120
    // units, so the result is bar 3, beat 2, 120.
    itm_tickstobarbeatunits(t, 4440, &bars, &beats, &units, 0);
    EXPECT_EQ(bars, 3);
    EXPECT_EQ(beats, 2);
    EXPECT_EQ(units, 120);
    // Relative to the origin at the start: the same as 1-based counting.
    itm_tickstobarbeatunits(t, 4440, &bars, &beats, &units, 1);
    EXPECT_EQ(bars, 3);
    EXPECT_EQ(beats, 2);
    EXPECT_EQ(units, 120);
    itm_barbeatunitstoticks(t, 3, 2, 120, &ticks, 1);
    EXPECT_DOUBLE_EQ(ticks, 4440);
}

// One input with its flags and the expected results. A result that itm_parse does not work out for
// the given flags is expected as 0.
struct ParseCase {
    std::vector<t_atom> atoms;
    t_atom_long flags;
    double ticks, ms;
    const char *unit;
};

TEST_F(TimelineTest, ParsingEveryUnit) {
    // Flag 2 asks for ticks and 4 for ms; with 0 the input's own unit decides which result is
    // filled, though a clock text fills both. 8nd is 240 * 1.5 = 360 ticks. Bare numbers depend on
    // the flags too: 1 30 with flag 4 is 90 seconds, while 2 60 with 0 is one beat plus 60 units,
    // 540 ticks. With 1 2 3, the sum is 3600 + 120 + 3 seconds.
    const std::vector<ParseCase> cases = {
        {{sym("4n")}, 0, 480, 0, "notevalues"},
        {{sym("8nd")}, 2, 360, 0, "notevalues"},
        {{sym("4n")}, 4, 0, 500, "ms"},
        {{sym("nonesuch")}, 0, 0, 0, "notevalues"},
        {{sym("1:30:00.0")}, 0, itm_mstoticks(t, 5400000), 5400000, "hh:mm:ss"},
        {{sym("1:30:00.0")}, 4, 0, 5400000, "hh:mm:ss"},
        {{sym("0:0:1")}, 2, 960, 0, "ticks"},
        {{sym("2.3.120")}, 0, 1920 + 960 + 120, 0, "bbu"},
        {{sym("xyz")}, 0, 0, 0, "bbu"},
        {{lng(250)}, 0, 0, 250, "ms"},
        {{lng(250)}, 2, 250, 0, "ticks"},
        {{lng(500), sym("ms")}, 2, 480, 0, "ticks"},
        {{lng(2), sym("hz")}, 2, 480, 0, "ticks"},
        {{lng(22050), sym("samples")}, 2, 480, 0, "ticks"},
        {{lng(480), sym("ticks")}, 4, 0, 500, "ms"},
        {{lng(4), sym("hz")}, 4, 0, 250, "hz"},
        {{lng(44100), sym("samples")}, 4, 0, 1000, "samples"},
        {{lng(480), sym("ticks")}, 0, 480, 0, "ticks"},
        {{lng(10), sym("hz")}, 0, 0, 100, "hz"},
        {{sym("4n"), sym("ms")}, 0, 0, 500, "ms"},
        {{lng(1), lng(2), lng(3)}, 4, 0, 3723000, "hh:mm:ss"},
        {{lng(1), lng(30)}, 4, 0, 90000, "hh:mm:ss"},
        {{lng(1), lng(2), lng(3), lng(4)}, 4, 0, 3723004, "hh:mm:ss"},
        {{lng(2), lng(1), lng(0)}, 0, 1920, 0, "bars.beats.units"},
        {{lng(2), lng(60)}, 0, 480 + 60, 0, "bars.beats.units"},
        {{lng(-100)}, 0x4000, 0, 0, "ms"},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const ParseCase &c = cases[i];
        // No case expects a negative result, so an output left unwritten shows up as -1.
        double ticks = -1, ms = -1;
        t_symbol *unit = nullptr;
        // The case is const but the parser takes a plain pointer, so it gets a copy.
        std::vector<t_atom> atoms = c.atoms;
        ASSERT_EQ(itm_parse(t, static_cast<t_atom_long>(atoms.size()), atoms.data(), c.flags, &ticks, &ms, &unit,
                            nullptr, nullptr),
                  0)
            << i;
        EXPECT_NEAR(ticks, c.ticks, 1e-6) << "case " << i;
        EXPECT_NEAR(ms, c.ms, 1e-6) << "case " << i;
        ASSERT_NE(unit, nullptr);
        EXPECT_STREQ(unit->s_name, c.unit) << "case " << i;
    }
    // An empty list is an error, and every output pointer may be null.
    EXPECT_EQ(itm_parse(t, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // Bar/beat/unit texts hand their three values back.
    t_atom a = sym("2.3.120");
    // Receives the numbers as written, still counted from 1, not the tick position they stand for.
    t_atom_long bbu[3] = {0, 0, 0};
    char was = 0;
    itm_parse(t, 1, &a, 0, nullptr, nullptr, nullptr, bbu, &was);
    EXPECT_EQ(was, 1);
    EXPECT_EQ(bbu[0], 2);
    EXPECT_EQ(bbu[1], 3);
    EXPECT_EQ(bbu[2], 120);
}

// Joins the formatted atoms with spaces so that a whole result can be compared as one string. The
// atom list belongs to the caller and is freed here.
std::string format(t_itm *t, double ms, double ticks, t_atom_long flags, const char *unit) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (itm_format(t, ms, ticks, flags, gensym(unit), &ac, &av) != 0) return "error";
    std::string s;
    for (t_atom_long i = 0; i < ac; i++) {
        if (i) s += " ";
        if (av[i].a_type == A_LONG) s += std::to_string(av[i].a_w.w_long);
        else if (av[i].a_type == A_FLOAT) s += std::to_string(av[i].a_w.w_float).substr(0, 5);
        else s += av[i].a_w.w_sym->s_name;
    }
    if (av) sysmem_freeptr(av);
    return s;
}

TEST_F(TimelineTest, FormattingEveryUnit) {
    // 5400250 ms is 1 hour, 30 minutes, 0 seconds and 250 ms.
    EXPECT_EQ(format(t, 5400250, 0, 0, "hh:mm:ss"), "1 30 0 250 hh:mm:ss");
    EXPECT_EQ(format(t, 0, 1920, 0, "bars.beats.units"), "2 1 0 bars.beats.units");
    EXPECT_EQ(format(t, 0, 4440, 0, "bbu"), "3 2 120 bbu");
    EXPECT_EQ(format(t, 12.5, 0, 0, "ms"), "12.50 ms");
    EXPECT_EQ(format(t, 0, 240, 0, "ticks"), "240.0 ticks");
    // A period of 250 ms is 1000 / 250 = 4 hz. A period of 0 gives 0 instead of dividing by it.
    EXPECT_EQ(format(t, 250, 0, 0, "hz"), "4.000 hz");
    EXPECT_EQ(format(t, 0, 0, 0, "hz"), "0.000 hz");
    EXPECT_EQ(format(t, 1000, 0, 0, "samples"), "44100 samples");
    // 720 ticks are 480 * 1.5, a dotted quarter.
    EXPECT_EQ(format(t, 0, 720, 0, "notevalues"), "4nd notevalues");
    // No note value is 721 ticks long, so the result is the number 0. Flag 0x1000 leaves out the
    // unit name, as the next line shows too.
    EXPECT_EQ(format(t, 0, 721, 0x1000, "notevalues"), "0.000");
    EXPECT_EQ(format(t, 0, 480, 0x1000, "notevalues"), "4n");
    // An unknown unit is no error: only its name comes back.
    EXPECT_EQ(format(t, 1, 1, 0, "furlongs"), "furlongs");
}

TEST_F(TimelineTest, TimeSignatures) {
    // A denominator of 0 is stored as 1.
    itm_settimesignature(t, 3, 0);
    t_atom_long n = 0, d = 0;
    itm_gettimesignature(t, &n, &d);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 1);
    // In 3/4 a bar is 3 * 480 = 1440 ticks, so bar 2 starts there.
    itm_settimesignature(t, 3, 4);
    double ticks = 0;
    itm_barbeatunitstoticks(t, 2, 1, 0, &ticks, 0);
    EXPECT_DOUBLE_EQ(ticks, 1440);
}

TEST_F(TimelineTest, ANamedSourceNotFilledInReportsItsDefaults) {
    // The second argument decides whether a missing source is created. With 0 the call only looks
    // it up, and an unknown name gives null.
    t_itm_clocksource *cs = itm_clocksource_getnamed(gensym("itm_test_host"), 1);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(itm_clocksource_getnamed(gensym("itm_test_host"), 0), cs);
    EXPECT_EQ(itm_clocksource_getnamed(gensym("itm_test_absent"), 0), nullptr);
    t_itm *h = itm_reference(itm_new(gensym("itm_test_hosted"), sched, gensym("itm_test_host")));
    // The source has no callbacks yet. Its 127 differs from the 120 of the internal source, so the
    // value tells which one answered.
    EXPECT_DOUBLE_EQ(itm_gettempo(h), 127);
    t_atom_long n = 0, d = 0;
    itm_gettimesignature(h, &n, &d);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(itm_getstate(h), 0);
    EXPECT_EQ(object_attr_getlong(h, gensym("externalsync")), 1);
    EXPECT_EQ(object_attr_getlong(t, gensym("externalsync")), 0);
    // Back to the default source.
    object_attr_setsym(h, gensym("clocksource"), gensym("default"));
    // The source set as "default" reads back under the name "internal".
    EXPECT_EQ(object_attr_getsym(h, gensym("clocksource")), gensym("internal"));
    itm_dereference(h);
}

// A host drives a named source: its notifications start, move and stop
// the timelines that use it; others' notifications are ignored.
TEST_F(TimelineTest, ANamedSourceNotifiesItsTimelines) {
    t_itm_clocksource *cs = itm_clocksource_getnamed(gensym("itm_test_notifier"), 1);
    t_itm *h = itm_reference(itm_new(gensym("itm_test_driven"), sched, gensym("itm_test_notifier")));
    ASSERT_TRUE(cs && h);
    // These are static because the callbacks are plain function pointers, and a lambda converts to
    // one only if it captures nothing.
    static double s_pos = 0;
    static t_atom_long s_state = 0;
    // Only position and state get callbacks. The tempo has none, so it stays at the 127 a source
    // reports by default.
    cs->cs_getticks = [](t_itm_clocksource *, t_itm *, double *ticks) { *ticks = s_pos; };
    cs->cs_getstate = [](t_itm_clocksource *, t_itm *) -> t_atom_long { return s_state; };
    double bpm = 90;
    object_notify(cs, gensym("tempo"), &bpm);
    EXPECT_DOUBLE_EQ(itm_gettempo(h), 127); // the source's own answer wins
    itmclock_set(event(1), h, nullptr, 480);
    s_state = 1;
    object_notify(cs, gensym("updatestate"), reinterpret_cast<void *>(1));
    // The host's position is moved by hand to within 3 ticks of the event at 480. The advance then
    // goes 1 ms past the time 480 ticks take at 127 bpm, about 472.4 ms.
    s_pos = 478;
    advance(itm_tickstoms(h, 480) + 1);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"1"}));
    // Seeking through the source moves the events that remain.
    t_itmclock *later = event(2);
    itmclock_set(later, h, nullptr, 1000);
    // The old position, then the new one. The event moves by the same distance: 1000 - 478 = 522.
    double ft[2] = {478, 0};
    object_notify(cs, gensym("seek"), ft);
    EXPECT_DOUBLE_EQ(itmclock_gettime(later), 522);
    s_state = 0;
    object_notify(cs, gensym("updatestate"), nullptr);
    itm_dereference(h);
    // Cleared only after the timeline is released, so the callbacks stay in place for as long as
    // this test holds it.
    cs->cs_getticks = nullptr;
    cs->cs_getstate = nullptr;
}

TEST_F(TimelineTest, TheHostRecordFollowsTheTimeline) {
    t_itm *g = itm_getglobal();
    auto *rec = static_cast<char *>(hook_get(gensym("##plugsync_host##")));
    ASSERT_NE(rec, nullptr);
    // The sync function refills the record: position in quarter notes,
    // time signature, 0x1e flags.
    using syncfn = void (*)(void *);
    // Lays names over the raw memory of the record, so the order and types of the fields must
    // match it exactly. A changed field shifts everything after it, including the function pointer
    // called below.
    struct Layout {
        char zero1[8];
        double c1, c2, quarters;
        t_atom_long num, den;
        float beatlength;
        t_atom_long beat, bar;
        double units, sampsperbeat;
        t_atom_long state, flags;
        syncfn sync;
        t_itm *itm;
    };
    auto *h = reinterpret_cast<Layout *>(rec);
    EXPECT_EQ(h->itm, g);
    // The fields below are read only after this call has refilled them.
    h->sync(h);
    EXPECT_EQ(h->num, 4);
    EXPECT_EQ(h->den, 4);
    EXPECT_FLOAT_EQ(h->beatlength, 1.f);
    EXPECT_EQ(h->flags, 0x1e);
    // 2646000 is 44100 * 60, the samples in a minute; divided by the tempo it gives samples per
    // beat, 22050 at 120 bpm.
    EXPECT_DOUBLE_EQ(h->sampsperbeat, 2646000.0 / itm_gettempo(g));
    EXPECT_DOUBLE_EQ(h->quarters, itm_getticks(g) / 480.0);
}

TEST_F(TimelineTest, TimelinesAreFoundByNameAndScheduler) {
    EXPECT_EQ(itm_getnamed(gensym("test_timeline"), sched, nullptr, 0), t);
    // The scheduler is part of the lookup: the same name without the right scheduler finds
    // nothing.
    EXPECT_EQ(itm_getnamed(gensym("test_timeline"), nullptr, nullptr, 0), nullptr);
    t_itm *g = itm_getglobal();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(itm_getname(g), gensym("__masterclock__"));
    EXPECT_EQ(itm_getnamed(gensym(""), nullptr, nullptr, 0), g);
    // "<default>" is another name for the global timeline, which itself reports "__masterclock__".
    EXPECT_EQ(itm_getnamed(gensym("<default>"), nullptr, nullptr, 0), g);
    EXPECT_EQ(gensym("##plugsync_host##")->s_thing != nullptr, true);
}

// An event within 3 ticks of the position runs in this tick; one further
// ahead is poked for later.
TEST_F(TimelineTest, EventsWithinThreeTicksRunNow) {
    itm_resume(t);
    itmclock_set(event(1), t, nullptr, 0);
    itmclock_set(event(2), t, nullptr, 3);
    itmclock_set(event(3), t, nullptr, 3.01);
    advance(0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"1", "2"}));
    advance(4); // 3.84 ticks later
    EXPECT_EQ(g_ran, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(TimelineTest, EventsRunInTimeOrderAsTheTimelineRuns) {
    itm_resume(t);
    // Event 3 is added first but is due last, so running in the order of adding would fail. Events
    // 1 and 2 share tick 480 and run in the order they were added.
    itmclock_delay(event(3), t, nullptr, 960, 0);
    itmclock_delay(event(1), t, nullptr, 480, 0);
    itmclock_delay(event(2), t, nullptr, 480, 0);
    // 480 ticks fall at 500 ms, so 499 stops just short of them and the next 2 ms go past.
    advance(499);
    EXPECT_TRUE(g_ran.empty());
    advance(2);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"1", "2"}));
    // Paused, nothing runs; resumed, the rest follows.
    itm_pause(t);
    advance(1000);
    EXPECT_EQ(g_ran.size(), 2u);
    // 501 ms are 480.96 ticks, and the 1000 ms spent paused add nothing.
    EXPECT_NEAR(itm_getticks(t), 481, 1);
    itm_resume(t);
    // Another 500 ms add 480 ticks, to 960.96, just past the event at 960.
    advance(500);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(TimelineTest, SeekingMovesEventsAndQuantaKeepTheirGrid) {
    itm_resume(t);
    // The arguments are the old and the new position. Starting at 960 makes the delay of 240 below
    // land on 1200.
    itm_seek(t, 0, 960);
    t_itmclock *plain = event(1);
    t_itmclock *grid = event(2);
    itmclock_set(plain, t, nullptr, 1200);
    itmclock_delay(grid, t, nullptr, 240, 480); // 1200, quantum 480
    // Going from 960 to 0 shifts events by -960. The plain one moves from 1200 to 240; the one
    // with a quantum of 480 cannot stay at 240, which is off its grid, and ends at 0.
    itm_seek(t, 960, 0);
    EXPECT_DOUBLE_EQ(itmclock_gettime(plain), 240);
    EXPECT_DOUBLE_EQ(itmclock_gettime(grid), 0);
    EXPECT_NEAR(itm_getticks(t), 0, 1e-9);
}

TEST_F(TimelineTest, TempoChangesKeepThePosition) {
    itm_resume(t);
    advance(500);
    EXPECT_NEAR(itm_getticks(t), 480, 1e-6);
    // The elapsed 500 ms must not be counted again at the new tempo: at 60 bpm they would be only
    // 240 ticks.
    object_attr_setfloat(t, gensym("tempo"), 60);
    EXPECT_DOUBLE_EQ(itm_gettempo(t), 60);
    EXPECT_NEAR(itm_getticks(t), 480, 1e-6);
    // A quarter now lasts 1000 ms, so this adds 480 ticks to the position kept from before.
    advance(1000);
    EXPECT_NEAR(itm_getticks(t), 960, 1e-6);
    EXPECT_DOUBLE_EQ(itm_tickstoms(t, 480), 1000);
}

TEST_F(TimelineTest, PermanentEventsRunWhenThePositionPassesThem) {
    itm_resume(t);
    // The second argument makes the event permanent. It stays on the timeline after it has run, so
    // seeking back lets it run again without another itmclock_set.
    itmclock_set(event(7, 1), t, nullptr, 480);
    itmclock_set(event(8, 1), t, nullptr, 960);
    advance(501);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"7"}));
    advance(500);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"7", "8"}));
    // Back before them: they run again.
    itm_seek(t, itm_getticks(t), 0);
    // Both events are passed again in one go, at 500 and 1000 ms after the seek.
    advance(1001);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"7", "8", "7", "8"}));
}

TEST_F(TimelineTest, EventListsAndDump) {
    EXPECT_EQ(itm_switcheventlist(t, nullptr), nullptr);
    // Switching to a name not yet in use creates that list, as the single name reported below
    // confirms.
    void *l = itm_switcheventlist(t, gensym("verse"));
    EXPECT_NE(l, nullptr);
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    itm_geteventlistnames(t, &n, &names);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(names[0], gensym("verse"));
    // The array belongs to the caller, but the symbols in it do not and must not be freed.
    sysmem_freeptr(names);
    // Gives the dump an event to print: the class name of its owner, then the time with two
    // decimals.
    itmclock_set(event(5), t, nullptr, 12);
    PostCapture posts;
    itm_dump(t);
    EXPECT_TRUE(posts.has("test_timeline regular list:")) << posts.dump();
    EXPECT_TRUE(posts.has("itm_test_owner 12.00")) << posts.dump();
    EXPECT_TRUE(posts.has("test_timeline permanent list:")) << posts.dump();
    EXPECT_TRUE(posts.has("test_timeline current eventlist:")) << posts.dump();
    itm_deleteeventlist(t, gensym("verse"));
    itm_geteventlistnames(t, &n, &names);
    EXPECT_EQ(n, 0);
    // With no lists left the array may be null, so it is freed only if there is one.
    if (names) sysmem_freeptr(names);
}

} // namespace
