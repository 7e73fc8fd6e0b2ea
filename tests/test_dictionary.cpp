// Dictionaries: order and replacement of keys, typed getters and their
// conversions, ownership of object values, copies, text shorthand, dumps
// and argument replacement.
#include "dict_test_probe.h"

#include "core/data/dictionary_internal.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

t_symbol *k(const char *s) { return gensym(s); }

t_atom lng(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom flt(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
t_atom sym(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
// Sets type and value directly, for the kinds of atom the helpers above do not cover, such as
// separators and numbered dollar arguments.
t_atom typed(short type, t_atom_long v) {
    t_atom a;
    a.a_type = type;
    a.a_w.w_long = v;
    return a;
}

// Copies the names into strings and gives the key array back with the same count it came with, so
// callers have nothing to free.
std::vector<std::string> ordered_keys(t_dictionary *d) {
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    EXPECT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0);
    std::vector<std::string> v;
    for (t_atom_long i = 0; i < n; ++i) v.push_back(keys[i]->s_name);
    dictionary_freekeys(d, n, keys);
    return v;
}

// Each test starts with an empty dictionary and reset probe counters. Values stored without a
// reference flag belong to the dictionary, so most tests free little themselves.
class Dict : public ::testing::Test {
protected:
    void SetUp() override {
        probe::reset();
        d = dictionary_new();
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override {
        // Tests that free the dictionary themselves set d to null, which keeps it from being freed
        // a second time here.
        if (d) object_free(d);
    }
    t_dictionary *d = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------
// Order and replacement of keys.
// ---------------------------------------------------------------------------
TEST_F(Dict, StoringAnExistingKeyMovesItToTheEnd) {
    dictionary_appendlong(d, k("a"), 1);
    dictionary_appendlong(d, k("b"), 2);
    dictionary_appendlong(d, k("a"), 3);
    // The first "a" is removed and the new one goes to the end, so the order becomes b, a and the
    // count stays at 2 with the value 3.
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(dictionary_getentrycount(d), 2);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, k("a"), &v), 0);
    EXPECT_EQ(v, 3);
}

TEST_F(Dict, KeysInTableOrderHoldTheSameKeys) {
    const char *names[] = {"one", "two", "three", "four", "five"};
    for (const char *n : names) dictionary_appendlong(d, k(n), 0);
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    ASSERT_EQ(dictionary_getkeys(d, &n, &keys), 0);
    ASSERT_EQ(n, 5);
    std::vector<std::string> got;
    for (t_atom_long i = 0; i < n; ++i) got.push_back(keys[i]->s_name);
    dictionary_freekeys(d, n, keys);
    // Table order depends on the hash, so the names are sorted before comparing. The test fixes
    // which keys are returned, not where they stand.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"five", "four", "one", "three", "two"}));

    t_dictionary *empty = dictionary_new();
    n = 9;
    // A junk value that is never followed. Starting from 9 and a non-null pointer shows that an
    // empty dictionary really writes 0 and null, rather than leaving the outputs alone.
    keys = reinterpret_cast<t_symbol **>(&n);
    EXPECT_EQ(dictionary_getkeys(empty, &n, &keys), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keys, nullptr);
    n = 9;
    keys = reinterpret_cast<t_symbol **>(&n);
    EXPECT_EQ(dictionary_getkeys_ordered(empty, &n, &keys), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keys, nullptr);
    // Both outputs are required: a null count or a null key pointer makes the call fail.
    EXPECT_EQ(dictionary_getkeys(empty, nullptr, &keys), -1);
    EXPECT_EQ(dictionary_getkeys_ordered(empty, &n, nullptr), -1);
    object_free(empty);
}

TEST_F(Dict, FunallVisitsInOrderAndSurvivesDeletion) {
    for (const char *n : {"a", "b", "c", "d"}) dictionary_appendlong(d, k(n), 0);
    struct Ctx {
        t_dictionary *d;
        std::vector<std::string> seen;
    } ctx{d, {}};
    // The unary plus turns the lambda into a plain function pointer, which as_method can take.
    // That works only without captures, so the state travels through the context argument.
    auto fn = +[](t_dictionary_entry *e, Ctx *c) {
        t_symbol *key = dictionary_entry_getkey(e);
        c->seen.push_back(key->s_name);
        // Removing the current entry and the next one during the walk.
        if (key == gensym("b")) {
            dictionary_deleteentry(c->d, gensym("c"));
            dictionary_deleteentry(c->d, key);
        }
    };
    dictionary_funall(d, as_method(fn), &ctx);
    EXPECT_EQ(ctx.seen, (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"a", "d"}));
}

// ---------------------------------------------------------------------------
// Typed getters and their conversions.
// ---------------------------------------------------------------------------
TEST_F(Dict, NumericGettersConvertAndTruncateTowardZero) {
    struct Case {
        const char *name;
        t_atom value;
        t_atom_long as_long;
        double as_float;
    } cases[] = {
        {"long", lng(-7), -7, -7.0},
        {"float", flt(2.75), 2, 2.75},
        {"negative float", flt(-2.75), -2, -2.75},
        {"numeric symbol", sym("42"), 42, 42.0},
    };
    for (Case &c : cases) {
        ASSERT_EQ(dictionary_appendatom(d, k(c.name), &c.value), 0);
        t_atom_long l = 0;
        double f = 0;
        EXPECT_EQ(dictionary_getlong(d, k(c.name), &l), 0) << c.name;
        EXPECT_EQ(l, c.as_long) << c.name;
        EXPECT_EQ(dictionary_getfloat(d, k(c.name), &f), 0) << c.name;
        EXPECT_DOUBLE_EQ(f, c.as_float) << c.name;
    }
}

TEST_F(Dict, GetsymOfANonSymbolGivesTheEmptySymbol) {
    dictionary_appendlong(d, k("n"), 5);
    dictionary_appendsym(d, k("s"), k("hello"));
    // The starting value tells the two failures apart. A value of the wrong kind replaces it with
    // the empty symbol, while an absent key leaves it as it was; both return -1.
    t_symbol *s = k("untouched");
    EXPECT_EQ(dictionary_getsym(d, k("n"), &s), -1);
    EXPECT_EQ(s, gensym(""));
    EXPECT_EQ(dictionary_getsym(d, k("s"), &s), 0);
    EXPECT_EQ(s, k("hello"));
    s = k("untouched");
    EXPECT_EQ(dictionary_getsym(d, k("missing"), &s), -1);
    EXPECT_EQ(s, k("untouched"));
    // The defaulting form also replaces a non-symbol value's answer.
    EXPECT_EQ(dictionary_getdefsym(d, k("n"), &s, k("dflt")), -1);
    EXPECT_EQ(s, k("dflt"));
}

TEST_F(Dict, ObjectGettersCheckTheClass) {
    t_dictionary *sub = dictionary_new();
    t_atomarray *aa = atomarray_new(0, nullptr);
    ASSERT_EQ(dictionary_appenddictionary(d, k("sub"), sub), 0);
    ASSERT_EQ(dictionary_appendatomarray(d, k("arr"), aa), 0);
    dictionary_appendlong(d, k("n"), 1);
    // Each row pairs a key with one getter. The class-checking getters accept their own class and
    // fail on the other, dictionary_getobject takes any object, and a plain number is no object
    // for it.
    struct Case {
        const char *key;
        std::function<t_zam_err(t_symbol *, t_object **)> get;
        t_zam_err result;
        t_object *value;
    } cases[] = {
        {"sub", [&](t_symbol *s, t_object **o) { return dictionary_getdictionary(d, s, o); }, 0, sub},
        {"sub", [&](t_symbol *s, t_object **o) { return dictionary_getatomarray(d, s, o); }, -1, nullptr},
        {"arr", [&](t_symbol *s, t_object **o) { return dictionary_getatomarray(d, s, o); }, 0, aa},
        {"arr", [&](t_symbol *s, t_object **o) { return dictionary_getdictionary(d, s, o); }, -1, nullptr},
        {"arr", [&](t_symbol *s, t_object **o) { return dictionary_getobject(d, s, o); }, 0, aa},
        {"n", [&](t_symbol *s, t_object **o) { return dictionary_getobject(d, s, o); }, -1, nullptr},
        {"missing", [&](t_symbol *s, t_object **o) { return dictionary_getobject(d, s, o); }, -1, nullptr},
    };
    for (const Case &c : cases) {
        t_object *o = nullptr;
        EXPECT_EQ(c.get(k(c.key), &o), c.result) << c.key;
        EXPECT_EQ(o, c.value) << c.key;
    }
    EXPECT_TRUE(dictionary_entryisdictionary(d, k("sub")));
    EXPECT_TRUE(dictionary_entryisatomarray(d, k("arr")));
    EXPECT_FALSE(dictionary_entryisatomarray(d, k("n")));
}

TEST_F(Dict, SeveralAtomsAreAlwaysAnAtomArray) {
    // Even a single atom stored this way is wrapped in an array. Its free-children flag means that
    // objects inside it are freed with it.
    t_atom one = lng(5);
    ASSERT_EQ(dictionary_appendatoms(d, k("one"), 1, &one), 0);
    t_object *aa = nullptr;
    EXPECT_EQ(dictionary_getatomarray(d, k("one"), &aa), 0);
    EXPECT_EQ(atomarray_getsize(aa), 1);
    EXPECT_EQ(atomarray_getflags(aa), ATOMARRAY_FLAG_FREECHILDREN);
    t_atom_long v = 99;
    // Reading the array as a number succeeds but gives 0, not the 5 inside it. The 99 shows that
    // the output was written.
    EXPECT_EQ(dictionary_getlong(d, k("one"), &v), 0);
    EXPECT_EQ(v, 0);

    t_atom three[3] = {lng(1), lng(2), lng(3)};
    dictionary_appendatoms(d, k("three"), 3, three);
    dictionary_appendlong(d, k("single"), 8);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, k("three"), &ac, &av), 0);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(&av[2]), 3);
    // A value that is not an array is handed out as a list of one atom, so callers can read both
    // kinds in the same way.
    ASSERT_EQ(dictionary_getatoms(d, k("single"), &ac, &av), 0);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 8);

    t_atom_long cc = 0;
    t_atom *cv = nullptr;
    // dictionary_copyatoms gives memory that the caller must free, while dictionary_getatoms
    // points into storage the caller does not own. The pointers must therefore differ, and just
    // the copy is freed.
    ASSERT_EQ(dictionary_copyatoms(d, k("three"), &cc, &cv), 0);
    EXPECT_EQ(cc, 3);
    dictionary_getatoms(d, k("three"), &ac, &av);
    EXPECT_NE(cv, av);
    sysmem_freeptr(cv);
}

