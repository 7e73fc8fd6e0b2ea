// Image import: the BMP and TIFF readers (every coding they take, and the
// damaged files they refuse), importing files into offscreen worlds with
// their options and alpha rules, natural sizes, temporary files made from
// memory, and the picture class.
#include "zam_test_support.h"
#include "temp_folder.h"
#include "graphics_test_support.h"
#include "image_files_support.h"
#include "peak_memory.h"

#include "core/objects/creation_internal.h"
#include "jpatcherlib/graphics/imageimport_internal.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using imgfile::RGBA;
using Px = std::array<int, 4>;

// Reads pixel (x, y) of a decoded image, whose rows lie top first with no padding: in an image 2
// wide, (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. Nothing checks the range, so the decode must
// have succeeded and x and y must lie inside the image.
Px at(const imageimport::Decoded &d, int x, int y) {
    const uint8_t *p = d.rgba.data() + ((size_t)y * (size_t)d.width + (size_t)x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Lays pixels out as a 24-bit BMP stores them: blue, green, red, each row padded to four bytes.
// Testing the length of the whole string is enough, because every earlier row already ended on a
// multiple of four; two pixels give 6 bytes and 2 of padding.
std::string rows24(const std::vector<std::vector<RGBA>> &rows) {
    std::string s;
    for (const auto &row : rows) {
        for (const RGBA &c : row) {
            s += (char)c.b;
            s += (char)c.g;
            s += (char)c.r;
        }
        while (s.size() % 4) s += '\0';
    }
    return s;
}

// One file and what its decode must give. Two opposite corners are compared, which is enough to
// show swapped rows, swapped channels or a wrong palette index.
struct BmpCase {
    const char *what;
    std::string file;
    int w, h;
    bool alpha;
    Px top_left, bottom_right;
};

TEST(ImportBmp, ReadsEveryCoding) {
    const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    std::string p32;
    // With the masks of the case below, this word splits into alpha 0x80, red 0x10, green 0x20 and
    // blue 0x30. The second word is opaque black and must end up in the bottom row.
    imgfile::put32(p32, 0x80102030); // top row first (top-down): a b g r in the masks below
    imgfile::put32(p32, 0xff000000);
    std::string p16;
    // Five bits a channel: 0x7c00 sets all five red bits, and 31 of 31 must widen to 255, not to
    // 248. Two pixels fill four bytes, so the row needs no padding.
    imgfile::put16(p16, 0x7c00); // red, bottom row first
    imgfile::put16(p16, 0x001f); // blue
    // The packed codings, worked out: the 1-bit byte 0x40 is 01000000, so the three pixels have
    // indices 0, 1, 0 and both corners are red. The 4-bit run 04 10 draws four pixels that
    // alternate between index 1 and index 0, which starts green and ends red.
    const std::vector<BmpCase> cases = {
        // Bottom row first: the file's first row is the image's last.
        {"24-bit", imgfile::bmp(2, 2, 24, 0, {}, rows24({{red, green}, {blue, white}})), 2, 2, false,
         Px{0, 0, 255, 255}, Px{0, 255, 0, 255}},
        {"32-bit top-down with an alpha mask",
         imgfile::bmp(1, -2, 32, 3, {}, p32, 56, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}), 1, 2, true,
         Px{0x10, 0x20, 0x30, 0x80}, Px{0, 0, 0, 255}},
        // A 52-byte header has room for the colour masks only: alpha bit
        // fields in it read as opaque, and nothing past the header is read.
        {"32-bit alpha bit fields in a 52-byte header",
         imgfile::bmp(1, 1, 32, 6, {}, std::string("\x30\x20\x10\xff", 4), 52, {0x00ff0000, 0x0000ff00, 0x000000ff}),
         1, 1, false, Px{0x10, 0x20, 0x30, 255}, Px{0x10, 0x20, 0x30, 255}},
        {"16-bit 5-5-5", imgfile::bmp(2, 1, 16, 0, {}, p16), 2, 1, false, Px{255, 0, 0, 255}, Px{0, 0, 255, 255}},
        {"8-bit palette", imgfile::bmp(2, 1, 8, 0, {red, blue}, std::string("\x01\x00\x00\x00", 4)), 2, 1, false,
         Px{0, 0, 255, 255}, Px{255, 0, 0, 255}},
        {"1-bit palette", imgfile::bmp(3, 1, 1, 0, {red, green}, std::string("\x40\x00\x00\x00", 4)), 3, 1, false,
         Px{255, 0, 0, 255}, Px{255, 0, 0, 255}},
        // Runs: two pixels of index 1, a literal 0 1 0 (padded), end of line,
        // end of bitmap.
        {"8-bit runs", imgfile::bmp(5, 1, 8, 1, {red, green}, std::string("\x02\x01\x00\x03\x00\x01\x00\x00\x00\x00\x00\x01", 12)),
         5, 1, false, Px{0, 255, 0, 255}, Px{255, 0, 0, 255}},
        {"4-bit runs", imgfile::bmp(4, 1, 4, 2, {red, green}, std::string("\x04\x10\x00\x01", 4)), 4, 1, false,
         Px{0, 255, 0, 255}, Px{255, 0, 0, 255}},
    };
    for (const BmpCase &c : cases) {
        imageimport::Decoded d;
        // An assertion, not an expectation: the pixel reads below would run off an empty buffer if
        // the decode had failed.
        ASSERT_TRUE(imageimport::decode_bmp(c.file.data(), c.file.size(), d)) << c.what;
        EXPECT_EQ(d.width, c.w) << c.what;
        EXPECT_EQ(d.height, c.h) << c.what;
        EXPECT_EQ(d.alpha, c.alpha) << c.what;
        EXPECT_EQ(at(d, 0, 0), c.top_left) << c.what;
        EXPECT_EQ(at(d, c.w - 1, c.h - 1), c.bottom_right) << c.what;
    }
}

TEST(ImportBmp, RefusesDamagedFiles) {
    const RGBA red{255, 0, 0, 255};
    // The sound file that the first cases damage one field at a time, so that a refusal can be put
    // down to that field. Its pixels take two rows of 8 bytes.
    const std::string good = imgfile::bmp(2, 2, 24, 0, {}, rows24({{red, red}, {red, red}}));
    std::string offset = good;
    // Offset 10 of a BMP holds where the pixels start; 100000 lies far past the end of this small
    // file.
    imgfile::set32(offset, 10, 100000);
    std::string header = good;
    // The info header starts at offset 14 with its own size, and no BMP header is 41 bytes long.
    imgfile::set32(header, 14, 41);
    std::string huge = good;
    // Width is at offset 18 and height at 22. Together they claim 10,000,000,000 pixels, more than
    // the default limit of 268,435,456 and more than 32 bits can count.
    imgfile::set32(huge, 18, 100000);
    imgfile::set32(huge, 22, 100000);
    std::string planes = good;
    // The low byte of the plane count, which the format fixes at 1.
    planes[26] = 2;
    // The run-length cases each break one rule: 05 00 draws five pixels in a row of two, 00 08
    // announces eight literal indices with one byte left, and 00 02 09 09 moves nine columns and
    // nine rows on in a 2 x 2 image. The runs that stop early fill the first row and end the line,
    // but leave out the second row and the end of bitmap.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"truncated pixels", good.substr(0, good.size() - 3)},
        {"truncated header", good.substr(0, 30)},
        {"pixels beyond the file", offset},
        {"unknown header size", header},
        {"larger than the pixel limit", huge},
        {"two planes", planes},
        {"index beyond the palette", imgfile::bmp(2, 1, 8, 0, {red}, std::string("\x00\x05\x00\x00", 4))},
        {"palette larger than the depth", imgfile::bmp(1, 1, 1, 0, {red, red, red}, std::string(4, '\0'))},
        {"run past the row", imgfile::bmp(2, 1, 8, 1, {red}, std::string("\x05\x00\x00\x01", 4))},
        {"literal past the data", imgfile::bmp(8, 1, 8, 1, {red}, std::string("\x00\x08\x00", 3))},
        {"runs that stop early", imgfile::bmp(2, 2, 8, 1, {red}, std::string("\x02\x00\x00\x00", 4))},
        {"delta out of the image", imgfile::bmp(2, 2, 8, 1, {red}, std::string("\x00\x02\x09\x09\x00\x01", 6))},
        {"runs in a top-down file", imgfile::bmp(2, -1, 8, 1, {red}, std::string("\x02\x00\x00\x01", 4))},
        {"zero width", imgfile::bmp(0, 1, 24, 0, {}, std::string(4, '\0'))},
        {"embedded JPEG", imgfile::bmp(1, 1, 24, 4, {}, std::string(4, '\0'))},
        {"not a BMP", std::string("BX") + good.substr(2)},
    };
    for (const auto &c : cases) {
        imageimport::Decoded d;
        EXPECT_FALSE(imageimport::decode_bmp(c.second.data(), c.second.size(), d)) << c.first;
        // A refused file must not leave half an image behind, even where the damage shows up only
        // after some pixels were decoded.
        EXPECT_TRUE(d.rgba.empty()) << c.first;
    }
}

