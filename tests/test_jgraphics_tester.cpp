// The graphics test box "jgraphics_tester": its messages choose drawings,
// change the user and pattern transforms, make solid and gradient patterns
// from colour stops and read image files (names of any length); the scroll
// drawing grows a diagonal across paints.  Under a display (xvfb-run) the
// thirty drawings are painted in boxes of a real patcher window, probed a
// few pixels each and kept as the snapshot graphics_tester_window.png in
// ZAM_TEST_PNG_DIR.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/testclasses/testclasses_internal.h"
#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jwind.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zam_testclasses;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// A message of numbers and symbols (a number with a fraction is a float).
struct Arg {
    enum { L, F, Sym } kind;
    double v;
    const char *s;
};
Arg L_(double v) { return {Arg::L, v, nullptr}; }
Arg F_(double v) { return {Arg::F, v, nullptr}; }
Arg Y_(const char *s) { return {Arg::Sym, 0, s}; }

void send(t_object *o, const char *msg, std::vector<Arg> args = {}) {
    std::vector<t_atom> av(args.size());
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i].kind == Arg::L) atom_setlong(&av[i], static_cast<t_atom_long>(args[i].v));
        else if (args[i].kind == Arg::F) atom_setfloat(&av[i], static_cast<float>(args[i].v));
        else atom_setsym(&av[i], gensym(args[i].s));
    }
    typedmess(o, gensym(msg), static_cast<short>(av.size()), av.empty() ? nullptr : av.data());
}

std::string box_json(int n, double x, double y, double w = 128, double h = 128) {
    return "{ \"box\" : { \"zamclass\" : \"jgraphics_tester\", \"id\" : \"obj-" + std::to_string(n) +
           "\", \"patching_rect\" : [ " + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) +
           ", " + std::to_string(h) + " ] } }";
}

std::string patcher_json(const std::vector<std::string> &boxes, double w, double h) {
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 40.0, 40.0, " + std::to_string(w) + ", " +
                    std::to_string(h) + " ], \"locked\" : 1, \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? ", " : "") + boxes[i];
    return s + " ], \"lines\" : [ ] } }";
}

class GraphicsTester : public ::testing::Test {
protected:
    void SetUp() override {
        p = treetest::load_text(patcher_json({box_json(1, 10, 10)}, 300, 300));
        ASSERT_NE(p, nullptr);
        b = jpatcher_getboxfromid(p, S_("obj-1"));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(object_classname(b), S_("jgraphics_tester"));
        x = reinterpret_cast<t_jgraphics_tester *>(b);
    }
    void TearDown() override {
        if (p) object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    // Whether the message asked for a redraw.
    bool redraws(const char *msg, std::vector<Arg> args = {}) {
        x->j_box.b_redrawstate = 0;
        send(b, msg, std::move(args));
        const bool asked = x->j_box.b_redrawstate == 2;
        x->j_box.b_redrawstate = 0;
        return asked;
    }
    t_atom_long pattern_type() const { return x->pattern ? jgraphics_pattern_get_type(x->pattern) : -1; }
    void settle_deferred() {
        for (int i = 0; i < 5; i++) zam_tick();
    }
    t_object *p = nullptr;
    t_object *b = nullptr;
    t_jgraphics_tester *x = nullptr;
};

TEST_F(GraphicsTester, ANewBoxStartsWithNothingChosenAndTheIdentity) {
    EXPECT_EQ(x->cursormode, -1);
    EXPECT_EQ(x->current, nullptr);
    EXPECT_EQ(x->pattern, nullptr);
    EXPECT_EQ(x->nstops, 0);
    EXPECT_EQ(x->autoscale, 0);
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.width, 128);
    EXPECT_EQ(r.height, 128);
    t_jmatrix id;
    jgraphics_matrix_init_identity(&id);
    EXPECT_EQ(std::memcmp(&x->usermatrix, &id, sizeof id), 0);
    EXPECT_EQ(std::memcmp(&x->patternmatrix, &id, sizeof id), 0);
}

