/* Linked lists. */
#ifndef ZAM_LINKLIST_H
#define ZAM_LINKLIST_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXTERN_C_END
#endif
