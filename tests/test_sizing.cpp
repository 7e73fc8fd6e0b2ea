// Sizing and scaling boxes.  The aspect rule and the handle squares are
// checked as functions; the gestures run on a real window (under
// xvfb-run), input delivered to the window's peer, then the model is read:
// box rectangles, font sizes, cord corners and the undo history.  The
// hover handle of a patching view, sizing by box kind (width only, growing
// in height with the width, growing both ways, not growing), the box's own
// size limits holding the moved edge, Shift font scaling and its undoing
// when Shift is let go, presentation handles, the scaling tool in its two
// modes (and Command swapping them), snapping a size with Command, and the
// listener's reports.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/sizing/sizing.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_prefs.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// Checks how boxes take a new size, first through plain edge functions fed from tables, then
// through real gestures. The fixture loads one patcher text with fixed ids and coordinates, turns
// canvas points into mouse events for the window's peer, and reads rectangles, fonts, corners and
// undo counts back from the model. In a patching view the sizing handle exists only after a hover
// without modifiers, so gestures hover first and press second. Event times come from a counter the
// tests advance themselves. Box classes are set up once and shared by the tests, while the window
// and patcher are opened anew for each one.
t_symbol *S_(const char *s) { return gensym(s); }

// ---- The aspect rule. ----

struct AspectCase {
    // Both rectangles are held as four edges, not as a size, so a row also shows which edges must
    // stay put and which may move.
    int mode;
    double left, top, right, bottom; // proposed
    double l, t, r, b;               // after the rule
};

// Start (100, 100, 40, 20): twice as wide as high.
TEST(AspectRule, TheDraggedSideDrivesTheOther) {
    // With a ratio of 2, any height h asks for a width of 2h and any width w asks for a height of
    // w / 2.
    const t_rect start{100, 100, 40, 20};
    // First row: the bottom edge goes to 130, so the height is 30 and the width must be 60; the 20
    // extra units are split, giving 90 to 150. In the corner rows the opposite corner stays fixed:
    // 80 by 25 is wider than 2:1, so the width drives and the height becomes 40, while 50 by 60 is
    // taller, so the height drives and the width becomes 120.
    const AspectCase cases[] = {
        // Height dragged: the width follows, centred.
        {kSizeBottom, 100, 100, 140, 130, 90, 100, 150, 130},
        {kSizeTop, 100, 90, 140, 120, 90, 90, 150, 120},
        // Width dragged: the height follows, centred.
        {kSizeRight, 100, 100, 180, 120, 100, 90, 180, 130},
        {kSizeLeft, 80, 100, 140, 120, 80, 95, 140, 125},
        // Bottom-right: wider than the diagonal, the width drives...
        {kSizeBottomRight, 100, 100, 180, 125, 100, 100, 180, 140},
        // ...taller, the height drives.
        {kSizeBottomRight, 100, 100, 150, 160, 100, 100, 220, 160},
        // Top-left, fixed corner bottom-right.
        {kSizeTopLeft, 60, 110, 140, 120, 60, 80, 140, 120},
        {kSizeTopLeft, 95, 80, 140, 120, 60, 80, 140, 120},
        // Top-right, fixed corner bottom-left.
        {kSizeTopRight, 100, 110, 200, 120, 100, 70, 200, 120},
        {kSizeTopRight, 100, 60, 150, 120, 100, 60, 220, 120},
        // Bottom-left, fixed corner top-right.
        {kSizeBottomLeft, 20, 100, 140, 125, 20, 100, 140, 160},
        {kSizeBottomLeft, 90, 100, 140, 180, -20, 100, 140, 180},
        // The move rectangle and "none" change nothing.
        {kSizeMove, 1, 2, 3, 4, 1, 2, 3, 4},
        {kSizeNone, 1, 2, 3, 4, 1, 2, 3, 4},
    };
    for (const AspectCase &c : cases) {
        double l = c.left, t = c.top, r = c.right, b = c.bottom;
        // The function rewrites the edges in place, so it works on copies; the row itself stays
        // intact for the failure messages.
        constrainAspectRatio(c.mode, &l, &t, &r, &b, start);
        EXPECT_DOUBLE_EQ(l, c.l) << "mode " << c.mode << " proposed " << c.left << "," << c.top;
        EXPECT_DOUBLE_EQ(t, c.t) << "mode " << c.mode << " proposed " << c.left << "," << c.top;
        EXPECT_DOUBLE_EQ(r, c.r) << "mode " << c.mode << " proposed " << c.left << "," << c.top;
        EXPECT_DOUBLE_EQ(b, c.b) << "mode " << c.mode << " proposed " << c.left << "," << c.top;
        // Every corrected rectangle keeps 2:1.
        if (c.mode < 8) {
            // The move and "none" rows are left out because their edges pass through untouched: 1,
            // 2, 3, 4 is 2 by 2, a ratio of 1, and would fail here.
            EXPECT_NEAR((r - l) / (b - t), 2.0, 1e-9) << "mode " << c.mode;
        }
    }
}

// A start without width or height has no proportions: the edges stay as
// proposed (the rule would divide by zero and make them infinite).
TEST(AspectRule, AnEmptyStartLeavesTheEdgesAlone) {
    // The three starts lack the width, the height and both, so a guard that tests just one of the
    // two sides would be caught.
    for (const t_rect start : {t_rect{10, 10, 0, 20}, t_rect{10, 10, 30, 0}, t_rect{10, 10, 0, 0}}) {
        for (int mode = 0; mode < 8; mode++) {
            // The proposed size, 40 by 35, is an ordinary one; only the start is degenerate. The
            // comparisons below are exact because no arithmetic should touch the edges at all.
            double l = 10, t = 10, r = 50, b = 45;
            constrainAspectRatio(mode, &l, &t, &r, &b, start);
            EXPECT_EQ(l, 10) << "mode " << mode;
            EXPECT_EQ(t, 10) << "mode " << mode;
            EXPECT_EQ(r, 50) << "mode " << mode;
            EXPECT_EQ(b, 45) << "mode " << mode;
        }
    }
}

