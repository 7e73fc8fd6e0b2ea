// Registration of objects under names in namespaces, clients attached to
// registered objects, and notifications.
//
// A global table maps each namespace symbol to its table of registrations
// (name -> reg_object).  An object's registration state (registered flag,
// namespace, name, the "has clients" and "receives its own notifications"
// flags and its cached "notify" method) lives in its mobex.
//
// Every change of the tables runs inside the global timer critical region,
// which is recursive, so notifications sent from inside it may call back
// into the registry.  The mobex fields the registry owns are read and
// written atomically, so that object_notify can test them without the
// region.
#include "core/objects/registry_internal.h"
#include "core/objects/obex_internal.h"
#include "core/data/containers_internal.h"

#include "zam/zam.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zam_registry {

Region::Region() { critical_enter(nullptr); }
Region::~Region() { critical_exit(nullptr); }

} // namespace zam_registry

using zam_registry::Region;

namespace {

// Slots of the tables.
constexpr t_atom_long kGlobalSlots = 59;
constexpr t_atom_long kLargeNamespaceSlots = 1999;
constexpr t_atom_long kNamespaceSlots = 59;
constexpr t_atom_long kClientSlots = 13;
// Released unique names are reused once more than this many wait.
constexpr t_atom_long kPoolReuseThreshold = 10000;
// Clients notified without allocating.
constexpr t_atom_long kSnapshotInline = 32;
// Clients a registration keeps a flat copy of, in the table's order.
constexpr t_atom_long kFlatClients = 8;

struct Syms {
    t_symbol *empty, *nobox, *box, *vortel, *newcopy, *notify, *free_, *long_;
};

const Syms &syms() {
    static const Syms s = {gensym(""),       gensym("nobox"),  gensym("box"),
                           gensym("vortel"), gensym("newcopy"), gensym("notify"),
                           gensym("free"),   gensym("long")};
    return s;
}

// A registration with the registry's private state after the public fields.
// What a notification reads (the name, the count of changes, the clients)
// lies side by side, so that a notification from an object whose
// registration is not in the cache brings in as few lines as it can.
struct RegObject {
    t_reg_object pub;
    // The clients in the order their table's walk gives them, refreshed
    // whenever the table changes, so that a notification copies one short
    // array instead of walking the table's slots; -1 when there are more
    // than fit (the table is walked then).
    t_atom_long flat_count;
    // Set while the registration is being taken down, so that a client that
    // unregisters the object again from its "free" notification is refused.
    t_atom_long dying;
    t_object *flat[kFlatClients];
};

std::atomic<t_hashtab *> s_namespaces{nullptr};
// Counts the events after which a registration found earlier may no longer
// back its object (an object unregistered, a registration freed, a
// namespace dropped).  An object's mobex memoises its registration with the
// count at the time; the memo holds while the count is unchanged, which
// spares a notification the two table look-ups of its registration.
// Changed inside the region.
std::atomic<unsigned long long> s_era{1};
inline void registrations_changed() { s_era.fetch_add(1, std::memory_order_relaxed); }
// Counts the changes of any client table.  A notification that copied its
// clients while the count had a value knows, as long as the count keeps it,
// that every copied client is still attached; it reads the count without the
// region, since each change moves the count inside the region before the
// region is left.
std::atomic<unsigned long long> s_client_changes{1};
inline void clients_changed() { s_client_changes.fetch_add(1, std::memory_order_release); }
t_class *s_reg_class = nullptr;

// The unique-name pool: released unique names, oldest first.
std::once_flag s_pool_once;
t_systhread_mutex s_pool_mutex = nullptr;
std::atomic<t_linklist *> s_pool{nullptr};
// Counts the unique names made; the first ends in 000001.
std::atomic<unsigned long long> s_unique_counter{0};

inline bool is_object(const void *x) {
    return x && static_cast<const t_object *>(x)->o_magic == static_cast<t_ptr_int>(ZAM_MAGIC);
}

inline t_mobex *mobex_of(void *x) { return is_object(x) ? obex_object_mobex(x) : nullptr; }

// ---- Atomic access to the mobex fields the registry owns. ----

inline t_atom_long flags_get(t_mobex *m) { return __atomic_load_n(&m->flags, __ATOMIC_ACQUIRE); }
inline void flags_on(t_mobex *m, t_atom_long bits) { __atomic_fetch_or(&m->flags, bits, __ATOMIC_ACQ_REL); }
inline void flags_off(t_mobex *m, t_atom_long bits) { __atomic_fetch_and(&m->flags, ~bits, __ATOMIC_ACQ_REL); }
inline t_symbol *ns_get(t_mobex *m) { return __atomic_load_n(&m->name_space, __ATOMIC_ACQUIRE); }
inline t_symbol *name_get(t_mobex *m) { return __atomic_load_n(&m->name, __ATOMIC_ACQUIRE); }
inline void regname_set(t_mobex *m, t_symbol *ns, t_symbol *name) {
    __atomic_store_n(&m->name_space, ns, __ATOMIC_RELEASE);
    __atomic_store_n(&m->name, name, __ATOMIC_RELEASE);
}

// Forgets x's registration (the registry has no entry for it any more).
inline void registration_clear(t_mobex *m) {
    flags_off(m, OBEX_FLAG_REGISTERED);
    regname_set(m, nullptr, nullptr);
    registrations_changed();
}

// ---- Tables. ----

t_hashtab *global_table() {
    t_hashtab *t = s_namespaces.load(std::memory_order_acquire);
    if (t) return t;
    Region g;
    t = s_namespaces.load(std::memory_order_acquire);
    if (!t && (t = hashtab_new(kGlobalSlots))) {
        hashtab_flags(t, ZAM_ITEM_SILENT);
        s_namespaces.store(t, std::memory_order_release);
    }
    return t;
}

// The namespace's table, made on first use when asked; null for a null
// namespace or the empty symbol.  Call inside the region.
t_hashtab *namespace_table(t_symbol *ns, bool make) {
    if (!ns || ns == syms().empty) return nullptr;
    t_hashtab *global = make ? global_table() : s_namespaces.load(std::memory_order_acquire);
    if (!global) return nullptr;
    t_object *t = nullptr;
    if (hashtab_lookup(global, ns, &t) == ZAM_ERR_NONE && t) return reinterpret_cast<t_hashtab *>(t);
    if (!make) return nullptr;
    const Syms &s = syms();
    const bool large = ns == s.box || ns == s.nobox || ns == s.vortel;
    t_hashtab *table = hashtab_new(large ? kLargeNamespaceSlots : kNamespaceSlots);
    if (!table) return nullptr;
    // The table owns its registrations; nobody listens to its changes.
    hashtab_flags(table, ZAM_ITEM_SILENT);
    if (hashtab_store(global, ns, reinterpret_cast<t_object *>(table)) != ZAM_ERR_NONE) {
        object_free(table);
        return nullptr;
    }
    return table;
}

RegObject *table_find(t_hashtab *table, t_symbol *name) {
    if (!table || !name) return nullptr;
    t_object *r = nullptr;
    if (hashtab_lookup(table, name, &r) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<RegObject *>(r);
}

// x's registration as the tables hold it, or null; a registered flag that
// the tables no longer back is cleared.  Call inside the region.
RegObject *registration_of(t_object *x, t_mobex *m) {
    if (!m || !(flags_get(m) & OBEX_FLAG_REGISTERED)) return nullptr;
    zam_mobex_ext *e = mobex_ext(m);
    const unsigned long long era = s_era.load(std::memory_order_relaxed);
    if (e->registration && e->registration_era == era) return static_cast<RegObject *>(e->registration);
    t_symbol *ns = ns_get(m);
    t_symbol *name = name_get(m);
    RegObject *r = table_find(namespace_table(ns, false), name);
    if (r && r->pub.object == x) {
        e->registration = r;
        e->registration_era = era;
        return r;
    }
    registration_clear(m);
    return nullptr;
}

// Rewrites a mobex's copy of its registration r's name and clients (none
// when they do not fit the copy) with the registry's present counts.  An
// object gets a registration only after the one before has gone, which moves
// the counts, so a copy never outlives the registration it came from.  Call
// inside the region.
void memo_store(t_mobex *m, const RegObject *r) {
    zam_mobex_ext *e = mobex_ext(m);
    t_atom_long n = r->flat_count;
    if (n > kMobexMemoClients) n = -1;
    // A copy that cannot be had stays the empty one it is.
    if (n < 0 && e->memo_count.load(std::memory_order_relaxed) < 0) return;
    const unsigned long long seq = e->memo_seq.load(std::memory_order_relaxed);
    e->memo_seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (t_atom_long i = 0; i < n; ++i)
        e->memo_clients[kMobexMemoClients - 1 - i].store(r->flat[i], std::memory_order_relaxed);
    e->memo_name.store(r->pub.name, std::memory_order_relaxed);
    e->memo_era.store(s_era.load(std::memory_order_relaxed), std::memory_order_relaxed);
    e->memo_client_changes.store(s_client_changes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    e->memo_count.store(n, std::memory_order_relaxed);
    e->memo_seq.store(seq + 2, std::memory_order_release);
}

// Copies the client table's walk into the registration's flat array.  Call
// inside the region after every change of the table.
void flat_refresh(RegObject *r) {
    clients_changed();
    r->flat_count = 0;
    t_hashtab *clients = r->pub.clients;
    if (!clients) return;
    if (hashtab_getsize(clients) > kFlatClients) {
        r->flat_count = -1;
        return;
    }
    t_atom_long kc = kFlatClients;
    auto **kv = reinterpret_cast<t_symbol **>(r->flat);
    if (hashtab_getkeys(clients, &kc, &kv) != ZAM_ERR_NONE) {
        r->flat_count = -1;
        return;
    }
    r->flat_count = kc;
}

RegObject *reg_object_make(t_object *x, t_symbol *name) {
    if (!s_reg_class) reg_object_initclass();
    if (!s_reg_class) return nullptr;
    auto *r = static_cast<RegObject *>(object_alloc(s_reg_class));
    if (!r) return nullptr;
    r->pub.name = name;
    r->pub.object = x;
    r->pub.refcount = 1;
    r->pub.clients = nullptr;
    r->dying = 0;
    r->flat_count = 0;
    return r;
}

// ---- Notification. ----

// The receiver's "notify" method, looked up once per object with a mobex.
method notify_method(t_object *o) {
    t_mobex *m = mobex_of(o);
    if (m) {
        method f = __atomic_load_n(&m->notify, __ATOMIC_ACQUIRE);
        if (f != OBEX_NOTIFY_NOT_LOOKED_UP) return f;
    }
    method f = object_getmethod(o, syms().notify);
    if (f == as_method(method_false)) f = nullptr;
    if (m) __atomic_store_n(&m->notify, f, __ATOMIC_RELEASE);
    return f;
}

void call_notify(t_object *client, t_symbol *name, t_symbol *msg, t_object *sender, void *data) {
    if (!is_object(client)) return;
    if (method f = notify_method(client)) f(client, name, msg, sender, data);
}

// A copy of a client table, kept on the stack when it is small.
class Snapshot {
public:
    Snapshot() = default;
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;
    ~Snapshot() {
        if (m_items != m_local) sysmem_freeptr(m_items);
    }
    // Copies the clients; call inside the region.
    void take(t_hashtab *clients) {
        m_count = 0;
        if (!clients) return;
        // One walk of the table when the clients fit the array (the usual
        // few); a full array may have left some out, so then it is sized.
        t_atom_long kc = m_capacity;
        auto **kv = reinterpret_cast<t_symbol **>(m_items);
        if (hashtab_getkeys(clients, &kc, &kv) != ZAM_ERR_NONE) return;
        m_count = kc;
        if (kc < m_capacity) return;
        const t_atom_long size = hashtab_getsize(clients);
        if (size <= m_capacity) return;
        auto *items = static_cast<t_object **>(sysmem_newptr(sizeof(t_object *) * static_cast<size_t>(size)));
        if (!items) return;
        if (m_items != m_local) sysmem_freeptr(m_items);
        m_items = items;
        m_capacity = size;
        m_count = 0;
        kc = m_capacity;
        kv = reinterpret_cast<t_symbol **>(m_items);
        if (hashtab_getkeys(clients, &kc, &kv) == ZAM_ERR_NONE) m_count = kc;
    }
    // The clients of a registration: its flat copy when it has one.
    void take(const RegObject *r) {
        if (r->flat_count < 0) {
            take(r->pub.clients);
            return;
        }
        m_count = r->flat_count;
        for (t_atom_long i = 0; i < m_count; ++i) m_items[i] = r->flat[i];
    }
    // The clients of a mobex's copy: true when the copy was whole and
    // still current, which the caller checks against the counts it returns.
    bool take(zam_mobex_ext *e, t_symbol *&name, unsigned long long &era, unsigned long long &changes) {
        const unsigned long long seq = e->memo_seq.load(std::memory_order_acquire);
        if (seq & 1) return false;
        const t_atom_long n = e->memo_count.load(std::memory_order_relaxed);
        if (n < 0 || n > kMobexMemoClients) return false;
        for (t_atom_long i = 0; i < n; ++i)
            m_items[i] = e->memo_clients[kMobexMemoClients - 1 - i].load(std::memory_order_relaxed);
        name = e->memo_name.load(std::memory_order_relaxed);
        era = e->memo_era.load(std::memory_order_relaxed);
        changes = e->memo_client_changes.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (e->memo_seq.load(std::memory_order_relaxed) != seq) return false;
        m_count = n;
        return true;
    }
    void clear() { m_count = 0; }
    t_atom_long count() const { return m_count; }
    t_object *operator[](t_atom_long i) const { return m_items[i]; }

private:
    t_object *m_local[kSnapshotInline];
    t_object **m_items = m_local;
    t_atom_long m_capacity = kSnapshotInline;
    t_atom_long m_count = 0;
};

// True while the object registered as name in ns is x and client is still
// one of its clients.  Looks through the tables only, so it is safe after x
// has gone.  Call inside the region.
bool still_client(t_symbol *ns, t_symbol *name, t_object *x, t_object *client) {
    RegObject *r = table_find(namespace_table(ns, false), name);
    if (!r || r->pub.object != x || !r->pub.clients) return false;
    t_object *v = nullptr;
    return hashtab_lookup(r->pub.clients, reinterpret_cast<t_symbol *>(client), &v) == ZAM_ERR_NONE;
}

// ---- Unique names. ----

void pool_init() {
    std::call_once(s_pool_once, [] { systhread_mutex_new(&s_pool_mutex, 0); });
}

void pool_append(t_symbol *name) {
    pool_init();
    if (!s_pool_mutex) return;
    systhread_mutex_lock(s_pool_mutex);
    t_linklist *pool = s_pool.load(std::memory_order_acquire);
    if (!pool && (pool = linklist_new())) {
        linklist_flags(pool, ZAM_ITEM_DATA);
        s_pool.store(pool, std::memory_order_release);
    }
    if (pool) linklist_append(pool, name);
    systhread_mutex_unlock(s_pool_mutex);
    if (g_zam_debug) post("object_unregister: slating unique sym %s for reuse", name->s_name);
}

void clients_drop(RegObject *r) {
    t_hashtab *clients = r->pub.clients;
    r->pub.clients = nullptr;
    r->flat_count = 0;
    clients_changed();
    if (clients) hashtab_chuck(clients);
}

// The free function of "reg_object": tells the clients that the object
// goes, then drops the client table (never the clients).
void reg_object_free(RegObject *r) {
    Region g;
    registrations_changed();
    if (!r->pub.clients) return;
    Snapshot clients;
    clients.take(r->pub.clients);
    clients_drop(r);
    for (t_atom_long i = 0; i < clients.count(); ++i)
        call_notify(clients[i], r->pub.name, syms().free_, r->pub.object, nullptr);
}

void *reg_object_new(t_object *x, t_symbol *name) { return reg_object_make(x, name); }

} // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Start-up.
// ---------------------------------------------------------------------------

t_zam_err reg_object_namespace_init(void) { return global_table() ? ZAM_ERR_NONE : ZAM_ERR_GENERIC; }

void reg_object_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class *c = class_new("reg_object", as_method(reg_object_new), as_method(reg_object_free),
                               sizeof(RegObject), nullptr, A_CANT, 0);
        if (!c) return;
        // The registration count, which the user can neither read nor set.
        class_addattr(c, attr_offset_new("refcount", syms().long_, 0x300, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(t_reg_object, refcount))));
        class_register(syms().nobox, c);
        s_reg_class = c;
    });
}