TEST(ImportBmp, APixelLimitBelowTheDefaultRefusesLargerImages) {
    // A run-length file of 70 bytes that describes 16,388 x 13,057 pixels.
    const std::string bomb(
        "\x42\x4d\x46\x00\x00\x00\x00\x00\x00\x00\x3e\x00\x00\x00\x28\x00\x00\x00\x04\x40\x00\x00\x01\x33"
        "\x00\x00\x01\x00\x04\x00\x02\x00\x00\x00\x08\x00\x00\x00\x13\xf5\xfb\x00\x13\x0b\x00\x00\x02\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\xff\xd7\x00\xff\x00\x00\x04\x10\x02\x00\x01\x00\x00\x01",
        70);
    // The length is passed to the constructor because the bytes contain zeros, which would
    // otherwise end the string early; this catches a miscounted literal.
    ASSERT_EQ(bomb.size(), 70u);
    // The call returns the limit it replaces, which also shows that no earlier test left another
    // one set. The image has 213,978,116 pixels: under the default of 2^28, but over the 2^22
    // (4,194,304) set here.
    EXPECT_EQ(imageimport::set_max_pixels(1u << 22), (uint64_t)1 << 28);
    imageimport::Decoded d;
    EXPECT_FALSE(imageimport::decode_bmp(bomb.data(), bomb.size(), d));
    EXPECT_TRUE(d.rgba.empty());
    // Small images still read under the lower limit; 0 gives the default back.
    std::string px;
    imgfile::put32(px, 0xff00ff00);
    const std::string small = imgfile::bmp(1, 1, 32, 0, {}, px);
    EXPECT_TRUE(imageimport::decode_bmp(small.data(), small.size(), d));
    // The limit outlasts the test, so it has to be put back for those that follow. The first call
    // returns the lowered value while restoring the default, and the second proves the default is
    // back.
    EXPECT_EQ(imageimport::set_max_pixels(0), (uint64_t)1 << 22);
    EXPECT_EQ(imageimport::set_max_pixels(0), (uint64_t)1 << 28);
}

