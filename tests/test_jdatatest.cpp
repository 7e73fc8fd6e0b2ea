// The table test boxes as their table model sees them, without a display:
// "jdatatest" (five columns with every column feature, four rows, the
// shared check states and the values of column "five") and "fcb" (a grid
// of numbers selected, set and read from patch cords).  Rows and cells
// that a patch cord or a grown table names outside the grid or the check
// states are reported and ignored.  Under a display (xvfb-run) both boxes
// show their tables in a real patcher window: colours and ticks as the
// boxes answer, clicks that sort, tick and select reach the boxes
// (snapshot table_boxes_window.png in ZAM_TEST_PNG_DIR).
#include "zam_test_support.h"
#include "message_recorder.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"

#include "jpatcherlib/testclasses/testclasses_internal.h"
#include "zam/zam.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_jpatcher_views.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zam_testclasses;

namespace {

// gensym hands back one pointer for each spelling, so the tests can compare names with a plain
// pointer EXPECT_EQ instead of comparing strings.
t_symbol *S_(const char *s) { return gensym(s); }

// One message argument in a form short enough for brace lists. Integers and floats share the
// double v, and s is read just for symbols.
struct Arg {
    enum { L, F, Sym } kind;
    double v;
    const char *s;
};
Arg L_(double v) { return {Arg::L, v, nullptr}; }
Arg F_(double v) { return {Arg::F, v, nullptr}; }
Arg Y_(const char *s) { return {Arg::Sym, 0, s}; }
// Builds the atoms in argument order. The casts matter: an L value is truncated to an integer, and
// an F value passes through float, so 5.5 arrives exactly while 0.1 arrives as 0.1f.
std::vector<t_atom> atoms(const std::vector<Arg> &args) {
    std::vector<t_atom> av(args.size());
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i].kind == Arg::L) atom_setlong(&av[i], static_cast<t_atom_long>(args[i].v));
        else if (args[i].kind == Arg::F) atom_setfloat(&av[i], static_cast<float>(args[i].v));
        else atom_setsym(&av[i], gensym(args[i].s));
    }
    return av;
}
// Sends a message the way a patch cord would, as a symbol with typed atoms. The vector stays alive
// until typedmess returns, and an empty argument list is passed as a null pointer with count 0.
void send(t_object *o, const char *msg, const std::vector<Arg> &args = {}) {
    std::vector<t_atom> av = atoms(args);
    typedmess(o, gensym(msg), static_cast<short>(av.size()), av.empty() ? nullptr : av.data());
}

// Writes a minimal patcher as text, with a single box whose id is "obj-1"; the fixtures look the
// box up by that id. Both arguments are pasted in unescaped, and rect has to be four
// comma-separated numbers: left, top, width, height.
std::string patcher_with(const char *cls, const char *rect) {
    return std::string("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 40.0, 40.0, 500.0, 400.0 ], \"boxes\" : [ "
                       "{ \"box\" : { \"zamclass\" : \"") +
           cls + "\", \"id\" : \"obj-1\", \"patching_rect\" : [ " + rect + " ] } } ], \"lines\" : [ ] } }";
}

// Asks the table for a cell's text by column name and row id. The buffer starts as "?", so a box
// that writes nothing gives "?", which differs from a box that answers with an empty text.
std::string text_of(t_jdataview *dv, const char *col, t_atom_long row) {
    char buf[64] = "?";
    jdataview_getcelltext(dv, S_(col), row_ref(row), buf, sizeof buf);
    return buf;
}

// The row ids in the table's order.
std::vector<t_atom_long> order(t_jdataview *dv) {
    // Walks the places from top to bottom and turns the row found at each place back into its id.
    // After a sort the places stay 0, 1, 2 and so on while the ids in them change, so this list
    // shows the sort order.
    std::vector<t_atom_long> ids;
    for (t_atom_long i = 0; i < jdataview_getnumrows(dv); i++) ids.push_back(row_id(jdataview_id2row(dv, i)));
    return ids;
}

// Loads a patcher with one "jdatatest" box for each test. The box and its table are borrowed from
// the patcher; just the patcher is freed.
class Jdatatest : public ::testing::Test {
protected:
    void SetUp() override {
        // Check states and the values of column "five" outlive a box, so they are put back before
        // the box is made and again after it is gone. Without this a tick set in one test would
        // show up in the next.
        jdatatest_reset_shared();
        p = treetest::load_text(patcher_with("jdatatest", "20.0, 20.0, 320.0, 240.0"));
        ASSERT_NE(p, nullptr);
        b = jpatcher_getboxfromid(p, S_("obj-1"));
        ASSERT_NE(b, nullptr);
        // The class name is checked before the cast below, since reading d_dataview through the
        // wrong struct would give a meaningless pointer.
        ASSERT_EQ(object_classname(b), S_("jdatatest"));
        x = reinterpret_cast<t_jdatatest *>(b);
        dv = x->d_dataview;
        ASSERT_NE(dv, nullptr);
    }
    // Runs even when an ASSERT in SetUp stopped early, which is why p may still be null here.
    void TearDown() override {
        if (p) object_free(p);
        jdatatest_reset_shared();
    }
    t_object *p = nullptr, *b = nullptr;
    t_jdatatest *x = nullptr;
    t_jdataview *dv = nullptr;
};

