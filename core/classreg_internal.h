// Kernel-private: the calls that old-style classes, the object header and
// typed dispatch make into the object-extension layer, the registration
// layer, the scheduler and the object name table.
//
// core/classreg.cpp holds the minimal form of each (a namespace registry
// for "box" and "nobox", allocation with a header, a linear method search,
// "not an attribute", nothing registered, nothing to purge).  Each is
// defined there as a weak symbol: the layer that owns the function replaces
// it by defining it in its own file, without touching classreg.cpp.
#pragma once

#include "zam/zam_types.h"

#include <stddef.h>

extern "C" {

// ---- Class registry (object-extension classes). ----

// Registers a class record under its name in a namespace: 0, -2 for a null
// class or a nameless one, -3 when the namespace already holds that name.
ZAM_EXPORT t_zam_err class_doregister(t_symbol *name_space, t_class *c);
// The class registered under name in the namespace ("nobox" when null), or
// under the name without its plug-in suffix; null when there is none.
ZAM_EXPORT t_class *class_getifloaded(t_symbol *name_space, t_symbol *name);
// The path ID of the folder of the plug-in file that defined the class.
ZAM_EXPORT void class_setpath(t_class *c, short path);
ZAM_EXPORT short class_getpath(t_class *c);
// Adds (or replaces) a method of a class that already has a message list.
ZAM_EXPORT t_zam_err class_addmethod(t_class *c, method m, const char *name, ...);
// The class's entry for selector s, or null.
ZAM_EXPORT t_messlist *class_fastmess(t_class *c, t_symbol *s);
// The typed entry that serves a selector whose method has type 9, or null.
ZAM_EXPORT t_messlist *class_typedwrapper_get(t_class *c, t_symbol *s);

// ---- Objects. ----

// A new object of the class: header written, the rest cleared.
ZAM_EXPORT void *object_alloc(t_class *c);
// One release of the retain count: 1 when the object may be freed.
ZAM_EXPORT t_atom_long object_release_canfree(void *x);
// Frees the object's extension record, if it has one.
ZAM_EXPORT void object_obex_free(void *x);
// The getter or setter of the attribute that s names for x, or null; *attr
// receives the attribute and *get 1 for "get" + name.
ZAM_EXPORT method object_attr_method(void *x, t_symbol *s, void **attr, long *get);
// Drops one registration reference: 0 when none remains.
ZAM_EXPORT t_zam_err object_unregister(void *x);
// The "sendbox" method of box classes.
ZAM_EXPORT void *object_sendbox(void *x, t_symbol *s, long argc, t_atom *argv);

// The two shared entries through which typed dispatch answers a selector
// that names an attribute the user may read ("get" + name) or write.
ZAM_EXPORT extern t_messlist g_mess_attr_getdump;
ZAM_EXPORT extern t_messlist g_mess_attr_set;

// ---- Scheduler. ----

// Withdraw the object's pending clocks and queue elements before it is
// freed.
ZAM_EXPORT void sched_purgeclocks(void *x);
ZAM_EXPORT void sched_purgeqelems(void *x);

// ---- Object name table. ----

// Adds as aliases of the class being built the object names recorded for
// the file (0).
ZAM_EXPORT t_zam_err nametab_makealiases(const char *filename);

// ---- Plug-in suffixes. ----

// Copies name into dst (size bytes, always terminated) without the suffix
// of a plug-in object file; returns dst.
char *classreg_stripsuffix(const char *name, char *dst, size_t size);
}