// ---------------------------------------------------------------------------
// Registering.
// ---------------------------------------------------------------------------

void *object_register(t_symbol *name_space, t_symbol *s, void *xv) {
    if (s && hook_isreserved(s) && is_object(static_cast<t_object *>(xv))) {
        error("%s: name reserved for the kernel", s->s_name);
        return nullptr;
    }
    return object_register_reserved(name_space, s, xv);
}

void *object_register_reserved(t_symbol *name_space, t_symbol *s, void *xv) {
    auto *x = static_cast<t_object *>(xv);
    if (!is_object(x)) return nullptr;
    const Syms &sy = syms();
    // An object without a record could never be unregistered: the table
    // would keep it after it is freed.
    if (!object_obex_enforce(x)) {
        cpost("trying to register object, but no obex pointer\n");
        return nullptr;
    }
    if (s == sy.empty) {
        object_unregister(x);
        return x;
    }
    if (!s) s = symbol_unique();
    if (!name_space) name_space = sy.nobox;
    if (g_zam_debug)
        post("registering: %s in %lx", s->s_name, static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(name_space)));

    Region g;
    t_hashtab *table = namespace_table(name_space, true);
    if (!table) return nullptr;

    // x's current registration.
    bool stayed = false; // x is still registered under its former name
    t_mobex *m = obex_object_mobex(x);
    RegObject *cur = registration_of(x, m);
    if (cur) {
        t_symbol *curns = ns_get(m);
        if (curns != name_space) {
            error("object_register: object already registered in %s, cannot reregister in %s", curns->s_name,
                  name_space->s_name);
            return nullptr;
        }
        if (cur->pub.name == s) {
            object_retain(x);
            cur->pub.refcount++;
            return x;
        }
        stayed = object_unregister(x) != ZAM_ERR_NONE;
    }

    RegObject *y = table_find(table, s);
    if (!y) {
        if (stayed) {
            // x keeps its former name; a copy of it takes the new one.
            auto *copy = static_cast<t_object *>(object_method(x, sy.newcopy));
            if (is_object(copy) && !object_obex_enforce(copy)) {
                cpost("trying to register object, but no obex pointer\n");
                object_free(copy);
                copy = nullptr;
            }
            if (!is_object(copy)) {
                // Nothing takes the new name: x keeps the reference it gave
                // up for it.
                object_retain(x);
                cur->pub.refcount++;
                return nullptr;
            }
            x = copy;
        }
        RegObject *r = reg_object_make(x, s);
        if (!r) return nullptr;
        if (hashtab_store(table, s, &r->pub.ob) != ZAM_ERR_NONE) {
            object_free(r);
            return nullptr;
        }
        t_mobex *xm = obex_object_mobex(x);
        regname_set(xm, name_space, s);
        flags_on(xm, OBEX_FLAG_REGISTERED);
        return x;
    }

    t_object *held = y->pub.object;
    if (object_classname(x) != object_classname(held)) {
        if (stayed) {
            // Still registered under its former name for other holders:
            // x is neither freed nor deprived of the reference it gave up.
            object_retain(x);
            cur->pub.refcount++;
            return nullptr;
        }
        freeobject(x);
        return nullptr;
    }
    if (x != held && !stayed) freeobject(x);
    object_retain(held);
    y->pub.refcount++;
    return held;
}

