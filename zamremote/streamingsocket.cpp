// Stream sockets for the remote-object transport: TCP bound to the
// loopback address, and local sockets in a per-user folder.
#include "zamremote/streamingsocket.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

namespace zamremote {

namespace {

// The first caller runs the set-up and callers arriving meanwhile wait for it, so s_sigpipe_result
// is written during that one run and read only afterwards, without a lock of its own.
pthread_once_t s_sigpipe_once = PTHREAD_ONCE_INIT;
int s_sigpipe_result = 0;

// Runs through MoreUNIXIgnoreSIGPIPE(). By default SIGPIPE ends the process when it writes to a
// stream whose reader has gone; once ignored, such a write fails with EPIPE instead. The setting
// covers the whole process, not just these sockets, and replaces whatever action was installed.
void ignore_sigpipe() {
    struct sigaction old;
    if (sigaction(SIGPIPE, nullptr, &old) != 0) {
        s_sigpipe_result = errno;
        return;
    }
    struct sigaction ign;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    if (sigaction(SIGPIPE, &ign, nullptr) != 0) s_sigpipe_result = errno;
}

// The creation mask is process-wide: binds that narrow it take turns.
std::mutex s_umask_lock;

// False for an empty path or one that does not fit. The length is checked before the copy because
// memcpy also takes the closing NUL: a path of 103 characters copies 104 bytes into sun_path.
bool fill_local(const std::string &path, struct sockaddr_un &addr) {
    if (path.empty() || path.size() > kMaxSocketPath || path.size() >= sizeof addr.sun_path) return false;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// False for a port outside 0 to 65535 or a host that is not dotted IPv4. Port 0 passes, since a
// bind uses it to let the system choose.
bool fill_tcp(const std::string &host, int port, struct sockaddr_in &addr) {
    if (port < 0 || port > 65535) return false;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Only numeric addresses and the loopback host's name: no name service
    // is asked, so a connect cannot hang on a resolver.
    const char *h = host.empty() || host == "localhost" ? "127.0.0.1" : host.c_str();
    return inet_pton(AF_INET, h, &addr.sin_addr) == 1;
}

// Lets a caller set errno and return in one statement. Functions returning bool write fail(x) ==
// 0, which is false because the result is -1.
int fail(int err) {
    errno = err;
    return -1;
}

// Connects a non-blocking socket, waiting up to timeoutMs for a connect in
// progress; the socket is left blocking.
bool connect_with_timeout(int fd, const struct sockaddr *addr, socklen_t len, int timeoutMs) {
    if (!setSocketBlockingState(fd, false)) return false;
    int r;
    do {
        r = ::connect(fd, addr, len);
    } while (r != 0 && errno == EINTR);
    bool ok = r == 0;
    // A connect still under way shows up as writability once it ends, whether it worked or not;
    // waitForReadiness() tells the two apart through the socket's pending error. A time-out gives
    // 0 and so counts as failure.
    if (!ok && (errno == EINPROGRESS || errno == EAGAIN)) ok = waitForReadiness(fd, false, timeoutMs) == 1;
    // Done on the failure path too. A socket left non-blocking would make later reads return at
    // once with EAGAIN instead of waiting for data.
    const bool blocking = setSocketBlockingState(fd, true);
    return ok && blocking;
}

std::string hex_address(const struct sockaddr_in &a) {
    char buf[32];
    snprintf(buf, sizeof buf, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
             static_cast<unsigned>(ntohs(a.sin_port)));
    return buf;
}

// The owner of the TCP socket whose local end is `local` and remote end
// `remote`, asked of the kernel's socket diagnostics for that one socket;
// -2 when the service is not there.
long tcp_owner_diag(const struct sockaddr_in &local, const struct sockaddr_in &remote) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -2;
    struct {
        struct nlmsghdr nlh;
        struct inet_diag_req_v2 r;
    } req;
    memset(&req, 0, sizeof req);
    req.nlh.nlmsg_len = sizeof req;
    req.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.nlh.nlmsg_flags = NLM_F_REQUEST;
    req.r.sdiag_family = AF_INET;
    req.r.sdiag_protocol = IPPROTO_TCP;
    // Every bit is set so that the socket's TCP state does not matter. Ports and addresses below
    // are copied unconverted, because the request wants network byte order and the sockaddr fields
    // already hold it.
    req.r.idiag_states = ~0U;
    req.r.id.idiag_sport = local.sin_port;
    req.r.id.idiag_dport = remote.sin_port;
    req.r.id.idiag_src[0] = local.sin_addr.s_addr;
    req.r.id.idiag_dst[0] = remote.sin_addr.s_addr;
    // The no-cookie value makes the kernel match on addresses and ports alone; a real cookie would
    // have to be known from an earlier answer.
    req.r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req.r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // Stays -2 through a failed send, a silent or cut-off answer and any error but ENOENT.
    // peer_uid() reads that as "could not ask" and turns to the table, while -1 is a final answer.
    long uid = -2;
    if (send(fd, &req, sizeof req, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof req)) {
        alignas(struct nlmsghdr) char buf[8192];
        // Bounds the wait for the kernel's answer to one second, so that an unanswered request
        // ends in the fallback rather than blocking the caller.
        struct timeval tv = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        const auto *h = reinterpret_cast<const struct nlmsghdr *>(buf);
        // The received length is checked before any header field is trusted, and each payload's
        // own length before it is read. NLMSG_OK also refuses a message that claims more bytes
        // than arrived.
        if (n >= static_cast<ssize_t>(sizeof *h) && NLMSG_OK(h, static_cast<unsigned>(n))) {
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto *e = static_cast<const struct nlmsgerr *>(NLMSG_DATA(h));
                // Not found: the socket is not there (or not a peer's).
                uid = h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error == -ENOENT ? -1 : -2;
            } else if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                       h->nlmsg_len >= NLMSG_LENGTH(sizeof(struct inet_diag_msg))) {
                const auto *m = static_cast<const struct inet_diag_msg *>(NLMSG_DATA(h));
                uid = static_cast<long>(m->idiag_uid);
            }
        }
    }
    ::close(fd);
    return uid;
}

