// The OpenGL state messages of "sketch": each issues one OpenGL call (or a
// short fixed sequence) on the sketch's context.  Enumerations arrive as
// names (symbols) or, for some messages, as small integer codes; the tables
// below fix which names and codes are accepted and what anything else
// means.  Numbers go through the kernel's atom accessors, so integers,
// floats and numeric symbols all count as numbers.
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include "zam/zam.h"

// Has to stand before the GL headers, since glext.h declares prototypes for the extension
// functions when this is defined at the point of inclusion.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

namespace {

// Turns a handler into the kernel's generic method pointer. The cast changes the type and not the
// function, so the caller must still pass the arguments the handler declares; registering with
// A_GIMME is what makes that hold for the handlers here.
template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// One row of a name table. Lookups stop at the first match, and several names may share a value,
// as tri_strip and triangle_strip do.
struct Named {
    const char *name;
    GLenum value;
};
// One row of a code table. Codes are the small integers used in messages, not GL's own enum
// values, and the same code can mean different things in different tables.
struct Coded {
    t_atom_long code;
    GLenum value;
};

// Linear, case-sensitive search. The table is taken by array reference so that its length is
// deduced; a plain pointer would not compile. A null name, which is how name_at reports a number,
// gives the default just as an unknown name does.
template <size_t N>
GLenum by_name(const char *s, const Named (&t)[N], GLenum dflt) {
    if (!s) return dflt;
    for (const Named &e : t)
        if (std::strcmp(e.name, s) == 0) return e.value;
    return dflt;
}

// The counterpart of by_name for integers. Several tables leave out the code of their default
// value, so a code without a row is often a normal choice and not an error.
template <size_t N>
GLenum by_code(t_atom_long c, const Coded (&t)[N], GLenum dflt) {
    for (const Coded &e : t)
        if (e.code == c) return e.value;
    return dflt;
}

// The name of argument i: a symbol's name, the empty name when the argument
// is missing, null for a number.
const char *name_at(long argc, t_atom *argv, long i) {
    // Missing and numeric arguments must stay distinguishable: name_or_code reads the atom as an
    // integer when it gets null, which is valid only if the atom exists.
    if (i >= argc) return "";
    return argv[i].a_type == A_SYM && argv[i].a_w.w_sym ? argv[i].a_w.w_sym->s_name : nullptr;
}

// A name-or-code argument: symbols through the name table, anything else as
// an integer through the code table; a missing argument is the empty name.
template <size_t N, size_t K>
GLenum name_or_code(long argc, t_atom *argv, long i, const Named (&names)[N], const Coded (&codes)[K],
                    GLenum dflt_name, GLenum dflt_code) {
    // A null here proves i < argc, so the atom_getlong below never reads past the arguments. For
    // glblendfunc, the symbol src_alpha and the number 6 both end as GL_SRC_ALPHA, while 11 has no
    // row and yields dflt_code.
    const char *s = name_at(argc, argv, i);
    if (s) return by_name(s, names, dflt_name);
    return by_code(atom_getlong(argv + i), codes, dflt_code);
}

// The default covers an absent argument and nothing else; an argument that is present goes to the
// accessor whatever its type. The bounds check lets handlers read fixed positions without testing
// argc first.
float fl(long argc, t_atom *argv, long i, float dflt = 0) { return i < argc ? (float)atom_getfloat(argv + i) : dflt; }
// Keeps full double precision for the GL calls that take doubles, such as glClearDepth,
// glClipPlane and glFrustum.
double db(long argc, t_atom *argv, long i, double dflt = 0) { return i < argc ? atom_getfloat(argv + i) : dflt; }
t_atom_long lg(long argc, t_atom *argv, long i, t_atom_long dflt = 0) {
    return i < argc ? atom_getlong(argv + i) : dflt;
}

// Four floats from argument `from` on, missing ones 0.
void four(long argc, t_atom *argv, long from, float v[4]) {
    // The start may lie at or beyond the end of the list, because fl checks each index. With four
    // arguments and from = 2, v becomes {arg2, arg3, 0, 0}.
    for (int k = 0; k < 4; k++) v[k] = fl(argc, argv, from + k);
}

// ---- Tables. ----

const Named kPrimitives[] = {
    {"points", GL_POINTS},         {"lines", GL_LINES},
    {"line_strip", GL_LINE_STRIP}, {"line_loop", GL_LINE_LOOP},
    {"triangles", GL_TRIANGLES},   {"tri_strip", GL_TRIANGLE_STRIP},
    {"triangle_strip", GL_TRIANGLE_STRIP}, {"tri_fan", GL_TRIANGLE_FAN},
    {"triangle_fan", GL_TRIANGLE_FAN},     {"quads", GL_QUADS},
    {"quad_strip", GL_QUAD_STRIP}, {"polygon", GL_POLYGON},
    {"quad_grid", GL_QUAD_STRIP},  {"tri_grid", GL_TRIANGLE_STRIP},
};

// Values are bit masks, but a message names one buffer at a time. A missing or unknown name makes
// m_glclear use colour and depth together, 0x4000 | 0x100 = 0x4100.
const Named kBuffers[] = {
    {"color", GL_COLOR_BUFFER_BIT},
    {"depth", GL_DEPTH_BUFFER_BIT},
    {"stencil", GL_STENCIL_BUFFER_BIT},
    {"accum", GL_ACCUM_BUFFER_BIT},
};

// The names glenable and gldisable accept. A name without a row resolves to 0, which enable treats
// as nothing to do, so supporting another capability takes just a new row.
const Named kCapabilities[] = {
    {"fog", GL_FOG},
    {"lighting", GL_LIGHTING},
    {"texture", GL_TEXTURE_2D},
    {"line_stipple", GL_LINE_STIPPLE},
    {"polygon_stipple", GL_POLYGON_STIPPLE},
    {"cull_face", GL_CULL_FACE},
    {"alpha_test", GL_ALPHA_TEST},
    {"blend", GL_BLEND},
    {"index_logic_op", GL_INDEX_LOGIC_OP},
    {"color_logic_op", GL_COLOR_LOGIC_OP},
    {"dither", GL_DITHER},
    {"stencil_test", GL_STENCIL_TEST},
    {"depth_test", GL_DEPTH_TEST},
    {"clip_plane0", GL_CLIP_PLANE0},
    {"clip_plane1", GL_CLIP_PLANE1},
    {"clip_plane2", GL_CLIP_PLANE2},
    {"clip_plane3", GL_CLIP_PLANE3},
    {"clip_plane4", GL_CLIP_PLANE4},
    {"clip_plane5", GL_CLIP_PLANE5},
    {"light0", GL_LIGHT0},
    {"light1", GL_LIGHT1},
    {"light2", GL_LIGHT2},
    {"light3", GL_LIGHT3},
    {"light4", GL_LIGHT4},
    {"light5", GL_LIGHT5},
    {"light6", GL_LIGHT6},
    {"light7", GL_LIGHT7},
    {"texture_gen_s", GL_TEXTURE_GEN_S},
    {"texture_gen_t", GL_TEXTURE_GEN_T},
    {"texture_gen_r", GL_TEXTURE_GEN_R},
    {"texture_gen_q", GL_TEXTURE_GEN_Q},
    {"point_smooth", GL_POINT_SMOOTH},
    {"line_smooth", GL_LINE_SMOOTH},
    {"polygon_smooth", GL_POLYGON_SMOOTH},
    {"scissor_test", GL_SCISSOR_TEST},
    {"color_material", GL_COLOR_MATERIAL},
    {"normalize", GL_NORMALIZE},
    {"auto_normal", GL_AUTO_NORMAL},
    {"polygon_offset_point", GL_POLYGON_OFFSET_POINT},
    {"polygon_offset_line", GL_POLYGON_OFFSET_LINE},
    {"polygon_offset_fill", GL_POLYGON_OFFSET_FILL},
};

const Named kBlendNames[] = {
    {"zero", GL_ZERO},
    {"one", GL_ONE},
    {"dst_color", GL_DST_COLOR},
    {"src_color", GL_SRC_COLOR},
    {"one_minus_dst_color", GL_ONE_MINUS_DST_COLOR},
    {"one_minus_src_color", GL_ONE_MINUS_SRC_COLOR},
    {"src_alpha", GL_SRC_ALPHA},
    {"one_minus_src_alpha", GL_ONE_MINUS_SRC_ALPHA},
    {"dst_alpha", GL_DST_ALPHA},
    {"one_minus_dst_alpha", GL_ONE_MINUS_DST_ALPHA},
    {"src_alpha_saturate", GL_SRC_ALPHA_SATURATE},
};
// Same factors in the same order as the names above; keep the two tables in step, or a number and
// its name will select different factors.
const Coded kBlendCodes[] = {
    {0, GL_ZERO},
    {1, GL_ONE},
    {2, GL_DST_COLOR},
    {3, GL_SRC_COLOR},
    {4, GL_ONE_MINUS_DST_COLOR},
    {5, GL_ONE_MINUS_SRC_COLOR},
    {6, GL_SRC_ALPHA},
    {7, GL_ONE_MINUS_SRC_ALPHA},
    {8, GL_DST_ALPHA},
    {9, GL_ONE_MINUS_DST_ALPHA},
    {10, GL_SRC_ALPHA_SATURATE},
};

const Named kClipNames[] = {
    {"clip_plane0", GL_CLIP_PLANE0}, {"clip_plane1", GL_CLIP_PLANE1}, {"clip_plane2", GL_CLIP_PLANE2},
    {"clip_plane3", GL_CLIP_PLANE3}, {"clip_plane4", GL_CLIP_PLANE4}, {"clip_plane5", GL_CLIP_PLANE5},
};
const Coded kClipCodes[] = {
    {0, GL_CLIP_PLANE0}, {1, GL_CLIP_PLANE1}, {2, GL_CLIP_PLANE2},
    {3, GL_CLIP_PLANE3}, {4, GL_CLIP_PLANE4}, {5, GL_CLIP_PLANE5},
};

const Named kLightNames[] = {
    {"light0", GL_LIGHT0}, {"light1", GL_LIGHT1}, {"light2", GL_LIGHT2}, {"light3", GL_LIGHT3},
    {"light4", GL_LIGHT4}, {"light5", GL_LIGHT5}, {"light6", GL_LIGHT6}, {"light7", GL_LIGHT7},
};
const Coded kLightCodes[] = {
    {0, GL_LIGHT0}, {1, GL_LIGHT1}, {2, GL_LIGHT2}, {3, GL_LIGHT3},
    {4, GL_LIGHT4}, {5, GL_LIGHT5}, {6, GL_LIGHT6}, {7, GL_LIGHT7},
};
const Named kLightParams[] = {
    {"ambient", GL_AMBIENT},
    {"diffuse", GL_DIFFUSE},
    {"specular", GL_SPECULAR},
    {"position", GL_POSITION},
    {"spot_direction", GL_SPOT_DIRECTION},
    {"spot_exponent", GL_SPOT_EXPONENT},
    {"spot_cutoff", GL_SPOT_CUTOFF},
    {"constant_attenuation", GL_CONSTANT_ATTENUATION},
    {"linear_attenuation", GL_LINEAR_ATTENUATION},
    {"quadratic_attenuation", GL_QUADRATIC_ATTENUATION},
};
const Named kLightModel[] = {
    {"ambient", GL_LIGHT_MODEL_AMBIENT},
    {"local_viewer", GL_LIGHT_MODEL_LOCAL_VIEWER},
    {"two_side", GL_LIGHT_MODEL_TWO_SIDE},
};

// Back has no row in either cull table, because it is the default m_glcullface passes: back, 1, 0
// and a missing argument all select GL_BACK.
const Named kCullNames[] = {{"front", GL_FRONT}, {"front_and_back", GL_FRONT_AND_BACK}};
const Coded kCullCodes[] = {{2, GL_FRONT}, {3, GL_FRONT_AND_BACK}};
// Used for materials and polygon mode, where the default is both faces, so front_and_back and code
// 0 need no row. These codes are not interchangeable with the cull codes: 3 means both faces in
// each case, but 1 is back here by its own row and there by default.
const Named kFaceNames[] = {{"front", GL_FRONT}, {"back", GL_BACK}};
const Coded kFaceCodes[] = {{1, GL_BACK}, {2, GL_FRONT}};

const Named kMaterialParams[] = {
    {"ambient", GL_AMBIENT},   {"diffuse", GL_DIFFUSE},     {"specular", GL_SPECULAR},
    {"emission", GL_EMISSION}, {"shininess", GL_SHININESS}, {"ambient_and_diffuse", GL_AMBIENT_AND_DIFFUSE},
};

const Named kLogicOps[] = {
    {"clear", GL_CLEAR}, {"and", GL_AND},   {"and_inverse", GL_AND_INVERTED}, {"copy", GL_COPY},
    {"noop", GL_NOOP},   {"xor", GL_XOR},   {"or", GL_OR},                   {"nor", GL_NOR},
    {"equiv", GL_EQUIV}, {"invert", GL_INVERT}, {"or_reverse", GL_OR_REVERSE},
    {"copy_inverted", GL_COPY_INVERTED}, {"or_inverted", GL_OR_INVERTED}, {"nand", GL_NAND}, {"set", GL_SET},
};

// The name table lists modelview, the code table does not: code 0 reaches GL_MODELVIEW through the
// default in m_glmatrixmode.
const Named kMatrixNames[] = {{"modelview", GL_MODELVIEW}, {"projection", GL_PROJECTION}, {"texture", GL_TEXTURE}};
const Coded kMatrixCodes[] = {{1, GL_PROJECTION}, {2, GL_TEXTURE}};

const Named kPolyModeNames[] = {{"fill", GL_FILL}, {"line", GL_LINE}, {"point", GL_POINT}};
// Code 0, like any other number without a row, means GL_FILL by the default m_glpolygonmode
// passes.
const Coded kPolyModeCodes[] = {{1, GL_LINE}, {2, GL_POINT}};

const Named kHintTargets[] = {
    {"perspective_correction", GL_PERSPECTIVE_CORRECTION_HINT},
    {"point_smooth", GL_POINT_SMOOTH_HINT},
    {"line_smooth", GL_LINE_SMOOTH_HINT},
    {"polygon_smooth", GL_POLYGON_SMOOTH_HINT},
    {"fog", GL_FOG_HINT},
};
// The third mode, fastest, has no row because m_glhint falls back to GL_FASTEST for whatever is
// not listed here.
const Named kHintModes[] = {{"dont_care", GL_DONT_CARE}, {"nicest", GL_NICEST}};

const Named kFogModes[] = {{"linear", GL_LINEAR}, {"exp", GL_EXP}, {"exp2", GL_EXP2}};

const Named kTexEnvModes[] = {
    {"modulate", GL_MODULATE}, {"decal", GL_DECAL}, {"blend", GL_BLEND}, {"replace", GL_REPLACE}};

const Named kTexGenCoordNames[] = {{"s", GL_S}, {"t", GL_T}, {"r", GL_R}, {"q", GL_Q}};
const Coded kTexGenCoordCodes[] = {{0, GL_S}, {1, GL_T}, {2, GL_R}, {3, GL_Q}};
const Named kTexGenParamNames[] = {
    {"texture_gen_mode", GL_TEXTURE_GEN_MODE}, {"object_plane", GL_OBJECT_PLANE}, {"eye_plane", GL_EYE_PLANE}};
// Code 0 stands for texture_gen_mode through the caller's default.
const Coded kTexGenParamCodes[] = {{1, GL_OBJECT_PLANE}, {2, GL_EYE_PLANE}};
const Named kTexGenModeNames[] = {
    {"object_linear", GL_OBJECT_LINEAR}, {"sphere_map", GL_SPHERE_MAP}, {"eye_linear", GL_EYE_LINEAR}};
// Codes 0 and 1 both come out as GL_OBJECT_LINEAR, the caller's default; 2 and 3 are the ones that
// need rows.
const Coded kTexGenModeCodes[] = {{2, GL_SPHERE_MAP}, {3, GL_EYE_LINEAR}};

const Named kTexParams[] = {
    {"mag_filter", GL_TEXTURE_MAG_FILTER}, {"min_filter", GL_TEXTURE_MIN_FILTER}, {"wrap_s", GL_TEXTURE_WRAP_S},
    {"wrap_t", GL_TEXTURE_WRAP_T},         {"border_color", GL_TEXTURE_BORDER_COLOR},
};
const Named kTexParamValues[] = {
    {"nearest", GL_NEAREST}, {"linear", GL_LINEAR}, {"clamp", GL_CLAMP}, {"repeat", GL_REPEAT}};

// The shared signature that lets every handler sit in kMessages: the sketch, the message name
// (left unnamed because no handler uses it), and the argument count and list.
typedef void (*gimme_fn)(t_sketch *, t_symbol *, long, t_atom *);

// ---- Primitives and per-vertex state. ----

void m_glbegin(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // A missing or unknown name opens GL_LINES. quad_grid and tri_grid are accepted as further
    // names for the quad and triangle strips.
    const GLenum prim = by_name(argc > 0 ? name_at(argc, argv, 0) : "", kPrimitives, GL_LINES);
    if (!sketch_enforce(x)) return;
    // GL refuses a glBegin inside an open primitive, so the previous one is ended first. This has
    // to follow sketch_enforce, since glEnd must reach this sketch's context.
    if (x->primopen) glEnd();
    // Records the open primitive so that sketch_glend, or the next glbegin, knows that a glEnd is
    // due.
    x->primopen = 1;
    glBegin(prim);
}

// Shares the public sketch_glend, so closing by message and closing from other code follow the
// same steps.
void m_glend(t_sketch *x, t_symbol *, long, t_atom *) { sketch_glend(x); }

// Vertices, normals and texture coordinates belong to the primitive that
// glbegin opened with this sketch's context current; they switch no
// context, and go nowhere while another context is current.
bool mine_current(t_sketch *x) { return x->glcontext && sketch_getcontext_sys() == x->glcontext; }

void m_glvertex(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const float v[3] = {fl(argc, argv, 0), fl(argc, argv, 1), fl(argc, argv, 2)};
    // The context is tested and not switched, but the pen position below is stored either way, so
    // it follows the last vertex message even if nothing was drawn.
    if (mine_current(x)) glVertex3f(v[0], v[1], v[2]);
    x->pen[0] = v[0];
    x->pen[1] = v[1];
    x->pen[2] = v[2];
}

void m_glnormal(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Missing components are 0, so a bare glnormal sets a zero-length normal.
    if (mine_current(x)) glNormal3f(fl(argc, argv, 0), fl(argc, argv, 1), fl(argc, argv, 2));
}

void m_gltexcoord(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (mine_current(x)) glTexCoord2f(fl(argc, argv, 0), fl(argc, argv, 1));
}

void m_glcolor(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Alpha is 1 when fewer than four numbers arrive, which matches what glColor3f sets. The
    // stored drawcolor therefore agrees with GL's current colour in both branches below.
    const float c[4] = {fl(argc, argv, 0), fl(argc, argv, 1), fl(argc, argv, 2), argc >= 4 ? fl(argc, argv, 3) : 1};
    if (!sketch_enforce(x)) return;
    if (argc < 4) glColor3f(c[0], c[1], c[2]);
    else glColor4f(c[0], c[1], c[2], c[3]);
    // Reached only after sketch_enforce succeeds, so a refused message leaves drawcolor as it was.
    std::memcpy(x->drawcolor, c, sizeof c);
    // With lighting on, GL shades from the material and not from the current colour unless colour
    // tracking is enabled. Copying the colour to diffuse and ambient on both faces makes lit
    // shapes follow glcolor too; specular, emission and shininess stay as set.
    if (x->colormaterial) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
    }
}

