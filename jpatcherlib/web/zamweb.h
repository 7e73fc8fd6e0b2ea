// The web-view layer: one `ZamWeb` drives one web view (a WebKitGTK view
// in a process of its own, "zamwebview", embedded into the window through
// XEmbed) and hands its events to plain function callbacks; the flat glue
// functions below are all the box sees of it.  Strings at the callbacks are
// UTF-8.  Main thread only.
#pragma once

#include "jpatcherlib/web/weblinks.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace juce {
class Component;
class XEmbedComponent;
} // namespace juce

namespace zam_web {

class ZamWeb;

using TitleCallback = void (*)(void *context, const char *title);
using ResourceCallback = void (*)(void *context, long count, long completed, long failed);
using HistoryCallback = void (*)(void *context, const char *url);
using ErrorCallback = void (*)(void *context, const char *description, ZamWeb *web, long code, const char *domain);
using ZamUrlCallback = void (*)(void *context, long flag, const char *text);
using FinishLoadCallback = void (*)(void *context, const char *selector, ZamWeb *web);

class ZamWeb {
public:
    // With spawn false no process is started (the instance drives nothing
    // until events are handed to it, as tests do).
    ZamWeb(void *context, bool spawn);
    ~ZamWeb();
    ZamWeb(const ZamWeb &) = delete;
    ZamWeb &operator=(const ZamWeb &) = delete;

    bool running() const { return sock >= 0; }

    void connectURL(const std::string &address);
    void free();
    void send(const char *cmd, const std::string &a = std::string(), const std::string &b = std::string());

    // One event line of the web view process.
    void handleLine(const std::string &line);

    void putInHost(juce::Component *host);
    void removeFromHost();
    bool inHost() const { return host != nullptr; }
    juce::Component *hostComponent() const { return host; }
    juce::XEmbedComponent *embedded() const { return embed.get(); }
    void layout();

    void searchForward(const std::string &text, bool fresh);
    void searchBackward(const std::string &text, bool fresh);
    const FindCounter &finder() const { return find; }

    int resourceCount = 0, resourceFailedCount = 0, resourceCompletedCount = 0;
    int gotTitle = 0;
    TitleCallback titleCallback = nullptr;
    ResourceCallback resourceCallback = nullptr;
    HistoryCallback historyCallback = nullptr;
    ErrorCallback errorCallback = nullptr;
    ZamUrlCallback zamUrlCallback = nullptr;
    FinishLoadCallback finishLoadCallback = nullptr;
    void *callbackContext = nullptr;
    int freeing = 0;
    // The URL of the page shown, as the web view last committed it.
    std::string committed;
    unsigned long plugId = 0;

private:
    void readable();
    bool title(const std::string &t, const std::string &url);
    bool reportTitle(const std::string &t, const std::string &url);
    void finishLoad(const std::string &url, const std::string &t);
    void updateResourceStatus();

    int sock = -1;
    pid_t pid = -1;
    // Cleared when the instance goes: a callback may free it (its box, its
    // view) while lines are being handled.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::string inbox;
    std::string lastTitle;
    FindCounter find;
    juce::Component *host = nullptr;
    std::unique_ptr<juce::XEmbedComponent> embed;
};

// The path of the web view process, or "" when it is not installed.
std::string helper_path();

// Glue.
ZamWeb *NewZamWebInstance(void *context);
void FreeZamWebInstance(ZamWeb *x);
void LoadURL(ZamWeb *x, const char *url);
bool IsInHostWindow(ZamWeb *x);
void PutInHostWindow(ZamWeb *x, juce::Component *host);
void RemoveFromHostWindow(ZamWeb *x);
void SetScroll(ZamWeb *x, double sx, double sy);
void SetScrollbars(ZamWeb *x, char on);
void Back(ZamWeb *x);
void Forward(ZamWeb *x);
void Reload(ZamWeb *x);
void SetTitleCallback(ZamWeb *x, TitleCallback f);
void SetResourceCallback(ZamWeb *x, ResourceCallback f);
void SetHistoryCallback(ZamWeb *x, HistoryCallback f);
void SetErrorCallback(ZamWeb *x, ErrorCallback f);
void SetZamUrlCallback(ZamWeb *x, ZamUrlCallback f);
void SetFinishLoadCallback(ZamWeb *x, FinishLoadCallback f);
void SearchForward(ZamWeb *x, const char *text, long fresh);
void SearchBackward(ZamWeb *x, const char *text, long fresh);
void CopySelected(ZamWeb *x);
void Print(ZamWeb *x);

} // namespace zam_web
