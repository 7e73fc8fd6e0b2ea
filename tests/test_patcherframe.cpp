// The patcher frame on a real window (run under xvfb-run): the rectangles
// of message bar, find bar, patcher component and toolbar as each is shown
// or hidden, no toolbar for an empty toolbar definition and none taking room
// in a full-screen window, the find bar keeping the boxes still on screen,
// and the message bar: an error for the window shows in the yellow strip
// (pixels probed on a snapshot with the system font pinned), a press on the
// strip highlights the erring box, a click of the clear button clears it,
// and a press on the button dragged off it clears nothing.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher_housekeeping.h"
#include "zam/zam_jpatcher_views.h"

#include <string>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// A patcher with one box near the origin and one far out, with the toolbar
// definition named and shown on open.
std::string patcher_text(const char *toolbarid) {
    // The far box at 2400, 1800 lies well outside the 480 by 360 window, so the content is larger
    // than the viewport and can scroll; the find bar test needs that room. toolbarid goes into the
    // JSON text as it stands, so it must hold no quote or backslash.
    return std::string("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 480.0, 360.0 ], "
                       "\"locked\" : 0, \"toolbarvisible\" : 1, \"toolbarid\" : \"") +
           toolbarid +
           "\", \"boxes\" : [ "
           "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
           "\"patching_rect\" : [ 230.0, 240.0, 60.0, 22.0 ] } }, "
           "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-far\", \"text\" : \"* 2\", "
           "\"patching_rect\" : [ 2400.0, 1800.0, 60.0, 22.0 ] } } ], "
           "\"lines\" : [ ] } }";
}

// A test calls openWith first, or opens its own text and sets frame itself; until then frame is
// null and the rectangle helpers must not be used. SetUp only prepares the font and the toolbar
// definition, so each test chooses whether its window has a toolbar.
class FrameWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        // The skip returns from SetUp, so start() is not reached and the test body does not run.
        // TearDown still runs, so close() is also called when nothing was opened.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        // The bar's font, pinned for the pixel probes.
        preferences_setsym("system_fontname", S_("DejaVu Sans"));
        // The "-" entry counts as an item of its own: three names give the three items the layout
        // test expects. Tests that want an empty definition name "frametest_nothing", which is not
        // registered here.
        t_atom names[3];
        atom_setsym(names, S_("frametest_one"));
        atom_setsym(names + 1, S_("-"));
        atom_setsym(names + 2, S_("frametest_two"));
        ASSERT_NE(jtoolbar_new(S_("frametest_bar"), 3, names), nullptr);
    }
    void TearDown() override { close(); }
    void openWith(const char *toolbarid) {
        const std::string text = patcher_text(toolbarid);
        // A fatal assertion returns only from the function it is in. Without this wrapper, here
        // and around openWith in the tests, a failed open would let the caller go on with a null
        // frame.
        ASSERT_NO_FATAL_FAILURE(open(text.c_str()));
        frame = x->frame;
        ASSERT_NE(frame, nullptr);
    }
    // The frame's children in the frame's coordinates.
    juce::Rectangle<int> bar() const { return frame->getMessageBar()->getBounds(); }
    juce::Rectangle<int> find() const { return frame->getFindBar()->getBounds(); }
    juce::Rectangle<int> patcher() const { return pc->getBounds(); }
    // getToolbar() is null when the toolbar definition is empty, so this may be called only after
    // opening with "frametest_bar".
    juce::Rectangle<int> tools() const { return frame->getToolbar()->getBounds(); }
    t_object *object(const char *id) { return jbox_get_object(box(id)); }
    void clearAll() {
        jpatcher_clearall_obtrusiveerrors(p);
        wintest::settle(2);
    }

    // Borrowed from the open view and never deleted here.
    PatcherFrameComponent *frame = nullptr;
};

// ---- Layout. ----

