// The table-view component: one view of a model in one patcher view.
#include "jpatcherlib/tableview/component/DataViewComponent.h"
#include "jpatcherlib/tableview/component/DataTableComponent.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/lookandfeel/ZamLookAndFeel.h"
#include "zam/zam_jdrag.h"
#include "zam/zam_patcherview.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

juce::Colour colour_of(const t_jrgba &c) {
    auto unit = [](double v) { return static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0); };
    return juce::Colour::fromFloatRGBA(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

zam_tableview::Model *M(t_jdataview *dv) { return zam_tableview::model(dv); }

} // namespace

// ---- The list box with the table's extra hooks. ----

// Follows the mouse over the list box and all its children and reports the
// cell it enters, moves in and leaves.
struct DataTableListBox::CellTracker : public juce::MouseListener {
    explicit CellTracker(DataTableListBox *b) : box(b) {}
    // Leaves row and column either both valid or both -1, which lets track test the row alone. A
    // point above the rows, below the last row or right of the last column counts as no cell.
    void cellAt(const juce::MouseEvent &e, int &row, int &column) {
        const auto p = e.getEventRelativeTo(box).getPosition();
        row = -1;
        column = -1;
        auto &h = box->getHeader();
        // The row is worked out from the scroll position, so once the table is scrolled a point
        // over the header would otherwise match a row hidden beneath it.
        if (p.y < h.getBottom()) return;
        row = box->getRowContainingPosition(p.x, p.y);
        if (row < 0 || row >= box->getNumRows()) {
            row = -1;
            return;
        }
        // The header shifts sideways with the rows, so converting the point to the header's own
        // coordinates accounts for horizontal scrolling. An id of 0 means no column lies there.
        column = h.getColumnIdAtX(h.getLocalPoint(box, p).x);
        if (column <= 0) row = column = -1;
    }
    // Turns raw mouse events into cell events by comparing the cell under the mouse with the one
    // remembered in inRow and inColumn. Going from cell (2,1) to (3,1) first reports the exit of
    // (2,1), then the entry to (3,1); staying in (3,1) reports a move. When exiting, the new cell
    // is (-1,-1), so just the exit is sent.
    void track(const juce::MouseEvent &e, bool exiting) {
        int row = -1, column = -1;
        if (!exiting) cellAt(e, row, column);
        if (row == inRow && column == inColumn) {
            if (row >= 0) box->view->mouseMovedInCell(row, column, &e);
            return;
        }
        if (inRow >= 0) box->view->mouseExitedCell(inRow, inColumn, &e);
        // The new cell is stored before its entry is reported, so an event that arrives during
        // that call is compared with the right cell.
        inRow = row;
        inColumn = column;
        if (row >= 0) box->view->mouseEnteredCell(row, column, &e);
    }
    void mouseEnter(const juce::MouseEvent &e) override { track(e, false); }
    void mouseMove(const juce::MouseEvent &e) override { track(e, false); }
    void mouseExit(const juce::MouseEvent &e) override {
        // Leaving one child for another inside the list box is a move.
        const auto p = e.getEventRelativeTo(box).getPosition();
        track(e, !box->getLocalBounds().contains(p));
    }
    DataTableListBox *box;
    int inRow = -1, inColumn = -1;
};

DataTableListBox::DataTableListBox(DataViewComponent *owner)
    : juce::TableListBox("", owner), view(owner), tracker(std::make_unique<CellTracker>(this)) {
    setHeader(std::make_unique<DataTableHeader>(owner));
    // The second argument makes the tracker hear the children too. Without it, cells covered by
    // row or cell components would send no events here.
    addMouseListener(tracker.get(), true);
    // The area behind the rows is the view's to paint: the list box and its
    // viewport must not be opaque, or the toolkit leaves it out.
    setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
}

// The tracker is a member and is destroyed before the component base class, so it must leave the
// listener list first or the base would hold a dangling pointer.
DataTableListBox::~DataTableListBox() { removeMouseListener(tracker.get()); }

// Fills the area below the last row, which no row component covers. The origin moves to the
// viewport's corner and the scroll offsets are passed on, so the stripes line up with the rows.
// The rows are child components and are drawn afterwards, on top.
void DataTableListBox::paint(juce::Graphics &g) {
    juce::TableListBox::paint(g);
    juce::Viewport *vp = getViewport();
    if (!vp) return;
    juce::Graphics::ScopedSaveState ss(g);
    const auto area = vp->getBounds();
    g.setOrigin(area.getPosition());
    view->paintBackground(g, vp->getViewPositionX(), vp->getViewPositionY(), area.getWidth(), area.getHeight());
}

// The order matters: a key the table uses itself, such as an arrow, is taken before type-to-find
// sees it, and a view that ignores keys lets them all pass on to its parent.
bool DataTableListBox::keyPressed(const juce::KeyPress &key) {
    if (view->ignoreAllKeyPresses()) return false;
    if (juce::TableListBox::keyPressed(key)) return true;
    return view->otherKeyPressed(key, getLastRowSelected());
}

// ---- The header. ----

void DataTableHeader::mouseEnter(const juce::MouseEvent &e) {
    juce::TableHeaderComponent::mouseEnter(e);
    // Past the last column the id is 0, which columnFromId turns into a null column for the
    // model's header message.
    view->tableHeaderMouseEnter(this, getColumnIdAtX(e.x), e);
}
void DataTableHeader::mouseMove(const juce::MouseEvent &e) {
    juce::TableHeaderComponent::mouseMove(e);
    view->tableHeaderMouseMove(this, getColumnIdAtX(e.x), e);
}
void DataTableHeader::mouseExit(const juce::MouseEvent &e) {
    juce::TableHeaderComponent::mouseExit(e);
    view->tableHeaderMouseExit(this, getColumnIdAtX(e.x), e);
}

// The toolkit ignores a request that changes neither the column nor the direction. With force set,
// such a request sorts again, which is needed when the data has changed but the order asked for
// has not.
void DataTableHeader::setSortColumnId(int columnId, bool forwards, bool force) {
    if (force && getSortColumnId() == columnId && isSortedForwards() == forwards) {
        reSortTable();
        return;
    }
    juce::TableHeaderComponent::setSortColumnId(columnId, forwards);
}

// ---- Creation and the patcher view. ----

DataViewComponent::DataViewComponent(t_jdataview *m) : model(m) {
    if (auto *laf = zamlookandfeel::application()) setLookAndFeel(laf);
    t_symbol *font = preferences_getsym("system_fontname");
    fontName = font ? font : S("");
    if (zam_tableview::Model *mm = M(m)) {
        rowHeight = mm->height;
        fontSize = mm->fontsize;
    }
    rebuildFont();
}

// Takes the view apart from the outside in: first the patcher view's container and any open menu,
// then the model's record of this view, then the table and the remaining children.
DataViewComponent::~DataViewComponent() {
    patcherinvis(nullptr);
    // A view deleted by its patcher view before the model let it go.
    zam_tableview::forget_view(model, this);
    if (table) table->getHeader().removeListener(this);
    // The table is also a child component, so it must go before deleteAllChildren. Otherwise that
    // call would delete it and the unique_ptr would delete it a second time.
    table.reset();
    deleteAllChildren();
    setLookAndFeel(nullptr);
}

void DataViewComponent::rebuildFont() {
    // An empty or missing name falls back to the toolkit's default sans serif typeface.
    juce::String name = fontName && *fontName->s_name ? juce::String::fromUTF8(fontName->s_name)
                                                       : juce::Font::getDefaultSansSerifFontName();
    // A family the system lacks gives way as it does for every other font
    // of the program: the toolkit would draw it with a stand-in whose
    // metrics have no descent, and the text would sit too low in the row.
    if (t_jfont *resolved = jfont_create(name.toRawUTF8(), 0, 0, fontSize)) {
        if (const juce::Font *f = jfont_get_juce_font(resolved)) name = f->getTypefaceName();
        jfont_destroy(resolved);
    }
    // A plain font takes fontSize as its whole height. The other kind takes it as the height of
    // the ascent, so the same size gives taller text there.
    if (plainFont) tableFont = std::make_unique<juce::Font>(name, static_cast<float>(fontSize), juce::Font::plain);
    else
        tableFont = std::make_unique<juce::Font>(
            zam_tablecomponent::character_height_font(name, static_cast<float>(fontSize), juce::Font::plain));
}

juce::TableHeaderComponent *DataViewComponent::header() const { return table ? &table->getHeader() : nullptr; }

