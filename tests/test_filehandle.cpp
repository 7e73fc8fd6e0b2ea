// File handles over disk files, windows and memory; text files.
#include "zam_test_support.h"

#include "core/files/path_internal.h"
#include "core/objects/sysmem_internal.h"
#include "zam/zam.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Checks file handles over three kinds of backing: a disk file, a window onto part of a file, and
// a block of memory, then the text reading and writing built on them. The fixture makes a new
// temporary folder for a test, holds its path id in m_path and deletes it afterwards. Its write
// and read helpers use C++ streams, so what a handle did is checked without going through handles,
// while text opens a file by its path id and reads it through the text call. The memory tests need
// no folder and stand outside the fixture.
class Handles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the Xs, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zam_handles_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Symbolic links in the temporary path are resolved, so m_dir holds the folder's real
        // name. realpath allocates the result, which is why it is freed after the copy.
        char *real = realpath(tmpl, nullptr);
        m_dir = real;
        free(real);
        t_fsref ref;
        strcpy(ref.fsr_name, m_dir.c_str());
        m_path = path_fromfsref(&ref);
        // The folder's id must be negative. Zero has another meaning in path_createsysfile, where
        // the name is then a full path name.
        ASSERT_LT(m_path, 0);
    }
    // Runs even when an assertion ended the test body early, so the folder does not stay behind.
    void TearDown() override { path_deletefolder(m_path, nullptr); }
    std::string sys(const std::string &rel) const { return m_dir + "/" + rel; }
    // Replaces what the file held. The stream is closed on return, so the bytes are in the file
    // before a test opens a handle on it. Binary mode keeps carriage returns and zero bytes as
    // given.
    void write(const std::string &rel, const std::string &text) const {
        std::ofstream f(sys(rel), std::ios::binary);
        f << text;
    }
    std::string read(const std::string &rel) const {
        std::ifstream f(sys(rel), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The text of a file read through sysfile_readtextfile.
    std::string text(const std::string &rel, t_atom_long flags, t_zam_err *err = nullptr, t_uint32 limit = 0) {
        // The open is checked with EXPECT because ASSERT returns without a value, which a function
        // returning a string cannot do. The marker text below stands for a file that did not open.
        t_filehandle fh = nullptr;
        EXPECT_EQ(path_opensysfile(rel.c_str(), m_path, &fh, PATH_READ_PERM), 0);
        if (!fh) return "<not opened>";
        // The handle starts empty and the read sizes it, so its size afterwards is the length of
        // the result.
        t_handle h = sysmem_newhandle(0);
        t_zam_err e = sysfile_readtextfile(fh, h, limit, flags);
        if (err) *err = e;
        // Built with an explicit length, so zero bytes and a requested terminator stay visible to
        // the comparison.
        std::string out(*h, sysmem_handlesize(h));
        sysmem_freehandle(h);
        sysfile_close(fh);
        return out;
    }
    // The character at offset i is the last digit of i, so a piece read from the wrong offset
    // usually shows: offset 1003 holds '3'.
    static std::string digits(size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
        return s;
    }
    std::string m_dir;
    short m_path = 0;
};

// ---------------------------------------------------------------------------
// Opening.
// ---------------------------------------------------------------------------

TEST_F(Handles, OpeningAnswersErrorsAndNoHandle) {
    write("f", "x");
    mkdir(sys("dir").c_str(), 0755);
    // An ordinary blocking open of a pipe for reading waits for a writer. The "pipe" row therefore
    // also needs the refusal to come without such a wait.
    mkfifo(sys("pipe").c_str(), 0644);
    struct Row {
        const char *name;
        short path;
        t_zam_err err;
    };
    // The error tells the cases apart: an existing entry that is no regular file differs from a
    // missing one, a name that is empty or climbs out of the folder is a bad name, and the two
    // unusable folder ids give different errors.
    const Row rows[] = {
        {"missing", m_path, PATH_ERR_NOTFOUND}, {"dir", m_path, PATH_ERR_NOTAFILE},
        {"pipe", m_path, PATH_ERR_NOTAFILE},     {"", m_path, PATH_ERR_BADNAME},
        {"../f", m_path, PATH_ERR_BADNAME},      {"f", 12, PATH_ERR_NOTFOUND},
        {"f", -32000, PATH_ERR_NOTFOLDER},
    };
    for (const auto &r : rows) {
        // Starts as a non-null junk value, so the null check below proves that a failed open
        // clears the caller's variable.
        t_filehandle fh = reinterpret_cast<t_filehandle>(1);
        EXPECT_EQ(path_opensysfile(r.name, r.path, &fh, PATH_READ_PERM), r.err) << r.name;
        EXPECT_EQ(fh, nullptr) << r.name;
    }
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("f", m_path, &fh, PATH_READ_PERM), 0);
    char name[PATH_CHAR_MAX];
    short path = 0;
    ASSERT_EQ(path_infoforopensysfile(fh, name, &path), 0);
    EXPECT_STREQ(name, "f");
    EXPECT_EQ(path, m_path);
    // Writing through a read-only handle fails and changes nothing.
    t_uint32 n = 3;
    EXPECT_NE(sysfile_write(fh, &n, "abc"), 0);
    EXPECT_EQ(sysfile_close(fh), 0);
    EXPECT_EQ(read("f"), "x");
}

