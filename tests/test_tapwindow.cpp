// The Watchpoints window: its table box lists every watchpoint of the
// patchers in number order and follows new and removed ones; its cells
// show the sender, the patcher, the last message, the count and the
// earlier atoms; the number and action menus re-flag, reset, switch the
// history and remove (checked on the watchpoints and their cords); its
// rectangle preference.  On a display (run under xvfb-run): the window
// opened from the Debug menu, its row menus used with the display's own
// pointer, the number discs probed on a snapshot, and the rectangle and
// column widths kept from one window to the next.
#include "zam_test_support.h"
#include "menubar_test_support.h"
#include "patcher_tree_support.h"
#include "program_interface.h"
#include "text_windows.h"
#include "window_test_support.h"

#include "jpatcherlib/debug/tapwindow/tapwindow_internal.h"
#include "jpatcherlib/tableview/component/DataViewComponent.h"
#include "jpatcherlib/tableview/tableview_internal.h"
#include "zam/zam.h"
#include "zam/zam_inletoutlet.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_jwind.h"
#include "zam/zam_prefs.h"
#include "zam/zam_tapwindow.h"
#include "zam/zam_wiretap.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zam_tapwindow;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// "+ 1" feeds both inlets of "* 2", which feeds "+ 0".
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60.0, 80.0, 360.0, 300.0 ], \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 30.0, 120.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"+ 0\", "
    "\"patching_rect\" : [ 30.0, 200.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ "
    "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }, "
    "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 1 ] } }, "
    "{ \"patchline\" : { \"source\" : [ \"obj-2\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } } ] } }";

// Runs the main thread's queues, where deferred calls and redraws wait
// (the redraw queue runs at most once per flush period), until pred holds
// or about five seconds have passed; pred's value.
bool run_queues_until(const std::function<bool()> &pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        sched_dequeue();
        sysqelem_dequeue();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
void run_queues() {
    sched_dequeue();
    sysqelem_dequeue();
}

// A patcher with three cords and the watchpoints put on them.
struct Cords {
    t_object *p = nullptr;

    void load() {
        p = treetest::load_text(kPatcher);
        ASSERT_NE(p, nullptr);
        object_attr_setsym(p, S("title"), S("taps"));
    }
    void free() {
        if (p) object_free(p);
        p = nullptr;
        run_queues();
    }
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S(id)); }
    // 0: "+ 1" to the left inlet of "* 2"; 1: to its right inlet; 2: "* 2"
    // to "+ 0".
    t_object *line(int n) {
        static const struct {
            const char *from;
            const char *to;
            t_atom_long inlet;
        } k[] = {{"obj-1", "obj-2", 0}, {"obj-1", "obj-2", 1}, {"obj-2", "obj-3", 0}};
        return jpatcher_getpatchline(p, box(k[n].from), 0, box(k[n].to), k[n].inlet);
    }
    t_object *tap(int n, t_atom_long id = 0, t_atom_long flags = 1) {
        jpatchline_addwiretap(line(n), id, flags);
        return jpatchline_get_wiretap(line(n));
    }
    void *out() { return outlet_nth(jbox_get_object(box("obj-1")), 0); }
    void send(t_atom_long n) { outlet_int(out(), n); }
};

// ---- The table box without a window. ----

