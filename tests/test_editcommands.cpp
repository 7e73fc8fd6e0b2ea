// The edit commands of the patcher editor on a real window (run under
// xvfb-run), with the in-process clipboard: copy takes the selected boxes
// with only their inner cords, each paste of one copy steps down and right
// by 15, paste at the mouse lands at the last mouse position, duplicate
// repeats the displacement the user gave the previous copy, delete of
// boxes and an unrelated cord undoes in one step, select all, undo and
// redo, from the members and from the menu bar's shortcuts; in a locked
// view the focused box gets the command as its box message and the
// clipboard is left alone.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_window.h"
#include "program_interface.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_clipboard.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_patcherview.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// obj-1 -> obj-2 -> obj-3, and obj-4 on its own.
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 640.0, 480.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 30.0, 100.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 30.0, 160.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-4\", \"text\" : \"/ 4\", "
    "\"patching_rect\" : [ 200.0, 40.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ "
    "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }, "
    "{ \"patchline\" : { \"source\" : [ \"obj-2\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } } ] } }";

// A box that takes the keyboard focus in a locked view and records the
// box messages of the edit commands.
std::vector<std::string> g_heard;
template <int N> t_zam_err heard(t_object *, t_object *) {
    static const char *names[] = {"bcopy", "bcut", "bclear", "bpaste", "bundo", "bredo"};
    g_heard.push_back(names[N]);
    return 0;
}
using FocusBox = boxtest::SelfBox<0, 1, 77>;
void setup_focus_box() {
    if (FocusBox::cls()) return;
    t_class *c = FocusBox::setup("editcmd_focusbox", 0);
    class_addmethod(c, as_method(&heard<0>), "bcopy", A_CANT, 0);
    class_addmethod(c, as_method(&heard<1>), "bcut", A_CANT, 0);
    class_addmethod(c, as_method(&heard<2>), "bclear", A_CANT, 0);
    class_addmethod(c, as_method(&heard<3>), "bpaste", A_CANT, 0);
    class_addmethod(c, as_method(&heard<4>), "bundo", A_CANT, 0);
    class_addmethod(c, as_method(&heard<5>), "bredo", A_CANT, 0);
    class_register(gensym("box"), c);
}

class EditCommandsWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        clipboard_setsystem(0);
        clipboard_settext("");
        start();
        setup_focus_box();
        g_heard.clear();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        ASSERT_EQ(undo_steps(), 0);
    }
    void TearDown() override {
        if (t_object *zam = gensym("zam")->s_thing) object_attr_setobj(zam, gensym("activewindow"), nullptr);
        close();
        clipboard_settext("");
    }

    t_rect rect(t_object *b) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(b, &r);
        return r;
    }
    t_rect rect(const char *id) { return rect(box(id)); }
    void select(std::vector<const char *> ids) {
        pc->getBoxSelection().deselectAll();
        pc->getLineSelection().deselectAll();
        for (const char *id : ids) pc->getBoxSelection().addToSelection(comp(id));
    }
    std::vector<t_object *> selected() {
        std::vector<t_object *> out;
        auto &s = pc->getBoxSelection();
        for (int i = 0; i < s.getNumSelected(); i++) out.push_back(s.getSelectedItem(i)->getObject());
        return out;
    }
    // The selected boxes' left and top edge.
    std::pair<double, double> corner() {
        double x = 1e9, y = 1e9;
        for (t_object *b : selected()) x = std::min(x, rect(b).x), y = std::min(y, rect(b).y);
        return {x, y};
    }
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    t_atom_long cords() {
        t_atom_long n = 0;
        for (t_object *l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) n++;
        return n;
    }
    static std::string jbox_get_text_string(t_object *b) {
        t_object *tf = b ? jbox_get_textfield(b) : nullptr;
        method m = tf ? zgetfn(tf, gensym("getptr")) : nullptr;
        const char *t = m ? static_cast<const char *>(m(tf)) : nullptr;
        return t ? t : "";
    }
    std::string clipboard() {
        char *t = clipboard_gettext();
        std::string r(t);
        sysmem_freeptr(t);
        return r;
    }
    // A press, a drag in steps and a release at canvas points, with the
    // modifier keys given.
    void drag(double x0, double y0, double x1, double y1, juce::ModifierKeys keys) {
        wintest::settle(2);
        clock += 1000;
        auto send = [&](double cx, double cy, bool down) {
            int wx = 0, wy = 0;
            pc->canvasToWorld(cx, cy, &wx, &wy);
            const auto at = top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
            const juce::ModifierKeys mods = down ? keys.withFlags(juce::ModifierKeys::leftButtonModifier) : keys;
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   clock);
            clock += 20;
        };
        send(x0, y0, false);
        send(x0, y0, true);
        for (int i = 1; i <= 4; i++) send(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, true);
        send(x1, y1, false);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        wintest::settle(2);
    }
    juce::int64 clock = juce::Time::currentTimeMillis();
    // The mouse moved over a canvas point of the window.  The display's
    // own pointer events are let through first, and none can arrive after
    // this one until the message loop runs again.
    void hover(double cx, double cy) {
        wintest::settle(2);
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        const auto at = top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    }
};

