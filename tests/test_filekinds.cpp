// File kinds: the kinds the type table makes, kinds of files and folders,
// child kinds tied to folder names, kind properties and the mapping dump.
#include "zam_test_support.h"

#include "core/files/fileformat_internal.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Taking the literal as an array of five characters means a code that is not exactly four
// characters plus the closing zero fails to compile.
constexpr t_fourcc fcc(const char (&s)[5]) { return ZAM_FOURCC(s[0], s[1], s[2], s[3]); }

// Maps a path ID to the full name of its folder. It sits at namespace scope because the resolver
// is called with a name, an ID and a buffer and has no way to reach the fixture that fills the
// map.
std::map<short, std::string> g_folders;

// Stands in for real path lookup while a fixture test runs: finds the folder in g_folders and
// joins the name to it. An ID that no folder() call registered, or a null name, is an error.
t_zam_err test_resolver(const char *name, short path, char *dst, size_t size) {
    auto it = g_folders.find(path);
    if (it == g_folders.end() || !name) return ZAM_ERR_GENERIC;
    std::string full = it->second + "/" + name;
    // The size includes the closing zero, so with a size of 8 a full name of 7 characters fits and
    // one of 8 is refused. The copy below relies on this, as it takes size() + 1 bytes.
    if (full.size() >= size) return ZAM_ERR_GENERIC;
    memcpy(dst, full.c_str(), full.size() + 1);
    return ZAM_ERR_NONE;
}

// The error code is dropped here, because the fallback kinds "file" and "folder" arrive together
// with an error. A symbol that was not set shows up as "(null)" in the comparison.
std::string kind_of(const char *name, short path) {
    t_symbol *s = nullptr;
    filekind_getname(name, path, &s);
    return s ? s->s_name : "(null)";
}

// Builds the atoms a definekind message would carry and passes them on. A word that is a whole
// decimal number becomes a long, so "1" is a number while "@parent" and "patcher" become symbols.
void define(std::initializer_list<const char *> words) {
    std::vector<t_atom> av;
    for (const char *w : words) {
        t_atom a;
        char *end = nullptr;
        long v = strtol(w, &end, 10);
        // For the empty word strtol consumes nothing and end already points at the closing zero,
        // so the test on *end alone would turn "" into the number 0. The test on *w keeps it a
        // symbol, which the bad input test needs.
        if (*w && end && !*end)
            atom_setlong(&a, (t_atom_long)v);
        else
            atom_setsym(&a, gensym(w));
        av.push_back(a);
    }
    filekind_define(nullptr, gensym("definekind"), (t_atom_long)av.size(), av.data());
}

// A folder tree under made-up path IDs, one per folder made.
class FileKindFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zam_filekinds_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        m_next = -31001;
        // The previous resolver is kept so that TearDown can put it back, since the setting is
        // shared by the tests of the process.
        m_old = fileformat_setresolver(test_resolver);
    }
    void TearDown() override {
        // The old resolver goes back before the map entries and the folders disappear, so no
        // lookup goes through test_resolver for an ID that is already erased.
        fileformat_setresolver(m_old);
        for (short id : m_ids) g_folders.erase(id);
        std::string cmd = "rm -rf '" + m_root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Makes the folder (relative to the root, "" for the root) and answers
    // its path ID.
    short folder(const std::string &rel) {
        std::string full = rel.empty() ? m_root : m_root + "/" + rel;
        // mkdir makes one level at a time, so a parent has to be made by an earlier call:
        // "templates" before "templates/a". The root exists already and is only registered.
        if (!rel.empty()) mkdir(full.c_str(), 0700);
        // IDs count down from -31001, so the second folder of a test gets -31002. The next test
        // starts over at -31001, which works because TearDown erased the old entries.
        short id = m_next--;
        g_folders[id] = full;
        m_ids.push_back(id);
        return id;
    }
    // The path has to be an ID answered by folder(). Binary mode and the string's own length let
    // contents with zero bytes through unchanged.
    void write(short path, const std::string &name, const std::string &bytes) {
        std::ofstream out(g_folders[path] + "/" + name, std::ios::binary);
        out << bytes;
    }

    std::string m_root;
    short m_next = 0;
    std::vector<short> m_ids;
    fileformat_resolver m_old = nullptr;
};

