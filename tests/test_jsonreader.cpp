// The JSON reader: values and their atom types, the special strings,
// escapes, the grammar's errors with their texts and positions, and
// robustness against hostile input.
#include "zam_test_support.h"

#include "zam/zam_json.h"

#include "core/data/dictionary_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// One reader for a parse; frees the result.
struct Parsed {
    t_object *reader = nullptr;
    t_atom out{};
    t_zam_err err = 0;
    explicit Parsed(const std::string &text) {
        reader = jsonreader_new();
        out.a_type = A_NOTHING;
        out.a_w.w_obj = nullptr;
        err = jsonreader_parse_len(reader, text.data(), static_cast<t_atom_long>(text.size()), &out);
    }
    ~Parsed() {
        if (out.a_type == A_OBJ && out.a_w.w_obj) object_free(out.a_w.w_obj);
        object_free(reader);
    }
    t_dictionary *dict() const { return atomisdictionary(&out) ? out.a_w.w_obj : nullptr; }
    t_atomarray *array() const { return atomisatomarray(&out) ? out.a_w.w_obj : nullptr; }
    std::string error() const {
        char buf[256];
        jsonreader_errorstring(reader, "", buf);
        return buf;
    }
};

t_atom value_of(const Parsed &p, const char *key) {
    t_atom a{};
    a.a_type = -1;
    EXPECT_EQ(dictionary_getatom(p.dict(), gensym(key), &a), 0) << key;
    return a;
}

// The value as stored, without the getters' conversion of strings.
struct Lookup {
    t_symbol *key;
    t_atom value;
    bool found;
};
void find_entry(t_dictionary_entry *e, Lookup *l) {
    if (dictionary_entry_getkey(e) == l->key) {
        dictionary_entry_getvalue(e, &l->value);
        l->found = true;
    }
}
t_atom stored(const Parsed &p, const char *key) {
    Lookup l{gensym(key), {}, false};
    l.value.a_type = -1;
    dictionary_funall(p.dict(), as_method(find_entry), &l);
    EXPECT_TRUE(l.found) << key;
    return l.value;
}

// The atom array held under a key and its atoms in place.
struct Atoms {
    t_object *array = nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
};
Atoms array_atoms(t_dictionary *d, const char *key) {
    Atoms a;
    EXPECT_EQ(dictionary_getatomarray(d, gensym(key), &a.array), 0) << key;
    if (a.array) atomarray_getatoms(a.array, &a.ac, &a.av);
    return a;
}

// The text of a string-object value.
std::string string_value(const Parsed &p, const char *key) {
    t_atom a = stored(p, key);
    if (!atomisstring(&a)) return "<not a string>";
    const char *s = string_getptr(a.a_w.w_obj);
    return s ? s : "";
}

TEST(JsonReaderValues, NumbersKeepTheirKind) {
    struct Case {
        const char *number;
        short type;
        double value;
    } cases[] = {
        {"1", A_LONG, 1},           {"1.", A_FLOAT, 1.0},          {"1e2", A_FLOAT, 100.0},
        {"-0", A_LONG, 0},          {"-12", A_LONG, -12},          {"2.5", A_FLOAT, 2.5},
        {"1E+2", A_FLOAT, 100.0},   {"25e-1", A_FLOAT, 2.5},       {"2147483647", A_LONG, 2147483647.0},
        {"-2147483648", A_LONG, -2147483648.0},
        // Beyond 32 bits: a float of the value, not a wrapped long.
        {"2147483648", A_FLOAT, 2147483648.0},
        {"-99999999999", A_FLOAT, -99999999999.0},
    };
    for (const Case &c : cases) {
        Parsed p(std::string("{\"a\":") + c.number + "}");
        ASSERT_EQ(p.err, 0) << c.number << " " << p.error();
        t_atom a = value_of(p, "a");
        ASSERT_EQ(a.a_type, c.type) << c.number;
        if (c.type == A_LONG)
            EXPECT_EQ(a.a_w.w_long, static_cast<t_atom_long>(c.value)) << c.number;
        else
            EXPECT_FLOAT_EQ(a.a_w.w_float, static_cast<float>(c.value)) << c.number;
    }
}

TEST(JsonReaderValues, FloatsAreTheNearestFloatOfTheirText) {
    // Short decimal forms, long ones, exponents and the edges between them:
    // each reads as the C library's correctly rounded conversion does.
    std::vector<std::string> numbers = {"0.0", "-0.0", "0.1", "0.3", "1.5", "-2.25", "123.456", "9999999.0",
                                        "999999.9", "1234567.8", "16777217.0", "0.0000001", "0.00000012345",
                                        "0.1234567", "0.12345678", "3.4028235e38", "1e-45", "62.0", "1200.0"};
    uint32_t state = 12345;
    for (int i = 0; i < 3000; i++) {
        state = state * 1103515245u + 12345u;
        const uint32_t digits = (state >> 8) % 10000000u;
        const int after = static_cast<int>(state % 11u);
        std::string d = std::to_string(digits);
        if (static_cast<int>(d.size()) <= after) d.insert(0, static_cast<size_t>(after + 1 - static_cast<int>(d.size())), '0');
        d.insert(d.size() - static_cast<size_t>(after), ".");
        if (state & 0x10000u) d.insert(0, "-");
        numbers.push_back(d);
    }
    for (const std::string &number : numbers) {
        Parsed p("[" + number + "]");
        ASSERT_EQ(p.err, 0) << number << " " << p.error();
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(p.array(), &ac, &av);
        ASSERT_EQ(ac, 1);
        ASSERT_EQ(av[0].a_type, A_FLOAT) << number;
        const float want = std::strtof(number.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&av[0].a_w.w_float, &want, sizeof want), 0) << number << " read as " << av[0].a_w.w_float;
    }
}

TEST(JsonReaderValues, SpecialStringsBecomeSeparatorAndDollarAtoms) {
    struct Case {
        const char *json;
        short type;
        const char *text; // symbol name or string text
        t_atom_long n;
    } cases[] = {
        {"\";\"", A_SEMI, nullptr, 0},
        {"\",\"", A_COMMA, nullptr, 0},
        {"\"\\u003b\"", A_OBJ, ";", 0},
        {"\"\\u002c\"", A_OBJ, ",", 0},
        {"\"$1\"", A_DOLLAR, nullptr, 1},
        {"\"$9\"", A_DOLLAR, nullptr, 9},
        {"\"$1x\"", A_DOLLSYM, "1x", 0},
        {"\"$10\"", A_DOLLSYM, "10", 0},
        {"\"$12\"", A_OBJ, "$12", 0},
        {"\"$0\"", A_OBJ, "$0", 0},
        {"\"$\"", A_OBJ, "$", 0},
        {"\"\\u00241\"", A_OBJ, "$1", 0},
        {"\"; \"", A_OBJ, "; ", 0},
    };
    for (const Case &c : cases) {
        Parsed p(std::string("{\"k\":") + c.json + "}");
        ASSERT_EQ(p.err, 0) << c.json << " " << p.error();
        if (c.type == A_OBJ) {
            EXPECT_EQ(string_value(p, "k"), c.text) << c.json;
            continue;
        }
        t_atom a = value_of(p, "k");
        ASSERT_EQ(a.a_type, c.type) << c.json;
        if (c.type == A_DOLLAR) {
            EXPECT_EQ(a.a_w.w_long, c.n) << c.json;
        } else if (c.type == A_DOLLSYM) {
            EXPECT_STREQ(a.a_w.w_sym->s_name, c.text) << c.json;
        }
    }
}

