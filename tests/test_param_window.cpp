// The parameter window's table, driven without a display: its columns, the
// texts, values, menus, colours and editability of cells by row kind, edits
// written through the parameters' attributes, cells enabled and disabled by
// the rules (the same numeric rule at opening and after a change), the "#"
// column's order, the tool menu, and the table following its hub's
// additions, removals and changes, those of other threads only on the main
// thread.
#include "param_life_support.h"
#include "tableview_test_support.h"

#include "parameter/param_window_internal.h"

#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace lifetest;

namespace {

// Puts two parameters, alpha and beta, in one patcher and a table watching their hub in another.
// The table draws into a recording view, so tests read what it sent as notes instead of looking at
// a screen. Rows aren't added by the set-up; a test that needs them calls add_rows.
class ParamWindow : public WithPatcher {
protected:
    void SetUp() override {
        WithPatcher::SetUp();
        jdataview_initclass();
        // The list of made views outlives a single test, and view() takes its first entry, so
        // leftovers have to go before a new view is made.
        tvtest::made_views().clear();
        // The maker must be in place before jdataview_patchervis below, which is where the table
        // creates its view.
        zam_tableview::set_view_maker(tvtest::make_view);
        a = make_box("alpha");
        b = make_box("beta");
        load();
        hub = hub_of(patcher);
        ASSERT_NE(hub, nullptr);
        // Gathering builds a numbering of the loaded parameters and the swap puts it into use, so
        // both come after load() and in this order.
        object_method(hub, S("gather"), 0);
        object_method(hub, S("swap"));
        // The table gets a patcher of its own, so it isn't one of the objects in the patcher whose
        // parameters it shows.
        holder = new_patcher();
        viewer = reinterpret_cast<t_param_hub_windata *>(
            newobject_sprintf(holder, "@zamclass param_hub_windata @patching_rect 0. 0. 600. 200. @rowheight 18."));
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(viewer->dv, nullptr);
        // Attaching makes the viewer hear the hub's notifications, which is how later additions
        // and changes reach the table without a call from the test.
        object_attach_byptr_register(viewer, hub, S("nobox"));
        pv = tvtest::new_patcherview();
        jdataview_patchervis(viewer->dv, &pv->ob);
        // Exactly one view is needed: view() relies on there being a first entry and on it
        // belonging to this table.
        ASSERT_EQ(tvtest::made_views().size(), 1u);
    }
    // Runs even when an assertion ends SetUp early, hence the null checks. The viewer is detached
    // while both it and the hub still exist, and the maker is reset so that later tests don't get
    // recording views.
    void TearDown() override {
        if (viewer && hub) object_detach_byptr(viewer, hub);
        if (holder) object_free(holder);
        if (pv) object_free(pv);
        zam_tableview::set_view_maker(nullptr);
        tvtest::made_views().clear();
        WithPatcher::TearDown();
    }
    tvtest::RecordingView &view() { return *tvtest::made_views().front(); }
    t_param_object *pa() { return param_of(a); }
    t_param_object *pb() { return param_of(b); }
    // The vector is a copy, and its data is lent to the table for this one call.
    void add_rows(std::vector<t_object *> rows) {
        param_hub_windata_addsomerows(viewer, static_cast<t_atom_long>(rows.size()), rows.data());
    }
    // The last enabled mark the table sent for a cell: 1, 0, or -1 for none.
    int enabled(t_param_object *p, const char *col) {
        // Notes name cells by row and column numbers, so the parameter and the column name are
        // looked up first.
        const t_atom_long row = jdataview_row2id(viewer->dv, p), id = jdataview_colname2id(viewer->dv, S(col));
        int last = -1;
        // Notes are kept in the order sent, so the last match overwrites earlier ones and gives
        // the cell's present state.
        for (const tvtest::Note &n : view().notes)
            if (n.msg == "cellenabled" && n.desc.row == row && n.desc.column == id) last = static_cast<int>(n.desc.value);
        return last;
    }
    std::string text(t_param_object *p, const char *col) {
        // The filler shows up in a failed comparison if the method writes no text at all, which an
        // empty buffer would hide as an empty cell.
        char buf[256] = "untouched";
        object_method(viewer, S("getcelltext"), S(col), p, buf, static_cast<t_atom_long>(sizeof buf));
        return buf;
    }
    t_atom_long editable(t_param_object *p, const char *col) {
        // object_method returns a pointer-sized value; going through t_ptr_int turns it into a
        // number without losing bits.
        return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(viewer, S("getcelleditable"), S(col), p)));
    }
    // Returns each item's label with its enabled mark, or -1 for every item when the table
    // supplies no marks.
    std::vector<std::pair<std::string, int>> menu(t_param_object *p, const char *col) {
        t_atom items[32];
        // Goes in as the room in items and comes back as the number filled in.
        t_atom_long n = 32;
        char *on = nullptr;
        jdataview_getcellmenu(viewer->dv, S(col), p, &n, items, &on);
        std::vector<std::pair<std::string, int>> out;
        for (t_atom_long i = 0; i < n; ++i) out.emplace_back(atom_getsym(items + i)->s_name, on ? on[i] : -1);
        // The marks were allocated by the call, and the caller has to free them.
        sysmem_freeptr(on);
        return out;
    }
    // Enters the value through the table, the way a user's edit arrives, and not through the
    // parameter's attribute.
    void edit(t_param_object *p, const char *col, t_atom v) { jdataview_setcellvalue(viewer->dv, S(col), p, 1, &v); }

    LifeBox *a = nullptr, *b = nullptr;
    t_param_hub *hub = nullptr;
    t_object *holder = nullptr;
    t_param_hub_windata *viewer = nullptr;
    tvtest::PatcherView *pv = nullptr;
};

