#include "ZamApplication.h"

#include "zam/zam.h"
#include "zam/zam_appevents.h"
#include "zam/zam_lookandfeel.h"
#include "zam/zam_tooltipwindow.h"
#include "core/runtime/zamapp_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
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

// The main tick.  A timer descriptor that the message thread's event loop
// watches runs zam_tick at the "eventinterval"; after each tick the kernel
// says whether anything is due, and while nothing is the timer is set for
// the next clock or stopped.  Whatever brings work meanwhile (from any
// thread) writes to the wake descriptor, which ticks at once.  Idle, the
// program then wakes for nothing.
struct MainTick {
    int timer = -1;
    int wake = -1;
    int interval = 0;      // ms; 0 while "zamapplication" has no timer installed
    bool periodic = false; // the timer is set to repeat at the interval

    void open() {
        timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (timer >= 0) juce::LinuxEventLoop::registerFdCallback(timer, [this](int) { onTimer(); });
        if (wake >= 0) juce::LinuxEventLoop::registerFdCallback(wake, [this](int) { onWake(); });
    }
    void close() {
        for (int *fd : {&timer, &wake}) {
            if (*fd < 0) continue;
            juce::LinuxEventLoop::unregisterFdCallback(*fd);
            ::close(*fd);
            *fd = -1;
        }
        interval = 0;
    }
    // The first tick after first_ms, then one every `every` ms (0: none).
    void arm(double first_ms, int every) {
        if (timer < 0) return;
        struct itimerspec its {};
        const auto ns = static_cast<long long>(first_ms * 1e6);
        its.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        its.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
        if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) its.it_value.tv_nsec = 1;
        its.it_interval.tv_sec = every / 1000;
        its.it_interval.tv_nsec = static_cast<long>(every % 1000) * 1000000L;
        timerfd_settime(timer, 0, &its, nullptr);
        periodic = every > 0;
    }
    void disarm() {
        if (timer < 0) return;
        struct itimerspec its {};
        timerfd_settime(timer, 0, &its, nullptr);
        periodic = false;
    }
    void install(t_atom_long ms) {
        interval = ms >= 1 ? static_cast<int>(ms) : 0;
        if (!interval) {
            disarm();
            return;
        }
        arm(1, interval); // the first tick after 1 ms, then one every interval
    }
    void tick() {
        zam_tick();
        if (!interval) return;
        const double wait = zam_tick_sleep();
        if (wait == 0) {
            if (!periodic) arm(interval, interval);
        } else if (wait < 0) {
            disarm();
        } else {
            arm(wait, interval);
        }
    }
    void onTimer() {
        std::uint64_t n;
        if (read(timer, &n, sizeof n) < 0) {
        }
        if (interval) tick();
    }
    void onWake() {
        std::uint64_t n;
        if (read(wake, &n, sizeof n) < 0) {
        }
        if (interval) tick();
    }
};

MainTick g_mainTick;

void installEventTimer(t_atom_long ms) { g_mainTick.install(ms); }

// Called by the kernel on any thread: one write, no lock, no allocation.
void wakeMainTick() {
    const std::uint64_t one = 1;
    if (g_mainTick.wake >= 0 && write(g_mainTick.wake, &one, sizeof one) < 0) {
    }
}

// One slice of the toolkit's message loop for a nested run: JUCE's public
// interface dispatches for a given time rather than one message at a time,
// so a nested run goes on until it is told to quit or the program quits.
t_atom_long dispatchOneMessage() {
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm && mm->runDispatchLoopUntil(1) ? 1 : 0;
}

void quitApplication() { juce::JUCEApplicationBase::quit(); }

void runQuitSequence() {
    t_symbol *zam = gensym("zam");
    if (zam && zam->s_thing)
        ae_quit();
    else
        juce::JUCEApplicationBase::quit();
}