TEST(JsonReaderValues, EscapesAreDecoded) {
    struct Case {
        const char *json;
        std::string text;
    } cases[] = {
        {"\"a\\\"b\\\\c\\/d\"", "a\"b\\c/d"},
        {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u00E9\"", "\xC3\xA9"},
        {"\"\\u0041\"", "A"},
        {"\"\\u20ac\"", "\xE2\x82\xAC"},
        // A surrogate pair is one character of four bytes.
        {"\"\\ud83c\\udfb5\"", "\xF0\x9F\x8E\xB5"},
        // A lone surrogate is the replacement character.
        {"\"\\ud83cx\"", "\xEF\xBF\xBDx"},
        {"\"\\udfb5\"", "\xEF\xBF\xBD"},
        {"\"\\ud83c\\u0041\"", "\xEF\xBF\xBD" "A"},
        {"\"caf\xC3\xA9 \xE2\x82\xAC\"", "caf\xC3\xA9 \xE2\x82\xAC"},
        // Other control characters are dropped wherever they are.
        {"\"a\x07" "b\"", "ab"},
    };
    for (const Case &c : cases) {
        Parsed p(std::string("{\"k\":") + c.json + "}");
        ASSERT_EQ(p.err, 0) << c.json << " " << p.error();
        EXPECT_EQ(string_value(p, "k"), c.text) << c.json;
    }
}

TEST(JsonReaderBuilding, LiteralsGiveNothingAndArraysDropThem) {
    Parsed p("{\"a\":null,\"b\":true,\"c\":false,\"d\":[1,true,2,null,false]}");
    ASSERT_EQ(p.err, 0) << p.error();
    for (const char *k : {"a", "b", "c"}) EXPECT_EQ(value_of(p, k).a_type, A_NOTHING) << k;
    const auto [arr, ac, av] = array_atoms(p.dict(), "d");
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(av[0].a_w.w_long, 1);
    EXPECT_EQ(av[1].a_w.w_long, 2);
}

TEST(JsonReaderBuilding, NestedContainersAndOwnership) {
    Parsed p(" \n{ \"box\" : { \"rect\" : [ 1.5, 2, [ ], { } ], \"t\" : \"x y\" }, \"e\" : {} } \r\n");
    ASSERT_EQ(p.err, 0) << p.error();
    t_object *box = nullptr;
    ASSERT_EQ(dictionary_getdictionary(p.dict(), gensym("box"), &box), 0);
    const auto [rect, ac, av] = array_atoms(box, "rect");
    EXPECT_EQ(atomarray_getflags(rect), ATOMARRAY_FLAG_FREECHILDREN);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(av[0].a_type, A_FLOAT);
    EXPECT_EQ(av[1].a_type, A_LONG);
    EXPECT_TRUE(atomisatomarray(&av[2]));
    EXPECT_TRUE(atomisdictionary(&av[3]));
    const char *t = nullptr;
    ASSERT_EQ(dictionary_getstring(box, gensym("t"), &t), 0);
    EXPECT_STREQ(t, "x y");
    t_object *e = nullptr;
    ASSERT_EQ(dictionary_getdictionary(p.dict(), gensym("e"), &e), 0);
    EXPECT_EQ(dictionary_getentrycount(e), 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZAM_TEST_ADDRESS_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAM_TEST_ADDRESS_CHECKER 1
#endif
#endif

// Under the address checker, the memory of a read tree is watched like any
// other: reading a dictionary of the tree after the tree was freed is
// reported at that read, also though the reader carves its objects from
// chunks of its own.
#ifdef ZAM_TEST_ADDRESS_CHECKER
[[noreturn]] static void read_inner_after_free(const char *text) {
    t_object *reader = jsonreader_new();
    t_atom out;
    if (jsonreader_parse(reader, text, &out) != 0 || !atomisdictionary(&out)) std::exit(1);
    t_object *top = out.a_w.w_obj;
    t_object *inner = nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getdictionary(top, gensym("box"), &inner) != 0) {
        if (dictionary_getatoms(top, gensym("boxes"), &ac, &av) != 0 || ac != 2) std::exit(2);
        inner = av[1].a_w.w_obj;
    }
    object_free(top);
    std::exit(static_cast<int>(dictionary_getentrycount(inner)) + 10);
}
#endif

TEST(JsonReaderBuilding, AUseOfAFreedTreeIsSeenByTheAddressChecker) {
#ifndef ZAM_TEST_ADDRESS_CHECKER
    GTEST_SKIP() << "only the address checker's build watches memory";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *text : {"{ \"box\" : { \"a\" : 1, \"b\" : 2 } }", "{ \"boxes\" : [ 1, { \"a\" : 1 } ] }"})
        EXPECT_DEATH(read_inner_after_free(text), "use-after-poison|heap-use-after-free") << text;
#endif
}

TEST(JsonReaderBuilding, TopLevelArrayAndDuplicateKeys) {
    Parsed arr("[1, \"a\"]");
    ASSERT_EQ(arr.err, 0);
    ASSERT_NE(arr.array(), nullptr);
    EXPECT_EQ(atomarray_getsize(arr.array()), 2);

    Parsed dup("{\"a\":1,\"b\":2,\"a\":3}");
    ASSERT_EQ(dup.err, 0);
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(dup.dict(), &n, &keys);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(keys[0]->s_name, "b");
    EXPECT_STREQ(keys[1]->s_name, "a");
    dictionary_freekeys(dup.dict(), n, keys);
    EXPECT_EQ(value_of(dup, "a").a_w.w_long, 3);
}

TEST(JsonReaderBuilding, KeysAreTakenAsTheirText) {
    Parsed p("{\";\":1,\"$1\":2,\"\":3}");
    ASSERT_EQ(p.err, 0) << p.error();
    EXPECT_EQ(value_of(p, ";").a_w.w_long, 1);
    EXPECT_EQ(value_of(p, "$1").a_w.w_long, 2);
    EXPECT_EQ(value_of(p, "").a_w.w_long, 3);
}

TEST(JsonReaderBuilding, LengthAndNulBoundTheText) {
    t_object *r = jsonreader_new();
    t_atom out{};
    const char text[] = "{\"a\":1}garbage";
    ASSERT_EQ(jsonreader_parse_len(r, text, 7, &out), 0);
    ASSERT_TRUE(atomisdictionary(&out));
    object_free(out.a_w.w_obj);
    // A NUL ends the text.
    const char withnul[] = "[1]\0 trailing";
    ASSERT_EQ(jsonreader_parse_len(r, withnul, sizeof withnul, &out), 0);
    ASSERT_TRUE(atomisatomarray(&out));
    object_free(out.a_w.w_obj);
    // Null arguments.
    EXPECT_EQ(jsonreader_parse(nullptr, "{}", &out), -1);
    EXPECT_EQ(jsonreader_parse(r, nullptr, &out), -1);
    EXPECT_EQ(jsonreader_parse(r, "{}", nullptr), -1);
    object_free(r);
}

