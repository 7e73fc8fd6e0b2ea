// Legacy dictionary lists and legacy arrays.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <cstring>

namespace {

// Owns a list for the length of a test and frees it on every way out, including a failed ASSERT.
struct List {
    t_linklist *d = dict_new(nullptr);
    ~List() { object_free(d); }
};

TEST(LegacyDict, FirstEntryOfAKeyWins) {
    List l;
    EXPECT_GE(dict_appendlong(l.d, "a", 1), 0);
    // Appending never replaces: both entries stay, the count is 2, and a lookup stops at the
    // first.
    EXPECT_GE(dict_appendlong(l.d, "a", 2), 0);
    t_atom_long v = 0;
    EXPECT_EQ(dict_getlong(l.d, "a", &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dict_getentrycount(l.d), 2);
    t_atom a;
    // dict_getatom2 takes the key as a symbol, while dict_getatom takes it as text.
    EXPECT_EQ(dict_getatom2(l.d, gensym("a"), &a), 0);
    EXPECT_EQ(a.a_type, A_LONG);
    EXPECT_EQ(dict_getatom(l.d, "missing", &a), -1);
}

TEST(LegacyDict, GettersConvertOrRefuse) {
    List l;
    dict_appendfloat(l.d, "pos", 5.9);
    dict_appendfloat(l.d, "neg", -5.9);
    dict_appendlong(l.d, "three", 3);
    dict_appendsym(l.d, "name", gensym("zed"));
    struct Case {
        const char *key;
        t_zam_err err;
        t_atom_long value;
    } longs[] = {{"pos", 0, 5}, {"neg", 0, -5}, {"three", 0, 3}, {"name", -2, 77}, {"none", -1, 77}};
    for (const Case &c : longs) {
        // 77 is put in beforehand so that the two failing rows can show that the output was left
        // as it was.
        t_atom_long v = 77;
        EXPECT_EQ(dict_getlong(l.d, c.key, &v), c.err) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    double f = 0;
    EXPECT_EQ(dict_getfloat(l.d, "three", &f), 0);
    EXPECT_DOUBLE_EQ(f, 3.0);
    f = 8;
    EXPECT_EQ(dict_getfloat(l.d, "name", &f), -2);
    EXPECT_DOUBLE_EQ(f, 8);
    t_symbol *s = nullptr;
    EXPECT_EQ(dict_getsym(l.d, "name", &s), 0);
    EXPECT_EQ(s, gensym("zed"));
    EXPECT_EQ(dict_getsym(l.d, "three", &s), -2);
    EXPECT_EQ(dict_getsym(l.d, "none", &s), -1);
}

TEST(LegacyDict, NestedListsAndArraysAreTold) {
    List l;
    t_atom nested, array;
    // Given an atom, dict_new stores the new list in it as an object, so it has to be cast back
    // before entries can be added.
    dict_new(&nested);
    dict_appendlong(reinterpret_cast<t_linklist *>(nested.a_w.w_obj), "inner", 1);
    dictarray_new(2, nullptr, &array);
    // From here the outer list owns both objects; freeing them in the test as well would free them
    // twice.
    dict_appendatom(l.d, "dict", &nested);
    dict_appendatom(l.d, "array", &array);
    EXPECT_EQ(dict_entryisdict(l.d, gensym("dict")), 1);
    EXPECT_EQ(dict_entryisdict(l.d, gensym("array")), 0);
    EXPECT_EQ(dict_entryisarray(l.d, gensym("dict")), 0);
    EXPECT_EQ(dict_entryisarray(l.d, gensym("array")), 1);
    EXPECT_EQ(dict_entryisdict(l.d, gensym("none")), 0);
    EXPECT_EQ(dict_entryisarray(l.d, gensym("none")), 0);
    // The array's object elements go with it, and the list's entries with
    // the list (checked by the address checker).
    t_atom inner;
    dict_new(&inner);
    // The atom holds a pointer, so this changes the array already in the list. The new inner list
    // then belongs to the array and has no free of its own here.
    dictarray_setatom(&array, 1, &inner);
    dictarray_setlong(&array, 0, 4);
}

TEST(LegacyArray, EmptyArraysAndCounts) {
    t_atom a;
    dictarray_new(0, nullptr, &a);
    ASSERT_EQ(a.a_type, A_OBJ);
    auto *x = reinterpret_cast<t_dictarray *>(a.a_w.w_obj);
    // A count of 0 allocates no elements, so the getters must refuse index 0 before they touch the
    // pointer.
    EXPECT_EQ(x->atoms, nullptr);
    t_atom_long len = 9;
    EXPECT_EQ(dictarray_getlength(&a, &len), 0);
    EXPECT_EQ(len, 0);
    t_atom out;
    t_atom_long v;
    double f;
    t_symbol *s;
    EXPECT_EQ(dictarray_getatom(&a, 0, &out), -1);
    EXPECT_EQ(dictarray_getlong(&a, 0, &v), -1);
    EXPECT_EQ(dictarray_getfloat(&a, 0, &f), -1);
    EXPECT_EQ(dictarray_getsym(&a, 0, &s), -1);
    // gettype has no separate error code: 0 stands for an index that is not there.
    EXPECT_EQ(dictarray_gettype(&a, 0), 0);
    freeobject(a.a_w.w_obj);

    // Made with a count and no source: cleared, so reading is safe.
    dictarray_new(3, nullptr, &a);
    for (t_atom_long i = 0; i < 3; ++i) EXPECT_EQ(dictarray_gettype(&a, i), A_NOTHING);
    // -2 instead of -1: the element exists but holds nothing that could be read as a number.
    EXPECT_EQ(dictarray_getlong(&a, 1, &v), -2);
    freeobject(a.a_w.w_obj);
}

TEST(LegacyArray, SettersGettersAndIndexes) {
    t_atom src[2];
    atom_setlong(&src[0], 10);
    atom_setfloat(&src[1], -2.5);
    t_atom a;
    dictarray_new(2, src, &a);
    t_atom_long v = 0;
    double f = 0;
    EXPECT_EQ(dictarray_getlong(&a, 0, &v), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(dictarray_getlong(&a, 1, &v), 0);
    // -2.5 is cut towards zero as in the lists.
    EXPECT_EQ(v, -2);
    EXPECT_EQ(dictarray_getfloat(&a, 0, &f), 0);
    EXPECT_DOUBLE_EQ(f, 10.0);
    dictarray_setsym(&a, 1, gensym("s"));
    EXPECT_EQ(dictarray_gettype(&a, 1), A_SYM);
    t_symbol *s = nullptr;
    EXPECT_EQ(dictarray_getsym(&a, 1, &s), 0);
    EXPECT_EQ(s, gensym("s"));
    // Element 0 is still the long 10, and numbers are not turned into symbols.
    EXPECT_EQ(dictarray_getsym(&a, 0, &s), -2);
    // Negative indexes are refused by every operation.
    dictarray_setlong(&a, -1, 5);
    EXPECT_EQ(dictarray_getlong(&a, -1, &v), -1);
    EXPECT_EQ(dictarray_gettype(&a, -1), 0);
    t_atom_long len = 0;
    dictarray_getlength(&a, &len);
    EXPECT_EQ(len, 2);
    // A set past the end grows the array; the gap is cleared.
    dictarray_setlong(&a, 5, 55);
    dictarray_getlength(&a, &len);
    // Writing index 5 into an array of 2 makes it 6 long; 2, 3 and 4 are the gap, and index 6 is
    // again out of range.
    EXPECT_EQ(len, 6);
    EXPECT_EQ(dictarray_gettype(&a, 3), A_NOTHING);
    EXPECT_EQ(dictarray_getlong(&a, 5, &v), 0);
    EXPECT_EQ(v, 55);
    EXPECT_EQ(dictarray_getlong(&a, 6, &v), -1);
    freeobject(a.a_w.w_obj);
}

// One atom is a long and the other holds an object that is not an array, so checking for an object
// atom alone would not be enough: the second would be read with the wrong layout.
TEST(LegacyArray, NonArrayAtomsAreLeftAlone) {
    t_atom n;
    atom_setlong(&n, 3);
    List l;
    t_atom other;
    atom_setobj(&other, reinterpret_cast<t_object *>(l.d));
    for (t_atom *a : {&n, &other}) {
        t_atom_long v = 7;
        EXPECT_EQ(dictarray_getlong(a, 0, &v), -1);
        EXPECT_EQ(v, 7);
        EXPECT_EQ(dictarray_gettype(a, 0), 0);
        EXPECT_EQ(dictarray_getlength(a, &v), -1);
        // The setter has no result to report, so the two checks after the loop show that it
        // changed neither the number nor the list.
        dictarray_setlong(a, 0, 1);
    }
    EXPECT_EQ(n.a_w.w_long, 3);
    EXPECT_EQ(dict_getentrycount(l.d), 0);
    EXPECT_EQ(dictarray_getlength(nullptr, nullptr), -1);
}

TEST(LegacyDict, EntriesAreShortHeaderObjectsOfNoRegistry) {
    t_atom v;
    atom_setlong(&v, 1);
    t_dictentry *e = dictentry_new(gensym("k"), &v);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<t_ptr_uint>(e->o_magic), ZAM_MAGIC);
    // On a single entry dict_find is a match test: 1 when the key is the entry's own, otherwise 0.
    EXPECT_EQ(dict_find(e, gensym("k")), 1);
    EXPECT_EQ(dict_find(e, gensym("j")), 0);
    // The class pointer sits in the slot just before the message list, stored in its m_sym field,
    // so it is reached with index -1 and a cast.
    const t_class *c = reinterpret_cast<const t_class *>(e->o_messlist[-1].m_sym);
    EXPECT_EQ(c->c_tiny, 1);
    EXPECT_EQ(c->c_sym, gensym(""));
    freeobject(reinterpret_cast<t_object *>(e));
}

} // namespace