// Builds the table for a patcher view from the model's current settings. No columns are added
// here: they come through handleNotification, with "update" or "columnadded". The header height
// falls back to 22 and the outline to 0 when there is no model.
void DataViewComponent::patchervis(t_object *pv) {
    patcherview = pv;
    t_symbol *font = preferences_getsym("system_fontname");
    fontName = font ? font : S("");
    rebuildFont();
    zam_tableview::Model *m = M(model);
    table = std::make_unique<DataTableListBox>(this);
    addAndMakeVisible(table.get());
    table->setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    // A click does not take the keyboard focus by itself; cellClicked grabs it when the model
    // allows just one selected row.
    table->setMouseClickGrabsKeyboardFocus(false);
    table->setRowHeight(static_cast<int>(rowHeight));
    auto &h = table->getHeader();
    if (m) h.setSize(h.getWidth(), static_cast<int>(m->headerheight));
    table->setHeaderHeight(m ? static_cast<int>(m->headerheight) : 22);
    h.addListener(this);
    const bool right = m && m->autosizerightcolumn;
    // When the right column is sized to fill the width, the horizontal scroll bar is turned off;
    // the vertical one stays available.
    table->getViewport()->setScrollBarsShown(true, !right, false, false);
    table->setOutlineThickness(m ? static_cast<int>(m->borderthickness) : 0);
    // The view may have got its size before the table existed, and resized does nothing without a
    // table, so the table's bounds are set here.
    resized();
}

// Detaches the view from the patcher view's surroundings but keeps the table. The destructor calls
// it as well, so it must bear running twice: the container and menu pointers are cleared once
// dealt with.
void DataViewComponent::patcherinvis(t_object *) {
    if (container) {
        container->removeComponentListener(this);
        container = nullptr;
    }
    if (table) table->getHeader().removeListener(this);
    if (menuToCleanUp && juce::Component::getCurrentlyModalComponent()) {
        // Ending the modal state with 0 makes the waiting showMenu call return 0, which
        // openCustomColumnMenu takes as no choice.
        if (juce::Component *c = juce::Component::getCurrentlyModalComponent()) c->exitModalState(0);
    }
    menuToCleanUp = nullptr;
}

void DataViewComponent::modelFreed() {
    // Without a model the table shows no rows, and every query answers
    // nothing.
    model = nullptr;
    // This also silences notifyEndChange, since an edit still open in a cell may finish after the
    // model has gone.
    wantfree = 1;
    if (table) {
        table->updateContent();
        table->repaint();
    }
}

// Finds the patcher's component through the patcher view and follows its size from then on.
// Without a patcher view, or if it gives no component, the view keeps its size and listens to
// nothing.
void DataViewComponent::deferredInitHack() {
    if (!patcherview) return;
    juce::Component *c = nullptr;
    if (method f = zgetfn(patcherview, S("patchercomponent"))) f(patcherview, &c);
    if (!c) return;
    container = c;
    container->addComponentListener(this);
    // The current size goes in as the starting value, and the view is resized only when the model
    // answers nonzero.
    double w = getWidth(), h = getHeight();
    if (jdataview_containersize(model, container->getWidth(), container->getHeight(), &w, &h))
        setSize(static_cast<int>(w), static_cast<int>(h));
}

void DataViewComponent::componentMovedOrResized(juce::Component &c, bool, bool wasResized) {
    if (!wasResized || &c != container) return;
    double w = getWidth(), h = getHeight();
    if (jdataview_containersize(model, c.getWidth(), c.getHeight(), &w, &h)) {
        setSize(static_cast<int>(w), static_cast<int>(h));
        // setSize has already run resized, so the table has its new bounds by the time the right
        // column measures the space left.
        autoSizeRightColumn();
    }
}

void DataViewComponent::resized() {
    if (!table) return;
    zam_tableview::Model *m = M(model);
    const int inset = m ? static_cast<int>(m->inset) : 0;
    // The inset is taken off each side: a view of 200 by 100 with an inset of 3 gives a table of
    // 194 by 94 at (3, 3).
    table->setBounds(getLocalBounds().reduced(inset));
}

void DataViewComponent::lookAndFeelChanged() {
    zam_tableview::Model *m = M(model);
    // A model with its own font keeps it; only one that follows the system font reads the
    // preference again.
    if (m && m->usesystemfont) {
        t_symbol *font = preferences_getsym("system_fontname");
        fontName = font ? font : S("");
        rebuildFont();
    }
}

// ---- Rows and cells. ----

void *DataViewComponent::rowRef(int row) const { return row >= 0 ? jdataview_id2row(model, row) : nullptr; }

// The header uses 0 for no column, so ids of 0 or less give null. Callers rely on that null to
// skip clicks and queries outside the columns.
t_jcolumn *DataViewComponent::columnFromId(int columnId) const {
    return columnId > 0 ? jdataview_id2column(model, columnId) : nullptr;
}

// The toolkit counts rows in an int, so the count is capped at 1073741824 before the cast;
// 5000000000 rows would otherwise not fit.
int DataViewComponent::getNumRows() { return static_cast<int>(std::min<t_atom_long>(jdataview_getnumrows(model), 1 << 30)); }

// paintBackground works from this stored count, while the list box asks getNumRows. The two must
// agree for the empty stripes to begin right under the last row.
void DataViewComponent::setNumRows(long n) {
    numRows = n;
    updateContent();
}

void DataViewComponent::updateContent() {
    if (!table) return;
    // The right column's width is settled before the table refreshes its rows, so the cells are
    // laid out for the final width.
    autoSizeRightColumn();
    table->updateContent();
}

// Picks one of four fills, in this order: the selection colour, a colour per cell from the client,
// a gradient, or a single row colour. The selection returns early, so it also skips the white
// inset lines at the end.
void DataViewComponent::paintRowBackground(juce::Graphics &g, int row, int width, int height, bool selected) {
    zam_tableview::Model *m = M(model);
    if (!m) return;
    void *ref = rowRef(row);
    const int top = static_cast<int>(m->rowinsettop), bottom = static_cast<int>(m->rowinsetbottom);
    // With customselectcolor set, a selected row gets no band here and is coloured like any other
    // row.
    if (selected && !m->customselectcolor) {
        const juce::Colour sel = colour_of(m->selectcolor);
        // The selection band keeps clear of the row insets: in a row 20 high with insets of 2 and
        // 2 it runs from 2 to 18.
        const float y0 = static_cast<float>(top), y1 = static_cast<float>(height - bottom);
        if (m->usegradient)
            g.setGradientFill(juce::ColourGradient(sel.brighter(0.5f), 0, y0, sel, 0, y1, false));
        else
            g.setColour(sel);
        g.fillRect(0.0f, y0, static_cast<float>(width), y1 - y0);
        return;
    }
    const bool odd = (row & 1) != 0;
    bool percell = false;
    int right = 0;
    // Asking for a colour per cell is done only when the client has the method for it.
    if (zam_tableview::client_method(m->client, S("getcellcolor")) && table) {
        percell = true;
        auto &h = table->getHeader();
        const int n = h.getNumColumns(true);
        for (int i = 0; i < n; i++) {
            t_jcolumn *col = columnFromId(h.getColumnIdOfIndex(i, true));
            const auto r = h.getColumnPosition(i);
            t_jrgba c = m->rowcolor1;
            if (col) jdataview_getcellcolor(model, col->name, ref, odd, &c);
            g.setColour(colour_of(c));
            g.fillRect(r.getX(), 0, r.getWidth(), height);
            right = std::max(right, r.getRight());
        }
        // The columns may end before the row does. With columns up to 180 in a row 250 wide, the
        // last 70 pixels take the row colour instead of staying unpainted.
        if (right < width) {
            t_jrgba c;
            jdataview_getrowcolor(model, ref, odd, &c);
            g.setColour(colour_of(c));
            g.fillRect(right, 0, width - right, height);
        }
    } else if (m->usegradient) {
        g.setGradientFill(juce::ColourGradient(colour_of(m->rowcolor1), 0, 0, colour_of(m->rowcolor2), 0,
                                               static_cast<float>(height), false));
        g.fillRect(0, 0, width, height);
    } else {
        t_jrgba c;
        jdataview_getrowcolor(model, ref, odd, &c);
        g.setColour(colour_of(c));
        g.fillRect(0, 0, width, height);
    }
    (void)percell;
    // Each nonzero inset is marked by a single white line at that edge of the row, however large
    // the inset is.
    g.setColour(juce::Colours::white);
    if (top > 0) g.fillRect(0, 0, width, 1);
    if (bottom > 0) g.fillRect(0, height - 1, width, 1);
}

