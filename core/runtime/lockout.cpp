// The global output-lockout flag.  It is a byte that every thread may set
// and restore; nothing in the kernel decides anything on its value.
#include "zam/zam_lockout.h"

#include <atomic>

static std::atomic<unsigned char> s_lockout{0};

extern "C" {
// A load and a store rather than an exchange: setting and restoring the
// flag sit on the allocation path, and two threads setting it at once can
// only leave it as either of them set it, which an exchange would not
// improve on.
short lockout_set(short n) {
    const unsigned char old = s_lockout.load(std::memory_order_relaxed);
    s_lockout.store(static_cast<unsigned char>(n), std::memory_order_relaxed);
    return static_cast<short>(old);
}

short lockout_get(void) { return static_cast<short>(s_lockout.load(std::memory_order_relaxed)); }
}
