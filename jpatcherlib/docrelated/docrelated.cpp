// The related-pages index: for each documentation group (a subfolder of
// "vignettes", "refpages" or "tutorials" in "docs"), its pages with their
// display names and linked patchers, read from the head of each page.
#include "jpatcherlib/docrelated/docrelated_internal.h"

#include "zam/zam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds sorted page lists from documentation folders and keeps them in one hash table, created by
// the first scan that finds a page. A scan reads the head of each matching file, picks names and
// links out of it with getxmlkeystr, sorts the entries and stores the group under
// "folder|subfolder". Lookups turn a page's URL into the same key with docwindow_related_parsekey
// and pass it to docwindow_related_getgroup. The table holds the groups as bare pointers, so a
// rescan or docwindow_related_clear frees them by hand and makes pointers handed out earlier
// stale.
t_hashtab *s_index = nullptr;

struct GroupScan {
    const char *folder;
    const char *subfolder;
    const char *suffix;
    const char *namekey;
    const char *linkkey;
    t_atom_long refgroup;
};

// A null linkkey means that no linked file is looked for; here only the tutorials have one.
constexpr GroupScan kGroups[] = {
    {"vignettes", "intro", ".zamvig.xml", "vignette", nullptr, 0},
    {"vignettes", "core", ".zamvig.xml", "vignette", nullptr, 0},
    {"refpages", "vor-ref", ".zamref.xml", "v19object", nullptr, 1},
    {"refpages", "zam-ref", ".zamref.xml", "v19object", nullptr, 1},
    {"refpages", "ulk-ref", ".zamref.xml", "v19object", nullptr, 1},
    {"tutorials", "zam-tut", ".zamtut.xml", "chapter", "openfile", 0},
    {"tutorials", "ulk-tut", ".zamtut.xml", "chapter", "openfile", 0},
    {"tutorials", "vor-tut", ".zamtut.xml", "chapter", "openfile", 0},
};

// Also takes a half-built group whose list could not be made. Entries are not freed one by one
// here, since the list was given ZAM_ITEM_MEMORY when it was created.
void free_group(t_docrelated_group *g) {
    if (!g) return;
    if (g->entries) object_free(g->entries);
    sysmem_freeptr(g);
}

// The first bytes of a file (at most DOCRELATED_HEAD_BYTES), terminated;
// false when it cannot be opened or read.
bool read_head(short path, const char *name, char *text) {
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0 || !fh) return false;
    t_uint32 count = DOCRELATED_HEAD_BYTES;
    const t_zam_err err = sysfile_read(fh, &count, text);
    // Closed before the error is examined, so that both outcomes release the handle.
    sysfile_close(fh);
    // A short file reads fewer bytes and answers the end of file.
    if (err && err != PATH_ERR_EOF) return false;
    if (count > DOCRELATED_HEAD_BYTES) count = DOCRELATED_HEAD_BYTES;
    text[count] = 0;
    return true;
}

// Strict order derived from the menu order: a before b and not b before a.
bool strictly_before(const t_docrelated_entry *a, const t_docrelated_entry *b) {
    // docwindow_related_sort answers 1 both ways for equal names, so asking in both directions is
    // what turns a tie into false.
    return docwindow_related_sort(a, b) && !docwindow_related_sort(b, a);
}

t_atom_long list_before(void *a, void *b) {
    // True for ties as well: "Part 2: A" and "Part 2: B" have equal numbers, so neither is
    // strictly before the other and both orders are accepted.
    return !strictly_before(static_cast<t_docrelated_entry *>(b), static_cast<t_docrelated_entry *>(a));
}

// The whole number of digits text[0..n), compared with another: -1, 0 or
// 1; false when either is not made of digits alone.
bool compare_numbers(const char *x, size_t nx, const char *y, size_t ny, int *cmp) {
    // Works on the digits without converting them, so long numbers cannot overflow. Leading zeros
    // are dropped down to one digit, then the shorter number is the smaller: "007" becomes "7" and
    // comes before "12".
    if (!nx || !ny) return false;
    for (size_t i = 0; i < nx; i++)
        if (x[i] < '0' || x[i] > '9') return false;
    for (size_t i = 0; i < ny; i++)
        if (y[i] < '0' || y[i] > '9') return false;
    while (nx > 1 && *x == '0') x++, nx--;
    while (ny > 1 && *y == '0') y++, ny--;
    if (nx != ny) {
        *cmp = nx < ny ? -1 : 1;
        return true;
    }
    const int c = memcmp(x, y, nx);
    *cmp = c < 0 ? -1 : c > 0 ? 1 : 0;
    return true;
}

// The position of the last blank in text[0..n), or -1.
long last_blank(const char *text, size_t n) {
    for (size_t i = n; i > 0; i--)
        if (text[i - 1] == ' ') return static_cast<long>(i - 1);
    return -1;
}

} // namespace

