// Timelines with 10,000 regular events: the cost of one seek (every event
// moved and the clocks poked again) and the cost of running events, per
// event, as ticks reach them.  "sysallocs" counts system-allocator calls
// made while ticking.
#include <benchmark/benchmark.h>

#include "zam/zam.h"
#include "zam/zam_itm.h"

#include "core/objects/sysmem_internal.h"

#include <vector>

namespace {

// The events of a Fixture share one Owner, and each callback adds one to its runs. The seek
// benchmark keeps a single fixture for the whole loop. The tick benchmark builds a new one in each
// iteration with the timer paused, steps the scheduler past the last event, then reads runs before
// deleting it.
struct Owner {
    t_object ob;
    long runs;
};

void run_event(void *o) { static_cast<Owner *>(o)->runs++; }

// The static initialiser runs once, so the kernel is up and the class registered before the first
// Owner is allocated.
t_class *owner_class() {
    static t_class *c = [] {
        zam_startup();
        t_class *k = class_new("bench_itm_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct Fixture {
    t_scheduler *s;
    t_itm *t;
    Owner *owner;
    std::vector<t_itmclock *> events;
    explicit Fixture(long n) {
        owner = static_cast<Owner *>(object_alloc(owner_class()));
        owner->runs = 0;
        s = scheduler_new();
        t = itm_reference(itm_new(gensym("bench_timeline"), s, nullptr));
        itm_resume(t);
        for (long i = 0; i < n; i++) {
            t_itmclock *e = itmclock_new(&owner->ob, nullptr, run_event, nullptr, 0);
            // Appended in time order, 10 ticks apart.
            itmclock_set(e, t, nullptr, 10.0 * static_cast<double>(i + 1));
            events.push_back(e);
        }
    }
    // The events go first, while their timeline and scheduler still exist; the owner goes last
    // because the events were given its address.
    ~Fixture() {
        for (auto *e : events) object_free(e);
        itm_dereference(t);
        scheduler_free(s);
        object_free(owner);
    }
};

void BM_SeekWith10000Events(benchmark::State &state) {
    Fixture f(10000);
    for (auto _ : state) {
        itm_seek(f.t, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SeekWith10000Events);

void BM_TickPerEvent(benchmark::State &state) {
    const long n = 10000;
    long ran = 0;
    unsigned long allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fixture *f = new Fixture(n);
        const unsigned long before = sysmem_systemallocs_thisthread();
        state.ResumeTiming();
        // The scheduler's time moves through every event.
        double now = 0;
        scheduler_gettime(f->s, &now);
        // The last event is at tick 100,000, so the run ends at the time of tick 100,010, just
        // past it.
        const double end = now + itm_tickstoms(f->t, 10.0 * n + 10);
        for (double ms = now; ms <= end; ms += 5) {
            scheduler_settime(f->s, ms);
            scheduler_run(f->s, ms);
        }
        state.PauseTiming();
        // Read before the delete, so neither building nor freeing the fixture is counted.
        allocs += sysmem_systemallocs_thisthread() - before;
        ran += f->owner->runs;
        delete f;
        state.ResumeTiming();
    }
    state.counters["events_run"] = static_cast<double>(ran) / static_cast<double>(state.iterations());
    state.counters["sysallocs"] = static_cast<double>(allocs);
    // An inverted rate is timed seconds over events: 0.01 s for 50,000 events shows as 200n.
    state.counters["ns_per_event"] = benchmark::Counter(static_cast<double>(ran),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickPerEvent)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
