// Quick maps (two-way maps that never free what they hold) and symbol
// objects.
#include "zam_test_support.h"

#include <string>

namespace {

// Turns a number into a key. These values point at no memory, so the map has to treat keys as
// plain values and not follow them.
void *K(t_ptr_int v) { return reinterpret_cast<void *>(v); }

class QuickMap : public ::testing::Test {
protected:
    // The object system has to be up before quickmap_new can make an object of its class.
    static void SetUpTestSuite() { ASSERT_EQ(obex_init(), 0); }
    void SetUp() override {
        m = quickmap_new();
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override { object_free(m); }

    // The key a lookup gives, or a marker when it fails.
    void *key2_of(void *k1) {
        // The marker catches a lookup that reports success without writing a result: the caller
        // would see 0xDEAD instead of the expected key. A failed lookup gives null.
        void *out = K(0xDEAD);
        return quickmap_lookup_key1(m, k1, &out) == 0 ? out : nullptr;
    }
    void *key1_of(void *k2) {
        void *out = K(0xDEAD);
        return quickmap_lookup_key2(m, k2, &out) == 0 ? out : nullptr;
    }
    t_quickmap *m = nullptr;
};

TEST_F(QuickMap, MapsBothWays) {
    quickmap_add(m, K(10), K(20));
    quickmap_add(m, K(11), K(21));
    EXPECT_EQ(key2_of(K(10)), K(20));
    EXPECT_EQ(key2_of(K(11)), K(21));
    EXPECT_EQ(key1_of(K(20)), K(10));
    EXPECT_EQ(key1_of(K(21)), K(11));

    void *out = K(0xDEAD);
    // The two directions are separate: 20 is known as a second key and is not found as a first
    // one. A failed lookup also clears the result.
    EXPECT_NE(quickmap_lookup_key1(m, K(20), &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(quickmap_lookup_key2(m, K(10), &out), 0);
    EXPECT_EQ(out, nullptr);
}

// The second add overwrites a's forward entry, but the reverse entry of b stays, so b and c both
// lead to a. Dropping the pair a, b then removes the forward entry of a, although it holds c, and
// the reverse entry of b. What remains is c leading to a with no way back.
TEST_F(QuickMap, AddReplacesAndDropRemovesOneEntryEachWay) {
    void *a = K(0xA), *b = K(0xB), *c = K(0xC);
    quickmap_add(m, a, b);
    quickmap_add(m, a, c);
    EXPECT_EQ(key2_of(a), c);
    EXPECT_EQ(key1_of(c), a);
    EXPECT_EQ(key1_of(b), a);

    quickmap_drop(m, a, b);
    EXPECT_EQ(key2_of(a), nullptr);
    EXPECT_EQ(key1_of(b), nullptr);
    EXPECT_EQ(key1_of(c), a);
}

TEST_F(QuickMap, HoldsObjectsWithoutOwningThem) {
    t_symobject *one = symobject_new(gensym("one"));
    t_symobject *two = symobject_new(gensym("two"));
    // A map of its own, because it is freed halfway through the test while the fixture's map has
    // to last until TearDown.
    t_quickmap *n = quickmap_new();
    quickmap_add(n, one, two);
    object_free(n);
    // Both are still whole after the map went.
    EXPECT_EQ(one->sym, gensym("one"));
    EXPECT_EQ(two->sym, gensym("two"));
    // The map did not take the objects over, so their maker frees them.
    object_free(one);
    object_free(two);
}

TEST_F(QuickMap, ReadOnlyMapsStillAnswer) {
    quickmap_add(m, K(1), K(2));
    quickmap_readonly(m, 1);
    EXPECT_EQ(key2_of(K(1)), K(2));
    EXPECT_EQ(key1_of(K(2)), K(1));
    // Writing is switched on again before the next add; lookups work in both states.
    quickmap_readonly(m, 0);
    quickmap_add(m, K(3), K(4));
    EXPECT_EQ(key1_of(K(4)), K(3));
}

TEST_F(QuickMap, MessagesOfTheClass) {
    EXPECT_EQ(object_classname(m), gensym("quickmap"));
    object_method(m, gensym("add"), K(5), K(6));
    void *out = nullptr;
    // The status comes back in the pointer-sized result of the message, hence the cast before it
    // is compared with 0.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(m, gensym("lookup_key2"), K(6), &out)), 0);
    EXPECT_EQ(out, K(5));
    object_method(m, gensym("drop"), K(5), K(6));
    EXPECT_EQ(key2_of(K(5)), nullptr);

    // The class is registered and makes maps by name.
    auto *byname = static_cast<t_quickmap *>(object_new_typed(gensym("nobox"), gensym("quickmap"), 0, nullptr));
    ASSERT_NE(byname, nullptr);
    // Filled and read through the plain functions, which shows that a map made by name is the same
    // kind of object.
    quickmap_add(byname, K(7), K(8));
    void *k = nullptr;
    EXPECT_EQ(quickmap_lookup_key1(byname, K(7), &k), 0);
    EXPECT_EQ(k, K(8));
    object_free(byname);
}

// The three calls that return nothing ignore a null map. The lookups report -1 and still clear the
// result, so a caller does not go on with a stale pointer.
TEST_F(QuickMap, NullMapIsRefused) {
    void *out = K(1);
    quickmap_add(nullptr, K(1), K(2));
    quickmap_drop(nullptr, K(1), K(2));
    quickmap_readonly(nullptr, 1);
    EXPECT_EQ(quickmap_lookup_key1(nullptr, K(1), &out), -1);
    EXPECT_EQ(out, nullptr);
    // Set again to a non-null value, so that the null checked below must come from this second
    // lookup.
    out = K(1);
    EXPECT_EQ(quickmap_lookup_key2(nullptr, K(1), &out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST(SymObject, CarriesItsSymbol) {
    ASSERT_EQ(obex_init(), 0);
    t_symobject *s = symobject_new(gensym("carried"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sym, gensym("carried"));
    EXPECT_EQ(s->flags, 0);
    EXPECT_EQ(s->thing, nullptr);
    EXPECT_EQ(object_classname(s), gensym("symobject"));

    // A null symbol does not stop the object from being made.
    t_symobject *e = symobject_new(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sym, gensym(""));

    // Made by name, with and without its argument.
    t_atom a;
    atom_setsym(&a, gensym("named"));
    auto *n = static_cast<t_symobject *>(object_new_typed(gensym("nobox"), gensym("symobject"), 1, &a));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->sym, gensym("named"));
    // Leaving the argument out gives the same symbol as passing null to symobject_new.
    auto *d = static_cast<t_symobject *>(object_new_typed(gensym("nobox"), gensym("symobject"), 0, nullptr));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->sym, gensym(""));

    object_free(d);
    object_free(n);
    object_free(e);
    object_free(s);
}

TEST(SymObject, FindsItselfInAList) {
    ASSERT_EQ(obex_init(), 0);
    t_linklist *list = linklist_new();
    const char *names[] = {"alpha", "beta", "gamma"};
    // The test keeps no pointers to these objects; after the append they are reached through the
    // list.
    for (const char *n : names) linklist_append(list, symobject_new(gensym(n)));

    struct Case {
        const char *wanted;
        // Position counted from 0, or -1 when no entry matches.
        t_atom_long index;
    } cases[] = {{"alpha", 0}, {"gamma", 2}, {"delta", -1}};
    for (auto &c : cases) {
        void *found = nullptr;
        // The list hands its entries to the match function together with the wanted symbol, and
        // stops at the first one that answers yes.
        t_atom_long i = linklist_findfirst(list, &found, symobject_linklist_match, gensym(c.wanted));
        EXPECT_EQ(i, c.index) << c.wanted;
        if (c.index >= 0) {
            ASSERT_NE(found, nullptr) << c.wanted;
            EXPECT_EQ(static_cast<t_symobject *>(found)->sym, gensym(c.wanted));
        } else {
            EXPECT_EQ(found, nullptr) << c.wanted;
        }
    }
    // A null entry counts as no match.
    EXPECT_EQ(symobject_linklist_match(nullptr, gensym("alpha")), 0);
    object_free(list);
}

} // namespace
