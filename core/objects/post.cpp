// Console posting: the posting functions, the error count and subscribers,
// the standard-output writer, and the console sink used until the console
// window exists (standard error plus a bounded pre-post list).
#include "zam/zam_post.h"
#include "zam/zam_atom.h"
#include "zam/zam_lockout.h"
#include "zam/zam_message.h"
#include "zam/zam_obex.h"
#include "zam/zam_objmethod.h"
#include "zam/zam_symbol.h"
#include "core/objects/post_internal.h"
#include "core/objects/weakref_internal.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" {
char g_zam_mirrortoconsole = 0;
char g_zam_startupwind = 1;
}

namespace {

// ---------------------------------------------------------------------------
// Writing to a file descriptor
// ---------------------------------------------------------------------------

typedef ssize_t (*writer_fn)(int, const void *, size_t);

// The standard-output writer, bound by cpost_init (or the first cpost).
std::atomic<writer_fn> s_writer{nullptr};

writer_fn stdout_writer() {
    writer_fn w = s_writer.load(std::memory_order_acquire);
    if (!w) {
        cpost_init();
        w = s_writer.load(std::memory_order_acquire);
    }
    return w;
}

// Writes all n bytes, going on after short writes and interruptions.
void write_all(writer_fn w, int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t r = w(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (r == 0) return;
        p += r;
        n -= static_cast<size_t>(r);
    }
}

// Writes the pieces as one line with a single system call when it can.
void write_pieces(int fd, struct iovec *iov, int count) {
    while (count > 0) {
        ssize_t r = ::writev(fd, iov, count);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        size_t done = static_cast<size_t>(r);
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + done;
            iov->iov_len -= done;
        }
    }
}

// ---------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------

// A cut at the byte limit can split a UTF-8 sequence; the partial character
// is dropped so that the text stays valid UTF-8.
void drop_partial_utf8(char *text, size_t len) {
    size_t i = len;
    int continuation = 0;
    while (i > 0 && continuation < 4 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0) return;
    unsigned char lead = static_cast<unsigned char>(text[i - 1]);
    size_t need = 0;
    if (lead >= 0xF0 && lead <= 0xF7) need = 4;
    else if (lead >= 0xE0) need = (lead <= 0xEF) ? 3 : 0;
    else if (lead >= 0xC0) need = 2;
    if (need != 0 && len - (i - 1) < need) text[i - 1] = '\0';
}

// Formats into the caller's 2,049-byte buffer: at most 2,047 characters,
// always terminated.
void format_text(char (&buf)[ZAM_POST_BUFSIZE], const char *fmt, va_list ap) {
    if (!fmt) {
        buf[0] = '\0';
        return;
    }
    int r = std::vsnprintf(buf, ZAM_POST_MAXTEXT + 1, fmt, ap);
    if (r < 0) {
        buf[0] = '\0';
        return;
    }
    if (r > ZAM_POST_MAXTEXT) drop_partial_utf8(buf, ZAM_POST_MAXTEXT);
}

#define ZAM_FORMAT_ARGS(fmt, buf)  \
    char buf[ZAM_POST_BUFSIZE];    \
    do {                           \
        va_list ap_;               \
        va_start(ap_, fmt);        \
        format_text(buf, fmt, ap_); \
        va_end(ap_);               \
    } while (0)

// The stream the sink writes each post to until the console window exists
// (the standard output keeps them for the whole run: see
// post_setconsolefd).
std::atomic<int> s_console_fd{2};

// The mirror: the text, unchanged, and a line feed to the standard output.
// Where the sink itself wrote the post to the standard output, it is there
// already.
void mirror(const char *text, bool written_to_stdout) {
    if (!__atomic_load_n(&g_zam_mirrortoconsole, __ATOMIC_RELAXED) || written_to_stdout) return;
    struct iovec iov[2] = {{const_cast<char *>(text), std::strlen(text)}, {const_cast<char *>("\n"), 1}};
    write_pieces(1, iov, 2);
}

