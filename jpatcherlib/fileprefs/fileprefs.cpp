// The File Preferences window: a locked patcher window holding one table
// box "fpviewer" whose rows are the user's search-path slots (the slot
// number is the row reference), owned by the one "filepreferences" object,
// which answers the window's commands.  The slot store calls
// filepreferences_update whenever a slot changes, so an open window always
// shows the current slots.  Main thread.
#include "jpatcherlib/fileprefs/fileprefs_internal.h"

#include "jpatcherlib/dependencies/dependencies_internal.h"
#include "jpatcherlib/dependencies/tablewindow_internal.h"
#include "zam/zam.h"
#include "zam/zam_fileprefs.h"
#include "zam/zam_jed.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_searchprefs.h"

#include <cstdio>
#include <string>

using namespace zam_depwin;

namespace zam_fileprefs {

// Turns edits in the table and commands of the window into writes to the slot store, and lets the
// store's update call bring the rows back in step. A cell callback gets its slot from the row
// reference with slot_of and then goes through the pathslot functions, whose setters read the
// slot's other values and store the entry as a whole. filepreferences_show makes the classes, the
// owner and the window where they are missing, then fills the rows. When the window is freed,
// fp_notify clears the pointers to it, so the next show builds another at the place kept in
// s_rect. Rows must run from 1 to slot_count() without gaps, since the refresh compares nothing
// but counts.
struct t_fpviewer : t_tableviewer {};

// The object header has to stay first, because O() casts the whole struct to t_object. Both
// pointers are null while no window exists; the viewer is a box inside the patcher and goes with
// it.
struct t_filepreferences {
    t_object ob;
    t_object *patcher;
    t_fpviewer *viewer;
};

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_object *O(void *p) { return static_cast<t_object *>(p); }
// Stands for an empty path or label. Equal text gives the same symbol, so callers compare it by
// pointer.
t_symbol *none() { return gensym("<none>"); }

constexpr t_fourcc kFold = ZAM_FOURCC('f', 'o', 'l', 'd');

t_class *s_viewer_class = nullptr;
t_class *s_class = nullptr;
// Made by the first filepreferences_show and kept when the window closes; filepreferences_shutdown
// clears it.
t_filepreferences *s_instance = nullptr;
// The latest viewer made, forgotten when it is freed.
t_fpviewer *s_viewer = nullptr;
// Where the next window opens: where the last one was when it closed.
double s_rect[4] = {200, 100, 585, 380};

// The pointer carries the slot number itself and is never to be dereferenced. Slots start at 1, so
// no row reference is null.
void *row_ref(short slot) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(slot)); }

// The slot a row reference stands for, or 0.
short slot_of(void *row) {
    const t_ptr_int r = reinterpret_cast<t_ptr_int>(row);
    // The range check comes before the narrowing: a reference of 65537 would otherwise be cut down
    // to slot 1. Null gives 0, which callers take as no slot.
    return r >= 1 && r <= 32767 ? static_cast<short>(r) : 0;
}

// The slot store answers for the nearest slot it has: a slot past its end
// is made (empty) before it is read or written.
bool slot_ok(short slot) {
    if (slot < 1) return false;
    // Even a read can therefore lengthen the store. Slot 0, the answer of slot_of for a bad row,
    // is turned away above and expands nothing.
    path_expandsearchnames(slot);
    return true;
}

// ---- Rows. ----

