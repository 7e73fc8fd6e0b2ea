/*
 * Dictionaries: symbol keys, each mapped to one atom, kept in insertion
 * order.  A value is a long, a float, a symbol or an object: most often a
 * nested dictionary, an atom array (several atoms) or a string object
 * (text).
 *
 * Ownership: an entry owns its object value (frees it with itself) unless
 * its flags carry DICTIONARY_ENTRY_REF (0x1) or 0x2; such references are
 * neither freed nor cloned when the dictionary is copied.  Storing under an
 * existing key frees the old entry (and its owned value) and appends the new
 * one at the end of the order.  Dictionaries send no notifications.
 *
 * Text values stay string objects until read through a getter other than
 * dictionary_getstring, dictionary_getatoms_ext without conversion or
 * dictionary_entry_getvalue: that read turns the value into the symbol of
 * its text.
 *
 * Results: 0 for success, -1 for a missing key or a value that cannot be
 * given in the asked type (outputs unchanged, except that dictionary_getsym
 * of a non-symbol stores the empty symbol).  The "def" getters store the
 * caller's default whenever their getter fails and still answer -1.
 * Numeric getters convert between long and float, a float truncated toward
 * zero.  A null dictionary, key or output answers -1 (or 0, or null).
 *
 * Locking: each table and list operation locks internally, but sequences
 * (an append replaces, then stores) are not atomic; concurrent writers
 * serialise themselves.  A dictionary in read-only mode (JSON reader
 * results, class prototypes) takes no lock and belongs to one thread at a
 * time.
 */
#ifndef ZAM_DICTIONARY_H
#define ZAM_DICTIONARY_H
#include "zam_types.h"
#include "zam_atomarray.h"
ZAM_EXTERN_C_BEGIN

typedef struct object t_dictionary;
typedef struct object t_dictionary_entry;

/* Entry flags: the object value is a reference, not owned. */
#define DICTIONARY_ENTRY_REF 0x1
#define DICTIONARY_ENTRY_REF2 0x2

/* ---- Life cycle. ---- */
ZAM_EXPORT void dictionary_initclass(void);
/* An empty dictionary (locking mode), or null.  Free it with object_free. */
ZAM_EXPORT t_dictionary *dictionary_new(void);
/* The class's free method: use object_free. */
ZAM_EXPORT void dictionary_free(t_dictionary *d);
ZAM_EXPORT t_dictionary_entry *dictionary_entry_new(t_symbol *key, t_atom *value);
ZAM_EXPORT void dictionary_entry_free(t_dictionary_entry *e);
/* Frees every entry; the dictionary is empty and in locking mode.  0. */
ZAM_EXPORT t_zam_err dictionary_clear(t_dictionary *d);
ZAM_EXPORT t_zam_err dictionary_readonly(t_dictionary *d, t_atom_long readonly);

/* ---- Appending: 0, or -1 (dictionary unchanged) on failure. ---- */
ZAM_EXPORT t_zam_err dictionary_appendatom_flags(t_dictionary *d, t_symbol *key, t_atom *value, t_atom_long flags);
ZAM_EXPORT t_zam_err dictionary_appendatom(t_dictionary *d, t_symbol *key, t_atom *value);
ZAM_EXPORT t_zam_err dictionary_appendlong(t_dictionary *d, t_symbol *key, t_atom_long value);
/* Stored as a 32-bit float. */
ZAM_EXPORT t_zam_err dictionary_appendfloat(t_dictionary *d, t_symbol *key, double value);
ZAM_EXPORT t_zam_err dictionary_appendsym(t_dictionary *d, t_symbol *key, t_symbol *value);
/* Owned (a null object is stored as a null object atom). */
ZAM_EXPORT t_zam_err dictionary_appendobject(t_dictionary *d, t_symbol *key, t_object *value);
ZAM_EXPORT t_zam_err dictionary_appendobject_flags(t_dictionary *d, t_symbol *key, t_object *value, t_atom_long flags);
/* Owned; -1 unless the object is of class "atomarray" / "dictionary". */
ZAM_EXPORT t_zam_err dictionary_appendatomarray(t_dictionary *d, t_symbol *key, t_object *value);
ZAM_EXPORT t_zam_err dictionary_appenddictionary(t_dictionary *d, t_symbol *key, t_object *value);
/* A new string object holding a copy of the text. */
ZAM_EXPORT t_zam_err dictionary_appendstring(t_dictionary *d, t_symbol *key, const char *value);
/* Always an atom array of copies, even for one atom; without a reference
 * bit in flags it owns the objects in its atoms. */
