// File types: the start-up table, suffix handling, type text, registration,
// sniffers and typing files by suffix, folder nature and contents.
#include "zam_test_support.h"

#include "core/files/fileformat_internal.h"
#include "zam/zam_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Taking a reference to an array of five chars means that a literal of four characters plus its
// terminator is accepted and a shorter or longer one fails to compile.
constexpr t_fourcc fcc(const char (&s)[5]) { return ZAM_FOURCC(s[0], s[1], s[2], s[3]); }

const t_fourcc kTEXT = fcc("TEXT");
const t_fourcc kZAMB = fcc("zamb");
const t_fourcc kJSON = fcc("JSON");

// Turns a type into text for the failure messages and for comparing sniffed types. The buffer
// holds four characters and a terminator, and returning a std::string copies it before it goes out
// of scope.
std::string type_text(t_fourcc t) {
    char text[5];
    fileformat_typetostring(t, text);
    return text;
}

// Folders of a test, each under a made-up path ID, reached through the
// file-type code's resolver.
std::map<short, std::string> g_folders;

// Joins the folder registered for the path ID and the name into a full path in dst. An ID missing
// from g_folders, a null name or a result too long for dst gives an error and leaves dst
// untouched, which the tests use to imitate an unknown folder.
t_zam_err test_resolver(const char *name, short path, char *dst, size_t size) {
    auto it = g_folders.find(path);
    if (it == g_folders.end() || !name) return ZAM_ERR_GENERIC;
    std::string full = it->second + "/" + name;
    // The terminator needs a byte too, so a path as long as the buffer is refused: with a size of
    // 10, nine characters is the longest path that fits.
    if (full.size() >= size) return ZAM_ERR_GENERIC;
    memcpy(dst, full.c_str(), full.size() + 1);
    return ZAM_ERR_NONE;
}

// Gives a test its own empty temporary folder, reachable through kPath. The resolver and g_folders
// are global, so whatever SetUp installs has to be undone in TearDown or it would carry over into
// the next test.
class FileTypeFiles : public ::testing::Test {
protected:
    static constexpr short kPath = -30001;

    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/zam_filetype_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        g_folders[kPath] = m_dir;
        // The previous resolver is kept so that TearDown can put it back.
        m_old = fileformat_setresolver(test_resolver);
    }
    void TearDown() override {
        fileformat_setresolver(m_old);
        g_folders.erase(kPath);
        // Removal is recursive because tests create subfolders as well as files, which a plain
        // rmdir would refuse to delete.
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Binary mode and an explicit length keep zero bytes and line ends exactly as given. The
    // stream closes when the function returns, so the contents are on disk before a test sniffs
    // the file.
    void write(const std::string &name, const std::string &bytes) {
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out.write(bytes.data(), (std::streamsize)bytes.size());
    }
    // The assertion needs a function returning void. A failure leaves this helper but not the
    // calling test, which goes on without the folder.
    void folder(const std::string &name) { ASSERT_EQ(mkdir((m_dir + "/" + name).c_str(), 0700), 0); }

    std::string m_dir;
    fileformat_resolver m_old = nullptr;
};

// Builds a string from integer values, so that bytes above 0x7F can be written in a braced list
// without a cast at each one. Zeros are kept as data, unlike in a string built from a literal.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

// ---------------------------------------------------------------------------
// The start-up table.
// ---------------------------------------------------------------------------

TEST(FileTypeTable, StartupRowsInOrderWithFlagsAndAmbiguity) {
    // The capture has to exist before the list is printed, since its entries are what the table is
    // compared with.
    PostCapture cap;
    fileformat_printlist();
    // ".pat" and ".help" appear twice, once for zamb and once for TEXT, and so both rows of each
    // pair carry the ambiguous flag. The order matters as well: the first row of a suffix answers
    // for it when nothing else decides.
    std::vector<std::string> expect = {
        ".txt -> TEXT, nosub 0, ambiguous 0",    ".zxo -> iLaX, nosub 0, ambiguous 0",
        ".app -> APPL, nosub 0, ambiguous 0",    ".pat -> zamb, nosub 0, ambiguous 1",
        ".zxb -> zamb, nosub 0, ambiguous 0",    ".pat -> TEXT, nosub 0, ambiguous 1",
        ".zxf -> zx@c, nosub 0, ambiguous 0",    ".help -> zamb, nosub 1, ambiguous 1",
        ".help -> TEXT, nosub 1, ambiguous 1",   ".zampat -> JSON, nosub 0, ambiguous 0",
        ".zamhelp -> JSON, nosub 1, ambiguous 0",
    };
    auto entries = cap.entries();
    // Tests in this program add rows of their own to the same table, so more entries than the
    // eleven expected are accepted. The check is fatal because the loop below indexes entries up
    // to that count.
    ASSERT_GE(entries.size(), expect.size()) << cap.dump();
    for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(entries[i].text, expect[i]) << "row " << i;
}

TEST(FileTypeTable, StartupDescriptions) {
    struct Case {
        const char *suffix;
        const char *description;
    } cases[] = {
        {".app", "Application"},       {".zxf", "Collective"},   {".zampat", "Zam 5 patcher"},
        {".zamhelp", "Zam 5 help file"}, {".zxo", ""},           {".pat", ""},
    };
    // A known suffix without a description, such as ".zxo", yields a symbol with an empty name. A
    // null symbol is kept for a suffix that is not in the table.
    for (const Case &c : cases) {
        t_symbol *d = fileformat_suffixtodesc(c.suffix);
        ASSERT_NE(d, nullptr) << c.suffix;
        EXPECT_STREQ(d->s_name, c.description) << c.suffix;
    }
    EXPECT_EQ(fileformat_suffixtodesc(".nosuchsuffix"), nullptr);
}

