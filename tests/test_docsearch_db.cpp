// The documentation database builder "zamdocdb" run on a documentation
// tree the test makes: one document per vignette, tutorial, reference page
// and help patcher, with its role, title, file name and searchable text
// (without the lists a page's search text leaves out); a page that does
// not read refuses the whole build and leaves the old database in place;
// and the documentation search finds the pages through the database built.
// Also the project's own database, built beside the program.
#include "zam_test_support.h"
#include "docsearch_test_support.h"
#include "private_folder.h"

#include "jpatcherlib/docwindow/docwindow_internal.h"
#include "zam/zam.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {


using docsearchtest::use_externals;

// Makes the missing parent folders first, so a test can name a deep path at once. An existing file
// is replaced whole.
void write(const std::string &path, const std::string &bytes) {
    const size_t slash = path.rfind('/');
    std::string dir;
    // The search starts at index 1 so that the leading slash does not yield an empty folder name.
    // For "/a/b/c.txt" the last slash is at 4, so the loop makes "/a" and then "/a/b". A folder
    // that already exists only makes mkdir fail, which does not matter here.
    for (size_t at = path.find('/', 1); at != std::string::npos && at <= slash; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the builder; its exit status (-1 when it did not run).
int build(const std::string &docs, const std::string &out) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The argument list is variadic, so its end must be a null of pointer type. execl returns
        // only when the program could not be started.
        execl(ZAM_DOCDB_PROGRAM, ZAM_DOCDB_PROGRAM, docs.c_str(), out.c_str(), static_cast<char *>(nullptr));
        // _exit skips the exit handlers and the stdio flush that the child inherited from the test
        // program. The status 127 differs from the 0 and 1 the tests expect.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt waitpid before the child has ended, so the call is repeated.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A builder killed by a signal gives -1, so a crash does not pass for a refusal with status 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One document with its keys resolved to text. rows() fills it by position, so the order of the
// fields must follow the columns of its SELECT.
struct Row {
    std::string role, name, filename, content;
    int validity;
};

// Returns an empty list when the database does not open or the query does not compile, so callers
// check the size before relying on the content.
std::vector<Row> rows(const std::string &db) {
    std::vector<Row> out;
    sqlite3 *h = nullptr;
    // Read-only mode without the create flag makes a missing database an error instead of leaving
    // a new empty file behind.
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed as
        // well.
        sqlite3_close(h);
        return out;
    }
    sqlite3_stmt *st = nullptr;
    // These are inner joins: a document whose object, file or role row is missing drops out of the
    // result, and a check on the number of rows then shows it.
    const char *sql = "SELECT roles.rolename, objects.name, files.filename, docs.doc_content, docs.VALIDITY FROM docs"
                      " JOIN objects ON docs.object_id_ext = objects.object_id"
                      " JOIN files ON objects.file_id_ext = files.file_id"
                      " JOIN roles ON docs.role_id_ext = roles.role_id ORDER BY files.filename";
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [&](int c) {
                // The pointer is null for an SQL NULL and is valid only until the next step, hence
                // the test and the copy into a string.
                const unsigned char *t = sqlite3_column_text(st, c);
                return std::string(t ? reinterpret_cast<const char *>(t) : "");
            };
            out.push_back({text(0), text(1), text(2), text(3), sqlite3_column_int(st, 4)});
        }
    // The statement must go before the connection, since sqlite3_close refuses while one is open.
    // After a failed prepare it is null, which finalize accepts.
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

// The result points into the caller's vector, so that vector must outlive it unchanged. With
// duplicate file names the first row wins.
const Row *find(const std::vector<Row> &rs, const std::string &filename) {
    for (const Row &r : rs)
        if (r.filename == filename) return &r;
    return nullptr;
}

// GoogleTest builds a new fixture object for each test, so the tree is written again every time
// and a page broken by one test does not reach the next.
class DocDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty root the paths below would start at "/docs" in the system's root folder. A
        // fatal failure here also keeps the test body from running.
        ASSERT_FALSE(root.empty());
        docs = root + "/docs";
        // The line break and indentation inside the body are there on purpose: the test expects
        // them to come out as a single blank. The "hidden" name sits in a list that the search
        // text must leave out.
        write(docs + "/vignettes/core/timing.zamvig.xml",
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<vignette name='timing' title='Timing Basics'>\n"
              "  <header>Clocks and pulses</header>\n"
              "  <body>A metro repeats a bang\n      at an interval.</body>\n"
              "  <examplelist><example name='hiddenexample'/></examplelist>\n"
              "</vignette>\n");
        write(docs + "/tutorials/zam-tut/first.zamtut.xml",
              "<tutorial name='first' title='First Steps'><body>Patch cords join boxes.</body></tutorial>");
        // Three lists carry "hidden" names that must not be searchable, while the digest inside
        // the method list must be.
        write(docs + "/refpages/zam-ref/metro.zamref.xml",
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<v19object name='metro' category='Timing'>\n"
              "  <digest>Output a bang at regular intervals</digest>\n"
              "  <inletlist><inlet id='0' name='hiddeninlet'/></inletlist>\n"
              "  <outletlist><outlet id='0' name='hiddenoutlet'/></outletlist>\n"
              "  <metadatalist><metadata name='hiddenmeta'/></metadatalist>\n"
              "  <methodlist><method name='interval'><digest>Set the time</digest></method></methodlist>\n"
              "</v19object>\n");
        // A help patcher is JSON and has no title here, so the expected name "metro" can only
        // match its file name without the extension.
        write(docs + "/help/metro.zamhelp",
              "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 10.0, 10.0, 300.0, 200.0 ], \"boxes\" : [ "
              "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"metro 500\", "
              "\"patching_rect\" : [ 10.0, 10.0, 60.0, 22.0 ] } }, "
              "{ \"box\" : { \"zamclass\" : \"comment\", \"id\" : \"obj-2\", \"text\" : \"starts a steady pulse\", "
              "\"patching_rect\" : [ 10.0, 40.0, 160.0, 22.0 ] } } ], \"lines\" : [ ] } }");
        // Neither this file nor the next is a page, so they must add no rows to the four expected.
        write(docs + "/_v19_common.css", "body { }");
        write(docs + "/README.txt", "not a page");
    }

    std::string root = zamtest::private_folder("zam_docdb_");
    std::string docs;
};