// A quit asked for while menus or other modal components are up.  No
// window closes under a modal component, so they are dismissed first: the
// menus, then each modal component from the front one back as Escape
// would; one that takes no Escape as a click outside it would (a holder
// closes so), and one still modal then leaves its modal state with no
// answer.  The quit sequence runs once all of them are off the screen: one
// that runs a modal loop of its own (a question) goes when its loop has
// returned, so that the sequence does not run within that loop under it.
// One that stays on the screen holds the quit back two seconds at most.
class QuitAfterDismissal : private juce::Timer {
public:
    // Whether anything was up: the quit then follows from here.
    bool dismiss() {
        auto *modal = juce::ModalComponentManager::getInstanceWithoutCreating();
        const int n = modal ? modal->getNumModalComponents() : 0;
        for (int i = 0; i < n; ++i) dismissed.emplace_back(modal->getModalComponent(i));
        juce::PopupMenu::dismissAllActiveMenus();
        for (int left = n; left-- > 0 && modal->getNumModalComponents() > 0;) {
            juce::Component::SafePointer<juce::Component> front(modal->getModalComponent(0));
            if (auto *peer = front->getPeer()) peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
            if (front && front->isCurrentlyModal(false)) front->inputAttemptWhenModal();
            if (front && front->isCurrentlyModal(false)) front->exitModalState(0);
        }
        if (dismissed.empty()) return false;
        if (!isTimerRunning()) {
            since = juce::Time::getMillisecondCounter();
            startTimer(10);
        }
        return true;
    }
    bool pending() const { return isTimerRunning(); }

private:
    static constexpr juce::uint32 kLongestWaitMs = 2000;
    std::vector<juce::Component::SafePointer<juce::Component>> dismissed;
    juce::uint32 since = 0;

    void timerCallback() override {
        const bool showing =
            std::any_of(dismissed.begin(), dismissed.end(), [](const auto &c) { return c && c->isShowing(); });
        if (showing && juce::Time::getMillisecondCounter() - since < kLongestWaitMs) return;
        stopTimer();
        dismissed.clear();
        runQuitSequence();
    }
};

std::unique_ptr<QuitAfterDismissal> g_quitAfterDismissal;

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
    // The kernel reads the remote server's address after "/sms " from it.
    static std::string kept;
    kept = commandLine.toStdString();
    g_zamapp_commandline = kept.data();
    if (zam_startup() != 0) {
        std::fputs("Zam/Ulk Runtime: the kernel could not start\n", stderr);
        setApplicationReturnValue(1);
        quit();
        return;
    }
    post("%s %s", kName, kVersion);
    g_mainTick.open();
    zamapplication_setwakehook(wakeMainTick);
    zamapplication_seteventtimerhook(installEventTimer);
    zamapplication_setdispatchhook(dispatchOneMessage);
    zamapplication_setquithook(quitApplication);
    zamobject_setquithook(quitApplication);
    // Makes "zamapplication", which installs the event timer at the "zam"
    // object's "eventinterval" and follows its changes.
    zamapplication_init();
    watchQuitSignals();
    // The application's look, and its activation followed from here on.
    zamlookandfeel_startup();
    patcherview_tooltipwindow_startup();
    appevents_install();
    // The console window, when its preference says it opens at start-up;
    // what was posted so far becomes its first rows.
    post_mayshow();
    processCommandLine(commandLine);
    // Started by a peer that named its address: the server answers it from
    // the start.
    if (kept.find("/sms ") != std::string::npos) {
        t_symbol *peer = zamserver_getremoteurl();
        cpost("Zam: remote server %s\n", peer ? "listening" : "not listening");
    }
}

void ZamApplication::processCommandLine(const juce::String &commandLine) {
    // Each argument names one file; a name holding spaces comes quoted.
    juce::StringArray args;
    args.addTokens(commandLine, true);
    for (int i = 0; i < args.size(); ++i) {
        // "/sms <address>" is the remote server's, not a file.
        if (args[i] == "/sms") {
            ++i;
            continue;
        }
        openCommandLineFile(args[i]);
    }
}

void ZamApplication::systemRequestedQuit() {
    // The quit request runs the quit sequence, which decides; with menus
    // or modal components up, once they are dismissed.  The sequence's own
    // question about a document stays, and a request while a dismissal is
    // under way joins it.
    t_symbol *zam = gensym("zam");
    if (zam && zam->s_thing && object_attr_getlong(zam->s_thing, gensym("quitting"))) {
        runQuitSequence();
        return;
    }
    if (!g_quitAfterDismissal) g_quitAfterDismissal = std::make_unique<QuitAfterDismissal>();
    if (!g_quitAfterDismissal->dismiss() && !g_quitAfterDismissal->pending()) runQuitSequence();
}

void ZamApplication::shutdown() {
    unwatchQuitSignals();
    g_quitAfterDismissal.reset();
    // The event timer goes first, then the kernel in its shutdown order.
    zamapplication_destroyeventtimer(nullptr);
    zamapplication_setwakehook(nullptr);
    g_mainTick.close();
    appevents_uninstall();
    zam_shutdown();
    patcherview_tooltipwindow_shutdown();
    zamlookandfeel_shutdown();
}
