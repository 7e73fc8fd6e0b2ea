// The reference of the start-up benchmark: a JUCE application of the same
// JUCE build that shows one empty window as soon as it starts (and of the
// idle benchmark's figures with one window open).
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

class WindowApplication : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "window JUCE application"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String &) override {
        m_window = std::make_unique<juce::DocumentWindow>("window", juce::Colours::white, 0);
        m_window->setUsingNativeTitleBar(true);
        m_window->setBounds(40, 40, 400, 300);
        m_window->setVisible(true);
        std::printf("window JUCE application is up\n");
        std::fflush(stdout);
    }
    void shutdown() override { m_window.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> m_window;
};

START_JUCE_APPLICATION(WindowApplication)
