// Search lists and the location of files by name.
#include "search_test_support.h"
#include "zam_test_support.h"

#include "core/files/search_internal.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The codes are file types as the search functions report them. Tests compare them with results
// and pass them in type lists, so they must match what the library stores in a t_fourcc.
constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kZAMB = ZAM_FOURCC('z', 'a', 'm', 'b');
constexpr t_fourcc kTEXT = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kILAX = ZAM_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kILAF = ZAM_FOURCC('i', 'L', 'a', 'F');
constexpr t_fourcc kCOLL = ZAM_FOURCC('z', 'x', '@', 'c');
// The order matches what typelist_make gives for TYPELIST_PATCHERS. Tests also pass parts of it:
// kPatchers + 1 with a count of 1 is a list holding kZAMB alone.
const t_fourcc kPatchers[] = {kJSON, kZAMB, kTEXT};

// An open collective for the tests: entries by name, found through the
// kernel's collective link.
struct FakeEntry {
    t_fourcc type;
    // When true, a file of the same name on disk is preferred and the entry is used only if the
    // folders have none.
    bool lowpriority;
};
// Shared by the tests and collective_filesearch below. Names are matched exactly, case included,
// and the Search fixture clears the map before and after its tests.
std::map<std::string, FakeEntry> g_collective;
// Folder IDs are negative, so a positive number cannot be mistaken for a folder of the tree.
// path_setdefault ignores it for the same reason.
constexpr short kCollectivePath = 10;

// Flattens a list in link order so that a whole list can be compared in one expectation. A null
// list gives an empty vector.
std::vector<short> ids(t_pathlink *list) {
    std::vector<short> v;
    for (t_pathlink *e = list; e; e = e->l_next) v.push_back(e->l_path);
    return v;
}

} // namespace

namespace zamsearch {
// Stands in for the kernel's lookup. It is defined outside the unnamed namespace so that it has
// external linkage and the search code can call it. It returns 0 on a hit and -1 on a miss, and a
// miss leaves the output arguments as they were.
short collective_filesearch(const char *name, short, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                            short count, short *lowpriority) {
    // A std::string must not be built from a null pointer, so a null name is replaced before the
    // lookup.
    auto it = g_collective.find(name ? name : "");
    // An entry of an unwanted type is reported just like a missing name. With a count of 0 or less
    // typelist_included accepts any type, so a search without a type list can match every entry.
    if (it == g_collective.end() || !typelist_included(it->second.type, typelist, count)) return -1;
    *outpath = kCollectivePath;
    *outtype = it->second.type;
    // The caller may pass null when it does not care about priority.
    if (lowpriority) *lowpriority = it->second.lowpriority;
    return 0;
}
} // namespace zamsearch

namespace {

// A temporary tree, the lists as they were, and an empty collective; the
// lists are put back afterwards.
class Search : public ::testing::Test {
protected:
    // The default folder is saved before a test can change it. The two search switches are globals
    // that change how locate behaves, so a test must start with both off.
    void SetUp() override {
        saved_default = path_getdefault();
        g_collective.clear();
        g_collective_exclusive = 0;
        g_zam_use_slow_but_complete_searching = 0;
    }
    // Runs before the fixture's members are destroyed, so the tree object still exists while its
    // folders leave the lists. Results are ignored because a test may already have removed a root
    // itself, and a second removal only returns -1.
    void TearDown() override {
        for (short r : roots) path_removepath(r);
        // One test puts the same folder on both the startup and the help list, so each ID is taken
        // off both. A list that lacks the ID just reports -1.
        for (short r : other) path_remove(&g_pathlist_startup, r, 1), path_remove(&g_pathlist_help, r, 1);
        path_restoredefault(saved_default);
        g_collective.clear();
        g_collective_exclusive = 0;
        g_zam_use_slow_but_complete_searching = 0;
    }
    // Adds a folder of the tree to the search list as a root.
    short add_root(const std::string &rel, short recursive = 1) {
        // Uses EXPECT because an ASSERT can only be used in a function returning void. The ID is
        // remembered even if adding failed, and TearDown then removes it with no effect.
        // Subfolders are included unless recursive is 0.
        short id = tree.id(rel);
        EXPECT_EQ(path_addpath(id, recursive, 0), 0);
        roots.push_back(id);
        return id;
    }
    // Runs the search on a buffer of PATH_CHAR_MAX because the search rewrites the name in place:
    // "only" can come back as "only.txt", and a path name as its last part. The result is 0 when
    // found and 1 when not.
    short locate(std::string &name, t_fourcc *type, const t_fourcc *list, short count, t_atom_long flags = 0) {
        char buf[PATH_CHAR_MAX];
        strcpy(buf, name.c_str());
        short path = 0;
        short r = locatefile_extended_flags(buf, &path, type, list, count, flags);
        // Copied back after a miss too, so that tests can check that a failed search leaves the
        // name unchanged.
        name = buf;
        // Holds a folder or collective ID only when the result was 0, so tests look at it only
        // after a hit.
        last_path = path;
        return r;
    }

