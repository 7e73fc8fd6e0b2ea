// The dependencies window: a locked patcher window holding one table box
// "dpviewer", owned by a controller "dependencies" that keeps the shown
// rows (the dependencies that pass the filter, in list order) and answers
// the window's menu commands.  The controller lives in the owner patcher's
// obex table under "dependencies_editor"; the window's rectangle and the
// two filter flags are kept there under "dependencies_editor_prefs" when it
// closes.  Main thread.
#include "jpatcherlib/dependencies/dependencies_internal.h"
#include "jpatcherlib/dependencies/tablewindow_internal.h"

#include "zam/zam.h"
#include "zam/zam_dependencieswindow.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_filestate.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatcher_tree.h"
#include "zam/zam_windowlist.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zam_depwin {

// Turns a patcher's dependency list into table rows and carries edits made in the table back to
// the patcher. dependencies_update is the hub: it fetches the list again, filters it into the rows
// vector and fits the table's row ids to the new count. Cell callbacks and commands go from an id
// through row_at to a Row; those that edit dependencies act through the owner's patcher controller
// and then run the update. That rebuild empties the vector, so a Row pointer must not be used
// after it. The controller ends when its window or its owner is freed.
struct Row {
    t_dependency *dep;
    t_atom_long index;
};

// controller is null until make_window sets it and again after ctl_free; row_at accepts a null
// controller and then yields no row.
struct t_dpviewer : t_tableviewer {
    t_dependencies *controller;
};

// rows is created and deleted by this object; owner and list are borrowed, and list is fetched
// afresh by each update. rowcount is what the table was last told, so it differs from rows->size()
// while dependencies_update is at work.
struct t_dependencies {
    t_object ob;
    t_object *window;
    t_dpviewer *viewer;
    t_object *owner;
    std::vector<Row> *rows;
    t_dependencylist *list;
    t_atom_long rowcount;
    char showobjects;
    char showfoldercontents;
};

namespace {

t_symbol *S(const char *s) { return gensym(s); }

constexpr t_fourcc kFold = ZAM_FOURCC('f', 'o', 'l', 'd');
constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kILaX = ZAM_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kILaF = ZAM_FOURCC('i', 'L', 'a', 'F');
// Bits of a dependency's flags, tested with &. Where both are set, kExplicit decides in the filter
// because it is tested first.
constexpr t_atom_long kExplicit = 1;
constexpr t_atom_long kFromOnlyFolder = 2;

// The window's last state, kept by the owner.
struct t_depprefs {
    t_object ob;
    double rect[4];
    char showobjects;
    char showfoldercontents;
};

t_class *s_viewer_class = nullptr;
t_class *s_controller_class = nullptr;
t_class *s_prefs_class = nullptr;

const double kDefaultRect[4] = {200, 100, 585, 380};

t_object *O(void *p) { return static_cast<t_object *>(p); }

bool valid(t_object *x) {
    // Null gives false before the header is read. owner_view and cmd_undo use this to turn away an
    // owner whose magic number does not match.
    return x && static_cast<t_ptr_uint>(x->o_magic) == static_cast<t_ptr_uint>(ZAM_MAGIC);
}

void copy_out(const std::string &text, char *buf, t_atom_long size) { tablewindow_copytext(text, buf, size); }

// A text with the first ".zampat" and all after it cut away.
std::string without_patcher_suffix(const char *s) {
    std::string t = s ? s : "";
    // The first match counts: "bass.zampat" and "bass.zampat copy" both become "bass". A null
    // string has already become an empty one.
    const size_t at = t.find(".zampat");
    if (at != std::string::npos) t.erase(at);
    return t;
}

// ---- The filter and the rows. ----

bool shown(const t_dependencies *x, t_dependency *d) {
    // With both switches on nothing is hidden, so the flags need not be read. Explicit entries
    // pass next, before either switch can reject them.
    if (x->showobjects && x->showfoldercontents) return true;
    const t_atom_long flags = dependency_getflags(d);
    if (flags & kExplicit) return true;
    // With both switches off, flags 2 is rejected here, while flags 3 has already passed as
    // explicit. Flags 0 goes on to the type test, where an iLaX entry is rejected and a JSON one
    // stays.
    if (!x->showfoldercontents && (flags & kFromOnlyFolder)) return false;
    const t_fourcc type = dependency_gettype(d);
    if (!x->showobjects && (type == kILaF || type == kILaX)) return false;
    return true;
}

Row *row_at(t_dependencies *x, void *row) {
    // Ids run from 1 to the number of rows, so id 1 is element 0. A null row becomes 0 and fails
    // the range test, as does an id left over from a longer list. The pointer returned leads into
    // the vector and lasts until the next update.
    const auto r = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(row));
    if (!x || !x->rows || r < 1 || r > static_cast<t_atom_long>(x->rows->size())) return nullptr;
    return &(*x->rows)[static_cast<size_t>(r - 1)];
}