void filepreferences_updatepaths(t_filepreferences *x) {
    // No viewer or no table means there is nothing to refresh, so this may be called before the
    // window is complete or after its box has gone.
    t_jdataview *dv = x && x->viewer ? x->viewer->dv : nullptr;
    if (!dv) return;
    const t_atom_long n = slot_count();
    const t_atom_long r = jdataview_getnumrows(dv);
    // New rows continue the numbering: with 2 rows and 4 slots, rows 3 and 4 are added and shown.
    if (r < n) {
        for (t_atom_long slot = r + 1; slot <= n; slot++) {
            jdataview_addrow(dv, row_ref(static_cast<short>(slot)));
            jdataview_showrow(dv, row_ref(static_cast<short>(slot)));
        }
    } else if (r == n) {
        // An equal count says nothing about the contents: a name, path or flag may have changed,
        // so the table is redrawn with no particular row named.
        jdataview_redrawrow(dv, nullptr);
    } else {
        // Goes from the highest number down, so the remaining references still run from 1: with 5
        // rows and 3 slots, rows 5 and 4 go.
        for (t_atom_long slot = r; slot > n; slot--) jdataview_deleterow(dv, row_ref(static_cast<short>(slot)));
    }
}

// The slot of the first selected row, or 0.
short first_selected(t_filepreferences *x) {
    return x && x->viewer ? slot_of(tablewindow_firstselected(x->viewer->dv)) : 0;
}

// ---- The viewer's cells. ----

void *viewer_getcelltext(t_fpviewer *, t_symbol *col, void *row, char *text, t_atom_long size) {
    // A column other than slot, name and path leaves the text buffer as it was. A getter that
    // fails leaves s null, which is shown as empty text.
    const short slot = slot_of(row);
    if (!slot) return nullptr;
    t_symbol *s = nullptr;
    if (col == S("slot")) {
        char num[16];
        std::snprintf(num, sizeof num, "%ld", static_cast<long>(slot));
        tablewindow_copytext(num, text, size);
        return nullptr;
    }
    if (col == S("name")) pathslot_getname(slot, &s);
    else if (col == S("path")) pathslot_getpath(slot, &s);
    else return nullptr;
    tablewindow_copytext(s ? s->s_name : "", text, size);
    return nullptr;
}

void *viewer_getcellvalue(t_fpviewer *, t_symbol *col, void *row, t_atom_long *count, t_atom *a) {
    // Zeroed before the checks, so a bad row or a column without a value reports no atoms.
    if (count) *count = 0;
    const short slot = slot_of(row);
    if (!slot) return nullptr;
    if (col == S("slot")) {
        if (count) *count = 1;
        if (a) atom_setlong(a, slot);
    } else if (col == S("recursive")) {
        short flags = 0;
        pathslot_getflags(slot, &flags);
        if (count) *count = 1;
        // Bit 0 of the flags is the subfolders switch; the other bits stay out of the checkbox
        // value.
        if (a) atom_setlong(a, flags & 1);
    }
    return nullptr;
}

// The folder cell's chooser picks folders.
void *viewer_getcellfiletypes(t_fpviewer *, t_symbol *col, void *row, t_atom_long *count, t_atom_long **types,
                              char *folders) {
    if (count) *count = 0;
    if (col != S("path") || !slot_of(row)) return nullptr;
    // The array passes to the caller through types, who then has to free it; with no types pointer
    // to take it, it is freed here.
    auto *t = static_cast<t_atom_long *>(sysmem_newptr(sizeof(t_atom_long)));
    if (!t) return nullptr;
    t[0] = kFold;
    if (count) *count = 1;
    if (types) *types = t;
    else sysmem_freeptr(t);
    if (folders) *folders = 1;
    return nullptr;
}

void text_component(void *row, t_atom_long editable_options, t_atom_long *kind, t_atom_long *options) {
    // A bad row gives slot 0, which counts as read-only, so it gets the plain cell with no options
    // instead of an editor.
    const bool readonly = pathslot_isreadonly(slot_of(row)) != 0;
    if (kind) *kind = readonly ? 0 : 2;
    if (options) *options = readonly ? 0 : editable_options;
}

void *viewer_name_rowcomponent(t_fpviewer *, t_symbol *, void *row, t_atom_long *kind, t_atom_long *options) {
    text_component(row, 1, kind, options);
    return nullptr;
}

// Editable text with a button that chooses a folder.
void *viewer_path_rowcomponent(t_fpviewer *, t_symbol *, void *row, t_atom_long *kind, t_atom_long *options) {
    text_component(row, 1 + 8 + 16, kind, options);
    return nullptr;
}

