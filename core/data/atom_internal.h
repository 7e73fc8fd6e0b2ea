// Kernel-private helpers shared by the atom files.
#pragma once

#include "zam/zam_types.h"

#include <cstdarg>

// A symbol's name, "<unknown>" for a null symbol.
const char *zam_atom_symname(const t_symbol *s);
// The class name of an object carrying the object-header magic word; null
// for a null object or one without the magic word.
t_symbol *zam_atom_classname(const t_object *o);
// The class name's text, "NULL" for a null object, "<nogood_object>" for an
// object without the magic word.
const char *zam_atom_objname(const t_object *o);
// True when an output pair names a caller's array (count non-zero and
// pointer non-null); the count is then its capacity.
bool zam_atom_caller_array(const t_atom_long *ac, t_atom *const *av);
// A new block of n atoms (null when n is not positive or memory is short).
t_atom *zam_atom_newarray(t_atom_long n);
// atom_setformat with its arguments in a va_list.
extern "C" t_zam_err zam_atom_vsetformat(t_atom_long *ac, t_atom **av, const char *fmt, va_list ap);

// ---- Calls into message buffers, objects and string objects
// (core/data/atom_links.cpp).  Each gives an empty answer while its callee is
// not part of the kernel. ----

// Atom count of a message buffer (0 for null).
t_atom_long zam_atom_binbuf_countatoms(void *b);
// The next atom of a message buffer at the position pair; false at the end.
bool zam_atom_binbuf_getatom(void *b, t_atom_long *typeindex, t_atom_long *valueoffset, t_atom *a);
// The object's value into an output pair; -1 when it has none.
t_zam_err zam_atom_getvalueof(void *obj, t_atom_long *ac, t_atom **av);
// An attribute's value into an output pair; -1 when it cannot be read.
t_zam_err zam_atom_attr_getvalueof(void *obj, t_symbol *name, t_atom_long *ac, t_atom **av);
// Sends "getvaluetext" to a live object; true when it answered a text
// (a block the caller frees with sysmem_freeptr).
bool zam_atom_getvaluetext(t_object *obj, t_atom_long *size, char **text);
// The patcher an object was made in ("#P" of its object record), or null.
t_object *zam_atom_patcher_of(t_object *obj);
// The text of a "string" object (null when it has none).
const char *zam_atom_string_text(t_object *s);
// A new "string" object holding a copy of text, or null.
t_object *zam_atom_string_new(const char *text);

// ---- The text-to-atom tokenizer (core/data/atom_lex.cpp). ----

// Size of the token scratch buffer: a token holds at most 32,767 bytes.
constexpr size_t kZamAtomTokenSize = 32768;
// Reads the next atom of text[*pos, len) into *out using the scratch buffer
// `token` of kZamAtomTokenSize bytes; advances *pos.  False at the end.
bool zam_atom_lex_next(char *token, const char *text, size_t *pos, size_t len, t_atom *out);
// The atom an unquoted token stands for: "$n" and "$n..." (when the token
// began with "$"), a decimal or "0x" long (saturated at 32 bits), a float,
// else a symbol.  Shared by both lexers.
void zam_atom_classify_token(const char *token, bool began_with_dollar, t_atom *out);
// True when the text would read back as a number (long, hexadecimal, float).
bool zam_atom_token_is_number(const char *token);
