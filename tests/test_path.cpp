// The path table and path IDs, folder records, and the fixed folders.
#include "zam_test_support.h"

#include "core/files/path_internal.h"
#include "zam/zam.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks how folders map to negative 16-bit path IDs, first on private tables filled with made-up
// records and then on the kernel's own table with folders on disk. The Folders fixture builds a
// small tree with a symlink and a plain file, so that one folder can be reached under several
// spellings. The kernel's table and the default folder are shared by the whole process, so tests
// measure the table before and after, or put back what they change. The last tests compare the
// application, temporary and kernel folders with what the system reports, and pin the answers of
// older entry points.
t_pathobject fake_record(const std::string &name) {
    t_pathobject rec;
    memset(&rec, 0, sizeof rec);
    strcpy(rec.po_ref.fsr_name, name.c_str());
    return rec;
}

// ---------------------------------------------------------------------------
// The table itself, on tables of its own.
// ---------------------------------------------------------------------------

TEST(PathTable, GrowsBy512AndKeepsEarlierIDs) {
    // The table starts with 1024 slots, grows by 512 and is limited to 32768. Slot 0 gives no ID,
    // so 1023 records fill it without growth.
    zampath::PathTable t(1024, 512, 32768);
    std::vector<short> ids;
    for (int i = 0; i < 1023; ++i) {
        t_pathobject rec = fake_record("/f/" + std::to_string(i));
        ids.push_back(t.genpath(&rec));
    }
    EXPECT_EQ(t.size(), 1024u);
    EXPECT_EQ(ids.front(), -1);
    EXPECT_EQ(ids.back(), -1023);
    // Record 1024 needs slot 1024, one past the last index 1023, so the size goes from 1024 to
    // 1024 + 512 = 1536.
    t_pathobject next = fake_record("/f/next");
    EXPECT_EQ(t.genpath(&next), -1024);
    EXPECT_EQ(next.po_id, -1024);
    EXPECT_EQ(t.size(), 1536u);
    // Samples indices 0, 101, 202 and so on up to 1010. Growing must leave both the name and the
    // ID of earlier records readable through copy().
    for (int i = 0; i < 1023; i += 101) {
        t_pathobject out;
        ASSERT_EQ(t.copy(ids[static_cast<size_t>(i)], &out), 0);
        EXPECT_EQ(std::string(out.po_ref.fsr_name), "/f/" + std::to_string(i));
        EXPECT_EQ(out.po_id, ids[static_cast<size_t>(i)]);
    }
}

TEST(PathTable, AnEqualRecordGetsTheRegisteredID) {
    zampath::PathTable t(8, 4, 64);
    // Records a and a2 are separate objects with the same name, so a match has to come from their
    // contents and not from their address.
    t_pathobject a = fake_record("/a"), a2 = fake_record("/a"), b = fake_record("/b");
    EXPECT_EQ(t.genpath(&a), -1);
    EXPECT_EQ(t.genpath(&b), -2);
    EXPECT_EQ(t.lookup(&a2), -1);
    EXPECT_EQ(a2.po_id, -1);
    t_pathobject c = fake_record("/c");
    // lookup() searches without registering: an unknown record gets 0, and the high-water mark
    // stays at the 2 slots taken by a and b.
    EXPECT_EQ(t.lookup(&c), 0);
    EXPECT_EQ(c.po_id, 0);
    EXPECT_EQ(t.highwater(), 2u);
    // A record that carries an ID keeps it.
    t_pathobject own = fake_record("/zzz");
    // The ID -2 belongs to "/b" while the name "/zzz" is unregistered. Getting -2 back without a
    // new slot shows that the carried ID decides before the name is looked at.
    own.po_id = -2;
    EXPECT_EQ(t.genpath(&own), -2);
    EXPECT_EQ(t.highwater(), 2u);
}

