/*
 * Memory blocks, handles and small-block heaps.
 *
 * Every block handed out by sysmem_newptr or getbytes carries a 16-byte
 * header (size, kind 'SMAL' or 'LARG', the mark 'GOOD' while allocated), so
 * that bad and double frees are refused with a message on the standard
 * output.  Blocks under 32,752 bytes come from the small-block heaps once
 * utils_init has run.  Handles are resizable blocks: a handle points at the
 * pointer to its contents.
 */
#ifndef ZAM_SYSMEM_H
#define ZAM_SYSMEM_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef char **t_handle;

/* The kernel's low-memory flag (set when a heap cannot prepare a slab) and
 * its debug switch. */
ZAM_EXPORT extern short g_zam_memislow;
ZAM_EXPORT extern short g_zam_debug;

/* Pointers. */
ZAM_EXPORT void *sysmem_newptr(t_ptr_size size);
ZAM_EXPORT void *sysmem_newptrclear(t_ptr_size size);
ZAM_EXPORT void *sysmem_resizeptr(void *ptr, t_ptr_size newsize);
ZAM_EXPORT void *sysmem_resizeptrclear(void *ptr, t_ptr_size newsize);
ZAM_EXPORT t_ptr_size sysmem_ptrsize(void *ptr);
ZAM_EXPORT void sysmem_freeptr(void *ptr);
ZAM_EXPORT void sysmem_copyptr(const void *src, void *dst, t_ptr_int bytes);

/* Small blocks: getbytes blocks carry the header, getbytes16 blocks (16-byte
 * aligned) do not and are freed with the size they were allocated with. */
ZAM_EXPORT char *getbytes(short size);
ZAM_EXPORT void freebytes(void *ptr, short size);
ZAM_EXPORT void dofreebytes(void *ptr, t_ptr_size size);
ZAM_EXPORT char *getbytes16(short size);
ZAM_EXPORT void freebytes16(char *ptr, short size);

/* Calls the class's free function with the memory, when it has one, then
 * frees the memory. */
ZAM_EXPORT void freeraw(void *ptr, t_class *holder);

/* Handles. */
ZAM_EXPORT t_handle sysmem_newhandle(t_ptr_size size);
ZAM_EXPORT t_handle sysmem_newhandleclear(t_ptr_size size);
ZAM_EXPORT t_zam_err sysmem_resizehandle(t_handle handle, t_ptr_size newsize);
ZAM_EXPORT t_ptr_size sysmem_handlesize(t_handle handle);
ZAM_EXPORT void sysmem_freehandle(t_handle handle);
ZAM_EXPORT t_zam_err sysmem_hlock(t_handle handle);
ZAM_EXPORT t_zam_err sysmem_hunlock(t_handle handle);
/* Locks (lock non-zero) or unlocks; non-zero when the handle was locked. */
ZAM_EXPORT short sysmem_lockhandle(t_handle handle, short lock);
ZAM_EXPORT t_zam_err sysmem_ptrandhand(const void *ptr, t_handle handle, t_ptr_int bytes);
ZAM_EXPORT t_zam_err sysmem_appendtextptrtohand(const char *text, t_handle handle);
ZAM_EXPORT t_zam_err sysmem_ptrbeforehand(const void *ptr, t_handle handle, t_ptr_int bytes);
ZAM_EXPORT t_zam_err sysmem_nullterminatehandle(t_handle handle);
ZAM_EXPORT t_handle newhandle(t_ptr_size size);
ZAM_EXPORT void disposhandle(t_handle handle);
/* 1 when the resize failed, else 0. */
ZAM_EXPORT short growhandle(t_handle handle, t_ptr_size size);

/* Handle error codes. */
enum { SYSMEM_ERR_MEMFULL = -108, SYSMEM_ERR_NILHANDLE = -109 };

/* Start-up, shutdown and the main-thread refill of the heaps. */
ZAM_EXPORT void utils_init(void);
ZAM_EXPORT void utils_free(void);
ZAM_EXPORT void utils_poll(void);

/* Bytes waiting in the free lists of both heaps; the allocation counters
 * of the memory report. */
ZAM_EXPORT t_ptr_int freelist_total(void);
ZAM_EXPORT void utils_report(void);
ZAM_EXPORT void utils_resetcount(void);

ZAM_EXTERN_C_END
#endif