void *row_ref(t_atom_long id) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(id)); }

// The dependency of the first selected row, as shown.
Row *first_selected(t_dependencies *x) {
    void *row = x && x->viewer ? tablewindow_firstselected(x->viewer->dv) : nullptr;
    return row ? row_at(x, row) : nullptr;
}

} // namespace

void dependencies_update(t_dependencies *x) {
    if (!x) return;
    // Fetched again rather than reused, because an edit may have replaced the list. Without an
    // owner the table ends up empty.
    x->list = x->owner ? reinterpret_cast<t_dependencylist *>(jpatcher_getdependencylist(x->owner)) : nullptr;
    x->rows->clear();
    const t_atom_long n = x->list ? dependencylist_getsize(x->list) : 0;
    for (t_atom_long i = 0; i < n; i++) {
        t_dependency *d = dependencylist_getindex(x->list, i);
        // The index is the place in the whole list, not among the rows: if entries 0 and 3 pass
        // the filter, row 2 holds index 3. viewer_name_setvalue relies on it to find out whether a
        // row still matches the list.
        if (d && shown(x, d)) x->rows->push_back(Row{d, i});
    }
    const auto count = static_cast<t_atom_long>(x->rows->size());
    t_jdataview *dv = x->viewer ? x->viewer->dv : nullptr;
    // The rows vector is complete by now, so a cell that the table asks for during these calls
    // reads the new contents.
    if (dv) {
        if (count > x->rowcount) {
            // Ids are positions, so only the tail is added or deleted: from 5 rows to 7 adds ids 6
            // and 7, and from 5 to 3 deletes 5 and then 4, whichever dependencies came or went.
            for (t_atom_long id = x->rowcount + 1; id <= count; id++) {
                jdataview_addrow(dv, row_ref(id));
                jdataview_showrow(dv, row_ref(id));
            }
        } else if (count < x->rowcount) {
            for (t_atom_long id = x->rowcount; id > count; id--) jdataview_deleterow(dv, row_ref(id));
        } else {
            // An equal count can hide a change, for instance one entry removed and another added,
            // so the cells are drawn again.
            jdataview_redrawrow(dv, nullptr);
        }
        jdataview_resort(dv);
    }
    // The old count is needed up to here. It is also set when there is no table, so it keeps
    // matching the vector.
    x->rowcount = count;
}

namespace {

// ---- Cells. ----

std::string type_text(t_dependency *d) {
    const short path = dependency_getpath(d);
    // A path of 0 has no file to ask about, so the stored type alone decides the text.
    if (!path) return dependency_gettype(d) == kFold ? "folder" : "missing";
    t_symbol *kind = nullptr;
    t_symbol *name = dependency_getname(d);
    // A failed lookup, a null kind and a kind without text all end as "unknown".
    if (filekind_getname(name ? name->s_name : "", path, &kind) != 0 || !kind || !kind->s_name[0]) return "unknown";
    if (kind == S("object")) {
        // An object counts as third-party unless this property is exactly "yes"; a missing
        // property therefore gives "object (third-party)".
        t_symbol *v = classfilename_getproperty(name, S("v19factoryexternal"));
        return v == S("yes") ? "object" : "object (third-party)";
    }
    return kind->s_name;
}

std::string sources_text(t_dependency *d) {
    const t_atom_long n = dependency_getnumsources(d);
    if (n <= 0) return "";
    std::vector<t_atom> av(static_cast<size_t>(n));
    for (t_atom_long i = 0; i < n; i++) {
        t_symbol *s = dependency_getsource(d, i);
        // A null source still takes its place, as an empty symbol, so the number of atoms stays n.
        atom_setsym(&av[static_cast<size_t>(i)], gensym(without_patcher_suffix(s ? s->s_name : "").c_str()));
    }
    t_atom_long size = 0;
    char *text = nullptr;
    std::string out;
    // The size of 0 and the null pointer leave the allocation to atom_gettext. The text is copied
    // into out because the buffer has to be freed here, which also happens if an error comes back
    // with a buffer.
    if (atom_gettext(n, av.data(), &size, &text, 8) == ZAM_ERR_NONE && text) out = text;
    if (text) sysmem_freeptr(text);
    return out;
}

void *viewer_getcelltext(t_dpviewer *v, t_symbol *col, void *row, char *text, t_atom_long size) {
    Row *r = row_at(v->controller, row);
    if (!r) return nullptr;
    if (col == S("name")) {
        t_symbol *n = dependency_getname(r->dep);
        copy_out(n ? n->s_name : "", text, size);
    } else if (col == S("type")) {
        copy_out(type_text(r->dep), text, size);
    } else if (col == S("sources")) {
        copy_out(sources_text(r->dep), text, size);
    }
    return nullptr;
}

void *viewer_name_rowcomponent(t_dpviewer *v, t_symbol *, void *row, t_atom_long *kind, t_atom_long *options) {
    Row *r = row_at(v->controller, row);
    // Only explicit entries can be renamed. viewer_name_setvalue tests the same flag again, so the
    // two must stay in step.
    const bool editable = r && (dependency_getflags(r->dep) & kExplicit);
    if (kind) *kind = editable ? 2 : 0;
    if (options) *options = editable ? 25 : 0;
    return nullptr;
}

void *viewer_getcellfiletypes(t_dpviewer *v, t_symbol *col, void *row, t_atom_long *count, t_atom_long **types,
                              char *alloc) {
    if (count) *count = 0;
    Row *r = row_at(v->controller, row);
    // Only the name cell of an explicit folder gets a list of file types; otherwise the count
    // stays 0 and types is not written.
    if (!r || col != S("name") || !(dependency_getflags(r->dep) & kExplicit) || dependency_gettype(r->dep) != kFold)
        return nullptr;
    auto *t = static_cast<t_atom_long *>(sysmem_newptr(sizeof(t_atom_long)));
    if (!t) return nullptr;
    t[0] = kFold;
    if (count) *count = 1;
    // The array is handed to the caller, or freed at once when the caller gave nowhere to put it.
    if (types) *types = t;
    else sysmem_freeptr(t);
    if (alloc) *alloc = 1;
    return nullptr;
}

} // namespace