TEST(PathTable, StopsAtTheLastSixteenBitIDInsteadOfWrapping) {
    // The real limit: slots 1 to 32,767.  The next folder is refused; no ID
    // ever turns positive (the collectives' numbers).
    zampath::PathTable t(1024, 512, 32768);
    short last = 0;
    for (int i = 1; i <= 32767; ++i) {
        t_pathobject rec = fake_record("/n/" + std::to_string(i));
        last = t.genpath(&rec);
        // ASSERT ends the loop at the first bad ID instead of reporting thousands of them. Slot
        // 32769, if it were ever used, would give -32769, which as a short turns into 32767.
        ASSERT_LT(last, 0) << i;
    }
    EXPECT_EQ(last, -32767);
    // Capturing starts after the table has been filled, so the count below covers just the two
    // refused records.
    PostCapture posts;
    t_pathobject more = fake_record("/n/more"), again = fake_record("/n/again");
    EXPECT_EQ(t.genpath(&more), 0);
    EXPECT_EQ(more.po_id, 0);
    // The second refusal answers 0 as well but adds no post, which is why the count stays at 1
    // after two failures.
    EXPECT_EQ(t.genpath(&again), 0);
    EXPECT_TRUE(posts.has("path table is full: no more folders can be given a path ID", 1)) << posts.dump();
    EXPECT_EQ(posts.count(), 1u);
    // Registered folders are still found.
    t_pathobject known = fake_record("/n/5");
    EXPECT_EQ(t.genpath(&known), -5);
}

TEST(PathTable, ConcurrentRequestsForOneFolderGetOneID) {
    zampath::PathTable t(16, 16, 4096);
    // One result vector for each thread, so the threads share nothing but the table and the
    // results need no lock.
    std::vector<std::vector<short>> seen(8);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 200; ++i) {
                // The eight threads ask for the same 200 names in the same order, so their ID
                // sequences can be compared whole. A name registered twice in a race would push
                // the high-water mark above 200.
                t_pathobject rec = fake_record("/c/" + std::to_string(i));
                seen[static_cast<size_t>(k)].push_back(t.genpath(&rec));
            }
        });
    for (auto &th : threads) th.join();
    for (int k = 1; k < 8; ++k) EXPECT_EQ(seen[static_cast<size_t>(k)], seen[0]);
    EXPECT_EQ(t.highwater(), 200u);
}