void DataViewComponent::drawCellText(juce::Graphics &g, int row, int columnId, const juce::String &text, int x,
                                     int width, int height, float alpha) {
    // Opaque black is the starting value, so it is what gets used if the query leaves the colour
    // alone.
    t_jrgba colour = {0, 0, 0, 1};
    getCellTextColour(row, columnId, &colour);
    t_atom_long style = 0;
    getCellTextStyle(row, columnId, &style);
    juce::Font f = *tableFont;
    // The client's style is masked so that only the bold, italic and underline bits reach the
    // font.
    f.setStyleFlags(static_cast<int>(style) & (juce::Font::bold | juce::Font::italic | juce::Font::underlined));
    g.setFont(f);
    g.setColour(colour_of(colour).withMultipliedAlpha(alpha));
    // A font taller than the row (its ascent is the size asked, the descent
    // comes on top) would lose the bottom of descenders and underscores when
    // centred: its bottom stays at the row's bottom and the empty space above
    // the capitals is what goes.
    const float fontHeight = f.getHeight();
    // In a row 16 high, a font 20 high starts at -4 and ends exactly at 16, while a font 12 high
    // starts at 2 and is centred.
    const float top = fontHeight > static_cast<float>(height) ? static_cast<float>(height) - fontHeight
                                                              : (static_cast<float>(height) - fontHeight) * 0.5f;
    g.drawText(text, juce::Rectangle<float>(static_cast<float>(x), top, static_cast<float>(std::max(0, width)), fontHeight),
               juce::Justification::centredLeft, true);
}

// Paints the content of a cell that is drawn, not held by a component. A custompaint message
// replaces the text entirely, and a failed text query leaves the cell blank; the grid line is
// drawn in either case.
void DataViewComponent::paintCell(juce::Graphics &g, int row, int columnId, int width, int height, bool selected) {
    t_jcolumn *col = columnFromId(columnId);
    zam_tableview::Model *m = M(model);
    if (!col || !m) return;
    if (col->custompaint) {
        customPaint(col->custompaint, g, row, columnId, width, height, selected);
    } else {
        char text[2048];
        if (getCellText(row, columnId, text, sizeof text) == 0) {
            const int indent = static_cast<int>(getCellIndent(row, columnId));
            // The text starts 4 pixels past the indent and runs to the right edge: an indent of 10
            // in a cell 100 wide puts it at 14 with a width of 86.
            drawCellText(g, row, columnId, juce::String::fromUTF8(text), indent + 4, width - 4 - indent, height, 1.0f);
        }
    }
    if (m->drawgrid) {
        g.setColour(juce::Colours::black.withAlpha(0.2f));
        // The line takes the last pixel inside the cell, the same place paintBackground uses below
        // the rows, so the two join into one line.
        g.fillRect(width - 1, 0, 1, height);
    }
}

void DataViewComponent::doPaintCell(juce::Graphics &g, int row, int columnId, int width, int height) {
    paintCell(g, row, columnId, width, height, table && table->isRowSelected(row));
}

// Lets the client draw a cell through a temporary jgraphics wrapped around the toolkit's context.
// It carries the zoom transform, or the identity when there is no zoom controller.
void DataViewComponent::customPaint(t_symbol *msg, juce::Graphics &g, int row, int columnId, int width, int height,
                                    bool selected) {
    t_jcolumn *col = columnFromId(columnId);
    if (!col || !msg) return;
    ZoomController *zc = getZoomController();
    const juce::AffineTransform tr = zc ? zc->getTransformForPaint() : juce::AffineTransform();
    t_jgraphics *jg = jgraphics_create_internal(g, tr, width, height);
    if (!jg) return;
    // The patcher view points at the temporary context only while the client draws. It is reset to
    // null before the context is destroyed, so it never keeps a pointer to a dead one.
    if (patcherview) patcherview_set_jgraphics(patcherview, jg);
    jdataview_getcustompaint(model, patcherview, col->name, rowRef(row), width, height, selected ? 1 : 0);
    if (patcherview) patcherview_set_jgraphics(patcherview, nullptr);
    jgraphics_destroy(jg);
}

// Continues the row stripes below the last row, down to the bottom of the visible area. The x and
// y arguments are the scroll offsets, and all drawing is relative to the viewport's corner.
void DataViewComponent::paintBackground(juce::Graphics &g, int x, int y, int width, int height) {
    zam_tableview::Model *m = M(model);
    if (!m || rowHeight <= 0) return;
    juce::Graphics::ScopedSaveState ss(g);
    g.reduceClipRegion(0, 0, width, height);
    const int rh = static_cast<int>(rowHeight);
    // The first stripe starts where the rows end on screen: 3 rows of 20 scrolled down by 10 give
    // 50. The index k goes on from the row count, so the colours keep alternating.
    int top = static_cast<int>(numRows) * rh - y;
    long k = numRows;
    // Skip the stripes above the visible area.
    if (top < -rh) {
        // Whole stripes are skipped and k moves with them, which keeps the colours in step. With a
        // height of 20 and a top of -65, 3 stripes are skipped and drawing starts at -5.
        const long skip = (-top) / rh;
        top += static_cast<int>(skip) * rh;
        k += skip;
    }
    const int first = top;
    for (; top < height; top += rh, k++) {
        if (m->usegradient)
            g.setGradientFill(juce::ColourGradient(colour_of(m->rowcolor1), 0, static_cast<float>(top),
                                                   colour_of(m->rowcolor2), 0, static_cast<float>(top + rh), false));
        else
            g.setColour(colour_of((k & 1) ? m->rowcolor2 : m->rowcolor1));
        g.fillRect(0, top, width, rh);
    }
    if (!m->drawgrid || !table) return;
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    auto &h = table->getHeader();
    const int n = h.getNumColumns(true);
    for (int i = 0; i < n; i++) {
        // Column positions belong to the scrolled content, so the offset is subtracted: a column
        // ending at 100 with x at 30 has its line at 69.
        const int edge = h.getColumnPosition(i).getRight() - 1 - x;
        // The line starts at the first stripe because the rows above draw their own grid in
        // paintCell.
        if (edge >= 0 && edge < width) g.fillRect(edge, std::max(0, first), 1, height - std::max(0, first));
    }
}

// ---- Notifications. ----

