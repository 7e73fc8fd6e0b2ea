// Named semaphores and shared memory, launched processes and process
// watchers.
//
// Named objects get per-user system names ("/zam.<uid>.<name>") and are made
// with mode 0600 and exclusive creation after removing this user's stale
// object of the same name, so that another user can neither read nor
// pre-create them.  Processes are launched with posix_spawn and an argument
// vector, and followed through process file descriptors, which name one
// process even after its ID is reused.
#include "zam/zam_ipc.h"

#include "zam/zam_attr.h"
#include "zam/zam_obex.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"
#include "zam/zam_systhread.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

// Wraps POSIX semaphores, shared memory and child processes behind handles and error codes.
// Creating a named object replaces the name's earlier object, opening only attaches, and closing
// leaves the name in place for later opens. A launch records the child in a locked table shared by
// the running check, which reaps ended children, and by the watcher threads, which copy its
// descriptor. A watcher runs one thread that waits for the process to end or for its own release,
// and calls back only in the first case.
extern char **environ;

// The record behind a shared memory handle, filled only after the mapping has succeeded.
struct _sysshmem {
    // The mapped length in bytes; sysshmem_close unmaps exactly this much.
    t_atom_long size;
    void *address;
    int fd;
};

namespace {

// The system name of a user's named object; false for a name that cannot
// be one.
bool system_name(const char *name, std::string &out) {
    if (!name) return false;
    // One leading slash is dropped, so "/foo" and "foo" name the same object: for user 1000 both
    // become "/zam.1000.foo". Any further slash is refused.
    if (*name == '/') ++name;
    if (!*name || std::strchr(name, '/')) return false;
    out = "/zam." + std::to_string(static_cast<unsigned long>(geteuid())) + "." + name;
    return out.size() < NAME_MAX - 4; // semaphores take a "sem." prefix
}

// ---- Process file descriptors. ----

int pidfd_open_(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    // Sets errno as an old kernel would, so that watcher_thread can tell "no descriptors here"
    // from ESRCH, "no such process", and falls back to timed checks.
    errno = ENOSYS;
    return -1;
#endif
}

// 1 when the process behind the descriptor has ended, 0 while it runs.
int pidfd_ended(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, timeout_ms);
    // A descriptor becomes readable when its process ends. A timeout or a failed poll both count
    // as still running.
    return n > 0 ? 1 : 0;
}

// Launched processes: ID -> process descriptor (-1 when the system has
// none), so that an ended child is reaped and not taken for running.
std::mutex s_launched_lock;
// Every access must hold s_launched_lock. The map is never destroyed, so threads still running at
// program exit can use it.
std::unordered_map<pid_t, int> &launched() {
    static auto *m = new std::unordered_map<pid_t, int>;
    return *m;
}