TEST_F(Jdatatest, ANewBoxHasFiveColumnsWithTheirFeaturesAndFourRows) {
    EXPECT_EQ(jdataview_getclient(dv), b);
    EXPECT_EQ(jdataview_getcolumnheaderheight(dv), 40);
    EXPECT_EQ(jdataview_getoverridefocus(dv), 1);
    EXPECT_EQ(order(dv), (std::vector<t_atom_long>{1, 2, 3, 4}));
    // The counter holds the last id given out by "addrow", not the number of rows. It starts at 3
    // beside four rows, so the first "addrow" gives id 4 a second time and the next one gives 5.
    EXPECT_EQ(x->d_rowcount, 3);
    ASSERT_EQ(jdataview_getnumcolumns(dv), 5);
    const char *names[5] = {"one", "two", "three", "four", "five"};
    // Name and label differ just for "four", which is headed "checked?". Calls on the table model
    // take the name, while the header lookups in the window tests take the label.
    const char *labels[5] = {"one", "two", "three", "checked?", "five"};
    for (int i = 0; i < 5; i++) {
        t_jcolumn *c = jdataview_getnthcolumn(dv, i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(jcolumn_getname(c), S_(names[i]));
        EXPECT_EQ(jcolumn_getlabel(c), S_(labels[i]));
    }
    t_jcolumn *two = jdataview_getnamedcolumn(dv, S_("two"));
    EXPECT_EQ(jcolumn_getnumeric(two), 1);
    EXPECT_EQ(jcolumn_getinitiallysorted(two), 1);
    t_jcolumn *three = jdataview_getnamedcolumn(dv, S_("three"));
    EXPECT_EQ(jcolumn_getcustompaint(three), S_("paint3"));
    EXPECT_EQ(jcolumn_getcustomsort(three), S_("sort3"));
    // "three" has a sort message but starts out unsortable; the sort test below depends on this
    // and switches it on with "setcolumnsortable".
    EXPECT_EQ(jcolumn_getsortable(three), 0);
    EXPECT_EQ(jcolumn_gethideable(three), 1);
    t_jcolumn *four = jdataview_getnamedcolumn(dv, S_("four"));
    EXPECT_EQ(jcolumn_getcomponent(four), 1) << "a check box";
    EXPECT_EQ(jcolumn_getvaluemsg(four), S_("check4"));
    t_jcolumn *five = jdataview_getnamedcolumn(dv, S_("five"));
    EXPECT_EQ(jcolumn_getrowcomponentmsg(five), S_("rowcomp5"));
    EXPECT_EQ(jcolumn_getvaluemsg(five), S_("value5"));
    EXPECT_EQ(jcolumn_getdraggable(five), 0);
    EXPECT_EQ(jcolumn_getdraggable(four), 1);
    // The default size of a new box is read from the class prototype, not from this box, whose
    // rect came from the patcher text.
    t_dictionary *proto = dictionary_prototypefromclass(object_class(b));
    ASSERT_NE(proto, nullptr);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(proto, S_("rect"), &ac, &av), 0);
    // The count is asserted first because the next two checks read the third and fourth atoms,
    // which are the width and the height.
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getlong(av + 2), 320);
    EXPECT_EQ(atom_getlong(av + 3), 240);
}

TEST_F(Jdatatest, CellTextsValuesAndColours) {
    // Column "two" shows twice the row id, so row 4 reads "8". The other columns show a number,
    // two dashes and the row id.
    struct Text {
        const char *col;
        t_atom_long row;
        const char *text;
    } const texts[] = {
        {"one", 1, "1--1"}, {"one", 4, "1--4"}, {"two", 1, "2"},  {"two", 4, "8"},
        {"three", 2, "3--2"}, {"four", 3, "0--3"}, {"five", 1, "0--1"},
    };
    for (const Text &t : texts) EXPECT_EQ(text_of(dv, t.col, t.row), t.text) << t.col << " " << t.row;
    // Two rows are needed to get past id 4: the first repeats id 4 and the second is id 5.
    send(b, "addrow");
    send(b, "addrow");
    EXPECT_EQ(text_of(dv, "one", 5), "1--0") << "ids past 4 count as row 0";
    EXPECT_EQ(text_of(dv, "two", 5), "0");

    // Expected answers of the value messages. Row 2 of "five" is the odd case: the count becomes 1
    // but the atom is left as it was, so 77 comes back. Column "one" touches neither.
    struct Value {
        const char *col;
        t_atom_long row;
        t_atom_long count, value; // count -1: nothing written
    } const values[] = {
        {"two", 3, 1, 6}, {"four", 1, 1, 1}, {"four", 2, 1, 0}, {"four", 3, 1, 1}, {"four", 4, 1, 0},
        {"five", 1, 1, 1}, {"five", 3, 1, 0}, {"five", 2, 1, 77}, {"one", 1, -1, 77},
    };
    for (const Value &v : values) {
        // Both outputs start with marks the box would not give, count -1 and value 77, so an
        // answer that was not written can be told from a real 0 or 1.
        t_atom_long count = -1;
        t_atom a;
        atom_setlong(&a, 77);
        EXPECT_EQ(jdataview_getcellvalue(dv, S_(v.col), row_ref(v.row), &count, &a), 0);
        EXPECT_EQ(count, v.count) << v.col << " " << v.row;
        EXPECT_EQ(atom_getlong(&a), v.value) << v.col << " " << v.row;
    }

    struct Colour {
        const char *col;
        t_atom_long odd;
        int r, g, b;
    } const colours[] = {
        {"one", 0, 198, 198, 198}, {"two", 0, 215, 232, 137}, {"three", 0, 185, 206, 226},
        {"four", 0, 239, 211, 225}, {"five", 0, 239, 211, 225}, {"two", 1, 215, 232, 137},
    };
    for (const Colour &c : colours) {
        t_jrgba got{0, 0, 0, 0};
        EXPECT_EQ(jdataview_getcellcolor(dv, S_(c.col), row_ref(1), c.odd, &got), 1);
        // Odd rows get nine tenths of each channel. For "two" that is 215, 232, 137 turned into
        // 193.5, 208.8, 123.3, which the window test sees on screen as 194, 209, 123.
        const double k = c.odd ? 0.9 : 1.0;
        EXPECT_NEAR(got.red, c.r / 255.0 * k, 1e-9) << c.col;
        EXPECT_NEAR(got.green, c.g / 255.0 * k, 1e-9) << c.col;
        EXPECT_NEAR(got.blue, c.b / 255.0 * k, 1e-9) << c.col;
        EXPECT_EQ(got.alpha, 1);
    }
}

// Asking is what flips the answer for row 2, so the order of these calls is part of the test. The
// three questions about row 2 give 1, 0, 1, and the one about row 3 in between does not disturb
// the sequence.
TEST_F(Jdatatest, RowTwoTogglesBetweenEditableAndNot) {
    EXPECT_EQ(jdataview_getcelleditable(dv, S_("one"), row_ref(1)), 1);
    EXPECT_EQ(jdataview_getcelleditable(dv, S_("one"), row_ref(2)), 1);
    EXPECT_EQ(jdataview_getcelleditable(dv, S_("two"), row_ref(2)), 0);
    EXPECT_EQ(jdataview_getcelleditable(dv, S_("one"), row_ref(3)), 1);
    EXPECT_EQ(jdataview_getcelleditable(dv, S_("one"), row_ref(2)), 1);
}

