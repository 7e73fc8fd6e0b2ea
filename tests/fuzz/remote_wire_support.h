// What the fuzz targets of the remote wire share: a pair of connected local
// sockets with room for a whole input, one message read from a connection
// (freed with the reader's allocator), and the walk over every message an
// input holds.
#pragma once

#include "zam/zam.h"
#include "zamremote/remote_internal.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wirefuzz {

// Two connected ends with room for a whole input.
inline bool socket_pair(int fds[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds)) return false;
    int size = 256 * 1024;
    for (int i = 0; i < 2; ++i) {
        setsockopt(fds[i], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fds[i], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    return true;
}

// One message as the reader hands it over; owns its atoms and content.
struct Msg {
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, clen = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    long result = -1;
    void read(zamremote::Connection &c) {
        result = zamremote::readmessage(c, &sel, &argc, &argv, &flags, &clen, &content);
    }
    std::vector<t_atom> atoms() const { return std::vector<t_atom>(argv, argv + (argv ? argc : 0)); }
    Msg() = default;
    Msg(const Msg &) = delete;
    Msg &operator=(const Msg &) = delete;
    ~Msg() {
        if (argv) sysmem_freeptr(argv);
        if (content) sysmem_freeptr(content);
    }
};

// Sends the input through a connection and hands each message read from it
// to f; every read takes at least one line, or ends the stream.
template <class F> void each_message(const uint8_t *data, size_t size, F &&f) {
    int fds[2];
    if (!socket_pair(fds)) return;
    zamremote::Connection writer(fds[0]), reader(fds[1]);
    if (size && writer.write(reinterpret_cast<const char *>(data), static_cast<long>(size)) != static_cast<long>(size))
        return;
    writer.shutdown();
    for (size_t i = 0; i <= size; ++i) {
        Msg m;
        m.read(reader);
        if (m.result != 0) {
            char probe;
            if (recv(reader.fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) break;
            continue;
        }
        f(m);
    }
}

} // namespace wirefuzz
