// Linked into every fuzz target: the kernel notices some memory faults on
// its own (a block freed twice or never handed out, an object freed twice)
// and survives them with a report instead of a crash, where the address
// checker sees nothing (blocks of the small-block heap, arena chunks).  The
// target stops at the first such report, so that the input is kept; the
// other posts of the kernel are the targets' business.
#include "core/objects/post_internal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Plain writes: the fault may be in the memory system itself.
void say(const char *text) {
    const ssize_t n = ::write(2, text, std::strlen(text));
    (void)n;
}

void stop(const char *text) {
    say("the kernel reports a memory fault: ");
    say(text);
    say("\n");
    std::abort();
}

struct Watch {
    Watch() { post_setfaultlistener(stop); }
} s_watch;

} // namespace