void DataViewComponent::handleNotification(t_jdataview *, t_symbol *msg, void *data) {
    zam_tableview::Model *m = M(model);
    if (!m || !msg) return;
    // The message decides what data points to: a column, a cell description or, for "showrow", a
    // row reference. Both casts are made in advance, but a branch may use only the one that fits
    // its message.
    auto *col = static_cast<t_jcolumn *>(data);
    auto *desc = static_cast<t_celldesc *>(data);
    const std::string n = msg->s_name;
    bool update = false, repaintAll = false;
    auto &is = n;
    if (is == "update") {
        initializeTable();
        update = true;
    } else if (is == "insetchanged") {
        resized();
        update = true;
    } else if (is == "numrowschanged" || is == "cellschanged" || is == "rowcolorchanged") {
        update = repaintAll = true;
    } else if (is == "columnadded" || is == "columnadded_hidden") {
        addColumn(col);
        update = true;
    } else if (is == "columndeleted") {
        removeColumn(col);
        update = true;
    } else if (is == "columnnamechanged") {
        if (col) setColumnName(col, col->label);
        update = true;
    } else if (is == "rowheightchanged") {
        rowHeight = m->height;
        if (table) table->setRowHeight(std::max(1, static_cast<int>(rowHeight)));
        update = true;
    } else if (is == "columnwidthchanged") {
        if (col && header() && header()->getIndexOfColumnId(static_cast<int>(col->id), false) >= 0) {
            header()->setColumnWidth(static_cast<int>(col->id), static_cast<int>(col->width));
            // Changing a width in the header is followed by a fresh layout of the table, so the
            // rows and scroll bars take the new total width.
            table->resized();
        }
        update = true;
    } else if (is == "columnminmaxchanged") {
        // The header keeps its limits with the column: re-add it with the new ones.
        if (col) setColumnResizable(col, col->minwidth < col->maxwidth);
    } else if (is == "hideablechanged") {
        if (col) setColumnHideable(col, col->hideable != 0);
    } else if (is == "visibilitychanged") {
        if (col) setColumnVisible(col, !col->hidden);
        update = true;
    } else if (is == "sortablechanged") {
        if (col) setColumnSortable(col, col->sortable != 0);
    } else if (is == "draggablechanged") {
        if (col) setColumnDraggable(col, col->draggable != 0);
    } else if (is == "fontnamechanged") {
        fontName = m->fontname ? m->fontname : S("");
        rebuildFont();
        update = true;
    } else if (is == "fontsizechanged") {
        fontSize = m->fontsize;
        rebuildFont();
        update = true;
    } else if (is == "canselectchanged") {
        if (table) table->setMultipleSelectionEnabled(m->canselectmultiple != 0);
    } else if (is == "showrow") {
        // Here data is the row reference itself, which must be turned into an index; -1 means
        // there is nothing to show.
        const t_atom_long r = data ? jdataview_row2id(model, data) : -1;
        if (table && r >= 0) table->scrollToEnsureRowIsOnscreen(static_cast<int>(r));
    } else if (is == "selectcell") {
        // The row is scrolled into view and the other rows are deselected.
        if (table && desc && desc->row >= 0) table->selectRow(static_cast<int>(desc->row), false, true);
    } else if (is == "1cellchanged") {
        if (table && desc && desc->row >= 0 && desc->column > 0) {
            const int r = static_cast<int>(desc->row), c = static_cast<int>(desc->column);
            if (auto *existing = dynamic_cast<DataTableComponent *>(getCellComponent(r, c)))
                if (!refreshExisting(r, c, existing)) table->updateContent();
            table->repaint(table->getCellPosition(c, r, true));
        }
    } else if (is == "rowchanged") {
        if (table && desc && desc->row >= 0) {
            const int r = static_cast<int>(desc->row);
            // A row without a component is off screen, and needs nothing now because it is set up
            // when it scrolls into view.
            if (juce::Component *rc = table->rowComponent(r)) {
                refreshCustomComponentsForRow(r, table->isRowSelected(r));
                rc->repaint();
            }
        }
    } else if (is == "sortcolumn") {
        if (col) sortColumn(static_cast<int>(col->id), col->sortdirection == 1);
        update = true;
    } else if (is == "resort") {
        resort();
        update = true;
    } else if (is == "rowenabled") {
        if (desc) enableRow(static_cast<int>(desc->row), desc->value != 0);
    } else if (is == "cellenabled") {
        if (desc) setCellEnabled(static_cast<int>(desc->row), static_cast<int>(desc->column), desc->value != 0);
        update = repaintAll = true;
    } else if (is == "editcell") {
        if (desc) editCell(static_cast<int>(desc->row), static_cast<int>(desc->column));
    } else if (is == "keyfocuschanged") {
        if (table) table->setWantsKeyboardFocus(m->keyfocusable != 0);
        ignoreKeys = m->keyfocusable ? 0 : 1;
    } else if (is == "borderchanged") {
        if (table) {
            table->setOutlineThickness(static_cast<int>(m->borderthickness));
            if (m->bordercolorset) table->setColour(juce::ListBox::outlineColourId, colour_of(m->bordercolor));
        }
    } else if (is == "wantfree") {
        wantfree = 1;
    } else if (is == "showallcolumns") {
        showInvisibleColumns();
    } else if (is == "usecharheight") {
        plainFont = 0;
    } else {
        object_post(nullptr, "DataViewComponent::handleNotification: unknown notification [%s]", msg->s_name);
    }
    if (update) updateContent();
    if (repaintAll && table) table->repaint();
}

// ---- Columns. ----

int DataViewComponent::determineColumnFlags(t_jcolumn *col) {
    int f = 0;
    if (!col->hidden) f |= juce::TableHeaderComponent::visible;
    if (col->minwidth < col->maxwidth) f |= juce::TableHeaderComponent::resizable;
    if (col->draggable) f |= juce::TableHeaderComponent::draggable;
    if (col->hideable) f |= juce::TableHeaderComponent::appearsOnColumnMenu;
    if (col->sortable) f |= juce::TableHeaderComponent::sortable;
    if (col->initiallysorted && col->sortable) f |= juce::TableHeaderComponent::sortedForwards;
    return f;
}

// May run again on any "update" message: addColumn skips ids already in the header, so just the
// missing columns are added.
void DataViewComponent::initializeTable() {
    if (!table) return;
    const t_atom_long n = jdataview_getnumcolumns(model);
    std::vector<t_jcolumn *> cols;
    // The model's order is the first view's: read it before adding changes it.
    for (t_atom_long i = 0; i < n; i++)
        if (t_jcolumn *c = jdataview_getnthcolumn(model, i)) cols.push_back(c);
    for (t_jcolumn *c : cols) addColumn(c);
}

void DataViewComponent::addColumn(t_jcolumn *col) {
    auto *h = header();
    if (!h || !col || col->id <= 0 || h->getIndexOfColumnId(static_cast<int>(col->id), false) >= 0) return;
    // An index of -1 appends the column. It stays -1 when no column is named to insert before, or
    // when that column is not in this header.
    int at = -1;
    if (col->insertbefore && *col->insertbefore->s_name) {
        t_jcolumn *before = jdataview_getnamedcolumn(model, col->insertbefore);
        if (before) at = h->getIndexOfColumnId(static_cast<int>(before->id), false);
    }
    const int w = static_cast<int>(col->width);
    const int minw = static_cast<int>(col->minwidth), maxw = static_cast<int>(col->maxwidth);
    const bool labelled = col->label && *col->label->s_name;
    // The limits are put into the form the header accepts: a width of 0 becomes 1, a negative
    // minimum becomes 0, and a maximum of 0 becomes -1, meaning no limit. A column without a label
    // shows its name.
    h->addColumn(juce::String::fromUTF8(labelled ? col->label->s_name : col->name->s_name),
                 static_cast<int>(col->id), std::max(1, w), std::max(0, minw), maxw > 0 ? maxw : -1,
                 determineColumnFlags(col), at);
}

void DataViewComponent::removeColumn(t_jcolumn *col) {
    if (auto *h = header(); h && col) h->removeColumn(static_cast<int>(col->id));
}

void DataViewComponent::setColumnName(t_jcolumn *col, t_symbol *label) {
    if (auto *h = header(); h && col && label) h->setColumnName(static_cast<int>(col->id), juce::String::fromUTF8(label->s_name));
}

void DataViewComponent::setColumnVisible(t_jcolumn *col, bool flag) {
    if (auto *h = header(); h && col) h->setColumnVisible(static_cast<int>(col->id), flag);
}

namespace {
// The header cannot change a column's flags: the column is put back in
// its place with the flag changed, keeping its width and visibility.
void set_header_flag(juce::TableHeaderComponent *h, t_jcolumn *col, int flag, bool on) {
    if (!h || !col) return;
    const int id = static_cast<int>(col->id);
    const int index = h->getIndexOfColumnId(id, false);
    if (index < 0) return;
    int flags = 0;
    // Visibility comes from the header and not from the column, so whatever this view shows now is
    // kept.
    if (h->isColumnVisible(id)) flags |= juce::TableHeaderComponent::visible;
    if (col->minwidth < col->maxwidth) flags |= juce::TableHeaderComponent::resizable;
    if (col->draggable) flags |= juce::TableHeaderComponent::draggable;
    if (col->hideable) flags |= juce::TableHeaderComponent::appearsOnColumnMenu;
    if (col->sortable) flags |= juce::TableHeaderComponent::sortable;
    // The requested flag is applied last, so it overrides what the column's own fields say.
    flags = on ? (flags | flag) : (flags & ~flag);
    // The sort state, name and width live in the header's entry and are lost when the column is
    // removed, so they must be read first.
    const bool sorted = h->getSortColumnId() == id;
    const bool forwards = h->isSortedForwards();
    const juce::String name = h->getColumnName(id);
    const int width = h->getColumnWidth(id);
    const int maxw = static_cast<int>(col->maxwidth);
    h->removeColumn(id);
    h->addColumn(name, id, width, std::max(0, static_cast<int>(col->minwidth)), maxw > 0 ? maxw : -1, flags, index);
    // The sort is restored only if the column may still be sorted; turning sorting off leaves the
    // header with no sort column here.
    if (sorted && (flags & juce::TableHeaderComponent::sortable)) h->setSortColumnId(id, forwards);
}
} // namespace

void DataViewComponent::setColumnDraggable(t_jcolumn *col, bool flag) {
    set_header_flag(header(), col, juce::TableHeaderComponent::draggable, flag);
}
void DataViewComponent::setColumnResizable(t_jcolumn *col, bool flag) {
    set_header_flag(header(), col, juce::TableHeaderComponent::resizable, flag);
}
void DataViewComponent::setColumnSortable(t_jcolumn *col, bool flag) {
    set_header_flag(header(), col, juce::TableHeaderComponent::sortable, flag);
}
void DataViewComponent::setColumnHideable(t_jcolumn *col, bool flag) {
    set_header_flag(header(), col, juce::TableHeaderComponent::appearsOnColumnMenu, flag);
}

void DataViewComponent::showInvisibleColumns() {
    auto *h = header();
    zam_tableview::Model *m = M(model);
    if (!h || !m) return;
    for (t_jcolumn *c : m->columns)
        if (c->hidden) {
            // The model's field is cleared before the header changes, so the two agree when the
            // header's change message reaches updateColumnVisibility.
            c->hidden = 0;
            h->setColumnVisible(static_cast<int>(c->id), true);
        }
}