TEST_F(FrameWindow, TheFrameStacksMessageBarFindBarPatcherAndToolbarAsEachIsShownOrHidden) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_bar"));
    ASSERT_NE(frame->getToolbar(), nullptr);
    EXPECT_EQ(frame->getToolbar()->getNumItems(), 3);
    // The size is read once for the whole loop because calling setToolbarVisible on the frame
    // itself leaves the frame's size alone: the bars take their room from the patcher. Setting the
    // view's attribute instead changes the window's height.
    const int W = frame->getWidth(), H = frame->getHeight();
    ASSERT_GT(H, 200);
    // The eight combinations of three flags. The last one leaves error, find bar and toolbar
    // shown, and the resize checks after the loop rely on that.
    const struct {
        bool error, find, toolbar;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {false, false, true},
                 {true, true, false},   {true, false, true},  {false, true, true},  {true, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.error << " find " << c.find << " toolbar " << c.toolbar);
        // Errors queue up, so the one from the case before must go first, or a case without an
        // error would still show the strip. The other two flags are set both ways and need no
        // reset.
        clearAll();
        if (c.error) jpatcher_error_obtrusive(p, nullptr, "something went wrong");
        frame->setFindVisible(c.find, true);
        frame->setToolbarVisible(c.toolbar);
        wintest::settle(2);
        // With the three bars shown and a frame 360 high, the patcher starts at 26 + 26 = 52 and
        // is 360 - 78 = 282 high, ending where the toolbar begins at 334.
        const int b = c.error ? 26 : 0, f = c.find ? 26 : 0, t = c.toolbar ? 26 : 0;
        EXPECT_EQ(bar(), juce::Rectangle<int>(0, 0, W, b));
        EXPECT_EQ(frame->isFindVisible(), c.find);
        // The find bar's bounds are checked only while it is shown. The message bar differs:
        // without an error it is still laid out, with a height of 0.
        if (c.find) {
            EXPECT_EQ(find(), juce::Rectangle<int>(0, b, W, 26));
        }
        EXPECT_EQ(patcher(), juce::Rectangle<int>(0, b + f, W, H - b - f - t));
        EXPECT_EQ(frame->isToolbarVisible(), c.toolbar);
        EXPECT_EQ(frame->getCurrentToolbarHeight(), t);
        if (c.toolbar) {
            EXPECT_EQ(tools(), juce::Rectangle<int>(0, H - 26, W, 26));
        }
    }
    // A new toolbar height takes effect at the next layout.
    frame->setToolbarHeight(40);
    // The getter gives the new height at once, while the components move only when resized() runs.
    EXPECT_EQ(frame->getCurrentToolbarHeight(), 40);
    frame->resized();
    EXPECT_EQ(tools(), juce::Rectangle<int>(0, H - 40, W, 40));
    EXPECT_EQ(patcher().getBottom(), H - 40);
    // A resized frame lays everything out again.
    frame->setSize(W - 100, H - 50);
    EXPECT_EQ(bar(), juce::Rectangle<int>(0, 0, W - 100, 26));
    EXPECT_EQ(find(), juce::Rectangle<int>(0, 26, W - 100, 26));
    EXPECT_EQ(patcher(), juce::Rectangle<int>(0, 52, W - 100, H - 50 - 52 - 40));
    EXPECT_EQ(tools(), juce::Rectangle<int>(0, H - 50 - 40, W - 100, 40));
    EXPECT_FALSE(frame->isResizableCornerComponentVisible()) << "no resize corner is made";
}

TEST_F(FrameWindow, AnEmptyToolbarDefinitionGivesNoToolbarAndClearsTheViewsToolbarVisible) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_nothing"));
    EXPECT_EQ(frame->getToolbar(), nullptr);
    // The patcher text asks for toolbarvisible 1, so reading 0 shows that opening the window
    // cleared it.
    EXPECT_EQ(object_attr_getchar(v, S_("toolbarvisible")), 0);
    frame->setToolbarVisible(true);
    EXPECT_FALSE(frame->isToolbarVisible());
    EXPECT_EQ(frame->getCurrentToolbarHeight(), 0);
    EXPECT_EQ(patcher(), frame->getLocalBounds()) << "the patcher fills the frame";
}

