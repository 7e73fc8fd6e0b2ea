/*
 * String, sort, bit and random utilities.
 *
 * Bounded text copies that always terminate, in-place text edits,
 * length-prefixed strings (one length byte, 0 to 255, then the characters,
 * no terminator; a destination of such a string holds 256 bytes), MIDI note
 * names, quoting, a sort over indices with caller callbacks, bit arrays and
 * the kernel's random number generator.
 */
#ifndef ZAM_STRUTIL_H
#define ZAM_STRUTIL_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* ---- Bounded NUL-terminated strings ---- */

/* Copies at most size - 1 characters and terminates; dst, or null (nothing
 * done) when size < 1 or a pointer is null. */
ZAM_EXPORT char *strncpy_zero(char *dst, const char *src, t_ptr_int size);
/* Appends as much of src as fits in size bytes in all; dst, or null
 * (nothing changed) when size <= 0 or dst already holds size - 1
 * characters or more. */
ZAM_EXPORT char *strncat_zero(char *dst, const char *src, t_ptr_int size);
/* Formatted printing into size bytes, always terminated; the formatter's
 * result (the length the whole text would have); 0 and nothing written
 * when size is 0. */
ZAM_EXPORT int snprintf_zero(char *buf, t_ptr_size size, const char *fmt, ...) ZAM_PRINTF(3, 4);
ZAM_EXPORT int vsnprintf_zero(char *buf, t_ptr_size size, const char *fmt, va_list args);
/* dst holds n + 2 bytes.  Copies src when it has at most n bytes;
 * otherwise as much of it as leaves room for an ellipsis "\xE2\x80\xA6"
 * within the n + 1 bytes before the terminator, cut at a character
 * boundary.  Returns the length of src. */
ZAM_EXPORT t_atom_long firstNChars(char *dst, t_atom_long n, const char *src);
/* A new block (sysmem_newptr) holding a copy of the text; null for null. */
ZAM_EXPORT char *newstr(const char *text);
ZAM_EXPORT void freestring(char *text);
/* Internal faults that only a developer can act on: the formatted text (at
 * most 255 characters) on the debug output (the standard error), never the
 * console. */
ZAM_EXPORT void debug_printf(const char *fmt, ...) ZAM_PRINTF(1, 2);

/* ---- Text edits in place ---- */

/* Every character through the C library's case mapping. */
ZAM_EXPORT void upper_string(char *text);
ZAM_EXPORT void lower_string(char *text);
/* Copies src into dst (size bytes, always terminated) lowering only 'A' to
 * 'Z'; dst, or null when size < 1 or a pointer is null. */
ZAM_EXPORT char *lowstrcpy(char *dst, const char *src, t_ptr_int size);
/* strcmp of both texts with 'A' to 'Z' lowered. */
ZAM_EXPORT t_atom_long lowstrcmp(const char *a, const char *b);
/* -1, 0 or 1, comparing after the C library's lowering; a text that is a
 * prefix of the other comes first. */
ZAM_EXPORT t_atom_long stringcasecmp(const char *a, const char *b);
/* While the text begins with "[", removes its first and last character. */
ZAM_EXPORT void debracket(char *text);
/* Removes trailing spaces, never the first character. */
ZAM_EXPORT void eattrailingspaces(char *text);
/* Removes every space. */
ZAM_EXPORT void despace(char *text);
/* Removes trailing '0' characters, never the first character. */
ZAM_EXPORT void truncate_zeros(char *text);
/* Fills n bytes with the value. */
ZAM_EXPORT void setmem(void *p, t_ptr_size n, t_atom_long value);
/* Decimal digits up to the first non-digit (32-bit wrapping); atosl takes
 * one leading '-'. */
ZAM_EXPORT t_atom_ulong atoul(const char *text);
ZAM_EXPORT t_atom_long atosl(const char *text);
/* A text holding white space: a copy in double quotes, in a buffer of the
 * calling thread valid until its next call (texts longer than 2,047
 * characters are cut, with an error on the console); any other text: the
 * text itself. */
ZAM_EXPORT const char *quotestring(const char *text);
/* Into dst of size bytes, always terminated.  src holding white space:
 * always set gives "\"src\"" (a double quote, a backslash, a double quote,
 * src, a backslash, a double quote, a double quote), always clear gives
 * src in double quotes; src without white space: always set gives src in
 * double quotes, always clear a plain copy.  0, or -1 when a pointer is
 * null or size < 1 (nothing written) or the result was cut to fit. */
ZAM_EXPORT t_zam_err quotestring_copy(const char *src, char *dst, t_ptr_int size, t_atom_long always);
/* A new block holding the text with a backslash before every double quote;
 * *size counts the terminator.  0, -1 for a null argument, -4 when the
 * block cannot be had. */
ZAM_EXPORT t_zam_err enquote_text(const char *text, char **out, t_ptr_size *size);
/* Reads one "key<tab>value" line of text (length bytes) from *position:
 * key = the text up to the next tab (or line end: then the value is
 * empty); tabs and spaces skipped; value = the text up to the next carriage
 * return or line feed, which is rewritten in text as a carriage return;
 * *position moves past it.  key and value receive at most keysize - 1 and
 * valuesize - 1 characters, always terminated.  1, or 0 (position
 * unchanged) when the text ends first. */
ZAM_EXPORT t_atom_long gettextline(char *text, t_ptr_size length, t_ptr_size *position, char *key,
                                   t_ptr_size keysize, char *value, t_ptr_size valuesize);
/* A four-character code as text, in a buffer of the calling thread valid
 * until its next call. */
ZAM_EXPORT const char *OSTypeString(t_uint32 type);
/* Returns n. */
ZAM_EXPORT t_atom_long LineCount(const char *text, t_atom_long n);

