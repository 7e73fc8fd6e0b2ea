/*
 * Editor and offscreen interfaces that no longer exist: each only reports
 * that it is not supported (an error, or an internal error for those still
 * to be written); the constructors answer null.
 */
#ifndef ZAM_RETIRED_H
#define ZAM_RETIRED_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXPORT void *ed_new(t_object *assoc);
ZAM_EXPORT void ed_settext(void *ed, char **text, t_atom_long size);
ZAM_EXPORT void ed_vis(void *ed);
ZAM_EXPORT void ed_open(void);
ZAM_EXPORT void ed_openfile(void);
ZAM_EXPORT void ed_binbuf(void);

ZAM_EXPORT void *off_new(void);
ZAM_EXPORT void off_free(void *off);
ZAM_EXPORT void off_copy(void *off);
ZAM_EXPORT void off_copyrect(void *off);
ZAM_EXPORT void off_tooff(void *off);
ZAM_EXPORT void off_maxrect(void *off);
ZAM_EXPORT void off_size(void *off);

ZAM_EXTERN_C_END
#endif
