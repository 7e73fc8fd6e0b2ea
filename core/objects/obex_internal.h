// Kernel-private parts of the object-extension layer: the shared message
// entries, the object records' layout, the class loader hook, and the calls
// that the classes serving the class machinery itself (lists, tables,
// entries, method objects) use to build their message lists.
#pragma once

#include "zam/zam_obex.h"
#include "zam/zam_sysmem.h"

#include <stdarg.h>
#include <stddef.h>

#include <atomic>

extern "C" {

// ---- Shared message entries, filled by obex_init. ----

// "nonmethod" (method_false): the answer for a class without message list.
ZAM_EXPORT extern t_messlist g_mess_nonmethod;
// "free" (object_free): the answer to "free" of every obex class.
ZAM_EXPORT extern t_messlist g_mess_free;
// The two entries through which typed dispatch answers a selector that
// names an attribute the user may read ("get" + name; selector
// "g_mess_attr_getdump") or write (selector "g_mess_attr_setvalueof").
ZAM_EXPORT extern t_messlist g_mess_attr_getdump;
ZAM_EXPORT extern t_messlist g_mess_attr_set;

// Registers c's record under its name in the namespace ("nobox" when null),
// the step of class_register after the tables are frozen: 0; -2 for a null
// or nameless class; -1 before obex_init; -3 when the name is taken there.
ZAM_EXPORT t_zam_err class_doregister(t_symbol *name_space, t_class *c);

// 1 once obex_init has begun (objects may carry records from then on).
ZAM_EXPORT t_atom_long obex_initialised(void);

// ---- The record that holds an object's obex when it has no slot. ----

// The fields that inlet records and the hidden "obex_container" placeholder
// share, in order (short header).  The owner's first inlet record carries the
// owner's obex record when the owner's class has no obex offset.
typedef struct _obex_container {
    t_messlist *o_messlist;
    t_ptr_int o_magic;
    void *receiver;
    t_object *owner;
    t_symbol *type;
    method fn;
    struct _obex_container *next;
    void *feeders;
    short flags;
    t_int32 xpos;
    t_hashtab *obex;
} t_obex_container;

// A placeholder that holds owner's obex record until it has inlet records.
ZAM_EXPORT t_object *obex_container_new(t_object *owner);

// ---- Class loading. ----

// What class_load runs to bring a class in from its plug-in file: it maps the
// object name to a file name through the object name table, locates the file
// on the search path among patcher and plug-in types and, for a plug-in,
// loads it (the plug-in registers its classes).  0 when a plug-in was loaded,
// else nonzero.  Null (the default) means no file is ever found.
typedef t_zam_err (*t_obex_classloader)(t_symbol *classname);
ZAM_EXPORT void obex_classloader_set(t_obex_classloader loader);
ZAM_EXPORT t_obex_classloader obex_classloader_get(void);

// ---- Building the classes that the class machinery itself uses. ----
//
// class_addmethod makes a method object for each method and stores it in a
// table; the classes of lists, tables, entries and method objects cannot do
// that while their own message list still grows (the objects made meanwhile
// would point into a list that moves).  They add their methods with
// obex_class_addentry (message list only) and, once the list is complete,
// obex_class_makemethods gives every entry its method object.

ZAM_EXPORT t_zam_err obex_class_addentry(t_class *c, method m, const char *name, ...);
ZAM_EXPORT void obex_class_makemethods(t_class *c);

// The method object class, made on first use.
ZAM_EXPORT t_class *method_object_getclass(void);

// ---- Plug-in file names. ----

// Copies name into dst (size bytes, always terminated) without the suffix of
// a plug-in object file; returns dst.
char *classreg_stripsuffix(const char *name, char *dst, size_t size);
}

// Clients of an object that its mobex keeps a copy of.
constexpr t_atom_long kMobexMemoClients = 4;

// A record's mobex as the kernel allocates it: words only the kernel reads,
// then the public fields, which is where a mobex pointer points.
// `registration` and `registration_era` are the registry's memo of the
// object's registration (see registry.cpp), read and written inside the
// registry's region only.  The `memo_` words are the registry's copy of the
// registration's name and clients with the registry's change counts at the
// time: written inside the region under `memo_seq` (odd while a copy is
// being written), read by a notification without the region.  They lie
// just before the flags, name and notify method that a notification reads
// with them; the clients are kept from the last slot backwards, so that the
// first ones are nearest.
struct zam_mobex_ext {
    void *registration;
    unsigned long long registration_era;
    std::atomic<t_object *> memo_clients[kMobexMemoClients];
    std::atomic<t_symbol *> memo_name;
    std::atomic<t_atom_long> memo_count;
    std::atomic<unsigned long long> memo_era;
    std::atomic<unsigned long long> memo_client_changes;
    std::atomic<unsigned long long> memo_seq;
    t_mobex pub;
};
inline zam_mobex_ext *mobex_ext(t_mobex *m) {
    return reinterpret_cast<zam_mobex_ext *>(reinterpret_cast<char *>(m) - offsetof(zam_mobex_ext, pub));
}

// The mobex of an obex record (kept in the table's reserved word).
t_mobex *obex_record_mobex(t_hashtab *record);
// An object's mobex, or null: object_mobex_get for the kernel's own hot
// paths, called directly.
t_mobex *obex_object_mobex(void *x);
// Frees a record that no object points at any more, with its mobex.
void obex_record_free(t_hashtab *record);

// ---- Helpers shared by the object-extension files. ----
namespace zam_obex {

// Symbols the object-extension layer uses, interned once.
struct Syms {
    t_symbol *box, *nobox, *patcher, *p, *classname, *getname, *setname, *getmesslist, *setmesslist, *methods,
        *sticky_method, *sticky_attr, *name_space, *all, *adornments, *typedwrapper, *filevolume, *object_clone,
        *usercanget, *dflt, *defaultname, *prototype, *attributes, *pound_p, *pound_b, *time, *dumpout, *stdargs,
        *new_, *decorator, *free, *createoverridenprototype, *defaults;
};
const Syms &syms();

// Reads up to max argument type codes from ap into dst, stopping after the
// first 0; dst's bytes beyond those read are left as they are.
inline void read_types(char *dst, int max, va_list ap) {
    for (int i = 0; i < max; ++i) {
        const int t = va_arg(ap, int);
        if (!t) break;
        dst[i] = static_cast<char>(t);
    }
}

// f(key, value) for every entry of the table, from a snapshot of its keys,
// so that f may change the table.
template <typename F>
void each_value(t_hashtab *t, F f) {
    if (!t) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(t, &n, &keys) != ZAM_ERR_NONE || !keys) return;
    for (t_atom_long i = 0; i < n; ++i) {
        t_object *v = nullptr;
        if (hashtab_lookup(t, keys[i], &v) == ZAM_ERR_NONE) f(keys[i], v);
    }
    sysmem_freeptr(keys);
}

// The class's own message entry for s, by scanning its list; null when none.
t_messlist *class_entry(t_class *c, t_symbol *s);

// Makes the global class namespace table (obex_init).
t_zam_err make_class_namespaces();

// Counts class records freed: a memo of a class's messages keyed by its
// address is good only while no record has been freed (a new class may
// take the old one's address).
unsigned long classes_freed();
void count_class_freed();

} // namespace zam_obex
