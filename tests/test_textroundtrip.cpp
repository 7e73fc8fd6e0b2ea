// Text that reads back as it was written: many generated atom lists go
// through every writer and back through the lexer that writer is meant for
// (message buffers and atom buffers with both lexers, atom_gettext with
// atom_setparse), and must come back as the same atoms.
#include "zam_test_support.h"

#include "atom_lists.h"

#include "core/data/atom_internal.h"
#include "core/data/binbuf_internal.h"

#include <cfloat>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using atomlists::binbuf_atoms;
using atomlists::same;
using atomlists::show;

enum class Reader { Current, Old };

// Pieces symbols are made of: everything a lexer treats specially (white
// space of every kind, separators, escapes, quotes, dollar signs, the parts
// of numbers) and UTF-8 text, among it characters whose first byte is one
// the older lexer takes as a quote (U+0500 is D4 80, U+0555 is D5 95).
const std::vector<std::string> kPieces = {
    "a", "b", "Z", "x", "e", " ", "\t", "\n", "\v", "\f", "\r", ";", ",", "\\", "\"", "$", "0", "1",
    "7", "9", "-", ".", "0x", "#", "@", "(", ")", "\xc3\xa9", "\xd4\x80", "\xd5\x95", "\xe2\x80\x98", "\xe2\x80\x99"};

class Generator {
public:
    explicit Generator(uint32_t seed) : m_rng(seed) {}

    int upto(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    std::string text(int maxpieces) {
        std::string s;
        const int n = upto(maxpieces + 1);
        for (int i = 0; i < n; i++) s += kPieces[static_cast<size_t>(upto(static_cast<int>(kPieces.size())))];
        return s;
    }

    // A symbol that the reader can hold.  The older lexer keeps the quote
    // characters of a quoted part without white space, so a symbol that
    // reads as a number, or the empty symbol, has no text form for it.
    t_symbol *symbol(Reader r) {
        for (;;) {
            std::string s = text(6);
            if (upto(8) == 0) s = "$" + std::string(1, static_cast<char>('0' + upto(10))) + text(2);
            if (upto(10) == 0) s = std::to_string(upto(2000) - 1000);
            if (r == Reader::Old && (s.empty() || zam_atom_token_is_number(s.c_str()))) continue;
            return gensym(s.c_str());
        }
    }

    t_atom atom(Reader r) {
        t_atom a;
        std::memset(&a, 0, sizeof a);
        switch (upto(8)) {
        case 0: {
            static const t_atom_long edges[] = {0, 1, -1, 2147483647, -2147483647 - 1, 10, -42};
            atom_setlong(&a, upto(2) ? edges[upto(7)] : static_cast<t_atom_long>(m_rng()));
            break;
        }
        case 1:
            // Eighths up to a few thousand: exact in a float and in six
            // decimals, and never touched by the float-noise correction.
            atom_setfloat(&a, static_cast<double>(upto(80001) - 40000) / 8.0);
            break;
        case 2:
            a.a_type = upto(2) ? A_SEMI : A_COMMA;
            break;
        case 3:
            a.a_type = A_DOLLAR;
            a.a_w.w_long = upto(10);
            break;
        case 4: {
            // A dollar symbol as the lexer makes one: a digit, then a
            // character that is not a digit 1 to 9, then anything.
            std::string s(1, static_cast<char>('0' + upto(10)));
            std::string next;
            do next = text(1);
            while (next.empty() || (next[0] >= '1' && next[0] <= '9'));
            s += next + text(3);
            a.a_type = A_DOLLSYM;
            a.a_w.w_sym = gensym(s.c_str());
            break;
        }
        default: atom_setsym(&a, symbol(r)); break;
        }
        return a;
    }

    std::vector<t_atom> list(Reader r) {
        std::vector<t_atom> v(static_cast<size_t>(1 + upto(12)));
        for (auto &a : v) a = atom(r);
        return v;
    }

private:
    std::mt19937 m_rng;
};

// The old lexer for the life of the object, when asked.
class ReaderScope {
public:
    explicit ReaderScope(Reader r) : m_old(cmdlex_setoldreadatom(r == Reader::Old)) {}
    ~ReaderScope() { cmdlex_setoldreadatom(m_old); }

private:
    t_atom_long m_old;
};

std::string handle_text(t_handle h, t_atom_long len) { return std::string(*h, static_cast<size_t>(len)); }

constexpr int kLists = 3000;

class TextRoundTrip : public ::testing::TestWithParam<Reader> {};

// Writes each generated list to text and reads it back with the reader's
// lexer through `through` (which returns the atoms read and sets the text);
// reports the first few lists that come back otherwise.
template <typename Through> void check_round_trips(Reader r, uint32_t seed, Through through) {
    Generator g(seed);
    int failures = 0;
    for (int i = 0; i < kLists && failures < 5; i++) {
        const std::vector<t_atom> atoms = g.list(r);
        std::string text;
        const std::vector<t_atom> back = through(atoms, text);
        if (!same(atoms, back)) {
            failures++;
            ADD_FAILURE() << "wrote " << show(atoms) << "\ntext  <" << text << ">\nread  " << show(back);
        }
    }
}

TEST_P(TextRoundTrip, MessageBuffersReadBackTheirOwnText) {
    const Reader r = GetParam();
    void *src = binbuf_new();
    void *dst = binbuf_new();
    t_handle h = sysmem_newhandle(0);
    check_round_trips(r, r == Reader::Old ? 2027u : 26u, [&](const std::vector<t_atom> &atoms, std::string &text) {
        binbuf_clear(src);
        EXPECT_EQ(binbuf_insq(src, static_cast<short>(atoms.size()), atoms.data(), 1, 0), 0);
        t_atom_long len = 0;
        EXPECT_EQ(binbuf_totext(src, h, &len), 0);
        text = handle_text(h, len);
        ReaderScope scope(r);
        EXPECT_EQ(binbuf_text(dst, h, len), 0);
        return binbuf_atoms(dst);
    });
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(src));
    freeobject(static_cast<t_object *>(dst));
}

