// Text editing of boxes on a real window (run under xvfb-run): a second
// click on a selected object box opens its editor, typed keys reach the box
// at once and grow it, Return, Tab and a click away end the edit, and the
// whole edit is one undoable text entry that retypes the box in place
// (same id, the cords that still fit kept).  Also the Return and Tab rules,
// the box's key filter, one editor at a time, and locking while editing.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"

#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// An object box "+ 1" feeding "- 3", and a third box "* 2".
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 600.0, 480.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 40.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 200.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 30.0, 200.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } } ] } }";

// The key filter the test adds to object boxes: passes keys unchanged
// unless a test asks it to swallow 'x' and turn 'a' into 'b'.
bool g_filtering = false;
// Counts the filter's calls whether or not filtering is on, so a test can tell that keys pass
// through it. SetUp sets it back to 0 because globals outlive a test.
int g_filtered = 0;
// A null answer swallows the key; the 1 is a mere non-null flag and not an address to follow. A
// rewritten key goes back through the pointers, and code and ch are set together so that whichever
// one the editor reads says the same key.
void *keyfilter(t_object *, t_object *, t_atom_long *code, t_atom_long *, t_atom_long *ch) {
    ++g_filtered;
    if (!g_filtering) return reinterpret_cast<void *>(1);
    if (*ch == 'x') return nullptr;
    if (*ch == 'a') *code = *ch = 'b';
    return reinterpret_cast<void *>(1);
}

// How many times the box heard that a menu-like command changed its text.
int g_fromMenu = 0;
// Counts on through a whole test: CutAndUndoKeysTellTheBoxAsTheMenuDoes compares the running total
// after each step, not the calls of that step.
void *textchangedfrommenu(t_object *) {
    ++g_fromMenu;
    return nullptr;
}

const juce::ModifierKeys kNoMods;