// The same from the kernel's table of IPv4 TCP sockets.
long tcp_owner(const struct sockaddr_in &local, const struct sockaddr_in &remote) {
    FILE *f = fopen("/proc/net/tcp", "re");
    if (!f) return -1;
    const std::string want_local = hex_address(local), want_remote = hex_address(remote);
    char line[512];
    long uid = -1;
    // The heading line first.
    if (!fgets(line, sizeof line, f)) {
        fclose(f);
        return -1;
    }
    while (fgets(line, sizeof line, f)) {
        // Each width in the format below is one less than its buffer, leaving room for the NUL.
        // The first seven columns are read as text only to reach the eighth, the owner's user ID;
        // a line yielding fewer than eight is skipped.
        char sl[32], loc[64], rem[64], st[16], queues[64], timer[64], retr[32];
        unsigned long owner = 0;
        if (sscanf(line, "%31s %63s %63s %15s %63s %63s %31s %lu", sl, loc, rem, st, queues, timer, retr, &owner) !=
            8)
            continue;
        if (want_local == loc && want_remote == rem) {
            uid = static_cast<long>(owner);
            break;
        }
    }
    fclose(f);
    return uid;
}

} // namespace

// Called by every StreamingSocket constructor, so the signal is ignored before the object does any
// I/O. Later calls just return the result of the first.
int MoreUNIXIgnoreSIGPIPE() {
    pthread_once(&s_sigpipe_once, ignore_sigpipe);
    return s_sigpipe_result;
}

bool resetSocketOptions(int handle, bool isDatagram, int family) {
    if (handle <= 0) return false;
    int size = 65536;
    bool ok = setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0 &&
              setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
    // TCP_NODELAY sends small messages at once instead of holding them back to be merged while
    // earlier data is unacknowledged. Local sockets have no such option and setting it would fail,
    // hence the test of the family.
    if (!isDatagram && family != StreamingSocket::kLocal) {
        int one = 1;
        ok = ok && setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
    }
    return ok;
}