TEST_F(Handles, CreatingByFolderOrByPathName) {
    t_filehandle fh = nullptr;
    // The handle comes back open for writing, so no second open is needed.
    ASSERT_EQ(path_createsysfile("new.txt", m_path, ZAM_FOURCC('T', 'E', 'X', 'T'), &fh), 0);
    t_uint32 n = 5;
    ASSERT_EQ(sysfile_write(fh, &n, "hello"), 0);
    sysfile_close(fh);
    EXPECT_EQ(read("new.txt"), "hello");
    // An existing file is opened unchanged.
    ASSERT_EQ(path_createsysfile("new.txt", m_path, 0, &fh), 0);
    t_uint32 len = 0;
    ASSERT_EQ(sysfile_geteof(fh, &len), 0);
    // A length of 5 shows that creating over an existing file did not empty it.
    EXPECT_EQ(len, 5u);
    sysfile_close(fh);
    // With path 0, a full name of a file that does not exist yet.
    char abs[PATH_CHAR_MAX];
    ASSERT_EQ(path_topotentialname(m_path, "byname.txt", abs, 0), 0);
    ASSERT_EQ(path_createsysfile(abs, 0, 0, &fh), 0);
    char name[PATH_CHAR_MAX];
    short path = 0;
    // Although the file was created with path 0, the handle reports the bare name and the id of
    // the folder that holds it.
    ASSERT_EQ(path_infoforopensysfile(fh, name, &path), 0);
    EXPECT_STREQ(name, "byname.txt");
    EXPECT_EQ(path, m_path);
    sysfile_close(fh);
    EXPECT_EQ(access(sys("byname.txt").c_str(), F_OK), 0);
    // A full name can be built for a folder that does not exist; the failure comes when the file
    // is created. fh still holds the closed handle's value here, so the null check shows it was
    // overwritten.
    ASSERT_EQ(path_topotentialname(m_path, "nofolder/x.txt", abs, 0), 0);
    EXPECT_NE(path_createsysfile(abs, 0, 0, &fh), 0);
    EXPECT_EQ(fh, nullptr);
}

// ---------------------------------------------------------------------------
// Windows.
// ---------------------------------------------------------------------------