/* ---- Length-prefixed strings ---- */

/* To a NUL-terminated string (dst holds 256 bytes). */
ZAM_EXPORT void ptoccpy(char *dst, const unsigned char *p);
/* From a NUL-terminated string, at most 255 characters. */
ZAM_EXPORT void ctopcpy(unsigned char *p, const char *src);
/* Copies the length byte and the characters (source first). */
ZAM_EXPORT void pstrcpy(const unsigned char *src, unsigned char *dst);
/* Append src's characters to dst; a result over 255 characters is cut to
 * 255, with an error on the console. */
ZAM_EXPORT void pstrapp(const unsigned char *src, unsigned char *dst);
ZAM_EXPORT void pstrcat(unsigned char *dst, const unsigned char *src);
/* Puts src's characters in front of dst's (cut to 255 the same way). */
ZAM_EXPORT void pstrinsert(unsigned char *dst, const unsigned char *src);
/* 1 when a sorts before b, -1 when after (a longer text with b as its
 * prefix sorts after), 0 when equal; bytes compared unsigned. */
ZAM_EXPORT short pstrcmp(const unsigned char *a, const unsigned char *b);
/* The volume part of a colon path: up to and including the first ':', or
 * the whole text with ':' appended when it has none. */
ZAM_EXPORT void pstrvolcpy(const unsigned char *src, unsigned char *dst);
/* ':' and what follows the first ':'; ':' alone when there is none. */
ZAM_EXPORT void pstrnovolcpy(const unsigned char *src, unsigned char *dst);
/* Removes everything up to the last ':' and the spaces after it. */
ZAM_EXPORT void DePath(unsigned char *p);
/* The n-th (from 1) string of a string list (a 16-bit count then that many
 * length-prefixed strings) held by the handle, NUL-terminated into dst (256
 * bytes); empty when there is no such string. */
ZAM_EXPORT void IndStringCopy(char **list, t_atom_long n, char *dst);

/* ---- Numbers as text ---- */

/* The length-prefixed name of a MIDI note: pitch class then octave
 * (note 60 is "C3", note 0 "C-2"); p holds 16 bytes. */
ZAM_EXPORT void NumToNote(t_atom_long note, unsigned char *p);
/* "-" below 0, "+" from 128, else the note's name (an octave higher when
 * shift is non-zero); text holds 16 bytes. */
ZAM_EXPORT void cnote2str(t_atom_long note, char *text, t_atom_long shift);
/* "%d%d" of n / 8 + 1 and n % 8 + 1 (0 gives "11", 63 "88"); text holds
 * 16 bytes. */
ZAM_EXPORT void NumToCOctal(t_atom_long n, char *text);
/* The binary digits of n (as 32 unsigned bits) without leading zeros, "0"
 * for 0; text holds 33 bytes. */
ZAM_EXPORT void NumToCBinary(t_atom_ulong n, char *text);

/* ---- Sorting over indices ---- */

/* compare(i, j) is negative when i comes before j. */
typedef short (*zam_usort_compare)(t_atom_long i, t_atom_long j);
typedef void (*zam_usort_swap)(t_atom_long i, t_atom_long j);
/* Sorts positions 0 .. n - 1 with the callbacks. */
ZAM_EXPORT void _usort(t_atom_long n, zam_usort_compare compare, zam_usort_swap swap);
/* strings: n consecutive 256-byte length-prefixed strings; other (may be
 * null): a parallel array swapped in step.  Compared with pstrcmp, which
 * leaves the strings in descending order. */
ZAM_EXPORT void SortStringPointers(unsigned char *strings, t_atom_long *other, t_atom_long n);
/* The same over handles to length-prefixed strings; a null handle compares
 * equal to everything. */
ZAM_EXPORT void SortStringHandles(char ***handles, t_atom_long *other, t_atom_long n);

/* ---- Bit arrays: bit b is bit b % 32 of the 32-bit word b / 32 ---- */

/* Negative bit numbers are ignored (BGet1 answers 0). */
ZAM_EXPORT void BSet1(t_uint32 *words, short b);
ZAM_EXPORT void BClear1(t_uint32 *words, short b);
ZAM_EXPORT short BGet1(const t_uint32 *words, short b);
/* Clear or set n / 32 whole words, and the next word entirely when n % 32
 * is not 0. */
ZAM_EXPORT void BClearAll(t_uint32 *words, t_atom_long n);
ZAM_EXPORT void BSetAll(t_uint32 *words, t_atom_long n);
/* The n bits of x ending at bit p, right-aligned. */
ZAM_EXPORT t_uint32 getbits(t_uint32 x, t_atom_long p, t_atom_long n);
/* x with those bits replaced by the low bits of y (a 16-bit signed value). */
ZAM_EXPORT t_uint32 setbits(t_uint32 x, t_atom_long p, t_atom_long n, short y);

/* ---- Random numbers ---- */

/* Both kernel seeds = n, or the system tick count when n is 0.  A positive
 * seed does not rebuild the shuffle tables of generators that have drawn. */
ZAM_EXPORT void rand_setseed(t_atom_long n);
/* The next number of the kernel generator, 1 to 2,147,483,646. */
ZAM_EXPORT t_atom_long rerand(void);
/* The same generator with its state held by the caller: the seed, a table
 * of 32 values and the last output (0 before the first draw). */
ZAM_EXPORT t_atom_long ran1s(t_atom_long *seed, t_atom_long *table, t_atom_long *last);

/* Checks the bounded copies; writes "bad!\n" to the standard output for
 * each mismatch. */
ZAM_EXPORT void test_string_functions(void);

ZAM_EXTERN_C_END
#endif