TEST(JsonReaderBuilding, LeadingByteOrderMarkIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    {
        Parsed p(bom + "{\"a\":1}");
        EXPECT_EQ(p.err, 0) << p.error();
        ASSERT_NE(p.dict(), nullptr);
        t_atom a = stored(p, "a");
        EXPECT_EQ(atom_getlong(&a), 1);
    }
    {
        Parsed p(bom + "\n  [1, 2]\n");
        EXPECT_EQ(p.err, 0) << p.error();
        ASSERT_NE(p.array(), nullptr);
        EXPECT_EQ(atomarray_getsize(p.array()), 2);
    }
    {
        // The mark is text inside a string, kept as it is.
        Parsed p("{\"a\":\"" + bom + "x\"}");
        EXPECT_EQ(p.err, 0) << p.error();
        EXPECT_EQ(string_value(p, "a"), bom + "x");
    }
    {
        // Positions count from after the mark.
        Parsed p(bom + "{x}");
        EXPECT_EQ(p.err, -1);
        EXPECT_EQ(p.error(), "parsing object: line=1, char=3, text='...{x'");
    }
    // Only at the very start: after white space, or given twice, it is an
    // ordinary byte that has no place there.
    for (const std::string &text : {" " + bom + "{}", bom + bom + "{}"}) {
        Parsed p(text);
        EXPECT_EQ(p.err, -1) << text;
        EXPECT_EQ(p.out.a_type, A_NOTHING);
    }
}

// ---- Dictionaries the reader makes behave as any other. ----

namespace {

std::vector<std::string> ordered_keys(t_dictionary *d) {
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    std::vector<std::string> out;
    if (dictionary_getkeys_ordered(d, &n, &keys) != 0) return {"<error>"};
    for (t_atom_long i = 0; i < n; i++) out.push_back(keys[i]->s_name);
    dictionary_freekeys(d, n, keys);
    return out;
}

// The read-only mode of a dictionary's tables, taken first (a walk with a
// function hands out entries: a compact dictionary takes its tables).
t_atom_long tables_readonly(t_dictionary *d) {
    dictionary_funall(d, as_method(+[](t_dictionary_entry *, void *) {}), nullptr);
    auto *x = reinterpret_cast<zam_dictionary_rec *>(d);
    return x->table ? x->table->readonly : -1;
}

void collect_key(t_dictionary_entry *e, std::vector<std::string> *out) {
    out->push_back(dictionary_entry_getkey(e)->s_name);
}

std::vector<std::string> walked_keys(t_dictionary *d) {
    std::vector<std::string> out;
    dictionary_funall(d, as_method(collect_key), &out);
    return out;
}

t_atom_long long_of(t_dictionary *d, const std::string &key) {
    t_atom_long v = -1;
    EXPECT_EQ(dictionary_getlong(d, gensym(key.c_str()), &v), 0) << key;
    return v;
}

} // namespace

TEST(JsonReaderDictionaries, ManyKeysAndDuplicatesAreFoundInTheirOrder) {
    // Below, at and above the size where look-ups stop reading the keys one
    // by one; every third key is given again later with a new value.
    for (int n : {1, 3, 8, 9, 40, 300}) {
        std::string text = "{";
        std::vector<std::string> order;
        for (int i = 0; i < n; i++) {
            text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
            if (i % 3) order.push_back("k" + std::to_string(i));
        }
        for (int i = 0; i < n; i += 3) {
            text += ",\"k" + std::to_string(i) + "\":" + std::to_string(1000 + i);
            order.push_back("k" + std::to_string(i));
        }
        text += "}";
        Parsed p(text);
        ASSERT_EQ(p.err, 0) << p.error();
        t_dictionary *d = p.dict();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dictionary_getentrycount(d), n) << n;
        EXPECT_EQ(ordered_keys(d), order) << n;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(long_of(d, "k" + std::to_string(i)), i % 3 ? i : 1000 + i) << n;
            EXPECT_TRUE(dictionary_hasentry(d, gensym(("k" + std::to_string(i)).c_str())));
        }
        EXPECT_FALSE(dictionary_hasentry(d, gensym("k_absent")));
        t_atom_long kc = 0;
        t_symbol **kv = nullptr;
        ASSERT_EQ(dictionary_getkeys(d, &kc, &kv), 0);
        std::set<std::string> got;
        for (t_atom_long i = 0; i < kc; i++) got.insert(kv[i]->s_name);
        dictionary_freekeys(d, kc, kv);
        EXPECT_EQ(got, std::set<std::string>(order.begin(), order.end()));
        // A walk hands out the entries in the same order.
        EXPECT_EQ(walked_keys(d), order) << n;
        EXPECT_EQ(long_of(d, "k0"), 1000);
    }
}

TEST(JsonReaderDictionaries, ChangesAfterReadingKeepEveryEntry) {
    Parsed p("{\"a\":1,\"s\":\"text\",\"sub\":{\"x\":[1,\"y\"]},\"b\":2}");
    ASSERT_EQ(p.err, 0) << p.error();
    t_dictionary *d = p.dict();
    // Getters first: a string value reads as its symbol.
    t_symbol *s = nullptr;
    ASSERT_EQ(dictionary_getsym(d, gensym("s"), &s), 0);
    EXPECT_STREQ(s->s_name, "text");
    t_dictionary *clone = dictionary_clone(d);
    EXPECT_EQ(ordered_keys(clone), (std::vector<std::string>{"a", "s", "sub", "b"}));
    object_free(clone);

    EXPECT_EQ(dictionary_appendlong(d, gensym("c"), 3), 0);
    EXPECT_EQ(dictionary_appendlong(d, gensym("a"), 10), 0); // replaces, moves to the end
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"s", "sub", "b", "c", "a"}));
    EXPECT_EQ(long_of(d, "a"), 10);
    EXPECT_EQ(tables_readonly(d), 1) << "still read-only";
    EXPECT_EQ(dictionary_deleteentry(d, gensym("b")), 0);
    EXPECT_EQ(dictionary_deleteentry(d, gensym("b")), -1);
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"s", "sub", "c", "a"}));
    t_object *sub = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("sub"), &sub), 0);
    t_object *x = nullptr;
    ASSERT_EQ(dictionary_getatomarray(sub, gensym("x"), &x), 0);
    EXPECT_EQ(atomarray_getsize(x), 2);
    EXPECT_EQ(dictionary_clear(d), 0);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    EXPECT_EQ(dictionary_appendlong(d, gensym("z"), 1), 0);
    EXPECT_EQ(ordered_keys(d), (std::vector<std::string>{"z"}));

    // Read-only mode turned off before the first change stays off.
    Parsed q("{\"a\":1}");
    EXPECT_EQ(dictionary_readonly(q.dict(), 0), 0);
    EXPECT_EQ(dictionary_appendlong(q.dict(), gensym("b"), 2), 0);
    EXPECT_EQ(tables_readonly(q.dict()), 0);
    EXPECT_EQ(ordered_keys(q.dict()), (std::vector<std::string>{"a", "b"}));
}

// What a dictionary holds, in order: each key with its number or the size of
// its atom array.
std::vector<std::string> contents(t_dictionary *d) {
    std::vector<std::string> out;
    for (const std::string &k : ordered_keys(d)) {
        t_object *aa = nullptr;
        t_atom_long v = 0;
        if (dictionary_getatomarray(d, gensym(k.c_str()), &aa) == 0)
            out.push_back(k + "=[" + std::to_string(atomarray_getsize(aa)) + "]");
        else if (dictionary_getlong(d, gensym(k.c_str()), &v) == 0)
            out.push_back(k + "=" + std::to_string(v));
        else
            out.push_back(k + "=?");
    }
    return out;
}

