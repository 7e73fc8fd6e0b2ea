// The console window on a display (run under xvfb-run; without one the
// tests are skipped): posts from the program show as rows of its table;
// rows are selected by clicks and keys and then copied, cleared, revealed
// and sorted by the console's commands; the table is exported as text; and
// hiding the window keeps its rectangle and column widths.
#include "zam_test_support.h"
#include "program_interface.h"
#include "window_test_support.h"
#include "temp_folder.h"

#include "core/objects/post_internal.h"
#include "jpatcherlib/console/console_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/frame/patchertoolbar.h"
#include "zam/zam_console.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jwind.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace zam_console;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The console object, found as the owner of its patcher's view.
t_object *console_object(t_object *view) {
    return view ? static_cast<t_object *>(object_attr_getobj(view, S("owner"))) : nullptr;
}

// Sends the command without arguments and gives its answer as a number. The result starts at 0, so
// a method that leaves it alone reads as 0.
t_atom_long command(t_object *console, const char *name) {
    t_atom rv;
    atom_setlong(&rv, 0);
    object_method_typed(console, S(name), 0, nullptr, &rv);
    return atom_getlong(&rv);
}

// Asks whether a command is available now. The console reports through "handled" that it took the
// question, which is expected even of an unknown name; whether the command is on comes back in the
// pointer-sized return value.
t_atom_long enabled(t_object *console, const char *name) {
    t_atom_long handled = 0;
    void *r = object_method(console, S("updatecommand"), S(name), &handled);
    EXPECT_EQ(handled, 1) << name;
    return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r));
}

class ConsoleWindow : public ::testing::Test {
protected:
    // Keeps JUCE running for as long as the window exists. It stays null when the test is skipped,
    // and TearDown, which still runs then, goes by that.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_zamviewer *table = nullptr;
    // These follow from the current viewer: its patcher, that patcher's first view, and the view's
    // owner. A test that closes and reopens the window has to fetch the view again.
    t_object *view = nullptr, *console = nullptr, *patcher = nullptr;

    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // The program's interface file, for the console's own toolbar.
        ASSERT_TRUE(menutest::load_program_interface());
        clipboard_setsystem(0);
        // Emptied first, so that the line below is the one post waiting for the console. It
        // becomes row 0 in each test, and the row counts in the tests include it.
        post_prepost_clear();
        post("before the window");
        jzamwindow_show();
        table = current_viewer();
        ASSERT_NE(table, nullptr);
        patcher = table->box.b_patcher;
        ASSERT_NE(patcher, nullptr);
        view = jpatcher_get_firstview(patcher);
        ASSERT_NE(view, nullptr);
        console = console_object(view);
        ASSERT_NE(console, nullptr);
        // The window comes up through the message queue, so the test pumps messages until it can
        // be seen.
        ASSERT_TRUE(wintest::pump_until([&] { return component() && component()->isShowing(); }));
    }
    void TearDown() override {
        if (!gui) return;
        // The console is destroyed while JUCE is still running, the messages this leaves are then
        // worked off, and JUCE is shut down last. In another order components would outlive the
        // toolkit they depend on.
        destroy();
        wintest::settle();
        gui.reset();
    }
    // Looked up anew at each call and not stored, because hiding and showing the window may change
    // the component. Null while the view has none.
    juce::Component *component() {
        auto *x = zam_editor::view_of(view);
        return x ? x->component : nullptr;
    }
    t_jdataview *model() { return table->dv; }
    // Waits until the table has n rows (the throttle and the drain run on
    // the main thread's queue).
    bool rows(t_atom_long n) {
        // Drains by itself on each turn, so it need not wait for the throttle. It is satisfied
        // with n rows or more, and gives false if they do not come in time; a test that needs an
        // exact number checks it separately.
        return wintest::pump_until([&] {
            drain_now();
            return jdataview_getnumrows(model()) >= n;
        });
    }
    // The list box of the table.
    juce::TableListBox *listbox() {
        // A search down the component tree, depth first, for the first table list. It is a
        // std::function so that it can call itself by name.
        std::function<juce::TableListBox *(juce::Component *)> find = [&](juce::Component *c) -> juce::TableListBox * {
            if (auto *t = dynamic_cast<juce::TableListBox *>(c)) return t;
            for (auto *k : c->getChildren())
                if (auto *t = find(k)) return t;
            return nullptr;
        };
        return component() ? find(component()) : nullptr;
    }
    void click_row(int row, bool ctrl = false) {
        juce::TableListBox *lb = listbox();
        ASSERT_NE(lb, nullptr);
        // The row's rectangle is in the list's coordinates, while the mouse events go to the row's
        // own component. Subtracting the corner turns the centre into a point inside the row: a
        // row 400 by 16 gives (200, 8), whichever row it is.
        juce::Rectangle<int> r = lb->getRowPosition(row, true);
        juce::Component *rc = lb->getComponentForRowNumber(row);
        // JUCE has no component for a row that is scrolled out of view, so this works for visible
        // rows alone.
        ASSERT_NE(rc, nullptr);
        const auto p = r.getCentre() - r.getPosition();
        // The key is set in the global state as well as in the event, since JUCE code may ask
        // either of them.
        if (ctrl) juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
        rc->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                                       ctrl ? juce::ModifierKeys(juce::ModifierKeys::ctrlModifier |
                                                                 juce::ModifierKeys::leftButtonModifier)
                                            : juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                       1.0f, 0.0f, 0.0f, 0.0f, 0.0f, rc, rc, juce::Time::getCurrentTime(), p.toFloat(),
                                       juce::Time::getCurrentTime(), 1, false));
        rc->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                                     juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, rc, rc,
                                     juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), 1,
                                     false));
        // Put back, so that the key does not stay down for the clicks that follow.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        wintest::settle(3);
    }
};

} // namespace

