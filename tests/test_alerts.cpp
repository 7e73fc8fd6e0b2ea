// Alerts: the buttons and answers of each kind of alert, the one-shot
// "no cancel", a file name that is never a format, warnings of other
// threads kept for the main thread (a second one goes to the console), and
// without a display the console.  Under a display (AlertWindow.*) the real
// alert windows answer the buttons and keys pressed through XTEST.
#include "zam_test_support.h"
#include "window_test_support.h"

#include "jpatcherlib/alerts/alerts_internal.h"

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<zamalerts::Alert> g_seen;
int g_answer = 0;
int record(const zamalerts::Alert &a) {
    g_seen.push_back(a);
    return g_answer;
}

// Alerts answered by record while it lives.
struct Recorder {
    zamalerts::Runner old;
    explicit Recorder(int answer) : old(zamalerts::setrunner(record)) {
        g_seen.clear();
        g_answer = answer;
    }
    ~Recorder() { zamalerts::setrunner(old); }
};

std::string buttons(const zamalerts::Alert &a) {
    std::string out;
    for (const auto &b : a.buttons) out += (out.empty() ? "" : "|") + b.text + "=" + std::to_string(b.answer);
    return out;
}

TEST(Alerts, EachKindHasItsButtonsAndAnswers) {
    Recorder rec(2);
    EXPECT_EQ(advise("Really %s?", "go"), 2);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, "Really go?");
    EXPECT_EQ(buttons(g_seen[0]), "Yes=1|No=2|Cancel=3");
    // No cancel once, then three buttons again.
    wind_nocancel();
    advise("a");
    advise("b");
    EXPECT_EQ(buttons(g_seen[1]), "Yes=1|No=2");
    EXPECT_EQ(buttons(g_seen[2]), "Yes=1|No=2|Cancel=3");
    EXPECT_EQ(wind_advise(nullptr, "Save changes to \"%s\" before closing?", "a.zampat"), 2);
    EXPECT_EQ(g_seen[3].message, "Save changes to \"a.zampat\" before closing?");
    EXPECT_EQ(buttons(g_seen[3]), "Save=1|Don't Save=2|Cancel=3");
    EXPECT_EQ(g_seen[3].escape, 3);
}

TEST(Alerts, AStandardAlertHasTheButtonsItsTextsAskFor) {
    Recorder rec(1);
    struct Case {
        const char *def, *cancel, *other;
        const char *shown;
    };
    for (const Case &k : std::vector<Case>{{"Go", nullptr, nullptr, "Go=1"},
                                           {nullptr, nullptr, nullptr, "OK=1"},
                                           {"", "", nullptr, "OK=1|Cancel=2"},
                                           {"Go", "Stop", "", "Go=1|Stop=2"},
                                           {"Go", nullptr, "Other", "Go=1|Other=3"}}) {
        g_seen.clear();
        EXPECT_EQ(advise_explain("m", "e", k.def, k.cancel, k.other), 1);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(buttons(g_seen[0]), k.shown);
        EXPECT_EQ(g_seen[0].explanation, "e");
    }
    g_seen.clear();
    EXPECT_EQ(advise_explain(nullptr, "e", "Go", nullptr, nullptr), 0);
    EXPECT_TRUE(g_seen.empty());
}

// A prompt built from a file name is passed as text: "%s%n" in the name
// is shown as it stands.
TEST(Alerts, AFileNameInTheSaveQuestionIsNeverAFormat) {
    Recorder rec(3);
    const char *name = "%s%n.zampat";
    EXPECT_EQ(wind_advise(nullptr, "%s", name), 3);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, name);
}

TEST(Alerts, WithoutADisplayAWarningGoesToTheConsoleAndQuestionsAnswerZero) {
    if (wintest::have_display()) GTEST_SKIP() << "a display is there";
    PostCapture pc;
    ouchstring("disk %d%% full", 99);
    EXPECT_TRUE(pc.has("disk 99% full", 1)) << pc.dump();
    EXPECT_EQ(advise("a"), 0);
    EXPECT_EQ(wind_advise(nullptr, "%s", "b"), 0);
    readerror("f.txt");
    EXPECT_TRUE(pc.has("f.txt: read failed", 1)) << pc.dump();
}

