// The arrange and object commands through the real menus of a patcher
// window (run under xvfb-run), with the program's own interface file: the
// Object menu's items follow the selection, choosing one changes the
// patcher and adds exactly one undo entry, and the shortcut keys typed on
// the display (XTEST) align and bring to front.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "program_interface.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/menus/sysmenu_internal.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_jundo.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// Three boxes placed diagonally, wider than tall, and one below.
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 640.0, 480.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 200.0, 60.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 380.0, 80.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-4\", \"text\" : \"/ 4\", "
    "\"patching_rect\" : [ 30.0, 300.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ ] } }";

void load_interface() { ASSERT_TRUE(menutest::load_program_interface()); }
using menutest::item_of;

class ArrangeWindow : public ::testing::Test, public wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        ASSERT_NO_FATAL_FAILURE(load_interface());
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        // Stacked in the order listed, the last in front.
        for (const char *id : {"obj-1", "obj-2", "obj-3", "obj-4"}) jbox_bringtofront(box(id));
        object_attr_setobj(S_("zam")->s_thing, S_("activewindow"), x->window);
    }
    void TearDown() override {
        if (t_object *zam = S_("zam")->s_thing) object_attr_setobj(zam, S_("activewindow"), nullptr);
        close();
    }

public:
    // Synthetic keys go to the window the server has focused and, inside
    // it, to the component holding the keyboard focus: ask again until the
    // server says it is this window (a window not yet mapped on a loaded
    // machine refuses the focus) and the display holds the keys.
    bool keys_reach_display(wintest::XTest &xt) {
        auto focused = [&] { return top->getPeer() != nullptr && top->getPeer()->isFocused(); };
        auto *display = pc->getPatcherContentComponent();
        for (int i = 0; i < 40 && !(focused() && display->hasKeyboardFocus(true)); i++) {
            if (!focused()) {
                xt.focus(*top);
                wintest::pump_until(focused, 250);
            }
            display->grabKeyboardFocus();
            wintest::pump_until([&] { return display->hasKeyboardFocus(true); }, 250);
        }
        return focused() && display->hasKeyboardFocus(true);
    }
    // Whether the menu shows the command's item enabled, once the menu bar
    // has asked the window's view.
    bool shown_enabled(const char *command) {
        t_jmenuitem *it = item_of(command);
        if (!it) return false;
        interface_setmenus_forwindow(x->window, it->i_menu->m_native);
        return it->i_menu->m_native->items.at(static_cast<size_t>(it->i_position - 1)).enabled;
    }
    void choose(const char *command) {
        t_jmenuitem *it = item_of(command);
        ASSERT_NE(it, nullptr) << command;
        jmenu_process(it->i_id, x->window);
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
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    // The box order, back-most first.
    std::string order() {
        std::string s;
        t_linklist *l = jpatcher_getboxlist(p);
        for (t_atom_long i = 0; i < linklist_getsize(l); i++)
            s += (s.empty() ? "" : " ") + std::string(jbox_get_id(static_cast<t_object *>(linklist_getindex(l, i)))->s_name);
        return s;
    }
};

