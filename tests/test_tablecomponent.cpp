// The table component and its cell components on a real window (run under
// xvfb-run): a client object answers the cell queries from rows of atoms and
// records every value it is given and every begin and end change; the
// tests drive the table with input delivered to the window and read what
// the client was told.  Painting is checked on snapshots: stripes, grid,
// the empty area below the rows.
#include "zam_test_support.h"
#include "window_test_support.h"
#include "selection_ink.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/colorpicker/colourselector.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/tableview/component/DataTableComponent.h"
#include "jpatcherlib/tableview/component/DataViewComponent.h"
#include "zam/zam.h"
#include "zam/zam_fontpanel.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_jpatcher_views.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The client methods compare column symbols with ==, which works because gensym gives the same
// pointer for the same text.
t_symbol *S(const char *s) { return gensym(s); }

// One row of the table and also the script for the client's answers. The constructor takes the
// first four fields, so a test can write {"a", {L(5)}, 1}; menu, clampHigh and claimed have to be
// set on a named row before it is copied into the list. The model is given the address of a row,
// so the vector that holds it must not reallocate while the model lives.
struct CellRow {
    CellRow(std::string n, std::vector<t_atom> v = {}, t_atom_long k = 0, t_atom_long o = 0)
        : name(std::move(n)), value(std::move(v)), kind(k), options(o) {}
    std::string name;           // the "name" column's text
    std::vector<t_atom> value;  // the "value" column's value
    t_atom_long kind = 0;       // the "value" column's component
    t_atom_long options = 0;
    std::vector<std::string> menu; // the cell's menu items
    double clampHigh = 1e9;     // values above are stored as this
    t_atom_long claimed = -1;   // a count answered beyond the room given (-1: none)
};

// The object that answers the table's messages. The object header comes first so that a Client
// pointer can be passed as a t_object pointer. Both vectors are borrowed and have to outlive the
// messages that reach this object.
struct Client {
    t_object ob;
    std::vector<CellRow> *rows;
    std::vector<std::string> *log;
};

// Gives the atoms as one line of text for the log and the cell. The count is tested before av is
// touched, since the data pointer of an empty vector may be null. atom_gettext allocates the text
// here, because it gets a null pointer and size 0, so the buffer has to be freed after it is
// copied into the string.
std::string text_of(t_atom_long ac, const t_atom *av) {
    char *t = nullptr;
    t_atom_long size = 0;
    if (ac <= 0) return "";
    atom_gettext(ac, av, &size, &t, 0);
    std::string s = t ? t : "";
    if (t) sysmem_freeptr(t);
    return s;
}

// Answers the row's name for the "name" column and the text of the value atoms for other columns,
// so 440 with Hz becomes "440 Hz". The copy is cut to the caller's buffer size and stays
// terminated.
void *cl_getcelltext(Client *x, t_symbol *col, CellRow *row, char *text, t_ptr_int size) {
    const std::string s = col == S("name") ? row->name : text_of(static_cast<t_atom_long>(row->value.size()), row->value.data());
    strncpy_zero(text, s.c_str(), static_cast<long>(size));
    (void)x;
    return nullptr;
}
// On entry count holds the room in argv, on return the number answered. Atoms are copied up to the
// room at most, but claimed can make the answer larger: with room 16, 20 atoms and claimed 20, it
// writes 16 and answers 20. This is how a test checks that the caller cuts the count to its own
// room.
void *cl_getcellvalue(Client *, t_symbol *, CellRow *row, t_atom_long *count, t_atom *argv) {
    const t_atom_long room = *count;
    const t_atom_long n = std::min<t_atom_long>(room, static_cast<t_atom_long>(row->value.size()));
    for (t_atom_long i = 0; i < n; i++) argv[i] = row->value[static_cast<size_t>(i)];
    *count = row->claimed >= 0 ? row->claimed : n;
    return nullptr;
}
// Stores the value first, then lowers the stored copy to clampHigh if it is a single number above
// it, keeping its type. The log gets the atoms as they were sent, so a test can tell request from
// result: with clampHigh 12, a sent 13 is logged as 13 and stored as 12.
void *cl_setvalue(Client *x, t_symbol *col, CellRow *row, t_ptr_int argc, t_atom *argv) {
    row->value.assign(argv, argv + argc);
    if (argc == 1 && atom_gettype(argv) != A_SYM && atom_getfloat(argv) > row->clampHigh) {
        if (atom_gettype(argv) == A_LONG) atom_setlong(row->value.data(), static_cast<t_atom_long>(row->clampHigh));
        else atom_setfloat(row->value.data(), static_cast<t_atom_float>(row->clampHigh));
    }
    x->log->push_back(std::string("set ") + col->s_name + " " + row->name + " " + text_of(argc, argv));
    return nullptr;
}
// Together with cl_end this records the bracket around a change, so that the log shows whether the
// values sent fall between the two.
void *cl_begin(Client *x, t_symbol *col, CellRow *row) {
    x->log->push_back(std::string("begin ") + col->s_name + " " + row->name);
    return nullptr;
}
void *cl_end(Client *x, t_symbol *col, CellRow *row) {
    x->log->push_back(std::string("end ") + col->s_name + " " + row->name);
    return nullptr;
}
void *cl_selected(Client *x, t_symbol *col, CellRow *row) {
    x->log->push_back(std::string("selected ") + col->s_name + " " + row->name);
    return nullptr;
}
// Chooses the cell's component by row. The tests below rely on kind 1 giving a check box, 2 a text
// label, 3 a slider, 4 a colour swatch and 5 a menu. For another column both outputs keep what the
// caller put in them.
void *cl_component(Client *, t_symbol *col, CellRow *row, t_atom_long *kind, t_atom_long *options) {
    if (col == S("value")) {
        *kind = row->kind;
        *options = row->options;
    }
    return nullptr;
}
// Fills in the menu's item names with the same room and claimed rule as cl_getcellvalue: entries
// past the row's own items are left unwritten even when the answered count includes them. A null
// enabled pointer means that no list of enabled states is given.
void *cl_menu(Client *, t_symbol *, CellRow *row, t_atom_long *count, t_atom *argv, char **enabled) {
    const t_atom_long n = std::min<t_atom_long>(*count, static_cast<t_atom_long>(row->menu.size()));
    for (t_atom_long i = 0; i < n; i++) atom_setsym(argv + i, S(row->menu[static_cast<size_t>(i)].c_str()));
    *count = row->claimed >= 0 ? row->claimed : n;
    *enabled = nullptr;
    return nullptr;
}
// The unit list is a new sysmem block handed out through atoms, with its length in count. Nothing
// on this side keeps the pointer.
void *cl_unitsyms(Client *, t_symbol *, CellRow *, t_atom_long *count, t_atom **atoms) {
    *atoms = static_cast<t_atom *>(sysmem_newptr(3 * sizeof(t_atom)));
    atom_setsym(*atoms, S("Hz"));
    atom_setsym(*atoms + 1, S("kHz"));
    atom_setsym(*atoms + 2, S("ms"));
    *count = 3;
    return nullptr;
}

