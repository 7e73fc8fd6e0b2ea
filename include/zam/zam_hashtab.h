/* Hash tables. */
#ifndef ZAM_HASHTAB_H
#define ZAM_HASHTAB_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXTERN_C_END
#endif