// ---- Buffers, enables, blending. ----

void m_glclear(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLbitfield b =
        by_name(argc > 0 ? name_at(argc, argv, 0) : "", kBuffers, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!sketch_enforce(x)) return;
    glClear(b);
}

void m_glclearcolor(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // Missing components are 0, alpha included, unlike glcolor where a missing alpha is 1.
    glClearColor(fl(argc, argv, 0), fl(argc, argv, 1), fl(argc, argv, 2), fl(argc, argv, 3));
}

void m_glcleardepth(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // With no argument the clear depth becomes 0, the near end of the range, and not GL's initial
    // value of 1. GL clamps the value to 0..1.
    glClearDepth(db(argc, argv, 0));
}

// Common body of glenable and gldisable. The name is the sole form accepted: a number makes
// name_at return null, which resolves to 0 and leaves the GL state alone.
void enable(t_sketch *x, long argc, t_atom *argv, bool on) {
    const GLenum cap = by_name(name_at(argc, argv, 0), kCapabilities, 0);
    if (!sketch_enforce(x) || cap == 0) return;
    if (on) glEnable(cap);
    else glDisable(cap);
}
void m_glenable(t_sketch *x, t_symbol *, long argc, t_atom *argv) { enable(x, argc, argv, true); }
void m_gldisable(t_sketch *x, t_symbol *, long argc, t_atom *argv) { enable(x, argc, argv, false); }

