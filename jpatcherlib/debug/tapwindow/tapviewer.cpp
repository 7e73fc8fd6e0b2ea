// The Watchpoints window's table box "tapviewer" and its rows
// "tapdisplay": the box is the client of the table, one row per
// watchpoint, each row attached to its watchpoint so that it hears when the
// watchpoint sees a message, changes its flags or goes away.  The most
// recently made box is the current one, where rows of new watchpoints go.
// Main thread, except a row's notifications of new messages, which may come
// from the scheduler thread and only set the row's redraw element.
#include "jpatcherlib/debug/tapwindow/tapwindow_internal.h"

#include "zam/zam.h"
#include "zam/zam_inletoutlet.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_patcherview.h"
#include "zam/zam_tapwindow.h"
#include "zam/zam_wiretap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace zam_tapwindow {

namespace {

using zam_depwin::t_tableviewer;
using zam_depwin::tablewindow_copytext;

// Turns the process's watchpoint list into table rows and answers the table's questions about each
// cell. viewer_new builds the columns and one row per existing watchpoint, and tapdisplay_new
// later adds rows to s_current. Cell methods get a row as a bare pointer, check it through row_in
// or tap_of, then read the watchpoint afresh, so a row caches only the patcher title. Edits go to
// the watchpoint through the two setvalue methods, and changes come back through row_notify and
// the row's redraw element. Classes must be registered by tapviewer_initclass before a box or row
// can be made.
t_symbol *S(const char *s) { return gensym(s); }

// Symbols are interned, so the cell and notification methods can compare these by pointer instead
// of by text.
struct Syms {
    t_symbol *number = gensym("number");
    t_symbol *action = gensym("action");
    t_symbol *classname = gensym("classname");
    t_symbol *patchername = gensym("patchername");
    t_symbol *value = gensym("value");
    t_symbol *count = gensym("count");
    t_symbol *history = gensym("history");
    t_symbol *lastmessage = gensym("lastmessage");
    t_symbol *flags = gensym("flags");
    t_symbol *free_ = gensym("free");
    t_symbol *attr_modified = gensym("attr_modified");
    t_symbol *getname = gensym("getname");
    t_symbol *nobox = gensym("nobox");
    t_symbol *empty = gensym("");
};
// Built on the first call rather than during static initialisation, so no gensym call runs before
// something in this code asks for a symbol.
const Syms &syms() {
    static const Syms s;
    return s;
}

// Both classes stay null until tapviewer_initclass has registered them; row_new refuses to make a
// row while s_row_class is null.
t_class *s_viewer_class = nullptr;
t_class *s_row_class = nullptr;
// Set at the end of viewer_new and cleared when that same box is freed. An older box that is still
// open does not become current again.
t_tapviewer *s_current = nullptr;

// Size of the stack buffer for a history cell; longer cell buffers are still given at most this
// much history text.
constexpr t_atom_long kHistoryText = 256;

// The row of a row reference, while it is one of the box's rows.
t_tapdisplay *row_in(t_tapviewer *x, void *ref) {
    // The reference is only compared with the list, not dereferenced, until it is found there. A
    // reference to a row that has already been freed therefore gives null instead of a read of
    // dead memory.
    if (!x || !x->rows || !ref) return nullptr;
    auto *r = static_cast<t_tapdisplay *>(ref);
    return std::find(x->rows->begin(), x->rows->end(), r) != x->rows->end() ? r : nullptr;
}

// The watchpoint of a row reference, or null.
t_object *tap_of(t_tapviewer *x, void *ref) {
    t_tapdisplay *r = row_in(x, ref);
    return r ? r->wiretap : nullptr;
}

// The text is allocated by the call and owned here, so it is copied and freed even when the call
// reports an error. A failure gives an empty string.
std::string value_text(t_object *w) {
    t_atom_long size = 0;
    char *text = nullptr;
    std::string out;
    if (wiretap_getlastmessagetext(w, &size, &text) == ZAM_ERR_NONE && text) out = text;
    if (text) sysmem_freeptr(text);
    return out;
}

// ---- Rows. ----

void row_redraw_task(t_tapdisplay *r) {
    // Runs on the main thread from the row's queue element. The viewer is null once the row has
    // been unlisted, and then there is nothing to redraw.
    if (r && r->viewer && r->viewer->dv) jdataview_redrawrow(r->viewer->dv, r);
}

// Takes a row out of its box's table and list.
void row_unlist(t_tapdisplay *r) {
    // Clearing the viewer at the end makes a second call do nothing. That matters because
    // row_notify unlists the row and then frees it, which reaches here again through row_free.
    t_tapviewer *x = r->viewer;
    if (!x) return;
    if (x->dv) jdataview_deleterow(x->dv, r);
    if (x->rows) x->rows->erase(std::remove(x->rows->begin(), x->rows->end(), r), x->rows->end());
    r->viewer = nullptr;
}

// Handles two things from the row's own watchpoint: its freeing, and a changed attribute, where
// data is the attribute object and is asked for its name. Changes of other attributes, such as
// "id", cause no redraw.
void *row_notify(t_tapdisplay *r, t_symbol *, t_symbol *msg, void *sender, void *data) {
    const Syms &y = syms();
    if (!sender || sender != r->wiretap) return nullptr;
    if (msg == y.free_) {
        // The watchpoint goes: so does its row.
        r->wiretap = nullptr;
        // With the watchpoint cleared first, row_free will not try to detach from an object that
        // is going away. The row must not be touched after object_free.
        row_unlist(r);
        object_free(r);
    } else if (msg == y.attr_modified && data) {
        auto *attr = static_cast<t_object *>(data);
        auto *name = static_cast<t_symbol *>(object_method(attr, y.getname));
        // A new message (any thread) or new flags: the row's cells are drawn
        // again on the main thread, once however many messages came.
        if ((name == y.lastmessage || name == y.flags) && r->redraw) qelem_set(r->redraw);
    }
    return nullptr;
}

// The queue element goes first so that no pending redraw can run on a dying row. Detaching is
// skipped when the watchpoint has already gone, and the unlisting does nothing when row_notify has
// done it.
void row_free(t_tapdisplay *r) {
    if (r->redraw) qelem_free(r->redraw);
    r->redraw = nullptr;
    if (r->wiretap) object_detach_byptr(r, r->wiretap);
    r->wiretap = nullptr;
    row_unlist(r);
}

// Appends the row to the box's list and table, without checking whether the watchpoint already has
// one there. Returns null, leaving the box unchanged, when the row cannot be made or attached.
t_tapdisplay *row_new(t_tapviewer *x, t_object *w) {
    if (!s_row_class || !x || !w) return nullptr;
    auto *r = static_cast<t_tapdisplay *>(object_alloc(s_row_class));
    if (!r) return nullptr;
    r->wiretap = nullptr;
    r->viewer = nullptr;
    t_object *patcher = wiretap_get_patcher(w);
    t_symbol *title = patcher ? jpatcher_get_title(patcher) : nullptr;
    // Never left null, because viewer_getcelltext reads the title's name without a check.
    r->title = title ? title : syms().empty;
    r->redraw = qelem_new(r, as_method(row_redraw_task));
    object_register(syms().nobox, symbol_unique(), r);
    if (object_attach_byptr(r, w) != ZAM_ERR_NONE) {
        // A watchpoint the row cannot hear could be freed under it.
        object_free(r);
        return nullptr;
    }
    // Set only after attaching has succeeded, so that the failure path above frees a row with
    // nothing to detach and no table to leave.
    r->wiretap = w;
    r->viewer = x;
    x->rows->push_back(r);
    if (x->dv) jdataview_addrow(x->dv, r);
    return r;
}

// ---- Cells. ----

void *viewer_getcelltext(t_tapviewer *x, t_symbol *col, void *row, char *text, t_atom_long size) {
    const Syms &y = syms();
    t_tapdisplay *r = row_in(x, row);
    t_object *w = r ? r->wiretap : nullptr;
    if (!w || !text || size <= 0) return nullptr;
    // Columns not handled below, such as "number" and "action", get an empty string.
    text[0] = 0;
    if (col == y.classname) {
        t_symbol *c = wiretap_get_senderclass(w);
        tablewindow_copytext(c ? c->s_name : "", text, size);
    } else if (col == y.patchername) {
        tablewindow_copytext(r->title->s_name, text, size);
    } else if (col == y.value) {
        tablewindow_copytext(value_text(w), text, size);
    } else if (col == y.count) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(wiretap_get_count(w)));
        tablewindow_copytext(buf, text, size);
    } else if (col == y.history) {
        char buf[kHistoryText] = "";
        // The limit is the smaller of the two buffers: a cell of 100 characters asks for 100, one
        // of 1,000 for 256.
        history_textrecent(wiretap_get_history(w), 3, std::min<t_atom_long>(size, kHistoryText), buf);
        tablewindow_copytext(buf, text, size);
    }
    return nullptr;
}