TEST_F(ConsoleWindow, PostsShowAsRowsAndTheCommandsActOnTheSelection) {
    post("second line");
    object_poststring(nullptr, 1, 7, "an error 100%d");
    // Two posts and the line from before the window make three.
    ASSERT_TRUE(rows(3));
    EXPECT_EQ(jdataview_getnumrows(model()), 3);
    // Nothing selected: copy and clear are off, select all is on.
    EXPECT_EQ(enabled(console, "copy"), 0);
    EXPECT_EQ(enabled(console, "clr"), 0);
    EXPECT_EQ(enabled(console, "selectall"), 1);
    // An unknown command is answered too, as off.
    EXPECT_EQ(enabled(console, "nosuchcommand"), 0);
    // A click selects a row; the posting object of none is not revealable.
    click_row(1);
    // Row 1 is "second line", posted without an object: there is text to copy but nothing to
    // reveal.
    EXPECT_EQ(jdataview_selectedrowcount(model()), 1);
    EXPECT_EQ(enabled(console, "copy"), 1);
    EXPECT_EQ(enabled(console, "reveal"), 0);
    EXPECT_EQ(command(console, "copy"), 1);
    char *text = clipboard_gettext();
    EXPECT_STREQ(text, "second line\r");
    // The text is a copy that belongs to the caller, who frees it.
    sysmem_freeptr(text);
    // Select all, copy: every row, an object name before its text.
    EXPECT_EQ(command(console, "selectall"), 1);
    EXPECT_EQ(jdataview_selectedrowcount(model()), 3);
    command(console, "copy");
    text = clipboard_gettext();
    // The rows come in table order, each with a carriage return after it. None of them has a
    // posting object, so no name stands before the texts.
    EXPECT_STREQ(text, "before the window\rsecond line\ran error 100%d\r");
    sysmem_freeptr(text);
    // Clear removes the selected rows.
    click_row(0);
    // The plain click has replaced the selection of three by row 0 alone, so one row goes and two
    // are left.
    EXPECT_EQ(command(console, "clr"), 1);
    wintest::settle(3);
    EXPECT_EQ(jdataview_getnumrows(model()), 2);
    // Empties the table whatever is selected; here the selected row is already gone.
    command(console, "zamclearall");
    EXPECT_EQ(jdataview_getnumrows(model()), 0);
}