void m_glblendfunc(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Missing and unrecognised arguments differ here. With no arguments the pair is ordinary alpha
    // blending, the same as sending 6 7; an unknown name or code becomes GL_ZERO. The factors take
    // effect while blend is enabled.
    const GLenum src = argc > 0 ? name_or_code(argc, argv, 0, kBlendNames, kBlendCodes, GL_ZERO, GL_ZERO) : GL_SRC_ALPHA;
    const GLenum dst =
        argc > 1 ? name_or_code(argc, argv, 1, kBlendNames, kBlendCodes, GL_ZERO, GL_ZERO) : GL_ONE_MINUS_SRC_ALPHA;
    if (!sketch_enforce(x)) return;
    glBlendFunc(src, dst);
}

void m_glclipplane(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // The argument 2 and the name clip_plane2 select the same plane; unknown ones select plane 0.
    // Sending 2 0 1 0 0 keeps the half-space y >= 0 once clip_plane2 is enabled. GL transforms the
    // equation by the model-view matrix current at this call, so later matrix changes do not move
    // the plane.
    const GLenum plane = name_or_code(argc, argv, 0, kClipNames, kClipCodes, GL_CLIP_PLANE0, GL_CLIP_PLANE0);
    const double eq[4] = {db(argc, argv, 1), db(argc, argv, 2), db(argc, argv, 3), db(argc, argv, 4)};
    if (!sketch_enforce(x)) return;
    glClipPlane(plane, eq);
}

