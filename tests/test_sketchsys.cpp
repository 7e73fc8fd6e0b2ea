// The offscreen drawing system layer: native images and their pixel
// operations (clipping, blending, doubling, channels, flips), and offscreen
// OpenGL contexts whose drawing and pixel writes compose in the image.
#include "zam_test_support.h"

// Has to stand before the include: the OpenGL headers test this macro while they are being read,
// and defining it afterwards would have no effect.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

using Px = std::array<int, 4>; // red, green, blue, alpha

// Owns one native image and frees it at the end of the scope. Copying is deleted because two
// owners would free the same image twice. When creation fails the pointer is null, and the
// destructor then relies on the free function accepting null.
struct Image {
    t_sketch_native_image *im;
    Image(long w, long h) : im(sketch_native_image_new(w, h)) {}
    ~Image() { sketch_native_image_free(im); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    // Lets an Image be passed straight to the C functions. The pointer is only lent; the Image
    // still frees it.
    operator t_sketch_native_image *() const { return im; }
    Px at(long x, long y) const {
        // Preset because the status of the read is ignored: when nothing is stored, the result is
        // {0, 0, 0, 0}.
        unsigned char c[4] = {0, 0, 0, 0};
        sketch_native_image_getpixelchar(im, x, y, c);
        return {c[0], c[1], c[2], c[3]};
    }
    // The components are cut to a byte, so values beyond 255 would wrap; callers keep them within
    // 0 to 255.
    void set(long x, long y, Px p) const {
        sketch_native_image_setpixelchar(im, x, y, (unsigned char)p[0], (unsigned char)p[1], (unsigned char)p[2],
                                         (unsigned char)p[3]);
    }
    // Each pixel a colour of its own: red = x, green = y.
    void ramp() const {
        // Dividing red by 10 gives back the column a pixel came from, and green the row. This
        // works up to 26 columns or rows, since 25 * 10 = 250 still fits a byte and 260 would
        // wrap.
        for (long y = 0; y < sketch_native_image_getheight(im); y++)
            for (long x = 0; x < sketch_native_image_getwidth(im); x++) set(x, y, {(int)x * 10, (int)y * 10, 7, 255});
    }
};

TEST(SketchNativeImage, RowsArePaddedToSixteenBytes) {
    // A pixel takes 4 bytes and a row is rounded up to a multiple of 16: 5 pixels are 20 bytes and
    // become 32, while 4 pixels are exactly 16 and get no padding.
    struct {
        long w, h, rowbytes;
    } cases[] = {{5, 3, 32}, {4, 1, 16}, {1, 1, 16}, {8, 2, 32}, {2048, 2, 8192}};
    for (auto &c : cases) {
        Image im(c.w, c.h);
        ASSERT_NE(im.im, nullptr);
        EXPECT_EQ(sketch_native_image_getrowstride(im), c.rowbytes) << c.w << " x " << c.h;
        EXPECT_EQ(sketch_native_image_getwidth(im), c.w);
        EXPECT_EQ(sketch_native_image_getheight(im), c.h);
        EXPECT_EQ(sketch_native_image_getformat(im), 0);
    }
    // A size of zero or below gives no image, and neither does one far too large: 2^20 by 2^20
    // pixels of 4 bytes would take 2^42 bytes.
    EXPECT_EQ(sketch_native_image_new(0, 5), nullptr);
    EXPECT_EQ(sketch_native_image_new(5, -1), nullptr);
    EXPECT_EQ(sketch_native_image_new(1 << 20, 1 << 20), nullptr);
}

// Without an image the functions answer -1, and the data pointer is null, so callers can pass on
// the result of a failed creation. Freeing null must work as well, since the destructor of Image
// does it in that case.
TEST(SketchNativeImage, NullImagesAreAnswered) {
    float f[4];
    unsigned char c[4];
    EXPECT_EQ(sketch_native_image_getwidth(nullptr), -1);
    EXPECT_EQ(sketch_native_image_getrowstride(nullptr), -1);
    EXPECT_EQ(sketch_native_image_getdata(nullptr), nullptr);
    EXPECT_EQ(sketch_native_image_getpixelfloat(nullptr, 0, 0, f), -1);
    EXPECT_EQ(sketch_native_image_setpixelchar(nullptr, 0, 0, 1, 2, 3, 4), -1);
    EXPECT_EQ(sketch_native_image_getpixelchar(nullptr, 0, 0, c), -1);
    EXPECT_EQ(sketch_native_image_clearchar(nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(sketch_native_image_copypixels(nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(sketch_native_image_copychannel(nullptr, nullptr, 0, 0, 0, 1), -1);
    EXPECT_EQ(sketch_native_image_adjustchannel(nullptr, 0, 1, 0), -1);
    EXPECT_EQ(sketch_native_image_flip(nullptr, 1, 1), -1);
    EXPECT_EQ(sketch_native_image_swapxy(nullptr, nullptr), -1);
    sketch_native_image_free(nullptr);
}

TEST(SketchNativeImage, PixelsInFloatsAndBytes) {
    Image im(3, 2);
    float out[4] = {9, 9, 9, 9};
    ASSERT_EQ(sketch_native_image_setpixelfloat(im, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f), 0);
    // 0.5 * 255 = 127.5 is cut, not rounded, to 127. Reading it back therefore gives 127 / 255, a
    // little less than the 0.5 that was written.
    EXPECT_EQ(im.at(1, 1), (Px{127, 127, 127, 127}));
    ASSERT_EQ(sketch_native_image_getpixelfloat(im, 1, 1, out), 0);
    for (float v : out) EXPECT_FLOAT_EQ(v, 127 / 255.0f);
    // Values are clamped (not-a-number counts as 0).
    sketch_native_image_setpixelfloat(im, 0, 0, 2.0f, -1.0f, (float)NAN, 1.0f);
    // 2 is limited to 1 and becomes 255, and -1 is raised to 0.
    EXPECT_EQ(im.at(0, 0), (Px{255, 0, 0, 255}));
    // Outside: -1, nothing written or read.
    float keep[4] = {9, 9, 9, 9};
    // Column 3 is the first one past a width of 3. The 9s in the array show whether a failed read
    // touched the caller's memory.
    EXPECT_EQ(sketch_native_image_getpixelfloat(im, 3, 0, keep), -1);
    EXPECT_EQ(keep[0], 9);
    EXPECT_EQ(sketch_native_image_getpixelfloat(im, 0, -1, keep), -1);
    EXPECT_EQ(sketch_native_image_setpixelfloat(im, -1, 0, 1, 1, 1, 1), -1);
    // Row 2 is the first one past the height of 2.
    EXPECT_EQ(sketch_native_image_setpixelchar(im, 0, 2, 1, 1, 1, 1), -1);
}

TEST(SketchNativeImage, ClearsInMemoryOrderBlueGreenRedAlpha) {
    Image im(5, 3);
    // The arguments are in the order red, green, blue, alpha, the bytes in memory are not: red
    // ends up at offset 2.
    ASSERT_EQ(sketch_native_image_clearchar(im, 255, 0, 0, 255), 0);
    const unsigned char *d = sketch_native_image_getdata(im);
    for (long y = 0; y < 3; y++)
        for (long x = 0; x < 5; x++) {
            // The rows are 32 bytes apart, not 5 * 4 = 20, because of the padding. Code that walks
            // the data has to step by the row stride.
            const unsigned char *p = d + y * 32 + x * 4;
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 0);
            EXPECT_EQ(p[2], 255);
            EXPECT_EQ(p[3], 255);
        }
    sketch_native_image_clearfloat(im, 0, 1, 0.5f, 1);
    EXPECT_EQ(im.at(4, 2), (Px{0, 255, 127, 255}));
    // Channels are numbered by their byte offset in memory, so 2 is red and shows up as the first
    // component of a Px. Valid numbers are 0 to 3, as the two failing calls below show.
    EXPECT_EQ(sketch_native_image_clearchannelchar(im, 2, 9), 0);
    EXPECT_EQ(im.at(3, 1), (Px{9, 255, 127, 255}));
    EXPECT_EQ(sketch_native_image_clearchannelfloat(im, 3, 0), 0);
    EXPECT_EQ(im.at(3, 1)[3], 0);
    EXPECT_EQ(sketch_native_image_clearchannelchar(im, 4, 9), -1);
    EXPECT_EQ(sketch_native_image_clearchannelchar(im, -1, 9), -1);
}

TEST(SketchNativeImage, ChannelNames) {
    // The numbers are the offsets within a pixel in memory, ready for the channel functions. Names
    // are case sensitive, and an unknown or null name gives -1, which those functions refuse.
    EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("red")), 2);
    EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("green")), 1);
    EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("blue")), 0);
    EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("alpha")), 3);
    EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("Red")), -1);
    EXPECT_EQ(sketch_native_image_channel_sym2int(nullptr), -1);
}

