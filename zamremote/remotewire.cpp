// Messages of the remote-object protocol on the wire: one text line
// "remote [flags N ][content-length N ]message <selector>[ <atoms>\0]\r\n",
// then, when announced, the content bytes and "\r\n".
#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace zamremote {

namespace {

constexpr size_t kHeaderSize = 2048;
constexpr size_t kMaxSelector = 2047;
// Content announced by a peer is refused above this size.
constexpr long kMaxContent = 16L << 20;
constexpr int kServePollMs = 10;

bool write_all(Connection &c, const char *bytes, long length) { return c.write(bytes, length) == length; }

// A decimal number at *p (skipping nothing), advancing past it; false when
// there is none or it does not fit.
bool read_number(const char *&p, long &out) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(p, &end, 10);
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

} // namespace

long sendmessage(Connection &c, t_symbol *selector, long argc, const t_atom *argv, long flags, long contentlength,
                 const char *content) {
    if (!selector || refuses_line_break(selector, argc, argv)) return -1;
    char header[kHeaderSize];
    int n = 0;
    const bool with_content = contentlength > 0 && content;
    if (flags && with_content)
        n = snprintf(header, sizeof header, "remote flags %ld content-length %ld message %s", flags, contentlength,
                     selector->s_name);
    else if (flags)
        n = snprintf(header, sizeof header, "remote flags %ld message %s", flags, selector->s_name);
    else if (with_content)
        n = snprintf(header, sizeof header, "remote content-length %ld message %s", contentlength, selector->s_name);
    else
        n = snprintf(header, sizeof header, "remote message %s", selector->s_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof header - 1) return -1;
    char *text = nullptr;
    t_atom_long textsize = 0;
    if (argc > 0 && argv && atom_gettext(static_cast<t_atom_long>(argc), argv, &textsize, &text, 4) != 0) return -1;
    if (text && textsize > 0) header[n++] = ' ';
    bool ok = write_all(c, header, n) && (!text || textsize <= 0 || write_all(c, text, textsize)) &&
              write_all(c, "\r\n", 2) &&
              (!with_content || (write_all(c, content, contentlength) && write_all(c, "\r\n", 2)));
    if (text) sysmem_freeptr(text);
    return ok ? 0 : -1;
}

long readmessage(Connection &c, t_symbol **selector, long *argc, t_atom **argv, long *flags, long *contentlength,
                 char **content) {
    if (!selector) return -1;
    *selector = nullptr;
    if (argc) *argc = 0;
    if (argv) *argv = nullptr;
    if (flags) *flags = 0;
    if (contentlength) *contentlength = 0;
    if (content) *content = nullptr;
    if (!c.connected()) return -1;

    char *line = nullptr;
    long length = 0;
    for (;;) {
        if (c.readline(&line, &length) != 0) {
            if (line) sysmem_freeptr(line);
            return -1;
        }
        if (length > 0 && line[0]) break;
        sysmem_freeptr(line);
        line = nullptr;
    }

    long result = -1;
    long announced = 0;
    const char *p = strstr(line, "remote ");
    if (p) {
        p += strlen("remote ");
        long v = 0;
        if (starts(p, "flags ")) {
            p += strlen("flags ");
            if (read_number(p, v) && flags) *flags = v;
            if (*p == ' ') ++p;
        }
        bool bad = false;
        if (starts(p, "content-length ")) {
            p += strlen("content-length ");
            // Without a length the next message's start is unknown.
            if (read_number(p, v))
                announced = v;
            else
                bad = true;
            if (*p == ' ') ++p;
        }
        const char *m = bad ? nullptr : strstr(p, "message ");
        if (m) {
            m += strlen("message ");
            const char *end = strchr(m, ' ');
            size_t len = end ? static_cast<size_t>(end - m) : strlen(m);
            char name[kMaxSelector + 1];
            size_t keep = len > kMaxSelector ? kMaxSelector : len;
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

    if (announced > 0) {
        // The block is read even when the line was bad, so that the next
        // message starts where it should.
        // One byte more keeps the content terminated for the readers of text.
        char *block = announced <= kMaxContent ? static_cast<char *>(sysmem_newptr(announced + 1)) : nullptr;
        if (!block || c.read(block, announced) != announced) result = -1;
        if (block) block[announced] = 0;
        if (result == 0 && content && contentlength) {
            *content = block;
            *contentlength = announced;
        } else if (block) {
            sysmem_freeptr(block);
        }
    }
    if (result != 0) {
        *selector = nullptr;
        if (argc && argv && *argv) {
            sysmem_freeptr(*argv);
            *argv = nullptr;
            *argc = 0;
        }
    }
    return result;
}

long readmessage_serving(Connection &c, t_symbol **selector, long *argc, t_atom **argv, long *flags,
                         long *contentlength, char **content) {
    if (systhread_ismainthread() && c.connected()) {
        // The peer may call back into this process before it answers: its
        // requests are served here while the answer is awaited.
        for (;;) {
            struct pollfd p = {c.fd(), POLLIN, 0};
            int r = poll(&p, 1, kServePollMs);
            if (r > 0 || (r < 0 && errno != EINTR)) break;
            zamserver_serviceconnections(1);
        }
    }
    return readmessage(c, selector, argc, argv, flags, contentlength, content);
}

bool grokurl(const char *url, std::string &host, long &port, std::string &name) {
    host.clear();
    name.clear();
    port = 0;
    if (!url) return false;
    const char *rest = strstr(url, "://");
    rest = rest ? rest + 3 : url;
    std::string text(rest, strnlen(rest, kHeaderSize - 1));
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        name = text;
        return true;
    }
    host = text.substr(0, colon);
    port = strtol(text.c_str() + colon + 1, nullptr, 10);
    return true;
}

} // namespace zamremote