// "int" chooses one of the thirty drawings and leaves the choice for any
// other number; "paintmeth" chooses the rectangle or nothing.  Every one
// redraws.
TEST_F(GraphicsTester, NumbersAndNamesChooseTheDrawing) {
    struct Case {
        const char *msg;
        Arg arg;
        t_drawing before, after;
    } const cases[] = {
        {"int", L_(0), nullptr, graphics_tester_drawing(0)},
        {"int", L_(29), nullptr, graphics_tester_drawing(29)},
        {"int", L_(17), graphics_tester_drawing(3), graphics_tester_drawing(17)},
        {"int", L_(30), graphics_tester_drawing(5), graphics_tester_drawing(5)},
        {"int", L_(-1), graphics_tester_drawing(5), graphics_tester_drawing(5)},
        {"int", L_(-1), nullptr, nullptr},
        {"paintmeth", Y_("rectangle"), nullptr, graphics_tester_drawing(0)},
        {"paintmeth", Y_("circle"), graphics_tester_drawing(7), nullptr},
    };
    for (const Case &c : cases) {
        x->current = c.before;
        EXPECT_TRUE(redraws(c.msg, {c.arg})) << c.msg << " " << c.arg.v;
        EXPECT_EQ(x->current, c.after) << c.msg << " " << (c.arg.s ? c.arg.s : std::to_string(c.arg.v));
    }
    EXPECT_NE(graphics_tester_drawing(8), nullptr);
    EXPECT_EQ(graphics_tester_drawing(30), nullptr);
}

TEST_F(GraphicsTester, StoredSettingsAndWhichOfThemRedraw) {
    EXPECT_FALSE(redraws("setmouse", {L_(3)}));
    EXPECT_EQ(x->cursormode, 3);
    EXPECT_TRUE(redraws("autoscale", {L_(1)}));
    EXPECT_EQ(x->autoscale, 1);
    EXPECT_TRUE(redraws("param3", {F_(2.5)}));
    EXPECT_EQ(x->param[2], 2.5);
    EXPECT_EQ(x->param[0], 0);
    EXPECT_FALSE(redraws("size", {L_(200), L_(90)}));
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 90);
    // The cursor service answers nothing here; entering changes nothing.
    object_method(b, S_("mouseenter"), nullptr);
    EXPECT_EQ(x->cursormode, 3);
}

// Where the user and the pattern transforms send a point.
TEST_F(GraphicsTester, TransformsAppendToTheUserAndPatternMatrices) {
    auto where = [](const t_jmatrix &m, double px, double py) {
        jgraphics_matrix_transform_point(&m, &px, &py);
        return std::make_pair(std::round(px * 1000) / 1000, std::round(py * 1000) / 1000);
    };
    using P = std::pair<double, double>;
    struct Case {
        std::vector<std::pair<const char *, std::vector<Arg>>> msgs;
        double px, py;
        P user;
    } const cases[] = {
        {{{"translate", {F_(10), F_(-4)}}}, 1, 2, {11, -2}},
        {{{"scale", {F_(2), F_(3)}}}, 1, 2, {2, 6}},
        {{{"translate", {F_(10), F_(0)}}, {"scale", {F_(2), F_(2)}}}, 1, 1, {22, 2}},
        {{{"rotate", {L_(90)}}}, 1, 0, {0, 1}},
        {{{"rotate", {L_(90), L_(64), L_(64)}}}, 64, 64, {64, 64}},
        {{{"rotate", {L_(90), L_(64), L_(64)}}}, 128, 64, {64, 128}},
        {{{"scale", {F_(2), F_(2)}}, {"identity", {}}}, 5, 7, {5, 7}},
    };
    for (const Case &c : cases) {
        send(b, "identity");
        for (const auto &m : c.msgs) EXPECT_TRUE(redraws(m.first, m.second)) << m.first;
        const P got = where(x->usermatrix, c.px, c.py);
        EXPECT_NEAR(got.first, c.user.first, 1e-3) << c.msgs.front().first;
        EXPECT_NEAR(got.second, c.user.second, 1e-3) << c.msgs.front().first;
    }
    send(b, "identity");
    EXPECT_TRUE(redraws("patterntranslate", {F_(3), F_(4)}));
    EXPECT_TRUE(redraws("patternrotate", {F_(90)}));
    EXPECT_TRUE(redraws("patternscale", {F_(2), F_(2)}));
    // (1, 0) + (3, 4) = (4, 4), turned by 90 degrees: (-4, 4), doubled.
    P got = where(x->patternmatrix, 1, 0);
    EXPECT_NEAR(got.first, -8, 1e-3);
    EXPECT_NEAR(got.second, 8, 1e-3);
    got = where(x->usermatrix, 1, 0);
    EXPECT_EQ(got, P(1, 0)) << "the pattern's own transform";
    EXPECT_TRUE(redraws("patternidentity"));
    got = where(x->patternmatrix, 1, 0);
    EXPECT_EQ(got, P(1, 0));
}

