// Named buses: an int sent to a receive name with 1, 10 and 1,000
// receives, each feeding one object; the counter "ns_per_receiver" is the
// time per receive reached, "sysallocs" the system-allocator calls made
// while sending (it stays 0).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include "core/objects/sysmem_internal.h"

#include <vector>

namespace {

struct Sink {
    t_object ob;
    t_atom_long last;
};

// Storing the value gives each delivery a visible effect at the end of the cord.
void *sink_int(Sink *x, t_atom_long n) {
    x->last = n;
    return nullptr;
}

t_messlist *sink_ml() {
    // The static initialiser runs once, so the class is set up on the first call and later calls
    // return the same list. The kernel is started first, before any symbol is made, and c_install
    // comes last, once the int method has been added.
    static t_messlist *ml = [] {
        zam_startup();
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("bench_sink"), 0, nullptr);
        c_new(gensym("bench_sink"), nullptr, sizeof(Sink), 0, 0);
        addint(as_method(sink_int));
        c_install(&m);
        return m;
    }();
    return ml;
}

void BM_SendToReceives(benchmark::State &state) {
    t_messlist *ml = sink_ml();
    const long n = state.range(0);
    t_atom name;
    atom_setsym(&name, gensym("bench_bus"));
    // The sender and the receives are given the same name atom; that name is their only link, as
    // no cord joins them.
    auto *snd = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("send"), 1, &name));
    std::vector<t_object *> objs;
    for (long i = 0; i < n; i++) {
        auto *r = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("receive"), 1, &name));
        auto *s = static_cast<Sink *>(c_newobject(ml));
        outlet_add(outlet_nth(r, 0), s);
        objs.push_back(r);
        objs.push_back(&s->ob);
    }
    t_atom v;
    atom_setlong(&v, 7);
    // Looked up once, outside the timed loop, so the symbol table is not part of the cost of a
    // send.
    static t_symbol *const sel = gensym("int");
    const unsigned long before = sysmem_systemallocs_thisthread();
    for (auto _ : state) benchmark::DoNotOptimize(typedmess(snd, sel, 1, &v));
    state.counters["sysallocs"] = static_cast<double>(sysmem_systemallocs_thisthread() - before);
    // Time is divided by sends times receives: 50 sends to 1,000 receives count as 50,000
    // deliveries.
    state.counters["ns_per_receiver"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Each receive was pushed just before its sink, so going backwards frees a sink before the
    // receive that feeds it. The sender goes last.
    for (auto it = objs.rbegin(); it != objs.rend(); ++it) freeobject(*it);
    freeobject(snd);
}
BENCHMARK(BM_SendToReceives)->Arg(1)->Arg(10)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