TEST(JsonReaderDictionaries, ChangesToAReadDictionaryMatchAMadeOne) {
    // The same changes on a read dictionary (of few keys, read one by one,
    // or of more, with an index) and on one made empty: the same keys in
    // the same order with the same values after every step.  Appends grow
    // the read one several times and past the size where it starts an
    // index; the address checker sees values freed twice or not at all.
    struct Op {
        char kind; // a: append a number, o: append an owned array of `value` atoms,
                   // s: the array under the key appended again, d: delete, c: chuck
        std::string key;
        t_atom_long value;
        t_zam_err result;
    };
    std::vector<Op> ops;
    for (int i = 0; i < 40; i++) ops.push_back({'a', "new" + std::to_string(i), 500 + i, 0});
    ops.push_back({'a', "k0", 100, 0}); // replaces, moves to the end
    ops.push_back({'o', "arr", 3, 0});
    ops.push_back({'s', "arr", 0, 0}); // the object it owns, again: kept
    ops.push_back({'o', "arr", 5, 0}); // a new array: the old one freed
    ops.push_back({'d', "new5", 0, 0});
    ops.push_back({'d', "new0", 0, 0});
    ops.push_back({'d', "new39", 0, 0});
    ops.push_back({'d', "new39", 0, -1});
    ops.push_back({'c', "arr", 0, 0}); // taken out, the array the caller's
    ops.push_back({'c', "absent", 0, -1});
    ops.push_back({'a', "new5", 7, 0});
    ops.push_back({'o', "arr", 2, 0});
    for (int n : {1, 8, 9, 20}) {
        std::string text = "{";
        for (int i = 0; i < n; i++) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        Parsed p(text + "}");
        ASSERT_EQ(p.err, 0) << p.error();
        t_dictionary *read = p.dict();
        t_dictionary *made = dictionary_new();
        for (int i = 0; i < n; i++) dictionary_appendlong(made, gensym(("k" + std::to_string(i)).c_str()), i);
        for (size_t i = 0; i < ops.size(); i++) {
            const Op &op = ops[i];
            t_symbol *key = gensym(op.key.c_str());
            for (t_dictionary *d : {read, made}) {
                t_zam_err err = 0;
                if (op.kind == 'a') {
                    err = dictionary_appendlong(d, key, op.value);
                } else if (op.kind == 'o') {
                    std::vector<t_atom> av(static_cast<size_t>(op.value));
                    for (t_atom &a : av) atom_setlong(&a, 1);
                    err = dictionary_appendatoms(d, key, op.value, av.data());
                } else if (op.kind == 's') {
                    t_object *aa = nullptr;
                    ASSERT_EQ(dictionary_getatomarray(d, key, &aa), 0);
                    err = dictionary_appendobject(d, key, aa);
                } else if (op.kind == 'd') {
                    err = dictionary_deleteentry(d, key);
                } else {
                    t_object *aa = nullptr;
                    dictionary_getatomarray(d, key, &aa);
                    err = dictionary_chuckentry(d, key);
                    if (aa) object_free(aa);
                }
                EXPECT_EQ(err, op.result) << n << " keys, step " << i;
            }
            ASSERT_EQ(contents(read), contents(made)) << n << " keys, step " << i << " (" << op.kind << " " << op.key << ")";
            EXPECT_EQ(dictionary_getentrycount(read), dictionary_getentrycount(made));
        }
        for (const std::string &k : ordered_keys(made)) EXPECT_TRUE(dictionary_hasentry(read, gensym(k.c_str()))) << k;
        EXPECT_FALSE(dictionary_hasentry(read, gensym("new0")));
        object_free(made);
    }
}

TEST(JsonReaderDictionaries, ReadStringsTakeNewTextsAndLargeResultsChange) {
    // A string read keeps its text in its own block: new texts replace it
    // and the result still frees cleanly.
    const std::string long_text(40000, 'w'); // larger than an arena chunk's share
    Parsed p("{\"s\":\"text\",\"t\":\"other\",\"l\":[\"a\",\"" + long_text + "\"]}");
    ASSERT_EQ(p.err, 0) << p.error();
    t_atom s = stored(p, "s");
    ASSERT_TRUE(atomisstring(&s));
    EXPECT_EQ(string_setvaluetext(s.a_w.w_obj, "a longer replacement text"), 0);
    EXPECT_STREQ(string_getptr(s.a_w.w_obj), "a longer replacement text");
    t_atom t = stored(p, "t");
    char *own = static_cast<char *>(sysmem_newptr(4));
    memcpy(own, "own", 4);
    string_setptr(t.a_w.w_obj, own);
    EXPECT_STREQ(string_getptr(t.a_w.w_obj), "own");
    const auto [l, ac, av] = array_atoms(p.dict(), "l");
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(std::string(string_getptr(av[1].a_w.w_obj)), long_text);
    EXPECT_EQ(string_setvaluetext(av[1].a_w.w_obj, "short"), 0);
    EXPECT_STREQ(string_getptr(av[1].a_w.w_obj), "short");

    // A dictionary too large for an arena chunk's share, read, changed and
    // freed.
    std::string text = "{";
    for (int i = 0; i < 3000; i++) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
    text += "}";
    Parsed big(text);
    ASSERT_EQ(big.err, 0) << big.error();
    EXPECT_EQ(dictionary_getentrycount(big.dict()), 3000);
    EXPECT_EQ(string_value(big, "k2999"), "v2999");
    t_symbol *v = nullptr;
    ASSERT_EQ(dictionary_getsym(big.dict(), gensym("k1500"), &v), 0);
    EXPECT_STREQ(v->s_name, "v1500");
    EXPECT_EQ(dictionary_appendlong(big.dict(), gensym("k0"), 7), 0);
    EXPECT_EQ(long_of(big.dict(), "k0"), 7);
    EXPECT_EQ(dictionary_getentrycount(big.dict()), 3000);
    EXPECT_EQ(string_value(big, "k1"), "v1");
}

TEST(JsonReaderDictionaries, ReadArraysChangeLikeAnyOther) {
    // A read array keeps its atoms in its own block: every change that
    // grows, shrinks, replaces or hands over the atoms leaves both whole.
    Parsed p("{\"grow\":[1,\"two\",3],\"shrink\":[1,2,3],\"one\":[\"x\"],\"set\":[4,5],"
             "\"clear\":[6],\"blob\":[7,8]}");
    ASSERT_EQ(p.err, 0) << p.error();
    auto array = [&](const char *key) { return array_atoms(p.dict(), key).array; };
    auto longs = [](t_object *a) {
        std::vector<long> v;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(a, &ac, &av);
        for (t_atom_long i = 0; i < ac; i++) v.push_back(av[i].a_type == A_LONG ? static_cast<long>(av[i].a_w.w_long) : -1);
        return v;
    };
    t_atom more[2];
    atom_setlong(more, 4);
    atom_setlong(more + 1, 5);
    t_object *grow = array("grow");
    EXPECT_EQ(atomarray_appendatoms(grow, 2, more), 0);
    EXPECT_EQ(longs(grow), (std::vector<long>{1, -1, 3, 4, 5}));
    t_object *shrink = array("shrink");
    atomarray_chuckindex(shrink, 0);
    EXPECT_EQ(longs(shrink), (std::vector<long>{2, 3}));
    atomarray_chuckindex(shrink, 1);
    EXPECT_EQ(longs(shrink), (std::vector<long>{2}));
    EXPECT_EQ(atomarray_appendatoms(shrink, 1, more), 0);
    EXPECT_EQ(longs(shrink), (std::vector<long>{2, 4}));
    t_object *one = array("one");
    t_atom first;
    ASSERT_EQ(atomarray_getindex(one, 0, &first), 0);
    atomarray_chuckindex(one, 0); // the string leaves the array: its owner now
    EXPECT_EQ(atomarray_getsize(one), 0);
    object_free(first.a_w.w_obj);
    const Atoms set = array_atoms(p.dict(), "set");
    EXPECT_EQ(atomarray_setatoms(set.array, 1, set.av + 1), 0) << "atoms taken from the array itself";
    EXPECT_EQ(longs(set.array), (std::vector<long>{5}));
    atomarray_clear(array("clear"));
    EXPECT_EQ(atomarray_getsize(array("clear")), 0);
    t_object *blob = array("blob");
    EXPECT_EQ(atomarray_deserializeblob(blob, 9, "[9,10,11]"), 0);
    EXPECT_EQ(longs(blob), (std::vector<long>{9, 10, 11}));
}

