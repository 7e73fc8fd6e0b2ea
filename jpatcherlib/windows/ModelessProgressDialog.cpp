// The modeless progress dialog (see ModelessProgressDialog.h).
#include "jpatcherlib/windows/ModelessProgressDialog.h"

// Builds a progress window that never enters a modal state: a read-only message, a bar and, if
// asked for, a Cancel button. The dialog's setters find this component through `progressComponent`
// and pass the values on. A click on Cancel only runs the stored callback; closing the dialog is
// left to its user.
ModelessProgressComponent::ModelessProgressComponent(bool withCancel) {
    m_message.setReadOnly(true);
    m_message.setMultiLine(true, true);
    m_message.setColour(juce::TextEditor::backgroundColourId, juce::Colour(ModelessProgressDialog::kBackground));
    m_message.setColour(juce::TextEditor::textColourId, juce::Colour(0xFF444444));
    m_message.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(m_message);
    // The bar keeps a reference to `m_progress` and polls it, so that member must outlive the bar.
    m_bar = std::make_unique<juce::ProgressBar>(m_progress);
    m_bar->setColour(juce::ProgressBar::foregroundColourId, juce::Colour(0xFF7690AA));
    addAndMakeVisible(*m_bar);
    if (withCancel) {
        m_cancel = std::make_unique<juce::TextButton>("Cancel");
        m_cancel->setName("Cancel");
        m_cancel->addListener(this);
        addAndMakeVisible(*m_cancel);
    }
}

ModelessProgressComponent::~ModelessProgressComponent() {
    if (m_cancel) m_cancel->removeListener(this);
}

void ModelessProgressComponent::resized() {
    const int w = getWidth(), h = getHeight();
    // The message ends at h - 65 and the bar runs from h - 60 to h - 40, clear of the button at h
    // - 30.
    m_message.setBounds(50, 10, w - 100, h - 75);
    m_bar->setBounds(25, h - 60, w - 50, 20);
    if (m_cancel) m_cancel->setBounds(w - 100, h - 30, 50, 18);
}

void ModelessProgressComponent::buttonClicked(juce::Button *b) {
    // Calling an empty `std::function` would throw, so a click before a callback is set does
    // nothing.
    if (b && b->getName() == "Cancel" && m_cancel_fn) m_cancel_fn();
}

ModelessProgressDialog::ModelessProgressDialog(const juce::String &title)
    : juce::ResizableWindow(title, juce::Colour(kBackground), true) {
    // This form has a Cancel button and no drop shadow; the other has the shadow and lets the
    // caller choose the button.
    build(true, false);
}

ModelessProgressDialog::ModelessProgressDialog(const juce::String &title, bool withCancel)
    : juce::ResizableWindow(title, juce::Colour(kBackground), true) {
    build(withCancel, true);
}

ModelessProgressDialog::~ModelessProgressDialog() { clearContentComponent(); }

void ModelessProgressDialog::build(bool withCancel, bool shadow) {
    setDropShadowEnabled(shadow);
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    setBounds(kX, kY, kWidth, kHeight);
    // The content takes the window's size, not the other way round.
    setContentOwned(new ModelessProgressComponent(withCancel), false);
    setVisible(true);
}

ModelessProgressComponent *ModelessProgressDialog::progressComponent() const {
    // The cast gives null when there is no such content, and the setters below then do nothing.
    return dynamic_cast<ModelessProgressComponent *>(getContentComponent());
}

void ModelessProgressDialog::setProgress(double value) {
    if (auto *c = progressComponent()) c->setProgress(value);
}

void ModelessProgressDialog::setMessage(const juce::String &text) {
    if (auto *c = progressComponent()) c->setMessage(text);
}

void ModelessProgressDialog::setCancelCallback(std::function<void()> fn) {
    if (auto *c = progressComponent()) c->setCancelCallback(std::move(fn));
}
