// The pen and the shapes of "sketch": where points, lines, triangles and
// quadrilaterals leave the pen and which normals they carry; the placement
// of the shapes at the pen; the vertex counts, normals and texture
// coordinates of circles, spheres, cylinders, tori, cubes, planes and
// rounded planes; slice counts and shape primitives.  A recorder in this
// program sees each OpenGL call.
#include "gl_call_recorder.h"
#include "sketch_test_support.h"

#include <cmath>
#include <vector>

using sketchtest::Arg;
using sketchtest::Sketch;

namespace {

// Written out because M_PI is an extension that the standard C++ headers need not provide.
constexpr double kPi = 3.14159265358979323846;

// P and N turn a recorded vertex into the vector form near3 takes, so a position or normal can be
// compared with a plain brace list of doubles.
std::vector<double> P(const glrec::Vertex &v) { return {v.p[0], v.p[1], v.p[2]}; }
std::vector<double> N(const glrec::Vertex &v) { return {v.n[0], v.n[1], v.n[2]}; }

// The sizes are asserted before the loop indexes both vectors. A failed ASSERT here returns from
// near3 only, so the calling test goes on, and "what" is the only hint at which vertex was meant.
// The default tolerance leaves room for coordinates that passed through single precision.
void near3(const std::vector<double> &got, std::vector<double> want, const char *what, double tol = 1e-5) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

// Kept in float so that tests can compare the pen exactly. That works because the coordinates they
// expect, such as 1.5 or -0.25 steps, have an exact binary form.
std::vector<float> pen(const Sketch &s) { return {s.sk()->pen[0], s.sk()->pen[1], s.sk()->pen[2]}; }

} // namespace

