/* Old-style classes, the object header and typed message dispatch. */
#ifndef ZAM_MESSAGE_H
#define ZAM_MESSAGE_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXPORT void *typedmess(t_object *x, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT t_messlist *typedmess_lookup(t_object *x, t_symbol *s, long exact);
ZAM_EXPORT void *typedmess_fun(t_object *x, t_messlist *entry, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT method getfn(t_object *x, t_symbol *s);
ZAM_EXPORT method egetfn(t_object *x, t_symbol *s);
ZAM_EXPORT method zgetfn(t_object *x, t_symbol *s);
ZAM_EXPORT void freeobject(t_object *x);

/* Start-up: makes the creation object "#N" (g_zam_qnewobj). */
ZAM_EXPORT void m_obj_init(void);

ZAM_EXTERN_C_END
#endif
