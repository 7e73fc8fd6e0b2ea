// Old-style classes: build records, c_install, object creation, freeobject,
// aliases and quit tasks.
#include "zam/zam_class.h"
#include "zam/zam_lockout.h"
#include "zam/zam_post.h"
#include "zam/zam_strutil.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"
#include "zam/zam_systhread.h"

#include "core/objects/classreg_internal.h"
#include "core/objects/post_internal.h"
#include "core/objects/weakref_internal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct AliasNode {
    t_symbol *name;
    AliasNode *next;
};

// One class being built.  Build records nest as a stack whose top is
// s_util_zam_install.
struct Install {
    t_handle entries;       // messlist entries, grown by 10
    t_atom_long capacity;   // entries the handle holds
    t_atom_long count;      // entries added
    t_class cls;            // the class record being filled
    AliasNode *aliases;     // newest first
    t_messlist *newmess;    // constructor entry given to c_setup (may be null)
    short path;             // path ID of the file being loaded, 0 built-in
    t_messlist **ident;     // recorded by setup
    Install *prev;          // the enclosing build
    method newfun;          // copy of the constructor function
    char newtypes[ZAM_MSG_TYPES];
    char failed;            // set by setup: install nothing
    char own_newmess;       // cls.c_newmess is a copy made by setup
    t_ptr_int result;
};

constexpr t_atom_long kEntryGrowth = 10;
const char kOutOfMemory[] = "out of memory while creating a class";

Install *s_util_zam_install = nullptr;
// Build records that could not be allocated.  While one is open every
// definition call is ignored and nested builds are lost too, so that each
// c_install pairs with its own c_setup.
t_atom_long s_lost_builds = 0;

std::atomic<t_atom_long> s_within_freeobject{0};

// The open build record for a definition call, or null (with a message
// when no class is being defined at all).
Install *current(const char *caller) {
    if (s_lost_builds) return nullptr;
    if (!s_util_zam_install) error("%s: no class is being defined", caller);
    return s_util_zam_install;
}

void copy_types(char *dst, int first, va_list ap, int max) {
    std::memset(dst, 0, ZAM_MSG_TYPES);
    int t = first;
    for (int i = 0; i < max && t; i++) {
        dst[i] = static_cast<char>(t);
        if (i + 1 < max) t = va_arg(ap, int);
    }
}

void append_entry(Install *r, const t_messlist &e) {
    if (r->count >= r->capacity) {
        t_atom_long cap = r->capacity + kEntryGrowth;
        t_zam_err err = r->entries
                            ? sysmem_resizehandle(r->entries, static_cast<t_ptr_size>(cap) * sizeof(t_messlist))
                            : ZAM_ERR_GENERIC;
        if (err) {
            debug_printf("%s", kOutOfMemory);
            return;
        }
        r->capacity = cap;
    }
    reinterpret_cast<t_messlist *>(*r->entries)[r->count++] = e;
}

void add_entry(method fn, t_symbol *sel, const char *types, size_t ntypes) {
    Install *r = current("c_addmess");
    if (!r) return;
    t_messlist e;
    std::memset(&e, 0, sizeof e);
    e.m_sym = sel;
    e.m_fun = fn;
    std::memcpy(e.m_type, types, ntypes < ZAM_MSG_TYPES ? ntypes : ZAM_MSG_TYPES);
    append_entry(r, e);
}

void free_aliases(Install *r) {
    while (AliasNode *n = r->aliases) {
        r->aliases = n->next;
        sysmem_freeptr(n);
    }
}

// Pops the top build record and frees it.
void pop_install(Install *r) {
    s_util_zam_install = r->prev;
    free_aliases(r);
    if (r->own_newmess && r->cls.c_newmess) sysmem_freeptr(r->cls.c_newmess);
    if (r->entries) sysmem_freehandle(r->entries);
    sysmem_freeptr(r);
}

t_symbol *sym_box() {
    static t_symbol *const s = gensym("box");
    return s;
}

t_symbol *sym_nobox() {
    static t_symbol *const s = gensym("nobox");
    return s;
}

const char *name_of(const t_symbol *s) { return s && s->s_name ? s->s_name : ""; }

bool has_magic(const t_object *x) { return x && static_cast<t_ptr_uint>(x->o_magic) == ZAM_MAGIC; }

void *nop_setup(void *, ...) { return nullptr; }

