// The OpenGL state messages of "sketch": every name and code table, the
// defaults of missing arguments, the doubling of pixel measures under
// full-scene antialiasing, primitives opened and closed, the colour kept
// for the default modes, and the fog mode OpenGL accepts.  A recorder in
// this program sees each OpenGL call the messages make.
#include "gl_call_recorder.h"
#include "sketch_test_support.h"

#include <string>
#include <vector>

using sketchtest::Arg;
using sketchtest::Sketch;

namespace {

// One row of a table: sending msg with args must make fn be called with the numbers in expect.
// Enums, integers and floats are all held as doubles, so one list covers a whole call, with array
// arguments such as glLightfv's four values laid out after the scalar ones.
struct Case {
    const char *msg;
    std::vector<Arg> args;
    const char *fn;
    std::vector<double> expect;
};

std::string show(const std::vector<double> &v) {
    std::string s;
    for (double d : v) s += std::to_string(d) + " ";
    return s;
}

// Each row is recorded on its own and looks only at calls of its fn, so other OpenGL calls made by
// the same message go unjudged. A failed ASSERT returns from this function and skips the remaining
// rows, while a wrong value is reported and the loop goes on.
void run_cases(const Sketch &s, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        glrec::Recording rec;
        s.send(c.msg, c.args);
        std::vector<glrec::Call> got = rec.of(c.fn);
        ASSERT_EQ(got.size(), 1u) << c.msg << " -> " << c.fn;
        ASSERT_EQ(got[0].a.size(), c.expect.size()) << c.msg;
        // Functions such as glRotatef receive floats, hence a tolerance and not equality. An empty
        // expect, as for glEnd, is settled by the size check alone.
        for (size_t i = 0; i < c.expect.size(); i++)
            EXPECT_NEAR(got[0].a[i], c.expect[i], 1e-6) << c.msg << " arg " << i << ": " << show(got[0].a);
    }
}

} // namespace