// ---- Copying with clipping. ----

struct ClipCase {
    const char *what;
    // Destination rectangle, then source rectangle. A width or height of 0 stands for as much as
    // there is, which is how the row of zeros copies the whole picture.
    long dx, dy, dw, dh, sx, sy, sw, sh;
    long first_dx, first_sx; // first destination column written, its source column (-1: nothing)
    // How many columns of row 0 must change.
    long columns;
};

TEST(SketchCopyPixels, ClipsToBothImages) {
    // The source is 6 wide and the destination 8. Cutting the left of the destination moves the
    // source along: from -3, destination column 0 gets source column 3 and 3 columns remain. A
    // negative source x is set to 0 instead, with the width kept. From destination 5 only 8 - 5 =
    // 3 columns fit, and from source 4 only 6 - 4 = 2 are there.
    const ClipCase cases[] = {
        {"whole", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6},
        {"negative destination x", -3, 0, 10, 0, 0, 0, 10, 0, 0, 3, 3},
        {"destination x at the width", 8, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0},
        {"destination x beyond", 9, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0},
        {"source x beyond", 0, 0, 0, 0, 7, 0, 0, 0, -1, -1, 0},
        {"negative source x is 0", 2, 0, 0, 0, -4, 0, 3, 0, 2, 0, 3},
        {"limited by the destination", 5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3},
        {"limited by the source", 0, 0, 0, 0, 4, 0, 5, 0, 0, 4, 2},
        {"left of the destination", -6, 0, 6, 0, 0, 0, 0, 0, -1, -1, 0},
    };
    for (const ClipCase &c : cases) {
        Image src(6, 4), dst(8, 5);
        src.ramp();
        // A marker the ramp cannot produce, since its pixels have blue 7 and alpha 255; a pixel
        // that still equals it was not written.
        sketch_native_image_clearchar(dst, 1, 2, 3, 4);
        // Returns 0 even when clipping leaves nothing to copy; an empty copy is not an error.
        ASSERT_EQ(sketch_native_image_copypixels(dst, src, 0, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, 1), 0)
            << c.what;
        long written = 0;
        for (long x = 0; x < 8; x++) {
            Px p = dst.at(x, 0);
            if (p == Px{1, 2, 3, 4}) continue;
            if (written == 0) {
                EXPECT_EQ(x, c.first_dx) << c.what;
                // Red is ten times the source column, so this proves which column arrived and not
                // only that something did.
                EXPECT_EQ(p[0], c.first_sx * 10) << c.what;
            }
            written++;
        }
        EXPECT_EQ(written, c.columns) << c.what;
        // Rows are limited too: the source has 4, the destination 5.
        EXPECT_EQ(dst.at(c.first_dx < 0 ? 0 : c.first_dx, 4), (Px{1, 2, 3, 4})) << c.what;
    }
}

