// Surfaces: creation and formats, pixels and their bounds, client memory
// and premultiplying, locking, scrolling, drawing images, PNG and JPEG
// writing and reading, shared surfaces and bundle resources.
#include "graphics_test_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

using namespace gfx_test;

namespace {

// A file that cannot be opened gives an empty vector, just as an empty file does; png_chunks then
// finds no signature and also returns empty, so a test's check for chunks fails cleanly.
std::vector<unsigned char> read_file(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The first three bytes are widened before the shift, because a byte of 128 or more shifted by 24
// as a plain int would run into the sign bit. The caller must make sure that four bytes are
// readable at p.
uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The chunks of a PNG file (type and data), empty when the signature or a
// chunk length is wrong.
std::vector<std::pair<std::string, std::vector<unsigned char>>> png_chunks(const std::vector<unsigned char> &f) {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> out;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (f.size() < 8 || memcmp(f.data(), sig, 8) != 0) return out;
    size_t at = 8;
    // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of checksum. The
    // condition makes the length and type readable before they are touched. The checksum is
    // stepped over without being verified, and a tail shorter than 12 bytes ends the walk.
    while (at + 12 <= f.size()) {
        uint32_t len = be32(&f[at]);
        // The length comes from the file, so it is held against the file's size before it is used
        // to build iterators. One bad length throws away the chunks already gathered, which lets
        // callers treat an empty result as a malformed file.
        if (at + 12 + len > f.size()) return {};
        out.emplace_back(std::string((const char *)&f[at + 4], 4),
                         std::vector<unsigned char>(f.begin() + (long)at + 8, f.begin() + (long)at + 8 + len));
        at += 12 + len;
    }
    return out;
}

// Counts directory entries whose names do not begin with a dot, which also drops "." and "..".
// Subfolders count like files, and a folder that cannot be opened counts as 0.
size_t files_in(const std::string &dir) {
    size_t n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Shared by the tests that pass count_free as the release function of client memory. It is not
// reset between tests, so a test sets it to 0 before it creates its surface.
int g_freed = 0;
void count_free(void *) { ++g_freed; }

// A GIF of 4 colours without compression: a clear code before every two
// pixels keeps the codes 3 bits long.
std::vector<unsigned char> make_gif(int w, int h, const std::vector<int> &rows_in_file_order, bool interlaced,
                                    int transparent) {
    // Signature, screen size, flags and two zero bytes make 13 bytes, and the palette adds 12; the
    // damage tests compute their offsets from these. Sizes are stored low byte first with a high
    // byte of 0, so w and h must stay below 256. The flags 0x81 announce a global palette of 4
    // colours.
    std::vector<unsigned char> g = {'G', 'I', 'F', '8', '9', 'a', (unsigned char)w, 0, (unsigned char)h, 0, 0x81, 0, 0};
    const unsigned char pal[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    g.insert(g.end(), pal, pal + 12);
    // This optional block of 8 bytes goes before the image descriptor and names the transparent
    // colour. It moves everything after it, so fixed offsets into the descriptor hold only for
    // files made with a negative transparent value.
    if (transparent >= 0) g.insert(g.end(), {0x21, 0xf9, 4, 1, 0, 0, (unsigned char)transparent, 0});
    // The last byte, 2, is the minimum LZW code size. It makes 0 to 3 the colours, 4 the clear
    // code and 5 the end code, with codes starting out 3 bits wide.
    g.insert(g.end(), {0x2c, 0, 0, 0, 0, (unsigned char)w, 0, (unsigned char)h, 0,
                       (unsigned char)(interlaced ? 0x40 : 0), 2});
    std::vector<int> codes;
    for (size_t i = 0; i < rows_in_file_order.size(); i++) {
        // After a clear the first free table entry is 6. The first pixel adds no entry and the
        // second adds entry 6; a third would add entry 7, fill the 3-bit range and make the reader
        // expect 4-bit codes. Clearing after two pixels stops short of that.
        if (i % 2 == 0) codes.push_back(4);
        codes.push_back(rows_in_file_order[i]);
    }
    codes.push_back(5);
    std::vector<unsigned char> bits;
    size_t nbits = 0;
    for (int c : codes)
        for (int b = 0; b < 3; b++, nbits++) {
            // Codes are packed from the lowest bit up and may straddle bytes. The codes 4, 0, 1
            // set bit 2 (from the 4) and bit 6 (from the 1), so the first byte is 0x44.
            if (nbits % 8 == 0) bits.push_back(0);
            bits.back() |= (unsigned char)(((c >> b) & 1) << (nbits % 8));
        }
    // GIF data travels in blocks with a length byte in front, so a block holds at most 255 bytes.
    // The zero length pushed after the loop ends the image data, and the semicolon ends the file.
    for (size_t at = 0; at < bits.size(); at += 255) {
        size_t n = std::min<size_t>(255, bits.size() - at);
        g.push_back((unsigned char)n);
        g.insert(g.end(), bits.begin() + (long)at, bits.begin() + (long)(at + n));
    }
    g.push_back(0);
    g.push_back(';');
    return g;
}

} // namespace

TEST(JgraphicsSurface, CreationSizesAndFormats) {
    struct {
        long format, w, h, ew, eh;
        juce::Image::PixelFormat pf;
    } cases[] = {{0, 0, 0, 1, 1, juce::Image::ARGB}, {1, 5, 3, 5, 3, juce::Image::RGB},
                 {7, 2, -4, 2, 1, juce::Image::SingleChannel}, {2, 3, 3, 3, 3, juce::Image::SingleChannel}};
    // Sizes below 1 are raised to 1, so 0 x 0 becomes 1 x 1 and a height of -4 becomes 1. Formats
    // 2 and 7 are both expected to give a single-channel image.
    for (auto &c : cases) {
        t_jsurface *s = jgraphics_image_surface_create((t_jgraphics_format)c.format, c.w, c.h);
        EXPECT_EQ(jgraphics_image_surface_get_width(s), c.ew);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), c.eh);
        EXPECT_EQ(s->image.getFormat(), c.pf);
        jgraphics_surface_destroy(s);
    }
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 0, 0);
    // The one pixel that a 0 x 0 request still yields starts fully transparent.
    EXPECT_EQ(px(s, 0, 0), (RGBA8{0, 0, 0, 0}));
    jgraphics_surface_destroy(s);
    // A null surface has width 0, gives null when referenced and may be destroyed without effect.
    EXPECT_EQ(jgraphics_image_surface_get_width(nullptr), 0);
    EXPECT_EQ(jgraphics_surface_reference(nullptr), nullptr);
    jgraphics_surface_destroy(nullptr);
}