    TempTree tree;
    // IDs that TearDown must take off again: roots from the search list, other from the startup
    // and help lists.
    std::vector<short> roots, other;
    short saved_default = 0;
    short last_path = 0;
};

// ---------------------------------------------------------------------------

TEST(SearchTypes, TypeListsFollowTheFlagBitsInTheirFixedOrder) {
    // The last case combines all three flags. The expected order is externals, patchers,
    // collectives, although the flags are written with patchers first, so the order comes from the
    // function and not from the caller.
    struct Case {
        t_atom_long flags;
        std::vector<t_fourcc> types;
    } cases[] = {
        {0, {}},
        {TYPELIST_PATCHERS, {kJSON, kZAMB, kTEXT}},
        {TYPELIST_EXTERNALS, {kILAX, kILAF}},
        {TYPELIST_COLLECTIVES, {kCOLL}},
        {TYPELIST_PATCHERS | TYPELIST_EXTERNALS | TYPELIST_COLLECTIVES, {kILAX, kILAF, kJSON, kZAMB, kTEXT, kCOLL}},
    };
    for (const Case &c : cases) {
        t_fourcc list[TYPELIST_SIZE] = {0};
        // Starts at a value no case expects, so a call that never sets the count fails even for
        // the case with no flags, where 0 is right.
        short count = -1;
        typelist_make(list, c.flags, &count);
        ASSERT_EQ(count, static_cast<short>(c.types.size())) << c.flags;
        for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(list[i], c.types[i]) << c.flags;
    }
    // A list of three rejects a type it does not hold. A count of 0 or below means no restriction,
    // so the same type is then accepted.
    EXPECT_EQ(typelist_included(kCOLL, kPatchers, 3), 0);
    EXPECT_EQ(typelist_included(kZAMB, kPatchers, 3), 1);
    EXPECT_EQ(typelist_included(kCOLL, kPatchers, 0), 1);
    EXPECT_EQ(typelist_included(kCOLL, kPatchers, -1), 1);
}

// A plain TEST without the fixture, so it reads the lists as startup left them. It holds whatever
// the test order only because the Search fixture puts the default folder back after each test.
TEST(SearchStartup, ListsStartWithTheApplicationFolderAndArePublished) {
    short app = path_getapppath();
    ASSERT_NE(app, 0);
    EXPECT_EQ(path_getdefault(), app);
    EXPECT_EQ(ids(g_pathlist_default), std::vector<short>{app});
    t_pathlink *e = path_topathlink(app);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->l_root, app);
    EXPECT_EQ(e->l_recursive, 1);
    // Entries of the search list carry a watcher, unlike those of a list made with path_build. The
    // watcher is what lets the list follow changes on disk.
    EXPECT_NE(e->l_watcher, nullptr);
    EXPECT_NE(path_getcache(), nullptr);
    // The symbols hold the address of each list variable, not of its first entry, so whoever reads
    // them sees the current list even after its head has changed.
    EXPECT_EQ(gensym("__pathlist_search__")->s_thing, reinterpret_cast<t_object *>(&g_pathlist_search));
    EXPECT_EQ(gensym("__pathlist_startup__")->s_thing, reinterpret_cast<t_object *>(&g_pathlist_startup));
    EXPECT_EQ(gensym("__pathlist_help__")->s_thing, reinterpret_cast<t_object *>(&g_pathlist_help));
    EXPECT_EQ(gensym("__pathlist_default__")->s_thing, reinterpret_cast<t_object *>(&g_pathlist_default));
    EXPECT_NE(gensym("__pref_resfile__")->s_thing, nullptr);
    // Assigning to a pointer of the exact type makes the compiler check the signature. Code that
    // calls through the symbol has only an untyped pointer, so a changed parameter would otherwise
    // go unnoticed.
    short (*fn)(char *, short *, t_fourcc *, const t_fourcc *, short, t_atom_long) = locatefile_extended_flags;
    EXPECT_EQ(gensym("__locatefile_extended_flags__")->s_thing, reinterpret_cast<t_object *>(reinterpret_cast<void *>(fn)));
}

// ---------------------------------------------------------------------------
// Building and editing lists.
// ---------------------------------------------------------------------------

TEST_F(Search, BuildingAddsSubfoldersDepthFirstAndSkipsHiddenFoldersAndPackages) {
    tree.dir("r");
    tree.dir("r/a");
    tree.dir("r/a/a1");
    tree.dir("r/.hidden");
    tree.dir("r/obj.zxo");
    tree.file("r/file.txt");
    t_pathlink *list = nullptr;
    ASSERT_EQ(path_build(&list, tree.id("r"), 1), 0);
    // r/a1 comes after r/a because a folder's own subfolders follow it directly. The hidden
    // folder, the .zxo package and the plain file add no entry. The tree has a single chain of
    // listed folders, so the order in which the disk returns names does not matter.
    EXPECT_EQ(ids(list), (std::vector<short>{tree.id("r"), tree.id("r/a"), tree.id("r/a/a1")}));
    // l_root is the folder the build began with and is the same for the whole walk, while l_parent
    // is the folder directly above. The top entry has a parent of 0.
    EXPECT_EQ(list->l_root, tree.id("r"));
    EXPECT_EQ(list->l_parent, 0);
    EXPECT_EQ(list->l_next->l_root, tree.id("r"));
    EXPECT_EQ(list->l_next->l_parent, tree.id("r"));
    EXPECT_EQ(list->l_next->l_next->l_parent, tree.id("r/a"));
    EXPECT_EQ(list->l_watcher, nullptr); // only search entries are watched
    path_freelist(list);

    list = nullptr;
    ASSERT_EQ(path_build(&list, tree.id("r"), 0), 0);
    EXPECT_EQ(ids(list), std::vector<short>{tree.id("r")});
    EXPECT_EQ(list->l_recursive, 0);
    // A folder ID of 0 is accepted as nothing to do: the call succeeds and the list keeps its one
    // entry.
    EXPECT_EQ(path_build(&list, 0, 1), 0);
    EXPECT_EQ(path_listcount(list), 1);
    path_freelist(list);
}