// A negative time-out waits without limit, 0 looks once and returns. The result is 1 for ready, 0
// for time-out and -1 for an error, including one already pending on the socket.
int waitForReadiness(int handle, bool forReading, int timeoutMs) {
    if (handle < 0) return -1;
    struct pollfd p = {handle, static_cast<short>(forReading ? POLLIN : POLLOUT), 0};
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int r;
    for (;;) {
        int wait = timeoutMs;
        // Recomputed on each round so that signals cannot stretch the wait: with 1000 ms asked and
        // an interruption after 300, the next poll gets 700. The monotonic clock keeps changes of
        // the system time out of the sum.
        if (timeoutMs > 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long spent = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
            wait = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
        }
        r = poll(&p, 1, timeoutMs < 0 ? -1 : wait);
        if (r < 0 && errno == EINTR) continue;
        break;
    }
    if (r < 0) return -1;
    // poll also reports a failed connect as writable, so the socket's own error decides. Reading
    // SO_ERROR clears it, which means a second call may no longer see the same failure.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
    if (r == 0) return 0;
    // A closed or failed descriptor is not ready for anything.
    if (p.revents & POLLNVAL) return -1;
    return 1;
}

bool setSocketBlockingState(int handle, bool blocking) {
    // The current flags are read first because F_SETFL replaces the whole set; only O_NONBLOCK may
    // change.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return false;
    const int want = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(handle, F_SETFL, want) == 0;
}

// The address is fixed to loopback, so a TCP listener made through here cannot be reached from
// other machines.
bool bindSocketToPort(int handle, int port) {
    struct sockaddr_in addr;
    if (handle < 0 || !fill_tcp("127.0.0.1", port, addr)) return false;
    return bind(handle, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
}

std::mutex &umaskLock() { return s_umask_lock; }

int openUserFolder(const std::string &folder, bool create) {
    const size_t up = folder.rfind('/');
    // Refuses a path without a slash or ending in one, as neither names a folder inside a parent.
    // For /tmp/abc the parent is /tmp; for /abc it is the root, which must then pass the same
    // checks.
    if (up == std::string::npos || up + 1 >= folder.size()) return fail(EINVAL);
    const std::string parent = up == 0 ? "/" : folder.substr(0, up);

    // The parent (for the kernel /tmp) is sticky and the super-user's, so
    // nobody else can replace the folder inside it; a link is refused.
    struct stat st;
    if (lstat(parent.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode) || !(st.st_mode & S_ISVTX) || st.st_uid != 0) return fail(EINVAL);
    // A folder that already exists is no error here: whoever made it, the checks on the opened
    // descriptor below decide whether it is used.
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    // The folder itself: never followed through a link, checked and then
    // used through the descriptor checked.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return fail(errno == ELOOP || errno == ENOTDIR ? EINVAL : errno);
    // If fstat fails, st still describes the parent; the mode of 0 then makes the test below
    // refuse. The mask keeps the set-ID and sticky bits, so a folder with mode 02700 is refused as
    // well.
    const mode_t mode = fstat(dir, &st) == 0 ? st.st_mode & 07777 : 0;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (mode != 0700 && mode != 0755)) {
        ::close(dir);
        return fail(EINVAL);
    }
    return dir;
}

