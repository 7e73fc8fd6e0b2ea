// What "tcpconnection" and "namedpipeconnection" share: the buffer of bytes
// received and not yet handed out with the reads over it, and the thread
// that serves an accepted connection.  A transport hands in its reads as
// callables: read_some(buf, n) answers what has arrived, blocking until
// something does (<= 0 at the end of the stream, on an error or after the
// read time-out); read_all(buf, n) fills buf as far as it can.
#pragma once

#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace zamremote {

constexpr size_t kConnectionReadBuffer = 64 * 1024;

struct ReadBuffer {
    std::vector<char> bytes;
    size_t pos = 0, end = 0;

    bool empty() const { return pos >= end; }
    void clear() { pos = end = 0; }
    // Holds one byte already read (the first byte of a named-pipe peer).
    void keep(char ch) {
        bytes.assign(1, ch);
        pos = 0;
        end = 1;
    }
};

// Refills the buffer with what has arrived: false when nothing did.
template <class ReadSome> bool refill(ReadBuffer &b, ReadSome read_some) {
    if (b.bytes.size() < kConnectionReadBuffer) b.bytes.resize(kConnectionReadBuffer);
    b.clear();
    const int n = read_some(b.bytes.data(), static_cast<int>(b.bytes.size()));
    if (n <= 0) return false;
    b.end = static_cast<size_t>(n);
    return true;
}

// Reads length bytes (fewer when the stream ends): the count, or -1 when
// none came.
template <class ReadSome, class ReadAll>
long read_exact(ReadBuffer &b, char *out, long length, ReadSome read_some, ReadAll read_all) {
    long got = 0;
    while (got < length) {
        if (b.pos < b.end) {
            const size_t take = std::min(b.end - b.pos, static_cast<size_t>(length - got));
            memcpy(out + got, b.bytes.data() + b.pos, take);
            b.pos += take;
            got += static_cast<long>(take);
            continue;
        }
        const long left = length - got;
        if (left >= static_cast<long>(kConnectionReadBuffer)) {
            // Large blocks go straight into the caller's memory.
            const int n = read_all(out + got, static_cast<int>(std::min<long>(left, 1L << 30)));
            if (n <= 0) break;
            got += n;
            continue;
        }
        if (!refill(b, read_some)) break;
    }
    return got > 0 ? got : -1;
}

// Reads a line up to '\n' ('\r' dropped) into memory of sysmem_newptr
// (*line, freed by the caller, also when the read fails) of *length bytes:
// 0, or -1 when the stream ended first or the line is longer than maxline.
template <class ReadSome> long read_line(ReadBuffer &b, long maxline, char **line, long *length, ReadSome read_some) {
    *line = nullptr;
    *length = 0;
    long cap = 256, used = 0;
    char *buf = static_cast<char *>(sysmem_newptr(cap));
    if (!buf) return -1;
    long result = -1;
    for (;;) {
        if (b.pos >= b.end && !refill(b, read_some)) break;
        const char ch = b.bytes[b.pos++];
        if (ch == '\r') continue;
        if (ch == '\n') {
            result = 0;
            break;
        }
        // A line past the limit is refused: the peer would make us hold any
        // amount of memory.
        if (used >= maxline) break;
        if (used + 1 >= cap) {
            char *bigger = static_cast<char *>(sysmem_resizeptr(buf, cap * 2));
            if (!bigger) break;
            buf = bigger;
            cap *= 2;
        }
        buf[used++] = ch;
    }
    buf[used] = 0;
    *line = buf;
    *length = used;
    return result;
}

// Drops what is buffered and reads until the peer closes, an error or the
// read time-out.
template <class ReadSome> void wait_for_close(ReadBuffer &b, ReadSome read_some) {
    b.clear();
    char discard[256];
    while (read_some(discard, static_cast<int>(sizeof discard)) > 0) {
    }
}

// The thread of an accepted connection (Conn: an object whose impl names
// its handler): the handler takes the connection over and frees it.
template <class Conn> void *handleconnectionthread(void *arg) {
    auto *conn = static_cast<Conn *>(arg);
    t_object *handler = conn->impl->handler;
    if (!handler) {
        object_free(conn);
        return nullptr;
    }
    return object_method(handler, Conn::handleconnection(), conn);
}

// Serves an accepted connection on a thread of its own; when the thread
// cannot be made the connection is freed (the peer sees it close).  who
// names the class in the trace.
template <class Conn> void serve_accepted(Conn *conn, const char *who) {
    zamremote_cpost(0, "%s_listenthread: calling systhread_create\n", who);
    t_systhread thread = nullptr;
    const long r = systhread_create(as_method(handleconnectionthread<Conn>), conn, 0, 0, 0, &thread);
    if (r != 0) {
        zamremote_cpost(0, "%s_listenthread: systhread_create returned error %lx\n", who, r);
        object_free(conn);
        return;
    }
    systhread_detach(thread);
}

} // namespace zamremote
