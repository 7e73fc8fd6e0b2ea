// Canvas painting on a real window (run under xvfb-run), read by pixel
// probes on snapshots: the grid tile's size and drift for a cell spacing
// and its remaking only on zoom, grid size, mode or colour changes; lines
// and dots on the canvas's whole-cell positions wherever the view is
// scrolled; the device area with its outline; the hint of an empty
// unlocked patcher; a locked view leaving its background to the window;
// the rubber band and the drop highlight.  The buffered cords layer: when
// it is on, that a scroll moves its pixels and draws only the uncovered
// strip again (its counters), that what it shows is what the cords paint
// without it after scrolls, cord changes and an animated scroll, and that
// a zoom or a hidden view drops the image.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_patcherview.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

uint32_t g_now = 1000;
uint32_t test_clock() { return g_now; }

std::string box_json(const char *id, const char *text, double x, double y) {
    return "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"" + std::string(id) + "\", \"text\" : \"" + text +
           "\", \"patching_rect\" : [ " + std::to_string(x) + ", " + std::to_string(y) + ", 60.0, 22.0 ] } }";
}
std::string line_json(const char *from, const char *to) {
    return "{ \"patchline\" : { \"source\" : [ \"" + std::string(from) + "\", 0 ], \"destination\" : [ \"" + to +
           "\", 0 ] } }";
}
// Boxes joined by cords all over a canvas much larger than the window (the
// farthest at x), with more keys of the patcher when given.
std::string patcher_text(double far, const std::string &extra = "") {
    std::string boxes = box_json("obj-1", "+ 1", 30, 40) + ", " + box_json("obj-2", "+ 2", 300, 260) + ", " +
                        box_json("obj-3", "+ 3", 700, 120) + ", " + box_json("obj-4", "+ 4", 1100, 500) + ", " +
                        box_json("obj-far", "+ 5", far, 1800);
    std::string lines = line_json("obj-1", "obj-2") + ", " + line_json("obj-2", "obj-3") + ", " +
                        line_json("obj-3", "obj-4") + ", " + line_json("obj-1", "obj-4") + ", " +
                        line_json("obj-2", "obj-far");
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], \"locked\" : 0" + extra +
           ", \"boxes\" : [ " + boxes + " ], \"lines\" : [ " + lines + " ] } }";
}
const char *kEmpty = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], "
                     "\"locked\" : 0, \"boxes\" : [ ], \"lines\" : [ ] } }";

void set_colour(t_object *o, const char *name, float r, float g, float b) {
    t_atom a[4];
    atom_setfloat(a, r);
    atom_setfloat(a + 1, g);
    atom_setfloat(a + 2, b);
    atom_setfloat(a + 3, 1);
    object_attr_setvalueof(o, gensym(name), 4, a);
}

class CanvasWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
    }
    void openText(const std::string &text) {
        ASSERT_NO_FATAL_FAILURE(open(text.c_str()));
        vp = pc->getViewport();
        vp->setClock(&test_clock);
        vp->setViewPosition(0, 0, 0);
        cords = pc->getCordsLayer();
    }
    void TearDown() override {
        if (vp) vp->setClock(nullptr);
        close();
    }
    PatcherContentComponent *content() { return pc->getPatcherContentComponent(); }
    // The visible part of the canvas as painted, in viewport pixels.
    juce::Image shownCanvas(const std::string &name) {
        return wintest::keep_png(content()->createComponentSnapshot(vp->getViewArea(), true, 1.0f), name);
    }
    // The whole window as it paints (the cords layer through its image).
    juce::Image window() { return top->createComponentSnapshot(top->getLocalBounds(), true, 1.0f); }
    juce::Colour editing() const { return juce::Colours::white; }
    // A column of the shown canvas that holds a grid line: most of its
    // pixels in the line colour.
    bool lineAt(const juce::Image &img, int x, juce::Colour line) {
        if (x < 0 || x >= img.getWidth()) return false;
        int n = 0;
        for (int y = 0; y < img.getHeight(); y++)
            if (wintest::colour_distance(img.getPixelAt(x, y), line) <= 4) n++;
        return n > img.getHeight() * 3 / 4;
    }
    // Pixels of the window's viewport area that differ by more than a
    // rounding step between the image-buffered and the direct painting.
    int bufferedVersusDirect(const char *what) {
        EXPECT_TRUE(cords->getBufferComponentAndChildrenToImage()) << what;
        const auto area = top->getLocalArea(vp, juce::Rectangle<int>(0, 0, vp->getViewWidth(), vp->getViewHeight()));
        const juce::Image buffered = window();
        cords->setBufferComponentAndChildrenToImage(false);
        const juce::Image direct = window();
        cords->setBufferComponentAndChildrenToImage(true);
        window(); // the image made again
        int differ = 0;
        for (int y = area.getY(); y < area.getBottom(); y++)
            for (int x = area.getX(); x < area.getRight(); x++)
                if (wintest::colour_distance(buffered.getPixelAt(x, y), direct.getPixelAt(x, y)) > 6) differ++;
        return differ;
    }

    PatcherViewport *vp = nullptr;
    PatcherLayerComponent *cords = nullptr;
};

