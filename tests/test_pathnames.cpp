// Path names: conversion between separator styles and kinds, the name
// utilities, the volume map, and conversion between path names and IDs.
#include "zam_test_support.h"

#include "core/files/path_internal.h"
#include "zam/zam.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The fixed folders of the examples: boot volume Boot, application folder
// Boot:/Apps/Tool, support folder Boot:/Apps/Tool/Velmor '19.
const zampath::NameContext kExample{"Boot", "Boot:/Apps/Tool", "Boot:/Apps/Tool/Velmor '19"};
// Shares its boot volume and application folder with kExample. The two inputs checked against it
// also appear in the first table with success, so the difference in result comes from the support
// folder alone.
const zampath::NameContext kNoSupport{"Boot", "Boot:/Apps/Tool", ""};

// One row of a conversion table. Where result is -1, output is the empty string, so a refused name
// must also clear the caller's buffer and not merely report failure.
struct Conversion {
    const char *input;
    long style;
    long kind;
    short result;
    const char *output;
};

// Runs one conversion and hands back two results: the text as the return value and the status
// through r. r is written before the text is returned, so callers may pass an uninitialised short
// and read it in the next statement.
std::string conform(const char *in, long style, long kind, const zampath::NameContext &ctx, short *r) {
    char out[PATH_CHAR_MAX];
    // The fill leaves no terminator anywhere in the buffer. nameconform therefore has to write a
    // complete string itself, on failure too; a result it forgot to write would show up as a run
    // of x instead of passing as empty.
    memset(out, 'x', sizeof out);
    *r = zampath::nameconform(in, out, style, kind, ctx);
    return out;
}

// Uses EXPECT and not ASSERT, so one wrong row does not hide the rows after it. The message
// repeats input, style and kind, because the reported source line is the same for all rows.
void check_table(const std::vector<Conversion> &table, const zampath::NameContext &ctx) {
    for (const auto &c : table) {
        short r = 0;
        std::string got = conform(c.input, c.style, c.kind, ctx, &r);
        EXPECT_EQ(r, c.result) << c.input << " style " << c.style << " kind " << c.kind;
        EXPECT_EQ(got, c.output) << c.input << " style " << c.style << " kind " << c.kind;
    }
}

// The rows pin down what the numbers do. Kind 1 turns "/Volumes/Data/x/y" into "Data:/x/y", and
// kind 5 turns it back; for the boot volume, kind 5 drops the volume name instead. In colon style
// a root name needs the "^" in front, since a leading colon already marks a name relative to the
// application folder. "Data:/x" lies outside that folder, so it has no relative form.
TEST(NameConform, ReproducesTheReferenceExamples) {
    check_table(
        {
            {"/Users/me/a.txt", 0, 1, 0, "Boot:/Users/me/a.txt"},
            {"/Volumes/Data/x/y", 0, 1, 0, "Data:/x/y"},
            {"Data:/x/y", 1, 5, 0, "/Volumes/Data/x/y"},
            {"Boot:/Users/me", 1, 5, 0, "/Users/me"},
            {"./patches/p.zampat", 0, 1, 0, "Boot:/Apps/Tool/patches/p.zampat"},
            {"Boot:/Apps/Tool/patches/p.zampat", 0, 2, 0, "./patches/p.zampat"},
            {"V19:/misc/x", 0, 1, 0, "Boot:/Apps/Tool/Velmor '19/misc/x"},
            {"Boot:/Apps/Tool/Velmor '19/misc/x", 0, 4, 0, "V19:/misc/x"},
            {"Boot:/Users/me/a.txt", 2, 0, 0, "Boot:Users:me:a.txt"},
            {"Boot:/Users/me", 4, 0, 0, "Boot:\\Users\\me"},
            {"/Users/me", 2, 0, 0, "^:Users:me"},
            {"Data:/x", 0, 2, -1, ""},
        },
        kExample);
}

