// The JSON writer's text layout, byte for byte; values of every atom type;
// round trips through the reader; the dictionary file functions.
#include "zam_test_support.h"

#include "zam/zam_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns a copy of the text. The handle stays with the writer until jsonwriter_detachoutput is
// called, so callers can free the writer as soon as this returns. A null handle gives an empty
// string.
std::string output_of(t_object *w) {
    char **h = nullptr;
    EXPECT_EQ(jsonwriter_getoutput(w, &h), 0);
    return h ? std::string(*h) : std::string();
}

// Uses a fresh writer for each call, so no text or indentation carries over from an earlier one.
// The dictionary is only read, and the caller still has to free it.
std::string write_dict(t_dictionary *d) {
    t_object *w = jsonwriter_new();
    EXPECT_EQ(jsonwriter_writedictionary(w, d), 0);
    std::string s = output_of(w);
    object_free(w);
    return s;
}

// The result of jsonwriter_writeatom is not checked, so tests can also pass atoms the writer has
// no text for and compare what it puts in their place.
std::string write_one(t_atom *a) {
    t_object *w = jsonwriter_new();
    jsonwriter_writeatom(w, a);
    std::string s = output_of(w);
    object_free(w);
    return s;
}

TEST(JsonWriterLayout, NestedDictionaryExample) {
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 1);
    t_dictionary *b = dictionary_new();
    dictionary_appendfloat(b, gensym("c"), 2.5);
    // The outer dictionary takes over b, which is why only d is freed at the end. The same holds
    // for the other nested dictionaries in these tests.
    dictionary_appenddictionary(d, gensym("b"), b);
    t_atom av[2];
    atom_setlong(&av[0], 1);
    atom_setsym(&av[1], gensym("x"));
    dictionary_appendatoms(d, gensym("d"), 2, av);
    // A dictionary as a value brings its own indentation and its own newline after "}". That is
    // why a tab stands between "\"b\" : " and "{", and why the comma lands on a line by itself.
    EXPECT_EQ(write_dict(d),
              "{\n"
              "\t\"a\" : 1,\n"
              "\t\"b\" : \t{\n"
              "\t\t\"c\" : 2.5\n"
              "\t}\n"
              ",\n"
              "\t\"d\" : [ 1, \"x\" ]\n"
              "}\n");
    object_free(d);
}

TEST(JsonWriterLayout, SmallShapes) {
    t_dictionary *one = dictionary_new();
    dictionary_appendlong(one, gensym("a"), 1);
    EXPECT_EQ(write_dict(one), "{\n\t\"a\" : 1\n}\n");
    object_free(one);

    t_dictionary *empty = dictionary_new();
    // One newline follows "{" and another comes before "}". With no entry between them, they leave
    // an empty line.
    EXPECT_EQ(write_dict(empty), "{\n\n}\n");
    // An empty dictionary as the last value: an empty line before "}".
    t_dictionary *outer = dictionary_new();
    // The dictionary just written on its own is reused here as a value. From now on it belongs to
    // outer and must not be freed separately.
    dictionary_appenddictionary(outer, gensym("e"), empty);
    EXPECT_EQ(write_dict(outer), "{\n\t\"e\" : \t{\n\n\t}\n\n}\n");
    object_free(outer);

    t_dictionary *arrays = dictionary_new();
    // A count of 0 with a null pointer makes an empty array. It is written with both inner spaces,
    // the one after "[" and the one before "]", so two spaces stand side by side.
    dictionary_appendatoms(arrays, gensym("none"), 0, nullptr);
    t_atom five;
    atom_setlong(&five, 5);
    dictionary_appendatoms(arrays, gensym("five"), 1, &five);
    t_atom inner;
    t_dictionary *elem = dictionary_new();
    dictionary_appendlong(elem, gensym("k"), 2);
    atom_setobj(&inner, elem);
    dictionary_appendatoms(arrays, gensym("dicts"), 1, &inner);
    // A dictionary inside an array is indented one level deeper than the array's key, so its
    // braces get two tabs and its own keys three. Its closing newline pushes the array's " ]" onto
    // the next line.
    EXPECT_EQ(write_dict(arrays),
              "{\n"
              "\t\"none\" : [  ],\n"
              "\t\"five\" : [ 5 ],\n"
              "\t\"dicts\" : [ \t\t{\n"
              "\t\t\t\"k\" : 2\n"
              "\t\t}\n"
              " ]\n"
              "}\n");
    object_free(arrays);
}

