// The cell components of the table view.
#include "jpatcherlib/tableview/component/DataTableComponent.h"

#include "jpatcherlib/colorpicker/colourselector.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/lookandfeel/ZamLookAndFeel.h"
#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_fontinfo.h"
#include "zam/zam_fontpanel.h"
#include "zam/zam_path.h"
#include "zam/zam_quickref.h"
#include "zam/zam_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

// Size of the stack buffers that take a cell's atoms. Where a buffer of this size is passed to
// getCellValues, the limit given with it must not exceed this figure.
constexpr t_atom_long kValueRoom = 16;

// The text of atoms (empty for none).
juce::String atoms_text(t_atom_long ac, const t_atom *av) {
    if (ac <= 0) return {};
    char *text = nullptr;
    t_atom_long size = 0;
    // With a null text and a zero size atom_gettext allocates the buffer itself, so this function
    // owns it and frees it once the characters are copied into the string.
    atom_gettext(ac, av, &size, &text, 0);
    juce::String s = text ? juce::String::fromUTF8(text) : juce::String();
    if (text) sysmem_freeptr(text);
    return s;
}

// The text of one menu item: a symbol as it is, without the quotes a
// symbol with blanks gets in a message.
juce::String item_text(const t_atom &a) {
    char *text = nullptr;
    t_atom_long size = 0;
    atom_gettext(1, &a, &size, &text, 0x02);
    juce::String s = text ? juce::String::fromUTF8(text) : juce::String();
    if (text) sysmem_freeptr(text);
    return s;
}

// Brings each channel into 0 to 1 before the conversion. 1.2 becomes 1 and -0.5 becomes 0, while
// NaN or an infinity becomes 0: clamp alone would let NaN through, as it fails both comparisons.
juce::Colour colour_of(const t_jrgba &c) {
    auto unit = [](double v) { return static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0); };
    return juce::Colour::fromFloatRGBA(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

// The names of a font dictionary, sorted.
std::vector<t_symbol *> sorted_names(t_dictionary *d) {
    std::vector<t_symbol *> out;
    if (!d) return out;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    if (keys && n > 0) {
        symbolarray_sort(n, keys);
        out.assign(keys, keys + n);
    }
    if (keys) dictionary_freekeys(d, n, keys);
    return out;
}

// Cell layouts leave this margin around their control.
constexpr int kInset = 2;

} // namespace

// ---- The base. ----

void DataTableMouseListener::mouseEnter(const juce::MouseEvent &e) {
    // The listener is registered for the cell and its children, so without this test an event on
    // the cell itself would be reported to the view twice.
    if (e.eventComponent == cell) return; // the cell hears its own events
    // The event is re-expressed in the cell's coordinates, since it arrives in those of the child
    // under the pointer.
    cell->mouseEnter(e.getEventRelativeTo(cell));
}
void DataTableMouseListener::mouseExit(const juce::MouseEvent &e) {
    if (e.eventComponent == cell) return;
    cell->mouseExit(e.getEventRelativeTo(cell));
}

DataTableComponent::DataTableComponent(DataViewComponent *v, t_atom_long kind, t_atom_long o)
    : view(v), options(o), kindOf(kind), mouseListener(std::make_unique<DataTableMouseListener>(this)) {
    // The true asks for events of nested children too. Controls such as the label or slider cover
    // nearly the whole cell, so the cell alone would hardly notice the pointer.
    addMouseListener(mouseListener.get(), true);
}

DataTableComponent::~DataTableComponent() { removeMouseListener(mouseListener.get()); }

void DataTableComponent::listenTo(juce::Component &) {}

// Points the cell at a place in the table. The row and column must be stored before setState runs,
// because each setState override reads its value from the view through them.
void DataTableComponent::setRowAndColumn(int r, int c) {
    row = r;
    columnId = c;
    setState();
}

void DataTableComponent::notifyClicked() { view->notifyCellClicked(row, columnId); }
void DataTableComponent::notifyContextualClicked() { view->notifyCellContextualClicked(row, columnId); }

void DataTableComponent::mouseEnter(const juce::MouseEvent &e) { view->mouseEnteredCell(row, columnId, &e); }
void DataTableComponent::mouseExit(const juce::MouseEvent &e) { view->mouseExitedCell(row, columnId, &e); }

// Draws the one pixel column divider on the right edge. Subclasses that paint their own content
// call this last, so that the divider lies on top.
void DataTableComponent::paint(juce::Graphics &g) {
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    g.fillRect(getWidth() - 1, 0, 1, getHeight());
}

// Draws a pair of small triangles, one pointing up and one down, six pixels wide and centred on
// the cell's height. With a width of 200 and an inset of 10 they span x 190 to 196, so text beside
// them has to end by 190.
void DataTableComponent::drawArrows(juce::Graphics &g, int inset) {
    const float x = static_cast<float>(getWidth() - inset), h = getHeight() / 2.0f;
    g.setColour(juce::Colour(100, 100, 100).withAlpha(isEnabled() ? 1.0f : 0.5f));
    juce::Path up, down;
    up.addTriangle(x, h - 1, x + 6, h - 1, x + 3, h - 4);
    down.addTriangle(x, h + 1, x + 6, h + 1, x + 3, h + 4);
    g.fillPath(up);
    g.fillPath(down);
}