// ---------------------------------------------------------------------------
// The kernel's table with real folders.
// ---------------------------------------------------------------------------

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zam_path_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The resolved name is kept because records hold resolved names: if /tmp were itself a
        // link, comparing fsr_name with m_dir would fail. realpath() allocates the result here,
        // hence the free().
        char *real = realpath(tmpl, nullptr);
        m_dir = real;
        free(real);
        ASSERT_EQ(mkdir((m_dir + "/a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_dir + "/a/b").c_str(), 0755), 0);
        ASSERT_EQ(symlink((m_dir + "/a").c_str(), (m_dir + "/alias").c_str()), 0);
        int fd = open((m_dir + "/file.txt").c_str(), O_CREAT | O_WRONLY, 0644);
        close(fd);
        m_path = id_of(m_dir);
        ASSERT_LT(m_path, 0);
    }
    void TearDown() override { path_deletefolder(m_path, nullptr); }
    // Gives the ID of an existing folder, registering it when it is new to the table, and 0 for a
    // plain file or a missing item.
    static short id_of(const std::string &sys) {
        t_fsref ref;
        strcpy(ref.fsr_name, sys.c_str());
        return path_fromfsref(&ref);
    }
    std::string m_dir;
    short m_path = 0;
};

TEST_F(Folders, OneFolderHasOneIDWhateverItsName) {
    // SetUp has already registered m_dir, so the first request for "a" must raise the mark by
    // exactly one. The later spellings must leave it there.
    size_t before = zampath::table().highwater();
    short a = id_of(m_dir + "/a");
    ASSERT_LT(a, 0);
    size_t after = zampath::table().highwater();
    EXPECT_EQ(id_of(m_dir + "/a/"), a);
    // The way through "b" must not register "b" either, or the mark would move past the value in
    // after.
    EXPECT_EQ(id_of(m_dir + "/./a/b/.."), a);
    EXPECT_EQ(id_of(m_dir + "/alias"), a);
    short vianame = 0;
    ASSERT_EQ(path_getpath(m_path, "alias", &vianame), 0);
    EXPECT_EQ(vianame, a);
    // A round trip through the kernel's own path form: the text made from folder and name has to
    // lead back to the same ID.
    char abs[PATH_CHAR_MAX];
    ASSERT_EQ(path_topathname(m_path, "a", abs), 0);
    short viapath = 0;
    char file[PATH_CHAR_MAX];
    ASSERT_EQ(path_frompathname(abs, &viapath, file), 0);
    EXPECT_EQ(viapath, a);
    EXPECT_EQ(zampath::table().highwater(), after);
    EXPECT_EQ(after, before + 1);
}

TEST_F(Folders, OnlyFoldersGetIDs) {
    EXPECT_EQ(id_of(m_dir + "/file.txt"), 0);
    EXPECT_EQ(id_of(m_dir + "/none"), 0);
    t_pathobject rec;
    t_fsref ref;
    strcpy(ref.fsr_name, (m_dir + "/file.txt").c_str());
    EXPECT_EQ(pathobject_fromfsref(&rec, &ref), -1);
    short out = 0;
    EXPECT_EQ(path_getpath(m_path, "file.txt", &out), -1);
    // Both ".." and "a/b" exist on disk and are still refused: path_getpath takes the name of one
    // item directly inside the folder, not a route.
    EXPECT_EQ(path_getpath(m_path, "..", &out), -1);
    EXPECT_EQ(path_getpath(m_path, "a/b", &out), -1);
    EXPECT_EQ(pathobject_fromstring(&rec, (m_dir + "/file.txt").c_str()), -1);
}

TEST_F(Folders, RecordsCopyOutAndCompare) {
    t_pathobject rec, again, other;
    ASSERT_EQ(pathobject_frompath(&rec, m_path), 0);
    EXPECT_EQ(rec.po_id, m_path);
    EXPECT_EQ(std::string(rec.po_ref.fsr_name), m_dir);
    t_pathobject *mine = path_indexlookup(m_path);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->po_id, m_path);
    ASSERT_EQ(pathobject_fromstring(&again, m_dir.c_str()), 0);
    EXPECT_EQ(again.po_id, m_path); // found in the table
    EXPECT_TRUE(pathobject_equal(&rec, &again));
    ASSERT_EQ(pathobject_frompath(&other, id_of(m_dir + "/a")), 0);
    EXPECT_FALSE(pathobject_equal(&rec, &other));
    // Without IDs the references decide.
    t_pathobject x = fake_record(m_dir), y = fake_record(m_dir);
    EXPECT_TRUE(pathobject_equal(&x, &y));
    EXPECT_FALSE(pathobject_equal(&x, nullptr));
    t_pathobject *copy = pathobject_newfrompath(m_path);
    ASSERT_NE(copy, nullptr);
    // The new record is a separate allocation that the caller frees with sysmem_freeptr. The
    // pointer from path_indexlookup is not the caller's to free.
    EXPECT_NE(copy, mine);
    EXPECT_TRUE(pathobject_equal(copy, mine));
    sysmem_freeptr(copy);
}

