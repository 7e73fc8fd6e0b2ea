// The patcher view's commands and the editor's keys in a real window (run
// under xvfb-run): what the menus show (enabled states and the undo and
// help item texts) as the selection and the undo stack change, commands
// from the menu bar and from their shortcuts, the owner taking a command
// first, the notifications routed to the editor; the keys of an unlocked
// editor (arrows nudging by one unit or the grid, Delete and Backspace,
// Tab, Return and typing into a selected box, single-key commands) and the
// report of presses and releases.
#include "patcher_window.h"
#include "program_interface.h"
#include "temp_folder.h"
#include "zam_test_support.h"

#include "jpatcherlib/editor/frame/findcomponent.h"
#include "jpatcherlib/editor/frame/patcherframe.h"
#include "jpatcherlib/editor/viewport/patcherviewport.h"
#include "jpatcherlib/menus/sysmenu_internal.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_clipboard.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_patcherview_insert.h"
#include "zam/zam_prefs.h"

#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 600.0, 480.0 ], \"locked\" : 0, "
    "\"gridsize\" : [ 15.0, 15.0 ], \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 40.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 200.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 30.0, 200.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } } ] } }";

void load_interface() { ASSERT_TRUE(menutest::load_program_interface()); }
using menutest::item_of;

class ViewCommandsWindow : public ::testing::Test, public wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        ASSERT_NO_FATAL_FAILURE(load_interface());
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        object_attr_setobj(S_("zam")->s_thing, S_("activewindow"), x->window);
        focus();
    }
    void TearDown() override {
        if (t_object *zam = S_("zam")->s_thing) object_attr_setobj(zam, S_("activewindow"), nullptr);
        preferences_setlong("autoboxedit_patching", 0);
        close();
    }
    void focus() {
        wintest::XTest xt;
        if (xt.ok()) xt.focus(*top);
        pc->getPatcherContentComponent()->grabKeyboardFocus();
        wintest::pump_until([&] { return pc->getPatcherContentComponent()->hasKeyboardFocus(true); });
    }
    // The view's answer when a menu asks for the command.
    t_atom_long enabled(const char *command) {
        t_atom_long handled = 0;
        return reinterpret_cast<t_ptr_int>(object_method(v, S_("updatecommand"), S_(command), &handled));
    }
    // The command's item text in its menu, after the view was asked.
    std::string text(const char *command) {
        enabled(command);
        t_jmenuitem *it = item_of(command);
        if (!it) return "(no item)";
        char buf[256] = "";
        sysmenu_gettext(it->i_menu->m_native, it->i_position, buf);
        return buf;
    }
    // Runs the command's menu item for the window as a chosen item does.
    void choose(const char *command) {
        t_jmenuitem *it = item_of(command);
        ASSERT_NE(it, nullptr) << command;
        jmenu_process(it->i_id, x->window);
        wintest::settle(2);
    }
    void press(const juce::KeyPress &k) {
        wintest::key(*pc->getPatcherContentComponent(), k);
        wintest::settle(2);
    }
    void select(std::initializer_list<const char *> ids) {
        pc->getBoxSelection().deselectAll();
        pc->getLineSelection().deselectAll();
        for (const char *id : ids) pc->getBoxSelection().addToSelection(comp(id));
    }
    t_rect rect(const char *id) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(box(id), &r);
        return r;
    }
    t_atom_long nboxes() { return object_attr_getlong(p, S_("count")); }
    t_atom_long ncords() {
        t_atom_long n = 0;
        for (t_object *l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) n++;
        return n;
    }
};

