// Connection objects over named pipes: "namedpipeconnection" answers the
// messages of "tcpconnection", so that the protocol can talk through
// either.  Its pipes are FIFOs in this user's private folder (see
// namedpipe.h).  A listener serves one peer per pipe: the first byte a peer
// writes makes the pipe that peer's connection, which goes to the handler on
// a thread of its own, and the listener makes new files for the next peer.
#include "zamremote/connection_common.h"
#include "zamremote/namedpipe.h"
#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace zamremote {

namespace {

constexpr int kConnectTimeoutMs = 100;

struct PipeImpl {
    NamedPipe *pipe = nullptr; // owned; null while listening
    t_systhread listenthread = nullptr;
    std::atomic<bool> stop{false};
    t_object *handler = nullptr;
    t_symbol *name = nullptr; // the listening name
    std::string prefix;       // put before every pipe name (empty)
    // The listener's pipe waiting for its peer's first byte.
    std::mutex current_lock;
    NamedPipe *current = nullptr;
    // Of a listener: its accepted connections alive; of an accepted
    // connection: its listener's count, which it leaves when freed.
    std::shared_ptr<std::atomic<long>> live;
    bool counted = false; // an accepted connection counted in live
    // The pipe made by "startlistening", handed to the listen thread.
    NamedPipe *first = nullptr;
    // Bytes received and not yet handed out.  An accepted connection starts
    // with the first byte its listener read (the kept byte).
    ReadBuffer in;
};

t_symbol *s_handleconnection = nullptr;

struct t_namedpipeconnection {
    t_object ob;
    PipeImpl *impl;
    static t_symbol *handleconnection() { return s_handleconnection; }
};

t_class *s_pipe_class = nullptr;

void *as_result(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

int read_timeout() {
    const long t = limits().readtimeout_ms;
    return t > 0 ? static_cast<int>(std::min<long>(t, 0x7fffffff)) : -1;
}

bool connected(const PipeImpl *c) { return c && c->pipe && c->pipe->isOpen(); }

// The pipe's reads, held to the read time-out.
auto read_some_of(PipeImpl &c) {
    return [&c](char *buf, int n) { return c.pipe->readSome(buf, n, read_timeout()); };
}
auto read_all_of(PipeImpl &c) {
    return [&c](char *buf, int n) { return c.pipe->read(buf, n, read_timeout()); };
}

// ---- Messages. ----

void *pipe_disconnect(t_namedpipeconnection *x) {
    PipeImpl *c = x->impl;
    if (!c || !c->pipe) return as_result(-1);
    c->pipe->close();
    c->in.clear();
    return as_result(0);
}

void *pipe_isconnected(t_namedpipeconnection *x) { return as_result(connected(x->impl) ? 1 : 0); }

void *pipe_connect(t_namedpipeconnection *x, t_symbol *url) {
    PipeImpl *c = x->impl;
    if (!c || !c->pipe || !url) return as_result(-1);
    c->in.clear();
    // The URL is the pipe's name as it stands; it must be a plain name of
    // the user's folder.
    const std::string path = socket_path((c->prefix + url->s_name).c_str());
    zamremote_cpost(0, "namedpipeconnection_connect: calling connect\n");
    const bool ok = !path.empty() && c->pipe->openExisting(path, kConnectTimeoutMs);
    zamremote_cpost(0, ok ? "namedpipeconnection_connect: succeeded\n" : "namedpipeconnection_connect: failed!\n");
    if (!ok) c->pipe->close();
    return as_result(ok ? 0 : -1);
}

void *pipe_write(t_namedpipeconnection *x, const char *bytes, t_ptr_int length) {
    PipeImpl *c = x->impl;
    if (!connected(c)) return as_result(0);
    if (!bytes || length < 0 || length > 0x7fffffff) return as_result(-1);
    return as_result(c->pipe->write(bytes, static_cast<int>(length)));
}

void *pipe_read(t_namedpipeconnection *x, char *buffer, t_ptr_int length) {
    PipeImpl *c = x->impl;
    if (!c || !c->pipe || !buffer || length <= 0) return as_result(0);
    // The kept byte (and anything else buffered) is handed out before the
    // pipe is read again.
    if (c->in.empty() && !c->pipe->isOpen()) return as_result(-1);
    return as_result(read_exact(c->in, buffer, static_cast<long>(length), read_some_of(*c), read_all_of(*c)));
}

void *pipe_readline(t_namedpipeconnection *x, char **line, long *length) {
    PipeImpl *c = x->impl;
    if (!connected(c) || !line || !length) return as_result(-1);
    return as_result(read_line(c->in, limits().maxline, line, length, read_some_of(*c)));
}

void *pipe_waitforclientdisconnect(t_namedpipeconnection *x) {
    PipeImpl *c = x->impl;
    if (!connected(c)) return nullptr;
    wait_for_close(c->in, read_some_of(*c));
    return nullptr;
}

t_namedpipeconnection *pipe_alloc(NamedPipe *p);

// Waits for the first byte of a peer on a listening pipe and makes the pipe
// that peer's: false when the peer left without writing, the reads were
// cancelled or the pipe could not be made the peer's.
bool wait_for_peer(NamedPipe *p, char &first) { return p->read(&first, 1, -1) == 1 && p->detach(); }

// The connection of the peer on a pipe (taken over), holding its first byte.
t_namedpipeconnection *accepted_connection(NamedPipe *p, char first) {
    t_namedpipeconnection *conn = pipe_alloc(p);
    if (!conn) return nullptr;
    conn->impl->in.keep(first);
    return conn;
}

void *listenthread(void *arg) {
    auto *x = static_cast<t_namedpipeconnection *>(arg);
    PipeImpl *c = x->impl;
    const std::string path = socket_path((c->prefix + c->name->s_name).c_str());
    NamedPipe *p = c->first;
    c->first = nullptr;
    while (!c->stop.load()) {
        if (!p) {
            p = new NamedPipe();
            if (!p->createNewPipe(path)) {
                delete p;
                p = nullptr;
                // The folder or the name taken meanwhile: trying at once
                // would only fail again.
                systhread_sleep(100);
                continue;
            }
        }
        {
            std::lock_guard<std::mutex> g(c->current_lock);
            if (c->stop.load()) break;
            c->current = p;
        }
        // The listener's reads are cancelled by "stoplistening".
        char first = 0;
        const bool peer = wait_for_peer(p, first);
        {
            std::lock_guard<std::mutex> g(c->current_lock);
            c->current = nullptr;
        }
        t_namedpipeconnection *conn = nullptr;
        if (peer)
            conn = accepted_connection(p, first);
        else
            delete p;
        p = nullptr;
        zamremote_cpost(0, "namedpipeconnection_listenthread: accepted %p\n", static_cast<void *>(conn));
        if (!conn) continue;
        if (c->stop.load() || c->live->load() >= limits().maxconnections) {
            if (!c->stop.load()) zamremote_cpost(0, "namedpipeconnection_listenthread: too many connections, one refused\n");
            object_free(conn);
            continue;
        }
        conn->impl->handler = c->handler;
        conn->impl->live = c->live;
        conn->impl->counted = true;
        ++*c->live;
        serve_accepted(conn, "namedpipeconnection");
    }
    delete p;
    return nullptr;
}

void *pipe_stoplistening(t_namedpipeconnection *x) {
    PipeImpl *c = x->impl;
    if (!c || !c->listenthread) return as_result(0);
    {
        std::lock_guard<std::mutex> g(c->current_lock);
        c->stop = true;
        if (c->current) c->current->cancelPendingReads();
    }
    systhread_join(c->listenthread, nullptr);
    c->listenthread = nullptr;
    c->pipe = new NamedPipe();
    return as_result(0);
}

void *pipe_startlistening(t_namedpipeconnection *x, t_symbol *, long argc, t_atom *argv) {
    PipeImpl *c = x->impl;
    if (!c || argc < 2 || !argv) return as_result(-1);
    pipe_stoplistening(x);
    if (!c->pipe) return as_result(-1);
    if (atom_gettype(argv) != A_SYM) {
        error("namedpipeconnection: can't listen: the pipe's name must be a symbol");
        return as_result(-1);
    }
    t_symbol *name = atom_getsym(argv);
    const std::string path = socket_path((c->prefix + name->s_name).c_str());
    // The first pipe is made here, so that a folder or name that cannot be
    // used fails at once.
    errno = EINVAL;
    if (path.empty() || !c->pipe->createNewPipe(path)) {
        error("namedpipeconnection: can't listen on %s: %s", path.empty() ? name->s_name : path.c_str(),
              strerror(errno));
        return as_result(-1);
    }
    c->stop = false;
    c->handler = static_cast<t_object *>(atom_getobj(argv + 1));
    c->name = name;
    // While listening the connection has no pipe of its own.
    c->first = c->pipe;
    c->pipe = nullptr;
    const long r = systhread_create(as_method(listenthread), x, 0, 0, 0, &c->listenthread);
    if (r != 0) {
        c->listenthread = nullptr;
        c->pipe = c->first;
        c->first = nullptr;
        c->pipe->close();
    }
    return as_result(r);
}

void pipe_free(t_namedpipeconnection *x) {
    PipeImpl *c = x->impl;
    if (!c) return;
    pipe_stoplistening(x);
    // An accepted connection leaves its listener's count.
    if (c->counted) --*c->live;
    delete c->pipe;
    delete c;
    x->impl = nullptr;
}

t_namedpipeconnection *pipe_alloc(NamedPipe *p) {
    zamremote_init();
    auto *x = static_cast<t_namedpipeconnection *>(object_alloc(s_pipe_class));
    if (!x) {
        delete p;
        return nullptr;
    }
    x->impl = new PipeImpl;
    x->impl->pipe = p;
    x->impl->live = std::make_shared<std::atomic<long>>(0);
    return x;
}

void *pipe_new() { return pipe_alloc(new NamedPipe()); }

} // namespace

void namedpipeconnection_initclass() {
    t_class *c = class_new("namedpipeconnection", as_method(pipe_new), as_method(pipe_free),
                           sizeof(t_namedpipeconnection), nullptr, 0);
    class_addmethod(c, as_method(pipe_connect), "connect", A_CANT, 0);
    class_addmethod(c, as_method(pipe_disconnect), "disconnect", A_CANT, 0);
    class_addmethod(c, as_method(pipe_isconnected), "isconnected", A_CANT, 0);
    class_addmethod(c, as_method(pipe_startlistening), "startlistening", A_GIMME, 0);
    class_addmethod(c, as_method(pipe_stoplistening), "stoplistening", A_CANT, 0);
    class_addmethod(c, as_method(pipe_write), "write", A_CANT, 0);
    class_addmethod(c, as_method(pipe_read), "read", A_CANT, 0);
    class_addmethod(c, as_method(pipe_readline), "readline", A_CANT, 0);
    class_addmethod(c, as_method(pipe_waitforclientdisconnect), "waitforclientdisconnect", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_handleconnection = gensym("handleconnection");
    s_pipe_class = c;
}

t_object *namedpipeconnection_new() { return reinterpret_cast<t_object *>(pipe_new()); }

t_object *namedpipeconnection_newwithnamedpipe(NamedPipe *p) {
    return p ? reinterpret_cast<t_object *>(pipe_alloc(p)) : nullptr;
}

t_object *namedpipeconnection_accept(NamedPipe *p) {
    if (!p) return nullptr;
    char first = 0;
    if (!wait_for_peer(p, first)) {
        delete p;
        return nullptr;
    }
    return reinterpret_cast<t_object *>(accepted_connection(p, first));
}

} // namespace zamremote