TEST(SizingModes, EachHandleMovesItsEdges) {
    // Indexed by mode: -1 means the left or top edge moves, 1 the right or bottom edge, 0 neither.
    // Index 3, for instance, gives 1 and 0, so only the right edge moves. This fixes the numbering
    // of the eight handles as 0 to 7, which the loops and the "mode < 8" test in this file depend
    // on.
    const int h[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, v[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    for (int m = 0; m < 8; m++) {
        EXPECT_EQ(sizing_horizontal_edge(m), h[m]) << m;
        EXPECT_EQ(sizing_vertical_edge(m), v[m]) << m;
    }
    // The two values that are not handles must also be accepted and must move no edge.
    EXPECT_EQ(sizing_horizontal_edge(kSizeNone), 0);
    EXPECT_EQ(sizing_vertical_edge(kSizeMove), 0);
}

// ---- Box classes of the window tests. ----

template <t_atom_long F, int Tag> using KindBox = boxtest::SelfBox<F, 1, 4500 + Tag>;
using WidthBox = KindBox<0, 1>;
using GrowyBox = KindBox<JBOX_FLAG_GROWY, 2>;
using GrowBothBox = KindBox<JBOX_FLAG_GROWBOTH, 3>;
using NoGrowBox = KindBox<JBOX_FLAG_NOGROW, 4>;
using ThinBox = KindBox<JBOX_FLAG_GROWBOTH, 5>;

// Attaches a width and height pair to the class's patching_size attribute under the given name. In
// this file "min" acts as the lower limit and "rez" as the upper one, as the expected rectangles
// of SizeLimitsHoldTheMovedEdge show. It is called after the class is set up and before it is
// registered.
void limit(t_class *c, const char *which, double w, double h) {
    t_atom a[2];
    atom_setfloat(a, w);
    atom_setfloat(a + 1, h);
    class_attr_addattr_atoms(c, "patching_size", which, S_("float64"), 0, 2, a);
}

template <class B> void setup_kind(const char *name, t_atom_long flags) {
    // The fixture comes through here before each test, but a class may be set up and registered
    // only once per run, so later calls return at once.
    if (B::cls()) return;
    t_class *c = B::setup(name, flags);
    class_register(S_("box"), c);
}

void setup_classes() {
    setup_kind<WidthBox>("sizing_widthbox", 0);
    setup_kind<GrowyBox>("sizing_growybox", JBOX_FLAG_GROWY);
    setup_kind<NoGrowBox>("sizing_nogrowbox", JBOX_FLAG_NOGROW);
    // This class and the next do not go through setup_kind, because their limits have to be added
    // between setup and registration.
    if (!GrowBothBox::cls()) {
        t_class *c = GrowBothBox::setup("sizing_growbothbox", JBOX_FLAG_GROWBOTH);
        limit(c, "min", 40, 30);
        limit(c, "rez", 200, 150);
        class_register(S_("box"), c);
    }
    // It has the same growth flag as GrowBothBox but needs a class of its own, since limits belong
    // to the class: a minimum of 40 by 30 would rule out the boxes of width 0 that
    // ASpanWithoutWidthScalesItsHeightOnly places. The differing tag in the alias is what makes it
    // a separate C++ type.
    if (!ThinBox::cls()) {
        // No width at all is allowed.
        t_class *c = ThinBox::setup("sizing_thinbox", JBOX_FLAG_GROWBOTH);
        limit(c, "min", 0, 0);
        class_register(S_("box"), c);
    }
}

// The extra text is pasted straight after the rectangle's closing bracket, so it has to start with
// its own comma. The result must fit in 512 bytes, since snprintf cuts off anything longer and the
// JSON would then be left unclosed.
std::string box_json(const char *id, const char *cls, double x, double y, double w, double h, const char *extra = "") {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{ \"box\" : { \"zamclass\" : \"%s\", \"id\" : \"%s\", \"patching_rect\" : [ %g, %g, %g, %g ]%s } }",
                  cls, id, x, y, w, h, extra);
    return buf;
}

// A box of each kind, two object boxes joined by a cord with two corners,
// and a growing box in the presentation.
std::string patcher_text() {
    // The tests rely on these positions. The rightmost box ends at x = 400 and the lowest at y =
    // 342, so points such as (500, 400) and (550, 420) are bare canvas and serve to move the
    // pointer off every box. Anyone adding or moving a box has to keep those points clear, as well
    // as the area of the band drawn around t1 and t2.
    std::string boxes = box_json("w", "sizing_widthbox", 30, 40, 60, 20) + ", " +
                        box_json("y", "sizing_growybox", 200, 40, 40, 40) + ", " +
                        box_json("b", "sizing_growbothbox", 300, 40, 100, 80,
                                 ", \"presentation\" : 1, \"presentation_rect\" : [ 300.0, 200.0, 100.0, 80.0 ]") +
                        ", " + box_json("n", "sizing_nogrowbox", 200, 200, 40, 40) + ", " +
                        box_json("t1", "newobj", 30, 200, 60, 22, ", \"text\" : \"+ 1\", \"fontsize\" : 12.0") +
                        ", " + box_json("t2", "newobj", 100, 320, 60, 22, ", \"text\" : \"- 3\", \"fontsize\" : 12.0");
    // The patcher opens unlocked, since sizing is an editing gesture. The cord's midpoints are x,
    // y pairs: both corners lie at y = 270, between the two object boxes.
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 620.0, 480.0 ], \"locked\" : 0, "
           "\"boxes\" : [ " +
           boxes +
           " ], \"lines\" : [ { \"patchline\" : { \"source\" : [ \"t1\", 0 ], \"destination\" : [ \"t2\", 0 ], "
           "\"midpoints\" : [ 34.0, 270.0, 104.0, 270.0 ] } } ] } }";
}

const juce::ModifierKeys kNoMods;
const juce::ModifierKeys kShift(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys kCommand(juce::ModifierKeys::commandModifier);

class SizingWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        // A skip returns from SetUp only; the test body is then not run, but TearDown still is,
        // which is why it checks for a patcher before closing.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        // The classes have to exist before the patcher is opened, because the text names them and
        // its boxes are made while it loads.
        setup_classes();
        savedBubbles = preferences_getlong("layoutbubbles");
        // With bubbles off, size and move reports go to the clue window, where most report tests
        // read them. The bubble test turns the preference on again for itself.
        preferences_setlong("layoutbubbles", 0);
        text = patcher_text();
        ASSERT_NO_FATAL_FAILURE(open(text.c_str()));
        // Loading must leave no undo step behind, because the tests compare the count with
        // absolute numbers.
        ASSERT_EQ(undo_steps(), 0);
    }
    void TearDown() override {
        if (p) close();
        preferences_setlong("layoutbubbles", savedBubbles);
    }

    t_rect rect(const char *id) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(box(id), &r);
        return r;
    }
    t_rect prect(const char *id) {
        t_rect r{0, 0, 0, 0};
        jbox_get_presentation_rect(box(id), &r);
        return r;
    }
    // Counts the entries on the undo stack of the current context, with a missing history or stack
    // taken as 0. A whole gesture should add exactly one, however many mouse moves it had, and
    // undoing takes it off again.
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    // Into presentation, once the boxes have glided to their places.
    void presentation() {
        patcherview_setpresentation(v, 1);
        // Handle positions are worked out from where the boxes are, so a gesture begun while they
        // still glide would press at a point the handle has already left.
        wintest::pump_until([&] { return !pc->getZoomController()->getComponentAnimator().isAnimating(); });
        wintest::settle(2);
    }
    void undo() {
        jpatchercontroller_undo(ctl);
        wintest::settle(2);
    }
    // Returns the corners as one flat list, x before y, so a cord with two corners gives four
    // values and the y values sit at 1 and 3. The attribute call hands over the array, and it is
    // freed here after copying.
    std::vector<double> midpoints() {
        std::vector<double> out;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(jpatcher_get_firstline(p), S_("midpoints"), &ac, &av) == 0)
            for (t_atom_long i = 0; i < ac; i++) out.push_back(atom_getfloat(av + i));
        if (av) sysmem_freeptr(av);
        return out;
    }
    std::string description(const char *id) {
        t_symbol *d = object_attr_getsym(box(id), S_("description"));
        return d ? d->s_name : "";
    }
    // Replaces the whole selection instead of adding to it, so an empty list deselects everything.
    void select(std::vector<const char *> ids) {
        std::vector<t_atom> a(ids.size());
        for (size_t i = 0; i < ids.size(); i++) atom_setsym(&a[i], S_(ids[i]));
        object_attr_setvalueof(v, S_("selectedboxes"), static_cast<t_atom_long>(a.size()), a.data());
    }

    // The view itself does the mapping from canvas to pixels, so the point stays right under its
    // zoom and scroll. The way leads through whole pixels, which is why results of a drag may need
    // a tolerance when the coordinates are not integers.
    juce::Point<float> at(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    // The peer is told only which buttons are down; JUCE works out press, drag and release from
    // the change since the last event. Sending "down" twice is therefore a press and then a drag.
    void send(double cx, double cy, juce::ModifierKeys keys, bool down) {
        juce::ModifierKeys mods = keys;
        if (down) mods = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        // The global modifier state is set along with the event's own, because code may ask for
        // the current modifiers rather than those of the event. It keeps the last value sent, so a
        // gesture has to end with its release.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(cx, cy), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 20;
    }
    void hover(double cx, double cy, juce::ModifierKeys keys = {}) { send(cx, cy, keys, false); }
    // Press, a drag in steps (the modifiers of each step from keysAt),
    // release.
    template <class Keys> void dragWith(double x0, double y0, double x1, double y1, int steps, Keys keysAt) {
        // A full second passes before each press, so that JUCE does not join it to the previous
        // one as a double click.
        clock += 1000;
        // Step 0 is the press and steps 1 to n are the moves. The release repeats the last
        // position and asks keysAt for the last step a second time, so a callback with side
        // effects sees that index twice.
        send(x0, y0, keysAt(0), true);
        for (int i = 1; i <= steps; i++)
            send(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, keysAt(i), true);
        send(x1, y1, keysAt(steps), false);
        wintest::settle(2);
    }
    void drag(double x0, double y0, double x1, double y1, juce::ModifierKeys keys = {}, int steps = 4) {
        dragWith(x0, y0, x1, y1, steps, [keys](int) { return keys; });
    }

    // A point of a box's handle square, left of its centre: in a patching
    // view the square straddles the box's right border, and the box shows
    // it only while the pointer is over the box.
    juce::Point<double> handleCentre(const char *id, int mode = kSizeBottomRight) {
        // In a patching view the centre of the 8-unit square lies on the border line, so a point 2
        // units further left is still inside the square and also inside the box. In presentation
        // the handles are components of their own, and the true centre will do.
        double x = 0, y = 0, w = 0, h = 0;
        BoxSizingComponent::getBoundsCanvasRelativeForBox(comp(id), mode, &x, &y, &w, &h);
        return {x + w / 2 - (pc->getPresentation() ? 0 : 2), y + h / 2};
    }
    // Brings up the hover handle of a box with the mouse and leaves the
    // pointer over it.
    void hoverHandle(const char *id) {
        const auto c = handleCentre(id);
        clock += 1000;
        hover(c.x, c.y);
        hover(c.x, c.y);
    }
    // Sizes a box by its hover handle.
    void sizeByHandle(const char *id, double dx, double dy, juce::ModifierKeys keys = {}) {
        // The hover goes without modifiers even when keys are given, because a held modifier keeps
        // the handle from appearing; the keys start with the press. The assertion ends only this
        // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        hoverHandle(id);
        ASSERT_NE(pc->getSizingTool(), nullptr) << id;
        const auto c = handleCentre(id);
        drag(c.x, c.y, c.x + dx, c.y + dy, keys);
    }

    // Starts at the present time and is then advanced by hand, so the spacing of the events does
    // not depend on how fast the machine runs the test.
    juce::int64 clock = juce::Time::currentTimeMillis();
    std::string text;
    t_atom_long savedBubbles = 1;
};