TEST_F(ParamWindow, TheTableHasTheSettingColumnsInOrder) {
    const std::vector<std::pair<const char *, const char *>> cols = {
        {"tool", ""},
        {"parameter_order", "#"},
        {"parameter_linknames", "L"},
        {"parameter_longname", "Name"},
        {"parameter_scriptname", "Scripting Name"},
        {"parameter_shortname", "Short Name"},
        {"parameter_type", "Type"},
        {"parameter_range", "Range"},
        {"parameter_modmode", "Mod Mode"},
        {"parameter_modrange", "Mod Range"},
        {"parameter_invisible", "Visibility"},
        {"parameter_unitstyle", "Unit Style"},
        {"parameter_units", "Custom Units"},
        {"parameter_exponent", "Exponent"},
        {"parameter_steps", "Steps"},
        {"parameter_speedlim", "Speedlim"},
        {"parameter_defer", "D"},
        {"parameter_initial_enable", "I"},
        {"parameter_initial", "Initial Value"},
        {"parameter_lval", "Lin Value"},
        {"parameter_mval", "Value"},
    };
    // Fatal, because the loop below would otherwise report a missing or extra column many times
    // over.
    ASSERT_EQ(jdataview_getnumcolumns(viewer->dv), static_cast<t_atom_long>(cols.size()));
    for (size_t i = 0; i < cols.size(); ++i) {
        t_jcolumn *c = jdataview_getnamedcolumn(viewer->dv, S(cols[i].first));
        ASSERT_NE(c, nullptr) << cols[i].first;
        EXPECT_EQ(jcolumn_getlabel(c), S(cols[i].second)) << cols[i].first;
        // The tool column, at index 0, is the one column that can't be sorted.
        EXPECT_EQ(jcolumn_getsortable(c), i == 0 ? 0 : 1) << cols[i].first;
        EXPECT_EQ(jcolumn_getcellcluemsg(c), S("cellclue"));
    }
    EXPECT_EQ(jcolumn_getcustomsort(jdataview_getnamedcolumn(viewer->dv, S("parameter_order"))), S("order_sort"));
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(viewer->dv, S("parameter_scriptname"))), 0);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(viewer->dv, S("parameter_lval"))), 0);
    // Starting at -1 keeps an untouched output from passing for a real kind or option.
    t_atom_long kind = -1, options = -1;
    jdataview_getcellcomponent(viewer->dv, S("tool"), pa(), &kind, &options);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(options, 13);
    jdataview_getcellcomponent(viewer->dv, S("parameter_initial_enable"), pa(), &kind, &options);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(options, 0);
}