// The cases share one Sketch and run in table order, each starting from the pen the one before it
// left. Reordering or inserting a row therefore changes the expected vertices of the relative
// shapes after it.
TEST(SketchPen, MovesAndTheShapesThatLeaveItAtTheirLastVertex) {
    Sketch s;
    s.send("moveto", {1, 2, 3});
    // "move" adds to the pen where "moveto" sets it: 1 + 0.5 = 1.5 and 2 - 1 = 1, while the z that
    // is not given counts as an offset of 0 and leaves 3.
    s.send("move", {0.5, -1});
    EXPECT_EQ(pen(s), (std::vector<float>{1.5f, 1, 3}));
    // One row holds a message, its arguments, the primitive it must open, the vertices in order
    // and the pen afterwards. "line" takes offsets from the pen, "lineto" a position. Coordinates
    // left out count as 0, so "framequad" with 0 0 0 2 has its second corner at (2, 0, 0) and the
    // other three at the origin.
    struct {
        const char *msg;
        std::vector<Arg> a;
        double mode;
        std::vector<std::vector<double>> verts;
        std::vector<float> pen;
    } cases[] = {
        {"point", {4, 5}, GL_POINTS, {{4, 5, 0}}, {4, 5, 0}},
        {"line", {1, 1, 1}, GL_LINES, {{4, 5, 0}, {5, 6, 1}}, {5, 6, 1}},
        {"lineto", {0, 0}, GL_LINES, {{5, 6, 1}, {0, 0, 0}}, {0, 0, 0}},
        {"linesegment", {1, 2, 3, 4, 5, 6}, GL_LINES, {{1, 2, 3}, {4, 5, 6}}, {4, 5, 6}},
        {"tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, GL_TRIANGLES, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 0}},
        // The next line starts where the triangle ended.
        {"line", {2}, GL_LINES, {{0, 1, 0}, {2, 1, 0}}, {2, 1, 0}},
        {"frametri", {0, 0, 0, 0, 1, 0, 1, 0, 0}, GL_LINE_LOOP, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {1, 0, 0}},
        {"quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, GL_QUADS, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {0, 1, 0}},
        {"framequad", {0, 0, 0, 2}, GL_LINE_LOOP, {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}},
    };
    for (auto &c : cases) {
        // A recording for each case keeps prims() to the calls of that one message, which the
        // check for exactly one primitive relies on.
        glrec::Recording rec;
        s.send(c.msg, c.a);
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 1u) << c.msg;
        EXPECT_EQ(pr[0].mode, c.mode) << c.msg;
        // Must stay an ASSERT, because the loop below indexes the recorded vertices by the
        // expected count.
        ASSERT_EQ(pr[0].v.size(), c.verts.size()) << c.msg;
        for (size_t i = 0; i < c.verts.size(); i++) near3(P(pr[0].v[i]), c.verts[i], c.msg);
        EXPECT_EQ(pen(s), c.pen) << c.msg;
        // No placement: they are drawn where they are given.
        EXPECT_TRUE(rec.of("glPushMatrix").empty()) << c.msg;
    }
}

// Normals follow the right-hand rule on the order of the points. For the triangle the edges (1, 0,
// 0) and (0, 1, 0) give (0, 0, 1); swapping the last two points, as the frame does, turns it to
// (0, 0, -1).
TEST(SketchPen, TrianglesAndQuadrilateralsCarryTheirNormals) {
    Sketch s;
    {
        glrec::Recording rec;
        s.send("tri", {0, 0, 0, 1, 0, 0, 0, 1, 0});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 1u);
        // Three calls for three vertices: the normal is sent with each vertex, even though a flat
        // triangle could do with one.
        ASSERT_EQ(rec.of("glNormal3f").size(), 3u);
        for (auto &v : pr[0].v) near3(N(v), {0, 0, 1}, "tri");
        // Drops the calls of "tri" while the recording goes on; otherwise prims() would return two
        // primitives below and the count check would fail.
        glrec::calls().clear();
        // Clockwise it faces away.
        s.send("frametri", {0, 0, 0, 0, 1, 0, 1, 0, 0});
        auto fr = glrec::prims();
        ASSERT_EQ(fr.size(), 1u);
        for (auto &v : fr[0].v) near3(N(v), {0, 0, -1}, "frametri");
    }
    {
        // A bent quadrilateral: each corner's normal from its two edges.
        glrec::Recording rec;
        // P3 is lifted to z = 1, so the four corners do not lie in one plane and no two of them
        // share a normal. With a flat quadrilateral a single normal used for the whole face would
        // pass unnoticed.
        s.send("quad", {0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 1u);
        ASSERT_EQ(rec.of("glNormal3f").size(), 4u);
        // The cross products at P2 and P4 have length sqrt(2), the one at P3 sqrt(3), so these are
        // their components at unit length. At P2, for example, (1, 0, 0) x (0, 1, 1) = (0, -1, 1),
        // which becomes (0, -r, r).
        const double r = 1 / std::sqrt(2.0), q = 1 / std::sqrt(3.0);
        near3(N(pr[0].v[0]), {0, 0, 1}, "P1");   // (P1-P4) x (P2-P1)
        near3(N(pr[0].v[1]), {0, -r, r}, "P2");  // (P2-P1) x (P3-P2)
        near3(N(pr[0].v[2]), {-q, -q, q}, "P3"); // (P3-P2) x (P4-P3)
        near3(N(pr[0].v[3]), {-r, 0, r}, "P4");  // (P4-P3) x (P1-P4)
        // Coinciding points give the zero normal, not a division by zero.
        glrec::calls().clear();
        s.send("quad", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
        auto dg = glrec::prims();
        ASSERT_EQ(dg.size(), 1u);
        // This also catches a division by zero, since EXPECT_NEAR fails when the value is not a
        // number.
        for (auto &v : dg[0].v) near3(N(v), {0, 0, 0}, "degenerate");
    }
}

// OpenGL applies the matrix call nearest to the vertices first. With the translation before the
// rotations, the shape turns about its own centre and is then carried to the pen; in the other
// order it would swing around the origin.
TEST(SketchShapes, ArePlacedAtThePenAndTurnedByTheOrientation) {
    Sketch s;
    s.send("moveto", {0.25, -0.5, 1});
    s.send("shapeorient", {10, 20, 30});
    glrec::Recording rec;
    s.send("circle", {0.1});
    // The names passed in are left out of the list, among them the calls whose number depends on
    // the slice count. The rest is compared as a whole, so an added, missing or reordered call
    // fails, and the push must have its pop after the drawing.
    EXPECT_EQ(rec.names({"glFinish", "glNormal3f", "glVertex3f"}),
              (std::vector<std::string>{"glMatrixMode", "glPushMatrix", "glTranslatef", "glRotatef", "glRotatef",
                                        "glRotatef", "glBegin", "glEnd", "glPopMatrix"}));
    EXPECT_EQ(rec.of("glMatrixMode")[0].a[0], GL_MODELVIEW);
    EXPECT_EQ(rec.of("glTranslatef")[0].a, (std::vector<double>{0.25, -0.5, 1}));
    // Each recorded call holds the angle first and then the axis: 10 degrees about x, 20 about y,
    // 30 about z, in that order.
    auto r = rec.of("glRotatef");
    EXPECT_EQ(r[0].a, (std::vector<double>{10, 1, 0, 0}));
    EXPECT_EQ(r[1].a, (std::vector<double>{20, 0, 1, 0}));
    EXPECT_EQ(r[2].a, (std::vector<double>{30, 0, 0, 1}));
    // The shape leaves the pen where it was.
    EXPECT_EQ(pen(s), (std::vector<float>{0.25f, -0.5f, 1}));
}

// The arguments are the radius (two radii for an ellipse), then the start and end angle in
// degrees. A filled shape is a fan with its centre in front of the arc, a frame only the arc; n
// slices give n + 1 arc points, since both ends are drawn.
TEST(SketchShapes, CirclesAndEllipses) {
    Sketch s;
    s.send("shapeslice", {4});
    {
        glrec::Recording rec;
        s.send("circle", {2, 0, 90});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 1u);
        EXPECT_EQ(pr[0].mode, GL_TRIANGLE_FAN);
        ASSERT_EQ(pr[0].v.size(), 6u);
        near3(P(pr[0].v[0]), {0, 0, 0}, "centre");
        for (int j = 0; j <= 4; j++) {
            // Four slices divide the 90 degrees into steps of 22.5, so j = 0 is (2, 0, 0) and j =
            // 4 is (0, 2, 0).
            const double a = j * 22.5 * kPi / 180;
            near3(P(pr[0].v[j + 1]), {2 * std::cos(a), 2 * std::sin(a), 0}, "arc");
        }
        EXPECT_EQ(rec.of("glNormal3f").size(), 6u);
        for (auto &v : pr[0].v) near3(N(v), {0, 0, 1}, "normal");
    }
    {
        glrec::Recording rec;
        s.send("frameellipse", {2, 1, 90, 180});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 1u);
        EXPECT_EQ(pr[0].mode, GL_LINE_STRIP);
        ASSERT_EQ(pr[0].v.size(), 5u);
        near3(P(pr[0].v[0]), {0, 1, 0}, "start");
        // Vertex 2 of 0 to 4 is halfway from 90 to 180 degrees, that is 135 degrees or 0.75 pi,
        // with x scaled by the first radius and y by the second.
        near3(P(pr[0].v[2]), {2 * std::cos(0.75 * kPi), std::sin(0.75 * kPi), 0}, "middle");
        near3(P(pr[0].v[4]), {-2, 0, 0}, "end");
    }
    // With the default slices a full frame circle closes on itself.
    s.send("shapeslice", {40});
    glrec::Recording rec;
    s.send("framecircle");
    auto pr = glrec::prims();
    ASSERT_EQ(pr[0].v.size(), 41u);
    // The end points come from two different angles, so rounding may keep them from being
    // identical; the wider tolerance allows for that.
    near3(P(pr[0].v[0]), P(pr[0].v[40]), "closed", 1e-4);
    near3(P(pr[0].v[0]), {1, 0, 0}, "radius 1");
}

