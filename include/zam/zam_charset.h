/*
 * Text encodings.
 *
 * Text inside the kernel is UTF-8.  These functions convert between UTF-8
 * and the other encodings that files, fonts and the clipboard use, guess
 * which encoding a text is in, check UTF-8, and count and step over UTF-8
 * characters.
 *
 * Encodings are named by symbols: "utf-8", "utf-16" (big-endian),
 * "utf-16be", "utf-16le", "iso-8859-1", "us-ascii", "macroman", "ms-ansi"
 * and "shift_jis".  Every converted block is a new memory block that the
 * caller frees with sysmem_freeptr.
 */
#ifndef ZAM_CHARSET_H
#define ZAM_CHARSET_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* A converter from one named encoding to another: an object of the "nobox"
 * class "charset_converter", freed with object_free. */
typedef struct _charset_converter t_charset_converter;

/* sym when it names one of the encodings above, else null. */
ZAM_EXPORT t_symbol *charset_encoding_checkvalid(t_symbol *sym);

/* A new converter, or null after posting why (an unknown or missing
 * encoding name, or a pair the converter refuses). */
ZAM_EXPORT t_charset_converter *charset_converter_new(t_symbol *from, t_symbol *to);
/* Converts len bytes of text (a zero byte is converted like any other) into
 * a new block of *outlen bytes, not terminated.  0 on success; -1 for a
 * missing or zero argument, a converter without encodings or a text that
 * does not convert (nothing is returned then); -4 when memory runs out.
 * The class's "convert" message calls this. */
ZAM_EXPORT t_zam_err charset_converter_convert(t_charset_converter *x, const char *text, t_atom_long len,
                                               char **out, t_atom_long *outlen);

/* Converts len bytes from one encoding to another through a temporary
 * converter.  *out (and *outlen, which may be null) are cleared first; on
 * success the new block always ends in a zero byte, counted in *outlen. */
ZAM_EXPORT t_zam_err charset_convert(t_symbol *from, const char *text, t_atom_long len, t_symbol *to, char **out,
                                     t_atom_long *outlen);

/* Mac Roman to UTF-8 and back through two converters kept for the whole
 * run (main thread).  len <= 0: the text is zero-terminated and its
 * terminator is converted too.  A new block, or null on failure; *outlen
 * (optional) receives its size. */
ZAM_EXPORT char *charset_macromantoutf8(const char *text, t_atom_long len, t_atom_long *outlen);
ZAM_EXPORT char *charset_utf8tomacroman(const char *text, t_atom_long len, t_atom_long *outlen);
/* sym itself when its name is plain ASCII, else the symbol of the
 * converted name.  utf8tomacroman also keeps sym when its name is not valid
 * UTF-8 or does not convert. */
ZAM_EXPORT t_symbol *charset_macromantoutf8_sym(t_symbol *sym);
ZAM_EXPORT t_symbol *charset_utf8tomacroman_sym(t_symbol *sym);

/* 1 when the text is valid UTF-8, else 0 (0 for a null text, which leaves
 * *ascii unwritten).  len > 0: exactly len bytes, a zero byte allowed only
 * as the last one; len <= 0: up to the terminator.  *ascii (optional) is 1
 * when no byte of 128 or above was met before the scan ended. */
ZAM_EXPORT t_atom_long charset_isvalidutf8(const char *text, t_atom_long len, t_atom_long *ascii);
/* The encoding a text is most likely in: "utf-8", "utf-16le", "utf-16be"
 * or "macroman".  *ascii as for charset_isvalidutf8. */
ZAM_EXPORT t_symbol *charset_whichencoding(const char *text, t_atom_long len, t_atom_long *ascii);

/* A new zero-terminated UTF-16 text in the machine's byte order from a
 * zero-terminated UTF-8 text; *len (optional) receives its length in code
 * units.  Bytes of 128 or above in text that is not UTF-8 become "*". */
ZAM_EXPORT unsigned short *charset_utf8tounicode(const char *text, t_atom_long *len);
ZAM_EXPORT unsigned short *UTF8ToUnicode(const char *text, t_atom_long *len);
/* A new zero-terminated UTF-8 text from n UTF-16 code units (n <= 0: up to
 * the first zero unit); *len (optional) receives the number of code units
 * converted.  Null when memory runs out. */
ZAM_EXPORT char *charset_unicodetoutf8(const unsigned short *units, t_atom_long n, t_atom_long *len);
ZAM_EXPORT char *UnicodeToUTF8(const unsigned short *units, t_atom_long n, t_atom_long *len);

/* The number of characters of a zero-terminated UTF-8 text; *bytes
 * (optional) receives its length in bytes. */
ZAM_EXPORT t_atom_long charset_utf8_count(const char *text, t_atom_long *bytes);
/* text moved by n characters: forward for n >= 0 (never past the
 * terminator), backward for n < 0 (the caller keeps within the text).
 * *bytes (optional) receives the signed number of bytes moved.  Null for a
 * null text. */
ZAM_EXPORT char *charset_utf8_offset(char *text, t_atom_long n, t_atom_long *bytes);

/* Start-up: registers the converter class and interns the encoding
 * names. */
ZAM_EXPORT void charset_init(void);

ZAM_EXTERN_C_END
#endif