TEST(JsonReaderDictionaries, ADetachedValueOutlivesTheResultOnAnotherThread) {
    t_object *r = jsonreader_new();
    t_atom out{};
    const char text[] = "{\"keep\":{\"list\":[1,\"two\",{\"three\":3}]},\"drop\":[\"x\",{\"y\":1}]}";
    ASSERT_EQ(jsonreader_parse(r, text, &out), 0);
    object_free(r);
    t_dictionary *root = out.a_w.w_obj;
    t_object *keep = nullptr;
    ASSERT_EQ(dictionary_getdictionary(root, gensym("keep"), &keep), 0);
    ASSERT_EQ(dictionary_chuckentry(root, gensym("keep")), 0);
    object_free(root);
    // The kept dictionary and all it holds are whole, and can be freed by
    // another thread.
    t_object *list = nullptr;
    ASSERT_EQ(dictionary_getatomarray(keep, gensym("list"), &list), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(list, &ac, &av);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(av[0].a_w.w_long, 1);
    ASSERT_TRUE(atomisstring(&av[1]));
    EXPECT_STREQ(string_getptr(av[1].a_w.w_obj), "two");
    ASSERT_TRUE(atomisdictionary(&av[2]));
    EXPECT_EQ(long_of(av[2].a_w.w_obj, "three"), 3);
    std::thread([keep] { object_free(keep); }).join();
}

// ---- Errors. ----

struct ErrorCase {
    std::string text;
    std::string message; // the whole error text
};

TEST(JsonReaderErrors, SituationTextsAndPositions) {
    const ErrorCase cases[] = {
        {"[1}", "'}' character unexpected: line=1, char=4, text='...[1}'"},
        {"{\"a\":1]", "']' character unexpected: line=1, char=8, text='...{\"a\":1]'"},
        {"[1x]", "syntax error in array: line=1, char=4, text='...[1x'"},
        {"{\"a\":1x}", "syntax error in value for key 'a': line=1, char=8, text='...{\"a\":1x'"},
        {"{\"a\":1,}", "key expected, possible extra comma or missing '}': line=1, char=9, text='...{\"a\":1,}'"},
        {"[1,]", "value expected in array, possible extra comma or missing ']': line=1, char=5, text='...[1,]'"},
        {"\"s\"", "parsing object, possible missing initial '{' character: line=1, char=2, text='...\"'"},
        {"12", "parsing object, possible missing initial '{' character: line=1, char=2, text='...1'"},
        {"{\"a\"\t1}", "':' character expected after key: line=1, char=7, text='...{\"a\" 1'"},
        {"{\"a\":}", "value expected for key 'a': line=1, char=7, text='...{\"a\":}'"},
        {"{\"a\":1 2}", "',' or '}' character expected after value for key 'a': line=1, char=9, text='...{\"a\":1 2'"},
        {"[1 2]", "',' or ']' character expected in array: line=1, char=5, text='...[1 2'"},
        {"{} x", "',' or ']' or '}' character expected: line=1, char=5, text='...{} x'"},
        {"{\"a\":tru}", "parsing boolean: line=1, char=10, text='...{\"a\":tru}'"},
        {"{\"a\":True}", "value expected for key 'a': line=1, char=7, text='...{\"a\":T'"},
        {"{\"a\":nul }", "parsing null: line=1, char=10, text='...{\"a\":nul '"},
        {"{\"a\":01}", "parsing number: line=1, char=8, text='...{\"a\":01'"},
        {"{\"a\":+1}", "value expected for key 'a': line=1, char=7, text='...{\"a\":+'"},
        {"{\"a\":-}", "parsing number: line=1, char=8, text='...{\"a\":-}'"},
        {"{\"a\":1e}", "parsing number: line=1, char=9, text='...{\"a\":1e}'"},
        {"{\"a\":1e+}", "parsing number: line=1, char=10, text='...{\"a\":1e+}'"},
        {"{\"a\":\"x\\q\"}", "parsing string, possible missing quote: line=1, char=10, text='...{\"a\":\"x\\q'"},
        {"{\"a\\q\":1}", "parsing key, possible missing quote: line=1, char=6, text='...{\"a\\q'"},
        {"{\"a\":\"\\u12g4\"}", "parsing unicode escape: line=1, char=12, text='...{\"a\":\"\\u12g'"},
        {"{\"a\":\"x\ty\"}", "parsing string, possible missing quote: line=1, char=9, text='...{\"a\":\"x '"},
        {"{x}", "parsing object: line=1, char=3, text='...{x'"},
        {"[}", "parsing array: line=1, char=3, text='...[}'"},
    };
    for (const ErrorCase &c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.err, -1) << c.text;
        EXPECT_EQ(p.out.a_type, A_NOTHING) << c.text;
        EXPECT_EQ(p.error(), c.message) << c.text;
    }
}

TEST(JsonReaderErrors, LinesCountEitherLineEnd) {
    struct Case {
        std::string text;
        std::string tail;
    } cases[] = {
        {"{\n\"a\":1,\n x}", "line=3, char=3"},
        {"{\r\n\"a\":1,\r\n x}", "line=3, char=3"},
        {"{\r\"a\":1,\r x}", "line=3, char=3"},
        {"{\n\n\n\n[", "line=5, char=2"},
    };
    for (const Case &c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.err, -1);
        EXPECT_NE(p.error().find(c.tail), std::string::npos) << p.error();
    }
}

TEST(JsonReaderErrors, TruncatedTextFailsAndKeepsNothing) {
    const ErrorCase cases[] = {
        {"", "parsing object, possible missing initial '{' character: line=1, char=1, text='...'"},
        {"   ", "parsing object, possible missing initial '{' character: line=1, char=4, text='... '"},
        {"{", "parsing object: line=1, char=2, text='...{'"},
        {"{\"a\":[1,{\"b\":2}", "',' or ']' character expected in array: line=1, char=16, text='...{\"a\":[1,{\"b\":2}'"},
        {"{\"a\":\"open", "parsing string, possible missing quote: line=1, char=11, text='...{\"a\":\"open'"},
        {"{\"a\":12", "parsing number: line=1, char=8, text='...{\"a\":12'"},
    };
    for (const ErrorCase &c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.err, -1) << c.text;
        EXPECT_EQ(p.out.a_type, A_NOTHING) << c.text;
        EXPECT_EQ(p.error(), c.message) << c.text;
    }
}