void docwindow_buildrelated_in(short docs, const char *folder, const char *suffix, const char *subfolder,
                               const char *namekey, const char *linkkey, t_atom_long refgroup) {
    // An empty suffix is refused because strstr would find it at the start of every name and leave
    // empty base names.
    if (!docs || !folder || !subfolder || !suffix || !suffix[0]) return;
    short fpath = 0, spath = 0;
    if (path_getpath(docs, folder, &fpath) != 0 || !fpath) return;
    if (path_getpath(fpath, subfolder, &spath) != 0 || !spath) return;
    t_folderstate *dir = path_openfolder(spath);
    if (!dir) return;
    t_docrelated_group *group = nullptr;
    char name[PATH_CHAR_MAX];
    char text[DOCRELATED_HEAD_BYTES + 1];
    char value[DOCRELATED_HEAD_BYTES + 1];
    t_uint32 type = 0;
    while (path_foldernextfile(dir, &type, name, 0)) {
        if (type == PATH_TYPE_FOLDER) continue;
        const char *at = strstr(name, suffix);
        if (!at) continue;
        // The group is made at the first matching file, so a folder without matches allocates
        // nothing.
        if (!group) {
            group = static_cast<t_docrelated_group *>(sysmem_newptrclear(sizeof(t_docrelated_group)));
            if (!group) break;
            group->entries = linklist_new();
            if (!group->entries) break;
            linklist_flags(group->entries, ZAM_ITEM_MEMORY);
            group->suffix = gensym(suffix);
            group->refgroup = refgroup;
        }
        // The base name is what stands before the suffix: "abc.zamref.xml" with ".zamref.xml"
        // gives "abc".
        const std::string base(name, static_cast<size_t>(at - name));
        t_symbol *display = nullptr, *linked = nullptr;
        if (!namekey && !linkkey) {
            display = gensym(base.c_str());
        } else if (read_head(spath, name, text)) {
            if (namekey) {
                char priv = 0;
                const short r = getxmlkeystr(text, namekey, value, sizeof value, &priv);
                // Private pages are left out before an entry is allocated, so there is nothing to
                // undo. The group may then stay empty, which is handled after the loop.
                if (priv) continue;
                // A page without a readable name still gets an entry; its null display name sorts
                // it before the named ones.
                if (r == 0) display = gensym(value);
            }
            if (linkkey && getxmlkeystr(text, linkkey, value, sizeof value, nullptr) == 0) {
                linked = gensym(value);
                group->hasfilelinks = 1;
            }
        }
        auto *e = static_cast<t_docrelated_entry *>(sysmem_newptrclear(sizeof(t_docrelated_entry)));
        if (!e) continue;
        e->basename = gensym(base.c_str());
        e->displayname = display;
        e->linkedfile = linked;
        // An entry the list did not take still belongs to this function.
        if (linklist_append(group->entries, e) < 0) sysmem_freeptr(e);
    }
    path_closefolder(dir);
    // Also reached after a failed allocation broke off the loop. An earlier group under the same
    // key stays in the index when this scan yields none.
    if (!group || !group->entries || linklist_getsize(group->entries) == 0) {
        free_group(group);
        return;
    }
    linklist_sort(group->entries, list_before);
    if (!s_index) {
        s_index = hashtab_new(0);
        if (!s_index) {
            free_group(group);
            return;
        }
        hashtab_flags(s_index, ZAM_ITEM_DATA);
    }
    char key[PATH_CHAR_MAX];
    snprintf(key, sizeof key, "%s|%s", folder, subfolder);
    t_symbol *k = gensym(key);
    t_object *old = nullptr;
    // The table does not free the group it replaces, so this must come before the store, while the
    // old pointer can still be looked up.
    if (hashtab_lookup(s_index, k, &old) == 0) free_group(reinterpret_cast<t_docrelated_group *>(old));
    hashtab_store(s_index, k, reinterpret_cast<t_object *>(group));
}

void docwindow_related_clear() {
    if (!s_index) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(s_index, &n, &keys) == 0 && keys) {
        // The groups go first, since their only references are in the table.
        for (t_atom_long i = 0; i < n; i++) {
            t_object *g = nullptr;
            if (hashtab_lookup(s_index, keys[i], &g) == 0) free_group(reinterpret_cast<t_docrelated_group *>(g));
        }
        sysmem_freeptr(keys);
    }
    hashtab_chuck(s_index);
    // Reset so that lookups answer null and the next scan makes a new table.
    s_index = nullptr;
}

