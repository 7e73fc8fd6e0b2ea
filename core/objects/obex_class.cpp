// Object-extension classes: declaration, methods and attributes, the extra
// table, registration in namespaces, aliases, finding classes by name and
// loading them from their plug-in files.
#include "core/objects/obex_internal.h"
#include "core/data/containers_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_filetype.h"
#include "zam/zam_message.h"
#include "zam/zam_objmethod.h"
#include "zam/zam_post.h"
#include "zam/zam_refpage.h"
#include "zam/zam_strutil.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <strings.h>

// Dictionaries and object defaults, for class prototypes.  Bound weakly:
// until those services exist, classes have no prototype.
extern "C" {
// A weak function that nothing defines has a null address, so the code below tests each of these
// names before calling it.
__attribute__((weak)) t_object *dictionary_new(void);
__attribute__((weak)) t_object *dictionary_clone(t_object *d);
__attribute__((weak)) t_zam_err dictionary_readonly(t_object *d, t_atom_long readonly);
__attribute__((weak)) t_object *dictionary_prototypefromclass(t_class *c);
__attribute__((weak)) t_zam_err dictionary_appendattribute(t_object *d, t_symbol *key, t_symbol *attrname,
                                                           t_object *obj);
__attribute__((weak)) t_object *object_attr_get(void *x, t_symbol *attrname);
__attribute__((weak)) t_zam_err defaults_register(t_class *c, t_object *attr);
// The "get" + name method that class_dumpout_wrap installs (method dispatch).
__attribute__((weak)) t_zam_err object_attr_dumpout(void *x, t_symbol *s, long argc, t_atom *argv);
}

