// Drawing patch cords by hand on a real window (run under xvfb-run): a cord
// dragged from an outlet to an inlet, snapped to the nearest inlet, drawn
// corner by corner, continued with Shift, abandoned; and the handles of a
// selected cord moving or copying its end.  Input goes to the window's peer;
// the patcher's cords and the undo history are read afterwards.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/cordhandle.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// Boxes with two inlets and one outlet; the source of a cord (asked for
// its consent) refuses every cord to a box of the refusing kind.
struct TwoInBox {
    // The box header has to be the first member, because the same pointer is used as the object,
    // as the box and as a TwoInBox.
    t_jbox b;
};
// Filled in by setup_classes(). A non-null s_plain also marks the registration as done, and
// s_refusing is what accept() compares a destination with.
t_class *s_plain = nullptr, *s_refusing = nullptr;
// Builds a box of either class. The inlets, the outlet and the attributes from the dictionary are
// in place before jbox_ready() is called, and a failed allocation returns null before anything is
// touched.
void *twoin_make(t_class *c, long argc, t_atom *argv) {
    auto *x = static_cast<TwoInBox *>(object_alloc(c));
    if (!x) return nullptr;
    jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, argc, argv);
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    // One append is enough for two inlets: the box's own first inlet is shown through
    // JBOX_FLAG_DRAWFIRSTIN, and this adds the one the tests call inlet 1.
    inlet_append(x, x, nullptr, nullptr);
    outlet_append(x, nullptr, nullptr);
    if (t_object *d = object_dictionaryarg(argc, argv)) attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}
