// File and folder operations by path ID.
#include "zam_test_support.h"

#include "core/files/path_internal.h"
#include "zam/zam.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr t_uint32 fcc(const char (&s)[5]) { return ZAM_FOURCC(s[0], s[1], s[2], s[3]); }

// A fresh folder of the test with its path ID.
class FileOps : public ::testing::Test {
protected:
    // Makes a new folder for each test and resolves its full name. Were the temporary folder
    // reached through a link, names built by sys() would otherwise differ from the resolved names
    // the path functions answer.
    void SetUp() override {
        char tmpl[] = "/tmp/zam_fileops_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char *real = realpath(tmpl, nullptr);
        // The string is copied into m_dir before the buffer that realpath allocated is freed.
        m_dir = real;
        free(real);
        m_path = id_of(m_dir);
        // Folder IDs are negative here. The tests use small positive numbers such as 3, 4 and 5 as
        // IDs that stand for no folder, and 0 together with a full name.
        ASSERT_LT(m_path, 0);
    }
    // The cleanup is a check too: path_deletefolder gets the folder's own ID with no name, and the
    // folder must then be gone from the disk.
    void TearDown() override {
        // A test may leave a folder without any permission bits, and its contents could not be
        // listed or deleted until they are put back.
        chmod_all(m_dir);
        EXPECT_EQ(path_deletefolder(m_path, nullptr), 0);
        struct stat st;
        EXPECT_NE(lstat(m_dir.c_str(), &st), 0);
    }
    // Answers the path ID of a folder given by its full name, by way of a reference filled in by
    // hand.
    static short id_of(const std::string &sys) {
        t_fsref ref;
        strcpy(ref.fsr_name, sys.c_str());
        return path_fromfsref(&ref);
    }
    static void chmod_all(const std::string &dir) {
        // The mode is set before opendir, because a folder with mode 0000 cannot be opened by an
        // ordinary user.
        chmod(dir.c_str(), 0755);
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                // Going into "." or ".." would never end or would climb out of the tree. Links
                // have another d_type than DT_DIR, so the walk does not follow them and leaves the
                // modes of their targets alone.
                if (n == "." || n == ".." || e->d_type != DT_DIR) continue;
                chmod_all(dir + "/" + n);
            }
            closedir(d);
        }
    }
    std::string sys(const std::string &rel) const { return m_dir + "/" + rel; }
    void write(const std::string &rel, const std::string &text) const {
        std::ofstream f(sys(rel), std::ios::binary);
        f << text;
    }
    // A file that cannot be opened reads as an empty string, so the tests compare with contents
    // that are not empty.
    std::string read(const std::string &rel) const {
        std::ifstream f(sys(rel), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // lstat looks at the item itself, so a link counts as existing even if its target is gone. The
    // deletion tests need this to tell a removed link from a dangling one.
    bool exists(const std::string &rel) const {
        struct stat st;
        return lstat(sys(rel).c_str(), &st) == 0;
    }
    // A failed ASSERT leaves only this helper; the test is marked as failed but runs on.
    void mkdir_(const std::string &rel) const { ASSERT_EQ(mkdir(sys(rel).c_str(), 0755), 0); }
    std::string m_dir;
    short m_path = 0;
};

// ---------------------------------------------------------------------------
// Information.
// ---------------------------------------------------------------------------

TEST_F(FileOps, InformationOfFilesFoldersAndLinks) {
    write("a.txt", "text");
    write("p.zampat", "{}");
    write("x.PAT", "plain text here\n");
    // The length of 6 covers the two leading bytes and "rest"; without it the string would stop at
    // the zero byte.
    write("c.PAT", std::string("\x02\x00rest", 6));
    write("noext", "abc");
    mkdir_("sub");
    ASSERT_EQ(symlink(sys("a.txt").c_str(), sys("alias.txt").c_str()), 0);
    struct Row {
        const char *name;
        short sniff;
        t_uint32 type;
        t_uint32 flags;
    };
    // Each row fixes one combination of name and sniff flag. "noext" has type 0 until its contents
    // are looked at, then TEXT; "x.PAT" and "c.PAT" share a suffix and differ only by contents;
    // the link answers the type of its target with the alias flag added.
    const Row rows[] = {
        {"a.txt", 0, fcc("TEXT"), 0},
        {"p.zampat", 0, fcc("JSON"), 0},
        {"x.PAT", 1, fcc("TEXT"), 0},
        {"c.PAT", 1, fcc("zamb"), 0},
        {"noext", 0, 0, 0},
        {"noext", 1, fcc("TEXT"), 0},
        {"sub", 0, PATH_TYPE_FOLDER, PATH_FILEINFO_FOLDER},
        {"alias.txt", 0, fcc("TEXT"), PATH_FILEINFO_ALIAS},
    };
    for (const auto &r : rows) {
        t_fileinfo info;
        // Filling the record with a pattern first shows that the call sets type, creator and flags
        // itself, including the ones that must be 0.
        memset(&info, 0xAB, sizeof info);
        ASSERT_EQ(path_extendedfileinfo(r.name, m_path, &info, nullptr, 0, r.sniff), 0) << r.name;
        EXPECT_EQ(info.type, r.type) << r.name;
        EXPECT_EQ(info.creator, 0u) << r.name;
        EXPECT_EQ(info.flags, r.flags) << r.name;
    }
    t_fileinfo info;
    EXPECT_EQ(path_fileinfo("missing", m_path, &info), -1);
    EXPECT_EQ(path_fileinfo("a.txt", 5, &info), -1);
    // A full name with path ID 0.
    ASSERT_EQ(path_fileinfo(sys("a.txt").c_str(), 0, &info), 0);
    EXPECT_EQ(info.type, fcc("TEXT"));
}

TEST_F(FileOps, ExistenceFoldersAndSizes) {
    write("f", "12345");
    mkdir_("d");
    ASSERT_EQ(symlink(sys("d").c_str(), sys("dlink").c_str()), 0);
    ASSERT_EQ(symlink(sys("gone").c_str(), sys("dangling").c_str()), 0);
    EXPECT_EQ(path_exists(m_path, "f"), 1);
    // The link's target was never made, yet the item named "dangling" is there, and existence is
    // about the item.
    EXPECT_EQ(path_exists(m_path, "dangling"), 1);
    EXPECT_EQ(path_exists(m_path, "nope"), 0);
    EXPECT_EQ(path_exists(0, sys("f").c_str()), 1);
    EXPECT_EQ(path_exists(3, "f"), 0);
    EXPECT_EQ(path_namesfolder(m_path, "d", 0), 1);
    EXPECT_EQ(path_namesfolder(m_path, "f", 0), 0);
    // A link to a folder is not itself counted as a folder in this call.
    EXPECT_EQ(path_namesfolder(m_path, "dlink", 0), 0);
    EXPECT_EQ(path_fileisresource("f", m_path), 0);
    t_uint32 size = 0;
    ASSERT_EQ(path_getfilesize("f", m_path, &size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(path_getfilesize("nope", m_path, &size), -1);
}

TEST_F(FileOps, ASizeBeyond32BitsIsAnErrorWithTheLowBits) {
    int fd = open(sys("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Five GiB is 5368709120 bytes, above the 4294967295 that 32 bits can hold.
    const off_t five_gib = static_cast<off_t>(5) << 30;
    // ftruncate sets the size without writing data, so the file takes hardly any room. On a file
    // system that refuses this the test is skipped, not failed.
    if (ftruncate(fd, five_gib + 7) != 0) {
        close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    close(fd);
    t_uint32 size = 0;
    EXPECT_EQ(path_getfilesize("big", m_path, &size), -1);
    // 5 GiB + 7 less 2^32 leaves 1 GiB + 7, which is 1073741831. The output holds these low bits
    // even though the call answers -1, so the error code has to be looked at before the size is
    // used.
    EXPECT_EQ(size, static_cast<t_uint32>((static_cast<uint64_t>(1) << 30) + 7));
    t_fileref ref;
    ASSERT_EQ(fileref_frompath(&ref, m_path, "big"), 0);
    uint64_t big = 0;
    // The call on a reference has a 64-bit output and answers the whole size without an error.
    ASSERT_EQ(fileref_getsize(&ref, &big), 0);
    EXPECT_EQ(big, static_cast<uint64_t>(five_gib) + 7);
}

TEST_F(FileOps, DatesAreSecondsSince1904) {
    write("f", "x");
    const t_uint32 date = 3786912000u; // 2024-01-01 00:00:00 UTC
    ASSERT_EQ(path_setfilemoddate("f", m_path, date), 0);
    t_uint32 got = 0;
    ASSERT_EQ(path_getfilemoddate("f", m_path, &got), 0);
    EXPECT_EQ(got, date);
    struct stat st;
    ASSERT_EQ(stat(sys("f").c_str(), &st), 0);
    // The two epochs lie 2082844800 seconds apart: 3786912000 - 2082844800 = 1704067200 in Unix
    // time.
    EXPECT_EQ(st.st_mtime, 1704067200);
    // The folder itself with an empty name.
    ASSERT_EQ(path_getfilemoddate("", m_path, &got), 0);
    t_uint32 folder = 0;
    // A folder's date can be asked for by ID alone or as an empty name within the ID, and both
    // ways must agree.
    ASSERT_EQ(path_getmoddate(m_path, &folder), 0);
    EXPECT_EQ(folder, got);
    ASSERT_EQ(path_getfilecreationdate("f", m_path, &got), 0);
    // The creation date depends on when the test runs, so it gets only a lower bound; 3000000000
    // seconds after 1904 falls in January 1999.
    EXPECT_GT(got, 3000000000u);

    t_fileref ref;
    ASSERT_EQ(fileref_frompath(&ref, m_path, "f"), 0);
    uint64_t mod = 0, acc = 0;
    // The two dates lie a minute apart, so a mix-up of modification and access time would show.
    const uint64_t newmod = 3786912000ull + 60, newacc = 3786912000ull + 120;
    // A null pointer stands for a date that is not to be set, and in fileref_getdates for one that
    // is not wanted.
    ASSERT_EQ(fileref_setdates(&ref, &newmod, &newacc, nullptr), 0);
    ASSERT_EQ(fileref_getdates(&ref, &mod, &acc, nullptr), 0);
    EXPECT_EQ(mod, newmod);
    EXPECT_EQ(acc, newacc);
    EXPECT_EQ(path_setfilemoddate("nope", m_path, date), -1);
}

TEST_F(FileOps, DatesPastThe32BitRangeClampInsteadOfWrapping) {
    write("late", "x");
    // 2100-03-01 00:00:00 UTC, a date after 2040 (and after the non-leap 2100).
    const int64_t unix_2100 = 4107542400;
    // Both entries get the same time; the first is the access time and the second the modification
    // time.
    struct timespec times[2] = {{unix_2100, 0}, {unix_2100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sys("late").c_str(), times, 0), 0);
    t_uint32 got = 0;
    ASSERT_EQ(path_getfilemoddate("late", m_path, &got), 0);
    // Counted from 1904 the date is 4107542400 + 2082844800 = 6190387200, above the 32-bit limit
    // of 4294967295. Wrapped round it would be 1895419904, a date in the 1960s, so the largest
    // value is answered instead.
    EXPECT_EQ(got, UINT32_MAX);
    t_fileref ref;
    ASSERT_EQ(fileref_frompath(&ref, m_path, "late"), 0);
    uint64_t mod = 0;
    ASSERT_EQ(fileref_getdates(&ref, &mod, nullptr, nullptr), 0);
    // The 64-bit date has room for the full sum and is not clamped.
    EXPECT_EQ(mod, static_cast<uint64_t>(unix_2100) + 2082844800ull);
}

TEST_F(FileOps, TemporaryNamesAreNotPredictable) {
    char a[PATH_CHAR_MAX], b[PATH_CHAR_MAX];
    short pa = 0, pb = 0;
    ASSERT_EQ(path_tempfilename(".txt", a, &pa), 0);
    ASSERT_EQ(path_tempfilename(".txt", b, &pb), 0);
    std::string sa = a, sb = b;
    // Each carries a random part of 16 hexadecimal digits after a dash.
    auto random_part = [](const std::string &n) {
        // A name without a dash gives an empty string, and substr gives fewer than 16 characters
        // when fewer are left. The length check below catches both before the two parts are
        // compared.
        size_t dash = n.find('-');
        return dash == std::string::npos ? std::string() : n.substr(dash + 1, 16);
    };
    ASSERT_EQ(random_part(sa).size(), 16u);
    EXPECT_NE(random_part(sa), random_part(sb));
}

TEST_F(FileOps, TemporaryCopiesNeverWriteIntoAFilePlantedUnderTheirName) {
    // Temporary files are created exclusively: an existing name is refused.
    char name[PATH_CHAR_MAX];
    short tp = 0;
    ASSERT_EQ(path_tempfilename(".txt", name, &tp), 0);
    t_filehandle fh = nullptr;
    // This creates the file that already sits under the name when the exclusive call comes.
    ASSERT_EQ(path_createsysfile(name, tp, 0, &fh), 0);
    sysfile_close(fh);
    // The handle still holds the value of the closed file. It is cleared so that the null check
    // after the refused call means something.
    fh = nullptr;
    EXPECT_NE(zampath::create_sysfile_exclusive(name, tp, &fh), 0);
    EXPECT_EQ(fh, nullptr);
    // The planted file lies in the folder for temporary files, which TearDown does not delete, so
    // the test removes it itself.
    path_deletefile(name, tp);
}

// ---------------------------------------------------------------------------
// Bad names never reach outside the folder.
// ---------------------------------------------------------------------------

TEST_F(FileOps, BadNamesAreRefusedAndTouchNothing) {
    mkdir_("inner");
    // The names are tried inside a nested folder, so that "../victim" leads to a real file one
    // level up. Any call that followed it would change or delete that file.
    short inner = id_of(sys("inner"));
    write("victim", "keep");
    // One byte above the limit, the shortest name that has to be refused for its length.
    const std::string toolong(PATH_FILENAME_MAXLEN + 1, 'n');
    const char *bad[] = {"", "..", ".", "../victim", "x/y", toolong.c_str()};
    for (const char *name : bad) {
        short made = 0;
        t_filehandle fh = nullptr;
        EXPECT_EQ(path_createfolder(inner, name, &made), -1) << name;
        EXPECT_EQ(path_createnewfolder(inner, name, &made), -1) << name;
        EXPECT_NE(path_createsysfile(name, inner, 0, &fh), 0) << name;
        // A refused creation leaves the handle null, so the caller has nothing to close.
        EXPECT_EQ(fh, nullptr);
        EXPECT_NE(path_deletefile(name, inner), 0) << name;
        // Here the bad name is the new name, which could otherwise move the file out of its folder
        // or lose it.
        EXPECT_NE(path_renamefile("victim", m_path, name), 0) << name;
    }
    // From "inner" this name would mean the folder of the whole test.
    EXPECT_NE(path_deletefolder(inner, ".."), 0);
    EXPECT_EQ(read("victim"), "keep");
    EXPECT_TRUE(exists("inner"));
    DIR *d = opendir(sys("inner").c_str());
    // Counts the entries that do not start with a dot, which passes over "." and "..". A count of
    // 0 shows that no refused call left anything behind.
    int n = 0;
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(n, 0);
    // A name of 255 bytes is fine.
    std::string longest(PATH_FILENAME_MAXLEN, 'k');
    // The longest allowed name is tried as well, so the limit is tested from both sides.
    short made = 0;
    EXPECT_EQ(path_createfolder(inner, longest.c_str(), &made), 0);
}

TEST_F(FileOps, FoldersWithoutPermission) {
    // As root every folder is writable, so a folder the system itself
    // refuses stands in.
    short proc = id_of("/proc");
    ASSERT_LT(proc, 0);
    short made = 0;
    t_filehandle fh = nullptr;
    EXPECT_EQ(path_createfolder(proc, "zam_test", &made), -1);
    EXPECT_NE(path_createsysfile("zam_test", proc, 0, &fh), 0);
    EXPECT_EQ(fh, nullptr);
    // The skip comes after the checks on /proc, so those run for root as well. The rest depends on
    // permission bits, which root passes by.
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    mkdir_("locked");
    write("locked/f", "x");
    // Mode 0555 takes away the right to add or remove entries in the folder. It says nothing about
    // the contents of a file in it, which is why opening "f" for writing still works.
    chmod(sys("locked").c_str(), 0555);
    short locked = id_of(sys("locked"));
    EXPECT_EQ(path_deletefile("f", locked), -1);
    EXPECT_EQ(path_createfolder(locked, "n", &made), -1);
    EXPECT_EQ(path_opensysfile("f", locked, &fh, PATH_WRITE_PERM), 0); // the file itself is writable
    sysfile_close(fh);
    chmod(sys("locked").c_str(), 0000);
    t_folderstate *st = path_openfolder(locked); // the folder is read on the first request
    t_uint32 type;
    char name[PATH_CHAR_MAX];
    // A folder that cannot be read looks like one with no entries: the first request answers 0.
    // The state still has to be closed.
    EXPECT_EQ(path_foldernextfile(st, &type, name, 0), 0);
    path_closefolder(st);
}

// ---------------------------------------------------------------------------
// Changes.
// ---------------------------------------------------------------------------

TEST_F(FileOps, RenameNeverReplaces) {
    // The files hold different contents, so the reads after the refused rename show that neither
    // was replaced.
    write("a", "A");
    write("b", "B");
    EXPECT_EQ(path_renamefile("a", m_path, "b"), -1);
    EXPECT_EQ(read("a"), "A");
    EXPECT_EQ(read("b"), "B");
    EXPECT_EQ(path_renamefile("a", m_path, "c"), 0);
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(read("c"), "A");
    // Renaming to the same name succeeds, although the name is of course taken; the rule against
    // replacing is about other items.
    EXPECT_EQ(path_renamefile("c", m_path, "c"), 0);
    EXPECT_EQ(path_renamefile("none", m_path, "d"), -1);
}

TEST_F(FileOps, DeleteFileTakesFilesEmptyFoldersAndLinksOnly) {
    write("f", "x");
    mkdir_("empty");
    mkdir_("full");
    write("full/x", "x");
    write("target", "t");
    ASSERT_EQ(symlink(sys("target").c_str(), sys("link").c_str()), 0);
    EXPECT_EQ(path_deletefile("f", m_path), 0);
    EXPECT_EQ(path_deletefile("empty", m_path), 0);
    // A folder with contents is refused and "full/x" must still be there, so this call cannot be
    // used to remove a tree.
    EXPECT_EQ(path_deletefile("full", m_path), -1);
    // The link itself is removed and not the file it points to, as the read of "target" confirms.
    EXPECT_EQ(path_deletefile("link", m_path), 0);
    EXPECT_FALSE(exists("f"));
    EXPECT_FALSE(exists("empty"));
    EXPECT_TRUE(exists("full/x"));
    EXPECT_FALSE(exists("link"));
    EXPECT_EQ(read("target"), "t");
    EXPECT_EQ(path_deletefile("f", m_path), -1);
}

TEST_F(FileOps, CreateFolderAnswersTheExistingOneCreateNewEmptiesIt) {
    short a = 0, again = 0;
    ASSERT_EQ(path_createfolder(m_path, "d", &a), 0);
    // This marker tells the two calls apart: path_createfolder must leave it in place, while
    // path_createnewfolder must remove it.
    write("d/keep", "k");
    ASSERT_EQ(path_createfolder(m_path, "d", &again), 0);
    EXPECT_EQ(again, a);
    EXPECT_TRUE(exists("d/keep"));
    short fresh = 0;
    ASSERT_EQ(path_createnewfolder(m_path, "d", &fresh), 0);
    EXPECT_EQ(fresh, a); // the same folder name keeps its ID
    EXPECT_TRUE(exists("d"));
    EXPECT_FALSE(exists("d/keep"));
    // A file of that name is not a folder and is not deleted.
    write("file", "f");
    EXPECT_EQ(path_createfolder(m_path, "file", &a), -1);
    EXPECT_EQ(path_createnewfolder(m_path, "file", &a), -1);
    // Both calls answered -1 for a name taken by a file, and even the one that empties folders
    // must not have deleted it.
    EXPECT_EQ(read("file"), "f");
}

TEST_F(FileOps, DeletingAFolderNeverFollowsLinks) {
    // Outside the tree: a folder and a file that links inside point to.
    mkdir_("outside");
    write("outside/precious", "p");
    write("lonely", "l");
    mkdir_("tree");
    mkdir_("tree/deep");
    write("tree/deep/f", "x");
    // Links to a folder sit at the top of the tree and one level down, so the walk is tested in
    // its recursion too. Following either one would delete "outside/precious".
    ASSERT_EQ(symlink(sys("outside").c_str(), sys("tree/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(sys("outside").c_str(), sys("tree/deep/dirlink2").c_str()), 0);
    ASSERT_EQ(symlink(sys("lonely").c_str(), sys("tree/filelink").c_str()), 0);
    EXPECT_EQ(path_deletefolder(m_path, "tree"), 0);
    EXPECT_FALSE(exists("tree"));
    EXPECT_EQ(read("outside/precious"), "p");
    EXPECT_EQ(read("lonely"), "l");

    // A link named as the folder: the link goes, its target stays.
    ASSERT_EQ(symlink(sys("outside").c_str(), sys("folderlink").c_str()), 0);
    EXPECT_EQ(path_deletefolder(m_path, "folderlink"), 0);
    EXPECT_FALSE(exists("folderlink"));
    EXPECT_EQ(read("outside/precious"), "p");

    // By the folder's own ID.
    short out = id_of(sys("outside"));
    // With no name the ID itself says which folder goes.
    EXPECT_EQ(path_deletefolder(out, nullptr), 0);
    EXPECT_FALSE(exists("outside"));
    // The two errors tell apart an item that exists but is not a folder and a name with nothing
    // behind it.
    EXPECT_EQ(path_deletefolder(m_path, "lonely"), PATH_ERR_NOTFOLDER);
    EXPECT_EQ(path_deletefolder(m_path, "nothing"), PATH_ERR_NOTFOUND);
    // The root of the file system is refused.
    EXPECT_EQ(path_deletefolder(id_of("/"), nullptr), -1);
}

TEST_F(FileOps, CopyFileReplacesAndKeepsLinksAsLinks) {
    write("src", "new contents");
    mkdir_("dst");
    short dst = id_of(sys("dst"));
    write("dst/copy", "old");
    // The source gets a mode of its own, so that the check on the copy proves the mode came from
    // the source and not from the file that was replaced.
    chmod(sys("src").c_str(), 0640);
    ASSERT_EQ(path_copyfile(m_path, "src", dst, "copy"), 0);
    EXPECT_EQ(read("dst/copy"), "new contents");
    struct stat st;
    ASSERT_EQ(stat(sys("dst/copy").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No new name: the same name.
    ASSERT_EQ(path_copyfile(m_path, "src", dst, nullptr), 0);
    EXPECT_EQ(read("dst/src"), "new contents");
    // Onto itself: nothing is lost.
    ASSERT_EQ(path_copyfile(m_path, "src", m_path, "src"), 0);
    EXPECT_EQ(read("src"), "new contents");
    // A link is copied as a link.
    ASSERT_EQ(symlink("src", sys("ln").c_str()), 0);
    ASSERT_EQ(path_copyfile(m_path, "ln", dst, "ln2"), 0);
    // lstat is needed because stat would follow the link and report the type of its target.
    ASSERT_EQ(lstat(sys("dst/ln2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A folder with everything in it, replacing a folder.
    mkdir_("tree");
    write("tree/a", "1");
    mkdir_("tree/sub");
    write("tree/sub/b", "2");
    mkdir_("dst/tree");
    // A file that the source tree does not have: it must be gone afterwards, which shows that the
    // folder is replaced and not merged.
    write("dst/tree/stale", "s");
    ASSERT_EQ(path_copyfile(m_path, "tree", dst, "tree"), 0);
    EXPECT_EQ(read("dst/tree/a"), "1");
    EXPECT_EQ(read("dst/tree/sub/b"), "2");
    EXPECT_FALSE(exists("dst/tree/stale"));
    // Into itself it would never end.
    short tree = id_of(sys("tree"));
    // The destination lies inside the tree being copied. The refusal has to come before anything
    // is made, so no "again" may appear.
    EXPECT_EQ(path_copyfile(m_path, "tree", tree, "again"), -1);
    EXPECT_FALSE(exists("tree/again"));
    EXPECT_EQ(path_copyfile(m_path, "missing", dst, "x"), -1);
    // No scratch copies are left behind.
    DIR *d = opendir(sys("dst").c_str());
    while (dirent *e = readdir(d)) EXPECT_EQ(std::string(e->d_name).find(".zamcopy"), std::string::npos);
    closedir(d);
}

TEST_F(FileOps, CopyFolderMakesAFreshCopyAndRefusesToEatItsSource) {
    mkdir_("src");
    write("src/a", "1");
    mkdir_("src/sub");
    write("src/sub/b", "2");
    // A relative link inside the source, to check that the copy of a folder keeps links as links
    // at this level too.
    ASSERT_EQ(symlink("a", sys("src/ln").c_str()), 0);
    short src = id_of(sys("src"));
    mkdir_("dst");
    short dst = id_of(sys("dst"));
    mkdir_("dst/copy");
    write("dst/copy/stale", "s");
    short made = 0;
    ASSERT_EQ(path_copyfolder(src, dst, "copy", 1, &made), 0);
    // The answered ID is the one that the full name of the new folder gives.
    EXPECT_EQ(made, id_of(sys("dst/copy")));
    EXPECT_EQ(read("dst/copy/a"), "1");
    EXPECT_EQ(read("dst/copy/sub/b"), "2");
    EXPECT_FALSE(exists("dst/copy/stale"));
    struct stat st;
    ASSERT_EQ(lstat(sys("dst/copy/ln").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The destination would be the source, hold it, or lie inside it.
    EXPECT_EQ(path_copyfolder(src, m_path, "src", 1, &made), -1);
    // The destination "src" holds the source "src/sub", so clearing it for a fresh copy would
    // delete what is to be copied.
    EXPECT_EQ(path_copyfolder(id_of(sys("src/sub")), m_path, "src", 1, &made), -1);
    EXPECT_EQ(path_copyfolder(src, src, "inner", 1, &made), -1);
    // These reads prove that each refusal came before the destination was emptied.
    EXPECT_EQ(read("src/a"), "1");
    EXPECT_EQ(read("src/sub/b"), "2");
    EXPECT_FALSE(exists("src/inner"));
}

TEST_F(FileOps, OverwriteReplacesContentsAndReportsFailures) {
    write("s", "source text");
    // The old contents are longer than the new ones, so a write over them without cutting the file
    // would leave a tail behind the 11 characters of "source text".
    write("d", "a much longer destination text");
    ASSERT_EQ(path_overwritefile("s", m_path, "d", fcc("TEXT")), 0);
    EXPECT_EQ(read("d"), "source text");
    ASSERT_EQ(path_overwritefile("s", m_path, "fresh", fcc("TEXT")), 0);
    EXPECT_EQ(read("fresh"), "source text");
    // Source and destination are the same file here, and this counts as a success.
    EXPECT_EQ(path_overwritefile("s", m_path, "s", 0), 0);
    PostCapture posts;
    EXPECT_EQ(path_overwritefile("absent", m_path, "d", 0), PATH_ERR_NOTFOUND);
    // With a missing source the message names the source; with a folder in the way, further down,
    // it names the destination.
    EXPECT_TRUE(posts.has("absent: error -43 renaming file")) << posts.dump();
    mkdir_("dir");
    // Clearing the captured posts makes sure that the next check is met by a message from the next
    // call.
    posts.clear();
    EXPECT_EQ(path_overwritefile("s", m_path, "dir", 0), PATH_ERR_NOTAFILE);
    EXPECT_TRUE(posts.has("dir: error -1302 creating file")) << posts.dump();
}

TEST_F(FileOps, NewFilesTakeTheDatesOfTheExistingFileTemplate) {
    write("old", "o");
    // This date falls in January 1999, so a new file can have it only if it was taken over from
    // "old".
    ASSERT_EQ(path_setfilemoddate("old", m_path, 3000000000u), 0);
    path_setexistingfile("old", m_path);
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile("new", m_path, fcc("TEXT"), &fh), 0);
    sysfile_close(fh);
    t_uint32 date = 0;
    ASSERT_EQ(path_getfilemoddate("new", m_path, &date), 0);
    EXPECT_EQ(date, 3000000000u);
    // The template stays in force until it is cleared. Without this call the next file, and files
    // made by later tests, would also get the old date.
    path_setexistingfile(nullptr, 0);
    ASSERT_EQ(path_createsysfile("newer", m_path, 0, &fh), 0);
    sysfile_close(fh);
    ASSERT_EQ(path_getfilemoddate("newer", m_path, &date), 0);
    // 3500000000 seconds after 1904 falls in November 2014, so the bound tells a current date from
    // the 1999 date of the template.
    EXPECT_GT(date, 3500000000u);
}

// ---------------------------------------------------------------------------
// Iteration.
// ---------------------------------------------------------------------------

std::vector<std::pair<std::string, t_uint32>> list(short path, t_atom_long flags) {
    std::vector<std::pair<std::string, t_uint32>> items;
    t_folderstate *st = path_openfolder(path);
    // A folder that cannot be opened gives an empty list.
    if (!st) return items;
    char name[PATH_CHAR_MAX];
    t_uint32 type;
    while (path_foldernextfile(st, &type, name, flags)) items.emplace_back(name, type);
    path_closefolder(st);
    // The order in which a folder is read is not fixed. Sorting makes the lists comparable and
    // gives the items fixed positions: the dot puts ".hidden" at 0, and "obj.zxo" comes last at 4.
    std::sort(items.begin(), items.end());
    return items;
}

TEST_F(FileOps, IterationSkipsTheFinderFileAndAnswersTypes) {
    write(".DS_Store", "x");
    write(".hidden", "x");
    write("a.txt", "x");
    write("b.zampat", "{}");
    mkdir_("folder");
    mkdir_("obj.zxo");
    using V = std::vector<std::pair<std::string, t_uint32>>;
    EXPECT_EQ(list(m_path, 0), (V{{".hidden", 0},
                                   {"a.txt", fcc("TEXT")},
                                   {"b.zampat", fcc("JSON")},
                                   {"folder", PATH_TYPE_FOLDER},
                                   {"obj.zxo", fcc("iLaX")}}));
    // Packages as folders.
    EXPECT_EQ(list(m_path, PATH_FOLDER_PACKAGES_AS_FOLDERS)[4], (std::pair<std::string, t_uint32>{"obj.zxo", PATH_TYPE_FOLDER}));
    // Sniffing types what the suffix does not.
    EXPECT_EQ(list(m_path, PATH_FOLDER_SNIFF)[0], (std::pair<std::string, t_uint32>{".hidden", fcc("TEXT")}));

    // The package is no subfolder unless packages count as folders.
    t_folderstate *st = path_openfolder(m_path);
    char name[PATH_CHAR_MAX];
    t_uint32 type;
    // The body is empty because only the count in the state matters. It is read after the last
    // entry, when all the entries have been seen.
    while (path_foldernextfile(st, &type, name, 0)) {
    }
    EXPECT_EQ(st->subfolders, 1);
    path_closefolder(st);
    st = path_openfolder(m_path);
    while (path_foldernextfile(st, &type, name, PATH_FOLDER_PACKAGES_AS_FOLDERS)) {
    }
    // Now "folder" and "obj.zxo" both count, where the same folder gave 1 before.
    EXPECT_EQ(st->subfolders, 2);
    path_closefolder(st);

    EXPECT_EQ(path_openfolder(4), nullptr);
    EXPECT_EQ(path_foldernextfile(nullptr, &type, name, 0), 0);
}

TEST_F(FileOps, IteratingAFolderThatWentAway) {
    mkdir_("gone");
    // The ID has to be taken while the folder exists. It remains a value that can be passed on
    // after the folder is gone, and opening it must then answer null.
    short gone = id_of(sys("gone"));
    ASSERT_EQ(rmdir(sys("gone").c_str()), 0);
    EXPECT_EQ(path_openfolder(gone), nullptr);
}

// ---------------------------------------------------------------------------
// Temporary files and bundles.
// ---------------------------------------------------------------------------

TEST_F(FileOps, TemporaryCopiesKeepTheSuffixAndGoAtShutdown) {
    // Three groups of four characters make 12 bytes, the size checked on the copy below.
    write("sound.aif", "FORM....AIFF");
    short tp = 0, tp2 = 0;
    char t1[PATH_CHAR_MAX], t2[PATH_CHAR_MAX];
    ASSERT_EQ(path_copytotempfile(m_path, "sound.aif", &tp, t1), 0);
    ASSERT_EQ(path_copytotempfile(m_path, "sound.aif", &tp2, t2), 0);
    EXPECT_EQ(tp, path_tempfolder());
    EXPECT_EQ(tp2, tp);
    // Two copies of the same file must not share a name, or the second would replace the first.
    EXPECT_STRNE(t1, t2);
    std::string n1 = t1;
    ASSERT_GE(n1.size(), 4u);
    EXPECT_EQ(n1.substr(n1.size() - 4), ".aif");
    // The suffix brings its own dot, so a second one must not be put before it.
    EXPECT_EQ(n1.find(".."), std::string::npos);
    t_uint32 size = 0;
    ASSERT_EQ(path_getfilesize(t1, tp, &size), 0);
    EXPECT_EQ(size, 12u);
    char name[PATH_CHAR_MAX];
    short tpn = 0;
    ASSERT_EQ(path_tempfilename("..x.txt", name, &tpn), 0);
    // Only the last six characters are compared, as the part before them differs from call to
    // call.
    EXPECT_EQ(std::string(name).substr(std::string(name).size() - 6), ".x.txt");
    EXPECT_EQ(path_copytotempfile(m_path, "absent.aif", &tp, t1), -1);
    // Called directly to do here what otherwise waits until shutdown. Both copies must then be
    // gone from the temporary folder.
    path_deletetempfiles();
    EXPECT_EQ(path_exists(tp, t1), 0);
    EXPECT_EQ(path_exists(tp, t2), 0);
}

TEST_F(FileOps, BundlePartsAreFoundInside) {
    mkdir_("thing.zxo");
    mkdir_("thing.zxo/Contents");
    mkdir_("thing.zxo/Contents/MacOS");
    mkdir_("thing.zxo/Contents/Resources");
    mkdir_("thing.zxo/Contents/Resources/images");
    write("thing.zxo/Contents/Info.plist", "<plist/>");
    write("thing.zxo/Contents/MacOS/thing", "ELF");
    write("thing.zxo/Contents/Resources/thing.rsrc", "r");
    write("thing.zxo/Contents/Resources/help.txt", "h");
    char name[PATH_CHAR_MAX];
    short path = 0;
    ASSERT_EQ(path_getbundleplist("thing.zxo", m_path, name, &path), 0);
    EXPECT_STREQ(name, "Info.plist");
    // The answer is split into a bare file name and the ID of the inner folder that holds it, not
    // the ID that was passed in.
    EXPECT_EQ(path, id_of(sys("thing.zxo/Contents")));
    ASSERT_EQ(path_getbundleexecutable("thing.zxo", m_path, name, &path), 0);
    EXPECT_STREQ(name, "thing");
    EXPECT_EQ(path, id_of(sys("thing.zxo/Contents/MacOS")));
    ASSERT_EQ(path_getbundleresfile("thing.zxo", m_path, name, &path), 0);
    EXPECT_STREQ(name, "thing.rsrc");
    t_symbol **names = nullptr;
    t_atom_long count = 0;
    short folder = 0;
    ASSERT_EQ(path_getbundlenamedresfiles("thing.zxo", m_path, &names, &count, &folder), 0);
    // Two files are expected although the folder has three entries; the subfolder "images" is left
    // out.
    ASSERT_EQ(count, 2);
    // A set is used because the order of the names is not promised.
    std::set<std::string> got{names[0]->s_name, names[1]->s_name};
    EXPECT_EQ(got, (std::set<std::string>{"thing.rsrc", "help.txt"}));
    EXPECT_EQ(folder, id_of(sys("thing.zxo/Contents/Resources")));
    // Only the array of pointers is freed; the symbols in it are not the caller's to release.
    sysmem_freeptr(names);
    // A bundle that is one shared library is its own executable.
    write("single.zxo", "ELF");
    ASSERT_EQ(path_getbundleexecutable("single.zxo", m_path, name, &path), 0);
    EXPECT_STREQ(name, "single.zxo");
    EXPECT_EQ(path, m_path);
    EXPECT_EQ(path_getbundleplist("single.zxo", m_path, name, &path), -1);
    EXPECT_EQ(path_getbundlenamedresfiles("single.zxo", m_path, &names, &count, &folder), -1);
    // Before this call count was 2 and names pointed at the freed array, so the checks prove that
    // a failure resets both.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names, nullptr);
}

// ---------------------------------------------------------------------------
// References.
// ---------------------------------------------------------------------------

TEST_F(FileOps, ReferencesKnowTheirItem) {
    mkdir_("d");
    write("d/f.txt", "x");
    mkdir_("p.zxo");
    ASSERT_EQ(symlink(sys("d/f.txt").c_str(), sys("al").c_str()), 0);
    short d = id_of(sys("d"));
    t_fileref ref;
    ASSERT_EQ(fileref_frompath(&ref, d, "f.txt"), 0);
    EXPECT_EQ(fileref_isfolder(&ref), 0);
    EXPECT_EQ(fileref_ispackage(&ref), 1); // a plain file counts as one file
    EXPECT_STREQ(fileref_getname(&ref)->s_name, "f.txt");
    EXPECT_EQ(fileref_getparentpath(&ref), d);
    EXPECT_EQ(fileref_getfiletype(&ref, 0), fcc("TEXT"));
    char abs[PATH_CHAR_MAX], expect[PATH_CHAR_MAX];
    ASSERT_EQ(fileref_tostring(&ref, abs), 0);
    ASSERT_EQ(path_topathname(d, "f.txt", expect), 0);
    // The same full name is reached by two ways, from the reference and from the ID with the name.
    EXPECT_STREQ(abs, expect);

    t_fileref folder;
    ASSERT_EQ(fileref_frompath(&folder, m_path, "d"), 0);
    EXPECT_EQ(fileref_isfolder(&folder), 1);
    EXPECT_EQ(fileref_ispackage(&folder), 0);
    EXPECT_EQ(fileref_getfiletype(&folder, 0), PATH_TYPE_FOLDER);
    t_fileref pkg;
    ASSERT_EQ(fileref_frompath(&pkg, m_path, "p.zxo"), 0);
    EXPECT_EQ(fileref_ispackage(&pkg), 1);
    EXPECT_EQ(fileref_getfiletype(&pkg, 0), fcc("iLaX"));

    t_fileref al;
    // The reference is first made for the link itself; fileref_resolvealias then changes it in
    // place to stand for the target.
    ASSERT_EQ(fileref_frompath(&al, m_path, "al"), 0);
    ASSERT_EQ(fileref_resolvealias(&al), 0);
    EXPECT_EQ(std::string(al.fr_ref.fsr_name), sys("d/f.txt"));
    EXPECT_EQ(fileref_frompath(&al, m_path, "none"), -1);

    // A reference back to a folder ID and name.
    char name[PATH_CHAR_MAX];
    short path = 0;
    ASSERT_EQ(path_fsreftopath(&ref.fr_ref, name, &path), 0);
    EXPECT_EQ(path, d);
    EXPECT_STREQ(name, "f.txt");
    // A reference to a folder comes back as the folder's own ID with an empty name, not as its
    // parent's ID with the name "d".
    ASSERT_EQ(path_fsreftopath(&folder.fr_ref, name, &path), 0);
    EXPECT_EQ(path, d);
    EXPECT_STREQ(name, "");
    // A record of the folder made from its ID gives references to items by name, and these must
    // hold the same full name as one made by fileref_frompath.
    t_pathobject rec;
    ASSERT_EQ(pathobject_frompath(&rec, d), 0);
    t_fileref viafolder;
    ASSERT_EQ(pathobject_getfileref_name(&rec, &viafolder, "f.txt"), 0);
    EXPECT_STREQ(viafolder.fr_ref.fsr_name, ref.fr_ref.fsr_name);
    // The folder "../d" does exist, so the refusal is about a name that leads out of the folder
    // and not about a missing item.
    EXPECT_EQ(pathobject_getfileref_name(&rec, &viafolder, "../d"), -1);
    EXPECT_EQ(pathobject_getfileref_potential(&rec, &viafolder, "new"), -1);
}

} // namespace
