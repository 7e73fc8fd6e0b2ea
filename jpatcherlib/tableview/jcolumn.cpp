// The columns of a table-view model: the column object "jcolumn", adding,
// finding, ordering and deleting columns, and the column attributes whose
// setters tell every view of the model.  Column ids come from one counter
// for the whole program, so that they are unique across all models.
#include "zam/zam.h"
#include "zam/zam_jdataview.h"

#include "jpatcherlib/tableview/tableview_internal.h"

#include <algorithm>
#include <atomic>

namespace zam_tableview {

namespace {

// Stays null until jcolumn_initclass has registered the class; jcolumn_new gives null for as long
// as it is.
t_class *s_column_class = nullptr;
// Starts at 1, so no column gets 0, which jcolumn_getid gives for a null column, or -1, which the
// name lookups give for an unknown one. It is atomic so that two threads making columns cannot
// draw the same id.
std::atomic<t_atom_long> s_next_id{1};

t_symbol *S(const char *s) { return gensym(s); }

// A column that belongs to no model has nobody to tell, so setters may be used on a fresh column
// from jcolumn_new and merely store their value.
void tell(t_jcolumn *col, const char *msg) {
    if (col && col->dataview) notify(col->dataview, msg, col);
}

// The common part of the two public add functions. It fills in the column first, then enters it in
// the ordered list and both lookup maps, and tells the views last, so that a view handling the
// message can already find the column by position, name or id.
t_jcolumn *add(t_jdataview *dv, t_symbol *name, t_symbol *before, bool hidden) {
    Model *m = model(dv);
    if (!m) return nullptr;
    t_jcolumn *col = jcolumn_new();
    if (!col) return nullptr;
    col->dataview = dv;
    // A null name becomes the empty symbol, so the name map and the code that reads s_name get a
    // real symbol.
    col->name = name ? name : S("");
    col->insertbefore = before;
    col->hidden = hidden ? 1 : 0;
    // The end of the list is the default place. An unknown "before" name leaves it so: with
    // columns a, b, c, adding x before b gives a, x, b, c, and adding x before an unknown name
    // gives a, b, c, x.
    auto at = m->columns.end();
    if (before) {
        auto it = m->byname.find(before);
        if (it != m->byname.end()) at = std::find(m->columns.begin(), m->columns.end(), it->second);
    }
    m->columns.insert(at, col);
    // A second column of the same name takes over the map entry. The earlier one stays in the list
    // and in the id map, but a lookup by name now gives the newer one.
    m->byname[col->name] = col;
    m->byid[col->id] = col;
    notify(dv, hidden ? "columnadded_hidden" : "columnadded", col);
    return col;
}

} // namespace

// Registers the class once; later calls return at the first line. The static is set only after
// registration, and a failed class_new leaves it null, so that the next call tries again.
void jcolumn_initclass() {
    if (s_column_class) return;
    t_class *c = class_new("jcolumn", as_method(jcolumn_new), nullptr, sizeof(t_jcolumn), nullptr, 0);
    if (!c) return;
    class_register(S("nobox"), c);
    s_column_class = c;
}

// Frees all columns without telling the views, unlike jdataview_deletecolumn. jdataview_free calls
// it once the views have let go of the model.
void free_columns(t_jdataview *dv) {
    Model *m = model(dv);
    if (!m) return;
    std::vector<t_jcolumn *> cols;
    // The model is emptied before the first column is freed, so nothing reached through the model
    // during the loop points at a column already gone.
    cols.swap(m->columns);
    m->byname.clear();
    m->byid.clear();
    m->searchcolumn = m->returnkeycolumn = nullptr;
    for (t_jcolumn *c : cols) object_free(c);
}

} // namespace zam_tableview

using namespace zam_tableview;