namespace {

using namespace zam_obex;

// The global table: namespace symbol -> that namespace's class table.
t_hashtab *s_class_namespaces = nullptr;

// Null until obex_classloader_set is called; while it is null, class_load fails and the find
// functions answer only classes that are already registered.
t_obex_classloader s_classloader = nullptr;

// The plug-in file types whose suffixes a class name may carry.
const t_fourcc kPluginTypes[] = {ZAM_FOURCC('i', 'L', 'a', 'X'), ZAM_FOURCC('i', 'L', 'a', 'F')};
// Counts the ending zero, so the longest name that fits has 2047 characters.
constexpr size_t kNameChars = 2048;

// These two casts only change the pointer's type, so that a class record can be a hashtab value.
// The result must not be sent messages or freed as an object, which is why the namespace tables
// carry ZAM_ITEM_DATA.
inline t_class *as_class(t_object *o) { return reinterpret_cast<t_class *>(o); }
inline t_object *as_object(t_class *c) { return reinterpret_cast<t_object *>(c); }

// The class table of a namespace, made on first use when asked.
t_hashtab *class_table(t_symbol *name_space, bool make) {
    // There is nothing to look in, or to add to, until make_class_namespaces has run.
    if (!s_class_namespaces) return nullptr;
    t_object *t = nullptr;
    if (hashtab_lookup(s_class_namespaces, name_space, &t) == ZAM_ERR_NONE && t)
        return reinterpret_cast<t_hashtab *>(t);
    if (!make) return nullptr;
    t_hashtab *fresh = hashtab_new(59);
    if (!fresh) return nullptr;
    // Class records are not objects: the table never frees or messages them.
    hashtab_flags(fresh, ZAM_ITEM_DATA);
    hashtab_store(s_class_namespaces, name_space, reinterpret_cast<t_object *>(fresh));
    return fresh;
}

// Exact match by symbol. A null table is accepted and answers null, so callers can pass on the
// result of a failed class_table.
t_class *table_class(t_hashtab *t, t_symbol *name) {
    t_object *o = nullptr;
    if (!t || hashtab_lookup(t, name, &o) != ZAM_ERR_NONE) return nullptr;
    return as_class(o);
}

// Search callback: the untyped second argument is the C string that table_class_casefree hands to
// hashtab_findfirst. Records without a name are passed over.
t_atom_long class_name_casefree_match(void *value, void *name) {
    const t_class *c = static_cast<const t_class *>(value);
    return c && c->c_sym && strcasecmp(c->c_sym->s_name, static_cast<const char *>(name)) == 0;
}

// Tests the records one after another, as the table's keys are symbols and those tell upper from
// lower case. When several names differ only in case, the first one the search meets is answered.
t_class *table_class_casefree(t_hashtab *t, const char *name) {
    void *found = nullptr;
    if (!t || hashtab_findfirst(t, &found, class_name_casefree_match, const_cast<char *>(name)) != ZAM_ERR_NONE)
        return nullptr;
    return static_cast<t_class *>(found);
}

// The name without a plug-in suffix, or null when it has none (or is too
// long to be a file name).
t_symbol *without_suffix(t_symbol *name) {
    // A name of 2048 characters or more would be cut when copied into the buffer, and the cut copy
    // would then differ from the name and look like a stripped one.
    if (std::strlen(name->s_name) >= kNameChars) return nullptr;
    char base[kNameChars];
    classreg_stripsuffix(name->s_name, base, sizeof base);
    // An unchanged copy means there was no suffix; null spares the caller a second lookup of the
    // same name.
    if (std::strcmp(base, name->s_name) == 0) return nullptr;
    return gensym(base);
}

// Tries the name from strict to loose: as given, then ignoring case if asked, then both ideas
// again without its plug-in suffix. An exact match therefore wins over one that differs in case. A
// null namespace means "nobox", and the loader is not called from here.
t_class *lookup_loaded(t_symbol *name_space, t_symbol *name, bool casefree) {
    if (!name || !name->s_name) return nullptr;
    t_hashtab *t = class_table(name_space ? name_space : syms().nobox, false);
    if (!t) return nullptr;
    if (t_class *c = table_class(t, name)) return c;
    if (casefree)
        if (t_class *c = table_class_casefree(t, name->s_name)) return c;
    t_symbol *base = without_suffix(name);
    if (!base) return nullptr;
    return casefree ? table_class_casefree(t, base->s_name) : table_class(t, base);
}

// Looks among the registered classes first and calls the loader only when that fails. The loader
// reports just success or failure, so the tables are asked again afterwards; a file that
// registered its class under another name or namespace still gives null.
t_class *find_class(t_symbol *name_space, t_symbol *name, bool casefree) {
    if (!name || !name->s_name) return nullptr;
    if (t_class *c = lookup_loaded(name_space, name, casefree)) return c;
    const Syms &y = syms();
    // Patchers are not classes of files, and old-style built-in box classes
    // are made by the creation object: neither is looked for on disk.
    if ((!name_space || name_space == y.box) && (name == y.patcher || name == y.p)) return nullptr;
    if (getml(&g_zam_qnewobj, name)) return nullptr;
    if (class_load(name) != ZAM_ERR_NONE) return nullptr;
    return lookup_loaded(name_space, name, casefree);
}

// The extra table, made on first use when asked.
t_hashtab *extra_table(t_class *c, bool make) {
    // The table belongs to the class record and is freed by class_free. With make false, null
    // simply means that nothing has been stored yet.
    if (!c->c_extra && make) c->c_extra = hashtab_new(59);
    return static_cast<t_hashtab *>(c->c_extra);
}

// A sub-table of the extra table (made on first use when asked).
t_hashtab *extra_subtable(t_class *c, t_symbol *key, bool make) {
    // With make false neither the extra table nor the sub-table is created, so a plain question
    // leaves the class unchanged.
    t_hashtab *extra = extra_table(c, make);
    if (!extra) return nullptr;
    t_object *sub = nullptr;
    if (hashtab_lookup(extra, key, &sub) == ZAM_ERR_NONE && sub) return reinterpret_cast<t_hashtab *>(sub);
    if (!make) return nullptr;
    t_hashtab *fresh = hashtab_new(59);
    if (!fresh) return nullptr;
    // Only a stored sub-table is owned by the extra table, so one that could not be stored is
    // freed here.
    if (hashtab_store(extra, key, reinterpret_cast<t_object *>(fresh)) != ZAM_ERR_NONE) {
        object_free(fresh);
        return nullptr;
    }
    return fresh;
}

// Reads back the kind that class_new wrote over the type bytes of the header entry. It is copied
// out with memcpy because those bytes are a char array, not an integer.
bool is_obex_class(const t_class *c) {
    if (!c || !c->c_messlist) return false;
    t_ptr_uint kind;
    std::memcpy(&kind, c->c_messlist[0].m_type, sizeof kind);
    return kind == ZAM_CLASS_KIND_OBEX;
}

// The entry of the message list for s (the header entry never matches).
t_messlist *list_entry(t_class *c, t_symbol *s) {
    // Starts past the header, whose m_sym is really the class pointer, and stops at the entry with
    // a null m_sym. Selectors are compared as symbol pointers, not as text.
    if (!c || !c->c_messlist || !s) return nullptr;
    for (t_messlist *p = c->c_messlist + 1; p->m_sym; ++p)
        if (p->m_sym == s) return p;
    return nullptr;
}

// The message lists a class has outgrown, by class: objects made before
// the class grew still name it through them.
std::mutex s_retired_lock;
// Guarded by s_retired_lock. The key is the record's address, so free_retired_lists has to erase
// the entry: a later class may be allocated at the same address.
std::unordered_map<t_class *, std::vector<t_messlist *>> s_retired;

// Takes over the list: from here on it is freed by free_retired_lists.
void retire_list(t_class *c, t_messlist *list) {
    std::lock_guard<std::mutex> hold(s_retired_lock);
    s_retired[c].push_back(list);
}

// Call this only when no object of the class is left, since older objects still reach their class
// through these lists. The lists are moved out under the lock and freed after it is released,
// which keeps the locked part short.
void free_retired_lists(t_class *c) {
    std::vector<t_messlist *> lists;
    {
        std::lock_guard<std::mutex> hold(s_retired_lock);
        auto it = s_retired.find(c);
        if (it == s_retired.end()) return;
        lists.swap(it->second);
        s_retired.erase(it);
    }
    for (t_messlist *l : lists) sysmem_freeptr(l);
}

// Puts the entry into the message list: in place of the entry with the same
// selector, else in front of the end entry (the list grows by one).
t_zam_err list_put(t_class *c, const t_messlist &e) {
    if (!c->c_messlist) {
        // A record built without class_new: header, the entry, the end.
        auto *list = static_cast<t_messlist *>(sysmem_newptrclear(3 * sizeof(t_messlist)));
        if (!list) return ZAM_ERR_OUT_OF_MEM;
        // The header's symbol field carries the class pointer; object_class reads it from there.
        list[0].m_sym = reinterpret_cast<t_symbol *>(c);
        list[1] = e;
        c->c_messlist = list;
        c->c_messcount = 3;
        return ZAM_ERR_NONE;
    }
    // Replacing an entry changes neither the length nor the address of the list, so no new list is
    // needed. Lists already retired are left as they are.
    if (t_messlist *p = list_entry(c, e.m_sym)) {
        *p = e;
        return ZAM_ERR_NONE;
    }
    // The search for the end starts at 1 to skip the header. For a list fresh from class_new, with
    // header, "classname" and end, it stops at 2.
    t_ptr_size end = 1;
    while (c->c_messlist[end].m_sym) ++end;
    // The new length: the end entries in front of the end mark, the added one and a new end mark.
    // With end at 2 this is 4.
    const t_ptr_size count = end + 2;
    t_messlist *list = c->c_messlist;
    if (sysmem_ptrsize(list) < count * sizeof(t_messlist)) {
        // The class's objects point into its list (their message list is
        // the list past its header), so a full list is not moved: a larger
        // one, half again as long, takes its place, and the old one is kept
        // until the class is freed.
        const t_ptr_size capacity = count + count / 2;
        // If the block has room for 3 entries and 4 are needed, the new one gets 4 + 2 = 6. The
        // next two additions need 5 and 6 and stay in place; the one after needs 7 and makes a
        // list of 10. The cleared block also zeroes the unused entries.
        list = static_cast<t_messlist *>(sysmem_newptrclear(capacity * sizeof(t_messlist)));
        if (!list) return ZAM_ERR_OUT_OF_MEM;
        // Copies the header too, with its class pointer and kind, so object_class and
        // is_obex_class work the same on the new list.
        std::memcpy(list, c->c_messlist, (end + 1) * sizeof(t_messlist));
        retire_list(c, c->c_messlist);
    }
    // The entry takes the slot of the old end mark, and the slot after it is cleared to become the
    // new one. Without that mark list_entry would run past the list.
    list[end] = e;
    std::memset(&list[end + 1], 0, sizeof(t_messlist));
    c->c_messlist = list;
    // Counts the entries in use, with header and end mark, not the capacity of the block.
    c->c_messcount = static_cast<t_atom_long>(count);
    return ZAM_ERR_NONE;
}

// The method object of the entry, with a clone of every method template of
// the class, stored in the class's "methods" table.
void record_method(t_class *c, const t_messlist &e) {
    // The entry is const but the constructor takes a plain pointer, so it gets a copy.
    t_messlist copy = e;
    t_object *mob = method_object_new_messlist(&copy);
    if (!mob) return;
    each_value(extra_subtable(c, syms().sticky_method, false), [mob](t_symbol *, t_object *tmpl) {
        if (void *clone = object_clone(tmpl)) object_addattr(mob, clone);
    });
    // The table owns the method object once it is stored; if storing fails it is still ours and is
    // freed here.
    if (class_sticky(c, syms().methods, e.m_sym, mob) != ZAM_ERR_NONE) object_free(mob);
}

// Consumes the caller's argument list, so the caller must run va_start before and va_end after.
// The entry is cleared first so that type bytes which are not filled in stay zero.
t_messlist entry_from(method m, const char *name, va_list ap) {
    t_messlist e;
    std::memset(&e, 0, sizeof e);
    e.m_sym = gensym(name);
    e.m_fun = m;
    read_types(e.m_type, ZAM_MSG_TYPES - 1, ap);
    return e;
}

} // namespace