TEST_F(FrameWindow, TheToolbarFollowsTheFramesActivationAndShowsItsItemsAsIcons) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_bar"));
    PatcherToolbarComponent *tb = frame->getToolbar();
    ASSERT_NE(tb, nullptr);
    // (The window's own activation reaches the frame through the view.)
    frame->setActive(false);
    EXPECT_FALSE(frame->getActive());
    EXPECT_FALSE(tb->getActive());
    frame->setActive(true);
    EXPECT_TRUE(frame->getActive());
    EXPECT_TRUE(tb->getActive());
    frame->setActive(false);
    EXPECT_FALSE(tb->getActive());
    EXPECT_EQ(tb->getStyle(), 0) << "icons only";
    // Moving the style away from 0 makes the next check prove that notifyLocked sets it again, and
    // does not just find it unchanged.
    tb->setStyle(2);
    frame->notifyLocked();
    EXPECT_EQ(tb->getStyle(), 0) << "in either lock state";
}

// The view passes on to its frame: activation, the toolbar's visibility
// (the visible content keeps its size, the window changes by the toolbar's
// height, and toggling twice gives the first size back), the toolbar's
// redraw and the window's "hasgrow".
TEST_F(FrameWindow, TheViewsActivationToolbarAndGrowSettingsReachTheFrame) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_bar"));
    // The flag is passed as a pointer-sized argument, so it is widened to t_ptr_int before the
    // cast to a pointer.
    object_method(v, S_("activate"), reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
    EXPECT_TRUE(frame->getActive());
    object_method(v, S_("activate"), reinterpret_cast<void *>(static_cast<t_ptr_int>(0)));
    EXPECT_FALSE(frame->getActive());

    object_attr_setchar(v, S_("toolbarvisible"), 1);
    wintest::settle(2);
    ASSERT_TRUE(frame->isToolbarVisible());
    // Read while the toolbar is shown, since the current height is 0 once it is hidden. A frame
    // 386 high with a toolbar of 26 must shrink to 360 and then return to 386.
    const int toolbar = frame->getCurrentToolbarHeight();
    ASSERT_GT(toolbar, 0);
    const juce::Rectangle<int> shown = patcher();
    const int tall = frame->getHeight();
    object_attr_setchar(v, S_("toolbarvisible"), 0);
    wintest::settle(2);
    EXPECT_FALSE(frame->isToolbarVisible());
    EXPECT_EQ(patcher().getHeight(), shown.getHeight()) << "the content keeps its size";
    EXPECT_EQ(frame->getHeight(), tall - toolbar) << "the window shrinks by the toolbar";
    object_attr_setchar(v, S_("toolbarvisible"), 1);
    wintest::settle(2);
    EXPECT_EQ(frame->getHeight(), tall) << "toggling twice gives the first size back";
    EXPECT_EQ(patcher().getHeight(), shown.getHeight());

    object_method(v, S_("invalidatetoolbar"));
    // The frame makes no resize corner here, so "hasgrow" shows none.
    object_attr_setchar(x->window, S_("hasgrow"), 0);
    object_attr_setchar(x->window, S_("hasgrow"), 1);
    EXPECT_FALSE(frame->isResizableCornerComponentVisible());
}

