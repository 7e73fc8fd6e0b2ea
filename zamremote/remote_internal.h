// Kernel-private parts of the remote-object protocol: the limits a peer is
// held to, the peer checks, the connection objects ("tcpconnection"), the
// writer and reader of messages, and the trace.
#pragma once

#include "zam/zam_class.h"
#include "zam/zam_remote.h"
#include "zamremote/streamingsocket.h"

#include <sys/types.h>

#include <atomic>
#include <string>

namespace zamremote {

// ---- What a peer is held to (process-wide; settable for the tests). ----
struct Limits {
    long maxcontent = 64L << 20;  // content bytes a message may announce
    long maxline = 1L << 20;      // bytes of a message line
    long readtimeout_ms = 30000;  // a read waiting longer fails (0: never)
    long maxconnections = 128;    // accepted connections served at once, per listener
};
Limits limits();
// Answers the previous limits.
Limits set_limits(const Limits &l);

// ---- Local socket files. ----

// The socket file of a name: the per-user folder (prefix followed by the
// effective user ID) and the name.  Empty when the name is not a plain name
// (empty, ".", "..", holding '/') or the path would be longer than 103
// bytes.
std::string socket_path(const char *name);
// The folder prefix (default "/tmp/com.velmor19."); for the tests.
void set_socket_prefix(const char *prefix);

// The user ID of the process at the other end of a connected socket, or -1
// when unknown.  Replaceable for the tests, which cannot run as two users;
// set_peeruid answers the previous reader.
using PeerUidReader = long (*)(const StreamingSocket &s);
PeerUidReader set_peeruid(PeerUidReader fn);
// True when the peer is a process of this user; otherwise posts, prefixed by
// who, that the peer was refused.
bool peer_is_this_user(const StreamingSocket &s, const char *who);

// ---- Connection objects (class "tcpconnection", namespace "nobox"). ----
// Messages (called with object_method): "connect" (symbol URL) -> 0 / -1;
// "disconnect"; "isconnected" -> 1 / 0; "startlistening" (atoms: port or
// socket name, handler object) -> 0 when listening; "stoplistening";
// "write" (bytes, length) -> bytes written; "read" (buffer, length) ->
// bytes read or -1; "readline" (char **line, long *length) -> 0 / -1;
// "waitforclientdisconnect".  Lengths travel as t_ptr_int words.

// Registers the remote classes once.
void zamremote_init();
t_object *tcpconnection_new();
// Wraps a connected socket (taken over).
t_object *tcpconnection_newwithstreamingsocket(StreamingSocket *s);
// The socket of a connection (null for another object).
StreamingSocket *tcpconnection_socket(t_object *x);
// Wakes every connection a listener accepted that is still alive (their
// reads and writes fail) and waits until each has been freed, by its own
// thread.
void tcpconnection_closeaccepted(t_object *x);
// Sends a connection "startlistening" with its atoms: its result.
long tcpconnection_startlistening(t_object *x, long argc, t_atom *argv);
// The port a TCP listener is bound to, or -1.
long tcpconnection_getport(t_object *x);
// Splits a URL: after an optional "...://", "host:port" or a bare name.
// -1 without a URL or an output.
long tcpconnection_grokurl(t_symbol *url, t_symbol **host, long *port, t_symbol **name);
std::string tcpconnection_getsocketpath(const std::string &name);

// ---- Connection objects over named pipes (class "namedpipeconnection",
// namespace "nobox"): the same messages; "connect" takes the pipe's name,
// "startlistening" (atoms: pipe name, handler object). ----
class NamedPipe;
t_object *namedpipeconnection_new();
// Wraps an open pipe (taken over).
t_object *namedpipeconnection_newwithnamedpipe(NamedPipe *p);
// Waits without time-out for the first byte on a listening pipe (taken
// over), as a listener does: the connection of the peer that wrote it,
// holding that byte for its first read, or null (the pipe gone).
t_object *namedpipeconnection_accept(NamedPipe *p);

// ---- Messages on the wire. ----

// Writes one message; 0 when every byte was written, else -1.
long zamremote_sendmessage(t_object *connection, t_symbol *selector, long argc, const t_atom *argv, long flags,
                           long contentlength, const char *content);
// Reads one message on the calling thread; 0, or -1.  Outputs other than
// the selector may be null; atoms and content are new blocks
// (sysmem_freeptr).  A peer breaking the limits is disconnected.
long zamremote_doreadmessage(t_object *connection, t_symbol **selector, long *argc, t_atom **argv, long *flags,
                             long *contentlength, char **content);
// The same, but on the main thread the server's queued requests keep being
// served while the answer is awaited.
long zamremote_readmessage(t_object *connection, t_symbol **selector, long *argc, t_atom **argv, long *flags,
                           long *contentlength, char **content);

// Runs one request through the server's commands on this (main) thread,
// as a queued one would run, answering on the connection given: 0, or -1
// without a server.  For the fuzz target of the server's commands.
long zamserver_runrequest(t_object *connection, t_symbol *selector, long argc, const t_atom *argv, long flags,
                          long contentlength, const char *content);

// Wakes a main thread waiting for a client read (a request was queued).
void wake_readers();
// Requests queued for the main thread that a client read there may serve
// (those without flag bit 0); 0 without a server.
long servable_pending();

// ---- Trace. ----
extern std::atomic<char> g_zamremote_cpost_enable;
void zamremote_cpost(long indent, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- An owned connection object, for the tests and fuzz targets. ----
class Connection {
public:
    // An unconnected connection.
    Connection();
    // Wraps one end of a connected local stream (a socket pair).
    explicit Connection(int fd);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    t_object *object() const { return m_ob; }
    int fd() const;
    // "connect" to a URL: true when connected.
    bool connect(const char *url);
    bool connected() const;
    long write(const char *bytes, long length);
    // Ends this end's writing: the peer reads the end of the stream.
    void shutdown();

private:
    t_object *m_ob;
};

inline long sendmessage(Connection &c, t_symbol *selector, long argc, const t_atom *argv, long flags,
                        long contentlength, const char *content) {
    return zamremote_sendmessage(c.object(), selector, argc, argv, flags, contentlength, content);
}
inline long readmessage(Connection &c, t_symbol **selector, long *argc, t_atom **argv, long *flags,
                        long *contentlength, char **content) {
    return zamremote_doreadmessage(c.object(), selector, argc, argv, flags, contentlength, content);
}

} // namespace zamremote
