// The collective conflicts window: a locked patcher window holding one
// table box "rcviewer", owned by a controller "resolveconflicts" that
// shows the entries of the owner's collective whose collective and disk
// versions differ, and sets each one's merge action from its pop-up menu.
// The controller lives in the owner's obex table under
// "resolveconflicts_editor"; the window's rectangle is kept there under
// "resolveconflicts_editor_prefs" when it closes.  Main thread.
#include "jpatcherlib/dependencies/conflicts_internal.h"
#include "jpatcherlib/dependencies/dependencies_internal.h"
#include "jpatcherlib/dependencies/tablewindow_internal.h"

#include "core/files/collectives/xpcoll_internal.h"
#include "zam/zam.h"
#include "zam/zam_collective.h"
#include "zam/zam_dependencieswindow.h"
#include "zam/zam_fontinfo.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_windowlist.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace zam_depwin {

// Keeps a table in step with the conflicting entries of one collective and lets the user choose,
// entry by entry, which version wins. Rows hold no data: a row is a number from 1, and the
// callbacks that need its entry find it by scanning the collective again, so they work on its
// present state. A choice goes straight into the entry, while resolveconflicts_update corrects the
// number of rows. Controller and viewer point at each other; the viewer's pointer is null before
// the window is built and after the controller is freed, which row_entry absorbs.
struct t_rcviewer : t_tableviewer {
    t_resolveconflicts *controller;
};

// The window is owned: ctl_free frees it unless it is already being freed. The owner and the
// collective are borrowed. rowcount is the highest row id given to the table, so it can lag behind
// the collective until the next update.
struct t_resolveconflicts {
    // Must stay first, because O() and the casts back from t_object treat a pointer to the struct
    // as a pointer to this header.
    t_object ob;
    t_object *window;
    t_rcviewer *viewer;
    t_object *owner;
    t_xpcoll *collective;
    t_atom_long rowcount;
};

namespace {

struct t_rcprefs {
    t_object ob;
    double rect[4];
};

t_symbol *S(const char *s) { return gensym(s); }
t_object *O(void *p) { return static_cast<t_object *>(p); }

constexpr t_fourcc kILaX = ZAM_FOURCC('i', 'L', 'a', 'X');
const double kDefaultRect[4] = {200, 100, 660, 380};

t_class *s_viewer_class = nullptr;
t_class *s_controller_class = nullptr;
t_class *s_prefs_class = nullptr;

// Indexed by action_index, in the same order as the items of viewer_getcellmenu and the cases of
// viewer_action_setvalue; the three must be changed together.
const char *const kCellText[3] = {"Choose...", "\xe2\x86\x90 Use Device Version", "Use Disk Version \xe2\x86\x92"};

void copy_out(const std::string &text, char *buf, t_atom_long size) { tablewindow_copytext(text, buf, size); }

// Row ids travel through the table as pointer values that nothing here dereferences. They start at
// 1 because id 0 would be a null pointer, which stands for no row.
void *row_ref(t_atom_long id) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(id)); }

t_xpcentry *row_entry(t_resolveconflicts *x, void *row) {
    // Id 3 asks for conflict 2. A null row gives n = -1, which the lookup refuses, and an id past
    // the last conflict also gives null, so callers have to test the result.
    const auto r = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(row));
    return x ? resolveconflicts_getnthconflict(x->collective, r - 1) : nullptr;
}

t_atom_long action_index(t_xpcentry *e) {
    switch (xpcentry_mergeaction(e)) {
    case XPCENTRY_MERGE_USECOLLECTIVE: return 1;
    case XPCENTRY_MERGE_USEDISK: return 2;
    // Whatever is not one of the two choices counts as undecided and shows as "Choose...".
    default: return 0;
    }
}

} // namespace