// Below the top, plain folders are listed under their joined names; a link
// to a folder counts as a subfolder known by the folder it names, so a link
// to a folder already listed adds nothing, and a link back up to a folder
// that holds it is not followed.
TEST_F(Search, LinksToFoldersAreListedOnceUnderTheFolderTheyName) {
    tree.dir("r");
    tree.dir("r/a");
    tree.dir("r/a/deep");
    tree.dir("elsewhere");
    tree.dir("elsewhere/x");
    // Leads outside r, so elsewhere and elsewhere/x are expected in the list although neither lies
    // below r.
    ASSERT_EQ(symlink(tree.sys("elsewhere").c_str(), tree.sys("r/a/out").c_str()), 0);
    ASSERT_EQ(symlink(tree.sys("r/a/deep").c_str(), tree.sys("r/a/again").c_str()), 0);
    // A walk that followed this link, or the self link below, would enter a folder it is already
    // inside and could go round without end.
    ASSERT_EQ(symlink(tree.sys("r").c_str(), tree.sys("r/a/deep/up").c_str()), 0);
    ASSERT_EQ(symlink(tree.sys("r/a/deep").c_str(), tree.sys("r/a/deep/self").c_str()), 0);
    // symlink succeeds even when its target does not exist. The dangling link, like the link to a
    // file further down, must add no entry.
    ASSERT_EQ(symlink(tree.sys("r/a/nothing").c_str(), tree.sys("r/a/dangling").c_str()), 0);
    tree.file("r/a/file.txt");
    ASSERT_EQ(symlink(tree.sys("r/a/file.txt").c_str(), tree.sys("r/a/filelink").c_str()), 0);
    t_pathlink *list = nullptr;
    ASSERT_EQ(path_build(&list, tree.id("r"), 1), 0);
    std::vector<short> got = ids(list);
    // The disk returns names in no fixed order, so only the entries after the first are sorted.
    // The top folder is always listed first and keeps its place.
    std::sort(got.begin() + 1, got.end());
    std::vector<short> want{tree.id("r/a"), tree.id("r/a/deep"), tree.id("elsewhere"), tree.id("elsewhere/x")};
    std::sort(want.begin(), want.end());
    want.insert(want.begin(), tree.id("r"));
    EXPECT_EQ(got, want);
    char name[PATH_CHAR_MAX];
    // Equal IDs do not show which name an ID stands for, so the joined names are checked as well:
    // none may run through the links out or again.
    for (t_pathlink *e = list; e; e = e->l_next) {
        ASSERT_EQ(path_topotentialname(e->l_path, "", name, 0), 0);
        EXPECT_EQ(std::string(name).find("/out"), std::string::npos) << name;
        EXPECT_EQ(std::string(name).find("/again"), std::string::npos) << name;
    }
    // The link itself is still reported as a link.
    t_fileinfo info;
    ASSERT_EQ(path_fileinfo("out", tree.id("r/a"), &info), 0);
    EXPECT_TRUE(info.flags & PATH_FILEINFO_ALIAS);
    path_freelist(list);
}

TEST_F(Search, AFolderAlreadyListedIsNotAddedOrWalkedAgain) {
    tree.dir("r");
    tree.dir("r/a");
    tree.dir("r/a/deep");
    t_pathlink *list = nullptr;
    ASSERT_EQ(path_build(&list, tree.id("r/a"), 0), 0);
    // r/a is listed (without subfolders): building r walks r but not r/a.
    ASSERT_EQ(path_build(&list, tree.id("r"), 1), 0);
    // The earlier entry keeps its place and r is appended behind it. r/a/deep is absent: r/a was
    // listed without subfolders, and meeting it again while walking r does not open it.
    EXPECT_EQ(ids(list), (std::vector<short>{tree.id("r/a"), tree.id("r")}));
    ASSERT_EQ(path_build(&list, tree.id("r"), 1), 0);
    EXPECT_EQ(path_listcount(list), 2);

    t_pathlink *dup = pathlink_new(tree.id("r"), 0, 0, 0), *existing = nullptr;
    // Appending a folder that is already listed still returns 0 but hands back the entry in place,
    // here the second one. The list does not take the new link, so the caller must free it.
    EXPECT_EQ(pathlink_append(&list, dup, &existing), 0);
    EXPECT_EQ(existing, list->l_next);
    pathlink_free(dup);
    path_freelist(list);
}