// ---- Plug-in file names. ----

char *classreg_stripsuffix(const char *name, char *dst, size_t size) {
    // With no room to write, dst is returned as it came. A null name gives an empty string, and a
    // name longer than size is cut.
    if (!dst || !size) return dst;
    strncpy_zero(dst, name ? name : "", static_cast<t_ptr_int>(size));
    fileformat_stripsuffix(dst, kPluginTypes, 2);
    return dst;
}

extern "C" {

// ---- Declaring classes. ----

t_class *class_new(const char *name, method mnew, method mfree, t_atom_long size, method mmenu, int type, ...) {
    // Builds the record, its creation message and a first message list, but puts it in no
    // namespace: methods and attributes are added next, and class_register comes last. Each failed
    // allocation frees what was made before it and answers null.
    if (!name) return nullptr;
    if (size < 0 || size > 32767) {
        // The size is kept in 16 bits: a larger one would give objects too
        // small for their own fields.
        error("%s: bad instance size %ld", name, static_cast<long>(size));
        return nullptr;
    }
    auto *c = static_cast<t_class *>(sysmem_newptrclear(sizeof(t_class)));
    if (!c) return nullptr;
    t_symbol *sym = gensym(name);
    c->c_sym = sym;
    c->c_filename = sym;
    c->c_freefun = mfree;
    // The range check above makes this cast exact.
    c->c_size = static_cast<short>(size);
    c->c_menufun = mmenu;

    // The creation message has the class name as its selector and mnew as its function. It is a
    // block of its own, apart from the message list, and class_free relies on that.
    auto *newmess = static_cast<t_messlist *>(sysmem_newptrclear(sizeof(t_messlist)));
    if (!newmess) {
        sysmem_freeptr(c);
        return nullptr;
    }
    newmess->m_sym = sym;
    newmess->m_fun = mnew;
    // The first argument type is a named parameter and the others follow as variable arguments, so
    // the first is written by hand and the rest from slot 1. A type of 0 means mnew declares no
    // argument types.
    if (type) {
        newmess->m_type[0] = static_cast<char>(type);
        va_list ap;
        va_start(ap, type);
        read_types(newmess->m_type + 1, 5, ap);
        va_end(ap);
    }
    c->c_newmess = newmess;

    // Three cleared entries: the header, "classname" and the end mark, which needs no further work
    // because it is all zero.
    auto *list = static_cast<t_messlist *>(sysmem_newptrclear(3 * sizeof(t_messlist)));
    if (!list) {
        post("class_new: could not allocate messlist handle");
        sysmem_freeptr(newmess);
        sysmem_freeptr(c);
        return nullptr;
    }
    list[0].m_sym = reinterpret_cast<t_symbol *>(c);
    // Marks the record as one made here. is_obex_class tests the mark, and class_free needs it to
    // decide whether the creation message is a block to free.
    const t_ptr_uint kind = ZAM_CLASS_KIND_OBEX;
    static_assert(sizeof kind == sizeof list[0].m_type, "the kind fills the type bytes");
    std::memcpy(list[0].m_type, &kind, sizeof kind);
    list[1].m_sym = syms().classname;
    list[1].m_fun = as_method(object_classname);
    list[1].m_type[0] = A_CANT;
    c->c_messlist = list;
    c->c_messcount = 3;
    return c;
}

// Puts the method in two places: the message list, unless the class has
// CLASS_FLAG_METHODS_ONLY_TABLE, and the "methods" table as a method object. If the list cannot
// take it, no method object is made. The result does not tell whether the method object could be
// made.
t_zam_err class_addmethod(t_class *c, method m, const char *name, ...) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    if (!name) return ZAM_ERR_GENERIC;
    va_list ap;
    va_start(ap, name);
    const t_messlist e = entry_from(m, name, ap);
    va_end(ap);
    if (!(c->c_flags & CLASS_FLAG_METHODS_ONLY_TABLE)) {
        t_zam_err err = list_put(c, e);
        if (err) return err;
    }
    record_method(c, e);
    return ZAM_ERR_NONE;
}