TEST_F(Jdatatest, NumericAndCustomSorts) {
    // Direction 0 puts the largest value first and 1 the smallest. The table begins in ascending
    // order, so sorting downwards first shows that the call really moves rows.
    jdataview_sort(dv, S_("two"), 0);
    EXPECT_EQ(order(dv), (std::vector<t_atom_long>{4, 3, 2, 1}));
    jdataview_sort(dv, S_("two"), 1);
    EXPECT_EQ(order(dv), (std::vector<t_atom_long>{1, 2, 3, 4}));
    // Column "three" sorts only once it is made sortable, through "sort3"
    // and the record handed over by "sortdata".
    jdataview_sort(dv, S_("three"), 0);
    EXPECT_EQ(order(dv), (std::vector<t_atom_long>{1, 2, 3, 4}));
    // The previous call left the rows at 1, 2, 3, 4 because the column refused to sort. The same
    // call is repeated once the column is sortable and now has to turn them round.
    send(b, "setcolumnsortable", {Y_("three"), L_(1)});
    jdataview_sort(dv, S_("three"), 0);
    EXPECT_EQ(order(dv), (std::vector<t_atom_long>{4, 3, 2, 1}));
    jdataview_sort(dv, S_("three"), 1);
    EXPECT_EQ(order(dv), (std::vector<t_atom_long>{1, 2, 3, 4}));
}

// The check box column stores its states in the shared array of 50 row
// ids; a row past it (made by "addrow") shows no tick and a click on it
// is reported and changes no other row's state.
TEST_F(Jdatatest, CheckStatesAreKeptForRowsInsideTheArrayOnly) {
    // A state starts ticked when the id leaves 1 or 3 on division by 5: 6, 8, 11 and 13 are
    // ticked, while 5 and 49, which leave 0 and 4, are not.
    for (t_atom_long id : {0, 1, 2, 3, 4, 5, 6, 8, 11, 13, 49})
        EXPECT_EQ(jdatatest_checkstate(id), (id % 5 == 1 || id % 5 == 3) ? 1 : 0) << id;
    t_atom one, zero;
    atom_setlong(&one, 1);
    atom_setlong(&zero, 0);
    // One state goes from 0 to 1 and the other from 1 to 0, so both directions are covered and
    // both rows differ from the starting pattern in the final loop.
    jdataview_setcellvalue(dv, S_("four"), row_ref(2), 1, &one);
    jdataview_setcellvalue(dv, S_("four"), row_ref(3), 1, &zero);
    EXPECT_EQ(jdatatest_checkstate(2), 1);
    EXPECT_EQ(jdatatest_checkstate(3), 0);

    // The counter goes from 3 to 63, so rows with the ids 50 and above exist in the table even
    // though the state array ends at 49.
    for (int i = 0; i < 60; i++) send(b, "addrow");
    EXPECT_EQ(x->d_rowcount, 63);
    PostCapture posts;
    // 50 is the first id past the array, 51 the one after it and 63 the last row added.
    for (t_atom_long id : {50, 51, 63}) {
        jdataview_setcellvalue(dv, S_("four"), row_ref(id), 1, &one);
        EXPECT_TRUE(posts.contains("row " + std::to_string(id) + " has no check state")) << posts.dump();
        t_atom_long count = 0;
        t_atom a;
        // The 9 makes sure that the 0 checked below was written by the box.
        atom_setlong(&a, 9);
        jdataview_getcellvalue(dv, S_("four"), row_ref(id), &count, &a);
        EXPECT_EQ(atom_getlong(&a), 0) << "no tick of its own";
    }
    // The lookup answers -1 for an id outside the array, which keeps it apart from an unticked 0.
    EXPECT_EQ(jdatatest_checkstate(50), -1);
    // Compares each of the 50 states with the starting pattern, apart from the two changed above.
    // If a click on row 50 had wrapped round to id 0, state 0 would now be 1 instead of 0.
    for (t_atom_long id = 0; id < kJdatatestCheckRows; id++)
        EXPECT_EQ(jdatatest_checkstate(id), id == 2 ? 1 : id == 3 ? 0 : (id % 5 == 1 || id % 5 == 3) ? 1 : 0) << id;
}

TEST_F(Jdatatest, RowComponentsAndValuesOfColumnFive) {
    for (t_atom_long id = 1; id <= 5; id++) {
        // The comma keeps both messages under the one if. Two are needed because the first added
        // row is id 4 again.
        if (id == 5) send(b, "addrow"), send(b, "addrow");
        t_atom_long kind = -1, options = -1;
        jdataview_getcellcomponent(dv, S_("five"), row_ref(id), &kind, &options);
        // Rows 1 to 4 each ask for the component kind equal to their id; row 5 gets 0.
        EXPECT_EQ(kind, id <= 4 ? id : 0) << id;
        EXPECT_EQ(options, 0);
    }
    // Rows 1 and 3 store the value they are given and post a line of their own. Row 2 just posts,
    // and the last check shows that it leaves the value of row 1 at 42.
    PostCapture posts;
    t_atom v;
    atom_setlong(&v, 42);
    jdataview_setcellvalue(dv, S_("five"), row_ref(1), 1, &v);
    EXPECT_TRUE(posts.has("row one value5"));
    EXPECT_EQ(jdatatest_value5(1), 42);
    atom_setlong(&v, 7);
    jdataview_setcellvalue(dv, S_("five"), row_ref(3), 1, &v);
    EXPECT_TRUE(posts.has("row three value5"));
    EXPECT_EQ(jdatatest_value5(3), 7);
    jdataview_setcellvalue(dv, S_("five"), row_ref(2), 1, &v);
    EXPECT_TRUE(posts.has("some other value row 2")) << posts.dump();
    EXPECT_EQ(jdatatest_value5(1), 42);
}