// The beginning of a name decides how the rest is read, and the closest cases are paired here:
// "V19:" against "V190:", "/" against "//", "." against "..". Components are not simplified:
// "../x" made absolute keeps its dots as "Boot:/Apps/Tool/../x". A name spelled "V19:" is refused
// for kind 2, although the round-trip test below expects the absolute spelling of a support file
// to convert to that kind.
TEST(NameConform, ClassifiesNamesByTheirBeginning) {
    check_table(
        {
            // The support volume in either case; V190 is an ordinary volume.
            {"v19:/misc/x", 0, 1, 0, "Boot:/Apps/Tool/Velmor '19/misc/x"},
            {"V190:/misc/x", 0, 1, 0, "V190:/misc/x"},
            // A bare name is a volume name.
            {"a.txt", 0, 0, 0, "a.txt:/"},
            {"a.txt", 2, 0, 0, "a.txt:"},
            // ".." is relative to the application folder.
            {"../x", 0, 0, 0, "./../x"},
            {"../x", 0, 1, 0, "Boot:/Apps/Tool/../x"},
            {":x:y", 0, 1, 0, "Boot:/Apps/Tool/x/y"},
            {".\\x\\y", 3, 1, 0, "Boot:/Apps/Tool/x/y"},
            // Roots in every style.
            {"^:Users:me", 3, 1, 0, "Boot:/Users/me"},
            {"\\Users\\me", 3, 0, 0, "/Users/me"},
            {"//Users/me", 3, 0, 0, "/Users/me"},
            {"/Users/me", 3, 3, 0, "/Users/me"},
            {"/Users/me", 4, 1, 0, "Boot:\\Users\\me"},
            {"", 0, 0, 0, ""},
            {"", 0, 1, 0, ""},
            // Relative and support names in the boot form.
            {"./a", 0, 3, 0, "/Apps/Tool/a"},
            {"V19:/a", 0, 5, 0, "/Apps/Tool/Velmor '19/a"},
            // Kinds that cannot be given.
            {"V19:/a", 0, 2, -1, ""},
            {"./a", 0, 4, -1, ""},
            {"Data:/a", 0, 4, -1, ""},
            // A root name made relative.
            {"/Apps/Tool/p", 0, 2, 0, "./p"},
            {"/Apps/Tool", 0, 2, 0, "./"},
            {"/Apps/Tool/Velmor '19/m", 0, 4, 0, "V19:/m"},
        },
        kExample);
}

// The text "Boot:/Apps/Tool" is 15 characters long. What follows it must be a separator or the end
// of the name: "b" in "Toolbox" fails, "/" passes, and "/Apps/Tool" with nothing after it became
// "./" in the table above. The same rule holds for the support folder with "Velmor '19x".
TEST(NameConform, AFolderIsAPrefixOnlyAtAComponentBoundary) {
    // "Boot:/Apps/Tool" begins "Boot:/Apps/Toolbox" as text but is not its
    // folder.
    check_table(
        {
            {"Boot:/Apps/Toolbox/x", 0, 2, -1, ""},
            {"Boot:/Apps/Tool/Velmor '19x/m", 0, 4, -1, ""},
            {"Boot:/Apps/Tool/x", 0, 2, 0, "./x"},
        },
        kExample);
}

// Both directions have to fail. In particular "V19:" must not fall back to being an ordinary
// volume name, which would return "V19:/misc/x" with result 0 and point to a volume that is not
// there.
TEST(NameConform, WithoutASupportFolderSupportNamesFail) {
    check_table(
        {
            {"V19:/misc/x", 0, 1, -1, ""},
            {"Boot:/Apps/Tool/Velmor '19/misc/x", 0, 4, -1, ""},
        },
        kNoSupport);
}

// What follows the volume's colon settles the separator for the whole name. In
// "Boot:/tmp/10:00.txt" it is a slash, so the later colon is plain text; in "Boot:tmp:x" no slash
// or backslash follows, so the colons divide the name.
TEST(NameConform, ColonsAndBackslashesInsideSlashNamesAreFileNameCharacters) {
    // A file named "10:00.txt" keeps its name; it is not a folder "10".
    check_table(
        {
            {"/tmp/10:00.txt", 0, 1, 0, "Boot:/tmp/10:00.txt"},
            {"Boot:/tmp/10:00.txt", 0, 3, 0, "/tmp/10:00.txt"},
            {"Boot:/tmp/a\\b", 0, 3, 0, "/tmp/a\\b"},
            {"./x:y", 0, 1, 0, "Boot:/Apps/Tool/x:y"},
            // Names written with colons or backslashes still use them as
            // separators.
            {"Boot:tmp:x", 0, 3, 0, "/tmp/x"},
            {"Boot:\\tmp\\x", 0, 3, 0, "/tmp/x"},
        },
        kExample);
}