t_xpcentry *resolveconflicts_getnthconflict(t_xpcoll *coll, t_atom_long n) {
    if (!coll || n < 0) return nullptr;
    const t_atom_long count = xpcoll_getnumentries(coll);
    t_atom_long seen = 0;
    for (t_atom_long i = 0; i < count; i++) {
        t_xpcentry *e = xpcoll_getentryat(coll, i);
        if (!e || !xpcentry_isconflict(e)) continue;
        // With conflicts at list positions 2, 5 and 9, n = 1 passes the one at 2 (seen becomes 1)
        // and returns the one at 5. The walk starts from the beginning at each call.
        if (seen++ == n) return e;
    }
    return nullptr;
}

std::string resolveconflicts_infostr(t_fourcc type, t_uint32 date, t_uint32 size) {
    t_datetime dt;
    std::memset(&dt, 0, sizeof dt);
    systime_secondstodate(date, &dt);
    char when[256] = "";
    sysdateformat_formatdatetime(&dt, 16, nullptr, when, sizeof when);
    char amount[64] = "";
    if (type != kILaX) {
        // The shifts round down: 1023 gives "1023 bytes", 1536 gives "1 KB" and 1048575 still
        // gives "1023 KB".
        if (size < 1024) std::snprintf(amount, sizeof amount, " - %ld bytes", static_cast<long>(size));
        else if (size < 1048576) std::snprintf(amount, sizeof amount, " - %ld KB", static_cast<long>(size >> 10));
        else std::snprintf(amount, sizeof amount, " - %ld MB", static_cast<long>(size >> 20));
    }
    // Room for both parts: when holds at most 255 characters and amount at most 63.
    char out[512];
    std::snprintf(out, sizeof out, "%s%s", when, amount);
    return out;
}