// 600 nested levels go well past the limit, so the deepest lines would have more than 511 tabs if
// the indentation kept growing with depth.
TEST(JsonWriterLayout, IndentationStopsAt511Tabs) {
    t_dictionary *top = dictionary_new();
    t_dictionary *cur = top;
    for (int i = 0; i < 600; i++) {
        t_dictionary *next = dictionary_new();
        dictionary_appenddictionary(cur, gensym("n"), next);
        cur = next;
    }
    std::string s = write_dict(top);
    size_t longest = 0, run = 0;
    for (char c : s) {
        // Any character other than a tab resets the count, so longest ends up as the longest
        // unbroken run of tabs.
        run = c == '\t' ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    // A key line's tabs plus the tabs before its "{": at most 511 each.
    EXPECT_LE(longest, 511u * 2);
    // The two searches pin the limit from both sides: some key line has exactly 511 tabs after its
    // newline, and none has 512.
    EXPECT_NE(s.find("\n" + std::string(511, '\t') + "\"n\" : "), std::string::npos);
    EXPECT_EQ(s.find("\n" + std::string(512, '\t') + "\"n\""), std::string::npos);
    object_free(top);
}

// Keys that need escapes, at depths below and above sixteen levels: the
// text is that of plain keys with each key's escaped form in its place.
TEST(JsonWriterLayout, EscapedKeysAtEveryDepth) {
    // Builds 40 levels that each use the key exactly once, plus an innermost dictionary that holds
    // it with -1. Level 0 uses it for the next level, level 1 puts it before "plain", level 2 puts
    // it after "plain", and level 3 holds the next level again. The caller frees the result.
    auto nested = [](const char *key) {
        t_dictionary *top = dictionary_new();
        t_dictionary *cur = top;
        for (int i = 0; i < 40; i++) {
            // First, after another entry, or holding the next level.
            const bool holds = i % 3 == 0;
            if (!holds && i % 2) dictionary_appendlong(cur, gensym(key), i);
            dictionary_appendsym(cur, gensym("plain"), gensym("v"));
            if (!holds && !(i % 2)) dictionary_appendlong(cur, gensym(key), i);
            t_dictionary *next = dictionary_new();
            dictionary_appenddictionary(cur, gensym(holds ? key : "sub"), next);
            cur = next;
        }
        dictionary_appendlong(cur, gensym(key), -1);
        return top;
    };
    // Both dictionaries have the same shape and differ only in the key, so replacing the key in
    // the plain text gives the text expected for the escaped one.
    t_dictionary *plain = nested("KEY");
    t_dictionary *escaped = nested("q\"k\\\n");
    std::string expected = write_dict(plain);
    for (size_t at = 0; (at = expected.find("\"KEY\"", at)) != std::string::npos;) {
        // The quoted KEY is 5 characters long and the escaped form with its quotes is 10. Moving
        // on by 10 continues the search just after the replacement.
        expected.replace(at, 5, "\"q\\\"k\\\\\\n\"");
        at += 10;
    }
    EXPECT_EQ(write_dict(escaped), expected);
    object_free(plain);
    object_free(escaped);
}

TEST(JsonWriterValues, AtomsAndTheirTexts) {
    struct Case {
        const char *what;
        t_atom atom;
        const char *text;
    };
    // Fills the union member that belongs to the type. A_SYM and A_DOLLSYM take the symbol branch
    // even when s is null, which is how the two null rows get a null w_sym instead of a number.
    auto mk = [](short type, t_atom_long n, t_symbol *s, float f) {
        t_atom a;
        a.a_type = type;
        if (type == A_FLOAT)
            a.a_w.w_float = f;
        else if (s || type == A_SYM || type == A_DOLLSYM)
            a.a_w.w_sym = s;
        else
            a.a_w.w_long = n;
        return a;
    };
    Case cases[] = {
        {"nothing", mk(A_NOTHING, 0, nullptr, 0), "null"},
        {"long", mk(A_LONG, -42, nullptr, 0), "-42"},
        {"float 1", mk(A_FLOAT, 0, nullptr, 1.0f), "1.0"},
        {"float 0.1", mk(A_FLOAT, 0, nullptr, 0.1f), "0.1"},
        {"float 100", mk(A_FLOAT, 0, nullptr, 100.0f), "100.0"},
        {"float 0.25", mk(A_FLOAT, 0, nullptr, 0.25f), "0.25"},
        {"float -2", mk(A_FLOAT, 0, nullptr, -2.0f), "-2.0"},
        {"symbol", mk(A_SYM, 0, gensym("hello"), 0), "\"hello\""},
        {"symbol ;", mk(A_SYM, 0, gensym(";"), 0), "\"\\u003b\""},
        {"symbol ,", mk(A_SYM, 0, gensym(","), 0), "\"\\u002c\""},
        {"symbol $", mk(A_SYM, 0, gensym("$"), 0), "\"\\u0024\""},
        {"null symbol", mk(A_SYM, 0, nullptr, 0), "\"\""},
        {"semicolon", mk(A_SEMI, 0, nullptr, 0), "\";\""},
        {"comma", mk(A_COMMA, 0, nullptr, 0), "\",\""},
        {"dollar", mk(A_DOLLAR, 3, nullptr, 0), "\"$3\""},
        {"dollsym", mk(A_DOLLSYM, 0, gensym("1x"), 0), "\"$1x\""},
        {"null dollsym", mk(A_DOLLSYM, 0, nullptr, 0), "\"\""},
    };
    for (Case &c : cases) EXPECT_EQ(write_one(&c.atom), c.text) << c.what;
}

TEST(JsonWriterValues, FloatsAreTheirFixedFormWithoutTrailingZeros) {
    // Whole numbers of 64ths (coordinates, sizes) and floats around them
    // and beyond 2^31: "%f" without trailing zeros whenever that reads back
    // as the same float.
    std::vector<float> floats = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f / 64, 63.0f / 64, 0.1f, 1.0f / 128, 3.0f / 128,
                                 62.0f, 123.5f, -7.25f, 1200.0f, 2147483520.0f, -2147483520.0f, 2147483648.0f,
                                 4294967296.0f, 1e20f, 16777215.75f};
    // Dividing by 64 is exact in binary, so these floats have at most six decimals. In C++ k % 3
    // takes the sign of k, so the added offset runs from -2000 to 2000: k = -5000 gives -78.125 -
    // 2000 = -2078.125.
    for (int k = -5000; k <= 5000; k += 7) floats.push_back(static_cast<float>(k) / 64.0f + 1000.0f * (k % 3));
    for (const float f : floats) {
        t_atom a;
        atom_setfloat(&a, f);
        char fixed[400];
        std::snprintf(fixed, sizeof fixed, "%f", static_cast<double>(f));
        // The loop below strips trailing zeros but keeps one digit after the point: "1.000000"
        // stops at "1.0", and "0.250000" becomes "0.25".
        std::string want = fixed;
        while (want.size() > want.find('.') + 2 && want.back() == '0') want.pop_back();
        // Six decimals are not enough for every float. 1/128 is 0.0078125, which "%f" rounds to
        // 0.007812, and that reads back as a different float, so the row is skipped.
        if (std::strtof(want.c_str(), nullptr) != f) continue; // written in its shortest form instead
        EXPECT_EQ(write_one(&a), want) << f;
    }
}

