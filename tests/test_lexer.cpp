// The text-to-atom lexer (current and older forms), the text form of atoms,
// float formatting, and text written and read back.
#include "zam_test_support.h"

#include "atom_builders.h"
#include "core/data/binbuf_internal.h"

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testatoms;


// Every atom of the text, read with readatom.
std::vector<t_atom> lex(const std::string &text, t_atom_long len = -1) {
    // One scratch buffer serves the whole text, because each call to readatom reuses it for its
    // next token.
    std::vector<char> token(CMDLEX_TOKENSIZE);
    // A copy without a terminator, so that reading past len shows.
    std::vector<char> body(text.begin(), text.end());
    // readatom gets the address of the text pointer and of the position, so both variables have to
    // keep their values from one call to the next.
    char *p = body.data();
    t_atom_long pos = 0;
    // A negative len stands for the whole text. A smaller one leaves the rest in body, so a lexer
    // that reads too far shows up as extra characters or atoms.
    if (len < 0) len = static_cast<t_atom_long>(body.size());
    std::vector<t_atom> out;
    t_atom a;
    while (readatom(token.data(), &p, &pos, len, &a)) out.push_back(a);
    // The position has to end exactly at len, even after trailing blanks or a lone backslash that
    // give no atom.
    EXPECT_EQ(pos, len);
    return out;
}

// Runs lex with the older rules. The setter answers the previous setting, and that value is put
// back instead of a fixed 0, so a test that had already switched stays switched.
std::vector<t_atom> lex_old(const std::string &text) {
    const t_atom_long before = cmdlex_setoldreadatom(1);
    auto v = lex(text);
    cmdlex_setoldreadatom(before);
    return v;
}