// The helpers take box ids instead of pointers and look the box up on each call. That matters
// because ending an edit that changed the text replaces the box and its component, so a pointer
// taken before is no longer good afterwards.
class TextEditWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    // The display is asked for first, since a skip leaves SetUp before any window is started. The
    // two methods have to be in the class before open() creates the boxes of kPatcher.
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        g_filtering = false;
        g_filtered = 0;
        g_fromMenu = 0;
        // Added before any object box exists: a class's method list may
        // move when it grows.
        static bool added = false;
        // The class outlives the fixture, so the methods are added once for the whole process. If
        // the class is not found, the assertion leaves before the flag is set and the next test
        // tries again.
        if (!added) {
            t_class *c = class_findbyname(S_("box"), S_("newobj"));
            ASSERT_NE(c, nullptr);
            class_addmethod(c, reinterpret_cast<method>(&keyfilter), "keyfilter", A_CANT, 0);
            class_addmethod(c, reinterpret_cast<method>(&textchangedfrommenu), "textchangedfrommenu", A_CANT, 0);
            added = true;
        }
        // open() is a helper with its own assertions, and a fatal failure there returns only from
        // the helper. The wrapper makes it stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
    }
    // GoogleTest calls TearDown even after a skip or a failure in SetUp, so close() also has to
    // cope with a window that was not started.
    void TearDown() override {
        close();
    }

    // Null stands for a box without a component, for a component without a text field, and for a
    // box that is not being edited. Tests read it as "no edit open", and type() stops on it.
    TextfieldTextEditor *editor(const char *id) {
        BoxComponent *bc = comp(id);
        TextfieldComponent *tc = bc ? bc->getTextfieldComponent() : nullptr;
        return tc ? tc->getTextEditor() : nullptr;
    }
    // Reads the text the box itself holds, through its text field object, and not what the editor
    // shows. Comparing it with editor(id)->getText() tells whether a change has travelled from the
    // editor to the box. Anything not found gives "", which makes an expectation fail instead of
    // crashing the run.
    std::string text(const char *id) {
        t_object *tf = box(id) ? jbox_get_textfield(box(id)) : nullptr;
        method m = tf ? zgetfn(tf, S_("getptr")) : nullptr;
        const char *t = m ? static_cast<const char *>(m(tf)) : nullptr;
        return t ? t : "";
    }
    // Returns a copy, so a rect taken before typing keeps its values while the box grows.
    t_rect rect(const char *id) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(box(id), &r);
        return r;
    }
    // Counts the commands on the undo stack of the history's current context. This is the
    // patcher's history, not the editor's own; a controller without a history or a stack reads as
    // 0, the same as nothing recorded.
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    // Compares the boxes at both ends but not the outlet and inlet numbers. The ids are looked up
    // anew, so the cord is also found when it leads to the box that took the old one's place.
    bool cord_from_1_to_3() {
        for (t_object *l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l))
            if (jpatchline_get_box1(l) == box("obj-1") && jpatchline_get_box2(l) == box("obj-3")) return true;
        return false;
    }
    // Looks the component up by id, so after a retype it asks about the new one. A box without a
    // component counts as not selected.
    bool selected(const char *id) {
        BoxComponent *bc = comp(id);
        return bc && pc->getBoxSelection().isSelected(bc);
    }

    // Keys go to the box's editor as the window would deliver them to it;
    // the editor reports text changes through the message loop.
    void key(const char *id, const juce::KeyPress &k) {
        // The key is handed straight to the editor, so the test does not depend on keyboard focus.
        // With no editor open it is dropped without a failure, which is why tests assert that the
        // edit has begun.
        if (TextfieldTextEditor *ed = editor(id)) ed->keyPressed(k);
        wintest::settle(2);
    }
    // The editor is looked up before each character because a key may end the edit. Each char
    // becomes one key press and settles by itself, so "45" makes two changes; text has to be
    // ASCII, as a longer UTF-8 sequence would be split into bytes.
    void type(const char *id, const char *s) {
        for (const char *c = s; *c; ++c) {
            if (!editor(id)) return;
            key(id, juce::KeyPress(*c, kNoMods, static_cast<juce::juce_wchar>(*c)));
        }
    }
    // The text character is 0, so the editor has to recognise Return by its key code and
    // modifiers.
    static juce::KeyPress ret(bool shift = false) {
        return juce::KeyPress(juce::KeyPress::returnKey,
                              shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : kNoMods, 0);
    }
    static juce::KeyPress tab() { return juce::KeyPress(juce::KeyPress::tabKey, kNoMods, 0); }

    // Goes from canvas units to whole world pixels, then to the top component's coordinates, which
    // is where the peer's mouse events are placed.
    juce::Point<float> at(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    // The modifiers are stored in JUCE's global state as well as passed along, since code that
    // handles the event may ask either one. Each event moves the clock on by 20 ms, so a press and
    // its release are close together in time.
    void send(double cx, double cy, bool down) {
        juce::ModifierKeys mods = down ? kNoMods.withFlags(juce::ModifierKeys::leftButtonModifier) : kNoMods;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(cx, cy), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 20;
    }
    // The extra second keeps two clicks from being taken as a double click: the presses of
    // successive clicks lie 1000 + 3 * 20 = 1060 ms apart. The first event, with no button down,
    // brings the pointer to the place before the press.
    void click(double cx, double cy) {
        clock += 1000;
        send(cx, cy, false);
        send(cx, cy, true);
        send(cx, cy, false);
        wintest::settle(2);
    }
    // Selecting the box, then clicking it again, opens its editor.
    void open_by_clicks(double cx, double cy) {
        click(cx, cy);
        click(cx, cy);
    }

    // Event time in milliseconds, moved only by send() and click(). Whether two clicks belong
    // together therefore does not depend on how fast the machine runs the test.
    juce::int64 clock = juce::Time::currentTimeMillis();
};

