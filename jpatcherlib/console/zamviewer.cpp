// The console's table: the box "zamviewer", which owns a table model and is
// its client, and its rows "postrow", one per console line.  A row keeps a
// weak reference to the object that posted, so that a row whose object was
// freed shows its name but no longer reveals or inspects anything.  New
// rows reach the model 128 at a time, each batch scrolled to its last row.
// Main thread, but postrow_refname, which any posting thread calls.
#include "jpatcherlib/console/console_internal.h"
#include "jpatcherlib/tableview/tablebox_support.h"

#include "zam/zam_console.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jgraphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace zam_console {

namespace {

// Equal strings give the same symbol pointer, which is why the callbacks below can compare columns
// and messages with ==.
t_symbol *S(const char *s) { return gensym(s); }

// Both class pointers stay null until their initclass has succeeded, and postrow_new and
// viewer_new return null until then.
t_class *s_row_class = nullptr;
t_class *s_viewer_class = nullptr;
// The viewer made last; it stands in wherever a caller passes a null viewer. The pointer is not
// owned here.
t_zamviewer *s_current = nullptr;
// Orders of rows made while no viewer exists.
t_atom_long s_row_counter = 0;

t_object *as_obj(void *p) { return static_cast<t_object *>(p); }

// The class name of a live object, read from its message list; null for
// anything that is not one.
const char *class_name_of(t_object *x) {
    // The magic number is checked before the message list is touched, since the pointer may be
    // something other than an object.
    if (!x || static_cast<t_ptr_uint>(x->o_magic) != static_cast<t_ptr_uint>(ZAM_MAGIC) || !x->o_messlist)
        return nullptr;
    // The entry just before the first message holds the class pointer in its m_sym field, hence
    // the index -1 and the cast.
    const t_class *c = reinterpret_cast<const t_class *>(x->o_messlist[-1].m_sym);
    return c && c->c_sym && c->c_sym->s_name ? c->c_sym->s_name : nullptr;
}

// Null becomes an empty string. The result is null only when malloc fails, and the readers of a
// row's text treat that as empty. The copy must be released with std::free, as row_free and
// postrow_append do.
char *copy_text(const char *text) {
    if (!text) text = "";
    const size_t n = std::strlen(text);
    auto *p = static_cast<char *>(std::malloc(n + 1));
    if (p) std::memcpy(p, text, n + 1);
    return p;
}

// ---- "postrow" ----

void *row_notify(t_postrow *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    // Dropping the reference once the object reports its own end makes postrow_object return null
    // from then on; refname stays, so the cell keeps its name.
    if (msg == S("free") && sender && sender == x->object.obj) x->object = zam_weakref::Ref{};
    return nullptr;
}

void row_free(t_postrow *x) {
    std::free(x->text);
    x->text = nullptr;
    // The console core is told last, and only if it still exists, so that it can let go of a row
    // that is about to vanish.
    if (Core *c = core()) row_freed(*c, x);
}

// ---- "zamviewer" ----

t_zamviewer *viewer_of(t_object *viewer) {
    if (viewer) return reinterpret_cast<t_zamviewer *>(viewer);
    return s_current;
}

void set_rgba(t_jrgba &c, double r, double g, double b, double a) { c = t_jrgba{r, g, b, a}; }

// Width is the starting width, lo and hi the limits for resizing. The clue message must match the
// method name registered in zamviewer_initclass. Returns null if the model makes no column, so
// callers test before setting more.
t_jcolumn *add_column(t_jdataview *dv, const char *name, const char *label, t_atom_long width, t_atom_long lo,
                      t_atom_long hi) {
    t_jcolumn *col = jdataview_addcolumn(dv, S(name), nullptr, 0);
    if (!col) return nullptr;
    jcolumn_setlabel(col, S(label));
    jcolumn_setwidth(col, width);
    jcolumn_setminwidth(col, lo);
    jcolumn_setmaxwidth(col, hi);
    jcolumn_setcellcluemsg(col, S("cellclue"));
    return col;
}

void *viewer_new(t_symbol *, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !s_viewer_class) return nullptr;
    auto *x = static_cast<t_zamviewer *>(object_alloc(s_viewer_class));
    if (!x) return nullptr;
    // These fields are cleared before jbox_new because its failure path calls object_free, which
    // runs viewer_free on the unfinished box; that function tests dv and rows for null.
    x->dv = nullptr;
    x->rows = nullptr;
    x->batchcount = 0;
    if (jbox_new(&x->box, 0x142, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->box.b_ob, &x->box.b_ob);
    // The defaults go in before attr_dictionary_process, so values stored in the dictionary
    // replace them and absent ones keep these.
    x->darkening = 0.07;
    set_rgba(x->brgba, 1, 1, 1, 1);
    set_rgba(x->frgba, 0.96, 0.96, 0.96, 1);
    set_rgba(x->frgba2, 0.65, 0.67, 0.75, 1);
    set_rgba(x->frgba3, 1, 0.75, 0.74, 1);
    set_rgba(x->frgba4, 1, 0.87, 0.70, 1);
    set_rgba(x->frgba5, 0.76, 0.87, 1, 1);
    x->rowheight = 14;
    attr_dictionary_process(x, d);
    x->rows = new std::vector<t_postrow *>();
    // The model is made after the attributes are read, because font, row height and selection
    // colour are handed to it from the box's fields below.
    x->dv = jdataview_new();
    if (t_jdataview *dv = x->dv) {
        jdataview_setusecharheightfont(dv, 1);
        // As client, the box receives the model's requests for text, values, colours and clues
        // through the methods registered in zamviewer_initclass.
        jdataview_setclient(dv, &x->box.b_ob);
        jdataview_setautosizeright(dv, 1);
        jdataview_setautosizebottom(dv, 1);
        if (x->box.b_fontname) jdataview_setfontname(dv, x->box.b_fontname);
        if (x->box.b_fontsize > 0) jdataview_setfontsize(dv, x->box.b_fontsize);
        // The cast drops any fraction: a rowheight of 14.9 gives 14.
        jdataview_setheight(dv, static_cast<t_atom_long>(x->rowheight));
        jdataview_setselectcolor(dv, &x->frgba2);
        jdataview_setdragenabled(dv, 0);
        jdataview_setcanselectmultiple(dv, 1);
        jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
        jdataview_setenabledeletekey(dv, 1);
        jdataview_setusesystemfont(dv, 0);
        jdataview_setscrollvisible(dv, 1, 0);
        // The order column starts hidden but can be shown. It is numeric, so its cells are
        // answered by viewer_getcellvalue and not by viewer_getcelltext.
        if (t_jcolumn *c = add_column(dv, "order", "#", 35, 20, 100)) {
            jcolumn_sethideable(c, 1);
            jcolumn_setvisible(c, 0);
            jcolumn_setnumeric(c, 1);
        }
        if (t_jcolumn *c = add_column(dv, "object", "Object", 50, 35, 500)) jcolumn_sethideable(c, 1);
        add_column(dv, "message", "Message", 250, 35, 2000);
        jdataview_setautosizerightcolumn(dv, 1);
    }
    // Set before jbox_ready, so code run by that call which passes a null viewer already finds
    // this one.
    s_current = x;
    jbox_ready(&x->box);
    return x;
}

void viewer_free(t_zamviewer *x) {
    jbox_free(&x->box);
    // The model goes before the rows, since it holds pointers to them.
    if (x->dv) object_free(x->dv);
    x->dv = nullptr;
    if (x->rows) {
        std::vector<t_postrow *> rows;
        // The list is taken out and x->rows set to null before the first row is freed, so nothing
        // reached from row_free can walk a list with freed rows in it.
        rows.swap(*x->rows);
        delete x->rows;
        x->rows = nullptr;
        for (t_postrow *r : rows) object_free(r);
    }
    // With two viewers, freeing the older one leaves the newer one current.
    if (s_current == x) s_current = nullptr;
}

void *viewer_newpatcherview(t_zamviewer *x, t_object *view) {
    return zam_tableview::tablebox_newpatcherview(x->dv, view);
}

void *viewer_freepatcherview(t_zamviewer *x, t_object *view) {
    return zam_tableview::tablebox_freepatcherview(x->dv, view);
}

t_atom_long viewer_containersizechange(t_zamviewer *x, double width, double height, double *outw, double *outh) {
    return zam_tableview::tablebox_containersizechange(&x->box, width, height, outw, outh);
}

// Size counts the terminator, so at most size - 1 characters are copied: "console" into a buffer
// of 5 gives "cons". A size of 1 gives an empty string. Text must not be null; callers substitute
// "".
void copy_out(const char *text, char *buf, t_atom_long size) {
    if (!buf || size <= 0) return;
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t n = std::min(std::strlen(text), room);
    std::memcpy(buf, text, n);
    buf[n] = '\0';
}

t_postrow *row_of(void *row) { return static_cast<t_postrow *>(row); }

// The buffer is left untouched for columns other than object and message.
void *viewer_getcelltext(t_zamviewer *, t_symbol *col, void *row, char *buf, t_atom_long size) {
    t_postrow *r = row_of(row);
    if (!r) return nullptr;
    if (col == S("object")) copy_out(r->refname ? r->refname->s_name : "", buf, size);
    else if (col == S("message")) copy_out(r->text ? r->text : "", buf, size);
    return nullptr;
}

// The handled flag says whether a number was supplied: 1 for the order column, 0 for the text
// columns and for a null row.
void *viewer_getcellvalue(t_zamviewer *, t_symbol *col, void *row, t_atom_long *handled, t_atom *a) {
    t_postrow *r = row_of(row);
    if (r && col == S("order")) {
        if (handled) *handled = 1;
        if (a) atom_setlong(a, r->order);
    } else if (handled) {
        *handled = 0;
    }
    return nullptr;
}

void *viewer_getcelltooltip(t_zamviewer *, t_symbol *col, void *row, t_rect *cell, char *buf, t_atom_long size) {
    if (!buf || size <= 0) return nullptr;
    // Emptied first, so each early return below leaves no tooltip.
    buf[0] = '\0';
    t_postrow *r = row_of(row);
    if (!r || col != S("message") || !r->text) return nullptr;
    t_symbol *font = console_fontname();
    t_jfont *f = jfont_create(font ? font->s_name : "Arial", 0, 0, console_fontsize());
    double w = 0, h = 0;
    if (f) {
        jfont_text_measure(f, r->text, &w, &h);
        jfont_destroy(f);
    }
    // The full text is offered only when it does not fit, with 4 pixels allowed for margins: in a
    // cell 250 wide, a text of 246 gives no tooltip and one of 247 does. If no font could be made,
    // w stays 0 and no tooltip appears.
    if (cell && w > cell->width - 4) copy_out(r->text, buf, size);
    return nullptr;
}

void *viewer_nothing(t_zamviewer *) { return nullptr; }

// The row pointer stored in the model is itself a postrow object, so it is returned as it is.
void *viewer_getrowobject(t_zamviewer *, void *row) { return row; }

void *viewer_getrowcolor(t_zamviewer *x, void *row, t_atom_long odd, t_jrgba *out) {
    t_postrow *r = row_of(row);
    if (!r || !out) return nullptr;
    const t_jrgba *c = nullptr;
    // Levels 1, 2 and 3 have their own tints. Other levels fall through to the plain stripes,
    // frgba for odd rows and brgba for even ones.
    switch (r->level) {
    case 1: c = &x->frgba3; break;
    case 2: c = &x->frgba4; break;
    case 3: c = &x->frgba5; break;
    default: break;
    }
    if (!c) {
        *out = odd ? x->frgba : x->brgba;
        return nullptr;
    }
    *out = *c;
    if (odd) {
        // Odd tinted rows are darkened so the striping still shows. With darkening 0.07, the
        // default frgba3 of 1, 0.75, 0.74 becomes about 0.935, 0.701, 0.692; alpha is unchanged.
        const double k = 1 + x->darkening;
        out->red /= k;
        out->green /= k;
        out->blue /= k;
    }
    return nullptr;
}

void *viewer_doubleclick(t_zamviewer *, t_symbol *, void *row) {
    t_postrow *r = row_of(row);
    // Goes through the weak reference, so a double click on a row whose object has been freed does
    // nothing.
    t_object *o = r ? postrow_object(r) : nullptr;
    if (o) show_object(o);
    return nullptr;
}

// The table asks for clues with C strings and char flags: the header clue
// (column, mouse kind, &head, &text, &lookup), the cell clue (column name,
// row, &head, &text, &lookup, &second).  With lookup 1, head and text name
// a class and an element of the clue texts; with 0 they are the texts.
void *viewer_columnclue(t_zamviewer *, t_jcolumn *col, t_atom_long, char **head, char **text, char *lookup) {
    // Symbol names are handed out because the strings must outlive this call; a local buffer would
    // not.
    if (head) *head = S("zamwindow")->s_name;
    if (text) *text = col ? jcolumn_getname(col)->s_name : S("")->s_name;
    if (lookup) *lookup = 1;
    return nullptr;
}

void *viewer_cellclue(t_zamviewer *, t_symbol *col, void *row, char **head, char **text, char *lookup,
                      char *second) {
    // Both flags are set before the row is tested, so the caller never reads them uninitialised,
    // even for a null row.
    if (lookup) *lookup = 0;
    if (second) *second = 0;
    t_postrow *r = row_of(row);
    if (!r) return nullptr;
    // The row's own text is handed out as it is (read at once by the
    // table), not made a symbol: every message hovered would stay interned.
    static char empty[] = "";
    if (col == S("object")) {
        if (head) *head = const_cast<char *>("Name of Object Posting Message");
        // The clue needs a live object: once it is freed the clue text is empty, although the cell
        // still shows refname.
        if (text) *text = postrow_object(r) && r->refname ? r->refname->s_name : empty;
    } else if (col == S("message")) {
        if (head) *head = const_cast<char *>("Message");
        if (text) *text = r->text ? r->text : empty;
    } else if (col == S("order")) {
        if (head) *head = S("zamwindow")->s_name;
        if (text) *text = S("ordercell")->s_name;
        if (lookup) *lookup = 1;
    }
    return nullptr;
}

t_zam_err viewer_setrgba(t_zamviewer *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    return zam_tableview::tablebox_setrgba(&x->box, attr, argc, argv);
}

t_zam_err viewer_getdv(t_zamviewer *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return zam_tableview::tablebox_getdv(x->dv, argc, argv);
}

// Registers four consecutive doubles at the given offset as one colour attribute. The field must
// therefore be a t_jrgba inside t_zamviewer, and writes go through viewer_setrgba.
void add_rgba(t_class *c, const char *name, size_t offset) {
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, as_method(viewer_setrgba), 0,
                                           static_cast<t_atom_long>(offset)));
}

} // namespace