TEST(SketchCopyPixels, BlendAndAlphaRules) {
    Image src(2, 1), dst(2, 1);
    // Two pixels of one colour that differ only in alpha, so one copy shows a partial and a full
    // weight side by side.
    src.set(0, 0, {200, 100, 0, 128});
    src.set(1, 0, {200, 100, 0, 255});
    // Blending mixes source and destination by (w * source + (256 - w) * destination) >> 8 and
    // leaves the destination's alpha at 40. With w = 128, red is (25600 + 6400) >> 8 = 125, green
    // 80 and blue 35. Counting 255 as 256 matters: otherwise an opaque pixel would keep a trace of
    // what is below it. Without the blend flag a constant alpha does not mix, it only replaces the
    // alpha byte, and 0.5 becomes 127.
    struct {
        const char *what;
        long flags;
        float alpha;
        Px first, second;
    } cases[] = {
        {"plain copy keeps alpha", 0, 1, {200, 100, 0, 128}, {200, 100, 0, 255}},
        {"constant alpha only sets alpha", SKETCH_COPY_CONSTANT_ALPHA, 0.5f, {200, 100, 0, 127}, {200, 100, 0, 127}},
        // Constant alpha 1: weight 255 counts as 256, an exact replacement
        // that keeps the destination's alpha.
        {"blend constant 1", SKETCH_COPY_BLEND | SKETCH_COPY_CONSTANT_ALPHA, 1, {200, 100, 0, 40}, {200, 100, 0, 40}},
        // Pixel alpha 128 at alpha 1: weight (256 * 128) >> 8 = 128.
        {"blend by pixel alpha", SKETCH_COPY_BLEND, 1, {(128 * 200 + 128 * 50) >> 8, (128 * 100 + 128 * 60) >> 8,
                                                         (128 * 70) >> 8, 40},
         {200, 100, 0, 40}}, // pixel alpha 255: weight 255, counted as 256
        {"blend alpha 0 keeps the destination", SKETCH_COPY_BLEND, 0, {50, 60, 70, 40}, {50, 60, 70, 40}},
    };
    for (auto &c : cases) {
        // Reset for each case, because blending depends on what the destination held before.
        sketch_native_image_clearchar(dst, 50, 60, 70, 40);
        ASSERT_EQ(sketch_native_image_copypixels(dst, src, c.flags, 0, 0, 0, 0, 0, 0, 0, 0, c.alpha), 0);
        EXPECT_EQ(dst.at(0, 0), c.first) << c.what;
        EXPECT_EQ(dst.at(1, 0), c.second) << c.what;
    }
}

