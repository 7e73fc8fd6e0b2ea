// Global symbols: one object bound per name and class.  Each global symbol
// is an object registered in "nobox" under a unique name; the objects that
// reference the name attach to it and are told "globalsymbol_binding" and
// "globalsymbol_unbinding" (data: the object that binds or unbinds).
//
// A table maps the symbol "<name>_<class name>" to the global symbol.  The
// table and the global symbols' fields change inside the global timer
// critical region; the notifications are sent after leaving it.
#include "core/objects/registry_internal.h"

#include "zam/zam.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

using zam_registry::Region;

namespace {

struct t_globalsymbol {
    t_object ob;
    t_symbol *name;       // the bound name
    t_symbol *classname;  // the class of the objects bound under it
    t_atom_long refcount; // referencing objects
    void *unused;
    t_object *bound;      // the bound object, or null
    t_hashtab *obex;      // the record that holds its registration
};

constexpr t_atom_long kTableSlots = 59;

t_class *s_class = nullptr;
std::atomic<t_hashtab *> s_table{nullptr};

struct Syms {
    t_symbol *nobox, *binding, *unbinding;
};

const Syms &syms() {
    static const Syms s = {gensym("nobox"), gensym("globalsymbol_binding"), gensym("globalsymbol_unbinding")};
    return s;
}

// The key "<name>_<class name>".
t_symbol *key_of(const char *name, const char *classname) {
    const size_t a = std::strlen(name);
    const size_t b = std::strlen(classname);
    const size_t n = a + b + 2;
    char local[512];
    char *buf = n <= sizeof local ? local : static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
    if (!buf) return nullptr;
    std::memcpy(buf, name, a);
    buf[a] = '_';
    std::memcpy(buf + a + 1, classname, b);
    buf[a + 1 + b] = 0;
    t_symbol *key = gensym(buf);
    if (buf != local) sysmem_freeptr(buf);
    return key;
}

t_globalsymbol *find(t_symbol *key) {
    t_hashtab *table = s_table.load(std::memory_order_acquire);
    if (!table || !key) return nullptr;
    t_object *gs = nullptr;
    if (hashtab_lookup(table, key, &gs) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_globalsymbol *>(gs);
}

void *globalsymbol_getname(t_globalsymbol *x) { return x->name; }

void globalsymbol_free(t_globalsymbol *x) {
    Region g;
    t_hashtab *table = s_table.load(std::memory_order_acquire);
    if (!table || !x->name || !x->classname) return;
    t_symbol *key = key_of(x->name->s_name, x->classname->s_name);
    if (find(key) == x) hashtab_chuckkey(table, key);
}

// A new global symbol, registered in "nobox" under a unique name and entered
// under its key; null when it cannot be made.  Call inside the region.
t_globalsymbol *make(t_symbol *key, t_symbol *name, t_symbol *classname) {
    t_hashtab *table = s_table.load(std::memory_order_acquire);
    if (!s_class || !table || !key) return nullptr;
    auto *x = static_cast<t_globalsymbol *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->name = name;
    x->classname = classname;
    x->refcount = 0;
    x->unused = nullptr;
    x->bound = nullptr;
    // A refused registration may have freed x.
    if (object_register(syms().nobox, symbol_unique(), x) != x) return nullptr;
    if (hashtab_storeflags(table, key, &x->ob, ZAM_ITEM_REF) != ZAM_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    return x;
}

bool usable(const char *name) { return name && *name; }

} // namespace

extern "C" {

void globalsymbol_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_hashtab *table = hashtab_new(kTableSlots);
        if (!table) return;
        hashtab_flags(table, ZAM_ITEM_REF | ZAM_ITEM_SILENT);
        t_class *c = class_new("globalsymbol", nullptr, as_method(globalsymbol_free), sizeof(t_globalsymbol),
                               nullptr, 0);
        if (!c) {
            object_free(table);
            return;
        }
        class_addmethod(c, as_method(globalsymbol_getname), "getname", A_CANT, 0);
        class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_globalsymbol, obex)));
        s_class = c;
        s_table.store(table, std::memory_order_release);
    });
}

void *globalsymbol_reference(t_object *x, const char *name, const char *classname) {
    if (!usable(name) || !classname) return nullptr;
    t_symbol *key = key_of(name, classname);
    Region g;
    t_globalsymbol *gs = find(key);
    if (gs) {
        gs->refcount++;
        object_attach_byptr(x, gs);
        return gs->bound;
    }
    gs = make(key, gensym(name), gensym(classname));
    if (!gs) return nullptr;
    gs->refcount = 1;
    object_attach_byptr(x, gs);
    return nullptr;
}

void globalsymbol_dereference(t_object *x, const char *name, const char *classname) {
    if (!usable(name) || !classname) return;
    t_symbol *key = key_of(name, classname);
    Region g;
    t_globalsymbol *gs = find(key);
    if (!gs || gs->classname != gensym(classname)) return;
    object_detach_byptr(x, gs);
    // A dereference without a reference does not take the count below 0.
    if (gs->refcount > 0) gs->refcount--;
    if (gs->refcount == 0 && !gs->bound) object_free(gs);
}

t_zam_err globalsymbol_bind(t_object *x, const char *name) {
    if (!usable(name) || !x) return ZAM_ERR_GENERIC;
    t_symbol *classname = object_classname(x);
    t_symbol *key = key_of(name, classname->s_name);
    t_globalsymbol *gs = nullptr;
    {
        Region g;
        gs = find(key);
        if (!gs) {
            gs = make(key, gensym(name), classname);
            if (!gs) return ZAM_ERR_GENERIC;
            gs->bound = x;
            return ZAM_ERR_NONE;
        }
        if (gs->classname != classname) {
            object_error(x, "%s: already bound to a %s", name, gs->classname->s_name);
            return ZAM_ERR_GENERIC;
        }
        gs->bound = x;
    }
    object_notify(gs, syms().binding, x);
    return ZAM_ERR_NONE;
}

void globalsymbol_unbind(t_object *x, const char *name) {
    if (!usable(name) || !x) return;
    t_symbol *classname = object_classname(x);
    t_symbol *key = key_of(name, classname->s_name);
    t_globalsymbol *gs = nullptr;
    {
        Region g;
        gs = find(key);
        if (!gs || gs->classname != classname) return;
    }
    object_notify(gs, syms().unbinding, x);
    // A client may have taken the global symbol down meanwhile.
    Region g;
    if (find(key) != gs) return;
    gs->bound = nullptr;
    if (gs->refcount == 0) object_free(gs);
}

void globalsymbol_notify(t_object *x, const char *name, t_symbol *s, void *data) {
    if (!usable(name) || !x) return;
    t_symbol *key = key_of(name, object_classname(x)->s_name);
    t_globalsymbol *gs = nullptr;
    {
        Region g;
        gs = find(key);
    }
    if (gs) object_notify(gs, s, data);
}

} // extern "C"