// Builds and registers the class on the first call; the function's static variable makes later
// calls return the same class, so it is registered once per process however many tests run. The
// message names have to match those that two_columns gives to the "value" column.
t_class *client_class() {
    static t_class *c = [] {
        t_class *k = class_new("tabletest_cellclient", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, as_method(cl_getcelltext), "getcelltext", A_CANT, 0);
        class_addmethod(k, as_method(cl_getcellvalue), "getcellvalue", A_CANT, 0);
        class_addmethod(k, as_method(cl_setvalue), "setvalue", A_CANT, 0);
        class_addmethod(k, as_method(cl_begin), "beginedit", A_CANT, 0);
        class_addmethod(k, as_method(cl_end), "endedit", A_CANT, 0);
        class_addmethod(k, as_method(cl_selected), "selected", A_CANT, 0);
        class_addmethod(k, as_method(cl_component), "getcellcomponent", A_CANT, 0);
        class_addmethod(k, as_method(cl_menu), "getcellmenu", A_CANT, 0);
        class_addmethod(k, as_method(cl_unitsyms), "getcellunitsyms", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

juce::Colour colour_of_pixel(const juce::Image &img, int x, int y) { return img.getPixelAt(x, y); }

// Runs act on the message loop once ready() holds (polled by a timer):
// how a test answers a modal loop that its own input opens.
class WhenReady : public juce::Timer {
public:
    // Both functions are moved in and called later from the message loop, so anything they capture
    // by reference has to be declared before this object and outlive it.
    WhenReady(std::function<bool()> r, std::function<void()> a) : ready(std::move(r)), act(std::move(a)) {
        startTimer(10);
    }
    // The timer is stopped while ready and act still exist, so no tick can reach destroyed
    // functions.
    ~WhenReady() override { stopTimer(); }
    void timerCallback() override {
        if (!ready()) return;
        // Stopping comes before act because act may run the message loop itself, as the menu test
        // does with settle; a timer still running would then call act a second time from within
        // the first.
        stopTimer();
        act();
    }

private:
    std::function<bool()> ready;
    std::function<void()> act;
};

// L, F and Y make a long, a float and a symbol atom by value, so that a row's value can be written
// in place: {L(440), Y("Hz")} is the number 440 followed by its unit.
t_atom L(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom F(double v) {
    t_atom a;
    atom_setfloat(&a, static_cast<t_atom_float>(v));
    return a;
}
t_atom Y(const char *s) {
    t_atom a;
    atom_setsym(&a, S(s));
    return a;
}

// Holds one model, its client and one view in a desktop window. A test fills rows, adds columns
// and calls show, in that order, since show hands the rows to the model and opens the view; after
// that, rows may change in place but must not move in memory.
class TableWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves gui null. TearDown still runs after a skipped SetUp, and it uses that
        // null to know that there is nothing to take down.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        client = static_cast<Client *>(object_alloc(client_class()));
        client->rows = &rows;
        client->log = &log;
        dv = jdataview_new();
        jdataview_setclient(dv, &client->ob);
    }
    void TearDown() override {
        if (!gui) return;
        // The order matters: the view and the model go while their client still exists, then the
        // client, then the messages still waiting are run, and the toolkit is shut down last
        // because components and messages need it.
        drop_table();
        object_free(client);
        wintest::settle();
        gui.reset();
    }
    // Takes down the view, the window and the model, and can be called more often than once
    // because the three pointers are null afterwards. The view goes before the holder, which does
    // not own its children; a deleted child removes itself from its parent. The test on dv covers
    // tests that have freed the model themselves.
    void drop_table() {
        delete view; // the patcher view's part: it deletes the component
        view = nullptr;
        holder.reset();
        if (dv) object_free(dv);
        dv = nullptr;
    }
    // A fresh model for the next case of a table of cases.
    void reset() {
        // The model holds pointers to the rows, so it has to be gone before they are cleared. The
        // client is kept and given to the new model; columns and settings of the old model are
        // lost and must be made again.
        drop_table();
        rows.clear();
        log.clear();
        dv = jdataview_new();
        jdataview_setclient(dv, &client->ob);
    }
    // The name serves as both the header's label and the symbol the client sees as col, which is
    // what the client methods and the log go by.
    t_jcolumn *column(const char *name, t_atom_long width) {
        t_jcolumn *c = jdataview_addcolumn(dv, S(name), nullptr, 0);
        jcolumn_setlabel(c, S(name));
        jcolumn_setwidth(c, width);
        return c;
    }
    // The two columns "name" (text) and "value" (components chosen by row).
    void two_columns() {
        // The "value" column is the one that can be edited: its three messages carry the new value
        // and the bracket around it, and the component message lets a row choose its cell's
        // component.
        column("name", 80);
        t_jcolumn *v = column("value", 150);
        jcolumn_setvaluemsg(v, S("setvalue"), S("beginedit"), S("endedit"));
        jcolumn_setrowcomponentmsg(v, S("getcellcomponent"));
    }
    // Shows the table in a window of the given size once the rows are in.
    void show(int width = 300, int height = 200) {
        for (CellRow &r : rows) jdataview_addrow(dv, &r);
        // With no patcher view given, the model still makes a view, and first_view finds it. From
        // here on the fixture has to delete it.
        jdataview_patchervis(dv, nullptr);
        view = dynamic_cast<DataViewComponent *>(zam_tableview::first_view(dv));
        ASSERT_NE(view, nullptr);
        holder = std::make_unique<juce::Component>();
        holder->setOpaque(true);
        holder->setBounds(40, 40, width, height);
        // Adding the view as a child does not pass its ownership to the holder.
        holder->addAndMakeVisible(view);
        view->setBounds(0, 0, width, height);
        holder->addToDesktop(0);
        holder->setVisible(true);
        // The window appears through the message loop, so the loop is run until the view is
        // showing; clicks and snapshots before that would find nothing to act on.
        ASSERT_TRUE(wintest::pump_until([&] { return view->isShowing(); }));
        wintest::settle(10);
    }
    // Gives the "value" cell's component at a row position, or null if there is none or it is of
    // another type, so a test's null check also proves the kind of component. The position is that
    // of the row in its present order, and the pointer is good only until the view replaces the
    // component.
    template <class T> T *cell(int row) {
        const int id = static_cast<int>(jdataview_colname2id(dv, S("value")));
        return dynamic_cast<T *>(view->getCellComponent(row, id));
    }
    std::string logged() const {
        std::string s;
        for (const std::string &l : log) s += l + "\n";
        return s;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    // The model points to the rows and the client points to both vectors, so they are members that
    // stay in place for the whole test.
    std::vector<CellRow> rows;
    std::vector<std::string> log;
    Client *client = nullptr;
    t_jdataview *dv = nullptr;
    DataViewComponent *view = nullptr;
    std::unique_ptr<juce::Component> holder;
};

// ---- Painting. ----

TEST_F(TableWindow, RowsArePaintedInStripesWithAGridAndTheEmptyAreaContinuesBoth) {
    rows = {{"a"}, {"b"}, {"c"}};
    column("name", 80);
    column("other", 80);
    t_jrgba one = {1, 1, 1, 1}, two = {0.6, 0.8, 1.0, 1};
    jdataview_setrowcolor1(dv, &one);
    jdataview_setrowcolor2(dv, &two);
    jdataview_setdrawgrid(dv, 1);
    ASSERT_NO_FATAL_FAILURE(show(300, 200));
    juce::Image img = wintest::snapshot(*view, "table_stripes");
    // Positions in the snapshot are counted from the view's corner, so the list's own offset and
    // the header's height are added to reach the first row. The rows are 18 high here: row 1
    // starts at top + 18.
    auto *table = view->getTable();
    const int top = table->getY() + table->getHeaderHeight();
    const int x = table->getX() + 40; // inside the first column, away from text
    const juce::Colour c1 = colour_of_pixel(img, x + 30, top + 2), c2 = colour_of_pixel(img, x + 30, top + 18 + 2);
    EXPECT_LT(wintest::colour_distance(c1, juce::Colours::white), 8) << "even rows in row colour 1";
    EXPECT_LT(wintest::colour_distance(c2, juce::Colour::fromFloatRGBA(0.6f, 0.8f, 1.0f, 1.0f)), 8)
        << "odd rows in row colour 2";
    // Below the three rows, the stripes go on: the fourth stripe in colour 2.
    const juce::Colour below = colour_of_pixel(img, x + 30, top + 3 * 18 + 2);
    // Stripes are counted on past the last row: the three rows are 0 to 2, so 3 * 18 + 2 lies in
    // stripe 3, an odd one in colour 2, and 4 * 18 + 2 in stripe 4, an even one in colour 1 again.
    EXPECT_LT(wintest::colour_distance(colour_of_pixel(img, x + 30, top + 4 * 18 + 2), c1), 8);
    EXPECT_LT(wintest::colour_distance(below, c2), 8) << "stripes continue below the rows";
    // A grid line at each column's right edge, in the rows and below them.
    const int edge = table->getX() + 80 - 1;
    // One height is in row 0 and the other in stripe 4, below the rows. The line is compared with
    // the pixel three to its left at the same height, so the stripe's own colour does not matter.
    for (int y : {top + 5, top + 18 * 4 + 5}) {
        const juce::Colour line = colour_of_pixel(img, edge, y), beside = colour_of_pixel(img, edge - 3, y);
        EXPECT_GT(wintest::colour_distance(line, beside), 20) << "a grid line at y " << y;
    }
}

TEST_F(TableWindow, TextInARowShorterThanItsFontKeepsItsUnderscoresAndDescenders) {
    // The ink of each row's text in rows of the given height, the font's
    // capitals 12 pixels high (the console's rows are 14 high, and the
    // descent of such a font does not fit in them).
    auto ink = [&](int rowHeight) {
        reset();
        rows = {{"__"}, {"gy"}};
        column("name", 80);
        jdataview_setheight(dv, rowHeight);
        jdataview_setfontsize(dv, 12);
        std::vector<int> out;
        show(300, 200);
        // The ASSERT checks inside show end only show, and this lambda returns a value, so it
        // cannot use them itself. It returns an empty list on failure, which the size checks after
        // the two calls turn into the end of the test.
        if (::testing::Test::HasFatalFailure()) return out;
        juce::Image img = wintest::snapshot(*view, "table_rows_" + std::to_string(rowHeight));
        auto *table = view->getTable();
        const int top = table->getY() + table->getHeaderHeight();
        for (int row = 0; row < 2; row++)
            out.push_back(wintest::pixels_unlike(img, {table->getX() + 1, top + row * rowHeight, 60, rowHeight},
                                                 juce::Colours::white, 30));
        return out;
    };
    const std::vector<int> tall = ink(30), short_rows = ink(14);
    ASSERT_EQ(tall.size(), 2u);
    ASSERT_EQ(short_rows.size(), 2u);
    for (int row = 0; row < 2; row++) {
        EXPECT_GT(tall[row], 2) << "row " << row << " shows its text in a tall row";
        // The short row must keep at least 80 percent of the tall row's ink, compared in whole
        // numbers: with 50 pixels in the tall row, 40 in the short one are enough. Some loss is
        // allowed.
        EXPECT_GE(short_rows[row] * 10, tall[row] * 8)
            << "row " << row << ": the bottom of the text is cut off (" << short_rows[row] << " of " << tall[row]
            << " pixels of ink)";
    }
}

// ---- Columns and the header. ----

TEST_F(TableWindow, AHeaderClickSortsTheModelsRowsByThatColumn) {
    rows = {{"pear"}, {"apple"}, {"fig"}};
    t_jcolumn *c = column("name", 120);
    jcolumn_setsortable(c, 1);
    ASSERT_NO_FATAL_FAILURE(show());
    auto &h = view->getTable()->getHeader();
    // The click lands 30 pixels into a column 120 wide, well away from the edge where a drag would
    // resize it.
    wintest::click(h, {30, h.getHeight() / 2});
    // The header's sort column changes after the click has been handled; the loop then runs a
    // little longer so that the model's rows are in their new order before they are read.
    ASSERT_TRUE(wintest::pump_until([&] { return h.getSortColumnId() == jcolumn_getid(c); }));
    wintest::settle(10);
    std::vector<std::string> order;
    // The rows vector itself stays as it was; the order is read through the model's row positions.
    for (int i = 0; i < 3; i++) order.push_back(static_cast<CellRow *>(jdataview_id2row(dv, i))->name);
    EXPECT_EQ(order, (std::vector<std::string>{"apple", "fig", "pear"}));
}

TEST_F(TableWindow, TheLastVisibleColumnTakesTheWidthLeftWithinItsLimits) {
    struct Case {
        t_atom_long maxwidth;
        int expected;
    };
    // The first two columns take 100 of the width and the third starts at 50. With a limit of 500
    // it grows to 98. With a limit of 60 that width is too large, and the column keeps its 50
    // instead of growing to 60.
    for (const Case &k : {Case{500, 98}, Case{60, 50}}) {
        SCOPED_TRACE(k.maxwidth);
        rows = {{"a"}};
        jdataview_setautosizerightcolumn(dv, 1);
        jdataview_setinset(dv, 1);
        column("one", 50);
        column("two", 50);
        t_jcolumn *three = column("three", 50);
        jcolumn_setmaxwidth(three, k.maxwidth);
        // The list box is 200 wide inside the inset of 1.
        ASSERT_NO_FATAL_FAILURE(show(202, 150));
        view->autoSizeRightColumn();
        EXPECT_EQ(view->getTable()->getHeader().getColumnWidth(static_cast<int>(jcolumn_getid(three))), k.expected);
        // The model from SetUp serves the first case, so the renewal comes at the end of the loop,
        // before the next case adds its columns.
        reset();
    }
}

TEST_F(TableWindow, AColumnWithEqualLimitsIsNotResizableInTheHeader) {
    rows = {{"a"}};
    // Minimum and maximum are both 60, which leaves no width to drag to; the second column keeps
    // its default limits for comparison.
    t_jcolumn *fixed = column("fixed", 60);
    jcolumn_setminwidth(fixed, 60);
    jcolumn_setmaxwidth(fixed, 60);
    t_jcolumn *free = column("free", 60);
    ASSERT_NO_FATAL_FAILURE(show());
    auto &h = view->getTable()->getHeader();
    EXPECT_EQ(DataViewComponent::determineColumnFlags(fixed) & juce::TableHeaderComponent::resizable, 0);
    EXPECT_NE(DataViewComponent::determineColumnFlags(free) & juce::TableHeaderComponent::resizable, 0);
    // The argument true counts only visible columns, so this also shows that neither column was
    // hidden by its flags.
    EXPECT_EQ(h.getNumColumns(true), 2);
}

TEST_F(TableWindow, AViewWhoseModelIsFreedShowsNoRowsAndTakesInputWithoutTheModel) {
    rows = {{"a", {L(1)}, 1}, {"b", {L(0)}, 1}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    object_free(dv);
    // Cleared at once, so that drop_table does not free the model a second time. The view stays
    // with the fixture and is still used below.
    dv = nullptr;
    wintest::settle(4);
    EXPECT_EQ(view->getNumRows(), 0);
    auto *table = view->getTable();
    // The click falls where row 0 was, and the key is one that could start a search. Neither may
    // reach the client, so the log stays empty; painting is tried as well through the snapshot.
    wintest::click(*table, {20, table->getHeaderHeight() + 5});
    table->keyPressed(juce::KeyPress('a', 0, 'a'));
    wintest::snapshot(*view, "table_without_model");
    EXPECT_TRUE(log.empty()) << logged();
}

TEST_F(TableWindow, AnUnknownNotificationIsPostedAndChangesNothing) {
    rows = {{"a"}};
    column("name", 60);
    ASSERT_NO_FATAL_FAILURE(show());
    // In place before the notification is sent, so that the message posted in answer to it is
    // caught.
    PostCapture posts;
    jdataview_notifycomponents(dv, S("cancopychanged"), nullptr);
    EXPECT_TRUE(posts.has("DataViewComponent::handleNotification: unknown notification [cancopychanged]"))
        << posts.dump();
}

// ---- Views of one model, keys. ----

TEST_F(TableWindow, HidingAColumnInOneViewsHeaderHidesItInEveryView) {
    rows = {{"a"}};
    column("name", 60);
    t_jcolumn *other = column("other", 60);
    jcolumn_sethideable(other, 1);
    ASSERT_NO_FATAL_FAILURE(show());
    // A second view of the same model, as a second patcher view would have.
    jdataview_patchervis(dv, nullptr);
    std::unique_ptr<DataViewComponent> second(
        dynamic_cast<DataViewComponent *>(zam_tableview::model(dv)->views.back().view));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second.get(), view);
    second->setSize(300, 100);
    const int id = static_cast<int>(jcolumn_getid(other));
    ASSERT_TRUE(second->getTable()->getHeader().isColumnVisible(id));
    view->getTable()->getHeader().setColumnVisible(id, false); // the user's choice in the header's menu
    // The choice travels from the first header through the column of the model to the second
    // header, and may need the message loop to get there.
    ASSERT_TRUE(wintest::pump_until([&] { return !second->getTable()->getHeader().isColumnVisible(id); }));
    EXPECT_FALSE(jcolumn_getvisible(other));
    // Deleted here, before the end of the test, so that the model's list can be seen to shrink to
    // the fixture's one view.
    second.reset();
    EXPECT_EQ(zam_tableview::model(dv)->views.size(), 1u) << "a deleted view is no longer the model's";
}

TEST_F(TableWindow, KeysTheListDoesNotUseSearchTheRowsAndSpaceDoesNothing) {
    rows = {{"apple"}, {"banana"}, {"blueberry"}, {"cherry"}};
    t_jcolumn *name = column("name", 100);
    jdataview_setsearchcolumn(dv, name);
    ASSERT_NO_FATAL_FAILURE(show());
    auto *table = view->getTable();
    log.clear();
    // The search acts on the key and still returns false. "b" finds banana at row 1, the first
    // match in row order, and the client is told about the selection.
    EXPECT_FALSE(table->keyPressed(juce::KeyPress('b', 0, 'b'))) << "a typed key goes on to the enclosing components";
    EXPECT_TRUE(table->isRowSelected(1));
    EXPECT_EQ(log.back(), "selected name banana");
    // This key joins the one before it: "bl" passes over banana and finds blueberry at row 2. A
    // search for "l" alone would match no row.
    table->keyPressed(juce::KeyPress('l', 0, 'l'));
    EXPECT_TRUE(table->isRowSelected(2)) << "the typed text so far: bl";
    log.clear();
    // Space is reported as used, unlike the letters, yet it neither changes the selection nor
    // joins the search.
    EXPECT_TRUE(table->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey, 0, ' ')));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(table->isRowSelected(2));
    // A model that is not key focusable lets every key through.
    jdataview_setkeyfocusable(dv, 0);
    // Down is a key the list would normally use itself, so a false result here shows that the
    // setting comes before the list's own handling.
    EXPECT_FALSE(table->keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
}

TEST_F(TableWindow, ReturnGoesToTheSelectedRowsCellComponentAndDeleteRemovesRowsOnlyWhenEnabled) {
    rows = {{"a", {L(0)}, 1}, {"b", {L(0)}, 1}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *table = view->getTable();
    table->selectRow(1);
    log.clear();
    // Return acts on the check box in the selected row as a click would: the stored 0 becomes 1,
    // inside one bracket and for row b only.
    EXPECT_TRUE(table->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_TRUE(wintest::pump_until([&] { return log.size() >= 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"begin value b", "set value b 1", "end value b"})) << logged();
    table->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(jdataview_getnumrows(dv), 2) << "the delete key is off by default";
    jdataview_setenabledeletekey(dv, 1);
    // The row is selected again so that the second delete key has a row to act on. Deleting takes
    // the row from the model only; the rows vector keeps both entries, which is why rows[0] can
    // still be compared.
    table->selectRow(1);
    table->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(jdataview_getnumrows(dv), 1);
    EXPECT_EQ(jdataview_id2row(dv, 0), &rows[0]);
}

// ---- Clicks and selection. ----

TEST_F(TableWindow, AClickInASingleSelectionTableSelectsTheRowAloneThenTellsTheClient) {
    rows = {{"a"}, {"b"}, {"c"}};
    column("name", 100);
    ASSERT_NO_FATAL_FAILURE(show());
    auto *table = view->getTable();
    // Another row is selected first, so that the count of one selected row after the click shows
    // that row 0 was let go.
    table->selectRow(0);
    // The last argument true asks for a position relative to the list itself, which is what the
    // click needs.
    const auto r = table->getCellPosition(static_cast<int>(jdataview_colname2id(dv, S("name"))), 2, true);
    log.clear();
    wintest::click(*table, r.getCentre());
    ASSERT_TRUE(wintest::pump_until([&] { return !log.empty(); }));
    EXPECT_EQ(table->getNumSelectedRows(), 1);
    EXPECT_TRUE(table->isRowSelected(2));
    EXPECT_EQ(log.back(), "selected name c");
}

// ---- Cell components and their change brackets. ----

TEST_F(TableWindow, ACheckBoxShowsANonzeroValueTickedAndAClickStoresZeroInsideBeginAndEnd) {
    // The value 5 shows that any nonzero number counts as ticked, not only 1. The click stores 0
    // rather than toggling between 0 and the former 5.
    rows = {{"a", {L(5)}, 1}, {"b", {L(0)}, 1}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *ticked = cell<CheckBoxCustomComponent>(0);
    auto *clear = cell<CheckBoxCustomComponent>(1);
    ASSERT_NE(ticked, nullptr);
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(ticked->button().getToggleState());
    EXPECT_FALSE(clear->button().getToggleState());
    log.clear();
    wintest::click_centre(ticked->button());
    ASSERT_TRUE(wintest::pump_until([&] { return log.size() >= 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"begin value a", "set value a 0", "end value a"})) << logged();
    EXPECT_EQ(atom_getlong(rows[0].value.data()), 0);
}

TEST_F(TableWindow, ATextCellWithUnitsShowsTheNumberAndAnEditKeepsTheUnit) {
    rows = {{"a", {L(440), Y("Hz")}, 2, 0x80}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<LabelCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    // The label holds the number without its unit, so the editor opens on the number alone and the
    // unit has to be added back when the edit is stored.
    EXPECT_EQ(c->label().getText(), juce::String("440"));
    juce::Image img = wintest::snapshot(*c, "table_units_cell");
    // The unit is drawn right of 60 % of the cell.
    EXPECT_GT(wintest::pixels_unlike(img, {static_cast<int>(c->getWidth() * 0.6), 0,
                                           c->getWidth() - 20 - static_cast<int>(c->getWidth() * 0.6), c->getHeight()},
                                     juce::Colours::white, 60),
              0);
    log.clear();
    // Opens the editor as the user would; while it is open the view remembers the row as its edit
    // cell.
    c->edit();
    ASSERT_NE(c->label().getCurrentTextEditor(), nullptr) << "the editor opens on an editable cell";
    EXPECT_EQ(view->editCellRow(), 0);
    // The new text is set without a notification, and hiding the editor with false keeps its
    // contents. Closing is thus the one step that commits: "220" goes to the client as 220 Hz.
    c->label().getCurrentTextEditor()->setText("220", false);
    c->label().hideEditor(false);
    EXPECT_EQ(view->editCellRow(), -1) << "closing the editor clears the edit cell";
    EXPECT_EQ(log, (std::vector<std::string>{"begin value a", "set value a 220 Hz", "end value a"})) << logged();
}

// The editor of a text cell keeps the label's text, highlight and outline
// colours; a highlight that is not set, or is the text's own colour, gives
// way to the toolkit's, so that the selected text stays readable.
TEST_F(TableWindow, TheSelectedTextOfACellEditorStandsOutFromItsHighlight) {
    // Only the third case has a highlight that is kept. In the second the background equals the
    // black text, and using it as the highlight would make the selected text vanish.
    struct Case {
        const char *name;
        bool setBack;
        juce::Colour back; // the label's editing background
        bool kept;         // whether the editor's highlight is that colour
    };
    const Case cases[] = {
        {"unset", false, {}, false},
        {"text_colour", true, juce::Colours::black, false},
        {"own_colour", true, juce::Colour(0xffffd040), true},
    };
    // Declared before the loop so that the components made in it can use this look; it must not be
    // destroyed while they still do.
    wintest::ProgramLookAndFeel look;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        reset();
        rows = {{"a", {Y("wavetable")}, 2, 0x1}};
        two_columns();
        ASSERT_NO_FATAL_FAILURE(show());
        auto *c = cell<LabelCustomComponent>(0);
        ASSERT_NE(c, nullptr);
        c->label().setColour(juce::Label::textWhenEditingColourId, juce::Colours::black);
        if (k.setBack) c->label().setColour(juce::Label::backgroundWhenEditingColourId, k.back);
        c->edit();
        juce::TextEditor *ed = c->label().getCurrentTextEditor();
        ASSERT_NE(ed, nullptr);
        // All nine letters of "wavetable" have to be selected, since the ink measured below is
        // that of selected text.
        ASSERT_EQ(ed->getHighlightedRegion().getLength(), 9) << "the text opens selected";
        EXPECT_EQ(ed->findColour(juce::TextEditor::textColourId), juce::Colours::black);
        // Where the label's colour is not kept, the replacement is left open; the ink checks then
        // decide whether the highlight can be seen and the text read on it.
        if (k.kept) {
            EXPECT_EQ(ed->findColour(juce::TextEditor::highlightColourId), k.back);
        }
        wintest::settle(4);
        const wintest::SelectionInk ink = wintest::selection_ink(*ed, std::string("table_cell_selection_") + k.name);
        EXPECT_GT(ink.highlight, 40) << "the selection shows its highlight";
        EXPECT_GT(ink.glyphs, 15) << "the selected glyphs differ from the highlight";
        // With true the editor's contents are discarded, so closing it stores nothing.
        c->label().hideEditor(true);
    }
    drop_table(); // before the look-and-feel goes
}

TEST_F(TableWindow, ATextEditTakesAsManyAtomsAsTheTextGivesAndReadsNoMoreThanTheRoom) {
    // The client claims twenty atoms where the component gave room for 16:
    // only the room is read, and a long edit is stored whole.
    std::vector<t_atom> v;
    // The row holds the numbers 0 to 18 and then "ms", 20 atoms in all. With room for 16 the
    // client writes 0 to 15; the last of them, 15, is taken as the unit and the label shows 0 to
    // 14. The real unit is never seen.
    for (int i = 0; i < 19; i++) v.push_back(L(i));
    v.push_back(Y("ms"));
    CellRow r{"a", v, 2, 0x80};
    r.claimed = 20;
    rows = {r};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<LabelCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->label().getText(), juce::String("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14"))
        << "16 atoms read, the last taken as the unit";
    std::string text;
    // Twenty-four numbers, 100 to 123, are more than the 16 that were read, so the stored count
    // shows that the room for reading does not limit what an edit may write.
    for (int i = 0; i < 24; i++) text += std::to_string(100 + i) + " ";
    log.clear();
    c->label().setText(juce::String(text), true);
    // The log is checked without running the message loop, so the change has to be sent before
    // setText returns. It makes one bracket of three entries.
    ASSERT_EQ(log.size(), 3u) << logged();
    EXPECT_EQ(rows[0].value.size(), 25u) << "24 numbers and the unit";
    EXPECT_EQ(atom_getlong(&rows[0].value.back()), 15) << "the unit is the last atom of the room read";
}

TEST_F(TableWindow, DraggingALongValueUpChangesItByOnePerPixelAndShowsTheClientsAnswer) {
    CellRow r{"a", {L(10)}, 2, 0x200};
    // The limit lies below the value the drag asks for: 10 plus 3 pixels is 13, and the client
    // stores 12.
    r.clampHigh = 12;
    rows = {r};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<LabelCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    auto &label = c->label();
    const auto p = label.getLocalBounds().getCentre();
    log.clear();
    wintest::move(label, p);
    wintest::settle(2);
    // Press, move with the button held and release are sent as separate steps with the loop run
    // between them, so that the label sees a drag. The release is at the point of the last move
    // and adds no further change.
    wintest::mouse(label, p, true);
    wintest::settle(2);
    wintest::mouse(label, p.translated(0, -3), true);
    wintest::settle(2);
    wintest::mouse(label, p.translated(0, -3), false);
    wintest::settle(4);
    // More than three entries are allowed, because the drag may send further values; the first
    // three and the last are fixed. The press selects the cell before the change begins.
    ASSERT_GE(log.size(), 3u) << logged();
    EXPECT_EQ(log[0], "selected value a");
    EXPECT_EQ(log[1], "begin value a");
    EXPECT_EQ(log[2], "set value a 13");
    EXPECT_EQ(log.back(), "end value a");
    EXPECT_EQ(atom_getlong(rows[0].value.data()), 12);
    // The label would show 13 if it kept its own value, so this proves that the cell reads the
    // value back from the client after setting it.
    EXPECT_EQ(label.getText(), juce::String("12")) << "the clamped answer is shown";
}

TEST_F(TableWindow, ASliderSetsTheCellsValueWithoutAChangeBracket) {
    rows = {{"a", {F(0.25)}, 3, 0x2}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<SliderCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    wintest::settle(4);
    EXPECT_DOUBLE_EQ(c->slider().getValue(), 0.25);
    EXPECT_DOUBLE_EQ(c->slider().getMaximum(), 1.0);
    log.clear();
    // The synchronous notification makes the client hear of the value before this call returns, so
    // the log can be read at once.
    c->slider().setValue(0.75, juce::sendNotificationSync);
    ASSERT_FALSE(log.empty());
    // rfind with position 0 tests for a prefix. A begin or end entry anywhere in the log would
    // fail here.
    for (const std::string &l : log) EXPECT_EQ(l.rfind("set value a", 0), 0u) << logged();
    EXPECT_FLOAT_EQ(atom_getfloat(rows[0].value.data()), 0.75f);
}

TEST_F(TableWindow, ASwatchShowsItsColourAndAPickedColourIsStoredInOneBracket) {
    rows = {{"a", {F(1), F(0), F(0), F(1)}, 4}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<ColorCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    juce::Image img = wintest::snapshot(*c, "table_swatch");
    EXPECT_LT(wintest::colour_distance(img.getPixelAt(c->getWidth() / 2, c->getHeight() / 2), juce::Colours::red), 8);
    log.clear();
    // While the picker runs, two colours are picked, then it closes.
    WhenReady answer([] { return ColourSelectorWithSwatches::showing() != nullptr; }, [] {
        auto *p = ColourSelectorWithSwatches::showing();
        p->setCurrentColour(juce::Colour::fromFloatRGBA(0, 1, 0, 1));
        p->setCurrentColour(juce::Colour::fromFloatRGBA(0, 0, 1, 1));
        // Ends the picker's modal loop and with it the bracket: both colours must already have
        // been sent as separate values between one begin and one end.
        p->exitModalState(1);
    });
    wintest::click_centre(*c);
    ASSERT_TRUE(wintest::pump_until([&] { return !log.empty() && log.back() == "end value a"; })) << logged();
    EXPECT_EQ(log, (std::vector<std::string>{"begin value a", "set value a 0. 1. 0. 1.",
                                             "set value a 0. 0. 1. 1.", "end value a"}))
        << logged();
    // The flag is shared by all swatches, so it has to be cleared when the picker closes or it
    // would affect later ones.
    EXPECT_FALSE(ColorCustomComponent::inModalState);
}

TEST_F(TableWindow, AMenuCellNumbersItemsByPositionWithSeparatorsAndStoresTheChosenIndex) {
    CellRow r{"a", {L(0)}, 5, 0x1};
    // The separator takes a position of its own: a is 0, the separator 1 and b is 2, so choosing b
    // stores 2 although it is the second item that can be chosen.
    r.menu = {"a", "-", "b"};
    rows = {r};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<MenuCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    log.clear();
    // Declared before the answer object, which fills it by reference. The component pointers in it
    // are used only while the menu is open; afterwards just the texts are read.
    std::vector<wintest::MenuItemView> seen;
    WhenReady answer([] { return !wintest::menu_windows().empty(); }, [&] {
        wintest::settle(4);
        auto menus = wintest::menu_windows();
        seen = wintest::menu_items(menus.front());
        // The item is chosen as the display's input would (its press action).
        for (auto &i : seen)
            if (i.text == "b") i.comp->getAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press);
    });
    // The menu may run a modal loop from this click, so the answer that chooses an item is already
    // waiting.
    wintest::click_centre(*c);
    ASSERT_TRUE(wintest::pump_until([&] { return !log.empty() && log.back() == "end value a"; })) << logged();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "a");
    EXPECT_EQ(seen[1].text, "b");
    EXPECT_EQ(log, (std::vector<std::string>{"begin value a", "set value a 2", "end value a"})) << logged();
}

TEST_F(TableWindow, AFontMenuOffersShowClearAndAddingTheCurrentFontAndClearStoresTheEmptySymbol) {
    // The cell's current font joins the font panel's recent fonts, listed
    // from 3 (after Show Fonts and Clear); favourites are numbered from
    // 1000 and adding the current one is 2000.
    rows = {{"a", {Y("Arial")}, 5, 0x2 | 0x20}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<MenuCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    // Builds the menu without showing it and lists the number and text of its items. Entries with
    // number 0 are left out, since they cannot be chosen; separators are among them.
    auto items_of = [&] {
        juce::PopupMenu menu;
        c->buildMenu(menu);
        std::vector<std::pair<int, std::string>> items;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().itemID != 0) items.emplace_back(it.getItem().itemID, it.getItem().text.toStdString());
        return items;
    };
    EXPECT_EQ(items_of(), (std::vector<std::pair<int, std::string>>{
                              {1, "Show Fonts"}, {2, "Clear"}, {3, "Arial"}, {2000, "Add \"Arial\" to Favorites"}}));
    log.clear();
    c->choose(2);
    EXPECT_EQ(log, (std::vector<std::string>{"begin value a", "set value a \"\"", "end value a"})) << logged();
    log.clear();
    // The bracket is sent although no value is set, so a client must accept a begin and end with
    // nothing between them. The favourite goes to the font panel's list, which is not part of the
    // cell or the model.
    c->choose(2000);
    EXPECT_EQ(log, (std::vector<std::string>{"begin value a", "end value a"})) << "adding a favourite sets nothing";
    EXPECT_TRUE(dictionary_hasentry(fontpanel_getfavorites(), gensym("Arial")));
    // A favourite already: listed from 1000, no longer offered for adding.
    EXPECT_EQ(items_of(), (std::vector<std::pair<int, std::string>>{
                              {1, "Show Fonts"}, {2, "Clear"}, {3, "Arial"}, {1000, "Arial"}}));
}

TEST_F(TableWindow, AMenuCellAsksForNoMoreItemsThanItHasRoomFor) {
    CellRow r{"a", {Y("first")}, 5, 0};
    r.menu = {"first", "second"};
    // The client writes two names and answers 100000. A loop over the answered count would read
    // far past the room for 512 items, so the menu must stop there.
    r.claimed = 100000;
    rows = {r};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<MenuCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    juce::PopupMenu menu;
    // The menu is built directly, without a window, because only the number of items matters.
    c->buildMenu(menu);
    EXPECT_EQ(menu.getNumItems(), 512) << "the answered count is cut to the room";
}

TEST_F(TableWindow, TheViewKeepsACellsComponentWhileItsRowStaysAndMakesANewOneWhenItChanges) {
    rows = {{"a", {L(1)}, 1}, {"b", {L(0)}, 1}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *first = cell<CheckBoxCustomComponent>(0);
    ASSERT_NE(first, nullptr);
    // A redraw alone must not replace the component, which could be in the middle of an edit;
    // keeping the pointer shows that it was reused.
    jdataview_redrawcell(dv, S(""), nullptr);
    wintest::settle(6);
    EXPECT_EQ(cell<CheckBoxCustomComponent>(0), first) << "same row reference: kept";
    // Row "a" goes: row 0 is now "b", which gets a component of its own.
    jdataview_deleterow(dv, &rows[0]);
    wintest::settle(6);
    auto *now = cell<CheckBoxCustomComponent>(0);
    ASSERT_NE(now, nullptr);
    // The row reference is compared rather than the component's address, since a new component may
    // be given the memory of the one just deleted.
    EXPECT_EQ(now->getRowRef(), &rows[1]);
    EXPECT_FALSE(now->button().getToggleState());
}

// The enabled states given to rows and cells stay with their rows: after a
// sort, a scroll to rows that had no components yet, an added row and a
// row deleted and added again, each row's cell shows its own state.
TEST_F(TableWindow, RowsAndCellsKeepTheirEnabledStatesThroughSortsScrollsAndNewRows) {
    rows.reserve(64); // the model keeps pointers to the rows
    // The numbers are padded to two digits so that sorting by name gives the numeric order: "r02"
    // comes before "r10". The reserve above also leaves room for the row added later without
    // moving the others.
    for (int i = 0; i < 40; i++) rows.push_back({"r" + std::string(i < 10 ? "0" : "") + std::to_string(i), {L(i % 2)}, 1});
    column("name", 80);
    t_jcolumn *v = column("value", 150);
    jcolumn_setvaluemsg(v, S("setvalue"), S("beginedit"), S("endedit"));
    jcolumn_setrowcomponentmsg(v, S("getcellcomponent"));
    jcolumn_setsortable(jdataview_getnamedcolumn(dv, S("name")), 1);
    ASSERT_NO_FATAL_FAILURE(show(300, 200));
    // Every third row disabled, every fifth from the second its cell alone;
    // row 3's cell enabled again inside its disabled row.
    for (int i = 0; i < 40; i++)
        if (i % 3 == 0) jdataview_enablerow(dv, &rows[static_cast<size_t>(i)], 0);
    // Some rows get both states: row 6 is disabled as a row and also has its cell disabled.
    for (int i = 0; i < 40; i++)
        if (i % 5 == 1) jdataview_enablecell(dv, S("value"), &rows[static_cast<size_t>(i)], 0);
    jdataview_enablecell(dv, S("value"), &rows[3], 1);
    // The rule that the cells must follow, by original index: 0 is off through its row, 1 through
    // its cell, 2 is on, and 3 is on because its cell was enabled after its row was disabled.
    auto expected = [](int i) { return i == 3 || (i % 3 != 0 && i % 5 != 1); };
    // One entry for each place reserved in rows, so that an index found from a row pointer is
    // always in range.
    std::vector<bool> renewed(64, false); // rows whose states went with a deletion
    const int id = static_cast<int>(jdataview_colname2id(dv, S("value")));
    // The rows with components: each one's cell as its row's state says.
    auto check = [&](const char *when) {
        int seen = 0;
        for (int pos = 0; pos < view->getNumRows(); pos++) {
            juce::Component *c = view->getCellComponent(pos, id);
            if (!c) continue;
            const auto *row = static_cast<CellRow *>(jdataview_id2row(dv, pos));
            // The distance from the start of the vector gives the row's original index whatever
            // its present position. This works only as long as rows has not reallocated.
            const int i = static_cast<int>(row - rows.data());
            // A renewed row or one added after the first 40 has had no state set, so it must be
            // enabled; expected is asked only for the rest.
            const bool want = renewed[static_cast<size_t>(i)] || i >= 40 || expected(i);
            EXPECT_EQ(c->isEnabled(), want) << when << ": row " << row->name << " at " << pos;
            seen++;
        }
        // Without a minimum the check would pass when no component exists at all.
        EXPECT_GE(seen, 6) << when;
    };
    wintest::settle(6);
    check("as given");
    // The last argument 0 sorts in descending order, so r39 moves to the top; 1 is used for
    // ascending further down.
    jdataview_sortcolumn(dv, S("name"), 0);
    ASSERT_TRUE(wintest::pump_until([&] { return static_cast<CellRow *>(jdataview_id2row(dv, 0))->name == "r39"; }));
    wintest::settle(6);
    check("sorted descending");
    wintest::snapshot(*view, "table_enabled_sorted");
    view->getTable()->scrollToEnsureRowIsOnscreen(39);
    wintest::settle(6);
    ASSERT_NE(view->getCellComponent(39, id), nullptr) << "the last rows have components now";
    check("scrolled to the end");
    rows.push_back({"r40", {L(1)}, 1});
    jdataview_addrow(dv, &rows.back());
    // The added row has to be sorted in: by the present descending order r40 goes above r39, to
    // position 0. All the others move down by one, which would show states that were tied to
    // positions.
    jdataview_resort(dv);
    wintest::settle(6);
    view->getTable()->scrollToEnsureRowIsOnscreen(0);
    wintest::settle(6);
    ASSERT_EQ(static_cast<CellRow *>(jdataview_id2row(dv, 0))->name, "r40");
    check("a row added and sorted in");
    // A row deleted takes its states along: added again, it is a new row.
    jdataview_deleterow(dv, &rows[39]);
    jdataview_addrow(dv, &rows[39]);
    renewed[39] = true;
    jdataview_sortcolumn(dv, S("name"), 1);
    wintest::settle(6);
    check("sorted ascending");
    // With 41 rows the last position is 40. In ascending order this brings r39, the renewed row,
    // into view beside r40.
    view->getTable()->scrollToEnsureRowIsOnscreen(40);
    wintest::settle(6);
    check("ascending, at the end");
}

TEST_F(TableWindow, AfterWantfreeNoEndChangeIsSent) {
    rows = {{"a", {L(0)}, 1}};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *c = cell<CheckBoxCustomComponent>(0);
    ASSERT_NE(c, nullptr);
    // Sent while the component still exists and can be clicked, so the click below runs its usual
    // path except for the end of the bracket.
    jdataview_notifycomponents(dv, S("wantfree"), nullptr);
    log.clear();
    wintest::click_centre(c->button());
    ASSERT_TRUE(wintest::pump_until([&] { return log.size() >= 2; }));
    // An end entry could arrive after the first two, so the loop is given more time before the log
    // is compared as a whole.
    wintest::settle(4);
    EXPECT_EQ(log, (std::vector<std::string>{"begin value a", "set value a 1"})) << logged();
}

TEST_F(TableWindow, ADisabledCellDrawsItsArrowsAtHalfAlpha) {
    rows = {{"a", {Y("x")}, 5, 0x1000}, {"b", {Y("x")}, 5, 0}};
    // Both cells get the same items and text, so that the two snapshots differ only through the
    // enabled state.
    rows[0].menu = rows[1].menu = {"x", "y"};
    two_columns();
    ASSERT_NO_FATAL_FAILURE(show());
    auto *off = cell<MenuCustomComponent>(0);
    auto *on = cell<MenuCustomComponent>(1);
    ASSERT_NE(off, nullptr);
    ASSERT_NE(on, nullptr);
    EXPECT_FALSE(off->isEnabled());
    juce::Image a = wintest::snapshot(*off, "table_menu_disabled"), b = wintest::snapshot(*on, "table_menu_enabled");
    // The arrow's darkest pixel is lighter when disabled.
    auto darkest = [](const juce::Image &img, int x0) {
        int best = 255;
        for (int y = 0; y < img.getHeight(); y++)
            for (int x = x0; x < x0 + 7 && x < img.getWidth(); x++) best = std::min<int>(best, juce::Colours::white.overlaidWith(img.getPixelAt(x, y)).getRed());
        return best;
    };
    EXPECT_GT(darkest(a, off->getWidth() - 10), darkest(b, on->getWidth() - 10) + 40);
}


// ---- A box that shows a table in its patcher views. ----

// The box is the table's client (a patcher view finds the box component
// that hosts the table by the client): it answers the cell texts and
// "selected" through a client record of its own.
struct TableBox {
    t_jbox b;
    Client client;
    t_jdataview *dv;
};

// The box is made while a patcher is loaded, where the test cannot pass it anything, so its rows
// and log are global. The rows have to be filled before the load and must stay in place until the
// patcher is freed.
std::vector<CellRow> g_boxrows;
std::vector<std::string> g_boxlog;

void *tb_getcelltext(TableBox *x, t_symbol *col, CellRow *row, char *text, t_ptr_int size) {
    return cl_getcelltext(&x->client, col, row, text, size);
}
void *tb_selected(TableBox *x, t_symbol *col, CellRow *row) { return cl_selected(&x->client, col, row); }
// The box passes on the opening and closing of patcher views to its model, which adds or removes
// the table's view for that patcher view.
void *tb_newpatcherview(TableBox *x, t_object *pv) {
    jdataview_patchervis(x->dv, pv);
    return nullptr;
}
void *tb_freepatcherview(TableBox *x, t_object *pv) {
    jdataview_patcherinvis(x->dv, pv);
    return nullptr;
}
void *tb_free(TableBox *x) {
    // The box's components go first (their views let the model go), then
    // the model.
    jbox_free(&x->b);
    if (x->dv) object_free(x->dv);
    return nullptr;
}
// Declared ahead because tb_new needs the class to allocate its object, and the class needs tb_new
// as its constructor.
t_class *tablebox_class();
void *tb_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 2) return nullptr;
    auto *x = static_cast<TableBox *>(object_alloc(tablebox_class()));
    if (jbox_new(&x->b, 0, 2, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->client.rows = &g_boxrows;
    x->client.log = &g_boxlog;
    x->dv = jdataview_new();
    // The client is the box, not the embedded record, so cell queries arrive at the tb_ methods
    // with a TableBox pointer.
    jdataview_setclient(x->dv, &x->b.b_ob);
    t_jcolumn *c = jdataview_addcolumn(x->dv, S("name"), nullptr, 0);
    jcolumn_setwidth(c, 100);
    for (CellRow &r : g_boxrows) jdataview_addrow(x->dv, &r);
    return x;
}
t_class *tablebox_class() {
    static t_class *c = [] {
        t_class *k = class_new("tabletestbox", as_method(tb_new), as_method(tb_free), sizeof(TableBox), nullptr,
                               A_GIMME, 0);
        // The table has a single text column with nothing to edit, so the value, menu and bracket
        // messages are not needed here.
        class_addmethod(k, as_method(tb_getcelltext), "getcelltext", A_CANT, 0);
        class_addmethod(k, as_method(tb_selected), "selected", A_CANT, 0);
        class_addmethod(k, as_method(tb_newpatcherview), "newpatcherview", A_CANT, 0);
        class_addmethod(k, as_method(tb_freepatcherview), "freepatcherview", A_CANT, 0);
        jbox_initclass(k, 0);
        k->c_flags |= CLASS_FLAG_BOX;
        class_register(S("box"), k);
        return k;
    }();
    return c;
}

TEST(TableInAPatcher, TheBoxComponentOfAPatcherViewHostsTheTableAndItGoesWithTheView) {
    if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    // The class has to be registered before the load, because the patcher's text names it.
    tablebox_class();
    g_boxrows = {{"first"}, {"second"}};
    g_boxlog.clear();
    t_object *p = treetest::load_text(
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 400.0, 300.0 ], \"locked\" : 1, "
        "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"tabletestbox\", \"id\" : \"obj-1\", "
        "\"patching_rect\" : [ 20.0, 20.0, 220.0, 120.0 ] } } ], \"lines\" : [ ] } }");
    ASSERT_NE(p, nullptr);
    auto *box = reinterpret_cast<TableBox *>(treetest::box_of(p, "obj-1"));
    ASSERT_NE(box, nullptr);
    // Opening the view makes the box component and sends the box its newpatcherview message, which
    // is how the model comes to have the view looked up below.
    t_object *v = jpatcher_vis_imp(p, 1);
    ASSERT_NE(v, nullptr);
    zam_editor::t_patcherview *pv = zam_editor::view_of(v);
    ASSERT_NE(pv, nullptr);
    auto *table = dynamic_cast<DataViewComponent *>(zam_tableview::first_view(box->dv));
    ASSERT_NE(table, nullptr) << "the view's box gave the table a view";
    juce::Component *got = nullptr;
    object_method(v, S("getcontainedcomponent"), &box->b.b_ob, &got);
    EXPECT_EQ(got, static_cast<juce::Component *>(table));
    zam_editor::BoxComponent *bc = pv->component->boxComponentFromBox(&box->b.b_ob);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(table->getParentComponent(), bc);
    // The table gets its size from the box, which is 220 wide, so the width is waited for as well;
    // a click at a cell's position needs the final layout.
    ASSERT_TRUE(wintest::pump_until([&] { return table->isShowing() && table->getWidth() > 100; }));
    wintest::settle(10);
    // A click on the second row of the locked patcher reaches the client.
    auto *list = table->getTable();
    const auto r = list->getCellPosition(static_cast<int>(jdataview_colname2id(box->dv, S("name"))), 1, true);
    wintest::click(*list, r.getCentre());
    ASSERT_TRUE(wintest::pump_until([&] { return !g_boxlog.empty(); }));
    EXPECT_EQ(g_boxlog.back(), "selected name second");
    wintest::snapshot(*pv->component, "table_in_patcher");
    // Auto-sizing a column asks its width, or 100 for width 0, times the
    // view's zoom.
    t_jcolumn *name = jdataview_getnamedcolumn(box->dv, S("name"));
    const int id = static_cast<int>(jcolumn_getid(name));
    // The field is written directly, so the view is not told of a new width and the call below has
    // to work it out from the model.
    name->width = 0;
    EXPECT_EQ(table->getColumnAutoSizeWidth(id), 100);
    ASSERT_EQ(object_attr_setfloat(v, S("zoomfactor"), 1.5), 0);
    EXPECT_EQ(table->getColumnAutoSizeWidth(id), 150);
    name->width = 101;
    // 101 times 1.5 is 151.5, which becomes 152; cutting off the fraction would give 151.
    EXPECT_EQ(table->getColumnAutoSizeWidth(id), 152) << "rounded to the nearest pixel";
    // Freeing the patcher takes its view, the box component and the table.
    object_free(p);
    // The messages left by the closed view are run while the toolkit still exists; it goes at the
    // end of the test.
    wintest::settle();
}

} // namespace
