// File kinds: named classes of documents ("patcher", "helpfile", ...) that
// form a tree.  Each kind knows its (suffix, type) pairs; a child kind tied
// to a folder name stands for its parent's files found inside such a folder.
#include "core/files/fileformat_internal.h"

#include "zam/zam.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct KindPair {
    t_symbol *suffix;
    t_symbol *type; // the type's four characters
    t_fourcc code;
};

} // namespace

struct _filekind {
    t_object ob;
    t_symbol *name;
    struct _filekind *parent;
    char showextension;
    t_symbol *definedfoldername;
    std::vector<_filekind *> *children;
    std::vector<KindPair> *pairs;
};

namespace {

// Kinds live until the program ends and the tables only grow, so the
// tables are made once and never taken down (not even at exit, when a
// late caller may still ask for a kind).
struct KindTables {
    std::mutex lock;
    std::unordered_map<t_symbol *, _filekind *> byname;        // name -> kind
    std::unordered_map<std::string, _filekind *> bykey;        // "suff_%s/type_%s" -> kind
    std::vector<std::pair<std::string, _filekind *>> mappings; // the same, in the order made
};

KindTables &tables() {
    static KindTables *t = new KindTables;
    return *t;
}

// The "filekind" class record and its message list: a hand-built header
// (class record in entry 0 of the list, no methods) that becomes a
// class_new/class_register pair in "nobox", with the kind's attributes,
// once the object-extension layer exists.  Made on first use.
t_messlist *filekind_messlist() {
    static t_class s_class;
    static t_messlist s_list[2];
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        s_class.c_sym = gensym("filekind");
        s_class.c_size = (short)sizeof(_filekind);
        s_class.c_messlist = s_list;
        s_class.c_messcount = 2;
        s_list[0].m_sym = reinterpret_cast<t_symbol *>(&s_class);
    });
    return &s_list[1];
}

// Finds or makes a kind by name.  Call with the tables' lock held.
_filekind *find_or_make(t_symbol *name) {
    auto it = tables().byname.find(name);
    if (it != tables().byname.end()) return it->second;
    _filekind *k = new (std::nothrow) _filekind{};
    if (!k) return nullptr;
    k->children = new (std::nothrow) std::vector<_filekind *>;
    k->pairs = new (std::nothrow) std::vector<KindPair>;
    if (!k->children || !k->pairs) {
        delete k->children;
        delete k->pairs;
        delete k;
        return nullptr;
    }
    k->ob.o_messlist = filekind_messlist();
    k->ob.o_magic = (t_ptr_int)ZAM_MAGIC;
    k->name = name;
    k->parent = nullptr;
    k->showextension = 0;
    k->definedfoldername = gensym("");
    try {
        tables().byname.emplace(name, k);
    } catch (...) {
        delete k->children;
        delete k->pairs;
        delete k;
        return nullptr;
    }
    return k;
}

_filekind *find_kind(t_symbol *name) {
    auto it = tables().byname.find(name);
    return it == tables().byname.end() ? nullptr : it->second;
}

std::string type_text(t_fourcc type) {
    char text[5];
    fileformat_typetostring(type, text);
    return text;
}

// The mapping key of a pair; suffixes compare without regard to case, so
// the key holds the suffix lower-cased.
std::string pair_key(const char *suffix, const std::string &type) {
    std::string key = "suff_";
    for (const char *p = suffix; p && *p; ++p)
        key += (*p >= 'A' && *p <= 'Z') ? char(*p - 'A' + 'a') : *p;
    key += "/type_";
    key += type;
    return key;
}

// The folder found by name on the search path for "definedpath".  The
// search list is not part of this build yet, so no folder is found.
t_atom_long defined_path(t_symbol *folder) {
    (void)folder;
    return 0;
}

// Up to `max` components of a slash-separated name, from the end.
std::vector<std::string> last_components(const char *full, size_t max) {
    std::vector<std::string> out;
    const char *end = full + strlen(full);
    while (end > full && out.size() < max) {
        while (end > full && end[-1] == '/') --end;
        const char *start = end;
        while (start > full && start[-1] != '/') --start;
        if (start == end) break;
        std::string part(start, size_t(end - start));
        // The volume part of a "Volume:" form is not a folder name.
        if (start == full && !part.empty() && part.back() == ':') break;
        out.push_back(std::move(part));
        end = start;
    }
    return out;
}

} // namespace

