// Compiled patchers: the exact bytes written for each kind of atom, reading
// them back into message buffers, damaged and truncated files, the fast
// loader evaluating a file against receivers, and table files.
#include "zam_test_support.h"

#include "atom_builders.h"

#include "core/data/binbuf_internal.h"
#include "zam/zam_compiled.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A table maker that records what the loader hands it (the built-in
// objects' own one makes nothing).
static std::vector<t_int32> g_table_values;
// Its address also serves as the table maker's result, which gives the tests a known non-null
// pointer to compare with.
static int g_table_calls = 0;
// Owns the handle it is given: it copies the values out and then frees it. The count is in 32-bit
// items, not bytes, because it is added to a t_int32 pointer.
extern "C" ZAM_EXPORT void *tabfromhandle(t_handle h, t_atom_long count) {
    g_table_calls++;
    g_table_values.assign(reinterpret_cast<t_int32 *>(*h), reinterpret_cast<t_int32 *>(*h) + count);
    sysmem_freehandle(h);
    return &g_table_calls;
}

namespace {

using namespace testatoms;
using Bytes = std::vector<unsigned char>;


// The compiled image of the atoms, written through a handle.
Bytes image_of(const std::vector<t_atom> &atoms) {
    // The handle starts empty and the writer grows it, so its size and data pointer are taken only
    // after the write. The check is an EXPECT because gtest's ASSERT forms cannot be used in a
    // function that returns a value.
    Bb b(atoms);
    t_handle h = sysmem_newhandle(0);
    EXPECT_EQ(binbuf_writetohandle(b.x, h), 0);
    Bytes out(*h, *h + sysmem_handlesize(h));
    sysmem_freehandle(h);
    return out;
}

// Puts the four header bytes 2, 0, 0, 0 in front of a body, so that the test tables list only the
// records.
Bytes with_header(Bytes body) {
    Bytes b = {2, 0, 0, 0};
    for (unsigned char c : body) b.push_back(c);
    return b;
}

// The text of a name as it stands in a file: its bytes and one closing zero.
Bytes name(const char *s) {
    Bytes b(s, s + std::strlen(s));
    b.push_back(0);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        for (unsigned char c : p) out.push_back(c);
    return out;
}

// Reads an image from memory into a new buffer; the result code and atoms.
std::pair<t_atom_long, std::vector<t_atom>> read_image(const Bytes &image, const char *file = "mem.pat") {
    // The block has exactly the size of the image, which lets an address checker notice a read
    // past the end.
    t_handle h = sysmem_newhandle(image.size());
    // An empty vector may return a null data pointer, which memcpy must not be given.
    if (!image.empty()) std::memcpy(*h, image.data(), image.size());
    Bb b;
    const t_atom_long r = binbuf_newread(b.x, file, h, static_cast<t_atom_long>(image.size()));
    // binbuf_newread leaves the handle to its caller, so it is released here; the atoms are then
    // taken from the buffer.
    sysmem_freehandle(h);
    return {r, atoms_of(b.x)};
}

std::string hex(const Bytes &b) {
    std::string s;
    // Room for two digits, a space and the closing zero.
    char t[4];
    for (unsigned char c : b) {
        std::snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

// ---------------------------------------------------------------------------
// The bytes written.
// ---------------------------------------------------------------------------

TEST(CompiledWrite, EachAtomKindHasItsRecord) {
    // The high half of a tag gives the kind, and the low half a small value or a byte count. 15
    // fits in the tag as 0x5F, 16 takes one unsigned byte, and -1 needs two because the one-byte
    // form has no sign. Numbers are little-endian: 300 is 0x012C, written 2C 01. A name's text
    // follows its index on first use only, and plain and dollar symbols share one numbering.
    const struct {
        const char *what;
        std::vector<t_atom> atoms;
        Bytes body;
    } cases[] = {
        {"long 0", {L(0)}, {0x50}},
        {"long 15", {L(15)}, {0x5F}},
        {"long 16", {L(16)}, {0x11, 0x10}},
        {"long 255", {L(255)}, {0x11, 0xFF}},
        {"long 256", {L(256)}, {0x12, 0x00, 0x01}},
        {"long 300", {L(300)}, {0x12, 0x2C, 0x01}},
        {"long 32767", {L(32767)}, {0x12, 0xFF, 0x7F}},
        {"long 32768", {L(32768)}, {0x14, 0x00, 0x80, 0x00, 0x00}},
        {"long -1", {L(-1)}, {0x12, 0xFF, 0xFF}},
        {"long -32768", {L(-32768)}, {0x12, 0x00, 0x80}},
        {"long -32769", {L(-32769)}, {0x14, 0xFF, 0x7F, 0xFF, 0xFF}},
        {"long 70000", {L(70000)}, {0x14, 0x70, 0x11, 0x01, 0x00}},
        {"long min", {L(INT32_MIN)}, {0x14, 0x00, 0x00, 0x00, 0x80}},
        {"float 1.5", {F(1.5)}, {0x24, 0x00, 0x00, 0xC0, 0x3F}},
        {"float -2", {F(-2.0)}, {0x24, 0x00, 0x00, 0x00, 0xC0}},
        {"semicolon", {SEMI()}, {0xA0}},
        {"comma", {COMMA()}, {0xB0}},
        {"dollar 3", {D(3)}, {0xC3}},
        {"dollar 9", {D(9)}, {0xC9}},
        {"symbol twice", {S("foo"), S("foo")}, cat({{0x70}, name("foo"), {0x70}})},
        {"two symbols", {S("foo"), S("bar"), S("foo"), S("bar")}, cat({{0x70}, name("foo"), {0x71}, name("bar"), {0x70, 0x71}})},
        {"dollar symbol", {DS("1-x")}, cat({{0x90}, name("1-x")})},
        {"shared numbering", {S("a"), DS("1-b"), DS("1-b"), S("a")}, cat({{0x70}, name("a"), {0x91}, name("1-b"), {0x91, 0x70}})},
        {"empty symbol", {S("")}, cat({{0x70}, name("")})},
        {"message", {S("foo"), L(1), F(0.0), SEMI()}, cat({{0x70}, name("foo"), {0x51, 0x24, 0, 0, 0, 0, 0xA0}})},
        {"nothing", {}, {}},
    };
    // Comparing hex text makes a failure show both byte rows in readable form.
    for (const auto &c : cases) EXPECT_EQ(hex(image_of(c.atoms)), hex(with_header(c.body))) << c.what;
}

TEST(CompiledWrite, IndicesTakeTheSizedFormsPastFifteen) {
    // 300 distinct symbols, then the 17th and the 257th again.
    std::vector<t_atom> atoms;
    std::vector<std::string> names;
    for (int i = 0; i < 300; i++) names.push_back("s" + std::to_string(i));
    for (auto &n : names) atoms.push_back(S(n.c_str()));
    // Numbering starts at 0, so s16 has index 16 and s256 index 256. Both are repeats and get no
    // text this time, while s300 is new and takes index 300.
    atoms.push_back(S("s16"));
    atoms.push_back(S("s256"));
    atoms.push_back(DS("s300"));
    const Bytes img = image_of(atoms);
    // Find the record of the 17th name: tag 0x31, index byte 16.
    Bytes seventeenth = cat({{0x31, 16}, name("s16")});
    // The first use of s16 already needs the one-byte index form, because 16 no longer fits in the
    // low half of the tag.
    EXPECT_NE(std::search(img.begin(), img.end(), seventeenth.begin(), seventeenth.end()), img.end());
    Bytes twofiftyseventh = cat({{0x32, 0x00, 0x01}, name("s256")});
    EXPECT_NE(std::search(img.begin(), img.end(), twofiftyseventh.begin(), twofiftyseventh.end()), img.end());
    // The two repeats are bare indices, 0x31 with 16 and 0x32 with 256 as 00 01. The dollar symbol
    // follows as 0xD2 with 300 as 2C 01, then its text.
    const Bytes tail = cat({{0x31, 16, 0x32, 0x00, 0x01, 0xD2, 0x2C, 0x01}, name("s300")});
    // Stops a short image here, before the subtraction below could step in front of its beginning.
    ASSERT_GE(img.size(), tail.size());
    EXPECT_EQ(hex(Bytes(img.end() - static_cast<long>(tail.size()), img.end())), hex(tail));
}

TEST(CompiledWrite, AtomsWithoutARecordAreRefused) {
    PostCapture cap;
    t_atom obj;
    atom_setobj(&obj, &obj);
    // The object atom is left out and its neighbours are still written, as 0x51 and 0x52. image_of
    // also expects a result of 0, so a refused atom does not make the whole write fail.
    EXPECT_EQ(hex(image_of({L(1), obj, L(2)})), hex(with_header({0x51, 0x52})));
    EXPECT_TRUE(cap.has("bf_putatom", 3)) << cap.dump();
    EXPECT_EQ(bf_opentowrite("x.pat", 0, 0), 1);
    EXPECT_TRUE(cap.has("bf_opentowrite", 3)) << cap.dump();
}

// ---------------------------------------------------------------------------
// Reading back.
// ---------------------------------------------------------------------------

TEST(CompiledRead, WhatIsWrittenReadsBackUnchanged) {
    std::vector<t_atom> many;
    std::vector<std::string> names;
    // More names than the first name table holds, used twice.
    for (int i = 0; i < 2100; i++) names.push_back("n" + std::to_string(i));
    // The second round uses the same names as dollar symbols, so it reads back correctly only if
    // both kinds share one numbering and the early entries survive the table's growth.
    for (int round = 0; round < 2; round++)
        for (auto &n : names) many.push_back(round ? DS(n.c_str()) : S(n.c_str()));
    const std::vector<std::vector<t_atom>> cases = {
        {S("#N"), S("vpatcher"), L(10), L(20), L(300), L(400), SEMI()},
        {S("#P"), S("newex"), L(-5), L(70000), L(INT32_MIN), L(INT32_MAX), F(3.25), F(-1e30), SEMI()},
        {S("a"), COMMA(), S("b"), D(1), D(15), DS("1-foo"), SEMI()},
        {S("caf\xC3\xA9"), S("\xA5"), S("with space")},
        many,
    };
    for (const auto &atoms : cases) {
        // Atoms are compared as text, so a mismatch prints the whole list.
        auto r = read_image(image_of(atoms));
        EXPECT_EQ(r.first, 0);
        EXPECT_EQ(show(r.second), show(atoms));
    }
}

// Gives each test its own temporary folder, known both as a text path for the standard file calls
// and as a path number for the functions under test.
class CompiledDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zam_compiled_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Resolves symbolic links in the folder's name; realpath allocates the result, which is
        // why it is freed after the copy.
        char *real = realpath(tmpl, nullptr);
        m_dir = real;
        free(real);
        t_fsref ref;
        std::strcpy(ref.fsr_name, m_dir.c_str());
        m_path = path_fromfsref(&ref);
        ASSERT_LT(m_path, 0);
    }
    void TearDown() override { path_deletefolder(m_path, nullptr); }
    // Binary mode keeps the bytes as given, and opening this way empties a file that already
    // exists.
    void write(const std::string &n, const Bytes &b) const {
        std::ofstream f(m_dir + "/" + n, std::ios::binary);
        f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Gives an empty list when the file cannot be opened, so a missing file shows up as a mismatch
    // and not as an error.
    Bytes read(const std::string &n) const {
        std::ifstream f(m_dir + "/" + n, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The order is whatever readdir yields, so a test expecting more than one name would have to
    // sort the list first. Names that begin with a dot are skipped, among them the folder's own
    // two entries.
    std::vector<std::string> files() const {
        std::vector<std::string> v;
        if (DIR *d = opendir(m_dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') v.push_back(e->d_name);
            closedir(d);
        }
        return v;
    }
    std::string m_dir;
    short m_path = 0;
};

TEST_F(CompiledDisk, FileWriteAndReadThroughMessageBuffers) {
    const std::vector<t_atom> atoms = {S("#N"), S("vpatcher"), L(1), L(2), SEMI(), S("#P"), S("pop"), SEMI()};
    // The target exists and is longer: it is replaced whole.
    write("p.pat", Bytes(3000, 0x77));
    Bb out(atoms);
    EXPECT_EQ(binbuf_write(out.x, "p.pat", m_path, 1), 0);
    // Bytes left over from the 3000-byte file would appear here as a tail of 77s.
    EXPECT_EQ(hex(read("p.pat")), hex(image_of(atoms)));
    EXPECT_EQ(files(), std::vector<std::string>{"p.pat"}) << "no temporary file is left";
    // The buffer starts with an atom of its own, to show that reading replaces the content and
    // does not add to it.
    Bb in({L(99)});
    EXPECT_EQ(binbuf_read(in.x, "p.pat", m_path, 1), 0);
    EXPECT_EQ(show(atoms_of(in.x)), show(atoms));

    // A name of 32 characters or more is written in place.
    const std::string longname(40, 'q');
    EXPECT_EQ(binbuf_write(out.x, longname.c_str(), m_path, 1), 0);
    EXPECT_EQ(hex(read(longname)), hex(image_of(atoms)));
}

TEST_F(CompiledDisk, FilesThatCannotBeReadOrWritten) {
    write("bad.pat", {3, 0, 0, 0, 0x51});
    write("old.pat", {0, 0, 0, 1, 0x51, 0x52});
    write("short.pat", {2, 0});
    // An unknown header gives -1, while an old-format file or a failed file access gives 1. The
    // numbers in the messages are the classic Mac OS codes, -39 for end of file and -43 for file
    // not found.
    const struct {
        const char *file;
        t_atom_long result;
        const char *message;
    } cases[] = {
        {"bad.pat", -1, "bad.pat: bad magic number"},
        {"old.pat", 1, "old.pat: can't read old format files"},
        {"short.pat", 1, "short.pat: error -39 reading file"},
        {"missing.pat", 1, "missing.pat: error -43 opening file"},
    };
    for (const auto &c : cases) {
        PostCapture cap;
        Bb b({L(5)});
        EXPECT_EQ(binbuf_read(b.x, c.file, m_path, 1), c.result) << c.file;
        EXPECT_TRUE(cap.has(c.message, 1)) << cap.dump();
        // The buffer held a 5 before the call, so a failed read still empties it.
        EXPECT_TRUE(atoms_of(b.x).empty()) << c.file;
    }
    PostCapture cap;
    Bb b({L(5)});
    EXPECT_EQ(binbuf_write(b.x, "x.pat", 999, 1), 1);
    // The error number is left open, so the text before and after it is checked separately.
    EXPECT_TRUE(cap.contains("x.pat: error ")) << cap.dump();
    EXPECT_TRUE(cap.contains(" creating file")) << cap.dump();
}

TEST_F(CompiledDisk, FormatTests) {
    write("new.pat", {2, 0, 0, 0});
    write("old.pat", {0, 0, 0, 1});
    // Starts at a value that is neither answer, which proves that the call stores one.
    short isnew = -1;
    EXPECT_EQ(bf_newformat("new.pat", m_path, &isnew), 0);
    EXPECT_EQ(isnew, 1);
    EXPECT_EQ(bf_newformat("old.pat", m_path, &isnew), 0);
    EXPECT_EQ(isnew, 0);
    {
        PostCapture cap;
        EXPECT_EQ(bf_newformat("none.pat", m_path, &isnew), 1);
        EXPECT_TRUE(cap.has("none.pat: error -43 opening file", 1)) << cap.dump();
    }
    // Returns the file still open and the caller owns it, hence the freeobject below. The header
    // had to be examined to answer, yet the position is back at 0.
    t_toolfile *tf = bf_chktype("old.pat", m_path, &isnew);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(isnew, 0);
    EXPECT_EQ(toolfile_tell(tf), 0) << "positioned at the start";
    freeobject(reinterpret_cast<t_object *>(tf));

    // Only data beginning with 0, 0, 0, 1 counts as old. A handle too short to hold a header, even
    // an empty one, is reported as new.
    const struct {
        Bytes bytes;
        short isnew;
    } handles[] = {{{2, 0, 0, 0}, 1}, {{0, 0, 0, 1, 9}, 0}, {{0, 0}, 1}, {{}, 1}};
    for (const auto &c : handles) {
        t_handle h = sysmem_newhandle(c.bytes.size());
        if (!c.bytes.empty()) std::memcpy(*h, c.bytes.data(), c.bytes.size());
        // The answer comes back twice, as the result and through the pointer, and both must agree.
        EXPECT_EQ(bin_chktype(h, &isnew), c.isnew);
        EXPECT_EQ(isnew, c.isnew);
        sysmem_freehandle(h);
    }
}

// ---------------------------------------------------------------------------
// Damaged data.
// ---------------------------------------------------------------------------

TEST(CompiledDamage, EveryTruncationReadsAPrefixWithoutReadingPastTheEnd) {
    const std::vector<t_atom> atoms = {S("#P"), S("newex"), L(300), L(70000), F(2.5), DS("1-v"), SEMI(),
                                       S("newex"), D(2), COMMA(), L(7)};
    const Bytes full = image_of(atoms);
    // Stops one byte short of the full image, since complete images are covered by the read-back
    // test.
    for (size_t len = 0; len < full.size(); len++) {
        // Each truncated image sits in a block of exactly its size, so that
        // a read past its end is caught by the address checker.
        PostCapture cap;
        auto r = read_image(Bytes(full.begin(), full.begin() + static_cast<long>(len)));
        // With fewer than four bytes there is no whole header and the image is refused. From four
        // bytes on the result is 0, even where a record is cut in two: at length 4 there are
        // simply no atoms.
        if (len < 4) {
            EXPECT_EQ(r.first, -1) << len;
            EXPECT_TRUE(cap.has("mem.pat: bad magic number", 1)) << cap.dump();
            continue;
        }
        EXPECT_EQ(r.first, 0) << len;
        ASSERT_LE(r.second.size(), atoms.size()) << len;
        // Every atom but the last read is whole; the last may be a name cut
        // short by the end of the data.
        for (size_t i = 0; i + 1 < r.second.size(); i++) EXPECT_EQ(show(r.second[i]), show(atoms[i])) << len;
        if (!r.second.empty()) {
            // Only the type of the last atom is compared, as its text may be incomplete.
            EXPECT_EQ(r.second.back().a_type, atoms[r.second.size() - 1].a_type) << len;
        }
    }
}

TEST(CompiledDamage, BadRecordsEndOrBendTheReading) {
    // An unknown tag ends the reading and keeps what came before: 0x51, 0x00, 0x52 gives only 1. A
    // bad size is reported but reading goes on: 0x13 gives 0, and the next byte is taken as a new
    // record. A float has four bytes read whatever size its tag claims. An index outside the known
    // names still gives a symbol, while a number or index cut short gives no atom.
    const struct {
        const char *what;
        Bytes body;
        std::string atoms;
        const char *message;
    } cases[] = {
        {"tag 0x00", {0x51, 0x00, 0x52}, "l:1", "bad file byte 0"},
        {"tag 0x40", {0x51, 0x40, 0x52}, "l:1", "bad file byte 64"},
        {"tag 0x6F", {0x51, 0x6F}, "l:1", "bad file byte 111"},
        {"tag 0x80", {0x80}, "", "bad file byte 128"},
        {"tag 0xE1", {0x51, 0xE1, 0x52}, "l:1", "bad file byte 225"},
        {"tag 0xF0", {0x51, 0xF0, 0x52}, "l:1", "bad file byte 240"},
        {"long of 3 bytes", {0x13, 0x52}, "l:0 l:2", "bf_getlong: data size error 3"},
        {"long of 0 bytes", {0x10, 0x52}, "l:0 l:2", "bf_getlong: data size error 0"},
        {"index of 8 bytes", cat({{0x38}, name("zz"), {0x52}}), "s:zz l:2", "bf_getlong: data size error 8"},
        {"float of 2 bytes", {0x22, 0, 0, 0xC0, 0x3F, 0x51}, "f:1.5 l:1", "unknown floating-point size"},
        {"semicolon and comma nibbles", {0xA7, 0xB3}, "; ,", nullptr},
        {"index past the names", cat({{0x70}, name("a"), {0x75, 0x51}}), "s:a s:a l:1", nullptr},
        {"negative index", cat({{0x70}, name("a"), {0x32, 0xFF, 0xFF}}), "s:a s:a", nullptr},
        {"negative four-byte index", cat({{0x70}, name("a"), {0xD4, 0, 0, 0, 0x80}}), "s:a $s:a", nullptr},
        {"index before any name", {0x75, 0x51}, "s: l:1", nullptr},
        {"name to the end", {0x70, 'a', 'b'}, "s:ab", nullptr},
        {"long cut short", {0x51, 0x14, 1, 2}, "l:1", nullptr},
        {"index cut short", {0x51, 0x32, 1}, "l:1", nullptr},
    };
    for (const auto &c : cases) {
        PostCapture cap;
        auto r = read_image(with_header(c.body));
        EXPECT_EQ(r.first, 0) << c.what;
        EXPECT_EQ(show(r.second), c.atoms) << c.what;
        // A null message means that none is looked for; it does not assert that nothing was
        // posted.
        if (c.message) {
            EXPECT_TRUE(cap.has(c.message, 1)) << c.what << "\n" << cap.dump();
        }
    }
}

TEST(CompiledDamage, LongNamesKeepTheirFirst4095Bytes) {
    const std::string longname(5000, 'k');
    // The second 0x70 is a bare reference to name 0. It is read correctly only if the reader also
    // consumes the 905 bytes it drops and the closing zero; otherwise they would be taken for
    // records.
    auto r = read_image(with_header(cat({{0x70}, name(longname.c_str()), {0x70, 0x51}})));
    ASSERT_EQ(r.second.size(), 3u);
    EXPECT_EQ(std::string(r.second[0].a_w.w_sym->s_name), longname.substr(0, 4095));
    // Same pointer, so the index leads to the shortened symbol.
    EXPECT_EQ(r.second[1].a_w.w_sym, r.second[0].a_w.w_sym);
    EXPECT_EQ(show(r.second[2]), "l:1");
}

TEST(CompiledDamage, ImageSizePastTheHandleIsBounded) {
    const Bytes img = image_of({S("foo"), L(1), SEMI()});
    t_handle h = sysmem_newhandle(img.size());
    std::memcpy(*h, img.data(), img.size());
    Bb b;
    // The stated size is far beyond the block, so the reader has to stop at the handle's real
    // size.
    EXPECT_EQ(binbuf_newread(b.x, "mem.pat", h, 1 << 30), 0);
    EXPECT_EQ(show(atoms_of(b.x)), "s:foo l:1 ;");
    PostCapture cap;
    // A negative size is treated like an image without a header.
    EXPECT_EQ(binbuf_newread(b.x, "mem.pat", h, -7), -1);
    EXPECT_TRUE(cap.has("mem.pat: bad magic number", 1)) << cap.dump();
    sysmem_freehandle(h);
}

// ---------------------------------------------------------------------------
// The fast loader.
// ---------------------------------------------------------------------------

struct Rcv {
    // Must stay the first member: the object pointer stored in a symbol and the Rcv pointer passed
    // to the method have to be the same address.
    t_object ob;
    // The symbol this receiver is bound to; it begins each of its log lines.
    t_symbol *name;
};

std::vector<std::string> g_log;
t_messlist *s_rcv_class = nullptr;

// Records a message as receiver, selector and arguments, for example "#P: newex 42 42-x print". It
// returns the receiver so that a test can tell which message gave the loader its result.
void *rcv_anything(Rcv *x, t_symbol *s, long argc, t_atom *argv) {
    std::string m = std::string(x->name->s_name) + ": " + s->s_name;
    for (long i = 0; i < argc; i++) m += std::string(" ") + atom_string(argv + i);
    g_log.push_back(m);
    return x;
}

// addanything names no class, so it has to follow the c_new it belongs to. One catch-all method is
// enough, since the tests send many different selectors.
void rcv_setup(void *) {
    c_new(gensym("compiled_test_receiver"), nullptr, sizeof(Rcv), 0, 0);
    addanything(as_method(rcv_anything));
}

// Stand-ins for the patcher model bound to "#N" and "#P" for the test.
class CompiledLoad : public CompiledDisk {
protected:
    void SetUp() override {
        CompiledDisk::SetUp();
        // The log and the call count are globals that outlive a test, so they are reset for each
        // one.
        g_log.clear();
        g_table_calls = 0;
        m_n = bind("#N");
        m_p = bind("#P");
    }
    void TearDown() override {
        // Restores the symbols before the receivers are freed, so that none is left pointing at a
        // freed object. Going backwards matters if a name was bound twice: the oldest saved value
        // is then put back last.
        for (auto it = m_bound.rbegin(); it != m_bound.rend(); ++it) it->first->s_thing = it->second;
        for (Rcv *r : m_made) freeobject(&r->ob);
        CompiledDisk::TearDown();
    }
    // Saves what the symbol pointed to before replacing it, so that TearDown can undo the binding.
    Rcv *bind(const char *n) {
        auto *r = static_cast<Rcv *>(obj_new(&s_rcv_class, as_method(rcv_setup)));
        r->name = gensym(n);
        m_bound.push_back({r->name, r->name->s_thing});
        r->name->s_thing = &r->ob;
        m_made.push_back(r);
        return r;
    }
    void save(const char *file, const std::vector<t_atom> &atoms) { write(file, image_of(atoms)); }
    Rcv *m_n = nullptr, *m_p = nullptr;
    std::vector<std::pair<t_symbol *, t_object *>> m_bound;
    std::vector<Rcv *> m_made;
};

TEST_F(CompiledLoad, MessagesGoToTheirReceiversWithTheArguments) {
    save("a.pat", {S("#N"), S("vpatcher"), L(10), L(20), SEMI(), S("#P"), S("newex"), D(1), DS("1-x"), S("print"),
                   SEMI(), S("#P"), S("pop"), SEMI()});
    // Slot 0 is not reachable as a dollar argument and is not counted in the argument count of 1.
    // $1 takes slot 1, so D(1) becomes 42 and 1-x becomes 42-x.
    t_atom args[2] = {L(0), L(42)};
    void *made = bf_fastload("a.pat", m_path, 1, 1, args);
    EXPECT_EQ(made, &m_p->ob) << "the result of the last message";
    EXPECT_EQ(g_log, (std::vector<std::string>{"#N: vpatcher 10 20", "#P: newex 42 42-x print", "#P: pop"}));
}

TEST_F(CompiledLoad, NamesAreReadAsMacRomanByTheFastLoaderOnly) {
    save("m.pat", {S("#P"), S("ascii"), S("\xA5"), DS("1\xA5"), SEMI()});
    t_atom args[2] = {L(0), S("v")};
    bf_fastload("m.pat", m_path, 1, 1, args);
    // 0xA5 is the bullet in Mac Roman; dollar symbols keep their bytes.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "#P: ascii \xE2\x80\xA2 v\xA5");
    Bb b;
    EXPECT_EQ(binbuf_read(b.x, "m.pat", m_path, 1), 0);
    // Atom 2 is the third one written, and the message buffer keeps its raw byte where the fast
    // loader gave three UTF-8 bytes.
    EXPECT_EQ(std::string(atoms_of(b.x)[2].a_w.w_sym->s_name), "\xA5");
}

TEST_F(CompiledLoad, TableFilesBecomeTables) {
    save("t.pat", {S("table"), L(1), L(-2), L(70000)});
    // A file that begins with the symbol table is not run as messages: its longs go to the table
    // maker, whose result the loader returns.
    EXPECT_EQ(bf_fastload("t.pat", m_path, 1, 0, nullptr), &g_table_calls);
    EXPECT_EQ(g_table_values, (std::vector<t_int32>{1, -2, 70000}));
    EXPECT_TRUE(g_log.empty());

    PostCapture cap;
    save("t2.pat", {S("table"), L(5), L(6), S("junk")});
    bf_fastload("t2.pat", m_path, 1, 0, nullptr);
    // The longs before the unexpected symbol still make a table; the symbol causes only a message.
    EXPECT_EQ(g_table_values, (std::vector<t_int32>{5, 6}));
    EXPECT_TRUE(cap.has("extra baggage after table")) << cap.dump();
}

TEST_F(CompiledLoad, RefusedFilesMakeNothing) {
    write("bad.pat", {4, 0, 0, 0, 0x51});
    const struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"bad.pat", "bad.pat: can't open, bad header."},
        {"none.pat", "none.pat: can't open, error -43"},
    };
    for (const auto &c : cases) {
        PostCapture cap;
        // Null is the sign of a refused file, whether its header is wrong or it cannot be opened.
        EXPECT_EQ(bf_fastload(c.file, m_path, 1, 0, nullptr), nullptr);
        EXPECT_TRUE(cap.has(c.message, 1)) << cap.dump();
    }
    EXPECT_TRUE(g_log.empty());
}

TEST_F(CompiledLoad, DamagedFilesStillRunWhatWasRead) {
    Bytes img = image_of({S("#P"), S("one"), SEMI(), S("#P"), S("two"), SEMI()});
    // The bad tag comes after the last semicolon, so both messages are already complete. The valid
    // 0x51 behind it is never reached.
    img.push_back(0xF0);
    img.push_back(0x51);
    write("d.pat", img);
    PostCapture cap;
    bf_fastload("d.pat", m_path, 1, 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"#P: one", "#P: two"}));
    EXPECT_TRUE(cap.has("bad file byte 240", 1)) << cap.dump();
}

TEST_F(CompiledLoad, SingleFastConsumesItsImage) {
    const Bytes img = image_of({S("#P"), S("hello"), S("\xA5"), SEMI()});
    t_handle h = sysmem_newhandle(img.size());
    std::memcpy(*h, img.data(), img.size());
    // The call takes over the handle, so the test must not free it, neither here nor after the
    // refused image below.
    EXPECT_EQ(bf_singlefast(h, static_cast<t_atom_long>(img.size()), 0, nullptr), &m_p->ob);
    // The byte 0xA5 stays as it is, unlike in bf_fastload, which turns it into UTF-8.
    EXPECT_EQ(g_log, (std::vector<std::string>{"#P: hello \xA5"}));

    Bytes bad = img;
    bad[0] = 3;
    // A new block is needed because the first one was consumed by the call above.
    h = sysmem_newhandle(bad.size());
    std::memcpy(*h, bad.data(), bad.size());
    EXPECT_EQ(bf_singlefast(h, static_cast<t_atom_long>(bad.size()), 0, nullptr), nullptr);
}

TEST_F(CompiledLoad, MakeHandleTakesTheLongs) {
    save("l.pat", {L(1), L(300), S("foo"), L(-4)});
    // Opening comes first because bf_makehandle is given no file to read from: it uses the one
    // opened here, until bf_closeread ends the reading.
    ASSERT_EQ(bf_opentoread("l.pat", m_path, 1), 0);
    PostCapture cap;
    t_handle h = nullptr;
    t_atom_long count = 0;
    const char *file = "l.pat";
    // The symbol foo is reported and skipped and the reading goes on, so -4 is still taken, the
    // count is 3 and the result is 0. The name passed in appears in the message.
    EXPECT_EQ(bf_makehandle(&h, &count, &file), 0);
    bf_closeread();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<t_int32>(reinterpret_cast<t_int32 *>(*h), reinterpret_cast<t_int32 *>(*h) + 3),
              (std::vector<t_int32>{1, 300, -4}));
    EXPECT_TRUE(cap.has("l.pat: bad item in file foo", 1)) << cap.dump();
    // The handle made by bf_makehandle belongs to the caller and outlives the closing of the file.
    sysmem_freehandle(h);
}

} // namespace
