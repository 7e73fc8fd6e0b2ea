#include "ZamApplication.h"

#include "zam/zam.h"
#include "core/runtime/zamapp_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A quit request by signal (SIGTERM, SIGINT, or SIGHUP when the terminal
// closes) reaches the message thread through a pipe that its event loop
// watches: the handler only writes a byte, and nothing wakes the program
// while no signal comes.
int g_quitPipe[2] = {-1, -1};

extern "C" void zam_quit_signal(int) {
    const int saved = errno;
    const char c = 1;
    if (g_quitPipe[1] >= 0 && write(g_quitPipe[1], &c, 1) < 0) {
    }
    errno = saved;
}

void installQuitSignals() {
    if (g_quitPipe[0] < 0 && pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_quitPipe[0] = g_quitPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = zam_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void watchQuitSignals() {
    if (g_quitPipe[0] < 0) return;
    juce::LinuxEventLoop::registerFdCallback(g_quitPipe[0], [](int fd) {
        char buf[64];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        if (auto *app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
    });
}

void unwatchQuitSignals() {
    if (g_quitPipe[0] >= 0) juce::LinuxEventLoop::unregisterFdCallback(g_quitPipe[0]);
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

// Opens one file named on the command line through the loader, and says
// on the console whether it opened and, when not, why.
void openCommandLineFile(const juce::String &text) {
    const juce::String name = text.trim().unquoted();
    if (name.isEmpty()) return;
    const char *shown = name.toRawUTF8();
    // A relative name is taken in the folder the program was started from,
    // not in the kernel's default folder.
    const juce::File f = juce::File::getCurrentWorkingDirectory().getChildFile(name);
    const juce::String full = f.getFullPathName();
    struct stat st;
    if (stat(full.toRawUTF8(), &st) != 0) {
        const int why = errno;
        cpost("Zam: unable to open [%s]: %s\n", shown, why == ENOENT ? "no such file" : std::strerror(why));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        cpost("Zam: unable to open [%s]: it is a folder\n", shown);
        return;
    }
    if (access(full.toRawUTF8(), R_OK) != 0) {
        cpost("Zam: unable to open [%s]: %s\n", shown, std::strerror(errno));
        return;
    }
    short path = 0;
    char file[PATH_CHAR_MAX];
    file[0] = 0;
    const auto *name16 = reinterpret_cast<const t_uint16 *>(full.toUTF16().getAddress());
    if (path_fromunicodepathname(name16, &path, file, 1) != 0 || !file[0]) {
        cpost("Zam: unable to open [%s]\n", shown);
        return;
    }
    short opened = 0;
    const short handled = dropload_report(file, path, &opened);
    if (opened) cpost("Zam: opened [%s]\n", shown);
    else if (!handled) cpost("Zam: unable to open [%s]: not a patcher file\n", shown);
    // The loader has said what is wrong with the file's contents.
    else cpost("Zam: unable to open [%s]: the file could not be read as a patcher\n", shown);
}
} // namespace

void ZamApplication::initialise(const juce::String &commandLine) {
    m_commandLine = commandLine;
    installQuitSignals();
    // Until the console window exists, every post goes to the standard
    // output with the command line's own lines.
    post_setconsolefd(1);
    if (commandLine.isNotEmpty()) cpost("cmd line %s\n", commandLine.toRawUTF8());
    if (zam_startup() != 0) {
        std::fputs("Zam/Ulk Runtime: the kernel could not start\n", stderr);
        setApplicationReturnValue(1);
        quit();
        return;
    }
    post("%s %s", kName, kVersion);
    g_eventTimer = &m_eventTimer;
    zamapplication_seteventtimerhook(installEventTimer);
    zamapplication_setdispatchhook(dispatchOneMessage);
    zamapplication_setquithook(quitApplication);
    zamobject_setquithook(quitApplication);
    // Makes "zamapplication", which installs the event timer at the "zam"
    // object's "eventinterval" and follows its changes.
    zamapplication_init();
    watchQuitSignals();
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

void ZamApplication::systemRequestedQuit() {
    // The quit request goes to the global "zam" object, which decides.
    t_symbol *zam = gensym("zam");
    if (zam && zam->s_thing)
        typedmess(zam->s_thing, gensym("quit"), 0, nullptr);
    else
        quit();
}

void ZamApplication::shutdown() {
    unwatchQuitSignals();
    // The event timer goes first, then the kernel in its shutdown order.
    zamapplication_destroyeventtimer(nullptr);
    m_eventTimer.stopTimer();
    g_eventTimer = nullptr;
    zam_shutdown();
}