TEST(ImportTiff, ReadsRgbAndRgbaAndRefusesDamage) {
    // The alphas 255, 128, 0 and 255 let the RGBA file show that partial and clear pixels survive;
    // the RGB file is made from the same pixels without the fourth channel.
    const std::vector<RGBA> px = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {10, 20, 30, 255}};
    const std::string rgb = imgfile::tiff(2, 2, px, false), rgba = imgfile::tiff(2, 2, px, true);
    imageimport::Decoded d;
    ASSERT_TRUE(imageimport::decode_tiff(rgb.data(), rgb.size(), d));
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 2);
    EXPECT_FALSE(d.alpha);
    EXPECT_EQ(at(d, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(d, 1, 1), (Px{10, 20, 30, 255}));
    // The same Decoded is used again, so the second decode must replace the size, the pixels and
    // the alpha flag of the first.
    ASSERT_TRUE(imageimport::decode_tiff(rgba.data(), rgba.size(), d));
    EXPECT_TRUE(d.alpha);
    // Green stays 255 beside an alpha of 128, so the decoder does not multiply colours by alpha.
    EXPECT_EQ(at(d, 1, 0), (Px{0, 255, 0, 128}));
    EXPECT_EQ(at(d, 0, 1)[3], 0);

    std::string wide = rgb;
    // The TIFF header takes 8 bytes and the entry count 2; each directory entry is 12 bytes with
    // its value 8 bytes in. This reaches the value of the first entry.
    imgfile::set32(wide, 8 + 2 + 8, 1 << 30); // image width
    // The directory cut at 40 bytes ends inside its third entry: 8 + 2 + 2 * 12 = 34, and the
    // third would run to byte 46.
    const std::vector<std::pair<const char *, std::string>> bad = {
        {"truncated strip", rgb.substr(0, rgb.size() - 4)},
        {"truncated directory", rgb.substr(0, 40)},
        {"width beyond the data", wide},
        {"not a TIFF", std::string("IX") + rgb.substr(2)},
        {"empty", std::string()},
    };
    for (const auto &c : bad) {
        imageimport::Decoded e;
        EXPECT_FALSE(imageimport::decode_tiff(c.second.data(), c.second.size(), e)) << c.first;
    }
}

// ---- Importing into worlds. ----

struct World {
    // Owns a world that qtimage_open creates through &w, or one that a test puts there. It stays
    // null when an import is refused, and the destructor still runs then.
    t_sketch_native_image *w = nullptr;
    ~World() { sketch_native_image_free(w); }
    Px bytes(long x, long y) const {
        // Rows are stepped by the world's own stride, which may be more than width * 4. The four
        // bytes come back in memory order, so what each one means depends on the world's pixel
        // format.
        const unsigned char *p = sketch_native_image_getdata(w) + y * sketch_native_image_getrowstride(w) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Owns an options record for the length of a test, so an assertion that leaves the test early
// still frees it.
struct Options {
    t_qti_extra *e = qti_extra_new();
    ~Options() { qti_extra_free(e); }
};

// Gives each test a folder with small files whose pixels are known. SetUp runs anew before every
// test, so a test may add files of its own without affecting the others.
class Import : public ::testing::Test {
protected:
    TempFolder dir{"zam_import"};
    void SetUp() override {
        const std::vector<RGBA> px = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {10, 20, 30, 255}};
        dir.write("rgba.tif", imgfile::tiff(2, 2, px, true));
        // Four pixels with a colour but alpha 0 throughout, for the rule that such a channel is
        // not taken as transparency.
        dir.write("clear.tif", imgfile::tiff(2, 2, {{1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}}, true));
        dir.write("rgb.bmp", imgfile::bmp(2, 1, 24, 0, {}, rows24({{{200, 100, 50, 255}, {1, 2, 3, 255}}})));
        // A QuickTime file's opening bytes and nothing more. The literal is split after \x14
        // because the f of ftyp is a hex digit and would be read as part of the escape; the length
        // is given because the string starts with zeros.
        dir.write("movie.mov", std::string("\0\0\0\x14" "ftypqt  ", 12));
        // A PNG with transparency and one without, through the drawing
        // interface's writer.
        t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 2, 2);
        // Only this pixel is painted, so the other three stay clear and the PNG really uses its
        // alpha channel.
        jgraphics_image_surface_set_pixel(s, 0, 0, t_jrgba{1, 0, 0, 1});
        jgraphics_image_surface_writepng(s, dir.sys("alpha.png").c_str(), 0, 72);
        jgraphics_surface_destroy(s);
        s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 2, 2);
        jgraphics_image_surface_set_pixel(s, 1, 1, t_jrgba{0, 0, 1, 1});
        jgraphics_image_surface_writepng(s, dir.sys("opaque.png").c_str(), 0, 72);
        jgraphics_surface_destroy(s);
    }
};