TEST(JgraphicsSurface, PixelsInsideAreReadAndWrittenOutsideIgnored) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 3, 2);
    // Components outside 0 to 1 are clamped: 1.5 reads back as 255 and -1 as 0. The 0.5 becomes
    // 127.5 on the byte scale and rounds up to 128.
    jgraphics_image_surface_set_pixel(s, 1, 1, t_jrgba{1.5, 0.5, -1, 1});
    EXPECT_EQ(px(s, 1, 1), (RGBA8{255, 128, 0, 255}));
    jgraphics_image_surface_set_pixel(s, 2, 0, t_jrgba{1, 0, 0, 0.5}); // stored premultiplied
    EXPECT_EQ(px(s, 2, 0).a, 128);
    EXPECT_GE(px(s, 2, 0).r, 250); // premultiplied storage rounds
    // On a 3 x 2 surface, x = 3 and y = 2 are the first positions past the edges, which catches an
    // off-by-one bound. The huge pair checks that the offset is not computed before the bounds are
    // tested.
    for (auto [x, y] : {std::pair<long, long>{3, 0}, {0, 2}, {-1, 0}, {0, -1}, {1000000, 1000000}}) {
        jgraphics_image_surface_set_pixel(s, x, y, t_jrgba{1, 1, 1, 1}); // ignored
        // The 9s make the read prove itself: a get_pixel that merely returned early for an outside
        // position would leave alpha at 9 rather than 0.
        t_jrgba c{9, 9, 9, 9};
        jgraphics_image_surface_get_pixel(s, x, y, &c);
        EXPECT_EQ(c.alpha, 0) << x << "," << y;
    }
    jgraphics_image_surface_get_pixel(nullptr, 0, 0, nullptr);
    jgraphics_image_surface_set_pixel(nullptr, 0, 0, t_jrgba{});
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, ClientMemoryIsUsedInPlaceAndPremultiplied) {
    // Two rows of two 4-byte pixels, 8 bytes a row. The pixels are half transparent, fully
    // transparent with leftover colour, opaque, and empty.
    unsigned char mem[2 * 8] = {200, 100, 50, 128, 10, 20, 30, 0, 1, 2, 3, 255, 0, 0, 0, 0};
    g_freed = 0;
    t_jsurface *s =
        jgraphics_image_surface_create_for_data_premult(mem, JGRAPHICS_FORMAT_ARGB32, 2, 2, 8, count_free, nullptr);
    ASSERT_NE(s, nullptr);
    // Colours are scaled by alpha / 255: 200 * 128 / 255 is about 100.4 and is stored as 100, and
    // 100 and 50 become 50 and 25. Alpha 0 wipes the leftover 10, 20, 30, while the opaque pixel
    // keeps its bytes.
    EXPECT_EQ(std::vector<unsigned char>(mem, mem + 12),
              (std::vector<unsigned char>{100, 50, 25, 128, 0, 0, 0, 0, 1, 2, 3, 255}));
    EXPECT_EQ(px(s, 0, 1), (RGBA8{3, 2, 1, 255})); // 0xAARRGGBB words: byte 0 is blue
    Canvas c(1, 1);
    jgraphics_surface_destroy(c.s); // draw straight into the client memory instead
    jgraphics_destroy(c.g);
    // This takes a count for the canvas, apart from the one the creation call gave to s. That is
    // why destroying s below must leave g_freed at 0.
    c.s = jgraphics_surface_reference(s);
    c.g = jgraphics_create(s);
    jgraphics_set_source_rgb(c.g, 1, 0, 0);
    jgraphics_paint(c.g);
    EXPECT_EQ(mem[2], 255); // red, in place
    EXPECT_EQ(mem[3], 255);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(g_freed, 0); // the canvas still holds it
    // Bad arguments make no surface.
    EXPECT_EQ(jgraphics_image_surface_create_for_data(nullptr, JGRAPHICS_FORMAT_ARGB32, 2, 2, 8, nullptr, nullptr),
              nullptr);
    // Three ARGB pixels need 12 bytes a row, more than the given stride of 8, so the rows would
    // overlap.
    EXPECT_EQ(jgraphics_image_surface_create_for_data(mem, JGRAPHICS_FORMAT_ARGB32, 3, 2, 8, nullptr, nullptr),
              nullptr);
}