// Only the action column has a value: the watchpoint's flags, which for 0 to 3 are also the index
// of the matching item in the action menu. Other columns, and rows no longer in the table, report
// a count of 0.
void *viewer_getcellvalue(t_tapviewer *x, t_symbol *col, void *row, t_atom_long *count, t_atom *a) {
    t_object *w = tap_of(x, row);
    if (!count) return nullptr;
    if (w && col == syms().action && a) {
        atom_setlong(a, wiretap_get_flags(w));
        *count = 1;
    } else {
        *count = 0;
    }
    return nullptr;
}

// On entry *argc is the room in argv. A menu that does not fit is dropped whole, so 5 slots for 7
// items give an empty menu. The on list must be as long as items, since the array it is copied
// into has one byte per item.
void fill_menu(t_atom_long *argc, t_atom *argv, char **enabled, std::initializer_list<const char *> items,
               std::initializer_list<char> on) {
    const auto n = static_cast<t_atom_long>(items.size());
    if (*argc < n) {
        *argc = 0;
        return;
    }
    t_atom_long i = 0;
    for (const char *s : items) atom_setsym(argv + i++, gensym(s));
    *argc = n;
    if (enabled) {
        *enabled = static_cast<char *>(sysmem_newptr(n));
        if (*enabled) std::copy(on.begin(), on.end(), *enabled);
    }
}

