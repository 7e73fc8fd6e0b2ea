// The table-view model's state, its columns, and what it asks of the views
// that show it.  A view (the table component) implements View; the model
// lists its views, calls handleNotification on each for every change and
// reads the first view's selection, order and scroll bars.  The component
// installs the maker of its views with set_view_maker at start-up.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jdataview.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct _jcolumn {
    t_object ob;
    t_symbol *name;
    t_jdataview *dataview;
    t_atom_long id;
    t_atom_long width, maxwidth, minwidth;
    t_symbol *label;
    t_symbol *customsort;
    char overridesort;
    t_symbol *custompaint;
    t_symbol *valuemsg, *beginchangemsg, *endchangemsg;
    t_symbol *rowcomponentmsg;
    t_symbol *custommenu_set, *custommenu_result;
    char sortable;
    t_atom_long initiallysorted;
    t_atom_long sortdirection;
    t_atom_long component;
    char hideable, hidden, numeric, draggable, casesensitive;
    void *reference;
    double indentspacing;
    t_symbol *insertbefore;
    t_symbol *cellcluemsg, *celltextcolormsg, *celltextstylemsg;
};

namespace zam_tableview {

class View {
public:
    virtual ~View() = default;
    // Every notification of the model, on the thread that sent it (the
    // main thread).
    virtual void handleNotification(t_jdataview *dv, t_symbol *msg, void *data) = 0;
    virtual void patchervis(t_object *patcherview) { (void)patcherview; }
    virtual void patcherinvis(t_object *patcherview) { (void)patcherview; }
    virtual t_object *patcherView() const = 0;
    // What the patcher view is handed to show for the client box: the
    // view's toolkit component (the view itself when it has none).
    virtual void *containedComponent() { return this; }
    // The model is being freed: the view must not use it again.
    virtual void modelFreed() {}
    // Queued at the tail of the main-thread queue once the view is listed.
    virtual void deferredInitHack() {}
    virtual bool getScrollValues(bool vertical, double *low, double *high, double *start, double *size) {
        (void)vertical, (void)low, (void)high, (void)start, (void)size;
        return false;
    }
    virtual void setScrollValues(bool vertical, double start, double size) { (void)vertical, (void)start, (void)size; }
    virtual void applyScrollVisible(bool vertical, bool horizontal) { (void)vertical, (void)horizontal; }
    virtual void forceCellVisible(t_jcolumn *col, void *row) { (void)col, (void)row; }
    // The selected rows in the view's order.
    virtual std::vector<void *> selectedRows() { return {}; }
    virtual t_atom_long selectedRowCount() { return 0; }
    virtual void selectAll() {}
    virtual void selectNone() {}
    // Selects that row alone.
    virtual void selectOnly(void *row) { (void)row; }
    virtual t_atom_long isCellTextSelected(char justfocused) { return (void)justfocused, 0; }
    virtual void cellCut() {}
    virtual void cellCopy() {}
    virtual void cellPaste() {}
    virtual void cellClear() {}
    // The column at n in the view's order (hidden ones counted), or null.
    virtual t_jcolumn *nthColumn(t_atom_long n) { return (void)n, nullptr; }
    // The id of the header's sort column, 0 for none.
    virtual t_atom_long sortColumnId() { return 0; }
    // Appends each column's name with its width (0 for a hidden column).
    virtual void appendColumnWidths(t_dictionary *d) { (void)d; }
};

using ViewMaker = View *(*)(t_jdataview *dv);
// The maker of the views (null: patcher views get none).  The model starts
// with the table component's maker.
void set_view_maker(ViewMaker maker);
// Forgets a view that goes without the model's patcherinvis (its patcher
// view deleted it first).
void forget_view(t_jdataview *dv, View *v);

struct NavEntry {
    char key[32];
    void *row;
};

struct ViewSlot {
    View *view;
    t_atom_long serial;
};

// The enabled states that "rowenabled" and "cellenabled" gave a row and its
// cells (by column id), kept with the row's reference so that they follow
// the row wherever a sort or a move puts it; -1: none given.  A row's state
// stands for each of its cells that has none of its own.
struct RowEnabled {
    signed char row = -1;
    std::unordered_map<t_atom_long, char> cells;
};

struct Model {
    std::vector<ViewSlot> views;
    t_atom_long nextserial = 1;
    t_object *client = nullptr;
    std::unordered_map<t_symbol *, t_jcolumn *> byname;
    std::unordered_map<t_atom_long, t_jcolumn *> byid;
    std::vector<t_jcolumn *> columns;
    t_indexmap *rows = nullptr;
    double height = 18;
    char autoheight = 1;
    t_jrgba rowcolor1 = {1, 1, 1, 1};
    t_jrgba rowcolor2 = {0.95, 0.95, 0.95, 1};
    t_jrgba selectcolor = {0, 0, 0, 0};
    t_jrgba bordercolor = {0, 0, 0, 0};
    char bordercolorset = 0;
    char canselectmultiple = 0, cancopy = 0, canpaste = 0;
    t_atom_long inset = 1;
    char autosizeright = 0, autosizebottom = 0;
    char dragenabled = 0;
    t_symbol *fontname = nullptr;
    double fontsize = 14;
    t_symbol *headercluemsg = nullptr;
    char autosizerightcolumn = 0;
    char customselectcolor = 0;
    t_qelem *redraw = nullptr;
    double headerheight = 22;
    char drawgrid = 1;
    t_atom_long rowinsettop = 0, rowinsetbottom = 0;
    t_atom_long borderthickness = 0;
    char keyfocusable = 1;
    char enabledeletekey = 0;
    char usegradient = 0;
    char inchange = 0;
    char hscroll = 1, vscroll = 1, scrollset = 0;
    char overridefocus = 0;
    char usesystemfont = 1;
    t_jcolumn *searchcolumn = nullptr;
    t_jcolumn *returnkeycolumn = nullptr;
    bool hascache = false;
    std::vector<NavEntry> navcache;
    char usecharheight = 0;
    std::unordered_map<void *, RowEnabled> enabled;
};

struct t_jdataview_object {
    t_object ob;
    Model *m;
};

inline Model *model(t_jdataview *dv) { return dv ? reinterpret_cast<t_jdataview_object *>(dv)->m : nullptr; }
inline View *first_view(t_jdataview *dv) {
    Model *m = model(dv);
    return m && !m->views.empty() ? m->views.front().view : nullptr;
}
// Notifies every view (and, after each, the objects attached to the model).
void notify(t_jdataview *dv, const char *msg, void *data);
// The columns' part of the start-up and of freeing a model.
void jcolumn_initclass();
void free_columns(t_jdataview *dv);
// Whether the enabled states given to the row (and the column's cell of
// it) leave that cell enabled; true when none were given.
bool cell_enabled(t_jdataview *dv, void *row, t_atom_long column);
// Sorting's part of freeing a model: the navigation cache.
void free_navcache(Model *m);
// A method word as the typed function that it is.
template <class F> F fn_cast(method m) { return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m)); }
// The client's method of that name when it has one (not the always-false
// answer), else null.
method client_method(t_object *client, t_symbol *s);

} // namespace zam_tableview
