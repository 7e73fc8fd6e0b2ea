// Events of a box component reaching its object on a real window (run
// under xvfb-run): keys, focus, file drags and drops, relative drags and
// hints.  A recording box class writes down what it heard, in order.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatcher_accessors.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

struct Heard {
    std::string msg;
    double a = 0, b = 0;
    t_atom_long mods = 0;
    std::vector<std::string> files;
};
std::vector<Heard> g_heard;
t_atom_long g_keyAnswer = 0, g_dropAnswer = 1;

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Heard &h : g_heard) out.push_back(h.msg);
    return out;
}

std::vector<std::string> file_list(t_atom_long ac, t_atom *av) {
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < ac; i++) out.push_back(atom_getsym(av + i)->s_name);
    return out;
}

template <int N> t_atom_long mouse(t_object *, t_object *, t_pt pt, t_atom_long mods) {
    static const char *n[] = {"mousedown", "mousedrag", "mouseup", "mousedragdelta"};
    g_heard.push_back({n[N], pt.x, pt.y, mods, {}});
    return 0;
}
t_atom_long key(t_object *, t_object *, t_atom_long code, t_atom_long mods, t_atom_long ch) {
    g_heard.push_back({"key", double(code), double(ch), mods, {}});
    return g_keyAnswer;
}
template <int N> t_atom_long focus(t_object *, t_object *) {
    g_heard.push_back({N ? "focuslost" : "focusgained", 0, 0, 0, {}});
    return 0;
}
template <int N> void drag_news(t_object *) {
    static const char *n[] = {"filedragenter", "filedragmove", "filedragexit"};
    g_heard.push_back({n[N], 0, 0, 0, {}});
}
t_atom_long candrop(t_object *, t_object *, t_atom_long ac, t_atom *av) {
    g_heard.push_back({"candropfiles", 0, 0, 0, file_list(ac, av)});
    return g_dropAnswer;
}
t_atom_long dropfiles(t_object *, t_object *, t_pt pt, t_atom_long ac, t_atom *av) {
    g_heard.push_back({"dropfiles", pt.x, pt.y, 0, file_list(ac, av)});
    return 0;
}
t_atom_long hintdelay(t_object *, t_atom_long *delay) {
    *delay = 750;
    return 0;
}

t_atom_long g_moves = 0;
std::vector<t_atom_long> g_visible;
void screenrect(t_object *, t_object *) { g_moves++; }
void visibility(t_object *, t_object *, t_atom_long on) { g_visible.push_back(on); }

using WatchedBox = boxtest::SelfBox<0, 1, 44>;
void setup_watched_box() {
    if (WatchedBox::cls()) return;
    t_class *c = WatchedBox::setup("boxevents_watched", 0);
    class_addmethod(c, as_method(&screenrect), "boxscreenrectchanged", A_CANT, 0);
    class_addmethod(c, as_method(&visibility), "boxvisibilitychanged", A_CANT, 0);
    class_register(gensym("box"), c);
}

using EventBox = boxtest::SelfBox<0, 1, 43>;
void setup_event_box() {
    if (EventBox::cls()) return;
    t_class *c = EventBox::setup("boxevents_recorder", 0);
    class_addmethod(c, as_method(&mouse<0>), "mousedown", A_CANT, 0);
    class_addmethod(c, as_method(&mouse<1>), "mousedrag", A_CANT, 0);
    class_addmethod(c, as_method(&mouse<2>), "mouseup", A_CANT, 0);
    class_addmethod(c, as_method(&mouse<3>), "mousedragdelta", A_CANT, 0);
    class_addmethod(c, as_method(&key), "key", A_CANT, 0);
    class_addmethod(c, as_method(&focus<0>), "focusgained", A_CANT, 0);
    class_addmethod(c, as_method(&focus<1>), "focuslost", A_CANT, 0);
    class_addmethod(c, as_method(&drag_news<0>), "filedragenter", A_CANT, 0);
    class_addmethod(c, as_method(&drag_news<1>), "filedragmove", A_CANT, 0);
    class_addmethod(c, as_method(&drag_news<2>), "filedragexit", A_CANT, 0);
    class_addmethod(c, as_method(&candrop), "candropfiles", A_CANT, 0);
    class_addmethod(c, as_method(&dropfiles), "dropfiles", A_CANT, 0);
    class_addmethod(c, as_method(&hintdelay), "gethintdelay", A_CANT, 0);
    class_register(gensym("box"), c);
}

const char *kPatcher = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 600.0, 480.0 ], "
                       "\"locked\" : 0, \"boxes\" : [ ], \"lines\" : [ ] } }";

class BoxEventsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        setup_event_box();
        setup_watched_box();
        g_heard.clear();
        g_keyAnswer = 0;
        g_dropAnswer = 1;
        p = treetest::load_text(kPatcher);
        ASSERT_NE(p, nullptr);
        v = jpatcher_vis_imp(p, 1);
        ASSERT_NE(v, nullptr);
        pc = view_of(v)->component;
        ASSERT_TRUE(wintest::pump_until([&] { return pc->isShowing() && pc->getPeer(); }));
        wintest::settle(10);
        peer = pc->getPeer();
        top = &peer->getComponent();
        b = boxtest::make(p, dictionary_sprintf("@patching_rect 200 150 60 40"), "boxevents_recorder");
        ASSERT_NE(b, nullptr);
        // A box that takes the keyboard focus in a locked view too.
        reinterpret_cast<t_jbox *>(b)->b_canhilite = 1;
        wintest::settle(5);
        bc = pc->boxComponentFromBox(b);
        ASSERT_NE(bc, nullptr);
    }
    void TearDown() override {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        if (p) object_free(p);
        wintest::settle();
        gui.reset();
    }
    void lock(bool on) {
        patcherview_setlocked(v, on ? 1 : 0);
        wintest::settle(5);
    }
    // A canvas point (patcher units) in the window's pixels.
    juce::Point<float> at(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    void send(double cx, double cy, bool down) {
        juce::ModifierKeys mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(cx, cy), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 20;
    }
    juce::ComponentPeer::DragInfo files(double cx, double cy, std::initializer_list<const char *> paths) {
        juce::ComponentPeer::DragInfo d;
        for (const char *f : paths) d.files.add(f);
        d.position = at(cx, cy).roundToInt();
        return d;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr, *v = nullptr, *b = nullptr;
    PatcherComponent *pc = nullptr;
    BoxComponent *bc = nullptr;
    juce::ComponentPeer *peer = nullptr;
    juce::Component *top = nullptr;
    juce::int64 clock = 1000000;
};

// Keys reach the object only when the view is locked; its answer decides
// whether the key is used, and an unused Escape hands the focus back.
TEST_F(BoxEventsWindow, KeysReachTheObjectOnlyInALockedViewAndItsAnswerConsumesThem) {
    bc->grabKeyboardFocus();
    wintest::settle(2);
    ASSERT_TRUE(bc->hasKeyboardFocus(true));
    g_heard.clear();
    EXPECT_FALSE(bc->keyPressed(juce::KeyPress('a', juce::ModifierKeys(), 'a')));
    EXPECT_TRUE(g_heard.empty()) << "unlocked: the editor keeps its keys";

    lock(true);
    bc->grabKeyboardFocus();
    wintest::settle(2);
    struct Case {
        t_atom_long answer;
        bool consumed;
    } cases[] = {{0, false}, {1, true}};
    for (const Case &c : cases) {
        g_heard.clear();
        g_keyAnswer = c.answer;
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(bc->keyPressed(juce::KeyPress('q', juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 'Q')),
                  c.consumed);
        ASSERT_EQ(names(), std::vector<std::string>{"key"});
        EXPECT_EQ(g_heard[0].b, 'Q') << "the text character";
        EXPECT_TRUE(g_heard[0].mods & ZAM_MODIFIER_SHIFT);
        EXPECT_FALSE(g_heard[0].mods & ZAM_KEYMOD_REPEAT);
    }
    // Through the window: the focused box hears it.
    g_heard.clear();
    g_keyAnswer = 0;
    peer->handleKeyPress(juce::KeyPress('z', juce::ModifierKeys(), 'z'));
    EXPECT_EQ(names(), std::vector<std::string>{"key"});
    EXPECT_FALSE(bc->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    wintest::settle(2);
    EXPECT_TRUE(pc->getPatcherContentComponent()->hasKeyboardFocus(false)) << "Escape gives the focus to the editor";
    EXPECT_EQ(names().back(), "focuslost");
}

// Focus is announced only when the editor lets the object have it, and its
// loss only after an announcement.
TEST_F(BoxEventsWindow, FocusIsAnnouncedInALockedViewAndItsLossOnlyAfterThat) {
    bc->grabKeyboardFocus();
    wintest::settle(2);
    pc->getPatcherContentComponent()->grabKeyboardFocus();
    wintest::settle(2);
    EXPECT_TRUE(g_heard.empty()) << "unlocked: neither gain nor loss is told";

    lock(true);
    bc->grabKeyboardFocus();
    wintest::settle(2);
    ASSERT_TRUE(bc->hasKeyboardFocus(true));
    pc->getPatcherContentComponent()->grabKeyboardFocus();
    wintest::settle(2);
    EXPECT_EQ(names(), (std::vector<std::string>{"focusgained", "focuslost"}));
}

// A file drag offered to the box asks the object; a drop sends the paths
// and then ends the drag.  A refused drag goes past the box.
TEST_F(BoxEventsWindow, FileDragsAndDropsReachAnInterestedObjectInOrder) {
    lock(true);
    ASSERT_TRUE(peer->handleDragMove(files(220, 170, {"/tmp/a.wav", "/tmp/b c.txt"})));
    EXPECT_TRUE(bc->getFileDragHovering());
    ASSERT_TRUE(peer->handleDragMove(files(225, 175, {"/tmp/a.wav", "/tmp/b c.txt"})));
    ASSERT_TRUE(peer->handleDragDrop(files(225, 175, {"/tmp/a.wav", "/tmp/b c.txt"})));
    wintest::settle(2);
    const std::vector<std::string> want{"candropfiles", "filedragenter", "filedragmove", "dropfiles", "filedragexit"};
    auto got = names();
    // The toolkit may ask for interest and tell moves more than once; what
    // the object hears otherwise is in this order.
    got.erase(std::remove(got.begin() + 1, got.end(), "candropfiles"), got.end());
    got.erase(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(got, want);
    const Heard &drop = *std::find_if(g_heard.begin(), g_heard.end(), [](const Heard &h) { return h.msg == "dropfiles"; });
    EXPECT_EQ(drop.files, (std::vector<std::string>{"/tmp/a.wav", "/tmp/b c.txt"}));
    EXPECT_FALSE(bc->getFileDragHovering());

    g_heard.clear();
    g_dropAnswer = 0;
    peer->handleDragMove(files(220, 170, {"/tmp/a.wav"}));
    peer->handleDragExit(files(220, 170, {"/tmp/a.wav"}));
    EXPECT_EQ(names(), std::vector<std::string>{"candropfiles"}) << "not interested: no drag news";
    EXPECT_FALSE(bc->isInterestedInFileDrag(juce::StringArray())) << "an empty list is never of interest";
}

// A box that drags relatively hears screen-pixel steps, none for a step
// without movement, and its release where the press was.
TEST_F(BoxEventsWindow, RelativeDragsSendStepsAndReleaseWhereThePressWas) {
    jbox_set_mousedragdelta(b, 1);
    reinterpret_cast<t_jbox *>(b)->b_canhilite = 0;  // no focus news among the mouse's
    lock(true);
    const juce::Point<float> step1 = at(214, 163) - at(210, 160), step2 = at(204, 168) - at(214, 163);
    send(210, 160, false);
    send(210, 160, true);
    send(214, 163, true);
    send(214, 163, true);
    send(204, 168, true);
    send(204, 168, false);
    wintest::settle(2);
    ASSERT_EQ(names(), (std::vector<std::string>{"mousedown", "mousedragdelta", "mousedragdelta", "mouseup"}));
    EXPECT_NEAR(g_heard[1].a, step1.x, 1);
    EXPECT_NEAR(g_heard[1].b, step1.y, 1);
    EXPECT_NEAR(g_heard[2].a, step2.x, 1);
    EXPECT_NEAR(g_heard[2].b, step2.y, 1);
    EXPECT_NEAR(g_heard[3].a, g_heard[0].a, 0.5) << "released at the press";
    EXPECT_NEAR(g_heard[3].b, g_heard[0].b, 0.5);

    g_heard.clear();
    jbox_set_mousedragdelta(b, 0);
    send(210, 160, true);
    send(214, 163, true);
    send(214, 163, false);
    EXPECT_EQ(names(), (std::vector<std::string>{"mousedown", "mousedrag", "mouseup"}));
    EXPECT_NEAR(g_heard[2].a, 14, 1) << "an ordinary box is released where the pointer is";
}

// Hints show only in a locked view;
// the delay comes from the object.
TEST_F(BoxEventsWindow, HintsShowOnlyInALockedViewWithTheObjectsDelay) {
    jbox_set_hint(b, gensym("turn me"));
    EXPECT_EQ(bc->getTooltip(), juce::String()) << "unlocked views show no box hints";
    lock(true);
    EXPECT_EQ(bc->getTooltip(), juce::String("turn me"));
    EXPECT_EQ(bc->getDelayBeforeTipAppears(), 750);
}

// The object that asks for them hears moves and resizes of its box on
// screen and its visibility; one that does not is not watched.
TEST_F(BoxEventsWindow, TheMovementWatcherTellsMovesResizesAndVisibility) {
    EXPECT_EQ(bc->movementWatcherForTest(), nullptr);
    t_object *w = boxtest::make(p, dictionary_sprintf("@patching_rect 50 50 40 40"), "boxevents_watched");
    ASSERT_NE(w, nullptr);
    wintest::settle(5);
    BoxComponent *wc = pc->boxComponentFromBox(w);
    ASSERT_NE(wc, nullptr);
    ASSERT_NE(wc->movementWatcherForTest(), nullptr);
    g_moves = 0;
    g_visible.clear();
    struct Case {
        double x, y, w, h;
    } cases[] = {{80, 50, 40, 40}, {80, 50, 70, 40}, {10, 90, 20, 20}};
    for (const Case &c : cases) {
        const t_atom_long before = g_moves;
        t_rect r{c.x, c.y, c.w, c.h};
        jbox_set_patching_rect(w, &r);
        wintest::settle(3);
        EXPECT_GT(g_moves, before) << c.x << " " << c.w;
    }
    wc->setVisible(false);
    wc->setVisible(true);
    EXPECT_EQ(g_visible, (std::vector<t_atom_long>{0, 1}));
}

} // namespace
