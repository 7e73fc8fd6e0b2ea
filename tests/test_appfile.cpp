// The File menu on a real display (run under xvfb-run), driven through
// the menu bar of a window with the display's pointer and the keyboard:
// New makes an untitled patcher window, Save As asks for a file (the
// dialog's stand-in answers) and writes it, Save writes the later change
// into the same file, Close closes the clean window, Open loads the saved
// file into a new window, Quit closes every window and ends the program;
// the menu items' shortcuts reach the same commands.
#include "zam_test_support.h"
#include "menubar_test_support.h"
#include "program_interface.h"
#include "temp_folder.h"
#include "window_test_support.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "jpatcherlib/menus/sysmenu_internal.h"
#include "zam/zam.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jwind.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_object *zam() { return S("zam")->s_thing; }

// The file dialogs' stand-in: records what was asked and answers with the
// path set for the test (or a cancel when it is empty).
std::vector<zam_dialog_request> g_asked;
std::string g_answer;
zam_dialog_reply answer_dialog(const zam_dialog_request &r) {
    g_asked.push_back(r);
    zam_dialog_reply rep;
    rep.accepted = !g_answer.empty();
    rep.path = g_answer;
    return rep;
}

int g_quits = 0;
void app_quit() { g_quits++; }

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The patcher of a top-level window (through its owner, a patcher view).
t_object *patcher_of(t_object *w) {
    void *assoc = nullptr;
    object_method(w, S("getassoc"), &assoc);
    return assoc ? patcherview_get_patcher(static_cast<t_object *>(assoc)) : nullptr;
}

// The patcher windows now on the desktop.
std::set<t_object *> patcher_windows() {
    std::set<t_object *> out;
    for (t_atom_long i = 0; i < jwind_getcount(); i++)
        if (t_object *w = jwind_getat(i))
            if (patcher_of(w)) out.insert(w);
    return out;
}

// The texts of a patcher's object boxes.
std::set<std::string> box_texts(t_object *p) {
    std::set<std::string> out;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
        t_object *tf = jbox_get_textfield(b);
        method m = tf ? zgetfn(tf, S("getptr")) : nullptr;
        if (const char *t = m ? static_cast<const char *>(m(tf)) : nullptr) out.insert(t);
    }
    return out;
}

void add_box(t_object *p, const char *text, double y) {
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, S("zamclass"), S("newobj"));
    dictionary_appendstring(d, S("text"), text);
    t_atom r[4];
    atom_setfloat(r, 30);
    atom_setfloat(r + 1, y);
    atom_setfloat(r + 2, 60);
    atom_setfloat(r + 3, 22);
    dictionary_appendatoms(d, S("patching_rect"), 4, r);
    newobject_fromdictionary(p, d);
    object_free(d);
}

class AppFileWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(menutest::load_program_interface());
        old_runner = dialogs_setrunner(answer_dialog);
        g_asked.clear();
        g_answer.clear();
        before = patcher_windows();
    }
    void TearDown() override {
        if (!gui) return;
        dialogs_setrunner(old_runner);
        if (t_object *z = zam()) object_attr_setobj(z, S("activewindow"), nullptr);
        for (t_object *w : patcher_windows())
            if (!before.count(w))
                if (t_object *p = patcher_of(w)) object_free(p);
        wintest::settle();
        gui.reset();
    }

    // Chooses the item of a menu of a window's menu bar as a user does.
    void choose(juce::DocumentWindow &window, const char *menu, const char *item) {
        menubartest::choose(window, menu, item);
    }
    juce::DocumentWindow *toolkit_window(t_object *w) {
        for (juce::Component *c : wintest::desktop_windows())
            if (auto *d = dynamic_cast<juce::DocumentWindow *>(c))
                if (jwind_fromsyswind(d->getPeer() ? d->getPeer()->getNativeHandle() : nullptr) == w) return d;
        return nullptr;
    }
    // The one patcher window made since the test began (or since `known`).
    t_object *new_window(const std::set<t_object *> &known) {
        t_object *found = nullptr;
        wintest::pump_until([&] {
            for (t_object *w : patcher_windows())
                if (!known.count(w)) found = w;
            return found != nullptr;
        });
        return found;
    }
    // The window is gone from the screen (closed, or freed with its patcher).
    bool closed(t_object *w) {
        if (!patcher_windows().count(w)) return true;
        juce::DocumentWindow *d = toolkit_window(w);
        return !d || !d->isShowing();
    }
    void activate(t_object *w) { object_attr_setobj(zam(), S("activewindow"), w); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    zam_dialog_runner old_runner = nullptr;
    std::set<t_object *> before;
};

