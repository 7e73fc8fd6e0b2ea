// The text forms of atoms: atom_gettext with each flag, atom_string,
// attostr, appendatom, atoms_totext, atomprint, and parsing text into atoms.
#include "zam_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the conversions between atoms and text in both directions, mostly through tables of cases
// that pin down the exact output. Small builders make single atoms, gettext and parse wrap the
// allocating calls and free what these return, and describe turns a list of atoms into a string
// that also shows their types. The round-trip tests chain the three: atoms to text, text back to
// atoms, then a comparison of the two descriptions. A fake object with a hand-made class record
// lets object atoms be tested without registering a class.
t_atom L(t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; }
t_atom F(double v) { t_atom a; atom_setfloat(&a, v); return a; }
t_atom S(const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; }
t_atom O(void *o) { t_atom a; atom_setobj(&a, o); return a; }
// Sets the type field directly, so it can make separators, A_NOTHING or an unknown type such as
// 99. The value matters only for types that read w_long, such as A_DOLLAR.
t_atom T(short type, t_atom_long v = 0) { t_atom a; a.a_type = type; a.a_w.w_long = v; return a; }
// The symbol holds the text without its leading dollar sign: DS("1x") is written out as $1x.
t_atom DS(const char *s) { t_atom a; a.a_type = A_DOLLSYM; a.a_w.w_sym = gensym(s); return a; }
// A symbol atom holding no symbol, which S cannot make because it goes through gensym. It must not
// reach describe, which reads the name through the pointer.
t_atom NULLSYM() { t_atom a; a.a_type = A_SYM; a.a_w.w_sym = nullptr; return a; }
const t_atom SEMI = T(A_SEMI);
const t_atom COMMA = T(A_COMMA);

// An object of a class with the given name, laid out as the kernel lays
// objects out (entry 0 of its message list holds the class record).
struct FakeObject {
    t_class cls{};
    t_messlist list[3]{};
    t_object obj{};
    // The object's list starts at entry 1, so the class record sits one entry before it, with the
    // class pointer cast into the symbol field. A false magic leaves o_magic at 0, which makes the
    // object count as no good. The object points into its own members, so it must stay where it
    // was built and not be copied.
    explicit FakeObject(const char *name, bool magic = true) {
        cls.c_sym = gensym(name);
        list[0].m_sym = reinterpret_cast<t_symbol *>(&cls);
        obj.o_messlist = &list[1];
        obj.o_magic = magic ? static_cast<t_ptr_int>(ZAM_MAGIC) : 0;
    }
};

// atom_gettext into a new text; the text as a string.
std::string gettext(const std::vector<t_atom> &atoms, t_atom_long flags) {
    // A size of 0 with a null text asks for a new block, which is freed here once its text has
    // been copied.
    t_atom_long size = 0;
    char *text = nullptr;
    t_zam_err err = atom_gettext(static_cast<t_atom_long>(atoms.size()), atoms.data(), &size, &text, flags);
    EXPECT_EQ(err, 0);
    if (err || !text) return "<failed>";
    std::string s(text);
    // The size counts the ending zero, so "foo" gives 4. An empty list reports 0 instead and would
    // fail this check, which is why that case has a test of its own.
    EXPECT_EQ(size, static_cast<t_atom_long>(s.size() + 1));
    sysmem_freeptr(text);
    return s;
}

std::vector<t_atom> parse(const char *text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(atom_setparse(&ac, &av, text), 0);
    // Copies the atoms out so that the block can be freed. A null array with a count of 0 gives an
    // empty range.
    std::vector<t_atom> out(av, av + ac);
    if (av && ac) sysmem_freeptr(av);
    return out;
}

