/*
 * The row store "indexmap" (nobox): the rows of a table-view model in
 * display order.  A row is an opaque pointer chosen by the model's client
 * (its row reference), stored at most once.  Position to reference and
 * reference to position are both constant-time; appends, deletions, moves
 * and sorting keep the two consistent.  Every operation holds the store's
 * own mutex, so rows may be appended from another thread than the one that
 * paints the table.  The store never owns the references.
 */
#ifndef ZAM_INDEXMAP_H
#define ZAM_INDEXMAP_H
#include "zam_types.h"
#include "zam_linklist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _indexmap t_indexmap;

/* Registers the class (once); called by the patcher library's start-up. */
ZAM_EXPORT void indexmap_initclass(void);
/* An empty store (free it with object_free). */
ZAM_EXPORT t_indexmap *indexmap_new(void);
/* The destructor: frees every entry, the tables and the mutex. */
ZAM_EXPORT void indexmap_free(t_indexmap *map);
/* Empties the store, as new. */
ZAM_EXPORT void indexmap_clear(t_indexmap *map);
/* Adds the reference at the end (callers never append one already stored). */
ZAM_EXPORT void indexmap_append(t_indexmap *map, void *ref);
/* Removes the reference, moving every later row down one place: 0, or -1
 * when it is not stored. */
ZAM_EXPORT t_atom_long indexmap_delete(t_indexmap *map, void *ref);
/* The same by position: -1 for a position outside 0 to count - 1. */
ZAM_EXPORT t_atom_long indexmap_delete_index(t_indexmap *map, t_atom_long position);
/* Removes every listed reference that is stored (others are ignored), in
 * one sweep: 0. */
ZAM_EXPORT t_atom_long indexmap_delete_multi(t_indexmap *map, t_atom_long n, void **refs);
/* The same by position; positions outside the store are ignored: 0. */
ZAM_EXPORT t_atom_long indexmap_delete_index_multi(t_indexmap *map, t_atom_long n, t_atom_long *positions);
/* Takes the row out of its place and puts it at the position (0 to
 * count - 1), the rows between shifting by one: 0, or -1 when the
 * reference is not stored (or the position is outside the store). */
ZAM_EXPORT t_atom_long indexmap_move(t_indexmap *map, void *ref, t_atom_long position);
/* The reference at a position, or null outside 0 to count - 1. */
ZAM_EXPORT void *indexmap_datafromindex(t_indexmap *map, t_atom_long position);
/* 0 and the position, or -1 (position untouched) when not stored. */
ZAM_EXPORT t_atom_long indexmap_indexfromdata(t_indexmap *map, void *ref, t_atom_long *position);
/* The number of rows. */
ZAM_EXPORT t_atom_long indexmap_getsize(t_indexmap *map);
/* Reorders the rows with a bottom-up merge sort that takes the left row
 * whenever compare(left, right) is nonzero, else the right one: equal rows
 * keep their order only when the comparison answers nonzero for them.  The
 * comparison runs under the store's lock and must not call into the store. */
ZAM_EXPORT void indexmap_sort(t_indexmap *map, t_cmpfn compare);

#ifdef __cplusplus
}
#endif
#endif