// Makes the cell for a kind from 1 to 5 and returns null for any other. The result is a bare
// pointer that the caller has to take charge of.
DataTableComponent *make_cell_component(DataViewComponent *view, t_atom_long kind, t_atom_long options) {
    DataTableComponent *c = nullptr;
    switch (kind) {
    case 1: c = new CheckBoxCustomComponent(view, options); break;
    case 2: c = new LabelCustomComponent(view, options); break;
    case 3: c = new SliderCustomComponent(view, options); break;
    case 4: c = new ColorCustomComponent(view, options); break;
    case 5: c = new MenuCustomComponent(view, options); break;
    default: return nullptr;
    }
    // Runs after the derived constructor has finished, since virtual calls made during
    // construction would not reach the derived class.
    c->initialize();
    return c;
}

// ---- Check box. ----

CheckBoxCustomComponent::CheckBoxCustomComponent(DataViewComponent *v, t_atom_long o) : DataTableComponent(v, 1, o) {
    toggle.setButtonText("");
    toggle.setWantsKeyboardFocus(false);
    toggle.setClickingTogglesState(true);
    toggle.setTriggeredOnMouseDown(true);
    // The button flips its own state before this runs, so toggled() reads the new state and
    // compares it with the remembered one.
    toggle.onClick = [this] { toggled(); };
    addAndMakeVisible(toggle);
}

void CheckBoxCustomComponent::resized() { toggle.setBounds(getLocalBounds().reduced(kInset)); }

// Loads the value without a notification, so that showing a cell never counts as an edit. The
// number itself is remembered, not just whether it is zero.
void CheckBoxCustomComponent::setState() {
    remembered = view->getCellIntegerValue(row, columnId);
    toggle.setToggleState(remembered != 0, juce::dontSendNotification);
}

void CheckBoxCustomComponent::toggled() {
    const t_atom_long now = toggle.getToggleState() ? 1 : 0;
    // Only a change between zero and non-zero counts. A cell holding 5 shows a tick, and a click
    // that leaves it ticked keeps the 5 instead of writing 1.
    if ((remembered != 0) == (now != 0)) return;
    remembered = now;
    // Each of these calls can run code that deletes the view, and this cell with it. The row,
    // column and view are therefore copied to locals, and the view is checked again before each
    // later call; no member may be touched after the first one.
    juce::Component::SafePointer<DataViewComponent> alive(view);
    const int r = row, c = columnId;
    DataViewComponent *v = view;
    v->notifyBeginChange(r, c);
    if (alive) v->setCellIntegerValue(r, c, now);
    if (alive) v->notifyEndChange(r, c);
}

// Goes through the button's own click, so the keyboard and the mouse share the path through
// toggled().
int CheckBoxCustomComponent::returnKeyPressed() {
    toggle.triggerClick();
    return 1;
}

// ---- Text. ----

BoxyLabel::BoxyLabel(LabelCustomComponent *owner) : cell(owner) {}

// An editor still open is dropped with its contents discarded, so that destroying a label does not
// write to the cell.
BoxyLabel::~BoxyLabel() {
    if (isBeingEdited()) hideEditor(true);
}

// The view is asked first and may refuse. It is told which cell is being edited before the editor
// appears, and hideEditor takes that back, so the two must stay paired.
void BoxyLabel::showEditor() {
    DataViewComponent *v = cell->getView();
    if (!v->canEditCell(cell->getRow(), cell->getColumnId())) return;
    v->setEditCell(cell->getRow(), cell->getColumnId());
    juce::Label::showEditor();
}

void BoxyLabel::hideEditor(bool discard) {
    cell->getView()->clearEditCell();
    juce::Label::hideEditor(discard);
}

// The base label is always set silently. With notify the text also goes through textEdited to the
// view, as for a file the user picked; setState passes false, or loading a value would write it
// back.
void BoxyLabel::setText(const juce::String &t, bool notify) {
    juce::Label::setText(t, juce::dontSendNotification);
    if (notify) cell->textEdited(t);
}

void BoxyLabel::textWasEdited() { cell->textEdited(getText()); }