// Columns pile up through this test, so the order of the messages matters: the automatic name "col
// 7" and the final count of 7 both depend on what was added before.
TEST_F(Jdatatest, MessagesAddRowsAndChangeColumns) {
    send(b, "addrow");
    EXPECT_EQ(order(dv).size(), 5u);
    EXPECT_EQ(order(dv).back(), 4) << "the first added row is id 4 again";
    send(b, "addrow");
    EXPECT_EQ(order(dv).back(), 5);

    // The arguments are name, label and width. With no limits given, the column gets a minimum
    // width of 50 and a maximum of 200.
    send(b, "addcolumn", {Y_("six"), Y_("Six!"), L_(120)});
    ASSERT_EQ(jdataview_getnumcolumns(dv), 6);
    t_jcolumn *six = jdataview_getnthcolumn(dv, 5);
    ASSERT_EQ(jcolumn_getname(six), S_("six"));
    EXPECT_EQ(jcolumn_getlabel(six), S_("Six!"));
    EXPECT_EQ(jcolumn_getwidth(six), 120);
    EXPECT_EQ(jcolumn_getminwidth(six), 50);
    EXPECT_EQ(jcolumn_getmaxwidth(six), 200);
    EXPECT_EQ(jcolumn_getvisible(six), 1);
    // Without arguments the name and the label are made from the new column's number. Six columns
    // exist here, so this one becomes "col 7", with a width of 100.
    send(b, "addcolumn");
    t_jcolumn *seven = jdataview_getnamedcolumn(dv, S_("col 7"));
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(jcolumn_getlabel(seven), S_("col 7"));
    EXPECT_EQ(jcolumn_getwidth(seven), 100);
    // The long form adds the minimum and maximum width and then the name of the column to insert
    // before, so "zero" lands at place 0, ahead of "one".
    send(b, "addcolumn", {Y_("zero"), Y_("Zero"), L_(80), L_(40), L_(90), Y_("one")});
    EXPECT_EQ(jcolumn_getname(jdataview_getnthcolumn(dv, 0)), S_("zero"));

    // Five columns and three added make eight. Deleting "six" leaves seven, and deleting an
    // unknown name leaves that count alone.
    send(b, "deletecolumn", {Y_("six")});
    EXPECT_EQ(jdataview_getnamedcolumn(dv, S_("six")), nullptr);
    send(b, "deletecolumn", {Y_("nosuch")});
    EXPECT_EQ(jdataview_getnumcolumns(dv), 7);

    // The argument is not used: whatever is sent, column "three" is relabelled "oof!".
    send(b, "colname", {Y_("anything")});
    EXPECT_EQ(jcolumn_getlabel(jdataview_getnamedcolumn(dv, S_("three"))), S_("oof!"));
    // Pairs each message with the getter that reads the same setting back, so one loop covers them
    // all.
    struct Setting {
        const char *msg;
        t_atom_long (*get)(t_jcolumn *);
        t_atom_long v;
    } const settings[] = {
        {"setcolumnvisible", jcolumn_getvisible, 0},   {"setcolumndraggable", jcolumn_getdraggable, 0},
        {"setcolumnsortable", jcolumn_getsortable, 0}, {"setcolumnhideable", jcolumn_gethideable, 0},
        {"setcolumnwidth", jcolumn_getwidth, 77},
    };
    t_jcolumn *one = jdataview_getnamedcolumn(dv, S_("one"));
    for (const Setting &s : settings) {
        send(b, s.msg, {Y_("one"), L_(s.v)});
        EXPECT_EQ(s.get(one), s.v) << s.msg;
        // An unknown column must be passed over quietly; the step has no result to compare and
        // passes by returning.
        send(b, s.msg, {Y_("nosuch"), L_(s.v)});
    }
    const t_atom_long width = jcolumn_getwidth(one);
    // Resizability has no getter in this test, so the check is that the message leaves the width
    // alone.
    send(b, "setcolumnresizable", {Y_("one"), L_(0)});
    EXPECT_EQ(jcolumn_getwidth(one), width);
}

TEST_F(Jdatatest, PostsOfBangKeyAndBoxMouseAndItsDrawParameters) {
    PostCapture posts;
    send(b, "bang");
    EXPECT_TRUE(posts.has("test"));
    object_method(b, S_("key"));
    EXPECT_TRUE(posts.has("key!"));
    char hex[32];
    // The box posts an address in hexadecimal. The same pointer is both the receiver and the
    // argument of the mouse messages below, so one text fits all three.
    std::snprintf(hex, sizeof hex, "%lx", reinterpret_cast<unsigned long>(b));
    for (const char *m : {"boxmouseenter", "boxmousemove", "boxmouseleave"}) {
        object_method(b, S_(m), b);
        EXPECT_TRUE(posts.has(std::string(m) + " " + hex)) << m;
    }
    // Without a view the scroll bars cannot be read: nothing is posted.
    posts.clear();
    send(b, "scrollstuff");
    send(b, "setscroll", {F_(1), F_(2)});
    EXPECT_EQ(posts.count(), 0u) << posts.dump();

    t_jboxdrawparams d{};
    // The border and both alphas are set to non-zero values first, so the zeros expected below can
    // come only from the box's answer.
    d.d_borderthickness = 5;
    d.d_bordercolor.alpha = d.d_boxfillcolor.alpha = 1;
    jbox_getdrawparams(b, nullptr, &d);
    EXPECT_EQ(d.d_inletheight, 3);
    EXPECT_EQ(d.d_outletheight, 3);
    EXPECT_EQ(d.d_borderthickness, 0);
    EXPECT_EQ(d.d_cornersize, 0);
    EXPECT_EQ(d.d_bordercolor.alpha, 0);
    EXPECT_EQ(d.d_boxfillcolor.alpha, 0);
}

// ---- "fcb" ----

class Fcb : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers the recorder class once for the whole test run: the lambda runs at the first
        // SetUp and later tests reuse the stored class. The order is fixed, as c_setup opens the
        // class, the methods are added to it and c_install closes it.
        static t_messlist *ml = [] {
            t_messlist *m = nullptr;
            c_setup(nullptr, gensym("fcb_test_rec"), 0, nullptr);
            c_new(gensym("fcb_test_rec"), nullptr, sizeof(recorder::Rec), 0, 0);
            recorder::add_methods();
            c_install(&m);
            return m;
        }();
        // The log is a global shared by all recorders, so lines left by an earlier test would
        // spoil the comparisons here.
        recorder::g_log.clear();
        // The recorder is made before the first ASSERT, so TearDown has one to free even if
        // loading the patcher fails.
        rec = recorder::make(ml, 1);
        p = treetest::load_text(patcher_with("fcb", "20.0, 20.0, 300.0, 200.0"));
        ASSERT_NE(p, nullptr);
        b = jpatcher_getboxfromid(p, S_("obj-1"));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(object_classname(b), S_("fcb"));
        x = reinterpret_cast<t_fcb *>(b);
        dv = x->f_dataview;
        ASSERT_NE(dv, nullptr);
        ASSERT_EQ(outlet_add(x->f_outlet, &rec->ob), 0);
    }
    // The recorder is unhooked while the box and its outlet still exist, then the patcher goes,
    // and the recorder is freed last so that the outlet is not left pointing at it. A null x means
    // SetUp stopped before the box was found.
    void TearDown() override {
        if (x) outlet_rm(x->f_outlet, &rec->ob);
        if (p) object_free(p);
        freeobject(&rec->ob);
        recorder::g_log.clear();
    }
    // Cells lie row by row in one flat array, so a cell's index is row * f_columns + column.
    // Adding the flags gives the number of selected cells because each flag is 0 or 1.
    t_atom_long selected_cells() const {
        t_atom_long n = 0;
        for (t_atom_long i = 0; i < x->f_rows * x->f_columns; i++) n += x->f_selected[i];
        return n;
    }
    recorder::Rec *rec = nullptr;
    t_object *p = nullptr, *b = nullptr;
    t_fcb *x = nullptr;
    t_jdataview *dv = nullptr;
};

