// The component that shows one table-view model in one patcher view: a
// toolkit table list box whose every row and cell request becomes a query
// of the model (which asks the client), which carries out the model's
// notifications, paints rows, cells, grid and background in the model's
// colours and reports clicks, keys, selection, drags, edits and mouse-over
// clues back through the model.  Cells may hold interactive components
// (DataTableComponent.h).  Main thread only.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jdataview.h"

#include "jpatcherlib/tableview/tableview_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace zam_tablecomponent {
// A font whose size is the height of its characters rather than of the
// whole font (the toolkit's font class cannot be derived from).
juce::Font character_height_font(const juce::String &typefaceName, float size, int styleFlags);
} // namespace zam_tablecomponent

namespace zam_editor {
class ZoomController;
}
using zam_editor::ZoomController;
class DataTableComponent;
class DataViewComponent;

// The table list box with the hooks the table needs beyond the toolkit's:
// painting behind the rows, keys it does not use, ignoring all keys, the
// mouse entering, moving in and leaving each cell.
class DataTableListBox : public juce::TableListBox {
public:
    explicit DataTableListBox(DataViewComponent *owner);
    ~DataTableListBox() override;
    void paint(juce::Graphics &g) override;
    bool keyPressed(const juce::KeyPress &key) override;
    // The row component of a row when it has one.
    juce::Component *rowComponent(int row) const { return getComponentForRowNumber(row); }

private:
    struct CellTracker;
    DataViewComponent *view;
    std::unique_ptr<CellTracker> tracker;
};

// The header, reporting the mouse entering, moving over and leaving it, and
// able to sort again by an unchanged column ("force").
class DataTableHeader : public juce::TableHeaderComponent {
public:
    explicit DataTableHeader(DataViewComponent *owner) : view(owner) {}
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void setSortColumnId(int columnId, bool forwards, bool force);

private:
    DataViewComponent *view;
};