TEST_F(FrameWindow, AFullScreenWindowGivesTheVisibleToolbarNoRoom) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_bar"));
    frame->setToolbarVisible(true);
    ASSERT_EQ(patcher().getBottom(), frame->getHeight() - 26);
    object_attr_setchar(x->window, S_("fullscreen"), 1);
    // A component counts as showing only if it and its parents are visible. The wait, the settle
    // and the explicit resized() make sure the bounds below come from a layout done in the
    // full-screen state.
    ASSERT_TRUE(wintest::pump_until([&] { return pc->isShowing() && frame->isShowing(); }));
    wintest::settle(10);
    frame->resized();
    // Being visible and taking room are separate: the setting stays on with a height of 0, so
    // leaving full screen brings the toolbar back without another setToolbarVisible call.
    EXPECT_TRUE(frame->isToolbarVisible());
    EXPECT_EQ(patcher().getBottom(), frame->getHeight()) << "the toolbar takes no room";
    EXPECT_EQ(tools().getHeight(), 0);
    object_attr_setchar(x->window, S_("fullscreen"), 0);
    ASSERT_TRUE(wintest::pump_until([&] { return pc->isShowing() && frame->isShowing(); }));
    wintest::settle(10);
    frame->resized();
    EXPECT_EQ(patcher().getBottom(), frame->getHeight() - 26);
}

// ---- The find bar. ----

TEST_F(FrameWindow, ShowingAndHidingTheFindBarKeepsTheBoxesStillOnScreen) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_nothing"));
    PatcherViewport *vp = pc->getViewport();
    ASSERT_NE(vp, nullptr);
    vp->setViewPosition(200, 200, 0);
    wintest::settle(2);
    // The position is read back and not assumed to be 200, 200, so the later checks compare with
    // what the viewport really granted.
    const juce::Point<int> start = vp->getViewPosition();
    BoxComponent *bc = comp("obj-1");
    ASSERT_NE(bc, nullptr);
    const juce::Point<int> onScreen = bc->getScreenPosition();
    frame->setFindVisible(true, false);
    wintest::settle(2);
    EXPECT_TRUE(frame->isFindVisible());
    EXPECT_FALSE(frame->getFindBar()->isSelectAllVisible());
    EXPECT_EQ(patcher().getY(), 26) << "the patcher moves down by the bar";
    // With a start of 200, the box at y = 240 stands 0 + 240 - 200 = 40 below the frame's top
    // before, and 26 + 240 - 226 = 40 after. Moving the patcher without scrolling would shift the
    // box by 26.
    EXPECT_EQ(vp->getViewPosition(), start + juce::Point<int>(0, 26)) << "and scrolls by as much";
    EXPECT_EQ(bc->getScreenPosition(), onScreen);
    // Showing it again moves nothing.
    frame->setFindVisible(true, true);
    EXPECT_TRUE(frame->getFindBar()->isSelectAllVisible());
    // Only a change of visibility may scroll. A second scroll here would add up to 52, and hiding
    // the bar, which takes back 26, would not return to the start.
    EXPECT_EQ(vp->getViewPosition(), start + juce::Point<int>(0, 26));
    frame->setFindVisible(false, false);
    wintest::settle(2);
    EXPECT_FALSE(frame->isFindVisible());
    EXPECT_EQ(patcher().getY(), 0);
    EXPECT_EQ(vp->getViewPosition(), start);
    EXPECT_EQ(bc->getScreenPosition(), onScreen);
}

// ---- The message bar. ----

