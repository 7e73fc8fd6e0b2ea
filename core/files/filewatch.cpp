// File watching: "filewatcher" objects tell their owner, on the main thread,
// when a watched file or folder changes on disk.
//
// Change notices come from an installed "fseventwatcher.zxo" events
// plug-in when there is one, and otherwise from the kernel's own notifier:
// one inotify instance watching the folder of each started watcher, read by
// one thread.  A notice only sets the watcher's queue element; the check,
// on the main thread, compares the item's modification stamp (with
// nanoseconds, size and identity) with the recorded one and calls the
// owner's "filechanged" when it differs.  A completed write or an entry
// change that the notifier reports counts as a change even when the stamp
// reads the same, so that two saves within one tick of the file system's
// clock are both seen.
#include "core/files/search_internal.h"

#include "core/files/path_internal.h"

#include "zam/zam.h"

#include <dlfcn.h>
#include <stddef.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// What the check compares.
struct Stamp {
    int64_t sec;
    long nsec;
    int64_t size;
    uint64_t dev;
    uint64_t ino;

    bool operator!=(const Stamp &o) const {
        return sec != o.sec || nsec != o.nsec || size != o.size || dev != o.dev || ino != o.ino;
    }
};

struct Subscription {
    int wd; // -1 once the system dropped the watch
};

} // namespace

struct t_filewatcher {
    t_object ob;
    t_object *owner;
    t_atom_long started;
    t_atom_long path;
    char name[PATH_CHAR_MAX];
    t_atom_long moddate; // whole seconds since 1904, low 32 bits
    t_qelem *qelem;
    Subscription *subscription;
    t_object *events;
    // Private state of the check.
    Stamp stamp;
    int pending; // set by the notifier thread (atomic access)
    char forced;
};

namespace {

t_class *s_class = nullptr;
bool s_initialised = false;
bool s_events_unavailable = true;

t_symbol *sym_filechanged() {
    static t_symbol *const s = gensym("filechanged");
    return s;
}

// ---- Stamps. ----

bool read_stamp(const t_filewatcher *w, Stamp *out) {
    char sys[PATH_CHAR_MAX];
    if (w->path > 0 || zampath::item_sysname(static_cast<short>(w->path), w->name, sys, sizeof sys, true)) return false;
    struct stat st;
    if (stat(sys, &st) != 0) return false;
    out->sec = st.st_mtim.tv_sec;
    out->nsec = st.st_mtim.tv_nsec;
    out->size = st.st_size;
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    return true;
}

// The name used in messages: the file name, or for a folder watcher the
// folder's absolute name.
void display_name(const t_filewatcher *w, char *out) {
    if (w->name[0] || path_topotentialname(static_cast<short>(w->path), "", out, 0))
        zampath::copy_text(out, PATH_CHAR_MAX, w->name);
}

// ---- The notifier. ----

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Events that tell a file watcher its file was written or replaced.
constexpr uint32_t kFileWritten = IN_CLOSE_WRITE | IN_MOVED_TO;
// Events that change a folder's entries.
constexpr uint32_t kEntryChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

class Notifier {
public:
    // 0, or the errno of the failure.
    int subscribe(t_filewatcher *w, const char *folder) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_fd < 0) {
            m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_fd < 0) return errno ? errno : EIO;
            try {
                std::thread(&Notifier::run, this, m_fd).detach();
            } catch (...) {
                close(m_fd);
                m_fd = -1;
                return EAGAIN;
            }
        }
        int wd = inotify_add_watch(m_fd, folder, kMask);
        if (wd < 0) return errno ? errno : EIO;
        auto *sub = static_cast<Subscription *>(sysmem_newptr(sizeof(Subscription)));
        if (!sub) {
            if (m_watchers.find(wd) == m_watchers.end()) inotify_rm_watch(m_fd, wd);
            return ENOMEM;
        }
        sub->wd = wd;
        m_watchers[wd].push_back(w);
        w->subscription = sub;
        return 0;
    }

    void unsubscribe(t_filewatcher *w) {
        std::lock_guard<std::mutex> g(m_lock);
        Subscription *sub = w->subscription;
        if (!sub) return;
        w->subscription = nullptr;
        if (sub->wd >= 0) {
            auto it = m_watchers.find(sub->wd);
            if (it != m_watchers.end()) {
                auto &v = it->second;
                v.erase(std::remove(v.begin(), v.end(), w), v.end());
                if (v.empty()) {
                    m_watchers.erase(it);
                    inotify_rm_watch(m_fd, sub->wd);
                }
            }
        }
        sysmem_freeptr(sub);
    }