TEST_F(AppFileWindow, NewSaveAsSaveCloseOpenAndQuitFromTheMenuBar) {
    TempFolder dir{"zam_appfile"};
    const std::string file = dir.sys("saved.zampat");
    // A window with the menu bar, for the first command.
    auto bar = std::make_unique<wintest::BarWindow>();
    // Out of the way of the patcher windows.
    bar->setBounds(760, 700, 400, 200);
    ASSERT_TRUE(wintest::pump_until([&] { return bar->isShowing(); }));
    wintest::settle(10);

    // New: an untitled, empty patcher in a window of its own.
    ASSERT_NO_FATAL_FAILURE(choose(*bar, "File", "New Patcher"));
    t_object *w = new_window(before);
    ASSERT_NE(w, nullptr);
    t_object *p = patcher_of(w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
    EXPECT_EQ(std::string(object_attr_getsym(w, S("title"))->s_name).rfind("Untitled", 0), 0u)
        << object_attr_getsym(w, S("title"))->s_name;
    juce::DocumentWindow *pw = nullptr;
    ASSERT_TRUE(wintest::pump_until([&] { return (pw = toolkit_window(w)) && pw->isShowing(); }));
    wintest::settle(10);
    activate(w);

    // Save As: the dialog asks for a name; the file written holds the box.
    add_box(p, "+ 1", 40);
    g_answer = file;
    ASSERT_NO_FATAL_FAILURE(choose(*pw, "File", "Save As..."));
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].kind, zam_dialog_request::Save);
    ASSERT_TRUE(wintest::pump_until([&] { return read_file(file).find("+ 1") != std::string::npos; }))
        << read_file(file);
    EXPECT_EQ(std::string(jpatcher_get_filename(p)->s_name), "saved.zampat");

    // Save: no question; the same file gets the later change.
    add_box(p, "* 2", 100);
    ASSERT_NO_FATAL_FAILURE(choose(*pw, "File", "Save"));
    EXPECT_EQ(g_asked.size(), 1u) << "Save asked for a file again";
    ASSERT_TRUE(wintest::pump_until([&] { return read_file(file).find("* 2") != std::string::npos; }))
        << read_file(file);

    // Close: the saved window closes without a question.
    ASSERT_NO_FATAL_FAILURE(choose(*pw, "File", "Close"));
    ASSERT_TRUE(wintest::pump_until([&] { return closed(w); }));
    EXPECT_EQ(wintest::modal_front(), nullptr);

    // Open: the dialog's file opens in a new window with both boxes.
    ASSERT_NO_FATAL_FAILURE(choose(*bar, "File", "Open..."));
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[1].kind, zam_dialog_request::Open);
    t_object *w2 = new_window(before);
    ASSERT_NE(w2, nullptr);
    t_object *p2 = patcher_of(w2);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(box_texts(p2), (std::set<std::string>{"+ 1", "* 2"}));
    EXPECT_EQ(std::string(jpatcher_get_filename(p2)->s_name), "saved.zampat");

    // A cancelled Open opens nothing.
    g_answer.clear();
    const std::set<t_object *> now = patcher_windows();
    ASSERT_NO_FATAL_FAILURE(choose(*bar, "File", "Open..."));
    EXPECT_EQ(g_asked.size(), 3u);
    wintest::settle(10);
    EXPECT_EQ(patcher_windows(), now);

    // Quit: the clean window closes and the program ends.
    zamobject_setquithook(app_quit);
    g_quits = 0;
    ASSERT_NO_FATAL_FAILURE(choose(*bar, zamsysmenu::menubarmodel()->getMenuBarNames()[0].toRawUTF8(), "Quit"));
    EXPECT_TRUE(wintest::pump_until([&] { return g_quits == 1; }));
    EXPECT_TRUE(closed(w2));
    zamobject_setquithook(nullptr);
}