// The class name of an object, read through the header entry of its
// message list; null for anything that is not a live object.
const char *class_name_of(t_object *x) {
    if (!x || static_cast<t_ptr_uint>(x->o_magic) != static_cast<t_ptr_uint>(ZAM_MAGIC) || !x->o_messlist)
        return nullptr;
    const t_class *c = reinterpret_cast<const t_class *>(x->o_messlist[-1].m_sym);
    if (!c || !c->c_sym || !c->c_sym->s_name) return nullptr;
    return c->c_sym->s_name;
}

// ---------------------------------------------------------------------------
// The sink: listener, standard error and the pre-post list
// ---------------------------------------------------------------------------

// One recursive lock for the sink, so that a listener may post.
pthread_mutex_t s_sinklock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct SinkLock {
    SinkLock() { pthread_mutex_lock(&s_sinklock); }
    ~SinkLock() { pthread_mutex_unlock(&s_sinklock); }
    SinkLock(const SinkLock &) = delete;
    SinkLock &operator=(const SinkLock &) = delete;
};

zam_postlistener s_listener = nullptr;
void *s_listener_ctx = nullptr;
// Whether a listener is installed, read without the lock.
std::atomic<bool> s_haslistener{false};
// The console window's sink, once it exists.
std::atomic<zam_consolesink> s_consolesink{nullptr};
std::atomic<zam_faultlistener> s_faultlistener{nullptr};

// The pre-post list keeps the first 9,999 posts made before the console
// window exists (and at most 4 MiB of their text); later ones are counted
// and dropped, and the console says how many were lost when it takes the
// list over: the list and that line fill the console's queue of 10,000.  Its storage is static so that posting never allocates,
// whatever thread posts and whatever state the memory system is in.
constexpr size_t kPrepostMax = 9999;
constexpr size_t kPrepostPool = 4 * 1024 * 1024;

struct PrepostEntry {
    zam_weakref::Ref x;
    long level;
    long flags;
    size_t off; // start of the text in the pool
    size_t len; // text length, without its terminator
};

PrepostEntry s_ring[kPrepostMax];
char s_pool[kPrepostPool];
size_t s_first = 0; // oldest entry
size_t s_count = 0;
size_t s_head = 0; // the pool offset just past the newest text
long s_dropped = 0;

void prepost_drop_oldest() {
    s_first = (s_first + 1) % kPrepostMax;
    if (--s_count == 0) {
        s_first = 0;
        s_head = 0;
    }
}

void prepost_add(t_object *x, long level, long flags, const char *text) {
    size_t len = strnlen(text, ZAM_POST_MAXTEXT);
    if (s_count == kPrepostMax || kPrepostPool - s_head < len + 1) {
        ++s_dropped;
        return;
    }
    const size_t off = s_head;
    std::memcpy(s_pool + off, text, len);
    s_pool[off + len] = '\0';
    s_ring[(s_first + s_count) % kPrepostMax] = PrepostEntry{zam_weakref::take(x), level, flags, off, len};
    ++s_count;
    s_head = off + len + 1;
}

// Whether text begins with the word (any case) that the tag names, as in
// "error parsing ...": the tag is not written twice then.
bool begins_with_tag_word(const char *text, const char *tag) {
    const size_t n = std::strlen(tag) - 2; // without ": "
    return strncasecmp(text, tag, n) == 0;
}

std::atomic<zam_postorigin> s_origin{nullptr};

