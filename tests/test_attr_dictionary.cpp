// Attribute groups into dictionaries, and dictionaries applied to an
// object's attributes: single atoms, atom arrays, strings, empty symbols,
// skipped and unknown attributes; a read dictionary, changed by a setter
// on the way.
#include "attr_test_support.h"

#include "zam/zam_json.h"

#include <vector>

using namespace attr_test;

namespace {

// Fixture with a fresh object and an empty dictionary, so the entry counts and field values in a
// test come from that test alone.
class AttrDictionary : public ::testing::Test {
protected:
    void SetUp() override {
        x = thing_new();
        d = dictionary_new();
        ASSERT_NE(x, nullptr);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override {
        object_free(d);
        object_free(x);
    }
    Thing *x = nullptr;
    t_dictionary *d = nullptr;
};

TEST_F(AttrDictionary, GroupsBecomeOneAtomOrAnAtomArray) {
    // The leading 9 belongs to no group and is dropped. "@a" has one value, "@b" two, "@c" none
    // and "@e" a symbol, which makes three entries: "a", "b" and "e".
    t_atom a[] = {L(9), Y("@a"), L(7), Y("@b"), L(1), L(2), Y("@c"), Y("@e"), Y("word")};
    attr_args_dictionary(d, 9, a);
    EXPECT_EQ(dictionary_getentrycount(d), 3);

    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, S("a"), &v), 0);
    EXPECT_EQ(v, 7);
    // One value is stored as a plain atom, not as an array of length 1; code that reads such
    // entries has to expect both forms.
    EXPECT_FALSE(dictionary_entryisatomarray(d, S("a")));

    ASSERT_TRUE(dictionary_entryisatomarray(d, S("b")));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("b"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av), 1);
    EXPECT_EQ(atom_getlong(av + 1), 2);

    EXPECT_FALSE(dictionary_hasentry(d, S("c"))); // an empty group appends nothing
    t_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getsym(d, S("e"), &s), 0);
    EXPECT_EQ(s, S("word"));

    attr_args_dictionary(nullptr, 9, a); // nothing to append to
}

TEST_F(AttrDictionary, EntriesSetTheAttributesOfTheirName) {
    t_atom arr[3] = {L(4), L(5), L(6)};
    ASSERT_EQ(dictionary_appendlong(d, S("along"), 11), 0);
    ASSERT_EQ(dictionary_appendstring(d, S("asym"), "from text"), 0);
    ASSERT_EQ(dictionary_appendatoms(d, S("arr"), 3, arr), 0);
    // An entry that matches no attribute is passed over without turning the result into an error:
    // the process call below still answers 0.
    ASSERT_EQ(dictionary_appendlong(d, S("nosuch"), 1), 0);
    // The fields are filled by hand so that the atom really carries a null symbol pointer. The
    // attribute ends up with the empty symbol instead, so later readers can use its name.
    t_atom nullsym;
    nullsym.a_type = A_SYM;
    nullsym.a_w.w_sym = nullptr;
    ASSERT_EQ(dictionary_appendatom(d, S("aatom"), &nullsym), 0);

    EXPECT_EQ(attr_dictionary_process(x, d), 0);
    EXPECT_EQ(x->along, 11);
    EXPECT_EQ(x->asym, S("from text"));
    EXPECT_EQ(x->arr[0], 4);
    EXPECT_EQ(x->arr[2], 6);
    EXPECT_EQ(x->aatom.a_type, A_SYM);
    EXPECT_EQ(x->aatom.a_w.w_sym, S(""));

    // A missing object and a missing dictionary give the same error, -2.
    EXPECT_EQ(attr_dictionary_process(nullptr, d), -2);
    EXPECT_EQ(attr_dictionary_process(x, nullptr), -2);
}

TEST_F(AttrDictionary, StringsInsideAnArrayBecomeSymbols) {
    t_object *names = attribute_new("names", S("symbol"), 0, nullptr, nullptr);
    object_addattr(x, names);
    t_atom two[2];
    // The atoms hold string objects, not symbols. The attribute is of type symbol, so each string
    // has to be turned into the symbol of the same text before it can be read back.
    atom_setobj(two, string_new("first"));
    atom_setobj(two + 1, string_new("second"));
    ASSERT_EQ(dictionary_appendatoms(d, S("names"), 2, two), 0);
    ASSERT_EQ(attr_dictionary_process(x, d), 0);
    t_symbol *got[2] = {nullptr, nullptr};
    EXPECT_EQ(object_attr_getsym_array(x, S("names"), 2, got), 2);
    EXPECT_EQ(got[0], S("first"));
    EXPECT_EQ(got[1], S("second"));
}