TEST_F(Import, DrawsIntoANewWorldInEitherPixelFormat) {
    World argb, bgra;
    // Without options the new world gets the default layout, alpha first.
    ASSERT_EQ(qtimage_open("rgba.tif", dir.path(), &argb.w, nullptr), 0);
    ASSERT_NE(argb.w, nullptr);
    EXPECT_EQ(sketch_native_image_getwidth(argb.w), 2);
    EXPECT_EQ(argb.bytes(0, 0), (Px{255, 255, 0, 0})); // alpha, red, green, blue
    EXPECT_EQ(argb.bytes(1, 0), (Px{128, 0, 255, 0}));
    Options o;
    ASSERT_EQ(qti_extra_pixelformat_set(o.e, QTI_PIXELFORMAT_BGRA), 0);
    ASSERT_EQ(qtimage_open("rgba.tif", dir.path(), &bgra.w, o.e), 0);
    EXPECT_EQ(bgra.bytes(0, 0), (Px{0, 0, 255, 255})); // blue, green, red, alpha
    EXPECT_EQ(bgra.bytes(0, 1), (Px{255, 0, 0, 0})); // straight alpha: the colour of a clear pixel stays
}

TEST_F(Import, AlphaIsKeptOnlyWhereTheFileUsesIt) {
    // Expected pixels are written as red, green, blue, alpha; the loop below turns the world's
    // bytes into that order.
    struct {
        const char *file;
        Px pixel00;
    } cases[] = {
        {"alpha.png", {255, 0, 0, 255}},  // keeps its transparency elsewhere
        {"opaque.png", {0, 0, 0, 255}},
        {"rgb.bmp", {200, 100, 50, 255}},
        {"clear.tif", {1, 2, 3, 255}},    // an alpha channel that is 0 everywhere is not used
    };
    Options o;
    qti_extra_pixelformat_set(o.e, QTI_PIXELFORMAT_BGRA);
    for (auto &c : cases) {
        World w;
        ASSERT_EQ(qtimage_open(c.file, dir.path(), &w.w, o.e), 0) << c.file;
        Px p = w.bytes(0, 0);
        // The world is BGRA, so bytes 2 and 0 change places: rgb.bmp's first pixel lies in memory
        // as 50, 100, 200, 255 and is compared as 200, 100, 50, 255.
        EXPECT_EQ((Px{p[2], p[1], p[0], p[3]}), c.pixel00) << c.file;
    }
    World a;
    ASSERT_EQ(qtimage_open("alpha.png", dir.path(), &a.w, o.e), 0);
    // The unpainted corner stays clear, which the opaque pixel checked in the loop could not show.
    EXPECT_EQ(a.bytes(1, 1)[3], 0);
    World b;
    ASSERT_EQ(qtimage_open("opaque.png", dir.path(), &b.w, o.e), 0);
    for (long y = 0; y < 2; y++)
        for (long x = 0; x < 2; x++) EXPECT_EQ(b.bytes(x, y)[3], 255);
}

TEST_F(Import, ScaleModesSetTheBox) {
    Options o;
    t_qdrect r = {0, 0, 4, 6}; // top, left, bottom, right
    ASSERT_EQ(qti_extra_scalemode_set(o.e, QTI_SCALEMODE_RECT), 0);
    ASSERT_EQ(qti_extra_rect_set(o.e, &r), 0);
    World w;
    ASSERT_EQ(qtimage_open("rgb.bmp", dir.path(), &w.w, o.e), 0);
    // The width is right minus left, 6, and the height bottom minus top, 4, whatever the 2 x 1
    // size of the file.
    EXPECT_EQ(sketch_native_image_getwidth(w.w), 6);
    EXPECT_EQ(sketch_native_image_getheight(w.w), 4);
    // Resampled with the default filter (Mitchell): the left end weighs the
    // left pixel 8/9 and the right one 1/9 (its mirrored neighbours).
    EXPECT_EQ(w.bytes(0, 0), (Px{255, 178, 89, 45}));
    // Into a given world's bounds.
    World given;
    given.w = sketch_native_image_new(3, 3);
    qti_extra_scalemode_set(o.e, QTI_SCALEMODE_WORLD);
    ASSERT_EQ(qtimage_open("rgb.bmp", dir.path(), &given.w, o.e), 0);
    EXPECT_EQ(sketch_native_image_getwidth(given.w), 3);
    // The right end: 1/18 of the left pixel, the rest of the right one
    // (its mirror is itself); blue, green, red, alpha.
    EXPECT_EQ(given.bytes(2, 2), (Px{6, 7, 12, 255}));
}

