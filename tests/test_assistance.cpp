// Assistance bubbles on a real window (run under xvfb-run): hovering an
// inlet or outlet of a box shows a bubble with the object's assistance
// text, a circle around the inlet or outlet (blue for a cold inlet, red
// otherwise) and a body beside the box; leaving fades it out and it goes.
// While a cord is drawn the bubble follows the inlet the cord would attach
// to.  With the "assistance" preference off only the circle shows and the
// text goes to the clue window.  Input goes to the window's peer.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/bubble.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jclue.h"
#include "zam/zam_prefs.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// Two "+" boxes, far apart on the same row.
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 640.0, 480.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 60.0, 60.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"+ 2\", "
    "\"patching_rect\" : [ 300.0, 250.0, 80.0, 22.0 ] } } ], "
    "\"lines\" : [ ] } }";

// The assistance bubbles over the windows' content (one fading out may
// remain).
std::vector<MyBubbleMessageComponent *> bubbles() {
    std::vector<MyBubbleMessageComponent *> out;
    for (juce::Component *w : wintest::desktop_windows())
        for (juce::Component *c : w->getChildren())
            if (auto *b = dynamic_cast<MyBubbleMessageComponent *>(c)) out.push_back(b);
    return out;
}
MyBubbleMessageComponent *shown_bubble() {
    for (MyBubbleMessageComponent *b : bubbles())
        if (!b->isFadingOut()) return b;
    return nullptr;
}

class AssistanceWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        ASSERT_TRUE(xt.ok());
        start();
        savedAssistance = preferences_getchar("assistance");
        savedSeg = preferences_getlong("segpatchcords");
        preferences_setchar("assistance", 1);
        preferences_setlong("segpatchcords", 0);
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
    }
    void TearDown() override {
        if (!gui) return; // skipped before the toolkit started
        if (pc) {
            hover(500, 420);
            EXPECT_TRUE(wintest::pump_until([] { return bubbles().empty(); })) << "a bubble outlived its fade-out";
        }
        preferences_setchar("assistance", savedAssistance);
        preferences_setlong("segpatchcords", savedSeg);
        close();
    }

    juce::Point<float> at(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    // The display's own pointer goes along: the toolkit's fake moves (made
    // when components come and go) read it.
    void send(double cx, double cy, bool down) {
        xt.move_to(top->localPointToGlobal(at(cx, cy)).roundToInt());
        const juce::ModifierKeys mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(cx, cy), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 20;
    }
    void hover(double cx, double cy) {
        send(cx, cy, false);
        wintest::settle(1);
    }
    // The centre of inlet (or outlet) n of a box, canvas units.
    juce::Point<double> port(const char *id, int n, bool outlet) {
        t_rect r{0, 0, 0, 0}, io{0, 0, 0, 0};
        jbox_get_patching_rect(box(id), &r);
        jbox_ioplacement(box(id), v, n, &io, nullptr, outlet ? 1 : 0);
        // Whole units: the display's pointer lands on the same pixel.
        return {std::floor(r.x + io.x + io.width / 2), std::floor(r.y + io.y + io.height / 2)};
    }
    juce::Rectangle<int> box_on_screen(const char *id) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(box(id), &r);
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        pc->canvasToScreen(r.x, r.y, &x1, &y1);
        pc->canvasToScreen(r.x + r.width, r.y + r.height, &x2, &y2);
        return juce::Rectangle<int>::leftTopRightBottom(x1, y1, x2, y2);
    }
    juce::Point<int> on_screen(juce::Point<double> c) {
        int x = 0, y = 0;
        pc->canvasToScreen(c.x, c.y, &x, &y);
        return {x, y};
    }

    wintest::XTest xt;
    juce::int64 clock = juce::Time::currentTimeMillis();
    char savedAssistance = 1;
    t_atom_long savedSeg = 0;
};

// The object's own text closes the assistance text (after the box's
// description when it has one).
bool ends_with(const juce::String &text, const char *tail) { return text.endsWith(juce::String::fromUTF8(tail)); }

const juce::Colour kRed = juce::Colours::red.withAlpha(0.3f);
const juce::Colour kBlue = juce::Colours::blue.withAlpha(0.3f);