// What the Edit menu offers follows the selection and the undo stack:
// nothing selected, no copying or clearing and a plain "Undo"; after a
// move, "Undo Move box" until it is undone from the menu, then "Redo Move
// box"; Select All from the menu selects every box.
TEST_F(ViewCommandsWindow, EditItemsFollowTheSelectionAndTheUndoStack) {
    EXPECT_EQ(enabled("copy"), 0);
    EXPECT_EQ(enabled("clr"), 0);
    EXPECT_EQ(enabled("dup"), 0);
    EXPECT_NE(enabled("selectall"), 0);
    EXPECT_EQ(enabled("undo"), 0);
    EXPECT_EQ(text("undo"), "Undo");
    EXPECT_EQ(enabled("redo"), 0);
    EXPECT_EQ(text("redo"), "Redo");

    choose("selectall");
    EXPECT_EQ(pc->boxselectcount(), 3);
    EXPECT_EQ(enabled("copy"), 3);
    EXPECT_NE(enabled("clr"), 0);

    select({"obj-2"});
    const double x0 = rect("obj-2").x;
    press(juce::KeyPress(juce::KeyPress::rightKey));
    EXPECT_EQ(rect("obj-2").x, x0 + 1);
    EXPECT_NE(enabled("undo"), 0);
    EXPECT_EQ(text("undo"), "Undo Move box");
    choose("undo");
    EXPECT_EQ(rect("obj-2").x, x0);
    EXPECT_EQ(text("undo"), "Undo");
    EXPECT_NE(enabled("redo"), 0);
    EXPECT_EQ(text("redo"), "Redo Move box");
    choose("redo");
    EXPECT_EQ(rect("obj-2").x, x0 + 1);

    // A locked view offers no selection editing.
    object_attr_setlong(v, S_("locked"), 1);
    EXPECT_EQ(enabled("selectall"), 0);
    EXPECT_EQ(enabled("paste"), 0) << "no focused box takes bpaste";
    EXPECT_EQ(enabled("undo"), 0);
}