void expect_rect(const t_rect &r, double x, double y, double w, double h, const char *what) {
    EXPECT_NEAR(r.x, x, 1e-6) << what;
    EXPECT_NEAR(r.y, y, 1e-6) << what;
    EXPECT_NEAR(r.width, w, 1e-6) << what;
    EXPECT_NEAR(r.height, h, 1e-6) << what;
}

// ---- The hover handle. ----

TEST_F(SizingWindow, TheHoverHandleShowsOverTheSquareOfABoxThatCanGrow) {
    // Patching view: the square straddles the right border just above the
    // bottom edge, whatever mode is asked.
    double x = 0, y = 0, w = 0, h = 0;
    BoxSizingComponent::getBoundsCanvasRelativeForBox(comp("y"), kSizeTopLeft, &x, &y, &w, &h);
    t_jboxdrawparams params{};
    jbox_getdrawparams(box("y"), v, &params);
    const double b = params.d_borderthickness;
    EXPECT_DOUBLE_EQ(w, 8);
    // The box covers 200 to 240 across and 40 to 80 down. With a border of 1, for example, the
    // square would start at x = 235.5 and y = 70, and its centre line at 239.5 would fall on the
    // middle of the right border.
    EXPECT_DOUBLE_EQ(x, 200 + 40 - b * 0.5 - 4);
    EXPECT_DOUBLE_EQ(y, 40 + 40 - 8 - b - 1);
    EXPECT_TRUE(BoxSizingComponent::isPointOverBox(comp("y"), 4, x, y)) << "left and top edges included";
    EXPECT_FALSE(BoxSizingComponent::isPointOverBox(comp("y"), 4, x + 8, y + 4)) << "right edge excluded";
    EXPECT_FALSE(BoxSizingComponent::isPointOverBox(comp("y"), 4, x + 4, y + 8)) << "bottom edge excluded";

    hoverHandle("y");
    ASSERT_NE(pc->getSizingTool(), nullptr);
    EXPECT_EQ(pc->getSizingTool()->getSizingMode(), kSizeBottomRight) << "a box growing in height: the corner";
    EXPECT_EQ(pc->getSizingTool()->getBoxComponent(), comp("y"));
    EXPECT_EQ(pc->getSizingTool()->getParentComponent(), comp("y")->getParentComponent()) << "in the box's layer";
    EXPECT_TRUE(pc->getSizingTool()->isVisible());
    // Away from the square, on the canvas: gone.
    hover(500, 400);
    EXPECT_EQ(pc->getSizingTool(), nullptr);

    hoverHandle("w");
    ASSERT_NE(pc->getSizingTool(), nullptr);
    EXPECT_EQ(pc->getSizingTool()->getSizingMode(), kSizeRight) << "a width-only box: the right edge";
    hover(500, 400);

    hoverHandle("n");
    EXPECT_EQ(pc->getSizingTool(), nullptr) << "a box that cannot grow has none";
    const auto c = handleCentre("y");
    // The pointer goes to the very point that brought up the handle earlier in this test, so Shift
    // alone accounts for its absence.
    hover(c.x, c.y, kShift);
    EXPECT_EQ(pc->getSizingTool(), nullptr) << "none while a modifier is held";
    hover(500, 400);
}