// One console line: where the post comes from (the file of the patcher
// whose box posted, or the posting object's class), the level and the
// text.
void write_console_line(t_object *x, long level, const char *text) {
    static const char *const tags[] = {"", "error: ", "warning: ", "bug: "};
    const char *tag = (level >= 0 && level < 4) ? tags[level] : "";
    const char *from = post_consolename(x);
    char origin[ZAM_POST_MAXTEXT + 1];
    if (from) {
        if (zam_postorigin fn = s_origin.load(std::memory_order_acquire)) {
            origin[0] = '\0';
            if (const char *o = fn(x, origin, sizeof origin)) from = *o ? o : nullptr;
        }
    }
    struct iovec iov[5];
    int n = 0;
    if (from) {
        iov[n++] = {const_cast<char *>(from), std::strlen(from)};
        iov[n++] = {const_cast<char *>(": "), 2};
    }
    if (*tag && !begins_with_tag_word(text, tag)) iov[n++] = {const_cast<char *>(tag), std::strlen(tag)};
    iov[n++] = {const_cast<char *>(text), std::strlen(text)};
    iov[n++] = {const_cast<char *>("\n"), 1};
    write_pieces(s_console_fd.load(std::memory_order_relaxed), iov, n);
}

// ---------------------------------------------------------------------------
// Error subscribers and the error count
// ---------------------------------------------------------------------------

std::atomic<t_atom_ulong> s_error_count{0};

struct Subscriber {
    zam_errorsubscriber fn;
    void *ctx;
};

// The list is made once and kept for the life of the process, so that an
// error posted during exit still finds it.  Its lock is held while the
// subscribers are called: once unsubscribe returns, the subscriber is not
// being called on any other thread.
pthread_mutex_t s_sublock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
std::vector<Subscriber> *s_subs = nullptr;
std::atomic<int> s_subcount{0};
bool s_dispatching = false; // under s_sublock
thread_local bool t_in_dispatch = false;

struct SubLock {
    SubLock() { pthread_mutex_lock(&s_sublock); }
    ~SubLock() { pthread_mutex_unlock(&s_sublock); }
    SubLock(const SubLock &) = delete;
    SubLock &operator=(const SubLock &) = delete;
};

// Subscribed objects (the "error" objects and plug-ins), newest first.
// The list is copied on every change and published whole, so that a
// dispatch walks a list nobody changes without holding the lock while the
// subscribers run (their outputs may run anything, on any thread).
using ObjectList = std::vector<t_object *>;
std::mutex s_objlock;
std::shared_ptr<const ObjectList> *s_objsubs = nullptr; // under s_objlock; kept for the process
// Threads handing an error to the subscribed objects now.
std::atomic<int> s_objbusy{0};
// Set while this thread hands an error to the objects: an error that a
// subscriber's output posts is not handed round again (that could only
// recurse).
thread_local bool t_in_objdispatch = false;

bool still_subscribed(t_object *o) {
    std::lock_guard<std::mutex> lock(s_objlock);
    if (!s_objsubs || !*s_objsubs) return false;
    for (t_object *q : **s_objsubs)
        if (q == o) return true;
    return false;
}

// The poster's console name with a colon.
t_symbol *poster_name(t_object *x) {
    const char *text = post_consolename(x);
    char buf[ZAM_POST_MAXTEXT];
    snprintf(buf, sizeof buf, "%s:", text ? text : "");
    return gensym(buf);
}

void dispatch_objects(t_object *x, const char *text) {
    if (t_in_objdispatch) return;
    std::shared_ptr<const ObjectList> list;
    {
        std::lock_guard<std::mutex> lock(s_objlock);
        if (!s_objsubs || !*s_objsubs || (*s_objsubs)->empty()) return;
        list = *s_objsubs;
        s_objbusy.fetch_add(1, std::memory_order_acq_rel);
    }
    t_in_objdispatch = true;
    // The lexer is bounded by the table: words beyond it are dropped.
    constexpr short kAtoms = 256;
    t_atom atoms[kAtoms];
    short n = 0;
    if (x) atom_setsym(atoms, poster_name(x)), n = 1;
    short words = 0;
    text_toatoms(text, &words, atoms + n, static_cast<short>(kAtoms - n));
    n = static_cast<short>(n + words);
    static t_symbol *const s_error = gensym("error");
    const short oldlockout = lockout_set(1);
    for (t_object *o : *list) {
        // One that left meanwhile on this thread (a subscriber's output
        // freed it) is skipped; other threads wait for this dispatch.
        if (!still_subscribed(o)) continue;
        t_atom rv;
        object_method_typed(o, s_error, n, atoms, &rv);
    }
    lockout_set(oldlockout);
    t_in_objdispatch = false;
    s_objbusy.fetch_sub(1, std::memory_order_acq_rel);
}

