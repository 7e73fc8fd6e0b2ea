// A plug-in of the older interface, linked against the framework library
// alone, loads as a bundle once the kernel has handed the framework its
// functions, and its calls of that interface reach the kernel through the
// framework's stubs: the lines they post arrive in the console.
#include <gtest/gtest.h>

#include <string>

#include "framework_test_support.h"

namespace {

#if defined(ZAM_FRAMEWORK_LIB) && defined(ZAM_LEGACY_PLUGIN_DIR)

// The framework's hand-over of start-up comes back afterwards.
class LegacyPlugin : public ::testing::Test {
protected:
    void TearDown() override {
        machoglue_close();
        machoglue::default_folders();
    }
};

TEST_F(LegacyPlugin, ItsOldCallsReachTheKernelThroughTheFramework) {
    TempTree folder;
    const std::string lib = frameworktest::install(folder, ZAM_FRAMEWORK_LIB);
    ASSERT_EQ(machoglue::missing(), 0);
    ASSERT_NO_FATAL_FAILURE(frameworktest::load_class(ZAM_LEGACY_PLUGIN_DIR, "legacyplug", "legacyplug: installed"));
    // Its names lead into the framework, not into the kernel.
    ASSERT_NO_FATAL_FAILURE(frameworktest::expect_names_lead_into(
        std::string(ZAM_LEGACY_PLUGIN_DIR) + "/legacyplug.zxo/Contents/MacOS/legacyplug", "legacyplug_address", 3, lib));

    t_object *x = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("legacyplug"), 0, nullptr));
    ASSERT_NE(x, nullptr);
    {
        PostCapture posts;
        object_method(x, gensym("bang"));
        EXPECT_TRUE(posts.has("handcursor: not supported", 3)) << posts.dump();
        EXPECT_TRUE(posts.has("box_color: not supported", 3)) << posts.dump();
        EXPECT_TRUE(posts.has("drawstr: no longer supported", 3)) << posts.dump();
        EXPECT_TRUE(posts.has("plug_setloopfun: no longer supported in zam 5.", 3)) << posts.dump();
        EXPECT_TRUE(posts.has("inspector_open() no longer supported", 0)) << posts.dump();
        EXPECT_TRUE(posts.has("legacyplug: usecolor 1, keys 0 " + std::to_string(CmdKeyDown()), 0)) << posts.dump();
        EXPECT_EQ(posts.count(), 6u) << posts.dump();
    }
    object_free(x);
}

#else
TEST(LegacyPlugin, NeedsTheFrameworkLibrary) { GTEST_SKIP() << "built without the framework library"; }
#endif

} // namespace