TEST_F(SizingWindow, AtZoomOneFifthTheSquareIsTenUnits) {
    ASSERT_TRUE(pc->ZoomTo(0.2));
    // At a zoom of 0.2, 10 units come to 2 pixels on the screen, where the usual 8 would come to
    // 1.6.
    EXPECT_DOUBLE_EQ(BoxSizingComponent::getSquareSizeForBox(comp("y")), 10);
    ASSERT_TRUE(pc->ZoomTo(0.5));
    EXPECT_DOUBLE_EQ(BoxSizingComponent::getSquareSizeForBox(comp("y")), 8);
    ASSERT_TRUE(pc->ZoomTo(1.0));
}

// ---- Sizing by kind of box. ----

TEST_F(SizingWindow, EachKindOfBoxSizesAsItsGrowthSaysInOneUndoStep) {
    struct Case {
        const char *id;
        double dx, dy;
        juce::ModifierKeys keys;
        t_rect expected;
        const char *what;
    };
    // For "y", a drag of 20 and 5 proposes 60 by 45; the start is square and the width leads, so
    // the height becomes 60. For "b", Shift keeps 100:80, so a width of 140 gives a height of 140
    // / 1.25 = 112, while without Shift the drag is simply added to each side.
    const Case cases[] = {
        {"w", 30, 25, kNoMods, {30, 40, 90, 20}, "width only: the height stays"},
        {"y", 20, 5, kNoMods, {200, 40, 60, 60}, "growy: the proportions stay without Shift"},
        {"b", 40, 10, kNoMods, {300, 40, 140, 90}, "growboth: each way on its own"},
        {"b", 40, 10, kShift, {300, 40, 140, 112}, "growboth with Shift: the proportions stay"},
    };
    t_atom_long steps = 0;
    for (const Case &c : cases) {
        const t_rect before = rect(c.id);
        ASSERT_NO_FATAL_FAILURE(sizeByHandle(c.id, c.dx, c.dy, c.keys));
        expect_rect(rect(c.id), c.expected.x, c.expected.y, c.expected.width, c.expected.height, c.what);
        // The count goes up to 1 here and back to 0 after the undo in each round. The box "b" is
        // used twice, so its second round also depends on the first having been undone completely.
        EXPECT_EQ(undo_steps(), ++steps) << c.what;
        EXPECT_EQ(pc->getSizingMode(), kSizeNone) << c.what;
        EXPECT_TRUE(pc->getCurrentBoxComponents().empty()) << c.what;
        undo();
        steps--;
        expect_rect(rect(c.id), before.x, before.y, before.width, before.height, c.what);
        // Leaving the box drops its handle, so the next round starts without one from the box
        // before.
        hover(500, 400);
    }
}

// A width-only box dragged straight down: nothing changes.
TEST_F(SizingWindow, AWidthOnlyBoxDraggedVerticallyKeepsItsRectangle) {
    const t_rect before = rect("w");
    ASSERT_NO_FATAL_FAILURE(sizeByHandle("w", 0, 40));
    expect_rect(rect("w"), before.x, before.y, before.width, before.height, "vertical drag");
}

