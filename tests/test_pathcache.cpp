// The path cache: items of search folders found by name.
#include "search_test_support.h"
#include "zam_test_support.h"

#include <string.h>

namespace {

// Checks that items of search folders are found by full name or by stem plus a list of types, and
// that the cache corrects itself when the disk has changed. With the PathCache fixture a test
// makes its files in a temporary tree, adds their folders by path ID, and then looks names up
// through find(), which hands back the name as stored. Order matters: files must exist before
// their folder is added, and the folder added first wins among equal names. The last tests cover
// the cache shared by the process and the text conversions of the file database.
constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kZAMB = ZAM_FOURCC('z', 'a', 'm', 'b');
constexpr t_fourcc kTEXT = ZAM_FOURCC('T', 'E', 'X', 'T');
// The order is a ranking: a bare name that fits several files takes the type standing earliest
// here.
const t_fourcc kPatchers[] = {kJSON, kZAMB, kTEXT};

// A cache of its own over folders of a temporary tree.
class PathCache : public ::testing::Test {
protected:
    void SetUp() override { cache = pathcache_fast_new(); ASSERT_NE(cache, nullptr); }
    void TearDown() override { pathcache_fast_free(cache); }
    // A failing ASSERT leaves this helper but not the test that called it, so the test goes on
    // with the folder missing.
    void add(const std::string &rel) { ASSERT_EQ(pathcache_fast_addfolder(cache, tree.id(rel)), 0) << rel; }
    // 0 when found, with name and folder as answered.
    t_zam_err find(std::string &name, short *path, t_fourcc *type, const t_fourcc *list, short count) {
        // The lookup writes the stored name over the asked one and that name may be longer, so it
        // gets a full-size buffer and not the string's own storage.
        char buf[PATH_CHAR_MAX];
        strcpy(buf, name.c_str());
        t_zam_err r = pathcache_fast_locatefile(cache, buf, path, type, list, count);
        name = buf;
        return r;
    }

