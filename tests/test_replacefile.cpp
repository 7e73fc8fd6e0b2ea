// Saving over a file: a file written through a temporary file beside it
// takes the old one's place whole or not at all, with no temporary file
// left in the folder.
#include "zam_test_support.h"
#include "temp_folder.h"

#include "core/files/replacefile_internal.h"
#include "zam/zam.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>

namespace {

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A file written piece by piece through a handle: what is kept replaces the
// file once, what is dropped never touches it; a file that may not be
// written, or a folder, is refused as opening it would be, and a symbolic
// link keeps leading to the file it stands for.
TEST(ReplaceFile, PieceByPieceWritingReplacesOnlyWhenKept) {
    TempFolder t("zam_replacefile");
    t.write("f.txt", "old");
    t_filehandle fh = nullptr;
    ASSERT_EQ(zam_replacefile_begin("f.txt", t.path(), &fh), 0);
    char name[PATH_CHAR_MAX] = "";
    short folder = 0;
    ASSERT_EQ(path_infoforopensysfile(fh, name, &folder), 0);
    EXPECT_STREQ(name, "f.txt");
    EXPECT_EQ(folder, t.path());
    t_uint32 n = 3;
    ASSERT_EQ(sysfile_write(fh, &n, "new"), 0);
    EXPECT_EQ(t.read("f.txt"), "old");
    ASSERT_EQ(zam_replacefile_end(fh, false), 0);
    EXPECT_EQ(t.read("f.txt"), "old");
    EXPECT_EQ(names_in(t.dir()), std::set<std::string>{"f.txt"});
    ASSERT_EQ(zam_replacefile_begin("f.txt", t.path(), &fh), 0);
    n = 3;
    ASSERT_EQ(sysfile_write(fh, &n, "new"), 0);
    ASSERT_EQ(zam_replacefile_end(fh, true), 0);
    EXPECT_EQ(t.read("f.txt"), "new");

    t.write("ro.txt", "keep");
    chmod(t.sys("ro.txt").c_str(), 0444);
    if (geteuid() != 0) {
        EXPECT_EQ(zam_replacefile_begin("ro.txt", t.path(), &fh), PATH_ERR_ACCESS);
        EXPECT_EQ(fh, nullptr);
    }
    mkdir(t.sys("sub").c_str(), 0755);
    EXPECT_EQ(zam_replacefile_begin("sub", t.path(), &fh), PATH_ERR_NOTAFILE);
    EXPECT_EQ(zam_replacefile("sub", t.path(), "x", 1), PATH_ERR_NOTAFILE);

    ASSERT_EQ(symlink("f.txt", t.sys("link.txt").c_str()), 0);
    ASSERT_EQ(zam_replacefile_begin("link.txt", t.path(), &fh), 0);
    n = 6;
    ASSERT_EQ(sysfile_write(fh, &n, "linked"), 0);
    ASSERT_EQ(zam_replacefile_end(fh, true), 0);
    struct stat st;
    ASSERT_EQ(lstat(t.sys("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(t.read("f.txt"), "linked");
    EXPECT_EQ(names_in(t.dir()), (std::set<std::string>{"f.txt", "link.txt", "ro.txt", "sub"}));
}

} // namespace