// The stored form of a new name: its last component when that is found on
// its own (a folder in the search path, a file by its type), else the
// whole name.
std::string dependencies_storedname(const char *name, t_fourcc type) {
    std::string full = name ? name : "";
    const size_t cut = full.find_last_of(":/\\");
    // A name without a separator is returned as it is, with no lookup. "disk:/media/kick.wav" goes
    // on with "kick.wav", which is returned if the search finds it; otherwise the whole name is.
    if (cut == std::string::npos) return full;
    std::string last = full.substr(cut + 1);
    // A name that ends in a separator has no last part. The length test also ensures that the copy
    // into buf below is not cut short.
    if (last.empty() || last.size() >= PATH_CHAR_MAX) return full;
    if (type == kFold) {
        short found = 0;
        return nameinpath(last.c_str(), &found) == 0 ? last : full;
    }
    char buf[PATH_CHAR_MAX];
    std::snprintf(buf, sizeof buf, "%s", last.c_str());
    short path = 0;
    t_fourcc outtype = 0;
    // A type of 0 means the type is not known, so the search runs without a list of types.
    const short err = type ? locatefile_extended(buf, &path, &outtype, &type, 1)
                           : locatefile_extended(buf, &path, &outtype, nullptr, 0);
    return err == 0 ? last : full;
}