// A compact description of atoms for comparisons: "L1 F2.5 S'foo' ; , $1 D'1x'".
std::string describe(const std::vector<t_atom> &atoms) {
    std::string s;
    char num[64];
    for (const t_atom &a : atoms) {
        if (!s.empty()) s += ' ';
        switch (a.a_type) {
        case A_LONG: std::snprintf(num, sizeof num, "L%ld", static_cast<long>(a.a_w.w_long)); s += num; break;
        // The letter keeps 1 and 1. apart, as L1 and F1. The %g form shows six significant digits,
        // so floats that differ only beyond these get the same description.
        case A_FLOAT: std::snprintf(num, sizeof num, "F%g", static_cast<double>(a.a_w.w_float)); s += num; break;
        case A_SYM: s += "S'" + std::string(a.a_w.w_sym->s_name) + "'"; break;
        case A_DOLLSYM: s += "D'" + std::string(a.a_w.w_sym->s_name) + "'"; break;
        case A_DOLLAR: std::snprintf(num, sizeof num, "$%ld", static_cast<long>(a.a_w.w_long)); s += num; break;
        case A_SEMI: s += ";"; break;
        case A_COMMA: s += ","; break;
        default: std::snprintf(num, sizeof num, "?%d", a.a_type); s += num; break;
        }
    }
    return s;
}

} // namespace

// ---- atom_gettext ----

TEST(AtomGettext, MixedListWithSeparators) {
    // Without flags a comma clings to the atom before it and a semicolon stands between spaces,
    // while the same characters inside a symbol get a backslash. Flag 0x08 also puts a comma
    // between neighbouring atoms, so the comma atom after 2.5 shows up as two commas in a row.
    const std::vector<t_atom> atoms = {L(1), F(2.5), COMMA, S("a b"), SEMI, S("x;y")};
    EXPECT_EQ(gettext(atoms, 0), "1 2.5, \"a b\" ; x\\;y");
    EXPECT_EQ(gettext(atoms, 0x08), "1, 2.5,, \"a b\", ;, x\\;y");
}

