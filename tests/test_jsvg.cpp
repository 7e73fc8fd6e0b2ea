// SVG pictures: read from text, a file and a bundle's resource, their size
// (the right and bottom edges of what they draw), and drawing through the
// context's user transform followed by its screen transform, in the
// picture's own colours.  Checked by pixel probes on offscreen images.
#include "zam_test_support.h"
#include "graphics_test_support.h"
#include "temp_folder.h"

#include "zam/zam.h"
#include "zam/zam_jsvg.h"

#include <string>
#include <sys/stat.h>

namespace {

using gfx_test::Canvas;
using gfx_test::inked;
using gfx_test::px;

// A 10 by 10 red square at the origin.
const char *kSquare = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                      "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";

bool red(t_jsurface *s, long x, long y) {
    const gfx_test::RGBA8 c = px(s, x, y);
    return c.a > 200 && c.r > 200 && c.g < 40 && c.b < 40;
}

TEST(Svg, TheSizeIsTheRightAndBottomEdgeOfTheContent) {
    struct Case {
        const char *body;
        double width, height;
    } cases[] = {
        {"<rect x=\"10\" y=\"20\" width=\"100\" height=\"50\" fill=\"black\"/>", 110, 70},
        {"<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>", 10, 10},
        {"<g transform=\"translate(5,6)\"><rect width=\"4\" height=\"3\"/></g>", 9, 9},
        {"", 0, 0},
    };
    for (const Case &c : cases) {
        const std::string text = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\">") + c.body + "</svg>";
        t_jsvg *svg = jsvg_create_from_xmlstring(text.c_str());
        ASSERT_NE(svg, nullptr) << text;
        double w = -1, h = -1;
        jsvg_get_size(svg, &w, &h);
        EXPECT_NEAR(w, c.width, 0.01) << text;
        EXPECT_NEAR(h, c.height, 0.01) << text;
        jsvg_get_size(svg, nullptr, &h);
        jsvg_destroy(svg);
    }
}

TEST(Svg, TextsWithoutADocumentGiveNoPicture) {
    for (const char *text : {"", "not xml at all", "<?xml version=\"1.0\"?>", "<svg", "<svg a=1/>",
                             "<svg><g></g<g></svg>", "<svg><rect></svg>"})
        EXPECT_EQ(jsvg_create_from_xmlstring(text), nullptr) << text;
    EXPECT_EQ(jsvg_create_from_xmlstring(nullptr), nullptr);
    // Text that is not UTF-8 (the toolkit's reader would read past its end).
    EXPECT_EQ(jsvg_create_from_xmlstring("<svg xmlns=\"h\"><rect fill=\"\xff\xff\x0e\"/></svg>"), nullptr);
    // A document that is not SVG is a picture that draws nothing.
    t_jsvg *svg = jsvg_create_from_xmlstring("<html><body/></html>");
    ASSERT_NE(svg, nullptr);
    double w = -1, h = -1;
    jsvg_get_size(svg, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    Canvas c(8, 8);
    jsvg_render(svg, c.g);
    EXPECT_FALSE(inked(c.s, 4, 4));
    jsvg_destroy(svg);
    // Null answers 0, 0 and draws nothing.
    w = h = -1;
    jsvg_get_size(nullptr, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    jsvg_render(nullptr, c.g);
    jsvg_destroy(nullptr);
}

TEST(Svg, DrawingFollowsTheContextTransform) {
    t_jsvg *svg = jsvg_create_from_xmlstring(kSquare);
    ASSERT_NE(svg, nullptr);
    struct Case {
        const char *what;
        double tx, ty, scale;
        long in_x, in_y, out_x, out_y; // a pixel inside the square, one outside
    } cases[] = {
        {"as it is", 0, 0, 1, 9, 9, 11, 11},
        {"moved by (5, 5)", 5, 5, 1, 14, 14, 3, 3},
        {"scaled by 2", 0, 0, 2, 18, 18, 21, 21},
        {"moved, then scaled", 10, 0, 2, 29, 5, 8, 5},
    };
    for (const Case &k : cases) {
        Canvas c(40, 40);
        jgraphics_translate(c.g, k.tx, k.ty);
        jgraphics_scale(c.g, k.scale, k.scale);
        // The context's own colour does not apply.
        jgraphics_set_source_rgba(c.g, 0, 1, 0, 1);
        jsvg_render(svg, c.g);
        EXPECT_TRUE(red(c.s, k.in_x, k.in_y)) << k.what << ": " << px(c.s, k.in_x, k.in_y);
        EXPECT_FALSE(inked(c.s, k.out_x, k.out_y)) << k.what;
        if (k.tx > 0) {
            EXPECT_FALSE(inked(c.s, 1, 1)) << k.what << ": the origin is left empty";
        }
    }
    jsvg_destroy(svg);
}

TEST(Svg, ThePictureOfAFileOrAResourceDrawsAsItsText) {
    TempFolder dir;
    dir.write("square.svg", kSquare);
    ASSERT_EQ(mkdir(dir.sys("Bundle.zxo").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.sys("Bundle.zxo/Contents").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.sys("Bundle.zxo/Contents/Resources").c_str(), 0700), 0);
    dir.write("Bundle.zxo/Contents/Resources/square.svg", kSquare);
    dir.write("Bundle.zxo/Contents/Resources/empty.svg", "");
    const std::string bundle = dir.sys("Bundle.zxo");

    t_jsvg *from_text = jsvg_create_from_xmlstring(kSquare);
    t_jsvg *from_file = jsvg_create_from_file("square.svg", dir.path());
    t_jsvg *from_resource = jsvg_create_from_resource(bundle.c_str(), "square");
    ASSERT_NE(from_text, nullptr);
    ASSERT_NE(from_file, nullptr);
    ASSERT_NE(from_resource, nullptr);
    Canvas a(24, 24), b(24, 24), r(24, 24);
    for (Canvas *c : {&a, &b, &r}) jgraphics_translate(c->g, 3, 4);
    jsvg_render(from_text, a.g);
    jsvg_render(from_file, b.g);
    jsvg_render(from_resource, r.g);
    for (long y = 0; y < 24; y++)
        for (long x = 0; x < 24; x++) {
            ASSERT_EQ(px(a.s, x, y), px(b.s, x, y)) << "file at " << x << "," << y;
            ASSERT_EQ(px(a.s, x, y), px(r.s, x, y)) << "resource at " << x << "," << y;
        }
    EXPECT_TRUE(red(a.s, 12, 13));
    jsvg_destroy(from_text);
    jsvg_destroy(from_file);
    jsvg_destroy(from_resource);

    // Missing files and resources, an empty resource, names that leave the
    // bundle: no picture.
    EXPECT_EQ(jsvg_create_from_file("absent.svg", dir.path()), nullptr);
    EXPECT_EQ(jsvg_create_from_resource(bundle.c_str(), "absent"), nullptr);
    EXPECT_EQ(jsvg_create_from_resource(bundle.c_str(), "empty"), nullptr);
    EXPECT_EQ(jsvg_create_from_resource(bundle.c_str(), "../square"), nullptr);
    EXPECT_EQ(jsvg_create_from_file(nullptr, dir.path()), nullptr);
}

} // namespace