TEST(NameConform, RefusesNamesAndResultsBeyondTheLimit) {
    short r;
    // The slash plus PATH_NAME_MAXLEN - 1 letters makes exactly PATH_NAME_MAXLEN characters, the
    // longest name accepted. One more letter is refused, and so is the five-character "Boot:" that
    // kind 1 puts in front.
    std::string longest = "/" + std::string(PATH_NAME_MAXLEN - 1, 'a');
    EXPECT_EQ(conform(longest.c_str(), 0, 0, kExample, &r), longest);
    EXPECT_EQ(r, 0);
    std::string toolong = longest + "b";
    EXPECT_EQ(conform(toolong.c_str(), 0, 0, kExample, &r), "");
    EXPECT_EQ(r, -1);
    // Within the limit, but too long once made absolute: refused, not cut.
    EXPECT_EQ(conform(longest.c_str(), 0, 1, kExample, &r), "");
    EXPECT_EQ(r, -1);
    // Called directly because conform always supplies both buffers. Null arguments have to give -1
    // without being read or written.
    EXPECT_EQ(zampath::nameconform(nullptr, nullptr, 0, 0, kExample), -1);
}

// Converting there and back must lose nothing. The list includes bare volume roots, where no
// component follows the separator, and names with a space and an apostrophe, which must pass
// through as ordinary characters.
TEST(NameConform, RoundTripsBetweenStyles) {
    const char *names[] = {"Boot:/Users/me/a.txt", "Data:/x/y/z", "Boot:/", "Data:/", "Boot:/a b/c'd/e.f"};
    for (const char *n : names) {
        for (long style : {PATH_STYLE_COLON, PATH_STYLE_BACKSLASH}) {
            short r1, r2;
            std::string there = conform(n, style, 0, kExample, &r1);
            std::string back = conform(there.c_str(), PATH_STYLE_SLASH, 0, kExample, &r2);
            EXPECT_EQ(r1, 0);
            EXPECT_EQ(r2, 0);
            EXPECT_EQ(back, n) << "through style " << style << ": " << there;
        }
        // Absolute, boot form and back.
        short r1, r2;
        // The boot form has no "Data:" prefix, so the volume must survive in another way. If it
        // were dropped, "Data:/x/y/z" would come back as a name on Boot.
        std::string boot = conform(n, 0, 3, kExample, &r1);
        std::string abs = conform(boot.c_str(), 0, 1, kExample, &r2);
        EXPECT_EQ(abs, n) << boot;
    }
    // Absolute, relative and back.
    const char *inside[] = {"Boot:/Apps/Tool/a/b", "Boot:/Apps/Tool/Velmor '19/c"};
    // The second name is in the support folder, which itself lies inside the application folder,
    // so kind 2 has to accept it as well.
    for (const char *n : inside) {
        short r1, r2;
        std::string rel = conform(n, 0, 2, kExample, &r1);
        EXPECT_EQ(conform(rel.c_str(), 0, 1, kExample, &r2), n) << rel;
    }
    // Absolute, support-relative and back.
    short r1, r2;
    std::string sup = conform("Boot:/Apps/Tool/Velmor '19/c", 0, 4, kExample, &r1);
    EXPECT_EQ(conform(sup.c_str(), 0, 1, kExample, &r2), "Boot:/Apps/Tool/Velmor '19/c");
}

