// Atom arrays and string objects: copies, ownership of the objects in the
// atoms, indexing, growing and shrinking, and the texts of strings.
#include "dict_test_probe.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Checks what atom arrays and string objects copy, what they own and how they answer bad or null
// arguments. The builders make single atoms, while of_longs and longs turn a list of integers into
// an array and back, so that contents compare in one line. Tests of ownership put probe objects
// into the atoms and read the probe's counters of clones and frees, which they reset first. The
// string tests follow a text through copying, handing over of buffers and conversion to and from
// atoms.
t_atom lng(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom sym(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
t_atom obj(void *o) {
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

std::vector<t_atom_long> longs(t_atomarray *aa) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // This lends out the array's own block, so it is read at once and not freed. An empty array
    // gives a count of 0 and the loop does not run.
    atomarray_getatoms(aa, &ac, &av);
    std::vector<t_atom_long> v;
    for (t_atom_long i = 0; i < ac; ++i) v.push_back(atom_getlong(&av[i]));
    return v;
}

t_atomarray *of_longs(std::vector<t_atom_long> v) {
    std::vector<t_atom> atoms;
    for (t_atom_long x : v) atoms.push_back(lng(x));
    // The vector is gone after the return, so this relies on atomarray_new copying the atoms.
    return atomarray_new(static_cast<t_atom_long>(atoms.size()), atoms.data());
}

} // namespace

// ---------------------------------------------------------------------------
// Making and copying arrays.
// ---------------------------------------------------------------------------
TEST(AtomarrayMake, HoldsCopiesOfTheAtomsWithFlagsZero) {
    t_atom src[3] = {lng(1), lng(2), lng(3)};
    t_atomarray *aa = atomarray_new(3, src);
    ASSERT_NE(aa, nullptr);
    // A change to the source after the array was made must not show in it.
    src[0] = lng(99);
    EXPECT_EQ(longs(aa), (std::vector<t_atom_long>{1, 2, 3}));
    EXPECT_EQ(atomarray_getflags(aa), 0);
    EXPECT_TRUE(object_classname_compare(aa, gensym("atomarray")));
    object_free(aa);
}

TEST(AtomarrayMake, NoAtomsGiveAnEmptyArray) {
    t_atom a = lng(1);
    struct Case {
        const char *name;
        t_atom_long ac;
        t_atom *av;
    } cases[] = {{"zero count", 0, &a}, {"negative count", -3, &a}, {"null atoms", 4, nullptr}};
    for (const Case &c : cases) {
        t_atomarray *aa = atomarray_new(c.ac, c.av);
        ASSERT_NE(aa, nullptr) << c.name;
        // Both start with wrong values, so the checks prove that the call itself sets them to 0
        // and null.
        t_atom_long ac = 7;
        t_atom *av = &a;
        EXPECT_EQ(atomarray_getatoms(aa, &ac, &av), 0) << c.name;
        EXPECT_EQ(ac, 0) << c.name;
        EXPECT_EQ(av, nullptr) << c.name;
        object_free(aa);
    }
}

TEST(AtomarrayCopy, DuplicateIsShallowCloneIsDeep) {
    probe::reset();
    t_object *p = probe::clonable(7);
    t_atom atoms[2] = {lng(5), obj(p)};
    t_atomarray *aa = atomarray_new(2, atoms);
    // From here on the array owns p, so the test must not free it.
    atomarray_flags(aa, ATOMARRAY_FLAG_FREECHILDREN);

    // The duplicate holds the same object pointer but drops the flag. If it kept the flag, freeing
    // both arrays would free p twice.
    t_atomarray *dup = atomarray_duplicate(aa);
    t_atom a;
    ASSERT_EQ(atomarray_getindex(dup, 1, &a), 0);
    EXPECT_EQ(atom_getobj(&a), p);
    EXPECT_EQ(atomarray_getflags(dup), 0);
    object_free(dup);
    EXPECT_EQ(probe::freed(), 0);

    // The clone holds an object of its own, at another address but with the id 7 carried over, so
    // it can keep the flag.
    t_atomarray *cl = atomarray_clone(aa);
    EXPECT_EQ(atomarray_getflags(cl), ATOMARRAY_FLAG_FREECHILDREN);
    ASSERT_EQ(atomarray_getindex(cl, 1, &a), 0);
    EXPECT_NE(atom_getobj(&a), p);
    EXPECT_EQ(static_cast<probe::Probe *>(atom_getobj(&a))->id, 7);
    EXPECT_EQ(probe::cloned(), 1);
    // Each array frees its own object.
    object_free(cl);
    EXPECT_EQ(probe::freed(), 1);
    object_free(aa);
    EXPECT_EQ(probe::freed(), 2);
}

TEST(AtomarrayCopy, CloneReplacesWhatCannotBeClonedByANullObject) {
    probe::reset();
    t_object *p = probe::plain();
    t_atom atoms[2] = {obj(p), obj(nullptr)};
    t_atomarray *aa = atomarray_new(2, atoms);
    // The messages arrive on standard output, so the capture surrounds just the clone call.
    testing::internal::CaptureStdout();
    t_atomarray *cl = atomarray_clone(aa);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("atomarray_clone: non-clonable entity; class is dicttest_plain"), std::string::npos) << out;
    EXPECT_NE(out.find("atomarray_clone: non-clonable entity; class is <NULL>"), std::string::npos) << out;
    t_atom a;
    // The clone keeps both places and their object type, so later atoms would not shift; only the
    // pointers become null.
    for (t_atom_long i = 0; i < 2; ++i) {
        ASSERT_EQ(atomarray_getindex(cl, i, &a), 0);
        EXPECT_EQ(atom_gettype(&a), A_OBJ);
        EXPECT_EQ(atom_getobj(&a), nullptr);
    }
    object_free(cl);
    object_free(aa);
    // The array was never flagged, so p still belongs to the test.
    object_free(p);
}

