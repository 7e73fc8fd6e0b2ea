// The path cache: every item of every search folder, found by name without
// touching the disk beyond one existence check of each candidate.
//
// Two hash tables of 101 slots index the items: the stem table maps the
// lower-cased name without its type's suffix to a "filename_entry" (the
// items of that stem in the order they were added), the name table maps
// the lower-cased whole name to the first item added under it.  Items with
// the same lower-cased name always share a stem, so the stem's list holds
// every candidate for a name; when the item that holds a name leaves, the
// next one of that name takes its place.
//
// The cache is used on the main thread only.
#include "core/files/search_internal.h"

#include "zam/zam.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

namespace {

constexpr t_atom_long kSlots = 101;
// Names are cut to this many bytes before keys are made.
constexpr size_t kKeyBytes = 511;
// Set on the item that holds a name when another item of that name was
// added after it.
constexpr t_uint32 kDuplicate = 0x1;

} // namespace

// One item of one folder.
struct t_file_entry {
    t_object ob;
    t_fourcc type;    // refreshed on every check
    t_symbol *name;   // as stored on disk
    t_symbol *key;    // lower-cased name
    short path;       // the folder
    short missing;    // set when a check finds the item gone
    t_uint32 flags;   // kDuplicate
    t_symbol *stem;   // the stem it is listed under
};

// One stem and its items.
struct t_filename_entry {
    t_object ob;
    t_symbol *stem;
    t_linklist *files; // owns its file entries
};

struct _pathcache_fast {
    t_object ob;
    t_hashtab *stems; // stem -> filename_entry (owned)
    t_hashtab *names; // name key -> file_entry (not owned)
};

