// Reference information shown where the pointer rests, on a real window
// (run under xvfb-run, RefHoverWindow.*), from the program's own reference
// pages beside the program: the object list of an empty object box shows
// the digest of the class under the pointer in the clue window (its text
// box and a snapshot of it, clue_window.png in ZAM_TEST_PNG_DIR), the
// quick-reference menu of an inlet shows the description of the message
// under the pointer, and a box of a locked patcher shows only its own
// annotation.  The pointer is moved through XTEST.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/clue/clue_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jclue.h"
#include "zam/zam_refpage.h"

#include <functional>
#include <string>
#include <vector>

#ifndef ZAM_DOCS_DIR
#error "ZAM_DOCS_DIR names the documentation tree beside the program"
#endif

namespace {

t_symbol *S(const char *s) { return gensym(s); }

const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"route 1 2\", "
    "\"patching_rect\" : [ 100.0, 150.0, 90.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"\", "
    "\"patching_rect\" : [ 300.0, 260.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";

std::string word_of(const std::string &line) {
    const size_t a = line.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return line.substr(a, line.find(' ', a) - a);
}

// A text of the class's reference page.
std::string page_text(const char *cls, const char *section, const char *item, const char *key) {
    auto *info = static_cast<t_dictionary *>(object_refpage_get_class_info_fromclassname(S(cls)));
    t_object *sub = nullptr, *entry = nullptr;
    const char *text = nullptr;
    if (!info) return {};
    if (!section) return dictionary_getstring(info, S(key), &text) == 0 && text ? text : "";
    if (dictionary_getdictionary(info, S(section), &sub) != 0 || !sub) return {};
    if (dictionary_getdictionary(reinterpret_cast<t_dictionary *>(sub), S(item), &entry) != 0 || !entry) return {};
    return dictionary_getstring(reinterpret_cast<t_dictionary *>(entry), S(key), &text) == 0 && text ? text : "";
}

class RefHoverWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        static bool docs = false;
        if (!docs) {
            char name[PATH_CHAR_MAX];
            short id = 0;
            ASSERT_EQ(path_frompathname(ZAM_DOCS_DIR, &id, name), 0);
            path_addpath(id, 1, 0);
            docs = true;
        }
        start();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        ASSERT_TRUE(xt.ok());
        ASSERT_TRUE(xt.take_focus(*top));
        wintest::settle(10);
    }
    void TearDown() override {
        if (wintest::have_display()) close();
    }

    juce::Point<float> at(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    void send(juce::Point<float> where, juce::ModifierKeys mods) {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 30;
    }
    // A press and release on the left inlet of the route box; the menu runs
    // (modally) within the press.
    void press_inlet() {
        t_object *target = box("obj-1");
        t_rect io{0, 0, 0, 0}, r{0, 0, 0, 0};
        double corner = 0;
        jbox_ioplacement(target, v, 0, &io, &corner, 0);
        jbox_get_patching_rect(target, &r);
        const auto where = at(r.x + io.x + io.width / 2, r.y + 1);
        send(where, {});
        send(where, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
        send(where, {});
        clock += 1000;
        wintest::settle(2);
    }
    // The item of a menu window whose first word is word, when shown whole.
    static juce::Component *item_in(juce::Component *menuwindow, const std::string &word) {
        for (const auto &i : wintest::menu_items(menuwindow))
            if (word_of(i.text) == word && i.comp->isShowing() &&
                menuwindow->getScreenBounds().contains(i.comp->getScreenBounds()))
                return i.comp;
        return nullptr;
    }
    void point_at(juce::Component &c) { xt.move_to(c.localPointToGlobal(c.getLocalBounds().getCentre())); }

    // While menus show: step() is tried every few ticks until it answers
    // true, then the menus are closed; menus still open at the end too.
    struct Driver : juce::Timer {
        std::function<bool(std::vector<juce::Component *> &)> step;
        bool seen = false, done = false;
        int ticks = 0;
        void timerCallback() override {
            auto wins = wintest::menu_windows();
            if (wins.empty()) return;
            seen = true;
            ++ticks;
            if (!done && ticks % 4 == 0 && ticks < 120) done = step(wins);
            if (done || ticks >= 120) wintest::key(*wins.front(), juce::KeyPress(juce::KeyPress::escapeKey));
        }
    };
    // Runs the action that opens a menu while the driver works; a menu that
    // the display closed before the driver was done is opened again.
    void run(Driver &d, const std::function<void()> &open_menu) {
        for (int attempt = 0; attempt < 3 && !d.done; attempt++) {
            d.ticks = 0;
            d.seen = false;
            d.startTimer(40);
            open_menu();
            d.stopTimer();
            if (!d.done) wintest::settle(10);
        }
    }

    wintest::XTest xt;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// The text in a box's text field.
std::string text_of(t_object *box) {
    t_object *tf = box ? jbox_get_textfield(box) : nullptr;
    char *text = nullptr;
    t_ptr_uint capacity = 0;
    if (tf) object_method(tf, S("gettextptr"), &text, &capacity);
    return text ? text : "";
}

// The object list over the empty object box: the pointer on a category
// opens its submenu, and on a class with a page the clue window shows the
// class's digest under its name.
TEST_F(RefHoverWindow, TheObjectListShowsTheDigestOfTheClassUnderThePointer) {
    ASSERT_TRUE(xt.ok());
    jclue_show();
    t_object *textbox = jclue_textbox();
    ASSERT_NE(textbox, nullptr) << "the clue window is open";
    xt.take_focus(*top);
    finder_symaddclass(nullptr, S("Routing"), S("route"), nullptr);
    finder_symaddclass(nullptr, S("Routing"), S("gate"), nullptr);
    const std::string digest = page_text("route", nullptr, nullptr, "digest");
    ASSERT_EQ(digest, "Send a message to the outlet that matches its first element");
    jclue_writetext(0, "before", "before");
    Driver d;
    d.step = [&](std::vector<juce::Component *> &wins) {
        if (wins.size() < 2) {
            if (juce::Component *c = item_in(wins.front(), "Routing")) point_at(*c);
            return false;
        }
        for (juce::Component *w : wins)
            if (juce::Component *c = item_in(w, "route")) {
                point_at(*c);
                return jclue_lasttext() == digest;
            }
        return false;
    };
    run(d, [&] {
        t_atom a;
        atom_setobj(&a, box("obj-2"));
        object_method_typed(v, S("objectlist"), 1, &a, nullptr);
    });
    ASSERT_TRUE(d.seen) << "no object list";
    EXPECT_TRUE(d.done) << "the clue shows: " << jclue_lasttext();
    EXPECT_STREQ(jclue_lasthead(), "route");
    EXPECT_EQ(jclue_lasttext(), digest);
    // The clue window shows it: its text box holds the digest, drawn in the
    // box's text colour over the window's background.
    EXPECT_EQ(text_of(textbox), digest);
    t_object *clueview = static_cast<t_object *>(object_attr_getobj(jbox_get_patcher(textbox), S("firstview")));
    ASSERT_NE(clueview, nullptr);
    zam_editor::PatcherComponent *cluepc = zam_editor::view_of(clueview)->component;
    ASSERT_NE(cluepc, nullptr);
    zam_editor::BoxComponent *tc = cluepc->boxComponentFromBox(textbox);
    ASSERT_NE(tc, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return tc->isShowing(); }));
    wintest::settle(6);
    juce::Image img = wintest::snapshot_as_shown(*tc, "clue_window");
    const juce::Rectangle<int> firstline(0, 0, img.getWidth(), std::min(img.getHeight(), 18));
    EXPECT_GT(img.getWidth() * firstline.getHeight() - wintest::pixels_unlike(img, firstline, juce::Colours::black, 90), 10)
        << "no dark text in the clue's text box";
    jclue_clear();
    // The clue window closes with the test (before the toolkit stops).
    object_free(jclue_instance());
    EXPECT_EQ(jclue_textbox(), nullptr);
}

