// Kernel-private parts of the registration layer: the start-up calls that
// obex_init makes, and what core/objects/globalsymbol.cpp shares with
// core/objects/registry.cpp.
#pragma once

#include "zam/zam_registry.h"

extern "C" {

// Makes the global table of registered-object namespaces (obex_init, once):
// 0, or -1 when it cannot be made.
ZAM_EXPORT t_zam_err reg_object_namespace_init(void);
// Makes and registers the "reg_object" class in "nobox" (obex_init, with the
// other service classes).
ZAM_EXPORT void reg_object_initclass(void);
// object_register for the kernel's own tables, whose names may be reserved
// ("__..."): user code cannot take such a name, the kernel can.
void *object_register_reserved(t_symbol *name_space, t_symbol *s, void *x);
}

namespace zam_registry {

// The global timer critical region for the scope of the object.  The region
// is recursive, so a holder may call back into the registry.
struct Region {
    Region();
    ~Region();
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
};

} // namespace zam_registry
