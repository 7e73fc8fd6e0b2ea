// Parameter display text: every unit style, enumeration items, note names,
// custom units through an outside formatting object, and an owner's own
// "valuetostring" method.
#include "param_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace paramtest;

namespace {

using ParamDisplay = WithParameter;

// Asks for the text of one value and returns it as a string, checking that the call gives 0. The
// buffer is eight bytes longer than the size passed on and preset to '#', so an intact '#' at
// index size shows that the call kept to its limit. The return reads up to the first zero, so the
// text must be terminated within size bytes. The tests below prepare x first and then compare what
// comes back from here.
std::string text_of(t_param_object *x, double v, t_atom_long size = PARAM_TEXT_SIZE) {
    std::vector<char> buffer(static_cast<size_t>(size) + 8, '#');
    EXPECT_EQ(param_object_parameter_valuetostring(x, v, buffer.data(), size), 0);
    EXPECT_EQ(buffer[static_cast<size_t>(size)], '#') << "wrote past the size";
    return buffer.data();
}

// Writes the record's fields directly, past the attribute setters. The exponent goes back to 1
// when it is not given, so a curve from an earlier call does not carry over; units and enumeration
// items stay as they were.
void styled(t_param_object *x, t_atom_long type, t_atom_long style, double lo, double hi, double exponent = 1) {
    x->parameter_type = type;
    x->parameter_unitstyle = style;
    x->parameter_mmin = lo;
    x->parameter_mmax = hi;
    x->parameter_exponent = exponent;
}

TEST_F(ParamDisplay, EveryUnitStyleHasItsText) {
    struct Row {
        t_atom_long type, style;
        double value;
        const char *text;
    };
    const t_atom_long Fl = PARAM_TYPE_FLOAT, In = PARAM_TYPE_INT;
    // The number of decimals follows the value before rounding: 9.999 is below 10 and prints as
    // 10.00 ms, while 10 itself prints as 10.0 ms. In the same way 999.9 stays in milliseconds as
    // 1000 ms, and 0.3 semitones keeps its plus sign as +0 st.
    const Row rows[] = {
        {Fl, PARAM_UNITSTYLE_NATIVE, 440, "440.00"},
        {In, PARAM_UNITSTYLE_NATIVE, 440, "440"},
        {Fl, PARAM_UNITSTYLE_INT, 2.5, "3"},
        {Fl, PARAM_UNITSTYLE_INT, -2.5, "-3"},
        {Fl, PARAM_UNITSTYLE_FLOAT, -0.125, "-0.12"},
        {Fl, PARAM_UNITSTYLE_TIME, 9.999, "10.00 ms"},
        {Fl, PARAM_UNITSTYLE_TIME, 10, "10.0 ms"},
        {Fl, PARAM_UNITSTYLE_TIME, 999.9, "1000 ms"},
        {Fl, PARAM_UNITSTYLE_TIME, 1000, "1.00 s"},
        {Fl, PARAM_UNITSTYLE_TIME, 12500, "12.5 s"},
        {Fl, PARAM_UNITSTYLE_HZ, 440, "440 Hz"},
        {Fl, PARAM_UNITSTYLE_HZ, 5, "5.00 Hz"},
        {Fl, PARAM_UNITSTYLE_HZ, 1500, "1.50 kHz"},
        {Fl, PARAM_UNITSTYLE_HZ, 20000, "20.0 kHz"},
        {Fl, PARAM_UNITSTYLE_DB, -6.02, "-6.0 dB"},
        {Fl, PARAM_UNITSTYLE_DB, -24, "-24 dB"},
        {Fl, PARAM_UNITSTYLE_DB, -70, "-inf dB"},
        {Fl, PARAM_UNITSTYLE_DB, 70, "70 dB"},
        {In, PARAM_UNITSTYLE_PERCENT, 49.7, "49 %"},
        {In, PARAM_UNITSTYLE_PERCENT, -49.7, "-49 %"},
        {Fl, PARAM_UNITSTYLE_PERCENT, 5, "5.00 %"},
        {Fl, PARAM_UNITSTYLE_PERCENT, 50, "50.0 %"},
        {Fl, PARAM_UNITSTYLE_PERCENT, 100, "100 %"},
        {Fl, PARAM_UNITSTYLE_PERCENT, -50, "-50.0 %"},
        {Fl, PARAM_UNITSTYLE_PAN, 0.4, "C"},
        {Fl, PARAM_UNITSTYLE_PAN, -0.6, "1L"},
        {Fl, PARAM_UNITSTYLE_PAN, 25, "25R"},
        {Fl, PARAM_UNITSTYLE_PAN, -64, "64L"},
        {Fl, PARAM_UNITSTYLE_SEMITONE, -3, "-3 st"},
        {Fl, PARAM_UNITSTYLE_SEMITONE, 0, "0 st"},
        {Fl, PARAM_UNITSTYLE_SEMITONE, 0.3, "+0 st"},
        {Fl, PARAM_UNITSTYLE_SEMITONE, -0.3, "0 st"},
        {Fl, PARAM_UNITSTYLE_SEMITONE, 7, "+7 st"},
        {Fl, PARAM_UNITSTYLE_MIDI, 60, "C3"},
        {Fl, PARAM_UNITSTYLE_MIDI, 0, "C-2"},
        {Fl, PARAM_UNITSTYLE_MIDI, 127, "G8"},
        {Fl, PARAM_UNITSTYLE_MIDI, 61.4, "C#3"},
        {Fl, PARAM_UNITSTYLE_MIDI, -1, "-"},
        {Fl, PARAM_UNITSTYLE_MIDI, 128, "+"},
        {Fl, PARAM_UNITSTYLE_CUSTOM, 1.5, "1.50"},
        {In, PARAM_UNITSTYLE_CUSTOM, 1.5, "2"},
    };
    for (const Row &r : rows) {
        // The range is far wider than any value in the table and the exponent is 1, so neither
        // clipping nor a curve changes what is formatted.
        styled(x, r.type, r.style, -100000, 100000);
        EXPECT_EQ(text_of(x, r.value), r.text) << r.style << " " << r.value;
    }
}

TEST_F(ParamDisplay, TextIsOfTheRealValue) {
    // Exponent 2 over 0..1000: the linear 500 is the real 250.
    styled(x, PARAM_TYPE_FLOAT, PARAM_UNITSTYLE_HZ, 0, 1000, 2);
    // The position 500 / 1000 is squared to 0.25, and 0.25 of the range is 250.
    EXPECT_EQ(text_of(x, 500), "250 Hz");
    // Clipped to the range first; a value that is not a number is the minimum.
    EXPECT_EQ(text_of(x, 5000), "1.00 kHz");
    // NAN compares false with both limits, so a plain comparison against them would let it
    // through; the text must be that of the minimum, 0.
    EXPECT_EQ(text_of(x, NAN), "0.00 Hz");
}

TEST_F(ParamDisplay, EnumerationsShowTheirItemWhateverTheStyle) {
    set(x, "parameter_enum", {Y("sine"), Y("square"), Y("saw")});
    x->parameter_type = PARAM_TYPE_ENUM;
    // The value is rounded to the nearest index under each style: 1.4 gives item 1, square, and
    // 1.6 gives item 2, saw.
    for (t_atom_long style : {PARAM_UNITSTYLE_TIME, PARAM_UNITSTYLE_NATIVE, PARAM_UNITSTYLE_CUSTOM})
        for (auto row : std::vector<std::pair<double, const char *>>{{0, "sine"}, {1.4, "square"}, {1.6, "saw"}}) {
            x->parameter_unitstyle = style;
            EXPECT_EQ(text_of(x, row.first), row.second) << style << " " << row.first;
        }
    // An index that no item has shows nothing.
    sysmem_freeptr(x->enum_items);
    // The array has just been freed, so pointer and count are cleared together. A count left at 3
    // would send a lookup into freed memory, and a pointer left standing could be freed again when
    // new items are set.
    x->enum_items = nullptr;
    x->enum_count = 0;
    x->parameter_unitstyle = PARAM_UNITSTYLE_NATIVE;
    EXPECT_EQ(text_of(x, 0), "");
    // A long item is cut to the destination.
    set(x, "parameter_enum", {Y("abcdefghij")});
    // Five bytes hold four characters and the terminator.
    EXPECT_EQ(text_of(x, 0, 5), "abcd");
}

TEST_F(ParamDisplay, StoredTypesHaveNoNativeText) {
    PostCapture posts;
    styled(x, PARAM_TYPE_BLOB, PARAM_UNITSTYLE_NATIVE, 0, 1);
    // text_of also checks for a return of 0, so the empty text and the posted message are the only
    // signs of the failure here.
    EXPECT_EQ(text_of(x, 0.5), "");
    EXPECT_TRUE(posts.has("error in native unit style resolution", 1)) << posts.dump();
    // Another style still formats.
    styled(x, PARAM_TYPE_FILE, PARAM_UNITSTYLE_DB, -100, 100);
    EXPECT_EQ(text_of(x, -6), "-6.0 dB");
}

TEST_F(ParamDisplay, TextsAreCutToTheDestination) {
    styled(x, PARAM_TYPE_FLOAT, PARAM_UNITSTYLE_HZ, 0, 100000);
    // The whole text would be 1.50 kHz; three characters and the terminator fit.
    EXPECT_EQ(text_of(x, 1500, 4), "1.5");
    EXPECT_EQ(text_of(x, 1500, 1), "");
    x->parameter_unitstyle = PARAM_UNITSTYLE_CUSTOM;
    x->parameter_units = S("furlongs");
    // Eight characters fit, which cuts the units in the middle. The word has no conversion in it,
    // so the units simply follow the number.
    EXPECT_EQ(text_of(x, 5, 9), "5.00 fur");
}

// ---- Note names. ----

TEST(ParamNotes, NamesAndOctaves) {
    struct Row {
        t_atom_long note;
        short flag;
        const char *text;
    };
    // The octave is the note divided by 12, less 2: 61 is 5 times 12 with 1 left over, so C#3. A
    // flag of 1 raises the octave by one, but 128 still gives only the plus sign.
    for (const Row &r : {Row{0, 0, "C-2"}, Row{12, 0, "C-1"}, Row{24, 0, "C0"}, Row{60, 0, "C3"}, Row{61, 0, "C#3"},
                         Row{127, 0, "G8"}, Row{-1, 0, "-"}, Row{128, 0, "+"}, Row{60, 1, "C4"},
                         Row{127, 1, "G9"}, Row{128, 1, "+"}}) {
        char text[16];
        std::memset(text, '#', sizeof text);
        param_object_parameter_cnote2str(r.note, text, sizeof text, r.flag);
        EXPECT_STREQ(text, r.text) << r.note;
    }
    // Any note number gives a name and a number.
    struct Raw {
        short note;
        const char *text;
    };
    // Here no range applies: 200 is 16 times 12 plus 8, so G# in octave 14. For -13 the expected
    // name matches division toward zero, -1 with 1 left over once the sign is dropped, so C# in
    // octave -3.
    for (const Raw &r : {Raw{200, "G#14"}, Raw{-13, "C#-3"}, Raw{32767, "G2728"}}) {
        char text[16];
        param_object_parameter_note2num(r.note, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.note;
    }
    char small[3];
    param_object_parameter_note2num(61, small, sizeof small);
    EXPECT_STREQ(small, "C#");
}

// ---- Custom units. ----

// A stand-in for the outside "sprintf" box class: its one symbol argument
// is a format whose conversions %f, %d and %s take one atom each.
struct Formatter {
    // The object header has to come first, because the object system passes its address around and
    // the methods receive that same address as a Formatter.
    t_object ob;
    t_symbol *format;
};

// Collects the letter of each f, d or s conversion in order, so "%d of %.2f" gives d and f. Flags,
// width, precision and the letter l are stepped over.
std::vector<char> conversions(const char *format) {
    std::vector<char> kinds;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        while (*p && std::strchr("-+ #0123456789.l", *p)) ++p;
        if (*p == 'f' || *p == 'd' || *p == 's') kinds.push_back(*p);
        // A format that ends inside a conversion leaves p on the terminator, and the loop's own
        // step would then move past it.
        if (!*p) break;
    }
    return kinds;
}
// The class is looked up once, on the first call, and kept, so it must be registered before the
// first object is made. Without an argument the format is still a symbol, so the other methods can
// read its name.
void *formatter_new(t_symbol *, long argc, t_atom *argv) {
    static t_class *const c = class_findbyname(S("box"), S("sprintf"));
    auto *x = static_cast<Formatter *>(object_alloc(c));
    if (x) x->format = argc > 0 ? atom_getsym(argv) : S("");
    return x;
}
// Tells the caller how many atoms the format takes and hands over a new array with one default
// atom for each conversion, its type showing what is wanted. The object keeps no pointer to the
// array, so freeing it falls to the caller. With no conversion the count is 0 and *atoms is left
// untouched.
void *formatter_getargs(Formatter *x, t_atom_long *count, t_atom **atoms) {
    const std::vector<char> kinds = conversions(x->format->s_name);
    *count = static_cast<t_atom_long>(kinds.size());
    if (kinds.empty()) return nullptr;
    *atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(kinds.size() * sizeof(t_atom))));
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 'f') atom_setfloat(*atoms + i, 0);
        if (kinds[i] == 'd') atom_setlong(*atoms + i, 0);
        if (kinds[i] == 's') atom_setsym(*atoms + i, S(""));
    }
    return nullptr;
}
// An argument list for printf cannot be built from an atom array at run time, so each conversion
// is printed on its own and joined to the literal text. Only f uses the flags and precision of the
// format; d and s print plainly.
void *formatter_eval(Formatter *x, char *dst, t_atom_long count, t_atom *atoms) {
    // One conversion at a time, the literal text between them kept.
    std::string out, format = x->format->s_name;
    t_atom_long used = 0;
    size_t pos = 0;
    while (pos < format.size()) {
        const size_t at = format.find('%', pos);
        out += format.substr(pos, at == std::string::npos ? std::string::npos : at - pos);
        if (at == std::string::npos) break;
        size_t end = at + 1;
        while (end < format.size() && std::strchr("-+ #0123456789.l", format[end])) ++end;
        // The letter itself belongs to the conversion, hence the 1: in "%.1f ly" at is 0 and end
        // is 3, which gives "%.1f", and the search goes on at 4.
        const std::string conversion = format.substr(at, end - at + 1);
        char chunk[128] = "";
        // A conversion beyond the atoms supplied adds nothing instead of reading past the array.
        if (used < count) {
            const t_atom *a = atoms + used++;
            if (format[end] == 'f') std::snprintf(chunk, sizeof chunk, conversion.c_str(), atom_getfloat(a));
            if (format[end] == 'd') std::snprintf(chunk, sizeof chunk, "%ld", static_cast<long>(atom_getlong(a)));
            if (format[end] == 's') std::snprintf(chunk, sizeof chunk, "%s", atom_getsym(a)->s_name);
        }
        out += chunk;
        pos = end + 1;
    }
    // The size is not among the arguments, so the caller must provide at least PARAM_TEXT_SIZE
    // bytes.
    std::snprintf(dst, PARAM_TEXT_SIZE, "%s", out.c_str());
    return nullptr;
}

