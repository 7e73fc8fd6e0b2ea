// Merging a collective with the files on disk: merge states and default
// actions, choices kept while the disk does not change, and the merge pass
// that writes the chosen versions, backing up what it replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "collective_test_support.h"
#include "zam_test_support.h"

namespace {

constexpr t_fourcc kTEXT = fcc("TEXT");
// Seconds in a day, the unit of the modification dates.
constexpr t_uint32 kDay = 86400;
// Past 2^31 = 2147483648, so these tests would also notice a date handled as signed.
constexpr t_uint32 kBase = 3700000000u;

// Two folders stand for the two sides of a merge: disk is the default folder, where the files of
// the user are searched for, and dest receives what the merge writes anew. Nothing is merged until
// a test calls xpcoll_initmerge, which compares the entries with disk, and then xpcoll_merge.
class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        m_before = zamcoll::all().size();
        m_default = path_getdefault();
        tree.dir("disk");
        tree.dir("dest");
        // Entries are matched with disk files by bare name through the search, so the default
        // folder has to be the one the tests fill.
        path_setdefault(tree.id("disk"), 0);
    }
    void TearDown() override {
        while (zamcoll::all().size() > m_before) object_free(zamcoll::all().back());
        if (m_default) path_setdefault(m_default, 0);
    }
    // The date is set after the text is written, since writing gives the file the current time.
    // Calling it again for the same name replaces the file, which later counts as a change on
    // disk.
    void disk(const std::string &name, const std::string &text, t_uint32 date) {
        tree.file("disk/" + name, text);
        ASSERT_EQ(path_setfilemoddate(name.c_str(), tree.id("disk"), date), 0);
    }
    struct In {
        std::string name;
        std::string text;
        t_atom_long flags;
        t_uint32 date;
    };
    // Writes and opens a collective (kept open by a reference of the test).
    t_xpcoll *make(const std::vector<In> &entries) {
        t_xpcoll *w = nullptr;
        EXPECT_EQ(xpcoll_beginwrite("m.zxf", tree.id(), &w), 0);
        for (const In &e : entries) {
            t_handle h = handle_of(e.text);
            EXPECT_NE(xpcoll_addhandle(w, h, e.name.c_str(), kTEXT, 0, 0, e.flags, e.date), nullptr);
            sysmem_freehandle(h);
        }
        EXPECT_EQ(xpcoll_endwrite(w), 0);
        object_free(w);
        t_xpcoll *x = xpcoll_open("m.zxf", tree.id(), fcc("zx@c"), 0, 0, nullptr);
        EXPECT_NE(x, nullptr);
        // The merge opens and closes entries, and without a reference the first close would
        // release x. TearDown frees the collective whatever its count, so tests need not give this
        // back.
        if (x) xpcoll_reference(x);
        return x;
    }
    t_xpcentry *entry(t_xpcoll *x, const char *name) { return xpcoll_getnamedentry(x, name); }
    // The one folder inside a folder whose name starts with prefix.
    std::vector<std::string> folders_in(const std::string &rel, const std::string &prefix) {
        // Gives an empty list when the folder can't be opened, so callers check the size before
        // using an element. The type isn't checked: a file whose name starts with the prefix would
        // be listed too.
        std::vector<std::string> out;
        t_folderstate *f = path_openfolder(tree.id(rel));
        if (!f) return out;
        char name[PATH_CHAR_MAX];
        t_uint32 type = 0;
        while (path_foldernextfile(f, &type, name, 0))
            if (std::string(name).rfind(prefix, 0) == 0) out.push_back(name);
        path_closefolder(f);
        return out;
    }
    TempTree tree;
    size_t m_before = 0;
    short m_default = 0;
};

TEST(MergeState, StatesFollowTheDatesAndSizes) {
    // State 1 has no disk file, shown by a disk date of 0. 2 means the collective's date is newer
    // and 3 the disk's. With equal dates the sizes decide between 5, the same, and 4, different. A
    // plug-in of type iLaX with sizes 5 and 6 is still 5, as its size isn't compared.
    struct Case {
        t_uint32 date, size, diskdate, disksize;
        t_fourcc type;
        t_atom_long state;
    } cases[] = {
        {10, 5, 0, 0, kTEXT, 1},  {10, 5, 20, 5, kTEXT, 3},      {20, 5, 10, 5, kTEXT, 2},
        {10, 5, 10, 5, kTEXT, 5}, {10, 5, 10, 6, fcc("iLaX"), 5}, {10, 5, 10, 6, kTEXT, 4},
    };
    for (const Case &c : cases) {
        t_xpcentry e = {};
        e.e_moddate = c.date;
        e.e_size = c.size;
        e.e_diskmoddate = c.diskdate;
        e.e_disksize = c.disksize;
        e.e_type = c.type;
        EXPECT_EQ(xpcentry_mergestate(&e), c.state) << c.date << " " << c.diskdate;
        // The states 2 to 4 are conflicts: both versions exist and differ. Nothing needs deciding
        // when a file is missing on disk or is the same.
        EXPECT_EQ(xpcentry_isconflict(&e), c.state >= 2 && c.state <= 4 ? 1 : 0);
    }
}

