// Linked lists: a doubly linked list of pointer-sized items with its own
// mutex, item ownership flags and walks that survive removals.
#include "core/objects/varargs_internal.h"
#include "core/data/containers_internal.h"

#include "zam/zam.h"

#include <cinttypes>
#include <cstring>
#include <pthread.h>

// A walk in progress: the element it is calling back for (cleared when that
// element is removed) and the element it continues with (moved on when that
// one is removed).  Walks link themselves into their list while they run, so
// nested walks and walks from several threads each keep their own place.
struct _llcursor {
    t_llelem *cur;
    t_llelem *next;
    // Links in the list's l_pending chain. The newest walk stands at its head and has a null
    // prev_c.
    struct _llcursor *prev_c;
    struct _llcursor *next_c;
};

namespace {

// A list's mutex lives in the same heap block, just after the public fields:
// one block to make, touch and free per list instead of two.
constexpr size_t kLockOffset = (sizeof(t_linklist) + alignof(pthread_mutex_t) - 1) & ~(alignof(pthread_mutex_t) - 1);
// Given to class_new as the object size, so that an allocated list has room for its mutex. The
// offset is rounded up to the mutex's alignment: 100 bytes of fields and an alignment of 8 would
// place it at 104.
constexpr size_t kListBlock = kLockOffset + sizeof(pthread_mutex_t);

inline pthread_mutex_t *inline_lock(t_linklist *x) {
    return reinterpret_cast<pthread_mutex_t *>(reinterpret_cast<char *>(x) + kLockOffset);
}

// ---------------------------------------------------------------------------
// The "linklist" class (flag 0x100: the constructor clears its own fields),
// made on first use; obex_init registers it in "nobox".
// ---------------------------------------------------------------------------

t_class *linklist_class() {
    // A function-local static, so the class is made once even when several threads ask for it
    // first. If class_new fails, the null is kept and later calls return it too.
    static t_class *const c = [] {
        t_class *k = class_new("linklist", as_method(linklist_new), as_method(linklist_free),
                               static_cast<t_atom_long>(kListBlock), nullptr, 0);
        // With this flag the memory arrives uncleared, which is why linklist_alloc clears the
        // fields itself.
        if (k) k->c_flags |= CLASS_FLAG_NO_ZERO;
        return k;
    }();
    return c;
}

// ---------------------------------------------------------------------------
// Links.
// ---------------------------------------------------------------------------
inline void set_count(t_linklist *x, t_atom_long n) { __atomic_store_n(&x->l_count, n, __ATOMIC_RELAXED); }

// Flags start at 0, so ownership of the item follows the list's flags until linklist_objptrflags
// sets others. Null is an allowed item.
t_llelem *new_element(void *o) {
    auto *e = static_cast<t_llelem *>(sysmem_newptr(sizeof(t_llelem)));
    if (!e) return nullptr;
    e->thing = o;
    e->next = e->prev = nullptr;
    e->flags = 0;
    return e;
}

// The element at index, walking from the nearer end.
t_llelem *index_locked(t_linklist *x, t_atom_long index) {
    if (index < 0 || index >= x->l_count) return nullptr;
    t_llelem *e;
    // With 5 elements, index 2 is reached from the head in two steps and index 3 from the tail in
    // one.
    if (index <= x->l_count / 2) {
        e = x->l_head;
        for (t_atom_long i = 0; e && i < index; ++i) e = e->next;
    } else {
        e = x->l_tail;
        for (t_atom_long i = x->l_count - 1; e && i > index; --i) e = e->prev;
    }
    return e;
}

// The first element holding o, from the head (no cache).
t_llelem *first_holding_locked(t_linklist *x, void *o) {
    for (t_llelem *e = x->l_head; e; e = e->next)
        if (e->thing == o) return e;
    return nullptr;
}

// True when e's links say it stands in x (its neighbours point back at it,
// or it is x's end).
bool linked_here(t_linklist *x, t_llelem *e) {
    // An element taken out by unlink_locked has null links and is not the head, so it fails here.
    if (e->prev ? e->prev->next != e : x->l_head != e) return false;
    if (e->next ? e->next->prev != e : x->l_tail != e) return false;
    return true;
}

// Links e in front of before (before null: at the end).
void link_before_locked(t_linklist *x, t_llelem *e, t_llelem *before) {
    if (!before) {
        zam_containers::append_locked(x, e);
        return;
    }
    // Walks are not told about insertions. An element placed between a walk's current element and
    // its chosen next one is therefore not visited by that walk.
    e->next = before;
    e->prev = before->prev;
    if (before->prev)
        before->prev->next = e;
    else
        x->l_head = e;
    before->prev = e;
    set_count(x, x->l_count + 1);
}

// Takes every element out at once; the walks in progress end.
t_llelem *detach_all_locked(t_linklist *x) {
    // The chain keeps its next links, which free_chain follows after the lock has been released.
    t_llelem *chain = x->l_head;
    x->l_head = x->l_tail = x->l_cache = nullptr;
    set_count(x, 0);
    // With both pointers null, a walk finds nothing to delete and nothing to go on with after its
    // callback returns.
    for (_llcursor *c = x->l_pending; c; c = c->next_c) c->cur = c->next = nullptr;
    return chain;
}

void free_chain(t_llelem *chain, t_atom_long listflags, bool items) {
    while (chain) {
        // Read first, since free_element releases the memory that holds the link.
        t_llelem *next = chain->next;
        zam_containers::free_element(
            chain, items ? zam_containers::item_fate(listflags, chain->flags) : zam_containers::ITEM_KEEP);
        chain = next;
    }
}

// Called by walk with its guard in effect. The cursor lives on the walk's stack, so pop_cursor has
// to run before walk returns.
void push_cursor(t_linklist *x, _llcursor *c) {
    c->prev_c = nullptr;
    c->next_c = x->l_pending;
    if (x->l_pending) x->l_pending->prev_c = c;
    x->l_pending = c;
}

// Walks on several threads may end in any order, so the cursor may be taken from the middle of the
// chain as well as from its head.
void pop_cursor(t_linklist *x, _llcursor *c) {
    if (c->prev_c)
        c->prev_c->next_c = c->next_c;
    else
        x->l_pending = c->next_c;
    if (c->next_c) c->next_c->prev_c = c->prev_c;
}

// Inserts a prepared element at index as linklist_insertindex answers.
t_atom_long insert_at_locked(t_linklist *x, t_llelem *e, t_atom_long index) {
    const t_atom_long count = x->l_count;
    if (count == 0) {
        zam_containers::append_locked(x, e);
        return 0;
    }
    // An index past the end appends, and the answer is the old count less one: with 3 elements,
    // index 7 puts the new one at position 3 and answers 2. Within range the answer is the index
    // itself.
    if (index >= count) {
        zam_containers::append_locked(x, e);
        return count - 1;
    }
    link_before_locked(x, e, index_locked(x, index));
    return index;
}

// Bottom-up merge sort on the links: runs of k elements are merged pairwise
// onto a new chain, k doubling until a pass makes at most one merge.  Taking
// from the first run whenever before() allows keeps equal items in order.
void sort_locked(t_linklist *x, t_cmpfn before) {
    // Elements are relinked rather than their items exchanged, so each item keeps its element and
    // flags. For 3, 1, 2 in ascending order, the pass with k = 1 gives 1, 3, 2 in two merges; the
    // pass with k = 2 gives 1, 2, 3 in one merge and ends the sort.
    t_llelem *list = x->l_head;
    if (!list) return;
    for (uint64_t k = 1;; k *= 2) {
        t_llelem *p = list, *tail = nullptr;
        list = nullptr;
        uint64_t merges = 0;
        while (p) {
            ++merges;
            t_llelem *q = p;
            uint64_t psize = 0;
            // Steps q past the first run and counts its length, which may be less than k at the
            // end of the chain.
            for (uint64_t i = 0; i < k && q; ++i) {
                ++psize;
                q = q->next;
            }
            uint64_t qsize = k;
            // The second run ends after k elements or at the end of the chain, whichever comes
            // first, so both limits are tested.
            while (psize > 0 || (qsize > 0 && q)) {
                t_llelem *e;
                if (psize == 0) {
                    e = q;
                    q = q->next;
                    --qsize;
                } else if (qsize == 0 || !q || before(p->thing, q->thing)) {
                    e = p;
                    p = p->next;
                    --psize;
                } else {
                    e = q;
                    q = q->next;
                    --qsize;
                }
                if (tail)
                    tail->next = e;
                else
                    list = e;
                // Backward links are rebuilt on each pass. The merge itself reads only next, so
                // the old prev values do no harm.
                e->prev = tail;
                tail = e;
            }
            p = q;
        }
        // The last element merged may still point at an element that now stands before it; without
        // this the chain could become a loop. The tail is set because an empty list returned
        // earlier.
        tail->next = nullptr;
        if (merges <= 1) {
            x->l_head = list;
            x->l_tail = tail;
            return;
        }
    }
}

// The kernel's generator: 1 to 2,147,483,646.
inline uint32_t next_random() { return static_cast<uint32_t>(rerand()); }

// Walk adapters.
struct FunCtx {
    method fn;
    void *data;
};

// The function's result is ignored, so the walk goes on to the end.
int call_fun(void *item, void *ctx) {
    auto *c = static_cast<FunCtx *>(ctx);
    reinterpret_cast<void *(*)(void *, void *)>(reinterpret_cast<void (*)(void)>(c->fn))(item, c->data);
    return zam_containers::WALK_NEXT;
}

// A nonzero result ends the walk, and walk then answers 1 whatever the value was.
int call_fun_break(void *item, void *ctx) {
    auto *c = static_cast<FunCtx *>(ctx);
    // The answer is read as a 32-bit long: functions written to return one
    // leave the upper half of the register undefined.
    const t_atom_long r =
        reinterpret_cast<t_atom_long (*)(void *, void *)>(reinterpret_cast<void (*)(void)>(c->fn))(item, c->data);
    return r ? zam_containers::WALK_STOP : zam_containers::WALK_NEXT;
}

// The message name and its 16 argument words, collected once by linklist_methodall and reused for
// each item.
struct MethodCtx {
    t_symbol *s;
    void *w[16];
};

int call_method(void *item, void *ctx) {
    // A null item cannot receive a message, so it is passed over without ending the walk.
    if (!item) return zam_containers::WALK_NEXT;
    auto *c = static_cast<MethodCtx *>(ctx);
    object_method(item, c->s, c->w[0], c->w[1], c->w[2], c->w[3], c->w[4], c->w[5], c->w[6], c->w[7], c->w[8],
                  c->w[9], c->w[10], c->w[11], c->w[12], c->w[13], c->w[14], c->w[15]);
    return zam_containers::WALK_NEXT;
}

struct PruneCtx {
    t_cmpfn test;
    void *data;
    bool keep;
};

// The test is also called for null items, unlike in linklist_findfirst. Removal is left to walk,
// which knows whether the element is still in the list.
int call_prune(void *item, void *ctx) {
    auto *c = static_cast<PruneCtx *>(ctx);
    if (!c->test(item, c->data)) return zam_containers::WALK_NEXT;
    return c->keep ? zam_containers::WALK_CHUCK : zam_containers::WALK_DELETE;
}

// Lists marked as holding data or plain memory have items that are not objects, so no message may
// be sent to them.
inline bool stops_messages(t_atom_long flags) { return (flags & (ZAM_ITEM_DATA | ZAM_ITEM_MEMORY)) != 0; }

} // namespace