TEST_F(Folders, ParentsSubfoldersNamesAndRoots) {
    // Both folders are registered first, so the walks up and down below can be checked against
    // known IDs.
    short a = id_of(m_dir + "/a"), b = id_of(m_dir + "/a/b");
    t_pathobject rec, up, sub;
    ASSERT_EQ(pathobject_frompath(&rec, b), 0);
    ASSERT_EQ(pathobject_getparent(&rec, &up), 0);
    EXPECT_EQ(up.po_id, a);
    ASSERT_EQ(pathobject_subfolder(&up, "b", &sub), 0);
    EXPECT_EQ(sub.po_id, b);
    EXPECT_EQ(pathobject_subfolder(&up, "missing", &sub), -1);
    char name[PATH_CHAR_MAX];
    short parent = 0;
    ASSERT_EQ(path_getname(b, name, &parent), 0);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(parent, a);
    EXPECT_EQ(path_isroot(b), 0);
    t_pathobject root = fake_record("/");
    // The root test answers -1 for yes and 0 for no, so callers should test for nonzero and not
    // for 1.
    EXPECT_EQ(pathobject_isroot(&root), -1);
    EXPECT_EQ(pathobject_getparent(&root, &up), -1);
    ASSERT_EQ(pathobject_getname(&root, name), 0);
    EXPECT_STREQ(name, "Boot");
    short rootid = id_of("/");
    ASSERT_EQ(path_getname(rootid, name, &parent), 0);
    // The variable still held the ID of "a" from the call above, so 0 here shows that the call
    // writes "no parent" and does not leave the old value.
    EXPECT_EQ(parent, 0);
    char abs[PATH_CHAR_MAX];
    // An empty name means the folder itself; for the root that gives the volume name followed by a
    // slash.
    ASSERT_EQ(path_topathname(rootid, "", abs), 0);
    EXPECT_STREQ(abs, "Boot:/");
}