// Builds the editor that the base label opens, giving it the label's font and colours and working
// out a selection colour that can be read. The base class takes ownership of the returned editor.
juce::TextEditor *BoxyLabel::createEditorComponent() {
    auto *ed = new juce::TextEditor(getName());
    ed->applyFontToAllText(getLookAndFeel().getLabelFont(*this));
    ed->setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
    // The label's text, highlight and outline colours.
    const std::pair<int, int> colours[] = {{juce::Label::textWhenEditingColourId, juce::TextEditor::textColourId},
                                           {juce::Label::backgroundWhenEditingColourId, juce::TextEditor::highlightColourId},
                                           {juce::Label::outlineWhenEditingColourId, juce::TextEditor::outlineColourId}};
    for (const auto &c : colours)
        ed->setColour(c.second, findColour(c.first));
    // A label whose editing background is not set (the toolkit then answers
    // black) or is its text colour would draw the selected text as a solid
    // bar: the toolkit's own highlight stands in.  The selected text takes
    // the text colour while it stands out on the highlight, else the
    // colour that contrasts with the highlight.
    const juce::Colour text = findColour(juce::Label::textWhenEditingColourId);
    const juce::Colour back = ed->findColour(juce::TextEditor::backgroundColourId);
    const bool backSet = isColourSpecified(juce::Label::backgroundWhenEditingColourId) ||
                         getLookAndFeel().isColourSpecified(juce::Label::backgroundWhenEditingColourId);
    juce::Colour highlight = findColour(juce::Label::backgroundWhenEditingColourId);
    if (!backSet || highlight == text) {
        highlight = getLookAndFeel().findColour(juce::TextEditor::highlightColourId);
        ed->setColour(juce::TextEditor::highlightColourId, highlight);
    }
    // The highlight may be translucent, so it is laid over the editor's background first; the
    // brightness test has to judge the colour that is really seen.
    const juce::Colour shownHighlight = back.overlaidWith(highlight);
    // Perceived brightness runs from 0 to 1. Black text at 0 on a highlight of 0.7 differs by 0.7
    // and keeps its colour; on a highlight of 0.3 it falls short of 0.4, and the contrasting
    // colour is used instead.
    const bool readable = std::abs(text.getPerceivedBrightness() - shownHighlight.getPerceivedBrightness()) >= 0.4f;
    ed->setColour(juce::TextEditor::highlightedTextColourId, readable ? text : shownHighlight.contrasting(1.0f));
    // The false keeps this first filling from being announced as a change by the user.
    ed->setText(getText(), false);
    // With this option the view supplies the characters that may be typed; the 0 sets no limit on
    // length.
    if (cell->getOptions() & 0x2000)
        ed->setInputRestrictions(0, cell->getView()->getCellFilterVal(cell->getRow(), cell->getColumnId()));
    return ed;
}

// The click is reported first, so the view hears of it before a menu or a drag starts. Cells with
// a unit or value menu open it on a press and never drag; a popup click on other cells stops
// before the drag.
void BoxyLabel::mouseDown(const juce::MouseEvent &e) {
    cell->notifyClicked();
    if (e.mods.isPopupMenu()) cell->notifyContextualClicked();
    if (cell->getOptions() & (0x80 | 0x800)) {
        cell->popupMenu();
        return;
    }
    if (!dragEnabled || e.mods.isPopupMenu()) return;
    DataViewComponent *v = cell->getView();
    // From here until mouseUp the view is inside a change: the begin notification sent below is
    // matched by the end sent there, and each drag step writes in between.
    dragging = 1;
    startY = e.getScreenY();
    downPoint = e.getScreenPosition();
    v->notifyBeginChange(cell->getRow(), cell->getColumnId());
    dragValue = floatDrag ? v->getCellDoubleValue(cell->getRow(), cell->getColumnId())
                          : static_cast<double>(v->getCellIntegerValue(cell->getRow(), cell->getColumnId()));
    savedCursor = getMouseCursor();
    setMouseCursor(juce::MouseCursor::NoCursor);
}

void BoxyLabel::mouseDrag(const juce::MouseEvent &e) {
    if (!dragging) return;
    DataViewComponent *v = cell->getView();
    // Screen y grows downwards, so moving up raises the value. Going from y 300 to 290 gives a
    // delta of 10, which adds 10 to a whole number cell or 0.1 to a float cell.
    const int delta = startY - e.getScreenY();
    startY = e.getScreenY();
    const int r = cell->getRow(), c = cell->getColumnId();
    if (floatDrag) {
        dragValue += delta * 0.01;
        v->setCellDoubleValue(r, c, dragValue);
        // The value is read back after the write, so if the view clipped or altered it, the next
        // step goes on from what the cell really holds and not from an overshoot.
        dragValue = v->getCellDoubleValue(r, c);
    } else {
        dragValue += delta;
        v->setCellIntegerValue(r, c, static_cast<t_atom_long>(dragValue));
        dragValue = static_cast<double>(v->getCellIntegerValue(r, c));
    }
    cell->setState();
    // Keep the hidden pointer away from the display's edges.
    if (const auto *d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(downPoint)) {
        // Within 10 pixels of the display's edge the pointer is put back at the centre, which lets
        // a drag go on without end. startY moves with it, or the jump would be taken for movement
        // and throw the value off.
        const auto area = d->totalArea.reduced(10);
        if (!area.contains(e.getScreenPosition())) {
            juce::Desktop::setMousePosition(area.getCentre());
            startY = area.getCentreY();
        }
    }
}

void BoxyLabel::mouseUp(const juce::MouseEvent &) {
    if (!dragging) return;
    dragging = 0;
    // The pointer comes back where the drag began (the display's own
    // pointer is never detached from the cursor here).
    juce::Desktop::setMousePosition(downPoint);
    // Restores the cursor saved on the press, which the drag had replaced with an invisible one.
    setMouseCursor(savedCursor);
    cell->getView()->notifyEndChange(cell->getRow(), cell->getColumnId());
}

void BoxyLabel::mouseDoubleClick(const juce::MouseEvent &e) {
    // The 0x400 option bars editing by double click. The view can still refuse inside showEditor.
    if (!(cell->getOptions() & 0x400) && !dragging) showEditor();
    (void)e;
}