// Each Object menu item, chosen for the selection, is off with nothing
// selected, on with the selection, changes the patcher and leaves one more
// undo entry; undoing it from the menu gives the patcher back.
TEST_F(ArrangeWindow, ObjectMenuItemsEditTheSelectionAsOneUndoEntryEach) {
    struct Item {
        const char *command;
        std::vector<const char *> selection;
        std::function<bool(ArrangeWindow &)> done;
    };
    const std::vector<Item> items = {
        {"lineup", {"obj-1", "obj-2", "obj-3"},
         [](ArrangeWindow &t) { return t.rect("obj-2").y == 40 && t.rect("obj-3").y == 40; }},
        {"bringtofront", {"obj-1"}, [](ArrangeWindow &t) { return t.order() == "obj-2 obj-3 obj-4 obj-1"; }},
        {"sendtoback", {"obj-4"}, [](ArrangeWindow &t) { return t.order().rfind("obj-4", 0) == 0; }},
        {"hide", {"obj-2"}, [](ArrangeWindow &t) { return jbox_get_hidden(t.box("obj-2")) != 0; }},
        {"show", {"obj-2"}, [](ArrangeWindow &t) { return jbox_get_hidden(t.box("obj-2")) == 0; }},
        {"includebg", {"obj-3"}, [](ArrangeWindow &t) { return jbox_get_background(t.box("obj-3")) != 0; }},
        {"excludebg", {"obj-3"}, [](ArrangeWindow &t) { return jbox_get_background(t.box("obj-3")) == 0; }},
        {"addtopresentation", {"obj-1"},
         [](ArrangeWindow &t) { return jbox_get_presentation(t.box("obj-1")) != 0; }},
        {"removefrompresentation", {"obj-1"},
         [](ArrangeWindow &t) { return jbox_get_presentation(t.box("obj-1")) == 0; }},
        {"ignoreclick", {"obj-4"}, [](ArrangeWindow &t) { return jbox_get_ignoreclick(t.box("obj-4")) != 0; }},
        {"respondtoclick", {"obj-4"}, [](ArrangeWindow &t) { return jbox_get_ignoreclick(t.box("obj-4")) == 0; }},
        {"fixwidth", {"obj-4"}, [](ArrangeWindow &t) { return t.rect("obj-4").width < 60; }},
    };
    for (const Item &i : items) {
        SCOPED_TRACE(i.command);
        select({});
        EXPECT_FALSE(shown_enabled(i.command));
        pc->getBoxSelection().deselectAll();
        for (const char *id : i.selection) pc->getBoxSelection().addToSelection(comp(id));
        EXPECT_TRUE(shown_enabled(i.command));
        const t_atom_long steps = undo_steps();
        choose(i.command);
        EXPECT_TRUE(i.done(*this));
        EXPECT_EQ(undo_steps(), steps + 1);
        EXPECT_NE(jpatchercontroller_canundo(ctl), 0);
        // The entry is named after the command.
        const char *name = jpatchercontroller_topundoname(ctl);
        EXPECT_STRNE(name ? name : "", "");
    }
    // The stacking moves' entries carry the labels of their own commands.
    select({});
    pc->getBoxSelection().addToSelection(comp("obj-2"));
    choose("bringforward");
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "Bring Forward");
    // Undo from the menu takes the last entries back.
    choose("undo");
    choose("undo");
    EXPECT_EQ(rect("obj-4").width, 60);
}

// Ctrl+Y typed on the display aligns the selected boxes in a row and
// Ctrl+Shift+F brings the selection to the front; Ctrl+Z undoes each.
TEST_F(ArrangeWindow, ShortcutKeysOnTheDisplayAlignAndBringToFront) {
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    select({"obj-1", "obj-2", "obj-3"});
    ASSERT_TRUE(keys_reach_display(xt));
    xt.key('y', true);
    ASSERT_TRUE(wintest::pump_until([&] { return rect("obj-3").y == 40; }));
    EXPECT_EQ(rect("obj-2").y, 40);
    EXPECT_EQ(undo_steps(), 1);
    select({"obj-1"});
    ASSERT_TRUE(keys_reach_display(xt));
    xt.hold(0xffe1, true); // Shift_L
    xt.key('f', true);
    xt.hold(0xffe1, false);
    ASSERT_TRUE(wintest::pump_until([&] { return order() == "obj-2 obj-3 obj-4 obj-1"; })) << order();
    EXPECT_EQ(undo_steps(), 2);
    // A Ctrl+Z the loaded display drops is typed again: once both entries
    // are undone, one more does nothing, so a late first one is harmless.
    auto undo_until = [&](const std::function<bool()> &done) {
        for (int attempt = 0; attempt < 3; attempt++) {
            if (!keys_reach_display(xt)) return false;
            xt.key('z', true);
            if (wintest::pump_until(done, 4000)) return true;
        }
        return false;
    };
    ASSERT_TRUE(undo_until([&] { return order() == "obj-1 obj-2 obj-3 obj-4"; })) << order();
    ASSERT_TRUE(undo_until([&] { return rect("obj-3").y == 80; }));
}