TEST_F(Handles, AWindowStopsAtItsEnd) {
    write("big", digits(2000));
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("big", m_path, &fh, PATH_READ_PERM), 0);
    // The window covers bytes 1000 to 1099 of the file, and from here on positions and lengths
    // count from its start.
    ASSERT_EQ(sysfile_subfile(fh, 1000, 100), 0);
    char buf[200];
    // Asking for 200 bytes yields 100 with no error, as the request is cut to the window first.
    // The end-of-file error comes only with the next read, which has nothing left to give.
    t_uint32 n = 200;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(std::string(buf, 100), digits(2000).substr(1000, 100));
    n = 200;
    EXPECT_EQ(sysfile_read(fh, &n, buf), PATH_ERR_EOF);
    EXPECT_EQ(n, 0u);
    t_uint32 pos = 0, raw = 0, len = 0;
    EXPECT_EQ(sysfile_getpos(fh, &pos), 0);
    EXPECT_EQ(pos, 100u);
    EXPECT_EQ(sysfile_getrawpos(fh, &raw), 0);
    // The raw position counts from the start of the file: 1000 for the window's start plus 100
    // read.
    EXPECT_EQ(raw, 1100u);
    EXPECT_EQ(sysfile_geteof(fh, &len), 0);
    EXPECT_EQ(len, 100u);
    // Positions clamp to the window.
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 500), 0);
    sysfile_getpos(fh, &pos);
    EXPECT_EQ(pos, 100u);
    // 100 - 10 = 90, measured from the window's end and not from the end of the 2000-byte file.
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMEOF, -10), 0);
    sysfile_getpos(fh, &pos);
    EXPECT_EQ(pos, 90u);
    // Raw offset 3 lies before the window's start at 1000, so the position clamps to the start,
    // which is 0 within the window.
    EXPECT_EQ(sysfile_setrawpos(fh, SYSFILE_FROMSTART, 3), 0);
    sysfile_getpos(fh, &pos);
    EXPECT_EQ(pos, 0u);
    // A window is read-only: no writing, and its file keeps its length.
    n = 1;
    EXPECT_EQ(sysfile_write(fh, &n, "z"), -1);
    EXPECT_EQ(sysfile_seteof(fh, 10), -1);
    sysfile_close(fh);
    EXPECT_EQ(read("big"), digits(2000));
}

TEST_F(Handles, AFileCutUnderAnOpenWindowEndsTheReadEarly) {
    write("shrinks", digits(1000));
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("shrinks", m_path, &fh, PATH_READ_PERM), 0);
    ASSERT_EQ(sysfile_subfile(fh, 500, 400), 0);
    // The window spans 500 to 899, but the file now ends at 600. The read gets the 100 bytes from
    // 500 to 599 and reports the end of the file, unlike a request that is merely longer than its
    // window.
    ASSERT_EQ(truncate(sys("shrinks").c_str(), 600), 0);
    char buf[400];
    t_uint32 n = 400;
    EXPECT_EQ(sysfile_read(fh, &n, buf), PATH_ERR_EOF);
    EXPECT_EQ(n, 100u);
    sysfile_close(fh);

    // Reading a whole file that shrank after its length was asked.
    write("whole", digits(300));
    ASSERT_EQ(path_opensysfile("whole", m_path, &fh, PATH_READ_PERM), 0);
    char *p = nullptr;
    // The call allocates the block, and the caller frees it with sysmem_freeptr.
    ASSERT_EQ(sysfile_readtoptr(fh, &p), 0);
    EXPECT_EQ(std::string(p, 300), digits(300));
    sysmem_freeptr(p);
    sysfile_close(fh);
}

// ---------------------------------------------------------------------------
// Memory files.
// ---------------------------------------------------------------------------

