// Events of a box component reaching its object on a real window (run
// under xvfb-run): keys, focus, file drags and drops, relative drags and
// hints.  A recording box class writes down what it heard, in order.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/overlays/overlays.h"
#include "jpatcherlib/editor/viewport/patcherviewport.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jdrag.h"
#include "zam/zam_tooltipwindow.h"
#include "jpatcherlib/editor/toolbarcaption.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {
struct Heard;
void note(const char *msg, double a = 0, double b = 0);
} // namespace

// A recording stand-in for the inlet's quick-reference menu (which would
// open a modal menu): the box component's calls land here.
extern "C" {
void jbox_quickref_show(t_object *, t_object *, t_atom_long mode, t_atom_long inlet) {
    note("quickref", double(mode), double(inlet));
}
}

namespace {

struct Heard {
    std::string msg;
    double a = 0, b = 0;
    t_atom_long mods = 0;
    std::vector<std::string> files;
};
std::vector<Heard> g_heard;
t_atom_long g_keyAnswer = 0, g_dropAnswer = 1;
void note(const char *msg, double a, double b) { g_heard.push_back({msg, a, b, 0, {}}); }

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
t_object *g_listenedBox = nullptr;
t_atom_long g_menuAnswer = 0;
t_atom_long contextmenu(t_object *, t_object *, t_pt, t_atom_long) {
    note("boxcontextmenu");
    return g_menuAnswer;
}
t_atom_long g_wheelAnswer = 0;
t_atom_long wheel(t_object *, t_object *, t_pt, t_atom_long, double dx, double dy) {
    note("mousewheel", dx, dy);
    return g_wheelAnswer;
}
void *help(t_object *, t_symbol *, long, t_atom *) {
    note("help");
    return nullptr;
}
std::string g_captionText = "turn left";
void *captioninfo(t_object *, char *text, t_atom_long size, t_atom_long *x, t_atom_long *y, t_atom_long *w,
                  t_atom_long *h) {
    std::snprintf(text, static_cast<size_t>(size), "%s", g_captionText.c_str());
    *x = 5;
    *y = 4;
    *w = 0;
    *h = 10;
    return nullptr;
}
void *acceptsdrag(t_object *x, t_object *drag, t_object *) {
    note("acceptsdrag");
    jdrag_add(drag, x, gensym("drop_here"), "Drop here", nullptr);
    return x;
}
void *drop_here(t_object *, t_object *, void *, t_object *view, void *) {
    note("drop_here");
    g_listenedBox = view;
    return nullptr;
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
    class_addmethod(c, as_method(&help), "help", A_GIMME, 0);
    class_addmethod(c, as_method(&contextmenu), "boxcontextmenu", A_CANT, 0);
    class_addmethod(c, as_method(&wheel), "mousewheel", A_CANT, 0);
    class_addmethod(c, as_method(&captioninfo), "getcaptioninfo", A_CANT, 0);
    class_addmethod(c, as_method(&acceptsdrag), "acceptsdrag_locked", A_CANT, 0);
    class_addmethod(c, as_method(&drop_here), "drop_here", A_CANT, 0);
    class_register(gensym("box"), c);
}

// A box with a text field.
using TextBox = boxtest::SelfBox<JBOX_FLAG_TEXTFIELD, 1, 46>;
void setup_text_box() {
    if (TextBox::cls()) return;
    t_class *c = TextBox::setup("boxevents_text", 0);
    class_addmethod(c, as_method(&mouse<0>), "mousedown", A_CANT, 0);
    class_addmethod(c, as_method(&mouse<2>), "mouseup", A_CANT, 0);
    class_addmethod(c, as_method(&focus<0>), "focusgained", A_CANT, 0);
    class_addmethod(c, as_method(&focus<1>), "focuslost", A_CANT, 0);
    class_register(gensym("box"), c);
}

// A box whose object is a parameter of the host.
struct ParamBox {
    t_jbox b;
    char parameter_enable;
    char hint_disabled;
};
using ParameterBox = boxtest::SelfBox<0, 1, 45, true, ParamBox>;
void setup_parameter_box() {
    if (ParameterBox::cls()) return;
    t_class *c = ParameterBox::setup("boxevents_param", 0);
    class_addattr(c, attr_offset_new("parameter_enable", gensym("char"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(ParamBox, parameter_enable))));
    class_addattr(c, attr_offset_new("hint_disabled", gensym("char"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(ParamBox, hint_disabled))));
    class_addmethod(c, as_method(&mouse<0>), "mousedown", A_CANT, 0);
    class_addmethod(c, as_method(&mouse<2>), "mouseup", A_CANT, 0);
    class_register(gensym("box"), c);
}

// The host's device object of a patcher, writing down the gestures it hears.
template <int N> void *gesture(t_object *) {
    note(N ? "endgesture" : "begingesture");
    return nullptr;
}
t_object *make_device() {
    static t_class *c = [] {
        t_class *k = class_new("boxevents_device", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(k, as_method(&gesture<0>), "begingesture", A_CANT, 0);
        class_addmethod(k, as_method(&gesture<1>), "endgesture", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<t_object *>(object_alloc(c));
}

// An object of the patcher's box listeners, and a view owner that answers
// whether help may be shown.
struct Plain {
    t_object ob;
};
template <int N> void *boxmouse(Plain *, t_object *box) {
    static const char *n[] = {"boxmouseenter", "boxmousemove", "boxmouseleave"};
    g_heard.push_back({n[N], 0, 0, 0, {}});
    g_listenedBox = box;
    return nullptr;
}
t_atom_long g_helpok = 0;
void *helpok(Plain *, t_atom_long *ok) {
    note("helpok");
    *ok = g_helpok;
    return nullptr;
}
t_object *make_plain(const char *name) {
    static std::vector<std::pair<std::string, t_class *>> classes;
    t_class *c = nullptr;
    for (auto &e : classes)
        if (e.first == name) c = e.second;
    if (!c) {
        c = class_new(name, nullptr, nullptr, sizeof(Plain), nullptr, 0);
        class_addmethod(c, as_method(&boxmouse<0>), "boxmouseenter", A_CANT, 0);
        class_addmethod(c, as_method(&boxmouse<1>), "boxmousemove", A_CANT, 0);
        class_addmethod(c, as_method(&boxmouse<2>), "boxmouseleave", A_CANT, 0);
        class_addmethod(c, as_method(&helpok), "helpok", A_CANT, 0);
        class_register(gensym("nobox"), c);
        classes.push_back({name, c});
    }
    return static_cast<t_object *>(object_alloc(c));
}

// A component of the box's own that records the mouse it is given.
struct OwnComponent : juce::Component {
    void mouseDown(const juce::MouseEvent &) override { note("own down"); }
    void mouseDrag(const juce::MouseEvent &) override { note("own drag"); }
    void mouseUp(const juce::MouseEvent &) override { note("own up"); }
};

const char *kPatcher = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 600.0, 480.0 ], "
                       "\"locked\" : 0, \"boxes\" : [ ], \"lines\" : [ ] } }";

class BoxEventsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        setup_event_box();
        setup_watched_box();
        setup_parameter_box();
        setup_text_box();
        g_heard.clear();
        patcherview_tooltipwindow_startup();
        zam_editor::tracking_tooltip_window()->setPollsMouse(false);
        g_helpok = 0;
        g_menuAnswer = 0;
        g_listenedBox = nullptr;
        g_keyAnswer = 0;
        g_dropAnswer = 1;
        g_wheelAnswer = 0;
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
        preferences_setlong("helpinlockedpatchers", 0);
        if (v) view_of(v)->owner = nullptr;
        if (p) object_free(p);
        for (t_object *o : plain) object_free(o);
        jclue_clear();
        patcherview_tooltipwindow_shutdown();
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
    void send(double cx, double cy, bool down, int flags = 0) {
        juce::ModifierKeys mods(flags | (down ? juce::ModifierKeys::leftButtonModifier : 0));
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
    std::vector<t_object *> plain;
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

// The patcher's box listeners hear the mouse enter, move over and leave a
// box, locked or not; a box whose hint tracks the mouse keeps the tooltip
// following it in a locked view only.
TEST_F(BoxEventsWindow, BoxListenersHearTheMouseAndTrackingHintsFollowIt) {
    t_object *listener = make_plain("boxevents_listener");
    plain.push_back(listener);
    jpatcher_addboxlistener(p, listener);
    send(100, 100, false);
    wintest::settle(2);
    g_heard.clear();
    send(210, 160, false);
    send(215, 165, false);
    send(100, 100, false);
    wintest::settle(2);
    auto got = names();
    got.erase(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"boxmouseenter", "boxmousemove", "boxmouseleave"}));
    EXPECT_EQ(g_listenedBox, b);

    // Whether the tooltip window tracks, and which tip it shows, after the
    // mouse entered and moved over the box, and after it left.
    TrackingTooltipWindow *tw = tracking_tooltip_window();
    jbox_set_hint(b, gensym("turn me"));
    struct Case {
        bool locked, track;
        bool trackingOver;
        const char *shownOver;
    } cases[] = {
        {false, true, false, ""},
        {true, false, false, ""},
        {true, true, true, "turn me"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.locked) + " " + std::to_string(c.track));
        // Read-only for the box's users: the object sets it.
        reinterpret_cast<t_jbox *>(b)->b_hinttrack = c.track ? 1 : 0;
        lock(c.locked);
        send(100, 100, false);
        wintest::settle(2);
        patcherview_stop_tooltip_tracking();
        g_heard.clear();
        send(210, 160, false);
        send(215, 165, false);
        EXPECT_EQ(patcherview_get_tooltip_tracking() != 0, c.trackingOver);
        EXPECT_EQ(tw->getShownTip(), juce::String(c.shownOver));
        EXPECT_EQ(tw->isVisible(), c.trackingOver) << "a tracked hint shows at once";
        send(100, 100, false);
        wintest::settle(2);
        EXPECT_EQ(patcherview_get_tooltip_tracking(), 0) << "leaving the box stops tracking";
        EXPECT_FALSE(tw->isVisible());
        auto seen = names();
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"boxmouseenter", "boxmousemove", "boxmouseleave"}));
    }
    // A tracked hint over a box that does not track stops.
    reinterpret_cast<t_jbox *>(b)->b_hinttrack = 0;
    patcherview_set_tooltip_tracking(1);
    send(210, 160, false);
    send(215, 165, false);
    EXPECT_EQ(patcherview_get_tooltip_tracking(), 0);
    jpatcher_removeboxlistener(p, listener);
}

