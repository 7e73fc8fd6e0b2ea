// Kernel-private: the calls that old-style classes, the object header and
// typed dispatch make into the object-extension layer, method dispatch, the
// registration layer, the scheduler and the object name table.  Each is
// declared by the layer that owns it; this header gathers them for the
// old-style class and dispatch code.
#pragma once

#include "zam/zam_types.h"
#include "zam/zam_objmethod.h"
#include "zam/zam_registry.h"
#include "zam/zam_sched.h"
#include "zam/zam_search.h"
#include "core/objects/obex_internal.h"
