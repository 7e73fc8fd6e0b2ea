// "fcb": a box showing a spreadsheet-like grid of numbers.  Its cells are
// selected by clicks or by "list" with a row and a column (which also
// sends the cell's value out), set by "list"/"setcell" with a value or by
// editing, and the grid grows by rows and columns.  Row and column
// indexes from a patch cord are checked against the grid: a cell outside
// it is reported and ignored.  Main thread.
#include "jpatcherlib/testclasses/testclasses_internal.h"

#include "zam/zam.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zam_testclasses {

namespace {

// The box keeps its numbers and selection flags in two flat arrays and is the client of a data
// view that knows the grid only by column names and row references. The table asks for a cell's
// text and colour and hands back clicks and edits through methods it finds by name, and cell_of
// turns its name and reference into zero-based indexes. Messages change the same arrays and then
// ask for a redraw. A grid that grows is reallocated first and announced to the table second.
// fcb_initclass has to succeed before fcb_new can make a box.
t_class *s_fcb_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

// Index 0 gives "c 0" and index 10 gives "c 10"; column_index reads the number back, so the two
// must change together.
t_symbol *column_name(t_atom_long index) {
    char name[32];
    std::snprintf(name, sizeof name, "c %ld", static_cast<long>(index));
    return gensym(name);
}

// The column index read back from its name (from the second character
// on), or -1 for a name that holds none.
t_atom_long column_index(t_symbol *s) {
    // An empty name is turned away first, so that skipping one character cannot step past its
    // terminator.
    if (!s || !s->s_name[0]) return -1;
    const char *from = s->s_name + 1;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for one of this call.
    errno = 0;
    const long v = std::strtol(from, &end, 10);
    if (end == from || errno) return -1;
    return v;
}

// Also turns away the -1 that column_index gives for a name without a number.
bool inside(const t_fcb *x, t_atom_long row, t_atom_long col) {
    return row >= 0 && row < x->f_rows && col >= 0 && col < x->f_columns;
}

// The cell of a table row and column name, when inside the grid.
bool cell_of(const t_fcb *x, t_symbol *colname, void *row, t_atom_long *r, t_atom_long *c) {
    *r = row_id(row) - 1;
    *c = column_index(colname);
    // *r and *c are written even when the answer is false, so callers must test it before
    // indexing.
    return inside(x, *r, *c);
}

// Cells lie row after row: with 10 columns, row 2 column 3 is element 23. Neither accessor checks
// its indexes, and a reference from them is dead once regrid has replaced the arrays.
double &value(t_fcb *x, t_atom_long r, t_atom_long c) { return x->f_values[r * x->f_columns + c]; }
unsigned char &selected(t_fcb *x, t_atom_long r, t_atom_long c) { return x->f_selected[r * x->f_columns + c]; }

void add_column(t_fcb *x, t_atom_long index) {
    t_jcolumn *col = jdataview_addcolumn(x->f_dataview, column_name(index), nullptr, 0);
    if (!col) return;
    jcolumn_setsortable(col, 0);
    jcolumn_sethideable(col, 0);
    jcolumn_setdraggable(col, 0);
    // The name must match the "setcellvalue" method registered in fcb_initclass, which receives
    // the edits.
    jcolumn_setvaluemsg(col, S("setcellvalue"), nullptr, nullptr);
}

// Takes a zero-based row; the table's references start at 1, hence r + 1.
void redraw_row(t_fcb *x, t_atom_long r) {
    if (x->f_dataview) jdataview_redrawrow(x->f_dataview, row_ref(r + 1));
}

// Makes (r, c) the only selected cell; redraws the rows whose selection
// changed.
void select_only(t_fcb *x, t_atom_long r, t_atom_long c) {
    for (t_atom_long i = 0; i < x->f_rows; i++) {
        bool had = false;
        for (t_atom_long j = 0; j < x->f_columns; j++)
            if (selected(x, i, j) && !(i == r && j == c)) {
                selected(x, i, j) = 0;
                had = true;
            }
        // Row r is left to the callers, which redraw it themselves; (r, c) must already be inside
        // the grid.
        if (had && i != r) redraw_row(x, i);
    }
    selected(x, r, c) = 1;
}

// The grid as rows x columns, cells kept where both old and new have
// them, new cells 0 and unselected.  False when memory runs out (the grid
// stays as it was).
bool regrid(t_fcb *x, t_atom_long rows, t_atom_long cols) {
    // The extra byte keeps both requests above zero for a grid without cells, so a null pointer
    // can only mean failure.
    const auto n = static_cast<t_ptr_size>(rows * cols);
    auto *v = static_cast<double *>(sysmem_newptrclear(n * sizeof(double) + 1));
    auto *s = static_cast<unsigned char *>(sysmem_newptrclear(n + 1));
    if (!v || !s) {
        if (v) sysmem_freeptr(v);
        if (s) sysmem_freeptr(s);
        object_error(&x->f_box.b_ob, "fcb: out of memory");
        return false;
    }
    // Cells are copied one by one because the row length may change: going from 10 to 11 columns
    // moves row 1 column 0 from element 10 to 11. value and selected still index with the old
    // f_columns, so the fields may be replaced only after this loop.
    for (t_atom_long r = 0; r < rows && r < x->f_rows; r++)
        for (t_atom_long c = 0; c < cols && c < x->f_columns; c++) {
            v[r * cols + c] = value(x, r, c);
            s[r * cols + c] = selected(x, r, c);
        }
    if (x->f_values) sysmem_freeptr(x->f_values);
    if (x->f_selected) sysmem_freeptr(x->f_selected);
    x->f_values = v;
    x->f_selected = s;
    x->f_rows = rows;
    x->f_columns = cols;
    return true;
}

void *fcb_new(t_symbol *, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !s_fcb_class) return nullptr;
    auto *x = static_cast<t_fcb *>(object_alloc(s_fcb_class));
    if (!x) return nullptr;
    if (jbox_new(&x->f_box, 71, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->f_box.b_ob, &x->f_box.b_ob);
    // regrid reads the old size and frees the old arrays, so these fields must be empty before its
    // first call.
    x->f_dataview = nullptr;
    x->f_rows = x->f_columns = 0;
    x->f_values = nullptr;
    x->f_selected = nullptr;
    x->f_outlet = nullptr;
    attr_dictionary_process(x, d);
    // If this fails the grid stays 0 by 0, and the loops below then add no values, columns or
    // rows.
    regrid(x, 10, 10);
    // Row 3 column 4, for example, starts as 32.
    for (t_atom_long r = 0; r < x->f_rows; r++)
        for (t_atom_long c = 0; c < x->f_columns; c++) value(x, r, c) = static_cast<double>(r * c + 20);
    x->f_dataview = jdataview_new();
    // A box without a data view still works as a store of numbers; the code that uses the view
    // tests for it.
    if (t_jdataview *dv = x->f_dataview) {
        jdataview_setclient(dv, &x->f_box.b_ob);
        jdataview_setcustomselectcolor(dv, 1);
        jdataview_setborderthickness(dv, 1);
        // Columns are named from 0 while row references run from 1, the offset that cell_of takes
        // off again.
        for (t_atom_long c = 0; c < x->f_columns; c++) add_column(x, c);
        for (t_atom_long r = 1; r <= x->f_rows; r++) jdataview_addrow(dv, row_ref(r));
    }
    x->f_outlet = outlet_new(x, nullptr);
    jbox_ready(&x->f_box);
    return x;
}

void *fcb_free(t_fcb *x) {
    jbox_free(&x->f_box);
    // The data view goes before the arrays, since the methods it calls on its client read them.
    if (x->f_dataview) object_free(x->f_dataview);
    x->f_dataview = nullptr;
    if (x->f_values) sysmem_freeptr(x->f_values);
    if (x->f_selected) sysmem_freeptr(x->f_selected);
    x->f_values = nullptr;
    x->f_selected = nullptr;
    return nullptr;
}

// ---- Messages. ----

bool is_number(const t_atom *a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }

// Row and column from the first two atoms; false (and reported) when they
// are not a cell of the grid.
bool cell_arg(t_fcb *x, t_atom *argv, t_atom_long *r, t_atom_long *c) {
    *r = atom_getlong(argv);
    *c = atom_getlong(argv + 1);
    if (inside(x, *r, *c)) return true;
    object_error(&x->f_box.b_ob, "fcb: no cell at row %ld column %ld (the grid is %ld by %ld)", static_cast<long>(*r),
                 static_cast<long>(*c), static_cast<long>(x->f_rows), static_cast<long>(x->f_columns));
    return false;
}

// A wrong count or an atom that is not a number is ignored silently; only a cell outside the grid
// is reported.
void *setcell(t_fcb *x, t_symbol *, long argc, t_atom *argv) {
    if (argc != 3 || !argv || !is_number(argv) || !is_number(argv + 1) || !is_number(argv + 2)) return nullptr;
    t_atom_long r = 0, c = 0;
    if (!cell_arg(x, argv, &r, &c)) return nullptr;
    value(x, r, c) = atom_getfloat(argv + 2);
    redraw_row(x, r);
    return nullptr;
}

void *list(t_fcb *x, t_symbol *s, long argc, t_atom *argv) {
    // Three atoms set a cell without selecting it or sending anything out; two select it and send
    // row, column and value.
    if (argc == 3) return setcell(x, s, argc, argv);
    if (argc != 2 || !argv || !is_number(argv) || !is_number(argv + 1)) return nullptr;
    t_atom_long r = 0, c = 0;
    if (!cell_arg(x, argv, &r, &c)) return nullptr;
    t_atom out[3];
    atom_setlong(out, r);
    atom_setlong(out + 1, c);
    atom_setfloat(out + 2, static_cast<float>(value(x, r, c)));
    // Objects downstream may send messages back before this returns. r and c remain valid then,
    // because the grid only ever grows.
    outlet_list(x->f_outlet, nullptr, 3, out);
    select_only(x, r, c);
    // select_only redraws the other rows that lost a selection, but not this one.
    redraw_row(x, r);
    return nullptr;
}

void *addrow(t_fcb *x) {
    const t_atom_long old = x->f_rows;
    // The arrays grow before the table hears of the row, so a question about it finds its cell.
    // With 10 rows the new index is 10 and the new reference 11.
    if (!regrid(x, old + 1, x->f_columns)) return nullptr;
    if (x->f_dataview) jdataview_addrow(x->f_dataview, row_ref(old + 1));
    return nullptr;
}

void *addcolumn(t_fcb *x) {
    const t_atom_long old = x->f_columns;
    if (!regrid(x, x->f_rows, old + 1)) return nullptr;
    // The old count is the new column's zero-based index.
    if (x->f_dataview) add_column(x, old);
    return nullptr;
}

void *nothing_long(t_fcb *, t_atom_long) { return nullptr; }
void *nothing(t_fcb *) { return nullptr; }

void *setscroll(t_fcb *x, t_atom_long horizontal, t_atom_long vertical) {
    if (x->f_dataview) {
        // The message gives horizontal first, the data view takes vertical first.
        jdataview_setscrollvisible(x->f_dataview, vertical, horizontal);
        post("scroller call succeeded");
    } else {
        post("scroller call problematic");
    }
    return nullptr;
}

void *newpatcherview(t_fcb *x, t_object *view) {
    if (x->f_dataview) jdataview_patchervis(x->f_dataview, view);
    return nullptr;
}
void *freepatcherview(t_fcb *x, t_object *view) {
    if (x->f_dataview) jdataview_patcherinvis(x->f_dataview, view);
    return nullptr;
}

// ---- Answers to the table. ----

void *getcelltext(t_fcb *x, t_symbol *colname, void *row, char *text, t_atom_long size) {
    t_atom_long r = 0, c = 0;
    // For a cell outside the grid the caller's buffer is left untouched.
    if (!text || size <= 0 || !cell_of(x, colname, row, &r, &c)) return nullptr;
    std::snprintf(text, static_cast<size_t>(size), "%.2f", value(x, r, c));
    return nullptr;
}

void *getcellvalue(t_fcb *, t_symbol *, void *, t_atom_long *count, t_atom *argv) {
    // The answer is one long, 0, for every cell; the displayed numbers come from getcelltext.
    if (count) *count = 1;
    if (argv) atom_setlong(argv, 0);
    return nullptr;
}

void *setcellvalue(t_fcb *x, t_symbol *colname, void *row, t_atom_long argc, t_atom *argv) {
    t_atom_long r = 0, c = 0;
    // Unlike setcell, this takes a float atom only, and the value is narrowed to float before it
    // is stored.
    if (argc < 1 || !argv || atom_gettype(argv) != A_FLOAT || !cell_of(x, colname, row, &r, &c)) return nullptr;
    value(x, r, c) = static_cast<float>(atom_getfloat(argv));
    return nullptr;
}

void *getcellcolor(t_fcb *x, t_symbol *colname, void *row, t_atom_long, t_jrgba *color) {
    t_atom_long r = 0, c = 0;
    if (!color || !cell_of(x, colname, row, &r, &c)) return nullptr;
    color->alpha = 1;
    // Selection overrides the striping. Otherwise even rows are white and odd rows 0.8 grey, with
    // 0.1 less red in odd columns: row 1 column 1 is 0.7, 0.8, 0.8.
    if (selected(x, r, c)) {
        color->red = color->green = color->blue = 0.67;
        return nullptr;
    }
    const double grey = r % 2 == 0 ? 1.0 : 0.8;
    color->red = color->green = color->blue = grey;
    if (c % 2 == 1) color->red = grey - 0.1;
    return nullptr;
}

void *cellselected(t_fcb *x, t_symbol *colname, void *row) {
    t_atom_long r = 0, c = 0;
    if (!cell_of(x, colname, row, &r, &c) || selected(x, r, c)) return nullptr;
    // Has to be found out before select_only clears the flags: it tells whether another cell of
    // this row was selected, in which case the row is redrawn here, as select_only skips it.
    bool same_row = false;
    for (t_atom_long j = 0; j < x->f_columns; j++) same_row = same_row || selected(x, r, j);
    select_only(x, r, c);
    if (same_row) redraw_row(x, r);
    return nullptr;
}

} // namespace