// Locking the view in the middle of a size ends it as a release would,
// and the hover handle goes.
TEST_F(SizingWindow, LockingDuringASizeEndsItAsOneStep) {
    hoverHandle("b");
    ASSERT_NE(pc->getSizingTool(), nullptr);
    const auto c = handleCentre("b");
    clock += 1000;
    // The events are sent one by one instead of through drag, because the lock has to fall between
    // a move and the release.
    send(c.x, c.y, kNoMods, true);
    send(c.x + 10, c.y + 10, kNoMods, true);
    ASSERT_TRUE(pc->getSizingBoxes());
    patcherview_setlocked(v, 1);
    wintest::settle(2);
    EXPECT_FALSE(pc->getSizingBoxes());
    EXPECT_EQ(pc->getSizingMode(), kSizeNone);
    EXPECT_EQ(pc->getSizingTool(), nullptr);
    EXPECT_TRUE(pc->getCurrentBoxComponents().empty());
    // These late events stand for a user who has not yet let go. If the size were still running,
    // the box would end at 120 by 100; it must stay at the 110 by 90 reached before the lock.
    send(c.x + 20, c.y + 20, kNoMods, true);
    send(c.x + 20, c.y + 20, kNoMods, false);
    expect_rect(rect("b"), 300, 40, 110, 90, "the size stopped at the lock");
    EXPECT_EQ(undo_steps(), 1);
}

// A box freed under its hover handle takes the handle with it.
TEST_F(SizingWindow, FreeingABoxTakesItsHoverHandle) {
    hoverHandle("y");
    ASSERT_NE(pc->getSizingTool(), nullptr);
    object_free(box("y"));
    wintest::settle(2);
    EXPECT_EQ(pc->getSizingTool(), nullptr);
    hover(500, 400);
}

// ---- Size limits. ----

// The growing box of the presentation (min 40 x 30, rez 200 x 150) sized
// from each handle past its limits: the moved edge stops at the limit, the
// opposite edge stays where it was.
TEST_F(SizingWindow, SizeLimitsHoldTheMovedEdge) {
    presentation();
    struct Case {
        int mode;
        double dx, dy;
        t_rect expected;
    };
    // Start (300, 200, 100, 80): right 400, bottom 280.
    const Case cases[] = {
        {kSizeTopLeft, 100, 100, {360, 250, 40, 30}},
        {kSizeTopLeft, -300, -300, {200, 130, 200, 150}},
        {kSizeBottomRight, 200, 200, {300, 200, 200, 150}},
        {kSizeBottomRight, -90, -70, {300, 200, 40, 30}},
        {kSizeLeft, 90, 0, {360, 200, 40, 80}},
        {kSizeTop, 0, -200, {300, 130, 100, 150}},
        {kSizeRight, 20, 0, {300, 200, 120, 80}},
        {kSizeBottomLeft, -150, -60, {200, 200, 200, 30}},
        {kSizeTopRight, -70, 20, {300, 220, 40, 60}},
    };
    t_object *b = box("b");
    for (const Case &c : cases) {
        // The gesture is driven through the view's own calls, which must come as begin, size, end.
        // That allows any mode and exact distances without having to hit a handle.
        pc->beginSizeBoxes(1, &b, c.mode);
        // No mouse event sets the modifiers here, so they are given by hand: button down, without
        // Shift or Command, which would change how the size is taken.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        // Distances are measured from the start of the gesture, not from the last call. For the
        // right edge, 10 and then 20 must give a width of 120, not 130.
        pc->sizeBoxes(c.dx / 2, c.dy / 2);
        pc->sizeBoxes(c.dx, c.dy);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pc->endSizeBoxes();
        const t_rect r = prect("b");
        const std::string what = "mode " + std::to_string(c.mode);
        expect_rect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height, what.c_str());
        undo();
        expect_rect(prect("b"), 300, 200, 100, 80, ("undone " + what).c_str());
    }
    expect_rect(rect("b"), 300, 40, 100, 80, "the patching rectangle is left alone");
}

// ---- Presentation handles. ----

TEST_F(SizingWindow, PresentationHandlesSizeTheSelectedBoxAndFollowIt) {
    presentation();
    select({"b"});
    // The list is gathered afresh on each call, so comparing two calls shows whether the handles
    // were kept or replaced.
    auto handles = [&] {
        std::vector<BoxSizingComponent *> out;
        for (juce::Component *k : pc->getToolsLayer()->getChildren())
            if (auto *h = dynamic_cast<BoxSizingComponent *>(k)) out.push_back(h);
        return out;
    };
    ASSERT_EQ(handles().size(), 8u);
    // Centred on the border line at the corners.
    double x = 0, y = 0, w = 0, h = 0;
    BoxSizingComponent::getBoundsCanvasRelativeForBox(comp("b"), kSizeTopLeft, &x, &y, &w, &h);
    t_jboxdrawparams params{};
    jbox_getdrawparams(box("b"), v, &params);
    const double half = params.d_borderthickness * 0.5;
    EXPECT_DOUBLE_EQ(x + 4, 300 + half);
    EXPECT_DOUBLE_EQ(y + 4, 200 + half);
    const auto tl = handleCentre("b", kSizeTopLeft);
    // Kept only to compare the pointer afterwards. A handle deleted and made anew during the drag
    // would no longer get the mouse events of that drag.
    BoxSizingComponent *first = handles().front();
    drag(tl.x, tl.y, tl.x - 20, tl.y - 10, kNoMods, 5);
    expect_rect(prect("b"), 280, 190, 120, 90, "the top-left handle moved its corner");
    EXPECT_EQ(undo_steps(), 1);
    auto now = handles();
    ASSERT_EQ(now.size(), 8u);
    EXPECT_EQ(now.front(), first) << "the handles were kept through the size";
    BoxSizingComponent::getBoundsCanvasRelativeForBox(comp("b"), kSizeTopLeft, &x, &y, &w, &h);
    double hx = 0, hy = 0;
    for (BoxSizingComponent *k : now)
        if (k->getSizingMode() == kSizeTopLeft) {
            // Components sit on whole pixels, so their position is mapped back to the canvas and
            // compared within one unit.
            pc->componentPositionToCanvas(k->getParentComponent(), k->getX(), k->getY(), &hx, &hy);
        }
    EXPECT_NEAR(hx, x, 1.0) << "and followed the box";
    EXPECT_NEAR(hy, y, 1.0);
    undo();
    expect_rect(prect("b"), 300, 200, 100, 80, "undone");
}

// ---- Shift font scaling. ----

