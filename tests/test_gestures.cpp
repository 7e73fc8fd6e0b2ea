// Mouse gestures of the patcher editor on a real window (run under
// xvfb-run): input is delivered to the window's peer as the display's
// events arrive, then the model is read: box rectangles, the selection,
// cord corners, the initial window rectangle and the undo history.
// Clicks and Shift-clicks, the rubber band, moves (Shift axis lock,
// Alt-drag duplicate, grid snap), cord segment drags, the initial window's
// width edge, clicks in a locked view reaching the object, and the hover
// hooks told to the editor's listeners.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "notify_listener.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_jpatcher_accessors.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// What the test box's object hears: message, point relative to the box,
// modifier bits.
struct Heard {
    std::string msg;
    double x, y;
    t_atom_long mods;
};
// File-wide because the class methods are plain function pointers with nowhere to keep per-test
// state. The list outlives a test, so SetUp empties it, and a test that checks several gestures
// clears it again between them.
std::vector<Heard> g_heard;

// One function per message: N is fixed at compile time and picks the name, so record<2> logs
// "mouseup". N must stay within 0 to 3, the indices of the names array, and the order of the names
// must match the registrations in setup_click_box.
template <int N> t_atom_long record(t_object *, t_object *, t_pt pt, t_atom_long mods) {
    static const char *names[] = {"mousedown", "mousedrag", "mouseup", "mousedoubleclick"};
    g_heard.push_back({names[N], pt.x, pt.y, mods});
    return 0;
}

// Where the view was asked to show the object palette.
std::vector<std::pair<double, double>> g_palette;
// A message with fewer than two atoms is dropped instead of read past its end; the test then fails
// on the size of g_palette.
t_zam_err palette_at(t_object *, t_symbol *, long argc, t_atom *argv) {
    if (argc >= 2) g_palette.push_back({atom_getfloat(argv), atom_getfloat(argv + 1)});
    return 0;
}
void listen_for_palette() {
    // A function-local static is initialised once per process, so the method is added a single
    // time although SetUp calls this before each test. The comma expression drops the result of
    // class_addmethod and leaves true. The handler stays on the view class, so later tests record
    // into g_palette too.
    static bool done = (class_addmethod(view_class(), as_method(&palette_at), "objectpalette", A_GIMME, 0), true);
    (void)done;
}

using ClickBox = boxtest::SelfBox<0, 1, 42>;
// The class lives as long as the process, so the early return keeps the second and later tests
// from building and registering it again.
void setup_click_box() {
    if (ClickBox::cls()) return;
    t_class *c = ClickBox::setup("gesture_clickbox", 0);
    // A_CANT registers the method without argument type checking, which its signature needs: a
    // point passed by value and modifier bits cannot be described as atoms.
    class_addmethod(c, as_method(&record<0>), "mousedown", A_CANT, 0);
    class_addmethod(c, as_method(&record<1>), "mousedrag", A_CANT, 0);
    class_addmethod(c, as_method(&record<2>), "mouseup", A_CANT, 0);
    class_addmethod(c, as_method(&record<3>), "mousedoubleclick", A_CANT, 0);
    // The plus sign turns the captureless lambda into a function pointer that as_method can take.
    // The zeros only fill the point and modifiers of the record, since the help test reads nothing
    // but the message name.
    class_addmethod(c, as_method(+[](t_object *, t_symbol *, long, t_atom *) -> t_zam_err {
                        g_heard.push_back({"help", 0, 0, 0});
                        return 0;
                    }),
                    "help", A_GIMME, 0);
    class_register(S_("box"), c);
}

// Two boxes side by side, a third below the first, a cord from the first
// to the third with two corners (its middle segment horizontal at y 120,
// its corners straightened over the outlet and the inlet).
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 600.0, 480.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 200.0, 40.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 100.0, 200.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-3\", 0 ], "
    "\"midpoints\" : [ 34.0, 120.0, 104.0, 120.0 ] } } ] } }";

// Records the listener hooks by name.
struct HookLog : PatcherComponentListener {
    // Kept in order of arrival and not cleared by the log itself. The hover test empties it by
    // hand before it starts counting the hooks of a move.
    std::vector<std::string> heard;
    void mouseEnterBox(PatcherComponent *) override { heard.push_back("enterbox"); }
    void mouseExitBox(PatcherComponent *) override { heard.push_back("exitbox"); }
    void mouseEnterInletArea(PatcherComponent *) override { heard.push_back("enterinlet"); }
    void mouseExitInletArea(PatcherComponent *) override { heard.push_back("exitinlet"); }
    void mouseEnterLine(PatcherComponent *) override { heard.push_back("enterline"); }
    void mouseExitLine(PatcherComponent *) override { heard.push_back("exitline"); }
    void mouseDownOverBox(PatcherComponent *) override { heard.push_back("downoverbox"); }
    void mouseUpOverBox(PatcherComponent *) override { heard.push_back("upoverbox"); }
    void mouseDragBoxBegin(PatcherComponent *) override { heard.push_back("dragbegin"); }
    void mouseDragBoxEnd(PatcherComponent *) override { heard.push_back("dragend"); }
    size_t count(const char *s) const { return static_cast<size_t>(std::count(heard.begin(), heard.end(), s)); }
};

