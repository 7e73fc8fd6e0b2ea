// The web-view layer (zamweb.h): the process that holds the web view, the
// lines it reports turned into the box's callbacks in the order the box
// relies on (provisional start, resources, title and visit, finish or
// failure), addresses completed before loading, and the decisions on
// application addresses that pages follow.
#include "jpatcherlib/web/zamweb.h"

#include "zam/zam.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zam_web {

namespace {

// Embedding components of web views that went.  The toolkit's embedding
// component answers a move of its client window with a call it queues on
// the message thread, holding the component; deleting it at once would
// leave that call reading freed memory.  A component that goes is kept
// here, off every window and without its client window, until a second
// after the last one came (long after the display has answered its last
// change), or until the toolkit shuts down, whichever is first.
class EmbedGraveyard : public juce::DeletedAtShutdown, private juce::Timer {
public:
    ~EmbedGraveyard() override {
        stopTimer();
        kept.clear();
        clearSingletonInstance();
    }
    void keep(std::unique_ptr<juce::XEmbedComponent> c) {
        if (!c) return;
        // The web view's window is given back now, while its process still
        // owns it: once that process ends, the display may give the same
        // window number to the next web view's process, and the component
        // must never reparent that one when it is deleted.
        c->removeClient();
        c->setVisible(false);
        kept.push_back(std::move(c));
        startTimer(1000);
    }
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(EmbedGraveyard)

private:
    void timerCallback() override {
        stopTimer();
        kept.clear();
    }
    std::vector<std::unique_ptr<juce::XEmbedComponent>> kept;
};

JUCE_IMPLEMENT_SINGLETON(EmbedGraveyard)

constexpr const char *kHelperName = "zamwebview";

bool executable(const std::string &p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::string folder_of(const std::string &file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

void put_field(std::string &out, const std::string &s) {
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
}

std::vector<std::string> fields_of(const std::string &line) {
    std::vector<std::string> f(1);
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        if (c == '\t') f.emplace_back();
        else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            f.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else f.back() += c;
    }
    return f;
}

int field_int(const std::vector<std::string> &f, size_t i) {
    if (i >= f.size()) return 0;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(f[i].c_str(), &end, 10);
    if (errno != 0 || end == f[i].c_str() || v < INT_MIN || v > INT_MAX) return 0;
    return static_cast<int>(v);
}

const std::string &field(const std::vector<std::string> &f, size_t i) {
    static const std::string none;
    return i < f.size() ? f[i] : none;
}

} // namespace

std::string helper_path() {
    if (const char *env = std::getenv("ZAM_WEBVIEW_HELPER")) return executable(env) ? env : "";
    std::vector<std::string> candidates;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        candidates.push_back(folder_of(exe) + "/" + kHelperName);
    }
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&helper_path), &info) && info.dli_fname) {
        const std::string lib = folder_of(info.dli_fname);
        candidates.push_back(lib + "/" + kHelperName);
        candidates.push_back(folder_of(lib) + "/bin/" + kHelperName);
    }
    for (const std::string &c : candidates)
        if (executable(c)) return c;
    return "";
}

ZamWeb::ZamWeb(void *context, bool spawn) : callbackContext(context) {
    if (!spawn) return;
    const std::string helper = helper_path();
    if (helper.empty()) return;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    // Nothing else of the program's is handed on (open files, sockets,
    // locks): the web view's processes could outlive what they hold.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    char *argv[] = {const_cast<char *>(kHelperName), nullptr};
    pid_t child = -1;
    const int rc = posix_spawn(&child, helper.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        return;
    }
    pid = child;
    sock = sv[0];
    // The event loop may still call a callback it collected before the
    // instance went (another instance's callback freed it).
    std::weak_ptr<bool> present = alive;
    juce::LinuxEventLoop::registerFdCallback(sock, [this, present](int) {
        if (const std::shared_ptr<bool> a = present.lock())
            if (*a) readable();
    });
}