TEST(JsonReaderErrors, ContextShowsSixtyFourBytesWithWhiteRunsFolded) {
    std::string text = "{\"k\":\"" + std::string(100, 'x') + "\",\t\t\n  \"y\":}";
    Parsed p(text);
    ASSERT_EQ(p.err, -1);
    std::string e = p.error();
    size_t at = e.find("text='...");
    ASSERT_NE(at, std::string::npos);
    std::string ctx = e.substr(at + 9, e.size() - at - 10);
    // 65 bytes of text: the five-byte white run shows as one space.
    std::string expected = std::string(53, 'x') + "\", \"y\":}";
    EXPECT_EQ(ctx, expected);
}

// A byte inside a string that is part of no valid UTF-8 sequence reads as
// its Mac Roman character; the valid UTF-8 around it is kept as it is.
TEST(JsonReaderStrings, BytesThatAreNotUtf8ReadAsTheirMacRomanCharacters) {
    struct Case {
        const char *text, *key, *value; // value null: the key's value is the long 1
    };
    const Case cases[] = {
        {"{\"a\":\"\xC3\"}", "a", "\xE2\x88\x9A"},                                  // lead byte alone: U+221A
        {"{\"a\":\"\x80\"}", "a", "\xC3\x84"},                                      // lone continuation: U+00C4
        {"{\"a\":\"\xC0\xAF\"}", "a", "\xC2\xBF\xC3\x98"},                          // overlong
        {"{\"a\":\"\xED\xA0\x80\"}", "a", "\xC3\x8C\xE2\x80\xA0\xC3\x84"},          // encoded surrogate
        {"{\"a\":\"\xF4\x90\x80\x80\"}", "a", "\xC3\x99\xC3\xAA\xC3\x84\xC3\x84"},  // beyond U+10FFFF
        {"{\"a\":\"\xA0\"}", "a", "\xE2\x80\xA0"},                                  // a lone 0xA0
        {"{\"a\":\"x\xC3\xA9\xE9y\"}", "a", "x\xC3\xA9\xC3\x88y"},                  // beside a valid e-acute
        {"{\"a\":\"\xE2\x82\"}", "a", "\xE2\x80\x9A\xC3\x87"},                      // a sequence cut by the quote
        {"{\"a\":\"\xE2\\n\"}", "a", "\xE2\x80\x9A\n"},                             // ... and by an escape
        {"{\"\xFF\":1}", "\xCB\x87", nullptr},                                      // in a key
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        ASSERT_EQ(p.err, 0) << p.error();
        t_atom v = value_of(p, c.key);
        if (!c.value) {
            EXPECT_EQ(atom_getlong(&v), 1);
            continue;
        }
        ASSERT_EQ(v.a_type, A_SYM);
        EXPECT_STREQ(v.a_w.w_sym->s_name, c.value);
    }
    // A lone 0xA0 between tokens is white space; bytes above 0x7F are
    // otherwise refused outside strings.
    Parsed ok("{\xA0\"a\":\xA0" "1}");
    EXPECT_EQ(ok.err, 0) << ok.error();
    Parsed notok("{\"a\":1\xC3}");
    EXPECT_EQ(notok.err, -1);
}

TEST(JsonReaderErrors, DeepNestingFailsWithoutRecursion) {
    const std::string deeper = "nesting deeper than " + std::to_string(JSONREADER_MAXDEPTH) + " levels";
    for (const char *open : {"[", "{\"a\":"}) {
        // Closed or not, a text nested past the limit is refused.
        for (int levels : {JSONREADER_MAXDEPTH + 1, 200000}) {
            std::string text;
            for (int i = 0; i < levels; i++) text += open;
            text += "1";
            for (int i = 0; i < levels; i++) text += open[0] == '[' ? "]" : "}";
            Parsed p(text);
            EXPECT_EQ(p.err, -1);
            EXPECT_EQ(p.out.a_type, A_NOTHING);
            EXPECT_NE(p.error().find(deeper), std::string::npos) << p.error();
        }
    }
    // Up to the limit is fine.
    std::string text(JSONREADER_MAXDEPTH, '[');
    text += std::string(JSONREADER_MAXDEPTH, ']');
    Parsed p(text);
    EXPECT_EQ(p.err, 0) << p.error();
}

// A dictionary as deep as the reader admits is copied, written (the
// indentation stops at 511 tabs), read back and freed.
TEST(JsonReaderErrors, DictionaryAtTheLimitCopiesWritesAndReadsBack) {
    std::string text;
    for (int i = 0; i < JSONREADER_MAXDEPTH; i++) text += "{\"a\":";
    text += "1";
    text += std::string(JSONREADER_MAXDEPTH, '}');
    Parsed p(text);
    ASSERT_EQ(p.err, 0) << p.error();
    auto *d = static_cast<t_object *>(atom_getobj(&p.out));
    auto *copy = static_cast<t_object *>(object_clone(d));
    ASSERT_NE(copy, nullptr);
    t_object *w = jsonwriter_new();
    ASSERT_EQ(jsonwriter_writedictionary(w, copy), 0);
    char **h = nullptr;
    ASSERT_EQ(jsonwriter_getoutput(w, &h), 0);
    const std::string written = *h;
    object_free(w);
    object_free(copy);
    EXPECT_EQ(written.find(std::string(512, '\t')), std::string::npos);
    Parsed again(written);
    ASSERT_EQ(again.err, 0) << again.error();
    // As deep as before: the innermost value is still 1 at the bottom.
    auto *level = static_cast<t_object *>(atom_getobj(&again.out));
    int depth = 1;
    for (t_object *next = nullptr; dictionary_getdictionary(level, gensym("a"), &next) == 0 && next; level = next)
        depth++;
    EXPECT_EQ(depth, JSONREADER_MAXDEPTH);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(level, gensym("a"), &v), 0);
    EXPECT_EQ(v, 1);
}

TEST(JsonReaderErrors, ReaderIsReusableAfterFailure) {
    t_object *r = jsonreader_new();
    t_atom out{};
    out.a_type = A_NOTHING;
    char buf[256];
    EXPECT_EQ(jsonreader_parse(r, "{\"a\":[1,2,{\"b\":\"c\"", &out), -1);
    EXPECT_EQ(out.a_type, A_NOTHING);
    EXPECT_EQ(jsonreader_parse(r, "{\"a\":[1,2,{\"b\":\"c\"}]}", &out), 0);
    jsonreader_errorstring(r, "", buf);
    EXPECT_STREQ(buf, "error: none");
    ASSERT_TRUE(atomisdictionary(&out));
    object_free(out.a_w.w_obj);
    object_free(r);
}

