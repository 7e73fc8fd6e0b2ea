// Local (Unix-domain) stream sockets of the remote-object protocol, in a
// folder that only this user can reach, with the peer's credentials
// checked on both ends.
#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace zamremote {

namespace {

// Counted in bytes without the terminating zero: a path of 103 bytes passes and one of 104 is
// refused, both by socket_path and by fill_address.
constexpr size_t kMaxSocketPath = 103;
constexpr int kConnectTimeoutMs = 100;

std::mutex s_prefix_lock;
std::string s_prefix = "/tmp/com.velmor19.";

long read_peeruid(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    // A failed lookup gives -1, which matches no user id where long has 64 bits, so
    // peer_is_this_user then refuses the peer.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
    return static_cast<long>(cred.uid);
}

std::atomic<PeerUidReader> s_peeruid{read_peeruid};

// An empty path is how socket_path reports a refused name, so callers can pass its result straight
// in and test only here.
bool fill_address(const std::string &path, struct sockaddr_un &addr) {
    if (path.empty() || path.size() > kMaxSocketPath || path.size() >= sizeof addr.sun_path) return false;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void set_buffers(int fd) {
    int size = 65536;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

} // namespace

std::string socket_path(const char *name) {
    if (!name || !*name || !strcmp(name, ".") || !strcmp(name, "..") || strchr(name, '/')) return "";
    std::string prefix;
    {
        // The lock covers just the copy, since set_socket_prefix may replace the string from
        // another thread.
        std::lock_guard<std::mutex> g(s_prefix_lock);
        prefix = s_prefix;
    }
    // With the prefix "/tmp/x.", user id 501 and the name "a" this gives "/tmp/x.501/a".
    std::string path = prefix + std::to_string(static_cast<unsigned long>(geteuid())) + "/" + name;
    return path.size() > kMaxSocketPath ? "" : path;
}

void set_socket_prefix(const char *prefix) {
    std::lock_guard<std::mutex> g(s_prefix_lock);
    s_prefix = prefix ? prefix : "/tmp/com.velmor19.";
}

bool socket_folder_ok(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string folder = path.substr(0, slash);
    size_t up = folder.rfind('/');
    // For "/tmp/x.501/a" the folder is "/tmp/x.501" and the parent "/tmp"; for a folder right
    // under the root, such as "/x", the parent is "/".
    const std::string parent = up == std::string::npos ? "" : (up == 0 ? "/" : folder.substr(0, up));
    struct stat st;
    // In a sticky folder of the super-user, other users can't rename or remove our folder once it
    // has been checked.
    if (parent.empty() || stat(parent.c_str(), &st) != 0 || !(st.st_mode & S_ISVTX) || st.st_uid != 0) {
        error("remote: the folder %s must be sticky and belong to the super-user", parent.c_str());
        return false;
    }
    // A folder that exists already is no error here, because the test below decides whether it
    // will do.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error("remote: can't make the socket folder %s: %s", folder.c_str(), strerror(errno));
        return false;
    }
    // lstat does not follow links, so a link planted under this name fails the directory test. The
    // mask 07777 takes in the set-id and sticky bits too: 01700 is refused.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0700) {
        error("remote: the socket folder %s must be a folder of yours with mode 0700", folder.c_str());
        return false;
    }
    return true;
}

// Hands back the reader that was in use, so a caller can restore it; null selects read_peeruid.
PeerUidReader set_peeruid(PeerUidReader fn) { return s_peeruid.exchange(fn ? fn : read_peeruid); }

bool peer_is_this_user(int fd, const char *who) {
    const long uid = s_peeruid.load()(fd);
    if (uid == static_cast<long>(geteuid())) return true;
    error("%s: refused a peer of user %ld: only this user's processes are accepted", who, uid);
    return false;
}

// ---------------------------------------------------------------------------
// Connections.
// ---------------------------------------------------------------------------

