// Memory blocks and handles (provisional: plain allocator, replaced by the
// small-block heaps).
#include "zam/zam_sysmem.h"
#include <cstdlib>
#include <cstring>
#include <algorithm>

// Allocates two kinds of memory that must not be mixed. A pointer block has this header just
// before the address the caller gets, so its size is found by stepping back one header. A handle
// is a separate two-word block holding the data pointer and then the size, so the data can move on
// a resize while the handle stays put.
struct BlockHeader { uint64_t size; uint64_t pad; };

extern "C" {
void *sysmem_newptr(t_ptr_size size) {
    if (!size) return nullptr;
    auto *h = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!h) return nullptr;
    h->size = size;
    return h + 1;
}
void *sysmem_newptrclear(t_ptr_size size) {
    void *p = sysmem_newptr(size);
    if (p) std::memset(p, 0, size);
    return p;
}
t_ptr_size sysmem_ptrsize(void *p) { return p ? static_cast<BlockHeader *>(p)[-1].size : 0; }
void sysmem_freeptr(void *p) { if (p) std::free(static_cast<BlockHeader *>(p) - 1); }
// Always moves to a new block and copies the smaller of the two sizes. A null return, from n of 0
// or a failed allocation, leaves p allocated and still the caller's.
void *sysmem_resizeptr(void *p, t_ptr_size n) {
    void *q = sysmem_newptr(n);
    if (!q) return nullptr;
    if (p) { std::memcpy(q, p, std::min<t_ptr_size>(n, sysmem_ptrsize(p))); sysmem_freeptr(p); }
    return q;
}
void *sysmem_resizeptrclear(void *p, t_ptr_size n) {
    // Read before the resize, which frees p. Growing from 10 to 25 bytes clears 15 bytes at offset
    // 10.
    t_ptr_size old = sysmem_ptrsize(p);
    void *q = sysmem_resizeptr(p, n);
    if (q && n > old) std::memset(static_cast<char *>(q) + old, 0, n - old);
    return q;
}
void sysmem_copyptr(const void *src, void *dst, t_ptr_int n) { if (n > 0) std::memmove(dst, src, n); }
t_handle sysmem_newhandle(t_ptr_size size) {
    auto h = static_cast<t_handle>(std::malloc(sizeof(char *) * 2));
    h[0] = static_cast<char *>(std::malloc(size ? size : 1));
    reinterpret_cast<t_ptr_size *>(h)[1] = size;
    return h;
}
t_handle sysmem_newhandleclear(t_ptr_size size) {
    t_handle h = sysmem_newhandle(size);
    std::memset(*h, 0, size);
    return h;
}
t_zam_err sysmem_resizehandle(t_handle h, t_ptr_size n) {
    // Asks for at least one byte, since realloc with 0 may return null, which would read as
    // failure.
    char *p = static_cast<char *>(std::realloc(h[0], n ? n : 1));
    if (!p) return -108;
    h[0] = p;
    reinterpret_cast<t_ptr_size *>(h)[1] = n;
    return 0;
}
t_ptr_size sysmem_handlesize(t_handle h) { return h ? reinterpret_cast<t_ptr_size *>(h)[1] : 0; }
void sysmem_freehandle(t_handle h) { if (h) { std::free(h[0]); std::free(h); } }
char *getbytes(short size) { return size > 0 ? static_cast<char *>(sysmem_newptr(size)) : nullptr; }
void freebytes(void *p, short) { sysmem_freeptr(p); }
// Rounds up to a multiple of 16, so 20 becomes 32. The block has no header, so it must go to
// freebytes16, not freebytes.
char *getbytes16(short size) { return size > 0 ? static_cast<char *>(std::aligned_alloc(16, (size + 15) & ~15)) : nullptr; }
void freebytes16(char *p, short) { std::free(p); }
void utils_init(void) {}
void utils_free(void) {}
void utils_poll(void) {}
}