TEST_F(FrameWindow, AnErrorShowsInTheYellowBarAndAClickOfTheClearButtonClearsIt) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_nothing"));
    MessageBarComponent *mb = frame->getMessageBar();
    EXPECT_EQ(mb->getHeight(), 0) << "no room without an error";
    t_object *plus = object(("obj-1"));
    ASSERT_NE(plus, nullptr);
    jpatcher_error_obtrusive(p, plus, "bad argument");
    wintest::settle(4);
    EXPECT_EQ(mb->getTitle(), juce::String(object_classname(plus)->s_name));
    EXPECT_EQ(mb->getMessage(), juce::String("bad argument"));
    EXPECT_EQ(mb->getTooltip(), juce::String("bad argument"));
    ASSERT_EQ(mb->getHeight(), 26);
    EXPECT_EQ(patcher().getY(), 26);
    EXPECT_EQ(mb->getFont().getTypefaceName(), juce::String("DejaVu Sans"));

    const int W = frame->getWidth();
    juce::Image img = wintest::snapshot(*frame, "frame_message_bar");
    // The gradient from top to bottom, the grey line along the bottom row.
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(W / 2 + 60, 1), juce::Colour(255, 242, 182)), 4);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(W / 2 + 60, 24), juce::Colour(250, 231, 147)), 4);
    // The rectangle is x, y, width, height: row 25 is the last of the strip's 26 rows, and no
    // pixel across the full width may differ.
    EXPECT_EQ(wintest::pixels_unlike(img, {0, 25, W, 1}, juce::Colour(182, 186, 192), 2), 0);
    // The title in black from x = 10, underlined: a row of dark pixels
    // under the letters, as wide as the title.
    const juce::Font &font = mb->getFont();
    const int titleWidth = font.getStringWidth(mb->getTitle());
    const juce::Colour black(0, 0, 0);
    // The colour lies midway in the gradient. Both ends are within 18 of it in each channel, so a
    // tolerance of 24 accepts the plain background but not black text.
    EXPECT_EQ(wintest::pixels_unlike(img, {0, 0, 9, 25}, juce::Colour(252, 236, 164), 24), 0) << "nothing left of 10";
    int dark = 0, underlineRow = 0;
    // The underline is looked for in the lower half only, stopping before the grey row 25. It
    // counts as found when a single row is dark over the title's width, less two pixels.
    for (int y = 13; y < 25; y++) {
        int row = 0;
        for (int xx = 10; xx < 10 + titleWidth; xx++)
            if (wintest::colour_distance(img.getPixelAt(xx, y), black) < 100) row++;
        underlineRow = std::max(underlineRow, row);
    }
    for (int y = 0; y < 25; y++)
        for (int xx = 10; xx < 10 + titleWidth; xx++)
            if (wintest::colour_distance(img.getPixelAt(xx, y), black) < 100) dark++;
    EXPECT_GT(dark, 10) << "the title";
    EXPECT_GE(underlineRow, titleWidth - 2) << "its underline";
    // The message after the colon, in black.
    const int s = titleWidth + font.getStringWidth(":");
    int messageDark = 0;
    for (int y = 0; y < 25; y++)
        for (int xx = s + 16; xx < s + 16 + font.getStringWidth("bad argument"); xx++)
            if (wintest::colour_distance(img.getPixelAt(xx, y), black) < 100) messageDark++;
    EXPECT_GT(messageDark, 20) << "the message";
    // The clear button: a grey disc at (W - 13 - 6, 13 - 6), 12 across,
    // with a white cross through its centre.
    const int bx = W - 19, by = 7;
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(bx + 6, by + 1), juce::Colour(128, 128, 128)), 12) << "the disc";
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(bx + 6, by + 6), juce::Colour(230, 230, 230)), 30) << "the cross";

    // A click of the button clears the error and gives the room back.
    wintest::click(*mb, {W - 13, 13});
    wintest::settle(4);
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 0);
    EXPECT_EQ(mb->getHeight(), 0);
    EXPECT_EQ(mb->getMessage(), juce::String());
    EXPECT_EQ(patcher().getY(), 0);
}

TEST_F(FrameWindow, TheBarShowsTheFirstErrorAndTheNextOneWhenItIsCleared) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_nothing"));
    MessageBarComponent *mb = frame->getMessageBar();
    jpatcher_error_obtrusive(p, nullptr, "first");
    // The second error must wait behind the first. One click of the clear button removes only the
    // error shown, so the strip keeps its height and moves on to this one.
    jpatcher_error_obtrusive(p, object("obj-far"), "second");
    wintest::settle(2);
    EXPECT_EQ(mb->getMessage(), juce::String("first"));
    EXPECT_EQ(mb->getTitle(), juce::String()) << "no object, no title";
    juce::Image img = wintest::snapshot(*frame, "frame_message_untitled");
    // No title and no colon: nothing dark before the message at x = 16.
    EXPECT_EQ(wintest::pixels_unlike(img, {0, 0, 15, 25}, juce::Colour(252, 236, 164), 24), 0);
    wintest::click(*mb, {frame->getWidth() - 13, 13});
    wintest::settle(2);
    EXPECT_EQ(mb->getMessage(), juce::String("second"));
    EXPECT_EQ(mb->getTitle(), juce::String(object_classname(object("obj-far"))->s_name));
    EXPECT_EQ(mb->getHeight(), 26);
}