TEST_F(Import, FilesThatDoNotImport) {
    World w;
    // A file that exists but that no reader accepts has its own error code; a missing file or a
    // null argument gives -1.
    EXPECT_EQ(qtimage_open("movie.mov", dir.path(), &w.w, nullptr), QTIMAGE_ERR_UNREADABLE);
    // The pointer must stay null, since the calls below use it again and a stale value would be
    // freed at the end of the test.
    EXPECT_EQ(w.w, nullptr);
    EXPECT_EQ(qtimage_open("missing.tif", dir.path(), &w.w, nullptr), -1);
    EXPECT_EQ(qtimage_open(nullptr, dir.path(), &w.w, nullptr), -1);
    EXPECT_EQ(qtimage_open("rgb.bmp", dir.path(), nullptr, nullptr), -1);
    t_qdrect r;
    EXPECT_EQ(qtimage_getrect("movie.mov", dir.path(), &r), QTIMAGE_ERR_UNREADABLE);
    ASSERT_EQ(qtimage_getrect("rgba.tif", dir.path(), &r), 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 2);
    EXPECT_EQ(r.right, 2);
}

TEST_F(Import, ImageSurfacesReadTheFilesTheToolkitCannot) {
    t_jsurface *s = jgraphics_image_surface_create_from_file("rgb.bmp", dir.path());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gfx_test::px(s, 0, 0), (gfx_test::RGBA8{200, 100, 50, 255}));
    jgraphics_surface_destroy(s);
    s = jgraphics_image_surface_create_from_file("rgba.tif", dir.path());
    ASSERT_NE(s, nullptr);
    // The bottom left pixel is clear in the file, so transparency reaches the surface too.
    EXPECT_EQ(gfx_test::px(s, 0, 1).a, 0);
    jgraphics_surface_destroy(s);
}

// ---- Sizes from headers, and files that claim more than they hold. ----

// A JPEG of the surface, through the drawing interface's writer, its frame
// header changed to claim w x h when they are given.
std::string jpeg_of(t_jsurface *s, unsigned w = 0, unsigned h = 0) {
    void *data = nullptr;
    t_atom_long n = 0;
    // The writer allocates the buffer and the caller frees it, so the bytes are copied into the
    // string first.
    EXPECT_EQ(jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_JPEG, &data, &n), 0);
    std::string out(static_cast<const char *>(data), (size_t)n);
    sysmem_freeptr(data);
    // FF C0 marks the frame header of a baseline JPEG. If the writer ever used another coding the
    // marker would not be found, and the expectation below reports it.
    const size_t sof = out.find("\xff\xc0");
    EXPECT_NE(sof, std::string::npos);
    if (w && sof != std::string::npos) {
        // After the marker come two bytes of length and one of precision, so the height starts at
        // 5 and the width at 7, high byte first: 16000 is 0x3e80, stored as 3e 80. The compressed
        // data is left as it was.
        out[sof + 5] = (char)(h >> 8);
        out[sof + 6] = (char)h;
        out[sof + 7] = (char)(w >> 8);
        out[sof + 8] = (char)w;
    }
    return out;
}

// A PNG claiming w x h pixels of the colour type, with no pixel data.
std::string png_claiming(uint32_t w, uint32_t h, int type) {
    // The eight signature bytes, then the length 13 and the name of the header chunk. The explicit
    // 16 keeps the zeros inside the literal.
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width, then height, high byte first: 10000 is 0x2710 and gives 00 00 27 10.
    for (uint32_t v : {w, h})
        for (int i = 3; i >= 0; i--) s += (char)(v >> (8 * i));
    // Eight bits a channel, then the colour type; the three zeros after them are the compression,
    // filter and interlace methods.
    s += (char)8;
    s += (char)type;
    s += std::string(3, '\0');
    s += std::string("\0\0\0\0\0\0\0\0IEND\xae\x42\x60\x82", 16); // a CRC left 0, then the end
    return s;
}

TEST_F(Import, NaturalSizesComeFromTheHeaderOfEveryFormat) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 5, 3);
    dir.write("small.jpg", jpeg_of(s));
    jgraphics_surface_destroy(s);
    // 28 indices for 7 x 4 pixels, so this GIF holds all that it claims.
    dir.write("small.gif", imgfile::gif(7, 4, imgfile::gif_lzw(std::vector<uint8_t>(28, 1), 2)));
    const struct {
        const char *file;
        short w, h;
    } cases[] = {{"alpha.png", 2, 2}, {"small.jpg", 5, 3}, {"small.gif", 7, 4}, {"rgba.tif", 2, 2}, {"rgb.bmp", 2, 1}};
    for (const auto &c : cases) {
        // Starting from -1 shows a field that the call leaves unwritten, which matters most for
        // top and left, expected to be 0.
        t_qdrect r{-1, -1, -1, -1};
        ASSERT_EQ(qtimage_getrect(c.file, dir.path(), &r), 0) << c.file;
        EXPECT_EQ(r.top, 0) << c.file;
        EXPECT_EQ(r.left, 0) << c.file;
        EXPECT_EQ(r.right, c.w) << c.file;
        EXPECT_EQ(r.bottom, c.h) << c.file;
        // And the image itself has that size.
        World w;
        ASSERT_EQ(qtimage_open(c.file, dir.path(), &w.w, nullptr), 0) << c.file;
        EXPECT_EQ(sketch_native_image_getwidth(w.w), c.w) << c.file;
        EXPECT_EQ(sketch_native_image_getheight(w.w), c.h) << c.file;
    }
}

