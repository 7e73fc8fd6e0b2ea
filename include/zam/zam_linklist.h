/*
 * Linked lists: the kernel's ordered container of pointer-sized items.
 *
 * A list is an object of the "linklist" class.  It owns its items unless its
 * flags say otherwise: clearing or freeing the list frees them as objects or
 * as memory blocks.  Every list carries its own (non-recursive) mutex; the
 * walks that call back into user code (linklist_funall, linklist_funall_break,
 * linklist_methodall, linklist_prune) release it around each call, and each
 * walk keeps its own "next" position that removals move on, so a callback may
 * remove the current element, the next one or any other, and may append.
 *
 * The searches and orderings that call a test or comparison function
 * (linklist_findfirst, linklist_findall, linklist_insert_sorted,
 * linklist_sort) keep the lock while the function runs: that function must
 * not use the same list, or the calling thread deadlocks on the list's own
 * mutex.  Debug builds detect such a re-entry, report it through
 * debug_printf and make the inner call fail instead of hanging.
 *
 * Indices are 0-based.  Every function takes the list first and does nothing
 * for a null list, answering the failure value given with it.
 */
#ifndef ZAM_LINKLIST_H
#define ZAM_LINKLIST_H
#include "zam_types.h"
#include "zam_systhread.h"
ZAM_EXTERN_C_BEGIN

/* Item ownership flags shared by lists and hash tables. */
enum {
    ZAM_ITEM_OBJECT = 0x0,   /* items are objects, freed with their container */
    ZAM_ITEM_REF = 0x1,      /* items are not freed */
    ZAM_ITEM_DATA = 0x2,     /* items are not objects and are not freed */
    ZAM_ITEM_MEMORY = 0x4,   /* items are memory blocks freed with sysmem_freeptr */
    ZAM_ITEM_SILENT = 0x100  /* hash tables: no notifications */
};

/* One element of a list: a plain memory block (sysmem_newptr). */
typedef struct _llelem {
    void *thing;            /* the item */
    struct _llelem *next;
    struct _llelem *prev;
    t_atom_long flags;      /* 0x1 or 0x2: the item is not freed with its element */
} t_llelem;

/* A walk in progress over a list (kernel-private). */
struct _llcursor;

typedef struct _linklist {
    t_object l_ob;
    t_atom_long l_count;            /* number of elements */
    t_llelem *l_head;               /* null exactly when the list is empty */
    t_llelem *l_tail;
    t_atom_long l_readonly;         /* nonzero: the list takes no lock */
    t_systhread_mutex l_lock;
    t_llelem *l_cache;              /* element found last by next, prev or last */
    t_atom_long l_flags;            /* item ownership (ZAM_ITEM_...) */
    struct _llcursor *l_pending;    /* walks in progress, each with the element it continues with */
    void *l_tester;                 /* thread running a test under the lock (debug check) */
} t_linklist;

/* Test and comparison functions: (item, data) or (item, item), nonzero for
 * "yes".  Walk functions are called as fn(item, data). */
typedef t_atom_long (*t_cmpfn)(void *a, void *b);

/* Construction and ownership. */
/* A new empty list: flags 0 (items freed as objects), not read-only. */
ZAM_EXPORT t_linklist *linklist_new(void);
/* The class's free method (clears the list, then frees its mutex).  Free a
 * list with object_free, not with this. */
ZAM_EXPORT void linklist_free(t_linklist *x);
/* Removes every element, freeing each item by the ownership rule. */
ZAM_EXPORT void linklist_clear(t_linklist *x);
/* Frees every element but never the items, then frees the list itself. */
ZAM_EXPORT void linklist_chuck(t_linklist *x);
ZAM_EXPORT void linklist_readonly(t_linklist *x, t_atom_long readonly);
ZAM_EXPORT void linklist_flags(t_linklist *x, t_atom_long flags);
ZAM_EXPORT t_atom_long linklist_getflags(t_linklist *x);
/* Per-item flags of the first element holding o (0x1 or 0x2: keep the item
 * when the element goes).  The getter answers 0 when o is not in the list. */
