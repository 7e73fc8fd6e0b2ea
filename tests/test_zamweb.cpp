// The web-view layer's events, fed as the web view process reports them
// (no process, no display): the callbacks the box gets and their order,
// loads that fail, application addresses from the box and from pages, and
// addresses completed before they are loaded.
#include "zam_test_support.h"

#include "jpatcherlib/web/zamweb.h"
#include "zam/zam.h"

#include <string>
#include <vector>

using namespace zam_web;

namespace {

std::vector<std::string> g_calls;

void on_title(void *, const char *t) { g_calls.push_back(std::string("title ") + t); }
void on_resource(void *, long n, long done, long failed) {
    g_calls.push_back("resource " + std::to_string(n) + " " + std::to_string(done) + " " + std::to_string(failed));
}
void on_history(void *, const char *u) { g_calls.push_back(std::string("history ") + u); }
void on_error(void *, const char *d, ZamWeb *, long code, const char *) {
    g_calls.push_back(std::string("error ") + d + " " + std::to_string(code));
}
void on_zamurl(void *, long flag, const char *text) { g_calls.push_back("app " + std::to_string(flag) + " " + text); }
void on_finish(void *, const char *, ZamWeb *) { g_calls.push_back("finish"); }

class WebLayer : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        SetTitleCallback(&web, on_title);
        SetResourceCallback(&web, on_resource);
        SetHistoryCallback(&web, on_history);
        SetErrorCallback(&web, on_error);
        SetZamUrlCallback(&web, on_zamurl);
        SetFinishLoadCallback(&web, on_finish);
    }
    void feed(std::initializer_list<const char *> lines) {
        for (const char *l : lines) web.handleLine(l);
    }
    ZamWeb web{nullptr, false};
};

} // namespace

TEST_F(WebLayer, ALoadReportsResourcesTitleVisitAndFinishInOrder) {
    feed({"start", "res\tstart", "commit\tfile:///p.html", "res\tstart", "res\tfinish", "title\tThe Page\tfile:///p.html",
          "res\tfail", "finish\tfile:///p.html\tThe Page", "title\tThe Page\tfile:///p.html"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"resource 1 0 0", "resource 2 0 0", "resource 2 1 0",
                                                 "title The Page", "history file:///p.html", "resource 2 1 1",
                                                 "finish"}));
    // A new load starts the counters again.
    g_calls.clear();
    feed({"start", "res\tstart"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"resource 1 0 0"}));
}

TEST_F(WebLayer, APageWithoutATitleIsNamedByItsAddressOnceAtTheFinish) {
    feed({"start", "commit\tfile:///bare.html", "finish\tfile:///bare.html\t"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"title file:///bare.html", "history file:///bare.html", "finish"}));
    g_calls.clear();
    // No address either: "Untitled", and no visit.
    feed({"start", "finish\t\t"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"title Untitled", "finish"}));
    g_calls.clear();
    // The web view may tell the title only after the finish: the title it
    // has at the finish is the load's title, told once.
    feed({"start", "finish\tfile:///late.html\tLate", "title\tLate\tfile:///late.html"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"title Late", "history file:///late.html", "finish"}));
}

TEST_F(WebLayer, FailedLoadsReportOnlyRealErrors) {
    feed({"start", "fail\tWebKitNetworkError\t302\tLoad request cancelled"});
    EXPECT_TRUE(g_calls.empty());
    feed({"start", "fail\tg-resolver-error-quark\t1\tHost not found"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"error Host not found 1"}));
    g_calls.clear();
    feed({"start", "commit\tfile:///movie.mov", "fail\tWebKitPluginError\t204\tPlug-in handled load"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"title file:///movie.mov", "history file:///movie.mov", "finish"}));
}

TEST_F(WebLayer, ApplicationAddressesOfTheBoxArePassedOnUnchangedAndNeverLoaded) {
    web.connectURL("zam:openfilefront/a%20b");
    web.connectURL("zammessage:1/x");
    // Even selectors that pages may not send: the box's own patcher asked.
    web.connectURL("zam:quitnow");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"app 0 openfilefront/a%20b", "app 1 1/x", "app 0 quitnow"}));
}

TEST_F(WebLayer, ApplicationAddressesOfPagesAreCheckedAndDecoded) {
    PostCapture posts;
    feed({"nav\tzam:showdoc/a%20b\thttps://example.org/",
          "nav\tzam:showdoc/a%20b\tfile:///docs/x.html",
          "nav\tzammessage:1/a%2Fb\thttps://example.org/",
          "nav\tzam:quitnow\tfile:///tmp/generated.html"});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"app 0 showdoc/a b", "app 1 1/a%2Fb"}));
    EXPECT_TRUE(posts.contains("jweb: a page may not send \"quitnow\" to zam")) << posts.dump();
}

TEST_F(WebLayer, NothingIsHandledOnceTeardownHasBegun) {
    web.free();
    feed({"start", "title\tT\tfile:///t.html", "finish\tfile:///t.html\tT", "nav\tzammessage:x\t"});
    web.connectURL("zammessage:y");
    EXPECT_TRUE(g_calls.empty());
}
