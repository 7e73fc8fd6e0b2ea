// The object palette on a display (run under xvfb-run, PaletteWindow.*):
// a double click on an unlocked patcher's canvas opens the program's own
// palette (its files beside the program, its icons and tab bar the
// program's plug-ins) in a holder near the click; the choice of an icon
// by click, arrows, typing or return makes its object at that point as
// one undo step; tab, escape, the recent objects and the prototype button
// act.  Input comes from the display through XTEST; the model and a
// snapshot (palette_window.png in ZAM_TEST_PNG_DIR) are read.
#include "zam_test_support.h"

#include "externals_folder.h"
#include "patcher_window.h"
#include "search_test_support.h"

#include "core/files/prototypes_internal.h"
#include "jpatcherlib/holder/holder_internal.h"
#include "jpatcherlib/objectpalette/objectpalette_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"
#include "zam/zam_patcherview_insert.h"

#include <memory>
#include <string>
#include <vector>

using namespace zam_objpal;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');

// An unlocked patcher with one box, far from the point the tests open the
// palette at.
const char *kTarget = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 200.0, 120.0, 640.0, 520.0 ], "
                      "\"locked\" : 0, \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", "
                      "\"text\" : \"+ 1\", \"patching_rect\" : [ 20.0, 20.0, 40.0, 22.0 ] } } ], "
                      "\"lines\" : [ ] } }";

// The program's palette folders and its documentation (the classes'
// reference pages) join the search path, and a prototype of
// "newobj" is scanned, before the palette is first made (once per run).
TempTree *s_protos = nullptr;
void prepare_once() {
    static bool done = false;
    if (done) return;
    done = true;
    zamtest::use_externals();
    for (const char *folder : {ZAM_BIN_DIR "/object-palettes", ZAM_BIN_DIR "/models"}) {
        char name[PATH_CHAR_MAX];
        short id = 0;
        if (path_frompathname(folder, &id, name) == 0) path_addsearchpath(id, 0);
    }
    char name[PATH_CHAR_MAX];
    short docs = 0;
    if (path_frompathname(ZAM_BIN_DIR "/docs", &docs, name) == 0) path_addpath(docs, 1, 0);
    fileformat_add(gensym(".zamproto"), kJSON, 0, nullptr, nullptr);
    s_protos = new TempTree();
    s_protos->dir("object-prototypes");
    s_protos->dir("object-prototypes/newobj");
    s_protos->file("object-prototypes/newobj/adder.zamproto",
                   "{ \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ 100\" } } ] }");
    path_addnamed(1, s_protos->sys().c_str(), 1);
    zamproto::scan_prototypes();
}

class PaletteWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        xtest = std::make_unique<wintest::XTest>();
        start();
        prepare_once();
        ASSERT_NO_FATAL_FAILURE(open(kTarget));
        ASSERT_TRUE(xtest->ok());
    }
    void TearDown() override {
        if (!wintest::have_display()) return;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        // The held view goes with the target view; the palette stays.
        close();
    }

    t_objectpalette *pal() { return palette_instance(); }
    t_object *held() { return x->palette; }
    zam_holder::JPatcherHolderComponent *holder() {
        if (!held()) return nullptr;
        zam_editor::t_patcherview *hx = zam_editor::view_of(held());
        if (!hx || !hx->window) return nullptr;
        juce::Component *w = nullptr;
        object_method(hx->window, S("getdefaultfocuscomponent"), &w);
        return dynamic_cast<zam_holder::JPatcherHolderComponent *>(w);
    }
    zam_holder::PatcherClickScreen *screen() { return holder() ? holder()->getClickScreen() : nullptr; }
    bool shown() { return holder() && holder()->isShowing(); }
    bool closed() { return !holder() || (!holder()->isShowing() && !holder()->isOnDesktop()); }

    juce::Point<int> screen_of(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return pc->getWorldComponent()->localPointToGlobal(juce::Point<int>(wx, wy));
    }
    bool pointer_to(juce::Point<int> p) {
        auto at = [] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt(); };
        if (at() == p) {
            xt().move_to(p + juce::Point<int>(2, 0));
            wintest::pump_until([&] { return at() == p + juce::Point<int>(2, 0); });
        }
        xt().move_to(p);
        return wintest::pump_until([&] { return at() == p; });
    }
    // Opens the palette with a double click on the canvas and waits until
    // the holder shows it with the keyboard focus.
    void open_palette(double cx, double cy) {
        const juce::Point<int> at = screen_of(cx, cy);
        ASSERT_TRUE(pointer_to(at));
        // A loaded machine can spread the two clicks too far apart for a
        // double click: then, after a pause, they are made again.
        for (int attempt = 0; attempt < 4 && !shown(); attempt++) {
            if (attempt) wintest::pump_until([] { return false; }, 700);
            xt().click_at(at);
            wintest::settle(2);
            xt().click_at(at);
            wintest::pump_until([&] { return shown(); }, 3000);
        }
        ASSERT_TRUE(shown()) << "no palette after the double click";
        ASSERT_TRUE(xt().take_focus(*holder()));
        wintest::settle(10);
        ASSERT_TRUE(keys_arrive());
    }
    // Whether keys reach the palette: Home, which the palette answers with
    // nothing but the end of a typed text, is pressed until one arrives (a
    // key made right after the focus moved can be lost on a loaded display).
    // Escape, delivered to the holder's peer as the display's key events
    // arrive (the display's own Escape key does not reach a modal window
    // here reliably).
    bool escape() {
        if (!closed()) holder()->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
        return wintest::pump_until([&] { return closed(); });
    }
    bool keys_arrive() {
        for (int i = 0; i < 20; i++) {
            pal()->lastkeytime = 1;
            xt().key(0xff50);
            if (wintest::pump_until([&] { return pal()->lastkeytime == 0; }, 500)) return true;
        }
        return false;
    }
    t_object *icon(const char *action) {
        for (t_atom_long i = 0, n = linklist_getsize(pal()->shown); i < n; i++) {
            auto *b = static_cast<t_object *>(linklist_getindex(pal()->shown, i));
            if (attr_sym(b, "palette_action") == S(action)) return b;
        }
        return nullptr;
    }
    zam_editor::BoxComponent *icon_component(t_object *box) {
        zam_editor::t_patcherview *hx = zam_editor::view_of(held());
        return hx && hx->component ? hx->component->boxComponentFromBox(box) : nullptr;
    }
    juce::Point<int> centre_of(t_object *box) {
        zam_editor::BoxComponent *bc = icon_component(box);
        return bc ? bc->localPointToGlobal(bc->getLocalBounds().getCentre()) : juce::Point<int>();
    }
    std::vector<t_object *> boxes() {
        std::vector<t_object *> out;
        for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) out.push_back(b);
        return out;
    }
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        return h ? jundo_commandgroup_getsize(jundo_getundostack(h, JUNDO_CONTEXT_UNDO)) : -1;
    }
    // The box made since the given number of boxes, waited for.
    t_object *made_after(size_t before) {
        wintest::pump_until([&] { return boxes().size() > before; });
        auto all = boxes();
        return all.size() > before ? all.back() : nullptr;
    }
    t_rect rect_of(t_object *b) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(b, &r);
        return r;
    }

    std::unique_ptr<wintest::XTest> xtest;
    wintest::XTest &xt() { return *xtest; }
};

} // namespace