// ---- The grid tile. ----

TEST_F(CanvasWindow, TheGridTileHoldsAbout512PixelsOfWholeCellsAndItsDrift) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    struct Case {
        double grid, zoom;
        int width, height;
        double drift;
    };
    // 15 px cells: 34 of them in 510; 4.5: 114 in 513; 7.7: 66 in 508,
    // 0.2 short; cells of 512 px or more are a tile of their own (the width
    // rounded, the height truncated) with no drift, whatever the tile
    // before them had.
    const Case cases[] = {{15, 1, 510, 510, 0},     {9, 0.5, 513, 513, 0},     {7, 1.1, 508, 508, -0.2},
                          {600, 1, 600, 600, 0},    {7, 1.1, 508, 508, -0.2},  {100, 5.127, 513, 512, 0}};
    for (const Case &c : cases) {
        jpatcher_set_gridsize(p, c.grid, c.grid);
        pc->ZoomTo(c.zoom);
        content()->makeGridBrushImageCurrent();
        const std::string what = std::to_string(c.grid) + " x " + std::to_string(c.zoom);
        EXPECT_DOUBLE_EQ(content()->getGridCellWidth(), c.grid * c.zoom) << what;
        EXPECT_EQ(content()->getGridImage().getWidth(), c.width) << what;
        EXPECT_EQ(content()->getGridImage().getHeight(), c.height) << what;
        EXPECT_NEAR(content()->getGridDriftX(), c.drift, 1e-9) << what;
        EXPECT_NEAR(content()->getGridDriftY(), c.drift, 1e-9) << what;
    }
}

TEST_F(CanvasWindow, TheGridTileIsMadeAgainOnlyWhenZoomGridModeOrColourChange) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    shownCanvas("grid_first");
    const long long first = content()->getGridTileBuilds();
    ASSERT_GE(first, 1);
    struct Step {
        const char *what;
        std::function<void()> change;
        long long builds;
    };
    const Step steps[] = {
        {"a repaint", [] {}, 0},
        {"a scroll", [&] { vp->setViewPosition(333, 211, 0); }, 0},
        {"a box moved", [&] {
             t_rect r{50, 60, 60, 22};
             jbox_set_patching_rect(box("obj-1"), &r);
         }, 0},
        {"lock and unlock", [&] {
             patcherview_setlocked(v, 1);
             patcherview_setlocked(v, 0);
         }, 0},
        {"the zoom", [&] { pc->ZoomTo(1.5); }, 1},
        {"the grid size", [&] { jpatcher_set_gridsize(p, 20, 20); }, 1},
        {"lines", [&] { object_attr_setchar(v, gensym("grid"), 1); }, 1},
        {"the colour", [&] { set_colour(p, "editing_bgcolor", 0.9f, 0.9f, 0.8f); }, 1},
    };
    for (const Step &s : steps) {
        const long long before = content()->getGridTileBuilds();
        s.change();
        wintest::settle(2);
        shownCanvas("grid_step");
        shownCanvas("grid_step");
        EXPECT_EQ(content()->getGridTileBuilds() - before, s.builds) << s.what;
    }
}