bool bindSocketToPort(int handle, const std::string &socketPath, dev_t *dev, ino_t *ino) {
    if (handle < 0 || socketPath.size() > kMaxSocketPath) return fail(EINVAL) == 0;
    const size_t slash = socketPath.rfind('/');
    // The path needs a folder and a file name: /tmp/abc/s splits into /tmp/abc and s, while s, /s
    // and /tmp/abc/ are refused.
    if (slash == std::string::npos || slash == 0 || slash + 1 >= socketPath.size()) return fail(EINVAL) == 0;
    const std::string folder = socketPath.substr(0, slash), name = socketPath.substr(slash + 1);
    if (name == "." || name == "..") return fail(EINVAL) == 0;
    const int dir = openUserFolder(folder, true);
    if (dir < 0) return false;
    // Closes the folder on every return below. It must stay open until the last fstatat, since the
    // removal, the bind through /proc and the final look-up all go through this descriptor.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{dir};
    struct stat st;

    // Only a socket of ours is removed from the path; anything else there
    // makes the bind fail.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) return fail(EEXIST) == 0;
        if (unlinkat(dir, name.c_str(), 0) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }

    struct sockaddr_un addr;
    char via[64 + kMaxSocketPath];
    // bind has no variant taking a folder descriptor, so the path leads through it: descriptor 7
    // and name s give /proc/self/fd/7/s. This reaches the folder that was checked even if its path
    // has since come to name another.
    snprintf(via, sizeof via, "/proc/self/fd/%d/%s", dir, name.c_str());
    int r;
    {
        std::lock_guard<std::mutex> g(s_umask_lock);
        // bind creates the socket file with the permissions the mask leaves, so 077 denies group
        // and others from the first moment; a chmod afterwards would leave a gap. The lock keeps
        // two narrowing threads from restoring each other's mask.
        const mode_t old = umask(077);
        bool tried = false;
        r = -1;
        if (fill_local(via, addr)) {
            tried = true;
            r = bind(handle, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
        }
        // Without /proc, the path itself (the folder checked above admits
        // nobody else).
        if ((!tried || (r != 0 && (errno == ENOENT || errno == ENOTDIR))) && fill_local(socketPath, addr))
            r = bind(handle, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
        const int err = errno;
        umask(old);
        errno = err;
    }
    if (r != 0) return false;
    // Records which file was made, for close() to recognise later. A failed look-up does not undo
    // the bind: dev and ino are simply left as they were.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (dev) *dev = st.st_dev;
        if (ino) *ino = st.st_ino;
    }
    return true;
}

long peer_uid(const StreamingSocket &s) {
    const int fd = s.handle();
    if (fd < 0) return -1;
    struct sockaddr_storage mine;
    socklen_t len = sizeof mine;
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&mine), &len) != 0) return -1;
    if (mine.ss_family == AF_UNIX) {
        // The kernel recorded these credentials when the connection was set up, so the peer cannot
        // state them itself.
        struct ucred cred;
        socklen_t clen = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) != 0 || clen != sizeof cred) return -1;
        return static_cast<long>(cred.uid);
    }
    if (mine.ss_family != AF_INET) return -1;
    struct sockaddr_in theirs;
    socklen_t tlen = sizeof theirs;
    if (getpeername(fd, reinterpret_cast<struct sockaddr *>(&theirs), &tlen) != 0 || theirs.sin_family != AF_INET)
        return -1;
    // The peer's end of the connection: its local address is our remote one.
    const auto &ours = *reinterpret_cast<struct sockaddr_in *>(&mine);
    // The ends are swapped on purpose. If we hold port 5000 and the peer 40000, the peer's socket
    // is the one with local port 40000 and remote port 5000; the other order would find our own
    // socket and return our own user.
    const long uid = tcp_owner_diag(theirs, ours);
    return uid != -2 ? uid : tcp_owner(theirs, ours);
}

// ---------------------------------------------------------------------------

StreamingSocket::StreamingSocket() { MoreUNIXIgnoreSIGPIPE(); }

StreamingSocket::StreamingSocket(const std::string &host, int port, int handle)
    : m_host(host), m_port(port), m_handle(handle), m_connected(handle >= 0), m_family(kTcp) {
    MoreUNIXIgnoreSIGPIPE();
    resetSocketOptions(handle, false, kTcp);
}

StreamingSocket::StreamingSocket(const std::string &host, const std::string &socketPath, int handle)
    : m_host(host), m_port(0), m_handle(handle), m_path(socketPath), m_connected(handle >= 0), m_family(kLocal) {
    MoreUNIXIgnoreSIGPIPE();
    resetSocketOptions(handle, false, kLocal);
}

StreamingSocket::~StreamingSocket() { close(); }

bool StreamingSocket::createListener(int port) {
    if (isConnected()) close();
    m_host = "listener";
    // Set before anything can fail, so that close() treats the object as a listener and resets it.
    // m_connected comes last: until then waitForNextConnection() refuses to accept.
    m_listener = true;
    m_port = port;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        close();
        return false;
    }
    m_handle = fd;
    int one = 1;
    // SO_REUSEADDR has to precede the bind. It lets a restarted listener take its port while old
    // connections on it are still in TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 || !bindSocketToPort(fd, port) ||
        listen(fd, 128) != 0) {
        // Kept across close(), whose own system calls may overwrite errno before the caller reads
        // it.
        const int err = errno;
        close();
        errno = err;
        return false;
    }
    m_family = kTcp;
    m_connected = true;
    return true;
}