TEST_F(PaletteWindow, ADoubleClickOpensThePaletteNearItWithTabsAndAGrid) {
    ASSERT_NO_FATAL_FAILURE(open_palette(300, 200));
    ASSERT_NE(pal(), nullptr);
    ASSERT_NE(pal()->patcher, nullptr);
    EXPECT_EQ(object_attr_getsym(pal()->patcher, S("title")), S("object-palette"));
    // Centred under the click, 30 below it (kept on the screen).
    const juce::Point<int> click = screen_of(300, 200);
    const juce::Rectangle<int> w = holder()->getScreenBounds();
    EXPECT_NEAR(w.getCentreX(), click.x, 12) << w.toString();
    EXPECT_NEAR(w.getY(), click.y + 30, 12) << w.toString();
    EXPECT_TRUE(pc->getPaletteTarget() != nullptr) << "the target marker shows where the object goes";

    // The tab bar names the visible categories; the grid holds "All".
    ASSERT_NE(pal()->tab, nullptr);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(pal()->tab, S("tabs"), &n, &av), 0);
    std::vector<std::string> tabs;
    for (t_atom_long i = 0; i < n; i++) tabs.push_back(atom_getsym(av + i)->s_name);
    sysmem_freeptr(av);
    ASSERT_GE(tabs.size(), 3u);
    EXPECT_EQ(tabs[0], "All");
    EXPECT_EQ(tabs[1], "Recent");
    const t_atom_long icons = linklist_getsize(pal()->all->items);
    ASSERT_GE(icons, 8);
    EXPECT_EQ(linklist_getsize(pal()->shown), icons);
    const Grid g = calcspacing(pal()->rect.width, pal()->rect.height, pal()->spacing.x, pal()->spacing.y, icons);
    for (t_atom_long i = 0; i < icons; i++) {
        SCOPED_TRACE(i);
        const t_rect want = calcobjrect(g, pal()->spacing.x, pal()->spacing.y, i);
        const t_rect r = rect_of(static_cast<t_object *>(linklist_getindex(pal()->shown, i)));
        EXPECT_NEAR(r.x, want.x, 0.01);
        EXPECT_NEAR(r.y, want.y, 0.01);
        EXPECT_NEAR(r.width, want.width, 0.01);
    }
    // The pictures are drawn: the strokes of the first icon are light, the
    // gap under the grid is not.
    wintest::settle(10);
    juce::Image img = holder()->createComponentSnapshot(holder()->getLocalBounds(), true, 1.0f);
    wintest::keep_png(img, "palette_window.png");
    zam_editor::BoxComponent *first = icon_component(static_cast<t_object *>(linklist_getindex(pal()->shown, 0)));
    ASSERT_NE(first, nullptr);
    const juce::Rectangle<int> area = holder()->getLocalArea(first, first->getLocalBounds());
    const juce::Colour light(0xffe8e8e8);
    const int strokes = area.getWidth() * area.getHeight() - wintest::pixels_unlike(img, area, light, 40);
    EXPECT_GT(strokes, 20) << "no picture in " << area.toString();
    const juce::Rectangle<int> below(area.getX(), holder()->getHeight() - 14, area.getWidth(), 6);
    EXPECT_EQ(below.getWidth() * below.getHeight() - wintest::pixels_unlike(img, below, light, 40), 0);
    ASSERT_TRUE(escape());
}

TEST_F(PaletteWindow, AClickedIconMakesItsObjectAtTheClickAsOneUndoStep) {
    const size_t before = boxes().size();
    const t_atom_long steps = undo_steps();
    ASSERT_NO_FATAL_FAILURE(open_palette(320, 260));
    t_object *comment = icon("comment");
    ASSERT_NE(comment, nullptr);
    const juce::Point<int> at = centre_of(comment);
    ASSERT_TRUE(pointer_to(at));
    xt().click_at(at);
    t_object *made = made_after(before);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object_classname(made), S("comment"));
    EXPECT_NEAR(rect_of(made).x, 320, 0.5);
    EXPECT_NEAR(rect_of(made).y, 260, 0.5);
    EXPECT_EQ(undo_steps(), steps + 1);
    ASSERT_TRUE(wintest::pump_until([&] { return closed(); }));
    EXPECT_EQ(pc->getPaletteTarget(), nullptr) << "the marker goes with the palette";
    EXPECT_EQ(item_sym(static_cast<t_dictionary *>(linklist_getindex(pal()->recent->items, 0)), "palette_action"),
              S("comment"));
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(boxes().size(), before) << "one undo takes it away";
}