TEST_F(CanvasWindow, GridLinesAndDotsSitOnTheCanvasCellsWhereverTheViewIs) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(6000)));
    const juce::Colour line = editing().contrasting(0.1f), dot = editing().contrasting(0.2f);
    // Dots at zoom 1 on 15-unit cells, away from the boxes.
    vp->setViewPosition(1200, 900, 0);
    juce::Image img = shownCanvas("grid_dots");
    int ox = 0, oy = 0;
    pc->canvasToComponentPosition(content(), 0, 0, &ox, &oy);
    const auto probe = [&](int cx, int cy) {
        const auto v0 = vp->getViewPosition();
        return img.getPixelAt(ox + cx - v0.x, oy + cy - v0.y);
    };
    EXPECT_LE(wintest::colour_distance(probe(1305, 1005), dot), 2);
    EXPECT_LE(wintest::colour_distance(probe(1306, 1005), editing()), 2);
    EXPECT_LE(wintest::colour_distance(probe(1312, 1010), editing()), 2);

    // Lines on 7.7-pixel cells (drifting 0.2 pixels a tile) far from the
    // origin: every line drawn is within a pixel of a cell edge, and the
    // cell edges in view all have their line.
    object_attr_setchar(v, gensym("grid"), 1);
    pc->ZoomTo(1.1);
    jpatcher_set_gridsize(p, 7, 7);
    vp->setViewPosition(5000, 900, 0);
    wintest::settle(2);
    img = shownCanvas("grid_lines_far");
    pc->canvasToComponentPosition(content(), 0, 0, &ox, &oy);
    const int vx = vp->getViewPosition().x;
    int lines = 0;
    for (int x = 0; x < vp->getViewWidth(); x++) {
        if (!lineAt(img, x, line)) continue;
        lines++;
        const double cell = (x + vx - ox) / 7.7;
        EXPECT_LE(std::fabs(cell - std::round(cell)) * 7.7, 1.0) << "a line at view x " << x;
    }
    EXPECT_GE(lines, vp->getViewWidth() / 8);

    // A 600-unit grid after the drifting one: no drift is left over from
    // it, the line of canvas x 5400 is there and not a pixel beside.
    pc->ZoomTo(1.0);
    jpatcher_set_gridsize(p, 600, 600);
    vp->setViewPosition(5300, 900, 0);
    wintest::settle(2);
    img = shownCanvas("grid_lines_600");
    pc->canvasToComponentPosition(content(), 0, 0, &ox, &oy);
    const int at = ox + 5400 - vp->getViewPosition().x;
    EXPECT_TRUE(lineAt(img, at, line));
    EXPECT_FALSE(lineAt(img, at - 1, line));
    EXPECT_FALSE(lineAt(img, at + 1, line));
}

// ---- Background, device area and hint. ----

TEST_F(CanvasWindow, TheDeviceAreaIsOutlinedAndTheRestOfTheCanvasContrasted) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    struct Case {
        const char *what;
        double devicewidth;
        bool openInPresentation, presentationView;
        int right, bottom; // the device's edges in canvas units (0: none shown)
    };
    // The open rectangle is (0, 0, 200, 150), set once the window is open.
    const Case cases[] = {
        {"no device width: the open rectangle's", 0, false, false, 200, 150},
        {"a device width", 120, false, false, 120, 150},
        {"opened in presentation, viewed in patching", 0, true, false, 0, 0},
        {"opened and viewed in presentation", 0, true, true, 200, 150},
    };
    t_atom open[4];
    const float o[4] = {0, 0, 200, 150};
    for (int i = 0; i < 4; i++) atom_setfloat(open + i, o[i]);
    const juce::Colour outside = editing().contrasting(0.05f), outline = editing().contrasting(0.7f);
    for (const Case &c : cases) {
        object_attr_setvalueof(p, gensym("openrect"), 4, open);
        object_attr_setfloat(p, gensym("devicewidth"), static_cast<float>(c.devicewidth));
        object_attr_setchar(p, gensym("openinpresentation"), c.openInPresentation ? 1 : 0);
        patcherview_setpresentation(v, c.presentationView ? 1 : 0);
        wintest::settle(2);
        vp->setViewPosition(0, 0, 0);
        const juce::Image img = shownCanvas("device_area_" + std::to_string(&c - cases));
        const auto at = [&](int cx, int cy) {
            int x = 0, y = 0;
            pc->canvasToComponentPosition(content(), cx, cy, &x, &y);
            return img.getPixelAt(x - vp->getViewPosition().x, y - vp->getViewPosition().y);
        };
        if (c.right) {
            EXPECT_LE(wintest::colour_distance(at(c.right - 6, 101), editing()), 2) << c.what;
            EXPECT_LE(wintest::colour_distance(at(c.right, 101), outline), 2) << c.what;
            EXPECT_LE(wintest::colour_distance(at(c.right + 6, 101), outside), 2) << c.what;
            EXPECT_LE(wintest::colour_distance(at(101, c.bottom), outline), 2) << c.what;
            EXPECT_LE(wintest::colour_distance(at(101, c.bottom + 6), outside), 2) << c.what;
        } else {
            for (int x : {194, 200, 206})
                EXPECT_LE(wintest::colour_distance(at(x, 101), editing()), 2) << c.what << " at " << x;
            EXPECT_LE(wintest::colour_distance(at(101, 156), editing()), 2) << c.what;
        }
    }
}