void BoxyLabel::paint(juce::Graphics &g) {
    // In a column with custom painting the cell has already drawn everything, and the label, being
    // a child, would otherwise paint its text over it.
    if (!cell->shouldNotPaint()) juce::Label::paint(g);
}

void BoxyTextButton::paintButton(juce::Graphics &g, bool over, bool down) {
    setColour(juce::TextButton::buttonColourId, juce::Colours::lightgrey);
    juce::TextButton::paintButton(g, over, down);
}

LabelCustomComponent::LabelCustomComponent(DataViewComponent *v, t_atom_long o)
    : DataTableComponent(v, 2, o), text(this) {
    // The label's own ways of starting an edit are turned off. Editing starts only through
    // showEditor here, where the view is asked for permission.
    text.setEditable(false, false, false);
    text.setFont(v->getGlobalFont());
    text.setMinimumHorizontalScale(1.0f);
    text.setInterceptsMouseClicks(true, true);
    // Whole number dragging takes precedence: with both 0x200 and 0x100 set, the drag steps by
    // units and not by hundredths.
    if (o & 0x200) {
        text.dragEnabled = 1;
        text.floatDrag = 0;
    } else if (o & 0x100) {
        text.dragEnabled = 1;
        text.floatDrag = 1;
    }
    addAndMakeVisible(text);
    if (o & 0x8) {
        // The key is both the lookup name and the fallback text, so the button still has a caption
        // when no translation is found. 0x10 is tested before 0x20, in line with buttonClicked.
        const char *key = (o & 0x10) ? "choose" : (o & 0x20) ? "view" : "edit";
        const char *label = key;
        localize_lookupstring(gensym("dataview"), gensym(key), &label);
        choose = std::make_unique<BoxyTextButton>(juce::String::fromUTF8(label ? label : key));
        choose->setWantsKeyboardFocus(false);
        choose->onClick = [this] { buttonClicked(); };
        addAndMakeVisible(*choose);
    }
}

// Closes the editor while the cell is still whole. The label member is destroyed after this body,
// and its own destructor then finds nothing open.
LabelCustomComponent::~LabelCustomComponent() {
    if (text.isBeingEdited()) text.hideEditor(true);
}

void LabelCustomComponent::lookAndFeelChanged() { text.setFont(view->getGlobalFont()); }

void LabelCustomComponent::resized() {
    auto area = getLocalBounds().reduced(kInset);
    // Only one layout applies, the first that matches: 20 pixels kept free on the left for an
    // icon, a button on the left, or the right-hand part left for a unit and arrows. At a width of
    // 200 the text in that last case is 120 wide.
    if (options & 0x4) {
        text.setBounds(area.withTrimmedLeft(20));
    } else if ((options & 0x8) && choose) {
        const int w = (options & 0x10) ? 60 : 35;
        choose->setBounds(area.removeFromLeft(w));
        text.setBounds(area);
    } else if (options & (0x80 | 0x800)) {
        text.setBounds(area.withWidth(static_cast<int>(getWidth() * 0.6)));
    } else {
        text.setBounds(area);
    }
}

void LabelCustomComponent::setState() {
    juce::String s;
    if (options & 0x80) {
        t_atom av[kValueRoom];
        t_atom_long ac = 0;
        view->getCellValues(row, columnId, &ac, av, kValueRoom);
        // The last atom is the unit and is drawn apart by paint, so only those before it go into
        // the editable text. For 12 px the label holds 12; with no atoms the count is -1, which
        // gives an empty string.
        s = atoms_text(ac - 1, av);
    } else {
        t_atom_long length = 0;
        const t_atom_long sent = view->getCellTextLength(row, columnId, &length);
        // A non-zero answer means the length is not to be relied on, and a fixed 2048 is used.
        // Otherwise a length of 5 gives a size of 6, and a length of 0 skips the read and leaves
        // the text empty.
        const t_atom_long size = sent != 0 ? 2048 : (length > 0 ? length + 1 : 0);
        if (size > 0) {
            // One byte more than the size told to the view, so the terminator set after the call
            // always lies inside the buffer.
            std::vector<char> buf(static_cast<size_t>(size) + 1, 0);
            view->getCellText(row, columnId, buf.data(), size);
            buf[static_cast<size_t>(size)] = 0;
            s = juce::String::fromUTF8(buf.data());
        }
    }
    text.setText(s, false);
}

// Writes an edit back between a begin and an end notification, whether or not the text could be
// parsed. The label's editor and the button's dialogs both arrive here.
void LabelCustomComponent::textEdited(const juce::String &t) {
    view->notifyBeginChange(row, columnId);
    if (options & 0x80) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, t.toRawUTF8());
        if (ac > 0 && av) {
            t_atom old[kValueRoom];
            t_atom_long n = 0;
            // The unit is not part of the edited text, so it is fetched from the stored value
            // before that is replaced. With 12 px stored and 15 typed, the view gets 15 px; if the
            // cell held nothing, the typed atoms go alone.
            view->getCellValues(row, columnId, &n, old, kValueRoom);
            // The new atoms, then the unit: as many as the text gives.
            std::vector<t_atom> value(av, av + ac);
            if (n > 0) value.push_back(old[n - 1]);
            view->setCellValues(row, columnId, static_cast<t_atom_long>(value.size()), value.data());
        }
        if (av) sysmem_freeptr(av);
    } else {
        view->setCellTextValue(row, columnId, t.toRawUTF8(), (options & 0x1) != 0);
    }
    view->notifyEndChange(row, columnId);
}

