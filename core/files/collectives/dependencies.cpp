// Dependency lists: every file a patcher needs, found by walking the
// patcher tree (plug-in files of its boxes, abstraction files loaded and
// walked in turn, files its objects declare through "fileusage", folders
// and their contents, dependencies recorded by hand), refreshed by
// modification dates without loading unchanged files again, and built into
// a collective.  Abstractions loaded to be walked never run their loadbang.
// Main thread only.
#include "core/files/collectives/dependency_internal.h"

#include "core/data/binbuf_internal.h"
#include "core/files/collectives/patcher_links.h"
#include "core/files/loadhooks_internal.h"
#include "core/files/path_internal.h"
#include "core/files/collectives/xpcoll_internal.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

using namespace zamcoll;

// Where a dependency was found: the patcher file being walked (its origin)
// and the source recorded for it there (the patcher, or the class of the
// object that declared the file).
typedef std::pair<t_symbol *, t_symbol *> t_origin;

// One file or folder that the walk found. d_sources is the list shown to callers, while d_origins
// also remembers which patcher file was being walked, which a refresh needs to take entries over.
// Both vectors are held by pointer and may be null if their allocation failed, so users test them
// first. A d_path of 0 means that no file was located, and a d_diskfilemodtime of 0 that no date
// is known.
struct _dependency {
    t_object ob;
    t_symbol *d_name;
    t_atom_long d_type;
    std::vector<t_symbol *> *d_sources;
    std::vector<t_origin> *d_origins;
    t_atom_long d_flags;
    t_atom_long d_path;
    t_atom_long d_diskfilemodtime;
    t_atom_long d_diskfilesize;
};

// The list owns the entries in l_deps and l_previous, but not the patcher in l_owner. l_source,
// l_origin and l_foldermark are the state of the walk: each step that changes them saves the old
// value and puts it back, so nested patchers and folders can recurse. l_previous is filled only
// while a refresh runs.
struct _dependencylist {
    t_object ob;
    t_object *l_owner;
    std::vector<t_dependency *> *l_deps;
    t_symbol *l_source;
    t_symbol *l_origin; // the patcher file being walked
    t_atom_long l_foldermark;
    std::vector<t_dependency *> *l_previous;
};

namespace {

constexpr t_fourcc kAPPL = ZAM_FOURCC('A', 'P', 'P', 'L');
constexpr t_fourcc kBJAM = ZAM_FOURCC('b', 'J', 'A', 'M');
// The lengths of these arrays are passed as the literals 2, 3 and 5 at the calls, so adding or
// removing a type means changing those calls too.
const t_fourcc kExternals[] = {kILAX, kILAF};
const t_fourcc kPatchers[] = {kJSON, kZAMB, kTEXT};
const t_fourcc kDeclared[] = {kILAX, kILAF, kJSON, kZAMB, kTEXT};

t_class *s_list_class = nullptr;
t_class *s_dep_class = nullptr;

t_symbol *empty() {
    static t_symbol *s = gensym("");
    return s;
}

bool is_patcher_type(t_fourcc t) { return t == kJSON || t == kZAMB || t == kTEXT; }

// Keeps names and sources non-null, so that code reading s_name from them needs no test of its
// own.
t_symbol *sym_or_empty(t_symbol *s) { return s ? s : empty(); }

// ---- Dependency objects. ----

void dep_free(t_dependency *d) {
    delete d->d_sources;
    delete d->d_origins;
    d->d_sources = nullptr;
    d->d_origins = nullptr;
}

t_zam_err dep_getsources(t_dependency *d, t_object *, t_atom_long *ac, t_atom **av) {
    const t_atom_long n = d->d_sources ? static_cast<t_atom_long>(d->d_sources->size()) : 0;
    char alloc = 0;
    // At least one atom is requested even for an empty list; the count is then set back to the
    // real number, so no sources gives a count of 0 with a valid array.
    if (atom_alloc_array(n ? n : 1, ac, av, &alloc)) return ZAM_ERR_OUT_OF_MEM;
    for (t_atom_long i = 0; i < n; i++) atom_setsym(*av + i, (*d->d_sources)[static_cast<size_t>(i)]);
    *ac = n;
    return 0;
}

void free_deps(std::vector<t_dependency *> *v) {
    if (!v) return;
    for (t_dependency *d : *v) object_free(d);
    delete v;
}

bool has_source(const t_dependency *d, t_symbol *s) {
    return d->d_sources && std::find(d->d_sources->begin(), d->d_sources->end(), s) != d->d_sources->end();
}

// The file name of a dependency with one of the listed types' suffixes.
bool name_matches(t_symbol *depname, t_symbol *name, const t_fourcc *typelist, short count) {
    // Symbols are compared by address first. Otherwise the listed name must be the wanted name
    // plus exactly one suffix of the given types: "foo.json" answers to "foo" if ".json" is among
    // those suffixes, but a listed "foo" does not answer to "foo.json". Without a type list only
    // the same symbol matches.
    if (depname == name) return true;
    const size_t n = strlen(name->s_name);
    if (strncmp(depname->s_name, name->s_name, n) != 0) return false;
    const char *rest = depname->s_name + n;
    if (!*rest || !typelist) return false;
    for (short i = 0; i < count; i++) {
        t_symbol *suffixes[64];
        t_atom_long k = 64;
        fileformat_typetosuffix(typelist[i], suffixes, &k);
        for (t_atom_long j = 0; j < k; j++)
            if (suffixes[j] && !strcmp(rest, suffixes[j]->s_name)) return true;
    }
    return false;
}

// ---- Class-file properties. ----

std::unordered_map<t_symbol *, std::unordered_map<t_symbol *, t_symbol *>> &property_tables() {
    static auto *t = new std::unordered_map<t_symbol *, std::unordered_map<t_symbol *, t_symbol *>>;
    return *t;
}

// Every early return leaves the table as it came, which is empty, so a plug-in that cannot be
// found or has no information file simply has no properties. If a key occurs twice, the later
// value replaces the earlier one.
void read_properties(t_symbol *filename, std::unordered_map<t_symbol *, t_symbol *> &table) {
    char name[PATH_CHAR_MAX];
    if (!fmt(name, sizeof name, "%s", filename->s_name)) return;
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, kExternals, 2) != 0) return;
    char plist[PATH_CHAR_MAX];
    short plistpath = 0;
    if (path_getbundleplist(name, path, plist, &plistpath) != 0) return;
    t_filehandle fh = nullptr;
    if (path_opensysfile(plist, plistpath, &fh, PATH_READ_PERM) || !fh) return;
    t_handle h = nullptr;
    t_uint32 len = 0;
    // An information file is small; a huge one is not read.
    if (sysfile_geteof(fh, &len) == 0 && len <= (1u << 20)) sysfile_readtohandle(fh, &h);
    sysfile_close(fh);
    if (!h) return;
    std::vector<std::pair<std::string, std::string>> pairs;
    parse_plist_properties(*h, sysmem_handlesize(h), pairs);
    sysmem_freehandle(h);
    for (const auto &p : pairs) table[gensym(p.first.c_str())] = gensym(p.second.c_str());
}

