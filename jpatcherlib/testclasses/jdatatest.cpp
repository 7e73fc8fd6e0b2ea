// "jdatatest": a box showing a five-column table that uses every kind of
// column feature: a numeric, initially sorted column, a custom-painted
// column with a custom sort, a check-box column and a column whose cells
// choose their own editor.  The box is the table model's client and
// answers its questions; a few messages change columns and scrolling.
// The check states and the stored values of column "five" are shared by
// every box.  Main thread.
#include "jpatcherlib/testclasses/testclasses_internal.h"

#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_patcherview.h"

#include <cstdio>

namespace zam_testclasses {

namespace {

// The box builds a data view of five columns and four rows and then answers the table's questions,
// mostly by computing from the column's name and the id in the row reference. Columns three, four
// and five name methods of the box by symbol for painting, sorting, ticking, editor choice and
// edits, and the table reaches those methods through the names registered in jdatatest_initclass.
// Ticks, the values of column five and the current sort record sit in one Shared object, so an
// edit in one box changes what the others answer. Messages find columns by name and do nothing
// when there is no such column.
t_class *s_jdatatest_class = nullptr;

// The state every box shares.
struct Shared {
    // Indexed by row id directly; the initial rows start at id 1, so they leave entry 0 unused.
    unsigned char checks[kJdatatestCheckRows];
    t_atom_long value5[2]; // rows 1 and 3
    // The last answer getcelleditable gave for row 2.
    char editable_toggle;
    // The record last passed to sortdata, borrowed and not freed here.
    t_privatesortrec *sortrec;
    Shared() { reset(); }
    void reset() {
        // Ids that leave 1 or 3 when divided by 5 start ticked: 1, 3, 6, 8 and so on, so of the
        // first four rows, rows 1 and 3.
        for (t_atom_long i = 0; i < kJdatatestCheckRows; i++) checks[i] = (i % 5 == 1 || i % 5 == 3) ? 1 : 0;
        value5[0] = 1;
        value5[1] = 0;
        editable_toggle = 0;
        sortrec = nullptr;
    }
};
Shared &shared() {
    // Built on first use and kept until the program ends, so it outlives the single boxes.
    static Shared s;
    return s;
}

// Guards every index into checks: row ids grow with "addrow", the array does not.
bool has_check_state(t_atom_long id) { return id >= 0 && id < kJdatatestCheckRows; }

t_symbol *S(const char *s) { return gensym(s); }

// 1 "one", 2 "two", 3 "three", else 0.
int column_number(t_symbol *col) {
    // gensym gives one pointer for each spelling, so comparing pointers compares names. Columns
    // "four" and "five" fall through to 0.
    if (col == S("one")) return 1;
    if (col == S("two")) return 2;
    if (col == S("three")) return 3;
    return 0;
}

void *jdatatest_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_jdatatest *>(object_alloc(s_jdatatest_class));
    if (!x) return nullptr;
    if (jbox_new(&x->d_box, 327, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->d_box.b_ob, &x->d_box.b_ob);
    x->d_dataview = jdataview_new();
    x->d_outlet = outlet_new(x, nullptr);
    x->d_rowcount = 3;
    t_jdataview *dv = x->d_dataview;
    if (dv) {
        jdataview_setclient(dv, &x->d_box.b_ob);
        jdataview_setcolumnheaderheight(dv, 40);
        jdataview_setoverridefocus(dv, 1);
        // The label starts out equal to the name. A null result makes the blocks below skip that
        // column's settings.
        auto add = [&](const char *name) {
            t_jcolumn *c = jdataview_addcolumn(dv, S(name), nullptr, 0);
            if (c) jcolumn_setlabel(c, S(name));
            return c;
        };
        add("one");
        if (t_jcolumn *c = add("two")) {
            // Its cells answer getcellvalue with a number, twice the row id.
            jcolumn_setnumeric(c, 1);
            jcolumn_setinitiallysorted(c, 1);
        }
        if (t_jcolumn *c = add("three")) {
            // The symbols given here and to the next columns must match the method names
            // registered in jdatatest_initclass.
            jcolumn_setcustompaint(c, S("paint3"));
            // Sorting by this column starts switched off though it has its own comparison; the
            // "setcolumnsortable" message can switch it on.
            jcolumn_setsortable(c, 0);
            jcolumn_sethideable(c, 1);
            jcolumn_setcustomsort(c, S("sort3"));
        }
        if (t_jcolumn *c = add("four")) {
            // Only the label changes. The column is still named "four", which is what getcellvalue
            // compares with.
            jcolumn_setlabel(c, S("checked?"));
            jcolumn_setcheckbox(c, S("check4"));
        }
        if (t_jcolumn *c = add("five")) {
            // rowcomp5 picks the editor row by row, and value5 receives what was edited.
            jcolumn_setrowcomponentmsg(c, S("rowcomp5"));
            jcolumn_setvaluemsg(c, S("value5"), nullptr, nullptr);
            jcolumn_setdraggable(c, 0);
        }
        for (t_atom_long id = 1; id <= 4; id++) jdataview_addrow(dv, row_ref(id));
    }
    if (x->d_box.b_patcher) jpatcher_addboxlistener(x->d_box.b_patcher, &x->d_box.b_ob);
    jbox_ready(&x->d_box);
    return x;
}

void *jdatatest_free(t_jdatatest *x) {
    // Undoes the registration made in jdatatest_new. It comes first because it needs the box's
    // patcher, and a listener left behind would refer to a freed box.
    if (x->d_box.b_patcher) jpatcher_removeboxlistener(x->d_box.b_patcher, &x->d_box.b_ob);
    jbox_free(&x->d_box);
    if (x->d_dataview) object_free(x->d_dataview);
    x->d_dataview = nullptr;
    return nullptr;
}

// ---- Messages. ----

t_symbol *arg_sym(long argc, t_atom *argv, long i) {
    // A missing atom or one of another type gives null, so callers can fill in a default.
    return i < argc && argv && atom_gettype(argv + i) == A_SYM ? atom_getsym(argv + i) : nullptr;
}
// Accepts longs and floats; a symbol or a missing atom gives the value passed as missing.
t_atom_long arg_long(long argc, t_atom *argv, long i, t_atom_long missing) {
    return i < argc && argv && (atom_gettype(argv + i) == A_LONG || atom_gettype(argv + i) == A_FLOAT)
               ? atom_getlong(argv + i)
               : missing;
}

// The atoms are name, label, width, minimum width and maximum width, plus a sixth symbol passed on
// when the column is made. Trailing ones may be left out: "addcolumn a b 80" gives width 80 with
// limits 50 and 200.
void *addcolumn(t_jdatatest *x, t_symbol *, long argc, t_atom *argv) {
    t_jdataview *dv = x->d_dataview;
    if (!dv) return nullptr;
    char fallback[32];
    // With the five original columns the stand-by name and label are "col 6".
    std::snprintf(fallback, sizeof fallback, "col %d", static_cast<int>(jdataview_getnumcolumns(dv) + 1));
    t_symbol *name = arg_sym(argc, argv, 0), *label = arg_sym(argc, argv, 1);
    if (!name) name = S(fallback);
    if (!label) label = S(fallback);
    // Made hidden and shown only at the end, so the column does not appear before its label and
    // widths are set.
    t_jcolumn *c = jdataview_addcolumn_hidden(dv, name, arg_sym(argc, argv, 5), 0);
    if (!c) return nullptr;
    jcolumn_setlabel(c, label);
    jcolumn_setwidth(c, arg_long(argc, argv, 2, 100));
    jcolumn_setminwidth(c, arg_long(argc, argv, 3, 50));
    jcolumn_setmaxwidth(c, arg_long(argc, argv, 4, 200));
    jcolumn_setvisible(c, 1);
    return nullptr;
}

void *addrow(t_jdatatest *x) {
    x->d_rowcount++;
    if (x->d_dataview) jdataview_addrow(x->d_dataview, row_ref(x->d_rowcount));
    return nullptr;
}

// Null without a data view, a symbol or a matching column, so a caller that got a column may use
// d_dataview untested.
t_jcolumn *named(t_jdatatest *x, t_symbol *s) { return x->d_dataview && s ? jdataview_getnamedcolumn(x->d_dataview, s) : nullptr; }

void *deletecolumn(t_jdatatest *x, t_symbol *s) {
    if (t_jcolumn *c = named(x, s)) jdataview_deletecolumn(x->d_dataview, c);
    return nullptr;
}

void *colname(t_jdatatest *x, t_symbol *) {
    if (t_jcolumn *c = named(x, S("three"))) {
        jcolumn_setlabel(c, S("oof!"));
        // Tells of the new label. The column's name stays "three", so this lookup and
        // column_number still find it.
        jcolumn_update(c, S("columnnamechanged"));
    }
    return nullptr;
}

// Each use expands to a whole method taking a column name and a number, which is why the uses
// below have no semicolons. An unknown column is ignored.
#define ZAM_JDATATEST_SETTING(msgname, setter)                                                               \
    void *msgname(t_jdatatest *x, t_symbol *s, t_atom_long v) {                                               \
        if (t_jcolumn *c = named(x, s)) setter(c, v);                                                         \
        return nullptr;                                                                                       \
    }
ZAM_JDATATEST_SETTING(setcolumnvisible, jcolumn_setvisible)
ZAM_JDATATEST_SETTING(setcolumndraggable, jcolumn_setdraggable)
ZAM_JDATATEST_SETTING(setcolumnsortable, jcolumn_setsortable)
ZAM_JDATATEST_SETTING(setcolumnhideable, jcolumn_sethideable)
ZAM_JDATATEST_SETTING(setcolumnwidth, jcolumn_setwidth)
#undef ZAM_JDATATEST_SETTING

void *setcolumnresizable(t_jdatatest *, t_symbol *, t_atom_long) { return nullptr; }

void *editcell(t_jdatatest *x, t_symbol *s, t_atom_long row) {
    // The number is a row id as given to row_ref, not a position on the screen, which sorting can
    // change.
    if (x->d_dataview) jdataview_editcell(x->d_dataview, s, row_ref(row));
    return nullptr;
}

void *scrollstuff(t_jdatatest *x) {
    double lo = 0, hi = 0, start = 0, size = 0;
    // The getter returns 0 when it filled in the four values; otherwise that line is not posted.
    if (x->d_dataview && jdataview_gethorizscrollvalues(x->d_dataview, &lo, &hi, &start, &size) == 0)
        post("horiz %.2f %.2f %.2f %.2f", lo, hi, start, size);
    if (x->d_dataview && jdataview_getvertscrollvalues(x->d_dataview, &lo, &hi, &start, &size) == 0)
        post("vert %.2f %.2f %.2f %.2f", lo, hi, start, size);
    return nullptr;
}

// Sets only where each bar starts: the current size is read first and handed back unchanged. The
// two directions are independent, so one without values does not stop the other.
void *setscroll(t_jdatatest *x, double h, double v) {
    double lo = 0, hi = 0, start = 0, size = 0;
    if (x->d_dataview && jdataview_gethorizscrollvalues(x->d_dataview, &lo, &hi, &start, &size) == 0)
        jdataview_sethorizscrollvalues(x->d_dataview, h, size);
    if (x->d_dataview && jdataview_getvertscrollvalues(x->d_dataview, &lo, &hi, &start, &size) == 0)
        jdataview_setvertscrollvalues(x->d_dataview, v, size);
    return nullptr;
}

void *bang(t_jdatatest *) {
    post("test");
    return nullptr;
}
void *key(t_jdatatest *) {
    post("key!");
    return nullptr;
}
void *boxmouseenter(t_jdatatest *, t_object *box) {
    post("boxmouseenter %lx", reinterpret_cast<unsigned long>(box));
    return nullptr;
}
void *boxmousemove(t_jdatatest *, t_object *box) {
    post("boxmousemove %lx", reinterpret_cast<unsigned long>(box));
    return nullptr;
}
void *boxmouseleave(t_jdatatest *, t_object *box) {
    post("boxmouseleave %lx", reinterpret_cast<unsigned long>(box));
    return nullptr;
}

void *getdrawparams(t_jdatatest *, t_object *, t_jboxdrawparams *p) {
    if (!p) return nullptr;
    p->d_inletheight = p->d_outletheight = 3;
    p->d_inletvoffset = p->d_outletvoffset = 0;
    // No border, square corners and a transparent fill and border colour: the box draws no frame
    // of its own around the table.
    p->d_cornersize = 0;
    p->d_borderthickness = 0;
    p->d_bordercolor.alpha = 0;
    p->d_boxfillcolor.alpha = 0;
    return nullptr;
}

void *newpatcherview(t_jdatatest *x, t_object *view) {
    if (x->d_dataview) jdataview_patchervis(x->d_dataview, view);
    return nullptr;
}
void *freepatcherview(t_jdatatest *x, t_object *view) {
    if (x->d_dataview) jdataview_patcherinvis(x->d_dataview, view);
    return nullptr;
}

// ---- Answers to the table. ----

void *getcelltext(t_jdatatest *, t_symbol *col, void *row, char *text, t_atom_long size) {
    if (!text || size <= 0) return nullptr;
    const int c = column_number(col);
    const t_atom_long id = row_id(row);
    // Ids outside 1 to 4 count as row 0 in the text, so row 5 reads "1--0" in column "one".
    const int r = id >= 1 && id <= 4 ? static_cast<int>(id) : 0;
    if (c == 2) std::snprintf(text, static_cast<size_t>(size), "%d", r * 2);
    else std::snprintf(text, static_cast<size_t>(size), "%d--%d", c, r);
    return nullptr;
}

// Either pointer may be null, so a caller can ask for the count or the value alone.
void set_one_long(t_atom_long *count, t_atom *argv, t_atom_long v) {
    if (count) *count = 1;
    if (argv) atom_setlong(argv, v);
}

void *getcellvalue(t_jdatatest *, t_symbol *col, void *row, t_atom_long *count, t_atom *argv) {
    const t_atom_long id = row_id(row);
    // The same number that getcelltext shows for rows 1 to 4, given as a long.
    if (col == S("two")) {
        set_one_long(count, argv, id * 2);
    } else if (col == S("four")) {
        // Rows past the check states have none of their own: unticked.
        set_one_long(count, argv, has_check_state(id) ? shared().checks[id] : 0);
    } else if (col == S("five")) {
        if (count) *count = 1;
        // Only rows 1 and 3 have a stored value, in elements 0 and 1; for other rows the caller's
        // atom stays as it was.
        if (argv && (id == 1 || id == 3)) atom_setlong(argv, shared().value5[id == 1 ? 0 : 1]);
    }
    return nullptr;
}

// Asking has a side effect: for row 2 the answer flips at each call, from whichever box. After a
// reset the first answer is 1, the next 0. Other rows can always be edited.
t_atom_long getcelleditable(t_jdatatest *, t_symbol *, void *row) {
    if (row_id(row) != 2) return 1;
    Shared &s = shared();
    s.editable_toggle = s.editable_toggle ? 0 : 1;
    return s.editable_toggle;
}

void *getcellcolor(t_jdatatest *, t_symbol *col, void *, t_atom_long isodd, t_jrgba *color) {
    if (!color) return nullptr;
    // The colour for columns that column_number does not know, "four" and "five" among them.
    int r = 239, g = 211, b = 225;
    switch (column_number(col)) {
    case 1: r = g = b = 198; break;
    case 2: r = 215, g = 232, b = 137; break;
    case 3: r = 185, g = 206, b = 226; break;
    default: break;
    }
    // Odd rows are a tenth darker: the 198 grey of column "one" is about 0.78 on even rows and
    // 0.70 on odd ones.
    const double k = isodd ? 0.9 : 1.0;
    color->red = r / 255.0 * k;
    color->green = g / 255.0 * k;
    color->blue = b / 255.0 * k;
    color->alpha = 1;
    return nullptr;
}

// A grey panel crossed by its two diagonals.
void *paint3(t_jdatatest *, t_object *view, t_symbol *, void *, double width, double height, t_atom_long) {
    t_jgraphics *g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!g) return nullptr;
    jgraphics_set_source_rgba(g, 0.9, 0.9, 0.9, 1);
    // The panel keeps 5 units clear on each side and the diagonals 1: in a cell of 100 by 30 it
    // measures 90 by 20, and the first line runs from 1, 1 to 99, 29.
    jgraphics_rectangle(g, 5, 5, width - 10, height - 10);
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 1);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_SQUARE);
    jgraphics_move_to(g, 1, 1);
    jgraphics_line_to(g, width - 1, height - 1);
    jgraphics_move_to(g, width - 1, 1);
    jgraphics_line_to(g, 1, height - 1);
    // One stroke draws both diagonals, since the second move_to only starts another piece of the
    // same path.
    jgraphics_stroke(g);
    return nullptr;
}