TEST(AtomGettext, FloatsByFlag) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { double value; t_atom_long flags; const char *expect; };
    // The default is six places with the trailing zeros cut but the point kept, so 2.000000
    // becomes "2." and still reads back as a float. Flag 0x10 keeps the zeros, 0x20 asks for
    // twelve places and 0x40 for two. The atom holds single precision, which is why 0.1 shows
    // further digits at twelve places. A value too small for the places, such as 1e-10 at six,
    // comes out as "0.".
    const Case cases[] = {
        {2.0, 0, "2."},
        {2.5, 0, "2.5"},
        {2.5, 0x01, "2.5"},
        {2.5, 0x10, "2.500000"},
        {0.1, 0, "0.1"},
        {0.1, 0x20, "0.10000000149"},
        {0.1, 0x20 | 0x10, "0.100000001490"},
        {2.5, 0x40, "2.5"},
        {2.5, 0x40 | 0x10, "2.50"},
        {2.0, 0x40, "2."},
        {2.5, 0x20 | 0x40, "2.5"},            // twelve places win over two
        {2.5, 0x20 | 0x40 | 0x10, "2.500000000000"},
        {-3.25, 0, "-3.25"},
        {-0.0, 0, "-0."},
        {1e-10, 0, "0."},
        {1e-10, 0x20, "0.0000000001"},
        {1e-13, 0x20, "0."},
        {1e38, 0, "99999996802856924650656260769173209088."},
        {-1e38, 0x40 | 0x10, "-99999996802856924650656260769173209088.00"},
        {100.0, 0, "100."},
        {nan, 0, "nan"},
        {inf, 0, "inf"},
        {-inf, 0x10, "-inf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gettext({F(c.value)}, c.flags), c.expect) << c.value << " flags " << c.flags;
}

TEST(AtomGettext, SymbolsQuotingAndEscaping) {
    struct Case { const char *name; t_atom_long flags; const char *expect; };
    // Flag 0x02 writes the name bare, and 0x04 puts it in quotes and wins when both are set. With
    // no flags, quotes appear only for white space, an empty name or a name that looks like a
    // number; otherwise a backslash goes before a quote, backslash, semicolon, comma or dollar
    // sign. Inside quotes only the quote and the backslash need escaping, so x;y with 0x04 is just
    // wrapped.
    const Case cases[] = {
        {"foo", 0, "foo"},
        {"foo", 0x02, "foo"},
        {"foo", 0x04, "\"foo\""},
        {"a b", 0, "\"a b\""},
        {"a b", 0x02, "a b"},
        {"a b", 0x04, "\"a b\""},
        {"a b", 0x02 | 0x04, "\"a b\""},
        {"a\"b", 0, "a\\\"b"},
        {"a\"b", 0x02, "a\"b"},
        {"a\"b", 0x04, "\"a\\\"b\""},
        {"a \"b\"", 0, "\"a \\\"b\\\"\""},
        {"back\\slash", 0, "back\\\\slash"},
        {"back\\slash", 0x04, "\"back\\\\slash\""},
        {"x;y", 0, "x\\;y"},
        {"x,y", 0, "x\\,y"},
        {"x;y", 0x04, "\"x;y\""},
        {"x;y", 0x02, "x;y"},
        {"$1", 0, "\\$1"},
        {"$1", 0x04, "\"$1\""},
        // Quoted where the bare text would read back as other atoms.
        {"12", 0, "\"12\""},
        {"tab\there", 0, "\"tab\there\""},
        {"line\nfeed", 0, "\"line\nfeed\""},
        {"", 0, "\"\""},
        {"", 0x04, "\"\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gettext({S(c.name)}, c.flags), c.expect) << c.name << " flags " << c.flags;
    // The placeholder stays unquoted even when quotes are asked for.
    EXPECT_EQ(gettext({NULLSYM()}, 0x04), "<unknown>");
}

TEST(AtomGettext, DollarsSeparatorsAndOtherTypes) {
    struct Case { std::vector<t_atom> atoms; t_atom_long flags; const char *expect; };
    // A comma takes no space before it, even after another comma, whereas a semicolon takes one
    // unless it opens the text. A type with no text form still fills its place with <unknown>, so
    // the atoms after it keep their positions. The lowest 32-bit value is written as a subtraction
    // because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {{T(A_DOLLAR, 1), T(A_DOLLAR, 12)}, 0, "$1 $12"},
        {{DS("1x")}, 0, "$1x"},
        {{DS("1 x")}, 0, "$1\\ x"}, // quoted, it would read back as a symbol
        {{DS("1x")}, 0x04, "\"$1x\""},
        {{DS("1;x")}, 0, "$1\\;x"},
        {{S("a"), COMMA, S("b")}, 0, "a, b"},
        {{S("a"), SEMI, S("b")}, 0, "a ; b"},
        {{S("a"), SEMI, S("b")}, 0x08, "a, ;, b"},
        {{COMMA, S("a")}, 0, ", a"},
        {{S("a"), COMMA}, 0, "a,"},
        {{S("a"), COMMA, COMMA, S("b")}, 0, "a,, b"},
        {{SEMI}, 0, ";"},
        {{L(-2147483647 - 1), L(0)}, 0, "-2147483648 0"},
        {{T(A_GIMME)}, 0, "<unknown>"},
        {{T(A_NOTHING), L(1)}, 0, "<unknown> 1"},
        {{O(nullptr)}, 0, "<nogood_object>"},
    };
    for (const Case &c : cases) EXPECT_EQ(gettext(c.atoms, c.flags), c.expect) << c.expect;
}

TEST(AtomGettext, ObjectsGiveTheirClassNameUnquoted) {
    // The second object has a proper class record and name, but with its magic at 0 the name must
    // not be used.
    FakeObject x("my class"), dead("foo", false);
    EXPECT_EQ(gettext({O(&x.obj), S("after")}, 0x04), "my class \"after\"");
    EXPECT_EQ(gettext({O(&dead.obj)}, 0), "<nogood_object>");
}

namespace {
// Answers with a new block rather than the constant itself, and with a size that counts the ending
// zero: 13 characters make 14.
void *answer_text(t_object *, t_atom_long *size, char **text) {
    const char *mine = "hello \"world\"";
    *size = static_cast<t_atom_long>(std::strlen(mine) + 1);
    *text = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(*size)));
    std::memcpy(*text, mine, static_cast<size_t>(*size));
    return nullptr;
}
} // namespace