TEST_F(GraphicsTester, SetPatternMakesSolidPatternsAndGradientsOfTheStops) {
    // No arguments: the pattern stays and nothing is redrawn.
    send(b, "setpattern", {F_(1), F_(0), F_(0)});
    ASSERT_EQ(pattern_type(), JGRAPHICS_PATTERN_TYPE_SOLID);
    t_jpattern *solid = x->pattern;
    EXPECT_FALSE(redraws("setpattern"));
    EXPECT_EQ(x->pattern, solid);

    struct Case {
        std::vector<Arg> args;
        t_atom_long type;
    } const cases[] = {
        {{F_(0.5)}, JGRAPHICS_PATTERN_TYPE_SOLID},
        {{Y_("image")}, -1},
        {{L_(1), L_(0), L_(0)}, -1},
        {{Y_("spiral"), F_(1)}, -1},
        // Fewer than two stops: no gradient yet.
        {{Y_("linear"), L_(0), L_(0), L_(0), L_(1)}, -1},
        {{Y_("radial"), L_(0), L_(0)}, -1},
    };
    for (const Case &c : cases) {
        send(b, "setpattern", {F_(1), F_(0), F_(0)});
        EXPECT_TRUE(redraws("setpattern", c.args));
        EXPECT_EQ(pattern_type(), c.type) << c.args.size() << " arguments";
    }
    // Missing radii are 1, other numbers 0.
    EXPECT_EQ(x->radial, 1);
    EXPECT_EQ(x->r0, 1);
    EXPECT_EQ(x->r1, 1);
    EXPECT_EQ(x->x1, 0);

    send(b, "setpattern", {Y_("linear"), L_(0), L_(0), L_(0), L_(1)});
    EXPECT_EQ(x->radial, 0);
    EXPECT_EQ(x->y1, 1);
    EXPECT_EQ(x->r0, 1) << "the radii keep their values";
    send(b, "addcolorstop", {L_(0), L_(1), L_(0), L_(0)});
    EXPECT_EQ(pattern_type(), -1);
    EXPECT_TRUE(redraws("addcolorstop", {L_(1), L_(0), L_(0), L_(1)}));
    EXPECT_EQ(pattern_type(), JGRAPHICS_PATTERN_TYPE_LINEAR);
    ASSERT_EQ(x->nstops, 2);
    const double first[5] = {0, 1, 0, 0, 1}, second[5] = {1, 0, 0, 1, 1};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(x->stops[i], first[i]) << "a missing alpha is 1";
        EXPECT_EQ(x->stops[5 + i], second[i]);
    }
    send(b, "setpattern", {Y_("radial"), F_(0.5), F_(0.5), F_(0.1), F_(0.5), F_(0.5), F_(0.6)});
    EXPECT_EQ(pattern_type(), JGRAPHICS_PATTERN_TYPE_RADIAL);
}

// A colour stop replaces a solid pattern by the gradient of the stored
// geometry, or by nothing while fewer than two stops exist; clearing the
// stops removes a gradient without a redraw and keeps a solid pattern.
TEST_F(GraphicsTester, ColourStopsReplaceAndClearingRemovesOnlyGradients) {
    send(b, "setpattern", {F_(0), F_(0), F_(1), F_(1)});
    send(b, "addcolorstop", {L_(0)});
    EXPECT_EQ(pattern_type(), -1);
    send(b, "setpattern", {F_(0), F_(0), F_(1), F_(1)});
    send(b, "addcolorstop", {L_(1)});
    EXPECT_EQ(pattern_type(), JGRAPHICS_PATTERN_TYPE_LINEAR) << "all zero after creation, linear";

    EXPECT_FALSE(redraws("clearcolorstops"));
    EXPECT_EQ(pattern_type(), -1);
    EXPECT_EQ(x->nstops, 0);
    EXPECT_EQ(x->stops, nullptr);

    send(b, "setpattern", {F_(0), F_(1), F_(0)});
    EXPECT_FALSE(redraws("clearcolorstops"));
    EXPECT_EQ(pattern_type(), JGRAPHICS_PATTERN_TYPE_SOLID);
}