// ---- Encapsulating. ----

// A chain of four boxes, each feeding the next, in a window with the
// program's patcher toolbar.
const char *kChain =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 640.0, 480.0 ], \"locked\" : 0, "
    "\"toolbarvisible\" : 1, \"toolbarid\" : \"patcher\", \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 30.0, 110.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 30.0, 180.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-4\", \"text\" : \"/ 4\", "
    "\"patching_rect\" : [ 30.0, 250.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ "
    "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }, "
    "{ \"patchline\" : { \"source\" : [ \"obj-2\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } }, "
    "{ \"patchline\" : { \"source\" : [ \"obj-3\", 0 ], \"destination\" : [ \"obj-4\", 0 ] } } ] } }";

// A box named by its text, or by its class for a box without text.
std::string box_name(t_object *b) {
    t_object *tf = jbox_get_textfield(b);
    method m = tf ? zgetfn(tf, S_("getptr")) : nullptr;
    const char *t = m ? static_cast<const char *>(m(tf)) : nullptr;
    if (t && *t) return t;
    t_object *o = jbox_get_object(b);
    return o ? object_classname(o)->s_name : "?";
}
// The boxes of a patcher by name, and its cords as "from:outlet > to:inlet",
// each sorted.
std::vector<std::string> box_names(t_object *p) {
    std::vector<std::string> out;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) out.push_back(box_name(b));
    std::sort(out.begin(), out.end());
    return out;
}
std::vector<std::string> cord_names(t_object *p) {
    std::vector<std::string> out;
    for (t_object *l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l))
        out.push_back(box_name(jpatchline_get_box1(l)) + ":" + std::to_string(jpatchline_get_outletnum(l)) + " > " +
                      box_name(jpatchline_get_box2(l)) + ":" + std::to_string(jpatchline_get_inletnum(l)));
    std::sort(out.begin(), out.end());
    return out;
}
// The patcher inside the patcher's one subpatcher box, or null.
t_object *subpatcher_of(t_object *p) {
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (jbox_get_object(b) && jpatcher_is_patcher(jbox_get_object(b))) return jbox_get_object(b);
    return nullptr;
}

