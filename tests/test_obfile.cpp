// File objects driven by messages ("obfile") and the byte-order routines.
#include "zam_test_support.h"
#include "temp_folder.h"

#include "zam/zam.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// gensym interns its strings, so equal names give the same t_symbol pointer and the tests can
// compare symbols with EXPECT_EQ instead of comparing text.
t_symbol *S(const char *s) { return gensym(s); }

t_atom A(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom AF(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
t_atom AS(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// Fixture that points the default path at a temporary folder, so the bare file names passed to
// make() resolve there. Objects built through make() belong to the fixture, which frees them in
// TearDown and then puts the earlier default path back.
class Obfile : public ::testing::Test {
protected:
    void SetUp() override {
        m_olddefault = path_getdefault();
        path_setdefault(m_path, 0);
    }
    void TearDown() override {
        // The objects go first, while the temporary folder still exists: m_folder is a member and
        // is destroyed after TearDown has run.
        for (t_object *o : m_objects) object_free(o);
        path_setdefault(m_olddefault, 0);
    }
    std::string sys(const std::string &rel) const { return m_folder.sys(rel); }
    void write(const std::string &rel, const std::string &bytes) const { m_folder.write(rel, bytes); }
    std::string read(const std::string &rel) const { return m_folder.read(rel); }
    // Builds an obfile from an argument list: file name, then optionally the access mode, then
    // file types. A null result is handed back unrecorded; any other object is remembered for
    // TearDown, so a test must not free it.
    t_object *make(std::vector<t_atom> args) {
        auto *o = static_cast<t_object *>(object_new_typed(S("nobox"), S("obfile"),
                                                           static_cast<t_atom_long>(args.size()), args.data()));
        if (o) m_objects.push_back(o);
        return o;
    }
    // Sends a message and answers the return atom.
    static t_atom send(t_object *x, const char *msg, std::vector<t_atom> args = {}) {
        t_atom rv;
        object_method_typed(x, S(msg), static_cast<t_atom_long>(args.size()), args.data(), &rv);
        return rv;
    }
    // The atoms of an answered atom array (freed); empty for no answer.
    static std::vector<t_atom> atoms(t_atom rv) {
        std::vector<t_atom> out;
        if (rv.a_type != A_OBJ) return out;
        auto *aa = reinterpret_cast<t_atomarray *>(rv.a_w.w_obj);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(aa, &ac, &av);
        // The atoms are copied out before the array that holds them is freed on the next line.
        out.assign(av, av + ac);
        object_free(aa);
        return out;
    }
    // A reply without an atom array gives an empty vector, so a comparison with expected values
    // fails cleanly instead of reading a missing array.
    static std::vector<long> longs(t_atom rv) {
        std::vector<long> v;
        for (const t_atom &a : atoms(rv)) v.push_back(atom_getlong(&a));
        return v;
    }
    // Must stay declared above m_path, whose initializer calls m_folder.path(); members are
    // initialized in declaration order.
    TempFolder m_folder{"zam_obfile"};
    const short m_path = m_folder.path();
    short m_olddefault = 0;
    std::vector<t_object *> m_objects;
};

// Writes each value twice, compares the raw bytes on disk, then reads them back through a second
// object with the same byte order. 258 is 0x0102, so big gives 01 02 and little gives 02 01. The
// "native" row expects the little-endian bytes, so it holds on a little-endian host. writebytes
// keeps the low byte of 0x1FF, which is FF.
TEST_F(Obfile, IntegersInEachByteOrder) {
    struct Case {
        const char *order;
        const char *msg;
        t_atom_long value;
        std::string bytes;
    } cases[] = {
        {"big", "writeint16", 258, std::string("\x01\x02", 2)},
        {"little", "writeint16", 258, std::string("\x02\x01", 2)},
        {"native", "writeint16", 258, std::string("\x02\x01", 2)},
        {"big", "writeint16", -2, std::string("\xFF\xFE", 2)},
        {"big", "writeint32", 0x01020304, std::string("\x01\x02\x03\x04", 4)},
        {"little", "writeint32", 0x01020304, std::string("\x04\x03\x02\x01", 4)},
        {"big", "writebytes", 0x1FF, std::string("\xFF", 1)},
    };
    int i = 0;
    for (const Case &c : cases) {
        // A separate file for each case (ints0, ints1 and so on) keeps one case's bytes out of the
        // next.
        const std::string name = "ints" + std::to_string(i++);
        t_object *x = make({AS(name.c_str()), AS("write")});
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(object_attr_getlong(x, S("isopen")), 1);
        object_attr_setsym(x, S("byteorder"), S(c.order));
        t_atom rv = send(x, c.msg, {A(c.value), A(c.value)});
        EXPECT_EQ(atom_getlong(&rv), 2) << c.msg;
        send(x, "close");
        EXPECT_EQ(read(name), c.bytes + c.bytes) << c.order << " " << c.msg;

        // And back.
        t_object *r = make({AS(name.c_str())});
        object_attr_setsym(r, S("byteorder"), S(c.order));
        // Skips the five letters of "write" to derive the matching read message: "writeint16"
        // becomes "readint16" and "writebytes" becomes "readbytes".
        std::string rmsg = std::string("read") + (c.msg + 5);
        std::vector<long> got = longs(send(r, rmsg.c_str(), {A(2)}));
        // 16-bit values come back sign-extended, so FF FE reads as -2, while bytes come back
        // unsigned, so 0x1FF written as a byte reads as 255. The 32-bit value fits and is expected
        // unchanged.
        const long expect = std::strcmp(c.msg, "writeint16") == 0 ? static_cast<int16_t>(c.value)
                            : std::strcmp(c.msg, "writebytes") == 0 ? (c.value & 0xFF)
                                                                     : c.value;
        EXPECT_EQ(got, (std::vector<long>{expect, expect})) << rmsg;
    }
}

TEST_F(Obfile, FloatsRoundTripInBothOrders) {
    for (const char *order : {"big", "little"}) {
        const std::string name = std::string("floats_") + order;
        t_object *x = make({AS(name.c_str()), AS("readwrite")});
        ASSERT_NE(x, nullptr);
        object_attr_setsym(x, S("byteorder"), S(order));
        // The write messages answer how many values were written, not how many bytes. The
        // one-element vector only gives the returned temporary an address for atom_getlong.
        EXPECT_EQ(atom_getlong(std::vector<t_atom>{send(x, "writefloat32", {AF(1.5), AF(-2.25)})}.data()), 2);
        // 0.1f is a value a 32-bit float holds exactly, so the round trip stays equal whether an
        // atom carries floats or doubles.
        EXPECT_EQ(atom_getlong(std::vector<t_atom>{send(x, "writefloat64", {AF(0.1f)})}.data()), 1);
        // Rewinds the same open object, which can read back what it has just written because its
        // access is readwrite.
        object_attr_setlong(x, S("position"), 0);
        std::vector<t_atom> f32 = atoms(send(x, "readfloat32", {A(2)}));
        ASSERT_EQ(f32.size(), 2u);
        EXPECT_FLOAT_EQ(atom_getfloat(&f32[0]), 1.5f);
        EXPECT_FLOAT_EQ(atom_getfloat(&f32[1]), -2.25f);
        std::vector<t_atom> f64 = atoms(send(x, "readfloat64", {A(1)}));
        ASSERT_EQ(f64.size(), 1u);
        EXPECT_FLOAT_EQ(atom_getfloat(&f64[0]), 0.1f);
        const std::string bytes = read(name);
        // Two 4-byte floats and one 8-byte float make 16 bytes.
        ASSERT_EQ(bytes.size(), 16u);
        // 1.5f is 3F C0 00 00.
        EXPECT_EQ(bytes.substr(0, 4), std::strcmp(order, "big") == 0 ? std::string("\x3F\xC0\x00\x00", 4)
                                                                     : std::string("\x00\x00\xC0\x3F", 4));
    }
}

// Five bytes hold two 16-bit values and one byte over. The byte order is left at its default, and
// the expected values 1 and 2 are the little-endian reading of 01 00 02 00.
TEST_F(Obfile, ShortReadsAnswerWholeValuesOnly) {
    write("five", std::string("\x01\x00\x02\x00\x03", 5));
    t_object *x = make({AS("five")});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(longs(send(x, "readint16", {A(3)})), (std::vector<long>{1, 2}));
    // The position stops after the last whole value, at 4 rather than 5, so the odd byte 03 is
    // still there for the next readbytes.
    EXPECT_EQ(object_attr_getlong(x, S("position")), 4);
    EXPECT_EQ(longs(send(x, "readbytes", {A(10)})), (std::vector<long>{3}));
    EXPECT_EQ(send(x, "readbytes", {A(10)}).a_type, A_NOTHING); // at the end
    object_attr_setlong(x, S("position"), 0);
    // A negative count answers nothing and leaves the position alone: the next read still starts
    // at byte 0 and takes 01 00 02 00 as 0x00020001. The second 32-bit value asked for there is
    // dropped, as just one byte remains.
    EXPECT_EQ(send(x, "readint32", {A(-5)}).a_type, A_NOTHING);
    EXPECT_EQ(longs(send(x, "readint32", {A(2)})), (std::vector<long>{0x00020001}));
    EXPECT_EQ(object_attr_getlong(x, S("eof")), 5);
}

// Covers reading with mixed line breaks and writing with each linebreak setting. CR LF, LF and CR
// each end one line, with CR LF counting as a single break, and the last line "g" is answered
// though no break follows it.
TEST_F(Obfile, LinesCharactersAndStrings) {
    write("lines", "ab\r\ncd\nef\rg");
    t_object *x = make({AS("lines")});
    ASSERT_NE(x, nullptr);
    for (const char *expect : {"ab", "cd", "ef", "g"}) {
        t_atom rv = send(x, "readline");
        ASSERT_EQ(rv.a_type, A_SYM);
        EXPECT_STREQ(rv.a_w.w_sym->s_name, expect);
    }
    EXPECT_EQ(send(x, "readline").a_type, A_NOTHING);
    object_attr_setlong(x, S("position"), 0);
    t_atom s = send(x, "readstring", {A(2)});
    ASSERT_EQ(s.a_type, A_SYM);
    EXPECT_STREQ(s.a_w.w_sym->s_name, "ab");
    // readchars does no line handling, so the CR and LF that readline took as one break arrive
    // here as two separate one-character symbols.
    std::vector<t_atom> chars = atoms(send(x, "readchars", {A(2)}));
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(atom_getsym(&chars[0]), S("\r"));
    EXPECT_EQ(atom_getsym(&chars[1]), S("\n"));

    write("empty_line", "\nrest");
    t_object *e = make({AS("empty_line")});
    // An empty line still answers a symbol, which is how a caller tells it from the end of the
    // file, where the reply is A_NOTHING.
    t_atom first = send(e, "readline", {A(4)});
    ASSERT_EQ(first.a_type, A_SYM);
    EXPECT_EQ(first.a_w.w_sym, S(""));

    t_object *w = make({AS("written"), AS("write")});
    object_attr_setsym(w, S("linebreak"), S("dos"));
    // The answer 3 counts the characters of "one" and leaves out the two bytes of the dos line
    // break.
    EXPECT_EQ(atom_getlong(std::vector<t_atom>{send(w, "writeline", {AS("one")})}.data()), 3);
    object_attr_setsym(w, S("linebreak"), S("mac"));
    send(w, "writeline", {AS("two")});
    // An unknown setting ends up as "native", which the final comparison shows to be a single LF
    // on this host.
    object_attr_setsym(w, S("linebreak"), S("whatever"));
    EXPECT_EQ(object_attr_getsym(w, S("linebreak")), S("native"));
    send(w, "writeline", {AS("three")});
    EXPECT_EQ(atom_getlong(std::vector<t_atom>{send(w, "writestring", {AS("xyz")})}.data()), 3);
    // Each argument yields one byte: a symbol gives its first character, so "Qq" writes Q, and the
    // number 5 writes a zero byte instead of a character.
    EXPECT_EQ(atom_getlong(std::vector<t_atom>{send(w, "writechars", {AS("Qq"), A(5), AS("r")})}.data()), 3);
    send(w, "close");
    // The lines take 5, 4 and 6 bytes, the string 3 and the characters 3, which makes 21. The
    // length is passed explicitly because the text holds a zero byte that would otherwise end it.
    EXPECT_EQ(read("written"), std::string("one\r\ntwo\rthree\nxyzQ\0r", 21));
}

// Opening a missing file with an access that allows writing creates it during construction,
// without a separate "open" message.
TEST_F(Obfile, WriteAccessCreatesInTheDefaultFolderAsText) {
    t_object *x = make({AS("brand_new"), AS("write")});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getlong(x, S("isopen")), 1);
    EXPECT_EQ(object_attr_getsym(x, S("filetype")), S("TEXT"));
    EXPECT_EQ(access(sys("brand_new").c_str(), F_OK), 0);
    char folder[PATH_CHAR_MAX];
    path_topathname(m_path, "", folder);
    EXPECT_EQ(object_attr_getsym(x, S("foldername")), S(folder));

    // A path name with separators names the folder of the new file.
    char full[PATH_CHAR_MAX];
    // Builds the full path of a file that does not exist yet. The object then has to split it, so
    // that filename answers just the last part.
    path_topotentialname(m_path, "by_name", full, 0);
    t_object *y = make({AS(full), AS("readwrite")});
    EXPECT_EQ(object_attr_getlong(y, S("isopen")), 1);
    EXPECT_EQ(object_attr_getsym(y, S("filename")), S("by_name"));
    EXPECT_EQ(access(sys("by_name").c_str(), F_OK), 0);
}

// A missing file under read access still gives a valid object, merely closed. In that state
// position and eof answer -1, reads answer A_NOTHING and writes answer a long 0. "open" answers
// nonzero on failure and 0 on success.
TEST_F(Obfile, ClosedObjectsAndAttributeRules) {
    t_object *x = make({AS("not_there")});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getlong(x, S("isopen")), 0);
    EXPECT_EQ(object_attr_getlong(x, S("position")), -1);
    EXPECT_EQ(object_attr_getlong(x, S("eof")), -1);
    EXPECT_EQ(send(x, "readbytes", {A(3)}).a_type, A_NOTHING);
    EXPECT_EQ(send(x, "readline").a_type, A_NOTHING);
    t_atom w = send(x, "writeint16", {A(1)});
    EXPECT_EQ(w.a_type, A_LONG);
    EXPECT_EQ(atom_getlong(&w), 0);
    t_atom o = send(x, "open");
    EXPECT_NE(atom_getlong(&o), 0);

    // Access names are matched exactly, so "READ" does not count, and "native", valid for other
    // attributes, is no access mode.
    for (const char *bad : {"bogus", "READ", "native"}) {
        object_attr_setsym(x, S("access"), S(bad));
        EXPECT_EQ(object_attr_getsym(x, S("access")), S("read")) << bad;
    }
    object_attr_setsym(x, S("access"), S("readwrite"));
    EXPECT_EQ(object_attr_getsym(x, S("access")), S("readwrite"));
    object_attr_setsym(x, S("byteorder"), S("middle"));
    EXPECT_EQ(object_attr_getsym(x, S("byteorder")), S("native"));
    // "open" now creates the file, since access allows writing.
    t_atom o2 = send(x, "open");
    EXPECT_EQ(atom_getlong(&o2), 0);
    EXPECT_EQ(object_attr_getlong(x, S("isopen")), 1);
    // Setting eof changes the file's length: the newly created file grows to 10 bytes, which the
    // size on disk confirms after the close.
    object_attr_setlong(x, S("eof"), 10);
    EXPECT_EQ(object_attr_getlong(x, S("eof")), 10);
    send(x, "close");
    EXPECT_EQ(object_attr_getlong(x, S("isopen")), 0);
    EXPECT_EQ(read("not_there").size(), 10u);
}

// Arguments after the access mode are file types. They let the bare name "song" find song.txt, and
// filename then answers the name that was found.
TEST_F(Obfile, TypeListLimitsTheSearch) {
    write("song.txt", "x");
    t_object *x = make({AS("song"), AS("read"), AS("TEXT")});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getlong(x, S("isopen")), 1);
    EXPECT_EQ(object_attr_getsym(x, S("filename")), S("song.txt"));
    EXPECT_EQ(object_attr_getsym(x, S("filetype")), S("TEXT"));
    t_fourcc types[OBFILE_MAX_TYPES];
    // Fills the caller's array and answers the number of types. The array needs room for
    // OBFILE_MAX_TYPES entries, since the count is clipped there, as the 200 types below show.
    EXPECT_EQ(obfile_typelistconvert(x, types), 1);
    EXPECT_EQ(types[0], ZAM_FOURCC('T', 'E', 'X', 'T'));

    std::vector<t_atom> many = {AS("song.txt"), AS("read")};
    for (int i = 0; i < 200; ++i) many.push_back(AS("JSON"));
    t_object *y = make(many);
    EXPECT_EQ(obfile_typelistconvert(y, types), OBFILE_MAX_TYPES);
    EXPECT_EQ(object_attr_getlong(y, S("isopen")), 0); // a text file is not JSON
}