TEST_F(Fcb, ANewGridHasTenByTenCellsOfRowTimesColumnPlusTwenty) {
    EXPECT_EQ(x->f_rows, 10);
    EXPECT_EQ(x->f_columns, 10);
    ASSERT_EQ(jdataview_getnumcolumns(dv), 10);
    EXPECT_EQ(jdataview_getnumrows(dv), 10);
    for (t_atom_long c = 0; c < 10; c++) {
        t_jcolumn *col = jdataview_getnthcolumn(dv, c);
        EXPECT_EQ(jcolumn_getname(col), gensym(("c " + std::to_string(c)).c_str()));
        EXPECT_EQ(jcolumn_getsortable(col), 0);
        EXPECT_EQ(jcolumn_gethideable(col), 0);
        EXPECT_EQ(jcolumn_getdraggable(col), 0);
        EXPECT_EQ(jcolumn_getvaluemsg(col), S_("setcellvalue"));
    }
    // Row ids run from 1 to 10 while the arrays and the messages count rows from 0, so id 4 is row
    // 3 of the grid.
    EXPECT_EQ(order(dv).front(), 1);
    EXPECT_EQ(order(dv).back(), 10);
    EXPECT_EQ(jdataview_getborderthickness(dv), 1);
    EXPECT_EQ(jdataview_getcustomselectcolor(dv), 1);
    // Id 4 is grid row 3, so column 3 holds 3 * 3 + 20 = 29. The far corner below is 9 * 9 + 20 =
    // 101.
    EXPECT_EQ(text_of(dv, "c 3", 4), "29.00");
    EXPECT_EQ(text_of(dv, "c 0", 1), "20.00");
    EXPECT_EQ(text_of(dv, "c 9", 10), "101.00");
    EXPECT_EQ(selected_cells(), 0);
}

TEST_F(Fcb, ListReadsAndSelectsACellAndSetcellStoresItsValue) {
    // With two numbers "list" reads: it sends row, column and value out of the outlet and makes
    // that cell the selected one.
    send(b, "list", {L_(3), L_(3)});
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"1:list 3 3 29.0"}));
    EXPECT_EQ(selected_cells(), 1);
    EXPECT_EQ(x->f_selected[3 * 10 + 3], 1);

    send(b, "setcell", {L_(0), L_(0), F_(5.5)});
    // Selecting cell 0 0 has to clear cell 3 3 from the step above, so the count stays at 1.
    send(b, "list", {L_(0), L_(0)});
    EXPECT_EQ(recorder::g_log.back(), "1:list 0 0 5.50");
    EXPECT_EQ(selected_cells(), 1) << "the only selected cell";
    EXPECT_EQ(x->f_selected[0], 1);
    // With a third number "list" stores instead, so row 0, column 1 becomes 12, seen by the table
    // as "c 1" of row id 1.
    send(b, "list", {L_(0), L_(1), L_(12)});
    EXPECT_EQ(text_of(dv, "c 1", 1), "12.00");

    // Other shapes change nothing.
    recorder::g_log.clear();
    // The wrong shapes are a symbol as the value, one argument, four arguments and a symbol as the
    // row. Each is sent to both messages, and neither the cell nor the outlet may show any effect.
    for (const std::vector<Arg> &args : std::vector<std::vector<Arg>>{
             {L_(0), L_(0), Y_("x")}, {L_(0)}, {L_(0), L_(0), L_(1), L_(2)}, {Y_("a"), L_(0)}}) {
        send(b, "setcell", args);
        send(b, "list", args);
    }
    EXPECT_EQ(text_of(dv, "c 0", 1), "5.50");
    EXPECT_TRUE(recorder::g_log.empty());
}

// Rows and columns come from patch cords: a cell outside the grid is
// reported, sends nothing and changes nothing.
TEST_F(Fcb, CellsOutsideTheGridAreReportedAndIgnored) {
    PostCapture posts;
    // Row and column have to be tested separately, not just the flat index. Row 0, column 10 gives
    // index 10, which is really row 1, column 0, and row 3, column -1 gives 29, the end of row 2.
    const std::vector<std::vector<Arg>> outside = {
        {L_(10), L_(0)}, {L_(0), L_(10)}, {L_(-1), L_(3)}, {L_(3), L_(-1)}, {L_(100000), L_(100000)},
        {L_(10), L_(0), F_(1.5)}, {L_(-2), L_(0), L_(1)}, {L_(2), L_(1000), F_(1)},
    };
    for (const auto &args : outside) {
        posts.clear();
        // The number of arguments picks the message: two numbers read with "list", three store
        // with "setcell". The three-number cases are then sent to "list" as well, since it can
        // store too.
        send(b, args.size() == 3 ? "setcell" : "list", args);
        EXPECT_TRUE(posts.contains("fcb: no cell at row")) << args.size() << " " << args[0].v << " " << args[1].v;
        if (args.size() == 3) {
            posts.clear();
            send(b, "list", args);
            EXPECT_TRUE(posts.contains("fcb: no cell at row"));
        }
    }
    EXPECT_TRUE(recorder::g_log.empty());
    EXPECT_EQ(selected_cells(), 0);
    // Each value is compared with its starting formula, so a refused write that landed in some
    // other cell would be found.
    for (t_atom_long r = 0; r < 10; r++)
        for (t_atom_long c = 0; c < 10; c++) EXPECT_EQ(x->f_values[r * 10 + c], r * c + 20);
    // The grown grid takes cells at its new edge.
    send(b, "addrow");
    // Row 10 was refused above and is valid now that the grid has eleven rows; the table knows it
    // as row id 11.
    send(b, "setcell", {L_(10), L_(9), L_(3)});
    EXPECT_EQ(text_of(dv, "c 9", 11), "3.00");
}