namespace {

void *viewer_name_setvalue(t_dpviewer *v, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    t_dependencies *x = v->controller;
    Row *r = row_at(x, row);
    // The dependency must be explicit and the value a symbol; otherwise the edit is dropped and
    // nothing is redrawn.
    if (!r || !(dependency_getflags(r->dep) & kExplicit) || argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return nullptr;
    t_symbol *newname = atom_getsym(argv);
    if (!newname) return nullptr;
    // The old name and type are read before the change, because they are the key by which the
    // owner finds the entry.
    t_symbol *oldname = dependency_getname(r->dep);
    const t_fourcc oldtype = dependency_gettype(r->dep);
    t_fourcc newtype = 0;
    // A folder stays a folder. For a file the type follows the new name and falls back to 0 when
    // the name tells nothing.
    if (oldtype == kFold) newtype = kFold;
    else if (fileformat_type(newname->s_name, &newtype) != 0) newtype = 0;
    const std::string stored = dependencies_storedname(newname->s_name, newtype);
    if (x->owner) {
        // The owner is asked for its own index, since row numbers count the filtered rows. A
        // negative result means it has no such entry, and nothing is set.
        const t_atom_long i = jpatcher_getdependencyindex(x->owner, oldname, oldtype);
        if (i >= 0) jpatchercontroller_setdependencyat(jpatcher_get_controller(x->owner), i, gensym(stored.c_str()),
                                                       newtype);
    }
    // The list may have been rebuilt by the change: the row is looked up again.
    if ((r = row_at(x, row)) != nullptr && r->dep == dependencylist_getindex(x->list, r->index))
        object_attr_setsym(r->dep, S("name"), newname);
    // Rebuilds the rows, so r must not be used after this line.
    dependencies_update(x);
    return nullptr;
}

// The patcher a sources cell stands for (loaded says whether it was loaded
// for this), or null.
t_object *source_patcher(t_dependencies *x, t_dependency *d, const std::vector<t_symbol *> &sources, size_t choice,
                         bool &loaded) {
    loaded = false;
    // choice counts from 1, so 0 must not reach this function; open_sources returns before that.
    t_symbol *src = sources[choice - 1];
    if (choice == 1 && src == S("")) return x->owner;
    if (x->owner && src == object_attr_getsym(x->owner, S("name"))) return x->owner;
    // Patchers already open are tried before anything is loaded, which avoids a second copy and
    // leaves loaded false.
    if (t_object *p = jpatcher_windowalreadyopen(src->s_name, 0)) return p;
    // For these dependencies the owner's subpatchers are not searched: the source is loaded by
    // name at once.
    if (dependency_getflags(d) & (kExplicit | kFromOnlyFolder)) {
        loaded = true;
        return static_cast<t_object *>(stringload_unique(src->s_name, 1));
    }
    if (x->owner)
        if (t_object *p = jpatcher_findnamedsubpatcher(x->owner, src, nullptr)) return p;
    // Set before the load is known to work, so the caller has to test the pointer first.
    loaded = true;
    return static_cast<t_object *>(stringload_unique(src->s_name, 1));
}

size_t choose_source(const std::vector<t_symbol *> &sources) {
    if (sources.empty()) return 0;
    // One source needs no question, so no menu is shown.
    if (sources.size() == 1) return 1;
    t_jpopupmenu *menu = jpopupmenu_create();
    if (!menu) return 0;
    t_symbol *font = preferences_getsym("system_fontname");
    // Falls back to Arial when the preference is missing or has no text.
    t_jfont *f = jfont_create(font && font->s_name[0] ? font->s_name : "Arial", 0, 0, 11.5);
    if (f) {
        jpopupmenu_setfont(menu, f);
        jfont_destroy(f);
    }
    // Item ids are index + 1, which keeps 0 free to mean that nothing was chosen: the second of
    // three sources has id 2.
    for (size_t i = 0; i < sources.size(); i++)
        jpopupmenu_additem(menu, static_cast<t_atom_long>(i + 1), without_patcher_suffix(sources[i]->s_name).c_str(),
                           nullptr, 0, 0, nullptr);
    t_atom_long mx = 0, my = 0;
    jmouse_getposition_global(&mx, &my);
    t_pt at{static_cast<double>(mx), static_cast<double>(my)};
    const t_atom_long chosen = jpopupmenu_popup(menu, at, 0);
    jpopupmenu_destroy(menu);
    // Any result outside 1 to the number of sources becomes 0, so the caller can use the choice as
    // an index without another test.
    return chosen >= 1 && chosen <= static_cast<t_atom_long>(sources.size()) ? static_cast<size_t>(chosen) : 0;
}

void add_recent(t_object *p) {
    t_symbol *fn = object_attr_getsym(p, S("filename"));
    t_symbol *full = jpatcher_get_filepath(p);
    // Without both a file name and a full path there is no file to list, so the patcher is passed
    // over.
    if (!fn || !fn->s_name[0] || !full || !full->s_name[0]) return;
    char name[PATH_CHAR_MAX];
    short path = 0;
    if (path_frompathname(full->s_name, &path, name) != 0) return;
    // Stays 0 if the suffix is not recognised; the entry is added all the same.
    t_fourcc type = 0;
    fileformat_type(fn->s_name, &type);
    recent_add(fn->s_name, path, type, 0);
}

void open_sources(t_dependencies *x, t_dependency *d) {
    std::vector<t_symbol *> sources;
    const t_atom_long n = dependency_getnumsources(d);
    // Null sources are left out, so the choice below counts in this vector and not in the
    // dependency's own list.
    for (t_atom_long i = 0; i < n; i++)
        if (t_symbol *s = dependency_getsource(d, i)) sources.push_back(s);
    const size_t choice = choose_source(sources);
    if (!choice) return;
    // The dependency's name, read before anything is loaded.
    t_symbol *name = dependency_getname(d);
    const t_fourcc type = dependency_gettype(d);
    bool loaded = false;
    t_object *p = source_patcher(x, d, sources, choice, loaded);
    if (!p) return;
    object_method(p, S("vis"));
    // Only a patcher loaded for this request joins the recent files; one that was already open
    // does not.
    if (loaded) add_recent(p);
    // The window has been shown by now; a patcher marked noedit just gets no search.
    if (object_attr_getchar(p, S("noedit"))) return;
    t_object *view = jpatcher_get_firstview(p);
    if (!view || !name) return;
    char find[PATH_CHAR_MAX];
    // The suffix is stripped in place, so this works on a copy: a symbol's text is shared by all
    // who use that name.
    std::snprintf(find, sizeof find, "%s", name->s_name);
    fileformat_stripsuffix(find, &type, 1);
    t_atom a;
    atom_setsym(&a, gensym(find));
    // Runs the search in the patcher's first view, with the stripped name as a single symbol.
    object_method_typed(view, S("executefind"), 1, &a, nullptr);
}

void open_dependency(t_dependency *d) {
    t_symbol *name = dependency_getname(d);
    if (!name) return;
    const t_fourcc type = dependency_gettype(d);
    // A JSON dependency is opened directly and needs a path; with a path of 0 nothing happens.
    // Other types go to a file browser that searches for the name.
    if (type == kJSON) {
        const short path = dependency_getpath(d);
        if (!path) return;
        t_object *p = jpatcher_windowalreadyopen(name->s_name, path);
        if (!p) p = static_cast<t_object *>(fileload_unique(name->s_name, path, type, 1));
        if (!p) return;
        object_method(p, S("vis"));
        recent_add(name->s_name, path, type, 0);
        return;
    }
    std::string item = name->s_name;
    if (type == kILaX || type == kILaF) {
        // The last dot decides: "comb.filter.ext" becomes "comb.filter". Other types keep their
        // full name in the query.
        const size_t dot = item.rfind('.');
        if (dot != std::string::npos) item.erase(dot);
    }
    // The application object is bound to the symbol "zam"; while nothing is bound there, the
    // request is dropped.
    t_object *zam = S("zam")->s_thing;
    if (!zam) return;
    // The name goes into the query as one symbol: nothing of it is parsed.
    const std::string query = "ezquery name is " + item;
    t_atom av[2];
    atom_setsym(av, S("@default_query"));
    atom_setsym(av + 1, gensym(query.c_str()));
    object_method_typed(zam, S("newfilebrowser"), 2, av, nullptr);
}

void *viewer_doubleclick(t_dpviewer *v, t_symbol *col, void *row) {
    t_dependencies *x = v->controller;
    Row *r = row_at(x, row);
    if (!r) return nullptr;
    // The sources column leads to the patchers that use the dependency; a double click in another
    // column opens the dependency itself.
    if (col == S("sources")) open_sources(x, r->dep);
    else open_dependency(r->dep);
    return nullptr;
}

// ---- The viewer box. ----

t_jcolumn *add_column(t_jdataview *dv, const char *name, const char *label, t_atom_long width, t_atom_long lo,
                      t_atom_long hi) {
    t_jcolumn *col = tableviewer_addcolumn(dv, name, label, width, lo, hi);
    if (col) jcolumn_sethideable(col, 1);
    return col;
}

void *viewer_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_dpviewer *>(tableviewer_new(s_viewer_class, argc, argv));
    if (!x) return nullptr;
    // The box is built before the controller knows it; make_window fills this in later.
    x->controller = nullptr;
    if (t_jdataview *dv = x->dv) {
        if (t_jcolumn *c = add_column(dv, "name", "Name", 250, 35, 450)) {
            // Both names must match the messages registered in viewer_initclass, or edits in the
            // name column would not reach their handlers.
            jcolumn_setrowcomponentmsg(c, S("name_rowcomponent"));
            jcolumn_setvaluemsg(c, S("name_setvalue"), nullptr, nullptr);
        }
        add_column(dv, "type", "Type", 120, 35, 250);
        add_column(dv, "sources", "Sources", 120, 35, 250);
    }
    // Called last, once the columns are in place.
    tableviewer_ready(x);
    return x;
}

void viewer_initclass() {
    if (s_viewer_class) return;
    t_class *c = tableviewer_newclass("dpviewer", as_method(viewer_new), as_method(tableviewer_free),
                                      sizeof(t_dpviewer));
    if (!c) return;
    class_addmethod(c, as_method(viewer_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellfiletypes), "getcellfiletypes", A_CANT, 0);
    class_addmethod(c, as_method(viewer_name_rowcomponent), "name_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_name_setvalue), "name_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_doubleclick), "doubleclick", A_CANT, 0);
    // Stays null after a failed registration, so the next call tries again.
    if (tableviewer_register(c)) s_viewer_class = c;
}