// Fallbacks differ between messages: an unknown clear target clears colour and depth and an
// unknown light is light 0, but an unknown gltexgen coordinate or gltexparameter name goes through
// as 0.
TEST(SketchGLTables, NamesAndCodesMapAsTabled) {
    // One Sketch serves all rows, so their order matters. The glend row must follow the glbegin
    // rows, because glend calls glEnd only while a primitive is open, and the last glbegin leaves
    // one open.
    Sketch s;
    // The factors glblendfunc uses for missing arguments, filled in by position: with "one" as the
    // sole argument the source becomes GL_ONE and the destination stays GL_ONE_MINUS_SRC_ALPHA.
    const double SA = GL_SRC_ALPHA, OMSA = GL_ONE_MINUS_SRC_ALPHA;
    // The same number may mean different things: 2 is GL_FRONT for glcullface but GL_POINT as the
    // second argument of glpolygonmode. For glblendfunc 10 still names a factor while 11 gives
    // GL_ZERO. Flags keep their low byte, so gldepthmask 256 gives 0 and gledgeflag 0x101 gives 1;
    // the stipple pattern keeps its low 16 bits, 0x1ABCD becoming 0xABCD. glbegin treats 4 like no
    // argument and opens GL_LINES.
    run_cases(s, {
        {"glbegin", {}, "glBegin", {GL_LINES}},
        {"glbegin", {"tri_strip"}, "glBegin", {GL_TRIANGLE_STRIP}},
        {"glbegin", {"triangle_fan"}, "glBegin", {GL_TRIANGLE_FAN}},
        {"glbegin", {"quad_grid"}, "glBegin", {GL_QUAD_STRIP}},
        {"glbegin", {"tri_grid"}, "glBegin", {GL_TRIANGLE_STRIP}},
        {"glbegin", {"polygon"}, "glBegin", {GL_POLYGON}},
        {"glbegin", {"nonsense"}, "glBegin", {GL_LINES}},
        {"glbegin", {4}, "glBegin", {GL_LINES}},
        {"glend", {}, "glEnd", {}},
        {"glclear", {}, "glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}},
        {"glclear", {"stencil"}, "glClear", {GL_STENCIL_BUFFER_BIT}},
        {"glclear", {"accum"}, "glClear", {GL_ACCUM_BUFFER_BIT}},
        {"glclear", {"other"}, "glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}},
        {"glenable", {"blend"}, "glEnable", {GL_BLEND}},
        {"glenable", {"texture"}, "glEnable", {GL_TEXTURE_2D}},
        {"glenable", {"light7"}, "glEnable", {GL_LIGHT7}},
        {"glenable", {"clip_plane5"}, "glEnable", {GL_CLIP_PLANE5}},
        {"glenable", {"texture_gen_q"}, "glEnable", {GL_TEXTURE_GEN_Q}},
        {"glenable", {"polygon_offset_fill"}, "glEnable", {GL_POLYGON_OFFSET_FILL}},
        {"gldisable", {"depth_test"}, "glDisable", {GL_DEPTH_TEST}},
        {"gldisable", {"color_logic_op"}, "glDisable", {GL_COLOR_LOGIC_OP}},
        {"glblendfunc", {}, "glBlendFunc", {SA, OMSA}},
        {"glblendfunc", {"one"}, "glBlendFunc", {GL_ONE, OMSA}},
        {"glblendfunc", {1, 1}, "glBlendFunc", {GL_ONE, GL_ONE}},
        {"glblendfunc", {10, "dst_alpha"}, "glBlendFunc", {GL_SRC_ALPHA_SATURATE, GL_DST_ALPHA}},
        {"glblendfunc", {11, "nonsense"}, "glBlendFunc", {GL_ZERO, GL_ZERO}},
        {"glblendfunc", {"one_minus_dst_color", 3}, "glBlendFunc", {GL_ONE_MINUS_DST_COLOR, GL_SRC_COLOR}},
        {"glclipplane", {"clip_plane3", 1, 2, 3, 4}, "glClipPlane", {GL_CLIP_PLANE3, 1, 2, 3, 4}},
        {"glclipplane", {5, 0.5}, "glClipPlane", {GL_CLIP_PLANE5, 0.5, 0, 0, 0}},
        {"glclipplane", {9}, "glClipPlane", {GL_CLIP_PLANE0, 0, 0, 0, 0}},
        {"glcolormask", {1, 1, 1}, "glColorMask", {1, 1, 1, 0}},
        {"glcolormaterial", {"front"}, "glColorMaterial", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE}},
        {"glcolormaterial", {1, "specular"}, "glColorMaterial", {GL_BACK, GL_SPECULAR}},
        {"glcolormaterial", {7, "other"}, "glColorMaterial", {GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE}},
        {"glcullface", {2}, "glCullFace", {GL_FRONT}},
        {"glcullface", {3}, "glCullFace", {GL_FRONT_AND_BACK}},
        {"glcullface", {1}, "glCullFace", {GL_BACK}},
        {"glcullface", {"front_and_back"}, "glCullFace", {GL_FRONT_AND_BACK}},
        {"glcullface", {"back"}, "glCullFace", {GL_BACK}},
        {"gldepthmask", {256}, "glDepthMask", {0}},
        {"gldepthmask", {1}, "glDepthMask", {1}},
        {"gldepthrange", {0.25}, "glDepthRange", {0.25, 0}},
        {"gledgeflag", {0x101}, "glEdgeFlag", {1}},
        {"glfrustum", {-1, 1, -2, 2, 1, 10}, "glFrustum", {-1, 1, -2, 2, 1, 10}},
        {"glhint", {"line_smooth", "nicest"}, "glHint", {GL_LINE_SMOOTH_HINT, GL_NICEST}},
        {"glhint", {"fog", "dont_care"}, "glHint", {GL_FOG_HINT, GL_DONT_CARE}},
        {"glhint", {"perspective_correction", "other"}, "glHint", {GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST}},
        {"glhint", {}, "glHint", {0, GL_FASTEST}},
        {"gllight", {"light2", "position", 1, 2, 3, 4}, "glLightfv", {GL_LIGHT2, GL_POSITION, 1, 2, 3, 4}},
        {"gllight", {7}, "glLightfv", {GL_LIGHT7, GL_AMBIENT, 0, 0, 0, 0}},
        {"gllight", {"other", "quadratic_attenuation", 0.5}, "glLightfv",
         {GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.5, 0, 0, 0}},
        {"gllight", {8, "other"}, "glLightfv", {GL_LIGHT0, GL_AMBIENT, 0, 0, 0, 0}},
        {"gllightmodel", {"two_side", 1}, "glLightModelfv", {GL_LIGHT_MODEL_TWO_SIDE, 1, 0, 0, 0}},
        {"gllightmodel", {"local_viewer"}, "glLightModelfv", {GL_LIGHT_MODEL_LOCAL_VIEWER, 0, 0, 0, 0}},
        {"gllightmodel", {"other", 0.5, 0.25}, "glLightModelfv", {GL_LIGHT_MODEL_AMBIENT, 0.5, 0.25, 0, 0}},
        {"gllinestipple", {}, "glLineStipple", {1, 240}},
        {"gllinestipple", {2, 0x1ABCD}, "glLineStipple", {2, 0xABCD}},
        {"gllogicop", {"xor"}, "glLogicOp", {GL_XOR}},
        {"gllogicop", {"or_inverted"}, "glLogicOp", {GL_OR_INVERTED}},
        {"gllogicop", {"and_reverse"}, "glLogicOp", {GL_COPY}},
        {"glmaterial", {2, "shininess", 50}, "glMaterialfv", {GL_FRONT, GL_SHININESS, 50, 0, 0, 0}},
        {"glmaterial", {1}, "glMaterialfv", {GL_BACK, GL_AMBIENT_AND_DIFFUSE, 0, 0, 0, 0}},
        {"glmaterial", {"front_and_back", "emission", 1, 0.5, 0.25, 1}, "glMaterialfv",
         {GL_FRONT_AND_BACK, GL_EMISSION, 1, 0.5, 0.25, 1}},
        {"glmatrixmode", {"projection"}, "glMatrixMode", {GL_PROJECTION}},
        {"glmatrixmode", {2}, "glMatrixMode", {GL_TEXTURE}},
        {"glmatrixmode", {0}, "glMatrixMode", {GL_MODELVIEW}},
        {"glmatrixmode", {"other"}, "glMatrixMode", {GL_MODELVIEW}},
        {"glortho", {0, 4, 0, 3, -1, 1}, "glOrtho", {0, 4, 0, 3, -1, 1}},
        {"glpolygonmode", {"front", "line"}, "glPolygonMode", {GL_FRONT, GL_LINE}},
        {"glpolygonmode", {1, 2}, "glPolygonMode", {GL_BACK, GL_POINT}},
        {"glpolygonmode", {"back"}, "glPolygonMode", {GL_BACK, GL_FILL}},
        {"glpolygonoffset", {1, 2}, "glPolygonOffset", {1, 2}},
        {"glpushattrib", {}, "glPushAttrib", {0xFFFFF}},
        {"glpopattrib", {}, "glPopAttrib", {}},
        {"glrect", {1, 2, 3, 4}, "glRectf", {1, 2, 3, 4}},
        {"glrotate", {90, 0, 0, 1}, "glRotatef", {90, 0, 0, 1}},
        {"glscale", {2}, "glScalef", {2, 0, 0}},
        {"gltranslate", {1, 2}, "glTranslatef", {1, 2, 0}},
        {"glscissor", {1, 2, 3, 4}, "glScissor", {1, 2, 3, 4}},
        {"glshademodel", {"smooth"}, "glShadeModel", {GL_SMOOTH}},
        {"glshademodel", {"flat"}, "glShadeModel", {GL_FLAT}},
        {"glshademodel", {1}, "glShadeModel", {GL_SMOOTH}},
        {"glshademodel", {0}, "glShadeModel", {GL_FLAT}},
        {"gltexenv", {"mode", "decal"}, "glTexEnvfv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL, 0, 0, 0}},
        {"gltexenv", {"other", "replace"}, "glTexEnvfv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE, 0, 0, 0}},
        {"gltexenv", {"mode"}, "glTexEnvfv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE, 0, 0, 0}},
        {"gltexenv", {"color", 1, 0.5}, "glTexEnvfv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1, 0.5, 0, 0}},
        {"gltexgen", {"t"}, "glTexGenfv", {GL_T, GL_TEXTURE_GEN_MODE, 0, 0, 0, 0}},
        {"gltexgen", {"s", "texture_gen_mode", "sphere_map"}, "glTexGenfv",
         {GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP, 0, 0, 0}},
        {"gltexgen", {1, "texture_gen_mode", 3}, "glTexGenfv", {GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR, 0, 0, 0}},
        {"gltexgen", {"r", 0, "other"}, "glTexGenfv", {GL_R, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR, 0, 0, 0}},
        {"gltexgen", {2, 1, 1, 2, 3, 4}, "glTexGenfv", {GL_R, GL_OBJECT_PLANE, 1, 2, 3, 4}},
        {"gltexgen", {"q", "eye_plane", 0.5}, "glTexGenfv", {GL_Q, GL_EYE_PLANE, 0.5, 0, 0, 0}},
        {"gltexgen", {9, 2}, "glTexGenfv", {0, GL_EYE_PLANE, 0, 0, 0, 0}},
        {"gltexparameter", {"wrap_s", "clamp"}, "glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP}},
        {"gltexparameter", {"mag_filter", "nearest"}, "glTexParameteri",
         {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST}},
        {"gltexparameter", {"other", "linear"}, "glTexParameteri", {GL_TEXTURE_2D, 0, GL_LINEAR}},
        {"gltexparameter", {"wrap_t", "other"}, "glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0}},
        {"gltexparameter", {"border_color", 1, 0, 0.5}, "glTexParameterfv",
         {GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 1, 0, 0.5, 0}},
        {"gluortho2d", {0, 10, 0, 5}, "glOrtho", {0, 10, 0, 5, -1, 1}},
        {"glclearcolor", {0.5}, "glClearColor", {0.5, 0, 0, 0}},
        {"glcleardepth", {0.5}, "glClearDepth", {0.5}},
        {"glloadidentity", {}, "glLoadIdentity", {}},
        {"glpushmatrix", {}, "glPushMatrix", {}},
        {"glpopmatrix", {}, "glPopMatrix", {}},
        {"glflush", {}, "glFlush", {}},
    });
}

TEST(SketchGLTables, WhatIsNotTabledIssuesNoCallOrTheStatedDefault) {
    Sketch s;
    for (const char *msg : {"glenable", "gldisable"}) {
        // An unknown name, no argument and a number are each ignored, so numbers are not codes
        // here. The vector type is written out because bare braced lists give the loop no element
        // type to deduce.
        for (std::vector<Arg> a : {std::vector<Arg>{"nonsense"}, std::vector<Arg>{}, std::vector<Arg>{3}}) {
            glrec::Recording rec;
            s.send(msg, a);
            EXPECT_TRUE(rec.of("glEnable").empty() && rec.of("glDisable").empty()) << msg;
        }
    }
    // Texture parameters need their value, the border colour excepted.
    glrec::Recording rec;
    s.send("gltexparameter", {"min_filter"});
    EXPECT_TRUE(rec.of("glTexParameteri").empty());
    EXPECT_TRUE(rec.of("glTexParameterfv").empty());
}

TEST(SketchGLTables, MatricesStartAsTheIdentity) {
    Sketch s;
    {
        glrec::Recording rec;
        // Values given replace the identity from the front, so a single 2 lands in element 0 and
        // the ones at 5, 10 and 15 stay.
        s.send("glloadmatrix", {2});
        auto c = rec.of("glLoadMatrixd");
        ASSERT_EQ(c.size(), 1u);
        const std::vector<double> want = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        EXPECT_EQ(c[0].a, want);
    }
    {
        std::vector<Arg> sixteen;
        // Eighteen values are sent, two more than a matrix holds. The first sixteen must arrive as
        // 1 to 16 in the order given, not transposed.
        for (int i = 0; i < 18; i++) sixteen.push_back(i + 1);
        glrec::Recording rec;
        s.send("glmultmatrix", sixteen);
        auto c = rec.of("glMultMatrixd");
        ASSERT_EQ(c.size(), 1u);
        for (int i = 0; i < 16; i++) EXPECT_EQ(c[0].a[i], i + 1);
    }
    // The camera and perspective helpers multiply the current matrix.
    {
        glrec::Recording rec;
        // A 90 degree field of view gives a cotangent of 1 for the half angle, so element 0 is 1
        // at aspect 1. With near 1 and far 3, element 10 is (3 + 1) / (1 - 3) = -2 and element 14
        // is 2 * 3 * 1 / (1 - 3) = -3. Element 11 is -1 and puts the negated eye z into w.
        s.send("gluperspective", {90, 1, 1, 3});
        auto c = rec.of("glMultMatrixd");
        ASSERT_EQ(c.size(), 1u);
        EXPECT_NEAR(c[0].a[0], 1, 1e-9);
        EXPECT_NEAR(c[0].a[10], -2, 1e-9);
        EXPECT_NEAR(c[0].a[11], -1, 1e-9);
        EXPECT_NEAR(c[0].a[14], -3, 1e-9);
    }
    {
        glrec::Recording rec;
        // An eye at z 5 looking at the origin with y up already faces down the negative z axis, so
        // the rotation part is the identity. The shift by the eye's distance is not looked at
        // here.
        s.send("glulookat", {0, 0, 5, 0, 0, 0, 0, 1, 0});
        auto c = rec.of("glMultMatrixd");
        ASSERT_EQ(c.size(), 1u);
        EXPECT_NEAR(c[0].a[0], 1, 1e-9);
        EXPECT_NEAR(c[0].a[5], 1, 1e-9);
        EXPECT_NEAR(c[0].a[10], 1, 1e-9);
    }
}

TEST(SketchGLFsaa, PixelMeasuresDoubleExceptTheScissor) {
    for (bool fsaa : {true, false}) {
        Sketch s;
        // A new Sketch starts with antialiasing on, so the first pass changes nothing and the
        // second must turn it off before the table runs.
        if (!fsaa) s.nofsaa();
        const double k = fsaa ? 2 : 1;
        // With k at 2 a line width of 3 becomes 6 and the viewport 1, 2, 30, 40 becomes 2, 4, 60,
        // 80, position as well as size. The scissor row has no k, so it must come out the same in
        // both passes.
        run_cases(s, {
            {"gllinewidth", {3}, "glLineWidth", {3 * k}},
            {"glpointsize", {2.5}, "glPointSize", {2.5 * k}},
            {"glviewport", {1, 2, 30, 40}, "glViewport", {1 * k, 2 * k, 30 * k, 40 * k}},
            {"glscissor", {1, 2, 30, 40}, "glScissor", {1, 2, 30, 40}},
        });
    }
}

TEST(SketchGLPrimitives, GlbeginClosesAnOpenPrimitiveAndGlendWaits) {
    Sketch s;
    glrec::Recording rec;
    s.send("glbegin", {"lines"});
    s.send("glbegin", {"points"});
    // OpenGL forbids glBegin inside an open primitive, so the second glbegin has to issue glEnd
    // first. Calls of glFinish are kept out of this comparison.
    EXPECT_EQ(rec.names({"glFinish"}), (std::vector<std::string>{"glBegin", "glEnd", "glBegin"}));
    EXPECT_EQ(s.sk()->primopen, 1);
    s.send("glvertex", {0.5, -0.25, 0.125});
    s.send("glnormal", {0, 0, 1});
    s.send("gltexcoord", {0.5});
    // Drops the vertex, normal and texture calls just made, so the next list shows what glend
    // issues by itself: glEnd first, then glFinish, which OpenGL does not allow inside an open
    // primitive.
    glrec::calls().clear();
    s.send("glend");
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"glEnd", "glFinish"}));
    EXPECT_EQ(s.sk()->primopen, 0);
    // With nothing open, glend only waits; glfinish waits once more.
    glrec::calls().clear();
    s.send("glend");
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"glFinish"}));
    glrec::calls().clear();
    s.send("glfinish");
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"glFinish", "glFinish"}));
}

