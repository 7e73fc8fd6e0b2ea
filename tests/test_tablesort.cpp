// Sorting a table-view model by a column (numeric, textual, by the client)
// with the merge sort's tie rules, and type-ahead over the search column.
#include "tableview_test_support.h"

#include <algorithm>

using namespace tvtest;

namespace {

// Runs sorts and typed searches on a table model and checks the resulting row ids, the client's
// recorded state and the notes its views keep. Sorting adds a text column and a numeric one to the
// base fixture; TypeAhead builds on that with four rows, a shown view and a search column. The
// client's state counts value and text queries, can add rows in the middle of a query, and keeps
// the sort record it was handed. Counts and notes accumulate, so tests reset them just before the
// step they measure.
class Sorting : public Table {
protected:
    void SetUp() override {
        Table::SetUp();
        name = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
        value = jdataview_addcolumn(dv, gensym("value"), nullptr, 1);
        jcolumn_setnumeric(value, 1);
    }
    t_jcolumn *name = nullptr, *value = nullptr;
};

// What sorting must give: the kernel list sort over the rows with the
// comparison asking the values of both rows.
bool g_fwd = true;
// A nonzero answer puts a before b. For equal values the ascending test va < vb gives 0, so the
// right row goes first, while the descending test !(vb > va) gives 1, so the left row stays first.
// Both values are narrowed to float before they are compared.
t_atom_long reference_numeric(void *a, void *b) {
    const auto va = static_cast<float>(static_cast<Row *>(a)->value);
    const auto vb = static_cast<float>(static_cast<Row *>(b)->value);
    return g_fwd ? va < vb : !(vb > va);
}

TEST_F(Sorting, NumericColumnsSortAscendingAndDescending) {
    add_rows({{"x", 3}, {"y", 1}, {"z", 2}});
    jdataview_sort(dv, gensym("value"), 1);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 0}));
    jdataview_sort(dv, gensym("value"), 0);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(jcolumn_getsortdirection(value), 0);
}

TEST_F(Sorting, EqualNumbersComeOutAsTheMergeSortPutsThem) {
    // Ascending takes the right row of two equal ones, so equal values come
    // out later row first within each merge; descending keeps their order.
    add_rows({{"a", 1}, {"b", 1}, {"c", 0}, {"d", 1}, {"e", 1}, {"f", 0}, {"g", 1}});
    // The zeros are rows 2 and 5 and come out as 5, 2; the ones are rows 0, 1, 3, 4 and 6 and come
    // out as 6, 4, 3, 1, 0. Here equal rows end up fully reversed.
    jdataview_sort(dv, gensym("value"), 1);
    EXPECT_EQ(order(), (std::vector<int>{5, 2, 6, 4, 3, 1, 0}));
    for (bool fwd : {true, false}) {
        // The values (i * 5) % 4 run 0, 1, 2, 3, 0 and so on, so from five rows up there are ties
        // whose order depends on how the merges fall. The sizes mix a power of two with odd
        // counts, which split unevenly.
        for (size_t n : {size_t(2), size_t(5), size_t(33), size_t(64), size_t(101)}) {
            // The model is emptied before the storage, so that it does not go on listing rows the
            // storage has dropped.
            jdataview_clear(dv);
            storage.clear();
            std::vector<std::pair<std::string, double>> rows;
            for (size_t i = 0; i < n; i++) rows.push_back({"r", static_cast<double>((i * 5) % 4)});
            add_rows(rows);
            t_linklist *list = linklist_new();
            for (size_t i = 0; i < n; i++) linklist_append(list, row(i));
            // The comparison receives just two rows, so the direction reaches it through this
            // global, which must be set before linklist_sort runs.
            g_fwd = fwd;
            linklist_sort(list, reference_numeric);
            std::vector<int> want;
            for (t_atom_long i = 0; i < linklist_getsize(list); i++)
                want.push_back(static_cast<Row *>(linklist_getindex(list, i))->id);
            // The list is let go without its rows, which the model still needs for the sort below.
            linklist_chuck(list);
            jdataview_sort(dv, gensym("value"), fwd);
            EXPECT_EQ(order(), want) << n << (fwd ? " ascending" : " descending");
        }
    }
}