class DataViewComponent : public juce::Component,
                          public juce::TableListBoxModel,
                          public juce::ComponentListener,
                          public juce::TableHeaderComponent::Listener,
                          public zam_tableview::View {
public:
    explicit DataViewComponent(t_jdataview *model);
    ~DataViewComponent() override;

    // ---- The model's view interface. ----
    void handleNotification(t_jdataview *model, t_symbol *msg, void *data) override;
    void patchervis(t_object *patcherview) override;
    void patcherinvis(t_object *patcherview) override;
    t_object *patcherView() const override { return patcherview; }
    void *containedComponent() override { return static_cast<juce::Component *>(this); }
    void deferredInitHack() override;
    void modelFreed() override;
    bool getScrollValues(bool vertical, double *low, double *high, double *start, double *size) override;
    void setScrollValues(bool vertical, double start, double size) override;
    void applyScrollVisible(bool vertical, bool horizontal) override;
    void forceCellVisible(t_jcolumn *col, void *row) override;
    std::vector<void *> selectedRows() override;
    t_atom_long selectedRowCount() override;
    void selectAll() override;
    void selectNone() override { deselect(); }
    void selectOnly(void *row) override;
    t_atom_long isCellTextSelected(char justfocused) override;
    void cellCut() override;
    void cellCopy() override;
    void cellPaste() override;
    void cellClear() override;
    t_jcolumn *nthColumn(t_atom_long n) override;
    t_atom_long sortColumnId() override { return getSortColumn(); }
    void appendColumnWidths(t_dictionary *d) override { appendColumnInfo(d); }

    // ---- The list box's model. ----
    int getNumRows() override;
    void paintRowBackground(juce::Graphics &g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics &g, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent &e) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent &e) override;
    virtual void sortColumn(int columnId, bool forward);
    virtual void resort();
    virtual int getSortColumn();
    void sortOrderChanged(int columnId, bool forward) override;
    juce::Component *refreshComponentForCell(int row, int columnId, bool selected,
                                             juce::Component *existing) override;
    int getColumnAutoSizeWidth(int columnId) override;
    void componentMovedOrResized(juce::Component &c, bool moved, bool resized) override;
    virtual void autoSizeRightColumn();
    virtual void updateColumnVisibility();
    virtual void updateContent();
    virtual void showInvisibleColumns();
    void deleteKeyPressed(int lastRow) override;
    virtual void setNumRows(long n);
    virtual void initializeTable();
    virtual void addColumn(t_jcolumn *col);
    virtual void removeColumn(t_jcolumn *col);
    virtual void setColumnName(t_jcolumn *col, t_symbol *label);
    virtual void setColumnVisible(t_jcolumn *col, bool flag);
    virtual void setColumnDraggable(t_jcolumn *col, bool flag);
    virtual void setColumnResizable(t_jcolumn *col, bool flag);
    virtual void setColumnSortable(t_jcolumn *col, bool flag);
    virtual void setColumnHideable(t_jcolumn *col, bool flag);
    virtual t_atom_long getCellTextLength(int row, int columnId, t_atom_long *length);
    virtual t_atom_long getCellText(int row, int columnId, char *text, t_atom_long size);
    virtual t_atom_long getCellUnits(int row, int columnId, char *text, t_atom_long size);
    virtual t_atom_long getCellUnitSyms(int row, int columnId, t_atom_long *count, t_atom **atoms);
    virtual t_atom_long setCellUnits(int row, int columnId, t_symbol *units);
    virtual void getCellTextColour(int row, int columnId, t_jrgba *colour);
    virtual void getCellTextStyle(int row, int columnId, t_atom_long *style);
    virtual void getCellDescription(int row, int columnId, char *text);
    juce::String getCellTooltip(int row, int columnId) override;
    void selectedRowsChanged(int lastRow) override;
    void returnKeyPressed(int lastRow) override;
    virtual bool otherKeyPressed(const juce::KeyPress &key, int lastRow);
    virtual bool ignoreAllKeyPresses() { return ignoreKeys != 0; }
    juce::var getDragSourceDescription(const juce::SparseSet<int> &rows) override;
    virtual void setCellEnabled(int row, int columnId, bool enabled);
    void tableColumnsChanged(juce::TableHeaderComponent *header) override;
    void tableColumnsResized(juce::TableHeaderComponent *header) override;
    void tableSortOrderChanged(juce::TableHeaderComponent *header) override;
    virtual void tableHeaderMouseEnter(juce::TableHeaderComponent *header, int columnId, const juce::MouseEvent &e);
    virtual void tableHeaderMouseMove(juce::TableHeaderComponent *header, int columnId, const juce::MouseEvent &e);
    virtual void tableHeaderMouseExit(juce::TableHeaderComponent *header, int columnId, const juce::MouseEvent &e);
    virtual void mouseEnteredCell(int row, int columnId, const juce::MouseEvent *e);
    virtual void mouseExitedCell(int row, int columnId, const juce::MouseEvent *e);
    virtual void mouseMovedInCell(int row, int columnId, const juce::MouseEvent *e);
    virtual void paintBackground(juce::Graphics &g, int x, int y, int width, int height);
    virtual void updateFontPanel(bool show);

    // ---- Used by the cell components. ----
    const juce::Font &getGlobalFont() const { return *tableFont; }
    void doPaintCell(juce::Graphics &g, int row, int columnId, int width, int height);
    void customPaint(t_symbol *msg, juce::Graphics &g, int row, int columnId, int width, int height, bool selected);
    void drawCellText(juce::Graphics &g, int row, int columnId, const juce::String &text, int x, int width,
                      int height, float alpha);
    double getCellIndent(int row, int columnId);
    double getCellDoubleValue(int row, int columnId);
    t_atom_long getCellIntegerValue(int row, int columnId);
    // Reads at most capacity atoms into atoms; count receives how many were
    // read (never more than capacity, whatever the client answers).
    t_atom_long getCellValues(int row, int columnId, t_atom_long *count, t_atom *atoms, t_atom_long capacity);
    // The cell's menu: items (at most capacity) and their enabled bytes (a
    // copy; all enabled when the client gave none).
    t_atom_long getCellMenu(int row, int columnId, std::vector<t_atom> &items, std::vector<char> &enabled,
                            t_atom_long capacity);
    void *getCellIcon(int row, int columnId);
    void getCellFileTypes(int row, int columnId, t_atom_long *count, t_atom_long **types, char *alloc);
    juce::String getCellFilterVal(int row, int columnId);
    bool canEditCell(int row, int columnId);
    void setCellValues(int row, int columnId, t_atom_long count, t_atom *atoms);
    void setCellTextValue(int row, int columnId, const char *text, bool asSymbol);
    void setCellDoubleValue(int row, int columnId, double x);
    void setCellIntegerValue(int row, int columnId, t_atom_long n);
    void notifyBeginChange(int row, int columnId);
    void notifyEndChange(int row, int columnId);
    void notifyCellClicked(int row, int columnId);
    void notifyCellContextualClicked(int row, int columnId);
    void setEditCell(int row, int columnId) {
        editRow = row;
        editColumn = columnId;
    }
    void clearEditCell() { editRow = editColumn = -1; }
    int editCellRow() const { return editRow; }
    int editCellColumn() const { return editColumn; }
    juce::TextEditor *getCellTextEditor(int row, int columnId);
    bool enableCellTextMenu(bool flag);
    void editCell(int row, int columnId);
    void enableRow(int row, bool enabled);
    juce::Component *getCellComponent(int row, int columnId);
    void refreshCustomComponentsForRow(int row, bool selected);
    DataTableComponent *newCustomComponent(t_atom_long kind, t_atom_long options);
    void **getRows();
    void **getSelection();
    void deselect();
    int getColumnIdOfIndex(int index);
    t_jcolumn *columnFromId(int columnId) const;
    void *rowRef(int row) const;
    void appendColumnInfo(t_dictionary *d);
    juce::ScrollBar *getHorizScrollBar();
    juce::ScrollBar *getVertScrollBar();
    ZoomController *getZoomController();
    void grabKeyboardFocus();
    void setMenuToCleanUp(juce::PopupMenu *menu) { menuToCleanUp = menu; }
    static int determineColumnFlags(t_jcolumn *col);
    void lookAndFeelChanged() override;
    void resized() override;

    t_jdataview *getModel() const { return model; }
    DataTableListBox *getTable() const { return table.get(); }
    bool wantsFree() const { return wantfree != 0; }
    double getRowHeight() const { return rowHeight; }

