// Assistance bubbles on a real window (run under xvfb-run): hovering an
// inlet or outlet of a box shows a bubble with the object's assistance
// text, a circle around the inlet or outlet (blue for a cold inlet, red
// otherwise) and a body beside the box; leaving fades it out and it goes.
// While a cord is drawn the bubble follows the inlet the cord would attach
// to.  With the "assistance" preference off only the circle shows and the
// text goes to the clue window.  Hovering a signal cord while probing is on
// shows its value and a level meter, polled until the mouse leaves.  Input
// goes to the window's peer.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/assist/signalprobe.h"
#include "jpatcherlib/editor/bubble.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jclue.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
        ASSERT_NO_FATAL_FAILURE(open(patcherText()));
    }
    virtual const char *patcherText() const { return kPatcher; }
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

// What the screen shows: the ring drawn around the port, seen on a snapshot
// of the window just off the box (above an inlet, below an outlet).
TEST_F(AssistanceWindow, TheCircleOnScreenIsBlueForAColdInletAndRedOtherwise) {
    struct Case {
        int index;
        bool outlet;
        bool blue;
    };
    const Case cases[] = {{1, false, true}, {0, false, false}, {0, true, false}};
    for (const Case &k : cases) {
        const std::string what = std::string(k.outlet ? "outlet " : "inlet ") + std::to_string(k.index);
        hover(500, 420);
        ASSERT_TRUE(wintest::pump_until([] { return bubbles().empty(); })) << what;
        const auto p = port("obj-1", k.index, k.outlet);
        hover(p.x, p.y);
        ASSERT_TRUE(wintest::pump_until([] { return shown_bubble() && shown_bubble()->getOpacity() == 1.0; })) << what;
        const int r = static_cast<int>(shown_bubble()->getCircleRadius());
        ASSERT_GT(r, 2) << what;
        const juce::Point<int> s = on_screen(p);
        const juce::Point<int> ring = top->getLocalPoint(nullptr, juce::Point<int>(s.x, k.outlet ? s.y + r : s.y - r));
        const juce::Image img =
            wintest::keep_png(top->createComponentSnapshot(top->getLocalBounds(), true, 1.0f), "assistance_circle");
        int red = 0, blue = 0;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                const juce::Colour c = img.getPixelAt(ring.x + dx, ring.y + dy);
                red += c.getRed();
                blue += c.getBlue();
            }
        if (k.blue) EXPECT_GT(blue - red, 9 * 40) << what << ": red " << red / 9 << " blue " << blue / 9;
        else EXPECT_GT(red - blue, 9 * 40) << what << ": red " << red / 9 << " blue " << blue / 9;
    }
}

// ---- The signal probe. ----

// A signal source whose left outlet carries a signal and right outlet a
// multichannel signal; both answer the probe with a value and a level.
struct ProbeSource {
    t_object ob;
};
t_class *s_probe_source = nullptr;
std::vector<std::string> g_probe_log;
t_atom g_probe_answer[2];
long g_probe_count = 2;

void *probe_source_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<ProbeSource *>(object_alloc(s_probe_source));
    // Right to left: the last made is the leftmost.
    outlet_new(x, "multichannelsignal");
    outlet_new(x, "signal");
    return x;
}
void *probe_source_signal(ProbeSource *) { return nullptr; }
void *probe_source_value(ProbeSource *, t_ptr_int, t_ptr_int ordinal, t_atom_long *status, t_atom_long *argc,
                         t_atom **argv) {
    g_probe_log.push_back("value " + std::to_string(ordinal));
    *status = 0;
    const long n = std::min<long>(g_probe_count, static_cast<long>(*argc));
    for (long i = 0; i < n; i++) (*argv)[i] = g_probe_answer[i];
    *argc = n;
    return nullptr;
}
template <const char *what> void *probe_source_note(ProbeSource *) {
    g_probe_log.push_back(what);
    return nullptr;
}
constexpr char kStart[] = "start", kEnd[] = "end", kStartMc[] = "start mc", kEndMc[] = "end mc";

