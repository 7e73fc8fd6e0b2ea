// Typing into a box's editor.
//
// BM_KeystrokeToPaint/at: one key typed into the editor of an object box
// holding 2,000 characters (caret at the end, arg 0, or at the start, arg 1:
// the worst case, where every line of the wrapped text moves), the text
// reaching the box ("settext"), the box fitted to the text (the text field
// lays the whole text out again), and the box painted once into an image.
// "juce_ratio" is the time over that of JUCE laying out the same text at
// the same width (TextLayout) and drawing it into an image of the same size.
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_loader_patcher.h"

#include <chrono>
#include <string>

namespace {

using namespace zam_editor;

std::string long_text() {
    std::string s = "t";
    while (s.size() < 2000) s += " b";
    return s.substr(0, 2000);
}

t_object *load_one_box() {
    const std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 800.0, 600.0 ], \"locked\" : 0, "
                          "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"" +
                          long_text() + "\", \"patching_rect\" : [ 20.0, 20.0, 400.0, 22.0 ] } } ] } }";
    return static_cast<t_object *>(lowload_jpatcher_frombuffer(s.c_str(), static_cast<t_atom_long>(s.size())));
}

double juce_reference(const juce::String &text, float width, int w, int h, int rounds) {
    juce::Image img(juce::Image::ARGB, std::max(1, w), std::max(1, h), true);
    const juce::Font font("Courier", 12.0f, juce::Font::plain);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        juce::AttributedString as(text + juce::String::charToString('a'));
        as.setFont(font);
        juce::TextLayout layout;
        layout.createLayout(as, width);
        juce::Graphics g(img);
        layout.draw(g, {0, 0, width, layout.getHeight()});
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void BM_KeystrokeToPaint(benchmark::State &state) {
    editor_bench::setup();
    t_object *p = load_one_box();
    t_object *v = editor_bench::make_view(p);
    editor_bench::settle();
    t_object *box = jpatcher_getboxfromid(p, gensym("obj-1"));
    PatcherComponent *pc = view_of(v) ? view_of(v)->component : nullptr;
    BoxComponent *bc = pc && box ? pc->boxComponentFromBox(box) : nullptr;
    if (!bc || !bc->beginEdit(nullptr)) {
        state.SkipWithError("no box editor");
        return;
    }
    TextfieldComponent *tc = bc->getTextfieldComponent();
    TextfieldTextEditor *ed = tc->getTextEditor();
    const bool atStart = state.range(0) != 0;
    double total = 0;
    long keys = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ed->setCaretPosition(atStart ? 0 : ed->getTotalNumChars());
        ed->insertTextAtCaret("a");
        tc->textEditorTextChanged(*ed);
        juce::Image img(juce::Image::ARGB, std::max(1, bc->getWidth()), std::max(1, bc->getHeight()), true);
        juce::Graphics g(img);
        bc->paintEntireComponent(g, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++keys;
        state.PauseTiming();
        // Back to 2,000 characters for the next key.
        ed->setText(juce::String(long_text()), false);
        state.ResumeTiming();
    }
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(box, &r);
    const double ref = juce_reference(juce::String(long_text()), static_cast<float>(r.width), bc->getWidth(),
                                      bc->getHeight(), 20);
    state.counters["juce_ratio"] = keys && ref > 0 ? (total / keys) / ref : 0;
    state.counters["box_height"] = r.height;
    tc->abandonEdit(); // the typed keys are not entered
    object_free(v);
    object_free(p);
}
BENCHMARK(BM_KeystrokeToPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
