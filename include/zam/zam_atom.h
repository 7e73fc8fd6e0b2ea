/* Atoms. */
#ifndef ZAM_ATOM_H
#define ZAM_ATOM_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXTERN_C_END
#endif