TEST(MemoryFiles, PositionsClampToTheData) {
    // Only positions are checked, so the 50 bytes are left unset.
    t_handle h = sysmem_newhandle(50);
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
    struct Row {
        t_atom_long mode, offset;
        t_uint32 from, expect;
    };
    // The offset is added to the base of its mode and the sum is held within 0 to 50: from the
    // end, -20 gives 30 and 10 gives 60, cut to 50; from a mark of 20, -30 gives -10, raised to 0.
    // SYSFILE_ATMARK ignores the offset, and the unknown mode 9 also leaves the position alone and
    // still returns 0.
    const Row rows[] = {
        {SYSFILE_FROMSTART, 10, 0, 10},  {SYSFILE_FROMSTART, 60, 0, 50}, {SYSFILE_FROMSTART, -5, 20, 0},
        {SYSFILE_FROMEOF, 0, 0, 50},     {SYSFILE_FROMEOF, 10, 0, 50},   {SYSFILE_FROMEOF, -20, 0, 30},
        {SYSFILE_FROMEOF, -99, 0, 0},    {SYSFILE_FROMMARK, 5, 20, 25},  {SYSFILE_FROMMARK, -30, 20, 0},
        {SYSFILE_FROMMARK, 40, 20, 50},  {SYSFILE_ATMARK, 7, 20, 20},    {9, 7, 20, 20},
    };
    for (const auto &r : rows) {
        ASSERT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, r.from), 0);
        EXPECT_EQ(sysfile_setpos(fh, r.mode, r.offset), 0);
        // No row expects 99, so a sysfile_getpos that wrote nothing would be noticed.
        t_uint32 pos = 99;
        sysfile_getpos(fh, &pos);
        EXPECT_EQ(pos, r.expect) << "mode " << r.mode << " offset " << r.offset;
    }
    // Already at the end: moving from the mark does nothing.
    sysfile_setpos(fh, SYSFILE_FROMEOF, 0);
    // Plain arithmetic would give 40. A caller who wants to step back from the end has to use
    // SYSFILE_FROMEOF with a negative offset.
    sysfile_setpos(fh, SYSFILE_FROMMARK, -10);
    t_uint32 pos = 0;
    sysfile_getpos(fh, &pos);
    EXPECT_EQ(pos, 50u);
    // Reading at the end gives nothing.
    char c;
    t_uint32 n = 1;
    EXPECT_EQ(sysfile_read(fh, &n, &c), PATH_ERR_EOF);
    EXPECT_EQ(n, 0u);
    sysfile_close(fh);
    sysmem_freehandle(h);
}

TEST(MemoryFiles, WritesGrowOrAreCut) {
    struct Row {
        t_atom_long flags;
        t_zam_err err;
        t_uint32 written, length;
    };
    // Ten bytes are written at position 4 of an 8-byte file. A growable file ends at 4 + 10 = 14.
    // A fixed one takes the 4 bytes that fit and returns no error, so the caller learns of the cut
    // only from the count. A read-only one fails and leaves the count at 10.
    const Row rows[] = {
        {SYSFILE_WRITABLE | SYSFILE_GROWABLE, 0, 10, 14},
        {SYSFILE_WRITABLE, 0, 4, 8},
        {0, -1, 10, 8},
    };
    for (const auto &r : rows) {
        t_handle h = sysmem_newhandle(8);
        memcpy(*h, "abcdefgh", 8);
        t_filehandle fh = nullptr;
        ASSERT_EQ(sysfile_openhandle(h, r.flags, &fh), 0);
        ASSERT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 4), 0);
        t_uint32 n = 10;
        EXPECT_EQ(sysfile_write(fh, &n, "0123456789"), r.err);
        EXPECT_EQ(n, r.written);
        t_uint32 len = 0;
        sysfile_geteof(fh, &len);
        EXPECT_EQ(len, r.length);
        if (r.flags & SYSFILE_GROWABLE) {
            // While the file is open its handle has at least twice the 14 bytes in use, so the
            // handle's size is not the file's length; sysfile_geteof gives that.
            EXPECT_GE(sysmem_handlesize(h), 28u);
            EXPECT_EQ(std::string(*h, 14), "abcd0123456789");
        } else if (r.flags) {
            EXPECT_EQ(std::string(*h, 8), "abcd0123");
        } else {
            EXPECT_EQ(std::string(*h, 8), "abcdefgh");
        }
        sysfile_close(fh);
        // A growable file's handle is trimmed to its length at close.
        if (r.flags & SYSFILE_GROWABLE) {
            EXPECT_EQ(sysmem_handlesize(h), 14u);
        }
        // Closing did not free the handle, because it was opened without SYSFILE_OWNED.
        sysmem_freehandle(h);
    }
}