TEST_F(TextEditWindow, RetypingIsOneUndoableEntryThatKeepsTheIdAndTheCordsThatFit) {
    // The point lies inside obj-1, which covers x from 30 to 70 and y from 40 to 62.
    open_by_clicks(45, 50);
    BoxComponent *first = comp("obj-1");
    ASSERT_NE(editor("obj-1"), nullptr) << "a click on the selected box edits it";
    EXPECT_TRUE(first->isEditing());
    EXPECT_EQ(pc->getCurrentEditBox(), box("obj-1"));
    EXPECT_FALSE(selected("obj-1")) << "the edited box is not selected";
    EXPECT_EQ(editor("obj-1")->getText(), "+ 1");

    const t_rect before = rect("obj-1");
    // A SafePointer turns null when its component is deleted, so the test can see that the
    // component went away without touching freed memory. The plain pointer first must not be used
    // after Return.
    juce::Component::SafePointer<BoxComponent> old(first);
    // With the whole text selected, the first typed character replaces "+ 1" instead of being
    // added to it.
    editor("obj-1")->selectAll();
    type("obj-1", "+ 1000000 2000000");
    EXPECT_EQ(text("obj-1"), "+ 1000000 2000000") << "every keystroke reaches the box";
    EXPECT_GT(rect("obj-1").width, before.width) << "the box grows while typing";
    EXPECT_EQ(undo_steps(), 0) << "nothing is recorded before the edit ends";

    key("obj-1", ret());
    EXPECT_EQ(pc->getCurrentEditBox(), nullptr);
    ASSERT_NE(box("obj-1"), nullptr) << "the retyped box keeps its id";
    EXPECT_EQ(old.getComponent(), nullptr) << "the old box and its component are gone";
    EXPECT_EQ(text("obj-1"), "+ 1000000 2000000");
    EXPECT_TRUE(cord_from_1_to_3()) << "the cord from outlet 0 still fits";
    EXPECT_TRUE(selected("obj-1")) << "Return selects the box found again by its moniker";
    EXPECT_EQ(undo_steps(), 1) << "the edit is one entry";

    // This is the patcher's undo, run after the edit has ended. It takes back the whole entry at
    // once, not a single keystroke.
    jpatchercontroller_undo(ctl);
    wintest::settle(2);
    ASSERT_NE(box("obj-1"), nullptr);
    EXPECT_EQ(text("obj-1"), "+ 1");
    EXPECT_TRUE(cord_from_1_to_3()) << "undo restores the old box with its cord";
}

TEST_F(TextEditWindow, TheBoxFollowsTheWrappedTextWhileTypingHeightBothWaysWidthOnlyUp) {
    t_object *tf = jbox_get_textfield(box("obj-1"));
    object_attr_setchar(tf, S_("autofixwidth"), 0); // wrap at the box's own width
    const t_rect start = rect("obj-1");
    ASSERT_TRUE(comp("obj-1")->beginEdit(nullptr));
    // Index 3 is the end of "+ 1", so the typed text is appended. Setting the caret also drops a
    // selection that the first key would otherwise replace.
    editor("obj-1")->setCaretPosition(3);
    type("obj-1", " 22 333 4444 55555");
    const t_rect grown = rect("obj-1");
    EXPECT_GT(grown.height, start.height) << "the wrapped text takes more lines";
    EXPECT_GE(grown.width, start.width);
    // The typed " 22 333 4444 55555" has 3 + 4 + 5 + 6 = 18 characters, so 18 backspaces lead
    // exactly back to "+ 1".
    for (int i = 0; i < 18; i++) key("obj-1", juce::KeyPress(juce::KeyPress::backspaceKey));
    EXPECT_EQ(text("obj-1"), "+ 1");
    const t_rect shrunk = rect("obj-1");
    EXPECT_LT(shrunk.height, grown.height) << "the height shrinks with the text";
    EXPECT_GT(shrunk.height, 0);
    EXPECT_EQ(shrunk.width, grown.width) << "the width never shrinks while typing";
    comp("obj-1")->endEdit();
}

TEST_F(TextEditWindow, EditCommandsWorkOnlyWhileEditing) {
    BoxComponent *bc = comp("obj-2");
    EXPECT_FALSE(bc->insertText("x"));
    EXPECT_FALSE(bc->canSelectAllTextEditing());
    bc->menu_clear(); // nothing to clear: no editor, no crash
    EXPECT_EQ(text("obj-2"), "* 2");

    ASSERT_TRUE(bc->beginEdit(nullptr));
    EXPECT_TRUE(bc->canSelectAllTextEditing());
    // Moving the caret clears any selection that beginning the edit may have made, so the next
    // check starts with nothing highlighted.
    bc->setTextCaretPosition(0);
    EXPECT_FALSE(bc->canCutOrCopyTextEditing()) << "nothing selected";
    // Start 2 with length -1 in "* 2" covers index 2 to the end, which is the single character
    // "2".
    bc->setTextHighlightedRegion(2, -1);
    EXPECT_TRUE(bc->canCutOrCopyTextEditing());
    EXPECT_EQ(editor("obj-2")->getHighlightedText(), "2") << "a negative length runs to the end";
    bc->menu_clear();
    wintest::settle(2);
    EXPECT_EQ(editor("obj-2")->getText(), "* ");
    EXPECT_EQ(text("obj-2"), "* ") << "the command's change reaches the box";
    // The editor holds "* " at this point. Had the insertion gone in at the caret, the text would
    // read "* - 7"; it becomes "- 7" with the caret behind its three characters.
    ASSERT_TRUE(bc->insertText("- 7"));
    wintest::settle(2);
    EXPECT_EQ(editor("obj-2")->getText(), "- 7") << "an insertion replaces the text";
    EXPECT_EQ(editor("obj-2")->getCaretPosition(), 3);
    bc->menu_selectall();
    EXPECT_EQ(editor("obj-2")->getHighlightedText(), "- 7");
    bc->endEdit();
    EXPECT_EQ(text("obj-2"), "- 7");
    // Clearing and inserting were two changes in the editor, yet the patcher's history gets one
    // entry when the edit ends.
    EXPECT_EQ(undo_steps(), 1);
}