TEST_P(TextRoundTrip, AtomBuffersReadBackTheirOwnText) {
    const Reader r = GetParam();
    t_handle h = sysmem_newhandle(0);
    check_round_trips(r, r == Reader::Old ? 99u : 7u, [&](const std::vector<t_atom> &atoms, std::string &text) {
        t_atombuf *a = atombuf_new(static_cast<t_atom_long>(atoms.size()), atoms.data());
        t_atom_long len = 0;
        EXPECT_EQ(atombuf_totext(a, h, &len), 0);
        text = handle_text(h, len);
        ReaderScope scope(r);
        atombuf_text(&a, h, len);
        std::vector<t_atom> back(a->a_argv, a->a_argv + a->a_argc);
        atombuf_free(a);
        return back;
    });
    sysmem_freehandle(h);
}

INSTANTIATE_TEST_SUITE_P(BothLexers, TextRoundTrip, ::testing::Values(Reader::Current, Reader::Old),
                         [](const ::testing::TestParamInfo<Reader> &i) {
                             return std::string(i.param == Reader::Old ? "OldLexer" : "CurrentLexer");
                         });

TEST(AtomText, GettextReadsBackThroughSetparse) {
    check_round_trips(Reader::Current, 140u, [](const std::vector<t_atom> &atoms, std::string &text) {
        t_atom_long size = 0;
        char *out = nullptr;
        EXPECT_EQ(atom_gettext(static_cast<t_atom_long>(atoms.size()), atoms.data(), &size, &out, 0), 0);
        text = out ? out : "";
        if (out) sysmem_freeptr(out);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        EXPECT_EQ(atom_setparse(&ac, &av, text.c_str()), 0);
        std::vector<t_atom> back(av, av + ac);
        if (av) sysmem_freeptr(av);
        return back;
    });
}

