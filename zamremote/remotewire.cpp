// Messages of the remote-object protocol on the wire: one text line
// "remote [flags N ][content-length N ]message <selector>[ <atoms>\0]\r\n",
// then, when announced, the content bytes and "\r\n".  Written and read
// through a connection object's messages.
#include "zamremote/remote_internal.h"

#include "core/runtime/zammessages_internal.h"
#include "zam/zam.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <condition_variable>
#include <mutex>

namespace zamremote {

std::atomic<char> g_zamremote_cpost_enable{0};

namespace {

constexpr size_t kHeaderSize = 2048;
constexpr size_t kMaxSelector = 2047;

std::atomic<long> s_readcount{0};

// A main-thread client read waits here for its reading thread or for a
// request to serve.
std::mutex s_readers_lock;
std::condition_variable s_readers_wake;

t_symbol *sym(const char *s) { return gensym(s); }

long call(t_object *c, const char *msg, const void *a, long b) {
    return static_cast<long>(reinterpret_cast<t_ptr_int>(
        object_method(c, sym(msg), const_cast<void *>(a), static_cast<t_ptr_int>(b))));
}

bool write_all(t_object *c, const char *bytes, long length) { return call(c, "write", bytes, length) == length; }

// A decimal number of 32 bits at p, advancing past it; false when there is
// none or it does not fit.
bool read_number(const char *&p, long &out) {
    char *end = nullptr;
    errno = 0;
    const long v = strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v > 0x7fffffffL || v < -0x7fffffffL - 1) return false;
    out = v;
    p = end;
    return true;
}

bool starts(const char *p, const char *word) { return strncmp(p, word, strlen(word)) == 0; }

bool breaks_line(const t_symbol *s) { return s && s->s_name && strpbrk(s->s_name, "\r\n"); }

// A symbol holding a carriage return or a line feed would end the message
// line there (the writer escapes only quotes and backslashes): the rest
// would be read as another message.  Such a message is not sent.
bool refuses_line_break(t_symbol *selector, long argc, const t_atom *argv) {
    const t_symbol *bad = breaks_line(selector) ? selector : nullptr;
    for (long i = 0; !bad && argv && i < argc; i++)
        if ((argv[i].a_type == A_SYM || argv[i].a_type == A_DOLLSYM) && breaks_line(argv[i].a_w.w_sym))
            bad = argv[i].a_w.w_sym;
    if (!bad) return false;
    if (bad == selector)
        error("remote: message not sent: its selector holds a line break");
    else
        error("remote: message \"%s\" not sent: a symbol holds a line break", selector->s_name);
    return true;
}

void disconnect(t_object *c) { object_method(c, sym("disconnect")); }

// The record a main-thread read hands to its reading thread.
struct t_clientcontext {
    t_object ob;
    t_object *connection;
    t_symbol **selector;
    long *argc;
    t_atom **argv;
    long *flags;
    long *contentlength;
    char **content;
    long result;
    long done; // guarded by s_readers_lock
};

t_class *s_context_class = nullptr;

void clientcontext_free(t_clientcontext *) {}

t_clientcontext *clientcontext_new(t_object *connection) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class *c = class_new("zamremote_clientcontext", nullptr, as_method(clientcontext_free),
                               sizeof(t_clientcontext), nullptr, 0);
        class_register(gensym("nobox"), c);
        s_context_class = c;
    });
    auto *x = static_cast<t_clientcontext *>(object_alloc(s_context_class));
    if (x) x->connection = connection;
    return x;
}

void *clientcontext_threadfun(void *arg) {
    auto *x = static_cast<t_clientcontext *>(arg);
    const long r =
        zamremote_doreadmessage(x->connection, x->selector, x->argc, x->argv, x->flags, x->contentlength, x->content);
    std::lock_guard<std::mutex> g(s_readers_lock);
    x->result = r;
    x->done = 1;
    s_readers_wake.notify_all();
    return nullptr;
}

} // namespace

void wake_readers() {
    std::lock_guard<std::mutex> g(s_readers_lock);
    s_readers_wake.notify_all();
}

