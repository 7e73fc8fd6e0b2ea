// The table-view model: its life cycle, its views, its appearance, its rows,
// the cells' notifications and redraws, and the client protocol.  Cell data
// stay with the client: each query is a message to it.  Redraw requests may
// come from any thread; they are deferred to the main thread with the model
// as the owner of the deferred call, so that freeing the model withdraws
// what is still pending, and views are named in deferred calls by a serial
// number, never by address, so that a view gone in between is skipped.
#include "zam/zam.h"
#include "zam/zam_fontpanel.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jdataview.h"

#include "jpatcherlib/tableview/indexmap_internal.h"
#include "jpatcherlib/tableview/tableview_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zam_tablecomponent {
// The default maker of views, which jdataview_initclass installs when no other has been set. Only
// its declaration is needed here.
zam_tableview::View *make_view(t_jdataview *dv);
}


namespace zam_tableview {

namespace {

t_class *s_class = nullptr;
// Makes the view for each patcher window that shows a model. While it is null,
// jdataview_patchervis does nothing.
ViewMaker s_maker = nullptr;

t_symbol *S(const char *s) { return gensym(s); }
// Carries an integer in a pointer-sized argument, as the untyped object_method calls in this code
// pass pointers and pointer-sized integers. Calls that take doubles go through fn_cast and a typed
// function pointer.
void *W(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// The view hears the message first, then the objects attached to the model. The second step is
// done for each view told, so a broadcast to three views reaches an attached object three times,
// and a broadcast without views does not reach it.
void notify_view(t_jdataview *dv, View *v, t_symbol *msg, void *data) {
    v->handleNotification(dv, msg, data);
    object_notify(dv, msg, data);
}

// Turns the number carried by a deferred call back into a view. Null means that the view has left
// the list since the call was queued.
View *view_by_serial(Model *m, t_atom_long serial) {
    for (const ViewSlot &s : m->views)
        if (s.serial == serial) return s.view;
    return nullptr;
}

// Keeps a row's or cell's enabled state with the row at the notification's
// row position, before the views apply it.
void keep_enabled(Model *m, t_symbol *notification, const t_celldesc *d) {
    static t_symbol *const rowenabled = S("rowenabled"), *const cellenabled = S("cellenabled");
    const bool row = notification == rowenabled;
    // For other messages data may be a column, a row or null, though it arrives here typed as a
    // cell description. It must not be read before the message is known to be one of these two.
    if ((!row && notification != cellenabled) || !d) return;
    // The state is keyed by the client's row pointer and not by the position, so it stays with its
    // row when rows are added or removed above it.
    void *ref = indexmap_datafromindex(m->rows, d->row);
    if (!ref) return;
    RowEnabled &e = m->enabled[ref];
    if (row) {
        // Every cell of the row takes it.
        e.row = d->value != 0 ? 1 : 0;
        // Dropping the single-cell settings lets the new row state win: if cell 3 was disabled and
        // the row is then enabled, cell_enabled finds no entry for cell 3 and gives the row's
        // state.
        e.cells.clear();
    } else {
        e.cells[d->column] = d->value != 0 ? 1 : 0;
    }
}

// The function of the model's queue element, which jdataview_redrawcell and jdataview_redrawrow
// set when they have no particular cell or row to name.
void *redraw_all(t_jdataview *dv) {
    notify(dv, "cellschanged", nullptr);
    return nullptr;
}

// A deferred "1cellchanged" or "rowchanged": a row or column that the model
// did not have when the redraw was asked redraws everything.
void *redraw_tick(t_jdataview *dv, t_symbol *s, short argc, t_atom *argv) {
    if (argc < 2) return nullptr;
    // The atoms come as column, then row, while the description holds row, column, value; hence
    // the crossed indices.
    t_celldesc d = {atom_getlong(argv + 1), atom_getlong(argv), 0};
    // A row redraw carries column -1 as a matter of course, so only its row is tested. For a cell,
    // -1 in either place means that the lookup failed: column 4 with row -1 redraws everything.
    const bool whole = s == S("rowchanged") ? d.row == -1 : (d.column == -1 || d.row == -1);
    if (whole) notify(dv, "cellschanged", nullptr);
    else notify(dv, s->s_name, &d);
    return nullptr;
}

// The column and row are looked up here and not at the request, so the edit goes to where the row
// stands now, even if rows were added or removed in the meantime.
void *editcell_tick(t_jdataview *dv, t_symbol *, short argc, t_atom *argv) {
    if (argc < 2) return nullptr;
    t_celldesc d = {-1, -1, 0};
    jdataview_celldesc(dv, atom_getsym(argv), atom_getobj(argv + 1), &d);
    notify(dv, "editcell", &d);
    return nullptr;
}

void *deferred_init(t_jdataview *dv, t_symbol *, short argc, t_atom *argv) {
    Model *m = model(dv);
    if (!m || argc < 1) return nullptr;
    // The window may have closed before this runs; its number is then no longer in the list and
    // the call does nothing.
    if (View *v = view_by_serial(m, atom_getlong(argv))) v->deferredInitHack();
    return nullptr;
}

void *m_showhidden(t_jdataview *dv) {
    notify(dv, "showallcolumns", nullptr);
    return nullptr;
}

void *m_notifycomponents(t_jdataview *dv, t_symbol *s, void *data) {
    if (s) jdataview_notifycomponents(dv, s, data);
    return nullptr;
}

// Copies the rows into a new block with a null after the last: three rows take four pointers, and
// no rows give a block holding just the null. The caller owns the block, which comes from
// sysmem_newptr. Null means that the memory could not be had.
void **null_terminated(const std::vector<void *> &rows) {
    auto **out = static_cast<void **>(sysmem_newptr(static_cast<t_ptr_size>((rows.size() + 1) * sizeof(void *))));
    if (!out) return nullptr;
    std::copy(rows.begin(), rows.end(), out);
    out[rows.size()] = nullptr;
    return out;
}

// The columns in the first view's order (all of them, hidden ones too).
std::vector<t_jcolumn *> columns_in_order(t_jdataview *dv) {
    // The result is a copy, so callers can go through it while messages to the client change the
    // model's own list. It holds plain column pointers, which do not keep the columns alive.
    std::vector<t_jcolumn *> out;
    const t_atom_long n = jdataview_getnumcolumns(dv);
    for (t_atom_long i = 0; i < n; i++)
        if (t_jcolumn *c = jdataview_getnthcolumn(dv, i)) out.push_back(c);
    return out;
}

} // namespace

// A maker set before the first jdataview_initclass is kept, as the default is installed only when
// none is there. Views that already exist are not affected.
void set_view_maker(ViewMaker maker) { s_maker = maker; }

// Takes the view off the list without calling it, where jdataview_patcherinvis also tells the
// view. The model then sends it nothing more, and an unknown view is ignored.
void forget_view(t_jdataview *dv, View *v) {
    Model *m = model(dv);
    if (!m) return;
    for (size_t i = 0; i < m->views.size(); i++)
        if (m->views[i].view == v) {
            m->views.erase(m->views.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void notify(t_jdataview *dv, const char *msg, void *data) { jdataview_notifycomponents(dv, S(msg), data); }

// The cell's own setting comes first, then the row's, and without either the cell counts as
// enabled. With row = 0 and cells = {5: 1}, column 5 is enabled and column 6 is not.
bool cell_enabled(t_jdataview *dv, void *row, t_atom_long column) {
    Model *m = model(dv);
    if (!m || !row) return true;
    const auto r = m->enabled.find(row);
    if (r == m->enabled.end()) return true;
    const auto c = r->second.cells.find(column);
    if (c != r->second.cells.end()) return c->second != 0;
    return r->second.row != 0;
}

// Gives the client's method only if it really has one: object_getmethod may answer with
// method_false instead of null, and both count as missing here. Callers use it where an absent
// method calls for a default answer.
method client_method(t_object *client, t_symbol *s) {
    if (!client || !s) return nullptr;
    method m = object_getmethod(client, s);
    return m && m != as_method(method_false) ? m : nullptr;
}

} // namespace zam_tableview

using namespace zam_tableview;

extern "C" {

// ---- Life cycle. ----

void jdataview_initclass(void) {
    // Runs once. The column and index map classes come first, since a model needs both. s_class is
    // set only after registration, so a failed class_new is tried again at the next jdataview_new.
    if (s_class) return;
    jcolumn_initclass();
    indexmap_initclass();
    t_class *c = class_new("jdataview", as_method(jdataview_new), as_method(jdataview_free),
                           sizeof(t_jdataview_object), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(m_showhidden), "showhidden", 0);
    class_addmethod(c, as_method(m_notifycomponents), "notifycomponents", A_CANT, 0);
    // Freeing a model withdraws the redraws and edits it has deferred.
    c->c_flags |= CLASS_FLAG_PURGE;
    class_register(S("nobox"), c);
    s_class = c;
    if (!s_maker) s_maker = zam_tablecomponent::make_view;
}

t_jdataview *jdataview_new(void) {
    jdataview_initclass();
    if (!s_class) return nullptr;
    auto *x = static_cast<t_jdataview_object *>(object_alloc(s_class));
    if (!x) return nullptr;
    auto *dv = reinterpret_cast<t_jdataview *>(x);
    // The model's state is a C++ object of its own, held by pointer in the object that
    // object_alloc gave, so that its containers are properly constructed here and destroyed by the
    // delete in jdataview_free.
    x->m = new Model;
    x->m->rows = indexmap_new();
    t_symbol *font = preferences_getsym("system_fontname");
    // A missing or empty preference becomes the empty symbol, so a new model's font name is not
    // null.
    x->m->fontname = font && *font->s_name ? font : S("");
    // One queue element serves all whole-table redraws of this model; jdataview_free gives it
    // back.
    x->m->redraw = qelem_new(x, as_method(redraw_all));
    return dv;
}

// Takes the model apart in a fixed order: views first, as they may still look at columns and rows,
// then the columns, the row map, the queue element and the navigation cache, and last the state
// itself. The client is not freed, since the model does not own it.
void jdataview_free(t_jdataview *dv) {
    Model *m = model(dv);
    if (!m) return;
    // Sent while everything is still in place, so that a view in the middle of a cell change can
    // react before the model goes.
    if (!m->views.empty() && m->inchange) notify(dv, "wantfree", nullptr);
    // Views outlive their model when its client frees it while they are
    // shown: each forgets it.
    const std::vector<ViewSlot> views = m->views;
    // The list is emptied before the views are told, and the loop runs over a copy, so a view that
    // calls forget_view from modelFreed cannot disturb it.
    m->views.clear();
    for (const ViewSlot &s : views) s.view->modelFreed();
    free_columns(dv);
    if (m->rows) object_free(m->rows);
    if (m->redraw) qelem_free(m->redraw);
    free_navcache(m);
    delete m;
    // With the pointer cleared, the object no longer leads to the deleted state.
    reinterpret_cast<t_jdataview_object *>(dv)->m = nullptr;
}

// Only the pointer is kept. The client has to outlive the model or be replaced here with null;
// without a client the queries fall back to their failure or default answers.
void jdataview_setclient(t_jdataview *dv, t_object *client) {
    if (Model *m = model(dv)) m->client = client;
}

t_object *jdataview_getclient(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->client : nullptr;
}

// Makes a view for one patcher window and brings it up to date. The model sends its messages to
// the views when a setting changes, so a view that arrives later has to be sent the present
// settings by itself. Each call makes another view, and jdataview_patcherinvis is the counterpart.
void jdataview_patchervis(t_jdataview *dv, t_object *patcherview) {
    Model *m = model(dv);
    if (!m || !s_maker) return;
    View *v = s_maker(dv);
    if (!v) return;
    // Told before the view is attached to its window and before the font and row height messages
    // below.
    if (m->usecharheight) notify_view(dv, v, S("usecharheight"), nullptr);
    v->patchervis(patcherview);
    if (patcherview) object_method(patcherview, S("setcontainedcomponent"), m->client, v->containedComponent());
    // These go to the new view alone. It joins the list only afterwards, so general broadcasts do
    // not reach it before that.
    for (const char *n : {"rowheightchanged", "fontnamechanged", "fontsizechanged", "canselectchanged", "update",
                          "keyfocuschanged", "borderchanged"})
        notify_view(dv, v, S(n), nullptr);
    // Numbers only grow and new views go to the end, which keeps the list sorted by number;
    // jdataview_notifycomponents depends on that. The number of a closed view is not used again.
    const t_atom_long serial = m->nextserial++;
    m->views.push_back(ViewSlot{v, serial});
    // Applied only after a call to jdataview_setscrollvisible; until then the view keeps its own
    // scroll bar settings.
    if (m->scrollset) v->applyScrollVisible(m->vscroll != 0, m->hscroll != 0);
    t_atom a;
    atom_setlong(&a, serial);
    defer_low(dv, as_method(deferred_init), nullptr, 1, &a);
}

void jdataview_patcherinvis(t_jdataview *dv, t_object *patcherview) {
    Model *m = model(dv);
    if (!m) return;
    for (size_t i = 0; i < m->views.size(); i++) {
        View *v = m->views[i].view;
        if (v->patcherView() != patcherview) continue;
        // Taken off the list before it is told, so that messages sent while the view closes no
        // longer reach it. The erase shifts the later entries, and the function returns without
        // going on with the loop.
        m->views.erase(m->views.begin() + static_cast<std::ptrdiff_t>(i));
        v->patcherinvis(patcherview);
        return;
    }
}

// The one way by which messages reach the views; notify() and the setters end up here. The call is
// synchronous, so data may point at a local variable of the sender, and a receiver must copy what
// it wants to keep.
void jdataview_notifycomponents(t_jdataview *dv, t_symbol *notification, void *data) {
    Model *m = model(dv);
    if (!m || !notification) return;
    // Done once and before the views, so that a view asking cell_enabled while it handles the
    // message gets the new state, and so that the state is kept even when there is no view.
    keep_enabled(m, notification, static_cast<const t_celldesc *>(data));
    // A view may leave the list while it handles a notification: the list
    // is in the order of the views' serial numbers, so the next view is the
    // first one whose number is above the last one told.
    for (t_atom_long last = 0;;) {
        View *next = nullptr;
        // The list is searched afresh for each view. With views 1, 2 and 3, if 2 closes while 1 is
        // being told, the next number above 1 is 3, and no view is told twice or skipped. A view
        // added meanwhile has a higher number and is told too.
        for (const ViewSlot &s : m->views)
            if (s.serial > last) {
                next = s.view;
                last = s.serial;
                break;
            }
        if (!next) return;
        notify_view(dv, next, notification, data);
    }
}

// ---- Appearance. ----

#define ZAM_DV_FLAG(name, field, note)                                                                        \
    void jdataview_set##name(t_jdataview *dv, t_atom_long way) {                                              \
        Model *m = model(dv);                                                                                 \
        if (!m) return;                                                                                       \
        m->field = static_cast<char>(way);                                                                    \
        if (note) notify(dv, note, nullptr);                                                                  \
    }                                                                                                         \
    t_atom_long jdataview_get##name(t_jdataview *dv) {                                                        \
        Model *m = model(dv);                                                                                 \
        return m ? m->field : 0;                                                                              \
    }

// Unlike the column flags, these send their message at every set, even when the value is the same,
// and keep the value as a char without reducing it to 0 or 1. A null message means that the change
// is only stored and the views are not told.
ZAM_DV_FLAG(autoheight, autoheight, "autoheightchanged")
ZAM_DV_FLAG(customselectcolor, customselectcolor, nullptr)
ZAM_DV_FLAG(usegradient, usegradient, nullptr)
ZAM_DV_FLAG(canselectmultiple, canselectmultiple, "canselectchanged")
ZAM_DV_FLAG(cancopy, cancopy, "cancopychanged")
ZAM_DV_FLAG(canpaste, canpaste, "canpastechanged")
ZAM_DV_FLAG(autosizeright, autosizeright, nullptr)
ZAM_DV_FLAG(autosizebottom, autosizebottom, nullptr)
ZAM_DV_FLAG(keyfocusable, keyfocusable, "keyfocuschanged")
ZAM_DV_FLAG(overridefocus, overridefocus, nullptr)
ZAM_DV_FLAG(drawgrid, drawgrid, nullptr)
ZAM_DV_FLAG(dragenabled, dragenabled, nullptr)
ZAM_DV_FLAG(usesystemfont, usesystemfont, nullptr)
ZAM_DV_FLAG(inchange, inchange, nullptr)
#undef ZAM_DV_FLAG

void jdataview_setautosizerightcolumn(t_jdataview *dv, t_atom_long way) {
    // Reduced to 0 or 1 and stored without telling the views.
    if (Model *m = model(dv)) m->autosizerightcolumn = way ? 1 : 0;
}
t_atom_long jdataview_getautosizerightcolumn(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->autosizerightcolumn : 0;
}
void jdataview_setenabledeletekey(t_jdataview *dv, t_atom_long way) {
    if (Model *m = model(dv)) m->enabledeletekey = way ? 1 : 0;
}
t_atom_long jdataview_getenabledeletekey(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->enabledeletekey : 0;
}
// Stored without a message. jdataview_patchervis passes it to a view as the view is made, so it
// should be set before the model is shown.
void jdataview_setusecharheightfont(t_jdataview *dv, t_atom_long way) {
    if (Model *m = model(dv)) m->usecharheight = static_cast<char>(way);
}

// The height arrives as an integer but is kept as a double, and the getter cuts it back to an
// integer.
void jdataview_setheight(t_jdataview *dv, t_atom_long height) {
    Model *m = model(dv);
    if (!m) return;
    m->height = static_cast<double>(height);
    notify(dv, "rowheightchanged", nullptr);
}
t_atom_long jdataview_getheight(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? static_cast<t_atom_long>(m->height) : 0;
}

void jdataview_setcolumnheaderheight(t_jdataview *dv, double height) {
    if (Model *m = model(dv)) m->headerheight = height;
}
double jdataview_getcolumnheaderheight(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->headerheight : 0;
}

#define ZAM_DV_COLOUR(name, field, note)                                                                      \
    void jdataview_set##name(t_jdataview *dv, t_jrgba *c) {                                                   \
        Model *m = model(dv);                                                                                 \
        if (!m || !c) return;                                                                                 \
        m->field = *c;                                                                                        \
        notify(dv, note, nullptr);                                                                            \
    }                                                                                                         \
    void jdataview_get##name(t_jdataview *dv, t_jrgba *c) {                                                   \
        Model *m = model(dv);                                                                                 \
        if (m && c) *c = m->field;                                                                            \
    }

// The three setters share one message. The colour is copied, so the caller's structure need not
// outlive the call; a null colour is ignored and sends nothing.
ZAM_DV_COLOUR(rowcolor1, rowcolor1, "rowcolorchanged")
ZAM_DV_COLOUR(rowcolor2, rowcolor2, "rowcolorchanged")
ZAM_DV_COLOUR(selectcolor, selectcolor, "rowcolorchanged")
#undef ZAM_DV_COLOUR

#define ZAM_DV_LONG(name, field)                                                                              \
    void jdataview_set##name(t_jdataview *dv, t_atom_long v) {                                                \
        if (Model *m = model(dv)) m->field = v;                                                               \
    }                                                                                                         \
    t_atom_long jdataview_get##name(t_jdataview *dv) {                                                        \
        Model *m = model(dv);                                                                                 \
        return m ? m->field : 0;                                                                              \
    }