// Besides fitting the right column, this carries changes made in the header itself, such as hiding
// a column from its menu, back to the model.
void DataViewComponent::tableColumnsChanged(juce::TableHeaderComponent *) {
    autoSizeRightColumn();
    updateColumnVisibility();
}
void DataViewComponent::tableColumnsResized(juce::TableHeaderComponent *) { autoSizeRightColumn(); }
void DataViewComponent::tableSortOrderChanged(juce::TableHeaderComponent *) { autoSizeRightColumn(); }

void DataViewComponent::updateColumnVisibility() {
    auto *h = header();
    if (!h) return;
    const int n = h->getNumColumns(false);
    std::vector<std::pair<t_jcolumn *, bool>> seen;
    for (int i = 0; i < n; i++) {
        const int id = h->getColumnIdOfIndex(i, false);
        if (t_jcolumn *c = columnFromId(id)) seen.emplace_back(c, h->isColumnVisible(id));
    }
    // Telling the model may make every view (this one too) change its header.
    for (auto &s : seen) jcolumn_setvisible(s.first, s.second ? 1 : 0);
}

// Gives the last visible column the width the others leave. With a content width of 300, an inset
// of 3 and 180 used by the other columns, it gets 300 - 4 - 180 = 116.
void DataViewComponent::autoSizeRightColumn() {
    zam_tableview::Model *m = M(model);
    auto *h = header();
    if (!table || !m || !m->autosizerightcolumn || !h) return;
    const int n = h->getNumColumns(true);
    if (n < 1) return;
    const int last = h->getColumnIdOfIndex(n - 1, true);
    int others = 0;
    for (int i = 0; i < n - 1; i++) others += h->getColumnWidth(h->getColumnIdOfIndex(i, true));
    const int w = table->getVisibleContentWidth() - (static_cast<int>(m->inset) + 1) - others;
    t_jcolumn *col = columnFromId(last);
    if (!col || w <= 0) return;
    // A width outside the column's limits is not clamped: the column simply keeps the width it
    // has.
    if (w < col->minwidth || (col->maxwidth > 0 && w > col->maxwidth)) return;
    // Setting the width sends a resize message that calls this method again. The comparison ends
    // that cycle once the width is right.
    if (h->getColumnWidth(last) != w) h->setColumnWidth(last, w);
}

// An unknown column, or one with a width of 0, counts as 100 wide. The result follows the zoom: a
// width of 80 at a zoom of 1.5 gives 120.
int DataViewComponent::getColumnAutoSizeWidth(int columnId) {
    t_jcolumn *col = columnFromId(columnId);
    double w = col && col->width ? static_cast<double>(col->width) : 100.0;
    if (ZoomController *zc = getZoomController()) w *= zc->getZoomFactor();
    return static_cast<int>(std::lround(w));
}

// Counts visible columns only, unlike nthColumn, which counts hidden ones as well.
int DataViewComponent::getColumnIdOfIndex(int index) {
    auto *h = header();
    return h ? h->getColumnIdOfIndex(index, true) : 0;
}

// The order is this view's header order, which can differ from the model's after columns have been
// dragged.
t_jcolumn *DataViewComponent::nthColumn(t_atom_long n) {
    auto *h = header();
    if (!h || n < 0 || n >= h->getNumColumns(false)) return nullptr;
    return columnFromId(h->getColumnIdOfIndex(static_cast<int>(n), false));
}

// Stores each column's width under the column's name, in header order. A width of 0 stands for a
// hidden column.
void DataViewComponent::appendColumnInfo(t_dictionary *d) {
    auto *h = header();
    if (!h || !d) return;
    const int n = h->getNumColumns(false);
    for (int i = 0; i < n; i++) {
        const int id = h->getColumnIdOfIndex(i, false);
        t_jcolumn *c = columnFromId(id);
        if (!c) continue;
        dictionary_appendlong(d, c->name, h->isColumnVisible(id) ? h->getColumnWidth(id) : 0);
    }
}

// ---- Sorting and typing. ----

void DataViewComponent::sortColumn(int columnId, bool forward) {
    if (auto *h = dynamic_cast<DataTableHeader *>(header())) h->setSortColumnId(columnId, forward, true);
}

// Repeats the current sort with the force flag, because neither column nor direction changes. With
// no sort column there is nothing to repeat.
void DataViewComponent::resort() {
    auto *h = dynamic_cast<DataTableHeader *>(header());
    if (h && h->getSortColumnId() > 0) h->setSortColumnId(h->getSortColumnId(), h->isSortedForwards(), true);
}

int DataViewComponent::getSortColumn() {
    auto *h = header();
    return h ? h->getSortColumnId() : 0;
}

// The toolkit calls this after the header's sort column or direction is set, or after a forced
// re-sort. The model does the sorting; the view then refreshes and repaints, since the same row
// numbers now hold other data.
void DataViewComponent::sortOrderChanged(int columnId, bool forward) {
    t_jcolumn *col = columnFromId(columnId);
    if (!col) return;
    jdataview_sort(model, col->name, forward ? 1 : 0);
    updateContent();
    if (table) table->repaint();
}

// Collects typed characters into a search text for the model. Keys typed within a second of each
// other build one word, so "a" then "b" searches for "ab"; after a longer pause the text starts
// again.
bool DataViewComponent::otherKeyPressed(const juce::KeyPress &key, int) {
    const juce::uint32 now = juce::Time::getApproximateMillisecondCounter();
    if (now - lastTypedTime > 1000) {
        typedText.clear();
        // The model's own search is reset together with the typed text, so the next character
        // starts afresh on both sides.
        jdataview_keynavigate(model, "");
    }
    // The space key is swallowed and does not become part of the search text.
    if (key.getKeyCode() == juce::KeyPress::spaceKey) return true;
    const juce::juce_wchar ch = key.getTextCharacter();
    // Keys without a printable character are left to others and do not disturb the text typed so
    // far.
    if (ch < ' ') return false;
    typedText += juce::String::charToString(ch);
    lastTypedTime = now;
    jdataview_keynavigate(model, typedText.toRawUTF8());
    // The answer is false even after a search, so the key still travels on to the parent
    // components.
    return false;
}

// ---- Mouse. ----

void DataViewComponent::openCustomColumnMenu(int row, int columnId) {
    t_jcolumn *col = columnFromId(columnId);
    if (!col || !col->custommenu_set) return;
    t_atom_long count = 0;
    t_atom *items = nullptr;
    char *enabled = nullptr;
    // The row reference is taken before the menu opens, so the choice goes to that row even if it
    // changes place while the menu is up.
    void *ref = rowRef(row);
    jdataview_getcustomselectmenu(model, col->name, ref, &count, &items, &enabled);
    juce::PopupMenu menu;
    for (t_atom_long i = 0; items && i < count; i++) {
        char *text = nullptr;
        t_atom_long size = 0;
        // With no buffer passed in, atom_gettext allocates the text, so it is copied into a string
        // and freed for every item.
        atom_gettext(1, items + i, &size, &text, 0);
        const juce::String s = text ? juce::String::fromUTF8(text) : juce::String();
        if (text) sysmem_freeptr(text);
        if (s == "-") menu.addSeparator();
        else menu.addItem(static_cast<int>(i + 1), s, enabled ? enabled[i] != 0 : true);
    }
    if (items) sysmem_freeptr(items);
    if (enabled) sysmem_freeptr(enabled);
    if (auto *laf = zamlookandfeel::application()) menu.setLookAndFeel(laf);
    // showMenu blocks until the menu closes. Registering the menu lets patcherinvis close it if
    // the view disappears meanwhile.
    setMenuToCleanUp(&menu);
    const int chosen = menu.showMenu(juce::PopupMenu::Options().withMousePosition());
    setMenuToCleanUp(nullptr);
    if (chosen > 0) jdataview_customselectmenuresult(model, col->name, ref, chosen);
}

void DataViewComponent::cellClicked(int row, int columnId, const juce::MouseEvent &) {
    t_jcolumn *col = columnFromId(columnId);
    zam_tableview::Model *m = M(model);
    if (!col || !m || !table) return;
    if (col->custommenu_set) openCustomColumnMenu(row, columnId);
    // With single selection the row is selected here, without scrolling, and the focus is taken.
    // With multiple selection the list box's own handling of the click stands.
    if (!m->canselectmultiple) {
        table->selectRow(row, true, true);
        table->grabKeyboardFocus();
    }
    jdataview_selected(model, col->name, rowRef(row));
}