TEST_F(ParamDisplay, CustomUnitsFormatThroughTheOutsideClassOrFollowTheText) {
    styled(x, PARAM_TYPE_FLOAT, PARAM_UNITSTYLE_CUSTOM, 0, 1000);
    set(x, "parameter_units", {Y("lightyears")});
    // Without the class the units follow the native text.
    EXPECT_EQ(text_of(x, 12.5), "12.50 lightyears");
    // Units only count with the Custom style.
    x->parameter_unitstyle = PARAM_UNITSTYLE_FLOAT;
    EXPECT_EQ(text_of(x, 12.5), "12.50");

    // Nothing in this test takes the class away again, so the checks made without it have to come
    // first.
    t_class *c = class_new("sprintf", as_method(&formatter_new), nullptr, sizeof(Formatter), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(&formatter_getargs), "getargs", A_CANT, 0);
    class_addmethod(c, as_method(&formatter_eval), "eval", A_CANT, 0);
    class_register(S("box"), c);
    struct Row {
        t_atom_long type;
        const char *units;
        double value;
        const char *text;
    };
    // %d receives the rounded value, 12.5 as 13, and %s the finished native text, 12.50. With
    // "plain" there is no conversion to fill, so the units follow the text even though the class
    // exists.
    for (const Row &r : {Row{PARAM_TYPE_FLOAT, "%.1f ly", 12.5, "12.5 ly"},
                         Row{PARAM_TYPE_INT, "%d steps", 12.5, "13 steps"},
                         Row{PARAM_TYPE_FLOAT, "[%s]", 12.5, "[12.50]"},
                         Row{PARAM_TYPE_FLOAT, "%d of %.2f", 2.5, "3 of 2.50"},
                         Row{PARAM_TYPE_FLOAT, "plain", 12.5, "12.50 plain"}}) {
        styled(x, r.type, PARAM_UNITSTYLE_CUSTOM, 0, 1000);
        x->parameter_units = S(r.units);
        EXPECT_EQ(text_of(x, r.value), r.text) << r.units;
    }
}