TEST_F(CanvasWindow, AnEmptyPatcherShowsTheHintOnlyWhileUnlocked) {
    ASSERT_NO_FATAL_FAILURE(openText(kEmpty));
    const juce::Colour hint = editing().contrasting(0.3f);
    const auto hintPixels = [&](const juce::Image &img, juce::Rectangle<int> area) {
        int n = 0;
        area = area.getIntersection(img.getBounds());
        for (int y = area.getY(); y < area.getBottom(); y++)
            for (int x = area.getX(); x < area.getRight(); x++)
                if (wintest::colour_distance(img.getPixelAt(x, y), hint) <= 3) n++;
        return n;
    };
    juce::Image img = wintest::snapshot(*content(), "hint_unlocked");
    EXPECT_GT(hintPixels(img, img.getBounds()), 200) << "the hint's letters";
    // Centred in the canvas, inside its 10-pixel margin.
    EXPECT_EQ(hintPixels(img, img.getBounds().removeFromTop(img.getHeight() / 3)), 0);
    EXPECT_EQ(hintPixels(img, img.getBounds().removeFromBottom(img.getHeight() / 3)), 0);
    EXPECT_EQ(hintPixels(img, img.getBounds().removeFromLeft(10)), 0);
    patcherview_setlocked(v, 1);
    wintest::settle(2);
    img = pc->createPatcherSnapshot(t_rect{0, 0, 0, 0});
    EXPECT_EQ(hintPixels(img, img.getBounds()), 0) << "locked: no hint";
    // A box made: no hint either.
    patcherview_setlocked(v, 0);
    t_object *b = newobject_sprintf(p, "@zamclass newobj @text \"+ 1\" @patching_rect 20 20 60 22");
    ASSERT_NE(b, nullptr);
    wintest::settle(2);
    img = wintest::snapshot(*content(), "hint_box");
    EXPECT_EQ(hintPixels(img, img.getBounds().reduced(0, img.getHeight() / 3)), 0);
}

TEST_F(CanvasWindow, ALockedWindowPaintsItsOwnBackgroundButTheSnapshotHasIt) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    set_colour(p, "bgcolor", 0.2f, 0.4f, 0.6f);
    patcherview_setlocked(v, 1);
    wintest::settle(2);
    const juce::Colour bg = juce::Colour::fromFloatRGBA(0.2f, 0.4f, 0.6f, 1.0f);
    // The content paints nothing behind the boxes: the window does.
    const juce::Image own = wintest::snapshot(*content(), "locked_content");
    EXPECT_EQ(own.getPixelAt(200, 200).getAlpha(), 0);
    const juce::Image shown = wintest::snapshot_as_shown(*content(), "locked_shown");
    EXPECT_LE(wintest::colour_distance(shown.getPixelAt(200, 200), bg), 2);
    // The patcher's snapshot paints it itself, and only for that picture.
    const juce::Image snap = pc->createPatcherSnapshot(t_rect{0, 0, 0, 0});
    EXPECT_EQ(snap.getWidth(), content()->getWidth());
    EXPECT_LE(wintest::colour_distance(snap.getPixelAt(200, 200), bg), 2);
    EXPECT_EQ(snap.getPixelAt(200, 200).getAlpha(), 255);
    EXPECT_FALSE(pc->getForcePaintBackground());
    // A canvas rectangle: just that part.
    const juce::Image part = pc->createPatcherSnapshot(t_rect{100, 100, 50, 40});
    EXPECT_EQ(part.getWidth(), 50);
    EXPECT_EQ(part.getHeight(), 40);
}

// ---- Over the children. ----

