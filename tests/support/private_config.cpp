// A private settings folder for a test program.
#include "zam_test_support.h"

#include "zam/zam.h"
#include "private_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
std::string s_config;
}

// An empty s_config means no folder yet, so a failed attempt is made again on the next call.
const char *zam_test_private_config() {
    if (s_config.empty()) {
        s_config = zamtest::private_folder("zamtest-config-");
        if (s_config.empty()) return nullptr;
        setenv("XDG_CONFIG_HOME", s_config.c_str(), 1);
    }
    return s_config.c_str();
}

void zam_test_remove_private_config() {
    if (s_config.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(s_config, ec);
    s_config.clear();
}


int zam_test_run_started(PostCapture **posts) {
    // Comes before zam_startup, so that XDG_CONFIG_HOME is already set when startup runs.
    zam_test_private_config();
    *posts = new PostCapture;
    if (zam_startup() != 0) return 1;
    const int r = RUN_ALL_TESTS();
    zam_shutdown();
    // The capture outlives zam_shutdown, so posts made during shutdown still reach it.
    delete *posts;
    *posts = nullptr;
    zam_test_remove_private_config();
    return r;
}