// "read" runs later on the main thread.  Images are read by any name but
// one ending in ".svg" (in any case, with something before it); a missing
// file changes nothing and does not redraw; an empty name only redraws.
TEST_F(GraphicsTester, ReadingImagesByNameWhateverItsLength) {
    TempFolder dir("zam_gtester");
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 2);
    ASSERT_NE(s, nullptr);
    for (const char *name : {"pic.png", "PIC.SVG", ".svg"}) ASSERT_EQ(jgraphics_image_surface_writepng(s, name, dir.path(), 72), 0);
    jgraphics_surface_destroy(s);

    struct Case {
        std::string name;
        bool image, redraw;
    } const cases[] = {
        {dir.sys("pic.png"), true, true},
        {dir.sys("PIC.SVG"), false, true}, // an SVG drawing, which this PNG is not
        {dir.sys(".svg"), true, true},     // four characters: an image
        {dir.sys("missing.png"), false, false},
        {"", false, true},
        // Longer than any path buffer: not found, nothing overruns.
        {dir.sys(std::string(5000, 'n') + ".png"), false, false},
        {std::string(3000, 'q'), false, false},
    };
    // The redraws that reach the patcher's views.
    std::vector<std::string> log;
    boxtest::View *view = boxtest::newview(&log, boxtest::kBoxNames);
    jpatcher_linkview(p, &view->ob);
    for (const Case &c : cases) {
        if (x->image) jgraphics_surface_destroy(x->image);
        x->image = nullptr;
        x->current = nullptr;
        settle_deferred();
        log.clear();
        x->j_box.b_redrawstate = 0;
        send(b, "read", {Y_(c.name.c_str())});
        EXPECT_EQ(x->j_box.b_redrawstate, 0) << "deferred";
        settle_deferred();
        EXPECT_EQ(x->image != nullptr, c.image) << c.name.size() << " " << c.name.substr(0, 60);
        EXPECT_EQ(x->current, c.image ? graphics_tester_image_drawing() : nullptr) << c.name.substr(0, 60);
        EXPECT_EQ(std::count(log.begin(), log.end(), "redraw") > 0, c.redraw) << c.name.substr(0, 60);
    }
    jpatcher_unlinkview(p, &view->ob);
    object_free(view);
    ASSERT_EQ(x->image, nullptr);
    send(b, "read", {Y_(dir.sys("pic.png").c_str())});
    settle_deferred();
    ASSERT_NE(x->image, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(x->image), 4);

    PostCapture posts;
    send(b, "read", {L_(7)});
    settle_deferred();
    EXPECT_TRUE(posts.contains("read: the first argument must be a file name")) << posts.dump();
    EXPECT_EQ(jgraphics_image_surface_get_width(x->image), 4) << "the image stays";
}

// Painted again and again, the scroll drawing moves its picture one pixel
// right and puts the dark dot one pixel lower: after n paints the dots
// run from (n - 1, 0) to (0, n - 1) over the light first columns.
TEST(GraphicsTesterScroll, PaintsGrowADiagonal) {
    graphics_tester_reset_scroll();
    t_jsurface *target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 32, 32);
    ASSERT_NE(target, nullptr);
    const int n = 10;
    for (int i = 0; i < n; i++) {
        t_jgraphics *g = jgraphics_create(target);
        graphics_tester_drawing(25)(g, 32, 32);
        jgraphics_destroy(g);
    }
    auto grey = [&](int px, int py) {
        t_jrgba c{0, 0, 0, 0};
        jgraphics_image_surface_get_pixel(target, px, py, &c);
        return static_cast<int>(std::lround(c.red * 255));
    };
    for (int i = 0; i < n; i++) EXPECT_NEAR(grey(n - 1 - i, i), 77, 2) << "dot " << i;
    EXPECT_NEAR(grey(0, 0), 230, 2) << "the newest first column";
    EXPECT_NEAR(grey(3, 2), 230, 2);
    EXPECT_NEAR(grey(n, 0), 179, 2) << "the first fill, moved right";
    EXPECT_NEAR(grey(20, 20), 179, 2);
    jgraphics_surface_destroy(target);
    graphics_tester_reset_scroll();
}

// ---- On a display. ----

class GraphicsTesterWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        graphics_tester_reset_scroll();
    }
    void TearDown() override {
        if (p) object_free(p);
        wintest::settle();
        gui.reset();
        graphics_tester_reset_scroll();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr;
};

constexpr int kCols = 6;
constexpr double kStep = 140;

// What a probe expects at a point of a box (pixels from its top left).
struct Probe {
    int n;    // the drawing
    int px, py;
    enum Kind { Colour, Background, Ink } kind;
    int r, g, b; // Colour: the colour; Ink: the size of the square looked at
    int tolerance;
};
Probe C(int n, int px, int py, int r, int g, int b, int tol = 40) { return {n, px, py, Probe::Colour, r, g, b, tol}; }
Probe B(int n, int px, int py) { return {n, px, py, Probe::Background, 0, 0, 0, 24}; }
// At least a few pixels unlike the background in a square of side s
// centred there.
Probe I(int n, int px, int py, int s) { return {n, px, py, Probe::Ink, s, 0, 0, 0}; }

TEST_F(GraphicsTesterWindow, TheThirtyDrawingsPaintInTheirBoxes) {
    std::vector<std::string> boxes;
    for (int n = 0; n < 30; n++) boxes.push_back(box_json(n, 10 + (n % kCols) * kStep, 10 + (n / kCols) * kStep));
    // A rotated rectangle, a scaled one, a solid and a gradient pattern, an
    // image read from a file.
    for (int k = 0; k < 6; k++) boxes.push_back(box_json(30 + k, 10 + k * kStep, 10 + 5 * kStep));
    p = treetest::load_text(patcher_json(boxes, 10 + kCols * kStep, 20 + 6 * kStep));
    ASSERT_NE(p, nullptr);
    t_atom white[4];
    for (int i = 0; i < 4; i++) atom_setfloat(white + i, 1.0f);
    ASSERT_EQ(object_attr_setvalueof(p, S_("bgcolor"), 4, white), 0);
    ASSERT_EQ(object_attr_setvalueof(p, S_("editing_bgcolor"), 4, white), 0);
    auto box = [&](int n) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(n)).c_str())); };
    for (int n = 0; n < 30; n++) send(box(n), "int", {L_(n)});
    send(box(30), "int", {L_(0)});
    send(box(30), "rotate", {L_(90), L_(64), L_(64)});
    send(box(31), "int", {L_(0)});
    send(box(31), "autoscale", {L_(1)});
    send(box(32), "setpattern", {F_(1), F_(0), F_(0), F_(1)});
    send(box(33), "setpattern", {Y_("linear"), L_(0), L_(0), L_(128), L_(0)});
    send(box(33), "addcolorstop", {L_(0), L_(0), L_(0), L_(0), L_(1)});
    send(box(33), "addcolorstop", {L_(1), L_(1), L_(1), L_(1)});
    // Four pixels, red, green, blue and yellow, stretched over the box.
    TempFolder dir("zam_gtester_win");
    t_jsurface *four = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 2, 2);
    ASSERT_NE(four, nullptr);
    const t_jrgba px[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    for (int i = 0; i < 4; i++) jgraphics_image_surface_set_pixel(four, i % 2, i / 2, px[i]);
    ASSERT_EQ(jgraphics_image_surface_writepng(four, "four.png", dir.path(), 72), 0);
    jgraphics_surface_destroy(four);
    send(box(34), "read", {Y_(dir.sys("four.png").c_str())});
    // An SVG drawing of a red square, named in capitals.
    dir.write("square.SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                            "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>");
    send(box(35), "read", {Y_(dir.sys("square.SVG").c_str())});
    for (int i = 0; i < 5; i++) zam_tick();

    t_object *v = jpatcher_vis_imp(p, 1);
    ASSERT_NE(v, nullptr);
    auto *view = zam_editor::view_of(v);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->frame, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return view->component->isShowing(); }));
    wintest::settle(20);
    // The patcher is locked: its window paints the background.
    juce::Image img = wintest::snapshot_as_shown(*view->frame, "graphics_tester_window");

    const juce::Colour bg = juce::Colours::white;
    const Probe probes[] = {
        // 0: a quarter of the centred square's outline.
        C(0, 64, 30, 0, 0, 0), C(0, 30, 64, 0, 0, 0), B(0, 96, 96), B(0, 30, 30),
        // 1, 2: the arc below or above the centre, the red dot.
        C(1, 64, 115, 0, 0, 0), B(1, 64, 13), C(1, 64, 59, 255, 133, 133),
        C(2, 64, 13, 0, 0, 0), B(2, 64, 115),
        // 3: the rounded square filled in light blue.
        C(3, 64, 64, 128, 128, 255), B(3, 6, 6),
        // 4: the curve through the centre, the red control lines.
        C(4, 64, 64, 0, 0, 0), C(4, 32, 90, 255, 153, 153, 60),
        // 5, 6: the shape filled blue, the diamond only in 5.
        C(5, 79, 90, 0, 0, 255), C(5, 32, 38, 0, 0, 255), C(6, 79, 90, 0, 0, 255), B(6, 32, 38),
        // 7: white at the top to black at the bottom.
        C(7, 8, 8, 236, 236, 236), C(7, 8, 120, 20, 20, 20),
        // 8, 9: nothing.
        B(8, 64, 64), B(9, 64, 64),
        // 10: only the outline.
        B(10, 79, 90), C(10, 90, 115, 0, 0, 0),
        // 11: butt, round and square caps; the thin red lines over them.
        B(11, 32, 20), C(11, 64, 20, 0, 0, 0), C(11, 101, 20, 0, 0, 0), C(11, 37, 64, 0, 0, 0),
        // 12: mitre, bevel and round joins 9 pixels above each apex.
        C(12, 64, 8, 0, 0, 0), B(12, 64, 46), C(12, 64, 84, 0, 0, 0), B(12, 64, 81),
        // 14: red, yellow, green and blue lines from top to bottom.
        C(14, 13, 64, 255, 0, 0), C(14, 26, 100, 255, 255, 0), C(14, 38, 30, 0, 255, 0), C(14, 51, 64, 0, 0, 255),
        // 15: three round-capped lines.
        C(15, 64, 38, 0, 0, 0), B(15, 64, 51), C(15, 20, 64, 0, 0, 0),
        // 16: a thick line folded back on itself.
        C(16, 64, 64, 0, 0, 0), B(16, 20, 20),
        // 17: the clock: a white face, a black ring, a pale dot on it.
        C(17, 64, 13, 0, 0, 0), C(17, 64, 115, 153, 153, 153), C(17, 10, 10, 255, 255, 255),
        // 18: the group over red at half opacity.
        C(18, 10, 10, 255, 0, 0), C(18, 64, 64, 128, 128, 0),
        // 19: the offscreen square over red.
        C(19, 10, 10, 255, 0, 0),
        // 20: two overlapping squares, their overlap left out.
        C(20, 10, 10, 51, 204, 0), B(20, 64, 64), C(20, 118, 118, 51, 204, 0),
        // 21: hatching inside the rounded shape, none in the corners.
        B(21, 5, 5), I(21, 64, 64, 20),
        // 22: the crisp line at the centre.
        C(22, 64, 64, 0, 0, 0, 60),
        // 23: the blue image over the whole box.
        C(23, 64, 64, 26, 26, 255), C(23, 10, 118, 26, 26, 255),
        // 24: the grid of text boxes with text.
        I(24, 21, 21, 30), I(24, 106, 106, 30),
        // 25: the first fill of the scroll picture.
        C(25, 64, 64, 179, 179, 179),
        // 26: a small "f".
        I(26, 8, 9, 10),
        // 27: the thick rounded frame.
        C(27, 64, 36, 0, 0, 0), C(27, 36, 64, 0, 0, 0), B(27, 10, 10),
        // 28: the text twice.
        I(28, 64, 32, 30), I(28, 64, 96, 30), B(28, 64, 64),
        // 29: the circle at half size.
        I(29, 55, 55, 8), B(29, 96, 96),
        // The rectangle turned about the centre: the top right quarter.
        C(30, 100, 64, 0, 0, 0), C(30, 64, 30, 0, 0, 0), B(30, 30, 64),
        // Scaled by the box: as drawn at full size.
        C(31, 64, 30, 0, 0, 0), C(31, 30, 64, 0, 0, 0), B(31, 96, 96),
        // A solid red pattern.
        C(32, 64, 64, 255, 0, 0), C(32, 10, 118, 255, 0, 0),
        // A black to white gradient from left to right.
        C(33, 8, 64, 16, 16, 16), C(33, 120, 64, 240, 240, 240),
        // The image: a quarter of the box for each pixel.
        C(34, 20, 20, 255, 0, 0), C(34, 108, 20, 0, 255, 0), C(34, 20, 108, 0, 0, 255), C(34, 108, 108, 255, 255, 0),
        // The SVG drawing, as high as the box.
        C(35, 64, 64, 255, 0, 0), C(35, 10, 118, 255, 0, 0),
    };
    for (const Probe &pr : probes) {
        auto *bc = view->component->boxComponentFromBox(box(pr.n));
        ASSERT_NE(bc, nullptr) << pr.n;
        const auto at = view->frame->getLocalPoint(bc, juce::Point<int>(3 + pr.px, 3 + pr.py));
        const juce::Colour got = img.getPixelAt(at.x, at.y);
        const std::string where = "drawing " + std::to_string(pr.n) + " at (" + std::to_string(pr.px) + ", " +
                                  std::to_string(pr.py) + "): " + got.toDisplayString(false).toStdString();
        switch (pr.kind) {
        case Probe::Colour:
            EXPECT_LE(wintest::colour_distance(got, juce::Colour(static_cast<juce::uint8>(pr.r), static_cast<juce::uint8>(pr.g),
                                                                 static_cast<juce::uint8>(pr.b))),
                      pr.tolerance)
                << where;
            break;
        case Probe::Background:
            EXPECT_LE(wintest::colour_distance(got, bg), pr.tolerance) << where;
            break;
        case Probe::Ink:
            EXPECT_GT(wintest::pixels_unlike(img, juce::Rectangle<int>(at.x - pr.r / 2, at.y - pr.r / 2, pr.r, pr.r), bg), 3)
                << where;
            break;
        }
    }
    // Every drawing but the empty ones has ink.
    for (int n = 0; n < 36; n++) {
        if (n == 8 || n == 9) continue;
        auto *bc = view->component->boxComponentFromBox(box(n));
        ASSERT_NE(bc, nullptr);
        const auto area = view->frame->getLocalArea(bc, juce::Rectangle<int>(2, 2, 124, 124));
        EXPECT_GT(wintest::pixels_unlike(img, area, bg), 10) << "drawing " << n;
    }
    object_free(v);
    wintest::settle();
}