TEST_F(Sorting, TextColumnsKeepEqualTextsInOrderAndFoldCaseUnlessAsked) {
    add_rows({{"b", 0}, {"A", 0}, {"a", 0}, {"B", 0}, {"c", 0}});
    jdataview_sort(dv, gensym("name"), 1);
    // With case folded, "A" and "a" tie and so do "b" and "B"; each pair keeps its order, giving
    // 1, 2 and then 0, 3. Unlike equal numbers, equal texts are not reversed when ascending.
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 0, 3, 4}));
    jdataview_sort(dv, gensym("name"), 0);
    EXPECT_EQ(order(), (std::vector<int>{4, 0, 3, 1, 2}));
    jcolumn_setcasesensitive(name, 1);
    jdataview_sort(dv, gensym("name"), 1);
    // With case counted there are no ties: capitals come before small letters, so A, B, a, b, c
    // are rows 1, 3, 2, 0, 4.
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 2, 0, 4}));
}

TEST_F(Sorting, EachRowsKeyIsAskedOncePerSort) {
    std::vector<std::pair<std::string, double>> rows;
    // 37 shares no factor with 200, so the 200 texts are all different and well shuffled, while
    // the numbers repeat every 17 rows. A sort that asked for values in its comparisons would need
    // far more than 200 queries.
    for (int i = 0; i < 200; i++) rows.push_back({std::to_string((i * 37) % 200), static_cast<double>(i % 17)});
    add_rows(rows);
    state.valuecalls = state.textcalls = 0;
    jdataview_sort(dv, gensym("value"), 1);
    EXPECT_EQ(state.valuecalls, 200);
    jdataview_sort(dv, gensym("name"), 1);
    EXPECT_EQ(state.textcalls, 200);
}

TEST_F(Sorting, RowsAddedWhileTheKeysAreReadAreSortedOnTheNextRead) {
    add_rows({{"x", 3}, {"y", 1}, {"z", 2}});
    Row late{"late", 0, 3};
    // The client adds this row while it is being asked for a value, so the first set of three keys
    // no longer covers the model. The row's value 0 must bring it to the front, which needs a
    // second reading of four keys.
    state.addwhileasked = {&late};
    state.valuecalls = 0;
    jdataview_sort(dv, gensym("value"), 1);
    ASSERT_EQ(jdataview_getnumrows(dv), 4);
    EXPECT_EQ(order(), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(state.valuecalls, 3 + 4); // the keys were read again
}

TEST_F(Sorting, AStoreThatKeepsGrowingWhileSortingEndsSortedThenAdded) {
    // Each value query adds a row: 3 keys read (6 rows), then 6 (12), then
    // 12, during which 8 more come; the last try keeps the 12 sorted and
    // the 8 after them in their order.
    add_rows({{"x", 3}, {"y", 1}, {"z", 2}});
    std::vector<std::unique_ptr<Row>> extra;
    // The three passes use up 3, 6 and 8 of these 17 rows. The values fall from 40, so the first
    // nine (40 to 32) have to be reordered, and the last eight (31 to 24) would move ahead of them
    // if they were sorted too.
    for (int i = 0; i < 17; i++) {
        extra.push_back(std::make_unique<Row>(Row{"e", static_cast<double>(40 - i), 100 + i}));
        state.addwhileasked.push_back(extra.back().get());
    }
    jdataview_sort(dv, gensym("value"), 1);
    ASSERT_EQ(jdataview_getnumrows(dv), 20);
    std::vector<double> values;
    for (t_atom_long i = 0; i < 20; i++) values.push_back(static_cast<Row *>(jdataview_id2row(dv, i))->value);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.begin() + 12));
    // Position 12 holds the tenth extra row, id 109, because nine extras are already among the
    // sorted twelve; hence 100 + i - 3.
    for (int i = 12; i < 20; i++) EXPECT_EQ(static_cast<Row *>(jdataview_id2row(dv, i))->id, 100 + i - 3);
}

