// The offscreen drawing service's objects: "sketch" (creation and its
// limits, the default modes, full-scene antialiasing's doubling and
// halving, pixel access, conversions between world and image, depth reads,
// copying with the clip and blend rules, textures, error reports) and
// "sketch_image" (creation, reading files, pixels and channels, keying,
// copying, flips, transposition, resampling, matrices without the video
// library), and a plug-in that draws offscreen.
#include "zam_test_support.h"
#include "temp_folder.h"
#include "image_files_support.h"

#include "jpatcherlib/graphics/sketch/sketch_internal.h"

// The GL header declares its extension functions only if this macro is defined beforehand, so the
// line has to stay above the include.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <array>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Px = std::array<int, 4>;

t_symbol *S(const char *s) { return gensym(s); }

// Builds an argument list from plain numbers: a whole number becomes an integer atom and anything
// else a float atom. So {1, 0.5} gives an integer 1 and a float 0.5, and even 1e9 or 1.0 arrives
// as an integer, which the methods under test have to accept wherever a float would do.
std::vector<t_atom> atoms(std::initializer_list<double> v) {
    std::vector<t_atom> a(v.size());
    size_t i = 0;
    for (double d : v) {
        if (d == std::floor(d)) atom_setlong(&a[i++], (t_atom_long)d);
        else atom_setfloat(&a[i++], d);
    }
    return a;
}

// An object of the service, freed with the scope.
struct Obj {
    // Null if creation failed. The destructor allows for that, but the other methods don't check
    // it.
    t_object *o;
    Obj(const char *cls, std::vector<t_atom> args = {})
        : o(static_cast<t_object *>(object_new_typed(S("nobox"), S(cls), (t_atom_long)args.size(), args.data()))) {}
    ~Obj() {
        if (o) object_free(o);
    }
    // The wrapper owns its object, so a copy would free the same object a second time.
    Obj(const Obj &) = delete;
    Obj &operator=(const Obj &) = delete;
    // Sends a typed message and drops any answer. The null result pointer means there is nothing
    // to release afterwards.
    void send(const char *msg, std::vector<t_atom> args = {}) const {
        object_method_typed(o, S(msg), (t_atom_long)args.size(), args.data(), nullptr);
    }
    // The floats of an atomarray answer.
    std::vector<double> ask(const char *msg, std::vector<t_atom> args = {}) const {
        t_atom rv;
        // An integer atom marks "no answer": it is neither of the two types handled below, so a
        // method that leaves rv alone gives an empty vector.
        atom_setlong(&rv, 0);
        object_method_typed(o, S(msg), (t_atom_long)args.size(), args.data(), &rv);
        std::vector<double> out;
        if (atom_gettype(&rv) == A_OBJ) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            atomarray_getatoms(static_cast<t_atomarray *>(atom_getobj(&rv)), &ac, &av);
            for (t_atom_long i = 0; i < ac; i++) out.push_back(atom_getfloat(av + i));
            // The caller owns the returned atomarray. It is freed after the loop above has copied
            // the numbers out, because av points into it.
            object_free(atom_getobj(&rv));
        } else if (atom_gettype(&rv) == A_FLOAT) {
            out.push_back(atom_getfloat(&rv));
        }
        return out;
    }
    // Reads an attribute as integers. The buffer holds four values, and the vector is cut to the
    // count the call reports, so comparing it checks the number of values as well as their
    // contents.
    std::vector<t_atom_long> attr(const char *name) const {
        t_atom_long v[4] = {0, 0, 0, 0};
        t_atom_long n = object_attr_getlong_array(o, S(name), 4, v);
        return std::vector<t_atom_long>(v, v + n);
    }
    void setattr(const char *name, std::vector<t_atom> args) const {
        object_attr_setvalueof(o, S(name), (t_atom_long)args.size(), args.data());
    }
    // Gives direct access to the fields of the internal struct. It is valid only for a wrapper
    // made with the class "sketch", never for "sketch_image".
    t_sketch *sk() const { return reinterpret_cast<t_sketch *>(o); }
    // Asks the object again at each call instead of keeping the pointer, since a change of size or
    // of antialiasing can put another image in its place.
    t_sketch_native_image *native() const { return static_cast<t_sketch_native_image *>(object_method(o, S("getnative"))); }
    // Reads one pixel of the image itself, as red, green, blue and alpha bytes. In a sketch with
    // fsaa these coordinates are doubled: logical (2, 3) is the block from (4, 6) to (5, 7).
    Px raw(long x, long y) const {
        unsigned char c[4] = {0, 0, 0, 0};
        sketch_native_image_getpixelchar(native(), x, y, c);
        return {c[0], c[1], c[2], c[3]};
    }
    // Reads through the object's own "getpixel" message, in logical coordinates. The answer's
    // floats from 0 to 1 are scaled to bytes and rounded, so 0.25 becomes 63.75 and then 64, while
    // raw() shows stored bytes unchanged.
    Px pixel(long x, long y) const {
        std::vector<double> v = ask("getpixel", atoms({(double)x, (double)y}));
        // No byte value is negative, so a malformed answer fails any comparison with an expected
        // colour.
        if (v.size() != 4) return {-1, -1, -1, -1};
        Px p;
        for (int i = 0; i < 4; i++) p[(size_t)i] = (int)std::lround(v[(size_t)i] * 255);
        return p;
    }
};