// ---------------------------------------------------------------------------
// Kinds of the start-up table.
// ---------------------------------------------------------------------------

TEST_F(FileKindFiles, StartupKindsBySuffixAndContents) {
    short root = folder("");
    write(root, "b.help", "text help\n");
    // The length is given because the second byte is zero; built from the bare literal the string
    // would end after one byte.
    write(root, "c.help", std::string("\x02\x00\x01", 3));
    write(root, "old.pat", "max v2;");
    write(root, "data.qqq", "stuff");
    // These three are directories on disk. The first two have suffixes the type table knows and
    // get that kind, while "plain" falls back to "folder".
    folder("Thing.zxo");
    folder("Tool.app");
    folder("plain");
    // The name and the error are checked together, because an unknown kind still fills in a name:
    // "data.qqq" answers "file" and also -1.
    struct Case {
        const char *name;
        const char *kind;
        t_zam_err err;
    } cases[] = {
        {"a.zampat", "patcher", 0},       // need not exist
        {"b.help", "helpfile", 0},        // sniffed: TEXT
        {"c.help", "helpfile", 0},        // sniffed: zamb
        {"h.zamhelp", "helpfile", 0},
        {"old.pat", "patcher", 0},
        {"Old.PAT", "patcher", 0},
        {"notes.txt", "textfile", 0},
        {"lib.zxf", "collective", 0},
        {"Thing.zxo", "object", 0},       // a package
        {"Tool.app", "application", 0},
        {"data.qqq", "file", -1},
        {"noname", "file", -1},
        {"plain", "folder", -1},
    };
    for (const Case &c : cases) {
        t_symbol *s = nullptr;
        EXPECT_EQ(filekind_getname(c.name, root, &s), c.err) << c.name;
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->s_name, c.kind) << c.name;
    }
    // Starting from a pointer that is not null shows that the failing call itself clears the
    // output.
    t_filekind *k = reinterpret_cast<t_filekind *>(1);
    EXPECT_EQ(filekind_getobj("data.qqq", root, &k), ZAM_ERR_GENERIC);
    EXPECT_EQ(k, nullptr);
}

// A kind answers one type for each of its pairs of suffix and type, with repeats kept. "patcher"
// has zamb twice because both .pat and .zxb are paired with it, as the dump test shows.
TEST(FileKinds, FileTypesOfAKindInPairOrder) {
    struct Case {
        const char *kind;
        std::vector<t_fourcc> prefix;
    } cases[] = {
        {"patcher", {fcc("zamb"), fcc("zamb"), fcc("TEXT"), fcc("JSON")}},
        {"helpfile", {fcc("zamb"), fcc("TEXT"), fcc("JSON")}},
        {"collective", {fcc("zx@c")}},
        {"application", {fcc("APPL")}},
    };
    for (const Case &c : cases) {
        t_atom_long count = -5;
        t_fourcc *types = nullptr;
        char allocated = 0;
        ASSERT_EQ(filekind_getfiletypes(gensym(c.kind), &count, &types, &allocated), 0) << c.kind;
        // Only the start of the list is compared, as more pairs may follow the ones named here.
        ASSERT_GE(count, (t_atom_long)c.prefix.size()) << c.kind;
        EXPECT_EQ(allocated, 1);
        for (size_t i = 0; i < c.prefix.size(); ++i) EXPECT_EQ(types[i], c.prefix[i]) << c.kind << " " << i;
        // With allocated set to 1 the array belongs to the caller, who frees it.
        sysmem_freeptr(types);
    }
    // The start values differ from the expected zeros, so the checks below prove that an unknown
    // kind resets both outputs.
    t_atom_long count = 9;
    t_fourcc *types = nullptr;
    char allocated = 1;
    EXPECT_EQ(filekind_getfiletypes(gensym("nosuchkind"), &count, &types, &allocated), ZAM_ERR_GENERIC);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(allocated, 0);
}