ZamWeb::~ZamWeb() {
    *alive = false;
    freeing = 1;
    removeFromHost();
    if (embed && juce::MessageManager::getInstanceWithoutCreating())
        EmbedGraveyard::getInstance()->keep(std::move(embed));
    embed.reset();
    if (sock >= 0) {
        juce::LinuxEventLoop::unregisterFdCallback(sock);
        ::close(sock);
        sock = -1;
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
}

void ZamWeb::free() { freeing = 1; }

void ZamWeb::send(const char *cmd, const std::string &a, const std::string &b) {
    if (sock < 0) return;
    std::string line = cmd;
    if (!a.empty() || !b.empty()) {
        line += '\t';
        put_field(line, a);
    }
    if (!b.empty()) {
        line += '\t';
        put_field(line, b);
    }
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t w = ::send(sock, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

void ZamWeb::readable() {
    char buf[4096];
    const ssize_t n = ::recv(sock, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        // The web view process is gone: nothing more will come.
        juce::LinuxEventLoop::unregisterFdCallback(sock);
        ::close(sock);
        sock = -1;
        return;
    }
    if (n < 0) return;
    inbox.append(buf, static_cast<size_t>(n));
    const std::shared_ptr<bool> still = alive;
    size_t nl;
    while (sock >= 0 && (nl = inbox.find('\n')) != std::string::npos) {
        const std::string line = inbox.substr(0, nl);
        inbox.erase(0, nl + 1);
        handleLine(line);
        if (!*still) return;
    }
}

void ZamWeb::handleLine(const std::string &line) {
    if (freeing) return;
    const std::vector<std::string> f = fields_of(line);
    const std::string &what = f[0];
    if (what == "plug") {
        plugId = std::strtoul(field(f, 1).c_str(), nullptr, 10);
        if (plugId == 0) return;
        if (embed) {
            if (host && embed->getParentComponent() == host) host->removeChildComponent(embed.get());
            EmbedGraveyard::getInstance()->keep(std::move(embed));
        }
        embed = std::make_unique<juce::XEmbedComponent>(plugId, true, false);
        layout();
    } else if (what == "start") {
        gotTitle = 0;
        lastTitle.clear();
        resourceCount = resourceFailedCount = resourceCompletedCount = 0;
    } else if (what == "commit") {
        committed = field(f, 1);
    } else if (what == "title") {
        title(field(f, 1), field(f, 2));
    } else if (what == "finish") {
        finishLoad(field(f, 1), field(f, 2));
    } else if (what == "fail") {
        switch (classify_failure(field(f, 1), field_int(f, 2))) {
        case Failure::Finished: finishLoad(committed, ""); break;
        case Failure::Cancelled: break;
        case Failure::Report:
            if (errorCallback)
                errorCallback(callbackContext, field(f, 3).c_str(), this, field_int(f, 2), field(f, 1).c_str());
            break;
        }
    } else if (what == "res") {
        const std::string &kind = field(f, 1);
        if (kind == "start") resourceCount++;
        else if (kind == "finish") resourceCompletedCount++;
        else if (kind == "fail") resourceFailedCount++;
        else return;
        updateResourceStatus();
    } else if (what == "nav") {
        const NavigationDecision d = navigation_policy(field(f, 1), field(f, 2));
        if (d.what == Navigation::Application && zamUrlCallback) zamUrlCallback(callbackContext, d.flag, d.text.c_str());
        else if (d.what == Navigation::Refused)
            error("jweb: a page may not send \"%s\" to zam (only openfilefront, showdoc, docintro and launchbrowser with "
                  "an http or https address)",
                  d.selector.c_str());
    } else if (what == "found") {
        find.set_total(field_int(f, 1));
    }
}

// Each callback may free the instance (its box or view going): false when
// it did, and nothing more of it may be touched.
bool ZamWeb::title(const std::string &t, const std::string &url) {
    if (gotTitle && t == lastTitle) return true;
    gotTitle = 1;
    lastTitle = t;
    return reportTitle(t, url);
}

bool ZamWeb::reportTitle(const std::string &t, const std::string &url) {
    const std::shared_ptr<bool> still = alive;
    if (titleCallback) titleCallback(callbackContext, t.c_str());
    if (!*still) return false;
    if (!url.empty() && historyCallback) historyCallback(callbackContext, url.c_str());
    return *still;
}

// A finished main-frame load.  The web view may report the page's title
// after the finish: a title it already has counts as the title of the load.
void ZamWeb::finishLoad(const std::string &url, const std::string &t) {
    if (!gotTitle) {
        if (!t.empty()) {
            if (!title(t, url)) return;
        } else {
            gotTitle = 1;
            lastTitle = url.empty() ? "Untitled" : url;
            if (!reportTitle(lastTitle, url)) return;
        }
    }
    if (finishLoadCallback) finishLoadCallback(callbackContext, "finishLoad:", this);
}

void ZamWeb::updateResourceStatus() {
    if (resourceCallback) resourceCallback(callbackContext, resourceCount, resourceCompletedCount, resourceFailedCount);
}

void ZamWeb::connectURL(const std::string &address) {
    if (freeing) return;
    long flag = 0;
    std::string rest;
    if (application_prefix(address, &flag, &rest)) {
        // The box's own address (its patcher asked for it): passed on as it
        // stands.
        if (zamUrlCallback) zamUrlCallback(callbackContext, flag, rest.c_str());
        return;
    }
    gotTitle = 0;
    send("load", complete_address(address));
}

void ZamWeb::putInHost(juce::Component *h) {
    if (host == h) return;
    removeFromHost();
    host = h;
    layout();
}

void ZamWeb::removeFromHost() {
    if (host && embed) host->removeChildComponent(embed.get());
    host = nullptr;
}

namespace {

juce::Rectangle<int> visible_part(const juce::Component &c) {
    // The component's area, cut by every parent on the way up to the
    // top-level window, then back in the component's own coordinates.
    juce::Rectangle<int> r = c.getLocalBounds();
    const juce::Component *below = &c;
    const juce::Component *p = c.getParentComponent();
    for (; p; below = p, p = p->getParentComponent())
        r = p->getLocalArea(below, r).getIntersection(p->getLocalBounds());
    return below == &c ? r : c.getLocalArea(below, r);
}

} // namespace

// The native window covers the part of the host that the top-level window
// shows, never more: a native window is drawn over everything of the
// toolkit's, so a box reaching past its viewport (or under a toolbar)
// would cover what lies there.  With nothing visible it leaves the window.
void ZamWeb::layout() {
    if (!host || !embed) return;
    const juce::Rectangle<int> shown = visible_part(*host);
    if (shown.isEmpty()) {
        if (embed->getParentComponent() == host) host->removeChildComponent(embed.get());
        return;
    }
    embed->setBounds(shown);
    if (embed->getParentComponent() != host) host->addAndMakeVisible(embed.get());
    embed->updateEmbeddedBounds();
}

void ZamWeb::searchForward(const std::string &text, bool fresh) {
    const FindStep s = find.forward(fresh);
    send("find", text, s == FindStep::Search ? "search" : "next");
}

void ZamWeb::searchBackward(const std::string &text, bool fresh) {
    const FindStep s = find.backward(fresh);
    send("find", text, s == FindStep::SearchLast ? "last" : "prev");
}

// ---- Glue. ----

ZamWeb *NewZamWebInstance(void *context) { return new ZamWeb(context, true); }
void FreeZamWebInstance(ZamWeb *x) {
    if (!x) return;
    x->free();
    x->removeFromHost();
    delete x;
}
void LoadURL(ZamWeb *x, const char *url) {
    if (x) x->connectURL(url ? url : "");
}
bool IsInHostWindow(ZamWeb *x) { return x && x->inHost(); }
void PutInHostWindow(ZamWeb *x, juce::Component *host) {
    if (x) x->putInHost(host);
}
void RemoveFromHostWindow(ZamWeb *x) {
    if (x) x->removeFromHost();
}
void SetScroll(ZamWeb *x, double sx, double sy) {
    if (x) x->send("scroll", std::to_string(static_cast<long>(sx)), std::to_string(static_cast<long>(sy)));
}
void SetScrollbars(ZamWeb *x, char on) {
    if (x) x->send("scrollbars", on ? "1" : "0");
}
void Back(ZamWeb *x) {
    if (x) x->send("back");
}
void Forward(ZamWeb *x) {
    if (x) x->send("forward");
}
void Reload(ZamWeb *x) {
    if (x) x->send("reload");
}
void SetTitleCallback(ZamWeb *x, TitleCallback f) {
    if (x) x->titleCallback = f;
}
void SetResourceCallback(ZamWeb *x, ResourceCallback f) {
    if (x) x->resourceCallback = f;
}
void SetHistoryCallback(ZamWeb *x, HistoryCallback f) {
    if (x) x->historyCallback = f;
}
void SetErrorCallback(ZamWeb *x, ErrorCallback f) {
    if (x) x->errorCallback = f;
}
void SetZamUrlCallback(ZamWeb *x, ZamUrlCallback f) {
    if (x) x->zamUrlCallback = f;
}
void SetFinishLoadCallback(ZamWeb *x, FinishLoadCallback f) {
    if (x) x->finishLoadCallback = f;
}
void SearchForward(ZamWeb *x, const char *text, long fresh) {
    if (x && text) x->searchForward(text, fresh != 0);
}
void SearchBackward(ZamWeb *x, const char *text, long fresh) {
    if (x && text) x->searchBackward(text, fresh != 0);
}
void CopySelected(ZamWeb *x) {
    if (x) x->send("copy");
}
void Print(ZamWeb *x) {
    if (x) x->send("print");
}

} // namespace zam_web