TEST(JgraphicsSurface, ClientFreeFunctionRunsWhenTheSurfaceGoes) {
    std::vector<unsigned char> mem(12, 7);
    g_freed = 0;
    // RGB24 uses 3 bytes a pixel, so two pixels fill the 6-byte stride exactly. The vector keeps
    // ownership of the bytes and count_free merely counts, so nothing is freed twice; the vector
    // has to outlive the surface.
    t_jsurface *s = jgraphics_image_surface_create_for_data(mem.data(), JGRAPHICS_FORMAT_RGB24, 2, 2, 6, count_free,
                                                            nullptr);
    EXPECT_EQ(mem[0], 7); // nothing premultiplied or cleared
    jgraphics_surface_destroy(s);
    EXPECT_EQ(g_freed, 1);
}

TEST(JgraphicsSurface, LockingPointsIntoTheImageAndRefusesOutsideAreas) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 3);
    t_atom_long ls = 0, ps = 0;
    // The returned pointer addresses the corner of the locked area, here pixel (1, 2), not the
    // start of the image.
    unsigned char *p = jgraphics_image_surface_lockpixels(s, 1, 2, 2, 1, &ls, &ps);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ps, 4);
    // A row of four 4-byte pixels needs 16 bytes, but the image may pad its rows, so the line
    // stride is checked as a lower bound. Code that walks rows has to use the reported stride.
    EXPECT_GE(ls, 16);
    // One pixel stride to the right of (1, 2) is (2, 2), and byte 3 of a pixel is its alpha.
    p[4 + 3] = 255; // pixel (2, 2): opaque black
    jgraphics_image_surface_unlockpixels(s, p);
    EXPECT_EQ(px(s, 2, 2), (RGBA8{0, 0, 0, 255}));
    EXPECT_NE(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 4, 3, &ls, &ps), nullptr);
    // The image is 4 x 3. In turn these areas cross the right edge (3 + 2 = 5), are wider than the
    // image, start left of it, start just below it, and have no size at all.
    for (auto a : {std::array<long, 4>{3, 0, 2, 1}, {0, 0, 5, 1}, {-1, 0, 1, 1}, {0, 3, 1, 1}, {4, 0, 0, 0}})
        EXPECT_EQ(jgraphics_image_surface_lockpixels(s, a[0], a[1], a[2], a[3], &ls, &ps), nullptr);
    EXPECT_EQ(jgraphics_image_surface_lockpixels(nullptr, 0, 0, 1, 1, &ls, &ps), nullptr);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, ScrollMovesPixelsAndReportsTheUncoveredArea) {
    // The surface is 3 rows taller than the scrolled 10 x 10 area, so moving that area down by 3
    // still lands inside the image.
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 10, 13);
    jgraphics_image_surface_set_pixel(s, 4, 0, t_jrgba{1, 0, 0, 1});
    t_jpath *area = nullptr;
    jgraphics_image_surface_scroll(s, 0, 0, 10, 10, 0, 3, &area);
    ASSERT_NE(area, nullptr);
    // Moving down by 3 uncovers the top three rows of the area. The path handed back belongs to
    // the caller, who destroys it.
    auto b = area->path.getBounds();
    EXPECT_EQ(b, juce::Rectangle<float>(0, 0, 10, 3));
    EXPECT_EQ(px(s, 4, 3), (RGBA8{255, 0, 0, 255}));
    jgraphics_path_destroy(area);
    // The shift is far larger than the area's width of 10, so no pixel has a place to land.
    // Passing null for the path says that the uncovered area is not wanted.
    jgraphics_image_surface_scroll(s, 0, 0, 10, 10, -100, 0, nullptr); // far off: nothing breaks
    // The cleared area is much larger than the surface and is cut down to it.
    jgraphics_image_surface_clear(s, 0, 0, 100, 100);
    EXPECT_EQ(px(s, 4, 3).a, 0);
    jgraphics_image_surface_scroll(nullptr, 0, 0, 1, 1, 1, 1, &area);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, DeviceOffsetMovesTheGraphicsOrigin) {
    Canvas c(10, 10);
    // The canvas already has its graphics context at this point, so the context must honour an
    // offset set after it was made.
    jgraphics_surface_set_device_offset(c.s, 3, 2);
    double x = 0, y = 0;
    jgraphics_surface_get_device_offset(c.s, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
    jgraphics_rectangle_fill_fast(c.g, 0, 0, 1, 1);
    EXPECT_TRUE(inked(c.s, 3, 2));
    EXPECT_FALSE(inked(c.s, 0, 0));
    jgraphics_surface_set_device_offset(nullptr, 1, 1);
}

TEST(JgraphicsSurface, DrawingImagesScaledAndAtTheOrigin) {
    t_jsurface *img = solid_image(20, 20, 0, 0, 1);
    Canvas c(30, 30);
    jgraphics_translate(c.g, 5, 5);
    // The 20 x 20 source is halved into a 10 x 10 target. With the origin moved to (5, 5) it
    // covers 5 up to but not including 15 both ways, hence ink at 14 and none at 15.
    jgraphics_image_surface_draw(c.g, img, t_rect{0, 0, 20, 20}, t_rect{0, 0, 10, 10});
    EXPECT_FALSE(inked(c.s, 4, 4));
    EXPECT_EQ(px(c.s, 5, 5), (RGBA8{0, 0, 255, 255}));
    EXPECT_TRUE(inked(c.s, 14, 14));
    EXPECT_FALSE(inked(c.s, 15, 15));
    // Empty areas draw nothing.
    jgraphics_image_surface_draw(c.g, img, t_rect{0, 0, 0, 20}, t_rect{0, 0, 10, 10});
    // This target is empty in both directions, with width 0 and a negative height; the call before
    // it has an empty source instead.
    jgraphics_image_surface_draw(c.g, img, t_rect{0, 0, 20, 20}, t_rect{20, 0, 0, -5});
    jgraphics_image_surface_draw(c.g, nullptr, t_rect{0, 0, 20, 20}, t_rect{0, 0, 10, 10});

    // The state's alpha is the opacity.
    Canvas d(30, 30);
    jgraphics_set_source_rgba(d.g, 0, 0, 0, 0.5);
    // The fractional origin drops to a whole pixel, so the image covers columns 2 to 21. Rounding
    // 2.7 up to 3 would leave column 2 empty, and blending between pixels would give it far less
    // than half opacity.
    jgraphics_translate(d.g, 2.7, 0);
    jgraphics_image_surface_draw_fast(d.g, img);
    EXPECT_FALSE(inked(d.s, 1, 0));
    EXPECT_NEAR(px(d.s, 2, 0).a, 128, 1);
    EXPECT_NEAR(px(d.s, 21, 19).a, 128, 1);
    jgraphics_surface_destroy(img);
}

TEST(JgraphicsSurface, WritePngCarriesTheResolutionAndReadsBack) {
    ScratchDir dir;
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 3, 2);
    jgraphics_image_surface_set_pixel(s, 0, 0, t_jrgba{1, 0, 0, 1});
    jgraphics_image_surface_set_pixel(s, 1, 0, t_jrgba{0, 1, 0, 0.5});
    std::string file = dir.file("out.png");
    ASSERT_EQ(jgraphics_image_surface_writepng(s, file.c_str(), 0, 144), 0);
    auto chunks = png_chunks(read_file(file));
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().first, "IHDR");
    EXPECT_EQ(chunks.back().first, "IEND");
    // The loop checks a pHYs chunk where it meets one; without this flag a file that has none
    // would pass unnoticed.
    bool phys = false;
    for (auto &ch : chunks) {
        if (ch.first != "pHYs") continue;
        phys = true;
        ASSERT_EQ(ch.second.size(), 9u);
        // An inch is 0.0254 metres, and 144 / 0.0254 is about 5669.3, stored as the whole number
        // 5669. The chunk holds the horizontal value, the vertical value and a unit byte, 9 bytes
        // in all.
        EXPECT_EQ(be32(&ch.second[0]), 5669u); // 144 dots an inch in dots a metre
        EXPECT_EQ(be32(&ch.second[4]), 5669u);
        EXPECT_EQ(ch.second[8], 1); // unit: metre
    }
    EXPECT_TRUE(phys);

    t_jsurface *back = jgraphics_image_surface_create_from_file(file.c_str(), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(back), 3);
    EXPECT_EQ(px(back, 0, 0), (RGBA8{255, 0, 0, 255}));
    // Alpha is stored as it is and must come back exactly. The green beside it has been multiplied
    // and divided again, so it gets some slack.
    EXPECT_EQ(px(back, 1, 0).a, 128);
    EXPECT_GE(px(back, 1, 0).g, 250); // premultiplied storage rounds
    EXPECT_EQ(px(back, 2, 1).a, 0);
    jgraphics_surface_destroy(back);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, WritePngReplacesTheOldFileWholeAndLeavesNoTemporaryFile) {
    ScratchDir dir;
    std::string file = dir.file("pic.png");
    { std::ofstream(file) << "old contents"; }
    // Without a surface the write must fail before it touches the target; the 12 bytes counted
    // next are the length of "old contents".
    EXPECT_EQ(jgraphics_image_surface_writepng(nullptr, file.c_str(), 0, 72), -1);
    EXPECT_EQ(read_file(file).size(), 12u); // untouched
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 5, 5);
    ASSERT_EQ(jgraphics_image_surface_writepng(s, file.c_str(), 0, 0), 0);
    // One entry means that the finished picture is there under its own name with no second file
    // visible beside it.
    EXPECT_EQ(files_in(dir.path), 1u);
    auto chunks = png_chunks(read_file(file));
    ASSERT_FALSE(chunks.empty());
    // The header chunk holds 4 bytes of width, 4 of height and 1 of bit depth, which puts the
    // colour type at index 9.
    EXPECT_EQ(chunks[0].second[9], 2); // colour type: RGB, no alpha
    for (auto &ch : chunks) EXPECT_NE(ch.first, "pHYs"); // no resolution given
    // A folder that does not exist: an error, nothing written.
    EXPECT_EQ(jgraphics_image_surface_writepng(s, dir.file("no/such/x.png").c_str(), 0, 72), -1);
    EXPECT_EQ(files_in(dir.path), 1u);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, FilesWithoutAlphaLoadAsOpaqueArgbAndBadFilesGiveNull) {
    ScratchDir dir;
    t_jsurface *rgb = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 4, 4);
    jgraphics_image_surface_set_pixel(rgb, 1, 1, t_jrgba{0, 0, 1, 1});
    std::string file = dir.file("rgb.png");
    ASSERT_EQ(jgraphics_image_surface_writepng(rgb, file.c_str(), 0, 72), 0);
    t_jsurface *s = jgraphics_image_surface_create_from_file(file.c_str(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->image.getFormat(), juce::Image::ARGB);
    // The black that a new RGB24 image holds has to come back with full alpha, not as an empty
    // pixel.
    EXPECT_EQ(px(s, 0, 0), (RGBA8{0, 0, 0, 255}));
    EXPECT_EQ(px(s, 1, 1), (RGBA8{0, 0, 255, 255}));
    jgraphics_surface_destroy(s);
    jgraphics_surface_destroy(rgb);

    // The junk begins with a correct PNG signature, so a reader that checked no further than that
    // would accept it.
    std::string junk = dir.file("junk.png");
    { std::ofstream(junk) << "\x89PNG\r\n\x1a\n this is not an image"; }
    auto bytes = read_file(file);
    std::string cut = dir.file("cut.png");
    {
        // The inner scope closes the stream, so the half file is on disk before it is loaded
        // below.
        std::ofstream out(cut, std::ios::binary);
        out.write((const char *)bytes.data(), (std::streamsize)bytes.size() / 2);
    }
    for (const std::string &f : {junk, cut, dir.file("missing.png")})
        EXPECT_EQ(jgraphics_image_surface_create_from_file(f.c_str(), 0), nullptr) << f;
    EXPECT_EQ(jgraphics_image_surface_create_from_file(nullptr, 0), nullptr);
}