// Writes the message list only and makes no method object. obex_class_makemethods can add the
// missing objects later.
t_zam_err obex_class_addentry(t_class *c, method m, const char *name, ...) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    if (!name) return ZAM_ERR_GENERIC;
    va_list ap;
    va_start(ap, name);
    const t_messlist e = entry_from(m, name, ap);
    va_end(ap);
    return list_put(c, e);
}

void obex_class_makemethods(t_class *c) {
    if (!c || !c->c_messlist) return;
    // Entry 1 is "classname" (made by class_new), which class_addmethod
    // never records either.
    t_ptr_size first = 1;
    // A record whose list was begun by list_put has a real method at entry 1, so that entry is
    // skipped only when it is "classname".
    if (c->c_messlist[1].m_sym == syms().classname) first = 2;
    for (t_ptr_size i = first; c->c_messlist[i].m_sym; ++i) {
        // Entries that already have a method object keep it, along with whatever attributes were
        // added to it, so calling this again does no harm.
        if (class_getmethod_object(c, c->c_messlist[i].m_sym)) continue;
        record_method(c, c->c_messlist[i]);
    }
}

// Stores the attribute under the name it gives itself. It first receives a clone of each
// "sticky_attr" template the class holds at that moment, so templates have to be set before the
// attributes they are meant for.
t_zam_err class_addattr(t_class *c, void *attr) {
    if (!c || !attr) return ZAM_ERR_INVALID_PTR;
    auto *name = static_cast<t_symbol *>(object_method(attr, syms().getname));
    if (!name) return ZAM_ERR_INVALID_PTR;
    // Made with the first attribute: a null c_attributes means the class has none, and
    // class_register, class_buildprototype and class_dumpout_wrap rely on this.
    if (!c->c_attributes) {
        c->c_attributes = hashtab_new(59);
        if (!c->c_attributes) return ZAM_ERR_GENERIC;
    }
    each_value(extra_subtable(c, syms().sticky_attr, false), [attr](t_symbol *, t_object *tmpl) {
        if (void *clone = object_clone(tmpl)) object_addattr(attr, clone);
    });
    const t_zam_err err = hashtab_store(static_cast<t_hashtab *>(c->c_attributes), name, static_cast<t_object *>(attr));
    // Memos of attributes found missing on objects of c are stale now.
    zam_containers::count_addition();
    return err;
}