t_zamviewer *current_viewer() { return s_current; }

// Rows must be asked for their object through this function and not through the stored pointer,
// since it gives null once the object has gone.
t_object *postrow_object(t_postrow *row) { return row ? zam_weakref::get(row->object) : nullptr; }

void zamviewer_deleterows(t_zamviewer *v, long count, t_postrow **rows) {
    if (!v || count <= 0 || !rows) return;
    // The rows still waiting in the batch go to the table first, so that
    // the table and the list agree.
    zamviewer_flushrows(as_obj(v), 1);
    // The model forgets the rows while they are still valid objects; they are freed only at the
    // end.
    if (v->dv) jdataview_deleterows(v->dv, count, reinterpret_cast<void **>(rows));
    // A set makes the pass over the list a single one, and a row named twice in the input is still
    // freed only once.
    std::unordered_set<t_postrow *> gone(rows, rows + count);
    if (v->rows) {
        auto &list = *v->rows;
        list.erase(std::remove_if(list.begin(), list.end(), [&](t_postrow *r) { return gone.count(r) != 0; }),
                   list.end());
    }
    for (t_postrow *r : gone) object_free(r);
}

void zamviewer_clear(t_zamviewer *v) {
    if (!v) return;
    // Waiting rows are simply dropped from the batch. They are also in v->rows, which owns them,
    // so the loop below frees them; leaving the count would send freed rows to the model at the
    // next flush.
    v->batchcount = 0;
    if (v->dv) jdataview_clear(v->dv);
    if (!v->rows) return;
    std::vector<t_postrow *> rows;
    rows.swap(*v->rows);
    for (t_postrow *r : rows) object_free(r);
}

