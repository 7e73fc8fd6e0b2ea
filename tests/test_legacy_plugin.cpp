// A plug-in of the older interface, linked against the framework library
// alone, loads as a bundle once the kernel has handed the framework its
// functions, and its calls of that interface reach the kernel through the
// framework's stubs: the lines they post arrive in the console.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>

#include "search_test_support.h"
#include "system/macho/machoglue_internal.h"
#include "zam/zam.h"
#include "zam_test_support.h"

namespace {

#if defined(ZAM_FRAMEWORK_LIB) && defined(ZAM_LEGACY_PLUGIN_DIR)

bool copy_file(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out) return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
}

class LegacyPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        machoglue_close();
        machoglue::set_folders(folder.sys().c_str(), "");
        folder.dir("ZamAPI.framework");
        lib = folder.sys("ZamAPI.framework/libZamAPI.so");
        ASSERT_TRUE(copy_file(ZAM_FRAMEWORK_LIB, lib));
        machoglue_init();
        ASSERT_EQ(machoglue::missing(), 0);
    }
    void TearDown() override {
        machoglue_close();
        machoglue::default_folders();
    }
    TempTree folder;
    std::string lib;
};

TEST_F(LegacyPlugin, ItsOldCallsReachTheKernelThroughTheFramework) {
    short plugins = 0;
    char name[PATH_CHAR_MAX];
    ASSERT_EQ(path_frompathname(ZAM_LEGACY_PLUGIN_DIR, &plugins, name), 0);
    ASSERT_EQ(path_addsearchpath(plugins, 0), 0);
    t_symbol *box = gensym("box"), *cls = gensym("legacyplug");
    {
        PostCapture posts;
        ASSERT_NE(class_findbyname(box, cls), nullptr) << posts.dump();
        EXPECT_TRUE(posts.has("legacyplug: installed", 0)) << posts.dump();
    }
    path_removepath(plugins);

    // Its names lead into the framework, not into the kernel.
    void *h = dlopen((std::string(ZAM_LEGACY_PLUGIN_DIR) + "/legacyplug.zxo/Contents/MacOS/legacyplug").c_str(),
                     RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto address = reinterpret_cast<void *(*)(int)>(dlsym(h, "legacyplug_address"));
    dlclose(h);
    ASSERT_NE(address, nullptr);
    for (int which : {0, 1, 2}) {
        Dl_info info;
        ASSERT_NE(dladdr(address(which), &info), 0) << which;
        EXPECT_EQ(std::string(info.dli_fname), lib) << which;
    }

    t_object *x = static_cast<t_object *>(object_new_typed(box, cls, 0, nullptr));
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