extern "C" {

void docwindow_buildrelated(const char *folder, const char *suffix, const char *subfolder, const char *namekey,
                            const char *linkkey, t_atom_long refgroup) {
    short docs = 0;
    if (path_sysnameinpath("docs", &docs) != 0 || !docs) return;
    docwindow_buildrelated_in(docs, folder, suffix, subfolder, namekey, linkkey, refgroup);
}

void docwindow_related_buildall(void) {
    for (const GroupScan &g : kGroups)
        docwindow_buildrelated(g.folder, g.suffix, g.subfolder, g.namekey, g.linkkey, g.refgroup);
}

// The index keeps ownership of the group; the caller must not free it or hold it across a rescan.
t_docrelated_group *docwindow_related_getgroup(t_symbol *key) {
    if (!s_index || !key) return nullptr;
    t_object *g = nullptr;
    if (hashtab_lookup(s_index, key, &g) != 0) return nullptr;
    return reinterpret_cast<t_docrelated_group *>(g);
}

// Takes the first quoted value after "name" in the tag where key first occurs. With key
// "vignette", the text <vignette name="A &amp; B" private="1"> gives "A & B" and sets *isprivate
// to 1. Answers 0 only for a value that is not empty.
short getxmlkeystr(const char *text, const char *key, char *out, size_t outsize, char *isprivate) {
    if (isprivate) *isprivate = 0;
    if (out && outsize) out[0] = 0;
    if (!text || !key || !key[0] || !out || outsize < 2) return -1;
    const char *k = strstr(text, key);
    if (!k) return -1;
    const char *after = k + strlen(key);
    const char *close = strchr(after, '>');
    if (!close) return -1;
    const char *nm = strstr(after, "name");
    // A "name" beyond the closing bracket belongs to later text and does not count.
    if (!nm || nm > close) return -1;
    const char *q = strchr(nm, '"');
    if (!q) return -1;
    const char *start = q + 1;
    const char *end = strchr(start, '"');
    // Without a closing quote, as when the head was cut there, the value runs to the end of the
    // text.
    std::string value(start, end ? static_cast<size_t>(end - start) : strlen(start));
    t_atom_long len = 0;
    if (char *plain = xmltree_unconvert_entities(value.c_str(), &len)) {
        value.assign(plain, static_cast<size_t>(len));
        sysmem_freeptr(plain);
    }
    // The value is cut to the caller's buffer.
    const size_t n = value.size() < outsize - 1 ? value.size() : outsize - 1;
    memcpy(out, value.data(), n);
    out[n] = 0;
    if (isprivate) {
        const char *p = strstr(after, "private");
        if (p && p < close) {
            const char *pq = strchr(p, '"');
            if (pq) {
                char *stop = nullptr;
                const long v = strtol(pq + 1, &stop, 10);
                // Needs a nonzero number: private="0" and values that do not start with a number
                // leave the page public.
                if (stop != pq + 1 && v != 0) *isprivate = 1;
            }
        }
    }
    return out[0] ? 0 : -1;
}

t_atom_long docwindow_related_sort(const t_docrelated_entry *a, const t_docrelated_entry *b) {
    if (!a || !b) return a == nullptr;
    const bool ha = a->displayname != nullptr, hb = b->displayname != nullptr;
    if (!ha && hb) return 1;
    if (ha && !hb) return 0;
    if (!ha && !hb) return 1;
    const char *x = a->displayname->s_name, *y = b->displayname->s_name;
    const char *cx = strchr(x, ':'), *cy = strchr(y, ':');
    if (cx && cy) {
        const size_t lx = static_cast<size_t>(cx - x), ly = static_cast<size_t>(cy - y);
        if (lx <= 255 && ly <= 255) {
            const long bx = last_blank(x, lx), by = last_blank(y, ly);
            // Both heads must agree up to and including the blank. For "Basics 2: X" and "Basics
            // 10: Y" the blanks are at 6, seven bytes match, and 2 against 10 puts the first one
            // ahead, where strcmp would reverse them.
            if (bx >= 0 && by >= 0 && static_cast<size_t>(bx) < ly && !memcmp(x, y, static_cast<size_t>(bx) + 1)) {
                int cmp = 0;
                if (compare_numbers(x + bx + 1, lx - static_cast<size_t>(bx) - 1, y + by + 1,
                                    ly - static_cast<size_t>(by) - 1, &cmp))
                    return cmp < 0;
            }
        }
    }
    return strcmp(x, y) <= 0;
}

// Derives the index key from the last two folders of a page's URL and does not check that such a
// group exists.
t_symbol *docwindow_related_parsekey(const char *url) {
    if (!url) return nullptr;
    const size_t n = strlen(url);
    if (n > 2047 || !strstr(url, ".xml")) return nullptr;
    size_t slashes = 0;
    for (size_t i = 0; i < n; i++)
        if (url[i] == '/') slashes++;
    // Each of the next three steps uses up one slash. "docs/refpages/vor-ref/abc.zamref.xml" loses
    // its file name, becomes "docs/refpages|vor-ref", and gives "refpages|vor-ref".
    if (slashes < 3) return nullptr;
    std::string path(url, n);
    path.erase(path.rfind('/'));
    path[path.rfind('/')] = '|';
    return gensym(path.c_str() + path.rfind('/') + 1);
}

t_atom_long docwindow_related_match(const t_docrelated_entry *e, const char *name) {
    // Exact and case-sensitive, against the name without its suffix.
    return e && e->basename && name && !strcmp(e->basename->s_name, name);
}

} // extern "C"
