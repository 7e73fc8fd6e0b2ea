// The text-to-atom lexer (current and older forms), the text form of atoms
// that it reads back, and reading whole text files into handles.
#include "core/data/binbuf_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_message.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include "core/data/atom_internal.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char g_cmdlex_floatdisplaycorrection = 1;

namespace {

constexpr size_t kTokenMax = CMDLEX_TOKENSIZE - 1;
// Most characters written between the quotes of a quoted symbol.
constexpr size_t kQuotedMax = 32765;
// Most atoms strtoatoms reads: its count is 16 bits.
constexpr short kStrToAtomsMax = 32767;

// Which lexer readatom uses, per thread: a thread that reads old text
// does not change how other threads read.
thread_local t_atom_long t_oldreadatom = 0;

// ASCII white space only; bytes above 127 are never white space.
inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// The atom a collected token stands for: dollar, dollar symbol, number or
// symbol (the same rules as the current lexer).
inline void classify(const char *tok, bool began_with_dollar, t_atom *out) {
    zam_atom_classify_token(tok, began_with_dollar, out);
}

// The lexer of the older program generation.  Quotes open with '"' or the
// Mac Roman left single quotation mark (212) and close with '"' or the
// right one (213); a quoted part without white space keeps its quote
// characters, one with white space loses them.  ";" and "," end a token
// even inside quotes, and the token bound applies inside quotes too.
// Quote characters do not make a token a symbol.
bool old_readatom(char *tok, const char *text, size_t *pos, size_t len, t_atom *out) {
    size_t p = *pos;
    for (;;) {
        while (p < len && is_space(text[p])) p++;
        if (p >= len) {
            *pos = len;
            return false;
        }
        if (text[p] == ';' || text[p] == ',') {
            out->a_type = text[p] == ';' ? A_SEMI : A_COMMA;
            out->a_w.w_long = 0;
            *pos = p + 1;
            return true;
        }
        const bool began_with_dollar = text[p] == '$';
        size_t n = 0, qstart = 0;
        bool inq = false, qspace = false, kept = false;
        char qopen = 0;
        auto store = [&](char c) {
            if (n < kTokenMax) tok[n++] = c;
        };
        while (p < len) {
            const char c = text[p];
            const auto uc = static_cast<unsigned char>(c);
            if (c == ';' || c == ',') break;
            if (!inq && is_space(c)) break;
            if (n >= kTokenMax) break;
            if (c == '\\') {
                p++;
                if (p < len) store(text[p++]);
                continue;
            }
            if (!inq && (c == '"' || uc == 212)) {
                p++;
                inq = true;
                qspace = false;
                qstart = n;
                qopen = c;
                const bool separator_next = p < len && (text[p] == ';' || text[p] == ',');
                if (separator_next && !kept) store(' ');
                continue;
            }
            if (inq && (c == '"' || uc == 213)) {
                p++;
                inq = false;
                if (!qspace && n + 2 <= kTokenMax) {
                    std::memmove(tok + qstart + 1, tok + qstart, n - qstart);
                    tok[qstart] = qopen;
                    n++;
                    tok[n++] = c;
                    kept = true;
                }
                continue;
            }
            if (!inq && uc == 213) {
                p++;
                continue;
            }
            if (inq && is_space(c)) qspace = true;
            store(c);
            p++;
        }
        tok[n] = 0;
        if (n == 0) {
            // A stray closing quote or an empty unclosed quote: at the end
            // the text is over; elsewhere reading goes on with the next
            // token rather than ending early.
            if (p >= len) {
                *pos = len;
                return false;
            }
            continue;
        }
        *pos = p;
        classify(tok, began_with_dollar, out);
        return true;
    }
}

// Characters that a lexer takes as syntax: the separators, the backslash,
// the double quote, and the two bytes that the older lexer takes as quotes
// (212 opens, 213 closes).
inline bool is_special(char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == ';' || c == ',' || c == '\\' || c == '"' || u == 212 || u == 213;
}

// "$" and any digit at the start would read back as a dollar atom or a
// dollar symbol ("$0" is the dollar atom 0).
inline bool dollar_prefix(const char *t) { return t[0] == '$' && t[1] >= '0' && t[1] <= '9'; }

bool has_space(const char *t) {
    for (; *t; t++)
        if (is_space(*t)) return true;
    return false;
}

// A growable piece of text on the heap, for one symbol's escaped form.
class Scratch {
public:
    Scratch() = default;
    ~Scratch() {
        if (m_p != m_local) sysmem_freeptr(m_p);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    // Room for n bytes; false when memory is short.
    bool reserve(size_t n) {
        if (n <= m_cap) return true;
        char *p = static_cast<char *>(sysmem_newptr(n));
        if (!p) return false;
        if (m_p != m_local) sysmem_freeptr(m_p);
        m_p = p;
        m_cap = n;
        return true;
    }
    char *data() { return m_p; }

private:
    char m_local[256];
    char *m_p = m_local;
    size_t m_cap = sizeof m_local;
};

bool put_str(ZamTextSink &out, const char *s) { return out.put(s, std::strlen(s)); }

// A symbol's piece of text: escaped, then quoted when it holds white space
// or would read back as a number.  The empty symbol is written as "".
bool put_symbol(ZamTextSink &out, const t_symbol *s) {
    const char *name = s && s->s_name ? s->s_name : "";
    if (!*name) return out.put("\"\"", 2);
    Scratch esc;
    const size_t need = zam_cmdlex_escape(name, nullptr, 0) + 1;
    if (!esc.reserve(need)) return false;
    zam_cmdlex_escape(name, esc.data(), need);
    const char *e = esc.data();
    if (!has_space(e) && !zam_atom_token_is_number(e)) return put_str(out, e);

    // Quoted: the escaped text stands between double quotes as it is.  The
    // escapes stay, so that the older lexer, for which ";" and "," end a
    // token even inside quotes, reads the same symbol as the current one.
    // An escape pair is never cut by the bound on the quoted text.  A
    // leading "$" needs no escape inside quotes: the token does not begin
    // with it.
    if (e[0] == '\\' && e[1] == '$') e++;
    size_t n = std::strlen(e);
    if (n > kQuotedMax) {
        size_t k = 0;
        while (k < n) {
            const size_t step = e[k] == '\\' && e[k + 1] ? 2 : 1;
            if (k + step > kQuotedMax) break;
            k += step;
        }
        n = k;
    }
    return out.put("\"", 1) && out.put(e, n) && out.put("\"", 1);
}

// A dollar symbol's piece: "$" and its text escaped, white space included,
// since a quoted token would read back as a plain symbol.
bool put_dollsym(ZamTextSink &out, const t_symbol *s) {
    const char *name = s && s->s_name ? s->s_name : "";
    Scratch esc;
    const size_t need = zam_cmdlex_escape(name, nullptr, 0) + 1;
    if (!esc.reserve(3 * need + 1)) return false;
    zam_cmdlex_escape(name, esc.data(), need);
    char *e = esc.data();
    char *d = e + need;
    size_t n = 0;
    d[n++] = '$';
    for (const char *t = e; *t; t++) {
        if (is_space(*t)) d[n++] = '\\';
        d[n++] = *t;
    }
    return out.put(d, n);
}

} // namespace

// ---- Kernel-private. ----

bool zam_cmdlex_readatom(char *token, const char *text, t_atom_long *pos, t_atom_long len, t_atom *a) {
    if (!token || !text || !pos || !a || len <= 0) {
        if (pos && len >= 0) *pos = len;
        return false;
    }
    if (*pos < 0) *pos = 0;
    if (*pos >= len) {
        *pos = len;
        return false;
    }
    std::memset(a, 0, sizeof *a);
    size_t p = static_cast<size_t>(*pos);
    const bool got = t_oldreadatom ? old_readatom(token, text, &p, static_cast<size_t>(len), a)
                                   : zam_atom_lex_next(token, text, &p, static_cast<size_t>(len), a);
    *pos = static_cast<t_atom_long>(p);
    return got;
}

size_t zam_cmdlex_escape(const char *text, char *out, size_t cap) {
    if (!text) text = "";
    size_t n = 0;
    auto put = [&](char c) {
        if (out && n + 1 < cap) out[n] = c;
        n++;
    };
    if (dollar_prefix(text)) put('\\');
    for (const char *t = text; *t; t++) {
        if (is_special(*t)) put('\\');
        put(*t);
    }
    if (out && cap) out[n < cap ? n : cap - 1] = 0;
    return n;
}

bool zam_cmdlex_needsescape(const char *text) {
    if (!text) return false;
    if (dollar_prefix(text)) return true;
    for (; *text; text++)
        if (is_special(*text)) return true;
    return false;
}

void zam_cmdlex_floattext(double value, char *out, size_t cap) {
    char num[128];
    std::snprintf(num, sizeof num, "%f", value);
    char *point = std::strchr(num, '.');
    if (point) {
        // Trailing zeros of the fraction go; the point stays.
        char *end = num + std::strlen(num);
        while (end > point + 1 && end[-1] == '0') *--end = 0;
        char *f = point + 1;
        const double whole = std::trunc(value);
        if (__atomic_load_n(&g_cmdlex_floatdisplaycorrection, __ATOMIC_RELAXED) && whole != -1.0 &&
            whole != 0.0 && whole != 1.0 && std::strlen(f) >= 5) {
            if (f[1] == '9' && f[2] == '9') {
                if (f[0] == '9') {
                    std::snprintf(num, sizeof num, "%.0f.", value > 0 ? whole + 1.0 : whole - 1.0);
                } else {
                    f[0]++;
                    f[1] = 0;
                }
            } else if (f[2] == '9' && (f[3] == '8' || f[3] == '9')) {
                f[1]++;
                f[2] = 0;
            } else if (f[2] == '0' && f[3] == '0') {
                if (f[1] != '0') f[2] = 0;
                else if (f[0] != '0') f[1] = 0;
                else f[0] = 0;
            } else if (f[1] == '0' && f[2] == '0') {
                if (f[0] != '0') f[1] = 0;
                else f[0] = 0;
            }
        }
    }
    if (cap) {
        std::strncpy(out, num, cap - 1);
        out[cap - 1] = 0;
    }
}

bool ZamAtomWriter::write(const t_atom &a) {
    const bool separator = a.a_type == A_SEMI || a.a_type == A_COMMA;
    if (!m_first && !m_nospace && !separator && !m_out.put(" ", 1)) return false;
    m_first = false;
    m_nospace = a.a_type == A_SEMI;
    char num[160];
    switch (a.a_type) {
    case A_LONG:
        std::snprintf(num, sizeof num, "%ld", static_cast<long>(a.a_w.w_long));
        return put_str(m_out, num);
    case A_FLOAT:
        zam_cmdlex_floattext(static_cast<double>(a.a_w.w_float), num, sizeof num);
        return put_str(m_out, num);
    case A_SYM: return put_symbol(m_out, a.a_w.w_sym);
    case A_OBJ:
        return put_str(m_out, "(") && put_str(m_out, zam_atom_objname(a.a_w.w_obj)) && put_str(m_out, ")");
    case A_SEMI: return m_out.put(";\r", 2);
    case A_COMMA: return m_out.put(",", 1);
    case A_DOLLAR:
        std::snprintf(num, sizeof num, "$%ld", static_cast<long>(a.a_w.w_long));
        return put_str(m_out, num);
    case A_DOLLSYM: return put_dollsym(m_out, a.a_w.w_sym);
    default: return put_str(m_out, "???");
    }
}

bool ZamHandleSink::flush() {
    if (m_failed || !m_h) return false;
    if (!m_fill) return true;
    if (sysmem_resizehandle(m_h, m_len + m_fill) != 0) {
        m_failed = true;
        return false;
    }
    std::memcpy(*m_h + m_len, m_buf, m_fill);
    m_len += m_fill;
    m_fill = 0;
    return true;
}

bool ZamHandleSink::put(const char *text, size_t n) {
    while (n) {
        if (m_fill == sizeof m_buf && !flush()) return false;
        const size_t k = n < sizeof m_buf - m_fill ? n : sizeof m_buf - m_fill;
        std::memcpy(m_buf + m_fill, text, k);
        m_fill += k;
        text += k;
        n -= k;
    }
    return !m_failed;
}

bool ZamHandleSink::finish() {
    if (!flush()) return false;
    // The handle holds exactly the text, also when it is empty.
    return sysmem_resizehandle(m_h, m_len) == 0;
}

// ---- The interface. ----

extern "C" {

short readatom(char *buf, char **text, t_atom_long *pos, t_atom_long len, t_atom *atom) {
    if (!text) return 0;
    return zam_cmdlex_readatom(buf, *text, pos, len, atom) ? 1 : 0;
}

t_atom_long cmdlex_setoldreadatom(t_atom_long flag) {
    const t_atom_long old = t_oldreadatom;
    t_oldreadatom = flag;
    return old;
}

void strtoatoms(const char *text, short *count, t_atom *out) {
    if (!count) return;
    *count = 0;
    if (!text || !out) return;
    char *token = static_cast<char *>(sysmem_newptr(CMDLEX_TOKENSIZE));
    if (!token) return;
    const auto len = static_cast<t_atom_long>(strnlen(text, INT32_MAX));
    t_atom_long pos = 0;
    short n = 0;
    while (n < kStrToAtomsMax && zam_cmdlex_readatom(token, text, &pos, len, out + n)) n++;
    *count = n;
    sysmem_freeptr(token);
}

t_atom_long readtohandle(const char *name, short path, t_handle *h, t_atom_long *size) {
    if (h) *h = nullptr;
    if (size) *size = 0;
    if (!name || !h) return 1;
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0 || !fh) {
        error("%s: can't open", name);
        return 1;
    }
    t_handle text = sysmem_newhandle(0);
    if (!text) {
        sysfile_close(fh);
        ouchstring("Not enough memory to open %s", name);
        return 1;
    }
    if (sysfile_readtextfile(fh, text, 0, TEXT_LB_NATIVE) != 0) {
        sysmem_freehandle(text);
        sysfile_close(fh);
        error("%s: read failed", name);
        return 1;
    }
    sysfile_close(fh);
    *h = text;
    if (size) *size = static_cast<t_atom_long>(sysmem_handlesize(text));
    return 0;
}

void read_dispose(t_handle h) {
    if (h) sysmem_freehandle(h);
}

} // extern "C"