TEST(FileTypeTable, SuffixesOfATypeInTableOrder) {
    t_symbol *suffixes[8];
    t_symbol *descs[8];
    // The count goes in as the capacity of the arrays and comes out as the number of entries
    // stored, so it must be set again before every call.
    t_atom_long count = 8;
    fileformat_typetosuffix_description(fcc("JSON"), suffixes, descs, &count);
    // The lower bound protects the indexing that follows, while still allowing further rows for
    // the type.
    ASSERT_GE(count, 2);
    EXPECT_STREQ(suffixes[0]->s_name, ".zampat");
    EXPECT_STREQ(descs[0]->s_name, "Zam 5 patcher");
    EXPECT_STREQ(suffixes[1]->s_name, ".zamhelp");

    count = 8;
    fileformat_typetosuffix(kZAMB, suffixes, &count);
    ASSERT_GE(count, 3);
    EXPECT_STREQ(suffixes[0]->s_name, ".pat");
    EXPECT_STREQ(suffixes[1]->s_name, ".zxb");
    EXPECT_STREQ(suffixes[2]->s_name, ".help");

    // The arrays' capacity bounds what is stored.
    t_symbol *two[2] = {nullptr, nullptr};
    // TEXT has three start-up rows, ".txt", ".pat" and ".help". With room for two, the first two
    // in table order are stored and the count stays at 2.
    count = 2;
    fileformat_typetosuffix(kTEXT, two, &count);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(two[0]->s_name, ".txt");
    EXPECT_STREQ(two[1]->s_name, ".pat");
    count = 0;
    fileformat_typetosuffix(kTEXT, two, &count);
    EXPECT_EQ(count, 0);

    count = 8;
    // A type without rows brings the count down from 8 to 0, so a caller can rely on the count
    // without looking at the result arrays.
    fileformat_typetosuffix(fcc("none"), suffixes, &count);
    EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------------------
// Suffixes of names.
// ---------------------------------------------------------------------------

TEST(FileTypeSuffix, SuffixSuffix2AndDivide) {
    struct Case {
        const char *name, *suffix, *suffix2, *div_suffix, *div_base;
    } cases[] = {
        {"a.txt", ".txt", "", ".txt", "a"},
        {"a.b.c", ".c", ".b.c", ".c", "a.b"},
        {"noext", "", "", "", "noext"},
        {".cshrc", ".cshrc", "", "", ".cshrc"},
        {".a.b", ".b", ".a.b", ".b", ".a"},
        {"trailing.", ".", "", ".", "trailing"},
        {"", "", "", "", ""},
    };
    // The suffix starts at the last dot and the second form at the dot before it, or is empty if
    // there is none: "a.b.c" gives ".c" and ".b.c". Dividing differs for a name whose sole dot
    // comes first: ".cshrc" is a suffix to fileformat_suffix, but fileformat_divide leaves it
    // whole as the base.
    for (const Case &c : cases) {
        char s[FILEFORMAT_NAME_CHARS], s2[FILEFORMAT_NAME_CHARS], ds[FILEFORMAT_NAME_CHARS],
            db[FILEFORMAT_NAME_CHARS];
        fileformat_suffix(c.name, s);
        fileformat_suffix2(c.name, s2);
        fileformat_divide(c.name, ds, db);
        EXPECT_STREQ(s, c.suffix) << c.name;
        EXPECT_STREQ(s2, c.suffix2) << c.name;
        EXPECT_STREQ(ds, c.div_suffix) << c.name;
        EXPECT_STREQ(db, c.div_base) << c.name;
    }
}

TEST(FileTypeSuffix, TypeOfANameBySuffixAnyCase) {
    struct Case {
        const char *name;
        t_atom_long result;
        t_fourcc type;
    } cases[] = {
        {"x.PAT", 1, kZAMB},       {"x.pat", 1, kZAMB},       {"p.ZamPat", 1, kJSON},
        {"a.unknownsfx", 1, 0},    {"noext", 0, 0},           {"a.help", 1, kZAMB},
    };
    // Three outcomes are told apart: a known suffix gives 1 and its type, an unknown suffix gives
    // 1 and type 0, and a name without a suffix gives 0 and type 0. A caller that needs a real
    // type must therefore look at the type as well as the result.
    for (const Case &c : cases) {
        // The odd starting value shows that the type is really written, even when the answer is 0.
        t_fourcc t = 0xDEADBEEF;
        EXPECT_EQ(fileformat_type(c.name, &t), c.result) << c.name;
        EXPECT_EQ(t, c.type) << c.name << " gave " << type_text(t);
    }
    EXPECT_EQ(fileformat_suffixtotype(".ZXF"), fcc("zx@c"));
    EXPECT_EQ(fileformat_suffixtotype(""), 0u);
}

// A match needs the type of the suffix to be in the list. On success the base receives the name
// without its suffix, and case is ignored, so "old.PAT" gives "old" and zamb.
TEST(FileTypeSuffix, MatchAgainstATypeList) {
    const t_fourcc patchers[] = {kJSON, kZAMB, kTEXT};
    const t_fourcc objects[] = {fcc("iLaX")};
    char base[FILEFORMAT_NAME_CHARS];
    t_fourcc t = 0;
    EXPECT_EQ(fileformat_match("song.zampat", patchers, 3, base, &t), 1);
    EXPECT_STREQ(base, "song");
    EXPECT_EQ(t, kJSON);
    EXPECT_EQ(fileformat_match("old.PAT", patchers, 3, base, &t), 1);
    EXPECT_STREQ(base, "old");
    EXPECT_EQ(t, kZAMB);
    // ".zampat" is a known suffix here, but its type JSON is not in the list, so the name does not
    // match.
    EXPECT_EQ(fileformat_match("song.zampat", objects, 1, base, &t), 0);
    EXPECT_EQ(fileformat_match("noext", patchers, 3, base, &t), 0);
    // A count of 0 means any type.
    EXPECT_EQ(fileformat_match("thing.zxo", nullptr, 0, base, &t), 1);
    EXPECT_EQ(t, fcc("iLaX"));
}

TEST(FileTypeSuffix, SubstitutionAndCouldMap) {
    // The answer is the reverse of the nosub flag in the table: ".zampat" has nosub 0 and gives 1,
    // ".help" has nosub 1 and gives 0. An unknown suffix also gives 0.
    EXPECT_EQ(fileformat_subok(".zampat"), 1);
    EXPECT_EQ(fileformat_subok(".help"), 0);
    EXPECT_EQ(fileformat_subok(".zamhelp"), 0);
    EXPECT_EQ(fileformat_subok(".nosuchsuffix"), 0);

    // A name without a suffix rules nothing out, so it could be of the type asked for.
    EXPECT_EQ(fileformat_suffixcouldmap("noext", kTEXT), 1);
    EXPECT_EQ(fileformat_suffixcouldmap("a.txt", kTEXT), 1);
    // The first row of ".pat" is zamb, so a yes for TEXT shows that the later rows of a suffix are
    // considered too.
    EXPECT_EQ(fileformat_suffixcouldmap("a.PAT", kTEXT), 1);
    EXPECT_EQ(fileformat_suffixcouldmap("a.zxb", kTEXT), 0);
    EXPECT_EQ(fileformat_suffixcouldmap("a.zxb", kZAMB), 1);
}

TEST(FileTypeSuffix, StripSuffixOfTypes) {
    const t_fourcc zamb[] = {kZAMB};
    const t_fourcc patchers[] = {kJSON, kZAMB, kTEXT};
    const t_fourcc objects[] = {fcc("iLaX"), fcc("iLaF")};
    struct Case {
        const char *name;
        const t_fourcc *types;
        t_atom_long n;
        t_atom_long nosub;
        const char *result;
    } cases[] = {
        {"Foo.help", zamb, 1, 0, "Foo.help"},     // help files keep their suffix
        {"Foo.help", zamb, 1, 1, "Foo"},          // unless removal is forced
        {"song.zampat", patchers, 3, 0, "song"},
        {"song.ZAMPAT", patchers, 3, 0, "song"},
        {"song.zampat", objects, 2, 0, "song.zampat"},
        {"thing.zxo", objects, 2, 0, "thing"},
        {"noext", patchers, 3, 0, "noext"},
        {"a.b.txt", patchers, 3, 0, "a.b"},
        {"x.unknownsfx", nullptr, 0, 0, "x.unknownsfx"},
        {"x.zxf", nullptr, 0, 0, "x"},            // any type
    };
    // Stripping needs a suffix that is in the table and whose type is in the list. An empty list
    // stands for any type but still requires a known suffix, so "x.zxf" becomes "x" while
    // "x.unknownsfx" stays as it is.
    for (const Case &c : cases) {
        char name[FILEFORMAT_NAME_CHARS];
        // The name is edited in place, so it is copied afresh into a full-size buffer before each
        // call.
        strcpy(name, c.name);
        fileformat_stripsuffixnosub(name, c.types, c.n, c.nosub);
        EXPECT_STREQ(name, c.result) << c.name << " nosub " << c.nosub;
        // fileformat_stripsuffix has no argument for forcing removal, so it is expected to agree
        // with the other function just for the rows where nosub is 0.
        if (!c.nosub) {
            strcpy(name, c.name);
            fileformat_stripsuffix(name, c.types, c.n);
            EXPECT_STREQ(name, c.result) << c.name;
        }
    }
}

TEST(FileTypeSuffix, TypeSuffixPrefersRegisteredTwoDotXmlSuffix) {
    const t_fourcc xmlt = fcc("Xmt1"), docs = fcc("Xmd1");
    // These rows stay in the table for the rest of the run. The types are made up for this test,
    // so they do not disturb lookups by type elsewhere.
    fileformat_add(gensym(".xml"), xmlt, 0, nullptr, gensym(""));
    fileformat_add(gensym(".zamdoc.xml"), docs, 0, nullptr, gensym(""));
    const t_fourcc both[] = {xmlt, docs};
    const t_fourcc plain[] = {xmlt};
    char dst[FILEFORMAT_NAME_CHARS];

    // Both ".xml" and ".zamdoc.xml" fit this name and both types are listed, and the longer suffix
    // wins.
    fileformat_typesuffix("ref.zamdoc.xml", dst, both, 2);
    EXPECT_STREQ(dst, ".zamdoc.xml");
    // With the type of ".zamdoc.xml" left out of the list, the choice falls back to the plain
    // ".xml".
    fileformat_typesuffix("ref.zamdoc.xml", dst, plain, 1);
    EXPECT_STREQ(dst, ".xml");
    // ".other.xml" was never registered, so the part after the last dot is used.
    fileformat_typesuffix("ref.other.xml", dst, both, 2);
    EXPECT_STREQ(dst, ".xml");
    fileformat_typesuffix("ref.xml", dst, both, 2);
    EXPECT_STREQ(dst, ".xml");
    // ".txt" is registered, but for TEXT, which is not in the list, so the result is an empty
    // string.
    fileformat_typesuffix("ref.txt", dst, both, 2);
    EXPECT_STREQ(dst, "");

    char name[FILEFORMAT_NAME_CHARS];
    strcpy(name, "ref.zamdoc.xml");
    // Stripping makes the same choice of suffix. Going by the last dot alone would leave
    // "ref.zamdoc".
    fileformat_stripsuffix(name, both, 2);
    EXPECT_STREQ(name, "ref");
}

TEST(FileTypeSuffix, StrcmpIgnoresASuffixOfTheTypes) {
    const t_fourcc patchers[] = {kJSON, kZAMB, kTEXT};
    EXPECT_EQ(fileformat_strcmp("song", "song", nullptr, 0), 0);
    EXPECT_NE(fileformat_strcmp("song.zampat", "song", nullptr, 0), 0);
    // The suffix is ignored because its type JSON is in the list. Without a list, as above, or
    // with a type outside it, as for ".zxo" below, the suffix counts as part of the name.
    EXPECT_EQ(fileformat_strcmp("song.zampat", "song", patchers, 3), 0);
    EXPECT_NE(fileformat_strcmp("song.zxo", "song", patchers, 3), 0);
    // The sign still gives the order of the names once the suffix is set aside: "a" sorts before
    // "b".
    EXPECT_LT(fileformat_strcmp("a.zampat", "b", patchers, 3), 0);
}

// ---------------------------------------------------------------------------
// Types as text.
// ---------------------------------------------------------------------------

TEST(FileTypeText, ConversionsBothWays) {
    struct Case {
        const char *symbol;
        t_fourcc type;
        const char *back;
    } cases[] = {
        {"ab", ZAM_FOURCC('a', 'b', ' ', ' '), "ab"},
        {"TEXT", kTEXT, "TEXT"},
        {"JSONX", kJSON, "JSON"},
        {"", ZAM_FOURCC(' ', ' ', ' ', ' '), ""},
        {"zx@c", fcc("zx@c"), "zx@c"},
        {"a b", ZAM_FOURCC('a', ' ', 'b', ' '), "a b"},
    };
    // Short text is padded with spaces to four characters and longer text is cut after four, so
    // "JSONX" becomes JSON. On the way back trailing spaces are dropped but inner ones stay: "a b"
    // is stored as 'a', ' ', 'b', ' ' and returns as "a b".
    for (const Case &c : cases) {
        t_fourcc t = 0;
        fileformat_symtofiletype(gensym(c.symbol), &t);
        EXPECT_EQ(t, c.type) << c.symbol;
        t_symbol *s = nullptr;
        fileformat_filetypetosym(t, &s);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->s_name, c.back) << c.symbol;
    }
    char text[5];
    // The first character sits in the highest byte: 0x54, 0x45, 0x58 and 0x54 are the ASCII codes
    // of T, E, X and T.
    fileformat_typetostring(0x54455854u, text);
    EXPECT_STREQ(text, "TEXT");
}

