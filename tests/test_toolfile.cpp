// Buffered tool files: reading and writing over files and memory handles,
// integers in both byte orders, positions, whole-file reads and failures.
#include "zam_test_support.h"

#include "zam/zam_toolfile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Passing a nonzero type to toolfile_new opens a writer; the readers in these tests pass 0.
constexpr t_uint32 kText = ZAM_FOURCC('T', 'E', 'X', 'T');

// For a writer, freeing is also what hands over the bytes still waiting in its buffer, so tests
// check the final contents only after this call.
void free_tf(t_toolfile *tf) { freeobject(reinterpret_cast<t_object *>(tf)); }

// Neighbouring bytes differ by 7, so a lost or doubled byte shows up. The run starts 3, 10, 17,
// reaches 255 at index 36 and repeats after 256 bytes. It therefore holds every byte value,
// including 0 and 255, which careless code could take for the end of a text or of a file.
std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

// The caller owns the handle and must free it; a tool file made on it does not.
t_handle handle_of(const std::string &s) {
    t_handle h = sysmem_newhandle(s.size());
    if (!s.empty()) std::memcpy(*h, s.data(), s.size());
    return h;
}

// Copies by the handle's size, so zero bytes inside the data are kept.
std::string contents(t_handle h) { return std::string(*h, sysmem_handlesize(h)); }

