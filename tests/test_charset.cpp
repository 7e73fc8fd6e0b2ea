// Text encodings: named conversions, Mac Roman, UTF-8 checking and
// guessing, UTF-16, counting and stepping.
#include "zam_test_support.h"

#include "core/data/charset_internal.h"
#include "core/objects/classreg_internal.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A byte string from byte values (hex escapes in literals run into the
// letters that follow them).
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    // The cast keeps the bit pattern, so 0xC3 is stored as the byte C3 even where char is signed.
    // A zero is stored like other bytes, which lets a test list a terminator as 0x00.
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Turns bytes into spaced hex pairs, such as "C3 A9" for the UTF-8 form of é. Tests compare these
// strings rather than raw bytes, so a mismatch prints readably even when the text holds zeros or
// isn't valid UTF-8.
std::string hex(const std::string &s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    // The loop variable must be unsigned. With a signed char, a byte such as 0xC3 would be
    // negative and c >> 4 would index before the start of digits.
    for (unsigned char c : s) {
        if (!h.empty()) h += ' ';
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// gensym interns names, so equal names give the same t_symbol pointer. That is why the tests can
// compare symbols with EXPECT_EQ instead of comparing their text.
t_symbol *S(const char *name) { return gensym(name); }

// Spelled exactly as the name check expects, in lower case. The tests below use the list for
// validity and for building converters between each pair, so a new encoding name belongs here too.
const char *const kNames[] = {"utf-8",    "utf-16",   "utf-16be", "utf-16le", "iso-8859-1",
                              "us-ascii", "macroman", "ms-ansi",  "shift_jis"};

// Posts that the tests look for in the captured output. The first goes with a converter that can't
// be made, the second with a conversion that fails; the -1 in its text is also what failed
// conversions return.
const char kBadSet[] = "charset: could not create new converter (bad or no character set supplied)";
const char kConvertError[] = "charset: error -1 converting character encodings";

// Runs one conversion through a fresh converter; the converted bytes, or
// nothing with ok false.
struct Converted {
    bool ok;
    std::string bytes;
};

// Makes a converter, runs it once and copies the result into a std::string, so callers have
// nothing to free. An unknown name and a failed conversion both come back as ok false, and only
// the posts tell them apart.
Converted convert_once(const char *from, const char *to, const std::string &in) {
    t_charset_converter *c = charset_converter_new(S(from), S(to));
    if (!c) return {false, {}};
    // Both outputs start with values that a failed conversion must overwrite. Had they started as
    // null and 0, the checks below would pass even if the converter never touched them.
    char *out = reinterpret_cast<char *>(1);
    t_atom_long n = -1;
    t_zam_err err = charset_converter_convert(c, in.data(), static_cast<t_atom_long>(in.size()), &out, &n);
    // The converter is freed before the output is read, so the converted block has to outlive the
    // object that produced it.
    object_free(c);
    if (err != 0) {
        EXPECT_EQ(out, nullptr) << "a failed conversion hands back no block";
        EXPECT_EQ(n, 0);
        return {false, {}};
    }
    // The length comes from n and not from a terminator: a bare converter adds none, and UTF-16
    // output holds zero bytes inside the text.
    std::string r(out, static_cast<size_t>(n));
    // A successful conversion passes ownership of the block to the caller, who releases it with
    // sysmem_freeptr.
    sysmem_freeptr(out);
    return {true, r};
}

// Real texts in each encoding.
const std::string kCafeUtf8 = "Caf" + B({0xC3, 0xA9});
const std::string kCafeMac = "Caf" + B({0x8E});
const std::string kNihongoUtf8 = B({0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E}); // 日本語
// Two bytes for each character: 93 FA, 96 7B and 8C EA. The same text takes nine bytes in UTF-8.
const std::string kNihongoSjis = B({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA});
const std::string kNoteUtf8 = B({0xF0, 0x9F, 0x8E, 0xB5}); // U+1F3B5

} // namespace

// ---------------------------------------------------------------------------
// Encoding names.
// ---------------------------------------------------------------------------

TEST(CharsetNames, TheNineNamesAreValidAndNothingElse) {
    // A valid name comes back as the very symbol that was passed in, so the result can serve as
    // both a yes and the name to use.
    for (const char *n : kNames) EXPECT_EQ(charset_encoding_checkvalid(S(n)), S(n)) << n;
    // Matching is exact: upper case, a missing hyphen, a hyphen in place of the underscore and
    // common aliases such as "latin1" are refused with null.
    for (const char *n : {"UTF-8", "utf8", "latin1", "macintosh", "MACROMAN", "utf-32", "", "shift-jis"})
        EXPECT_EQ(charset_encoding_checkvalid(S(n)), nullptr) << n;
    EXPECT_EQ(charset_encoding_checkvalid(nullptr), nullptr);
}

TEST(CharsetNames, EveryPairOfNamesMakesAConverter) {
    PostCapture cap;
    for (const char *from : kNames) {
        for (const char *to : kNames) {
            // The 9 by 9 loop includes pairs with the same name on both sides, so converting from
            // an encoding to itself has to be accepted as well.
            t_charset_converter *c = charset_converter_new(S(from), S(to));
            ASSERT_NE(c, nullptr) << from << " -> " << to << "\n" << cap.dump();
            EXPECT_NE(c->c_cd, nullptr);
            object_free(c);
        }
    }
    EXPECT_EQ(cap.count(), 0u) << cap.dump();
}

TEST(CharsetNames, UnknownOrMissingNamesMakeNoConverter) {
    // One bad side is enough to refuse the pair, whether it is the source or the destination.
    // "UTF-8" is among the bad names because case matters here too.
    struct Case {
        t_symbol *from, *to;
    } cases[] = {
        {S("utf-8"), S("klingon")}, {S("ebcdic"), S("utf-8")}, {S("UTF-8"), S("utf-8")},
        {nullptr, S("utf-8")},      {S("utf-8"), nullptr},     {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // A new capture for each case makes the count of 1 below mean one post per refused pair,
        // not one for the whole table.
        PostCapture cap;
        EXPECT_EQ(charset_converter_new(c.from, c.to), nullptr);
        EXPECT_TRUE(cap.has(kBadSet, POST_LEVEL_ERROR)) << cap.dump();
        EXPECT_EQ(cap.count(), 1u) << cap.dump();
    }
    PostCapture cap;
    // Seeded with junk so that the checks show charset_convert itself resetting the pointer to
    // null and the length to 0 when no converter can be made.
    char *out = reinterpret_cast<char *>(1);
    t_atom_long n = 99;
    EXPECT_EQ(charset_convert(S("utf-8"), "abc", 3, S("klingon"), &out, &n), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(cap.has(kBadSet, POST_LEVEL_ERROR)) << cap.dump();
}

// ---------------------------------------------------------------------------
// Conversions between named encodings.
// ---------------------------------------------------------------------------

TEST(CharsetConvert, RealTextsConvertExactly) {
    // The expected bytes are exact and carry no added terminator. The musical note shows the
    // surrogate arithmetic: 0x1F3B5 - 0x10000 = 0xF3B5, whose top ten bits 0x3C give D83C and low
    // ten bits 0x3B5 give DFB5. Little-endian output is then 3C D8 B5 DF, and big-endian is D8 3C
    // DF B5.
    struct Case {
        const char *from;
        std::string in;
        const char *to;
        std::string want;
    } cases[] = {
        {"macroman", B({0xA5}), "utf-8", B({0xE2, 0x80, 0xA2})},
        {"macroman", kCafeMac, "utf-8", kCafeUtf8},
        {"utf-8", kCafeUtf8, "macroman", kCafeMac},
        {"macroman", B({0x80, 0x8A, 0xBD, 0xDB}), "utf-8", "\xC3\x84\xC3\xA4\xCE\xA9\xE2\x82\xAC"},
        {"iso-8859-1", "Caf" + B({0xE9}), "utf-8", kCafeUtf8},
        {"utf-8", kCafeUtf8, "iso-8859-1", "Caf" + B({0xE9})},
        {"ms-ansi", B({0x80, 0x93, 0x94}), "utf-8", "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9D"},
        {"shift_jis", kNihongoSjis, "utf-8", kNihongoUtf8},
        {"utf-8", kNihongoUtf8, "shift_jis", kNihongoSjis},
        {"shift_jis", "A" + B({0xB1}), "utf-8", "A\xEF\xBD\xB1"}, // half-width katakana
        {"us-ascii", "plain", "utf-8", "plain"},
        {"utf-8", kNoteUtf8, "utf-16le", B({0x3C, 0xD8, 0xB5, 0xDF})},
        {"utf-8", kNoteUtf8, "utf-16be", B({0xD8, 0x3C, 0xDF, 0xB5})},
        {"utf-8", kNoteUtf8, "utf-16", B({0xD8, 0x3C, 0xDF, 0xB5})}, // big-endian, no mark
        {"utf-16be", B({0xD8, 0x3C, 0xDF, 0xB5}), "utf-8", kNoteUtf8},
        {"utf-16le", B({0x43, 0x00, 0xE9, 0x00}), "utf-8", "C" + B({0xC3, 0xA9})},
        {"utf-16le", B({0x3C, 0xD8, 0xB5, 0xDF}), "utf-16be", B({0xD8, 0x3C, 0xDF, 0xB5})},
        {"utf-8", std::string("a\0b", 3), "utf-16le", std::string("a\0\0\0b\0", 6)}, // zero converts
    };
    // One capture spans the whole table, since a conversion that succeeds must post nothing.
    PostCapture cap;
    for (const Case &c : cases) {
        Converted r = convert_once(c.from, c.to, c.in);
        ASSERT_TRUE(r.ok) << c.from << " -> " << c.to << " " << hex(c.in) << "\n" << cap.dump();
        EXPECT_EQ(hex(r.bytes), hex(c.want)) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(cap.count(), 0u) << cap.dump();
}

TEST(CharsetConvert, TextThatDoesNotConvertGivesNothing) {
    // Failure is total: where good text comes before the bad bytes, as in "ok" followed by C3 28,
    // the part already converted isn't handed back. C3 needs a continuation byte from 80 to BF and
    // 28 is outside that range; E6 97 lacks its third byte; D800 followed by 0041 has no low
    // surrogate to complete the pair.
    struct Case {
        const char *from;
        std::string in;
        const char *to;
    } cases[] = {
        {"utf-8", kNihongoUtf8, "macroman"},                 // not in the table
        {"utf-8", kCafeUtf8, "us-ascii"},                    // above 127
        {"utf-8", kNoteUtf8, "shift_jis"},                   // outside the table
        {"utf-8", "ok" + B({0xC3, 0x28}), "utf-16le"},       // bad continuation
        {"utf-8", "ok" + B({0xE6, 0x97}), "utf-16le"},       // truncated at the end
        {"utf-8", B({0xED, 0xA0, 0x80}), "utf-16le"},        // surrogate
        {"utf-8", B({0xC0, 0xAF}), "utf-16le"},              // overlong "/"
        {"utf-16le", B({0x41, 0x00, 0x42}), "utf-8"},        // odd length
        {"utf-16be", B({0xD8, 0x00, 0x00, 0x41}), "utf-8"},  // lone high surrogate
        {"ms-ansi", B({0x41, 0x81}), "utf-8"},               // unassigned
        {"shift_jis", B({0x41, 0x93}), "utf-8"},             // lead byte alone
        {"us-ascii", B({0x41, 0xC1}), "utf-8"},              // above 127
    };
    for (const Case &c : cases) {
        PostCapture cap;
        // convert_once also checks that the failed call set the output pointer to null and the
        // length to 0, so each case covers the outputs as well as the post.
        Converted r = convert_once(c.from, c.to, c.in);
        EXPECT_FALSE(r.ok) << c.from << " -> " << c.to << " " << hex(c.in);
        EXPECT_TRUE(cap.has(kConvertError, POST_LEVEL_ERROR)) << cap.dump();
    }
}

TEST(CharsetConvert, AConverterStaysUsableAfterAFailure) {
    t_charset_converter *c = charset_converter_new(S("utf-8"), S("utf-16le"));
    ASSERT_NE(c, nullptr);
    char *out = nullptr;
    t_atom_long n = 0;
    {
        PostCapture cap;
        // F0 announces a four-byte character but only 9F follows, so the input ends in the middle
        // of a character after a good "A". This is the failure most likely to leave something
        // behind in a converter.
        const std::string cut = "A" + B({0xF0, 0x9F});
        EXPECT_EQ(charset_converter_convert(c, cut.data(), 3, &out, &n), -1);
    }
    // The same converter is used again. Neither the "A" nor the partial character may show up in
    // the result, and repeated runs must give the same four bytes each time.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(charset_converter_convert(c, "AB", 2, &out, &n), 0);
        EXPECT_EQ(hex(std::string(out, static_cast<size_t>(n))), "41 00 42 00");
        sysmem_freeptr(out);
    }
    object_free(c);
}

TEST(CharsetConvert, MissingArgumentsAreRefusedWithoutAPost) {
    t_charset_converter *c = charset_converter_new(S("utf-8"), S("macroman"));
    ASSERT_NE(c, nullptr);
    char *out = nullptr;
    t_atom_long n = 0;
    // Covers the refused calls of both functions down to the count at the end: bad arguments give
    // -1 without a post, unlike text that can't be converted.
    PostCapture cap;
    EXPECT_EQ(charset_converter_convert(nullptr, "a", 1, &out, &n), -1);
    EXPECT_EQ(charset_converter_convert(c, nullptr, 1, &out, &n), -1);
    // A length of 0 is refused here and does not mean "up to the terminator", as it does for the
    // Mac Roman functions and the UTF-8 check.
    EXPECT_EQ(charset_converter_convert(c, "a", 0, &out, &n), -1);
    EXPECT_EQ(charset_converter_convert(c, "a", -3, &out, &n), -1);
    EXPECT_EQ(charset_converter_convert(c, "a", 1, nullptr, &n), -1);
    // The converter insists on a place for the length, because its output has no terminator to
    // find the end by. charset_convert, which adds one, accepts null there.
    EXPECT_EQ(charset_converter_convert(c, "a", 1, &out, nullptr), -1);
    // A converter without its encodings converts nothing.
    const char *to = c->c_to;
    // Clearing the field by hand reaches a state that charset_converter_new doesn't produce, since
    // it refuses a missing name. The old value is put back before the object is used again or
    // freed.
    c->c_to = nullptr;
    EXPECT_EQ(charset_converter_convert(c, "a", 1, &out, &n), -1);
    c->c_to = to;
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(charset_convert(nullptr, "a", 1, S("utf-8"), &out, &n), -1);
    EXPECT_EQ(charset_convert(S("utf-8"), nullptr, 1, S("utf-8"), &out, &n), -1);
    EXPECT_EQ(charset_convert(S("utf-8"), "a", 1, nullptr, &out, &n), -1);
    EXPECT_EQ(charset_convert(S("utf-8"), "a", 1, S("utf-8"), nullptr, &n), -1);
    EXPECT_EQ(cap.count(), 0u) << cap.dump();
    object_free(c);
}

// charset_convert hands back text ending in a terminator of the
// destination encoding, counted in the length.
TEST(CharsetConvert, ConvertedTextIsTerminated) {
    // The terminator is as wide as one unit of the destination: one zero byte for UTF-8 or Mac
    // Roman, two for UTF-16. "A" in utf-16le is 41 00, whose last byte is zero although its last
    // unit isn't, so two more zeros follow. Input that already ends in a zero gets no second
    // terminator, as with A5 00, which becomes E2 80 A2 00.
    struct Case {
        const char *from;
        std::string in;
        const char *to;
        std::string want; // including the terminator
    } cases[] = {
        {"macroman", B({0xA5}), "utf-8", B({0xE2, 0x80, 0xA2, 0x00})},
        {"macroman", std::string("\xA5\0", 2), "utf-8", B({0xE2, 0x80, 0xA2, 0x00})}, // already ends in 0
        {"utf-8", kCafeUtf8, "macroman", kCafeMac + B({0x00})},
        {"utf-8", "AB", "utf-16le", B({0x41, 0, 0x42, 0, 0, 0})},
        {"utf-8", "A", "utf-16le", B({0x41, 0, 0, 0})}, // a zero byte is no zero unit
        {"utf-8", std::string("A\0", 2), "utf-16le", B({0x41, 0, 0, 0})},
        {"utf-8", "A", "utf-16be", B({0, 0x41, 0, 0})},
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        t_atom_long n = 0;
        ASSERT_EQ(charset_convert(S(c.from), c.in.data(), static_cast<t_atom_long>(c.in.size()), S(c.to), &out, &n),
                  0)
            << c.from << " -> " << c.to;
        // The reported length includes the terminator: 4 for the bullet, whose UTF-8 form has
        // three bytes. Code that wants the text alone has to subtract one unit.
        EXPECT_EQ(hex(std::string(out, static_cast<size_t>(n))), hex(c.want)) << c.from << " -> " << c.to;
        sysmem_freeptr(out);
    }
    // The length is optional.
    char *out = nullptr;
    // Without a length, the terminator is the caller's means of finding the end, and EXPECT_STREQ
    // relies on it here.
    ASSERT_EQ(charset_convert(S("macroman"), kCafeMac.data(), 4, S("utf-8"), &out, nullptr), 0);
    EXPECT_STREQ(out, kCafeUtf8.c_str());
    sysmem_freeptr(out);
}

// File handles make the converter by class name and send it "convert".
TEST(CharsetConvert, TheClassServesTheConvertMessage) {
    t_class *c = class_getifloaded(S("nobox"), S("charset_converter"));
    ASSERT_NE(c, nullptr);
    // Lookup by name and the accessor must give the same class object, so both routes lead to one
    // registration.
    EXPECT_EQ(c, charset_converter_class());
    ASSERT_NE(c->c_newmess, nullptr);
    using Ctor = t_charset_converter *(*)(t_symbol *, t_symbol *);
    // The class stores its constructor as an untyped function pointer. The cast restores the
    // signature with two symbols, source first and then destination; the call is valid only while
    // that matches the registered constructor.
    auto *x = reinterpret_cast<Ctor>(reinterpret_cast<void (*)(void)>(c->c_newmess->m_fun))(S("macroman"),
                                                                                           S("utf-8"));
    ASSERT_NE(x, nullptr);
    char *out = nullptr;
    t_atom_long n = 0;
    // The length is passed as a pointer-sized integer, and the error code comes back inside a void
    // pointer, so it is cast back before being compared with 0.
    void *r = object_method(x, S("convert"), kCafeMac.data(), static_cast<t_ptr_int>(kCafeMac.size()), &out, &n);
    EXPECT_EQ(static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r)), 0);
    ASSERT_NE(out, nullptr);
    // The message behaves like the bare converter: exactly five bytes for this text, with no
    // terminator added or counted.
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), kCafeUtf8);
    sysmem_freeptr(out);
    object_free(x);
}

