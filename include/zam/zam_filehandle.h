/*
 * File handles: one record and one set of read, write, position and length
 * operations over a disk file, a window into a larger disk file (an entry of
 * a collective), or a block of memory treated as a file.
 *
 * Positions, lengths and counts are 32-bit byte counts.  Position modes:
 * SYSFILE_FROMSTART, SYSFILE_FROMEOF, SYSFILE_FROMMARK.  Results are 0, a
 * PATH_ERR_ code (PATH_ERR_EOF at the end of a file), or -1 for refused
 * operations.
 */
#ifndef ZAM_FILEHANDLE_H
#define ZAM_FILEHANDLE_H
#include "zam_types.h"
#include "zam_sysmem.h"
ZAM_EXTERN_C_BEGIN

typedef struct _filestruct *t_filehandle;

/* Handle flags. */
enum {
    SYSFILE_WINDOW = 0x1,        /* reads are limited to a window of another file */
    SYSFILE_RESOURCEDATA = 0x4,  /* the data is a resource handle */
    SYSFILE_RESOURCEFILE = 0x8,  /* the fork is a resource file */
    SYSFILE_PLACEHOLDER = 0x10,  /* no fork to close */
    SYSFILE_EXTERNAL = 0x20,     /* memory not owned: not freed on close */
    SYSFILE_POINTER = 0x40,      /* the data is a pointer block, not a handle */
    SYSFILE_WRITABLE = 0x80,     /* memory writable */
    SYSFILE_GROWABLE = 0x100,    /* memory growable */
    SYSFILE_OWNED = 0x200,       /* memory freed on close even with SYSFILE_EXTERNAL */
    SYSFILE_NEVERFREE = 0x400    /* memory never freed */
};

/* Position modes. */
enum { SYSFILE_ATMARK = 0, SYSFILE_FROMSTART = 1, SYSFILE_FROMEOF = 2, SYSFILE_FROMMARK = 3 };

/* Text flags: the line break to use (the first set bit wins), and on
 * reading no conversion to UTF-8 and a terminating NUL. */
enum {
    TEXT_LB_NATIVE = 0x1, /* "\n" */
    TEXT_LB_MAC = 0x2,    /* "\r" */
    TEXT_LB_PC = 0x4,     /* "\r\n" */
    TEXT_LB_UNIX = 0x8,   /* "\n" */
    TEXT_ENCODING_USE_FILE = 0x100,
    TEXT_NULL_TERMINATE = 0x200
};

/* Permissions of path_opensysfile. */
enum { PATH_READ_PERM = 1, PATH_WRITE_PERM = 2, PATH_RW_PERM = 3 };

/* Opens a file of a folder (path 0 or negative) or an entry of a collective
 * (positive path); the handle is null on failure. */
ZAM_EXPORT t_zam_err path_opensysfile(const char *name, short path, t_filehandle *fh, short perm);
/* Creates the file when missing and opens it read-write.  With path 0 (or
 * the default folder's ID) the name may be the path name of a file that
 * does not exist yet. */
ZAM_EXPORT t_zam_err path_createsysfile(const char *name, short path, t_uint32 type, t_filehandle *fh);
/* A memory file over a handle (flags plus SYSFILE_EXTERNAL). */
ZAM_EXPORT t_zam_err sysfile_openhandle(t_handle h, t_atom_long flags, t_filehandle *fh);
/* A memory file over a pointer block of size bytes (flags plus
 * SYSFILE_POINTER; SYSFILE_GROWABLE is refused). */
ZAM_EXPORT t_zam_err sysfile_openptrsize(char *p, t_uint32 size, t_atom_long flags, t_filehandle *fh);

ZAM_EXPORT t_zam_err sysfile_read(t_filehandle fh, t_uint32 *count, void *bytes);
ZAM_EXPORT t_zam_err sysfile_write(t_filehandle fh, t_uint32 *count, const void *bytes);
ZAM_EXPORT t_zam_err sysfile_readnocache(t_filehandle fh, t_uint32 *count, void *bytes);
ZAM_EXPORT t_zam_err sysfile_writenocache(t_filehandle fh, t_uint32 *count, const void *bytes);
ZAM_EXPORT t_zam_err sysfile_geteof(t_filehandle fh, t_uint32 *length);
ZAM_EXPORT t_zam_err sysfile_seteof(t_filehandle fh, t_uint32 length);
ZAM_EXPORT t_zam_err sysfile_getpos(t_filehandle fh, t_uint32 *pos);
ZAM_EXPORT t_zam_err sysfile_setpos(t_filehandle fh, t_atom_long mode, t_atom_long offset);
/* Positions counted from the start of the underlying file or memory. */
ZAM_EXPORT t_zam_err sysfile_getrawpos(t_filehandle fh, t_uint32 *pos);
ZAM_EXPORT t_zam_err sysfile_setrawpos(t_filehandle fh, t_atom_long mode, t_atom_long offset);
/* Turns the handle into a window of length bytes at offset. */
ZAM_EXPORT t_zam_err sysfile_subfile(t_filehandle fh, t_uint32 offset, t_uint32 length);
/* The whole file in a new pointer block or handle. */
ZAM_EXPORT t_zam_err sysfile_readtoptr(t_filehandle fh, char **p);
ZAM_EXPORT t_zam_err sysfile_readtohandle(t_filehandle fh, t_handle *h);
/* Copies count bytes (0: up to the source's end) from the source's position
 * to the destination's, then ends the destination there. */
ZAM_EXPORT t_zam_err sysfile_spoolcopy(t_filehandle from, t_filehandle to, t_uint32 count);
/* Text files, with line-break conversion and, on reading, conversion to
 * UTF-8. */
ZAM_EXPORT t_zam_err sysfile_readtextfile(t_filehandle fh, t_handle h, t_uint32 limit, t_atom_long flags);
ZAM_EXPORT t_zam_err sysfile_writetextfile(t_filehandle fh, t_handle h, t_atom_long flags);
/* The object told "fclose" when the handle is closed. */
ZAM_EXPORT t_zam_err sysfile_setobject(t_filehandle fh, t_object *owner);
ZAM_EXPORT t_zam_err sysfile_close(t_filehandle fh);
/* The file name and folder of an open disk handle. */
ZAM_EXPORT short path_infoforopensysfile(t_filehandle fh, char *name, short *path);

ZAM_EXTERN_C_END
#endif
