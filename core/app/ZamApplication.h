// The JUCE application object: keeps the command line, brings the kernel up
// in initialise and down again in shutdown.
#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ZamApplication : public juce::JUCEApplication {
public:
    ZamApplication() = default;

    // The program's name and version, also printed by "--version".
    static constexpr const char *kName = "Zam/Ulk Runtime";
    static constexpr const char *kVersion = "0.1.0";

    const juce::String getApplicationName() override { return kName; }
    const juce::String getApplicationVersion() override { return kVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String &commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted(const juce::String &commandLine) override { processCommandLine(commandLine); }

    // Opens each file the command line names (paths relative to the current
    // folder); each is reported on the console as opened or, with the
    // reason, as not, and the others are still opened.
    void processCommandLine(const juce::String &commandLine);

    // The command line as it was given to initialise.
    const juce::String &commandLine() const { return m_commandLine; }

private:
    juce::String m_commandLine;
};
