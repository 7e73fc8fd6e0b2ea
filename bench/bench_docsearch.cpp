// The documentation search from the search entry's Return to the page
// shown, for a rare term (one hit) and for a term with more than 1,000 hits
// (1,200 vignettes, reference pages and help patchers hold it), over a
// documentation database built for the benchmark through the "sqlite"
// plug-in.  Whole: docwindow_generate_result_page.  Split: the four
// queries, the file look-ups of the listed rows, their excerpts, writing
// the page, and the web view's load of a written page (only with a display
// and the web view's process; skipped otherwise).
#include <benchmark/benchmark.h>

#include "jpatcherlib/docwindow/docsearch_internal.h"
#include "jpatcherlib/docwindow/docwindow_internal.h"
#include "jpatcherlib/web/zamweb.h"
#include "tests/support/private_folder.h"
#include "tools/docdb/docdb_schema.h"
#include "zam/zam.h"

#include <juce_events/juce_events.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef ZAM_EXTERNALS_DIR
// Lets the file compile when the build names no folder of externals; the constructor adds the
// search path only if path_frompathname accepts the value.
#define ZAM_EXTERNALS_DIR ""
#endif

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Documents 0 to 1199 hold the common term. As the suffixes repeat every four documents, that
// makes 600 vignettes, 300 reference pages and 300 help patchers. The text in label() repeats this
// number and must change with it.
constexpr int kCommonHits = 1200;

// Takes the place of the web box in the window, giving the search an object with a "url"
// attribute. The header ob must stay first, because the pointer from object_alloc is used both as
// t_object and as FakeWeb.
struct FakeWeb {
    t_object ob;
    t_symbol *url;
};