// A press and release on a parameter's box tell the device holding its
// patcher that a change by the user begins and ends, before the object hears
// them; other boxes, and a parameter in a patcher that no host holds, do not.
TEST_F(BoxEventsWindow, ParameterBoxesBeginAndEndAGestureAroundTheClick) {
    t_object *q = boxtest::make(p, dictionary_sprintf("@patching_rect 50 50 40 30"), "boxevents_param");
    ASSERT_NE(q, nullptr);
    reinterpret_cast<t_jbox *>(b)->b_canhilite = 0; // no focus news among the mouse's
    reinterpret_cast<ParamBox *>(q)->parameter_enable = 1;
    object_obex_store(q, gensym("_parameter"), q);
    t_object *device = make_device();
    plain.push_back(device);
    lock(true);
    struct Case {
        bool plugged;
        double x, y;
        std::vector<std::string> want;
    } cases[] = {
        {true, 60, 60, {"begingesture", "mousedown", "endgesture", "mouseup"}},
        {true, 210, 160, {"mousedown", "mouseup"}},
        {false, 60, 60, {"mousedown", "mouseup"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.plugged) + " " + std::to_string(c.x));
        object_obex_storeflags(p, gensym("##plugdevice##"), c.plugged ? device : nullptr, 2);
        g_heard.clear();
        send(c.x, c.y, false);
        send(c.x, c.y, true);
        send(c.x, c.y, false);
        wintest::settle(2);
        EXPECT_EQ(names(), c.want);
    }
    object_obex_storeflags(p, gensym("##plugdevice##"), nullptr, 2);
    object_obex_store(q, gensym("_parameter"), nullptr);
}