void m_glcolormask(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // Missing flags count as 0, so a single 1 leaves red writable and masks green, blue and alpha.
    glColorMask(lg(argc, argv, 0) != 0, lg(argc, argv, 1) != 0, lg(argc, argv, 2) != 0, lg(argc, argv, 3) != 0);
}

void m_glcolormaterial(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Chooses which material property tracks the current colour, and on which face. The tracking
    // itself is switched by glenable with color_material.
    const GLenum face = name_or_code(argc, argv, 0, kFaceNames, kFaceCodes, GL_FRONT_AND_BACK, GL_FRONT_AND_BACK);
    const GLenum param = by_name(argc > 1 ? name_at(argc, argv, 1) : "ambient_and_diffuse", kMaterialParams,
                                 GL_AMBIENT_AND_DIFFUSE);
    if (!sketch_enforce(x)) return;
    glColorMaterial(face, param);
}

void m_glcullface(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLenum face = name_or_code(argc, argv, 0, kCullNames, kCullCodes, GL_BACK, GL_BACK);
    if (!sketch_enforce(x)) return;
    glCullFace(face);
}

void m_gldepthmask(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // Takes the low byte of the integer, so 1 and 255 turn depth writes on, while 0, 256 and a
    // missing argument turn them off.
    glDepthMask((GLboolean)(lg(argc, argv, 0) & 0xFF));
}