// A kind that exists without pairs is a success with a count of 0 and a null array, unlike an
// unknown kind, which is an error. There is nothing to free.
TEST(FileKinds, KindWithoutPairsHasNoTypes) {
    define({"emptykind1"});
    t_atom_long count = 3;
    t_fourcc *types = reinterpret_cast<t_fourcc *>(1);
    char allocated = 1;
    EXPECT_EQ(filekind_getfiletypes(gensym("emptykind1"), &count, &types, &allocated), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(types, nullptr);
    EXPECT_EQ(allocated, 0);
}

// ---------------------------------------------------------------------------
// Pairs.
// ---------------------------------------------------------------------------

TEST_F(FileKindFiles, APairKeepsTheFirstKindItWasGiven) {
    short root = folder("");
    // The start-up table already ties .zampat with JSON to "patcher", so this request must leave
    // the pair where it is.
    filekind_add(gensym("otherkind1"), gensym(".zampat"), fcc("JSON"), nullptr);
    EXPECT_EQ(kind_of("a.zampat", root), "patcher");

    // A new registration with a kind; a suffix in upper case still meets
    // names in any case.
    fileformat_add(gensym(".MKA"), fcc("Mka1"), 0, gensym("Mine"), gensym("minekind"));
    EXPECT_EQ(kind_of("x.mka", root), "minekind");
    EXPECT_EQ(kind_of("x.MKA", root), "minekind");

    t_atom_long count = 0;
    t_fourcc *types = nullptr;
    char allocated = 0;
    ASSERT_EQ(filekind_getfiletypes(gensym("minekind"), &count, &types, &allocated), 0);
    // One registration makes one pair, although two spellings of the suffix were looked up above.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(types[0], fcc("Mka1"));
    sysmem_freeptr(types);

    // The same pair again adds nothing.
    fileformat_add(gensym(".mka"), fcc("Mka1"), 0, nullptr, gensym("minekind"));
    ASSERT_EQ(filekind_getfiletypes(gensym("minekind"), &count, &types, &allocated), 0);
    EXPECT_EQ(count, 1);
    sysmem_freeptr(types);
    // A kind that only ever asked for a taken pair was never made.
    count = 5;
    // filekind_add makes the kind only together with a pair it can take. That differs from
    // filekind_define, which makes "emptykind1" with no pair at all.
    EXPECT_EQ(filekind_getfiletypes(gensym("otherkind1"), &count, &types, &allocated), ZAM_ERR_GENERIC);
    EXPECT_EQ(count, 0);
}

// Only the heading is tied to a position. The mappings are each looked for by text, since other
// tests add pairs that also stay in the table.
TEST(FileKinds, DumpListsEveryMapping) {
    PostCapture cap;
    filekind_dump();
    auto entries = cap.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].text, "current kind mappings:");
    const char *expect[] = {
        " suff_.txt/type_TEXT -> textfile",   " suff_.zxo/type_iLaX -> object",
        " suff_.app/type_APPL -> application", " suff_.pat/type_zamb -> patcher",
        " suff_.zxb/type_zamb -> patcher",    " suff_.pat/type_TEXT -> patcher",
        " suff_.zxf/type_zx@c -> collective", " suff_.help/type_zamb -> helpfile",
        " suff_.help/type_TEXT -> helpfile",  " suff_.zampat/type_JSON -> patcher",
        " suff_.zamhelp/type_JSON -> helpfile",
    };
    for (const char *line : expect) EXPECT_TRUE(cap.has(line)) << line << "\n" << cap.dump();
}