void DataViewComponent::cellDoubleClicked(int row, int columnId, const juce::MouseEvent &) {
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_doubleclick(model, col->name, rowRef(row));
}

void DataViewComponent::selectedRowsChanged(int lastRow) {
    // A negative row means nothing is selected any more, and this is not reported to the model.
    if (lastRow >= 0) jdataview_selectedrow(model, rowRef(lastRow));
}

void DataViewComponent::mouseEnteredCell(int row, int columnId, const juce::MouseEvent *) {
    t_jcolumn *col = columnFromId(columnId);
    if (!col) return;
    jdataview_cellenter(model, col->name, rowRef(row));
    // The cell last reported is remembered so that mouseMovedInCell sends an entry only when the
    // cell differs. After an exit both values are -1, so the next move counts as an entry.
    clueRow = row;
    clueColumn = columnId;
}

void DataViewComponent::mouseMovedInCell(int row, int columnId, const juce::MouseEvent *e) {
    if (row != clueRow || columnId != clueColumn) mouseEnteredCell(row, columnId, e);
}

void DataViewComponent::mouseExitedCell(int, int, const juce::MouseEvent *) {
    jdataview_cellexit(model);
    clueRow = clueColumn = -1;
}

void DataViewComponent::tableHeaderMouseEnter(juce::TableHeaderComponent *, int columnId, const juce::MouseEvent &) {
    // The last argument tells the model the kind of event: 0 for entering, 1 for moving and 2 for
    // leaving.
    jdataview_columnheadermouse(model, columnFromId(columnId), 0);
}
void DataViewComponent::tableHeaderMouseMove(juce::TableHeaderComponent *, int columnId, const juce::MouseEvent &) {
    jdataview_columnheadermouse(model, columnFromId(columnId), 1);
}
void DataViewComponent::tableHeaderMouseExit(juce::TableHeaderComponent *, int columnId, const juce::MouseEvent &) {
    jdataview_columnheadermouse(model, columnFromId(columnId), 2);
}

juce::String DataViewComponent::getCellTooltip(int row, int columnId) {
    t_jcolumn *col = columnFromId(columnId);
    if (!col || !table) return {};
    // The model receives the cell's rectangle relative to the table, not to the screen. A nonzero
    // answer means no tooltip.
    const auto r = table->getCellPosition(columnId, row, true);
    t_rect rect = {static_cast<double>(r.getX()), static_cast<double>(r.getY()), static_cast<double>(r.getWidth()),
                   static_cast<double>(r.getHeight())};
    char text[2048];
    if (jdataview_getcelltooltip(model, col->name, rowRef(row), &rect, text, sizeof text) != 0) return {};
    return juce::String::fromUTF8(text);
}

// Only the first selected row is dragged, even if several are selected. An empty result tells the
// toolkit not to start a drag.
juce::var DataViewComponent::getDragSourceDescription(const juce::SparseSet<int> &rows) {
    zam_tableview::Model *m = M(model);
    if (!m || !m->dragenabled || rows.isEmpty()) return {};
    t_object *o = jdataview_getrowobject(model, rowRef(rows[0]));
    if (!o) return {};
    // The candrag method is optional: an object without it can be dragged, and one that has it
    // refuses by answering 0.
    if (zgetfn(o, S("candrag")) && !object_method(o, S("candrag"))) return {};
    static t_object *s_drag = nullptr;
    // One drag at a time: the previous one is over when the next begins.
    if (s_drag) jdrag_free(s_drag);
    s_drag = jdrag_new();
    if (!s_drag) return {};
    jdrag_addsource(s_drag, o, nullptr);
    const char *text = jdrag_tostring(s_drag);
    return text ? juce::var(juce::String::fromUTF8(text)) : juce::var();
}

// ---- Keys. ----

void DataViewComponent::returnKeyPressed(int lastRow) {
    if (!table || !table->isRowSelected(lastRow)) return;
    zam_tableview::Model *m = M(model);
    if (m && m->returnkeycolumn) {
        if (auto *c = dynamic_cast<DataTableComponent *>(getCellComponent(lastRow, static_cast<int>(m->returnkeycolumn->id))))
            c->returnKeyPressed();
        return;
    }
    auto &h = table->getHeader();
    const int n = h.getNumColumns(true);
    for (int i = 0; i < n; i++)
        if (auto *c = dynamic_cast<DataTableComponent *>(getCellComponent(lastRow, h.getColumnIdOfIndex(i, true))))
            if (c->returnKeyPressed()) break;
}

void DataViewComponent::deleteKeyPressed(int) {
    zam_tableview::Model *m = M(model);
    if (m && m->enabledeletekey) jdataview_deleteselectedrows(model);
}

void DataViewComponent::grabKeyboardFocus() {
    zam_tableview::Model *m = M(model);
    if (!table || (m && m->overridefocus)) juce::Component::grabKeyboardFocus();
    else table->grabKeyboardFocus();
}

// ---- Scrolling. ----

juce::ScrollBar *DataViewComponent::getHorizScrollBar() { return table ? &table->getHorizontalScrollBar() : nullptr; }
juce::ScrollBar *DataViewComponent::getVertScrollBar() { return table ? &table->getVerticalScrollBar() : nullptr; }

bool DataViewComponent::getScrollValues(bool vertical, double *low, double *high, double *start, double *size) {
    juce::ScrollBar *b = vertical ? getVertScrollBar() : getHorizScrollBar();
    if (!b) return false;
    const auto total = b->getRangeLimit(), cur = b->getCurrentRange();
    if (low) *low = total.getStart();
    if (high) *high = total.getEnd();
    if (start) *start = cur.getStart();
    if (size) *size = cur.getLength();
    return true;
}

void DataViewComponent::setScrollValues(bool vertical, double start, double size) {
    // The synchronous notification moves the content before this returns, so values read straight
    // afterwards are current.
    if (juce::ScrollBar *b = vertical ? getVertScrollBar() : getHorizScrollBar())
        b->setCurrentRange(start, size, juce::sendNotificationSync);
}

void DataViewComponent::applyScrollVisible(bool vertical, bool horizontal) {
    if (table) table->getViewport()->setScrollBarsShown(vertical, horizontal, false, false);
}

// A row the model cannot find skips the vertical scroll, but the column is still brought into
// view.
void DataViewComponent::forceCellVisible(t_jcolumn *col, void *row) {
    if (!table) return;
    const t_atom_long r = jdataview_row2id(model, row);
    if (r >= 0) table->scrollToEnsureRowIsOnscreen(static_cast<int>(r));
    if (col) table->scrollToEnsureColumnIsOnscreen(static_cast<int>(col->id));
}

// Asks the patcher view's component first, then looks up through the parents. Null means no zoom:
// customPaint then uses no transform and widths stay unscaled.
ZoomController *DataViewComponent::getZoomController() {
    if (!patcherview) return nullptr;
    juce::Component *c = nullptr;
    if (zgetfn(patcherview, S("getcomponent"))) object_method(patcherview, S("getcomponent"), &c);
    if (auto *z = dynamic_cast<zam_editor::ZoomableComponent *>(c)) return z->getZoomController();
    // A framed view answers its frame: the box component that hosts this
    // view is zoomed by the same controller.
    if (auto *z = findParentComponentOfClass<zam_editor::ZoomableComponent>()) return z->getZoomController();
    return nullptr;
}

// ---- Selection. ----

std::vector<void *> DataViewComponent::selectedRows() {
    std::vector<void *> out;
    if (!table) return out;
    const auto sel = table->getSelectedRows();
    for (int i = 0; i < sel.size(); i++)
        if (void *r = rowRef(sel[i])) out.push_back(r);
    return out;
}

t_atom_long DataViewComponent::selectedRowCount() { return table ? table->getNumSelectedRows() : 0; }

void DataViewComponent::selectAll() {
    // The range includes both ends, so an empty table must be left out: it would ask for rows 0 to
    // -1.
    if (table && getNumRows() > 0) table->selectRangeOfRows(0, getNumRows() - 1);
}

void DataViewComponent::deselect() {
    if (table) table->deselectAllRows();
}

void DataViewComponent::selectOnly(void *row) {
    const t_atom_long r = jdataview_row2id(model, row);
    if (table && r >= 0) table->selectRow(static_cast<int>(r), false, true);
}

namespace {
// Copies the rows into memory from sysmem_newptr, which then belongs to the caller. Two rows give
// three pointers, the last one null. No rows, or a failed allocation, give a null pointer and not
// an empty list.
void **null_terminated(const std::vector<void *> &rows) {
    if (rows.empty()) return nullptr;
    auto **out = static_cast<void **>(sysmem_newptr(static_cast<t_ptr_size>((rows.size() + 1) * sizeof(void *))));
    if (!out) return nullptr;
    std::copy(rows.begin(), rows.end(), out);
    out[rows.size()] = nullptr;
    return out;
}
} // namespace