TEST_F(Merge, InitmergeDecidesDefaultActionsAndCountsConflicts) {
    // One file for each state, each with a date a day before, a day after or equal to kBase, the
    // date of every entry below. same.txt has other text than its entry but the same length, 5,
    // and so counts as equal.
    disk("same.txt", "12345", kBase);
    disk("newer.txt", "x", kBase + kDay);
    disk("older.txt", "x", kBase - kDay);
    disk("sizes.txt", "xx", kBase);
    disk("low.txt", "x", kBase + kDay);
    t_xpcoll *x = make({{"Main.zampat", "{}", XPCENTRY_FLAG_MAIN | XPCENTRY_FLAG_OPENONLOAD, kBase},
                        {"new.txt", "n", 0, kBase},
                        {"same.txt", "54321", 0, kBase},
                        {"newer.txt", "c", 0, kBase},
                        {"older.txt", "c", 0, kBase},
                        {"sizes.txt", "c", 0, kBase},
                        {"low.txt", "c", XPCENTRY_FLAG_LOWPRIORITY, kBase},
                        {"lownew.txt", "c", XPCENTRY_FLAG_LOWPRIORITY, kBase}});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(xpcoll_initmerge(x, 0), 3); // low priority, and one without a disk file
    // Action 0 is unresolved, 1 keeps the disk's version and 2 takes the collective's. The main
    // patcher has no disk file but gets 1, because it is left out unless asked for. low.txt
    // conflicts, yet gives way to the disk without a question.
    struct Want {
        const char *name;
        t_atom_long action;
    } wants[] = {{"Main.zampat", 1}, {"new.txt", 2}, {"same.txt", 1}, {"newer.txt", 0},
                 {"older.txt", 0},   {"sizes.txt", 0}, {"low.txt", 1}, {"lownew.txt", 2}};
    for (const Want &w : wants) EXPECT_EQ(xpcentry_mergeaction(entry(x, w.name)), w.action) << w.name;
    EXPECT_EQ(xpcoll_numconflicts(x), 4); // newer, older, sizes, low
    // One fewer than the conflicts: low.txt is a conflict that already has an action.
    EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 3);
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, gensym("numunresolvedconflicts"))), 3);
    // The two are new.txt and lownew.txt, which have no disk file.
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, gensym("nummergeactionusecollective"))), 2);
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, gensym("haslowpriority"))), 1);
    // The main patcher takes part when asked.
    xpcoll_initmerge(x, 1);
    EXPECT_EQ(xpcentry_mergeaction(entry(x, "Main.zampat")), 2);

    // A choice survives a second pass while the disk file stays as it was;
    // touching the file resets it.
    xpcentry_setmergeaction(entry(x, "newer.txt"), XPCENTRY_MERGE_USEDISK);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 2);
    xpcoll_initmerge(x, 0);
    EXPECT_EQ(xpcentry_mergeaction(entry(x, "newer.txt")), XPCENTRY_MERGE_USEDISK);
    // Only the date changes, by one more day; text and size stay the same. That is enough to drop
    // the choice, because it was made about a file that is no longer the one on disk.
    disk("newer.txt", "x", kBase + 2 * kDay);
    xpcoll_initmerge(x, 0);
    EXPECT_EQ(xpcentry_mergeaction(entry(x, "newer.txt")), XPCENTRY_MERGE_UNRESOLVED);
    EXPECT_EQ(xpcoll_numunresolvedconflicts(x), 3);
}