// ---------------------------------------------------------------------------
// Child kinds tied to folder names.
// ---------------------------------------------------------------------------

TEST_F(FileKindFiles, ChildKindInsideItsFolderUpToThreeLevels) {
    // Kinds stay defined after a test, as TearDown removes only folders. Each test therefore uses
    // a kind name and a folder name of its own.
    define({"templatekind", "@parent", "patcher", "@folder", "templates"});
    short root = folder("");
    short t0 = folder("templates");
    short t1 = folder("templates/a");
    short t2 = folder("templates/a/b");
    short t3 = folder("templates/a/b/c");
    short other = folder("other");
    // The named folder counts as the first level: "templates" is one, "templates/a" two and
    // "templates/a/b" three. A file in "templates/a/b/c" would need a fourth and keeps its parent
    // kind.
    struct Case {
        short path;
        const char *name;
        const char *kind;
    } cases[] = {
        {t0, "p.zampat", "templatekind"},
        {t1, "p.zampat", "templatekind"},
        {t2, "p.zampat", "templatekind"},
        {t3, "p.zampat", "patcher"},      // four levels: too deep
        {root, "p.zampat", "patcher"},
        {other, "p.zampat", "patcher"},
        {t0, "x.txt", "textfile"},        // not a child of "textfile"
        {root, "templates", "folder"},
    };
    for (const Case &c : cases) EXPECT_EQ(kind_of(c.name, c.path), c.kind) << c.name << " in " << g_folders[c.path];
}

TEST_F(FileKindFiles, NewParentTakesTheChildOverFromTheOldOne) {
    define({"movingkind", "@parent", "patcher", "@folder", "moving"});
    short in = folder("moving");
    EXPECT_EQ(kind_of("p.zampat", in), "movingkind");
    // No @folder is given, so the tie to "moving" has to survive while the parent changes. Patcher
    // files there fall back to "patcher" and help files take the child kind.
    define({"movingkind", "@parent", "helpfile"});
    EXPECT_EQ(kind_of("p.zampat", in), "patcher");
    EXPECT_EQ(kind_of("h.zamhelp", in), "movingkind");

    // A count of 0 with a null pointer asks the call to make the array, which is then freed here.
    t_atom_long argc = 0;
    t_atom *argv = nullptr;
    ASSERT_EQ(filekind_getproperty(gensym("movingkind"), gensym("parent"), &argc, &argv), 0);
    ASSERT_EQ(argc, 1);
    EXPECT_STREQ(atom_getsym(argv)->s_name, "helpfile");
    sysmem_freeptr(argv);
}

// ---------------------------------------------------------------------------
// Defining kinds and reading their properties.
// ---------------------------------------------------------------------------