void *twoin_free(TwoInBox *x) {
    jbox_free(&x->b);
    return nullptr;
}
// The two constructors differ just in the class they allocate; the shared code cannot tell by
// itself which kind is being asked for.
void *plain_new(t_symbol *, long argc, t_atom *argv) { return twoin_make(s_plain, argc, argv); }
void *refusing_new(t_symbol *, long argc, t_atom *argv) { return twoin_make(s_refusing, argc, argv); }
// Called on the source of a cord. From obj-1 to obj-5 the destination is of the refusing class and
// the answer is 0, which forbids the cord; for obj-2, or with no destination, it is -1, which lets
// it through.
t_atom_long accept(TwoInBox *, t_object *dst, t_atom_long, t_atom_long, void *, void *) {
    return dst && object_class(dst) == s_refusing ? 0 : -1;
}
// Stores the class in the slot its constructor reads, and returns it unregistered so that the
// caller can still add methods.
t_class *make_class(t_class **slot, const char *name, method mnew) {
    t_class *c = class_new(name, mnew, as_method(twoin_free), sizeof(TwoInBox), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    *slot = c;
    return c;
}
// Runs before each test, but classes stay registered for the whole process, so later calls return
// at once.
void setup_classes() {
    if (s_plain) return;
    t_class *c = make_class(&s_plain, "connect_box", as_method(plain_new));
    class_addmethod(c, as_method(accept), "connectionaccept", A_CANT, 0);
    class_register(S_("box"), c);
    class_register(S_("box"), make_class(&s_refusing, "connect_refusingbox", as_method(refusing_new)));
}

// obj-1 has one outlet; obj-2 and obj-3 two inlets each; obj-4 sits in the
// background.
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 640.0, 480.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"connect_box\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"connect_box\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 200.0, 200.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"connect_box\", \"id\" : \"obj-3\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 400.0, 200.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"connect_box\", \"id\" : \"obj-4\", \"text\" : \"/ 4\", \"background\" : 1, "
    "\"patching_rect\" : [ 30.0, 320.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"connect_refusingbox\", \"id\" : \"obj-5\", "
    "\"patching_rect\" : [ 400.0, 320.0, 80.0, 22.0 ] } } ], "
    "\"lines\" : [ ] } }";

const juce::ModifierKeys kNoMods;
const juce::ModifierKeys kShift(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys kAlt(juce::ModifierKeys::altModifier);

// Names a cord by box ids and by outlet and inlet numbers instead of by pointer, so an expected
// list still matches when an undo, a redo or a move has put a different line object in place.
struct Cord {
    std::string from;
    long outlet;
    std::string to;
    long inlet;
    bool operator==(const Cord &o) const {
        return std::tie(from, outlet, to, inlet) == std::tie(o.from, o.outlet, o.to, o.inlet);
    }
};
// Lets GoogleTest print cords in failure messages. It has to live in the namespace of Cord to be
// found.
std::ostream &operator<<(std::ostream &os, const Cord &c) {
    return os << c.from << ":" << c.outlet << "->" << c.to << ":" << c.inlet;
}
using Cords = std::vector<Cord>;

class ConnectingWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        setup_classes();
        // The user's preference is saved and switched off, so that a plain drag completes its cord
        // on release whatever the machine's setting; TearDown puts it back.
        savedSeg = preferences_getlong("segpatchcords");
        preferences_setlong("segpatchcords", 0);
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
    }
    void TearDown() override {
        preferences_setlong("segpatchcords", savedSeg);
        close();
    }

    // The completed cords of the patcher (the pending one has a loose end).
    Cords cords() {
        Cords out;
        for (t_object *l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) {
            t_object *b1 = jpatchline_get_box1(l), *b2 = jpatchline_get_box2(l);
            if (!b1 || !b2) continue;
            out.push_back({jbox_get_id(b1)->s_name, static_cast<long>(jpatchline_get_outletnum(l)),
                           jbox_get_id(b2)->s_name, static_cast<long>(jpatchline_get_inletnum(l))});
        }
        // Sorted by source and then destination, so that expected lists can be written in a fixed
        // order, obj-2 before obj-3, whatever order the patcher keeps its lines in.
        std::sort(out.begin(), out.end(), [](const Cord &a, const Cord &b) {
            return std::tie(a.from, a.outlet, a.to, a.inlet) < std::tie(b.from, b.outlet, b.to, b.inlet);
        });
        return out;
    }
    t_object *firstCord() { return jpatcher_get_firstline(p); }
    // Counts the steps on the undo stack of the current context, or 0 when there is no history or
    // stack. Tests compare it with an earlier reading to see what a gesture recorded.
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    // A missing name becomes "", since a std::string must not be built from a null pointer.
    std::string top_undo() {
        const char *n = jpatchercontroller_topundoname(ctl);
        return n ? n : "";
    }

    // Turns canvas units into a position in the top-level window, by way of the world component,
    // because the peer takes positions relative to its window.
    juce::Point<float> at(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    // JUCE tells press, drag and release apart by how the button flag changes from one event to
    // the next: up then down is a press, down again is a drag, and down then up is a release. The
    // sequence of calls therefore makes the gesture.
    void send(double cx, double cy, juce::ModifierKeys keys, bool down) {
        juce::ModifierKeys mods = keys;
        if (down) mods = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        // The static modifier state is set along with the event, so code that asks for the current
        // modifiers sees the same keys.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(cx, cy), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 20;
    }
    // Press with pressKeys, drag in steps, release with releaseKeys.
    void drag(double x0, double y0, double x1, double y1, juce::ModifierKeys pressKeys = {},
              juce::ModifierKeys releaseKeys = {}, int steps = 4) {
        // A second's gap in event time keeps this press from being taken as a double-click with
        // the one before.
        clock += 1000;
        // The pointer arrives with no button down first, so that whatever lies there has seen it
        // before the press.
        send(x0, y0, pressKeys, false);
        send(x0, y0, pressKeys, true);
        // Going from (38, 60) to (204, 201) in four steps gives (79.5, 95.25), (121, 130.5),
        // (162.5, 165.75) and finally the target itself. The press keys are held all the way.
        for (int i = 1; i <= steps; i++) send(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, pressKeys, true);
        // The release alone carries releaseKeys, which lets a test change the modifiers at the
        // last moment.
        send(x1, y1, releaseKeys, false);
        wintest::settle(2);
    }
    void click(double cx, double cy, juce::ModifierKeys keys = {}) {
        clock += 1000;
        send(cx, cy, keys, false);
        send(cx, cy, keys, true);
        send(cx, cy, keys, false);
        wintest::settle(2);
    }
    void hover(double cx, double cy) {
        send(cx, cy, kNoMods, false);
        wintest::settle(1);
    }
    // Returns the first handle on the asked side, or null when there is none. With several cords
    // selected it could belong to any of them, so tests keep a single one selected.
    PatchlineHandleComponent *handle(bool outletSide) {
        for (PatchlineHandleComponent *h : pc->getPatchlineHandleComponents())
            if (h->getIsOnOutletSide() == outletSide) return h;
        return nullptr;
    }

    juce::int64 clock = juce::Time::currentTimeMillis();
    t_atom_long savedSeg = 0;
};

// The outlet of obj-1, canvas units.
constexpr double kOutX = 38, kOutY = 60;

TEST_F(ConnectingWindow, ADraggedCordSnapsToTheNearestInletOrIsNotMade) {
    // The box obj-2 covers x 200 to 280 and y 200 to 222. The point (270, 180) is 20 units above
    // it and still snaps to the right inlet, while (170, 210) is 30 units to its left and makes
    // nothing.
    struct Case {
        const char *what;
        double x, y;
        Cords made;
    } cases[] = {
        {"on the left inlet", 204, 201, {{"obj-1", 0, "obj-2", 0}}},
        {"on the right inlet", 276, 201, {{"obj-1", 0, "obj-2", 1}}},
        {"20 units above the box, near the right inlet", 270, 180, {{"obj-1", 0, "obj-2", 1}}},
        {"30 units left of the box", 170, 210, {}},
        {"on empty canvas", 320, 120, {}},
        {"on the outlet's own box", 60, 50, {}},
        {"on a background box while the background is locked", 40, 321, {}},
        {"on a box that refuses the cord", 404, 321, {}},
    };
    // With the background locked, obj-4 must not take a cord even when the drop lands on it.
    object_attr_setchar(p, S_("bglocked"), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const t_atom_long before = undo_steps();
        drag(kOutX, kOutY, c.x, c.y);
        EXPECT_EQ(pc->getPendingCord(), nullptr);
        EXPECT_EQ(cords(), c.made);
        EXPECT_EQ(undo_steps(), before + (c.made.empty() ? 0 : 1)) << "one cord, one undo step; none, none";
        if (!c.made.empty()) {
            EXPECT_EQ(top_undo(), "connect");
            // Besides testing undo, this empties the patcher again, so the next case starts
            // without cords.
            jpatchercontroller_undo(ctl);
            EXPECT_EQ(cords(), Cords{}) << "undo takes the cord away";
        }
    }
}

TEST_F(ConnectingWindow, AnInletPopupClickDrawsBackwardsToAnOutlet) {
    clock += 1000;
    const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
    juce::ModifierKeys::currentModifiers = right;
    // Sent by hand because send() can add no button but the left one.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(208, 201), right,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock);
    clock += 20;
    ASSERT_NE(pc->getPendingCord(), nullptr);
    EXPECT_EQ(jpatchline_get_box1(pc->getPendingCord()), nullptr) << "the loose end is the outlet end";
    send(100, 120, kNoMods, true);
    send(kOutX, kOutY, kNoMods, true);
    // Although drawn from the inlet, the finished cord must read the same as one drawn forwards,
    // from obj-1 to obj-2.
    send(kOutX, kOutY, kNoMods, false);
    wintest::settle(2);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}}));
}

