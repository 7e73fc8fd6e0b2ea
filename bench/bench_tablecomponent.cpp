// Painting the table component of a model of 10 and of 1,000,000 rows in a
// 400 × 300 view (three text columns, stripes and grid): only the visible
// rows are asked and painted, so the time must not grow with the row
// count.  A stock toolkit table list box painting the same rows with a
// trivial model of its own runs beside it as the reference; "vs_ref" is
// the component's time over the reference's, "cell_queries" the client's
// text queries per paint.
#include <benchmark/benchmark.h>

#include "editor_bench_support.h"

#include "jpatcherlib/tableview/component/DataViewComponent.h"
#include "zam/zam.h"
#include "zam/zam_jdataview.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

long g_textcalls = 0;

struct Client {
    t_object ob;
};

void *cl_getcelltext(Client *, t_symbol *col, char *row, char *text, t_ptr_int size) {
    g_textcalls++;
    std::snprintf(text, static_cast<size_t>(size), "%s %ld", col->s_name, static_cast<long>(*row));
    return nullptr;
}

t_class *client_class() {
    static t_class *c = [] {
        t_class *k = class_new("bench_tableclient", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, as_method(cl_getcelltext), "getcelltext", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The reference: the toolkit's table with a model that paints the same
// stripes, texts and grid.
class PlainModel : public juce::TableListBoxModel {
public:
    explicit PlainModel(int n) : rows(n) {}
    int getNumRows() override { return rows; }
    void paintRowBackground(juce::Graphics &g, int row, int w, int h, bool) override {
        g.setColour((row & 1) ? juce::Colour(0xfff2f2f2) : juce::Colours::white);
        g.fillRect(0, 0, w, h);
    }
    void paintCell(juce::Graphics &g, int row, int column, int w, int h, bool) override {
        char text[64];
        std::snprintf(text, sizeof text, "c%d %d", column, row);
        g.setColour(juce::Colours::black);
        g.setFont(font);
        g.drawText(text, 4, 0, w - 4, h, juce::Justification::centredLeft, true);
        g.setColour(juce::Colours::black.withAlpha(0.2f));
        g.fillRect(w - 1, 0, 1, h);
    }
    int rows;
    juce::Font font{14.0f};
};

constexpr int kWidth = 400, kHeight = 300, kPaints = 50;

void BM_PaintTable(benchmark::State &state) {
    editor_bench::setup();
    const int n = static_cast<int>(state.range(0));
    std::vector<char> refs(static_cast<size_t>(n));
    std::vector<void *> ptrs(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        refs[static_cast<size_t>(i)] = static_cast<char>(i & 127);
        ptrs[static_cast<size_t>(i)] = &refs[static_cast<size_t>(i)];
    }
    auto *client = static_cast<Client *>(object_alloc(client_class()));
    t_jdataview *dv = jdataview_new();
    jdataview_setclient(dv, &client->ob);
    for (const char *name : {"one", "two", "three"}) jcolumn_setwidth(jdataview_addcolumn(dv, gensym(name), nullptr, 0), 120);
    jdataview_addrows(dv, n, ptrs.data());
    jdataview_patchervis(dv, nullptr);
    auto *view = dynamic_cast<DataViewComponent *>(zam_tableview::first_view(dv));
    view->setSize(kWidth, kHeight);

    PlainModel plain(n);
    juce::TableListBox stock("", &plain);
    for (int c = 1; c <= 3; c++) stock.getHeader().addColumn("c" + juce::String(c), c, 120);
    stock.setSize(kWidth, kHeight);
    stock.updateContent();

    juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
    double ours = 0, reference = 0;
    long queries = 0;
    for (auto _ : state) {
        g_textcalls = 0;
        auto t = Clock::now();
        for (int i = 0; i < kPaints; i++) {
            juce::Graphics g(img);
            view->paintEntireComponent(g, false);
        }
        ours += seconds_since(t);
        queries += g_textcalls;
        t = Clock::now();
        for (int i = 0; i < kPaints; i++) {
            juce::Graphics g(img);
            stock.paintEntireComponent(g, false);
        }
        reference += seconds_since(t);
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["us_per_paint"] = ours * 1e6 / (iters * kPaints);
    state.counters["vs_ref"] = reference > 0 ? ours / reference : 0;
    state.counters["cell_queries"] = static_cast<double>(queries) / (iters * kPaints);
    delete view;
    object_free(dv);
    object_free(client);
}

BENCHMARK(BM_PaintTable)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