TEST(JsonWriterValues, StringEscapes) {
    struct Case {
        const char *text;
        const char *json;
    } cases[] = {
        {"a\tb\"c\\d", "\"a\\tb\\\"c\\\\d\""},
        {"\b\n\r", "\"\\b\\n\\r\""},
        {"x/y \xC3\xA9", "\"x/y \xC3\xA9\""},
        // Control characters the reader would drop are escaped.
        {"\f\x01\x1f", "\"\\u000c\\u0001\\u001f\""},
    };
    // jsonwriter_writestring adds the surrounding quotes itself. The slash and the two bytes of
    // the e-acute pass through without escapes.
    for (const Case &c : cases) {
        t_object *w = jsonwriter_new();
        jsonwriter_writestring(w, c.text);
        EXPECT_EQ(output_of(w), c.json) << c.text;
        object_free(w);
    }
    // A null string is written as an empty one, quotes included, so the output remains a JSON
    // value.
    t_object *w = jsonwriter_new();
    jsonwriter_writestring(w, nullptr);
    EXPECT_EQ(output_of(w), "\"\"");
    object_free(w);
}

// The writer writes only UTF-8: valid sequences byte for byte, and each
// byte that is part of none as its Mac Roman character, in strings (also
// past the first sixteen bytes) and keys.
TEST(JsonWriterValues, BytesThatAreNotUtf8AreWrittenAsTheirMacRomanCharacters) {
    // Each byte of a broken sequence is converted on its own: the overlong pair C0 B9 gives two
    // characters, and the surrogate's three bytes give three. The last row puts the bad byte at
    // index 16, followed by a quote that still needs its escape. Literals are split before "b"
    // because a hex escape would otherwise take the b as another digit.
    struct Case {
        const char *text;
        const char *json;
    } cases[] = {
        {"\xE9", "\"\xC3\x88\""},
        {"\xFF", "\"\xCB\x87\""},
        {"\xC0\xB9", "\"\xC2\xBF\xCF\x80\""},                       // overlong
        {"\xED\xA0\x80", "\"\xC3\x8C\xE2\x80\xA0\xC3\x84\""},       // encoded surrogate
        {"\xE2\x82", "\"\xE2\x80\x9A\xC3\x87\""},                   // cut short
        {"a\xC3\xA9\xE9" "b", "\"a\xC3\xA9\xC3\x88" "b\""},         // beside a valid e-acute
        {"\xE2\x82\xAC \xF0\x9F\x8E\xB5", "\"\xE2\x82\xAC \xF0\x9F\x8E\xB5\""}, // valid, kept
        {"0123456789abcdef\xE9\"", "\"0123456789abcdef\xC3\x88\\\"\""},
    };
    // Each text goes through both ways in, as a plain string and as a symbol atom, and both must
    // give the same JSON.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        t_object *w = jsonwriter_new();
        jsonwriter_writestring(w, c.text);
        EXPECT_EQ(output_of(w), c.json);
        object_free(w);
        t_atom a;
        atom_setsym(&a, gensym(c.text));
        EXPECT_EQ(write_one(&a), c.json);
    }
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("k\xE9y"), 1);
    EXPECT_EQ(write_dict(d), "{\n\t\"k\xC3\x88y\" : 1\n}\n");
    object_free(d);
}

