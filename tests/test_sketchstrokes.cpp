// B-spline curves and the strokes of "sketch": sample counts and values of
// open, closed and constant dimensions; line strokes through the smoothed
// points with constant or varying colour; basic2d ribbons in their one-strip
// and segment forms with widths, outlines and texture coordinates.  A
// recorder in this program sees each OpenGL call.
#include "gl_call_recorder.h"
#include "sketch_test_support.h"

#include "zam/zam_spline_curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

using sketchtest::Arg;
using sketchtest::Sketch;

namespace {

// A curve of one dimension through the given values.
struct Curve {
    t_spline_curve *c;
    Curve(std::vector<double> values, int degree, bool closed = false) : c(spline_curve_new(2, degree)) {
        c->orders[1] = 0; // constant
        if (closed) c->flags |= 1;
        for (double v : values) {
            t_spline_curve_point *p = spline_curve_point_new(2, nullptr);
            p->values[0] = v;
            p->values[1] = v * 10;
            linklist_append(c->points, p);
        }
    }
    ~Curve() { spline_curve_free(c); }
    Curve(const Curve &) = delete;
    Curve &operator=(const Curve &) = delete;
    // The samples of dimension d, or none when evaluation fails.
    std::vector<double> eval(int segments, int d = 0, t_atom_long *status = nullptr) const {
        t_spline_curve_eval *e = nullptr;
        t_atom_long st = spline_curve_evaluate(c, segments, &e);
        if (status) *status = st;
        std::vector<double> out;
        if (!e) return out;
        const t_spline_curve_samples *s = e->samples[d];
        EXPECT_LE(s->count, s->capacity);
        out.assign(s->values, s->values + s->count);
        spline_curve_eval_free(e);
        return out;
    }
};

t_sketch_stroke *stroke(const Sketch &s) { return reinterpret_cast<t_sketch_stroke *>(s.sk()->stroke); }

} // namespace

TEST(SplineCurve, OpenCurvesGiveNMinusOneTimesSPlusOneSamples) {
    const std::vector<double> pts = {0, 3, 1, 4, 1, 5};
    for (size_t N : {2u, 3u, 6u})
        for (int s : {1, 4, 20})
            for (int k : {1, 2, 3, 5}) {
                Curve c(std::vector<double>(pts.begin(), pts.begin() + (long)N), k);
                std::vector<double> v = c.eval(s);
                ASSERT_EQ(v.size(), (N - 1) * (size_t)(s + 1)) << "N " << N << " s " << s << " k " << k;
                // Clamped ends; each interval's end is the next one's start.
                EXPECT_NEAR(v.front(), pts[0], 1e-9);
                EXPECT_NEAR(v.back(), pts[N - 1], 1e-9);
                for (size_t j = 1; j + 1 < N; j++)
                    EXPECT_NEAR(v[j * (size_t)(s + 1) - 1], v[j * (size_t)(s + 1)], 1e-9);
                // The curve stays within its control values.
                for (double d : v) {
                    EXPECT_GE(d, -1e-9);
                    EXPECT_LE(d, 5 + 1e-9);
                }
            }
    // Degree 1 is the polyline through the points.
    Curve lin({0, 2, 1}, 1);
    std::vector<double> v = lin.eval(4);
    const std::vector<double> want = {0, 0.5, 1, 1.5, 2, 2, 1.75, 1.5, 1.25, 1};
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < v.size(); i++) EXPECT_NEAR(v[i], want[i], 1e-12);
}

TEST(SplineCurve, ConstantDimensionsEmptyCurvesAndHighDegrees) {
    Curve c({2, 7, 9}, 3);
    EXPECT_EQ(c.eval(20, 1), std::vector<double>{20}) << "a constant dimension is its first point's value";
    Curve one({4}, 3);
    EXPECT_TRUE(one.eval(20).empty()) << "one point, no interval";
    Curve none({}, 3);
    t_atom_long st = 0;
    EXPECT_TRUE(none.eval(20, 0, &st).empty());
    EXPECT_EQ(st, -1);
    Curve high({0, 1, 5, 2}, 64);
    std::vector<double> v = high.eval(8);
    ASSERT_EQ(v.size(), 27u);
    for (double d : v) EXPECT_TRUE(std::isfinite(d) && d >= -1e-9 && d <= 5 + 1e-9) << d;
    // Closed curves wrap around; their samples stay finite.
    for (int k : {1, 3, 6}) {
        Curve ring({0, 1, 0, -1}, k, true);
        std::vector<double> r = ring.eval(5);
        EXPECT_FALSE(r.empty()) << k;
        for (double d : r) EXPECT_TRUE(std::isfinite(d)) << k;
    }
}

