// The row store: an array of entries in position order (each entry keeps
// its own position) and a hash table from row reference to entry, so that
// both look-ups are constant-time.  The array starts with room for 100
// entries and doubles when full, so that appending a million rows copies
// the array a dozen times instead of ten thousand.  One mutex guards all.
#include "zam/zam.h"
#include "zam/zam_indexmap.h"

#include "jpatcherlib/tableview/indexmap_internal.h"
#include "jpatcherlib/tableview/mergesort_internal.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// One stored row. Array and hash table point at the same heap entry, so moving a row only shuffles
// pointers and the table's pointers stay valid.
struct Entry {
    t_atom_long position;
    void *ref;
    // Scratch flag used inside a single locked call. It must be 0 for every surviving entry when
    // the lock is released, because the bulk deletions and the forced reordering take any set mark
    // as their own.
    char marked;
};

// Must stay above zero, since growth works by doubling.
constexpr size_t kInitialCapacity = 100;

// The array owns the entries; the table only refers to them. Slots 0 to count - 1 hold entries
// whose position equals their slot. The member functions don't lock, so callers hold the mutex
// first.
struct Store {
    std::mutex lock;
    std::unordered_map<void *, Entry *> table;
    std::unique_ptr<Entry *[]> rows;
    size_t capacity = 0;
    size_t count = 0;
    // Only ever goes up, even across a clear, so an order computed from an older snapshot can be
    // recognised as stale.
    uint64_t version = 0;

    Store() { reset(); }
    ~Store() { release(); }

    void release() {
        for (size_t i = 0; i < count; i++) delete rows[i];
        table.clear();
        rows.reset();
        count = capacity = 0;
    }
    // Also serves the constructor, where there is nothing to release yet. After a clear the array
    // is back to its initial capacity, however large it had grown.
    void reset() {
        release();
        table.reserve(1021);
        rows.reset(new Entry *[kInitialCapacity]());
        capacity = kInitialCapacity;
        ++version;
    }
    void grow() {
        const size_t cap = capacity * 2;
        std::unique_ptr<Entry *[]> bigger(new Entry *[cap]());
        // Copies only the pointers, so no entry changes address. The new array's unused tail is
        // already null.
        std::memcpy(bigger.get(), rows.get(), count * sizeof(Entry *));
        rows = std::move(bigger);
        capacity = cap;
    }
    // Restores the position rule for slots from up to but not including to. Any reordering must
    // call it over the whole range it disturbed before unlocking.
    void renumber(size_t from, size_t to) {
        for (size_t i = from; i < to; i++) rows[i]->position = static_cast<t_atom_long>(i);
    }
    // Takes the entry at p out of the array, closing the gap.
    void remove_at(size_t p) {
        // With 5 entries and p = 1, three pointers shift down, slot 4 becomes null and slots 1 to
        // 3 are renumbered. The entry itself is not freed, so the caller must hold its pointer and
        // delete it afterwards.
        std::memmove(&rows[p], &rows[p + 1], (count - p - 1) * sizeof(Entry *));
        rows[--count] = nullptr;
        renumber(p, count);
    }
    // Frees every marked entry and closes the gaps, in one sweep.
    void sweep_marked() {
        // out is the next slot to fill and never passes i, so compacting in place overwrites
        // nothing unread. With A, B, C, D and B and D marked, C lands in slot 1, count becomes 2
        // and slots 2 and 3 are nulled.
        size_t out = 0;
        for (size_t i = 0; i < count; i++) {
            Entry *e = rows[i];
            if (e->marked) {
                table.erase(e->ref);
                delete e;
                continue;
            }
            e->position = static_cast<t_atom_long>(out);
            rows[out++] = e;
        }
        for (size_t i = out; i < count; i++) rows[i] = nullptr;
        count = out;
        ++version;
    }
};

struct t_indexmap_object {
    t_object ob;
    Store *store;
};

t_class *s_class = nullptr;

// Gives null for a null map and for one whose store has been freed; callers test for it before
// locking.
Store *store_of(t_indexmap *map) {
    return map ? reinterpret_cast<t_indexmap_object *>(map)->store : nullptr;
}

} // namespace