TEST_F(EditCommandsWindow, CopyTakesInnerCordsOnlyAndEachPasteStepsBy15) {
    select({"obj-1", "obj-2"});
    pc->menu_copy(false);
    EXPECT_EQ(undo_steps(), 0); // a copy changes nothing
    const std::string copied = clipboard();
    EXPECT_NE(copied.find("\"obj-1\""), std::string::npos);
    EXPECT_EQ(copied.find("\"obj-3\""), std::string::npos);
    EXPECT_EQ(jpatcher_getboxcount(p), 4);
    for (int k = 1; k <= 3; k++) {
        const t_atom_long lines = cords();
        pc->menu_paste(false);
        wintest::settle(2);
        ASSERT_EQ(jpatcher_getboxcount(p), 4 + 2 * k) << "paste " << k;
        EXPECT_EQ(cords(), lines + 1) << "paste " << k; // the one inner cord
        ASSERT_EQ(selected().size(), 2u) << "the pasted boxes are selected";
        EXPECT_EQ(corner(), std::make_pair(30.0 + 15 * k, 40.0 + 15 * k)) << "paste " << k;
        EXPECT_EQ(undo_steps(), k);
    }
    // A new copy starts the series again.
    select({"obj-4"});
    pc->menu_copy(true);
    EXPECT_NE(clipboard().find("begin_zam5_patcher"), std::string::npos);
    pc->menu_paste(false);
    EXPECT_EQ(corner(), std::make_pair(215.0, 55.0));
    pc->menu_undo();
    EXPECT_EQ(jpatcher_getboxcount(p), 10);
    pc->menu_redo();
    EXPECT_EQ(jpatcher_getboxcount(p), 11);
}

TEST_F(EditCommandsWindow, CutRemovesAsOneStepAndPasteAtTheMouseLandsThere) {
    select({"obj-2", "obj-3"});
    pc->menu_cut();
    EXPECT_EQ(jpatcher_getboxcount(p), 2);
    EXPECT_EQ(cords(), 0);
    EXPECT_EQ(undo_steps(), 1);
    hover(300, 250);
    pc->menu_paste(true);
    wintest::settle(2);
    EXPECT_EQ(jpatcher_getboxcount(p), 4);
    EXPECT_EQ(cords(), 1);
    const auto c = corner();
    EXPECT_NEAR(c.first, 300, 1.5);
    EXPECT_NEAR(c.second, 250, 1.5);
    pc->menu_undo();
    pc->menu_undo();
    EXPECT_EQ(jpatcher_getboxcount(p), 4);
    EXPECT_EQ(cords(), 2);
    EXPECT_EQ(rect("obj-2").y, 100);
}

