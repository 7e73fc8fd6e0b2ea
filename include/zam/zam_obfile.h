/*
 * "obfile": a "nobox" object that wraps one file handle so that a file is
 * opened, positioned, read and written entirely by messages and attributes:
 * bytes, characters, strings, lines, 16- and 32-bit integers and 32- and
 * 64-bit floats in the byte order of its "byteorder" attribute.
 *
 * Made with object_new_typed(gensym("nobox"), gensym("obfile"), ...) and
 * the arguments [file name] [access: read, write, readwrite] [file types...];
 * it tries to open the file at once.  Messages are typed and answer through
 * the return atom (object_method_typed): reads answer an atom array (or a
 * symbol), writes the number of values written.
 */
#ifndef ZAM_OBFILE_H
#define ZAM_OBFILE_H
#include "zam_types.h"
#include "zam_filetype.h"
ZAM_EXTERN_C_BEGIN

enum { OBFILE_MAX_TYPES = 128 };

/* Made with the kernel's service classes at start-up. */
ZAM_EXPORT void obfile_init(void);

/* A four-character code from the first four characters of a symbol,
 * padded with spaces; the empty symbol (or null) is 'TEXT'. */
ZAM_EXPORT t_fourcc sym2type(t_symbol *s);
/* The four characters of a code as a symbol, the first from the high byte. */
ZAM_EXPORT t_symbol *type2sym(t_fourcc type);
/* The first byte of a symbol's text; 0 for null. */
ZAM_EXPORT unsigned char symchar2byte(t_symbol *s);
/* The one-character symbol of a byte (byte 0: the empty symbol). */
ZAM_EXPORT t_symbol *byte2symchar(unsigned char c);
/* The object's type list as codes into types (OBFILE_MAX_TYPES); answers
 * the count. */
ZAM_EXPORT short obfile_typelistconvert(t_object *x, t_fourcc *types);

ZAM_EXTERN_C_END
#endif