    TempTree tree;
    t_pathcache_fast *cache = nullptr;
};

TEST_F(PathCache, NamesAreFoundWithoutRegardToCaseInTheirOwnCase) {
    tree.dir("a");
    tree.file("a/MixedCase.Txt");
    add("a");
    for (const char *asked : {"MixedCase.Txt", "mixedcase.txt", "MIXEDCASE.TXT"}) {
        std::string name = asked;
        short path = 0;
        t_fourcc type = 0;
        ASSERT_EQ(find(name, &path, &type, nullptr, 0), 0) << asked;
        EXPECT_EQ(name, "MixedCase.Txt");
        // The path answered is the ID of the folder that holds the file, not of the file itself.
        EXPECT_EQ(path, tree.id("a"));
        EXPECT_EQ(type, kTEXT);
    }
    std::string name = "mixedcase";
    short path = 0;
    t_fourcc type = 0;
    EXPECT_NE(find(name, &path, &type, nullptr, 0), 0); // no type list: the whole name only
    // A failed lookup leaves the asked name as it was.
    EXPECT_EQ(name, "mixedcase");
}

TEST_F(PathCache, ABareNameTakesTheTypeThatStandsFirstInTheList) {
    tree.dir("one");
    tree.dir("two");
    tree.dir("three");
    tree.file("one/foo.zampat", "{}");
    tree.file("two/foo.txt");
    tree.file("two/foo.zampat", "{}");
    tree.file("three/foo", "plain text");
    tree.file("three/foo.zampat", "{}");
    struct Case {
        const char *folder;
        std::string found;
        t_fourcc type;
    } cases[] = {
        {"one", "foo.zampat", kJSON},
        {"two", "foo.zampat", kJSON}, // 'JSON' before 'TEXT', whatever the order of adding
        {"three", "foo", kTEXT},      // an item named exactly so wins
    };
    for (const Case &c : cases) {
        // A cache for each case, because one shared cache would hold the "foo" files of all three
        // folders and they would compete.
        t_pathcache_fast *own = pathcache_fast_new();
        ASSERT_EQ(pathcache_fast_addfolder(own, tree.id(c.folder)), 0);
        char buf[PATH_CHAR_MAX] = "foo";
        short path = 0;
        t_fourcc type = 0;
        ASSERT_EQ(pathcache_fast_locatefile(own, buf, &path, &type, kPatchers, 3), 0) << c.folder;
        EXPECT_EQ(std::string(buf), c.found) << c.folder;
        EXPECT_EQ(type, c.type) << c.folder;
        EXPECT_EQ(path, tree.id(c.folder)) << c.folder;
        pathcache_fast_free(own);
    }
}

TEST_F(PathCache, ANameOfATypeNotListedIsNotAnswered) {
    tree.dir("a");
    tree.file("a/text.pat", "plain text");
    add("a");
    // The file is in the cache and both its full name and its stem fit, yet its type 'TEXT' is not
    // in this list. The type list therefore also limits lookups by full name.
    const t_fourcc onlyzamb[] = {kZAMB};
    std::string name = "text.pat";
    short path = 0;
    t_fourcc type = 0;
    EXPECT_NE(find(name, &path, &type, onlyzamb, 1), 0);
    name = "text";
    EXPECT_NE(find(name, &path, &type, onlyzamb, 1), 0);
    name = "text";
    EXPECT_EQ(find(name, &path, &type, kPatchers, 3), 0);
    EXPECT_EQ(name, "text.pat");
    EXPECT_EQ(type, kTEXT);
}

TEST_F(PathCache, TheFirstAddedOfSameNamedFilesWinsWithAWarning) {
    tree.dir("first");
    tree.dir("second");
    tree.file("first/dup.txt");
    tree.file("second/DUP.txt");
    add("first");
    add("second");
    // "dup.txt" and "DUP.txt" differ in case alone and share one entry: the size counts names, not
    // files.
    EXPECT_EQ(pathcache_fast_getsize(cache), 1);
    // The second round shows that the warning comes again on a repeated lookup and is not limited
    // to the first.
    for (int round = 0; round < 2; ++round) {
        PostCapture posts;
        std::string name = "dup.txt";
        short path = 0;
        t_fourcc type = 0;
        ASSERT_EQ(find(name, &path, &type, nullptr, 0), 0);
        EXPECT_EQ(path, tree.id("first"));
        EXPECT_TRUE(posts.has("Warning: you have multiple files in your search path with the name dup.txt", 0))
            << posts.dump();
        EXPECT_TRUE(posts.has("  using this file: " + tree.absolute("first/dup.txt"), 0)) << posts.dump();
    }
}

TEST_F(PathCache, AFileDeletedBehindTheCacheIsDropped) {
    tree.dir("a");
    tree.file("a/gone.txt");
    tree.file("a/kept.txt");
    add("a");
    EXPECT_EQ(pathcache_fast_getsize(cache), 2);
    // The file goes without the cache being told, so its entry stays until a lookup runs into it.
    tree.remove_item("a/gone.txt");
    std::string name = "gone.txt";
    short path = 0;
    t_fourcc type = 0;
    EXPECT_NE(find(name, &path, &type, nullptr, 0), 0);
    // The failed lookup has a side effect: it removes the stale entry, taking the size from 2 to
    // 1.
    EXPECT_EQ(pathcache_fast_getsize(cache), 1);
    // Through the stem too.
    tree.remove_item("a/kept.txt");
    name = "kept";
    EXPECT_NE(find(name, &path, &type, kPatchers, 3), 0);
    EXPECT_EQ(pathcache_fast_getsize(cache), 0);
}

TEST_F(PathCache, WhenTheWinningFileGoesTheNextOfItsNameTakesOver) {
    tree.dir("first");
    tree.dir("second");
    tree.dir("third");
    tree.file("first/same.txt");
    tree.file("second/same.txt");
    tree.file("third/same.txt");
    add("first");
    add("second");
    add("third");
    // Deleted on disk: the lookup goes on to the next folder's file.
    tree.remove_item("first/same.txt");
    std::string name = "same.txt";
    short path = 0;
    t_fourcc type = 0;
    ASSERT_EQ(find(name, &path, &type, nullptr, 0), 0);
    // The lookup finds the first folder's file gone and goes on to the next in order of adding,
    // without the folders being added again.
    EXPECT_EQ(path, tree.id("second"));
    // A folder dropped from the cache: its files no longer hide the others.
    ASSERT_EQ(pathcache_fast_removefolder(cache, tree.id("second")), 0);
    {
        PostCapture posts;
        ASSERT_EQ(find(name, &path, &type, nullptr, 0), 0);
        EXPECT_EQ(path, tree.id("third"));
        // By now the file in "first" is gone and "second" is dropped, so one file of this name is
        // left and there is nothing to warn about.
        EXPECT_FALSE(posts.contains("multiple files")) << posts.dump();
    }
    name = "same";
    // The stem has to follow the same handover as the full name, or "same" would still lead to a
    // dropped file.
    ASSERT_EQ(find(name, &path, &type, kPatchers, 3), 0);
    EXPECT_EQ(path, tree.id("third"));
    ASSERT_EQ(pathcache_fast_removefolder(cache, tree.id("third")), 0);
    name = "same.txt";
    EXPECT_NE(find(name, &path, &type, nullptr, 0), 0);
    // Once the last file of a name has gone, the name's entry goes too and leaves no empty
    // remainder in the count.
    EXPECT_EQ(pathcache_fast_getsize(cache), 0);
}

TEST_F(PathCache, FoldersAndPackagesAreEnteredButHiddenItemsAreNot) {
    tree.dir("a");
    tree.dir("a/sub");
    tree.dir("a/obj.zxo");
    tree.file("a/.hidden.txt");
    add("a");
    // The two entries are "sub" and "obj.zxo"; the file whose name starts with a dot is not
    // counted.
    EXPECT_EQ(pathcache_fast_getsize(cache), 2);
    const t_fourcc externals[] = {ZAM_FOURCC('i', 'L', 'a', 'X')};
    std::string name = "obj";
    short path = 0;
    t_fourcc type = 0;
    // "obj.zxo" is a directory on disk and is still found by its stem and type, just as a file
    // would be.
    ASSERT_EQ(find(name, &path, &type, externals, 1), 0);
    EXPECT_EQ(name, "obj.zxo");
    EXPECT_EQ(type, externals[0]);
    name = ".hidden.txt";
    EXPECT_NE(find(name, &path, &type, nullptr, 0), 0);
    // A hidden name is passed over without an error: the call answers 0, but the size stays at 2.
    EXPECT_EQ(pathcache_fast_addfile(cache, ".dot", tree.id("a"), kTEXT), 0);
    EXPECT_EQ(pathcache_fast_getsize(cache), 2);
    pathcache_fast_clear(cache);
    EXPECT_EQ(pathcache_fast_getsize(cache), 0);
    EXPECT_EQ(pathcache_fast_addfolder(cache, tree.id("a/missing")), -1);
}

TEST_F(PathCache, AnAliasIsAnsweredAsItsTarget) {
    tree.dir("a");
    tree.dir("t");
    tree.file("t/real.txt");
    ASSERT_EQ(symlink(tree.sys("t/real.txt").c_str(), tree.sys("a/alias.txt").c_str()), 0);
    add("a");
    std::string name = "alias.txt";
    short path = 0;
    t_fourcc type = 0;
    ASSERT_EQ(find(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(name, "real.txt");
    // The folder "t" was not added to the cache. The answer comes from following the link, so it
    // can lie outside the search folders.
    EXPECT_EQ(path, tree.id("t"));
    EXPECT_EQ(type, kTEXT);
}

TEST(PathCacheGlobal, RebuildingReplacesTheCacheAndSaysSo) {
    t_pathcache_fast *before = path_getcache();
    ASSERT_NE(before, nullptr);
    ::testing::internal::CaptureStdout();
    // A cache already exists at this point, so the call prints its complaint and still leaves a
    // filled cache behind. The pointer in before must not be used from here on.
    path_buildcache();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("error: s_pathcache_fast is already allocated!"), std::string::npos) << out;
    EXPECT_NE(path_getcache(), nullptr);
    EXPECT_GT(pathcache_fast_getsize(path_getcache()), 0);
}

// ---------------------------------------------------------------------------
// The file database's conversion routines.
// ---------------------------------------------------------------------------

TEST(PathCacheDatabase, FourCharCodesConvertBothWays) {
    // Four characters and the terminating zero.
    char text[5];
    pathcache_getFCC_from_long(kJSON, text);
    EXPECT_STREQ(text, "JSON");
    EXPECT_EQ(pathcache_getlong_from_FCC("JSON"), kJSON);
    // Missing characters count as zero bytes at the end, so "ab" differs from "ab" padded with
    // spaces.
    EXPECT_EQ(pathcache_getlong_from_FCC("ab"), ZAM_FOURCC('a', 'b', 0, 0));
    EXPECT_EQ(pathcache_getlong_from_FCC(""), 0u);
}

TEST(PathCacheDatabase, TextsAreTrimmedEscapedAndSplit) {
    struct Trim {
        const char *in, *out;
    } trims[] = {{"  a b \t\n", "a b"}, {"\"q\"", "'q'"}, {"", ""}, {" \n\t ", ""}};
    // Besides trimming both ends, the routine turns double quotes into single ones. A text of
    // nothing but white space becomes empty.
    for (const Trim &t : trims) {
        char buf[64];
        strcpy(buf, t.in);
        pathcache_stripwhitespace(buf);
        EXPECT_STREQ(buf, t.out) << t.in;
    }
    char out[16];
    // A '#' goes in front of each percent sign: 9 characters with 2 signs become 11, which with
    // the final zero fit into 16 bytes.
    EXPECT_EQ(pathcache_escape("50% of %d", out, sizeof out), 0);
    EXPECT_STREQ(out, "50#% of #%d");
    EXPECT_EQ(pathcache_escape("%%%%%%%%%%", out, sizeof out), -1); // 20 bytes do not fit
    // When the result does not fit, the buffer is emptied and not left with half a text.
    EXPECT_STREQ(out, "");
    char tail[PATH_CHAR_MAX];
    // The tail is what follows the stem. A name that does not begin with the stem gives an empty
    // one.
    pathcache_getsuffix("name.zampat", "name", tail);
    EXPECT_STREQ(tail, ".zampat");
    pathcache_getsuffix("other.zampat", "name", tail);
    EXPECT_STREQ(tail, "");
}

TEST(PathCacheDatabase, DatesRoundTripThroughTheirText) {
    // Month, day, hour, minute and second all differ, so two swapped fields would show up in the
    // text.
    t_datetime d = {2021, 3, 4, 5, 6, 7, 0};
    t_uint32 secs = systime_datetoseconds(&d);
    char text[32];
    pathcache_datetostring(secs, text);
    EXPECT_STREQ(text, "2021-03-04 05:06:07");
    EXPECT_EQ(pathcache_stringtodate(text), secs);
    // Without a result or a database these calls answer 0 and do not fail.
    EXPECT_EQ(db_result_long(nullptr, 0, 0), 0);
    EXPECT_EQ(pathcache_db_filter(nullptr, nullptr, 0, nullptr), 0);
}

} // namespace