// ---------------------------------------------------------------------------
// Ownership of the objects in the atoms.
// ---------------------------------------------------------------------------
TEST(AtomarrayOwnership, FreeingFreesTheObjectsOnlyWhenFlagged) {
    for (t_atom_long flags : {t_atom_long(0), t_atom_long(ATOMARRAY_FLAG_FREECHILDREN)}) {
        probe::reset();
        t_object *p = probe::clonable();
        t_atom a = obj(p);
        t_atomarray *aa = atomarray_new(1, &a);
        atomarray_flags(aa, flags);
        object_free(aa);
        EXPECT_EQ(probe::freed(), flags ? 1 : 0) << "flags " << flags;
        // Without the flag p has outlived the array and is freed here; with it, a second free
        // would hit a dead object.
        if (!flags) object_free(p);
    }
}

TEST(AtomarrayOwnership, ReplacingRemovingAndClearingNeverFreeTheObjects) {
    probe::reset();
    t_object *p = probe::clonable();
    t_atom a = obj(p);
    // These are three ways to take p out of an array that owns its objects. Once it is out,
    // freeing the array no longer reaches it, so whoever removes an object has to free it.
    const std::vector<std::pair<const char *, std::function<void(t_atomarray *)>>> ops = {
        {"setatoms", [](t_atomarray *aa) { t_atom b = lng(1); atomarray_setatoms(aa, 1, &b); }},
        {"chuckindex", [](t_atomarray *aa) { atomarray_chuckindex(aa, 0); }},
        {"clear", [](t_atomarray *aa) { atomarray_clear(aa); }},
    };
    // The same p goes into a new array in each round, which works only because no round frees it.
    for (const auto &op : ops) {
        t_atomarray *aa = atomarray_new(1, &a);
        atomarray_flags(aa, ATOMARRAY_FLAG_FREECHILDREN);
        op.second(aa);
        object_free(aa);
        EXPECT_EQ(probe::freed(), 0) << op.first;
    }
    object_free(p);
}

