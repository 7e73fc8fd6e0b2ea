// The completion list of an edited object box: a small always-on-top window
// below the box's text editor listing the class names that begin with what
// has been typed.  The rest of the first name is filled into the text,
// selected, so that typing on replaces it; Up and Down move the choice, a
// click takes a row, Escape and Backspace close the list.  The names come
// from the box ("autocompletion_query").  Main thread.
#pragma once

#include "zam/zam.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zam_editor {

class AutoCompletionComponent : public juce::Component,
                                public juce::ListBoxModel,
                                public juce::TextEditor::Listener {
public:
    // Listens to the editor (not owned) and asks completer (not owned).
    AutoCompletionComponent(juce::TextEditor *editor, t_object *completer);
    ~AutoCompletionComponent() override;

    // Queries with the editor's whole text and shows the offers, completing
    // to the first; an empty text or no offer removes the list.
    void tryToComplete();
    // Told of each key after the editor has handled it.
    void notifyKeyPressed(const juce::KeyPress &key);
    // Fills the editor with an offered name past the typed text.
    void autocomplete(const char *name);
    void removeListBox();
    bool listBoxVisible() const { return list != nullptr; }
    int getRowHeight() const;
    void updateComponentBounds();
    void doQuery(const char *text, t_atom_long *count, t_symbol ***names);
    // The clue window shows the class's digest, or is cleared.
    void track(const char *name);

    juce::ListBox *getListBox() const { return list.get(); }
    t_atom_long getCount() const { return count; }
    t_symbol *getName(int row) const { return names && row >= 0 && row < count ? names[row] : nullptr; }
    const juce::String &getTyped() const { return typed; }

    void paint(juce::Graphics &g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics &g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent &e) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent &e) override;
    void selectedRowsChanged(int row) override;

    void textEditorTextChanged(juce::TextEditor &) override {}
    void textEditorFocusLost(juce::TextEditor &) override;
    void textEditorReturnKeyPressed(juce::TextEditor &) override { removeListBox(); }
    void textEditorEscapeKeyPressed(juce::TextEditor &) override { removeListBox(); }

private:
    std::unique_ptr<juce::ListBox> list;
    juce::TextEditor *editor;
    t_object *completer;
    juce::String typed;
    t_symbol **names = nullptr;
    t_atom_long count = 0;
    int hovered = -1;
    juce::Font font;
    bool backspaced = false;

    // The list box must outlive its own callbacks: a removal asked from
    // inside one happens once it has returned.
    int inListCallback = 0;
    // Set while the list's selection is moved from here, so that the
    // selection change does not complete a second time.
    bool selecting = false;
    void selectRow(int row);
    void hover(const juce::MouseEvent &e);
};

} // namespace zam_editor
