// Atoms: values and conversions, arguments by index, container tests,
// output pairs, array conversions, comparison, clamping, format strings and
// argument replacement.
#include "zam_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// These small builders return atoms by value so that the case tables below can be written as plain
// initialisers. L, F, S and O go through the public setters, so a fault in a setter shows up in
// many tests at once.
t_atom L(t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; }
t_atom F(double v) { t_atom a; atom_setfloat(&a, v); return a; }
t_atom S(const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; }
t_atom O(void *o) { t_atom a; atom_setobj(&a, o); return a; }
// Writes the type and the integer word directly, for atoms the four setters do not make, such as
// A_SEMI, A_DOLLAR or A_NOTHING.
t_atom T(short type, t_atom_long v = 0) { t_atom a; a.a_type = type; a.a_w.w_long = v; return a; }
// The text is stored without its marker: DS("1abc") stands for what atom_dedollar turns into the
// symbol "#1abc".
t_atom DS(const char *s) { t_atom a; a.a_type = A_DOLLSYM; a.a_w.w_sym = gensym(s); return a; }

// An object of a class with the given name, laid out as the kernel lays
// objects out: its first word points at entry 1 of a message list whose
// entry 0 holds the class record.
struct FakeObject {
    t_class cls{};
    t_messlist list[2]{};
    t_object obj{};
    // With magic false the object keeps its class name but loses its mark, so a test can show that
    // the name alone is not enough.
    explicit FakeObject(const char *name, bool magic = true) {
        cls.c_sym = gensym(name);
        list[0].m_sym = reinterpret_cast<t_symbol *>(&cls);
        list[1].m_sym = nullptr;
        // The object points into its own list, and the list points at its own class record. A copy
        // would still point into the original, so these are built as named locals and used in
        // place.
        obj.o_messlist = &list[1];
        obj.o_magic = magic ? static_cast<t_ptr_int>(ZAM_MAGIC) : 0;
    }
};

// A strict comparison for checking results: the types must match, then only the member that the
// type uses is compared. atom_equal cannot serve here, since it answers 0 for two identical
// object, semicolon or dollar atoms and treats a long and a float of the same value as equal.
bool same_atom(const t_atom &a, const t_atom &b) {
    if (a.a_type != b.a_type) return false;
    switch (a.a_type) {
    case A_FLOAT: return a.a_w.w_float == b.a_w.w_float;
    case A_SYM: case A_DOLLSYM: return a.a_w.w_sym == b.a_w.w_sym;
    case A_OBJ: return a.a_w.w_obj == b.a_w.w_obj;
    case A_SEMI: case A_COMMA: return true;
    default: return a.a_w.w_long == b.a_w.w_long;
    }
}

} // namespace

// ---- Setting and reading values ----

TEST(AtomValues, SettersRefuseANullAtomAndSetTypeAndValue) {
    EXPECT_EQ(atom_setlong(nullptr, 1), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setfloat(nullptr, 1), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setsym(nullptr, gensym("x")), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setobj(nullptr, nullptr), ZAM_ERR_INVALID_PTR);

    t_atom a;
    EXPECT_EQ(atom_setlong(&a, -7), ZAM_ERR_NONE);
    EXPECT_EQ(a.a_type, A_LONG);
    EXPECT_EQ(a.a_w.w_long, -7);
    EXPECT_EQ(atom_setsym(&a, gensym("foo")), ZAM_ERR_NONE);
    EXPECT_EQ(a.a_type, A_SYM);
    EXPECT_EQ(a.a_w.w_sym, gensym("foo"));
    EXPECT_EQ(atom_setobj(&a, &a), ZAM_ERR_NONE);
    EXPECT_EQ(a.a_type, A_OBJ);
    EXPECT_EQ(atom_getobj(&a), static_cast<void *>(&a));
}

TEST(AtomValues, FloatsHaveThirtyTwoBitPrecision) {
    t_atom a;
    // 0.1 has no exact binary form, and rounding it to a 32-bit float loses more digits than a
    // double would. Reading it back as a double widens the rounded value and does not restore the
    // original.
    atom_setfloat(&a, 0.1);
    EXPECT_EQ(a.a_type, A_FLOAT);
    EXPECT_EQ(a.a_w.w_float, 0.1f);
    double d = 0;
    ASSERT_EQ(atom_arg_getdouble(&d, 0, 1, &a), ZAM_ERR_NONE);
    EXPECT_EQ(d, static_cast<double>(0.1f));
    EXPECT_NE(d, 0.1);
}