TEST_F(DocDatabase, EveryPageBecomesOneDocumentWithItsRoleTitleAndSearchText) {
    const std::string db = root + "/__zam5db__";
    ASSERT_EQ(build(docs, db), 0);
    const std::vector<Row> rs = rows(db);
    ASSERT_EQ(rs.size(), 4u) << "only the four pages";

    const Row *vig = find(rs, "timing.zamvig.xml");
    ASSERT_NE(vig, nullptr);
    EXPECT_EQ(vig->role, "vignette");
    EXPECT_EQ(vig->name, "Timing Basics");
    EXPECT_NE(vig->content.find("A metro repeats a bang at an interval."), std::string::npos) << vig->content;
    EXPECT_EQ(vig->content.find("hiddenexample"), std::string::npos);
    EXPECT_EQ(vig->validity, 1);

    const Row *tut = find(rs, "first.zamtut.xml");
    ASSERT_NE(tut, nullptr);
    EXPECT_EQ(tut->role, "tutorial");
    EXPECT_EQ(tut->name, "First Steps");

    const Row *ref = find(rs, "metro.zamref.xml");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->role, "reffile");
    EXPECT_EQ(ref->name, "metro");
    EXPECT_NE(ref->content.find("Output a bang at regular intervals"), std::string::npos) << ref->content;
    EXPECT_NE(ref->content.find("Set the time"), std::string::npos);
    for (const char *hidden : {"hiddeninlet", "hiddenoutlet", "hiddenmeta"})
        EXPECT_EQ(ref->content.find(hidden), std::string::npos) << hidden;

    const Row *help = find(rs, "metro.zamhelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->role, "helpfile");
    EXPECT_EQ(help->name, "metro");
    EXPECT_NE(help->content.find("metro 500"), std::string::npos) << help->content;
    EXPECT_NE(help->content.find("starts a steady pulse"), std::string::npos);
}

TEST_F(DocDatabase, APageThatDoesNotReadRefusesTheBuildAndKeepsTheOldDatabase) {
    const std::string db = root + "/__zam5db__";
    ASSERT_EQ(build(docs, db), 0);
    const std::string before = read_all(db);
    // The file ends with both elements open, so it is not well-formed XML. One such page must fail
    // the build although the other four are good.
    write(docs + "/vignettes/core/broken.zamvig.xml", "<vignette name='broken'><body>unclosed");
    EXPECT_EQ(build(docs, db), 1);
    // The comparison is byte for byte, so even a rebuild with the same rows could be noticed.
    EXPECT_EQ(read_all(db), before);
    struct stat st;
    EXPECT_NE(stat((db + ".partial").c_str(), &st), 0) << "no partial database is left";
    EXPECT_EQ(build(root + "/no-such-folder", root + "/other"), 1);
    EXPECT_NE(stat((root + "/other").c_str(), &st), 0);
}