// Keeps the pointer for sort3, which is given two rows and no direction. The record is not copied,
// so it must remain valid while comparisons run.
void *sortdata(t_jdatatest *, t_symbol *, t_privatesortrec *rec) {
    shared().sortrec = rec;
    return nullptr;
}

// The custom comparison, called with two rows: ascending puts the lower id
// first, descending the higher.
t_atom_long sort3(void *a, void *b) {
    const t_privatesortrec *rec = shared().sortrec;
    // Ascending when no record has been stored. For rows 2 and 5, in that order, the answer is
    // then 1; descending it is 0.
    const bool fwd = !rec || rec->p_fwd;
    return fwd ? row_id(a) < row_id(b) : row_id(a) >= row_id(b);
}

void *check4(t_jdatatest *x, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    const t_atom_long id = row_id(row);
    if (argc < 1 || !argv) return nullptr;
    // Rows added beyond the array can be shown but not ticked; the attempt is reported and nothing
    // is written.
    if (!has_check_state(id)) {
        object_error(&x->d_box.b_ob, "jdatatest: row %ld has no check state", static_cast<long>(id));
        return nullptr;
    }
    // A nonzero value of whatever size is stored as 1, so readers see only 0 or 1.
    shared().checks[id] = atom_getlong(argv) ? 1 : 0;
    return nullptr;
}