// Option-click asks for help in a locked view when help in locked patchers
// is on; the view's owner may refuse it.  Otherwise the click is a click.
TEST_F(BoxEventsWindow, OptionClickInALockedViewShowsHelpWhenAllowed) {
    reinterpret_cast<t_jbox *>(b)->b_canhilite = 0; // no focus news among the mouse's
    lock(true);
    t_object *owner = make_plain("boxevents_owner");
    plain.push_back(owner);
    struct Case {
        bool setting;
        t_object *owner;
        t_atom_long ok;
        std::vector<std::string> want;
    } cases[] = {
        {false, nullptr, 0, {"mousedown", "mouseup"}},
        {true, nullptr, 0, {"help"}},
        {true, owner, 0, {"helpok"}},
        {true, owner, 1, {"helpok", "help"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.setting) + " " + std::to_string(c.owner != nullptr) + " " + std::to_string(c.ok));
        preferences_setlong("helpinlockedpatchers", c.setting ? 1 : 0);
        view_of(v)->owner = c.owner;
        g_helpok = c.ok;
        g_heard.clear();
        send(210, 160, false, juce::ModifierKeys::altModifier);
        send(210, 160, true, juce::ModifierKeys::altModifier);
        send(210, 160, false, juce::ModifierKeys::altModifier);
        wintest::settle(2);
        EXPECT_EQ(names(), c.want);
    }
    view_of(v)->owner = nullptr;
}

