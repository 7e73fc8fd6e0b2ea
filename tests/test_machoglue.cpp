// The plug-in interface hand-over: the framework is looked for in the
// private folder, then in the system folder; it hears abi_set(1) and then
// every setter it has, in the order of the interface list, each with the
// kernel function's address; missing setters are counted and said once.
// A plug-in linked against the real framework library alone loads as a
// bundle, reaches the kernel through the framework's stubs and makes
// parameter boxes of its own class.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "framework_test_support.h"
#include "param_face_support.h"
#include "search_test_support.h"
#include "system/macho/machoglue_internal.h"
#include "zam/zam.h"
#include "zam_test_support.h"

#include "zam_interface_counts.h"

namespace {

struct Listed {
    int group;
    const char *name;     // the interface name
    const char *function; // the kernel function handed under it
};
#define ZAM_INTERFACE_ENTRY(group, name, function) {group, #name, #function},
#define ZAM_INTERFACE_ABSENT(group, name)
const Listed kHanded[] = {
#include "zam_interface.h"
};
#undef ZAM_INTERFACE_ENTRY
#undef ZAM_INTERFACE_ABSENT

struct Call {
    std::string name;
    void *address;
    bool operator==(const Call &o) const { return name == o.name && address == o.address; }
};
std::ostream &operator<<(std::ostream &os, const Call &c) { return os << c.name << "=" << c.address; }

std::string test_framework(const char *file) { return std::string(ZAM_FRAMEWORK_TEST_DIR) + "/" + file; }

// The kernel's function of that name, as the running program resolves it.
void *kernel_function(const char *name) { return dlsym(RTLD_DEFAULT, name); }

// The calls that a recording framework loaded from `lib` received.
std::vector<Call> calls_of(const std::string &lib) {
    std::vector<Call> out;
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return out;
    auto count = reinterpret_cast<size_t (*)()>(dlsym(h, "zamrec_count"));
    auto name = reinterpret_cast<const char *(*)(size_t)>(dlsym(h, "zamrec_name"));
    auto address = reinterpret_cast<void *(*)(size_t)>(dlsym(h, "zamrec_address"));
    if (count && name && address)
        for (size_t i = 0; i < count(); i++) out.push_back({name(i), address(i)});
    dlclose(h);
    return out;
}

bool is_loaded(const std::string &lib) {
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

void *abi(long version) { return reinterpret_cast<void *>(static_cast<intptr_t>(version)); }

// A private and a system folder of frameworks, made for each test; the
// kernel's own hand-over of start-up is undone first and the default
// folders come back at the end.
class HandOver : public ::testing::Test {
protected:
    void SetUp() override {
        machoglue_close();
        machoglue::set_folders(priv.sys().c_str(), sys.sys().c_str());
    }
    void TearDown() override {
        machoglue_close();
        machoglue::default_folders();
    }
    // Puts the library `from` into folder as ZamAPI.framework/libZamAPI.so;
    // the library's name there.
    static std::string place(const TempTree &folder, const std::string &from) {
        folder.dir("ZamAPI.framework");
        const std::string to = folder.sys("ZamAPI.framework/libZamAPI.so");
        EXPECT_TRUE(copy_file(from, to)) << from;
        return to;
    }
    TempTree priv, sys;
};

// ---- Finding the framework. ----

TEST_F(HandOver, ThePrivateCopyIsTakenOverTheSystemCopy) {
    const std::string mine = place(priv, test_framework("probe_some.so"));
    const std::string theirs = place(sys, test_framework("probe_some.so"));
    machoglue_init();
    ASSERT_NE(machoglue::bundle(), nullptr);
    EXPECT_EQ(std::string(machoglue::bundle()->folder), priv.sys("ZamAPI.framework"));
    EXPECT_FALSE(calls_of(mine).empty());
    EXPECT_FALSE(is_loaded(theirs));
}

TEST_F(HandOver, TheSystemCopyIsTakenWhenThePrivateFolderHasNone) {
    const std::string theirs = place(sys, test_framework("probe_some.so"));
    machoglue_init();
    ASSERT_NE(machoglue::bundle(), nullptr);
    EXPECT_EQ(std::string(machoglue::bundle()->folder), sys.sys("ZamAPI.framework"));
    EXPECT_FALSE(calls_of(theirs).empty());
}

// A private bundle whose library does not load is kept, and the system
// folder is not tried; shutdown releases it.  Nothing is posted.
TEST_F(HandOver, APrivateBundleThatDoesNotLoadIsKeptAndNothingIsHanded) {
    for (const char *content : {"", "not a library"}) {
        TempTree mine, theirs;
        machoglue::set_folders(mine.sys().c_str(), theirs.sys().c_str());
        mine.dir("ZamAPI.framework");
        if (content[0]) mine.file("ZamAPI.framework/libZamAPI.so", content);
        const std::string good = place(theirs, test_framework("probe_some.so"));
        PostCapture posts;
        machoglue_init();
        ASSERT_NE(machoglue::bundle(), nullptr) << content;
        EXPECT_EQ(std::string(machoglue::bundle()->folder), mine.sys("ZamAPI.framework"));
        EXPECT_EQ(machoglue::bundle()->library, nullptr);
        EXPECT_EQ(machoglue::handed(), 0);
        EXPECT_FALSE(is_loaded(good));
        machoglue_report();
        EXPECT_EQ(posts.count(), 0u) << posts.dump();
        machoglue_close();
        EXPECT_EQ(machoglue::bundle(), nullptr);
    }
}

TEST_F(HandOver, WithoutAFrameworkStartUpAndShutdownGoOnQuietly) {
    PostCapture posts;
    machoglue_init();
    EXPECT_EQ(machoglue::bundle(), nullptr);
    EXPECT_EQ(machoglue::handed(), 0);
    machoglue_report();
    machoglue_close();
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    // A folder of that name that is a file is no bundle either.
    priv.file("ZamAPI.framework", "a file");
    machoglue_init();
    EXPECT_EQ(machoglue::bundle(), nullptr);
}

// ---- The calls. ----

TEST_F(HandOver, AFrameworkWithOnlyAbiSetHearsOneCall) {
    const std::string lib = place(priv, test_framework("probe_abionly.so"));
    machoglue_init();
    EXPECT_EQ(calls_of(lib), (std::vector<Call>{{"abi_set", abi(1)}}));
    EXPECT_EQ(machoglue::handed(), 0);
    EXPECT_EQ(machoglue::missing(), ZAM_INTERFACE_HANDED);
    // A second init before close changes nothing.
    machoglue_init();
    EXPECT_EQ(calls_of(lib).size(), 1u);
}

// The setters a framework has are called in the order of the list, after
// abi_set (when it has one); a listed name whose function the kernel does
// not have, and a name that is not listed, are not called; the missing
// count is said once.
TEST_F(HandOver, ExactlyTheSettersPresentAreCalledInListOrder) {
    const std::set<std::string> probe = {"object_parameter_value_changed", "post", "clock_gettime", "outlet_int",
                                         "gensym", "path_openressysfile", "zam_startup"};
    std::vector<Call> setters;
    for (const Listed &e : kHanded)
        if (probe.count(e.name)) setters.push_back({e.name, kernel_function(e.function)});
    ASSERT_EQ(setters.size(), 5u) << "the probe's names are no longer as the list has them";
    EXPECT_EQ(setters.front().name, "outlet_int");
    EXPECT_EQ(setters[3].address, kernel_function("zam_clock_gettime"));

    struct Case {
        const char *file;
        bool abi;
    };
    for (const Case &c : {Case{"probe_some.so", true}, Case{"probe_noabi.so", false}}) {
        TempTree folder;
        machoglue::set_folders(folder.sys().c_str(), "");
        const std::string lib = place(folder, test_framework(c.file));
        machoglue_init();
        std::vector<Call> want = setters;
        if (c.abi) want.insert(want.begin(), Call{"abi_set", abi(1)});
        EXPECT_EQ(calls_of(lib), want) << c.file;
        EXPECT_EQ(machoglue::handed(), 5) << c.file;
        EXPECT_EQ(machoglue::missing(), ZAM_INTERFACE_HANDED - 5) << c.file;
        {
            PostCapture posts;
            machoglue_report();
            machoglue_report();
            const std::string line = folder.sys("ZamAPI.framework") + ": " + std::to_string(ZAM_INTERFACE_HANDED - 5) +
                                     " of " + std::to_string(ZAM_INTERFACE_HANDED) +
                                     " interface functions have no setter in the framework; plug-ins that call "
                                     "them will fail";
            EXPECT_TRUE(posts.has(line, 1)) << posts.dump();
            EXPECT_EQ(posts.count(), 1u) << posts.dump();
        }
        machoglue_close();
    }
}

// The framework library's own source, recording: every handed function
// once, in list order, with its kernel function's address; its stubs then
// forward calls as they were made, variable argument lists and floating
// point arguments included.
TEST_F(HandOver, EveryHandedFunctionReachesTheFrameworkInListOrder) {
    const std::string lib = place(priv, test_framework("recorder.so"));
    PostCapture posts;
    machoglue_init();
    const std::vector<Call> calls = calls_of(lib);
    ASSERT_EQ(calls.size(), static_cast<size_t>(ZAM_INTERFACE_HANDED) + 1);
    EXPECT_EQ(calls[0], (Call{"abi_set", abi(1)}));
    for (size_t i = 0; i < static_cast<size_t>(ZAM_INTERFACE_HANDED); i++) {
        ASSERT_EQ(calls[i + 1].name, kHanded[i].name) << i;
        void *f = kernel_function(kHanded[i].function);
        ASSERT_NE(f, nullptr) << kHanded[i].function;
        EXPECT_EQ(calls[i + 1].address, f) << kHanded[i].name;
    }
    EXPECT_EQ(calls[1].name, "outlet_int");
    for (const Listed &e : kHanded)
        if (e.group == 15) {
            EXPECT_STREQ(e.name, "bitwrap_interp");
            break;
        }
    EXPECT_EQ(machoglue::handed(), ZAM_INTERFACE_HANDED);
    EXPECT_EQ(machoglue::missing(), 0);
    machoglue_report();
    EXPECT_EQ(posts.count(), 0u) << posts.dump();

    void *h = machoglue::bundle()->library;
    ASSERT_NE(h, nullptr);
    auto stub_gensym = reinterpret_cast<t_symbol *(*)(const char *)>(dlsym(h, "gensym"));
    ASSERT_NE(stub_gensym, nullptr);
    EXPECT_NE(reinterpret_cast<void *>(stub_gensym), kernel_function("gensym"));
    EXPECT_EQ(stub_gensym("machoglue_symbol"), gensym("machoglue_symbol"));
    auto stub_post = reinterpret_cast<void (*)(const char *, ...)>(dlsym(h, "post"));
    ASSERT_NE(stub_post, nullptr);
    stub_post("stub %ld %s %.2f %ld %ld %ld %.1f", 7L, "seven", 7.25, 1L, 2L, 3L, 0.5);
    EXPECT_TRUE(posts.has("stub 7 seven 7.25 1 2 3 0.5", 0)) << posts.dump();
    auto stub_time = reinterpret_cast<double (*)()>(dlsym(h, "zam_clock_gettime"));
    ASSERT_NE(stub_time, nullptr);
    EXPECT_EQ(stub_time(), zam_clock_gettime());
}

// ---- A plug-in linked against the framework library. ----

class FrameworkPlugin : public facetest::WithFaceBox {
protected:
    static std::string plugin_library() { return std::string(ZAM_API_PLUGIN_DIR) + "/apiplug.zxo/Contents/MacOS/apiplug"; }
    static bool framework_loaded() {
        void *h = dlopen("libZamAPI.so", RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }
    void TearDown() override {
        WithFaceBox::TearDown();
        machoglue_close();
        machoglue::default_folders();
    }
};

// Without a framework loaded by the kernel the plug-in's library finds no
// framework: the loader refuses it with the dynamic loader's reason.
TEST_F(FrameworkPlugin, WithoutTheFrameworkThePluginDoesNotLoad) {
    if (framework_loaded()) GTEST_SKIP() << "a framework library is loaded already";
    machoglue_close();
    TempTree none;
    machoglue::set_folders(none.sys().c_str(), "");
    machoglue_init();
    ASSERT_EQ(machoglue::bundle(), nullptr);
    void *h = dlopen(plugin_library().c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(h, nullptr);
    if (h) dlclose(h);
}

TEST_F(FrameworkPlugin, ItsObjectsReachTheKernelThroughTheFramework) {
    TempTree folder;
    const std::string lib = frameworktest::install(folder, ZAM_FRAMEWORK_LIB);
    ASSERT_EQ(machoglue::missing(), 0);
    ASSERT_NO_FATAL_FAILURE(frameworktest::load_class(ZAM_API_PLUGIN_DIR, "apiplug", "apiplug: installed"));
    t_symbol *box = gensym("box"), *cls = gensym("apiplug");

    // The plug-in's names lead into the framework that the kernel loaded.
    ASSERT_NO_FATAL_FAILURE(frameworktest::expect_names_lead_into(plugin_library(), "apiplug_address", 3, lib));
    void *h = dlopen(plugin_library().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto address = reinterpret_cast<void *(*)(int)>(dlsym(h, "apiplug_address"));
    dlclose(h);
    ASSERT_NE(address, nullptr);
    EXPECT_NE(address(0), kernel_function("post"));

    t_object *x = static_cast<t_object *>(object_new_typed(box, cls, 0, nullptr));
    ASSERT_NE(x, nullptr);
    {
        PostCapture posts;
        object_method(x, gensym("int"), static_cast<t_atom_long>(42));
        EXPECT_TRUE(posts.has("apiplug: got 42", 0)) << posts.dump();
        EXPECT_TRUE(posts.has("apiplug: kept 42", 0)) << posts.dump();
    }
    {
        PostCapture posts;
        t_atom three[3];
        for (int i = 0; i < 3; i++) atom_setlong(three + i, i);
        object_method_typed(x, gensym("list"), 3, three, nullptr);
        object_method_typed(x, gensym("list"), 1, three, nullptr);
        EXPECT_TRUE(posts.has("holds 3", 0)) << posts.dump();
        EXPECT_TRUE(posts.has("holds 4", 0)) << posts.dump();
    }
    {
        PostCapture posts;
        char want[64];
        snprintf(want, sizeof want, "apiplug: time %.1f", zam_clock_gettime());
        object_method(x, gensym("now"));
        EXPECT_TRUE(posts.has(want, 0)) << posts.dump();
    }
    {
        // A parameter box of the kernel, driven from the plug-in.
        facetest::FaceBox *b = make_box();
        ASSERT_NE(b, nullptr);
        facetest::set(valueof(b), "parameter_range", {facetest::F(0), facetest::F(100)});
        b->p->initialized = 1;
        PostCapture posts;
        double real = 25;
        object_method(x, gensym("drive"), b, &real);
        EXPECT_TRUE(posts.has("apiplug: normalised 0.25", 0)) << posts.dump();
        EXPECT_EQ(b->value, 25);
    }
    object_free(x);

    // A parameter box of the plug-in's own class, made by the patcher from
    // a box dictionary: in parameter mode its "int" runs its own method and
    // then sets its value through the parameter hooks.
    t_object *pb = boxtest::make(patcher, dictionary_new(), "apiparam");
    ASSERT_NE(pb, nullptr);
    object_attr_setlong(pb, gensym("parameter_enable"), 1);
    ASSERT_NE(object_attr_get(pb, gensym("valueof")), nullptr);
    object_notify(patcher, gensym("loadbang_parameter"), nullptr);
    {
        PostCapture posts;
        t_atom five;
        atom_setlong(&five, 5);
        object_method_typed(pb, gensym("int"), 1, &five, nullptr);
        ASSERT_EQ(posts.count(), 2u) << posts.dump();
        EXPECT_EQ(posts.entries()[0].text, "apiparam: int 5");
        EXPECT_EQ(posts.entries()[1].text, "apiparam: value 5.00");
    }
    double real = -1;
    EXPECT_EQ(object_parameter_value_get(pb, 0, 2, &real), 0);
    EXPECT_EQ(real, 5);
}

} // namespace
