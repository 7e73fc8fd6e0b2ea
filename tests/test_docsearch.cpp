// The documentation search's result page: the four queries through the
// "sqlite" plug-in on a documentation database the test builds, the page
// with its sections, links and excerpts, the counter and the shared files
// of the first search, and what the page does with hostile texts (escaped
// for XHTML, percent-encoded in links, LIKE wildcards taken literally).
// Also the excerpt rules on their own, UTF-8 and Mac Roman text, long lines
// cut at characters, the private result folders and the clean-up.
#include "zam_test_support.h"
#include "docsearch_test_support.h"
#include "private_folder.h"

#include "jpatcherlib/docwindow/docsearch_internal.h"
#include "jpatcherlib/docwindow/docwindow_internal.h"
#include "jpatcherlib/web/weblinks.h"
#include "tools/docdb/docdb_schema.h"
#include "zam/zam.h"
#include "zam/zam_charset.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

using docsearchtest::use_externals;

std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The system path behind a "file://" URL (percent-decoded).
std::string path_of_url(const std::string &url) {
    if (url.rfind("file://", 0) != 0) return "";
    return zam_web::percent_decode(url.substr(7), false);
}

// One document of the test database.
struct Doc {
    const char *role, *name, *filename, *content;
    int validity;
};

// Documents whose files exist in the test's folder, plus one that does not
// and one that is no longer valid.
const Doc kDocs[] = {
    {"vignette", "Timing Intro", "timing.zamvig.xml",
     "the scheduler runs clocks at their logical time, in order. Timing: a metro repeats a bang at an interval",
     1},
    {"vignette", "Missing Page", "missing.zamvig.xml", "a metro elsewhere", 1},
    {"tutorial", "Tutorial 1", "tut1.zamtut.xml", "In this tutorial a metro drives a counter", 1},
    {"reffile", "metro", "metro.zamref.xml", "metro Output a bang at regular intervals", 1},
    {"reffile", "old metro", "oldmetro.zamref.xml", "metro of an older version", 0},
    {"helpfile", "metro", "metro.zamhelp", "metro interval bang", 1},
    {"helpfile", "my <help> & more", "my help.zamhelp", "metro in a help patcher with a blank in its name", 1},
    {"reffile", "percent", "percent.zamref.xml", "a 50% off_sale and 'quotes' \"double\" <tag> & amp", 1},
};

// The documentation folder of the whole test program, on the search path
// from its first test on (a folder the search path once held may still be
// remembered by the file look-up cache).
class DocsTree {
public:
    DocsTree() {
        m_dir = zamtest::private_folder("zam_docsearch_");
        t_fsref ref;
        std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", m_dir.c_str());
        m_path = path_fromfsref(&ref);
    }
    short path() const { return m_path; }
    const std::string &dir() const { return m_dir; }
    std::string sys(const std::string &rel) const { return m_dir + "/" + rel; }
    void write(const std::string &rel, const std::string &bytes) const {
        std::ofstream f(sys(rel), std::ios::binary);
        f << bytes;
    }

private:
    std::string m_dir;
    short m_path = 0;
};

DocsTree &shared_docs() {
    static DocsTree *tree = new DocsTree;
    return *tree;
}

