// The projection helpers of the drawing service: projecting and
// unprojecting points through the model-view and projection matrices, and
// the perspective and camera matrices, in OpenGL's column-major order.
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include <GL/gl.h>

#include <cmath>

namespace sketchglu {

namespace {

// Column-major: m[12] to m[14] hold the translation. out must not be the same array as in, which
// is read again for each row.
void mul_vec(const double m[16], const double in[4], double out[4]) {
    for (int i = 0; i < 4; i++) out[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2] + m[12 + i] * in[3];
}

// r = a * b, so b acts on a point first. r must be separate from both inputs.
void mul_mat(const double a[16], const double b[16], double r[16]) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += a[k * 4 + i] * b[j * 4 + k];
            r[j * 4 + i] = s;
        }
}

// The inverse of a 4 x 4 matrix by Gauss-Jordan elimination with partial
// pivoting; false when it is singular.
bool invert(const double m[16], double out[16]) {
    // Each row holds the matrix on the left and the identity on the right; reducing the left half
    // to the identity turns the right half into the inverse.
    double a[4][8];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; c++) {
        int p = c;
        for (int r = c + 1; r < 4; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        // p marks the largest entry left in the column, so an exact 0 means no pivot exists.
        // Nearly singular matrices still pass.
        if (a[p][c] == 0 || !std::isfinite(a[p][c])) return false;
        if (p != c)
            for (int k = 0; k < 8; k++) std::swap(a[p][k], a[c][k]);
        // Copied first, because the loop overwrites a[c][c] itself; f below is saved for the same
        // reason.
        double d = a[c][c];
        for (int k = 0; k < 8; k++) a[c][k] /= d;
        for (int r = 0; r < 4; r++) {
            if (r == c) continue;
            double f = a[r][c];
            for (int k = 0; k < 8; k++) a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out[c * 4 + r] = a[r][c + 4];
    return true;
}

} // namespace

bool project(double ox, double oy, double oz, const double model[16], const double proj[16], const int vp[4],
             double *wx, double *wy, double *wz) {
    double in[4] = {ox, oy, oz, 1}, eye[4], clip[4];
    mul_vec(model, in, eye);
    mul_vec(proj, eye, clip);
    // w = 0 has no finite projection; the outputs are then left unwritten. Otherwise clip x 0.5 in
    // a viewport {0, 0, 640, 480} gives wx = 1.5 * 640 / 2 = 480.
    if (clip[3] == 0) return false;
    for (int i = 0; i < 3; i++) clip[i] /= clip[3];
    *wx = vp[0] + (1 + clip[0]) * vp[2] / 2;
    *wy = vp[1] + (1 + clip[1]) * vp[3] / 2;
    *wz = (1 + clip[2]) / 2;
    return true;
}

bool unproject(double wx, double wy, double wz, const double model[16], const double proj[16], const int vp[4],
               double *ox, double *oy, double *oz) {
    double pm[16], inv[16];
    mul_mat(proj, model, pm);
    if (!invert(pm, inv) || vp[2] == 0 || vp[3] == 0) return false;
    // Reverses the viewport step of project: wx 480 in a 640 wide viewport gives 960 / 640 - 1 =
    // 0.5.
    double in[4] = {(wx - vp[0]) * 2 / vp[2] - 1, (wy - vp[1]) * 2 / vp[3] - 1, 2 * wz - 1, 1}, out[4];
    mul_vec(inv, in, out);
    if (out[3] == 0) return false;
    *ox = out[0] / out[3];
    *oy = out[1] / out[3];
    *oz = out[2] / out[3];
    return true;
}

void perspective(double fovy, double aspect, double znear, double zfar) {
    // Half the angle in radians, hence 360: 90 degrees gives tan 45 and f = 1. An angle of 0 makes
    // f infinite and is dropped below.
    double f = 1 / std::tan(fovy * M_PI / 360), depth = znear - zfar;
    if (aspect == 0 || depth == 0 || !std::isfinite(f)) return;
    const double m[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (zfar + znear) / depth, -1,
                          0, 0, 2 * zfar * znear / depth, 0};
    glMultMatrixd(m);
}

void lookat(double ex, double ey, double ez, double cx, double cy, double cz, double ux, double uy, double uz) {
    double f[3] = {cx - ex, cy - ey, cz - ez};
    double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (fl == 0) return;
    for (double &v : f) v /= fl;
    double s[3] = {f[1] * uz - f[2] * uy, f[2] * ux - f[0] * uz, f[0] * uy - f[1] * ux};
    double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Zero when the up vector is zero or parallel to the view direction, which leaves no sideways
    // axis.
    if (sl == 0) return;
    for (double &v : s) v /= sl;
    double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    const double m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    glMultMatrixd(m);
    // Issued after the rotation, so points are moved first. Eye (0, 0, 5) looking at the origin
    // with up y gives an identity rotation, and the origin lands at z = -5.
    glTranslated(-ex, -ey, -ez);
}

} // namespace sketchglu
