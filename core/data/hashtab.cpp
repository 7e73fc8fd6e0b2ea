// Hash tables: an odd number of slots, each a linked list of entry objects
// made on the first store into it.  Keys are compared by address and placed
// by their address modulo the slot count.
#include "core/objects/varargs_internal.h"
#include "core/data/containers_internal.h"
#include "core/objects/obex_internal.h"

#include "zam/zam.h"

#include <atomic>
#include <cstring>

using namespace zam_containers;

namespace {

// The mark of a watched table in its reserved word, and the count of the
// additions to watched tables.
constexpr t_atom_long kWatched = 1;
// Starts at 1, so a caller that remembers 0 as "nothing seen yet" finds a difference on its first
// comparison.
std::atomic<unsigned long long> s_additions{1};

// Called by store after the slot's lock is released, when the entry is already in place, so
// whoever sees the new count can also find the entry.
inline void counted_store(t_hashtab *x) {
    if (__atomic_load_n(&x->reserved, __ATOMIC_ACQUIRE) == kWatched) count_addition();
}

constexpr t_atom_long kDefaultSlots = 59;
// Either bit, on the table or on the entry, keeps the table from freeing a value.
constexpr t_atom_long kKeep = ZAM_ITEM_REF | ZAM_ITEM_DATA;
// Values under either of these bits get no forwarded messages. A value marked with ZAM_ITEM_REF
// alone still gets them, though the table does not free it.
constexpr t_atom_long kNoMessages = ZAM_ITEM_DATA | ZAM_ITEM_MEMORY;

void *entry_forward(t_hashtab_entry *e, t_symbol *s, ...);
void *entry_objfun(t_hashtab_entry *e, method fn, void *data);
// The answer is just a non-null word and must not be followed as a pointer.
void *hashtab_class_hashtab(t_hashtab *) { return reinterpret_cast<void *>(1); }

// ---------------------------------------------------------------------------
// The "hashtab" and "hashtab_entry" classes (flag 0x100: the constructors set
// their own fields), made on first use; obex_init gives them their method
// objects and registers them in "nobox".  Every message takes the untyped
// call only (argument type 9).  The messages go into the message lists only:
// method objects are kept in tables, which cannot be made while the table
// class's own list is still growing.
// ---------------------------------------------------------------------------
struct Classes {
    t_class *table;
    t_class *entry;
    t_symbol *s_entry_new;
    t_symbol *s_entry_free;
    t_symbol *s_free;
};

Classes s_classes;

t_class *make_class(const char *name, method ctor, method freefun, size_t size) {
    t_class *c = class_new(name, ctor, freefun, static_cast<t_atom_long>(size), nullptr, 0);
    // With this flag the constructors cannot count on cleared memory, which is why the two alloc
    // functions below zero the fields after the object header themselves.
    if (c) c->c_flags |= CLASS_FLAG_NO_ZERO;
    return c;
}

void add_message(t_class *c, const char *name, method fn) {
    if (c) obex_class_addentry(c, fn, name, A_CANT, 0);
}

const Classes &classes() {
    // A function-local static is initialized once even when several threads arrive together; the
    // others wait. The initializer must not reach classes() again, directly or through a call, as
    // re-entering it is undefined.
    static const Classes *ready = [] {
        Classes &k = s_classes;
        t_class *m = k.table =
            make_class("hashtab", as_method(hashtab_new), as_method(hashtab_free), sizeof(t_hashtab));
        add_message(m, "class_hashtab", as_method(hashtab_class_hashtab));
        add_message(m, "store", as_method(hashtab_store));
        add_message(m, "lookup", as_method(hashtab_lookup));
        add_message(m, "delete", as_method(hashtab_delete));
        add_message(m, "clear", as_method(hashtab_clear));
        add_message(m, "chuckkey", as_method(hashtab_chuckkey));
        add_message(m, "chuck", as_method(hashtab_chuck));
        add_message(m, "getsize", as_method(hashtab_getsize));
        add_message(m, "print", as_method(hashtab_print));
        add_message(m, "findfirst", as_method(hashtab_findfirst));
        add_message(m, "methodall", as_method(hashtab_methodall));
        add_message(m, "funall", as_method(hashtab_funall));
        add_message(m, "funall_sorted", as_method(hashtab_funall_sorted));
        add_message(m, "objfunall", as_method(hashtab_objfunall));
        add_message(m, "getkeys", as_method(hashtab_getkeys));
        add_message(m, "readonly", as_method(hashtab_readonly));
        add_message(m, "flags", as_method(hashtab_flags));
        add_message(m, "getflags", as_method(hashtab_getflags));
        add_message(m, "storeflags", as_method(hashtab_storeflags));
        add_message(m, "lookupflags", as_method(hashtab_lookupflags));
        add_message(m, "lookupentry", as_method(hashtab_lookupentry));
        add_message(m, "keyflags", as_method(hashtab_keyflags));
        add_message(m, "getkeyflags", as_method(hashtab_getkeyflags));
        add_message(m, "tolinklist", as_method(hashtab_tolinklist));
        m = k.entry = make_class("hashtab_entry", as_method(hashtab_entry_new), as_method(hashtab_entry_free),
                                 sizeof(t_hashtab_entry));
        add_message(m, "forward", as_method(entry_forward));
        add_message(m, "objfun", as_method(entry_objfun));
        k.s_entry_new = gensym("hashtab_entry_new");
        k.s_entry_free = gensym("hashtab_entry_free");
        k.s_free = gensym("hashtab_free");
        return &k;
    }();
    return *ready;
}

// ---------------------------------------------------------------------------
// Slots, values and notifications.
// ---------------------------------------------------------------------------
inline t_atom_long slot_index(const t_hashtab *x, const t_symbol *key) {
    // Keys are aligned addresses, so their low bits are mostly equal, and an odd divisor keeps
    // them spread. With 59 slots the addresses 4096, 4112 and 4128 fall into slots 25, 41 and 57;
    // with 60 slots, addresses that are multiples of 16 could reach just the 15 slots whose index
    // is divisible by 4.
    const auto k = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    return static_cast<t_atom_long>(k % static_cast<uint32_t>(x->slotcount));
}

// The acquire load pairs with the exchange in slot_for_store, so a thread that sees the list
// pointer also sees the finished list. Null means that nothing has been stored in this slot yet.
inline t_linklist *slot_get(t_hashtab *x, t_atom_long i) { return __atomic_load_n(&x->slots[i], __ATOMIC_ACQUIRE); }

inline t_linklist *slot_of(t_hashtab *x, t_symbol *key) { return slot_get(x, slot_index(x, key)); }

// The slot list for a store, made when the slot has none yet (two stores
// racing into a fresh slot agree on one list).
t_linklist *slot_for_store(t_hashtab *x, t_symbol *key) {
    const t_atom_long i = slot_index(x, key);
    if (t_linklist *l = slot_get(x, i)) return l;
    t_linklist *made = linklist_new();
    if (!made) return nullptr;
    // Set before the list is published: hashtab_readonly reaches just the lists that exist when it
    // runs, so a later one has to take the setting from the table.
    if (x->readonly) made->l_readonly = 1;
    t_linklist *expected = nullptr;
    if (__atomic_compare_exchange_n(&x->slots[i], &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return made;
    // Another thread installed its list first. The failed exchange has written that list into
    // expected, so the spare one is freed and both stores go on with the same list.
    containers_object_free(made);
    return expected;
}

// With the slot's lock held: the element holding key's entry.
t_llelem *find_key_locked(t_linklist *l, t_symbol *key) {
    // Keys match by address alone, so two symbols with equal text but different addresses would be
    // different keys.
    for (t_llelem *e = l->l_head; e; e = e->next) {
        auto *entry = static_cast<t_hashtab_entry *>(e->thing);
        if (entry && entry->key == key) return e;
    }
    return nullptr;
}

inline t_hashtab_entry *entry_of(t_llelem *e) { return static_cast<t_hashtab_entry *>(e->thing); }

void notify(t_hashtab *x, t_symbol *message, void *data, t_atom_long entryflags) {
    // A silent mark on either the table or the entry suppresses the message.
    if ((x->flags | entryflags) & ZAM_ITEM_SILENT) return;
    object_notify(x, message, data);
}

// Frees a value that its flags let go: as memory with 0x4, else when it is
// an object.
void free_value(t_object *v, bool memory) {
    // The memory mark is tested before asking whether the value is an object, as a raw block must
    // not be taken for one. A value that is neither, such as a number stored as a pointer, is left
    // alone.
    if (!v) return;
    if (memory)
        sysmem_freeptr(v);
    else if (containers_isobject(v))
        containers_object_free(v);
}

// Replaces the value of a key, or adds the key, in a loop that locks the slot anew on each turn. A
// present key is done in one turn; a new key takes two, one to find it missing and one to append
// the entry made in between. With safe set, the old value is not freed and a present entry keeps
// its flags.
t_zam_err store(t_hashtab *x, t_symbol *key, t_object *val, t_atom_long flags, bool safe) {
    if (!x || !x->slots) return -1;
    t_linklist *l = slot_for_store(x, key);
    if (!l) return -1;
    t_hashtab_entry *fresh = nullptr;
    t_llelem *fresh_elem = nullptr;
    for (;;) {
        ListLock g(l);
        if (!g) break;
        if (t_llelem *e = find_key_locked(l, key)) {
            t_hashtab_entry *entry = entry_of(e);
            t_object *old = entry->value;
            // Read before the flags are overwritten below: what happens to the old value depends
            // on the flags it was stored with, not on those of its successor.
            const t_atom_long both = x->flags | entry->flags;
            // The value being stored again is never freed.
            const bool release = !safe && old && old != val && !(both & kKeep);
            const bool memory = (both & ZAM_ITEM_MEMORY) != 0;
            entry->value = val;
            if (!safe) entry->flags = flags;
            // Copied under the lock, because another thread may remove the entry as soon as the
            // lock is released.
            const t_atom_long nowflags = entry->flags;
            g.unlock();
            // Freeing and notifying wait until the lock is released, since both can run code of
            // other objects that uses this table again.
            if (release) free_value(old, memory);
            if (fresh) {
                // Another store added the key while this one was making its entry. The value now
                // belongs to the entry found, so it is taken out of the spare one, whose
                // destructor would free it.
                fresh->value = nullptr;
                sysmem_freeptr(fresh_elem);
                containers_object_free(fresh);
            }
            counted_store(x);
            notify(x, classes().s_entry_new, key, nowflags);
            return 0;
        }
        if (fresh) {
            append_locked(l, fresh_elem);
            g.unlock();
            counted_store(x);
            notify(x, classes().s_entry_new, key, fresh->flags);
            return 0;
        }
        // A new key: the entry and its element are made with the lock
        // released, then the slot is searched again.
        g.unlock();
        // A key can arrive from another thread during this step, hence the second search before
        // appending.
        fresh = hashtab_entry_new(key, val);
        fresh_elem = fresh ? static_cast<t_llelem *>(sysmem_newptr(sizeof(t_llelem))) : nullptr;
        if (!fresh_elem) break;
        fresh->flags = safe ? 0 : flags;
        // The link to the table lets the entry's destructor and the message forwarding take the
        // table's flags into account.
        fresh->parent = x;
        fresh_elem->thing = fresh;
        fresh_elem->next = fresh_elem->prev = nullptr;
        fresh_elem->flags = 0;
    }
    if (fresh) {
        // On failure the value stays with the caller, so it must not go down with the unused
        // entry.
        fresh->value = nullptr;
        containers_object_free(fresh);
    }
    return -1;
}

// Looks key up under its slot's lock.
bool lookup(t_hashtab *x, t_symbol *key, t_hashtab_entry **entry, t_object **value, t_atom_long *flags) {
    // Output pointers may be null, and they are written just when the key is found. The lock ends
    // with the call, so the entry or value handed out stays valid only as long as nobody removes
    // or replaces it.
    if (!x || !x->slots) return false;
    t_linklist *l = slot_of(x, key);
    if (!l) return false;
    ListLock g(l);
    if (!g) return false;
    t_llelem *e = find_key_locked(l, key);
    if (!e) return false;
    t_hashtab_entry *en = entry_of(e);
    if (entry) *entry = en;
    if (value) *value = en->value;
    if (flags) *flags = en->flags;
    return true;
}

// Removes key's entry after telling the clients; free_it says whether its
// value may go by the ownership rules.
t_zam_err remove_key(t_hashtab *x, t_symbol *key, bool free_it) {
    // Works in two locked passes with the notice between them, because clients may call back into
    // the table. The first pass finds the entry and copies its flags; the second finds it again
    // and takes it out.
    if (!x || !x->slots) return -1;
    t_linklist *l = slot_of(x, key);
    if (!l) return -1;
    t_hashtab_entry *entry;
    {
        ListLock g(l);
        if (!g) return -1;
        t_llelem *e = find_key_locked(l, key);
        if (!e) return -1;
        entry = entry_of(e);
        const t_atom_long eflags = entry->flags;
        g.unlock();
        // The clients hear of it while the entry and its value are still in
        // the table.
        notify(x, classes().s_entry_free, key, eflags);
    }
    ListLock g(l);
    if (!g) return -1;
    // A client may have removed the entry meanwhile.
    t_llelem *e = nullptr;
    // The search goes by the address of the entry, which is compared but not followed, as a client
    // may have freed it. An entry at another address, stored meanwhile under the same key, is
    // therefore not removed in its place.
    for (t_llelem *p = l->l_head; p; p = p->next)
        if (p->thing == entry) {
            e = p;
            break;
        }
    // An entry that a client took out during the notice counts as success: the key was there and
    // the removal has happened.
    if (!e) return 0;
    // The entry's destructor frees whatever value it still holds, so clearing the field is what
    // leaves the value alive for hashtab_chuckkey.
    if (!free_it || ((x->flags | entry->flags) & kKeep)) entry->value = nullptr;
    // Decided while the element is still linked and locked; the freeing itself follows after the
    // unlock, as it runs destructors.
    const ItemFate fate = item_fate(l->l_flags, e->flags);
    unlink_locked(l, e);
    g.unlock();
    free_element(e, fate);
    return 0;
}

// Walk adapters over the slot lists, whose items are entries.
struct MethodCtx {
    t_symbol *s;
    void *w[16];
};

// The number of arguments the sender gave is not known here, so sixteen words go on and the
// receiving method reads those it declares.
void *forward_words(t_hashtab_entry *e, t_symbol *s, void *const *w) {
    if (!e || !s) return nullptr;
    t_object *v = e->value;
    // An entry made by hashtab_entry_new has no table until store sets one, so a null parent
    // counts as no flags.
    const t_atom_long tflags = e->parent ? e->parent->flags : 0;
    if (!containers_isobject(v) || ((e->flags | tflags) & kNoMessages)) return nullptr;
    return object_method(v, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                         w[13], w[14], w[15]);
}

ZAM_FORWARDS_WORDS void *entry_forward(t_hashtab_entry *e, t_symbol *s, ...) {
    void *w[16];
    va_list ap;
    va_start(ap, s);
    for (auto &v : w) v = va_arg(ap, void *);
    va_end(ap);
    return forward_words(e, s, w);
}

inline void *call2(method fn, void *a, void *b) {
    // The function passed in must really take two pointers and return one. The step through void
    // (*)(void) is the generic form that GCC's warning about function casts accepts.
    return reinterpret_cast<void *(*)(void *, void *)>(reinterpret_cast<void (*)(void)>(fn))(a, b);
}

// Hands fn the value itself, where walk_fun hands it the entry.
void *entry_objfun(t_hashtab_entry *e, method fn, void *data) {
    if (!e || !fn || !containers_isobject(e->value)) return nullptr;
    return call2(fn, e->value, data);
}

// Results of the messages are dropped and the walk goes on, so one receiver cannot stop the others
// from being reached.
int walk_forward(void *item, void *ctx) {
    auto *c = static_cast<MethodCtx *>(ctx);
    forward_words(static_cast<t_hashtab_entry *>(item), c->s, c->w);
    return WALK_NEXT;
}

struct FunCtx {
    method fn;
    void *data;
};

int walk_objfun(void *item, void *ctx) {
    auto *c = static_cast<FunCtx *>(ctx);
    entry_objfun(static_cast<t_hashtab_entry *>(item), c->fn, c->data);
    return WALK_NEXT;
}

int walk_fun(void *item, void *ctx) {
    auto *c = static_cast<FunCtx *>(ctx);
    call2(c->fn, item, c->data);
    return WALK_NEXT;
}

// The order is by slot and, within a slot, by the list, so it follows the addresses of the keys
// and not the order in which they were stored.
void walk_slots(t_hashtab *x, WalkFn fn, void *ctx) {
    for (t_atom_long i = 0; i < x->slotcount; ++i)
        if (t_linklist *l = slot_get(x, i)) walk(l, fn, ctx);
}

// Appends every entry of x to list (which does not own them).
void gather_entries(t_hashtab *x, t_linklist *list) {
    // A null table adds nothing, which lets hashtab_funall_sorted pass null as its second table.
    if (!x || !x->slots) return;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist *l = slot_get(x, i);
        if (!l) continue;
        ListLock g(l);
        if (!g) continue;
        for (t_llelem *e = l->l_head; e; e = e->next) linklist_append(list, e->thing);
    }
}

// Calls fn(entry, data) for the entries of x and y in the order of before.
// The keys are taken down before the first call, and an entry that an
// earlier call removed is skipped.
t_zam_err funall_sorted(t_hashtab *x, t_hashtab *y, method fn, void *data, t_cmpfn before) {
    // Runs in stages: gather the entries, sort them, copy them into an array with their keys and
    // tables, drop the list, then call fn with no lock of this function held. The callbacks may
    // remove entries but must not free either table, since each step looks its key up there again.
    t_linklist *tmp = linklist_new();
    if (!tmp) return -1;
    // The entries belong to their tables, so the temporary list is marked as holding plain data
    // before it receives them.
    linklist_flags(tmp, ZAM_ITEM_DATA);
    gather_entries(x, tmp);
    gather_entries(y, tmp);
    linklist_sort(tmp, before);
    const t_atom_long n = linklist_getsize(tmp);
    struct Taken {
        t_hashtab_entry *entry;
        t_symbol *key;
        t_hashtab *table;
    };
    Taken *taken = n > 0 ? static_cast<Taken *>(sysmem_newptr(sizeof(Taken) * static_cast<size_t>(n))) : nullptr;
    t_atom_long count = 0;
    if (taken) {
        ListLock g(tmp);
        for (t_llelem *e = tmp->l_head; e && count < n; e = e->next) {
            t_hashtab_entry *entry = entry_of(e);
            taken[count++] = Taken{entry, entry->key, entry->parent};
        }
    }
    linklist_chuck(tmp);
    // Checked after the list is disposed of, so that running out of memory for the array does not
    // leave the list behind.
    if (n > 0 && !taken) return -1;
    for (t_atom_long i = 0; i < count; ++i) {
        t_hashtab_entry *now = nullptr;
        // The remembered entry may be gone, so its address is merely compared. If the call for key
        // a deletes key b, the look-up of b fails and b is passed over without touching its old
        // entry.
        if (lookup(taken[i].table, taken[i].key, &now, nullptr, nullptr) && now == taken[i].entry)
            call2(fn, now, data);
    }
    sysmem_freeptr(taken);
    return 0;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Objects of the table and entry classes.
// ---------------------------------------------------------------------------
t_hashtab *hashtab_alloc(void) {
    t_class *c = classes().table;
    auto *x = c ? static_cast<t_hashtab *>(object_alloc(c)) : nullptr;
    if (!x) return nullptr;
    // Starts after the t_object header, which object_alloc has already filled in and which must
    // survive.
    std::memset(reinterpret_cast<char *>(x) + sizeof(t_object), 0, sizeof(t_hashtab) - sizeof(t_object));
    return x;
}

t_hashtab_entry *hashtab_entry_alloc(void) {
    t_class *c = classes().entry;
    auto *x = c ? static_cast<t_hashtab_entry *>(object_alloc(c)) : nullptr;
    if (!x) return nullptr;
    std::memset(reinterpret_cast<char *>(x) + sizeof(t_object), 0, sizeof(t_hashtab_entry) - sizeof(t_object));
    return x;
}

t_class *hashtab_getclass(void) { return classes().table; }

t_class *hashtab_entry_getclass(void) { return classes().entry; }

// ---------------------------------------------------------------------------
// The table.
// ---------------------------------------------------------------------------
t_hashtab *hashtab_new(t_atom_long slotcount) {
    // A count of 0 or less becomes 59, 60 becomes 61, and 61 stays. The count does not change
    // afterwards, because the place of a key depends on it.
    if (slotcount <= 0)
        slotcount = kDefaultSlots;
    else if (!(slotcount & 1))
        slotcount += 1; // the largest even count, INT32_MAX - 1, still fits
    t_hashtab *x = hashtab_alloc();
    if (!x) return nullptr;
    x->slotcount = slotcount;
    // Cleared memory is needed here: a null slot is how the other functions know that no list
    // exists yet.
    x->slots = static_cast<t_linklist **>(
        sysmem_newptrclear(sizeof(t_linklist *) * static_cast<t_ptr_size>(static_cast<uint32_t>(slotcount))));
    if (!x->slots) {
        // The destructor runs with a null slots pointer, which hashtab_free allows for.
        containers_object_free(x);
        return nullptr;
    }
    return x;
}

void hashtab_free(t_hashtab *x) {
    if (!x) return;
    if (x->slots) {
        for (t_atom_long i = 0; i < x->slotcount; ++i) {
            // The slot is emptied before its list is freed, so a value's destructor that looks
            // into this table finds no list instead of one being torn down. The table itself must
            // outlive the lists, as each entry reads its parent's flags when it goes.
            t_linklist *l = x->slots[i];
            x->slots[i] = nullptr;
            if (l) containers_object_free(l);
        }
        sysmem_freeptr(x->slots);
        x->slots = nullptr;
    }
    // Sent last, when slots is null: a client that looks a key up in answer gets -1.
    notify(x, classes().s_free, nullptr, 0);
}

// Sends the closing notice without freeing anything. The pointer comes untyped, so it is ignored
// unless it is an object of exactly the table class.
void zam_hashtab_lastword(void *xv) {
    auto *x = static_cast<t_hashtab *>(xv);
    if (!containers_isobject(x) || object_class(x) != classes().table) return;
    notify(x, classes().s_free, nullptr, 0);
}

t_zam_err hashtab_storeflags(t_hashtab *x, t_symbol *key, t_object *val, t_atom_long flags) {
    return store(x, key, val, flags, false);
}

// Storing over a present key also resets that entry's flags to 0; a mark that has to last must be
// given again through hashtab_storeflags.
t_zam_err hashtab_store(t_hashtab *x, t_symbol *key, t_object *val) { return store(x, key, val, 0, false); }

// For a replaced value that someone else still holds: it is not freed, and the entry's flags stay
// as they were, while a new key starts with flags 0.
t_zam_err hashtab_store_safe(t_hashtab *x, t_symbol *key, t_object *val) { return store(x, key, val, 0, true); }

// The entry remains the table's own and must not be freed by the caller.
t_zam_err hashtab_lookupentry(t_hashtab *x, t_symbol *key, t_hashtab_entry **e) {
    if (e) *e = nullptr;
    return lookup(x, key, e, nullptr, nullptr) ? 0 : -1;
}

t_zam_err hashtab_lookup(t_hashtab *x, t_symbol *key, t_object **val) {
    // Cleared first, so that a miss leaves null and not what the caller's variable held before. A
    // null found with result 0 is a stored null.
    if (val) *val = nullptr;
    return lookup(x, key, nullptr, val, nullptr) ? 0 : -1;
}

t_zam_err hashtab_lookupflags(t_hashtab *x, t_symbol *key, t_object **val, t_atom_long *flags) {
    if (val) *val = nullptr;
    if (flags) *flags = 0;
    return lookup(x, key, nullptr, val, flags) ? 0 : -1;
}

t_zam_err hashtab_delete(t_hashtab *x, t_symbol *key) { return remove_key(x, key, true); }

// The value outlives its entry, so the caller should already hold a pointer to it, for instance
// from hashtab_lookup.
t_zam_err hashtab_chuckkey(t_hashtab *x, t_symbol *key) { return remove_key(x, key, false); }

t_zam_err hashtab_clear(t_hashtab *x) {
    if (!x || !x->slots) return -1;
    // The slot lists are emptied (each entry and each owned value freed) but
    // kept: a walk over the table that clears it from a callback then ends
    // cleanly instead of finding its list gone.
    for (t_atom_long i = 0; i < x->slotcount; ++i)
        if (t_linklist *l = slot_get(x, i)) linklist_clear(l);
    // The same message as when the table is freed, although the table stays usable here.
    notify(x, classes().s_free, nullptr, 0);
    return 0;
}

t_zam_err hashtab_chuck(t_hashtab *x) {
    if (!x || !x->slots) return -1;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist *l = slot_get(x, i);
        if (!l) continue;
        ListLock g(l);
        if (!g) continue;
        // With the values cleared, freeing the table below takes the entries with it but leaves
        // the values alive, whatever the flags say.
        for (t_llelem *e = l->l_head; e; e = e->next)
            if (t_hashtab_entry *entry = entry_of(e)) entry->value = nullptr;
    }
    // Comes before the table is freed, so clients can still look keys up, but they find null
    // values.
    notify(x, classes().s_free, nullptr, 0);
    containers_object_free(x);
    return 0;
}

t_atom_long hashtab_getsize(t_hashtab *x) {
    if (!x || !x->slots) return 0;
    t_atom_long n = 0;
    // Slots are counted one after another, so while other threads store, the sum need not match
    // the table at any single moment.
    for (t_atom_long i = 0; i < x->slotcount; ++i) n += linklist_getsize(slot_get(x, i));
    return n;
}

t_zam_err hashtab_getkeys(t_hashtab *x, t_atom_long *kc, t_symbol ***kv) {
    if (!kc || !kv) return -1;
    if (!x || !x->slots) {
        *kc = 0;
        return -1;
    }
    // Two ways to call: with a zero count or a null array the function makes a block, which the
    // caller frees with sysmem_freeptr; otherwise it fills the caller's array of *kc places. A
    // table of 10 keys and an array of 4 gives 4 keys, a count of 4 and result 0.
    const bool allocate = *kc == 0 || !*kv;
    t_atom_long capacity = *kc;
    if (allocate) {
        capacity = hashtab_getsize(x);
        *kv = nullptr;
        *kc = 0;
        // An empty table is a success with a null array and a count of 0.
        if (capacity == 0) return 0;
        *kv = static_cast<t_symbol **>(sysmem_newptr(sizeof(t_symbol *) * static_cast<size_t>(capacity)));
        if (!*kv) return -1;
    }
    // Bounded by the array, even when other threads add keys meanwhile.
    t_atom_long n = 0;
    for (t_atom_long i = 0; i < x->slotcount && n < capacity; ++i) {
        t_linklist *l = slot_get(x, i);
        if (!l) continue;
        ListLock g(l);
        if (!g) continue;
        for (t_llelem *e = l->l_head; e && n < capacity; e = e->next) (*kv)[n++] = entry_of(e)->key;
    }
    *kc = n;
    // The keys can vanish between counting and copying; the block is then given back, so that a
    // count of 0 comes with a null array here too.
    if (allocate && n == 0) {
        sysmem_freeptr(*kv);
        *kv = nullptr;
    }
    return 0;
}

t_linklist *hashtab_tolinklist(t_hashtab *x, t_linklist *list) {
    // An empty table returns the list it was given, which is null when none was passed.
    if (!x || !x->slots || hashtab_getsize(x) == 0) return list;
    if (!list && !(list = linklist_new())) return nullptr;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist *l = slot_get(x, i);
        // Passing one of the table's own slot lists would append to the list being walked, so that
        // slot is skipped.
        if (!l || l == list) continue;
        ListLock g(l);
        if (!g) continue;
        // The values go into the list, not the entries, and they stay in the table as well.
        for (t_llelem *e = l->l_head; e; e = e->next) linklist_append(list, entry_of(e)->value);
    }
    return list;
}

t_zam_err hashtab_findfirst(t_hashtab *x, void **o, t_cmpfn test, void *data) {
    if (o) *o = nullptr;
    if (!x || !x->slots || !test) return -1;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist *l = slot_get(x, i);
        if (!l) continue;
        ListLock g(l);
        if (!g) continue;
        TestScope scope(l);
        for (t_llelem *e = l->l_head; e; e = e->next) {
            t_object *v = entry_of(e)->value;
            // Runs with the slot's lock held, so the test should be brief. It gets the value first
            // and the caller's data second, and the first non-zero answer in slot order ends the
            // search.
            if (test(v, data)) {
                if (o) *o = v;
                return 0;
            }
        }
    }
    return -1;
}

