// The find bar of a patcher window: a search field, the buttons Select All,
// previous, next and Done, and two result labels (matches here, matches in
// subpatchers).  The bar only reports what the user does, as messages to
// its find master (the patcher view, or an object standing in for it),
// which searches and writes the results back.  The frame makes it hidden
// and shows or hides it.  Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "zam/zam_types.h"

#include <memory>

namespace zam_editor {

class FindComponent;

// The search field: a rounded white field under the editor's own text.
class FindComponentTextEditor : public juce::TextEditor {
public:
    FindComponentTextEditor();
    void paint(juce::Graphics &g) override;
};

// A result label: a click reports itself to the bar.
class FindComponentLabel : public juce::Label {
public:
    FindComponentLabel(FindComponent *owner, const juce::String &name);
    void mouseDown(const juce::MouseEvent &) override;
    // With h >= 0 the height becomes h; the width then fits the text plus
    // the height and 6 pixels.
    void changeWidthToFitText(int h);

private:
    FindComponent *findComponent;
};

class FindComponent : public juce::Component, public juce::TextEditor::Listener, public juce::Button::Listener {
public:
    // Search flags of the patcher's "find": class names, box texts and
    // scripting names, regardless of case, as contained text.
    static constexpr unsigned long kDefaultFlags = 0xFFFF;

    explicit FindComponent(bool showSelectAll);
    ~FindComponent() override;

    void setFindMaster(t_object *m) { master = m; }
    t_object *getFindMaster() const { return master; }
    unsigned long getFindFlags() const { return flags; }
    void setFindFlags(unsigned long f) { flags = f; }
    void setSelectAllVisible(bool show);
    bool isSelectAllVisible() const { return selectallshown; }
    // Shows or hides the bar; shown, the whole text is selected and the
    // field takes the keyboard focus.
    void activateFind(bool show);
    juce::String getFindText() const;
    // Without a change notification.
    void setFindText(const juce::String &text);
    void setFindResult1Text(const juce::String &text);
    void setFindResult2Text(const juce::String &text);
    // Select All, next and previous.
    void setFindEnablement(bool enabled);
    void findComponentLabelClicked(FindComponentLabel *label);

    void paint(juce::Graphics &g) override;
    void resized() override;
    void textEditorTextChanged(juce::TextEditor &) override;
    void textEditorReturnKeyPressed(juce::TextEditor &) override;
    void textEditorEscapeKeyPressed(juce::TextEditor &) override;
    void textEditorFocusLost(juce::TextEditor &) override;
    void buttonClicked(juce::Button *b) override;

    // The parts, for the frame's layout checks and the window tests.
    FindComponentTextEditor *getField() const { return made_field(); }
    juce::TextButton *getSelectAllButton() const { return selectall.get(); }
    juce::TextButton *getPrevButton() const { return prev.get(); }
    juce::TextButton *getNextButton() const { return next.get(); }
    juce::TextButton *getDoneButton() const { return done.get(); }
    FindComponentLabel *getResults1() const { return results1.get(); }
    FindComponentLabel *getResults2() const { return results2.get(); }

private:
    void tell(const char *message);
    FindComponentTextEditor *made_field() const;

    t_object *master = nullptr;
    mutable std::unique_ptr<FindComponentTextEditor> field; // made when first needed
    std::unique_ptr<juce::TextButton> selectall;
    std::unique_ptr<juce::TextButton> prev;
    std::unique_ptr<juce::TextButton> next;
    std::unique_ptr<juce::TextButton> done;
    std::unique_ptr<FindComponentLabel> results1;
    std::unique_ptr<FindComponentLabel> results2;
    unsigned long flags = kDefaultFlags;
    bool selectallshown;
};

// The field's width for a bar of width w whose four buttons together are
// buttons wide.
int find_field_width(int w, int buttons);

} // namespace zam_editor
