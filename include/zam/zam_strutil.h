/* String, sort, bit and random utilities. */
#ifndef ZAM_STRUTIL_H
#define ZAM_STRUTIL_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Internal faults that only a developer can act on. */
ZAM_EXPORT void debug_printf(const char *fmt, ...) ZAM_PRINTF(1, 2);

ZAM_EXTERN_C_END
#endif