void fcb_initclass() {
    if (s_fcb_class) return;
    t_class *c = class_new("fcb", as_method(fcb_new), as_method(fcb_free), sizeof(t_fcb), nullptr, A_GIMME, 0);
    if (!c) return;
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FLAG_COLOR | 0x100000);
    class_addmethod(c, as_method(list), "list", A_GIMME, 0);
    class_addmethod(c, as_method(setcell), "setcell", A_GIMME, 0);
    class_addmethod(c, as_method(addrow), "addrow", 0);
    class_addmethod(c, as_method(addcolumn), "addcolumn", 0);
    class_addmethod(c, as_method(nothing_long), "deleterow", A_LONG, 0);
    class_addmethod(c, as_method(nothing_long), "deletecolumn", A_LONG, 0);
    class_addmethod(c, as_method(nothing), "bang", 0);
    class_addmethod(c, as_method(setscroll), "setscroll", A_LONG, A_LONG, 0);
    // A_CANT keeps these methods out of reach of patch cords; they take raw pointers from the
    // patcher and the table.
    class_addmethod(c, as_method(newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, as_method(getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(setcellvalue), "setcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(getcellcolor), "getcellcolor", A_CANT, 0);
    // The table's message is "selected", a name that the flag accessor already has in this code.
    class_addmethod(c, as_method(cellselected), "selected", A_CANT, 0);
    if (class_register(gensym("box"), c) != 0) {
        class_free(c);
        return;
    }
    // Set only after registration succeeded, so after a failure fcb_new makes nothing and a later
    // call can try again.
    s_fcb_class = c;
    if (t_dictionary *proto = dictionary_prototypefromclass(c)) {
        t_atom r[4];
        for (int i = 0; i < 4; i++) atom_setfloat(r + i, i < 2 ? 0.f : 200.f);
        dictionary_appendatoms(proto, gensym("patching_rect"), 4, r);
    }
}

} // namespace zam_testclasses