void *viewer_getcellmenu(t_tapviewer *x, t_symbol *col, void *row, t_atom_long *argc, t_atom *argv, char **enabled) {
    const Syms &y = syms();
    t_object *w = tap_of(x, row);
    if (!argc) return nullptr;
    if (!w || !argv) {
        *argc = 0;
        return nullptr;
    }
    if (col == y.number) {
        // Clearing and opening the history are offered only when it holds something.
        const char held = history_getcount(wiretap_get_history(w)) > 0 ? 1 : 0;
        fill_menu(argc, argv, enabled,
                  {"Remove Watchpoint", "Show in Patcher", "Reset Count", "-",
                   wiretap_get_historyon(w) ? "Disable History" : "Enable History", "Clear History",
                   "Open History in Text Window"},
                  {1, 1, 1, 0, 1, held, held});
    } else if (col == y.action) {
        // The order is the encoding: the index is the flags value, with bit 1 for watch and bit 2
        // for break, so "break/watch" at index 3 is both.
        fill_menu(argc, argv, enabled, {"none", "watch", "break", "break/watch"}, {1, 1, 1, 1});
    } else {
        *argc = 0;
    }
    return nullptr;
}

void *viewer_getrowobject(t_tapviewer *x, void *row) { return row_in(x, row); }

void *viewer_selected(t_tapviewer *, t_symbol *, void *) { return nullptr; }

void *viewer_number_rowcomponent(t_tapviewer *, t_symbol *, void *, t_atom_long *kind, t_atom_long *options) {
    if (kind) *kind = 5;
    if (options) *options = 13;
    return nullptr;
}

void *viewer_action_rowcomponent(t_tapviewer *, t_symbol *, void *, t_atom_long *kind, t_atom_long *options) {
    if (kind) *kind = 5;
    if (options) *options = 9;
    return nullptr;
}

void *viewer_number_setvalue(t_tapviewer *x, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    t_object *w = tap_of(x, row);
    if (!w || argc < 1 || !argv) return nullptr;
    // The value is the index of the chosen item in the number menu built by viewer_getcellmenu, so
    // the two lists must change together. Index 3 is the separator and falls to the default.
    switch (atom_getlong(argv)) {
    case 0:
        // Deferred, because removal frees the watchpoint and with it this row, which the table is
        // still handling during this call.
        wiretap_removelater(w);
        break;
    case 1:
        if (t_object *p = wiretap_get_patcher(w)) object_method(p, S("vis"));
        break;
    case 2:
        wiretap_resetcount(w);
        // Resetting the count sends no notification, so row_notify would not redraw the cell.
        if (x->dv) jdataview_redrawcell(x->dv, syms().count, row);
        break;
    case 4: wiretap_set_historyon(w, wiretap_get_historyon(w) ? 0 : 1); break;
    case 5:
        history_clear(wiretap_get_history(w));
        if (x->dv) jdataview_redrawcell(x->dv, syms().history, row);
        break;
    case 6: history_open(wiretap_get_history(w), wiretap_get_senderclass(w)); break;
    default: break;
    }
    return nullptr;
}