// ---- The controller. ----

void *enable_selected(t_dependencies *x, t_symbol *) {
    return reinterpret_cast<void *>(first_selected(x) ? 1 : 0);
}

void *enable_remove(t_dependencies *x, t_symbol *) {
    Row *r = first_selected(x);
    // The same condition as in cmd_remove, so the menu item is enabled just when the command would
    // act on the selected row.
    return reinterpret_cast<void *>(r && (dependency_getflags(r->dep) & kExplicit) ? 1 : 0);
}

void *enable_showobjects(t_dependencies *x, t_symbol *s) {
    // The menu asks this when it needs the item's state, so the check mark is set here as a side
    // effect; the item itself is enabled in either state.
    jmenu_command_setstate(s, x->showobjects ? 1 : 0);
    return reinterpret_cast<void *>(1);
}

void *enable_showfoldercontents(t_dependencies *x, t_symbol *s) {
    jmenu_command_setstate(s, x->showfoldercontents ? 1 : 0);
    return reinterpret_cast<void *>(1);
}

t_object *owner_view(t_dependencies *x) {
    // The magic number is checked before the owner is asked for a view.
    return x->owner && valid(x->owner) ? jpatcher_get_firstview(x->owner) : nullptr;
}

void *enable_undo(t_dependencies *x, t_symbol *s) {
    t_object *v = owner_view(x);
    // Serves "undo" and "redo" alike: s carries the command's name, and the owner's view decides.
    return reinterpret_cast<void *>(v && object_commandenabled(v, s) ? 1 : 0);
}

