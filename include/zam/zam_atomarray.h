/*
 * Atom arrays and string objects.
 *
 * An atom array ("atomarray", "nobox") is a counted array of atoms stored as
 * one object: dictionary values of several atoms, JSON arrays, attribute
 * values.  With flag ATOMARRAY_FLAG_FREECHILDREN it owns the objects held in
 * its object atoms and frees them when it is freed; otherwise they belong to
 * someone else.
 *
 * A string object ("string", "nobox") holds one zero-terminated text in a
 * memory block of its own (or no text at all).
 *
 * Both classes answer "getvalueof", "setvalueof", "object_clone",
 * "serializeblob" and "deserializeblob"; the blob forms are JSON text for
 * atom arrays and the plain text for strings.
 *
 * Output pairs (count and atom pointer) follow the rules of copyatoms
 * (zam_atom.h): a caller array when both are given, else a new block that
 * the caller frees with sysmem_freeptr.
 */
#ifndef ZAM_ATOMARRAY_H
#define ZAM_ATOMARRAY_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Both are objects of their own classes; the fields are private. */
typedef struct object t_atomarray;
typedef struct object t_string;

/* The array owns (frees) the objects among its atoms. */
#define ATOMARRAY_FLAG_FREECHILDREN 0x1

/* ---- Atom arrays.  A null array answers -1 (or null, or 0 for sizes). ---- */

/* A new array holding copies of the atoms, flags 0; an empty array when ac
 * is not positive, av is null or the block cannot be had.  Null only when
 * the object cannot be made. */
ZAM_EXPORT t_atomarray *atomarray_new(t_atom_long ac, t_atom *av);
ZAM_EXPORT void atomarray_flags(t_atomarray *aa, t_atom_long flags);
ZAM_EXPORT t_atom_long atomarray_getflags(t_atomarray *aa);
/* Replaces the block (the objects in the old one are not freed) by copies
 * of the atoms.  0; -1 (count 0) when the block cannot be had. */
ZAM_EXPORT t_zam_err atomarray_setatoms(t_atomarray *aa, t_atom_long ac, t_atom *av);
/* The count and the array's own block (not a copy); -1 for null arguments. */
ZAM_EXPORT t_zam_err atomarray_getatoms(t_atomarray *aa, t_atom_long *ac, t_atom **av);
/* Copies the atoms into an output pair. */
ZAM_EXPORT t_zam_err atomarray_copyatoms(t_atomarray *aa, t_atom_long *ac, t_atom **av);
ZAM_EXPORT t_atom_long atomarray_getsize(t_atomarray *aa);
/* Copies the atom at index; -1 (out unchanged) for a null output or an
 * index outside 0 .. count - 1. */
ZAM_EXPORT t_zam_err atomarray_getindex(t_atomarray *aa, t_atom_long index, t_atom *out);
/* A shallow copy with flags 0. */
ZAM_EXPORT t_atomarray *atomarray_duplicate(t_atomarray *aa);
/* A deep copy with the same flags: every object atom holds a clone of the
 * source's object (a null object when it cannot be cloned). */
ZAM_EXPORT t_atomarray *atomarray_clone(t_atomarray *aa);
/* Copy the atoms to the end.  0, or -1 when the block cannot grow. */
ZAM_EXPORT t_zam_err atomarray_appendatom(t_atomarray *aa, t_atom *a);
ZAM_EXPORT t_zam_err atomarray_appendatoms(t_atomarray *aa, t_atom_long ac, t_atom *av);
/* Removes the atom at index (its object is not freed); nothing for an
 * index out of range. */
ZAM_EXPORT void atomarray_chuckindex(t_atomarray *aa, t_atom_long index);
/* Frees the block (not the objects); count 0. */
ZAM_EXPORT void atomarray_clear(t_atomarray *aa);
/* fn(atom pointer, arg) for each atom in order. */
ZAM_EXPORT void atomarray_funall(t_atomarray *aa, method fn, void *arg);
/* atom_replacearg on each atom (keep-string 0): 1 when any was replaced. */
ZAM_EXPORT t_atom_long atomarray_replaceargs(t_atomarray *aa, t_atom_long argc, t_atom *argv, char ch, char keepname);
ZAM_EXPORT t_atom_long atomarray_replacepoundargs(t_atomarray *aa, t_atom_long argc, t_atom *argv);
/* The array as JSON text in a new handle the caller frees
 * (sysmem_freehandle).  -1 for null arguments or without a JSON writer. */
ZAM_EXPORT t_zam_err atomarray_serializeblob(t_atomarray *aa, char ***handle);
/* Takes over the atoms of the JSON array in text (string atoms become
 * symbols).  The parse result, -1 without a JSON reader; size is unused. */
ZAM_EXPORT t_zam_err atomarray_deserializeblob(t_atomarray *aa, t_atom_long size, const char *text);

/* ---- String objects. ---- */

/* A new string holding a copy of text (no text for null); null when the
 * object cannot be made. */
ZAM_EXPORT void *string_new(const char *text);
/* The text itself (null when there is none); valid until it is replaced or
 * the object freed. */
ZAM_EXPORT char *string_getptr(void *s);
/* Frees the current text and takes text, a block made by sysmem_newptr. */
ZAM_EXPORT void string_setptr(t_string *s, char *text);
/* Replaces the text by a copy.  0. */
ZAM_EXPORT t_zam_err string_setvaluetext(t_string *s, const char *text);
/* With *size 0 or *text null: a new block (the caller frees it) holding a
 * copy, *size its length plus one.  Otherwise copies at most *size - 1
 * characters into the caller's buffer.  Always terminated; no text gives
 * the empty text. */
ZAM_EXPORT t_zam_err string_getvaluetext(t_string *s, t_atom_long *size, char **text);
/* The text parsed into atoms, into an output pair. */
ZAM_EXPORT t_zam_err string_getvalueof(t_string *s, t_atom_long *ac, t_atom **av);
/* The text becomes the text of the atoms. */
ZAM_EXPORT t_zam_err string_setvalueof(t_string *s, t_atom_long ac, t_atom *av);
/* A copy with its own copy of the text. */
ZAM_EXPORT t_string *string_clone(t_string *s);
/* A new handle holding a copy of the text; -1 for null arguments or
 * without memory. */
ZAM_EXPORT t_zam_err string_serializeblob(t_string *s, char ***handle);
/* The text becomes at most size - 1 characters of text (the empty text for
 * a size below 1 or a null text); -1 without memory. */
ZAM_EXPORT t_zam_err string_deserializeblob(t_string *s, t_atom_long size, const char *text);

/* Make the classes (start-up runs them; constructors also do on first
 * use). */
ZAM_EXPORT void atomarray_initclass(void);
ZAM_EXPORT void string_initclass(void);

ZAM_EXTERN_C_END
#endif