void m_gldepthrange(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    glDepthRange(db(argc, argv, 0), db(argc, argv, 1));
}

void m_gledgeflag(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // Low byte only, as in gldepthmask. The flag applies to the vertices that follow, and shows
    // when polygons are drawn as lines or points.
    glEdgeFlag((GLboolean)(lg(argc, argv, 0) & 0xFF));
}

void m_glfinish(t_sketch *x, t_symbol *, long, t_atom *) {
    // No separate sketch_enforce is needed: sketch_glend returns true only after it has made the
    // context current and closed an open primitive. GL rejects glFinish and glFlush between
    // glBegin and glEnd.
    if (sketch_glend(x)) glFinish();
}

void m_glflush(t_sketch *x, t_symbol *, long, t_atom *) {
    if (sketch_glend(x)) glFlush();
}

// Sets the fog mode from the name ("linear", "exp", "exp2"; anything else
// linear).  The value that may follow is read and not used: the mode is an
// enumeration, and handing it over as a parameter name is refused.
void m_glfog(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLenum mode = by_name(argc > 0 ? name_at(argc, argv, 0) : "linear", kFogModes, GL_LINEAR);
    if (!sketch_enforce(x)) return;
    glFogi(GL_FOG_MODE, (GLint)mode);
}

void m_glfrustum(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // Left, right, bottom, top, near, far. GL requires near and far above 0 and each pair to
    // differ; otherwise it reports an error and leaves the matrix alone, which is what happens
    // when the list is too short and the rest are 0.
    glFrustum(db(argc, argv, 0), db(argc, argv, 1), db(argc, argv, 2), db(argc, argv, 3), db(argc, argv, 4),
              db(argc, argv, 5));
}

void m_glhint(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLenum target = by_name(name_at(argc, argv, 0), kHintTargets, 0);
    const GLenum mode = by_name(name_at(argc, argv, 1), kHintModes, GL_FASTEST);
    if (!sketch_enforce(x)) return;
    glHint(target, mode);
}

// ---- Lighting and materials. ----

void m_gllight(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Accepts light3 or 3; what is not recognised goes to light 0. The light contributes while
    // both it and lighting are enabled.
    const GLenum light = name_or_code(argc, argv, 0, kLightNames, kLightCodes, GL_LIGHT0, GL_LIGHT0);
    const GLenum param = by_name(argc > 1 ? name_at(argc, argv, 1) : "ambient", kLightParams, GL_AMBIENT);
    float v[4];
    // Values start after the light and the parameter name. GL reads as many as the parameter
    // needs: one for spot_cutoff, three for spot_direction, four for position. Sending position 0
    // 0 1 gives {0, 0, 1, 0}, and w = 0 makes the light directional. Positions are transformed by
    // the model-view matrix current at the call.
    four(argc, argv, 2, v);
    if (!sketch_enforce(x)) return;
    glLightfv(light, param, v);
}