TEST_F(CanvasWindow, TheRubberBandAndTheDropHighlightPaintOverEverything) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    // A band dragged from (150, 200) to (250, 280) on the empty canvas.
    const auto send = [&](double cx, double cy, bool down, juce::int64 t) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        const auto pt = top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
        const juce::ModifierKeys mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, pt, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
    };
    const juce::int64 t = juce::Time::currentTimeMillis();
    send(150, 200, false, t);
    send(150, 200, true, t + 20);
    send(200, 250, true, t + 40);
    send(250, 280, true, t + 60);
    ASSERT_TRUE(pc->getRubberBandActive());
    juce::Image img = shownCanvas("rubber_band");
    const auto at = [&](int cx, int cy) {
        int x = 0, y = 0;
        pc->canvasToComponentPosition(content(), cx, cy, &x, &y);
        return img.getPixelAt(x - vp->getViewPosition().x, y - vp->getViewPosition().y);
    };
    const juce::Colour fill = editing().overlaidWith(juce::Colours::lightblue.withAlpha(0.5f));
    const juce::Colour edge = juce::Colours::black.overlaidWith(juce::Colours::lightblue.withAlpha(0.5f));
    EXPECT_LE(wintest::colour_distance(at(201, 232), fill), 3);
    EXPECT_LE(wintest::colour_distance(at(150, 232), edge), 3);
    EXPECT_LE(wintest::colour_distance(at(201, 279), edge), 3) << "the outline's bottom row, inside the band";
    EXPECT_LE(wintest::colour_distance(at(201, 281), editing()), 3);
    EXPECT_LE(wintest::colour_distance(at(146, 232), editing()), 3);
    send(250, 280, false, t + 80);
    EXPECT_FALSE(pc->getRubberBandActive());
    img = shownCanvas("rubber_band_gone");
    EXPECT_LE(wintest::colour_distance(at(201, 232), editing()), 3);

    // The drop highlight: 6 pixels of medium blue at a quarter inside the
    // visible area's edges.
    pc->setDragAndDropActive(true);
    img = shownCanvas("drop_highlight");
    const juce::Colour band = editing().overlaidWith(juce::Colours::mediumblue.withAlpha(0.25f));
    const int h = img.getHeight() / 2 + 3, w = img.getWidth() / 2 + 3;
    for (int x : {0, 2, 5}) EXPECT_LE(wintest::colour_distance(img.getPixelAt(x, h), band), 3) << x;
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(img.getWidth() - 3, h), band), 3);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(w, 2), band), 3);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(7, h), editing()), 3);
    pc->setDragAndDropActive(false);
    img = shownCanvas("drop_highlight_gone");
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(2, h), editing()), 3);
}

// ---- The buffered cords layer. ----

TEST_F(CanvasWindow, TheCordsLayerIsBufferedOnlyWhereCordsCanShow) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    EXPECT_TRUE(cords->getBufferComponentAndChildrenToImage()) << "unlocked with cords";
    patcherview_setpresentation(v, 1);
    wintest::settle(2);
    EXPECT_FALSE(cords->getBufferComponentAndChildrenToImage()) << "presentation";
    patcherview_setpresentation(v, 0);
    wintest::settle(2);
    EXPECT_TRUE(cords->getBufferComponentAndChildrenToImage());
    // Locked: on while a cord shows, off once every cord is hidden.
    std::vector<t_object *> lines;
    for (t_object *l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i + 1 < lines.size(); i++) object_attr_setchar(lines[i], gensym("hidden"), 1);
    patcherview_setlocked(v, 1);
    wintest::settle(2);
    EXPECT_TRUE(cords->getBufferComponentAndChildrenToImage()) << "locked, one cord shown";
    object_attr_setchar(lines.back(), gensym("hidden"), 1);
    wintest::settle(4);
    pc->doUpdateBounds();
    EXPECT_FALSE(cords->getBufferComponentAndChildrenToImage()) << "locked, all hidden";
    patcherview_setlocked(v, 0);
    wintest::settle(2);
    EXPECT_TRUE(cords->getBufferComponentAndChildrenToImage()) << "unlocked shows hidden cords";
    // No cords at all: off.
    for (t_object *l : lines) object_free(l);
    wintest::settle(4);
    pc->doUpdateBounds();
    EXPECT_FALSE(cords->getBufferComponentAndChildrenToImage()) << "no cords";
}