ZAM_EXPORT t_zam_err dictionary_appendatoms(t_dictionary *d, t_symbol *key, t_atom_long ac, t_atom *av);
ZAM_EXPORT t_zam_err dictionary_appendatoms_flags(t_dictionary *d, t_symbol *key, t_atom_long ac, t_atom *av,
                                                  t_atom_long flags);
/* The atoms of a message buffer; -1 for an empty buffer. */
ZAM_EXPORT t_zam_err dictionary_appendbinbuf(t_dictionary *d, t_symbol *key, void *b);
/* The value of an attribute of obj (its frozen value when frozen is non-zero
 * and the attribute is frozen), as references. */
ZAM_EXPORT t_zam_err dictionary_appendattribute(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_object *obj);
ZAM_EXPORT t_zam_err dictionary_appendattribute_frozen(t_dictionary *d, t_symbol *key, t_symbol *attrname,
                                                       t_atom_long frozen, t_object *obj);

/* ---- Reading. ---- */
ZAM_EXPORT t_zam_err dictionary_getatom(t_dictionary *d, t_symbol *key, t_atom *value);
ZAM_EXPORT t_zam_err dictionary_getlong(t_dictionary *d, t_symbol *key, t_atom_long *value);
ZAM_EXPORT t_zam_err dictionary_getfloat(t_dictionary *d, t_symbol *key, double *value);
ZAM_EXPORT t_zam_err dictionary_getsym(t_dictionary *d, t_symbol *key, t_symbol **value);
ZAM_EXPORT t_zam_err dictionary_getobject(t_dictionary *d, t_symbol *key, t_object **value);
ZAM_EXPORT t_zam_err dictionary_getatomarray(t_dictionary *d, t_symbol *key, t_object **value);
ZAM_EXPORT t_zam_err dictionary_getdictionary(t_dictionary *d, t_symbol *key, t_object **value);
/* The text of the value without changing the entry (a string object's own
 * text, a symbol's name, ";", ",", "$n", "$name"; the empty text for
 * anything else). */
ZAM_EXPORT t_zam_err dictionary_getstring(t_dictionary *d, t_symbol *key, const char **value);
/* The value's atoms in place (not a copy): valid until the entry changes. */
ZAM_EXPORT t_zam_err dictionary_getatoms(t_dictionary *d, t_symbol *key, t_atom_long *ac, t_atom **av);
ZAM_EXPORT t_zam_err dictionary_getatoms_ext(t_dictionary *d, t_symbol *key, t_atom_long convertstrings,
                                             t_atom_long *ac, t_atom **av);
/* The value's atoms copied into an output pair. */
ZAM_EXPORT t_zam_err dictionary_copyatoms(t_dictionary *d, t_symbol *key, t_atom_long *ac, t_atom **av);
/* Sets obj's attribute from the entry (or from its class prototype when d
 * lacks the key). */
ZAM_EXPORT t_zam_err dictionary_getattribute(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_object *obj);

ZAM_EXPORT t_zam_err dictionary_getdeflong(t_dictionary *d, t_symbol *key, t_atom_long *value, t_atom_long def);
ZAM_EXPORT t_zam_err dictionary_getdeffloat(t_dictionary *d, t_symbol *key, double *value, double def);
ZAM_EXPORT t_zam_err dictionary_getdefsym(t_dictionary *d, t_symbol *key, t_symbol **value, t_symbol *def);
ZAM_EXPORT t_zam_err dictionary_getdefatom(t_dictionary *d, t_symbol *key, t_atom *value, t_atom *def);
ZAM_EXPORT t_zam_err dictionary_getdefstring(t_dictionary *d, t_symbol *key, const char **value, const char *def);
/* On failure only *av becomes def; *ac keeps what the caller put there. */
ZAM_EXPORT t_zam_err dictionary_getdefatoms(t_dictionary *d, t_symbol *key, t_atom_long *ac, t_atom **av, t_atom *def);
ZAM_EXPORT t_zam_err dictionary_copydefatoms(t_dictionary *d, t_symbol *key, t_atom_long *ac, t_atom **av, t_atom *def);

ZAM_EXPORT t_atom_long dictionary_entryisstring(t_dictionary *d, t_symbol *key);
ZAM_EXPORT t_atom_long dictionary_entryisatomarray(t_dictionary *d, t_symbol *key);
ZAM_EXPORT t_atom_long dictionary_entryisdictionary(t_dictionary *d, t_symbol *key);
ZAM_EXPORT t_atom_long dictionary_hasentry(t_dictionary *d, t_symbol *key);
ZAM_EXPORT t_atom_long dictionary_getentrycount(t_dictionary *d);
/* A new array of the keys (free it with dictionary_freekeys): in the
 * table's order, or in insertion order.  No entries: null and 0. */
