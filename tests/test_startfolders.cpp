// Start-up folders: every file of "extensions" and then "init" is loaded
// by its type at start-up, with one status line each; a plug-in that fails
// does not stop the others.  Also the version word and the single-file
// application's collective name.
//
// This program runs from a folder of its own (build/testapps/startfolders)
// and has its own main, which lays out the start-up folders beside it
// before the kernel starts.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::vector<std::string> s_status;
}

// The splash window's status lines, as start-up hands them on.
extern "C" void sysabout_post(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    s_status.push_back(buf);
}

namespace {

bool has_status(const std::string &line) {
    for (const auto &s : s_status)
        if (s == line) return true;
    return false;
}

size_t index_of(const std::string &line) {
    for (size_t i = 0; i < s_status.size(); i++)
        if (s_status[i] == line) return i;
    return s_status.size();
}

std::string dump() {
    std::string out;
    for (const auto &s : s_status) out += s + "\n";
    return out;
}

} // namespace

TEST(StartFolders, EveryFileLoadsByItsTypeExtensionsFirst) {
    EXPECT_TRUE(has_status("External: testplug")) << dump();
    EXPECT_TRUE(has_status("Error loading external broken")) << dump();
    EXPECT_TRUE(has_status("Unknown startup file: data.xyz")) << dump();
    EXPECT_TRUE(has_status("Patcher: notes.txt")) << dump();
    EXPECT_TRUE(has_status("Patcher: later.txt")) << dump();
    // The plug-in of "extensions" is installed before "init" loads.
    EXPECT_LT(index_of("External: testplug"), index_of("Patcher: later.txt"));
    EXPECT_NE(class_findbyname(gensym("box"), gensym("testplug")), nullptr);
}

TEST(StartFolders, VersionWordFromItsText) {
    struct Case {
        const char *text;
        short single, word;
    } cases[] = {
        {"5.0", 0, 0x500},    {"4.6.10", 0, 0x460}, {"5.0.7", 0, 0x507}, {"5.1.12", 0, 0x510},
        {"5.1.2b3", 0, 0x512}, {"6", 0, 0x600},     {"5.0.7", 1, 0x4507}, {"", 0, 0},
        {nullptr, 0, 1120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(zamversion_fromtext(c.text, c.single), c.word);
    }
    // This program lies in no bundle: the fallback version.
    EXPECT_EQ(zamversion(), 1120);
    EXPECT_EQ(g_zam_singleplay, 0);
}

TEST(StartFolders, SingleFileApplicationNamesItsCollective) {
    char name[PATH_CHAR_MAX];
    single_filename(name);
    EXPECT_STREQ(name, "test_startfolders.zxf");
    EXPECT_EQ(single_check(), 0);
    EXPECT_EQ(single_checkappforfiles(), 0);
}

TEST(StartFolders, OneCopyClassIsABoxClass) {
    EXPECT_NE(class_findbyname(gensym("box"), gensym("onecopy")), nullptr);
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    for (const char *f : {"extensions", "init"}) {
        fs::remove_all(here / f);
        fs::create_directories(here / f);
    }
    fs::copy(fs::path(ZAM_TEST_PLUGIN_DIR) / "testplug.zxo", here / "extensions" / "testplug.zxo",
             fs::copy_options::recursive);
    std::ofstream(here / "extensions" / "broken.zxo") << "not a library";
    std::ofstream(here / "extensions" / "notes.txt") << "just some words\n";
    std::ofstream(here / "extensions" / "data.xyz") << "bytes";
    std::ofstream(here / "init" / "later.txt") << "more words\n";
    PostCapture *posts = nullptr;
    return zam_test_run_started(&posts);
}