TEST_F(Dict, StringValuesBecomeSymbolsOnTheirFirstConvertingRead) {
    ASSERT_EQ(dictionary_appendstring(d, k("t"), "some text"), 0);
    const char *text = nullptr;
    EXPECT_EQ(dictionary_getstring(d, k("t"), &text), 0);
    EXPECT_STREQ(text, "some text");
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The extended getter with 0 hands out the string object unconverted. It has to come before
    // dictionary_getsym, which turns the stored value into a symbol. dictionary_getstring gives
    // the same text before and after that change.
    ASSERT_EQ(dictionary_getatoms_ext(d, k("t"), 0, &ac, &av), 0);
    EXPECT_TRUE(atomisstring(av));
    t_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getsym(d, k("t"), &s), 0);
    EXPECT_EQ(s, gensym("some text"));
    EXPECT_EQ(dictionary_getstring(d, k("t"), &text), 0);
    EXPECT_STREQ(text, "some text");
}

// Asking what an entry holds leaves the value as it is: a string stays a
// string (a box's "text", say) however often it is asked about.
TEST_F(Dict, PredicatesLeaveAStringValueAString) {
    ASSERT_EQ(dictionary_appendstring(d, k("text"), "a b; c"), 0);
    // Two rounds, because a predicate that converted the value as a side effect would still answer
    // correctly the first time and fail the second.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(dictionary_hasentry(d, k("text")));
        EXPECT_TRUE(dictionary_entryisstring(d, k("text")));
        EXPECT_FALSE(dictionary_entryisatomarray(d, k("text")));
        EXPECT_FALSE(dictionary_entryisdictionary(d, k("text")));
    }
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms_ext(d, k("text"), 0, &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_TRUE(atomisstring(av));
    EXPECT_FALSE(dictionary_hasentry(d, k("missing")));
    EXPECT_FALSE(dictionary_entryisstring(d, k("missing")));
    // A converting read makes it a symbol; the predicate then says so.
    t_atom a;
    ASSERT_EQ(dictionary_getatom(d, k("text"), &a), 0);
    EXPECT_EQ(a.a_type, A_SYM);
    EXPECT_FALSE(dictionary_entryisstring(d, k("text")));
}