ZAM_FORWARDS_WORDS t_zam_err hashtab_methodall(t_hashtab *x, t_symbol *s, ...) {
    if (!x || !x->slots || !s) return -1;
    MethodCtx c;
    c.s = s;
    va_list ap;
    va_start(ap, s);
    for (auto &w : c.w) w = va_arg(ap, void *);
    va_end(ap);
    walk_slots(x, walk_forward, &c);
    return 0;
}

t_zam_err hashtab_objfunall(t_hashtab *x, method fn, void *data) {
    if (!x || !x->slots || !fn) return -1;
    FunCtx c{fn, data};
    walk_slots(x, walk_objfun, &c);
    return 0;
}

// Passes the entry, so fn can read key and flags as well; hashtab_objfunall passes the value and
// skips those that are not objects.
t_zam_err hashtab_funall(t_hashtab *x, method fn, void *data) {
    if (!x || !x->slots || !fn) return -1;
    FunCtx c{fn, data};
    walk_slots(x, walk_fun, &c);
    return 0;
}

t_zam_err hashtab_funall_sorted(t_hashtab *x, method fn, void *data, t_cmpfn before) {
    if (!x || !x->slots || !fn || !before) return -1;
    return funall_sorted(x, nullptr, fn, data, before);
}

t_zam_err hashtab_merge_funall_sorted(t_hashtab *x, t_hashtab *y, method fn, void *data, t_cmpfn before) {
    if (!x || !x->slots || !y || !y->slots || !fn || !before) return -1;
    // The tables are not merged by key: a key present in both has two entries, and fn is called
    // for each of them.
    return funall_sorted(x, y, fn, data, before);
}

