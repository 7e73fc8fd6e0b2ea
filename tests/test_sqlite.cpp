// The "sqlite" database object from its plug-in bundle, over databases the
// tests build with the SQLite library: opening by path and by name on the
// search path, read-only; one statement per query with its rows and their
// texts; values bound as parameters that never become query text; and the
// refusals (no database, bad or several statements, wrong value count).
#include "zam_test_support.h"
#include "docsearch_test_support.h"
#include "temp_folder.h"

#include "zam/zam.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Symbols are interned, so equal text gives the same pointer and the tests can compare symbols
// with EXPECT_EQ.
t_symbol *S(const char *s) { return gensym(s); }

using docsearchtest::use_externals;

using Rows = std::vector<std::vector<std::string>>;

// Each test starts with a new folder holding words.db, and reaches the object through open(),
// exec() and bind(). The fixture owns what these hand out: the database object sits in `db`, and
// each non-null result goes into `results`. A test that frees one early must also null `db` or
// clear `results`, or TearDown frees it twice.
class Sqlite : public ::testing::Test {
protected:
    void SetUp() override {
        use_externals();
        ASSERT_FALSE(folder.dir().empty());
        dbPath = folder.sys("words.db");
        sqlite3 *h = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath.c_str(), &h), SQLITE_OK);
        // The rows carry the awkward cases: a NULL, double quotes, an apostrophe (SQL writes it
        // doubled, so row 3 stores it's), and the LIKE wildcards % and _ in row 4.
        const char *sql = "CREATE TABLE words (id INTEGER, word TEXT, note TEXT);"
                          "INSERT INTO words VALUES (1, 'alpha', 'first'), (2, 'beta', NULL), "
                          "(3, 'gamma \"quoted\"', 'it''s'), (4, '50% off_now', 'sale');";
        char *err = nullptr;
        ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        // Closed before any test runs, so the setup connection holds no lock on the file while the
        // object uses it.
        sqlite3_close(h);
    }
    void TearDown() override {
        for (t_object *r : results) object_free(r);
        if (db) object_free(db);
    }
    // A database object made as the documentation search makes one.
    t_object *open(const std::string &name) {
        // The path goes in as an attribute, a name atom followed by its value atom. open()
        // overwrites `db` without freeing it, so a test that opens twice frees the first object
        // itself.
        t_atom av[2];
        atom_setsym(av, S("@db"));
        atom_setsym(av + 1, S(name.c_str()));
        db = static_cast<t_object *>(object_new_typed(S("nobox"), S("sqlite"), 2, av));
        return db;
    }
    // The error code comes back in the pointer-sized return value of object_method and is narrowed
    // here. Starting *out at 1 instead of null means a null seen afterwards was written by the
    // method itself.
    t_zam_err exec(const char *sql, t_object **out) {
        *out = reinterpret_cast<t_object *>(1); // overwritten in every case
        auto err = static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(object_method(db, S("execstring_safe"), sql, out)));
        if (*out) results.push_back(*out);
        return err;
    }
    // Like exec(), with a value count and an array of C strings behind the out pointer. The count
    // is cast to a pointer so that it has the width of an untyped method argument.
    t_zam_err bind(const char *sql, t_object **out, std::vector<const char *> values) {
        *out = reinterpret_cast<t_object *>(1);
        auto err = static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(
            object_method(db, S("execstring_bind"), sql, out, reinterpret_cast<void *>(values.size()), values.data())));
        if (*out) results.push_back(*out);
        return err;
    }
    static t_atom_long count(t_object *r) {
        return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(r, S("numrecords"))));
    }
    // Reads the result to its end, so a second call on the same result gives no rows. A row is a
    // bare array of strings without a length, so `columns` must not exceed what the query selects.
    // A null cell becomes "<null>", which keeps it apart from an empty text.
    static Rows rows(t_object *r, size_t columns) {
        Rows out;
        while (auto **row = static_cast<char **>(object_method(r, S("nextrecord")))) {
            std::vector<std::string> cells;
            for (size_t c = 0; c < columns; c++) cells.push_back(row[c] ? row[c] : "<null>");
            out.push_back(cells);
        }
        return out;
    }

    TempFolder folder{"zam_sqlite"};
    std::string dbPath;
    t_object *db = nullptr;
    std::vector<t_object *> results;
};