TEST_F(TextEditWindow, AClickAwayCommitsAndAnEditWithoutTypingRecordsNothing) {
    ASSERT_TRUE(comp("obj-2")->beginEdit(nullptr));
    ASSERT_NE(editor("obj-2"), nullptr);
    // Empty canvas: the boxes reach no further than x = 260 and y = 222.
    click(400, 300);
    EXPECT_FALSE(comp("obj-2")->isEditing());
    EXPECT_EQ(undo_steps(), 0) << "nothing typed: no entry";
    EXPECT_EQ(text("obj-2"), "* 2");

    ASSERT_TRUE(comp("obj-2")->beginEdit(nullptr));
    editor("obj-2")->setCaretPosition(3);
    type("obj-2", "0");
    click(400, 300);
    EXPECT_EQ(pc->getCurrentEditBox(), nullptr);
    ASSERT_NE(box("obj-2"), nullptr);
    EXPECT_EQ(text("obj-2"), "* 20");
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_FALSE(selected("obj-2")) << "only Return selects the box";
}

// Every case begins with the caret behind "* 2". The inserted column is looked at only where the
// key does not end the edit, and there it is the text expected right after "* 2".
TEST_F(TextEditWindow, ReturnAndTabRules) {
    struct Case {
        const char *name;
        char wantsreturn, wantstab;
        juce::KeyPress k;
        bool ends;
        const char *inserted;
    } cases[] = {
        {"Return ends", 0, 0, ret(), true, ""},
        {"Shift-Return breaks the line", 0, 0, ret(true), false, "\n"},
        {"Return wanted breaks the line", 1, 0, ret(), false, "\n"},
        {"Shift-Return ends when Return is wanted", 1, 0, ret(true), true, ""},
        {"Tab ends", 0, 0, tab(), true, ""},
        {"Tab wanted is a character", 0, 1, tab(), false, "\t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fetched again in each round, as the round before may have replaced the box. Both
        // attributes are set each time, so neither an earlier case nor the defaults of a new box
        // decide the outcome.
        t_object *tf = jbox_get_textfield(box("obj-2"));
        object_attr_setchar(tf, S_("wantsreturn"), c.wantsreturn);
        object_attr_setchar(tf, S_("wantstab"), c.wantstab);
        // Return selects the box it leaves. Clearing the selection keeps an earlier Return round
        // from being mistaken for the Tab round selecting the box.
        pc->getBoxSelection().deselectAll();
        ASSERT_TRUE(comp("obj-2")->beginEdit(nullptr));
        ASSERT_NE(editor("obj-2"), nullptr);
        editor("obj-2")->setCaretPosition(3);
        key("obj-2", c.k);
        EXPECT_EQ(comp("obj-2")->isEditing(), !c.ends);
        if (!c.ends) {
            EXPECT_EQ(editor("obj-2")->getText().toStdString(), std::string("* 2") + c.inserted);
            // The next round expects to start from "* 2" again, although this one left a line feed
            // or a tab behind it. The rounds therefore rely on the entered text coming back
            // without trailing white space.
            comp("obj-2")->endEdit();
        }
        if (c.ends && c.k.getKeyCode() == juce::KeyPress::tabKey) {
            EXPECT_FALSE(selected("obj-2"));
        }
        ASSERT_NE(box("obj-2"), nullptr);
    }
}

TEST_F(TextEditWindow, TheKeyFilterSwallowsOrRewritesKeys) {
    ASSERT_TRUE(comp("obj-2")->beginEdit(nullptr));
    editor("obj-2")->setCaretPosition(3);
    g_filtering = true;
    type("obj-2", "xa");
    EXPECT_GT(g_filtered, 0) << "the box's filter sees the keys";
    EXPECT_EQ(editor("obj-2")->getText(), "* 2b") << "'x' swallowed, 'a' rewritten to 'b'";
    EXPECT_EQ(text("obj-2"), "* 2b");
    g_filtering = false;
}

TEST_F(TextEditWindow, OneEditorAtATimeAndLockingEndsTheEdit) {
    ASSERT_TRUE(comp("obj-1")->beginEdit(nullptr));
    // obj-1 was not typed into, so closing its edit does not replace it and the check below asks
    // the same box.
    ASSERT_TRUE(comp("obj-2")->beginEdit(nullptr));
    EXPECT_FALSE(comp("obj-1")->isEditing()) << "beginning an edit ends the other box's edit";
    EXPECT_TRUE(comp("obj-2")->isEditing());
    EXPECT_EQ(pc->getCurrentEditBox(), box("obj-2"));

    editor("obj-2")->setCaretPosition(3);
    type("obj-2", "5");
    // The lock is set on the view while the "5" has reached the box but is not yet entered as an
    // edit.
    object_attr_setchar(v, S_("locked"), 1);
    wintest::settle(2);
    EXPECT_EQ(pc->getCurrentEditBox(), nullptr) << "locking the view ends the edit";
    ASSERT_NE(box("obj-2"), nullptr);
    EXPECT_EQ(text("obj-2"), "* 25") << "the typed text is entered, not lost";
    EXPECT_FALSE(comp("obj-2")->isEditing());
}

// The edit keeps its own history: each change told is a step that the
// menu's commands and Command-Z / Command-Shift-Z undo and redo, and the
// commands' enablers read it; a change undoes the redo steps.
TEST_F(TextEditWindow, TheEditsHistoryUndoesAndRedoesTypedSteps) {
    // This pointer stays good until endEdit() near the end, because typing, undo and redo change
    // the text without replacing the box.
    BoxComponent *bc = comp("obj-2");
    EXPECT_FALSE(bc->canUndoTextEditing()) << "not editing: nothing to undo";
    ASSERT_TRUE(bc->beginEdit(nullptr));
    EXPECT_FALSE(bc->canUndoTextEditing());
    EXPECT_FALSE(bc->canRedoTextEditing());
    editor("obj-2")->setCaretPosition(3);
    // Makes two steps in the edit's history: "* 2" to "* 24", then "* 24" to "* 245".
    type("obj-2", "45");
    EXPECT_TRUE(bc->canUndoTextEditing());
    EXPECT_FALSE(bc->canRedoTextEditing());

    const juce::KeyPress undoKey('z', juce::ModifierKeys(juce::ModifierKeys::commandModifier), 0);
    const juce::KeyPress redoKey('z', juce::ModifierKeys(juce::ModifierKeys::commandModifier |
                                                         juce::ModifierKeys::shiftModifier), 0);
    // The steps run in order, each from the state the one before left. The third asks for an undo
    // with nothing left to undo: the text stays "* 2" and the redo steps have to survive it.
    struct Step {
        const char *how;
        std::string text;
        bool canUndo, canRedo;
    } steps[] = {
        {"menu undo", "* 24", true, true},  {"key undo", "* 2", false, true}, {"key undo", "* 2", false, true},
        {"menu redo", "* 24", true, true}, {"key redo", "* 245", true, false},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.how);
        const std::string how = st.how;
        if (how == "menu undo") bc->menu_undo();
        else if (how == "menu redo") bc->menu_redo();
        else key("obj-2", how == "key undo" ? undoKey : redoKey);
        wintest::settle(2);
        EXPECT_EQ(editor("obj-2")->getText().toStdString(), st.text);
        EXPECT_EQ(text("obj-2"), st.text) << "the box hears the restored text";
        EXPECT_EQ(bc->canUndoTextEditing(), st.canUndo);
        EXPECT_EQ(bc->canRedoTextEditing(), st.canRedo);
    }
    // Goes back from "* 245" to "* 24", which leaves the "5" as a redo step. Typing "7" must then
    // give "* 247" and drop that step.
    bc->menu_undo();
    wintest::settle(2);
    type("obj-2", "7");
    EXPECT_EQ(text("obj-2"), "* 247");
    EXPECT_FALSE(bc->canRedoTextEditing()) << "a new change ends the redo steps";
    bc->endEdit(); // retypes the box: its component is a new one
    ASSERT_NE(comp("obj-2"), nullptr);
    EXPECT_FALSE(comp("obj-2")->canUndoTextEditing());
}