// Only the exact lower-case text "yes" counts; a missing property or another spelling means no.
bool is_factory(t_symbol *name) {
    static t_symbol *const s_factory = gensym("v19factoryexternal");
    t_symbol *v = classfilename_getproperty(name, s_factory);
    return v && !strcmp(v->s_name, "yes");
}

// ---- Walking. ----

void append_patcher(t_dependencylist *x, t_object *patcher, t_symbol *source);
void investigate(t_dependencylist *x, t_dependency *d);

// Unlike name_matches this wants the same name symbol and the same type, since it pairs an entry
// with its own record from the build before.
t_dependency *find_in(const std::vector<t_dependency *> *v, t_symbol *name, t_atom_long type) {
    if (!v) return nullptr;
    for (t_dependency *d : *v)
        if (d->d_name == name && d->d_type == type) return d;
    return nullptr;
}

t_uint32 date_of(t_symbol *name, short path) {
    t_uint32 date = 0;
    if (path) path_getfilemoddate(name->s_name, path, &date);
    return date;
}

// Dependencies of the last build found while walking a patcher file, taken
// over when their files did not change.  They are matched by where they
// were found, so that files declared by objects inside the patcher (whose
// source is the object's class) come back too.
void copy_source(t_dependencylist *x, t_symbol *origin, std::unordered_set<t_symbol *> &seen) {
    // The set of origins already handled ends the recursion when patchers name each other: the
    // second visit to a file returns here.
    if (!x->l_previous || !seen.insert(origin).second) return;
    const std::vector<t_dependency *> previous = *x->l_previous;
    t_symbol *const saved = x->l_origin;
    x->l_origin = origin;
    for (t_dependency *p : previous) {
        if (!p->d_origins) continue;
        const t_fourcc types[] = {static_cast<t_fourcc>(p->d_type)};
        const short count = p->d_type ? 1 : 0;
        // An entry without a path or date can never count as unchanged, because its stored date is
        // 0. It is added again without the noinvestigate bit, so a file that could not be located
        // last time is searched for once more.
        const t_uint32 now = date_of(p->d_name, static_cast<short>(p->d_path));
        const bool same = p->d_diskfilemodtime && static_cast<t_uint32>(p->d_diskfilemodtime) == now;
        bool copied = false;
        for (const t_origin &o : *p->d_origins) {
            if (o.first != origin) continue;
            // The old path and type are given, so the same file is meant. An unchanged file is
            // listed without being loaded; a changed one is investigated as if new. The old source
            // goes along with the present origin, so the next refresh can match the entry again.
            dependencylist_adddependency(x, p->d_name, static_cast<short>(p->d_path), types, count, 0, o.second,
                                         same ? 1 : 0);
            copied = true;
        }
        // Listing an unchanged JSON patcher skipped its walk, so what was found inside it has to
        // be copied from the previous build as well.
        if (copied && same && p->d_type == kJSON) copy_source(x, p->d_name, seen);
    }
    x->l_origin = saved;
}