class DocSearch : public ::testing::Test {
protected:
    void SetUp() override {
        use_externals();
        ASSERT_FALSE(docs.dir().empty());
        static bool made = false;
        if (!made) {
            for (const Doc &d : kDocs)
                if (std::strcmp(d.filename, "missing.zamvig.xml") != 0) docs.write(d.filename, "<x/>");
            // The documentation's shared files, in its common folder.
            docs.write("_v19_common.css", "body { }");
            for (const char *n : {"_v19_common.xml", "_v19_common.xsl", "_v19_platform.xsl"}) docs.write(n, n);
            mkdir(docs.sys("vignettes").c_str(), 0755);
            mkdir(docs.sys("vignettes/core").c_str(), 0755);
            docs.write("vignettes/_v19_vig_common.xsl", "vig common");
            docs.write("vignettes/core/_v19_vig.xsl", "vig");
            ASSERT_NO_FATAL_FAILURE(build_database(docs.sys("__zam5db__"), kDocs, std::size(kDocs)));
            ASSERT_EQ(path_addpath(docs.path(), 0, 0), 0);
            made = true;
        }
    }
    static void build_database(const std::string &file, const Doc *rows, size_t n) {
        sqlite3 *h = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &h), SQLITE_OK);
        // Role numbers of their own: the queries find roles by name.
        const std::string schema =
            std::string(zam_docdb::kTables) +
            "INSERT INTO roles VALUES (11, 'vignette'), (12, 'tutorial'), (13, 'reffile'), (14, 'helpfile');";
        ASSERT_EQ(sqlite3_exec(h, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        for (size_t i = 0; i < n; i++) {
            const Doc &d = rows[i];
            const int role = std::strcmp(d.role, "vignette") == 0   ? 11
                             : std::strcmp(d.role, "tutorial") == 0 ? 12
                             : std::strcmp(d.role, "reffile") == 0  ? 13
                                                                    : 14;
            sqlite3_stmt *st = nullptr;
            for (const char *sql : {"INSERT INTO files VALUES (?1, ?2)", "INSERT INTO objects VALUES (?1, ?3, ?1)",
                                    "INSERT INTO docs VALUES (?1, ?1, ?5, ?4, ?6)"}) {
                ASSERT_EQ(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
                const int count = sqlite3_bind_parameter_count(st);
                sqlite3_bind_int(st, 1, static_cast<int>(100 + i));
                if (count >= 2) sqlite3_bind_text(st, 2, d.filename, -1, SQLITE_TRANSIENT);
                if (count >= 3) sqlite3_bind_text(st, 3, d.name, -1, SQLITE_TRANSIENT);
                if (count >= 4) sqlite3_bind_text(st, 4, d.content, -1, SQLITE_TRANSIENT);
                if (count >= 5) sqlite3_bind_int(st, 5, role);
                if (count >= 6) sqlite3_bind_int(st, 6, d.validity);
                ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(h);
                sqlite3_finalize(st);
            }
        }
        sqlite3_close(h);
    }

    // Searches; the page shown (its text), or "" when the window was given
    // no new page.
    std::string search(const char *text) {
        t_symbol *before = window.url;
        docwindow_generate_result_page(&window, text);
        if (window.url == before) return "";
        EXPECT_EQ(web->url, window.url) << "the web box gets the page's URL";
        shown = path_of_url(window.url->s_name);
        return read_all(shown);
    }
    // The folder of the result pages, from the page shown last.
    std::string results_folder() const { return shown.substr(0, shown.rfind('/')); }
    std::string zam_folder() const {
        std::string f = results_folder();
        for (int i = 0; i < 3; i++) f = f.substr(0, f.rfind('/'));
        return f;
    }
    int page_number() const {
        const size_t at = shown.rfind("searchresults");
        return at == std::string::npos ? -1 : std::atoi(shown.c_str() + at + 13);
    }

    DocsTree &docs = shared_docs();
    docsearchtest::Window stand_in;
    docsearchtest::FakeWeb *web = stand_in.web;
    t_docwindow &window = stand_in.x;
    std::string shown;
};

TEST_F(DocSearch, ThePageListsEachSectionsHitsWithLinksAndExcerpts) {
    const std::string page = search("metro");
    ASSERT_FALSE(page.empty());
    // The head: one line of declarations, the stylesheet three folders up.
    const std::string first = page.substr(0, page.find('\n'));
    EXPECT_EQ(first.rfind("<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Transitional//EN'", 0), 0u) << first;
    EXPECT_NE(first.find("<html xmlns='http://www.w3.org/1999/xhtml'>"), std::string::npos);
    EXPECT_NE(first.find("content='text/html; charset=UTF-8'"), std::string::npos);
    EXPECT_NE(first.find("<title>Search Results</title>"), std::string::npos);
    EXPECT_NE(first.find("href='../../../_v19_common.css' type='text/css'"), std::string::npos);
    EXPECT_NE(first.find("</head>\t\t<body>"), std::string::npos);
    // Valid rows only: 2 vignettes, 1 tutorial, 1 reference page, 2 help patchers.
    EXPECT_NE(page.find("\n\t\t 6 total search results\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\t<div class='header2'>Vignettes (2 results)</div>\n\t<ul>\n"), std::string::npos);
    EXPECT_NE(page.find("\t<div class='header2'>Tutorials (1 results)</div>"), std::string::npos);
    EXPECT_NE(page.find("\t<div class='header2'>Reference Pages (1 results)</div>"), std::string::npos);
    EXPECT_NE(page.find("\t<div class='header2'>Help Patchers (2 results)</div>"), std::string::npos);
    EXPECT_EQ(page.find("old metro"), std::string::npos) << "an invalid row is not found";
    // A listed row links its file on the search path; the missing one is
    // counted but not listed.
    const std::string timing = "file://" + docs.sys("timing.zamvig.xml");
    EXPECT_NE(page.find("\t\t<li><a href=\"" + timing + "\">Timing Intro</a>\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("Missing Page"), std::string::npos);
    // The excerpt starts at the capital before the match and marks it.
    EXPECT_NE(page.find("\t\t<p>Timing: a <strong>metro</strong> repeats a bang at an interval</p></li>\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<p><strong>metro</strong> Output a bang at regular intervals</p></li>"), std::string::npos);
    EXPECT_NE(page.find("\t\t<li><a href=\"zam:openfilefront/metro.zamhelp/metro.zamhelp\">metro</a></li>\n"),
              std::string::npos);
    // The end.
    EXPECT_EQ(page.substr(page.size() - 28), "\n</div></div></body></html>\n");
    // The order of the sections.
    EXPECT_LT(page.find("Vignettes ("), page.find("Tutorials ("));
    EXPECT_LT(page.find("Tutorials ("), page.find("Reference Pages ("));
    EXPECT_LT(page.find("Reference Pages ("), page.find("Help Patchers ("));
}

TEST_F(DocSearch, ATextFoundNowhereStillWritesAPageWithNoSections) {
    const std::string page = search("xylophone");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("\t\t 0 total search results\n"), std::string::npos);
    EXPECT_EQ(page.find("header2"), std::string::npos);
    EXPECT_EQ(page.find("<ul>"), std::string::npos);
}

TEST_F(DocSearch, PagesAreNumberedAndOnlyTheFirstSearchCopiesTheSharedFiles) {
    ASSERT_FALSE(search("metro").empty());
    const int n = page_number();
    ASSERT_GT(n, 0);
    const std::string zam = zam_folder();
    // The shared files of this run are there (copied by the run's first search).
    EXPECT_EQ(read_all(zam + "/_v19_common.css"), "body { }");
    EXPECT_EQ(read_all(zam + "/docwindow/_v19_common.xml"), "_v19_common.xml");
    EXPECT_EQ(read_all(zam + "/docwindow/_v19_platform.xsl"), "_v19_platform.xsl");
    EXPECT_EQ(read_all(zam + "/docwindow/search/_v19_vig_common.xsl"), "vig common");
    EXPECT_EQ(read_all(zam + "/docwindow/search/_v19_vig.xsl"), "vig");
    unlink((zam + "/_v19_common.css").c_str());
    ASSERT_FALSE(search("clock").empty());
    EXPECT_EQ(page_number(), n + 1);
    EXPECT_FALSE(exists(zam + "/_v19_common.css")) << "the second search copies nothing";
    EXPECT_TRUE(exists(results_folder() + "/searchresults" + std::to_string(n) + ".html")) << "pages accumulate";
}

TEST_F(DocSearch, TheResultFoldersArePrivateToTheUserInsideTheRunsTemporaryFolder) {
    ASSERT_FALSE(search("metro").empty());
    char tmp[PATH_CHAR_MAX], native[PATH_CHAR_MAX];
    ASSERT_EQ(path_topathname(path_tempfolder(), "", tmp), 0);
    ASSERT_EQ(path_nameconform(tmp, native, PATH_STYLE_SLASH, PATH_KIND_BOOT), 0);
    std::string base = native;
    if (base.back() == '/') base.pop_back();
    EXPECT_EQ(results_folder(), base + "/zam/docwindow/search/results");
    for (const std::string &f : {base, base + "/zam", base + "/zam/docwindow", results_folder()}) {
        struct stat st;
        ASSERT_EQ(lstat(f.c_str(), &st), 0) << f;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << f;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
        EXPECT_EQ(st.st_uid, geteuid()) << f;
    }
    struct stat st;
    ASSERT_EQ(stat(shown.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "no one else reads the page";
}

TEST_F(DocSearch, AFileInTheWayOfTheNextPageIsNeverWrittenThrough) {
    ASSERT_FALSE(search("metro").empty());
    const int n = page_number();
    // A link where the next page goes, pointing outside.
    docs.write("victim.txt", "keep");
    const std::string next = results_folder() + "/searchresults" + std::to_string(n + 1) + ".html";
    ASSERT_EQ(symlink(docs.sys("victim.txt").c_str(), next.c_str()), 0);
    t_symbol *before = window.url;
    docwindow_generate_result_page(&window, "clock");
    EXPECT_EQ(window.url, before) << "no page shown";
    EXPECT_EQ(read_all(docs.sys("victim.txt")), "keep");
    unlink(next.c_str());
    // The next search goes on with the next number.
    ASSERT_FALSE(search("clock").empty());
    EXPECT_EQ(page_number(), n + 2);
}

TEST_F(DocSearch, HostileTextsAreEscapedInThePageAndTakenLiterallyByTheQuery) {
    struct Case {
        const char *text;
        t_atom_long total;
        const char *in_page; // what the page must hold
    } cases[] = {
        // LIKE's wildcards find themselves only.
        {"%", 1, "<strong>%</strong> off_sale"},
        {"_", 1, "<p><strong>_</strong>sale and"},
        {"50% off", 1, "<strong>50% off</strong>_sale"},
        // Quotes of either kind end no literal.
        {"'quotes'", 1, "<strong>&#39;quotes&#39;</strong>"},
        {"\"double\"", 1, "<strong>&quot;double&quot;</strong>"},
        {"x' OR '1'='1", 0, "\t\t 0 total search results"},
        {"x\" OR \"\"=\"", 0, "\t\t 0 total search results"},
        {"<tag>", 1, "<strong>&lt;tag&gt;</strong> &amp; amp"},
    };
    for (const Case &c : cases) {
        const std::string page = search(c.text);
        ASSERT_FALSE(page.empty()) << c.text;
        EXPECT_NE(page.find("\t\t " + std::to_string(c.total) + " total search results"), std::string::npos) << c.text;
        EXPECT_NE(page.find(c.in_page), std::string::npos) << c.text << "\n" << page;
        EXPECT_EQ(page.find("<tag>"), std::string::npos) << c.text;
    }
    // The database is untouched.
    const std::string page = search("metro");
    EXPECT_NE(page.find("\t\t 6 total search results"), std::string::npos);
}

TEST_F(DocSearch, AHelpPatcherLinkOpensItsFileWhateverItsNameHolds) {
    const std::string page = search("blank in its name");
    ASSERT_FALSE(page.empty());
    const std::string link = "\t\t<li><a href=\"zam:openfilefront/my%20help.zamhelp/my%20help.zamhelp\">"
                             "my &lt;help&gt; &amp; more</a></li>";
    ASSERT_NE(page.find(link), std::string::npos) << page;
    // Followed from the shown page, the link becomes "openfilefront" with
    // the file name twice.
    const std::string href = "zam:openfilefront/my%20help.zamhelp/my%20help.zamhelp";
    const zam_web::NavigationDecision d = zam_web::navigation_policy(href, window.url->s_name);
    ASSERT_EQ(d.what, zam_web::Navigation::Application);
    const std::vector<t_atom> atoms = zam_web::message_atoms(d.text);
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atom_getsym(&atoms[0]), S("openfilefront"));
    EXPECT_EQ(atom_getsym(&atoms[1]), S("my help.zamhelp"));
    EXPECT_EQ(atom_getsym(&atoms[2]), S("my help.zamhelp"));
}

TEST_F(DocSearch, AFailedQueryWritesNoPageAndCountsNoSearch) {
    ASSERT_FALSE(search("metro").empty());
    const int n = page_number();
    // A database without the tables in its place.
    const std::string db = docs.sys("__zam5db__"), kept = docs.sys("__zam5db__.kept");
    ASSERT_EQ(rename(db.c_str(), kept.c_str()), 0);
    {
        sqlite3 *h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE unrelated (x);", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }
    t_symbol *before = window.url;
    docwindow_generate_result_page(&window, "metro");
    EXPECT_EQ(window.url, before);
    EXPECT_FALSE(exists(results_folder() + "/searchresults" + std::to_string(n + 1) + ".html"));
    ASSERT_EQ(rename(kept.c_str(), db.c_str()), 0);
    ASSERT_FALSE(search("metro").empty());
    EXPECT_EQ(page_number(), n + 1);
    // An empty text is no search.
    before = window.url;
    docwindow_generate_result_page(&window, "");
    EXPECT_EQ(window.url, before);
}

TEST_F(DocSearch, TheCleanUpRemovesTheRunsResultFolders) {
    ASSERT_FALSE(search("metro").empty());
    const std::string zam = zam_folder();
    ASSERT_TRUE(exists(zam + "/docwindow/search/results"));
    docwindow_cleanup();
    EXPECT_FALSE(exists(zam));
    // The next search makes them again, with the shared files.
    ASSERT_FALSE(search("metro").empty());
    EXPECT_TRUE(exists(zam + "/_v19_common.css"));
}

// ---- The excerpt on its own. ----

TEST(DocSearchExcerpt, StartsAtTheNearestCapitalWithinFiftyPositionsAndCutsAtABlank) {
    const std::string lower30(30, 'a');
    const std::string lower60(60, 'b');
    struct Case {
        std::string content, search, excerpt;
    } cases[] = {
        {"Intro text " + lower30 + " match here", "match", "Intro text " + lower30 + " match here"},
        // The capital is 49 positions back: still found.
        {"X" + std::string(48, 'x') + "match", "match", "X" + std::string(48, 'x') + "match"},
        // 50 back: out of reach, the excerpt starts at the match.
        {"X" + std::string(49, 'x') + "match", "match", "match"},
        {"all lower case " + lower60 + " then match it", "match", "match it"},
        {"The match Is Here", "Is", "Is Here"},
        // No match: the start of the content.
        {"Some text", "zzz", "Some text"},
        // The search is case-sensitive.
        {"metro then Metro", "Metro", "Metro"},
    };
    for (const Case &c : cases) EXPECT_EQ(docsearch_excerpt(c.content.c_str(), c.search.c_str()), c.excerpt) << c.content;

    // Cut at the first blank from 150 characters after the match, and
    // marked when still longer than 150.
    std::string words;
    while (words.size() < 400) words += "word ";
    const std::string lead = "Title of the page about the ";
    const std::string ex = docsearch_excerpt((lead + "metro " + words).c_str(), "metro");
    ASSERT_GT(ex.size(), 4u);
    EXPECT_EQ(ex.substr(ex.size() - 4), " ...");
    const std::string body = ex.substr(0, ex.size() - 4);
    EXPECT_EQ(body.rfind(lead + "metro word", 0), 0u);
    EXPECT_GE(body.size(), lead.size() + 150);
    EXPECT_LT(body.size(), lead.size() + 156);
    EXPECT_EQ(body.substr(body.size() - 4), "word");
    // A match at the start cut at 150 exactly: not longer, so not marked.
    const std::string at_start = docsearch_excerpt(("Match " + words).c_str(), "Match");
    EXPECT_EQ(at_start, ("Match " + words).substr(0, 150));
    // Without a blank after that point it is not cut, but still marked.
    const std::string solid = "Match " + std::string(300, 'z');
    EXPECT_EQ(docsearch_excerpt(solid.c_str(), "Match"), solid + " ...");
    // Exactly 150 characters: neither cut nor marked.
    const std::string just = "Match" + std::string(145, 'q');
    EXPECT_EQ(docsearch_excerpt(just.c_str(), "Match"), just);
}

TEST(DocSearchExcerpt, UTF8TextKeepsItsCharactersAndMacRomanIsMadePlain) {
    struct Case {
        const char *content, *clean;
    } cases[] = {
        // UTF-8 characters holding the bytes 0xCA, 0xD1 ... 0xD5 stay whole.
        {"\xCA\x8A and \xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 and \xD2\x90\xD3\x81\xD4\x80\xD5\x81",
         "\xCA\x8A and \xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 and \xD2\x90\xD3\x81\xD4\x80\xD5\x81"},
        {"tabs\tand\nlines", "tabs and lines"},
        // Mac Roman: non-breaking space, dash, curly quotes, and an accent.
        {"caf\x8E\xCAnow \xD1 \xD2quoted\xD3 \xD4it\xD5s", "caf\xC3\xA9 now - \"quoted\" 'it's"},
    };
    for (const Case &c : cases) {
        const std::string out = docsearch_clean_content(c.content);
        EXPECT_EQ(out, c.clean) << c.content;
        EXPECT_TRUE(charset_isvalidutf8(out.c_str(), static_cast<t_atom_long>(out.size()), nullptr));
    }
}

TEST(DocSearchExcerpt, TheMarkedExcerptIsEscapedAndALongOneCutAtACharacterWithItsTagsWhole) {
    EXPECT_EQ(docsearch_excerpt_html("a <b> metro & c", "metro", 4095), "a &lt;b&gt; <strong>metro</strong> &amp; c");
    EXPECT_EQ(docsearch_excerpt_html("ends with metro", "metro", 4095), "ends with <strong>metro</strong>");
    EXPECT_EQ(docsearch_excerpt_html("no match", "metro", 4095), "no match");

    // Two-byte characters and entities up to the limit.
    std::string text = "Metro ";
    for (int i = 0; i < 3000; i++) text += "\xC3\xA9&";
    for (size_t budget : {size_t(100), size_t(101), size_t(4095 - 15)}) {
        const std::string html = docsearch_excerpt_html(text, "Metro", budget);
        EXPECT_LE(html.size(), budget);
        EXPECT_EQ(html.rfind("<strong>Metro</strong>", 0), 0u);
        EXPECT_EQ(html.substr(html.size() - 4), " ...");
        EXPECT_TRUE(charset_isvalidutf8(html.c_str(), static_cast<t_atom_long>(html.size()), nullptr)) << budget;
        const std::string body = html.substr(0, html.size() - 4);
        // Never inside an entity.
        for (size_t amp = body.find('&'); amp != std::string::npos; amp = body.find('&', amp + 1))
            EXPECT_EQ(body.compare(amp, 5, "&amp;"), 0) << budget;
    }
    // A match cut short still closes its tag.
    const std::string longmatch(200, 'M');
    const std::string html = docsearch_excerpt_html(longmatch, longmatch.c_str(), 60);
    EXPECT_LE(html.size(), 60u);
    EXPECT_NE(html.find("</strong> ..."), std::string::npos) << html;
}

TEST(DocSearchExcerpt, LinkPiecesArePercentEncodedAndComeBackWhole) {
    const char *names[] = {"plain.zamhelp", "my help.zamhelp", "a/b.zamhelp", "q?x#y%z&.zamhelp",
                           "\xC3\xA9t\xC3\xA9.zamhelp", "\"'<>"};
    for (const char *n : names) {
        const std::string enc = docsearch_percent_encode(n, false);
        EXPECT_EQ(enc.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
                  std::string::npos)
            << enc;
        EXPECT_EQ(zam_web::percent_decode(enc, false), n);
    }
    EXPECT_EQ(docsearch_percent_encode("/tmp/a b/c", true), "/tmp/a%20b/c");
    EXPECT_EQ(docsearch_like_pattern("50%_\\x"), "%50\\%\\_\\\\x%");
}

} // namespace