TEST_F(SizingWindow, ShiftSizingATextBoxScalesItsFontAndUndoesInOneStep) {
    const t_rect before = rect("t1");
    const double font = jbox_get_fontsize(box("t1"));
    ASSERT_EQ(font, 12);
    ASSERT_NO_FATAL_FAILURE(sizeByHandle("t1", 60, 0, kShift));
    const t_rect after = rect("t1");
    // The box is 60 wide and dragged by 60, which doubles it and would take the font from 12 to
    // about 24. The looser bounds leave room for the box fitting itself to its text.
    EXPECT_GT(jbox_get_fontsize(box("t1")), 20) << "twice as wide: about twice the font";
    EXPECT_GT(after.width, before.width + 50);
    EXPECT_GT(after.height, before.height * 1.5);
    EXPECT_EQ(undo_steps(), 1);
    undo();
    EXPECT_EQ(jbox_get_fontsize(box("t1")), 12) << "the font comes back with the rectangle";
    expect_rect(rect("t1"), before.x, before.y, before.width, before.height, "undone");
    EXPECT_EQ(undo_steps(), 0);
}

TEST_F(SizingWindow, LettingGoOfShiftDuringTheSizeRestoresTheFont) {
    const t_rect before = rect("t1");
    hoverHandle("t1");
    ASSERT_NE(pc->getSizingTool(), nullptr);
    const auto c = handleCentre("t1");
    double scaled = 0;
    // The callback runs just before its step's event is sent. At step 4 it therefore reads the
    // font as step 3 left it, the last move with Shift, and then returns no modifiers, so steps 4
    // to 6 run without it.
    dragWith(c.x, c.y, c.x + 60, c.y, 6, [&](int i) {
        if (i == 4) scaled = jbox_get_fontsize(box("t1"));
        return i < 4 ? kShift : kNoMods;
    });
    EXPECT_GT(scaled, 12) << "scaled while Shift was held";
    EXPECT_EQ(jbox_get_fontsize(box("t1")), 12) << "back to the press's font";
    EXPECT_NEAR(rect("t1").height, before.height, 1e-6);
    EXPECT_GT(rect("t1").width, before.width + 50) << "the width still follows";
    EXPECT_EQ(undo_steps(), 1);
}

// ---- Snapping and reports. ----

TEST_F(SizingWindow, CommandSnapsTheSizedEdgesToTheGrid) {
    double gx = 0, gy = 0;
    jpatcher_get_gridsize(p, &gx, &gy);
    // With a grid of 1, every whole coordinate would count as snapped and the checks below would
    // prove nothing.
    ASSERT_GT(gx, 1);
    hoverHandle("b");
    ASSERT_NE(pc->getSizingTool(), nullptr);
    const auto c = handleCentre("b");
    // Unsnapped, the edges would end at 407 and 123. The edges are tested, not the size, because
    // it is the moved edge that has to land on a grid line.
    drag(c.x, c.y, c.x + 7, c.y + 3, kCommand, 3);
    const t_rect r = rect("b");
    EXPECT_EQ(std::fmod(r.x + r.width, gx), 0) << "right edge " << r.x + r.width;
    EXPECT_EQ(std::fmod(r.y + r.height, gy), 0) << "bottom edge " << r.y + r.height;
    EXPECT_EQ(r.x, 300) << "the left edge is not sized";
    EXPECT_EQ(undo_steps(), 1);
    // Without Command the size does not snap.
    hover(550, 420);
    undo();
    ASSERT_NO_FATAL_FAILURE(sizeByHandle("b", 7, 3));
    EXPECT_EQ(rect("b").width, 107);
}

TEST_F(SizingWindow, TheSizeIsReportedInTheClueWindowWithoutLayoutBubbles) {
    hoverHandle("b");
    const auto c = handleCentre("b");
    // Sent by hand so that the report can be read while the button is still down; the release
    // clears it.
    clock += 1000;
    send(c.x, c.y, kNoMods, true);
    send(c.x + 10, c.y + 4, kNoMods, true);
    send(c.x + 20, c.y + 6, kNoMods, true);
    EXPECT_STREQ(jclue_lasthead(), "Size Object");
    // The differences count from the press, 20 and 6, not from the previous move, which was 10 and
    // 2. The two escaped bytes are the delta sign in UTF-8; the letter after them must not be a
    // hex digit, or the compiler would read it as part of the escape.
    EXPECT_EQ(std::string(jclue_lasttext()), description("b") + ": \xce\x94w: 20 \xce\x94h: 6, w: 120 h: 86");
    send(c.x + 20, c.y + 6, kNoMods, false);
    EXPECT_STREQ(jclue_lasttext(), "") << "cleared at the end";
}

TEST_F(SizingWindow, WithLayoutBubblesTheSizeShowsInABubbleForTheGesture) {
    preferences_setlong("layoutbubbles", 1);
    // A second listener owned by the test makes its bubble reachable. It has to be added before
    // the press, as the bubble is made when the size starts, and removed at the end, since it
    // lives on the stack and the view would otherwise keep a dangling pointer.
    SizingPatcherComponentListener probe;
    pc->addPatcherComponentListener(&probe);
    hoverHandle("b");
    const auto c = handleCentre("b");
    clock += 1000;
    send(c.x, c.y, kNoMods, true);
    send(c.x + 10, c.y, kNoMods, true);
    ASSERT_NE(probe.getAssistanceBubble(), nullptr) << "made at the size's start";
    EXPECT_EQ(probe.getAssistanceBubble()->getText(),
              juce::String::fromUTF8((description("b") + ": \xce\x94w: 10 \xce\x94h: 0, w: 110 h: 80").c_str()));
    send(c.x + 10, c.y, kNoMods, false);
    EXPECT_EQ(probe.getAssistanceBubble(), nullptr) << "deleted at its end";
    pc->removePatcherComponentListener(&probe);
}

TEST_F(SizingWindow, AMoveIsReportedInTheClueWindowWithoutLayoutBubbles) {
    const t_rect r = rect("w");
    clock += 1000;
    send(r.x + 10, r.y + 10, kNoMods, false);
    // The press lands 10 units inside the box, well away from the handle square on its right
    // border, so it starts a move and not a size.
    send(r.x + 10, r.y + 10, kNoMods, true);
    send(r.x + 20, r.y + 15, kNoMods, true);
    send(r.x + 30, r.y + 20, kNoMods, true);
    EXPECT_STREQ(jclue_lasthead(), "Move Object");
    // With a system font that lacks the delta sign, the longer form.
    const std::string shown = jclue_lasttext();
    const std::string longer = description("w") + ": dx: 20 dy: 10, x: 50 y: 50";
    EXPECT_TRUE(shown == "\xce\x94x: 20 \xce\x94y: 10" || shown == longer) << shown;
    send(r.x + 30, r.y + 20, kNoMods, false);
    wintest::settle(2);
    EXPECT_STREQ(jclue_lasttext(), "");
    expect_rect(rect("w"), r.x + 20, r.y + 10, r.width, r.height, "moved");
}