TEST_F(Dict, StringsInsideAtomArraysAreConvertedByGetatoms) {
    t_atom atoms[2];
    // The new string is handed over with the array, which frees its children, so the test does not
    // free it.
    atom_setobj(&atoms[0], string_new("first"));
    atoms[1] = lng(2);
    ASSERT_EQ(dictionary_appendatoms(d, k("mixed"), 2, atoms), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Reads the array without conversion first, to show that the string was stored as an object.
    // The plain getter afterwards gives a symbol in its place and leaves the number next to it
    // alone.
    ASSERT_EQ(dictionary_getatoms_ext(d, k("mixed"), 0, &ac, &av), 0);
    EXPECT_TRUE(atomisstring(&av[0]));
    ASSERT_EQ(dictionary_getatoms(d, k("mixed"), &ac, &av), 0);
    EXPECT_EQ(atom_gettype(&av[0]), A_SYM);
    EXPECT_EQ(atom_getsym(&av[0]), gensym("first"));
}

TEST_F(Dict, AReferencedStringSurvivesItsConversion) {
    void *s = string_new("shared");
    // Stored as a reference, so the string stays the test's property. Converting the entry
    // replaces the value in the dictionary but must not free the string, which is read once more
    // and then freed here.
    dictionary_appendobject_flags(d, k("r"), static_cast<t_object *>(s), DICTIONARY_ENTRY_REF);
    t_atom a;
    ASSERT_EQ(dictionary_getatom(d, k("r"), &a), 0);
    EXPECT_EQ(atom_getsym(&a), gensym("shared"));
    EXPECT_STREQ(string_getptr(s), "shared");
    object_free(s);
}

TEST_F(Dict, GetstringGivesTheTextOfEveryKindOfValue) {
    struct Case {
        const char *key;
        t_atom value;
        const char *text;
    } cases[] = {
        {"sym", sym("word"), "word"},       {"semi", typed(A_SEMI, 0), ";"},   {"comma", typed(A_COMMA, 0), ","},
        {"dollar3", typed(A_DOLLAR, 3), "$3"}, {"dollar12", typed(A_DOLLAR, 12), "$0"},
        {"dollarneg", typed(A_DOLLAR, -1), "$0"}, {"long", lng(12), ""},      {"float", flt(1.5), ""},
    };
    for (Case &c : cases) dictionary_appendatom(d, k(c.key), &c.value);
    // This kind of atom stores its symbol without the leading dollar sign, so "1-name" has to read
    // back as "$1-name".
    t_atom ds;
    ds.a_type = A_DOLLSYM;
    ds.a_w.w_sym = gensym("1-name");
    dictionary_appendatom(d, k("dollsym"), &ds);
    for (const Case &c : cases) {
        const char *text = "unset";
        EXPECT_EQ(dictionary_getstring(d, k(c.key), &text), 0) << c.key;
        EXPECT_STREQ(text, c.text) << c.key;
    }
    const char *text = nullptr;
    EXPECT_EQ(dictionary_getstring(d, k("dollsym"), &text), 0);
    EXPECT_STREQ(text, "$1-name");
}

// ---------------------------------------------------------------------------
// Missing keys, null dictionaries and defaults.
// ---------------------------------------------------------------------------
TEST_F(Dict, MissingKeysAndNullDictionariesLeaveOutputsUnchanged) {
    PostCapture posts;
    // Runs the same checks on an empty dictionary and on a null one. Both must fail in the same
    // way: -1 from each call, outputs untouched, and nothing posted.
    for (t_dictionary *x : {d, static_cast<t_dictionary *>(nullptr)}) {
        t_atom a = lng(77);
        t_atom_long l = 77, ac = 77;
        double f = 77;
        t_symbol *s = k("keep");
        // Just a recognisable address to compare afterwards; it is not used as an object.
        t_object *o = reinterpret_cast<t_object *>(&a);
        const char *text = "keep";
        t_atom *av = &a;
        t_symbol *m = k("missing");
        // The list is filled before any check runs, so all the calls have had their chance to
        // disturb the outputs by the time these are compared.
        const std::vector<std::pair<const char *, t_zam_err>> results = {
            {"getatom", dictionary_getatom(x, m, &a)},
            {"getlong", dictionary_getlong(x, m, &l)},
            {"getfloat", dictionary_getfloat(x, m, &f)},
            {"getsym", dictionary_getsym(x, m, &s)},
            {"getobject", dictionary_getobject(x, m, &o)},
            {"getatomarray", dictionary_getatomarray(x, m, &o)},
            {"getdictionary", dictionary_getdictionary(x, m, &o)},
            {"getstring", dictionary_getstring(x, m, &text)},
            {"getatoms", dictionary_getatoms(x, m, &ac, &av)},
            {"copyatoms", dictionary_copyatoms(x, m, &ac, &av)},
            {"deleteentry", dictionary_deleteentry(x, m)},
            {"chuckentry", dictionary_chuckentry(x, m)},
        };
        for (const auto &r : results) EXPECT_EQ(r.second, -1) << r.first << (x ? "" : " (null)");
        EXPECT_EQ(atom_getlong(&a), 77);
        EXPECT_EQ(l, 77);
        EXPECT_EQ(f, 77);
        EXPECT_EQ(s, k("keep"));
        EXPECT_EQ(o, reinterpret_cast<t_object *>(&a));
        EXPECT_STREQ(text, "keep");
        EXPECT_EQ(ac, 77);
        EXPECT_EQ(av, &a);
        EXPECT_FALSE(dictionary_hasentry(x, m));
        EXPECT_FALSE(dictionary_entryisstring(x, m));
    }
    EXPECT_EQ(dictionary_getentrycount(nullptr), 0);
    // Bad input to a store is refused without leaving a half-made entry, as the count of 0 further
    // down confirms.
    EXPECT_EQ(dictionary_appendlong(nullptr, k("a"), 1), -1);
    EXPECT_EQ(dictionary_appendlong(d, nullptr, 1), -1);
    EXPECT_EQ(dictionary_appendatom(d, k("a"), nullptr), -1);
    EXPECT_EQ(dictionary_clone(nullptr), nullptr);
    EXPECT_EQ(dictionary_getatoms(d, k("a"), nullptr, nullptr), -1);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

TEST_F(Dict, DefaultingGettersStoreTheDefaultAndStillFail) {
    t_atom_long l = 0;
    double f = 0;
    t_atom a, def = lng(4);
    const char *text = nullptr;
    // The default is stored and the result is still -1, so a caller can use the value and also
    // tell that the key was absent.
    EXPECT_EQ(dictionary_getdeflong(d, k("x"), &l, 12), -1);
    EXPECT_EQ(l, 12);
    EXPECT_EQ(dictionary_getdeffloat(d, k("x"), &f, 0.5), -1);
    EXPECT_EQ(f, 0.5);
    EXPECT_EQ(dictionary_getdefatom(d, k("x"), &a, &def), -1);
    EXPECT_EQ(atom_getlong(&a), 4);
    EXPECT_EQ(dictionary_getdefstring(d, k("x"), &text, "fallback"), -1);
    EXPECT_STREQ(text, "fallback");
    // Only the atom pointer takes the default; the count is the caller's.
    t_atom defs[2] = {lng(1), lng(2)};
    // With an absent key the count is left as it was, so the caller has to set it to the length of
    // its defaults beforehand, here 2.
    t_atom_long ac = 2;
    t_atom *av = nullptr;
    EXPECT_EQ(dictionary_getdefatoms(d, k("x"), &ac, &av, defs), -1);
    EXPECT_EQ(av, defs);
    EXPECT_EQ(ac, 2);
    av = nullptr;
    // On a miss the pointer is the caller's own default array and not a copy, so it must not be
    // passed to sysmem_freeptr.
    EXPECT_EQ(dictionary_copydefatoms(d, k("x"), &ac, &av, defs), -1);
    EXPECT_EQ(av, defs);
    // A present key is read normally.
    dictionary_appendlong(d, k("x"), 3);
    EXPECT_EQ(dictionary_getdeflong(d, k("x"), &l, 12), 0);
    EXPECT_EQ(l, 3);
}

TEST_F(Dict, AppendersThatCheckTheClassRefuseOtherObjects) {
    t_dictionary *other = dictionary_new();
    t_atomarray *aa = atomarray_new(0, nullptr);
    t_object *p = probe::clonable();
    struct Case {
        const char *name;
        t_zam_err result;
    } cases[] = {
        {"array as dictionary", dictionary_appenddictionary(d, k("x"), aa)},
        {"dictionary as array", dictionary_appendatomarray(d, k("x"), other)},
        {"probe as array", dictionary_appendatomarray(d, k("x"), p)},
        {"null as dictionary", dictionary_appenddictionary(d, k("x"), nullptr)},
        {"itself", dictionary_appenddictionary(d, k("x"), d)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.result, -1) << c.name;
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    // A refused object stays with the caller. All three are freed here, and the probe count of 1
    // shows that the refused store had not already freed it.
    object_free(other);
    object_free(aa);
    object_free(p);
    EXPECT_EQ(probe::freed(), 1);
}

// ---------------------------------------------------------------------------
// Ownership of object values.
// ---------------------------------------------------------------------------
TEST_F(Dict, OwnedValuesGoWithTheirEntryReferencesStay) {
    // Each row stores one probe under "o", removes the entry in some way and gives the number of
    // probes that must be freed by then. Both flag values, 1 and 2, make the entry a reference.
    struct Case {
        const char *name;
        t_atom_long flags;
        std::function<void(t_dictionary *)> remove;
        int freed;
    } cases[] = {
        {"delete owned", 0, [](t_dictionary *x) { dictionary_deleteentry(x, gensym("o")); }, 1},
        {"chuck owned", 0, [](t_dictionary *x) { dictionary_chuckentry(x, gensym("o")); }, 0},
        {"replace owned", 0, [](t_dictionary *x) { dictionary_appendlong(x, gensym("o"), 1); }, 1},
        {"clear owned", 0, [](t_dictionary *x) { dictionary_clear(x); }, 1},
        {"delete reference 1", 1, [](t_dictionary *x) { dictionary_deleteentry(x, gensym("o")); }, 0},
        {"delete reference 2", 2, [](t_dictionary *x) { dictionary_deleteentry(x, gensym("o")); }, 0},
        {"clear reference", 1, [](t_dictionary *x) { dictionary_clear(x); }, 0},
    };
    for (const Case &c : cases) {
        probe::reset();
        t_dictionary *x = dictionary_new();
        t_object *p = probe::clonable();
        ASSERT_EQ(dictionary_appendobject_flags(x, k("o"), p, c.flags), 0);
        c.remove(x);
        EXPECT_EQ(probe::freed(), c.freed) << c.name;
        // The row that replaces the value leaves the key in place, now with a number. It is
        // recognised by the first letter of its name, so a new row whose name starts with "r"
        // would escape this check.
        EXPECT_FALSE(dictionary_hasentry(x, k("o")) && c.name[0] != 'r') << c.name;
        object_free(x);
        // The count must not change when the dictionary goes: an owned probe was freed earlier,
        // and a reference or a chucked one is not freed at all.
        EXPECT_EQ(probe::freed(), c.freed) << c.name << " (after freeing the dictionary)";
        // Where nothing was freed the test still owns the probe.
        if (c.freed == 0) object_free(p);
    }
}

TEST_F(Dict, FreeingADictionaryFreesNestedOwnedValues) {
    t_dictionary *sub = dictionary_new();
    dictionary_appendobject(sub, k("p"), probe::clonable());
    t_atom atoms[2];
    atom_setobj(&atoms[0], probe::clonable());
    atom_setobj(&atoms[1], probe::clonable());
    dictionary_appendatoms(sub, k("arr"), 2, atoms);
    dictionary_appenddictionary(d, k("sub"), sub);
    object_free(d);
    d = nullptr;
    // One probe sits directly in the nested dictionary and two in its array, so one free of the
    // outer dictionary has to reach 3.
    EXPECT_EQ(probe::freed(), 3);
}

TEST_F(Dict, StoringTheSameOwnedObjectAgainKeepsItAlive) {
    t_dictionary *sub = dictionary_new();
    dictionary_appendlong(sub, k("n"), 5);
    ASSERT_EQ(dictionary_appenddictionary(d, k("sub"), sub), 0);
    // Storing under an existing key normally frees the old value. Here the old and the new value
    // are the same object, so freeing it would leave a dangling entry. Reading through the nested
    // dictionary afterwards shows that it is still alive.
    ASSERT_EQ(dictionary_appenddictionary(d, k("sub"), sub), 0);
    t_object *got = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, k("sub"), &got), 0);
    t_atom_long n = 0;
    EXPECT_EQ(dictionary_getlong(got, k("n"), &n), 0);
    EXPECT_EQ(n, 5);
}

TEST_F(Dict, ReferenceFlagsOnAtomsLeaveTheObjectsToTheCaller) {
    t_object *p = probe::clonable();
    t_atom a;
    atom_setobj(&a, p);
    // The flag applies to the objects in the atoms. The array made to hold them still belongs to
    // the dictionary, but without its free-children bit, so the probe outlives both.
    ASSERT_EQ(dictionary_appendatoms_flags(d, k("refs"), 1, &a, DICTIONARY_ENTRY_REF), 0);
    t_object *aa = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, k("refs"), &aa), 0);
    EXPECT_EQ(atomarray_getflags(aa) & ATOMARRAY_FLAG_FREECHILDREN, 0);
    object_free(d);
    d = nullptr;
    EXPECT_EQ(probe::freed(), 0);
    object_free(p);
}