void investigate_patcher(t_dependencylist *x, t_dependency *d) {
    // The date of d has just been read from disk by dependencylist_adddependency. If it equals the
    // previous one and is not 0, the old findings are reused; with both dates 0 nothing is known,
    // and the file is loaded and walked.
    if (x->l_previous) {
        t_dependency *p = find_in(x->l_previous, d->d_name, d->d_type);
        if (p && p->d_diskfilemodtime && p->d_diskfilemodtime == d->d_diskfilemodtime) {
            std::unordered_set<t_symbol *> seen;
            copy_source(x, d->d_name, seen);
            return;
        }
    }
    // Loaded only to be walked: the loadbang hold of the build keeps its
    // objects from acting.  Loaded by its known type, so that JSON
    // patchers load too (a load by name alone takes only the older types).
    t_object *p = static_cast<t_object *>(
        primload_type(d->d_name->s_name, static_cast<short>(d->d_path), static_cast<t_fourcc>(d->d_type)));
    // A patcher that fails to load keeps its place in the list; only its contents stay unexplored.
    if (!p) return;
    append_patcher(x, p, d->d_name);
    object_free(p);
}

void investigate_folder(t_dependencylist *x, t_dependency *d) {
    short folder = 0;
    if (nameinpath(d->d_name->s_name, &folder) != 0 || !folder) return;
    t_folderstate *f = path_openfolder(folder);
    if (!f) return;
    char name[PATH_CHAR_MAX];
    t_uint32 type = 0;
    // Names are gathered first and the folder closed before any is added, because adding a patcher
    // can load it and walk further files and folders. Subfolders are passed over, so only the top
    // level of the folder is taken, as are applications and names that begin with a dot.
    std::vector<std::pair<std::string, t_fourcc>> files;
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == kFOLD || type == kAPPL || name[0] == '.') continue;
        files.emplace_back(name, type);
    }
    path_closefolder(f);
    const t_atom_long mark = x->l_foldermark;
    // The mark stays set while patchers inside the folder are walked, so new entries found through
    // them are flagged as coming from a folder too. The old value is restored afterwards, which
    // keeps the mark right when one folder leads to another.
    x->l_foldermark = 1;
    for (const auto &file : files) {
        const t_fourcc types[] = {file.second};
        dependencylist_adddependency(x, gensym(file.first.c_str()), folder, types, file.second ? 1 : 0, 0, d->d_name,
                                     0);
    }
    x->l_foldermark = mark;
}

// Decides what is looked into further. Plug-in files, and entries whose type is 0 because they
// were not found, are leaves.
void investigate(t_dependencylist *x, t_dependency *d) {
    if (d->d_type == kFOLD) investigate_folder(x, d);
    else if (is_patcher_type(static_cast<t_fourcc>(d->d_type))) investigate_patcher(x, d);
}

t_atom_long visit_box(void *data, t_object *obj);

// Walks one loaded patcher: first the dependencies recorded by hand, then each box through
// visit_box. The default folder, source and origin are changed for the length of the walk and
// restored at the end, so a caller in the middle of another patcher can go on. It adds no entry
// for the patcher itself; whoever calls it does that where one is wanted.
void append_patcher(t_dependencylist *x, t_object *patcher, t_symbol *source) {
    static t_symbol *const s_filename = gensym("filename");
    const short saved_default = path_getdefault();
    t_symbol *const saved_source = x->l_source;
    t_symbol *const saved_origin = x->l_origin;
    t_symbol *name = source;
    const short path = patcher_filepath(patcher);
    if (path) {
        // A patcher that comes from a file is named by its filename attribute, then by the given
        // source, then by the source in force. One without a file path keeps the given source, so
        // what an embedded patcher needs is credited to the file around it.
        t_symbol *f = object_attr_getsym(patcher, s_filename);
        name = f && f->s_name[0] ? f : (source && source->s_name[0] ? source : sym_or_empty(x->l_source));
        // The patcher's own folder is searched first.
        if (path < 0) path_setdefault(path, 0);
    }
    x->l_source = sym_or_empty(name);
    x->l_origin = x->l_source;
    for (t_atom_long i = 0;; i++) {
        t_symbol *dname = nullptr;
        t_fourcc dtype = 0;
        if (jpatcher_getdependencyat(patcher, i, &dname, &dtype) != 0 || !dname) break;
        // A recorded dependency may lack a type, which is then taken from the suffix of its name.
        // If that gives nothing either, the entry is searched for without a type list.
        if (!dtype) {
            char suffix[PATH_CHAR_MAX];
            fileformat_suffix(dname->s_name, suffix);
            dtype = suffix[0] ? fileformat_suffixtotype(suffix) : 0;
        }
        const t_fourcc types[] = {dtype};
        // Path 0 asks for a search by name. Only entries recorded in the patcher that owns the
        // list are marked explicit; those of nested patchers are ordinary ones.
        dependencylist_adddependency(x, dname, 0, types, dtype ? 1 : 0,
                                     patcher == x->l_owner ? DEPENDENCY_FLAG_EXPLICIT : 0, x->l_source, 0);
    }
    patcher_iterate(patcher, visit_box, x);
    x->l_source = saved_source;
    x->l_origin = saved_origin;
    if (path_getdefault() != saved_default) zampath::set_default_folder(saved_default);
}