// Type codes pack four characters with the first in the highest byte, so TEXT is 0x54455854.
// Shorter names are padded with spaces, longer ones cut to four, and an empty or null symbol gives
// TEXT.
TEST(Codes, SymbolsAndTypes) {
    EXPECT_EQ(sym2type(gensym("TEXT")), 0x54455854u);
    EXPECT_EQ(sym2type(gensym("ab")), ZAM_FOURCC('a', 'b', ' ', ' '));
    EXPECT_EQ(sym2type(gensym("abcdef")), ZAM_FOURCC('a', 'b', 'c', 'd'));
    EXPECT_EQ(sym2type(gensym("")), ZAM_FOURCC('T', 'E', 'X', 'T'));
    EXPECT_EQ(sym2type(nullptr), ZAM_FOURCC('T', 'E', 'X', 'T'));
    EXPECT_EQ(type2sym(ZAM_FOURCC('J', 'S', 'O', 'N')), gensym("JSON"));
    EXPECT_EQ(symchar2byte(gensym("Zed")), 'Z');
    EXPECT_EQ(symchar2byte(nullptr), 0);
    EXPECT_EQ(byte2symchar('q'), gensym("q"));
    EXPECT_EQ(byte2symchar(0), gensym(""));
    // 200 does not fit a signed char, so the expected value needs the cast to match what s_name
    // holds on either kind of platform.
    EXPECT_EQ(byte2symchar(200)->s_name[0], static_cast<char>(200));
}

