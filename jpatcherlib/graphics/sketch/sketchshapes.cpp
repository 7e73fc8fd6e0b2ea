// The pen and the shapes of "sketch": points, lines, triangles and
// quadrilaterals at explicit coordinates (they leave the pen at their last
// vertex), and circles, ellipses, spheres, cylinders, tori, cubes, planes
// and rounded planes placed at the pen and turned by the shape
// orientation.  The solid shapes are strips of the sketch's shape
// primitive with normals and texture coordinates, so that lighting and a
// bound texture apply to them.  Angles arrive in degrees and advance along
// an arc by repeated addition of a fixed step.
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include "zam/zam.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns drawing messages into immediate-mode OpenGL calls, using state kept in the sketch: pen,
// shape orientation, slice counts and primitive. Setters change that state; drawing messages read
// their arguments, close any open primitive through sketch_glend, and emit vertices if that
// succeeds. Points, lines, triangles and quadrilaterals then move the pen to their last vertex.
// Solid shapes go through Placed, which shifts and turns the matrix for their duration and leaves
// the pen alone. sketch_shape_addmethods binds the message table to the class.
template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

constexpr double kPi = 3.14159265358979323846;

// A missing argument gives the default, which lets later sizes fall back on earlier ones.
double db(long argc, t_atom *argv, long i, double dflt) { return i < argc ? atom_getfloat(argv + i) : dflt; }
// Positions and sizes are 32-bit floats.
double fl(long argc, t_atom *argv, long i, double dflt) { return (float)db(argc, argv, i, dflt); }
// For example 180 becomes 180 * 2 * pi / 360 = pi.
double rad(double deg) { return deg * 2 * kPi / 360; }

// Shapes are computed in double and narrowed only here, which keeps rounding small along the
// repeated angle steps.
void vertex(double x, double y, double z) { glVertex3f((float)x, (float)y, (float)z); }
void normal(double x, double y, double z) { glNormal3f((float)x, (float)y, (float)z); }
void tex(double s, double t) { glTexCoord2f((float)s, (float)t); }

// Called after drawing, so a shape that could not be drawn leaves the pen where it was.
void set_pen(t_sketch *x, double px, double py, double pz) {
    x->pen[0] = (float)px;
    x->pen[1] = (float)py;
    x->pen[2] = (float)pz;
}

// The slice counts the shapes divide by: s0 and s1.
int s0(const t_sketch *x) { return std::max<t_int32>(1, x->shapeslice[0]); }
// The lower limit is repeated here although shapeslice enforces it, because these values are used
// as divisors and the field could hold something else.
int s1(const t_sketch *x) { return std::max<t_int32>(1, x->shapeslice[1]); }

// ---- The pen. ----

void m_move(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Relative move: missing arguments add 0, so "move 1" shifts the pen along x alone.
    for (int i = 0; i < 3; i++) x->pen[i] += (float)fl(argc, argv, i, 0);
}

void m_moveto(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    set_pen(x, fl(argc, argv, 0, 0), fl(argc, argv, 1, 0), fl(argc, argv, 2, 0));
}

// Stores degrees about x, y and z, replacing the earlier orientation. A missing angle resets that
// axis to 0; Placed applies the values at the next shape.
void m_shapeorient(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    for (int i = 0; i < 3; i++) x->shapeorient[i] = (float)fl(argc, argv, i, 0);
}

// Missing counts copy the first.  The shapes divide by the counts, so every
// count is at least 1 (no argument, zero or negative counts give 1).
void m_shapeslice(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // So "shapeslice 20" gives 20, 20, 20, 20, and "shapeslice 20 10" gives 20, 10, 20, 20.
    const t_atom_long first = argc > 0 ? atom_getlong(argv) : 0;
    for (long i = 0; i < 4; i++) {
        const t_atom_long v = i < argc ? atom_getlong(argv + i) : first;
        // Limited while still wide, so that a huge number cannot wrap to a negative count when
        // narrowed to 32 bits.
        x->shapeslice[i] = (t_int32)std::max<t_atom_long>(1, std::min<t_atom_long>(v, 0x7FFFFFFF));
    }
}