TEST_F(Search, ARecursiveVolumeRootIsRefused) {
    PostCapture posts;
    t_pathlink *list = nullptr;
    short root = zampath::folder_id("/");
    ASSERT_NE(root, 0);
    // The refusal comes before anything is added, so the list pointer stays null and there is
    // nothing to free.
    EXPECT_EQ(path_build(&list, root, 1), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(posts.has("cannot build search path from root directory", 1)) << posts.dump();
}

TEST_F(Search, RemovingARootRemovesEveryFolderAddedWithIt) {
    tree.dir("r");
    tree.dir("r/a");
    tree.dir("r/a/a1");
    tree.dir("r/b");
    tree.dir("other");
    short r = add_root("r");
    short o = add_root("other", 0);
    EXPECT_EQ(path_inlist(g_pathlist_search, tree.id("r/a/a1")), 1);
    // A subfolder is no root: removing it by ID removes nothing.
    EXPECT_EQ(path_removepath(tree.id("r/a")), -1);
    EXPECT_EQ(path_inlist(g_pathlist_search, tree.id("r/a")), 1);
    // Removal goes by l_root, so the subfolders at both depths leave together with r, while the
    // other root is untouched.
    EXPECT_EQ(path_removepath(r), 0);
    for (const char *rel : {"r", "r/a", "r/a/a1", "r/b"})
        EXPECT_EQ(path_inlist(g_pathlist_search, tree.id(rel)), 0) << rel;
    EXPECT_EQ(path_inlist(g_pathlist_search, o), 1);
    // Kind 1 of the named calls is the search list, where the folder is given by path name instead
    // of ID.
    EXPECT_EQ(path_removenamed(1, tree.absolute("other").c_str()), 0);
    EXPECT_EQ(path_inlist(g_pathlist_search, o), 0);
}

TEST_F(Search, RemovingOneEntryWithChildrenFollowsTheParentChain) {
    tree.dir("r");
    tree.dir("r/a");
    tree.dir("r/a/a1");
    tree.dir("r/a/a1/x");
    tree.dir("r/b");
    t_pathlink *list = nullptr;
    ASSERT_EQ(path_build(&list, tree.id("r"), 1), 0);
    // r/a/a1/x has r/a/a1 as its parent and not r/a, so it goes only because the chain is followed
    // all the way. r/b hangs from r and stays.
    EXPECT_EQ(path_remove(&list, tree.id("r/a"), 1), 0);
    EXPECT_EQ(ids(list), (std::vector<short>{tree.id("r"), tree.id("r/b")}));
    EXPECT_EQ(path_remove(&list, tree.id("r/a"), 1), -1);
    // Without the children flag only the one entry goes, so r/b stays listed although its parent
    // no longer is.
    EXPECT_EQ(path_remove(&list, tree.id("r"), 0), 0);
    EXPECT_EQ(ids(list), std::vector<short>{tree.id("r/b")});
    path_freelist(list);
}

TEST_F(Search, NamedFoldersGoToTheListOfTheirKind) {
    tree.dir("s");
    tree.dir("h");
    tree.file("f.txt");
    short s = tree.id("s"), h = tree.id("h");
    // Set before the folders are added, so TearDown cleans the lists even if an expectation below
    // fails.
    other = {s, h};
    // The two calls number the kinds differently. In path_addnamed 0 is the startup list and 2
    // does nothing, while path_makefromsymbol uses 2 for startup and 3 for help.
    EXPECT_EQ(path_addnamed(0, tree.absolute("s").c_str(), 0), 0);
    EXPECT_EQ(path_inlist(g_pathlist_startup, s), 1);
    EXPECT_EQ(path_makefromsymbol(3, gensym(tree.absolute("h").c_str()), 0), 0);
    EXPECT_EQ(path_inlist(g_pathlist_help, h), 1);
    EXPECT_EQ(path_makefromsymbol(2, gensym(tree.absolute("h").c_str()), 0), 0);
    EXPECT_EQ(path_inlist(g_pathlist_startup, h), 1);
    // Files and missing names are refused; other kinds do nothing.
    EXPECT_EQ(path_addnamed(1, tree.absolute("f.txt").c_str(), 0), -1);
    EXPECT_EQ(path_addnamed(1, tree.absolute("missing").c_str(), 0), -1);
    EXPECT_EQ(path_makefromsymbol(1, gensym(tree.absolute("f.txt").c_str()), 0), -1);
    t_atom_long before = path_listcount(g_pathlist_search);
    EXPECT_EQ(path_addnamed(2, tree.absolute("s").c_str(), 0), 0);
    EXPECT_EQ(path_listcount(g_pathlist_search), before);
}

TEST_F(Search, ASingleSearchFolderIsRootedAtTheFirstSearchEntry) {
    tree.dir("one");
    short one = tree.id("one");
    ASSERT_EQ(path_addsearchpath(one, tree.id()), 0);
    t_pathlink *e = path_topathlink(one);
    ASSERT_NE(e, nullptr);
    // The root is the first search entry and not the folder itself, so path_removepath would not
    // find it as a root. The parent is whatever the caller passed.
    EXPECT_EQ(e->l_root, g_pathlist_search->l_path);
    EXPECT_EQ(e->l_parent, tree.id());
    EXPECT_EQ(e->l_recursive, 0);
    // Not recorded in roots, so the entry has to be taken out here by its own ID.
    EXPECT_EQ(path_remove(&g_pathlist_search, one, 0), 0);
}

// ---------------------------------------------------------------------------
// Reading lists.
// ---------------------------------------------------------------------------

TEST_F(Search, ListsAreWalkedCopiedAndPrinted) {
    tree.dir("r");
    tree.dir("r/a b");
    t_pathlink *list = nullptr;
    ASSERT_EQ(path_build(&list, tree.id("r"), 1), 0);
    short id = 0;
    // The ID serves as the cursor: 0 asks for the first entry, and an ID asks for the one after
    // it. After the last entry, or for an ID that is not in the list, the result is -1.
    ASSERT_EQ(path_getnext(list, &id), 0);
    EXPECT_EQ(id, tree.id("r"));
    ASSERT_EQ(path_getnext(list, &id), 0);
    EXPECT_EQ(id, tree.id("r/a b"));
    EXPECT_EQ(path_getnext(list, &id), -1);
    id = tree.id();
    EXPECT_EQ(path_getnext(list, &id), -1);
    // The same walk with a link as the cursor, where null asks for the first entry.
    t_pathlink *link = nullptr;
    ASSERT_EQ(path_getnextlink(list, &link), 0);
    EXPECT_EQ(link, list);
    ASSERT_EQ(path_getnextlink(list, &link), 0);
    EXPECT_EQ(path_getnextlink(list, &link), -1);

    t_pathlink *copy = nullptr;
    ASSERT_EQ(path_copylist(list, &copy), 0);
    EXPECT_EQ(ids(copy), ids(list));
    // The copy has entries of its own, so each list is freed separately and the original is still
    // usable afterwards.
    EXPECT_NE(copy, list);
    path_freelist(copy);

    t_handle h = path_tobuffer(list);
    ASSERT_NE(h, nullptr);
    std::string expect = tree.absolute("r") + "\n" + tree.absolute("r/a b") + "\n";
    EXPECT_EQ(std::string(*h), expect);
    // The text is one line per folder, each ended by a newline, with spaces left as they are. The
    // handle is one byte longer than the text for the closing zero.
    EXPECT_EQ(sysmem_handlesize(h), expect.size() + 1);
    sysmem_freehandle(h);

    PostCapture posts;
    path_printlist(list);
    EXPECT_TRUE(posts.has(" " + tree.absolute("r/a b"), 0)) << posts.dump();
    path_freelist(list);
}

TEST_F(Search, FoldersAreFoundByTheirLastName) {
    tree.dir("r");
    tree.dir("r/zam-named");
    tree.dir("r/zam-named/zam-named2");
    short r = add_root("r");
    short found = 0;
    // Looks at the given folder itself and at the folders directly in it, no deeper, and compares
    // the last name with case.
    EXPECT_EQ(path_nameinpath("zam-named", r, &found), 0);
    EXPECT_EQ(found, tree.id("r/zam-named"));
    EXPECT_EQ(path_nameinpath("r", r, &found), 0); // the folder itself
    EXPECT_EQ(found, r);
    EXPECT_EQ(path_nameinpath("zam-named2", r, &found), -1); // not directly in r
    EXPECT_EQ(path_nameinpath("ZAM-NAMED", r, &found), -1);  // case counts
    EXPECT_EQ(path_nameinpath("", r, &found), -1);
    // Takes no folder and looks through the search list, so it also finds a folder two levels
    // below the root.
    EXPECT_EQ(nameinpath("zam-named2", &found), 0);
    EXPECT_EQ(found, tree.id("r/zam-named/zam-named2"));
    EXPECT_EQ(path_sysnameinpath("zam-named2", &found), 0);

    PostCapture posts;
    path_printnamed("zam-named");
    path_printnamed("zam-nothing-of-that-name");
    EXPECT_TRUE(posts.has(" " + tree.absolute("r/zam-named"), 0)) << posts.dump();
    EXPECT_TRUE(posts.has(" <no named path>", 0)) << posts.dump();
}

// ---------------------------------------------------------------------------
// The default folder.
// ---------------------------------------------------------------------------

TEST_F(Search, TheDefaultListFollowsSetDefault) {
    tree.dir("d");
    tree.dir("d/sub");
    tree.file("d/sub/inner.txt");
    short d = tree.id("d");
    EXPECT_EQ(path_setdefault(d, 0), 0);
    EXPECT_EQ(path_getdefault(), d);
    EXPECT_EQ(ids(g_pathlist_default), std::vector<short>{d});
    // Path ID 0 now names that folder for file operations.
    tree.file("d/here.txt");
    EXPECT_EQ(path_exists(0, "here.txt"), 1);
    // IDs of 0 and above are ignored.
    EXPECT_EQ(path_setdefault(0, 1), 0);
    EXPECT_EQ(path_setdefault(kCollectivePath, 1), 0);
    EXPECT_EQ(path_getdefault(), d);
    EXPECT_EQ(path_setdefault(d, 1), 0);
    EXPECT_EQ(ids(g_pathlist_default), (std::vector<short>{d, tree.id("d/sub")}));
    std::string name = "inner.txt";
    t_fourcc type = 0;
    // d was never added to the search list, so inner.txt can only be found through the subfolders
    // of the default list.
    EXPECT_EQ(locate(name, &type, nullptr, 0), 0);
    EXPECT_EQ(last_path, tree.id("d/sub"));

    t_pathlink *other_list = nullptr;
    ASSERT_EQ(path_build(&other_list, tree.id("d/sub"), 0), 0);
    EXPECT_EQ(path_setdefaultlist(other_list), 0);
    EXPECT_EQ(path_getdefault(), tree.id("d/sub"));
    // The default list is a copy, so the caller still owns its own list and must free it. The
    // first entry of the list becomes the default folder.
    EXPECT_NE(g_pathlist_default, other_list);
    path_freelist(other_list);
    EXPECT_EQ(path_restoredefault(d), 0);
    EXPECT_EQ(ids(g_pathlist_default), std::vector<short>{d});
}

// ---------------------------------------------------------------------------
// Locating files.
// ---------------------------------------------------------------------------

TEST_F(Search, FilesAreFoundInTheDefaultFolderThenThroughThePathCache) {
    tree.dir("def");
    tree.dir("s");
    tree.dir("s/deep");
    tree.file("def/both.txt");
    tree.file("s/both.txt");
    tree.file("s/deep/only.txt");
    path_setdefault(tree.id("def"), 0);
    add_root("s");
    // A null list with a count of 0 accepts any type. On a miss folder is null and is never used,
    // because the folder is checked only when the result is 0.
    struct Case {
        const char *name;
        const t_fourcc *list;
        short count;
        short result;
        const char *found;
        const char *folder;
        t_fourcc type;
    } cases[] = {
        {"both.txt", nullptr, 0, 0, "both.txt", "def", kTEXT},
        {"only.txt", nullptr, 0, 0, "only.txt", "s/deep", kTEXT},
        {"ONLY.TXT", nullptr, 0, 0, "only.txt", "s/deep", kTEXT},   // the cache ignores case
        {"only", kPatchers, 3, 0, "only.txt", "s/deep", kTEXT},      // completed with a suffix
        {"both", kPatchers, 3, 0, "both.txt", "def", kTEXT},
        {"only.txt", kPatchers + 1, 1, 1, "only.txt", nullptr, 0},   // wrong type
        {"nothing.txt", nullptr, 0, 1, "nothing.txt", nullptr, 0},
    };
    for (const Case &c : cases) {
        std::string name = c.name;
        t_fourcc type = 0;
        EXPECT_EQ(locate(name, &type, c.list, c.count), c.result) << c.name;
        // Checked on a miss too: a search that fails must hand back the name it was given, even
        // after trying suffixes.
        EXPECT_EQ(name, c.found) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(last_path, tree.id(c.folder)) << c.name;
            EXPECT_EQ(type, c.type) << c.name;
        }
    }
}