// Finishes a class and publishes it. The order matters: the box method is added first, then the
// prototype is built, then the tables are made read-only, and only then can the class be found by
// name.
t_zam_err class_register(t_symbol *name_space, t_class *c) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    if (!s_class_namespaces) return ZAM_ERR_GENERIC;
    const Syms &y = syms();
    if (!name_space) name_space = y.nobox;
    // Either the flag or the namespace makes it a box class. A class with the flag goes to
    // box_class_register whatever namespace was passed.
    const bool box = (c->c_flags & CLASS_FLAG_BOX) || name_space == y.box;
    if (box) {
        // Added before the tables are frozen, so that the methods table
        // holds it like every other method.
        c->c_flags |= CLASS_FLAG_BOX;
        class_addmethod(c, as_method(object_sendbox), "sendbox", A_GIMME, 0);
    }
    if (c->c_attributes) {
        // Done while the extra table is still open, as class_cloneprototype later looks there for
        // the prototype.
        class_buildprototype(c);
        hashtab_readonly(static_cast<t_hashtab *>(c->c_attributes), 1);
    }
    // Asked without making it: a class that stored nothing gets no empty table.
    if (t_hashtab *extra = extra_table(c, false)) {
        hashtab_readonly(extra, 1);
        if (t_hashtab *methods = extra_subtable(c, y.methods, false)) {
            hashtab_readonly(methods, 1);
            // A shortcut that lets class_getmethod_object skip the extra table. The extra table
            // remains the owner, so c_methods must not be freed on its own.
            c->c_methods = methods;
        }
    }
    if (!box) return class_doregister(name_space, c);
    // A box class already in "box" answers 0 as well.
    box_class_register(c);
    return ZAM_ERR_NONE;
}

// Enters the record in one namespace table and notes the namespace and plug-in path in the class.
// A name already in that table is refused with ZAM_ERR_DUPLICATE, and the record found there
// stays.
t_zam_err class_doregister(t_symbol *name_space, t_class *c) {
    if (!c || !c->c_sym) return ZAM_ERR_INVALID_PTR;
    if (!s_class_namespaces) return ZAM_ERR_GENERIC;
    const Syms &y = syms();
    if (!name_space) name_space = y.nobox;
    if (g_zam_debug) {
        post("registering class %s in %s", c->c_sym->s_name, name_space->s_name);
        if (c->c_attributes) hashtab_print(static_cast<t_hashtab *>(c->c_attributes));
    }
    t_hashtab *table = class_table(name_space, true);
    if (!table) return ZAM_ERR_GENERIC;
    if (table_class(table, c->c_sym)) return ZAM_ERR_DUPLICATE;
    t_zam_err err = hashtab_storeflags(table, c->c_sym, as_object(c), ZAM_ITEM_DATA);
    if (err) return err;
    // An alias shares the extra table of its original, so writing here would change the original's
    // namespace and path.
    if (!(c->c_flags & CLASS_FLAG_ALIAS)) {
        if (t_hashtab *extra = extra_table(c, false)) {
            t_object *was = nullptr;
            // An entry already present means the class was registered before. It stays in its
            // earlier namespace table, but class_namespace answers the newest: after "nobox" and
            // then "box" it gives "box".
            if (hashtab_lookup(extra, y.name_space, &was) == ZAM_ERR_NONE) {
                const t_symbol *old = reinterpret_cast<t_symbol *>(was);
                post("warning duplicate class registration for %s (was %s, registering %s)", c->c_sym->s_name,
                     old && old->s_name ? old->s_name : "", name_space->s_name);
                hashtab_chuckkey(extra, y.name_space);
            }
        }
        class_extra_storeflags(c, y.name_space, name_space, ZAM_ITEM_DATA);
        // A path of 0 stores nothing, and class_getpath answers 0 for a missing entry.
        if (short path = install_loadingpath()) class_setpath(c, path);
    }
    if (name_space == y.box) object_refpage_get_class_info_fromclassname(c->c_sym);
    return ZAM_ERR_NONE;
}

// Makes a second record that differs only in name and alias flag. The lists and tables are shared,
// not copied, and the header of the shared list still names c, so object_class answers c for
// objects that use it. Later changes to the fields of one record do not reach the other.
t_zam_err class_alias(t_class *c, t_symbol *aliasname) {
    if (!c || !aliasname) return ZAM_ERR_INVALID_PTR;
    auto *copy = static_cast<t_class *>(sysmem_newptr(sizeof(t_class)));
    if (!copy) return ZAM_ERR_GENERIC;
    *copy = *c;
    copy->c_sym = aliasname;
    copy->c_flags |= CLASS_FLAG_ALIAS;
    const Syms &y = syms();
    t_zam_err err = class_doregister((c->c_flags & CLASS_FLAG_BOX) ? y.box : y.nobox, copy);
    // A copy that no table holds would be lost.
    if (err != ZAM_ERR_NONE) sysmem_freeptr(copy);
    return err;
}