// ---- The scaling tool. ----

// The hover handle: a square with a black 1-unit border and a faint white
// fill; the scaling tool: its rectangles stroked in the contrast of the
// editing background.
TEST_F(SizingWindow, TheToolsPaintTheirSquaresAndRectangles) {
    hoverHandle("y");
    BoxSizingComponent *tool = pc->getSizingTool();
    ASSERT_NE(tool, nullptr);
    juce::Image img = wintest::snapshot(*x->frame, "sizing_hover_handle");
    const auto h = x->frame->getLocalArea(tool, tool->getLocalBounds());
    ASSERT_EQ(h.getWidth(), 8);
    const juce::Colour border = img.getPixelAt(h.getX(), h.getY() + 4);
    EXPECT_LT(border.getBrightness(), 0.15f) << border.toDisplayString(true).toRawUTF8();
    // This pixel lies right of the square's middle and so beyond the box's border, where the
    // handle's fill covers the canvas and not the contents of the box.
    const juce::Colour inside = img.getPixelAt(h.getX() + 6, h.getY() + 3);
    EXPECT_GT(inside.getBrightness(), border.getBrightness() + 0.2f) << inside.toDisplayString(true).toRawUTF8();
    // Takes the pointer off the box, so the hover handle is gone before the second picture.
    hover(550, 420);

    select({"t1", "t2"});
    pc->menu_scale();
    BoxScalingComponent *scaler = pc->getBoxScalingComponent();
    ASSERT_NE(scaler, nullptr);
    img = wintest::snapshot(*x->frame, "sizing_scaling_tool");
    const auto r = x->frame->getLocalArea(scaler, scaler->getLocalBounds());
    // The inner rectangle's left side runs 5.5 units in, stroked 1 wide.
    const int midY = r.getY() + r.getHeight() / 3;
    const juce::Colour line = img.getPixelAt(r.getX() + 5, midY);
    const juce::Colour beside = img.getPixelAt(r.getX() + 2, midY);
    EXPECT_GT(std::fabs(line.getBrightness() - beside.getBrightness()), 0.3f)
        << line.toDisplayString(true).toRawUTF8() << " beside " << beside.toDisplayString(true).toRawUTF8();
}

TEST_F(SizingWindow, ABandDrawnWithCommandSwitchesScalingOnForWhatItSelected) {
    // The band covers 20 to 175 across and 190 to 360 down, which takes in t1 and t2 whole. The
    // box "n" starts at x = 200, and the top row of boxes ends above y = 190.
    drag(20, 190, 175, 360, kCommand, 3);
    ASSERT_EQ(pc->boxselectcount(), 2);
    ASSERT_NE(pc->getBoxScalingComponent(), nullptr);
    EXPECT_TRUE(pc->isScaleActive());
    EXPECT_EQ(pc->getBoxScalingComponent()->getParentComponent(), pc->getToolsLayer());
}

TEST_F(SizingWindow, TheScaleCommandsToggleTheirOwnMode) {
    select({"t1", "t2"});
    pc->menu_scale();
    ASSERT_NE(pc->getBoxScalingComponent(), nullptr);
    EXPECT_TRUE(pc->isScaleActive());
    EXPECT_FALSE(pc->isScaleSpaceActive());
    pc->menu_scale();
    EXPECT_EQ(pc->getBoxScalingComponent(), nullptr) << "scale twice: none";
    pc->menu_scale();
    // Asking for the other mode while the tool is up must switch it, not remove it; only repeating
    // the same command takes it away.
    pc->menu_scalespace();
    ASSERT_NE(pc->getBoxScalingComponent(), nullptr);
    EXPECT_TRUE(pc->isScaleSpaceActive()) << "scale then scale space: space mode";
    select({"t1"});
    EXPECT_EQ(pc->getBoxScalingComponent(), nullptr) << "a selection change removes the tool";
    // The view's commands and their enablers: "scale" wants a box,
    // "scalespace" two.
    auto enabled = [&](const char *command) {
        t_atom_long handled = 0;
        return reinterpret_cast<t_ptr_int>(object_method(v, S_("updatecommand"), S_(command), &handled));
    };
    EXPECT_EQ(enabled("scale"), 1);
    EXPECT_EQ(enabled("scalespace"), 0);
    t_atom rv;
    patcherview_command(x, S_("scale"), 0, nullptr, &rv);
    EXPECT_TRUE(pc->isScaleActive());
    select({});
    EXPECT_EQ(pc->getBoxScalingComponent(), nullptr);
    EXPECT_EQ(enabled("scale"), 0);
    select({"t1", "t2"});
    EXPECT_EQ(enabled("scalespace"), 1);
}

TEST_F(SizingWindow, ScalingScalesBoxesFontsAndCordCornersInOneUndoStep) {
    select({"t1", "t2"});
    const t_rect r1 = rect("t1"), r2 = rect("t2");
    const std::vector<double> corners = midpoints();
    ASSERT_EQ(corners.size(), 4u);
    pc->menu_scale();
    BoxScalingComponent *tool = pc->getBoxScalingComponent();
    ASSERT_NE(tool, nullptr);
    // Taken before the drag, because it gives the origin and the size that all the expected
    // positions are worked out from.
    const t_rect span = tool->getCurrentRect();
    EXPECT_EQ(span.x, std::min(r1.x, r2.x));
    // The bottom-right handle, dragged until the span is twice as wide and
    // high.
    const double ex = span.x + span.width, ey = span.y + span.height;
    drag(ex, ey, ex + span.width, ey + span.height, kNoMods, 4);
    // The top-left corner of the span is the fixed point, and distances from it double. With the
    // rectangles of the patcher text the span starts at (30, 200), so t2 goes from (100, 320) to
    // (170, 440) and a corner at y = 270 goes to 340.
    auto scaled = [&](double v, double origin) { return origin + (v - origin) * 2; };
    EXPECT_NEAR(rect("t2").x, scaled(r2.x, span.x), 1.0);
    EXPECT_NEAR(rect("t2").y, scaled(r2.y, span.y), 1.0);
    EXPECT_NEAR(rect("t1").width, r1.width * 2, 2.0) << "the boxes grow";
    EXPECT_GT(jbox_get_fontsize(box("t1")), 20) << "and their fonts";
    const std::vector<double> moved = midpoints();
    ASSERT_EQ(moved.size(), 4u);
    // (The corners' x stay straightened over the outlet and the inlet.)
    EXPECT_NEAR(moved[1], scaled(corners[1], span.y), 1.0);
    EXPECT_NEAR(moved[3], scaled(corners[3], span.y), 1.0);
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_NE(pc->getBoxScalingComponent(), nullptr) << "the tool stays for the next press";
    undo();
    expect_rect(rect("t1"), r1.x, r1.y, r1.width, r1.height, "t1 undone");
    expect_rect(rect("t2"), r2.x, r2.y, r2.width, r2.height, "t2 undone");
    EXPECT_EQ(jbox_get_fontsize(box("t1")), 12);
    EXPECT_EQ(jbox_get_fontsize(box("t2")), 12);
    EXPECT_EQ(midpoints(), corners);
}