TEST_F(DocDatabase, TheSearchFindsThePagesThroughTheBuiltDatabase) {
    use_externals();
    // The database is put inside the documentation folder because that folder is what goes on the
    // search path below.
    ASSERT_EQ(build(docs, docs + "/__zam5db__"), 0);
    t_fsref ref;
    std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", docs.c_str());
    const short folder = path_fromfsref(&ref);
    ASSERT_EQ(path_addpath(folder, 1, 0), 0);

    docsearchtest::Window stand_in;
    t_docwindow &window = stand_in.x;
    docwindow_generate_result_page(&window, "metro");
    ASSERT_EQ(std::string(window.url->s_name).rfind("file://", 0), 0u);
    const std::string page = read_all(std::string(window.url->s_name).substr(7));
    // The three are the vignette, the reference page and the help patcher; the tutorial does not
    // mention a metro.
    EXPECT_NE(page.find("\t\t 3 total search results"), std::string::npos) << page;
    EXPECT_NE(page.find(">Timing Basics</a>"), std::string::npos);
    // The excerpt begins at the capital "A", the nearest one before the match, and not at the
    // header text.
    EXPECT_NE(page.find("<p>A <strong>metro</strong> repeats a bang at an interval."), std::string::npos) << page;
    EXPECT_NE(page.find("file://" + docs + "/refpages/zam-ref/metro.zamref.xml\">metro</a>"), std::string::npos);
    EXPECT_NE(page.find("zam:openfilefront/metro.zamhelp/metro.zamhelp\">metro</a>"), std::string::npos);
    // The search path belongs to the whole process, so the folder is taken off again for the tests
    // that follow.
    path_removepath(folder);
}

// The database the build makes from the project's own documentation tree.
TEST(ProjectDocDatabase, HoldsThePagesOfTheDocumentationTree) {
    const std::vector<Row> rs = rows(ZAM_DOC_DATABASE);
    ASSERT_FALSE(rs.empty()) << ZAM_DOC_DATABASE;
    struct Want {
        const char *filename, *role;
    } wants[] = {{"messages.zamvig.xml", "vignette"}, {"print.zamref.xml", "reffile"}, {"print.zamhelp", "helpfile"}};
    for (const Want &w : wants) {
        const Row *r = find(rs, w.filename);
        ASSERT_NE(r, nullptr) << w.filename;
        EXPECT_EQ(r->role, w.role) << w.filename;
        EXPECT_FALSE(r->content.empty()) << w.filename;
        EXPECT_EQ(r->validity, 1);
    }
    // No page is there twice.
    std::vector<std::string> names;
    for (const Row &r : rs) names.push_back(r.filename);
    // Sorting brings equal names side by side, which is what adjacent_find needs to detect a
    // duplicate.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// Every reference page of the project's tree is a document of its
// database, and the documentation window's search over that database finds
// a class by its name and by a word of its digest.
TEST(ProjectDocDatabase, TheSearchFindsAClassByItsNameAndByAWordOfItsDigest) {
    const std::string db = ZAM_DOC_DATABASE;
    // The documentation tree is taken to be the folder that holds the database.
    const std::string docs = db.substr(0, db.rfind('/'));
    const std::vector<Row> rs = rows(db);
    size_t pages = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(docs)) {
        const std::string f = e.path().filename().string();
        // The suffix ".zamref.xml" has 11 characters. The length test comes first so that the
        // subtraction cannot wrap around, and it also skips a file named by the suffix alone.
        if (f.size() <= 11 || f.compare(f.size() - 11, 11, ".zamref.xml") != 0) continue;
        pages++;
        const Row *r = find(rs, f);
        ASSERT_NE(r, nullptr) << f << " is not in the database";
        EXPECT_EQ(r->role, "reffile") << f;
    }
    // Without a lower bound the loop would pass on a tree with no reference pages, having checked
    // nothing.
    EXPECT_GT(pages, 90u);

    use_externals();
    t_fsref ref;
    std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", docs.c_str());
    const short folder = path_fromfsref(&ref);
    ASSERT_EQ(path_addpath(folder, 1, 0), 0);
    docsearchtest::Window stand_in;
    t_docwindow &window = stand_in.x;
    // The link is matched from the subfolder on, so the test does not depend on where the project
    // lies.
    const std::string link = "/refpages/zam-ref/route.zamref.xml\">route</a>";
    // "matches" is a word of route's digest, not of its name.
    for (const char *text : {"route", "matches"}) {
        SCOPED_TRACE(text);
        docwindow_generate_result_page(&window, text);
        ASSERT_EQ(std::string(window.url->s_name).rfind("file://", 0), 0u);
        const std::string page = read_all(std::string(window.url->s_name).substr(7));
        EXPECT_NE(page.find(link), std::string::npos) << page;
    }
    path_removepath(folder);
}

} // namespace