// A fresh folder with its path ID.
class ToolFileDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/zam_toolfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // With a null second argument realpath allocates the result, which is why it is freed
        // after the copy. The resolved name is used so that links in the path do not matter.
        char *real = realpath(tmpl, nullptr);
        m_dir = real;
        free(real);
        t_fsref ref;
        std::strcpy(ref.fsr_name, m_dir.c_str());
        m_path = path_fromfsref(&ref);
        // A folder's path ID is expected to be negative; the tests pass it on to toolfile_new.
        ASSERT_LT(m_path, 0);
    }
    void TearDown() override { path_deletefolder(m_path, nullptr); }
    // The stream closes when the method returns, so the bytes are in the file before a tool file
    // opens it.
    void write(const std::string &name, const std::string &text) const {
        std::ofstream f(m_dir + "/" + name, std::ios::binary);
        f << text;
    }
    // Goes through the standard library, so a writer is not checked with the code under test. A
    // missing file reads as an empty string.
    std::string read(const std::string &name) const {
        std::ifstream f(m_dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string m_dir;
    short m_path = 0;
};

// ---------------------------------------------------------------------------
// Reading bytes.
// ---------------------------------------------------------------------------

TEST_F(ToolFileDisk, ByteByByteReadGivesEveryByteThenStaysAtTheEnd) {
    const std::string data = pattern(1000);
    write("a.bin", data);
    t_toolfile *tf = toolfile_new("a.bin", m_path, 0);
    ASSERT_NE(tf, nullptr);
    std::string got;
    // Bytes come back as 0 to 255 and the end as -1. If a byte of 255 came back sign-extended,
    // this loop would stop at index 36.
    for (t_atom_long c; (c = toolfile_getc(tf)) >= 0;) got.push_back(static_cast<char>(c));
    EXPECT_EQ(got, data);
    // Asked twice, since the end must hold on repeated calls.
    EXPECT_EQ(toolfile_getc(tf), -1);
    EXPECT_EQ(toolfile_getc(tf), -1);
    EXPECT_EQ(toolfile_length(tf), 1000);
    // A seek clears the end: reading starts again from the first byte.
    EXPECT_EQ(toolfile_seek(tf, 0), 0);
    EXPECT_EQ(toolfile_getc(tf), static_cast<unsigned char>(data[0]));
    EXPECT_EQ(toolfile_tell(tf), 1);
    EXPECT_EQ(toolfile_seek(tf, 600), 0);
    EXPECT_EQ(toolfile_getc(tf), static_cast<unsigned char>(data[600]));
    EXPECT_EQ(toolfile_tell(tf), 601);
    free_tf(tf);
}

TEST_F(ToolFileDisk, FreadAcrossRefillsAndShortAtTheEnd) {
    const std::string data = pattern(1300);
    write("b.bin", data);
    t_toolfile *tf = toolfile_new("b.bin", m_path, 0);
    ASSERT_NE(tf, nullptr);
    std::vector<char> buf(2000);
    // One byte is taken first so that the block reads start at an odd place. The parts add up to
    // the file: 1 + 700 + 599 = 1300.
    EXPECT_EQ(toolfile_getc(tf), static_cast<unsigned char>(data[0]));
    EXPECT_EQ(toolfile_fread(tf, buf.data(), 700), 700);
    EXPECT_EQ(std::string(buf.data(), 700), data.substr(1, 700));
    // 2000 bytes are asked for, but only 1300 - 701 = 599 are left. A short count is the normal
    // answer at the end, and the next read gives 0.
    EXPECT_EQ(toolfile_fread(tf, buf.data(), 2000), 599);
    EXPECT_EQ(std::string(buf.data(), 599), data.substr(701));
    EXPECT_EQ(toolfile_fread(tf, buf.data(), 10), 0);
    free_tf(tf);
}

TEST_F(ToolFileDisk, MissingFileMakesNoReader) {
    // Reading does not create a file, unlike opening with a type, which does.
    EXPECT_EQ(toolfile_new("missing.bin", m_path, 0), nullptr);
    EXPECT_EQ(toolfile_new("", m_path, 0), nullptr);
}

TEST(ToolFileMemory, ReaderSeesOnlyTheGivenBytesAndRestoresTheLock) {
    t_handle h = handle_of("abcdefgh");
    struct Case {
        t_atom_long size;
        std::string expect;
    };
    // A size past the handle's end is bounded by what the handle holds.
    for (const Case &c : {Case{3, "abc"}, Case{8, "abcdefgh"}, Case{100, "abcdefgh"}, Case{0, ""},
                          Case{-5, ""}}) {
        // Both starting states are tried, because the reader locks the handle itself and must put
        // back what it found, not simply unlock.
        for (short locked : {0, 1}) {
            sysmem_lockhandle(h, locked);
            t_toolfile *tf = toolfile_fromhandle(h, c.size);
            ASSERT_NE(tf, nullptr);
            // Locked while in use: it cannot grow.
            EXPECT_NE(sysmem_resizehandle(h, 4096), 0);
            std::string got;
            for (t_atom_long ch; (ch = toolfile_getc(tf)) >= 0;) got.push_back(static_cast<char>(ch));
            EXPECT_EQ(got, c.expect) << c.size;
            // The position stops at the bytes really available: a size of 100 over eight bytes
            // ends at 8, and a size of -5 ends at 0.
            EXPECT_EQ(toolfile_tell(tf), static_cast<t_atom_long>(c.expect.size()));
            free_tf(tf);
            // The lock call answers the previous state, so one call both checks the restored state
            // and clears it for the next round.
            EXPECT_EQ(sysmem_lockhandle(h, 0), locked) << "lock state given back";
            EXPECT_EQ(contents(h), "abcdefgh") << "the handle is not freed";
        }
    }
    sysmem_freehandle(h);
    EXPECT_EQ(toolfile_fromhandle(nullptr, 4), nullptr);
}

TEST(ToolFileMemory, SeekMovesTheReaderAndClearsTheEnd) {
    t_handle h = handle_of("0123456789");
    t_toolfile *tf = toolfile_fromhandle(h, 10);
    char buf[16];
    EXPECT_EQ(toolfile_fread(tf, buf, 16), 10);
    EXPECT_EQ(toolfile_getc(tf), -1);
    EXPECT_EQ(toolfile_seek(tf, 4), 0);
    EXPECT_EQ(toolfile_getc(tf), '4');
    // A seek past the end is accepted but cut to the end, as the position of 10 below shows. A
    // negative position is refused.
    EXPECT_EQ(toolfile_seek(tf, 50), 0);
    EXPECT_EQ(toolfile_getc(tf), -1);
    EXPECT_EQ(toolfile_tell(tf), 10);
    EXPECT_NE(toolfile_seek(tf, -1), 0);
    free_tf(tf);
    sysmem_freehandle(h);
}

// ---------------------------------------------------------------------------
// Integers.
// ---------------------------------------------------------------------------

TEST(ToolFileIntegers, WholeIntegersInBothByteOrders) {
    // Ten bytes hold two longs with two bytes over, or five shorts. The bytes from F0 on set the
    // top bit in several values, which checks the sign.
    const std::string bytes("\x01\x02\x03\x04\xF0\xE0\xD0\xC0\x11\x22", 10);
    struct Case {
        const char *what;
        bool longs, big;
        // The result counts whole integers, not bytes. Three longs would need 12 bytes, so only 2
        // arrive; six shorts would need 12 as well, so 5 arrive.
        t_atom_long asked, got;
        std::vector<int64_t> values;
    };
    const Case cases[] = {
        {"long big", true, true, 3, 2, {0x01020304, static_cast<int32_t>(0xF0E0D0C0u)}},
        {"long little", true, false, 3, 2, {0x04030201, static_cast<int32_t>(0xC0D0E0F0u)}},
        {"short big", false, true, 6, 5, {0x0102, 0x0304, static_cast<int16_t>(0xF0E0), static_cast<int16_t>(0xD0C0), 0x1122}},
        {"short little", false, false, 2, 2, {0x0201, 0x0403}},
        {"none asked", true, true, 0, 0, {}},
    };
    for (const Case &c : cases) {
        // Each case gets a new reader, so that it starts at the first byte.
        t_handle h = handle_of(bytes);
        t_toolfile *tf = toolfile_fromhandle(h, 10);
        int32_t longs[8] = {0};
        int16_t shorts[8] = {0};
        t_atom_long n;
        if (c.longs)
            n = c.big ? toolfile_longfrombigendian(tf, longs, c.asked) : toolfile_longfromlittleendian(tf, longs, c.asked);
        else
            n = c.big ? toolfile_shortfrombigendian(tf, shorts, c.asked)
                      : toolfile_shortfromlittleendian(tf, shorts, c.asked);
        EXPECT_EQ(n, c.got) << c.what;
        for (size_t i = 0; i < c.values.size(); i++)
            EXPECT_EQ(c.longs ? longs[i] : shorts[i], c.values[i]) << c.what << " #" << i;
        free_tf(tf);
        sysmem_freehandle(h);
    }
}

// ---------------------------------------------------------------------------
// Writing.
// ---------------------------------------------------------------------------

TEST(ToolFileMemory, WriterAppendsFullBuffersAndTheRestOnFree) {
    t_handle h = handle_of("old contents");
    t_toolfile *tf = toolfile_tohandle(h);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 0u) << "emptied first";
    const std::string data = pattern(1300);
    // 1000 bytes fill one buffer of 512 and leave 488 in the next. The single bytes that follow
    // fill that one too and leave 1300 - 1024 = 276 waiting.
    EXPECT_EQ(toolfile_fwrite(tf, data.data(), 1000), 1000);
    for (size_t i = 1000; i < 1300; i++) EXPECT_EQ(toolfile_putc(tf, static_cast<unsigned char>(data[i])), 0);
    // Two full buffers have gone to the handle, the rest waits.
    EXPECT_EQ(sysmem_handlesize(h), 1024u);
    // Position and length include the waiting bytes, although the handle holds only 1024 so far.
    EXPECT_EQ(toolfile_tell(tf), 1300);
    EXPECT_EQ(toolfile_length(tf), 1300);
    EXPECT_EQ(toolfile_error(tf), 0);
    free_tf(tf);
    EXPECT_EQ(contents(h), data);
    sysmem_freehandle(h);
}