TEST_F(ConnectingWindow, SegmentedCordsTakeCornersByClicksAndEscapeAbandonsThem) {
    // Shift at the press draws corner by corner: the release leaves it pending.
    drag(kOutX, kOutY, 120, 100, kShift, kNoMods);
    ASSERT_NE(pc->getPendingCord(), nullptr);
    EXPECT_TRUE(pc->getConnectSegmented());
    click(120, 130);
    click(300, 130);
    t_object *pending = pc->getPendingCord();
    ASSERT_NE(pending, nullptr);
    // The count is compared with itself after the Alt-click, so the test does not fix how many
    // corners the drag and the clicks have made.
    const t_atom_long corners = object_attr_getlong(pending, S_("nummidpoints"));
    click(300, 130, kAlt);
    EXPECT_EQ(object_attr_getlong(pending, S_("nummidpoints")), corners - 1) << "Alt-click takes a corner back";
    // The loose end is brought over obj-3 first; the click on its left inlet then completes the
    // cord instead of adding a corner.
    hover(420, 201);
    click(404, 201);
    EXPECT_EQ(pc->getPendingCord(), nullptr);
    ASSERT_EQ(cords(), (Cords{{"obj-1", 0, "obj-3", 0}}));
    EXPECT_GE(object_attr_getlong(firstCord(), S_("nummidpoints")), 1) << "the corners stay on the cord";
    // However many clicks it took, the whole cord is one undo step.
    EXPECT_EQ(undo_steps(), 1);

    // The preference turns the mode on without Shift; Escape abandons.
    preferences_setlong("segpatchcords", 1);
    drag(kOutX, kOutY, 150, 150);
    ASSERT_NE(pc->getPendingCord(), nullptr);
    click(150, 160);
    // The key goes straight to the patcher's handler, not through the window's peer, so keyboard
    // focus plays no part.
    pc->keyPressedFromContentComponent(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(pc->getPendingCord(), nullptr);
    EXPECT_EQ(cords().size(), 1u);
    EXPECT_EQ(undo_steps(), 1) << "an abandoned cord records nothing";
}

TEST_F(ConnectingWindow, ShiftReleaseCompletesAndStartsTheNextCordFromTheSameOutlet) {
    // Shift is down at the release but not at the press: the first cord is completed as an
    // ordinary drag, and Shift then starts the next.
    drag(kOutX, kOutY, 204, 201, kNoMods, kShift);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}}));
    t_object *next = pc->getPendingCord();
    ASSERT_NE(next, nullptr) << "Shift keeps connecting";
    EXPECT_EQ(jpatchline_get_box1(next), jpatcher_getboxfromid(p, S_("obj-1")));
    EXPECT_TRUE(pc->getConnectSegmented()) << "the next cord is placed by clicks";
    hover(404, 201);
    click(404, 201);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}, {"obj-1", 0, "obj-3", 0}}));
    EXPECT_EQ(undo_steps(), 2);
}

