// The interactive components a table cell can hold instead of painted text:
// a check box, an editable text (with a button, an icon, units or a menu),
// a slider, a colour swatch and a pop-up menu (also of fonts).  Each edits
// its cell's value through the view, bracketing every change with the
// column's begin and end change messages.  Main thread only.
#pragma once

#include "jpatcherlib/tableview/component/DataViewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class DataTableComponent;

// Added to a cell component and all its children: it tells the cell that
// the mouse entered or left it.
class DataTableMouseListener : public juce::MouseListener {
public:
    explicit DataTableMouseListener(DataTableComponent *c) : cell(c) {}
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;

private:
    DataTableComponent *cell;
};

// The base of every kind of cell component.
class DataTableComponent : public juce::Component, public juce::MessageListener {
public:
    DataTableComponent(DataViewComponent *view, t_atom_long kind, t_atom_long options);
    ~DataTableComponent() override;

    virtual void initialize() {}
    // Reads the cell's value into the component.
    virtual void setState() = 0;
    virtual void notifyClicked();
    virtual void notifyContextualClicked();
    virtual int returnKeyPressed() { return 0; }
    virtual void setRowRef(void *row) { rowRef = row; }
    virtual void *getRowRef() const { return rowRef; }
    virtual void edit() {}
    virtual bool shouldNotPaint() { return false; }

    void setRowAndColumn(int row, int columnId);
    void setOptions(t_atom_long o) { options = o; }
    t_atom_long getOptions() const { return options; }
    t_atom_long kind() const { return kindOf; }
    void resetChange() { changeReset = 1; }
    int getRow() const { return row; }
    int getColumnId() const { return columnId; }
    DataViewComponent *getView() const { return view; }

    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    void handleMessage(const juce::Message &) override {}
    // The small up and down triangles at x = width - inset.
    void drawArrows(juce::Graphics &g, int inset);

protected:
    // Adds the mouse listener to a child made after construction.
    void listenTo(juce::Component &child);

    DataViewComponent *view;
    int row = -1, columnId = -1;
    t_atom_long options;
    void *rowRef = nullptr;
    char changeReset = 1;
    t_atom_long kindOf;
    std::unique_ptr<DataTableMouseListener> mouseListener;
};

// Makes the component of a kind (1 check box, 2 text, 3 slider, 4 colour,
// 5 menu), or null for another kind.
DataTableComponent *make_cell_component(DataViewComponent *view, t_atom_long kind, t_atom_long options);

class CheckBoxCustomComponent : public DataTableComponent {
public:
    CheckBoxCustomComponent(DataViewComponent *view, t_atom_long options);
    void setState() override;
    int returnKeyPressed() override;
    void resized() override;
    juce::ToggleButton &button() { return toggle; }

private:
    void toggled();
    juce::ToggleButton toggle;
    t_atom_long remembered = 0;
};

class LabelCustomComponent;

// The text of a text cell: edits only when the cell may be edited, and
// drags a number up and down.
class BoxyLabel : public juce::Label {
public:
    BoxyLabel(LabelCustomComponent *owner);
    ~BoxyLabel() override;
    void showEditor();
    void hideEditor(bool discard);
    void setText(const juce::String &text, bool notify);
    juce::TextEditor *createEditorComponent() override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    void textWasEdited() override;

    char dragEnabled = 0, floatDrag = 0, dragging = 0;

private:
    LabelCustomComponent *cell;
    int startY = 0;
    double dragValue = 0;
    juce::Point<int> downPoint;
    juce::MouseCursor savedCursor;
};

class BoxyTextButton : public juce::TextButton {
public:
    using juce::TextButton::TextButton;
    void paintButton(juce::Graphics &g, bool over, bool down) override;
};

class LabelCustomComponent : public DataTableComponent {
public:
    LabelCustomComponent(DataViewComponent *view, t_atom_long options);
    ~LabelCustomComponent() override;
    void setState() override;
    int returnKeyPressed() override;
    void edit() override;
    bool shouldNotPaint() override;
    void resized() override;
    void paint(juce::Graphics &g) override;
    void lookAndFeelChanged() override;
    // The label's text was edited (by its editor or set with notification).
    void textEdited(const juce::String &text);
    // A click on the text: the units or the cell's menu.
    void popupMenu();
    BoxyLabel &label() { return text; }
    juce::TextButton *button() { return choose.get(); }

private:
    void buttonClicked();
    BoxyLabel text;
    std::unique_ptr<BoxyTextButton> choose;
};

class SliderCustomComponent : public DataTableComponent, public juce::Slider::Listener {
public:
    SliderCustomComponent(DataViewComponent *view, t_atom_long options);
    ~SliderCustomComponent() override;
    void setState() override;
    void resized() override;
    void sliderValueChanged(juce::Slider *s) override;
    juce::Slider &slider() { return knob; }

private:
    juce::Slider knob;
};

class ColorCustomComponent : public DataTableComponent, public juce::ChangeListener {
public:
    ColorCustomComponent(DataViewComponent *view, t_atom_long options);
    void setState() override;
    void paint(juce::Graphics &g) override;
    void mouseDown(const juce::MouseEvent &e) override;
    int returnKeyPressed() override;
    void changeListenerCallback(juce::ChangeBroadcaster *source) override;
    juce::Colour colour() const { return remembered; }
    // Opens the colour selector modally (nothing while one is open).
    void choose();

    // One colour selector at a time in the whole program.
    static bool inModalState;

private:
    juce::Colour remembered = juce::Colours::black;
    bool changed = false;
};

class MenuCustomComponent : public DataTableComponent {
public:
    MenuCustomComponent(DataViewComponent *view, t_atom_long options);
    void setState() override;
    void paint(juce::Graphics &g) override;
    void mouseDown(const juce::MouseEvent &e) override;
    int returnKeyPressed() override;
    // Builds the menu the cell shows (the font menu with option 0x2).
    void buildMenu(juce::PopupMenu &menu);
    // Carries out the choice of an item (0: none).
    void choose(int item);
    void popup();

private:
    void populateFontMenu(juce::PopupMenu &menu, t_symbol *current);
    t_symbol *currentFont();
    t_atom_long selected = 0;
    std::vector<t_atom> items;
    std::vector<t_symbol *> recent, favorites;
    t_symbol *menuFont = nullptr;
};