// Text typed into a box is entered when its view is hidden or asked
// whether it may close, and when the edit ends before the editor has told
// its last change.
TEST_F(TextEditWindow, TypedTextIsEnteredWhenTheViewHidesOrIsAskedToClose) {
    // The second round goes on from the text of the first: "* 2" becomes "* 21", then "* 211". The
    // history grows along with it, hence the check for at least one entry.
    for (const char *msg : {"okclose", "hidewindow"}) {
        SCOPED_TRACE(msg);
        ASSERT_TRUE(comp("obj-2")->beginEdit(nullptr));
        editor("obj-2")->setCaretPosition(editor("obj-2")->getTotalNumChars());
        type("obj-2", "1");
        const std::string want = text("obj-2");
        if (std::string(msg) == "okclose") {
            // okclose writes its answer through this pointer. The test leaves the answer alone and
            // checks only that being asked ends the edit.
            short code = 0;
            object_method(v, S_("okclose"), nullptr, &code);
        } else {
            object_method(v, S_("hidewindow"));
        }
        wintest::settle(2);
        EXPECT_EQ(pc->getCurrentEditBox(), nullptr) << "the edit ended";
        ASSERT_NE(box("obj-2"), nullptr);
        EXPECT_EQ(text("obj-2"), want);
        EXPECT_GE(undo_steps(), 1) << "entered as a text entry";
        // Shows the view again, so that the next round finds a visible box to edit.
        object_method(v, S_("vis"));
        wintest::settle(5);
    }
    // A change still on its way when the edit ends.
    ASSERT_TRUE(comp("obj-1")->beginEdit(nullptr));
    editor("obj-1")->setCaretPosition(editor("obj-1")->getTotalNumChars());
    // Put into the editor directly and without settling, so the change notice is still waiting in
    // the message loop. endEdit() has to take the text from the editor itself to get "+ 10".
    editor("obj-1")->insertTextAtCaret("0");
    comp("obj-1")->endEdit();
    wintest::settle(2);
    EXPECT_EQ(text("obj-1"), "+ 10") << "not lost";
}

