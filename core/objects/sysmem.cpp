// Memory blocks, handles and small-block heaps.
//
// Every pointer handed out carries a 16-byte header in front of it:
//   word 0  size asked for (low 32 bits)
//   word 1  kind: 'SMAL' (small-heap block), 'LARG' (system block) or
//           'AREN' (carved from an arena chunk)
//   word 2  'GOOD' while allocated, 0 once freed
//   word 3  high 32 bits of the size (0 for every block under 4 GiB)
// The header lets the free functions refuse pointers they never handed out
// and blocks freed twice.
//
// Small blocks come from two heaps of size-classed free lists over large
// slabs.  The main thread's tick (utils_poll) keeps a spare slab ready in
// each heap, so that an allocation on the timer thread is served from a
// free list, from the current slab or from the spare without calling the
// system allocator.
#include "zam/zam_sysmem.h"
#include "core/runtime/idle_internal.h"
#include "zam/zam_lockout.h"
#include "zam/zam_post.h"
#include "zam/zam_systhread.h"
#include "core/objects/post_internal.h"
#include "core/objects/sysmem_internal.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

short g_zam_memislow = 0;
short g_zam_debug = 0;

namespace {

constexpr uint32_t kSMAL = 0x534D414CU;
constexpr uint32_t kLARG = 0x4C415247U;
constexpr uint32_t kAREN = 0x4152454EU;
constexpr uint32_t kGOOD = 0x474F4F44U;
constexpr t_ptr_size kHeaderSize = 16;
// Sizes from here on are not taken from the small-block heaps.
constexpr t_ptr_size kSmallLimit = 32752;

struct BlockHeader {
    uint32_t size;
    uint32_t kind;
    uint32_t mark;
    uint32_t size_hi;
};
static_assert(sizeof(BlockHeader) == kHeaderSize, "the block header is 16 bytes");
static_assert(alignof(std::max_align_t) >= 16, "system blocks must be 16-byte aligned");

inline BlockHeader *header_of(const void *p) {
    return reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(p)) - kHeaderSize);
}

inline t_ptr_size recorded_size(const BlockHeader *h) {
    return static_cast<t_ptr_size>(h->size) | (static_cast<t_ptr_size>(h->size_hi) << 32);
}

inline void write_header(BlockHeader *h, t_ptr_size size, uint32_t kind) {
    h->size = static_cast<uint32_t>(size);
    h->kind = kind;
    h->mark = kGOOD;
    h->size_hi = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
}

