// The stream socket under the "tcpconnection" transport: TCP on the
// loopback interface, or a local (Unix-domain) socket whose file sits in a
// per-user folder that is checked before use.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>

namespace zamremote {

// The longest socket file path.
constexpr size_t kMaxSocketPath = 103;

class StreamingSocket {
public:
    enum Family { kUnknown = 0, kLocal = 1, kTcp = 2 };

    StreamingSocket();
    // An accepted TCP connection.
    StreamingSocket(const std::string &host, int port, int handle);
    // An accepted local connection.
    StreamingSocket(const std::string &host, const std::string &socketPath, int handle);
    ~StreamingSocket();
    StreamingSocket(const StreamingSocket &) = delete;
    StreamingSocket &operator=(const StreamingSocket &) = delete;

    // Listens on 127.0.0.1 at the port (0: a port the system picks).
    bool createListener(int port);
    // Listens on a local socket file, after the folder checks.
    bool createListener(const std::string &socketPath);
    // The next connection (owned by the caller), or null when the listener
    // was closed or accept failed.  errno tells why.
    StreamingSocket *waitForNextConnection() const;

    bool connect(const std::string &host, int port, int timeoutMs);
    // Connects to a local socket file; the host is not used (no name is
    // resolved for a local socket).
    bool connect(const std::string &host, const std::string &socketPath, int timeoutMs);

    // Wakes an accept blocked on a listener in another thread (which then
    // answers null) without closing the descriptor.
    void wake();
    void close();

    // Blocks until count bytes arrived, the peer closed, the read time-out
    // passed or an error: the bytes read, or -1 when none.
    int read(void *buffer, int count);
    // At most count bytes of what is there (blocking until something
    // arrives): the bytes read, or -1.
    int readSome(void *buffer, int count);
    // One write, repeated while interrupted: the bytes written or -1.
    int write(const void *buffer, int count);
    // 1 ready, 0 time-out, -1 error or not connected.
    int waitUntilReady(bool forReading, int timeoutMs) const;
    // Reads on this socket give up after this many milliseconds (0: never).
    bool setReadTimeout(int ms);

    bool isConnected() const { return m_connected.load(); }
    bool isLocal() const { return m_family == kLocal || m_host == "127.0.0.1"; }
    bool isListener() const { return m_listener; }
    int family() const { return m_family; }
    int handle() const { return m_handle.load(); }
    const std::string &hostName() const { return m_host; }
    const std::string &socketPath() const { return m_path; }
    // The port the socket is bound to (of a listener on port 0, the port
    // the system picked); -1 when none.
    int boundPort() const;

    bool bindToPort(int port);
    bool bindToPort(const std::string &socketPath);

private:
    std::string m_host;
    int m_port = 0;
    std::atomic<int> m_handle{-1};
    std::string m_path;
    std::atomic<bool> m_connected{false};
    bool m_listener = false;
    int m_family = kUnknown;
    // The socket file this listener made (removed on close only while it is
    // still that file).
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

// Free functions of the sockets.
bool resetSocketOptions(int handle, bool isDatagram, int family);
int waitForReadiness(int handle, bool forReading, int timeoutMs);
bool setSocketBlockingState(int handle, bool blocking);
bool bindSocketToPort(int handle, int port);
// Binds inside the checked folder; on success the socket file's device and
// inode are stored.
bool bindSocketToPort(int handle, const std::string &socketPath, dev_t *dev = nullptr, ino_t *ino = nullptr);
// Opens the per-user folder of local sockets and pipes, made first (0700)
// when create is set: its parent must be sticky and the super-user's (as
// /tmp is), the folder not a link, this user's, 0700 or 0755.  The
// descriptor (O_DIRECTORY), or -1 with errno.
int openUserFolder(const std::string &folder, bool create);
// Held by whoever narrows the process-wide creation mask for a moment.
std::mutex &umaskLock();
// Makes the process ignore the broken-pipe signal, once: 0 or the error.
int MoreUNIXIgnoreSIGPIPE();

// The user ID of the process at the other end of a connected socket (local
// sockets: its credentials; TCP on the loopback interface: the owner of the
// peer's end in the kernel's socket table), or -1 when unknown.
long peer_uid(const StreamingSocket &s);

} // namespace zamremote
