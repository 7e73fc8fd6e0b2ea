// A preferences file that cannot be read at start-up: the defaults are
// used, the console says so, and the file is kept aside instead of being
// written over.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {
PostCapture *s_posts = nullptr;
std::string folder() { return std::string(zam_test_private_config()) + "/ZamUlk Folder"; }
} // namespace

TEST(DamagedPreferences, DefaultsAreUsedAndTheFileIsKept) {
    EXPECT_EQ(preferences_getsym("default_fontname"), gensym("Arial"));
    EXPECT_TRUE(s_posts->contains(PREFERENCES_FILENAME " cannot be read")) << s_posts->dump();
    std::ifstream kept(folder() + "/" PREFERENCES_FILENAME ".bad");
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{ \"preferences\" : { \"default_fontname\" : \"Cour");
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::filesystem::create_directories(folder());
    std::ofstream(folder() + "/" PREFERENCES_FILENAME) << "{ \"preferences\" : { \"default_fontname\" : \"Cour";
    return zam_test_run_started(&s_posts);
}
