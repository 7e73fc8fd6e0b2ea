// Private layouts of dictionaries, their entries, atom arrays and string
// objects, and the helpers the three files share.
#pragma once

#include "zam/zam_types.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_linklist.h"
#include "zam/zam_dictionary.h"

#include "core/objects/sysmem_internal.h"

#include <stddef.h>

struct zam_atomarray_rec {
    t_object ob;
    t_atom_long ac; // number of atoms
    t_atom *av;     // sysmem block of ac atoms, null when empty
    t_atom_long flags;
};

struct zam_string_rec {
    t_object ob;
    char *s; // sysmem block holding the text, or null
};

struct zam_dictionary_compact;

// A dictionary has a table and a list, except a compact one (made by the
// JSON reader), which has neither: its entries in order in one array, with
// a hash index when there are many.  Entries are appended to and taken out
// of the array in place (a larger block of its own when it is full); a
// compact dictionary takes its table and list the first time its entries
// are walked with a function, are cleared, or it is changed while it has an
// object record (registered or attached to: maybe shared between threads).
// Until then look-ups and counts read the array.
struct zam_dictionary_rec {
    t_object ob;
    t_hashtab *table; // key -> entry, for lookups (refers to the entries)
    t_linklist *list; // entries in insertion order (owns them)
    zam_dictionary_compact *compact; // null once the tables exist
};

struct zam_dictionary_entry_rec {
    t_object ob;
    t_symbol *key;
    t_atom value;
    t_atom_long flags; // 0x1 or 0x2: an object value is a reference
};

// The classes, made on first use.
t_class *zam_atomarray_class();
t_class *zam_string_class();
t_class *zam_dictionary_class();
t_class *zam_dictionary_entry_class();

// ---- Objects made together (the JSON reader's results). ----

// A zeroed object of one of the four classes above, carved from the arena
// (object_alloc when the arena is null).
t_object *zam_arena_object(t_zam_arena *a, t_class *c);
// A zeroed object of one of the four classes with `extra` bytes of room
// right after it, carved from the arena in one block; null when the arena is
// null or the class's objects cannot be carved.
t_object *zam_arena_object_with_room(t_zam_arena *a, t_class *c, size_t extra);

// The text a string object made with its text in one block keeps in its
// own block, right after the object; it is never freed on its own.
inline char *zam_string_inline_text(zam_string_rec *x) { return reinterpret_cast<char *>(x + 1); }

// Frees a value held by a container: an object of the four classes with
// nothing attached to it (no obex record, no inlets or outlets) is freed
// directly, without the registry and the critical regions; any other
// object with object_free.
void zam_release_object(t_object *o);

// A compact read-only dictionary of the n pairs, which it owns from now on
// (also on failure: the values of pairs it could not keep are freed).  A
// key given twice keeps its last value, at the place of its last pair.  The
// keys of pairs not kept are set to null in the caller's array.
t_dictionary *zam_dictionary_new_compact(t_zam_arena *a, t_atom_long n, t_symbol **keys, const t_atom *values);
// An atom array owning the objects among its n atoms (also on failure).
t_atomarray *zam_atomarray_new_owning(t_zam_arena *a, t_atom_long n, const t_atom *av);
// A string object holding the len bytes of text.
t_object *zam_string_new_len(t_zam_arena *a, const char *text, size_t len);

// Asks for the cache line at p.  An instruction the compiler keeps: a
// function holding only prefetch built-ins counts as free of effects, and
// calls to it would be dropped.
inline void zam_prefetch(const void *p) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(p);
    __asm__ volatile("" : : "r"(p) : "memory");
#endif
}

// How many steps ahead of a walk over values their memory is asked for.
constexpr t_atom_long kZamAhead = 8;