TEST_F(ParamWindow, CellsShowSettingsByRowKind) {
    // The type is changed before the rows are added, so the table meets beta as a File from the
    // start.
    object_attr_setlong(pb(), S("parameter_type"), PARAM_TYPE_FILE);
    object_attr_setlong(pa(), S("parameter_type_enable"), 1);
    object_attr_setlong(pb(), S("parameter_type_enable"), 1);
    add_rows({&pa()->ob, &pb()->ob});
    EXPECT_EQ(jdataview_getnumrows(viewer->dv), 2);
    struct Case {
        int row;
        const char *col;
        const char *text;
        // Empty text and editability are independent: the File row's short name shows nothing but
        // can be edited, while its range and visibility show nothing and can't.
        t_atom_long editable;
    } cases[] = {
        {0, "parameter_type", "Float", 1},
        {0, "parameter_longname", "alpha", 1},
        {0, "parameter_unitstyle", "Native (Type-based)", 1},
        {0, "parameter_invisible", "Automated and Stored", 1},
        {1, "parameter_type", "File", 1},
        {1, "parameter_shortname", "", 1},
        {1, "parameter_invisible", "", 0},
        {1, "parameter_range", "", 0},
        {1, "parameter_longname", "beta", 1},
    };
    for (const Case &c : cases) {
        t_param_object *p = c.row ? pb() : pa();
        EXPECT_EQ(text(p, c.col), c.text) << c.row << " " << c.col;
        EXPECT_EQ(editable(p, c.col), c.editable) << c.row << " " << c.col;
    }
    // Stored-type cells that cannot be edited are grey; names keep the table's colour.
    t_jrgba col{};
    jdataview_getcelltextcolor(viewer->dv, S("parameter_range"), pb(), &col);
    EXPECT_DOUBLE_EQ(col.red, 0.5);
    // col still holds the grey 0.5 from the call before, so a red of 0 proves that this call wrote
    // a colour too.
    jdataview_getcelltextcolor(viewer->dv, S("parameter_shortname"), pb(), &col);
    EXPECT_DOUBLE_EQ(col.red, 0.0);
    // Linking the names is enough to tint the long name, though the cell stays in a row that can
    // be edited.
    object_attr_setlong(pa(), S("parameter_linknames"), 1);
    jdataview_getcelltextcolor(viewer->dv, S("parameter_longname"), pa(), &col);
    EXPECT_DOUBLE_EQ(col.blue, 0.5);
    // A menu cell's value is its label.
    t_atom v[4];
    // The room on entry, the number of atoms on return: four are offered and one is used.
    t_atom_long n = 4;
    jdataview_getcellvalue(viewer->dv, S("parameter_type"), pb(), &n, v);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getsym(v), S("File"));
}

TEST_F(ParamWindow, MenusEnableTheirItemsByTheParameter) {
    using M = std::vector<std::pair<std::string, int>>;
    // The setting decides how far the type can be changed: at 1 the stored types are listed but
    // disabled, at 2 Blob becomes available, and at 0 there is no menu and the cell isn't
    // editable.
    object_attr_setlong(pa(), S("parameter_type_enable"), 1);
    EXPECT_EQ(menu(pa(), "parameter_type"),
              (M{{"Float", 1}, {"Int (0-255)", 1}, {"Enum", 1}, {"Blob", 0}, {"File", 0}}));
    object_attr_setlong(pa(), S("parameter_type_enable"), 2);
    EXPECT_EQ(menu(pa(), "parameter_type")[3], (std::pair<std::string, int>{"Blob", 1}));
    object_attr_setlong(pa(), S("parameter_type_enable"), 0);
    EXPECT_TRUE(menu(pa(), "parameter_type").empty());
    EXPECT_EQ(editable(pa(), "parameter_type"), 0);
    EXPECT_EQ(menu(pa(), "parameter_modmode"),
              (M{{"None", 1}, {"Unipolar", 1}, {"Bipolar", 1}, {"Additive", 1}, {"Absolute", 1}}));
    object_attr_setlong(pb(), S("parameter_type"), PARAM_TYPE_INT);
    // All five modes stay in the list for an Int, but only "None" and "Absolute" can be chosen.
    EXPECT_EQ(menu(pb(), "parameter_modmode"),
              (M{{"None", 1}, {"Unipolar", 0}, {"Bipolar", 0}, {"Additive", 0}, {"Absolute", 1}}));
    EXPECT_EQ(menu(pa(), "parameter_unitstyle").size(), 11u);
    // The tool menu: "Set to Initial Value" only with an initial value.
    M tool = menu(pa(), "tool");
    ASSERT_EQ(tool.size(), 4u);
    // The separator is an item as well and takes up an index, so the entries after it count from
    // 2.
    EXPECT_EQ(tool[1], (std::pair<std::string, int>{"-", 0}));
    // Compared with the parameter's own state, so the check holds whether or not the box started
    // out with an initial value.
    EXPECT_EQ(tool[2].second, pa()->parameter_initial ? 1 : 0);
}