// The console shows the toolbar of its commands at its bottom; a click on
// its Clear Console button empties the table.
TEST_F(ConsoleWindow, ItsToolbarShowsItsCommandsAndClearsTheTable) {
    auto *x = zam_editor::view_of(view);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->frame, nullptr);
    zam_editor::PatcherToolbarComponent *bar = x->frame->getToolbar();
    ASSERT_NE(bar, nullptr);
    // The toolbar gets its buttons some time after the window is shown, so the test waits for the
    // first of them.
    ASSERT_TRUE(wintest::pump_until([&] { return bar->isShowing() && bar->getNumItems() > 0; }));
    EXPECT_EQ(bar->getBottom(), x->frame->getHeight()) << "at the bottom of the window";
    std::vector<std::string> shown;
    zam_editor::PatcherToolbarButton *clear = nullptr;
    for (int i = 0; i < bar->getNumItems(); i++) {
        // JUCE gives separators and spacers of a toolbar negative ids, so only a positive id can
        // stand for a button. A button without a command is passed over as well.
        zam_editor::PatcherToolbarButton *b = bar->getItemId(i) > 0 ? bar->getButton(bar->getItemId(i)) : nullptr;
        t_jcommand *c = b ? b->getCommand() : nullptr;
        if (!c) continue;
        shown.push_back(c->c_message->s_name);
        // Symbols are interned, so comparing the pointers compares the names.
        if (c->c_message == S("zamclearall")) clear = b;
    }
    for (const char *m : {"zamclearall", "sortbytime", "reveal", "windsave"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), m), shown.end()) << m;
    ASSERT_NE(clear, nullptr);
    post("one line");
    post("another line");
    ASSERT_TRUE(rows(2));
    wintest::click_centre(*clear);
    // The click is carried out through the message queue, so the row count is awaited and not read
    // at once.
    EXPECT_TRUE(wintest::pump_until([&] { return jdataview_getnumrows(model()) == 0; }))
        << jdataview_getnumrows(model()) << " rows left";
}

TEST_F(ConsoleWindow, RevealIsOnlyForOneRowWithALiveObject) {
    t_object *poster = static_cast<t_object *>(object_new_typed(S("nobox"), S("obex_tester"), 0, nullptr));
    ASSERT_NE(poster, nullptr);
    object_post(poster, "from an object");
    post("from nobody");
    ASSERT_TRUE(rows(3));
    const t_atom_long n = jdataview_getnumrows(model());
    // The object's line is the last but one, as a post without an object follows it: with three
    // rows this is row 1.
    click_row(static_cast<int>(n - 2));
    EXPECT_EQ(enabled(console, "reveal"), 1);
    EXPECT_EQ(enabled(console, "dialog"), 1);
    EXPECT_EQ(command(console, "reveal"), 1);
    command(console, "selectall");
    // One of the selected rows still has its live object, so it is the number of rows that turns
    // the command off.
    EXPECT_EQ(enabled(console, "reveal"), 0) << "two rows or more";
    click_row(static_cast<int>(n - 2));
    // The row stays selected while its object is freed. The answer has to be worked out at the
    // time of asking, and the row's reference no longer resolves.
    object_free(poster);
    EXPECT_EQ(enabled(console, "reveal"), 0) << "its object was freed";
}

