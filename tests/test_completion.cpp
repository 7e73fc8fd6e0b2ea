// Completion of class names typed into object boxes: the program's query
// object "ezquery" answering from the classes registered in the "box"
// namespace (aliases included), the object box's query keeping the names
// that begin with exactly the typed characters, and, on a real window (run
// under xvfb-run), the list below the edited box: inline completion, polite
// completion, the arrow keys, Tab, Return, Space, Escape, Backspace and the
// mouse, and the box that the chosen name makes.
#include "zam_test_support.h"
#include "externals_folder.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/completion/autocompletion.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"
#include "zam/zam.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S(const char *s) { return gensym(s); }
using Names = std::vector<std::string>;

// ---- Box classes to complete to: plain objects with one outlet. ----

struct t_plain {
    // The object header is the first field, so a pointer to this struct is also a pointer to its
    // t_object.
    t_object ob;
};
// One constructor serves all the test classes: it looks up the class by the name it is called
// with, s. It returns null when no class in "box" has that name or when allocation fails, and adds
// the outlet only to a real object.
void *plain_new(t_symbol *s, long, t_atom *) {
    t_class *c = class_findbyname(S("box"), s);
    auto *x = c ? static_cast<t_plain *>(object_alloc(c)) : nullptr;
    if (x) outlet_new(x, nullptr);
    return x;
}
// Registers a box class unless the name is already taken, so calling it again with the same name,
// as a repeated test in one process does, changes nothing.
void add_class(const char *name) {
    if (class_getifloaded(S("box"), S(name))) return;
    t_class *c = class_new(name, as_method(plain_new), nullptr, sizeof(t_plain), nullptr, A_GIMME, 0);
    class_register(S("box"), c);
}

// The classes of these tests, and the program's query object reachable on
// the search path.
void set_up_classes() {
    // Both fixtures call this before each test, but registered classes last for the whole process.
    // The guard matters above all for the alias at the end, which has no check of its own as
    // add_class has.
    static bool done = false;
    if (done) return;
    done = true;
    zamtest::use_externals();
    // The zq names cover a pair that differs only in case and the characters %, _, ' and ?. The
    // two qqm names part at the fourth letter, so typing "qqm" offers both, and one more letter
    // leaves a single name.
    for (const char *n : {"zqkalpha", "zqkAlpha", "zqkbeta", "zq%x", "zq_y", "zq'z", "zq?w", "qqmetro", "qqmtof"})
        add_class(n);
    // Nine names, two more than the seven rows the list shows, so the arrow key test has to
    // scroll.
    for (int i = 1; i <= 9; i++) add_class(("qqlong" + std::to_string(i)).c_str());
    class_alias(class_findbyname(S("box"), S("zqkalpha")), S("zqkgamma"));
}

} // namespace

// The reference pages of the documentation tools, standing in for them in
// this program: "qqmtof" has a digest, no other class has a page.
extern "C" void *object_refpage_get_class_info_fromclassname(t_symbol *name) {
    // The page is built on the first request for "qqmtof" and kept for the rest of the process.
    // Callers get the same dictionary each time and must not free it.
    static t_dictionary *page = nullptr;
    if (!name || name != gensym("qqmtof")) return nullptr;
    if (!page) {
        page = dictionary_new();
        dictionary_appendsym(page, gensym("digest"), gensym("Convert a MIDI note to a frequency"));
    }
    return page;
}