// ---------------------------------------------------------------------------
// Indexing, growing and shrinking.
// ---------------------------------------------------------------------------
TEST(AtomarrayIndex, OnlyIndicesInsideTheArrayAreRead) {
    t_atomarray *aa = of_longs({10, 20, 30});
    struct Case {
        t_atom_long index;
        t_zam_err result;
        t_atom_long value;
    } cases[] = {{-1, -1, -5}, {0, 0, 10}, {2, 0, 30}, {3, -1, -5}, {INT32_MAX, -1, -5}};
    for (const Case &c : cases) {
        // Starting at -5 shows that a refused read leaves the output alone. Index 2 is the last
        // valid one and 3 the first outside.
        t_atom out = lng(-5);
        EXPECT_EQ(atomarray_getindex(aa, c.index, &out), c.result) << c.index;
        EXPECT_EQ(atom_getlong(&out), c.value) << c.index;
    }
    EXPECT_EQ(atomarray_getindex(aa, 0, nullptr), -1);
    object_free(aa);
}

TEST(AtomarrayGrow, AppendingFillsAnEmptyArrayAndGrowsAFullOne) {
    t_atomarray *aa = atomarray_new(0, nullptr);
    t_atom a = lng(1);
    EXPECT_EQ(atomarray_appendatom(aa, &a), 0);
    EXPECT_EQ(longs(aa), (std::vector<t_atom_long>{1}));
    t_atom more[2] = {lng(2), lng(3)};
    EXPECT_EQ(atomarray_appendatoms(aa, 2, more), 0);
    EXPECT_EQ(longs(aa), (std::vector<t_atom_long>{1, 2, 3}));
    // The array's own atoms can be appended to it.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(aa, &ac, &av);
    // The source lies in the very block that may have to grow, so the append must not read it
    // through a pointer that growing has made stale. Three atoms become six, the second half
    // repeating the first.
    EXPECT_EQ(atomarray_appendatoms(aa, ac, av), 0);
    EXPECT_EQ(longs(aa), (std::vector<t_atom_long>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(atomarray_getsize(aa), 6);
    object_free(aa);
}

TEST(AtomarrayShrink, ChuckIndexShiftsTheRestDown) {
    struct Case {
        std::vector<t_atom_long> start;
        t_atom_long index;
        std::vector<t_atom_long> after;
    } cases[] = {
        {{1, 2, 3}, 0, {2, 3}}, {{1, 2, 3}, 1, {1, 3}}, {{1, 2, 3}, 2, {1, 2}},
        {{1, 2, 3}, 3, {1, 2, 3}}, {{1, 2, 3}, -1, {1, 2, 3}}, {{4}, 0, {}},
    };
    // Index 3 is one past the end and -1 lies before the start; both leave the array as it was.
    // Removing the sole atom leaves an array of size 0 that can still be read.
    for (const Case &c : cases) {
        t_atomarray *aa = of_longs(c.start);
        atomarray_chuckindex(aa, c.index);
        EXPECT_EQ(longs(aa), c.after) << "index " << c.index;
        EXPECT_EQ(atomarray_getsize(aa), static_cast<t_atom_long>(c.after.size()));
        object_free(aa);
    }
}

TEST(AtomarrayCopyatoms, CopiesIntoANewBlockOrTheCallersArray) {
    t_atomarray *aa = of_longs({4, 5});
    // A count of 0 with a null pointer asks for a new block. It must differ from the array's own,
    // because the caller frees it.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(atomarray_copyatoms(aa, &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    t_atom_long own = 0;
    t_atom *block = nullptr;
    atomarray_getatoms(aa, &own, &block);
    EXPECT_NE(av, block);
    EXPECT_EQ(atom_getlong(&av[1]), 5);
    sysmem_freeptr(av);
    // The same through the value interface of objects.
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_getvalueof(aa, &ac, &av), 0);
    EXPECT_EQ(ac, 2);
    if (av) sysmem_freeptr(av);
    // Setting the value replaces the whole contents: the two old atoms give way to one.
    t_atom set[1] = {lng(9)};
    EXPECT_EQ(object_setvalueof(aa, 1, set), 0);
    EXPECT_EQ(longs(aa), (std::vector<t_atom_long>{9}));
    object_free(aa);
}

TEST(AtomarrayReplace, PoundArgumentsAreReplaced) {
    t_atom atoms[3] = {sym("#1"), sym("plain"), sym("#2")};
    t_atomarray *aa = atomarray_new(3, atoms);
    // "#0" names the first argument.
    t_atom args[3] = {sym("zero"), lng(11), sym("two")};
    // As counting starts at 0, "#1" takes the second argument and becomes the long 11, so an
    // atom's type can change too. The result 1 says that something was replaced, not how much,
    // since two atoms were. The second call finds no such symbol left and gives 0.
    EXPECT_EQ(atomarray_replacepoundargs(aa, 3, args), 1);
    t_atom a;
    atomarray_getindex(aa, 0, &a);
    EXPECT_EQ(atom_getlong(&a), 11);
    atomarray_getindex(aa, 2, &a);
    EXPECT_EQ(atom_getsym(&a), gensym("two"));
    EXPECT_EQ(atomarray_replacepoundargs(aa, 3, args), 0);
    object_free(aa);
}

TEST(AtomarrayNull, ANullArrayAnswersFailureQuietly) {
    // Collects what is posted while it lives; the last check wants none, so failure shows in the
    // results alone.
    PostCapture posts;
    t_atom a = lng(1);
    // These start with values of their own, so the later checks show that failed calls leave the
    // outputs alone.
    t_atom_long ac = 3;
    t_atom *av = &a;
    EXPECT_EQ(atomarray_getatoms(nullptr, &ac, &av), -1);
    EXPECT_EQ(atomarray_copyatoms(nullptr, &ac, &av), -1);
    EXPECT_EQ(atomarray_setatoms(nullptr, 1, &a), -1);
    EXPECT_EQ(atomarray_getindex(nullptr, 0, &a), -1);
    EXPECT_EQ(atomarray_appendatom(nullptr, &a), -1);
    EXPECT_EQ(atomarray_appendatoms(nullptr, 1, &a), -1);
    // Size and flags have no failure code: a null array looks the same as an empty one without
    // flags.
    EXPECT_EQ(atomarray_getsize(nullptr), 0);
    EXPECT_EQ(atomarray_getflags(nullptr), 0);
    EXPECT_EQ(atomarray_duplicate(nullptr), nullptr);
    EXPECT_EQ(atomarray_clone(nullptr), nullptr);
    EXPECT_EQ(atomarray_replacepoundargs(nullptr, 1, &a), 0);
    EXPECT_EQ(atomarray_serializeblob(nullptr, nullptr), -1);
    atomarray_chuckindex(nullptr, 0);
    atomarray_clear(nullptr);
    atomarray_flags(nullptr, 1);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(av, &a);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

// ---------------------------------------------------------------------------
// String objects.
// ---------------------------------------------------------------------------
TEST(StringText, NoTextReadsAsTheEmptyText) {
    void *s = string_new(nullptr);
    ASSERT_NE(s, nullptr);
    // The stored pointer stays null, but the text call still gives an allocated empty text whose
    // size of 1 counts the ending zero. Code that uses string_getptr has to expect null.
    EXPECT_EQ(string_getptr(s), nullptr);
    t_atom_long size = 0;
    char *text = nullptr;
    ASSERT_EQ(string_getvaluetext(static_cast<t_string *>(s), &size, &text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(size, 1);
    sysmem_freeptr(text);
    object_free(s);
}

TEST(StringText, GetvaluetextAllocatesOrFillsTheCallersBuffer) {
    auto *s = static_cast<t_string *>(string_new("hello"));
    t_atom_long size = 0;
    char *text = nullptr;
    ASSERT_EQ(string_getvaluetext(s, &size, &text), 0);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(size, 6);
    // The text is a copy, so freeing it does not touch the string.
    EXPECT_NE(text, string_getptr(s));
    sysmem_freeptr(text);
    struct Case {
        t_atom_long size;
        const char *expected;
    } cases[] = {{1, ""}, {3, "he"}, {6, "hello"}, {32, "hello"}};
    // The size is the capacity with the ending zero included: 3 gives "he", and 6 is the smallest
    // that holds all of "hello". Filling the buffer with 'x' first would expose a missing zero.
    for (const Case &c : cases) {
        char buf[32];
        std::memset(buf, 'x', sizeof buf);
        char *p = buf;
        t_atom_long n = c.size;
        ASSERT_EQ(string_getvaluetext(s, &n, &p), 0);
        EXPECT_STREQ(buf, c.expected) << c.size;
    }
    object_free(s);
}

TEST(StringText, DeserializeKeepsAtMostSizeMinusOneCharacters) {
    struct Case {
        t_atom_long size;
        const char *text;
        const char *expected;
    } cases[] = {{4, "abcdef", "abc"}, {100, "ab", "ab"}, {1, "abc", ""}, {0, "abc", ""}, {-5, "abc", ""},
                 {8, nullptr, ""}};
    // Size 4 keeps three characters, and a size beyond the text stops at its end. Sizes of 1 or
    // less and null text give an empty text, not a null pointer, and the old text is replaced in
    // every case.
    for (const Case &c : cases) {
        auto *s = static_cast<t_string *>(string_new("old"));
        EXPECT_EQ(string_deserializeblob(s, c.size, c.text), 0) << c.size;
        EXPECT_STREQ(string_getptr(s), c.expected) << c.size;
        object_free(s);
    }
}

TEST(StringText, CopiesHaveTextsOfTheirOwn) {
    auto *s = static_cast<t_string *>(string_new("one"));
    // The clone's text lies at its own address, so it survives both a new text in the source and
    // the freeing of the source.
    auto *c = static_cast<t_string *>(object_clone(s));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(string_getptr(c), string_getptr(s));
    EXPECT_STREQ(string_getptr(c), "one");
    string_setvaluetext(s, "two");
    EXPECT_STREQ(string_getptr(c), "one");
    object_free(s);
    EXPECT_STREQ(string_getptr(c), "one");

    // The handle receives the text with its ending zero and is the caller's to free, through
    // sysmem_freehandle.
    char **h = nullptr;
    ASSERT_EQ(string_serializeblob(c, &h), 0);
    EXPECT_STREQ(*h, "one");
    sysmem_freehandle(h);
    EXPECT_EQ(string_serializeblob(c, nullptr), -1);

    // string_setptr keeps the pointer it is given instead of copying. The block therefore comes
    // from sysmem_newptr, with four bytes for three letters and the zero, and the test leaves its
    // release to the string.
    auto *owned = static_cast<char *>(sysmem_newptr(4));
    std::memcpy(owned, "new", 4);
    string_setptr(c, owned);
    EXPECT_EQ(string_getptr(c), owned);
    object_free(c);
}

TEST(StringValue, AtomsGoThroughTheTextBothWays) {
    auto *s = static_cast<t_string *>(string_new(nullptr));
    // The atoms are stored as one text with spaces between them and parsed again on the way out.
    // 440 comes back as a long because its text reads as a number.
    t_atom atoms[3] = {sym("freq"), lng(440), sym("on")};
    EXPECT_EQ(object_setvalueof(s, 3, atoms), 0);
    EXPECT_STREQ(string_getptr(s), "freq 440 on");
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(object_getvalueof(s, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getsym(&av[0]), gensym("freq"));
    EXPECT_EQ(atom_getlong(&av[1]), 440);
    sysmem_freeptr(av);
    object_free(s);
}

TEST(StringNull, ANullStringAnswersFailureQuietly) {
    t_atom_long size = 0;
    char *text = nullptr;
    char **h = nullptr;
    // Calls that return a pointer answer null and the others -1. The outputs stay null, so there
    // is nothing to free after a failure.
    EXPECT_EQ(string_getptr(nullptr), nullptr);
    EXPECT_EQ(string_getvaluetext(nullptr, &size, &text), -1);
    EXPECT_EQ(string_setvaluetext(nullptr, "x"), -1);
    EXPECT_EQ(string_serializeblob(nullptr, &h), -1);
    EXPECT_EQ(string_deserializeblob(nullptr, 4, "x"), -1);
    EXPECT_EQ(string_clone(nullptr), nullptr);
    string_setptr(nullptr, nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(h, nullptr);
}