void *new_object(t_messlist **ident, method setupfn, bool box) {
    if (!ident) return nullptr;
    if (!*ident) {
        c_setup(nullptr, nullptr, 0, nullptr);
        Install *r = s_lost_builds ? nullptr : s_util_zam_install;
        if (setupfn) setupfn(nullptr);
        // The set-up function's own nested builds are closed by now.
        if (box && r && s_util_zam_install == r) r->cls.c_flags |= CLASS_FLAG_BOX;
        c_install(ident);
    }
    return c_newobject(*ident);
}

// Frees the records hanging from an inlet or outlet word: each record's
// free unlinks it from the word, so the word is freed until it is empty.
void free_chain(t_object *x, bool outlets) {
    for (;;) {
        void *word = outlets ? static_cast<void *>(x->o_outlet) : static_cast<void *>(x->o_inlet);
        if (!word) return;
        freeobject(static_cast<t_object *>(word));
        void *after = outlets ? static_cast<void *>(x->o_outlet) : static_cast<void *>(x->o_inlet);
        if (after == word) {
            // A record that did not unlink itself (or was refused): drop
            // the word rather than loop for ever.
            if (outlets) x->o_outlet = nullptr;
            else x->o_inlet = nullptr;
            return;
        }
    }
}

struct QuitTask {
    QuitTask *next;
    method fn;
    void *arg;
};

std::mutex s_quit_lock;
QuitTask *s_quit_tasks = nullptr;

} // namespace