namespace {

// Asks the box for the names matching the typed text. The array of symbols is the caller's to
// free, the symbols are not. With n starting at -1, a box that leaves the outputs alone gives an
// empty list rather than a read through null.
Names box_completions(t_object *b, const char *typed) {
    t_atom_long n = -1;
    t_symbol **names = nullptr;
    object_method(b, S("autocompletion_query"), typed, &n, &names);
    Names out;
    for (t_atom_long i = 0; i < n; i++) out.push_back(names[i]->s_name);
    if (names) sysmem_freeptr(names);
    return out;
}

class CompletionQuery : public ::testing::Test {
protected:
    void SetUp() override {
        set_up_classes();
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(p, nullptr);
        t_object *d = dictionary_new();
        dictionary_appendstring(d, S("text"), "+ 1");
        b = boxtest::make(p, d, "newobj");
        ASSERT_NE(b, nullptr);
    }
    // Only the patcher is freed here, the box is not freed separately. The check covers a SetUp
    // that stopped before p was made.
    void TearDown() override {
        if (p) object_free(p);
    }
    t_object *p = nullptr, *b = nullptr;
};

struct Offer {
    const char *typed;
    Names names;
};

TEST_F(CompletionQuery, OffersTheRegisteredNamesThatBeginWithExactlyTheTypedCharacters) {
    // The expected lists are compared whole, so order counts as much as content. "zqk_" offers
    // nothing because the underscore is literal; as a LIKE wildcard it would have matched
    // "zqkbeta" and the others.
    const Offer cases[] = {
        // In byte order; the typed case is kept exactly.
        {"zqk", {"zqkAlpha", "zqkalpha", "zqkbeta", "zqkgamma"}},
        {"zqka", {"zqkalpha"}},
        {"zqkA", {"zqkAlpha"}},
        // An alias is a name of its own.
        {"zqkg", {"zqkgamma"}},
        {"zqkalpha", {"zqkalpha"}},
        // Characters that a pattern reads specially are literal.
        {"zq%", {"zq%x"}},
        {"zq_", {"zq_y"}},
        {"zq'", {"zq'z"}},
        {"zq?", {"zq?w"}},
        {"zqk_", {}},
        {"zqnothing", {}},
    };
    for (const Offer &c : cases) EXPECT_EQ(box_completions(b, c.typed), c.names) << "typed " << c.typed;
}

TEST_F(CompletionQuery, EmptyTextOffersEveryBoxClassAndNewClassesJoinAtOnce) {
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    // The expected list comes from the namespace itself, because the program registers classes
    // besides those of the tests. Sorting std::string values gives the byte order that the box's
    // answer must have.
    ASSERT_EQ(class_namespace_getclassnames(S("box"), &kc, &kv), 0);
    Names all;
    for (t_atom_long i = 0; i < kc; i++) all.push_back(kv[i]->s_name);
    sysmem_freeptr(kv);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(box_completions(b, ""), all);

    // This query runs before the class exists, so a list of names kept from it would lack
    // "zqlate1" and make the second query fail.
    EXPECT_TRUE(box_completions(b, "zqlate").empty());
    add_class("zqlate1");
    EXPECT_EQ(box_completions(b, "zqlate"), Names{"zqlate1"}) << "no stale list of names";
}

// ---- The query object's statements, asked directly. ----

struct Statement {
    const char *text;
    bool read;   // false: refused with an error and no result
    Names names; // the rows' names, in order
};

TEST_F(CompletionQuery, TheQueryObjectReadsItsOneStatementAndRefusesAnythingElse) {
    auto *q = static_cast<t_object *>(object_new_typed(S("box"), S("ezquery"), 0, nullptr));
    ASSERT_NE(q, nullptr) << "the query object's plug-in is found on the search path";
    const Statement cases[] = {
        {"SELECT name FROM objects WHERE name LIKE 'zqk_eta'", true, {"zqkbeta"}},
        // Keywords and LIKE's letters in any case; a qualified column.
        {"select distinct objects.name from objects where objects.name like 'ZQKB%' order by name", true, {"zqkbeta"}},
        {"SELECT name FROM objects WHERE name LIKE 'zqk%' ORDER BY name DESC;", true,
         {"zqkgamma", "zqkbeta", "zqkalpha", "zqkAlpha"}},
        {"SELECT name FROM objects WHERE name LIKE 'zq!%%' ESCAPE '!' ORDER BY name", true, {"zq%x"}},
        {"SELECT name FROM objects WHERE name LIKE 'zq''%'", true, {"zq'z"}},
        {"SELECT name FROM objects WHERE name LIKE 'zq%w' ORDER BY name ASC", true, {"zq?w"}},
        {"SELECT name FROM objects WHERE name LIKE 'zqnone%'", true, {}},
        {"", false, {}},
        {"DELETE FROM objects", false, {}},
        {"SELECT name FROM files", false, {}},
        {"SELECT rolename FROM objects", false, {}},
        {"SELECT name FROM objects WHERE name LIKE 'open", false, {}},
        {"SELECT name FROM objects WHERE name LIKE 'a' ESCAPE 'ab'", false, {}},
        {"SELECT name FROM objects; DROP TABLE objects", false, {}},
        {"SELECT name FROM objects ORDER BY", false, {}},
    };
    for (const Statement &c : cases) {
        // A capture for each statement keeps the messages apart: a refused statement must post its
        // error, and one that is read must post nothing.
        PostCapture posts;
        t_atom result;
        // The result starts as a symbol, so a query object that leaves it alone is told apart from
        // one that stores a result object. Anything but an object becomes a null r below.
        atom_setsym(&result, S("untouched"));
        object_method(q, S("sqlstring"), c.text, &result);
        auto *r = atom_gettype(&result) == A_OBJ ? static_cast<t_object *>(atom_getobj(&result)) : nullptr;
        if (!c.read) {
            EXPECT_EQ(r, nullptr) << c.text;
            EXPECT_TRUE(posts.contains("ezquery: can't read the query")) << c.text << "\n" << posts.dump();
            continue;
        }
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_EQ(posts.count(), 0u) << posts.dump();
        // The size comes back through object_method's pointer return value, hence the cast to an
        // integer. It has to agree with the number of row atoms that getatoms reports.
        const auto size = reinterpret_cast<t_ptr_int>(object_method(r, S("getsize")));
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        object_method(r, S("getatoms"), &ac, &av);
        ASSERT_EQ(size, ac);
        Names got;
        for (t_atom_long i = 0; i < ac; i++) {
            auto *row = static_cast<t_object *>(atom_getobj(av + i));
            // Column 0 holds the name as a symbol. Asking for column 1 must give null, which shows
            // that "distinct" or a qualified column name adds no column to the row.
            auto *name = static_cast<t_symbol *>(object_method(row, S("getindex"), static_cast<t_ptr_int>(0)));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(object_method(row, S("getindex"), static_cast<t_ptr_int>(1)), nullptr) << "one column";
            got.push_back(name->s_name);
        }
        EXPECT_EQ(got, c.names) << c.text;
    }
    object_free(q);
}

// ---- The list on a real window. ----

// An empty object box, as a new one is, and a box to click away to.
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 600.0, 480.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"\", "
    "\"patching_rect\" : [ 30.0, 40.0, 100.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 300.0, 300.0, 60.0, 22.0 ] } } ] } }";

const juce::ModifierKeys kNoMods;

// Opens the two-box patcher in a real window and edits "obj-1". The helpers look up the box, the
// editor and the list anew on each call, because ending an edit removes them and a kept pointer
// would dangle.
class CompletionWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        // A skip leaves SetUp at once and the test body does not run, but TearDown still does,
        // with the members at their initial values.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        set_up_classes();
        // The two preferences are shared by the whole program, so their values are read before
        // being changed and TearDown puts them back. Polite completion is off and completion on
        // unless a test sets them otherwise before it starts an edit.
        politeWas = preferences_getlong("politeautocompletion");
        autoWas = preferences_getlong("autocompletion");
        preferences_setlong("politeautocompletion", 0);
        preferences_setlong("autocompletion", 1);
        start();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        {
            // Without a usable XTest connection this step is left out, and the tests that use
            // XTest fall back to keys and clicks handed straight to the components.
            wintest::XTest xt;
            if (xt.ok()) xt.focus(*top);
        }
    }
    void TearDown() override {
        preferences_setlong("politeautocompletion", politeWas);
        preferences_setlong("autocompletion", autoWas);
        if (gui) close();
    }

    // Begins editing the empty box, its editor holding the keyboard focus.
    void edit() {
        // The focus arrives through window events, so the helper waits for it. Keys pressed
        // earlier could miss the editor.
        ASSERT_TRUE(pc->beginEditBox(box("obj-1"), nullptr));
        ASSERT_NE(editor(), nullptr);
        ASSERT_TRUE(wintest::pump_until([&] { return editor() && editor()->hasKeyboardFocus(true); }))
            << "the editor takes the keyboard focus";
    }
    TextfieldComponent *tc() {
        BoxComponent *bc = comp("obj-1");
        return bc ? bc->getTextfieldComponent() : nullptr;
    }
    TextfieldTextEditor *editor() { return tc() ? tc()->getTextEditor() : nullptr; }
    AutoCompletionComponent *list() { return tc() ? tc()->getCompletion() : nullptr; }
    // The placeholder equals no text the tests expect, so a lost editor fails a comparison with a
    // readable message instead of crashing.
    std::string text() { return editor() ? editor()->getText().toStdString() : std::string("(no editor)"); }
    // Gives start and length, not start and end: after "qqm" is completed to "qqmetro" it is (3,
    // 4).
    std::pair<int, int> selection() {
        const auto r = editor() ? editor()->getHighlightedRegion() : juce::Range<int>();
        return {r.getStart(), r.getLength()};
    }
    // The list counts as shown only when it exists, its rows are visible and its window is on the
    // desktop and visible. The tests rely on this for closing too, where just one of these may
    // change.
    bool shown() { return list() && list()->listBoxVisible() && list()->isOnDesktop() && list()->isVisible(); }
    Names offered() {
        Names out;
        for (int i = 0; list() && i < list()->getCount(); i++) out.push_back(list()->getName(i)->s_name);
        return out;
    }
    int row() { return list() && list()->getListBox() ? list()->getListBox()->getSelectedRow() : -1; }
    // Names the class of the object now in the box, which tells whether the text left by the edit
    // made the intended object.
    std::string made() {
        t_object *o = box("obj-1") ? jbox_get_object(box("obj-1")) : nullptr;
        return o ? object_classname(o)->s_name : std::string("(none)");
    }

    // Reads the text from the box's own text field, so it also works after the edit has ended and
    // editor() is null. The reader method is looked up by name and may be absent, which gives an
    // empty string.
    std::string boxtext() {
        t_object *tf = box("obj-1") ? jbox_get_textfield(box("obj-1")) : nullptr;
        method m = tf ? zgetfn(tf, S("getptr")) : nullptr;
        const char *t = m ? static_cast<const char *>(m(tf)) : nullptr;
        return t ? t : "";
    }

    // A key delivered to the window's peer, which hands it to the focused
    // editor as the display's key events are.
    void press(const juce::KeyPress &k) {
        // Events are run for a moment after the key, so that the editor and the list have reacted
        // before the caller checks them.
        wintest::key(*top, k);
        wintest::settle(3);
    }
    void type(const char *s) {
        // Each character is its own key press, so completion runs after every letter and the next
        // letter replaces the part just filled in, as with a person typing.
        for (const char *c = s; *c; ++c) press(juce::KeyPress(*c, kNoMods, static_cast<juce::juce_wchar>(*c)));
    }
    // Makes a key that carries no character (the 0), as arrows, Return or Escape do. Keys from
    // type() carry both a code and a character.
    static juce::KeyPress code(int keycode, juce::ModifierKeys m = kNoMods) { return juce::KeyPress(keycode, m, 0); }

    // These are the values TearDown writes back if SetUp skipped before reading the real ones.
    t_atom_long politeWas = 0, autoWas = 1;
};