void handled(t_atom *rv) { tablecontroller_handled(rv); }

void add_explicit(t_dependencies *x, const char *stem, t_fourcc type) {
    if (!x->owner) return;
    char name[64];
    // Makes a placeholder name for the user to edit: with 4 dependencies in the owner, a new file
    // is called "Dependency_5" and a new folder "Folder_5".
    std::snprintf(name, sizeof name, "%s_%ld", stem, static_cast<long>(jpatcher_getnumdependencies(x->owner) + 1));
    jpatchercontroller_adddependency(jpatcher_get_controller(x->owner), gensym(name), type);
}

t_zam_err cmd_addfile(t_dependencies *x, t_symbol *, long, t_atom *, t_atom *rv) {
    add_explicit(x, "Dependency", 0);
    dependencies_update(x);
    handled(rv);
    return ZAM_ERR_NONE;
}

t_zam_err cmd_addfolder(t_dependencies *x, t_symbol *, long, t_atom *, t_atom *rv) {
    add_explicit(x, "Folder", kFold);
    dependencies_update(x);
    handled(rv);
    return ZAM_ERR_NONE;
}

t_zam_err cmd_remove(t_dependencies *x, t_symbol *, long, t_atom *, t_atom *rv) {
    // Set before the early return, so the command counts as handled even when there is nothing to
    // remove.
    handled(rv);
    Row *r = first_selected(x);
    if (!r || !(dependency_getflags(r->dep) & kExplicit) || !x->owner) return ZAM_ERR_NONE;
    // The filtered table can number its rows differently from the owner, so the index is looked up
    // by name and type. A negative one removes nothing.
    const t_atom_long i = jpatcher_getdependencyindex(x->owner, dependency_getname(r->dep), dependency_gettype(r->dep));
    if (i >= 0) jpatchercontroller_removedependencyat(jpatcher_get_controller(x->owner), i);
    // Run even if nothing was removed, which brings the table back in line with the owner. r is
    // invalid from here on.
    dependencies_update(x);
    return ZAM_ERR_NONE;
}

t_zam_err cmd_update(t_dependencies *x, t_symbol *, long, t_atom *, t_atom *rv) {
    dependencies_update(x);
    handled(rv);
    return ZAM_ERR_NONE;
}

t_zam_err cmd_reveal(t_dependencies *x, t_symbol *, long, t_atom *, t_atom *rv) {
    handled(rv);
    Row *r = first_selected(x);
    if (!r) return ZAM_ERR_NONE;
    dependencies_reveal(dependency_getpath(r->dep), dependency_getname(r->dep));
    return ZAM_ERR_NONE;
}

t_zam_err cmd_showobjects(t_dependencies *x, t_symbol *, long, t_atom *, t_atom *rv) {
    // The flag takes effect through the update that follows, and store_prefs saves it when the
    // window closes.
    x->showobjects = x->showobjects ? 0 : 1;
    dependencies_update(x);
    handled(rv);
    return ZAM_ERR_NONE;
}

t_zam_err cmd_showfoldercontents(t_dependencies *x, t_symbol *, long, t_atom *, t_atom *rv) {
    x->showfoldercontents = x->showfoldercontents ? 0 : 1;
    dependencies_update(x);
    handled(rv);
    return ZAM_ERR_NONE;
}