void hashtab_readonly(t_hashtab *x, t_atom_long readonly) {
    if (!x) return;
    // Set on the table first, for lists made from now on; the loop then covers the lists that
    // already exist.
    x->readonly = readonly;
    if (!x->slots) return;
    for (t_atom_long i = 0; i < x->slotcount; ++i)
        if (t_linklist *l = slot_get(x, i)) linklist_readonly(l, readonly);
}

void hashtab_flags(t_hashtab *x, t_atom_long flags) {
    // The flags are not copied into the entries but combined with theirs at each use, so a change
    // also governs values stored earlier.
    if (x) x->flags = flags;
}

t_atom_long hashtab_getflags(t_hashtab *x) { return x ? x->flags : 0; }

// Replaces the entry's whole flag word, so marks that should remain have to be passed again.
t_zam_err hashtab_keyflags(t_hashtab *x, t_symbol *key, t_atom_long flags) {
    if (!x || !x->slots) return -1;
    t_linklist *l = slot_of(x, key);
    if (!l) return -1;
    ListLock g(l);
    if (!g) return -1;
    t_llelem *e = find_key_locked(l, key);
    if (!e) return -1;
    // The entry's own flags decide what happens to its value; the entry
    // object itself always goes with its slot element.
    entry_of(e)->flags = flags;
    return 0;
}

