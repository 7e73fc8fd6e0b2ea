// Lexing 1 MB of message text into atoms (readatom alone, and into a
// message buffer), writing a buffer back as text, and evaluating a message
// buffer of 10,000 messages.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

// Times the path of message text through the kernel: characters to atoms, atoms to a buffer, the
// buffer back to text, and a buffer evaluated as messages. The three text benchmarks share one
// generated string, so their byte rates can be compared. The evaluation benchmark builds its own
// buffer and sends to a receiver that does no work, which leaves the cost of evaluation and
// dispatch. Each benchmark calls kernel() before it touches the library.
struct Kernel {
    Kernel() { zam_startup(); }
    ~Kernel() { zam_shutdown(); }
};

// The local static starts the kernel on the first call only and shuts it down at program exit.
void kernel() { static Kernel k; }

// About 1 MB of old-patcher-like message text.
const std::string &megabyte() {
    // Whole 63-character lines are added until the size reaches 1048576, so the text never ends
    // inside a message: 16645 lines give 1048635 characters.
    static const std::string text = [] {
        const std::string line = "#P newex 120 45 68 196617 metro 250 \"two words\" $1 0.5 -3 \\;x;\r";
        std::string t;
        while (t.size() < (1u << 20)) t += line;
        return t;
    }();
    return text;
}

void BM_ReadatomMegabyte(benchmark::State &state) {
    kernel();
    const std::string &text = megabyte();
    std::vector<char> token(CMDLEX_TOKENSIZE);
    std::vector<char> body(text.begin(), text.end());
    const auto len = static_cast<t_atom_long>(body.size());
    int64_t atoms = 0;
    for (auto _ : state) {
        // readatom advances both the pointer and the position, so each pass has to start them
        // again from the beginning of the text.
        char *p = body.data();
        t_atom_long pos = 0;
        t_atom a;
        while (readatom(token.data(), &p, &pos, len, &a)) atoms++;
        benchmark::DoNotOptimize(a);
    }
    state.SetBytesProcessed(state.iterations() * len);
    state.SetItemsProcessed(atoms);
}
BENCHMARK(BM_ReadatomMegabyte)->Unit(benchmark::kMillisecond);

void BM_BinbufTextMegabyte(benchmark::State &state) {
    kernel();
    const std::string &text = megabyte();
    t_handle h = sysmem_newhandle(text.size());
    // A handle points to a pointer, so *h is the character block; it has no terminating zero, and
    // the length is passed separately.
    std::copy(text.begin(), text.end(), *h);
    void *x = binbuf_new();
    for (auto _ : state) benchmark::DoNotOptimize(binbuf_text(x, h, static_cast<t_atom_long>(text.size())));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    freeobject(static_cast<t_object *>(x));
    sysmem_freehandle(h);
}
BENCHMARK(BM_BinbufTextMegabyte)->Unit(benchmark::kMillisecond);

void BM_BinbufTotextMegabyte(benchmark::State &state) {
    kernel();
    const std::string &text = megabyte();
    t_handle in = sysmem_newhandle(text.size());
    std::copy(text.begin(), text.end(), *in);
    void *x = binbuf_new();
    // The buffer is filled once outside the loop, so only the writing of text is timed.
    binbuf_text(x, in, static_cast<t_atom_long>(text.size()));
    t_handle out = sysmem_newhandle(0);
    for (auto _ : state) {
        t_atom_long len = 0;
        benchmark::DoNotOptimize(binbuf_totext(x, out, &len));
    }
    freeobject(static_cast<t_object *>(x));
    sysmem_freehandle(in);
    sysmem_freehandle(out);
}
BENCHMARK(BM_BinbufTotextMegabyte)->Unit(benchmark::kMillisecond);

// A receiver that takes every message and does nothing with it.
t_messlist *s_sink_class = nullptr;
// Returns at once, so the receiver adds almost nothing to the evaluation time.
void *sink_anything(void *x, t_symbol *, long, t_atom *) { return x; }
void sink_setup(void *) {
    c_new(gensym("bench_binbuf_sink"), nullptr, sizeof(t_object), 0, 0);
    addanything(as_method(sink_anything));
}

void BM_BinbufEvalTenThousandMessages(benchmark::State &state) {
    kernel();
    // The class pointer has file scope, so it outlasts this function, which the benchmark library
    // may call several times while choosing an iteration count.
    auto *sink = static_cast<t_object *>(
        obj_new(&s_sink_class, as_method(sink_setup)));
    t_symbol *name = gensym("bench_binbuf_receiver");
    // Binds the name to the sink, so messages that begin with this symbol find their receiver.
    name->s_thing = sink;
    void *x = binbuf_new();
    for (int i = 0; i < 10000; i++) {
        // Named receiver, a selector, numbers and a dollar argument.
        binbuf_vinsert(x, "sslfs", name, gensym("set"), static_cast<t_atom_long>(i), 0.5, gensym("#1"));
    }
    t_atom arg;
    atom_setsym(&arg, gensym("value"));
    for (auto _ : state) benchmark::DoNotOptimize(binbuf_eval(x, 1, &arg, nullptr));
    state.SetItemsProcessed(state.iterations() * 10000);
    // Unbinds the name before the sink is freed, since the symbol outlives the object and would
    // otherwise keep pointing at freed memory.
    name->s_thing = nullptr;
    freeobject(static_cast<t_object *>(x));
    freeobject(sink);
}
BENCHMARK(BM_BinbufEvalTenThousandMessages)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