void *viewer_recursive_rowcomponent(t_fpviewer *, t_symbol *, void *, t_atom_long *kind, t_atom_long *options) {
    // Does not ask whether the slot is read-only, in line with viewer_recursive_setvalue, which
    // accepts a switch on those slots.
    if (kind) *kind = 1;
    if (options) *options = 0;
    return nullptr;
}

// The first atom's symbol of an edit of a slot that may be edited, or null.
t_symbol *edited_symbol(void *row, t_atom_long argc, t_atom *argv) {
    // The name and path setters both pass through here, so a read-only slot stays unchanged even
    // if an edit message reaches it. Slot 0 is refused, as are an empty atom list and a first atom
    // that is not a symbol.
    const short slot = slot_of(row);
    if (!slot || pathslot_isreadonly(slot) || argc < 1 || !argv || atom_gettype(argv) != A_SYM) return nullptr;
    return atom_getsym(argv);
}

void *viewer_name_setvalue(t_fpviewer *, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    if (t_symbol *s = edited_symbol(row, argc, argv)) pathslot_setname(slot_of(row), s);
    return nullptr;
}

void *viewer_path_setvalue(t_fpviewer *, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    if (t_symbol *s = edited_symbol(row, argc, argv)) pathslot_setpath(slot_of(row), s);
    return nullptr;
}

// Every slot's subfolders box can be switched, the read-only ones' too.
void *viewer_recursive_setvalue(t_fpviewer *, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    const short slot = slot_of(row);
    if (!slot || argc < 1 || !argv) return nullptr;
    // Any nonzero value is stored as 1. The number replaces the whole flags value, not just bit 0.
    pathslot_setflags(slot, atom_getlong(argv) ? 1 : 0);
    return nullptr;
}

// The clue window shows the entry of the window's clue class for the
// column.
void *viewer_columnclue(t_fpviewer *, t_jcolumn *col, t_atom_long, char **name, char **text, char *ismessage) {
    // The strings handed out belong to symbols; nothing is allocated, so the caller has nothing to
    // free.
    if (name) *name = S("filepreferenceswindow")->s_name;
    if (text) *text = col ? jcolumn_getname(col)->s_name : S("")->s_name;
    if (ismessage) *ismessage = 1;
    return nullptr;
}

void *viewer_cellclue(t_fpviewer *, t_symbol *col, void *, char **name, char **text, char *ismessage,
                      char *textkind) {
    if (name) *name = S("filepreferenceswindow")->s_name;
    if (text) *text = col ? col->s_name : S("")->s_name;
    if (ismessage) *ismessage = 1;
    if (textkind) *textkind = 0;
    return nullptr;
}

void *viewer_doubleclick(t_fpviewer *, t_symbol *, void *) { return nullptr; }

// ---- The viewer box. ----

t_jcolumn *add_column(t_jdataview *dv, const char *name, const char *label, t_atom_long width, t_atom_long lo,
                      t_atom_long hi) {
    t_jcolumn *col = tableviewer_addcolumn(dv, name, label, width, lo, hi);
    // Makes the table ask the viewer with "cellclue", which viewer_cellclue answers. A null column
    // is passed on, and the callers check for it.
    if (col) jcolumn_setcellcluemsg(col, S("cellclue"));
    return col;
}

// The two strings are message names sent to the viewer, so each must match a name registered in
// viewer_initclass. A column that could not be made is ignored.
void editable(t_jcolumn *col, const char *component, const char *value) {
    if (!col) return;
    jcolumn_setrowcomponentmsg(col, S(component));
    jcolumn_setvaluemsg(col, S(value), nullptr, nullptr);
}

