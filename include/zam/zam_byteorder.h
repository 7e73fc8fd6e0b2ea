/*
 * Byte-order routines: reversing 2, 4 or 8 bytes, and reading floats whose
 * bytes are stored in the other order.  The processor is little-endian.
 */
#ifndef ZAM_BYTEORDER_H
#define ZAM_BYTEORDER_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The float whose four bytes are those of bits reversed. */
ZAM_EXPORT t_atom_float swapf32(t_uint32 bits);
/* The double whose eight bytes (low word first) are reversed. */
ZAM_EXPORT double swapf64(t_uint32 low, t_uint32 high);
/* Reverse in place; answer the pointer. */
ZAM_EXPORT void *swap_pointer_16(void *p);
ZAM_EXPORT void *swap_pointer_32(void *p);
ZAM_EXPORT void *swap_pointer_64(void *p);
/* Write the reversed bytes of src to dst. */
ZAM_EXPORT void swap_pointer_16_copy(const void *src, void *dst);
ZAM_EXPORT void swap_pointer_32_copy(const void *src, void *dst);
ZAM_EXPORT void swap_pointer_64_copy(const void *src, void *dst);
/* Read 4 or 8 bytes in reversed order as a float. */
ZAM_EXPORT t_atom_float swap_pointer_32_to_float32(const void *p);
ZAM_EXPORT double swap_pointer_64_to_float64(const void *p);

ZAM_EXTERN_C_END
#endif