// Removes the record from the namespaces, then frees what it owns. Free aliases before the class
// they copy, because the owner test below reads the shared list. No object of the class may
// remain.
t_zam_err class_free(t_class *c) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    // No namespace may keep a record that is gone.
    each_value(s_class_namespaces, [c](t_symbol *, t_object *t) {
        auto *table = reinterpret_cast<t_hashtab *>(t);
        // Another class may hold the same name in some namespace, so the key is removed only where
        // it leads to this very record.
        if (table_class(table, c->c_sym) == c) hashtab_chuckkey(table, c->c_sym);
    });
    // An alias shares the list and the tables of the class it copies: only
    // the record that the list names owns them.
    const bool owner = c->c_messlist && c->c_messlist[0].m_sym == reinterpret_cast<t_symbol *>(c);
    if (owner) {
        t_messlist *list = c->c_messlist;
        // The creation message is freed only if it lies outside the list, since one inside goes
        // with the list's own block. This must be worked out while the list still exists. A count
        // of 0 or less is taken as one entry.
        const bool separate_newmess =
            is_obex_class(c) && c->c_newmess &&
            (c->c_newmess < list || c->c_newmess >= list + (c->c_messcount > 0 ? c->c_messcount : 1));
        if (separate_newmess) sysmem_freeptr(c->c_newmess);
        sysmem_freeptr(list);
        free_retired_lists(c);
        if (c->c_attributes) object_free(c->c_attributes);
        // Takes the sub-tables with it, the one c_methods points to included.
        if (c->c_extra) object_free(c->c_extra);
    }
    // Aliases are counted as well, and the count rises before the record's memory is given back.
    zam_obex::count_class_freed();
    sysmem_freeptr(c);
    return ZAM_ERR_NONE;
}

// ---- Finding classes. ----

t_class *class_getifloaded(t_symbol *name_space, t_symbol *classname) {
    return lookup_loaded(name_space, classname, false);
}

t_class *class_getifloaded_casefree(t_symbol *name_space, t_symbol *classname) {
    return lookup_loaded(name_space, classname, true);
}

t_class *class_findbyname(t_symbol *name_space, t_symbol *classname) {
    return find_class(name_space, classname, false);
}

t_class *class_findbyname_casefree(t_symbol *name_space, t_symbol *classname) {
    return find_class(name_space, classname, true);
}

// Turns whatever error the loader gives into ZAM_ERR_GENERIC. Success means only that the loader
// reported it, so find_class still looks the class up afterwards.
t_zam_err class_load(t_symbol *classname) {
    if (!classname || !s_classloader) return ZAM_ERR_GENERIC;
    return s_classloader(classname) == ZAM_ERR_NONE ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

void obex_classloader_set(t_obex_classloader loader) { s_classloader = loader; }

t_obex_classloader obex_classloader_get(void) { return s_classloader; }

// Both outputs are cleared before the lookup. An unknown or empty namespace is no error: it gives
// a count of 0 and a null list, so callers must check the count.
t_zam_err class_namespace_getclassnames(t_symbol *name_space, t_atom_long *kc, t_symbol ***kv) {
    if (!kc || !kv) return ZAM_ERR_INVALID_PTR;
    *kc = 0;
    *kv = nullptr;
    t_hashtab *t = class_table(name_space ? name_space : syms().nobox, false);
    if (!t || hashtab_getsize(t) == 0) return ZAM_ERR_NONE;
    return hashtab_getkeys(t, kc, kv);
}

// ---- Class accessors. ----

t_symbol *class_nameget(t_class *c) { return c ? c->c_sym : nullptr; }

t_atom_long class_symcompare(t_class *c, t_symbol *name) { return c && name && c->c_sym == name; }

// The && turns the flag bit into exactly 0 or 1, and a null class gives 0.
t_atom_long class_is_box(t_class *c) { return c && (c->c_flags & CLASS_FLAG_BOX); }

t_atom_long class_is_ui(t_class *c) { return c && (c->c_flags & CLASS_FLAG_UIOBJECT); }

t_zam_err class_set_ui(t_class *c) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    c->c_flags |= CLASS_FLAG_UIOBJECT;
    return ZAM_ERR_NONE;
}

t_atom_long class_obexoffset_get(t_class *c) { return c ? static_cast<t_atom_long>(c->c_obexoffset) : 0; }

void class_obexoffset_set(t_class *c, t_atom_long offset) {
    if (c) c->c_obexoffset = offset;
}

method class_menufun_get(t_class *c) { return c ? c->c_menufun : nullptr; }

// An alias answers the namespace of its original, because both read the same extra table. A null
// class or one without an entry gives the empty symbol, not null.
t_symbol *class_namespace(t_class *c) {
    auto *s = static_cast<t_symbol *>(class_extra_lookup(c, syms().name_space));
    return s ? s : ps_;
}

// Works before and after registration: until class_register sets c_methods, the table is reached
// through the extra table.
t_object *class_getmethod_object(t_class *c, t_symbol *s) {
    if (!c || !s) return nullptr;
    t_hashtab *methods = static_cast<t_hashtab *>(c->c_methods);
    if (!methods) methods = extra_subtable(c, syms().methods, false);
    t_object *mob = nullptr;
    if (!methods || hashtab_lookup(methods, s, &mob) != ZAM_ERR_NONE) return nullptr;
    return mob;
}

