// String, sort, bit and random utilities (provisional).
#include "zam/zam_strutil.h"
#include <cstdio>
#include <cstdarg>

extern "C" void debug_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}