// Collects what one box needs, in this order: its plug-in file, the files its object declares,
// then its subpatchers. The plug-in comes first because the declared files are credited to its
// listed name, looked up a few steps later.
void append_box(t_dependencylist *x, t_object *obj) {
    static t_symbol *const s_makecollective = gensym("makecollective");
    static t_symbol *const s_fileusage = gensym("fileusage");
    static t_symbol *const s_filename = gensym("filename");
    static t_symbol *const s_CX = gensym("#CX");
    if (!obj) return;
    t_symbol *cls = object_classname(obj);
    char filename[PATH_CHAR_MAX] = "";
    if (cls) nametab_filename(filename, cls);
    if (cls && classname_isexternal(cls) && filename[0])
        dependencylist_adddependency(x, gensym(filename), 0, kExternals, 2, 0, x->l_source, 0);
    if (zgetfn(obj, s_makecollective)) object_method(obj, s_makecollective);
    if (zgetfn(obj, s_fileusage)) {
        // The object writes messages such as "#CX addfile 0 name path" into the buffer. While the
        // buffer is evaluated, the symbol #CX is bound to this list, so the messages arrive at
        // m_addfile and its neighbours. The former binding and source are put back afterwards, so
        // an outer use of #CX survives.
        void *b = binbuf_new();
        if (b) {
            object_method(obj, s_fileusage, b);
            // What the object declares is recorded under its plug-in file
            // (as listed, with its suffix) or its class's file name.
            t_symbol *source = gensym(filename[0] ? filename : (cls ? cls->s_name : ""));
            if (t_dependency *ext = dependencylist_getnamed(x, source, kExternals, 2)) source = ext->d_name;
            t_symbol *const saved = x->l_source;
            t_object *const bound = s_CX->s_thing;
            x->l_source = source;
            s_CX->s_thing = &x->ob;
            binbuf_eval(b, 0, nullptr, nullptr);
            s_CX->s_thing = bound;
            x->l_source = saved;
            freeobject(static_cast<t_object *>(b));
        }
    }
    t_atom_long index = 0;
    while (t_object *sub = object_subpatcher_at(obj, &index, nullptr)) {
        t_symbol *f = object_attr_getsym(sub, s_filename);
        if (f && f->s_name[0]) {
            // The last argument stops the file from being loaded from disk, because the instance
            // already open in the box is walked on the next line.
            dependencylist_adddependency(x, f, 0, kPatchers, 3, 0, x->l_source, 1);
            append_patcher(x, sub, f);
        } else {
            // A subpatcher without a file name is part of the patcher around it: it gets no entry,
            // and its findings keep the present source.
            append_patcher(x, sub, x->l_source);
        }
    }
}

t_atom_long visit_box(void *data, t_object *obj) {
    append_box(static_cast<t_dependencylist *>(data), obj);
    return 0;
}

// ---- Messages. ----

void *m_refresh(t_dependencylist *x) {
    dependencylist_refresh(x);
    return nullptr;
}
// Messages return a pointer-sized value, so numbers travel inside the pointer and callers cast
// them back.
void *m_getsize(t_dependencylist *x) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(dependencylist_getsize(x)));
}
void *m_getfilteredsize(t_dependencylist *x, t_atom_long flags) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(dependencylist_getfilteredsize(x, flags)));
}
void *m_getindex(t_dependencylist *x, t_atom_long index) { return dependencylist_getindex(x, index); }
void *m_getnamed(t_dependencylist *x, t_symbol *name, const t_fourcc *typelist, t_atom_long count) {
    return dependencylist_getnamed(x, name, typelist, static_cast<short>(count));
}
void *m_funall(t_dependencylist *x, t_dependency_fn fn, void *arg) {
    dependencylist_funall(x, fn, arg);
    return nullptr;
}
void *m_buildcollective(t_dependencylist *x, t_xpcoll *coll, t_atom_long flags) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(dependencylist_buildcollective(x, coll, flags)));
}
void m_addfile(t_dependencylist *x, t_atom_long flags, t_symbol *name, t_atom_long path) {
    // Bit 1 in flags means that the object names the file but does not want it in the list. The
    // source is the one append_box set for the object being asked.
    if ((flags & 1) || !name || !name->s_name[0]) return;
    dependencylist_adddependency(x, name, static_cast<short>(path), kDeclared, 5, 0, sym_or_empty(x->l_source), 0);
}
// Serves both addfilename and addpathname. With path 0 the name is searched for when the message
// is evaluated, not when the object declared it.
void m_addfilename(t_dependencylist *x, t_atom_long flags, t_symbol *name) { m_addfile(x, flags, name, 0); }
void m_copyfolder(t_dependencylist *, t_symbol *, t_atom_long) {}
void m_makefolder(t_dependencylist *, t_symbol *) {}

void list_free(t_dependencylist *x) {
    free_deps(x->l_deps);
    free_deps(x->l_previous);
    x->l_deps = x->l_previous = nullptr;
}

} // namespace

