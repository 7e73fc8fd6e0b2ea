// The bundle that holds a function: the folder before "Contents" in the file
// of the loaded object the function's address lies in.
#include "zam_test_support.h"
#include "temp_folder.h"

#include "zam/zam_startfolders.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The bundle named for `address`, or "(none)".
std::string bundle_of(const void *address) {
    char *b = GetCurrentlyExecutingBundleOfFunction(address);
    if (!b) return "(none)";
    std::string s = b;
    sysmem_freeptr(b);
    return s;
}

void function_of_the_program() {}

int g_data_of_the_program = 0;

TEST(Bundles, TheBundleOfAFunctionIsTheFolderBeforeContents) {
    TempFolder tmp("zam_bundles");
    const std::string bundle = tmp.sys("Probe.bundle");
    for (const std::string &d : {bundle, bundle + "/Contents", bundle + "/Contents/Linux"})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    const std::string lib = bundle + "/Contents/Linux/probe.so";
    {
        std::ifstream in(std::string(ZAM_FRAMEWORK_TEST_DIR) + "/probe_some.so", std::ios::binary);
        ASSERT_TRUE(in.good());
        std::ofstream out(lib, std::ios::binary);
        out << in.rdbuf();
    }
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    void *in_bundle = dlsym(h, "abi_set");
    ASSERT_NE(in_bundle, nullptr);

    struct Case {
        const char *what;
        const void *address;
        std::string bundle;
    };
    const Case cases[] = {
        {"a function of a library inside a bundle", in_bundle, bundle},
        {"an address inside that function", static_cast<const char *>(in_bundle) + 1, bundle},
        // The kernel's library and the C library lie in no bundle.
        {"a function of the kernel", reinterpret_cast<const void *>(&GetCurrentlyExecutingBundleOfFunction), "(none)"},
        {"a function of the C library", reinterpret_cast<const void *>(&std::strlen), "(none)"},
        // The program, named after its first argument.
        {"a function of the program", reinterpret_cast<const void *>(&function_of_the_program), "(none)"},
        {"data of the program", &g_data_of_the_program, "(none)"},
        {"an address of no loaded object", reinterpret_cast<const void *>(uintptr_t{16}), "(none)"},
        {"no address", nullptr, "(none)"},
    };
    for (const Case &c : cases) EXPECT_EQ(bundle_of(c.address), c.bundle) << c.what;
    char *own = GetCurrentlyExecutingBundle();
    EXPECT_EQ(own, nullptr) << "the kernel's library lies in no bundle here";
    sysmem_freeptr(own);
    dlclose(h);
}

} // namespace