TEST_F(Search, ANameWithASuffixOfAListedTypeIsNotRetriedWithOthers) {
    tree.dir("d");
    tree.file("d/foo.txt.zampat", "{}");
    path_setdefault(tree.id("d"), 0);
    std::string name = "foo.txt";
    t_fourcc type = 0;
    // foo.txt already ends in a suffix of a type in the list, so foo.txt.zampat is not tried,
    // although it exists and would match kJSON.
    EXPECT_EQ(locate(name, &type, kPatchers, 3), 1);
    EXPECT_EQ(name, "foo.txt");
    name = "foo.txt.zampat";
    EXPECT_EQ(locate(name, &type, kPatchers, 3), 0);
    EXPECT_EQ(type, kJSON);
}

TEST_F(Search, PathNamesAreResolvedDirectly) {
    tree.dir("p");
    tree.dir("s");
    tree.file("p/pat.txt");
    tree.file("p/same.pat", "plain text");
    tree.file("p/lonely.pat", "plain text");
    // A folder, not a file. s holds files named folder.txt and pat.txt, so a wrong fall back to
    // the search list would find one and fail the cases that expect a miss.
    tree.dir("p/folder.txt");
    tree.file("s/same.pat", std::string("\x02\x00compiled", 10));
    tree.file("s/pat.txt");
    tree.file("s/folder.txt");
    add_root("s", 0);
    // Both same.pat files share a suffix, yet the one in p is refused here and the one in s
    // accepted, so the type of a .pat file depends on its content.
    const t_fourcc onlyzamb[] = {kZAMB};
    // after is the name on return: the last part alone when found, the whole path name when not.
    // lonely.pat has no namesake in s, so it ends as a miss.
    struct Case {
        std::string name;
        const t_fourcc *list;
        short count;
        short result;
        std::string after;
        short path;
    } cases[] = {
        // Found where the name says, as folder and last name.
        {tree.absolute("p/pat.txt"), kPatchers, 3, 0, "pat.txt", tree.id("p")},
        {tree.sys("p/pat.txt"), nullptr, 0, 0, "pat.txt", tree.id("p")},
        // An existing file of the wrong type: its last name is looked up
        // like any name, and found on the search path.
        {tree.absolute("p/same.pat"), onlyzamb, 1, 0, "same.pat", tree.id("s")},
        {tree.absolute("p/lonely.pat"), onlyzamb, 1, 1, tree.absolute("p/lonely.pat"), 0},
        // A path name that names no file is not looked for in the folders.
        {tree.absolute("p/gone/pat.txt"), nullptr, 0, 1, tree.absolute("p/gone/pat.txt"), 0},
        {tree.absolute("p/folder.txt"), nullptr, 0, 1, tree.absolute("p/folder.txt"), 0},
    };
    for (const Case &c : cases) {
        std::string name = c.name;
        t_fourcc type = 0;
        EXPECT_EQ(locate(name, &type, c.list, c.count), c.result) << c.name;
        EXPECT_EQ(name, c.after) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(last_path, c.path) << c.name;
        }
    }
}