TEST(SketchGLPrimitives, VerticesMoveThePenAndGoOnlyToTheirOwnContext) {
    Sketch a, b;
    a.send("glbegin", {"points"});
    {
        glrec::Recording rec;
        a.send("glvertex", {0.5, -0.25});
        ASSERT_EQ(rec.of("glVertex3f").size(), 1u);
        // Two coordinates were given; the missing z goes out as 0, and the pen takes it too.
        EXPECT_EQ(rec.of("glVertex3f")[0].a, (std::vector<double>{0.5, -0.25, 0}));
    }
    EXPECT_FLOAT_EQ(a.sk()->pen[0], 0.5f);
    EXPECT_FLOAT_EQ(a.sk()->pen[1], -0.25f);
    EXPECT_FLOAT_EQ(a.sk()->pen[2], 0);
    a.send("glend");
    // While another sketch's context is current, a vertex, normal or
    // texture coordinate of this one reaches no context, but the pen moves.
    b.send("setcontext");
    glrec::Recording rec;
    a.send("glvertex", {1, 2, 3});
    a.send("glnormal", {0, 0, 1});
    a.send("gltexcoord", {1, 1});
    EXPECT_TRUE(rec.names().empty());
    EXPECT_FLOAT_EQ(a.sk()->pen[2], 3);
}

