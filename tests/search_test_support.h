// Helpers shared by the tests of search lists, the path cache and file
// watching: a temporary folder tree, and running the main-thread queue
// until something has happened.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/files/path_internal.h"
#include "zam/zam.h"

// Copies a file byte for byte; false when either side fails.
inline bool copy_file(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out) return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// A folder under the system's temporary folder, removed with everything in
// it at the end.
class TempTree {
public:
    TempTree() {
        char tmpl[] = "/tmp/zamsearch-XXXXXX";
        char *made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        char *real = made ? realpath(made, nullptr) : nullptr;
        m_root = real ? real : "";
        free(real);
    }
    ~TempTree() {
        if (!m_root.empty())
            nftw(m_root.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
                 FTW_DEPTH | FTW_PHYS);
    }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    // The POSIX name of a relative name inside the tree ("" is the root).
    std::string sys(const std::string &rel = "") const { return rel.empty() ? m_root : m_root + "/" + rel; }
    void dir(const std::string &rel) const { ASSERT_EQ(mkdir(sys(rel).c_str(), 0755), 0) << rel; }
    void file(const std::string &rel, const std::string &text = "text") const {
        int fd = open(sys(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << rel;
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    void remove_item(const std::string &rel) const {
        nftw(sys(rel).c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    // The path ID of a folder of the tree.
    short id(const std::string &rel = "") const { return zampath::folder_id(sys(rel).c_str()); }
    // The kernel's absolute name of an item of the tree.
    std::string absolute(const std::string &rel = "") const {
        char out[PATH_CHAR_MAX];
        if (zampath::sys_to_absolute(sys(rel).c_str(), out, sizeof out)) return "";
        return out;
    }

private:
    std::string m_root;
};

// Runs the main-thread queue until pred holds or the time is up.
inline bool pump_until(const std::function<bool()> &pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        sched_dequeue();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs the main-thread queue for a while.
inline void pump_for(int ms) {
    pump_until([] { return false; }, ms);
}