private:
    void run(int fd) {
        alignas(struct inotify_event) char buf[16384];
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            int r = poll(&p, 1, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return;
            std::lock_guard<std::mutex> g(m_lock);
            for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
                const auto *ev = reinterpret_cast<const struct inotify_event *>(buf + off);
                dispatch_locked(ev);
                off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            }
        }
    }

    static void wake(t_filewatcher *w, bool changed) {
        if (changed) __atomic_store_n(&w->pending, 1, __ATOMIC_SEQ_CST);
        qelem_set(w->qelem);
    }

    void dispatch_locked(const struct inotify_event *ev) {
        if (ev->mask & IN_Q_OVERFLOW) {
            // Notices were lost: every watcher checks, and counts it as a
            // change.
            for (auto &kv : m_watchers)
                for (t_filewatcher *w : kv.second) wake(w, true);
            return;
        }
        auto it = m_watchers.find(ev->wd);
        if (it == m_watchers.end()) return;
        if (ev->mask & IN_IGNORED) {
            // The folder is gone; its watch number may be given out again.
            for (t_filewatcher *w : it->second)
                if (w->subscription) w->subscription->wd = -1;
            m_watchers.erase(it);
            return;
        }
        const bool named = ev->len > 0 && ev->name[0];
        for (t_filewatcher *w : it->second) {
            if (w->name[0]) {
                if (named && !strcmp(ev->name, w->name)) wake(w, (ev->mask & kFileWritten) != 0);
            } else if (!named) {
                wake(w, false);
            } else if (ev->mask & kEntryChanged) {
                wake(w, true);
            }
        }
    }

    std::mutex m_lock;
    int m_fd = -1;
    std::unordered_map<int, std::vector<t_filewatcher *>> m_watchers;
};

Notifier &notifier() {
    // Never destroyed: its thread may still be reading at exit.
    static Notifier *n = new Notifier;
    return *n;
}

// ---- The events plug-in. ----

void events_callback(t_filewatcher *w) {
    if (w && w->qelem) qelem_set(w->qelem);
}

bool try_events_plugin(const char *folder, const char *tail) {
    if (!folder[0]) return false;
    char abs[PATH_CHAR_MAX];
    if (!zampath::copy_text(abs, sizeof abs, folder) || !zampath::append_text(abs, sizeof abs, tail)) return false;
    short path = 0;
    char leaf[PATH_CHAR_MAX];
    if (path_frompathname(abs, &path, leaf) || !leaf[0]) return false;
    char exec[PATH_CHAR_MAX];
    short execpath = 0;
    char sys[PATH_CHAR_MAX];
    if (path_getbundleexecutable(leaf, path, exec, &execpath) ||
        zampath::item_sysname(execpath, exec, sys, sizeof sys, false))
        return false;
    void *lib = dlopen(sys, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return true; // found but unusable: the plug-in stays unavailable
    auto init = reinterpret_cast<t_atom_long (*)(void)>(dlsym(lib, "fseventwatcher_initclass"));
    if (init && init() != 0) return true;
    s_events_unavailable = false;
    return true;
}

void find_events_plugin() {
    s_initialised = true;
    s_events_unavailable = true;
    char app[PATH_CHAR_MAX], contents[PATH_CHAR_MAX];
    app[0] = contents[0] = 0;
    if (path_getapppath()) path_topotentialname(path_getapppath(), "", app, 0);
    if (path_contentspath()) path_topotentialname(path_contentspath(), "", contents, 0);
    if (!try_events_plugin(app, "/" PATH_SUPPORT_FOLDER "/extensions/fseventwatcher.zxo"))
        try_events_plugin(contents, "/support/extensions/fseventwatcher.zxo");
}

// ---- The class. ----

void *check(t_filewatcher *w);

void *fw_start(t_filewatcher *w) {
    filewatcher_start(&w->ob);
    return nullptr;
}

void *fw_stop(t_filewatcher *w) {
    filewatcher_stop(&w->ob);
    return nullptr;
}

void *fw_free(t_filewatcher *w) {
    if (w->started || w->subscription || w->events) filewatcher_stop(&w->ob);
    if (w->qelem) qelem_free(w->qelem);
    w->qelem = nullptr;
    return nullptr;
}

t_class *watcher_class() {
    if (s_class) return s_class;
    t_class *c = class_new("filewatcher", nullptr, as_method(fw_free), sizeof(t_filewatcher), nullptr,
                           0);
    if (!c) return nullptr;
    class_addmethod(c, as_method(fw_start), "start", A_CANT, 0);
    class_addmethod(c, as_method(fw_stop), "stop", A_CANT, 0);
    t_symbol *longtype = gensym("long");
    const t_atom_long readonly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    class_addattr(c, attr_offset_new("moddate", longtype, 0, nullptr, nullptr, offsetof(t_filewatcher, moddate)));
    class_addattr(c, attr_offset_new("started", longtype, readonly, nullptr, nullptr, offsetof(t_filewatcher, started)));
    class_addattr(c, attr_offset_new("path", longtype, readonly, nullptr, nullptr, offsetof(t_filewatcher, path)));
    class_register(gensym("nobox"), c);
    s_class = c;
    return c;
}

t_filewatcher *as_watcher(t_object *x) {
    if (!x || !s_class || object_class(x) != s_class) return nullptr;
    return reinterpret_cast<t_filewatcher *>(x);
}

void *check(t_filewatcher *w) {
    if (!w->started || w->path > 0) return nullptr;
    const bool forced = w->forced != 0;
    w->forced = 0;
    const bool pending = __atomic_exchange_n(&w->pending, 0, __ATOMIC_SEQ_CST) != 0;
    Stamp now;
    if (!read_stamp(w, &now)) return nullptr;
    if (!forced && !pending && !(now != w->stamp)) return nullptr;
    w->stamp = now;
    t_uint32 date = 0;
    if (path_getfilemoddate(w->name, static_cast<short>(w->path), &date) == 0)
        w->moddate = static_cast<t_atom_long>(date);
    // The owner's call comes last, with copies: the owner may free the
    // watcher.
    t_object *owner = w->owner;
    char name[PATH_CHAR_MAX];
    zampath::copy_text(name, sizeof name, w->name);
    t_ptr_int path = static_cast<t_ptr_int>(w->path);
    object_method(owner, sym_filechanged(), name, reinterpret_cast<void *>(path));
    return nullptr;
}

} // namespace