TEST(SketchGLColour, GlcolorKeepsTheDrawColourAndTheMaterial) {
    Sketch s;
    {
        glrec::Recording rec;
        // The number of arguments picks the call: three go to glColor3f and, further down, four go
        // to glColor4f. These material colours take four values, so a missing alpha is filled in
        // as 1 there and in drawcolor.
        s.send("glcolor", {1, 0, 0});
        ASSERT_EQ(rec.of("glColor3f").size(), 1u);
        EXPECT_EQ(rec.of("glColor3f")[0].a, (std::vector<double>{1, 0, 0}));
        auto m = rec.of("glMaterialfv");
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].a, (std::vector<double>{GL_FRONT_AND_BACK, GL_DIFFUSE, 1, 0, 0, 1}));
        EXPECT_EQ(m[1].a, (std::vector<double>{GL_FRONT_AND_BACK, GL_AMBIENT, 1, 0, 0, 1}));
    }
    EXPECT_EQ(std::vector<float>(s.sk()->drawcolor, s.sk()->drawcolor + 4), (std::vector<float>{1, 0, 0, 1}));
    {
        glrec::Recording rec;
        s.send("glcolor", {0, 0.5, 1, 0.25});
        ASSERT_EQ(rec.of("glColor4f").size(), 1u);
        EXPECT_EQ(rec.of("glColor4f")[0].a, (std::vector<double>{0, 0.5, 1, 0.25}));
    }
    // The default modes draw in the colour given last: a rectangle over
    // the whole two-dimensional view comes out in it.
    s.nofsaa();
    s.send("glcolor", {0, 0, 1});
    // Must come after glcolor, since the point is that the kept colour survives the switch to the
    // default mode. The rectangle then covers every pixel, so (3, 3) is as good a sample as
    // another.
    s.send("default2d");
    s.send("glrect", {-2, -2, 2, 2});
    EXPECT_EQ(s.px(3, 3), (std::vector<int>{0, 0, 255, 255}));
}

