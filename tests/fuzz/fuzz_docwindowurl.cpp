// The documentation window's reading of page addresses, which come from
// requests and from the pages the web view goes to: the address a page
// name becomes, the page's online copy and a reference page's help
// patcher.
#include "fuzz_support.h"

#include "jpatcherlib/docwindow/docwindow_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *url = text.c_str();

    const std::string web = docwindow_webaddress(url);
    const std::string prefix = "http://docs.zamulk.org/docs/zam5/";
    if (!web.empty() && (web.compare(0, prefix.size(), prefix) != 0 || web.size() < prefix.size() + 5 ||
                         web.compare(web.size() - 5, 5, ".html") != 0))
        std::abort();
    if (!web.empty() && text.find("file://") == std::string::npos) std::abort();

    const std::string help = docwindow_helpname(url);
    if (!help.empty() && (help.size() < 8 || help.compare(help.size() - 8, 8, ".zamhelp") != 0 ||
                          help.find('/') != std::string::npos))
        std::abort();

    t_docwindow w{};
    const int r = docwindow_seturl(&w, url);
    if (!w.url || (r == 0) != (w.url->s_name[0] != 0)) std::abort();
    if (r == 0 && std::strstr(url, "://") && std::strcmp(w.url->s_name, url) != 0) std::abort();
    fuzz::quiet();
    return 0;
}
