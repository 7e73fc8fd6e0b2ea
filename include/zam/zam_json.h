/*
 * JSON text: the reader that turns it into dictionaries and atom arrays,
 * the writer that produces the one layout every JSON file of the system
 * uses, and the dictionary file functions built on both.
 *
 * Reader ("jsonreader", "nobox"): objects become read-only dictionaries,
 * arrays atom arrays owning their objects, integers longs (integers outside
 * the 32-bit range floats), other numbers floats, strings "string" objects;
 * the strings ";", "," and "$1".."$9" (not written with a \u escape) become
 * semicolon, comma and dollar atoms, "$" + digit + other text a dollar
 * symbol.  true, false and null give no atom: an atom of type 0 as a
 * dictionary value, nothing in an array.  Containers may be nested at most
 * JSONREADER_MAXDEPTH deep.  After a failure jsonreader_errorstring tells
 * what went wrong and where.
 *
 * Writer ("jsonwriter", "nobox"): appends to a text held in a handle; one
 * tab of indentation per level (at most 511), "key" : value lines.
 */
#ifndef ZAM_JSON_H
#define ZAM_JSON_H
#include "zam_types.h"
#include "zam_sysmem.h"
#include "zam_dictionary.h"
ZAM_EXTERN_C_BEGIN

/* Deepest nesting of objects and arrays the reader accepts: the file of a
 * patcher tree within the patcher depth limit (256 levels of subpatchers,
 * four levels of text each) with what its boxes hold, and of one up to 16
 * levels deeper, so that such a file is refused for the depth of its
 * patchers, the limit named, rather than for the nesting of its text. */
#define JSONREADER_MAXDEPTH 1088

/* ---- Reader. ---- */
/* A new reader (free it with object_free), or null. */
ZAM_EXPORT t_object *jsonreader_new(void);
ZAM_EXPORT void jsonreader_free(t_object *r);
/* Parses the zero-terminated text.  0 with out holding one object atom (a
 * dictionary or an atom array the caller owns); -1 on any error (out
 * unchanged, nothing left allocated), also for null arguments and for text
 * that ends before the top-level value is complete. */
ZAM_EXPORT t_zam_err jsonreader_parse(t_object *r, const char *text, t_atom *out);
/* The same over len bytes (a last NUL byte, and anything from the first
 * NUL on, is not read). */
ZAM_EXPORT t_zam_err jsonreader_parse_len(t_object *r, const char *text, t_atom_long len, t_atom *out);
/* After a failed parse: "situation: line=L, char=C, text='...context'";
 * after a successful one "error: none".  buf holds 256 bytes.  0. */
ZAM_EXPORT t_zam_err jsonreader_errorstring(t_object *r, const char *text, char *buf);
/* The position just after the "}" ("]") that closes the "{" ("[") at p,
 * skipping strings; null when p does not start with it or the text ends. */
ZAM_EXPORT const char *json_skipobject(const char *p);
ZAM_EXPORT const char *json_skiparray(const char *p);

/* ---- Writer. ---- */
/* A new writer with an empty output, or null. */
ZAM_EXPORT t_object *jsonwriter_new(void);
ZAM_EXPORT void jsonwriter_free(t_object *w);
/* Append a value.  0; ZAM_ERR_OUT_OF_MEM when the output could not grow
 * (the text is then incomplete, never overrun). */
ZAM_EXPORT t_zam_err jsonwriter_writedictionary(t_object *w, t_object *d);
ZAM_EXPORT t_zam_err jsonwriter_writeatomarray(t_object *w, t_object *a);
ZAM_EXPORT t_zam_err jsonwriter_writeatom(t_object *w, t_atom *a);
/* Building blocks: text; the current indentation; indentation, text and a
 * line feed; text as a JSON string (null: the empty string). */
ZAM_EXPORT t_zam_err jsonwriter_write(t_object *w, const char *text);
ZAM_EXPORT t_zam_err jsonwriter_writeindent(t_object *w);
ZAM_EXPORT t_zam_err jsonwriter_writeline(t_object *w, const char *text);
ZAM_EXPORT t_zam_err jsonwriter_writestring(t_object *w, const char *text);
/* The output handle (zero-terminated text), shrunk to fit.  0, or -1 for
 * null arguments. */
ZAM_EXPORT t_zam_err jsonwriter_getoutput(t_object *w, char ***handle);
/* With 1, freeing the writer leaves the output to the caller, who frees it
 * with sysmem_freehandle. */
ZAM_EXPORT void jsonwriter_detachoutput(t_object *w, t_atom_long detach);

/* ---- Dictionary files. ---- */
/* Writes d as JSON to the file in the folder of path (type 'JSON'): the
 * text goes to a temporary file in the same folder that then replaces the
 * file, so an interrupted write never leaves a damaged file.  0, or the
 * error (posted as "error %d writing %s"). */
ZAM_EXPORT t_zam_err dictionary_write(t_dictionary *d, const char *filename, short path);
/* Reads a JSON file.  *d becomes the dictionary (read-only, the caller's)
 * or stays null when the top level is an array (result 0).  -1 for a null
 * d or a parse error (posted to the system console), the file error when
 * it cannot be opened. */
ZAM_EXPORT t_zam_err dictionary_read(const char *filename, short path, t_dictionary **d);

ZAM_EXTERN_C_END
#endif