TEST_F(Dict, InstancesAreCounted) {
    // Compared with a starting count rather than with fixed numbers, because the fixture and other
    // code in the process may hold dictionaries too.
    t_atom_long before = zam_dictionary_instances();
    t_dictionary *x = dictionary_new();
    EXPECT_EQ(zam_dictionary_instances(), before + 1);
    object_free(x);
    EXPECT_EQ(zam_dictionary_instances(), before);
}

// ---------------------------------------------------------------------------
// Copies.
// ---------------------------------------------------------------------------
TEST_F(Dict, CloneCopiesOwnedObjectsAndSharesReferences) {
    // The two probes carry different ids, so the copy can be traced to its original by id even
    // though its address differs.
    t_object *owned = probe::clonable(1);
    t_object *shared = probe::clonable(2);
    dictionary_appendlong(d, k("n"), 3);
    dictionary_appendobject(d, k("owned"), owned);
    dictionary_appendobject_flags(d, k("shared"), shared, DICTIONARY_ENTRY_REF);
    dictionary_appendstring(d, k("text"), "words");
    t_dictionary *c = dictionary_clone(d);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ordered_keys(c), ordered_keys(d));
    t_object *o = nullptr;
    ASSERT_EQ(dictionary_getobject(c, k("owned"), &o), 0);
    EXPECT_NE(o, owned);
    EXPECT_EQ(reinterpret_cast<probe::Probe *>(o)->id, 1);
    ASSERT_EQ(dictionary_getobject(c, k("shared"), &o), 0);
    EXPECT_EQ(o, shared);
    const char *a = nullptr, *b = nullptr;
    dictionary_getstring(c, k("text"), &a);
    dictionary_getstring(d, k("text"), &b);
    EXPECT_STREQ(a, "words");
    // Equal text at different addresses: the string was copied, so freeing either dictionary
    // leaves the other's text valid.
    EXPECT_NE(a, b);
    // Just the owned probe is cloned. Freeing the clone then frees that one copy, while the shared
    // probe remains the test's own.
    EXPECT_EQ(probe::cloned(), 1);
    object_free(c);
    EXPECT_EQ(probe::freed(), 1);
    // The fixture's dictionary still refers to this probe. Freeing that dictionary later must not
    // touch it.
    object_free(shared);
}