TEST(SketchShapes, SlicesAndStripPrimitives) {
    Sketch s;
    // One value fills the four counts. With several, each count not given takes the first value,
    // so 2 3 becomes 2 3 2 2, and a fifth value is ignored. As the 7s of the first row do not show
    // up in the second, a message replaces the four counts together.
    struct {
        std::vector<Arg> a;
        std::vector<t_int32> want;
    } slices[] = {
        {{7}, {7, 7, 7, 7}},
        {{2, 3}, {2, 3, 2, 2}},
        {{5, 6, 7, 8, 9}, {5, 6, 7, 8}},
        // The shapes divide by the counts: none below 1.
        {{}, {1, 1, 1, 1}},
        {{0, -3}, {1, 1, 1, 1}},
    };
    for (auto &c : slices) {
        s.send("shapeslice", c.a);
        EXPECT_EQ(std::vector<t_int32>(s.sk()->shapeslice, s.sk()->shapeslice + 4), c.want);
    }
    // "triangle_strip" and "triangle_fan" select GL_QUAD_STRIP, not the triangle primitives, which
    // go by "tri_strip" and "tri_fan". The row before "triangle_strip" sets GL_POINTS, so its
    // result is set by the message and not left over.
    struct {
        const char *name;
        GLenum prim;
    } prims[] = {{"tri_strip", GL_TRIANGLE_STRIP}, {"tri_fan", GL_TRIANGLE_FAN}, {"quad_grid", GL_QUAD_STRIP},
                 {"tri_grid", GL_TRIANGLE_STRIP},  {"points", GL_POINTS},        {"triangle_strip", GL_QUAD_STRIP},
                 {"triangle_fan", GL_QUAD_STRIP},  {"polygon", GL_POLYGON}};
    for (auto &c : prims) {
        s.send("shapeprim", {c.name});
        EXPECT_EQ(s.sk()->shapeprim, (t_int32)c.prim) << c.name;
    }
    // With every count 1 the shapes still draw, each of one strip.
    s.send("shapeslice", {});
    // Needed because the loop above ends with "polygon" still selected.
    s.send("shapeprim", {"tri_strip"});
    // The cube is absent because it draws nothing at a count of 1. For these shapes, one strip
    // with one step along it has two pairs of vertices, hence 4.
    for (const char *shape : {"sphere", "cylinder", "torus", "plane"}) {
        glrec::Recording rec;
        s.send(shape);
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 1u) << shape;
        EXPECT_EQ(pr[0].mode, GL_TRIANGLE_STRIP) << shape;
        EXPECT_EQ(pr[0].v.size(), 4u) << shape;
        for (auto &v : pr[0].v)
            for (double d : P(v)) EXPECT_TRUE(std::isfinite(d)) << shape;
    }
}