// Offers the units of a unit cell, or the cell's own menu otherwise, and puts the choice in place
// of the last atom of the value.
void LabelCustomComponent::popupMenu() {
    std::vector<juce::String> names;
    std::vector<t_atom> choices;
    if (options & 0x80) {
        t_atom_long n = 0;
        t_atom *units = nullptr;
        view->getCellUnitSyms(row, columnId, &n, &units);
        for (t_atom_long i = 0; units && i < n; i++) {
            choices.push_back(units[i]);
            names.push_back(item_text(units[i]));
        }
        if (units) sysmem_freeptr(units);
    } else {
        std::vector<char> enabled;
        view->getCellMenu(row, columnId, choices, enabled, 128);
        for (const t_atom &a : choices) names.push_back(item_text(a));
    }
    if (names.empty()) return;
    juce::PopupMenu menu;
    // Item ids start at 1 because the menu answers 0 when it is dismissed. The id less one is the
    // index into choices, so names and choices must stay in step.
    for (size_t i = 0; i < names.size(); i++) menu.addItem(static_cast<int>(i + 1), names[i]);
    if (auto *laf = zamlookandfeel::application()) menu.setLookAndFeel(laf);
    const auto at = localAreaToGlobal(juce::Rectangle<int>(static_cast<int>(getWidth() * 0.6), getHeight(), 1, 1));
    // The view holds a pointer to this local menu only while it is shown; it is cleared straight
    // after, before the menu goes out of scope.
    view->setMenuToCleanUp(&menu);
    const int chosen = menu.showMenu(juce::PopupMenu::Options().withTargetScreenArea(at));
    view->setMenuToCleanUp(nullptr);
    if (chosen <= 0 || static_cast<size_t>(chosen) > choices.size()) return;
    t_atom value[kValueRoom];
    t_atom_long n = 0;
    view->getCellValues(row, columnId, &n, value, kValueRoom);
    if (n <= 0) return;
    // Only the last atom changes: 12 px with cm chosen becomes 12 cm. A value of a single atom is
    // replaced whole.
    value[n - 1] = choices[static_cast<size_t>(chosen - 1)];
    view->notifyBeginChange(row, columnId);
    view->setCellValues(row, columnId, n, value);
    view->notifyEndChange(row, columnId);
    setState();
    repaint();
}

void LabelCustomComponent::buttonClicked() {
    if (options & 0x10) {
        t_atom_long count = 0;
        t_atom_long *types = nullptr;
        char alloc = 0;
        view->getCellFileTypes(row, columnId, &count, &types, &alloc);
        const t_fourcc fold = ZAM_FOURCC('f', 'o', 'l', 'd');
        // A folder dialog opens only when the folder type is the sole type listed. In a longer
        // list it is passed on to the file dialog like the others.
        if (count == 1 && types && static_cast<t_fourcc>(types[0]) == fold) {
            short path = 0;
            if (getfolder(&path) == 0) {
                char full[4096] = {0};
                if (path_topathname(path, "", full) == 0) text.setText(juce::String::fromUTF8(full), true);
            }
        } else {
            // With no types the dialog gets a null list. The types are copied because the view
            // delivers them as wider integers than the dialog takes.
            std::vector<t_fourcc> list;
            for (t_atom_long i = 0; types && i < count; i++) list.push_back(static_cast<t_fourcc>(types[i]));
            char name[4096] = {0};
            short path = 0;
            t_fourcc type = 0;
            if (open_dialog(name, &path, &type, list.empty() ? nullptr : list.data(),
                            static_cast<short>(list.size())) == 0) {
                char full[4096] = {0};
                path_topathname(path, name, full);
                // The search works on a copy, so whatever it does to its argument, the name stored
                // in the cell is the one the dialog gave.
                char look[4096];
                std::strncpy(look, name, sizeof look - 1);
                look[sizeof look - 1] = 0;
                short found = 0;
                t_fourcc ftype = 0;
                // The short name is kept only if the search path leads to the very folder chosen.
                // If a file of the same name is found first in another folder, the full path is
                // stored, since the name alone would open the wrong file.
                const bool onpath = locatefile_extended(look, &found, &ftype, nullptr, 0) == 0 && found == path;
                text.setText(juce::String::fromUTF8(onpath ? name : full), true);
            }
        }
        // The view says through alloc whether the type list was made for this call; otherwise it
        // is not ours to free.
        if (types && alloc) sysmem_freeptr(types);
    } else if ((options & 0x40) && !(options & 0x20)) {
        char title[2048] = {0};
        view->getCellDescription(row, columnId, title);
        ModalEditorWindow w(view, text.getText(), juce::String::fromUTF8(title), false);
        w.setName(juce::String::fromUTF8(title));
#if JUCE_MODAL_LOOPS_PERMITTED
        // Only a result of 1 takes the text over. Anything else closes the window and leaves the
        // cell as it was.
        if (w.runModalLoop() == 1) {
            juce::String edited;
            w.getEditorText(edited);
            text.setText(edited, true);
        }
#endif
    }
}