extern "C" {

// ---- The object header. ----

void obj_header(t_object *x, t_messlist *messlist) {
    if (!x || !messlist) return;
    x->o_messlist = messlist + 1;
    x->o_magic = static_cast<t_ptr_int>(ZAM_MAGIC);
    const t_class *c = reinterpret_cast<const t_class *>(messlist[0].m_sym);
    if (!c || !c->c_tiny) {
        x->o_inlet = nullptr;
        x->o_outlet = nullptr;
    }
}

// ---- Building a class. ----

void c_setup(t_messlist *newmess, t_symbol *name, short path, t_symbol *filename) {
    if (s_lost_builds) {
        s_lost_builds++;
        return;
    }
    auto *r = static_cast<Install *>(sysmem_newptrclear(sizeof(Install)));
    if (!r) {
        debug_printf("%s", kOutOfMemory);
        s_lost_builds++;
        return;
    }
    r->entries = sysmem_newhandle(static_cast<t_ptr_size>(kEntryGrowth) * sizeof(t_messlist));
    if (r->entries) r->capacity = kEntryGrowth;
    else debug_printf("%s", kOutOfMemory);
    if (!name && newmess) name = newmess->m_sym;
    r->cls.c_sym = name;
    r->cls.c_filename = filename;
    r->path = path;
    r->newmess = newmess;
    r->prev = s_util_zam_install;
    s_util_zam_install = r;
}

void c_new(t_symbol *name, method freefun, t_atom_long size, char tiny, char noinlet) {
    Install *r = current("c_new");
    if (!r) return;
    if (size < 0 || size > 32767) {
        // The size is kept in 16 bits: a larger one would give objects too
        // small for their own fields.
        error("%s: bad instance size %ld", name_of(name), static_cast<long>(size));
        r->failed = 1;
        return;
    }
    t_class &c = r->cls;
    c.c_sym = name;
    c.c_filename = name;
    c.c_freefun = freefun;
    c.c_size = static_cast<short>(size);
    c.c_tiny = tiny;
    c.c_noinlet = noinlet;
    c.c_menufun = nullptr;
    c.c_flags = 0;
    c.c_messcount = 0;
    c.c_messlist = nullptr;
    c.c_attributes = nullptr;
    c.c_extra = nullptr;
    c.c_obexoffset = 0;
    c.c_methods = nullptr;
    c.c_attr_get = nullptr;
    c.c_attr_gettarget = nullptr;
    c.c_attr_getnames = nullptr;
}

void setup(t_messlist **ident, method makefun, method freefun, t_atom_long size, method menufun, int type, ...) {
    Install *r = current("setup");
    if (!r) return;
    if (menufun) {
        error("%s: old user interface objects not supported", name_of(r->cls.c_sym));
        r->failed = 1;
        return;
    }
    if (!r->newmess) {
        bug("extern class install: no newmess defined");
        return;
    }
    va_list ap;
    va_start(ap, type);
    r->newmess->m_fun = makefun;
    copy_types(r->newmess->m_type, type, ap, 6);
    va_end(ap);
    r->newfun = makefun;
    std::memcpy(r->newtypes, r->newmess->m_type, ZAM_MSG_TYPES);
    // The file that is being loaded stays the class's file name.
    t_symbol *filename = r->cls.c_filename;
    c_new(r->cls.c_sym, freefun, size, 0, 0);
    if (r->failed) return;
    if (filename) r->cls.c_filename = filename;
    r->cls.c_flags = CLASS_FLAG_BOX | CLASS_FLAG_NOATTRIBUTES;
    r->ident = ident;
    auto *copy = static_cast<t_messlist *>(sysmem_newptr(sizeof(t_messlist)));
    if (!copy) {
        debug_printf("%s", kOutOfMemory);
        r->failed = 1;
        return;
    }
    *copy = *r->newmess;
    if (r->own_newmess && r->cls.c_newmess) sysmem_freeptr(r->cls.c_newmess);
    r->cls.c_newmess = copy;
    r->own_newmess = 1;
}

void c_addmess(method fn, t_symbol *sel, int type, ...) {
    char types[ZAM_MSG_TYPES];
    va_list ap;
    va_start(ap, type);
    copy_types(types, type, ap, ZAM_MSG_TYPES);
    va_end(ap);
    add_entry(fn, sel, types, sizeof types);
}

void addmess(method fn, const char *sel, int type, ...) {
    char types[ZAM_MSG_TYPES];
    va_list ap;
    va_start(ap, type);
    copy_types(types, type, ap, ZAM_MSG_TYPES);
    va_end(ap);
    add_entry(fn, sel ? gensym(sel) : nullptr, types, sizeof types);
}

void addbang(method fn) { add_entry(fn, gensym("bang"), "", 0); }

void addint(method fn) {
    const char t[] = {A_LONG};
    add_entry(fn, gensym("int"), t, 1);
}

void addfloat(method fn) {
    const char t[] = {A_FLOAT};
    add_entry(fn, gensym("float"), t, 1);
}

void addlist(method fn) {
    const char t[] = {A_GIMME};
    add_entry(fn, gensym("list"), t, 1);
}

void addanything(method fn) {
    const char t[] = {A_GIMME};
    add_entry(fn, gensym("anything"), t, 1);
}

static t_atom_long inlet_number(t_atom_long n) {
    if (n < 1 || n > 9) {
        error("inlet method out of range");
        return 1;
    }
    return n;
}

void addinx(method fn, t_atom_long n) {
    char name[4] = {'i', 'n', static_cast<char>('0' + inlet_number(n)), 0};
    const char t[] = {A_LONG};
    add_entry(fn, gensym(name), t, 1);
}

void addftx(method fn, t_atom_long n) {
    char name[4] = {'f', 't', static_cast<char>('0' + inlet_number(n)), 0};
    const char t[] = {A_FLOAT};
    add_entry(fn, gensym(name), t, 1);
}

void alias(const char *name) {
    Install *r = current("alias");
    if (!r || !name) return;
    auto *n = static_cast<AliasNode *>(sysmem_newptr(sizeof(AliasNode)));
    if (!n) {
        debug_printf("%s", kOutOfMemory);
        return;
    }
    n->name = gensym(name);
    n->next = r->aliases;
    r->aliases = n;
}

void check_alias(const char *filename, const char *classname) {
    if (!filename || !classname || std::strcmp(filename, classname) == 0) return;
    char base[2048];
    classreg_stripsuffix(filename, base, sizeof base);
    if (base[0] && std::strcmp(base, classname) != 0) alias(base);
}

void class_setname(const char *classname, const char *filename) {
    Install *r = current("class_setname");
    if (!r) return;
    if (classname) r->cls.c_sym = gensym(classname);
    if (filename) r->cls.c_filename = gensym(filename);
}

void class_noinlet(t_messlist *header) {
    if (!header || !header->m_sym) return;
    reinterpret_cast<t_class *>(header->m_sym)->c_noinlet = 1;
}

short install_loadingpath(void) {
    if (s_lost_builds || !s_util_zam_install) return 0;
    return s_util_zam_install->path;
}

t_zam_err box_class_register(t_class *c) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    Install *r = s_lost_builds ? nullptr : s_util_zam_install;
    if (r) {
        char base[2048];
        classreg_stripsuffix(name_of(r->cls.c_filename), base, sizeof base);
        if (base[0]) c->c_filename = gensym(base);
        class_setpath(c, r->path);
    }
    return class_doregister(sym_box(), c);
}