TEST(SketchStrokes, ALineStrokeIsAStripThroughTheSmoothedPoints) {
    Sketch s;
    s.send("beginstroke");
    for (auto p : {std::vector<Arg>{-0.5, 0, 0}, std::vector<Arg>{0, 0.5, 0.25}, std::vector<Arg>{0.5, 0}})
        s.send("strokepoint", p);
    glrec::Recording rec;
    s.send("endstroke");
    EXPECT_EQ(s.sk()->stroke, nullptr);
    auto pr = glrec::prims();
    ASSERT_EQ(pr.size(), 1u);
    EXPECT_EQ(pr[0].mode, GL_LINE_STRIP);
    ASSERT_EQ(pr[0].v.size(), 42u);
    EXPECT_NEAR(pr[0].v[0].p[0], -0.5, 1e-6);
    EXPECT_NEAR(pr[0].v[41].p[0], 0.5, 1e-6);
    // A missing coordinate keeps the one before.
    EXPECT_NEAR(pr[0].v[41].p[2], 0.25, 1e-6);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(pr[0].v[20].p[i], pr[0].v[21].p[i], 1e-6);
    // One colour for the whole strip: black.
    ASSERT_EQ(rec.of("glColor4f").size(), 1u);
    EXPECT_EQ(rec.of("glColor4f")[0].a, (std::vector<double>{0, 0, 0, 1}));

    // A single point draws nothing; so does an end without a stroke.
    s.send("beginstroke", {"line"});
    s.send("strokepoint", {1, 1, 1});
    glrec::calls().clear();
    s.send("endstroke");
    s.send("endstroke");
    s.send("strokepoint", {1});
    s.send("strokeparam", {"segments", 3});
    EXPECT_TRUE(rec.of("glBegin").empty());
}

TEST(SketchStrokes, ColourBeforeThePointsIsConstantAfterThemItVaries) {
    Sketch s;
    s.send("beginstroke");
    s.send("strokeparam", {"color", 1, 0, 0});
    s.send("strokeparam", {"segments", 4});
    s.send("strokepoint", {0, 0});
    s.send("strokepoint", {1, 0});
    {
        glrec::Recording rec;
        s.send("beginstroke"); // ends the one in progress first
        ASSERT_EQ(glrec::prims().size(), 1u);
        EXPECT_EQ(glrec::prims()[0].v.size(), 5u);
        ASSERT_EQ(rec.of("glColor4f").size(), 1u);
        EXPECT_EQ(rec.of("glColor4f")[0].a, (std::vector<double>{1, 0, 0, 1}));
    }
    ASSERT_NE(stroke(s), nullptr);
    s.send("strokeparam", {"segments", 4});
    s.send("strokepoint", {0, 0});
    s.send("strokeparam", {"color", 0, 0, 1, 0.5});
    s.send("strokepoint", {1, 0});
    // "order" clamps to 64 and leaves constant dimensions constant.
    s.send("strokeparam", {"order", 100});
    const t_int32 *ord = stroke(s)->curve->orders;
    EXPECT_EQ(std::vector<t_int32>(ord, ord + 7), (std::vector<t_int32>{64, 64, 64, 64, 64, 64, 64}));
    s.send("strokeparam", {"order", 2});
    glrec::Recording rec;
    s.send("endstroke");
    auto pr = glrec::prims();
    ASSERT_EQ(pr.size(), 1u);
    ASSERT_EQ(pr[0].v.size(), 5u);
    EXPECT_EQ(rec.of("glColor4f").size(), 6u) << "the first colour, then one before each vertex";
    EXPECT_NEAR(pr[0].v[0].c[0], 0, 1e-6);
    EXPECT_NEAR(pr[0].v[4].c[2], 1, 1e-6);
    EXPECT_NEAR(pr[0].v[4].c[3], 0.5, 1e-6);
    EXPECT_GT(pr[0].v[2].c[2], 0.1);
    EXPECT_LT(pr[0].v[2].c[2], 0.9);

    // Before any point "order" keeps the constant colour of a new stroke.
    s.send("beginstroke");
    s.send("strokeparam", {"order", 100});
    ord = stroke(s)->curve->orders;
    EXPECT_EQ(std::vector<t_int32>(ord, ord + 7), (std::vector<t_int32>{64, 64, 64, 0, 0, 0, 0}));
    // A parameter without its value, or one of the other kind, changes nothing.
    s.send("strokeparam", {"color"});
    s.send("strokeparam", {"scale", 3});
    s.send("strokeparam", {"closed"});
    EXPECT_EQ(stroke(s)->flags, 0);
    EXPECT_EQ(stroke(s)->point_template->values[3], 0);
}