t_zam_err object_unregister(void *xv) {
    auto *x = static_cast<t_object *>(xv);
    t_mobex *m = mobex_of(x);
    if (!m) return ZAM_ERR_NONE;
    t_atom_long canfree = object_canfree(x);
    bool found = false;
    t_zam_err result = ZAM_ERR_NONE;

    if (flags_get(m) & OBEX_FLAG_REGISTERED) {
        Region g;
        t_symbol *ns = ns_get(m);
        t_symbol *name = name_get(m);
        t_hashtab *table = namespace_table(ns, false);
        RegObject *r = table_find(table, name);
        if (!r || r->pub.object != x) {
            // The tables no longer hold x: forget the stale state.
            registration_clear(m);
        } else {
            found = true;
            if (r->dying) {
                // Asked again while its "free" notification runs.
                result = ZAM_ERR_GENERIC;
            } else {
                canfree = object_release_canfree(x);
                r->pub.refcount--;
                if (g_zam_debug)
                    post("unregistering: %s in %lx. ref count now %ld", name->s_name,
                         static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(ns)),
                         static_cast<long>(r->pub.refcount));
                if (canfree && r->pub.refcount <= 0) {
                    r->dying = 1;
                    object_notify(x, syms().free_, nullptr);
                    // A hash table's own last notification is made while
                    // its clients can still hear it.
                    zam_hashtab_lastword(x);
                    // The clients have been told; the registration's free
                    // function must not tell them a second time.
                    clients_drop(r);
                    registration_clear(m);
                    hashtab_delete(table, name);
                    if (symbol_is_unique(name)) pool_append(name);
                    result = ZAM_ERR_NONE;
                } else {
                    result = ZAM_ERR_GENERIC;
                }
            }
        }
    }
    if (!found && canfree && (flags_get(m) & OBEX_FLAG_AUTOSTIMULATE)) object_notify(x, syms().free_, nullptr);
    return result;
}