t_atom_long class_clonable(t_class *c) { return list_entry(c, syms().object_clone) != nullptr; }

// ---- The extra table. ----

void *class_extra_lookup(t_class *c, t_symbol *key) {
    if (!c || !key || !c->c_extra) return nullptr;
    t_object *v = nullptr;
    if (hashtab_lookup(static_cast<t_hashtab *>(c->c_extra), key, &v) != ZAM_ERR_NONE) return nullptr;
    return v;
}

// Flags of 0 mean the value is an object the table may own. Use class_extra_storeflags with
// ZAM_ITEM_DATA for symbols or numbers, and with ZAM_ITEM_MEMORY for plain memory blocks.
t_zam_err class_extra_store(t_class *c, t_symbol *key, void *value) {
    return class_extra_storeflags(c, key, value, 0);
}

t_zam_err class_extra_storeflags(t_class *c, t_symbol *key, void *value, t_atom_long flags) {
    // A null value is refused because class_extra_lookup could not tell it from a missing key.
    if (!c || !key || !value) return ZAM_ERR_INVALID_PTR;
    t_hashtab *extra = extra_table(c, true);
    if (!extra) return ZAM_ERR_GENERIC;
    return hashtab_storeflags(extra, key, static_cast<t_object *>(value), flags);
}

// Stores an object two levels deep, under stickykind in the extra table and then under key. Method
// objects, adornments and the templates cloned by record_method and class_addattr share this
// layout.
t_zam_err class_sticky(t_class *c, t_symbol *stickykind, t_symbol *key, void *value) {
    if (!c || !stickykind || !key || !value) return ZAM_ERR_INVALID_PTR;
    t_hashtab *sub = extra_subtable(c, stickykind, true);
    if (!sub) return ZAM_ERR_GENERIC;
    return hashtab_store(sub, key, static_cast<t_object *>(value));
}

// A null key or "all" deletes the whole sub-table of that kind, otherwise just the one entry. A
// kind that was never stored gives an error.
t_zam_err class_sticky_clear(t_class *c, t_symbol *stickykind, t_symbol *key) {
    if (!c || !stickykind) return ZAM_ERR_INVALID_PTR;
    t_hashtab *sub = extra_subtable(c, stickykind, false);
    if (!sub) return ZAM_ERR_GENERIC;
    if (!key || key == syms().all) return hashtab_delete(static_cast<t_hashtab *>(c->c_extra), stickykind);
    return hashtab_delete(sub, key);
}

// The key is the class name of the adornment itself, and that is the name class_adornment_get
// expects.
t_zam_err class_addadornment(t_class *c, void *adornment) {
    if (!c || !adornment) return ZAM_ERR_INVALID_PTR;
    return class_sticky(c, syms().adornments, object_classname(adornment), adornment);
}

void *class_adornment_get(t_class *c, t_symbol *classname) {
    if (!c || !classname) return nullptr;
    t_object *o = nullptr;
    if (hashtab_lookup(extra_subtable(c, syms().adornments, false), classname, &o) != ZAM_ERR_NONE) return nullptr;
    return o;
}

t_zam_err class_addtypedwrapper(t_class *c, method m, const char *name, ...) {
    if (!c || !name) return ZAM_ERR_INVALID_PTR;
    // Allocated on the heap because the table keeps the pointer after this function returns.
    auto *e = static_cast<t_messlist *>(sysmem_newptrclear(sizeof(t_messlist)));
    if (!e) return ZAM_ERR_GENERIC;
    va_list ap;
    va_start(ap, name);
    *e = entry_from(m, name, ap);
    va_end(ap);
    t_hashtab *sub = extra_subtable(c, syms().typedwrapper, true);
    // The entries are memory blocks, freed with the table.
    if (!sub || hashtab_storeflags(sub, e->m_sym, reinterpret_cast<t_object *>(e), ZAM_ITEM_MEMORY) !=
                    ZAM_ERR_NONE) {
        sysmem_freeptr(e);
        return ZAM_ERR_GENERIC;
    }
    return ZAM_ERR_NONE;
}

