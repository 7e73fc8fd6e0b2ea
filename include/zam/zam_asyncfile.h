/*
 * The asynchronous file thread: one background thread that carries out
 * reads, writes, length queries, length changes and closes on file handles
 * in the order they were asked for, so that streaming plug-ins never block
 * the scheduler or the main thread on the disk.
 *
 * A request record stays valid until the request is done.  A request with
 * ASYNCFILE_FLAG_WAIT returns when it is done (the caller blocks: not on the
 * scheduler's thread, and never from a completion callback, which runs on
 * the file thread: such a wait is refused with -1).  Without the flag,
 * completion is learnt through the callback or the record's counts and
 * result.  Closing a file waits until every request queued on it is done.
 */
#ifndef ZAM_ASYNCFILE_H
#define ZAM_ASYNCFILE_H
#include "zam_types.h"
#include "zam_filehandle.h"
ZAM_EXTERN_C_BEGIN

/* An open asynchronous file. */
typedef struct _asyncfile {
    t_filehandle fh;       /* null once a close succeeded */
    t_int32 value;         /* the caller's value */
    t_int32 permission;    /* PATH_READ_PERM, PATH_WRITE_PERM or PATH_RW_PERM */
} t_asyncfile;

struct _asyncfile_params;
typedef void (*asyncfile_callback)(struct _asyncfile_params *request);

enum {
    ASYNCFILE_READ = 1,
    ASYNCFILE_WRITE = 2,
    ASYNCFILE_CLOSE = 3,
    ASYNCFILE_GETEOF = 4,
    ASYNCFILE_SETEOF = 5,
    ASYNCFILE_QUIT = 0x74
};
enum { ASYNCFILE_FLAG_WAIT = 0x1 };

/* A request.  The field order is fixed: plug-ins allocate and fill it. */
typedef struct _asyncfile_params {
    t_asyncfile *file;
    t_int32 request;           /* ASYNCFILE_READ ... */
    t_int32 flags;             /* ASYNCFILE_FLAG_WAIT */
    t_uint32 requestcount;     /* bytes asked; becomes the count transferred */
    t_uint32 actualcount;      /* the count transferred */
    char *buffer;
    t_uint32 position;         /* from the file's start; the length for get/set length */
    t_ptr_int reserved1;       /* free for the caller */
    asyncfile_callback callback; /* called on the file thread when done (may be null) */
    t_ptr_int reserved2;       /* free for the caller */
    t_int32 result;            /* 0 or the file error; -1 when not carried out */
} t_asyncfile_params;

/* Opens a file: permission 2 or 3 creates it (with the type) when missing
 * and opens it read-write, 1 opens it for reading.  Answers the open's
 * result; *file is null on failure. */
ZAM_EXPORT t_zam_err asyncfile_create(const char *name, short path, t_int32 permission, t_uint32 type,
                                      t_asyncfile **file, t_int32 value);
/* Queue a request: 0 when queued (done, with the wait flag), -1 when
 * refused (null request, queue full, shutting down, file closing). */
ZAM_EXPORT t_zam_err asyncfile_read(t_asyncfile_params *request);
ZAM_EXPORT t_zam_err asyncfile_write(t_asyncfile_params *request);
ZAM_EXPORT t_zam_err asyncfile_geteof(t_asyncfile *file, t_uint32 *length);
ZAM_EXPORT t_zam_err asyncfile_seteof(t_asyncfile *file, t_uint32 length);
/* Closes the handle (after every request queued on the file) and frees the
 * record; 0. */
ZAM_EXPORT t_zam_err asyncfile_close(t_asyncfile *file);

ZAM_EXPORT t_asyncfile_params *asyncfile_params_new(void);
ZAM_EXPORT void asyncfile_params_default(t_asyncfile_params *request);
ZAM_EXPORT void asyncfile_params_free(t_asyncfile_params *request);
ZAM_EXPORT asyncfile_callback asyncfile_callback_new(asyncfile_callback fn);
ZAM_EXPORT void asyncfile_callback_free(asyncfile_callback fn);

ZAM_EXTERN_C_END
#endif
