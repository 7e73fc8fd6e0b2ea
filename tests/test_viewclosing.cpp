// Closing patcher windows on a real display (run under xvfb-run): a patcher
// loaded from a file and edited asks "Save changes to ... before closing?"
// in the real alert window, answered with the display's pointer (Save,
// Don't Save, Cancel) and the file on disk checked after each; a second
// window of the same patcher closes without the question; a subpatcher's
// window is only hidden and reopens where it was; "closebang" fires when a
// window closes; the patcher and its window are freed from the message loop.
#include "zam_test_support.h"
#include "temp_folder.h"
#include "window_test_support.h"

#include "zam/zam.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jwind.h"
#include "zam/zam_loader_patcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Toolkit messages and the program's own queues (deferred calls run there).
void pump(int rounds = 10) {
    for (int i = 0; i < rounds; i++) {
        wintest::settle(1);
        zam_tick();
    }
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string box_json(const char *id, const char *text, double y) {
    return std::string("{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"") + id + "\", \"text\" : \"" + text +
           "\", \"patching_rect\" : [ 30.0, " + std::to_string(y) + ", 60.0, 22.0 ] } }";
}

// A patcher file with the boxes given (and cords from the first box's
// outlet 0 to the second's inlet 0 when asked).
std::string patcher_file(const std::vector<std::string> &boxes, bool cord = false) {
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 120.0, 420.0, 320.0 ], \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? ", " : "") + boxes[i];
    s += " ], \"lines\" : [ ";
    if (cord)
        s += "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }";
    return s + " ] } }";
}

// The patcher's first view and its window.
t_object *view_of(t_object *p) { return p ? jpatcher_getview(p, 0) : nullptr; }
t_object *window_of(t_object *view) {
    return view ? static_cast<t_object *>(object_method(view, S("getwind"))) : nullptr;
}
juce::Component *toolkit_window(t_object *w) {
    for (juce::Component *c : wintest::desktop_windows())
        if (c->getPeer() && jwind_fromsyswind(c->getPeer()->getNativeHandle()) == w) return c;
    return nullptr;
}

// An undoable edit, as the editor makes it: a new box through the
// patcher's controller, one entry of the undo history.
void add_box_undoably(t_object *p, const char *id, const char *text, double y) {
    t_dictionary *bd = dictionary_new();
    dictionary_appendsym(bd, S("zamclass"), S("newobj"));
    dictionary_appendsym(bd, S("id"), S(id));
    dictionary_appendstring(bd, S("text"), text);
    t_atom r[4];
    atom_setfloat(r, 30), atom_setfloat(r + 1, y), atom_setfloat(r + 2, 60), atom_setfloat(r + 3, 22);
    dictionary_appendatoms(bd, S("patching_rect"), 4, r);
    t_dictionary *e = dictionary_new();
    dictionary_appenddictionary(e, S("box"), reinterpret_cast<t_object *>(bd));
    t_atom a;
    atom_setobj(&a, e);
    ASSERT_EQ(jpatchercontroller_newobjects(jpatcher_get_controller(p), 0, 1, &a), 0);
    object_free(e);
}

class ViewClosingWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        base = jpatcher_instancecount();
    }
    void TearDown() override {
        if (!gui) return;
        for (t_object *p : patchers) object_free(p);
        patchers.clear();
        pump();
        gui.reset();
    }
    // Writes the file and opens it in a window, shown on the screen.
    t_object *open(const std::string &name, const std::string &text) {
        dir.write(name, text);
        auto *p = static_cast<t_object *>(fileload_type(name.c_str(), dir.path(), 0));
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        patchers.push_back(p);
        if (!view_of(p)) object_method(p, S("vis"));
        t_object *w = window_of(view_of(p));
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(wintest::pump_until([&] {
            juce::Component *c = toolkit_window(w);
            return c && c->isShowing();
        }));
        pump(6);
        return p;
    }
    // The patcher is gone (freed through the message loop): one patcher
    // fewer than before the close.
    bool freed(t_object *p, t_atom_long before) {
        const bool gone = wintest::pump_until(
            [&] {
                zam_tick();
                return jpatcher_instancecount() == before - 1;
            },
            3000);
        if (gone) patchers.erase(std::remove(patchers.begin(), patchers.end(), p), patchers.end());
        return gone;
    }

    // Closes the window as its close button does, answering the question
    // (when one comes) with the named button clicked through XTEST.
    // A question that should not come is cancelled (and reported as
    // asked), so that the test fails instead of waiting.
    t_atom_long close_answering(t_object *w, const char *button, bool *asked) {
        wintest::XTest xt;
        EXPECT_TRUE(xt.ok());
        bool seen = false;
        auto press = wintest::press_modal_button(xt, button ? button : "Cancel");
        wintest::Steps steps(std::vector<std::function<bool()>>{[&seen, press]() mutable {
            if (juce::Component *m = wintest::modal_front())
                if (wintest::button_named(m, "Don't Save")) seen = true;
            return press();
        }});
        const t_atom_long r = jwind_close(w);
        if (asked) *asked = seen;
        else EXPECT_FALSE(seen) << "a save question came up";
        return r;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TempFolder dir{"zam_viewclosing"};
    std::vector<t_object *> patchers;
    t_atom_long base = 0;
};

// ---- The save question. ----

TEST_F(ViewClosingWindow, AnEditedPatcherAsksAndEachAnswerLeavesTheFileAsItSays) {
    const std::string saved = patcher_file({box_json("obj-1", "+ 1", 40)});
    struct Case {
        const char *button;
        bool closes;      // the window closes and the patcher goes
        bool written;     // the file holds the edit afterwards
    };
    const std::vector<Case> cases = {
        {"Cancel", false, false},
        {"Don't Save", true, false},
        {"Save", true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.button);
        const std::string name = std::string("asked") + std::to_string(&k - cases.data()) + ".zampat";
        t_object *p = open(name, saved);
        ASSERT_NE(p, nullptr);
        t_object *view = view_of(p);
        t_object *w = window_of(view);
        EXPECT_EQ(object_attr_getchar(view, S("dirty")), 0) << "a patcher just loaded is clean";
        add_box_undoably(p, "obj-9", "* 7", 90);
        ASSERT_EQ(object_attr_getchar(view, S("dirty")), 1) << "an edit in the undo history makes the window dirty";

        bool asked = false;
        const t_atom_long before = jpatcher_instancecount();
        const t_atom_long r = close_answering(w, k.button, &asked);
        EXPECT_TRUE(asked) << "no save question came up";
        EXPECT_EQ(r, k.closes ? 0 : -1);
        EXPECT_EQ(wintest::modal_front(), nullptr);
        if (k.closes) {
            EXPECT_TRUE(freed(p, before)) << "the patcher stayed after its only window closed";
        } else {
            pump(6);
            EXPECT_EQ(jpatcher_getview(p, JPATCHER_VIEW_VISIBLE), view) << "Cancel keeps the window";
            EXPECT_TRUE(toolkit_window(w) && toolkit_window(w)->isShowing());
            EXPECT_EQ(object_attr_getchar(view, S("dirty")), 1);
        }
        const std::string disk = read_file(dir.sys(name));
        EXPECT_EQ(disk.find("* 7") != std::string::npos, k.written) << disk;
        EXPECT_NE(disk.find("+ 1"), std::string::npos) << "the file lost what it held: " << disk;
    }
}

TEST_F(ViewClosingWindow, ACleanPatcherAndAnUndoneEditCloseWithoutTheQuestion) {
    t_object *p = open("clean.zampat", patcher_file({box_json("obj-1", "+ 1", 40)}));
    ASSERT_NE(p, nullptr);
    add_box_undoably(p, "obj-9", "* 7", 90);
    jpatchercontroller_undo(jpatcher_get_controller(p));
    EXPECT_EQ(object_attr_getchar(view_of(p), S("dirty")), 0) << "undone back to the saved state";
    const t_atom_long before = jpatcher_instancecount();
    EXPECT_EQ(close_answering(window_of(view_of(p)), nullptr, nullptr), 0);
    EXPECT_EQ(wintest::modal_front(), nullptr);
    EXPECT_TRUE(freed(p, before));
}

// ---- More than one window of a patcher. ----