// The entry still belongs to the table, so the caller must not free it.
t_messlist *class_typedwrapper_get(t_class *c, t_symbol *s) {
    if (!c || !s || !c->c_extra) return nullptr;
    t_object *e = nullptr;
    if (hashtab_lookup(extra_subtable(c, syms().typedwrapper, false), s, &e) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_messlist *>(e);
}

// ---- The plug-in path. ----

void class_setpath(t_class *c, short path) {
    if (!c) return;
    // Zero needs its own branch: cast to a pointer it is null, which class_extra_storeflags
    // refuses.
    if (!path) {
        // Path 0 (built in) is what a missing entry answers.
        if (c->c_extra) hashtab_chuckkey(static_cast<t_hashtab *>(c->c_extra), syms().filevolume);
        return;
    }
    // The number itself is stored in place of a pointer, and ZAM_ITEM_DATA keeps the table from
    // treating it as an object.
    class_extra_storeflags(c, syms().filevolume, reinterpret_cast<void *>(static_cast<t_ptr_int>(path)),
                           ZAM_ITEM_DATA);
}

short class_getpath(t_class *c) {
    // Undoes the cast in class_setpath. The value was widened with its sign, so a path of -3 comes
    // back as -3; a null class or a missing entry gives 0.
    return static_cast<short>(reinterpret_cast<t_ptr_int>(class_extra_lookup(c, syms().filevolume)));
}

t_atom_long class_isexternal(t_class *c) { return class_getpath(c) != 0; }

// Asks only the "box" namespace and does not load anything, so a class that is not registered
// there counts as not external.
t_atom_long classname_isexternal(t_symbol *classname) {
    return class_isexternal(class_getifloaded(syms().box, classname));
}

short classname_getpath(t_symbol *classname) { return class_getpath(class_getifloaded(syms().box, classname)); }

// ---- Prototypes and dumpout. ----

t_zam_err class_buildprototype(t_class *c) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    // Without attributes or the dictionary services there is nothing to build. class_register
    // ignores this error and goes on.
    if (!c->c_attributes || !dictionary_prototypefromclass || !dictionary_appendattribute || !object_attr_get)
        return ZAM_ERR_GENERIC;
    const Syms &y = syms();
    each_value(static_cast<t_hashtab *>(c->c_attributes), [c, &y](t_symbol *name, t_object *attr) {
        t_symbol *which = nullptr;
        // The default under y.dflt is preferred to the one under y.defaultname; an attribute with
        // neither is left out of the prototype.
        if (object_attr_get(attr, y.dflt)) which = y.dflt;
        else if (object_attr_get(attr, y.defaultname)) which = y.defaultname;
        if (!which) return;
        if (t_object *proto = dictionary_prototypefromclass(c)) dictionary_appendattribute(proto, name, which, attr);
        // Only attributes whose default comes from y.defaultname are also handed to the defaults
        // service.
        if (which == y.defaultname && defaults_register) defaults_register(c, attr);
    });
    return ZAM_ERR_NONE;
}

// Gives a copy, so the stored prototype itself is not handed out. With no prototype, or no way to
// clone it, the result is a new dictionary, or null if that service is absent too.
t_object *class_cloneprototype(t_class *c) {
    if (!c) return nullptr;
    auto *proto = static_cast<t_object *>(class_extra_lookup(c, syms().prototype));
    t_object *d = nullptr;
    if (proto && dictionary_clone) d = dictionary_clone(proto);
    else if (dictionary_new) d = dictionary_new();
    if (d && dictionary_readonly) dictionary_readonly(d, 1);
    return d;
}

// Adds a "get" method for each attribute that answers usercanget: one named "color" gets
// "getcolor". Attributes added after this call get no such method.
t_zam_err class_dumpout_wrap(t_class *c) {
    if (!c || !c->c_attributes) return ZAM_ERR_GENERIC;
    if (!object_attr_dumpout) return ZAM_ERR_NONE;
    each_value(static_cast<t_hashtab *>(c->c_attributes), [c](t_symbol *name, t_object *attr) {
        if (!object_method(attr, syms().usercanget)) return;
        char sel[kNameChars];
        // With 3 characters for "get" and 1 for the ending zero, names of up to 2044 characters
        // fit whole.
        snprintf_zero(sel, sizeof sel, "get%s", name->s_name);
        class_addmethod(c, as_method(object_attr_dumpout), sel, A_GIMME, 0);
    });
    return ZAM_ERR_NONE;
}

// ---- Classes of objects. ----

t_symbol *object_classname(void *x) {
    t_class *c = object_class(x);
    return c && c->c_sym ? c->c_sym : ps_;
}

t_atom_long object_classname_compare(void *x, t_symbol *name) { return name && object_classname(x) == name; }

// o_messlist points just past the header of the class's list, so index -1 is the header, and its
// m_sym holds the class pointer. This also works for objects still on a retired list, whose header
// is intact. x must be a real object or null.
t_class *object_class(void *x) {
    auto *o = static_cast<t_object *>(x);
    if (!o || !o->o_messlist) return nullptr;
    return reinterpret_cast<t_class *>(o->o_messlist[-1].m_sym);
}

// Null passes through each step, so a null object gives the empty symbol.
t_symbol *object_namespace(void *x) { return class_namespace(object_class(x)); }

} // extern "C"

// ---- Start-up of the class tables. ----

namespace zam_obex {

namespace {
std::atomic<unsigned long> s_classes_freed{0};
}

// The acquire here pairs with the release in count_class_freed: a thread that sees the new count
// also sees what the freeing thread wrote before it.
unsigned long classes_freed() { return s_classes_freed.load(std::memory_order_acquire); }
void count_class_freed() { s_classes_freed.fetch_add(1, std::memory_order_acq_rel); }

t_messlist *class_entry(t_class *c, t_symbol *s) { return list_entry(c, s); }

// Has to run before any class is registered, as class_register and class_doregister fail without
// this table. Calling it again keeps the existing table and its classes.
t_zam_err make_class_namespaces() {
    if (s_class_namespaces) return ZAM_ERR_NONE;
    s_class_namespaces = hashtab_new(59);
    return s_class_namespaces ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

} // namespace zam_obex