TEST_F(Dict, ValuesThatCannotBeClonedBecomeNullObjects) {
    // This probe's class has no clone method. The key is still copied, with a null object as its
    // value, and the problem is reported on standard output. A null object in the source is
    // reported as well, with <NULL> as its class.
    t_object *p = probe::plain();
    dictionary_appendobject(d, k("plain"), p);
    dictionary_appendobject(d, k("none"), nullptr);
    testing::internal::CaptureStdout();
    t_dictionary *c = dictionary_clone(d);
    t_dictionary *u = dictionary_new();
    dictionary_copyunique(u, d);
    std::string out = testing::internal::GetCapturedStdout();
    for (const char *text : {"dictionary_clone_cb: non-clonable entity for key plain; class is dicttest_plain",
                             "dictionary_clone_cb: non-clonable entity for key none; class is <NULL>",
                             "dictionary_copyunique_cb: non-clonable entity for key plain; class is dicttest_plain"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    // Both ways of copying must end the same: the entry is there and typed as an object, but its
    // pointer is null. Readers of a copied dictionary have to allow for that.
    for (t_dictionary *x : {c, u}) {
        t_atom a = lng(1);
        ASSERT_EQ(dictionary_getatom(x, k("plain"), &a), 0);
        EXPECT_EQ(atom_gettype(&a), A_OBJ);
        EXPECT_EQ(atom_getobj(&a), nullptr);
    }
    object_free(c);
    object_free(u);
}

TEST_F(Dict, CopyuniqueOnlyFillsMissingKeysCopyentriesTakesTheNamedOnes) {
    t_dictionary *src = dictionary_new();
    dictionary_appendlong(src, k("a"), 1);
    dictionary_appendlong(src, k("b"), 2);
    dictionary_appendlong(src, k("c"), 3);
    dictionary_appendlong(d, k("b"), 20);
    EXPECT_EQ(dictionary_copyunique(d, src), 0);
    // The existing b keeps both its value 20 and its place. The keys that were absent follow in
    // the order of the source.
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"b", "a", "c"}));
    t_atom_long v = 0;
    dictionary_getlong(d, k("b"), &v);
    EXPECT_EQ(v, 20);

    t_dictionary *dest = dictionary_new();
    dictionary_appendlong(dest, k("c"), 30);
    // The list ends with a null pointer, and a name the source does not have is passed over
    // without an error.
    t_symbol *keys[] = {k("c"), k("a"), k("zz"), nullptr};
    EXPECT_EQ(dictionary_copyentries(src, dest, keys), 0);
    // Copying follows the order of the source, not of the list. Storing a gives c, a; storing c
    // over the old one moves it to the end, giving a, c. Its value is then 3, not 30.
    EXPECT_EQ(ordered_keys(dest), (std::vector<std::string>{"a", "c"}));
    dictionary_getlong(dest, k("c"), &v);
    EXPECT_EQ(v, 3);
    // Copying a dictionary's entries onto itself changes nothing.
    EXPECT_EQ(dictionary_copyentries(src, src, keys), 0);
    EXPECT_EQ(ordered_keys(src), (std::vector<std::string>{"a", "b", "c"}));
    object_free(src);
    object_free(dest);
}

