/*
 * Walking a patcher tree: the boxes of a patcher, optionally inside its
 * subpatchers (jpatcher_iterate), and the patchers themselves before or
 * after the patchers below them (jpatcher_traverse and its variants).  A
 * box's object names its subpatchers through its "subpatcher" method
 * (index, data word); a patcher answers index 0 with itself.  Callbacks
 * return a 16-bit value; any non-zero value stops the whole walk at once.
 *
 * Also here: the loadbang walk of one patcher (at most once per main-thread
 * tick), the closebang and freebang walks, and the edit permissions of a
 * tree (noedit, abstraction, allowmod).  Main thread only.
 */
#ifndef ZAM_JPATCHER_TREE_H
#define ZAM_JPATCHER_TREE_H
#include "zam_types.h"
#include "zam_hashtab.h"
ZAM_EXTERN_C_BEGIN

/* (data word, box or object). */
typedef short (*t_jpatcher_iterate_fn)(void *data, t_object *item);
/* (patcher, data word). */
typedef short (*t_jpatcher_traverse_fn)(t_object *patcher, void *data);

/* Iteration flags. */
enum {
    JPATCHER_ITERATE_DESCEND = 1, /* into the subpatchers of each object */
    JPATCHER_ITERATE_OBJECTS = 2, /* skip boxes without an object (without BOXES) */
    JPATCHER_ITERATE_BOXES = 4    /* hand the box rather than its object */
};
/* Traversal flags. */
enum {
    JPATCHER_TRAVERSE_NOFILES = 1, /* leave out patchers with a file of their own, and all below */
    JPATCHER_TRAVERSE_AFTER = 2    /* each patcher after the patchers below it */
};

/* *result: 1 when a callback stopped the walk, else 0.  Answers 0. */
ZAM_EXPORT t_zam_err jpatcher_iterate(t_object *p, t_jpatcher_iterate_fn fn, void *data, t_atom_long flags,
                                      t_atom_long *result);
ZAM_EXPORT t_zam_err jpatcher_traverse(t_object *p, t_jpatcher_traverse_fn fn, void *data, t_atom_long *result);
/* *result: the value that stopped the walk at the patcher itself, 1 when it
 * stopped below, else 0.  Answers 0. */
ZAM_EXPORT t_zam_err jpatcher_traverse_flags(t_object *p, t_jpatcher_traverse_fn fn, void *data,
                                             t_atom_long *result, t_atom_long flags);
/* Pre-order; each patcher at most once, recorded in the caller's table
 * (keyed by patcher id). */
ZAM_EXPORT void jpatcher_traverseunique(t_object *p, t_jpatcher_traverse_fn fn, void *data, t_hashtab *visited,
                                        t_atom_long *result);
ZAM_EXPORT void jpatcher_traverseclear(t_object *p);
/* The patchers below p; 1 when a callback stopped the walk. */
ZAM_EXPORT t_atom_long jpatcher_subtraverse(t_object *p, t_jpatcher_traverse_fn fn, void *data, t_hashtab *visited,
                                            t_atom_long flags);
ZAM_EXPORT t_object *jpatcher_getparentpatcher(t_object *p);
ZAM_EXPORT t_object *jpatcher_gettoppatcher(t_object *p);
/* 1 when the holder box of p (or, without parentonly, of any enclosing
 * patcher) is of that class. */
ZAM_EXPORT t_atom_long jpatcher_containedwithin(t_object *p, t_symbol *classname, t_atom_long parentonly);
/* The first patcher of the tree whose "filename" is that symbol. */
ZAM_EXPORT t_object *jpatcher_findnamedsubpatcher(t_object *p, t_symbol *filename, void *ignored);

/* ---- loadbang, closebang, freebang ---- */

/* The patcher's own boxes: preset boxes, then the others, then loadbang,
 * loadmess and patcherargs, with the six "loadbang_..." notifications. */
ZAM_EXPORT void jpatcher_loadbang(t_object *p);
/* "bang" to every closebang object among the patcher's boxes. */
ZAM_EXPORT void jpatcher_closebang(t_object *p);
/* The objects' "freebang", the patchers below first; once per patcher. */
ZAM_EXPORT void jpatcher_freebang(t_object *p);
/* "loadbang" then "clean" to the patcher; answers 0. */
ZAM_EXPORT short jpatcher_doloadbang(t_object *p, void *ignored);

/* ---- Edit permissions ---- */

ZAM_EXPORT void jpatcher_noedit(t_object *p);
/* Clears noedit through the tree when word is the unlock word. */
ZAM_EXPORT void jpatcher_allowedit(t_object *p, t_symbol *word);
/* The unlock word of "allowedit", a setting of the system. */
ZAM_EXPORT t_symbol *jpatcher_getunlockword(void);
ZAM_EXPORT void jpatcher_setunlockword(t_symbol *word);
ZAM_EXPORT void jpatcher_setnoedit(t_object *p, t_atom_long flag);
/* 1 when noedit is set, or the patcher belongs to an abstraction that may
 * not be changed in place; else 0. */
ZAM_EXPORT t_atom_long jpatcher_getnoedit(t_object *p);
ZAM_EXPORT void jpatcher_setabstraction(t_object *p, t_atom_long value);
ZAM_EXPORT void jpatcher_allowmod(t_object *p);
ZAM_EXPORT void jpatcher_applyedit(t_object *p);

ZAM_EXTERN_C_END
#endif