extern "C" {

// Makes a column that belongs to no model, and also serves as the class's constructor. Each field
// is given its starting value here; add() then sets the model, name, place and visibility.
t_jcolumn *jcolumn_new(void) {
    jcolumn_initclass();
    if (!s_column_class) return nullptr;
    auto *col = static_cast<t_jcolumn *>(object_alloc(s_column_class));
    if (!col) return nullptr;
    col->name = S("");
    col->dataview = nullptr;
    // fetch_add gives the value before the increment: the first column of the program gets 1, the
    // next 2, whichever models they go to. Ids of deleted columns are not handed out again.
    col->id = s_next_id.fetch_add(1);
    col->width = 50;
    col->maxwidth = 100;
    col->minwidth = 50;
    col->label = S("");
    col->customsort = nullptr;
    col->overridesort = 0;
    col->custompaint = nullptr;
    col->valuemsg = col->beginchangemsg = col->endchangemsg = nullptr;
    col->rowcomponentmsg = nullptr;
    col->custommenu_set = col->custommenu_result = nullptr;
    col->sortable = 1;
    col->initiallysorted = 0;
    col->sortdirection = 1;
    col->component = 0;
    col->hideable = col->hidden = col->numeric = 0;
    col->draggable = 1;
    col->casesensitive = 0;
    col->reference = nullptr;
    col->indentspacing = 0;
    col->insertbefore = nullptr;
    col->cellcluemsg = col->celltextcolormsg = col->celltextstylemsg = nullptr;
    return col;
}

t_jcolumn *jdataview_addcolumn(t_jdataview *dv, t_symbol *name, t_symbol *before, short unused) {
    (void)unused;
    return add(dv, name, before, false);
}

t_jcolumn *jdataview_addcolumn_hidden(t_jdataview *dv, t_symbol *name, t_symbol *before, short unused) {
    (void)unused;
    return add(dv, name, before, true);
}

t_jcolumn *jdataview_addcolumnfromdictionary(t_jdataview *dv, t_dictionary *d) {
    (void)dv, (void)d;
    return nullptr;
}

// Does nothing for a column that is not in this model's list, so a column of another model is
// neither announced nor freed. The column is freed here, and the caller's pointer is dead
// afterwards.
void jdataview_deletecolumn(t_jdataview *dv, t_jcolumn *col) {
    Model *m = model(dv);
    if (!m || !col) return;
    auto it = std::find(m->columns.begin(), m->columns.end(), col);
    if (it == m->columns.end()) return;
    // Sent while the column is still in the list and the maps, so that views can look it up while
    // they let go of it.
    notify(dv, "columndeleted", col);
    // The position is searched for again because the views have run since the first search, and a
    // change to the list would have made that iterator stale.
    m->columns.erase(std::find(m->columns.begin(), m->columns.end(), col));
    auto byname = m->byname.find(col->name);
    // The name entry is removed only if it points at this column; with duplicate names it may
    // belong to a newer column, which has to stay findable.
    if (byname != m->byname.end() && byname->second == col) m->byname.erase(byname);
    m->byid.erase(col->id);
    // The model keeps plain pointers to these two columns, which would dangle after the free
    // below.
    if (m->searchcolumn == col) m->searchcolumn = nullptr;
    if (m->returnkeycolumn == col) m->returnkeycolumn = nullptr;
    object_free(col);
}

void jdataview_colname_delete(t_jdataview *dv, t_symbol *name) {
    t_jcolumn *col = jdataview_getnamedcolumn(dv, name);
    if (!col) {
        error("jdataview: no column %s to delete", name ? name->s_name : "");
        return;
    }
    jdataview_deletecolumn(dv, col);
}

// The basis of the calls that take a column name. Symbols are compared by address, so the name has
// to come from gensym. A null name or an unknown one gives null.
t_jcolumn *jdataview_getnamedcolumn(t_jdataview *dv, t_symbol *name) {
    Model *m = model(dv);
    if (!m || !name) return nullptr;
    auto it = m->byname.find(name);
    return it == m->byname.end() ? nullptr : it->second;
}

t_jcolumn *jdataview_id2column(t_jdataview *dv, t_atom_long id) {
    Model *m = model(dv);
    if (!m) return nullptr;
    auto it = m->byid.find(id);
    return it == m->byid.end() ? nullptr : it->second;
}

// An unknown name gives -1, and redraw_tick relies on this to turn a redraw of an unknown column
// into a redraw of everything.
t_atom_long jdataview_colname2id(t_jdataview *dv, t_symbol *name) {
    t_jcolumn *col = jdataview_getnamedcolumn(dv, name);
    return col ? col->id : -1;
}

t_symbol *jdataview_id2colname(t_jdataview *dv, t_atom_long id) {
    t_jcolumn *col = jdataview_id2column(dv, id);
    return col ? col->name : nullptr;
}

t_atom_long jdataview_column2id(t_jdataview *dv, t_jcolumn *col) {
    (void)dv;
    return col ? col->id : -1;
}

// The first view is asked before the model, since its order of columns may differ from the
// model's. Without a view, or when the view has no such column, n counts from 0 in the model's own
// list; a negative or too large n gives null.
t_jcolumn *jdataview_getnthcolumn(t_jdataview *dv, t_atom_long n) {
    Model *m = model(dv);
    if (!m) return nullptr;
    if (View *v = first_view(dv))
        if (t_jcolumn *col = v->nthColumn(n)) return col;
    if (n < 0 || static_cast<size_t>(n) >= m->columns.size()) return nullptr;
    return m->columns[static_cast<size_t>(n)];
}

t_atom_long jdataview_getnumcolumns(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? static_cast<t_atom_long>(m->columns.size()) : 0;
}

void jdataview_colname_setvisible(t_jdataview *dv, t_symbol *name, t_atom_long way) { (void)dv, (void)name, (void)way; }

t_atom_long jdataview_colname_getvisible(t_jdataview *dv, t_symbol *name) {
    (void)dv, (void)name;
    return 1;
}

// Sends only the message; the hidden flags of the columns are not touched here.
void jdataview_show_hidden_columns(t_jdataview *dv) { notify(dv, "showallcolumns", nullptr); }

// Hands the caller a new dictionary and overwrites whatever *d held. The widths come from the
// first view, so without a view the dictionary stays empty.
void jdataview_savecolumnwidths(t_jdataview *dv, t_dictionary **d) {
    if (!d) return;
    *d = dictionary_new();
    if (View *v = first_view(dv))
        if (*d) v->appendColumnWidths(*d);
}

// Reads a dictionary of column names and widths, where a width of 0 stands for a hidden column.
// With a = 120 and b = 0, a is shown at 120, while b is hidden and keeps its old width for when it
// is shown again. Keys that name no column, or hold no integer, are skipped, and columns without a
// key stay as they are.
void jdataview_restorecolumnwidths(t_jdataview *dv, t_dictionary *d) {
    if (!model(dv) || !d) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys(d, &n, &keys) != ZAM_ERR_NONE) return;
    for (t_atom_long i = 0; i < n; i++) {
        t_jcolumn *col = jdataview_getnamedcolumn(dv, keys[i]);
        t_atom_long width = 0;
        if (!col || dictionary_getlong(d, keys[i], &width) != ZAM_ERR_NONE) continue;
        if (width == 0) {
            jcolumn_setvisible(col, 0);
        } else {
            jcolumn_setvisible(col, 1);
            jcolumn_setwidth(col, width);
        }
    }
    // The key array was allocated by dictionary_getkeys and has to go back through its partner.
    if (keys) dictionary_freekeys(d, n, keys);
}

