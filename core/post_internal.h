// Kernel-internal access to the console stream: a listener that sees every
// post as it reaches the sink (used by the tests, and later by the console).
#pragma once

#include "zam/zam_types.h"

extern "C" {
typedef void (*zam_postlistener)(t_object *x, long level, const char *text, void *ctx);
// Installs the listener (null removes it); returns the previous one.
ZAM_EXPORT zam_postlistener post_setlistener(zam_postlistener fn, void *ctx, void **oldctx);
}