void *rowcomp5(t_jdatatest *, t_symbol *, void *row, t_atom_long *component, t_atom_long *options) {
    const t_atom_long id = row_id(row);
    // Rows 1 to 4 each get a different component number, equal to the id; other rows get 0.
    if (component) *component = id >= 1 && id <= 4 ? id : 0;
    if (options) *options = 0;
    return nullptr;
}

void *value5(t_jdatatest *, t_symbol *, void *row, t_atom_long argc, t_atom *argv) {
    const t_atom_long id = row_id(row);
    const t_atom_long v = argc >= 1 && argv ? atom_getlong(argv) : 0;
    if (id == 1) {
        // The post shows that the message arrived, even when it came without a value; the stored
        // value changes only when there is at least one atom.
        post("row one value5");
        if (argc >= 1) shared().value5[0] = v;
    } else if (id == 3) {
        post("row three value5");
        if (argc >= 1) shared().value5[1] = v;
    } else {
        post("some other value row %lx", reinterpret_cast<unsigned long>(row));
    }
    return nullptr;
}

} // namespace

// Lets code outside this namespace block read the shared state. -1 means the row has no check
// state, whereas 0 from jdatatest_value5 can be a stored value or a row without one.
t_atom_long jdatatest_checkstate(t_atom_long rowid) { return has_check_state(rowid) ? shared().checks[rowid] : -1; }
t_atom_long jdatatest_value5(t_atom_long rowid) { return rowid == 1 ? shared().value5[0] : rowid == 3 ? shared().value5[1] : 0; }
// Affects all boxes at once and redraws none, so a visible table can go on showing old ticks until
// it asks again.
void jdatatest_reset_shared() { shared().reset(); }