TEST_F(SizingWindow, SpaceScalingMovesBoxesOnlyAndCommandSwapsTheModes) {
    struct Case {
        bool scaleMode;
        juce::ModifierKeys keys;
        bool sizesChange;
    };
    // Plain scale mode has its own test above; these rows cover plain space mode and both swaps.
    // In all three the distance between the boxes doubles, and only the last may change their
    // sizes and fonts.
    const Case cases[] = {{false, kNoMods, false}, {true, kCommand, false}, {false, kCommand, true}};
    for (const Case &c : cases) {
        select({"t1", "t2"});
        const t_rect r1 = rect("t1"), r2 = rect("t2");
        if (c.scaleMode) pc->menu_scale();
        else pc->menu_scalespace();
        ASSERT_NE(pc->getBoxScalingComponent(), nullptr);
        const t_rect span = pc->getBoxScalingComponent()->getCurrentRect();
        const double ex = span.x + span.width, ey = span.y + span.height;
        drag(ex, ey, ex + span.width, ey + span.height, c.keys, 4);
        const std::string what = std::string(c.scaleMode ? "scale" : "space") + (c.keys.isCommandDown() ? "+cmd" : "");
        EXPECT_NEAR(rect("t2").x, span.x + (r2.x - span.x) * 2, 1.0) << what;
        if (c.sizesChange) {
            EXPECT_GT(rect("t1").width, r1.width * 1.5) << what;
            EXPECT_GT(jbox_get_fontsize(box("t1")), 12) << what;
        } else {
            EXPECT_EQ(rect("t1").width, r1.width) << what;
            EXPECT_EQ(rect("t1").height, r1.height) << what;
            EXPECT_EQ(jbox_get_fontsize(box("t1")), 12) << what;
        }
        EXPECT_EQ(undo_steps(), 1) << what;
        undo();
        expect_rect(rect("t2"), r2.x, r2.y, r2.width, r2.height, what.c_str());
        // Deselecting removes the tool. If it stayed, the next round's command could find its own
        // mode already on and switch it off.
        select({});
    }
}

// Two boxes without width, one above the other: their span has no width
// to scale by.  They keep their x (a division by that width made it not a
// number, which the box's size rule turns into 0).
TEST_F(SizingWindow, ASpanWithoutWidthScalesItsHeightOnly) {
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S_("id"), S_("thin1"));
    t_object *a = boxtest::make(p, d, "sizing_thinbox");
    d = dictionary_new();
    dictionary_appendsym(d, S_("id"), S_("thin2"));
    t_object *b = boxtest::make(p, d, "sizing_thinbox");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const t_rect ra{450, 300, 0, 20}, rb{450, 340, 0, 20};
    jbox_set_patching_rect(a, &ra);
    jbox_set_patching_rect(b, &rb);
    wintest::settle(2);
    // Confirms that the box kept a width of 0; a box widened by its class would give the span a
    // width and the test would miss its case.
    ASSERT_EQ(rect("thin1").width, 0);
    select({"thin1", "thin2"});
    pc->menu_scale();
    ASSERT_NE(pc->getBoxScalingComponent(), nullptr);
    const t_rect span = pc->getBoxScalingComponent()->getCurrentRect();
    ASSERT_EQ(span.width, 0);
    // The span runs from y = 300 to 360 and is dragged to twice its height of 60. Each box goes
    // from 20 to 40 high, and the lower one moves to 300 + 40 * 2 = 380. The 30 units sideways
    // must have no effect.
    drag(span.x, span.y + span.height, span.x + 30, span.y + span.height * 2, kNoMods, 3);
    expect_rect(rect("thin1"), 450, 300, 0, 40, "the top box: twice as high, in place");
    expect_rect(rect("thin2"), 450, 380, 0, 40, "the lower box: moved down with the span");
    EXPECT_EQ(undo_steps(), 1);
}

TEST_F(SizingWindow, TheInnerRectangleMovesTheBoxes) {
    select({"t1", "t2"});
    const t_rect r1 = rect("t1");
    pc->menu_scale();
    BoxScalingComponent *tool = pc->getBoxScalingComponent();
    ASSERT_NE(tool, nullptr);
    const t_rect span = tool->getCurrentRect();
    // The middle of the span falls in the gap between the two boxes, with t1 ending above it and
    // t2 starting below, so a press there can move them only through the tool.
    const double cx = span.x + span.width / 2, cy = span.y + span.height / 2;
    hover(cx, cy);
    EXPECT_EQ(tool->whichSizingRect(static_cast<int>(tool->getWidth() / 2), static_cast<int>(tool->getHeight() / 2)),
              kSizeMove);
    drag(cx, cy, cx + 30, cy + 12, kNoMods, 3);
    expect_rect(rect("t1"), r1.x + 30, r1.y + 12, r1.width, r1.height, "moved");
    EXPECT_NEAR(pc->getBoxScalingComponent()->getCurrentRect().x, span.x + 30, 1e-6) << "the tool follows";
    EXPECT_EQ(undo_steps(), 1);
    // Between the handles and outside the span, clicks pass through.
    EXPECT_EQ(tool->whichSizingRect(1, static_cast<int>(tool->getHeight() / 4)), -1);
}

} // namespace
