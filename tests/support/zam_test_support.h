// Helpers shared by the kernel's tests.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "zam/zam.h"

// Records every post made while it exists (any thread), so that a test can
// check the exact texts the kernel posted.
class PostCapture {
public:
    struct Entry {
        t_object *object;
        long level; // 0 post, 1 error, 2 warning, 3 bug
        std::string text;
    };
    PostCapture();
    ~PostCapture();
    PostCapture(const PostCapture &) = delete;
    PostCapture &operator=(const PostCapture &) = delete;

    std::vector<Entry> entries() const;
    // True when some post's text equals `text` exactly (at any level, or at
    // `level` when it is not -1).
    bool has(const std::string &text, long level = -1) const;
    // True when some post's text contains `part`.
    bool contains(const std::string &part) const;
    size_t count() const;
    void clear();
    // All texts, one a line, for failure messages.
    std::string dump() const;

private:
    static void listener(t_object *x, long level, const char *text, void *ctx);
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    void *m_oldctx = nullptr;
    void (*m_old)(t_object *, long, const char *, void *) = nullptr;
};

// A private settings folder ($XDG_CONFIG_HOME) for the test program, made
// on first use, and its removal.
const char *zam_test_private_config();
void zam_test_remove_private_config();

// For test programs with a main of their own, which prepare files before
// the kernel starts: starts the kernel with *posts capturing every post
// made from start-up on, runs every test, shuts the kernel down and
// removes the private settings folder.  The test program's result.
int zam_test_run_started(PostCapture **posts);
