/*
 * Message buffers, atom buffers and the text-to-atom lexer.
 *
 * A message buffer (binbuf) is an object of the old-style class "binbuf"
 * holding any number of atoms packed in one resizable handle.  A message is
 * a run of atoms ended by a semicolon atom; a comma atom starts another
 * message to the same receiver; dollar atoms ($1, $2 ... and dollar symbols
 * such as $0-foo) are filled in from an argument list when the buffer is
 * evaluated.  Outside the first message (which goes to the receiver given
 * to the evaluation) the first atom of each message names its receiver: a
 * symbol whose s_thing is an object.  Message buffers are freed with
 * freeobject (or object_free).
 *
 * An atom buffer (t_atombuf) is a plain memory block: a count followed by
 * that many atoms.  It holds the text of an object box and named defaults;
 * it is freed with atombuf_free.
 *
 * Both convert to and from text.  The text form separates atoms by one
 * space, ends a message with ";" and a carriage return, escapes ";" "," "\"
 * and '"' with a backslash and quotes symbols that hold white space or read
 * as numbers.  readatom reads that form back, one atom per call, with the
 * current lexer or, after cmdlex_setoldreadatom(1), with the lexer of the
 * older program generation.
 *
 * Position pairs: an atom of a message buffer is addressed by its type
 * index (0-based) and the offset of its value in the buffer's value area;
 * iteration starts at (0, 0) and binbuf_getatom advances both.
 *
 * Evaluation arguments: argv[0] is the value of dollar argument 0 and
 * argv[1] to argv[argc] are the dollar arguments 1 to argc, so argv holds
 * argc + 1 atoms (binbuf_eval builds such a vector itself).
 *
 * None of these functions locks anything: a buffer is used by one thread
 * at a time.
 */
#ifndef ZAM_BINBUF_H
#define ZAM_BINBUF_H
#include "zam_types.h"
#include "zam_sysmem.h"
ZAM_EXTERN_C_BEGIN

/* The message-buffer object (layout private to the kernel). */
typedef struct _binbuf t_binbuf;

/* An atom buffer: a count and that many atoms. */
typedef struct _atombuf {
    t_atom_long a_argc;
    t_atom a_argv[1];
} t_atombuf;

/* Largest message appended at once by binbuf_insert and binbuf_savebox,
 * and largest box text read by atombuf_text, in atoms. */
#define BINBUF_MAXMESSAGE 4096
/* The token scratch buffer that readatom's caller supplies, in bytes: a
 * token holds at most 32,767 bytes and its terminating zero. */
#define CMDLEX_TOKENSIZE 32768

/* ---- Creating and clearing. ---- */

/* A new empty buffer, or null when memory is short. */
ZAM_EXPORT void *binbuf_new(void);
/* The class's free function: frees the storage (freeobject calls it). */
ZAM_EXPORT void binbuf_free(void *x);
/* Empties the buffer; binbuf_clear also shrinks the storage to 4 bytes. */
ZAM_EXPORT void binbuf_clear(void *x);
ZAM_EXPORT void binbuf_zero(void *x);

/* ---- Appending. ---- */

/* Appends n atoms as they are (no symbol is converted).  grow leaves a
 * quarter of slack when the type area grows; growonly never shrinks the
 * storage and resizes it only when it must grow.  0, or -1 (posting
 * "couldn't grow binbuf to %ld", the buffer unchanged). */
ZAM_EXPORT t_zam_err binbuf_insq(void *x, short n, const t_atom *argv, short grow, short growonly);
/* Appends one message ended by a semicolon: symbols "#N" (N a digit)
 * become dollar N and "#N..." dollar symbols, in the caller's array; more
 * than 4,096 atoms posts "message too long" and keeps the first 4,096.
 * s is ignored.  0, or -1 when the buffer could not grow (then nothing is
 * appended). */
ZAM_EXPORT t_zam_err binbuf_insert(void *x, t_symbol *s, short argc, t_atom *argv);
/* Convert the symbols ";" "," "$N" "$N..." and backslash escapes of argv
 * in place, then replace the contents (set) or append (append); no
 * semicolon is added.  The class's "set" and "append" messages. */
