// Linked lists: placement, navigation, ownership of items, walks that
// survive removals, reordering, searching, locking.
#include "containers_test_support.h"

#include <atomic>
#include <climits>
#include <cinttypes>
#include <functional>
#include <thread>

using namespace ctest;

namespace {

// Packs a number into an item pointer, and val unpacks it. Such items must not be dereferenced, so
// lists of them need a flag that says they are not objects. The number 0 becomes a null item.
void *num(intptr_t n) { return reinterpret_cast<void *>(n); }
intptr_t val(void *p) { return reinterpret_cast<intptr_t>(p); }

// A list of numbers that are not objects (flags 0x2: nothing is freed).
t_linklist *numbers(std::initializer_list<intptr_t> items) {
    // The caller owns the list and hands it to keep or chucks it.
    t_linklist *x = linklist_new();
    linklist_flags(x, ZAM_ITEM_DATA);
    for (intptr_t n : items) linklist_append(x, num(n));
    return x;
}

// The items in order, checking every link on the way (forward and back,
// both ends, the count).
std::vector<intptr_t> contents(t_linklist *x) {
    // Reads the links directly and without the list's lock, so no other thread may be changing the
    // list during the call.
    std::vector<intptr_t> out;
    t_llelem *prev = nullptr;
    t_atom_long n = 0;
    for (t_llelem *e = x->l_head; e; e = e->next, ++n) {
        EXPECT_EQ(e->prev, prev) << "broken back link at " << n;
        out.push_back(val(e->thing));
        prev = e;
    }
    // After the loop prev is the last element seen, or null for an empty list, so this also checks
    // that an empty list has no tail.
    EXPECT_EQ(x->l_tail, prev);
    EXPECT_EQ(linklist_getsize(x), n);
    EXPECT_EQ(x->l_head == nullptr, n == 0);
    return out;
}

using Items = std::vector<intptr_t>;

// Shared frame of the list tests: it empties the recorder of frees before each test and gives up
// the kept lists afterwards.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override { rec().reset(); }
    void TearDown() override {
        // Chucking frees the list but not its items, so a test that keeps a list of allocated
        // items has to free those itself.
        for (t_linklist *x : lists) linklist_chuck(x);
    }
    // Hands the list to TearDown. A list passed here must not be freed by the test as well, or it
    // would be freed twice.
    t_linklist *keep(t_linklist *x) {
        lists.push_back(x);
        return x;
    }
    std::vector<t_linklist *> lists;
};

} // namespace

