// Named pipes for the remote-object transport: two FIFOs in the per-user
// folder.  FIFOs carry no credentials, so who may use one is settled by the
// files: a folder of this user that only this user can enter, FIFOs made
// 0600 under a narrowed creation mask, and every opened end checked (not a
// link, a FIFO, this user's, no access for anyone else).
#include "zamremote/namedpipe.h"

#include "zamremote/streamingsocket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zamremote {

namespace {

int fail(int err) {
    errno = err;
    return -1;
}

// The folder and the base name of a pipe's path.
bool split(const std::string &path, std::string &folder, std::string &name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= path.size()) return false;
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
    return name != "." && name != "..";
}

// An open end that is a FIFO of this user which nobody else may open.
bool private_fifo(int fd, struct stat *out = nullptr) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (out) *out = st;
    return S_ISFIFO(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool set_blocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Removes a FIFO of ours at name inside dir that the path may still hold
// from an earlier listener; anything else there is left and refused.
bool clear_name(int dir, const char *name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) return fail(EEXIST) == 0;
    return unlinkat(dir, name, 0) == 0;
}

bool make_fifo(int dir, const char *name, ino_t &ino, dev_t &dev) {
    int r;
    {
        std::lock_guard<std::mutex> g(umaskLock());
        const mode_t old = umask(077);
        r = mkfifoat(dir, name, 0600);
        const int err = errno;
        umask(old);
        errno = err;
    }
    struct stat st;
    if (r != 0 || fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    ino = st.st_ino;
    dev = st.st_dev;
    return true;
}

} // namespace