TEST_F(Fcb, TheGridGrowsByRowsAndColumnsKeepingItsCells) {
    // Selects a cell away from the first row, so that its flat index has to change when the rows
    // become wider.
    send(b, "list", {L_(2), L_(5)});
    send(b, "addcolumn");
    ASSERT_EQ(jdataview_getnumcolumns(dv), 11);
    t_jcolumn *c10 = jdataview_getnthcolumn(dv, 10);
    EXPECT_EQ(jcolumn_getname(c10), S_("c 10"));
    EXPECT_EQ(jcolumn_getvaluemsg(c10), S_("setcellvalue"));
    EXPECT_EQ(jcolumn_getsortable(c10), 0);
    // The new column starts at 0 and does not follow the row times column plus 20 rule of the
    // first hundred cells.
    for (t_atom_long r = 1; r <= 10; r++) EXPECT_EQ(text_of(dv, "c 10", r), "0.00") << r;
    EXPECT_EQ(text_of(dv, "c 3", 4), "29.00");
    EXPECT_EQ(text_of(dv, "c 9", 10), "101.00");
    // Adding a column changes the row length from 10 to 11, so row 2, column 5 moves from index 25
    // to 27. Values and selection both have to be copied to their new places.
    EXPECT_EQ(x->f_selected[2 * 11 + 5], 1) << "the selection stays with its cell";
    // A new row keeps the row length, so the existing cells stay at their indexes and the new ones
    // come after them.
    send(b, "addrow");
    EXPECT_EQ(jdataview_getnumrows(dv), 11);
    EXPECT_EQ(order(dv).back(), 11);
    EXPECT_EQ(text_of(dv, "c 4", 11), "0.00");
    EXPECT_EQ(text_of(dv, "c 9", 10), "101.00");
    EXPECT_EQ(selected_cells(), 1);
    // Deleting does nothing.
    send(b, "deleterow", {L_(0)});
    send(b, "deletecolumn", {L_(0)});
    send(b, "bang");
    EXPECT_EQ(jdataview_getnumrows(dv), 11);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 11);
}

TEST_F(Fcb, TheTableReadsSetsAndColoursCells) {
    t_atom_long count = 0;
    t_atom a;
    // Starts as a float so that the type check shows the box wrote an integer 0 into the atom. The
    // cell's number is shown as text and is not what this call reports.
    atom_setfloat(&a, 9.f);
    jdataview_getcellvalue(dv, S_("c 1"), row_ref(1), &count, &a);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(atom_gettype(&a), A_LONG);
    EXPECT_EQ(atom_getlong(&a), 0);

    // The value crosses a float atom before being kept as a double, so the stored number is 0.1f
    // widened, which is not equal to the double 0.1.
    atom_setfloat(&a, 0.1f);
    jdataview_setcellvalue(dv, S_("c 2"), row_ref(3), 1, &a);
    EXPECT_EQ(x->f_values[2 * 10 + 2], static_cast<double>(0.1f)) << "kept to float precision";
    // An integer atom is ignored and the earlier value stays.
    atom_setlong(&a, 5);
    jdataview_setcellvalue(dv, S_("c 2"), row_ref(3), 1, &a);
    EXPECT_EQ(x->f_values[2 * 10 + 2], static_cast<double>(0.1f)) << "only a float is taken";
    atom_setfloat(&a, 1.f);
    // A row outside the grid and an unknown column are both passed over, and the text of such a
    // row is written as an empty string.
    jdataview_setcellvalue(dv, S_("c 2"), row_ref(77), 1, &a);
    jdataview_setcellvalue(dv, S_("nosuch"), row_ref(1), 1, &a);
    EXPECT_EQ(text_of(dv, "c 2", 77), "");

    // Odd row ids are white and even ones 0.8 grey, and an odd column takes 0.1 off the red. Row 2
    // of "c 3" therefore has 0.8 - 0.1 = 0.7 red with green and blue left at 0.8.
    struct Colour {
        t_atom_long row;
        const char *col;
        double r, g;
    } const colours[] = {
        {1, "c 0", 1.0, 1.0}, {1, "c 1", 0.9, 1.0}, {2, "c 0", 0.8, 0.8}, {2, "c 3", 0.7, 0.8}, {3, "c 2", 1.0, 1.0},
    };
    for (const Colour &c : colours) {
        t_jrgba got{0, 0, 0, 0};
        // The odd-row flag is 0 in each of these calls, so the stripes must come from the row id.
        jdataview_getcellcolor(dv, S_(c.col), row_ref(c.row), 0, &got);
        EXPECT_NEAR(got.red, c.r, 1e-9) << c.row << " " << c.col;
        EXPECT_NEAR(got.green, c.g, 1e-9) << c.row << " " << c.col;
        EXPECT_EQ(got.blue, got.green);
        EXPECT_EQ(got.alpha, 1);
    }
    // A clicked cell becomes the only selected one, in grey.
    jdataview_selected(dv, S_("c 3"), row_ref(2));
    // Selecting a second cell must clear the first. Id 5 and "c 4" give index 4 * 10 + 4.
    jdataview_selected(dv, S_("c 4"), row_ref(5));
    EXPECT_EQ(selected_cells(), 1);
    EXPECT_EQ(x->f_selected[4 * 10 + 4], 1);
    t_jrgba got{0, 0, 0, 0};
    jdataview_getcellcolor(dv, S_("c 4"), row_ref(5), 0, &got);
    // The selection grey replaces the stripe: this cell would otherwise be white, with an id that
    // is odd and a column that is even.
    EXPECT_NEAR(got.red, 0.67, 1e-9);
    EXPECT_NEAR(got.blue, 0.67, 1e-9);

    PostCapture posts;
    send(b, "setscroll", {L_(0), L_(1)});
    EXPECT_TRUE(posts.has("scroller call succeeded"));
}


// ---- On a display: both boxes in a real patcher window. ----

