/* The output-lockout flag: set around sections that must not be interrupted
 * by output (object freeing, binbuf building, clock and queue list changes,
 * small-block heap free-list changes) and restored afterwards. */
#ifndef ZAM_LOCKOUT_H
#define ZAM_LOCKOUT_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Sets the flag to n and returns its old value. */
ZAM_EXPORT short lockout_set(short n);
/* The flag's current value. */
ZAM_EXPORT short lockout_get(void);

ZAM_EXTERN_C_END
#endif