TEST_F(CanvasWindow, AScrollMovesTheCordsImageAndDrawsOnlyTheUncoveredStrip) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    ASSERT_TRUE(cords->getBufferComponentAndChildrenToImage());
    vp->setViewPosition(200, 100, 0);
    window();
    ASSERT_TRUE(cords->getBufferedImage().isValid());
    EXPECT_EQ(cords->getBufferedImage().getWidth(), vp->getViewWidth());
    EXPECT_EQ(cords->getBufferedImage().getHeight(), vp->getViewHeight());
    const long long vw = vp->getViewWidth(), vh = vp->getViewHeight();
    struct Step {
        int dx, dy;
    };
    const Step steps[] = {{40, 0}, {0, 25}, {-13, 0}, {30, -20}, {0, 0}};
    for (const Step &s : steps) {
        const auto at = vp->getViewPosition();
        cords->resetBufferStats();
        vp->setViewPosition(at.x + s.dx, at.y + s.dy, 0);
        window();
        const auto &st = cords->getBufferStats();
        const long long ax = std::abs(s.dx), ay = std::abs(s.dy);
        const std::string what = std::to_string(s.dx) + ", " + std::to_string(s.dy);
        EXPECT_EQ(st.paints, 1) << what;
        EXPECT_EQ(st.fullRedraws, 0) << what;
        EXPECT_EQ(st.blits, s.dx || s.dy ? 1 : 0) << what;
        EXPECT_EQ(st.pixelsRendered, ax * vh + ay * vw - ax * ay) << what;
    }
    EXPECT_EQ(bufferedVersusDirect("after the scrolls"), 0);

    // A zoom draws the whole image again.
    cords->resetBufferStats();
    pc->ZoomTo(1.5);
    window();
    EXPECT_EQ(cords->getBufferStats().fullRedraws, 1);
    EXPECT_EQ(cords->getBufferStats().pixelsRendered, vp->getViewWidth() * static_cast<long long>(vp->getViewHeight()));
}

TEST_F(CanvasWindow, ACordThatMovesIsDrawnAgainWhereItWasAndLeavesNoGhost) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    vp->setViewPosition(0, 0, 0);
    window();
    // obj-2 moves: its cords are drawn again, the rest of the image kept.
    cords->resetBufferStats();
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(box("obj-2"), &r);
    r.x += 90;
    r.y += 40;
    jbox_set_patching_rect(box("obj-2"), &r);
    wintest::settle(2);
    window();
    const auto &st = cords->getBufferStats();
    EXPECT_GE(st.updates, 1);
    EXPECT_EQ(st.fullRedraws, 0);
    EXPECT_GT(st.pixelsRendered, 0);
    EXPECT_LT(st.pixelsRendered, vp->getViewWidth() * static_cast<long long>(vp->getViewHeight()));
    EXPECT_EQ(bufferedVersusDirect("after the move"), 0) << "no ghost of the old cords";
    // A scroll and a move together.
    jbox_get_patching_rect(box("obj-3"), &r);
    r.y += 70;
    jbox_set_patching_rect(box("obj-3"), &r);
    vp->setViewPosition(35, 18, 0);
    wintest::settle(2);
    EXPECT_EQ(bufferedVersusDirect("after the move and scroll"), 0);
}

TEST_F(CanvasWindow, DuringAnAnimatedScrollTheCordsImageCoversWhatIsShown) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    window();
    g_now = 0;
    vp->setViewPosition(400, 300, 200);
    g_now = 33;
    vp->timerCallback();
    ASSERT_TRUE(vp->isAnimating());
    ASSERT_NE(vp->getViewPosition(), vp->getTargetViewPosition());
    EXPECT_EQ(bufferedVersusDirect("half way"), 0);
    g_now = 1000;
    vp->timerCallback();
    EXPECT_EQ(bufferedVersusDirect("at the end"), 0);
}

TEST_F(CanvasWindow, AHiddenViewLetsGoOfTheCordsImage) {
    ASSERT_NO_FATAL_FAILURE(openText(patcher_text(2400)));
    window();
    ASSERT_TRUE(cords->getBufferedImage().isValid());
    pc->freeCachedImages();
    EXPECT_FALSE(cords->getBufferedImage().isValid());
    window();
    ASSERT_TRUE(cords->getBufferedImage().isValid());
    object_method(v, gensym("invis"));
    wintest::settle(2);
    EXPECT_FALSE(cords->getBufferedImage().isValid());
}

} // namespace