bool StreamingSocket::createListener(const std::string &socketPath) {
    if (isConnected()) close();
    m_host = "listener";
    m_port = -1;
    m_listener = true;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        close();
        return false;
    }
    m_handle = fd;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!bindSocketToPort(fd, socketPath, &m_dev, &m_ino)) {
        const int err = errno;
        close();
        errno = err;
        return false;
    }
    // Set only after the bind worked and before listen. If the bind fails, close() has no path and
    // removes nothing; if listen fails, it removes the file just made.
    m_path = socketPath;
    if (listen(fd, 128) != 0) {
        const int err = errno;
        close();
        errno = err;
        return false;
    }
    m_family = kLocal;
    m_connected = true;
    return true;
}

StreamingSocket *StreamingSocket::waitForNextConnection() const {
    const int fd = m_handle.load();
    if (!m_listener || !isConnected() || fd < 0) {
        errno = EINVAL;
        return nullptr;
    }
    struct sockaddr_storage addr;
    socklen_t len = sizeof addr;
    int got;
    do {
        got = accept4(fd, reinterpret_cast<struct sockaddr *>(&addr), &len, SOCK_CLOEXEC);
    } while (got < 0 && errno == EINTR && isConnected());
    if (got < 0) return nullptr;
    if (!isConnected()) {
        ::close(got);
        errno = EINVAL;
        return nullptr;
    }
    if (m_family == kTcp) {
        char host[INET_ADDRSTRLEN] = "";
        const auto *in = reinterpret_cast<const struct sockaddr_in *>(&addr);
        if (addr.ss_family == AF_INET) inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        // The new object carries the port number given to createListener(), which is 0 when the
        // system picked one; boundPort() asks the kernel for the real one.
        return new StreamingSocket(std::string(host), m_port, got);
    }
    // Stays empty for a client that did not bind its socket, the usual case, since the address
    // then holds no path. strnlen is bounded by the returned length because the path need not end
    // in a NUL.
    std::string peer;
    const auto *un = reinterpret_cast<const struct sockaddr_un *>(&addr);
    if (addr.ss_family == AF_UNIX && len > offsetof(struct sockaddr_un, sun_path))
        peer.assign(un->sun_path, strnlen(un->sun_path, len - offsetof(struct sockaddr_un, sun_path)));
    return new StreamingSocket(std::string(), peer, got);
}

bool StreamingSocket::connect(const std::string &host, int port, int timeoutMs) {
    // A listener is not turned into a client silently; close() must be called first, which clears
    // the flag.
    if (m_listener) return false;
    if (isConnected()) close();
    m_host = host;
    m_port = port;
    struct sockaddr_in addr;
    if (!fill_tcp(host, port, addr)) return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    m_handle = fd;
    if (!connect_with_timeout(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr, timeoutMs) ||
        !resetSocketOptions(fd, false, kTcp)) {
        close();
        return false;
    }
    m_connected = true;
    return true;
}

bool StreamingSocket::connect(const std::string &host, const std::string &socketPath, int timeoutMs) {
    if (m_listener) return false;
    if (isConnected()) close();
    m_host = host;
    struct sockaddr_un addr;
    if (!fill_local(socketPath, addr)) return false;
    m_path = socketPath;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    m_handle = fd;
    if (!connect_with_timeout(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr, timeoutMs) ||
        !resetSocketOptions(fd, false, kLocal)) {
        close();
        return false;
    }
    m_connected = true;
    return true;
}

void StreamingSocket::wake() {
    const int fd = m_handle.load();
    if (!m_listener || fd < 0) return;
    // Cleared before the shutdown, so the thread leaving accept already finds the listener down
    // and does not retry.
    m_connected = false;
    // Shutting a listening socket down makes a blocked accept return.
    ::shutdown(fd, SHUT_RDWR);
}