void do_object_error(t_object *x, const char *text) {
    object_poststring(x, POST_LEVEL_ERROR, POST_SINK_FLAGS, text);
    error_dispatch(x, text);
    s_error_count.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Services of the patcher model and the application shell
// ---------------------------------------------------------------------------

std::atomic<zam_patcherlookup> s_boxpatcher{nullptr};
std::atomic<zam_patcherlookup> s_obexbox{nullptr};
std::atomic<zam_patchererror> s_showerror{nullptr};
std::atomic<zam_consoleshow> s_consoleshow{nullptr};

} // namespace

extern "C" {

const char *post_consolename(t_object *x) {
    static t_symbol *const s_postname = gensym("postname");
    const char *classname = class_name_of(x);
    if (!classname) return nullptr;
    t_symbol *name = nullptr;
    if (zgetfn(x, s_postname)) object_method(x, s_postname, &name);
    return name && name->s_name && name->s_name[0] ? name->s_name : classname;
}

// ---- Sink ----

zam_postlistener post_setlistener(zam_postlistener fn, void *ctx, void **oldctx) {
    SinkLock lock;
    zam_postlistener old = s_listener;
    if (oldctx) *oldctx = s_listener_ctx;
    s_listener_ctx = ctx;
    s_listener = fn;
    s_haslistener.store(fn != nullptr, std::memory_order_release);
    return old;
}

zam_faultlistener post_setfaultlistener(zam_faultlistener fn) {
    return s_faultlistener.exchange(fn, std::memory_order_acq_rel);
}

void post_memoryfault(const char *text) {
    if (zam_faultlistener fn = s_faultlistener.load(std::memory_order_acquire)) fn(text ? text : "");
}

void object_poststring(t_object *x, long level, long flags, const char *text) {
    if (!text) text = "";
    const bool tostdout = s_console_fd.load(std::memory_order_relaxed) == 1;
    zam_consolesink sink = s_consolesink.load(std::memory_order_acquire);
    if (sink && !tostdout && !s_haslistener.load(std::memory_order_acquire)) {
        // The console window exists and nothing else wants the post: its
        // sink orders the posts of every thread itself.
        sink(x, level, flags, text);
        mirror(text, false);
        return;
    }
    {
        SinkLock lock;
        sink = s_consolesink.load(std::memory_order_acquire);
        if (sink) sink(x, level, flags, text);
        else prepost_add(x, level, flags, text);
        if (!sink || tostdout) write_console_line(x, level, text);
        if (s_listener) s_listener(x, level, text, s_listener_ctx);
    }
    mirror(text, tostdout);
}

long post_prepost_count(void) {
    SinkLock lock;
    return static_cast<long>(s_count);
}

long post_prepost_dropped(void) {
    SinkLock lock;
    return s_dropped;
}

void post_prepost_take(zam_postlistener fn, void *ctx) {
    long waiting = post_prepost_count();
    char text[ZAM_POST_MAXTEXT + 1];
    for (long i = 0; i < waiting; i++) {
        t_object *x;
        long level;
        {
            SinkLock lock;
            if (s_count == 0) break;
            const PrepostEntry &e = s_ring[s_first];
            x = zam_weakref::get(e.x);
            level = e.level;
            std::memcpy(text, s_pool + e.off, e.len + 1);
            prepost_drop_oldest();
        }
        if (fn) fn(x, level, text, ctx);
    }
    SinkLock lock;
    s_dropped = 0;
}

void post_prepost_clear(void) {
    SinkLock lock;
    s_first = s_count = s_head = 0;
    s_dropped = 0;
}

long post_setconsolesink(zam_consolesink sink, zam_prepostmove move, void *ctx) {
    SinkLock lock;
    if (move)
        for (size_t i = 0; i < s_count; i++) {
            const PrepostEntry &e = s_ring[(s_first + i) % kPrepostMax];
            move(e.x, e.level, e.flags, s_pool + e.off, ctx);
        }
    s_first = s_count = s_head = 0;
    const long dropped = s_dropped;
    s_dropped = 0;
    s_consolesink.store(sink, std::memory_order_release);
    return dropped;
}

// ---- Error subscribers ----

t_zam_err post_error_subscribe(zam_errorsubscriber fn, void *ctx) {
    if (!fn) return ZAM_ERR_GENERIC;
    SubLock lock;
    if (!s_subs) s_subs = new std::vector<Subscriber>();
    for (const Subscriber &s : *s_subs)
        if (s.fn == fn && s.ctx == ctx) return ZAM_ERR_GENERIC;
    s_subs->push_back(Subscriber{fn, ctx});
    s_subcount.fetch_add(1, std::memory_order_release);
    return ZAM_ERR_NONE;
}

t_zam_err post_error_unsubscribe(zam_errorsubscriber fn, void *ctx) {
    SubLock lock;
    if (!s_subs || !fn) return ZAM_ERR_GENERIC;
    for (size_t i = 0; i < s_subs->size(); i++) {
        Subscriber &s = (*s_subs)[i];
        if (s.fn != fn || s.ctx != ctx) continue;
        // While the list is being walked (by a subscriber on this thread),
        // the entry is only blanked; the walk removes it afterwards.
        if (s_dispatching) s.fn = nullptr;
        else s_subs->erase(s_subs->begin() + static_cast<std::ptrdiff_t>(i));
        s_subcount.fetch_sub(1, std::memory_order_release);
        return ZAM_ERR_NONE;
    }
    return ZAM_ERR_GENERIC;
}

void error_subscribe(t_object *x) {
    if (!x) return;
    std::lock_guard<std::mutex> lock(s_objlock);
    if (!s_objsubs) s_objsubs = new std::shared_ptr<const ObjectList>();
    auto next = std::make_shared<ObjectList>();
    next->push_back(x);
    if (*s_objsubs) next->insert(next->end(), (*s_objsubs)->begin(), (*s_objsubs)->end());
    *s_objsubs = std::move(next);
}

void error_unsubscribe(t_object *x) {
    {
        std::lock_guard<std::mutex> lock(s_objlock);
        if (!s_objsubs || !*s_objsubs) return;
        auto next = std::make_shared<ObjectList>(**s_objsubs);
        bool found = false;
        for (size_t i = 0; i < next->size(); i++) {
            if ((*next)[i] != x) continue;
            next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
            found = true;
            break;
        }
        if (!found) return;
        *s_objsubs = std::move(next);
    }
    // Once this returns the object is not being handed an error on another
    // thread (this thread's own dispatch skips it).
    while (s_objbusy.load(std::memory_order_acquire) > (t_in_objdispatch ? 1 : 0)) std::this_thread::yield();
}

void error_dispatch(t_object *x, const char *text) {
    dispatch_objects(x, text ? text : "");
    if (s_subcount.load(std::memory_order_acquire) == 0) return;
    // An error posted by a subscriber while it handles one is not handed
    // round again: that could only loop.
    if (t_in_dispatch) return;
    if (!text) text = "";
    SubLock lock;
    if (!s_subs) return;
    t_in_dispatch = true;
    s_dispatching = true;
    short oldlockout = lockout_set(1);
    const size_t n = s_subs->size();
    for (size_t i = 0; i < n && i < s_subs->size(); i++) {
        Subscriber s = (*s_subs)[i];
        if (s.fn) s.fn(x, text, s.ctx);
    }
    lockout_set(oldlockout);
    s_dispatching = false;
    t_in_dispatch = false;
    for (size_t i = s_subs->size(); i-- > 0;)
        if (!(*s_subs)[i].fn) s_subs->erase(s_subs->begin() + static_cast<std::ptrdiff_t>(i));
}

void errorcount_set(t_atom_long count) {
    s_error_count.store(static_cast<t_atom_ulong>(count), std::memory_order_relaxed);
}

t_atom_long errorcount_get(void) {
    return static_cast<t_atom_long>(s_error_count.load(std::memory_order_relaxed));
}

// ---- Hooks ----

void post_setpatcherhooks(zam_patcherlookup boxpatcher, zam_patcherlookup obexbox, zam_patchererror showerror) {
    s_boxpatcher.store(boxpatcher, std::memory_order_release);
    s_obexbox.store(obexbox, std::memory_order_release);
    s_showerror.store(showerror, std::memory_order_release);
}

void post_setconsoleshow(zam_consoleshow show) { s_consoleshow.store(show, std::memory_order_release); }

void post_setoriginhook(zam_postorigin fn) { s_origin.store(fn, std::memory_order_release); }

void post_setconsolefd(int fd) { s_console_fd.store(fd == 1 ? 1 : 2, std::memory_order_relaxed); }

// ---- Posting ----

void post(const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    object_poststring(nullptr, POST_LEVEL_MESSAGE, POST_SINK_FLAGS, buf);
}

void error(const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    do_object_error(nullptr, buf);
}

void warn(const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    object_poststring(nullptr, POST_LEVEL_WARNING, POST_SINK_FLAGS, buf);
}

void bug(const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    object_poststring(nullptr, POST_LEVEL_BUG, POST_SINK_FLAGS, buf);
}

void cpost(const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    write_all(stdout_writer(), 1, buf, std::strlen(buf));
}

void object_post(t_object *x, const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    object_poststring(x, POST_LEVEL_MESSAGE, POST_SINK_FLAGS, buf);
}

void object_error(t_object *x, const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    do_object_error(x, buf);
}

void object_warn(t_object *x, const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    object_poststring(x, POST_LEVEL_WARNING, POST_SINK_FLAGS, buf);
}

void object_bug(t_object *x, const char *fmt, ...) {
    ZAM_FORMAT_ARGS(fmt, buf);
    object_poststring(x, POST_LEVEL_BUG, POST_SINK_FLAGS, buf);
}

void object_error_obtrusive(t_object *x, const char *fmt, ...) {
    t_object *patcher = nullptr;
    zam_patcherlookup boxpatcher = s_boxpatcher.load(std::memory_order_acquire);
    if (x && boxpatcher) {
        patcher = boxpatcher(x);
        zam_patcherlookup obexbox = s_obexbox.load(std::memory_order_acquire);
        if (!patcher && obexbox) {
            t_object *box = obexbox(x);
            if (box) patcher = boxpatcher(box);
        }
    }
    ZAM_FORMAT_ARGS(fmt, buf);
    zam_patchererror showerror = s_showerror.load(std::memory_order_acquire);
    if (patcher && showerror) showerror(patcher, x, buf);
    else do_object_error(x, buf);
}

void poststring(const char *text) { post("%s", text ? text : ""); }

void postatom(const t_atom *a) {
    char text[2048];
    text[0] = '\0';
    appendatom(a, text, sizeof text);
    if (text[0]) poststring(text);
}

void postatoms(t_atom_long count, const t_atom *av) {
    if (!av) return;
    for (t_atom_long i = 0; i < count; i++) postatom(av + i);
}

void postlong(t_atom_long n) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(n));
    poststring(text);
}

void postfloat(double f) { post("%f", f); }

void xsetpost(void) { poststring("\n"); }

void post_displayrecent(t_atom_long n) {
    (void)n;
    bug("post_displayrecent: needs to be updated");
}

void post_shownew(void) { post_show(); }

void post_show(void) {
    zam_consoleshow show = s_consoleshow.load(std::memory_order_acquire);
    if (show) show();
}

void post_mayshow(void) {
    if (__atomic_load_n(&g_zam_startupwind, __ATOMIC_RELAXED)) post_show();
}

void post_init(void) {}

void cpost_init(void) {
    writer_fn expected = nullptr;
    s_writer.compare_exchange_strong(expected, &::write, std::memory_order_acq_rel);
}

} // extern "C"
