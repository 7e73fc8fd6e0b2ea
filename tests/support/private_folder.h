// A private folder under /tmp for a test, fuzz target or benchmark program,
// removed with everything in it when the program that made it exits
// (a child forked from it leaves it alone).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace zamtest {

namespace detail {
struct Made {
    pid_t pid;
    std::string folder;
};
inline std::vector<Made> &made_folders() {
    static std::vector<Made> *v = new std::vector<Made>; // outlives static destructors
    return *v;
}
inline std::mutex &made_lock() {
    static std::mutex *m = new std::mutex;
    return *m;
}
inline void remove_made_folders() {
    std::lock_guard<std::mutex> g(made_lock());
    for (const Made &m : made_folders()) {
        if (m.pid != getpid()) continue;
        std::error_code ec;
        std::filesystem::remove_all(m.folder, ec);
    }
    made_folders().clear();
}
} // namespace detail

// A new folder "/tmp/<prefix>XXXXXX"; empty when it cannot be made.
inline std::string private_folder(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(tmpl.data())) return std::string();
    static const bool registered = std::atexit(detail::remove_made_folders) == 0;
    (void)registered;
    std::lock_guard<std::mutex> g(detail::made_lock());
    detail::made_folders().push_back({getpid(), tmpl});
    return tmpl;
}

} // namespace zamtest
