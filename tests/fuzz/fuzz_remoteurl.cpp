// Fuzz target of the peer addresses (URLs) that messages and the command
// line hand to the remote connections: any bytes split into a host and a
// port or a local socket name.  A name gives a socket file inside this
// user's folder or none at all; the address written again from the parts
// ("zamremote://host:port" or the bare name) splits into the same parts.
#include "fuzz_support.h"

#include "zamremote/remote_internal.h"

#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 1024;

void fail(const char *what, const std::string &url) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, url.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    const std::string url(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    t_symbol *host = nullptr, *name = nullptr;
    long port = -1;
    if (zamremote::tcpconnection_grokurl(gensym(url.c_str()), &host, &port, &name) != 0) fail("refused", url);
    if ((host == nullptr) == (name == nullptr)) fail("neither or both of host and name", url);
    if (port < 0 || port > 65535 || (name && port)) fail("a port out of range", url);
    std::string again;
    if (name) {
        const std::string path = zamremote::socket_path(name->s_name);
        const std::string folder = zamremote::socket_path("x");
        if (!path.empty()) {
            const std::string base = folder.substr(0, folder.size() - 1);
            if (path.size() > zamremote::kMaxSocketPath || path.compare(0, base.size(), base) != 0 ||
                path.find('/', base.size()) != std::string::npos || path.substr(base.size()) == "." ||
                path.substr(base.size()) == "..")
                fail("a socket file outside the user's folder", url);
        }
        again = name->s_name;
    } else {
        again = std::string("zamremote://") + host->s_name + ":" + std::to_string(port);
    }
    t_symbol *host2 = nullptr, *name2 = nullptr;
    long port2 = -1;
    zamremote::tcpconnection_grokurl(gensym(again.c_str()), &host2, &port2, &name2);
    if (host2 != host || name2 != name || port2 != port) fail("written again, splits differently", url);
    fuzz::quiet();
    return 0;
}