// The older file record names a file of a known folder, also one
// still to be made, or the folder itself.
TEST_F(Folders, OlderFileRecordsOfFilesAndFolders) {
    struct Case {
        const char *name;
        short result;
        std::string sys; // empty: left as it was
    };
    // The two errors differ in what they leave behind. PATH_ERR_NOTFOUND still fills in the
    // record, so a caller can create "new.txt" from it, while PATH_ERR_BADNAME leaves the record
    // as it was.
    const Case cases[] = {
        {"file.txt", 0, m_dir + "/file.txt"},
        {"a", 0, m_dir + "/a"},
        {nullptr, 0, m_dir},
        {"", 0, m_dir},
        {"new.txt", PATH_ERR_NOTFOUND, m_dir + "/new.txt"},
        {"a/b", PATH_ERR_BADNAME, ""},
        {"..", PATH_ERR_BADNAME, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        t_fsref ref;
        // A marker text, so that a record left alone can be told from one that was written.
        strcpy(ref.fsr_name, "untouched");
        EXPECT_EQ(path_tospec_obsolete(m_path, c.name, &ref), c.result);
        EXPECT_EQ(std::string(ref.fsr_name), c.sys.empty() ? std::string("untouched") : c.sys);
    }
    t_fsref ref;
    EXPECT_EQ(path_tospec_obsolete(m_path, "file.txt", nullptr), -1);
    EXPECT_EQ(path_tospec_obsolete(-30000, "file.txt", &ref), -1);
    EXPECT_EQ(path_tospec_obsolete(5, "file.txt", &ref), -1); // inside a collective
}

TEST(PathIDs, TheDefaultFolderAndBadIDs) {
    short saved = zampath::default_folder();
    t_pathobject rec;
    // ID 0 stands for the default folder. With the default itself set to 0 there is nothing to
    // fall back on and the calls fail; the saved value goes back at once because the setting is
    // shared.
    zampath::set_default_folder(0);
    EXPECT_EQ(pathobject_frompath(&rec, 0), -1);
    EXPECT_EQ(path_openfolder(0), nullptr);
    zampath::set_default_folder(saved);
    ASSERT_EQ(pathobject_frompath(&rec, 0), 0);
    EXPECT_EQ(rec.po_id, path_getapppath());

    // Positive IDs are collectives, never folders; IDs beyond the table are
    // nothing, without a word.
    PostCapture posts;
    for (short id : {short(1), short(10), short(32767), short(-32767), short(-20000)}) {
        EXPECT_EQ(pathobject_frompath(&rec, id), -1) << id;
        EXPECT_EQ(path_openfolder(id), nullptr) << id;
        short made = 0;
        EXPECT_EQ(path_createfolder(id, "x", &made), -1) << id;
        // path_indexlookup is tried with the negative IDs alone, as those are the ones that can
        // name a slot.
        if (id < 0) {
            EXPECT_EQ(path_indexlookup(id), nullptr) << id;
        }
    }
    EXPECT_EQ(pathobject_frompath(nullptr, saved), -1);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

TEST(FixedFolders, ApplicationSupportTemporaryFolders) {
    char exe[PATH_CHAR_MAX];
    // readlink() adds no terminating zero, so one byte of the buffer is held back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string dir(exe);
    dir.resize(dir.rfind('/'));
    t_pathobject rec;
    ASSERT_EQ(pathobject_frompath(&rec, path_getapppath()), 0);
    EXPECT_EQ(std::string(rec.po_ref.fsr_name), dir);
    // No "Velmor '19" beside the test program: the support folder is the
    // application folder.
    EXPECT_EQ(path_getsupportpath(), path_getapppath());
    EXPECT_EQ(path_contentspath(), 0);
    short res = 0;
    ASSERT_EQ(path_getappresourcespath(&res), 0);
    EXPECT_EQ(res, path_getapppath());

    short temp = path_tempfolder();
    ASSERT_LT(temp, 0);
    // A second call gives the same folder, so callers in one process share a single temporary
    // folder.
    EXPECT_EQ(path_tempfolder(), temp);
    ASSERT_EQ(pathobject_frompath(&rec, temp), 0);
    struct stat st;
    ASSERT_EQ(stat(rec.po_ref.fsr_name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    t_symbol *s = gensym("##temppath##");
    ASSERT_NE(s->s_thing, nullptr);
    // The symbol's s_thing carries a function address instead of an object, hence the cast by way
    // of void* before the call.
    auto fn = reinterpret_cast<short (*)(void)>(reinterpret_cast<void *>(s->s_thing));
    EXPECT_EQ(fn(), temp);

    // The host plug-in edition's folder: the one that holds the kernel.
    Dl_info info;
    // dladdr() names the binary that contains path_init, which is the kernel. realpath() is needed
    // because the loader may report a relative or linked name.
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&path_init), &info), 0);
    char *lib = realpath(info.dli_fname, nullptr);
    std::string libdir(lib);
    free(lib);
    libdir.resize(libdir.rfind('/'));
    ASSERT_EQ(path_zokf_apppath(&rec), 0);
    EXPECT_EQ(std::string(rec.po_ref.fsr_name), libdir);
}

TEST(FixedFolders, OlderEntriesAnswerTheirFixedValues) {
    EXPECT_EQ(path_setactionpath(-1), 0);
    EXPECT_EQ(path_getlibraryspec(nullptr), -1);
    EXPECT_EQ(path_verbose(), 0);
    char *a = path_returnname("abc");
    EXPECT_STREQ(a, "abc");
    // This compares pointers, not texts: both calls answer in the same buffer, so a result has to
    // be used or copied before the next call.
    EXPECT_EQ(path_returnname("xyz"), a);
    std::string big(PATH_CHAR_MAX + 10, 'q');
    // A name that is too long gives an empty string and not a shortened one.
    EXPECT_STREQ(path_returnname(big.c_str()), "");
    t_uint32 type = 1;
    const t_uint32 list[] = {ZAM_FOURCC('J', 'S', 'O', 'N'), ZAM_FOURCC('T', 'E', 'X', 'T')};
    EXPECT_EQ(path_extension("p.zampat", &type, list, 2), 1);
    EXPECT_EQ(type, ZAM_FOURCC('J', 'S', 'O', 'N'));
    EXPECT_EQ(path_extension("p.zxo", &type, list, 2), 0);
    // type still held 'JSON' from the call above, so 0 shows that a suffix outside the list clears
    // it.
    EXPECT_EQ(type, 0u);
}

} // namespace
