// Object-extension objects (provisional: freeing and untyped method calls
// through the old-style dispatch until the object-extension layer exists).
#include "zam/zam.h"

extern "C" {
t_zam_err object_free(void *x) {
    if (!x) return ZAM_ERR_INVALID_PTR;
    freeobject(static_cast<t_object *>(x));
    return ZAM_ERR_NONE;
}

void *object_method(void *x, t_symbol *s, ...) {
    if (!x || !s) return nullptr;
    method fn = zgetfn(static_cast<t_object *>(x), s);
    if (!fn) return nullptr;
    va_list ap;
    va_start(ap, s);
    void *w[8];
    for (auto &p : w) p = va_arg(ap, void *);
    va_end(ap);
    return fn(x, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}
}