// ---------------------------------------------------------------------------
// Kernel-private helpers.
// ---------------------------------------------------------------------------
namespace zam_containers {

// Takes the list's lock unless the list is read-only; always overrides that, for calls that touch
// the list's own settings. Callers must test the guard before going on, because it can refuse.
ListLock::ListLock(t_linklist *x, bool always) : m_x(x) {
    m_locks = always || !__atomic_load_n(&x->l_readonly, __ATOMIC_RELAXED);
    if (m_locks) {
#ifndef NDEBUG
        // Compiled only without NDEBUG. l_tester names the thread whose test or comparison is
        // running on this list, so a match means that this thread holds the lock already and would
        // wait for itself.
        if (__atomic_load_n(&x->l_tester, __ATOMIC_ACQUIRE) == systhread_self()) {
            debug_printf("linklist %p: used by the test or comparison running under its own lock; "
                         "the call fails instead of deadlocking\n",
                         static_cast<void *>(x));
            // Also keeps a later relock from taking the lock for a guard that has refused.
            m_locks = false;
            return;
        }
#endif
        systhread_mutex_lock(x->l_lock);
        m_held = true;
    }
    m_ok = true;
}

// May be called more than once, and does nothing for a read-only list, whose lock was never taken.
void ListLock::unlock() {
    if (m_held) {
        systhread_mutex_unlock(m_x->l_lock);
        m_held = false;
    }
}

void ListLock::relock() {
    // m_locks was fixed at construction, so the guard behaves the same throughout even if the
    // read-only setting changes while the lock is released.
    if (m_locks && !m_held) {
        systhread_mutex_lock(m_x->l_lock);
        m_held = true;
    }
}

// Marks this thread as running a callback under the list's lock. The former value is kept and put
// back, so that scopes can nest. Declare it after the ListLock: it is then destroyed first, before
// another thread can enter and set its own mark.
TestScope::TestScope(t_linklist *x) : m_x(x) {
    m_old = __atomic_exchange_n(&x->l_tester, systhread_self(), __ATOMIC_ACQ_REL);
}

TestScope::~TestScope() { __atomic_store_n(&m_x->l_tester, m_old, __ATOMIC_RELEASE); }

// The element must be in x. It is neither freed nor is its item; the caller decides what becomes
// of both.
void unlink_locked(t_linklist *x, t_llelem *e) {
    if (e->prev)
        e->prev->next = e->next;
    else
        x->l_head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        x->l_tail = e->prev;
    // The cache must not outlive its element, since find_locked reads through it.
    if (x->l_cache == e) x->l_cache = nullptr;
    // Has to run before e's links are cleared. If a walk at A has B next and B is removed, the
    // walk moves on to C; if A itself is removed, its cur becomes null and walk will not remove it
    // a second time.
    for (_llcursor *c = x->l_pending; c; c = c->next_c) {
        if (c->cur == e) c->cur = nullptr;
        if (c->next == e) c->next = e->next;
    }
    e->next = e->prev = nullptr;
    set_count(x, x->l_count - 1);
}

t_llelem *find_locked(t_linklist *x, void *o) {
    // When an item occurs more than once, the cached element wins over the first one. Calls that
    // need the first occurrence use first_holding_locked instead.
    if (x->l_cache && x->l_cache->thing == o) return x->l_cache;
    return first_holding_locked(x, o);
}

// The element must not be linked anywhere, as its old links are overwritten.
void append_locked(t_linklist *x, t_llelem *e) {
    e->next = nullptr;
    e->prev = x->l_tail;
    if (x->l_tail)
        x->l_tail->next = e;
    else
        x->l_head = e;
    x->l_tail = e;
    set_count(x, x->l_count + 1);
}

ItemFate item_fate(t_atom_long listflags, t_atom_long elemflags) {
    // A reference or data flag on either the list or the element protects the item from being
    // freed. The memory flag counts only on the list: set on an element alone, it leaves the item
    // to be freed as an object.
    if ((listflags | elemflags) & (ZAM_ITEM_REF | ZAM_ITEM_DATA)) return ITEM_KEEP;
    return (listflags & ZAM_ITEM_MEMORY) ? ITEM_MEMORY : ITEM_OBJECT;
}

// The element must be out of its list, and the lock released, since an item's free function may
// use the list. A null item leaves just the element to free.
void free_element(t_llelem *e, ItemFate fate) {
    if (e->thing) {
        if (fate == ITEM_MEMORY)
            sysmem_freeptr(e->thing);
        else if (fate == ITEM_OBJECT)
            containers_object_free(e->thing);
    }
    sysmem_freeptr(e);
}

// Calls fn for each item with the lock released, so callbacks may change the list, start other
// walks or remove their own item. Answers 1 when fn stopped the walk, and 0 when it reached the
// end or the lock was refused.
int walk(t_linklist *x, WalkFn fn, void *ctx) {
    ListLock g(x);
    if (!g) return 0;
    _llcursor c{};
    push_cursor(x, &c);
    int stopped = 0;
    // c.next is read again after the callback rather than e->next, because e may be gone by then.
    // An item appended while the last element is being visited is not reached, as c.next was
    // already null.
    for (t_llelem *e = x->l_head; e; e = c.next) {
        c.cur = e;
        c.next = e->next;
        void *item = e->thing;
        g.unlock();
        const int action = fn(item, ctx);
        g.relock();
        // A null cur means that the callback, or another thread, has already removed the element,
        // so the action is dropped.
        if ((action == WALK_DELETE || action == WALK_CHUCK) && c.cur) {
            t_llelem *victim = c.cur;
            // Worked out while the lock is held, because the flags of the list and the element
            // could change afterwards.
            const ItemFate fate = action == WALK_DELETE ? item_fate(x->l_flags, victim->flags) : ITEM_KEEP;
            unlink_locked(x, victim);
            g.unlock();
            free_element(victim, fate);
            // The cursor stayed in the chain while the item was freed, so removals made by its
            // free function have moved c.next on as well.
            g.relock();
        }
        if (action == WALK_STOP) {
            stopped = 1;
            // Leaves the loop rather than the function, so that the cursor is taken out below.
            break;
        }
    }
    pop_cursor(x, &c);
    return stopped;
}

} // namespace zam_containers