void m_gllightmodel(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLenum param = by_name(name_at(argc, argv, 0), kLightModel, GL_LIGHT_MODEL_AMBIENT);
    float v[4];
    // There is no light argument here, so the values start at 1 and not at 2 as in gllight. For
    // local_viewer and two_side GL looks at the first value, with 0 meaning off.
    four(argc, argv, 1, v);
    if (!sketch_enforce(x)) return;
    glLightModelfv(param, v);
}

void m_glmaterial(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLenum face = name_or_code(argc, argv, 0, kFaceNames, kFaceCodes, GL_FRONT_AND_BACK, GL_FRONT_AND_BACK);
    const GLenum param = by_name(argc > 1 ? name_at(argc, argv, 1) : "ambient_and_diffuse", kMaterialParams,
                                 GL_AMBIENT_AND_DIFFUSE);
    float v[4];
    // Four values are always prepared. Shininess uses the first; colours use all four, and an
    // omitted alpha is 0.
    four(argc, argv, 2, v);
    if (!sketch_enforce(x)) return;
    glMaterialfv(face, param, v);
}

void m_glshademodel(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Three cases: the symbol smooth gives smooth shading and another symbol flat; a number gives
    // smooth when it is nonzero; no argument gives flat. argv is dereferenced only for a null
    // name, which means that an argument exists.
    const char *s = name_at(argc, argv, 0);
    const GLenum model = s ? (std::strcmp(s, "smooth") == 0 ? GL_SMOOTH : GL_FLAT)
                           : (atom_getlong(argv) != 0 ? GL_SMOOTH : GL_FLAT);
    if (!sketch_enforce(x)) return;
    glShadeModel(model);
}

// ---- Lines, points, polygons. ----

void m_gllinestipple(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // The default pattern 240 is 0x00F0. GL consumes the lowest bit first, so it draws four pixels
    // off, four on and eight off, each stretched by the factor, by default 1. The mask keeps the
    // low 16 bits of a larger number.
    glLineStipple((GLint)lg(argc, argv, 0, 1), (GLushort)(lg(argc, argv, 1, 240) & 0xFFFF));
}

void m_gllinewidth(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    float w = fl(argc, argv, 0);
    // While sketch_fsaa_active holds, m_glviewport doubles its rectangle, so widths and point
    // sizes are doubled as well to stay in proportion: a width of 1.5 is issued as 3.
    if (sketch_fsaa_active(x)) w *= 2;
    if (!sketch_enforce(x)) return;
    glLineWidth(w);
}

void m_glpointsize(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    float s = fl(argc, argv, 0);
    if (sketch_fsaa_active(x)) s *= 2;
    if (!sketch_enforce(x)) return;
    glPointSize(s);
}

void m_gllogicop(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // The operation takes effect while a logic op capability is enabled. GL_COPY, the fallback,
    // writes the incoming colour unchanged.
    const GLenum op = by_name(name_at(argc, argv, 0), kLogicOps, GL_COPY);
    if (!sketch_enforce(x)) return;
    glLogicOp(op);
}

void m_glpolygonmode(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLenum face = name_or_code(argc, argv, 0, kFaceNames, kFaceCodes, GL_FRONT_AND_BACK, GL_FRONT_AND_BACK);
    // An omitted mode means fill, so a message with just a face restores filled polygons on that
    // face.
    const GLenum mode =
        argc > 1 ? name_or_code(argc, argv, 1, kPolyModeNames, kPolyModeCodes, GL_FILL, GL_FILL) : GL_FILL;
    if (!sketch_enforce(x)) return;
    glPolygonMode(face, mode);
}

void m_glpolygonoffset(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // Factor, then units. The offset applies to the polygon modes whose polygon_offset capability
    // is enabled.
    glPolygonOffset(fl(argc, argv, 0), fl(argc, argv, 1));
}

void m_glrect(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // Two opposite corners, x1 y1 x2 y2, drawn in the z = 0 plane of the current model-view
    // matrix.
    glRectf(fl(argc, argv, 0), fl(argc, argv, 1), fl(argc, argv, 2), fl(argc, argv, 3));
}

// ---- Matrices. ----

void m_glloadidentity(t_sketch *x, t_symbol *, long, t_atom *) {
    if (sketch_enforce(x)) glLoadIdentity();
}

void matrix_of(long argc, t_atom *argv, double m[16]) {
    // Starts from the identity: indices 0, 5, 10 and 15 are the multiples of 5 on the diagonal. A
    // short list then overrides just its leading entries, so a single 2 gives a scale by 2 in x.
    // Numbers past the sixteenth are ignored.
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1 : 0;
    for (long i = 0; i < argc && i < 16; i++) m[i] = atom_getfloat(argv + i);
}

void m_glloadmatrix(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    double m[16];
    matrix_of(argc, argv, m);
    // The numbers are read in column-major order, so a translation goes in entries 12 to 14, not
    // in 3, 7 and 11.
    if (sketch_enforce(x)) glLoadMatrixd(m);
}