TEST_F(Import, TheSizeOfALargeImageIsReadWithoutDecodingIt) {
    // An 8192 x 8192 BMP of one bit a pixel (8 MB) and an 8000 x 8000 GIF
    // of one colour (26 kB, near the best LZW can do): decoded, each would
    // take 256 MB as four bytes a pixel.
    dir.write("large.bmp", imgfile::bmp(8192, 8192, 1, 0, {{0, 0, 0, 255}, {255, 255, 255, 255}},
                                        std::string((size_t)8192 / 8 * 8192, '\x55')));
    // One index for each of 64,000,000 pixels is built here, outside the measured call, so the
    // test's own memory is not taken for the reader's.
    dir.write("large.gif", imgfile::gif(8000, 8000, imgfile::gif_lzw(std::vector<uint8_t>((size_t)8000 * 8000, 1), 2)));
    for (const char *file : {"large.bmp", "large.gif"}) {
        t_qdrect r{};
        t_zam_err err = -1;
        // Measures how far the peak memory rises during the call alone. The error code is carried
        // out of the lambda and asserted afterwards.
        const long grew = peakmem::growth_kb([&] { err = qtimage_getrect(file, dir.path(), &r); });
        ASSERT_EQ(err, 0) << file;
        // Character 6 is the first letter of the suffix: b for large.bmp, g for large.gif.
        EXPECT_EQ(r.right, file[6] == 'b' ? 8192 : 8000) << file;
        EXPECT_EQ(r.bottom, file[6] == 'b' ? 8192 : 8000) << file;
        // 16 MB leaves room to load the 8 MB BMP file whole, but not to hold 256 MB of decoded
        // pixels.
        EXPECT_LT(grew, 16 * 1024) << file << ": kB";
    }
}

TEST_F(Import, AFileClaimingMorePixelsThanItHoldsOrTheLimitIsRefusedAtOnce) {
    // The GIFs are 35 bytes each.
    const std::string huge_gif = imgfile::gif(16000, 16000, std::string("\x44\x01", 2));
    const std::string tall_gif = imgfile::gif(64, 65535, std::string("\x44\x01", 2));
    ASSERT_EQ(huge_gif.size(), 35u);
    ASSERT_EQ(tall_gif.size(), 35u);
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 8, 8);
    const std::string jpeg = jpeg_of(s, 16000, 16000);
    jgraphics_surface_destroy(s);
    std::string bmp = imgfile::bmp(2, 2, 24, 0, {}, std::string(16, '\0'));
    imgfile::set32(bmp, 18, 10000);
    imgfile::set32(bmp, 22, 10000);
    std::string tiff = imgfile::tiff(2, 2, std::vector<RGBA>(4, RGBA{1, 2, 3, 4}), false);
    // Three entries are changed together: the first, the second and the eighth. With the rows a
    // strip raised as well, the one strip still covers the whole claimed height, and only its data
    // is too short.
    imgfile::set32(tiff, 8 + 2 + 8, 10000); // width
    imgfile::set32(tiff, 8 + 2 + 12 + 8, 10000); // length
    imgfile::set32(tiff, 8 + 2 + 7 * 12 + 8, 10000); // rows a strip
    // Colour type 6 is RGBA and 0 is grey. 10000 x 10000 is within the pixel limit, while 60000 x
    // 60000 is 3,600,000,000 pixels and beyond it, so the second meets the other error.
    const std::string png = png_claiming(10000, 10000, 6), vast = png_claiming(60000, 60000, 0);
    dir.write("huge.gif", huge_gif);
    dir.write("tall.gif", tall_gif);
    dir.write("huge.jpg", jpeg);
    dir.write("huge.bmp", bmp);
    dir.write("huge.tif", tiff);
    dir.write("huge.png", png);
    dir.write("vast.png", vast);
    // Builds the message word for word, so a change to its wording in the importer has to be made
    // here too.
    auto text = [](const char *who, const char *file, size_t bytes, const char *size) {
        return std::string(who) + ": " + file + ": the file's " + std::to_string(bytes) +
               " bytes cannot hold an image of " + size + " pixels";
    };
    const struct {
        const char *file;
        size_t bytes;
        const char *size;
        bool memory;
    } cases[] = {
        {"huge.gif", 35, "16000 x 16000", false}, {"tall.gif", 35, "64 x 65535", false},
        {"huge.jpg", jpeg.size(), "16000 x 16000", false}, {"huge.bmp", bmp.size(), "10000 x 10000", false},
        {"huge.tif", tiff.size(), "10000 x 10000", false}, {"huge.png", png.size(), "10000 x 10000", false},
        {"vast.png", vast.size(), "60000 x 60000", true},
    };
    Options rect;
    // The import is asked for a box of 2000 x 2000, far smaller than the claimed images; a small
    // result must not get an oversized source accepted.
    qti_extra_scalemode_set(rect.e, QTI_SCALEMODE_RECT);
    const t_qdrect r2000 = {0, 0, 2000, 2000};
    qti_extra_rect_set(rect.e, &r2000);
    for (const auto &c : cases) {
        PostCapture posts;
        const t_zam_err refused = c.memory ? QTIMAGE_ERR_MEMORY : QTIMAGE_ERR_UNREADABLE;
        t_qdrect r{};
        World w;
        // A pointer that is not null to start with, so the null expected afterwards must have come
        // from the call.
        t_jsurface *surface = reinterpret_cast<t_jsurface *>(1);
        // The three ways in run under one measurement, so their common peak has to stay below 32
        // MB.
        const long grew = peakmem::growth_kb([&] {
            EXPECT_EQ(qtimage_getrect(c.file, dir.path(), &r), refused) << c.file;
            EXPECT_EQ(qtimage_open(c.file, dir.path(), &w.w, rect.e), refused) << c.file;
            surface = jgraphics_image_surface_create_from_file(c.file, dir.path());
        });
        EXPECT_EQ(w.w, nullptr) << c.file;
        EXPECT_EQ(surface, nullptr) << c.file;
        EXPECT_LT(grew, 32 * 1024) << c.file << ": kB";
        // Each function signs the message with its own name, so both are looked for.
        for (const char *who : {"qtimage_getrect", "qtimage_open"}) {
            const std::string want =
                c.memory ? std::string(who) + ": " + c.file + ": an image of " + c.size +
                               " pixels is larger than the limit of 268435456 pixels"
                         : text(who, c.file, c.bytes, c.size);
            EXPECT_TRUE(posts.has(want, 1)) << want << "\n" << posts.dump();
        }
        // The readers of files in memory refuse them too.
        const std::string bytes = dir.read(c.file);
        imageimport::Decoded d;
        EXPECT_FALSE(imageimport::decode_any(bytes.data(), bytes.size(), d)) << c.file;
    }
}