ZAM_EXPORT void linklist_objptrflags(t_linklist *x, void *o, t_atom_long flags);
ZAM_EXPORT t_atom_long linklist_getobjptrflags(t_linklist *x, void *o);

/* Reading. */
ZAM_EXPORT t_atom_long linklist_getsize(t_linklist *x);            /* 0 for null */
ZAM_EXPORT void *linklist_getindex(t_linklist *x, t_atom_long index); /* null out of range */
ZAM_EXPORT t_llelem *linklist_index2ptr(t_linklist *x, t_atom_long index);
ZAM_EXPORT t_atom_long linklist_ptr2index(t_linklist *x, t_llelem *p);   /* -1 when absent */
ZAM_EXPORT t_atom_long linklist_objptr2index(t_linklist *x, void *o);    /* -1 when absent */
ZAM_EXPORT t_llelem *linklist_objptr2nodeptr(t_linklist *x, void *o);
/* Copies up to max items in order into a; how many, or -1 for an empty list
 * or a null array. */
ZAM_EXPORT t_atom_long linklist_makearray(t_linklist *x, void **a, t_atom_long max);
/* *next / *prev = the item after / before p (null at an end or when p is not
 * in the list); *item = the last item.  The element reached becomes the
 * cache, so walking item by item costs one step each.  All answer 0. */
ZAM_EXPORT t_atom_long linklist_next(t_linklist *x, void *p, void **next);
ZAM_EXPORT t_atom_long linklist_prev(t_linklist *x, void *p, void **prev);
ZAM_EXPORT t_atom_long linklist_last(t_linklist *x, void **item);

/* Insertion: a new element for each item; -1 or null when it cannot be had. */
/* The new count. */
ZAM_EXPORT t_atom_long linklist_append(t_linklist *x, void *o);
/* Puts o at index (at or past the end: appends).  Answers index when o went
 * in front of an existing element, the old last index (count - 1 before the
 * insertion) when it was appended, 0 for an empty list; -1 for a negative
 * index. */
ZAM_EXPORT t_atom_long linklist_insertindex(t_linklist *x, void *o, t_atom_long index);
/* In front of the first element e with before(o, e's item) nonzero, else at
 * the end; answers the number of elements passed. */
ZAM_EXPORT t_atom_long linklist_insert_sorted(t_linklist *x, void *o, t_cmpfn before);
/* The new element, or null when objptr is not in the list. */
ZAM_EXPORT t_llelem *linklist_insertbeforeobjptr(t_linklist *x, void *o, void *objptr);
ZAM_EXPORT t_llelem *linklist_insertafterobjptr(t_linklist *x, void *o, void *objptr);
/* A new element holding o in front of element p (null when p is null). */
ZAM_EXPORT t_llelem *linklist_insertptr(t_linklist *x, void *o, t_llelem *p);
/* Link an element the caller allocated with sysmem_newptr (the list owns it
 * afterwards).  appendnode answers the new count, insertnodeptr the element
 * (placed in front of before), insertnodeindex what linklist_insertindex
 * answers. */
ZAM_EXPORT t_atom_long linklist_appendnode(t_linklist *x, t_llelem *p);
ZAM_EXPORT t_llelem *linklist_insertnodeptr(t_linklist *x, t_llelem *p, t_llelem *before);
ZAM_EXPORT t_atom_long linklist_insertnodeindex(t_linklist *x, t_llelem *p, t_atom_long index);
/* Moves o's element next to objptr's; answers o's element, null when either
 * is missing; nothing moves when they are the same item. */
ZAM_EXPORT t_llelem *linklist_moveafterobjptr(t_linklist *x, void *o, void *objptr);
ZAM_EXPORT t_llelem *linklist_movebeforeobjptr(t_linklist *x, void *o, void *objptr);

/* Removal.  "delete" frees the item by the ownership rule (after the lock is
 * released, so an item's free function may use the list); "chuck" never
 * frees the item. */
ZAM_EXPORT t_atom_long linklist_deleteindex(t_linklist *x, t_atom_long index); /* index or -1 */
ZAM_EXPORT t_atom_long linklist_chuckindex(t_linklist *x, t_atom_long index);  /* index or -1 */
/* Unlinks p without freeing anything; the new count, or -1 for an empty list
 * or an element that is not linked here. */
