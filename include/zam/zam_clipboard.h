/*
 * The text clipboard of the editor, and the "clipboard" class (namespace
 * "nobox") through which the patcher's controller copies and pastes.
 *
 * The clipboard holds text: patcher dictionaries travel as their JSON
 * text, old patcher text as it stands.  Where a display and the toolkit's
 * message loop exist the system clipboard is used; otherwise (and always
 * after clipboard_setsystem(0), as tests do) an in-process one.
 *
 * "clipboard" messages: "fromdictionary" and "fromdictionary_compress"
 * (dictionary: put it on the clipboard), "hasdatatype" (2 old patcher
 * text, 4 a patcher dictionary: 1 when the clipboard holds it),
 * "todictionary" (&dictionary: a new dictionary, 0 on success), "tobinbuf"
 * (binbuf, &flag: fills the binbuf with the old text, 0 on success).
 * Main thread only.
 */
#ifndef ZAM_CLIPBOARD_H
#define ZAM_CLIPBOARD_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXPORT void clipboard_initclass(void);
/* 1: the system clipboard where a display exists (the default); 0: the
 * in-process clipboard only. */
ZAM_EXPORT void clipboard_setsystem(t_atom_long on);
ZAM_EXPORT void clipboard_settext(const char *text);
/* A copy of the clipboard's text (free with sysmem_freeptr); never null. */
ZAM_EXPORT char *clipboard_gettext(void);

ZAM_EXTERN_C_END
#endif
