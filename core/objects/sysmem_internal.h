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

// Arenas: blocks carved front to back from large chunks, for many small
// blocks made together by one thread (the JSON reader's results).  Each
// block is an ordinary pointer block (sysmem_freeptr, sysmem_resizeptr and
// sysmem_ptrsize work on it, on any thread); freeing it costs no lock and a
// chunk goes back to the system when its last block is freed.
// sysmem_arena_free ends the carving; blocks already handed out live on.
// Blocks too large for a chunk, or asked of a null arena, are ordinary
// blocks.
typedef struct zam_arena t_zam_arena;
ZAM_EXPORT t_zam_arena *sysmem_arena_new(void);
// The same for a tree of many megabytes: its fresh chunks come from large
// pages, so that walks over the tree miss the address translation caches
// less.
ZAM_EXPORT t_zam_arena *sysmem_arena_new_large(void);
ZAM_EXPORT void *sysmem_arena_alloc(t_zam_arena *a, t_ptr_size size);
ZAM_EXPORT void sysmem_arena_free(t_zam_arena *a);
// Between sysmem_release_batch(1) and sysmem_release_batch(0) (nested as
// needed), arena blocks freed on this thread go back to their chunks in
// runs, not one by one: for freeing a whole tree of such blocks.
ZAM_EXPORT void sysmem_release_batch(int begin);
}