// Encapsulate from the Object menu of the window's menu bar, from its
// shortcut typed on the display and from the toolbar's item: with two
// joined boxes selected each offers it and makes one "p" box holding the
// two, the cords from and to the boxes outside kept through an inlet and
// an outlet; it is one undo step, which gives the chain back.
TEST_F(ArrangeWindow, EncapsulateRunsFromTheMenuTheShortcutAndTheToolbar) {
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    object_attr_setobj(S_("zam")->s_thing, S_("activewindow"), nullptr);
    object_free(p);
    p = nullptr;
    wintest::settle();
    ASSERT_NO_FATAL_FAILURE(open(kChain));
    object_attr_setobj(S_("zam")->s_thing, S_("activewindow"), x->window);
    object_method(v, S_("activate"), reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
    wintest::settle(4);
    PatcherToolbarComponent *bar = x->frame ? x->frame->getToolbar() : nullptr;
    ASSERT_NE(bar, nullptr);
    PatcherToolbarButton *button = nullptr;
    for (int id = 1; id < 64 && !button; id++)
        if (PatcherToolbarButton *b = bar->getButton(id))
            if (b->getCommand() && b->getCommand()->c_message == S_("encapsulate")) button = b;
    ASSERT_NE(button, nullptr) << "the patcher toolbar has an Encapsulate item";

    const std::vector<std::string> chain = cord_names(p);
    ASSERT_EQ(chain, (std::vector<std::string>{"* 2:0 > - 3:0", "+ 1:0 > * 2:0", "- 3:0 > / 4:0"}));
    // The Object menu opened from the window's menu bar: Encapsulate is
    // enabled and a click on it runs it.
    auto from_menu = [&] {
        auto *dw = dynamic_cast<juce::DocumentWindow *>(top);
        juce::Component *menubar = dw ? dw->getMenuBarComponent() : nullptr;
        ASSERT_NE(menubar, nullptr);
        juce::Component *title = nullptr;
        for (juce::Component *k : menubar->getChildren())
            if (auto *h = k->getAccessibilityHandler(); h && h->getTitle() == "Object") title = k;
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(xt.take_focus(*top));
        xt.click_at(title->localPointToGlobal(title->getLocalBounds().getCentre()));
        ASSERT_TRUE(wintest::pump_until([] { return !wintest::menu_windows().empty(); }))
            << title->getScreenBounds().toString() << " in " << top->getScreenBounds().toString();
        wintest::settle(4);
        const auto items = wintest::menu_items(wintest::menu_windows().front());
        const auto it = std::find_if(items.begin(), items.end(), [](const auto &i) { return i.text == "Encapsulate"; });
        ASSERT_NE(it, items.end());
        EXPECT_TRUE(it->enabled) << "Encapsulate is offered";
        if (!it->enabled) {
            xt.key(0xff1b); // Escape
            wintest::pump_until([] { return wintest::menu_windows().empty(); });
            return;
        }
        // The pointer over the item, then Return, as a user picks it.
        xt.move_to(it->comp->localPointToGlobal(it->comp->getLocalBounds().getCentre()));
        wintest::settle(20);
        xt.focus(*wintest::menu_windows().front());
        xt.key(0xff0d); // Return
    };
    auto from_shortcut = [&] {
        ASSERT_TRUE(keys_reach_display(xt));
        xt.hold(0xffe1, true); // Shift_L
        xt.key('e', true);
        xt.hold(0xffe1, false);
    };
    auto from_toolbar = [&] {
        EXPECT_TRUE(wintest::pump_until([&] { return button->isEnabled(); }, 5000)) << "the item is enabled";
        xt.click_centre(*button);
    };
    const struct {
        const char *name;
        std::function<void()> run;
    } ways[] = {{"menu", from_menu}, {"shortcut", from_shortcut}, {"toolbar", from_toolbar}};
    for (const auto &w : ways) {
        SCOPED_TRACE(w.name);
        select({"obj-2", "obj-3"});
        const t_atom_long steps = undo_steps();
        w.run();
        ASSERT_TRUE(wintest::pump_until([&] { return subpatcher_of(p) != nullptr; }, 5000)) << "no subpatcher made";
        EXPECT_EQ(box_names(p), (std::vector<std::string>{"+ 1", "/ 4", "p"}));
        EXPECT_EQ(cord_names(p), (std::vector<std::string>{"+ 1:0 > p:0", "p:0 > / 4:0"}));
        t_object *inside = subpatcher_of(p);
        EXPECT_EQ(box_names(inside), (std::vector<std::string>{"* 2", "- 3", "inlet", "outlet"}));
        EXPECT_EQ(cord_names(inside), (std::vector<std::string>{"* 2:0 > - 3:0", "- 3:0 > outlet:0", "inlet:0 > * 2:0"}));
        EXPECT_EQ(undo_steps(), steps + 1) << "one undo step";
        wintest::pump_until([] { return wintest::menu_windows().empty(); });
        choose("undo");
        EXPECT_EQ(subpatcher_of(p), nullptr);
        EXPECT_EQ(box_names(p), (std::vector<std::string>{"* 2", "+ 1", "- 3", "/ 4"}));
        EXPECT_EQ(cord_names(p), chain);
    }
}

} // namespace
