// The text entry dialogs.  Without a display: the box editor of a patcher
// that has no view answers -1 at once.  On a display (run under xvfb-run,
// TextDialogWindow.*): the text dialog answers 1 with its field's text on
// Return or OK and 0 with no text on Escape or Cancel; the box editor
// opens over the box, answers 0 with the edited text in a new block when
// confirmed and -1 with the result untouched when cancelled.
#include "zam_test_support.h"
#include "patcher_window.h"

#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "zam/zam_jdialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

TEST(TextDialogs, TheBoxEditorOfAPatcherWithoutAViewAnswersAtOnce) {
    treetest::setup_classes();
    t_object *p = treetest::load_text(treetest::file_json(treetest::patcher_json({{"obj-1", "lbrec one", ""}})).c_str());
    ASSERT_NE(p, nullptr);
    t_object *box = jpatcher_getboxfromid(p, S("obj-1"));
    ASSERT_NE(box, nullptr);
    char *result = reinterpret_cast<char *>(&result);
    EXPECT_EQ(jdialog_boxeditorwindow(box, nullptr, "Edit", "text", 0, &result), -1);
    EXPECT_EQ(result, reinterpret_cast<char *>(&result)) << "untouched";
    EXPECT_EQ(jdialog_boxeditorwindow(nullptr, nullptr, "Edit", "text", 0, &result), -1);
    object_free(p);
}

// The front modal component's text field, once it shows.
juce::TextEditor *front_field(const char *name) {
    juce::Component *m = wintest::modal_front();
    if (!m || !m->isShowing()) return nullptr;
    std::function<juce::TextEditor *(juce::Component *)> find = [&](juce::Component *c) -> juce::TextEditor * {
        if (auto *t = dynamic_cast<juce::TextEditor *>(c))
            if (!name || t->getName() == name) return t;
        for (juce::Component *k : c->getChildren())
            if (juce::TextEditor *t = find(k)) return t;
        return nullptr;
    };
    return find(m);
}

// A step that gives the front modal window's field the display's focus.
std::function<bool()> focus_field(wintest::XTest &xt, const char *name) {
    int ticks = 0;
    return [&xt, name, ticks]() mutable {
        juce::TextEditor *f = front_field(name);
        if (!f) return false;
        if (ticks++ % 5 == 0) {
            xt.focus(*f->getTopLevelComponent());
            f->grabKeyboardFocus();
        }
        return f->hasKeyboardFocus(true);
    };
}

// A step that types the keys once.
std::function<bool()> type(wintest::XTest &xt, std::vector<unsigned long> keys) {
    return [&xt, keys] {
        for (unsigned long k : keys) xt.key(k);
        return true;
    };
}

// A step that waits until the field holds the text.
std::function<bool()> holds(const char *name, std::string text) {
    return [name, text] {
        juce::TextEditor *f = front_field(name);
        return f && f->getText().toStdString() == text;
    };
}

constexpr unsigned long kReturn = 0xff0d, kEscape = 0xff1b, kEnd = 0xff57;

class TextDialogWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        treetest::setup_classes();
    }
    void TearDown() override {
        if (!wintest::have_display()) return;
        close();
    }
};

TEST_F(TextDialogWindow, ReturnOrOkAnswersOneWithTheTextAndEscapeOrCancelZero) {
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    struct Case {
        bool keys;          // answered by a key, else by a button click
        bool confirm;       // Return / OK, else Escape / Cancel
        const char *typed;  // appended to the initial text
        t_atom_long answer;
        const char *result; // null: no text
    } cases[] = {
        {true, true, "x1", 1, "initialx1"},
        {true, false, "x2", 0, nullptr},
        {false, true, "", 1, "initial"},
        {false, false, "", 0, nullptr},
    };
    for (const Case &c : cases) {
        std::vector<unsigned long> keys = {kEnd};
        for (const char *k = c.typed; *k; k++) keys.push_back(static_cast<unsigned long>(*k));
        std::vector<std::function<bool()>> steps = {focus_field(xt, "dialtext"), type(xt, keys),
                                                    holds("dialtext", std::string("initial") + c.typed)};
        if (c.keys) {
            steps.push_back(type(xt, {c.confirm ? kReturn : kEscape}));
        } else {
            steps.push_back(wintest::press_modal_button(xt, c.confirm ? "OK" : "Cancel"));
        }
        wintest::Steps run(steps);
        char *result = reinterpret_cast<char *>(&result);
        const t_atom_long answer = jdialog_showtext("Settings Filename", "initial", 0, &result);
        EXPECT_FALSE(run.timed_out());
        EXPECT_EQ(answer, c.answer) << c.typed;
        if (c.result) {
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, c.result);
        } else {
            EXPECT_EQ(result, nullptr) << c.typed;
        }
        wintest::settle(3);
    }
}

TEST_F(TextDialogWindow, TheBoxEditorOpensOverTheBoxAndAnswersWithTheEditedText) {
    ASSERT_NO_FATAL_FAILURE(open(treetest::file_json(treetest::patcher_json({{"obj-1", "lbrec one", ""}})).c_str()));
    t_object *b = box("obj-1");
    ASSERT_NE(b, nullptr);
    juce::Component *bc = comp("obj-1");
    ASSERT_NE(bc, nullptr);
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());

    struct Case {
        bool confirm;
        t_atom_long answer;
    } cases[] = {{true, 0}, {false, -1}};
    for (const Case &c : cases) {
        juce::Rectangle<int> placed;
        std::vector<std::function<bool()>> steps = {
            [&placed] {
                juce::Component *m = wintest::modal_front();
                if (!dynamic_cast<ModalEditorWindow *>(m) || !m->isShowing()) return false;
                placed = m->getScreenBounds();
                return true;
            },
            focus_field(xt, nullptr), type(xt, {kEnd, 'z'}), holds(nullptr, "startz"),
            // Return confirms with option bit 1.
            c.confirm ? type(xt, {kReturn}) : wintest::press_modal_button(xt, "Cancel")};
        wintest::Steps run(steps);
        char *result = reinterpret_cast<char *>(&result);
        const t_atom_long answer = jdialog_boxeditorwindow(b, nullptr, "Send Message", "start", 1, &result);
        EXPECT_FALSE(run.timed_out());
        EXPECT_EQ(answer, c.answer);
        const juce::Point<int> at = bc->getScreenPosition() + juce::Point<int>(25, 25);
        EXPECT_EQ(placed.getTopLeft(), at) << "25 pixels right of and below the box";
        if (c.confirm) {
            ASSERT_NE(result, reinterpret_cast<char *>(&result));
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, "startz");
            sysmem_freeptr(result);
        } else {
            EXPECT_EQ(result, reinterpret_cast<char *>(&result)) << "untouched";
        }
        EXPECT_EQ(wintest::modal_front(), nullptr) << "the window is gone";
        wintest::settle(3);
    }
}

} // namespace
