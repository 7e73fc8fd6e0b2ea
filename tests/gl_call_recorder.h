// A recorder of OpenGL calls for the drawing service's tests.  The kernel
// reaches each OpenGL function through a slot of its loader; the recorder
// points the slots of the functions below at its own entry points, which
// note the name and arguments while recording is on and hand the call on to
// the renderer.  Include this header in exactly one file of a test program.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "jpatcherlib/graphics/glloader.h"

#include <cstring>
#include <string>
#include <vector>

namespace glrec {

struct Call {
    std::string fn;
    std::vector<double> a;
};

inline std::vector<Call> &calls() {
    static std::vector<Call> c;
    return c;
}
inline bool &on() {
    static bool b = false;
    return b;
}
inline void note(const char *fn, std::vector<double> a) {
    if (on()) calls().push_back({fn, std::move(a)});
}

// The recorded functions: name, the recorder's entry, where the renderer's
// function is kept.
struct Hook {
    const char *name;
    void *entry;
    void **real;
};
inline std::vector<Hook> &hooks() {
    static std::vector<Hook> h;
    return h;
}
struct Registered {
    Registered(const char *name, void *entry, void **real) { hooks().push_back({name, entry, real}); }
};
inline void install() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const Hook &h : hooks()) *h.real = zam_glloader::replace(h.name, h.entry);
}

// Records while it exists.
struct Recording {
    Recording() {
        install();
        calls().clear();
        on() = true;
    }
    ~Recording() { on() = false; }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;
    // The calls of one function, in order.
    std::vector<Call> of(const char *fn) const {
        std::vector<Call> out;
        for (const Call &c : calls())
            if (c.fn == fn) out.push_back(c);
        return out;
    }
    // The names of the calls, leaving out those of `skip`.
    std::vector<std::string> names(std::vector<std::string> skip = {}) const {
        std::vector<std::string> out;
        for (const Call &c : calls()) {
            bool drop = false;
            for (const std::string &s : skip) drop = drop || s == c.fn;
            if (!drop) out.push_back(c.fn);
        }
        return out;
    }
};

// What glBegin .. glEnd drew: the primitive and, per vertex, its position
// and the normal, texture coordinate and colour current at that moment.
struct Vertex {
    double p[3], n[3], t[2], c[4];
};
struct Prim {
    double mode;
    std::vector<Vertex> v;
};

inline std::vector<Prim> prims() {
    std::vector<Prim> out;
    Vertex cur = {{0, 0, 0}, {0, 0, 1}, {0, 0}, {1, 1, 1, 1}};
    bool open = false;
    for (const Call &c : calls()) {
        if (c.fn == "glBegin") {
            out.push_back({c.a[0], {}});
            open = true;
        } else if (c.fn == "glEnd") {
            open = false;
        } else if (c.fn == "glNormal3f") {
            for (int i = 0; i < 3; i++) cur.n[i] = c.a[i];
        } else if (c.fn == "glTexCoord2f") {
            cur.t[0] = c.a[0];
            cur.t[1] = c.a[1];
        } else if (c.fn == "glColor4f" || c.fn == "glColor3f") {
            for (size_t i = 0; i < 4; i++) cur.c[i] = i < c.a.size() ? c.a[i] : 1;
        } else if (c.fn == "glVertex3f" && open) {
            for (int i = 0; i < 3; i++) cur.p[i] = c.a[i];
            out.back().v.push_back(cur);
        }
    }
    return out;
}

inline std::vector<double> vec(const GLfloat *v, int n) { return std::vector<double>(v, v + n); }
inline std::vector<double> vecd(const GLdouble *v, int n) { return std::vector<double>(v, v + n); }

} // namespace glrec

// One recorded entry point: name, parameter list, argument list, the
// recorded values.
#define GLREC_ENTRY(name, params, args, ...)                                                                           \
    namespace glrec_entries {                                                                                          \
    using name##_fn = void(GLAPIENTRY *) params;                                                                       \
    inline void *name##_real = nullptr;                                                                                \
    inline void GLAPIENTRY name##_rec params {                                                                         \
        glrec::note(#name, __VA_ARGS__);                                                                               \
        reinterpret_cast<name##_fn>(name##_real) args;                                                                 \
    }                                                                                                                  \
    inline glrec::Registered name##_reg{#name, reinterpret_cast<void *>(&name##_rec), &name##_real};                   \
    }

GLREC_ENTRY(glBegin, (GLenum m), (m), {(double)m})
GLREC_ENTRY(glEnd, (void), (), {})
GLREC_ENTRY(glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), {x, y, z})
GLREC_ENTRY(glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), {x, y, z})
GLREC_ENTRY(glTexCoord2f, (GLfloat s, GLfloat t), (s, t), {s, t})
GLREC_ENTRY(glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b), {r, g, b})
GLREC_ENTRY(glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), {r, g, b, a})
GLREC_ENTRY(glMaterialfv, (GLenum f, GLenum p, const GLfloat *v), (f, p, v),
            {(double)f, (double)p, v[0], v[1], v[2], v[3]})