// The quick-reference menu of the route box's inlet: the pointer on a
// message shows that message's description from the page.
TEST_F(RefHoverWindow, TheQuickReferenceShowsTheDescriptionOfTheMessageUnderThePointer) {
    ASSERT_TRUE(xt.ok());
    const std::string description = page_text("route", "methods", "int", "description");
    ASSERT_FALSE(description.empty());
    jclue_writetext(0, "before", "before");
    std::string head, text;
    Driver d;
    d.step = [&](std::vector<juce::Component *> &wins) {
        juce::Component *c = item_in(wins.front(), "int");
        if (!c) return false;
        point_at(*c);
        head = jclue_lasthead();
        text = jclue_lasttext();
        return text == description;
    };
    run(d, [&] { press_inlet(); });
    ASSERT_TRUE(d.seen) << "no quick-reference menu";
    EXPECT_TRUE(d.done) << "the clue showed: " << text;
    EXPECT_EQ(word_of(head), "int");
    EXPECT_EQ(text, description);
    EXPECT_STREQ(jclue_lasttext(), "") << "the clue is cleared when the menu closes";
}

// In a locked patcher the pointer on a box shows the box's annotation, not
// its class's digest; a box without one leaves the clue window alone.
TEST_F(RefHoverWindow, ABoxShowsOnlyItsAnnotation) {
    ASSERT_TRUE(xt.ok());
    object_attr_setchar(v, S("locked"), 1);
    wintest::settle(4);
    t_object *route = box("obj-1");
    zam_editor::BoxComponent *bc = comp("obj-1");
    ASSERT_NE(bc, nullptr);
    const auto hover = [&](const char *before) {
        const juce::Point<int> centre = bc->localPointToGlobal(bc->getLocalBounds().getCentre());
        xt.move_to(centre + juce::Point<int>(0, 40));
        wintest::pump_until([&] { return !bc->getAnnotationShown(); }, 1500);
        wintest::settle(4);
        jclue_writetext(0, before, before);
        xt.move_to(centre);
        wintest::pump_until([&] { return bc->getAnnotationShown(); }, 1500);
    };
    jbox_set_annotation(route, "routes the numbers of the sliders");
    hover("before");
    EXPECT_TRUE(bc->getAnnotationShown());
    EXPECT_STREQ(jclue_lasttext(), "routes the numbers of the sliders");
    jbox_set_annotation(route, "");
    hover("untouched");
    EXPECT_STREQ(jclue_lasttext(), "untouched") << "no digest for a box without an annotation";
}

} // namespace