TEST_F(ViewClosingWindow, ASecondWindowClosesWithoutAskingAndTheLastOneAsks) {
    t_object *p = open("two.zampat", patcher_file({box_json("obj-1", "+ 1", 40)}));
    ASSERT_NE(p, nullptr);
    t_object *first = view_of(p);
    t_object *second = jpatcher_makeview(p, nullptr);
    ASSERT_NE(second, nullptr);
    object_method(second, S("vis"));
    pump(6);
    add_box_undoably(p, "obj-9", "* 7", 90);
    short code = -1;
    object_method(second, S("okclose"), "Save changes?", &code);
    EXPECT_EQ(code, 3) << "another window keeps the patcher: no question";

    bool asked = true;
    EXPECT_EQ(close_answering(window_of(second), nullptr, &asked), 0);
    EXPECT_EQ(wintest::modal_front(), nullptr);
    pump(10);
    ASSERT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 1) << "only the closed view goes";
    EXPECT_EQ(view_of(p), first);

    // The last window asks; Don't Save lets the patcher go.
    const t_atom_long before = jpatcher_instancecount();
    EXPECT_EQ(close_answering(window_of(first), "Don't Save", &asked), 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(freed(p, before));
    EXPECT_EQ(read_file(dir.sys("two.zampat")).find("* 7"), std::string::npos);
}

// ---- Subpatcher windows are hidden. ----

TEST_F(ViewClosingWindow, ASubpatchersWindowIsHiddenAndReopensWhereItWas) {
    const std::string sub = "{ \"fileversion\" : 1, \"rect\" : [ 200.0, 220.0, 300.0, 200.0 ], \"boxes\" : [ ], "
                            "\"lines\" : [ ] }";
    const std::string box = "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"p inner\", "
                            "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ], \"patcher\" : " + sub + " } }";
    t_object *p = open("outer.zampat", patcher_file({box}));
    ASSERT_NE(p, nullptr);
    t_object *inner = static_cast<t_object *>(
        object_method(jbox_get_object(jpatcher_getboxfromid(p, S("obj-1"))), S("subpatcher"), nullptr, nullptr));
    ASSERT_NE(inner, nullptr);
    object_method(inner, S("vis"));
    t_object *view = view_of(inner);
    ASSERT_NE(view, nullptr);
    t_object *w = window_of(view);
    ASSERT_TRUE(wintest::pump_until([&] { return toolkit_window(w) && toolkit_window(w)->isShowing(); }));
    pump(6);
    // Moved by the user, then closed.
    t_rect moved{260, 280, 330, 210};
    object_method(w, S("setrect"), &moved);
    pump(6);
    t_rect at{};
    object_method(w, S("getrect"), &at);

    EXPECT_EQ(close_answering(w, nullptr, nullptr), 0);
    pump(10);
    EXPECT_EQ(view_of(inner), view) << "the view stays";
    EXPECT_EQ(object_attr_getchar(view, S("visible")), 0);
    EXPECT_FALSE(toolkit_window(w) && toolkit_window(w)->isShowing());
    t_rect def{};
    jpatcher_get_defrect(inner, &def);
    EXPECT_EQ(std::vector<double>({def.x, def.y, def.width, def.height}),
              std::vector<double>({at.x, at.y, at.width, at.height}))
        << "the window's place is kept for the next opening";
    EXPECT_EQ(jpatcher_instancecount(), base + 2) << "both patchers live";
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 1);
}

// ---- closebang. ----

TEST_F(ViewClosingWindow, ClosingAWindowBangsItsClosebangObjectsOnce) {
    PostCapture posts;
    t_object *p = open("bang.zampat",
                       patcher_file({box_json("obj-1", "closebang", 40), box_json("obj-2", "print closing", 90)}, true));
    ASSERT_NE(p, nullptr);
    posts.clear();
    const t_atom_long before = jpatcher_instancecount();
    EXPECT_EQ(close_answering(window_of(view_of(p)), nullptr, nullptr), 0);
    EXPECT_TRUE(freed(p, before));
    size_t bangs = 0;
    for (const auto &e : posts.entries())
        if (e.text == "bang") bangs++;
    EXPECT_EQ(bangs, 1u) << posts.dump();
}

} // namespace