TEST_F(CompletionWindow, TypingOffersTheNamesAndFillsInTheFirstSelected) {
    ASSERT_NO_FATAL_FAILURE(edit());
    ASSERT_NE(list(), nullptr) << "an object box offers completion";
    EXPECT_FALSE(shown()) << "nothing is offered before typing";
    // Letters typed through the display itself.
    wintest::XTest xt;
    if (xt.ok()) {
        // X key symbols for these letters equal their character codes, so the letters can be
        // passed as they are.
        for (unsigned long k : {'q', 'q', 'm'}) {
            xt.key(k);
            wintest::settle(3);
        }
        // Keys sent through the display arrive later, and the list is already up after the first
        // "q". Waiting for the typed text to be "qqm" makes sure all three letters were handled.
        ASSERT_TRUE(wintest::pump_until([&] { return shown() && list()->getTyped() == "qqm"; })) << text();
    } else {
        type("qqm");
    }
    EXPECT_EQ(offered(), (Names{"qqmetro", "qqmtof"}));
    EXPECT_EQ(row(), 0);
    EXPECT_EQ(text(), "qqmetro");
    EXPECT_EQ(selection(), std::make_pair(3, 4)) << "\"etro\" is selected";
    // The list lies below the editor at its left edge, a row per name.
    const auto ed = editor()->getScreenBounds();
    EXPECT_EQ(list()->getScreenX(), ed.getX());
    EXPECT_EQ(list()->getScreenY(), ed.getBottom() + 4);
    EXPECT_EQ(list()->getWidth(), 200);
    // The two extra pixels are a one-pixel frame above and below the rows, so row i begins at y =
    // 1 + i * row height. The pixel checks below use the same sum.
    EXPECT_EQ(list()->getHeight(), 2 * list()->getRowHeight() + 2);
    EXPECT_TRUE(list()->isAlwaysOnTop());
    EXPECT_FALSE(list()->hasKeyboardFocus(true)) << "the editor keeps the focus";

    // The snapshot: a light grey frame, the first row light blue with its
    // name in black, the second row white.
    const juce::Image img = wintest::snapshot(*list(), "completion_list");
    const int rh = list()->getRowHeight();
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(0, 0), juce::Colours::lightgrey), 8);
    // At x = 150 the pixel lies to the right of these short names, so it shows the bare row
    // colour. The name is looked for between x = 3 and x = 63.
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(150, 1 + rh / 2), juce::Colours::lightblue), 8);
    EXPECT_GT(wintest::pixels_unlike(img, {3, 1, 60, rh}, juce::Colours::lightblue, 96), 5) << "the name is drawn";
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(150, 1 + rh + rh / 2), juce::Colours::white), 8);

    // Typing on replaces the selection and completes again, the list
    // below the editor wherever the window has gone meanwhile.
    top->setTopLeftPosition(top->getScreenX() + 40, top->getScreenY() + 30);
    // ed still holds the bounds from before the move. The window may move only after some events
    // have run, and typing earlier would test the list against the old position.
    ASSERT_TRUE(wintest::pump_until([&] { return editor()->getScreenBounds() != ed; }));
    // The "t" replaces the selected "etro", giving "qqmt". Only "qqmtof" begins so, and its last
    // two characters are filled in and selected from position 4.
    type("t");
    EXPECT_EQ(list()->getScreenPosition(), editor()->getScreenBounds().getBottomLeft().translated(0, 4));
    EXPECT_EQ(text(), "qqmtof");
    EXPECT_EQ(selection(), std::make_pair(4, 2));
    EXPECT_EQ(offered(), Names{"qqmtof"});

    // Return takes it: the box is made of that class.
    press(code(juce::KeyPress::returnKey));
    EXPECT_EQ(pc->getCurrentEditBox(), nullptr);
    EXPECT_EQ(made(), "qqmtof");
}