TEST_F(Search, TheSlowSearchScansFoldersTheCacheHasNotRead) {
    tree.dir("s");
    add_root("s", 0);
    // Made after the folder was read, and before its watcher's notice has
    // been served: the cache does not know it yet.
    tree.file("s/late.txt");
    std::string name = "late.txt";
    t_fourcc type = 0;
    // Depends on no messages being served since the file was made. Anything here that ran the
    // watchers would tell the cache about the file and this miss would become a hit.
    EXPECT_EQ(locate(name, &type, nullptr, 0), 1);
    g_zam_use_slow_but_complete_searching = 1;
    EXPECT_EQ(locate(name, &type, nullptr, 0), 0);
    EXPECT_EQ(last_path, tree.id("s"));
    // The slow search also completes names, so "late" turns into "late.txt" through the suffix of
    // a type in the list.
    name = "late";
    EXPECT_EQ(locate(name, &type, kPatchers, 3), 0);
    EXPECT_EQ(name, "late.txt");
}

TEST_F(Search, OpenCollectivesComeBeforeTheFoldersUnlessSkipped) {
    tree.dir("d");
    tree.file("d/c.txt");
    path_setdefault(tree.id("d"), 0);
    g_collective["c.txt"] = {kTEXT, false};
    std::string name = "c.txt";
    t_fourcc type = 0;
    EXPECT_EQ(locate(name, &type, nullptr, 0), 0);
    EXPECT_EQ(last_path, kCollectivePath);
    // The collective still has the name, but the flag passes over it and the file in the default
    // folder is found.
    EXPECT_EQ(locate(name, &type, nullptr, 0, LOCATEFILE_NOCOLLECTIVES), 0);
    EXPECT_EQ(last_path, tree.id("d"));
    // With a type list the collective is asked again with each suffix.
    g_collective["coll.zampat"] = {kJSON, false};
    name = "coll";
    EXPECT_EQ(locate(name, &type, kPatchers, 3), 0);
    EXPECT_EQ(name, "coll.zampat");
    EXPECT_EQ(type, kJSON);
    EXPECT_EQ(last_path, kCollectivePath);
}

TEST_F(Search, ALowPriorityCollectiveEntryLosesToAFileOnDisk) {
    tree.dir("d");
    tree.dir("s");
    tree.file("d/low.txt");
    tree.file("s/cached.txt");
    path_setdefault(tree.id("d"), 0);
    add_root("s", 0);
    for (const char *n : {"low.txt", "cached.txt", "onlyhere.txt"}) g_collective[n] = {kTEXT, true};
    // The three names cover where a low priority entry can lose or win: to the default folder, to
    // a folder known through the cache, and against nothing at all.
    struct Case {
        const char *name;
        short path;
    } cases[] = {{"low.txt", tree.id("d")}, {"cached.txt", tree.id("s")}, {"onlyhere.txt", kCollectivePath}};
    for (const Case &c : cases) {
        std::string name = c.name;
        t_fourcc type = 0;
        EXPECT_EQ(locate(name, &type, nullptr, 0), 0) << c.name;
        EXPECT_EQ(last_path, c.path) << c.name;
    }
}

TEST_F(Search, AMissingAbsolutePathNameIsFoundOnlyInACollective) {
    tree.dir("s");
    tree.file("s/abs.txt");
    add_root("s", 0);
    std::string name = tree.absolute("nowhere/abs.txt");
    t_fourcc type = 0;
    // s/abs.txt is on the search list but does not count: a path name that leads nowhere is not
    // retried there under its last part.
    EXPECT_EQ(locate(name, &type, nullptr, 0), 1);
    g_collective["abs.txt"] = {kTEXT, false};
    // name was left unchanged by the miss above, so the same path name is searched again. Only its
    // last part is compared with the collective.
    EXPECT_EQ(locate(name, &type, nullptr, 0), 0);
    EXPECT_EQ(name, "abs.txt");
    EXPECT_EQ(last_path, kCollectivePath);
}

TEST_F(Search, AnExclusiveSearchLooksOnlyInCollectivesAndTheSupportList) {
    tree.dir("d");
    tree.file("d/ex.txt");
    path_setdefault(tree.id("d"), 0);
    std::string name = "ex.txt";
    t_fourcc type = 0;
    {
        PostCapture posts;
        // The flag makes this one call exclusive, while the global set in the next block does the
        // same for calls without the flag. Each block captures its own posts, so a message from
        // the first cannot satisfy the second.
        EXPECT_EQ(locate(name, &type, nullptr, 0, LOCATEFILE_EXCLUSIVE), 1);
        EXPECT_TRUE(posts.has("ex.txt: no such file in collective", 1)) << posts.dump();
    }
    {
        PostCapture posts;
        g_collective_exclusive = 1;
        EXPECT_EQ(locate(name, &type, nullptr, 0), 1);
        EXPECT_TRUE(posts.has("ex.txt: no such file in collective", 1)) << posts.dump();
        short compiled = 0;
        char buf[PATH_CHAR_MAX] = "ex.txt";
        short path = 0;
        // The older entry point fails with a message of its own, different from that of the
        // extended search.
        EXPECT_EQ(locatefile(buf, &path, &compiled), 1);
        EXPECT_TRUE(posts.has("ex.txt: can't find in collective", 1)) << posts.dump();
    }
    g_collective["ex.txt"] = {kTEXT, false};
    EXPECT_EQ(locate(name, &type, nullptr, 0), 0);
    EXPECT_EQ(last_path, kCollectivePath);

    // The support list is searched in exclusive mode.
    g_collective.clear();
    // Exclusive mode is still on from above, so the file is found only because d is now also on
    // the support list.
    ASSERT_EQ(path_build(&g_pathlist_support, tree.id("d"), 0), 0);
    EXPECT_EQ(locate(name, &type, nullptr, 0), 0);
    EXPECT_EQ(last_path, tree.id("d"));
    path_freelist(g_pathlist_support);
    // TearDown does not touch the support list. Without this, later tests would be left with a
    // pointer to freed entries.
    g_pathlist_support = nullptr;
}