struct Setup {
    std::string folder;
    short path = 0;
    t_object *web = nullptr;
    t_docwindow window{};
    t_object *db = nullptr;
    Setup() {
        // Set before zam_startup, so that whatever the startup reads through this variable comes
        // from a private folder and not from the user's own settings.
        setenv("XDG_CONFIG_HOME", zamtest::private_folder("zambench-config-").c_str(), 1);
        zam_startup();
        char name[PATH_CHAR_MAX];
        short ext = 0;
        if (path_frompathname(ZAM_EXTERNALS_DIR, &ext, name) == 0) path_addsearchpath(ext, 0);
        folder = zamtest::private_folder("zambench-docs-");
        // The database and the page files must exist before the folder joins the search path and
        // the "sqlite" object is asked to open the database by its bare name.
        build();
        t_fsref ref;
        std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", folder.c_str());
        path = path_fromfsref(&ref);
        path_addsearchpath(path, 0);
        t_class *c = class_new("bench_fakeweb", nullptr, nullptr, sizeof(FakeWeb), nullptr, 0);
        class_addattr(c, attr_offset_new("url", S("symbol"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(FakeWeb, url))));
        class_register(S("nobox"), c);
        web = static_cast<t_object *>(object_alloc(c));
        reinterpret_cast<FakeWeb *>(web)->url = S("");
        window.webbox = web;
        window.url = S("");
        t_atom av[2];
        atom_setsym(av, S("@db"));
        atom_setsym(av + 1, S("__zam5db__"));
        // May be null when the plug-in cannot be made; BM_SearchToPage and BM_Queries test for
        // that and skip.
        db = static_cast<t_object *>(object_new_typed(S("nobox"), S("sqlite"), 2, av));
    }
    // Documents of three roles whose texts read like documentation; one in
    // each 1,200 holds "oscillator", one document "quadrature".
    void build() {
        sqlite3 *h = nullptr;
        sqlite3_open((folder + "/__zam5db__").c_str(), &h);
        // The BEGIN at the end of this script opens one transaction around all 9,000 inserts (3
        // for each of 3,000 documents). Without it SQLite would commit each insert on its own,
        // which is far slower.
        sqlite3_exec(h, (std::string(zam_docdb::kTables) + zam_docdb::kRoles + "BEGIN;").c_str(), nullptr, nullptr,
                     nullptr);
        const char *suffix[] = {".zamvig.xml", ".zamvig.xml", ".zamref.xml", ".zamhelp"};
        // Runs parallel to suffix: k picks from both, so their order and length must agree.
        // Document 6 has k = 2 and becomes page6.zamref.xml with role 3.
        const int roles[] = {1, 2, 3, 4};
        const int total = 3000;
        for (int i = 0; i < total; i++) {
            const int k = i % 4;
            const std::string file = "page" + std::to_string(i) + suffix[k];
            // Only a stub, there for the file look-ups to find; the text that is searched lives in
            // the database alone.
            std::ofstream(folder + "/" + file) << "<x/>";
            std::string text = "Object " + std::to_string(i) + " takes messages and sends them on. ";
            // Puts 1,880 characters of filler ahead of the search terms, so an excerpt around a
            // term has to be found deep in the text.
            for (int w = 0; w < 40; w++) text += "words of a paragraph about patching and timing ";
            if (i < kCommonHits) text += "An oscillator drives the output at audio rate. ";
            // Document 2996: 2996 % 4 is 0, hence a vignette, and it lies past kCommonHits, so no
            // document holds both terms.
            if (i == total - 4) text += "A quadrature pair of outputs. "; // a vignette
            text += "The end of the page.";
            sqlite3_stmt *st = nullptr;
            for (const char *sql : {"INSERT INTO files VALUES (?1, ?2)", "INSERT INTO objects VALUES (?1, ?3, ?1)",
                                    "INSERT INTO docs VALUES (?1, ?1, ?5, ?4, 1)"}) {
                sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
                // For numbered parameters SQLite returns the highest index, not how many are used.
                // The objects insert gives 3 though it has no ?2, so the tests below bind each
                // index the statement accepts, and an unused one does no harm.
                const int n = sqlite3_bind_parameter_count(st);
                sqlite3_bind_int(st, 1, i + 1);
                if (n >= 2) sqlite3_bind_text(st, 2, file.c_str(), -1, SQLITE_TRANSIENT);
                // SQLITE_TRANSIENT makes SQLite copy the text; this string is a temporary that is
                // gone before sqlite3_step runs.
                if (n >= 3) sqlite3_bind_text(st, 3, ("page " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
                if (n >= 4) sqlite3_bind_text(st, 4, text.c_str(), -1, SQLITE_TRANSIENT);
                if (n >= 5) sqlite3_bind_int(st, 5, roles[k]);
                sqlite3_step(st);
                sqlite3_finalize(st);
            }
        }
        // Needed before the close, which would otherwise roll back the open transaction and leave
        // the tables empty.
        sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
};

// The first caller pays for building the database, so benchmarks call this, directly or through
// rows_of, before their timed loops.
Setup &up() {
    static Setup s;
    return s;
}

// The benchmark argument picks the term: 0 the rare one, 1 the common one. label() must keep the
// same mapping.
const char *term(const benchmark::State &state) { return state.range(0) ? "oscillator" : "quadrature"; }

void label(benchmark::State &state) { state.SetLabel(state.range(0) ? "1200 hits" : "1 hit"); }

// Return to the page written and handed to the web box.
void BM_SearchToPage(benchmark::State &state) {
    Setup &s = up();
    if (!s.db) {
        state.SkipWithError("no sqlite plug-in");
        return;
    }
    for (auto _ : state) docwindow_generate_result_page(&s.window, term(state));
    label(state);
}
BENCHMARK(BM_SearchToPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Queries(benchmark::State &state) {
    Setup &s = up();
    if (!s.db) {
        state.SkipWithError("no sqlite plug-in");
        return;
    }
    for (auto _ : state) {
        for (int section = 0; section < 4; section++) {
            t_object *r = nullptr;
            docsearch_query(s.db, section, term(state), &r);
            // Freeing the result is inside the timed loop, so its cost counts as part of the
            // query.
            if (r) object_free(r);
        }
    }
    label(state);
}
BENCHMARK(BM_Queries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The rows of the first three sections, fetched once.
struct Rows {
    // Parallel lists: the same index in both belongs to one row.
    std::vector<std::string> files, contents;
};
Rows rows_of(const char *text) {
    Rows out;
    for (int section = 0; section < 3; section++) {
        t_object *r = nullptr;
        if (docsearch_query(up().db, section, text, &r) != 0 || !r) continue;
        // Each call steps to the next row and a null ends the loop. Columns 1 and 2 are copied
        // into strings because the result is freed before the rows are used.
        while (auto **row = static_cast<char **>(object_method(r, S("nextrecord")))) {
            out.files.push_back(row[1]);
            out.contents.push_back(row[2]);
        }
        object_free(r);
    }
    return out;
}

void BM_FileLookups(benchmark::State &state) {
    const Rows rows = rows_of(term(state));
    // One iteration covers the whole list of rows, so the time grows with the hits listed and is
    // not the time of a single look-up.
    for (auto _ : state)
        for (const std::string &f : rows.files) benchmark::DoNotOptimize(docsearch_located_url(f.c_str()));
    label(state);
}
BENCHMARK(BM_FileLookups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Excerpts(benchmark::State &state) {
    const Rows rows = rows_of(term(state));
    for (auto _ : state)
        for (const std::string &c : rows.contents)
            benchmark::DoNotOptimize(docsearch_excerpt_html(docsearch_excerpt(c.c_str(), term(state)), term(state), 4080));
    label(state);
}
BENCHMARK(BM_Excerpts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Writing the lists of the first three sections (the queries not timed).
void BM_Writing(benchmark::State &state) {
    Setup &s = up();
    const std::string file = s.folder + "/written.html";
    for (auto _ : state) {
        state.PauseTiming();
        t_object *r[3] = {nullptr, nullptr, nullptr};
        for (int section = 0; section < 3; section++) docsearch_query(s.db, section, term(state), &r[section]);
        // Creates the page, or empties the one from the last iteration, so that path_opensysfile
        // finds a file of this name and writing starts from nothing.
        std::ofstream(file).close();
        t_filehandle fh = nullptr;
        path_opensysfile("written.html", s.path, &fh, PATH_WRITE_PERM);
        state.ResumeTiming();
        // One counter passes through all three sections, so it carries on from one list to the
        // next.
        t_uint32 count = 0;
        for (t_object *one : r)
            if (fh && one) docwindow_writeresults(fh, &count, one, term(state));
        // Closed while the timer runs, so output held back until the close is counted too.
        if (fh) sysfile_close(fh);
        state.PauseTiming();
        for (t_object *one : r)
            if (one) object_free(one);
        // The timer must be running again when the loop comes round, because the next pass, or the
        // library at the end, pauses it.
        state.ResumeTiming();
    }
    label(state);
}
BENCHMARK(BM_Writing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The web view's load of the page the search wrote, until it reports the
// load finished.
bool g_loaded = false;
void finished(void *, const char *, zam_web::ZamWeb *) { g_loaded = true; }

void BM_WebViewLoad(benchmark::State &state) {
    Setup &s = up();
    if (!std::getenv("DISPLAY") || zam_web::helper_path().empty()) {
        state.SkipWithError("no display or no web view process");
        return;
    }
    // The thread that first makes the message manager becomes JUCE's message thread, so this comes
    // before the web view is created and the loop is run here.
    juce::MessageManager::getInstance();
    docwindow_generate_result_page(&s.window, term(state));
    const std::string url = s.window.url ? s.window.url->s_name : "";
    zam_web::ZamWeb *w = zam_web::NewZamWebInstance(nullptr);
    if (!w || url.empty()) {
        state.SkipWithError("no web view");
        return;
    }
    zam_web::SetFinishLoadCallback(w, finished);
    for (auto _ : state) {
        // Cleared before each load; a flag left from the previous one would end the wait at once.
        g_loaded = false;
        zam_web::LoadURL(w, url.c_str());
        // Runs the message loop in slices of 1 ms, at most 20,000 of them, or about 20 seconds, so
        // a page that never finishes cannot hang the run. The slice also limits how finely the
        // load time is resolved.
        for (int i = 0; i < 20000 && !g_loaded; i++) juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        if (!g_loaded) {
            state.SkipWithError("the page did not load");
            break;
        }
    }
    zam_web::FreeZamWebInstance(w);
    label(state);
}
// Wall-clock time is used because the loading happens in the web view's own process, which this
// process's CPU time would leave out.
BENCHMARK(BM_WebViewLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