namespace {

std::string device_text(t_xpcentry *e) { return resolveconflicts_infostr(e->e_type, e->e_moddate, e->e_size); }
std::string disk_text(t_xpcentry *e) { return resolveconflicts_infostr(e->e_type, e->e_diskmoddate, e->e_disksize); }

void *viewer_getcelltext(t_rcviewer *v, t_symbol *col, void *row, char *text, t_atom_long size) {
    t_xpcentry *e = row_entry(v->controller, row);
    if (!e) return nullptr;
    // Symbols are unique per name, so comparing pointers compares column names. An unknown column,
    // like a row without an entry, leaves the caller's buffer as it was.
    if (col == S("name")) copy_out(e->e_name ? e->e_name->s_name : "", text, size);
    else if (col == S("device")) copy_out(device_text(e), text, size);
    else if (col == S("disk")) copy_out(disk_text(e), text, size);
    else if (col == S("action")) copy_out(kCellText[action_index(e)], text, size);
    return nullptr;
}

void *viewer_action_rowcomponent(t_rcviewer *, t_symbol *, void *, t_atom_long *kind, t_atom_long *options) {
    if (kind) *kind = 5;
    if (options) *options = 5;
    return nullptr;
}

void *viewer_getcellmenu(t_rcviewer *v, t_symbol *col, void *row, t_atom_long *argc, t_atom *argv, char **enabled) {
    t_xpcentry *e = row_entry(v->controller, row);
    // *argc comes in as the room in argv and goes out as the number of items. With room for fewer
    // than three, or in another column, it becomes 0 and neither argv nor enabled is touched.
    if (!e || col != S("action") || !argc || !argv || *argc < 3) {
        if (argc) *argc = 0;
        return nullptr;
    }
    // The larger date is the later one: a device date of 100 against a disk date of 200 labels the
    // device version "Older" and the disk version "Newer".
    const char *dev = e->e_moddate <= e->e_diskmoddate ? "Older" : "Newer";
    const char *disk = e->e_diskmoddate <= e->e_moddate ? "Older" : "Newer";
    char item1[64], item2[64];
    std::snprintf(item1, sizeof item1, "\xe2\x86\x90 Use (%s) Device Version", dev);
    std::snprintf(item2, sizeof item2, "Use (%s) Disk Version \xe2\x86\x92", disk);
    atom_setsym(argv, S("No Action"));
    atom_setsym(argv + 1, gensym(item1));
    atom_setsym(argv + 2, gensym(item2));
    *argc = 3;
    // One byte per item, all set to 1. The array is not freed here, so it passes to the caller. If
    // it cannot be allocated, the three items are still returned and *enabled is null.
    if (enabled) {
        *enabled = static_cast<char *>(sysmem_newptr(3));
        if (*enabled) std::memset(*enabled, 1, 3);
    }
    return nullptr;
}

void *viewer_getcellvalue(t_rcviewer *v, t_symbol *col, void *row, t_atom_long *count, t_atom *a) {
    t_xpcentry *e = row_entry(v->controller, row);
    if (!e || col != S("action")) return nullptr;
    if (count) *count = 1;
    // The same numbering as the menu items, so the value read here and the one written by
    // viewer_action_setvalue agree.
    if (a) atom_setlong(a, action_index(e));
    return nullptr;
}

void *viewer_action_setvalue(t_rcviewer *v, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    t_xpcentry *e = row_entry(v->controller, row);
    if (!e || argc < 1 || !argv) return nullptr;
    // The number is the position of the chosen menu item. This switch is the one place in the
    // window's code that changes an entry's action; a number outside 0 to 2 returns before the
    // redraw and changes nothing.
    switch (atom_getlong(argv)) {
    case 0: xpcentry_setmergeaction(e, XPCENTRY_MERGE_UNRESOLVED); break;
    case 1: xpcentry_setmergeaction(e, XPCENTRY_MERGE_USECOLLECTIVE); break;
    case 2: xpcentry_setmergeaction(e, XPCENTRY_MERGE_USEDISK); break;
    default: return nullptr;
    }
    // The cell's text, colour and style all depend on the action just set. The sort order is not
    // refreshed until the next resolveconflicts_update.
    if (v->dv) jdataview_redrawrow(v->dv, row);
    return nullptr;
}

void *viewer_getcelltextcolor(t_rcviewer *v, t_symbol *col, void *row, t_jrgba *c) {
    t_xpcentry *e = row_entry(v->controller, row);
    // Opaque red for an undecided entry; otherwise *c keeps what the caller put there.
    if (e && c && col == S("action") && action_index(e) == 0) *c = t_jrgba{1, 0, 0, 1};
    return nullptr;
}

void *viewer_getcelltextstyle(t_rcviewer *v, t_symbol *col, void *row, t_atom_long *style, t_atom_long *) {
    t_xpcentry *e = row_entry(v->controller, row);
    if (e && style && col == S("action") && action_index(e) == 0) *style = 1;
    return nullptr;
}

void show_version(t_xpcentry *e, short path, bool recent) {
    if (!e || !e->e_name) return;
    // A window already open on this file is reused, so a second double click does not load it
    // again.
    t_object *p = jpatcher_windowalreadyopen(e->e_name->s_name, path);
    if (!p) p = static_cast<t_object *>(fileload_unique(e->e_name->s_name, path, e->e_type, 1));
    if (!p) return;
    object_method(p, S("vis"));
    if (recent) recent_add(e->e_name->s_name, path, e->e_type, 0);
}

void *viewer_doubleclick(t_rcviewer *v, t_symbol *col, void *row) {
    t_resolveconflicts *x = v->controller;
    t_xpcentry *e = row_entry(x, row);
    // This test covers x as well: row_entry returns null for a null controller, so a found entry
    // proves that x can be used below.
    if (!e) return nullptr;
    // The device version lies inside the collective, so the collective's volume serves as its
    // path, and it is not added to the recent files. The disk version is, and it is skipped when
    // its path is 0.
    if (col == S("device")) show_version(e, xpcoll_getvol(x->collective), false);
    else if (col == S("disk") && e->e_diskpath) show_version(e, e->e_diskpath, true);
    return nullptr;
}

t_jcolumn *add_column(t_jdataview *dv, const char *name, const char *label, t_atom_long width) {
    // The name column may grow to 450, the others to 250. The std::string makes this a comparison
    // of text rather than of pointers.
    t_jcolumn *col = tableviewer_addcolumn(dv, name, label, width, 35, std::string(name) == "name" ? 450 : 250);
    if (col) jcolumn_sethideable(col, 1);
    return col;
}

void *viewer_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_rcviewer *>(tableviewer_new(s_viewer_class, argc, argv));
    if (!x) return nullptr;
    // Stays null until make_window links the two; a cell asked for before that finds no entry.
    x->controller = nullptr;
    if (t_jdataview *dv = x->dv) {
        add_column(dv, "name", "Name", 200);
        add_column(dv, "device", "Device Version", 160);
        if (t_jcolumn *c = add_column(dv, "action", "Action", 140)) {
            // The column reaches its handlers by message name, so these names must match those
            // registered in viewer_initclass.
            jcolumn_setrowcomponentmsg(c, S("action_rowcomponent"));
            jcolumn_setvaluemsg(c, S("action_setvalue"), nullptr, nullptr);
            jcolumn_setcelltextcolormsg(c, S("getcelltextcolor"));
            jcolumn_setcelltextstylemsg(c, S("getcelltextstyle"));
        }
        add_column(dv, "disk", "Disk Version", 160);
    }
    tableviewer_ready(x);
    return x;
}