namespace zamcoll {

void parse_plist_properties(const char *text, size_t len, std::vector<std::pair<std::string, std::string>> &out) {
    out.clear();
    const std::string s(text, len);
    // The dictionary that follows the key "V19ObjectProperties".
    static const char kKey[] = "<key>V19ObjectProperties</key>";
    const size_t key = s.find(kKey);
    if (key == std::string::npos) return;
    // sizeof counts the closing zero byte of kKey, hence the -1 that puts the search right behind
    // the key. Only white space may stand between the key and its dictionary.
    size_t pos = s.find_first_not_of(" \t\r\n", key + sizeof kKey - 1);
    if (pos == std::string::npos || s.compare(pos, 6, "<dict>") != 0) return;
    pos += 6;
    const size_t end = s.find("</dict>", pos);
    if (end == std::string::npos) return;
    // Decodes in a single pass, so "&amp;lt;" becomes the text "&lt;" and is not decoded again. An
    // unknown entity is copied as it stands. The result is false as soon as the output reaches the
    // limit: with limit 256, 255 bytes pass and 256 do not.
    auto decode = [](const std::string &raw, size_t limit, std::string *dst) {
        static const struct {
            const char *ent;
            char c;
        } ents[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        dst->clear();
        for (size_t i = 0; i < raw.size();) {
            bool done = false;
            if (raw[i] == '&')
                for (const auto &e : ents)
                    if (!raw.compare(i, strlen(e.ent), e.ent)) {
                        dst->push_back(e.c);
                        i += strlen(e.ent);
                        done = true;
                        break;
                    }
            if (!done) dst->push_back(raw[i++]);
            if (dst->size() >= limit) return false;
        }
        return true;
    };
    // Pairs of <key>…</key> and <string>…</string>; anything else ends the
    // reading.
    while (pos < end) {
        pos = s.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string::npos || pos >= end || s.compare(pos, 5, "<key>") != 0) return;
        const size_t kend = s.find("</key>", pos + 5);
        if (kend == std::string::npos || kend > end) return;
        size_t v = s.find_first_not_of(" \t\r\n", kend + 6);
        // A key with another kind of value, such as <true/>, ends the reading here; the pairs
        // collected before it are kept.
        if (v == std::string::npos || v >= end || s.compare(v, 8, "<string>") != 0) return;
        const size_t vend = s.find("</string>", v + 8);
        if (vend == std::string::npos || vend > end) return;
        std::string k, val;
        // Keys hold at most 256 bytes, values 512, as text of UTF-8.
        if (decode(s.substr(pos + 5, kend - pos - 5), 256, &k) && decode(s.substr(v + 8, vend - v - 8), 512, &val) &&
            !k.empty())
            out.emplace_back(k, val);
        // A pair with an empty key or an overlong part is left out, not cut short, and reading
        // goes on behind "</string>", which is 9 bytes long.
        pos = vend + 9;
    }
}

} // namespace zamcoll

extern "C" {

void dependencylist_init(void) {
    // Makes repeated calls harmless. The class pointers are stored only at the very end, so this
    // test passes over the work only once both classes are complete.
    if (s_list_class) return;
    t_class *d = class_new("dependency", nullptr, as_method(dep_free), sizeof(t_dependency), nullptr, 0);
    t_class *l = class_new("dependencylist", nullptr, as_method(list_free), sizeof(t_dependencylist), nullptr, 0);
    if (!d || !l) return;
    t_symbol *lng = gensym("long");
    // Offset attributes reach straight into the struct, so the numeric fields are all t_atom_long
    // to agree with the "long" type. The sources are a vector and therefore need a getter, and the
    // opaque flags keep them from being set.
    class_addattr(d, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_dependency, d_name)));
    class_addattr(d, attr_offset_new("type", lng, 0, nullptr, nullptr, offsetof(t_dependency, d_type)));
    class_addattr(d, attribute_new("sources", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(dep_getsources), nullptr));
    class_addattr(d, attr_offset_new("flags", lng, 0, nullptr, nullptr, offsetof(t_dependency, d_flags)));
    class_addattr(d, attr_offset_new("path", lng, 0, nullptr, nullptr, offsetof(t_dependency, d_path)));
    class_addattr(d, attr_offset_new("diskfilemodtime", lng, 0, nullptr, nullptr,
                                     offsetof(t_dependency, d_diskfilemodtime)));
    class_addattr(d, attr_offset_new("diskfilesize", lng, 0, nullptr, nullptr, offsetof(t_dependency, d_diskfilesize)));
    class_register(gensym("nobox"), d);

    class_addmethod(l, as_method(m_refresh), "refresh", A_CANT, 0);
    class_addmethod(l, as_method(m_getsize), "getsize", A_CANT, 0);
    class_addmethod(l, as_method(m_getfilteredsize), "getfilteredsize", A_CANT, 0);
    class_addmethod(l, as_method(m_getindex), "getindex", A_CANT, 0);
    class_addmethod(l, as_method(m_getnamed), "getnamed", A_CANT, 0);
    class_addmethod(l, as_method(m_funall), "funall", A_CANT, 0);
    class_addmethod(l, as_method(m_buildcollective), "buildcollective", A_CANT, 0);
    // These messages come from an evaluated buffer, so their argument types must agree in order
    // with what the fileusage functions insert: flags, name, path for addfile, but folder name
    // before flags for copyfolder.
    class_addmethod(l, as_method(m_addfile), "addfile", A_LONG, A_SYM, A_LONG, 0);
    class_addmethod(l, as_method(m_addfilename), "addfilename", A_LONG, A_SYM, 0);
    class_addmethod(l, as_method(m_addfilename), "addpathname", A_LONG, A_SYM, 0);
    class_addmethod(l, as_method(m_copyfolder), "copyfolder", A_SYM, A_LONG, 0);
    class_addmethod(l, as_method(m_makefolder), "makefolder", A_SYM, 0);
    class_register(gensym("nobox"), l);
    s_dep_class = d;
    s_list_class = l;
}