// ---- Column attributes. ----

t_atom_long jcolumn_getid(t_jcolumn *col) { return col ? col->id : 0; }
void jcolumn_setname(t_jcolumn *col, t_symbol *name) {
    if (col) col->name = name;
}
t_symbol *jcolumn_getname(t_jcolumn *col) { return col ? col->name : nullptr; }
// Records the name only; a column already in the list is not moved by it.
void jcolumn_setinsertbefore(t_jcolumn *col, t_symbol *before) {
    if (col) col->insertbefore = before;
}
t_symbol *jcolumn_getinsertbefore(t_jcolumn *col) { return col ? col->insertbefore : nullptr; }
// Changes where the column's setters send their messages. It does not enter the column in that
// model's list or maps; add() does that.
void jcolumn_setdataview(t_jcolumn *col, t_jdataview *dv) {
    if (col) col->dataview = dv;
}
void jcolumn_update(t_jcolumn *col, t_symbol *notification) {
    if (col && col->dataview && notification) jdataview_notifycomponents(col->dataview, notification, col);
}

// Setters that tell the views, but only on a real change: setting a width of 80 twice sends one
// message. The early return also stops a view that sets the same value while handling the message
// from starting an endless round. For a null column the getter gives the field type's zero value.
#define ZAM_COL_NOTIFIED(name, field, type, note)                                                             \
    void jcolumn_set##name(t_jcolumn *col, type v) {                                                          \
        if (!col || col->field == v) return;                                                                  \
        col->field = v;                                                                                       \
        tell(col, note);                                                                                      \
    }                                                                                                         \
    type jcolumn_get##name(t_jcolumn *col) { return col ? col->field : decltype(col->field){}; }

// The width is stored as given, without being held between minwidth and maxwidth. Both limits send
// the same message, so a receiver has to read the two of them again.
ZAM_COL_NOTIFIED(label, label, t_symbol *, "columnnamechanged")
ZAM_COL_NOTIFIED(width, width, t_atom_long, "columnwidthchanged")
ZAM_COL_NOTIFIED(maxwidth, maxwidth, t_atom_long, "columnminmaxchanged")
ZAM_COL_NOTIFIED(minwidth, minwidth, t_atom_long, "columnminmaxchanged")
#undef ZAM_COL_NOTIFIED

#define ZAM_COL_FLAG(name, field, note)                                                                       \
    void jcolumn_set##name(t_jcolumn *col, t_atom_long way) {                                                 \
        const char v = way ? 1 : 0;                                                                           \
        if (!col || col->field == v) return;                                                                  \
        col->field = v;                                                                                       \
        tell(col, note);                                                                                      \
    }                                                                                                         \
    t_atom_long jcolumn_get##name(t_jcolumn *col) { return col ? col->field : 0; }

ZAM_COL_FLAG(hideable, hideable, "hideablechanged")
ZAM_COL_FLAG(sortable, sortable, "sortablechanged")
ZAM_COL_FLAG(draggable, draggable, "draggablechanged")
#undef ZAM_COL_FLAG