void viewer_initclass() {
    if (s_viewer_class) return;
    t_class *c = tableviewer_newclass("rcviewer", as_method(viewer_new), as_method(tableviewer_free),
                                      sizeof(t_rcviewer));
    if (!c) return;
    class_addmethod(c, as_method(viewer_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcelltextcolor), "getcelltextcolor", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcelltextstyle), "getcelltextstyle", A_CANT, 0);
    class_addmethod(c, as_method(viewer_action_setvalue), "action_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_action_rowcomponent), "action_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_doubleclick), "doubleclick", A_CANT, 0);
    // Set after a successful registration and not before, so a failed attempt is repeated at the
    // next call.
    if (tableviewer_register(c)) s_viewer_class = c;
}

// ---- The controller. ----

t_xpcentry *first_selected(t_resolveconflicts *x) {
    void *row = x->viewer ? tablewindow_firstselected(x->viewer->dv) : nullptr;
    return row ? row_entry(x, row) : nullptr;
}

void *enable_selected(t_resolveconflicts *x, t_symbol *) {
    return reinterpret_cast<void *>(first_selected(x) ? 1 : 0);
}

void handled(t_atom *rv) { tablecontroller_handled(rv); }

t_zam_err cmd_reveal(t_resolveconflicts *x, t_symbol *, long, t_atom *, t_atom *rv) {
    handled(rv);
    if (t_xpcentry *e = first_selected(x)) dependencies_reveal(e->e_diskpath, e->e_name);
    return ZAM_ERR_NONE;
}

t_zam_err cmd_list(t_resolveconflicts *x, t_symbol *, long, t_atom *, t_atom *rv) {
    handled(rv);
    // Ends at the first null. The printed n + 1 is also the row id of that conflict.
    for (t_atom_long n = 0;; n++) {
        t_xpcentry *e = resolveconflicts_getnthconflict(x->collective, n);
        if (!e) break;
        post("conflict %ld: %s: device (%s), disk (%s)", static_cast<long>(n + 1), e->e_name ? e->e_name->s_name : "",
             device_text(e).c_str(), disk_text(e).c_str());
    }
    return ZAM_ERR_NONE;
}

t_zam_err cmd_refresh(t_resolveconflicts *x, t_symbol *, long, t_atom *, t_atom *rv) {
    handled(rv);
    resolveconflicts_update(x);
    return ZAM_ERR_NONE;
}