TEST(ImportOptions, RecordsAndRefusals) {
    Options o;
    t_atom_long v = 0;
    ASSERT_EQ(qti_extra_pixelformat_get(o.e, &v), 0);
    EXPECT_EQ(v, 32);
    // 0 is not a pixel format; besides returning -1, the call must leave the earlier value in
    // place.
    EXPECT_EQ(qti_extra_pixelformat_set(o.e, 0), -1);
    qti_extra_pixelformat_get(o.e, &v);
    EXPECT_EQ(v, 32);
    t_int32 m[9];
    ASSERT_EQ(qti_extra_matrix_get(o.e, m), 0);
    // A new record holds the identity matrix in 16.16 fixed point, where 0x10000 is 1.0.
    EXPECT_EQ(m[0], 0x10000);
    EXPECT_EQ(m[4], 0x10000);
    EXPECT_EQ(m[1], 0);
    t_qdrect r = {1, 2, 3, 4}, back{};
    qti_extra_rect_set(o.e, &r);
    qti_extra_rect_get(o.e, &back);
    EXPECT_EQ(back.right, 4);
    double t = -1;
    qti_extra_time_set(o.e, 1500);
    qti_extra_time_get(o.e, &t);
    EXPECT_EQ(t, 1500);
    qti_extra_flags_set(o.e, 7);
    qti_extra_flags_get(o.e, &v);
    EXPECT_EQ(v, 7);
    // Getters and setters refuse a null record as well as a null place for the value, while
    // freeing null on the last line is allowed.
    EXPECT_EQ(qti_extra_scalemode_get(nullptr, &v), -1);
    EXPECT_EQ(qti_extra_scalemode_get(o.e, nullptr), -1);
    EXPECT_EQ(qti_extra_matrix_set(o.e, nullptr), -1);
    EXPECT_EQ(qti_extra_time_set(nullptr, 1), -1);
    qti_extra_free(nullptr);
}

// ---- Temporary files from memory. ----