void register_probe_source() {
    if (s_probe_source) return;
    s_probe_source = class_new("probesource", as_method(probe_source_new), nullptr, sizeof(ProbeSource), nullptr,
                               A_GIMME, 0);
    class_addmethod(s_probe_source, as_method(probe_source_signal), "signal", A_CANT, 0);
    class_addmethod(s_probe_source, as_method(probe_source_signal), "multichannelsignal", A_CANT, 0);
    class_addmethod(s_probe_source, as_method(probe_source_value), "signal_probevalue", A_CANT, 0);
    class_addmethod(s_probe_source, as_method(probe_source_note<kStart>), "signal_startprobe", A_CANT, 0);
    class_addmethod(s_probe_source, as_method(probe_source_note<kEnd>), "signal_endprobe", A_CANT, 0);
    class_addmethod(s_probe_source, as_method(probe_source_value), "multichannelsignal_probevalue", A_CANT, 0);
    class_addmethod(s_probe_source, as_method(probe_source_note<kStartMc>), "multichannelsignal_startprobe", A_CANT, 0);
    class_addmethod(s_probe_source, as_method(probe_source_note<kEndMc>), "multichannelsignal_endprobe", A_CANT, 0);
    class_register(S("box"), s_probe_source);
}

// A signal cord straight down from obj-1 to obj-2, a multichannel cord
// from obj-1 to obj-3.
const char *kProbePatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 640.0, 480.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"probesource\", "
    "\"patching_rect\" : [ 60.0, 60.0, 100.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"probesource\", "
    "\"patching_rect\" : [ 60.0, 260.0, 100.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"probesource\", "
    "\"patching_rect\" : [ 400.0, 260.0, 100.0, 22.0 ] } } ], "
    "\"lines\" : [ "
    "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }, "
    "{ \"patchline\" : { \"source\" : [ \"obj-1\", 1 ], \"destination\" : [ \"obj-3\", 0 ] } } ] } }";

class SignalProbeWindow : public AssistanceWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        register_probe_source();
        savedProbe = preferences_getchar("probeenable");
        preferences_setchar("probeenable", 1);
        g_probe_log.clear();
        set_answer(0.123456, 0.5);
        AssistanceWindow::SetUp();
    }
    void TearDown() override {
        AssistanceWindow::TearDown();
        if (s_probe_source) preferences_setchar("probeenable", savedProbe);
    }
    const char *patcherText() const override { return kProbePatcher; }

    static void set_answer(double v, double level) {
        atom_setfloat(g_probe_answer, v);
        atom_setfloat(g_probe_answer + 1, level);
        g_probe_count = 2;
    }
    // Half-way along the cord from outlet n of obj-1 to the inlet of `to`.
    juce::Point<double> cord_middle(int n, const char *to) {
        const auto a = port("obj-1", n, true), b = port(to, 0, false);
        return {std::floor((a.x + b.x) / 2), std::floor((a.y + b.y) / 2)};
    }
    static SignalBubbleMessageComponent *probe_bubble() {
        for (MyBubbleMessageComponent *b : bubbles())
            if (auto *s = dynamic_cast<SignalBubbleMessageComponent *>(b))
                if (!s->isFadingOut()) return s;
        return nullptr;
    }
    static int count(const char *what) {
        return static_cast<int>(std::count(g_probe_log.begin(), g_probe_log.end(), std::string(what)));
    }

    char savedProbe = 0;
};

TEST_F(SignalProbeWindow, HoveringASignalCordShowsItsValueAndLevelUntilTheMouseLeaves) {
    const auto m = cord_middle(0, "obj-2");
    hover(m.x, m.y);
    ASSERT_EQ(pc->getMouseNearPlace(), 5) << "over the cord";
    ASSERT_TRUE(wintest::pump_until([] { return probe_bubble() != nullptr; }));
    EXPECT_GE(count("start"), 1);
    SignalBubbleMessageComponent *b = probe_bubble();
    EXPECT_EQ(b->getText(), "0.1235");
    EXPECT_DOUBLE_EQ(b->getMeterValue(), 0.5);
    EXPECT_EQ(b->getParentComponent(), top);
    // Beside the mouse, off the 32-pixel square around it.
    const juce::Point<int> s = on_screen(m);
    const juce::Rectangle<float> body = b->getScreenBody();
    EXPECT_FALSE(body.intersects(juce::Rectangle<float>(s.x - 16.0f, s.y - 16.0f, 32, 32)));
    if (b->getPointerSide() == 1) EXPECT_NEAR(body.getX(), s.x + 75, 1);
    else EXPECT_NEAR(body.getRight(), s.x - 75, 1);
    // The poll follows the signal: the level on every poll, the text a
    // few polls later.
    set_answer(-0.25, 1.0);
    EXPECT_TRUE(wintest::pump_until([] { return probe_bubble() && probe_bubble()->getMeterValue() == 1.0; }))
        << "the level follows";
    EXPECT_TRUE(wintest::pump_until([] { return probe_bubble() && probe_bubble()->getText() == "-0.2500"; }));
    // Leaving the cord ends the probe and the bubble fades out.
    hover(500, 420);
    EXPECT_EQ(count("end"), count("start")) << "every probe started is ended";
    EXPECT_EQ(probe_bubble(), nullptr);
    EXPECT_TRUE(wintest::pump_until([] { return bubbles().empty(); }));
    const size_t polls = g_probe_log.size();
    wintest::settle(40);
    EXPECT_EQ(g_probe_log.size(), polls) << "no polling after the mouse left";
}