TEST(SketchStrokes, ARibbonOfTheDefaultsIsOneStripOutlinedInItsColour) {
    Sketch s;
    s.send("beginstroke", {"basic2d"});
    s.send("strokeparam", {"color", 0, 1, 0});
    s.send("strokeparam", {"segments", 2});
    s.send("strokepoint", {0, 0});
    s.send("strokepoint", {1, 0});
    // The last point repeated: the direction is kept where samples coincide.
    s.send("strokepoint", {1, 0});
    s.send("strokeparam", {"order", 1});
    glrec::Recording rec;
    s.send("endstroke");
    auto pr = glrec::prims();
    ASSERT_EQ(pr.size(), 2u);
    EXPECT_EQ(pr[0].mode, GL_TRIANGLE_STRIP);
    EXPECT_EQ(pr[1].mode, GL_LINE_LOOP);
    const size_t n = 6; // two intervals of three samples
    ASSERT_EQ(pr[0].v.size(), 2 * n);
    ASSERT_EQ(pr[1].v.size(), 2 * n);
    const double h = 0.0005;
    for (size_t i = 0; i < n; i++) {
        EXPECT_NEAR(pr[0].v[2 * i].p[1], h, 1e-7) << i;      // left
        EXPECT_NEAR(pr[0].v[2 * i + 1].p[1], -h, 1e-7) << i; // right
    }
    EXPECT_NEAR(pr[0].v[2].p[0], 0.5, 1e-6);
    EXPECT_NEAR(pr[1].v[0].p[1], -h, 1e-7) << "the loop starts along the right side";
    EXPECT_NEAR(pr[1].v[n].p[0], 1, 1e-6) << "and comes back along the left";
    // Fill in green, the outline in the current colour.
    ASSERT_EQ(rec.of("glColor4f").size(), 1u);
    EXPECT_EQ(rec.of("glColor4f")[0].a, (std::vector<double>{0, 1, 0, 1}));
    EXPECT_TRUE(rec.of("glTexCoord2f").empty());
}

TEST(SketchStrokes, OutlinedRibbonsAreDrawnSegmentBySegment) {
    Sketch s;
    s.send("beginstroke", {"basic2d"});
    s.send("strokeparam", {"segments", 1});
    s.send("strokeparam", {"outcolor", 1, 0, 0});
    s.send("strokeparam", {"scale", 0.2});
    s.send("strokepoint", {0, 0});
    s.send("strokepoint", {0, 1});
    s.send("strokeparam", {"scale", 0.4}); // the width varies from here on
    s.send("strokepoint", {0, 2});
    s.send("strokeparam", {"order", 1});
    glrec::Recording rec;
    s.send("endstroke");
    auto pr = glrec::prims();
    // Samples 0, 1 | 1, 2: three segments; strip, start cap and sides for
    // the first, strip and sides for the others, then the end cap.
    std::vector<double> modes;
    for (auto &p : pr) modes.push_back(p.mode);
    const double S = GL_TRIANGLE_STRIP, L = GL_LINES;
    EXPECT_EQ(modes, (std::vector<double>{S, L, L, S, L, S, L, L}));
    // Going up (direction (0, 1)) the left side is at -x.
    EXPECT_NEAR(pr[0].v[0].p[0], -0.1, 1e-6);
    EXPECT_NEAR(pr[0].v[1].p[0], 0.1, 1e-6);
    // The last sample's half width is 0.2: the end cap spans -0.2 .. 0.2.
    EXPECT_NEAR(pr[7].v[0].p[0], -0.2, 1e-6);
    EXPECT_NEAR(pr[7].v[1].p[0], 0.2, 1e-6);
    EXPECT_NEAR(pr[7].v[0].p[1], 2, 1e-6);
    // Sides and caps in the outline colour, the strips in the fill colour.
    for (size_t i : {1u, 2u, 7u}) EXPECT_EQ(pr[i].v[0].c[0], 1) << i;
    EXPECT_EQ(pr[0].v[0].c[0], 0);

    // Textured and without an outline: one strip with texture
    // coordinates across it.
    s.send("glenable", {"texture"});
    s.send("beginstroke", {"basic2d"});
    s.send("strokeparam", {"outline", 0});
    s.send("strokeparam", {"texture", 0.25});
    s.send("strokepoint", {0, 0});
    s.send("strokepoint", {1, 0});
    glrec::calls().clear();
    s.send("endstroke");
    pr = glrec::prims();
    ASSERT_EQ(pr.size(), 1u);
    ASSERT_EQ(pr[0].v.size(), 42u);
    EXPECT_EQ(pr[0].v[0].t[0], 0.25);
    EXPECT_EQ(pr[0].v[0].t[1], 0);
    EXPECT_EQ(pr[0].v[1].t[1], 1);
}

TEST(SketchStrokes, AWideRibbonPaintsItsPixels) {
    Sketch s;
    s.nofsaa();
    s.send("beginstroke", {"basic2d"});
    s.send("strokeparam", {"color", 0, 0, 1});
    s.send("strokeparam", {"scale", 0.5});
    s.send("strokepoint", {-0.8, 0});
    s.send("strokepoint", {0.8, 0});
    s.send("endstroke");
    EXPECT_EQ(s.px(16, 16), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(s.px(16, 8), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(s.px(1, 16), (std::vector<int>{255, 255, 255, 255}));
}