TEST(MemoryFiles, PointerBlocksCannotGrowOrReachPastTheirEnd) {
    // Fifteen characters and the terminating zero fill the 16 bytes exactly.
    char block[16] = "0123456789ABCDE";
    t_filehandle fh = nullptr;
    EXPECT_EQ(sysfile_openptrsize(block, 16, SYSFILE_GROWABLE | SYSFILE_WRITABLE, &fh), -1);
    EXPECT_EQ(fh, nullptr);
    ASSERT_EQ(sysfile_openptrsize(block, 16, SYSFILE_WRITABLE, &fh), 0);
    // The length may shrink and grow again up to the 16 bytes given at opening. The limit is the
    // block's size, not the current length.
    EXPECT_EQ(sysfile_seteof(fh, 8), 0);
    EXPECT_EQ(sysfile_seteof(fh, 17), -1);
    EXPECT_EQ(sysfile_seteof(fh, 16), 0);
    // 10 + 7 = 17 reaches one byte past the block and is refused. The handle stays usable, and 10
    // + 6 = 16 is accepted next.
    EXPECT_EQ(sysfile_subfile(fh, 10, 7), -1);
    ASSERT_EQ(sysfile_subfile(fh, 10, 6), 0);
    char buf[10];
    t_uint32 n = 10;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    // The sixth byte is the block's terminating zero, so the expected string needs its length
    // spelled out.
    EXPECT_EQ(std::string(buf, n), std::string("ABCDE\0", 6));
    sysfile_close(fh);
    EXPECT_EQ(block[0], '0'); // the caller's memory stays the caller's
}

TEST(MemoryFiles, ClosingLeavesTheCallersHandleUnlessOwned) {
    t_handle h = sysmem_newhandle(4);
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
    EXPECT_EQ(sysfile_close(fh), 0);
    EXPECT_EQ(sysmem_handlesize(h), 4u);
    EXPECT_EQ(sysmem_islive(h), 1);
    // SYSFILE_OWNED hands the memory to the file: closing frees it, so h must not be used or freed
    // afterwards. The last check only asks whether it is still live.
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_OWNED, &fh), 0);
    EXPECT_EQ(sysfile_close(fh), 0);
    EXPECT_EQ(sysmem_islive(h), 0);
}

TEST(MemoryFiles, ReadToPointerHandleAndSpoolCopy) {
    t_handle src = sysmem_newhandle(3000);
    // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two
    // blocks. Offset 1024 holds 20 and not 0, and a block copied twice or skipped would show.
    for (int i = 0; i < 3000; ++i) (*src)[i] = static_cast<char>(i % 251);
    t_handle dst = sysmem_newhandle(0);
    t_filehandle in = nullptr, out = nullptr;
    ASSERT_EQ(sysfile_openhandle(src, 0, &in), 0);
    ASSERT_EQ(sysfile_openhandle(dst, SYSFILE_WRITABLE | SYSFILE_GROWABLE, &out), 0);
    ASSERT_EQ(sysfile_setpos(in, SYSFILE_FROMSTART, 100), 0);
    // A count of 0 copies from the source's current position to its end: 3000 - 100 = 2900 bytes.
    ASSERT_EQ(sysfile_spoolcopy(in, out, 0), 0);
    t_uint32 len = 0;
    sysfile_geteof(out, &len);
    EXPECT_EQ(len, 2900u);
    EXPECT_EQ(memcmp(*dst, *src + 100, 2900), 0);
    // A counted copy, then the destination ends where it stopped.
    sysfile_setpos(in, SYSFILE_FROMSTART, 0);
    // The destination still holds 2900 bytes. Copying 1500 from its start must also cut off the
    // old remainder.
    sysfile_setpos(out, SYSFILE_FROMSTART, 0);
    ASSERT_EQ(sysfile_spoolcopy(in, out, 1500), 0);
    sysfile_geteof(out, &len);
    EXPECT_EQ(len, 1500u);
    // More than the source has.
    sysfile_setpos(in, SYSFILE_FROMSTART, 2990);
    // Only 10 bytes are left after position 2990, so a counted copy of 20 reports the end of the
    // file.
    EXPECT_EQ(sysfile_spoolcopy(in, out, 20), PATH_ERR_EOF);
    char *p = nullptr;
    // The position is no longer at the start, yet all 3000 bytes come back: this call and
    // sysfile_readtohandle read the whole file wherever the mark stands.
    ASSERT_EQ(sysfile_readtoptr(in, &p), 0);
    EXPECT_EQ(memcmp(p, *src, 3000), 0);
    sysmem_freeptr(p);
    t_handle h = nullptr;
    ASSERT_EQ(sysfile_readtohandle(in, &h), 0);
    EXPECT_EQ(sysmem_handlesize(h), 3000u);
    EXPECT_EQ(memcmp(*h, *src, 3000), 0);
    sysmem_freehandle(h);
    sysfile_close(in);
    // A growable file trims its handle at close, so dst has to stay allocated until after this
    // call.
    sysfile_close(out);
    sysmem_freehandle(src);
    sysmem_freehandle(dst);
}