// Signal 0 delivers nothing and only tests the ID. EPERM means that the process exists but belongs
// to someone else.
bool system_knows(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The program of a process, cut before "/Contents".
bool process_path(pid_t pid, std::string &out) {
    if (pid <= 0) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    char buf[PATH_MAX];
    // readlink writes no terminating zero, hence the byte kept free for it. It fails for processes
    // whose link this user may not read, and they then have no path here.
    const ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    out.assign(buf);
    // For example "/opt/Foo.app/Contents/bin/foo" becomes "/opt/Foo.app"; a path without that part
    // stays whole.
    const size_t cut = out.find("/Contents");
    if (cut != std::string::npos) out.resize(cut);
    return true;
}

// ---- The process watcher. ----

struct t_sysprocesswatcher {
    t_object ob;
    void *obex;
    std::atomic<t_atom_long> stop;
    t_atom_long pid;
    method callback;
    void *arg;
    t_systhread thread;
    int wakefd; // an event descriptor that wakes the thread when it is freed
};

t_class *s_watcher_class = nullptr;

// Runs on the watcher's own thread and calls back at most once. An ID of zero or less, or a
// process already gone, counts as ended and calls back at once.
void *watcher_thread(t_sysprocesswatcher *x) {
    const pid_t pid = static_cast<pid_t>(x->pid);
    int fd = -1;
    {
        std::lock_guard<std::mutex> g(s_launched_lock);
        auto it = launched().find(pid);
        // A duplicate is polled because sysprocess_isrunning closes the table's descriptor when it
        // reaps the child, which may happen during the wait.
        if (it != launched().end() && it->second >= 0) fd = dup(it->second);
    }
    bool gone = false;
    if (fd < 0 && pid > 0) {
        fd = pidfd_open_(pid);
        // Other errors leave fd at -1 with gone false, which selects the timed checks below.
        if (fd < 0 && errno == ESRCH) gone = true;
    }
    if (pid <= 0) gone = true;
    while (!gone && !x->stop.load()) {
        if (fd >= 0) {
            // Waits without a timeout, so the write to wakefd is what gets a release noticed. The
            // loop condition then sees stop.
            pollfd p[2] = {{fd, POLLIN, 0}, {x->wakefd, POLLIN, 0}};
            const int n = poll(p, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            // A failed wait ends the thread with gone still false, so no callback is made.
            if (n < 0) break;
            if (p[0].revents) gone = true;
        } else {
            // No process descriptors here: look every 100 ms.
            if (!sysprocess_isrunning(pid)) {
                gone = true;
                break;
            }
            pollfd p{x->wakefd, POLLIN, 0};
            poll(&p, 1, 100);
        }
    }
    if (fd >= 0) close(fd);
    // The callback runs on this thread, not on the one that made the watcher. A stop seen here
    // suppresses it even if the process has ended.
    if (gone && !x->stop.load() && x->callback) x->callback(x->arg);
    return nullptr;
}

// The order matters: stop is set before the wake, so that the woken thread sees it, and wakefd is
// closed only after the join, since the thread polls it until then. Also handles a half-made
// watcher with no thread or no descriptor.
void watcher_free(t_sysprocesswatcher *x) {
    x->stop.store(1);
    if (x->wakefd >= 0) {
        const uint64_t one = 1;
        ssize_t w = write(x->wakefd, &one, sizeof one);
        (void)w;
    }
    if (x->thread) systhread_join(x->thread, nullptr);
    x->thread = nullptr;
    if (x->wakefd >= 0) close(x->wakefd);
    x->wakefd = -1;
}

t_class *watcher_class() {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class *c = class_new("sysprocesswatcher", nullptr, as_method(watcher_free),
                               static_cast<t_atom_long>(sizeof(t_sysprocesswatcher)), nullptr, 0);
        // call_once counts this as done, so a failure is not retried and every later
        // sysprocesswatcher_new returns null.
        if (!c) return;
        class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_sysprocesswatcher, obex)));
        class_addattr(c, attr_offset_new("pid", gensym("long"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr,
                                         nullptr, static_cast<t_atom_long>(offsetof(t_sysprocesswatcher, pid))));
        class_register(gensym("nobox"), c);
        s_watcher_class = c;
    });
    return s_watcher_class;
}

// A positive size creates the object, while zero opens an existing one and takes its size from the
// system. The handle is null after most failures, as it is cleared first.
t_zam_err shmem_map(t_sysshmem *handle, const char *name, t_atom_long size, t_atom_long flags) {
    if (handle) *handle = nullptr;
    std::string sys;
    if (!handle || size < 0 || !system_name(name, sys)) return ZAM_ERR_GENERIC;
    const bool readonly = (flags & SYSSHMEM_FLAGS_READONLY) != 0;
    int fd = -1;
    if (size > 0) {
        // Processes that have the old object mapped keep it; only the name moves on to the new
        // one.
        shm_unlink(sys.c_str());
        // Opened for writing even when read-only is asked for, since ftruncate needs it; the flag
        // then limits only the mapping.
        fd = shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return ZAM_ERR_GENERIC;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            shm_unlink(sys.c_str());
            return ZAM_ERR_GENERIC;
        }
    } else {
        fd = shm_open(sys.c_str(), readonly ? O_RDONLY : O_RDWR, 0);
        if (fd < 0) return ZAM_ERR_GENERIC;
        struct stat st;
        // An empty object cannot be mapped, and sizes above INT32_MAX are refused.
        if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > INT32_MAX) {
            close(fd);
            return ZAM_ERR_GENERIC;
        }
        size = static_cast<t_atom_long>(st.st_size);
    }
    void *p = mmap(nullptr, static_cast<size_t>(size), readonly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED,
                   fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return ZAM_ERR_GENERIC;
    }
    auto *h = static_cast<t_sysshmem>(sysmem_newptr(sizeof(struct _sysshmem)));
    if (!h) {
        munmap(p, static_cast<size_t>(size));
        close(fd);
        return ZAM_ERR_NONE;
    }
    h->size = size;
    h->address = p;
    h->fd = fd;
    *handle = h;
    return ZAM_ERR_NONE;
}

} // namespace