t_zam_err c_install(t_messlist **ident) {
    if (s_lost_builds) {
        s_lost_builds--;
        return ZAM_ERR_OUT_OF_MEM;
    }
    Install *r = s_util_zam_install;
    if (!r) {
        error("c_install: no class is being defined");
        return ZAM_ERR_GENERIC;
    }
    if (r->failed) {
        pop_install(r);
        return ZAM_ERR_NONE;
    }
    if (!ident) ident = r->ident;

    t_class *c = nullptr;
    const char *filename = name_of(r->cls.c_filename);
    if (!ident) {
        // The file registered its classes itself: find its class by the
        // file's name.
        char base[2048];
        classreg_stripsuffix(filename, base, sizeof base);
        t_symbol *s = gensym(base);
        c = class_getifloaded(sym_box(), s);
        if (!c) {
            r->result = reinterpret_cast<t_ptr_int>(class_getifloaded(sym_nobox(), s));
            pop_install(r);
            return ZAM_ERR_NONE;
        }
    } else {
        c = static_cast<t_class *>(sysmem_newptr(sizeof(t_class)));
        if (!c) {
            g_zam_memislow = 1;
            c = static_cast<t_class *>(sysmem_newptr(sizeof(t_class)));
        }
        if (!c) {
            debug_printf("%s", kOutOfMemory);
            pop_install(r);
            return ZAM_ERR_OUT_OF_MEM;
        }
        *c = r->cls;
        // The constructor copy now belongs to the class record.
        bool newmess_owned = r->own_newmess;
        r->own_newmess = 0;

        if ((c->c_flags & CLASS_FLAG_BOX) || r->path) {
            if (c->c_messlist) class_addmethod(c, as_method(object_sendbox), "sendbox", A_GIMME, 0);
            else addmess(as_method(object_sendbox), "sendbox", A_GIMME, 0);
        }

        const t_atom_long count = r->count;
        auto *list = static_cast<t_messlist *>(
            sysmem_newptrclear(static_cast<t_ptr_size>(count + 2) * sizeof(t_messlist)));
        if (!list) {
            debug_printf("%s", kOutOfMemory);
            if (newmess_owned && c->c_newmess) sysmem_freeptr(c->c_newmess);
            sysmem_freeptr(c);
            pop_install(r);
            return ZAM_ERR_OUT_OF_MEM;
        }
        list[0].m_sym = reinterpret_cast<t_symbol *>(c);
        if (count) std::memcpy(list + 1, *r->entries, static_cast<size_t>(count) * sizeof(t_messlist));
        *ident = list;

        if (c->c_messlist) {
            // The class already had a message list: the new list speaks for
            // the class named there.
            list[0] = c->c_messlist[0];
            t_class *named = reinterpret_cast<t_class *>(c->c_messlist[0].m_sym);
            if (newmess_owned && c->c_newmess) sysmem_freeptr(c->c_newmess);
            sysmem_freeptr(c);
            c = named;
        } else {
            c->c_messcount = count + 2;
            c->c_messlist = list;
            if (!c->c_newmess) c->c_newmess = list;
        }

        class_setpath(c, r->path);
        if (r->path) {
            c->c_flags |= CLASS_FLAG_BOX;
            check_alias(name_of(c->c_filename), name_of(c->c_sym));
        } else if (has_magic(&g_zam_qnewobj) && g_zam_qnewobj.o_messlist) {
            // A built-in class that the creation object makes is a box
            // class, and the creation object's entry is its constructor.
            t_messlist *e = g_zam_qnewobj.o_messlist;
            for (int i = 0; e[i].m_sym; i++) {
                if (i >= 3 && e[i].m_sym == c->c_sym) {
                    c->c_flags |= CLASS_FLAG_BOX;
                    c->c_newmess = &e[i];
                    break;
                }
            }
        }
        class_doregister((c->c_flags & CLASS_FLAG_BOX) ? sym_box() : sym_nobox(), c);
    }

    nametab_makealiases(name_of(c->c_filename));

    for (AliasNode *n = r->aliases; n; n = n->next) {
        auto *copy = static_cast<t_class *>(sysmem_newptr(sizeof(t_class)));
        if (!copy) {
            debug_printf("%s", kOutOfMemory);
            break;
        }
        *copy = *c;
        copy->c_flags |= CLASS_FLAG_ALIAS;
        copy->c_sym = n->name;
        if (class_doregister((c->c_flags & CLASS_FLAG_BOX) ? sym_box() : sym_nobox(), copy) != ZAM_ERR_NONE)
            sysmem_freeptr(copy);
    }
    pop_install(r);
    return ZAM_ERR_NONE;
}

