// Text boxes: measuring a box's text through its text field (what fitting
// a box costs on load, per box), re-lining a one-line text to three lines,
// re-lining a word that can never take three lines (the width search to
// its bound), re-lining a long wrapped text to one line, and making and freeing a text box from its dictionary.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include "jpatcherlib/box/textfield_internal.h"
#include "tests/box_test_support.h"

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};
void up() { static Kernel kernel; }

// A text box that is its own object (only jbox_new reads its dictionary).
using TBox = boxtest::SelfBox<JBOX_FLAG_TEXTFIELD, 0, 0, false>;
void setup_class() {
    if (TBox::cls()) return;
    class_register(gensym("box"), TBox::setup("bench_textfield_box", JBOX_FLAG_TEXTFIELD | JBOX_FLAG_FIXWIDTH));
}

struct Patcher {
    t_object *p;
    Patcher() : p(static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr))) {}
    ~Patcher() { object_free(p); }
    t_jbox *box(const char *text, double width) {
        t_object *d = dictionary_sprintf("@zamclass bench_textfield_box @patching_rect 0. 0. %g 22. "
                                         "@fontname \"DejaVu Sans\" @fontsize 12",
                                         width);
        dictionary_appendstring(d, gensym("text"), text);
        return reinterpret_cast<t_jbox *>(boxtest::make(p, d, "bench_textfield_box"));
    }
};

void BM_MeasureText(benchmark::State &state) {
    up();
    setup_class();
    Patcher pt;
    t_jbox *b = pt.box("metro 500 @active 1", 120);
    auto *tf = reinterpret_cast<t_textfield *>(b->b_textfield);
    for (auto _ : state) {
        double w = 120, h = 22, mw, mh;
        t_atom_long lines;
        zam_textfield::getlayoutinfo(tf, 0, &w, &h, &lines, &mw, &mh);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_MeasureText);

void BM_RelineToThreeLines(benchmark::State &state) {
    up();
    setup_class();
    Patcher pt;
    t_jbox *b = pt.box("one two three four", 400);
    for (auto _ : state) {
        jbox_setrect(b, gensym("patching_rect"), 0, 0, 400, 22);
        jbox_reline(b, gensym("patching_rect"), 3);
    }
}
BENCHMARK(BM_RelineToThreeLines)->Unit(benchmark::kMicrosecond);

void BM_RelineOutOfReach(benchmark::State &state) {
    up();
    setup_class();
    Patcher pt;
    t_jbox *b = pt.box("word", 100);
    for (auto _ : state) {
        jbox_setrect(b, gensym("patching_rect"), 0, 0, 100, 22);
        jbox_reline(b, gensym("patching_rect"), 3);
    }
}
BENCHMARK(BM_RelineOutOfReach)->Unit(benchmark::kMicrosecond);

void BM_RelineLongTextToOneLine(benchmark::State &state) {
    up();
    setup_class();
    Patcher pt;
    t_jbox *b = pt.box("route alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi", 80);
    for (auto _ : state) {
        jbox_setrect(b, gensym("patching_rect"), 0, 0, 80, 22);
        jbox_reline(b, gensym("patching_rect"), 1);
    }
}
BENCHMARK(BM_RelineLongTextToOneLine)->Unit(benchmark::kMicrosecond);

void BM_MakeAndFreeTextBox(benchmark::State &state) {
    up();
    setup_class();
    Patcher pt;
    for (auto _ : state) {
        t_jbox *b = pt.box("metro 500 @active 1", 120);
        object_free(&b->b_ob);
    }
}
BENCHMARK(BM_MakeAndFreeTextBox)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
