// Object prototypes and templates.
//
// The prototype table maps a class name to its class record: the list of
// its prototype records (objects of the class "protorec", in folder order)
// and the path of its folder inside "object-prototypes".  The table is read
// at start-up and changed only when a class is read again after a save.
// Templates are the files of the folder "templates", listed into the
// templates menu by the application shell.
#include "zam/zam_prototypes.h"

#include "core/files/prototypes_internal.h"
#include "core/files/search_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_binbuf.h"
#include "zam/zam_class.h"
#include "zam/zam_filetype.h"
#include "zam/zam_json.h"
#include "zam/zam_linklist.h"
#include "zam/zam_obex.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_search.h"
#include "zam/zam_strutil.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <cstring>

namespace {

constexpr const char *kPrototypeFolder = "object-prototypes";
constexpr const char *kTemplateFolder = "templates";
// The mark of a dictionary prototype file.
constexpr const char *kDictionarySuffix = ".zamproto";

// One prototype: its file, its name (the file name without a prototype
// type's suffix) and its folder.
struct t_protorec {
    t_object ob;
    t_symbol *filename;
    t_symbol *name;
    short path;
};

// One class: its prototypes and its folder.
struct t_protoclass {
    t_linklist *list;
    short path;
};

t_class *s_recclass = nullptr;
t_object *s_catchall = nullptr;
// The prototype file types: the patcher types.
t_fourcc s_types[8];
short s_ntypes = 0;
// "object-prototypes" and the table, both absent without the folder.
short s_folder = 0;
t_hashtab *s_table = nullptr;
// The templates folder (looked for once) and the table of the latest fill.
bool s_templates_looked = false;
bool s_templates_watched = false;
short s_templates = 0;
t_hashtab *s_templates_items = nullptr;

bool is_dictionary_file(const t_symbol *filename) { return strstr(filename->s_name, kDictionarySuffix) != nullptr; }

// The catch-all: every message it gets is swallowed.
void *catchall_anything(t_object *, t_symbol *, t_atom_long, t_atom *) { return nullptr; }

void make_classes() {
    t_class *rec = class_new("protorec", nullptr, nullptr, sizeof(t_protorec), nullptr, 0);
    if (rec) class_register(gensym("nobox"), rec);
    s_recclass = rec;
    t_class *xxx = class_new("protoxxx", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    if (!xxx) return;
    class_addmethod(xxx, as_method(catchall_anything), "anything", A_GIMME, 0);
    class_register(gensym("nobox"), xxx);
    s_catchall = static_cast<t_object *>(object_alloc(xxx));
    if (s_catchall) gensym("#XXX")->s_thing = s_catchall;
}

// ---- Records. ----

t_protoclass *find_class(t_symbol *classname) {
    t_object *v = nullptr;
    if (!s_table || !classname || hashtab_lookup(s_table, classname, &v)) return nullptr;
    return reinterpret_cast<t_protoclass *>(v);
}

t_protoclass *make_class(t_symbol *classname, short path) {
    auto *c = static_cast<t_protoclass *>(sysmem_newptrclear(sizeof(t_protoclass)));
    if (!c) return nullptr;
    c->list = linklist_new();
    if (!c->list) {
        sysmem_freeptr(c);
        return nullptr;
    }
    c->path = path;
    hashtab_store(s_table, classname, reinterpret_cast<t_object *>(c));
    return c;
}

void *free_class_entry(t_hashtab_entry *e, void *) {
    auto *c = reinterpret_cast<t_protoclass *>(e->value);
    if (c) {
        object_free(c->list);
        sysmem_freeptr(c);
    }
    return nullptr;
}

void free_table() {
    if (!s_table) return;
    hashtab_funall(s_table, as_method(free_class_entry), nullptr);
    object_free(s_table);
    s_table = nullptr;
}

t_atom_long rec_named(void *item, void *name) { return static_cast<t_protorec *>(item)->name == name; }

t_protorec *find_rec(const t_protoclass *c, t_symbol *name) {
    void *found = nullptr;
    if (!c || !name || linklist_findfirst(c->list, &found, rec_named, name) < 0) return nullptr;
    return static_cast<t_protorec *>(found);
}

// The first prototype of that name in any class, in table order.
t_protorec *find_rec_anyclass(t_symbol *name) {
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (!s_table || hashtab_getkeys(s_table, &n, &keys)) return nullptr;
    t_protorec *r = nullptr;
    for (t_atom_long i = 0; i < n && !r; i++) r = find_rec(find_class(keys[i]), name);
    if (keys) sysmem_freeptr(keys);
    return r;
}

t_protorec *lookup(t_symbol *classname, t_symbol *name) {
    return classname ? find_rec(find_class(classname), name) : find_rec_anyclass(name);
}

// ---- Scanning. ----

// Whether a class folder's file is a prototype.  The listing types a file
// by its suffix; an older message file has no suffix, and its type comes
// from its contents.
bool is_prototype_file(const char *name, short path, t_fourcc type) {
    if (!type) {
        t_fourcc suffixtype = 0;
        if (fileformat_type(name, &suffixtype)) return false;
        if (!fileformat_sniff(name, path, &type, s_types, s_ntypes)) return false;
    }
    return typelist_included(type, s_types, s_ntypes) != 0;
}

// Adds a file to the class: a new prototype name is appended; a
// ".zamproto" file takes over a prototype of the same name held by an older
// file; anything else is dropped.
void add_file(t_protoclass *c, const char *filename, short path) {
    char name[PATH_CHAR_MAX];
    strncpy_zero(name, filename, sizeof name);
    fileformat_stripsuffix(name, s_types, s_ntypes);
    t_symbol *file = gensym(filename);
    if (t_protorec *have = find_rec(c, gensym(name))) {
        if (is_dictionary_file(file) && !is_dictionary_file(have->filename)) have->filename = file;
        return;
    }
    auto *r = static_cast<t_protorec *>(object_alloc(s_recclass));
    if (!r) return;
    r->filename = file;
    r->name = gensym(name);
    r->path = path;
    if (linklist_append(c->list, r) < 0) object_free(r);
}

void scan_class(t_symbol *classname, short path) {
    t_protoclass *c = find_class(classname);
    if (c) {
        linklist_clear(c->list);
        c->path = path;
    } else if (!(c = make_class(classname, path))) {
        return;
    }
    t_folderstate *folder = path_openfolder(path);
    if (!folder) return;
    t_uint32 type = 0;
    char name[PATH_CHAR_MAX];
    while (path_foldernextfile(folder, &type, name, 0))
        if (is_prototype_file(name, path, type)) add_file(c, name, path);
    path_closefolder(folder);
}

} // namespace

namespace zamproto {

void scan_prototypes() {
    short folder = 0;
    if (path_sysnameinpath(kPrototypeFolder, &folder) != 0 || !folder) return;
    t_hashtab *table = hashtab_new(0);
    if (!table) return;
    free_table();
    hashtab_flags(table, ZAM_ITEM_DATA);
    s_table = table;
    s_folder = folder;
    if (t_folderstate *state = path_openfolder(folder)) {
        t_uint32 type = 0;
        char name[PATH_CHAR_MAX];
        short sub = 0;
        while (path_foldernextfile(state, &type, name, PATH_FOLDER_PACKAGES_AS_FOLDERS))
            if (type == PATH_TYPE_FOLDER && path_getpath(folder, name, &sub) == 0) scan_class(gensym(name), sub);
        path_closefolder(state);
    }
    zamsearch::searchlist_keepoff(folder);
}

t_hashtab *templates_table() { return s_templates_items; }

} // namespace zamproto

extern "C" {

// ---- Start-up and scanning. ----

void prototype_init5(void) {
    static bool s_done = false;
    if (s_done) return;
    s_done = true;
    make_classes();
    typelist_make(s_types, TYPELIST_PATCHERS, &s_ntypes);
    zamproto::scan_prototypes();
}

void prototype_updatelist(t_symbol *classname) {
    if (short path = prototype_getpath(classname, 1)) scan_class(classname, path);
}

short prototype_getpath(t_symbol *classname, t_atom_long create) {
    if (!s_table || !classname) return 0;
    if (t_protoclass *c = find_class(classname)) return c->path;
    if (!create) return 0;
    short made = 0;
    if (path_createfolder(s_folder, classname->s_name, &made) != 0 || !made) return 0;
    return make_class(classname, made) ? made : 0;
}

// ---- Lookups. ----

t_atom_long prototype_count(t_symbol *classname) {
    t_protoclass *c = find_class(classname);
    return c ? linklist_getsize(c->list) : 0;
}

t_zam_err prototype_getlist(t_symbol *classname, short *path, t_atom_long *argc, t_atom **argv) {
    if (argc) *argc = 0;
    if (argv) *argv = nullptr;
    t_protoclass *c = find_class(classname);
    const t_atom_long n = c ? linklist_getsize(c->list) : 0;
    if (!n || !argc || !argv) return -1;
    auto *names = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_int>(n * sizeof(t_atom))));
    if (!names) return -1;
    t_atom_long i = 0;
    for (void *p = linklist_getindex(c->list, 0); p && i < n; linklist_next(c->list, p, &p))
        atom_setsym(names + i++, static_cast<t_protorec *>(p)->name);
    if (path) *path = c->path;
    *argc = i;
    *argv = names;
    return 0;
}

