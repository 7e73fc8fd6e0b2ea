/*
 * Three small services that turn numbers and keys into text for the user:
 * font information (the numbered fonts of older patcher files, mapped to
 * font names and back, and text typed in an older script encoding turned
 * into UTF-8), date formatting (a date and time in the user's locale,
 * optionally relative to today), and localisation strings (the label of an
 * interface element, by class name and element id, from the file
 * "zamelements.json" in the folder "interfaces").
 *
 * Main thread only; the tables are not guarded.
 */
#ifndef ZAM_FONTINFO_H
#define ZAM_FONTINFO_H

#include "zam_types.h"
#include "zam_sched.h"

ZAM_EXTERN_C_BEGIN

/* ---- Fonts. ---- */

/* One entry of the font tables: a name and its number (-1 when unset). */
typedef struct _fontinfo {
    t_symbol *name;
    short number;
} t_fontinfo;

/* Builds the tables once; later calls do nothing. */
ZAM_EXPORT void fontinfo_init(void);
/* The name of a font number: the table's, else "Arial". */
ZAM_EXPORT t_symbol *fontinfo_getname(short number);
/* The number of a font name (case does not matter): the table's, else 0. */
ZAM_EXPORT short fontinfo_getnumber(t_symbol *name);
/* A saved font size times the import font scale. */
ZAM_EXPORT double fontinfo_getsize(short size);
/* The legacy text encoding of a font's script; 0 (Roman) on this system. */
ZAM_EXPORT t_atom_long fontinfo_getencoding(short number);
/* Converts len bytes of text in a legacy encoding to a new zero-terminated
 * UTF-8 text in *out; 0, or a non-zero status after posting "error %ld
 * converting text" on x (then *out is left unset). */
ZAM_EXPORT t_atom_long fontinfo_convert(t_object *x, const char *text, t_atom_long len, t_atom_long encoding,
                                        char **out);
/* UTF-8 text that was read as Mac Roman, turned back into its bytes and
 * converted from the given encoding; -1 when the first step fails. */
ZAM_EXPORT t_atom_long fontinfo_reconvert(t_object *x, const char *text, t_atom_long len, t_atom_long encoding,
                                          char **out);
/* fontinfo_reconvert of the zero-terminated text in h, which receives the
 * result when it succeeds. */
ZAM_EXPORT t_atom_long fontinfo_reconverthandle(t_object *x, char **h, t_atom_long encoding);
/* Whether callers should attempt text encoding conversions (the
 * "checkencoding" preference, initially on). */
ZAM_EXPORT t_atom_long fontinfo_prefcheckencoding(void);
ZAM_EXPORT t_fontinfo *fontinfo_new(void);
ZAM_EXPORT void fontinfo_free(t_fontinfo *x);
/* Adds one entry to both tables (made first when needed). */
ZAM_EXPORT void fontinfo_add(t_fontinfo *x, short number, t_symbol *name);
/* The symbol of the lower-cased name. */
ZAM_EXPORT t_symbol *fontinfo_lowersym(t_symbol *s);
ZAM_EXPORT t_atom_long fontinfo_makefile(void);
ZAM_EXPORT t_atom_long fontinfo_makecode(void);

/* ---- Dates. ---- */

/* Flag of sysdateformat_formatdatetime: relative to today. */
#define SYSDATEFORMAT_RELATIVE 16

/* Reads "year-month-day hour:minute:second" into dt (milliseconds 0). */
ZAM_EXPORT void sysdateformat_strftimetodatetime(const char *text, t_datetime *dt);
/* Writes dt (a UTC time) in the user's locale into out, at most size bytes
 * with the terminator; with SYSDATEFORMAT_RELATIVE a date of today or
 * yesterday (in the local time zone) is written as "Today " or
 * "Yesterday " and the time alone. */
ZAM_EXPORT void sysdateformat_formatdatetime(const t_datetime *dt, t_atom_long flags, void *spare, char *out,
                                             t_ptr_size size);

/* ---- Localisation strings. ---- */

/* When a folder "interfaces" is on the search path, loads
 * "zamelements.json" from it. */
ZAM_EXPORT void localize_init(void);
/* 0 with *text the label of element id of the class; -1 with *text the
 * id's own name when there is none. */
ZAM_EXPORT t_atom_long localize_lookupstring(t_symbol *classname, t_symbol *id, const char **text);

ZAM_EXTERN_C_END

#endif