// ---------------------------------------------------------------------------
// Modes and prototypes.
// ---------------------------------------------------------------------------
TEST_F(Dict, ReadOnlyModeReachesTableAndListAndClearEndsIt) {
    // The internal record is opened because the dictionary keeps its entries in a table and in a
    // list, and each has its own flag. Both have to change together.
    auto *x = reinterpret_cast<zam_dictionary_rec *>(d);
    EXPECT_EQ(dictionary_readonly(d, 1), 0);
    EXPECT_NE(x->table->readonly, 0);
    EXPECT_NE(x->list->l_readonly, 0);
    dictionary_appendlong(d, k("a"), 1);
    // Clearing also switches read-only mode off in both places, so a caller that wants it
    // afterwards has to set it again.
    EXPECT_EQ(dictionary_clear(d), 0);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    EXPECT_EQ(x->table->readonly, 0);
    EXPECT_EQ(x->list->l_readonly, 0);
}

TEST_F(Dict, TheClassPrototypeIsMadeOnceAndReadOnly) {
    t_class *c = probe::clonable_class();
    t_dictionary *p = dictionary_prototypefromclass(c);
    ASSERT_NE(p, nullptr);
    // The second call gives the same pointer. The prototype is kept for the class, so the test
    // does not free it.
    EXPECT_EQ(dictionary_prototypefromclass(c), p);
    EXPECT_NE(reinterpret_cast<zam_dictionary_rec *>(p)->list->l_readonly, 0);
    // A null class gives null.
    EXPECT_EQ(dictionary_prototypefromclass(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Text shorthand.
// ---------------------------------------------------------------------------
TEST(DictionaryText, BoxTextShorthandQuotesOrPassesTheText) {
    struct Case {
        const char *box;
        const char *shorthand;
    } cases[] = {
        {"metro 100", "@zamclass newobj @text \"metro 100\""},
        {"print \"hi\"", "@zamclass newobj @text \"print \\\"hi\\\"\""},
        {"newobj @text foo", "@zamclass newobj @text foo"},
        {"", "@zamclass newobj @text \"\""},
    };
    for (const Case &c : cases) {
        char *t = zam_dictionary_boxtext_shorthand(c.box);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, c.shorthand) << c.box;
        // The caller receives fresh memory and has to free it with sysmem_freeptr.
        sysmem_freeptr(t);
    }
}

TEST(DictionaryText, LongBoxTextIsNotCut) {
    // Far longer than a usual fixed buffer, with a quote near the end. The check covers both the
    // full length and the escaping after the long run.
    std::string box(5000, 'q');
    box += "\"end";
    char *t = zam_dictionary_boxtext_shorthand(box.c_str());
    ASSERT_NE(t, nullptr);
    std::string s(t);
    sysmem_freeptr(t);
    EXPECT_EQ(s, "@zamclass newobj @text \"" + std::string(5000, 'q') + "\\\"end\"");
}

TEST(DictionaryText, FromboxtextGivesClassAndText) {
    // Goes through quoting and parsing in one step: the inner quotes must come back without
    // escapes, and the three words must stay one symbol.
    t_dictionary *d = dictionary_fromboxtext("print \"hi\" there");
    ASSERT_NE(d, nullptr);
    t_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("zamclass"), &s), 0);
    EXPECT_EQ(s, gensym("newobj"));
    EXPECT_EQ(dictionary_getsym(d, gensym("text"), &s), 0);
    EXPECT_EQ(s, gensym("print \"hi\" there"));
    object_free(d);
}

TEST(DictionaryText, SprintfGroupsAttributeStyleArguments) {
    // The format is filled in first, then the text is grouped at each @ word. @size collects two
    // numbers into an array, @on has a single number, and @flag has nothing after it and so makes
    // no entry.
    t_dictionary *d = dictionary_sprintf("@maxclass %s @size %d %d @flag @on 1", "toggle", 20, 30);
    ASSERT_NE(d, nullptr);
    t_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("maxclass"), &s), 0);
    EXPECT_EQ(s, gensym("toggle"));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("size"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(&av[1]), 30);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("flag")));
    t_atom_long on = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("on"), &on), 0);
    EXPECT_EQ(on, 1);
    object_free(d);
}