// ---- Objects. ----

void *obj_new(t_messlist **ident, method setupfn) { return new_object(ident, setupfn, false); }

void *box_obj_new(t_messlist **ident, method setupfn) { return new_object(ident, setupfn, true); }

void *c_newobject(t_messlist *messlist) {
    if (!messlist) return nullptr;
    t_class *c = reinterpret_cast<t_class *>(messlist[0].m_sym);
    if (!c) return nullptr;
    // Objects are made on any thread (clocks, queue elements, deferred
    // calls), so the class record is only read here: c_install gave it its
    // message list.  A class record put together by hand gets the list on
    // its first object, once.
    t_messlist *installed = __atomic_load_n(&c->c_messlist, __ATOMIC_ACQUIRE);
    if (!installed &&
        __atomic_compare_exchange_n(&c->c_messlist, &installed, messlist, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        installed = messlist;
    auto *x = static_cast<t_object *>(object_alloc(c));
    // A second message list speaking for the class names the methods of
    // the objects made from it.
    if (x && messlist != installed) x->o_messlist = messlist + 1;
    return x;
}

void *newobject(t_messlist *messlist) {
    // Without a class there is nothing to make (a null pointer would build
    // a class without a name).
    if (!messlist) return nullptr;
    t_messlist *copy = messlist;
    return obj_new(&copy, nop_setup);
}

void freeobject(t_object *x) {
    // The creation object lives in static storage and is never freed.
    if (!has_magic(x) || !x->o_messlist || x == &g_zam_qnewobj) {
        char text[64];
        std::snprintf(text, sizeof text, "freeobject: %lx: bad object",
                      static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(x)));
        post("%s", text);
        post_memoryfault(text);
        return;
    }
    t_class *c = reinterpret_cast<t_class *>(x->o_messlist[-1].m_sym);
    const bool full = !(c && c->c_tiny);

    short lockout = lockout_set(1);
    critical_enter(g_timer_critical);
    s_within_freeobject.fetch_add(1);

    t_atom_long canfree = object_release_canfree(x);
    t_zam_err reg = object_unregister(x);
    if (!canfree || reg != ZAM_ERR_NONE) {
        s_within_freeobject.fetch_sub(1);
        critical_exit(g_timer_critical);
        lockout_set(lockout);
        return;
    }
    if (c && c->c_freefun) c->c_freefun(x);
    // A short-header object keeps its record at the class's obex offset.
    if (full || (c && c->c_obexoffset > 0)) object_obex_free(x);
    sched_purgeclocks(x);
    sched_purgeqelems(x);

    s_within_freeobject.fetch_sub(1);
    critical_exit(g_timer_critical);
    lockout_set(lockout);

    if (full) {
        free_chain(x, true);
        free_chain(x, false);
    }
    // Weak references to the object resolve to nothing from now on.
    zam_weakref::forget(x);
    x->o_magic = 0;
    sysmem_freeptr(x);
}

void obj_free(t_object *x) { freeobject(x); }

t_atom_long within_freeobject(void) { return s_within_freeobject.load(); }

// ---- Quit tasks. ----

void quittask_install(method fn, void *arg) {
    auto *t = static_cast<QuitTask *>(sysmem_newptr(sizeof(QuitTask)));
    if (!t) return;
    t->fn = fn;
    t->arg = arg;
    std::lock_guard<std::mutex> g(s_quit_lock);
    t->next = s_quit_tasks;
    s_quit_tasks = t;
}

static void quittask_unlink(method fn, void *arg, bool match_arg) {
    QuitTask *found = nullptr;
    {
        std::lock_guard<std::mutex> g(s_quit_lock);
        for (QuitTask **p = &s_quit_tasks; *p; p = &(*p)->next) {
            if ((*p)->fn == fn && (!match_arg || (*p)->arg == arg)) {
                found = *p;
                *p = found->next;
                break;
            }
        }
    }
    if (found) sysmem_freeptr(found);
}

void quittask_remove(method fn) { quittask_unlink(fn, nullptr, false); }

void quittask_remove2(method fn, void *arg) { quittask_unlink(fn, arg, true); }

void quittask_exec(void) {
    for (;;) {
        QuitTask *t;
        {
            std::lock_guard<std::mutex> g(s_quit_lock);
            t = s_quit_tasks;
            if (!t) return;
            s_quit_tasks = t->next;
        }
        method fn = t->fn;
        void *arg = t->arg;
        sysmem_freeptr(t);
        if (fn) fn(arg);
    }
}

} // extern "C"