TEST(ToolFileMemory, FlushHandsOverThePendingBytes) {
    t_handle h = sysmem_newhandle(0);
    t_toolfile *tf = toolfile_tohandle(h);
    toolfile_fwrite(tf, "xyz", 3);
    // Three bytes do not fill the buffer, so nothing reaches the handle until the flush.
    EXPECT_EQ(sysmem_handlesize(h), 0u);
    toolfile_flush(tf);
    EXPECT_EQ(contents(h), "xyz");
    // A memory writer only appends.
    EXPECT_EQ(toolfile_seek(tf, 3), 0);
    // Position 3 was accepted because it is where the writer already stands. Any move back would
    // need overwriting, so it fails, and the next byte still lands after the z.
    EXPECT_NE(toolfile_seek(tf, 0), 0);
    toolfile_putc(tf, '!');
    free_tf(tf);
    EXPECT_EQ(contents(h), "xyz!");
    sysmem_freehandle(h);
}

TEST(ToolFileMemory, AFailedAppendIsReportedAndKept) {
    // A locked handle cannot grow: the 513th byte finds the buffer full and
    // cannot hand it on.
    t_handle h = sysmem_newhandle(0);
    sysmem_lockhandle(h, 1);
    t_toolfile *tf = toolfile_tohandle(h);
    ASSERT_NE(tf, nullptr);
    const std::string data = pattern(600);
    // The buffer takes 512 bytes. The next one needs the buffer handed on, that fails, and the
    // count tells how many were accepted before it.
    EXPECT_EQ(toolfile_fwrite(tf, data.data(), 600), 512);
    EXPECT_EQ(toolfile_putc(tf, 1), 0) << "the buffer was emptied";
    // The error stays readable although the later putc succeeded, so one check at the end of a
    // series of writes is enough.
    EXPECT_EQ(toolfile_error(tf), SYSMEM_ERR_MEMFULL);
    free_tf(tf);

    // A failure during a flush is kept too.
    tf = toolfile_tohandle(h);
    EXPECT_EQ(toolfile_fwrite(tf, "abc", 3), 3);
    // The bytes are only buffered so far, so the failure cannot show before the flush.
    EXPECT_EQ(toolfile_error(tf), 0);
    toolfile_flush(tf);
    EXPECT_EQ(toolfile_error(tf), SYSMEM_ERR_MEMFULL);
    free_tf(tf);
    sysmem_lockhandle(h, 0);
    sysmem_freehandle(h);
}

