// Console posting (provisional: every post goes to standard error).
#include "zam/zam_post.h"
#include "post_internal.h"
#include <atomic>
#include <cstdio>
#include <cstdarg>

// Declares buf in the function that expands it, so use it once per scope, in a function whose last
// named parameter is fmt. Text is cut at 2047 characters, since the terminating null takes the
// last of the 2048 bytes handed to vsnprintf.
#define ZAM_FORMAT(fmt, buf) \
    char buf[2049]; va_list ap; va_start(ap, fmt); vsnprintf(buf, 2048, fmt, ap); va_end(ap)

static zam_postlistener s_listener = nullptr;
static void *s_listener_ctx = nullptr;

extern "C" {
// The old function comes back as the result and its context through oldctx, if given, so a caller
// can later put the pair back.
zam_postlistener post_setlistener(zam_postlistener fn, void *ctx, void **oldctx) {
    zam_postlistener old = s_listener;
    if (oldctx) *oldctx = s_listener_ctx;
    s_listener_ctx = ctx;
    s_listener = fn;
    return old;
}
// The listener gets the bare text and the level as passed, before any tag is chosen. A level
// outside 0 to 3, say 4, prints with tag[0], which is empty.
void object_poststring(t_object *x, long level, long, const char *text) {
    if (s_listener) s_listener(x, level, text, s_listener_ctx);
    static const char *tag[] = {"", "error: ", "warning: ", "bug: "};
    fprintf(stderr, "%s%s\n", tag[(level >= 0 && level < 4) ? level : 0], text);
}
void post(const char *fmt, ...) { ZAM_FORMAT(fmt, b); object_poststring(nullptr, 0, 7, b); }
void error(const char *fmt, ...) { ZAM_FORMAT(fmt, b); object_poststring(nullptr, 1, 7, b); }
void warn(const char *fmt, ...) { ZAM_FORMAT(fmt, b); object_poststring(nullptr, 2, 7, b); }
void bug(const char *fmt, ...) { ZAM_FORMAT(fmt, b); object_poststring(nullptr, 3, 7, b); }
void cpost(const char *fmt, ...) { ZAM_FORMAT(fmt, b); fputs(b, stdout); }
void object_post(t_object *x, const char *fmt, ...) { ZAM_FORMAT(fmt, b); object_poststring(x, 0, 7, b); }
void object_error(t_object *x, const char *fmt, ...) { ZAM_FORMAT(fmt, b); object_poststring(x, 1, 7, b); }
void object_warn(t_object *x, const char *fmt, ...) { ZAM_FORMAT(fmt, b); object_poststring(x, 2, 7, b); }
void object_bug(t_object *x, const char *fmt, ...) { ZAM_FORMAT(fmt, b); object_poststring(x, 3, 7, b); }
}