namespace {

t_class *s_cache_class = nullptr;
t_class *s_stem_class = nullptr;
t_class *s_file_class = nullptr;
t_pathcache_fast *s_cache = nullptr;

void *stem_free(t_filename_entry *x) {
    if (x->files) object_free(x->files);
    x->files = nullptr;
    return nullptr;
}

void *cache_free(t_pathcache_fast *x) {
    // Names first: the name table refers to entries the stems own.
    if (x->names) object_free(x->names);
    if (x->stems) object_free(x->stems);
    x->names = nullptr;
    x->stems = nullptr;
    return nullptr;
}

bool make_classes() {
    if (s_cache_class) return true;
    t_symbol *nobox = gensym("nobox");
    t_class *f = class_new("file_entry", nullptr, nullptr, sizeof(t_file_entry), nullptr, 0);
    t_class *s = class_new("filename_entry", nullptr, as_method(stem_free), sizeof(t_filename_entry),
                           nullptr, 0);
    t_class *c = class_new("pathcache_fast", nullptr, as_method(cache_free),
                           sizeof(t_pathcache_fast), nullptr, 0);
    if (!f || !s || !c) return false;
    class_register(nobox, f);
    class_register(nobox, s);
    class_register(nobox, c);
    s_file_class = f;
    s_stem_class = s;
    s_cache_class = c;
    return true;
}

// The symbol of a name cut to kKeyBytes and lower-cased.
t_symbol *key_of(const char *name) {
    char buf[kKeyBytes + 1];
    size_t n = strlen(name);
    if (n > kKeyBytes) n = kKeyBytes;
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
    buf[n] = 0;
    return gensym(buf);
}

// The key of a name with a suffix of one of the types removed.
t_symbol *stem_of(const char *name, const t_fourcc *types, short count) {
    char buf[PATH_CHAR_MAX];
    size_t n = strlen(name);
    if (n > kKeyBytes) n = kKeyBytes;
    memcpy(buf, name, n);
    buf[n] = 0;
    fileformat_stripsuffix(buf, types, count);
    return key_of(buf);
}

t_file_entry *held_by(t_pathcache_fast *x, t_symbol *key) {
    t_object *o = nullptr;
    if (hashtab_lookup(x->names, key, &o) != 0) return nullptr;
    return reinterpret_cast<t_file_entry *>(o);
}

t_filename_entry *stem_entry(t_pathcache_fast *x, t_symbol *stem) {
    t_object *o = nullptr;
    if (hashtab_lookup(x->stems, stem, &o) != 0) return nullptr;
    return reinterpret_cast<t_filename_entry *>(o);
}

std::vector<t_file_entry *> items(t_filename_entry *fn) {
    std::vector<t_file_entry *> v;
    for (t_llelem *e = fn->files ? fn->files->l_head : nullptr; e; e = e->next)
        v.push_back(static_cast<t_file_entry *>(e->thing));
    return v;
}

// After items left a stem: every name of the stem is held by its first
// remaining item, whose duplicate bit tells whether another follows.
void repair(t_pathcache_fast *x, t_filename_entry *fn) {
    std::vector<t_file_entry *> v = items(fn);
    for (size_t i = 0; i < v.size(); ++i) {
        t_file_entry *held = held_by(x, v[i]->key);
        if (!held) {
            hashtab_storeflags(x->names, v[i]->key, &v[i]->ob, ZAM_ITEM_REF);
            held = v[i];
        }
        if (held != v[i]) continue;
        bool more = false;
        for (size_t j = i + 1; j < v.size() && !more; ++j) more = v[j]->key == v[i]->key;
        if (more)
            v[i]->flags |= kDuplicate;
        else
            v[i]->flags &= ~kDuplicate;
    }
}

// Removes the stem's items that pass the test (last to first); an emptied
// stem leaves the stem table.  True when the stem is gone.
template <typename Test>
bool drop(t_pathcache_fast *x, t_filename_entry *fn, Test test) {
    bool any = false;
    for (t_llelem *e = fn->files ? fn->files->l_head : nullptr; e && !any; e = e->next)
        any = test(static_cast<t_file_entry *>(e->thing));
    if (!any) return false;
    std::vector<t_file_entry *> v = items(fn);
    bool dropped = false;
    for (size_t i = v.size(); i-- > 0;) {
        t_file_entry *f = v[i];
        if (!test(f)) continue;
        if (held_by(x, f->key) == f) hashtab_chuckkey(x->names, f->key);
        linklist_chuckobject(fn->files, f);
        object_free(f);
        dropped = true;
    }
    if (!dropped) return false;
    if (linklist_getsize(fn->files) == 0) {
        hashtab_delete(x->stems, fn->stem);
        return true;
    }
    repair(x, fn);
    return false;
}

// The item's information when it still exists.
bool check(t_file_entry *f, t_fileinfo *info, short sniff) {
    return path_extendedfileinfo(f->name->s_name, f->path, info, nullptr, 0, sniff) == 0;
}

} // namespace

namespace zamsearch {

void cache_addfolder(short path) {
    if (s_cache) pathcache_fast_addfolder(s_cache, path);
}

void cache_removefolder(short path) {
    if (s_cache) pathcache_fast_removefolder(s_cache, path);
}

} // namespace zamsearch