TEST_F(ConsoleWindow, RevealOpensThePatcherOfTheRowsBox) {
    t_dictionary *d = dictionary_sprintf("@defrect 100 100 300 200 @title revealed");
    t_atom a;
    atom_setobj(&a, d);
    t_object *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    // The dictionary was needed for making the patcher alone.
    object_free(d);
    ASSERT_NE(p, nullptr);
    t_object *box = newobject_sprintf(p, "@zamclass comment @patching_rect 10 10 100 20 @text hello");
    ASSERT_NE(box, nullptr);
    object_post(box, "a post from a box");
    ASSERT_TRUE(rows(2));
    // The patcher has no view yet, so the view found after the command was opened by it.
    EXPECT_EQ(jpatcher_get_firstview(p), nullptr);
    click_row(static_cast<int>(jdataview_getnumrows(model()) - 1));
    ASSERT_EQ(enabled(console, "reveal"), 1);
    command(console, "reveal");
    // The window may open a little later, through the message queue.
    EXPECT_TRUE(wintest::pump_until([&] { return jpatcher_get_firstview(p) != nullptr; }));
    // The patcher belongs to the test. It goes with its box and the window just opened, and the
    // messages this causes are worked off before TearDown.
    object_free(p);
    wintest::settle(3);
}

TEST_F(ConsoleWindow, ClosingOnlyHidesItAndItThenStaysClosedAtTheNextStart) {
    ASSERT_TRUE(rows(1));
    // Set while the window is open. Closing it through the window sets this and the stored
    // preference to 0, so the choice lasts beyond this run.
    EXPECT_EQ(g_zam_startupwind, 1);
    t_object *wind = static_cast<t_object *>(object_method(view, S("getwind")));
    ASSERT_NE(wind, nullptr);
    jwind_close(wind);
    wintest::settle(5);
    // The console and its rows are still there; the window is not shown.
    EXPECT_EQ(current_viewer(), table);
    EXPECT_GE(jdataview_getnumrows(model()), 1);
    EXPECT_EQ(g_zam_startupwind, 0);
    EXPECT_EQ(preferences_getchar("zamatstartup"), 0);
    // The menu's console command shows it again.
    typedmess(S("zam")->s_thing, S("zamwindow"), 0, nullptr);
    wintest::settle(5);
    EXPECT_EQ(g_zam_startupwind, 1);
    EXPECT_EQ(current_viewer(), table);
    // The view is fetched again, since the one from before the closing may be gone; its owner is
    // still the same console.
    view = jpatcher_get_firstview(patcher);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(console_object(view), console);
}

TEST_F(ConsoleWindow, SortByTimePutsTheRowsBackInPostingOrder) {
    for (const char *t : {"c third", "a first", "b second"}) post("%s", t);
    ASSERT_TRUE(rows(4));
    // Sorted by text the order is "a first", "b second", "before the window", "c third", so the
    // row posted third comes first.
    jdataview_sort(model(), S("message"), 1);
    void **all = jdataview_getallrows(model());
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(static_cast<t_postrow *>(all[0])->text, "a first");
    // The array is the caller's to free; the rows in it remain the table's.
    sysmem_freeptr(all);
    EXPECT_EQ(command(console, "sortbytime"), 1);
    all = jdataview_getallrows(model());
    ASSERT_NE(all, nullptr);
    std::vector<std::string> got;
    // The array ends with a null pointer, so no count is needed.
    for (void **r = all; *r; ++r) got.push_back(static_cast<t_postrow *>(*r)->text);
    sysmem_freeptr(all);
    // Posting order puts the line from before the window first again, then the three in the order
    // of the loop.
    EXPECT_EQ(got, (std::vector<std::string>{"before the window", "c third", "a first", "b second"}));
}

TEST_F(ConsoleWindow, ExportWritesTheRowsAsText) {
    post("exported");
    ASSERT_TRUE(rows(2));
    TempFolder tmp;
    // The console writes its own table here, so no viewer has to be set. The folder number is
    // passed as a pointer with its sign kept.
    void *r = object_method(console, S("saveto"), S("console.txt"),
                            reinterpret_cast<void *>(static_cast<t_ptr_int>(tmp.path())), nullptr);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), 0);
    EXPECT_EQ(tmp.read("console.txt"), "before the window\rexported\r");
}