// The arguments are half extents, so the cube for 1 2 3 spans -1 to 1, -2 to 2 and -3 to 3. Strips
// are recorded face by face, 20 to a face, which makes f * 20 the first strip of face f.
TEST(SketchShapes, CubeFacesAreStripsOfPairs) {
    Sketch s;
    {
        glrec::Recording rec;
        s.send("cube", {1, 2, 3});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 6u * 20u);
        for (auto &p : pr) {
            EXPECT_EQ(p.mode, GL_QUAD_STRIP);
            // 20 steps along a strip need 21 pairs, so 42 vertices.
            EXPECT_EQ(p.v.size(), 42u);
        }
        // Front face, first strip: pair 0 at a = -1, rows b = -1 and -0.9.
        near3(P(pr[0].v[0]), {1, -2, 3}, "front");
        near3(P(pr[0].v[1]), {1, -1.8, 3}, "front next row");
        near3(N(pr[0].v[0]), {0, 0, 1}, "front normal");
        // One row of 20 is 0.05 of the texture; the last pair of the strip reaches its far side at
        // 1.
        EXPECT_NEAR(pr[0].v[1].t[1], 0.05, 1e-6);
        EXPECT_NEAR(pr[0].v[41].t[0], 1, 1e-6);
        // The faces in order: front, back, bottom, top, left, right.
        const std::vector<std::vector<double>> normals = {{0, 0, 1},  {0, 0, -1}, {0, -1, 0},
                                                          {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
        for (int f = 0; f < 6; f++) near3(N(pr[f * 20].v[0]), normals[f], "face normal");
        near3(P(pr[100].v[0]), {1, 2, -3}, "right face");
    }
    // A count of 1 leaves the cube without strips, unlike the other shapes, which still draw one.
    s.send("shapeslice", {1});
    glrec::Recording rec;
    s.send("cube");
    EXPECT_TRUE(glrec::prims().empty());
}

TEST(SketchShapes, SpheresCylindersAndTori) {
    Sketch s;
    // The first count is the steps along a strip, the second the number of strips: 2 strips of 5
    // pairs for each shape below.
    s.send("shapeslice", {4, 2});
    {
        glrec::Recording rec;
        s.send("sphere", {2});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 2u);
        for (auto &p : pr) ASSERT_EQ(p.v.size(), 10u);
        // Band 1, longitude 1 (90 degrees): from the equator to the pole.
        const auto &v = pr[1].v;
        // The poles lie on the z axis. Vertex 2 opens pair 1, so its texture coordinates are 1/4
        // around and 1/2 of the way down, and its partner, vertex 3, ends at 1.
        near3(P(v[2]), {0, 2, 0}, "equator");
        near3(N(v[2]), {0, 1, 0}, "equator normal");
        near3(P(v[3]), {0, 0, -2}, "south pole");
        EXPECT_NEAR(v[2].t[0], 0.25, 1e-6);
        EXPECT_NEAR(v[2].t[1], 0.5, 1e-6);
        EXPECT_NEAR(v[3].t[1], 1, 1e-6);
        for (auto &p : pr)
            for (auto &w : p.v) near3(P(w), {2 * w.n[0], 2 * w.n[1], 2 * w.n[2]}, "radius times normal");
    }
    {
        // A cone: radius 2 at the top, 1 at the bottom.
        glrec::Recording rec;
        // Top radius, bottom radius and half length along z. Two bands put a ring at z = 0, where
        // the radius is halfway between 2 and 1, at 1.5.
        s.send("cylinder", {2, 1, 1.5});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 2u);
        ASSERT_EQ(pr[0].v.size(), 10u);
        near3(P(pr[0].v[0]), {2, 0, 1.5}, "top");
        near3(P(pr[0].v[1]), {1.5, 0, 0}, "middle");
        near3(P(pr[1].v[1]), {1, 0, -1.5}, "bottom");
        near3(N(pr[0].v[0]), {1, 0, 0.5}, "normal");
        EXPECT_NEAR(pr[1].v[1].t[1], 1, 1e-6);
        // A negative half length draws the same tube.
        glrec::calls().clear();
        s.send("cylinder", {2, 1, -1.5});
        auto neg = glrec::prims();
        ASSERT_EQ(neg.size(), pr.size());
        // Compares vertex by vertex with the copy taken before the clear, so the order of the
        // vertices has to match too, not only the outline.
        for (size_t i = 0; i < pr.size(); i++)
            for (size_t j = 0; j < pr[i].v.size(); j++) near3(P(neg[i].v[j]), P(pr[i].v[j]), "negative length");
    }
    {
        glrec::Recording rec;
        // Ring radius 2 and tube radius 0.5. Here the 4 steps of a strip go around the tube and
        // its pairs join ring angles 0 and 180 degrees, so vertices 0, 2 and 4 walk from the
        // outside at 2.5 over the top to the inside at 1.5.
        s.send("torus", {2, 0.5});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 2u);
        ASSERT_EQ(pr[0].v.size(), 10u);
        near3(P(pr[0].v[0]), {2.5, 0, 0}, "outside");
        near3(P(pr[0].v[1]), {-2.5, 0, 0}, "next ring angle");
        near3(P(pr[0].v[2]), {2, 0, 0.5}, "top of the tube");
        near3(N(pr[0].v[4]), {-1, 0, 0}, "inside normal");
        near3(P(pr[0].v[4]), {1.5, 0, 0}, "inside");
    }
}