extern "C" {

t_object *filewatcher_new(t_object *owner, short path, const char *name) {
    t_class *c = watcher_class();
    if (!c) return nullptr;
    if (!s_initialised) find_events_plugin();
    auto *w = static_cast<t_filewatcher *>(object_alloc(c));
    if (!w) return nullptr;
    w->owner = owner;
    w->started = 0;
    w->subscription = nullptr;
    w->events = nullptr;
    w->pending = 0;
    w->forced = 0;
    w->name[0] = 0;
    if (!name) name = "";
    if (path == 0) {
        // The default folder, or the folder of a path name, as it is now.
        t_atom_long flag = 0;
        char leaf[PATH_CHAR_MAX];
        short p = 0;
        if (*name && path_namehasseparators(name, &flag) && path_frompotentialpathname(name, &p, leaf) == 0) {
            path = p;
            name = leaf[0] ? leaf : "";
            zampath::copy_text(w->name, sizeof w->name, name);
            name = w->name;
        } else {
            path = path_getdefault();
        }
    }
    w->path = path;
    if (*name && path < 0 && path_namesfolder(path, name, 1)) {
        short sub = 0;
        if (path_getpath(path, name, &sub) == 0) {
            w->path = sub;
            name = "";
        }
    }
    if (name != w->name) {
        size_t n = strlen(name);
        if (n > PATH_NAME_MAXLEN) n = PATH_NAME_MAXLEN;
        memmove(w->name, name, n);
        w->name[n] = 0;
    }
    w->qelem = qelem_new(w, as_method(check));
    if (!w->qelem) {
        object_free(w);
        return nullptr;
    }
    return &w->ob;
}

void filewatcher_start(t_object *x) {
    t_filewatcher *w = as_watcher(x);
    if (!w || w->path > 0 || w->started) return;
    const short path = static_cast<short>(w->path);
    t_uint32 date = 0;
    if (path_getfilemoddate(w->name, path, &date)) {
        char abs[PATH_CHAR_MAX];
        if (path_topotentialname(path, w->name, abs, 0)) zampath::copy_text(abs, sizeof abs, w->name);
        post("filewatcher_start: file [%s] doesn't appear to exist", abs);
        return;
    }
    if (!path_exists(path, w->name)) {
        error("filewatcher: %s: can't find file", w->name);
        return;
    }
    w->moddate = static_cast<t_atom_long>(date);
    if (!read_stamp(w, &w->stamp)) memset(&w->stamp, 0, sizeof w->stamp);
    __atomic_store_n(&w->pending, 0, __ATOMIC_SEQ_CST);
    w->forced = 0;

    if (!s_events_unavailable) {
        auto *ev = static_cast<t_object *>(object_new(gensym("nobox"), gensym("fseventwatcher")));
        if (ev) {
            void (*cb)(t_filewatcher *) = events_callback;
            object_method(ev, gensym("setcallback"), reinterpret_cast<void *>(cb), w);
            object_method(ev, gensym("setpath"), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)),
                          reinterpret_cast<void *>(static_cast<t_ptr_int>(static_cast<unsigned char>(w->name[0]))));
            w->events = ev;
            w->started = 1;
            return;
        }
    }

    char shown[PATH_CHAR_MAX];
    display_name(w, shown);
    char folder[PATH_CHAR_MAX];
    if (zampath::folder_sysname(path, folder, sizeof folder)) {
        error("filewatcher: %s: can't reference file, error %d", shown, static_cast<int>(PATH_ERR_NOTFOUND));
        return;
    }
    int e = notifier().subscribe(w, folder);
    if (e) {
        error("filewatcher: %s: can't subscribe to file, error %d", shown, e);
        w->subscription = nullptr;
    }
    w->started = 1;
}

void filewatcher_stop(t_object *x) {
    t_filewatcher *w = as_watcher(x);
    if (!w) return;
    if (w->events) {
        object_free(w->events);
        w->events = nullptr;
    }
    if (w->subscription) notifier().unsubscribe(w);
    w->started = 0;
    if (w->qelem) qelem_unset(w->qelem);
}

void filewatcher_forceupdate(t_object *x) {
    t_filewatcher *w = as_watcher(x);
    if (!w || !w->qelem) return;
    w->forced = 1;
    qelem_set(w->qelem);
}

} // extern "C"