// The window's save asks the console's view, which asks the console: the
// answers are the text file's, and the view is left whole (the console
// once took the view for the answer's pointer and wrote over it).
TEST_F(ConsoleWindow, SavingAsksTheConsoleThroughItsViewForTheTextType) {
    t_atom_long type = 0;
    object_method(view, S("getdeftype"), &type);
    EXPECT_EQ(type, static_cast<t_atom_long>(ZAM_FOURCC('T', 'E', 'X', 'T')));
    t_atom_long count = 0;
    t_fourcc *types = nullptr;
    // The answer is an array made for the caller, who frees it, together with its length.
    object_method(view, S("gettypelist"), &count, &types);
    ASSERT_EQ(count, 1);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], ZAM_FOURCC('T', 'E', 'X', 'T'));
    sysmem_freeptr(types);
    // The buffer belongs to the caller, and the extension comes back with its dot.
    char ext[64] = "";
    object_method(view, S("getdefext"), ext);
    EXPECT_STREQ(ext, ".txt");
    // The view's class, its owner and its place in the patcher are read after the three questions,
    // so damage done by one of the answers would show here.
    EXPECT_EQ(object_classname(view), S("patcherview"));
    EXPECT_EQ(console_object(view), console);
    EXPECT_EQ(jpatcher_get_firstview(patcher), view);
}

TEST_F(ConsoleWindow, HidingKeepsTheRectangleAndTheColumnWidths) {
    ASSERT_TRUE(rows(1));
    t_jcolumn *object = jdataview_getnamedcolumn(model(), S("object"));
    ASSERT_NE(object, nullptr);
    // A width set by the test, so that finding it in the next console shows that it was stored and
    // read back.
    jcolumn_setwidth(object, 123);
    wintest::settle(3);
    double want[4] = {0, 0, 0, 0};
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // With a null pointer passed in, the call allocates the atoms, and they are freed after use.
    // The rectangle is read before hiding, as the value to compare with.
    ASSERT_EQ(object_attr_getvalueof(view, S("rect"), &ac, &av), 0);
    ASSERT_GE(ac, 4);
    for (int i = 0; i < 4; i++) want[i] = atom_getfloat(av + i);
    sysmem_freeptr(av);
    // Tells the console directly that its view is being hidden; this is the point at which the
    // rectangle is kept.
    object_method(console, S("patcherview_invis"), view);
    // At shutdown the widths are written; the next console reads them.
    jzamwindow_shutdown();
    ac = 0;
    av = nullptr;
    ASSERT_EQ(preferences_getatoms("zamwindow_rect", &ac, &av), 0);
    ASSERT_GE(ac, 4);
    // The stored rectangle is compared in its four numbers with the one read before hiding.
    for (int i = 0; i < 4; i++) EXPECT_NEAR(atom_getfloat(av + i), want[i], 0.01) << i;
    sysmem_freeptr(av);
    jzamwindow_show();
    // The shutdown ended the earlier console, so the table, its column and the view are looked up
    // again and the old pointers are not used.
    table = current_viewer();
    ASSERT_NE(table, nullptr);
    object = jdataview_getnamedcolumn(model(), S("object"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(jcolumn_getwidth(object), 123);
    view = jpatcher_get_firstview(table->box.b_patcher);
    ASSERT_NE(view, nullptr);
    ac = 0;
    av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(view, S("rect"), &ac, &av), 0);
    ASSERT_GE(ac, 4);
    // Of the reopened window the last two numbers, its width and height, are compared, to within
    // one unit.
    EXPECT_NEAR(atom_getfloat(av + 2), want[2], 1);
    EXPECT_NEAR(atom_getfloat(av + 3), want[3], 1);
    sysmem_freeptr(av);
}