using namespace zam_containers;

extern "C" {

// ---------------------------------------------------------------------------
// Objects of the container classes.
// ---------------------------------------------------------------------------
t_linklist *linklist_alloc(void) {
    t_class *c = linklist_class();
    auto *x = c ? static_cast<t_linklist *>(object_alloc(c)) : nullptr;
    if (!x) return nullptr;
    // The object header was filled in by object_alloc and must be kept; the public fields after it
    // are cleared. The mutex beyond them is left alone, and l_lock stays null until linklist_new
    // sets it.
    std::memset(reinterpret_cast<char *>(x) + sizeof(t_object), 0, sizeof(t_linklist) - sizeof(t_object));
    return x;
}

t_class *linklist_getclass(void) { return linklist_class(); }

int containers_isobject(const void *x) {
    const auto a = reinterpret_cast<uintptr_t>(x);
    // Rules out small numbers and misaligned values before memory is read. With 8-byte pointers,
    // 4095 is too small and 4100 is misaligned.
    if (a < 4096 || (a & (sizeof(void *) - 1))) return 0;
    return static_cast<t_ptr_uint>(static_cast<const t_object *>(x)->o_magic) == ZAM_MAGIC;
}

void containers_object_free(void *x) {
    const auto a = reinterpret_cast<uintptr_t>(x);
    if (a < 4096) return; // null or a small number: nothing to free
    if (containers_isobject(x)) {
        auto *o = static_cast<t_object *>(x);
        auto *c = reinterpret_cast<t_class *>(o->o_messlist[-1].m_sym);
        // A container that has an object record (kept in its inlet word:
        // registered, attached to, given instance data) is dismantled by
        // object_free, which also unregisters it; the plain ones go here.
        if (c && !o->o_inlet && (c->c_freefun == as_method(linklist_free) || c->c_freefun == as_method(hashtab_free) ||
                  c->c_freefun == as_method(hashtab_entry_free))) {
            c->c_freefun(x);
            o->o_magic = 0;
            sysmem_freeptr(x);
            return;
        }
    }
    // Reached by objects of other classes, containers with an object record, and values that are
    // no objects by the test above.
    object_free(x);
}

// ---------------------------------------------------------------------------
// Construction and ownership.
// ---------------------------------------------------------------------------
t_linklist *linklist_new(void) {
    t_linklist *x = linklist_alloc();
    if (!x) return nullptr;
    pthread_mutex_t *m = inline_lock(x);
    if (pthread_mutex_init(m, nullptr) != 0) {
        // The mutex was never made, so linklist_free must not run; the block is given back
        // directly.
        x->l_ob.o_magic = 0;
        sysmem_freeptr(x);
        return nullptr;
    }
    x->l_lock = reinterpret_cast<t_systhread_mutex>(m);
    return x;
}

// Releases the contents and the mutex but not the list's own block, which containers_object_free
// or object_free gives back. The items go first, because clearing needs the lock.
void linklist_free(t_linklist *x) {
    if (!x) return;
    linklist_clear(x);
    if (x->l_lock) {
        auto *m = reinterpret_cast<pthread_mutex_t *>(x->l_lock);
        // A lock inside the block is only destroyed, as its memory goes with the list; one that
        // was made separately must be freed by its own call.
        if (m == inline_lock(x))
            pthread_mutex_destroy(m);
        else
            systhread_mutex_free(x->l_lock);
        x->l_lock = nullptr;
    }
}

void linklist_clear(t_linklist *x) {
    // A list without a lock, such as one already dismantled by linklist_free, has nothing left to
    // clear.
    if (!x || !x->l_lock) return;
    t_llelem *chain;
    t_atom_long flags;
    {
        ListLock g(x);
        if (!g) return;
        chain = detach_all_locked(x);
        // Copied under the lock, so one set of ownership rules applies to the whole chain.
        flags = x->l_flags;
    }
    // Items are freed with the lock released: their free functions may use
    // the list.
    free_chain(chain, flags, true);
}

// Frees the list and its elements but not the items, whatever the flags say. Once the list is
// empty, the clearing done by its free function finds nothing.
void linklist_chuck(t_linklist *x) {
    if (!x) return;
    t_llelem *chain;
    {
        ListLock g(x);
        if (!g) return;
        chain = detach_all_locked(x);
    }
    free_chain(chain, 0, false);
    containers_object_free(x);
}

void linklist_readonly(t_linklist *x, t_atom_long readonly) {
    if (!x) return;
    // Locks even when the list is read-only at present, so the setting can be turned off again in
    // order with other changes.
    ListLock g(x, true);
    if (!g) return;
    __atomic_store_n(&x->l_readonly, readonly, __ATOMIC_RELAXED);
}

void linklist_flags(t_linklist *x, t_atom_long flags) {
    if (!x) return;
    ListLock g(x, true);
    if (!g) return;
    x->l_flags = flags;
}

t_atom_long linklist_getflags(t_linklist *x) {
    if (!x) return 0;
    ListLock g(x, true);
    if (!g) return 0;
    return x->l_flags;
}

void linklist_objptrflags(t_linklist *x, void *o, t_atom_long flags) {
    if (!x) return;
    ListLock g(x);
    if (!g) return;
    // Replaces the element's flags rather than adding to them. An item that is not in the list is
    // ignored.
    if (t_llelem *e = find_locked(x, o)) e->flags = flags;
}

t_atom_long linklist_getobjptrflags(t_linklist *x, void *o) {
    if (!x) return 0;
    ListLock g(x);
    if (!g) return 0;
    t_llelem *e = find_locked(x, o);
    // 0 stands both for an item without flags and for one that is not in the list.
    return e ? e->flags : 0;
}

// ---------------------------------------------------------------------------
// Reading.
// ---------------------------------------------------------------------------
t_atom_long linklist_getsize(t_linklist *x) { return x ? __atomic_load_n(&x->l_count, __ATOMIC_RELAXED) : 0; }

void *linklist_getindex(t_linklist *x, t_atom_long index) {
    if (!x) return nullptr;
    ListLock g(x);
    if (!g) return nullptr;
    t_llelem *e = index_locked(x, index);
    // A null answer can also mean that the item stored there is null.
    return e ? e->thing : nullptr;
}

// The element still belongs to the list; the pointer is good only until the element is removed.
t_llelem *linklist_index2ptr(t_linklist *x, t_atom_long index) {
    if (!x) return nullptr;
    ListLock g(x);
    if (!g) return nullptr;
    return index_locked(x, index);
}

// p is compared but not followed, so a pointer to an element that has left the list simply gives
// -1.
t_atom_long linklist_ptr2index(t_linklist *x, t_llelem *p) {
    if (!x || !p) return -1;
    ListLock g(x);
    if (!g) return -1;
    t_atom_long i = 0;
    for (t_llelem *e = x->l_head; e; e = e->next, ++i)
        if (e == p) return i;
    return -1;
}

// Always finds the first occurrence, as the cache is not used.
t_atom_long linklist_objptr2index(t_linklist *x, void *o) {
    if (!x) return -1;
    ListLock g(x);
    if (!g) return -1;
    t_atom_long i = 0;
    for (t_llelem *e = x->l_head; e; e = e->next, ++i)
        if (e->thing == o) return i;
    return -1;
}

t_llelem *linklist_objptr2nodeptr(t_linklist *x, void *o) {
    if (!x) return nullptr;
    ListLock g(x);
    if (!g) return nullptr;
    return find_locked(x, o);
}

t_atom_long linklist_makearray(t_linklist *x, void **a, t_atom_long max) {
    if (!x || !a) return -1;
    ListLock g(x);
    if (!g) return -1;
    // An empty list gives -1, while a filled list with max at 0 gives 0. The array must have room
    // for max pointers.
    if (x->l_count == 0) return -1;
    t_atom_long n = 0;
    for (t_llelem *e = x->l_head; e && n < max; e = e->next) a[n++] = e->thing;
    return n;
}

t_atom_long linklist_next(t_linklist *x, void *p, void **next) {
    if (next) *next = nullptr;
    if (!x) return 0;
    ListLock g(x);
    if (!g) return 0;
    t_llelem *e = find_locked(x, p);
    if (e && e->next) {
        // Remembers the element, so that the next call finds its place without a search and
        // repeated items do not trap a caller. In A, B, A, C the call for the second A finds its
        // cached element and goes on to C; a search from the head would return to B.
        x->l_cache = e->next;
        if (next) *next = e->next->thing;
    }
    return 0;
}

t_atom_long linklist_prev(t_linklist *x, void *p, void **prev) {
    if (prev) *prev = nullptr;
    if (!x) return 0;
    ListLock g(x);
    if (!g) return 0;
    t_llelem *e = find_locked(x, p);
    if (e && e->prev) {
        // Serves the same purpose for stepping backwards; from the head there is no step, and the
        // result stays null.
        x->l_cache = e->prev;
        if (prev) *prev = e->prev->thing;
    }
    return 0;
}

t_atom_long linklist_last(t_linklist *x, void **item) {
    if (item) *item = nullptr;
    if (!x) return 0;
    ListLock g(x);
    if (!g) return 0;
    if (x->l_tail) {
        // Prepares a backward run: the linklist_prev call that follows starts from the tail even
        // if the same item also occurs earlier.
        x->l_cache = x->l_tail;
        if (item) *item = x->l_tail->thing;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Insertion.  Elements are allocated before the lock is taken.
// ---------------------------------------------------------------------------
t_atom_long linklist_append(t_linklist *x, void *o) {
    if (!x) return -1;
    t_llelem *e = new_element(o);
    if (!e) return -1;
    ListLock g(x);
    if (!g) {
        sysmem_freeptr(e);
        return -1;
    }
    append_locked(x, e);
    // The new count, not an index: the first item gives 1.
    return x->l_count;
}

t_atom_long linklist_insertindex(t_linklist *x, void *o, t_atom_long index) {
    if (!x || index < 0) return -1;
    t_llelem *e = new_element(o);
    if (!e) return -1;
    ListLock g(x);
    if (!g) {
        sysmem_freeptr(e);
        return -1;
    }
    return insert_at_locked(x, e, index);
}

// Answers the number of elements passed, which is the new item's index: putting 4 into 1, 3, 5 in
// ascending order passes two and gives 2. The list should already be in the order of before(). For
// equal items, nonzero puts the new one first and zero puts it after them.
t_atom_long linklist_insert_sorted(t_linklist *x, void *o, t_cmpfn before) {
    if (!x || !before) return -1;
    t_llelem *e = new_element(o);
    if (!e) return -1;
    ListLock g(x);
    if (!g) {
        sysmem_freeptr(e);
        return -1;
    }
    TestScope scope(x);
    t_atom_long passed = 0;
    t_llelem *p = x->l_head;
    for (; p; p = p->next, ++passed)
        if (before(o, p->thing)) break;
    link_before_locked(x, e, p);
    return passed;
}

// Inserts o just before (or after) the element holding objptr; null when
// objptr is not in the list.
static t_llelem *insert_beside_item(t_linklist *x, void *o, void *objptr, bool after) {
    if (!x) return nullptr;
    t_llelem *e = new_element(o);
    if (!e) return nullptr;
    ListLock g(x);
    t_llelem *at = g ? find_locked(x, objptr) : nullptr;
    if (!at) {
        // The lock is released before the unused element is freed.
        g.unlock();
        sysmem_freeptr(e);
        return nullptr;
    }
    // After the last element at->next is null, which link_before_locked takes as a request to
    // append.
    link_before_locked(x, e, after ? at->next : at);
    return e;
}

t_llelem *linklist_insertbeforeobjptr(t_linklist *x, void *o, void *objptr) {
    return insert_beside_item(x, o, objptr, false);
}

t_llelem *linklist_insertafterobjptr(t_linklist *x, void *o, void *objptr) {
    return insert_beside_item(x, o, objptr, true);
}

t_llelem *linklist_insertptr(t_linklist *x, void *o, t_llelem *p) {
    if (!x || !p) return nullptr;
    t_llelem *e = new_element(o);
    if (!e) return nullptr;
    ListLock g(x);
    // p comes from the caller, so its links are checked before anything is attached to it.
    if (!g || !linked_here(x, p)) {
        g.unlock();
        sysmem_freeptr(e);
        return nullptr;
    }
    link_before_locked(x, e, p);
    return e;
}

// Links an element supplied by the caller. It must not be in a list, and it must come from sysmem,
// because the list later releases it with sysmem_freeptr.
t_atom_long linklist_appendnode(t_linklist *x, t_llelem *p) {
    if (!x || !p) return -1;
    ListLock g(x);
    if (!g) return -1;
    append_locked(x, p);
    return x->l_count;
}

t_llelem *linklist_insertnodeptr(t_linklist *x, t_llelem *p, t_llelem *before) {
    if (!x || !p || !before) return nullptr;
    ListLock g(x);
    if (!g || !linked_here(x, before)) return nullptr;
    link_before_locked(x, p, before);
    return p;
}

// Follows the rules of linklist_insertindex for both position and answer, but with the caller's
// element.
t_atom_long linklist_insertnodeindex(t_linklist *x, t_llelem *p, t_atom_long index) {
    if (!x || !p || index < 0) return -1;
    ListLock g(x);
    if (!g) return -1;
    return insert_at_locked(x, p, index);
}

t_llelem *linklist_moveafterobjptr(t_linklist *x, void *o, void *objptr) {
    if (!x) return nullptr;
    ListLock g(x);
    if (!g) return nullptr;
    t_llelem *a = find_locked(x, o);
    t_llelem *b = a ? find_locked(x, objptr) : nullptr;
    if (!a || !b) return nullptr;
    // Moving an element next to itself changes nothing; going on would link it to itself.
    if (a == b) return a;
    unlink_locked(x, a);
    // b->next is read after a is unlinked, because a may have been that neighbour. Moving B after
    // A in A, B, C leaves A, C first, and B then goes before C.
    link_before_locked(x, a, b->next);
    return a;
}

t_llelem *linklist_movebeforeobjptr(t_linklist *x, void *o, void *objptr) {
    if (!x) return nullptr;
    ListLock g(x);
    if (!g) return nullptr;
    t_llelem *a = find_locked(x, o);
    t_llelem *b = a ? find_locked(x, objptr) : nullptr;
    if (!a || !b) return nullptr;
    if (a == b) return a;
    // A walk that stood at a loses its current element here, so a delete it asks for afterwards
    // has no effect, although a is back in the list.
    unlink_locked(x, a);
    link_before_locked(x, a, b);
    return a;
}

// ---------------------------------------------------------------------------
// Removal.  Items are freed after the lock is released.
// ---------------------------------------------------------------------------
// Unlinks e and, once the lock is released, frees the element and, when
// asked, its item by the list's ownership rules.
static void detach_and_free(ListLock &g, t_linklist *x, t_llelem *e, bool free_item) {
    // Settled before the lock is released, while the flags cannot be changed by another thread.
    const ItemFate fate = free_item ? item_fate(x->l_flags, e->flags) : ITEM_KEEP;
    unlink_locked(x, e);
    g.unlock();
    free_element(e, fate);
}

// Removes the element at index; its index, or -1 when there is none.
static t_atom_long remove_index(t_linklist *x, t_atom_long index, bool free_item) {
    if (!x) return -1;
    ListLock g(x);
    if (!g) return -1;
    t_llelem *e = index_locked(x, index);
    if (!e) return -1;
    detach_and_free(g, x, e, free_item);
    return index;
}

// Removes an element of this list; 0, or -1 when it is not linked here.
static t_atom_long remove_ptr(t_linklist *x, t_llelem *p, bool free_item) {
    if (!x || !p) return -1;
    ListLock g(x);
    if (!g || x->l_count == 0 || !linked_here(x, p)) return -1;
    detach_and_free(g, x, p, free_item);
    return 0;
}

t_atom_long linklist_deleteindex(t_linklist *x, t_atom_long index) { return remove_index(x, index, true); }

t_atom_long linklist_chuckindex(t_linklist *x, t_atom_long index) { return remove_index(x, index, false); }

// Hands the element to the caller with its links cleared and its item untouched, and answers how
// many elements remain. It can be linked again with linklist_appendnode or one of the insertnode
// calls.
t_atom_long linklist_removenode(t_linklist *x, t_llelem *p) {
    if (!x || !p) return -1;
    ListLock g(x);
    if (!g || x->l_count == 0 || !linked_here(x, p)) return -1;
    unlink_locked(x, p);
    return x->l_count;
}

t_atom_long linklist_deleteptr(t_linklist *x, t_llelem *p) { return remove_ptr(x, p, true); }

t_atom_long linklist_chuckptr(t_linklist *x, t_llelem *p) { return remove_ptr(x, p, false); }

t_atom_long linklist_chuckobject(t_linklist *x, void *o) {
    if (!x) return -1;
    ListLock g(x);
    if (!g) return -1;
    // The first occurrence from the head is meant, so the cache, which may point at a later one,
    // is not asked.
    t_llelem *e = first_holding_locked(x, o);
    if (!e) return -1;
    detach_and_free(g, x, e, false);
    return 0;
}

void linklist_deleteobjrange(t_linklist *x, void **items) {
    if (!x || !items || !items[0]) return;
    // The array must end with a null. Only items[0] is looked up; the others just give the length
    // of the run, so {B, C, null} on A, B, C, D removes two neighbouring elements and leaves A, D.
    t_atom_long n = 0;
    while (items[n]) ++n;
    t_llelem *chain = nullptr, *chain_tail = nullptr;
    t_atom_long flags;
    {
        ListLock g(x);
        if (!g) return;
        flags = x->l_flags;
        t_llelem *e = first_holding_locked(x, items[0]);
        for (t_atom_long k = 0; k < n && e; ++k) {
            // Read before unlinking, since unlink_locked clears the links. For the same reason the
            // removed elements are chained again below, and the last one already ends the chain.
            t_llelem *next = e->next;
            unlink_locked(x, e);
            if (chain_tail)
                chain_tail->next = e;
            else
                chain = e;
            chain_tail = e;
            e = next;
        }
    }
    free_chain(chain, flags, true);
}

t_atom_long linklist_substitute(t_linklist *x, void *p, void *newp) {
    if (!x) return -1;
    ListLock g(x);
    if (!g) return -1;
    t_llelem *e = first_holding_locked(x, p);
    if (!e) return -1;
    // The old item is not freed, and the element keeps its place and flags.
    e->thing = newp;
    return 0;
}

// ---------------------------------------------------------------------------
// Reordering.
// ---------------------------------------------------------------------------
void linklist_reverse(t_linklist *x) {
    if (!x) return;
    ListLock g(x);
    if (!g) return;
    for (t_llelem *e = x->l_head; e;) {
        t_llelem *next = e->next;
        e->next = e->prev;
        // With the two links exchanged, the way forward is no longer in e, which is why next was
        // saved first.
        e->prev = next;
        e = next;
    }
    t_llelem *head = x->l_head;
    x->l_head = x->l_tail;
    x->l_tail = head;
}

void linklist_rotate(t_linklist *x, t_atom_long n) {
    if (!x) return;
    ListLock g(x);
    if (!g) return;
    const int64_t count = x->l_count;
    if (count < 2 || n == 0) return;
    // Moving the tail to the front n times is a rotation to the right by
    // n mod count; moving the head to the end is one to the left.
    const int64_t steps = n > 0 ? static_cast<int64_t>(n) % count : (count - (-static_cast<int64_t>(n)) % count) % count;
    if (steps == 0) return;
    // The steps now lie between 1 and count - 1, so the new head is not the old one and has a
    // predecessor. For 5 elements, n = 2 makes index 3 the head, giving 3, 4, 0, 1, 2; n = -1
    // becomes 4 steps and gives 1, 2, 3, 4, 0.
    t_llelem *head = index_locked(x, static_cast<t_atom_long>(count - steps));
    t_llelem *tail = head->prev;
    // The ends are joined into a ring, which is then cut between the new tail and the new head.
    x->l_tail->next = x->l_head;
    x->l_head->prev = x->l_tail;
    tail->next = nullptr;
    head->prev = nullptr;
    x->l_head = head;
    x->l_tail = tail;
}

void linklist_swap(t_linklist *x, t_atom_long a, t_atom_long b) {
    if (!x) return;
    ListLock g(x);
    if (!g) return;
    t_llelem *ea = index_locked(x, a);
    t_llelem *eb = index_locked(x, b);
    if (!ea || !eb) return;
    // Only the items change places. Element pointers held by callers stay good but now lead to the
    // other item.
    void *t = ea->thing;
    ea->thing = eb->thing;
    eb->thing = t;
}

void linklist_shuffle(t_linklist *x) {
    if (!x) return;
    ListLock g(x);
    if (!g) return;
    const t_atom_long count = x->l_count;
    if (count < 2) return;
    // For each index j, the items at j and at a random index change places.
    auto **elems = static_cast<t_llelem **>(sysmem_newptr(sizeof(t_llelem *) * static_cast<size_t>(count)));
    if (elems) {
        t_atom_long i = 0;
        // The array gives each random pick its element directly instead of by a walk along the
        // list.
        for (t_llelem *e = x->l_head; e && i < count; e = e->next) elems[i++] = e;
        for (t_atom_long j = 0; j < count; ++j) {
            // The remainder brings the number into range: 17 with 5 elements picks index 2.
            t_llelem *b = elems[next_random() % static_cast<uint32_t>(count)];
            void *t = elems[j]->thing;
            elems[j]->thing = b->thing;
            b->thing = t;
        }
        sysmem_freeptr(elems);
        return;
    }
    // Without memory for the array the same exchanges are made in place, with a walk from the
    // nearer end for each pick.
    t_llelem *a = x->l_head;
    for (t_atom_long j = 0; j < count && a; ++j, a = a->next) {
        t_llelem *b = index_locked(x, static_cast<t_atom_long>(next_random() % static_cast<uint32_t>(count)));
        void *t = a->thing;
        a->thing = b->thing;
        b->thing = t;
    }
}

void linklist_sort(t_linklist *x, t_cmpfn before) {
    if (!x || !before) return;
    ListLock g(x);
    if (!g) return;
    // before() runs with the lock held, so it must not call back into this list.
    TestScope scope(x);
    sort_locked(x, before);
}

// ---------------------------------------------------------------------------
// Searching and walking.
// ---------------------------------------------------------------------------
t_atom_long linklist_findfirst(t_linklist *x, void **o, t_cmpfn test, void *data) {
    if (o) *o = nullptr;
    if (!x || !test) return -1;
    ListLock g(x);
    if (!g) return -1;
    TestScope scope(x);
    t_atom_long i = 0;
    for (t_llelem *e = x->l_head; e; e = e->next, ++i) {
        // Null items are passed over but still counted, so the answer is the real index. The test
        // runs under the lock and must not use the list.
        if (e->thing && test(e->thing, data)) {
            if (o) *o = e->thing;
            return i;
        }
    }
    return -1;
}

// Without a match *out stays null, as the result list is made only at the first one. It holds the
// same items with flags at 0, so freeing it would free them too unless it is chucked or given the
// reference flag.
void linklist_findall(t_linklist *x, t_linklist **out, t_cmpfn test, void *data) {
    if (out) *out = nullptr;
    if (!x || !out || !test) return;
    ListLock g(x);
    if (!g) return;
    TestScope scope(x);
    for (t_llelem *e = x->l_head; e; e = e->next) {
        if (!e->thing || !test(e->thing, data)) continue;
        if (!*out && !(*out = linklist_new())) return;
        linklist_append(*out, e->thing);
    }
}

t_atom_long linklist_findfirst_hashkey(t_linklist *x, void **o, t_symbol *key) {
    if (o) *o = nullptr;
    if (!x) return -1;
    ListLock g(x);
    if (!g) return -1;
    t_atom_long i = 0;
    for (t_llelem *e = x->l_head; e; e = e->next, ++i) {
        // Each item is taken to be a hashtab entry or null; the list must hold nothing else.
        auto *entry = static_cast<t_hashtab_entry *>(e->thing);
        if (entry && entry->key == key) {
            if (o) *o = entry;
            return i;
        }
    }
    return -1;
}

// Can be passed as the test to linklist_findfirst, with the wanted item as its data.
t_atom_long linklist_match(void *a, void *b) { return a == b; }

void linklist_funall(t_linklist *x, method fn, void *data) {
    if (!x || !fn) return;
    FunCtx c{fn, data};
    walk(x, call_fun, &c);
}

t_atom_long linklist_funall_break(t_linklist *x, method fn, void *data) {
    if (!x || !fn) return 0;
    FunCtx c{fn, data};
    return walk(x, call_fun_break, &c);
}

ZAM_FORWARDS_WORDS void linklist_methodall(t_linklist *x, t_symbol *s, ...) {
    if (!x || !s) return;
    // Checked once before the walk, so a flag set by a method while the walk runs does not stop
    // it.
    if (stops_messages(linklist_getflags(x))) return;
    MethodCtx c;
    c.s = s;
    va_list ap;
    va_start(ap, s);
    for (auto &w : c.w) w = va_arg(ap, void *);
    va_end(ap);
    walk(x, call_method, &c);
}

ZAM_FORWARDS_WORDS void *linklist_methodindex(t_linklist *x, t_atom_long i, t_symbol *s, ...) {
    if (!x || !s) return nullptr;
    void *item;
    {
        ListLock g(x);
        if (!g || stops_messages(x->l_flags)) return nullptr;
        t_llelem *e = index_locked(x, i);
        if (!e) return nullptr;
        item = e->thing;
    }
    // From here on the lock is free, so the method may use the list.
    if (!item) return nullptr;
    void *w[16];
    va_list ap;
    va_start(ap, s);
    for (auto &v : w) v = va_arg(ap, void *);
    va_end(ap);
    return object_method(item, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                         w[13], w[14], w[15]);
}

// As with walks, the function runs after the lock is released, and its result is returned
// unchanged. A null item is passed to it as well.
void *linklist_funindex(t_linklist *x, t_atom_long i, method fn, void *data) {
    if (!x || !fn) return nullptr;
    void *item;
    {
        ListLock g(x);
        if (!g) return nullptr;
        t_llelem *e = index_locked(x, i);
        if (!e) return nullptr;
        item = e->thing;
    }
    return reinterpret_cast<void *(*)(void *, void *)>(reinterpret_cast<void (*)(void)>(fn))(item, data);
}

void linklist_prune(t_linklist *x, t_cmpfn test, void *data, t_atom_long flags) {
    if (!x || !test) return;
    // Bit 0 of flags keeps the items and removes only their elements; without it the items are
    // freed by the ownership rules.
    PruneCtx c{test, data, (flags & 0x1) != 0};
    walk(x, call_prune, &c);
}

void linklist_print(t_linklist *x) {
    if (!x) return;
    ListLock g(x);
    if (!g) return;
    // Printing goes on under the lock, so the fields and the element addresses belong to one state
    // of the list.
    post("linklist: %" PRIxPTR, reinterpret_cast<uintptr_t>(x));
    post("head: %" PRIxPTR, reinterpret_cast<uintptr_t>(x->l_head));
    post("tail: %" PRIxPTR, reinterpret_cast<uintptr_t>(x->l_tail));
    post("count: %d", static_cast<int>(x->l_count));
    post("readonly: %d", static_cast<int>(x->l_readonly));
    post("flags: %x", static_cast<unsigned>(x->l_flags));
    int i = 0;
    for (t_llelem *e = x->l_head; e; e = e->next, ++i) post("index[%d]: %" PRIxPTR, i, reinterpret_cast<uintptr_t>(e));
}

} // extern "C"