// The box's annotation shows in the clue window while the mouse is over the
// box, titled by its scripting name or its description; an empty one leaves
// the clue window alone.
TEST_F(BoxEventsWindow, TheAnnotationShowsInTheClueWindowWhileTheMouseIsOverTheBox) {
    lock(true);
    const std::string description = object_attr_getsym(b, gensym("description"))->s_name;
    struct Case {
        const char *annotation, *varname;
        std::string head, text;
    } cases[] = {
        {"turns the volume", "", description, "turns the volume"},
        {"turns the volume", "knob", "boxevents_recorder (knob)", "turns the volume"},
        {"", "", "before", "before"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.varname);
        jbox_set_annotation(b, c.annotation);
        jbox_set_varname(b, gensym(c.varname));
        jclue_writetext(0, "before", "before");
        send(100, 100, false);
        send(210, 160, false);
        wintest::settle(2);
        EXPECT_TRUE(bc->getAnnotationShown());
        EXPECT_EQ(jclue_lasthead(), c.head);
        EXPECT_EQ(jclue_lasttext(), c.text);
        if (*c.annotation) {
            EXPECT_EQ(jclue_lastkind(), 1) << "written as the user's text";
        }
        send(100, 100, false);
        wintest::settle(2);
        EXPECT_FALSE(bc->getAnnotationShown());
        EXPECT_STREQ(jclue_lasttext(), "") << "leaving the box empties the clue window";
    }
}

// A box's caption shows the text it gives below the rectangle it gives,
// once for the same text and place, and goes when hidden or when its box
// goes.
TEST_F(BoxEventsWindow, CaptionsShowBelowTheBoxOnceAndGoWithTheirBox) {
    ASSERT_EQ(BoxComponent::getCaption(), nullptr);
    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    ToolbarCaptionComponent *caption = BoxComponent::getCaption();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getText(), juce::String("turn left"));
    int x = 0, y = 0, w = 0, h = 0;
    caption->getShowBelowLocation(x, y, w, h);
    const juce::Point<int> at = bc->getScreenPosition();
    EXPECT_EQ(x, at.x + 5);
    EXPECT_EQ(y, at.y + 4);
    EXPECT_EQ(w, bc->getWidth()) << "a width of 0 is the component's";
    EXPECT_EQ(h, 10);
    EXPECT_GE(caption->getY(), y + h) << "below the rectangle";
    EXPECT_TRUE(caption->isOnDesktop());

    juce::Component::SafePointer<juce::Component> first(caption);
    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    EXPECT_EQ(BoxComponent::getCaption(), first.getComponent()) << "same text and place: left as it is";
    g_captionText = "turn right";
    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    EXPECT_EQ(first.getComponent(), nullptr) << "a new text makes a new caption";
    ASSERT_NE(BoxComponent::getCaption(), nullptr);
    EXPECT_EQ(BoxComponent::getCaption()->getText(), juce::String("turn right"));
    g_captionText = "turn left";
    jbox_hide_caption(reinterpret_cast<t_jbox *>(b));
    EXPECT_EQ(BoxComponent::getCaption(), nullptr);

    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    ASSERT_NE(BoxComponent::getCaption(), nullptr);
    object_free(b);
    b = nullptr;
    bc = nullptr;
    wintest::settle(2);
    EXPECT_EQ(BoxComponent::getCaption(), nullptr) << "the caption goes with its box";
}