extern "C" {

void filekind_add(t_symbol *kind, t_symbol *suffix, t_fourcc type, t_symbol *description) {
    if (!kind || !kind->s_name[0] || !suffix) return;
    (void)description; // handed to the file database, which is inert in this build
    std::string typetext = type_text(type);
    std::string key = pair_key(suffix->s_name, typetext);
    std::lock_guard<std::mutex> lock(tables().lock);
    if (tables().bykey.count(key)) return;
    _filekind *k = find_or_make(kind);
    if (!k) return;
    try {
        tables().bykey.emplace(key, k);
        tables().mappings.emplace_back(key, k);
        k->pairs->push_back(KindPair{suffix, gensym(typetext.c_str()), type});
    } catch (...) {
        tables().bykey.erase(key);
    }
}

void filekind_define(void *, t_symbol *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return;
    if (argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
        error("definekind: the first argument must be the kind's name");
        return;
    }
    t_symbol *name = argv[0].a_w.w_sym;
    if (!name->s_name[0]) return;

    // Attribute arguments: "@name" followed by its values.
    const t_atom *parent = nullptr, *show = nullptr, *folder = nullptr;
    for (t_atom_long i = 1; i < argc; ++i) {
        const t_atom &a = argv[i];
        if (a.a_type != A_SYM || !a.a_w.w_sym || a.a_w.w_sym->s_name[0] != '@') continue;
        const char *attr = a.a_w.w_sym->s_name + 1;
        const t_atom *value = nullptr;
        if (i + 1 < argc) {
            const t_atom &v = argv[i + 1];
            bool next_attr = v.a_type == A_SYM && v.a_w.w_sym && v.a_w.w_sym->s_name[0] == '@';
            if (!next_attr) value = &v;
        }
        if (!value) continue;
        if (!strcmp(attr, "parent")) parent = value;
        else if (!strcmp(attr, "showextension")) show = value;
        else if (!strcmp(attr, "folder")) folder = value;
    }

    t_symbol *missing_parent = nullptr;
    {
        std::lock_guard<std::mutex> lock(tables().lock);
        _filekind *k = find_or_make(name);
        if (!k) {
            error("definekind: out of memory");
            return;
        }
        if (parent) {
            t_symbol *pname = parent->a_type == A_SYM ? parent->a_w.w_sym : nullptr;
            _filekind *p = pname ? find_kind(pname) : nullptr;
            if (!p) {
                missing_parent = pname ? pname : gensym("");
            } else if (p != k->parent) {
                if (k->parent) {
                    auto &old = *k->parent->children;
                    for (auto it = old.begin(); it != old.end(); ++it)
                        if (*it == k) {
                            old.erase(it);
                            break;
                        }
                }
                try {
                    p->children->push_back(k);
                    k->parent = p;
                } catch (...) {
                    k->parent = nullptr;
                }
            }
        }
        if (show && (show->a_type == A_LONG || show->a_type == A_FLOAT))
            k->showextension = atom_getlong(show) != 0 ? 1 : 0;
        if (folder && folder->a_type == A_SYM && folder->a_w.w_sym) k->definedfoldername = folder->a_w.w_sym;
        // The file database would learn the kind's role here; it is inert
        // in this build.
    }
    if (missing_parent) error("definekind: no kind named %s", missing_parent->s_name);
}

t_zam_err filekind_getobj(const char *name, short path, t_filekind **kind) {
    if (kind) *kind = nullptr;
    if (!name || !kind) return ZAM_ERR_GENERIC;

    t_fourcc type = 0;
    std::string typetext;
    char suffix[FILEFORMAT_NAME_CHARS];
    suffix[0] = 0;
    if (fileformat_filetype(name, path, &type, nullptr, 0, 1)) {
        typetext = type_text(type);
        fileformat_typesuffix(name, suffix, &type, 1);
    }
    if (!suffix[0]) fileformat_suffix(name, suffix);
    std::string key = pair_key(suffix, typetext);

    _filekind *found = nullptr;
    std::vector<std::pair<t_symbol *, _filekind *>> children;
    {
        std::lock_guard<std::mutex> lock(tables().lock);
        auto it = tables().bykey.find(key);
        if (it == tables().bykey.end()) return ZAM_ERR_GENERIC;
        found = it->second;
        for (_filekind *c : *found->children) children.emplace_back(c->definedfoldername, c);
    }

    if (!children.empty()) {
        char full[FILEFORMAT_NAME_CHARS];
        if (fileformat_sysname(name, path, full, sizeof full) == ZAM_ERR_NONE) {
            // The item's own name, then up to three enclosing folders.
            for (const std::string &part : last_components(full, 4)) {
                for (auto &c : children) {
                    if (c.first && c.first->s_name[0] && part == c.first->s_name) {
                        *kind = c.second;
                        return ZAM_ERR_NONE;
                    }
                }
            }
        }
    }
    *kind = found;
    return ZAM_ERR_NONE;
}

t_zam_err filekind_getname(const char *name, short path, t_symbol **kindname) {
    t_filekind *k = nullptr;
    t_zam_err err = filekind_getobj(name, path, &k);
    if (err == ZAM_ERR_NONE && k) {
        if (kindname) *kindname = k->name;
        return ZAM_ERR_NONE;
    }
    if (kindname) *kindname = gensym((name && fileformat_isfolder(name, path)) ? "folder" : "file");
    return ZAM_ERR_GENERIC;
}

t_zam_err filekind_getfiletypes(t_symbol *kind, t_atom_long *count, t_fourcc **types, char *allocated) {
    if (count) *count = 0;
    if (allocated) *allocated = 0;
    if (!kind || !count || !types) return ZAM_ERR_GENERIC;
    std::vector<t_fourcc> codes;
    {
        std::lock_guard<std::mutex> lock(tables().lock);
        _filekind *k = find_kind(kind);
        if (!k) return ZAM_ERR_GENERIC;
        for (const KindPair &p : *k->pairs) codes.push_back(p.code);
    }
    *types = nullptr;
    if (codes.empty()) return ZAM_ERR_NONE;
    t_fourcc *out = static_cast<t_fourcc *>(sysmem_newptr(codes.size() * sizeof(t_fourcc)));
    if (!out) return ZAM_ERR_OUT_OF_MEM;
    memcpy(out, codes.data(), codes.size() * sizeof(t_fourcc));
    *types = out;
    *count = (t_atom_long)codes.size();
    if (allocated) *allocated = 1;
    return ZAM_ERR_NONE;
}

t_zam_err filekind_getproperty(t_symbol *kind, t_symbol *attr, t_atom_long *argc, t_atom **argv) {
    if (!kind || !attr || !argc || !argv) return ZAM_ERR_GENERIC;
    t_atom value;
    atom_setlong(&value, 0);
    t_symbol *folder = nullptr;
    bool want_path = false;
    {
        std::lock_guard<std::mutex> lock(tables().lock);
        _filekind *k = find_kind(kind);
        if (!k) return ZAM_ERR_GENERIC;
        const char *a = attr->s_name;
        if (!strcmp(a, "parent"))
            atom_setsym(&value, k->parent ? k->parent->name : gensym(""));
        else if (!strcmp(a, "name"))
            atom_setsym(&value, k->name);
        else if (!strcmp(a, "showextension"))
            atom_setlong(&value, k->showextension);
        else if (!strcmp(a, "definedpath")) {
            want_path = true;
            folder = k->definedfoldername;
        } else if (!strcmp(a, "definedfoldername"))
            atom_setsym(&value, k->definedfoldername);
        else
            return ZAM_ERR_GENERIC;
    }
    if (want_path) atom_setlong(&value, (folder && folder->s_name[0]) ? defined_path(folder) : 0);
    if (*argc == 0 || !*argv) {
        t_atom *out = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!out) return ZAM_ERR_OUT_OF_MEM;
        *argv = out;
    }
    (*argv)[0] = value;
    *argc = 1;
    return ZAM_ERR_NONE;
}

void filekind_dump(void) {
    std::vector<std::pair<std::string, t_symbol *>> lines;
    {
        std::lock_guard<std::mutex> lock(tables().lock);
        for (auto &m : tables().mappings) lines.emplace_back(m.first, m.second->name);
    }
    post("current kind mappings:");
    for (auto &l : lines) post(" %s -> %s", l.first.c_str(), l.second->s_name);
}

} // extern "C"