TEST_F(AssistanceWindow, HoveringAPortShowsItsTextCircledAndLeavingFadesItOut) {
    struct Case {
        int index;
        bool outlet;
        const char *text;
        juce::Colour circle;
    };
    const Case cases[] = {
        {0, false, "Set Left Operand, Trigger the Calculation", kRed},
        {1, false, "Set Right Operand", kBlue},
        {0, true, "Result = Left + Right", kRed},
    };
    for (const Case &k : cases) {
        const std::string what = std::string(k.outlet ? "outlet " : "inlet ") + std::to_string(k.index);
        hover(500, 420);
        const auto p = port("obj-1", k.index, k.outlet);
        hover(p.x, p.y);
        // Shown, and faded in to full opacity.
        ASSERT_TRUE(wintest::pump_until([] { return shown_bubble() && shown_bubble()->getOpacity() == 1.0; })) << what;
        EXPECT_EQ(pc->getMouseNearPlace(), k.outlet ? 3 : 2) << what;
        MyBubbleMessageComponent *b = shown_bubble();
        EXPECT_TRUE(ends_with(b->getText(), k.text)) << what << ": " << b->getText();
        EXPECT_TRUE(b->getShowBubble());
        EXPECT_TRUE(b->getUseCircle());
        EXPECT_EQ(b->getCircleColour(), k.circle) << what;
        EXPECT_EQ(b->getParentComponent(), top) << "over the window's content";
        bool clicks = true, childClicks = true;
        b->getInterceptsMouseClicks(clicks, childClicks);
        EXPECT_FALSE(clicks) << "taking no clicks";
        // The body stays off the box, 75 pixels to the side of the port.
        const juce::Rectangle<int> boxArea = box_on_screen("obj-1");
        const juce::Rectangle<float> body = b->getScreenBody();
        EXPECT_FALSE(body.intersects(boxArea.toFloat())) << what;
        const juce::Point<int> s = on_screen(p);
        if (b->getPointerSide() == 1) EXPECT_NEAR(body.getX(), s.x + 75, 1) << what;
        else EXPECT_NEAR(body.getRight(), s.x - 75, 1) << what;
        // Leaving the port: the bubble fades out and deletes itself.
        hover(p.x + 200, p.y + 150);
        EXPECT_EQ(shown_bubble(), nullptr) << what;
        EXPECT_TRUE(wintest::pump_until([] { return bubbles().empty(); })) << what;
    }
}

TEST_F(AssistanceWindow, WhileACordIsDrawnTheBubbleShowsTheInletItWouldJoin) {
    // The outlet's bubble shows; a press right there still starts a cord.
    const auto from = port("obj-1", 0, true);
    const auto to = port("obj-2", 1, false);
    hover(from.x, from.y);
    ASSERT_TRUE(wintest::pump_until([] { return shown_bubble() != nullptr; }));
    clock += 1000;
    send(from.x, from.y, true);
    ASSERT_NE(pc->getPendingCord(), nullptr) << "the bubble took the press";
    EXPECT_EQ(shown_bubble(), nullptr) << "starting a cord takes the outlet's bubble away";
    send((from.x + to.x) / 2, (from.y + to.y) / 2, true);
    send(to.x, to.y - 8, true);
    ASSERT_TRUE(wintest::pump_until([] { return shown_bubble() != nullptr; }));
    EXPECT_TRUE(ends_with(shown_bubble()->getText(), "Set Right Operand"));
    EXPECT_EQ(shown_bubble()->getCircleColour(), kBlue) << "a cold inlet";
    send(to.x, to.y - 8, false);
    wintest::settle(2);
    EXPECT_EQ(shown_bubble(), nullptr) << "ending the cord takes the bubble away";
    EXPECT_NE(jpatcher_get_firstline(p), nullptr) << "the cord was made";
}

TEST_F(AssistanceWindow, WithAssistanceOffOnlyTheCircleShowsAndTheClueWindowGetsTheText) {
    preferences_setchar("assistance", 0);
    const auto p = port("obj-2", 0, false);
    hover(p.x, p.y);
    ASSERT_TRUE(wintest::pump_until([] { return shown_bubble() != nullptr; }));
    EXPECT_FALSE(shown_bubble()->getShowBubble());
    EXPECT_TRUE(shown_bubble()->getUseCircle());
    EXPECT_TRUE(ends_with(jclue_lasttext(), "Set Left Operand, Trigger the Calculation")) << jclue_lasttext();
    EXPECT_STREQ(jclue_lasthead(), "newobj");
    hover(500, 420);
    EXPECT_STREQ(jclue_lasttext(), "") << "leaving clears the clue window";
}

TEST_F(AssistanceWindow, ClosingThePatcherTakesItsBubblesAtOnce) {
    const auto a = port("obj-1", 0, false);
    hover(a.x, a.y);
    ASSERT_TRUE(wintest::pump_until([] { return shown_bubble() != nullptr; }));
    juce::Component::SafePointer<MyBubbleMessageComponent> shown(shown_bubble());
    const auto b = port("obj-2", 0, false);
    hover(b.x, b.y);
    ASSERT_TRUE(wintest::pump_until([&] { return shown_bubble() != nullptr && shown_bubble() != shown.getComponent(); }));
    juce::Component::SafePointer<MyBubbleMessageComponent> fading(shown.getComponent()), current(shown_bubble());
    object_free(p);
    p = nullptr;
    pc = nullptr;
    EXPECT_EQ(current.getComponent(), nullptr) << "the bubble shown";
    EXPECT_EQ(fading.getComponent(), nullptr) << "and one still fading out";
}

// Deleting a bubble fades it out first, unless it has no fade-out time.
TEST(Bubble, ABubbleWithoutAFadeOutTimeGoesAtOnceElseAfterItsFade) {
    juce::MessageManager::getInstance();
    for (int out : {0, 60}) {
        auto *b = new MyBubbleMessageComponent(nullptr);
        juce::Component::SafePointer<MyBubbleMessageComponent> alive(b);
        b->setFadeTimes(0, out);
        b->setText("text");
        b->deleteMe();
        if (out == 0) {
            EXPECT_EQ(alive.getComponent(), nullptr);
            continue;
        }
        ASSERT_NE(alive.getComponent(), nullptr) << "fading out";
        EXPECT_TRUE(b->isFadingOut());
        EXPECT_TRUE(wintest::pump_until([&] { return alive.getComponent() == nullptr; })) << "gone after the fade";
    }
}

} // namespace