class TapTable : public ::testing::Test, protected Cords {
protected:
    void SetUp() override {
        tapcontroller_initclass();
        ASSERT_NO_FATAL_FAILURE(load());
        holder = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(holder, nullptr);
    }
    void TearDown() override {
        if (holder) object_free(holder);
        free();
        EXPECT_EQ(wiretap_count(), 0) << "the watchpoints go with their cords";
    }
    t_tapviewer *make() {
        t_object *b = newobject_sprintf(holder, "@zamclass tapviewer @patching_rect 0. 0. 380. 400.");
        EXPECT_NE(b, nullptr);
        if (!b || object_classname(b) != S("tapviewer")) return nullptr;
        viewer = reinterpret_cast<t_tapviewer *>(b);
        return viewer;
    }
    std::vector<t_atom_long> listed() {
        std::vector<t_atom_long> ids;
        for (t_tapdisplay *r : viewer_rows(viewer)) ids.push_back(wiretap_get_id(r->wiretap));
        return ids;
    }
    std::string cell(const char *col, t_object *w, t_atom_long size = 512) {
        std::vector<char> buf(static_cast<size_t>(size) + 8, '#');
        jdataview_getcelltext(viewer->dv, S(col), row_of(viewer, w), buf.data(), size);
        return buf.data();
    }
    struct Menu {
        std::vector<std::string> items;
        std::vector<int> enabled;
    };
    Menu menu(const char *col, t_object *w) {
        t_atom items[16];
        t_atom_long count = 16;
        char *en = nullptr;
        jdataview_getcellmenu(viewer->dv, S(col), row_of(viewer, w), &count, items, &en);
        Menu m;
        for (t_atom_long i = 0; i < count; i++) {
            m.items.push_back(atom_getsym(items + i)->s_name);
            m.enabled.push_back(en ? en[i] : -1);
        }
        if (en) sysmem_freeptr(en);
        return m;
    }
    void choose(const char *col, t_object *w, t_atom_long item) {
        t_atom a;
        atom_setlong(&a, item);
        jdataview_setcellvalue(viewer->dv, S(col), row_of(viewer, w), 1, &a);
    }
    t_object *holder = nullptr;
    t_tapviewer *viewer = nullptr;
};