bool LabelCustomComponent::shouldNotPaint() {
    t_jcolumn *col = view->columnFromId(columnId);
    return col && col->custompaint;
}

// Runs before the label child paints, so the colour and font set here take effect in the same
// pass. A column with its own painter bypasses all of this, the divider included.
void LabelCustomComponent::paint(juce::Graphics &g) {
    t_jcolumn *col = view->columnFromId(columnId);
    if (col && col->custompaint) {
        view->customPaint(col->custompaint, g, row, columnId, getWidth(), getHeight(),
                          view->getTable() && view->getTable()->isRowSelected(row));
        return;
    }
    t_jrgba colour = {0, 0, 0, 1};
    view->getCellTextColour(row, columnId, &colour);
    const float alpha = isEnabled() ? 1.0f : 0.5f;
    text.setColour(juce::Label::textColourId, colour_of(colour).withMultipliedAlpha(alpha));
    t_atom_long style = 0;
    view->getCellTextStyle(row, columnId, &style);
    juce::Font f = view->getGlobalFont();
    // Keeps only the bold, italic and underline bits of the view's style, so other bits in it
    // cannot reach the font.
    f.setStyleFlags(static_cast<int>(style) & (juce::Font::bold | juce::Font::italic | juce::Font::underlined));
    // The font is set only when it differs, so that an ordinary paint does not ask for yet another
    // one.
    if (!(text.getFont() == f)) text.setFont(f);
    if (options & 0x4) {
        if (auto *icon = static_cast<t_jsurface *>(view->getCellIcon(row, columnId))) {
            ZoomController *zc = view->getZoomController();
            (void)zc;
            t_jgraphics *jg = jgraphics_create_internal(g, juce::AffineTransform(), getWidth(), getHeight());
            if (jg) {
                jgraphics_image_surface_draw_fast(jg, icon);
                jgraphics_destroy(jg);
            }
        }
    }
    if (options & 0x80) {
        t_atom av[kValueRoom];
        t_atom_long ac = 0;
        view->getCellValues(row, columnId, &ac, av, kValueRoom);
        if (ac > 0) {
            g.setFont(f);
            g.setColour(colour_of(colour).withAlpha(alpha));
            // The unit starts at 60 percent of the width and ends 10 pixels before the edge, where
            // the arrows begin. At a width of 200 it runs from 120 to 190.
            const int x = static_cast<int>(getWidth() * 0.6);
            g.drawText(atoms_text(1, av + ac - 1), x, 0, std::max(0, getWidth() - 10 - x), getHeight(),
                       juce::Justification::centredLeft, true);
        }
        drawArrows(g, 10);
    } else if (options & 0x800) {
        drawArrows(g, 10);
    }
    DataTableComponent::paint(g);
}

// Opens the editor and returns 1, or returns 0 without doing anything when it is already open.
int LabelCustomComponent::returnKeyPressed() {
    if (text.isBeingEdited()) return 0;
    text.showEditor();
    return 1;
}

void LabelCustomComponent::edit() { text.showEditor(); }

// ---- Slider. ----

SliderCustomComponent::SliderCustomComponent(DataViewComponent *v, t_atom_long o) : DataTableComponent(v, 3, o) {
    knob.setSliderStyle(juce::Slider::LinearHorizontal);
    knob.setWantsKeyboardFocus(false);
    // Options: 0x1 drops the slider's number box, and 0x2 limits the range to 0 to 1.
    if (o & 0x1) knob.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    if (o & 0x2) knob.setRange(0.0, 1.0);
    knob.addListener(this);
    addAndMakeVisible(knob);
}

SliderCustomComponent::~SliderCustomComponent() { knob.removeListener(this); }

void SliderCustomComponent::resized() { knob.setBounds(getLocalBounds().reduced(kInset)); }

void SliderCustomComponent::setState() {
    knob.setValue(view->getCellDoubleValue(row, columnId), juce::sendNotificationAsync);
}

void SliderCustomComponent::sliderValueChanged(juce::Slider *s) { view->setCellDoubleValue(row, columnId, s->getValue()); }

// ---- Colour. ----

bool ColorCustomComponent::inModalState = false;

ColorCustomComponent::ColorCustomComponent(DataViewComponent *v, t_atom_long o) : DataTableComponent(v, 4, o) {}

void ColorCustomComponent::setState() {
    t_atom av[kValueRoom];
    t_atom_long ac = 0;
    view->getCellValues(row, columnId, &ac, av, 4);
    // Fewer than three atoms do not make a colour, and the one remembered stays. With three, the
    // alpha is taken as 1.
    if (ac < 3) return;
    t_jrgba c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), ac > 3 ? atom_getfloat(av + 3) : 1.0};
    remembered = colour_of(c);
}