TEST_F(Sorting, UnknownAndUnsortableColumnsLeaveOrderAndDirection) {
    add_rows({{"b", 2}, {"a", 1}});
    jcolumn_setsortable(value, 0);
    jdataview_sort(dv, gensym("value"), 0);
    jdataview_sort(dv, gensym("nosuch"), 1);
    EXPECT_EQ(order(), (std::vector<int>{0, 1}));
    // The direction is still the initial 1 although 0 was asked for, so a refused sort does not
    // record its direction either.
    EXPECT_EQ(jcolumn_getsortdirection(value), 1);
}

TEST_F(Sorting, ACustomSortTheClientLacksOnlySetsTheDirection) {
    add_rows({{"b", 2}, {"a", 1}, {"c", 3}});
    jcolumn_setcustomsort(name, gensym("nosuchcompare"));
    jdataview_sort(dv, gensym("name"), 0);
    // A fallback to sorting by text would have given 2, 0, 1, so the unchanged order shows that
    // none took place.
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(jcolumn_getsortdirection(name), 0);
    EXPECT_FALSE(state.sawsortdata);
}

TEST_F(Sorting, TheClientsComparisonSortsAfterItWasHandedTheSortRecord) {
    add_rows({{"b", 2}, {"a", 1}, {"c", 3}});
    jcolumn_setcustomsort(name, gensym("bydescendingid"));
    jdataview_sort(dv, gensym("name"), 1);
    // Sorting by name would give 1, 0, 2; the order 2, 1, 0 can only come from the client's
    // comparison of ids.
    EXPECT_EQ(order(), (std::vector<int>{2, 1, 0}));
    ASSERT_TRUE(state.sawsortdata);
    EXPECT_EQ(state.seen.p_col, name);
    EXPECT_EQ(state.seen.p_fwd, 1);
    EXPECT_EQ(state.seen.p_client, &client->ob);
    EXPECT_EQ(state.seen.p_dv, dv);
}

TEST_F(Sorting, WithOverrideSortTheModelLeavesTheOrderToTheClient) {
    add_rows({{"b", 2}, {"a", 1}, {"c", 3}});
    jcolumn_setcustomsort(name, gensym("bydescendingid"));
    jcolumn_setoverridesort(name, 1);
    jdataview_sort(dv, gensym("name"), 0);
    // The client still gets the sort record and the column still takes the new direction; it is
    // the reordering alone that the model leaves out.
    EXPECT_TRUE(state.sawsortdata);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(jcolumn_getsortdirection(name), 0);
}

TEST_F(Sorting, SortColumnAndResortAskTheViews) {
    RecordingView *v = show();
    v->notes.clear();
    jdataview_sortcolumn(dv, gensym("value"), 0);
    jdataview_sortcolumn(dv, gensym("nosuch"), 1);
    jdataview_resort(dv);
    // Three calls leave two notes, because the unknown column name never reaches the view.
    ASSERT_EQ(v->names(), (std::vector<std::string>{"sortcolumn", "resort"}));
    EXPECT_EQ(v->notes[0].data, value);
    EXPECT_EQ(jcolumn_getsortdirection(value), 0);
    // The model's answer follows the id the view reports, not the column last passed to
    // jdataview_sortcolumn.
    v->sortid = jcolumn_getid(value);
    EXPECT_EQ(jdataview_getsortcolumn(dv), jcolumn_getid(value));
}

// ---- Type-ahead. ----

class TypeAhead : public Sorting {
protected:
    // The names are added in alphabetical order with case ignored, so a row's id is also its place
    // in the search order: 1 is "Banana", 2 is "bar".
    void SetUp() override {
        Sorting::SetUp();
        add_rows({{"apple", 0}, {"Banana", 0}, {"bar", 0}, {"cherry", 0}});
        view = show();
        jdataview_setsearchcolumn(dv, name);
    }
    // Types the texts one after the other (as the view does: the text so
    // far each time) and answers the id of the last row selected, -1 none.
    int type(const std::vector<const char *> &texts) {
        view->notes.clear();
        for (const char *t : texts) jdataview_keynavigate(dv, t);
        // Reads the notes from the newest back, so the selection left by the last text counts. The
        // noted row is a position in the view, which order() turns into an id. No pause is sent
        // here, so a call continues any search already under way.
        for (auto it = view->notes.rbegin(); it != view->notes.rend(); ++it)
            if (it->msg == "selectcell") return it->desc.row < 0 ? -1 : order()[it->desc.row];
        return -1;
    }
    RecordingView *view = nullptr;
};