// This goes through the public function, which takes no context. The expected text is built at run
// time from path_getapppath, so the test does not depend on where the program is installed.
TEST(NameConform, TheLiveConversionUsesTheApplicationFolder) {
    char app[PATH_CHAR_MAX], out[PATH_CHAR_MAX];
    ASSERT_EQ(path_topathname(path_getapppath(), "", app), 0);
    ASSERT_EQ(path_nameconform("./x/y", out, 0, PATH_KIND_ABSOLUTE), 0);
    EXPECT_EQ(std::string(out), std::string(app) + "/x/y");
    std::string in = std::string(app) + "/x/y";
    ASSERT_EQ(path_nameconform(in.c_str(), out, 0, PATH_KIND_RELATIVE), 0);
    EXPECT_STREQ(out, "./x/y");
}

// ---------------------------------------------------------------------------

TEST(NameParts, StyleSeparatorAndRelativeTests) {
    // What the name functions report for one name. A style of -1 does not mean that there is no
    // separator: "\a\b" gives -1 with a backslash, "a.txt" gives -1 with 0. relkind tells a
    // leading colon (1) from a leading dot (2). sepflag is 0 for "a/b", which has a separator but
    // starts with neither a volume, a root nor a relative mark.
    struct Row {
        const char *name;
        short style;
        char sep;
        short relative;
        t_atom_long relkind;
        short hassep;
        t_atom_long sepflag;
    };
    const Row rows[] = {
        {"Boot:/a/b", 3, '/', 0, 0, 1, 1},
        {"/a/b", 3, '/', 0, 0, 1, 1},
        {"a/b", 3, '/', 0, 0, 1, 0},
        {"Boot:a:b", 2, ':', 0, 0, 1, 1},
        {"C:\\a", 4, ':', 0, 0, 1, 1},
        {"\\a\\b", -1, '\\', 0, 0, 1, 1},
        {":a", 2, ':', 1, 1, 1, 1},
        {"./a", 3, '/', 1, 2, 1, 1},
        {".\\a", -1, '\\', 1, 2, 1, 1},
        {"a.txt", -1, 0, 0, 0, 0, 0},
        {"", -1, 0, 0, 0, 0, 0},
    };
    for (const auto &r : rows) {
        // No row expects 99, so a function that returns without filling in its output argument is
        // caught, also for names where the answer is 0.
        t_atom_long kind = 99, flag = 99;
        EXPECT_EQ(path_getstyle(r.name), r.style) << r.name;
        EXPECT_EQ(path_getseparator(r.name), r.sep) << r.name;
        EXPECT_EQ(path_nameisrelative(r.name, &kind), r.relative) << r.name;
        EXPECT_EQ(kind, r.relkind) << r.name;
        EXPECT_EQ(path_namehasseparators(r.name, &flag), r.hassep) << r.name;
        EXPECT_EQ(flag, r.sepflag) << r.name;
    }
}

TEST(NameParts, LastNamesAndSplitting) {
    // Three ways to take a name apart, which differ at the edges. After a trailing separator,
    // fromname is empty while last still gives "b". For "/b", fromname keeps the slash and last
    // drops it. When "b.txt" is split, the whole name goes to folder and file stays empty.
    // "Boot:/b" keeps the slash in its folder part, so that it still names the volume's root.
    struct Row {
        const char *name;
        const char *fromname;
        const char *last;
        const char *folder;
        const char *file;
        short split;
    };
    const Row rows[] = {
        {"Boot:/a/b.txt", "b.txt", "b.txt", "Boot:/a", "b.txt", 0},
        {"Boot:/a/b/", "", "b", "Boot:/a", "b", 1},
        {"Boot:a:b:", "", "b", "Boot:a", "b", 0},
        {"Boot:/b", "b", "b", "Boot:/", "b", 0},
        {"/b", "/b", "b", "/", "b", 0},
        {"b.txt", "b.txt", "b.txt", "b.txt", "", 0},
    };
    for (const auto &r : rows) {
        char a[PATH_CHAR_MAX], b[PATH_CHAR_MAX], f[PATH_CHAR_MAX], g[PATH_CHAR_MAX];
        path_namefrompathname(r.name, a);
        path_lastname(r.name, b);
        short s = path_splitnames(r.name, f, g);
        EXPECT_STREQ(a, r.fromname) << r.name;
        EXPECT_STREQ(b, r.last) << r.name;
        EXPECT_STREQ(f, r.folder) << r.name;
        EXPECT_STREQ(g, r.file) << r.name;
        // Just the low byte is compared, so the test makes no demand on the upper bits of the
        // result.
        EXPECT_EQ(s & 0xFF, r.split) << r.name;
    }
}