// A UTF-8 sequence broken off leaves nothing behind: its lead byte reads
// as a Mac Roman character, and the next text, with a character whose
// second byte the broken sequence would not have allowed, reads as it is.
TEST(JsonReaderErrors, AFailedUtf8SequenceDoesNotNarrowTheNextString) {
    auto text = [](const t_atom &a) {
        return std::string(atomisstring(&a) ? string_getptr(a.a_w.w_obj) : "");
    };
    t_object *r = jsonreader_new();
    t_atom out{};
    ASSERT_EQ(jsonreader_parse(r, "[\"\xf4" "e\"]", &out), 0);
    ASSERT_TRUE(atomisatomarray(&out));
    t_atom first{};
    ASSERT_EQ(atomarray_getindex(reinterpret_cast<t_atomarray *>(out.a_w.w_obj), 0, &first), 0);
    EXPECT_EQ(text(first), "\xC3\x99" "e");
    object_free(out.a_w.w_obj);
    ASSERT_EQ(jsonreader_parse(r, "[\"\xc3\xa9\"]", &out), 0);
    ASSERT_TRUE(atomisatomarray(&out));
    ASSERT_EQ(atomarray_getindex(reinterpret_cast<t_atomarray *>(out.a_w.w_obj), 0, &first), 0);
    EXPECT_EQ(text(first), "\xC3\xA9");
    object_free(out.a_w.w_obj);
    object_free(r);
}

// A key with a NUL byte in it gives the symbol of the text before the NUL,
// the second time as the first (the key cache is not misled by it).
TEST(JsonReaderBuilding, AKeyHoldingANulByteIsCutThere) {
    t_object *r = jsonreader_new();
    for (int round = 0; round < 2; ++round) {
        t_atom out{};
        ASSERT_EQ(jsonreader_parse(r, "{\"\\u0000cdef\" : 1}", &out), 0);
        ASSERT_TRUE(atomisdictionary(&out));
        t_atom_long v = 0;
        EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary *>(out.a_w.w_obj), gensym(""), &v), 0);
        EXPECT_EQ(v, 1);
        object_free(out.a_w.w_obj);
    }
    object_free(r);
}

TEST(JsonReaderErrors, LongTokensGrowTheBuffer) {
    std::string big(100000, 'z');
    std::string digits(20000, '7');
    Parsed p("{\"" + big + "\":\"" + big + "\",\"n\":" + digits + "}");
    ASSERT_EQ(p.err, 0) << p.error();
    EXPECT_TRUE(string_value(p, big.c_str()) == big);
    EXPECT_EQ(value_of(p, "n").a_type, A_FLOAT);
}

TEST(JsonSkip, MatchingBracketsSkipStrings) {
    struct Case {
        const char *text;
        long object_end; // -1: null
        long array_end;
    } cases[] = {
        {"{}", 2, -1},
        {"{\"a\":{\"b\":\"}\"}} rest", 15, -1},
        {"{\"a\\\"}\":1}x", 10, -1},
        {"[[1],[2,[3]]],", -1, 13},
        {"[\"]\\\\\"]", -1, 7},
        {"{\"a\":1", -1, -1},
        {"x{}", -1, -1},
        {"[\"\\", -1, -1},
    };
    for (const Case &c : cases) {
        const char *o = json_skipobject(c.text);
        const char *a = json_skiparray(c.text);
        EXPECT_EQ(o ? o - c.text : -1, c.object_end) << c.text;
        EXPECT_EQ(a ? a - c.text : -1, c.array_end) << c.text;
    }
    EXPECT_EQ(json_skipobject(nullptr), nullptr);
}

} // namespace

namespace {

// The text written back from a read, or the error text.
std::string read_back(const std::vector<char> &text) {
    t_object *r = jsonreader_new();
    t_atom out{};
    std::string s;
    if (jsonreader_parse_len(r, text.data(), static_cast<t_atom_long>(text.size()), &out) == 0) {
        t_object *w = jsonwriter_new();
        if (atomisdictionary(&out)) jsonwriter_writedictionary(w, out.a_w.w_obj);
        char **h = nullptr;
        jsonwriter_getoutput(w, &h);
        s = h && *h ? *h : "<no output>";
        object_free(w);
        object_free(out.a_w.w_obj);
    } else {
        char buf[256];
        jsonreader_errorstring(r, "", buf);
        s = std::string("error: ") + buf;
    }
    object_free(r);
    return s;
}

// The text in a buffer of exactly its size (no NUL after it), so that a
// read past its end is seen by the address checker.
std::vector<char> exact(const std::string &s) { return std::vector<char>(s.begin(), s.end()); }

} // namespace

TEST(JsonReaderBlanks, RunsOfBlankBytesBetweenTokensReadAsOne) {
    // Tokens of a text with every kind of value, joined by "%".
    const std::string tokens[] = {"{", "\"k\"", ":", "[", "1", ",", "-2.5e3", ",", "\"s t\"", ",", "true",
                                  ",", "null", ",", "{", "}", ",", "[", "]", "]", ",", "\"d\"", ":", "{",
                                  "\"x\"", ":", "0", "}", "}"};
    std::string compact;
    for (const std::string &t : tokens) compact += t;
    const std::string expected = read_back(exact(compact));
    ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
    // White space, other control bytes (ignored) and the no-break space,
    // alone and in runs longer than sixteen bytes.
    const std::string runs[] = {" ", "\t", "\n\t\t\t", "\r\n", "\x01", "\xA0", " \x1F\xA0\t",
                                std::string(40, ' ') + "\n" + std::string(20, '\t')};
    for (const std::string &run : runs) {
        std::string spaced = run;
        for (const std::string &t : tokens) spaced += t + run;
        EXPECT_EQ(read_back(exact(spaced)), expected) << "run of " << run.size() << " bytes";
    }
}

TEST(JsonReaderBlanks, ErrorsAfterBlankRunsKeepTheirTextsAndPositions) {
    const ErrorCase cases[] = {
        {"{\"a\":1 \t\x01  2}", "',' or '}' character expected after value for key 'a': line=1, char=13, text='...{\"a\":1 \x01 2'"},
        {"{\"a\"  \n\n  1}", "':' character expected after key: line=3, char=4, text='...{\"a\" 1'"},
        {"[1,   ]", "value expected in array, possible extra comma or missing ']': line=1, char=8, text='...[1, ]'"},
        {"{\"a\":tr  ue}", "parsing boolean: line=1, char=9, text='...{\"a\":tr '"},
        {"{\"a\":   ", "value expected for key 'a': line=1, char=9, text='...{\"a\": '"},
        {"{\"a\":\"open", "parsing string, possible missing quote: line=1, char=11, text='...{\"a\":\"open'"},
        {"{\"a\":\"", "parsing string, possible missing quote: line=1, char=7, text='...{\"a\":\"'"},
        {"{\"open", "parsing key, possible missing quote: line=1, char=7, text='...{\"open'"},
        {"{\"a\":12   ", "',' or '}' character expected after value for key 'a': line=1, char=11, text='...{\"a\":12 '"},
    };
    for (const ErrorCase &c : cases) EXPECT_EQ(read_back(exact(c.text)), "error: " + c.message) << c.text;
}

