// Kernel-private access to the memory blocks and the small-block heaps.
#pragma once

#include "zam/zam_types.h"

extern "C" {
// 1 when p carries the header of a block that is allocated now ('SMAL' or
// 'LARG' with the 'GOOD' mark), else 0.  Null gives 0.
ZAM_EXPORT int sysmem_islive(const void *p);

// How many times the calling thread has called the system allocator for a
// slab, a large block or a handle's contents.
ZAM_EXPORT unsigned long sysmem_systemallocs_thisthread(void);

// The state of one heap (0 the general heap, 1 the 16-byte heap): its
// current slab's carving position and end, and whether a spare slab is
// ready.  0 when the heaps are up, -1 otherwise.
ZAM_EXPORT int sysmem_heapstate(int which, char **current, char **end, int *hasspare);
}