// The special hit-test mode finds boxes that take no clicks; the inlet
// menu opens in the mode the flag asks for.
TEST_F(BoxEventsWindow, SpecialHitTestsFindBoxesThatTakeNoClicks) {
    lock(true);
    const juce::Point<int> inside(20, 15);
    struct Case {
        bool ignoreclick, special, hit;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ignoreclick) + " " + std::to_string(c.special));
        jbox_set_ignoreclick(b, c.ignoreclick ? 1 : 0);
        wintest::settle(1);
        BoxComponent::setSpecialHitTestMode(c.special);
        EXPECT_EQ(bc->hitTest(inside.x, inside.y), c.hit);
        EXPECT_FALSE(bc->hitTest(-50, -50)) << "outside the box is never hit";
        BoxComponent::setSpecialHitTestMode(false);
    }
    g_heard.clear();
    bc->showInletMenu(1, 0);
    bc->showInletMenu(0, 1);
    ASSERT_EQ(names(), (std::vector<std::string>{"quickref", "quickref"}));
    EXPECT_EQ(g_heard[0].a, 0);
    EXPECT_EQ(g_heard[0].b, 1);
    EXPECT_EQ(g_heard[1].a, 3);
    EXPECT_EQ(g_heard[1].b, 0);
}

// In an unlocked view a Command-click on a box with a component of its own
// goes to that component for the whole gesture, not to the object; with
// Shift too it goes to the object.
TEST_F(BoxEventsWindow, UnlockedCommandClicksGoToTheBoxsOwnComponent) {
    auto *own = new OwnComponent;
    bc->setContainedComponent(own);
    wintest::settle(2);
    const int cmd = juce::ModifierKeys::commandModifier;
    send(210, 160, false, cmd);
    send(210, 160, true, cmd);
    send(214, 163, true, cmd);
    send(214, 163, false, cmd);
    wintest::settle(2);
    EXPECT_EQ(names(), (std::vector<std::string>{"own down", "own drag", "own up"}));
    EXPECT_EQ(bc->getGestureComponent(), nullptr);
    bool self = true, children = true;
    own->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self) << "unlocked again, the own component takes no clicks";

    g_heard.clear();
    const int cmdShift = cmd | juce::ModifierKeys::shiftModifier;
    send(210, 160, true, cmdShift);
    send(210, 160, false, cmdShift);
    wintest::settle(2);
    EXPECT_EQ(names(), (std::vector<std::string>{"mousedown", "mouseup"}));
}

// The box is a drop target for item drags in its view: its object is asked
// and the drop runs the action it offered.
TEST_F(BoxEventsWindow, ItemDragsDropOnTheBoxThroughItsObject) {
    lock(true);
    EXPECT_EQ(bc->getDragReceiver(), b);
    EXPECT_EQ(bc->getDragReference(), v);
    t_object *d = jdrag_new();
    jdrag_addsource(d, p, nullptr);
    const std::string desc = jdrag_tostring(d);
    const juce::DragAndDropTarget::SourceDetails details(juce::var(desc.c_str()), nullptr, juce::Point<int>(10, 12));
    ASSERT_TRUE(bc->isInterestedInDragSource(details));
    bc->itemDropped(details);
    wintest::settle(2);
    EXPECT_EQ(names(), (std::vector<std::string>{"acceptsdrag", "drop_here"}));
    EXPECT_EQ(g_listenedBox, v) << "the action runs for the box's view";
    jdrag_free(d);
}