// The four columns of the box's table view, and its header's clues.
void fpviewer_makedataview(t_fpviewer *x) {
    if (t_jdataview *dv = x->dv) {
        jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
        // The column names are also the keys that the cell callbacks compare, so renaming one
        // means changing viewer_getcelltext, viewer_getcellvalue or viewer_getcellfiletypes with
        // it. This column gets no value message, as the number is the row's identity.
        if (t_jcolumn *c = add_column(dv, "slot", "#", 35, 20, 100)) jcolumn_setnumeric(c, 1);
        if (t_jcolumn *c = add_column(dv, "name", "Name", 120, 35, 250)) {
            jcolumn_sethideable(c, 1);
            editable(c, "name_rowcomponent", "name_setvalue");
        }
        editable(add_column(dv, "path", "Path", 350, 35, 1000), "path_rowcomponent", "path_setvalue");
        if (t_jcolumn *c = add_column(dv, "recursive", "Subfolders", 60, 20, 100)) {
            jcolumn_setnumeric(c, 1);
            editable(c, "recursive_rowcomponent", "recursive_setvalue");
        }
    }
}

void *fpviewer_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_fpviewer *>(tableviewer_new(s_viewer_class, argc, argv));
    if (!x) return nullptr;
    // The columns are in place before tableviewer_ready is told that the box is complete.
    fpviewer_makedataview(x);
    tableviewer_ready(x);
    s_viewer = x;
    return x;
}

void viewer_free(t_fpviewer *x) {
    // Freeing an older viewer must not clear the record of a newer one, hence the comparison.
    if (s_viewer == x) s_viewer = nullptr;
    tableviewer_free(x);
}

void viewer_initclass() {
    if (s_viewer_class) return;
    t_class *c = tableviewer_newclass("fpviewer", as_method(fpviewer_new), as_method(viewer_free), sizeof(t_fpviewer));
    if (!c) return;
    class_addmethod(c, as_method(viewer_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellfiletypes), "getcellfiletypes", A_CANT, 0);
    class_addmethod(c, as_method(viewer_name_rowcomponent), "name_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_path_rowcomponent), "path_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_recursive_rowcomponent), "recursive_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_name_setvalue), "name_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_path_setvalue), "path_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_recursive_setvalue), "recursive_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_columnclue), "columnclue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_cellclue), "cellclue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_doubleclick), "doubleclick", A_CANT, 0);
    // The class is recorded after a successful registration, so a failed attempt leaves the
    // pointer null and a later call tries again.
    if (tableviewer_register(c)) s_viewer_class = c;
}

// ---- The commands. ----

void *enable_remove(t_filepreferences *x, t_symbol *) {
    const short slot = first_selected(x);
    // The first selected row decides: with slot 2 first the answer is 0, even if a later selected
    // row could be removed; with slot 3 first it is 1.
    return reinterpret_cast<void *>(slot && !pathslot_isreadonly(slot) ? 1 : 0);
}

void *enable_selected(t_filepreferences *x, t_symbol *) {
    return reinterpret_cast<void *>(first_selected(x) ? 1 : 0);
}

// An empty slot after the last one, with subfolders; storing it shows its
// row.
t_zam_err cmd_addpath(t_filepreferences *, t_symbol *, long, t_atom *, t_atom *rv) {
    tablecontroller_handled(rv);
    // With 4 slots this makes slot 5, labelled "userpath_5". No row is added here; that is left to
    // filepreferences_update.
    const short slot = static_cast<short>(slot_count() + 1);
    char label[32];
    std::snprintf(label, sizeof label, "userpath_%ld", static_cast<long>(slot));
    path_setprefstring(PATHPREF_SEARCH, slot, none(), 1, gensym(label));
    return ZAM_ERR_NONE;
}