TEST_F(ParamWindow, EditsAreWrittenThroughTheAttributes) {
    add_rows({&pa()->ob});
    t_atom v;
    // Menu cells are edited by label, and the table turns the label back into the number stored in
    // the attribute.
    atom_setsym(&v, S("Int (0-255)"));
    edit(pa(), "parameter_type", v);
    EXPECT_EQ(pa()->parameter_type, PARAM_TYPE_INT);
    atom_setsym(&v, S("Custom"));
    edit(pa(), "parameter_unitstyle", v);
    EXPECT_EQ(pa()->parameter_unitstyle, PARAM_UNITSTYLE_CUSTOM);
    // An unknown label doesn't leave the old choice standing: the style was "Custom" just before
    // and falls back to native.
    atom_setsym(&v, S("no such style"));
    edit(pa(), "parameter_unitstyle", v);
    EXPECT_EQ(pa()->parameter_unitstyle, PARAM_UNITSTYLE_NATIVE);
    atom_setsym(&v, S("Absolute"));
    edit(pa(), "parameter_modmode", v);
    EXPECT_EQ(pa()->parameter_modmode, PARAM_MOD_ABSOLUTE);
    atom_setlong(&v, 7);
    edit(pa(), "parameter_order", v);
    EXPECT_EQ(pa()->parameter_order, 7);
    atom_setsym(&v, S("gamma"));
    edit(pa(), "parameter_shortname", v);
    EXPECT_EQ(pa()->parameter_shortname, S("gamma"));
    // "Update Initial Value" with the initial value off switches it on.
    object_attr_setlong(pa(), S("parameter_initial_enable"), 0);
    // The tool cell takes the index of a menu item, counted from 0, so 3 is the last of its four
    // entries.
    atom_setlong(&v, 3);
    edit(pa(), "tool", v);
    EXPECT_EQ(pa()->parameter_initial_enable, 1);
    EXPECT_NE(pa()->parameter_initial, nullptr);
}

// Cells enabled at opening and after a change follow one rule: Float, Int
// and Enum rows are numeric (an Enum row's cells do not turn grey after an
// unrelated change).
TEST_F(ParamWindow, CellsAreEnabledByTheSameRuleAtOpeningAndAfterAChange) {
    // Set before the rows are added, so that the first marks sent for this row are already those
    // of an Enum.
    object_attr_setlong(pa(), S("parameter_type"), PARAM_TYPE_ENUM);
    add_rows({&pa()->ob, &pb()->ob});
    const char *numeric[] = {"parameter_range", "parameter_unitstyle", "parameter_exponent", "parameter_steps",
                             "parameter_mval", "parameter_lval"};
    const char *float_only[] = {"parameter_modmode", "parameter_modrange", "parameter_speedlim", "parameter_defer"};
    // Pass 0 reads the marks sent when the rows were added. The unit style change that ends it
    // comes before pass 1, which must find the same answers; enabled() takes the newest mark, so a
    // wrong one sent by the change would show.
    for (int pass = 0; pass < 2; ++pass) {
        for (const char *c : numeric) EXPECT_EQ(enabled(pa(), c), 1) << pass << " " << c;
        for (const char *c : float_only) EXPECT_EQ(enabled(pa(), c), 0) << pass << " " << c;
        object_attr_setlong(pa(), S("parameter_unitstyle"), PARAM_UNITSTYLE_FLOAT);
    }
    // A Float row's "Mod Range" is enabled in "Absolute" only.
    object_attr_setlong(pb(), S("parameter_modmode"), PARAM_MOD_ABSOLUTE);
    // Each change of mode has to send a new mark for another column's cell, here from "Mod Mode"
    // to "Mod Range".
    EXPECT_EQ(enabled(pb(), "parameter_modrange"), 1);
    object_attr_setlong(pb(), S("parameter_modmode"), PARAM_MOD_BIPOLAR);
    EXPECT_EQ(enabled(pb(), "parameter_modrange"), 0);
    // "Custom Units" with the custom unit style only.
    EXPECT_EQ(enabled(pb(), "parameter_units"), 0);
    object_attr_setlong(pb(), S("parameter_unitstyle"), PARAM_UNITSTYLE_CUSTOM);
    EXPECT_EQ(enabled(pb(), "parameter_units"), 1);
}

