/*
 * Typed message dispatch and message evaluation.
 *
 * A message is a selector symbol and an array of atoms.  typedmess finds
 * the method of the receiver's class for the selector (typedmess_lookup),
 * converts the atoms to the argument list that the method's entry declares
 * and calls it (typedmess_fun).  eval and aeval send the messages stored in
 * message-buffer storage or in an atom array, filling in receiver names and
 * dollar arguments.
 *
 * Argument type codes of a message-list entry (the list ends at the first
 * 0 or after eight codes): 1 long, 2 float (passed as a double), 3 symbol,
 * 4 object, 5/6/7 long/float/symbol with default (0, 0.0, the empty
 * symbol), 8 "gimme" (selector, count, atoms).  A long or a pointer takes
 * one argument word and a double two; a call takes at most 13 words.
 *
 * Dispatch holds no lock and allocates nothing; it runs on the caller's
 * thread.
 */
#ifndef ZAM_MESSAGE_H
#define ZAM_MESSAGE_H
#include "zam_types.h"
#include "zam_sysmem.h"
#include "zam_class.h"
ZAM_EXTERN_C_BEGIN

/* ---- Dispatch. ---- */

/* The method's result, or 0 when no method serves or the arguments are
 * refused (the reason is posted). */
ZAM_EXPORT void *typedmess(t_object *x, t_symbol *s, short argc, t_atom *argv);
/* The entry that answers s for x, or null; exact = 1 refuses the
 * "anything" fallback. */
ZAM_EXPORT t_messlist *typedmess_lookup(t_object *x, t_symbol *s, long exact);
/* Converts the atoms for one entry and calls it. */
ZAM_EXPORT void *typedmess_fun(t_object *x, t_messlist *entry, t_symbol *s, short argc, t_atom *argv);

/* The function of x's class method for s.  getfn posts "doesn't
 * understand" when there is none and answers nullfn, egetfn answers nullfn
 * without a message, zgetfn answers null.  A null or corrupt object gives
 * nullfn from all three, with a message. */
ZAM_EXPORT method getfn(t_object *x, t_symbol *s);
ZAM_EXPORT method egetfn(t_object *x, t_symbol *s);
ZAM_EXPORT method zgetfn(t_object *x, t_symbol *s);
/* The entry of x's class with selector s, found from x's message-list
 * pointer; null when none (or for a null or corrupt object). */
ZAM_EXPORT t_messlist *getml(t_object *x, t_symbol *s);
/* A method that does nothing and returns 0. */
ZAM_EXPORT void *nullfn(void *x, ...);

/* ---- Evaluation. ----
 *
 * Message-buffer storage, as eval reads it: a handle whose block begins
 * with the type area, one byte per atom (1 long, 2 float, 3 symbol,
 * 4 object, 10 semicolon, 11 comma, 12 dollar, 13 dollar symbol) ended by a
 * 0 byte; the value area begins `valuestart` bytes into the block and holds
 * the values in atom order, packed: every long, symbol, object, dollar
 * number and dollar symbol takes one word of ZAM_BINBUF_WORD bytes (a long
 * or dollar number stored as a sign-extended t_ptr_int), a float takes an
 * 8-byte double, a semicolon or comma nothing.
 *
 * Arguments: argv[0] is the value of dollar argument 0 and argv[1] to
 * argv[argc] are dollar arguments 1 to argc (argv holds argc + 1 atoms).
 * The result is the result of the last message sent, null when none was.
 */
#define ZAM_BINBUF_WORD 8
/* The size of eval's message stack, in atoms. */
#define ZAM_EVAL_STACKSIZE 4096

ZAM_EXPORT void *eval(t_handle storage, t_ptr_int valuestart, t_atom_long argc, t_atom *argv,
                      t_object *receiver);
/* The same with the caller's message stack of stacksize atoms. */
ZAM_EXPORT void *eval_internal(t_handle storage, t_ptr_int valuestart, t_atom_long argc, t_atom *argv,
                               t_object *receiver, t_atom *stack, t_atom_long stacksize);
/* Evaluates count atoms (an atom of type 0 also ends them). */
ZAM_EXPORT void *aeval(t_atom_long count, t_atom *atoms, t_atom_long argc, t_atom *argv,
                       t_object *receiver);
/* The symbol for a dollar symbol's stored text (a digit d, then more
 * text): the text of argv[d] followed by the rest; null when argc is 0 or
 * d is not a digit from 0 to argc. */
ZAM_EXPORT t_symbol *getdollsym(t_symbol *sym, t_atom_long argc, t_atom *argv);
/* 1 when the atom is a symbol "#" followed by a digit, else 0. */
ZAM_EXPORT t_atom_long ispound(const t_atom *a);

/* fn(x, a, count, atoms) with up to 32 atoms built from the type
 * characters and the arguments after them: 'f' a double, 'l' a long,
 * 'o' an object pointer, 's' a symbol; other characters are skipped.
 * Characters past the 32nd atom are dropped with an error. */
ZAM_EXPORT void *vfun(void *x, method fn, t_symbol *a, const char *types, ...);

/* Tells the user about a problem in an alert with one OK button (see
 * zam_alerts.h; without a display an error on the console). */
ZAM_EXPORT void ouchstring(const char *fmt, ...) ZAM_PRINTF(1, 2);

/* Start-up: makes the creation object "#N" and binds "g_zam_newest". */
ZAM_EXPORT void m_obj_init(void);

ZAM_EXTERN_C_END
#endif