// Entering the box sets the cursor its mode names: a standard one for 0 or
// more, the red disc for -2, none for other negative modes.
TEST_F(GraphicsTesterWindow, EnteringTheBoxSetsTheCursorOfItsMode) {
    p = treetest::load_text(patcher_json({box_json(1, 10, 10), box_json(2, 150, 10)}, 320, 200));
    ASSERT_NE(p, nullptr);
    t_object *v = jpatcher_vis_imp(p, 1);
    ASSERT_NE(v, nullptr);
    auto *view = zam_editor::view_of(v);
    ASSERT_TRUE(wintest::pump_until([&] { return view->component->isShowing(); }));
    t_object *b = jpatcher_getboxfromid(p, S_("obj-1"));
    auto *bc = view->component->boxComponentFromBox(b);
    ASSERT_NE(bc, nullptr);
    using Enter = void *(*)(t_object *, t_object *, t_pt, t_atom_long);
    auto enter = reinterpret_cast<Enter>(reinterpret_cast<void (*)(void)>(zgetfn(b, S_("mouseenter"))));
    ASSERT_NE(enter, nullptr);
    const juce::MouseCursor start = bc->getMouseCursor();
    send(b, "setmouse", {L_(-1)});
    enter(b, v, t_pt{5, 5}, 0);
    EXPECT_TRUE(bc->getMouseCursor() == start) << "-1: no cursor of its own";
    send(b, "setmouse", {L_(7)});
    enter(b, v, t_pt{5, 5}, 0);
    const juce::MouseCursor standard = bc->getMouseCursor();
    EXPECT_FALSE(standard == start);
    send(b, "setmouse", {L_(-2)});
    enter(b, v, t_pt{5, 5}, 0);
    EXPECT_FALSE(bc->getMouseCursor() == standard);
    EXPECT_FALSE(bc->getMouseCursor() == start);
    EXPECT_TRUE(view->component->boxComponentFromBox(jpatcher_getboxfromid(p, S_("obj-2")))->getMouseCursor() == start)
        << "only the entered box";
    object_free(v);
    wintest::settle();
}

} // namespace