// The first selected slot's folder leaves the search path; the last slot
// goes, any other stays empty with its label and flags.
t_zam_err cmd_removepath(t_filepreferences *x, t_symbol *, long, t_atom *, t_atom *rv) {
    tablecontroller_handled(rv);
    const short slot = first_selected(x);
    // The command checks again what enable_remove answers, so running it without asking first
    // changes nothing on a read-only slot.
    if (!slot || pathslot_isreadonly(slot)) return ZAM_ERR_NONE;
    // Taken before anything is stored, so the test for the last slot below is made against the
    // count as the user saw it.
    const short count = slot_count();
    t_symbol *path = none(), *label = none();
    short flags = 0;
    pathslot_getpath(slot, &path);
    pathslot_getname(slot, &label);
    pathslot_getflags(slot, &flags);
    // An empty slot has no folder in the search path, so there is nothing to take out.
    if (path && path != none()) path_removenamed(PATHPREF_SEARCH, path->s_name);
    t_jdataview *dv = x->viewer ? x->viewer->dv : nullptr;
    if (slot == count) {
        // The row goes before the store is written, so an update call caused by that write already
        // finds the shorter table.
        if (dv) jdataview_deleterow(dv, row_ref(slot));
        path_setprefstring(PATHPREF_SEARCH, slot, none(), 0, none());
    } else {
        // Later slots keep their numbers, and with them their row references: removing slot 4 of 6
        // leaves row 4 empty while rows 5 and 6 still mean the same slots.
        path_setprefstring(PATHPREF_SEARCH, slot, none(), flags, label);
        if (dv) jdataview_redrawrow(dv, row_ref(slot));
    }
    return ZAM_ERR_NONE;
}

// The whole search path, one folder a line, in a text window.
t_zam_err cmd_listpaths(t_filepreferences *, t_symbol *, long, t_atom *, t_atom *rv) {
    tablecontroller_handled(rv);
    t_handle h = path_tobuffer(g_pathlist_search);
    if (t_object *ed = jed_new(nullptr, 0)) {
        // A null or empty handle is shown as empty text. The handle belongs to this command and is
        // freed below whether or not an editor could be made.
        object_method(ed, S("settext"), h && *h ? *h : const_cast<char *>(""), S("utf-8"));
        object_attr_setsym(ed, S("title"), S("Path List"));
    }
    if (h) sysmem_freehandle(h);
    return ZAM_ERR_NONE;
}

// The first selected slot's folder in the desktop's file browser.
t_zam_err cmd_reveal(t_filepreferences *x, t_symbol *, long, t_atom *, t_atom *rv) {
    tablecontroller_handled(rv);
    const short slot = first_selected(x);
    t_symbol *path = nullptr;
    // Leaves quietly when nothing is selected or the slot is empty; a path that names no folder is
    // reported in the error below.
    if (!slot || pathslot_getpath(slot, &path) != 0 || !path || path == none() || !path->s_name[0])
        return ZAM_ERR_NONE;
    char name[PATH_CHAR_MAX] = "";
    short folder = 0;
    if (path_frompathname(path->s_name, &folder, name) != 0) {
        error("File Preferences: %s: no such folder", path->s_name);
        return ZAM_ERR_NONE;
    }
    dependencies_reveal(folder, gensym(name));
    return ZAM_ERR_NONE;
}

// ---- The object. ----

// Remembers where the window is, from its view.
void remember_rect(t_object *view) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Fewer than four values keep the previous rectangle. The array is freed outside this test, so
    // a short answer does not leak it.
    if (view && object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4)
        for (int i = 0; i < 4; i++) s_rect[i] = static_cast<float>(atom_getfloat(av + i));
    if (av) sysmem_freeptr(av);
}

void *fp_notify(t_filepreferences *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    // A null sender has to be refused here, because it would equal the patcher or viewer pointer
    // once that is cleared.
    if (msg != S("free") || !sender) return nullptr;
    if (sender == x->patcher) {
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        // The viewer is forgotten together with its patcher, so no later refresh reaches a box
        // that is going away.
        x->viewer = nullptr;
    } else if (sender == x->viewer) {
        object_detach_byptr(x, x->viewer);
        x->viewer = nullptr;
    }
    return nullptr;
}

// Answers the message sent when the view is hidden, while its rectangle can still be read for the
// next window.
void *fp_patcherview_invis(t_filepreferences *x, t_object *view) {
    filepreferences_patcherview_invis(O(x), view);
    return nullptr;
}