private:
    void rebuildFont();
    // The kind and options of a cell's component (kind 0: none).
    void cellKind(int row, int columnId, t_atom_long *kind, t_atom_long *options);
    // Refreshes a cell's component in place; false when the cell needs
    // another one.
    bool refreshExisting(int row, int columnId, DataTableComponent *c);
    // Enables or disables a cell's component as the model keeps its row's
    // and its own states.
    void applyEnabled(DataTableComponent *c, int columnId);
    juce::TableHeaderComponent *header() const;
    void openCustomColumnMenu(int row, int columnId);

    t_jdataview *model;
    t_object *patcherview = nullptr;
    std::unique_ptr<DataTableListBox> table;
    long numRows = 0;
    std::unique_ptr<juce::Font> tableFont;
    char wantfree = 0;
    int editRow = -1, editColumn = -1;
    double rowHeight = 18;
    double fontSize = 14;
    t_symbol *fontName = nullptr;
    juce::PopupMenu *menuToCleanUp = nullptr;
    juce::Component *container = nullptr;
    int clueRow = -1, clueColumn = -1;
    juce::uint32 lastTypedTime = 0;
    juce::String typedText;
    char ignoreKeys = 0;
    char plainFont = 1;
};

namespace zam_tablecomponent {
// The maker of the model's views (installed by the model at start-up).
zam_tableview::View *make_view(t_jdataview *dv);
} // namespace zam_tablecomponent