// Takes the action menu's index as the new flags. Values outside 0 to 3 are ignored, but the row
// is still redrawn so that the cell shows the flags really in force.
void *viewer_action_setvalue(t_tapviewer *x, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    t_object *w = tap_of(x, row);
    if (!w || argc < 1 || !argv) return nullptr;
    const t_atom_long v = atom_getlong(argv);
    if (v >= 0 && v <= 3) wiretap_set_flags(w, v);
    if (x->dv) jdataview_redrawrow(x->dv, row);
    return nullptr;
}

void set_rgb(t_jgraphics *g, const Rgb &c, double alpha) {
    jgraphics_set_source_rgba(g, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// The number cell: a disc in the colour of the watchpoint's action (a red
// dot on it when it both watches and breaks, bright while tracing is on)
// with the watchpoint's number.
void *viewer_number_paint(t_tapviewer *x, t_object *view, t_symbol *, void *row, double width, double, t_atom_long) {
    t_object *w = tap_of(x, row);
    t_jgraphics *g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!w || !g) return nullptr;
    const t_atom_long flags = wiretap_get_flags(w);
    const double c = width / 2;
    // Watch wins over break: flags 1 and 3 give the watch colour, 2 the break colour and 0 the off
    // colour. The dot below then tells 3 from 1.
    const Rgb &disc = (flags & 1) ? kWatchColour : (flags & 2) ? kBreakColour : kOffColour;
    jgraphics_set_line_width(g, 3);
    set_rgb(g, disc, 1);
    // In the fixed column of 22 the centre c is 11, so the disc runs from 3 to 19 and the dot from
    // 6 to 15. The vertical position also comes from the width, not from the row's height.
    jgraphics_ellipse(g, c - 8, c - 8, 16, 16);
    jgraphics_fill(g);
    if ((flags & 3) == 3) {
        set_rgb(g, kBreakColour, msg_debug_gettrace() ? 1 : 0.68);
        jgraphics_ellipse(g, c - 5, c - 5, 9, 9);
        jgraphics_fill(g);
    }
    char number[32];
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(wiretap_get_id(w)));
    t_jfont *font = jfont_create("Arial", 0, 1, 11.5);
    t_jtextlayout *layout = jtextlayout_create();
    if (font && layout) {
        // White on a coloured disc, black on the pale one of a watchpoint that is off.
        const t_jrgba ink = flags ? t_jrgba{1, 1, 1, 1} : t_jrgba{0, 0, 0, 1};
        jtextlayout_set(layout, number, font, c - 4, c - 7, 20, 20,
                        JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP,
                        JGRAPHICS_TEXTLAYOUT_NOWRAP);
        jtextlayout_settextcolor(layout, &ink);
        jtextlayout_draw(layout, g);
    }
    // Either one may have been made without the other, so each is released on its own.
    if (layout) jtextlayout_destroy(layout);
    if (font) jfont_destroy(font);
    return nullptr;
}

void *viewer_columnclue(t_tapviewer *, t_jcolumn *col, t_atom_long, char **name, char **text, char *ismessage) {
    if (name) *name = S("tapwindow")->s_name;
    if (text) *text = col ? jcolumn_getname(col)->s_name : syms().empty->s_name;
    if (ismessage) *ismessage = 1;
    return nullptr;
}

// ---- The box. ----

t_jcolumn *add_column(t_jdataview *dv, t_symbol *name, const char *label, t_atom_long width, t_atom_long minwidth,
                      t_atom_long maxwidth, bool hideable) {
    t_jcolumn *col = zam_depwin::tableviewer_addcolumn(dv, name->s_name, label, width, minwidth, maxwidth);
    if (col) jcolumn_sethideable(col, hideable ? 1 : 0);
    return col;
}

// Column names must be the symbols the cell methods compare with, and the message names set here
// must match those registered in tapviewer_initclass. The number and value columns cannot be
// hidden.
void add_columns(t_jdataview *dv) {
    const Syms &y = syms();
    if (t_jcolumn *c = add_column(dv, y.number, "", 22, 22, 22, false)) {
        jcolumn_setcustompaint(c, S("number_paint"));
        jcolumn_setrowcomponentmsg(c, S("number_rowcomponent"));
        jcolumn_setvaluemsg(c, S("number_setvalue"), nullptr, nullptr);
    }
    if (t_jcolumn *c = add_column(dv, y.action, "Action", 50, 40, 80, true)) {
        jcolumn_setrowcomponentmsg(c, S("action_rowcomponent"));
        jcolumn_setvaluemsg(c, S("action_setvalue"), nullptr, nullptr);
    }
    add_column(dv, y.classname, "Sender", 75, 50, 150, true);
    add_column(dv, y.patchername, "Patcher", 75, 50, 150, true);
    add_column(dv, y.value, "Value", 75, 50, 250, false);
    add_column(dv, y.count, "Count", 60, 30, 100, true);
    add_column(dv, y.history, "History", 100, 30, 350, true);
}