void fp_free(t_filepreferences *x) {
    if (x->viewer) {
        // Detaching before the patcher is freed keeps the "free" notices of box and window from
        // coming back to an owner that is itself being freed.
        object_detach_byptr(x, x->viewer);
        x->viewer = nullptr;
    }
    if (t_object *p = x->patcher) {
        tablewindow_releaseview(p, O(x));
        object_detach_byptr(x, p);
        // Cleared before object_free, so code reached while the patcher goes down finds no window
        // here.
        x->patcher = nullptr;
        object_free(p);
    }
}

void filepreferences_makepatcher(t_filepreferences *x, const double rect[4]) {
    t_object *viewer = nullptr;
    // Fills in both pointers; the viewer stays null if no box is handed back, and the refresh then
    // does nothing.
    x->patcher = tablewindow_make(O(x), "File Preferences", "filepreferenceswindow", "fpviewer", rect, &viewer);
    x->viewer = reinterpret_cast<t_fpviewer *>(viewer);
}

void shutdown_task() { filepreferences_shutdown(); }

} // namespace

short slot_count() {
    // One less than the store's size, but at least 1: a size of 5 gives 4 slots, and sizes 0 and 1
    // both give 1. The table therefore always has a row to show.
    const short n = path_getprefsize(PATHPREF_SEARCH);
    return n > 1 ? static_cast<short>(n - 1) : 1;
}

t_object *instance() { return O(s_instance); }
t_object *window() { return s_instance ? s_instance->patcher : nullptr; }
t_jdataview *dataview() { return s_instance && s_instance->viewer ? s_instance->viewer->dv : nullptr; }
// Points at the live array, so the values change when a window closes.
const double *next_rect() { return s_rect; }

} // namespace zam_fileprefs

using namespace zam_fileprefs;