// ---- sketch. ----

TEST(Sketch, SizesAreClampedAtCreationAndBySetting) {
    // Both limits in one object: 4 is raised to 8 and 5000 lowered to 2048. The image is then 16 x
    // 4096, because fsaa is on by default and doubles each side.
    Obj a("sketch", atoms({4, 5000}));
    ASSERT_NE(a.o, nullptr);
    EXPECT_EQ(a.attr("size"), (std::vector<t_atom_long>{8, 2048}));
    EXPECT_EQ(sketch_native_image_getwidth(a.native()), 16);
    EXPECT_EQ(sketch_native_image_getheight(a.native()), 4096);
    Obj b("sketch");
    EXPECT_EQ(b.attr("size"), (std::vector<t_atom_long>{32, 32}));
    // A single value sets both sides. The cases run on the same sketch, so each one also replaces
    // the image left by the one before.
    struct {
        std::vector<t_atom> args;
        std::vector<t_atom_long> size;
    } cases[] = {
        {atoms({100}), {100, 100}},
        {atoms({100, 50}), {100, 50}},
        {atoms({100000}), {2048, 2048}}, // not 40 GB
        {atoms({0, -5}), {8, 8}},
    };
    for (auto &c : cases) {
        b.setattr("size", c.args);
        EXPECT_EQ(b.attr("size"), c.size);
        EXPECT_EQ(sketch_native_image_getwidth(b.native()), 2 * c.size[0]);
        EXPECT_EQ(sketch_native_image_getheight(b.native()), 2 * c.size[1]);
    }
}

TEST(Sketch, DefaultTwoDimensionsClearsToOpaqueWhite) {
    // Runs once at 12 x 10 image pixels and once at 24 x 20.
    for (double fsaa : {0.0, 1.0}) {
        Obj s("sketch", atoms({12, 10}));
        s.setattr("fsaa", atoms({fsaa}));
        t_sketch_native_image *im = static_cast<t_sketch_native_image *>(object_method(s.o, S("getoffscreen")));
        ASSERT_NE(im, nullptr);
        EXPECT_EQ(s.pixel(0, 0), (Px{255, 255, 255, 255}));
        EXPECT_EQ(s.pixel(11, 9), (Px{255, 255, 255, 255}));
        // The last pixel of the image itself, (11, 9) or (23, 19), shows that the clear covers the
        // whole buffer and not just the logical size.
        EXPECT_EQ(s.raw(sketch_native_image_getwidth(im) - 1, sketch_native_image_getheight(im) - 1),
                  (Px{255, 255, 255, 255}));
        EXPECT_EQ(s.sk()->defaultmode, 0);
    }
}