GLREC_ENTRY(glClear, (GLbitfield b), (b), {(double)b})
GLREC_ENTRY(glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a), {r, g, b, a})
GLREC_ENTRY(glClearDepth, (GLclampd d), (d), {d})
GLREC_ENTRY(glEnable, (GLenum c), (c), {(double)c})
GLREC_ENTRY(glDisable, (GLenum c), (c), {(double)c})
GLREC_ENTRY(glBlendFunc, (GLenum s, GLenum d), (s, d), {(double)s, (double)d})
GLREC_ENTRY(glClipPlane, (GLenum p, const GLdouble *e), (p, e), {(double)p, e[0], e[1], e[2], e[3]})
GLREC_ENTRY(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a),
            {(double)r, (double)g, (double)b, (double)a})
GLREC_ENTRY(glColorMaterial, (GLenum f, GLenum m), (f, m), {(double)f, (double)m})
GLREC_ENTRY(glCullFace, (GLenum f), (f), {(double)f})
GLREC_ENTRY(glDepthMask, (GLboolean f), (f), {(double)f})
GLREC_ENTRY(glDepthRange, (GLclampd n, GLclampd f), (n, f), {n, f})
GLREC_ENTRY(glEdgeFlag, (GLboolean f), (f), {(double)f})
GLREC_ENTRY(glFinish, (void), (), {})
GLREC_ENTRY(glFlush, (void), (), {})
GLREC_ENTRY(glFogi, (GLenum p, GLint v), (p, v), {(double)p, (double)v})
GLREC_ENTRY(glFogf, (GLenum p, GLfloat v), (p, v), {(double)p, v})
GLREC_ENTRY(glFrustum, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), (l, r, b, t, n, f),
            {l, r, b, t, n, f})
GLREC_ENTRY(glHint, (GLenum t, GLenum m), (t, m), {(double)t, (double)m})
GLREC_ENTRY(glLightfv, (GLenum l, GLenum p, const GLfloat *v), (l, p, v),
            {(double)l, (double)p, v[0], v[1], v[2], v[3]})
GLREC_ENTRY(glLightModelfv, (GLenum p, const GLfloat *v), (p, v), {(double)p, v[0], v[1], v[2], v[3]})
GLREC_ENTRY(glLineStipple, (GLint f, GLushort p), (f, p), {(double)f, (double)p})
GLREC_ENTRY(glLineWidth, (GLfloat w), (w), {w})
GLREC_ENTRY(glLoadIdentity, (void), (), {})
GLREC_ENTRY(glLoadMatrixd, (const GLdouble *m), (m), glrec::vecd(m, 16))
GLREC_ENTRY(glMultMatrixd, (const GLdouble *m), (m), glrec::vecd(m, 16))
GLREC_ENTRY(glLogicOp, (GLenum o), (o), {(double)o})
GLREC_ENTRY(glMatrixMode, (GLenum m), (m), {(double)m})
GLREC_ENTRY(glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), (l, r, b, t, n, f),
            {l, r, b, t, n, f})
GLREC_ENTRY(glPointSize, (GLfloat s), (s), {s})
GLREC_ENTRY(glPolygonMode, (GLenum f, GLenum m), (f, m), {(double)f, (double)m})
GLREC_ENTRY(glPolygonOffset, (GLfloat f, GLfloat u), (f, u), {f, u})
GLREC_ENTRY(glPushAttrib, (GLbitfield m), (m), {(double)m})
GLREC_ENTRY(glPopAttrib, (void), (), {})
GLREC_ENTRY(glPushMatrix, (void), (), {})
GLREC_ENTRY(glPopMatrix, (void), (), {})
GLREC_ENTRY(glRectf, (GLfloat a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d), {a, b, c, d})
GLREC_ENTRY(glRotatef, (GLfloat a, GLfloat x, GLfloat y, GLfloat z), (a, x, y, z), {a, x, y, z})
GLREC_ENTRY(glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), {x, y, z})
GLREC_ENTRY(glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), {x, y, z})
GLREC_ENTRY(glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h),
            {(double)x, (double)y, (double)w, (double)h})
GLREC_ENTRY(glShadeModel, (GLenum m), (m), {(double)m})
GLREC_ENTRY(glTexEnvfv, (GLenum t, GLenum p, const GLfloat *v), (t, p, v),
            {(double)t, (double)p, v[0], v[1], v[2], v[3]})
GLREC_ENTRY(glTexGenfv, (GLenum c, GLenum p, const GLfloat *v), (c, p, v),
            {(double)c, (double)p, v[0], v[1], v[2], v[3]})
GLREC_ENTRY(glTexParameteri, (GLenum t, GLenum p, GLint v), (t, p, v), {(double)t, (double)p, (double)v})
GLREC_ENTRY(glTexParameterfv, (GLenum t, GLenum p, const GLfloat *v), (t, p, v),
            {(double)t, (double)p, v[0], v[1], v[2], v[3]})
GLREC_ENTRY(glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h),
            {(double)x, (double)y, (double)w, (double)h})
