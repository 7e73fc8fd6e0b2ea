/*
 * Inter-process services: named semaphores, named shared-memory segments,
 * launching a program and following its process, and a process watcher
 * that calls back once when a process has ended.
 *
 * Names of semaphores and segments are private to the user: the name given
 * is mapped to a system name that also carries the user's ID, so that two
 * processes of one user that pass the same name meet, and a process of
 * another user cannot open, replace or take over the object.  Objects are
 * created with mode 0600 and exclusive creation (a stale object of the same
 * user is removed first).  A name may not contain '/' after an optional
 * leading one.
 *
 * Results: 0 or -1 as stated; nothing is posted.
 */
#ifndef ZAM_IPC_H
#define ZAM_IPC_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef void *t_syssem;
typedef struct _sysshmem *t_sysshmem;

/* ---- Semaphores. ---- */

/* Replaces a semaphore of that name (of this user) by a new one. */
ZAM_EXPORT t_zam_err syssem_create(t_syssem *sem, const char *name, t_atom_long flags, t_atom_long value);
/* Opens an existing semaphore; -1 when there is none of that name. */
ZAM_EXPORT t_zam_err syssem_open(t_syssem *sem, const char *name, t_atom_long flags);
/* 0 for a null semaphore. */
ZAM_EXPORT t_zam_err syssem_close(t_syssem sem);
ZAM_EXPORT t_zam_err syssem_wait(t_syssem sem);
/* -1 when it would block. */
ZAM_EXPORT t_zam_err syssem_trywait(t_syssem sem);
ZAM_EXPORT t_zam_err syssem_post(t_syssem sem);

/* ---- Shared memory. ---- */

enum { SYSSHMEM_FLAGS_READONLY = 0x1 };

/* size > 0 replaces a segment of that name by a new one of that size; size
 * 0 opens an existing one.  The whole segment is mapped shared, read-only
 * with SYSSHMEM_FLAGS_READONLY. */
ZAM_EXPORT t_zam_err sysshmem_alloc(t_sysshmem *handle, const char *name, t_atom_long size, t_atom_long flags);
ZAM_EXPORT t_zam_err sysshmem_open(t_sysshmem *handle, const char *name, t_atom_long flags);
/* Unmaps and frees the handle; -1 for null or a failed unmap or close. */
ZAM_EXPORT t_zam_err sysshmem_close(t_sysshmem handle);
ZAM_EXPORT t_atom_long sysshmem_getsize(t_sysshmem handle);
ZAM_EXPORT void *sysshmem_getptr(t_sysshmem handle);

/* ---- Processes. ---- */

/* Starts the program at the path with one argument (none when the text is
 * null or empty), without a shell; the process ID, 0 on failure. */
ZAM_EXPORT t_atom_long sysprocess_launch(const char *path, const char *argument);
/* 1 while the process runs, else 0 (a launched process that has ended is
 * reaped). */
ZAM_EXPORT t_atom_long sysprocess_isrunning(t_atom_long pid);
/* 0 when the process exists (windows are the window manager's), else -1. */
ZAM_EXPORT t_zam_err sysprocess_activate(t_atom_long pid);
ZAM_EXPORT t_atom_long sysprocess_getcurrentid(void);
/* The path of the process's program, cut before a "/Contents" folder, in a
 * new block (sysmem_freeptr); -1 when unknown. */
ZAM_EXPORT t_zam_err sysprocess_getpath(t_atom_long pid, char **path);
/* The first process whose program is the file at the path, or 0. */
ZAM_EXPORT t_atom_long sysprocess_getid(const char *path);

/* A "sysprocesswatcher" object: calls callback(arg) once, on its own
 * thread, when the process has ended (at once when there is no such
 * process).  Freeing it (object_free) stops it without calling back. */
ZAM_EXPORT t_object *sysprocesswatcher_new(t_atom_long pid, method callback, void *arg);

ZAM_EXTERN_C_END
#endif
