// The built-in objects at work: a chain of 100 "+ 1" objects, the fan-out
// of trigger, pack and unpack, a route with 20 entries, and expression
// evaluation.  Objects are made by name through "#N" and joined by cords.
//
// Counters: "ns_per_hop" for the chain; "heapallocs", every malloc,
// calloc and realloc made on the measuring thread while measuring (all
// stay 0: sending and evaluating allocate nothing).
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <cstddef>
#include <string>
#include <vector>

#include "heap_count.h"

namespace {

// The parser allocates the atom array itself, so it is copied into the vector and then released
// here; the caller owns only the vector.
std::vector<t_atom> parse(const char *text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text);
    std::vector<t_atom> v(av, av + ac);
    sysmem_freeptr(av);
    return v;
}

// The first atom must be a symbol, since it names the object; the remaining atoms become its
// arguments. "+ 1" parses to two atoms, so newinstance gets "+" and a count of 1. The text must
// not be empty, because a[0] is read unchecked.
t_object *make(const char *text) {
    zam_startup();
    std::vector<t_atom> a = parse(text);
    return static_cast<t_object *>(newinstance(a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1));
}

// The counter is the total over the whole loop, not a figure per iteration, so a single allocation
// in any pass shows up. Set-up has to happen before this call to stay out of both the time and the
// count.
template <typename F> void measure(benchmark::State &state, F f) {
    const unsigned long before = t_heap_allocs;
    for (auto _ : state) f();
    state.counters["heapallocs"] = static_cast<double>(t_heap_allocs - before);
}

void BM_PlusChain(benchmark::State &state) {
    const int depth = static_cast<int>(state.range(0));
    std::vector<t_object *> objs;
    for (int i = 0; i < depth; i++) {
        objs.push_back(make("+ 1"));
        // Each object hangs on the outlet of the one before it, so a message given to objs[0] runs
        // the whole chain and the last object feeds nothing.
        if (i) outlet_add(outlet_nth(objs[i - 1], 0), objs[i]);
    }
    // The int method is looked up once out here, so the loop does not time this lookup. The 1 is
    // passed as t_ptr_int because the call goes through a generic method pointer, where the
    // argument's width must match.
    method first = zgetfn(objs[0], ps_int);
    measure(state, [&] { first(objs[0], static_cast<t_ptr_int>(1)); });
    // Inverting the rate gives elapsed time divided by hops: 1,000 iterations over a depth of 100
    // count as 100,000 hops.
    state.counters["ns_per_hop"] = benchmark::Counter(static_cast<double>(state.iterations()) * depth,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (t_object *o : objs) freeobject(o);
}
BENCHMARK(BM_PlusChain)->Arg(100);

// One input fanned out by the object into sinks ("+ 0" objects).
void fan(benchmark::State &state, const char *box, const char *input) {
    t_object *x = make(box);
    std::vector<t_object *> sinks;
    // One sink per outlet, however many the box text yields, so that no outlet sends into nothing.
    for (long k = 0; k < outlet_count(x); k++) {
        sinks.push_back(make("+ 0"));
        outlet_add(outlet_nth(x, k), sinks.back());
    }
    std::vector<t_atom> in = parse(input);
    // A single atom goes out as an int message and several as a list: "5" takes the first branch,
    // "19 7" the second. A lone input atom must therefore be an integer.
    measure(state, [&] {
        if (in.size() == 1) typedmess(x, ps_int, 1, in.data());
        else typedmess(x, ps_list, static_cast<short>(in.size()), in.data());
    });
    freeobject(x);
    for (t_object *o : sinks) freeobject(o);
}

void BM_TriggerFanOut(benchmark::State &state) { fan(state, "t i i i i i i i i", "5"); }
void BM_PackOut(benchmark::State &state) { fan(state, "pack 1 2 3 4 5 6 7 8", "9"); }
void BM_UnpackFanOut(benchmark::State &state) { fan(state, "unpack 1 2 3 4 5 6 7 8", "1 2 3 4 5 6 7 8"); }
// Builds "route 0 1 ... 19". The input starts with 19, the last entry, so a search in argument
// order would have to pass the other 19 first.
void BM_Route20(benchmark::State &state) {
    std::string box = "route";
    for (int i = 0; i < 20; i++) box += " " + std::to_string(i);
    fan(state, box.c_str(), "19 7");
}
BENCHMARK(BM_TriggerFanOut);
BENCHMARK(BM_PackOut);
BENCHMARK(BM_UnpackFanOut);
BENCHMARK(BM_Route20);

// Expression evaluation through expr_eval, as other code calls it.
void eval(benchmark::State &state, const char *text, const char *args) {
    zam_startup();
    std::vector<t_atom> a = parse(text);
    // The expression is built once, before measuring, so parsing its text is not part of the
    // evaluation time. The arguments are parsed up front for the same reason, and result is
    // overwritten by each pass.
    void *e = expr_new(static_cast<long>(a.size()), a.data(), nullptr);
    std::vector<t_atom> in = parse(args);
    t_atom result;
    measure(state, [&] { benchmark::DoNotOptimize(expr_eval(e, static_cast<long>(in.size()), in.data(), &result)); });
    state.counters["evals_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    expr_free(e);
}

void BM_ExprArith(benchmark::State &state) { eval(state, "$f1 * 2. + $f2", "1.5 2.5"); }
// All ten functions read the same argument. It is 0.5, which is positive, so both sqrt and ln are
// defined for it.
void BM_ExprTenFunctions(benchmark::State &state) {
    eval(state, "sin($f1) + cos($f1) + sqrt($f1) + abs($f1) + min($f1, 2) + rez($f1, 2) + pow($f1, 2) + exp($f1) + ln($f1) + int($f1)",
         "0.5");
}
BENCHMARK(BM_ExprArith);
BENCHMARK(BM_ExprTenFunctions);

// A table look-up: a "tabledata" object of 1,024 elements.
struct t_tab {
    // The object header must stay first, because pointers to t_tab and to t_object are cast to one
    // another.
    t_object ob;
    t_atom_long *data;
    t_atom_long size;
};
// Passed by address to obj_new together with c_tab; c_tab does not assign it itself.
t_messlist *s_tab_class;
// Hands out the address of the data pointer, not the pointer itself, so the caller has to
// dereference twice to reach an element.
void tab_gethandle(t_tab *x, t_atom_long ***hp) { *hp = &x->data; }
void tab_getsize(t_tab *x, t_atom_long *sp) { *sp = x->size; }
void c_tab(void) {
    c_new(gensym("tabledata"), nullptr, sizeof(t_tab), 0, 0);
    c_addmess(as_method(tab_gethandle), gensym("gettabhandle"), A_CANT, 0);
    c_addmess(as_method(tab_getsize), gensym("getsize"), A_CANT, 0);
}

void BM_ExprTable(benchmark::State &state) {
    zam_startup();
    // Static, so the elements start at zero and outlive the object that points to them. Element
    // 517 lies within the 1,024, and the expression comes to 0 + 1 = 1.
    static t_atom_long data[1024];
    auto *t = static_cast<t_tab *>(obj_new(&s_tab_class, as_method(c_tab)));
    t->data = data;
    t->size = 1024;
    // The expression names its table by symbol, so the symbol has to point at the object before
    // eval runs. It is cleared again before the object is freed, so that it is not left pointing
    // at released memory.
    gensym("benchtab")->s_thing = &t->ob;
    eval(state, "benchtab[$i1] + 1", "517");
    gensym("benchtab")->s_thing = nullptr;
    freeobject(&t->ob);
}
BENCHMARK(BM_ExprTable);

} // namespace

BENCHMARK_MAIN();