// ---------------------------------------------------------------------------
// Text files.
// ---------------------------------------------------------------------------

TEST_F(Handles, LineBreaksBecomeTheChosenOne) {
    write("crlf", "a\r\nb\r\nc");
    // Holds each kind of break, and "\n\r", which counts as two breaks because only "\r\n" in that
    // order is a pair.
    write("mixed", "a\rb\nc\r\nd\n\re");
    struct Row {
        const char *file;
        t_atom_long flags;
        const char *expect;
    };
    // With no flag the breaks stay as they are. When the Mac and PC flags are both set, the Mac
    // break wins.
    const Row rows[] = {
        {"crlf", TEXT_LB_UNIX, "a\nb\nc"},      {"crlf", TEXT_LB_MAC, "a\rb\rc"},
        {"crlf", TEXT_LB_PC, "a\r\nb\r\nc"},    {"crlf", 0, "a\r\nb\r\nc"},
        {"mixed", TEXT_LB_UNIX, "a\nb\nc\nd\n\ne"}, {"mixed", TEXT_LB_PC, "a\r\nb\r\nc\r\nd\r\n\r\ne"},
        {"mixed", TEXT_LB_MAC | TEXT_LB_PC, "a\rb\rc\rd\r\re"},
    };
    for (const auto &r : rows) EXPECT_EQ(text(r.file, r.flags), r.expect) << r.file << " " << r.flags;
}

TEST_F(Handles, APairSplitAcrossBlocksIsOneBreak) {
    // The carriage return is byte 1024 and the line feed byte 1025, so with 1024-byte blocks the
    // pair is split. A converter that forgot the first half would write two breaks.
    std::string body = std::string(1023, 'x') + "\r\n" + std::string(10, 'y');
    write("split", body);
    EXPECT_EQ(text("split", TEXT_LB_UNIX), std::string(1023, 'x') + "\n" + std::string(10, 'y'));
}

TEST_F(Handles, TextBecomesUtf8) {
    write("bom", "\xEF\xBB\xBFhello");
    // These bytes are not valid UTF-8 and are read as Mac Roman: 8E is an accented e and A5 a
    // bullet.
    write("roman", "caf\x8E \xA5");
    // UTF-16 little-endian with its mark: "a\nb" and a character whose
    // second byte is a line feed (U+0A0D, GURMUKHI).
    write("wide", std::string("\xFF\xFE" "a\0\n\0b\0\x0D\x0A", 10));
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end.
    write("widebe", std::string("\xFE\xFF\0h\0i", 6));
    EXPECT_EQ(text("bom", 0), "hello");
    EXPECT_EQ(text("roman", 0), "caf\xC3\xA9 \xE2\x80\xA2");
    EXPECT_EQ(text("wide", 0), "a\nb\xE0\xA8\x8D");
    // Breaks must be converted on decoded characters. The bytes 0D 0A at the end are one UTF-16
    // character here, and a bytewise pass would take them for a line break.
    EXPECT_EQ(text("wide", TEXT_LB_PC), "a\r\nb\xE0\xA8\x8D");
    EXPECT_EQ(text("widebe", 0), "hi");
    // Kept as it is on request.
    EXPECT_EQ(text("roman", TEXT_ENCODING_USE_FILE), "caf\x8E \xA5");
    EXPECT_EQ(text("bom", TEXT_ENCODING_USE_FILE), "\xEF\xBB\xBFhello");
}