// Cutting and undoing with the keys inside the editor are told to the box
// as the menu's commands are; typing and a cut of nothing are not.
TEST_F(TextEditWindow, CutAndUndoKeysTellTheBoxAsTheMenuDoes) {
    ASSERT_TRUE(comp("obj-2")->beginEdit(nullptr));
    const juce::ModifierKeys cmd(juce::ModifierKeys::commandModifier);
    // told is the expected running total of g_fromMenu, so it stays at 0 for typing and for the
    // empty cut, then goes to 1 with the cut and 2 with the undo.
    struct Step {
        const char *what;
        juce::KeyPress key;
        int told;
        std::string text;
    } steps[] = {
        {"typing", juce::KeyPress('9', kNoMods, '9'), 0, "* 29"},
        {"cut of nothing", juce::KeyPress('x', cmd, 0), 0, "* 29"},
        {"cut", juce::KeyPress('x', cmd, 0), 1, "* "},
        {"undo", juce::KeyPress('z', cmd, 0), 2, "* 29"},
    };
    editor("obj-2")->setCaretPosition(3);
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        // The step's name decides whether something is selected: both cuts send the same key. The
        // range 2 to 4 leaves out its end and covers "29" in "* 29", so the cut leaves "* ".
        if (std::string(st.what) == "cut") editor("obj-2")->setHighlightedRegion({2, 4});
        key("obj-2", st.key);
        EXPECT_EQ(g_fromMenu, st.told);
        EXPECT_EQ(editor("obj-2")->getText().toStdString(), st.text);
    }
}

} // namespace