TEST_F(Search, AliasesAreFollowedToTheirTarget) {
    tree.dir("d");
    tree.dir("t");
    tree.file("t/target.txt");
    ASSERT_EQ(symlink(tree.sys("t/target.txt").c_str(), tree.sys("d/link.txt").c_str()), 0);
    ASSERT_EQ(symlink(tree.sys("t/missing.txt").c_str(), tree.sys("d/broken.txt").c_str()), 0);
    path_setdefault(tree.id("d"), 0);
    std::string name = "link.txt";
    t_fourcc type = 0;
    // Both results describe the target and not the link: the name changes from link.txt to
    // target.txt and the folder from d to t.
    EXPECT_EQ(locate(name, &type, nullptr, 0), 0);
    EXPECT_EQ(name, "target.txt");
    EXPECT_EQ(last_path, tree.id("t"));
    name = "broken.txt";
    EXPECT_EQ(locate(name, &type, nullptr, 0), 1);
    // Without alias resolution an alias is refused.
    char buf[PATH_CHAR_MAX] = "link.txt";
    short path = 0;
    // The last argument turns alias resolution on. With 0 the alias counts as not found and buf
    // keeps its name, so the next call can use it again.
    EXPECT_EQ(path_searchfilelist(g_pathlist_default, buf, &path, &type, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(path_searchfilelist(g_pathlist_default, buf, &path, &type, nullptr, 0, 0, 1), 0);
    EXPECT_STREQ(buf, "target.txt");
}

TEST_F(Search, LongNamesNeverOverflowTheNameBuffer) {
    tree.dir("d");
    path_setdefault(tree.id("d"), 0);
    char buf[PATH_CHAR_MAX + 16];
    // The name ends three bytes short of PATH_CHAR_MAX. Completing it with ".txt" would need
    // PATH_CHAR_MAX - 3 + 4 characters and a closing zero, two bytes more than a name buffer
    // holds, so such a suffix must not be written.
    memset(buf, 'a', PATH_CHAR_MAX - 3);
    buf[PATH_CHAR_MAX - 3] = 0;
    memset(buf + PATH_CHAR_MAX - 2, 'Z', 16);
    short path = 0;
    t_fourcc type = 0;
    EXPECT_EQ(locatefile_extended(buf, &path, &type, kPatchers, 3), 1);
    EXPECT_EQ(strlen(buf), static_cast<size_t>(PATH_CHAR_MAX - 3));
    // The first byte after the closing zero. A single appended character would move the zero here
    // and overwrite the marker.
    EXPECT_EQ(buf[PATH_CHAR_MAX - 2], 'Z');
}

// ---------------------------------------------------------------------------
// Older entry points.
// ---------------------------------------------------------------------------

TEST_F(Search, OlderEntryPointsFollowTheirOwnOrder) {
    tree.dir("d");
    tree.dir("s");
    tree.file("d/text.pat", "plain text");
    tree.file("s/json.zampat", "{}");
    tree.file("s/notes.txt");
    path_setdefault(tree.id("d"), 0);
    add_root("s", 0);
    char buf[PATH_CHAR_MAX];
    // Starts at a value the call should not give, so the later check for 0 shows that it was
    // really written.
    short path = 0, compiled = 7;
    t_fourcc type = 0;

    strcpy(buf, "text.pat");
    EXPECT_EQ(locatefile(buf, &path, &compiled), 0);
    EXPECT_EQ(path, tree.id("d"));
    EXPECT_EQ(compiled, 0);
    strcpy(buf, "json.zampat"); // 'JSON' is not one of its types
    EXPECT_EQ(locatefile(buf, &path, &compiled), 1);

    strcpy(buf, "json.zampat");
    EXPECT_EQ(locatefilelist(buf, &path, &type, kPatchers, 3), 0);
    EXPECT_EQ(path, tree.id("s"));
    EXPECT_EQ(type, kJSON);

    strcpy(buf, "notes.txt");
    EXPECT_EQ(locatefiletype(buf, &path, kTEXT, 0), 0);
    EXPECT_EQ(locatefiletype(buf, &path, kJSON, 0), 1);
    // A type of 0 means any type, so the text file is found again.
    EXPECT_EQ(locatefiletype(buf, &path, 0, 0), 0);

    t_pathlink *only_s = nullptr;
    ASSERT_EQ(path_build(&only_s, tree.id("s"), 0), 0);
    strcpy(buf, "text.pat");
    // text.pat lies in the default folder, but this call searches only the list it is given, and
    // that holds just s.
    EXPECT_EQ(locatefile_pathlist(only_s, buf, &path, &type, nullptr, 0), 1);
    strcpy(buf, "notes.txt");
    EXPECT_EQ(locatefile_pathlist(only_s, buf, &path, &type, nullptr, 0), 0);
    path_freelist(only_s);

    char out[PATH_CHAR_MAX];
    EXPECT_EQ(locateanyfile(tree.absolute("s/notes.txt").c_str(), out, &path), 0);
    EXPECT_STREQ(out, "notes.txt");
    // Unlike the extended search, this call does look for the last part of a path name that leads
    // nowhere, and finds it in s.
    EXPECT_EQ(locateanyfile(tree.absolute("gone/notes.txt").c_str(), out, &path), 0);
    EXPECT_EQ(path, tree.id("s"));
    EXPECT_EQ(locateanyfile("nothing.txt", out, &path), 1);

    strcpy(buf, "json");
    EXPECT_EQ(path_extendedsearch(buf, &path, &type, kPatchers, 3), 0);
    EXPECT_STREQ(buf, "json.zampat");
    strcpy(buf, "absent");
    EXPECT_EQ(path_extendedsearch(buf, &path, &type, kPatchers, 3), 1);
    // After all suffixes have failed the buffer holds the original name again and not the last one
    // tried.
    EXPECT_STREQ(buf, "absent");
}

std::string g_applied;
// Copies the name, so the check does not depend on how long the caller keeps its buffer. Returning
// the path shows both that it arrived and that path_apply passes the result back.
void *record_apply(void *name, void *path) {
    g_applied = static_cast<const char *>(name);
    return path;
}

TEST_F(Search, ApplyCompletesANameThatIsNotInTheFolder) {
    tree.dir("d");
    tree.file("d/thing.zampat", "{}");
    tree.file("d/plain");
    short d = tree.id("d");
    struct Case {
        const char *name;
        const char *applied;
    } cases[] = {{"thing", "thing.zampat"}, {"plain", "plain"}, {"none", "none"}, {"thing.txt", "thing.txt"}};
    for (const Case &c : cases) {
        g_applied.clear();
        void *r = path_apply(as_method(record_apply), c.name, d, kPatchers, 3);
        EXPECT_EQ(g_applied, c.applied) << c.name;
        // The folder ID travels as a pointer-sized integer, and since it is negative, it must come
        // back with its sign to equal d.
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), d) << c.name;
    }
    EXPECT_EQ(path_apply(nullptr, "thing", d, kPatchers, 3), nullptr);
}