// The guess reads long ASCII runs in blocks: a byte that decides it is
// found wherever it falls, at and around block edges and in the tail.
TEST(TextGuess, TheDecidingByteCountsAtEveryPlace) {
    using zampath::Encoding;
    struct Case {
        const char *what;
        std::string insert;
        bool utf8;
    };
    // Text that is not UTF-8 is taken as UTF-16 when zero bytes pair with
    // others, else as Mac Roman.
    const Case cases[] = {
        {"plain ASCII", "", true},
        {"a two-byte character", "\xC3\xA9", true},
        {"a four-byte character", "\xF0\x9F\x8E\xB5", true},
        {"a stray continuation byte", "\x8E", false},
        {"a lead byte without its continuation", "\xC3" "a", false},
        {"a byte no UTF-8 text holds", "\xFF", false},
        {"a zero byte inside the text", std::string(1, '\0'), false},
    };
    for (const Case &c : cases)
        for (size_t len : {size_t{5}, size_t{16}, size_t{40}, size_t{100}})
            for (size_t at = 0; at < len; ++at) {
                std::string t(len, 'x');
                // The insertion point stays below len, so at least one 'x' follows. That matters
                // for the zero byte, which is accepted as UTF-8 when it comes last.
                t.insert(at, c.insert);
                const auto *p = reinterpret_cast<const unsigned char *>(t.data());
                const Encoding e = zampath::guess_encoding(p, t.size());
                // The negative cases only exclude UTF-8, since the guess may then be UTF-16 or Mac
                // Roman.
                if (c.utf8) EXPECT_EQ(e, Encoding::Utf8) << c.what << " at " << at << " of " << len;
                else EXPECT_NE(e, Encoding::Utf8) << c.what << " at " << at << " of " << len;
            }
    // Mac Roman when no zero byte is there to pair.
    std::string roman(40, 'r');
    // With blocks of 16 bytes, index 33 falls in the tail after two full blocks.
    roman[33] = '\x8E';
    EXPECT_EQ(zampath::guess_encoding(reinterpret_cast<const unsigned char *>(roman.data()), roman.size()),
              Encoding::MacRoman);
    // A zero byte ends a text that is otherwise UTF-8 only as its last byte.
    for (size_t len : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}}) {
        // Length 1 makes the text a lone zero byte, which still counts as UTF-8. The other lengths
        // put the final zero just before, at and after multiples of 16.
        std::string t(len, 'y');
        t.back() = '\0';
        EXPECT_EQ(zampath::guess_encoding(reinterpret_cast<const unsigned char *>(t.data()), t.size()),
                  Encoding::Utf8)
            << len;
    }
}

TEST_F(Handles, AFailedConversionKeepsTheBytesAndSaysSo) {
    // An odd number of UTF-16 bytes cannot be converted.
    write("broken", std::string("\xFF\xFE" "a\0b", 5));
    // Has to exist before the read, so that the message posted during the conversion is captured.
    PostCapture posts;
    t_zam_err err = 0;
    // After the two-byte mark come three bytes, one and a half UTF-16 units. The handle still
    // receives all five bytes, mark included, and only the return value and the posted message
    // tell of the failure.
    EXPECT_EQ(text("broken", TEXT_LB_UNIX, &err), std::string("\xFF\xFE" "a\0b", 5));
    EXPECT_EQ(err, -1);
    EXPECT_TRUE(posts.contains("charset: error")) << posts.dump();
}

TEST_F(Handles, TheTerminatorAndTheLimit) {
    write("t", "abcdef");
    // The terminator is part of the handle's size: six characters give 7.
    EXPECT_EQ(text("t", TEXT_NULL_TERMINATE), std::string("abcdef\0", 7));
    EXPECT_EQ(text("t", 0, nullptr, 4), "abcd");
    // The limit applies to the text alone, and the terminator is added after it: 3 + 1 = 4 bytes.
    EXPECT_EQ(text("t", TEXT_LB_UNIX | TEXT_NULL_TERMINATE, nullptr, 3), std::string("abc\0", 4));
    // Null arguments are accepted and return 0.
    EXPECT_EQ(sysfile_readtextfile(nullptr, nullptr, 0, 0), 0);
}