TEST(JgraphicsSurface, FileDataRoundTripsInPngAndJpeg) {
    t_jsurface *s = solid_image(16, 8, 1, 0.5, 0);
    void *data = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &data, &size), 0);
    // A PNG signature alone takes 8 bytes, so a real image must be longer.
    ASSERT_GT(size, 8);
    t_jsurface *png = jgraphics_image_surface_create_from_filedata(data, (t_ptr_size)size);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(px(png, 15, 7), (RGBA8{255, 128, 0, 255}));
    jgraphics_surface_destroy(png);
    // The written data belongs to the caller and is released with sysmem_freeptr, once the surface
    // has been decoded from it.
    sysmem_freeptr(data);

    ASSERT_EQ(jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_JPEG, &data, &size), 0);
    EXPECT_EQ(((unsigned char *)data)[0], 0xff);
    EXPECT_EQ(((unsigned char *)data)[1], 0xd8);
    t_jsurface *jpg = jgraphics_image_surface_create_from_filedata(data, (t_ptr_size)size);
    ASSERT_NE(jpg, nullptr);
    // JPEG is lossy, so the colour may be off by a few steps, where the PNG had to match exactly.
    // The pixel sampled is in the middle.
    EXPECT_NEAR(px(jpg, 8, 4).r, 255, 6);
    EXPECT_NEAR(px(jpg, 8, 4).g, 128, 6);
    jgraphics_surface_destroy(jpg);
    sysmem_freeptr(data);

    // Damaged data of each format the readers know.
    ASSERT_EQ(jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_JPEG, &data, &size), 0);
    std::vector<unsigned char> jpeg((unsigned char *)data, (unsigned char *)data + size);
    sysmem_freeptr(data);
    for (size_t cut : {(size_t)2, (size_t)20, jpeg.size() / 2}) {
        t_jsurface *d = jgraphics_image_surface_create_from_filedata(jpeg.data(), cut);
        if (d) jgraphics_surface_destroy(d); // a readable part may decode; nothing may break
    }
    std::vector<unsigned char> flipped = jpeg;
    // The first four bytes stay as they are, so the data still starts as a JPEG and the damage
    // reaches the decoder itself. From there one byte in seven is changed.
    for (size_t i = 4; i < flipped.size(); i += 7) flipped[i] ^= 0x5a;
    if (t_jsurface *d = jgraphics_image_surface_create_from_filedata(flipped.data(), flipped.size()))
        jgraphics_surface_destroy(d);
    // The screen size and the two-colour palette are complete, but the data runs out inside the
    // image descriptor. With the string's closing zero, which sizeof counts, only one byte of the
    // image size is present.
    const char gif[] = "GIF89a\x10\x00\x10\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00";
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(gif, sizeof gif), nullptr);

    // Format 2 is not written, yet the call still returns 0, so a caller has to look at the data
    // pointer to learn whether it got anything.
    EXPECT_EQ(jgraphics_write_image_surface_to_filedata(s, 2, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(nullptr, 10), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata("abc", 0), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata("not an image at all", 19), nullptr);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, GifFilesDecodeAndDamagedOnesGiveNull) {
    const int w = 5, h = 6;
    // Neighbouring rows are shifted by two colours, so swapped neighbours show up. The odd width
    // makes the pixel pairs between clear codes run across row ends.
    std::vector<int> pixels; // colour (x + 2y) % 4 at (x, y)
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels.push_back((x + 2 * y) % 4);
    const RGBA8 colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};

    auto plain = make_gif(w, h, pixels, false, -1);
    t_jsurface *s = jgraphics_image_surface_create_from_filedata(plain.data(), plain.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), w);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) EXPECT_EQ(px(s, x, y), colours[(x + 2 * y) % 4]) << x << "," << y;
    jgraphics_surface_destroy(s);

    // Interlaced: rows stored 0, 4, 2, 1, 3, 5; colour 3 transparent.
    std::vector<int> stored;
    // The passes take row 0, then row 4, then row 2, then the odd rows. A reader that ignored the
    // order would put stored row 4 at y = 1 and show colour 0 at (0, 1), where colour 2 is due.
    for (int row : {0, 4, 2, 1, 3, 5})
        for (int x = 0; x < w; x++) stored.push_back((x + 2 * row) % 4);
    auto inter = make_gif(w, h, stored, true, 3);
    s = jgraphics_image_surface_create_from_filedata(inter.data(), inter.size());
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = (x + 2 * y) % 4;
            EXPECT_EQ(px(s, x, y), c == 3 ? (RGBA8{0, 0, 0, 0}) : colours[c]) << x << "," << y;
        }
    jgraphics_surface_destroy(s);

    // Damaged: every cut, a zero width, codes beyond the table, a colour
    // beyond the palette, a huge size.
    for (size_t cut = 0; cut < plain.size(); cut++)
        if (t_jsurface *d = jgraphics_image_surface_create_from_filedata(plain.data(), cut)) {
            // A cut file may give null or a surface, but a surface must have the full width, not
            // one shrunk to the data that was there.
            EXPECT_EQ(jgraphics_image_surface_get_width(d), w); // what was read of it
            jgraphics_surface_destroy(d);
        }
    auto zero = plain;
    // The image descriptor starts at 25, after header and palette, and its width begins 5 bytes
    // in. The high byte is already 0, so clearing this one makes the width 0.
    zero[13 + 12 + 5] = 0; // image width
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(zero.data(), zero.size()), nullptr);
    auto huge = plain;
    huge[13 + 12 + 5] = huge[13 + 12 + 6] = huge[13 + 12 + 7] = huge[13 + 12 + 8] = 0xff;
    if (t_jsurface *d = jgraphics_image_surface_create_from_filedata(huge.data(), huge.size()))
        jgraphics_surface_destroy(d); // 65535 x 65535 is refused or read, never overrun
    auto noise = plain;
    // Starts at the length byte of the data block and leaves the closing zero and semicolon alone.
    // At i = 36 it writes 203, so the block claims far more bytes than the file still has.
    for (size_t i = 13 + 12 + 11; i + 2 < noise.size(); i++) noise[i] = (unsigned char)(0xff ^ (i * 37));
    if (t_jsurface *d = jgraphics_image_surface_create_from_filedata(noise.data(), noise.size()))
        jgraphics_surface_destroy(d);
}

