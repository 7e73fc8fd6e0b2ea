// libtiff is opened by the first TIFF file read, not at start-up; a missing
// library makes TIFF files unreadable with one error, and every other image
// kind still reads.  This program does not link libtiff itself.
#include "zam_test_support.h"
#include "child_test.h"
#include "image_files_support.h"

#include "jpatcherlib/graphics/imageimport_internal.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>


namespace {

using imgfile::RGBA;

bool mapped(const char *part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(part) != std::string::npos) return true;
    return false;
}

const char *kMissingChild = "ZAM_TEST_TIFF_MISSING_CHILD";

const std::vector<RGBA> kPixels = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}};

std::string small_bmp() {
    // 2 x 2, 24 bits, bottom row first, rows padded to 4 bytes.
    std::string rows;
    for (const RGBA &c : {kPixels[2], kPixels[3], kPixels[0], kPixels[1]}) {
        rows += (char)c.b;
        rows += (char)c.g;
        rows += (char)c.r;
        if (rows.size() % 8 == 6) rows += std::string(2, '\0');
    }
    return imgfile::bmp(2, 2, 24, 0, {}, rows);
}

TEST(TiffLoading, LibraryIsMappedOnlyOnceATiffIsRead) {
    // The kernel is running (the test environment started it) and has read
    // no TIFF file yet.
    EXPECT_FALSE(mapped("libtiff"));
    EXPECT_FALSE(imageimport::tiff_attempted());
    const std::string bmp = small_bmp();
    imageimport::Decoded d;
    ASSERT_TRUE(imageimport::decode_any(bmp.data(), bmp.size(), d));
    EXPECT_FALSE(mapped("libtiff")) << "other image kinds do not need the TIFF library";
    const std::string not_tiff = "IX" + imgfile::tiff(2, 2, kPixels, false).substr(2);
    EXPECT_FALSE(imageimport::decode_tiff(not_tiff.data(), not_tiff.size(), d));
    EXPECT_FALSE(imageimport::tiff_attempted()) << "a file that is not a TIFF file opens nothing";

    const std::string tiff = imgfile::tiff(2, 2, kPixels, false);
    ASSERT_TRUE(imageimport::decode_tiff(tiff.data(), tiff.size(), d));
    EXPECT_TRUE(mapped("libtiff"));
    EXPECT_TRUE(imageimport::tiff_available());
    ASSERT_EQ(d.width, 2);
    ASSERT_EQ(d.rgba.size(), 16u);
    EXPECT_EQ(d.rgba[0], 255);
    EXPECT_EQ(d.rgba[12], 10);
    EXPECT_EQ(d.rgba[13], 20);
    // Read again through the open library, and a damaged file refused.
    ASSERT_TRUE(imageimport::decode_any(tiff.data(), tiff.size(), d));
    EXPECT_EQ(d.rgba[4 + 1], 255);
    const std::string cut = tiff.substr(0, tiff.size() - 4);
    EXPECT_FALSE(imageimport::decode_tiff(cut.data(), cut.size(), d));
}

// Runs in a child process of its own (below): the library is opened once per
// process.
TEST(TiffLoadingChild, MissingLibraryRefusesTiffFilesWithOneError) {
    if (!std::getenv(kMissingChild)) GTEST_SKIP() << "run by MissingLibraryRefusesTiffFilesCleanly";
    const char *none[] = {"/nonexistent/libtiff.so.6", "libtiff-that-does-not-exist.so"};
    imageimport::tiff_set_candidates(none, 2);
    PostCapture posts;
    const std::string tiff = imgfile::tiff(2, 2, kPixels, false);
    imageimport::Decoded d;
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(imageimport::decode_tiff(tiff.data(), tiff.size(), d));
        EXPECT_FALSE(imageimport::decode_any(tiff.data(), tiff.size(), d));
        EXPECT_TRUE(d.rgba.empty());
    }
    EXPECT_TRUE(imageimport::tiff_attempted());
    EXPECT_FALSE(imageimport::tiff_available());
    EXPECT_FALSE(mapped("libtiff"));
    int unavailable = 0;
    for (const auto &e : posts.entries())
        if (e.text.find("TIFF files cannot be read") != std::string::npos) {
            unavailable++;
            EXPECT_EQ(e.level, 1) << e.text;
            EXPECT_NE(e.text.find("/nonexistent/libtiff.so.6"), std::string::npos) << e.text;
        }
    EXPECT_EQ(unavailable, 1) << posts.dump();
    // Other image kinds still read.
    const std::string bmp = small_bmp();
    ASSERT_TRUE(imageimport::decode_any(bmp.data(), bmp.size(), d));
    EXPECT_EQ(d.width, 2);
}

TEST(TiffLoading, MissingLibraryRefusesTiffFilesCleanly) {
    childtest::run_in_child("TiffLoadingChild.MissingLibraryRefusesTiffFilesWithOneError", kMissingChild);
}

} // namespace
