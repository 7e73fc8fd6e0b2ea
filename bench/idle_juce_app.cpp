// The reference of the idle benchmark: a JUCE application of the same JUCE
// build that does nothing at all (no window, no timer), so that what its
// message loop costs idle can stand beside what the program costs.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

class IdleApplication : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "idle JUCE application"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String &) override {
        std::printf("idle JUCE application is up\n");
        std::fflush(stdout);
    }
    void shutdown() override {}
};

START_JUCE_APPLICATION(IdleApplication)