TEST_F(ConnectingWindow, CommandReleaseAndDeactivationAbandonThePendingCord) {
    const juce::ModifierKeys command(juce::ModifierKeys::commandModifier);
    // The drop is on a valid inlet, where a plain release would connect, so it is the Command key
    // that discards the cord.
    drag(kOutX, kOutY, 204, 201, kNoMods, command);
    EXPECT_EQ(pc->getPendingCord(), nullptr);
    EXPECT_EQ(cords(), Cords{});
    drag(kOutX, kOutY, 150, 150, kShift, kNoMods);
    ASSERT_NE(pc->getPendingCord(), nullptr);
    // The argument 0 tells the view that it is no longer active.
    object_method(v, S_("activate"), 0);
    EXPECT_EQ(pc->getPendingCord(), nullptr);
    // Asked of the patcher directly, because cords() passes over a line with a loose end and would
    // not show one left behind.
    EXPECT_EQ(jpatcher_get_firstline(p), nullptr) << "nothing is left of it";
    EXPECT_EQ(undo_steps(), 0);
}

// A cord from obj-1 to obj-2's left inlet, selected, with its handles.
class CordHandles : public ConnectingWindow {
protected:
    void SetUp() override {
        ConnectingWindow::SetUp();
        // A skip or failed assertion in the base SetUp returns from that function alone, so it has
        // to be checked again before a window is used.
        if (IsSkipped() || HasFatalFailure()) return;
        drag(kOutX, kOutY, 204, 201);
        ASSERT_EQ(cords().size(), 1u);
        cord = firstCord();
        // One corner at (34, 130), which the move test expects to find again as a midpoint count
        // of 1.
        t_atom m[2];
        atom_setfloat(m, 34);
        atom_setfloat(m + 1, 130);
        object_attr_setvalueof(cord, S_("midpoints"), 2, m);
        object_attr_setsym(cord, S_("color"), nullptr);
        t_atom c[4];
        // Gives red 0, green 0.25, blue 0.5 and alpha 1; the green is what the move test looks for
        // on the moved cord.
        for (int i = 0; i < 4; i++) atom_setfloat(c + i, i == 3 ? 1.0 : 0.25 * i);
        object_attr_setvalueof(cord, S_("color"), 4, c);
        // Read last, so that the steps of this preparation do not count in the tests.
        base = undo_steps();
    }
    // Hovers onto the inlet-end handle and drags it to (x, y).
    void dragInletEnd(double x, double y, juce::ModifierKeys keys = {}) {
        PatchlineHandleComponent *h = handle(false);
        ASSERT_NE(h, nullptr);
        // A copy, since the handle itself may not survive the drag that follows.
        const auto a = h->getAnchor();
        hover(a.x, a.y);
        // Hovering is what makes a handle active. Without this check a missed handle would turn
        // the drag into some other gesture.
        ASSERT_EQ(pc->getActiveCordHandle(), h);
        drag(a.x, a.y, x, y, keys, keys);
        // The pointer is parked on empty canvas, so no handle stays active when the next step
        // begins.
        hover(600, 400);
    }
    t_object *cord = nullptr;
    t_atom_long base = 0;
};