// A warning of another thread waits for the main thread; one raised while
// it waits goes to the console at once; the main thread shows the first.
TEST(Alerts, AWarningOfAnotherThreadIsShownByTheMainThread) {
    Recorder rec(1);
    PostCapture pc;
    std::thread t([] {
        ouchstring("first %d", 1);
        ouchstring("second %d", 2);
    });
    t.join();
    EXPECT_TRUE(g_seen.empty()); // nothing shown off the main thread
    EXPECT_TRUE(zamalerts::pending());
    EXPECT_TRUE(pc.has("second 2", 1)) << pc.dump();
    EXPECT_FALSE(pc.has("first 1")) << pc.dump();
    for (int i = 0; i < 20 && zamalerts::pending(); i++) sched_dequeue();
    EXPECT_FALSE(zamalerts::pending());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, "first 1");
    EXPECT_EQ(buttons(g_seen[0]), "OK=1");
}

// ---- Real alert windows ----

class AlertWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(xt.ok());
    }
    // Waits for the alert, keeps a snapshot of it.
    std::function<bool()> alert_up(const char *name) {
        return [this, name] {
            juce::Component *m = wintest::modal_front();
            if (!m || !m->isShowing()) return false;
            alert = m;
            wintest::snapshot(*m, name);
            return true;
        };
    }
    // Clicks the alert's button, again every half second while the alert
    // stays up: on a busy display the first click can arrive before the
    // window is mapped where it was asked to be.
    std::function<bool()> press(const char *text) {
        return [this, text, ticks = 0]() mutable {
            if (wintest::modal_front() != alert) return true;
            if (ticks++ % 12 == 0) {
                juce::Button *b = wintest::button_named(alert, text);
                if (b) xt.click_centre(*b);
            }
            return false;
        };
    }
    // A key given to the alert; with `until_closed`, given again every half
    // second while the alert stays up.
    std::function<bool()> key(unsigned long sym, bool ctrl, bool until_closed = false) {
        return [this, sym, ctrl, until_closed, ticks = 0]() mutable {
            if (until_closed && wintest::modal_front() != alert) return true;
            if (ticks++ % 12 == 0) {
                xt.move_to(alert->localPointToGlobal(alert->getLocalBounds().getCentre()));
                xt.focus(*alert);
                xt.key(sym, ctrl);
            }
            return !until_closed;
        };
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    wintest::XTest xt;
    juce::Component *alert = nullptr;
};

TEST_F(AlertWindow, TheSaveQuestionAnswersTheButtonClicked) {
    for (const auto &[text, answer] : std::vector<std::pair<const char *, int>>{{"Save", 1}, {"Don't Save", 2}, {"Cancel", 3}}) {
        wintest::Steps steps({alert_up("alert_save_question"), press(text)});
        EXPECT_EQ(wind_advise(nullptr, "%s", "Save changes to \"untitled\" before closing?"), answer) << text;
    }
}

TEST_F(AlertWindow, TheSaveQuestionsKeysNeedCtrl) {
    struct Case {
        unsigned long sym;
        int answer;
    };
    for (const Case &k : std::vector<Case>{{'s', 1}, {'d', 2}, {'c', 3}, {'.', 3}}) {
        // A plain "d" first: nothing.
        wintest::Steps steps({alert_up("alert_save_keys"), key('d', false), key(k.sym, true, true)});
        EXPECT_EQ(wind_advise(nullptr, "%s", "Save?"), k.answer) << static_cast<char>(k.sym);
    }
}

TEST_F(AlertWindow, AQuestionAndAWarningAnswerTheirButtons) {
    {
        wintest::Steps steps({alert_up("alert_advise"), press("No")});
        EXPECT_EQ(advise("Replace %s?", "it"), 2);
    }
    {
        wintest::Steps steps({alert_up("alert_explain"), press("Other")});
        EXPECT_EQ(advise_explain("Message", "Explanation", "Go", "", "Other"), 3);
    }
    {
        // A warning shows with one OK button; its text is on the alert.
        bool painted = false;
        wintest::Steps steps({alert_up("alert_ouch"),
                              [&] {
                                  juce::Image img = alert->createComponentSnapshot(alert->getLocalBounds());
                                  const juce::Colour back = img.getPixelAt(2, 2);
                                  painted = wintest::pixels_unlike(img, img.getBounds(), back, 60) > 50;
                                  return true;
                              },
                              press("OK")});
        PostCapture pc;
        ouchstring("Something went %s", "wrong");
        EXPECT_TRUE(painted);
        EXPECT_FALSE(pc.has("Something went wrong")); // shown, not posted
    }
}

} // namespace
