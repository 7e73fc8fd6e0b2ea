// Typed message dispatch (provisional).
#include "zam/zam_message.h"

extern "C" {
// These provisional entries find no method and release nothing: zgetfn answers null, so
// object_method in core/obex.cpp returns null, and object_free reports success after calling an
// empty freeobject.
void *typedmess(t_object *, t_symbol *, short, t_atom *) { return nullptr; }
t_messlist *typedmess_lookup(t_object *, t_symbol *, long) { return nullptr; }
void *typedmess_fun(t_object *, t_messlist *, t_symbol *, short, t_atom *) { return nullptr; }
method getfn(t_object *, t_symbol *) { return nullptr; }
method egetfn(t_object *, t_symbol *) { return nullptr; }
method zgetfn(t_object *, t_symbol *) { return nullptr; }
void freeobject(t_object *) {}
void m_obj_init(void) {}
}
