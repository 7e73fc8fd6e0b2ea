#include "ZamApplication.h"

#include "zam/zam.h"
#include "core/runtime/zamapp_internal.h"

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

// The event timer that "zamapplication" installs and removes.
ZamApplication::EventTimer *g_eventTimer = nullptr;

void installEventTimer(t_atom_long ms) {
    if (!g_eventTimer) return;
    g_eventTimer->stopTimer();
    if (ms >= 1) g_eventTimer->install(static_cast<int>(ms));
}

// One slice of the toolkit's message loop for a nested run: JUCE's public
// interface dispatches for a given time rather than one message at a time,
// so a nested run goes on until it is told to quit or the program quits.
t_atom_long dispatchOneMessage() {
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm && mm->runDispatchLoopUntil(1) ? 1 : 0;
}

void quitApplication() { juce::JUCEApplicationBase::quit(); }

// Opens one file named on the command line through the loader.
void openCommandLineFile(const juce::String &text) {
    const juce::String name = text.trim().unquoted();
    if (name.isEmpty()) return;
    // A relative name is taken in the folder the program was started from,
    // not in the kernel's default folder.
    const juce::String full = juce::File::getCurrentWorkingDirectory().getChildFile(name).getFullPathName();
    short path = 0;
    char file[PATH_CHAR_MAX];
    file[0] = 0;
    const auto *name16 = reinterpret_cast<const t_uint16 *>(full.toUTF16().getAddress());
    if (path_fromunicodepathname(name16, &path, file, 1) != 0 || !file[0] || !dropload(file, path))
        cpost("Zam: unable to open [%s]\n", name.toRawUTF8());
}
} // namespace

void ZamApplication::initialise(const juce::String &commandLine) {
    m_commandLine = commandLine;
    installQuitSignals();
    if (commandLine.isNotEmpty()) cpost("cmd line %s\n", commandLine.toRawUTF8());
    if (zam_startup() != 0) {
        std::fputs("Zam/Ulk Runtime: the kernel could not start\n", stderr);
        setApplicationReturnValue(1);
        quit();
        return;
    }
    post("Zam/Ulk Runtime %s", getApplicationVersion().toRawUTF8());
    g_eventTimer = &m_eventTimer;
    zamapplication_seteventtimerhook(installEventTimer);
    zamapplication_setdispatchhook(dispatchOneMessage);
    zamapplication_setquithook(quitApplication);
    zamobject_setquithook(quitApplication);
    // Makes "zamapplication", which installs the event timer at the "zam"
    // object's "eventinterval" and follows its changes.
    zamapplication_init();
    m_quitWatcher.startTimer(50);
    processCommandLine(commandLine);
}

void ZamApplication::processCommandLine(const juce::String &commandLine) {
    // Each argument names one file; a name holding spaces comes quoted.
    juce::StringArray args;
    args.addTokens(commandLine, true);
    for (const juce::String &arg : args) openCommandLineFile(arg);
}

void ZamApplication::EventTimer::install(int intervalMs) {
    m_interval = intervalMs < 1 ? 1 : intervalMs;
    m_first = true;
    // The first tick comes after 1 ms, then one every interval.
    startTimer(1);
}

void ZamApplication::EventTimer::timerCallback() {
    if (m_first) {
        m_first = false;
        startTimer(m_interval);
    }
    zam_tick();
}

void ZamApplication::QuitWatcher::timerCallback() {
    if (g_quitRequested.exchange(0)) {
        if (auto *app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
}

void ZamApplication::systemRequestedQuit() {
    // The quit request goes to the global "zam" object, which decides.
    t_symbol *zam = gensym("zam");
    if (zam && zam->s_thing)
        typedmess(zam->s_thing, gensym("quit"), 0, nullptr);
    else
        quit();
}

void ZamApplication::shutdown() {
    m_quitWatcher.stopTimer();
    // The event timer goes first, then the kernel in its shutdown order.
    zamapplication_destroyeventtimer(nullptr);
    m_eventTimer.stopTimer();
    g_eventTimer = nullptr;
    zam_shutdown();
}