t_atom_long hashtab_getkeyflags(t_hashtab *x, t_symbol *key) {
    t_atom_long flags = 0;
    // A missing key and a key without flags both answer 0.
    return lookup(x, key, nullptr, nullptr, &flags) ? flags : 0;
}

void hashtab_print(t_hashtab *x) {
    if (!x || !x->slots) return;
    t_atom_long total = 0, used = 0, most = 0;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        const t_atom_long n = linklist_getsize(slot_get(x, i));
        if (n <= 0) continue;
        post("slot[%d] contains %d entries", static_cast<int>(i), static_cast<int>(n));
        total += n;
        ++used;
        if (n > most) most = n;
    }
    post("total size is %d entries", static_cast<int>(total));
    post("using %d out of %d slots", static_cast<int>(used), static_cast<int>(x->slotcount));
    // Empty slots do not count. Two used slots with 3 and 1 entries give 4 / 2 = 2.0, and an empty
    // table gives 0.0 instead of dividing by zero.
    post("average entries per non-empty slot is %f", used ? static_cast<double>(total) / used : 0.0);
    post("maximum entries in a slot is %d", static_cast<int>(most));
}

// ---------------------------------------------------------------------------
// Entries.
// ---------------------------------------------------------------------------
t_hashtab_entry *hashtab_entry_new(t_symbol *key, t_object *val) {
    // The entry starts with flags 0 and no parent, so it would free its value when freed. Code
    // that drops an unused entry must clear the value first, as store does.
    t_hashtab_entry *x = hashtab_entry_alloc();
    if (!x) return nullptr;
    x->key = key;
    x->value = val;
    return x;
}