ZAM_DV_LONG(inset, inset)
#undef ZAM_DV_LONG

void jdataview_setrowinset(t_jdataview *dv, t_atom_long inset) {
    // One value sets both the top and the bottom inset; the getter reports them separately, and
    // either pointer may be null.
    if (Model *m = model(dv)) m->rowinsettop = m->rowinsetbottom = inset;
}
void jdataview_getrowinset(t_jdataview *dv, t_atom_long *top, t_atom_long *bottom) {
    Model *m = model(dv);
    if (!m) return;
    if (top) *top = m->rowinsettop;
    if (bottom) *bottom = m->rowinsetbottom;
}

void jdataview_setborderthickness(t_jdataview *dv, t_atom_long thickness) {
    Model *m = model(dv);
    if (!m) return;
    m->borderthickness = thickness;
    notify(dv, "borderchanged", nullptr);
}
t_atom_long jdataview_getborderthickness(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->borderthickness : 0;
}
void jdataview_setbordercolor(t_jdataview *dv, t_jrgba *c) {
    Model *m = model(dv);
    if (!m || !c) return;
    m->bordercolor = *c;
    // Marks the colour as chosen by the client. Until then jdataview_getbordercolor returns 0 and
    // leaves *c untouched, so a caller can tell an unset colour from black.
    m->bordercolorset = 1;
    notify(dv, "borderchanged", nullptr);
}
t_atom_long jdataview_getbordercolor(t_jdataview *dv, t_jrgba *c) {
    Model *m = model(dv);
    if (!m || !m->bordercolorset) return 0;
    if (c) *c = m->bordercolor;
    return 1;
}