TEST(NameParts, ConcatAndFinalSeparatorStayWithinTheLimit) {
    char out[PATH_CHAR_MAX];
    ASSERT_EQ(path_concat(out, "Boot:/a", "b", '/'), 0);
    EXPECT_STREQ(out, "Boot:/a/b");
    ASSERT_EQ(path_concat(out, "Boot:/a/", "b", '/'), 0);
    EXPECT_STREQ(out, "Boot:/a/b");
    ASSERT_EQ(path_concat(out, "Boot:a", "b", ':'), 0);
    EXPECT_STREQ(out, "Boot:a:b");
    // PATH_NAME_MAXLEN - 1 letters plus "bc" exceed the limit by one even before a separator is
    // added. The output has to be emptied, not left holding a shortened name.
    std::string big(PATH_NAME_MAXLEN - 1, 'a');
    EXPECT_EQ(path_concat(out, big.c_str(), "bc", '/'), -1);
    EXPECT_STREQ(out, "");

    struct Row {
        const char *in;
        long style;
        const char *out;
    };
    // The last row asks for colon style on a name that already ends in a slash. Nothing may be
    // added, or the name would end in two different separators.
    const Row rows[] = {{"Boot:a", 2, "Boot:a:"}, {"Boot:\\a", 4, "Boot:\\a\\"}, {"Boot:/a", 0, "Boot:/a/"},
                        {"Boot:/a/", 2, "Boot:/a/"}};
    for (const auto &r : rows) {
        char buf[PATH_CHAR_MAX];
        strcpy(buf, r.in);
        EXPECT_EQ(path_finalseparator(buf, r.style), 0);
        EXPECT_STREQ(buf, r.out);
    }
    // A name already at the limit has no room for one more character. Unlike path_concat, which
    // empties its output, path_finalseparator edits in place and must leave the length as it was.
    std::string full(PATH_NAME_MAXLEN, 'a');
    char buf[PATH_CHAR_MAX];
    strcpy(buf, full.c_str());
    EXPECT_EQ(path_finalseparator(buf, 0), -1);
    EXPECT_EQ(strlen(buf), static_cast<size_t>(PATH_NAME_MAXLEN));
}

// ---------------------------------------------------------------------------

TEST(Volumes, EveryOtherMountedFileSystemIsAVolume) {
    const std::string table =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "22 28 0:21 / /proc rw - proc proc rw\n"
        "40 28 0:40 / /tmp rw - tmpfs tmpfs rw\n"
        "41 28 8:17 / /media/me/My\\040Stick rw - vfat /dev/sdb1 rw\n"
        "42 28 8:18 / /mnt/data rw - ext4 /dev/sdc1 rw\n"
        "43 42 8:19 / /mnt/data/inner rw - ext4 /dev/sdc2 rw\n"
        "44 28 8:20 / /srv/data rw - ext4 /dev/sdd1 rw\n"
        "45 28 8:21 / /mnt/Boot rw - ext4 /dev/sde1 rw\n"
        "46 28 8:22 / /mnt/v19 rw - ext4 /dev/sdf1 rw\n";
    // A volume takes its name from the last component of its mount point, after the octal escape
    // \040 has become a space. Both /mnt/data and /srv/data would be "data"; the earlier line
    // keeps the name. "v19" is left out although it is in lower case, because support names match
    // in either case.
    auto vols = zampath::parse_mountinfo(table, false);
    std::vector<std::string> names;
    // Joining name and mount point lets one comparison check the names, the mount points, the
    // order and the omissions together.
    for (auto &v : vols) names.push_back(v.name + "=" + v.mount);
    // Pseudo file systems, a name already taken, and the boot and support
    // volume names are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"My Stick=/media/me/My Stick", "data=/mnt/data", "inner=/mnt/data/inner"}));

    // The innermost mount wins: /mnt/data/inner/z belongs to "inner", not to "data". A mount
    // matches just at a component boundary, so /mnt/database is untouched. /srv/data/q stays as it
    // is because its mount received no volume name.
    struct Row {
        const char *sys;
        const char *boot;
    };
    const Row rows[] = {
        {"/home/me/a", "/home/me/a"},
        {"/mnt/data/x/y", "/Volumes/data/x/y"},
        {"/mnt/data", "/Volumes/data"},
        {"/mnt/data/inner/z", "/Volumes/inner/z"},
        {"/mnt/database/x", "/mnt/database/x"},
        {"/media/me/My Stick/p", "/Volumes/My Stick/p"},
        {"/srv/data/q", "/srv/data/q"},
    };
    for (const auto &r : rows) {
        char boot[PATH_CHAR_MAX], sys[PATH_CHAR_MAX];
        ASSERT_TRUE(zampath::sys_to_boot(r.sys, boot, sizeof boot, vols));
        EXPECT_STREQ(boot, r.boot);
        // The input is the boot name just produced, so the two functions are tested as inverses of
        // each other.
        ASSERT_TRUE(zampath::boot_to_sys(boot, sys, sizeof sys, vols));
        EXPECT_STREQ(sys, r.sys);
    }
    // A /Volumes folder that is no volume is left as it is.
    char sys[PATH_CHAR_MAX];
    ASSERT_TRUE(zampath::boot_to_sys("/Volumes/Other/x", sys, sizeof sys, vols));
    EXPECT_STREQ(sys, "/Volumes/Other/x");
}