TEST(ToolFileMemory, ReadersDoNotWriteAndWritersDoNotRead) {
    t_handle h = handle_of("ab");
    t_toolfile *r = toolfile_fromhandle(h, 2);
    EXPECT_EQ(toolfile_putc(r, 'x'), -1);
    EXPECT_EQ(toolfile_fwrite(r, "x", 1), 0);
    // The reader holds the lock on the handle, so it is freed before a writer is made on the same
    // one.
    free_tf(r);
    t_toolfile *w = toolfile_tohandle(h);
    EXPECT_EQ(toolfile_getc(w), -1);
    free_tf(w);
    sysmem_freehandle(h);
}

TEST_F(ToolFileDisk, FileWriterEmptiesTheFileAndWritesEverything) {
    // The old text is longer than the new 1300 bytes, so a tail left behind would show in the
    // final comparison.
    write("w.txt", pattern(5000));
    t_toolfile *tf = toolfile_new("w.txt", m_path, kText);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(read("w.txt"), "") << "emptied";
    const std::string data = pattern(1300);
    EXPECT_EQ(toolfile_fwrite(tf, data.data(), 1300), 1300);
    EXPECT_EQ(toolfile_tell(tf), 1300);
    EXPECT_EQ(toolfile_length(tf), 1300);
    free_tf(tf);
    EXPECT_EQ(read("w.txt"), data);

    // A new file is created; a seek back overwrites in place.
    tf = toolfile_new("new.txt", m_path, kText);
    ASSERT_NE(tf, nullptr);
    toolfile_fwrite(tf, "hello world", 11);
    // Unlike a memory writer, a file writer may go back. Offset 6 is the first letter after "hello
    // ", and the bytes written before the seek must survive it.
    EXPECT_EQ(toolfile_seek(tf, 6), 0);
    toolfile_fwrite(tf, "WORLD", 5);
    free_tf(tf);
    EXPECT_EQ(read("new.txt"), "hello WORLD");
}

// ---------------------------------------------------------------------------
// Whole files in memory, format versions.
// ---------------------------------------------------------------------------

TEST_F(ToolFileDisk, BurpGoesOnAsAMemoryReaderFromTheCurrentByte) {
    const std::string data = pattern(1500);
    write("c.bin", data);
    t_toolfile *tf = toolfile_new("c.bin", m_path, 0);
    ASSERT_NE(tf, nullptr);
    // The three bytes consumed here are left out of the memory copy, which then holds 1500 - 3 =
    // 1497 bytes and counts positions from 0 again.
    for (int i = 0; i < 3; i++) toolfile_getc(tf);
    // The answer points just past the last byte, so the data begins at end - 1497.
    char *end = toolfile_burp(tf);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(toolfile_length(tf), 1497);
    EXPECT_EQ(toolfile_tell(tf), 0);
    EXPECT_EQ(std::string(end - 1497, 1497), data.substr(3));
    std::vector<char> buf(2000);
    EXPECT_EQ(toolfile_fread(tf, buf.data(), 2000), 1497);
    EXPECT_EQ(std::string(buf.data(), 1497), data.substr(3));
    // Position 0 is now the fourth byte of the file; the three read before the burp can no longer
    // be reached.
    EXPECT_EQ(toolfile_seek(tf, 0), 0);
    EXPECT_EQ(toolfile_getc(tf), static_cast<unsigned char>(data[3]));
    // A second burp has no file left to read.
    EXPECT_EQ(toolfile_burp(tf), nullptr);
    // Releases the memory but not the tool file, which stays usable and reads as empty. The end
    // pointer is invalid from here on.
    toolfile_freedata(tf);
    EXPECT_EQ(toolfile_getc(tf), -1);
    free_tf(tf);

    // Freed without toolfile_freedata, the handle goes with the tool file.
    tf = toolfile_new("c.bin", m_path, 0);
    ASSERT_NE(toolfile_burp(tf), nullptr);
    free_tf(tf);
}

TEST(ToolFileVersion, OnlyTheCompiledVersionsAreAccepted) {
    t_handle h = sysmem_newhandle(0);
    // The handle is empty, so the answers depend on the version number alone.
    t_toolfile *tf = toolfile_fromhandle(h, 0);
    const struct {
        t_atom_long version;
        short result;
    } cases[] = {{2, 0}, {3, 0}, {4, 1}, {1, 1}, {0, 1}, {-2, 1}};
    for (const auto &c : cases) EXPECT_EQ(toolfile_check(tf, c.version), c.result) << c.version;
    free_tf(tf);
    sysmem_freehandle(h);
}

} // namespace
