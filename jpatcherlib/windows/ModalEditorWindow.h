// A small modal window that edits a block of text for a component: a
// prompt, a multi-line editor and "OK" and "Cancel".  It sits 25 pixels
// right of and below its owner component (kept on the owner's display) and
// follows the owner when that moves.  The caller constructs it and runs its
// modal loop (1 for "OK", 0 for "Cancel"), then reads the text.  While it
// is up, top-level windows refuse to close.  Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ModalEditorWindow;

class ModalEditorComponent : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener {
public:
    ModalEditorComponent(ModalEditorWindow &window, const juce::String &text, const juce::String &prompt,
                         bool returnEndsEditing);
    ~ModalEditorComponent() override;

    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    void resized() override;
    void textEditorReturnKeyPressed(juce::TextEditor &) override;
    void textEditorEscapeKeyPressed(juce::TextEditor &) override;
    void textEditorTextChanged(juce::TextEditor &) override {}
    void textEditorFocusLost(juce::TextEditor &) override {}
    void buttonClicked(juce::Button *b) override;

    void getText(juce::String &out) const { out = m_editor.getText(); }
    juce::TextEditor &editor() { return m_editor; }
    juce::TextButton &okButton() { return m_ok; }
    juce::TextButton &cancelButton() { return m_cancel; }
    juce::Label &promptLabel() { return m_prompt; }

private:
    juce::TextEditor m_editor;
    juce::TextButton m_ok{"OK"};
    juce::TextButton m_cancel{"Cancel"};
    juce::Label m_prompt;
    ModalEditorWindow &m_window;
    juce::Point<int> m_pressPos;
};

class ModalEditorWindow : public juce::ResizableWindow, public juce::ComponentMovementWatcher {
public:
    // owner: the component the window belongs to (null: placed from the
    // main display's top-left).
    ModalEditorWindow(juce::Component *owner, const juce::String &text, const juce::String &prompt,
                      bool returnEndsEditing);
    ~ModalEditorWindow() override;

    void getEditorText(juce::String &out) const;
    ModalEditorComponent *editorComponent() const { return m_content; }

    void componentMovedOrResized(bool moved, bool resized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    static constexpr int kWidth = 418;
    static constexpr int kHeight = 260;

private:
    void placeBesideOwner();
    juce::Component *m_owner;
    ModalEditorComponent *m_content;
};