TEST(JsonWriterValues, OutOfRangeFloatAndUnknownValues) {
    // Must exist before the writes, because the checks below look in it for the messages they
    // post.
    PostCapture cap;
    t_atom inf;
    atom_setfloat(&inf, INFINITY);
    // Written as a zero float is, so that the text is JSON and reads back
    // as what a zero is written as.
    EXPECT_EQ(write_one(&inf), "0.0");
    EXPECT_TRUE(cap.has("detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0", 2))
        << cap.dump();

    // A type the writer has no text for becomes null and posts a message with the type's number,
    // so the output is still readable JSON.
    t_atom odd;
    odd.a_type = A_GIMME;
    odd.a_w.w_long = 0;
    EXPECT_EQ(write_one(&odd), "null");
    EXPECT_TRUE(cap.has("jsonwriter_writeatom: unsupported atom type: 8")) << cap.dump();

    // An object of another class is written as null, so the file reads back.
    t_dictionary *d = dictionary_new();
    t_object *reader = jsonreader_new();
    dictionary_appendobject(d, gensym("o"), reader);
    std::string text = write_dict(d);
    EXPECT_EQ(text, "{\n\t\"o\" : null\n}\n");
    EXPECT_TRUE(cap.contains("cannot write an object of class jsonreader")) << cap.dump();
    object_free(d);
}

TEST(JsonWriterValues, BuildingBlocksAndDetach) {
    t_object *w = jsonwriter_new();
    jsonwriter_write(w, "{");
    jsonwriter_writeline(w, "x");
    // Adds nothing here: the "{" was written as raw text and did not raise the indentation level,
    // so the output stays "{x" and a newline.
    jsonwriter_writeindent(w);
    char **h = nullptr;
    jsonwriter_getoutput(w, &h);
    EXPECT_STREQ(*h, "{x\n");
    // After detaching, the handle outlives the writer and belongs to the test, which has to
    // release it with sysmem_freehandle.
    jsonwriter_detachoutput(w, 1);
    object_free(w);
    EXPECT_STREQ(*h, "{x\n"); // still ours
    sysmem_freehandle(h);
}

