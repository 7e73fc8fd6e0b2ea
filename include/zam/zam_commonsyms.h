/* The common symbols table handed to plug-ins. */
#ifndef ZAM_COMMONSYMS_H
#define ZAM_COMMONSYMS_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXTERN_C_END
#endif
