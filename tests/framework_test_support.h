// Plug-ins linked against the framework library alone: the framework put
// into a private folder and handed the kernel's functions, a plug-in's
// class loaded from its folder on the search path, and where the names of
// a loaded plug-in lead.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "search_test_support.h"
#include "system/macho/machoglue_internal.h"
#include "zam/zam.h"
#include "zam_test_support.h"

namespace frameworktest {

// Puts the framework library into folder as
// ZamAPI.framework/libZamAPI.so, makes that folder the private one and
// hands the framework every function (the kernel's earlier hand-over is
// undone first); the library's name there.  Check with
// machoglue::missing() that nothing was left out.
inline std::string install(const TempTree &folder, const std::string &framework) {
    machoglue_close();
    machoglue::set_folders(folder.sys().c_str(), "");
    folder.dir("ZamAPI.framework");
    const std::string lib = folder.sys("ZamAPI.framework/libZamAPI.so");
    EXPECT_TRUE(copy_file(framework, lib)) << framework;
    machoglue_init();
    return lib;
}

// Loads the "box" class cls from the plug-ins of folder dir, which posts
// the line installed when it registers its class.
inline void load_class(const char *dir, const char *cls, const std::string &installed) {
    short plugins = 0;
    char name[PATH_CHAR_MAX];
    ASSERT_EQ(path_frompathname(dir, &plugins, name), 0);
    ASSERT_EQ(path_addsearchpath(plugins, 0), 0);
    {
        PostCapture posts;
        EXPECT_NE(class_findbyname(gensym("box"), gensym(cls)), nullptr) << posts.dump();
        EXPECT_TRUE(posts.has(installed, 0)) << posts.dump();
    }
    path_removepath(plugins);
}

// The files of the libraries that the names of a loaded plug-in lead to:
// its function fn answers the address of its name number which.
inline void expect_names_lead_into(const std::string &plugin, const char *fn, int count, const std::string &lib) {
    void *h = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr) << plugin;
    auto address = reinterpret_cast<void *(*)(int)>(dlsym(h, fn));
    dlclose(h);
    ASSERT_NE(address, nullptr) << fn;
    for (int which = 0; which < count; which++) {
        Dl_info info;
        ASSERT_NE(dladdr(address(which), &info), 0) << which;
        EXPECT_EQ(std::string(info.dli_fname), lib) << which;
    }
}

} // namespace frameworktest
