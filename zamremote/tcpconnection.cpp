// Connection objects of the remote-object protocol: "tcpconnection" carries
// its bytes over a stream socket (TCP on the loopback interface or a local
// socket in this user's folder).  The protocol talks to it with messages
// only.  Accepted peers are checked to be processes of this user, held to
// the read time-out, and counted against the listener's limit.
#include "zamremote/connection_common.h"
#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace zamremote {

namespace {

// A listener object runs one thread that accepts sockets, filters them and wraps each in a
// connection object of its own, which is then served for the listener's handler. Listener,
// accepted and outgoing connections share one state struct; accepted ones also share their
// listener's set of live sockets, which enforces the limit and lets a teardown wait for them. To
// tear down a listener, stop listening first, then close the accepted connections, then free it.
// The exported functions and the Connection wrapper reach the same state, partly by sending the
// object its messages.
constexpr int kConnectTimeoutMs = 100;
constexpr size_t kUrlSize = 2048;

// Separate atomics, because listener and connection threads read them while set_limits may write.
// Each value is whole, but a reader can see one new limit beside an old one.
std::atomic<long> s_maxcontent{Limits().maxcontent};
std::atomic<long> s_maxline{Limits().maxline};
std::atomic<long> s_readtimeout{Limits().readtimeout_ms};
std::atomic<long> s_maxconnections{Limits().maxconnections};

std::mutex s_prefix_lock;
std::string s_prefix = "/tmp/com.velmor19.";

long read_peeruid(const StreamingSocket &s) { return peer_uid(s); }
// Replaceable through set_peeruid; peer_is_this_user calls whatever reader is stored here.
std::atomic<PeerUidReader> s_peeruid{read_peeruid};

// The accepted connections of one listener that are still alive.
struct Accepted {
    std::mutex lock;
    std::condition_variable gone;
    // Borrowed pointers, guarded by the lock. A socket leaves the set before it is deleted, so
    // whoever holds the lock may use any member.
    std::set<StreamingSocket *> live;
};

struct Impl {
    StreamingSocket *socket = nullptr;
    t_systhread listenthread = nullptr;
    std::atomic<bool> stop{false};
    t_object *handler = nullptr;
    // Of a listener: its accepted connections; of an accepted connection:
    // its listener's, which it leaves when freed.
    std::shared_ptr<Accepted> accepted;
    // Bytes received and not yet handed out.
    ReadBuffer in;
};

t_symbol *s_handleconnection = nullptr;

struct t_tcpconnection {
    t_object ob;
    Impl *impl;
    static t_symbol *handleconnection() { return s_handleconnection; }
};

t_class *s_tcp_class = nullptr;

// Checks the class before the cast, so an object of another class yields null, as does any object
// before the class is registered.
Impl *impl_of(t_object *x) {
    if (!x || !s_tcp_class || object_classname(x) != gensym("tcpconnection")) return nullptr;
    return reinterpret_cast<t_tcpconnection *>(x)->impl;
}

// Results travel as pointers: 0 becomes nullptr and -1 a non-null pointer, which is why callers
// test for success by comparing with nullptr.
void *as_result(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// The socket's reads (its read time-out is set on connecting).
auto read_some_of(Impl &c) {
    // Captures the state by reference, so the reader must not outlive the call it is made for.
    return [&c](char *buf, int n) { return c.socket->readSome(buf, n); };
}
auto read_all_of(Impl &c) {
    return [&c](char *buf, int n) { return c.socket->read(buf, n); };
}

// ---- Messages. ----

void *tcp_disconnect(t_tcpconnection *x) {
    Impl *c = x->impl;
    if (!c || !c->socket) return as_result(-1);
    c->socket->close();
    // Bytes left from the old peer must not be handed out after a later connect.
    c->in.clear();
    return as_result(0);
}

void *tcp_isconnected(t_tcpconnection *x) {
    Impl *c = x->impl;
    return as_result(c && c->socket && c->socket->isConnected() ? 1 : 0);
}

void *tcp_connect(t_tcpconnection *x, t_symbol *url) {
    Impl *c = x->impl;
    if (!c || !c->socket) return as_result(-1);
    t_symbol *host = nullptr, *name = nullptr;
    long port = 0;
    if (tcpconnection_grokurl(url, &host, &port, &name) != 0) return as_result(-1);
    c->in.clear();
    bool ok = false;
    if (name) {
        const std::string path = socket_path(name->s_name);
        zamremote_cpost(0, "tcpconnection_connect: calling connect\n");
        // No host name is resolved for a local socket.
        ok = !path.empty() && c->socket->connect("localhost", path, kConnectTimeoutMs);
        zamremote_cpost(0, ok ? "tcpconnection_connect: succeeded\n" : "tcpconnection_connect: failed!\n");
    } else if (host) {
        // Port 0 is how the parser reports an unusable port, so no connection is tried.
        ok = port > 0 && c->socket->connect(host->s_name, static_cast<int>(port), kConnectTimeoutMs);
    }
    // The peer must be a process of this user: otherwise it could pose as
    // the peer and read what is sent to it.
    if (ok && !peer_is_this_user(*c->socket, "remote")) ok = false;
    if (ok) {
        const long timeout = s_readtimeout.load();
        // A limit of zero or less leaves the socket's own time-out as it is.
        if (timeout > 0) c->socket->setReadTimeout(static_cast<int>(timeout));
    } else {
        // Also reached when the connection was made but the peer check refused it, so a refused
        // peer never stays connected.
        c->socket->close();
    }
    return as_result(ok ? 0 : -1);
}

void *tcp_write(t_tcpconnection *x, const char *bytes, t_ptr_int length) {
    Impl *c = x->impl;
    if (!c || !c->socket || !c->socket->isConnected()) return as_result(0);
    // The socket takes an int, so a longer length is refused instead of being cut by the cast. Bad
    // arguments give -1, a missing connection 0.
    if (!bytes || length < 0 || length > 0x7fffffff) return as_result(-1);
    return as_result(c->socket->write(bytes, static_cast<int>(length)));
}

void *tcp_read(t_tcpconnection *x, char *buffer, t_ptr_int length) {
    Impl *c = x->impl;
    if (!c || !c->socket || !buffer || length <= 0 || !c->socket->isConnected()) return as_result(-1);
    return as_result(read_exact(c->in, buffer, static_cast<long>(length), read_some_of(*c), read_all_of(*c)));
}

void *tcp_readline(t_tcpconnection *x, char **line, long *length) {
    Impl *c = x->impl;
    if (!c || !c->socket || !line || !length || !c->socket->isConnected()) return as_result(-1);
    // The line limit is loaded on each call, so a change applies from the next line on. Bytes
    // received beyond the line stay buffered for the next read.
    return as_result(read_line(c->in, s_maxline.load(), line, length, read_some_of(*c)));
}

void *tcp_waitforclientdisconnect(t_tcpconnection *x) {
    Impl *c = x->impl;
    if (!c || !c->socket || !c->socket->isConnected()) return nullptr;
    wait_for_close(c->in, read_some_of(*c));
    return nullptr;
}

bool resource_shortage(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS; }

void *listenthread(void *arg) {
    auto *x = static_cast<t_tcpconnection *>(arg);
    Impl *c = x->impl;
    while (!c->stop.load()) {
        StreamingSocket *s = c->socket->waitForNextConnection();
        // Saved before the trace call, which may change errno; the pause below depends on it.
        const int err = errno;
        zamremote_cpost(0, "tcpconnection_listenthread: returned %p from waitForNextConnection\n",
                        static_cast<void *>(s));
        if (!s) {
            // A null socket with the flag set is the wake-up sent by tcp_stoplistening, not a
            // failed accept.
            if (c->stop.load()) break;
            // Out of descriptors or memory: accept would fail again at once.
            systhread_sleep(resource_shortage(err) ? 100 : 10);
            continue;
        }
        if (!peer_is_this_user(*s, c->handler ? object_classname(c->handler)->s_name : "tcpconnection")) {
            delete s;
            continue;
        }
        {
            // Counting and inserting happen under one lock, which connections also take when they
            // leave. With a limit of 2 and two sockets live, the third is deleted; a limit of 0
            // refuses all.
            std::lock_guard<std::mutex> g(c->accepted->lock);
            if (static_cast<long>(c->accepted->live.size()) >= s_maxconnections.load()) {
                zamremote_cpost(0, "tcpconnection_listenthread: too many connections, one refused\n");
                delete s;
                continue;
            }
            c->accepted->live.insert(s);
        }
        const long timeout = s_readtimeout.load();
        if (timeout > 0) s->setReadTimeout(static_cast<int>(timeout));
        auto *conn = reinterpret_cast<t_tcpconnection *>(tcpconnection_newwithstreamingsocket(s));
        if (!conn) {
            std::lock_guard<std::mutex> g(c->accepted->lock);
            c->accepted->live.erase(s);
            delete s;
            continue;
        }
        // Both fields must be set before serving starts. The object was made with an empty set of
        // its own; if it kept that, its free would not remove the socket from the listener's set,
        // and tcpconnection_closeaccepted would wait forever.
        conn->impl->handler = c->handler;
        conn->impl->accepted = c->accepted;
        serve_accepted(conn, "tcpconnection");
    }
    return nullptr;
}

void *tcp_stoplistening(t_tcpconnection *x) {
    Impl *c = x->impl;
    if (!c || !c->listenthread) return as_result(0);
    // The order matters: the flag is set before the wake, so the woken thread sees it and leaves
    // its loop, and the socket is closed only after the join, because the thread uses it until
    // then. Accepted connections carry on. Calling this from the listening thread would make it
    // join itself.
    c->stop = true;
    c->socket->wake();
    systhread_join(c->listenthread, nullptr);
    c->listenthread = nullptr;
    c->socket->close();
    return as_result(0);
}

void *tcp_startlistening(t_tcpconnection *x, t_symbol *, long argc, t_atom *argv) {
    Impl *c = x->impl;
    if (!c || !c->socket || argc < 2 || !argv) return as_result(-1);
    // A listener started again first ends its old thread; flag and handler are then set before the
    // new thread can read them.
    tcp_stoplistening(x);
    c->stop = false;
    c->handler = static_cast<t_object *>(atom_getobj(argv + 1));
    bool ok;
    std::string where;
    if (atom_gettype(argv) == A_SYM && atom_getsym(argv) != gensym("")) {
        const std::string path = socket_path(atom_getsym(argv)->s_name);
        where = path.empty() ? std::string(atom_getsym(argv)->s_name) : path;
        // A name refused without a system call sets no errno, so this gives the error message
        // below a fitting reason.
        errno = EINVAL;
        ok = !path.empty() && c->socket->createListener(path);
    } else {
        const t_atom_long port = atom_getlong(argv);
        where = "TCP port " + std::to_string(static_cast<long>(port));
        errno = EINVAL;
        // Port 0 lets the system choose a free port; tcpconnection_getport then tells which.
        ok = port >= 0 && port <= 65535 && c->socket->createListener(static_cast<int>(port));
    }
    if (!ok) {
        error("tcpconnection: can't listen on %s: %s", where.c_str(), strerror(errno));
        return as_result(-1);
    }
    const long r = systhread_create(as_method(listenthread), x, 0, 0, 0, &c->listenthread);
    if (r != 0) {
        // Cleared so that a later stop or free does not join a thread that never started.
        c->listenthread = nullptr;
        c->socket->close();
    }
    return as_result(r);
}

void tcp_free(t_tcpconnection *x) {
    Impl *c = x->impl;
    if (!c) return;
    // The listening thread works on this object and its socket, so it must have ended before
    // either is deleted.
    tcp_stoplistening(x);
    StreamingSocket *s = c->socket;
    if (c->accepted && s && !s->isListener()) {
        // The socket leaves the set before it is deleted, since tcpconnection_closeaccepted uses
        // the sockets it finds there. The guard must also end before the state is deleted, which
        // may drop the last reference to the set and its lock.
        std::lock_guard<std::mutex> g(c->accepted->lock);
        if (c->accepted->live.erase(s)) c->accepted->gone.notify_all();
    }
    delete s;
    delete c;
    x->impl = nullptr;
}

t_tcpconnection *tcp_alloc(StreamingSocket *s) {
    // Comes before the allocation, which needs the registered class.
    zamremote_init();
    auto *x = static_cast<t_tcpconnection *>(object_alloc(s_tcp_class));
    if (!x) {
        delete s;
        return nullptr;
    }
    x->impl = new Impl;
    x->impl->socket = s;
    x->impl->accepted = std::make_shared<Accepted>();
    return x;
}

void *tcp_new() { return tcp_alloc(new StreamingSocket()); }

} // namespace

void tcpconnection_initclass() {
    t_class *c = class_new("tcpconnection", as_method(tcp_new), as_method(tcp_free), sizeof(t_tcpconnection), nullptr,
                           0);
    class_addmethod(c, as_method(tcp_connect), "connect", A_CANT, 0);
    class_addmethod(c, as_method(tcp_disconnect), "disconnect", A_CANT, 0);
    class_addmethod(c, as_method(tcp_isconnected), "isconnected", A_CANT, 0);
    class_addmethod(c, as_method(tcp_startlistening), "startlistening", A_GIMME, 0);
    class_addmethod(c, as_method(tcp_stoplistening), "stoplistening", A_CANT, 0);
    class_addmethod(c, as_method(tcp_write), "write", A_CANT, 0);
    class_addmethod(c, as_method(tcp_read), "read", A_CANT, 0);
    class_addmethod(c, as_method(tcp_readline), "readline", A_CANT, 0);
    class_addmethod(c, as_method(tcp_waitforclientdisconnect), "waitforclientdisconnect", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_handleconnection = gensym("handleconnection");
    // Until this is set, impl_of returns null for every object.
    s_tcp_class = c;
}

// ---------------------------------------------------------------------------

Limits limits() {
    Limits l;
    l.maxcontent = s_maxcontent.load();
    l.maxline = s_maxline.load();
    l.readtimeout_ms = s_readtimeout.load();
    l.maxconnections = s_maxconnections.load();
    return l;
}

Limits set_limits(const Limits &l) {
    // The old values are returned so that a caller can put them back.
    Limits old = limits();
    s_maxcontent = l.maxcontent;
    s_maxline = l.maxline;
    s_readtimeout = l.readtimeout_ms;
    s_maxconnections = l.maxconnections;
    return old;
}

std::string socket_path(const char *name) {
    // A slash or a dot name could lead out of the user's folder, so these give an empty path,
    // which callers treat as refusal.
    if (!name || !*name || !strcmp(name, ".") || !strcmp(name, "..") || strchr(name, '/')) return "";
    std::string prefix;
    {
        std::lock_guard<std::mutex> g(s_prefix_lock);
        prefix = s_prefix;
    }
    // With the default prefix, user 501 and the name "demo", this gives
    // "/tmp/com.velmor19.501/demo".
    std::string path = prefix + std::to_string(static_cast<unsigned long>(geteuid())) + "/" + name;
    // Too long a path is refused, not shortened: a cut path would name a different socket.
    return path.size() > kMaxSocketPath ? "" : path;
}

void set_socket_prefix(const char *prefix) {
    std::lock_guard<std::mutex> g(s_prefix_lock);
    s_prefix = prefix ? prefix : "/tmp/com.velmor19.";
}

std::string tcpconnection_getsocketpath(const std::string &name) { return socket_path(name.c_str()); }

// Returns the reader it replaces; null brings back the default one.
PeerUidReader set_peeruid(PeerUidReader fn) { return s_peeruid.exchange(fn ? fn : read_peeruid); }

bool peer_is_this_user(const StreamingSocket &s, const char *who) {
    // A negative result means the user could not be found out, and such a peer is refused like a
    // foreign one.
    const long uid = s_peeruid.load()(s);
    if (uid == static_cast<long>(geteuid())) return true;
    if (uid < 0)
        error("%s: refused a peer whose user is unknown: only this user's processes are accepted", who);
    else
        error("%s: refused a peer of user %ld: only this user's processes are accepted", who, uid);
    return false;
}

t_object *tcpconnection_new() { return reinterpret_cast<t_object *>(tcp_new()); }

t_object *tcpconnection_newwithstreamingsocket(StreamingSocket *s) {
    return s ? reinterpret_cast<t_object *>(tcp_alloc(s)) : nullptr;
}

// The object keeps ownership, so the pointer is good only until the object is freed.
StreamingSocket *tcpconnection_socket(t_object *x) {
    Impl *c = impl_of(x);
    return c ? c->socket : nullptr;
}

void tcpconnection_closeaccepted(t_object *x) {
    Impl *c = impl_of(x);
    if (!c || !c->accepted) return;
    // Needs the listening thread stopped, or a socket accepted after the loop would not be shut
    // down. The wait releases the lock, so tcp_free can remove sockets. A connection's own thread
    // must not call this: it would wait for itself.
    std::unique_lock<std::mutex> g(c->accepted->lock);
    for (StreamingSocket *s : c->accepted->live) {
        const int fd = s->handle();
        // Shutdown ends blocked reads but keeps the descriptor open, so its number cannot be
        // reused while the connection's thread still holds it.
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    c->accepted->gone.wait(g, [&] { return c->accepted->live.empty(); });
}

long tcpconnection_startlistening(t_object *x, long argc, t_atom *argv) {
    if (!x) return -1;
    return static_cast<long>(reinterpret_cast<t_ptr_int>(
        object_method(x, gensym("startlistening"), gensym("startlistening"), static_cast<t_ptr_int>(argc), argv)));
}

long tcpconnection_getport(t_object *x) {
    Impl *c = impl_of(x);
    return c && c->socket ? c->socket->boundPort() : -1;
}

long tcpconnection_grokurl(t_symbol *url, t_symbol **host, long *port, t_symbol **name) {
    // Only missing arguments give -1. A bad port still returns 0, with the port left at 0.
    if (!url || !host || !port) return -1;
    *host = nullptr;
    *port = 0;
    if (name) *name = nullptr;
    const char *rest = strstr(url->s_name, "://");
    rest = rest ? rest + 3 : url->s_name;
    char text[kUrlSize];
    // Text beyond 2047 characters is cut.
    snprintf(text, sizeof text, "%s", rest);
    char *colon = strchr(text, ':');
    if (!colon) {
        if (name) *name = gensym(text);
        return 0;
    }
    *colon = 0;
    *host = gensym(text);
    char *end = nullptr;
    // strtol reports overflow only through errno, so an old value must be cleared first. Parsing
    // stops at the first non-digit: "7400/x" gives 7400, while "x" or "70000" gives 0.
    errno = 0;
    const long v = strtol(colon + 1, &end, 10);
    // Not a port: nothing can be reached there.
    *port = end != colon + 1 && errno == 0 && v > 0 && v <= 65535 ? v : 0;
    return 0;
}

// ---------------------------------------------------------------------------

Connection::Connection() : m_ob(tcpconnection_new()) {}

bool Connection::connect(const char *url) {
    // The message answers 0 for success, which arrives as nullptr.
    return m_ob && url && object_method(m_ob, gensym("connect"), gensym(url)) == nullptr;
}

bool Connection::connected() const { return m_ob && object_method(m_ob, gensym("isconnected")) != nullptr; }

// The new object takes over the descriptor; a negative one makes no object, and the other methods
// then report failure.
Connection::Connection(int fd)
    : m_ob(fd >= 0 ? tcpconnection_newwithstreamingsocket(new StreamingSocket(std::string(), std::string(), fd))
                   : nullptr) {}

Connection::~Connection() {
    if (m_ob) object_free(m_ob);
}

int Connection::fd() const {
    StreamingSocket *s = tcpconnection_socket(m_ob);
    return s ? s->handle() : -1;
}

long Connection::write(const char *bytes, long length) {
    // The length is widened to pointer size because the method reads it as t_ptr_int.
    return m_ob ? static_cast<long>(reinterpret_cast<t_ptr_int>(
                      object_method(m_ob, gensym("write"), bytes, static_cast<t_ptr_int>(length))))
                : -1;
}

void Connection::shutdown() {
    const int f = fd();
    // Closes the sending side only: the peer sees the end of the data, and its answer can still be
    // read.
    if (f >= 0) ::shutdown(f, SHUT_WR);
}

} // namespace zamremote
