#include "ZamApplication.h"

#include "zam/zam.h"
#include "zamtick_internal.h"

#include <atomic>
#include <csignal>

namespace {
// Set by the signal handler; only an atomic store happens there.
std::atomic<int> g_quitRequested{0};

extern "C" void zam_quit_signal(int) { g_quitRequested.store(1); }

void installQuitSignals() {
    struct sigaction sa {};
    sa.sa_handler = zam_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
} // namespace

void ZamApplication::initialise(const juce::String &commandLine) {
    m_commandLine = commandLine;
    installQuitSignals();
    if (zam_startup() != 0) {
        std::fputs("Zam/Ulk Runtime: the kernel could not start\n", stderr);
        setApplicationReturnValue(1);
        quit();
        return;
    }
    post("Zam/Ulk Runtime %s", getApplicationVersion().toRawUTF8());
    m_eventTimer.install();
    m_quitWatcher.startTimer(50);
}

void ZamApplication::EventTimer::install() {
    stopTimer();
    // The first tick comes after 1 ms, then one every interval.
    startTimer(1);
}

void ZamApplication::EventTimer::timerCallback() {
    const int interval = static_cast<int>(zam_eventinterval_get());
    if (getTimerInterval() != interval) startTimer(interval);
    zam_tick();
}

void ZamApplication::QuitWatcher::timerCallback() {
    if (g_quitRequested.exchange(0)) {
        if (auto *app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
}

void ZamApplication::systemRequestedQuit() { quit(); }

void ZamApplication::shutdown() {
    m_quitWatcher.stopTimer();
    // The event timer goes first, then the kernel in its shutdown order.
    m_eventTimer.stopTimer();
    zam_shutdown();
}
