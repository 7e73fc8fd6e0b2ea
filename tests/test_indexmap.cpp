// The row store: positions and references stay consistent through appends,
// deletions, moves and sorting; growth; the sort asks exactly the kernel
// list sort's comparisons; appends from several threads.
#include "zam_test_support.h"

#include "jpatcherlib/tableview/indexmap_internal.h"

#include <thread>
#include <vector>

namespace {

// Rows are stored as plain addresses, so each element of refs serves as a reference of its own and
// its index names the row in the expected lists. The store gets no objects to own.
class RowStore : public ::testing::Test {
protected:
    void SetUp() override {
        map = indexmap_new();
        ASSERT_NE(map, nullptr);
        for (auto &r : refs) r = 0;
    }
    void TearDown() override { object_free(map); }
    void *ref(int i) { return &refs[i]; }
    void append(int n) {
        for (int i = 0; i < n; i++) indexmap_append(map, ref(i));
    }
    // Every row, by position, as the index of its reference; and each
    // found again at its position by reference.
    std::vector<int> rows() {
        // Walks all positions and looks each reference up again, so every call checks both
        // directions of the store as well as returning the order.
        std::vector<int> out;
        for (t_atom_long p = 0; p < indexmap_getsize(map); p++) {
            void *r = indexmap_datafromindex(map, p);
            // Subtracting the array's start gives the index back, which holds only for references
            // into refs; the thread test uses another array and cannot call this.
            out.push_back(static_cast<int>(static_cast<char *>(r) - refs));
            // A value no lookup returns, so an unwritten result cannot pass for a position.
            t_atom_long back = -7;
            EXPECT_EQ(indexmap_indexfromdata(map, r, &back), 0);
            EXPECT_EQ(back, p);
        }
        return out;
    }
    t_indexmap *map = nullptr;
    char refs[256];
};

TEST_F(RowStore, HundredAndOneAppendsGrowTheArrayOnceAndAreFoundBothWays) {
    EXPECT_EQ(zam_tableview::indexmap_capacity(map), 100u);
    append(100);
    EXPECT_EQ(zam_tableview::indexmap_capacity(map), 100u);
    indexmap_append(map, ref(100));
    const size_t grown = zam_tableview::indexmap_capacity(map);
    // Strictly more than 101: the array must grow with room to spare, not by one row at a time.
    EXPECT_GT(grown, 101u);
    std::vector<int> want(101);
    for (int i = 0; i < 101; i++) want[i] = i;
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(zam_tableview::indexmap_capacity(map), grown);
}

TEST_F(RowStore, LookupsOutsideTheStoreAnswerNullOrMinusOneAndChangeNothing) {
    append(3);
    EXPECT_EQ(indexmap_datafromindex(map, 3), nullptr);
    EXPECT_EQ(indexmap_datafromindex(map, -1), nullptr);
    t_atom_long p = 42;
    // A failed lookup must leave the caller's variable alone, hence the 42 set beforehand.
    EXPECT_EQ(indexmap_indexfromdata(map, ref(9), &p), -1);
    EXPECT_EQ(p, 42);
    EXPECT_EQ(indexmap_delete(map, ref(9)), -1);
    EXPECT_EQ(indexmap_delete_index(map, 3), -1);
    EXPECT_EQ(indexmap_delete_index(map, -1), -1);
    EXPECT_EQ(indexmap_move(map, ref(9), 0), -1);
    EXPECT_EQ(rows(), (std::vector<int>{0, 1, 2}));
}

TEST_F(RowStore, DeletingRenumbersTheRowsAfterIt) {
    append(5);
    EXPECT_EQ(indexmap_delete(map, ref(4)), 0);
    EXPECT_EQ(rows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(indexmap_delete(map, ref(0)), 0);
    EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(indexmap_delete_index(map, 1), 0);
    EXPECT_EQ(rows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(indexmap_getsize(map), 2);
}

TEST_F(RowStore, MultipleDeletesRemoveEachStoredRowOnceAndKeepTheOthersInOrder) {
    append(8);
    // Row 6 is named twice and row 50 was never stored. Both are passed over without an error, and
    // the call still returns 0.
    void *list[] = {ref(6), ref(2), ref(6), ref(50), ref(0)};
    EXPECT_EQ(indexmap_delete_multi(map, 5, list), 0);
    EXPECT_EQ(rows(), (std::vector<int>{1, 3, 4, 5, 7}));
    // Positions count from the rows as they were before the call: in 1, 3, 4, 5, 7 the positions 4
    // and 0 are rows 7 and 1, however the others shift meanwhile. The repeated 4, 99 and -1 have
    // no effect.
    t_atom_long positions[] = {4, 0, 4, 99, -1};
    EXPECT_EQ(indexmap_delete_index_multi(map, 5, positions), 0);
    EXPECT_EQ(rows(), (std::vector<int>{3, 4, 5}));
    // A deleted reference can be appended again.
    indexmap_append(map, ref(6));
    EXPECT_EQ(rows(), (std::vector<int>{3, 4, 5, 6}));
}

TEST_F(RowStore, MovingKeepsEveryOtherRowOnceAndInOrder) {
    // The target is the position the row has once the move is done: row 1 moved to 3 gives 0, 2,
    // 3, 1, 4.
    struct Case {
        int row, to;
        std::vector<int> want;
    };
    const Case cases[] = {
        {4, 0, {4, 0, 1, 2, 3}}, {0, 4, {1, 2, 3, 4, 0}}, {1, 3, {0, 2, 3, 1, 4}},
        {3, 1, {0, 3, 1, 2, 4}}, {2, 2, {0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        indexmap_clear(map);
        append(5);
        EXPECT_EQ(indexmap_move(map, ref(c.row), c.to), 0);
        EXPECT_EQ(rows(), c.want) << "row " << c.row << " to " << c.to;
    }
}

TEST_F(RowStore, ClearEmptiesTheStoreAsNew) {
    append(150);
    indexmap_clear(map);
    EXPECT_EQ(indexmap_getsize(map), 0);
    // Clearing also gives up the grown array and returns to the starting capacity of 100.
    EXPECT_EQ(zam_tableview::indexmap_capacity(map), 100u);
    EXPECT_EQ(indexmap_indexfromdata(map, ref(3), nullptr), -1);
    append(2);
    EXPECT_EQ(rows(), (std::vector<int>{0, 1}));
}

// ---- Sorting. ----

int g_calls = 0;
// Comparisons get nothing but the two references, so the array's start is kept here; a test must
// set it before sorting.
const char *g_base = nullptr;
t_atom_long by_index(void *a, void *b) {
    g_calls++;
    // Nonzero means that a goes before b, which sorts by rising index.
    return static_cast<const char *>(a) - g_base < static_cast<const char *>(b) - g_base;
}
// An inconsistent comparison (not an order at all): what it answers
// depends on the pair in a scrambled way, so the result shows every
// comparison asked and its place.
t_atom_long scrambled(void *a, void *b) {
    const auto x = static_cast<unsigned>(static_cast<const char *>(a) - g_base);
    const auto y = static_cast<unsigned>(static_cast<const char *>(b) - g_base);
    return ((x * 2654435761u) ^ (y * 40503u)) % 3 != 0;
}

TEST_F(RowStore, SortingAnEmptyStoreOrOneRowChangesNothingAndAsksNothing) {
    g_base = refs;
    g_calls = 0;
    indexmap_sort(map, by_index);
    EXPECT_EQ(indexmap_getsize(map), 0);
    append(1);
    indexmap_sort(map, by_index);
    EXPECT_EQ(rows(), (std::vector<int>{0}));
    EXPECT_EQ(g_calls, 0);
}

TEST_F(RowStore, SortGivesTheKernelListSortsOrderForAnyComparison) {
    g_base = refs;
    // None of these sizes is a multiple of 11, so (i * 11) % n yields every row once in mixed
    // order; for 3 rows that is 1, 2, 0.
    for (int n : {2, 3, 7, 16, 37, 100, 129}) {
        indexmap_clear(map);
        t_linklist *list = linklist_new();
        for (int i = n - 1; i >= 0; i--) {
            indexmap_append(map, ref((i * 11) % n));
            linklist_append(list, ref((i * 11) % n));
        }
        indexmap_sort(map, scrambled);
        // The list was filled in the same order and is sorted with the same function, so its
        // result is the expected one. With answers this inconsistent, a different sequence of
        // comparisons would be likely to show.
        linklist_sort(list, scrambled);
        std::vector<int> want;
        for (t_atom_long i = 0; i < linklist_getsize(list); i++)
            want.push_back(static_cast<int>(static_cast<char *>(linklist_getindex(list, i)) - refs));
        linklist_chuck(list);
        EXPECT_EQ(rows(), want) << n << " rows";
    }
}

TEST_F(RowStore, SortOrdersByTheComparison) {
    g_base = refs;
    for (int i : {5, 3, 9, 0, 7}) indexmap_append(map, ref(i));
    indexmap_sort(map, by_index);
    EXPECT_EQ(rows(), (std::vector<int>{0, 3, 5, 7, 9}));
}

TEST_F(RowStore, AnOrderIsAppliedOnlyToTheStoreItWasWorkedOutFor) {
    append(4);
    uint64_t version = 0;
    // The snapshot comes with the version of the store it was taken from; any later change makes
    // that version stale.
    const std::vector<void *> snap = zam_tableview::indexmap_snapshot(map, &version);
    const std::vector<size_t> reversed = {3, 2, 1, 0};
    indexmap_delete(map, ref(2));
    indexmap_append(map, ref(7));
    EXPECT_FALSE(zam_tableview::indexmap_apply_order(map, version, reversed));
    EXPECT_EQ(rows(), (std::vector<int>{0, 1, 3, 7}));
    // Applied anyway: the rows still there in that order, then the new one.
    zam_tableview::indexmap_apply_order_anyway(map, snap, reversed);
    // Reversing the snapshot gives 3, 2, 1, 0; row 2 has been deleted and drops out, and row 7,
    // unknown to the snapshot, goes last.
    EXPECT_EQ(rows(), (std::vector<int>{3, 1, 0, 7}));
    const std::vector<void *> now = zam_tableview::indexmap_snapshot(map, &version);
    // An order lists old positions: 3, 0, 1, 2 takes the last row first, which turns 3, 1, 0, 7
    // into 7, 3, 1, 0.
    EXPECT_TRUE(zam_tableview::indexmap_apply_order(map, version, {3, 0, 1, 2}));
    EXPECT_EQ(rows(), (std::vector<int>{7, 3, 1, 0}));
}

// ---- Threads. ----

TEST_F(RowStore, RowsAppendedFromSeveralThreadsAreAllStoredOnce) {
    constexpr int kThreads = 4, kEach = 2000;
    // 8000 rows need more addresses than refs has; each thread appends its own stretch of 2000, so
    // no reference is added twice.
    static char many[kThreads * kEach];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; i++) indexmap_append(map, &many[t * kEach + i]);
        });
    // Reading meanwhile sees a consistent store.
    for (int k = 0; k < 200; k++) {
        const t_atom_long n = indexmap_getsize(map);
        if (n > 0) {
            void *r = indexmap_datafromindex(map, n - 1);
            t_atom_long p = -1;
            if (r) {
                // Nothing is deleted while the threads run, so a reference once read must still be
                // found, though other rows may have been added since.
                EXPECT_EQ(indexmap_indexfromdata(map, r, &p), 0);
            }
        }
    }
    for (auto &th : threads) th.join();
    // The size and the lookups belong together: 8000 rows, with each of 8000 different references
    // found at a position that leads back to it, leave no room for a lost or doubled row.
    ASSERT_EQ(indexmap_getsize(map), kThreads * kEach);
    for (int i = 0; i < kThreads * kEach; i++) {
        t_atom_long p = -1;
        ASSERT_EQ(indexmap_indexfromdata(map, &many[i], &p), 0);
        EXPECT_EQ(indexmap_datafromindex(map, p), &many[i]);
    }
}

} // namespace