// ---------------------------------------------------------------------------
// Mac Roman through the shared converters.
// ---------------------------------------------------------------------------

TEST(CharsetMacRoman, EveryByteRoundTrips) {
    std::string all;
    // Zero is left out, which leaves 255 bytes. Getting them back unchanged proves that no two of
    // these Mac Roman bytes share a Unicode character.
    for (int b = 1; b < 256; b++) all.push_back(static_cast<char>(b));
    t_atom_long n = 0;
    // A positive length converts exactly that many bytes, so neither result counts a terminator
    // and n can be passed straight to the way back.
    char *utf8 = charset_macromantoutf8(all.data(), static_cast<t_atom_long>(all.size()), &n);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(charset_isvalidutf8(utf8, n, nullptr), 1);
    t_atom_long m = 0;
    char *back = charset_utf8tomacroman(utf8, n, &m);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back, static_cast<size_t>(m)), all);
    sysmem_freeptr(utf8);
    sysmem_freeptr(back);
}

TEST(CharsetMacRoman, LengthAndTerminator) {
    // With a length of 0 or less the input is read up to and including its zero, so the result
    // counts one: "Caf" and 8E give six bytes, the last of them 0. With 4 the same text gives five
    // bytes, and with 3 it stops before the accent.
    struct Case {
        bool to_utf8;
        std::string in;
        t_atom_long len; // <= 0: zero-terminated
        std::string want;
    } cases[] = {
        {true, kCafeMac, 0, kCafeUtf8 + B({0})},     // the terminator is converted too
        {true, kCafeMac, -1, kCafeUtf8 + B({0})},
        {true, kCafeMac, 4, kCafeUtf8},              // exactly len bytes, no terminator
        {true, kCafeMac, 3, "Caf"},
        {false, kCafeUtf8, 0, kCafeMac + B({0})},
        {false, kCafeUtf8, 5, kCafeMac},
    };
    for (const Case &c : cases) {
        t_atom_long n = -1;
        char *out = c.to_utf8 ? charset_macromantoutf8(c.in.c_str(), c.len, &n)
                              : charset_utf8tomacroman(c.in.c_str(), c.len, &n);
        ASSERT_NE(out, nullptr) << hex(c.in) << " len " << c.len;
        EXPECT_EQ(hex(std::string(out, static_cast<size_t>(n))), hex(c.want)) << hex(c.in) << " len " << c.len;
        sysmem_freeptr(out);
        // The length is optional.
        out = c.to_utf8 ? charset_macromantoutf8(c.in.c_str(), c.len, nullptr)
                        : charset_utf8tomacroman(c.in.c_str(), c.len, nullptr);
        EXPECT_NE(out, nullptr);
        sysmem_freeptr(out);
    }
}

