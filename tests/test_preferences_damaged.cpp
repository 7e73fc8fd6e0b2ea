// A preferences file that cannot be read at start-up: the defaults are
// used, the console says so, and the file is kept aside instead of being
// written over, beside the copy of an earlier damaged file.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {
PostCapture *s_posts = nullptr;
std::string folder() { return std::string(zam_test_private_config()) + "/ZamUlk Folder"; }
} // namespace

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The copy an earlier damaged file left is not written over: this one is
// kept under the next free name.
TEST(DamagedPreferences, DefaultsAreUsedAndTheFileIsKept) {
    EXPECT_EQ(preferences_getsym("default_fontname"), gensym("Arial"));
    EXPECT_TRUE(s_posts->contains(PREFERENCES_FILENAME " cannot be read; the defaults are used and the file is kept as "
                                  PREFERENCES_FILENAME ".bad2"))
        << s_posts->dump();
    EXPECT_EQ(read_file(folder() + "/" PREFERENCES_FILENAME ".bad"), "an earlier damaged file");
    EXPECT_EQ(read_file(folder() + "/" PREFERENCES_FILENAME ".bad2"),
              "{ \"preferences\" : { \"default_fontname\" : \"Cour");
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::filesystem::create_directories(folder());
    std::ofstream(folder() + "/" PREFERENCES_FILENAME) << "{ \"preferences\" : { \"default_fontname\" : \"Cour";
    std::ofstream(folder() + "/" PREFERENCES_FILENAME ".bad") << "an earlier damaged file";
    return zam_test_run_started(&s_posts);
}
