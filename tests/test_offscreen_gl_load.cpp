// Mesa's offscreen OpenGL library is opened by the first offscreen context,
// not at start-up; a missing library makes contexts fail with one error.
// This program does not link Mesa itself (the sketch tests do).
#include "zam_test_support.h"
#include "child_test.h"

#include "jpatcherlib/graphics/glloader.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>


namespace {

bool mapped(const char *part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(part) != std::string::npos) return true;
    return false;
}

const char *kMissingChild = "ZAM_TEST_GL_MISSING_CHILD";

TEST(OffscreenGLLoading, MesaIsMappedOnlyOnceAContextIsMade) {
    // The kernel is running (the test environment started it) and has made
    // no offscreen context yet.
    EXPECT_FALSE(mapped("libOSMesa"));
    EXPECT_FALSE(zam_glloader::attempted());
    t_sketch_native_image *im = sketch_native_image_new(8, 4);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(sketch_native_image_clearchar(im, 1, 2, 3, 255), 0);
    EXPECT_FALSE(mapped("libOSMesa")) << "images alone do not need OpenGL";

    t_sketch_context_options options = {};
    options.context_flags = SKETCH_CONTEXT_DEPTH;
    t_sketch_context *c = sketch_create_context(im, &options);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(mapped("libOSMesa"));
    EXPECT_TRUE(zam_glloader::available());
    EXPECT_NE(options.renderer_id, 0);
    // The context draws into its image: a clear made while OpenGL owns the
    // image, read back through the image.
    EXPECT_EQ(sketch_setcontext_sys(c), 1);
    EXPECT_EQ(sketch_native_image_clearfloat(im, 1.0f, 0.0f, 0.5f, 1.0f), 0);
    unsigned char px[4] = {};
    EXPECT_EQ(sketch_native_image_getpixelchar(im, 7, 3, px), 0);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_NEAR(px[2], 128, 1);
    EXPECT_EQ(px[3], 255);
    // A second context reuses the open library.
    t_sketch_native_image *im2 = sketch_native_image_new(2, 2);
    t_sketch_context *c2 = sketch_create_context(im2, nullptr);
    EXPECT_NE(c2, nullptr);
    sketch_destroy_context(c2);
    sketch_destroy_context(c);
    sketch_native_image_free(im2);
    sketch_native_image_free(im);
}

// Runs in a child process of its own (below): the library is opened once per
// process.
TEST(OffscreenGLLoadingChild, MissingLibraryFailsContextsWithOneError) {
    if (!std::getenv(kMissingChild)) GTEST_SKIP() << "run by MissingLibraryFailsContextsCleanly";
    const char *none[] = {"/nonexistent/libOSMesa.so.8", "libOSMesa-that-does-not-exist.so"};
    zam_glloader::set_candidates(none, 2);
    PostCapture posts;
    t_sketch_native_image *im = sketch_native_image_new(4, 4);
    ASSERT_NE(im, nullptr);
    for (int i = 0; i < 3; i++) {
        t_sketch_context_options options = {};
        EXPECT_EQ(sketch_create_context(im, &options), nullptr);
        EXPECT_EQ(options.renderer_id, 0);
    }
    EXPECT_TRUE(zam_glloader::attempted());
    EXPECT_FALSE(zam_glloader::available());
    EXPECT_FALSE(mapped("libOSMesa"));
    int unavailable = 0;
    for (const auto &e : posts.entries())
        if (e.text.find("offscreen OpenGL is unavailable") != std::string::npos) {
            unavailable++;
            EXPECT_EQ(e.level, 1) << e.text;
            EXPECT_NE(e.text.find("/nonexistent/libOSMesa.so.8"), std::string::npos) << e.text;
        }
    EXPECT_EQ(unavailable, 1) << posts.dump();
    EXPECT_TRUE(posts.contains("sketch_create_context: aglCreateContext failed")) << posts.dump();
    // The image is still usable without OpenGL.
    EXPECT_EQ(sketch_native_image_clearchar(im, 9, 8, 7, 255), 0);
    unsigned char px[4] = {};
    EXPECT_EQ(sketch_native_image_getpixelchar(im, 0, 0, px), 0);
    EXPECT_EQ(px[0], 9);
    sketch_native_image_free(im);
}

TEST(OffscreenGLLoading, MissingLibraryFailsContextsCleanly) {
    childtest::run_in_child("OffscreenGLLoadingChild.MissingLibraryFailsContextsWithOneError", kMissingChild);
}

} // namespace