TEST(CharsetMacRoman, FailuresGiveNull) {
    t_atom_long n = 7;
    // A null text gives null and also resets the length from 7 to 0, so callers don't see a stale
    // count.
    EXPECT_EQ(charset_macromantoutf8(nullptr, 0, &n), nullptr);
    EXPECT_EQ(n, 0);
    PostCapture cap;
    n = 7;
    // The Japanese characters have no place in Mac Roman. The call fails as a whole, with null, a
    // zero length and the converter's error post.
    EXPECT_EQ(charset_utf8tomacroman(kNihongoUtf8.c_str(), 0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(cap.has(kConvertError, POST_LEVEL_ERROR)) << cap.dump();
    // The shared converter still works afterwards.
    char *out = charset_utf8tomacroman(kCafeUtf8.c_str(), 0, &n);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, kCafeMac.c_str());
    sysmem_freeptr(out);
}

TEST(CharsetMacRoman, SymbolNames) {
    PostCapture cap;
    // The symbol versions don't fail on unconvertible text: they return the symbol they were
    // given. A name ending in a lone 8E isn't UTF-8, so asking for its Mac Roman form gives the
    // same name back.
    struct Case {
        bool to_utf8;
        std::string in;
        std::string want;
    } cases[] = {
        {true, "plain", "plain"},
        {true, kCafeMac, kCafeUtf8},
        {true, B({0xA5, 0xA5}), "\xE2\x80\xA2\xE2\x80\xA2"},
        {false, "plain", "plain"},
        {false, kCafeUtf8, kCafeMac},
        {false, kCafeMac, kCafeMac},         // not UTF-8: kept
        {false, kNihongoUtf8, kNihongoUtf8}, // no Mac Roman form: kept
    };
    for (const Case &c : cases) {
        t_symbol *in = S(c.in.c_str());
        t_symbol *r = c.to_utf8 ? charset_macromantoutf8_sym(in) : charset_utf8tomacroman_sym(in);
        EXPECT_EQ(r, S(c.want.c_str())) << hex(c.in) << " -> " << (r ? hex(r->s_name) : "null");
    }
    // Null is the one input that gives null, so for a real symbol the result here can be used
    // without a check.
    EXPECT_EQ(charset_macromantoutf8_sym(nullptr), nullptr);
    EXPECT_EQ(charset_utf8tomacroman_sym(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Checking UTF-8.
// ---------------------------------------------------------------------------

TEST(CharsetValidUtf8, Table) {
    // Most invalid rows sit just across a boundary from a valid one. E0 9F BF would decode to
    // U+07FF, which fits in two bytes, while E0 A0 80 is U+0800 and valid. F0 8F BF BF would be
    // U+FFFF, which fits in three. ED A0 80 would be the surrogate D800, and F4 90 80 80 would be
    // U+110000, one past the top.
    struct Case {
        const char *what;
        std::string text;
        t_atom_long len; // -1: the string's size; 0: up to the terminator
        t_atom_long valid;
        // The ASCII flag is separate from validity. "a", 0, "c" with length 3 is invalid because a
        // zero comes before the last byte, yet the flag is 1 since no byte is above 127. A zero as
        // the last byte is accepted.
        t_atom_long ascii;
    } cases[] = {
        {"ascii", "abc", -1, 1, 1},
        {"ascii terminated", "abc", 0, 1, 1},
        {"empty terminated", "", 0, 1, 1},
        {"zero last", std::string("abc\0", 4), -1, 1, 1},
        {"zero early", std::string("a\0c", 3), -1, 0, 1},
        {"shorter length", "abcdef", 3, 1, 1},
        {"two bytes", kCafeUtf8, -1, 1, 0},
        {"smallest three", B({0xE0, 0xA0, 0x80}), -1, 1, 0},
        {"smallest four", B({0xF0, 0x90, 0x80, 0x80}), -1, 1, 0},
        {"before surrogates", B({0xED, 0x9F, 0xBF}), -1, 1, 0},
        {"after surrogates", B({0xEE, 0x80, 0x80}), -1, 1, 0},
        {"U+FFFF", B({0xEF, 0xBF, 0xBF}), -1, 1, 0},
        {"U+10FFFF", B({0xF4, 0x8F, 0xBF, 0xBF}), -1, 1, 0},
        {"CJK", kNihongoUtf8, 0, 1, 0},
        {"overlong two C0", B({0xC0, 0x80}), -1, 0, 0},
        {"overlong two C1", B({0xC1, 0xBF}), -1, 0, 0},
        {"overlong three", B({0xE0, 0x80, 0xAF}), -1, 0, 0},
        {"overlong three top", B({0xE0, 0x9F, 0xBF}), -1, 0, 0},
        {"overlong four", B({0xF0, 0x80, 0x80, 0xAF}), -1, 0, 0},
        {"overlong four top", B({0xF0, 0x8F, 0xBF, 0xBF}), -1, 0, 0},
        {"high surrogate", B({0xED, 0xA0, 0x80}), -1, 0, 0},
        {"low surrogate", B({0xED, 0xBF, 0xBF}), -1, 0, 0},
        {"surrogate pair", B({0xED, 0xA0, 0xBC, 0xED, 0xBE, 0xB5}), -1, 0, 0},
        {"above U+10FFFF F4", B({0xF4, 0x90, 0x80, 0x80}), -1, 0, 0},
        {"above U+10FFFF F5", B({0xF5, 0x80, 0x80, 0x80}), -1, 0, 0},
        {"lead F8", B({0xF8, 0x88, 0x80, 0x80, 0x80}), -1, 0, 0},
        {"byte FF", B({0xFF}), -1, 0, 0},
        {"truncated two", "a" + B({0xC3}), -1, 0, 0},
        {"truncated three", B({0xE6, 0x97}), -1, 0, 0},
        {"truncated four", B({0xF0, 0x9F, 0x8E}), -1, 0, 0},
        {"truncated at the terminator", B({0xE6, 0x97}), 0, 0, 0},
        {"cut by the length", kCafeUtf8, 4, 0, 0},
        {"zero in a character", std::string("\xE6\0\x80", 3), -1, 0, 0},
        {"lone continuation", "a" + B({0x80}) + "b", -1, 0, 0},
        {"bad continuation", B({0xE6, 0x28, 0x80}), -1, 0, 0},
        {"ascii then bad", "abc" + B({0xC3, 0x28}), -1, 0, 0},
    };
    for (const Case &c : cases) {
        // The -1 belongs to this table alone and becomes the real size here. A 0 is passed on and
        // makes the check read up to the terminator.
        const t_atom_long len = c.len < 0 ? static_cast<t_atom_long>(c.text.size()) : c.len;
        // The 7 is neither answer, so a flag that was never written shows up as a mismatch.
        t_atom_long ascii = 7;
        EXPECT_EQ(charset_isvalidutf8(c.text.data(), len, &ascii), c.valid) << c.what;
        EXPECT_EQ(ascii, c.ascii) << c.what;
        EXPECT_EQ(charset_isvalidutf8(c.text.data(), len, nullptr), c.valid) << c.what;
    }
    t_atom_long ascii = 7;
    EXPECT_EQ(charset_isvalidutf8(nullptr, 3, &ascii), 0);
    EXPECT_EQ(ascii, 7) << "a null text leaves the flag alone";
}

// ---------------------------------------------------------------------------
// Guessing the encoding.
// ---------------------------------------------------------------------------

TEST(CharsetWhichEncoding, Table) {
    // 8E is a continuation byte with no lead before it, so this text fails the UTF-8 check, and
    // with no zeros in it nothing points to UTF-16.
    std::string mac60(60, static_cast<char>(0x8E));
    // The last `limit` bytes are never looked at: with 50 bytes the limit
    // is 10, so the pair at 38 is examined and the pair at 40 is not.
    auto zero_at = [](size_t len, size_t pos) {
        // Filling with 8E rules out UTF-8, so the position of the single zero decides. At 38, the
        // first byte of a pair, it suggests a big-endian high byte; at 39, the second byte, a
        // little-endian one.
        std::string s(len, static_cast<char>(0x8E));
        s[pos] = 0;
        return s;
    };
    // A byte order mark decides even without zeros after it. Otherwise the text is looked at in
    // pairs, and a pair with one zero byte names the byte order. In 8E 8E, 00 00, 00 41 the double
    // zero stops the search before 00 41 could suggest big-endian, so the answer falls back to
    // macroman.
    struct Case {
        const char *what;
        std::string text;
        t_atom_long len; // -1: the string's size
        const char *want;
    } cases[] = {
        {"ascii", "hello", -1, "utf-8"},
        {"utf-8", kNihongoUtf8, 0, "utf-8"},
        {"big-endian mark", B({0xFE, 0xFF}) + "hi", -1, "utf-16be"},
        {"little-endian mark", B({0xFF, 0xFE}) + "hi", -1, "utf-16le"},
        {"big-endian text", std::string("\0h\0e\0l\0l\0o", 10), -1, "utf-16be"},
        {"little-endian text", std::string("h\0e\0l\0l\0o\0", 10), -1, "utf-16le"},
        {"mac roman 60 bytes", mac60, -1, "macroman"},
        {"one byte", B({0x8E}), -1, "macroman"},
        {"terminated mac roman", kCafeMac, 0, "macroman"},
        {"two zero bytes end the search", B({0x8E, 0x8E, 0, 0, 0, 0x41, 0x8E, 0x8E}), -1, "macroman"},
        {"zero pair examined", zero_at(50, 38), -1, "utf-16be"},
        {"zero pair past the limit", zero_at(50, 40), -1, "macroman"},
        {"second byte zero", zero_at(50, 39), -1, "utf-16le"},
        {"odd last byte is never paired", B({0x8E, 0x8E, 0}), -1, "macroman"},
        {"short text, odd", B({0x8E, 0x8E, 0x41, 0, 0x8E}), -1, "utf-16le"},
    };
    for (const Case &c : cases) {
        const t_atom_long len = c.len < 0 ? static_cast<t_atom_long>(c.text.size()) : c.len;
        t_symbol *r = charset_whichencoding(c.text.data(), len, nullptr);
        EXPECT_EQ(r, S(c.want)) << c.what << ": " << (r ? r->s_name : "null");
    }
    // The ASCII flag of the UTF-8 check is available here too, and it is written in both outcomes:
    // 1 for plain text and 0 for the Mac Roman bytes.
    t_atom_long ascii = 0;
    EXPECT_EQ(charset_whichencoding("plain", 5, &ascii), S("utf-8"));
    EXPECT_EQ(ascii, 1);
    EXPECT_EQ(charset_whichencoding(kCafeMac.data(), 4, &ascii), S("macroman"));
    EXPECT_EQ(ascii, 0);
    // A null text doesn't give a null symbol; it gets the same fallback as text that shows no sign
    // of another encoding.
    EXPECT_EQ(charset_whichencoding(nullptr, 10, nullptr), S("macroman"));
}

// ---------------------------------------------------------------------------
// UTF-16.
// ---------------------------------------------------------------------------

TEST(CharsetUtf16, FromUtf8) {
    // Invalid input still gives a result: ASCII bytes are kept and each byte above 127 becomes one
    // '*', along with an error post. "Caf", 8E, A5 gives five units, and the three bytes of an
    // encoded surrogate give three stars.
    struct Case {
        const char *what;
        std::string text;
        std::vector<unsigned short> want;
        bool posts;
    } cases[] = {
        {"empty", "", {}, false},
        {"ascii", "Az", {0x41, 0x7A}, false},
        {"accent", kCafeUtf8, {0x43, 0x61, 0x66, 0xE9}, false},
        {"CJK", kNihongoUtf8, {0x65E5, 0x672C, 0x8A9E}, false},
        {"surrogate pair", kNoteUtf8 + "!", {0xD83C, 0xDFB5, 0x21}, false},
        {"U+10FFFF", B({0xF4, 0x8F, 0xBF, 0xBF}), {0xDBFF, 0xDFFF}, false},
        {"not utf-8", kCafeMac + B({0xA5}), {0x43, 0x61, 0x66, '*', '*'}, true},
        {"surrogate bytes", B({0xED, 0xA0, 0x80}), {'*', '*', '*'}, true},
    };
    for (const Case &c : cases) {
        PostCapture cap;
        t_atom_long n = -1;
        // There is no length argument, so the text is read up to its terminator. The count that
        // comes back is in 16-bit units: the note followed by "!" gives 3, because the note needs
        // two.
        unsigned short *u = charset_utf8tounicode(c.text.c_str(), &n);
        ASSERT_NE(u, nullptr) << c.what;
        ASSERT_EQ(n, static_cast<t_atom_long>(c.want.size())) << c.what;
        EXPECT_EQ(std::vector<unsigned short>(u, u + n), c.want) << c.what;
        EXPECT_EQ(u[n], 0) << c.what << ": terminated";
        // Compares in both directions: the post must appear for the invalid rows and must be
        // absent for the valid ones.
        EXPECT_EQ(cap.has("Attempting to convert non UTF-8 characters", POST_LEVEL_ERROR), c.posts)
            << c.what << "\n"
            << cap.dump();
        sysmem_freeptr(u);
    }
    t_atom_long n = -1;
    // Null counts as empty text: the caller still gets a terminated block with a length of 0, and
    // still has to free it.
    unsigned short *u = UTF8ToUnicode(nullptr, &n);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(u[0], 0);
    sysmem_freeptr(u);
}

TEST(CharsetUtf16, ToUtf8) {
    // A surrogate without its partner becomes EF BF BD, the UTF-8 form of U+FFFD. That includes a
    // pair split by the count: D83C, DFB5 with a count of 1 leaves the high half alone. The edge
    // row shows where the output grows: 7F takes one byte, 80 and 7FF take two, and 800 takes
    // three.
    struct Case {
        const char *what;
        std::vector<unsigned short> units; // a zero unit is appended
        t_atom_long n;                     // passed as is
        std::string want;
        // Counts the units read, not characters or output bytes: a surrogate pair gives 2,
        // although it becomes one character of four bytes.
        t_atom_long count;
    } cases[] = {
        {"up to the zero", {0x41, 0xE9, 0x65E5}, 0, "A\xC3\xA9\xE6\x97\xA5", 3},
        {"negative count", {0x41, 0x42}, -1, "AB", 2},
        {"given count", {0x41, 0x42, 0x43}, 2, "AB", 2},
        {"surrogate pair", {0xD83C, 0xDFB5}, 2, kNoteUtf8, 2},
        {"highest", {0xDBFF, 0xDFFF}, 0, B({0xF4, 0x8F, 0xBF, 0xBF}), 2},
        {"two-byte edge", {0x7F, 0x80, 0x7FF, 0x800}, 0, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", 4},
        {"lone high at the end", {0x41, 0xD83C}, 0, "A\xEF\xBF\xBD", 2},
        {"lone high before text", {0xD83C, 0x41}, 0, "\xEF\xBF\xBD" "A", 2},
        {"lone low", {0xDFB5}, 0, "\xEF\xBF\xBD", 1},
        {"pair cut by the count", {0xD83C, 0xDFB5}, 1, "\xEF\xBF\xBD", 1},
        {"empty", {}, 0, "", 0},
    };
    for (const Case &c : cases) {
        std::vector<unsigned short> units = c.units;
        // Rows with a count of 0 or less are read up to a zero unit, so the array must end in one.
        units.push_back(0);
        t_atom_long n = -1;
        char *s = charset_unicodetoutf8(units.data(), c.n, &n);
        ASSERT_NE(s, nullptr) << c.what;
        // hex receives a plain char pointer and so stops at the first zero, which makes this
        // comparison check the terminator as well.
        EXPECT_EQ(hex(s), hex(c.want)) << c.what;
        EXPECT_EQ(n, c.count) << c.what;
        EXPECT_EQ(charset_isvalidutf8(s, 0, nullptr), 1) << c.what;
        sysmem_freeptr(s);
    }
    t_atom_long n = -1;
    // The 5 is ignored when there is no text: the result is an empty string that must be freed,
    // with a count of 0.
    char *s = UnicodeToUTF8(nullptr, 5, &n);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(n, 0);
    sysmem_freeptr(s);
}

TEST(CharsetUtf16, RoundTrip) {
    for (const std::string &text : {kCafeUtf8, kNihongoUtf8, kNoteUtf8 + kCafeUtf8 + kNoteUtf8, std::string("x")}) {
        t_atom_long n = 0;
        unsigned short *u = charset_utf8tounicode(text.c_str(), &n);
        ASSERT_NE(u, nullptr);
        t_atom_long m = 0;
        char *back = charset_unicodetoutf8(u, n, &m);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), text);
        // Both counts are in UTF-16 units, so they must agree. The note, "Café" and the note again
        // make 2 + 4 + 2 = 8 units from 13 bytes of UTF-8.
        EXPECT_EQ(m, n);
        sysmem_freeptr(u);
        sysmem_freeptr(back);
    }
}

// ---------------------------------------------------------------------------
// Counting and stepping.
// ---------------------------------------------------------------------------

TEST(CharsetUtf8Steps, Count) {
    // Counting doesn't reject malformed text. A lead byte takes the continuation bytes that follow
    // it as far as the terminator, so E6 97 is one character of two bytes. Bytes that can't start
    // a character, such as C0 or a stray 80, count as one each.
    struct Case {
        const char *what;
        std::string text;
        t_atom_long chars, bytes;
    } cases[] = {
        {"empty", "", 0, 0},
        {"ascii", "abc", 3, 3},
        {"three-byte led by E0", B({0xE0, 0xA0, 0x80}), 1, 3},
        {"accent", "a" + B({0xC3, 0xA9}) + "b", 3, 4},
        {"CJK", kNihongoUtf8, 3, 9},
        {"four bytes", kNoteUtf8, 1, 4},
        {"cut at the terminator", B({0xE6, 0x97}), 1, 2},
        {"lead alone", B({0xF0}), 1, 1},
        {"continuations alone", B({0x80, 0x80}), 2, 2},
        {"not a lead", B({0xC0, 0x80}), 2, 2},
    };
    for (const Case &c : cases) {
        t_atom_long bytes = -1;
        EXPECT_EQ(charset_utf8_count(c.text.c_str(), &bytes), c.chars) << c.what;
        EXPECT_EQ(bytes, c.bytes) << c.what;
        EXPECT_EQ(charset_utf8_count(c.text.c_str(), nullptr), c.chars) << c.what;
    }
    t_atom_long bytes = -1;
    EXPECT_EQ(charset_utf8_count(nullptr, &bytes), 0);
    EXPECT_EQ(bytes, 0);
}

TEST(CharsetUtf8Steps, Offset) {
    // "a", "é", "日", U+1F3B5, "b": 1 + 2 + 3 + 4 + 1 bytes.
    std::string text = "a" + B({0xC3, 0xA9}) + B({0xE6, 0x97, 0xA5}) + kNoteUtf8 + "b";
    // The function takes and returns a char pointer into the same text, so the test needs a
    // writable copy, with its own terminator added.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    char *start = buf.data();
    char *end = start + text.size();
    // The offset n is in characters and moved is in bytes, negative when going back. From the end,
    // -2 passes "b" and the note, 1 + 4 bytes, so moved is -5. Going forward, 99 stops at the
    // terminator after 11 bytes. The function is never told where the text starts, so the backward
    // cases go no further than start.
    struct Case {
        char *from;
        t_atom_long n, moved;
    } cases[] = {
        {start, 0, 0},  {start, 1, 1},  {start, 2, 3},   {start, 3, 6},   {start, 4, 10},
        {start, 5, 11}, {start, 99, 11}, // stops at the terminator
        {end, -1, -1},  {end, -2, -5},  {end, -3, -8},   {end, -4, -10},  {end, -5, -11},
        {start + 3, -1, -2}, {start + 6, -2, -5}, {start + 6, 1, 4},
    };
    for (const Case &c : cases) {
        t_atom_long moved = 99;
        char *r = charset_utf8_offset(c.from, c.n, &moved);
        EXPECT_EQ(r, c.from + c.moved) << "from " << (c.from - start) << " by " << c.n;
        EXPECT_EQ(moved, c.moved) << "from " << (c.from - start) << " by " << c.n;
        EXPECT_EQ(charset_utf8_offset(c.from, c.n, nullptr), c.from + c.moved);
    }
    t_atom_long moved = 99;
    // With no text there is nowhere to move: the result is null and moved is reset to 0 instead of
    // keeping its old value.
    EXPECT_EQ(charset_utf8_offset(nullptr, 3, &moved), nullptr);
    EXPECT_EQ(moved, 0);
}