namespace zam_tableview {

size_t indexmap_capacity(t_indexmap *map) {
    Store *s = store_of(map);
    if (!s) return 0;
    std::lock_guard<std::mutex> g(s->lock);
    return s->capacity;
}

// References and version are read under one lock, so they describe the same moment. For a null map
// the result is empty and version is left unwritten.
std::vector<void *> indexmap_snapshot(t_indexmap *map, uint64_t *version) {
    std::vector<void *> out;
    Store *s = store_of(map);
    if (!s) return out;
    std::lock_guard<std::mutex> g(s->lock);
    out.reserve(s->count);
    for (size_t i = 0; i < s->count; i++) out.push_back(s->rows[i]->ref);
    if (version) *version = s->version;
    return out;
}

bool indexmap_apply_order(t_indexmap *map, uint64_t version, const std::vector<size_t> &order) {
    Store *s = store_of(map);
    if (!s) return false;
    std::lock_guard<std::mutex> g(s->lock);
    if (s->version != version || order.size() != s->count) return false;
    // A copy is needed because the slots are overwritten while still being read from. Order {2, 0,
    // 1} turns A, B, C into C, A, B.
    std::vector<Entry *> old(s->rows.get(), s->rows.get() + s->count);
    // Checks every index before the first write, so a refusal leaves the rows as they were.
    for (size_t j = 0; j < order.size(); j++) {
        if (order[j] >= old.size()) return false;
    }
    for (size_t j = 0; j < order.size(); j++) s->rows[j] = old[order[j]];
    s->renumber(0, s->count);
    ++s->version;
    return true;
}

void indexmap_apply_order_anyway(t_indexmap *map, const std::vector<void *> &snapshot,
                                 const std::vector<size_t> &order) {
    Store *s = store_of(map);
    if (!s) return;
    std::lock_guard<std::mutex> g(s->lock);
    std::vector<Entry *> placed;
    placed.reserve(s->count);
    for (size_t j : order) {
        if (j >= snapshot.size()) continue;
        auto it = s->table.find(snapshot[j]);
        // Skips rows deleted since the snapshot, and rows already placed, so a repeated index
        // cannot place an entry twice.
        if (it == s->table.end() || it->second->marked) continue;
        it->second->marked = 1;
        placed.push_back(it->second);
    }
    // The unmarked entries are those the order did not reach. Adding them brings placed to exactly
    // count entries, which the next loop relies on. If the snapshot was A, B, C with order {2, 1,
    // 0}, and B has gone and D been added, the result is C, A, D.
    for (size_t i = 0; i < s->count; i++)
        if (!s->rows[i]->marked) placed.push_back(s->rows[i]);
    for (size_t i = 0; i < s->count; i++) {
        s->rows[i] = placed[i];
        s->rows[i]->marked = 0;
    }
    s->renumber(0, s->count);
    ++s->version;
}

} // namespace zam_tableview