ZAM_EXPORT t_zam_err dictionary_getkeys(t_dictionary *d, t_atom_long *numkeys, t_symbol ***keys);
ZAM_EXPORT t_zam_err dictionary_getkeys_ordered(t_dictionary *d, t_atom_long *numkeys, t_symbol ***keys);
ZAM_EXPORT void dictionary_freekeys(t_dictionary *d, t_atom_long numkeys, t_symbol **keys);
ZAM_EXPORT t_symbol *dictionary_entry_getkey(t_dictionary_entry *e);
/* The value atom as stored (a string stays a string object). */
ZAM_EXPORT void dictionary_entry_getvalue(t_dictionary_entry *e, t_atom *value);
/* fn(entry, arg) for every entry in insertion order; fn may remove entries. */
ZAM_EXPORT void dictionary_funall(t_dictionary *d, method fn, void *arg);

/* ---- Removing. ---- */
/* Frees the entry with its owned value. */
ZAM_EXPORT t_zam_err dictionary_deleteentry(t_dictionary *d, t_symbol *key);
/* Removes the entry; its value becomes the caller's. */
ZAM_EXPORT t_zam_err dictionary_chuckentry(t_dictionary *d, t_symbol *key);

/* ---- Copying. ---- */
/* Every entry in order; owned objects are cloned, references shared. */
ZAM_EXPORT t_dictionary *dictionary_clone(t_dictionary *d);
/* The same copy of the entries of src whose key dest lacks.  0. */
ZAM_EXPORT t_zam_err dictionary_copyunique(t_dictionary *dest, t_dictionary *src);
/* Clones the entries of src named in the null-terminated keys array.  0. */
ZAM_EXPORT t_zam_err dictionary_copyentries(t_dictionary *src, t_dictionary *dest, t_symbol **keys);

/* ---- Prototypes and defaults. ---- */
/* The class's read-only prototype dictionary, made on first request. */
ZAM_EXPORT t_dictionary *dictionary_prototypefromclass(t_class *c);
/* Fills in what d lacks from the class prototype, preferring the values of
 * the object defaults. */
ZAM_EXPORT t_zam_err dictionary_copyunique_defaults(t_dictionary *d, t_class *c);
/* Sets obj's attribute from the entry named after it or, failing that, the
 * first entry whose atoms fit the attribute's current value. */
ZAM_EXPORT t_zam_err dictionary_applyattributes(t_dictionary *d, t_object *obj, t_symbol *attrname);

/* ---- Text shorthand and object creation. ---- */
/* "@name values ..." groups become entries. */
ZAM_EXPORT t_dictionary *dictionary_fromtext(const char *text);
/* The text is formatted into 4,096 bytes (longer output is cut). */
ZAM_EXPORT t_dictionary *dictionary_vsprintf(const char *fmt, va_list args);
ZAM_EXPORT t_dictionary *dictionary_sprintf(const char *fmt, ...) ZAM_PRINTF(1, 2);
/* The text of an object box as a box dictionary ("zamclass", "text"). */
ZAM_EXPORT t_dictionary *dictionary_fromboxtext(const char *boxtext);
ZAM_EXPORT t_object *newobject_fromdictionary(t_object *patcher, t_dictionary *d);
ZAM_EXPORT t_object *newobject_sprintf(t_object *patcher, const char *fmt, ...) ZAM_PRINTF(2, 3);
ZAM_EXPORT t_object *newobject_fromboxtext(t_object *patcher, const char *text);

/* ---- Argument replacement. ---- */
/* 1 when an atom of the entry changed; with origac and origav, a copy of
 * the atoms before replacement (null and 0 when nothing changed). */
ZAM_EXPORT t_atom_long dictionary_replaceargs(t_dictionary *d, t_symbol *key, t_atom_long argc, t_atom *argv, char ch,
                                              char keepname, t_atom_long *origac, t_atom **origav);

/* ---- Console dump and blob form. ---- */
ZAM_EXPORT t_zam_err dictionary_dump(t_dictionary *d, t_atom_long recurse, t_atom_long syscon);
/* JSON text in a new handle the caller frees (sysmem_freehandle). */
ZAM_EXPORT t_zam_err dictionary_serializeblob(t_dictionary *d, char ***handle);
/* d takes over the contents of the JSON text; size is unused. */
ZAM_EXPORT t_zam_err dictionary_deserializeblob(t_dictionary *d, t_atom_long size, const char *text);

/* Turns an entry's string value into the symbol of its text. */
ZAM_EXPORT void string_toatom(t_dictionary_entry *e);

ZAM_EXTERN_C_END
#endif