void release_view(t_resolveconflicts *x) { tablewindow_releaseview(x->window, O(x)); }

void store_prefs(t_resolveconflicts *x) {
    // The window must still exist to be measured, so this runs before ctl_notify clears the
    // pointer.
    if (!x->owner || !x->window || !s_prefs_class) return;
    auto *p = static_cast<t_rcprefs *>(object_alloc(s_prefs_class));
    if (!p) return;
    // The default goes in first, so the stored rectangle is usable even if tablewindow_rect writes
    // nothing.
    std::copy(kDefaultRect, kDefaultRect + 4, p->rect);
    tablewindow_rect(x->window, p->rect);
    object_obex_store(x->owner, S("resolveconflicts_editor_prefs"), O(p));
}

void *ctl_notify(t_resolveconflicts *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg != S("free")) return nullptr;
    if (sender && sender == x->window) {
        // Needs both window and owner, hence first. The window pointer is cleared afterwards
        // because the window is already being freed, and ctl_free would otherwise free it a second
        // time.
        store_prefs(x);
        release_view(x);
        object_detach_byptr(x, x->window);
        x->window = nullptr;
        object_free(x);
    } else if (sender && sender == x->owner) {
        object_detach_byptr(x, x->owner);
        // A null owner makes ctl_free leave the dying owner's table alone. The window is still
        // open in this case and is freed there, without its rectangle being stored.
        x->owner = nullptr;
        object_free(x);
    }
    return nullptr;
}

void ctl_free(t_resolveconflicts *x) {
    if (x->owner) {
        // Clears the owner's entry, so resolveconflicts_editor cannot return a freed controller.
        object_obex_storeflags(x->owner, S("resolveconflicts_editor"), nullptr, 1);
        object_detach_byptr(x, x->owner);
        x->owner = nullptr;
    }
    if (x->viewer) {
        object_detach_byptr(x, x->viewer);
        // The box may outlive the controller; with a null pointer its callbacks find no entry
        // instead of reading freed memory.
        x->viewer->controller = nullptr;
    }
    if (t_object *w = x->window) {
        release_view(x);
        // Detached and cleared before object_free, so the window's "free" message does not come
        // back through ctl_notify and free this controller again.
        object_detach_byptr(x, w);
        x->window = nullptr;
        object_free(w);
    }
    x->viewer = nullptr;
}

void controller_initclass() {
    if (s_controller_class) return;
    const method always = as_method(tablecontroller_always);
    s_controller_class = tablecontroller_newclass("resolveconflicts", as_method(ctl_free), sizeof(t_resolveconflicts),
                                                  as_method(ctl_notify),
                                                  {{"revealinfinder", as_method(cmd_reveal), as_method(enable_selected)},
                                                   {"listconflicts", as_method(cmd_list), always},
                                                   {"refreshconflicts", as_method(cmd_refresh), always}});
    if (!s_controller_class) return;
    class_register(gensym("nobox"), s_controller_class);
    s_prefs_class = class_new("rcpreferences", nullptr, nullptr, sizeof(t_rcprefs), nullptr, 0);
}

void make_window(t_resolveconflicts *x, const double rect[4]) {
    t_symbol *name = object_attr_getsym(x->owner, S("name"));
    const std::string title = std::string(name ? name->s_name : "") + " Conflicts";
    t_object *viewer = nullptr;
    x->window = tablewindow_make(O(x), title.c_str(), "resolveconflictswindow", "rcviewer", rect, &viewer);
    // Without a viewer the window stays empty, and updates merely keep the count.
    if (!viewer) return;
    x->viewer = reinterpret_cast<t_rcviewer *>(viewer);
    x->viewer->controller = x;
}