// The text form of the atoms.
std::string write(const std::vector<t_atom> &atoms) {
    t_atombuf *a = atombuf_new(static_cast<t_atom_long>(atoms.size()), atoms.data());
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = -1;
    EXPECT_EQ(atombuf_totext(a, h, &len), 0);
    // The length comes from len, so the helper does not depend on a terminator in the handle.
    std::string s(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    atombuf_free(a);
    return s;
}

std::string floattext(double v) {
    char buf[128];
    zam_cmdlex_floattext(v, buf, sizeof buf);
    return buf;
}

// One row of a table: the input and the expected result. The float test reuses it with a number in
// text and its printed form in atoms.
struct Case {
    std::string text;
    std::string atoms;
};

// =====================================================================
// The current lexer
// =====================================================================

TEST(Lexer, TokensBecomeAtoms) {
    // In the expected column l: is a whole number, f: a float, s: a symbol, $1 a dollar atom and
    // $s: a symbol that starts with a dollar argument. Whole numbers have 32 bits: 0xFFFFFFFF
    // reads as -1, while decimal 99999999999 stops at 2147483647. Closed quotes make 12 a symbol,
    // but an unclosed quote leaves it a number.
    const Case cases[] = {
        {"\\;a", "s:;a"},
        {"\"12\"", "s:12"},
        {"1.", "f:1"},
        {".", "s:."},
        {"-5", "l:-5"},
        {"0x1F", "l:31"},
        {"0xFFFFFFFF", "l:-1"},
        {"1e5", "s:1e5"},
        {"-", "s:-"},
        {"0x", "s:0x"},
        {"-0x1", "s:-0x1"},
        {"1.2.3", "s:1.2.3"},
        {"-2.5", "f:-2.5"},
        {"99999999999", "l:2147483647"},
        {"-99999999999", "l:-2147483648"},
        {"$1", "$1"},
        {"\\$1", "s:$1"},
        {"$10", "$s:10"},
        {"$11", "s:$11"},
        {"$0-foo", "$s:0-foo"},
        {"$1x", "$s:1x"},
        {"$", "s:$"},
        {"$a", "s:$a"},
        {"\"$1\"", "s:$1"},
        {"a;b", "s:a ; s:b"},
        {"a,b", "s:a , s:b"},
        {";;", "; ;"},
        {"\"a b;c\"", "s:a b;c"},
        {"ab\"cd ef\"gh", "s:abcd efgh"},
        {"\"\"", "s:"},
        {"\"-5\"", "s:-5"},
        {"\"a\\\"b\"", "s:a\"b"},
        {"abc\\", "s:abc"},
        {"\\", ""},
        {"\"open", "s:open"},
        {"\"12", "l:12"},
        {" \t\r\n ", ""},
        {"1 2.5 foo", "l:1 f:2.5 s:foo"},
        {"caf\xC3\xA9 \xE2\x80\x99", "s:caf\xC3\xA9 s:\xE2\x80\x99"},
    };
    for (const Case &c : cases) EXPECT_EQ(show(lex(c.text)), c.atoms) << "[" << c.text << "]";
}

TEST(Lexer, ReadsOnlyUpToTheGivenLength) {
    EXPECT_EQ(show(lex("12 34", 2)), "l:12");
    // The first four bytes are the quote, a, b and the blank, so the unclosed token ends with that
    // blank.
    EXPECT_EQ(show(lex("\"ab cd\"", 4)), "s:ab ");
    // Positions outside the text read nothing.
    std::vector<char> token(CMDLEX_TOKENSIZE);
    char text[] = "a b";
    char *p = text;
    t_atom a;
    // Position 7 lies beyond the length 3: nothing is read and the position is pulled back to 3. A
    // negative position, tried next, counts as the start of the text.
    t_atom_long pos = 7;
    EXPECT_EQ(readatom(token.data(), &p, &pos, 3, &a), 0);
    EXPECT_EQ(pos, 3);
    pos = -4;
    EXPECT_EQ(readatom(token.data(), &p, &pos, 3, &a), 1);
    EXPECT_EQ(show(a), "s:a");
    // The b is still unread here, so the 0 comes from the null token buffer and not from the end
    // of the text.
    EXPECT_EQ(readatom(nullptr, &p, &pos, 3, &a), 0);
}

TEST(Lexer, TokensAreBoundedTo32767Bytes) {
    const std::string word(40000, 'a');
    auto v = lex(word);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(std::strlen(v[0].a_w.w_sym->s_name), 32767u);
    // 40000 - 32767 = 7233: an unquoted word that is too long is split and loses no character.
    EXPECT_EQ(std::strlen(v[1].a_w.w_sym->s_name), 7233u);
    // Quoted and escaped characters past the bound never overflow the
    // scratch buffer: quoted ones are dropped, escaped ones start the next
    // token.
    v = lex("\"" + word + "\" z");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(std::strlen(v[0].a_w.w_sym->s_name), 32767u);
    EXPECT_EQ(show(v[1]), "s:z");
    std::string escaped;
    for (int i = 0; i < 33000; i++) escaped += "\\;";
    v = lex(escaped);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(std::strlen(v[0].a_w.w_sym->s_name), 32767u);
    EXPECT_EQ(std::strlen(v[1].a_w.w_sym->s_name), 233u);
    // Of 33000 escaped semicolons 233 remain for the second token. It starts with a semicolon, so
    // the pair at the bound was not torn apart.
    EXPECT_EQ(v[1].a_w.w_sym->s_name[0], ';');
}

TEST(Lexer, StrtoatomsReadsAZeroTerminatedText) {
    t_atom out[8];
    // The count starts at -1 to show that the call writes it, also for the empty text. strtoatoms
    // is told no capacity, so the texts here must stay within the eight atoms of out.
    short n = -1;
    strtoatoms("a 1; $2", &n, out);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(show(std::vector<t_atom>(out, out + n)), "s:a l:1 ; $2");
    strtoatoms("", &n, out);
    EXPECT_EQ(n, 0);
}

// =====================================================================
// The older lexer
// =====================================================================

TEST(OldLexer, QuotesStayUnlessTheyHoldWhiteSpace) {
    // Bytes D4 and D5 act as quotes here too. The literals are split after them because a hex
    // escape would take a following a, b or c as another digit. A semicolon ends a token even
    // inside quotes, and a lone quote in front of one gives a symbol of a single blank.
    const Case cases[] = {
        {"\"abc\"", "s:\"abc\""},
        {"\"a b\"", "s:a b"},
        {"\xD4" "abc\xD5", "s:\xD4" "abc\xD5"},
        {"\xD4" "a b\xD5", "s:a b"},
        {"\xD5" "abc", "s:abc"},
        {"\"12\"", "s:\"12\""},
        {"\"1 2\"", "s:1 2"},
        {"12 $1 0x10", "l:12 $1 l:16"},
        {"\"a;b\"", "s:a ; s:b"},
        {"\";", "s:  ;"},
        {"\"ab\"\";", "s:\"ab\" ;"},
        {"x \xD5 y", "s:x s:y"},
        {"\xD5", ""},
        {"\\\"q", "s:\"q"},
        {"a,b", "s:a , s:b"},
    };
    for (const Case &c : cases) EXPECT_EQ(show(lex_old(c.text)), c.atoms) << "[" << c.text << "]";
}

TEST(OldLexer, TheBoundHoldsInsideQuotes) {
    const std::string word(40000, 'q');
    auto v = lex_old("\"" + word + "\"");
    // Only the first token's length is fixed; how the remaining characters are divided is left
    // open.
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(std::strlen(v[0].a_w.w_sym->s_name), 32767u);
}

TEST(OldLexer, TheSettingBelongsToTheCallingThread) {
    EXPECT_EQ(cmdlex_setoldreadatom(1), 0);
    EXPECT_EQ(show(lex("\"abc\"")), "s:\"abc\"");
    std::string other;
    // The new thread starts with the current lexer although this one has switched, so its quotes
    // disappear. The join comes before other is read.
    std::thread t([&] { other = show(lex("\"abc\"")); });
    t.join();
    EXPECT_EQ(other, "s:abc");
    // This both checks the stored setting and switches back, so that later tests on this thread
    // get the current lexer.
    EXPECT_EQ(cmdlex_setoldreadatom(0), 1);
    EXPECT_EQ(show(lex("\"abc\"")), "s:abc");
}

// =====================================================================
// Atoms written as text
// =====================================================================

TEST(TextForm, AtomsAreWrittenAsTheLexerReadsThem) {
    // The atom in obj only points to this object, so it has to live until the loop has written
    // every row.
    t_object *o = static_cast<t_object *>(binbuf_new());
    t_atom obj;
    atom_setobj(&obj, o);
    struct W {
        std::vector<t_atom> atoms;
        std::string text;
    };
    // Separators join the atom before them; a return follows a semicolon and a blank follows a
    // comma, unless nothing comes after. Symbols with white space, empty ones and ones that look
    // like numbers are quoted. Elsewhere a backslash protects the single character that would be
    // misread.
    const W cases[] = {
        {{L(1), T(A_SEMI), L(2)}, "1;\r2"},
        {{F(2), F(0.5), F(-0.25)}, "2. 0.5 -0.25"},
        {{L(1), T(A_COMMA), L(2), T(A_COMMA)}, "1, 2,"},
        {{S("a b")}, "\"a b\""},
        {{S("12")}, "\"12\""},
        {{S("-1.5")}, "\"-1.5\""},
        {{S(";a")}, "\\;a"},
        {{S("a,b")}, "a\\,b"},
        {{S("a\"b")}, "a\\\"b"},
        {{S("a\\b")}, "a\\\\b"},
        {{S("a\\b c")}, "\"a\\\\b c\""},
        {{S("a\"b c")}, "\"a\\\"b c\""},
        {{S("a;b c")}, "\"a\\;b c\""}, // the older lexer ends a token at ";"
        {{S("$1")}, "\\$1"},
        {{S("$1 x")}, "\"$1 x\""},
        {{S("$0")}, "\\$0"}, // bare, it is the dollar atom 0
        {{S("$x")}, "$x"},
        {{T(A_DOLLAR, 3)}, "$3"},
        {{DS("1x")}, "$1x"},
        {{DS("0-a;")}, "$0-a\\;"},
        {{obj}, "(binbuf)"},
        {{T(A_GIMME)}, "???"},
        {{S("x"), T(A_SEMI), T(A_SEMI), S("y")}, "x;\r;\ry"},
        // Kept readable where the plain rules would lose atoms.
        {{S("")}, "\"\""},
        {{S("a\tb")}, "\"a\tb\""},
        {{S("0x1F")}, "\"0x1F\""},
        {{S("$1;")}, "\\$1\\;"},
    };
    for (const W &c : cases) EXPECT_EQ(write(c.atoms), c.text) << show(c.atoms);
    freeobject(o);
}

TEST(TextForm, QuotedSymbolsAreCutTo32765Characters) {
    // The name has 32768 characters and its blank lies behind the cut, yet the text is quoted. The
    // two quotes bring 32765 characters to 32767, the longest token the lexer takes.
    const std::string name = std::string(32766, 'x') + " y";
    const std::string text = write({S(name)});
    ASSERT_EQ(text.size(), 32765u + 2);
    EXPECT_EQ(text.front(), '"');
    EXPECT_EQ(text.back(), '"');
}

TEST(TextForm, FloatsLoseTrailingZerosAndFloatNoise) {
    // The digits behind the point are f1, f2 and so on. In 2.899998 f1 is 8 and f2 and f3 are 9,
    // so the tail is rounded up into f1 and 2.9 remains.
    const Case cases[] = {
        {"2", "2."},
        {"0.5", "0.5"},
        {"100", "100."},
        {"-0", "-0."},
        {"3.14", "3.14"},
        {"2.999998", "3."},
        {"-2.999998", "-3."},
        {"-5.999999", "-6."},
        {"1.999998", "1.999998"},   // whole number 1
        {"0.999998", "0.999998"},   // whole number 0
        {"2.899998", "2.9"},        // f2 f3 are 9
        {"2.349985", "2.35"},       // f3 is 9, f4 is 8
        {"5.120003", "5.12"},       // f3 f4 are 0
        {"7.300456", "7.3"},        // f2 f3 are 0
        {"9.000004", "9."},         // f3 f4 are 0, f1 f2 too
        {"2.9999", "2.9999"},       // fewer than five digits
        {"12.345678", "12.345678"}, // no rule applies
    };
    for (const Case &c : cases) EXPECT_EQ(floattext(std::stod(c.text)), c.atoms) << c.text;
    // The switch is a global, so it has to be set back below or later tests would see uncorrected
    // floats. Dropping trailing zeros does not depend on it: 2.0 still gives "2.".
    g_cmdlex_floatdisplaycorrection = 0;
    EXPECT_EQ(floattext(2.999998), "2.999998");
    EXPECT_EQ(floattext(2.0), "2.");
    g_cmdlex_floatdisplaycorrection = 1;
    EXPECT_EQ(write({F(2.999998)}), "3.");
}

// =====================================================================
// Text written and read back
// =====================================================================

TEST(RoundTrip, TrickyTextsGiveTheSameAtoms) {
    const std::string texts[] = {
        "a b c",
        "1 2.5 -3 0x10 1. -0.25",
        "\"a b\" \"12\" \"\" foo \"-\" - \".\"",
        "\\;a \\, \\\\ \\\"q \\$1",
        "$1 $2x $0-foo $10 $9",
        "x; y, z;",
        "\"tab\there\" \"new\nline\" \"cr\rx\"",
        "\"0x1F\" \"0x\" \"-0x1\"",
        "\"$1;\" \"$2,\" \"$3\\\\\" \"$1 x\"",
        "\"a\\\\b c\" \"q\\\"uote d\"",
        "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D",
        "r1 5; r2 bang; r1 5, 6;",
    };
    for (const std::string &t : texts) {
        const auto first = lex(t);
        const std::string written = write(first);
        const auto again = lex(written);
        // Atoms are compared, not texts, because the spelling may change: 0x10 is read as the
        // number 16, and the atom no longer knows it was hexadecimal.
        EXPECT_EQ(show(again), show(first)) << "[" << t << "] written as [" << written << "]";
    }
}

TEST(RoundTrip, SymbolsSurviveTheirTextForm) {
    // Most of these would turn into a number, a separator, a dollar atom, several atoms or nothing
    // if they were written bare.
    const std::string names[] = {"",    " ",     "a b",  "12",   "-1.5", ";",    ",",   "\\",  "\"",
                                 "$1",  "$1x",   "$9 9", "a;b",  "1;",   "x\\",  "\\y", "0x0", "-",
                                 ".",   "1e5",   "$",    "#1",   "\t",   "a\"b", "\xC3\xA9"};
    for (const std::string &n : names) {
        const auto back = lex(write({S(n)}));
        // This has to stop the test, because back[0] does not exist when the symbol was lost.
        ASSERT_EQ(back.size(), 1u) << "[" << n << "] written as [" << write({S(n)}) << "]";
        EXPECT_EQ(show(back[0]), "s:" + n) << "[" << n << "]";
    }
}

TEST(RoundTrip, BufferTextThroughTheLexer) {
    void *x = binbuf_new();
    std::vector<t_atom> atoms = {S("r1"), F(1.5), S("two words"), T(A_SEMI), S("r2"), T(A_DOLLAR, 2),
                                 DS("1-x"), T(A_COMMA), L(-7), T(A_SEMI)};
    binbuf_insq(x, static_cast<short>(atoms.size()), atoms.data(), 0, 0);
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    ASSERT_EQ(binbuf_totext(x, h, &len), 0);
    void *y = binbuf_new();
    ASSERT_EQ(binbuf_text(y, h, len), 0);
    std::vector<t_atom> got;
    // Both cursors start at 0 and are moved on by binbuf_getatom, which answers nonzero once no
    // atom is left.
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    while (!binbuf_getatom(y, &ti, &vo, &a)) got.push_back(a);
    EXPECT_EQ(show(got), show(atoms));
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(x));
    freeobject(static_cast<t_object *>(y));
}

} // namespace
