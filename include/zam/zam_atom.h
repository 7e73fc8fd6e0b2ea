/*
 * Atoms: setting and reading values, arguments by index, container tests,
 * caller-or-callee arrays, conversions to and from plain arrays, building
 * atoms from text, message buffers, attribute values and format strings,
 * the text forms of atoms, comparison, clamping and argument replacement.
 *
 * Output pairs: an operation that hands atoms back takes the caller's count
 * and atom-pointer variables.  When the count is non-zero and the pointer is
 * non-null the caller supplies the array and the count is its capacity;
 * otherwise the operation allocates the array with sysmem_newptr, stores its
 * pointer and count, and the caller frees it with sysmem_freeptr.
 */
#ifndef ZAM_ATOM_H
#define ZAM_ATOM_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Size of the shared text buffers of atom_string and attostr. */
#define ZAM_ATOM_STRING_BUFSIZE 32768

/* ---- Setters: 0, or -2 (atom untouched) for a null atom. ---- */
ZAM_EXPORT t_zam_err atom_setlong(t_atom *a, t_atom_long v);
/* The value is stored rounded to a 32-bit float. */
ZAM_EXPORT t_zam_err atom_setfloat(t_atom *a, double v);
ZAM_EXPORT t_zam_err atom_setsym(t_atom *a, t_symbol *s);
ZAM_EXPORT t_zam_err atom_setobj(t_atom *a, void *o);

/* ---- Getters. ---- */
/* Long unchanged, float truncated toward zero, a symbol's name read as a
 * decimal number ("%s: bad number" warning and 0 when it is not one),
 * anything else (a null atom included) 0. */
ZAM_EXPORT t_atom_long atom_getlong(const t_atom *a);
/* Long converted, float unchanged, a symbol's name read as a number (same
 * warning), anything else 0. */
ZAM_EXPORT t_atom_float atom_getfloat(const t_atom *a);
/* The symbol of a symbol atom; the empty symbol otherwise. */
ZAM_EXPORT t_symbol *atom_getsym(const t_atom *a);
/* The pointer of an object atom; null otherwise. */
ZAM_EXPORT void *atom_getobj(const t_atom *a);
/* 0..255: a long clipped, a float times 255 truncated and clipped. */
ZAM_EXPORT t_atom_long atom_getcharfix(const t_atom *a);
/* The type code; 0 for a null atom. */
ZAM_EXPORT t_atom_long atom_gettype(const t_atom *a);
/* Numbers only (symbols are not read): longs unchanged, floats truncated. */
ZAM_EXPORT t_atom_long atom_toint(const t_atom *a);
ZAM_EXPORT double atom_tofloat(const t_atom *a);

/* ---- Arguments by index: 0, or -1 (destination unchanged) when the
 * destination or atoms are null, the count is 0 or idx is not below it. ---- */
ZAM_EXPORT t_zam_err atom_arg_getlong(t_atom_long *c, t_atom_long idx, t_atom_long ac, const t_atom *av);
ZAM_EXPORT t_zam_err atom_arg_getfloat(t_atom_float *c, t_atom_long idx, t_atom_long ac, const t_atom *av);
ZAM_EXPORT t_zam_err atom_arg_getdouble(double *c, t_atom_long idx, t_atom_long ac, const t_atom *av);
ZAM_EXPORT t_zam_err atom_arg_getsym(t_symbol **c, t_atom_long idx, t_atom_long ac, const t_atom *av);

/* ---- Class tests of object atoms ("string", "atomarray", "dictionary"). ---- */
ZAM_EXPORT t_atom_long atomisstring(const t_atom *a);
ZAM_EXPORT t_atom_long atomisatomarray(const t_atom *a);
ZAM_EXPORT t_atom_long atomisdictionary(const t_atom *a);

/* ---- Allocation and copying. ---- */
ZAM_EXPORT t_zam_err atom_alloc(t_atom_long *ac, t_atom **av, char *alloc);
ZAM_EXPORT t_zam_err atom_alloc_array(t_atom_long n, t_atom_long *ac, t_atom **av, char *alloc);
/* `local` when n is not positive or not above localcount, else a new array
 * of n atoms (null when it cannot be had); atom_dynamic_end frees what
 * atom_dynamic_start allocated. */
ZAM_EXPORT t_atom *atom_dynamic_start(t_atom *local, t_atom_long localcount, t_atom_long n);
ZAM_EXPORT void atom_dynamic_end(const t_atom *local, t_atom *p);
ZAM_EXPORT t_zam_err copyatoms(t_atom_long n, const t_atom *src, t_atom_long *ac, t_atom **av);

/* ---- Conversions between atoms and plain arrays.  Nothing happens when a
 * count is not positive or a pointer is null; the smaller count of
 * elements is converted.  Setters return -1 when the values outnumber the
 * atoms, getters when the atoms outnumber the values. ---- */