TEST_F(EditCommandsWindow, DuplicateRepeatsTheDisplacementGivenToThePreviousCopy) {
    select({"obj-4"});
    pc->menu_dup();
    ASSERT_EQ(selected().size(), 1u);
    t_object *second = selected()[0];
    EXPECT_NE(second, box("obj-4"));
    EXPECT_EQ(rect(second).x, 215);
    EXPECT_EQ(rect(second).y, 55);
    // The user moves the copy 100 further right.
    t_rect r = rect(second);
    r.x += 100;
    jbox_set_patching_rect(second, &r);
    pc->menu_dup();
    ASSERT_EQ(selected().size(), 1u);
    t_object *third = selected()[0];
    EXPECT_EQ(rect(third).x - rect(second).x, rect(second).x - rect("obj-4").x);
    EXPECT_EQ(rect(third).y - rect(second).y, rect(second).y - rect("obj-4").y);
    EXPECT_EQ(undo_steps(), 2);
    // Duplicating boxes with a cord between them copies the cord too.
    select({"obj-1", "obj-2"});
    pc->forgetLastDuplicatedSpan();
    const t_atom_long lines = cords();
    pc->menu_dup();
    EXPECT_EQ(cords(), lines + 1);
    EXPECT_EQ(corner(), std::make_pair(45.0, 55.0));
}

TEST_F(EditCommandsWindow, DeletingBoxesAndAnUnrelatedCordUndoesInOneStep) {
    select({"obj-4"});
    pc->getLineSelection().addToSelection(pc->PatchlineComponentFromPatchline(jpatcher_get_firstline(p)));
    ASSERT_EQ(pc->lineselectcount(), 1);
    pc->menu_clear();
    EXPECT_EQ(jpatcher_getboxcount(p), 3);
    EXPECT_EQ(cords(), 1);
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "delete");
    pc->menu_undo();
    EXPECT_EQ(jpatcher_getboxcount(p), 4);
    EXPECT_EQ(cords(), 2);
    // With nothing selected nothing happens.
    select({});
    pc->menu_clear();
    pc->menu_copy(false);
    pc->menu_cut();
    pc->menu_dup();
    EXPECT_EQ(jpatcher_getboxcount(p), 4);
    EXPECT_EQ(clipboard(), "");
}

TEST_F(EditCommandsWindow, SelectAllSelectsEveryBoxAndCord) {
    select({});
    pc->menu_selectall();
    EXPECT_EQ(pc->boxselectcount(), 4);
    EXPECT_EQ(pc->lineselectcount(), 2);
}

TEST_F(EditCommandsWindow, ALockedViewHandsTheCommandToTheFocusedBox) {
    t_object *d = dictionary_sprintf("@patching_rect 300 300 40 20 @id obj-9");
    t_object *b = boxtest::make(p, d, "editcmd_focusbox");
    ASSERT_NE(b, nullptr);
    wintest::settle(2);
    select({"obj-4"});
    clipboard_settext("what was there");
    patcherview_setlocked(v, 1);
    wintest::settle(2);
    ASSERT_TRUE(pc->getLocked());
    // Without a focused box nothing happens.
    pc->menu_copy(false);
    EXPECT_TRUE(g_heard.empty());
    BoxComponent *bc = pc->boxComponentFromBox(b);
    ASSERT_NE(bc, nullptr);
    bc->setWantsKeyboardFocus(true);
    bc->grabKeyboardFocus();
    wintest::settle(2);
    ASSERT_EQ(pc->getKeyboardFocusBox(), b);
    pc->menu_copy(false);
    pc->menu_cut();
    pc->menu_clear();
    pc->menu_paste(false);
    pc->menu_undo();
    pc->menu_redo();
    pc->menu_dup(); // nothing in a locked view
    EXPECT_EQ(g_heard, (std::vector<std::string>{"bcopy", "bcut", "bclear", "bpaste", "bundo", "bredo"}));
    EXPECT_EQ(clipboard(), "what was there");
    EXPECT_EQ(jpatcher_getboxcount(p), 5);
    EXPECT_EQ(undo_steps(), 0);
}