// The faults the property found, kept as plain cases.
TEST(AtomText, WhiteSpaceEmptyNamesAndNumbersAreQuotedByGettext) {
    struct Case {
        const char *name;
        const char *text;
    };
    for (const Case &c : {Case{"a\tb", "\"a\tb\""}, Case{"a\nb", "\"a\nb\""}, Case{"", "\"\""},
                          Case{"12", "\"12\""}, Case{"a b", "\"a b\""}, Case{"ab", "ab"}}) {
        t_atom a;
        atom_setsym(&a, gensym(c.name));
        t_atom_long size = 0;
        char *text = nullptr;
        ASSERT_EQ(atom_gettext(1, &a, &size, &text, 0), 0);
        EXPECT_STREQ(text, c.text) << c.name;
        sysmem_freeptr(text);
    }
}

TEST(AtomText, ADollarSymbolWithWhiteSpaceStaysOneAtom) {
    // "$1"a b"" reads as one dollar symbol holding a space.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, "$1\"a b"), 0);
    ASSERT_EQ(ac, 1);
    ASSERT_EQ(av[0].a_type, A_DOLLSYM);
    void *b = binbuf_new();
    binbuf_insq(b, 1, av, 1, 0);
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    ASSERT_EQ(binbuf_totext(b, h, &len), 0);
    EXPECT_EQ(handle_text(h, len), "$1a\\ b");
    ASSERT_EQ(binbuf_text(b, h, len), 0);
    const auto back = binbuf_atoms(b);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].a_type, A_DOLLSYM);
    EXPECT_EQ(back[0].a_w.w_sym, av[0].a_w.w_sym);
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(b));
    sysmem_freeptr(av);
}

TEST(TextForm, AFloatBeyondTheFloatRangeReadsAsTheLargestFloat) {
    const std::string digits(60, '9');
    for (const std::string &text : {digits + ".", "-" + digits + ".5"}) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(atom_setparse(&ac, &av, text.c_str()), 0);
        ASSERT_EQ(ac, 1);
        ASSERT_EQ(av[0].a_type, A_FLOAT);
        EXPECT_EQ(av[0].a_w.w_float, text[0] == '-' ? -FLT_MAX : FLT_MAX) << text;
        // Written and read again it stays that float, not the symbol "inf".
        void *b = binbuf_new();
        binbuf_insq(b, 1, av, 1, 0);
        t_handle h = sysmem_newhandle(0);
        t_atom_long len = 0;
        ASSERT_EQ(binbuf_totext(b, h, &len), 0);
        ASSERT_EQ(binbuf_text(b, h, len), 0);
        const auto back = binbuf_atoms(b);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].a_type, A_FLOAT);
        EXPECT_EQ(back[0].a_w.w_float, av[0].a_w.w_float);
        sysmem_freehandle(h);
        freeobject(static_cast<t_object *>(b));
        sysmem_freeptr(av);
    }
}

TEST(TextForm, SeparatorsAndOldQuoteBytesAreEscapedForTheOldLexer) {
    t_atom a[2];
    atom_setsym(a, gensym("x ;y,"));
    atom_setsym(a + 1, gensym("\xd4q\xd5"));
    t_atombuf *ab = atombuf_new(2, a);
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    ASSERT_EQ(atombuf_totext(ab, h, &len), 0);
    EXPECT_EQ(handle_text(h, len), "\"x \\;y\\,\" \\\xd4q\\\xd5");
    {
        ReaderScope scope(Reader::Old);
        atombuf_text(&ab, h, len);
    }
    ASSERT_EQ(ab->a_argc, 2);
    EXPECT_EQ(ab->a_argv[0].a_w.w_sym, a[0].a_w.w_sym);
    EXPECT_EQ(ab->a_argv[1].a_w.w_sym, a[1].a_w.w_sym);
    atombuf_free(ab);
    sysmem_freehandle(h);
}

} // namespace