// ---- Round trips. ----

// Structural equality of two atoms as the reader gives them back.
bool same(const t_atom &a, const t_atom &b);

// Two dictionaries are equal when they have the same number of keys, in the same order, with equal
// values. Keys are compared as pointers, since gensym gives one symbol for each text. Nested
// values come back here through same().
bool same_dict(t_dictionary *x, t_dictionary *y) {
    t_atom_long nx = 0, ny = 0;
    t_symbol **kx = nullptr, **ky = nullptr;
    dictionary_getkeys_ordered(x, &nx, &kx);
    dictionary_getkeys_ordered(y, &ny, &ky);
    bool ok = nx == ny;
    // The ok in the condition ends the loop at the first difference, and a differing key count
    // skips it altogether, so ky is not indexed past its end.
    for (t_atom_long i = 0; ok && i < nx; i++) {
        ok = kx[i] == ky[i];
        t_atom ax, ay;
        if (ok) ok = dictionary_getatom(x, kx[i], &ax) == 0 && dictionary_getatom(y, ky[i], &ay) == 0 && same(ax, ay);
        // For a difference deep inside, each enclosing level adds its own key, innermost first, so
        // the failures together spell out the path to it.
        if (!ok) ADD_FAILURE() << "differs at key '" << kx[i]->s_name << "'";
    }
    if (kx) dictionary_freekeys(x, nx, kx);
    if (ky) dictionary_freekeys(y, ny, ky);
    return ok;
}

// Containers are compared by their contents, then text by its characters, and the remaining atoms
// by type and value. The order matters, because a symbol and a string object with the same text
// have different atom types and must be matched before the types are compared.
bool same(const t_atom &a, const t_atom &b) {
    if (atomisdictionary(&a)) return atomisdictionary(&b) && same_dict(a.a_w.w_obj, b.a_w.w_obj);
    if (atomisatomarray(&a)) {
        if (!atomisatomarray(&b)) return false;
        t_atom_long n = atomarray_getsize(a.a_w.w_obj);
        if (n != atomarray_getsize(b.a_w.w_obj)) return false;
        for (t_atom_long i = 0; i < n; i++) {
            t_atom x, y;
            atomarray_getindex(a.a_w.w_obj, i, &x);
            atomarray_getindex(b.a_w.w_obj, i, &y);
            if (!same(x, y)) return false;
        }
        return true;
    }
    // Text comes back as a string object where a symbol was written.
    auto text = [](const t_atom &x) -> const char * {
        if (atomisstring(&x)) return string_getptr(x.a_w.w_obj);
        if (x.a_type == A_SYM) return x.a_w.w_sym->s_name;
        return nullptr;
    };
    if (text(a) && text(b)) return std::string(text(a)) == text(b);
    if (a.a_type != b.a_type) return false;
    switch (a.a_type) {
    case A_LONG:
    case A_DOLLAR: return a.a_w.w_long == b.a_w.w_long;
    // Compared without tolerance, so the written text must carry enough digits to give back
    // exactly the same float.
    case A_FLOAT: return a.a_w.w_float == b.a_w.w_float;
    case A_SYM:
    case A_DOLLSYM: return a.a_w.w_sym == b.a_w.w_sym;
    // Types such as A_SEMI, A_COMMA and A_NOTHING carry no value to compare, so having the same
    // type is enough.
    default: return true;
    }
}

// Returns the parsed dictionary, which outlives the reader and is the caller's to free, or null
// when the text gives something else. The atom starts zeroed so that it can be inspected even
// after a failed parse. EXPECT is used because gtest's ASSERT macros cannot stand in a function
// that returns a value.
t_dictionary *read_back(const std::string &text) {
    t_object *r = jsonreader_new();
    t_atom out{};
    EXPECT_EQ(jsonreader_parse(r, text.c_str(), &out), 0) << text;
    object_free(r);
    return atomisdictionary(&out) ? out.a_w.w_obj : nullptr;
}