TEST(SketchCopyPixels, DoubledSourcesAverageAndDoubledDestinationsRepeat) {
    // A doubled source of 4 x 2 holds a 2 x 1 logical picture.
    Image big(4, 2), small(2, 1);
    // The four pixels of the left block differ in each colour so that the mean shows they were all
    // read: red (0 + 100 + 200 + 100) / 4 = 100, green 16 / 4 = 4, blue 16 / 4 = 4. The right
    // block is uniform and must come out unchanged, alpha included.
    big.set(0, 0, {0, 0, 0, 255});
    big.set(1, 0, {100, 4, 8, 255});
    big.set(0, 1, {200, 8, 8, 255});
    big.set(1, 1, {100, 4, 0, 255});
    big.set(2, 0, {9, 9, 9, 9});
    big.set(3, 0, {9, 9, 9, 9});
    big.set(2, 1, {9, 9, 9, 9});
    big.set(3, 1, {9, 9, 9, 9});
    ASSERT_EQ(sketch_native_image_copypixels(small, big, SKETCH_COPY_SOURCE_DOUBLE, 0, 0, 0, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(small.at(0, 0), (Px{100, 4, 4, 255}));
    EXPECT_EQ(small.at(1, 0), (Px{9, 9, 9, 9}));
    // And back: each logical pixel becomes a 2 x 2 block.
    Image again(4, 2);
    sketch_native_image_clearchar(again, 0, 0, 0, 0);
    ASSERT_EQ(sketch_native_image_copypixels(again, small, SKETCH_COPY_DEST_DOUBLE, 0, 0, 0, 0, 0, 0, 0, 0, 1), 0);
    for (long y = 0; y < 2; y++) {
        EXPECT_EQ(again.at(0, y), (Px{100, 4, 4, 255}));
        EXPECT_EQ(again.at(1, y), (Px{100, 4, 4, 255}));
        EXPECT_EQ(again.at(2, y), (Px{9, 9, 9, 9}));
        EXPECT_EQ(again.at(3, y), (Px{9, 9, 9, 9}));
    }
    // Positions on the doubled side are logical: destination x 1 starts at
    // column 2.
    sketch_native_image_clearchar(again, 0, 0, 0, 0);
    // The doubled destination is 2 logical pixels wide, so from x = 1 only the first source pixel
    // fits. It fills columns 2 and 3 in both rows, and columns 0 and 1 keep the cleared value.
    sketch_native_image_copypixels(again, small, SKETCH_COPY_DEST_DOUBLE, 1, 0, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(again.at(1, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(again.at(2, 1), (Px{100, 4, 4, 255}));
    EXPECT_EQ(again.at(3, 1), (Px{100, 4, 4, 255}));
}

TEST(SketchCopyPixels, WithinOneImageReadsTheOriginalPixels) {
    Image im(6, 1);
    im.ramp();
    // Copies columns 0 to 4 onto 1 to 5 of the same row. A plain loop from left to right would
    // read pixels it had just overwritten and spread the 0 of column 0 across the row; each pixel
    // must get its left neighbour's original value.
    ASSERT_EQ(sketch_native_image_copypixels(im, im, 0, 1, 0, 0, 0, 0, 0, 5, 1, 1), 0);
    const int expect[6] = {0, 0, 10, 20, 30, 40};
    for (long x = 0; x < 6; x++) EXPECT_EQ(im.at(x, 0)[0], expect[x]) << x;
}

// ---- Channels, flips and transposition. ----

TEST(SketchChannels, CopyBlendInvertAndAdjust) {
    // Different sizes on purpose: 2 x 2 and 3 x 1 share 2 x 1, so column 2 of the destination must
    // stay as it is.
    Image src(2, 2), dst(3, 1);
    sketch_native_image_clearchar(src, 255, 0, 0, 255);
    sketch_native_image_clearchar(dst, 100, 50, 25, 255);
    // Alpha into red, inverted: opaque pixels get red 0, over the common
    // area only (2 x 1).
    ASSERT_EQ(sketch_native_image_copychannel(dst, src, SKETCH_COPY_INVERT, 2, 3, 1), 0);
    EXPECT_EQ(dst.at(0, 0), (Px{0, 50, 25, 255}));
    EXPECT_EQ(dst.at(1, 0), (Px{0, 50, 25, 255}));
    EXPECT_EQ(dst.at(2, 0), (Px{100, 50, 25, 255}));
    // Blending half of red (255) into green (50): (128*255 + 128*50) >> 8.
    ASSERT_EQ(sketch_native_image_copychannel(dst, src, SKETCH_COPY_BLEND, 1, 2, 0.5f), 0);
    // Comes to 39040 >> 8 = 152. The source channel is the last of the two numbers, the
    // destination channel the first.
    EXPECT_EQ(dst.at(0, 0)[1], (128 * 255 + 128 * 50) >> 8);
    // Amounts beyond 1 blend fully rather than wrapping the byte.
    sketch_native_image_clearchar(dst, 100, 50, 25, 255);
    ASSERT_EQ(sketch_native_image_copychannel(dst, src, SKETCH_COPY_BLEND, 1, 2, 3.0f), 0);
    EXPECT_EQ(dst.at(0, 0)[1], 255);
    // A bad channel number is refused on either side: 4 as the destination, then -1 as the source.
    EXPECT_EQ(sketch_native_image_copychannel(dst, src, 0, 4, 0, 1), -1);
    EXPECT_EQ(sketch_native_image_copychannel(dst, src, 0, 0, -1, 1), -1);

    // The result is in * scale + offset * 255, limited to 0 to 255. So 200 * 0.5 = 100, 200 * 2 =
    // 400 is cut to 255, and 200 - 255 falls to 0. The huge scale and the not-a-number check that
    // limiting comes before the conversion to a byte, where such values would have no defined
    // result.
    struct {
        float scale, offset;
        int in, out;
    } adjust[] = {{1, 0, 77, 77}, {0, 1, 77, 255}, {0.5f, 0, 200, 100}, {2, 0, 200, 255}, {1, -1, 200, 0},
                  {1e30f, 0, 1, 255}, {(float)NAN, 0, 200, 0}};
    for (auto &a : adjust) {
        Image im(2, 1);
        // The value goes into green, which is channel 1, so alpha can show that the other bytes
        // are left alone.
        sketch_native_image_clearchar(im, 0, (unsigned char)a.in, 0, 255);
        ASSERT_EQ(sketch_native_image_adjustchannel(im, 1, a.scale, a.offset), 0);
        EXPECT_EQ(im.at(1, 0)[1], a.out) << "scale " << a.scale << " offset " << a.offset;
        EXPECT_EQ(im.at(1, 0)[3], 255);
    }
    Image im(1, 1);
    EXPECT_EQ(sketch_native_image_adjustchannel(im, 5, 1, 0), -1);
}

TEST(SketchChannels, FlipsAndTransposes) {
    Image im(3, 2);
    im.ramp();
    // The first number mirrors left to right, the second top to bottom. Red 0, 10, 20 becomes 20,
    // 10, 0, with the middle column in place.
    ASSERT_EQ(sketch_native_image_flip(im, 1, 0), 0);
    EXPECT_EQ(im.at(0, 0)[0], 20);
    EXPECT_EQ(im.at(1, 0)[0], 10);
    ASSERT_EQ(sketch_native_image_flip(im, 1, 1), 0); // back horizontally, then turned vertically
    // The second mirroring undoes the first, so only the rows are exchanged: the top-left pixel is
    // now the one from column 0, row 1.
    EXPECT_EQ(im.at(0, 0), (Px{0, 10, 7, 255}));
    EXPECT_EQ(im.at(2, 1), (Px{20, 0, 7, 255}));

    Image src(3, 2), dst(2, 3);
    src.ramp();
    // Rows become columns, so a 3 x 2 source needs a 2 x 3 destination to fit completely.
    ASSERT_EQ(sketch_native_image_swapxy(dst, src), 0);
    for (long y = 0; y < 3; y++)
        for (long x = 0; x < 2; x++) EXPECT_EQ(dst.at(x, y), src.at(y, x)) << x << "," << y;
    // A smaller destination takes what fits.
    Image tiny(1, 1);
    ASSERT_EQ(sketch_native_image_swapxy(tiny, src), 0);
    EXPECT_EQ(tiny.at(0, 0), src.at(0, 0));
}

// ---- Contexts. ----

TEST(SketchContext, MadeCurrentAndDestroyed) {
    // Set up before the failing call, so that the message it posts is caught.
    PostCapture posts;
    t_sketch_context_options opt = {SKETCH_CONTEXT_DEPTH, 1, -5};
    EXPECT_EQ(sketch_create_context(nullptr, &opt), nullptr);
    // renderer_id is written by the call: 0 after a failure, something else after a success, as
    // the second creation with the same options shows.
    EXPECT_EQ(opt.renderer_id, 0);
    EXPECT_TRUE(posts.has("sketch_create_context: NULL target")) << posts.dump();

    Image im(5, 3);
    t_sketch_context *c = sketch_create_context(im, &opt);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(opt.renderer_id, 0);
    EXPECT_EQ(c->render_target, im.im);
    // A new context is current at once, without a separate call.
    EXPECT_EQ(sketch_getcontext_sys(), c);
    EXPECT_EQ(sketch_update_context(c), 1);
    EXPECT_EQ(sketch_update_context(nullptr), 0);
    EXPECT_EQ(sketch_swap_buffers(nullptr), 0);
    // Passing null is a valid request that detaches the current context, and it reports success.
    EXPECT_EQ(sketch_setcontext_sys(nullptr), 1);
    EXPECT_EQ(sketch_getcontext_sys(), nullptr);
    EXPECT_EQ(sketch_setcontext_sys(c), 1);
    // Destroying the current context also leaves none current, so no dangling pointer is handed
    // out afterwards. It happens before the Image goes out of scope and frees the target the
    // context points to.
    EXPECT_EQ(sketch_destroy_context(c), 1);
    EXPECT_EQ(sketch_getcontext_sys(), nullptr);
    // Destroying null counts as success, whereas updating or swapping null returns 0.
    EXPECT_EQ(sketch_destroy_context(nullptr), 1);
}

TEST(SketchContext, DrawingAndPixelWritesCompose) {
    Image im(8, 4), other(8, 4);
    t_sketch_context_options opt = {0, 0, 0};
    t_sketch_context *c = sketch_create_context(im, &opt);
    ASSERT_NE(c, nullptr);
    // Goes to im because creating c made it current.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The memory shows the drawing once it is read.
    EXPECT_EQ(im.at(3, 2), (Px{255, 0, 0, 255}));
    // A pixel written into the memory survives later drawing elsewhere...
    im.set(0, 0, {0, 255, 0, 255});
    // Made current again between the write to memory and the next drawing, so that the drawing
    // goes on top of the green pixel instead of losing it.
    sketch_setcontext_sys(c);
    glColor4f(0, 0, 1, 1);
    // No matrix has been set, so the coordinates are those of the clip cube, -1 to 1 across the
    // image. x from 0 to 1 covers columns 4 to 7 of 8, which is why column 1 stays red and column
    // 6 turns blue.
    glBegin(GL_QUADS); // the right half
    glVertex2f(0, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
    EXPECT_EQ(im.at(0, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(im.at(1, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(im.at(6, 3), (Px{0, 0, 255, 255}));
    // ... and the image's rows are top first.  (Drawing starts by making
    // the context current.)
    sketch_setcontext_sys(c);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    // y points up in OpenGL while row 0 of the image is the top one. y from 0 to 1 must therefore
    // end up in rows 0 and 1, which the copy below reads as white above and black underneath.
    glBegin(GL_QUADS); // the top half
    glVertex2f(-1, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    // Copying out of an image whose context is not current waits for it.
    t_sketch_context *c2 = sketch_create_context(other, &opt);
    ASSERT_NE(c2, nullptr);
    sketch_native_image_copypixels(other, im, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(other.at(2, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(other.at(2, 3), (Px{0, 0, 0, 255}));
    // Reading from the other image must not change which context the caller has current.
    EXPECT_EQ(sketch_getcontext_sys(), c2);
    // Both contexts go before the two images are freed at the end of the test.
    sketch_destroy_context(c2);
    sketch_destroy_context(c);
}

} // namespace
