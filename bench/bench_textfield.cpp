// Text boxes: measuring a box's text through its text field (what fitting
// a box costs on load, per box), re-lining a one-line text to three lines,
// re-lining a word that can never take three lines (the width search to
// its bound), re-lining a long wrapped text to one line, and making and freeing a text box from its dictionary.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include "jpatcherlib/box/textfield_internal.h"

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};
void up() { static Kernel kernel; }

template <class F> method M(F *f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct TBox {
    t_jbox b;
};
t_class *s_class = nullptr;
void *tbox_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<TBox *>(object_alloc(s_class));
    if (!x || jbox_new(&x->b, JBOX_FLAG_TEXTFIELD, argc, argv) != 0) return nullptr;
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    jbox_ready(&x->b);
    return x;
}
void *tbox_free(TBox *x) {
    jbox_free(&x->b);
    return nullptr;
}
void setup_class() {
    if (s_class) return;
    s_class = class_new("bench_textfield_box", M(tbox_new), M(tbox_free), sizeof(TBox), nullptr, A_GIMME, 0);
    s_class->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(s_class, JBOX_FLAG_TEXTFIELD | JBOX_FLAG_FIXWIDTH);
    class_register(gensym("box"), s_class);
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
        t_object *outer = dictionary_new();
        dictionary_appenddictionary(outer, gensym("box"), d);
        t_object *b = newobject_fromdictionary(p, outer);
        object_free(outer);
        return reinterpret_cast<t_jbox *>(b);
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