// A box may turn its hint off; the hint shows only in a locked view.
TEST_F(BoxEventsWindow, TheHintDisabledAttributeTurnsTheHintOff) {
    t_object *q = boxtest::make(p, dictionary_sprintf("@patching_rect 50 50 40 30"), "boxevents_param");
    ASSERT_NE(q, nullptr);
    wintest::settle(2);
    BoxComponent *qc = pc->boxComponentFromBox(q);
    ASSERT_NE(qc, nullptr);
    jbox_set_hint(q, gensym("a gain"));
    lock(true);
    struct Case {
        char disabled;
        juce::String want;
    } cases[] = {{0, "a gain"}, {1, ""}, {0, "a gain"}};
    for (const Case &c : cases) {
        object_attr_setchar(q, gensym("hint_disabled"), c.disabled);
        EXPECT_EQ(qc->getTooltip(), c.want) << int(c.disabled);
    }
    lock(false);
    EXPECT_EQ(qc->getTooltip(), juce::String());
}

// A box with text begins editing when it gains the focus in a locked view,
// unless its text field says not to; the editor taking the focus inside the
// box is no second gain.
TEST_F(BoxEventsWindow, GainingTheFocusBeginsEditingUnlessTheTextFieldSaysNot) {
    lock(true);
    struct Case {
        char noactivate;
        bool editing;
    } cases[] = {{0, true}, {1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.noactivate));
        t_object *q = boxtest::make(p, dictionary_sprintf("@patching_rect 50 50 60 30"), "boxevents_text");
        ASSERT_NE(q, nullptr);
        reinterpret_cast<t_jbox *>(q)->b_canhilite = 1;
        object_attr_setchar(jbox_get_textfield(q), gensym("noactivate"), c.noactivate);
        wintest::settle(2);
        BoxComponent *qc = pc->boxComponentFromBox(q);
        ASSERT_NE(qc, nullptr);
        qc->notify_canhilite(true);
        g_heard.clear();
        qc->grabKeyboardFocus();
        wintest::settle(2);
        EXPECT_EQ(qc->isEditing(), c.editing);
        EXPECT_EQ(names(), std::vector<std::string>{"focusgained"});
        pc->getPatcherContentComponent()->grabKeyboardFocus();
        wintest::settle(2);
        EXPECT_EQ(names(), (std::vector<std::string>{"focusgained", "focuslost"}));
        object_free(q);
        wintest::settle(2);
    }
}

// In an unlocked view a Command-click on a box with text goes to its text
// first (which may begin an edit) and then to the object.
TEST_F(BoxEventsWindow, UnlockedCommandClicksReachTheTextAndThenTheObject) {
    t_object *q = boxtest::make(p, dictionary_sprintf("@patching_rect 50 50 60 30"), "boxevents_text");
    ASSERT_NE(q, nullptr);
    t_object *tf = jbox_get_textfield(q);
    object_attr_setchar(tf, gensym("editwhenunlocked"), 1);
    object_attr_setchar(tf, gensym("editonclick"), 1);
    wintest::settle(2);
    BoxComponent *qc = pc->boxComponentFromBox(q);
    ASSERT_NE(qc, nullptr);
    // The text's component is made by a first edit.
    ASSERT_TRUE(qc->beginEdit(nullptr));
    qc->endEdit();
    wintest::settle(2);
    ASSERT_NE(qc->getTextfieldComponent(), nullptr);
    ASSERT_FALSE(qc->isEditing());
    g_heard.clear();
    // Inside the box, which an empty text keeps low.
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(q, &r);
    const double x = r.x + r.width / 2, y = r.y + r.height / 2;
    const int cmd = juce::ModifierKeys::commandModifier;
    send(x, y, false, cmd);
    send(x, y, true, cmd);
    wintest::settle(2);
    EXPECT_TRUE(qc->isEditing()) << "the text took the press";
    EXPECT_EQ(names(), std::vector<std::string>{"mousedown"});
    send(x, y, false, cmd);
    wintest::settle(2);
}