// ---- The display text of a record. ----

struct TextOwner {
    t_object ob;
    void *obex;
};
void *text_owner_valuetostring(TextOwner *, double v, char *dst, t_atom_long size) {
    std::snprintf(dst, static_cast<size_t>(size), "own %g", v);
    return nullptr;
}

TEST_F(ParamDisplay, StringGetUsesTheOwnersMethodOrTheUnitStyle) {
    styled(x, PARAM_TYPE_FLOAT, PARAM_UNITSTYLE_TIME, 0, 100000);
    // With a null third argument the text lies in the record's own buffer and must not be freed.
    char *text = param_object_parameter_string_get(x, 1000, nullptr);
    EXPECT_EQ(text, x->text_buffer);
    EXPECT_STREQ(text, "1.00 s");
    // A pointer that is null on entry asks for a new block instead, which the caller then frees.
    char *mine = nullptr;
    char *got = param_object_parameter_string_get(x, 5, &mine);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(got, mine);
    EXPECT_STREQ(mine, "5.00 ms");
    EXPECT_EQ(sysmem_ptrsize(mine), static_cast<t_ptr_size>(PARAM_TEXT_SIZE));
    sysmem_freeptr(mine);

    static t_class *const c = [] {
        t_class *k = class_new("paramtest_textowner", nullptr, nullptr, sizeof(TextOwner), nullptr, 0);
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(TextOwner, obex)));
        class_addmethod(k, as_method(&text_owner_valuetostring), "valuetostring", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    auto *o = static_cast<TextOwner *>(object_alloc(c));
    t_param_object *y = make_record(nullptr, false);
    y->owner = &o->ob;
    styled(y, PARAM_TYPE_FLOAT, PARAM_UNITSTYLE_CUSTOM, 0, 10);
    // These units would show in the text if the unit style were used, so "own 0.25" proves that
    // the owner's method goes first.
    y->parameter_units = S("ignored");
    EXPECT_STREQ(param_object_parameter_string_get(y, 0.25, nullptr), "own 0.25");
    // The link is cut before the owner is freed, so the record never holds a pointer to freed
    // memory; the checks below also need a record without an owner.
    y->owner = nullptr;
    object_free(o);

    // Without an owner: the empty text, nothing allocated.
    char *none = nullptr;
    EXPECT_STREQ(param_object_parameter_string_get(y, 1, &none), "");
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(param_object_parameter_string_get(nullptr, 1, nullptr), "");
}

} // namespace