void jcolumn_setvisible(t_jcolumn *col, t_atom_long way) {
    // The field holds the opposite of the argument: way = 1 stores hidden = 0. Any nonzero way
    // counts as 1, so 5 after 1 is no change and sends nothing.
    const char hidden = way ? 0 : 1;
    if (!col || col->hidden == hidden) return;
    col->hidden = hidden;
    tell(col, "visibilitychanged");
}
t_atom_long jcolumn_getvisible(t_jcolumn *col) { return col ? !col->hidden : 0; }

// These setters store the value and tell nobody. A caller who wants the views to react at once can
// send a message with jcolumn_update.
#define ZAM_COL_PLAIN(name, field, type)                                                                      \
    void jcolumn_set##name(t_jcolumn *col, type v) {                                                          \
        if (col) col->field = v;                                                                              \
    }                                                                                                         \
    type jcolumn_get##name(t_jcolumn *col) { return col ? col->field : decltype(col->field){}; }

ZAM_COL_PLAIN(initiallysorted, initiallysorted, t_atom_long)
ZAM_COL_PLAIN(customsort, customsort, t_symbol *)
ZAM_COL_PLAIN(overridesort, overridesort, char)
ZAM_COL_PLAIN(custompaint, custompaint, t_symbol *)
ZAM_COL_PLAIN(rowcomponentmsg, rowcomponentmsg, t_symbol *)
ZAM_COL_PLAIN(cellcluemsg, cellcluemsg, t_symbol *)
ZAM_COL_PLAIN(celltextcolormsg, celltextcolormsg, t_symbol *)
ZAM_COL_PLAIN(celltextstylemsg, celltextstylemsg, t_symbol *)
ZAM_COL_PLAIN(indentspacing, indentspacing, double)
ZAM_COL_PLAIN(reference, reference, void *)
#undef ZAM_COL_PLAIN

void jcolumn_setnumeric(t_jcolumn *col, t_atom_long way) {
    if (col) col->numeric = way ? 1 : 0;
}
t_atom_long jcolumn_getnumeric(t_jcolumn *col) { return col ? col->numeric : 0; }
void jcolumn_setcasesensitive(t_jcolumn *col, t_atom_long way) {
    if (col) col->casesensitive = way ? 1 : 0;
}
t_atom_long jcolumn_getcasesensitive(t_jcolumn *col) { return col ? col->casesensitive : 0; }
// A null column gives 1, the same value that jcolumn_new starts with.
t_atom_long jcolumn_getsortdirection(t_jcolumn *col) { return col ? col->sortdirection : 1; }

// Names the client's messages for edits in this column: jdataview_setcellvalue sends the first,
// jdataview_begincellchange and jdataview_endcellchange the other two. A null symbol means that
// the message is not sent.
void jcolumn_setvaluemsg(t_jcolumn *col, t_symbol *msg, t_symbol *beginmsg, t_symbol *endmsg) {
    if (!col) return;
    col->valuemsg = msg;
    col->beginchangemsg = beginmsg;
    col->endchangemsg = endmsg;
}
t_symbol *jcolumn_getvaluemsg(t_jcolumn *col) { return col ? col->valuemsg : nullptr; }
t_symbol *jcolumn_getbeginchangemsg(t_jcolumn *col) { return col ? col->beginchangemsg : nullptr; }
t_symbol *jcolumn_getendchangemsg(t_jcolumn *col) { return col ? col->endchangemsg : nullptr; }

// Sets the value message, the component and the numeric flag together. A null message sets both
// flags back to 0, including a numeric flag set earlier through jcolumn_setnumeric; the begin and
// end messages are left alone.
void jcolumn_setcheckbox(t_jcolumn *col, t_symbol *msg) {
    if (!col) return;
    col->valuemsg = msg;
    col->component = msg ? 1 : 0;
    col->numeric = msg ? 1 : 0;
}
t_atom_long jcolumn_getcomponent(t_jcolumn *col) { return col ? col->component : 0; }

// The first message asks the client to fill the menu, in jdataview_getcustomselectmenu; the second
// reports the chosen item, in jdataview_customselectmenuresult.
void jcolumn_setcustommenu(t_jcolumn *col, t_symbol *setmsg, t_symbol *resultmsg) {
    if (!col) return;
    col->custommenu_set = setmsg;
    col->custommenu_result = resultmsg;
}
t_symbol *jcolumn_getcustommenu_setmsg(t_jcolumn *col) { return col ? col->custommenu_set : nullptr; }
t_symbol *jcolumn_getcustommenu_resultmsg(t_jcolumn *col) { return col ? col->custommenu_result : nullptr; }

} // extern "C"
