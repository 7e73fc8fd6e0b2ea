// The minimal form of the object-extension calls that old-style classes and
// typed dispatch need, until the object-extension layer replaces it: a
// namespace registry for "box" and "nobox", object allocation with a header,
// a linear method search, an attribute layer that answers "not an
// attribute", a registration layer that holds nothing, no-op scheduler
// purges and an empty object name table.
//
// Every function here is a weak definition: the file that owns the real one
// defines it and the linker takes that one instead.
#include "classreg_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <unordered_map>

#define ZAM_WEAK __attribute__((weak))

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<t_symbol *, std::unordered_map<t_symbol *, t_class *>> spaces;
    std::unordered_map<t_class *, short> paths;
};

// Made once and never destroyed: class records live for the whole run.
Registry &registry() {
    static Registry *r = new Registry;
    return *r;
}

t_symbol *nobox() {
    static t_symbol *const s = gensym("nobox");
    return s;
}

t_class *lookup(t_symbol *name_space, t_symbol *name) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto ns = r.spaces.find(name_space);
    if (ns == r.spaces.end()) return nullptr;
    auto c = ns->second.find(name);
    return c == ns->second.end() ? nullptr : c->second;
}

} // namespace

// The suffix of plug-in object files (file type 'iLaX').
static const char kPluginSuffix[] = ".zxo";

char *classreg_stripsuffix(const char *name, char *dst, size_t size) {
    if (!dst || !size) return dst;
    if (!name) name = "";
    size_t n = std::strlen(name);
    const size_t sl = sizeof kPluginSuffix - 1;
    if (n > sl && strcasecmp(name + n - sl, kPluginSuffix) == 0) n -= sl;
    if (n >= size) n = size - 1;
    std::memcpy(dst, name, n);
    dst[n] = 0;
    return dst;
}

extern "C" {

ZAM_WEAK t_messlist g_mess_attr_getdump;
ZAM_WEAK t_messlist g_mess_attr_set;

ZAM_WEAK t_zam_err class_doregister(t_symbol *name_space, t_class *c) {
    if (!c || !c->c_sym) return ZAM_ERR_INVALID_PTR;
    if (!name_space) name_space = nobox();
    if (g_zam_debug) post("registering class %s in %s", c->c_sym->s_name, name_space->s_name);
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto &table = r.spaces[name_space];
    if (table.count(c->c_sym)) return ZAM_ERR_DUPLICATE;
    table[c->c_sym] = c;
    return ZAM_ERR_NONE;
}

ZAM_WEAK t_class *class_getifloaded(t_symbol *name_space, t_symbol *name) {
    if (!name) return nullptr;
    if (!name_space) name_space = nobox();
    if (t_class *c = lookup(name_space, name)) return c;
    char base[2048];
    classreg_stripsuffix(name->s_name, base, sizeof base);
    if (std::strcmp(base, name->s_name) == 0) return nullptr;
    return lookup(name_space, gensym(base));
}

ZAM_WEAK void class_setpath(t_class *c, short path) {
    if (!c) return;
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.paths[c] = path;
}

ZAM_WEAK short class_getpath(t_class *c) {
    if (!c) return 0;
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto p = r.paths.find(c);
    return p == r.paths.end() ? 0 : p->second;
}

ZAM_WEAK t_zam_err class_addmethod(t_class *c, method m, const char *name, ...) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    if (!name) return ZAM_ERR_GENERIC;
    t_messlist e;
    std::memset(&e, 0, sizeof e);
    e.m_sym = gensym(name);
    e.m_fun = m;
    va_list ap;
    va_start(ap, name);
    for (int i = 0; i < ZAM_MSG_TYPES - 1; i++) {
        int t = va_arg(ap, int);
        if (!t) break;
        e.m_type[i] = static_cast<char>(t);
    }
    va_end(ap);
    if (!c->c_messlist) {
        // Header, the new entry and the end entry.
        auto *list = static_cast<t_messlist *>(sysmem_newptrclear(3 * sizeof(t_messlist)));
        if (!list) return ZAM_ERR_OUT_OF_MEM;
        list[0].m_sym = reinterpret_cast<t_symbol *>(c);
        list[1] = e;
        c->c_messlist = list;
        c->c_messcount = 3;
        return ZAM_ERR_NONE;
    }
    for (t_messlist *p = c->c_messlist + 1; p->m_sym; p++) {
        if (p->m_sym == e.m_sym) {
            *p = e;
            return ZAM_ERR_NONE;
        }
    }
    t_atom_long count = c->c_messcount + 1;
    auto *list = static_cast<t_messlist *>(
        sysmem_resizeptr(c->c_messlist, static_cast<t_ptr_size>(count) * sizeof(t_messlist)));
    if (!list) return ZAM_ERR_OUT_OF_MEM;
    list[count - 2] = e;
    std::memset(&list[count - 1], 0, sizeof(t_messlist));
    c->c_messlist = list;
    c->c_messcount = count;
    return ZAM_ERR_NONE;
}

ZAM_WEAK t_messlist *class_fastmess(t_class *c, t_symbol *s) {
    if (!c || !c->c_messlist || !s) return nullptr;
    // Entry 0 is the header; its selector word holds the class record and
    // never equals a selector.
    for (t_messlist *p = c->c_messlist + 1; p->m_sym; p++)
        if (p->m_sym == s) return p;
    return nullptr;
}

ZAM_WEAK t_messlist *class_typedwrapper_get(t_class *, t_symbol *) { return nullptr; }

ZAM_WEAK void *object_alloc(t_class *c) {
    if (!c || !c->c_messlist) return nullptr;
    const t_ptr_size header = c->c_tiny ? 2 * sizeof(void *) : sizeof(t_object);
    // Never less than the header, whatever size the class declared.
    t_ptr_size size = c->c_size > 0 ? static_cast<t_ptr_size>(c->c_size) : 0;
    if (size < header) size = header;
    auto *x = static_cast<t_object *>(sysmem_newptrclear(size));
    if (!x) return nullptr;
    obj_header(x, c->c_messlist);
    return x;
}

ZAM_WEAK t_atom_long object_release_canfree(void *) { return 1; }

ZAM_WEAK void object_obex_free(void *) {}

ZAM_WEAK method object_attr_method(void *, t_symbol *, void **attr, long *get) {
    if (attr) *attr = nullptr;
    if (get) *get = 0;
    return nullptr;
}

ZAM_WEAK t_zam_err object_unregister(void *) { return ZAM_ERR_NONE; }

ZAM_WEAK void *object_sendbox(void *, t_symbol *, long, t_atom *) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
}

ZAM_WEAK void sched_purgeclocks(void *) {}
ZAM_WEAK void sched_purgeqelems(void *) {}

ZAM_WEAK t_zam_err nametab_makealiases(const char *) { return ZAM_ERR_NONE; }

} // extern "C"
