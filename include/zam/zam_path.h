/* Path IDs, path names, file and folder operations, file handles. */
#ifndef ZAM_PATH_H
#define ZAM_PATH_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXTERN_C_END
#endif