TEST_F(CompletionWindow, ANameTypedWholeClosesTheListWhenItIsTheOnlyOne) {
    ASSERT_NO_FATAL_FAILURE(edit());
    type("qqmto");
    EXPECT_TRUE(shown());
    EXPECT_EQ(text(), "qqmtof");
    // The "f" replaces the selected "f", so the text stays the same but is now all typed. The only
    // match equals it, leaving nothing to choose or select.
    type("f");
    EXPECT_FALSE(shown());
    EXPECT_EQ(text(), "qqmtof");
    EXPECT_EQ(selection().second, 0);
}

TEST_F(CompletionWindow, ArrowsMoveTheChoiceSevenRowsShowAndTabTakesIt) {
    ASSERT_NO_FATAL_FAILURE(edit());
    type("qql");
    ASSERT_TRUE(shown());
    EXPECT_EQ(list()->getCount(), 9);
    EXPECT_EQ(list()->getHeight(), 7 * list()->getRowHeight() + 2) << "seven rows show, the list scrolls";
    EXPECT_EQ(text(), "qqlong1");
    press(code(juce::KeyPress::upKey));
    EXPECT_EQ(row(), 0) << "Up on the first row does nothing";
    EXPECT_EQ(text(), "qqlong1");
    press(code(juce::KeyPress::downKey));
    EXPECT_EQ(row(), 1);
    EXPECT_EQ(text(), "qqlong2");
    EXPECT_EQ(selection(), std::make_pair(3, 4));
    // From row 1 seven presses reach row 8; the other two must leave the choice there rather than
    // wrap round or clear it.
    for (int i = 0; i < 9; i++) press(code(juce::KeyPress::downKey));
    EXPECT_EQ(row(), 8) << "Down on the last row does nothing";
    EXPECT_EQ(text(), "qqlong9");
    // With true the row's position is measured from the top of the visible list, scrolling
    // included, so a bottom edge within the list's height means the row can be seen.
    EXPECT_TRUE(list()->getListBox()->getRowPosition(8, true).getBottom() <= list()->getListBox()->getHeight())
        << "the chosen row is scrolled into view";
    press(code(juce::KeyPress::upKey));
    EXPECT_EQ(text(), "qqlong8");
    press(code(juce::KeyPress::tabKey));
    EXPECT_EQ(pc->getCurrentEditBox(), nullptr) << "Tab ends the edit";
    EXPECT_EQ(made(), "qqlong8");
}