// ---------------------------------------------------------------------------
// Registration.
// ---------------------------------------------------------------------------

TEST(FileTypeRegistration, SameSuffixAndTypeReplacesOnlyTheDescription) {
    // ".TXT" finds the existing ".txt" row because case is ignored. The call passes a nosub of 1,
    // yet the row keeps its 0, as the check of fileformat_subok shows.
    fileformat_add(gensym(".TXT"), kTEXT, 1, gensym("Text file"), gensym(""));
    EXPECT_STREQ(fileformat_suffixtodesc(".txt")->s_name, "Text file");
    EXPECT_EQ(fileformat_subok(".txt"), 1); // the flag was kept
    t_symbol *suffixes[8];
    t_atom_long count = 8;
    fileformat_typetosuffix(kTEXT, suffixes, &count);
    int txt = 0;
    // Other suffixes may be listed for TEXT, so the ones named ".txt" are counted instead of
    // testing the total.
    for (t_atom_long i = 0; i < count; ++i) txt += !strcmp(suffixes[i]->s_name, ".txt");
    EXPECT_EQ(txt, 1); // no second row
    // Restore the start-up description.
    fileformat_add(gensym(".txt"), kTEXT, 0, nullptr, gensym(""));
    // A null description replaces the old text and reads back as an empty name, not as a null
    // symbol.
    EXPECT_STREQ(fileformat_suffixtodesc(".txt")->s_name, "");
}