TEST_F(TypeAhead, SelectsTheRowsOfTheTypedPrefixes) {
    struct Case {
        std::vector<const char *> typed;
        int row;
    };
    const Case cases[] = {
        {{"b", "ba"}, 1},        // the first entry matching two characters
        {{"b", "ba", "bar"}, 2}, // then the longer match
        {{"bb"}, 1},             // the best match of one character, found first
        {{"z"}, 3},              // after every entry: the last
        {{"0"}, 0},              // before every entry: the first
        {{"C"}, 3},
        {{"BAN"}, 1},
    };
    for (const Case &c : cases) {
        // Without this, a case would carry on the search of the one before it.
        jdataview_keynavigate(dv, ""); // a pause
        EXPECT_EQ(type(c.typed), c.row) << c.typed.back();
    }
}

TEST_F(TypeAhead, APauseStartsANewSearchAndTheCacheIsReadOncePerSearch) {
    state.textcalls = 0;
    EXPECT_EQ(type({"b", "ba"}), 1);
    // Two texts are typed but the four names are read once; after the pause they are read again,
    // which makes 8.
    EXPECT_EQ(state.textcalls, 4);
    jdataview_keynavigate(dv, "");
    EXPECT_EQ(type({"c"}), 3);
    EXPECT_EQ(state.textcalls, 8);
}

TEST_F(TypeAhead, SelectingScrollsTheViewsThenTellsThemAndTheClient) {
    struct Seen : RecordingView {
        using RecordingView::RecordingView;
        // Writes into the same notes as the view's other messages, so that scrolling and selecting
        // can be checked in order.
        void forceCellVisible(t_jcolumn *c, void *r) override {
            notes.push_back(Note{"<visible>", {}, r});
            col = c;
        }
        t_jcolumn *col = nullptr;
    };
    // The view from SetUp is hidden first and the maker replaced before show(), so that the view
    // made next is a Seen and the cast below holds.
    jdataview_patcherinvis(dv, &pvs[0]->ob);
    zam_tableview::set_view_maker([](t_jdataview *m) -> zam_tableview::View * {
        made_views().push_back(std::make_unique<Seen>(m, 0));
        return made_views().back().get();
    });
    auto *v = static_cast<Seen *>(show());
    v->notes.clear();
    state.calls.clear();
    jdataview_keynavigate(dv, "c");
    ASSERT_EQ(v->names(), (std::vector<std::string>{"<visible>", "selectcell"}));
    EXPECT_EQ(v->notes[0].data, row(3));
    EXPECT_EQ(v->col, name);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"selected name 3"}));
}

TEST_F(TypeAhead, NothingHappensWithoutASearchColumnOrRows) {
    jdataview_setsearchcolumn(dv, nullptr);
    EXPECT_EQ(type({"b"}), -1);
    EXPECT_TRUE(view->notes.empty());
    jdataview_setsearchcolumn(dv, name);
    jdataview_clear(dv);
    EXPECT_EQ(type({"b"}), -1);
    // Clearing the rows may leave other notes, so just the selections are counted here.
    EXPECT_EQ(view->count("selectcell"), 0u);
}

TEST_F(TypeAhead, ARowRemovedSinceTheCacheWasMadeIsNotSelected) {
    EXPECT_EQ(type({"c"}), 3);
    jdataview_deleterow(dv, row(3));
    state.calls.clear();
    view->notes.clear();
    // No pause comes before this text, so the search goes on with names read while "cherry" was
    // still there. It remains the best match for "ch", but its row has left the model, so neither
    // the view nor the client may hear of a selection.
    jdataview_keynavigate(dv, "ch");
    EXPECT_EQ(view->count("selectcell"), 0u);
    EXPECT_TRUE(state.calls.empty());
}

} // namespace