// One row of the name table: the word used in the message and the OpenGL primitive it selects.
struct Named {
    const char *name;
    GLenum value;
};
// The two grid names share the strip primitives, because the shapes already draw one strip per
// slice and a grid is simply their sum.
const Named kShapePrims[] = {
    {"points", GL_POINTS},         {"lines", GL_LINES},         {"line_strip", GL_LINE_STRIP},
    {"line_loop", GL_LINE_LOOP},   {"triangles", GL_TRIANGLES}, {"tri_strip", GL_TRIANGLE_STRIP},
    {"tri_fan", GL_TRIANGLE_FAN},  {"quads", GL_QUADS},         {"quad_strip", GL_QUAD_STRIP},
    {"polygon", GL_POLYGON},       {"quad_grid", GL_QUAD_STRIP}, {"tri_grid", GL_TRIANGLE_STRIP},
};

void m_shapeprim(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // A missing or non-symbol argument becomes a name that matches no row, and so selects the
    // default below.
    const char *s = argc > 0 && argv[0].a_type == A_SYM && argv[0].a_w.w_sym ? argv[0].a_w.w_sym->s_name : "";
    // Unknown names fall back to quad strips, the form in which the shapes order their vertices;
    // an earlier choice is not kept.
    GLenum prim = GL_QUAD_STRIP;
    for (const Named &e : kShapePrims)
        if (std::strcmp(e.name, s) == 0) prim = e.value;
    x->shapeprim = (t_int32)prim;
}

// ---- Points, lines, triangles, quadrilaterals. ----

void m_point(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const double p[3] = {fl(argc, argv, 0, 0), fl(argc, argv, 1, 0), fl(argc, argv, 2, 0)};
    // OpenGL does not allow glBegin inside another glBegin, so an open primitive has to be closed
    // first. If that fails, nothing is drawn and the pen stays.
    if (!sketch_glend(x)) return;
    glBegin(GL_POINTS);
    vertex(p[0], p[1], p[2]);
    glEnd();
    set_pen(x, p[0], p[1], p[2]);
}

// Expects the caller to have passed sketch_glend already. It moves the pen to b, which lets
// successive lineto messages form a connected path.
void segment(t_sketch *x, const double a[3], const double b[3]) {
    glBegin(GL_LINES);
    vertex(a[0], a[1], a[2]);
    vertex(b[0], b[1], b[2]);
    glEnd();
    set_pen(x, b[0], b[1], b[2]);
}

void m_line(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const double a[3] = {x->pen[0], x->pen[1], x->pen[2]};
    const double b[3] = {a[0] + fl(argc, argv, 0, 0), a[1] + fl(argc, argv, 1, 0), a[2] + fl(argc, argv, 2, 0)};
    if (sketch_glend(x)) segment(x, a, b);
}

void m_lineto(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // The start is copied out of the pen before drawing, since segment overwrites the pen with the
    // end point.
    const double a[3] = {x->pen[0], x->pen[1], x->pen[2]};
    const double b[3] = {fl(argc, argv, 0, 0), fl(argc, argv, 1, 0), fl(argc, argv, 2, 0)};
    if (sketch_glend(x)) segment(x, a, b);
}

// Takes both ends from the arguments and ignores the pen as a start, yet still leaves it at the
// second end.
void m_linesegment(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    double p[6];
    for (int i = 0; i < 6; i++) p[i] = fl(argc, argv, i, 0);
    if (sketch_glend(x)) segment(x, p, p + 3);
}

