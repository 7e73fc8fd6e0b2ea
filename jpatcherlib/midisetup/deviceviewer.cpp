// The table of the MIDI Setup window: the box "deviceviewer", client of a
// table-view model, with one row object "devdisplay" per MIDI port.  Input
// rows come first, then output rows, each in the MIDI system's list order;
// ports made later are appended.
//
// The MIDI system may free a port record on any thread.  It tells the
// viewer first (deviceviewer_removeport): under one lock, which every read
// of a row's port takes too, the rows of that port forget it, and they
// leave the table on the main thread.  The same lock guards the current
// viewer and its list of rows.
#include "jpatcherlib/midisetup/midisetup_internal.h"
#include "jpatcherlib/tableview/tablebox_support.h"

#include "zam/zam.h"
#include "zam/zam_jboxfont.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zam_midisetup {

namespace {

// Equal texts give the same symbol, which is why column names can be compared with == below.
t_symbol *S(const char *s) { return gensym(s); }

// The bit of a port's p_data1 that makes its row dim.
constexpr t_atom_long kDimBit = 4;
constexpr t_atom_long kLetters = 26;
// Offsets go in steps of 16, so 20 entries cover 0 to 304. Index 0 of the letter menu is "_",
// which makes that menu one longer than kLetters.
constexpr t_atom_long kOffsets = 20;

t_class *s_row_class = nullptr;
t_class *s_viewer_class = nullptr;

// Not recursive: code that holds it must not call read_port, write_port, row_port, current_viewer,
// add_row or remove_row, which lock it themselves. Calls into the table are made without it for
// the same reason, as the table asks for cells through read_port.
std::mutex s_lock;
t_deviceviewer *s_current = nullptr; // guarded by s_lock

t_devdisplay *row_of(void *row) { return static_cast<t_devdisplay *>(row); }

// What a cell needs of a row's port, copied under the lock.
struct PortView {
    // Symbols are not freed with the port, so this pointer stays usable after the lock is
    // released.
    t_symbol *name = nullptr;
    short abbrev = 0;
    short offset = 0;
    char enabled = 0;
};

// False means that the port is gone. The row can stay in the table for a while after that, until
// viewer_resync removes it, so each cell method must expect it.
bool read_port(t_devdisplay *r, PortView &v) {
    std::lock_guard<std::mutex> g(s_lock);
    if (!r || !r->port) return false;
    v.name = r->port->p_name;
    v.abbrev = r->port->p_abbrev;
    v.offset = r->port->p_offset;
    v.enabled = r->port->p_enabled;
    return true;
}

// The MIDI system reads these fields on its own threads: each edit is one
// store of a byte or a 16-bit value.
template <class F> bool write_port(t_devdisplay *r, F f) {
    // f runs with the lock held, so it must be short and must not lock again. Callers redraw after
    // this returns, since drawing the row reads the port under the same lock.
    std::lock_guard<std::mutex> g(s_lock);
    if (!r || !r->port) return false;
    f(r->port);
    return true;
}

void copy_out(const char *text, char *buf, t_atom_long size) {
    if (!buf || size <= 0) return;
    // Cuts a long text to size - 1 bytes and always ends it with a zero.
    std::snprintf(buf, static_cast<size_t>(size), "%s", text ? text : "");
}

// ---- Rows. ----

void *row_notify(t_devdisplay *, t_symbol *, t_symbol *, void *, void *) { return nullptr; }

void row_initclass() {
    if (s_row_class) return;
    // There is no constructor because row_new allocates the rows directly and fills every field
    // itself.
    t_class *c = class_new("devdisplay", nullptr, nullptr, sizeof(t_devdisplay), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(row_notify), "notify", A_CANT, 0);
    class_register(S("nobox"), c);
    s_row_class = c;
}

// A new row, registered under a name of its own, not yet showing a port.
// Made outside the rows' lock: registering takes the kernel's regions,
// which freeing the viewer holds while it takes the rows' lock.
t_devdisplay *row_new(t_deviceviewer *x, bool input) {
    if (!s_row_class) return nullptr;
    auto *r = static_cast<t_devdisplay *>(object_alloc(s_row_class));
    if (!r) return nullptr;
    r->port = nullptr;
    r->viewer = x;
    r->input = input ? 1 : 0;
    r->dim = 0;
    // Registration may answer with an object, and that one is then the row to use from here on.
    if (auto *named = static_cast<t_devdisplay *>(object_register(S("nobox"), symbol_unique(), r))) r = named;
    return r;
}

// The caller holds s_lock; both the list and the ports in it may change without it.
bool has_row(t_deviceviewer *x, t_midiportinfo *port) {
    for (t_devdisplay *r : *x->rows)
        if (r->port == port) return true;
    return false;
}

// Whether the MIDI system still lists the port.  Checked under the rows'
// lock: a port it no longer lists may be freed at any moment, while one it
// lists is freed only after deviceviewer_removeport, which waits for the
// lock.
bool still_listed(t_deviceviewer *x, t_midiportinfo *port, bool input) {
    t_linklist *l = input ? x->inports : x->outports;
    // When there is no list to ask, the port is taken as listed. Otherwise a negative index means
    // that it is not in the list.
    return !l || linklist_objptr2index(l, port) >= 0;
}

// A row for the port unless it has one; the table hears of it.
void add_row(t_deviceviewer *x, t_midiportinfo *port, bool input) {
    if (!x->rows || !port) return;
    // Made before it is known to be needed, because the test below runs under the lock and a row
    // must not be made there.
    t_devdisplay *r = row_new(x, input);
    if (!r) return;
    bool added = false;
    {
        std::lock_guard<std::mutex> g(s_lock);
        // Test and insertion share one lock, so deviceviewer_removeport runs either before them,
        // when the port may already be unlisted, or after them, when it finds the new row.
        if (!has_row(x, port) && still_listed(x, port, input)) {
            r->port = port;
            // Read once, here; a later change of p_data1 does not reach the row. A p_data1 of 6
            // gives 6 & 4 = 4, so dim; 3 gives 0.
            r->dim = (port->p_data1 & kDimBit) ? 1 : 0;
            x->rows->push_back(r);
            added = true;
        }
    }
    if (!added) {
        // Freed after the lock is released, for the same reason that row_new runs outside it.
        object_free(r);
        return;
    }
    if (x->dv) jdataview_addrow(x->dv, r);
}

// Takes a row out of the table and the list and frees it (main thread).
void remove_row(t_deviceviewer *x, t_devdisplay *r) {
    {
        std::lock_guard<std::mutex> g(s_lock);
        auto it = std::find(x->rows->begin(), x->rows->end(), r);
        // A row that is no longer in the list has been dealt with already, so asking twice does
        // not free it twice.
        if (it == x->rows->end()) return;
        x->rows->erase(it);
    }
    // The table lets go of the row before it is freed, or it would be left pointing at freed
    // memory.
    if (x->dv) jdataview_deleterow(x->dv, r);
    object_free(r);
}

// Can be repeated at will: add_row passes over ports that have a row, so only new ones are added,
// at the end. A null list counts as empty.
void add_ports(t_deviceviewer *x, t_linklist *l, bool input) {
    const t_atom_long n = l ? linklist_getsize(l) : 0;
    for (t_atom_long i = 0; i < n; i++)
        if (auto *p = static_cast<t_midiportinfo *>(linklist_getindex(l, i))) add_row(x, p, input);
}

void resync_task(t_deviceviewer *x) { viewer_resync(x); }

// ---- The box. ----

t_deviceviewer *viewer_of(t_object *viewer) {
    // No viewer given means the current one, which may be null. An object of another class gives
    // null instead of being read as a viewer.
    if (!viewer) return s_current;
    return object_class(viewer) == s_viewer_class ? reinterpret_cast<t_deviceviewer *>(viewer) : nullptr;
}

// The name is the symbol that the cell methods receive as col, so it must match the names they
// compare with; the label is only what the header shows.
t_jcolumn *add_column(t_jdataview *dv, const char *name, const char *label, t_atom_long width, t_atom_long lo,
                      t_atom_long hi) {
    t_jcolumn *col = jdataview_addcolumn(dv, S(name), nullptr, 0);
    if (!col) return nullptr;
    jcolumn_setlabel(col, S(label));
    jcolumn_setwidth(col, width);
    jcolumn_setminwidth(col, lo);
    jcolumn_setmaxwidth(col, hi);
    return col;
}

// The message names given here must be registered as methods in deviceviewer_initclass. "kind" and
// "name" get no setvalue message, so no edit of theirs reaches the viewer.
void add_columns(t_jdataview *dv) {
    if (t_jcolumn *c = add_column(dv, "kind", "Type", 50, 40, 80)) jcolumn_setcelltextstylemsg(c, S("textstyle"));
    if (t_jcolumn *c = add_column(dv, "enable", "On", 29, 21, 50)) {
        jcolumn_setrowcomponentmsg(c, S("enable_rowcomponent"));
        jcolumn_setvaluemsg(c, S("enable_setvalue"), nullptr, nullptr);
    }
    if (t_jcolumn *c = add_column(dv, "name", "Name", 180, 50, 280)) {
        jcolumn_sethideable(c, 1);
        jcolumn_setcelltextstylemsg(c, S("textstyle"));
    }
    if (t_jcolumn *c = add_column(dv, "abbrev", "Abbrev", 60, 30, 140)) {
        jcolumn_sethideable(c, 1);
        jcolumn_setrowcomponentmsg(c, S("abbrev_rowcomponent"));
        jcolumn_setvaluemsg(c, S("abbrev_setvalue"), nullptr, nullptr);
        jcolumn_setcelltextstylemsg(c, S("textstyle"));
    }
    if (t_jcolumn *c = add_column(dv, "offset", "Offset", 60, 30, 100)) {
        jcolumn_setrowcomponentmsg(c, S("offset_rowcomponent"));
        jcolumn_setvaluemsg(c, S("offset_setvalue"), nullptr, nullptr);
        jcolumn_setcelltextstylemsg(c, S("textstyle"));
    }
}

void set_rgba(t_jrgba &c, double r, double g, double b, double a) { c = t_jrgba{r, g, b, a}; }

void *viewer_new(t_symbol *, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    // Without the dictionary there is nothing to build the box from, and without the class the
    // registration has not succeeded.
    if (!d || !s_viewer_class) return nullptr;
    auto *x = static_cast<t_deviceviewer *>(object_alloc(s_viewer_class));
    if (!x) return nullptr;
    // Cleared before the first way out that frees the object, since viewer_free tests these fields
    // to know what there is to release.
    x->dv = nullptr;
    x->rows = nullptr;
    x->resync = nullptr;
    x->sysmidi = nullptr;
    x->inports = x->outports = nullptr;
    if (jbox_new(&x->box, JBOX_FLAG_NOBORDER | JBOX_FLAG_GROWBOTH | JBOX_FLAG_CANHILITE, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->box.b_ob, &x->box.b_ob);
    // The defaults go in before the dictionary is processed, so saved colors and a saved row
    // height replace them.
    set_rgba(x->instripe1, .96, .97, .835, 1);
    set_rgba(x->instripe2, .99, .99, .878, 1);
    set_rgba(x->outstripe1, .90, .95, .937, 1);
    set_rgba(x->outstripe2, .933, 1, 1, 1);
    set_rgba(x->frgba2, .65, .67, .75, 1);
    x->rowheight = 18;
    // Comes before the table is made: the table then starts with the final row height and colors,
    // and viewer_setrgba, finding no table yet, only stores the color.
    attr_dictionary_process(x, d);
    x->sysmidi = sysmidi_getinstance();
    // Must exist before add_ports below, because add_row does nothing without the list.
    x->rows = new std::vector<t_devdisplay *>();
    x->resync = qelem_new(x, as_method(resync_task));
    // The row height is cut to a whole number here, so 18.7 gives rows of 18.
    x->dv = zam_tableview::tablebox_newdataview(&x->box, static_cast<t_atom_long>(x->rowheight));
    if (t_jdataview *dv = x->dv) {
        jdataview_setrowcolor1(dv, &x->instripe1);
        jdataview_setrowcolor2(dv, &x->instripe2);
        jdataview_setselectcolor(dv, &x->frgba2);
        jdataview_setdragenabled(dv, 0);
        add_columns(dv);
    }
    // Without the MIDI system both lists stay null, and the table shows its columns but no rows.
    if (x->sysmidi) {
        x->inports = static_cast<t_linklist *>(object_method(x->sysmidi, S("getinports")));
        x->outports = static_cast<t_linklist *>(object_method(x->sysmidi, S("getoutports")));
    }
    add_ports(x, x->inports, true);
    add_ports(x, x->outports, false);
    jbox_ready(&x->box);
    // Made current last, when the list, the queue element and the table are all in place, since
    // other threads reach the viewer through s_current.
    std::lock_guard<std::mutex> g(s_lock);
    s_current = x;
    return x;
}

void viewer_free(t_deviceviewer *x) {
    {
        std::lock_guard<std::mutex> g(s_lock);
        // A newer viewer may have become the current one; it must stay so when an older one is
        // freed.
        if (s_current == x) s_current = nullptr;
    }
    // No other thread reaches the viewer now.
    if (x->resync) qelem_free(x->resync);
    x->resync = nullptr;
    jbox_free(&x->box);
    // The table goes before the rows it shows, so it never holds a freed one.
    if (x->dv) object_free(x->dv);
    x->dv = nullptr;
    if (x->rows) {
        for (t_devdisplay *r : *x->rows) object_free(r);
        delete x->rows;
    }
    x->rows = nullptr;
}

// ---- Client methods. ----

void *viewer_getcelltext(t_deviceviewer *, t_symbol *col, void *row, char *text, t_atom_long size) {
    t_devdisplay *r = row_of(row);
    PortView v;
    // With the port gone the text buffer is left as the caller passed it.
    if (!read_port(r, v)) return nullptr;
    if (col == S("abbrev")) {
        // Letters count from 1: 1 + 96 = 97 is 'a' and 26 gives 'z'. Zero, no letter, shows as
        // "-".
        char letter[2] = {static_cast<char>(v.abbrev + 96), 0};
        copy_out(v.abbrev ? letter : "-", text, size);
    } else if (col == S("offset")) {
        char num[16];
        std::snprintf(num, sizeof num, "%d", static_cast<int>(v.offset));
        copy_out(num, text, size);
    } else if (col == S("name")) {
        copy_out(v.name ? v.name->s_name : "", text, size);
    } else if (col == S("kind")) {
        // The direction comes from the row itself and not from the port.
        copy_out(r->input ? "input" : "output", text, size);
    }
    return nullptr;
}

void *viewer_getcellvalue(t_deviceviewer *, t_symbol *col, void *row, t_atom_long *count, t_atom *argv) {
    t_devdisplay *r = row_of(row);
    // Set first, so that every early return reports no value.
    if (count) *count = 0;
    PortView v;
    if (!count || !argv || !read_port(r, v)) return nullptr;
    // Turns the offset back into its menu index, the reverse of viewer_offset_setvalue: 48 / 16 =
    // 3. An abbreviation needs no such step, as its number is its index.
    if (col == S("offset")) atom_setlong(argv, v.offset / 16);
    else if (col == S("abbrev")) atom_setlong(argv, v.abbrev);
    else if (col == S("enable")) atom_setlong(argv, v.enabled);
    else return nullptr;
    *count = 1;
    return nullptr;
}

// The menus: "_" and the letters for "abbrev", the offsets 0 to 304 for
// "offset", every entry enabled; never more entries than the caller's room.
void *viewer_getcellmenu(t_deviceviewer *, t_symbol *col, void *row, t_atom_long *count, t_atom *argv,
                         char **enabled) {
    // On entry the count is the room in argv, on return the number of entries written.
    const t_atom_long room = count ? *count : 0;
    if (count) *count = 0;
    if (enabled) *enabled = nullptr;
    if (!count || !argv || room <= 0 || !row_of(row)) return nullptr;
    t_atom_long n = 0;
    if (col == S("abbrev")) {
        n = std::min<t_atom_long>(kLetters + 1, room);
        for (t_atom_long i = 0; i < n; i++) {
            // Entry 0 is "_", entry 1 is 96 + 1 = 'a' and entry 26 is 'z', so the index is the
            // value stored in p_abbrev.
            char letter[2] = {static_cast<char>(i ? 96 + i : '_'), 0};
            atom_setsym(argv + i, S(letter));
        }
    } else if (col == S("offset")) {
        n = std::min<t_atom_long>(kOffsets, room);
        for (t_atom_long i = 0; i < n; i++) atom_setlong(argv + i, 16 * i);
    } else {
        return nullptr;
    }
    *count = n;
    if (enabled) {
        *enabled = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
        // One byte for each entry, 1 for enabled. The block is not kept here, so it passes to the
        // caller; if it cannot be allocated the pointer stays null while the entries still count.
        if (*enabled) std::memset(*enabled, 1, static_cast<size_t>(n));
    }
    return nullptr;
}

void *viewer_enable_rowcomponent(t_deviceviewer *, t_symbol *, void *, t_atom_long *kind, t_atom_long *options) {
    if (kind) *kind = 1;
    if (options) *options = 0;
    return nullptr;
}

// Registered twice, for "abbrev" and for "offset", as both columns show a menu.
void *viewer_menu_rowcomponent(t_deviceviewer *, t_symbol *, void *, t_atom_long *kind, t_atom_long *options) {
    if (kind) *kind = 5;
    if (options) *options = 9;
    return nullptr;
}

bool long_arg(t_atom_long argc, t_atom *argv, t_atom_long &v) {
    if (argc < 1 || !argv || (atom_gettype(argv) != A_LONG && atom_gettype(argv) != A_FLOAT)) return false;
    // A float is accepted and loses its fraction, so 2.7 counts as 2.
    v = atom_getlong(argv);
    return true;
}

void redraw(t_deviceviewer *x, t_devdisplay *r) {
    if (x->dv) jdataview_redrawrow(x->dv, r);
}

void *viewer_enable_setvalue(t_deviceviewer *x, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    t_atom_long v = 0;
    if (!long_arg(argc, argv, v)) return nullptr;
    // Any value other than 0 is stored as 1. If the port has gone meanwhile, nothing is written or
    // redrawn.
    if (write_port(row_of(row), [v](t_midiportinfo *p) { p->p_enabled = v ? 1 : 0; })) redraw(x, row_of(row));
    return nullptr;
}

// The chosen menu index; an index that names no entry (a value that did
// not come from the menu) changes nothing.
void *viewer_abbrev_setvalue(t_deviceviewer *x, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    t_atom_long v = 0;
    // Both ends are valid: 0 takes the letter away and 26 is 'z'.
    if (!long_arg(argc, argv, v) || v < 0 || v > kLetters) return nullptr;
    if (write_port(row_of(row), [v](t_midiportinfo *p) { p->p_abbrev = static_cast<short>(v); }))
        redraw(x, row_of(row));
    return nullptr;
}

void *viewer_offset_setvalue(t_deviceviewer *x, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    t_atom_long v = 0;
    if (!long_arg(argc, argv, v) || v < 0 || v >= kOffsets) return nullptr;
    // Index 3 stores 48. The largest index, 19, stores 304, so the result fits the 16-bit field.
    if (write_port(row_of(row), [v](t_midiportinfo *p) { p->p_offset = static_cast<short>(16 * v); }))
        redraw(x, row_of(row));
    return nullptr;
}

void *viewer_textstyle(t_deviceviewer *, t_symbol *, void *row, t_atom_long *style, t_atom_long *) {
    t_devdisplay *r = row_of(row);
    // Other rows leave the style alone, so the caller's own value stands for them.
    if (r && r->dim && style) *style = 2;
    return nullptr;
}

void *viewer_getrowcolor(t_deviceviewer *x, void *row, t_atom_long alternate, t_jrgba *out) {
    t_devdisplay *r = row_of(row);
    if (!r || !out) return nullptr;
    if (r->input) *out = alternate ? x->instripe1 : x->instripe2;
    else *out = alternate ? x->outstripe1 : x->outstripe2;
    return nullptr;
}

t_atom_long viewer_containersizechange(t_deviceviewer *x, double width, double height, double *outw, double *outh) {
    return zam_tableview::tablebox_containersizechange(&x->box, width, height, outw, outh);
}

void *viewer_newpatcherview(t_deviceviewer *x, t_object *view) {
    return zam_tableview::tablebox_newpatcherview(x->dv, view);
}

void *viewer_freepatcherview(t_deviceviewer *x, t_object *view) {
    return zam_tableview::tablebox_freepatcherview(x->dv, view);
}

void *viewer_notify(t_deviceviewer *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    jbox_notify(&x->box, s, msg, sender, data);
    return nullptr;
}

t_zam_err viewer_setrgba(t_deviceviewer *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    const t_zam_err err = jgraphics_attr_setrgba(&x->box.b_ob, attr, argc, argv);
    // No table exists yet while the saved attributes are processed, and viewer_new sets the colors
    // itself later. Afterwards the table has to be given them again to show a change.
    if (x->dv) {
        jdataview_setrowcolor1(x->dv, &x->instripe1);
        jdataview_setrowcolor2(x->dv, &x->instripe2);
        jdataview_setselectcolor(x->dv, &x->frgba2);
        jdataview_redrawrow(x->dv, nullptr);
    }
    jbox_redraw(&x->box);
    return err;
}

t_zam_err viewer_getdv(t_deviceviewer *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return zam_tableview::tablebox_getdv(x->dv, argc, argv);
}

void add_rgba(t_class *c, const char *name, size_t offset, const char *deflt) {
    // The field must be a t_jrgba, four doubles in a row, because the attribute reads and writes
    // it as an array of four float64 at this offset.
    t_object *a = attr_offset_array_new(name, S("float64"), 4, 0, nullptr, as_method(viewer_setrgba), 0,
                                        static_cast<t_atom_long>(offset));
    class_addattr(c, a);
    t_atom one;
    atom_setlong(&one, 1);
    class_attr_addattr_atoms(c, name, "paint", S("long"), 0, 1, &one);
    class_attr_addattr_parse(c, name, "default", S("atom"), 0, deflt);
}

} // namespace

void deviceviewer_initclass() {
    // Comes before the test below, so that a later call can still make the row class if it failed
    // before; without it row_new gives no rows.
    row_initclass();
    if (s_viewer_class) return;
    t_class *c = class_new("deviceviewer", as_method(viewer_new), as_method(viewer_free), sizeof(t_deviceviewer),
                           nullptr, A_GIMME, 0);
    if (!c) return;
    // Makes the constructor receive the box's dictionary, which viewer_new requires.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FLAG_COLOR | JBOX_FLAG_FONTATTR);
    class_addmethod(c, as_method(viewer_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(viewer_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(viewer_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, as_method(viewer_containersizechange), "containersizechange", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, as_method(viewer_enable_rowcomponent), "enable_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_menu_rowcomponent), "abbrev_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_menu_rowcomponent), "offset_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(viewer_enable_setvalue), "enable_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_abbrev_setvalue), "abbrev_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_offset_setvalue), "offset_setvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_textstyle), "textstyle", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getrowcolor), "getrowcolor", A_CANT, 0);
    // The default texts here repeat the numbers set in viewer_new, so the two places must be
    // changed together.
    add_rgba(c, "instripe1", offsetof(t_deviceviewer, instripe1), ".96 .97 .835 1.");
    add_rgba(c, "instripe2", offsetof(t_deviceviewer, instripe2), "0.99 0.99 0.878 1.");
    add_rgba(c, "outstripe1", offsetof(t_deviceviewer, outstripe1), ".90 .95 .937 1.");
    add_rgba(c, "outstripe2", offsetof(t_deviceviewer, outstripe2), ".933 1. 1. 1.");
    add_rgba(c, "frgba2", offsetof(t_deviceviewer, frgba2), "0.65 0.67 0.75 1.");
    class_addattr(c, attr_offset_new("rowheight", S("float64"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(t_deviceviewer, rowheight))));
    class_attr_addattr_parse(c, "rowheight", "default", S("atom"), 0, "18");
    class_addattr(c, attribute_new("dv", S("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, as_method(viewer_getdv),
                                   nullptr));
    // Set only when registration succeeds. Until then viewer_new makes nothing.
    if (zam_tableview::tablebox_register(c)) s_viewer_class = c;
}

t_deviceviewer *current_viewer() {
    std::lock_guard<std::mutex> g(s_lock);
    return s_current;
}

std::vector<t_devdisplay *> viewer_rows(t_deviceviewer *x) {
    std::vector<t_devdisplay *> out;
    if (!x || !x->dv) return out;
    // Asks the table and not x->rows, so the result follows the order that the table shows.
    const t_atom_long n = jdataview_getnumrows(x->dv);
    for (t_atom_long i = 0; i < n; i++) out.push_back(row_of(jdataview_id2row(x->dv, i)));
    return out;
}

t_midiportinfo *row_port(t_devdisplay *r) {
    std::lock_guard<std::mutex> g(s_lock);
    // The lock covers the read alone and does not keep the port alive after the return.
    return r ? r->port : nullptr;
}

void viewer_resync(t_deviceviewer *x) {
    if (!x || !x->rows) return;
    std::vector<t_devdisplay *> gone;
    {
        std::lock_guard<std::mutex> g(s_lock);
        for (t_devdisplay *r : *x->rows)
            if (!r->port) gone.push_back(r);
    }
    // Done after the lock is released and from a separate list, because remove_row takes the lock
    // itself and erases from x->rows.
    for (t_devdisplay *r : gone) remove_row(x, r);
    add_ports(x, x->inports, true);
    add_ports(x, x->outports, false);
}

} // namespace zam_midisetup