extern "C" {

// Can be called repeatedly. The class pointer is set only after registration, so a failed
// class_new is tried again on the next call.
void indexmap_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("indexmap", as_method(indexmap_new), as_method(indexmap_free),
                           sizeof(t_indexmap_object), nullptr, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    s_class = c;
}

t_indexmap *indexmap_new(void) {
    indexmap_initclass();
    if (!s_class) return nullptr;
    auto *x = static_cast<t_indexmap_object *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->store = new Store;
    return reinterpret_cast<t_indexmap *>(x);
}

// Frees the store and its entries, not the client's data behind the references. Nulling the
// pointer makes later look-ups find no store.
void indexmap_free(t_indexmap *map) {
    if (!map) return;
    auto *x = reinterpret_cast<t_indexmap_object *>(map);
    delete x->store;
    x->store = nullptr;
}

void indexmap_clear(t_indexmap *map) {
    Store *s = store_of(map);
    if (!s) return;
    std::lock_guard<std::mutex> g(s->lock);
    s->reset();
}

void indexmap_append(t_indexmap *map, void *ref) {
    Store *s = store_of(map);
    if (!s) return;
    std::lock_guard<std::mutex> g(s->lock);
    // Growth has to come before the write, as a full array has no slot at count.
    if (s->count == s->capacity) s->grow();
    auto *e = new Entry{static_cast<t_atom_long>(s->count), ref, 0};
    s->rows[s->count++] = e;
    s->table[ref] = e;
    ++s->version;
}

t_atom_long indexmap_delete(t_indexmap *map, void *ref) {
    Store *s = store_of(map);
    if (!s) return -1;
    std::lock_guard<std::mutex> g(s->lock);
    auto it = s->table.find(ref);
    if (it == s->table.end()) return -1;
    Entry *e = it->second;
    s->table.erase(it);
    // Uses the entry's own position, so no search is needed, but the rows behind it are still
    // shifted and renumbered.
    s->remove_at(static_cast<size_t>(e->position));
    delete e;
    ++s->version;
    return 0;
}

t_atom_long indexmap_delete_index(t_indexmap *map, t_atom_long position) {
    Store *s = store_of(map);
    if (!s) return -1;
    std::lock_guard<std::mutex> g(s->lock);
    if (position < 0 || static_cast<size_t>(position) >= s->count) return -1;
    Entry *e = s->rows[position];
    s->table.erase(e->ref);
    s->remove_at(static_cast<size_t>(position));
    delete e;
    ++s->version;
    return 0;
}

// Marks first and sweeps once, so the array is compacted a single time however many rows go.
// Unknown references are skipped and a repeated one just sets the same mark again. Returns 0 even
// when nothing matched.
t_atom_long indexmap_delete_multi(t_indexmap *map, t_atom_long n, void **refs) {
    Store *s = store_of(map);
    if (!s || n <= 0 || !refs) return 0;
    std::lock_guard<std::mutex> g(s->lock);
    for (t_atom_long i = 0; i < n; i++) {
        auto it = s->table.find(refs[i]);
        if (it != s->table.end()) it->second->marked = 1;
    }
    s->sweep_marked();
    return 0;
}

// All positions refer to the order before the call, because nothing shifts until the sweep: {1, 2}
// on A, B, C, D leaves A, D. Out-of-range positions are ignored.
t_atom_long indexmap_delete_index_multi(t_indexmap *map, t_atom_long n, t_atom_long *positions) {
    Store *s = store_of(map);
    if (!s || n <= 0 || !positions) return 0;
    std::lock_guard<std::mutex> g(s->lock);
    for (t_atom_long i = 0; i < n; i++) {
        const t_atom_long p = positions[i];
        if (p >= 0 && static_cast<size_t>(p) < s->count) s->rows[p]->marked = 1;
    }
    s->sweep_marked();
    return 0;
}

t_atom_long indexmap_move(t_indexmap *map, void *ref, t_atom_long position) {
    Store *s = store_of(map);
    if (!s) return -1;
    std::lock_guard<std::mutex> g(s->lock);
    auto it = s->table.find(ref);
    if (it == s->table.end()) return -1;
    if (position < 0 || static_cast<size_t>(position) >= s->count) return -1;
    Entry *e = it->second;
    const size_t from = static_cast<size_t>(e->position), to = static_cast<size_t>(position);
    // Moving a row to where it already stands leaves the version alone, so earlier snapshots stay
    // usable.
    if (from == to) return 0;
    // Moving B from 1 to 3 in A, B, C, D slides C and D down one and puts B in slot 3. Only slots
    // 1 to 3 are renumbered; rows outside the span keep their positions.
    if (from < to) std::memmove(&s->rows[from], &s->rows[from + 1], (to - from) * sizeof(Entry *));
    else std::memmove(&s->rows[to + 1], &s->rows[to], (from - to) * sizeof(Entry *));
    s->rows[to] = e;
    s->renumber(std::min(from, to), std::max(from, to) + 1);
    ++s->version;
    return 0;
}

void *indexmap_datafromindex(t_indexmap *map, t_atom_long position) {
    Store *s = store_of(map);
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(s->lock);
    if (position < 0 || static_cast<size_t>(position) >= s->count) return nullptr;
    return s->rows[position]->ref;
}

// Writes position only on success, and accepts null when the caller just wants to know whether the
// row is stored.
t_atom_long indexmap_indexfromdata(t_indexmap *map, void *ref, t_atom_long *position) {
    Store *s = store_of(map);
    if (!s) return -1;
    std::lock_guard<std::mutex> g(s->lock);
    auto it = s->table.find(ref);
    if (it == s->table.end()) return -1;
    if (position) *position = it->second->position;
    return 0;
}

t_atom_long indexmap_getsize(t_indexmap *map) {
    Store *s = store_of(map);
    if (!s) return 0;
    std::lock_guard<std::mutex> g(s->lock);
    return static_cast<t_atom_long>(s->count);
}

// The lock is held throughout the sort, so compare must not call back into this map: the mutex is
// not recursive. Positions are out of date until the renumbering that follows.
void indexmap_sort(t_indexmap *map, t_cmpfn compare) {
    Store *s = store_of(map);
    if (!s || !compare) return;
    std::lock_guard<std::mutex> g(s->lock);
    zam_tableview::bottom_up_merge_sort(s->rows.get(), s->count,
                                        [compare](Entry *a, Entry *b) { return compare(a->ref, b->ref) != 0; });
    s->renumber(0, s->count);
    ++s->version;
}

} // extern "C"