void ColorCustomComponent::paint(juce::Graphics &g) {
    const auto outer = getLocalBounds().reduced(kInset);
    g.setColour(juce::Colours::grey);
    g.drawRect(outer, 1);
    const auto inner = getLocalBounds().reduced(3);
    {
        juce::Graphics::ScopedSaveState ss(g);
        // The squares are always 10 by 10 and may overrun. An inner width of 25 needs three,
        // reaching 30, and the clip cuts the last so that the grey frame survives.
        g.reduceClipRegion(inner);
        for (int y = inner.getY(), j = 0; y < inner.getBottom(); y += 10, j++)
            for (int x = inner.getX(), i = 0; x < inner.getRight(); x += 10, i++) {
                // White and grey alternate under the colour, so a translucent one shows the
                // pattern while an opaque one hides it.
                const juce::Colour square = ((i + j) & 1) ? juce::Colour(0xffdddddd) : juce::Colours::white;
                g.setColour(square.overlaidWith(remembered));
                g.fillRect(x, y, 10, 10);
            }
    }
    DataTableComponent::paint(g);
}

void ColorCustomComponent::mouseDown(const juce::MouseEvent &) { choose(); }

int ColorCustomComponent::returnKeyPressed() {
    choose();
    return 1;
}

// Shows the picker and comes back when it closes. The callback below writes each change to the
// cell meanwhile; what is left for the end is to close the change with one notification.
void ColorCustomComponent::choose() {
    if (inModalState || !isEnabled()) return;
    inModalState = true;
    changed = false;
    {
        ColourSelectorWithSwatches picker(29, 4, 7);
        picker.setCurrentColour(remembered);
        picker.addChangeListener(this);
        juce::Component::SafePointer<ColorCustomComponent> alive(this);
        picker.showAt(this);
        picker.removeChangeListener(this);
        // The cell may have been deleted while the picker was up. The shared flag must still be
        // cleared, or no colour cell could open a picker again, but no member may be used.
        if (!alive) {
            inModalState = false;
            return;
        }
    }
    inModalState = false;
    // The end is sent only if a colour arrived, because the begin goes out with the first change
    // and not on opening. A picker closed untouched sends neither.
    if (changed) {
        view->notifyEndChange(row, columnId);
        resetChange();
        changed = false;
    }
}

void ColorCustomComponent::changeListenerCallback(juce::ChangeBroadcaster *source) {
    auto *picker = dynamic_cast<ColourSelectorWithSwatches *>(source);
    if (!picker) return;
    // Sends the begin once per series of changes: the flag is cleared here, and later colours from
    // the same picker are only written.
    if (changeReset) {
        view->notifyBeginChange(row, columnId);
        changeReset = 0;
    }
    changed = true;
    remembered = picker->getCurrentColour();
    t_atom av[4];
    atom_setfloat(av, remembered.getFloatRed());
    atom_setfloat(av + 1, remembered.getFloatGreen());
    atom_setfloat(av + 2, remembered.getFloatBlue());
    atom_setfloat(av + 3, remembered.getFloatAlpha());
    view->setCellValues(row, columnId, 4, av);
    repaint();
}

// ---- Menu. ----

MenuCustomComponent::MenuCustomComponent(DataViewComponent *v, t_atom_long o) : DataTableComponent(v, 5, o) {
    // This changes the application's shared look, so the background applies to every popup menu
    // that uses it and not only to those of this cell.
    if (auto *laf = zamlookandfeel::application())
        laf->setColour(juce::PopupMenu::backgroundColourId, juce::Colours::lightyellow);
}

void MenuCustomComponent::setState() {
    // Only a plain index cell keeps a selection. Other variants fetch their value from the view
    // when they paint or open the menu.
    if ((options & 0x1) && !(options & 0x4)) selected = view->getCellIntegerValue(row, columnId);
}

// The first atom of the value if it is a symbol, else null, which the font menu takes as no
// current font.
t_symbol *MenuCustomComponent::currentFont() {
    t_atom av[kValueRoom];
    t_atom_long ac = 0;
    view->getCellValues(row, columnId, &ac, av, kValueRoom);
    return ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
}

void MenuCustomComponent::paint(juce::Graphics &g) {
    if (options & 0x4) {
        view->doPaintCell(g, row, columnId, getWidth(), getHeight());
        DataTableComponent::paint(g);
        return;
    }
    juce::String s;
    if (options & 0x1) {
        std::vector<t_atom> menu;
        std::vector<char> enabled;
        view->getCellMenu(row, columnId, menu, enabled, 512);
        // The value is an index into the menu, counted from 0. One outside the menu leaves the
        // text empty.
        if (selected >= 0 && static_cast<size_t>(selected) < menu.size())
            s = item_text(menu[static_cast<size_t>(selected)]);
    } else {
        std::vector<t_atom> value(512);
        t_atom_long ac = 0;
        view->getCellValues(row, columnId, &ac, value.data(), 512);
        if (ac > 0) s = atoms_text(1, value.data());
    }
    const int indent = static_cast<int>(view->getCellIndent(row, columnId));
    // The width is what remains before the arrows. At a width of 200 and an indent of 12 the text
    // starts at 16 and is 174 wide, ending at 190.
    view->drawCellText(g, row, columnId, s, indent + 4, getWidth() - 10 - indent - 4, getHeight(),
                       isEnabled() ? 1.0f : 0.5f);
    drawArrows(g, 10);
    DataTableComponent::paint(g);
}