void hashtab_entry_free(t_hashtab_entry *x) {
    if (!x) return;
    if (x->value) {
        // The parent is read here, so an entry must not outlive its table.
        const t_atom_long both = x->flags | (x->parent ? x->parent->flags : 0);
        // A value marked to stay (0x1 or 0x2) stays, whatever else is set.
        if (!(both & kKeep)) free_value(x->value, (both & ZAM_ITEM_MEMORY) != 0);
    }
    x->value = nullptr;
    x->flags = 0;
    x->parent = nullptr;
}

// Takes the entry first and the key second, the same order as the tests used in searches; a null
// on either side is no match.
t_atom_long entry_symcompare(t_hashtab_entry *x, t_symbol *key) { return (x && key && x->key == key) ? 1 : 0; }

} // extern "C"

void zam_containers::watch_additions(t_hashtab *x) {
    t_atom_long none = 0;
    // The mark is set only over a reserved word of 0, so repeated calls change nothing and any
    // other content is left as it is.
    if (x) __atomic_compare_exchange_n(&x->reserved, &none, kWatched, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Two equal readings mean that no store into a watched table was counted in between. The count is
// shared by the watched tables and also rises when a value is replaced, so a difference does not
// tell which table or key it was.
unsigned long long zam_containers::additions() { return s_additions.load(std::memory_order_acquire); }

// The release half of this step pairs with the acquire load in additions(), so a reader of the new
// count also sees the writes made before it.
void zam_containers::count_addition() { s_additions.fetch_add(1, std::memory_order_acq_rel); }