void jdataview_setfontname(t_jdataview *dv, t_symbol *fontname) {
    Model *m = model(dv);
    if (!m) return;
    m->fontname = fontname;
    notify(dv, "fontnamechanged", nullptr);
}
t_symbol *jdataview_getfontname(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->fontname : nullptr;
}
void jdataview_setfontsize(t_jdataview *dv, double fsize) {
    Model *m = model(dv);
    if (!m) return;
    m->fontsize = fsize;
    notify(dv, "fontsizechanged", nullptr);
}
double jdataview_getfontsize(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->fontsize : 0;
}

// A plain pointer to one of the model's columns; jdataview_deletecolumn and free_columns clear it
// when the column goes.
void jdataview_setreturnkeycolumn(t_jdataview *dv, t_jcolumn *col) {
    if (Model *m = model(dv)) m->returnkeycolumn = col;
}
t_jcolumn *jdataview_getreturnkeycolumn(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->returnkeycolumn : nullptr;
}
void jdataview_setcolumnheadercluemsg(t_jdataview *dv, t_symbol *msg) {
    if (Model *m = model(dv)) m->headercluemsg = msg;
}
t_symbol *jdataview_getcolumnheadercluemsg(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->headercluemsg : nullptr;
}

// ---- Scrolling and size. ----