class TableBoxesWindow : public ::testing::Test {
protected:
    // Without a display the test is skipped here, but TearDown still runs, with the patcher and
    // view pointers null.
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        // JUCE has to be running before a view makes any component, so this comes ahead of opening
        // the window.
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        jdatatest_reset_shared();
        const std::string text =
            "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60.0, 60.0, 760.0, 360.0 ], \"locked\" : 1, "
            "\"boxes\" : [ "
            "{ \"box\" : { \"zamclass\" : \"jdatatest\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 420.0, 240.0 ] } }, "
            "{ \"box\" : { \"zamclass\" : \"fcb\", \"id\" : \"obj-2\", \"patching_rect\" : [ 440.0, 10.0, 300.0, 240.0 ] } } ], "
            "\"lines\" : [ ] } }";
        p = treetest::load_text(text);
        ASSERT_NE(p, nullptr);
        d = reinterpret_cast<t_jdatatest *>(jpatcher_getboxfromid(p, S_("obj-1")));
        f = reinterpret_cast<t_fcb *>(jpatcher_getboxfromid(p, S_("obj-2")));
        ASSERT_NE(d, nullptr);
        ASSERT_NE(f, nullptr);
        v = jpatcher_vis_imp(p, 1);
        ASSERT_NE(v, nullptr);
        view = zam_editor::view_of(v);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->frame, nullptr);
        // The tables appear while messages are being handled, not during the call that opens the
        // view, so the loop has to run until both can be found. Being found is not yet being on
        // screen, hence the second wait.
        ASSERT_TRUE(wintest::pump_until([&] { return table_of(&d->d_box) && table_of(&f->f_box); }))
            << "each box shows its table";
        ASSERT_TRUE(wintest::pump_until([&] { return table_of(&d->d_box)->isShowing() && table_of(&f->f_box)->isShowing(); }));
        wintest::settle(20);
    }
    // The order matters: the window goes before the patcher it shows, settle lets messages still
    // queued run while JUCE is alive, and JUCE is shut down after that.
    void TearDown() override {
        if (v) object_free(v);
        if (p) object_free(p);
        wintest::settle();
        gui.reset();
        jdatatest_reset_shared();
    }
    // The table list box shown in a box, or null.
    juce::TableListBox *table_of(t_jbox *box) const {
        zam_editor::BoxComponent *bc = view->component->boxComponentFromBox(&box->b_ob);
        // A box may have no component yet, or one with nothing inside; null lets the waiting loop
        // in SetUp try again.
        if (!bc || !bc->getContainedComponent()) return nullptr;
        // Searches the children depth first, since the table may sit several levels down. It is a
        // std::function because a lambda needs a named object to call itself.
        std::function<juce::TableListBox *(juce::Component *)> find = [&](juce::Component *c) -> juce::TableListBox * {
            if (auto *t = dynamic_cast<juce::TableListBox *>(c)) return t;
            for (juce::Component *k : c->getChildren())
                if (juce::TableListBox *t = find(k)) return t;
            return nullptr;
        };
        return find(bc->getContainedComponent());
    }
    // The header's id of the column with that label, or 0.
    static int column_id(juce::TableListBox &t, const char *label) {
        juce::TableHeaderComponent &h = t.getHeader();
        for (int i = 0; i < h.getNumColumns(false); i++) {
            const int id = h.getColumnIdOfIndex(i, false);
            if (h.getColumnName(id) == juce::String(label)) return id;
        }
        return 0;
    }
    // The header's id of the column at that place.
    static int column_at(juce::TableListBox &t, int index) { return t.getHeader().getColumnIdOfIndex(index, false); }
    // The tick of a check box cell, -1 when the cell shows none.
    static int tick_of(juce::TableListBox &t, int colid, int row) {
        // The toggle button may be the cell's component itself or lie somewhere inside it, so the
        // whole subtree is searched.
        std::function<juce::ToggleButton *(juce::Component *)> find = [&](juce::Component *c) -> juce::ToggleButton * {
            if (auto *b = dynamic_cast<juce::ToggleButton *>(c)) return b;
            for (juce::Component *k : c->getChildren())
                if (juce::ToggleButton *b = find(k)) return b;
            return nullptr;
        };
        juce::Component *cell = t.getCellComponent(colid, row);
        juce::ToggleButton *b = cell ? find(cell) : nullptr;
        return b ? (b->getToggleState() ? 1 : 0) : -1;
    }
    // Clicks the centre of a cell (row: the row's place in the table).
    static void click_cell(juce::TableListBox &t, int colid, int row) {
        // The table is refreshed before its geometry is read, so that a sort or a changed row
        // count is taken in. The position is relative to the table because the click is given in
        // the table's own coordinates.
        t.updateContent();
        wintest::settle(2);
        const auto cell = t.getCellPosition(colid, row, true);
        wintest::click(t, cell.getCentre());
        wintest::settle(5);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr, *v = nullptr;
    zam_editor::t_patcherview *view = nullptr;
    t_jdatatest *d = nullptr;
    t_fcb *f = nullptr;
};

TEST_F(TableBoxesWindow, BothTablesShowTheirRowsColumnsAndColours) {
    juce::TableListBox *t = table_of(&d->d_box);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getNumRows(), 4);
    for (const char *label : {"one", "two", "three", "checked?", "five"}) EXPECT_NE(column_id(*t, label), 0) << label;
    EXPECT_EQ(t->getHeader().getHeight(), 40);
    juce::TableListBox *g = table_of(&f->f_box);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getNumRows(), 10);
    EXPECT_EQ(g->getHeader().getNumColumns(false), 10);
    // Rows 1 and 3 are ticked.
    for (int place = 0; place < 4; place++) {
        // Screen rows are places, so the id at each place is looked up first and the expected tick
        // follows the id.
        const t_atom_long id = row_id(jdataview_id2row(d->d_dataview, place));
        EXPECT_EQ(tick_of(*t, column_id(*t, "checked?"), place), id == 1 || id == 3 ? 1 : 0) << "row " << id;
    }

    juce::Image img = wintest::snapshot(*view->frame, "table_boxes_window");
    // Column "one" of an even row in its own grey, column "two" in green.
    auto probe = [&](juce::TableListBox &tb, const char *label, int row, int dx) {
        const auto cell = tb.getCellPosition(column_id(tb, label), row, true);
        // The cell position is in the table's coordinates and the picture was taken of the frame,
        // so the point has to be converted before the pixel is read.
        const auto at = view->frame->getLocalPoint(&tb, juce::Point<int>(cell.getRight() - dx, cell.getY() + 2));
        return img.getPixelAt(at.x, at.y);
    };
    EXPECT_LE(wintest::colour_distance(probe(*t, "one", 0, 4), juce::Colour(198, 198, 198)), 12);
    EXPECT_LE(wintest::colour_distance(probe(*t, "two", 0, 4), juce::Colour(215, 232, 137)), 12);
    // An odd row is darker by a tenth.
    EXPECT_LE(wintest::colour_distance(probe(*t, "two", 1, 4), juce::Colour(194, 209, 123)), 12);
    // The grid: white and grey rows, odd columns with less red.
    auto gprobe = [&](int col, int row) {
        // The grid's columns are found by place, where the other table's are found by label.
        const auto cell = g->getCellPosition(column_at(*g, col), row, true);
        const auto at = view->frame->getLocalPoint(g, juce::Point<int>(cell.getX() + 3, cell.getY() + 2));
        return img.getPixelAt(at.x, at.y);
    };
    EXPECT_LE(wintest::colour_distance(gprobe(0, 0), juce::Colour(255, 255, 255)), 12);
    EXPECT_LE(wintest::colour_distance(gprobe(0, 1), juce::Colour(204, 204, 204)), 12);
    // The colours are fractions of 255: 0.9 red gives 229.5, seen as 230, and below it 0.7 red
    // gives 178.5, seen as 179, beside 0.8 * 255 = 204. Screen row 0 is id 1, so it is a white
    // one.
    EXPECT_LE(wintest::colour_distance(gprobe(1, 0), juce::Colour(230, 255, 255)), 12);
    EXPECT_LE(wintest::colour_distance(gprobe(3, 1), juce::Colour(179, 204, 204)), 12);
    // The custom paint of column "three": a light grey panel between its
    // diagonals.
    const auto three = t->getCellPosition(column_id(*t, "three"), 0, true);
    const auto at = view->frame->getLocalPoint(t, juce::Point<int>(three.getX() + 8, three.getCentreY()));
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(at.x, at.y), juce::Colour(230, 230, 230)), 12);
}