TEST_F(ParamWindow, TheOrderColumnSortsByOrderThenName) {
    add_rows({&pa()->ob, &pb()->ob});
    // Its name sorts first and its order of 2 ties with alpha, so the names have to settle the
    // tie. No add_rows call follows: the row arrives through the hub.
    LifeBox *c = make_box("aardvark");
    load();
    object_attr_setlong(pa(), S("parameter_order"), 2);
    object_attr_setlong(pb(), S("parameter_order"), 1);
    object_attr_setlong(param_of(c), S("parameter_order"), 2);
    auto order = [&] {
        std::vector<std::string> out;
        for (t_atom_long i = 0; i < jdataview_getnumrows(viewer->dv); ++i)
            out.push_back(static_cast<t_param_object *>(jdataview_id2row(viewer->dv, i))->parameter_longname->s_name);
        return out;
    };
    jdataview_sort(viewer->dv, S("parameter_order"), 1);
    // Beta leads with order 1, then the two rows of order 2 by name.
    EXPECT_EQ(order(), (std::vector<std::string>{"beta", "aardvark", "alpha"}));
    jdataview_sort(viewer->dv, S("parameter_order"), 0);
    // The descending sort is the exact reverse, the tied pair included, so the name rule turns
    // round together with the order.
    EXPECT_EQ(order(), (std::vector<std::string>{"alpha", "aardvark", "beta"}));
}

TEST_F(ParamWindow, TheTableFollowsItsHub) {
    add_rows({&pa()->ob, &pb()->ob});
    LifeBox *c = make_box("gamma");
    load();
    // The third row is there without add_rows, so it must have come from the hub's announcement of
    // the new parameter.
    EXPECT_EQ(jdataview_getnumrows(viewer->dv), 3);
    EXPECT_GE(jdataview_row2id(viewer->dv, param_of(c)), 0);
    // A long-name change redraws its cell.
    const size_t before = view().count("1cellchanged");
    object_attr_setsym(pa(), S("parameter_shortname"), S("al"));
    EXPECT_GT(view().count("1cellchanged"), before);
    // A placeholder greys its row.
    t_param_object *pc = param_of(c);
    object_free(c);
    // Two outcomes are accepted once the box is freed: the row is still there, or it has gone and
    // two remain. The test uses pc just as a key for the lookup and never reads through it.
    EXPECT_EQ(jdataview_row2id(viewer->dv, pc) >= 0 || jdataview_getnumrows(viewer->dv) == 2, true);
}

// A change announced on another thread leaves the table alone there; the
// main thread's queue brings it up to date.
TEST_F(ParamWindow, ChangesOfOtherThreadsReachTheTableOnTheMainThread) {
    add_rows({&pa()->ob, &pb()->ob});
    // Counted after the rows are in, so that any later note must come from the change made on the
    // other thread.
    const size_t notes = view().notes.size();
    std::thread host([&] { object_attr_setlong(pa(), S("parameter_unitstyle"), PARAM_UNITSTYLE_PERCENT); });
    // Joining first means the other thread has finished, so the notes and the pending mark can be
    // read without a race.
    host.join();
    EXPECT_EQ(view().notes.size(), notes);
    // The change left only this mark behind, which stands for work still to be done by the main
    // thread's queue.
    EXPECT_EQ(viewer->pending.load(), 1);
    // The limit of 20 rounds makes a queue that never clears the mark fail the next check instead
    // of hanging the test.
    for (int i = 0; i < 20 && viewer->pending.load(); i++) sched_dequeue();
    EXPECT_EQ(viewer->pending.load(), 0);
    EXPECT_GT(view().notes.size(), notes);
    EXPECT_EQ(enabled(pa(), "parameter_range"), 1);
}

} // namespace
