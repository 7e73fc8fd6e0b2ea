// String, sort, bit and random utilities.
#include "zam_test_support.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A length-prefixed string from a text.
std::vector<unsigned char> pstr(const std::string &s) {
    // One length byte plus room for 255 characters. The 0xEE filler makes bytes outside the text
    // recognisable. The text must not exceed 255 characters: the length would wrap in its single
    // byte and the copy would run past the vector.
    std::vector<unsigned char> p(256, 0xEE);
    p[0] = static_cast<unsigned char>(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

// The length byte alone decides where the text ends. No terminator is looked for, so filler or old
// characters behind the text do not show in a comparison.
std::string ptext(const unsigned char *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

} // namespace

// ---------------------------------------------------------------------------
// Bounded copies always terminate and never pass their size.
// ---------------------------------------------------------------------------

TEST(StrBounded, StrncpyZero) {
    // The size counts the terminator: with size 10, nine of the ten digits fit, and size 1 leaves
    // room for the terminator only. Zero and negative sizes are refused with a null result.
    struct Case {
        const char *src;
        t_ptr_int size;
        const char *want; // null: refused
    } cases[] = {
        {"0123456789", 11, "0123456789"}, {"0123456789", 10, "012345678"}, {"0123456789", 1, ""},
        {"abc", 100, "abc"},              {"0123456789", 0, nullptr},      {"0123456789", -5, nullptr},
    };
    for (const Case &c : cases) {
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        char *r = strncpy_zero(buf, c.src, c.size);
        if (!c.want) {
            EXPECT_EQ(r, nullptr) << c.size;
            // A refused call must not write even a terminator, so the first filler byte has to
            // survive.
            EXPECT_EQ(buf[0], '#');
            continue;
        }
        EXPECT_EQ(r, buf);
        EXPECT_STREQ(buf, c.want) << c.size;
        // The byte after the terminator must still be filler, so the rest is not padded with zeros
        // as strncpy does. This matters for the size of 100, which is larger than the 64-byte
        // buffer: padding up to it would overrun the array.
        EXPECT_EQ(buf[std::strlen(c.want) + 1], '#') << "wrote past the text";
    }
    EXPECT_EQ(strncpy_zero(nullptr, "a", 4), nullptr);
}

TEST(StrBounded, StrncatZero) {
    char buf[16] = "";
    EXPECT_EQ(strncat_zero(buf, "01234", 10), buf);
    EXPECT_STREQ(buf, "01234");
    // The size is that of the whole destination, not the number of characters to add as with
    // strncat. Five characters are there already and one byte goes to the terminator, so size 10
    // leaves room for "5678" and the 9 is dropped. A cut append still returns the destination;
    // null is kept for calls that add nothing.
    EXPECT_EQ(strncat_zero(buf, "56789", 10), buf);
    EXPECT_STREQ(buf, "012345678");
    // Full already: refused, unchanged.
    EXPECT_EQ(strncat_zero(buf, "x", 10), nullptr);
    EXPECT_STREQ(buf, "012345678");
    EXPECT_EQ(strncat_zero(buf, "x", 0), nullptr);
    EXPECT_EQ(strncat_zero(buf, "x", -1), nullptr);
    // A destination without a terminator inside size is left alone.
    char raw[8];
    // Eight bytes without a zero: the search for the end of the text has to stop at the given
    // size, because there is nothing else in the array to stop it.
    std::memset(raw, 'r', sizeof raw);
    EXPECT_EQ(strncat_zero(raw, "x", 8), nullptr);
    EXPECT_EQ(raw[7], 'r');
}

TEST(StrBounded, SnprintfZero) {
    struct Case {
        t_ptr_size size;
        const char *want;
    } cases[] = {{11, "0123456789"}, {10, "012345678"}, {5, "0123"}, {1, ""}};
    for (const Case &c : cases) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        // The result is the length of the full text, 10, even when the buffer holds less, as with
        // snprintf. A caller can detect a cut by comparing the result with the size.
        EXPECT_EQ(snprintf_zero(buf, c.size, "%s", "0123456789"), 10);
        EXPECT_STREQ(buf, c.want);
    }
    char buf[4] = "xyz";
    // Size 0 is the exception to that rule: the result is 0 rather than the 3 characters of "abc",
    // and the buffer keeps its old text.
    EXPECT_EQ(snprintf_zero(buf, 0, "%s", "abc"), 0);
    EXPECT_STREQ(buf, "xyz");
}

TEST(StrBounded, SelfCheckFindsNothingWrong) {
    // The self-check is judged by its silence, so its standard output is captured for the length
    // of the call and must come back empty.
    testing::internal::CaptureStdout();
    test_string_functions();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A text that is cut ends in an ellipsis, three bytes in UTF-8. For n = 10 the result has 8 bytes
// of text, 3 of ellipsis and the terminator, 12 in all, so a caller's buffer needs n + 2 bytes.
// With n = 5 three bytes remain for text, which hold one whole two-byte character. With n = 2 only
// the ellipsis is left, and with n = 1 it is omitted.
TEST(StrBounded, FirstNCharsStaysWithinNPlusTwoBytes) {
    struct Case {
        const char *src;
        t_atom_long n;
        const char *want;
    } cases[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"0123456789abcdef", 10, "01234567\xE2\x80\xA6"},
        // Cut at a character boundary: "é" is two bytes.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xE2\x80\xA6"},
        {"abc", 2, "\xE2\x80\xA6"},
        {"abc", 1, "a"},
        {"abc", 0, ""},
        {"abc", -3, ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        // The result is the byte length of the source, whether or not it was cut, and also when n
        // is zero or negative.
        EXPECT_EQ(firstNChars(buf, c.n, c.src), static_cast<t_atom_long>(std::strlen(c.src)));
        EXPECT_STREQ(buf, c.want) << c.src << " " << c.n;
        // A negative n is raised to 0 before the conversion to an unsigned type, where -3 would
        // otherwise become a huge limit and the loop below would check nothing. For n = -3 the
        // limit is 2.
        size_t limit = static_cast<size_t>(std::max<t_atom_long>(c.n, 0)) + 2;
        for (size_t i = limit; i < sizeof buf; i++) ASSERT_EQ(buf[i], '#') << "wrote past n + 2 bytes";
    }
}

TEST(StrBounded, NewstrCopiesIntoAKernelBlock) {
    char *s = newstr("hello");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "hello");
    // Five characters and the terminator. The block answers to the kernel's own size query, and it
    // is the caller who gives it back with freestring.
    EXPECT_EQ(sysmem_ptrsize(s), 6u);
    freestring(s);
    EXPECT_EQ(newstr(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Text edits in place.
// ---------------------------------------------------------------------------

TEST(StrEdit, InPlaceEdits) {
    // Each row pairs an edit with one input. Some results are not obvious: debracket acts only
    // when the text begins with a bracket, eattrailingspaces leaves one space of a text made of
    // spaces, and truncate_zeros needs no decimal point, so "100" becomes "1", while "000" keeps
    // its first zero.
    struct Case {
        void (*fn)(char *);
        const char *name;
        const char *in;
        const char *want;
    } cases[] = {
        {debracket, "debracket", "[[a]]", "a"},
        {debracket, "debracket", "[abc]", "abc"},
        {debracket, "debracket", "[", ""},
        {debracket, "debracket", "[[", ""},
        {debracket, "debracket", "a[b]", "a[b]"},
        {eattrailingspaces, "eattrailingspaces", "ab  ", "ab"},
        {eattrailingspaces, "eattrailingspaces", "   ", " "},
        {eattrailingspaces, "eattrailingspaces", " a b", " a b"},
        {despace, "despace", " a b  c ", "abc"},
        {truncate_zeros, "truncate_zeros", "1.500", "1.5"},
        {truncate_zeros, "truncate_zeros", "000", "0"},
        {truncate_zeros, "truncate_zeros", "100", "1"},
        {upper_string, "upper_string", "abC1z", "ABC1Z"},
        {lower_string, "lower_string", "ABc1Z", "abc1z"},
    };
    for (const Case &c : cases) {
        // The edits write into their argument, so the literal is copied to a writable buffer
        // first. The results listed here are no longer than their inputs.
        char buf[32];
        std::strcpy(buf, c.in);
        c.fn(buf);
        EXPECT_STREQ(buf, c.want) << c.name << "(" << c.in << ")";
    }
}

TEST(StrEdit, LowstrcpyLowersOnlyAsciiLettersWithinItsSize) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // The two bytes of the accented capital must pass unchanged, since altering one of them would
    // break the UTF-8 character. The bracket follows 'Z' directly in ASCII and would show a letter
    // range that is one too wide.
    EXPECT_EQ(lowstrcpy(buf, "AbZ\xC3\x89[", sizeof buf), buf);
    EXPECT_STREQ(buf, "abz\xC3\x89[");
    std::memset(buf, '#', sizeof buf);
    // Size 4 means three letters and the terminator, in bytes 0 to 3; byte 4 must keep its filler.
    lowstrcpy(buf, "ABCDEFGH", 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], '#');
    EXPECT_EQ(lowstrcpy(buf, "A", 0), nullptr);
}

TEST(StrEdit, SetmemFillsExactlyNBytes) {
    unsigned char buf[80];
    std::memset(buf, 0xAA, sizeof buf);
    // The argument order is address, count, value, unlike memset. The run of 70 starts one byte
    // into the array and has an odd start offset and an uneven tail, which would show a fill by
    // larger units that spills over. Bytes 0 and 71 are its guards.
    setmem(buf + 1, 70, 0);
    // Only the low byte of the value is stored: 0x1FF fills bytes 72 to 74 with 0xFF. Byte 75 is
    // the guard behind them.
    setmem(buf + 72, 3, 0x1FF);
    EXPECT_EQ(buf[0], 0xAA);
    for (int i = 1; i <= 70; i++) ASSERT_EQ(buf[i], 0);
    EXPECT_EQ(buf[71], 0xAA);
    EXPECT_EQ(buf[72], 0xFF);
    EXPECT_EQ(buf[75], 0xAA);
}

// ---------------------------------------------------------------------------
// Comparisons.
// ---------------------------------------------------------------------------

TEST(StrCompare, LowstrcmpAndStringcasecmp) {
    // The bracket and the brace differ by 0x20, the same distance as between a capital and its
    // small letter. Folding case by that bit without testing for a letter would make them equal.
    struct Case {
        const char *a, *b;
        int low;  // sign of lowstrcmp
        int cmp;  // stringcasecmp
    } cases[] = {
        {"abc", "ABC", 0, 0}, {"abc", "ABD", -1, -1}, {"abd", "ABC", 1, 1},
        {"ab", "abc", -1, -1}, {"abc", "AB", 1, 1},   {"", "", 0, 0},
        {"[", "{", -1, -1},   // '[' < '{'; '[' is not a letter
    };
    // Reduces a result to -1, 0 or 1, because only the sign of lowstrcmp is relied on. The results
    // of stringcasecmp are compared as they are, so they must be exactly these three values.
    auto sign = [](t_atom_long v) { return (v > 0) - (v < 0); };
    for (const Case &c : cases) {
        EXPECT_EQ(sign(lowstrcmp(c.a, c.b)), c.low) << c.a << " / " << c.b;
        EXPECT_EQ(stringcasecmp(c.a, c.b), c.cmp) << c.a << " / " << c.b;
    }
}

TEST(StrCompare, LowstrcmpComparesTextsOfAnyLength) {
    std::string a(5000, 'Q'), b(5000, 'q');
    EXPECT_EQ(lowstrcmp(a.c_str(), b.c_str()), 0);
    // The first difference lies at position 4000, far into the text, so a comparison that works on
    // a shorter copy would report the two as equal.
    b[4000] = 'r';
    EXPECT_LT(lowstrcmp(a.c_str(), b.c_str()), 0);
    // Now one text is the other plus one more character, at position 5000, and the longer one must
    // sort after the shorter.
    a += "x";
    b = std::string(5000, 'q');
    EXPECT_GT(lowstrcmp(a.c_str(), b.c_str()), 0);
}

// ---------------------------------------------------------------------------
// Numbers from text.
// ---------------------------------------------------------------------------

TEST(StrNumbers, AtoulAndAtosl) {
    // Reading stops at the first character that is not a digit, and leading spaces are not
    // skipped, so " 5" gives 0. The unsigned form takes no sign. Values are kept to 32 bits:
    // 4294967297 is 2^32 + 1 and becomes 1, and 4294967295 read as signed is -1.
    struct Case {
        const char *text;
        t_atom_ulong ul;
        t_atom_long sl;
    } cases[] = {
        {"123abc", 123u, 123},
        {"-45", 0u, -45},
        {"", 0u, 0},
        {" 5", 0u, 0},
        {"4294967295", 4294967295u, -1},
        {"4294967297", 1u, 1}, // wraps at 32 bits
        {"-2147483648", 0u, INT32_MIN},
        {"--3", 0u, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(atoul(c.text), c.ul) << c.text;
        EXPECT_EQ(atosl(c.text), c.sl) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Quoting.
// ---------------------------------------------------------------------------

TEST(StrQuote, QuotestringQuotesOnlyTextWithWhiteSpace) {
    const char *plain = "plain";
    // This compares addresses, not texts: without white space the argument itself comes back and
    // nothing is copied. A caller therefore cannot assume that the result outlives or is separate
    // from what was passed in.
    EXPECT_EQ(quotestring(plain), plain);
    EXPECT_STREQ(quotestring("a b"), "\"a b\"");
    EXPECT_STREQ(quotestring("tab\there"), "\"tab\there\"");
    EXPECT_EQ(quotestring(nullptr), nullptr);
}

TEST(StrQuote, QuotestringBufferBelongsToTheCallingThread) {
    const char *mine = quotestring("main thread");
    std::string other;
    // The second thread quotes its own text while the first result is still in use. Its text is
    // copied into a std::string before the thread ends, because a buffer belonging to the thread
    // cannot be relied on afterwards.
    std::thread t([&] {
        const char *r = quotestring("other thread");
        other = r;
        EXPECT_NE(r, mine);
    });
    // Joining first makes the write to the shared string visible here and lets both checks run
    // without a race.
    t.join();
    EXPECT_STREQ(mine, "\"main thread\"");
    EXPECT_EQ(other, "\"other thread\"");
}

TEST(StrQuote, QuotestringCutsOverlongTextAndSaysSo) {
    // The text has 3002 characters and its space near the start makes it need quotes. The limit of
    // 2047 counts the text alone; the two quotes come on top, so the closing quote is still there
    // after the cut.
    std::string text = "a " + std::string(3000, 'x');
    PostCapture cap;
    std::string r = quotestring(text.c_str());
    EXPECT_EQ(r, "\"" + text.substr(0, 2047) + "\"");
    EXPECT_TRUE(cap.has("quotestring: text cut to 2047 characters", 1)) << cap.dump();
}

// With the last argument 0 the copy is quoted only when white space requires it. With 1 it is
// always quoted, and a text that needed quotes anyway gets a second pair, with the inner pair
// escaped by backslashes. An empty text then becomes a bare pair of quotes.
TEST(StrQuote, QuotestringCopy) {
    struct Case {
        const char *src;
        long always;
        const char *want;
    } cases[] = {
        {"a b", 1, "\"\\\"a b\\\"\""},
        {"a b", 0, "\"a b\""},
        {"ab", 1, "\"ab\""},
        {"ab", 0, "ab"},
        {"", 1, "\"\""},
    };
    for (const Case &c : cases) {
        char buf[32];
        EXPECT_EQ(quotestring_copy(c.src, buf, sizeof buf, c.always), 0);
        EXPECT_STREQ(buf, c.want) << c.src << " " << c.always;
    }
}

TEST(StrQuote, QuotestringCopyCutsToItsSizeKeepingTheQuotes) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // Eight bytes hold two quotes, five characters and the terminator, so the text ends after "one
    // t". The result -1 reports the cut, yet the buffer still holds a complete quoted text.
    EXPECT_EQ(quotestring_copy("one two three", buf, 8, 0), -1);
    EXPECT_STREQ(buf, "\"one t\"");
    EXPECT_EQ(buf[8], '#');
    std::memset(buf, '#', sizeof buf);
    // Here the outer quotes, the two escaped inner quotes and the terminator alone need 7 bytes.
    // Size 4 cannot hold them, so the buffer gets an empty text instead of a broken quotation.
    EXPECT_EQ(quotestring_copy("a b", buf, 4, 1), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(buf[4], '#');
    // Size 0 leaves no room even for a terminator, so it also counts as a failure.
    EXPECT_EQ(quotestring_copy("a", buf, 0, 0), -1);
}

TEST(StrQuote, EnquoteText) {
    char *out = nullptr;
    t_ptr_size size = 0;
    // Despite the name no quotes are put around the text; the quotes inside it are escaped with a
    // backslash. The result is a new block that the caller must release with sysmem_freeptr, and
    // its size includes the terminator, so an empty text gives size 1.
    ASSERT_EQ(enquote_text("say \"hi\"", &out, &size), 0);
    EXPECT_STREQ(out, "say \\\"hi\\\"");
    EXPECT_EQ(size, std::strlen(out) + 1);
    sysmem_freeptr(out);
    ASSERT_EQ(enquote_text("", &out, &size), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(size, 1u);
    sysmem_freeptr(out);
    // A null text or a null place for the result is refused with -1.
    EXPECT_EQ(enquote_text(nullptr, &out, &size), -1);
    EXPECT_EQ(enquote_text("x", nullptr, &size), -1);
}

// ---------------------------------------------------------------------------
// Key-value lines.
// ---------------------------------------------------------------------------

TEST(StrTextLine, ReadsKeyAndValueLineByLine) {
    // The text is a writable array because the reader changes line ends in it. The first tab
    // separates key from value: spaces before the tab stay in the key, spaces after it are
    // skipped. Both newline and carriage return end a line, and a line without a tab gives an
    // empty value.
    char text[] = "key1\tvalue one\nkey2 \t  v2\rbare\nlast\tno end";
    const t_ptr_size length = std::strlen(text);
    t_ptr_size pos = 0;
    char key[64], value[64];
    struct Want {
        const char *key, *value;
    } wants[] = {{"key1", "value one"}, {"key2 ", "v2"}, {"bare", ""}};
    for (const Want &w : wants) {
        ASSERT_EQ(gettextline(text, length, &pos, key, sizeof key, value, sizeof value), 1);
        EXPECT_STREQ(key, w.key);
        EXPECT_STREQ(value, w.value);
        // After a successful read the position is just past the line end, so the byte before it is
        // the one that was rewritten.
        EXPECT_EQ(text[pos - 1], '\r') << "the line end is rewritten as a carriage return";
    }
    t_ptr_size before = pos;
    // The last line has no line end and is not delivered: the result is 0 and the position stays
    // at its start. A caller that loops until 0 has to look at the remainder itself.
    EXPECT_EQ(gettextline(text, length, &pos, key, sizeof key, value, sizeof value), 0);
    EXPECT_EQ(pos, before);
}

TEST(StrTextLine, KeyAndValueAreCutToTheirSizes) {
    char text[] = "a-long-key\ta-long-value\n";
    t_ptr_size pos = 0;
    char key[5], value[8];
    std::memset(key, '#', sizeof key);
    // The sizes include the terminators, so 4 characters of the key and 7 of the value are kept.
    ASSERT_EQ(gettextline(text, std::strlen(text), &pos, key, sizeof key, value, sizeof value), 1);
    EXPECT_STREQ(key, "a-lo");
    EXPECT_STREQ(value, "a-long-");
    // The position moves past the whole line even though both parts were cut, so the lost
    // characters do not turn up as the start of the next line.
    EXPECT_EQ(pos, std::strlen(text));
}

TEST(StrMisc, OSTypeStringAndLineCount) {
    EXPECT_STREQ(OSTypeString(ZAM_FOURCC('T', 'E', 'X', 'T')), "TEXT");
    EXPECT_STREQ(OSTypeString(ZAM_FOURCC('z', 'a', 'm', 'b')), "zamb");
    // The result equals the second argument; it is not a count of the line ends in the text, of
    // which there are two.
    EXPECT_EQ(LineCount("a\nb\nc", 7), 7);
}

// ---------------------------------------------------------------------------
// Length-prefixed strings.
// ---------------------------------------------------------------------------

TEST(StrPascal, ConversionsAndCopies) {
    auto p = pstr("hello");
    char c[256];
    ptoccpy(c, p.data());
    EXPECT_STREQ(c, "hello");

    unsigned char q[256];
    std::string longtext(300, 'L');
    // A single length byte can express at most 255, so the last 45 of the 300 characters are
    // dropped.
    ctopcpy(q, longtext.c_str());
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(ptext(q), std::string(255, 'L'));

    unsigned char d[256];
    // The source comes first here, while the two conversions above take the destination first.
    // Swapping the arguments would compile for two writable buffers and overwrite the wrong one.
    pstrcpy(p.data(), d);
    EXPECT_EQ(ptext(d), "hello");
}

TEST(StrPascal, AppendAndInsert) {
    auto d = pstr("abc");
    auto s = pstr("de");
    // pstrapp takes the source first, and pstrcat below does the same work with the destination
    // first. pstrinsert also takes the destination first but places the new text in front.
    pstrapp(s.data(), d.data());
    EXPECT_EQ(ptext(d.data()), "abcde");
    pstrcat(d.data(), s.data());
    EXPECT_EQ(ptext(d.data()), "abcdede");
    pstrinsert(d.data(), pstr("XY").data());
    EXPECT_EQ(ptext(d.data()), "XYabcdede");
    // The same string on both sides.
    auto same = pstr("ab");
    // With one string as both source and destination, the old length has to be taken before
    // anything changes. A copy that read the growing length would keep following its own output.
    pstrapp(same.data(), same.data());
    EXPECT_EQ(ptext(same.data()), "abab");
    // Inserting is harder than appending in this case, since making room in front moves the very
    // text that is to be copied in.
    pstrinsert(same.data(), same.data());
    EXPECT_EQ(ptext(same.data()), "abababab");
}

TEST(StrPascal, AppendAndInsertStopAt255CharactersAndSaySo) {
    // Each row wraps its function so that the destination comes first, which hides the reversed
    // order of pstrapp. Joining 200 and 100 characters exceeds the limit by 45. The two appends
    // lose the end of the added text and keep 55 of it; the insert keeps the new text whole and
    // loses the end of the old one.
    struct Case {
        const char *name;
        void (*run)(unsigned char *d, const unsigned char *s);
        std::string want;
    } cases[] = {
        {"pstrapp", [](unsigned char *d, const unsigned char *s) { pstrapp(s, d); },
         std::string(200, 'd') + std::string(55, 's')},
        {"pstrcat", [](unsigned char *d, const unsigned char *s) { pstrcat(d, s); },
         std::string(200, 'd') + std::string(55, 's')},
        {"pstrinsert", [](unsigned char *d, const unsigned char *s) { pstrinsert(d, s); },
         std::string(100, 's') + std::string(155, 'd')},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> d = pstr(std::string(200, 'd'));
        d.resize(512, 0xEE); // anything written past 256 bytes shows
        auto s = pstr(std::string(100, 's'));
        // A new capture for each row, so that a message left by an earlier function cannot satisfy
        // the check for this one.
        PostCapture cap;
        c.run(d.data(), s.data());
        EXPECT_EQ(d[0], 255) << c.name;
        EXPECT_EQ(ptext(d.data()), c.want) << c.name;
        for (size_t i = 256; i < d.size(); i++) ASSERT_EQ(d[i], 0xEE) << c.name;
        EXPECT_TRUE(cap.has(std::string(c.name) + ": text cut to 255 characters", 1)) << cap.dump();
    }
}

TEST(StrPascal, Pstrcmp) {
    // The sign is the reverse of strcmp: 1 means that the first string sorts before the second. A
    // string that is the beginning of the other counts as the smaller one. Byte 0x80 is 128 and
    // sorts after 'a', which is 97; as a signed value it would sort before it.
    struct Case {
        const char *a, *b;
        short want;
    } cases[] = {
        {"abc", "abd", 1}, {"abd", "abc", -1}, {"abc", "abc", 0}, {"ab", "abc", 1},
        {"abc", "ab", -1}, {"", "", 0},        {"\x80", "a", -1}, // bytes compare unsigned
    };
    for (const Case &c : cases)
        EXPECT_EQ(pstrcmp(pstr(c.a).data(), pstr(c.b).data()), c.want) << c.a << " / " << c.b;
}

TEST(StrPascal, VolumeParts) {
    // The volume runs up to and including the first colon, and a colon is added when there is
    // none. The remainder starts with that same colon, so it is never empty. DePath instead cuts
    // after the last colon and then drops leading spaces, which gives "c" for "a:b:  c". A slash
    // is an ordinary character to these three.
    struct Case {
        const char *path, *vol, *novol, *depath;
    } cases[] = {
        {"Disk:dir/file", "Disk:", ":dir/file", "dir/file"},
        {"Disk:", "Disk:", ":", ""},
        {"nocolon", "nocolon:", ":", "nocolon"},
        {"a:b:  c", "a:", ":b:  c", "c"},
        {"", ":", ":", ""},
    };
    for (const Case &c : cases) {
        unsigned char d[256];
        pstrvolcpy(pstr(c.path).data(), d);
        EXPECT_EQ(ptext(d), c.vol) << c.path;
        pstrnovolcpy(pstr(c.path).data(), d);
        EXPECT_EQ(ptext(d), c.novol) << c.path;
        // DePath works in place and needs a string of its own, while the two copies above read
        // from a temporary one.
        auto p = pstr(c.path);
        DePath(p.data());
        EXPECT_EQ(ptext(p.data()), c.depath) << c.path;
    }
}

TEST(StrPascal, VolumeOfA255CharacterNameStillEndsWithAColon) {
    PostCapture cap;
    std::vector<unsigned char> d(512, 0xEE);
    // The name already uses all 255 characters and contains no colon. To add one, the last
    // character has to give way: 254 letters and the colon. Byte 256 is the first one behind a
    // full string.
    pstrvolcpy(pstr(std::string(255, 'v')).data(), d.data());
    EXPECT_EQ(ptext(d.data()), std::string(254, 'v') + ":");
    EXPECT_EQ(d[256], 0xEE);
    EXPECT_TRUE(cap.has("pstrvolcpy: text cut to 255 characters", 1));
}

TEST(StrPascal, IndStringCopyReadsOnlyInsideTheHandle) {
    std::vector<std::string> items = {"first", "", "third"};
    // The list begins with a two-byte count in the machine's own byte order, followed by the
    // strings back to back, each with its length byte. These three take 2 + 6 + 1 + 6 = 15 bytes.
    std::vector<char> bytes(2);
    t_int16 count = 3;
    std::memcpy(bytes.data(), &count, 2);
    for (auto &s : items) {
        bytes.push_back(static_cast<char>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    t_handle h = sysmem_newhandle(bytes.size());
    ASSERT_NE(h, nullptr);
    std::memcpy(*h, bytes.data(), bytes.size());
    char dst[256];
    struct Case {
        // Items are numbered from 1. The numbers 0, 4 and -1 name no item and give the same empty
        // text as the real but empty item 2.
        t_atom_long n;
        const char *want;
    } cases[] = {{1, "first"}, {2, ""}, {3, "third"}, {0, ""}, {4, ""}, {-1, ""}};
    for (const Case &c : cases) {
        // Old text in the destination shows that a number out of range writes an empty string and
        // does not simply return.
        std::strcpy(dst, "junk");
        IndStringCopy(h, c.n, dst);
        EXPECT_STREQ(dst, c.want) << c.n;
    }
    // A list whose count promises more than the handle holds.
    count = 9;
    std::memcpy(*h, &count, 2);
    std::strcpy(dst, "junk");
    // Item 7 passes a test against the count of 9 but lies beyond the 15 bytes of the block. The
    // size of the handle therefore has to limit the walk from string to string as well.
    IndStringCopy(h, 7, dst);
    EXPECT_STREQ(dst, "");
    sysmem_freehandle(h);
}

// ---------------------------------------------------------------------------
// Note names and number texts.
// ---------------------------------------------------------------------------

TEST(StrNoteNames, NumToNoteAndCnote2str) {
    // Twelve notes make an octave and the numbering starts at octave -2. Note 61 is 5 * 12 + 1, so
    // it is the second name, C#, in octave 5 - 2 = 3. Note 127 is 10 * 12 + 7, which is G in
    // octave 8.
    struct Case {
        t_atom_long note;
        const char *name;
    } cases[] = {
        {0, "C-2"}, {13, "C#-1"}, {24, "C0"}, {60, "C3"}, {61, "C#3"}, {127, "G8"}, {119, "B7"},
    };
    for (const Case &c : cases) {
        unsigned char p[16];
        NumToNote(c.note, p);
        EXPECT_EQ(ptext(p), c.name) << c.note;
        char text[16];
        cnote2str(c.note, text, 0);
        EXPECT_STREQ(text, c.name) << c.note;
    }
    char text[16];
    // Unlike NumToNote, cnote2str does not name a note outside 0 to 127: it gives a single sign
    // that tells on which side the number lies.
    cnote2str(-1, text, 0);
    EXPECT_STREQ(text, "-");
    cnote2str(128, text, 0);
    EXPECT_STREQ(text, "+");
    // A last argument of 1 raises the octave by one, so note 60 is C4 instead of C3.
    cnote2str(60, text, 1);
    EXPECT_STREQ(text, "C4");
    cnote2str(127, text, 1);
    EXPECT_STREQ(text, "G9");
}

TEST(StrNoteNames, NotesFarOutOfRangeStayReadable) {
    unsigned char p[16];
    NumToNote(1000, p); // octave 81
    EXPECT_EQ(ptext(p), "E81");
    // The division rounds toward zero: the quotient is -178956970 with remainder -8. The remainder
    // has to be made positive before it selects a name, here the ninth one, G#, or it would index
    // before the names. Two less than the quotient gives the octave. The text has 12 characters,
    // which fit the 16-byte buffer with their length byte.
    NumToNote(INT32_MIN, p);
    EXPECT_EQ(ptext(p), "G#-178956972");
}

TEST(StrNumberText, OctalAndBinary) {
    // This is not plain octal: two digits are written and each is one higher than the octal digit.
    // 63 is 77 in octal and gives "88"; 7 is 07 and gives "18".
    struct Octal {
        t_atom_long n;
        const char *want;
    } octal[] = {{0, "11"}, {63, "88"}, {9, "22"}, {7, "18"}};
    for (const Octal &c : octal) {
        char text[16];
        NumToCOctal(c.n, text);
        EXPECT_STREQ(text, c.want) << c.n;
    }
    // Leading zeros are left out, but the number 0 still gives one digit. The longest result has
    // 32 digits, hence the buffers of 33 bytes.
    struct Binary {
        t_atom_ulong n;
        const char *want;
    } binary[] = {{0, "0"}, {1, "1"}, {5, "101"}, {256, "100000000"}};
    for (const Binary &c : binary) {
        char text[33];
        NumToCBinary(c.n, text);
        EXPECT_STREQ(text, c.want) << c.n;
    }
    char text[33];
    NumToCBinary(0xFFFFFFFFu, text);
    EXPECT_EQ(std::string(text), std::string(32, '1'));
}

// ---------------------------------------------------------------------------
// Sorting over indices.
// ---------------------------------------------------------------------------

namespace {
// The sort passes nothing but indices to its callbacks, so the data must be reachable from outside
// them. A test has to fill this vector before it calls the sort.
std::vector<int> g_values;
long g_swaps = 0;
// Returns the sign rather than the difference. The random values span nearly 100000, and such a
// difference would not fit a short and could come out with the wrong sign.
short compare_ints(t_atom_long i, t_atom_long j) {
    int a = g_values[static_cast<size_t>(i)], b = g_values[static_cast<size_t>(j)];
    return static_cast<short>((a > b) - (a < b));
}
// Counts each exchange so that a test can judge the work done as well as the resulting order.
void swap_ints(t_atom_long i, t_atom_long j) {
    std::swap(g_values[static_cast<size_t>(i)], g_values[static_cast<size_t>(j)]);
    g_swaps++;
}
} // namespace

TEST(StrSort, UsortSortsEveryShapeOfInput) {
    // A fixed seed makes the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // The small shapes are the edge cases: nothing to sort, a single item, a pair in either order,
    // and a run of equal items.
    std::vector<std::vector<int>> inputs = {{}, {1}, {2, 1}, {1, 2}, {3, 3, 3, 3, 3, 3, 3}};
    std::vector<int> asc(200), desc(200), few(500), rnd(1000);
    // Rising and falling input are hard on a sort that picks its pivot badly. The two loops below
    // add one list with just three different values, so full of duplicates, and one with a wide
    // range including negative values.
    for (int i = 0; i < 200; i++) asc[static_cast<size_t>(i)] = i, desc[static_cast<size_t>(i)] = 200 - i;
    for (auto &v : few) v = static_cast<int>(rng() % 3);
    for (auto &v : rnd) v = static_cast<int>(rng() % 100000) - 50000;
    inputs.push_back(asc);
    inputs.push_back(desc);
    inputs.push_back(few);
    inputs.push_back(rnd);
    for (auto &in : inputs) {
        g_values = in;
        _usort(static_cast<t_atom_long>(in.size()), compare_ints, swap_ints);
        std::vector<int> want = in;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(g_values, want) << "size " << in.size();
    }
}

TEST(StrSort, AllEqualItemsFinishWithoutEndlessSwapping) {
    g_values.assign(2000, 4);
    g_swaps = 0;
    _usort(2000, compare_ints, swap_ints);
    // The bound is 20 swaps per item, 40000 in total. That leaves room for growth of n log n,
    // about 22000 for 2000 items, while quadratic behaviour would reach into the millions.
    EXPECT_LT(g_swaps, 2000L * 20);
}

TEST(StrSort, StringPointersEndDescendingWithTheirPartners) {
    std::vector<std::string> words = {"pear", "apple", "fig", "apricot", "banana", "ap", "fig"};
    // The strings lie in one block, each in a slot of 256 bytes, so sorting moves whole slots.
    // "fig" occurs twice to cover equal strings.
    std::vector<unsigned char> block(words.size() * 256, 0);
    std::vector<t_atom_long> other;
    for (size_t i = 0; i < words.size(); i++) {
        auto p = pstr(words[i]);
        std::memcpy(block.data() + i * 256, p.data(), 256);
        // The partner starts as the original index. After the sort it tells where each string came
        // from, whatever order the two equal ones ended in.
        other.push_back(static_cast<t_atom_long>(i));
    }
    SortStringPointers(block.data(), other.data(), static_cast<t_atom_long>(words.size()));
    std::vector<std::string> got;
    for (size_t i = 0; i < words.size(); i++) {
        got.push_back(ptext(block.data() + i * 256));
        EXPECT_EQ(words[static_cast<size_t>(other[i])], got.back()) << "partner moved with its string";
    }
    std::vector<std::string> want = words;
    // Sorting through reverse iterators gives the descending order that is expected.
    std::sort(want.rbegin(), want.rend());
    EXPECT_EQ(got, want);
}

TEST(StrSort, StringHandlesEndDescendingWithTheirPartners) {
    std::vector<std::string> words = {"m", "zz", "a", "mm", "b"};
    std::vector<t_handle> handles;
    std::vector<t_atom_long> other;
    for (size_t i = 0; i < words.size(); i++) {
        t_handle h = sysmem_newhandle(256);
        auto p = pstr(words[i]);
        std::memcpy(*h, p.data(), 256);
        handles.push_back(h);
        other.push_back(static_cast<t_atom_long>(i));
    }
    std::vector<t_handle> original = handles;
    SortStringHandles(handles.data(), other.data(), static_cast<t_atom_long>(handles.size()));
    std::vector<std::string> got;
    for (size_t i = 0; i < handles.size(); i++) {
        got.push_back(ptext(reinterpret_cast<unsigned char *>(*handles[i])));
        // The handles themselves change places and the strings stay in their blocks. Comparing
        // handles through the original list therefore proves that each partner went along with its
        // handle.
        EXPECT_EQ(handles[i], original[static_cast<size_t>(other[i])]);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"zz", "mm", "m", "b", "a"}));

    // A null handle compares equal to everything: nothing is lost.
    handles.push_back(nullptr);
    // The partner list must have as many entries as the handle list, since both are rearranged
    // together.
    other.push_back(99);
    SortStringHandles(handles.data(), other.data(), static_cast<t_atom_long>(handles.size()));
    // A value that equals its neighbours whatever they are leaves the final order undefined, so
    // membership is checked instead. The set drops duplicates: if one handle had overwritten
    // another, it would be smaller than the list.
    std::set<t_handle> after(handles.begin(), handles.end());
    EXPECT_EQ(after.size(), handles.size());
    EXPECT_EQ(after.count(nullptr), 1u);
    // Freeing goes through the original list, which has each of the five handles once and not the
    // null.
    for (t_handle h : original) {
        EXPECT_EQ(after.count(h), 1u);
        sysmem_freehandle(h);
    }
}

// ---------------------------------------------------------------------------
// Bit arrays.
// ---------------------------------------------------------------------------

TEST(StrBits, SetClearAndTestSingleBits) {
    t_uint32 words[3] = {0, 0, 0};
    // Bit b is bit b % 32 of word b / 32, counted from the lowest. The chosen numbers sit at both
    // ends of the words: 0, 5 and 31 give 0x80000021 in the first, 32 and 63 give 0x80000001 in
    // the second, and 64 opens the third.
    for (short b : {0, 5, 31, 32, 63, 64}) BSet1(words, b);
    EXPECT_EQ(words[0], 0x80000021u);
    EXPECT_EQ(words[1], 0x80000001u);
    EXPECT_EQ(words[2], 0x00000001u);
    for (short b : {0, 5, 31, 32, 63, 64}) EXPECT_EQ(BGet1(words, b), 1) << b;
    EXPECT_EQ(BGet1(words, 6), 0);
    BClear1(words, 31);
    EXPECT_EQ(BGet1(words, 31), 0);
    EXPECT_EQ(words[0], 0x00000021u);
    // Negative bit numbers touch nothing.
    BSet1(words, -1);
    BClear1(words, -1);
    EXPECT_EQ(BGet1(words, -1), 0);
    EXPECT_EQ(words[0], 0x00000021u);
}

TEST(StrBits, WholeWordFills) {
    // The bit count is rounded up to whole words: 33 bits change 2 words, including the 31 bits
    // beyond the count. A caller cannot use these fills to spare the rest of the last word.
    struct Case {
        bool set;
        t_atom_long n;
        int words; // words filled
    } cases[] = {{true, 33, 2}, {true, 64, 2}, {true, 1, 1}, {true, 0, 0}, {false, 33, 2}, {false, 96, 3}};
    for (const Case &c : cases) {
        t_uint32 w[5];
        // Starts from the opposite of the fill value, so that an unfilled word and one filled too
        // many both show. The widest row fills three of the five words, so at least two stay as
        // guards.
        t_uint32 before = c.set ? 0u : 0xFFFFFFFFu;
        for (auto &x : w) x = before;
        if (c.set) BSetAll(w, c.n);
        else BClearAll(w, c.n);
        for (int i = 0; i < 5; i++) EXPECT_EQ(w[i], i < c.words ? ~before : before) << c.n << " word " << i;
    }
}

TEST(StrBits, GetbitsAndSetbits) {
    // The arguments are the value, the highest bit of the field and its width. The field is
    // shifted down to bit 0.
    EXPECT_EQ(getbits(0x2Cu, 4, 3), 3u); // 101100: bits 4..2 = 011
    EXPECT_EQ(getbits(0xF0u, 7, 4), 0xFu);
    // A width of 32 is a case of its own, since shifting a 32-bit value by 32 is undefined in C
    // and cannot be used to build the mask.
    EXPECT_EQ(getbits(0xDEADBEEFu, 31, 32), 0xDEADBEEFu);
    EXPECT_EQ(getbits(0xDEADBEEFu, 31, 8), 0xDEu);
    // Five bits down from bit 2 would end at bit -2. Such a field gives 0, not the part of it that
    // exists.
    EXPECT_EQ(getbits(0xFFu, 2, 5), 0u) << "field below bit 0";

    EXPECT_EQ(setbits(0u, 7, 4, 0xF), 0xF0u);
    // The field is cleared before the new bits go in. Merely adding bits with an OR would leave
    // the old ones set here.
    EXPECT_EQ(setbits(0xFFFFFFFFu, 7, 4, 0), 0xFFFFFF0Fu);
    EXPECT_EQ(setbits(0u, 3, 4, 0x35), 0x5u) << "only the low n bits of y";
    // y is a 16-bit signed value: -1 fills a 20-bit field.
    EXPECT_EQ(setbits(0u, 19, 20, -1), 0x000FFFFFu);
    // The sign of the 16-bit argument is extended to the full field: -2 becomes 0xFFFFFFFE, not
    // 0x0000FFFE.
    EXPECT_EQ(setbits(0u, 31, 32, -2), 0xFFFFFFFEu);
    EXPECT_EQ(setbits(0x1234u, 40, 4, 1), 0x1234u) << "field past bit 31";
}

// ---------------------------------------------------------------------------
// Random numbers.
// ---------------------------------------------------------------------------

namespace {
// An independent model of the shuffled minimal-standard generator: plain
// 64-bit modular multiplication instead of the factored step.
struct Ran1Model {
    // The seed is the running state of the plain generator, the table holds earlier values of it
    // in wait, and last is the previous result, which selects the next table entry. A last of 0
    // means that no table exists yet.
    long long seed;
    long long table[32] = {};
    long long last = 0;
    explicit Ran1Model(long long s) : seed(s) {}
    // The product stays below 2^46, so 64 bits hold it without overflow. The modulus 2^31 - 1 is
    // prime, so a state from 1 to 2^31 - 2 never becomes 0; a state of 0 would stay 0 for good.
    static long long step(long long s) { return (16807LL * s) % 2147483647LL; }
    long long next() {
        // Results are at least 1, so last is 0 just before the first draw. A seed below 1 is the
        // other way to ask for a new table: 0 becomes 1 and a negative seed loses its sign.
        if (seed < 1 || last == 0) {
            seed = seed == 0 ? 1 : (seed < 0 ? -seed : seed);
            // Forty steps fill 32 places from the top down. The first eight values, for j from 39
            // to 32, are thrown away as a warm-up.
            for (int j = 39; j >= 0; j--) {
                seed = step(seed);
                if (j < 32) table[j] = seed;
            }
            last = table[0];
        }
        seed = step(seed);
        // The divisor is 2^26. As last stays below 2^31, the quotient is from 0 to 31 and fits the
        // table.
        int j = static_cast<int>(last / 67108864);
        // The entry is read before the new state replaces it. In the other order the result would
        // be the plain sequence, without any shuffling.
        last = table[j];
        table[j] = seed;
        return last;
    }
};
} // namespace

TEST(StrRandom, Ran1sFollowsTheShuffledMinimalStandardGenerator) {
    for (t_atom_long s0 : {1, 42, -7, 0, 123456789, 2147483646, -2147483646}) {
        // The table is deliberately left unset: last = 0 has the first call fill it from the seed.
        // The caller owns the state, and the same three variables must be passed to each draw.
        t_atom_long seed = s0, last = 0, table[32];
        Ran1Model model(s0);
        for (int i = 0; i < 2000; i++) {
            t_atom_long r = ran1s(&seed, table, &last);
            ASSERT_EQ(r, model.next()) << "seed " << s0 << " draw " << i;
            ASSERT_GE(r, 1);
            ASSERT_LE(r, 2147483646);
        }
    }
}

TEST(StrRandom, FirstDrawSteps41TimesFromSeedOne) {
    // The minimal-standard sequence from 1: 16807, 282475249, ...
    t_atom_long seed = 1, last = 0, table[32];
    // The first draw builds the table in 40 steps and then takes one more for its own replacement
    // value, hence 41 in the loop below.
    ran1s(&seed, table, &last);
    long long s = 1;
    for (int i = 0; i < 41; i++) s = (16807LL * s) % 2147483647LL;
    EXPECT_EQ(seed, s);
    // The build counts down from 39, so index 31 is written by step 9, the first one that is kept.
    // The draw itself replaces a different entry.
    EXPECT_EQ(table[31], 1458777923) << "the 9th step of the sequence";
}

TEST(StrRandom, SeedsThatWouldStallTheGeneratorDoNot) {
    // 2147483647 is the modulus itself, so one step from it gives 0 and the generator would stay
    // there. Its negative leads to the same value once the sign is dropped. INT32_MIN has no
    // positive counterpart in 32 bits, so plain negation cannot repair it.
    for (t_atom_long s0 : {2147483647, -2147483647, INT32_MIN}) {
        t_atom_long seed = s0, last = 0, table[32];
        std::set<t_atom_long> seen;
        for (int i = 0; i < 100; i++) {
            t_atom_long r = ran1s(&seed, table, &last);
            ASSERT_GE(r, 1) << s0;
            ASSERT_LE(r, 2147483646) << s0;
            seen.insert(r);
        }
        // The range check alone would accept a generator that repeats one value, so more than 90
        // of the 100 draws must differ.
        EXPECT_GT(seen.size(), 90u) << s0;
    }
}

TEST(StrRandom, DamagedCallerStateStaysInsideTheTable) {
    // A negative last value must not index before the table.
    struct {
        t_atom_long before[32];
        t_atom_long table[32];
        t_atom_long after[32];
    } s;
    for (auto &v : s.before) v = 77;
    for (auto &v : s.after) v = 77;
    for (auto &v : s.table) v = 5;
    // Both values are nonzero and the seed is positive, so neither asks for a rebuild and the
    // damaged last value really is used to choose an entry.
    t_atom_long seed = 5, last = -1;
    // Each entry is 5, so any index inside the table gives 5, whereas a read from a guard would
    // give 77. The loops below look for stray writes.
    EXPECT_EQ(ran1s(&seed, s.table, &last), 5);
    for (int i = 0; i < 32; i++) ASSERT_EQ(s.before[i], 77);
    for (int i = 0; i < 32; i++) ASSERT_EQ(s.after[i], 77);
}

TEST(StrRandom, RerandRebuildsItsTableOnlyForSeedsBelowOne) {
    rand_setseed(-1); // rebuilt from seed 1 at the next draw
    // The model gets the same negative seed and also builds its table from 1, so the two can be
    // compared from the first draw.
    Ran1Model model(-1);
    for (int i = 0; i < 50; i++) ASSERT_EQ(rerand(), model.next()) << i;

    // A positive seed keeps the table: the draws go on from it.
    rand_setseed(1);
    // Changes the seed alone and leaves the model's table and last value as the 50 draws left
    // them, which mirrors what the generator does.
    model.seed = 1;
    Ran1Model fresh(1);
    std::vector<long long> got, from_model, from_fresh;
    for (int i = 0; i < 20; i++) {
        got.push_back(rerand());
        from_model.push_back(model.next());
        from_fresh.push_back(fresh.next());
    }
    EXPECT_EQ(got, from_model);
    // A new model with seed 1 builds its own table and runs differently. This shows that a
    // positive seed does not restart the sequence: to repeat one, a caller has to pass a negative
    // seed.
    EXPECT_NE(got, from_fresh);

    rand_setseed(0); // the tick count
    // The seed now depends on the clock, so no particular sequence can be expected and only the
    // range is checked.
    for (int i = 0; i < 100; i++) {
        t_atom_long r = rerand();
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 2147483646);
    }
}

TEST(StrRandom, RerandFromManyThreadsStaysInRange) {
    std::vector<std::thread> threads;
    // The threads share this counter, so it has to be atomic. They count failures rather than
    // assert, and the one check follows after they have been joined.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            // The four threads make 80000 draws from the one shared state. Their order is not
            // predictable, so the test looks for values outside the range, such as a torn update
            // could produce.
            for (int i = 0; i < 20000; i++) {
                t_atom_long r = rerand();
                if (r < 1 || r > 2147483646) bad++;
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(bad, 0);
}

TEST(StrDebug, DebugPrintfWritesAtMost255CharactersToStandardError) {
    PostCapture cap;
    std::string text(400, 'd');
    testing::internal::CaptureStderr();
    // The text has no line end of its own, yet the expected output has one after the 255
    // characters. The second call ends its line itself and gets no extra one.
    debug_printf("%s", text.c_str());
    debug_printf("line %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(255, 'd') + "\nline 2\n");
    EXPECT_EQ(cap.count(), 0u) << "never the console";
}
