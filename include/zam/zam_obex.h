/* Object-extension classes and objects. */
#ifndef ZAM_OBEX_H
#define ZAM_OBEX_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Frees an object: releases it and, when nothing holds it any more,
 * dismantles it. */
ZAM_EXPORT t_zam_err object_free(void *x);
/* Calls the method named s of x with up to 16 argument words. */
ZAM_EXPORT void *object_method(void *x, t_symbol *s, ...);

ZAM_EXTERN_C_END
#endif
