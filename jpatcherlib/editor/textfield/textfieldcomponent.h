// Text editing of a box in one view: the component laid over a box's text
// while it is edited, and the toolkit text editor it holds.  Every change of
// the edited text reaches the box at once ("settext"), boxes edited while
// unlocked grow to fit their text, and ending the edit commits it through
// the patcher's controller as one undoable text entry.
#pragma once

#include "jpatcherlib/editor/completion/autocompletion.h"
#include "jpatcherlib/editor/editor_internal.h"

#include <vector>

namespace zam_editor {

class TextfieldComponent;

// The editor over the box's text.  Keys go through the box's filter and the
// Return and Tab rules before the toolkit sees them.
class TextfieldTextEditor : public juce::TextEditor {
public:
    TextfieldTextEditor(BoxComponent *owner, TextfieldComponent *tc);
    void mouseDown(const juce::MouseEvent &e) override;
    bool keyPressed(const juce::KeyPress &key) override;

private:
    juce::Component::SafePointer<BoxComponent> owner;
    TextfieldComponent *textfieldComponent;
};

class TextfieldComponent : public juce::Component, public juce::TextEditor::Listener {
public:
    explicit TextfieldComponent(BoxComponent *owner);
    ~TextfieldComponent() override;

    // The text's rectangle in patcher units (inside the box's 3-unit margin
    // and the text field's margins); all 0 when the box has no parent.
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) const;
    // Lays the component over the box's text, inside the margins.
    void place();
    void resized() override;
    void updateMouseInterception();

    bool isEditing() const { return editor != nullptr; }
    TextfieldTextEditor *getTextEditor() const { return editor.get(); }
    BoxComponent *getOwner() const { return owner; }
    t_object *getTextfield() const { return textfield; }
    void setUndoSupport(bool b) { undoSupport = b; }
    bool getUndoSupport() const { return undoSupport; }
    bool hasChanged() const { return changed; }
    bool canCutOrCopy() const { return editor && editor->getHighlightedRegion().getLength() > 0; }
    bool canSelectAll() const { return editor && !editor->isEmpty(); }
    // The edit's own history of texts (the toolkit keeps its editor's
    // history to itself): a step per change told, undone and redone here.
    bool canUndoTextEditing() const { return editor && !editor->isReadOnly() && (!undoTexts.empty() || pending()); }
    bool canRedoTextEditing() const { return editor && !editor->isReadOnly() && !redoTexts.empty() && !pending(); }
    bool undoTextEditing();
    bool redoTextEditing();

    void beginEdit(const juce::KeyPress *key);
    void endEdit();
    // Re-applies the editor's settings, bounds, font and text while editing.
    void somethingChanged();
    // Ends the edit without entering the text: the component is going away
    // with its box.
    void abandonEdit();
    // The completion list of the edit (while editing a box that offers
    // completion): asked to complete now, told of the editor's keys.
    AutoCompletionComponent *getCompletion() const { return completion.get(); }
    void showAutocompletion();
    void editorKeyPressed(const juce::KeyPress &key);

    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;

    void textEditorTextChanged(juce::TextEditor &) override;
    void textEditorReturnKeyPressed(juce::TextEditor &) override;
    void textEditorEscapeKeyPressed(juce::TextEditor &) override {}
    void textEditorFocusLost(juce::TextEditor &) override {}

private:
    BoxComponent *owner;
    t_object *textfield;
    std::unique_ptr<TextfieldTextEditor> editor;
    std::unique_ptr<AutoCompletionComponent> completion;
    bool changed = false, undoSupport = false, editStartedByClick = false, restoring = false;

    // The text as last told; the editor tells its changes later, so a
    // change may still be on its way.
    juce::String toldText;
    std::vector<juce::String> undoTexts, redoTexts;
    bool pending() const { return editor && editor->getText() != toldText; }
    // Tells a change still on its way at once.
    void flushPendingChange();
    bool restoreText(std::vector<juce::String> &from, std::vector<juce::String> &to);

    void applySettings();
    void applyFont();
    void applyText();
};

} // namespace zam_editor