TEST_F(Search, UrlsNameTheFoundFileWithEscapedSpaces) {
    tree.dir("with space");
    tree.file("with space/my file.txt");
    path_setdefault(tree.id("with space"), 0);
    char url[PATH_CHAR_MAX];
    ASSERT_EQ(path_tourl("my file.txt", url), 0);
    std::string expect = "file://" + tree.sys("with space/my file.txt");
    // Replaces all spaces, including any in the path of the temporary tree itself. Starting over
    // from the front still ends, because "%20" contains no space.
    for (size_t at; (at = expect.find(' ')) != std::string::npos;) expect.replace(at, 1, "%20");
    EXPECT_EQ(std::string(url), expect);
    EXPECT_EQ(path_tourl("absent file.txt", url), 1);
    EXPECT_STREQ(url, "");
}

TEST_F(Search, FileTypesComeFromTheTableOrTheCollective) {
    tree.dir("d");
    tree.file("d/a.pat", "plain text");
    tree.file("d/b.zampat", "{}");
    tree.file("d/c.unknownsuffix", std::string("\x01\x02\x03\x04", 4));
    short d = tree.id("d");
    struct Case {
        const char *name;
        short path;
        short result;
        t_fourcc type;
        // The expected result of iszamfile and path_getzamfiletype: 0 when they accept the file,
        // -1 when not. JSON is refused here although getfiletype knows it.
        short zam;
        short compiled;
    } cases[] = {
        {"a.pat", d, 0, kTEXT, 0, 0},
        {"b.zampat", d, 0, kJSON, -1, 0},
        {"c.unknownsuffix", d, -1, 0, -1, 0},
        {"missing.txt", kCollectivePath, -1, 0, -1, 0},
    };
    for (const Case &c : cases) {
        // Starts at a nonzero value, so the failing cases show that the type is set to 0 and not
        // just left alone.
        t_fourcc type = 1;
        EXPECT_EQ(getfiletype(c.name, c.path, &type), c.result) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        short compiled = 9;
        EXPECT_EQ(iszamfile(c.name, c.path, &compiled), c.zam) << c.name;
        if (c.zam == 0) {
            EXPECT_EQ(compiled, c.compiled) << c.name;
        }
        t_fourcc zt = 0;
        EXPECT_EQ(path_getzamfiletype(c.name, c.path, &zt), c.zam) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The search list follows the disk.
// ---------------------------------------------------------------------------

TEST_F(Search, NewAndDeletedSubfoldersAreFollowed) {
    tree.dir("r");
    tree.dir("r/old");
    tree.file("r/old/old.txt");
    short r = add_root("r");
    // Taken while the folder still exists, since the ID is needed after the folder has been
    // deleted.
    short old = tree.id("r/old");
    ASSERT_EQ(path_inlist(g_pathlist_search, old), 1);

    tree.dir("r/new");
    tree.dir("r/new/inner");
    tree.file("r/new/inner/fresh.txt");
    // The list changes only when the watcher's notice is served, so the test serves messages until
    // the entry appears. inner may already exist by then, so the new folder has to be walked with
    // its subfolders.
    ASSERT_TRUE(pump_until([&] { return path_inlist(g_pathlist_search, tree.id("r/new/inner")) == 1; }));
    t_pathlink *e = path_topathlink(tree.id("r/new/inner"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->l_root, r);
    EXPECT_EQ(e->l_parent, tree.id("r/new"));
    // An entry added by a notice gets a watcher too; without one, later changes inside the folder
    // would be missed.
    EXPECT_NE(e->l_watcher, nullptr);
    std::string name = "fresh.txt";
    t_fourcc type = 0;
    EXPECT_EQ(locate(name, &type, nullptr, 0), 0);
    EXPECT_EQ(last_path, tree.id("r/new/inner"));

    tree.remove_item("r/old");
    ASSERT_TRUE(pump_until([&] { return path_inlist(g_pathlist_search, old) == 0; }));
    // The files of a deleted folder must leave the cache as well, or the name would still lead to
    // a folder that is gone.
    name = "old.txt";
    EXPECT_EQ(locate(name, &type, nullptr, 0), 1);
    EXPECT_EQ(path_inlist(g_pathlist_search, r), 1);
}

TEST_F(Search, AFileAddedToASearchFolderIsFoundOnceItsWatcherReported) {
    tree.dir("s");
    add_root("s", 0);
    tree.file("s/one.txt");
    std::string name;
    t_fourcc type = 0;
    ASSERT_TRUE(pump_until([&] {
        // Set again on each round, because locate writes the search's version of the name back
        // into it.
        name = "one.txt";
        return locate(name, &type, nullptr, 0) == 0;
    }));
    // A second file within the same second is seen too.
    tree.file("s/two.txt");
    // Waits again for a notice. A cache that compared folder times in whole seconds would see no
    // change here and never find two.txt.
    ASSERT_TRUE(pump_until([&] {
        name = "two.txt";
        return locate(name, &type, nullptr, 0) == 0;
    }));
    EXPECT_EQ(last_path, tree.id("s"));
}

} // namespace