// ---------------------------------------------------------------------------
// A null list, and items that are not in the list.
// ---------------------------------------------------------------------------
TEST(LinklistNull, EveryCallOnANullListAnswersItsFailureValueQuietly) {
    PostCapture posts;
    void *out = num(7);
    // Both outputs start as recognisable non-null values, so that a call which forgets to clear
    // its output is noticed.
    t_linklist *found = reinterpret_cast<t_linklist *>(num(8));
    void *items[] = {num(1), nullptr};
    auto test = [](void *, void *) -> t_atom_long { return 1; };
    // The calls have different result types, so each is wrapped to give an integer: pointers go
    // through val, where null becomes 0, and calls without a result give a plain 0.
    struct Case {
        const char *name;
        std::function<intptr_t()> call;
        intptr_t expected;
    };
    const std::vector<Case> cases = {
        {"getsize", [] { return intptr_t(linklist_getsize(nullptr)); }, 0},
        {"getindex", [] { return val(linklist_getindex(nullptr, 0)); }, 0},
        {"index2ptr", [] { return val(linklist_index2ptr(nullptr, 0)); }, 0},
        {"ptr2index", [] { return intptr_t(linklist_ptr2index(nullptr, nullptr)); }, -1},
        {"objptr2index", [] { return intptr_t(linklist_objptr2index(nullptr, num(1))); }, -1},
        {"objptr2nodeptr", [] { return val(linklist_objptr2nodeptr(nullptr, num(1))); }, 0},
        {"makearray", [&] { return intptr_t(linklist_makearray(nullptr, items, 1)); }, -1},
        {"next", [&] { return intptr_t(linklist_next(nullptr, num(1), &out)) + val(out); }, 0},
        {"prev", [&] { return intptr_t(linklist_prev(nullptr, num(1), &out)) + val(out); }, 0},
        {"last", [&] { return intptr_t(linklist_last(nullptr, &out)) + val(out); }, 0},
        {"append", [] { return intptr_t(linklist_append(nullptr, num(1))); }, -1},
        {"insertindex", [] { return intptr_t(linklist_insertindex(nullptr, num(1), 0)); }, -1},
        {"insert_sorted", [&] { return intptr_t(linklist_insert_sorted(nullptr, num(1), test)); }, -1},
        {"insertbeforeobjptr", [] { return val(linklist_insertbeforeobjptr(nullptr, num(1), num(2))); }, 0},
        {"insertafterobjptr", [] { return val(linklist_insertafterobjptr(nullptr, num(1), num(2))); }, 0},
        {"insertptr", [] { return val(linklist_insertptr(nullptr, num(1), nullptr)); }, 0},
        {"appendnode", [] { return intptr_t(linklist_appendnode(nullptr, nullptr)); }, -1},
        {"insertnodeptr", [] { return val(linklist_insertnodeptr(nullptr, nullptr, nullptr)); }, 0},
        {"insertnodeindex", [] { return intptr_t(linklist_insertnodeindex(nullptr, nullptr, 0)); }, -1},
        {"moveafterobjptr", [] { return val(linklist_moveafterobjptr(nullptr, num(1), num(2))); }, 0},
        {"movebeforeobjptr", [] { return val(linklist_movebeforeobjptr(nullptr, num(1), num(2))); }, 0},
        {"deleteindex", [] { return intptr_t(linklist_deleteindex(nullptr, 0)); }, -1},
        {"chuckindex", [] { return intptr_t(linklist_chuckindex(nullptr, 0)); }, -1},
        {"removenode", [] { return intptr_t(linklist_removenode(nullptr, nullptr)); }, -1},
        {"deleteptr", [] { return intptr_t(linklist_deleteptr(nullptr, nullptr)); }, -1},
        {"chuckptr", [] { return intptr_t(linklist_chuckptr(nullptr, nullptr)); }, -1},
        {"chuckobject", [] { return intptr_t(linklist_chuckobject(nullptr, num(1))); }, -1},
        {"substitute", [] { return intptr_t(linklist_substitute(nullptr, num(1), num(2))); }, -1},
        {"getflags", [] { return intptr_t(linklist_getflags(nullptr)); }, 0},
        {"getobjptrflags", [] { return intptr_t(linklist_getobjptrflags(nullptr, num(1))); }, 0},
        {"findfirst", [&] { return intptr_t(linklist_findfirst(nullptr, &out, test, nullptr)) + val(out); }, -1},
        {"findall", [&] { linklist_findall(nullptr, &found, test, nullptr); return val(found); }, 0},
        {"findfirst_hashkey", [&] { return intptr_t(linklist_findfirst_hashkey(nullptr, &out, gensym("k"))) + val(out); }, -1},
        {"funall_break", [] { return intptr_t(linklist_funall_break(nullptr, reinterpret_cast<method>(1), nullptr)); }, 0},
        {"methodindex", [] { return val(linklist_methodindex(nullptr, 0, gensym("bang"))); }, 0},
        {"funindex", [] { return val(linklist_funindex(nullptr, 0, reinterpret_cast<method>(1), nullptr)); }, 0},
        // Calls without a result must simply do nothing.
        {"free", [] { linklist_free(nullptr); return intptr_t(0); }, 0},
        {"clear", [] { linklist_clear(nullptr); return intptr_t(0); }, 0},
        {"chuck", [] { linklist_chuck(nullptr); return intptr_t(0); }, 0},
        {"readonly", [] { linklist_readonly(nullptr, 1); return intptr_t(0); }, 0},
        {"flags", [] { linklist_flags(nullptr, 1); return intptr_t(0); }, 0},
        {"objptrflags", [] { linklist_objptrflags(nullptr, num(1), 1); return intptr_t(0); }, 0},
        {"deleteobjrange", [&] { linklist_deleteobjrange(nullptr, items); return intptr_t(0); }, 0},
        {"reverse", [] { linklist_reverse(nullptr); return intptr_t(0); }, 0},
        {"rotate", [] { linklist_rotate(nullptr, 1); return intptr_t(0); }, 0},
        {"swap", [] { linklist_swap(nullptr, 0, 1); return intptr_t(0); }, 0},
        {"shuffle", [] { linklist_shuffle(nullptr); return intptr_t(0); }, 0},
        {"sort", [&] { linklist_sort(nullptr, test); return intptr_t(0); }, 0},
        {"funall", [] { linklist_funall(nullptr, reinterpret_cast<method>(1), nullptr); return intptr_t(0); }, 0},
        {"methodall", [] { linklist_methodall(nullptr, gensym("bang")); return intptr_t(0); }, 0},
        {"prune", [&] { linklist_prune(nullptr, test, nullptr, 0); return intptr_t(0); }, 0},
        {"print", [] { linklist_print(nullptr); return intptr_t(0); }, 0},
    };
    for (const auto &c : cases) {
        // An earlier case may have cleared the outputs, so they are filled again before each call.
        out = num(7);
        found = reinterpret_cast<t_linklist *>(num(8));
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
    // Failing on a null list must also leave the console silent.
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

TEST_F(ListTest, ItemsThatAreNotInTheListChangeNothing) {
    t_linklist *x = keep(numbers({1, 2, 3}));
    // A zeroed element that is not linked into any list. As every call below refuses it, it stays
    // with the test, which frees it at the end.
    t_llelem *stray = static_cast<t_llelem *>(sysmem_newptrclear(sizeof(t_llelem)));
    void *out = num(9);
    EXPECT_EQ(linklist_objptr2index(x, num(5)), -1);
    EXPECT_EQ(linklist_objptr2nodeptr(x, num(5)), nullptr);
    EXPECT_EQ(linklist_ptr2index(x, stray), -1);
    EXPECT_EQ(linklist_chuckobject(x, num(5)), -1);
    EXPECT_EQ(linklist_substitute(x, num(5), num(6)), -1);
    EXPECT_EQ(linklist_insertbeforeobjptr(x, num(4), num(5)), nullptr);
    EXPECT_EQ(linklist_insertafterobjptr(x, num(4), num(5)), nullptr);
    EXPECT_EQ(linklist_moveafterobjptr(x, num(5), num(1)), nullptr);
    EXPECT_EQ(linklist_movebeforeobjptr(x, num(1), num(5)), nullptr);
    EXPECT_EQ(linklist_removenode(x, stray), -1);
    EXPECT_EQ(linklist_deleteptr(x, stray), -1);
    EXPECT_EQ(linklist_chuckptr(x, stray), -1);
    EXPECT_EQ(linklist_insertptr(x, num(4), stray), nullptr);
    EXPECT_EQ(linklist_insertnodeptr(x, stray, nullptr), nullptr);
    EXPECT_EQ(linklist_getobjptrflags(x, num(5)), 0);
    linklist_objptrflags(x, num(5), 1);
    // The result is 0 here just as it is for a successful step, so only the output, set to null,
    // tells that there is no next item.
    EXPECT_EQ(linklist_next(x, num(5), &out), 0);
    EXPECT_EQ(out, nullptr);
    out = num(9);
    EXPECT_EQ(linklist_prev(x, num(5), &out), 0);
    EXPECT_EQ(out, nullptr);
    // One look at the end covers all the refused calls: order, links and count are as they were at
    // the start.
    EXPECT_EQ(contents(x), (Items{1, 2, 3}));
    sysmem_freeptr(stray);
}

TEST(LinklistObject, ListsAreObjectsOfTheLinklistClass) {
    t_linklist *x = linklist_new();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(static_cast<t_ptr_uint>(x->l_ob.o_magic), ZAM_MAGIC);
    EXPECT_EQ(x->l_ob.o_inlet, nullptr);
    EXPECT_EQ(x->l_ob.o_outlet, nullptr);
    // The entry in front of the object's first method is a header: its symbol field holds the
    // class pointer and its type bytes hold the kind. That is why the object's method list starts
    // one entry after the class's own.
    const t_messlist &header = x->l_ob.o_messlist[-1];
    auto *c = reinterpret_cast<t_class *>(header.m_sym);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->c_sym->s_name, "linklist");
    EXPECT_EQ(c->c_messlist + 1, x->l_ob.o_messlist);
    t_ptr_uint kind;
    // The bytes are copied because m_type is not declared as an integer of this type; reading it
    // through a cast pointer could break the aliasing and alignment rules.
    std::memcpy(&kind, header.m_type, sizeof kind);
    EXPECT_EQ(kind, ZAM_CLASS_KIND_OBEX);
    EXPECT_EQ(c->c_freefun, as_method(linklist_free));
    EXPECT_GE(c->c_size, static_cast<short>(sizeof(t_linklist)));
    EXPECT_EQ(linklist_getsize(x), 0);
    EXPECT_EQ(linklist_getflags(x), 0);
    EXPECT_NE(x->l_lock, nullptr);
    // Freed as an object here, so the call goes through the class whose free function was checked
    // above.
    containers_object_free(x);
}

TEST_F(ListTest, ARegisteredListLeavesNoRegistrationBehind) {
    t_symbol *ns = gensym("containers_test_lists"), *name = gensym("chucked");
    t_linklist *x = numbers({1, 2});
    ASSERT_EQ(object_register(ns, name, x), x);
    // Chucking has to take the name out of the registry too, otherwise the lookup below would
    // still find a list that is gone.
    linklist_chuck(x);
    EXPECT_EQ(object_findregistered(ns, name), nullptr);
}

// ---------------------------------------------------------------------------
// Placing items.
// ---------------------------------------------------------------------------
TEST_F(ListTest, InsertAtAnIndexPlacesTheItemAndAnswersAsDocumented) {
    // One row: the list before, the index asked for, the number answered and the list after. The
    // item placed is 9 in each row.
    struct Case {
        Items start;
        t_atom_long index;
        t_atom_long answer;
        Items after;
    };
    const std::vector<Case> cases = {
        {{}, 0, 0, {9}},
        {{}, 5, 0, {9}},
        {{1, 2, 3}, 0, 0, {9, 1, 2, 3}},
        {{1, 2, 3}, 1, 1, {1, 9, 2, 3}},
        {{1, 2, 3}, 2, 2, {1, 2, 9, 3}},
        {{1, 2, 3}, 3, 2, {1, 2, 3, 9}},  // appended: the old last index
        {{1, 2, 3}, 40, 2, {1, 2, 3, 9}},
        {{1, 2, 3}, -1, -1, {1, 2, 3}},
    };
    // Both ways in must agree: one is handed a bare item, the other an element that the caller has
    // allocated and filled.
    for (bool by_node : {false, true}) {
        for (const auto &c : cases) {
            t_linklist *x = linklist_new();
            linklist_flags(x, ZAM_ITEM_DATA);
            for (intptr_t n : c.start) linklist_append(x, num(n));
            t_atom_long answer;
            if (by_node) {
                auto *e = static_cast<t_llelem *>(sysmem_newptrclear(sizeof(t_llelem)));
                e->thing = num(9);
                answer = linklist_insertnodeindex(x, e, c.index);
                // A negative answer means the element was not taken, so it still belongs to the
                // caller. After any other answer it belongs to the list, and freeing it here would
                // leave a dangling link.
                if (answer < 0) sysmem_freeptr(e);
            } else {
                answer = linklist_insertindex(x, num(9), c.index);
            }
            EXPECT_EQ(answer, c.answer) << "index " << c.index << " node " << by_node;
            EXPECT_EQ(contents(x), c.after) << "index " << c.index << " node " << by_node;
            linklist_chuck(x);
        }
    }
}

TEST_F(ListTest, AppendAnswersTheNewCount) {
    t_linklist *x = keep(numbers({}));
    // Append answers the count after adding, so the first item gives 1. Inserting by index answers
    // an index instead, so the two results must not be mixed up.
    for (t_atom_long i = 1; i <= 5; ++i) EXPECT_EQ(linklist_append(x, num(i)), i);
    EXPECT_EQ(contents(x), (Items{1, 2, 3, 4, 5}));
}

TEST_F(ListTest, InsertSortedGoesInFrontOfTheFirstLargerItem) {
    // The comparison has to be strict for equal items to keep their order of arrival. For item 3
    // in {1, 3, 5}, 3 < 1 and 3 < 3 are false and 3 < 5 is true, so two items are passed and the
    // new 3 lands behind the old one.
    auto less = [](void *a, void *b) -> t_atom_long { return val(a) < val(b); };
    struct Case {
        intptr_t item;
        t_atom_long passed;
        Items after;
    };
    for (const Case &c : std::vector<Case>{{0, 0, {0, 1, 3, 5}}, {4, 2, {1, 3, 4, 5}}, {9, 3, {1, 3, 5, 9}},
                                           {3, 2, {1, 3, 3, 5}}}) {
        t_linklist *x = numbers({1, 3, 5});
        EXPECT_EQ(linklist_insert_sorted(x, num(c.item), less), c.passed) << c.item;
        EXPECT_EQ(contents(x), c.after) << c.item;
        linklist_chuck(x);
    }
}

TEST_F(ListTest, InsertNextToAnItemOrAnElement) {
    t_linklist *x = keep(numbers({1, 2, 3}));
    t_llelem *a = linklist_insertbeforeobjptr(x, num(7), num(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->thing, num(7));
    t_llelem *b = linklist_insertafterobjptr(x, num(8), num(3));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(contents(x), (Items{7, 1, 2, 3, 8}));
    // Index 2 of {7, 1, 2, 3, 8} holds the 2, and the new 6 goes in front of that element.
    EXPECT_NE(linklist_insertptr(x, num(6), linklist_index2ptr(x, 2)), nullptr);
    EXPECT_EQ(contents(x), (Items{7, 1, 6, 2, 3, 8}));
    // A null element does not mean the end of the list here: nothing is inserted, which the final
    // contents confirm by holding a single 6.
    EXPECT_EQ(linklist_insertptr(x, num(6), nullptr), nullptr);

    // An element made by the caller has to be a block of its own from sysmem, because the list
    // owns it once it is linked and releases it with the rest.
    auto *e = static_cast<t_llelem *>(sysmem_newptrclear(sizeof(t_llelem)));
    e->thing = num(5);
    // The answer is the new count, 6 + 1, as with append.
    EXPECT_EQ(linklist_appendnode(x, e), 7);
    auto *f = static_cast<t_llelem *>(sysmem_newptrclear(sizeof(t_llelem)));
    f->thing = num(4);
    EXPECT_EQ(linklist_insertnodeptr(x, f, x->l_head), f);
    EXPECT_EQ(contents(x), (Items{4, 7, 1, 6, 2, 3, 8, 5}));
}

TEST_F(ListTest, MovingAnItemNextToAnother) {
    struct Case {
        bool after;
        intptr_t item, other;
        bool moved;
        Items result;
    };
    // Moving takes the item out first and then places it, so 4 after 1 gives {1, 4, 2, 3}. Moving
    // an item before itself counts as done and leaves the order alone. If either item is missing
    // the answer is null and nothing moves.
    const std::vector<Case> cases = {
        {true, 1, 3, true, {2, 3, 1, 4}},  {true, 4, 1, true, {1, 4, 2, 3}}, {true, 1, 4, true, {2, 3, 4, 1}},
        {false, 4, 1, true, {4, 1, 2, 3}}, {false, 1, 3, true, {2, 1, 3, 4}}, {false, 2, 2, true, {1, 2, 3, 4}},
        {true, 9, 1, false, {1, 2, 3, 4}}, {false, 1, 9, false, {1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        t_linklist *x = numbers({1, 2, 3, 4});
        t_llelem *r = c.after ? linklist_moveafterobjptr(x, num(c.item), num(c.other))
                              : linklist_movebeforeobjptr(x, num(c.item), num(c.other));
        EXPECT_EQ(r != nullptr, c.moved) << c.item << (c.after ? " after " : " before ") << c.other;
        if (r) {
            EXPECT_EQ(r->thing, num(c.item));
        }
        EXPECT_EQ(contents(x), c.result) << c.item << (c.after ? " after " : " before ") << c.other;
        linklist_chuck(x);
    }
}

// ---------------------------------------------------------------------------
// Reading and navigating.
// ---------------------------------------------------------------------------
TEST_F(ListTest, IndexLookupsStopAtBothEnds) {
    t_linklist *x = keep(numbers({10, 11, 12, 13, 14}));
    struct Case {
        t_atom_long index;
        void *item;
    };
    // The valid indexes are 0 to 4. The two 32-bit extremes make sure that range checks do not
    // overflow.
    for (const Case &c : std::vector<Case>{{-1, nullptr}, {0, num(10)}, {1, num(11)}, {3, num(13)}, {4, num(14)},
                                           {5, nullptr}, {INT32_MIN, nullptr}, {INT32_MAX, nullptr}}) {
        EXPECT_EQ(linklist_getindex(x, c.index), c.item) << c.index;
        t_llelem *e = linklist_index2ptr(x, c.index);
        EXPECT_EQ(e ? e->thing : nullptr, c.item) << c.index;
        if (e) {
            // Turning an index into an element and back has to give the same index.
            EXPECT_EQ(linklist_ptr2index(x, e), c.index);
        }
    }
    EXPECT_EQ(linklist_objptr2index(x, num(13)), 3);
    EXPECT_EQ(linklist_objptr2nodeptr(x, num(13)), linklist_index2ptr(x, 3));
}

TEST_F(ListTest, MakeArrayCopiesUpToTheCapacity) {
    t_linklist *x = keep(numbers({1, 2, 3}));
    // The fill values mark untouched slots: a[2] must survive a capacity of 2, and a[3] must
    // survive a full copy of three items.
    void *a[4] = {num(0), num(0), num(0), num(-1)};
    EXPECT_EQ(linklist_makearray(x, a, 2), 2);
    EXPECT_EQ(a[0], num(1));
    EXPECT_EQ(a[1], num(2));
    EXPECT_EQ(a[2], num(0)) << "written past the capacity";
    EXPECT_EQ(linklist_makearray(x, a, 3), 3);
    EXPECT_EQ(a[2], num(3));
    EXPECT_EQ(a[3], num(-1));
    // A capacity of 0 is a valid request that copies nothing and answers 0. A null array or an
    // empty list is a failure and answers -1, so callers have to tell the two apart.
    EXPECT_EQ(linklist_makearray(x, a, 0), 0);
    EXPECT_EQ(linklist_makearray(x, nullptr, 3), -1);
    t_linklist *empty = keep(numbers({}));
    EXPECT_EQ(linklist_makearray(empty, a, 3), -1);
}

TEST_F(ListTest, NextPrevAndLastWalkItemByItem) {
    t_linklist *x = keep(numbers({1, 2, 3}));
    void *p = nullptr;
    EXPECT_EQ(linklist_last(x, &p), 0);
    EXPECT_EQ(p, num(3));
    // Navigation remembers the element it reached, and stepping on from the item just returned
    // relies on that.
    EXPECT_EQ(x->l_cache, x->l_tail);
    Items back{val(p)};
    while (p) {
        // p is both the starting item and the output. That works because the item is passed by
        // value before the call writes to p. Stepping back from the first item writes null, which
        // ends the loop.
        linklist_prev(x, p, &p);
        if (p) back.push_back(val(p));
    }
    EXPECT_EQ(back, (Items{3, 2, 1}));
    Items fwd{1};
    for (p = num(1); p;) {
        EXPECT_EQ(linklist_next(x, p, &p), 0);
        if (p) {
            fwd.push_back(val(p));
            EXPECT_EQ(x->l_cache->thing, p) << "the element reached becomes the cache";
        }
    }
    EXPECT_EQ(fwd, (Items{1, 2, 3}));
    // The cache never outlives its element.
    linklist_last(x, &p);
    // Index 2 is the element that linklist_last has just put in the cache. Were the cache not
    // cleared, the next lookup would touch freed memory.
    linklist_deleteindex(x, 2);
    EXPECT_EQ(x->l_cache, nullptr);
    EXPECT_EQ(linklist_objptr2index(x, num(3)), -1);
    t_linklist *empty = keep(numbers({}));
    // The non-null start value shows that an empty list writes null to the output instead of
    // leaving it alone.
    p = num(5);
    linklist_last(empty, &p);
    EXPECT_EQ(p, nullptr);
}

// ---------------------------------------------------------------------------
// Removing items.
// ---------------------------------------------------------------------------
TEST_F(ListTest, RemovalByIndexElementAndItem) {
    t_linklist *x = keep(numbers({1, 2, 3, 4, 5, 6}));
    // With six items the last valid index is 5, so 6 is the first one refused.
    EXPECT_EQ(linklist_deleteindex(x, 6), -1);
    EXPECT_EQ(linklist_deleteindex(x, -1), -1);
    EXPECT_EQ(linklist_chuckindex(x, 6), -1);
    EXPECT_EQ(linklist_deleteindex(x, 5), 5);
    EXPECT_EQ(linklist_chuckindex(x, 0), 0);
    EXPECT_EQ(contents(x), (Items{2, 3, 4, 5}));
    t_llelem *e = linklist_index2ptr(x, 1);
    // The list is {2, 3, 4, 5} and the element at index 1 holds the 3. The answer is the number of
    // elements left, 3, and not the index.
    EXPECT_EQ(linklist_removenode(x, e), 3);
    EXPECT_EQ(linklist_removenode(x, e), -1) << "an element taken out is not linked here any more";
    // linklist_removenode only unlinks. The element now belongs to the caller, whereas the delete
    // and chuck calls dispose of it themselves.
    sysmem_freeptr(e);
    EXPECT_EQ(linklist_deleteptr(x, linklist_index2ptr(x, 0)), 0);
    // After the 3 and the 2 have gone the list is {4, 5}, so index 1 is the 5 and only the 4
    // remains.
    EXPECT_EQ(linklist_chuckptr(x, linklist_index2ptr(x, 1)), 0);
    EXPECT_EQ(contents(x), (Items{4}));
    EXPECT_EQ(linklist_chuckobject(x, num(4)), 0);
    EXPECT_EQ(linklist_chuckobject(x, num(4)), -1);
    EXPECT_EQ(contents(x), (Items{}));
    // The list is empty and its head is null, so this passes a null element to an existing list.
    EXPECT_EQ(linklist_removenode(x, x->l_head), -1);
}

TEST_F(ListTest, DeleteRangeRemovesConsecutiveElementsFromTheFirstItem) {
    struct Case {
        std::vector<intptr_t> range;
        Items after;
    };
    // Only the first entry is looked up; the others just say how many elements go. {3, 99} has two
    // entries and takes out 3 and the 4 behind it. {42, 1} removes nothing, because 42 is not
    // found, although 1 is in the list.
    const std::vector<Case> cases = {
        {{3, 4, 5}, {1, 2, 6}},
        {{3, 99}, {1, 2, 5, 6}},      // counts entries, not matches
        {{5, 7, 8, 9}, {1, 2, 3, 4}}, // stops at the end of the list
        {{42, 1}, {1, 2, 3, 4, 5, 6}},
        {{}, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto &c : cases) {
        t_linklist *x = numbers({1, 2, 3, 4, 5, 6});
        std::vector<void *> items;
        for (intptr_t n : c.range) items.push_back(num(n));
        // The array ends with a null pointer. For the empty range that terminator is the only
        // entry.
        items.push_back(nullptr);
        linklist_deleteobjrange(x, items.data());
        EXPECT_EQ(contents(x), c.after);
        linklist_chuck(x);
    }
}

TEST_F(ListTest, SubstituteReplacesTheFirstHolder) {
    t_linklist *x = keep(numbers({1, 2, 1}));
    // Both 1s match, but only the first is replaced.
    EXPECT_EQ(linklist_substitute(x, num(1), num(7)), 0);
    EXPECT_EQ(contents(x), (Items{7, 2, 1}));
    // The stock comparison is plain equality of the two pointers, 1 for the same and 0 for
    // different ones.
    EXPECT_EQ(linklist_match(num(3), num(3)), 1);
    EXPECT_EQ(linklist_match(num(3), num(4)), 0);
}

// ---------------------------------------------------------------------------
// Ownership: which items go with their elements, and how.
// ---------------------------------------------------------------------------
TEST_F(ListTest, ObjectItemsAreFreedByTheOwnershipRule) {
    // The digits in the names tell the target: Index1 and Ptr0 are positions in the list, while
    // Delete2, Keep2, Object2 and Range23 are the ids of the objects.
    enum Op { Clear, FreeList, Chuck, DeleteIndex1, ChuckIndex1, DeletePtr0, ChuckPtr0, PruneDelete2, PruneKeep2,
              DeleteRange23, ChuckObject2 };
    // One row: the flags of the whole list, the flags of the second item alone, the operation, and
    // the ids that must have been freed afterwards, in ascending order.
    struct Case {
        const char *name;
        t_atom_long listflags;
        t_atom_long item2flags;
        Op op;
        std::vector<int> freed;
    };
    const std::vector<Case> cases = {
        {"clear frees objects", 0, 0, Clear, {1, 2, 3}},
        {"clear with 0x1 frees nothing", ZAM_ITEM_REF, 0, Clear, {}},
        {"clear with 0x2 frees nothing", ZAM_ITEM_DATA, 0, Clear, {}},
        {"per-item 0x1 keeps that item", 0, ZAM_ITEM_REF, Clear, {1, 3}},
        {"per-item 0x2 keeps that item", 0, ZAM_ITEM_DATA, Clear, {1, 3}},
        {"freeing the list frees objects", 0, 0, FreeList, {1, 2, 3}},
        {"freeing a 0x1 list frees none", ZAM_ITEM_REF, 0, FreeList, {}},
        {"chuck frees no item", 0, 0, Chuck, {}},
        {"deleteindex frees its item", 0, 0, DeleteIndex1, {2}},
        {"deleteindex keeps a per-item 0x1", 0, ZAM_ITEM_REF, DeleteIndex1, {}},
        {"chuckindex keeps the item", 0, 0, ChuckIndex1, {}},
        {"deleteptr frees its item", 0, 0, DeletePtr0, {1}},
        {"chuckptr keeps the item", 0, 0, ChuckPtr0, {}},
        {"prune without 0x1 frees", 0, 0, PruneDelete2, {2}},
        {"prune with 0x1 keeps", 0, 0, PruneKeep2, {}},
        {"deleteobjrange frees", 0, 0, DeleteRange23, {2, 3}},
        {"chuckobject keeps", 0, 0, ChuckObject2, {}},
    };
    for (const auto &c : cases) {
        rec().reset();
        Thing *t[3] = {new_thing(1), new_thing(2), new_thing(3)};
        t_linklist *x = linklist_new();
        for (Thing *i : t) linklist_append(x, i);
        // The flags are set after the items are in, so ownership has to be decided when an item
        // leaves the list and not when it is added.
        linklist_flags(x, c.listflags);
        if (c.item2flags) linklist_objptrflags(x, t[1], c.item2flags);
        EXPECT_EQ(linklist_getobjptrflags(x, t[1]), c.item2flags);
        auto is2 = [](void *item, void *) -> t_atom_long { return static_cast<Thing *>(item)->id == 2; };
        void *range[] = {t[1], t[2], nullptr};
        // Freeing or chucking the list ends its life, so the cleanup below must not chuck it
        // again.
        bool list_gone = false;
        switch (c.op) {
        case Clear: linklist_clear(x); break;
        case FreeList: containers_object_free(x); list_gone = true; break;
        case Chuck: linklist_chuck(x); list_gone = true; break;
        case DeleteIndex1: linklist_deleteindex(x, 1); break;
        case ChuckIndex1: linklist_chuckindex(x, 1); break;
        case DeletePtr0: linklist_deleteptr(x, linklist_index2ptr(x, 0)); break;
        case ChuckPtr0: linklist_chuckptr(x, linklist_index2ptr(x, 0)); break;
        case PruneDelete2: linklist_prune(x, is2, nullptr, 0); break;
        case PruneKeep2: linklist_prune(x, is2, nullptr, 1); break;
        case DeleteRange23: linklist_deleteobjrange(x, range); break;
        case ChuckObject2: linklist_chuckobject(x, t[1]); break;
        }
        std::vector<int> got = rec().freed_ids();
        // The recorder lists the ids in the order they were freed. Only the set matters here, so
        // it is sorted before the comparison.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.freed) << c.name;
        if (!list_gone) linklist_chuck(x);
        // Objects that the operation left alive belong to the test and are released as plain
        // memory. Asking the recorder first avoids freeing one twice.
        for (int k = 0; k < 3; ++k)
            if (!freed(k + 1)) sysmem_freeptr(t[k]);
    }
}

TEST_F(ListTest, MemoryItemsAreFreedAsBlocksUnlessKept) {
    // One row: list flags, item flags, the operation as a number, and whether the block must be
    // gone afterwards. The item's own flags can keep a block that the list's flags would free.
    struct Case {
        const char *name;
        t_atom_long listflags;
        t_atom_long itemflags;
        int op; // 0 clear, 1 deleteindex 0, 2 free the list, 3 chuckindex 0
        bool freed;
    };
    const std::vector<Case> cases = {
        {"clear", ZAM_ITEM_MEMORY, 0, 0, true},
        {"deleteindex", ZAM_ITEM_MEMORY, 0, 1, true},
        {"free", ZAM_ITEM_MEMORY, 0, 2, true},
        {"chuckindex", ZAM_ITEM_MEMORY, 0, 3, false},
        {"0x4 with 0x1", ZAM_ITEM_MEMORY | ZAM_ITEM_REF, 0, 0, false},
        {"per-item 0x1", ZAM_ITEM_MEMORY, ZAM_ITEM_REF, 0, false},
        {"per-item 0x2", ZAM_ITEM_MEMORY, ZAM_ITEM_DATA, 1, false},
    };
    for (const auto &c : cases) {
        rec().reset();
        void *block = sysmem_newptr(24);
        t_linklist *x = linklist_new();
        linklist_flags(x, c.listflags);
        linklist_append(x, block);
        linklist_objptrflags(x, block, c.itemflags);
        // Reset again after the setup, so that only frees made by the operation count. Otherwise
        // an address freed during setup and handed out again could pass for this block.
        rec().reset();
        switch (c.op) {
        case 0: linklist_clear(x); break;
        case 1: linklist_deleteindex(x, 0); break;
        case 2: containers_object_free(x); break;
        case 3: linklist_chuckindex(x, 0); break;
        }
        EXPECT_EQ(rec().block_freed(block), c.freed) << c.name;
        // A memory block has no class header, so it must not take the path that frees objects.
        EXPECT_TRUE(rec().freed_ids().empty()) << c.name << ": a memory block freed as an object";
        // Operation 2 has already freed the list itself.
        if (c.op != 2) linklist_chuck(x);
        if (!c.freed) sysmem_freeptr(block);
    }
}

TEST_F(ListTest, AnItemsFreeFunctionMayUseTheList) {
    // Each item looks at the list while it is being freed; the list's lock
    // must not be held then.
    t_linklist *x = linklist_new();
    // Each freed item adds two numbers: the size of the list at that moment and its own index in
    // it.
    std::vector<t_atom_long> seen;
    // The items hold a pointer to this function object, so it has to outlive the last of them.
    std::function<void(Thing *)> look = [&](Thing *t) {
        seen.push_back(linklist_getsize(x));
        seen.push_back(linklist_objptr2index(x, t));
        // Adding a null item and chucking it again leaves the list as it was, but both calls
        // change the list and would hang or fail if it were locked during the free.
        linklist_append(x, nullptr);
        linklist_chuckindex(x, linklist_getsize(x) - 1);
    };
    for (int i = 1; i <= 3; ++i) linklist_append(x, new_thing(i, &look));
    linklist_deleteindex(x, 1);
    // Of three items two are left and the item's own index is -1: it is unlinked before its free
    // function runs.
    EXPECT_EQ(seen, (std::vector<t_atom_long>{2, -1}));
    seen.clear();
    linklist_clear(x);
    // Clearing detaches all elements before it frees the first item. The second item therefore
    // also sees size 0, not one element still waiting.
    EXPECT_EQ(seen, (std::vector<t_atom_long>{0, -1, 0, -1}));
    EXPECT_EQ(rec().freed_ids(), (std::vector<int>{2, 1, 3}));
    linklist_chuck(x);
}

// ---------------------------------------------------------------------------
// Walks with callbacks, and removal while they run.
// ---------------------------------------------------------------------------
namespace {
// What a walk passes to its callback: the items seen so far and an optional action to run while
// the walk is still going.
struct WalkLog {
    t_linklist *list;
    Items visited;
    std::function<void(intptr_t)> during;
};

void *log_item(void *item, void *data) {
    auto *w = static_cast<WalkLog *>(data);
    // The item is noted before the action runs, so an item that removes itself still appears in
    // visited.
    w->visited.push_back(val(item));
    if (w->during) w->during(val(item));
    return nullptr;
}
} // namespace

TEST_F(ListTest, FunallSurvivesChangesMadeByItsCallback) {
    struct Case {
        const char *name;
        std::function<void(t_linklist *, intptr_t)> during;
        Items visited;
        Items after;
    };
    // A walk has chosen its next element before it calls the function, so a removal has to move
    // that choice on. With 1 and 2 both removed while at 1, the waiting 2 is replaced by 3, and
    // the walk sees {1, 3, 4}.
    const std::vector<Case> cases = {
        {"nothing", nullptr, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"delete the next one",
         [](t_linklist *x, intptr_t at) {
             // The 3 is the element the walk would visit next. Without the correction the walk
             // would step into freed memory.
             if (at == 2) linklist_chuckobject(x, num(3));
         },
         {1, 2, 4},
         {1, 2, 4}},
        {"delete the current one", [](t_linklist *x, intptr_t at) { linklist_chuckobject(x, num(at)); }, {1, 2, 3, 4},
         {}},
        {"delete the current and the next",
         [](t_linklist *x, intptr_t at) {
             if (at == 1) {
                 linklist_chuckobject(x, num(1));
                 linklist_chuckobject(x, num(2));
             }
         },
         {1, 3, 4},
         {3, 4}},
        {"delete an earlier one",
         [](t_linklist *x, intptr_t at) {
             if (at == 3) linklist_chuckobject(x, num(1));
         },
         {1, 2, 3, 4},
         {2, 3, 4}},
        {"append", [](t_linklist *x, intptr_t at) {
             // The new element is linked behind the 4 before the walk gets there, so it is visited
             // as well.
             if (at == 1) linklist_append(x, num(5));
         },
         {1, 2, 3, 4, 5},
         {1, 2, 3, 4, 5}},
        {"clear", [](t_linklist *x, intptr_t at) { linklist_clear(x); }, {1}, {}},
        {"reverse once", [](t_linklist *x, intptr_t at) {
             // The check on the first item stops a second reversal, since the walk meets 1 twice.
             // At the first 1 the next element is already 2; in the new order {4, 3, 2, 1} 2 is
             // followed by 1, and 1 by nothing.
             if (at == 1 && linklist_getindex(x, 0) == num(1)) linklist_reverse(x);
         },
         {1, 2, 1}, // continues with 2's successor in the new order
         {4, 3, 2, 1}},
    };
    for (const auto &c : cases) {
        t_linklist *x = numbers({1, 2, 3, 4});
        WalkLog w{x, {}, nullptr};
        // The action stays empty for the row without one, because log_item tests it before
        // calling.
        if (c.during) w.during = [&](intptr_t at) { c.during(x, at); };
        linklist_funall(x, as_method(log_item), &w);
        EXPECT_EQ(w.visited, c.visited) << c.name;
        EXPECT_EQ(contents(x), c.after) << c.name;
        // A running walk is registered in l_pending so that removals can find and correct it. An
        // entry left behind would point to a walk that has already returned.
        EXPECT_EQ(x->l_pending, nullptr) << c.name << ": a finished walk stays registered";
        linklist_chuck(x);
    }
}

TEST_F(ListTest, NestedWalksEachKeepTheirPlace) {
    // The inner walk removes the element the outer walk continues with.
    t_linklist *x = keep(numbers({1, 2, 3, 4}));
    WalkLog inner{x, {}, nullptr};
    WalkLog outer{x, {}, nullptr};
    outer.during = [&](intptr_t at) {
        // Only the first item starts an inner walk.
        if (at != 1) return;
        inner.during = [&](intptr_t in) {
            // The outer walk is still at 1 with 2 as its next element, while the inner one has
            // already passed 2. Removing it here must move the outer walk on to 3 and leave the
            // inner walk undisturbed, so both have to be registered at the same time.
            if (in == 3) linklist_chuckobject(x, num(2));
        };
        linklist_funall(x, as_method(log_item), &inner);
    };
    linklist_funall(x, as_method(log_item), &outer);
    EXPECT_EQ(inner.visited, (Items{1, 2, 3, 4}));
    EXPECT_EQ(outer.visited, (Items{1, 3, 4}));
    EXPECT_EQ(contents(x), (Items{1, 3, 4}));
}

TEST_F(ListTest, FunallBreakStopsAtTheFirstYes) {
    t_linklist *x = keep(numbers({1, 2, 3, 4}));
    // Passed through the walk's data pointer: the item to stop at and the items seen up to then.
    struct Ctx {
        intptr_t stop_at;
        Items seen;
    };
    auto fn = [](void *item, void *data) -> t_atom_long {
        auto *c = static_cast<Ctx *>(data);
        c->seen.push_back(val(item));
        return val(item) == c->stop_at;
    };
    Ctx c{3, {}};
    // The plus turns the lambda into a plain function pointer, which is possible only because it
    // captures nothing. The item that says yes is itself still seen, so 3 ends the list of visits.
    EXPECT_EQ(linklist_funall_break(x, as_method(+fn), &c), 1);
    EXPECT_EQ(c.seen, (Items{1, 2, 3}));
    Ctx none{9, {}};
    EXPECT_EQ(linklist_funall_break(x, as_method(+fn), &none), 0);
    EXPECT_EQ(none.seen, (Items{1, 2, 3, 4}));
}

TEST_F(ListTest, PruneRemovesWhatItsTestPicks) {
    struct Case {
        const char *name;
        t_cmpfn test;
        Items after;
    };
    // Between them the tests remove from the middle, at both ends, everything and nothing. A walk
    // that lost its place after a removal would skip items or stop early.
    const std::vector<Case> cases = {
        {"the second", [](void *i, void *) -> t_atom_long { return val(i) == 2; }, {1, 3, 4, 5}},
        {"every odd one", [](void *i, void *) -> t_atom_long { return val(i) % 2; }, {2, 4}},
        {"all", [](void *, void *) -> t_atom_long { return 1; }, {}},
        {"none", [](void *, void *) -> t_atom_long { return 0; }, {1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        t_linklist *x = numbers({1, 2, 3, 4, 5});
        // The last argument 0 asks for removed items to be freed, but the list's data flag forbids
        // that for plain numbers.
        linklist_prune(x, c.test, nullptr, 0);
        EXPECT_EQ(contents(x), c.after) << c.name;
        linklist_chuck(x);
    }
}

TEST_F(ListTest, MethodallSendsToEveryObjectUnlessTheFlagsForbid) {
    t_symbol *ping = gensym("ping");
    struct Case {
        t_atom_long flags;
        bool sent;
    };
    // Items of a data or memory list are not objects and have no methods, so nothing may be sent
    // to them. The reference flag is about ownership only and still allows messages.
    for (const Case &c : std::vector<Case>{{0, true}, {ZAM_ITEM_REF, true}, {ZAM_ITEM_DATA, false},
                                           {ZAM_ITEM_MEMORY, false}}) {
        rec().reset();
        Thing *t1 = new_thing(1), *t2 = new_thing(2);
        t_linklist *x = linklist_new();
        linklist_append(x, t1);
        // The null item has to be skipped: three items give two calls. It still takes up index 1,
        // so t2 sits at index 2.
        linklist_append(x, nullptr);
        linklist_append(x, t2);
        linklist_flags(x, c.flags);
        linklist_methodall(x, ping, num(42));
        auto calls = rec().method_calls();
        if (c.sent) {
            ASSERT_EQ(calls.size(), 2u) << "flags " << c.flags;
            EXPECT_EQ(calls[0].receiver, t1);
            EXPECT_EQ(calls[1].receiver, t2);
            EXPECT_EQ(calls[0].selector, ping);
            EXPECT_EQ(calls[1].first, num(42));
        } else {
            EXPECT_TRUE(calls.empty()) << "flags " << c.flags;
        }
        EXPECT_EQ(linklist_methodindex(x, 2, ping), c.sent ? num(2) : nullptr) << "flags " << c.flags;
        EXPECT_EQ(linklist_methodindex(x, 3, ping), nullptr);
        linklist_chuck(x);
        // Chucking leaves the objects alive under each of these flags, so the test releases them
        // itself.
        sysmem_freeptr(t1);
        sysmem_freeptr(t2);
    }
}

TEST_F(ListTest, FunindexCallsForOneItem) {
    t_linklist *x = keep(numbers({5, 6}));
    auto twice = [](void *item, void *data) -> void * { return num(val(item) * 2 + val(data)); };
    auto fn = as_method(+twice);
    // Index 1 holds the 6, and 6 * 2 + 1 = 13. An index outside the list gives null without
    // calling the function.
    EXPECT_EQ(linklist_funindex(x, 1, fn, num(1)), num(13));
    EXPECT_EQ(linklist_funindex(x, 2, fn, num(1)), nullptr);
    EXPECT_EQ(linklist_funindex(x, -1, fn, num(1)), nullptr);
}

// ---------------------------------------------------------------------------
// Reordering.
// ---------------------------------------------------------------------------
TEST_F(ListTest, ReverseSwapsEveryLink) {
    // None, one and two items are the cases where head and tail are missing, the same or direct
    // neighbours. contents then checks the links in both directions.
    for (const Items &start : std::vector<Items>{{}, {1}, {1, 2}, {1, 2, 3, 4, 5}}) {
        t_linklist *x = numbers({});
        for (intptr_t n : start) linklist_append(x, num(n));
        linklist_reverse(x);
        EXPECT_EQ(contents(x), Items(start.rbegin(), start.rend()));
        linklist_chuck(x);
    }
}

TEST_F(ListTest, RotateMovesEndsAround) {
    struct Case {
        t_atom_long n;
        Items after;
    };
    // A positive n brings the last item to the front n times, a negative one sends the first to
    // the back. Only the remainder by the count matters: 4 acts like 1, and 2147483647 leaves 1 as
    // well. -2147483648 leaves -2, which for three items is the same as 1; its absolute value does
    // not fit into 32 bits.
    const std::vector<Case> cases = {
        {1, {3, 1, 2}},  {-1, {2, 3, 1}},       {2, {2, 3, 1}},       {3, {1, 2, 3}},
        {4, {3, 1, 2}},  {-4, {2, 3, 1}},       {0, {1, 2, 3}},       {INT32_MAX, {3, 1, 2}},
        {INT32_MIN, {3, 1, 2}},
    };
    for (const auto &c : cases) {
        t_linklist *x = numbers({1, 2, 3});
        linklist_rotate(x, c.n);
        EXPECT_EQ(contents(x), c.after) << c.n;
        linklist_chuck(x);
    }
    t_linklist *one = keep(numbers({7}));
    // With a single item each rotation gives the same list, and its links must survive that.
    linklist_rotate(one, 5);
    EXPECT_EQ(contents(one), (Items{7}));
}

TEST_F(ListTest, SwapExchangesItemsButNotElementFlags) {
    t_linklist *x = keep(numbers({1, 2, 3}));
    linklist_objptrflags(x, num(1), ZAM_ITEM_REF);
    // Only the item pointers change places and the elements stay where they are. The flag set for
    // item 1 therefore now applies to item 3, and code that swaps has to move per-item flags
    // itself if it wants them to follow.
    linklist_swap(x, 0, 2);
    EXPECT_EQ(contents(x), (Items{3, 2, 1}));
    EXPECT_EQ(linklist_getobjptrflags(x, num(3)), ZAM_ITEM_REF) << "the flags stay with the element";
    EXPECT_EQ(linklist_getobjptrflags(x, num(1)), 0);
    // One bad index is enough to refuse the whole swap, whether it lies past the end or below 0.
    linklist_swap(x, 0, 3);
    linklist_swap(x, -1, 1);
    EXPECT_EQ(contents(x), (Items{3, 2, 1}));
}

TEST_F(ListTest, ShuffleKeepsEveryItem) {
    Items start;
    t_linklist *x = keep(numbers({}));
    for (intptr_t i = 0; i < 200; ++i) {
        start.push_back(i);
        linklist_append(x, num(i));
    }
    linklist_shuffle(x);
    Items after = contents(x);
    // With an even shuffle the chance of getting the starting order back is 1 in 200 factorial, so
    // this does not fail by accident.
    EXPECT_NE(after, start) << "200 items came back in their order";
    std::sort(after.begin(), after.end());
    // Sorted again, the items must equal the start, which shows that none was lost or doubled.
    EXPECT_EQ(after, start);
}

TEST_F(ListTest, SortIsStableAndRelinksEverything) {
    // Items are key * 100000 + original position; the comparison looks at
    // the key only and says yes for equal keys.
    auto by_key = [](void *a, void *b) -> t_atom_long { return val(a) / 100000 <= val(b) / 100000; };
    // The sizes cover lists with nothing to do, small odd ones, an exact power of two, and 4097,
    // one more than a power of two, where runs of unequal length have to be merged.
    for (int size : {0, 1, 2, 3, 7, 64, 1000, 4097}) {
        t_linklist *x = numbers({});
        // A fixed seed for each size repeats the same lists on each run. The arithmetic is
        // unsigned, so its overflow wraps and is well defined.
        uint32_t seed = 12345u + static_cast<uint32_t>(size);
        for (int i = 0; i < size; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Keys run from 0 to 49, so lists of more than 50 items must contain equal ones.
            // Positions stay below 100000, so dividing gives the key and the remainder gives the
            // position.
            linklist_append(x, num(static_cast<intptr_t>((seed >> 16) % 50) * 100000 + i));
        }
        linklist_sort(x, by_key);
        Items got = contents(x);
        ASSERT_EQ(got.size(), static_cast<size_t>(size));
        for (size_t i = 1; i < got.size(); ++i) {
            const intptr_t k0 = got[i - 1] / 100000, k1 = got[i] / 100000;
            ASSERT_LE(k0, k1) << "size " << size << " at " << i;
            if (k0 == k1) {
                // Among equal keys the original positions must still rise, which is what makes the
                // sort stable.
                ASSERT_LT(got[i - 1] % 100000, got[i] % 100000) << "equal keys reordered, size " << size;
            }
        }
        linklist_chuck(x);
    }
}

// ---------------------------------------------------------------------------
// Searching.
// ---------------------------------------------------------------------------
TEST_F(ListTest, FindFirstAndFindAll) {
    t_linklist *x = keep(numbers({}));
    linklist_append(x, nullptr); // null items are never tested
    for (intptr_t n : {5, 8, 3, 8, 6}) linklist_append(x, num(n));
    auto above = [](void *item, void *data) -> t_atom_long {
        EXPECT_NE(item, nullptr);
        return val(item) > val(data);
    };
    void *found = nullptr;
    // The null item takes index 0 and the 5 index 1, so the first item above 6 is the 8 at index
    // 2.
    EXPECT_EQ(linklist_findfirst(x, &found, above, num(6)), 2);
    EXPECT_EQ(found, num(8));
    EXPECT_EQ(linklist_findfirst(x, &found, above, num(9)), -1);
    EXPECT_EQ(found, nullptr);

    t_linklist *all = nullptr;
    // The matches come back in a new list, in their original order and with both 8s. The caller
    // owns that list and chucks it.
    linklist_findall(x, &all, above, num(5));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(contents(all), (Items{8, 8, 6}));
    linklist_chuck(all);
    // A non-null start value shows that a search without matches writes null and does not hand
    // back an empty list.
    all = reinterpret_cast<t_linklist *>(num(1));
    linklist_findall(x, &all, above, num(100));
    EXPECT_EQ(all, nullptr);
}

TEST_F(ListTest, FindByHashKeyInAListOfEntries) {
    t_linklist *x = linklist_new();
    t_symbol *a = gensym("alpha"), *b = gensym("beta");
    linklist_append(x, hashtab_entry_new(a, nullptr));
    linklist_append(x, hashtab_entry_new(b, nullptr));
    void *e = nullptr;
    // The items must be hash table entries, because the search looks at the key each one holds.
    // beta was added second, so its index is 1.
    EXPECT_EQ(linklist_findfirst_hashkey(x, &e, b), 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<t_hashtab_entry *>(e)->key, b);
    EXPECT_EQ(linklist_findfirst_hashkey(x, &e, gensym("gamma")), -1);
    EXPECT_EQ(e, nullptr);
    containers_object_free(x); // frees the entries with it
}

// ---------------------------------------------------------------------------
// Flags and the console.
// ---------------------------------------------------------------------------
TEST_F(ListTest, ReadOnlyAndOwnershipFlagsReadBack) {
    t_linklist *x = keep(numbers({1}));
    EXPECT_EQ(linklist_getflags(x), ZAM_ITEM_DATA);
    linklist_readonly(x, 1);
    EXPECT_EQ(x->l_readonly, 1);
    // Append still works on a list marked read-only. The mark is only stored in l_readonly here,
    // and it is kept apart from the ownership flags.
    linklist_append(x, num(2));
    EXPECT_EQ(contents(x), (Items{1, 2}));
    linklist_readonly(x, 0);
    EXPECT_EQ(x->l_readonly, 0);
}

TEST_F(ListTest, PrintPostsTheFieldsAndEveryElement) {
    t_linklist *x = keep(numbers({1, 2}));
    // Builds the form in which addresses are expected in the posts: lower-case hexadecimal without
    // a prefix.
    auto hex = [](const void *p) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
        return std::string(buf);
    };
    PostCapture posts;
    linklist_print(x);
    EXPECT_TRUE(posts.has("linklist: " + hex(x))) << posts.dump();
    EXPECT_TRUE(posts.has("head: " + hex(x->l_head))) << posts.dump();
    EXPECT_TRUE(posts.has("tail: " + hex(x->l_tail))) << posts.dump();
    EXPECT_TRUE(posts.has("count: 2")) << posts.dump();
    EXPECT_TRUE(posts.has("readonly: 0")) << posts.dump();
    EXPECT_TRUE(posts.has("flags: 2")) << posts.dump();
    // The index lines show the addresses of the elements, not the items. With two elements index 0
    // is the head and index 1 the tail.
    EXPECT_TRUE(posts.has("index[0]: " + hex(x->l_head))) << posts.dump();
    EXPECT_TRUE(posts.has("index[1]: " + hex(x->l_tail))) << posts.dump();
}

// ---------------------------------------------------------------------------
// Several threads on one list.
// ---------------------------------------------------------------------------
TEST_F(ListTest, ThreadsChangingAndWalkingOneList) {
    t_linklist *x = keep(numbers({}));
    constexpr int kPerThread = 2000;
    std::atomic<bool> done{false};
    std::atomic<long> walked{0};
    // Each writer has its own range of numbers, 100000 apart for 2000 items, so it removes only
    // what it has added itself and the final count does not depend on timing.
    auto writer = [&](intptr_t base) {
        for (int i = 0; i < kPerThread; ++i) {
            linklist_append(x, num(base + i));
            if (i % 3 == 0) linklist_chuckobject(x, num(base + i));
        }
    };
    auto count_one = [](void *, void *data) -> void * {
        static_cast<std::atomic<long> *>(data)->fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    };
    std::thread walker([&] {
        while (!done.load()) {
            linklist_funall(x, as_method(+count_one), &walked);
            void *found;
            // No item is negative, so each search goes through the whole list while the writers
            // change it.
            linklist_findfirst(x, &found, [](void *i, void *) -> t_atom_long { return val(i) < 0; }, nullptr);
        }
    });
    std::thread w1(writer, 100000), w2(writer, 200000), w3(writer, 300000);
    w1.join();
    w2.join();
    w3.join();
    // The walker keeps going until the writers have finished and is then joined. Only after that
    // may contents read the links without the lock.
    done = true;
    walker.join();
    const Items items = contents(x);
    // Each writer removes the items with i = 0, 3, 6 and so on, which is (2000 + 2) / 3 = 667 of
    // them. That leaves 1333 per writer and 3999 in all.
    const t_atom_long expected = 3 * (kPerThread - (kPerThread + 2) / 3);
    EXPECT_EQ(static_cast<t_atom_long>(items.size()), expected);
    // No walk may still be registered, although many of them ran while elements were being
    // removed.
    EXPECT_EQ(x->l_pending, nullptr);
}
