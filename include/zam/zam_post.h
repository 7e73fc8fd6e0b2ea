/* Console posting. */
#ifndef ZAM_POST_H
#define ZAM_POST_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXPORT void post(const char *fmt, ...) ZAM_PRINTF(1, 2);
ZAM_EXPORT void error(const char *fmt, ...) ZAM_PRINTF(1, 2);
ZAM_EXPORT void warn(const char *fmt, ...) ZAM_PRINTF(1, 2);
ZAM_EXPORT void bug(const char *fmt, ...) ZAM_PRINTF(1, 2);
ZAM_EXPORT void cpost(const char *fmt, ...) ZAM_PRINTF(1, 2);
ZAM_EXPORT void object_post(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);
ZAM_EXPORT void object_error(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);
ZAM_EXPORT void object_warn(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);
ZAM_EXPORT void object_bug(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);

/* The console's sink: level 0 message, 1 error, 2 warning, 3 internal fault. */
ZAM_EXPORT void object_poststring(t_object *x, long level, long flags, const char *text);

ZAM_EXTERN_C_END
#endif
