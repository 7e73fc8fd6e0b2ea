/* File types, suffixes, sniffers and file kinds. */
#ifndef ZAM_FILETYPE_H
#define ZAM_FILETYPE_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXTERN_C_END
#endif