TEST_F(TapTable, ListsTheWatchpointsInNumberOrderAndFollowsNewAndRemovedOnes) {
    t_object *b = tap(1, 7);
    t_object *a = tap(0, 3);
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(current_viewer(), viewer);
    EXPECT_EQ(listed(), (std::vector<t_atom_long>{3, 7})) << "the rows of existing watchpoints come by number";
    EXPECT_EQ(jdataview_getnumrows(viewer->dv), 2);
    // A new watchpoint adds its row at once, at the end.
    t_object *c = tap(2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(listed(), (std::vector<t_atom_long>{3, 7, 1}));
    EXPECT_EQ(jdataview_getnumrows(viewer->dv), 3);
    EXPECT_EQ(jdataview_getrowobject(viewer->dv, row_of(viewer, c)), &row_of(viewer, c)->ob);
    // Removed from its cord, or with its cord: its row goes.
    object_method(line(0), S("removewiretap"));
    EXPECT_EQ(row_of(viewer, a), nullptr);
    EXPECT_EQ(listed(), (std::vector<t_atom_long>{7, 1}));
    t_object *cord = line(2);
    object_free(cord);
    EXPECT_EQ(listed(), (std::vector<t_atom_long>{7}));
    EXPECT_EQ(jdataview_getnumrows(viewer->dv), 1);
    (void)c;
    // A second table box becomes the current one: new rows go there only.
    t_tapviewer *first = viewer;
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(current_viewer(), viewer);
    t_object *d = tap(0);
    EXPECT_EQ(row_of(viewer, d) != nullptr, true);
    EXPECT_EQ(row_of(first, d), nullptr);
    EXPECT_NE(row_of(first, b), nullptr);
    // Without a table box, watchpoints come and go without rows.
    object_free(holder);
    holder = nullptr;
    viewer = nullptr;
    EXPECT_EQ(current_viewer(), nullptr);
    object_method(line(0), S("removewiretap"));
    ASSERT_NE(tap(0), nullptr);
    send(1);
    EXPECT_EQ(wiretap_count(), 2);
}

TEST_F(TapTable, CellsShowTheSenderThePatcherAndTheMessages) {
    t_object *w = tap(0);
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(cell("classname", w), "+");
    EXPECT_EQ(cell("patchername", w), "taps");
    EXPECT_EQ(cell("value", w), "");
    EXPECT_EQ(cell("count", w), "0");
    EXPECT_EQ(cell("history", w), "");
    EXPECT_EQ(cell("number", w), "") << "painted, no text";
    EXPECT_EQ(cell("action", w), "");
    // Each message on the cord: the last one, the count and the atoms
    // before the last one, newest first, at most three.
    struct Case {
        t_symbol *sel;
        std::vector<t_atom_long> atoms;
        const char *value, *count, *history;
    } cases[] = {
        {S("int"), {4}, "4", "1", ""},
        {S("int"), {5}, "5", "2", "4"},
        {S("list"), {6, 7}, "6 7", "3", "6 5 4"},
        {S("int"), {8}, "8", "4", "7 6 5"},
        {S("set"), {9}, "set 9", "5", "set 8 7"},
    };
    for (const Case &k : cases) {
        std::vector<t_atom> av(k.atoms.size());
        for (size_t i = 0; i < av.size(); i++) atom_setlong(&av[i], k.atoms[i]);
        if (k.sel == S("int")) outlet_int(out(), k.atoms[0]);
        else if (k.sel == S("list")) outlet_list(out(), nullptr, static_cast<short>(av.size()), av.data());
        else outlet_anything(out(), k.sel, static_cast<short>(av.size()), av.data());
        EXPECT_EQ(cell("value", w), k.value) << k.value;
        EXPECT_EQ(cell("count", w), k.count) << k.value;
        EXPECT_EQ(cell("history", w), k.history) << k.value;
    }
    // A cell's text is cut to its buffer.
    EXPECT_EQ(cell("history", w, 4), "set");
    EXPECT_EQ(cell("value", w, 2), "s");
    // The title is the one the patcher had when the row was made.
    object_attr_setsym(p, S("title"), S("renamed"));
    EXPECT_EQ(cell("patchername", w), "taps");
}

TEST_F(TapTable, TheNumberMenuOffersTheHistoryOnlyOnceThereIsOne) {
    t_object *w = tap(0);
    ASSERT_NE(make(), nullptr);
    const std::vector<std::string> on = {"Remove Watchpoint", "Show in Patcher", "Reset Count", "-",
                                         "Disable History",   "Clear History",   "Open History in Text Window"};
    Menu m = menu("number", w);
    EXPECT_EQ(m.items, on);
    EXPECT_EQ(m.enabled, (std::vector<int>{1, 1, 1, 0, 1, 0, 0}));
    send(1);
    m = menu("number", w);
    EXPECT_EQ(m.enabled, (std::vector<int>{1, 1, 1, 0, 1, 1, 1}));
    // "Disable History": the item turns into "Enable History" and the
    // history stops changing while the count goes on.
    choose("number", w, 4);
    EXPECT_EQ(wiretap_get_historyon(w), 0);
    m = menu("number", w);
    EXPECT_EQ(m.items[4], "Enable History");
    send(2);
    send(3);
    EXPECT_EQ(cell("count", w), "3");
    EXPECT_EQ(cell("value", w), "3");
    EXPECT_EQ(history_getcount(wiretap_get_history(w)), 1);
    choose("number", w, 4);
    EXPECT_EQ(menu("number", w).items[4], "Disable History");
    // "Clear History" empties it: the history items are off again.
    choose("number", w, 5);
    EXPECT_EQ(history_getcount(wiretap_get_history(w)), 0);
    EXPECT_EQ(menu("number", w).enabled, (std::vector<int>{1, 1, 1, 0, 1, 0, 0}));
    // The action menu names the flags by their value.
    m = menu("action", w);
    EXPECT_EQ(m.items, (std::vector<std::string>{"none", "watch", "break", "break/watch"}));
    EXPECT_EQ(m.enabled, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_TRUE(menu("value", w).items.empty());
    // The cells' components: menus, the number's painted by the box.
    t_atom_long kind = 0, options = 0;
    jdataview_getcellcomponent(viewer->dv, S("number"), row_of(viewer, w), &kind, &options);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(options, 13);
    jdataview_getcellcomponent(viewer->dv, S("action"), row_of(viewer, w), &kind, &options);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(options, 9);
}

// The action menu's choice becomes the flags of the watchpoint and of its
// cord's connection: only a watching cord counts its messages, and only
// the chosen cord changes.
TEST_F(TapTable, TheActionMenuReflagsTheWatchpointAndItsCordAlone) {
    t_object *left = tap(0, 0, 1);
    t_object *right = tap(1, 0, 1);
    ASSERT_NE(make(), nullptr);
    struct Case {
        t_atom_long choice, flags;
        bool counts;
    } cases[] = {{0, 0, false}, {1, 1, true}, {2, 2, false}, {3, 3, true}, {7, 3, true}, {-1, 3, true}};
    t_atom_long right_count = 0;
    for (const Case &k : cases) {
        choose("action", right, k.choice);
        EXPECT_EQ(wiretap_get_flags(right), k.flags) << k.choice;
        t_atom_long n = 0;
        t_atom v;
        jdataview_getcellvalue(viewer->dv, S("action"), row_of(viewer, right), &n, &v);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(atom_getlong(&v), k.flags);
        const t_atom_long before = wiretap_get_count(left);
        send(1);
        if (k.counts) right_count++;
        EXPECT_EQ(wiretap_get_count(right), right_count) << k.choice;
        EXPECT_EQ(wiretap_get_count(left), before + 1) << "the other cord from the outlet still watches";
        EXPECT_EQ(wiretap_get_flags(left), 1);
    }
}

TEST_F(TapTable, ResetAndRemoveFromTheNumberMenu) {
    t_object *w = tap(0);
    t_object *other = tap(1);
    ASSERT_NE(make(), nullptr);
    for (int i = 0; i < 3; i++) send(i);
    // Resetting the count keeps the last message and the history.
    choose("number", w, 2);
    EXPECT_EQ(cell("count", w), "0");
    EXPECT_EQ(cell("value", w), "2");
    EXPECT_EQ(cell("history", w), "1 0");
    // "-" does nothing.
    choose("number", w, 3);
    EXPECT_EQ(wiretap_count(), 2);
    // Removing waits for the queue, then takes the watchpoint from its cord
    // and its row from the table.
    choose("number", w, 0);
    EXPECT_EQ(jpatchline_get_wiretap(line(0)), w);
    ASSERT_TRUE(run_queues_until([&] { return jpatchline_get_wiretap(line(0)) == nullptr; }));
    EXPECT_EQ(listed(), (std::vector<t_atom_long>{wiretap_get_id(other)}));
    // A removal asked for a cord deleted before it runs does nothing more:
    // the removal asked after it, of another cord, finds a sound table.
    t_object *later = tap(2);
    choose("number", other, 0);
    object_free(line(1));
    EXPECT_EQ(listed(), (std::vector<t_atom_long>{wiretap_get_id(later)}));
    choose("number", later, 0);
    ASSERT_TRUE(run_queues_until([&] { return jpatchline_get_wiretap(line(2)) == nullptr; }));
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(wiretap_count(), 0);
}

TEST_F(TapTable, TheWindowRectangleIsAnInvisiblePreference) {
    double before[4];
    default_rect(before);
    t_atom r[4];
    const double set[4] = {12.3, 45.6, 410.0, 330.0};
    for (int i = 0; i < 4; i++) atom_setfloat(r + i, set[i]);
    ASSERT_EQ(preferences_setatoms("tapwindow_rect", 4, r), ZAM_ERR_NONE);
    double now[4];
    default_rect(now);
    for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(now[i], static_cast<float>(set[i]));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(preferences_getatoms("tapwindow_rect", &ac, &av), ZAM_ERR_NONE);
    ASSERT_EQ(ac, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(atom_gettype(av + i), A_FLOAT);
        EXPECT_DOUBLE_EQ(atom_getfloat(av + i), static_cast<float>(set[i]));
    }
    sysmem_freeptr(av);
    // Fewer than four values change nothing.
    ASSERT_EQ(preferences_setatoms("tapwindow_rect", 2, r), ZAM_ERR_NONE);
    default_rect(now);
    EXPECT_DOUBLE_EQ(now[0], static_cast<float>(set[0]));
    t_object *pref = object_attr_get(S("zam")->s_thing, S("tapwindow_rect"));
    ASSERT_NE(pref, nullptr);
    EXPECT_EQ(object_attr_getsym(pref, S("label")), S("Wiretap Window Location"));
    EXPECT_EQ(object_attr_getsym(pref, S("category")), S("Windows"));
    for (int i = 0; i < 4; i++) atom_setfloat(r + i, before[i]);
    preferences_setatoms("tapwindow_rect", 4, r);
}

// ---- The window on a display. ----

// Runs an item of a submenu of a menu of the window's bar: the submenu's
// item highlighted and opened with the Right key, then its item run with
// Return.
void choose_in_submenu(juce::DocumentWindow &window, const char *menu, const char *submenu, const char *item) {
    std::vector<wintest::MenuItemView> items;
    juce::Component *outer = menubartest::open_menu(window, menu, &items, submenu);
    ASSERT_NE(outer, nullptr);
    ASSERT_TRUE(menubartest::highlight(outer, submenu)) << submenu << " was never highlighted";
    juce::Component *inner = nullptr;
    ASSERT_TRUE(wintest::pump_until([&] {
        for (juce::Component *m : wintest::menu_windows())
            if (m != outer) inner = m;
        if (!inner) wintest::key(*outer, juce::KeyPress(juce::KeyPress::rightKey));
        return inner != nullptr && !wintest::menu_items(inner).empty();
    })) << submenu << " did not open";
    wintest::settle(4);
    ASSERT_TRUE(menubartest::highlight(inner, item)) << item << " is not an enabled item of " << submenu;
    wintest::key(*inner, juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(wintest::pump_until([] { return wintest::menu_windows().empty(); })) << "the menu stayed open";
    wintest::settle(4);
}

// Answers the first pop-up menu that shows, from the message loop of the
// menu's own modal loop: records its items, then moves the highlight with
// the Down key, one step a tick, until the item `pick` holds it, and runs
// it with Return; Escape after a hundred ticks without it.
struct KeyChooser : juce::Timer {
    std::string pick;
    std::vector<std::string> texts;
    bool seen = false, done = false;
    int ticks = 0;
    void timerCallback() override {
        auto wins = wintest::menu_windows();
        if (wins.empty() || done) return;
        juce::Component *menu = wins.front();
        const auto items = wintest::menu_items(menu);
        if (!seen) {
            seen = true;
            for (const auto &i : items) texts.push_back(i.text);
            return;
        }
        juce::Component *target = nullptr;
        for (const auto &i : items)
            if (i.text == pick && i.enabled) target = i.comp;
        auto *h = target ? target->getAccessibilityHandler() : nullptr;
        if (h && h->getCurrentState().isFocused()) {
            done = true;
            wintest::key(*menu, juce::KeyPress(juce::KeyPress::returnKey));
        } else if (++ticks > 100) {
            done = true;
            wintest::key(*menu, juce::KeyPress(juce::KeyPress::escapeKey));
        } else {
            wintest::key(*menu, juce::KeyPress(juce::KeyPress::downKey));
        }
    }
};

class TapWindow : public ::testing::Test, protected Cords {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        xtest = std::make_unique<wintest::XTest>();
        ASSERT_TRUE(xtest->ok()) << "the display has no XTEST";
        ASSERT_TRUE(menutest::load_program_interface());
        ASSERT_NO_FATAL_FAILURE(load());
    }
    void TearDown() override {
        if (!gui) return;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        if (t_object *w = window_patcher()) object_free(w);
        for (t_object *ed : wintest::text_windows()) object_free(ed);
        if (t_object *z = S("zam")->s_thing) object_attr_setobj(z, S("activewindow"), nullptr);
        free();
        wintest::settle();
        gui.reset();
    }
    static bool pump(const std::function<bool()> &pred) {
        return wintest::pump_until([&] {
            run_queues();
            return pred();
        });
    }
    // Opens the window and waits until its table shows.
    void open() {
        tapcontroller_show();
        ASSERT_NO_FATAL_FAILURE(wait_shown());
    }
    void wait_shown() {
        ASSERT_TRUE(pump([&] {
            viewer = current_viewer();
            table = viewer ? dynamic_cast<DataViewComponent *>(zam_tableview::first_view(viewer->dv)) : nullptr;
            return window_patcher() && table && table->isShowing() && table->getPeer();
        }));
        wintest::settle(10);
        tw = menubartest::shown_window_of(window_patcher());
        ASSERT_NE(tw, nullptr);
    }
    int rows() { return table ? table->getNumRows() : -1; }
    int column(const char *name) { return static_cast<int>(jdataview_colname2id(viewer->dv, S(name))); }
    int position(t_object *w) { return static_cast<int>(jdataview_row2id(viewer->dv, row_of(viewer, w))); }
    juce::Component *cell(t_object *w, const char *col) {
        return table ? table->getCellComponent(position(w), column(col)) : nullptr;
    }
    // Clicks a menu cell and picks an item of its pop-up menu, again when the
    // menu closed before it was answered, until done() holds.
    bool choose(t_object *w, const char *col, const std::string &pick, const std::function<bool()> &done) {
        for (int attempt = 0; attempt < 4 && !done(); attempt++) {
            juce::Component *c = cell(w, col);
            if (!c) return false;
            xtest->take_focus(*tw);
            KeyChooser k;
            k.pick = pick;
            k.startTimer(40);
            xtest->click_centre(*c);
            pump([&] { return done() || k.done; });
            k.stopTimer();
            if (k.seen) menu = k.texts;
            wintest::settle(4);
        }
        return done();
    }
    // The number cell of a watchpoint as the screen shows it.
    juce::Image disc(t_object *w, const std::string &name) {
        juce::Component *c = cell(w, "number");
        EXPECT_NE(c, nullptr);
        if (!c) return {};
        c->repaint();
        wintest::settle(6);
        return wintest::snapshot_as_shown(*c, name);
    }
    // Pixels of an image within a small distance of a colour.
    static int pixels_like(const juce::Image &img, const Rgb &c, float alpha = 1) {
        const juce::Colour want = juce::Colour(static_cast<juce::uint8>(c.r), static_cast<juce::uint8>(c.g),
                                               static_cast<juce::uint8>(c.b))
                                      .withAlpha(alpha);
        const juce::Colour shown = juce::Colours::white.overlaidWith(want);
        const juce::Rectangle<int> all = img.getBounds();
        return all.getWidth() * all.getHeight() - wintest::pixels_unlike(img, all, shown, 10);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    // Made once the display is known to be there.
    std::unique_ptr<wintest::XTest> xtest;
    t_tapviewer *viewer = nullptr;
    DataViewComponent *table = nullptr;
    juce::DocumentWindow *tw = nullptr;
    std::vector<std::string> menu;
};

TEST_F(TapWindow, TheDebugMenuOpensTheWindowThatFollowsTheWatchpoints) {
    t_object *a = tap(0, 0, 1);
    juce::DocumentWindow *pw = nullptr;
    t_object *pwind = menubartest::show_patcher(p, &pw);
    ASSERT_NE(pw, nullptr);
    object_attr_setobj(S("zam")->s_thing, S("activewindow"), pwind);
    ASSERT_NO_FATAL_FAILURE(choose_in_submenu(*pw, "Options", "Debug", "Watchpoints"));
    ASSERT_NO_FATAL_FAILURE(wait_shown());
    t_object *view = jpatcher_get_firstview(window_patcher());
    ASSERT_NE(view, nullptr);
    t_object *wind = static_cast<t_object *>(object_method(view, S("getwind")));
    EXPECT_EQ(object_attr_getsym(wind, S("title")), S("Watchpoints"));
    EXPECT_EQ(object_attr_getlong(window_patcher(), S("locked")), 1);
    EXPECT_EQ(object_attr_getobj(view, S("owner")), controller());
    EXPECT_EQ(rows(), 1);
    // A new watchpoint shows at once; a removed one leaves.
    t_object *b = tap(1, 0, 2);
    ASSERT_TRUE(pump([&] { return rows() == 2; }));
    t_object *c = tap(2, 0, 3);
    ASSERT_TRUE(pump([&] { return rows() == 3; }));
    object_method(line(1), S("removewiretap"));
    ASSERT_TRUE(pump([&] { return rows() == 2; }));
    EXPECT_EQ(row_of(viewer, b), nullptr);
    // Showing again keeps the one window.
    t_object *before = window_patcher();
    tapcontroller_show();
    wintest::settle(4);
    EXPECT_EQ(window_patcher(), before);
    EXPECT_EQ(rows(), 2);
    (void)a, (void)c;
}

// Each number cell is a disc in the colour of its action; both bits add a
// red dot, dimmer while tracing is off.
TEST_F(TapWindow, NumberDiscsShowTheActionInColour) {
    t_object *w = tap(0, 0, 1);
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        t_atom_long flags;
        Rgb disc;
    } cases[] = {{1, kWatchColour}, {2, kBreakColour}, {0, kOffColour}, {3, kWatchColour}};
    for (const Case &k : cases) {
        wiretap_set_flags(w, k.flags);
        run_queues();
        const juce::Image img = disc(w, "tapwindow_disc_" + std::to_string(k.flags));
        ASSERT_TRUE(img.isValid());
        EXPECT_GT(pixels_like(img, k.disc), 60) << "flags " << k.flags;
        const int white = pixels_like(img, {255, 255, 255});
        const int black = pixels_like(img, {0, 0, 0});
        if (k.flags) {
            EXPECT_GT(white, 3) << "a white number on flags " << k.flags;
        } else {
            EXPECT_GT(black, 3) << "a black number on flags 0";
        }
        if (k.flags == 1) {
            EXPECT_LT(pixels_like(img, kBreakColour), 3) << "no dot without the break bit";
        }
    }
    // Flags 3: the dot in the break colour, at 0.68 while tracing is off,
    // full while it is on.
    const juce::Image dim = disc(w, "tapwindow_disc_3_off");
    const Rgb dimmed{static_cast<int>(kWatchColour.r + (kBreakColour.r - kWatchColour.r) * 0.68),
                     static_cast<int>(kWatchColour.g + (kBreakColour.g - kWatchColour.g) * 0.68),
                     static_cast<int>(kWatchColour.b + (kBreakColour.b - kWatchColour.b) * 0.68)};
    EXPECT_GT(pixels_like(dim, dimmed), 4);
    EXPECT_LT(pixels_like(dim, kBreakColour), 3);
    msg_debug_settrace(1);
    tapcontroller_redraw();
    run_queues();
    const juce::Image bright = disc(w, "tapwindow_disc_3_on");
    msg_debug_settrace(0);
    EXPECT_GT(pixels_like(bright, kBreakColour), 4);
    // The whole table as shown, its rows painted.
    const juce::Image all = wintest::snapshot_as_shown(*table, "tapwindow_table");
    EXPECT_GT(wintest::pixels_unlike(all, all.getBounds(), juce::Colours::white), 50);
}

// A row's menus used with the display's pointer: the choices reach the
// watchpoint and its cord.
TEST_F(TapWindow, RowMenusReflagResetOpenAndRemove) {
    t_object *w = tap(0, 0, 1);
    ASSERT_NO_FATAL_FAILURE(open());
    for (int i = 0; i < 5; i++) send(i);
    ASSERT_EQ(wiretap_get_count(w), 5);
    ASSERT_TRUE(choose(w, "number", "Reset Count", [&] { return wiretap_get_count(w) == 0; })) << menu.size();
    EXPECT_EQ(menu, (std::vector<std::string>{"Remove Watchpoint", "Show in Patcher", "Reset Count",
                                              "Disable History", "Clear History", "Open History in Text Window"}))
        << "the separator is no item";
    // Breaking only: the cord no longer hands its messages over.
    ASSERT_TRUE(choose(w, "action", "break", [&] { return wiretap_get_flags(w) == 2; }));
    EXPECT_EQ(menu, (std::vector<std::string>{"none", "watch", "break", "break/watch"}));
    send(9);
    EXPECT_EQ(wiretap_get_count(w), 0);
    ASSERT_TRUE(choose(w, "action", "break/watch", [&] { return wiretap_get_flags(w) == 3; }));
    send(9);
    EXPECT_EQ(wiretap_get_count(w), 1);
    // The history in a text window titled with the sender's class.
    ASSERT_TRUE(
        choose(w, "number", "Open History in Text Window", [&] { return !wintest::text_windows().empty(); }));
    t_object *ed = wintest::text_windows().front();
    EXPECT_EQ(object_attr_getsym(ed, S("title")), S("Wiretap History (+)"));
    object_free(ed);
    wintest::settle(4);
    // Removing: the watchpoint leaves its cord and its row the table.
    ASSERT_TRUE(choose(w, "number", "Remove Watchpoint", [&] { return jpatchline_get_wiretap(line(0)) == nullptr; }));
    ASSERT_TRUE(pump([&] { return rows() == 0; }));
    EXPECT_EQ(wiretap_count(), 0);
}

TEST_F(TapWindow, TheRectangleAndTheColumnWidthsAreKeptForTheNextWindow) {
    tap(0);
    ASSERT_NO_FATAL_FAILURE(open());
    // A user's widths: one column narrower, one hidden.
    jcolumn_setwidth(jdataview_getnamedcolumn(viewer->dv, S("count")), 40);
    jcolumn_setvisible(jdataview_getnamedcolumn(viewer->dv, S("classname")), 0);
    tw->setBounds(tw->getX() + 40, tw->getY() + 30, 420, 360);
    wintest::settle(10);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(preferences_getatoms("tapwindow_rect", &ac, &av), ZAM_ERR_NONE);
    ASSERT_EQ(ac, 4);
    std::vector<double> shown;
    for (int i = 0; i < 4; i++) shown.push_back(atom_getfloat(av + i));
    sysmem_freeptr(av);
    EXPECT_DOUBLE_EQ(shown[2], 420) << "the open window's rectangle";
    // Closing writes the widths and keeps the rectangle.
    ASSERT_NO_FATAL_FAILURE(menubartest::choose(*tw, "File", "Close"));
    ASSERT_TRUE(pump([] { return window_patcher() == nullptr; }));
    double kept[4];
    default_rect(kept);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(kept[i], shown[static_cast<size_t>(i)], 1) << i;
    t_object *d = nullptr;
    ASSERT_EQ(preferences_readdictionary("tapwindow.zampref", &d), ZAM_ERR_NONE);
    ASSERT_NE(d, nullptr);
    t_atom_long width = -1;
    EXPECT_EQ(dictionary_getlong(d, S("count"), &width), ZAM_ERR_NONE);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(dictionary_getlong(d, S("classname"), &width), ZAM_ERR_NONE);
    EXPECT_EQ(width, 0);
    object_free(d);
    // The next window opens there, with those widths.
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(jcolumn_getwidth(jdataview_getnamedcolumn(viewer->dv, S("count"))), 40);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(viewer->dv, S("classname"))), 0);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(viewer->dv, S("patchername"))), 1);
    EXPECT_NEAR(tw->getWidth(), 420, 2);
    EXPECT_NEAR(tw->getHeight(), 360, 30);
}

} // namespace