TEST(JgraphicsSurface, ReferencedSurfacesAreSharedWhileTheyExist) {
    ScratchDir dir;
    t_jsurface *w = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 2, 2);
    std::string file = dir.file("shared.png");
    ASSERT_EQ(jgraphics_image_surface_writepng(w, file.c_str(), 0, 72), 0);
    jgraphics_surface_destroy(w);

    t_jsurface *a = jgraphics_image_surface_create_referenced(file.c_str(), 0);
    t_jsurface *b = jgraphics_image_surface_create_referenced(file.c_str(), 0);
    ASSERT_NE(a, nullptr);
    // Both calls return the same pointer, so a pixel set through a is also changed for b.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refcount, 2);
    jgraphics_image_surface_set_pixel(a, 0, 0, t_jrgba{1, 1, 1, 1});
    jgraphics_surface_destroy(a);
    jgraphics_surface_destroy(b);
    t_jsurface *c = jgraphics_image_surface_create_referenced(file.c_str(), 0); // loaded again
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refcount, 1);
    // The white pixel existed only in the shared surface. Finding alpha 0 here shows that the last
    // destroy dropped that surface and that the file was read afresh.
    EXPECT_EQ(px(c, 0, 0).a, 0);
    jgraphics_surface_destroy(c);
    EXPECT_EQ(jgraphics_image_surface_create_referenced(dir.file("none.png").c_str(), 0), nullptr);
}

