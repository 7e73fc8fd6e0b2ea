// Counts every heap allocation a thread makes: a benchmark program that
// includes this header (once) replaces malloc, calloc and realloc with
// counting wrappers around the C library's own.  heap_allocs_thisthread()
// is the count so far.
#pragma once

#include <cstddef>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

namespace {
thread_local unsigned long t_heap_allocs = 0;
inline unsigned long heap_allocs_thisthread() { return t_heap_allocs; }
} // namespace

extern "C" void *malloc(size_t n) {
    t_heap_allocs++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    t_heap_allocs++;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
    t_heap_allocs++;
    return __libc_realloc(p, n);
}