// ---------------------------------------------------------------------------
// Console dump.
// ---------------------------------------------------------------------------
TEST_F(Dict, DumpPostsEveryEntryAndNestedContents) {
    dictionary_appendlong(d, k("n"), 5);
    t_dictionary *sub = dictionary_new();
    dictionary_appendsym(sub, k("s"), k("inner"));
    dictionary_appenddictionary(d, k("sub"), sub);
    t_atom atoms[2] = {lng(7), sym("x")};
    dictionary_appendatoms(d, k("arr"), 2, atoms);
    {
        PostCapture posts;
        EXPECT_EQ(dictionary_dump(d, 1, 0), 0);
        for (const char *text : {"key: n, type 1, value 5", "--begin--", "key: s, type 3, value inner", "--end--",
                                 "-> atomarray (2 items)", "0: 7", "1: x"})
            EXPECT_TRUE(posts.has(text)) << text << "\n" << posts.dump();
    }
    {
        PostCapture posts;
        dictionary_dump(d, 0, 0);
        EXPECT_FALSE(posts.has("--begin--")) << posts.dump();
        EXPECT_TRUE(posts.has("key: n, type 1, value 5")) << posts.dump();
    }
    testing::internal::CaptureStdout();
    dictionary_dump(d, 1, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("key: n, type 1, value 5\n"), std::string::npos) << out;
    // Matching the three lines as one string also checks that the nested entry stands between its
    // two markers.
    EXPECT_NE(out.find("--begin--\nkey: s, type 3, value inner\n--end--\n"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// Argument replacement.
// ---------------------------------------------------------------------------
TEST_F(Dict, ReplaceargsChangesTheEntryAndHandsBackTheOriginal) {
    t_atom atoms[3] = {sym("#1"), sym("keep"), sym("#2")};
    dictionary_appendatoms(d, k("args"), 3, atoms);
    // A marker's number is the index into this array: #1 takes the 5 and #2 takes "five". The
    // entry at index 0 is there to make the numbering visible.
    t_atom args[3] = {sym("zero"), lng(5), sym("five")};
    t_atom_long oc = 0;
    t_atom *ov = nullptr;
    // Returns 1 when something changed. The original atoms come back as a copy that the caller
    // frees, so the entry can be restored later.
    EXPECT_EQ(dictionary_replaceargs(d, k("args"), 3, args, '#', 0, &oc, &ov), 1);
    ASSERT_EQ(oc, 3);
    EXPECT_EQ(atom_getsym(&ov[0]), gensym("#1"));
    EXPECT_EQ(atom_getsym(&ov[2]), gensym("#2"));
    sysmem_freeptr(ov);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    dictionary_getatoms(d, k("args"), &ac, &av);
    EXPECT_EQ(atom_getlong(&av[0]), 5);
    EXPECT_EQ(atom_getsym(&av[2]), gensym("five"));
    // Nothing left to replace: no copy.
    oc = 9;
    // Starts from a non-null pointer to show that a call which changes nothing clears both
    // outputs. A caller can therefore test the pointer alone before freeing.
    ov = atoms;
    EXPECT_EQ(dictionary_replaceargs(d, k("args"), 3, args, '#', 0, &oc, &ov), 0);
    EXPECT_EQ(oc, 0);
    EXPECT_EQ(ov, nullptr);
    EXPECT_EQ(dictionary_replaceargs(d, k("missing"), 3, args, '#', 0, &oc, &ov), 0);
}

TEST_F(Dict, ReplaceargsOfAStringKeepsTheOriginalTextAsASymbol) {
    dictionary_appendstring(d, k("t"), "#1-suffix");
    t_atom args[2] = {sym("zero"), sym("root")};
    t_atom_long oc = 0;
    t_atom *ov = nullptr;
    // The entry's string object is replaced, so the original is handed back as a symbol, which
    // needs no freeing of its own. The array around it still does.
    EXPECT_EQ(dictionary_replaceargs(d, k("t"), 2, args, '#', 0, &oc, &ov), 1);
    ASSERT_EQ(oc, 1);
    EXPECT_EQ(atom_getsym(&ov[0]), gensym("#1-suffix"));
    sysmem_freeptr(ov);
    const char *text = nullptr;
    EXPECT_EQ(dictionary_getstring(d, k("t"), &text), 0);
    EXPECT_STREQ(text, "root-suffix");
    // Without a copy requested the replaced string is not leaked (checked by
    // the sanitizer build).
    dictionary_appendstring(d, k("u"), "#1");
    EXPECT_EQ(dictionary_replaceargs(d, k("u"), 2, args, '#', 0, nullptr, nullptr), 1);
}

TEST_F(Dict, ReplaceargsChangesAnEntryExactlyWhenAnAtomOfItIsAnArgument) {
    // Each entry holds one atom among plain ones; it changes (and its old
    // atoms are handed back) exactly when the atom alone is replaced.
    auto dollar = [](short type, t_atom_long n, const char *s) {
        t_atom a;
        a.a_type = type;
        if (s) a.a_w.w_sym = gensym(s);
        else a.a_w.w_long = n;
        return a;
    };
    struct Case {
        const char *what;
        t_atom atom;
        bool string;
        char ch;
    };
    // The rows vary where the marker stands, whether a digit follows it, and whether the marker
    // character fits the kind of atom. No expected results are listed, because the loop works them
    // out from the atom alone.
    const std::vector<Case> cases = {
        {"#1", sym("#1"), false, '#'},         {"#1 rest", sym("#1rest"), false, '#'},
        {"#x", sym("#x"), false, '#'},         {"a#1", sym("a#1"), false, '#'},
        {"#", sym("#"), false, '#'},           {"string #2", sym("#2abc"), true, '#'},
        {"string plain", sym("plain"), true, '#'}, {"dollar", dollar(A_DOLLAR, 1, nullptr), false, '$'},
        {"dollar with #", dollar(A_DOLLAR, 1, nullptr), false, '#'},
        {"dollar symbol", dollar(A_DOLLSYM, 0, "1x"), false, '$'},
        {"dollar symbol, no digit", dollar(A_DOLLSYM, 0, "x1"), false, '$'},
        {"$1 as a symbol", sym("$1"), false, '$'}, {"number", lng(7), false, '#'},
    };
    t_atom args[2] = {sym("zero"), sym("one")};
    for (const Case &c : cases) {
        // atom_replacearg works on the atom it is given, so it gets a scratch copy and the table's
        // atom stays as it was for building the entry.
        t_atom probe = c.atom;
        const t_atom_long expected = atom_replacearg(&probe, 2, args, c.ch, 0, 1);
        t_atom three[3] = {lng(1), c.atom, sym("plain")};
        // A string object is put in place of the symbol. It goes to the dictionary with the array,
        // and storing the next case under the same key frees it.
        if (c.string) atom_setobj(&three[1], string_new(atom_getsym(&c.atom)->s_name));
        dictionary_appendatoms(d, k("entry"), 3, three);
        t_atom_long oc = 9;
        t_atom *ov = nullptr;
        EXPECT_EQ(dictionary_replaceargs(d, k("entry"), 2, args, c.ch, 0, &oc, &ov), expected) << c.what;
        // When one atom of the three changes, the whole entry is handed back and not just the
        // changed atom. Otherwise the count is 0 although it started at 9.
        EXPECT_EQ(oc, expected ? 3 : 0) << c.what;
        EXPECT_EQ(ov != nullptr, expected != 0) << c.what;
        if (ov) sysmem_freeptr(ov);
    }
}

// ---------------------------------------------------------------------------
// Attributes from entries.
// ---------------------------------------------------------------------------
namespace {

// The object header has to stay first, since the tests cast between the whole structure and its
// header. The attributes are reached by byte offset, so moving fields is harmless as long as
// offsetof is used.
struct Holder {
    t_object ob;
    t_atom_long size;
    t_atom_long val;
    // Number of colour values in use, at most 4. The array attribute reads and writes it together
    // with the values.
    t_atom_long count;
    float color[4];
};

t_class *holder_class() {
    // A static with an initialiser, so the class is made and registered once however many tests
    // ask for it.
    static t_class *c = [] {
        t_class *k = class_new("dicttest_holder", nullptr, nullptr, static_cast<t_atom_long>(sizeof(Holder)),
                               nullptr, 0);
        class_addattr(k, attr_offset_new("val", gensym("long"), 0, nullptr, nullptr, offsetof(Holder, val)));
        class_addattr(k, attr_offset_array_new("color", gensym("float32"), 4, 0, nullptr, nullptr,
                                               offsetof(Holder, count), offsetof(Holder, color)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

} // namespace

TEST_F(Dict, ApplyattributesPrefersTheNamedEntryThenTheFirstThatFits) {
    auto *h = static_cast<Holder *>(object_alloc(holder_class()));
    ASSERT_NE(h, nullptr);
    dictionary_appendsym(d, k("name"), k("word"));
    dictionary_appendlong(d, k("number"), 17);
    // There is no "val" entry yet. The first entry holds a word, which does not fit an integer
    // attribute, so the search goes on to 17. Once a "val" entry exists it wins, although it was
    // stored last.
    EXPECT_EQ(dictionary_applyattributes(d, &h->ob, k("val")), 0);
    EXPECT_EQ(h->val, 17);
    dictionary_appendlong(d, k("val"), 3);
    EXPECT_EQ(dictionary_applyattributes(d, &h->ob, k("val")), 0);
    EXPECT_EQ(h->val, 3);
    // Nothing with the shape of the value: nothing is set.
    t_dictionary *syms_only = dictionary_new();
    dictionary_appendsym(syms_only, k("name"), k("word"));
    // A failed search leaves the attribute at its earlier value, 3.
    EXPECT_EQ(dictionary_applyattributes(syms_only, &h->ob, k("val")), -1);
    EXPECT_EQ(h->val, 3);
    object_free(syms_only);
    object_free(h);
}

TEST_F(Dict, GetattributeSetsTheAttributeFromTheEntry) {
    auto *h = static_cast<Holder *>(object_alloc(holder_class()));
    t_atom c[4] = {flt(0.25), flt(0.5), flt(0.75), flt(1)};
    dictionary_appendatoms(d, k("color"), 4, c);
    dictionary_appendlong(d, k("v"), 9);
    // The array attribute takes all four atoms and sets the count with them, so the count need not
    // be filled in beforehand.
    EXPECT_EQ(dictionary_getattribute(d, k("color"), k("color"), &h->ob), 0);
    EXPECT_EQ(h->count, 4);
    EXPECT_FLOAT_EQ(h->color[2], 0.75f);
    // The entry's key and the attribute's name are separate arguments and may differ. Here the
    // entry "v" sets the attribute "val".
    EXPECT_EQ(dictionary_getattribute(d, k("v"), k("val"), &h->ob), 0);
    EXPECT_EQ(h->val, 9);
    EXPECT_EQ(dictionary_getattribute(d, k("absent"), k("val"), &h->ob), -1);
    EXPECT_EQ(dictionary_getattribute(d, k("v"), k("val"), nullptr), -1);
    EXPECT_EQ(dictionary_getattribute(nullptr, k("v"), k("val"), &h->ob), -1);
    object_free(h);
}

TEST_F(Dict, AppendattributeStoresTheValueAsReferences) {
    auto *h = static_cast<Holder *>(object_alloc(holder_class()));
    h->val = 12;
    // Just the first two colours are in use, so the stored entry must have two atoms and not the
    // full four.
    h->count = 2;
    h->color[0] = 0.5f;
    h->color[1] = 1.0f;
    EXPECT_EQ(dictionary_appendattribute(d, k("v"), k("val"), &h->ob), 0);
    EXPECT_EQ(dictionary_appendattribute(d, k("c"), k("color"), &h->ob), 0);
    // An unknown attribute fails and leaves no empty entry behind, which is checked near the end.
    EXPECT_EQ(dictionary_appendattribute(d, k("x"), k("nosuch"), &h->ob), -1);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, k("v"), &v), 0);
    EXPECT_EQ(v, 12);
    // An array attribute is always an atom array, even for fewer atoms.
    EXPECT_TRUE(dictionary_entryisatomarray(d, k("c")));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, k("c"), &ac, &av), 0);
    EXPECT_EQ(ac, 2);
    EXPECT_FLOAT_EQ(atom_getfloat(&av[1]), 1.0f);
    EXPECT_FALSE(dictionary_hasentry(d, k("x")));
    object_free(h);
}

// ---------------------------------------------------------------------------
// JSON text forms ("blobs").
// ---------------------------------------------------------------------------

TEST_F(Dict, BlobTextReadsBackIntoAnEqualDictionary) {
    dictionary_appendlong(d, gensym("count"), 3);
    dictionary_appendfloat(d, gensym("gain"), 0.5);
    dictionary_appendsym(d, gensym("name"), gensym("osc 1"));
    char **h = nullptr;
    ASSERT_EQ(dictionary_serializeblob(d, &h), 0);
    ASSERT_NE(h, nullptr);
    // The handle's size gives the length, so the copy does not depend on a terminating zero. The
    // handle is freed as soon as the copy is made.
    std::string text(*h, sysmem_handlesize(h));
    sysmem_freehandle(h);

    t_dictionary *back = dictionary_new();
    // Put there to show that reading a text replaces the old contents rather than adding to them:
    // "stale" must be gone afterwards.
    dictionary_appendlong(back, gensym("stale"), 1);
    ASSERT_EQ(dictionary_deserializeblob(back, static_cast<t_atom_long>(text.size()), text.c_str()), 0);
    EXPECT_EQ(ordered_keys(back), (std::vector<std::string>{"count", "gain", "name"}));
    t_atom_long n = 0;
    double g = 0;
    t_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getlong(back, gensym("count"), &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(dictionary_getfloat(back, gensym("gain"), &g), 0);
    // 0.5 has an exact binary form, so going through text cannot change it. The symbol with a
    // space in it checks that the name stays in one piece.
    EXPECT_DOUBLE_EQ(g, 0.5);
    EXPECT_EQ(dictionary_getsym(back, gensym("name"), &s), 0);
    EXPECT_EQ(s, gensym("osc 1"));
    object_free(back);
}

TEST(AtomarrayBlob, BlobTextReadsBackIntoTheSameAtoms) {
    t_atom in[3];
    atom_setlong(in, 7);
    atom_setfloat(in + 1, 1.5f);
    // One atom of each basic kind, to show that integer, float and symbol keep their types on the
    // way through text.
    atom_setsym(in + 2, gensym("x"));
    t_atomarray *a = atomarray_new(3, in);
    char **h = nullptr;
    ASSERT_EQ(atomarray_serializeblob(a, &h), 0);
    std::string text(*h, sysmem_handlesize(h));
    sysmem_freehandle(h);
    t_atomarray *b = atomarray_new(0, nullptr);
    ASSERT_EQ(atomarray_deserializeblob(b, static_cast<t_atom_long>(text.size()), text.c_str()), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(atomarray_getatoms(b, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(av), 7);
    EXPECT_FLOAT_EQ(atom_getfloat(av + 1), 1.5f);
    EXPECT_EQ(atom_getsym(av + 2), gensym("x"));
    // The length is passed separately: these three bytes open a list and break off after the
    // comma.
    EXPECT_NE(atomarray_deserializeblob(b, 3, "[1,"), 0) << "a truncated text is refused";
    object_free(a);
    object_free(b);
}