TEST(JsonRoundTrip, WrittenDictionaryReadsBackEqual) {
    t_dictionary *d = dictionary_new();
    // The lowest 32-bit value is spelled as a subtraction because 2147483648 does not fit a 32-bit
    // int literal.
    dictionary_appendlong(d, gensym("long"), -2147483647 - 1);
    dictionary_appendfloat(d, gensym("float"), 2.0);
    // With six fixed decimals this would be written as zero, so it only survives if the writer
    // switches to another form. The value 3.4e38 below lies near the upper end of the float range.
    dictionary_appendfloat(d, gensym("small"), 1.2345e-7);
    dictionary_appendfloat(d, gensym("precise"), 0.1234567);
    dictionary_appendfloat(d, gensym("big"), 3.4e38);
    dictionary_appendsym(d, gensym("sym"), gensym("with \"quotes\"\tand\x01 ctl \xE2\x82\xAC"));
    dictionary_appendsym(d, gensym("semi-sym"), gensym(";"));
    dictionary_appendsym(d, gensym(""), gensym("empty key"));
    t_atom nothing;
    nothing.a_type = A_NOTHING;
    nothing.a_w.w_long = 0;
    dictionary_appendatom(d, gensym("nothing"), &nothing);
    t_atom list[6];
    // Real separators and arguments stand in one array with the symbol "$". The comparison checks
    // atom types, so the round trip fails if the symbol comes back as an argument or a separator
    // comes back as text.
    atom_setlong(&list[0], 7);
    list[1].a_type = A_SEMI;
    list[1].a_w.w_long = 0;
    list[2].a_type = A_COMMA;
    list[2].a_w.w_long = 0;
    list[3].a_type = A_DOLLAR;
    list[3].a_w.w_long = 2;
    list[4].a_type = A_DOLLSYM;
    list[4].a_w.w_sym = gensym("1abc");
    atom_setsym(&list[5], gensym("$"));
    dictionary_appendatoms(d, gensym("list"), 6, list);
    t_dictionary *sub = dictionary_new();
    dictionary_appendstring(sub, gensym("text"), "line\nbreak");
    dictionary_appenddictionary(sub, gensym("empty"), dictionary_new());
    dictionary_appenddictionary(d, gensym("sub"), sub);

    std::string text = write_dict(d);
    t_dictionary *back = read_back(text);
    // Stops the test here, because same_dict needs two real dictionaries.
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(same_dict(d, back)) << text;
    object_free(back);
    object_free(d);
}

// A symbol or string that the reader would otherwise take for a separator
// or an argument is escaped, so that writing what was read gives the same
// text again, and the value stays text however often it is saved.
TEST(JsonRoundTrip, TextsThatLookLikeSeparatorsOrArgumentsStayText) {
    // "$1" has the form of an A_DOLLAR atom and "$2x" that of an A_DOLLSYM. The entries ending in
    // a quote or \x1f need a second escape in the same text, and "plain" needs none.
    for (const char *text : {";", ",", "$", "$1", "$2x", "$9 and more", "$11", "$10", "$1\"", "$1\x1f", "plain"}) {
        t_dictionary *d = dictionary_new();
        dictionary_appendstring(d, gensym("string"), text);
        dictionary_appendsym(d, gensym("symbol"), gensym(text));
        const std::string first = write_dict(d);
        object_free(d);
        t_dictionary *back = read_back(first);
        ASSERT_NE(back, nullptr) << first;
        const std::string second = write_dict(back);
        // One trip through the reader must already reach a stable text; otherwise a value would
        // change a little with each save.
        EXPECT_EQ(second, first) << text;
        t_dictionary *again = read_back(second);
        ASSERT_NE(again, nullptr) << second;
        t_atom a;
        ASSERT_EQ(dictionary_getatom(again, gensym("string"), &a), 0);
        // A string of a dictionary reads back as a symbol or a string.
        const char *got = a.a_type == A_SYM ? a.a_w.w_sym->s_name : atomisstring(&a) ? string_getptr(a.a_w.w_obj) : nullptr;
        ASSERT_NE(got, nullptr) << text << ": read back as atom type " << a.a_type;
        EXPECT_STREQ(got, text);
        object_free(again);
        object_free(back);
    }
}

// ---- Files. ----