t_atom_long prototype_contains(t_symbol *classname, t_symbol *name) {
    return find_rec(find_class(classname), name) ? 1 : 0;
}

t_zam_err prototype_getdictionary(t_symbol *classname, t_symbol *name, t_dictionary **d) {
    if (!d) return -1;
    *d = nullptr;
    t_protorec *r = lookup(classname, name);
    if (!r || !is_dictionary_file(r->filename)) return -1;
    t_dictionary *read = nullptr;
    t_zam_err err = dictionary_read(r->filename->s_name, r->path, &read);
    if (err || !read) {
        if (read) object_free(read);
        return err ? err : -1;
    }
    *d = read;
    return 0;
}

t_zam_err prototype_getbinbuf(t_symbol *classname, t_symbol *name, void **binbuf) {
    if (!binbuf) return -1;
    *binbuf = nullptr;
    t_protorec *r = find_rec(find_class(classname), name);
    if (!r) return -1;
    void *b = binbuf_new();
    if (!b) return -1;
    t_atom_long err = binbuf_read(b, r->filename->s_name, r->path, 0);
    if (err) {
        freeobject(static_cast<t_object *>(b));
        return err;
    }
    *binbuf = b;
    return 0;
}

t_zam_err prototype_pathlookup(t_symbol *classname, t_symbol *name, char *filename, short *path) {
    t_protoclass *c = find_class(classname);
    if (!c) return -1;
    if (!name) {
        if (path) *path = c->path;
        return 0;
    }
    t_protorec *r = find_rec(c, name);
    if (!r) return -1;
    if (filename) strncpy_zero(filename, r->filename->s_name, PATH_CHAR_MAX);
    if (path) *path = r->path;
    return 0;
}