TEST(AtomGettext, ObjectsThatAnswerGetvaluetextGiveTheirText) {
    FakeObject x("texter");
    // Entry 0 stays the class record, entry 1 is the method and the null name in entry 2 ends the
    // list. The count of 3 covers all of them, and c_messlist points at entry 0 although the
    // object's own pointer starts at entry 1.
    x.list[1].m_sym = gensym("getvaluetext");
    x.list[1].m_fun = as_method(answer_text);
    x.list[1].m_type[0] = A_CANT;
    x.list[2].m_sym = nullptr;
    x.cls.c_messlist = &x.list[0];
    x.cls.c_messcount = 3;
    if (!zgetfn(&x.obj, gensym("getvaluetext"))) GTEST_SKIP() << "method dispatch is not part of this kernel yet";
    // The object's text goes in as it stands: its inner quotes get no backslashes and 0x04 adds no
    // outer ones.
    EXPECT_EQ(gettext({O(&x.obj)}, 0x04), "hello \"world\"");
}

TEST(AtomGettext, CallerTextIsFilledWithinItsSize) {
    const t_atom n = L(12345);
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    char *text = buf;
    // A text pointer and a size above 0 mean that the caller's buffer is filled. Four bytes hold
    // three characters and the zero, so 12345 is cut to 123 without an error. The size stays at 4,
    // so it does not tell the length of the text, and the 'x' at index 4 shows that writing
    // stopped in time.
    t_atom_long size = 4;
    ASSERT_EQ(atom_gettext(1, &n, &size, &text, 0), 0);
    EXPECT_EQ(text, buf);
    EXPECT_EQ(size, 4);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(buf[4], 'x');

    // One byte has room for the ending zero alone.
    size = 1;
    ASSERT_EQ(atom_gettext(1, &n, &size, &text, 0), 0);
    EXPECT_STREQ(buf, "");

    size = 8;
    ASSERT_EQ(atom_gettext(1, &n, &size, &text, 0), 0);
    EXPECT_STREQ(buf, "12345");
}