// (Q - P) x (R - Q), of unit length unless it is zero.
void face_normal(const double *P, const double *Q, const double *R, double n[3]) {
    const double u[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    const double v[3] = {R[0] - Q[0], R[1] - Q[1], R[2] - Q[2]};
    // With P = (0, 0, 0), Q = (1, 0, 0) and R = (1, 1, 0), u is (1, 0, 0), v is (0, 1, 0) and the
    // normal is (0, 0, 1): counter-clockwise corners face the viewer.
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Points on one line, or coinciding points, give a zero vector; it is left as it is instead of
    // being divided by zero.
    if (len != 0)
        for (int i = 0; i < 3; i++) n[i] /= len;
}

// Shared by the filled and framed forms, which differ in the primitive alone. A line loop closes
// itself, so the three corners suffice for both.
void triangle(t_sketch *x, long argc, t_atom *argv, GLenum prim) {
    double p[9];
    for (int i = 0; i < 9; i++) p[i] = fl(argc, argv, i, 0);
    if (!sketch_glend(x)) return;
    double n[3];
    // One normal serves the whole face. Starting from the third corner keeps the cyclic order, so
    // the direction is the same as for corners 0, 1, 2.
    face_normal(p + 6, p, p + 3, n);
    glBegin(prim);
    for (int v = 0; v < 3; v++) {
        // With automatic normals off, the normal set earlier in the OpenGL state stays in force.
        if (x->autonormals) normal(n[0], n[1], n[2]);
        vertex(p[3 * v], p[3 * v + 1], p[3 * v + 2]);
    }
    glEnd();
    set_pen(x, p[6], p[7], p[8]);
}

void m_tri(t_sketch *x, t_symbol *, long argc, t_atom *argv) { triangle(x, argc, argv, GL_TRIANGLES); }
void m_frametri(t_sketch *x, t_symbol *, long argc, t_atom *argv) { triangle(x, argc, argv, GL_LINE_LOOP); }

void quadrilateral(t_sketch *x, long argc, t_atom *argv, GLenum prim) {
    double p[12];
    for (int i = 0; i < 12; i++) p[i] = fl(argc, argv, i, 0);
    if (!sketch_glend(x)) return;
    glBegin(prim);
    for (int v = 0; v < 4; v++) {
        // Each corner's normal comes from its neighbours: P(v-1), P(v), P(v+1).
        double n[3];
        // Adding 3 modulo 4 steps back by one without going negative, so corner 0 uses corners 3,
        // 0 and 1. For a flat convex shape the four normals agree; for a bent one they differ and
        // the lighting blends between them.
        face_normal(p + 3 * ((v + 3) % 4), p + 3 * v, p + 3 * ((v + 1) % 4), n);
        if (x->autonormals) normal(n[0], n[1], n[2]);
        vertex(p[3 * v], p[3 * v + 1], p[3 * v + 2]);
    }
    glEnd();
    set_pen(x, p[9], p[10], p[11]);
}

void m_quad(t_sketch *x, t_symbol *, long argc, t_atom *argv) { quadrilateral(x, argc, argv, GL_QUADS); }
void m_framequad(t_sketch *x, t_symbol *, long argc, t_atom *argv) { quadrilateral(x, argc, argv, GL_LINE_LOOP); }

// ---- Shapes placed at the pen. ----

// Closes an open primitive, then moves the model-view matrix to the pen and
// turns it by the shape orientation; the matrix is put back when it ends.
struct Placed {
    bool ok;
    explicit Placed(t_sketch *x) : ok(sketch_glend(x)) {
        if (!ok) return;
        glMatrixMode(GL_MODELVIEW);
        // The push is matched by the pop in the destructor, which acts on the current matrix mode;
        // shapes must therefore not switch modes while this object lives.
        glPushMatrix();
        glTranslatef(x->pen[0], x->pen[1], x->pen[2]);
        // OpenGL applies the last call to the vertices first: a shape is turned about z, then y,
        // then x, and then moved to the pen.
        glRotatef(x->shapeorient[0], 1, 0, 0);
        glRotatef(x->shapeorient[1], 0, 1, 0);
        glRotatef(x->shapeorient[2], 0, 0, 1);
    }
    ~Placed() {
        // If the constructor stopped early nothing was pushed, and popping would remove a matrix
        // that belongs to someone else.
        if (ok) glPopMatrix();
    }
    Placed(const Placed &) = delete;
    Placed &operator=(const Placed &) = delete;
};

// Draws the arc in the xy plane around the pen with n steps and n + 1 points. An end below the
// start gives a negative step and runs the other way round.
void ellipse_arc(t_sketch *x, double rx, double ry, double start, double end, bool filled) {
    Placed pl(x);
    if (!pl.ok) return;
    const int n = s0(x);
    // A full circle with 20 slices advances by 18 degrees per step.
    const double step = (rad(end) - rad(start)) / n;
    // The outline is a strip and not a loop, so a partial arc stays open; a full circle closes
    // because its last point falls on the first, up to rounding.
    glBegin(filled ? GL_TRIANGLE_FAN : GL_LINE_STRIP);
    if (filled) {
        if (x->autonormals) normal(0, 0, 1);
        // The fan's centre comes first, which makes a partial arc a pie slice.
        vertex(0, 0, 0);
    }
    double a = rad(start);
    for (int j = 0; j <= n; j++, a += step) {
        if (x->autonormals) normal(0, 0, 1);
        vertex(rx * std::cos(a), ry * std::sin(a), 0);
    }
    glEnd();
}

void m_circle(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // One radius serves both axes; the angles that follow default to a full turn.
    const double r = fl(argc, argv, 0, 1);
    ellipse_arc(x, r, r, fl(argc, argv, 1, 0), fl(argc, argv, 2, 360), true);
}
void m_framecircle(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const double r = fl(argc, argv, 0, 1);
    ellipse_arc(x, r, r, fl(argc, argv, 1, 0), fl(argc, argv, 2, 360), false);
}
void ellipse(t_sketch *x, long argc, t_atom *argv, bool filled) {
    // The second radius defaults to the first, so a single number draws a circle.
    const double rx = fl(argc, argv, 0, 1), ry = fl(argc, argv, 1, rx);
    ellipse_arc(x, rx, ry, fl(argc, argv, 2, 0), fl(argc, argv, 3, 360), filled);
}
void m_ellipse(t_sketch *x, t_symbol *, long argc, t_atom *argv) { ellipse(x, argc, argv, true); }
void m_frameellipse(t_sketch *x, t_symbol *, long argc, t_atom *argv) { ellipse(x, argc, argv, false); }

// Draws m bands from the +z pole downwards, each a strip with n + 1 vertex pairs. Latitude is
// measured from the pole: 0 is +z, 90 the equator and 180 is -z. Partial ranges leave the shell
// open.
void m_sphere(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const double r = fl(argc, argv, 0, 1);
    const double lon0 = fl(argc, argv, 1, 0), lon1 = fl(argc, argv, 2, 360);
    const double lat0 = fl(argc, argv, 3, 0), lat1 = fl(argc, argv, 4, 180);
    Placed pl(x);
    if (!pl.ok) return;
    const int n = s0(x), m = s1(x);
    const double dlon = (rad(lon1) - rad(lon0)) / n;
    const double dlat = (lat1 * kPi / 180 - lat0 * kPi / 180) / m;
    double phi = lat0 * kPi / 180;
    for (int j = 0; j < m; j++) {
        // The lower edge of this band is reused as the upper edge of the next, so neighbouring
        // bands meet on identical values and show no cracks.
        const double phi2 = phi + dlat;
        glBegin((GLenum)x->shapeprim);
        double th = rad(lon0);
        for (int l = 0; l <= n; l++, th += dlon) {
            const double c = std::cos(th), s = std::sin(th);
            // On a unit sphere the position is also the normal, so the vertex is just this vector
            // times r.
            double nx = std::sin(phi) * c, ny = std::sin(phi) * s, nz = std::cos(phi);
            normal(nx, ny, nz);
            // Texture coordinates count slices, not degrees, so a partial sphere still shows the
            // whole texture.
            tex((double)l / n, (double)j / m);
            vertex(r * nx, r * ny, r * nz);
            nx = std::sin(phi2) * c;
            ny = std::sin(phi2) * s;
            nz = std::cos(phi2);
            normal(nx, ny, nz);
            tex((double)l / n, (double)(j + 1) / m);
            vertex(r * nx, r * ny, r * nz);
        }
        glEnd();
        phi = phi2;
    }
}

void m_cylinder(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // The second radius defaults to the first and gives a straight cylinder; different values give
    // a cone section. No end caps are drawn.
    const double r1 = fl(argc, argv, 0, 1), r2 = fl(argc, argv, 1, r1);
    const double h = std::fabs(fl(argc, argv, 2, 1));
    const double a0 = fl(argc, argv, 3, 0), a1 = fl(argc, argv, 4, 360);
    Placed pl(x);
    if (!pl.ok) return;
    const int n = s0(x), m = s1(x);
    const double t = r1 > r2 ? 1 - r2 / r1 : r1 < r2 ? r1 / r2 - 1 : 0;
    // The height argument is half the full height: z runs from h down to -h, so the default of 1
    // gives a body 2 units tall. The step is negative for that reason.
    const double dz = -2 * h / m, da = (rad(a1) - rad(a0)) / n;
    double z = h;
    for (int j = 0; j < m; j++) {
        const double z2 = z + dz;
        const double f = (double)j / m, g = (double)(j + 1) / m;
        // Radii are interpolated from r1 at the top to r2 at the bottom. With 2 and 1 over four
        // bands, the second band goes from 1.75 to 1.5.
        const double rho = (1 - f) * r1 + f * r2, sigma = (1 - g) * r1 + g * r2;
        glBegin((GLenum)x->shapeprim);
        double a = rad(a0);
        for (int l = 0; l <= n; l++, a += da) {
            const double c = std::cos(a), s = std::sin(a);
            normal(c, s, t);
            tex((double)l / n, f);
            vertex(rho * c, rho * s, z);
            normal(c, s, t);
            tex((double)l / n, g);
            vertex(sigma * c, sigma * s, z2);
        }
        glEnd();
        z = z2;
    }
}

// Arguments are the ring radius, the tube radius, the tube's angle range and then the ring's
// range. The first slice count divides the tube and the second the ring; one strip is drawn per
// ring step.
void m_torus(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const double R = fl(argc, argv, 0, 1), r = fl(argc, argv, 1, 0.25);
    const double tube0 = fl(argc, argv, 2, 0), tube1 = fl(argc, argv, 3, 360);
    const double ring0 = fl(argc, argv, 4, 0), ring1 = fl(argc, argv, 5, 360);
    Placed pl(x);
    if (!pl.ok) return;
    const int n = s0(x), m = s1(x);
    const double dth = (rad(ring1) - rad(ring0)) / m, dph = (rad(tube1) - rad(tube0)) / n;
    double th = rad(ring0);
    for (int j = 0; j < m; j++) {
        const double th2 = th + dth;
        glBegin((GLenum)x->shapeprim);
        double ph = rad(tube0);
        for (int l = 0; l <= n; l++, ph += dph) {
            // rho is the distance from the z axis: with the defaults it is 1.25 on the outside of
            // the tube (ph = 0) and 0.75 on the inside (ph = 180 degrees).
            const double cp = std::cos(ph), sp = std::sin(ph), rho = R + r * cp;
            // The tube's own direction, without the ring radius, gives a normal that is already of
            // unit length.
            normal(std::cos(th) * cp, std::sin(th) * cp, sp);
            tex((double)l / n, (double)j / m);
            vertex(rho * std::cos(th), rho * std::sin(th), r * sp);
            normal(std::cos(th2) * cp, std::sin(th2) * cp, sp);
            tex((double)l / n, (double)(j + 1) / m);
            vertex(rho * std::cos(th2), rho * std::sin(th2), r * sp);
        }
        glEnd();
        th = th2;
    }
}

void m_cube(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Sizes are half extents, so 1 spans -1 .. 1. The second and third default to the first.
    const double sx = fl(argc, argv, 0, 1), sy = fl(argc, argv, 1, sx), sz = fl(argc, argv, 2, sx);
    Placed pl(x);
    if (!pl.ok) return;
    // Each face is cut into k by k cells, where k is half the first slice count: 20 gives 10. A
    // count of 1 gives 0 and draws nothing, which also keeps the division below valid.
    const int k = x->shapeslice[0] / 2;
    if (k < 1) return;
    const double c = 1.0 / k;
    for (int face = 0; face < 6; face++) {
        for (int j = 0; j < k; j++) {
            glBegin((GLenum)x->shapeprim);
            for (int l = 0; l <= k; l++) {
                // Runs from -1 to 1 along the strip; with k = 2 the values are -1, 0 and 1.
                const double a = 2 * l * c - 1;
                for (int row = 0; row < 2; row++) {
                    const double b = 2 * (j + row) * c - 1;
                    double p[3], nn[3];
                    // Opposite faces run a in opposite directions, so that with quad strips and
                    // positive sizes the corners appear counter-clockwise from outside on all six
                    // faces. Flipping one sign would turn that face inside out.
                    switch (face) {
                    case 0: nn[0] = 0, nn[1] = 0, nn[2] = 1, p[0] = -a * sx, p[1] = b * sy, p[2] = sz; break;
                    case 1: nn[0] = 0, nn[1] = 0, nn[2] = -1, p[0] = a * sx, p[1] = b * sy, p[2] = -sz; break;
                    case 2: nn[0] = 0, nn[1] = -1, nn[2] = 0, p[0] = -a * sx, p[1] = -sy, p[2] = b * sz; break;
                    case 3: nn[0] = 0, nn[1] = 1, nn[2] = 0, p[0] = a * sx, p[1] = sy, p[2] = b * sz; break;
                    case 4: nn[0] = -1, nn[1] = 0, nn[2] = 0, p[0] = -sx, p[1] = a * sy, p[2] = b * sz; break;
                    default: nn[0] = 1, nn[1] = 0, nn[2] = 0, p[0] = sx, p[1] = -a * sy, p[2] = b * sz; break;
                    }
                    normal(nn[0], nn[1], nn[2]);
                    // The whole texture is repeated on each of the six faces.
                    tex(l * c, (j + row) * c);
                    vertex(p[0], p[1], p[2]);
                }
            }
            glEnd();
        }
    }
}

void m_plane(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // a and c are half the widths of the top and bottom edges, b and d half the heights of the
    // left and right edges. "plane 2" is a square from -2 to 2, and "plane 1 1 0.5" a trapezoid
    // with a bottom edge half as wide as its top.
    const double a = fl(argc, argv, 0, 1), b = fl(argc, argv, 1, a), c = fl(argc, argv, 2, a),
                 d = fl(argc, argv, 3, b);
    Placed pl(x);
    if (!pl.ok) return;
    const int n = s0(x), m = s1(x);
    // Corners at (u, v) = (0, 0), (0, 1), (1, 0), (1, 1).
    const double P[4][2] = {{-a, b}, {-c, -b}, {a, d}, {c, -d}};
    auto at = [&](double u, double v) {
        // The four weights add up to 1. At u = 0, v = 0 only the top-left corner counts; at u = v
        // = 0.5 each corner counts a quarter.
        const double w00 = (1 - u) * (1 - v), w01 = (1 - u) * v, w10 = u * (1 - v), w11 = u * v;
        vertex(w00 * P[0][0] + w01 * P[1][0] + w10 * P[2][0] + w11 * P[3][0],
               w00 * P[0][1] + w01 * P[1][1] + w10 * P[2][1] + w11 * P[3][1], 0);
    };
    for (int j = 0; j < m; j++) {
        glBegin((GLenum)x->shapeprim);
        for (int l = 0; l <= n; l++) {
            const double u = (double)l / n, v = (double)j / m, v2 = (double)(j + 1) / m;
            normal(0, 0, 1);
            tex(u, v);
            at(u, v);
            normal(0, 0, 1);
            tex(u, v2);
            at(u, v2);
        }
        glEnd();
    }
}

// Builds the shape from nine regions that meet without overlapping: four corner fans, four edge
// strips and a centre grid. The edges and the centre use the same slice counts, so their shared
// borders have matching vertices.
void m_roundedplane(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    double rho = fl(argc, argv, 0, 0.1);
    const double W = fl(argc, argv, 1, 1), H = fl(argc, argv, 2, W);
    Placed pl(x);
    if (!pl.ok) return;
    // Here the first count divides the width and the second the height, with the letters the other
    // way round from the shapes above.
    const int n = s1(x), m = s0(x);
    if (rho < 0) rho = 0;
    // The radius cannot exceed half the width or height, otherwise the inner rectangle would turn
    // inside out. At equality a side of that rectangle shrinks to zero.
    if (W >= 0 && W < rho) rho = W;
    if (H >= 0 && H < rho) rho = H;
    // Borders of the inner rectangle, whose corners are the arc centres. With radius 0.1 and W = H
    // = 1 they lie at -0.9 and 0.9, and the rounded rim reaches -1 and 1.
    const double L = rho - W, R = W - rho, T = H - rho, B = rho - H;
    // In texture space the inner rectangle is 1 wide with a margin of rho on either side; k scales
    // that total to 1. A radius of 0.1 puts the inner part between about 0.083 and 0.917.
    const double k = 1 / (2 * rho + 1);
    auto v = [](double px, double py, double s, double t) {
        normal(0, 0, 1);
        tex(s, t);
        vertex(px, py, 0);
    };
    // A quarter turn takes 2 * n steps, since 2n * pi / (4n) = pi / 2.
    const double step = kPi / (4 * n);
    // A corner: a fan from its centre along a quarter arc; `tx`/`ty` give
    // the texture coordinates of the arc point at angle a.
    auto corner = [&](double cx, double cy, double cs, double ct, double a0, auto tx, auto ty) {
        glBegin(GL_TRIANGLE_FAN);
        v(cx, cy, cs, ct);
        double a = a0;
        // The angle decreases, so the arc runs clockwise. The corners start at pi, pi / 2, 0 and
        // -pi / 2, each where the previous one ended.
        for (int i = 0; i <= 2 * n; i++, a -= step)
            v(cx + rho * std::cos(a), cy + rho * std::sin(a), tx(a), ty(a));
        glEnd();
    };
    const GLenum strip = (GLenum)x->shapeprim;
    // Top-left corner.
    corner(L, T, rho * k, rho * k, kPi, [&](double a) { return (rho + rho * std::cos(a)) * k; },
           [&](double a) { return (rho - rho * std::sin(a)) * k; });
    // Top edge.
    glBegin(strip);
    for (int j = 0; j <= m; j++) {
        // The edge pieces run clockwise around the shape as well; this one goes from left to
        // right.
        const double f = (double)j / m, px = L + (R - L) * f;
        v(px, T, (rho + f) * k, rho * k);
        v(px, T + rho, (rho + f) * k, 0);
    }
    glEnd();
    // Top-right corner.
    corner(R, T, (rho + 1) * k, rho * k, kPi / 2, [&](double a) { return (rho + rho * std::cos(a) + 1) * k; },
           [&](double a) { return (rho - rho * std::sin(a)) * k; });
    // Right edge.
    glBegin(strip);
    for (int j = 0; j <= n; j++) {
        // Runs from top to bottom, in as many steps as the centre has rows.
        const double f = (double)j / n, py = T + (B - T) * f;
        v(R, py, (rho + 1) * k, (f + rho) * k);
        v(R + rho, py, (2 * rho + 1) * k, (f + rho) * k);
    }
    glEnd();
    // Bottom-right corner.
    corner(R, B, (rho + 1) * k, (rho + 1) * k, 0, [&](double a) { return (rho + rho * std::cos(a) + 1) * k; },
           [&](double a) { return (1 - rho * std::sin(a) + rho) * k; });
    // Bottom edge.
    glBegin(strip);
    for (int j = 0; j <= m; j++) {
        // Runs from right to left, which is why the texture coordinate falls with f, as 1 - f.
        const double f = (double)j / m, px = R + (L - R) * f;
        v(px, B, (rho + 1 - f) * k, (rho + 1) * k);
        v(px, B - rho, (rho + 1 - f) * k, (2 * rho + 1) * k);
    }
    glEnd();
    // Bottom-left corner.
    corner(L, B, rho * k, (rho + 1) * k, -kPi / 2, [&](double a) { return (rho + rho * std::cos(a)) * k; },
           [&](double a) { return (1 - rho * std::sin(a) + rho) * k; });
    // Left edge.
    glBegin(strip);
    for (int j = 0; j <= n; j++) {
        // Runs upwards from bottom to top, again with a falling texture coordinate.
        const double f = (double)j / n, py = B + (T - B) * f;
        v(L, py, rho * k, (1 - f + rho) * k);
        v(L - rho, py, 0, (1 - f + rho) * k);
    }
    glEnd();
    // Centre.
    for (int j = 0; j < n; j++) {
        glBegin(strip);
        for (int l = 0; l <= m; l++) {
            // v0 and v1 are the upper and lower borders of this row. They are computed from j each
            // time, so the lower border of one row equals the upper border of the next.
            const double u = (double)l / m, v0 = (double)j / n, v1 = (double)(j + 1) / n;
            v(L + (R - L) * u, T + (B - T) * v0, (rho + u) * k, (v0 + rho) * k);
            v(L + (R - L) * u, T + (B - T) * v1, (rho + u) * k, (v1 + rho) * k);
        }
        glEnd();
    }
}

// Every handler in the table must have this shape, because registration casts the type away and
// A_GIMME calls it with a symbol, a count and an atom array.
typedef void (*gimme_fn)(t_sketch *, t_symbol *, long, t_atom *);
struct Entry {
    const char *name;
    gimme_fn fn;
};
// Adding a message takes one handler and one row here; the registration loop picks it up.
const Entry kMessages[] = {
    {"move", m_move},
    {"moveto", m_moveto},
    {"shapeorient", m_shapeorient},
    {"shapeslice", m_shapeslice},
    {"shapeprim", m_shapeprim},
    {"point", m_point},
    {"line", m_line},
    {"lineto", m_lineto},
    {"linesegment", m_linesegment},
    {"tri", m_tri},
    {"frametri", m_frametri},
    {"quad", m_quad},
    {"framequad", m_framequad},
    {"circle", m_circle},
    {"framecircle", m_framecircle},
    {"ellipse", m_ellipse},
    {"frameellipse", m_frameellipse},
    {"sphere", m_sphere},
    {"cylinder", m_cylinder},
    {"torus", m_torus},
    {"cube", m_cube},
    {"plane", m_plane},
    {"roundedplane", m_roundedplane},
};

} // namespace

// Needs a class that is still being set up by the caller; it adds messages to it and does not
// register it.
void sketch_shape_addmethods(t_class *c) {
    for (const Entry &e : kMessages) class_addmethod(c, M(e.fn), e.name, A_GIMME, 0);
}