void m_glmultmatrix(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    double m[16];
    matrix_of(argc, argv, m);
    // Multiplies on the right, so the new matrix acts on points before the transform already in
    // place.
    if (sketch_enforce(x)) glMultMatrixd(m);
}

void m_glmatrixmode(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Selects the stack that later matrix messages act on; it stays selected until the next
    // glmatrixmode.
    const GLenum mode = name_or_code(argc, argv, 0, kMatrixNames, kMatrixCodes, GL_MODELVIEW, GL_MODELVIEW);
    if (sketch_enforce(x)) glMatrixMode(mode);
}

void m_glortho(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    // Same argument order as glfrustum, but near and far may be 0 or negative. GL refuses a pair
    // of equal bounds and keeps the matrix, so an empty list changes nothing.
    glOrtho(db(argc, argv, 0), db(argc, argv, 1), db(argc, argv, 2), db(argc, argv, 3), db(argc, argv, 4),
            db(argc, argv, 5));
}

void m_glpushattrib(t_sketch *x, t_symbol *, long, t_atom *) {
    // The mask sets bits 0 to 19, from GL_CURRENT_BIT (0x1) to GL_SCISSOR_BIT (0x80000). GL's
    // state is saved, but fields of the sketch such as drawcolor are not, and a matching
    // glpopattrib does not bring those back.
    if (sketch_enforce(x)) glPushAttrib(0xFFFFF);
}
void m_glpopattrib(t_sketch *x, t_symbol *, long, t_atom *) {
    if (sketch_enforce(x)) glPopAttrib();
}
void m_glpushmatrix(t_sketch *x, t_symbol *, long, t_atom *) {
    if (sketch_enforce(x)) glPushMatrix();
}
void m_glpopmatrix(t_sketch *x, t_symbol *, long, t_atom *) {
    if (sketch_enforce(x)) glPopMatrix();
}

void m_glrotate(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Angle in degrees, then the axis, which GL normalises: 90 0 0 1 is a quarter turn about z.
    if (sketch_enforce(x)) glRotatef(fl(argc, argv, 0), fl(argc, argv, 1), fl(argc, argv, 2), fl(argc, argv, 3));
}
void m_glscale(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // An omitted factor is 0 and not 1, so a single 2 flattens y and z; uniform scaling needs all
    // three numbers.
    if (sketch_enforce(x)) glScalef(fl(argc, argv, 0), fl(argc, argv, 1), fl(argc, argv, 2));
}
void m_gltranslate(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (sketch_enforce(x)) glTranslatef(fl(argc, argv, 0), fl(argc, argv, 1), fl(argc, argv, 2));
}

void m_glscissor(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (!sketch_enforce(x)) return;
    glScissor((GLint)lg(argc, argv, 0), (GLint)lg(argc, argv, 1), (GLsizei)lg(argc, argv, 2),
              (GLsizei)lg(argc, argv, 3));
}

void m_glviewport(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Kept as integers wide enough to be doubled before they are narrowed to GL's types. With fsaa
    // active, 0 0 320 240 becomes 0 0 640 480; the origin is scaled along with the size.
    t_atom_long v[4] = {lg(argc, argv, 0), lg(argc, argv, 1), lg(argc, argv, 2), lg(argc, argv, 3)};
    if (sketch_fsaa_active(x))
        for (t_atom_long &n : v) n *= 2;
    if (!sketch_enforce(x)) return;
    glViewport((GLint)v[0], (GLint)v[1], (GLsizei)v[2], (GLsizei)v[3]);
}