extern "C" {

// ---- Semaphores. ----

t_zam_err syssem_create(t_syssem *sem, const char *name, t_atom_long, t_atom_long value) {
    if (sem) *sem = nullptr;
    std::string sys;
    if (!sem || value < 0 || !system_name(name, sys)) return ZAM_ERR_GENERIC;
    // Holders of the earlier semaphore keep using it and do not meet those who open the new one.
    sem_unlink(sys.c_str());
    sem_t *s = sem_open(sys.c_str(), O_CREAT | O_EXCL, 0600, static_cast<unsigned>(value));
    if (s == SEM_FAILED) return ZAM_ERR_GENERIC;
    *sem = s;
    return ZAM_ERR_NONE;
}

t_zam_err syssem_open(t_syssem *sem, const char *name, t_atom_long) {
    if (sem) *sem = nullptr;
    std::string sys;
    if (!sem || !system_name(name, sys)) return ZAM_ERR_GENERIC;
    // Without O_CREAT this fails when no semaphore has the name.
    sem_t *s = sem_open(sys.c_str(), 0);
    if (s == SEM_FAILED) return ZAM_ERR_GENERIC;
    *sem = s;
    return ZAM_ERR_NONE;
}

t_zam_err syssem_close(t_syssem sem) {
    if (!sem) return ZAM_ERR_NONE;
    return sem_close(static_cast<sem_t *>(sem)) == 0 ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

t_zam_err syssem_wait(t_syssem sem) {
    if (!sem) return ZAM_ERR_GENERIC;
    int r;
    // A signal handler can interrupt the wait without the semaphore having been taken, so it
    // starts again.
    do r = sem_wait(static_cast<sem_t *>(sem));
    while (r != 0 && errno == EINTR);
    return r == 0 ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

t_zam_err syssem_trywait(t_syssem sem) {
    if (!sem) return ZAM_ERR_GENERIC;
    // A semaphore at zero and a real error give the same result.
    return sem_trywait(static_cast<sem_t *>(sem)) == 0 ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

t_zam_err syssem_post(t_syssem sem) {
    if (!sem) return ZAM_ERR_GENERIC;
    return sem_post(static_cast<sem_t *>(sem)) == 0 ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

// ---- Shared memory. ----

t_zam_err sysshmem_alloc(t_sysshmem *handle, const char *name, t_atom_long size, t_atom_long flags) {
    return shmem_map(handle, name, size, flags);
}

t_zam_err sysshmem_open(t_sysshmem *handle, const char *name, t_atom_long flags) {
    return shmem_map(handle, name, 0, flags);
}

t_zam_err sysshmem_close(t_sysshmem h) {
    if (!h) return ZAM_ERR_GENERIC;
    bool ok = munmap(h->address, static_cast<size_t>(h->size)) == 0;
    // close stands first so that it runs even when unmapping failed. The record is freed in either
    // case, so the handle is dead after this call.
    ok = close(h->fd) == 0 && ok;
    sysmem_freeptr(h);
    return ok ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

t_atom_long sysshmem_getsize(t_sysshmem h) { return h ? h->size : 0; }
void *sysshmem_getptr(t_sysshmem h) { return h ? h->address : nullptr; }

// ---- Processes. ----

t_atom_long sysprocess_launch(const char *path, const char *argument) {
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, X_OK) != 0) return 0;
    std::string prog(path), arg(argument ? argument : "");
    char *argv[3] = {&prog[0], nullptr, nullptr};
    // The whole argument is one entry: "a b" reaches the program as a single argument, with no
    // shell splitting or quoting.
    if (!arg.empty()) argv[1] = &arg[0];
    pid_t pid = 0;
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0 || pid <= 0) return 0;
    const int fd = pidfd_open_(pid);
    std::lock_guard<std::mutex> g(s_launched_lock);
    auto &m = launched();
    auto it = m.find(pid);
    // An entry under this ID belongs to an earlier child, as the system has given the ID out
    // again; its descriptor would otherwise leak.
    if (it != m.end() && it->second >= 0) close(it->second);
    m[pid] = fd;
    return static_cast<t_atom_long>(pid);
}

t_atom_long sysprocess_isrunning(t_atom_long id) {
    const pid_t pid = static_cast<pid_t>(id);
    if (pid <= 0) return 0;
    {
        std::lock_guard<std::mutex> g(s_launched_lock);
        auto &m = launched();
        auto it = m.find(pid);
        if (it != m.end()) {
            // A child that has ended stays a zombie until reaped: ask its
            // descriptor (or wait without blocking), then reap it.
            int status = 0;
            bool ended;
            // With a descriptor the test reaps nothing, so waitpid follows below. Without one,
            // waitpid tests and reaps in one step.
            if (it->second >= 0)
                ended = pidfd_ended(it->second, 0) == 1;
            else
                ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) return 1;
            if (it->second >= 0) {
                waitpid(pid, &status, WNOHANG);
                close(it->second);
            }
            // Once reaped, the ID may be reused, so the entry goes and later calls ask the system
            // instead.
            m.erase(it);
            return 0;
        }
    }
    return system_knows(pid) ? 1 : 0;
}

t_zam_err sysprocess_activate(t_atom_long pid) { return sysprocess_isrunning(pid) ? ZAM_ERR_NONE : ZAM_ERR_GENERIC; }

t_atom_long sysprocess_getcurrentid(void) { return static_cast<t_atom_long>(getpid()); }

t_zam_err sysprocess_getpath(t_atom_long pid, char **path) {
    if (!path) return ZAM_ERR_GENERIC;
    *path = nullptr;
    std::string p;
    // Paths of up to 511 characters pass. The result is a new sysmem_newptr block that the caller
    // owns.
    if (!process_path(static_cast<pid_t>(pid), p) || p.size() >= 512) return ZAM_ERR_GENERIC;
    char *out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(p.size() + 1)));
    if (!out) return ZAM_ERR_GENERIC;
    std::memcpy(out, p.c_str(), p.size() + 1);
    *path = out;
    return ZAM_ERR_NONE;
}