void postrow_initclass() {
    if (s_row_class) return;
    // There is no constructor, because postrow_new allocates from the class directly and fills the
    // fields itself.
    t_class *c = class_new("postrow", nullptr, as_method(row_free), sizeof(t_postrow), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(row_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_row_class = c;
}

void zamviewer_initclass() {
    if (s_viewer_class) return;
    t_class *c = class_new("zamviewer", as_method(viewer_new), as_method(viewer_free), sizeof(t_zamviewer), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    // Makes creation pass a dictionary in the arguments, which viewer_new requires and returns
    // null without.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0x142000);
    class_addmethod(c, as_method(jbox_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(viewer_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(viewer_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, as_method(viewer_containersizechange), "containersizechange", A_CANT, 0);
    // A_CANT turns off argument checking, so each function's signature has to match by hand what
    // the table passes for that message name.
    class_addmethod(c, as_method(viewer_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getcelltooltip), "getcelltooltip", A_CANT, 0);
    class_addmethod(c, as_method(viewer_nothing), "getcellmenu", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, as_method(viewer_getrowcolor), "getrowcolor", A_CANT, 0);
    class_addmethod(c, as_method(viewer_nothing), "selected", A_CANT, 0);
    class_addmethod(c, as_method(viewer_doubleclick), "doubleclick", A_CANT, 0);
    class_addmethod(c, as_method(viewer_columnclue), "columnclue", A_CANT, 0);
    class_addmethod(c, as_method(viewer_cellclue), "cellclue", A_CANT, 0);
    add_rgba(c, "brgba", offsetof(t_zamviewer, brgba));
    add_rgba(c, "frgba", offsetof(t_zamviewer, frgba));
    add_rgba(c, "frgba2", offsetof(t_zamviewer, frgba2));
    add_rgba(c, "frgba3", offsetof(t_zamviewer, frgba3));
    add_rgba(c, "frgba4", offsetof(t_zamviewer, frgba4));
    add_rgba(c, "frgba5", offsetof(t_zamviewer, frgba5));
    // The model can be read through viewer_getdv, but the attribute has no setter and is marked
    // opaque for setting.
    class_addattr(c, attribute_new("dv", gensym("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(viewer_getdv), nullptr));
    class_addattr(c, attr_offset_new("rowheight", gensym("float64"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(t_zamviewer, rowheight))));
    // The pointer is stored only after registration succeeds, so after a failure viewer_new makes
    // nothing and a later call tries again.
    if (zam_tableview::tablebox_register(c)) s_viewer_class = c;
}

} // namespace zam_console

using namespace zam_console;

extern "C" {

t_symbol *postrow_refname(t_object *object) {
    static t_symbol *const s_postname = gensym("postname");
    static t_symbol *const s_empty = gensym("");
    const char *classname = class_name_of(object);
    if (!classname) return s_empty;
    t_symbol *name = nullptr;
    // The object is asked for its own name only if it has a postname method; an empty or missing
    // answer falls back to the class name.
    if (zgetfn(object, s_postname)) object_method(object, s_postname, &name);
    if (name && name->s_name && name->s_name[0]) return name;
    return gensym(classname);
}

void *postrow_new(t_object *viewer, t_object *object, t_symbol *name, const char *text, long level) {
    if (!s_row_class) return nullptr;
    auto *r = static_cast<t_postrow *>(object_alloc(s_row_class));
    if (!r) return nullptr;
    r->viewer = reinterpret_cast<t_zamviewer *>(viewer);
    r->object = zam_weakref::take(object);
    // Patchers are shown as "patcher" and not by their class name "jpatcher"; a null name becomes
    // the empty symbol.
    r->refname = name == gensym("jpatcher") ? gensym("patcher") : (name ? name : gensym(""));
    r->text = copy_text(text);
    r->level = level;
    // Read before zamviewer_addrow pushes the row, so the first row of an empty list gets 0 and
    // the next 1. A row without a viewer's list takes its number from the shared counter.
    r->order = r->viewer && r->viewer->rows ? static_cast<t_atom_long>(r->viewer->rows->size()) : s_row_counter++;
    return r;
}

void postrow_append(void *row, const char *text) {
    t_postrow *r = row_of(row);
    if (!r) return;
    if (!text) text = "";
    const size_t a = r->text ? std::strlen(r->text) : 0, b = std::strlen(text);
    // Room for the old text, a space, the new text and the terminator: "abc" and "de" need 3 + 1 +
    // 2 + 1 = 7 bytes. If this fails the row keeps its old text.
    auto *p = static_cast<char *>(std::malloc(a + 1 + b + 1));
    if (!p) return;
    if (a) std::memcpy(p, r->text, a);
    p[a] = ' ';
    std::memcpy(p + a + 1, text, b + 1);
    // Freed only after both copies, so text may point into the row's old text.
    std::free(r->text);
    r->text = p;
}

void postrow_invalidate(void *row) {
    t_postrow *r = row_of(row);
    // Does nothing for a row made without a viewer or whose viewer has no model.
    if (r && r->viewer && r->viewer->dv) jdataview_redrawrow(r->viewer->dv, r);
}

void *zamviewer_addrow(t_object *viewer, t_object *object, t_symbol *name, const char *text, long level) {
    t_zamviewer *v = viewer_of(viewer);
    // Without a table the line is shown nowhere.
    if (!v || !v->rows) return nullptr;
    auto *r = static_cast<t_postrow *>(postrow_new(as_obj(v), object, name, text, level));
    if (!r) return nullptr;
    // The list owns the row from here on, while the batch only borrows it until the model is told.
    v->rows->push_back(r);
    v->batch[v->batchcount++] = r;
    // Flushing as soon as the batch is full resets the count, which keeps the write above within
    // the array. A partly filled batch waits for a forced flush.
    if (v->batchcount == kBatch) zamviewer_flushrows(as_obj(v), 0);
    return r;
}

void zamviewer_appendtorow(t_object *viewer, void *row, const char *text) {
    t_zamviewer *v = viewer_of(viewer);
    // The row may still be in the batch, so it is forced into the model before it is asked to
    // redraw.
    zamviewer_flushrows(as_obj(v), 1);
    postrow_append(row, text);
    if (v && v->dv) jdataview_redrawrow(v->dv, row);
}

void zamviewer_flushrows(t_object *viewer, long force) {
    t_zamviewer *v = viewer_of(viewer);
    if (!v || v->batchcount == 0) return;
    // Without force, only a full batch goes through.
    if (v->batchcount < kBatch && !force) return;
    if (v->dv) {
        jdataview_addrows(v->dv, v->batchcount, reinterpret_cast<void **>(v->batch));
        jdataview_showrow(v->dv, v->batch[v->batchcount - 1]);
    }
    // Reset even when there is no model; the rows remain in v->rows and are freed from there.
    v->batchcount = 0;
}

} // extern "C"