t_atom_long jdataview_gethorizscrollvalues(t_jdataview *dv, double *low, double *high, double *start, double *size) {
    // Several views may be scrolled differently, and the first one answers for all. The view's yes
    // or no becomes 0 for success and -1 for failure, the latter also when there is no view.
    View *v = first_view(dv);
    return v && v->getScrollValues(false, low, high, start, size) ? 0 : -1;
}
t_atom_long jdataview_getvertscrollvalues(t_jdataview *dv, double *low, double *high, double *start, double *size) {
    View *v = first_view(dv);
    return v && v->getScrollValues(true, low, high, start, size) ? 0 : -1;
}
void jdataview_sethorizscrollvalues(t_jdataview *dv, double start, double size) {
    // Setting goes to all views, though reading asks just the first. The loop runs over the list
    // itself, so setScrollValues must not add or remove views.
    if (Model *m = model(dv))
        for (const ViewSlot &s : m->views) s.view->setScrollValues(false, start, size);
}
void jdataview_setvertscrollvalues(t_jdataview *dv, double start, double size) {
    if (Model *m = model(dv))
        for (const ViewSlot &s : m->views) s.view->setScrollValues(true, start, size);
}
void jdataview_setscrollvisible(t_jdataview *dv, t_atom_long vertical, t_atom_long horizontal) {
    Model *m = model(dv);
    if (!m) return;
    m->vscroll = vertical ? 1 : 0;
    m->hscroll = horizontal ? 1 : 0;
    // Records that a choice has been made, so that jdataview_patchervis applies it to views made
    // later as well as to the present ones below.
    m->scrollset = 1;
    for (const ViewSlot &s : m->views) s.view->applyScrollVisible(m->vscroll != 0, m->hscroll != 0);
}
void jdataview_showrow(t_jdataview *dv, void *row) { notify(dv, "showrow", row); }
void jdataview_forcecellvisible(t_jdataview *dv, t_symbol *colname, void *row) {
    Model *m = model(dv);
    if (!m) return;
    // An unknown column name is passed on as a null column, and the view decides what to do with
    // the row alone.
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    for (const ViewSlot &s : m->views) s.view->forceCellVisible(col, row);
}

// Works out the new size when the container changes. It returns 0 without asking anybody when
// neither edge follows the container. A client that has the method decides by itself; otherwise
// only the edges that follow are written. With right on, bottom off and a container of 400 by 300,
// *newwidth becomes 400 and *newheight is untouched.
t_atom_long jdataview_containersize(t_jdataview *dv, double width, double height, double *newwidth,
                                    double *newheight) {
    Model *m = model(dv);
    if (!m || (!m->autosizeright && !m->autosizebottom)) return 0;
    // The client is called through a typed pointer because the sizes are doubles, which cannot
    // travel as pointer-sized arguments.
    if (method f = client_method(m->client, S("containersizechange"))) {
        using Fn = t_atom_long (*)(t_object *, double, double, double *, double *, char, char);
        return fn_cast<Fn>(f)(m->client, width, height, newwidth, newheight, m->autosizeright,
                                       m->autosizebottom);
    }
    if (m->autosizeright && newwidth) *newwidth = width;
    if (m->autosizebottom && newheight) *newheight = height;
    return 1;
}