TEST(FileKinds, PropertiesOfADefinedKind) {
    define({"propkind", "@parent", "patcher", "@showextension", "1", "@folder", "props"});
    struct Case {
        const char *attr;
        short type;
        const char *sym;
        t_atom_long value;
    } cases[] = {
        {"parent", A_SYM, "patcher", 0},
        {"name", A_SYM, "propkind", 0},
        {"showextension", A_LONG, nullptr, 1},
        {"definedfoldername", A_SYM, "props", 0},
        {"definedpath", A_LONG, nullptr, 0}, // no such folder on the search path
    };
    for (const Case &c : cases) {
        t_atom local;
        // Passing an array of one atom with a count of 1 makes the call write there. The check
        // that argv still equals &local proves that nothing was allocated, so nothing is freed in
        // this loop.
        t_atom *argv = &local;
        t_atom_long argc = 1; // the caller's array
        ASSERT_EQ(filekind_getproperty(gensym("propkind"), gensym(c.attr), &argc, &argv), 0) << c.attr;
        ASSERT_EQ(argc, 1);
        EXPECT_EQ(argv, &local);
        EXPECT_EQ(local.a_type, c.type) << c.attr;
        if (c.sym)
            EXPECT_STREQ(atom_getsym(&local)->s_name, c.sym) << c.attr;
        else
            EXPECT_EQ(atom_getlong(&local), c.value) << c.attr;
    }
    t_atom_long argc = 0;
    t_atom *argv = nullptr;
    EXPECT_EQ(filekind_getproperty(gensym("propkind"), gensym("colour"), &argc, &argv), ZAM_ERR_GENERIC);
    EXPECT_EQ(filekind_getproperty(gensym("nosuchkind"), gensym("name"), &argc, &argv), ZAM_ERR_GENERIC);
    // Neither failing call made an array, so there is nothing to free and argc and argv can be
    // used again.
    EXPECT_EQ(argv, nullptr);

    // A kind made by the table has no parent and no folder.
    ASSERT_EQ(filekind_getproperty(gensym("textfile"), gensym("parent"), &argc, &argv), 0);
    // A missing parent is answered as the empty symbol with a success code, not as an error.
    EXPECT_STREQ(atom_getsym(argv)->s_name, "");
    sysmem_freeptr(argv);
    // After the first call argc is 1 and argv points at freed memory, which the next call would
    // take for a caller's array. Both are reset before each request.
    argc = 0;
    argv = nullptr;
    ASSERT_EQ(filekind_getproperty(gensym("textfile"), gensym("showextension"), &argc, &argv), 0);
    EXPECT_EQ(atom_getlong(argv), 0);
    sysmem_freeptr(argv);

    // Defining again changes only what is given.
    define({"propkind", "@showextension", "0"});
    argc = 0;
    argv = nullptr;
    ASSERT_EQ(filekind_getproperty(gensym("propkind"), gensym("showextension"), &argc, &argv), 0);
    EXPECT_EQ(atom_getlong(argv), 0);
    sysmem_freeptr(argv);
    argc = 0;
    argv = nullptr;
    // The second definition named only @showextension, so the parent from the first one must still
    // be there.
    ASSERT_EQ(filekind_getproperty(gensym("propkind"), gensym("parent"), &argc, &argv), 0);
    EXPECT_STREQ(atom_getsym(argv)->s_name, "patcher");
    sysmem_freeptr(argv);
}

TEST(FileKinds, DefineKindBadInput) {
    {
        PostCapture cap;
        // An unknown parent is reported, but the definition is not thrown away, as the property
        // request further down shows.
        define({"orphankind", "@parent", "nosuchparent"});
        EXPECT_TRUE(cap.has("definekind: no kind named nosuchparent", 1)) << cap.dump();
    }
    // The kind itself was made, without a parent.
    t_atom_long argc = 0;
    t_atom *argv = nullptr;
    ASSERT_EQ(filekind_getproperty(gensym("orphankind"), gensym("parent"), &argc, &argv), 0);
    EXPECT_STREQ(atom_getsym(argv)->s_name, "");
    sysmem_freeptr(argv);
    {
        PostCapture cap;
        // define() turns this word into a long atom, so the first argument is not a symbol and
        // cannot be a name.
        define({"5"});
        EXPECT_TRUE(cap.has("definekind: the first argument must be the kind's name", 1)) << cap.dump();
    }
    {
        // The empty name and no arguments do nothing.
        PostCapture cap;
        // Here the first argument is a symbol, but an empty one. It is passed over without a
        // message, unlike the number above, and no kind with an empty name comes into being.
        define({""});
        filekind_define(nullptr, gensym("definekind"), 0, nullptr);
        EXPECT_EQ(cap.count(), 0u) << cap.dump();
        argc = 0;
        argv = nullptr;
        EXPECT_EQ(filekind_getproperty(gensym(""), gensym("name"), &argc, &argv), ZAM_ERR_GENERIC);
    }
}

} // namespace