TEST_F(EditCommandsWindow, APastedPictureMakesOnePictureBoxInTheMiddleOfTheView) {
    // A 40 by 30 picture as the bytes of an image file.
    t_jsurface *src = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 40, 30);
    char tmpl[] = "/tmp/zameditXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    short path = 0;
    char name[512];
    ASSERT_EQ(path_frompathname(tmpl, &path, name), 0);
    ASSERT_EQ(jgraphics_image_surface_writepng(src, "p.png", path, 72), 0);
    jgraphics_surface_destroy(src);
    const std::string file = std::string(tmpl) + "/p.png";
    std::string png;
    if (FILE *f = std::fopen(file.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) png.append(buf, n);
        std::fclose(f);
    }
    std::remove(file.c_str());
    rmdir(tmpl);
    ASSERT_FALSE(png.empty());
    t_object *clip = static_cast<t_object *>(object_new(gensym("nobox"), gensym("clipboard")));
    object_method(clip, gensym("setdata"), reinterpret_cast<void *>(static_cast<t_ptr_int>(png.size())),
                  reinterpret_cast<void *>(static_cast<t_ptr_int>(8)), png.data());
    object_free(clip);
    t_rect visible{0, 0, 0, 0};
    object_method(v, gensym("getvisiblecanvasrect"), &visible);
    ASSERT_GT(visible.width, 40);
    pc->menu_pastepic();
    wintest::settle(2);
    ASSERT_EQ(jpatcher_getboxcount(p), 5);
    t_object *made = nullptr;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (b != box("obj-1") && b != box("obj-2") && b != box("obj-3") && b != box("obj-4"))
            made = b;
    ASSERT_NE(made, nullptr);
    const t_rect r = rect(made);
    EXPECT_NEAR(r.x, visible.x + visible.width * 0.5 - 20, 1);
    EXPECT_NEAR(r.y, visible.y + visible.height * 0.5 - 15, 1);
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0); // the log of new boxes is ended
}

// With a display the text goes through the system clipboard (the X11
// selection), where the toolkit's own text calls see it.
TEST_F(EditCommandsWindow, TextGoesThroughTheSystemClipboard) {
    clipboard_setsystem(1);
    select({"obj-1"});
    pc->menu_copy(false);
    const std::string system = juce::SystemClipboard::getTextFromClipboard().toStdString();
    EXPECT_NE(system.find("\"obj-1\""), std::string::npos) << system;
    juce::SystemClipboard::copyTextToClipboard("#P newex 10 10 50 196617 + 5;");
    t_object *clip = static_cast<t_object *>(object_new(gensym("nobox"), gensym("clipboard")));
    EXPECT_EQ(object_method(clip, gensym("hasdatatype"), reinterpret_cast<void *>(static_cast<t_ptr_int>(2))),
              reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
    object_free(clip);
    pc->menu_paste(false);
    EXPECT_EQ(jpatcher_getboxcount(p), 5);
    clipboard_settext("");
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard().toStdString(), "");
    clipboard_setsystem(0);
}

// A box in text editing takes the commands: the box selection and the
// clipboard are left alone.
TEST_F(EditCommandsWindow, ABoxInTextEditingTakesTheCommands) {
    clipboard_settext("what was there");
    select({"obj-1"});
    BoxComponent *bc = comp("obj-4");
    ASSERT_TRUE(bc->beginEdit(nullptr));
    wintest::settle(2);
    ASSERT_EQ(pc->getCurrentEditBoxComponent(), bc);
    pc->getBoxSelection().deselectAll();
    pc->menu_selectall();
    pc->menu_copy(false);
    pc->menu_paste(false);
    EXPECT_EQ(pc->boxselectcount(), 0);
    EXPECT_EQ(pc->lineselectcount(), 0);
    EXPECT_EQ(clipboard(), "what was there");
    EXPECT_EQ(jpatcher_getboxcount(p), 4);
    // Duplicate ends the edit and duplicates the box that was edited.
    pc->menu_dup();
    EXPECT_EQ(pc->getCurrentEditBoxComponent(), nullptr);
    EXPECT_EQ(jpatcher_getboxcount(p), 5);
    EXPECT_EQ(corner(), std::make_pair(215.0, 55.0));
}

TEST_F(EditCommandsWindow, PasteReplaceSwapsTheSelectedBoxForTheCopiedOne) {
    select({"obj-4"});
    pc->menu_copy(false);
    select({"obj-2"});
    pc->menu_pastereplace();
    t_object *b = box("obj-2");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(jbox_get_text_string(b).c_str(), "/ 4");
    EXPECT_EQ(cords(), 2); // the replacement keeps the cords
    EXPECT_EQ(undo_steps(), 1);
    pc->menu_undo();
    EXPECT_STREQ(jbox_get_text_string(box("obj-2")).c_str(), "* 2");
}

