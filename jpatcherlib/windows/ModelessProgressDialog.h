// A small modeless window for a long operation that runs while the user
// keeps working: a message, a progress bar and optionally "Cancel".  It
// shows itself when made (480 x 120 at 150, 150, not resizable, with the
// native title bar); the caller sets the progress (0.0 to 1.0, the bar
// follows by itself) and the message, and may give a function that
// "Cancel" calls.  The dialog stays up until its owner deletes it.  Main
// thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ModelessProgressComponent : public juce::Component, public juce::Button::Listener {
public:
    explicit ModelessProgressComponent(bool withCancel);
    ~ModelessProgressComponent() override;
    void resized() override;
    void buttonClicked(juce::Button *b) override;

    void setProgress(double value) { m_progress = value; }
    double getProgress() const { return m_progress; }
    void setMessage(const juce::String &text) { m_message.setText(text, false); }
    void setCancelCallback(std::function<void()> fn) { m_cancel_fn = std::move(fn); }

    juce::TextEditor &messageEditor() { return m_message; }
    juce::ProgressBar &progressBar() { return *m_bar; }
    juce::TextButton *cancelButton() const { return m_cancel.get(); }

private:
    juce::TextEditor m_message;
    double m_progress = 0.0; // watched by the bar: declared before it
    std::unique_ptr<juce::ProgressBar> m_bar;
    std::unique_ptr<juce::TextButton> m_cancel;
    std::function<void()> m_cancel_fn;
};

class ModelessProgressDialog : public juce::ResizableWindow {
public:
    // With "Cancel" and without a drop shadow.
    explicit ModelessProgressDialog(const juce::String &title);
    // With a drop shadow; "Cancel" only when withCancel is set.
    ModelessProgressDialog(const juce::String &title, bool withCancel);
    ~ModelessProgressDialog() override;

    // Each does nothing when the dialog has no content.
    void setProgress(double value);
    void setMessage(const juce::String &text);
    void setCancelCallback(std::function<void()> fn);

    ModelessProgressComponent *progressComponent() const;

    static constexpr int kX = 150, kY = 150, kWidth = 480, kHeight = 120;
    static constexpr juce::uint32 kBackground = 0xFFEEEEEE;

private:
    void build(bool withCancel, bool shadow);
};