// The JSON writer's walks over trees wait on memory below the values as
// well.  (Walks that free a tree ask for the object two values ahead, its
// first two lines, and no further down.)
// Asks for the memory of the value's symbol, or of its object and what
// follows it (a compact dictionary's entries, an array's atoms, and the
// objects made just before or after it, which the same walk reads soon).
inline void zam_prefetch_value(const t_atom *a) {
    if (a->a_type == A_SYM) {
        // The record, and the name that follows it.
        zam_prefetch(a->a_w.w_sym);
    } else if (a->a_type == A_OBJ) {
        const char *p = reinterpret_cast<const char *>(a->a_w.w_obj);
        for (int k = 0; k < 6; ++k) zam_prefetch(p + 64 * k);
    }
}
// Reads the value's object, which an earlier call asked for (it must be
// alive), and asks for what it holds (its first kZamAhead values), depth -
// 1 levels further down the values it owns (depth at least 1).
void zam_prefetch_held(const t_object *o, int depth);
inline void zam_prefetch_tree(const t_atom *a, int depth) {
    if (!depth)
        zam_prefetch_value(a);
    else if (a->a_type == A_OBJ && a->a_w.w_obj)
        zam_prefetch_held(a->a_w.w_obj, depth);
}

// Before step i of a walk over the n values of a tree (atoms `stride`
// bytes apart from `first`): the value kZamAhead steps ahead is asked for,
// what the value half as far ahead holds, and what the values held by the
// value a quarter as far ahead hold, so that each value's subtree two
// levels deep is in memory when the walk reaches it.  The walk's values
// must be alive.
inline void zam_prefetch_tree_ahead(const void *first, size_t stride, t_atom_long i, t_atom_long n) {
    auto at = [first, stride](t_atom_long k) {
        return reinterpret_cast<const t_atom *>(static_cast<const char *>(first) + static_cast<size_t>(k) * stride);
    };
    if (!i) {
        // The first values have no steps before them to wait in.
        for (t_atom_long k = 0; k < n && k <= kZamAhead; ++k) zam_prefetch_tree(at(k), 0);
        for (t_atom_long k = 0; k < n && k <= kZamAhead / 2; ++k) zam_prefetch_tree(at(k), 1);
        for (t_atom_long k = 0; k < n && k <= kZamAhead / 4; ++k) zam_prefetch_tree(at(k), 2);
        return;
    }
    if (i + kZamAhead < n) zam_prefetch_tree(at(i + kZamAhead), 0);
    if (i + kZamAhead / 2 < n) zam_prefetch_tree(at(i + kZamAhead / 2), 1);
    if (i + kZamAhead / 4 < n) zam_prefetch_tree(at(i + kZamAhead / 4), 2);
}

// Calls fn for each entry in order with its key and value, without handing
// out the entries (a compact dictionary stays compact).
void zam_dictionary_foreach(t_dictionary *d, void (*fn)(t_symbol *key, const t_atom *value, void *arg), void *arg);

// Calls fn for each entry in order with its key and a copy of its value; fn
// may change the dictionary.  A compact dictionary stays compact: its keys
// are taken as the walk starts, an entry taken out on the way is passed
// over and one added is not met.  The tables are walked as their list walks.
extern "C" void zam_dictionary_funall_values(t_dictionary *d, void (*fn)(t_symbol *key, t_atom *value, void *arg),
                                             void *arg);

// The atoms of an atom array in place.
inline t_atom_long zam_atomarray_atoms(t_atomarray *a, t_atom **av) {
    auto *x = reinterpret_cast<zam_atomarray_rec *>(a);
    *av = x->av;
    return x->ac;
}

// True when x is a live object whose class has that name.
bool zam_is_of_class(const void *x, t_symbol *classname);

// The class name of an object for messages, "<NULL>" for null.
const char *zam_class_text(void *o);

// The shorthand text that dictionary_fromboxtext parses, in a new sysmem
// block the caller frees; null without memory.
extern "C" ZAM_EXPORT char *zam_dictionary_boxtext_shorthand(const char *boxtext);

// The number of dictionaries that exist.
extern "C" ZAM_EXPORT t_atom_long zam_dictionary_instances(void);

// The JSON text forms of dictionaries and atom arrays ("blobs"): writes the
// value with the given writer function into a new handle, and parses a text
// into the object it describes (null when the text holds no object).  Both
// answer -1 while the JSON reader or writer is missing.
extern "C" t_zam_err zam_blob_write(t_object *value, t_zam_err (*write)(t_object *w, t_object *value), char ***handle);
extern "C" t_zam_err zam_blob_parse(const char *text, t_object **parsed);
