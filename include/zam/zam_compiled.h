/*
 * Compiled patchers (file type 'zamb'): a four-byte header (the
 * little-endian value 2) followed by one tagged record per atom.  A tag
 * byte's high nibble is the kind and its low nibble a size or a small
 * value:
 *
 *   0x1n long of n bytes (1: 0 to 255 unsigned, 2: signed 16 bits, 4)
 *   0x5v long v (0 to 15)          0x24 float (its 32 bits)
 *   0x3n symbol, index of n bytes  0x7v symbol with index v
 *   0xDn dollar symbol, n bytes    0x9v dollar symbol with index v
 *   0xA0 semicolon   0xB0 comma    0xCv dollar atom v
 *
 * Multi-byte values are little-endian.  Symbols and dollar symbols share
 * one numbering from 0 in order of first appearance; the record that
 * brings a new index is followed by the name's bytes and a zero byte.
 *
 * Reading and writing each keep one process-wide state: one file is read
 * and one written at a time, on the main thread.
 */
#ifndef ZAM_COMPILED_H
#define ZAM_COMPILED_H
#include "zam_types.h"
#include "zam_sysmem.h"
#include "zam_toolfile.h"
ZAM_EXTERN_C_BEGIN

/* ---- Writing. ---- */

/* Starts writing the file name in the folder path (through a temporary
 * file that replaces it on closing).  0, or 1 after posting.  compiled 0
 * is refused: this format has no text form. */
ZAM_EXPORT short bf_opentowrite(const char *name, short path, short compiled);
/* Starts writing into the handle, which is emptied first.  0, or 1 when
 * the handle cannot take the data. */
ZAM_EXPORT short bf_writetohandle(t_handle h);
/* Writes one atom's record. */
ZAM_EXPORT void bf_putatom(const t_atom *a);
/* Ends writing: 0, or the error that kept the data from its file. */
ZAM_EXPORT t_zam_err bf_closewrite(void);

/* ---- Reading. ---- */

/* Reads the header from tf and accepts the value 2 only; on acceptance tf
 * becomes the current reader (bf_closeread frees it).  0, or 1 (tf is then
 * still the caller's). */
ZAM_EXPORT short bf_openfromtoolfile(t_toolfile *tf, short compiled);
/* Opens the file and calls bf_openfromtoolfile.  0 or 1. */
ZAM_EXPORT short bf_opentoread(const char *name, short path, short compiled);
/* 0 with the next atom, or -1 with type 0 at the end of the data or on a
 * damaged record. */
ZAM_EXPORT short bf_getatom(t_atom *a);
/* Frees the current reader's tool file and name table. */
ZAM_EXPORT void bf_closeread(void);

/* An open tool file at the file's start, *isnew 1 unless the fourth byte
 * is 1 (the older layout); null after posting. */
ZAM_EXPORT t_toolfile *bf_chktype(const char *name, short path, short *isnew);
/* The same test through a plain file handle: 0, or 1 after posting. */
ZAM_EXPORT short bf_newformat(const char *name, short path, short *isnew);
/* The same test on the first four bytes of a handle; returns *isnew. */
ZAM_EXPORT short bin_chktype(t_handle h, short *isnew);

/* Loads a compiled file: a table file becomes a table, any other file's
 * messages are evaluated (argc and argv as eval takes them: argv[0] is $0,
 * argv[1] to argv[argc] the dollar arguments).  The object made, or null. */
ZAM_EXPORT void *bf_fastload(const char *name, short path, short compiled, short argc, t_atom *argv);
/* The same from a file image of size bytes held in h, which is consumed;
 * no table test and no name conversion. */
ZAM_EXPORT void *bf_singlefast(t_handle h, t_atom_long size, short argc, t_atom *argv);
/* Reads the rest of the current reader's atoms as longs into a new handle
 * of 32-bit values, *count their number; *name is the file name for the
 * messages.  0, or 1 when memory is short. */
ZAM_EXPORT short bf_makehandle(t_handle *h, t_atom_long *count, const char **name);

ZAM_EXTERN_C_END
#endif