TEST_F(Handles, WritingTextConvertsBreaksAndEndsTheFile) {
    // Longer than the text written below, so any 'z' left after it would show that the file was
    // not cut at the end of the new text.
    write("out", std::string(100, 'z'));
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("out", m_path, &fh, PATH_RW_PERM), 0);
    const char src[] = "one\ntwo\r\nthree\rfour";
    // sizeof counts the terminating zero, which does not reach the file, as the comparisons below
    // show.
    t_handle h = sysmem_newhandle(sizeof src); // with its terminator
    memcpy(*h, src, sizeof src);
    ASSERT_EQ(sysfile_writetextfile(fh, h, TEXT_LB_PC), 0);
    sysfile_close(fh);
    EXPECT_EQ(read("out"), "one\r\ntwo\r\nthree\r\nfour");
    ASSERT_EQ(path_opensysfile("out", m_path, &fh, PATH_RW_PERM), 0);
    // With no flag the mixed breaks come out as they were, which also shows that the PC conversion
    // above left the caller's handle unchanged.
    ASSERT_EQ(sysfile_writetextfile(fh, h, 0), 0);
    sysfile_close(fh);
    EXPECT_EQ(read("out"), "one\ntwo\r\nthree\rfour");
    // Long text goes out in blocks.
    std::string big;
    for (int i = 0; i < 700; ++i) big += "ab\n";
    // This time the handle holds exactly 2100 bytes with no terminator, so the write has to stop
    // at the handle's size. Resizing may move the block, so *h is read again for the copy.
    sysmem_resizehandle(h, big.size());
    memcpy(*h, big.data(), big.size());
    ASSERT_EQ(path_opensysfile("out", m_path, &fh, PATH_RW_PERM), 0);
    ASSERT_EQ(sysfile_writetextfile(fh, h, TEXT_LB_PC), 0);
    sysfile_close(fh);
    std::string expect;
    for (int i = 0; i < 700; ++i) expect += "ab\r\n";
    EXPECT_EQ(read("out"), expect);
    sysmem_freehandle(h);
}

TEST_F(Handles, DiskPositionsAndLengths) {
    write("d", "0123456789");
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("d", m_path, &fh, PATH_RW_PERM), 0);
    // 10 - 3 = 7, so three bytes remain. The read of 8 delivers them and still returns the
    // end-of-file error, so a caller has to look at the count as well as the error.
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMEOF, -3), 0);
    char buf[8];
    t_uint32 n = 8;
    EXPECT_EQ(sysfile_read(fh, &n, buf), PATH_ERR_EOF);
    EXPECT_EQ(std::string(buf, n), "789");
    // On disk a position before the start is an error, whereas memory files and windows clamp it.
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, -1), PATH_ERR_POSITION);
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 2), 0);
    n = 2;
    EXPECT_EQ(sysfile_write(fh, &n, "ab"), 0);
    // Cutting the file to 6 bytes leaves the position at 4, where the write of two bytes at 2
    // ended.
    EXPECT_EQ(sysfile_seteof(fh, 6), 0);
    t_uint32 len = 0, pos = 0;
    EXPECT_EQ(sysfile_geteof(fh, &len), 0);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(sysfile_getpos(fh, &pos), 0);
    EXPECT_EQ(pos, 4u);
    n = 4;
    // From position 4 to the new end at 6 there are two of the four bytes asked for.
    EXPECT_EQ(sysfile_readnocache(fh, &n, buf), PATH_ERR_EOF);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(sysfile_close(fh), 0);
    // "ab" replaced the digits at 2 and 3, and the cut removed everything from offset 6 on.
    EXPECT_EQ(read("d"), "01ab45");
}

} // namespace