// Clicks reach the boxes through their tables: the header sorts, the
// check box ticks a row, a grid cell becomes the selected one.
TEST_F(TableBoxesWindow, ClicksSortTickAndSelect) {
    juce::TableListBox *t = table_of(&d->d_box);
    ASSERT_NE(t, nullptr);
    t_jdataview *dv = d->d_dataview;
    const std::vector<t_atom_long> before = order(dv);
    const int two = column_id(*t, "two");
    ASSERT_NE(two, 0);
    // The header position is asked for by index among the visible columns, so the column id is
    // converted with the same visible-only setting.
    const auto header = t->getHeader().getColumnPosition(t->getHeader().getIndexOfColumnId(two, true));
    wintest::click(t->getHeader(), header.getCentre());
    wintest::settle(10);
    const std::vector<t_atom_long> after = order(dv);
    // The table starts sorted upwards on "two", so one click on that header has to give exactly
    // the reverse order.
    EXPECT_EQ(std::vector<t_atom_long>(before.rbegin(), before.rend()), after) << "sorted the other way";

    // Row id 2 is not ticked; its place in the table now:
    int place = -1;
    // After the click the ids read 4, 3, 2, 1, so id 2 is at place 2. The search keeps the test
    // from relying on that.
    for (int i = 0; i < 4; i++)
        if (after[static_cast<size_t>(i)] == 2) place = i;
    ASSERT_GE(place, 0);
    ASSERT_EQ(jdatatest_checkstate(2), 0);
    click_cell(*t, column_id(*t, "checked?"), place);
    EXPECT_EQ(jdatatest_checkstate(2), 1);
    EXPECT_EQ(tick_of(*t, column_id(*t, "checked?"), place), 1);

    // Row 1 of column "five" chose a check box of its own: its click is the
    // value of "value5".
    for (int i = 0; i < 4; i++)
        if (after[static_cast<size_t>(i)] == 1) place = i;
    // Capturing starts after the tick above, so the text looked for can come only from the click
    // on column "five".
    PostCapture posts;
    // The value starts at 1, so clicking the check box has to send 0.
    ASSERT_EQ(jdatatest_value5(1), 1);
    click_cell(*t, column_id(*t, "five"), place);
    EXPECT_TRUE(posts.has("row one value5")) << posts.dump();
    EXPECT_EQ(jdatatest_value5(1), 0);

    juce::TableListBox *g = table_of(&f->f_box);
    ASSERT_NE(g, nullptr);
    // Clicks the fifth row, which gives index 43. The next click, at index 15, must take the
    // selection away from it.
    click_cell(*g, column_at(*g, 3), 4);
    EXPECT_EQ(f->f_selected[4 * 10 + 3], 1);
    click_cell(*g, column_at(*g, 5), 1);
    EXPECT_EQ(f->f_selected[4 * 10 + 3], 0);
    EXPECT_EQ(f->f_selected[1 * 10 + 5], 1);
}

// "scrollstuff" posts the first view's scroll bars as they are; "fcb"
// hides its bars.
TEST_F(TableBoxesWindow, ScrollMessagesReadAndHideTheBars) {
    juce::TableListBox *t = table_of(&d->d_box);
    ASSERT_NE(t, nullptr);
    PostCapture posts;
    send(&d->d_box.b_ob, "scrollstuff");
    // Finds the first posted line that begins with the prefix. An empty string comes back when
    // there is none, which then fails the comparison.
    auto values = [&](const char *prefix) {
        for (const auto &e : posts.entries())
            if (e.text.rfind(prefix, 0) == 0) return e.text;
        return std::string();
    };
    // Builds the line from the live scroll bar in the order the box posts it: start and end of the
    // full range, then start and length of the visible part, each with two decimals.
    auto expected = [](const char *prefix, juce::ScrollBar &b) {
        char text[128];
        std::snprintf(text, sizeof text, "%s %.2f %.2f %.2f %.2f", prefix, b.getRangeLimit().getStart(),
                      b.getRangeLimit().getEnd(), b.getCurrentRange().getStart(), b.getCurrentRange().getLength());
        return std::string(text);
    };
    EXPECT_EQ(values("horiz "), expected("horiz", t->getHorizontalScrollBar())) << posts.dump();
    EXPECT_EQ(values("vert "), expected("vert", t->getVerticalScrollBar())) << posts.dump();

    juce::TableListBox *g = table_of(&f->f_box);
    ASSERT_NE(g, nullptr);
    // Makes sure the bar is there to begin with, since the check further down that it is hidden
    // would otherwise pass without the message doing anything.
    ASSERT_TRUE(g->getViewport()->isHorizontalScrollBarShown());
    posts.clear();
    send(&f->f_box.b_ob, "setscroll", {L_(0), L_(0)});
    wintest::settle(5);
    EXPECT_TRUE(posts.has("scroller call succeeded"));
    EXPECT_FALSE(g->getViewport()->isHorizontalScrollBarShown());
    EXPECT_FALSE(g->getViewport()->isVerticalScrollBarShown());
}

} // namespace