NamedPipe::NamedPipe() {
    MoreUNIXIgnoreSIGPIPE();
    m_cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

NamedPipe::NamedPipe(int readfd, int writefd) : NamedPipe() {
    m_read = readfd;
    m_write = writefd;
    if (m_read >= 0) set_blocking(m_read, false);
    if (m_write >= 0) set_blocking(m_write, true);
}

NamedPipe::~NamedPipe() {
    close();
    if (m_cancel >= 0) ::close(m_cancel);
}

bool NamedPipe::createNewPipe(const std::string &path) {
    close();
    std::string folder, name;
    if (m_cancel < 0) return fail(ENOMEM) == 0;
    if (!split(path, folder, name)) return fail(EINVAL) == 0;
    const int dir = openUserFolder(folder, true);
    if (dir < 0) return false;
    m_dir = dir;
    m_in = name + "_in";
    m_out = name + "_out";
    bool ok = clear_name(dir, m_in.c_str()) && clear_name(dir, m_out.c_str()) &&
              make_fifo(dir, m_in.c_str(), m_inoIn, m_dev) && make_fifo(dir, m_out.c_str(), m_inoOut, m_dev);
    if (ok) {
        // Opening for reading does not wait for a writer; until one comes,
        // the end polls as not ready (it reports the end of the stream only
        // after a writer has come and gone).
        const int fd = openat(dir, m_in.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        ok = fd >= 0 && private_fifo(fd, &st) && st.st_ino == m_inoIn;
        if (fd >= 0 && !ok) ::close(fd);
        if (ok) m_read = fd;
        else if (fd >= 0) errno = EACCES;
    }
    if (!ok) {
        const int err = errno;
        close();
        errno = err;
        return false;
    }
    m_path = path;
    return true;
}

bool NamedPipe::openExisting(const std::string &path, int timeoutMs) {
    close();
    std::string folder, name;
    if (m_cancel < 0) return fail(ENOMEM) == 0;
    if (!split(path, folder, name)) return fail(EINVAL) == 0;
    const std::string in = name + "_in", out = name + "_out";
    const long deadline = now_ms() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        int err = 0;
        const int dir = openUserFolder(folder, false);
        int rd = -1, wr = -1;
        if (dir < 0) {
            err = errno;
        } else {
            // The reading end first: the listener can only open its
            // writing end while someone reads.
            rd = openat(dir, out.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (rd < 0) err = errno;
            else if (!private_fifo(rd)) err = EACCES;
            if (!err) {
                // Fails with ENXIO while nothing listens.
                wr = openat(dir, in.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                if (wr < 0) err = errno;
                else if (!private_fifo(wr)) err = EACCES;
            }
            // One peer per pipe: whoever holds the lock is the one the
            // listener talks to; another peer tries again on new files.
            if (!err && flock(wr, LOCK_EX | LOCK_NB) != 0) err = errno == EWOULDBLOCK ? EBUSY : errno;
            if (!err && !set_blocking(wr, true)) err = errno;
            ::close(dir);
        }
        if (!err) {
            m_read = rd;
            m_write = wr;
            m_path = path;
            return true;
        }
        if (rd >= 0) ::close(rd);
        if (wr >= 0) ::close(wr);
        // Missing files, no listener or a busy pipe may be a listener
        // between two peers.
        const bool again = err == ENOENT || err == ENXIO || err == EBUSY;
        if (!again || now_ms() >= deadline) {
            errno = err;
            return false;
        }
        usleep(1000);
    }
}

bool NamedPipe::detach() {
    // A pipe made of open descriptors is the peer's already.
    if (m_dir < 0 && m_read >= 0 && m_write >= 0) return true;
    if (m_dir < 0 || m_read < 0 || m_write >= 0) return fail(EINVAL) == 0;
    // Fails with ENXIO when the peer does not read its end.
    const int fd = openat(m_dir, m_out.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (!private_fifo(fd, &st) || st.st_ino != m_inoOut || !set_blocking(fd, true)) {
        ::close(fd);
        return fail(EACCES) == 0;
    }
    m_write = fd;
    removeFiles();
    ::close(m_dir);
    m_dir = -1;
    return true;
}

int NamedPipe::readSome(void *buffer, int count, int timeoutMs) {
    if (m_read < 0 || !buffer || count <= 0) return -1;
    const long deadline = timeoutMs >= 0 ? now_ms() + timeoutMs : 0;
    for (;;) {
        struct pollfd p[2] = {{m_read, POLLIN, 0}, {m_cancel, POLLIN, 0}};
        int wait = -1;
        if (timeoutMs >= 0) {
            const long left = deadline - now_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int r = poll(p, m_cancel >= 0 ? 2 : 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (m_cancel >= 0 && p[1].revents) return fail(ECANCELED);
        if (r == 0) return fail(ETIMEDOUT);
        if (p[0].revents & POLLNVAL) return fail(EBADF);
        // Data, or the writer gone (then the read answers the end).
        const ssize_t n = ::read(m_read, buffer, static_cast<size_t>(count));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return -1;
        if (errno != EAGAIN && errno != EINTR) return -1;
    }
}

int NamedPipe::read(void *buffer, int count, int timeoutMs) {
    if (m_read < 0 || !buffer || count <= 0) return -1;
    int got = 0;
    while (got < count) {
        const int n = readSome(static_cast<char *>(buffer) + got, count - got, timeoutMs);
        if (n <= 0) break;
        got += n;
    }
    return got > 0 ? got : -1;
}

int NamedPipe::write(const void *buffer, int count) {
    if (m_write < 0 || !buffer || count < 0) return -1;
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_write, static_cast<const char *>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    return count;
}

void NamedPipe::cancelPendingReads() {
    if (m_cancel < 0) return;
    const uint64_t one = 1;
    // The counter stays readable: every later read fails too.
    ssize_t r;
    do {
        r = ::write(m_cancel, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

void NamedPipe::removeFiles() {
    if (m_dir < 0) return;
    struct stat st;
    for (const auto &f : {std::make_pair(&m_in, m_inoIn), std::make_pair(&m_out, m_inoOut)}) {
        if (f.first->empty() || !f.second) continue;
        // Only while the path is still the FIFO made here.
        if (fstatat(m_dir, f.first->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(st.st_mode) &&
            st.st_ino == f.second && st.st_dev == m_dev)
            unlinkat(m_dir, f.first->c_str(), 0);
    }
    m_inoIn = m_inoOut = 0;
}

void NamedPipe::close() {
    if (m_read >= 0) ::close(m_read);
    if (m_write >= 0) ::close(m_write);
    m_read = m_write = -1;
    removeFiles();
    if (m_dir >= 0) ::close(m_dir);
    m_dir = -1;
    m_path.clear();
    m_in.clear();
    m_out.clear();
    m_dev = 0;
    m_inoIn = m_inoOut = 0;
}

} // namespace zamremote
