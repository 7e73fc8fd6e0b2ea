// Kernel-private parts of the remote-object protocol: the local stream
// sockets that carry it, the peer checks, and the writer and reader of its
// messages.
#pragma once

#include "zam/zam_class.h"
#include "zam/zam_remote.h"

#include <sys/types.h>

#include <string>

namespace zamremote {

// ---- Local sockets. ----

// The socket file of a name: the per-user folder (prefix followed by the
// effective user ID) and the name.  Empty when the name is not a plain name
// (empty, ".", "..", holding '/') or the path would be longer than 103
// bytes.
std::string socket_path(const char *name);
// The folder prefix (default "/tmp/com.velmor19."); for the tests.
void set_socket_prefix(const char *prefix);

// Checks the folder of a socket file before a listener binds there: its
// parent must be sticky and belong to the super-user; the folder is made
// with mode 0700 when missing and must then be a directory (not a link) of
// the effective user with permission bits exactly 0700.  Posts what is
// wrong and answers false.
bool socket_folder_ok(const std::string &path);

// The user ID of the process at the other end of a connected local socket,
// or -1 when unknown.  Replaceable for the tests, which cannot run as two
// users; set_peeruid answers the previous reader.
using PeerUidReader = long (*)(int fd);
PeerUidReader set_peeruid(PeerUidReader fn);
// True when the peer is a process of this user; otherwise posts, prefixed by
// who, that the peer was refused.
bool peer_is_this_user(int fd, const char *who);

// One connected stream socket (or any stream descriptor), owned.
class Connection {
public:
    explicit Connection(int fd = -1) : m_fd(fd) {}
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects to a peer URL (a local socket name) within 100 ms and checks
    // that the peer is this user's; false otherwise (silent unless the peer
    // was refused).
    bool connect(const char *url);
    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close();
    // Wakes a thread blocked on the connection (its reads end).
    void shutdown();
    // One write, repeated while interrupted: the bytes written or -1.
    long write(const char *bytes, long length);
    // Blocks until length bytes arrived, the peer closed or an error: the
    // bytes read, or -1 when none.
    long read(char *buffer, long length);
    // One line (line feed ends it, carriage returns dropped) into a new
    // block (sysmem_freeptr), also after an error; 0, or -1 at the end of
    // the stream.
    long readline(char **line, long *length);
    // Reads and discards until the peer closes.
    void waitforclientdisconnect();

private:
    int m_fd;
};

// A listening local socket.
class Listener {
public:
    Listener() = default;
    ~Listener() { close(); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Listens on the socket file of a name (backlog 128), after the folder
    // checks; the socket file is readable and writable by its owner only.
    bool listen(const char *name);
    // The next connection, or null when the listener was closed or failed.
    int accept();
    // Wakes an accept blocked in another thread (which then answers -1).
    void wake();
    // Stops listening and removes the socket file; the thread that accepts
    // must have ended.
    void close();
    bool listening() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_path;
};

// ---- Messages. ----

// Writes one message; 0 when every byte was written, else -1.
long sendmessage(Connection &c, t_symbol *selector, long argc, const t_atom *argv, long flags, long contentlength,
                 const char *content);
// Reads one message on the calling thread; 0, or -1.  Outputs other than
// the selector may be null; atoms and content are new blocks
// (sysmem_freeptr).
long readmessage(Connection &c, t_symbol **selector, long *argc, t_atom **argv, long *flags, long *contentlength,
                 char **content);
// The same, but on the main thread the server's queued requests keep being
// served while the answer is awaited.
long readmessage_serving(Connection &c, t_symbol **selector, long *argc, t_atom **argv, long *flags,
                         long *contentlength, char **content);

// Splits a URL: after an optional "...://", "host:port" or a bare name.
// False without a URL.
bool grokurl(const char *url, std::string &host, long &port, std::string &name);

} // namespace zamremote