TEST_F(Merge, MergingWritesChosenVersionsAndBacksUpWhatItReplaces) {
    disk("older.txt", "old disk", kBase - kDay);
    disk("newer.txt", "new disk", kBase + kDay);
    disk("open.txt", "untouched", kBase + kDay);
    t_xpcoll *x = make({{"Device.zampat", "{}", XPCENTRY_FLAG_MAIN, kBase},
                        {"new.txt", "fresh", 0, kBase},
                        {"older.txt", "collective", 0, kBase},
                        {"newer.txt", "collective", 0, kBase},
                        {"open.txt", "collective", 0, kBase}});
    ASSERT_NE(x, nullptr);
    xpcoll_initmerge(x, 0);
    // Choices are made after xpcoll_initmerge, which fills in the states and default actions.
    // open.txt is deliberately given none.
    xpcentry_setmergeaction(entry(x, "older.txt"), XPCENTRY_MERGE_USECOLLECTIVE);
    xpcentry_setmergeaction(entry(x, "newer.txt"), XPCENTRY_MERGE_USEDISK);
    PostCapture posts;
    // The destination is built from three parts: the folder dest, the name devfiles, and a folder
    // named after the main patcher, Device.zampat.
    EXPECT_EQ(xpcoll_merge(x, nullptr, tree.id("dest"), gensym("devfiles"), 0), 0);

    // No disk file: written into the device's folder, with the entry's date.
    EXPECT_EQ(slurp(tree.sys("dest/devfiles/Device.zampat/new.txt")), "fresh");
    t_uint32 date = 0;
    path_getfilemoddate("new.txt", tree.id("dest/devfiles/Device.zampat"), &date);
    EXPECT_EQ(date, kBase);
    // The collective's version replaced the disk file after a backup.
    EXPECT_EQ(slurp(tree.sys("disk/older.txt")), "collective");
    // What a merge sets aside goes into a folder of its own inside the device's folder, whichever
    // side it came from.
    const std::vector<std::string> discard = folders_in("dest/devfiles/Device.zampat", "discarded_");
    ASSERT_EQ(discard.size(), 1u);
    const std::string d = "dest/devfiles/Device.zampat/" + discard[0];
    EXPECT_EQ(slurp(tree.sys(d + "/older.txt")), "old disk");
    // The disk's version stays; the collective's is put aside.
    EXPECT_EQ(slurp(tree.sys("disk/newer.txt")), "new disk");
    EXPECT_EQ(slurp(tree.sys(d + "/newer.txt")), "collective");
    // Unresolved: nothing written.
    EXPECT_EQ(slurp(tree.sys("disk/open.txt")), "untouched");
    EXPECT_TRUE(posts.has("xpcentry_merge: mergeaction is unknown\n", 3)) << posts.dump();
    EXPECT_TRUE(posts.contains("file written to ")) << posts.dump();
    EXPECT_TRUE(posts.contains("copied original disk file from ")) << posts.dump();
    EXPECT_TRUE(posts.contains("backing up file: ")) << posts.dump();
    // The device's folder joined the search path.
    const short dev = tree.id("dest/devfiles/Device.zampat");
    bool listed = false;
    for (t_pathlink *e = g_pathlist_search; e; e = e->l_next) listed |= e->l_path == dev;
    EXPECT_TRUE(listed);
    // The search path belongs to the whole process, so the folder is taken off again before other
    // tests search for files.
    path_removepath(dev);

    // A second pass in the same second gets a discarded-files folder of its own.
    xpcoll_initmerge(x, 0);
    xpcentry_setmergeaction(entry(x, "older.txt"), XPCENTRY_MERGE_USECOLLECTIVE);
    // Changing the disk file makes the next xpcoll_initmerge drop the choice, so it has to be made
    // again before merging. The new text also gives the second pass something to back up.
    disk("older.txt", "second disk", kBase - kDay);
    xpcoll_initmerge(x, 0);
    xpcentry_setmergeaction(entry(x, "older.txt"), XPCENTRY_MERGE_USECOLLECTIVE);
    xpcoll_merge(x, nullptr, tree.id("dest"), gensym("devfiles"), 0);
    path_removepath(dev);
    EXPECT_EQ(folders_in("dest/devfiles/Device.zampat", "discarded_").size(), 2u);
}

TEST_F(Merge, NothingOnDiskIsReplacedWithoutItsBackup) {
    disk("older.txt", "keep me", kBase - kDay);
    t_xpcoll *x = make({{"older.txt", "collective", 0, kBase}, {"new.txt", "n", 0, kBase}});
    ASSERT_NE(x, nullptr);
    xpcoll_initmerge(x, 0);
    xpcentry_setmergeaction(entry(x, "older.txt"), XPCENTRY_MERGE_USECOLLECTIVE);
    // Without a device-files folder there is nowhere to back up to, and
    // nowhere to put a file that has no disk file.
    PostCapture posts;
    xpcoll_merge(x, nullptr, tree.id("dest"), gensym(""), 0);
    // Replacing a file depends on its backup. When the copy can't be made, the disk's version must
    // stay, even though the collective's was chosen.
    EXPECT_EQ(slurp(tree.sys("disk/older.txt")), "keep me");
    EXPECT_TRUE(posts.contains("error copying original disk file from ")) << posts.dump();
    EXPECT_TRUE(posts.contains("error writing file to ")) << posts.dump();
    // Neither the search, given no folder, nor dest itself may hold the new file: without a place
    // of its own it isn't put somewhere else instead.
    EXPECT_EQ(path_exists(0, "new.txt"), 0);
    EXPECT_EQ(path_exists(tree.id("dest"), "new.txt"), 0);
}