TEST(SketchShapes, PlanesBlendTheirFourCorners) {
    Sketch s;
    s.send("shapeslice", {1});
    {
        glrec::Recording rec;
        // The arguments are the half width of the top edge, the half height of the left side, the
        // half width of the bottom edge and the half height of the right side. So the top runs
        // from x -1 to 1, the bottom from -3 to 3, the left side from y 2 to -2 and the right from
        // 4 to -4.
        s.send("plane", {1, 2, 3, 4});
        auto pr = glrec::prims();
        ASSERT_EQ(pr.size(), 1u);
        ASSERT_EQ(pr[0].v.size(), 4u);
        near3(P(pr[0].v[0]), {-1, 2, 0}, "u0 v0");
        near3(P(pr[0].v[1]), {-3, -2, 0}, "u0 v1");
        near3(P(pr[0].v[2]), {1, 4, 0}, "u1 v0");
        near3(P(pr[0].v[3]), {3, -4, 0}, "u1 v1");
        EXPECT_NEAR(pr[0].v[3].t[0], 1, 1e-6);
        EXPECT_NEAR(pr[0].v[3].t[1], 1, 1e-6);
    }
    s.send("shapeslice", {2, 1});
    glrec::Recording rec;
    s.send("plane");
    auto pr = glrec::prims();
    ASSERT_EQ(pr.size(), 1u);
    ASSERT_EQ(pr[0].v.size(), 6u);
    // Pair 1 of 0 to 2 is at u = 0.5, the mean of the top corners (-1, 1) and (1, 1).
    near3(P(pr[0].v[2]), {0, 1, 0}, "middle of the top");
}