t_symbol *object_register_unique(t_symbol *name_space, t_symbol *s, void *x) {
    if (!name_space || !s || !is_object(x)) return nullptr;
    Region g;
    t_hashtab *table = namespace_table(name_space, true);
    if (!table) return nullptr;
    t_symbol *candidate = s;
    if (table_find(table, s)) {
        // The base is the name up to its first "[".
        char base[256];
        size_t n = std::strcspn(s->s_name, "[");
        if (n > sizeof base - 1) n = sizeof base - 1;
        std::memcpy(base, s->s_name, n);
        base[n] = 0;
        char buf[sizeof base + 16];
        for (t_atom_long i = 1; i > 0; ++i) {
            std::snprintf(buf, sizeof buf, "%s[%ld]", base, static_cast<long>(i));
            candidate = gensym(buf);
            if (!table_find(table, candidate)) break;
        }
    }
    return object_register(name_space, candidate, x) ? candidate : nullptr;
}

// ---------------------------------------------------------------------------
// Finding.
// ---------------------------------------------------------------------------

t_reg_object *object_findregistered_regob(t_symbol *name_space, t_symbol *s) {
    if (!s || s == syms().empty) return nullptr;
    Region g;
    RegObject *r = table_find(namespace_table(name_space, true), s);
    return r ? &r->pub : nullptr;
}