// Every block of ours is at least 8-byte aligned; anything else is not one
// and its header is not read at all.
inline bool plausible(const void *p) { return p && (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

// Takes the 'GOOD' mark away atomically: of two threads freeing one block,
// only one sees the mark.
inline bool take_mark(BlockHeader *h) {
    return __atomic_exchange_n(&h->mark, 0U, __ATOMIC_ACQ_REL) == kGOOD;
}

// A misuse noticed and survived goes to the standard output and to the
// memory-fault listener.
void report_fault(const char *who, const char *what, const void *p) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: trying to %s %lx\n", who, what,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    cpost("%s", text);
    post_memoryfault(text);
}

void report_bad(const char *who, const void *p) { report_fault(who, "free bad ptr", p); }

// --- The system allocator ---------------------------------------------------

thread_local unsigned long t_system_allocs = 0;

void *system_alloc(size_t n) {
    ++t_system_allocs;
    return std::malloc(n);
}

void *system_realloc(void *p, size_t n) {
    ++t_system_allocs;
    return std::realloc(p, n);
}

// A system block with a 'LARG' header; null when the size cannot be had.
void *large_new(t_ptr_size size) {
    // No allocator can give more than PTRDIFF_MAX bytes; do not ask.
    if (size > static_cast<t_ptr_size>(PTRDIFF_MAX) - kHeaderSize) return nullptr;
    auto *h = static_cast<BlockHeader *>(system_alloc(size + kHeaderSize));
    if (!h) return nullptr;
    write_header(h, size, kLARG);
    return h + 1;
}

// --- The small-block heaps --------------------------------------------------

struct MemoryHeap {
    char *current;       // carving position in the current slab
    char *slabs;         // raw blocks of every slab carved so far, newest first
    char *end;           // end of the current slab
    char *lowwater;      // end - 1,024
    char *spare;         // the spare slab, aligned, or null
    void **buckets;      // bucket i: free blocks of i * alignment bytes
    size_t slabsize;
    size_t alignment;
    size_t bucketcount;
    uint32_t oversize;   // 1 - alignment * bucketcount, as 32 bits
    uint64_t bytesgot;   // bytes got and freed through the buckets and slabs
    uint64_t bytesfreed; // (changed under the heap mutex)
    unsigned shift;
    char *spare_raw;     // raw block of the spare slab
    size_t bucketbytes;  // bytes waiting in the buckets
    const char *name;
    // Where a free block keeps its link to the next one: past the header in
    // the general heap, so that a freed block's size and kind stay readable
    // (a second free of it then reads them, finds the mark gone and reports).
    size_t linkoffset;
    // Bytes got and freed beyond the buckets, outside the mutex.
    std::atomic<uint64_t> largegot;
    std::atomic<uint64_t> largefreed;
};

constexpr uint32_t oversize_mask(size_t alignment, size_t buckets) {
    return static_cast<uint32_t>(1U - static_cast<uint32_t>(alignment * buckets));
}

MemoryHeap s_util_heap_zam_mem{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               262144, 8, 2048, oversize_mask(8, 2048), 0, 0, 3,
                               nullptr, 0, "s_util_heap_zam_mem", kHeaderSize, {0}, {0}};
MemoryHeap s_util_heap_zam_16mem{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 32768, 16, 512, oversize_mask(16, 512), 0, 0, 4,
                                 nullptr, 0, "s_util_heap_zam_16mem", 0, {0}, {0}};

// One mutex for both heaps.
pthread_mutex_t g_memheap_critical = PTHREAD_MUTEX_INITIALIZER;
// The heaps are up (between utils_init and utils_free).
std::atomic<bool> g_util_heap_init{false};

// Holds the heap mutex with the output lockout set.
class HeapLock {
public:
    HeapLock() : m_old(lockout_set(1)) { pthread_mutex_lock(&g_memheap_critical); }
    ~HeapLock() {
        pthread_mutex_unlock(&g_memheap_critical);
        lockout_set(m_old);
    }
    HeapLock(const HeapLock &) = delete;
    HeapLock &operator=(const HeapLock &) = delete;

private:
    short m_old;
};

// A new slab: slab size + alignment bytes behind a word that links the raw
// blocks together.  Its pages are touched here so that the thread carving
// from it later does not fault them in.
char *slab_new(const MemoryHeap &h, char **aligned) {
    const size_t prefix = sizeof(void *) * 2;
    auto *raw = static_cast<char *>(system_alloc(prefix + h.slabsize + h.alignment));
    if (!raw) return nullptr;
    std::memset(raw, 0, prefix + h.slabsize + h.alignment);
    uintptr_t a = reinterpret_cast<uintptr_t>(raw + prefix);
    a = (a + h.alignment - 1) & ~static_cast<uintptr_t>(h.alignment - 1);
    *aligned = reinterpret_cast<char *>(a);
    return raw;
}

// Makes the spare slab the current one (heap mutex held).
void take_spare(MemoryHeap &h) {
    *reinterpret_cast<char **>(h.spare_raw) = h.slabs;
    h.slabs = h.spare_raw;
    h.current = h.spare;
    h.end = h.spare + h.slabsize;
    h.lowwater = h.end - 1024;
    h.spare = nullptr;
    h.spare_raw = nullptr;
    // The main tick makes the next spare.
    zam_idle::wake_main();
}

// Prepares a spare slab now (heap mutex held); false when it cannot.
bool prepare_spare(MemoryHeap &h) {
    char *aligned = nullptr;
    char *raw = slab_new(h, &aligned);
    if (!raw) return false;
    h.spare_raw = raw;
    h.spare = aligned;
    return true;
}

enum HeapEvent { kEventNone = 0, kEventMemIsLow = 1, kEventNewSlab = 2 };

// Debug posts of a heap allocation, made once the heap mutex is released.
void post_events(int events, const void *slab) {
    if (!g_zam_debug) return;
    if (events & kEventMemIsLow) post("setting g_zam_memislow");
    if (events & kEventNewSlab)
        post("ate new alloc %lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(slab)));
}

// Sets *down when the heaps are not up (the caller then takes a system
// block).  Otherwise answers a block of the rounded size, or null.
void *memoryheap_getbytes(MemoryHeap &h, size_t size, bool *down) {
    *down = false;
    size = (size + h.alignment - 1) & ~(h.alignment - 1);
    if (size & h.oversize) {
        h.largegot.fetch_add(size, std::memory_order_relaxed);
        return large_new(size);
    }

    int events = kEventNone;
    char *slab = nullptr;
    char *result = nullptr;
    {
        HeapLock lock;
        if (!h.buckets || !g_util_heap_init.load(std::memory_order_relaxed)) {
            *down = true;
            return nullptr;
        }
        h.bytesgot += size;
        void **bucket = &h.buckets[size >> h.shift];
        if (*bucket) {
            void *b = *bucket;
            std::memcpy(bucket, static_cast<char *>(b) + h.linkoffset, sizeof(void *));
            // The next block of the bucket is asked for now, so that taking
            // it does not wait for memory: blocks freed long ago (a patcher
            // opened again) are rarely in the cache.
            if (*bucket) __builtin_prefetch(static_cast<char *>(*bucket) + h.linkoffset, 1);
            h.bucketbytes -= size;
            return b;
        }
        const bool fits = h.current && h.current + size <= h.end;
        // The main thread prepares a missing spare ahead of need; any other
        // thread (the timer thread above all) leaves that to the main tick
        // unless the current slab is used up and there is no spare at all.
        const bool main = systhread_ismainthread() != 0;
        if (!h.spare && (main || !fits)) {
            if (!prepare_spare(h) && (!h.current || h.current + size > h.lowwater)) {
                __atomic_store_n(&g_zam_memislow, static_cast<short>(1), __ATOMIC_RELAXED);
                events |= kEventMemIsLow;
            }
        }
        if (!fits) {
            if (h.spare) {
                take_spare(h);
                slab = h.current;
                events |= kEventNewSlab;
                if (main) prepare_spare(h);
                result = h.current;
                h.current += size;
            }
        } else {
            result = h.current;
            h.current += size;
        }
    }
    post_events(events, slab);
    return result;
}

// Gives a block back to its bucket.  With `header`, the block is a
// getbytes block: its 'GOOD' mark is checked and cleared under the heap
// mutex, so that of two threads freeing it only one gives it back; false
// then tells that the mark was not there.
bool memoryheap_freebytes(MemoryHeap &h, void *block, size_t size, BlockHeader *header = nullptr) {
    size = (size + h.alignment - 1) & ~(h.alignment - 1);
    if (size & h.oversize) {
        if (header && !take_mark(header)) return false;
        h.largefreed.fetch_add(size, std::memory_order_relaxed);
        sysmem_freeptr(block);
        return true;
    }
    HeapLock lock;
    if (header) {
        if (__atomic_load_n(&header->mark, __ATOMIC_RELAXED) != kGOOD) return false;
        __atomic_store_n(&header->mark, 0U, __ATOMIC_RELEASE);
    }
    h.bytesfreed += size;
    // Before the heaps were ever made there is no bucket to take the block
    // (and no heap block can exist yet).
    if (!h.buckets) return true;
    void **bucket = &h.buckets[size >> h.shift];
    std::memcpy(static_cast<char *>(block) + h.linkoffset, bucket, sizeof(void *));
    *bucket = block;
    h.bucketbytes += size;
    return true;
}

// --- The per-thread cache of the general heap ------------------------------
//
// Each thread keeps short chains of free blocks of its own for the smaller
// size classes of the general heap, so that most allocations and frees of
// such blocks take no lock: a thread takes blocks from its chains and puts
// the blocks it frees (whichever thread got them) on them.  Blocks move
// between a thread and the heap a whole chain at a time, under the heap
// mutex: a thread that has filled two chains of a class gives one to the
// heap, one that has none takes one back, or carves a chain of adjacent
// blocks from the slab.  The heap links its chains through their first
// blocks, so that no other block of a chain is read on the way (blocks
// freed long ago are rarely in the processor's cache, and reading them one
// after the other would wait for memory each time).  Freeing still takes
// the block's 'GOOD' mark away atomically, so that of two threads freeing
// one block only one keeps it.  The caches are listed (under the heap
// mutex) so that the heap's counters and waiting bytes include them; a
// thread that ends gives its blocks back.

// Rounded block sizes (header included) from 32 bytes (room for the links
// of a chain's first block past its header) up to this are cached.
constexpr size_t kCacheSmallest = 32;
constexpr size_t kCacheLargest = 1024;
constexpr size_t kCacheClasses = kCacheLargest / 8 + 1;

// Blocks in a chain of a class: about 8 KB, 4 to 32 blocks.
constexpr unsigned chain_length(size_t size) {
    return static_cast<unsigned>(std::min<size_t>(32, std::max<size_t>(4, 8192 / size)));
}

// The heap's full chains per class, linked through the second word past
// the header of each chain's first block (heap mutex).
void *g_chains[kCacheClasses];

enum CacheState : unsigned char { kCacheUnlisted = 0, kCacheListed = 1, kCacheGone = 2 };

struct ThreadCache {
    // Per class: the chain blocks are taken from and put on, and a full one.
    void *cur[kCacheClasses];
    void *full[kCacheClasses];
    uint8_t ncur[kCacheClasses];
    unsigned char state;
    // Bytes handed out, given back and waiting here: written by the owning
    // thread only, read by others under the heap mutex.
    uint64_t got;
    uint64_t freed;
    uint64_t waiting;
    ThreadCache *next; // the list of caches (heap mutex)
};

__attribute__((tls_model("initial-exec"))) thread_local ThreadCache t_cache;
ThreadCache *g_caches = nullptr; // heap mutex
pthread_key_t g_cache_key;
pthread_once_t g_cache_once = PTHREAD_ONCE_INIT;

inline void *block_word(void *b, size_t word) {
    void *v;
    std::memcpy(&v, static_cast<char *>(b) + kHeaderSize + word * sizeof v, sizeof v);
    return v;
}
inline void set_block_word(void *b, size_t word, void *v) {
    std::memcpy(static_cast<char *>(b) + kHeaderSize + word * sizeof v, &v, sizeof v);
}

inline void add_relaxed(uint64_t *counter, uint64_t n) {
    __atomic_store_n(counter, __atomic_load_n(counter, __ATOMIC_RELAXED) + n, __ATOMIC_RELAXED);
}

// Gives a full chain of a class to the heap (heap mutex held).
void heap_take_chain(MemoryHeap &h, size_t cls, void *head) {
    set_block_word(head, 1, g_chains[cls]);
    g_chains[cls] = head;
    h.bucketbytes += chain_length(cls << h.shift) * (cls << h.shift);
}

// A thread that ends gives its blocks back to the heap; blocks it frees
// after this go to the heap directly.
void cache_thread_end(void *p) {
    auto *c = static_cast<ThreadCache *>(p);
    MemoryHeap &h = s_util_heap_zam_mem;
    HeapLock lock;
    for (size_t cls = 0; cls < kCacheClasses; ++cls) {
        if (c->full[cls]) heap_take_chain(h, cls, c->full[cls]);
        for (void *b = c->cur[cls]; b;) {
            void *next = block_word(b, 0);
            set_block_word(b, 0, h.buckets[cls]);
            h.buckets[cls] = b;
            h.bucketbytes += cls << h.shift;
            b = next;
        }
        c->cur[cls] = c->full[cls] = nullptr;
        c->ncur[cls] = 0;
    }
    h.bytesgot += c->got;
    h.bytesfreed += c->freed;
    for (ThreadCache **q = &g_caches; *q; q = &(*q)->next)
        if (*q == c) {
            *q = c->next;
            break;
        }
    c->next = nullptr;
    c->state = kCacheGone;
}

void cache_make_key() {
    if (pthread_key_create(&g_cache_key, cache_thread_end) != 0) g_cache_key = static_cast<pthread_key_t>(-1);
}

// The calling thread's cache, listed on its first use; null once the
// thread is ending (or when no thread-end hook can be had).
ThreadCache *thread_cache() {
    ThreadCache &c = t_cache;
    if (c.state == kCacheListed) return &c;
    if (c.state == kCacheGone) return nullptr;
    pthread_once(&g_cache_once, cache_make_key);
    if (g_cache_key == static_cast<pthread_key_t>(-1) || pthread_setspecific(g_cache_key, &c) != 0) {
        c.state = kCacheGone;
        return nullptr;
    }
    HeapLock lock;
    c.next = g_caches;
    g_caches = &c;
    c.state = kCacheListed;
    return &c;
}

// Sums a counter of every listed cache (heap mutex held).
uint64_t caches_sum(uint64_t ThreadCache::*counter) {
    uint64_t n = 0;
    for (ThreadCache *c = g_caches; c; c = c->next) n += __atomic_load_n(&(c->*counter), __ATOMIC_RELAXED);
    return n;
}

// Gives the cache a chain of the class (heap mutex held): one the heap
// keeps, else one carved from the current slab.  False when neither is
// there, or blocks given back one at a time wait in the class's bucket: the
// heap's own path then serves the block.
bool cache_refill(ThreadCache &c, MemoryHeap &h, size_t cls) {
    const size_t size = cls << h.shift;
    const unsigned count = chain_length(size);
    void *head = g_chains[cls];
    if (head) {
        g_chains[cls] = block_word(head, 1);
        h.bucketbytes -= count * size;
    } else {
        if (h.buckets[cls] || !h.current || h.current + count * size > h.end) return false;
        char *b = h.current;
        h.current += count * size;
        for (unsigned i = 0; i + 1 < count; ++i) set_block_word(b + i * size, 0, b + (i + 1) * size);
        set_block_word(b + (count - 1) * size, 0, nullptr);
        head = b;
    }
    c.cur[cls] = head;
    c.ncur[cls] = static_cast<uint8_t>(count);
    add_relaxed(&c.waiting, count * size);
    return true;
}

// A block of a cached class (rounded size with header), or null with
// *fallback set when the heap's own path must serve it.
void *cache_get(size_t size, bool *fallback) {
    MemoryHeap &h = s_util_heap_zam_mem;
    ThreadCache *c = thread_cache();
    if (!c) {
        *fallback = true;
        return nullptr;
    }
    const size_t cls = size >> h.shift;
    if (!c->cur[cls]) {
        if (c->full[cls]) {
            c->cur[cls] = c->full[cls];
            c->ncur[cls] = static_cast<uint8_t>(chain_length(size));
            c->full[cls] = nullptr;
        } else {
            HeapLock lock;
            if (!h.buckets || !g_util_heap_init.load(std::memory_order_relaxed) || !cache_refill(*c, h, cls)) {
                *fallback = true;
                return nullptr;
            }
        }
    }
    void *b = c->cur[cls];
    void *next = block_word(b, 0);
    c->cur[cls] = next;
    // The next block is asked for now, so that taking it does not wait for
    // memory: blocks freed long ago (a patcher opened again) are rarely in
    // the cache.
    if (next) __builtin_prefetch(static_cast<char *>(next) + kHeaderSize, 1);
    c->ncur[cls]--;
    add_relaxed(&c->waiting, 0 - static_cast<uint64_t>(size));
    add_relaxed(&c->got, size);
    return b;
}

// Puts a block of a cached class on the calling thread's chain; false when
// the block's mark was not there.  *fallback when the heap's own path must
// take it.
bool cache_put(BlockHeader *block, size_t size, bool *fallback) {
    MemoryHeap &h = s_util_heap_zam_mem;
    ThreadCache *c = thread_cache();
    if (!c || !h.buckets) {
        *fallback = true;
        return true;
    }
    if (!take_mark(block)) return false;
    const size_t cls = size >> h.shift;
    set_block_word(block, 0, c->cur[cls]);
    c->cur[cls] = block;
    add_relaxed(&c->freed, size);
    add_relaxed(&c->waiting, size);
    const unsigned count = chain_length(size);
    if (++c->ncur[cls] >= count) {
        if (c->full[cls]) {
            HeapLock lock;
            heap_take_chain(h, cls, c->full[cls]);
            add_relaxed(&c->waiting, 0 - static_cast<uint64_t>(count) * size);
        }
        c->full[cls] = c->cur[cls];
        c->cur[cls] = nullptr;
        c->ncur[cls] = 0;
    }
    return true;
}

// A block of the general heap with a 'SMAL' header (size 1..32,751).
void *small_new(t_ptr_size size) {
    if (!g_util_heap_init.load(std::memory_order_acquire)) return large_new(size);
    bool down = false;
    void *b = nullptr;
    const size_t rounded = (size + kHeaderSize + 7) & ~size_t{7};
    bool fallback = rounded < kCacheSmallest || rounded > kCacheLargest;
    if (!fallback) b = cache_get(rounded, &fallback);
    if (fallback) b = memoryheap_getbytes(s_util_heap_zam_mem, size + kHeaderSize, &down);
    if (down) return large_new(size);
    if (!b) return nullptr;
    auto *h = static_cast<BlockHeader *>(b);
    write_header(h, size, kSMAL);
    return h + 1;
}

size_t round16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// --- Handles ----------------------------------------------------------------

// A handle points at the first word of this record, the contents pointer.
struct HandleRecord {
    char *data;
    t_ptr_size size;
    t_ptr_size capacity;
    uint32_t locked;
    uint32_t mark;
};
constexpr uint32_t kHandleMark = 0x484E444CU; // 'HNDL'

HandleRecord *record_of(t_handle h) {
    if (!plausible(h) || !sysmem_islive(h)) return nullptr;
    auto *r = reinterpret_cast<HandleRecord *>(h);
    return r->mark == kHandleMark ? r : nullptr;
}

t_zam_err record_resize(HandleRecord *r, t_ptr_size n) {
    if (n <= r->capacity) {
        r->size = n;
        return 0;
    }
    // A locked handle's contents never move.
    if (r->locked || n > static_cast<t_ptr_size>(PTRDIFF_MAX)) return SYSMEM_ERR_MEMFULL;
    t_ptr_size want = std::max<t_ptr_size>(n, r->capacity + r->capacity / 2);
    auto *p = static_cast<char *>(system_realloc(r->data, want));
    if (!p && want != n) {
        want = n;
        p = static_cast<char *>(system_realloc(r->data, want));
    }
    if (!p) return SYSMEM_ERR_MEMFULL;
    r->data = p;
    r->capacity = want;
    r->size = n;
    return 0;
}

// Where p points inside the handle's contents, its offset; else -1.
t_ptr_int offset_inside(const HandleRecord *r, const void *p) {
    auto *c = static_cast<const char *>(p);
    if (c >= r->data && c < r->data + r->size) return c - r->data;
    return -1;
}

// --- Arenas ------------------------------------------------------------------
//
// An arena carves blocks front to back from chunks of kArenaChunk bytes,
// each aligned to its size so that a block finds its chunk from its own
// address.  A chunk counts its live blocks; while the arena still carves
// from it the count carries a large bias (so that blocks freed meanwhile
// never bring it to zero) and the blocks carved are counted by the arena
// alone, without atomic operations.  Whoever brings the count to zero
// frees the chunk.  A few empty chunks are kept for the next arenas, so
// that reading file after file does not map fresh memory every time (at
// most kArenaSpareChunks of them: 32 MB).
//
// An arena made for a large tree takes its fresh chunks eight at a time,
// from a slab of 2 MB the system is asked to back with one large page: a
// walk over a tree of many megabytes (freeing it, writing it) otherwise
// misses the address translation caches on nearly every object.  Slabs are
// kept for the process and their chunks go back to the spare list when
// they empty; a slab counts against the spare chunks kept, so that the
// memory kept stays within the same 32 MB.
//
// Under the address checker, the memory of a chunk that no live block
// covers is poisoned: a block's contents from its free on, and the part
// not carved yet.  A use after free inside a read tree is then reported
// where it happens.  Block headers stay readable, so that a second free is
// still refused with the kernel's own report.  (Without the checker the
// poisoning does nothing.)

constexpr size_t kArenaChunk = size_t{1} << 18;
// Larger blocks are ordinary blocks.
constexpr t_ptr_size kArenaLargest = kArenaChunk / 8;
constexpr long kArenaOpenBias = long{1} << 40;
constexpr int kArenaSpareChunks = 128;
constexpr size_t kArenaSlab = size_t{2} << 20;
constexpr int kChunksPerSlab = static_cast<int>(kArenaSlab / kArenaChunk);
constexpr int kArenaSlabs = kArenaSpareChunks / kChunksPerSlab;

struct ArenaChunk {
    std::atomic<long> live;
    ArenaChunk *next_spare;
};
static_assert(sizeof(ArenaChunk) == kHeaderSize, "blocks after the chunk header stay 16-byte aligned");

pthread_mutex_t s_spare_mutex = PTHREAD_MUTEX_INITIALIZER;
ArenaChunk *s_spare_chunks = nullptr;
int s_spare_count = 0;
// The slabs made so far (under s_spare_mutex); never freed.
char *s_slabs[kArenaSlabs] = {};
int s_slab_count = 0;

bool in_slab(const ArenaChunk *c) {
    const auto *p = reinterpret_cast<const char *>(c);
    for (int i = 0; i < s_slab_count; i++)
        if (p >= s_slabs[i] && p < s_slabs[i] + kArenaSlab) return true;
    return false;
}

void arena_chunk_drop(ArenaChunk *c) {
    pthread_mutex_lock(&s_spare_mutex);
    // Chunks of slabs are always kept; other chunks while the spare list,
    // the slabs' chunks included, holds fewer than kArenaSpareChunks.
    if (s_spare_count + kChunksPerSlab * s_slab_count < kArenaSpareChunks || in_slab(c)) {
        c->next_spare = s_spare_chunks;
        s_spare_chunks = c;
        s_spare_count++;
        c = nullptr;
    }
    pthread_mutex_unlock(&s_spare_mutex);
    if (c) ASAN_UNPOISON_MEMORY_REGION(c, kArenaChunk);
    std::free(c);
}

inline void arena_chunk_release(ArenaChunk *c, long n) {
    if (c->live.fetch_sub(n, std::memory_order_acq_rel) == n) arena_chunk_drop(c);
}

inline ArenaChunk *chunk_of(const BlockHeader *h) {
    return reinterpret_cast<ArenaChunk *>(reinterpret_cast<uintptr_t>(h) & ~(kArenaChunk - 1));
}

// Inside a release batch, the blocks freed on this thread are counted here
// and given back to their chunk once per run of blocks from one chunk.
struct ReleaseBatch {
    int depth;
    ArenaChunk *chunk;
    long pending;
};
__attribute__((tls_model("initial-exec"))) thread_local ReleaseBatch t_batch = {0, nullptr, 0};

void batch_flush() {
    if (t_batch.chunk) arena_chunk_release(t_batch.chunk, t_batch.pending);
    t_batch.chunk = nullptr;
    t_batch.pending = 0;
}

// The block's mark is already taken.
void arena_release_block(BlockHeader *h) {
    ASAN_POISON_MEMORY_REGION(h + 1, (recorded_size(h) + 15) & ~t_ptr_size{15});
    ArenaChunk *c = chunk_of(h);
    if (!t_batch.depth) {
        arena_chunk_release(c, 1);
        return;
    }
    if (c != t_batch.chunk) {
        batch_flush();
        t_batch.chunk = c;
    }
    t_batch.pending++;
}

} // namespace

struct zam_arena {
    ArenaChunk *chunk; // the chunk being carved, or null
    char *cur;
    char *end;
    long carved;       // blocks carved from it so far
    bool large;        // made for a large tree: fresh chunks come from slabs
};

namespace {

// The chunk being carved counts exactly its live blocks again.
void arena_close_chunk(zam_arena *a) {
    if (a->chunk) arena_chunk_release(a->chunk, kArenaOpenBias - a->carved);
    a->chunk = nullptr;
}

// A new slab's first chunk; its other chunks join the spare list.  Null
// when no slab can be made.
ArenaChunk *arena_new_slab() {
    pthread_mutex_lock(&s_spare_mutex);
    const bool room = s_slab_count < kArenaSlabs;
    pthread_mutex_unlock(&s_spare_mutex);
    if (!room) return nullptr;
    ++t_system_allocs;
    auto *slab = static_cast<char *>(std::aligned_alloc(kArenaSlab, kArenaSlab));
    if (!slab) return nullptr;
    madvise(slab, kArenaSlab, MADV_HUGEPAGE);
    pthread_mutex_lock(&s_spare_mutex);
    if (s_slab_count >= kArenaSlabs) { // another thread made the last one meanwhile
        pthread_mutex_unlock(&s_spare_mutex);
        std::free(slab);
        return nullptr;
    }
    s_slabs[s_slab_count++] = slab;
    for (int i = kChunksPerSlab - 1; i >= 1; i--) {
        auto *c = reinterpret_cast<ArenaChunk *>(slab + static_cast<size_t>(i) * kArenaChunk);
        new (&c->live) std::atomic<long>(0);
        ASAN_POISON_MEMORY_REGION(c + 1, kArenaChunk - sizeof(ArenaChunk));
        c->next_spare = s_spare_chunks;
        s_spare_chunks = c;
        s_spare_count++;
    }
    pthread_mutex_unlock(&s_spare_mutex);
    auto *c = reinterpret_cast<ArenaChunk *>(slab);
    new (&c->live) std::atomic<long>(0);
    return c;
}

bool arena_new_chunk(zam_arena *a) {
    arena_close_chunk(a);
    pthread_mutex_lock(&s_spare_mutex);
    ArenaChunk *c = s_spare_chunks;
    if (c) {
        s_spare_chunks = c->next_spare;
        s_spare_count--;
    }
    pthread_mutex_unlock(&s_spare_mutex);
    if (!c && a->large) c = arena_new_slab();
    if (!c) {
        ++t_system_allocs;
        c = static_cast<ArenaChunk *>(std::aligned_alloc(kArenaChunk, kArenaChunk));
        if (!c) return false;
        new (&c->live) std::atomic<long>(0);
    }
    c->live.store(kArenaOpenBias, std::memory_order_relaxed);
    ASAN_POISON_MEMORY_REGION(c + 1, kArenaChunk - sizeof(ArenaChunk));
    a->chunk = c;
    a->carved = 0;
    a->cur = reinterpret_cast<char *>(c + 1);
    a->end = reinterpret_cast<char *>(c) + kArenaChunk;
    return true;
}

} // namespace

extern "C" {

zam_arena *sysmem_arena_new(void) {
    auto *a = static_cast<zam_arena *>(sysmem_newptr(sizeof(zam_arena)));
    if (!a) return nullptr;
    a->chunk = nullptr;
    a->cur = a->end = nullptr;
    a->carved = 0;
    a->large = false;
    return a;
}

zam_arena *sysmem_arena_new_large(void) {
    zam_arena *a = sysmem_arena_new();
    if (a) a->large = true;
    return a;
}

void *sysmem_arena_alloc(zam_arena *a, t_ptr_size size) {
    if (!a || size > kArenaLargest) return sysmem_newptr(size);
    if (!size) return nullptr;
    const size_t need = kHeaderSize + ((size + 15) & ~size_t{15});
    if (static_cast<size_t>(a->end - a->cur) < need && !arena_new_chunk(a)) return sysmem_newptr(size);
    auto *h = reinterpret_cast<BlockHeader *>(a->cur);
    a->cur += need;
    a->carved++;
    ASAN_UNPOISON_MEMORY_REGION(h, kHeaderSize + size);
    write_header(h, size, kAREN);
    return h + 1;
}

void sysmem_arena_free(zam_arena *a) {
    if (!a) return;
    arena_close_chunk(a);
    sysmem_freeptr(a);
}

void sysmem_release_batch(int begin) {
    if (begin) {
        t_batch.depth++;
    } else if (t_batch.depth > 0 && --t_batch.depth == 0) {
        batch_flush();
    }
}

} // extern "C"

extern "C" {

// --- Pointers ---------------------------------------------------------------

void *sysmem_newptr(t_ptr_size size) {
    if (!size) return nullptr;
    if (size < kSmallLimit && g_util_heap_init.load(std::memory_order_acquire)) return small_new(size);
    void *p = large_new(size);
    if (!p) cpost("sysmem_newptr: unable to allocate block of size %lu!\n", static_cast<unsigned long>(size));
    return p;
}

void *sysmem_newptrclear(t_ptr_size size) {
    void *p = sysmem_newptr(size);
    if (p) std::memset(p, 0, size);
    return p;
}

t_ptr_size sysmem_ptrsize(void *p) {
    if (!sysmem_islive(p)) return 0;
    return recorded_size(header_of(p));
}

void sysmem_freeptr(void *p) {
    if (!p) return;
    if (!plausible(p)) {
        report_bad("sysmem_freeptr", p);
        return;
    }
    BlockHeader *h = header_of(p);
    const t_ptr_size size = recorded_size(h);
    if (h->kind == kSMAL && size < kSmallLimit) {
        dofreebytes(p, size);
        return;
    }
    if (h->kind == kAREN) {
        // Inside a batch the block is one of a tree this thread frees: the
        // mark needs no atomic exchange.
        if (t_batch.depth ? h->mark != kGOOD : !take_mark(h)) {
            report_bad("sysmem_freeptr", p);
            return;
        }
        h->mark = 0;
        arena_release_block(h);
        return;
    }
    if (h->kind != kLARG || !take_mark(h)) {
        report_bad("sysmem_freeptr", p);
        return;
    }
    std::free(h);
}

void *sysmem_resizeptr(void *p, t_ptr_size size) {
    if (p && !sysmem_islive(p)) {
        report_fault("sysmem_resizeptr", "resize bad ptr", p);
        return nullptr;
    }
    void *q = sysmem_newptr(size);
    if (!q) return nullptr;
    if (p) {
        std::memcpy(q, p, std::min(size, sysmem_ptrsize(p)));
        sysmem_freeptr(p);
    }
    return q;
}

void *sysmem_resizeptrclear(void *p, t_ptr_size size) {
    const t_ptr_size old = p ? sysmem_ptrsize(p) : 0;
    void *q = sysmem_resizeptr(p, size);
    if (q && size > old) std::memset(static_cast<char *>(q) + old, 0, size - old);
    return q;
}

void sysmem_copyptr(const void *src, void *dst, t_ptr_int n) {
    if (n > 0 && src && dst) std::memmove(dst, src, static_cast<size_t>(n));
}

int sysmem_islive(const void *p) {
    if (!plausible(p)) return 0;
    const BlockHeader *h = header_of(p);
    const uint32_t mark = __atomic_load_n(&h->mark, __ATOMIC_ACQUIRE);
    return mark == kGOOD && (h->kind == kSMAL || h->kind == kLARG || h->kind == kAREN);
}

// --- Small blocks -----------------------------------------------------------

char *getbytes(short size) {
    if (size < 0) {
        error("getbytes: trying to alloc negative number of bytes");
        return nullptr;
    }
    if (size == 0) return nullptr;
    if (static_cast<t_ptr_size>(size) >= kSmallLimit) return static_cast<char *>(sysmem_newptr(size));
    return static_cast<char *>(small_new(static_cast<t_ptr_size>(size)));
}

void freebytes(void *p, short) {
    if (!p) return;
    if (!plausible(p)) {
        report_bad("sysmem_freeptr", p);
        return;
    }
    BlockHeader *h = header_of(p);
    const t_ptr_size size = recorded_size(h);
    if (size == 0) return;
    // The kind decides as well as the size: a block made by the system
    // allocator before the heaps were up must not go into a heap.
    if (h->kind == kSMAL && size < kSmallLimit)
        dofreebytes(p, size);
    else
        sysmem_freeptr(p);
}

void dofreebytes(void *p, t_ptr_size size) {
    if (!p || size == 0) return;
    if (!plausible(p)) {
        report_bad("freebytes", p);
        return;
    }
    BlockHeader *h = header_of(p);
    // The recorded size decides the size class: a block must go back to the
    // bucket of the size it was carved with, whatever the caller says.
    const t_ptr_size recorded = recorded_size(h);
    if (h->kind != kSMAL || recorded == 0 || recorded >= kSmallLimit) {
        report_bad("freebytes", p);
        return;
    }
    const size_t rounded = (recorded + kHeaderSize + 7) & ~size_t{7};
    bool fallback = rounded < kCacheSmallest || rounded > kCacheLargest;
    bool ok = fallback || cache_put(h, rounded, &fallback);
    if (fallback) ok = memoryheap_freebytes(s_util_heap_zam_mem, h, recorded + kHeaderSize, h);
    if (!ok) report_bad("freebytes", p);
}

char *getbytes16(short size) {
    if (size < 0) {
        error("getbytes16: trying to alloc negative number of bytes");
        return nullptr;
    }
    if (size == 0) return nullptr;
    const size_t n = round16(static_cast<size_t>(size));
    if (g_util_heap_init.load(std::memory_order_acquire)) {
        bool down = false;
        void *b = memoryheap_getbytes(s_util_heap_zam_16mem, n, &down);
        if (!down) return static_cast<char *>(b);
    }
    return static_cast<char *>(large_new(n));
}

void freebytes16(char *p, short size) {
    if (!p || size <= 0) return;
    memoryheap_freebytes(s_util_heap_zam_16mem, p, static_cast<size_t>(size));
}

void freeraw(void *p, t_class *holder) {
    if (holder && holder->c_freefun) holder->c_freefun(p);
    sysmem_freeptr(p);
}

// --- Handles ----------------------------------------------------------------

t_handle sysmem_newhandle(t_ptr_size size) {
    auto *r = static_cast<HandleRecord *>(sysmem_newptr(sizeof(HandleRecord)));
    if (!r) return nullptr;
    const t_ptr_size cap = std::max<t_ptr_size>(size, 1);
    r->data = static_cast<char *>(system_alloc(cap));
    if (!r->data) {
        sysmem_freeptr(r);
        return nullptr;
    }
    r->size = size;
    r->capacity = cap;
    r->locked = 0;
    r->mark = kHandleMark;
    return &r->data;
}

t_handle sysmem_newhandleclear(t_ptr_size size) {
    t_handle h = sysmem_newhandle(size);
    if (h && size) std::memset(*h, 0, size);
    return h;
}

t_zam_err sysmem_resizehandle(t_handle h, t_ptr_size size) {
    HandleRecord *r = record_of(h);
    if (!r) return SYSMEM_ERR_NILHANDLE;
    return record_resize(r, size);
}

t_ptr_size sysmem_handlesize(t_handle h) {
    HandleRecord *r = record_of(h);
    return r ? r->size : 0;
}

void sysmem_freehandle(t_handle h) {
    if (!h) return;
    HandleRecord *r = record_of(h);
    if (!r) {
        report_fault("sysmem_freehandle", "free bad handle", h);
        return;
    }
    r->mark = 0;
    std::free(r->data);
    r->data = nullptr;
    sysmem_freeptr(r);
}

short sysmem_lockhandle(t_handle h, short lock) {
    HandleRecord *r = record_of(h);
    if (!r) return 0;
    const short was = r->locked ? 1 : 0;
    r->locked = lock ? 1 : 0;
    return was;
}

t_zam_err sysmem_hlock(t_handle h) {
    if (!record_of(h)) return SYSMEM_ERR_NILHANDLE;
    sysmem_lockhandle(h, 1);
    return 0;
}

t_zam_err sysmem_hunlock(t_handle h) {
    if (!record_of(h)) return SYSMEM_ERR_NILHANDLE;
    sysmem_lockhandle(h, 0);
    return 0;
}

t_zam_err sysmem_ptrandhand(const void *p, t_handle h, t_ptr_int n) {
    HandleRecord *r = record_of(h);
    if (!p || !r || n <= 0) return -1;
    const t_ptr_size old = r->size;
    if (static_cast<t_ptr_size>(n) > SIZE_MAX - old) return SYSMEM_ERR_MEMFULL;
    // The bytes may come from the handle itself, which may move.
    const t_ptr_int inside = offset_inside(r, p);
    const t_zam_err err = record_resize(r, old + static_cast<t_ptr_size>(n));
    if (err) return err;
    const char *src = inside >= 0 ? r->data + inside : static_cast<const char *>(p);
    std::memmove(r->data + old, src, static_cast<size_t>(n));
    return 0;
}

t_zam_err sysmem_appendtextptrtohand(const char *text, t_handle h) {
    HandleRecord *r = record_of(h);
    if (!text || !r) return -1;
    const t_ptr_size len = std::strlen(text) + 1;
    t_ptr_size start = r->size;
    if (start > 0 && r->data[start - 1] == 0) --start;
    const t_ptr_int inside = offset_inside(r, text);
    const t_zam_err err = record_resize(r, start + len);
    if (err) return err;
    const char *src = inside >= 0 ? r->data + inside : text;
    std::memmove(r->data + start, src, len);
    return 0;
}

t_zam_err sysmem_ptrbeforehand(const void *p, t_handle h, t_ptr_int n) {
    HandleRecord *r = record_of(h);
    if (!p || !r || n <= 0) return -1;
    const t_ptr_size old = r->size;
    const size_t count = static_cast<size_t>(n);
    if (count > SIZE_MAX - old) return SYSMEM_ERR_MEMFULL;
    const t_ptr_int inside = offset_inside(r, p);
    if (inside >= 0 && static_cast<t_ptr_size>(inside) + count > old) return -1;
    const t_zam_err err = record_resize(r, old + count);
    if (err) return err;
    std::memmove(r->data + count, r->data, old);
    // Bytes taken from the handle itself have moved up by count.
    const char *src = inside >= 0 ? r->data + count + inside : static_cast<const char *>(p);
    std::memmove(r->data, src, count);
    return 0;
}

t_zam_err sysmem_nullterminatehandle(t_handle h) {
    HandleRecord *r = record_of(h);
    if (!r) return -1;
    if (r->size == 0 || r->data[r->size - 1] != 0) {
        const t_zam_err err = record_resize(r, r->size + 1);
        if (err) return err;
        r->data[r->size - 1] = 0;
    }
    return 0;
}

t_handle newhandle(t_ptr_size size) { return sysmem_newhandle(size); }

void disposhandle(t_handle h) { sysmem_freehandle(h); }

short growhandle(t_handle h, t_ptr_size size) { return sysmem_resizehandle(h, size) ? 1 : 0; }

// --- Heaps ------------------------------------------------------------------

void utils_init(void) {
    HeapLock lock;
    if (g_util_heap_init.load(std::memory_order_relaxed)) return;
    for (MemoryHeap *h : {&s_util_heap_zam_mem, &s_util_heap_zam_16mem}) {
        // Heaps taken down by utils_free come back with their buckets and
        // current slab.
        if (!h->buckets) {
            auto **buckets = static_cast<void **>(std::calloc(h->bucketcount, sizeof(void *)));
            if (!buckets) return;
            h->buckets = buckets;
            h->bucketbytes = 0;
        }

        if (!h->current) {
            if (!h->spare && !prepare_spare(*h)) continue;
            take_spare(*h);
        }
        if (!h->spare) prepare_spare(*h);
    }
    g_util_heap_init.store(true, std::memory_order_release);
}

// Takes the heaps out of service: from now on blocks come from the system
// allocator, and the spare slabs go.  The slabs carved from and the free
// lists stay until the process ends, since blocks in them may still be in
// use and may still be freed (they go back to their buckets as before).
void utils_free(void) {
    HeapLock lock;
    g_util_heap_init.store(false, std::memory_order_release);
    for (MemoryHeap *h : {&s_util_heap_zam_mem, &s_util_heap_zam_16mem}) {
        std::free(h->spare_raw);
        h->spare_raw = nullptr;
        h->spare = nullptr;
    }
}

// Main-thread tick: gives each heap a spare slab when it has none.  The
// slab is made outside the heap mutex so that other threads do not wait
// for the system allocator.
void utils_poll(void) {
    if (!g_util_heap_init.load(std::memory_order_acquire)) return;
    for (MemoryHeap *h : {&s_util_heap_zam_mem, &s_util_heap_zam_16mem}) {
        {
            HeapLock lock;
            if (!g_util_heap_init.load(std::memory_order_relaxed) || h->spare) continue;
        }
        char *aligned = nullptr;
        char *raw = slab_new(*h, &aligned);
        if (!raw) continue;
        bool used = false;
        {
            HeapLock lock;
            if (g_util_heap_init.load(std::memory_order_relaxed) && !h->spare) {
                h->spare_raw = raw;
                h->spare = aligned;
                used = true;
            }
        }
        if (!used) std::free(raw);
    }
}

t_ptr_int freelist_total(void) {
    HeapLock lock;
    return static_cast<t_ptr_int>(s_util_heap_zam_mem.bucketbytes + s_util_heap_zam_16mem.bucketbytes +
                                  caches_sum(&ThreadCache::waiting));
}

void utils_report(void) {
    for (MemoryHeap *h : {&s_util_heap_zam_mem, &s_util_heap_zam_16mem}) {
        uint64_t got, freed;
        {
            HeapLock lock;
            got = h->bytesgot + h->largegot.load(std::memory_order_relaxed);
            freed = h->bytesfreed + h->largefreed.load(std::memory_order_relaxed);
            if (h == &s_util_heap_zam_mem) {
                got += caches_sum(&ThreadCache::got);
                freed += caches_sum(&ThreadCache::freed);
            }
        }
        post("%s: gb %ld, fb %ld", h->name, static_cast<long>(got), static_cast<long>(freed));
    }
}

void utils_resetcount(void) {
    HeapLock lock;
    for (MemoryHeap *h : {&s_util_heap_zam_mem, &s_util_heap_zam_16mem}) {
        h->bytesgot = h->bytesfreed = 0;
        // The caches' counters are their threads' own: the heap's counts
        // start below zero by their sums (modulo 2^64) instead.
        if (h == &s_util_heap_zam_mem) {
            h->bytesgot -= caches_sum(&ThreadCache::got);
            h->bytesfreed -= caches_sum(&ThreadCache::freed);
        }
        h->largegot.store(0, std::memory_order_relaxed);
        h->largefreed.store(0, std::memory_order_relaxed);
    }
}

// --- Kernel-private ---------------------------------------------------------

unsigned long sysmem_systemallocs_thisthread(void) { return t_system_allocs; }

int sysmem_heapstate(int which, char **current, char **end, int *hasspare) {
    MemoryHeap &h = which ? s_util_heap_zam_16mem : s_util_heap_zam_mem;
    HeapLock lock;
    if (!g_util_heap_init.load(std::memory_order_relaxed)) return -1;
    if (current) *current = h.current;
    if (end) *end = h.end;
    if (hasspare) *hasspare = h.spare != nullptr;
    return 0;
}
}