TEST_F(CompletionWindow, AClickOnARowTakesItsNameAndADoubleClickClosesTheList) {
    ASSERT_NO_FATAL_FAILURE(edit());
    type("qqm");
    ASSERT_TRUE(shown());
    // A click can close the list and delete it, so the list box is held by a pointer that turns
    // null when that happens. It is checked again before the double click.
    juce::Component::SafePointer<juce::ListBox> lb(list()->getListBox());
    const auto second = lb->getRowPosition(1, true).getCentre();
    wintest::XTest xt;
    if (xt.ok()) xt.click_at(lb->localPointToGlobal(second));
    else wintest::click(*lb, second);
    ASSERT_TRUE(wintest::pump_until([&] { return text() == "qqmtof"; })) << text();
    // The click may take the display's focus to the list's window for a
    // moment: the editor has it again once the events have run.
    wintest::settle(10);
    EXPECT_TRUE(wintest::pump_until([&] { return editor() && editor()->hasKeyboardFocus(true); }))
        << "the click leaves the focus in the editor";
    EXPECT_EQ(row(), 1);
    EXPECT_EQ(selection(), std::make_pair(3, 3));
    EXPECT_TRUE(shown()) << "a single click keeps the list";

    ASSERT_NE(lb.getComponent(), nullptr);
    const auto first = lb->getRowPosition(0, true).getCentre();
    // Two clicks on one spot with only a short pause between them count as a double click. They
    // land on the first row, so the text must also change back from "qqmtof" to "qqmetro".
    wintest::click(*lb, first);
    wintest::settle(2);
    wintest::click(*lb, first);
    ASSERT_TRUE(wintest::pump_until([&] { return !shown(); })) << "a double click closes the list";
    EXPECT_EQ(text(), "qqmetro");
    press(code(juce::KeyPress::returnKey));
    EXPECT_EQ(made(), "qqmetro");
}

