// The documentation's pages in the web view process: a reference page of
// the documentation folder beside the program is shown through its XSL
// stylesheet (its title comes from the stylesheet), while the same page
// elsewhere is not given the file access that its stylesheet needs.
// Runs on a virtual display.
#include "zam_test_support.h"
#include "temp_folder.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifndef ZAM_WEBVIEW
#error "ZAM_WEBVIEW names the web view program"
#endif
#ifndef ZAM_DOCS_DIR
#error "ZAM_DOCS_DIR names the documentation tree beside the program"
#endif

extern char **environ;

namespace {

// The web view program with its command and event pipes.
class WebView {
public:
    WebView() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        char *argv[] = {const_cast<char *>(ZAM_WEBVIEW), nullptr};
        if (posix_spawn(&m_pid, ZAM_WEBVIEW, &fa, nullptr, argv, environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_to = in[1];
        m_from = out[0];
    }
    ~WebView() {
        if (m_to >= 0) close(m_to);
        if (m_from >= 0) close(m_from);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    WebView(const WebView &) = delete;
    WebView &operator=(const WebView &) = delete;

    bool running() const { return m_pid > 0; }
    void send(const std::string &line) {
        const std::string l = line + "\n";
        ASSERT_EQ(write(m_to, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // The next event line whose first field is kind (its other fields), or
    // "<timeout>" after the time allowed.
    std::string wait_for(const std::string &kind, int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            size_t nl;
            while ((nl = m_buf.find('\n')) != std::string::npos) {
                std::string line = m_buf.substr(0, nl);
                m_buf.erase(0, nl + 1);
                const size_t tab = line.find('\t');
                if (line.substr(0, tab) == kind) return tab == std::string::npos ? "" : line.substr(tab + 1);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "<timeout>";
            pollfd p{m_from, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(m_from, chunk, sizeof chunk);
            if (n <= 0) return "<ended>";
            m_buf.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    pid_t m_pid = 0;
    int m_to = -1, m_from = -1;
    std::string m_buf;
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The title field of a "finish" event's fields (address, title).
std::string title_of(const std::string &finish) {
    const size_t tab = finish.find('\t');
    return tab == std::string::npos ? std::string() : finish.substr(tab + 1);
}

TEST(RefpageWebViewWindow, DocumentationPagesAreStyledOthersGetNoFileAccess) {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display";
    WebView web;
    ASSERT_TRUE(web.running());
    ASSERT_NE(web.wait_for("plug"), "<timeout>");
    const std::string page = std::string(ZAM_DOCS_DIR) + "/refpages/zam-ref/print.zamref.xml";
    web.send("load\tfile://" + page);
    EXPECT_EQ(title_of(web.wait_for("finish")), "print Reference") << "the page's stylesheet made the page";

    // The same page and stylesheets in a folder of their own.
    TempFolder other("zam_refweb");
    mkdir(other.sys("refpages").c_str(), 0700);
    mkdir(other.sys("refpages/zam-ref").c_str(), 0700);
    for (const char *rel : {"refpages/zam-ref/print.zamref.xml", "refpages/zam-ref/_v19_ref.xsl", "_v19_common.xsl",
                            "_v19_platform.xsl", "_v19_common.css"})
        other.write(rel, slurp(std::string(ZAM_DOCS_DIR) + "/" + rel));
    web.send("load\tfile://" + other.sys("refpages/zam-ref/print.zamref.xml"));
    EXPECT_NE(title_of(web.wait_for("finish")), "print Reference");

    // Back in the documentation, a page with a fragment is styled again.
    web.send("load\tfile://" + page + "#messages");
    EXPECT_EQ(title_of(web.wait_for("finish")), "print Reference");
}

} // namespace