class DictFiles : public ::testing::Test {
protected:
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array. Each test gets a new, empty folder.
    void SetUp() override {
        char tmpl[] = "/tmp/zam_json_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char name[PATH_CHAR_MAX];
        // A folder's path name gives the folder's own ID.
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so a test that creates a file under a new name has
        // to add it to this list. Names that were not used simply fail to unlink, which is
        // ignored.
        for (const char *f : {"/a.json", "/b.json", "/arr.json", "/bad.json"}) unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete when this returns.
    void put(const char *name, const std::string &text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    // A file that cannot be opened gives an empty string, which then shows up as a mismatch in the
    // caller's comparison.
    std::string get(const char *name) {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string dir;
    // The path ID of dir, set in SetUp and passed to dictionary_read and dictionary_write together
    // with a bare file name.
    short folder = 0;
};

TEST_F(DictFiles, WriteThenReadGivesTheSameDictionary) {
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 1);
    dictionary_appendstring(d, gensym("s"), "text");
    // If the write did not cut the file to its new length, the tail of this longer text would
    // remain and the comparison below would fail.
    put("a.json", "old contents that are longer than the new text will be, to see it replaced");
    ASSERT_EQ(dictionary_write(d, "a.json", folder), 0);
    EXPECT_EQ(get("a.json"), "{\n\t\"a\" : 1,\n\t\"s\" : \"text\"\n}\n");
    t_dictionary *back = nullptr;
    ASSERT_EQ(dictionary_read("a.json", folder, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(same_dict(d, back));
    object_free(back);
    object_free(d);
}

// Every byte from 0x01 to 0xFF, alone and between valid UTF-8, in a key,
// a value and a symbol of an array, saved and read again: the file is
// UTF-8; valid UTF-8 comes back as it was, each other byte as its Mac
// Roman character, and a valid e-acute elsewhere in the file stays itself.
TEST_F(DictFiles, EveryByteSavesAsUtf8AndReadsBack) {
    const std::string eacute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    // Gives the UTF-8 text a single byte should come back as: ASCII unchanged, and a higher byte
    // as its Mac Roman character, for example 0xE9 as C3 88. The converted buffer is released
    // after it has been copied.
    auto expected = [](int b) {
        if (b < 0x80) return std::string(1, static_cast<char>(b));
        const char byte = static_cast<char>(b);
        t_atom_long n = 0;
        char *u = charset_macromantoutf8(&byte, 1, &n);
        std::string s(u ? u : "", u ? static_cast<size_t>(n) : 0);
        sysmem_freeptr(u);
        return s;
    };
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, gensym("plain"), gensym(eacute.c_str()));
    // Starts at 1 because a zero byte would end the C string passed to gensym.
    for (int b = 1; b < 256; b++) {
        const std::string alone(1, static_cast<char>(b));
        // The e-acute is complete and the euro sign starts with a lead byte, so no byte placed
        // between them can join either one into a longer valid sequence.
        const std::string beside = eacute + alone + euro;
        dictionary_appendsym(d, gensym(alone.c_str()), gensym(alone.c_str()));
        t_atom av[2];
        atom_setsym(av, gensym(beside.c_str()));
        // The byte's number is stored next to the text, so the check after reading also proves
        // that the entry found under this key is the right one.
        atom_setlong(av + 1, b);
        dictionary_appendatoms(d, gensym(beside.c_str()), 2, av);
    }
    ASSERT_EQ(dictionary_write(d, "a.json", folder), 0);
    object_free(d);
    const std::string text = get("a.json");
    EXPECT_EQ(charset_isvalidutf8(text.data(), static_cast<t_atom_long>(text.size()), nullptr), 1);

    t_dictionary *back = nullptr;
    ASSERT_EQ(dictionary_read("a.json", folder, &back), 0);
    ASSERT_NE(back, nullptr);
    // "plain" plus two keys for each of the 255 bytes makes 511. If two bytes were converted to
    // the same key, the count would be lower.
    EXPECT_EQ(dictionary_getentrycount(back), 1 + 2 * 255);
    t_symbol *plain = nullptr;
    EXPECT_EQ(dictionary_getsym(back, gensym("plain"), &plain), 0);
    EXPECT_EQ(plain, gensym(eacute.c_str()));
    for (int b = 1; b < 256; b++) {
        SCOPED_TRACE(b);
        const std::string alone = expected(b), beside = eacute + expected(b) + euro;
        t_symbol *v = nullptr;
        EXPECT_EQ(dictionary_getsym(back, gensym(alone.c_str()), &v), 0);
        // Comparing symbol pointers compares whole texts, because gensym returns the same symbol
        // for the same characters.
        EXPECT_EQ(v, gensym(alone.c_str()));
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(dictionary_getatoms(back, gensym(beside.c_str()), &ac, &av), 0);
        ASSERT_EQ(ac, 2);
        EXPECT_EQ(atom_getsym(av), gensym(beside.c_str()));
        EXPECT_EQ(atom_getlong(av + 1), b);
    }
    object_free(back);
}

// A file that already holds bytes that are not UTF-8 (saved before the
// writer kept to UTF-8) reads: each such byte as its Mac Roman character,
// the rest of the text unchanged.
TEST_F(DictFiles, AFileWithBytesThatAreNotUtf8Reads) {
    put("bad.json", "{\n\t\"na\xEFve\" : \"caf\xC3\xA9\",\n\t\"\xC3\xA9t\xE9\" : [ \"\xFF\", \"\xC3\xA9\" ]\n}\n");
    t_dictionary *d = nullptr;
    ASSERT_EQ(dictionary_read("bad.json", folder, &d), 0);
    ASSERT_NE(d, nullptr);
    t_symbol *v = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("na\xC3\x94ve"), &v), 0); // Mac Roman 0xEF
    EXPECT_EQ(v, gensym("caf\xC3\xA9"));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The key's first e-acute is valid and stays, while the lone 0xE9 at its end becomes C3 88.
    // Both kinds can occur within one string.
    ASSERT_EQ(dictionary_getatoms(d, gensym("\xC3\xA9t\xC3\x88"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("\xCB\x87"));
    EXPECT_EQ(atom_getsym(av + 1), gensym("\xC3\xA9"));
    object_free(d);
}

TEST_F(DictFiles, FailedWriteLeavesNoFileAndReports) {
    PostCapture cap;
    t_dictionary *d = dictionary_new();
    // The new temporary folder has no "sub" inside it, so the file cannot be created.
    EXPECT_NE(dictionary_write(d, "sub/b.json", folder), 0);
    EXPECT_TRUE(cap.contains(" writing sub/b.json")) << cap.dump();
    // Without write permission on the folder no new file can be created in it, which makes the
    // second write fail for an ordinary user.
    chmod(dir.c_str(), 0500);
    if (geteuid() != 0) { // root writes anyway
        cap.clear();
        EXPECT_NE(dictionary_write(d, "b.json", folder), 0);
        EXPECT_TRUE(cap.contains(" writing b.json")) << cap.dump();
    }
    // Write permission has to return before TearDown, which needs it to remove the contents of the
    // folder.
    chmod(dir.c_str(), 0700);
    object_free(d);
}

TEST_F(DictFiles, ReadingArraysErrorsAndMissingFiles) {
    // A made-up pointer that is never followed. It shows that dictionary_read itself sets the
    // result to null, which a variable starting at null could not prove.
    t_dictionary *d = reinterpret_cast<t_dictionary *>(1);
    put("arr.json", "[1, 2]");
    // An array at the top level is valid JSON, so the call reports success, but there is no
    // dictionary to hand back.
    EXPECT_EQ(dictionary_read("arr.json", folder, &d), 0);
    EXPECT_EQ(d, nullptr);

    put("bad.json", "{\n\"a\" : 1,\n}");
    // The report goes to the system console (standard output).
    testing::internal::CaptureStdout();
    EXPECT_EQ(dictionary_read("bad.json", folder, &d), -1);
    // Pushes out what stdio still buffers, so that the report is in the captured text when it is
    // collected.
    fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(d, nullptr);
    EXPECT_NE(console.find("dictionary_read error in bad.json:\n"
                           "key expected, possible extra comma or missing '}': line=3, char=2, "
                           "text='...{ \"a\" : 1, }'\n"),
              std::string::npos)
        << console;

    EXPECT_NE(dictionary_read("missing.json", folder, &d), 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(dictionary_read("a.json", folder, nullptr), -1);
}

} // namespace