void **DataViewComponent::getSelection() { return null_terminated(selectedRows()); }

void **DataViewComponent::getRows() {
    std::vector<void *> all;
    const int n = getNumRows();
    for (int i = 0; i < n; i++)
        if (void *r = rowRef(i)) all.push_back(r);
    return null_terminated(all);
}

// ---- Cell queries. ----

t_atom_long DataViewComponent::getCellTextLength(int row, int columnId, t_atom_long *length) {
    t_jcolumn *col = columnFromId(columnId);
    if (length) *length = 0;
    return col ? jdataview_getcelltextlength(model, col->name, rowRef(row), length) : -1;
}
t_atom_long DataViewComponent::getCellText(int row, int columnId, char *text, t_atom_long size) {
    t_jcolumn *col = columnFromId(columnId);
    // The buffer is emptied first, so an unknown column leaves an empty string along with the -1.
    if (text && size > 0) text[0] = 0;
    return col ? jdataview_getcelltext(model, col->name, rowRef(row), text, size) : -1;
}
t_atom_long DataViewComponent::getCellUnits(int row, int columnId, char *text, t_atom_long size) {
    t_jcolumn *col = columnFromId(columnId);
    if (text && size > 0) text[0] = 0;
    return col ? jdataview_getcellunits(model, col->name, rowRef(row), text, size) : -1;
}
t_atom_long DataViewComponent::getCellUnitSyms(int row, int columnId, t_atom_long *count, t_atom **atoms) {
    t_jcolumn *col = columnFromId(columnId);
    if (count) *count = 0;
    if (atoms) *atoms = nullptr;
    return col ? jdataview_getcellunitsyms(model, col->name, rowRef(row), count, atoms) : -1;
}
t_atom_long DataViewComponent::setCellUnits(int row, int columnId, t_symbol *units) {
    t_jcolumn *col = columnFromId(columnId);
    return col ? jdataview_setcellunits(model, col->name, rowRef(row), units) : -1;
}
void DataViewComponent::getCellTextColour(int row, int columnId, t_jrgba *colour) {
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_getcelltextcolor(model, col->name, rowRef(row), colour);
}
void DataViewComponent::getCellTextStyle(int row, int columnId, t_atom_long *style) {
    t_atom_long align = 0;
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_getcelltextstyle(model, col->name, rowRef(row), style, &align);
}
void DataViewComponent::getCellDescription(int row, int columnId, char *text) {
    if (text) text[0] = 0;
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_getcelldescription(model, col->name, rowRef(row), text);
}

double DataViewComponent::getCellIndent(int row, int columnId) {
    t_jcolumn *col = columnFromId(columnId);
    return col ? jdataview_getcellindent(model, col->name, rowRef(row)) : 0;
}

// On entry to the model count holds the room in atoms, and on return the number filled. If the
// client claims 20 atoms for a room of 16, the caller sees 16. A nonzero result gives a count of
// 0.
t_atom_long DataViewComponent::getCellValues(int row, int columnId, t_atom_long *count, t_atom *atoms,
                                             t_atom_long capacity) {
    t_jcolumn *col = columnFromId(columnId);
    if (count) *count = 0;
    if (!col || !count || !atoms || capacity <= 0) return -1;
    *count = capacity;
    // A client that leaves the value unwritten (a cell it shows nothing
    // in) leaves atoms of no value, never what the caller's buffer held.
    std::fill(atoms, atoms + capacity, t_atom{});
    const t_atom_long r = jdataview_getcellvalue(model, col->name, rowRef(row), count, atoms);
    // A client that answers more atoms than there was room for has only the
    // room's worth read back.
    *count = std::clamp<t_atom_long>(*count, 0, capacity);
    if (r != 0) *count = 0;
    return r;
}

double DataViewComponent::getCellDoubleValue(int row, int columnId) {
    // There is room for a client that answers a list, but only the first atom is used. A failed or
    // empty answer gives 0.
    t_atom a[16];
    t_atom_long n = 0;
    if (getCellValues(row, columnId, &n, a, 16) != 0 || n < 1) return 0;
    return atom_getfloat(a);
}

t_atom_long DataViewComponent::getCellIntegerValue(int row, int columnId) {
    t_atom a[16];
    t_atom_long n = 0;
    if (getCellValues(row, columnId, &n, a, 16) != 0 || n < 1) return 0;
    return atom_getlong(a);
}

t_atom_long DataViewComponent::getCellMenu(int row, int columnId, std::vector<t_atom> &items,
                                           std::vector<char> &enabled, t_atom_long capacity) {
    items.clear();
    enabled.clear();
    t_jcolumn *col = columnFromId(columnId);
    if (!col || capacity <= 0) return -1;
    std::vector<t_atom> buf(static_cast<size_t>(capacity));
    t_atom_long count = capacity;
    char *en = nullptr;
    const t_atom_long r = jdataview_getcellmenu(model, col->name, rowRef(row), &count, buf.data(), &en);
    count = r == 0 ? std::clamp<t_atom_long>(count, 0, capacity) : 0;
    items.assign(buf.begin(), buf.begin() + count);
    // Items start out enabled, and the client's array, if it gives one, replaces those marks. That
    // array is freed here after copying, so the caller owns just the two vectors.
    enabled.assign(static_cast<size_t>(count), 1);
    if (en) {
        for (t_atom_long i = 0; i < count; i++) enabled[static_cast<size_t>(i)] = en[i];
        sysmem_freeptr(en);
    }
    return r;
}

void *DataViewComponent::getCellIcon(int row, int columnId) {
    void *icon = nullptr;
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_getcellicon(model, col->name, rowRef(row), &icon);
    return icon;
}

void DataViewComponent::getCellFileTypes(int row, int columnId, t_atom_long *count, t_atom_long **types, char *alloc) {
    // The outputs are cleared before the column is looked up, so an unknown column leaves zero
    // types and a null list.
    if (count) *count = 0;
    if (types) *types = nullptr;
    if (alloc) *alloc = 0;
    if (t_jcolumn *col = columnFromId(columnId))
        jdataview_getcellfiletypes(model, col->name, rowRef(row), count, types, alloc);
}

juce::String DataViewComponent::getCellFilterVal(int row, int columnId) {
    t_jcolumn *col = columnFromId(columnId);
    t_symbol *s = col ? jdataview_getcellfiltervalsym(model, col->name, rowRef(row)) : nullptr;
    return s ? juce::String::fromUTF8(s->s_name) : juce::String();
}

bool DataViewComponent::canEditCell(int row, int columnId) {
    t_jcolumn *col = columnFromId(columnId);
    return col && jdataview_getcelleditable(model, col->name, rowRef(row)) != 0;
}

void DataViewComponent::setCellValues(int row, int columnId, t_atom_long count, t_atom *atoms) {
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_setcellvalue(model, col->name, rowRef(row), count, atoms);
}

// As a symbol, the text "10 20" is stored as one atom. Otherwise it is parsed and becomes two
// atoms, 10 and 20. The parsed list is allocated by atom_setparse and freed once the value is set.
void DataViewComponent::setCellTextValue(int row, int columnId, const char *text, bool asSymbol) {
    if (asSymbol) {
        t_atom a;
        atom_setsym(&a, gensym(text ? text : ""));
        setCellValues(row, columnId, 1, &a);
        return;
    }
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text ? text : "");
    setCellValues(row, columnId, ac, av);
    if (av) sysmem_freeptr(av);
}

void DataViewComponent::setCellDoubleValue(int row, int columnId, double x) {
    t_atom a;
    atom_setfloat(&a, static_cast<t_atom_float>(x));
    setCellValues(row, columnId, 1, &a);
}

void DataViewComponent::setCellIntegerValue(int row, int columnId, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    setCellValues(row, columnId, 1, &a);
}

void DataViewComponent::notifyBeginChange(int row, int columnId) {
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_begincellchange(model, col->name, rowRef(row));
}

void DataViewComponent::notifyEndChange(int row, int columnId) {
    // Once the model is being freed, the end of a change is not sent, as it could come from a cell
    // that finishes editing during the teardown.
    if (wantfree) return;
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_endcellchange(model, col->name, rowRef(row));
}

void DataViewComponent::notifyCellClicked(int row, int columnId) {
    if (table && row >= 0) {
        // The selection changes before the model hears of the click, so a client that asks for the
        // selected rows in its answer finds this one.
        table->selectRow(row, false, true);
    }
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_selected(model, col->name, rowRef(row));
}