TEST_F(FrameWindow, PressingTheStripHighlightsTheErringBoxAndAnErrorWithoutObjectDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_nothing"));
    MessageBarComponent *mb = frame->getMessageBar();
    jpatcher_error_obtrusive(p, nullptr, "nobody's fault");
    wintest::settle(2);
    // x = 40 is on the strip, far from the clear button at the right end, so this press takes the
    // highlighting path and not the clearing one.
    wintest::click(*mb, {40, 13});
    wintest::settle(2);
    EXPECT_TRUE(pc->getTinges().empty()) << "no object to show";
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 1) << "the strip does not clear";
    // The bar shows the oldest error, so the one without an object has to go before the next error
    // can be the one pressed.
    clearAll();

    jpatcher_error_obtrusive(p, object("obj-1"), "bad argument");
    wintest::settle(2);
    wintest::click(*mb, {40, 13});
    wintest::settle(2);
    ASSERT_EQ(pc->getTinges().size(), 1u) << "the erring box is tinged";
    juce::Component *tc = tinge_component(pc->getTinges()[0]);
    // Both areas are converted to the content component's coordinates, since bounds relative to
    // different components cannot be compared. An overlap is enough; the tinge need not match the
    // box exactly.
    const auto tinged = pc->getPatcherContentComponent()->getLocalArea(tc, tc->getLocalBounds());
    const auto boxArea = pc->getPatcherContentComponent()->getLocalArea(comp("obj-1"), comp("obj-1")->getLocalBounds());
    EXPECT_TRUE(tinged.intersects(boxArea)) << tinged.toString() << " / " << boxArea.toString();
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 1);
}

TEST_F(FrameWindow, APressOnTheClearButtonDraggedOffItClearsNothing) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_nothing"));
    MessageBarComponent *mb = frame->getMessageBar();
    jpatcher_error_obtrusive(p, nullptr, "stays");
    wintest::settle(2);
    const int W = mb->getWidth();
    wintest::move(*mb, {W - 13, 13});
    wintest::settle(1);
    // The last argument is the button state: true at a new point is a drag, false is a release.
    // The press has to begin on the clear button for the drags below to count as its own.
    wintest::mouse(*mb, {W - 13, 13}, true);
    wintest::settle(1);
    EXPECT_TRUE(mb->isClearPressed());
    EXPECT_TRUE(mb->isClearHighlighted());
    wintest::mouse(*mb, {W - 60, 13}, true);
    wintest::settle(1);
    EXPECT_FALSE(mb->isClearHighlighted()) << "off the button";
    // This point is 8 right of and 7 below the button's centre, outside the drawn disc of radius
    // 6, yet it highlights: the area that reacts is larger than the disc.
    wintest::mouse(*mb, {W - 5, 20}, true);
    wintest::settle(1);
    EXPECT_TRUE(mb->isClearHighlighted()) << "back on it";
    wintest::mouse(*mb, {W - 60, 13}, true);
    wintest::settle(1);
    // Only the place of the release decides. At W - 60 it is 47 left of the button's centre, so
    // the press ends and the error stays.
    wintest::mouse(*mb, {W - 60, 13}, false);
    wintest::settle(2);
    EXPECT_FALSE(mb->isClearPressed());
    EXPECT_FALSE(mb->isClearHighlighted());
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 1) << "released off the button";
    EXPECT_EQ(mb->getMessage(), juce::String("stays"));
}

} // namespace

