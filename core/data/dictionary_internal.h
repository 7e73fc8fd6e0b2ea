// Private layouts of dictionaries, their entries, atom arrays and string
// objects, and the helpers the three files share.
#pragma once

#include "zam/zam_types.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_linklist.h"
#include "zam/zam_dictionary.h"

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

struct zam_dictionary_rec {
    t_object ob;
    t_hashtab *table; // key -> entry, for lookups (refers to the entries)
    t_linklist *list; // entries in insertion order (owns them)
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

// True when x is a live object whose class has that name.
bool zam_is_of_class(const void *x, t_symbol *classname);

// The class name of an object for messages, "<NULL>" for null.
const char *zam_class_text(void *o);

// Casts a function to the method type for class_addmethod.
template <typename F>
inline method zam_as_method(F f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// Records a named debug value with the atoms of a format (application
// shell service; does nothing while there is no debug-statistics object).
extern "C" ZAM_EXPORT void zamdebug_setformat(t_symbol *name, const char *fmt, ...);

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