TEST_F(Sqlite, AQueryAnswersItsRowsInOrderWithEveryColumnAsText) {
    ASSERT_NE(open(dbPath), nullptr);
    t_object *r = nullptr;
    ASSERT_EQ(exec("SELECT id, word, note FROM words ORDER BY id", &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(object_classname(r), S("sqlite_result"));
    EXPECT_EQ(count(r), 4);
    const Rows expect = {{"1", "alpha", "first"},
                         {"2", "beta", ""}, // no value reads as the empty text
                         {"3", "gamma \"quoted\"", "it's"},
                         {"4", "50% off_now", "sale"}};
    EXPECT_EQ(rows(r, 3), expect);
    // After the last row: nothing, and again nothing.
    EXPECT_EQ(object_method(r, S("nextrecord")), nullptr);
    // The count is that of the whole answer and does not shrink as rows are read.
    EXPECT_EQ(count(r), 4);
}

TEST_F(Sqlite, AnEmptyAnswerIsAResultWithoutRows) {
    ASSERT_NE(open(dbPath), nullptr);
    t_object *r = nullptr;
    ASSERT_EQ(exec("SELECT word FROM words WHERE id > 10", &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(count(r), 0);
    EXPECT_EQ(object_method(r, S("nextrecord")), nullptr);
}

TEST_F(Sqlite, BoundValuesStayValuesWhateverTheyHold) {
    ASSERT_NE(open(dbPath), nullptr);
    // Pasted into the query as text, x' OR 1=1 -- would match all four rows; bound, it is a
    // pattern that no word matches. In the last case the pattern is %\_%, which needs a real
    // underscore and finds one row. Without the escape, %_% would match every word that isn't
    // empty.
    struct Case {
        const char *value;
        Rows expect;
    } cases[] = {
        {"%quoted%", {{"gamma \"quoted\""}}},
        // A value that would end the literal and add a condition as text.
        {"x' OR 1=1 --", {}},
        {"\" OR \"\"=\"", {}},
        // The pattern's own wildcards, made literal with the escape.
        {"%50\\% off\\_%", {{"50% off_now"}}},
        {"%\\_%", {{"50% off_now"}}},
    };
    for (const Case &c : cases) {
        t_object *r = nullptr;
        ASSERT_EQ(bind("SELECT word FROM words WHERE word LIKE ?1 ESCAPE '\\' ORDER BY id", &r, {c.value}), 0)
            << c.value;
        EXPECT_EQ(rows(r, 1), c.expect) << c.value;
    }
    // The table is still whole.
    t_object *r = nullptr;
    ASSERT_EQ(exec("SELECT count(*) FROM words", &r), 0);
    EXPECT_EQ(rows(r, 1), (Rows{{"4"}}));
}

TEST_F(Sqlite, TheDatabaseIsFoundByNameOnTheSearchPath) {
    TempFolder docs{"zam_sqlite_docs"};
    ASSERT_FALSE(docs.dir().empty());
    {
        sqlite3 *h = nullptr;
        ASSERT_EQ(sqlite3_open(docs.sys("__testdb__").c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('found');", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(h);
    }
    // Must come before open(), which passes the bare name and no folder.
    path_addpath(docs.path(), 0, 0);
    ASSERT_NE(open("__testdb__"), nullptr);
    t_object *r = nullptr;
    ASSERT_EQ(exec("SELECT v FROM t", &r), 0);
    EXPECT_EQ(rows(r, 1), (Rows{{"found"}}));
    // `docs` is destroyed when this body ends, before TearDown runs, so the object and its results
    // are freed here while their file still exists. Nulling `db` and clearing `results` keeps
    // TearDown from freeing them again.
    object_free(db);
    db = nullptr;
    for (t_object *x : results) object_free(x);
    results.clear();
    path_removepath(docs.path());
}

TEST_F(Sqlite, NothingTheProgramSendsChangesTheDatabase) {
    ASSERT_NE(open(dbPath), nullptr);
    PostCapture posts;
    t_object *r = nullptr;
    EXPECT_NE(exec("DELETE FROM words", &r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(exec("CREATE TABLE other (x)", &r), 0);
    EXPECT_TRUE(posts.contains("readonly")) << posts.dump();
    // Counting through the same object shows that the refused DELETE removed nothing.
    ASSERT_EQ(exec("SELECT count(*) FROM words", &r), 0);
    EXPECT_EQ(rows(r, 1), (Rows{{"4"}}));
}

TEST_F(Sqlite, RefusedQueriesGiveAnErrorNoResultAndAConsoleLine) {
    ASSERT_NE(open(dbPath), nullptr);
    struct Case {
        const char *sql;
        std::vector<const char *> values;
        const char *posted;
    } cases[] = {
        {"SELEC word FROM words", {}, "syntax error"},
        {"SELECT word FROM nosuchtable", {}, "no such table"},
        {"SELECT word FROM words; DELETE FROM words", {}, "one statement"},
        {"   ", {}, "no statement"},
        {"SELECT word FROM words WHERE word = ?1", {}, "takes 1 values, 0 given"},
        {"SELECT word FROM words", {"extra"}, "takes 0 values, 1 given"},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so a line posted for one can't satisfy the check of
        // another.
        PostCapture posts;
        t_object *r = nullptr;
        // exec() takes the cases with neither values nor a placeholder. The one with ?1 and an
        // empty list must go through bind() with a count of 0, to get "takes 1 values, 0 given".
        const t_zam_err err = c.values.empty() && !strstr(c.sql, "?") ? exec(c.sql, &r) : bind(c.sql, &r, c.values);
        EXPECT_NE(err, 0) << c.sql;
        EXPECT_EQ(r, nullptr) << c.sql;
        EXPECT_TRUE(posts.contains(c.posted)) << c.sql << ": " << posts.dump();
    }
    // A trailing semicolon is still one statement.
    t_object *r = nullptr;
    EXPECT_EQ(exec("SELECT word FROM words WHERE id = 1;  ", &r), 0);
    EXPECT_EQ(rows(r, 1), (Rows{{"alpha"}}));
}

TEST_F(Sqlite, AMissingDatabaseLeavesAnObjectThatRefusesEveryQuery) {
    PostCapture posts;
    // Creation succeeds even though nothing is found; the failure shows only in the posted line
    // and in later queries.
    ASSERT_NE(open("__no_such_database__"), nullptr);
    EXPECT_TRUE(posts.contains("can't find the database __no_such_database__")) << posts.dump();
    t_object *r = nullptr;
    EXPECT_NE(exec("SELECT 1", &r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(posts.contains("no database open")) << posts.dump();

    // A file that is no database.
    folder.write("notadb.db", "this is plain text, not a database file at all, long enough to be read");
    object_free(db);
    db = nullptr;
    ASSERT_NE(open(folder.sys("notadb.db")), nullptr);
    // SQLite can open a foreign file and notice it only on the first read, so the query names
    // sqlite_master, which needs the file's contents.
    EXPECT_NE(exec("SELECT 1 FROM sqlite_master", &r), 0);
    EXPECT_EQ(r, nullptr);
}

TEST_F(Sqlite, SettingTheDatabaseAgainSwitchesToIt) {
    ASSERT_NE(open(dbPath), nullptr);
    {
        sqlite3 *h = nullptr;
        ASSERT_EQ(sqlite3_open(folder.sys("second.db").c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('second');", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(h);
    }
    // Table t exists only in second.db, so the query below can succeed only after the switch.
    object_attr_setsym(db, S("db"), S(folder.sys("second.db").c_str()));
    EXPECT_EQ(object_attr_getsym(db, S("db")), S(folder.sys("second.db").c_str()));
    t_object *r = nullptr;
    ASSERT_EQ(exec("SELECT v FROM t", &r), 0);
    EXPECT_EQ(rows(r, 1), (Rows{{"second"}}));
    // The empty name closes it.
    object_attr_setsym(db, S("db"), S(""));
    PostCapture posts;
    EXPECT_NE(exec("SELECT 1", &r), 0);
}

TEST_F(Sqlite, AResultOutlivesItsDatabaseObject) {
    ASSERT_NE(open(dbPath), nullptr);
    t_object *r = nullptr;
    ASSERT_EQ(exec("SELECT word FROM words ORDER BY id", &r), 0);
    object_free(db);
    // Keeps TearDown from freeing the object again. The result stays in `results` and must answer
    // both its count and its rows without the database object.
    db = nullptr;
    EXPECT_EQ(count(r), 4);
    EXPECT_EQ(rows(r, 1).size(), 4u);
}

} // namespace