extern "C" {

void path_buildcache(void) {
    if (!g_zam_enablepathcache) return;
    if (s_cache) {
        cpost("error: s_pathcache_fast is already allocated!\n");
        pathcache_fast_free(s_cache);
        s_cache = nullptr;
    }
    s_cache = pathcache_fast_new();
    if (!s_cache) return;
    for (t_pathlink *e = g_pathlist_search; e; e = e->l_next) pathcache_fast_addfolder(s_cache, e->l_path);
}

t_pathcache_fast *path_getcache(void) { return s_cache; }

t_pathcache_fast *pathcache_fast_new(void) {
    if (!make_classes()) return nullptr;
    auto *x = static_cast<t_pathcache_fast *>(object_alloc(s_cache_class));
    if (!x) return nullptr;
    x->stems = hashtab_new(kSlots);
    x->names = hashtab_new(kSlots);
    if (!x->stems || !x->names) {
        object_free(x);
        return nullptr;
    }
    hashtab_flags(x->stems, ZAM_ITEM_OBJECT | ZAM_ITEM_SILENT);
    hashtab_flags(x->names, ZAM_ITEM_REF | ZAM_ITEM_SILENT);
    return x;
}

void pathcache_fast_free(t_pathcache_fast *x) {
    if (!x) return;
    if (x == s_cache) s_cache = nullptr;
    object_free(x);
}

void pathcache_fast_clear(t_pathcache_fast *x) {
    if (!x) return;
    hashtab_clear(x->names);
    hashtab_clear(x->stems);
}

t_atom_long pathcache_fast_getsize(t_pathcache_fast *x) { return x ? hashtab_getsize(x->names) : 0; }

t_zam_err pathcache_fast_addfolder(t_pathcache_fast *x, short path) {
    if (!x || path >= 0) return ZAM_ERR_GENERIC;
    t_pathobject rec;
    struct stat st;
    if (pathobject_frompath(&rec, path) || stat(rec.po_ref.fsr_name, &st) != 0 || !S_ISDIR(st.st_mode))
        return ZAM_ERR_GENERIC;
    t_folderstate *s = path_openfolder(path);
    if (!s) return ZAM_ERR_GENERIC;
    t_zam_err r = ZAM_ERR_NONE;
    t_fourcc type = 0;
    char name[PATH_CHAR_MAX];
    while (path_foldernextfile(s, &type, name, PATH_FOLDER_SNIFF)) {
        r = pathcache_fast_addfile(x, name, path, type);
        if (r) break;
    }
    path_closefolder(s);
    return r;
}

t_zam_err pathcache_fast_addfile(t_pathcache_fast *x, const char *name, short path, t_fourcc type) {
    if (!x || !name || !*name) return ZAM_ERR_GENERIC;
    if (name[0] == '.') return ZAM_ERR_NONE;
    t_symbol *stem = stem_of(name, &type, 1);
    auto *f = static_cast<t_file_entry *>(object_alloc(s_file_class));
    if (!f) return ZAM_ERR_OUT_OF_MEM;
    f->type = type;
    f->name = gensym(name);
    f->key = key_of(name);
    f->path = path;
    f->missing = 0;
    f->flags = 0;
    f->stem = stem;
    t_filename_entry *fn = stem_entry(x, stem);
    if (!fn) {
        fn = static_cast<t_filename_entry *>(object_alloc(s_stem_class));
        t_linklist *files = fn ? linklist_new() : nullptr;
        if (!files) {
            if (fn) object_free(fn);
            object_free(f);
            return ZAM_ERR_OUT_OF_MEM;
        }
        fn->stem = stem;
        fn->files = files;
        hashtab_store(x->stems, stem, &fn->ob);
    }
    if (t_file_entry *held = held_by(x, f->key))
        held->flags |= kDuplicate;
    else
        hashtab_storeflags(x->names, f->key, &f->ob, ZAM_ITEM_REF);
    linklist_append(fn->files, f);
    return ZAM_ERR_NONE;
}

t_zam_err pathcache_fast_removefolder(t_pathcache_fast *x, short path) {
    if (!x) return ZAM_ERR_GENERIC;
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    hashtab_getkeys(x->stems, &kc, &kv);
    for (t_atom_long i = 0; i < kc; ++i) {
        t_filename_entry *fn = stem_entry(x, kv[i]);
        if (fn) drop(x, fn, [path](t_file_entry *f) { return f->path == path; });
    }
    if (kv) sysmem_freeptr(kv);
    return ZAM_ERR_NONE;
}

t_zam_err pathcache_fast_locatefile(t_pathcache_fast *x, char *name, short *outpath, t_fourcc *outtype,
                                    const t_fourcc *typelist, short count) {
    if (!x || !name || !*name) return ZAM_ERR_GENERIC;
    if (!typelist) count = 0;
    t_symbol *key = key_of(name);
    t_symbol *stem = stem_of(name, typelist, count);
    t_file_entry *answer = nullptr;
    t_fileinfo info = {0, 0, 0, 0};
    if (stem != key || count <= 0) {
        // The name as given: the item that holds it, or, when that one is
        // gone, the next item of the name.  With a type list its type must
        // be listed.
        for (;;) {
            t_file_entry *held = held_by(x, key);
            if (!held) return ZAM_ERR_GENERIC;
            if (check(held, &info, count > 0 ? 1 : 0)) {
                if (count > 0) {
                    held->type = info.type;
                    if (!typelist_included(held->type, typelist, count)) return ZAM_ERR_GENERIC;
                }
                answer = held;
                break;
            }
            t_filename_entry *fn = stem_entry(x, held->stem);
            if (fn) drop(x, fn, [held](t_file_entry *f) { return f == held; });
            if (held_by(x, key) == held) hashtab_chuckkey(x->names, key);
        }
    } else {
        // A bare name and a type list: the item named exactly so, else the
        // one whose type stands first in the list.
        t_filename_entry *fn = stem_entry(x, stem);
        if (!fn) return ZAM_ERR_GENERIC;
        t_file_entry *candidate = nullptr;
        t_fileinfo candinfo = {0, 0, 0, 0};
        short candindex = count;
        bool missing = false;
        for (t_file_entry *f : items(fn)) {
            t_fileinfo fi;
            if (!check(f, &fi, 1)) {
                f->missing = 1;
                missing = true;
                continue;
            }
            f->type = fi.type;
            if (!typelist_included(f->type, typelist, count)) continue;
            if (f->key == key) {
                answer = f;
                info = fi;
                break;
            }
            short idx = 0;
            while (idx < count && typelist[idx] != f->type) ++idx;
            if (!candidate || idx < candindex) {
                candidate = f;
                candinfo = fi;
                candindex = idx;
            }
        }
        if (missing) drop(x, fn, [](t_file_entry *f) { return f->missing != 0; });
        if (!answer) {
            answer = candidate;
            info = candinfo;
        }
        if (!answer) return ZAM_ERR_GENERIC;
    }

    char found[PATH_CHAR_MAX];
    strncpy(found, answer->name->s_name, sizeof found - 1);
    found[sizeof found - 1] = 0;
    short where = answer->path;
    if (info.flags & PATH_FILEINFO_ALIAS) {
        if (path_resolvefile(found, answer->path, &where) || !found[0]) return ZAM_ERR_GENERIC;
    }
    if (answer->flags & kDuplicate) {
        post("Warning: you have multiple files in your search path with the name %s", answer->name->s_name);
        char abs[PATH_CHAR_MAX];
        if (path_topathname(answer->path, answer->name->s_name, abs) == 0) post("  using this file: %s", abs);
    }
    strcpy(name, found);
    if (outpath) *outpath = where;
    if (outtype) *outtype = answer->type;
    return ZAM_ERR_NONE;
}

// ---------------------------------------------------------------------------
// The file database (inert in this build).
// ---------------------------------------------------------------------------

t_zam_err pathcache_addfolder(short) { return ZAM_ERR_NONE; }
t_zam_err pathcache_removefolder(short) { return ZAM_ERR_NONE; }
t_zam_err pathcache_db_filter(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_db_log(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_dump(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_addobjectmetadata(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_addmetadata(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_exportmetadata(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_importmetadata(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_object_addinternal(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_addvirtual(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_flushorphans(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_reset(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_getprogress(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
t_zam_err pathcache_object_typed(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
// There is no database object to ask for rows.
t_zam_err pathcache_update_metadata_summary(void *, t_symbol *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }
// There is no database object to export from.
t_zam_err pathcache_dumptable(short, t_symbol *, t_symbol *) { return ZAM_ERR_NONE; }

void pathcache_getFCC_from_long(t_fourcc code, char *text) {
    if (!text) return;
    text[0] = static_cast<char>((code >> 24) & 0xFF);
    text[1] = static_cast<char>((code >> 16) & 0xFF);
    text[2] = static_cast<char>((code >> 8) & 0xFF);
    text[3] = static_cast<char>(code & 0xFF);
    text[4] = 0;
}

t_fourcc pathcache_getlong_from_FCC(const char *text) {
    if (!text) return 0;
    t_fourcc code = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = ended ? 0 : static_cast<unsigned char>(text[i]);
        if (!c) ended = true;
        code = (code << 8) | c;
    }
    return code;
}

void pathcache_datetostring(t_uint32 seconds, char *text) {
    if (!text) return;
    t_datetime d;
    systime_secondstodate(seconds, &d);
    snprintf(text, 32, "%4lu-%02lu-%02lu %02lu:%02lu:%02lu", static_cast<unsigned long>(d.datetime_year),
             static_cast<unsigned long>(d.datetime_month), static_cast<unsigned long>(d.datetime_day),
             static_cast<unsigned long>(d.datetime_hour), static_cast<unsigned long>(d.datetime_minute),
             static_cast<unsigned long>(d.datetime_second));
}

t_uint32 pathcache_stringtodate(const char *text) {
    if (!text) return 0;
    // Six numbers separated by '-', ' ' and ':'; a missing one is 0.
    long v[6] = {0, 0, 0, 0, 0, 0};
    const char *p = text;
    for (int i = 0; i < 6 && *p; ++i) {
        char *end = nullptr;
        long n = strtol(p, &end, 10);
        if (end == p) break;
        v[i] = (n < 0 || n > 100000) ? 0 : n;
        p = end;
        while (*p == '-' || *p == ' ' || *p == ':') ++p;
    }
    t_datetime d = {static_cast<t_atom_long>(v[0]), static_cast<t_atom_long>(v[1]), static_cast<t_atom_long>(v[2]),
                    static_cast<t_atom_long>(v[3]), static_cast<t_atom_long>(v[4]), static_cast<t_atom_long>(v[5]),
                    0};
    return systime_datetoseconds(&d);
}

void pathcache_getsuffix(const char *name, const char *stem, char *dst) {
    if (!dst) return;
    dst[0] = 0;
    if (!name || !stem) return;
    size_t n = strlen(stem);
    if (strncmp(name, stem, n) != 0) return;
    strncpy(dst, name + n, PATH_CHAR_MAX - 1);
    dst[PATH_CHAR_MAX - 1] = 0;
}

void pathcache_stripwhitespace(char *text) {
    if (!text) return;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    size_t len = strlen(text);
    while (len && blank(text[len - 1])) text[--len] = 0;
    size_t start = 0;
    while (start < len && blank(text[start])) ++start;
    if (start) memmove(text, text + start, len - start + 1);
    for (char *c = text; *c; ++c)
        if (*c == '"') *c = '\'';
}

short pathcache_escape(const char *text, char *dst, t_ptr_size size) {
    if (!dst || !size) return -1;
    dst[0] = 0;
    if (!text) return 0;
    size_t o = 0;
    for (const char *c = text; *c; ++c) {
        size_t need = (*c == '%') ? 2 : 1;
        if (o + need >= size) {
            dst[0] = 0;
            return -1;
        }
        if (*c == '%') dst[o++] = '#';
        dst[o++] = *c;
    }
    dst[o] = 0;
    return 0;
}

t_atom_long db_result_long(t_object *result, t_atom_long row, t_atom_long column) {
    if (!result) return 0;
    auto *text = static_cast<const char *>(object_method(result, gensym("valuebyindex"),
                                                         reinterpret_cast<void *>(static_cast<t_ptr_int>(row)),
                                                         reinterpret_cast<void *>(static_cast<t_ptr_int>(column))));
    if (!text) return 0;
    char *end = nullptr;
    long n = strtol(text, &end, 10);
    if (end == text || n > INT32_MAX || n < INT32_MIN) return 0;
    return static_cast<t_atom_long>(n);
}

} // extern "C"