TEST_F(CompletionWindow, TheClueWindowShowsTheDigestOfTheChosenOrHoveredName) {
    // The pointer stays away from where the list appears.
    {
        wintest::XTest xt;
        if (xt.ok()) xt.move_to({1, 1});
        wintest::settle(4);
    }
    ASSERT_NO_FATAL_FAILURE(edit());
    // The clue is filled beforehand, so the empty heading after typing proves that it was cleared
    // and not merely never set.
    jclue_writetext(0, "before", "anything");
    type("qqm");
    ASSERT_TRUE(shown());
    EXPECT_STREQ(jclue_lasthead(), "") << "qqmetro has no reference page: the clue is cleared";
    press(code(juce::KeyPress::downKey));
    EXPECT_STREQ(jclue_lasthead(), "qqmtof");
    EXPECT_STREQ(jclue_lasttext(), "Convert a MIDI note to a frequency");
    EXPECT_EQ(jclue_lastkind(), 0) << "system text";

    juce::ListBox *lb = list()->getListBox();
    const auto r0 = lb->getRowPosition(0, true), r1 = lb->getRowPosition(1, true);
    wintest::move(*lb, r0.getCentre());
    wintest::settle(2);
    EXPECT_STREQ(jclue_lasthead(), "");
    wintest::move(*lb, r1.getCentre());
    wintest::settle(2);
    EXPECT_STREQ(jclue_lasthead(), "qqmtof") << "hovering a row shows its clue";
    // This text marks the clue. If a move inside the row wrote the clue again, the heading would
    // return to "qqmtof".
    jclue_writetext(0, "meanwhile", "");
    wintest::move(*lb, r1.getCentre().translated(5, 1));
    wintest::settle(2);
    EXPECT_STREQ(jclue_lasthead(), "meanwhile") << "moving within the same row shows nothing again";
    // The pointer also passed over the first row, but the text still shows the second name, which
    // the Down key chose.
    EXPECT_EQ(text(), "qqmtof") << "hovering chooses nothing";
}

