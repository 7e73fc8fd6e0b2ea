/* Symbols and the symbol table. */
#ifndef ZAM_SYMBOL_H
#define ZAM_SYMBOL_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The longest name a symbol holds; longer names are cut to this length. */
#define ZAM_SYMBOL_MAXLEN 32767

/* The unique symbol of a name, made on first use; null only when memory
 * for a new symbol is exhausted. */
ZAM_EXPORT t_symbol *gensym(const char *name);

/* Posts the number of static symbols and returns the number of all symbols. */
ZAM_EXPORT t_atom_long symtab_total(void);

/* The three-digit context serial that replaces a leading "---" while the
 * context is in use: the last three decimal digits of n (x is unused). */
ZAM_EXPORT void utils_setcontext(void *x, t_atom_long n);
/* Turns the context substitution on (nonzero) or off; returns the old flag. */
ZAM_EXPORT t_atom_long utils_usecontext(t_atom_long flag);

/* Start-up and shutdown of the symbol table and the message system. */
ZAM_EXPORT void mess_init(void);
ZAM_EXPORT void mess_free(void);

/* Statistics of the symbol hash on the standard output. */
ZAM_EXPORT void sym_hash_stats(t_atom_long small, t_atom_long large, t_atom_long verbose);

ZAM_EXPORT extern t_symbol *ps_int, *ps_bang, *ps_float, *ps_list, *ps_set, *ps_in1, *ps_in2,
    *ps_ft1, *ps_ft2, *ps_assist, *ps_anything, *ps_dblclick, *ps_click, *ps_enable, *ps_update,
    *ps_symbol, *ps_monitor, *ps_;

ZAM_EXTERN_C_END
#endif
