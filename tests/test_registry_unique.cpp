// The pool of released unique names: names come back, oldest first, only
// once more than 10,000 of them wait.  A program of its own, so that no
// other test has released names before.
#include "zam_test_support.h"

#include <cstddef>
#include <set>
#include <vector>

namespace {

struct Thing {
    t_object ob;
    t_hashtab *obex;
};

t_class *thing_class() {
    static t_class *c = [] {
        t_class *k = class_new("rgp_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
        class_obexoffset_set(k, offsetof(Thing, obex));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Registers a new object under a unique name and takes the registration
// down again: its name goes to the pool.
t_symbol *release_one() {
    void *x = object_alloc(thing_class());
    if (object_register(gensym("nobox"), nullptr, x) != x) return nullptr;
    t_symbol *name = nullptr;
    object_findregisteredbyptr(nullptr, &name, x);
    object_free(x);
    return name;
}

TEST(RegistryUniquePool, ReleasedNamesReturnOldestFirstPastTenThousand) {
    std::vector<t_symbol *> released;
    for (int i = 0; i < 10000; ++i) {
        t_symbol *s = release_one();
        ASSERT_NE(s, nullptr);
        released.push_back(s);
    }
    const std::set<t_symbol *> seen(released.begin(), released.end());
    EXPECT_EQ(seen.size(), released.size());

    // 10,000 waiting: still new names.
    t_symbol *fresh = symbol_unique();
    EXPECT_EQ(symbol_is_unique(fresh), 1);
    EXPECT_EQ(seen.count(fresh), 0u);

    // One more: the earliest comes back; with 10,000 waiting again, the
    // next name is new; two more released bring back the next oldest.
    released.push_back(release_one());
    EXPECT_EQ(symbol_unique(), released[0]);
    EXPECT_EQ(seen.count(symbol_unique()), 0u);
    released.push_back(release_one());
    EXPECT_EQ(symbol_unique(), released[1]);
}

} // namespace