// The view's "scrollselectedobjectsintoview" brings a box far away into
// the visible canvas.
TEST_F(EditCommandsWindow, TheSelectionScrollsIntoView) {
    t_rect r = rect("obj-4");
    r.x = 3000;
    r.y = 2500;
    jbox_set_patching_rect(box("obj-4"), &r);
    wintest::settle(4);
    select({"obj-4"});
    object_method_typed(v, gensym("scrollselectedobjectsintoview"), 0, nullptr, nullptr);
    t_rect visible{0, 0, 0, 0};
    wintest::settle(2);
    object_method(v, gensym("getvisiblecanvasrect"), &visible);
    EXPECT_LE(visible.x, 3000);
    EXPECT_GE(visible.x + visible.width, 3060);
    EXPECT_LE(visible.y, 2500);
    EXPECT_GT(visible.y + visible.height, 2510); // the box's top part at least
}

// An Alt-drag copy lands on its originals and is dragged: the next
// Duplicate takes the default offset again, not the displacement of the
// duplicate before.
TEST_F(EditCommandsWindow, AnAltDragCopyEndsTheRepeatedDisplacement) {
    select({"obj-4"});
    pc->menu_dup();
    ASSERT_EQ(jpatcher_getboxcount(p), 5);
    select({"obj-4"});
    drag(230, 50, 330, 50, juce::ModifierKeys(juce::ModifierKeys::altModifier));
    ASSERT_EQ(jpatcher_getboxcount(p), 6);
    ASSERT_EQ(selected().size(), 1u);
    const t_rect dragged = rect(selected()[0]);
    EXPECT_NEAR(dragged.x, 300, 2);
    pc->menu_dup();
    ASSERT_EQ(jpatcher_getboxcount(p), 7);
    EXPECT_EQ(corner(), std::make_pair(dragged.x + 15, dragged.y + 15));
}

// The shortcuts of the menu bar run the commands: key presses with Command
// held, delivered to the window's editor as the toolkit delivers them.
TEST_F(EditCommandsWindow, ShortcutsCopyPasteDuplicateSelectAllAndUndo) {
    auto press = [&](char c) {
        wintest::key(*pc->getPatcherContentComponent(), juce::KeyPress(c, juce::ModifierKeys::commandModifier, 0));
    };
    // The menu bar of the program's interface file, this window in front.
    ASSERT_TRUE(menutest::load_program_interface());
    object_attr_setobj(gensym("zam")->s_thing, gensym("activewindow"), x->window);
    {
        wintest::XTest xt;
        if (xt.ok()) xt.focus(*top);
    }
    pc->getPatcherContentComponent()->grabKeyboardFocus();
    ASSERT_TRUE(wintest::pump_until([&] { return pc->getPatcherContentComponent()->hasKeyboardFocus(true); }));
    select({"obj-1", "obj-2"});
    press('c');
    ASSERT_TRUE(wintest::pump_until([&] { return clipboard().find("\"obj-2\"") != std::string::npos; }));
    for (int k = 1; k <= 2; k++) {
        press('v');
        ASSERT_TRUE(wintest::pump_until([&] { return jpatcher_getboxcount(p) == 4 + 2 * k; })) << "paste " << k;
        wintest::settle(2);
        EXPECT_EQ(corner(), std::make_pair(30.0 + 15 * k, 40.0 + 15 * k)) << "paste " << k;
    }
    select({"obj-4"});
    press('d');
    ASSERT_TRUE(wintest::pump_until([&] { return jpatcher_getboxcount(p) == 9; }));
    wintest::settle(2);
    EXPECT_EQ(corner(), std::make_pair(215.0, 55.0));
    press('z');
    ASSERT_TRUE(wintest::pump_until([&] { return jpatcher_getboxcount(p) == 8; }));
    press('a');
    ASSERT_TRUE(wintest::pump_until([&] { return pc->boxselectcount() == 8; }));
    EXPECT_EQ(undo_steps(), 2);
}

} // namespace
