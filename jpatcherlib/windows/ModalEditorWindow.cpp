// The modal text editor window (see ModalEditorWindow.h).
#include "jpatcherlib/windows/ModalEditorWindow.h"

#include "jpatcherlib/lookandfeel/ZamLookAndFeel.h"

// Builds the editor, prompt and two buttons, and turns the user's choice into the window's modal
// result. Return and Escape act by clicking a button, and `buttonClicked` ends the modal state
// with 1 or 0 according to the button's name, so those names must match the strings compared
// there. Return reaches OK only when `returnEndsEditing` is set; otherwise it starts a new line.
// The window places itself, becomes visible, enters the modal state and then focuses the editor,
// in that order. Its text can be read for as long as the window exists.
ModalEditorComponent::ModalEditorComponent(ModalEditorWindow &window, const juce::String &text,
                                           const juce::String &prompt, bool returnEndsEditing)
    : m_window(window) {
    m_editor.setFont(zamSystemFont(13.0f));
    m_editor.setMultiLine(true, true);
    m_editor.setReturnKeyStartsNewLine(!returnEndsEditing);
    m_editor.setText(text, false);
    m_editor.setIndents(1, 1);
    m_editor.setScrollbarsShown(true);
    m_editor.addListener(this);
    addAndMakeVisible(m_editor);
    m_ok.setName("OK");
    m_cancel.setName("Cancel");
    m_ok.addListener(this);
    m_cancel.addListener(this);
    addAndMakeVisible(m_ok);
    addAndMakeVisible(m_cancel);
    m_prompt.setText(prompt, juce::dontSendNotification);
    addAndMakeVisible(m_prompt);
}

ModalEditorComponent::~ModalEditorComponent() {
    m_editor.removeListener(this);
    m_ok.removeListener(this);
    m_cancel.removeListener(this);
}

void ModalEditorComponent::mouseDown(const juce::MouseEvent &) { m_pressPos = m_window.getPosition(); }

void ModalEditorComponent::mouseDrag(const juce::MouseEvent &e) {
    // The whole offset is added to the position saved at the press, so steps do not add up: from
    // (100, 100) an offset of (5, -3) gives (105, 97).
    m_window.setTopLeftPosition(m_pressPos + e.getOffsetFromDragStart());
}

void ModalEditorComponent::paint(juce::Graphics &g) {
    g.setColour(juce::Colours::black);
    g.drawRect(m_editor.getBounds().expanded(1), 1);
}

void ModalEditorComponent::resized() {
    const int w = getWidth(), h = getHeight();
    // In a 418 by 260 area the editor is 375 by 169, Cancel spans x 285 to 336 and OK starts at
    // 344, leaving 8 pixels between them.
    m_editor.setBounds(21, 44, w - 43, h - 91);
    m_ok.setBounds(w - 74, h - 36, 51, 18);
    m_cancel.setBounds(w - 133, h - 36, 51, 18);
    m_prompt.setBounds(21, 17, m_prompt.getFont().getStringWidth(m_prompt.getText()) + 7, 18);
}

void ModalEditorComponent::textEditorReturnKeyPressed(juce::TextEditor &) { m_ok.triggerClick(); }
void ModalEditorComponent::textEditorEscapeKeyPressed(juce::TextEditor &) { m_cancel.triggerClick(); }

void ModalEditorComponent::buttonClicked(juce::Button *b) {
    if (b->getName() == "OK") m_window.exitModalState(1);
    else if (b->getName() == "Cancel") m_window.exitModalState(0);
}

// The movement watcher needs a component, so without an owner the window watches itself and
// `componentMovedOrResized` ignores the calls.
ModalEditorWindow::ModalEditorWindow(juce::Component *owner, const juce::String &text, const juce::String &prompt,
                                     bool returnEndsEditing)
    : juce::ResizableWindow("", juce::Colours::white, true), juce::ComponentMovementWatcher(owner ? owner : this),
      m_owner(owner), m_content(nullptr) {
    setWantsKeyboardFocus(false);
    setResizable(true, true);
    m_content = new ModalEditorComponent(*this, text, prompt, returnEndsEditing);
    // The window owns the content from here; `m_content` is just a pointer to it.
    setContentOwned(m_content, false);
    placeBesideOwner();
    setVisible(true);
    // Every other window is blocked while it is up.
    enterModalState(true);
    // Focus can only be taken by a component that is showing, so this comes last.
    m_content->editor().grabKeyboardFocus();
}

ModalEditorWindow::~ModalEditorWindow() { clearContentComponent(); }

void ModalEditorWindow::getEditorText(juce::String &out) const {
    if (m_content) m_content->getText(out);
}

void ModalEditorWindow::placeBesideOwner() {
    const juce::Point<int> at = m_owner ? m_owner->getScreenPosition() : juce::Point<int>();
    // If no display is found, this huge area leaves the position unchanged.
    juce::Rectangle<int> area(0, 0, 1 << 20, 1 << 20);
    if (const auto *d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(at)) area = d->userArea;
    int x = at.x + 25, y = at.y + 25;
    // With a right edge at 1920 and the owner at x 1600, 1625 + 418 passes the edge, so x becomes
    // 1502.
    if (x + kWidth > area.getRight()) x = area.getRight() - kWidth;
    if (y + kHeight > area.getBottom()) y = area.getBottom() - kHeight;
    setBounds(x, y, kWidth, kHeight);
}

void ModalEditorWindow::componentMovedOrResized(bool moved, bool) {
    if (!moved || !m_owner) return;
    setTopLeftPosition(m_owner->getScreenPosition() + juce::Point<int>(25, 25));
    // False raises the window without moving the keyboard focus to it.
    toFront(false);
}