TEST_F(AttrDictionary, AnAttributeThatTakesArraysGetsTheArrayItself) {
    t_object *whole = attribute_new("whole", S("object"), 0, nullptr, nullptr);
    object_addattr(x, whole);
    // An attribute on the attribute: "atomarray" set to 1 makes processing hand over the array
    // object instead of unpacking its atoms.
    object_addattr(whole, attribute_new("atomarray", S("long"), 0, nullptr, nullptr));
    ASSERT_EQ(object_attr_setlong(whole, S("atomarray"), 1), 0);
    t_atom arr[2] = {L(1), L(2)};
    ASSERT_EQ(dictionary_appendatoms(d, S("whole"), 2, arr), 0);
    ASSERT_EQ(attr_dictionary_process(x, d), 0);
    t_object *held = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, S("whole"), &held), 0);
    // The same pointer, not a copy, so the object and the dictionary now refer to one array.
    EXPECT_EQ(object_attr_getobj(x, S("whole")), held);
}

TEST_F(AttrDictionary, FlaggedAttributesAreSkipped) {
    // Shares the field of "along" through its offset, so a write that got past the flag would show
    // as 99 instead of the 3 set below.
    object_addattr(x, attr_offset_new("boxonly", S("long"), ATTR_NOT_FROM_DICTIONARY, nullptr, nullptr,
                                      offsetof(Thing, along)));
    x->along = 3;
    ASSERT_EQ(dictionary_appendlong(d, S("boxonly"), 99), 0);
    ASSERT_EQ(attr_dictionary_process(x, d), 0);
    EXPECT_EQ(x->along, 3);
}

// The dictionary being applied, for the setter that changes it.
t_dictionary *g_applied = nullptr;

// Runs as the setter of "trigger", that is in the middle of attr_dictionary_process, and removes
// an entry from the very dictionary being walked.
t_zam_err delete_later(void *, t_object *, t_atom_long, t_atom *) {
    dictionary_deleteentry(g_applied, S("later"));
    return 0;
}

TEST(AttrDictionaryRead, AReadDictionarySetsTheAttributesAndASetterMayChangeIt) {
    // A read dictionary (with an entry appended after reading) sets the
    // attributes of its keys as a made one does; a setter deleting an entry
    // not reached yet ("later", which would set "along") passes it over.
    Thing *x = thing_new();
    ASSERT_NE(x, nullptr);
    object_addattr(x, attribute_new("names", S("symbol"), 0, nullptr, nullptr));
    object_addattr(x, attribute_new("trigger", S("long"), 0, nullptr, as_method(delete_later)));
    // Uses the field of "along", so if the deleted entry were still applied, its 99 would replace
    // the 11 expected there.
    object_addattr(x, attr_offset_new("later", S("long"), 0, nullptr, nullptr, offsetof(Thing, along)));
    t_object *reader = jsonreader_new();
    const std::string text =
        R"({"along":11,"asym":"from text","names":["first","second"],"trigger":1,"later":99,"nosuch":[1,2]})";
    t_atom out{};
    ASSERT_EQ(jsonreader_parse_len(reader, text.data(), static_cast<t_atom_long>(text.size()), &out), 0);
    auto *d = static_cast<t_dictionary *>(atom_getobj(&out));
    t_atom arr[3] = {L(4), L(5), L(6)};
    ASSERT_EQ(dictionary_appendatoms(d, S("arr"), 3, arr), 0);
    g_applied = d;
    EXPECT_EQ(attr_dictionary_process(x, d), 0);
    // Cleared before the dictionary is freed, so the global doesn't keep a stale pointer.
    g_applied = nullptr;
    EXPECT_EQ(x->along, 11);
    EXPECT_EQ(x->asym, S("from text"));
    t_symbol *got[2] = {nullptr, nullptr};
    EXPECT_EQ(object_attr_getsym_array(x, S("names"), 2, got), 2);
    EXPECT_EQ(got[0], S("first"));
    EXPECT_EQ(got[1], S("second"));
    EXPECT_EQ(x->arr[0], 4);
    EXPECT_EQ(x->arr[2], 6);
    EXPECT_FALSE(dictionary_hasentry(d, S("later")));
    // Six keys were read and "arr" was appended, which makes seven; the setter removed "later",
    // leaving six. The unknown "nosuch" is skipped but stays in the dictionary.
    EXPECT_EQ(dictionary_getentrycount(d), 6);
    // The parsed dictionary is freed by the test, separately from the reader that made it.
    object_free(d);
    object_free(reader);
    object_free(x);
}

} // namespace