t_dependency *dependency_new(t_symbol *name, t_fourcc type) {
    dependencylist_init();
    if (!s_dep_class) return nullptr;
    auto *d = static_cast<t_dependency *>(object_alloc(s_dep_class));
    if (!d) return nullptr;
    d->d_name = sym_or_empty(name);
    d->d_type = static_cast<t_atom_long>(type);
    d->d_sources = new (std::nothrow) std::vector<t_symbol *>;
    d->d_origins = new (std::nothrow) std::vector<t_origin>;
    return d;
}

void dependency_addsource(t_dependency *d, t_symbol *source) {
    // Sources are kept once each, in the order in which they were first found.
    if (!d || !d->d_sources || !source || has_source(d, source)) return;
    d->d_sources->push_back(source);
}

t_symbol *dependency_getname(t_dependency *d) { return d ? d->d_name : nullptr; }
t_fourcc dependency_gettype(t_dependency *d) { return d ? static_cast<t_fourcc>(d->d_type) : 0; }
t_atom_long dependency_getflags(t_dependency *d) { return d ? d->d_flags : 0; }
short dependency_getpath(t_dependency *d) { return d ? static_cast<short>(d->d_path) : 0; }
t_atom_long dependency_getnumsources(t_dependency *d) {
    return d && d->d_sources ? static_cast<t_atom_long>(d->d_sources->size()) : 0;
}
t_symbol *dependency_getsource(t_dependency *d, t_atom_long index) {
    if (!d || !d->d_sources || index < 0 || static_cast<size_t>(index) >= d->d_sources->size()) return nullptr;
    return (*d->d_sources)[static_cast<size_t>(index)];
}

// Builds the list at once, so the result is ready to read. The patcher is only referred to, and
// must still exist whenever the list is refreshed or built into a collective.
t_dependencylist *dependencylist_new(t_object *patcher) {
    dependencylist_init();
    if (!s_list_class) return nullptr;
    auto *x = static_cast<t_dependencylist *>(object_alloc(s_list_class));
    if (!x) return nullptr;
    x->l_owner = patcher;
    x->l_deps = new (std::nothrow) std::vector<t_dependency *>;
    x->l_source = empty();
    x->l_origin = empty();
    if (!x->l_deps) {
        // Freeing runs list_free, which copes with the null l_deps.
        object_free(x);
        return nullptr;
    }
    dependencylist_refresh(x);
    return x;
}

void dependencylist_free(t_dependencylist *x) {
    if (x) object_free(x);
}

void dependencylist_refresh(t_dependencylist *x) {
    if (!x || !x->l_owner) return;
    // The new vector is allocated before anything is given up, so if memory runs out the old list
    // stays as it was.
    auto *fresh = new (std::nothrow) std::vector<t_dependency *>;
    if (!fresh) return;
    free_deps(x->l_previous);
    // The old entries move to l_previous, where investigate_patcher compares dates with them, and
    // are freed after the walk. Any t_dependency pointer a caller kept from before the refresh is
    // then invalid.
    x->l_previous = x->l_deps;
    x->l_deps = fresh;
    // Abstractions are loaded only to be looked at: their loadbang is held
    // for the whole walk and never runs.
    const bool outermost = loadbang_suspendcount() == 0;
    loadbang_suspend();
    append_patcher(x, x->l_owner, empty());
    if (outermost) zam_loader::tell_load(zam_loader::LoadStep::Drop);
    loadbang_resume();
    free_deps(x->l_previous);
    x->l_previous = nullptr;
}

t_atom_long dependencylist_getsize(t_dependencylist *x) {
    return x && x->l_deps ? static_cast<t_atom_long>(x->l_deps->size()) : 0;
}

t_atom_long dependencylist_getfilteredsize(t_dependencylist *x, t_atom_long flags) {
    if (!x || !x->l_deps) return 0;
    t_atom_long n = 0;
    for (t_dependency *d : *x->l_deps) {
        const bool external = d->d_type == kILAX || d->d_type == kILAF;
        // This test and the next are the same as in dependencylist_buildcollective, so with equal
        // flags the count is the number of entries it tries to add. Change both together.
        if ((flags & 1) && external && is_factory(d->d_name)) continue;
        if (d->d_type == kFOLD && d->d_path) continue;
        n++;
    }
    return n;
}

