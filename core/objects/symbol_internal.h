// Kernel-private parts of the symbol table.
#pragma once

#include "zam/zam_symbol.h"
#include "zam/zam_systhread.h"

ZAM_EXTERN_C_BEGIN

// The static symbols: part of the program's initial data, in their fixed
// order from "zam" to the empty symbol.
#define ZAM_STATIC_SYMBOL_COUNT 532
ZAM_EXPORT extern t_symbol g_mess_sym_static[ZAM_STATIC_SYMBOL_COUNT];

// The MIDI port letters "a" to "f" (static symbols).
ZAM_EXPORT extern t_symbol *g_zam_ports[6];

// The mutex under which new symbols are made (look-ups of existing names
// take no lock); made by its first user.
ZAM_EXPORT extern t_systhread_mutex g_symtab_critical;

// Binds the ps_* globals to their static symbols (called by mess_init).
ZAM_EXPORT void symbols_init(void);

ZAM_EXTERN_C_END

ZAM_EXTERN_C_BEGIN
// Drops the common symbols table (mess_free calls it before the symbols it
// holds go away); the next common_symbols_gettable makes a new one.
void common_symbols_free(void);
ZAM_EXTERN_C_END

#ifdef __cplusplus
namespace zam_symbols {
// Counts the times the symbol table was freed: a symbol kept by address is
// valid while the count is the one read when it was made.
unsigned generation();
}
#endif
