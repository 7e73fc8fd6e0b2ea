/*
 * The clipboard, and the "clipboard" class (namespace "nobox") through
 * which the editor, the controller and the text windows read and write it.
 * A caller makes one with object_new("nobox", "clipboard"), sends it a
 * message or two and frees it; its only state is the clipboard itself.
 *
 * Data types: 1 plain text, 2 old patcher text ("#N"/"#P" messages,
 * optionally headed "zam v2;"), 4 a patcher dictionary as JSON text (plain
 * or compressed), 8 a picture (the bytes of an image file), 16 an attribute
 * dictionary as JSON text; 256 (classification only) text of no known
 * kind.  Every text type is kept in the one text flavour, as UTF-16.
 *
 * Where a display and the toolkit's message loop exist the text travels
 * through the system clipboard (the X11 selection); otherwise, and always
 * after clipboard_setsystem(0), as headless tests do, through one held in
 * the process.  Pictures are always held in the process.
 *
 * "clipboard" messages (pointer and number arguments; results are integers,
 * 0 for success):
 *   "hasdatatype" type: 1 when the clipboard holds data of that type.
 *   "getdatasize" type: the byte size of the type's flavour, 0 when absent.
 *   "getdata" handle, type: the data (text as null-terminated UTF-8).
 *   "setdata" length, type, data: empties the clipboard and puts the data.
 *   "clear": empties the clipboard.
 *   "todictionary" &dictionary: the text (decompressed first when it is
 *     compressed patcher text) read as JSON into a new dictionary.
 *   "fromdictionary" dictionary; "fromdictionary_compress" dictionary,
 *     flag: the dictionary as JSON text (compressed with a nonzero flag).
 *   "tobinbuf" binbuf, &short flag: the old text into the binbuf; with a
 *     nonzero flag, text without "zam v2;" is wrapped into a complete
 *     patcher.  The flag is then 1 when the text had "zam v2;", else 0.
 *   "frombinbuf" binbuf: the binbuf's text, as old patcher text.
 *   "objectcount": 0, 1 or 2 (more than one) boxes in the clipboard.
 *   "getcopytext" handle: the copied text an old text carries.
 *   "getimage" &surface: the picture in a new image surface.
 *   "newfrom": a new document from the clipboard.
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
/* Puts text on the clipboard (null or "": empties it). */
ZAM_EXPORT void clipboard_settext(const char *text);
/* A copy of the clipboard's text (free with sysmem_freeptr); never null. */
ZAM_EXPORT char *clipboard_gettext(void);

ZAM_EXTERN_C_END
#endif