void zamremote_cpost(long indent, const char *fmt, ...) {
    if (!g_zamremote_cpost_enable.load()) return;
    char message[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    char prefix[512];
    int n = snprintf(prefix, sizeof prefix, "ZAM (%d.%6d): ", static_cast<int>(tv.tv_sec),
                     static_cast<int>(tv.tv_usec));
    for (long i = 0; i < indent && n + 2 < static_cast<int>(sizeof prefix); i++) {
        prefix[n++] = ' ';
        prefix[n++] = ' ';
        prefix[n] = 0;
    }
    cpost("%s%s", prefix, message);
}

long zamremote_sendmessage(t_object *connection, t_symbol *selector, long argc, const t_atom *argv, long flags,
                           long contentlength, const char *content) {
    if (!connection || !selector || refuses_line_break(selector, argc, argv)) return -1;
    char header[kHeaderSize];
    size_t n = 0;
    auto append = [&](const char *fmt, auto... args) {
        if (n >= sizeof header) return;
        const int w = snprintf(header + n, sizeof header - n, fmt, args...);
        n = w < 0 ? sizeof header : n + static_cast<size_t>(w);
    };
    const bool with_content = contentlength != 0 && content;
    append("remote ");
    if (flags) append("flags %ld ", flags);
    if (with_content) append("content-length %ld ", contentlength);
    append("message %s", selector->s_name);
    // One byte stays free for the blank before the atoms.
    if (n >= sizeof header - 1 || contentlength < 0) return -1;
    char *text = nullptr;
    t_atom_long textsize = 0;
    if (argc > 0 && argv && atom_gettext(static_cast<t_atom_long>(argc), const_cast<t_atom *>(argv), &textsize, &text,
                                         4) != 0) {
        if (text) sysmem_freeptr(text);
        return -1;
    }
    if (text && textsize > 0) header[n++] = ' ';
    header[n] = 0;
    zamremote_cpost(0, "zamremote_sendmessage: (%s thread) [%s%s]\n", systhread_ismainthread() ? "main" : "secondary",
                    header, text && textsize > 0 ? text : "");
    const bool ok = write_all(connection, header, static_cast<long>(n)) &&
                    (!text || textsize <= 0 || write_all(connection, text, static_cast<long>(textsize))) &&
                    write_all(connection, "\r\n", 2) &&
                    (!with_content || (write_all(connection, content, contentlength) && write_all(connection, "\r\n", 2)));
    if (text) sysmem_freeptr(text);
    zamremote_cpost(0, "zamremote_sendmessage: out err=%d\n", ok ? 0 : -1);
    return ok ? 0 : -1;
}

long zamremote_doreadmessage(t_object *connection, t_symbol **selector, long *argc, t_atom **argv, long *flags,
                             long *contentlength, char **content) {
    if (!connection || !selector) return -1;
    *selector = nullptr;
    if (argc) *argc = 0;
    if (argv) *argv = nullptr;
    if (flags) *flags = 0;
    if (contentlength) *contentlength = 0;
    if (content) *content = nullptr;

    char *line = nullptr;
    long length = 0;
    for (;;) {
        if (call(connection, "readline", &line, reinterpret_cast<long>(&length)) != 0) {
            if (line) sysmem_freeptr(line);
            // The end of the stream, a time-out, or a line past the limit:
            // nothing more is taken from this peer.
            disconnect(connection);
            return -1;
        }
        if (length > 0 && line[0]) break;
        sysmem_freeptr(line);
        line = nullptr;
    }

    long result = -1;
    long announced = 0;
    bool lost = false; // the next message's start is unknown
    const char *p = strstr(line, "remote ");
    if (p) {
        p += strlen("remote ");
        long v = 0;
        if (starts(p, "flags ")) {
            p += strlen("flags ");
            if (read_number(p, v) && flags) *flags = v;
            if (*p == ' ') ++p;
        }
        if (starts(p, "content-length ")) {
            p += strlen("content-length ");
            if (read_number(p, v))
                announced = v;
            else
                lost = true;
            if (*p == ' ') ++p;
        }
        const char *m = lost ? nullptr : strstr(p, "message ");
        if (m) {
            m += strlen("message ");
            const char *end = strchr(m, ' ');
            const size_t len = end ? static_cast<size_t>(end - m) : strlen(m);
            char name[kMaxSelector + 1];
            const size_t keep = len > kMaxSelector ? kMaxSelector : len;
            memcpy(name, m, keep);
            name[keep] = 0;
            *selector = gensym(name);
            result = 0;
            if (end && argc && argv) {
                t_atom_long ac = 0;
                t_atom *av = nullptr;
                if (atom_setparse(&ac, &av, end + 1) == 0) {
                    *argc = ac;
                    *argv = av;
                } else if (av) {
                    sysmem_freeptr(av);
                }
            }
        }
    }
    sysmem_freeptr(line);

    if (announced > limits().maxcontent) lost = true;
    if (!lost && announced > 0) {
        // The block is read even when the line was bad, so that the next
        // message starts where it should.  One byte more keeps the content
        // terminated for the readers of text.
        char *block = static_cast<char *>(sysmem_newptr(announced + 1));
        if (!block || call(connection, "read", block, announced) != announced) {
            result = -1;
            lost = true;
        }
        if (block) block[announced] = 0;
        if (result == 0 && content && contentlength) {
            *content = block;
            *contentlength = announced;
        } else if (block) {
            sysmem_freeptr(block);
        }
    }
    if (lost) {
        result = -1;
        disconnect(connection);
    }
    if (result != 0) {
        *selector = nullptr;
        if (flags) *flags = 0;
        if (argc && argv && *argv) {
            sysmem_freeptr(*argv);
            *argv = nullptr;
            *argc = 0;
        }
    }
    return result;
}

long zamremote_readmessage(t_object *connection, t_symbol **selector, long *argc, t_atom **argv, long *flags,
                           long *contentlength, char **content) {
    const long number = ++s_readcount;
    const bool main = systhread_ismainthread();
    zamremote_cpost(0, main ? "zamremote_readmessage in(%ld): called on main thread\n"
                            : "zamremote_readmessage in(%ld): called on secondary thread\n",
                    number);
    long result = -1;
    if (!main) {
        result = zamremote_doreadmessage(connection, selector, argc, argv, flags, contentlength, content);
    } else if (connection && selector) {
        // The peer may call back into this process before it answers: its
        // requests are served here while a thread reads the answer.
        t_clientcontext *x = clientcontext_new(connection);
        t_systhread thread = nullptr;
        if (x) {
            x->selector = selector;
            x->argc = argc;
            x->argv = argv;
            x->flags = flags;
            x->contentlength = contentlength;
            x->content = content;
            *selector = nullptr;
        }
        if (x && systhread_create(as_method(clientcontext_threadfun), x, 0, 0, 0, &thread) == 0) {
            for (;;) {
                zamserver_serviceconnections(1);
                std::unique_lock<std::mutex> g(s_readers_lock);
                if (x->done) break;
                s_readers_wake.wait(g, [&] { return x->done || servable_pending() > 0; });
                if (x->done) break;
            }
            systhread_join(thread, nullptr);
            result = x->result;
        }
        // Without a reading thread there is no answer.
        if (x) object_free(x);
    }
    zamremote_cpost(0, "zamremote_readmessage out(%ld): err=%ld s=%s argc=%ld flags=%ld contentlength=%ld\n", number,
                    result, selector && *selector ? (*selector)->s_name : "(null)", argc ? *argc : 0L,
                    flags ? *flags : 0L, contentlength ? *contentlength : 0L);
    return result;
}

} // namespace zamremote

extern "C" {

// The "zam" object's "debugipc": switches the protocol's trace on or off.
ZAM_MSG_SIG_GIMME(debugipc) {
    (void)x, (void)s;
    if (argc >= 1 && argv) zamremote::g_zamremote_cpost_enable = atom_getlong(argv) != 0 ? 1 : 0;
    return nullptr;
}

} // extern "C"