void *object_findregistered(t_symbol *name_space, t_symbol *s) {
    if (!s || s == syms().empty) return nullptr;
    Region g;
    RegObject *r = table_find(namespace_table(name_space, true), s);
    return r ? r->pub.object : nullptr;
}

t_zam_err object_findregisteredbyptr(t_symbol **name_space, t_symbol **s, void *x) {
    if (!s || !x) {
        if (name_space) *name_space = nullptr;
        if (s) *s = nullptr;
        return ZAM_ERR_GENERIC;
    }
    t_mobex *m = mobex_of(x);
    if (!m) return ZAM_ERR_GENERIC;
    *s = name_get(m);
    if (name_space) *name_space = ns_get(m);
    return (*s && (!name_space || *name_space)) ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

t_reg_object *reg_object_findbyptr(void *x) {
    t_mobex *m = mobex_of(x);
    if (!m) return nullptr;
    Region g;
    RegObject *r = registration_of(static_cast<t_object *>(x), m);
    return r ? &r->pub : nullptr;
}

t_atom_long reg_object_symcompare(t_reg_object *x, t_symbol *name) { return x && name && x->name == name; }

t_atom_long reg_object_obcompare(t_reg_object *x, void *o) { return x && o && x->object == o; }

// ---------------------------------------------------------------------------
// Unique names.
// ---------------------------------------------------------------------------

t_symbol *symbol_unique(void) {
    pool_init();
    t_symbol *reused = nullptr;
    if (s_pool_mutex) systhread_mutex_lock(s_pool_mutex);
    if (t_linklist *pool = s_pool.load(std::memory_order_acquire)) {
        if (linklist_getsize(pool) > kPoolReuseThreshold) {
            reused = static_cast<t_symbol *>(linklist_getindex(pool, 0));
            linklist_chuckindex(pool, 0);
        }
    }
    char buf[40];
    if (!reused) {
        // The generator is drawn under the pool mutex: callers on several
        // threads would otherwise share its state.
        const unsigned long long n = s_unique_counter.fetch_add(1) + 1;
        std::snprintf(buf, sizeof buf, "u%03d%06llu", static_cast<int>(rerand() % 1000), n);
    }
    if (s_pool_mutex) systhread_mutex_unlock(s_pool_mutex);
    if (reused) {
        if (g_zam_debug) post("symbol_unique: reusing %s", reused->s_name);
        return reused;
    }
    return gensym(buf);
}

t_atom_long symbol_is_unique(t_symbol *s) {
    if (!s || !s->s_name || s->s_name[0] != 'u') return 0;
    const char *p = s->s_name + 1;
    int digits = 0;
    for (; *p; ++p, ++digits)
        if (*p < '0' || *p > '9' || digits >= 9) return 0;
    return digits == 9;
}

// ---------------------------------------------------------------------------
// Attaching.
// ---------------------------------------------------------------------------

void *object_attach(t_symbol *name_space, t_symbol *s, void *x) {
    if (!is_object(x) || !s) return nullptr;
    Region g;
    RegObject *r = table_find(namespace_table(name_space, true), s);
    if (!r) return nullptr;
    t_object *o = r->pub.object;
    t_mobex *m = mobex_of(o);
    if (x == o) {
        if (m) flags_on(m, OBEX_FLAG_AUTOSTIMULATE);
        return o;
    }
    if (m) flags_on(m, OBEX_FLAG_HAS_CLIENTS);
    if (!r->pub.clients) {
        t_hashtab *clients = hashtab_new(kClientSlots);
        if (!clients) return nullptr;
        // The table holds the clients; it never frees them.
        hashtab_flags(clients, ZAM_ITEM_REF | ZAM_ITEM_SILENT);
        r->pub.clients = clients;
    }
    auto *key = reinterpret_cast<t_symbol *>(x);
    t_object *v = nullptr;
    if (hashtab_lookup(r->pub.clients, key, &v) != ZAM_ERR_NONE) {
        hashtab_storeflags(r->pub.clients, key, static_cast<t_object *>(x), ZAM_ITEM_REF);
        flat_refresh(r);
    }
    return o;
}

t_zam_err object_detach(t_symbol *name_space, t_symbol *s, void *x) {
    if (!x) return ZAM_ERR_GENERIC;
    Region g;
    RegObject *r = table_find(namespace_table(name_space, false), s);
    if (!r) return ZAM_ERR_GENERIC;
    t_object *o = r->pub.object;
    t_mobex *m = mobex_of(o);
    if (x == o) {
        if (m) flags_off(m, OBEX_FLAG_AUTOSTIMULATE);
        return ZAM_ERR_NONE;
    }
    if (r->pub.clients) {
        hashtab_chuckkey(r->pub.clients, static_cast<t_symbol *>(x));
        flat_refresh(r);
        if (hashtab_getsize(r->pub.clients) == 0 && m) flags_off(m, OBEX_FLAG_HAS_CLIENTS);
        return ZAM_ERR_NONE;
    }
    if (m) flags_off(m, OBEX_FLAG_HAS_CLIENTS);
    return ZAM_ERR_GENERIC;
}

t_zam_err object_attach_byptr(void *x, void *registeredobject) {
    Region g;
    t_reg_object *r = reg_object_findbyptr(registeredobject);
    if (!r) {
        error("object_attach_byptr: %s is not registered. trying to attach %s",
              object_classname(registeredobject)->s_name, object_classname(x)->s_name);
        return ZAM_ERR_GENERIC;
    }
    t_mobex *m = mobex_of(registeredobject);
    return object_attach(ns_get(m), name_get(m), x) ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

t_zam_err object_detach_byptr(void *x, void *registeredobject) {
    Region g;
    if (!reg_object_findbyptr(registeredobject)) return ZAM_ERR_GENERIC;
    t_mobex *m = mobex_of(registeredobject);
    return object_detach(ns_get(m), name_get(m), x);
}

t_zam_err object_attach_byptr_register(void *x, void *object_to_attach, t_symbol *name_space) {
    if (!is_object(object_to_attach)) return ZAM_ERR_GENERIC;
    Region g;
    if (!reg_object_findbyptr(object_to_attach)) {
        // A refused registration may have freed the object: it is not
        // touched again then.
        if (object_register(name_space, symbol_unique(), object_to_attach) != object_to_attach)
            return ZAM_ERR_GENERIC;
    }
    t_mobex *m = mobex_of(object_to_attach);
    return object_attach(ns_get(m), name_get(m), x) ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

// ---------------------------------------------------------------------------
// Notifying.
// ---------------------------------------------------------------------------

t_zam_err object_notify(void *xv, t_symbol *s, void *data) {
    auto *x = static_cast<t_object *>(xv);
    if (!is_object(x)) return ZAM_ERR_GENERIC;
    t_mobex *m = obex_object_mobex(x);
    if (!m) return ZAM_ERR_NONE;

    // Everything needed is read first: a receiver may free x.
    const t_atom_long flags = flags_get(m);
    t_object *box = nullptr;
    if (t_class *c = x->o_messlist ? reinterpret_cast<t_class *>(x->o_messlist[-1].m_sym) : nullptr) {
        // The scheduler sets the class's purge bit atomically from any thread.
        const t_atom_long cflags = __atomic_load_n(&c->c_flags, __ATOMIC_ACQUIRE);
        if ((cflags & CLASS_FLAG_BOX) && !(cflags & CLASS_FLAG_UIOBJECT)) {
            box = __atomic_load_n(&m->box, __ATOMIC_ACQUIRE);
            if (box == x) box = nullptr;
        }
    }
    t_symbol *ns = nullptr;
    t_symbol *name = name_get(m);
    Snapshot clients;
    // The registry's counts when the clients were copied: while neither has
    // moved, the registration still backs x and every copied client is still
    // attached, so the tables need not be searched again for each client,
    // nor the region taken.
    // The mobex's own copy serves while the counts it was made with hold;
    // otherwise the clients come from the registration, inside the region,
    // and the copy is made again.
    unsigned long long era = 0, client_changes = 0;
    if (flags & OBEX_FLAG_HAS_CLIENTS) {
        t_symbol *memo_name = nullptr;
        if (clients.take(mobex_ext(m), memo_name, era, client_changes) &&
            era == s_era.load(std::memory_order_acquire) &&
            client_changes == s_client_changes.load(std::memory_order_acquire)) {
            ns = ns_get(m);
            name = memo_name;
        } else {
            Region g;
            clients.clear();
            era = client_changes = 0;
            if (RegObject *r = registration_of(x, m)) {
                ns = ns_get(m);
                name = r->pub.name;
                clients.take(r);
                era = s_era.load(std::memory_order_relaxed);
                client_changes = s_client_changes.load(std::memory_order_relaxed);
                memo_store(m, r);
            }
        }
    }
    auto attached = [&](t_object *client) {
        if (s_era.load(std::memory_order_acquire) == era &&
            s_client_changes.load(std::memory_order_acquire) == client_changes)
            return true;
        Region g;
        return still_client(ns, name, x, client);
    };

    bool ran = false;
    if (flags & OBEX_FLAG_AUTOSTIMULATE) {
        if (method f = notify_method(x)) {
            f(x, name, s, x, data);
            ran = true;
        }
    }
    // Each client is called outside the region; one that has been detached
    // (by itself or by an earlier client) since the copy was made is
    // skipped.
    for (t_atom_long i = 0; i < clients.count(); ++i) {
        t_object *client = clients[i];
        if (ran && !attached(client)) continue;
        call_notify(client, name, s, x, data);
        ran = true;
    }
    if (box) object_notify(box, s, data);
    return ZAM_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Namespace tables.
// ---------------------------------------------------------------------------

t_hashtab *reg_object_namespace_lookup(t_symbol *name_space) {
    Region g;
    return namespace_table(name_space, false);
}

t_zam_err reg_object_namespace_chuck(t_symbol *name_space) {
    Region g;
    t_hashtab *table = namespace_table(name_space, false);
    if (!table) return ZAM_ERR_GENERIC;
    t_hashtab *global = s_namespaces.load(std::memory_order_acquire);
    hashtab_chuckkey(global, name_space);
    registrations_changed();
    if (g_zam_debug) {
        post("removing namespace %lx", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(name_space)));
        hashtab_print(table);
        post("---------------global namespace hashtab info-------------");
        hashtab_print(global);
    }
    hashtab_chuck(table);
    return ZAM_ERR_NONE;
}

t_zam_err reg_object_namespace_delete(t_symbol *name_space) {
    Region g;
    t_hashtab *table = namespace_table(name_space, false);
    if (!table) return ZAM_ERR_GENERIC;
    hashtab_chuckkey(s_namespaces.load(std::memory_order_acquire), name_space);
    object_free(table);
    return ZAM_ERR_NONE;
}

} // extern "C"