TEST_F(CordHandles, ASelectedCordHasAHandleAtEachEnd) {
    EXPECT_EQ(pc->getPatchlineHandleComponents().size(), 2u) << "the drawn cord is selected";
    ASSERT_NE(handle(true), nullptr);
    ASSERT_NE(handle(false), nullptr);
    EXPECT_EQ(handle(true)->getBox(), jpatcher_getboxfromid(p, S_("obj-1")));
    EXPECT_EQ(handle(false)->getIndex(), 0);
    double ex = 0, ey = 0;
    jpatchline_getendpoint(cord, &ex, &ey);
    const auto a = handle(false)->getAnchor();
    EXPECT_NEAR(std::hypot(a.x - ex, a.y - ey), 7.0, 0.01) << "the inlet handle lies on the cord, 7 units from its end";
    // Handles exist for selected cords, so clearing the selection must remove both.
    pc->getLineSelection().deselectAll();
    EXPECT_TRUE(pc->getPatchlineHandleComponents().empty());
}

TEST_F(CordHandles, DraggingTheInletEndMovesTheCordInOneUndoStep) {
    dragInletEnd(404, 201);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-3", 0}}));
    EXPECT_EQ(undo_steps(), base + 1);
    EXPECT_EQ(top_undo(), "moveconnection");
    // Looked up again, because the moved cord need not be the object the fixture's pointer refers
    // to.
    t_object *moved = firstCord();
    t_jrgba rgba{0, 0, 0, 0};
    jpatchline_getcolor(moved, &rgba);
    EXPECT_NEAR(rgba.green, 0.25, 1e-3) << "the colour travels";
    EXPECT_EQ(object_attr_getlong(moved, S_("nummidpoints")), 1) << "the corner is kept";
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}})) << "undo puts the cord back";
}