ZAM_EXPORT t_zam_err atom_setchar_array(t_atom_long ac, t_atom *av, t_atom_long count, const unsigned char *vals);
ZAM_EXPORT t_zam_err atom_setlong_array(t_atom_long ac, t_atom *av, t_atom_long count, const t_atom_long *vals);
ZAM_EXPORT t_zam_err atom_setfloat_array(t_atom_long ac, t_atom *av, t_atom_long count, const float *vals);
ZAM_EXPORT t_zam_err atom_setdouble_array(t_atom_long ac, t_atom *av, t_atom_long count, const double *vals);
ZAM_EXPORT t_zam_err atom_setsym_array(t_atom_long ac, t_atom *av, t_atom_long count, t_symbol *const *vals);
ZAM_EXPORT t_zam_err atom_setobj_array(t_atom_long ac, t_atom *av, t_atom_long count, void *const *vals);
ZAM_EXPORT t_zam_err atom_setatom_array(t_atom_long ac, t_atom *av, t_atom_long count, const t_atom *vals);
ZAM_EXPORT t_zam_err atom_getchar_array(t_atom_long ac, const t_atom *av, t_atom_long count, unsigned char *vals);
ZAM_EXPORT t_zam_err atom_getlong_array(t_atom_long ac, const t_atom *av, t_atom_long count, t_atom_long *vals);
ZAM_EXPORT t_zam_err atom_getfloat_array(t_atom_long ac, const t_atom *av, t_atom_long count, float *vals);
ZAM_EXPORT t_zam_err atom_getdouble_array(t_atom_long ac, const t_atom *av, t_atom_long count, double *vals);
ZAM_EXPORT t_zam_err atom_getsym_array(t_atom_long ac, const t_atom *av, t_atom_long count, t_symbol **vals);
ZAM_EXPORT t_zam_err atom_getobj_array(t_atom_long ac, const t_atom *av, t_atom_long count, void **vals);
ZAM_EXPORT t_zam_err atom_getatom_array(t_atom_long ac, const t_atom *av, t_atom_long count, t_atom *vals);

/* ---- Builders into an output pair (nothing happens, result 0, when an
 * output pointer is null). ---- */
/* Parses text into atoms (numbers, symbols, quoted symbols, ";" ","
 * and "$" arguments); a caller array is filled up to its capacity. */
ZAM_EXPORT t_zam_err atom_setparse(t_atom_long *ac, t_atom **av, const char *text);
/* Every atom of a message buffer; a caller array receives as many as fit. */
ZAM_EXPORT t_zam_err atom_setbinbuf(t_atom_long *ac, t_atom **av, void *b);
ZAM_EXPORT t_zam_err atom_setattrval(t_atom_long *ac, t_atom **av, t_symbol *attrname, void *obj);
ZAM_EXPORT t_zam_err atom_setobjval(t_atom_long *ac, t_atom **av, void *obj);
/* Format characters: c l f d s o a z, arrays C L F D S O A Z (a count then
 * a pointer), v (object value), b (binbuf), p (parsed text), @ (attribute
 * name then object).  Returns 0, or -4 when the final allocation fails. */
ZAM_EXPORT t_zam_err atom_setformat(t_atom_long *ac, t_atom **av, const char *fmt, ...);
/* The reverse: each format character takes a destination pointer. */
ZAM_EXPORT t_zam_err atom_getformat(t_atom_long ac, const t_atom *av, const char *fmt, ...);

/* ---- Text forms. ---- */
/* The text of one atom in a per-thread buffer of 32,768 bytes, valid until
 * the calling thread's next call. */
ZAM_EXPORT const char *atom_string(const t_atom *a);
/* The same from a type byte and a pointer to the value word (no float and
 * no null-object case), in a buffer of its own. */
ZAM_EXPORT const char *attostr(char type, const void *value);
/* Appends one atom's text and a space to the zero-terminated `text`, whose
 * whole capacity is `size` bytes; the text stays terminated and never
 * grows past size - 1 characters. */
ZAM_EXPORT void appendatom(const t_atom *a, char *text, t_ptr_size size);
/* The atoms' texts separated by single spaces, into `size` bytes. */
ZAM_EXPORT void atoms_totext(char *text, short ac, const t_atom *av, t_ptr_size size);
/* "None", "%ld", "%f" or the symbol's name into `size` bytes; other types
 * leave the text untouched.  atomintprint truncates floats and writes
 * nothing for symbols. */
ZAM_EXPORT void atomprint(const t_atom *a, char *text, t_ptr_size size);
ZAM_EXPORT void atomintprint(const t_atom *a, char *text, t_ptr_size size);
/* Parses text into the caller's array of `maxcount` atoms; *ac receives the
 * number parsed. */
ZAM_EXPORT void text_toatoms(const char *text, short *ac, t_atom *av, short maxcount);
ZAM_EXPORT void textToAtoms(const char *text, short *ac, t_atom *av, short maxcount);
/* The text of an atom list into an output text pair (a caller text of
 * *textsize bytes, or a new block of exactly the text's length plus one).
 * Flags: 0x02 symbols bare, 0x04 symbols always quoted, 0x08 ", "
 * separators, 0x10 floats keep trailing zeros, 0x20 floats with twelve
 * decimals, 0x40 floats with two decimals. */
ZAM_EXPORT t_zam_err atom_gettext(t_atom_long ac, const t_atom *av, t_atom_long *textsize, char **text, t_atom_long flags);
/* A dollar atom becomes the symbol "#<n>", a dollar symbol "#<name>". */
ZAM_EXPORT void atom_dedollar(t_atom *a);

/* ---- Comparison and clamping. ---- */
ZAM_EXPORT t_atom_long atom_equal(const t_atom *a, const t_atom *b);
/* Clamp between an optional lower and upper bound (type 0: absent). */
ZAM_EXPORT t_atom_long aconstrain(t_atom_long v, const t_atom *lo, const t_atom *hi);
ZAM_EXPORT double fconstrain(double v, const t_atom *lo, const t_atom *hi);

/* ---- Argument replacement ("#1", "$1" ...). ---- */
ZAM_EXPORT t_atom_long atom_replacearg(t_atom *a, t_atom_long argc, const t_atom *argv, char ch, char keepname, char keepstring);
ZAM_EXPORT t_zam_err object_replaceargs(void *obj, t_atom_long ac, t_atom *av, char ch, char keepname);

ZAM_EXTERN_C_END
#endif