bool Connection::connect(const char *url) {
    close();
    std::string host, name;
    long port = 0;
    // Only local sockets carry the protocol: a TCP port is open to every
    // user of the machine.
    if (!grokurl(url, host, port, name) || name.empty()) return false;
    struct sockaddr_un addr;
    if (!fill_address(socket_path(name.c_str()), addr)) return false;
    // Non-blocking only while connecting, so that the wait below can be bounded by
    // kConnectTimeoutMs.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int r = ::connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    if (r != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        struct pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (poll(&p, 1, kConnectTimeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && !err)
            r = 0;
    }
    // The socket must block again from here on: read and write take EAGAIN for a failure. m_fd is
    // set only after the peer has been checked, so a refused peer leaves the object closed.
    int flags = fcntl(fd, F_GETFL);
    if (r != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !peer_is_this_user(fd, "remote")) {
        ::close(fd);
        return false;
    }
    set_buffers(fd);
    m_fd = fd;
    return true;
}

void Connection::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void Connection::shutdown() {
    // The descriptor stays open, so a read blocked in another thread ends while its number can't
    // yet be reused for another file.
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

long Connection::write(const char *bytes, long length) {
    if (m_fd < 0 || !bytes || length < 0) return -1;
    for (;;) {
        // One send may take fewer bytes than asked, and the count tells how many. MSG_NOSIGNAL
        // turns a vanished peer into an error instead of a SIGPIPE.
        ssize_t n = send(m_fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

long Connection::read(char *buffer, long length) {
    if (m_fd < 0 || !buffer || length <= 0) return -1;
    long got = 0;
    // Waits for the full length. If 10 bytes are asked for and the peer closes after 4, this call
    // returns 4 and the next one -1.
    while (got < length) {
        ssize_t n = recv(m_fd, buffer + got, static_cast<size_t>(length - got), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    return got > 0 ? got : -1;
}

long Connection::readline(char **line, long *length) {
    if (!line || !length || m_fd < 0) return -1;
    *line = nullptr;
    *length = 0;
    long cap = 256, used = 0;
    char *buf = static_cast<char *>(sysmem_newptr(cap));
    if (!buf) return -1;
    long result = -1;
    for (;;) {
        char c = 0;
        // Taken byte by byte because nothing is buffered here: what follows the newline stays in
        // the socket for the next read.
        if (read(&c, 1) <= 0) break;
        if (c == '\r') continue;
        if (c == '\n') {
            result = 0;
            break;
        }
        // Keeps one byte free for the terminating zero: with cap 256 the buffer grows once 255
        // characters are held.
        if (used + 1 >= cap) {
            if (cap > (1L << 29)) break;
            char *bigger = static_cast<char *>(sysmem_resizeptr(buf, cap * 2));
            if (!bigger) break;
            buf = bigger;
            cap *= 2;
        }
        buf[used++] = c;
    }
    buf[used] = 0;
    *line = buf;
    *length = used;
    // On -1 the caller still receives the buffer, holding the part of the line that came.
    return result;
}

void Connection::waitforclientdisconnect() {
    char c = 0;
    while (read(&c, 1) > 0) {
    }
}

// ---------------------------------------------------------------------------
// Listeners.
// ---------------------------------------------------------------------------

bool Listener::listen(const char *name) {
    close();
    const std::string path = socket_path(name);
    struct sockaddr_un addr;
    if (!fill_address(path, addr)) {
        error("remote: bad socket name \"%s\"", name ? name : "");
        return false;
    }
    // Must come before unlink and bind, which act inside this folder.
    if (!socket_folder_ok(path)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A socket file left by an earlier listener would make bind fail with EADDRINUSE.
    unlink(path.c_str());
    // The mode is narrowed before listen, as no peer can connect until then.
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 128) != 0) {
        // Reported first, since the calls after it may change errno.
        error("remote: can't listen on %s: %s", path.c_str(), strerror(errno));
        ::close(fd);
        unlink(path.c_str());
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

int Listener::accept() {
    if (m_fd < 0) return -1;
    for (;;) {
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno == EINTR) continue;
        if (fd >= 0) set_buffers(fd);
        return fd;
    }
}

void Listener::wake() {
    // Shutting the socket down wakes an accept blocked on it.
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

void Listener::close() {
    if (m_fd < 0) return;
    // Closing alone does not wake a thread blocked in accept on Linux.
    wake();
    ::close(m_fd);
    m_fd = -1;
    unlink(m_path.c_str());
    m_path.clear();
}

} // namespace zamremote