void DataViewComponent::notifyCellContextualClicked(int row, int columnId) {
    if (table && row >= 0) table->selectRow(row, false, true);
    if (t_jcolumn *col = columnFromId(columnId)) jdataview_contextualclick(model, col->name, rowRef(row));
}

// ---- Cell components. ----

juce::Component *DataViewComponent::getCellComponent(int row, int columnId) {
    if (!table) return nullptr;
    juce::Component *rc = table->rowComponent(row);
    if (!rc) return nullptr;
    for (juce::Component *k : rc->getChildren())
        if (static_cast<int>(k->getProperties().getWithDefault("_tableColumnId", 0)) == columnId &&
            dynamic_cast<DataTableComponent *>(k))
            return k;
    return nullptr;
}

void DataViewComponent::refreshCustomComponentsForRow(int row, bool selected) {
    if (!table) return;
    juce::Component *rc = table->rowComponent(row);
    if (!rc) return;
    (void)selected;
    bool remake = false;
    for (int i = rc->getNumChildComponents(); --i >= 0;) {
        auto *k = dynamic_cast<DataTableComponent *>(rc->getChildComponent(i));
        if (!k) continue;
        const int id = static_cast<int>(k->getProperties().getWithDefault("_tableColumnId", 0));
        // The components that still fit are updated in place. One that does not fit only sets the
        // mark, so the table is refreshed once at most, after the loop.
        if (!refreshExisting(row, id, k)) remake = true;
    }
    // A cell that needs a component of another kind or for another row gets
    // it from the list box, which owns the row's components.
    if (remake) table->updateContent();
}

void DataViewComponent::setCellEnabled(int row, int columnId, bool enabled) {
    // Option 0x1000 wins over the request, so a cell that has it stays disabled whatever the
    // caller asks.
    if (auto *c = dynamic_cast<DataTableComponent *>(getCellComponent(row, columnId)))
        c->setEnabled(enabled && !(c->getOptions() & 0x1000));
}

void DataViewComponent::applyEnabled(DataTableComponent *c, int columnId) {
    // The model keeps the states given to the row and its cells with the
    // row, wherever it stands now; option 0x1000 disables the cell too.
    c->setEnabled(!(c->getOptions() & 0x1000) && zam_tableview::cell_enabled(model, c->getRowRef(), columnId));
}

void DataViewComponent::enableRow(int row, bool enabled) {
    auto *h = header();
    if (!h) return;
    const int n = h->getNumColumns(true);
    // This reaches only the components that exist now. Rows that scroll into view later get their
    // state from applyEnabled.
    for (int i = 0; i < n; i++) setCellEnabled(row, h->getColumnIdOfIndex(i, true), enabled);
}

void DataViewComponent::editCell(int row, int columnId) {
    if (!table || row < 0) return;
    auto *c = dynamic_cast<DataTableComponent *>(getCellComponent(row, columnId));
    if (!c) {
        // A row off screen has no components. Scrolling to it makes them, so the lookup is
        // repeated; if the cell still has none, there is nothing to edit.
        table->scrollToEnsureRowIsOnscreen(row);
        c = dynamic_cast<DataTableComponent *>(getCellComponent(row, columnId));
    }
    if (c) c->edit();
}

// Answers the focused component if it is a text editor, and only while editRow and editColumn name
// a cell under edit. The cut, copy, paste and clear commands go through here and do nothing on
// null.
juce::TextEditor *DataViewComponent::getCellTextEditor(int row, int columnId) {
    if (editRow < 0 || editColumn < 0 || !getCellComponent(row, columnId)) return nullptr;
    return dynamic_cast<juce::TextEditor *>(juce::Component::getCurrentlyFocusedComponent());
}

t_atom_long DataViewComponent::isCellTextSelected(char) { return enableCellTextMenu(false) ? 1 : 0; }

// With flag set, the question is whether a text editor is open, which is enough to paste. Without
// it, some text must be highlighted, as copying needs.
bool DataViewComponent::enableCellTextMenu(bool flag) {
    juce::TextEditor *ed = getCellTextEditor(editRow, editColumn);
    if (!ed) return false;
    if (flag) return true;
    return !ed->getHighlightedRegion().isEmpty();
}

void DataViewComponent::cellCut() {
    if (juce::TextEditor *ed = getCellTextEditor(editRow, editColumn)) {
        ed->copy();
        ed->cut();
    }
}
void DataViewComponent::cellCopy() {
    if (juce::TextEditor *ed = getCellTextEditor(editRow, editColumn)) ed->copy();
}
void DataViewComponent::cellPaste() {
    if (juce::TextEditor *ed = getCellTextEditor(editRow, editColumn)) ed->paste();
}
void DataViewComponent::cellClear() {
    // Inserting an empty string replaces the highlighted text, which deletes it without touching
    // the clipboard.
    if (juce::TextEditor *ed = getCellTextEditor(editRow, editColumn)) ed->insertTextAtCaret("");
}

// The toolkit hands over the existing component and takes back the one to show. Whatever is not
// returned must therefore be deleted here, or it would leak.
juce::Component *DataViewComponent::refreshComponentForCell(int row, int columnId, bool selected,
                                                            juce::Component *existing) {
    (void)selected;
    t_jcolumn *col = columnFromId(columnId);
    auto *old = dynamic_cast<DataTableComponent *>(existing);
    if (!col) {
        delete existing;
        return nullptr;
    }
    void *ref = rowRef(row);
    t_atom_long kind = 0, options = 0;
    cellKind(row, columnId, &kind, &options);
    if (kind == 0) {
        delete existing;
        return nullptr;
    }
    DataTableComponent *c = old;
    // A component is kept only for the same row reference, kind and options. When its place is
    // taken over by another row it is made anew, so nothing of the former row's state shows in the
    // new one.
    if (!c || c->getRowRef() != ref || c->kind() != kind || c->getOptions() != options) {
        delete existing;
        c = newCustomComponent(kind, options);
        if (!c) return nullptr;
    } else if (existing != c) {
        delete existing;
    }
    c->setMouseClickGrabsKeyboardFocus(false);
    // The position is set even on a component that is kept, because the same row may now stand at
    // another index.
    c->setRowAndColumn(row, columnId);
    c->setRowRef(ref);
    applyEnabled(c, columnId);
    return c;
}

// A column normally has one fixed kind and no options. With rowcomponentmsg set the client chooses
// for each row, starting from 0, which means a painted cell without a component.
void DataViewComponent::cellKind(int row, int columnId, t_atom_long *kind, t_atom_long *options) {
    t_jcolumn *col = columnFromId(columnId);
    *kind = col ? col->component : 0;
    *options = 0;
    if (col && col->rowcomponentmsg) {
        *kind = 0;
        jdataview_getcellcomponent(model, col->name, rowRef(row), kind, options);
    }
}

// Applies the same test as refreshComponentForCell, but replaces nothing: it answers false and
// leaves the component untouched, and the caller then asks the table for a refresh.
bool DataViewComponent::refreshExisting(int row, int columnId, DataTableComponent *c) {
    t_atom_long kind = 0, options = 0;
    cellKind(row, columnId, &kind, &options);
    void *ref = rowRef(row);
    if (kind == 0 || c->getRowRef() != ref || c->kind() != kind || c->getOptions() != options) return false;
    c->setRowAndColumn(row, columnId);
    c->setRowRef(ref);
    applyEnabled(c, columnId);
    c->repaint();
    return true;
}

DataTableComponent *DataViewComponent::newCustomComponent(t_atom_long kind, t_atom_long options) {
    DataTableComponent *c = make_cell_component(this, kind, options);
    if (c && (options & 0x1000)) c->setEnabled(false);
    return c;
}

void DataViewComponent::updateFontPanel(bool show) { jdataview_updatefontpanelforclient(model, show ? 1 : 0); }

namespace zam_tablecomponent {
// Makes a font whose ascent, not its whole height, equals the size asked. It measures the font at
// that size and scales it up.
juce::Font character_height_font(const juce::String &typefaceName, float size, int styleFlags) {
    juce::Font f;
    f.setTypefaceName(typefaceName);
    f.setStyleFlags(styleFlags);
    f.setHeight(size);
    // The ascent is the height of the tallest characters: scale the font so
    // that it is the size asked.
    const float ascent = f.getAscent();
    // If a font set to 12 has an ascent of 9, its height becomes 12 * 12 / 9 = 16, which brings
    // the ascent to 12. A font that reports almost no ascent keeps its height, avoiding a division
    // by zero.
    if (ascent > 0.001f) f.setHeight(size * size / ascent);
    return f;
}

zam_tableview::View *make_view(t_jdataview *dv) { return new DataViewComponent(dv); }
} // namespace zam_tablecomponent
