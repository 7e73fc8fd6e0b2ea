/*
 * Hash tables: pointer-sized keys (usually symbols, compared by address) to
 * pointer-sized values.
 *
 * A table is an object of the "hashtab" class.  It owns its values unless its
 * flags (or an entry's own flags) say otherwise, with the bits of the lists
 * (ZAM_ITEM_...): 0 values that are objects are freed with the table; 0x1 and
 * 0x2 values are never freed; 0x4 values are memory blocks freed with
 * sysmem_freeptr; 0x2 and 0x4 also keep values out of hashtab_methodall;
 * 0x100 silences the table's notifications.
 *
 * The table tells its attached clients "hashtab_entry_new" (data: the key)
 * after every store, "hashtab_entry_free" (data: the key) before every delete
 * or chuck of a key, and "hashtab_free" when it is cleared or freed.
 *
 * Each slot is a linked list of entry objects, made on the first store into
 * it; the slot list's lock covers one slot's search and change.  The table
 * has no lock of its own: a store that replaces a value, or a delete, is not
 * atomic across its steps, so code that changes a table from several threads
 * serialises through a lock of its own.  Read-only tables take no locks.
 *
 * Every function does nothing for a null table (or one without slots) and
 * answers -1 (0 for counts and flags); failed lookups clear their
 * out-values.
 */
#ifndef ZAM_HASHTAB_H
#define ZAM_HASHTAB_H
#include "zam_types.h"
#include "zam_linklist.h"
ZAM_EXTERN_C_BEGIN

struct _hashtab;

/* One entry: an object of the "hashtab_entry" class. */
typedef struct _hashtab_entry {
    t_object ob;
    t_symbol *key;
    t_object *value;
    t_atom_long flags;          /* ownership bits for this entry alone */
    struct _hashtab *parent;    /* the table the entry belongs to */
} t_hashtab_entry;

typedef struct _hashtab {
    t_object ob;
    t_atom_long slotcount;      /* always odd */
    t_linklist **slots;         /* slotcount lists, each null until used */
    t_atom_long readonly;       /* copied to every slot list */
    t_atom_long flags;          /* value ownership and notifications */
    t_atom_long reserved;       /* 0 */
} t_hashtab;

/* slotcount <= 0 gives 59 slots; an even count is raised by 1.  Null when
 * the slots cannot be allocated. */
ZAM_EXPORT t_hashtab *hashtab_new(t_atom_long slotcount);
/* Stores val under key with the entry flags; a value replaced under the same
 * key is freed by the ownership rules (never the one being stored).  0. */
ZAM_EXPORT t_zam_err hashtab_storeflags(t_hashtab *x, t_symbol *key, t_object *val, t_atom_long flags);
ZAM_EXPORT t_zam_err hashtab_store(t_hashtab *x, t_symbol *key, t_object *val);
/* Stores or replaces without freeing an old value and without touching the
 * entry flags. */
ZAM_EXPORT t_zam_err hashtab_store_safe(t_hashtab *x, t_symbol *key, t_object *val);
/* 0 with the entry / value (and its entry flags), or -1 with them cleared. */
ZAM_EXPORT t_zam_err hashtab_lookupentry(t_hashtab *x, t_symbol *key, t_hashtab_entry **e);
ZAM_EXPORT t_zam_err hashtab_lookup(t_hashtab *x, t_symbol *key, t_object **val);
ZAM_EXPORT t_zam_err hashtab_lookupflags(t_hashtab *x, t_symbol *key, t_object **val, t_atom_long *flags);
/* Removes the key, freeing its value by the ownership rules; 0 or -1. */
ZAM_EXPORT t_zam_err hashtab_delete(t_hashtab *x, t_symbol *key);
/* Removes the key without freeing its value; 0 or -1. */
ZAM_EXPORT t_zam_err hashtab_chuckkey(t_hashtab *x, t_symbol *key);
/* Removes every entry, freeing the owned values. */
ZAM_EXPORT t_zam_err hashtab_clear(t_hashtab *x);
/* Frees the table without freeing any value. */
ZAM_EXPORT t_zam_err hashtab_chuck(t_hashtab *x);
/* The class's free method.  Free a table with object_free, not with this. */
ZAM_EXPORT void hashtab_free(t_hashtab *x);
ZAM_EXPORT t_atom_long hashtab_getsize(t_hashtab *x);
/* Keys in slot order (insertion order within a slot).  When *kc or *kv is 0
 * on entry, *kv is allocated (sysmem_newptr; the caller frees it) for all
 * keys; otherwise the caller's array is filled up to *kc.  *kc = the number
 * written; an empty table gives 0 and a null array. */
ZAM_EXPORT t_zam_err hashtab_getkeys(t_hashtab *x, t_atom_long *kc, t_symbol ***kv);
/* Appends the values (in hashtab_getkeys order) to list, made when null.
 * The values still belong to the table. */
ZAM_EXPORT t_linklist *hashtab_tolinklist(t_hashtab *x, t_linklist *list);
/* The first value (slot order) for which test(value, data) is nonzero; test
 * runs under the slot's lock.  0 or -1. */
ZAM_EXPORT t_zam_err hashtab_findfirst(t_hashtab *x, void **o, t_cmpfn test, void *data);
/* Sends s with up to 16 argument words to every value that is an object,
 * unless the table or its entry has 0x2 or 0x4. */
ZAM_EXPORT t_zam_err hashtab_methodall(t_hashtab *x, t_symbol *s, ...);
/* fn(value, data) for every value that is an object. */
ZAM_EXPORT t_zam_err hashtab_objfunall(t_hashtab *x, method fn, void *data);
/* fn(entry, data) for every entry. */
ZAM_EXPORT t_zam_err hashtab_funall(t_hashtab *x, method fn, void *data);
/* fn(entry, data) for the entries sorted with before(entry, entry); entries
 * removed by an earlier call are skipped. */
ZAM_EXPORT t_zam_err hashtab_funall_sorted(t_hashtab *x, method fn, void *data, t_cmpfn before);
ZAM_EXPORT t_zam_err hashtab_merge_funall_sorted(t_hashtab *x, t_hashtab *y, method fn, void *data,
                                                 t_cmpfn before);
ZAM_EXPORT void hashtab_readonly(t_hashtab *x, t_atom_long readonly);
ZAM_EXPORT void hashtab_flags(t_hashtab *x, t_atom_long flags);
ZAM_EXPORT t_atom_long hashtab_getflags(t_hashtab *x);
/* Sets the entry flags of key; 0 or -1. */
ZAM_EXPORT t_zam_err hashtab_keyflags(t_hashtab *x, t_symbol *key, t_atom_long flags);
ZAM_EXPORT t_atom_long hashtab_getkeyflags(t_hashtab *x, t_symbol *key); /* 0 when absent */
/* Posts the slot statistics. */
ZAM_EXPORT void hashtab_print(t_hashtab *x);

/* Entries. */
ZAM_EXPORT t_hashtab_entry *hashtab_entry_new(t_symbol *key, t_object *val);
/* The entry class's free method. */
ZAM_EXPORT void hashtab_entry_free(t_hashtab_entry *x);
/* 1 when key is not null and is the entry's key, else 0. */
ZAM_EXPORT t_atom_long entry_symcompare(t_hashtab_entry *x, t_symbol *key);

ZAM_EXTERN_C_END
#endif
