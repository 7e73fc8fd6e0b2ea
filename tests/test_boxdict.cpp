// The box dictionary: the fixed order of the first keys, defaults left out
// (all written with the patcher's "imprint"), frozen attributes written
// with their frozen values and named, #-argument values written as typed,
// instance attributes, saved attribute-attributes, a box made from its
// own dictionary writing the same dictionary again, and the text field's
// text and line counts (none from a field that is not saved).
#include "zam_test_support.h"
#include "box_test_support.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

// Makes boxes of small test classes inside a fresh patcher, has jbox_appendtodictionary write them
// out, and checks which keys and values come back. A test builds its box with a make helper,
// changes attributes or patcher flags, calls save, and reads the result through helpers that turn
// dictionary contents into plain strings and numbers. The box classes are registered on first use
// and shared by later tests, while the patcher and the saved dictionaries belong to one test's
// fixture. Patcher flags such as imprint take effect at the moment of saving, so they have to be
// set before save is called.
t_symbol *S(const char *s) { return gensym(s); }

using DBox = boxtest::SelfBox<JBOX_FLAG_TEXTATOMS, 2>;

// Runs as part of saving and receives the dictionary being filled. Its marker key lets a test see
// where the class's own additions land relative to the keys of the box itself.
void *dbox_jsave(boxtest::Box *, t_object *d) {
    dictionary_appendlong(d, S("classkey"), 7);
    return nullptr;
}

// The class is set up and registered on the first call; later calls find DBox::cls() set and
// return the same class, so the fixture can call this before each test.
t_class *dbox_class() {
    if (!DBox::cls()) {
        t_class *c = DBox::setup("boxdict_testbox", JBOX_FLAG_COLOR | JBOX_FLAG_FONTATTR);
        class_addmethod(c, as_method(dbox_jsave), "jsave", A_CANT, 0);
        class_register(S("box"), c);
    }
    return DBox::cls();
}

class BoxDict : public ::testing::Test {
protected:
    void SetUp() override {
        dbox_class();
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        // A fatal failure in SetUp makes Google Test skip the test body, so the tests can use p
        // without checking it.
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override { object_free(p); }

    t_object *make(t_object *d) { return boxtest::make(p, d, "boxdict_testbox"); }
    // The attribute text goes through "%s" so that a percent sign in it is not taken as a format
    // directive.
    t_object *make(const char *attrtext = "") { return make(dictionary_sprintf("%s", attrtext)); }

    // The box's dictionary (a new one, freed with the fixture's list).
    t_object *save(t_object *box) {
        t_object *d = dictionary_new();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a pointer. The dictionary is recorded below even when
        // saving fails, so it is still freed.
        EXPECT_EQ(jbox_appendtodictionary(box, d), 0);
        owned.push_back(d);
        return d;
    }
    // Google Test destroys the fixture after TearDown, so saved dictionaries outlive the patcher
    // and the strings that tests read from them stay valid for the whole test body.
    ~BoxDict() override {
        for (t_object *d : owned) object_free(d);
    }

    t_object *p = nullptr;
    // Saved dictionaries in the order of saving, so back() is the latest one; the round-trip test
    // relies on this.
    std::vector<t_object *> owned;
};

// Gives the key names in dictionary order, copied into strings so that the key array can be
// released before returning. A failed read gives an empty list.
std::vector<std::string> keys(t_object *d) {
    t_atom_long n = 0;
    t_symbol **k = nullptr;
    std::vector<std::string> out;
    if (dictionary_getkeys_ordered(d, &n, &k) != 0) return out;
    for (t_atom_long i = 0; i < n; i++) out.push_back(k[i]->s_name);
    dictionary_freekeys(d, n, k);
    return out;
}

// Reads a symbol held by an attribute of an attribute. A failed lookup and an empty value both
// give "", and the atoms returned by the call are freed here once the name has been copied.
std::string attr_attr_sym(t_object *o, const char *attr, const char *aa) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_attr_getvalueof(o, S(attr), S(aa), &ac, &av) != 0 || ac < 1 || !av) return "";
    std::string s = atom_getsym(av)->s_name;
    sysmem_freeptr(av);
    return s;
}

bool has(t_object *d, const char *key) { return dictionary_hasentry(d, S(key)) != 0; }