TEST_F(CompletionWindow, EscapeAndBackspaceCloseTheListAndTypingOffersAgain) {
    ASSERT_NO_FATAL_FAILURE(edit());
    type("qqm");
    ASSERT_TRUE(shown());
    press(code(juce::KeyPress::escapeKey));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(list()->isOnDesktop());
    EXPECT_EQ(text(), "qqmetro") << "Escape leaves the text";
    EXPECT_NE(pc->getCurrentEditBox(), nullptr) << "and the edit goes on";

    // Clearing the text by program starts the second half afresh; otherwise "qqm" would be typed
    // into the "qqmetro" that Escape left.
    editor()->setText("", false);
    type("qqm");
    ASSERT_TRUE(shown());
    // The selected "etro" goes and "qqm" stays. Two classes still match it, so the closed list
    // shows that Backspace does not ask for an offer.
    press(code(juce::KeyPress::backspaceKey));
    EXPECT_FALSE(shown());
    EXPECT_EQ(text(), "qqm") << "Backspace deletes the filled-in part";
    type("e");
    EXPECT_TRUE(shown()) << "typing offers again";
    EXPECT_EQ(text(), "qqmetro");
    EXPECT_EQ(selection(), std::make_pair(4, 3));

    // Deleting all the text leaves nothing offered, and so does asking
    // for an offer then.
    editor()->selectAll();
    press(code(juce::KeyPress::backspaceKey));
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(shown());
    // An empty query to the box itself answers with every class, as the earlier test shows, so it
    // is the component that must refuse to open a list for empty text.
    comp("obj-1")->showAutocompletion();
    EXPECT_FALSE(shown());
}