TEST(SketchGLFog, TheFogModeIsSetFromTheName) {
    Sketch s;
    PostCapture posts;
    struct {
        std::vector<Arg> a;
        GLint mode;
    } cases[] = {{{"exp2"}, GL_EXP2}, {{"exp", 0.5}, GL_EXP}, {{}, GL_LINEAR}, {{"other"}, GL_LINEAR}};
    for (auto &c : cases) {
        glrec::Recording rec;
        s.send("glfog", c.a);
        auto f = rec.of("glFogi");
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].a, (std::vector<double>{GL_FOG_MODE, (double)c.mode}));
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        GLint now = 0;
        // The recording proves the call was made; reading the mode back proves OpenGL took it,
        // since a refused glFogi leaves the old mode in place.
        glGetIntegerv(GL_FOG_MODE, &now);
        EXPECT_EQ(now, c.mode);
    }
    // The next labelled step finds no error left over.
    s.send("default2d");
    EXPECT_FALSE(posts.contains("GL Error")) << posts.dump();
}

TEST(SketchGLErrors, ARefusedCallIsReportedByTheNextLabelledStep) {
    Sketch s;
    PostCapture posts;
    // An unknown target goes through as 0, which OpenGL refuses with GL_INVALID_ENUM. OpenGL keeps
    // that error until it is read, and here default2d brings it out.
    s.send("glhint", {"other", "nicest"});
    s.send("default2d");
    // The report carries the label of the step that found the error, poly_mode, not the message
    // that caused it.
    EXPECT_TRUE(posts.has("sketch - sketch poly_mode:: GL Error: Invalid enumeration")) << posts.dump();
}

TEST(SketchGLContexts, ASketchWithoutAContextDrawsNowhere) {
    // A second, working sketch supplies a current context, so a stray call from s would have
    // somewhere to land and be recorded.
    Sketch other;
    Sketch s;
    // Take the context away as a failed rebuild would.
    sketch_destroy_context(s.sk()->glcontext);
    // Cleared at once, so s holds no pointer to the destroyed context when the messages arrive or
    // when it goes away itself.
    s.sk()->glcontext = nullptr;
    other.send("setcontext");
    glrec::Recording rec;
    for (const char *m : {"glbegin", "glclear", "glcolor", "glrect", "glend", "gllinewidth"}) s.send(m);
    // Sent apart from the list because it needs a name: without one glenable issues nothing even
    // with a context, and the check would prove nothing.
    s.send("glenable", {"blend"});
    EXPECT_TRUE(rec.names().empty());
}