ZAM_EXPORT t_atom_long linklist_removenode(t_linklist *x, t_llelem *p);
/* Unlink p, then free it (and, for deleteptr, its item); 0 or -1. */
ZAM_EXPORT t_atom_long linklist_deleteptr(t_linklist *x, t_llelem *p);
ZAM_EXPORT t_atom_long linklist_chuckptr(t_linklist *x, t_llelem *p);
/* Removes the first element holding o, keeping o; 0, or -1 when absent. */
ZAM_EXPORT t_atom_long linklist_chuckobject(t_linklist *x, void *o);
/* items: a null-terminated array.  From the element holding items[0],
 * removes and frees as many consecutive elements as the array has entries
 * (fewer at the end of the list). */
ZAM_EXPORT void linklist_deleteobjrange(t_linklist *x, void **items);
/* The first element holding p now holds newp (nothing is freed); 0, or -1
 * when p is not in the list. */
ZAM_EXPORT t_atom_long linklist_substitute(t_linklist *x, void *p, void *newp);

/* Reordering. */
ZAM_EXPORT void linklist_reverse(t_linklist *x);
/* n > 0: moves the tail to the front n times; n < 0: the head to the end -n
 * times. */
ZAM_EXPORT void linklist_rotate(t_linklist *x, t_atom_long n);
/* Exchanges the items (not the elements or their flags) at a and b. */
ZAM_EXPORT void linklist_swap(t_linklist *x, t_atom_long a, t_atom_long b);
ZAM_EXPORT void linklist_shuffle(t_linklist *x);
/* Stable merge sort: before(a, b) nonzero means a may stay ahead of b. */
ZAM_EXPORT void linklist_sort(t_linklist *x, t_cmpfn before);

/* Searching and walking. */
/* Index of the first non-null item for which test(item, data) is nonzero,
 * with *o = that item; else -1 and *o = null.  test runs under the lock. */
ZAM_EXPORT t_atom_long linklist_findfirst(t_linklist *x, void **o, t_cmpfn test, void *data);
/* *out = a new list of the matching items (null when none).  The new list
 * has flags 0, yet its items still belong to x: free it with linklist_chuck.
 * test runs under the lock. */
ZAM_EXPORT void linklist_findall(t_linklist *x, t_linklist **out, t_cmpfn test, void *data);
/* For lists of hash-table entries: the index of the first entry whose key is
 * key, with *o = that entry; else -1 and *o = null. */
ZAM_EXPORT t_atom_long linklist_findfirst_hashkey(t_linklist *x, void **o, t_symbol *key);
/* a == b. */
ZAM_EXPORT t_atom_long linklist_match(void *a, void *b);
/* fn(item, data) for every element, with the lock released around each call. */
ZAM_EXPORT void linklist_funall(t_linklist *x, method fn, void *data);
/* The same; stops and answers 1 as soon as fn answers nonzero, else 0. */
ZAM_EXPORT t_atom_long linklist_funall_break(t_linklist *x, method fn, void *data);
/* object_method(item, s, up to 16 argument words) for every non-null item;
 * nothing when the list's flags have 0x2 or 0x4. */
ZAM_EXPORT void linklist_methodall(t_linklist *x, t_symbol *s, ...);
/* The method's result for the item at i; 0 when the flags have 0x2 or 0x4 or
 * i is out of range. */
ZAM_EXPORT void *linklist_methodindex(t_linklist *x, t_atom_long i, t_symbol *s, ...);
/* fn(item, data) for the item at i; 0 when there is none. */
ZAM_EXPORT void *linklist_funindex(t_linklist *x, t_atom_long i, method fn, void *data);
/* Removes every element whose item passes test(item, data) (called with the
 * lock released): with flags bit 0x1 without freeing the item, else with it. */
ZAM_EXPORT void linklist_prune(t_linklist *x, t_cmpfn test, void *data, t_atom_long flags);
/* Posts the list's fields and its elements' addresses. */
ZAM_EXPORT void linklist_print(t_linklist *x);

ZAM_EXTERN_C_END
#endif