// Stretches a box to the container's right or bottom edge while its origin stays put. A box at x =
// 10, 100 wide and 50 high, in a container 400 wide with only right set, becomes 390 wide and
// stays 50 high. Sizes are written back only for the edges that were asked for.
t_atom_long jdataview_containersizechange(t_object *box, double width, double height, double *newwidth,
                                          double *newheight, char right, char bottom) {
    if (!box) return 1;
    t_rect r = {0, 0, 0, 0};
    jbox_get_patching_rect(box, &r);
    double w = r.width, h = r.height;
    if (right) {
        w = width - r.x;
        if (newwidth) *newwidth = w;
    }
    if (bottom) {
        h = height - r.y;
        if (newheight) *newheight = h;
    }
    jbox_set_patching_size(box, w, h);
    return 1;
}

// ---- Rows. ----

void jdataview_addrow(t_jdataview *dv, void *row) {
    Model *m = model(dv);
    if (!m) return;
    indexmap_append(m->rows, row);
    notify(dv, "numrowschanged", nullptr);
}
void jdataview_addrows(t_jdataview *dv, t_atom_long count, void **rows) {
    Model *m = model(dv);
    if (!m) return;
    // A null array adds nothing. The views are told once after the whole batch, which spares them
    // an update for each row.
    for (t_atom_long i = 0; rows && i < count; i++) indexmap_append(m->rows, rows[i]);
    notify(dv, "numrowschanged", nullptr);
}
void jdataview_deleterow(t_jdataview *dv, void *row) {
    Model *m = model(dv);
    if (!m) return;
    indexmap_delete(m->rows, row);
    // The enabled state is keyed by the row's address. Left behind, it would pass to a new row
    // that happened to get the same address.
    m->enabled.erase(row);
    notify(dv, "numrowschanged", nullptr);
}
void jdataview_deleterows(t_jdataview *dv, t_atom_long count, void **rows) {
    Model *m = model(dv);
    if (!m) return;
    // Rows are only identifiers here: removing them from the map does not free what they point at,
    // which remains the client's business.
    indexmap_delete_multi(m->rows, count, rows);
    for (t_atom_long i = 0; rows && i < count; i++) m->enabled.erase(rows[i]);
    notify(dv, "numrowschanged", nullptr);
}
// Takes a list that ends with null, the form that jdataview_getselectedrows returns, and counts it
// first. The list itself is not freed.
void jdataview_deleteztrows(t_jdataview *dv, void **rows) {
    if (!rows) return;
    t_atom_long n = 0;
    while (rows[n]) n++;
    jdataview_deleterows(dv, n, rows);
}
void jdataview_clear(t_jdataview *dv) {
    Model *m = model(dv);
    if (!m) return;
    indexmap_clear(m->rows);
    m->enabled.clear();
    notify(dv, "numrowschanged", nullptr);
}
t_atom_long jdataview_getnumrows(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? indexmap_getsize(m->rows) : 0;
}
t_atom_long jdataview_row2id(t_jdataview *dv, void *row) {
    Model *m = model(dv);
    // Starts at -1, which remains the answer when there is no model. A result of -1 is read as
    // "not found" by the redraw calls.
    t_atom_long p = -1;
    if (m) indexmap_indexfromdata(m->rows, row, &p);
    return p;
}
void *jdataview_id2row(t_jdataview *dv, t_atom_long position) {
    Model *m = model(dv);
    return m ? indexmap_datafromindex(m->rows, position) : nullptr;
}
// Turns a name and a row pointer into the numbers that messages carry. The value field is left as
// it was, so callers set it beforehand.
void jdataview_celldesc(t_jdataview *dv, t_symbol *colname, void *row, t_celldesc *desc) {
    if (!desc) return;
    desc->row = jdataview_row2id(dv, row);
    desc->column = jdataview_colname2id(dv, colname);
}

void **jdataview_getallrows(t_jdataview *dv) {
    Model *m = model(dv);
    // Without a view the answer is null, even if the model has rows. With a view and no rows it is
    // a block that holds only the null, so a caller has to handle both forms.
    if (!m || m->views.empty()) return nullptr;
    return null_terminated(zam_tableview::indexmap_snapshot(m->rows, nullptr));
}
void **jdataview_getselectedrows(t_jdataview *dv) {
    View *v = first_view(dv);
    if (!v) return nullptr;
    const std::vector<void *> rows = v->selectedRows();
    // An empty selection gives null and not an empty list, unlike jdataview_getallrows. The caller
    // owns a block that is returned.
    return rows.empty() ? nullptr : null_terminated(rows);
}
t_atom_long jdataview_selectedrowcount(t_jdataview *dv) {
    View *v = first_view(dv);
    return v ? v->selectedRowCount() : 0;
}
void jdataview_selectall(t_jdataview *dv) {
    if (View *v = first_view(dv)) v->selectAll();
}
void jdataview_selectnone(t_jdataview *dv) {
    if (View *v = first_view(dv)) v->selectNone();
}
void jdataview_deleteselectedrows(t_jdataview *dv) {
    View *v = first_view(dv);
    if (!v) return;
    // The view gives its selection by value, so the list stays whole while the deletion below
    // changes the rows and tells the views.
    std::vector<void *> rows = v->selectedRows();
    jdataview_deleterows(dv, static_cast<t_atom_long>(rows.size()), rows.data());
    // The view is fetched again because the deletion told the views, and the first one may have
    // left the list since.
    if ((v = first_view(dv))) v->selectNone();
}
// Sends msg to the client for each selected row, or for each cell of those rows. Two rows and
// three columns make two calls with the row, or six with the column name and the row, so the
// client's method must match the bycell in use. Hidden columns are included.
void jdataview_applytoselectedrows(t_jdataview *dv, t_symbol *msg, t_atom_long bycell) {
    Model *m = model(dv);
    View *v = first_view(dv);
    if (!m || !v || !msg || !m->client) return;
    // Rows and columns are both collected before the first message, so a client that changes the
    // selection while it handles one does not disturb the loops.
    const std::vector<void *> rows = v->selectedRows();
    const std::vector<t_jcolumn *> cols = bycell ? columns_in_order(dv) : std::vector<t_jcolumn *>();
    for (void *row : rows) {
        if (!bycell) {
            object_method(m->client, msg, row);
            continue;
        }
        for (t_jcolumn *c : cols) object_method(m->client, msg, c->name, row);
    }
}