void jdatatest_initclass() {
    if (s_jdatatest_class) return;
    t_class *c = class_new("jdatatest", as_method(jdatatest_new), as_method(jdatatest_free), sizeof(t_jdatatest), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    jbox_initclass(c, JBOX_FLAG_COLOR);
    class_addmethod(c, as_method(addcolumn), "addcolumn", A_GIMME, 0);
    class_addmethod(c, as_method(addrow), "addrow", 0);
    class_addmethod(c, as_method(deletecolumn), "deletecolumn", A_SYM, 0);
    // A_DEFSYM makes the symbol optional, and colname ignores it: it always relabels column
    // "three".
    class_addmethod(c, as_method(colname), "colname", A_DEFSYM, 0);
    class_addmethod(c, as_method(setcolumnvisible), "setcolumnvisible", A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(setcolumndraggable), "setcolumndraggable", A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(setcolumnsortable), "setcolumnsortable", A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(setcolumnhideable), "setcolumnhideable", A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(setcolumnwidth), "setcolumnwidth", A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(setcolumnresizable), "setcolumnresizable", A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(editcell), "editcell", A_SYM, A_LONG, 0);
    class_addmethod(c, as_method(scrollstuff), "scrollstuff", 0);
    class_addmethod(c, as_method(setscroll), "setscroll", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(bang), "bang", 0);
    // From here on the methods are A_CANT, closed to patch cords, because the patcher and the
    // table call them with raw pointers.
    class_addmethod(c, as_method(key), "key", A_CANT, 0);
    class_addmethod(c, as_method(boxmouseenter), "boxmouseenter", A_CANT, 0);
    class_addmethod(c, as_method(boxmousemove), "boxmousemove", A_CANT, 0);
    class_addmethod(c, as_method(boxmouseleave), "boxmouseleave", A_CANT, 0);
    class_addmethod(c, as_method(getdrawparams), "getdrawparams", A_CANT, 0);
    class_addmethod(c, as_method(newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, as_method(getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(getcelleditable), "getcelleditable", A_CANT, 0);
    class_addmethod(c, as_method(getcellcolor), "getcellcolor", A_CANT, 0);
    // These names are the link to the columns: renaming one here without the matching symbol in
    // jdatatest_new breaks that feature.
    class_addmethod(c, as_method(paint3), "paint3", A_CANT, 0);
    class_addmethod(c, as_method(sortdata), "sortdata", A_CANT, 0);
    class_addmethod(c, as_method(sort3), "sort3", A_CANT, 0);
    class_addmethod(c, as_method(check4), "check4", A_CANT, 0);
    class_addmethod(c, as_method(rowcomp5), "rowcomp5", A_CANT, 0);
    class_addmethod(c, as_method(value5), "value5", A_CANT, 0);
    // After a failure the class pointer stays null, so the guard at the top lets a later call try
    // again.
    if (class_register(gensym("box"), c) != 0) {
        class_free(c);
        return;
    }
    s_jdatatest_class = c;
    if (t_dictionary *proto = dictionary_prototypefromclass(c)) {
        t_atom r[4];
        // The default is 0 0 320 240.
        for (int i = 0; i < 4; i++) atom_setlong(r + i, i == 2 ? 320 : i == 3 ? 240 : 0);
        dictionary_appendatoms(proto, gensym("rect"), 4, r);
    }
}

} // namespace zam_testclasses