void MenuCustomComponent::populateFontMenu(juce::PopupMenu &menu, t_symbol *current) {
    // The ids made here are decoded in choose(): 1 for the panel, 2 for clearing if offered,
    // recent fonts from 2 or 3 on, favourites from 1000 and the add item at 2000. A change to one
    // side needs the same change on the other, and the ranges must not meet.
    menu.addItem(1, "Show Fonts", !(options & 0x10));
    if (options & 0x20) menu.addItem(2, "Clear");
    // Done before the recent list is read, so that the current font can appear in it with its
    // tick.
    if (current && *current->s_name) fontpanel_addrecent(current);
    // Both lists are kept as members because choose() turns an id back into an index after the
    // menu closes. Reading them afresh then could give another order and the wrong font.
    recent = sorted_names(fontpanel_getrecent());
    favorites = sorted_names(fontpanel_getfavorites());
    const int first = (options & 0x20) ? 3 : 2;
    if (!recent.empty()) {
        menu.addSeparator();
        menu.addSectionHeader("Recently Used:");
        for (size_t i = 0; i < recent.size(); i++)
            menu.addItem(first + static_cast<int>(i), juce::String::fromUTF8(recent[i]->s_name), true,
                         recent[i] == current);
    }
    if (!favorites.empty()) {
        menu.addSeparator();
        menu.addSectionHeader("Favorites:");
        for (size_t i = 0; i < favorites.size(); i++)
            menu.addItem(1000 + static_cast<int>(i), juce::String::fromUTF8(favorites[i]->s_name));
    }
    // Symbols are unique for each name, so comparing pointers is enough to see whether the font is
    // already a favourite.
    if (current && *current->s_name && std::find(favorites.begin(), favorites.end(), current) == favorites.end()) {
        if (!favorites.empty()) menu.addSeparator();
        char text[512];
        snprintf(text, sizeof text, "Add \"%s\" to Favorites", current->s_name);
        menu.addItem(2000, juce::String::fromUTF8(text));
    }
}

void MenuCustomComponent::buildMenu(juce::PopupMenu &menu) {
    items.clear();
    if (options & 0x2) {
        menuFont = currentFont();
        populateFontMenu(menu, menuFont);
        return;
    }
    std::vector<char> enabled;
    view->getCellMenu(row, columnId, items, enabled, 512);
    // With a single item there is nothing to choose. The menu stays empty, and popup() then shows
    // none.
    if (items.size() <= 1) return;
    for (size_t i = 0; i < items.size(); i++) {
        const juce::String s = item_text(items[i]);
        // A separator still uses up its index, so ids match positions in items: for a, -, b the
        // ids are 1 and 3.
        if (s == "-") menu.addSeparator();
        else menu.addItem(static_cast<int>(i + 1), s, enabled[i] != 0);
    }
}

// Turns a menu id into a write to the cell. 0, for a dismissed menu, does nothing, not even a
// notification. It relies on what buildMenu stored for this same menu.
void MenuCustomComponent::choose(int item) {
    if (item <= 0) return;
    view->notifyBeginChange(row, columnId);
    if (options & 0x1) {
        view->setCellIntegerValue(row, columnId, item - 1);
    } else if (options & 0x2) {
        // Must agree with populateFontMenu. With the clear item present, id 5 is recent font 2 and
        // id 1002 is favourite 2, both counted from 0.
        const int first = (options & 0x20) ? 3 : 2;
        t_symbol *set = nullptr;
        if (item == 1) {
            view->updateFontPanel(true);
        } else if (item == 2 && (options & 0x20)) {
            set = gensym("");
        } else if (item == 2000) {
            if (menuFont) fontpanel_addfavorite(menuFont);
        } else if (item >= 1000) {
            const size_t i = static_cast<size_t>(item - 1000);
            if (i < favorites.size()) set = favorites[i];
        } else if (item >= first) {
            const size_t i = static_cast<size_t>(item - first);
            if (i < recent.size()) set = recent[i];
        }
        // Showing the font panel or adding a favourite leaves this null, and the cell keeps its
        // value.
        if (set) {
            t_atom a;
            atom_setsym(&a, set);
            view->setCellValues(row, columnId, 1, &a);
        }
    } else if (static_cast<size_t>(item) <= items.size()) {
        t_atom a = items[static_cast<size_t>(item - 1)];
        view->setCellValues(row, columnId, 1, &a);
    }
    view->notifyEndChange(row, columnId);
    setState();
    repaint();
}

// Both the mouse and the return key come here. The menu is rebuilt each time, so its items and
// their enabled state are current when it opens.
void MenuCustomComponent::popup() {
    if (!isEnabled()) return;
    if (options & 0x8) view->notifyCellClicked(row, columnId);
    juce::PopupMenu menu;
    buildMenu(menu);
    if (menu.getNumItems() == 0) return;
    if (auto *laf = zamlookandfeel::application()) menu.setLookAndFeel(laf);
    juce::Component::SafePointer<MenuCustomComponent> alive(this);
    view->setMenuToCleanUp(&menu);
    const int chosen = menu.showMenu(juce::PopupMenu::Options().withTargetComponent(this));
    // If the cell went away while the menu was up, its members, the view pointer among them, can
    // no longer be read, so this returns before touching them.
    if (!alive) return;
    view->setMenuToCleanUp(nullptr);
    choose(chosen);
}

void MenuCustomComponent::mouseDown(const juce::MouseEvent &) { popup(); }

int MenuCustomComponent::returnKeyPressed() {
    popup();
    return 1;
}