// Comparing two dictionaries through this text also compares the order of their keys and the way
// numbers are written, not just the values. The text is copied before the writer is freed.
std::string json(t_object *d) {
    t_object *w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    char **h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? *h : "";
    object_free(w);
    return s;
}

// A missing key and an empty array both give an empty vector, so a test that cares about the
// difference has to call has first. Unlike in attr_attr_sym, the atoms are not freed here.
std::vector<std::string> symbols(t_object *d, const char *key) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    std::vector<std::string> out;
    if (dictionary_getatoms(d, S(key), &ac, &av) != 0) return out;
    for (t_atom_long i = 0; i < ac; i++) out.push_back(atom_getsym(av + i)->s_name);
    return out;
}

} // namespace

TEST_F(BoxDict, FirstKeysComeInTheirOrder) {
    t_object *b = make("@hint h @annotation a @varname v @prototypename proto @text \"one two\"");
    ASSERT_NE(b, nullptr);
    t_object *d = save(b);
    const std::vector<std::string> k = keys(d);
    // Stops the test when there are fewer than six keys, since begin() + 6 below would then run
    // past the end.
    ASSERT_GE(k.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(k.begin(), k.begin() + 6),
              (std::vector<std::string>{"zamclass", "hint", "annotation", "varname", "prototypename", "text"}));
    EXPECT_EQ(k.back(), "classkey"); // the class's own keys come last
    const char *text = nullptr;
    ASSERT_EQ(dictionary_getstring(d, S("text"), &text), 0);
    EXPECT_STREQ(text, "one two");
}