TEST(AtomValues, GetlongConvertsEveryType) {
    struct Case { const char *what; t_atom atom; t_atom_long expect; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Floats are truncated toward zero, so 2.9 gives 2 and -2.9 gives -2. Values such as 1e10 stop
    // at the 32-bit limits, and NaN gives 0. A symbol counts as a number if its text begins with
    // one, so "12abc" reads as 12.
    const Case cases[] = {
        {"long", L(-12), -12},
        {"float truncated up", F(2.9), 2},
        {"float truncated down", F(-2.9), -2},
        {"float above the range saturates", F(1e10), INT32_MAX},
        {"float below the range saturates", F(-1e10), INT32_MIN},
        {"NaN", F(nan), 0},
        {"symbol with digits then letters", S("12abc"), 12},
        {"symbol with leading space and sign", S("  -42"), -42},
        {"object", O(nullptr), 0},
        {"semicolon", T(A_SEMI), 0},
        {"dollar", T(A_DOLLAR, 3), 0},
    };
    for (const Case &c : cases) {
        // A fresh capture for each case shows that none of these conversions posts a warning, not
        // even the ones that answer 0 because the type has no number.
        PostCapture posts;
        EXPECT_EQ(atom_getlong(&c.atom), c.expect) << c.what;
        EXPECT_EQ(posts.count(), 0u) << c.what << "\n" << posts.dump();
    }
    EXPECT_EQ(atom_getlong(nullptr), 0);
}

// None of these texts begins with a number, though "x12" contains one. The answer is 0, but unlike
// an object or semicolon atom the symbol also causes a message.
TEST(AtomValues, SymbolsThatAreNotNumbersWarnAndGiveZero) {
    for (const char *name : {"abc", "", "-", "x12"}) {
        PostCapture posts;
        t_atom a = S(name);
        EXPECT_EQ(atom_getlong(&a), 0) << name;
        EXPECT_TRUE(posts.has(std::string(name) + ": bad number", 2)) << posts.dump();
        // Cleared so that the message left by atom_getlong cannot satisfy the check on
        // atom_getfloat.
        posts.clear();
        EXPECT_EQ(atom_getfloat(&a), 0.f) << name;
        EXPECT_TRUE(posts.has(std::string(name) + ": bad number", 2)) << posts.dump();
    }
}

TEST(AtomValues, GetfloatConvertsEveryType) {
    struct Case { const char *what; t_atom atom; float expect; };
    const Case cases[] = {
        {"long", L(3), 3.f},
        {"float", F(2.5), 2.5f},
        {"symbol number then text", S("2.5x"), 2.5f},
        {"symbol integer", S("-4"), -4.f},
        {"object", O(nullptr), 0.f},
        {"comma", T(A_COMMA), 0.f},
    };
    for (const Case &c : cases) EXPECT_EQ(atom_getfloat(&c.atom), c.expect) << c.what;
    EXPECT_EQ(atom_getfloat(nullptr), 0.f);
}

// For an atom of another type, or no atom, the symbol getter answers the empty symbol and not a
// null pointer, while the object getter answers null.
TEST(AtomValues, GetsymAndGetobjGiveEmptyAnswersForOtherTypes) {
    t_atom s = S("foo"), l = L(1), o = O(&s);
    EXPECT_EQ(atom_getsym(&s), gensym("foo"));
    EXPECT_EQ(atom_getsym(&l), gensym(""));
    EXPECT_EQ(atom_getsym(nullptr), gensym(""));
    EXPECT_EQ(atom_getobj(&o), static_cast<void *>(&s));
    EXPECT_EQ(atom_getobj(&s), nullptr);
    EXPECT_EQ(atom_getobj(nullptr), nullptr);
    EXPECT_EQ(atom_gettype(&s), A_SYM);
    EXPECT_EQ(atom_gettype(nullptr), 0);
}

// Longs and floats use different scales. A long is clipped to 0..255 as it stands, so 17 stays 17
// and 300 becomes 255. A float is a fraction of 255, so 0.5 gives 127.5, cut to 127, and 2.0 is
// clipped to 255. A symbol gives 0 even when its text is a number.
TEST(AtomValues, GetcharfixClipsToAByte) {
    struct Case { t_atom atom; t_atom_long expect; };
    const Case cases[] = {
        {F(0.5), 127}, {L(300), 255}, {L(-3), 0}, {L(17), 17}, {F(2.0), 255},
        {F(-1.0), 0}, {F(1.0), 255}, {F(std::numeric_limits<float>::quiet_NaN()), 0},
        {S("100"), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(atom_getcharfix(&c.atom), c.expect);
    EXPECT_EQ(atom_getcharfix(nullptr), 0);
}

// These differ from atom_getlong and atom_getfloat on symbols: "12" gives 0 and not 12, and no
// warning is posted.
TEST(AtomValues, ToIntAndToFloatReadNumbersOnly) {
    PostCapture posts;
    t_atom l = L(5), f = F(-2.75), s = S("12");
    EXPECT_EQ(atom_toint(&l), 5);
    EXPECT_EQ(atom_toint(&f), -2);
    EXPECT_EQ(atom_toint(&s), 0);
    EXPECT_EQ(atom_tofloat(&l), 5.0);
    EXPECT_EQ(atom_tofloat(&f), -2.75);
    EXPECT_EQ(atom_tofloat(&s), 0.0);
    EXPECT_EQ(atom_toint(nullptr), 0);
    EXPECT_EQ(posts.count(), 0u);
}

// ---- Arguments by index ----

TEST(AtomArgs, ReadTheIndexedAtom) {
    t_atom av[3] = {L(4), F(1.5), S("x")};
    t_atom_long l = 0;
    t_atom_float f = 0;
    double d = 0;
    t_symbol *s = nullptr;
    // Index 1 holds the float 1.5, which is truncated to 1 for a long, and below index 0 holds the
    // long 4, which is read as a float. The readers convert between number types and do not insist
    // on a match.
    EXPECT_EQ(atom_arg_getlong(&l, 1, 3, av), 0);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(atom_arg_getfloat(&f, 0, 3, av), 0);
    EXPECT_EQ(f, 4.f);
    EXPECT_EQ(atom_arg_getdouble(&d, 1, 3, av), 0);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(atom_arg_getsym(&s, 2, 3, av), 0);
    EXPECT_EQ(s, gensym("x"));
}

// Valid indices run from 0 to the count minus 1. Each bad combination must give -1 from all four
// readers.
TEST(AtomArgs, RefuseBadIndexCountOrPointersAndLeaveTheDestination) {
    t_atom av[2] = {L(4), L(5)};
    struct Case { const char *what; bool null_dest; t_atom_long idx, ac; const t_atom *atoms; };
    const Case cases[] = {
        {"index equal to count", false, 2, 2, av},
        {"index above count", false, 9, 2, av},
        {"negative index", false, -1, 2, av},
        {"count 0", false, 0, 0, av},
        {"negative count", false, 0, -3, av},
        {"null atoms", false, 0, 2, nullptr},
        {"null destination", true, 0, 2, av},
    };
    for (const Case &c : cases) {
        // The destinations start with values that no atom in the list holds, so a write on the
        // failure path would be noticed.
        t_atom_long l = 99;
        t_atom_float f = 99;
        double d = 99;
        t_symbol *s = gensym("keep");
        EXPECT_EQ(atom_arg_getlong(c.null_dest ? nullptr : &l, c.idx, c.ac, c.atoms), -1) << c.what;
        EXPECT_EQ(atom_arg_getfloat(c.null_dest ? nullptr : &f, c.idx, c.ac, c.atoms), -1) << c.what;
        EXPECT_EQ(atom_arg_getdouble(c.null_dest ? nullptr : &d, c.idx, c.ac, c.atoms), -1) << c.what;
        EXPECT_EQ(atom_arg_getsym(c.null_dest ? nullptr : &s, c.idx, c.ac, c.atoms), -1) << c.what;
        EXPECT_EQ(l, 99);
        EXPECT_EQ(f, 99.f);
        EXPECT_EQ(d, 99.0);
        EXPECT_EQ(s, gensym("keep"));
    }
}

// ---- Container class tests ----

TEST(AtomClassTests, TrueOnlyForObjectAtomsOfTheNamedClass) {
    FakeObject str("string"), arr("atomarray"), dict("dictionary"), other("foo");
    // Carries the right class name but no magic value, so atomisstring must answer 0 for it.
    FakeObject dead("string", false);
    struct Case { t_atom atom; t_atom_long is_string, is_array, is_dict; };
    const Case cases[] = {
        {O(&str.obj), 1, 0, 0},
        {O(&arr.obj), 0, 1, 0},
        {O(&dict.obj), 0, 0, 1},
        {O(&other.obj), 0, 0, 0},
        {O(&dead.obj), 0, 0, 0},
        {O(nullptr), 0, 0, 0},
        {S("string"), 0, 0, 0},
        {L(0), 0, 0, 0},
    };
    // Each atom goes through all three tests, so an answer for the wrong class is caught as well
    // as a missing one. The symbol atom "string" has the right text but is no object and must give
    // 0.
    for (const Case &c : cases) {
        EXPECT_EQ(atomisstring(&c.atom), c.is_string);
        EXPECT_EQ(atomisatomarray(&c.atom), c.is_array);
        EXPECT_EQ(atomisdictionary(&c.atom), c.is_dict);
    }
    EXPECT_EQ(atomisstring(nullptr), 0);
    EXPECT_EQ(atomisatomarray(nullptr), 0);
    EXPECT_EQ(atomisdictionary(nullptr), 0);
}

// ---- Output pairs: allocation and copying ----

TEST(AtomOutputPairs, AllocUsesTheCallersArrayOrAllocatesOne) {
    t_atom local[4];
    t_atom_long ac = 4;
    t_atom *av = local;
    // 7 is neither of the two possible answers, so the check below proves that the flag was
    // written and not merely left alone.
    char alloc = 7;
    EXPECT_EQ(atom_alloc(&ac, &av, &alloc), 0);
    EXPECT_EQ(alloc, 0);
    EXPECT_EQ(ac, 4);
    EXPECT_EQ(av, local);

    ac = 0;
    av = local; // a zero count means "allocate" even with a pointer
    EXPECT_EQ(atom_alloc(&ac, &av, &alloc), 0);
    EXPECT_EQ(alloc, 1);
    EXPECT_EQ(ac, 1);
    ASSERT_NE(av, local);
    atom_setlong(av, 1);
    // When the flag comes back as 1 the caller owns the array and must release it. When it is 0
    // the array is the caller's own storage and must not be freed.
    sysmem_freeptr(av);

    EXPECT_NE(atom_alloc(nullptr, &av, &alloc), 0);
}

TEST(AtomOutputPairs, AllocArrayChecksTheCallersCapacity) {
    t_atom local[4];
    struct Case { t_atom_long cap, n; t_zam_err result; t_atom_long count; };
    // With room for 4 and 3 wanted, the count drops to 3. With room for 2 and 3 wanted, the call
    // fails with -1 and leaves the count at 2; it does not fall back to allocating, as the flag
    // and the unchanged pointer show.
    const Case cases[] = {{4, 3, 0, 3}, {4, 4, 0, 4}, {2, 3, -1, 2}};
    for (const Case &c : cases) {
        t_atom_long ac = c.cap;
        t_atom *av = local;
        char alloc = 7;
        EXPECT_EQ(atom_alloc_array(c.n, &ac, &av, &alloc), c.result);
        EXPECT_EQ(alloc, 0);
        EXPECT_EQ(ac, c.count);
        EXPECT_EQ(av, local);
    }
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    char alloc = 0;
    EXPECT_EQ(atom_alloc_array(5, &ac, &av, &alloc), 0);
    EXPECT_EQ(alloc, 1);
    EXPECT_EQ(ac, 5);
    ASSERT_NE(av, nullptr);
    // Writing all five atoms touches the whole allocation, so one that is too small can be caught
    // by a memory checker.
    for (int i = 0; i < 5; i++) atom_setlong(av + i, i);
    sysmem_freeptr(av);
}

// Eight atoms still fit the local array of eight, and the ninth forces an allocation. Zero and
// negative sizes also get the local array, so those callers receive a usable pointer.
TEST(AtomOutputPairs, DynamicStartAllocatesOnlyBeyondTheLocalArray) {
    t_atom local[8];
    EXPECT_EQ(atom_dynamic_start(local, 8, 8), local);
    EXPECT_EQ(atom_dynamic_start(local, 8, 0), local);
    EXPECT_EQ(atom_dynamic_start(local, 8, -5), local);
    t_atom *big = atom_dynamic_start(local, 8, 9);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(big, local);
    for (int i = 0; i < 9; i++) atom_setlong(big + i, i);
    // The end call decides by comparing the two pointers: it frees the second only when it differs
    // from the local array, and it accepts null. It must therefore be given the same local array
    // as the start call.
    atom_dynamic_end(local, big);   // freed (the sanitizer build sees a leak otherwise)
    atom_dynamic_end(local, local); // not freed
    atom_dynamic_end(local, nullptr);
}

TEST(AtomOutputPairs, CopyatomsNeverWritesPastTheCallersCount) {
    t_atom src[3] = {L(1), L(2), L(3)};
    // The array has three atoms but the count passed in is 2, so the third acts as a guard that
    // must survive the copy.
    t_atom dst[3] = {L(0), L(0), S("guard")};
    t_atom_long ac = 2;
    t_atom *av = dst;
    // Three atoms are offered to room for two. The surplus is dropped without an error: the result
    // is 0 and the count stays 2.
    EXPECT_EQ(copyatoms(3, src, &ac, &av), 0);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(dst[1].a_w.w_long, 2);
    EXPECT_EQ(dst[2].a_w.w_sym, gensym("guard"));

    // A zero count with a null pointer asks for an allocation of the needed size, which the caller
    // then frees.
    ac = 0;
    av = nullptr;
    EXPECT_EQ(copyatoms(3, src, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(same_atom(av[i], src[i]));
    sysmem_freeptr(av);

    EXPECT_EQ(copyatoms(3, src, nullptr, &av), -1);
    EXPECT_EQ(copyatoms(3, src, &ac, nullptr), -1);
}

// ---- Array conversions ----

TEST(AtomArrays, SettersConvertTheSmallerCountAndReportSurplusValues) {
    t_atom av[3];
    const t_atom_long longs[4] = {1, 2, 3, 4};
    // The -1 does not mean that nothing was done. The first three values are stored and only the
    // fourth is dropped, as the next check shows.
    EXPECT_EQ(atom_setlong_array(3, av, 4, longs), -1); // values outnumber the atoms
    EXPECT_EQ(av[2].a_w.w_long, 3);
    EXPECT_EQ(atom_setlong_array(3, av, 2, longs), 0);

    // 200 must come out as 200; read as a signed byte it would turn into -56.
    const unsigned char chars[2] = {200, 7};
    EXPECT_EQ(atom_setchar_array(3, av, 2, chars), 0);
    EXPECT_EQ(av[0].a_type, A_LONG);
    EXPECT_EQ(av[0].a_w.w_long, 200);

    const double doubles[1] = {0.1};
    EXPECT_EQ(atom_setdouble_array(3, av, 1, doubles), 0);
    EXPECT_EQ(av[0].a_type, A_FLOAT);
    EXPECT_EQ(av[0].a_w.w_float, 0.1f);

    const float floats[1] = {2.5f};
    EXPECT_EQ(atom_setfloat_array(3, av, 1, floats), 0);
    EXPECT_EQ(av[0].a_w.w_float, 2.5f);

    t_symbol *const syms[1] = {gensym("s")};
    EXPECT_EQ(atom_setsym_array(3, av, 1, syms), 0);
    EXPECT_EQ(av[0].a_w.w_sym, gensym("s"));

    void *const objs[1] = {av};
    EXPECT_EQ(atom_setobj_array(3, av, 1, objs), 0);
    EXPECT_EQ(av[0].a_type, A_OBJ);

    const t_atom atoms[1] = {T(A_SEMI)};
    EXPECT_EQ(atom_setatom_array(3, av, 1, atoms), 0);
    EXPECT_EQ(av[0].a_type, A_SEMI);
}

// The counts come in pairs, atoms first and then values, and the smaller one decides how many are
// converted. Surplus atoms give -1, but the values that fit are still written.
TEST(AtomArrays, GettersConvertTheSmallerCountAndReportSurplusAtoms) {
    const t_atom av[3] = {L(300), F(2.5), S("x")};
    t_atom_long longs[2] = {0, 0};
    PostCapture posts;
    EXPECT_EQ(atom_getlong_array(2, av, 2, longs), 0);
    EXPECT_EQ(longs[0], 300);
    EXPECT_EQ(longs[1], 2);
    t_atom_long one[1] = {0};
    EXPECT_EQ(atom_getlong_array(3, av, 1, one), -1); // atoms outnumber the values
    EXPECT_EQ(one[0], 300);

    unsigned char chars[1] = {0};
    EXPECT_EQ(atom_getchar_array(1, av, 1, chars), 0);
    // This getter keeps the low byte, so 300 becomes 44. atom_getcharfix clips the same atom to
    // 255.
    EXPECT_EQ(chars[0], 300 & 0xFF);

    double doubles[2] = {0, 0};
    EXPECT_EQ(atom_getdouble_array(2, av, 2, doubles), 0);
    EXPECT_EQ(doubles[1], 2.5);
    float floats[2] = {0, 0};
    EXPECT_EQ(atom_getfloat_array(2, av, 2, floats), 0);
    EXPECT_EQ(floats[0], 300.f);

    t_symbol *syms[3] = {};
    EXPECT_EQ(atom_getsym_array(3, av, 3, syms), 0);
    EXPECT_EQ(syms[0], gensym(""));
    EXPECT_EQ(syms[2], gensym("x"));

    // Starts as a non-null pointer so that the null found below must have been written by the
    // getter: a long atom holds no object.
    void *objs[1] = {&chars};
    EXPECT_EQ(atom_getobj_array(1, av, 1, objs), 0);
    EXPECT_EQ(objs[0], nullptr);

    t_atom copy[3];
    EXPECT_EQ(atom_getatom_array(3, av, 3, copy), 0);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(same_atom(copy[i], av[i]));
}

// A zero or negative count is a successful call that does nothing, while a null array with a
// positive count is an error. In both cases the other array keeps its contents.
TEST(AtomArrays, NothingHappensForEmptyCountsOrNullPointers) {
    t_atom av[1] = {L(5)};
    t_atom_long vals[1] = {9};
    EXPECT_EQ(atom_setlong_array(0, av, 1, vals), 0);
    EXPECT_EQ(atom_setlong_array(1, av, -1, vals), 0);
    EXPECT_EQ(av[0].a_w.w_long, 5);
    EXPECT_NE(atom_setlong_array(1, nullptr, 1, vals), 0);
    EXPECT_NE(atom_setlong_array(1, av, 1, nullptr), 0);
    EXPECT_EQ(av[0].a_w.w_long, 5);
    EXPECT_NE(atom_getlong_array(1, av, 1, nullptr), 0);
    EXPECT_EQ(atom_getlong_array(0, av, 1, vals), 0);
    EXPECT_EQ(vals[0], 9);
}

// ---- Comparison and clamping ----

TEST(AtomEqual, ComparesSymbolsLongsAndFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Never given a value, because only its address is used, as the payload of an object atom.
    int obj;
    struct Case { t_atom a, b; t_atom_long equal; };
    // A long and a float are compared as floats, in either order. 16777217 is 2^24 + 1, which a
    // 32-bit float cannot hold; it rounds to 16777216 and so counts as equal. Object, semicolon
    // and dollar atoms give 0 even against themselves, and NaN follows the usual rule of never
    // equalling anything.
    const Case cases[] = {
        {S("a"), S("a"), 1},
        {S("a"), S("b"), 0},
        {L(2), L(2), 1},
        {L(2), L(3), 0},
        {L(2), F(2.0), 1},
        {F(2.0), L(2), 1},
        {L(2), F(2.5), 0},
        {L(16777217), F(16777216.0), 1}, // the long converted to a float
        {F(1.5), F(1.5), 1},
        {F(nan), F(nan), 0},
        {O(&obj), O(&obj), 0},
        {S("1"), L(1), 0},
        {T(A_SEMI), T(A_SEMI), 0},
        {T(A_DOLLAR, 1), T(A_DOLLAR, 1), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(atom_equal(&c.a, &c.b), c.equal);
}

TEST(AtomConstrain, ClampsBetweenOptionalBounds) {
    // An atom that is not a number stands for a missing bound, so that side is left unlimited.
    const t_atom none = T(A_NOTHING);
    struct Case { t_atom_long v; t_atom lo, hi; t_atom_long expect; };
    // When the bounds are crossed, as with 3 between 5 and 1, the result is 5 and the upper bound
    // is not applied afterwards. A float bound is truncated for the long result, so 7 against an
    // upper bound of 6.5 gives 6.
    const Case cases[] = {
        {5, L(0), L(10), 5},
        {-5, L(0), L(10), 0},
        {50, L(0), L(10), 10},
        {-5, none, L(10), -5},
        {50, L(0), none, 50},
        {50, none, none, 50},
        {3, L(5), L(1), 5},      // below the lower bound: the lower bound wins
        {7, F(2.5), F(6.5), 6},  // float bounds are taken by value
    };
    for (const Case &c : cases) EXPECT_EQ(aconstrain(c.v, &c.lo, &c.hi), c.expect) << c.v;

    struct FCase { double v; t_atom lo, hi; double expect; };
    const FCase fcases[] = {
        {0.5, F(0), F(1), 0.5},
        {-0.5, F(0), F(1), 0.0},
        {1.5, F(0), F(1), 1.0},
        {1.5, F(0), none, 1.5},
        {-9.0, L(-2), L(2), -2.0}, // long bounds are taken by value
    };
    for (const FCase &c : fcases) EXPECT_EQ(fconstrain(c.v, &c.lo, &c.hi), c.expect) << c.v;
}

// ---- Dollar atoms and argument replacement ----

TEST(AtomDedollar, DollarAtomsBecomeNumberSignSymbols) {
    // The numbered dollar atom and the dollar symbol both become plain symbols that start with
    // '#'. A long passes through unchanged, and null is accepted.
    t_atom d = T(A_DOLLAR, 1), ds = DS("1abc"), l = L(4);
    atom_dedollar(&d);
    atom_dedollar(&ds);
    atom_dedollar(&l);
    atom_dedollar(nullptr);
    EXPECT_TRUE(same_atom(d, S("#1")));
    EXPECT_TRUE(same_atom(ds, S("#1abc")));
    EXPECT_TRUE(same_atom(l, L(4)));
    // The marker and 400 letters would make 401 characters. The resulting name is cut to 255,
    // while its type still becomes A_SYM.
    std::string longname(400, 'n');
    t_atom big = DS(longname.c_str());
    atom_dedollar(&big);
    ASSERT_EQ(big.a_type, A_SYM);
    EXPECT_EQ(std::strlen(big.a_w.w_sym->s_name), 255u);
}

TEST(AtomReplacearg, ReplacesNumberedArguments) {
    // Arguments are numbered from 0, so "#0" is the long 3, "#1" is "second" and "#2" is missing
    // when the count is 2.
    const t_atom args[2] = {L(3), S("second")};
    struct Case {
        const char *what; t_atom atom; char ch; char keepname; t_atom_long argc;
        t_atom_long replaced; t_atom expect;
    };
    // A marker and number alone take the argument whole, with its type. If text follows, the two
    // are joined into a symbol, so "#0abc" gives "3abc". For a missing argument keepname chooses
    // between the name and a zero, as in "#5x" or "0x". Names kept from dollar atoms are written
    // with '#', not '$'. The return value is 1 even when the argument is missing, and 0 only when
    // the atom is not a reference for the given marker.
    const Case cases[] = {
        {"missing argument, name kept", S("#2"), '#', 1, 2, 1, S("#2")},
        {"missing argument, name dropped", S("#2"), '#', 0, 2, 1, L(0)},
        {"present argument copied whole", S("#1"), '#', 0, 2, 1, S("second")},
        {"argument text followed by the rest", S("#0abc"), '#', 0, 2, 1, S("3abc")},
        {"missing argument with text, name kept", S("#5x"), '#', 1, 2, 1, S("#5x")},
        {"missing argument with text, name dropped", S("#5x"), '#', 0, 2, 1, S("0x")},
        {"letter after the marker", S("#a"), '#', 1, 2, 0, S("#a")},
        {"marker alone", S("#"), '#', 1, 2, 0, S("#")},
        {"other marker", S("$1"), '#', 1, 2, 0, S("$1")},
        {"dollar atom, missing, name dropped", T(A_DOLLAR, 1), '$', 0, 1, 1, L(0)},
        {"dollar atom, missing, name kept", T(A_DOLLAR, 1), '$', 1, 1, 1, S("#1")},
        {"dollar atom present", T(A_DOLLAR, 0), '$', 0, 1, 1, L(3)},
        {"negative dollar is missing", T(A_DOLLAR, -1), '$', 1, 2, 1, S("#-1")},
        {"dollar symbol", DS("0x"), '$', 0, 2, 1, S("3x")},
        {"dollar symbol, missing, name kept", DS("7x"), '$', 1, 2, 1, S("#7x")},
        {"dollar atom with another marker", T(A_DOLLAR, 0), '#', 0, 2, 0, T(A_DOLLAR, 0)},
        {"long left alone", L(9), '$', 0, 2, 0, L(9)},
        {"no arguments at all", S("#1"), '#', 0, 0, 1, L(0)},
    };
    for (const Case &c : cases) {
        // The replacement is done in place, so each case works on a copy of its table entry.
        t_atom a = c.atom;
        EXPECT_EQ(atom_replacearg(&a, c.argc, args, c.ch, c.keepname, 0), c.replaced) << c.what;
        EXPECT_TRUE(same_atom(a, c.expect)) << c.what << ": got " << atom_string(&a);
    }
    EXPECT_EQ(atom_replacearg(nullptr, 2, args, '#', 0, 0), 0);
}

TEST(AtomReplacearg, ReplacementTextIsBounded) {
    std::string rest(40000, 'r');
    // The argument supplies 32,000 characters and the text after "#0" another 32,000. The joined
    // 64,000 are cut to 32,767, and the call still reports a replacement.
    std::string name = "#0" + rest.substr(0, 32000);
    std::string big(32000, 'b');
    const t_atom args[1] = {S(big.c_str())};
    t_atom a = S(name.c_str());
    EXPECT_EQ(atom_replacearg(&a, 1, args, '#', 0, 0), 1);
    ASSERT_EQ(a.a_type, A_SYM);
    EXPECT_EQ(std::strlen(a.a_w.w_sym->s_name), 32767u);
}

TEST(AtomReplacearg, ObjectOutsideAPatcherIsRefused) {
    // A bare object that belongs to no patcher has no arguments to draw on, so the call gives -1
    // and the atom keeps its text.
    FakeObject x("foo");
    t_atom av[1] = {S("#1")};
    EXPECT_EQ(object_replaceargs(&x.obj, 1, av, '#', 0), -1);
    EXPECT_TRUE(same_atom(av[0], S("#1")));
}

// ---- Format strings ----

TEST(AtomSetformat, BuildsAtomsFromEachFormatCharacter) {
    const char *texts[2] = {"text", nullptr};
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The capital letter Z takes two arguments, a count and an array, and makes one atom per
    // entry, so four letters yield five atoms. A null string becomes the symbol "<NULL>". The
    // casts matter because variadic arguments are not converted: each must already have the type
    // that its format letter reads.
    ASSERT_EQ(atom_setformat(&ac, &av, "lfsZ", static_cast<t_atom_long>(1), 2.5, gensym("sym"),
                             static_cast<t_atom_long>(2), texts), 0);
    ASSERT_EQ(ac, 5);
    const t_atom expect[5] = {L(1), F(2.5), S("sym"), S("text"), S("<NULL>")};
    for (int i = 0; i < 5; i++) EXPECT_TRUE(same_atom(av[i], expect[i])) << i;
    sysmem_freeptr(av);

    const t_atom one = S("copied");
    const t_atom_long longs[2] = {7, 8};
    const double doubles[1] = {0.25};
    const unsigned char chars[2] = {65, 250};
    int obj;
    ac = 0;
    av = nullptr;
    // The '?' makes no atom and takes no argument, so the second 'a' reads the null pointer that
    // follows &one, and a null atom becomes the long 0. The letters L, D and C each take a count
    // and an array. Eleven letters thus give twelve atoms.
    ASSERT_EQ(atom_setformat(&ac, &av, "ca?aozzLDCo", 'A', &one, static_cast<const t_atom *>(nullptr),
                             &obj, "zed", static_cast<const char *>(nullptr), static_cast<t_atom_long>(2), longs,
                             static_cast<t_atom_long>(1), doubles, static_cast<t_atom_long>(2), chars,
                             static_cast<void *>(nullptr)),
              0);
    const t_atom expect2[] = {L(65), S("copied"), L(0), O(&obj), S("zed"), S("<NULL>"), L(7), L(8),
                              F(0.25), L(65), L(250), O(nullptr)};
    ASSERT_EQ(ac, static_cast<t_atom_long>(sizeof expect2 / sizeof expect2[0]));
    for (t_atom_long i = 0; i < ac; i++) EXPECT_TRUE(same_atom(av[i], expect2[i])) << i;
    sysmem_freeptr(av);
}

TEST(AtomSetformat, NeverWritesPastTheCallersArray) {
    // The calls below are told of three atoms, and the fourth is the guard. It must still hold its
    // symbol after each of them.
    t_atom dst[4];
    atom_setsym(&dst[3], gensym("guard"));
    const t_atom_long longs[5] = {1, 2, 3, 4, 5};
    t_atom_long ac = 3;
    t_atom *av = dst;
    // Five values are offered to three places. The result is 0 and the count stays 3, so a caller
    // learns nothing of the cut from the return value.
    ASSERT_EQ(atom_setformat(&ac, &av, "L", static_cast<t_atom_long>(5), longs), 0);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(av, dst);
    EXPECT_EQ(dst[2].a_w.w_long, 3);
    EXPECT_EQ(dst[3].a_w.w_sym, gensym("guard"));

    // Set again before each call because the count is also an output.
    ac = 3;
    ASSERT_EQ(atom_setformat(&ac, &av, "llll", static_cast<t_atom_long>(1), static_cast<t_atom_long>(2),
                             static_cast<t_atom_long>(3), static_cast<t_atom_long>(4)),
              0);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(dst[3].a_w.w_sym, gensym("guard"));

    ac = 3;
    // The text is split into one atom per word. With one place taken by the 9, only "a" and "b"
    // fit, so the limit also holds in the middle of a single format letter.
    ASSERT_EQ(atom_setformat(&ac, &av, "lp", static_cast<t_atom_long>(9), "a b c d e"), 0);
    EXPECT_EQ(ac, 3);
    EXPECT_TRUE(same_atom(dst[1], S("a")));
    EXPECT_TRUE(same_atom(dst[2], S("b")));
    EXPECT_EQ(dst[3].a_w.w_sym, gensym("guard"));
}

TEST(AtomSetformat, ParsedTextAndEmptySources) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Parsing gives each word its own type: 1 is a long, "two" a symbol and 3.5 a float. The 'b'
    // is given a null buffer and adds nothing, which leaves three atoms.
    ASSERT_EQ(atom_setformat(&ac, &av, "pb", "1 two 3.5", static_cast<void *>(nullptr)), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_TRUE(same_atom(av[0], L(1)));
    EXPECT_TRUE(same_atom(av[1], S("two")));
    EXPECT_TRUE(same_atom(av[2], F(3.5)));
    sysmem_freeptr(av);

    // Nothing made: the count is 0 and the pointer is left as it was.
    t_atom marker;
    ac = 0;
    av = &marker;
    ASSERT_EQ(atom_setformat(&ac, &av, "xyp", ""), 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, &marker);

    // Null outputs: nothing happens.
    EXPECT_EQ(atom_setformat(nullptr, &av, "l", static_cast<t_atom_long>(1)), 0);
}

TEST(AtomSetformat, CutsAtTheInternalLimit) {
    // One long and 3,000 more would make 3,001 atoms. The list stops at 2,048 and the call still
    // returns 0, so the last atom, at index 2047, comes from the array.
    std::vector<t_atom_long> longs(3000, 4);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(atom_setformat(&ac, &av, "lL", static_cast<t_atom_long>(1), static_cast<t_atom_long>(3000),
                             longs.data()),
              0);
    EXPECT_EQ(ac, 2048);
    EXPECT_EQ(av[2047].a_w.w_long, 4);
    sysmem_freeptr(av);
}

TEST(AtomGetformat, ReadsAtomsIntoVariables) {
    int obj;
    // One list serves three calls: the first eight atoms match the mixed format, the three from
    // index 8 feed the L and the two from index 11 feed the Z.
    const t_atom av[] = {L(300), F(2.5), F(0.1), L(7), S("s"), O(&obj), S("zz"), T(A_SEMI),
                         L(1), L(2), L(3), S("p"), S("q")};
    const t_atom_long ac = sizeof av / sizeof av[0];
    char c = 0;
    float f = 0;
    double d = 0;
    t_atom_long l = 0;
    t_symbol *s = nullptr;
    void *o = nullptr;
    const char *z = nullptr;
    t_atom a;
    t_atom_long longs[5] = {0, 0, 0, 0, -1};
    const char *names[4] = {nullptr, nullptr, nullptr, "untouched"};
    // As when building, '?' is skipped without using up an atom, so 'l' reads the 7. The format
    // names eight destinations for thirteen atoms, and the surplus is no error. The char
    // destination keeps only the low byte of 300.
    ASSERT_EQ(atom_getformat(ac, av, "cfd?lsoza", &c, &f, &d, &l, &s, &o, &z, &a), 0);
    EXPECT_EQ(static_cast<unsigned char>(c), 300 & 0xFF);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, static_cast<double>(0.1f));
    EXPECT_EQ(l, 7);
    EXPECT_EQ(s, gensym("s"));
    EXPECT_EQ(o, &obj);
    EXPECT_STREQ(z, "zz");
    EXPECT_EQ(a.a_type, A_SEMI);

    // The array has room for five but only three atoms are left, so the smaller number decides.
    // The 0 and the -1 behind them show that the remaining places are not cleared.
    ASSERT_EQ(atom_getformat(3, av + 8, "L", static_cast<t_atom_long>(5), longs), 0);
    EXPECT_EQ(longs[2], 3);
    EXPECT_EQ(longs[3], 0); // only as many as there are atoms
    EXPECT_EQ(longs[4], -1);

    // Two atoms are available for a stated size of three. The fourth pointer lies outside that
    // size and must not change.
    ASSERT_EQ(atom_getformat(2, av + 11, "Z", static_cast<t_atom_long>(3), names), 0);
    EXPECT_STREQ(names[0], "p");
    EXPECT_STREQ(names[1], "q");
    EXPECT_STREQ(names[3], "untouched");
}

TEST(AtomGetformat, NullDestinationsConsumeAtoms) {
    const t_atom av[3] = {L(1), L(2), L(3)};
    t_atom_long x = 0, y = 0;
    // A null destination skips as many atoms as it would have read: one for the 'l' and one for
    // the L with count 1. The last 'l' therefore receives the third atom.
    ASSERT_EQ(atom_getformat(3, av, "lLl", static_cast<t_atom_long *>(nullptr), static_cast<t_atom_long>(1),
                             static_cast<t_atom_long *>(nullptr), &x),
              0);
    EXPECT_EQ(x, 3);
    // Reading stops when the atoms run out; later destinations are untouched.
    ASSERT_EQ(atom_getformat(1, av, "ll", &x, &y), 0);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
}

// The three builders treat missing sources differently: an absent buffer is an empty list and
// succeeds, while an absent object is an error.
TEST(AtomBuilders, EmptySourcesAndNullOutputs) {
    t_atom local[2];
    t_atom_long ac = 2;
    t_atom *av = local;
    EXPECT_EQ(atom_setbinbuf(&ac, &av, nullptr), 0); // an absent buffer is empty
    // The count is set to 0, but the caller's array pointer is kept.
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, local);

    ac = 0;
    av = nullptr;
    EXPECT_NE(atom_setobjval(&ac, &av, nullptr), 0); // no object, no value
    EXPECT_NE(atom_setattrval(&ac, &av, gensym("size"), nullptr), 0);
    EXPECT_EQ(av, nullptr);

    // Without somewhere to put the result the calls return 0 and do nothing. This takes precedence
    // over the missing object, which gave an error above when both outputs were present.
    EXPECT_EQ(atom_setbinbuf(nullptr, &av, nullptr), 0);
    EXPECT_EQ(atom_setobjval(&ac, nullptr, nullptr), 0);
    EXPECT_EQ(atom_setattrval(nullptr, nullptr, nullptr, nullptr), 0);
}