TEST_F(Merge, AMergeThatWritesNothingAddsNothingToTheSearchPath) {
    // Same date and same length, 3 bytes, so the merge sees equal files despite the different
    // text. The default keeps the disk's version and leaves nothing to write.
    disk("same.txt", "abc", kBase);
    t_xpcoll *x = make({{"same.txt", "xyz", 0, kBase}});
    ASSERT_NE(x, nullptr);
    xpcoll_initmerge(x, 0);
    EXPECT_EQ(xpcentry_mergeaction(entry(x, "same.txt")), 1);
    t_atom_long before = 0;
    for (t_pathlink *e = g_pathlist_search; e; e = e->l_next) before++;
    xpcoll_merge(x, nullptr, tree.id("dest"), gensym("devfiles"), 0);
    t_atom_long after = 0;
    for (t_pathlink *e = g_pathlist_search; e; e = e->l_next) after++;
    EXPECT_EQ(after, before);
    // The folders for the device are made when something is written, not in advance.
    EXPECT_EQ(path_exists(tree.id("dest"), "devfiles"), 0);
}

} // namespace

namespace {

// A plug-in bundle folder "<name>.zxo" holding an executable with a text.
void bundle(TempTree &tree, const std::string &rel, const std::string &base, const std::string &text) {
    // Folders are made from the outside in, as each needs its parent to exist.
    tree.dir(rel);
    tree.dir(rel + "/Contents");
    tree.dir(rel + "/Contents/MacOS");
    tree.file(rel + "/Contents/MacOS/" + base, text);
}

TEST_F(Merge, ABundleIsReplacedWholeAfterItsBackup) {
    tree.dir("src");
    bundle(tree, "src/plug.zxo", "plug", "new code");
    bundle(tree, "disk/plug.zxo", "plug", "old code");
    // This file isn't in the new bundle. It tells replacing the bundle whole from writing the new
    // parts over the old ones.
    tree.file("disk/plug.zxo/Contents/MacOS/stale", "left over");
    // The date is that of the bundle's folder, which is compared as if it were a single file. It
    // is set once the contents are in place, since adding to a folder can change its date.
    ASSERT_EQ(path_setfilemoddate("plug.zxo", tree.id("disk"), kBase - kDay), 0);
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("b.zxf", tree.id(), &w), 0);
    ASSERT_EQ(xpcoll_addmachoextern(w, "plug.zxo", tree.id("src"), kBase, 0), 0);
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    t_xpcoll *x = xpcoll_open("b.zxf", tree.id(), fcc("zx@c"), 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    xpcoll_reference(x);
    xpcoll_initmerge(x, 0);
    t_xpcentry *e = xpcoll_getnamedentry(x, "plug.zxo");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(xpcentry_mergestate(e), 2); // the collective's is newer
    xpcentry_setmergeaction(e, XPCENTRY_MERGE_USECOLLECTIVE);
    PostCapture posts;
    xpcoll_merge(x, nullptr, tree.id("dest"), gensym("devfiles"), 0);
    EXPECT_EQ(slurp(tree.sys("disk/plug.zxo/Contents/MacOS/plug")), "new code") << posts.dump();
    struct stat st;
    // A failing stat means the stale file is gone, so the old bundle was removed and not merged
    // with the new one.
    EXPECT_NE(stat(tree.sys("disk/plug.zxo/Contents/MacOS/stale").c_str(), &st), 0);
    t_uint32 date = 0;
    path_getfilemoddate("plug.zxo", tree.id("disk"), &date);
    // The folder takes the entry's date, so a later comparison finds the two equal.
    EXPECT_EQ(date, kBase);
    // Without a main patcher the device gets a unique name.
    const std::vector<std::string> device = folders_in("dest/devfiles", "u");
    ASSERT_EQ(device.size(), 1u) << posts.dump();
    const std::string dev = "dest/devfiles/" + device[0];
    path_removepath(tree.id(dev));
    const std::vector<std::string> discard = folders_in(dev, "discarded_");
    ASSERT_EQ(discard.size(), 1u) << posts.dump();
    const std::string d = dev + "/" + discard[0] + "/plug.zxo/Contents/MacOS/";
    // The backup holds the whole old bundle, including the file that had no counterpart in the
    // collective.
    EXPECT_EQ(slurp(tree.sys(d + "plug")), "old code");
    EXPECT_EQ(slurp(tree.sys(d + "stale")), "left over");
    xpcoll_dereference(x);
}

} // namespace