// Feeds each routine a value whose bytes are already reversed and expects the plain value back.
// 0x0000C03F reversed is 0x3FC00000, the 32-bit pattern of 1.5.
TEST(ByteOrder, Routines) {
    EXPECT_FLOAT_EQ(swapf32(0x0000C03Fu), 1.5f);
    uint64_t bits;
    const double d = 3.25;
    std::memcpy(&bits, &d, 8);
    bits = __builtin_bswap64(bits);
    // The swapped double is passed as two 32-bit halves, low half first.
    EXPECT_DOUBLE_EQ(swapf64(static_cast<t_uint32>(bits), static_cast<t_uint32>(bits >> 32)), 3.25);
    unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The in-place routines return the pointer they were given. The checks below build on one
    // another, so their order matters: b is now 2 1 3 4 5 6 7 8.
    EXPECT_EQ(swap_pointer_16(b), b);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 1);
    swap_pointer_32(b + 4);
    EXPECT_EQ(std::vector<int>(b + 4, b + 8), (std::vector<int>{8, 7, 6, 5}));
    // At this point b is 2 1 3 4 8 7 6 5, and reversing all eight bytes gives the sequence
    // expected below.
    swap_pointer_64(b);
    EXPECT_EQ(std::vector<int>(b, b + 8), (std::vector<int>{5, 6, 7, 8, 4, 3, 1, 2}));
    unsigned char out[8] = {};
    // The copying forms leave b as it is, at 5 6 7 8 4 3 1 2. That is why the first output byte is
    // 8 for four bytes, 6 for two and 2 for eight.
    swap_pointer_32_copy(b, out);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{8, 7, 6, 5}));
    swap_pointer_16_copy(b, out);
    EXPECT_EQ(out[0], 6);
    swap_pointer_64_copy(b, out);
    EXPECT_EQ(out[0], 2);
    const unsigned char f[4] = {0x3F, 0xC0, 0, 0};
    EXPECT_FLOAT_EQ(swap_pointer_32_to_float32(f), 1.5f);
    unsigned char g[8];
    std::memcpy(g, &d, 8);
    // Reversing the host's own byte layout gives the input that the swapping read has to turn back
    // into 3.25.
    std::reverse(g, g + 8);
    EXPECT_DOUBLE_EQ(swap_pointer_64_to_float64(g), 3.25);
    EXPECT_EQ(swap_pointer_32(nullptr), nullptr);
}

} // namespace