t_atom_long sysprocess_getid(const char *path) {
    struct stat want;
    if (!path || stat(path, &want) != 0) return 0;
    DIR *d = opendir("/proc");
    if (!d) return 0;
    t_atom_long found = 0;
    while (dirent *e = readdir(d)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Keeps only all-digit entries: "1234" passes, "self" stops at its first letter and is
        // skipped.
        if (!end || *end || pid <= 0) continue;
        std::string p;
        struct stat st;
        if (!process_path(static_cast<pid_t>(pid), p) || stat(p.c_str(), &st) != 0) continue;
        // Device and inode identify the file, so links and different spellings of a path match.
        // The first match in directory order wins.
        if (st.st_dev == want.st_dev && st.st_ino == want.st_ino) {
            found = static_cast<t_atom_long>(pid);
            break;
        }
    }
    closedir(d);
    return found;
}

t_object *sysprocesswatcher_new(t_atom_long pid, method callback, void *arg) {
    t_class *c = watcher_class();
    if (!c) return nullptr;
    auto *x = static_cast<t_sysprocesswatcher *>(object_alloc(c));
    if (!x) return nullptr;
    x->stop.store(0);
    x->pid = pid;
    x->callback = callback;
    x->arg = arg;
    x->thread = nullptr;
    x->wakefd = eventfd(0, EFD_CLOEXEC);
    // On failure object_free ends up in watcher_free, so the fields it reads are all set above.
    if (x->wakefd < 0 || systhread_create(as_method(watcher_thread), x, 0, 0, 0, &x->thread) != 0) {
        object_free(x);
        return nullptr;
    }
    return &x->ob;
}

} // extern "C"