TEST(AtomGettext, ZeroAtomsGiveTheEmptyText) {
    t_atom_long size = 0;
    char *text = nullptr;
    // A null atom pointer is accepted when the count is 0. The block must still be freed, although
    // the size stays 0 rather than becoming 1.
    ASSERT_EQ(atom_gettext(0, nullptr, &size, &text, 0), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_STREQ(text, "");
    sysmem_freeptr(text);

    char buf[4] = "abc";
    text = buf;
    size = 4;
    ASSERT_EQ(atom_gettext(0, nullptr, &size, &text, 0), 0);
    EXPECT_EQ(text, buf);
    EXPECT_EQ(size, 4);
    EXPECT_STREQ(buf, "");
}

TEST(AtomGettext, BadArgumentsAreRefused) {
    const t_atom a = L(1);
    t_atom_long size = 0;
    char *text = nullptr;
    // A negative count, or null atoms with a count above 0, gives exactly -1 and leaves the text
    // pointer null. For missing output pointers only a nonzero result is required.
    EXPECT_EQ(atom_gettext(-1, &a, &size, &text, 0), -1);
    EXPECT_EQ(atom_gettext(1, nullptr, &size, &text, 0), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(atom_gettext(1, &a, nullptr, &text, 0), 0);
    EXPECT_NE(atom_gettext(1, &a, &size, nullptr, 0), 0);
}

TEST(AtomGettext, LongListsGrowTheWorkBufferAndStayBounded) {
    std::string word(200, 'w');
    std::vector<t_atom> atoms(1000, S(word.c_str()));
    std::string all = gettext(atoms, 0);
    // 1000 words of 200 letters with 999 spaces between them make 200999 characters.
    EXPECT_EQ(all.size(), 1000 * 200 + 999u);
    EXPECT_EQ(all.substr(0, 202), word + " w");

    std::vector<char> buf(101, 'x');
    buf[100] = 'G'; // a guard just beyond the caller's size
    char *text = buf.data();
    t_atom_long size = 100;
    ASSERT_EQ(atom_gettext(static_cast<t_atom_long>(atoms.size()), atoms.data(), &size, &text, 0x04), 0);
    // The cut falls inside the first word: the opening quote and 98 letters make 99 characters,
    // with the zero at index 99. Cut text therefore lacks its closing quote.
    EXPECT_EQ(std::strlen(text), 99u);
    EXPECT_EQ(text[0], '"');
    EXPECT_EQ(buf[100], 'G');
}

TEST(AtomGettext, TextParsesBackToTheSameAtoms) {
    // 2.5 and -0.125 are exact in binary and fit into six places, so their text loses nothing. The
    // symbol "$1" has to stay apart from a real dollar atom such as $4.
    std::vector<t_atom> atoms = {L(-3), F(2.5), F(-0.125), S("plain"), S("a b"), S("q\"uote"),
                                 S("back\\slash"), S("semi;colon"), S("com,ma"), S("$1"),
                                 S("$1x"), T(A_DOLLAR, 4), SEMI, COMMA, S("end")};
    // Flag 0x08 could not be in this list, as its added commas would read back as comma atoms; nor
    // could 0x02, under which a bare "a b" would split in two.
    for (t_atom_long flags : {0, 0x04, 0x10}) {
        std::string text = gettext(atoms, flags);
        EXPECT_EQ(describe(parse(text.c_str())), describe(atoms)) << "flags " << flags << ": " << text;
    }
    // Unquoted, a dollar symbol keeps its kind; quoted it reads back as a
    // symbol with the "$" in its text.
    atoms.push_back(DS("2y"));
    for (t_atom_long flags : {0, 0x10}) {
        std::string text = gettext(atoms, flags);
        EXPECT_EQ(describe(parse(text.c_str())), describe(atoms)) << "flags " << flags << ": " << text;
    }
    EXPECT_EQ(describe(parse(gettext({DS("2y")}, 0x04).c_str())), "S'$2y'");
}

// ---- atom_string and attostr ----

TEST(AtomString, OneAtomsText) {
    FakeObject x("boxclass");
    struct Case { t_atom atom; const char *expect; };
    // These texts are for display and differ from those of atom_gettext: floats have two places,
    // so 1/3 gives 0.33, symbols are neither quoted nor escaped, and a null object reads NULL.
    const Case cases[] = {
        {L(-5), "-5"},
        {F(2.5), "2.50"},
        {F(1.0 / 3), "0.33"},
        {S("sym bol"), "sym bol"},
        {O(nullptr), "NULL"},
        {O(&x.obj), "boxclass"},
        {SEMI, ";"},
        {COMMA, ","},
        {T(A_DOLLAR, 3), "$3"},
        {DS("1x"), "$1x"},
        {T(A_NOTHING), "(end)"},
        {T(A_GIMME), "?"},
        {T(99), "?"},
        {NULLSYM(), "<unknown>"},
    };
    for (const Case &c : cases) EXPECT_STREQ(atom_string(&c.atom), c.expect);
}

TEST(AtomString, BufferIsSharedAndHoldsLongNames) {
    const t_atom a = L(1), b = L(2);
    // The second call overwrites the text of the first, so both pointers read "2". Code that needs
    // two texts at once has to copy the first.
    const char *first = atom_string(&a);
    const char *second = atom_string(&b);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "2");
    // A name of 32767 characters has to come through uncut.
    std::string big(32767, 'z');
    const t_atom s = S(big.c_str());
    EXPECT_EQ(std::strlen(atom_string(&s)), 32767u);
}

TEST(AtomString, AttostrHasNoFloatCase) {
    t_atom_long n = 42;
    t_symbol *s = gensym("name");
    FakeObject x("cls");
    t_object *o = &x.obj;
    // attostr takes a type and a pointer to the value instead of an atom. For symbols and objects
    // that value is itself a pointer, hence &s and &o.
    EXPECT_STREQ(attostr(A_LONG, &n), "42");
    EXPECT_STREQ(attostr(A_SYM, &s), "name");
    EXPECT_STREQ(attostr(A_OBJ, &o), "cls");
    EXPECT_STREQ(attostr(A_DOLLAR, &n), "$42");
    EXPECT_STREQ(attostr(A_DOLLSYM, &s), "$name");
    float f = 2.5f;
    EXPECT_STREQ(attostr(A_FLOAT, &f), "?");
    // Separators and the end mark carry no value, so null is fine for them, while a long with no
    // value gives "?".
    EXPECT_STREQ(attostr(A_SEMI, nullptr), ";");
    EXPECT_STREQ(attostr(A_COMMA, nullptr), ",");
    EXPECT_STREQ(attostr(A_NOTHING, nullptr), "(end)");
    EXPECT_STREQ(attostr(A_LONG, nullptr), "?");
    // Its buffer is not atom_string's.
    const t_atom a = L(7);
    const char *mine = attostr(A_LONG, &n);
    atom_string(&a);
    EXPECT_STREQ(mine, "42");
}

// ---- appendatom, atoms_totext, atomprint ----

TEST(AtomAppend, AppendsEachTypeFollowedByASpace) {
    FakeObject x("cls");
    struct Case { t_atom atom; const char *expect; };
    // The buffer already holds "> ", which has to survive in front of the new text. Types that add
    // no text add no space either, so separators leave the buffer as it was.
    const Case cases[] = {
        {L(12), "> 12 "},
        {F(2.5), "> 2.500000 "},
        {S("a b"), "> a b "},
        {O(&x.obj), "> cls "},
        {T(A_DOLLAR, 2), "> $2 "},
        {DS("2x"), "> $2x "},
        {SEMI, "> "},
        {COMMA, "> "},
        {T(A_NOTHING), "> "},
    };
    for (const Case &c : cases) {
        char buf[64] = "> ";
        appendatom(&c.atom, buf, sizeof buf);
        EXPECT_STREQ(buf, c.expect);
    }
}

TEST(AtomAppend, NeverWritesPastTheGivenSize) {
    std::string big(5000, 'n');
    const t_atom s = S(big.c_str());
    std::vector<char> buf(2049, 'G');
    // The text must be ended before the call, since appending starts at the end of what is there.
    // Of the 5000 letters 2047 fit before the zero, and the guard at index 2048 has to stay.
    buf[0] = 0;
    appendatom(&s, buf.data(), 2048);
    EXPECT_EQ(std::strlen(buf.data()), 2047u);
    EXPECT_EQ(buf[2048], 'G');

    char small[6] = "abcd"; // full up to the last byte but one
    // Four letters and the zero leave one byte free, so of "99 " only the first 9 goes in. The
    // next call finds the buffer full and changes nothing.
    const t_atom n = L(99);
    appendatom(&n, small, sizeof small);
    EXPECT_STREQ(small, "abcd9");
    appendatom(&n, small, sizeof small);
    EXPECT_STREQ(small, "abcd9");
    // A size of 0 and a null atom must both leave the text alone.
    appendatom(&n, small, 0);
    appendatom(nullptr, small, sizeof small);
    EXPECT_STREQ(small, "abcd9");
}

TEST(AtomAppend, AtomsToTextSeparatesWithSingleSpaces) {
    const t_atom av[3] = {L(1), F(2.5), S("foo")};
    char buf[64] = "old";
    // Unlike appendatom, this replaces the old text, and no space is left at the end.
    atoms_totext(buf, 3, av, sizeof buf);
    EXPECT_STREQ(buf, "1 2.500000 foo");
    atoms_totext(buf, 0, av, sizeof buf);
    EXPECT_STREQ(buf, "");
    // The semicolon adds neither text nor a second space.
    const t_atom sep[3] = {S("a"), SEMI, S("b")};
    atoms_totext(buf, 3, sep, sizeof buf);
    EXPECT_STREQ(buf, "a b");
    // The buffer is left unset on purpose: atoms_totext has to start the text itself. Four bytes
    // cut the result to "1 2".
    char tiny[4];
    atoms_totext(tiny, 3, av, sizeof tiny);
    EXPECT_STREQ(tiny, "1 2");
}

TEST(AtomAppend, AtomprintAndAtomintprint) {
    struct Case { t_atom atom; const char *print; const char *intprint; };
    // The integer form cuts toward zero, so -2.75 gives -2 and not -3. Where a function has no
    // text for a type it leaves the buffer alone, which "old" reveals: for a semicolon in both,
    // for a symbol in the integer form.
    const Case cases[] = {
        {T(A_NOTHING), "None", "None"},
        {L(-4), "-4", "-4"},
        {F(2.75), "2.750000", "2"},
        {F(-2.75), "-2.750000", "-2"},
        {S("sym"), "sym", "old"},
        {SEMI, "old", "old"},
    };
    for (const Case &c : cases) {
        char a[32] = "old", b[32] = "old";
        atomprint(&c.atom, a, sizeof a);
        atomintprint(&c.atom, b, sizeof b);
        EXPECT_STREQ(a, c.print);
        EXPECT_STREQ(b, c.intprint);
    }
    char tiny[3];
    const t_atom l = L(12345);
    atomprint(&l, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "12");
}

// ---- Parsing text into atoms ----

TEST(AtomParse, TokensBecomeTheRightAtoms) {
    struct Case { const char *text; const char *expect; };
    // A word is a number only if the whole of it fits, so an exponent, a second point, a signed
    // hex or 0X leaves a symbol. Decimals beyond 32 bits stop at the nearest limit: 99999999999
    // becomes 2147483647. Hex too wide for 32 bits gives all bits set, so 0x123456789 reads as -1,
    // just like 0xFFFFFFFF.
    const Case cases[] = {
        {"1 2.5 foo", "L1 F2.5 S'foo'"},
        {"1.", "F1"},
        {".", "S'.'"},
        {".5 -.5", "F0.5 F-0.5"},
        {"-5", "L-5"},
        {"-", "S'-'"},
        {"0x1F", "L31"},
        {"0xff", "L255"},
        {"0xFFFFFFFF", "L-1"},
        {"0x123456789", "L-1"},
        {"0X1F", "S'0X1F'"},
        {"-0x1", "S'-0x1'"},
        {"0x", "S'0x'"},
        {"1e5", "S'1e5'"},
        {"1.2.3", "S'1.2.3'"},
        {"99999999999", "L2147483647"},
        {"-99999999999", "L-2147483648"},
        {"\\;a", "S';a'"},
        {"\"12\"", "S'12'"},
        {"\"a b\"", "S'a b'"},
        {"a\"b c\"d", "S'ab cd'"},
        {"\"\"", "S''"},
        {"\"a;b,c\"", "S'a;b,c'"},
        {"a\\ b", "S'a b'"},
        {"a\\\\b", "S'a\\b'"},
        {"$1", "$1"},
        {"$0", "$0"},
        {"\\$1", "S'$1'"},
        {"$10", "D'10'"},
        {"$11", "S'$11'"},
        {"$1x", "D'1x'"},
        {"$", "S'$'"},
        {"$a", "S'$a'"},
        {"\"$1\"", "S'$1'"},
        {"a;b,c", "S'a' ; S'b' , S'c'"},
        {"x ; y", "S'x' ; S'y'"},
        {";;", "; ;"},
        {"abc \\", "S'abc'"},
        {"\"open", "S'open'"},
        {"\xc3\xa9 x", "S'\xc3\xa9' S'x'"},
        {" \t\r\n\v\f 7 \n", "L7"},
    };
    // Quotes and backslashes take away special meaning, so a quoted 12 stays a symbol. Quotes may
    // also open inside a word, joining a"b c"d into one symbol, and an unclosed quote runs to the
    // end of the text. A backslash with nothing after it is dropped.
    for (const Case &c : cases) EXPECT_EQ(describe(parse(c.text)), c.expect) << c.text;
}

TEST(AtomParse, EmptyTextGivesNoAtoms) {
    for (const char *text : {"", "   ", "\t\n", "\\"}) EXPECT_TRUE(parse(text).empty()) << text;
    t_atom local[2];
    t_atom_long ac = 2;
    t_atom *av = local;
    // Null text resets the count to 0 even when the caller passes an array. A missing count or
    // array pointer is not an error either.
    EXPECT_EQ(atom_setparse(&ac, &av, nullptr), 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(atom_setparse(nullptr, &av, "1"), 0);
    EXPECT_EQ(atom_setparse(&ac, nullptr, "1"), 0);
}

TEST(AtomParse, CallerArrayIsFilledUpToItsCapacity) {
    t_atom local[3];
    atom_setsym(&local[2], gensym("guard"));
    // On entry the count is the capacity of the caller's array. The numbers 3 and 4 are dropped
    // without an error, and the guard just past the capacity must survive.
    t_atom_long ac = 2;
    t_atom *av = local;
    ASSERT_EQ(atom_setparse(&ac, &av, "1 2 3 4"), 0);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(av, local);
    EXPECT_EQ(describe({local[0], local[1]}), "L1 L2");
    EXPECT_EQ(local[2].a_w.w_sym, gensym("guard"));
}

TEST(AtomParse, OverlongWordsAreSplitAtTheTokenBound) {
    std::string word(40000, 'a');
    std::vector<t_atom> atoms = parse(word.c_str());
    // The word is cut after 32767 characters and the other 7233 start a new symbol, so nothing is
    // lost.
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(std::strlen(atoms[0].a_w.w_sym->s_name), 32767u);
    EXPECT_EQ(std::strlen(atoms[1].a_w.w_sym->s_name), 40000u - 32767u);

    // Inside quotes the excess is dropped, never written past the token.
    std::string quoted = "\"" + word + "\" next";
    atoms = parse(quoted.c_str());
    // The closing quote is still found after the dropped part, so the word behind it becomes an
    // atom of its own.
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(std::strlen(atoms[0].a_w.w_sym->s_name), 32767u);
    EXPECT_EQ(atoms[1].a_w.w_sym, gensym("next"));
}

TEST(AtomParse, TextToAtomsRespectsTheArraySize) {
    t_atom av[3];
    atom_setsym(&av[2], gensym("guard"));
    // The count is output only, so its starting value is ignored; the capacity is the last
    // argument.
    short ac = -1;
    text_toatoms("a b c d", &ac, av, 2);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(av[2].a_w.w_sym, gensym("guard"));
    textToAtoms("5 ; 6", &ac, av, 3);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(describe({av[0], av[1], av[2]}), "L5 ; L6");
    text_toatoms(nullptr, &ac, av, 3);
    EXPECT_EQ(ac, 0);
}