t_dependency *dependencylist_getindex(t_dependencylist *x, t_atom_long index) {
    if (!x || !x->l_deps || index < 0 || static_cast<size_t>(index) >= x->l_deps->size()) return nullptr;
    return (*x->l_deps)[static_cast<size_t>(index)];
}

t_dependency *dependencylist_getnamed(t_dependencylist *x, t_symbol *name, const t_fourcc *typelist, short count) {
    if (!x || !x->l_deps || !name) return nullptr;
    for (t_dependency *d : *x->l_deps)
        if (name_matches(d->d_name, name, typelist, count)) return d;
    return nullptr;
}

void dependencylist_funall(t_dependencylist *x, t_dependency_fn fn, void *arg) {
    if (!x || !x->l_deps || !fn) return;
    // The copy of the pointers lets fn add entries without upsetting the loop; such additions are
    // not visited. The entries themselves are not copied, so fn must not refresh or free the list.
    const std::vector<t_dependency *> deps = *x->l_deps;
    for (t_dependency *d : deps) fn(d, arg);
}

// The one way into the list. A name already present is not located or walked again; it only gains
// flags, a source and an origin. A new name is located, dated, listed and then investigated,
// unless bit 1 of noinvestigate is set. Returns null for an empty name, a new name longer than 511
// bytes or a failed allocation.
t_dependency *dependencylist_adddependency(t_dependencylist *x, t_symbol *name, short path, const t_fourcc *typelist,
                                           short count, t_atom_long flags, t_symbol *source,
                                           t_atom_long noinvestigate) {
    if (!x || !x->l_deps || !name || !name->s_name[0]) return nullptr;
    if (!typelist) count = 0;
    t_dependency *d = dependencylist_getnamed(x, name, typelist, count);
    if (!d) {
        char buf[PATH_CHAR_MAX];
        if (strlen(name->s_name) > 511 || !fmt(buf, sizeof buf, "%s", name->s_name)) return nullptr;
        t_fourcc type = 0;
        bool folder = false;
        // There are three cases: a given path only has its type looked up, a type list containing
        // the folder type makes a folder entry without a search, and anything else is located by
        // name. A file that is not found is still listed, with path and type 0, so that building
        // can report it.
        if (path) {
            t_fileinfo info;
            if (path_extendedfileinfo(buf, path, &info, typelist, count, 1) == 0) type = info.type;
        } else {
            for (short i = 0; i < count; i++) folder |= typelist[i] == kFOLD;
            if (folder) {
                type = kFOLD;
            } else if (locatefile_extended(buf, &path, &type, typelist, count) != 0) {
                path = 0;
                type = 0;
            }
        }
        d = dependency_new(gensym(buf), type);
        if (!d) return nullptr;
        d->d_path = path;
        if (path && type != kFOLD) {
            t_uint32 date = 0, size = 0;
            path_getfilemoddate(buf, path, &date);
            path_getfilesize(buf, path, &size);
            d->d_diskfilemodtime = static_cast<t_atom_long>(date);
            d->d_diskfilesize = static_cast<t_atom_long>(size);
        }
        if (x->l_foldermark) d->d_flags |= DEPENDENCY_FLAG_FROMONLYFOLDER;
        // Listing comes before investigating. A patcher that contains itself, directly or through
        // others, then finds its own entry during the walk and is not loaded a second time.
        x->l_deps->push_back(d);
        if (!(noinvestigate & 1)) investigate(x, d);
    }
    d->d_flags |= flags;
    // One find outside a folder is enough to clear the mark, even for an entry first met inside
    // one. The opposite does not happen, since the mark is set only on new entries.
    if (!x->l_foldermark) d->d_flags &= ~DEPENDENCY_FLAG_FROMONLYFOLDER;
    dependency_addsource(d, sym_or_empty(source));
    // For a file declared by class foo inside a.json the pair is (a.json, foo): the origin tells
    // copy_source which patcher led here, the source is what users see.
    const t_origin o(sym_or_empty(x->l_origin), sym_or_empty(source));
    if (d->d_origins && std::find(d->d_origins->begin(), d->d_origins->end(), o) == d->d_origins->end())
        d->d_origins->push_back(o);
    return d;
}