std::string slurp(const char *sys) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // which then fails the comparison in the test.
    std::ifstream f(sys, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(ImportTempFile, EachCallMakesANewPrivateFile) {
    // Five bytes without a terminating zero: the length written must come from the handle, not
    // from a string search.
    t_handle h = sysmem_newhandle(5);
    std::memcpy(*h, "hello", 5);
    t_fsref a, b, p;
    ASSERT_EQ(handle2tempfile(&a, ZAM_FOURCC('T', 'E', 'X', 'T'), h, "notes.txt"), 0);
    ASSERT_EQ(handle2tempfile(&b, ZAM_FOURCC('T', 'E', 'X', 'T'), h, "notes.txt"), 0);
    // The name carries a path that climbs out of the folder; the checks below make sure that none
    // of it is used.
    ASSERT_EQ(handle2tempfile(&p, ZAM_FOURCC('P', 'I', 'C', 'T'), h, "../evil/x.pct"), 0);
    EXPECT_STRNE(a.fsr_name, b.fsr_name); // an existing file is never replaced
    EXPECT_EQ(slurp(a.fsr_name), "hello");
    EXPECT_EQ(slurp(b.fsr_name), "hello");
    const std::string pict = slurp(p.fsr_name);
    // A PICT file begins with a 512-byte header before its data, so 512 zeros and the 5 bytes of
    // the handle make 517.
    ASSERT_EQ(pict.size(), 517u);
    EXPECT_EQ(pict.substr(0, 512), std::string(512, '\0'));
    EXPECT_EQ(pict.substr(512), "hello");
    // In the user's temporary folder, with the name's suffix, readable by
    // the user alone.
    char folder[PATH_CHAR_MAX];
    ASSERT_EQ(path_topotentialname(path_tempfolder(), "", folder, 0), 0);
    for (const t_fsref *f : {&a, &b, &p}) {
        struct stat st;
        ASSERT_EQ(stat(f->fsr_name, &st), 0);
        // The mask drops the file type bits and keeps the permissions: read and write for the
        // owner, nothing for the group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f->fsr_name;
        std::string dirname(f->fsr_name);
        dirname = dirname.substr(0, dirname.rfind('/'));
        // Looks for the file's directory within the folder's path instead of comparing the two, so
        // extra text around it in the path does not matter.
        EXPECT_NE(std::string(folder).find(dirname), std::string::npos) << f->fsr_name << " in " << folder;
    }
    EXPECT_NE(std::string(a.fsr_name).rfind(".txt"), std::string::npos);
    EXPECT_EQ(std::string(p.fsr_name).find("evil"), std::string::npos);
    for (const t_fsref *f : {&a, &b, &p}) unlink(f->fsr_name);
    sysmem_freehandle(h);
    EXPECT_EQ(handle2tempfile(nullptr, 0, nullptr, nullptr), -1);
}

// ---- Pictures. ----

TEST(Picture, HoldsWordsSentThroughPoundK) {
    t_object *a = static_cast<t_object *>(qpicture_new(gensym("picture"), 0, nullptr));
    ASSERT_NE(a, nullptr);
    // A new picture binds itself to the symbol #K, which is how words sent to that symbol reach
    // it.
    EXPECT_EQ(gensym("#K")->s_thing, a);
    t_object *b = static_cast<t_object *>(object_new(gensym("nobox"), gensym("picture")));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gensym("#K")->s_thing, b); // the newest
    t_handle data = nullptr;
    t_atom_long count = -1;
    // "set" before "replace" does nothing.
    t_atom args[5];
    // The first argument of "set" is the index of the word to start at; the words follow it.
    atom_setlong(args, 0);
    atom_setlong(args + 1, 0x01020304);
    object_method_typed(b, gensym("set"), 2, args, nullptr);
    object_method(b, gensym("getpictdata"), &data, &count);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(count, 0);
    // Four words: swapped once the fourth arrives, not before; words past
    // the end are ignored.
    atom_setlong(args, 4);
    // "replace" gives the number of words to come, and makes the room that "set" then fills.
    object_method_typed(b, gensym("replace"), 1, args, nullptr);
    atom_setlong(args, 0);
    atom_setlong(args + 1, 0x01020304);
    atom_setlong(args + 2, 0x11223344);
    object_method_typed(b, gensym("set"), 3, args, nullptr);
    object_method(b, gensym("getpictdata"), &data, &count);
    ASSERT_NE(data, nullptr);
    // The count is the announced four although two words have arrived, and the first is still in
    // the order it was sent in.
    EXPECT_EQ(count, 4);
    auto *w = reinterpret_cast<t_uint32 *>(*data);
    EXPECT_EQ(w[0], 0x01020304u);
    // Starts at index 2, so two words complete the four and 0x7fffffff would be the fifth, past
    // the end.
    atom_setlong(args, 2);
    atom_setlong(args + 1, 0x0a0b0c0d);
    atom_setlong(args + 2, 0x55667788);
    atom_setlong(args + 3, 0x7fffffff);
    object_method_typed(b, gensym("set"), 4, args, nullptr);
    object_method(b, gensym("getpictdata"), &data, &count);
    // The handle is followed again after the calls instead of trusting the earlier pointer into
    // it.
    w = reinterpret_cast<t_uint32 *>(*data);
    // The bytes of each word are reversed, the two sent earlier included: 0x01020304 has become
    // 0x04030201.
    EXPECT_EQ(w[0], 0x04030201u);
    EXPECT_EQ(w[1], 0x44332211u);
    EXPECT_EQ(w[2], 0x0d0c0b0au);
    EXPECT_EQ(w[3], 0x88776655u);
    // No renderer: no surface.
    t_jsurface *s = reinterpret_cast<t_jsurface *>(1);
    object_method(b, gensym("getpictsurface"), &s);
    EXPECT_EQ(s, nullptr);
    object_free(b);
    // Freeing the newest picture clears the symbol; it does not go back to the older one, which is
    // still alive here.
    EXPECT_EQ(gensym("#K")->s_thing, nullptr); // no dangling binding
    object_free(a);
}

} // namespace
