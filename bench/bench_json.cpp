// JSON reading and writing of a patcher-shaped text (10,000 boxes, 10,000
// cords), against RapidJSON's DOM on the same text.  Throughput in bytes
// per second; the ratios to RapidJSON are reported as counters.  The writer
// writes the file layout (a tab per level, arrays on one line), so it is set
// beside both RapidJSON's compact Writer and its PrettyWriter with one tab
// per level and arrays on one line.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const std::string &patcher_text() {
    static const std::string text = [] {
        std::string s = "{\"patcher\":{\"fileversion\":1,\"rect\":[34.0,79.0,1200.0,800.0],\"boxes\":[";
        char buf[512];
        for (int i = 0; i < 10000; i++) {
            snprintf(buf, sizeof buf,
                     "%s{\"box\":{\"id\":\"obj-%d\",\"maxclass\":\"newobj\",\"numinlets\":2,\"numoutlets\":1,"
                     "\"outlettype\":[\"\"],\"patching_rect\":[%d.5,%d.25,62.0,22.0],\"text\":\"+ %d\"}}",
                     i ? "," : "", i, i % 900, i / 10, i);
            s += buf;
        }
        s += "],\"lines\":[";
        for (int i = 0; i < 10000; i++) {
            snprintf(buf, sizeof buf,
                     "%s{\"patchline\":{\"destination\":[\"obj-%d\",0],\"source\":[\"obj-%d\",0]}}", i ? "," : "",
                     (i + 1) % 10000, i);
            s += buf;
        }
        s += "]}}";
        return s;
    }();
    return text;
}

// The same patcher as this system's writer lays it out in a file (a tab per
// level, a line per entry): the reader also passes over the white space.
const std::string &indented_text() {
    static const std::string text = [] {
        t_object *r = jsonreader_new();
        t_atom out{};
        jsonreader_parse(r, patcher_text().c_str(), &out);
        object_free(r);
        t_object *w = jsonwriter_new();
        jsonwriter_writedictionary(w, out.a_w.w_obj);
        char **h = nullptr;
        jsonwriter_getoutput(w, &h);
        std::string s = *h;
        object_free(w);
        object_free(out.a_w.w_obj);
        return s;
    }();
    return text;
}

// Both readers are given the text's length, as a file's text is read
// (jsonreader_parse would first measure it).
template <const std::string &(*Text)()>
void bm_zam_read(benchmark::State &state) {
    const std::string &text = Text();
    t_object *r = jsonreader_new();
    for (auto _ : state) {
        t_atom out{};
        jsonreader_parse_len(r, text.c_str(), static_cast<t_atom_long>(text.size()), &out);
        benchmark::DoNotOptimize(out.a_w.w_obj);
        if (out.a_type == A_OBJ) object_free(out.a_w.w_obj);
    }
    object_free(r);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <const std::string &(*Text)()>
void bm_rapidjson_read(benchmark::State &state) {
    const std::string &text = Text();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void bm_zam_write(benchmark::State &state) {
    t_object *r = jsonreader_new();
    t_atom out{};
    jsonreader_parse(r, patcher_text().c_str(), &out);
    object_free(r);
    size_t bytes = 0;
    for (auto _ : state) {
        t_object *w = jsonwriter_new();
        jsonwriter_writedictionary(w, out.a_w.w_obj);
        char **h = nullptr;
        jsonwriter_getoutput(w, &h);
        bytes = strlen(*h);
        object_free(w);
    }
    object_free(out.a_w.w_obj);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// RapidJSON's writers: compact, and indented as this system's files are.
struct CompactWriter : rapidjson::Writer<rapidjson::StringBuffer> {
    explicit CompactWriter(rapidjson::StringBuffer &sb) : rapidjson::Writer<rapidjson::StringBuffer>(sb) {}
};
struct TabWriter : rapidjson::PrettyWriter<rapidjson::StringBuffer> {
    explicit TabWriter(rapidjson::StringBuffer &sb) : rapidjson::PrettyWriter<rapidjson::StringBuffer>(sb) {
        SetIndent('\t', 1);
        SetFormatOptions(rapidjson::kFormatSingleLineArray);
    }
};

template <typename W>
size_t rapidjson_write(const rapidjson::Document &doc) {
    rapidjson::StringBuffer sb;
    W writer(sb);
    doc.Accept(writer);
    benchmark::DoNotOptimize(sb.GetString());
    return sb.GetSize();
}

template <typename W>
void bm_rapidjson_write(benchmark::State &state) {
    rapidjson::Document doc;
    doc.Parse(patcher_text().c_str());
    size_t bytes = 0;
    for (auto _ : state) bytes = rapidjson_write<W>(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Times one run of each and reports how many times slower this reader and
// writer are than RapidJSON.
template <void (*Zam)(benchmark::State &), const std::string &(*Text)() = patcher_text>
void bm_ratio(benchmark::State &state) {
    auto time = [](auto fn) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    const std::string &text = Text();
    double zam = 0, other = 0, pretty = 0;
    for (auto _ : state) {
        if (Zam == bm_zam_read<Text>) {
            zam += time([&] {
                t_object *r = jsonreader_new();
                t_atom out{};
                jsonreader_parse(r, text.c_str(), &out);
                if (out.a_type == A_OBJ) object_free(out.a_w.w_obj);
                object_free(r);
            });
            other += time([&] {
                rapidjson::Document doc;
                doc.Parse(text.c_str(), text.size());
            });
        } else {
            // Each writer writes a tree read just before it, so that none
            // finds its tree warmer in the caches than another.
            t_object *r = jsonreader_new();
            t_atom out{};
            jsonreader_parse(r, text.c_str(), &out);
            object_free(r);
            zam += time([&] {
                t_object *w = jsonwriter_new();
                jsonwriter_writedictionary(w, out.a_w.w_obj);
                object_free(w);
            });
            object_free(out.a_w.w_obj);
            {
                rapidjson::Document doc;
                doc.Parse(text.c_str());
                other += time([&] { rapidjson_write<CompactWriter>(doc); });
            }
            rapidjson::Document doc;
            doc.Parse(text.c_str());
            pretty += time([&] { rapidjson_write<TabWriter>(doc); });
        }
    }
    state.counters["times_rapidjson"] = other > 0 ? zam / other : 0;
    if (Zam == bm_zam_write) state.counters["times_rapidjson_pretty"] = pretty > 0 ? zam / pretty : 0;
}

struct Startup {
    Startup() { zam_startup(); }
} g_startup;

} // namespace

BENCHMARK_TEMPLATE(bm_zam_read, patcher_text)->Name("bm_zam_read")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_rapidjson_read, patcher_text)->Name("bm_rapidjson_read")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_zam_read, indented_text)->Name("bm_zam_read_indented")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_rapidjson_read, indented_text)
    ->Name("bm_rapidjson_read_indented")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_zam_write)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_rapidjson_write, CompactWriter)->Name("bm_rapidjson_write")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_rapidjson_write, TabWriter)->Name("bm_rapidjson_pretty_write")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_ratio, bm_zam_read<patcher_text>)->Name("read_ratio")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_ratio, bm_zam_read<indented_text>, indented_text)
    ->Name("read_indented_ratio")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_ratio, bm_zam_write)->Name("write_ratio")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