// Builds text from a null-terminated list of rows, one line for each row with any text, ended by a
// carriage return. Hidden columns and empty cells are left out together with their separator:
// cells "a", "" and "c" with a comma give "a,c". Without any text, *text is not touched, so the
// caller should set it to null first. The block comes from sysmem_newptr and belongs to the
// caller.
void jdataview_gettextinrows(t_jdataview *dv, void **rows, char *separator, char **text) {
    if (!rows || !text) return;
    const std::vector<t_jcolumn *> cols = columns_in_order(dv);
    const std::string sep = separator ? separator : "";
    std::string out;
    for (void **r = rows; *r; r++) {
        std::string line;
        bool any = false;
        for (t_jcolumn *c : cols) {
            if (c->hidden) continue;
            // A cell contributes at most 511 characters, as the last byte is kept for the
            // terminating zero.
            char buf[512];
            buf[0] = 0;
            jdataview_getcelltext(dv, c->name, *r, buf, sizeof buf);
            buf[sizeof buf - 1] = 0;
            if (!buf[0]) continue;
            if (any) line += sep;
            line += buf;
            any = true;
        }
        if (any) out += line + "\r";
    }
    if (out.empty()) return;
    auto *copy = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(out.size() + 1)));
    if (!copy) return;
    std::memcpy(copy, out.c_str(), out.size() + 1);
    *text = copy;
}

t_object *jdataview_getrowobject(t_jdataview *dv, void *row) {
    Model *m = model(dv);
    if (!m || !m->client) return nullptr;
    return static_cast<t_object *>(object_method(m->client, S("getrowobject"), row));
}

// ---- Cells, selection and editing. ----

void jdataview_selectcell(t_jdataview *dv, t_symbol *colname, void *row) {
    t_celldesc d = {-1, -1, 0};
    jdataview_celldesc(dv, colname, row, &d);
    notify(dv, "selectcell", &d);
    jdataview_selected(dv, colname, row);
}

void jdataview_selectcellinview(t_jdataview *dv, t_object *patcherview, t_symbol *colname, void *row) {
    Model *m = model(dv);
    if (!m) return;
    // Only the view in the given window drops its other selected rows. The call after the loop
    // still goes to all views, and is made even when no view matches.
    for (const ViewSlot &s : m->views)
        if (s.view->patcherView() == patcherview) {
            s.view->selectOnly(row);
            break;
        }
    jdataview_selectcell(dv, colname, row);
}

void jdataview_editcell(t_jdataview *dv, t_symbol *colname, void *row) {
    if (!model(dv)) return;
    t_atom a[2];
    // A null name is replaced because editcell_tick reads a symbol from this atom.
    atom_setsym(a, colname ? colname : S(""));
    atom_setobj(a + 1, row);
    // The model owns the scheduled call, so freeing the model withdraws it. The row pointer is not
    // looked at until then.
    schedule_defer(dv, as_method(editcell_tick), 300, S("editcell"), 2, a);
}

void jdataview_redrawcell(t_jdataview *dv, t_symbol *colname, void *row) {
    Model *m = model(dv);
    if (!m) return;
    // Without a usable name or row there is no single cell to redraw, so the whole table is
    // queued.
    if (!colname || !*colname->s_name || !row) {
        qelem_set(m->redraw);
        return;
    }
    t_atom a[2];
    // The names become numbers here, on the caller's thread; the deferred call carries only these,
    // column first and row second, as redraw_tick expects. A failed lookup travels as -1 and ends
    // as a redraw of everything.
    atom_setlong(a, jdataview_colname2id(dv, colname));
    atom_setlong(a + 1, jdataview_row2id(dv, row));
    defer(dv, as_method(redraw_tick), S("1cellchanged"), 2, a);
}

void jdataview_redrawrow(t_jdataview *dv, void *row) {
    Model *m = model(dv);
    if (!m) return;
    if (!row) {
        qelem_set(m->redraw);
        return;
    }
    t_atom a[2];
    // Holds the column's place, so that a row redraw has the same two atoms as a cell redraw.
    atom_setlong(a, -1);
    atom_setlong(a + 1, jdataview_row2id(dv, row));
    defer(dv, as_method(redraw_tick), S("rowchanged"), 2, a);
}

void jdataview_enablerow(t_jdataview *dv, void *row, t_atom_long enabled) {
    t_celldesc d = {jdataview_row2id(dv, row), -1, enabled};
    // The order matters: the first message stores the new state and hands it to the views, and the
    // second makes them redraw the row with it. Both are sent at once and not deferred.
    notify(dv, "rowenabled", &d);
    notify(dv, "rowchanged", &d);
}

void jdataview_enablecell(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long enabled) {
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    // An unknown column is ignored here, since a state stored under a made-up id would belong to
    // no cell.
    if (!col) return;
    t_celldesc d = {jdataview_row2id(dv, row), col->id, enabled};
    notify(dv, "cellenabled", &d);
    notify(dv, "1cellchanged", &d);
}

t_atom_long jdataview_iscelltextselected(t_jdataview *dv, char justfocused) {
    View *v = first_view(dv);
    return v ? v->isCellTextSelected(justfocused) : 0;
}
void jdataview_cellcut(t_jdataview *dv) {
    if (View *v = first_view(dv)) v->cellCut();
}
void jdataview_cellcopy(t_jdataview *dv) {
    if (View *v = first_view(dv)) v->cellCopy();
}
void jdataview_cellpaste(t_jdataview *dv) {
    if (View *v = first_view(dv)) v->cellPaste();
}
void jdataview_cellclear(t_jdataview *dv) {
    if (View *v = first_view(dv)) v->cellClear();
}

// Opens a cell change, which jdataview_endcellchange closes. The client is told only if the column
// names a message for it, but the model is marked as changing in either case; jdataview_free looks
// at that mark.
void jdataview_begincellchange(t_jdataview *dv, t_symbol *colname, void *row) {
    Model *m = model(dv);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (!m || !col) return;
    if (col->beginchangemsg && m->client && row) object_method(m->client, col->beginchangemsg, colname, row);
    m->inchange = 1;
}

void jdataview_endcellchange(t_jdataview *dv, t_symbol *colname, void *row) {
    Model *m = model(dv);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (!m || !col) return;
    // Cleared before the client is told, so that a client which frees the model in answer does so
    // with the change already over. Nothing here touches the model after that message.
    m->inchange = 0;
    if (col->endchangemsg && m->client && row) object_method(m->client, col->endchangemsg, colname, row);
}

// ---- Client queries. ----

namespace {
// The client, when it and the column name and the row are all there.
t_object *asked(t_jdataview *dv, t_symbol *colname, void *row) {
    Model *m = model(dv);
    return m && m->client && colname && row ? m->client : nullptr;
}
} // namespace