TEST_F(CordHandles, AltDragCopiesTheCordAndDroppingBackOrOnNothingChangesNothing) {
    dragInletEnd(404, 201, kAlt);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}, {"obj-1", 0, "obj-3", 0}}));
    EXPECT_EQ(undo_steps(), base + 1);
    EXPECT_EQ(top_undo(), "dupconnection");
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}}));
    // Taken after the undo, this is the count that the two drags below must leave unchanged.
    const t_atom_long after = undo_steps();

    // The cord just restored is made the sole selection, so that handle() finds its inlet end and
    // no other.
    pc->getLineSelection().deselectAll();
    pc->getLineSelection().addToSelection(pc->PatchlineComponentFromPatchline(firstCord()));
    dragInletEnd(204, 201);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}})) << "back on its own inlet";
    EXPECT_EQ(undo_steps(), after) << "nothing recorded";

    pc->getLineSelection().deselectAll();
    pc->getLineSelection().addToSelection(pc->PatchlineComponentFromPatchline(firstCord()));
    dragInletEnd(320, 120);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}})) << "dropped on nothing: restored";
    EXPECT_EQ(undo_steps(), after);
    EXPECT_EQ(pc->getPendingCord(), nullptr);
}

// Undo while a cord is being drawn first abandons it: a picked-up end puts
// its cord back (the move's transaction is cancelled) and a new cord goes,
// and only then is the step before undone.
TEST_F(CordHandles, UndoWhileACordIsDrawnAbandonsItBeforeUndoing) {
    // Makes sure the midpoint and colour set in SetUp left no step on top, since the undo below is
    // meant to reach the connect step.
    ASSERT_EQ(top_undo(), "connect");
    // The inlet end picked up and dragged half-way.
    PatchlineHandleComponent *h = handle(false);
    ASSERT_NE(h, nullptr);
    const auto a = h->getAnchor();
    hover(a.x, a.y);
    ASSERT_EQ(pc->getActiveCordHandle(), h);
    // Sent event by event because drag() would end with a release, and the undo has to come while
    // the button is still down.
    clock += 1000;
    send(a.x, a.y, kNoMods, false);
    send(a.x, a.y, kNoMods, true);
    send(a.x + 40, a.y + 30, kNoMods, true);
    send(a.x + 80, a.y + 60, kNoMods, true);
    ASSERT_NE(pc->getPendingCord(), nullptr);
    EXPECT_EQ(cords(), Cords{}) << "the moved cord is out of the patcher while its end travels";
    pc->menu_undo();
    EXPECT_EQ(pc->getPendingCord(), nullptr);
    EXPECT_EQ(cords(), Cords{}) << "the cord came back, then its connect step was undone";
    // The list of cords is empty both during the drag and after the undo, so the step count is
    // what proves that the connect step was taken back: had the move merely been cancelled, it
    // would still be base.
    EXPECT_EQ(undo_steps(), base - 1);
    // The button has to come up at some point; doing it now also checks that a late release does
    // not bring the abandoned cord back.
    send(a.x + 80, a.y + 60, kNoMods, false);
    wintest::settle(2);
    EXPECT_EQ(cords(), Cords{}) << "the release finds no cord to finish";
    jpatchercontroller_redo(ctl);
    EXPECT_EQ(cords(), (Cords{{"obj-1", 0, "obj-2", 0}})) << "the redo restores the cord as it was";

    // A new cord drawn corner by corner.
    hover(600, 400);
    // Shift at the press leaves the cord pending after the release, so this time the undo meets a
    // new cord and not a picked-up end.
    drag(kOutX, kOutY, 300, 120, kShift, kNoMods);
    ASSERT_NE(pc->getPendingCord(), nullptr);
    pc->menu_undo();
    EXPECT_EQ(pc->getPendingCord(), nullptr);
    EXPECT_EQ(cords(), Cords{}) << "the pending cord is gone and the connect step undone";
    // Checks for a leftover loose cord as well, which the empty list above would not reveal.
    EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
}

} // namespace