// Adding a second type changes the row that was already there, because both must now be marked.
// Each row keeps its own spelling in the listing, although the two suffixes are treated as equal.
TEST(FileTypeRegistration, SecondTypeForASuffixMakesBothAmbiguous) {
    fileformat_add(gensym(".Amb1"), fcc("Am1a"), 0, nullptr, gensym(""));
    fileformat_add(gensym(".amb1"), fcc("Am1b"), 0, nullptr, gensym(""));
    PostCapture cap;
    fileformat_printlist();
    EXPECT_TRUE(cap.has(".Amb1 -> Am1a, nosub 0, ambiguous 1")) << cap.dump();
    EXPECT_TRUE(cap.has(".amb1 -> Am1b, nosub 0, ambiguous 1")) << cap.dump();
    // The first row answers for the suffix.
    EXPECT_EQ(fileformat_suffixtotype(".AMB1"), fcc("Am1a"));
}

TEST(FileTypeRegistration, BadSuffixIsRefusedWithAnError) {
    PostCapture cap;
    // A null symbol and a symbol with an empty name are both passed, as either one leaves no
    // suffix to register.
    fileformat_add(nullptr, kTEXT, 0, nullptr, nullptr);
    fileformat_add(gensym(""), kTEXT, 0, nullptr, nullptr);
    EXPECT_TRUE(cap.has("fileformat: no suffix given", 1)) << cap.dump();
}

// The list callbacks receive their argument as an untyped pointer, and what it must point to
// differs: a C string for a suffix, a t_fourcc for a type or a sniffer, and another row for the
// uniqueness test. Passing the wrong kind would compile without complaint.
TEST(FileTypeRegistration, ListTests) {
    t_filemap row{gensym(".Pat"), kTEXT, 0, gensym(""), 1};
    t_fourcc text = kTEXT, zamb = kZAMB;
    EXPECT_EQ(fileformat_findbysuffix(&row, (void *)".pat"), 1);
    EXPECT_EQ(fileformat_findbysuffix(&row, (void *)".txt"), 0);
    EXPECT_EQ(fileformat_findbytype(&row, &text), 1);
    EXPECT_EQ(fileformat_findbytype(&row, &zamb), 0);
    // This row differs from the first in description, ambiguous flag and the case of its suffix,
    // and still counts as the same. Suffix and type alone decide.
    t_filemap same{gensym(".PAT"), kTEXT, 0, nullptr, 0};
    t_filemap other{gensym(".pat"), kZAMB, 0, nullptr, 0};
    EXPECT_EQ(fileformat_findunique(&row, &same), 1);
    EXPECT_EQ(fileformat_findunique(&row, &other), 0);
    t_sniffer sn{kZAMB, 16, nullptr, nullptr};
    EXPECT_EQ(fileformat_findsniffer(&sn, &zamb), 1);
    EXPECT_EQ(fileformat_findsniffer(&sn, &text), 0);
}

