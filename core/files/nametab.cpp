// The object name table: which file implements an object name and which
// help file documents it, and which object names each file implements.
//
// Two hash tables of 59 slots, made on the first nametab_add: object name
// -> its entry (not owned), and file name -> the list of that file's
// entries in the order they were added (the list owns the entries).
// Entries are never removed.  The table is used on the main thread.
#include "core/files/search_internal.h"

#include "zam/zam.h"

#include <string.h>

namespace {

struct t_objectentry {
    t_symbol *object;
    t_symbol *file;
    t_symbol *help;
};

t_hashtab *s_objects = nullptr;
t_hashtab *s_files = nullptr;

bool nametab_init() {
    if (s_objects && s_files) return true;
    if (!s_objects) s_objects = hashtab_new(59);
    if (!s_files) s_files = hashtab_new(59);
    return s_objects && s_files;
}

// Copies a name into a lookup result buffer, cut to fit.
void put(char *dst, const char *src) {
    if (!dst) return;
    size_t n = src ? strlen(src) : 0;
    if (n >= NAMETAB_NAME_CHARS) n = NAMETAB_NAME_CHARS - 1;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

t_objectentry *entry_of(t_symbol *objname) {
    if (!s_objects || !objname) return nullptr;
    t_object *o = nullptr;
    if (hashtab_lookup(s_objects, objname, &o) != 0) return nullptr;
    return reinterpret_cast<t_objectentry *>(o);
}

t_linklist *list_of(t_symbol *filename) {
    if (!s_files || !filename) return nullptr;
    t_object *o = nullptr;
    if (hashtab_lookup(s_files, filename, &o) != 0) return nullptr;
    return reinterpret_cast<t_linklist *>(o);
}

// The file name with a suffix of the object and patcher file types
// removed, as a symbol.
t_symbol *file_key(const char *filename) {
    static const t_fourcc kTypes[] = {ZAM_FOURCC('?', '?', '?', '?'), ZAM_FOURCC('i', 'L', 'a', 'F'),
                                      ZAM_FOURCC('z', 'a', 'm', 'b'), ZAM_FOURCC('T', 'E', 'X', 'T'),
                                      ZAM_FOURCC('i', 'L', 'a', 'X')};
    char buf[PATH_CHAR_MAX];
    size_t n = filename ? strlen(filename) : 0;
    if (n >= sizeof buf) n = sizeof buf - 1;
    if (n) memcpy(buf, filename, n);
    buf[n] = 0;
    fileformat_stripsuffix(buf, kTypes, 5);
    return gensym(buf);
}

} // namespace

extern "C" {

void nametab_add(t_symbol *objname, t_symbol *filename, t_symbol *helpname) {
    if (!objname || !filename || !nametab_init()) return;
    t_symbol *empty = gensym("");
    auto *e = static_cast<t_objectentry *>(sysmem_newptr(sizeof(t_objectentry)));
    if (!e) return;
    e->object = objname;
    e->file = filename;
    e->help = (!helpname || helpname == empty) ? filename : helpname;
    t_linklist *list = list_of(filename);
    if (!list) {
        list = linklist_new();
        if (!list) {
            sysmem_freeptr(e);
            return;
        }
        linklist_flags(list, ZAM_ITEM_MEMORY);
        hashtab_store(s_files, filename, &list->l_ob);
    }
    linklist_append(list, e);
    // The file's list owns the entry; the object side only points at it.
    hashtab_storeflags(s_objects, objname, reinterpret_cast<t_object *>(e), ZAM_ITEM_DATA);
}

short nametab_filename(char *dst, t_symbol *objname) {
    if (t_objectentry *e = entry_of(objname)) {
        put(dst, e->file->s_name);
        return 1;
    }
    put(dst, objname ? objname->s_name : "");
    return 0;
}

short nametab_helpname(char *dst, t_symbol *objname) {
    if (t_objectentry *e = entry_of(objname)) {
        put(dst, e->help->s_name);
        return 1;
    }
    put(dst, "");
    return 0;
}

short nametab_objectname(const char *filename, t_symbol **objname) {
    t_symbol *key = file_key(filename);
    t_linklist *list = list_of(key);
    auto *e = list ? static_cast<t_objectentry *>(linklist_getindex(list, 0)) : nullptr;
    if (objname) *objname = e ? e->object : key;
    return e ? 1 : 0;
}

t_atom_long nametab_objectcount(const char *filename) {
    return linklist_getsize(list_of(file_key(filename))) + 1;
}

short nametab_objectname_index(const char *filename, t_atom_long i, t_symbol **objname) {
    t_symbol *key = file_key(filename);
    t_linklist *list = list_of(key);
    t_atom_long n = linklist_getsize(list);
    if (i >= 0 && i < n) {
        auto *e = static_cast<t_objectentry *>(linklist_getindex(list, i));
        if (objname) *objname = e ? e->object : key;
        return 1;
    }
    if (objname) *objname = key;
    return (i == n && n > 0) ? 1 : 0;
}

t_zam_err nametab_makealiases(const char *filename) {
    if (!filename) return ZAM_ERR_NONE;
    t_linklist *list = list_of(gensym(filename));
    t_atom_long n = linklist_getsize(list);
    t_symbol *box = gensym("box");
    for (t_atom_long i = 0; i < n; ++i) {
        auto *e = static_cast<t_objectentry *>(linklist_getindex(list, i));
        if (e && !class_getifloaded_casefree(box, e->object)) alias(e->object->s_name);
    }
    return ZAM_ERR_NONE;
}

} // extern "C"