// The shortcuts of the File menu's items: a key press with Command held
// (and Shift where the item says so) runs the item's command.
TEST_F(AppFileWindow, ShortcutsReachTheCommandsTheyName) {
    TempFolder dir{"zam_appfile3"};
    const std::string file = dir.sys("keys.zampat");
    auto bar = std::make_unique<wintest::BarWindow>();
    // Out of the way of the patcher windows.
    bar->setBounds(760, 700, 400, 200);
    ASSERT_TRUE(wintest::pump_until([&] { return bar->isShowing(); }));
    wintest::settle(10);
    ASSERT_NO_FATAL_FAILURE(choose(*bar, "File", "New Patcher"));
    t_object *w = new_window(before);
    ASSERT_NE(w, nullptr);
    t_object *p = patcher_of(w);
    juce::DocumentWindow *pw = nullptr;
    ASSERT_TRUE(wintest::pump_until([&] { return (pw = toolkit_window(w)) && pw->isShowing(); }));
    wintest::settle(10);
    activate(w);
    auto press = [&](char c, bool shift) {
        const int mods = juce::ModifierKeys::commandModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
        wintest::key(*pw, juce::KeyPress(c, mods, 0));
        wintest::settle(4);
    };
    // Command-N: a new patcher window.
    std::set<t_object *> known = patcher_windows();
    press('n', false);
    t_object *made = new_window(known);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(jpatcher_getboxcount(patcher_of(made)), 0);
    object_free(patcher_of(made));
    wintest::settle(4);
    activate(w);
    // Command-Shift-S: Save As, asking for the file.
    add_box(p, "+ 1", 40);
    g_answer = file;
    press('s', true);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].kind, zam_dialog_request::Save);
    ASSERT_TRUE(wintest::pump_until([&] { return read_file(file).find("+ 1") != std::string::npos; }));
    // Command-S: Save, without asking.
    add_box(p, "* 2", 100);
    press('s', false);
    EXPECT_EQ(g_asked.size(), 1u);
    ASSERT_TRUE(wintest::pump_until([&] { return read_file(file).find("* 2") != std::string::npos; }));
    // Command-O: Open, through the dialog.
    known = patcher_windows();
    press('o', false);
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[1].kind, zam_dialog_request::Open);
    t_object *opened = new_window(known);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(box_texts(patcher_of(opened)), (std::set<std::string>{"+ 1", "* 2"}));
    // Command-W: Close of the front (active) window.
    activate(opened);
    press('w', false);
    EXPECT_TRUE(wintest::pump_until([&] { return closed(opened); }));
    EXPECT_FALSE(closed(w));
}

// A shortcut with "ctrl" needs the Control key of this system (the Super
// key) besides Command: Command-K alone does not run it, Command-Super-K
// does, once.
int g_ctrl_heard = 0;
struct CtrlTarget {
    t_object ob;
};
void *ctrl_command(CtrlTarget *, t_symbol *, long, t_atom *) {
    g_ctrl_heard++;
    return nullptr;
}
TEST_F(AppFileWindow, AControlShortcutTakesTheSuperKey) {
    static t_class *c = [] {
        t_class *k = class_new("af_ctrltarget", nullptr, nullptr, sizeof(CtrlTarget), nullptr, 0);
        class_addmethod(k, as_method(ctrl_command), "af_ctrlcommand", A_GIMME, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    static t_object *target = [] {
        t_object *o = static_cast<t_object *>(object_alloc(c));
        S("af_ctrltarget")->s_thing = o;
        t_jcommand *cmd = jcommand_new(S("af_ctrlcommand"), S("Control Command"), S("af_ctrltarget"), nullptr, S(""),
                                       S(""), S(""), S("ctrl k"), 0, 0, nullptr, nullptr, nullptr, nullptr, S(""), 0,
                                       nullptr);
        jmenu_add(jmenu_lookup(S("filemenu")), cmd);
        return o;
    }();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(jpatcher_newdefault(), nullptr);
    t_object *w = new_window(before);
    ASSERT_NE(w, nullptr);
    juce::DocumentWindow *pw = nullptr;
    ASSERT_TRUE(wintest::pump_until([&] { return (pw = toolkit_window(w)) && pw->isShowing(); }));
    wintest::settle(10);
    activate(w);
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    g_ctrl_heard = 0;
    const juce::KeyPress cmdk('k', juce::ModifierKeys::commandModifier, 0);
    wintest::key(*pw, cmdk);
    wintest::settle(4);
    EXPECT_EQ(g_ctrl_heard, 0) << "Command-K ran the Command-Control-K item";
    xt.hold(0xffeb, true); // Super_L
    wintest::settle(4);
    wintest::key(*pw, cmdk);
    wintest::settle(4);
    xt.hold(0xffeb, false);
    wintest::settle(4);
    EXPECT_EQ(g_ctrl_heard, 1);
}

} // namespace
