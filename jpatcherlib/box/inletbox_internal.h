// The inlet and outlet boxes' parts shared within the kernel
// (jpatcherlib/box/inletbox.cpp).
#pragma once

#include "zam/zam.h"

namespace zam_inletbox {

// The 1-based position of the box's port in the enclosing box's inlet
// (outlet) list: 0 outside a subpatcher box or when the port is not listed.
t_atom_long index_of(t_object *box);
// Paints an inlet or outlet box on the context g of the view (may be null:
// the patching rectangle).
void paint(t_object *box, t_object *view, t_jgraphics *g);

} // namespace zam_inletbox

ZAM_EXTERN_C_BEGIN
// Sets up the classes "inlet" and "outlet" (jpatcher_api_init calls it).
ZAM_EXPORT void jinlet_initclass(void);
// Called at the end of every outermost load: drops an old-format inlet or
// outlet comment ("#N" "comlet") that no inlet or outlet line took, so that
// it cannot reach a box made later.
ZAM_EXPORT void comlet_loadended(void);
ZAM_EXTERN_C_END