namespace {

// Listeners of the bar, recording in the order they are told.
struct Recorder : MessageBarComponentListener {
    Recorder(std::vector<std::string> *l, const char *n) : log(l), name(n) {}
    void messageBarClicked(MessageBarComponent *) override { log->push_back(name + " clicked"); }
    void messageBarClearButtonClicked(MessageBarComponent *) override { log->push_back(name + " cleared"); }
    // Both recorders write to the same vector, which is what makes the order between them visible.
    // It is not owned and must outlive them.
    std::vector<std::string> *log;
    std::string name;
};

TEST_F(FrameWindow, TheBarTellsItsListenersTheLastAddedFirst) {
    ASSERT_NO_FATAL_FAILURE(openWith("frametest_nothing"));
    MessageBarComponent *mb = frame->getMessageBar();
    std::vector<std::string> log;
    Recorder a(&log, "a"), b(&log, "b");
    mb->addListener(&a);
    mb->addListener(&b);
    jpatcher_error_obtrusive(p, nullptr, "listen");
    wintest::settle(2);
    wintest::click(*mb, {40, 13});
    wintest::settle(2);
    // Taking a away between the clicks shows that a removed listener hears nothing more: the first
    // click logs b then a, the second logs b alone.
    mb->removeListener(&a);
    wintest::click(*mb, {mb->getWidth() - 13, 13});
    wintest::settle(2);
    // The recorders are locals, while the bar lives until TearDown closes the window, so both must
    // be removed before the body ends or the bar would keep dangling pointers.
    mb->removeListener(&b);
    EXPECT_EQ(log, (std::vector<std::string>{"b clicked", "a clicked", "b cleared"}));
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 0) << "the frame, first added, is told last";
}

// An error of an object in a subpatcher shows in the window of the patcher
// that holds it; pressing the strip opens the subpatcher and highlights the
// object there.
TEST_F(FrameWindow, PressingTheStripShowsAnErringObjectOfASubpatcherInItsOwnWindow) {
    const std::string text = treetest::file_json(
        treetest::patcher_json({{"obj-s", "p inner", treetest::patcher_json({{"obj-d", "+ 5", ""}})}}));
    ASSERT_NO_FATAL_FAILURE(open(text.c_str()));
    frame = x->frame;
    ASSERT_NE(frame, nullptr);
    t_object *sub = treetest::sub_of(p, "obj-s");
    ASSERT_NE(sub, nullptr);
    t_object *deep = treetest::object_of(sub, "obj-d");
    ASSERT_NE(deep, nullptr);
    // No visible view may exist yet; otherwise the view found after the click would not prove that
    // the click opened it.
    EXPECT_EQ(jpatcher_getview(sub, JPATCHER_VIEW_VISIBLE), nullptr);
    jpatcher_error_obtrusive(sub, deep, "deep trouble");
    wintest::settle(2);
    MessageBarComponent *mb = frame->getMessageBar();
    EXPECT_EQ(mb->getMessage(), juce::String("deep trouble"));
    EXPECT_EQ(mb->getTitle(), juce::String(object_classname(deep)->s_name));
    wintest::click(*mb, {40, 13});
    t_object *subview = nullptr;
    // The condition stores the view as it tests for it, so subview is set once the wait succeeds.
    // The window need not exist when click returns, hence the pumping.
    ASSERT_TRUE(wintest::pump_until([&] { return (subview = jpatcher_getview(sub, JPATCHER_VIEW_VISIBLE)) != nullptr; }))
        << "the subpatcher's window opens";
    t_patcherview *sx = view_of(subview);
    ASSERT_NE(sx, nullptr);
    EXPECT_EQ(sx->component->getTinges().size(), 1u) << "the object is highlighted there";
    EXPECT_TRUE(pc->getTinges().empty()) << "not in the holding window";
}

} // namespace
