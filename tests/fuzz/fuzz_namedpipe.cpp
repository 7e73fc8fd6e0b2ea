// Fuzz target of the named-pipe connection: any bytes a peer writes into a
// pipe read as messages through a "namedpipeconnection" (the first byte
// kept by the listener's accept, as a listener does) give the very
// messages, and the failure at the same place, that a "tcpconnection"
// reads from the same bytes.
#include "fuzz_support.h"

#include "remote_wire_support.h"
#include "zamremote/namedpipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using wirefuzz::Msg;

constexpr size_t kMaxInput = 16 * 1024; // within a pipe's capacity

struct Read {
    long result;
    t_symbol *sel;
    long flags;
    std::vector<t_atom> atoms;
    std::string content;
};

Read record(long result, t_symbol *sel, long argc, t_atom *argv, long flags, long clen, const char *content) {
    return {result, sel, flags, std::vector<t_atom>(argv, argv + (argv ? argc : 0)),
            content ? std::string(content, static_cast<size_t>(clen)) : std::string()};
}

// Reads messages until the first failure (which closes the connection).
std::vector<Read> read_all(t_object *c, size_t most) {
    std::vector<Read> out;
    for (size_t i = 0; i <= most; ++i) {
        t_symbol *sel = nullptr;
        long argc = 0, flags = 0, clen = 0;
        t_atom *argv = nullptr;
        char *content = nullptr;
        const long r = zamremote::zamremote_doreadmessage(c, &sel, &argc, &argv, &flags, &clen, &content);
        out.push_back(record(r, sel, argc, argv, flags, clen, content));
        if (argv) sysmem_freeptr(argv);
        if (content) sysmem_freeptr(content);
        if (r != 0) break;
    }
    return out;
}

bool same(const Read &a, const Read &b) {
    return a.result == b.result && a.sel == b.sel && a.flags == b.flags && a.content == b.content &&
           fuzz::same(a.atoms, b.atoms, fuzz::Floats::Exact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    // Through a stream socket.
    int fds[2];
    if (!wirefuzz::socket_pair(fds)) return 0;
    std::vector<Read> by_socket;
    {
        zamremote::Connection writer(fds[0]), reader(fds[1]);
        if (size && writer.write(reinterpret_cast<const char *>(data), static_cast<long>(size)) !=
                        static_cast<long>(size))
            return 0;
        writer.shutdown();
        by_socket = read_all(reader.object(), size);
    }
    // Through a pipe: the peer's bytes in, nothing read back out.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC)) return 0;
    if (pipe2(out, O_CLOEXEC)) {
        close(in[0]);
        close(in[1]);
        return 0;
    }
    if (size && write(in[1], data, size) != static_cast<ssize_t>(size)) std::abort();
    close(in[1]);
    close(out[0]);
    t_object *accepted = zamremote::namedpipeconnection_accept(new zamremote::NamedPipe(in[0], out[1]));
    if (!size) {
        // A peer that wrote nothing is not accepted.
        if (accepted) std::abort();
        fuzz::quiet();
        return 0;
    }
    if (!accepted) std::abort();
    const std::vector<Read> by_pipe = read_all(accepted, size);
    object_free(accepted);
    if (by_pipe.size() != by_socket.size()) {
        std::fprintf(stderr, "%zu reads through the pipe, %zu through the socket\n", by_pipe.size(),
                     by_socket.size());
        std::abort();
    }
    for (size_t i = 0; i < by_pipe.size(); ++i)
        if (!same(by_pipe[i], by_socket[i])) {
            std::fprintf(stderr, "read %zu differs: <%s> %s / <%s> %s\n", i,
                         by_pipe[i].sel ? by_pipe[i].sel->s_name : "(none)", fuzz::show(by_pipe[i].atoms).c_str(),
                         by_socket[i].sel ? by_socket[i].sel->s_name : "(none)",
                         fuzz::show(by_socket[i].atoms).c_str());
            std::abort();
        }
    fuzz::quiet();
    return 0;
}