t_resolveconflicts *controller_new(t_object *owner) {
    auto *x = static_cast<t_resolveconflicts *>(object_alloc(s_controller_class));
    if (!x) return nullptr;
    x->window = nullptr;
    x->viewer = nullptr;
    x->owner = owner;
    x->rowcount = 0;
    // Read once and kept for the controller's life. If it is null, the lookups find nothing and
    // the table has no rows.
    x->collective = reinterpret_cast<t_xpcoll *>(object_attr_getobj(owner, S("collective")));
    double rect[4] = {kDefaultRect[0], kDefaultRect[1], kDefaultRect[2], kDefaultRect[3]};
    t_object *saved = nullptr;
    // The class is checked before the cast, since the table could hold another kind of object
    // under this name.
    if (object_obex_lookup(owner, S("resolveconflicts_editor_prefs"), &saved) == ZAM_ERR_NONE && saved &&
        object_class(saved) == s_prefs_class)
        std::copy(reinterpret_cast<t_rcprefs *>(saved)->rect, reinterpret_cast<t_rcprefs *>(saved)->rect + 4, rect);
    make_window(x, rect);
    // Lets ctl_notify hear when the owner is freed.
    object_attach_byptr(x, owner);
    return x;
}

} // namespace

void resolveconflicts_update(t_resolveconflicts *x) {
    if (!x) return;
    const t_atom_long count = x->collective ? xpcoll_numconflicts(x->collective) : 0;
    t_jdataview *dv = x->viewer ? x->viewer->dv : nullptr;
    if (dv) {
        if (count > x->rowcount) {
            // Ids are positions, so the change is made at the tail whichever conflict came or
            // went: from 3 rows to 5 adds ids 4 and 5, and from 3 to 2 deletes id 3.
            for (t_atom_long id = x->rowcount + 1; id <= count; id++) {
                jdataview_addrow(dv, row_ref(id));
                jdataview_showrow(dv, row_ref(id));
            }
        } else if (count < x->rowcount) {
            for (t_atom_long id = x->rowcount; id > count; id--) jdataview_deleterow(dv, row_ref(id));
        } else {
            // The same count can still stand for other entries, so the cells need drawing again.
            jdataview_redrawrow(dv, nullptr);
        }
        jdataview_resort(dv);
    }
    // Set after the loops, which need the old count.
    x->rowcount = count;
}

t_resolveconflicts *resolveconflicts_editor(t_object *patcher) {
    t_object *c = nullptr;
    if (!patcher || object_obex_lookup(patcher, S("resolveconflicts_editor"), &c) != ZAM_ERR_NONE || !c)
        return nullptr;
    return object_class(c) == s_controller_class ? reinterpret_cast<t_resolveconflicts *>(c) : nullptr;
}

t_object *resolveconflicts_window(t_resolveconflicts *x) { return x ? x->window : nullptr; }
t_jdataview *resolveconflicts_dataview(t_resolveconflicts *x) { return x && x->viewer ? x->viewer->dv : nullptr; }
t_atom_long resolveconflicts_rowcount(t_resolveconflicts *x) { return x ? x->rowcount : 0; }

// The window's classes, made once.
void resolveconflicts_initclasses() {
    viewer_initclass();
    controller_initclass();
}

} // namespace zam_depwin

using namespace zam_depwin;

extern "C" {

void resolveconflicts_show(t_object *patcher) {
    if (!patcher) return;
    resolveconflicts_initclasses();
    if (!s_controller_class) return;
    t_resolveconflicts *x = resolveconflicts_editor(patcher);
    if (x) {
        if (x->window) object_method(x->window, S("vis"));
    } else {
        x = controller_new(patcher);
        if (!x) return;
        object_obex_storeflags(patcher, S("resolveconflicts_editor"), O(x), 1);
        tablewindow_show(x->window, O(x));
    }
    // Runs for a new and for an existing window; a new controller starts with rowcount 0, so its
    // first rows are added here.
    resolveconflicts_update(x);
}

} // extern "C"