TEST(SketchShapes, RoundedPlanes) {
    Sketch s;
    s.send("shapeslice", {2, 1}); // m = 2 along the width, n = 1
    glrec::Recording rec;
    // Radius, half width and half height, with a radius too large on purpose.
    s.send("roundedplane", {5, 1, 0.5});
    auto pr = glrec::prims();
    // Four corners, four edges, one centre strip.
    ASSERT_EQ(pr.size(), 9u);
    const double fan = GL_TRIANGLE_FAN, strip = GL_QUAD_STRIP;
    const std::vector<double> modes = {fan, strip, fan, strip, fan, strip, fan, strip, strip};
    // Counts follow from m = 2 and n = 1: a corner fan is its centre and 3 arc points, the top and
    // bottom edges have 3 pairs, the left and right edges 2, and the centre strip 3. The pieces go
    // clockwise from the top-left corner, with the centre last.
    const std::vector<size_t> counts = {4, 6, 4, 4, 4, 6, 4, 4, 6};
    for (size_t i = 0; i < 9; i++) {
        EXPECT_EQ(pr[i].mode, modes[i]) << i;
        EXPECT_EQ(pr[i].v.size(), counts[i]) << i;
        for (auto &v : pr[i].v) near3(N(v), {0, 0, 1}, "normal");
    }
    // The radius is limited to the half height 0.5: the inner rectangle is
    // x -0.5 .. 0.5, y 0 .. 0, and the texture scale is 1 / 2.
    near3(P(pr[0].v[0]), {-0.5, 0, 0}, "top-left centre");
    // The texture spans the whole outline, so x = -0.5 maps to (-0.5 + 1) / 2 = 0.25. Downwards it
    // goes from 0 at y = 0.5 to 1 at y = -0.5.
    EXPECT_NEAR(pr[0].v[0].t[0], 0.25, 1e-6);
    near3(P(pr[0].v[1]), {-1, 0, 0}, "arc start at 180 degrees");
    near3(P(pr[0].v[3]), {-0.5, 0.5, 0}, "arc end at 90 degrees");
    EXPECT_NEAR(pr[0].v[3].t[1], 0, 1e-6);
    near3(P(pr[1].v[5]), {0.5, 0.5, 0}, "top edge end");
    near3(P(pr[4].v[3]), {0.5, -0.5, 0}, "bottom-right arc end");
    EXPECT_NEAR(pr[4].v[3].t[1], 1, 1e-6);
    near3(P(pr[7].v[1]), {-1, 0, 0}, "left edge");
    EXPECT_NEAR(pr[7].v[1].t[0], 0, 1e-6);
}

// Checks the picture itself and not the calls. The radius 0.25 is 4 pixels of 32, so a pixel 8
// columns to the left of the centre and one 12 rows above it must keep the white background.
TEST(SketchShapes, AFilledCircleColoursThePixelsItCovers) {
    Sketch s;
    s.nofsaa();
    s.send("glcolor", {1, 0, 0});
    s.send("moveto", {0.5, 0});
    s.send("circle", {0.25});
    // The view spans -1 .. 1: x 0.5 is pixel column 24 of 32.
    EXPECT_EQ(s.px(24, 16), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(s.px(16, 16), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(s.px(24, 4), (std::vector<int>{255, 255, 255, 255}));
}