// The shortcuts of the menu bar run their commands for the front window:
// Ctrl+A selects all, Ctrl+Backspace clears, Ctrl+Z and Ctrl+Shift+Z undo
// and redo; a shortcut of a disabled command does nothing.
TEST_F(ViewCommandsWindow, MenuShortcutsRunTheirCommandsWhenEnabled) {
    const t_atom_long boxes = nboxes();
    press(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(nboxes(), boxes) << "nothing to undo";
    press(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(pc->boxselectcount(), 3);
    select({"obj-2"});
    press(juce::KeyPress(juce::KeyPress::backspaceKey, juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(nboxes(), boxes - 1);
    EXPECT_EQ(box("obj-2"), nullptr);
    press(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(nboxes(), boxes);
    ASSERT_NE(box("obj-2"), nullptr);
    press(juce::KeyPress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ(nboxes(), boxes - 1);
}

// The help items name the one selected box ("Open + Help"), or show the
// plain label, disabled, with nothing selected; reference pages and
// queries, which open nothing here, stay off, as do removing every
// watchpoint and saving a prototype.
TEST_F(ViewCommandsWindow, HelpTextsAndCommandsWithNothingBehindThemStayOff) {
    EXPECT_EQ(enabled("help"), 0);
    EXPECT_EQ(text("help"), "Help");
    select({"obj-1"});
    EXPECT_EQ(enabled("help"), 1);
    EXPECT_EQ(text("help"), "Open + Help");
    EXPECT_EQ(enabled("reference"), 0);
    EXPECT_EQ(text("reference"), "Open + Reference");
    for (const char *c : {"queryselected", "removeallwiretaps", "saveprototype", "tracestep"})
        EXPECT_EQ(enabled(c), 0) << c;
}

// The Help command opens the selected box's help patcher, found by its
// class name on the search path; a class without one is reported.
TEST_F(ViewCommandsWindow, HelpOpensTheHelpPatcherOfTheSelectedBox) {
    TempFolder dir{"zam_vchelp"};
    dir.write("+.zamhelp", "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 50.0, 200.0, 120.0 ], "
                           "\"boxes\" : [ ] } }");
    const short saved = path_getdefault();
    path_setdefault(dir.path(), 0);
    select({"obj-1"});
    choose("help");
    t_object *help = jpatcher_windowalreadyopen("+.zamhelp", dir.path());
    EXPECT_NE(help, nullptr);
    select({"obj-2"});
    PostCapture cap;
    choose("help");
    EXPECT_TRUE(cap.has("*: no help file found")) << cap.dump();
    path_setdefault(saved, 0);
    if (help) object_free(help);
    wintest::settle();
}

// Paste follows what the clipboard holds: plain text pastes only into a
// box being edited; a copied box pastes onto the canvas but not into an
// edited box, although the copy is also text; paste replace wants one box
// on the clipboard and a box selected.
TEST_F(ViewCommandsWindow, PasteFollowsTheClipboardAndTextEditing) {
    clipboard_setsystem(0);
    clipboard_settext("hello");
    EXPECT_EQ(enabled("paste"), 0);
    EXPECT_EQ(enabled("pastereplace"), 0);
    ASSERT_TRUE(pc->beginEditBox(box("obj-2"), nullptr));
    EXPECT_EQ(enabled("paste"), 1);
    EXPECT_EQ(enabled("clr"), 1);
    pc->endEditBox();
    select({"obj-1"});
    choose("copy");
    EXPECT_NE(enabled("paste"), 0);
    EXPECT_EQ(enabled("pastereplace"), 1);
    select({});
    EXPECT_EQ(enabled("pastereplace"), 0) << "nothing to replace";
    ASSERT_TRUE(pc->beginEditBox(box("obj-2"), nullptr));
    EXPECT_EQ(enabled("paste"), 0);
    pc->endEditBox();
    clipboard_settext("");
    clipboard_setsystem(1);
}

// The view's switches from their commands: each runs and its enabler
// answers with the state it shows; the toolbar item is off for a view
// without a toolbar id; zooming stops at 10 and 0.1.
TEST_F(ViewCommandsWindow, SwitchesAndZoomFollowTheirCommands) {
    t_atom rv;
    auto run = [&](const char *c) {
        object_method_typed(v, S_(c), 0, nullptr, &rv);
        wintest::settle(2);
    };
    EXPECT_EQ(enabled("edit"), 1) << "a patcher window can be unlocked";
    run("edit");
    EXPECT_EQ(x->locked, 1);
    run("edit");
    EXPECT_EQ(x->locked, 0);
    run("presentation");
    EXPECT_EQ(x->presentation, 1);
    EXPECT_EQ(enabled("presentation"), 1);
    run("presentation");
    EXPECT_EQ(x->presentation, 0);
    const char g = x->grid;
    run("grid");
    EXPECT_NE(x->grid, g);
    run("snaptogrid");
    EXPECT_EQ(x->gridsnap, 1);
    run("snaptogrid");
    EXPECT_EQ(x->gridsnap, 0);
    object_attr_setsym(v, S_("toolbarid"), S_(""));
    EXPECT_EQ(enabled("showtoolbar"), 0);
    object_attr_setsym(v, S_("toolbarid"), S_("patcher"));
    EXPECT_EQ(enabled("showtoolbar"), 1);

    EXPECT_EQ(enabled("showat100percent"), 0);
    run("zoomin");
    EXPECT_GT(pc->getZoomFactor(), 1.0);
    EXPECT_EQ(enabled("showat100percent"), 1);
    for (int i = 0; i < 20; i++) run("zoomin");
    EXPECT_EQ(pc->getZoomFactor(), 10.0);
    EXPECT_EQ(enabled("zoomin"), 0);
    for (int i = 0; i < 30; i++) run("zoomout");
    EXPECT_NEAR(pc->getZoomFactor(), 0.1, 1e-9);
    EXPECT_EQ(enabled("zoomout"), 0);
    run("showat100percent");
    EXPECT_EQ(pc->getZoomFactor(), 1.0);
}

// A patcher's notification of a view setting hands the patcher's value to
// the view; a box notification without its box is dropped.
TEST_F(ViewCommandsWindow, PatcherNotificationsReachTheView) {
    object_attr_setlong(p, S_("toolbarvisible"), 1);
    t_atom a[2];
    atom_setsym(a, S_("toolbarvisible"));
    atom_setobj(a + 1, p);
    object_method_typed(v, S_("patchernotify"), 2, a, nullptr);
    EXPECT_EQ(x->toolbarvisible, 1);
    atom_setsym(a, S_("free"));
    object_method_typed(v, S_("boxnotify"), 1, a, nullptr);
    EXPECT_EQ(view_of(v), x) << "a one-atom box notification is ignored";
}

// The owner takes a command first when it answers with a nonzero long, and
// answers "updatecommand" when it says it handled it; otherwise the view's
// own handler and enabler do.
struct Owner {
    t_object ob;
    t_atom_long answer;  // what "selectall" answers
    t_atom_long handles; // whether "updatecommand" is handled
    int calls;
};
t_class *owner_class() {
    static t_class *c = [] {
        t_class *k = class_new("vc_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, as_method(+[](Owner *o, t_symbol *, long, t_atom *, t_atom *rv) -> t_zam_err {
                            o->calls++;
                            if (rv) atom_setlong(rv, o->answer);
                            return 0;
                        }),
                        "selectall", A_GIMMEBACK, 0);
        class_addmethod(k, as_method(+[](Owner *o, t_symbol *, t_atom_long *handled) -> void * {
                            if (o->handles && handled) *handled = 1;
                            return reinterpret_cast<void *>(static_cast<t_ptr_int>(42));
                        }),
                        "updatecommand", A_CANT, 0);
        class_register(S_("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(ViewCommandsWindow, TheOwnerTakesCommandsFirst) {
    auto *o = static_cast<Owner *>(object_alloc(owner_class()));
    o->calls = 0;
    x->owner = &o->ob;
    struct Case {
        t_atom_long answer, handles;
        int selected;          // boxes selected after "selectall"
        t_atom_long enabled;   // "updatecommand" for "selectall"
    };
    for (const Case c : {Case{1, 1, 0, 42}, Case{0, 0, 3, 1}}) {
        o->answer = c.answer;
        o->handles = c.handles;
        select({});
        t_atom rv;
        object_method_typed(v, S_("selectall"), 0, nullptr, &rv);
        EXPECT_EQ(pc->boxselectcount(), c.selected) << c.answer;
        EXPECT_EQ(enabled("selectall"), c.enabled) << c.handles;
    }
    EXPECT_EQ(o->calls, 2);
    x->owner = nullptr;
    object_free(&o->ob);
}

// ---- Keys. ----

// Arrows move the selected boxes by one unit, Shift by the grid's step;
// with snapping on the two are swapped.  Each press is one undo step.
TEST_F(ViewCommandsWindow, ArrowsNudgeByOneUnitOrTheGrid) {
    using K = juce::KeyPress;
    struct Case {
        int key;
        bool shift, snap;
        double dx, dy;
    };
    const Case cases[] = {
        {K::rightKey, false, false, 1, 0}, {K::leftKey, false, false, -1, 0}, {K::upKey, false, false, 0, -1},
        {K::downKey, false, false, 0, 1},  {K::rightKey, true, false, 15, 0}, {K::downKey, true, false, 0, 15},
        {K::rightKey, false, true, 15, 0}, {K::rightKey, true, true, 1, 0},
    };
    select({"obj-1", "obj-3"});
    int steps = 0;
    for (const Case &c : cases) {
        object_attr_setlong(v, S_("gridsnap"), c.snap ? 1 : 0);
        const t_rect a = rect("obj-1"), b = rect("obj-3");
        press(K(c.key, c.shift ? juce::ModifierKeys::shiftModifier : 0, 0));
        steps++;
        EXPECT_EQ(rect("obj-1").x - a.x, c.dx) << c.key << " shift " << c.shift << " snap " << c.snap;
        EXPECT_EQ(rect("obj-1").y - a.y, c.dy) << c.key << " shift " << c.shift << " snap " << c.snap;
        EXPECT_EQ(rect("obj-3").x - b.x, c.dx);
        EXPECT_EQ(rect("obj-3").y - b.y, c.dy);
    }
    object_attr_setlong(v, S_("gridsnap"), 0);
    int undone = 0;
    while (jpatchercontroller_canundo(ctl) && undone < 20) {
        jpatchercontroller_undo(ctl);
        undone++;
    }
    EXPECT_EQ(undone, steps) << "one undo step per press";
    EXPECT_EQ(rect("obj-1").x, 30.0);
    EXPECT_EQ(rect("obj-1").y, 40.0);
}

// Backspace with only a cord selected deletes the cord; Delete with a box
// deletes the box; Tab empties both selections.
TEST_F(ViewCommandsWindow, DeleteKeysRemoveTheSelectionAndTabEmptiesIt) {
    t_object *line = jpatcher_get_firstline(p);
    ASSERT_NE(line, nullptr);
    pc->getLineSelection().addToSelection(pc->PatchlineComponentFromPatchline(line));
    press(juce::KeyPress(juce::KeyPress::backspaceKey));
    EXPECT_EQ(ncords(), 0);
    EXPECT_EQ(nboxes(), 3);
    select({"obj-2"});
    press(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(nboxes(), 2);
    EXPECT_EQ(box("obj-2"), nullptr);
    select({"obj-1", "obj-3"});
    press(juce::KeyPress(juce::KeyPress::tabKey));
    EXPECT_EQ(pc->boxselectcount(), 0);
    EXPECT_EQ(nboxes(), 2);
}

// Return on the one selected object box begins editing its text and
// empties the selection; a typed letter does so only with
// "autoboxedit_patching" on; with two boxes selected neither does.
TEST_F(ViewCommandsWindow, ReturnOrTypingBeginsEditingTheSelectedBox) {
    struct Case {
        int key;
        juce::juce_wchar ch;
        bool autoedit;
        std::initializer_list<const char *> sel;
        bool edits;
    };
    const Case cases[] = {
        {juce::KeyPress::returnKey, 0, false, {"obj-1"}, true},
        {'a', 'a', false, {"obj-1"}, false},
        {'a', 'a', true, {"obj-1"}, true},
        {juce::KeyPress::returnKey, 0, false, {"obj-1", "obj-2"}, false},
    };
    for (const Case &c : cases) {
        preferences_setlong("autoboxedit_patching", c.autoedit ? 1 : 0);
        select(c.sel);
        press(juce::KeyPress(c.key, 0, c.ch));
        EXPECT_EQ(pc->getCurrentEditBox() != nullptr, c.edits) << c.key << " auto " << c.autoedit;
        if (c.edits) {
            EXPECT_EQ(pc->boxselectcount(), 0);
        }
        pc->endEditBox();
        wintest::settle(2);
    }
}

// A single new object or comment box made through "newobjects" (the
// object palette's way) opens for typing in the unlocked patcher.
TEST_F(ViewCommandsWindow, ANewObjectOrCommentBoxOpensForTyping) {
    for (const char *cls : {"newobj", "comment"}) {
        t_dictionary *msg = dictionary_new(), *bd = dictionary_new();
        dictionary_appendsym(bd, S_("zamclass"), S_(cls));
        t_atom pos[2];
        atom_setfloat(pos, 200);
        atom_setfloat(pos + 1, 150);
        dictionary_appendatoms(bd, S_("patching_position"), 2, pos);
        dictionary_appenddictionary(msg, S_("box"), bd);
        t_atom a;
        atom_setobj(&a, msg);
        patcherview_newobjects(v, 1, &a);
        object_free(msg);
        wintest::settle(2);
        t_object *editing = pc->getCurrentEditBox();
        ASSERT_NE(editing, nullptr) << "a new " << cls << " box is edited";
        EXPECT_EQ(object_classname(editing), S_(cls));
        // Typing widens the box to its text rather than wrapping it.
        preferences_setlong("autofixwidth", 1);
        ASSERT_TRUE(pc->beginEditBox(editing, "a comment of a few words"));
        wintest::settle(2);
        t_rect r{};
        jbox_get_patching_rect(editing, &r);
        EXPECT_GT(r.width, 100) << cls << " box " << r.width << " x " << r.height;
        EXPECT_LT(r.height, 30) << cls << " box " << r.width << " x " << r.height;
        pc->endEditBox();
        wintest::settle(2);
    }
}

// A single key with no modifier runs the application's key command for
// patchers (the letter's other case when its own has none) on the view; a
// key without a command is left alone.
struct KeyApp {
    t_object ob;
};
t_zam_err keyapp_lookup(t_object *, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    if (argc < 2 || !rv) return 0;
    atom_setsym(rv, gensym(""));
    if (atom_getsym(argv) != S_("patcher") || atom_getsym(argv + 1) != S_("Z")) return 0;
    static t_atomarray *record = [] {
        t_atom a[3];
        atom_setlong(a, 0);
        atom_setlong(a + 1, 0);
        atom_setsym(a + 2, S_("zoomin"));
        return atomarray_new(3, a);
    }();
    atom_setobj(rv, record);
    return 0;
}

TEST_F(ViewCommandsWindow, SingleKeysRunTheApplicationsKeyCommands) {
    static t_class *app = [] {
        t_class *k = class_new("vc_keyapp", nullptr, nullptr, sizeof(KeyApp), nullptr, 0);
        class_addmethod(k, as_method(keyapp_lookup), "lookupcommand", A_GIMMEBACK, 0);
        class_register(S_("nobox"), k);
        return k;
    }();
    auto *o = static_cast<KeyApp *>(object_alloc(app));
    t_object *saved = S_("zam")->s_thing;
    S_("zam")->s_thing = &o->ob;
    PatcherComponent::currentKeysDown().clear();
    const bool z = pc->keyPressedFromContentComponent(juce::KeyPress('z', 0, 'z'));
    const double zoomed = pc->getZoomFactor();
    const bool q = pc->keyPressedFromContentComponent(juce::KeyPress('q', 0, 'q'));
    S_("zam")->s_thing = saved;
    PatcherComponent::currentKeysDown().clear();
    EXPECT_TRUE(z);
    EXPECT_GT(zoomed, 1.0);
    EXPECT_FALSE(q);
    EXPECT_EQ(pc->getZoomFactor(), zoomed);
    object_free(&o->ob);
}

// A key pressed again before its release was seen is reported released
// and pressed again; the release, once the key is up, is reported once.
TEST_F(ViewCommandsWindow, EveryReportedPressIsMatchedByOneRelease) {
    auto &down = PatcherComponent::currentKeysDown();
    down.clear();
    const juce::KeyPress q('q', 0, 'q');
    EXPECT_FALSE(pc->keyPressedFromContentComponent(q));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_FALSE(pc->keyPressedFromContentComponent(q));
    EXPECT_EQ(down.size(), 1u) << "released and pressed again";
    pc->keyStateChangedFromContentComponent();
    EXPECT_TRUE(down.empty()) << "the key is not held";
}

// ---- The find bar. ----

// Ctrl+F shows the find bar and Escape in its field hides it, the boxes
// staying where they were on screen (in the model and on snapshots of the
// window), from the top of a canvas no taller than the view as from a
// scrolled view: the canvas takes in the visible area 26 pixels further
// down before the view scrolls there, and shrinks back as the bar goes.
TEST_F(ViewCommandsWindow, TheFindBarLeavesTheBoxesWhereTheyWereOnScreen) {
    PatcherFrameComponent *frame = x->frame;
    ASSERT_NE(frame, nullptr);
    PatcherViewport *vp = pc->getViewport();
    juce::Component *content = pc->getPatcherContentComponent();
    const struct {
        const char *name;
        int scroll;
        const char *box;
    } cases[] = {{"unscrolled", 0, "obj-1"}, {"scrolled", 150, "obj-3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.scroll) {
            ASSERT_NE(newobject_sprintf(p, "@zamclass newobj @text \"* 9\" @patching_rect 30 1400 60 22"), nullptr);
            pc->updateBounds(false);
            vp->setViewPosition(0, c.scroll, 0);
            wintest::settle(4);
        }
        BoxComponent *bc = comp(c.box);
        ASSERT_NE(bc, nullptr);
        const juce::Point<int> start = vp->getViewPosition(), onScreen = bc->getScreenPosition();
        ASSERT_EQ(start.y, c.scroll);
        const int height = content->getHeight();
        const juce::Rectangle<int> area = top->getLocalArea(bc, bc->getLocalBounds());
        const juce::Image before = wintest::snapshot(*top, std::string("findbar_before_") + c.name);
        // The box's pixels at its place in the window, against a snapshot.
        auto moved_pixels = [&](const juce::Image &now) {
            int n = 0;
            for (int yy = area.getY(); yy < area.getBottom(); yy++)
                for (int xx = area.getX(); xx < area.getRight(); xx++)
                    if (wintest::colour_distance(before.getPixelAt(xx, yy), now.getPixelAt(xx, yy)) > 24) n++;
            return n;
        };
        ASSERT_GT(wintest::pixels_unlike(before, area, before.getPixelAt(area.getX() - 4, area.getY() - 4)), 20)
            << "the box shows in the snapshot";
        focus();
        press(juce::KeyPress('f', juce::ModifierKeys::commandModifier, 0));
        ASSERT_TRUE(wintest::pump_until([&] { return frame->isFindVisible(); })) << "Ctrl+F shows the find bar";
        wintest::settle(4);
        EXPECT_EQ(pc->getY(), 26) << "the patcher moves down by the bar";
        EXPECT_EQ(vp->getViewPosition(), start + juce::Point<int>(0, 26)) << "and scrolls by as much";
        EXPECT_EQ(bc->getScreenPosition(), onScreen);
        EXPECT_GE(content->getHeight(), vp->getViewPositionY() + vp->getViewHeight()) << "the canvas takes in the view";
        EXPECT_EQ(moved_pixels(wintest::snapshot(*top, std::string("findbar_shown_") + c.name)), 0);

        FindComponent *bar = frame->getFindBar();
        ASSERT_TRUE(wintest::pump_until([&] { return bar->getField()->hasKeyboardFocus(false); }));
        press(juce::KeyPress(juce::KeyPress::escapeKey));
        ASSERT_TRUE(wintest::pump_until([&] { return !frame->isFindVisible(); })) << "Escape hides the find bar";
        wintest::settle(4);
        EXPECT_EQ(pc->getY(), 0);
        EXPECT_EQ(vp->getViewPosition(), start);
        EXPECT_EQ(bc->getScreenPosition(), onScreen);
        EXPECT_EQ(content->getHeight(), height) << "the canvas shrinks again";
        EXPECT_EQ(moved_pixels(wintest::snapshot(*top, std::string("findbar_hidden_") + c.name)), 0);
    }
}

} // namespace