// A popup-menu click in a locked view asks the object first: a non-zero
// answer takes the click, a 0 lets it go on as a press.  The wheel's
// increments reach the object.
TEST_F(BoxEventsWindow, ContextMenuClicksAskTheObjectFirstAndTheWheelIsPassed) {
    reinterpret_cast<t_jbox *>(b)->b_canhilite = 0; // no focus news among the mouse's
    lock(true);
    struct Case {
        t_atom_long answer;
        std::vector<std::string> want;
    } cases[] = {{1, {"boxcontextmenu"}}, {0, {"boxcontextmenu", "mousedown", "mouseup"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        g_menuAnswer = c.answer;
        send(210, 160, false);
        wintest::settle(1);
        g_heard.clear();
        const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
        juce::ModifierKeys::currentModifiers = right;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(210, 160), right,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 20;
        send(210, 160, false);
        wintest::settle(2);
        EXPECT_EQ(names(), c.want);
    }
    g_heard.clear();
    juce::MouseWheelDetails w{};
    w.deltaX = 0.25f;
    w.deltaY = -0.5f;
    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at(210, 160), clock, w);
    clock += 20;
    wintest::settle(2);
    ASSERT_EQ(names(), std::vector<std::string>{"mousewheel"});
    EXPECT_FLOAT_EQ(g_heard[0].a, 0.25f);
    EXPECT_FLOAT_EQ(g_heard[0].b, -0.5f);
}

// In a locked view the wheel over object boxes, whose objects have no
// "mousewheel" method, scrolls the view at every step; over a box whose
// object answers 1 the object keeps the wheel and the view stays, while an
// answer of 0 lets it scroll.
TEST_F(BoxEventsWindow, TheWheelScrollsALockedViewUnlessTheBoxTakesIt) {
    // A column of object boxes far below the window, each overlapping the
    // next, so that the pointer stays over one as the view scrolls.
    for (int row = 0; row < 100; row++)
        ASSERT_NE(newobject_sprintf(p, "@zamclass newobj @text \"+ 1\" @patching_rect 20 %d 60 22", 10 + 12 * row), nullptr);
    lock(true);
    PatcherViewport *vp = pc->getViewport();
    ASSERT_NE(vp, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return vp->getVerticalScrollBar().isVisible(); }));
    auto step = [&](juce::Point<float> where) {
        juce::MouseWheelDetails w{};
        w.deltaY = -0.05f;
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, where, clock, w);
        clock += 50;
        wintest::settle(2);
    };
    const juce::Point<float> overColumn = at(40, 100);
    send(40, 100, false);
    wintest::settle(2);
    int scrolled = 0;
    for (int i = 0; i < 10; i++) {
        juce::Component *under = top->getComponentAt(overColumn.roundToInt());
        ASSERT_TRUE(under && (dynamic_cast<BoxComponent *>(under) || under->findParentComponentOfClass<BoxComponent>()))
            << "the pointer is over an object box at step " << i << ": " << (under ? typeid(*under).name() : "none");
        const int y = vp->getViewPositionY();
        step(overColumn);
        if (vp->getViewPositionY() > y) scrolled++;
    }
    EXPECT_EQ(scrolled, 10) << "every step scrolls";

    // Back at the top, over the box whose object answers.
    vp->setViewPosition(0, 0, 0);
    wintest::settle(2);
    for (t_atom_long answer : {1, 0}) {
        SCOPED_TRACE(answer);
        g_wheelAnswer = answer;
        g_heard.clear();
        const juce::Point<float> overBox = at(230, 170);
        send(230, 170, false);
        wintest::settle(2);
        const int y = vp->getViewPositionY();
        step(overBox);
        ASSERT_FALSE(g_heard.empty());
        EXPECT_EQ(g_heard.back().msg, "mousewheel");
        EXPECT_EQ(vp->getViewPositionY() > y, answer == 0);
    }
}

} // namespace