void *viewer_new(t_symbol *, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    auto *x = static_cast<t_tapviewer *>(zam_depwin::tableviewer_new(s_viewer_class, argc, argv));
    if (!x) return nullptr;
    // Must exist before the first row_new, which appends to it without a check.
    x->rows = new std::vector<t_tapdisplay *>();
    // This table's own defaults, where the box's dictionary gives none.
    if (!dictionary_hasentry(d, S("rowheight"))) {
        x->rowheight = 18;
        if (x->dv) jdataview_setheight(x->dv, 18);
    }
    if (!dictionary_hasentry(d, S("frgba"))) x->frgba = t_jrgba{0.95, 0.95, 0.95, 1};
    if (t_jdataview *dv = x->dv) {
        jdataview_setrowcolor1(dv, &x->brgba);
        jdataview_setrowcolor2(dv, &x->frgba);
        jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
        add_columns(dv);
    }
    // The list is sorted by number, so a new box starts in number order; rows added later go at
    // the end whatever their number. The first null marks the end of the list.
    for (t_atom_long n = 0;; n++) {
        t_object *w = wiretap_getindex(n);
        if (!w) break;
        row_new(x, w);
    }
    jbox_ready(&x->box);
    s_current = x;
    return x;
}

void viewer_free(t_tapviewer *x) {
    if (s_current == x) s_current = nullptr;
    if (x->rows) {
        // Works on a copy because freeing a row erases it from x->rows, which would upset a loop
        // over that vector.
        const std::vector<t_tapdisplay *> rows = *x->rows;
        for (t_tapdisplay *r : rows) object_free(r);
        delete x->rows;
        x->rows = nullptr;
    }
    // Comes after the rows are gone, since each of them takes itself out of the box's table while
    // being freed.
    zam_depwin::tableviewer_free(x);
}

} // namespace

// Each class pointer is set only once registration succeeds, so a later call tries again for a
// class that failed. The row class comes first, but its failure does not stop the box from being
// registered; such a box simply has no rows.
void tapviewer_initclass() {
    if (!s_row_class) {
        t_class *c = class_new("tapdisplay", nullptr, as_method(row_free), sizeof(t_tapdisplay), nullptr, 0);
        if (c) {
            class_addmethod(c, as_method(row_notify), "notify", A_CANT, 0);
            if (class_register(syms().nobox, c) == 0) s_row_class = c;
            else class_free(c);
        }
    }
    if (s_viewer_class) return;
    t_class *c = zam_depwin::tableviewer_newclass("tapviewer", as_method(viewer_new), as_method(viewer_free),
                                                  sizeof(t_tapviewer));
    if (!c) return;
    class_addmethod(c, as_method(viewer_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, as_method(viewer_selected), "selected", A_CANT, 0);
    class_addmethod(c, as_method(viewer_number_paint), "number_paint", A_CANT, 0);
    class_addmethod(c, as_method(viewer_number_rowcomponent), "number_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_action_rowcomponent), "action_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_number_setvalue), "number_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_action_setvalue), "action_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_columnclue), "columnclue", A_CANT, 0);
    if (zam_depwin::tableviewer_register(c)) s_viewer_class = c;
}

t_tapviewer *current_viewer() { return s_current; }

// Returns a copy, so a caller may free rows while going through the result. A null box gives an
// empty list.
std::vector<t_tapdisplay *> viewer_rows(t_tapviewer *x) {
    return x && x->rows ? *x->rows : std::vector<t_tapdisplay *>{};
}

t_tapdisplay *row_of(t_tapviewer *x, t_object *wiretap) {
    for (t_tapdisplay *r : viewer_rows(x))
        if (r->wiretap == wiretap) return r;
    return nullptr;
}

} // namespace zam_tapwindow

using namespace zam_tapwindow;

extern "C" {

// Does nothing while no box is current. The watchpoint is not lost: a box made later finds it in
// the list that viewer_new goes through.
void tapdisplay_new(t_object *wiretap) {
    if (s_current && wiretap) row_new(s_current, wiretap);
}

} // extern "C"