using namespace zam_midisetup;

namespace {

// A port made on another thread gets its row on the main thread: the
// viewer then reads the port lists again.
void add_device(t_midiportinfo *port, t_object *viewer, bool input) {
    if (!port) return;
    if (!systhread_ismainthread()) {
        std::lock_guard<std::mutex> g(s_lock);
        t_deviceviewer *x = viewer ? reinterpret_cast<t_deviceviewer *>(viewer) : s_current;
        // A given viewer is used only if it is the current one, and this is settled before
        // anything in it is read. The port is not passed on: viewer_resync finds it in the lists.
        if (x && x == s_current && x->resync) qelem_set(x->resync);
        return;
    }
    if (t_deviceviewer *x = viewer_of(viewer)) add_row(x, port, input);
}

} // namespace

extern "C" {

void deviceviewer_addinputdevice(t_midiportinfo *port, t_object *viewer) { add_device(port, viewer, true); }

void deviceviewer_addoutputdevice(t_midiportinfo *port, t_object *viewer) { add_device(port, viewer, false); }

void deviceviewer_notify_freed(t_object *viewer, t_object *row) {
    t_deviceviewer *x = viewer_of(viewer);
    // The row is only compared with the list until it is found there, so one already removed does
    // no harm.
    if (x && row) remove_row(x, row_of(row));
}

void deviceviewer_removeport(t_midiportinfo *port) {
    if (!port) return;
    t_deviceviewer *now = nullptr;
    {
        // Waiting here is what lets the caller free the port afterwards: a read in progress
        // finishes first, and later ones find null. The port must have left the MIDI system's list
        // already, or the resync would give it a new row.
        std::lock_guard<std::mutex> g(s_lock);
        t_deviceviewer *x = s_current;
        if (!x || !x->rows) return;
        bool found = false;
        for (t_devdisplay *r : *x->rows)
            if (r->port == port) {
                r->port = nullptr;
                found = true;
            }
        if (!found) return;
        // On the main thread the rows go at once, but only after this block, because viewer_resync
        // takes the lock again. On other threads the queue element does it later.
        if (systhread_ismainthread()) now = x;
        else if (x->resync) qelem_set(x->resync);
    }
    if (now) viewer_resync(now);
}

} // extern "C"
