// The text editor window "jed" (nobox): its toolkit parts, the text editor
// and the frame that stacks the find bar over it, and the text functions
// behind opening, saving and finding, which need no window.  Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/textwindow/jedtext_internal.h"
#include "zam/zam_types.h"

#include <cstddef>
#include <string>

namespace zam_editor {
class FindComponent;
}

namespace zam_jed {

// Finding, regardless of case: the index of the next match at or after the
// caret, else the first one; of the last match that ends before the caret
// less one character, else the last one.  -1 when there is none (or
// nothing to find).
int find_next_index(const juce::String &text, const juce::String &what, int caret);
int find_prev_index(const juce::String &text, const juce::String &what, int caret);

// ---- The window's parts ----

// The text editor: it listens to itself, so that any change marks the
// editor object dirty, and sends pasting through the object's "paste".
class JedTextEditor : public juce::TextEditor, public juce::TextEditor::Listener {
public:
    explicit JedTextEditor(t_object *jed);
    ~JedTextEditor() override;

    bool keyPressed(const juce::KeyPress &key) override;
    void textEditorTextChanged(juce::TextEditor &) override;
    void textEditorReturnKeyPressed(juce::TextEditor &) override {}
    void textEditorFocusLost(juce::TextEditor &) override {}
    void textEditorEscapeKeyPressed(juce::TextEditor &) override;

    // Undo and redo as the keys do them.  The toolkit keeps its history to
    // itself: an edit since the text was last replaced can be undone, an
    // undo since the last edit redone (an undo that finds nothing more
    // turns undo off).
    bool canUndo() const { return m_canundo; }
    bool canRedo() const { return m_canredo; }
    void doUndo();
    void doRedo();
    // The whole text was replaced (its history is gone).
    void textReplaced() { m_canundo = m_canredo = false; }

private:
    t_object *m_jed;
    bool m_canundo = false, m_canredo = false;
    // Change notices still to come from undos and redos.
    int m_undonotices = 0;
};

// The window's content: the find bar (26 pixels high, at the top while it
// shows) and the text editor below it.
class JedFrameComponent : public juce::Component {
public:
    static constexpr int kFindHeight = 26;

    explicit JedFrameComponent(t_object *jed);
    ~JedFrameComponent() override;

    void resized() override;
    void setFindVisible(bool flag);
    zam_editor::FindComponent *getFindComponent() const { return m_find.get(); }
    JedTextEditor *getJedTextEditor() const { return m_editor.get(); }

private:
    std::unique_ptr<JedTextEditor> m_editor;
    std::unique_ptr<zam_editor::FindComponent> m_find;
};

// The frame of an editor object, or null for anything else.
JedFrameComponent *jed_frame(t_object *jed);

} // namespace zam_jed