extern "C" {

// May be called repeatedly: the class is made and the quit task installed once, and a failure
// leaves s_class null for another try.
void filepreferences_initclass(void) {
    if (s_class) return;
    viewer_initclass();
    const method always = as_method(tablecontroller_always);
    t_class *c = tablecontroller_newclass("filepreferences", as_method(fp_free), sizeof(t_filepreferences),
                                          as_method(fp_notify),
                                          {{"addpath", as_method(cmd_addpath), always},
                                           {"removepath", as_method(cmd_removepath), as_method(enable_remove)},
                                           {"listpaths", as_method(cmd_listpaths), always},
                                           {"revealinfinder", as_method(cmd_reveal), as_method(enable_selected)}});
    if (!c) return;
    class_addmethod(c, as_method(fp_patcherview_invis), "patcherview_invis", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
    quittask_install(as_method(shutdown_task), nullptr);
}

void filepreferences_show(void) {
    filepreferences_initclass();
    if (!s_class) return;
    if (!s_instance) {
        s_instance = static_cast<t_filepreferences *>(object_alloc(s_class));
        if (!s_instance) return;
        // Set before the test below reads the patcher pointer, which decides whether a window must
        // be made.
        s_instance->patcher = nullptr;
        s_instance->viewer = nullptr;
    }
    t_filepreferences *x = s_instance;
    // An open window is reused and just shown again; s_rect matters only when one is made.
    if (!x->patcher) filepreferences_makepatcher(x, s_rect);
    if (x->patcher) tablewindow_show(x->patcher, O(x));
    filepreferences_updatepaths(x);
}

void filepreferences_update(void *, t_symbol *) {
    // With no window there are no rows to correct; the next filepreferences_show reads the slots
    // afresh.
    if (s_instance && s_instance->patcher) filepreferences_updatepaths(s_instance);
}

void filepreferences_shutdown(void) {
    if (!s_instance) return;
    t_filepreferences *x = s_instance;
    // Cleared before the object is freed, so an update that arrives during fp_free finds no
    // instance.
    s_instance = nullptr;
    object_free(x);
}

void filepreferences_patcherview_invis(t_object *, t_object *view) { remember_rect(view); }

// The three getters answer 0 on success and -1 for a null pointer, a slot below 1 or a refusal by
// the store.
short pathslot_getname(short slot, t_symbol **label) {
    if (!label || !slot_ok(slot)) return -1;
    return path_getpreflabel(PATHPREF_SEARCH, slot, label) == 0 ? 0 : -1;
}

short pathslot_getpath(short slot, t_symbol **path) {
    if (!path || !slot_ok(slot)) return -1;
    // Unlike the label and flags calls, which must answer 0, any answer that is not negative
    // counts as success here.
    return path_getprefstring(PATHPREF_SEARCH, slot, path) >= 0 ? 0 : -1;
}

short pathslot_getflags(short slot, short *flags) {
    if (!flags || !slot_ok(slot)) return -1;
    return path_getprefflags(PATHPREF_SEARCH, slot, flags) == 0 ? 0 : -1;
}

short pathslot_setname(short slot, t_symbol *label) {
    t_symbol *path = none();
    short flags = 0;
    // The store takes path, flags and label together, so the two that stay are read first; if
    // either cannot be read, nothing is written.
    if (!label || pathslot_getpath(slot, &path) != 0 || pathslot_getflags(slot, &flags) != 0) return -1;
    return path_setprefstring(PATHPREF_SEARCH, slot, path, flags, label);
}

// Rewrites the slot with the path and label it already has. It makes no read-only check, which is
// what lets the subfolders box work on slots 1 and 2.
short pathslot_setflags(short slot, short flags) {
    t_symbol *path = none(), *label = none();
    if (pathslot_getpath(slot, &path) != 0 || pathslot_getname(slot, &label) != 0) return -1;
    return path_setprefstring(PATHPREF_SEARCH, slot, path, flags, label);
}

// Exchanges the slot's folder in three steps: add the new one to the search path, store it in the
// slot, take the old one out. A failure in either of the first two leaves the old folder in the
// search path.
short pathslot_setpath(short slot, t_symbol *path) {
    t_symbol *old = none(), *label = none();
    short flags = 0;
    if (pathslot_getpath(slot, &old) != 0 || pathslot_getname(slot, &label) != 0 ||
        pathslot_getflags(slot, &flags) != 0)
        return -1;
    // An empty path means an emptied slot: nothing is added below, and the old folder is still
    // taken out.
    if (!path || !path->s_name[0]) path = none();
    // The stored names are conformed: the new one is too before they are
    // compared.
    t_symbol *conformed = path;
    if (path != none()) {
        char buf[PATH_CHAR_MAX];
        // If conforming fails, the name as given is used for the comparison.
        if (path_nameconform(path->s_name, buf, 0, PATH_KIND_KEEP) == 0) conformed = gensym(buf);
    }
    // Choosing the same folder again, perhaps spelled differently, must count as unchanged;
    // otherwise the last step would remove the folder still in use.
    const bool changed = conformed != old;
    // The new folder joins the search path first, so that a name that
    // names no folder changes nothing.
    if (changed && path != none() && path_addnamed(PATHPREF_SEARCH, path->s_name, flags & 1) != 0) {
        error("File Preferences: %s: no such folder", path->s_name);
        return -1;
    }
    if (path_setprefstring(PATHPREF_SEARCH, slot, path, flags, label) != 0) {
        // Undoes the addition above, under the same condition, so a folder that was not added here
        // is not removed.
        if (changed && path != none()) path_removenamed(PATHPREF_SEARCH, path->s_name);
        error("File Preferences: %s: bad folder name", path->s_name);
        return -1;
    }
    // Comes last, once the new entry is stored. A slot that was empty has no old folder to remove.
    if (changed && old != none()) path_removenamed(PATHPREF_SEARCH, old->s_name);
    return 0;
}

// Slots 1 and 2 are read-only and slot 3 is the first that can be edited. Slot 0, a bad row, also
// answers 1, so it is never offered for editing.
short pathslot_isreadonly(short slot) { return slot < 3 ? 1 : 0; }

} // extern "C"