// Colons, commas, quotes and blank runs that follow a token are taken
// together with it; an unexpected byte among them still fails where it
// stands, with the text it had when each byte took a turn of its own.
TEST(JsonReaderChains, ErrorsAmongStructuralBytesKeepTheirTextsAndPositions) {
    const ErrorCase cases[] = {
        {"{\"a\":\"b\",}", "key expected, possible extra comma or missing '}': line=1, char=11, text='...{\"a\":\"b\",}'"},
        {"{\"a\"::1}", "value expected for key 'a': line=1, char=7, text='...{\"a\"::'"},
        {"{\"a\":\"b\",,", "key expected, possible extra comma or missing '}': line=1, char=11, text='...{\"a\":\"b\",,'"},
        {"[\"a\",,\"b\"]", "value expected in array, possible extra comma or missing ']': line=1, char=7, text='...[\"a\",,'"},
        {"{\"a\":\"b\":1}", "',' or '}' character expected after value for key 'a': line=1, char=10, text='...{\"a\":\"b\":'"},
        {"{\"a\",1}", "':' character expected after key: line=1, char=6, text='...{\"a\",'"},
        {"{\"a\":\"b\",\"c\"}", "':' character expected after key: line=1, char=14, text='...{\"a\":\"b\",\"c\"}'"},
        {"{\"a\": \n ,}", "value expected for key 'a': line=2, char=3, text='...{\"a\": ,'"},
        {"{\"a\":\"b\",", "key expected, possible extra comma or missing '}': line=1, char=10, text='...{\"a\":\"b\",'"},
        {"{\"a\":", "value expected for key 'a': line=1, char=6, text='...{\"a\":'"},
        {"[\"a\",", "value expected in array, possible extra comma or missing ']': line=1, char=6, text='...[\"a\",'"},
        {"{\"a\":\"b\"}x", "',' or ']' or '}' character expected: line=1, char=11, text='...{\"a\":\"b\"}x'"},
        {"[[\"a\"],\"b\",]", "value expected in array, possible extra comma or missing ']': line=1, char=13, text='...[[\"a\"],\"b\",]'"},
        {"{\"a\":[],\"b\":{},}", "key expected, possible extra comma or missing '}': line=1, char=17, text='...{\"a\":[],\"b\":{},}'"},
        {"{\"a\" :\t\"b\" ,\n\"c\" : ,}", "value expected for key 'c': line=2, char=8, text='...{\"a\" : \"b\" , \"c\" : ,'"},
        {"{\"a\":\"b\",\"", "parsing key, possible missing quote: line=1, char=11, text='...{\"a\":\"b\",\"'"},
        {"[\"a\",\"b\"", "',' or ']' character expected in array: line=1, char=9, text='...[\"a\",\"b\"'"},
        {"{\"k\":{\"a\":1},:}", "key expected, possible extra comma or missing '}': line=1, char=15, text='...{\"k\":{\"a\":1},:'"},
    };
    for (const ErrorCase &c : cases) EXPECT_EQ(read_back(exact(c.text)), "error: " + c.message) << c.text;
    // The same bytes in their places read as the compact text.
    EXPECT_EQ(read_back(exact("{\"a\" :\t\"b\" ,\n\"c\" : [ \"d\" ,\"e\"],\"f\":{ \"g\":\"h\"}}")),
              read_back(exact("{\"a\":\"b\",\"c\":[\"d\",\"e\"],\"f\":{\"g\":\"h\"}}")));
}

// A number followed by a byte that can end it is read in one go; one
// followed by an ignored control byte goes byte by byte.  Both ways give
// the same values and kinds, in dictionaries and arrays, at the end of
// their container and before blanks.
TEST(JsonReaderNumbers, NumbersReadWholeMatchTheByteByByteReading) {
    const std::string numbers[] = {"0", "-0", "7", "1.", "-12", "2147483647", "-2147483648", "2147483648",
                                   "123456789012345678901", "0.5", "-0.25", "62.0", "1.0000001", "3.14159265358979",
                                   "1e2", "1E+2", "25e-1", "-2.5E-3", "0e0", "1.5e38", "1e39", "1e-50"};
    const std::string ends[] = {",", " ,", "\t,", "\n,", "\r\n,", "  \t\n,"};
    for (const std::string &n : numbers) {
        for (const std::string &e : ends) {
            for (const bool in_array : {false, true}) {
                auto text = [&](const std::string &after) {
                    return in_array ? "[" + n + after + e + n + after + "]"
                                    : "{\"a\":" + n + after + e + "\"b\":" + n + after + "}";
                };
                const std::string whole = read_back(exact(text(""))), bytewise = read_back(exact(text("\x01")));
                EXPECT_EQ(whole.find("error"), std::string::npos) << text("") << " " << whole;
                EXPECT_EQ(whole, bytewise) << text("");
            }
        }
    }
}

TEST(JsonReaderNumbers, ANumberEndedByAWrongByteFailsAsBefore) {
    const ErrorCase cases[] = {
        {"[1.5}", "'}' character unexpected: line=1, char=6, text='...[1.5}'"},
        {"{\"a\":-2e3]", "']' character unexpected: line=1, char=11, text='...{\"a\":-2e3]'"},
        {"[0.5x]", "syntax error in array: line=1, char=6, text='...[0.5x'"},
        {"{\"a\":12:}", "syntax error in value for key 'a': line=1, char=9, text='...{\"a\":12:'"},
        {"[1.5e]", "parsing number: line=1, char=7, text='...[1.5e]'"},
        {"[-]", "parsing number: line=1, char=4, text='...[-]'"},
        {"[00]", "parsing number: line=1, char=4, text='...[00'"},
        {"[1.5", "parsing number: line=1, char=5, text='...[1.5'"},
        {"{\"a\":-7", "parsing number: line=1, char=8, text='...{\"a\":-7'"},
    };
    for (const ErrorCase &c : cases) EXPECT_EQ(read_back(exact(c.text)), "error: " + c.message) << c.text;
}

// Brackets and braces that open or close a container, whole strings and
// whole numbers are taken on the turn of the byte before them as well; a
// wrong byte after them still fails where it stands.
TEST(JsonReaderChains, ContainersStringsAndNumbersTakenOnOneTurnFailWhereTheyStand) {
    const ErrorCase cases[] = {
        {"{\"a\":[1,2}", "'}' character unexpected: line=1, char=11, text='...{\"a\":[1,2}'"},
        {"{\"a\":{\"b\":1]}", "']' character unexpected: line=1, char=13, text='...{\"a\":{\"b\":1]'"},
        {"[\"a\"}", "',' or ']' character expected in array: line=1, char=6, text='...[\"a\"}'"},
        {"{\"a\":\"b\"]", "',' or '}' character expected after value for key 'a': line=1, char=10, text='...{\"a\":\"b\"]'"},
        {"{\"a\":\"bc", "parsing string, possible missing quote: line=1, char=9, text='...{\"a\":\"bc'"},
        {"{\"a\":\"b\" \"c\"}", "',' or '}' character expected after value for key 'a': line=1, char=11, text='...{\"a\":\"b\" \"'"},
        {"{\"a\":{}x}", "',' or '}' character expected after value for key 'a': line=1, char=9, text='...{\"a\":{}x'"},
        {"[ \"a\" , ]", "value expected in array, possible extra comma or missing ']': line=1, char=10, text='...[ \"a\" , ]'"},
    };
    for (const ErrorCase &c : cases) EXPECT_EQ(read_back(exact(c.text)), "error: " + c.message) << c.text;
    EXPECT_EQ(read_back(exact("{\"a\" : [ \"x\" , 2 ] , \"b\" : { } , \"c\" : [ ] , \"d\" : \"\" }")),
              read_back(exact("{\"a\":[\"x\",2],\"b\":{},\"c\":[],\"d\":\"\"}")));
    EXPECT_EQ(read_back(exact("{\"a\":[[[[1]]],{\"b\":{}}],\"e\":\"x\\\"y\",\"f\":\"\\u00e9\"}")),
              read_back(exact("{\"a\" : [ [ [ [ 1 ] ] ] , { \"b\" : { } } ] , \"e\" : \"x\\\"y\" , \"f\" : \"\xC3\xA9\" }")));
}
