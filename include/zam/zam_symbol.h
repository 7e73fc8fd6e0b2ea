/* Symbols and the symbol table. */
#ifndef ZAM_SYMBOL_H
#define ZAM_SYMBOL_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXPORT t_symbol *gensym(const char *name);
ZAM_EXPORT void mess_init(void);
ZAM_EXPORT void mess_free(void);

ZAM_EXPORT extern t_symbol *ps_int, *ps_bang, *ps_float, *ps_list, *ps_set, *ps_in1, *ps_in2,
    *ps_ft1, *ps_ft2, *ps_assist, *ps_anything, *ps_dblclick, *ps_click, *ps_enable, *ps_update,
    *ps_symbol, *ps_monitor, *ps_;

ZAM_EXTERN_C_END
#endif