// Gives 0 when the client was asked and -1 when it could not be; a 0 does not promise that there
// is any text. The buffer is emptied first, so on failure the caller reads an empty string and not
// old bytes.
t_atom_long jdataview_getcelltext(t_jdataview *dv, t_symbol *colname, void *row, char *text, t_atom_long size) {
    if (text && size > 0) text[0] = 0;
    t_object *c = asked(dv, colname, row);
    if (!c || !text || size <= 0) return -1;
    object_method(c, S("getcelltext"), colname, row, text, W(size));
    // Ends the text within the buffer even if the client filled it to the last byte: with a size
    // of 512, byte 511 becomes zero.
    text[size - 1] = 0;
    return 0;
}

t_atom_long jdataview_getcelltextlength(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *length) {
    if (length) *length = 0;
    t_object *c = asked(dv, colname, row);
    // Unlike the text query, this one fails when the client has no such method, so the caller can
    // tell "not known" from a length of 0.
    if (!c || !client_method(c, S("getcelltextlength"))) return -1;
    object_method(c, S("getcelltextlength"), colname, row, length);
    return 0;
}

// The client fills count and argv directly, and 0 only says that it was asked.
t_atom_long jdataview_getcellvalue(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *count, t_atom *argv) {
    t_object *c = asked(dv, colname, row);
    if (!c) return -1;
    object_method(c, S("getcellvalue"), colname, row, count, argv);
    return 0;
}

void jdataview_setcellvalue(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long argc, t_atom *argv) {
    t_object *c = asked(dv, colname, row);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    // The message's name is the column's own, set with jcolumn_setvaluemsg or jcolumn_setcheckbox.
    // A column without one cannot be written to, and the value is dropped silently. The begin and
    // end messages are not sent here; the caller brackets the change itself.
    if (!c || !col || !col->valuemsg) return;
    object_method(c, col->valuemsg, colname, row, W(argc), argv);
}

t_atom_long jdataview_getcellunits(t_jdataview *dv, t_symbol *colname, void *row, char *text, t_atom_long size) {
    if (text && size > 0) text[0] = 0;
    t_object *c = asked(dv, colname, row);
    if (!c) return -1;
    object_method(c, S("getcellunits"), colname, row, text, W(size));
    return 0;
}

t_atom_long jdataview_setcellunits(t_jdataview *dv, t_symbol *colname, void *row, t_symbol *units) {
    t_object *c = asked(dv, colname, row);
    if (!c) return -1;
    object_method(c, S("setcellunits"), colname, row, units);
    return 0;
}

t_atom_long jdataview_getcellunitsyms(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *argc,
                                      t_atom **argv) {
    t_object *c = asked(dv, colname, row);
    if (!c) return -1;
    object_method(c, S("getcellunitsyms"), colname, row, argc, argv);
    return 0;
}

t_atom_long jdataview_getcellmenu(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *argc, t_atom *argv,
                                  char **enabled) {
    // Cleared first, so that a client which does not fill it leaves null and not a stray pointer.
    if (enabled) *enabled = nullptr;
    t_object *c = asked(dv, colname, row);
    if (!c) return -1;
    object_method(c, S("getcellmenu"), colname, row, argc, argv, enabled);
    return 0;
}

t_atom_long jdataview_getcelltooltip(t_jdataview *dv, t_symbol *colname, void *row, t_rect *cellrect, char *text,
                                     t_atom_long size) {
    if (text && size > 0) text[0] = 0;
    t_object *c = asked(dv, colname, row);
    if (!c) return -1;
    object_method(c, S("getcelltooltip"), colname, row, cellrect, text, W(size));
    return 0;
}

void jdataview_getcellicon(t_jdataview *dv, t_symbol *colname, void *row, void **icon) {
    if (t_object *c = asked(dv, colname, row)) object_method(c, S("getcellicon"), colname, row, icon);
}

void jdataview_getcelldescription(t_jdataview *dv, t_symbol *colname, void *row, char *text) {
    if (t_object *c = asked(dv, colname, row)) object_method(c, S("getcelldescription"), colname, row, text);
}

void jdataview_getcellfiletypes(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *count,
                                t_atom_long **types, char *alloc) {
    if (t_object *c = asked(dv, colname, row))
        object_method(c, S("getcellfiletypes"), colname, row, count, types, alloc);
}

t_symbol *jdataview_getcellfiltervalsym(t_jdataview *dv, t_symbol *colname, void *row) {
    t_object *c = asked(dv, colname, row);
    t_symbol *s = c ? static_cast<t_symbol *>(object_method(c, S("getcellfilterval"), colname, row)) : nullptr;
    // Callers get a symbol in every case: no client, no row and a null answer all give the empty
    // symbol.
    return s ? s : S("");
}

t_atom_long jdataview_getcelleditable(t_jdataview *dv, t_symbol *colname, void *row) {
    t_object *c = asked(dv, colname, row);
    method f = c ? client_method(c, S("getcelleditable")) : nullptr;
    // Cells are editable unless the client has a method that says otherwise. The same answer comes
    // back when there is no client, name or row.
    if (!f) return 1;
    using Fn = t_atom_long (*)(t_object *, t_symbol *, void *);
    return fn_cast<Fn>(f)(c, colname, row);
}

// Lets the client choose a component for each row, through the column's rowcomponentmsg. Without
// that message both results stay 0; the column's own component, set by jcolumn_setcheckbox, is not
// consulted here.
void jdataview_getcellcomponent(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *component,
                                t_atom_long *options) {
    if (component) *component = 0;
    if (options) *options = 0;
    t_object *c = asked(dv, colname, row);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (c && col && col->rowcomponentmsg) object_method(c, col->rowcomponentmsg, colname, row, component, options);
}

void jdataview_getcelltextcolor(t_jdataview *dv, t_symbol *colname, void *row, t_jrgba *color) {
    // Opaque black is the answer unless the client changes it. The same pattern, default first and
    // then the client, serves the text style below.
    if (color) *color = t_jrgba{0, 0, 0, 1};
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    t_object *c = asked(dv, colname, row);
    if (col && col->celltextcolormsg && c && client_method(c, col->celltextcolormsg))
        object_method(c, col->celltextcolormsg, colname, row, color);
}

void jdataview_getcelltextstyle(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *style,
                                t_atom_long *align) {
    if (style) *style = 0;
    if (align) *align = 0;
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    t_object *c = asked(dv, colname, row);
    if (col && col->celltextstylemsg && c && client_method(c, col->celltextstylemsg))
        object_method(c, col->celltextstylemsg, colname, row, style, align);
}