// Indexes count from 1, so 0 is refused. 30000 serves as an index past the end and relies on the
// machine having fewer volumes than that.
TEST(Volumes, TheBootVolumeComesFirst) {
    char name[PATH_CHAR_MAX];
    short ref = 0;
    ASSERT_EQ(path_getindvolume(1, name, &ref), 0);
    EXPECT_STREQ(name, "Boot");
    EXPECT_EQ(ref, -1);
    EXPECT_EQ(path_getindvolume(0, name, &ref), -1);
    EXPECT_EQ(path_getindvolume(30000, name, &ref), -1);
}

// ---------------------------------------------------------------------------

class NamesOnDisk : public ::testing::Test {
protected:
    // Builds a small tree with a folder, a file in it, a link to the file and a link to the
    // folder, then obtains the tree's path ID. The assertions are fatal because a failure here
    // keeps the test body from running on a half-made tree.
    void SetUp() override {
        // An array and not a pointer to a literal, since mkdtemp writes the final name over the X
        // characters.
        char tmpl[] = "/tmp/zam_names_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The tests compare whole names, so links in the temporary folder's own path are resolved
        // first. realpath allocates its result; it is copied into m_dir and then freed.
        char *real = realpath(tmpl, nullptr);
        m_dir = real;
        free(real);
        ASSERT_EQ(mkdir((m_dir + "/sub").c_str(), 0755), 0);
        write_file(m_dir + "/sub/f.txt", "hello");
        ASSERT_EQ(symlink((m_dir + "/sub/f.txt").c_str(), (m_dir + "/link.txt").c_str()), 0);
        ASSERT_EQ(symlink((m_dir + "/sub").c_str(), (m_dir + "/sublink").c_str()), 0);
        t_fsref ref;
        strcpy(ref.fsr_name, m_dir.c_str());
        // The ID is obtained from a file reference holding the system name, so the setup does not
        // rely on path_frompathname, which is itself under test. Folder IDs are negative here.
        m_path = path_fromfsref(&ref);
        ASSERT_LT(m_path, 0);
        char abs[PATH_CHAR_MAX];
        ASSERT_EQ(path_topathname(m_path, "", abs), 0);
        m_abs = abs;
    }
    // Runs after each test. Together with the unique folder name from SetUp, this keeps files
    // added by one test out of the next one.
    void TearDown() override { path_deletefolder(m_path, nullptr); }
    // A failed ASSERT returns from this function, not from the test that called it, and needs the
    // function to return void.
    static void write_file(const std::string &name, const std::string &text) {
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    // Two spellings of the same folder: m_dir is what system calls take, m_abs is what
    // path_topathname returns. Expected values are built from whichever form the tested function
    // produces, so no volume name is written into the tests.
    std::string m_dir, m_abs;
    short m_path = 0;
};

TEST_F(NamesOnDisk, AbsoluteNamesOfFoldersAndFiles) {
    // The folder is on the boot volume or on a volume of its own.
    EXPECT_EQ(m_abs.find(':'), m_abs.find(":/"));
    char out[PATH_CHAR_MAX];
    ASSERT_EQ(path_topathname(m_path, "sub", out), 0);
    EXPECT_EQ(std::string(out), m_abs + "/sub");
    // path_topathname needs the item to exist, while path_topotentialname below builds the same
    // name without that condition. A missing item is reported as PATH_ERR_NOTFOUND, an ID that
    // belongs to no folder as -1.
    EXPECT_EQ(path_topathname(m_path, "missing", out), PATH_ERR_NOTFOUND);
    ASSERT_EQ(path_topotentialname(m_path, "missing", out, 0), 0);
    EXPECT_EQ(std::string(out), m_abs + "/missing");
    EXPECT_EQ(path_topathname(7, "x", out), -1);
}

TEST_F(NamesOnDisk, PathNamesGiveFolderIDsAndNames) {
    short path = 0;
    char file[PATH_CHAR_MAX];
    // A file: its folder and its name.
    ASSERT_EQ(path_frompathname((m_abs + "/sub/f.txt").c_str(), &path, file), 0);
    short sub = 0;
    // The ID is fetched by a second route. The comparisons that follow depend on one folder
    // getting the same ID whichever way it is reached.
    ASSERT_EQ(path_getpath(m_path, "sub", &sub), 0);
    EXPECT_EQ(path, sub);
    EXPECT_STREQ(file, "f.txt");
    // A folder: its own ID and no name, written in any style.
    char colon[PATH_CHAR_MAX];
    ASSERT_EQ(path_nameconform((m_abs + "/sub").c_str(), colon, PATH_STYLE_COLON, 0), 0);
    ASSERT_EQ(path_frompathname(colon, &path, file), 0);
    EXPECT_EQ(path, sub);
    EXPECT_STREQ(file, "");
    // The boot form works as well.
    ASSERT_EQ(path_frompathname((m_dir + "/sub/").c_str(), &path, file), 0);
    EXPECT_EQ(path, sub);
    // A link to a file is resolved to the file.
    ASSERT_EQ(path_frompathname((m_abs + "/link.txt").c_str(), &path, file), 0);
    EXPECT_EQ(path, sub);
    EXPECT_STREQ(file, "f.txt");
    // Missing items fail; a file that does not exist yet still gives its
    // folder.
    EXPECT_EQ(path_frompathname((m_abs + "/nothing.txt").c_str(), &path, file), -1);
    // path still holds the ID of sub from the calls above. Without the reset, a call that never
    // wrote it would pass the next comparison.
    path = 0;
    ASSERT_EQ(path_frompotentialpathname((m_abs + "/sub/new.txt").c_str(), &path, file), 0);
    EXPECT_EQ(path, sub);
    EXPECT_STREQ(file, "new.txt");
    // The file may be absent but its folder may not. "none" does not exist, and in the next line
    // "f.txt" exists but is a file, so it cannot contain "x".
    EXPECT_EQ(path_frompotentialpathname((m_abs + "/none/new.txt").c_str(), &path, file), -1);
    EXPECT_EQ(path_frompotentialpathname((m_abs + "/sub/f.txt/x").c_str(), &path, file), -1);
}

TEST_F(NamesOnDisk, ParsingCanKeepALinkAsItIs) {
    t_pathobject rec;
    char file[PATH_CHAR_MAX];
    // With 1 as the last argument the record names the folder that holds the link, and file
    // receives the link's own name. With 0 the link is followed, so the record is the target
    // folder itself and no file name is left.
    ASSERT_EQ(pathobject_parse((m_abs + "/sublink").c_str(), &rec, file, 1), 0);
    EXPECT_EQ(std::string(rec.po_ref.fsr_name), m_dir);
    EXPECT_STREQ(file, "sublink");
    ASSERT_EQ(pathobject_parse((m_abs + "/sublink").c_str(), &rec, file, 0), 0);
    EXPECT_EQ(std::string(rec.po_ref.fsr_name), m_dir + "/sub");
    EXPECT_STREQ(file, "");
}

// name is both input and output: it goes in as the link's name and comes back as the target's, or
// empty when the target is a folder. It therefore has to be a writable buffer and is refilled
// before each call.
TEST_F(NamesOnDisk, ResolvingFollowsLinks) {
    char name[PATH_CHAR_MAX] = "link.txt";
    short path = 0, sub = 0;
    ASSERT_EQ(path_getpath(m_path, "sub", &sub), 0);
    ASSERT_EQ(path_resolvefile(name, m_path, &path), 0);
    EXPECT_EQ(path, sub);
    EXPECT_STREQ(name, "f.txt");
    strcpy(name, "sublink");
    ASSERT_EQ(path_resolvefile(name, m_path, &path), 0);
    EXPECT_EQ(path, sub);
    EXPECT_STREQ(name, "");
    // A full name carries its own folder, so 0 can be passed as the starting path.
    strcpy(name, (m_abs + "/sub/f.txt").c_str());
    ASSERT_EQ(path_resolvefile(name, 0, &path), 0);
    EXPECT_EQ(path, sub);
    EXPECT_STREQ(name, "f.txt");
    strcpy(name, "gone");
    EXPECT_EQ(path_resolvefile(name, m_path, &path), -1);
}

TEST_F(NamesOnDisk, UnicodeNamesRoundTrip) {
    // The leaf is 14 bytes long but 11 UTF-16 units: 3 letters, 1 for the accented letter, 1
    // space, 2 for the note and 4 for the extension. That is the difference of 3 used below.
    const std::string leaf = "caf\xC3\xA9 \xF0\x9F\x8E\xB5.txt";
    write_file(m_dir + "/" + leaf, "x");
    t_uint16 *u = nullptr;
    t_atom_long len = 0;
    ASSERT_EQ(path_topotentialunicodename(m_path, leaf.c_str(), &u, &len), 0);
    ASSERT_NE(u, nullptr);
    char boot[PATH_CHAR_MAX];
    // The length is measured against the boot form, because that is the form in which the UTF-16
    // name is produced.
    ASSERT_EQ(path_nameconform((m_abs + "/" + leaf).c_str(), boot, 0, PATH_KIND_BOOT), 0);
    // The accented letter is one unit for two bytes, the note two for four.
    EXPECT_EQ(len, static_cast<t_atom_long>(strlen(boot) - 3));
    short path = 0;
    char file[PATH_CHAR_MAX];
    ASSERT_EQ(path_fromunicodepathname(u, &path, file, 1), 0);
    EXPECT_EQ(path, m_path);
    EXPECT_EQ(std::string(file), leaf);
    // The buffer was allocated by path_topotentialunicodename and belongs to the caller. It is
    // freed here, after the conversion back has read it.
    sysmem_freeptr(u);
    // An unpaired surrogate cannot be converted.
    const t_uint16 bad[] = {'/', 't', 0xD800, 'x', 0};
    // 0xD800 must be followed by a low surrogate, and "x" is not one. The whole name is refused;
    // no substitute character may slip into a file name.
    EXPECT_EQ(path_fromunicodepathname(bad, &path, file, 0), -1);
}

TEST_F(NamesOnDisk, PathTestPostsItsConversion) {
    // path_test reports through posted messages, so the capture has to exist before the call.
    PostCapture posts;
    path_test((m_abs + "/sub/f.txt").c_str());
    EXPECT_TRUE(posts.has("result is 0")) << posts.dump();
    // A partial match, since the volume number after "vol is" differs from machine to machine.
    EXPECT_TRUE(posts.contains("filename is " + m_abs + "/sub/f.txt and vol is ")) << posts.dump();
    // Without this, the "filename is" message of the first call would still be there and the last
    // check would fail.
    posts.clear();
    path_test((m_abs + "/absent").c_str());
    EXPECT_TRUE(posts.has("result is -43")) << posts.dump();
    EXPECT_FALSE(posts.contains("filename is"));
}

} // namespace