TEST(Sketch, FsaaDoublesOnTheWayInAndHalvesOnTheWayOut) {
    Obj s("sketch", atoms({10, 10}));
    s.send("setpixel", atoms({2, 3, 1, 0, 0, 1}));
    // Logical (2, 3) covers columns 4 and 5 and rows 6 and 7 of the image. The check at (6, 6)
    // after the loop is the first column past that block.
    for (long y = 6; y < 8; y++)
        for (long x = 4; x < 6; x++) EXPECT_EQ(s.raw(x, y), (Px{255, 0, 0, 255})) << x << "," << y;
    EXPECT_EQ(s.raw(6, 6), (Px{255, 255, 255, 255}));
    EXPECT_EQ(s.pixel(2, 3), (Px{255, 0, 0, 255}));
    // One image pixel of the four changed: a quarter of it shows.
    sketch_native_image_setpixelchar(s.native(), 4, 6, 255, 255, 255, 255);
    // Green and blue average (0 + 0 + 0 + 255) / 4 = 63.75, which rounds to 64. Red is 255 in all
    // four pixels and stays so.
    EXPECT_EQ(s.pixel(2, 3), (Px{255, 64, 64, 255}));
    // Outside the image: (0, 0, 0, 1), and nothing is written.
    EXPECT_EQ(s.pixel(10, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(s.pixel(-1, 0), (Px{0, 0, 0, 255}));
    // One coordinate is below the range and the other above it.
    s.send("setpixel", atoms({-1, 20, 0, 0, 0, 1}));
    // Without arguments: position 0, 0 and opaque black.
    s.send("setpixel");
    EXPECT_EQ(s.pixel(0, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(s.pixel(1, 0), (Px{255, 255, 255, 255}));
}

TEST(Sketch, FsaaAttributeAndNofsaa) {
    Obj s("sketch", atoms({8, 8}));
    EXPECT_EQ(s.attr("fsaa"), (std::vector<t_atom_long>{1}));
    // An untyped call: the flag travels as a pointer-sized value, not as an atom, hence the cast.
    // While it is set, the attribute reads 0 and the image has the logical size, whatever the fsaa
    // field holds.
    object_method(s.o, S("nofsaa"), (void *)1);
    EXPECT_EQ(s.attr("fsaa"), (std::vector<t_atom_long>{0}));
    EXPECT_EQ(sketch_native_image_getwidth(s.native()), 8);
    // Set while nofsaa is on: stored, no rebuild.
    t_sketch_native_image *before = s.sk()->offscreen;
    s.setattr("fsaa", atoms({0}));
    EXPECT_EQ(s.sk()->offscreen, before);
    EXPECT_EQ(s.sk()->fsaa, 0);
    EXPECT_EQ(s.attr("fsaa"), (std::vector<t_atom_long>{0}));
    // The field stores 5 as 1, but the attribute goes on answering 0 until nofsaa is lifted. Then
    // the stored 1 takes effect and the image grows from 8 to 2 x 8 = 16.
    s.setattr("fsaa", atoms({5}));
    EXPECT_EQ(s.sk()->fsaa, 1);
    EXPECT_EQ(s.attr("fsaa"), (std::vector<t_atom_long>{0}));
    object_method(s.o, S("nofsaa"), (void *)0);
    EXPECT_EQ(s.attr("fsaa"), (std::vector<t_atom_long>{1}));
    EXPECT_EQ(sketch_native_image_getwidth(s.native()), 16);
    // The flags are stored as 0 or 1; defaultmode as it is.
    s.setattr("depthbuffer", atoms({7}));
    EXPECT_EQ(s.attr("depthbuffer"), (std::vector<t_atom_long>{1}));
    s.setattr("quality", atoms({0}));
    EXPECT_EQ(s.attr("quality"), (std::vector<t_atom_long>{0}));
    s.setattr("defaultmode", atoms({2}));
    EXPECT_EQ(s.attr("defaultmode"), (std::vector<t_atom_long>{2}));
    EXPECT_EQ(s.pixel(3, 3), (Px{255, 255, 255, 255})); // rebuilt: cleared again
}

TEST(Sketch, WorldAndImageCoordinates) {
    Obj s("sketch", atoms({32, 32}));
    object_method(s.o, S("nofsaa"), (void *)1);
    // Without arguments the world's origin is converted. It lies in the middle of the 32 x 32
    // image, at (16, 16).
    std::vector<double> p = s.ask("worldtoscreen");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 16, 1e-4);
    EXPECT_NEAR(p[1], 16, 1e-4);
    // The camera at z = 2 under an orthographic box from near -1 to far 100.
    EXPECT_NEAR(p[2], (1 + (4.0 - 99.0) / 101.0) / 2, 1e-5);
    // The right edge of the unit box (x = 1) is the image's right edge; y
    // points down.
    p = s.ask("worldtoscreen", atoms({1.0, 0.5, 0}));
    // For y = 0.5 the row is (1 - 0.5) / 2 x 32 = 8, counted from the top.
    EXPECT_NEAR(p[0], 32, 1e-4);
    EXPECT_NEAR(p[1], 8, 1e-4);
    // The way back with no depth given: the answer lies in the plane z = 0.
    std::vector<double> w = s.ask("screentoworld", atoms({32, 8}));
    ASSERT_EQ(w.size(), 3u);
    EXPECT_NEAR(w[0], 1, 1e-4);
    EXPECT_NEAR(w[1], 0.5, 1e-4);
    EXPECT_NEAR(w[2], 0, 1e-4);
    // With fsaa the answers stay in logical pixels.
    object_method(s.o, S("nofsaa"), (void *)0);
    // The image is now 64 x 64, so an answer of (64, 16) would mean that image pixels leaked out.
    p = s.ask("worldtoscreen", atoms({1.0, 0.5, 0}));
    EXPECT_NEAR(p[0], 32, 1e-4);
    EXPECT_NEAR(p[1], 8, 1e-4);
    w = s.ask("screentoworld", atoms({32, 8}));
    EXPECT_NEAR(w[0], 1, 1e-4);
    EXPECT_NEAR(w[1], 0.5, 1e-4);
}

// OpenGL counts rows from the bottom and the image from the top. The square covers just the upper
// part, so a read that forgot to turn the row round would swap the two depths checked at the end.
TEST(Sketch, DepthIsReadAtTheImagesOwnRow) {
    Obj s("sketch", atoms({16, 16}));
    object_method(s.o, S("nofsaa"), (void *)1);
    s.send("default3d");
    // A square in the plane z = 0 over the top rows only.
    s.send("setcontext");
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    glVertex3f(-2, 0.5f, 0);
    glVertex3f(2, 0.5f, 0);
    glVertex3f(2, 2, 0);
    glVertex3f(-2, 2, 0);
    glEnd();
    // The reference depth comes from a point in the square's plane. The plane z = 0 faces the
    // camera, so its depth is the same at the top row as at y = 1.
    std::vector<double> origin = s.ask("worldtoscreen", atoms({0, 1, 0}));
    std::vector<double> top = s.ask("depthatpixel", atoms({0, 0}));
    std::vector<double> bottom = s.ask("depthatpixel", atoms({0, 15}));
    ASSERT_EQ(top.size(), 1u);
    ASSERT_EQ(bottom.size(), 1u);
    EXPECT_NEAR(top[0], origin[2], 1e-3);  // the square's depth on the top row
    EXPECT_NEAR(bottom[0], 1.0, 1e-6);     // the cleared depth on the bottom row
}

// Mixes the two ways of changing a sketch. A pixel set by message has to survive GL drawing that
// follows it, and the drawing has to show when pixels are read back.
TEST(Sketch, DrawingComposesWithPixelsWritten) {
    Obj s("sketch", atoms({8, 8}));
    object_method(s.o, S("nofsaa"), (void *)1);
    s.send("setpixel", atoms({0, 0, 0, 1, 0, 1}));
    s.send("setcontext");
    glColor4f(0, 0, 1, 1);
    glBegin(GL_QUADS); // the right half
    // From x = 0 to x = 1 in the unit box means columns 4 to 7 of 8, so (0, 0) and (1, 1) are left
    // as they were.
    glVertex2f(0, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
    EXPECT_EQ(s.pixel(0, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(s.pixel(7, 7), (Px{0, 0, 255, 255}));
    EXPECT_EQ(s.pixel(1, 1), (Px{255, 255, 255, 255}));
}

TEST(Sketch, CopiesFromSketchesFollowTheBlendRules) {
    Obj src("sketch", atoms({8, 8})), dst("sketch", atoms({8, 8}));
    object_method(src.o, S("nofsaa"), (void *)1);
    object_method(dst.o, S("nofsaa"), (void *)1);
    // An alpha of 0.5 is 127.5 as a byte and is stored as 127, the value checked below. The green
    // of 127 comes about in the same way.
    src.send("setpixel", atoms({1, 1, 1, 0.5, 0, 0.5}));
    // Blending off in the destination: an exact copy, alpha included.
    dst.send("setcontext");
    // Blending is state of the destination's context, so this must come after dst's "setcontext"
    // and before the copy.
    glDisable(GL_BLEND);
    dst.send("copypixels", {[&] {
                                t_atom a;
                                atom_setobj(&a, src.o);
                                return a;
                            }()});
    EXPECT_EQ(dst.raw(1, 1), src.raw(1, 1));
    EXPECT_EQ(dst.raw(1, 1)[3], 127);
    // Blending on: the constant alpha of the current colour (1) replaces
    // red, green and blue exactly and keeps the destination's alpha.
    dst.send("default2d");
    // After the source come the target position (2, 3), the source position (1, 1) and the size 1
    // x 1. One pixel moves and its neighbour (3, 3) stays white.
    std::vector<t_atom> args = atoms({2, 3, 1, 1, 1, 1});
    t_atom a;
    atom_setobj(&a, src.o);
    args.insert(args.begin(), a);
    dst.send("copypixels", args);
    EXPECT_EQ(dst.raw(2, 3), (Px{255, 127, 0, 255}));
    EXPECT_EQ(dst.raw(1, 1), (Px{255, 255, 255, 255}));
    EXPECT_EQ(dst.raw(3, 3), (Px{255, 255, 255, 255}));
    // A source with fsaa into one without: each 2 x 2 block averaged.
    object_method(src.o, S("nofsaa"), (void *)0);
    src.send("setpixel", atoms({0, 0, 0, 0, 1, 1}));
    dst.send("copypixels", {a});
    EXPECT_EQ(dst.raw(0, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(dst.raw(1, 0), (Px{255, 255, 255, 255}));
    // Nothing to copy from: nothing happens.
    dst.send("copypixels");
    t_atom sym;
    atom_setsym(&sym, S("nothing"));
    // Neither the empty message nor a symbol in place of an object may disturb the blue pixel
    // copied above.
    dst.send("copypixels", {sym});
    EXPECT_EQ(dst.raw(0, 0), (Px{0, 0, 255, 255}));
}

TEST(Sketch, CopiesFromImagesIntoADoubledSketch) {
    Obj img("sketch_image", atoms({2, 2})), dst("sketch", atoms({8, 8}));
    img.send("clear", atoms({1, 0, 0, 1}));
    // The half-transparent blue pixel at (1, 1) lands on the block from (8, 10), while the opaque
    // red at (0, 0) lands on the block from (6, 8).
    img.send("setpixel", atoms({1, 1, 0, 0, 1, 0.5}));
    t_atom a;
    atom_setobj(&a, img.o);
    std::vector<t_atom> args = atoms({3, 4});
    args.insert(args.begin(), a);
    dst.send("copypixels", args);
    // Logical (3, 4) is the image's block at (6, 8); blended by each
    // pixel's alpha.
    for (long y = 8; y < 10; y++)
        for (long x = 6; x < 8; x++) EXPECT_EQ(dst.raw(x, y), (Px{255, 0, 0, 255}));
    Px half = dst.raw(8, 10);
    // Half blue over white leaves about half of the red, 127 or 128 depending on rounding. Blue is
    // full in both colours, and the destination's alpha of 255 is kept.
    EXPECT_NEAR(half[0], 127, 1);
    EXPECT_NEAR(half[2], 255, 1);
    EXPECT_EQ(half[3], 255);
    // The copy covers columns 6 to 9, so columns 5 and 10 are its nearest neighbours outside.
    EXPECT_EQ(dst.raw(5, 8), (Px{255, 255, 255, 255}));
    EXPECT_EQ(dst.raw(10, 10), (Px{255, 255, 255, 255}));
}

// A 5 x 3 image goes into an 8 x 4 texture, with sides that are powers of two. The spare texels
// repeat the last column and row, so that filtering at the image's edge meets the image's own
// colours.
TEST(Sketch, TexturesRepeatTheImagesEdges) {
    Obj img("sketch_image", atoms({5, 3})), s("sketch", atoms({8, 8}));
    // Each pixel gets its own mix of red and green, so a texel taken from the wrong place can't
    // match by accident.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) img.send("setpixel", atoms({(double)x, (double)y, x / 8.0 + 0.001, y / 4.0 + 0.001, 0, 1}));
    t_atom a;
    atom_setobj(&a, img.o);
    s.send("glbindtexture", {a});
    const t_sketch *k = s.sk();
    ASSERT_EQ(k->texture_made, 1);
    ASSERT_EQ(k->texture_width, 8);
    ASSERT_EQ(k->texture_height, 4);
    const unsigned char *im = sketch_native_image_getdata(img.native());
    // Rows are stepped by the stride in bytes, which need not equal width times four.
    const long rb = sketch_native_image_getrowstride(img.native());
    auto texel = [&](int x, int y) { return k->texture_pixels[y * 8 + x]; };
    auto pixel = [&](int x, int y) {
        t_uint32 v;
        std::memcpy(&v, im + y * rb + x * 4, 4);
        return v;
    };
    // Columns 5 to 7 must equal column 4, and row 3 must equal row 2.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(texel(x, y), pixel(std::min(x, 4), std::min(y, 2))) << x << "," << y;
    // The texture matrix maps 0 .. 1 onto the image, not the repeated border.
    s.send("setcontext");
    GLdouble m[16];
    glGetDoublev(GL_TEXTURE_MATRIX, m);
    // GL returns matrices column by column, so elements 0 and 5 are the scales in x and y.
    EXPECT_DOUBLE_EQ(m[0], 5.0 / 8.0);
    EXPECT_DOUBLE_EQ(m[5], 3.0 / 4.0);
    // No image, or another object: nothing.
    s.send("glbindtexture");
    t_atom other;
    atom_setobj(&other, s.o);
    s.send("glbindtexture", {other});
    EXPECT_EQ(k->texture_width, 8);
}

TEST(Sketch, OpenGlErrorsAreReportedUnderTheirLabel) {
    Obj s("sketch");
    // GL keeps its error flags per context, so the sketch's context must be current for the errors
    // provoked below.
    s.send("setcontext");
    PostCapture posts;
    struct {
        void (*provoke)();
        const char *label, *text;
    } cases[] = {
        {[] { glEnable(0x1234); }, "depthtest", "sketch - depthtest:: GL Error: Invalid enumeration"},
        {[] { glLineWidth(-1); }, nullptr, "sketch: : GL Error: Invalid value"},
        {[] { glPopMatrix(); glPopMatrix(); }, "camera", "sketch - camera:: GL Error: Stack underflow"},
    };
    for (auto &c : cases) {
        c.provoke();
        sketch_report_glerror(c.label);
        EXPECT_TRUE(posts.has(c.text, 1)) << posts.dump();
        // Reads until no error is left. A flag still set here would otherwise be reported under
        // the next case's label.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    posts.clear();
    sketch_report_glerror("quiet");
    EXPECT_EQ(posts.count(), 0u);
}

// ---- A plug-in draws offscreen. ----

TEST(SketchPlugin, MakesASketchAndReadsItBack) {
    char name[PATH_CHAR_MAX];
    short folder = 0;
    ASSERT_EQ(path_frompathname(ZAM_SKETCH_PLUGIN_DIR, &folder, name), 0);
    // The class is then found by name alone; the test makes no separate call to load the plug-in,
    // so the folder must be on the search path first.
    path_addsearchpath(folder, 0);
    PostCapture posts;
    t_class *c = class_findbyname(S("box"), S("sketchplug"));
    ASSERT_NE(c, nullptr) << posts.dump();
    t_object *x = static_cast<t_object *>(object_new_typed(S("box"), S("sketchplug"), 0, nullptr));
    ASSERT_NE(x, nullptr);
    t_atom rv;
    ASSERT_EQ(object_method_typed(x, S("probe"), 0, nullptr, &rv), 0);
    ASSERT_EQ(atom_gettype(&rv), A_OBJ);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(static_cast<t_atomarray *>(atom_getobj(&rv)), &ac, &av);
    std::vector<double> v;
    for (t_atom_long i = 0; i < ac; i++) v.push_back(atom_getfloat(av + i));
    object_free(atom_getobj(&rv));
    object_free(x);
    // The answer is one flat list: the image's size at 0 and 1, a colour at 2 to 5, nine green
    // bytes at 6 to 14 and another colour at 15 to 18.
    ASSERT_EQ(v.size(), 2u + 4 + 9 + 4);
    EXPECT_EQ(v[0], 32); // 16 x 8 drawn at twice the size
    EXPECT_EQ(v[1], 16);
    for (int i = 2; i < 6; i++) EXPECT_FLOAT_EQ(v[(size_t)i], 1) << i; // the default white
    // Green bytes of the 3 x 3 pixels from (10, 12): the red block is 2 x 2.
    const double green[9] = {0, 0, 255, 0, 0, 255, 255, 255, 255};
    for (int i = 0; i < 9; i++) EXPECT_EQ(v[6 + (size_t)i], green[i]) << i;
    // Half the block black: red 0.5, green and blue 0, alpha 1.
    EXPECT_FLOAT_EQ(v[15], 0.5f);
    EXPECT_FLOAT_EQ(v[16], 0);
    EXPECT_FLOAT_EQ(v[17], 0);
    EXPECT_FLOAT_EQ(v[18], 1);
}

// ---- sketch_image. ----

class SketchImage : public ::testing::Test {
protected:
    // Belongs to the fixture, which the test framework builds anew for each test, so no test sees
    // files changed by another.
    TempFolder dir{"zam_sketchimage"};
    void SetUp() override {
        // Two rows of three pixels, stored bottom row first and blue before red. Each row is 9
        // bytes padded to 12, which makes the length 24; it must be given because the padding
        // zeros would otherwise end the string early.
        dir.write("two.bmp", imgfile::bmp(3, 2, 24, 0, {}, std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90\0\0\0"
                                                                        "\x11\x21\x31\x41\x51\x61\x71\x81\x91\0\0\0",
                                                                        24)));
        // A file that exists but holds no image, for the error that differs from "can't find
        // file".
        dir.write("movie.mov", std::string(16, 'm'));
        // Makes the folder the default, so that the tests can name their files without a path.
        ASSERT_EQ(path_setdefault(dir.path(), 0), 0);
    }
    void TearDown() override { path_setdefaultlist(nullptr); }
};

TEST_F(SketchImage, CreationFromSizesFilesAndObjects) {
    // Sides are kept between 1 and 8192. One value sets both sides, none gives 32 x 32, and a
    // second value of 0 becomes 1 instead of copying the first.
    struct {
        std::vector<t_atom> args;
        std::vector<t_atom_long> size;
    } cases[] = {
        {{}, {32, 32}},       {atoms({5}), {5, 5}},     {atoms({5, 0}), {5, 1}},
        {atoms({-3}), {1, 1}}, {atoms({100000, 2}), {8192, 2}},
    };
    for (auto &c : cases) {
        Obj im("sketch_image", c.args);
        ASSERT_NE(im.o, nullptr);
        EXPECT_EQ(im.attr("size"), c.size);
        EXPECT_EQ(im.pixel(0, 0), (Px{0, 0, 0, 255})); // opaque black
    }
    // A file loads at its own size; a missing one gives the sizes asked for.
    std::vector<t_atom> file = atoms({10, 20});
    t_atom n;
    atom_setsym(&n, S("two.bmp"));
    file.insert(file.begin(), n);
    Obj loaded("sketch_image", file);
    EXPECT_EQ(loaded.attr("size"), (std::vector<t_atom_long>{3, 2}));
    EXPECT_EQ(loaded.pixel(0, 0), (Px{0x31, 0x21, 0x11, 255})); // the file's last row is the top
    PostCapture posts;
    atom_setsym(&file[0], S("nope.bmp"));
    Obj missing("sketch_image", file);
    EXPECT_EQ(missing.attr("size"), (std::vector<t_atom_long>{10, 20}));
    EXPECT_EQ(missing.pixel(9, 19), (Px{0, 0, 0, 255}));
    EXPECT_TRUE(posts.has("sketch_image: can't find file nope.bmp", 1)) << posts.dump();
    // From another image: a copy; from a sketch with fsaa: its logical size,
    // averaged, opaque.
    t_atom o;
    atom_setobj(&o, loaded.o);
    Obj copy("sketch_image", {o});
    EXPECT_EQ(copy.attr("size"), (std::vector<t_atom_long>{3, 2}));
    EXPECT_EQ(copy.pixel(2, 1), loaded.pixel(2, 1));
    Obj sk("sketch", atoms({8, 8}));
    // The low alpha must not reach the snapshot, neither as transparency nor by darkening the red.
    sk.send("setpixel", atoms({1, 1, 1, 0, 0, 0.2}));
    // Blackens one image pixel of the logical pixel (1, 1), so the red averages 3 x 255 / 4 =
    // 191.25, read as 191.
    sketch_native_image_setpixelchar(sk.native(), 2, 2, 0, 0, 0, 0);
    atom_setobj(&o, sk.o);
    Obj snap("sketch_image", {o});
    EXPECT_EQ(snap.attr("size"), (std::vector<t_atom_long>{8, 8}));
    EXPECT_EQ(snap.pixel(1, 1), (Px{191, 0, 0, 255})); // three red of four
    EXPECT_EQ(snap.pixel(0, 0), (Px{255, 255, 255, 255}));
}

// A failed read must leave both the size and the pixels alone. The green 4 x 4 image is checked
// after three failures in a row, and after that a good file has to replace it.
TEST_F(SketchImage, ReadKeepsTheImageOnErrors) {
    Obj im("sketch_image", atoms({4, 4}));
    im.send("clear", atoms({0, 1, 0, 1}));
    PostCapture posts;
    t_atom n;
    atom_setsym(&n, S("movie.mov"));
    im.send("read", {n});
    EXPECT_TRUE(posts.has("sketch_image: movie.mov error -2048 opening file", 1)) << posts.dump();
    // An overlong name has to end in the ordinary report. Only the start of the text is compared,
    // so it doesn't matter how much of the name is printed.
    atom_setsym(&n, S(std::string(3000, 'a').c_str()));
    im.send("read", {n});
    EXPECT_TRUE(posts.contains("sketch_image: can't find file aaaa")) << posts.dump();
    im.send("read");
    EXPECT_EQ(im.attr("size"), (std::vector<t_atom_long>{4, 4}));
    EXPECT_EQ(im.pixel(3, 3), (Px{0, 255, 0, 255}));
    atom_setsym(&n, S("two.bmp"));
    im.send("read", {n});
    EXPECT_EQ(im.attr("size"), (std::vector<t_atom_long>{3, 2}));
    // The second row of the image is the first one stored in the file: bytes 0x10, 0x20, 0x30 in
    // the order blue, green, red.
    EXPECT_EQ(im.pixel(0, 1), (Px{0x30, 0x20, 0x10, 255}));
    // "size" remakes it black, within bounds.
    im.setattr("size", atoms({6}));
    EXPECT_EQ(im.attr("size"), (std::vector<t_atom_long>{6, 6}));
    EXPECT_EQ(im.pixel(0, 1), (Px{0, 0, 0, 255}));
    im.setattr("size", atoms({1 << 20, 0}));
    EXPECT_EQ(im.attr("size"), (std::vector<t_atom_long>{8192, 1}));
}

TEST_F(SketchImage, PixelsAndChannels) {
    Obj im("sketch_image", atoms({3, 3}));
    im.send("clear", atoms({0.2, 0.4, 0.6, 1}));
    EXPECT_EQ(im.pixel(1, 1), (Px{51, 102, 153, 255}));
    im.send("clear");
    EXPECT_EQ(im.pixel(1, 1), (Px{0, 0, 0, 255}));
    im.send("setpixel", atoms({1, 2, 1, 1, 1, 0.5}));
    EXPECT_EQ(im.pixel(1, 2), (Px{255, 255, 255, 127}));
    EXPECT_EQ(im.pixel(5, 5), (Px{0, 0, 0, 255}));
    im.send("clearchannel"); // red to 1
    EXPECT_EQ(im.pixel(0, 0), (Px{255, 0, 0, 255}));
    t_atom ch[3];
    atom_setsym(ch, S("blue"));
    atom_setfloat(ch + 1, 0.5);
    im.send("clearchannel", {ch[0], ch[1]});
    EXPECT_EQ(im.pixel(0, 0), (Px{255, 0, 127, 255}));
    // An unknown channel name changes nothing, so the colour from the step before is expected
    // again.
    atom_setsym(ch, S("purple"));
    im.send("clearchannel", {ch[0], ch[1]});
    EXPECT_EQ(im.pixel(0, 0), (Px{255, 0, 127, 255}));
    atom_setsym(ch, S("alpha"));
    atom_setfloat(ch + 1, 0);
    atom_setfloat(ch + 2, 1);
    im.send("adjustchannel", {ch[0], ch[1], ch[2]});
    EXPECT_EQ(im.pixel(2, 2)[3], 255);
    atom_setsym(ch, S("red"));
    // The first value scales the channel: 255 x 0.5 = 127.5, stored as 127. The offset after it
    // may be left out.
    atom_setfloat(ch + 1, 0.5);
    im.send("adjustchannel", {ch[0], ch[1]});
    EXPECT_EQ(im.pixel(0, 0)[0], 127);
}

TEST_F(SketchImage, AlphaChromaKeysByColourDistance) {
    // Key pure red, tolerance 0.1 and fade 0.2 (E = 25, F = 51).
    struct {
        // The distance is the sum of the channel differences: (255, 50, 26) is 50 + 26 = 76 = E +
        // F away and so fully opaque. At 26 the fade has gone 1 step of 51: 256 / 51 = 5, and (5 x
        // 255) >> 8 = 4. At 51 it is 26 steps: 130, giving 129.
        int r, g, b, alpha;
    } cases[] = {{255, 0, 0, 0}, {255, 25, 0, 0}, {255, 26, 0, 4}, {204, 0, 0, 129}, {255, 50, 26, 255},
                 {0, 0, 255, 255}};
    Obj im("sketch_image", atoms({6, 1}));
    // The starting alpha of 77 is none of the expected results, so a pixel the keying skipped
    // would show.
    for (size_t i = 0; i < std::size(cases); i++)
        sketch_native_image_setpixelchar(im.native(), (long)i, 0, (unsigned char)cases[i].r,
                                         (unsigned char)cases[i].g, (unsigned char)cases[i].b, 77);
    im.send("alphachroma", atoms({1, 0, 0, 0.1, 0.2}));
    for (size_t i = 0; i < std::size(cases); i++) {
        Px p = im.pixel((long)i, 0);
        EXPECT_EQ(p[3], cases[i].alpha) << "pixel " << i;
        EXPECT_EQ(p[0], cases[i].r);
    }
    // Inside and outside alphas.
    im.send("alphachroma", atoms({1, 0, 0, 0.1, 0, 0.5, 0.25}));
    EXPECT_EQ(im.pixel(0, 0)[3], 127);
    EXPECT_EQ(im.pixel(5, 0)[3], 63);
}

TEST_F(SketchImage, CopyBlendFlipTransposeScale) {
    Obj small("sketch_image", atoms({2, 2})), big("sketch_image", atoms({4, 4}));
    small.send("clear", atoms({1, 1, 0, 0.5}));
    t_atom o;
    atom_setobj(&o, small.o);
    // Placed at (3, 3), the 2 x 2 image overlaps the 4 x 4 one in a single pixel, and the rest has
    // to be clipped. The copy takes the alpha of 127 along instead of blending with it.
    std::vector<t_atom> args = atoms({3, 3});
    args.insert(args.begin(), o);
    big.send("copypixels", args);
    int changed = 0;
    for (long y = 0; y < 4; y++)
        for (long x = 0; x < 4; x++) changed += big.pixel(x, y) != Px{0, 0, 0, 255};
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(big.pixel(3, 3), (Px{255, 255, 0, 127}));
    // blendpixels: each pixel's alpha (127) times the given alpha (1):
    // weight (256 * 127) >> 8 = 127.
    std::vector<t_atom> blend = atoms({1, 0, 0});
    blend.insert(blend.begin(), o);
    big.send("blendpixels", blend);
    // The black below adds nothing, so red and green are (127 x 255) >> 8 = 126. The target's
    // alpha stays 255.
    EXPECT_EQ(big.pixel(0, 0), (Px{(127 * 255) >> 8, (127 * 255) >> 8, 0, 255}));
    // From a sketch: copied opaque.
    Obj sk("sketch", atoms({8, 8}));
    object_method(sk.o, S("nofsaa"), (void *)1);
    sk.send("setpixel", atoms({0, 0, 0, 0, 1, 0.25}));
    atom_setobj(&o, sk.o);
    // The 8 x 8 sketch is larger than the target, so the copy is cut to 4 x 4.
    big.send("copypixels", {o});
    EXPECT_EQ(big.pixel(0, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(big.pixel(3, 3), (Px{255, 255, 255, 255}));

    // Channels between images.
    Obj key("sketch_image", atoms({4, 4}));
    key.send("clear", atoms({0, 0, 0, 1}));
    t_atom cargs[5];
    atom_setobj(cargs, key.o);
    atom_setsym(cargs + 1, S("alpha"));
    atom_setsym(cargs + 2, S("green"));
    atom_setlong(cargs + 3, 1);
    big.send("copychannel", {cargs[0], cargs[1], cargs[2], cargs[3]});
    EXPECT_EQ(big.pixel(0, 0)[1], 0); // inverted opaque alpha
    // The weight 0.5 goes in right after the source, which moves the two channel names up one
    // place in the array. As a weight it is 128 of 256.
    atom_setfloat(cargs + 1, 0.5);
    atom_setsym(cargs + 2, S("alpha"));
    atom_setsym(cargs + 3, S("red"));
    big.send("blendchannel", {cargs[0], cargs[1], cargs[2], cargs[3]});
    EXPECT_EQ(big.pixel(3, 3)[0], (128 * 255 + 128 * 255) >> 8);
    atom_setobj(cargs, sk.o); // a sketch is no channel source
    big.send("copychannel", {cargs[0]});

    // flip with no arguments turns the image by 180 degrees.
    Obj f("sketch_image", atoms({3, 2}));
    f.send("setpixel", atoms({0, 0, 1, 0, 0, 1}));
    f.send("flip");
    EXPECT_EQ(f.pixel(2, 1), (Px{255, 0, 0, 255}));
    EXPECT_EQ(f.pixel(0, 0), (Px{0, 0, 0, 255}));
    // Exchanges the coordinates: the red pixel at (2, 1) moves to (1, 2), and the size changes
    // from 3 x 2 to 2 x 3.
    f.send("swapxy");
    EXPECT_EQ(f.attr("size"), (std::vector<t_atom_long>{2, 3}));
    EXPECT_EQ(f.pixel(1, 2), (Px{255, 0, 0, 255}));
    // scale: sides of 3 or less become 4, large ones are bounded.
    f.send("scale", atoms({2, 2}));
    EXPECT_EQ(f.attr("size"), (std::vector<t_atom_long>{4, 4}));
    EXPECT_EQ(sketch_native_image_getwidth(f.native()), 4);
    Obj flat("sketch_image", atoms({5, 5}));
    flat.send("clear", atoms({0.4, 0.4, 0.4, 1}));
    flat.send("scale", atoms({9, 7, 123}));
    EXPECT_EQ(flat.attr("size"), (std::vector<t_atom_long>{9, 7}));
    EXPECT_EQ(flat.pixel(4, 3), (Px{102, 102, 102, 255})); // a flat image stays flat
    // The width stops at 8192, while the height of 5 lies within the limits and is used as it is.
    flat.send("scale", atoms({1e9, 5}));
    EXPECT_EQ(flat.attr("size"), (std::vector<t_atom_long>{8192, 5}));
    flat.send("scale"); // no size: nothing
    EXPECT_EQ(flat.attr("size"), (std::vector<t_atom_long>{8192, 5}));
}

TEST_F(SketchImage, MatricesWithoutTheVideoLibrary) {
    // A precondition: the -1 answers below are expected only while nothing is bound to this
    // symbol.
    ASSERT_EQ(gensym("vortel")->s_thing, nullptr);
    Obj im("sketch_image", atoms({4, 4}));
    im.send("clear", atoms({0, 1, 0, 1}));
    typedef t_atom_long (*Handler)(void *, t_symbol *, long, t_atom *);
    t_atom n;
    atom_setsym(&n, S("m1"));
    for (const char *msg : {"fromnamedmatrix", "tonamedmatrix"}) {
        // The handler is fetched and called directly so that its return value can be checked. The
        // cast goes through a plain function type and must match the handler's real signature.
        auto h = reinterpret_cast<Handler>(reinterpret_cast<void (*)(void)>(object_getmethod(im.o, S(msg))));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h(im.o, S(msg), 1, &n), -1) << msg;
        EXPECT_EQ(h(im.o, S(msg), 0, nullptr), -1) << msg;
    }
    // Both messages failed, with and without a name, and neither may have touched the image.
    EXPECT_EQ(im.pixel(3, 3), (Px{0, 255, 0, 255}));
    EXPECT_EQ(im.attr("size"), (std::vector<t_atom_long>{4, 4}));
}

} // namespace
