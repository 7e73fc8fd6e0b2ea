// The image resampler: the seven filters and their tables, and resampling
// with mirrored edges, clamped overshoot and the refusals.
#include "zam_test_support.h"
#include "peak_memory.h"

#include "bitwrap/bitwrap_internal.h"

#include <cmath>
#include <vector>

namespace {

// One sample point of a filter: evaluating f at x must give value, and name only labels a failure.
struct FilterCase {
    const char *name;
    t_bitwrap_filter f;
    double x, value;
};

// The points are chosen where a slip would show: the centre, the joins between polynomial pieces,
// the end of the support and some negative x. The box is deliberately lopsided, 1 at 0.5 but 0 at
// -0.5, so a sample exactly halfway between two pixels is counted once and not twice.
TEST(BitwrapFilters, ValuesMatchTheirFormulas) {
    const FilterCase cases[] = {
        {"filter", bitwrap_filter_filter, 0, 1},
        {"filter", bitwrap_filter_filter, 0.5, 0.5},
        {"filter", bitwrap_filter_filter, -0.25, 0.84375},
        {"filter", bitwrap_filter_filter, 1, 0},
        {"box", bitwrap_box_filter, 0, 1},
        {"box", bitwrap_box_filter, 0.5, 1},
        {"box", bitwrap_box_filter, -0.5, 0},
        {"box", bitwrap_box_filter, 0.6, 0},
        {"triangle", bitwrap_triangle_filter, 0.25, 0.75},
        {"triangle", bitwrap_triangle_filter, -1, 0},
        {"bell", bitwrap_bell_filter, 0, 0.75},
        {"bell", bitwrap_bell_filter, 0.5, 0.5},
        {"bell", bitwrap_bell_filter, -1, 0.125},
        {"bell", bitwrap_bell_filter, 1.5, 0},
        {"bspline", bitwrap_bspline_filter, 0, 2.0 / 3.0},
        {"bspline", bitwrap_bspline_filter, 1, 1.0 / 6.0},
        {"bspline", bitwrap_bspline_filter, -1.5, 0.125 / 6.0},
        {"bspline", bitwrap_bspline_filter, 2, 0},
        {"mitchell", bitwrap_mitchell_filter, 0, 8.0 / 9.0},
        {"mitchell", bitwrap_mitchell_filter, 1, 1.0 / 18.0},
        {"mitchell", bitwrap_mitchell_filter, -1.5, -0.0347222222},
        {"mitchell", bitwrap_mitchell_filter, 2, 0},
        {"lanczos3", bitwrap_lanczos3_filter, 0, 1},
        {"lanczos3", bitwrap_lanczos3_filter, 1, 0},
        {"lanczos3", bitwrap_lanczos3_filter, 0.5, 0.6079271019},
        {"lanczos3", bitwrap_lanczos3_filter, -3, 0},
    };
    // The tolerance has to absorb the expected values written as rounded decimals, such as
    // -0.0347222222 for -5/144, so it cannot be tightened to exact equality without rewriting
    // those as fractions.
    for (const FilterCase &c : cases) EXPECT_NEAR(c.f(c.x), c.value, 1e-9) << c.name << " at " << c.x;
}

TEST(BitwrapFilters, DefaultIsMitchell) { EXPECT_EQ(bitwrap_filter_default(), bitwrap_mitchell_filter); }

// The tables hold 16,384 steps per unit of x plus one entry for the end point, from 0 up to the
// support: 3 x 16384 + 1 = 49153 for Lanczos3, 0.5 x 16384 + 1 = 8193 for the box. Negative x has
// no entries.
TEST(BitwrapFilters, TablesSampleEachFilterOverItsSupport) {
    struct {
        t_bitwrap_filter f;
        long entries;
        double support;
    } cases[] = {
        {bitwrap_lanczos3_filter, 49153, 3}, {bitwrap_mitchell_filter, 32769, 2}, {bitwrap_bspline_filter, 32769, 2},
        {bitwrap_bell_filter, 24577, 1.5},  {bitwrap_triangle_filter, 16385, 1}, {bitwrap_box_filter, 8193, 0.5},
        {bitwrap_filter_filter, 16385, 1},
    };
    for (auto &c : cases) {
        const double *table = nullptr;
        ASSERT_EQ(bitwrap_table_size(c.f, &table), c.entries);
        ASSERT_NE(table, nullptr);
        EXPECT_DOUBLE_EQ(table[0], c.f(0));
        // The entry counts are odd, so the integer division lands exactly on the middle sample:
        // 24577 / 2 = 12288 for the bell, which is x = 12288 / 16384 = 0.75, half its support of
        // 1.5.
        EXPECT_DOUBLE_EQ(table[c.entries / 2], c.f(c.support / 2));
        EXPECT_DOUBLE_EQ(table[c.entries - 1], c.f(c.support));
    }
    // A filter that is not one of the seven has no table, which is reported as a size of 0. The
    // table pointer may be left out of the call.
    EXPECT_EQ(bitwrap_table_size([](double) { return 1.0; }), 0);
}

// A packed 4-plane image with rows padded to 16 bytes.
struct Img {
    long w, h, rb;
    std::vector<unsigned char> px;
    // Adding 15 and clearing the low four bits rounds the row up to a multiple of 16: 3 pixels are
    // 12 bytes, (12 + 15) & ~15 = 16, and 5 pixels are 20 bytes, giving 32. The pixels start at
    // zero, padding included.
    Img(long w_, long h_) : w(w_), h(h_), rb((4 * w_ + 15) & ~15L), px((size_t)(rb * h_), 0) {}
    unsigned char *at(long x, long y) { return px.data() + y * rb + x * 4; }
    // The record points into px and owns nothing, so the Img must outlive it and px must not be
    // resized meanwhile. Other plane counts or depths change only what the record claims, not the
    // buffer or its row bytes, which is enough for the refusal tests.
    t_bitwrap wrap(long planes = 4, long depth = 8) {
        t_bitwrap b;
        bitwrap_set(&b, px.data(), w, h, rb, planes, depth);
        return b;
    }
};

// At equal sizes the centres fall on whole source pixels, and the triangle is 1 at distance 0 and
// 0 at distance 1. A pixel's neighbours therefore add nothing and the bytes must come back
// unchanged.
TEST(BitwrapInterp, SameSizeWithTriangleIsExact) {
    Img a(4, 4), b(4, 4);
    // 37 is odd, so the 64 bytes are all different modulo 256 and a swapped pixel, row or plane
    // cannot pass unnoticed.
    for (size_t i = 0; i < a.px.size(); i++) a.px[i] = (unsigned char)(i * 37 + 11);
    t_bitwrap s = a.wrap(), d = b.wrap();
    ASSERT_EQ(bitwrap_interp(&s, &d, bitwrap_triangle_filter, 0), 0);
    for (long y = 0; y < 4; y++)
        for (long x = 0; x < 4; x++)
            for (int c = 0; c < 4; c++) EXPECT_EQ(b.at(x, y)[c], a.at(x, y)[c]) << x << "," << y << " plane " << c;
}

// Going from 3 to 5 columns the scale is (5 - 1) / (3 - 1) = 2, so the destination centres lie at
// source 0, 0.5, 1, 1.5 and 2. At 0.5 the box gives pixel 0 f(0.5) = 1 and pixel 1 f(-0.5) = 0, so
// the lower one wins. The support of 7 passed here cannot alter the result, as the box is 0 beyond
// half a pixel.
TEST(BitwrapInterp, BoxEnlargementRepeatsPixelsTiesToTheLowerIndex) {
    Img a(3, 1), b(5, 1);
    const unsigned char v[3] = {10, 100, 200};
    for (long x = 0; x < 3; x++)
        for (int c = 0; c < 4; c++) a.at(x, 0)[c] = (unsigned char)(v[x] + c);
    // The planes differ by their own number, so mixing them up would show.
    t_bitwrap s = a.wrap(), d = b.wrap();
    ASSERT_EQ(bitwrap_interp(&s, &d, bitwrap_box_filter, 7), 0);
    const int expect[5] = {10, 10, 100, 100, 200};
    for (long x = 0; x < 5; x++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(b.at(x, 0)[c], expect[x] + c) << "column " << x;
}

TEST(BitwrapInterp, OvershootIsClampedNotWrapped) {
    // A hard edge enlarged: the ringing of Lanczos3 and Mitchell goes
    // below 0 and above 255; wrapped bytes would put bright pixels on the
    // dark side and dark ones on the bright side.
    for (t_bitwrap_filter f : {bitwrap_lanczos3_filter, bitwrap_mitchell_filter}) {
        // 8 to 29 columns is a scale of 28 / 7 = 4, so column 12 sits on source pixel 3, the last
        // dark one, and column 16 on pixel 4, the first bright one.
        Img a(8, 2), b(29, 2);
        for (long y = 0; y < 2; y++)
            for (long x = 0; x < 8; x++)
                for (int c = 0; c < 4; c++) a.at(x, y)[c] = x < 4 ? 0 : 255;
        t_bitwrap s = a.wrap(), d = b.wrap();
        ASSERT_EQ(bitwrap_interp(&s, &d, f, 0), 0);
        // Columns 12 to 16 span the edge itself and may take intermediate values, so they go
        // unchecked. Elsewhere the bounds leave room for ringing but not for wrapping: -10 stored
        // as a wrapped byte would be 246.
        for (long x = 0; x < 29; x++) {
            int v = b.at(x, 0)[0];
            if (x < 12) {
                EXPECT_LT(v, 64) << "dark column " << x;
            }
            if (x > 16) {
                EXPECT_GT(v, 191) << "bright column " << x;
            }
        }
        // The outer corners are centred on source pixels 0 and 7, well inside the flat areas, and
        // must reach the full 0 and 255.
        EXPECT_EQ(b.at(0, 0)[0], 0);
        EXPECT_EQ(b.at(28, 1)[0], 255);
    }
}

TEST(BitwrapInterp, CallersFilterUsesCallersSupportAndMirroredEdges) {
    // A filter of 1 everywhere with support 1 sums the pixel and its two
    // neighbours; the neighbour of column 0 is column 1 (mirrored), that of
    // the last column is itself.  The one row is summed three times over
    // by the vertical pass (itself and its two mirrored neighbours).
    auto one = [](double) { return 1.0; };
    // The sums are not divided by the total weight, so the source values are kept small enough
    // that the largest result, 240, stays below the clamp at 255.
    Img a(3, 1), b(3, 1);
    const int v[3] = {10, 20, 30};
    for (long x = 0; x < 3; x++) a.at(x, 0)[0] = (unsigned char)v[x];
    // A second plane with a constant 1 counts the contributors directly: 3 across times 3 down
    // gives the 9 expected below.
    for (long x = 0; x < 3; x++) a.at(x, 0)[3] = 1;
    t_bitwrap s = a.wrap(), d = b.wrap();
    ASSERT_EQ(bitwrap_interp(&s, &d, one, 1), 0);
    EXPECT_EQ(b.at(0, 0)[0], 150); // 3 x (20 + 10 + 20)
    EXPECT_EQ(b.at(1, 0)[0], 180); // 3 x (10 + 20 + 30)
    EXPECT_EQ(b.at(2, 0)[0], 240); // 3 x (20 + 30 + 30)
    EXPECT_EQ(b.at(1, 0)[3], 9);
    // Support 0.25 reaches the pixel itself only.
    ASSERT_EQ(bitwrap_interp(&s, &d, one, 0.25), 0);
    // With a single contributor in both directions the factor of 9 disappears and the source
    // values return as they were.
    EXPECT_EQ(b.at(0, 0)[0], 10);
    EXPECT_EQ(b.at(2, 0)[0], 30);
}

TEST(BitwrapInterp, ReductionWiderThanTheImageStaysInsideIt) {
    // Reducing 600 columns to 2 makes a window far wider than the image,
    // which reaches beyond its mirror image too.
    Img a(600, 3), b(2, 2);
    // A flat image should stay flat wherever the window reaches. The margin of 3 allowed below is
    // for weights that do not add up to exactly 1.
    for (auto &p : a.px) p = 100;
    t_bitwrap s = a.wrap(), d = b.wrap();
    ASSERT_EQ(bitwrap_interp(&s, &d, bitwrap_lanczos3_filter, 0), 0);
    for (long y = 0; y < 2; y++)
        for (long x = 0; x < 2; x++) EXPECT_NEAR(b.at(x, y)[1], 100, 3);
}

// With one pixel on a side, the ratio (destination - 1) / (source - 1) is either a division by
// zero or zero itself, so such sides cannot use the general scale. Enlarging must copy the pixel
// everywhere, and the enlarged image then serves as the source for the way back.
TEST(BitwrapInterp, OnePixelSidesScaleToAndFrom) {
    Img a(1, 1), b(4, 3), c(1, 1);
    for (int i = 0; i < 4; i++) a.px[(size_t)i] = (unsigned char)(40 + i);
    t_bitwrap s = a.wrap(), d = b.wrap(), e = c.wrap();
    ASSERT_EQ(bitwrap_interp(&s, &d, bitwrap_triangle_filter, 0), 0);
    for (long y = 0; y < 3; y++)
        for (long x = 0; x < 4; x++) EXPECT_EQ(b.at(x, y)[2], 42);
    ASSERT_EQ(bitwrap_interp(&d, &e, bitwrap_triangle_filter, 0), 0);
    EXPECT_NEAR(c.px[2], 42, 1);
}

// The resampler as one buffer of every source row: each destination
// pixel's contributors found as the text of the filter's window says, the
// horizontal pass over every source row into a buffer of source height x
// destination width, then the vertical pass, each sum in contributor order.
// Sizes of 2 or more.
struct Window {
    std::vector<long> first, count;
    std::vector<long> index;
    std::vector<float> weight;
};

// Builds the lists for sn source and dn destination pixels. Both sizes must be at least 2, since
// sn - 1 is a divisor and a scale of 0 would be one too.
Window window(long sn, long dn, t_bitwrap_filter f, double s) {
    Window w;
    const double scale = (double)(dn - 1) / (double)(sn - 1);
    // When reducing, the window is stretched in source pixels so that no source pixel is skipped:
    // 400 rows to 11 is a scale of 10 / 399, so a support of 2 reaches 79.8 rows to either side.
    const double half = scale >= 1 ? s : s / scale;
    for (long i = 0; i < dn; i++) {
        const double c = (double)i / scale;
        w.first.push_back((long)w.index.size());
        for (long k = (long)std::ceil(c - half); k <= (long)std::floor(c + half); k++) {
            // Reflection is repeated until the index is inside, because a wide window can pass the
            // mirror image as well. With sn = 600, -1797 becomes 1797, then 1200 - 1797 - 1 =
            // -598, then 598. The low edge does not repeat its pixel (-1 becomes 1), while the
            // high edge does (600 becomes 599).
            long m = k;
            while (m < 0 || m >= sn) m = m < 0 ? -m : 2 * sn - m - 1;
            w.index.push_back(m);
            // The weight comes from the unreflected k, so a source pixel reached twice appears
            // twice with its own weights. On reduction the extra factor of scale offsets the
            // larger number of contributors and keeps the sum near 1.
            w.weight.push_back((float)(scale >= 1 ? f(c - (double)k) : f((c - (double)k) * scale) * scale));
        }
        w.count.push_back((long)w.index.size() - w.first.back());
    }
    return w;
}

// The reference result. Sums are in float and added in list order, because float addition depends
// on order and the comparison with the resampler is byte for byte.
void one_buffer(Img &src, Img &dst, t_bitwrap_filter f, double s) {
    const Window wx = window(src.w, dst.w, f, s), wy = window(src.h, dst.h, f, s);
    std::vector<float> all((size_t)(src.h * dst.w * 4));
    for (long y = 0; y < src.h; y++)
        for (long i = 0; i < dst.w; i++)
            for (int c = 0; c < 4; c++) {
                float sum = 0;
                for (long n = wx.first[i]; n < wx.first[i] + wx.count[i]; n++)
                    sum += (float)src.at(wx.index[n], y)[c] * wx.weight[n];
                // The intermediate value is stored neither rounded nor clamped, so overshoot from
                // the horizontal pass can still cancel in the vertical one.
                all[(size_t)((y * dst.w + i) * 4 + c)] = sum;
            }
    for (long j = 0; j < dst.h; j++)
        for (long k = 0; k < dst.w * 4; k++) {
            float sum = 0;
            for (long n = wy.first[j]; n < wy.first[j] + wy.count[j]; n++)
                sum += all[(size_t)(wy.index[n] * dst.w * 4 + k)] * wy.weight[n];
            // Adding a half and truncating rounds to nearest: 99.6 becomes 100.1 and is stored as
            // 100. The limits are tested before the cast, since converting a float outside the
            // byte's range is undefined.
            const float v = sum + 0.5f;
            dst.at(0, j)[k] = v <= 0 ? 0 : v >= 255 ? 255 : (unsigned char)v;
        }
}

// Each sizes entry is source width, source height, destination width, destination height.
TEST(BitwrapInterp, KeepingABandOfRowsGivesTheOneBufferResult) {
    const t_bitwrap_filter filters[] = {bitwrap_lanczos3_filter, bitwrap_mitchell_filter, bitwrap_bspline_filter,
                                        bitwrap_bell_filter,     bitwrap_triangle_filter, bitwrap_box_filter,
                                        bitwrap_filter_filter};
    // Enlarging, reducing, both at once, and a tall image reduced to a band
    // of a few rows at a time.
    const long sizes[][4] = {{7, 5, 23, 17}, {61, 97, 9, 13}, {9, 40, 30, 7}, {5, 400, 6, 11}, {3, 3, 3, 8}};
    uint32_t seed = 12345;
    for (const auto &z : sizes) {
        Img a(z[0], z[1]);
        // A fixed seed makes the noise identical on each run. The top byte is taken because the
        // low bits of such a generator repeat after short cycles.
        for (auto &p : a.px) p = (unsigned char)((seed = seed * 1664525u + 1013904223u) >> 24);
        for (t_bitwrap_filter f : filters) {
            Img got(z[2], z[3]), want(z[2], z[3]);
            t_bitwrap s = a.wrap(), d = got.wrap();
            ASSERT_EQ(bitwrap_interp(&s, &d, f, 0), 0);
            double support = 0;
            // The resampler is called with a support of 0 and relies on its own value for a
            // built-in filter, but the reference needs the number, so it is looked up here.
            for (const auto &k : {std::make_pair(bitwrap_lanczos3_filter, 3.0), {bitwrap_mitchell_filter, 2.0},
                                  {bitwrap_bspline_filter, 2.0}, {bitwrap_bell_filter, 1.5},
                                  {bitwrap_triangle_filter, 1.0}, {bitwrap_box_filter, 0.5},
                                  {bitwrap_filter_filter, 1.0}})
                if (k.first == f) support = k.second;
            one_buffer(a, want, f, support);
            // Counting the differing bytes gives one message per filter and size instead of one
            // for each byte.
            long differ = 0;
            for (long y = 0; y < z[3]; y++)
                for (long x = 0; x < z[2] * 4; x++) differ += got.at(0, y)[x] != want.at(0, y)[x];
            EXPECT_EQ(differ, 0) << z[0] << "x" << z[1] << " to " << z[2] << "x" << z[3] << ", support " << support;
        }
    }
}

TEST(BitwrapInterp, ATallImageKeepsOnlyABandOfIntermediateRows) {
    // 40,000 source rows into 400 rows of 500 columns: one buffer of every
    // source row would be 320 MB of floats; each destination row draws on
    // about 400 of them (3 MB).
    Img a(4, 40000), b(500, 400);
    for (size_t i = 0; i < a.px.size(); i++) a.px[i] = (unsigned char)(i * 7);
    t_bitwrap s = a.wrap(), d = b.wrap();
    // Starts as a value other than success, so the check after the measurement passes only if the
    // call really set it.
    long rc = 1;
    // Both images are allocated beforehand and so stay out of the measured growth. The limit of 64
    // MB lies far above the few megabytes of a band and far below the 320 MB of a full buffer.
    const long grew = peakmem::growth_kb([&] { rc = bitwrap_interp(&s, &d, bitwrap_mitchell_filter, 0); });
    ASSERT_EQ(rc, 0);
    EXPECT_LT(grew, 64 * 1024) << "kB";
}

// Each case spoils one argument and leaves the others usable, so the -1 can be put down to that
// argument.
TEST(BitwrapInterp, RefusesWhatItCannotResample) {
    Img a(4, 4), b(4, 4);
    t_bitwrap s = a.wrap(), d = b.wrap();
    // These records share the pixels of a and b; only their descriptions differ.
    t_bitwrap three = a.wrap(3), deep = b.wrap(4, 16), empty = a.wrap();
    empty.data = nullptr;
    t_bitwrap zero = a.wrap();
    zero.width = 0;
    struct {
        const char *what;
        t_bitwrap *src, *dst;
        t_bitwrap_filter f;
        double support;
    } cases[] = {
        {"3 planes", &three, &d, bitwrap_mitchell_filter, 2},
        {"unequal depths", &s, &deep, bitwrap_mitchell_filter, 2},
        {"no filter", &s, &d, nullptr, 2},
        {"no memory", &empty, &d, bitwrap_mitchell_filter, 2},
        {"no width", &s, &zero, bitwrap_mitchell_filter, 2},
        {"no source", nullptr, &d, bitwrap_mitchell_filter, 2},
        {"support not a number", &s, &d, [](double) { return 1.0; }, std::nan("")},
        {"support below 0", &s, &d, [](double) { return 1.0; }, -1},
        {"support too wide", &s, &d, [](double) { return 1.0; }, 1e30},
    };
    // The odd supports are paired with a caller's filter, for which the support passed is the one
    // used. NaN needs its own case because it compares false with everything, so a plain test for
    // below 0 lets it through.
    for (auto &c : cases) EXPECT_EQ(bitwrap_interp(c.src, c.dst, c.f, c.support), -1) << c.what;
}

TEST(BitwrapRecord, AccessorsAndNullRecords) {
    t_bitwrap b;
    // The record is otherwise uninitialised, so a known non-zero value is planted to prove that
    // bitwrap_set clears the reserved field.
    b.reserved[0] = 99;
    unsigned char byte = 0;
    EXPECT_EQ(bitwrap_set(&b, &byte, 3, 4, 16, 4, 8), 0);
    EXPECT_EQ(b.reserved[0], 0);
    EXPECT_EQ(bitwrap_data_get(&b), &byte);
    EXPECT_EQ(bitwrap_width_get(&b), 3);
    EXPECT_EQ(bitwrap_height_get(&b), 4);
    EXPECT_EQ(bitwrap_rowbytes_get(&b), 16);
    EXPECT_EQ(bitwrap_planecount_get(&b), 4);
    EXPECT_EQ(bitwrap_bitdepth_get(&b), 8);
    EXPECT_EQ(bitwrap_width_set(&b, 7), 0);
    EXPECT_EQ(b.width, 7);
    // Setters report a null record by returning 1, while the getters, having no status to return,
    // give 0 or a null pointer.
    EXPECT_EQ(bitwrap_set(nullptr, &byte, 1, 1, 4, 4, 8), 1);
    EXPECT_EQ(bitwrap_height_set(nullptr, 1), 1);
    EXPECT_EQ(bitwrap_width_get(nullptr), 0);
    EXPECT_EQ(bitwrap_data_get(nullptr), nullptr);
}

TEST(BitwrapRecord, WrapsARectangleOfANativeImage) {
    t_sketch_native_image *im = sketch_native_image_new(10, 6);
    ASSERT_NE(im, nullptr);
    t_bitwrap b;
    // The right and bottom edges are exclusive: the width is 9 - 3 = 6 and the height 5 - 2 = 3.
    t_qdrect r = {2, 3, 5, 9}; // top, left, bottom, right
    ASSERT_EQ(bitwrap_wrap_gworld(&b, im, &r), 0);
    EXPECT_EQ(b.width, 6);
    EXPECT_EQ(b.height, 3);
    EXPECT_EQ(b.planecount, 4);
    EXPECT_EQ(b.bitdepth, 8);
    // The row bytes remain those of the whole image, 10 x 4 = 40 padded to 48, so that stepping
    // down a row stays in the same column of the rectangle.
    EXPECT_EQ(b.rowbytes, 48);
    // The record points into the image's own pixels, here 2 rows and 3 pixels in, or 108 bytes. It
    // must not be used for pixel access once the image is freed.
    EXPECT_EQ(b.data, sketch_native_image_getdata(im) + 2 * 48 + 3 * 4);
    // A null rectangle selects the whole image.
    ASSERT_EQ(bitwrap_wrap_gworld(&b, im, nullptr), 0);
    EXPECT_EQ(b.width, 10);
    // Rows of 16,384 bytes (a 4,096-wide doubled sketch) are taken whole:
    // the row bytes carry no flag bits to mask off.
    t_sketch_native_image *wide = sketch_native_image_new(4096, 2);
    ASSERT_EQ(bitwrap_wrap_gworld(&b, wide, nullptr), 0);
    EXPECT_EQ(b.rowbytes, 16384);
    sketch_native_image_free(wide);
    EXPECT_EQ(bitwrap_wrap_gworld(&b, nullptr, &r), 1);
    EXPECT_EQ(bitwrap_wrap_gworld(nullptr, im, &r), 1);
    sketch_native_image_free(im);
}

} // namespace