TEST_F(CompletionWindow, PoliteCompletionStopsCompletingOnceBackspaceWasPressed) {
    // The preference is set before the edit begins; the Backspace that stops completion counts
    // only for the edit in which it was pressed.
    preferences_setlong("politeautocompletion", 1);
    ASSERT_NO_FATAL_FAILURE(edit());
    type("qqm");
    ASSERT_TRUE(shown()) << "polite completion offers until Backspace";
    EXPECT_EQ(text(), "qqmetro");
    press(code(juce::KeyPress::backspaceKey));
    type("et");
    EXPECT_EQ(text(), "qqmet") << "the typed characters stay as typed";
    EXPECT_FALSE(shown());
    press(code(juce::KeyPress::returnKey));
    // No class is called "qqmet", so the box's text is checked here and not the class of its
    // object.
    EXPECT_EQ(boxtext(), "qqmet") << "the box keeps what was typed";

    // The next edit completes again.
    ASSERT_TRUE(pc->beginEditBox(box("obj-1"), nullptr));
    ASSERT_TRUE(wintest::pump_until([&] { return editor() && editor()->hasKeyboardFocus(true); }));
    // The box still holds "qqmet". With it all selected, the first letter typed replaces it.
    editor()->selectAll();
    type("qqmt");
    EXPECT_TRUE(shown());
    EXPECT_EQ(text(), "qqmtof");
}

TEST_F(CompletionWindow, LeftRightAndCommandKeysNeverQuery) {
    ASSERT_NO_FATAL_FAILURE(edit());
    type("qqm");
    press(code(juce::KeyPress::backspaceKey));
    ASSERT_EQ(text(), "qqm");
    ASSERT_FALSE(shown());
    // Each of these would show the list again if it queried "qqm".
    press(code(juce::KeyPress::leftKey));
    EXPECT_FALSE(shown());
    press(code(juce::KeyPress::rightKey));
    EXPECT_FALSE(shown());
    // This key does carry a character, so only the command modifier can keep it from querying. The
    // End key after it has no modifier and no character.
    press(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 'a'));
    EXPECT_FALSE(shown());
    press(code(juce::KeyPress::endKey));
    EXPECT_FALSE(shown()) << "a key without a character";
    // Up and Down without a list move the caret.
    press(code(juce::KeyPress::upKey));
    EXPECT_FALSE(shown());
    EXPECT_EQ(text(), "qqm");
}

TEST_F(CompletionWindow, SpaceAcceptsTheOfferAtTheEndOfTheText) {
    ASSERT_NO_FATAL_FAILURE(edit());
    type("qqm");
    ASSERT_TRUE(shown());
    // Moving the caret drops the selection and puts it after the first "q". A plain insertion
    // would give "q qmetro"; instead the space must land behind all seven letters, with the caret
    // at 8.
    editor()->setCaretPosition(1);
    press(juce::KeyPress(' ', kNoMods, ' '));
    EXPECT_EQ(text(), "qqmetro ") << "the space goes after the whole text";
    EXPECT_EQ(editor()->getCaretPosition(), 8);
    EXPECT_FALSE(shown());
    type("5");
    EXPECT_EQ(text(), "qqmetro 5");
    EXPECT_FALSE(shown()) << "no class begins with the arguments";
    press(code(juce::KeyPress::returnKey));
    EXPECT_EQ(made(), "qqmetro");
}

TEST_F(CompletionWindow, WithoutThePreferenceNoListIsMade) {
    preferences_setlong("autocompletion", 0);
    ASSERT_NO_FATAL_FAILURE(edit());
    EXPECT_EQ(list(), nullptr);
    // Typing must still reach the editor, with nothing filled in after the three letters.
    type("qqm");
    EXPECT_EQ(text(), "qqm");
}

TEST_F(CompletionWindow, EndingTheEditTakesTheListAway) {
    ASSERT_NO_FATAL_FAILURE(edit());
    type("qqm");
    ASSERT_TRUE(shown());
    // The pointer turns null only when the component is deleted, so this shows that the list is
    // destroyed with the edit and not just hidden. No events are run in between, so it has to
    // happen within endCurrentEdit.
    juce::Component::SafePointer<AutoCompletionComponent> gone(list());
    pc->endCurrentEdit();
    EXPECT_EQ(gone.getComponent(), nullptr);
    EXPECT_EQ(made(), "qqmetro") << "the filled-in name is the box's text";
    for (juce::Component *w : wintest::desktop_windows())
        EXPECT_EQ(dynamic_cast<AutoCompletionComponent *>(w), nullptr) << "no list left on the desktop";
}

} // namespace