TEST_F(SignalProbeWindow, ACordThatIsNotASignalIsProbedWithoutABubble) {
    const auto m = cord_middle(1, "obj-3");
    hover(m.x, m.y);
    ASSERT_EQ(pc->getMouseNearPlace(), 5) << "over the cord";
    wintest::settle(3);
    EXPECT_GE(count("start mc"), 1);
    EXPECT_EQ(probe_bubble(), nullptr);
    hover(500, 420);
    EXPECT_EQ(count("end mc"), count("start mc")) << "leaving ends the probe";
}

TEST_F(SignalProbeWindow, NoProbeRunsWhileProbingIsOff) {
    preferences_setchar("probeenable", 0);
    const auto m = cord_middle(0, "obj-2");
    hover(m.x, m.y);
    ASSERT_EQ(pc->getMouseNearPlace(), 5) << "over the cord";
    wintest::settle(3);
    EXPECT_TRUE(g_probe_log.empty());
    EXPECT_EQ(probe_bubble(), nullptr);
}

TEST_F(SignalProbeWindow, FreeingTheProbedCordEndsTheProbe) {
    const auto m = cord_middle(0, "obj-2");
    hover(m.x, m.y);
    ASSERT_TRUE(wintest::pump_until([] { return probe_bubble() != nullptr; }));
    object_free(box("obj-2"));
    EXPECT_EQ(count("end"), 1);
    EXPECT_EQ(probe_bubble(), nullptr);
    EXPECT_TRUE(wintest::pump_until([] { return bubbles().empty(); }));
}

// The meter as the screen shows it, read off a snapshot of the window: at
// half amplitude ten segments, the last two dark; at full scale all twelve
// and the red mark after them.
TEST_F(SignalProbeWindow, TheMeterOnScreenLightsTheSegmentsOfTheLevel) {
    const auto m = cord_middle(0, "obj-2");
    hover(m.x, m.y);
    ASSERT_TRUE(wintest::pump_until([] { return probe_bubble() && probe_bubble()->getOpacity() == 1.0; }));
    // The centre of segment i in the window.
    auto segment = [&](int i) {
        SignalBubbleMessageComponent *b = probe_bubble();
        double cw = 0, ch = 0;
        b->getContentSize(cw, ch);
        const juce::Rectangle<float> body = b->getScreenBody();
        int x = 0, w = 0;
        b->calcMeterRect(static_cast<int>(body.getWidth()) - 14, i, x, w);
        const juce::Point<int> at(static_cast<int>(body.getX()) + x + 7 + w / 2,
                                  static_cast<int>(body.getY() + ch + 7) + 2);
        return top->getLocalPoint(nullptr, at);
    };
    auto shot = [&] {
        return wintest::keep_png(top->createComponentSnapshot(top->getLocalBounds(), true, 1.0f), "signal_probe");
    };
    const juce::Colour green(0, 153, 0), yellow(214, 214, 0), orange(255, 153, 0), red(255, 0, 0);
    juce::Image img = shot();
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(segment(0).x, segment(0).y), green), 8);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(segment(7).x, segment(7).y), yellow), 8);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(segment(9).x, segment(9).y), orange), 8);
    for (int i : {10, 11, 12})
        EXPECT_GT(wintest::colour_distance(img.getPixelAt(segment(i).x, segment(i).y), orange), 80) << "dark " << i;
    set_answer(0.9, 1.0);
    // (A bubble fading in shows the picture taken when it began.)
    ASSERT_TRUE(wintest::pump_until([] {
        return probe_bubble() && probe_bubble()->getMeterValue() == 1.0 && probe_bubble()->getOpacity() == 1.0;
    }));
    img = shot();
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(segment(11).x, segment(11).y), orange), 8);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(segment(12).x, segment(12).y), red), 8) << "full scale";
}