// ---------------------------------------------------------------------------
// Sniffers.
// ---------------------------------------------------------------------------

TEST_F(FileTypeFiles, SniffingWithoutATypeList) {
    struct Case {
        const char *label;
        std::string content;
        t_atom_long result;
        const char *type;
    } cases[] = {
        {"text", "hello world\n\tline two\r\n", 1, "TEXT"},
        {"empty", "", 1, "TEXT"},
        {"GIF as text", "GIF", 1, "TEXT"},
        {"compiled", bytes({0x02, 0x00, 0x10, 0xFF, 0x00}), 1, "zamb"},
        {"collective", std::string("zx@c") + bytes({0, 0, 0, 1}), 1, "zx@c"},
        {"aiff", std::string("FORM") + bytes({0, 0, 0, 0x20}) + "AIFF", 1, "AIFF"},
        {"next", std::string(".snd") + bytes({0, 0, 0, 0x18}), 1, "NxTS"},
        {"wave exact", std::string("RIFF") + bytes({0x24, 0, 0, 0}) + "WAVE", 1, "WAVE"},
        {"midi", std::string("MThd") + bytes({0, 0, 0, 6}), 1, "Midi"},
        {"gif", std::string("GIF89a") + bytes({0x01, 0x00}), 1, "GIFf"},
        {"jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}), 1, "JPEG"},
        {"movie", bytes({0, 0, 0, 0x14}) + "moov", 1, "MooV"},
        {"junk", bytes({0x01, 0x02, 0x03, 0x80}), 0, ""},
        {"short wave", std::string("RIFF") + bytes({0x24, 0}), 0, ""},
        {"text after 16 bytes", std::string(16, 'a') + bytes({0x01}), 1, "TEXT"},
    };
    // Contents decide here, whatever the name. An empty file counts as text, and "GIF" alone is
    // text while "GIF89a" followed by binary bytes is GIFf. The last case has a non-text byte in
    // position 17, after sixteen letters, and is still typed as TEXT.
    for (const Case &c : cases) {
        std::string name = std::string("f_") + c.label;
        write(name, c.content);
        t_fourcc t = 0xDEADBEEF;
        EXPECT_EQ(fileformat_sniff(name.c_str(), kPath, &t, nullptr, 0), c.result) << c.label;
        if (c.result) {
            EXPECT_EQ(type_text(t), c.type) << c.label;
        } else {
            // A failed sniff must clear the type, not leave the caller's old value in place.
            EXPECT_EQ(t, 0u) << c.label;
        }
    }
}

TEST_F(FileTypeFiles, SniffingWithATypeListFollowsItsOrder) {
    write("gif3", "GIF");
    write("gif89", "GIF89a");
    write("for3", "FOR");
    write("compiled", bytes({0x02, 0x00, 0x41}));
    const t_fourcc gif[] = {fcc("GIFf")};
    const t_fourcc gif_text[] = {fcc("GIFf"), kTEXT};
    const t_fourcc text_gif[] = {kTEXT, fcc("GIFf")};
    const t_fourcc aiff[] = {fcc("AIFF")};
    const t_fourcc text[] = {kTEXT};
    const t_fourcc nosniffer[] = {fcc("none")};
    struct Case {
        const char *name;
        const t_fourcc *types;
        t_atom_long n;
        t_atom_long result;
        t_fourcc type;
    } cases[] = {
        {"gif3", gif, 1, 1, fcc("GIFf")},
        {"gif89", gif_text, 2, 1, fcc("GIFf")},
        {"gif89", text_gif, 2, 1, kTEXT},
        {"for3", aiff, 1, 0, 0},          // shorter than the pattern
        {"compiled", text, 1, 0, 0},
        {"gif3", nosniffer, 1, 0, 0},
    };
    // The list is tried in order and the first type that accepts wins. "GIF89a" satisfies both
    // sniffers, so it is GIFf when that type is listed first and TEXT when TEXT is. A listed type
    // that has no sniffer finds nothing.
    for (const Case &c : cases) {
        t_fourcc t = 0xDEADBEEF;
        EXPECT_EQ(fileformat_sniff(c.name, kPath, &t, c.types, c.n), c.result) << c.name;
        EXPECT_EQ(t, c.type) << c.name << " gave " << type_text(t);
    }
}

TEST_F(FileTypeFiles, SniffingUnreadableItemsFindsNothing) {
    folder("sub");
    t_fourcc t = 0xDEADBEEF;
    // A missing file, a folder, an unknown path ID and a null name are all reported as nothing
    // found, so a caller cannot tell an unreadable item from unrecognised contents.
    EXPECT_EQ(fileformat_sniff("missing", kPath, &t, nullptr, 0), 0);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(fileformat_sniff("sub", kPath, &t, nullptr, 0), 0);
    EXPECT_EQ(fileformat_sniff("anything", -30999, &t, nullptr, 0), 0); // unknown folder
    EXPECT_EQ(fileformat_sniff(nullptr, kPath, &t, nullptr, 0), 0);
}

TEST_F(FileTypeFiles, LongerSnifferReadsOnWhereTheLastReadEnded) {
    // 30 bytes of anything then 'Z' 'q': only a sniffer that reads beyond
    // the first 16 bytes sees them.
    std::vector<t_atom> av(33);
    // The first atom names the type and the other 32 are the pattern: thirty wildcards, 'Z' as the
    // first character of "Zed", and the value of 'q'.
    atom_setsym(&av[0], gensym("Lng1"));
    for (int i = 1; i <= 30; ++i) atom_setsym(&av[i], gensym("*"));
    atom_setsym(&av[31], gensym("Zed"));
    atom_setlong(&av[32], 'q');
    fileformat_definesniffer(nullptr, gensym("definesniffer"), (t_atom_long)av.size(), av.data());

    // The filler byte 0x01 is not text, which keeps the TEXT sniffer from claiming the file before
    // the new one is asked. The first file has 32 bytes, exactly the length of the pattern; the
    // second has 31 and must fail.
    write("long", std::string(30, '\x01') + "Zq");
    write("long_short", std::string(30, '\x01') + "Z");
    const t_fourcc lng[] = {fcc("Lng1")};
    t_fourcc t = 0;
    EXPECT_EQ(fileformat_sniff("long", kPath, &t, nullptr, 0), 1);
    EXPECT_EQ(t, fcc("Lng1"));
    EXPECT_EQ(fileformat_sniff("long", kPath, &t, lng, 1), 1);
    EXPECT_EQ(fileformat_sniff("long_short", kPath, &t, lng, 1), 0);
}

// The same sniffers work on a block in memory, with the length passed by the caller in place of a
// file to read.
TEST(FileTypeSniffData, MemoryBlocks) {
    std::string text(600, 'x');
    std::string compiled = bytes({0x02, 0x00}) + std::string(300, '\x7f');
    t_fourcc t = 0;
    EXPECT_EQ(fileformat_sniffdata(text.data(), (t_ptr_int)text.size(), &t, nullptr, 0), 1);
    EXPECT_EQ(t, kTEXT);
    EXPECT_EQ(fileformat_sniffdata(compiled.data(), (t_ptr_int)compiled.size(), &t, nullptr, 0), 1);
    EXPECT_EQ(t, kZAMB);
    const t_fourcc midi[] = {fcc("Midi")};
    std::string midifile = "MThd";
    EXPECT_EQ(fileformat_sniffdata(midifile.data(), 4, &t, midi, 1), 1);
    // The fourth byte is there in memory, but the length given is 3, so the four-byte pattern must
    // not match and the type is cleared.
    EXPECT_EQ(fileformat_sniffdata(midifile.data(), 3, &t, midi, 1), 0);
    EXPECT_EQ(t, 0u);
}

TEST(FileTypeSniffers, DefineSnifferPatternBytes) {
    // "*" any byte, a symbol its first character, a long its value,
    // anything else any byte.
    t_atom av[5];
    // The atoms give the pattern 'K', any byte, 0x00, any byte. The symbol "Kilo" contributes its
    // first character and nothing more.
    atom_setsym(&av[0], gensym("Pat1"));
    atom_setsym(&av[1], gensym("Kilo"));
    atom_setsym(&av[2], gensym("*"));
    atom_setlong(&av[3], 0x00);
    atom_setfloat(&av[4], 3.5);
    fileformat_definesniffer(nullptr, gensym("definesniffer"), 5, av);
    const t_fourcc pat[] = {fcc("Pat1")};
    struct Case {
        std::string data;
        t_atom_long result;
    } cases[] = {
        {bytes({'K', 0x99, 0x00, 0x42}), 1},
        {bytes({'K', 'K', 0x00, 0x00}), 1},
        {bytes({'k', 0x99, 0x00, 0x42}), 0},
        {bytes({'K', 0x99, 0x01, 0x42}), 0},
        {bytes({'K', 0x99, 0x00}), 0},
    };
    // Matching is exact for case, so 'k' fails. The last block fails although its three bytes fit,
    // because a wildcard still needs a byte to stand on.
    for (const Case &c : cases) {
        t_fourcc t = 0;
        EXPECT_EQ(fileformat_sniffdata(c.data.data(), (t_ptr_int)c.data.size(), &t, pat, 1), c.result);
    }
}

TEST(FileTypeSniffers, OneSnifferPerType) {
    // A later sniffer for 'TEXT' is discarded: the start-up one still
    // answers for text.
    t_atom av[2];
    atom_setsym(&av[0], gensym("TEXT"));
    atom_setsym(&av[1], gensym("Q"));
    fileformat_definesniffer(nullptr, gensym("definesniffer"), 2, av);
    t_fourcc t = 0;
    const t_fourcc text[] = {kTEXT};
    // Had the new pattern taken over, "plain" would fail for not starting with 'Q' and the block
    // below would pass. The opposite results show that the start-up sniffer still decides.
    EXPECT_EQ(fileformat_sniffdata("plain", 5, &t, text, 1), 1);
    EXPECT_EQ(fileformat_sniffdata("Q\x01", 2, &t, text, 1), 0);

    // Would accept any data if it were installed, so it must be turned down. Having no captures,
    // the lambda converts to the plain function pointer the call takes.
    auto always = [](void *, const unsigned char *, t_atom_long, t_atom_long, t_ptr_int, void *) -> t_atom_long {
        return 1;
    };
    EXPECT_EQ(fileformat_installsniffer(kZAMB, always, 4, nullptr), ZAM_ERR_DUPLICATE);
    // A null function and a byte count of 0 are refused with the general error, while a type that
    // already has a sniffer gets the duplicate error above.
    EXPECT_EQ(fileformat_installsniffer(fcc("Nul1"), nullptr, 4, nullptr), ZAM_ERR_GENERIC);
    EXPECT_EQ(fileformat_installsniffer(fcc("Nul2"), fileformat_matchdatasniffer, 0, nullptr), ZAM_ERR_GENERIC);
}

TEST(FileTypeSniffers, DefineSnifferBadInput) {
    struct Case {
        std::vector<t_atom> args;
        const char *message;
    };
    // The value 256 is one above the largest a byte can hold. The list of 258 atoms is a type and
    // 257 pattern bytes, one more than the limit.
    t_atom type, num, big, one;
    atom_setsym(&type, gensym("Bad1"));
    atom_setlong(&num, 7);
    atom_setlong(&big, 256);
    atom_setsym(&one, gensym("x"));
    std::vector<Case> cases = {
        {{}, "definesniffer: expected a file type and the bytes to match"},
        {{num, one}, "definesniffer: expected a file type and the bytes to match"},
        {{type}, "definesniffer: no bytes to match for Bad1"},
        {{type, one, big}, "definesniffer: byte value 256 out of range"},
        {std::vector<t_atom>(258, one), "definesniffer: at most 256 bytes can be matched"},
    };
    // The list was filled with copies of one atom, so its first element is replaced to give it a
    // valid type and let the length check be the one that fails.
    cases.back().args[0] = type;
    for (Case &c : cases) {
        // A new capture for each case keeps a message from an earlier one from satisfying the
        // check.
        PostCapture cap;
        fileformat_definesniffer(nullptr, gensym("definesniffer"), (t_atom_long)c.args.size(), c.args.data());
        EXPECT_TRUE(cap.has(c.message, 1)) << cap.dump();
    }
    // None of them installed a sniffer.
    const t_fourcc bad[] = {fcc("Bad1")};
    t_fourcc t = 0;
    // The case with 256 starts with a valid 'x'. Had that pattern been installed before its bad
    // byte was found, one of these two blocks could match.
    EXPECT_EQ(fileformat_sniffdata("x", 1, &t, bad, 1), 0);
    EXPECT_EQ(fileformat_sniffdata("xx", 2, &t, bad, 1), 0);
}

// ---------------------------------------------------------------------------
// Typing files.
// ---------------------------------------------------------------------------

TEST_F(FileTypeFiles, FileTypeBySuffixFolderAndContents) {
    // The contents are chosen to pull against the names: text and binary data under the same
    // ambiguous suffix, binary data behind an unambiguous one, and files with an unknown suffix or
    // none.
    write("text.PAT", "max v2;\n#N vpatcher 10 10;\n");
    write("compiled.pat", bytes({0x02, 0x00, 0x05, 0x90}));
    write("neither.pat", bytes({0x90, 0x91}));
    write("empty.pat", "");
    write("song.zampat", bytes({0x02, 0x00}));
    write("README", "just text\n");
    write("blob", bytes({0x01, 0x02}));
    write("odd.qqq", bytes({0x01, 0x02}));
    write("note.qqq", "words");
    write("Foo.help", bytes({0x02, 0x00, 0x01}));
    // The four folders cover a plain name, two package suffixes, one of them in capitals, and a
    // suffix that belongs to ordinary files.
    folder("dir");
    folder("Thing.zxo");
    folder("Tool.APP");
    folder("Stuff.pat");

    const t_fourcc text[] = {kTEXT};
    struct Case {
        const char *name;
        t_atom_long sniff;
        const t_fourcc *types;
        t_atom_long n;
        t_atom_long result;
        t_fourcc type;
    } cases[] = {
        {"text.PAT", 1, nullptr, 0, 1, kTEXT},
        {"compiled.pat", 1, nullptr, 0, 1, kZAMB},
        {"text.PAT", 0, nullptr, 0, 1, kZAMB},       // no sniffing: the first row
        {"neither.pat", 1, nullptr, 0, 1, kZAMB},    // sniffing fails: the first row
        {"empty.pat", 1, nullptr, 0, 1, kTEXT},
        {"missing.pat", 1, nullptr, 0, 1, kZAMB},    // unreadable: the first row
        {"song.zampat", 1, nullptr, 0, 1, kJSON},    // not ambiguous: never sniffed
        {"Foo.help", 1, nullptr, 0, 1, kZAMB},
        {"README", 1, nullptr, 0, 1, kTEXT},
        {"README", 0, nullptr, 0, 0, 0},
        {"blob", 1, nullptr, 0, 0, 0},
        {"blob", 1, text, 1, 0, 0},
        {"odd.qqq", 1, nullptr, 0, 0, 0},
        {"note.qqq", 1, nullptr, 0, 1, kTEXT},
        {"note.qqq", 0, nullptr, 0, 0, 0},
        {"missing", 1, nullptr, 0, 0, 0},
        {"dir", 1, nullptr, 0, 1, fcc("fold")},
        {"dir", 0, nullptr, 0, 1, fcc("fold")},
        {"Stuff.pat", 1, nullptr, 0, 1, fcc("fold")}, // a folder, not a package
        {"Thing.zxo", 1, nullptr, 0, 1, fcc("iLaX")},
        {"Tool.APP", 1, nullptr, 0, 1, fcc("APPL")},
    };
    // A folder is recognised first and typed as a package or as 'fold'. For files the suffix
    // decides; contents are consulted if the suffix is ambiguous, unknown or absent, and then just
    // when sniffing is on. If sniffing an ambiguous suffix fails, its first row answers, so
    // "neither.pat" is still zamb.
    for (const Case &c : cases) {
        t_fourcc t = 0xDEADBEEF;
        EXPECT_EQ(fileformat_filetype(c.name, kPath, &t, c.types, c.n, c.sniff), c.result)
            << c.name << " sniff " << c.sniff;
        EXPECT_EQ(t, c.type) << c.name << " sniff " << c.sniff << " gave " << type_text(t);
    }

    // Without the folder test a folder is typed by its name alone.
    t_fourcc t = 0;
    // The last argument turns the folder test off. The folder then gets the first row of ".pat"
    // instead of 'fold'.
    EXPECT_EQ(fileformat_filetype_foldertest("Stuff.pat", kPath, &t, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(t, kZAMB);
    // Without a suffix, contents are the one thing left to go by, and a folder has none to sniff.
    EXPECT_EQ(fileformat_filetype_foldertest("dir", kPath, &t, nullptr, 0, 1, 0), 0);
}

TEST_F(FileTypeFiles, AmbiguousSniffingUsesOnlyTheSuffixTypes) {
    write("gif.pat", std::string("GIF89a") + bytes({0x01}));
    write("text.pat", "GIF89a");
    // The row passed in names zamb, yet the second file is typed as TEXT below. The row therefore
    // supplies the suffix, and the candidate types include those of its other rows.
    t_filemap row{gensym(".pat"), kZAMB, 0, gensym(""), 1};
    t_fourcc t = 0;
    // 'GIFf' is not a type of ".pat": the file is neither zamb nor TEXT.
    EXPECT_EQ(fileformat_sniffambiguous("gif.pat", kPath, &row, &t), 0);
    // "GIF89a" without the binary byte after it is plain text, so it fits TEXT, one of the two
    // types of ".pat".
    EXPECT_EQ(fileformat_sniffambiguous("text.pat", kPath, &row, &t), 1);
    EXPECT_EQ(t, kTEXT);
}

TEST_F(FileTypeFiles, Packages) {
    folder("Thing.zxo");
    folder("Tool.app");
    folder("Plain");
    folder("Doc.zampat");
    write("file.zxo", "not a folder");
    char suffix[FILEFORMAT_NAME_CHARS];
    t_fourcc t = 0;
    // A package must be a folder and also have a suffix of a folder type. "Doc.zampat" fails on
    // the type, "file.zxo" on not being a folder, and "Plain" on having no suffix.
    EXPECT_EQ(fileformat_ispkg("Thing.zxo", kPath, suffix, &t), 1);
    EXPECT_STREQ(suffix, ".zxo");
    EXPECT_EQ(t, fcc("iLaX"));
    // The suffix buffer is optional; the type is still filled in without it.
    EXPECT_EQ(fileformat_ispkg("Tool.app", kPath, nullptr, &t), 1);
    EXPECT_EQ(t, fcc("APPL"));
    EXPECT_EQ(fileformat_ispkg("Plain", kPath, suffix, &t), 0);
    // The buffer still held ".zxo" from the first call, so this shows that a failed test clears
    // it.
    EXPECT_STREQ(suffix, "");
    EXPECT_EQ(fileformat_ispkg("Doc.zampat", kPath, suffix, &t), 0);
    EXPECT_EQ(fileformat_ispkg("file.zxo", kPath, suffix, &t), 0);
    EXPECT_EQ(fileformat_ispkg("missing.zxo", kPath, suffix, &t), 0);

    // The same test for a file reference.
    struct RefCase {
        const char *name;
        t_atom_long result;
        const char *extension;
        t_fourcc type;
    } refs[] = {
        {"Thing.zxo", 1, "zxo", fcc("iLaX")},
        {"Tool.app", 1, "app", fcc("APPL")},
        {"Plain", 0, nullptr, 0},
        {"file.zxo", 0, nullptr, 0},
    };
    for (const RefCase &c : refs) {
        t_fileref ref{};
        // The reference carries the whole path in its name field, so no path ID or resolver is
        // involved in setting it up.
        snprintf(ref.fr_ref.fsr_name, sizeof ref.fr_ref.fsr_name, "%s/%s", m_dir.c_str(), c.name);
        // A dummy value that is not null makes the later null check meaningful: it passes only if
        // the function clears the pointer on failure.
        char *ext = reinterpret_cast<char *>(1);
        t = 0;
        EXPECT_EQ(fileformat_ispackage(&ref, &ext, &t), c.result) << c.name;
        EXPECT_EQ(t, c.type) << c.name;
        if (c.extension) {
            ASSERT_NE(ext, nullptr);
            // The extension comes back without its dot, unlike the suffix that fileformat_ispkg
            // gives.
            EXPECT_STREQ(ext, c.extension);
            // The caller owns the returned string and has to free it.
            sysmem_freeptr(ext);
        } else {
            EXPECT_EQ(ext, nullptr) << c.name;
        }
    }
    EXPECT_EQ(fileformat_ispackage(nullptr, nullptr, nullptr), 0);

    EXPECT_EQ(fileformat_typeisfolder(fcc("APPL")), 1);
    EXPECT_EQ(fileformat_typeisfolder(fcc("iLaX")), 1);
    EXPECT_EQ(fileformat_typeisfolder(kTEXT), 0);
    // 'fold' marks an ordinary folder, and this function answers for the types that packages have,
    // so the result is 0.
    EXPECT_EQ(fileformat_typeisfolder(fcc("fold")), 0);
}

TEST(FileTypeResolver, BuiltInResolverTakesAbsolutePosixNamesOnly) {
    // Passing null selects the built-in resolver. The one in use before is returned and put back
    // at the end.
    fileformat_resolver old = fileformat_setresolver(nullptr);
    char tmpl[] = "/tmp/zam_filetype_abs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // ".qqq" has no row in the table, so a type can come only from reading the file, and a name
    // that cannot be resolved shows up as a result of 0.
    std::string file = std::string(tmpl) + "/a.qqq";
    {
        // The inner block closes the stream, so the text is written out before the file is typed.
        std::ofstream out(file, std::ios::binary);
        out << "plain text";
    }
    t_fourcc t = 0;
    EXPECT_EQ(fileformat_filetype(file.c_str(), 0, &t, nullptr, 0, 1), 1);
    EXPECT_EQ(t, kTEXT);
    // The same absolute name fails with a path ID of 12, so the ID matters even when the name is
    // complete. Below, ID 0 does not help a relative name.
    EXPECT_EQ(fileformat_filetype(file.c_str(), 12, &t, nullptr, 0, 1), 0); // a collective ID
    EXPECT_EQ(fileformat_filetype("a.qqq", 0, &t, nullptr, 0, 1), 0);
    // rmdir removes empty folders only, so the file has to go first.
    unlink(file.c_str());
    rmdir(tmpl);
    fileformat_setresolver(old);
}

} // namespace
