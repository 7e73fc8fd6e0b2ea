// File watching: owners are told on the main thread when a watched file or
// folder changes.
#include "search_test_support.h"
#include "zam_test_support.h"

#include <string>
#include <vector>

namespace {

// An owner that records its "filechanged" calls.
struct Owner {
    // The header has to come first: object_alloc's result is cast straight to Owner, and the
    // message system hands the same pointer to owner_filechanged.
    t_object ob;
    // A pointer, not a vector by value: the class is registered with a bare size and no
    // constructor, so a vector in here would never be constructed.
    std::vector<std::pair<std::string, t_atom_long>> *calls;
};

// A null name is recorded as "<null>" to keep it apart from the empty name, which
// AFolderWatcherTellsOfNewEntriesWithAnEmptyName expects from a folder.
void *owner_filechanged(Owner *x, char *name, t_atom_long path) {
    x->calls->emplace_back(name ? name : "<null>", path);
    return nullptr;
}

// The static runs the registration once per process, on first use; later tests get the same class
// back. A_CANT means the arguments arrive as raw C values, so the signature of owner_filechanged
// must match what the watcher passes.
t_class *owner_class() {
    static t_class *c = [] {
        t_class *k = class_new("fwtest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, as_method(owner_filechanged), "filechanged", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

class FileWatch : public ::testing::Test {
protected:
    void SetUp() override {
        owner = static_cast<Owner *>(object_alloc(owner_class()));
        ASSERT_NE(owner, nullptr);
        // owner_filechanged uses this pointer unchecked, so it is set before the first pump can
        // deliver anything.
        owner->calls = &calls;
        pump_for(20); // whatever an earlier test left queued
    }
    void TearDown() override {
        // Watchers go before the owner, because they were made with a pointer to it.
        for (t_object *w : watchers) object_free(w);
        object_free(owner);
    }
    t_object *watch(short path, const char *name) {
        t_object *w = filewatcher_new(&owner->ob, path, name);
        EXPECT_NE(w, nullptr);
        // Whatever lands in this list is freed by TearDown, so a test must not free such a watcher
        // itself.
        if (w) watchers.push_back(w);
        return w;
    }
    // Waits for a total, not for new calls: the list is not cleared within a test, so told(2)
    // after told(1) waits for one more. More than n calls also satisfy it, which is why tests pump
    // on and then compare the exact size.
    bool told(size_t n) {
        return pump_until([&] { return calls.size() >= n; });
    }

    TempTree tree;
    Owner *owner = nullptr;
    std::vector<std::pair<std::string, t_atom_long>> calls;
    std::vector<t_object *> watchers;
};

TEST_F(FileWatch, EverySaveOfAWatchedFileTellsTheOwnerOnce) {
    tree.dir("d");
    tree.file("d/watched.txt", "one");
    tree.file("d/other.txt", "x");
    short d = tree.id("d");
    t_object *w = watch(d, "watched.txt");
    filewatcher_start(w);
    // Starting alone must not count as a change, so time is given for a stray call to arrive.
    pump_for(100);
    EXPECT_TRUE(calls.empty());

    tree.file("d/watched.txt", "two");
    ASSERT_TRUE(told(1));
    EXPECT_EQ(calls[0].first, "watched.txt");
    EXPECT_EQ(calls[0].second, d);
    // A second save within the same second, of the same length, and with
    // a modification date that reads the same (as file systems with coarse
    // dates give it) is seen too.
    struct stat before;
    ASSERT_EQ(stat(tree.sys("d/watched.txt").c_str(), &before), 0);
    tree.file("d/watched.txt", "six");
    // UTIME_OMIT leaves the access time alone and the second entry puts back the modification time
    // read before the save. "two" and "six" are both three bytes, so neither length nor date gives
    // the save away.
    struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.sys("d/watched.txt").c_str(), times, 0), 0);
    ASSERT_TRUE(told(2));
    // told(2) would also pass with three calls; this wait lets a duplicate show up before the
    // exact count.
    pump_for(100);
    EXPECT_EQ(calls.size(), 2u);
    // Other files of the folder do not count.
    tree.file("d/other.txt", "y");
    pump_for(150);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(FileWatch, TheWatcherShowsItsDateStateAndFolder) {
    tree.dir("box");
    tree.file("box/item.txt");
    t_object *w = watch(tree.id("box"), "item.txt");
    // Named through its parent, yet the watcher reports the ID of "box" itself, the same one the
    // file watcher above was given.
    t_object *f = watch(tree.id(), "box");
    EXPECT_EQ(object_attr_getlong(w, gensym("path")), tree.id("box"));
    EXPECT_EQ(object_attr_getlong(f, gensym("path")), tree.id("box")); // the folder's own
    EXPECT_EQ(object_attr_getlong(w, gensym("started")), 0);
    filewatcher_start(w);
    EXPECT_EQ(object_attr_getlong(w, gensym("started")), 1);
    t_uint32 date = 0;
    ASSERT_EQ(path_getfilemoddate("item.txt", tree.id("box"), &date), 0);
    EXPECT_EQ(static_cast<t_uint32>(object_attr_getlong(w, gensym("moddate"))), date);
    // "started" and "path" are read-only.
    EXPECT_NE(object_attr_setlong(w, gensym("started"), 0), 0);
    EXPECT_NE(object_attr_setlong(w, gensym("path"), 5), 0);
    EXPECT_EQ(object_attr_getlong(w, gensym("started")), 1);
    EXPECT_EQ(object_attr_getlong(w, gensym("path")), tree.id("box"));
    filewatcher_stop(w);
    EXPECT_EQ(object_attr_getlong(w, gensym("started")), 0);
}

TEST_F(FileWatch, ForcingAnUpdateTellsTheOwnerOnceWithoutAChange) {
    tree.file("same.txt");
    t_object *w = watch(tree.id(), "same.txt");
    filewatcher_start(w);
    filewatcher_forceupdate(w);
    ASSERT_TRUE(told(1));
    EXPECT_EQ(calls[0].first, "same.txt");
    // The forced call must stay the only one, so a repeat gets time to arrive.
    pump_for(100);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(FileWatch, AFolderWatcherTellsOfNewEntriesWithAnEmptyName) {
    tree.dir("box");
    t_object *w = watch(tree.id(), "box"); // a folder's name watches the folder
    filewatcher_start(w);
    tree.file("box/new.txt");
    ASSERT_TRUE(told(1));
    EXPECT_EQ(calls[0].first, "");
    EXPECT_EQ(calls[0].second, tree.id("box"));
    // Made after the first call has arrived, so this creation has to bring a call of its own.
    tree.file("box/new2.txt");
    ASSERT_TRUE(told(2));
    // A change inside a file is no change of the folder.
    tree.file("box/new.txt", "changed contents");
    pump_for(150);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(FileWatch, AStoppedWatcherIsSilentUntilStartedAgain) {
    tree.file("s.txt", "a");
    t_object *w = watch(tree.id(), "s.txt");
    filewatcher_start(w);
    filewatcher_stop(w);
    // Written while the watcher is stopped; the wait that follows must bring nothing.
    tree.file("s.txt", "b");
    pump_for(150);
    EXPECT_TRUE(calls.empty());
    filewatcher_start(w);
    tree.file("s.txt", "c");
    ASSERT_TRUE(told(1));
}

TEST_F(FileWatch, ADeletedFileYieldsNoCall) {
    tree.file("del.txt");
    t_object *w = watch(tree.id(), "del.txt");
    filewatcher_start(w);
    tree.remove_item("del.txt");
    // Silence can't be waited for with told(), so the test pumps for a fixed time and then looks.
    pump_for(150);
    EXPECT_TRUE(calls.empty());
}

TEST_F(FileWatch, FreeingAWatcherWithAPendingNoticeCallsNobody) {
    tree.file("f.txt", "a");
    // Made directly and not through watch(), since the test frees it and TearDown would free it a
    // second time.
    t_object *w = filewatcher_new(&owner->ob, tree.id(), "f.txt");
    ASSERT_NE(w, nullptr);
    filewatcher_start(w);
    filewatcher_forceupdate(w);
    // Nothing is pumped between the forced update and this free, so the notice is still
    // undelivered when its watcher goes.
    object_free(w);
    pump_for(100);
    EXPECT_TRUE(calls.empty());
}

TEST_F(FileWatch, WatchersThatCannotStartSaySo) {
    {
        PostCapture posts;
        t_object *w = watch(tree.id(), "missing.txt");
        filewatcher_start(w);
        EXPECT_TRUE(posts.has("filewatcher_start: file [" + tree.absolute("missing.txt") + "] doesn't appear to exist",
                              0))
            << posts.dump();
        // Forcing an update on a watcher whose start failed must stay silent too; the check after
        // both blocks covers it.
        filewatcher_forceupdate(w);
        pump_for(50);
    }
    {
        // A collective's path ID is never watched.
        PostCapture posts;
        t_object *w = watch(10, "in-collective.txt");
        filewatcher_start(w);
        filewatcher_forceupdate(w);
        pump_for(50);
        // Unlike the missing file above, this start fails without posting a message.
        EXPECT_EQ(posts.count(), 0u) << posts.dump();
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(FileWatch, ManyWatchersOfOneFolderAreEachTold) {
    tree.file("a.txt", "1");
    tree.file("b.txt", "1");
    t_object *wa = watch(tree.id(), "a.txt");
    t_object *wb = watch(tree.id(), "b.txt");
    // A second watcher of the same file. One save of a.txt therefore makes two calls, one from wa
    // and one from wa2, and none from wb.
    t_object *wa2 = watch(tree.id(), "a.txt");
    filewatcher_start(wa);
    filewatcher_start(wb);
    filewatcher_start(wa2);
    tree.file("a.txt", "2");
    ASSERT_TRUE(told(2));
    pump_for(100);
    EXPECT_EQ(calls.size(), 2u);
    for (auto &c : calls) EXPECT_EQ(c.first, "a.txt");
    // Stopping one leaves the others watching.
    filewatcher_stop(wa);
    tree.file("b.txt", "2");
    ASSERT_TRUE(told(3));
    // Two calls came from a.txt, so index 2 is the first one made after the stop.
    EXPECT_EQ(calls[2].first, "b.txt");
}

} // namespace
