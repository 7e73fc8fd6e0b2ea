// The kernel's own reports of memory faults (a block freed twice or never
// handed out, an object that is none) made while a MemoryFaults lives,
// with their texts: a test of a fault the kernel survives checks that none
// was reported.  One at a time; the listener before it comes back after it.
#pragma once

#include "core/objects/post_internal.h"

#include <mutex>
#include <string>

class MemoryFaults {
public:
    MemoryFaults() {
        texts().clear();
        m_old = post_setfaultlistener(&heard);
    }
    ~MemoryFaults() { post_setfaultlistener(m_old); }
    MemoryFaults(const MemoryFaults &) = delete;
    MemoryFaults &operator=(const MemoryFaults &) = delete;

    // Every report so far, one a line ("" when there was none).
    std::string reports() const {
        std::lock_guard<std::mutex> hold(lock());
        return texts();
    }

private:
    static std::mutex &lock() {
        static std::mutex m;
        return m;
    }
    static std::string &texts() {
        static std::string t;
        return t;
    }
    static void heard(const char *text) {
        std::lock_guard<std::mutex> hold(lock());
        texts() += text;
        if (texts().empty() || texts().back() != '\n') texts() += '\n';
    }
    zam_faultlistener m_old = nullptr;
};
