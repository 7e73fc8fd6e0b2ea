/*
 * Presets: the functions with which an object describes its state from its
 * "preset" method while a preset box stores a slot, and the set-up of the
 * preset box class.
 *
 * While a store runs, the symbol "_preset" is bound to the message buffer
 * of the store; outside a store it is bound to nothing and these functions
 * do nothing.  Each call appends one message ended by a semicolon.  A
 * message meant to be recalled begins with the object and its class name,
 * then the selector and its arguments; any other message is kept as it
 * comes and skipped when recalled.  Stores run one at a time in the whole
 * program; the functions append only on the thread of the store in
 * progress.
 */
#ifndef ZAM_PRESET_H
#define ZAM_PRESET_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Appends one message made from the type characters as binbuf_vinsert
 * does ('f' double, 'l' long, 'o' object, 's' symbol). */
ZAM_EXPORT void preset_store(const char *fmt, ...);
/* Appends (object, its class name, "set", value): recalling sends "set"
 * with the value to the object. */
ZAM_EXPORT void preset_set(t_object *obj, t_atom_long val);
/* Appends (object, its class name, "int", value): recalling sends the int
 * to the object. */
ZAM_EXPORT void preset_int(t_object *obj, t_atom_long val);

/* Sets up "preset" (registered in "box"), its slots' class "preobj" and
 * the old format's slot collector "vpreset" (once; jpatcher_api_init calls
 * it). */
ZAM_EXPORT void jpreset_initclass(void);

ZAM_EXTERN_C_END
#endif