// "outlettype" has no default: a box without outlets writes it too, as an
// empty array (one type per outlet).
TEST_F(BoxDict, ABoxWithoutOutletsWritesNoOutletTypesAsAnEmptyArray) {
    using Sink = boxtest::SelfBox<JBOX_FLAG_TEXTATOMS, 0, 1>;
    if (!Sink::cls()) class_register(S("box"), Sink::setup("boxdict_sinkbox", 0));
    t_object *b = boxtest::make(p, dictionary_sprintf("@patching_rect 1 2 30 40"), "boxdict_sinkbox");
    ASSERT_NE(b, nullptr);
    t_object *d = save(b);
    ASSERT_TRUE(has(d, "outlettype"));
    EXPECT_EQ(symbols(d, "outlettype"), std::vector<std::string>{});
    // Starts at -1 so that the expected 0 can come only from the dictionary.
    t_atom_long n = -1;
    ASSERT_EQ(dictionary_getlong(d, S("numoutlets"), &n), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(BoxDict, DefaultsAreLeftOutUnlessThePatcherImprints) {
    t_object *b = make("@patching_rect 1 2 30 40");
    t_object *d = save(b);
    for (const char *k : {"hidden", "background", "ignoreclick", "presentation", "presentation_rect", "fontface"})
        EXPECT_FALSE(has(d, k)) << k;
    for (const char *k : {"zamclass", "id", "patching_rect", "numinlets", "numoutlets", "outlettype"})
        EXPECT_TRUE(has(d, k)) << k;
    // The class has two outlets, so the array holds two entries, the second being "int".
    EXPECT_EQ(symbols(d, "outlettype"), (std::vector<std::string>{"", "int"}));
    EXPECT_FALSE(has(d, "hint"));
    EXPECT_FALSE(has(d, "varname"));
    EXPECT_FALSE(has(d, "text"));
    // The box itself is unchanged between the two saves, so the keys that appear now are the
    // defaults that the first save left out.
    reinterpret_cast<t_jpatcher *>(p)->imprint = 1;
    t_object *all = save(b);
    for (const char *k : {"hidden", "background", "ignoreclick", "presentation", "presentation_rect", "fontface"})
        EXPECT_TRUE(has(all, k)) << k;
    reinterpret_cast<t_jpatcher *>(p)->imprint = 0;
}

// An answer of 1 means that the attribute has a default and holds it. A 0 covers three cases
// checked here: no default, no such attribute, and a value that differs, as when hidden goes from
// 0 to 1.
TEST_F(BoxDict, DefaultTestComparesNumbersAsFloats) {
    t_object *b = make();
    EXPECT_EQ(jbox_isdefaultattribute(b, S("hidden")), 1);
    EXPECT_EQ(jbox_isdefaultattribute(b, S("presentation_rect")), 1);
    EXPECT_EQ(jbox_isdefaultattribute(b, S("patching_rect")), 0); // no default
    EXPECT_EQ(jbox_isdefaultattribute(b, S("nosuchattribute")), 0);
    object_attr_setchar(b, S("hidden"), 1);
    EXPECT_EQ(jbox_isdefaultattribute(b, S("hidden")), 0);
}

TEST_F(BoxDict, AFrozenDefaultIsWrittenAndNamed) {
    t_object *b = make();
    // Freezing captures the current value, 0, before the next line sets 1. The save then writes 0,
    // although a 0 that is not frozen would be left out as the default.
    ASSERT_EQ(object_attr_freeze(b, S("hidden"), 1), 0);
    object_attr_setchar(b, S("hidden"), 1);
    t_object *d = save(b);
    t_atom_long v = -1;
    ASSERT_EQ(dictionary_getlong(d, S("hidden"), &v), 0);
    EXPECT_EQ(v, 0); // the frozen value, not the current one
    EXPECT_EQ(symbols(d, "frozen_box_attributes"), (std::vector<std::string>{"hidden"}));
}

TEST_F(BoxDict, FrozenNamesAreFrozenAgainAtReadiness) {
    t_object *b = make("@hidden 1 @frozen_box_attributes hidden");
    EXPECT_EQ(object_attr_attr_getlong(b, S("hidden"), S("frozen")), 1);
    // The box was read with hidden at 1 and frozen there. Setting 0 afterwards changes the live
    // value only, so the save still gives 1; without the freeze, 0 would be the default and the
    // key would be missing.
    object_attr_setchar(b, S("hidden"), 0);
    t_object *d = save(b);
    t_atom_long v = -1;
    ASSERT_EQ(dictionary_getlong(d, S("hidden"), &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(symbols(d, "frozen_box_attributes"), (std::vector<std::string>{"hidden"}));
}

TEST_F(BoxDict, PoundArgumentValuesAreWrittenAsTypedAndNotNamed) {
    t_atom args[2];
    atom_setlong(args, 1001);
    atom_setsym(args + 1, S("bar"));
    ASSERT_EQ(object_addattr_atoms(p, "arguments", S("atom"), 0, 2, args), 0);
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S("hint"), S("#1"));
    dictionary_appendstring(d, S("text"), "foo #1");
    t_object *b = make(d);
    ASSERT_NE(b, nullptr);
    // "#1" picks the atom at index 1 of the patcher's arguments, "bar", and not the 1001 at index
    // 0.
    EXPECT_STREQ(jbox_get_hintstring(b), "bar");
    // This flag decides the form of the text alone: with 0 the replaced "foo bar" is saved, with 1
    // the typed "foo #1". The hint is written as "#1" even while the flag is 0.
    reinterpret_cast<t_jpatcher *>(p)->save_frozen_text = 0;
    t_object *saved = save(b);
    // Frozen at its typed form when it was replaced: written so, unnamed.
    t_symbol *hint = nullptr;
    dictionary_getsym(saved, S("hint"), &hint);
    EXPECT_EQ(hint, S("#1"));
    EXPECT_FALSE(has(saved, "frozen_box_attributes"));
    const char *text = nullptr;
    ASSERT_EQ(dictionary_getstring(saved, S("text"), &text), 0);
    EXPECT_STREQ(text, "foo bar");
    reinterpret_cast<t_jpatcher *>(p)->save_frozen_text = 1;
    t_object *asTyped = save(b);
    ASSERT_EQ(dictionary_getstring(asTyped, S("text"), &text), 0);
    EXPECT_STREQ(text, "foo #1");
}

TEST_F(BoxDict, InstanceAttributesTravelInTheirOwnDictionary) {
    t_object *d = dictionary_sprintf("@patching_rect 0 0 20 20");
    t_object *ia = dictionary_sprintf("@gain 3 @label \"two words\"");
    dictionary_appenddictionary(d, S("instance_attributes"), ia);
    t_object *b = make(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(object_attr_getlong(b, S("gain")), 3);
    // The box class does not define gain; it was added to this one box from the nested dictionary
    // and is marked as such, and the next check shows that users cannot set it.
    EXPECT_EQ(object_attr_attr_getlong(b, S("gain"), S("instanceattr")), 1);
    EXPECT_EQ(object_attr_usercanset(b, S("gain")), 0);
    t_object *saved = save(b);
    t_object *back = nullptr;
    ASSERT_EQ(dictionary_getdictionary(saved, S("instance_attributes"), &back), 0);
    t_atom_long g = 0;
    EXPECT_EQ(dictionary_getlong(back, S("gain"), &g), 0);
    EXPECT_EQ(g, 3);
    // The quoted value stays one symbol; splitting it at the space would give two entries.
    EXPECT_EQ(symbols(back, "label"), (std::vector<std::string>{"two words"}));
}

TEST_F(BoxDict, InstanceAttributesDoNotShadowTheBoxsOwn) {
    t_object *d = dictionary_sprintf("@patching_rect 5 5 20 20");
    dictionary_appenddictionary(d, S("instance_attributes"), dictionary_sprintf("@patching_rect oops"));
    t_object *b = make(d);
    ASSERT_NE(b, nullptr);
    // The nested patching_rect clashes with an attribute the box already has, so it is passed
    // over: x keeps the 5 from the outer dictionary and the attribute is not marked as an instance
    // one.
    EXPECT_EQ(reinterpret_cast<t_jbox *>(b)->b_patching_rect.x, 5);
    EXPECT_EQ(object_attr_attr_getlong(b, S("patching_rect"), S("instanceattr")), 0);
}

TEST_F(BoxDict, SavedAttributeAttributesAreAppliedAtReadiness) {
    t_object *d = dictionary_new();
    t_object *saa = dictionary_new();
    dictionary_appenddictionary(saa, S("hint"), dictionary_sprintf("@label Renamed"));
    dictionary_appenddictionary(d, S("saved_attribute_attributes"), saa);
    t_object *b = make(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(attr_attr_sym(b, "hint", "label"), "Renamed");
    t_object *none = nullptr;
    // A non-zero result means nothing is stored under that name: the dictionary is not kept on the
    // box once its contents have been applied.
    EXPECT_NE(object_obex_lookup(b, S("saved_attribute_attributes"), &none), 0);
    // Without a "valueof" attribute nothing of it is written back.
    t_object *saved = save(b);
    EXPECT_FALSE(has(saved, "valueof"));
    EXPECT_FALSE(has(saved, "saved_attribute_attributes"));
}

TEST_F(BoxDict, ABoxFromItsOwnDictionaryWritesItAgain) {
    t_object *b = make("@patching_rect 3 4 50 60 @presentation 1 @presentation_rect 7 8 9 10 @hidden 1 "
                       "@color 0.25 0.5 0.75 1 @fontname Courier @fontsize 15 @fontface 2 @varname first "
                       "@hint \"hello there\" @text \"print \\\"a b\\\" 1 2.5\"");
    ASSERT_NE(b, nullptr);
    // The background was never set, so it would be left out as a default. Freezing it puts the
    // frozen value and the list of frozen names into the round trip as well.
    object_attr_freeze(b, S("background"), 1);
    const std::string once = json(save(b));
    // The first box goes before the second is made, because both carry the same saved id and the
    // varname "first" and would otherwise share the patcher.
    jpatcher_deleteobj(p, b);
    // owned.back() is the dictionary written just above. A clone is handed over because the
    // fixture still frees the original.
    t_object *again = make(static_cast<t_object *>(object_clone(owned.back())));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(json(save(again)), once);
}

TEST_F(BoxDict, ANullDictionaryGetsNothing) {
    t_object *b = make();
    // A null dictionary with a valid box counts as success with nothing written, while a null box
    // is reported as -1.
    EXPECT_EQ(jbox_appendtodictionary(b, nullptr), 0);
    EXPECT_EQ(jbox_appendtodictionary(nullptr, nullptr), -1);
}

// ---- The text field's text and line counts. ----

namespace {

// A box with a text field and no text atoms: its text is the field's.
using TBox = boxtest::SelfBox<JBOX_FLAG_TEXTFIELD, 1>;

t_class *textbox_class() {
    if (!TBox::cls()) class_register(S("box"), TBox::setup("boxdict_textbox", JBOX_FLAG_TEXTFIELD | JBOX_FLAG_FONTATTR));
    return TBox::cls();
}

class BoxDictText : public BoxDict {
protected:
    void SetUp() override {
        BoxDict::SetUp();
        textbox_class();
    }
    // A text box with that text, its attributes from attrtext.
    t_object *maketext(const char *text, const char *attrtext) {
        // A fixed font and size keep the line breaks from depending on the defaults. The text is
        // appended separately as a string, so its words are not parsed as attribute text.
        t_object *d = dictionary_sprintf("@fontname \"DejaVu Sans\" @fontsize 12 %s", attrtext);
        dictionary_appendstring(d, S("text"), text);
        return boxtest::make(p, d, "boxdict_textbox");
    }
    // The lines the box's text takes at the size of rectangle which.
    static t_atom_long lines(t_object *b, const char *which) {
        t_atom_long n = 0;
        double ratio = 0;
        jbox_measuretext(reinterpret_cast<t_jbox *>(b), S(which), &n, &ratio);
        return n;
    }
    // Gives -1 for a missing key, which no real line count can equal.
    static t_atom_long count(t_object *d, const char *key) {
        t_atom_long n = -1;
        return dictionary_getlong(d, S(key), &n) == 0 ? n : -1;
    }
};

const char *const kWords = "alpha beta gamma delta epsilon zeta eta theta";

} // namespace

TEST_F(BoxDictText, OneLineWritesTheTextAndNoLineCount) {
    t_object *b = maketext("short", "@patching_rect 0 0 200 20");
    ASSERT_NE(b, nullptr);
    // Checks the premise first: the missing counts below mean something only if the text really
    // fits on one line.
    ASSERT_EQ(lines(b, "patching_rect"), 1);
    t_object *d = save(b);
    const char *text = nullptr;
    ASSERT_EQ(dictionary_getstring(d, S("text"), &text), 0);
    EXPECT_STREQ(text, "short");
    EXPECT_FALSE(has(d, "linecount"));
    EXPECT_FALSE(has(d, "presentation_linecount"));
}

TEST_F(BoxDictText, SeveralLinesWriteTheirCountAtEachSize) {
    // Re-lined to two lines at the patching size, three in the presentation.
    t_object *b = maketext(kWords, "@patching_rect 0 0 400 20 @linecount 2 @presentation 1 "
                                   "@presentation_rect 0 0 400 20 @presentation_linecount 3");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(lines(b, "patching_rect"), 2);
    ASSERT_EQ(lines(b, "presentation_rect"), 3);
    t_object *d = save(b);
    EXPECT_EQ(count(d, "linecount"), 2);
    EXPECT_EQ(count(d, "presentation_linecount"), 3);
    // Made again from what it wrote, the box takes the same lines.
    t_object *again = boxtest::make(p, static_cast<t_object *>(object_clone(d)), "boxdict_textbox");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(lines(again, "patching_rect"), 2);
    EXPECT_EQ(lines(again, "presentation_rect"), 3);
}

TEST_F(BoxDictText, NoPresentationCountWithoutAPresentationSize) {
    t_object *b = maketext(kWords, "@patching_rect 0 0 400 20 @linecount 2");
    ASSERT_NE(b, nullptr);
    // No presentation_rect was given, so the box has its default one, which is itself left out of
    // a normal save.
    t_object *d = save(b);
    EXPECT_EQ(count(d, "linecount"), 2);
    EXPECT_FALSE(has(d, "presentation_linecount"));
}

TEST_F(BoxDictText, ATextFieldThatIsNotSavedWritesNoTextOrCounts) {
    t_object *b = maketext(kWords, "@patching_rect 0 0 400 20 @linecount 2 @presentation 1 "
                                   "@presentation_rect 0 0 400 20 @presentation_linecount 3");
    ASSERT_NE(b, nullptr);
    t_object *tf = jbox_get_textfield(b);
    ASSERT_NE(tf, nullptr);
    // The flag sits on the text field and not on the box, which is why the other box keys are
    // still expected below.
    ASSERT_EQ(object_attr_setchar(tf, S("dontsave"), 1), 0);
    t_object *d = save(b);
    for (const char *k : {"text", "linecount", "presentation_linecount"}) EXPECT_FALSE(has(d, k)) << k;
    // The rest of the box is written as ever.
    for (const char *k : {"zamclass", "id", "patching_rect", "presentation_rect"}) EXPECT_TRUE(has(d, k)) << k;
    // Saving again after clearing the flag shows that it is read at each save and that the field
    // kept its text meanwhile.
    object_attr_setchar(tf, S("dontsave"), 0);
    EXPECT_TRUE(has(save(b), "text"));
}