t_zam_err cmd_undo(t_dependencies *x, t_symbol *s, long ac, t_atom *av, t_atom *rv) {
    t_object *v = owner_view(x);
    if (!x->owner || !valid(x->owner)) {
        // Without a usable owner the caller gets -1; otherwise the result is left to the view's
        // own method.
        if (rv) atom_setlong(rv, -1);
        return ZAM_ERR_NONE;
    }
    if (v) object_method_typed(v, s, ac, av, rv);
    return ZAM_ERR_NONE;
}

void store_prefs(t_dependencies *x) {
    // Needs the owner as the place to store and the window as the thing to measure, so it must run
    // before ctl_notify clears the window pointer.
    if (!x->owner || !x->window || !s_prefs_class) return;
    auto *p = static_cast<t_depprefs *>(object_alloc(s_prefs_class));
    if (!p) return;
    // Gives rect a usable value in case tablewindow_rect leaves it alone.
    std::copy(kDefaultRect, kDefaultRect + 4, p->rect);
    tablewindow_rect(x->window, p->rect);
    p->showobjects = x->showobjects;
    p->showfoldercontents = x->showfoldercontents;
    object_obex_store(x->owner, S("dependencies_editor_prefs"), O(p));
}

void release_view(t_dependencies *x) { tablewindow_releaseview(x->window, O(x)); }

void *ctl_notify(t_dependencies *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg != S("free")) return nullptr;
    if (sender && sender == x->window) {
        // The state is stored while window and owner are both still set. Clearing the window
        // pointer then keeps ctl_free from freeing a window that is already going away.
        store_prefs(x);
        release_view(x);
        object_detach_byptr(x, x->window);
        x->window = nullptr;
        object_free(x);
    } else if (sender && sender == x->owner) {
        object_detach_byptr(x, x->owner);
        // The owner is being freed, so ctl_free must not reach into its obex table; the null
        // pointer makes it skip that part. It still closes the window, and no preferences are
        // stored.
        x->owner = nullptr;
        object_free(x);
    }
    return nullptr;
}

void ctl_free(t_dependencies *x) {
    if (x->owner) {
        // The entry goes first, so dependencies_editor cannot return this controller while it is
        // being taken apart.
        object_obex_storeflags(x->owner, S("dependencies_editor"), nullptr, 1);
        object_detach_byptr(x, x->owner);
        x->owner = nullptr;
    }
    if (x->viewer) {
        object_detach_byptr(x, x->viewer);
        // Cuts the way back from the box: whatever it asks for while the window closes finds no
        // controller, and so no row.
        x->viewer->controller = nullptr;
    }
    if (t_object *w = x->window) {
        release_view(x);
        // Detaching and clearing come before object_free, or the window's "free" message would
        // reach ctl_notify and free the controller a second time.
        object_detach_byptr(x, w);
        x->window = nullptr;
        x->viewer = nullptr;
        object_free(w);
    }
    x->viewer = nullptr;
    // The vector was made with new, apart from the object's own memory, so it needs its own
    // delete.
    delete x->rows;
    x->rows = nullptr;
}

void controller_initclass() {
    if (s_controller_class) return;
    const method always = as_method(tablecontroller_always);
    s_controller_class = tablecontroller_newclass(
        "dependencies", as_method(ctl_free), sizeof(t_dependencies), as_method(ctl_notify),
        {{"addfiledependency", as_method(cmd_addfile), always},
         {"addfolderdependency", as_method(cmd_addfolder), always},
         {"removedependency", as_method(cmd_remove), as_method(enable_remove)},
         {"updatedependencies", as_method(cmd_update), always},
         {"revealinfinder", as_method(cmd_reveal), as_method(enable_selected)},
         {"showobjects", as_method(cmd_showobjects), as_method(enable_showobjects)},
         {"showfoldercontents", as_method(cmd_showfoldercontents), as_method(enable_showfoldercontents)},
         {"undo", as_method(cmd_undo), as_method(enable_undo)},
         {"redo", as_method(cmd_undo), as_method(enable_undo)}});
    if (!s_controller_class) return;
    class_register(gensym("nobox"), s_controller_class);
    // Made once, along with the controller class. If it fails, store_prefs saves nothing and the
    // window opens with its defaults.
    s_prefs_class = class_new("dependencyprefrences", nullptr, nullptr, sizeof(t_depprefs), nullptr, 0);
}

void make_window(t_dependencies *x, const double rect[4]) {
    t_symbol *name = object_attr_getsym(x->owner, S("name"));
    const std::string title = std::string(name ? name->s_name : "") + " Dependencies";
    t_object *viewer = nullptr;
    x->window = tablewindow_make(O(x), title.c_str(), "dependencieswindow", "dpviewer", rect, &viewer);
    // A window without a viewer is kept; the functions that use x->viewer test it for null.
    if (!viewer) return;
    x->viewer = reinterpret_cast<t_dpviewer *>(viewer);
    x->viewer->controller = x;
}