ZAM_EXPORT void binbuf_set(void *x, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT void binbuf_append(void *x, t_symbol *s, short argc, t_atom *argv);
/* binbuf_append of one symbol. */
ZAM_EXPORT void binbuf_addsym(void *x, t_symbol *sym);
/* Appends one message (as binbuf_insert) built from the type characters:
 * 'f' a double, 'l' a long, 'o' an object pointer, 's' a symbol; other
 * characters are skipped.  At most 32 atoms: more posts an error and the
 * rest are dropped. */
ZAM_EXPORT void binbuf_vinsert(void *x, const char *types, ...);
ZAM_EXPORT void binbuf_valistinsert(void *x, const char *types, va_list args);
/* Appends "zam v2;", the first line of an old text patcher. */
ZAM_EXPORT void binbuf_version(void *x);
/* Appends n longs read from a handle of 32-bit values (at most as many as
 * the handle holds). */
ZAM_EXPORT void binbuf_inshandle(void *x, t_handle h, t_atom_long n);

/* ---- Reading. ---- */

/* 0 with the atom at the position copied (a float narrowed from its
 * stored double) and both indices advanced; 1 at the end, with type 0. */
ZAM_EXPORT t_atom_long binbuf_getatom(void *x, t_atom_long *typeindex, t_atom_long *valueoffset, t_atom *a);
/* 0 (and the value) when the next atom is a long, else 1; both step over
 * the atom whatever it is. */
ZAM_EXPORT t_atom_long binbuf_getlong(void *x, t_atom_long *typeindex, t_atom_long *valueoffset, t_atom_long *value);
/* 0 when the next atom is a semicolon, else 1. */
ZAM_EXPORT t_atom_long binbuf_getsemi(void *x, t_atom_long *typeindex, t_atom_long *valueoffset);
/* 0 with the first atom, 1 when the buffer is empty. */
ZAM_EXPORT t_atom_long binbuf_firstatom(void *x, t_atom *a);
/* 1 when x is not null and its first atom is the symbol sym. */
ZAM_EXPORT t_atom_long binbuf_issym(void *x, t_symbol *sym);
ZAM_EXPORT t_atom_long binbuf_countatoms(void *x);
/* Bit 1: the first atom is "patcher" or "p"; bit 2: a separator occurs. */
ZAM_EXPORT t_atom_long binbuf_misc(void *x);
/* 1 when the first atom is "zam", "new", "#N" or "table". */
ZAM_EXPORT t_atom_long binbuf_chkload(void *x);
/* 1 when the atoms of y occur as a contiguous run in x (0 for an empty
 * y). */
ZAM_EXPORT t_atom_long binbuf_subset(void *x, void *y);
/* When the first atom is sym: 0, with the longs after it in a new handle
 * of 32-bit values and their count ("extra baggage after table" when other
 * atoms follow them); -1 when the handle cannot be made; 1 otherwise. */
ZAM_EXPORT t_atom_long binbuf_gethandle(void *x, t_handle *h, t_atom_long *count, t_symbol *sym);

/* ---- Editing. ---- */

/* Removes the atoms of type indices [fromtype, totype) whose values lie in
 * [fromvalue, tovalue) of the value area; the two ranges must describe the
 * same atoms (positions from binbuf_getatom), else an error is posted and
 * nothing changes. */
ZAM_EXPORT void binbuf_delete(void *x, t_atom_long fromtype, t_atom_long totype, t_atom_long fromvalue,
                              t_atom_long tovalue);
/* A new buffer holding the atoms of x from the position to the end; skip
 * is the type index of the position.  Null when memory is short or the
 * position is not one of x's. */
ZAM_EXPORT void *binbuf_copyfrom(void *x, t_atom_long typeindex, t_atom_long valueoffset, t_atom_long skip);

/* ---- Evaluating.  Each returns the object returned by the last message
 * sent, or null. ---- */

/* The arguments padded to ten (#0 a fresh number, then up to nine of argv
 * from argv[0], then long 0); a message stack of 4,096 atoms. */
ZAM_EXPORT void *binbuf_eval(void *x, short argc, t_atom *argv, void *receiver);
/* The same with a message stack of n atoms (0: the buffer's used bytes
 * plus 20). */
ZAM_EXPORT void *binbuf_eval_dynamic(void *x, short argc, t_atom *argv, void *receiver, t_atom_long n);
/* Evaluates with the arguments as given (argv[0] is $0) and the output
 * lockout set. */
ZAM_EXPORT void *binbuf_make(void *x, short argc, t_atom *argv, void *receiver);
/* A table file ("table" then longs) becomes a table (tabfromhandle); any
 * other buffer is evaluated with the arguments as given. */
ZAM_EXPORT void *binbuf_loadeval(void *x, short argc, t_atom *argv, void *receiver);
/* Loads a patcher from the buffer and frees the buffer. */
ZAM_EXPORT void *binbuf_binload(void *x, const char *name, short argc, t_atom *argv);
/* Evaluation with no arguments, one long, one float or two longs. */
ZAM_EXPORT void binbuf_bang(void *x);
ZAM_EXPORT void binbuf_int(void *x, t_atom_long n);
ZAM_EXPORT void binbuf_float(void *x, double f);
ZAM_EXPORT void binbuf_fixfix(void *x, t_atom_long a, t_atom_long b);

/* ---- Text and files. ---- */

/* Replaces the contents with the atoms of len bytes of text in h (text
 * that is not UTF-8 is read as Mac Roman).  0, or 1 when the buffer could
 * not grow (it is left empty). */
ZAM_EXPORT t_atom_long binbuf_text(void *x, t_handle h, t_atom_long len);
/* The same, appending, with ";" and "," turned into symbols. */
ZAM_EXPORT t_atom_long binbuf_addtext(void *x, t_handle h, t_atom_long len);
/* All atoms as text into h (not terminated), its length in *len.  0, or 1
 * when memory is short (h then holds 1 byte and *len is 0). */
ZAM_EXPORT t_atom_long binbuf_totext(void *x, t_handle h, t_atom_long *len);
/* Whole files: text, or the compiled patcher format when compiled is
 * non-zero.  0, or an error after posting. */
ZAM_EXPORT t_atom_long binbuf_read(void *x, const char *name, short path, short compiled);
ZAM_EXPORT t_atom_long binbuf_write(void *x, const char *name, short path, short compiled);
/* A compiled image held in a handle, and the compiled image of x written
 * into a handle. */
ZAM_EXPORT t_atom_long binbuf_newread(void *x, const char *name, t_handle h, t_atom_long size);
ZAM_EXPORT t_atom_long binbuf_writetohandle(void *x, t_handle h);
/* Reads a whole text file (native line breaks) into a new handle.  0, or
 * 1 after posting; read_dispose frees the handle. */
ZAM_EXPORT t_atom_long readtohandle(const char *name, short path, t_handle *h, t_atom_long *size);
ZAM_EXPORT void read_dispose(t_handle h);

/* ---- Saving a box. ---- */

/* Appends "#P" ["hidden"] ["user"] classsym a b c d and the atoms of src
 * made ready for saving (separators and dollars as symbols, escapes
 * added), ended by a semicolon.  The result of binbuf_insert. */
ZAM_EXPORT t_zam_err binbuf_savebox(void *src, void *dst, t_symbol *classsym, short a, short b, short c,
                                    t_atom_long d, short hidden, short user);
ZAM_EXPORT t_zam_err atombuf_savebox(t_atombuf *src, void *dst, t_symbol *classsym, short a, short b, short c,
                                     t_atom_long d, short hidden, short user);

/* Posts "prbuf:" and the atoms, eight to a line. */
ZAM_EXPORT void binbuf_print(void *x);

/* ---- Atom buffers. ---- */

/* n atoms (negative: 0), copied from argv when it is not null (else
 * cleared).  Null when memory is short. */
ZAM_EXPORT t_atombuf *atombuf_new(t_atom_long n, const t_atom *argv);
ZAM_EXPORT void atombuf_free(t_atombuf *a);
/* The count, as a 16-bit value. */
ZAM_EXPORT short atombuf_count(t_atombuf *a);
/* Does nothing. */
ZAM_EXPORT void atombuf_print(t_atombuf *a);
/* The atoms of x from the position to the end (skip: the type index). */
ZAM_EXPORT t_atombuf *atombuf_frombinbuf(void *x, t_atom_long typeindex, t_atom_long valueoffset, t_atom_long skip);
/* Frees *a and stores a new buffer of the atoms of len bytes of text (at
 * most 4,096). */
ZAM_EXPORT void atombuf_text(t_atombuf **a, t_handle h, t_atom_long len);
/* The atoms as text into h (not terminated), its length in *len; 0 or 1. */
ZAM_EXPORT t_atom_long atombuf_totext(t_atombuf *a, t_handle h, t_atom_long *len);
/* Evaluates the atoms; argv[0] is $1 here (at most 20 arguments). */
ZAM_EXPORT void *atombuf_eval(t_atombuf *a, t_atom_long argc, t_atom *argv, void *receiver);
/* Converts the symbols of atoms from .. from + n - 1 as binbuf_set does
 * (from = n = 0: all atoms). */
ZAM_EXPORT void atombuf_set(t_atombuf *a, t_atom_long from, t_atom_long n);
/* Replace *a by a new buffer with the atoms added at the end, at the front
 * or in place of all; only the new atoms are converted.  s is ignored. */
ZAM_EXPORT void atombuf_append(t_atombuf **a, t_symbol *s, t_atom_long n, t_atom *argv);
ZAM_EXPORT void atombuf_prepend(t_atombuf **a, t_symbol *s, t_atom_long n, t_atom *argv);
ZAM_EXPORT void atombuf_replace(t_atombuf **a, t_symbol *s, t_atom_long n, t_atom *argv);
/* atom_replacearg on every atom with the marker (flag: keep names); 1 when
 * any atom was replaced.  The pound form uses "#". */
ZAM_EXPORT t_atom_long atombuf_replaceargs(t_atombuf *a, t_atom_long argc, t_atom *argv, char marker, char flag);
ZAM_EXPORT t_atom_long atombuf_replacepoundargs(t_atombuf *a, t_atom_long argc, t_atom *argv);
/* Iteration: 0 with the atom (symbol, long) at *i, 1 at the end (or on
 * another kind); *i advances past an atom that was read. */
ZAM_EXPORT t_atom_long atombuf_next(t_atombuf *a, t_atom_long *i, t_atom *atom);
ZAM_EXPORT t_atom_long atombuf_firstatom(t_atombuf *a, t_atom *atom);
ZAM_EXPORT t_atom_long atombuf_nextsymbol(t_atombuf *a, t_atom_long *i, t_symbol **sym);
ZAM_EXPORT t_atom_long atombuf_nextint(t_atombuf *a, t_atom_long *i, t_atom_long *value);
/* count - i, or 0; a pointer to atom i, or null. */
ZAM_EXPORT t_atom_long atombuf_nextargc(t_atombuf *a, t_atom_long i);
ZAM_EXPORT t_atom *atombuf_nextargv(t_atombuf *a, t_atom_long i);
/* The atoms from *i up to the next semicolon, *i moved past it; without
 * one the atoms left, *i unchanged. */
ZAM_EXPORT t_atom_long atombuf_moveargc(t_atombuf *a, t_atom_long *i);
ZAM_EXPORT t_atom_long atombuf_issym(t_atombuf *a, t_symbol *sym);
/* Stores the atom at index i when i is an index of a. */
ZAM_EXPORT void atombuf_subst(t_atombuf *a, const t_atom *atom, t_atom_long i);
/* 1 when a holds exactly argc atoms of the same types and values. */
ZAM_EXPORT t_atom_long atombuf_match(t_atombuf *a, t_atom_long argc, const t_atom *argv);
/* Bit 1: the first atom is "patcher" or "p"; bit 2: a separator stands
 * before the last atom. */
ZAM_EXPORT t_atom_long atombuf_misc(t_atombuf *a);
/* 1 when the atoms of b are met in order while walking a. */
ZAM_EXPORT t_atom_long atombuf_subset(t_atombuf *a, t_atombuf *b);
/* At most limit atoms of a made ready for saving into out; the number
 * written. */
ZAM_EXPORT t_atom_long atombuf_save(t_atombuf *a, t_atom *out, t_atom_long limit);
/* When argv starts with sym: 0, with the longs after it in a new handle
 * and their count ("extra baggage after %s" when other atoms follow); -1
 * when the handle cannot be made; 1 otherwise. */
ZAM_EXPORT t_atom_long atombuf_gethandle(t_atom_long argc, const t_atom *argv, t_handle *h, t_atom_long *count,
                                         t_symbol *sym);
/* Parses zero-terminated text (at most 4,096 atoms) and copies at most
 * limit atoms into out; *count receives the number parsed. */
ZAM_EXPORT void text_converttoatoms(const char *text, t_atom_long *count, t_atom *out, t_atom_long limit);
/* The text of the atoms into out, cut to size - 1 bytes and terminated. */
ZAM_EXPORT void atoms_converttotext(char *out, t_atom_long argc, const t_atom *argv, t_atom_long size);

/* ---- The lexer. ---- */

/* Reads the next atom of text[*pos, len) using the caller's scratch
 * buffer of CMDLEX_TOKENSIZE bytes; 1 with the atom and *pos advanced, 0 at
 * the end of the text.  The text need not be zero-terminated. */
ZAM_EXPORT short readatom(char *buf, char **text, t_atom_long *pos, t_atom_long len, t_atom *atom);
/* Non-zero selects the older lexer for the calling thread's later
 * readatom calls; returns the previous setting. */
ZAM_EXPORT t_atom_long cmdlex_setoldreadatom(t_atom_long flag);
/* Reads a zero-terminated text into out (at most 32,767 atoms: the caller's
 * array must hold every atom of the text); *count receives the number. */
ZAM_EXPORT void strtoatoms(const char *text, short *count, t_atom *out);

ZAM_EXTERN_C_END
#endif