// The pointer resting on an icon shows its class's digest, from the
// class's reference page, in the clue window.
TEST_F(PaletteWindow, HoveringAnIconShowsItsClassDigestInTheClue) {
    ASSERT_NO_FATAL_FAILURE(open_palette(320, 260));
    t_object *comment = icon("comment");
    ASSERT_NE(comment, nullptr);
    jclue_writetext(0, "before", "before");
    const juce::Point<int> at = centre_of(comment);
    // Moves made just after a key are not taken as the user's: the pointer
    // moves again until the icon is tracked.
    const auto written = [] { return std::string(jclue_lasthead()) != "before"; };
    for (int i = 0; i < 10 && !written(); i++) {
        ASSERT_TRUE(pointer_to(at + juce::Point<int>(i % 3, i % 2)));
        wintest::pump_until(written, 600);
    }
    ASSERT_TRUE(written());
    const std::string text = jclue_lasttext();
    EXPECT_EQ(text.rfind("Text that explains a patcher. ", 0), 0u) << text;
    EXPECT_EQ(text.find("No description available"), std::string::npos) << text;
    ASSERT_TRUE(escape());
}

TEST_F(PaletteWindow, ArrowsTypingAndReturnChooseEscapeCloses) {
    // Escape: nothing made.
    const size_t before = boxes().size();
    ASSERT_NO_FATAL_FAILURE(open_palette(300, 300));
    ASSERT_TRUE(escape());
    wintest::settle(10);
    EXPECT_EQ(boxes().size(), before);

    // Right, right highlights the second icon; return makes it.
    ASSERT_NO_FATAL_FAILURE(open_palette(300, 300));
    if (pal()->current != S("All")) {
        t_atom a;
        atom_setlong(&a, 0);
        object_method_typed(pal()->tab, S("int"), 1, &a, nullptr);
    }
    t_object *second = static_cast<t_object *>(linklist_getindex(pal()->shown, 1));
    ASSERT_NE(second, nullptr);
    xt().key(0xff53);
    xt().key(0xff53);
    ASSERT_TRUE(wintest::pump_until([&] { return screen() && screen()->getTrackedBox() == second; }));
    EXPECT_EQ(screen()->getCaption(), attr_sym(second, "palette_action"));
    xt().key(0xff0d);
    t_object *made = made_after(before);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object_classname(made), attr_sym(second, "palette_action"));
    ASSERT_TRUE(wintest::pump_until([&] { return closed(); }));

    // Typing finds an icon by its caption.
    ASSERT_NO_FATAL_FAILURE(open_palette(200, 320));
    t_object *inspector = icon("inspector");
    ASSERT_NE(inspector, nullptr);
    // (Typed again after a pause when a loaded machine spread the letters
    // more than a second apart, which starts a new text.)
    for (int attempt = 0; attempt < 3 && screen()->getTrackedBox() != inspector; attempt++) {
        if (attempt) wintest::pump_until([] { return false; }, 1100);
        for (unsigned long k : {'i', 'n', 's'}) xt().key(k);
        wintest::pump_until([&] { return screen()->getTrackedBox() == inspector; }, 3000);
    }
    ASSERT_EQ(screen()->getTrackedBox(), inspector) << "typed: " << pal()->typed;
    // Tab moves the tab bar on and shows the next category.
    xt().key(0xff09);
    ASSERT_TRUE(wintest::pump_until([&] { return pal()->current == S("Recent"); }));
    EXPECT_EQ(screen()->getTrackedBox(), nullptr);
    EXPECT_TRUE(shown()) << "tab leaves the palette open";
    // Shift-tab goes back.
    xt().hold(0xffe1, true); // Shift
    xt().key(0xff09);
    xt().hold(0xffe1, false);
    ASSERT_TRUE(wintest::pump_until([&] { return pal()->current == S("All"); }));
    EXPECT_TRUE(shown());
    ASSERT_TRUE(escape());
}

