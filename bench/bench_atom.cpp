// atom_gettext of a mixed list of 8 atoms (longs, floats, symbols), into a
// new text and into a caller's text, with and without quoting flags.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
    ~Kernel() { zam_shutdown(); }
};

void mixed_atoms(t_atom *av) {
    static Kernel kernel;
    atom_setlong(av + 0, 42);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, gensym("frequency"));
    atom_setlong(av + 3, -1000000);
    atom_setsym(av + 4, gensym("two words"));
    atom_setfloat(av + 5, 0.125);
    atom_setsym(av + 6, gensym("semi;colon"));
    atom_setfloat(av + 7, -440.0);
}

void BM_AtomGettextNewText(benchmark::State &state) {
    t_atom av[8];
    mixed_atoms(av);
    const t_atom_long flags = state.range(0);
    for (auto _ : state) {
        t_atom_long size = 0;
        char *text = nullptr;
        atom_gettext(8, av, &size, &text, flags);
        benchmark::DoNotOptimize(text);
        sysmem_freeptr(text);
    }
}
// 0: symbols quoted when they hold a space; 2: bare; 4: always quoted;
// 4 | 8: always quoted with ", " separators.
BENCHMARK(BM_AtomGettextNewText)->Arg(0)->Arg(0x02)->Arg(0x04)->Arg(0x04 | 0x08);

void BM_AtomGettextCallerText(benchmark::State &state) {
    t_atom av[8];
    mixed_atoms(av);
    const t_atom_long flags = state.range(0);
    char buf[256];
    for (auto _ : state) {
        t_atom_long size = sizeof buf;
        char *text = buf;
        atom_gettext(8, av, &size, &text, flags);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_AtomGettextCallerText)->Arg(0)->Arg(0x04);

} // namespace

BENCHMARK_MAIN();