// Near the right edge of the room the bubble goes left of the point, its
// right edge 75 pixels from it; elsewhere right of it.
TEST_F(SignalProbeWindow, ABubbleNearTheRightEdgeGoesLeftOfThePoint) {
    SignalBubbleMessageComponent b(pc);
    top->addChildComponent(b);
    b.setMargins(12, 8, 10);
    b.setMinimumWidth(53);
    b.setText("0.5000");
    const juce::Rectangle<int> room =
        juce::Desktop::getInstance().getDisplays().getDisplayForPoint(top->getScreenBounds().getCentre())->userArea
            .getIntersection(top->getScreenBounds());
    struct Case {
        int x;
        int side;
    };
    const Case cases[] = {{room.getRight() - 20, 3}, {room.getX() + 20, 1}};
    for (const Case &k : cases) {
        const int y = room.getCentreY();
        b.setPosition(k.x, y, juce::Rectangle<int>(k.x - 16, y - 16, 32, 32));
        EXPECT_EQ(b.getPointerSide(), k.side) << k.x;
        const juce::Rectangle<float> body = b.getScreenBody();
        if (k.side == 3) EXPECT_NEAR(body.getRight(), k.x - 75, 1);
        else EXPECT_NEAR(body.getX(), k.x + 75, 1);
    }
    top->removeChildComponent(&b);
}

// Twelve 3 dB segments: full scale lights all and the red thirteenth.
TEST(SignalMeter, SegmentsLitByLevel) {
    struct Case {
        double level;
        int lit;
    };
    const Case cases[] = {{1.0, 12}, {2.0, 12}, {0.5, 10}, {0.85, 12}, {0.84, 11}, {0.000001, 0}, {0.0, 0}, {-1.0, 0}};
    for (const Case &k : cases)
        EXPECT_EQ(SignalBubbleMessageComponent::litSegments(k.level), k.lit) << k.level;
    EXPECT_EQ(SignalBubbleMessageComponent::segmentColour(5), juce::Colour(0, 153, 0));
    EXPECT_EQ(SignalBubbleMessageComponent::segmentColour(6), juce::Colour(214, 214, 0));
    EXPECT_EQ(SignalBubbleMessageComponent::segmentColour(11), juce::Colour(255, 153, 0));
    EXPECT_EQ(SignalBubbleMessageComponent::segmentColour(12), juce::Colour(255, 0, 0));
}

TEST(SignalMeter, SegmentPlacesDivideTheWidthIntoThirteenSteps) {
    juce::MessageManager::getInstance();
    SignalBubbleMessageComponent b(nullptr);
    int x = 0, w = 0;
    b.calcMeterRect(39, 0, x, w);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 2);
    b.calcMeterRect(39, 12, x, w);
    EXPECT_EQ(x, 36);
    EXPECT_EQ(w, 2);
    b.calcMeterRect(12, 5, x, w);
    EXPECT_EQ(x, 0) << "narrower than the steps";
    EXPECT_EQ(w, -1);
}

TEST(ProbeText, NumbersInFourDecimalsElseTheAtomsText) {
    struct Case {
        std::vector<t_atom> atoms;
        const char *text;
        double level;
    };
    auto f = [](double v) { t_atom t; atom_setfloat(&t, v); return t; };
    auto l = [](t_atom_long v) { t_atom t; atom_setlong(&t, v); return t; };
    auto s = [](const char *v) { t_atom t; atom_setsym(&t, gensym(v)); return t; };
    const Case cases[] = {
        {{f(0.123456)}, "0.1235", 0},
        {{f(0.123456), f(0.7)}, "0.1235", 0.7},
        {{l(3), l(1)}, "3.0000", 0},
        {{s("off"), f(0.5)}, "off 0.5", 0.5},
        {{s("mute"), s("all")}, "mute all", 0},
        {{}, "", 0},
    };
    for (const Case &k : cases) {
        char text[64];
        double level = -1;
        probe_text(static_cast<long>(k.atoms.size()), k.atoms.data(), text, sizeof text, level);
        EXPECT_STREQ(text, k.text);
        EXPECT_NEAR(level, k.level, 1e-6) << k.text;
    }
    // A long answer is cut to the text's room.
    std::vector<t_atom> many(16, s("abcdefghij"));
    char text[64];
    double level = 0;
    probe_text(static_cast<long>(many.size()), many.data(), text, sizeof text, level);
    EXPECT_LT(std::strlen(text), sizeof text);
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