TEST_F(PaletteWindow, RecentObjectsOpenFirstAndThePaletteComesBackAfterwards) {
    // A choice, then the palette opened on the recent objects.
    ASSERT_NO_FATAL_FAILURE(open_palette(300, 300));
    t_atom a;
    atom_setlong(&a, 0);
    object_method_typed(pal()->tab, S("int"), 1, &a, nullptr);
    const size_t before = boxes().size();
    const juce::Point<int> at = centre_of(icon("outlet"));
    ASSERT_TRUE(pointer_to(at));
    xt().click_at(at);
    ASSERT_NE(made_after(before), nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return closed(); }));
    wintest::settle(10);
    patcherview_insertrecent(v, 0, nullptr, 250, 250);
    ASSERT_TRUE(wintest::pump_until([&] { return shown() && pal()->current == S("Recent"); }));
    ASSERT_GE(linklist_getsize(pal()->shown), 1);
    EXPECT_EQ(attr_sym(static_cast<t_object *>(linklist_getindex(pal()->shown, 0)), "palette_action"), S("outlet"));
    ASSERT_TRUE(xt().take_focus(*holder()));
    ASSERT_TRUE(keys_arrive());
    ASSERT_TRUE(escape());
    EXPECT_EQ(pal()->current, S("All")) << "back to what it showed before";
    EXPECT_EQ(object_attr_getlong(pal()->tab, S("activetab")), 0) << "and the tab bar with it";

    // A click on a tab goes to the tab bar, which shows its category.
    patcherview_insertrecent(v, 0, nullptr, 250, 250);
    ASSERT_TRUE(wintest::pump_until([&] { return shown() && pal()->current == S("Recent"); }));
    zam_editor::BoxComponent *bar = icon_component(pal()->tab);
    ASSERT_NE(bar, nullptr);
    const juce::Point<int> first = bar->localPointToGlobal(juce::Point<int>(12, bar->getHeight() / 2));
    ASSERT_TRUE(pointer_to(first));
    xt().click_at(first);
    ASSERT_TRUE(wintest::pump_until([&] { return pal()->current == S("All"); }));
    wintest::settle(10);
    EXPECT_TRUE(shown()) << "a tab keeps the palette open";
    ASSERT_TRUE(escape());
}

TEST_F(PaletteWindow, ThePrototypeButtonShowsTheClassesPrototypesWhichMakeObjects) {
    ASSERT_NO_FATAL_FAILURE(open_palette(300, 300));
    t_atom a;
    atom_setlong(&a, 0);
    object_method_typed(pal()->tab, S("int"), 1, &a, nullptr);
    t_object *newobj = icon("newobj");
    ASSERT_NE(newobj, nullptr);
    EXPECT_EQ(object_attr_getlong(newobj, S("palette_protocount")), 1);
    // Hovering highlights it with its prototype button.
    // (The holder ignores moves within 100 ms of a key: moved again until
    // one counts.)
    const juce::Point<int> at = centre_of(newobj);
    for (int attempt = 0; attempt < 10 && !screen()->getPrototypeButton(); attempt++) {
        wintest::pump_until([] { return false; }, 150);
        ASSERT_TRUE(pointer_to(at + juce::Point<int>(0, 4 + attempt % 2)));
        ASSERT_TRUE(pointer_to(at));
        wintest::pump_until([&] { return screen()->getPrototypeButton() != nullptr; }, 1000);
    }
    ASSERT_NE(screen()->getPrototypeButton(), nullptr);
    EXPECT_EQ(screen()->getPrototypeButton()->getValue(), 1);
    auto *button = screen()->getPrototypeButton();
    const juce::Point<int> on = button->localPointToGlobal(button->getLocalBounds().getCentre());
    ASSERT_TRUE(pointer_to(on));
    xt().click_at(on);
    ASSERT_TRUE(wintest::pump_until([&] { return pal()->current == S("newobj"); }));
    EXPECT_TRUE(pal()->protomode);
    EXPECT_EQ(object_attr_getlong(pal()->tab, S("activetab")), -1);
    t_object *adder = icon("adder");
    ASSERT_NE(adder, nullptr);
    const size_t before = boxes().size();
    const t_atom_long steps = undo_steps();
    wintest::settle(10);
    const juce::Point<int> there = centre_of(adder);
    ASSERT_TRUE(pointer_to(there));
    xt().click_at(there);
    t_object *made = made_after(before);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object_attr_getsym(made, S("prototypename")), S("adder"));
    EXPECT_NEAR(rect_of(made).x, 300, 0.5);
    EXPECT_NEAR(rect_of(made).y, 300, 0.5);
    EXPECT_EQ(undo_steps(), steps + 1);
    ASSERT_TRUE(wintest::pump_until([&] { return closed(); }));
}
