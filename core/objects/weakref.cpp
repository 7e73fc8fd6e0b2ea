// Weak references: a table of the live objects that something refers to,
// each with the number it was given when first referred to.
#include "core/objects/weakref_internal.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace zam_weakref {

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<const t_object *, uint64_t> live;
    uint64_t next = 1;
};

// Made once and kept for the life of the process: objects are freed during
// exit too.
Table &table() {
    static Table *const t = new Table();
    return *t;
}

// The number of objects in the table, read without the lock, so that
// freeing an object that nothing refers to costs one load.
std::atomic<size_t> s_count{0};

} // namespace

Ref take(t_object *x) {
    if (!x) return Ref{};
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.live.find(x);
    if (it == t.live.end()) {
        it = t.live.emplace(x, t.next++).first;
        s_count.store(t.live.size(), std::memory_order_release);
    }
    return Ref{x, it->second};
}

t_object *get(const Ref &r) {
    if (!r.obj) return nullptr;
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.live.find(r.obj);
    return it != t.live.end() && it->second == r.gen ? r.obj : nullptr;
}

void forget(t_object *x) {
    if (!x || s_count.load(std::memory_order_acquire) == 0) return;
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    if (t.live.erase(x)) s_count.store(t.live.size(), std::memory_order_release);
}

size_t count() { return s_count.load(std::memory_order_acquire); }

} // namespace zam_weakref