t_dependencies *controller_new(t_object *owner) {
    auto *x = static_cast<t_dependencies *>(object_alloc(s_controller_class));
    if (!x) return nullptr;
    x->window = nullptr;
    x->viewer = nullptr;
    x->owner = owner;
    // Must exist before the first dependencies_update, which clears it without a test.
    x->rows = new std::vector<Row>();
    x->rowcount = 0;
    x->list = reinterpret_cast<t_dependencylist *>(jpatcher_getdependencylist(owner));
    x->showobjects = 0;
    x->showfoldercontents = 0;
    double rect[4] = {kDefaultRect[0], kDefaultRect[1], kDefaultRect[2], kDefaultRect[3]};
    t_object *saved = nullptr;
    // The stored object is used only if its class matches, because it is read as a t_depprefs
    // below.
    if (object_obex_lookup(owner, S("dependencies_editor_prefs"), &saved) == ZAM_ERR_NONE && saved &&
        object_class(saved) == s_prefs_class) {
        auto *p = reinterpret_cast<t_depprefs *>(saved);
        std::copy(p->rect, p->rect + 4, rect);
        x->showobjects = p->showobjects;
        x->showfoldercontents = p->showfoldercontents;
    }
    // Reads the owner's name for the title, so x->owner has to be set by now.
    make_window(x, rect);
    // From here on ctl_notify learns when the owner is freed.
    object_attach_byptr(x, owner);
    return x;
}

} // namespace

void dependencies_reveal(short path, t_symbol *name) {
    // A path of 0 means there is no file to show. The conflicts window calls this too and leaves
    // the test to it.
    if (!path) return;
    t_object *ws = static_cast<t_object *>(object_new(S("nobox"), S("workspace")));
    if (!ws) return;
    t_atom av[2];
    atom_setlong(av, path);
    atom_setsym(av + 1, name ? name : S(""));
    object_method_typed(ws, S("revealinfinder"), 2, av, nullptr);
    // The workspace object serves this one request and is freed straight away.
    object_free(ws);
}

t_dependencies *dependencies_editor(t_object *patcher) {
    t_object *c = nullptr;
    if (!patcher || object_obex_lookup(patcher, S("dependencies_editor"), &c) != ZAM_ERR_NONE || !c) return nullptr;
    // Protects the cast against another kind of object stored under the same name.
    return object_class(c) == s_controller_class ? reinterpret_cast<t_dependencies *>(c) : nullptr;
}

t_object *dependencies_window(t_dependencies *x) { return x ? x->window : nullptr; }
t_object *dependencies_viewer(t_dependencies *x) { return x && x->viewer ? &x->viewer->box.b_ob : nullptr; }
t_jdataview *dependencies_dataview(t_dependencies *x) { return x && x->viewer ? x->viewer->dv : nullptr; }
t_atom_long dependencies_rowcount(t_dependencies *x) { return x ? x->rowcount : 0; }
t_dependency *dependencies_rowdependency(t_dependencies *x, t_atom_long row) {
    // row counts from 1 like the table's ids; 0 or a number past the end gives null.
    Row *r = row_at(x, row_ref(row));
    return r ? r->dep : nullptr;
}
void dependencies_flags(t_dependencies *x, char *showobjects, char *showfoldercontents) {
    // Either output pointer may be null, and a null controller reads as both switches off.
    if (showobjects) *showobjects = x ? x->showobjects : 0;
    if (showfoldercontents) *showfoldercontents = x ? x->showfoldercontents : 0;
}

// The window's classes, made once.
void dependencies_initclasses() {
    // Comes first because the controller's window creates its table box by the class name
    // "dpviewer".
    viewer_initclass();
    controller_initclass();
}

} // namespace zam_depwin

using namespace zam_depwin;

extern "C" {

void dependencies_show(t_object *patcher) {
    if (!patcher) return;
    dependencies_initclasses();
    if (!s_controller_class) return;
    t_dependencies *x = dependencies_editor(patcher);
    if (x) {
        if (x->window) object_method(x->window, S("vis"));
    } else {
        x = controller_new(patcher);
        if (!x) return;
        // Stored at once, so the next call finds this controller instead of making a second
        // window.
        object_obex_storeflags(patcher, S("dependencies_editor"), O(x), 1);
        tablewindow_show(x->window, O(x));
    }
    // Fills a new table, whose row count starts at 0, and refreshes one that was already open.
    dependencies_update(x);
}

} // extern "C"