// Puts the owner patcher in first, then each listed file that passes the filters. Files that
// cannot be added are reported and passed over; the result is -1 only for a null list or
// collective. Flag 1 leaves out factory plug-ins and flag 2 gives the entries low priority.
t_zam_err dependencylist_buildcollective(t_dependencylist *x, t_xpcoll *coll, t_atom_long flags) {
    if (!x || !coll) return -1;
    static t_symbol *const attrs[] = {gensym("filename"), gensym("name"), gensym("title")};
    t_handle h = nullptr;
    if (x->l_owner && jpatcher_savetohandle(x->l_owner, &h) == 0 && h) {
        t_symbol *name = empty();
        // The first attribute that is not empty names the main entry, in the order filename, name,
        // title.
        for (t_symbol *a : attrs) {
            t_symbol *s = object_attr_getsym(x->l_owner, a);
            if (s && s->s_name[0]) {
                name = s;
                break;
            }
        }
        xpcoll_addhandle(coll, h, name->s_name, kJSON, 0, 0, XPCENTRY_FLAG_OPENONLOAD | XPCENTRY_FLAG_MAIN,
                         systime_seconds());
        sysmem_freehandle(h);
    } else {
        // Building a collective without its main patcher would look like
        // success and open nothing: say so.
        error("buildcollective: can't save the patcher into the collective");
    }
    const t_atom_long entryflags = (flags & 2) ? XPCENTRY_FLAG_LOWPRIORITY : 0;
    const std::vector<t_dependency *> deps = *x->l_deps;
    for (t_dependency *d : deps) {
        const bool external = d->d_type == kILAX || d->d_type == kILAF;
        if ((flags & 1) && external && is_factory(d->d_name)) continue;
        if (d->d_type == kFOLD && d->d_path) continue;
        post("Adding file %s\n", d->d_name->s_name);
        // An entry that was never located has path 0 and goes straight to the message, without a
        // call to xpcoll_addfile.
        if (!d->d_path || xpcoll_addfile(coll, d->d_name->s_name, d->d_name->s_name, static_cast<short>(d->d_path),
                                         static_cast<t_fourcc>(d->d_type),
                                         static_cast<t_uint32>(d->d_diskfilemodtime), entryflags) != 0)
            post("Unable to add %s!\n", d->d_name->s_name);
    }
    static t_symbol *const s_haslow = gensym("haslowpriority");
    if ((flags & 2) && !reinterpret_cast<intptr_t>(object_method(coll, s_haslow))) {
        // The 16 zero bytes are allocated once and kept for later builds. They are added only if
        // flag 2 is set and the collective answers 0 to haslowpriority.
        static t_handle s_fake = sysmem_newhandleclear(16);
        cpost("adding the fake data thingie\n");
        if (s_fake) xpcoll_addhandle(coll, s_fake, "fff888aaakkkeee", kBJAM, 0, 0, XPCENTRY_FLAG_LOWPRIORITY,
                                     systime_seconds());
    }
    return 0;
}

// ---- The file-usage interface. ----

void fileusage_addfile(void *buffer, t_atom_long flags, const char *name, short path) {
    if (!buffer || !name || !*name) return;
    char buf[PATH_CHAR_MAX];
    if (path == 0) {
        if (strlen(name) > 511 || !fmt(buf, sizeof buf, "%s", name)) return;
        t_fourcc type = 0;
        // The search runs on buf, which it may change, so after a miss the name is copied in
        // afresh and sent with path 0. m_addfile then searches again with its own list of types.
        if (locatefile_extended(buf, &path, &type, nullptr, 0) != 0) {
            path = 0;
            fmt(buf, sizeof buf, "%s", name);
        }
    } else {
        // With a folder already given, only the last part of the name is wanted.
        path_lastname(name, buf);
    }
    binbuf_vinsert(buffer, "sslsl", gensym("#CX"), gensym("addfile"), flags, gensym(buf), static_cast<t_atom_long>(path));
}

void fileusage_addfilename(void *buffer, t_atom_long flags, const char *name) {
    if (!buffer || !name || !*name) return;
    // No search happens here; the name is resolved when the buffer is evaluated.
    binbuf_vinsert(buffer, "ssls", gensym("#CX"), gensym("addfilename"), flags, gensym(name));
}

void fileusage_addpathname(void *buffer, t_atom_long flags, const char *pathname) {
    if (!buffer || !pathname || !*pathname) return;
    binbuf_vinsert(buffer, "ssls", gensym("#CX"), gensym("addpathname"), flags, gensym(pathname));
}

void fileusage_copyfolder(void *buffer, const char *foldername, t_atom_long flags) {
    if (!buffer || !foldername) return;
    binbuf_vinsert(buffer, "sssl", gensym("#CX"), gensym("copyfolder"), gensym(foldername), flags);
}

void fileusage_makefolder(void *buffer, const char *foldername) {
    if (!buffer || !foldername) return;
    binbuf_vinsert(buffer, "sss", gensym("#CX"), gensym("makefolder"), gensym(foldername));
}

void fileusage_addfiletype(void *) {}

// ---- Class-file properties. ----

t_symbol *classfilename_getproperty(t_symbol *filename, t_symbol *property) {
    if (!filename || !property) return nullptr;
    auto &tables = property_tables();
    auto it = tables.find(filename);
    if (it == tables.end()) {
        // The table is entered before the file is read, so a file without properties is remembered
        // as well. Each file name is read at most once per run, and later changes on disk are not
        // noticed.
        it = tables.emplace(filename, std::unordered_map<t_symbol *, t_symbol *>()).first;
        read_properties(filename, it->second);
    }
    auto v = it->second.find(property);
    return v == it->second.end() ? nullptr : v->second;
}

t_symbol *class_getproperty(t_class *c, t_symbol *property) {
    // A class without a file name has no information file to ask, so the answer is null.
    return c && c->c_filename ? classfilename_getproperty(c->c_filename, property) : nullptr;
}

t_symbol *object_getproperty(t_object *x, t_symbol *property) {
    return x ? class_getproperty(object_class(x), property) : nullptr;
}

} // extern "C"
