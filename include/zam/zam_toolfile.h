/*
 * Buffered tool files: a small byte reader or writer over a file handle or
 * a memory handle, handing out one byte at a time from a 512-byte buffer so
 * that format readers can work byte by byte without a system call per
 * byte.
 *
 * A tool file is an object of the old-style class "toolfile"; it is freed
 * with freeobject, which flushes a writer, closes the file of a file tool
 * file and gives a memory reader's handle its earlier lock state back.
 * Memory handles are never freed by the tool file, except the one that
 * toolfile_burp makes, which toolfile_freedata frees.
 *
 * Reads report the end by -1 or a short count and never post.  A tool file
 * belongs to one thread; nothing here locks.
 */
#ifndef ZAM_TOOLFILE_H
#define ZAM_TOOLFILE_H
#include "zam_types.h"
#include "zam_sysmem.h"
#include "zam_filehandle.h"
ZAM_EXTERN_C_BEGIN

typedef struct _toolfile t_toolfile;

/* Bytes buffered between file reads or writes. */
#define TOOLFILE_BUFSIZE 512

/* type non-zero: creates the file of that type when missing, empties it and
 * makes a writer; type 0: opens the file for reading.  Null when the file
 * cannot be created or opened. */
ZAM_EXPORT t_toolfile *toolfile_new(const char *name, short path, t_uint32 type);
/* A reader over the first size bytes of the handle (at most what it
 * holds); the handle is locked while in use. */
ZAM_EXPORT t_toolfile *toolfile_fromhandle(t_handle h, t_atom_long size);
/* A writer appending to the handle, which is emptied first. */
ZAM_EXPORT t_toolfile *toolfile_tohandle(t_handle h);
/* The class's free function (freeobject calls it). */
ZAM_EXPORT void toolfile_free(t_toolfile *tf);

/* The next byte (0 to 255), or -1 at the end. */
ZAM_EXPORT t_atom_long toolfile_getc(t_toolfile *tf);
/* Up to n bytes; the number read. */
ZAM_EXPORT t_atom_long toolfile_fread(t_toolfile *tf, void *buffer, t_atom_long n);
/* n 32-bit or 16-bit integers stored big-endian or little-endian, in native
 * order; the number of whole integers read. */
ZAM_EXPORT t_atom_long toolfile_longfrombigendian(t_toolfile *tf, t_int32 *buffer, t_atom_long n);
ZAM_EXPORT t_atom_long toolfile_shortfrombigendian(t_toolfile *tf, t_int16 *buffer, t_atom_long n);
ZAM_EXPORT t_atom_long toolfile_longfromlittleendian(t_toolfile *tf, t_int32 *buffer, t_atom_long n);
ZAM_EXPORT t_atom_long toolfile_shortfromlittleendian(t_toolfile *tf, t_int16 *buffer, t_atom_long n);

/* 0, or -1 when the byte could not be written (the error is kept for
 * toolfile_error). */
ZAM_EXPORT short toolfile_putc(t_toolfile *tf, t_atom_long byte);
/* The number of bytes written (stops at the first failure). */
ZAM_EXPORT t_atom_long toolfile_fwrite(t_toolfile *tf, const void *buffer, t_atom_long n);
/* Writers: hands the buffered bytes to the file or the handle (a failure
 * is kept for toolfile_error). */
ZAM_EXPORT void toolfile_flush(t_toolfile *tf);

/* Flushes a writer and moves to the absolute byte position; clears the end
 * state.  0, or an error (a memory writer only appends). */
ZAM_EXPORT t_zam_err toolfile_seek(t_toolfile *tf, t_atom_long position);
/* The logical byte position. */
ZAM_EXPORT t_atom_long toolfile_tell(t_toolfile *tf);
/* The size of the data: the memory read or written, or the file's length. */
ZAM_EXPORT t_atom_long toolfile_length(t_toolfile *tf);
/* The error of the last failed write, 0 when none. */
ZAM_EXPORT short toolfile_error(t_toolfile *tf);

/* Reads the rest of a file reader into a new locked handle, closes the
 * file and goes on as a memory reader over the handle, positioned at its
 * start.  The end of the data, or null (the tool file unchanged) when the
 * data cannot be read. */
ZAM_EXPORT char *toolfile_burp(t_toolfile *tf);
/* Unlocks and frees the handle made by toolfile_burp; later reads end. */
ZAM_EXPORT void toolfile_freedata(t_toolfile *tf);
/* Records the format version of a compiled file being read: 0 for versions
 * 2 and 3, 1 for any other. */
ZAM_EXPORT short toolfile_check(t_toolfile *tf, t_atom_long version);

ZAM_EXTERN_C_END
#endif