TEST(JgraphicsSurface, BundleResourcesStayInsideTheBundle) {
    ScratchDir dir;
    std::string res = dir.path + "/Contents/Resources";
    ASSERT_EQ(system(("mkdir -p '" + res + "'").c_str()), 0);
    t_jsurface *w = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 3, 1);
    ASSERT_EQ(jgraphics_image_surface_writepng(w, (res + "/icon.png").c_str(), 0, 72), 0);
    // Placed at the top of the bundle folder, exactly where "../../secret" leads from
    // Contents/Resources. The null expected for that name therefore cannot be explained by a file
    // that does not exist.
    ASSERT_EQ(jgraphics_image_surface_writepng(w, (dir.path + "/secret.png").c_str(), 0, 72), 0);
    jgraphics_surface_destroy(w);

    t_jsurface *s = jgraphics_image_surface_create_from_resource(dir.path.c_str(), "icon");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 3);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(jgraphics_image_surface_create_from_resource(dir.path.c_str(), "../../secret"), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_resource(dir.path.c_str(), "missing"), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_resource(nullptr, "icon"), nullptr);

    t_atom types[1];
    atom_setsym(types, gensym("png"));
    // These odd starting values show whether the call wrote to its outputs. The result is 0 both
    // for a missing and for a found resource, so the data pointer is what tells them apart.
    void *data = (void *)1;
    t_ptr_size size = 99;
    EXPECT_EQ(jgraphics_get_resource_data(dir.path.c_str(), "missing", 1, types, &data, &size), 0);
    EXPECT_EQ(data, (void *)1); // untouched when nothing is found
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(jgraphics_get_resource_data(dir.path.c_str(), "icon", 1, types, &data, &size), 0);
    EXPECT_GT(size, 8u);
    sysmem_freeptr(data);
}

TEST(JgraphicsSurface, ImageFileTypes) {
    t_atom_long n = 0;
    t_uint32 *types = nullptr;
    // Starts at 1 so that the 0 checked below must come from the call. With alloc at 0 the test
    // does not free the list.
    char alloc = 1;
    jgraphics_getfiletypes(nullptr, &n, &types, &alloc);
    ASSERT_EQ(n, 34);
    EXPECT_EQ(alloc, 0);
    EXPECT_EQ(types[0], ZAM_FOURCC('M', 'o', 'o', 'V'));
    // The repeated entry counts towards the 34, and the fixed indices make the order of the list
    // part of what is checked, so removing the duplicate would shift the later entries.
    EXPECT_EQ(types[7], types[30]); // 'FLI ' stands twice
    EXPECT_EQ(types[24], ZAM_FOURCC('P', 'N', 'G', ' '));
    EXPECT_EQ(types[33], ZAM_FOURCC('s', 'v', 'g', ' '));
}
