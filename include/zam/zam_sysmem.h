/* Memory blocks, handles and small-block heaps. */
#ifndef ZAM_SYSMEM_H
#define ZAM_SYSMEM_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef char **t_handle;

ZAM_EXPORT void *sysmem_newptr(t_ptr_size size);
ZAM_EXPORT void *sysmem_newptrclear(t_ptr_size size);
ZAM_EXPORT void *sysmem_resizeptr(void *ptr, t_ptr_size newsize);
ZAM_EXPORT void *sysmem_resizeptrclear(void *ptr, t_ptr_size newsize);
ZAM_EXPORT t_ptr_size sysmem_ptrsize(void *ptr);
ZAM_EXPORT void sysmem_freeptr(void *ptr);
ZAM_EXPORT void sysmem_copyptr(const void *src, void *dst, t_ptr_int bytes);

ZAM_EXPORT t_handle sysmem_newhandle(t_ptr_size size);
ZAM_EXPORT t_handle sysmem_newhandleclear(t_ptr_size size);
ZAM_EXPORT t_zam_err sysmem_resizehandle(t_handle handle, t_ptr_size newsize);
ZAM_EXPORT t_ptr_size sysmem_handlesize(t_handle handle);
ZAM_EXPORT void sysmem_freehandle(t_handle handle);

ZAM_EXPORT char *getbytes(short size);
ZAM_EXPORT void freebytes(void *ptr, short size);
ZAM_EXPORT char *getbytes16(short size);
ZAM_EXPORT void freebytes16(char *ptr, short size);

/* Start-up, shutdown and the main-thread refill of the heaps. */
ZAM_EXPORT void utils_init(void);
ZAM_EXPORT void utils_free(void);
ZAM_EXPORT void utils_poll(void);

ZAM_EXTERN_C_END
#endif