void StreamingSocket::close() {
    const bool was_listener = m_listener;
    // Waking comes before the descriptor is closed: closing alone need not end an accept already
    // blocked in another thread, and the number could be reused under it.
    if (was_listener) wake();
    m_connected = false;
    // The exchange hands the descriptor to one caller only, so a repeated or concurrent close()
    // gets -1 and cannot close a number that meanwhile belongs to something else.
    const int fd = m_handle.exchange(-1);
    if (fd >= 0) ::close(fd);
    // The socket file goes with its listener, unless something else took
    // the path meanwhile.
    if (was_listener && !m_path.empty() && m_ino) {
        struct stat st;
        if (lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == m_dev && st.st_ino == m_ino &&
            st.st_uid == geteuid())
            unlink(m_path.c_str());
    }
    // Cleared after the file check, which needs the path, device and inode. The object is then as
    // good as new and may listen or connect again.
    m_host.clear();
    m_port = 0;
    m_path.clear();
    m_listener = false;
    m_dev = 0;
    m_ino = 0;
}

int StreamingSocket::readSome(void *buffer, int count) {
    const int fd = m_handle.load();
    if (!isConnected() || m_listener || fd < 0 || !buffer || count <= 0) return -1;
    for (;;) {
        const ssize_t n = recv(fd, buffer, static_cast<size_t>(count), 0);
        if (n < 0 && errno == EINTR && isConnected()) continue;
        // An orderly end of the stream (0 bytes) and an error both become -1, so a positive result
        // is the only sign of data.
        return n <= 0 ? -1 : static_cast<int>(n);
    }
}

int StreamingSocket::read(void *buffer, int count) {
    const int fd = m_handle.load();
    if (!isConnected() || m_listener || fd < 0 || !buffer || count <= 0) return -1;
    int got = 0;
    while (got < count) {
        const ssize_t n = recv(fd, static_cast<char *>(buffer) + got, static_cast<size_t>(count - got), 0);
        if (n < 0 && errno == EINTR && isConnected()) continue;
        // The end of the stream, an error and a passed read time-out all stop the loop. Bytes
        // already received are still returned: if 10 are asked and the peer closes after 4, the
        // result is 4 and the next call gives -1.
        if (n <= 0) break;
        got += static_cast<int>(n);
    }
    return got > 0 ? got : -1;
}

int StreamingSocket::write(const void *buffer, int count) {
    const int fd = m_handle.load();
    if (m_listener || !isConnected() || fd < 0 || !buffer || count < 0) return -1;
    for (;;) {
        // May send less than count, and the caller has to send the rest. MSG_NOSIGNAL suppresses
        // SIGPIPE for this call even if the process-wide setting was changed later.
        const ssize_t n = send(fd, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

int StreamingSocket::waitUntilReady(bool forReading, int timeoutMs) const {
    if (!isConnected()) return -1;
    return waitForReadiness(m_handle.load(), forReading, timeoutMs);
}

bool StreamingSocket::setReadTimeout(int ms) {
    const int fd = m_handle.load();
    if (fd < 0 || ms < 0) return false;
    struct timeval tv;
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. Zero in both
    // switches the time-out off.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

int StreamingSocket::boundPort() const {
    const int fd = m_handle.load();
    struct sockaddr_in addr;
    socklen_t len = sizeof addr;
    // The family is checked because getsockname also succeeds on a local socket, whose address has
    // no port.
    if (fd < 0 || getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return -1;
    return ntohs(addr.sin_port);
}

bool StreamingSocket::bindToPort(int port) {
    // Makes a socket only when none is held. If the bind fails, the descriptor stays in m_handle,
    // and close() or the destructor releases it.
    if (m_handle.load() < 0) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        m_handle = fd;
    }
    m_family = kTcp;
    return bindSocketToPort(m_handle.load(), port);
}

bool StreamingSocket::bindToPort(const std::string &socketPath) {
    if (m_handle.load() < 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        m_handle = fd;
    }
    m_family = kLocal;
    return bindSocketToPort(m_handle.load(), socketPath, &m_dev, &m_ino);
}

} // namespace zamremote