const juce::ModifierKeys kNoMods;
const juce::ModifierKeys kShift(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys kAlt(juce::ModifierKeys::altModifier);
const juce::ModifierKeys kCommand(juce::ModifierKeys::commandModifier);

// The inherited window supplies the peer, the view, the patcher and its controller that the
// helpers below use. Each test gets a fresh fixture and a freshly opened kPatcher, so tests may
// edit boxes and cords without putting them back.
class GesturesWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        // The skip returns from SetUp and the test body is not run, but TearDown still is, so
        // close() is also called when start() and open() were not.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        setup_click_box();
        listen_for_palette();
        g_heard.clear();
        g_palette.clear();
        // An ASSERT that fails inside open() only returns from open(); the wrapper makes that
        // failure end SetUp as well, before x->frame is read.
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        ASSERT_NE(x->frame, nullptr);
        // A history that starts empty lets the tests compare undo_steps() with plain numbers, such
        // as 1 after one drag, instead of with a saved count.
        ASSERT_EQ(undo_steps(), 0);
    }
    void TearDown() override {
        close();
    }

    // Returns a copy, so a rectangle taken before a gesture can be compared with one taken after
    // it. The zeros are there so that a failed read gives a defined result.
    t_rect rect(const char *id) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(box(id), &r);
        return r;
    }
    // The ids are sorted, so an expected list is written in alphabetical order whatever order the
    // boxes were clicked in: obj-2 and then obj-1 still gives obj-1, obj-2.
    std::vector<std::string> selected() {
        std::vector<std::string> out;
        auto &s = pc->getBoxSelection();
        for (int i = 0; i < s.getNumSelected(); i++)
            out.push_back(jbox_get_id(s.getSelectedItem(i)->getObject())->s_name);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counts the commands in the undo stack of the history's current context. A missing history or
    // stack also gives 0, so a 0 by itself does not prove that a history exists.
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    // kPatcher holds a single cord, so the first line is the one under test. It is looked up anew
    // on each call, and the tests do not carry a line pointer across an undo.
    t_object *cord() {
        t_object *l = jpatcher_get_firstline(p);
        return l;
    }

    // A canvas point (patcher units) in the window's pixels.
    juce::Point<float> at(double cx, double cy) {
        // The conversion goes through whole world pixels, so a fraction of a canvas unit is lost
        // here. The second step makes the point relative to the top window, which is the space the
        // peer's events are given in.
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    // Delivers one event that states where the mouse is and whether a button is held. Press, drag
    // and release are not named: JUCE derives them from the change since the last event. Up then
    // down is a press, down then down a drag, down then up a release. The right flag counts only
    // while down is true.
    void send(double cx, double cy, juce::ModifierKeys keys, bool down, bool right = false) {
        juce::ModifierKeys mods = keys;
        if (down)
            mods = mods.withFlags(right ? juce::ModifierKeys::rightButtonModifier
                                        : juce::ModifierKeys::leftButtonModifier);
        // Code that asks JUCE for the current modifiers, instead of reading them from the event,
        // must see the same keys and buttons, so the global copy is set before the event is
        // delivered.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(cx, cy), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        // Each event is 20 ms later than the one before, so two press and release pairs sent in a
        // row have their presses 40 ms apart, close enough for a double click.
        clock += 20;
    }
    // Press, a drag in steps, release; far enough in time from the last
    // gesture not to count as a double click.
    void drag(double x0, double y0, double x1, double y1, juce::ModifierKeys keys = {}, int steps = 4) {
        clock += 1000;
        // Moves the pointer to the start with no button held, so the press happens where the mouse
        // already is and not on a jump from the previous gesture's end.
        send(x0, y0, keys, false);
        send(x0, y0, keys, true);
        // The points are interpolated from the start, so rounding does not add up: x from 60 to
        // 100 in 4 steps gives 70, 80, 90, 100. With steps at 0 the body is skipped, so nothing is
        // divided by zero and the press is followed directly by the release.
        for (int i = 1; i <= steps; i++)
            send(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, keys, true);
        send(x1, y1, keys, false);
        wintest::settle(2);
    }
    void click(double cx, double cy, juce::ModifierKeys keys = {}) { drag(cx, cy, cx, cy, keys, 0); }
    void hover(double cx, double cy) { send(cx, cy, kNoMods, false); }

    // Starts at the real time and from then on moves only by the amounts added here, so whether
    // two clicks form a double click does not depend on how fast the machine runs the test.
    juce::int64 clock = juce::Time::currentTimeMillis();
};

using Names = std::vector<std::string>;

// ---- Clicks. ----

TEST_F(GesturesWindow, ClicksAndShiftClicksSelectAsThePressAndReleaseSay) {
    // The point lies in obj-1, which covers x 30 to 90 and y 40 to 62; 230, 50 lies in obj-2, and
    // 130, 50 falls in the gap between them.
    click(60, 50);
    EXPECT_EQ(selected(), Names{"obj-1"}) << "a click selects the box alone";
    click(230, 50, kShift);
    EXPECT_EQ(selected(), (Names{"obj-1", "obj-2"})) << "Shift adds";
    // Shift-click on a selected box: still selected while pressed, gone on
    // release.
    clock += 1000;
    // Sent event by event because click() would run the press and the release together, and the
    // selection has to be read while the button is still down.
    send(60, 50, kShift, false);
    send(60, 50, kShift, true);
    EXPECT_EQ(selected(), (Names{"obj-1", "obj-2"}));
    send(60, 50, kShift, false);
    EXPECT_EQ(selected(), Names{"obj-2"});
    click(130, 50);
    EXPECT_TRUE(selected().empty()) << "the empty canvas deselects";
    click(60, 50);
    click(230, 50);
    EXPECT_EQ(selected(), Names{"obj-2"}) << "a plain click replaces the selection";
    EXPECT_EQ(undo_steps(), 0) << "clicks edit nothing";
    EXPECT_FALSE(pc->mouseIsDown);
}

TEST_F(GesturesWindow, ACordClickSelectsItAloneAndItsPopupClickKeepsTheOthers) {
    // Selects a box first, so that the empty box selection after the cord click shows the click
    // replaced it.
    click(60, 50);
    click(70, 120); // on the cord's horizontal segment
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(pc->lineselectcount(), 1);
    clock += 1000;
    // The pointer is still on the cord from the click before, so no move comes first. The clock
    // was advanced to keep this press from pairing with that click.
    send(70, 120, kNoMods, true, true);
    send(70, 120, kNoMods, false, true);
    EXPECT_EQ(pc->lineselectcount(), 1) << "a popup-menu click on the selected cord keeps it";
    EXPECT_TRUE(pc->getPopupClickPending());
    // A point below obj-3, whose lower edge is at y 222, and away from the cord, so the click
    // lands on empty canvas.
    click(130, 300);
    EXPECT_EQ(pc->lineselectcount(), 0);
}

TEST_F(GesturesWindow, ADoubleClickOnTheEmptyCanvasOpensThePaletteAtTheSnappedPoint) {
    object_attr_setchar(v, S_("gridsnap"), 1);
    double gx = 0, gy = 0;
    jpatcher_get_gridsize(p, &gx, &gy);
    clock += 1000;
    // Four events 20 ms apart at one point make the double click; click() could not be used, as it
    // advances the clock by a second each time.
    for (int i = 0; i < 2; i++) {
        send(307, 303, kNoMods, true);
        send(307, 303, kNoMods, false);
    }
    ASSERT_EQ(g_palette.size(), 1u);
    // A remainder of 0 means the point lies on a grid line. A grid size of 0 would make fmod
    // return NaN and fail the comparison, so the check cannot pass on a missing grid.
    EXPECT_EQ(std::fmod(g_palette[0].first, gx), 0);
    EXPECT_EQ(std::fmod(g_palette[0].second, gy), 0);
    // Being on the grid is not enough, since 0, 0 would be too. The point must also lie within one
    // grid step of the click.
    EXPECT_NEAR(g_palette[0].first, 307, gx);

    // The first click on a box, the second beside it on the canvas.
    g_palette.clear();
    clock += 1000;
    // obj-1 ends at x 90, so 87 is inside it and 92 is just outside. The presses are only 5 units
    // and 40 ms apart, yet they land on different targets.
    send(87, 50, kNoMods, true);
    send(87, 50, kNoMods, false);
    ASSERT_EQ(selected(), Names{"obj-1"});
    send(92, 50, kNoMods, true);
    send(92, 50, kNoMods, false);
    EXPECT_TRUE(selected().empty()) << "the second click was the canvas's";
    EXPECT_TRUE(g_palette.empty());
    // Two clicks far apart in time are no double click.
    click(307, 303);
    click(307, 303);
    EXPECT_TRUE(g_palette.empty());
}

// ---- Rubber band. ----

TEST_F(GesturesWindow, TheRubberBandSelectsWhatItTouches) {
    // The before list is the selection put in place ahead of the drag; boxes and cords are what
    // must be selected after it.
    struct Case {
        const char *what;
        double x0, y0, x1, y1;
        juce::ModifierKeys keys;
        Names before, boxes;
        int cords;
    };
    // The first band ends at 31, 41, one unit inside obj-1's corner at 30, 40, so touching is
    // enough. In the Shift case the band covers obj-1 and obj-2: obj-1 was selected and drops out,
    // obj-2 was not and comes in.
    const Case cases[] = {
        {"touching a corner", 10, 10, 31, 41, kNoMods, {}, {"obj-1"}, 0},
        {"drawn from bottom right to top left", 280, 80, 190, 30, kNoMods, {}, {"obj-2"}, 0},
        {"over all three", 5, 5, 300, 260, kNoMods, {}, {"obj-1", "obj-2", "obj-3"}, 0},
        {"with Alt, the cords it crosses", 60, 110, 80, 130, kAlt, {}, {}, 1},
        {"without Alt, no cord", 60, 110, 80, 130, kNoMods, {}, {}, 0},
        {"with Shift, toggling the selection it began with", 10, 10, 300, 70, kShift, {"obj-1"}, {"obj-2"}, 0},
        {"short of every box", 300, 300, 320, 320, kNoMods, {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A click on empty canvas drops the boxes and cords left by the case before. Without it
        // the cord taken by the Alt band would still be counted in the next case.
        click(350, 300);
        // The starting selection is set directly in the model, so the case depends on no click
        // behaviour other than the band's own.
        for (const auto &id : c.before) pc->getBoxSelection().addToSelection(comp(id.c_str()));
        drag(c.x0, c.y0, c.x1, c.y1, c.keys);
        EXPECT_EQ(selected(), c.boxes);
        EXPECT_EQ(pc->lineselectcount(), c.cords);
        EXPECT_FALSE(pc->getRubberBandActive());
    }
    EXPECT_EQ(undo_steps(), 0);
}

TEST_F(GesturesWindow, TheRubberBandIsDrawnWhileItIsDragged) {
    clock += 1000;
    send(300, 300, kNoMods, true);
    // The button stays down from here until the end of the test, because the band is active only
    // during the drag and has to be inspected and drawn in that time.
    send(350, 340, kNoMods, true);
    EXPECT_TRUE(pc->getRubberBandActive());
    int wx = 0, wy = 0;
    pc->canvasToWorld(300, 300, &wx, &wy);
    EXPECT_EQ(pc->getRubberBand().getPosition(), juce::Point<int>(wx, wy));
    // The width is in pixels and the drag was 50 canvas units wide, so this also relies on the
    // view showing one unit as one pixel.
    EXPECT_EQ(pc->getRubberBand().getWidth(), 50);
    wintest::settle(5);
    juce::Image img = wintest::snapshot(*x->frame, "rubber_band");
    // The point 325, 300 is the middle of the band's upper edge, which runs from x 300 to 350.
    // at() gives window coordinates, and the picture was taken of the frame, so the point is
    // converted once more before the pixel is read.
    const auto corner = x->frame->getLocalPoint(top, at(325, 300).toInt());
    EXPECT_LT(img.getPixelAt(corner.x, corner.y).getBrightness(), 0.7f) << "the band's edge is drawn";
    send(350, 340, kNoMods, false);
}

// ---- Moves. ----

TEST_F(GesturesWindow, ADragMovesTheSelectionAsOneUndoStep) {
    // A lambda called on the spot, so that the four corner values can be held in a const vector
    // and compared after both undos.
    const auto cordBefore = [&] {
        double m[4] = {0, 0, 0, 0};
        object_attr_getdouble_array(cord(), S_("midpoints"), 4, m);
        return std::vector<double>(m, m + 4);
    }();
    const t_atom_long boundsBefore = pc->getBoundsUpdateCount();
    // The drag goes 40 right and 20 down, which takes obj-1 from 30, 40 to 70, 60. It arrives as
    // four drag events, yet one undo step and one bounds update are expected.
    drag(60, 50, 100, 70); // obj-1 alone: its cord's corners stay
    EXPECT_EQ(rect("obj-1").x, 70);
    EXPECT_EQ(rect("obj-1").y, 60);
    EXPECT_EQ(rect("obj-2").x, 200) << "an unselected box stays";
    wintest::settle(5);
    EXPECT_EQ(pc->getBoundsUpdateCount() - boundsBefore, 1) << "the canvas bounds are recomputed once per gesture";
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "Move box");
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(rect("obj-1").x, 30);
    EXPECT_EQ(rect("obj-1").y, 40);

    // Both ends of the cord moved: its corners travel with the boxes (a
    // click on the still selected box would edit its text: empty the
    // selection first).
    click(500, 400);
    click(60, 50);
    click(130, 210, kShift);
    // Starts on obj-3, already selected, and moves both boxes by 20, 30. obj-1 goes from x 30 to
    // 50, obj-3 from y 200 to 230, and the checked corner values go from y 120 to 150 and from x
    // 104 to 124.
    drag(130, 210, 150, 240);
    EXPECT_EQ(rect("obj-1").x, 50);
    EXPECT_EQ(rect("obj-3").y, 230);
    double m[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(cord(), S_("midpoints"), 4, m);
    EXPECT_EQ(m[1], cordBefore[1] + 30);
    EXPECT_EQ(m[2], cordBefore[2] + 20);
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "Move boxes");
    jpatchercontroller_undo(ctl);
    object_attr_getdouble_array(cord(), S_("midpoints"), 4, m);
    EXPECT_EQ(std::vector<double>(m, m + 4), cordBefore) << "one undo puts back boxes and corners";
    EXPECT_EQ(rect("obj-3").y, 200);
    // Nothing is left to undo, so the corners did not get a step of their own beside the boxes.
    EXPECT_EQ(jpatchercontroller_canundo(ctl), 0);
}

TEST_F(GesturesWindow, ShiftDragMovesAlongOneAxisUnlessBothAreLong) {
    struct Case {
        double dx, dy, mx, my;
    };
    // The first pair is the mouse's offset, the second the expected move. With 30, 8 the shorter
    // axis is dropped, with 30, 12 both are long enough to count, and the tie 5, 5 goes to x. The
    // negative cases show that lengths are compared without their sign.
    const Case cases[] = {
        {30, 8, 30, 0}, {30, 12, 30, 12}, {5, 5, 5, 0}, {3, 25, 0, 25}, {-30, -8, -30, 0}, {-3, 25, 0, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        const t_rect r0 = rect("obj-2");
        // One step only, so the whole offset arrives in a single drag event and the axis is judged
        // on the full distance, not on the small first part of it.
        drag(230, 50, 230 + c.dx, 50 + c.dy, kShift, 1);
        EXPECT_EQ(rect("obj-2").x - r0.x, c.mx);
        EXPECT_EQ(rect("obj-2").y - r0.y, c.my);
        // Puts the box back under the next press. After the 30, 12 case it would start at y 52,
        // and a press at 230, 50 would miss it.
        jpatchercontroller_undo(ctl);
    }
}

TEST_F(GesturesWindow, AltDragMovesOneCopyAndOneUndoTakesItAway) {
    const t_atom_long boxes = jpatcher_get_count(p);
    // The offset is 2, 1. Neither a copy nor a move of the original may come of it, hence the
    // check of obj-1's position as well.
    drag(60, 50, 62, 51, kAlt, 2);
    EXPECT_EQ(jpatcher_get_count(p), boxes) << "under 4 pixels no copy is made";
    EXPECT_EQ(rect("obj-1").x, 30);

    drag(60, 50, 100, 90, kAlt);
    ASSERT_EQ(jpatcher_get_count(p), boxes + 1) << "one copy per press";
    EXPECT_EQ(rect("obj-1").x, 30) << "the original stays";
    ASSERT_EQ(pc->boxselectcount(), 1);
    t_object *copy = pc->getBoxSelection().getSelectedItem(0)->getObject();
    EXPECT_NE(copy, box("obj-1"));
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(copy, &r);
    // The copy starts on the original at 30, 40 and takes the whole offset of 40, 40.
    EXPECT_EQ(r.x, 70);
    EXPECT_EQ(r.y, 80);
    EXPECT_EQ(jpatcher_get_lastobject(p), copy) << "the copy lies on top";
    EXPECT_EQ(undo_steps(), 1);
    // Takes out the copy and its move together. The copy pointer is not used after this line,
    // because the box has left the patcher.
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(jpatcher_get_count(p), boxes);
    EXPECT_EQ(rect("obj-1").x, 30);
    EXPECT_EQ(jpatchercontroller_canundo(ctl), 0);
}

TEST_F(GesturesWindow, WithGridSnapAMoveLandsOnTheGridUnlessCommandIsHeld) {
    object_attr_setchar(v, S_("gridsnap"), 1);
    double gx = 0, gy = 0;
    jpatcher_get_gridsize(p, &gx, &gy);
    // With a grid of 1 any whole-numbered position would count as snapped and the test would prove
    // nothing.
    ASSERT_GT(gx, 1);
    // Unsnapped, this drag would end at 43, 47, which is the position the Command drag further
    // down must reach.
    drag(60, 50, 73, 57);
    EXPECT_EQ(std::fmod(rect("obj-1").x, gx), 0) << rect("obj-1").x;
    EXPECT_EQ(std::fmod(rect("obj-1").y, gy), 0) << rect("obj-1").y;
    EXPECT_EQ(undo_steps(), 1);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(rect("obj-1").x, 30);
    // Command-drag starts on the box's object only when it takes clicks;
    // a text box's does not, so the drag moves unsnapped.
    click(350, 300);
    click(60, 50);
    clock += 1000;
    // The press carries no Command; the key joins with the first drag event. The result must still
    // be unsnapped, so the key has to be heeded during the drag and not only at the press.
    send(60, 50, kNoMods, true);
    send(68, 52, kCommand, true);
    send(73, 57, kCommand, true);
    send(73, 57, kCommand, false);
    EXPECT_EQ(rect("obj-1").x, 43);
    EXPECT_EQ(rect("obj-1").y, 47);
}

// ---- Cord corners. ----

TEST_F(GesturesWindow, DraggingAnInnerSegmentMovesItsCornersInOneUndoStep) {
    double m[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(cord(), S_("midpoints"), 4, m);
    const std::vector<double> before(m, m + 4);
    // Goes 5 right and 30 down on a horizontal segment. Only the vertical part counts: both
    // corners go from y 120 to 150 and the first corner keeps its x.
    drag(70, 120, 75, 150);
    object_attr_getdouble_array(cord(), S_("midpoints"), 4, m);
    EXPECT_EQ(m[1], before[1] + 30) << "the horizontal segment moves up and down";
    EXPECT_EQ(m[3], before[3] + 30);
    EXPECT_EQ(m[0], before[0]);
    EXPECT_EQ(undo_steps(), 1);
    jpatchercontroller_undo(ctl);
    object_attr_getdouble_array(cord(), S_("midpoints"), 4, m);
    EXPECT_EQ(std::vector<double>(m, m + 4), before);
    // A Command-click takes out the corner before the segment.
    click(70, 120, kCommand);
    EXPECT_EQ(jpatchline_get_nummidpoints(cord()), 1);
}

// With the connections hidden no cord is found under the mouse and the
// inlets and outlets count as the box's body.
TEST_F(GesturesWindow, WithConnectionsHiddenCordsAndPortsTakeNoPress) {
    struct Case {
        bool visible;
        Names boxes;
        int cords;
    };
    // One pair of clicks under both settings. With cords shown, the first click takes the cord and
    // the second goes to the outlet and selects no box; with cords hidden, the first finds nothing
    // and the second selects obj-1.
    const Case cases[] = {{true, {}, 1}, {false, {"obj-1"}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.visible);
        pc->setConnectionsVisible(c.visible);
        EXPECT_EQ(pc->getCordsLayer()->isVisible(), c.visible);
        click(300, 300);
        click(70, 120); // on the cord
        EXPECT_EQ(pc->lineselectcount(), c.cords);
        click(40, 57); // the outlet
        EXPECT_EQ(selected(), c.boxes);
    }
    pc->getLineSelection().addToSelection(pc->PatchlineComponentFromPatchline(cord()));
    // The last pass of the loop already left the connections hidden, so this call repeats the
    // current setting and must still empty the cord selection.
    pc->setConnectionsVisible(false);
    EXPECT_EQ(pc->lineselectcount(), 0) << "hiding empties the cord selection";
}

// ---- The initial window rectangle. ----

TEST_F(GesturesWindow, TheWidthEdgeOfTheInitialWindowStopsAtFiveAndUndoesInOneStep) {
    // The rectangle starts at 0, 0, so its right edge is at x 250 and its bottom edge at y 200.
    // Elements 2 and 3 of the array are the width and height read back below.
    double r[4] = {0, 0, 250, 200};
    ASSERT_EQ(object_attr_setdouble_array(p, S_("openrect"), 4, r), 0);
    // Hovering shows which edges are under the mouse.
    struct Hover {
        double x, y;
        juce::MouseCursor::StandardCursorType cursor;
    };
    // One unit beyond an edge still grabs it and five units do not. At 250, 199 both edges are in
    // reach, which gives the corner cursor; 251, 210 is in line with the right edge but below its
    // end.
    const Hover hovers[] = {{251, 100, juce::MouseCursor::RightEdgeResizeCursor},
                            {100, 201, juce::MouseCursor::BottomEdgeResizeCursor},
                            {250, 199, juce::MouseCursor::BottomRightCornerResizeCursor},
                            {255, 100, juce::MouseCursor::NormalCursor},
                            {251, 210, juce::MouseCursor::NormalCursor}};
    for (const Hover &h : hovers) {
        hover(h.x, h.y);
        EXPECT_TRUE(pc->getPatcherContentComponent()->getMouseCursor() == juce::MouseCursor(h.cursor))
            << h.x << ", " << h.y;
    }
    // Grabs the edge one unit outside and moves it by -50, so the width goes from 250 to 200 and
    // not to the mouse's own x of 201.
    drag(251, 100, 201, 100);
    object_attr_getdouble_array(p, S_("openrect"), 4, r);
    EXPECT_EQ(r[2], 200);
    EXPECT_EQ(r[3], 200) << "the height edge is elsewhere";
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "Change Initial Window Position");
    // The offset of -301 would make the width -101; it stops at 5.
    drag(201, 100, -100, 100);
    object_attr_getdouble_array(p, S_("openrect"), 4, r);
    EXPECT_EQ(r[2], 5);
    EXPECT_EQ(undo_steps(), 2);
    // Two drags made two steps, so one undo returns to the width of 200 between them and not to
    // the first 250.
    jpatchercontroller_undo(ctl);
    object_attr_getdouble_array(p, S_("openrect"), 4, r);
    EXPECT_EQ(r[2], 200);
    EXPECT_TRUE(selected().empty()) << "an edge drag draws no band";
}

// ---- The object's own clicks. ----

TEST_F(GesturesWindow, ClicksReachTheObjectInALockedViewAndWithCommandWhenItsHitTestAgrees) {
    t_object *d = dictionary_sprintf("@patching_rect 300 200 40 40");
    t_object *b = boxtest::make(p, d, "gesture_clickbox");
    ASSERT_NE(b, nullptr);
    wintest::settle(5);
    ASSERT_NE(pc->boxComponentFromBox(b), nullptr);

    // The box covers 300 to 340 and 200 to 240, so this is its centre.
    click(320, 220);
    EXPECT_TRUE(g_heard.empty()) << "unlocked: the editor takes the click";
    EXPECT_EQ(pc->boxselectcount(), 1);

    click(310, 230, kCommand);
    // No drag message is expected, because click() sends a press and a release with no step
    // between them.
    ASSERT_EQ(g_heard.size(), 2u) << "Command: the object's hit test accepts";
    EXPECT_EQ(g_heard[0].msg, "mousedown");
    EXPECT_EQ(g_heard[1].msg, "mouseup");
    EXPECT_EQ(g_heard[0].mods & 1, 1);
    EXPECT_FALSE(patcherview_get_unlockedinteraction(v));

    g_heard.clear();
    patcherview_setlocked(v, 1);
    wintest::settle(5);
    // The press is 10, 15 from the box's corner, and those are the coordinates the object must
    // hear. A tolerance of one unit allows for the whole-pixel conversion in at().
    drag(310, 215, 330, 235);
    // At least a press, one drag and a release. The exact number of drag messages is left open,
    // which is why the release is read from the back of the list.
    ASSERT_GE(g_heard.size(), 3u);
    EXPECT_EQ(g_heard.front().msg, "mousedown");
    EXPECT_NEAR(g_heard.front().x, 10, 1);
    EXPECT_NEAR(g_heard.front().y, 15, 1);
    EXPECT_EQ(g_heard[1].msg, "mousedrag");
    EXPECT_EQ(g_heard.back().msg, "mouseup");
    t_rect r{0, 0, 0, 0};
    // Read from the box pointer directly, as this box was made in the test and has no id that
    // rect() could be given.
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.x, 300) << "a locked drag moves nothing";
    EXPECT_EQ(undo_steps(), 0);

    g_heard.clear();
    jbox_set_ignoreclick(b, 1);
    wintest::settle(5);
    click(320, 220);
    EXPECT_TRUE(g_heard.empty()) << "a box that ignores clicks hears none";
    patcherview_setlocked(v, 0);
    wintest::settle(5);
    // Empties the selection, so that the count of 0 at the end speaks for the Command click alone.
    click(350, 300);
    click(320, 220, kCommand);
    EXPECT_TRUE(g_heard.empty()) << "nor with Command in an unlocked view";
    EXPECT_EQ(pc->boxselectcount(), 0) << "and the editor leaves that click alone";
}

// In an unlocked view a double click reaches the object only with Command;
// an Alt-click asks the box for its help.
TEST_F(GesturesWindow, CommandDoubleClicksAndAltClicksReachTheBox) {
    t_object *b = boxtest::make(p, dictionary_sprintf("@patching_rect 300 200 40 40"), "gesture_clickbox");
    ASSERT_NE(b, nullptr);
    wintest::settle(5);
    auto heard = [] {
        Names out;
        for (const Heard &h : g_heard) out.push_back(h.msg);
        return out;
    };
    clock += 1000;
    for (int i = 0; i < 2; i++) {
        send(320, 220, kNoMods, true);
        send(320, 220, kNoMods, false);
    }
    EXPECT_TRUE(g_heard.empty()) << "a plain double click is the editor's";
    clock += 1000;
    for (int i = 0; i < 2; i++) {
        send(320, 220, kCommand, true);
        send(320, 220, kCommand, false);
    }
    // The double-click message follows the second release; it does not replace the second press,
    // so an object hears both full clicks first.
    EXPECT_EQ(heard(), (Names{"mousedown", "mouseup", "mousedown", "mouseup", "mousedoubleclick"}));
    g_heard.clear();
    click(320, 220, kAlt);
    // Help is the only message: an Alt-click must not reach the object as a press or release as
    // well.
    EXPECT_EQ(heard(), Names{"help"});
}

// A box freed in the middle of its drag: the gesture ends as a release
// would end it, the move's transaction closed.
TEST_F(GesturesWindow, ABoxFreedUnderItsDragEndsTheGesture) {
    clock += 1000;
    send(230, 50, kNoMods, true);
    send(250, 60, kNoMods, true);
    send(270, 70, kNoMods, true);
    // Confirms that a move with an open transaction is under way, without which the checks after
    // the free would pass for no reason.
    ASSERT_TRUE(pc->getMovingBoxes());
    ASSERT_TRUE(pc->getTransactionOpen());
    // Frees the box while the button is held, so no release event has reached the editor when the
    // next lines read its state.
    object_free(box("obj-2"));
    EXPECT_FALSE(pc->getMovingBoxes());
    EXPECT_FALSE(pc->getTransactionOpen());
    EXPECT_FALSE(pc->mouseIsDown);
    // The pressed component belonged to the freed box, so it must not be kept as the target of the
    // events that follow.
    EXPECT_EQ(pc->getPressedComponent(), nullptr);
    // The button is still down for JUCE, so more drag events and a release arrive as they would
    // from a real mouse.
    send(290, 80, kNoMods, true);
    send(290, 80, kNoMods, false);
    wintest::settle(5);
    EXPECT_EQ(rect("obj-1").x, 30) << "the rest of the drag moves nothing";
    EXPECT_EQ(jpatchercontroller_toptransaction(ctl), nullptr);
}

TEST_F(GesturesWindow, InAPresentationViewTheBandSelectsOnlyBoxesInThePresentation) {
    // obj-2 is left out on purpose. The other two get their patching rectangles as presentation
    // rectangles, so the canvas points known from the other tests still hit them.
    for (const char *id : {"obj-1", "obj-3"}) {
        jbox_set_presentation(box(id), 1);
        t_rect r = rect(id);
        jbox_set_presentation_rect(box(id), &r);
    }
    patcherview_setpresentation(v, 1);
    wintest::settle(10);
    // Alt makes a band take cords in a patching view, so holding it here gives the check for no
    // cords its meaning.
    drag(5, 5, 300, 260, kAlt);
    EXPECT_EQ(selected(), (Names{"obj-1", "obj-3"}));
    EXPECT_EQ(pc->lineselectcount(), 0) << "never cords";
    drag(60, 50, 80, 60);
    t_rect r{0, 0, 0, 0};
    jbox_get_presentation_rect(box("obj-1"), &r);
    EXPECT_EQ(r.x, 50) << "the presentation rectangle moves";
    EXPECT_EQ(rect("obj-1").x, 30) << "the patching one stays";
}

// ---- Hover. ----

TEST_F(GesturesWindow, HoverTellsTheListenersWhatTheMouseEntersAndLeaves) {
    auto *log = new HookLog();
    pc->addPatcherComponentListener(log);
    // Added a second time on purpose. The hooks expected once below would be heard twice if the
    // list kept both, and a single remove would not be enough before the log is deleted.
    pc->addPatcherComponentListener(log);
    // Begins on empty canvas, so that the step onto obj-1 is an entry whatever the pointer was
    // over before.
    hover(300, 300);
    hover(60, 52);
    // The places seen in this test are 0 for empty canvas, 1 for a box's body, 2 for an inlet and
    // 5 for a cord.
    EXPECT_EQ(pc->getMouseNearPlace(), 1);
    EXPECT_EQ(pc->getMouseNearBox(), comp("obj-1"));
    EXPECT_EQ(log->count("enterbox"), 2u) << "the box's own enter and the body's";
    hover(37, 41); // the left inlet
    EXPECT_EQ(pc->getMouseNearPlace(), 2);
    EXPECT_EQ(log->count("exitbox"), 1u);
    EXPECT_EQ(log->count("enterinlet"), 1u);
    hover(70, 120);
    EXPECT_EQ(pc->getMouseNearPlace(), 5);
    EXPECT_EQ(pc->getMouseNearLine(), pc->PatchlineComponentFromPatchline(cord()));
    EXPECT_EQ(log->count("exitinlet"), 1u) << "left once";
    EXPECT_EQ(log->count("enterline"), 1u);
    hover(300, 300);
    EXPECT_EQ(pc->getMouseNearPlace(), 0);
    EXPECT_EQ(log->count("exitline"), 1u);

    // A move, heard by the listeners and by the view's clients.
    log->heard.clear();
    std::vector<std::string> told;
    auto *client = static_cast<zamtest::NotifyListener *>(object_alloc(zamtest::notify_listener_class()));
    // The client writes into a local vector, so it is detached and freed before the vector goes
    // out of scope.
    client->heard = &told;
    ASSERT_EQ(object_attach_byptr_register(client, v, S_("nobox")), 0);
    drag(60, 50, 90, 60);
    click(300, 300);
    object_detach_byptr(client, v);
    object_free(client);
    EXPECT_EQ(log->count("downoverbox"), 1u);
    EXPECT_EQ(log->count("dragbegin"), 1u);
    EXPECT_EQ(log->count("dragend"), 1u);
    EXPECT_EQ(log->count("upoverbox"), 1u);
    // Other notifications of the view are filtered out, so only the order of these four matters.
    // The move's pair must lie inside the drag's pair, and a click on the canvas gives a drag pair
    // with no move in it.
    Names gesture;
    for (const auto &t : told)
        if (t == "startdrag" || t == "enddrag" || t == "startmoveboxes" || t == "endmoveboxes") gesture.push_back(t);
    EXPECT_EQ(gesture, (Names{"startdrag", "startmoveboxes", "endmoveboxes", "enddrag", "startdrag", "enddrag"}))
        << "the move, then the canvas click";
    // The editor holds a plain pointer to the log, so it has to be removed before the delete.
    pc->removePatcherComponentListener(log);
    delete log;
}

} // namespace