void m_glulookat(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    double v[9];
    // Eye, centre and up vector, three numbers each. With six numbers the up vector is zero, and
    // sketchglu::lookat then returns without touching the matrix.
    for (int i = 0; i < 9; i++) v[i] = db(argc, argv, i);
    if (sketch_enforce(x)) sketchglu::lookat(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

void m_gluortho2d(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // A glOrtho with near and far fixed at -1 and 1, as gluOrtho2D defines it.
    if (sketch_enforce(x)) glOrtho(db(argc, argv, 0), db(argc, argv, 1), db(argc, argv, 2), db(argc, argv, 3), -1, 1);
}

void m_gluperspective(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    // Field of view in degrees, aspect, near, far. Missing values are 0, and
    // sketchglu::perspective ignores a zero aspect or equal near and far.
    if (sketch_enforce(x)) sketchglu::perspective(db(argc, argv, 0), db(argc, argv, 1), db(argc, argv, 2), db(argc, argv, 3));
}

// ---- Textures. ----

void m_gltexenv(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const char *s = name_at(argc, argv, 0);
    float v[4] = {0, 0, 0, 0};
    GLenum pname;
    // Two forms: color followed by four components, or another first word followed by a mode name.
    // A number as the first argument gives a null name and takes the mode form.
    if (s && std::strcmp(s, "color") == 0) {
        pname = GL_TEXTURE_ENV_COLOR;
        four(argc, argv, 1, v);
    } else {
        pname = GL_TEXTURE_ENV_MODE;
        // The fv call takes the enum as a float. GL_MODULATE is 0x2100, or 8448, which a float
        // holds exactly, so GL gets the same enum back.
        v[0] = (float)by_name(name_at(argc, argv, 1), kTexEnvModes, GL_MODULATE);
    }
    if (sketch_enforce(x)) glTexEnvfv(GL_TEXTURE_ENV, pname, v);
}

void m_gltexgen(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLenum coord = name_or_code(argc, argv, 0, kTexGenCoordNames, kTexGenCoordCodes, GL_S, 0);
    const GLenum pname = argc < 2 ? GL_TEXTURE_GEN_MODE
                                  : name_or_code(argc, argv, 1, kTexGenParamNames, kTexGenParamCodes,
                                                 GL_TEXTURE_GEN_MODE, GL_TEXTURE_GEN_MODE);
    float v[4] = {0, 0, 0, 0};
    // The third argument is read by what the second selected: a mode name or code for
    // texture_gen_mode, otherwise the four plane coefficients from argument 2 on. An eye plane is
    // transformed by the model-view matrix current at this call.
    if (argc > 2 && pname == GL_TEXTURE_GEN_MODE)
        v[0] = (float)name_or_code(argc, argv, 2, kTexGenModeNames, kTexGenModeCodes, GL_OBJECT_LINEAR,
                                   GL_OBJECT_LINEAR);
    else four(argc, argv, 2, v);
    if (sketch_enforce(x)) glTexGenfv(coord, pname, v);
}

void m_gltexparameter(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    const GLenum pname = by_name(name_at(argc, argv, 0), kTexParams, 0);
    if (!sketch_enforce(x)) return;
    // The border colour is the one parameter with four components and needs the fv call. The
    // others take one enum name, and without a value nothing is sent. The setting belongs to the
    // texture bound to GL_TEXTURE_2D at the time.
    if (pname == GL_TEXTURE_BORDER_COLOR) {
        float v[4];
        four(argc, argv, 1, v);
        glTexParameterfv(GL_TEXTURE_2D, pname, v);
    } else if (argc > 1) {
        glTexParameteri(GL_TEXTURE_2D, pname, (GLint)by_name(name_at(argc, argv, 1), kTexParamValues, 0));
    }
}

struct Entry {
    const char *name;
    gimme_fn fn;
};

// The complete message list that sketch_gl_addmethods registers. A handler that has no row here
// cannot be reached by message.
const Entry kMessages[] = {
    {"glbegin", m_glbegin},
    {"glend", m_glend},
    {"glvertex", m_glvertex},
    {"glnormal", m_glnormal},
    {"gltexcoord", m_gltexcoord},
    {"glcolor", m_glcolor},
    {"glclear", m_glclear},
    {"glclearcolor", m_glclearcolor},
    {"glcleardepth", m_glcleardepth},
    {"glenable", m_glenable},
    {"gldisable", m_gldisable},
    {"glblendfunc", m_glblendfunc},
    {"glclipplane", m_glclipplane},
    {"glcolormask", m_glcolormask},
    {"glcolormaterial", m_glcolormaterial},
    {"glcullface", m_glcullface},
    {"gldepthmask", m_gldepthmask},
    {"gldepthrange", m_gldepthrange},
    {"gledgeflag", m_gledgeflag},
    {"glfinish", m_glfinish},
    {"glflush", m_glflush},
    {"glfog", m_glfog},
    {"glfrustum", m_glfrustum},
    {"glhint", m_glhint},
    {"gllight", m_gllight},
    {"gllightmodel", m_gllightmodel},
    {"gllinestipple", m_gllinestipple},
    {"gllinewidth", m_gllinewidth},
    {"glloadidentity", m_glloadidentity},
    {"glloadmatrix", m_glloadmatrix},
    {"glmultmatrix", m_glmultmatrix},
    {"gllogicop", m_gllogicop},
    {"glmaterial", m_glmaterial},
    {"glmatrixmode", m_glmatrixmode},
    {"glortho", m_glortho},
    {"glpointsize", m_glpointsize},
    {"glpolygonmode", m_glpolygonmode},
    {"glpolygonoffset", m_glpolygonoffset},
    {"glpushattrib", m_glpushattrib},
    {"glpopattrib", m_glpopattrib},
    {"glpushmatrix", m_glpushmatrix},
    {"glpopmatrix", m_glpopmatrix},
    {"glrect", m_glrect},
    {"glrotate", m_glrotate},
    {"glscale", m_glscale},
    {"gltranslate", m_gltranslate},
    {"glscissor", m_glscissor},
    {"glshademodel", m_glshademodel},
    {"gltexenv", m_gltexenv},
    {"gltexgen", m_gltexgen},
    {"gltexparameter", m_gltexparameter},
    {"glviewport", m_glviewport},
    {"glulookat", m_glulookat},
    {"gluortho2d", m_gluortho2d},
    {"gluperspective", m_gluperspective},
};

} // namespace

// Ends an open primitive and waits for GL to finish. False means the context could not be made
// current; primopen then keeps its value, so the pending glEnd is still remembered for a later
// call.
bool sketch_glend(t_sketch *x) {
    if (!sketch_enforce(x)) return false;
    // A glEnd without a matching glBegin is a GL error, hence the test. It must precede glFinish,
    // which is not allowed inside a primitive.
    if (x->primopen) glEnd();
    glFinish();
    x->primopen = 0;
    return true;
}

void sketch_gl_addmethods(t_class *c) {
    // A_GIMME makes the kernel pass the raw argument list, so each handler applies its own
    // defaults to short or mistyped lists.
    for (const Entry &e : kMessages) class_addmethod(c, M(e.fn), e.name, A_GIMME, 0);
}