// The client gives a level, which it returns as an integer in a pointer, and the column gives the
// width of one level: level 3 with a spacing of 12.5 indents by 37.5.
double jdataview_getcellindent(t_jdataview *dv, t_symbol *colname, void *row) {
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    t_object *c = asked(dv, colname, row);
    // A spacing of 0, which is what a new column has, means no indent, and the client is then not
    // asked.
    if (!col || !c || col->indentspacing == 0) return 0;
    const auto level =
        static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(c, S("getcellindentlevel"), colname, row)));
    return static_cast<double>(level) * col->indentspacing;
}

void jdataview_getrowcolor(t_jdataview *dv, void *row, t_atom_long isodd, t_jrgba *color) {
    Model *m = model(dv);
    if (!m || !color) return;
    // A client with this method decides the colour alone; the model's two alternating colours
    // serve only when it has none or when there is no row.
    if (m->client && row && client_method(m->client, S("getrowcolor"))) {
        object_method(m->client, S("getrowcolor"), row, W(isodd), color);
        return;
    }
    *color = isodd ? m->rowcolor2 : m->rowcolor1;
}

t_atom_long jdataview_getcellcolor(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long isodd, t_jrgba *color) {
    Model *m = model(dv);
    // Returns 0 when the client has no such method, and the caller then has to use another colour;
    // 1 means that the client was asked. Name and row are passed on unchecked, so the client's
    // method may get null for either.
    if (!m || !client_method(m->client, S("getcellcolor"))) return 0;
    object_method(m->client, S("getcellcolor"), colname, row, W(isodd), color);
    return 1;
}

void jdataview_getcustompaint(t_jdataview *dv, t_object *patcherview, t_symbol *colname, void *row, double width,
                              double height, t_atom_long selected) {
    t_object *c = asked(dv, colname, row);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (!c || !col || !col->custompaint) return;
    // The typed call below jumps straight to the function, so a client without the method has to
    // be caught here. It is typed because width and height are doubles.
    method f = client_method(c, col->custompaint);
    if (!f) return;
    using Fn = void *(*)(t_object *, t_object *, t_symbol *, void *, double, double, t_atom_long);
    fn_cast<Fn>(f)(c, patcherview, colname, row, width, height, selected);
}

void jdataview_getcustomselectmenu(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *count,
                                   t_atom **items, char **enabled) {
    // Cleared so that a caller sees an empty menu when nobody answers. *items is not cleared, so
    // it should be read only when the count is above 0.
    if (count) *count = 0;
    if (enabled) *enabled = nullptr;
    Model *m = model(dv);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (m && m->client && row && col && col->custommenu_set)
        object_method(m->client, col->custommenu_set, colname, row, count, items, enabled);
}

// Reports the choice made in a menu from jdataview_getcustomselectmenu, under the second message
// given to jcolumn_setcustommenu.
void jdataview_customselectmenuresult(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long item) {
    Model *m = model(dv);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (m && m->client && row && col && col->custommenu_result)
        object_method(m->client, col->custommenu_result, colname, row, W(item));
}

namespace {
// For events that the client may ignore: nothing is sent unless it has the method. The message's
// name is also the name of the client's method.
void tell_cell(t_jdataview *dv, const char *msg, t_symbol *colname, void *row) {
    t_object *c = asked(dv, colname, row);
    if (c && client_method(c, S(msg))) object_method(c, S(msg), colname, row);
}
} // namespace

void jdataview_selected(t_jdataview *dv, t_symbol *colname, void *row) { tell_cell(dv, "selected", colname, row); }
void jdataview_doubleclick(t_jdataview *dv, t_symbol *colname, void *row) {
    tell_cell(dv, "doubleclick", colname, row);
}
void jdataview_contextualclick(t_jdataview *dv, t_symbol *colname, void *row) {
    tell_cell(dv, "contextualclick", colname, row);
}
void jdataview_selectedrow(t_jdataview *dv, void *row) {
    Model *m = model(dv);
    if (m && m->client && row && client_method(m->client, S("selectedrow")))
        object_method(m->client, S("selectedrow"), row);
}

// ---- Fonts and clues. ----

void jdataview_updatefontpanelforclient(t_jdataview *dv, t_atom_long show) {
    Model *m = model(dv);
    if (!m || !m->client) return;
    t_atom_long count = 0;
    t_atom *atoms = nullptr;
    t_object *target = nullptr;
    // The client allocates the atoms and hands them over; they are freed below with
    // sysmem_freeptr, so they have to come from the matching allocator. The target goes to the
    // panel unchanged.
    object_method(m->client, S("getfonttarget"), &count, &atoms, &target);
    if (!count || !atoms) return;
    t_object *panel = fontpanel_getinstance();
    if (panel) {
        object_method(panel, S("set"), W(count), atoms, target);
        if (show) object_method(panel, S("show"));
    }
    // Freed whether or not there was a panel to give them to.
    sysmem_freeptr(atoms);
}

// Chooses the clue for a column header. A kind of 2, or no column, clears it; otherwise the client
// may supply one through headercluemsg, and the general clue for column headers is the last
// resort.
void jdataview_columnheadermouse(t_jdataview *dv, t_jcolumn *col, t_atom_long kind) {
    Model *m = model(dv);
    if (!m) return;
    if (kind == 2 || !col) {
        jclue_clear();
        return;
    }
    if (m->client && m->headercluemsg) {
        char *name = nullptr, *text = nullptr, ismessage = 0;
        object_method(m->client, m->headercluemsg, col, W(kind), &name, &text, &ismessage);
        if (name && text) {
            // The client's flag decides how its two strings are used: as the names of a message to
            // look up, or as the title and text themselves.
            if (ismessage) jclue_writemessage(S(name), S(text));
            else jclue_writetext(0, name, text);
            return;
        }
        // A name without a text leaves the present clue as it is: neither the client's clue nor
        // the general one is written.
        if (name) return;
    }
    jclue_writemessage(S("jdataview"), S("columnheader"));
}

// Sets the clue for the cell under the mouse. Unlike the header there is no general clue to fall
// back on: if the column has no clue message, or the client leaves the name or the text null, the
// present clue stays.
void jdataview_cellenter(t_jdataview *dv, t_symbol *colname, void *row) {
    Model *m = model(dv);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (!m || !col || !col->cellcluemsg || !m->client || !row) return;
    char *name = nullptr, *text = nullptr, ismessage = 0, textkind = 0;
    object_method(m->client, col->cellcluemsg, colname, row, &name, &text, &ismessage, &textkind);
    if (!name || !text) return;
    if (ismessage) jclue_writemessage(S(name), S(text));
    else jclue_writetext(textkind, name, text);
}

void jdataview_cellexit(t_jdataview *dv) { (void)dv; }

} // extern "C"