// ---- Menus. ----

// The menu and command records behind the objects the callers pass.
static t_jmenu *as_menu(t_object *o) { return reinterpret_cast<t_jmenu *>(o); }
static t_jcommand *as_command(t_object *o) { return reinterpret_cast<t_jcommand *>(o); }

static t_atom_long enumerate_name(t_atom_long index, void *data, char *text, t_object **object) {
    auto *r = static_cast<t_protorec *>(linklist_getindex(static_cast<t_protoclass *>(data)->list, index));
    if (!r) return 0;
    strncpy_zero(text, r->name->s_name, JMENU_ENUMTEXT_SIZE);
    if (object) *object = nullptr;
    return 1;
}

t_zam_err prototype_enumerate(t_symbol *classname, t_object *menu, t_object *command) {
    t_protoclass *c = find_class(classname);
    if (!c) return -1;
    return jmenu_enumerate_data(as_menu(menu), as_command(command), nullptr, enumerate_name, c, nullptr);
}

void patcher_listprototypes(t_object *patcher, t_object *menu, t_object *command) {
    t_object *selected = patcher ? patcher_firstselectedobject(patcher) : nullptr;
    if (!selected) {
        jmenu_clearenums(as_menu(menu), as_command(command));
        return;
    }
    t_symbol *classname = object_classname(selected);
    jcommand_setenumarg(as_command(command), classname);
    prototype_enumerate(classname, menu, command);
}

void templates_enumerate(t_object *menu, t_object *command) {
    if (!s_templates_looked) {
        s_templates_looked = true;
        short folder = 0;
        if (path_sysnameinpath(kTemplateFolder, &folder) == 0) s_templates = folder;
    }
    if (!s_templates) return;
    t_hashtab *items = hashtab_new(0);
    if (!items) return;
    if (s_templates_items) object_free(s_templates_items);
    s_templates_items = items;
    // Subfolders as submenus, suffixes removed; patcher files only.
    jmenu_enumerate_path(as_menu(menu), as_command(command), s_templates,
                         JMENU_ENUMPATH_SUBFOLDERS | JMENU_ENUMPATH_STRIPSUFFIX, nullptr, TYPELIST_PATCHERS, items);
    if (!s_templates_watched) {
        s_templates_watched = true;
        jcommand_watchpath(as_command(command), s_templates, 0);
    }
}

t_zam_err templates_fromcmd(t_object *command) {
    if (!s_templates_items) return -1;
    t_fourcc type = 0;
    char name[PATH_CHAR_MAX];
    short path = 0;
    return jmenu_enumerate_getfile(s_templates_items, jcommand_getid(as_command(command)), &type, name, &path,
                                   nullptr);
}

// ---- Entries kept for older callers. ----

void prototype_init(void) {}
void prototype_setmenu(void) {}
void patcher_protomenu(t_object *) {}
void prototype_menuitem(t_object *, t_atom_long) {}
void prototype_apply(t_object *, t_symbol *) {}
t_atom_long prototype_menulookup(t_symbol *, t_atom_long) { return 0; }
t_atom_long templates_load(t_atom_long) { return 0; }
void patcher_prototype(t_object *) { bug("patcher_prototype: need to do"); }

} // extern "C"
