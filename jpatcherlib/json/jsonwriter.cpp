// The JSON writer: dictionaries, atom arrays and atoms as JSON text in the
// system's one layout (a tab per level, "key" : value lines), appended to a
// zero-terminated text in a handle that grows to twice the needed size.
#include "zam/zam_json.h"

#include "zam/zam_atom.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include "core/data/charset_internal.h"
#include "core/data/dictionary_internal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

namespace {

const int kMaxIndent = 511;

struct Writer {
    t_object ob;
    t_atom_long level;
    t_handle out;
    t_ptr_size len;
    t_atom_long entry_written;
    t_atom_long detached;
    t_atom_long failed; // the output could not grow: the text is incomplete
    t_ptr_size room;    // the handle's size as last set here
};

t_class *s_writer_class = nullptr;

Writer *wr(t_object *w) { return reinterpret_cast<Writer *>(w); }

__attribute__((noinline)) bool grow(Writer *x, t_ptr_size need) {
    if (x->failed || !x->out) return false;
    t_ptr_size have = sysmem_handlesize(x->out);
    if (need > have) {
        if (sysmem_resizehandle(x->out, need * 2) != ZAM_ERR_NONE) {
            x->failed = 1;
            return false;
        }
        have = need * 2;
    }
    x->room = have;
    return true;
}

// The text stays zero-terminated after every append.  Inlined everywhere, so
// that the copies of constant texts are plain moves.
__attribute__((always_inline)) inline bool append(Writer *x, const char *text, size_t n) {
    t_ptr_size need = x->len + n + 1;
    if (need > x->room && !grow(x, need)) return false;
    char *out = *x->out + x->len;
    memcpy(out, text, n);
    out[n] = 0;
    x->len += n;
    return true;
}

inline bool append(Writer *x, const char *text) { return append(x, text, strlen(text)); }

struct Tabs {
    char t[kMaxIndent];
    Tabs() { memset(t, '\t', sizeof t); }
};
const Tabs g_tabs;

inline size_t indent_width(const Writer *x) {
    return static_cast<size_t>(x->level < 0 ? 0 : x->level > kMaxIndent ? kMaxIndent : x->level);
}

// Writes the n tabs of an indent at out, which has room for n + 16 bytes:
// sixteen at a time, the last group whole (the bytes past n are written
// over next).
inline void put_tabs(char *out, size_t n) {
    const __m128i tabs = _mm_set1_epi8('\t');
    for (size_t i = 0; i < n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), tabs);
}

void indent(Writer *x) {
    const size_t n = indent_width(x);
    if (n) append(x, g_tabs.t, n);
}

// Bytes a string writes otherwise than as they are (and the end), or only
// after a look at those that follow (from 0x80 on: UTF-8 or not).
struct SpecialBytes {
    bool b[256];
    SpecialBytes() {
        for (int i = 0; i < 256; i++) b[i] = i < 0x20 || i == '"' || i == '\\' || i >= 0x80;
    }
};
const SpecialBytes g_special;

// The text of a JSON string without its quotes.  The text is written as
// UTF-8: its valid UTF-8 as it is, and each byte that is part of none as
// the character it stands for in Mac Roman, as old text is read.
void write_string_body(Writer *x, const char *s) {
    if (s) {
        const char *run = s;
        for (const char *p = s;; p++) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (!g_special.b[c]) continue;
            const char *esc = nullptr;
            char ubuf[8];
            if (c == 0) break;
            if (c >= 0x80) {
                const size_t k = zam_charset::utf8_sequence(reinterpret_cast<const unsigned char *>(p), SIZE_MAX);
                if (k) {
                    p += k - 1;
                    continue;
                }
                append(x, run, static_cast<size_t>(p - run));
                const size_t m = zam_charset::macroman_char(c, ubuf);
                append(x, ubuf, m);
                run = p + 1;
                continue;
            }
            switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\b': esc = "\\b"; break;
            case '\t': esc = "\\t"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            default:
                // Other control characters would be dropped by the reader.
                if (c < 0x20) {
                    snprintf(ubuf, sizeof ubuf, "\\u%.4x", c);
                    esc = ubuf;
                }
                break;
            }
            if (!esc) continue;
            append(x, run, static_cast<size_t>(p - run));
            append(x, esc);
            run = p + 1;
        }
        append(x, run);
    }
}

inline bool reads_back(const char *text, const char *end, float f) {
    float g = 0;
    std::from_chars_result r = std::from_chars(text, end, g);
    return r.ec == std::errc() && g == f;
}

// Room for n more bytes and the terminator: where they go, or null.
inline char *reserve(Writer *x, size_t n) {
    t_ptr_size need = x->len + n + 1;
    if (need > x->room && !grow(x, need)) return nullptr;
    return *x->out + x->len;
}

// Copies the bytes of the n at s that are written as they are, from the
// first up to the first that is not, to out; returns how many.  Sixteen at a
// time while they lie inside the text, then one by one.
inline size_t copy_plain_prefix(char *out, const char *s, size_t n) {
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1f);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        // A control byte is its own minimum with 0x1f (an unsigned
        // comparison); a byte from 0x80 on has its top bit set.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                             _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, control), v), v));
        if (_mm_movemask_epi8(special)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    }
    for (; i < n && !g_special.b[static_cast<unsigned char>(s[i])]; i++) out[i] = s[i];
    return i;
}

void write_string(Writer *x, const char *s) {
    if (!s) s = "";
    // Most texts need no escape: their plain prefix is the whole text.
    const size_t n = strlen(s);
    char *out = reserve(x, n + 2);
    if (!out) return;
    out[0] = '"';
    const size_t i = copy_plain_prefix(out + 1, s, n);
    if (i == n) {
        out[1 + n] = '"';
        out[2 + n] = 0;
        x->len += n + 2;
        return;
    }
    x->len += 1 + i;
    out[1 + i] = 0;
    write_string_body(x, s + i);
    append(x, "\"", 1);
}

// A float that is a whole number of 64ths below 2^31 in magnitude (most
// coordinates and sizes are) has an exact "%f" form: its integer part, the
// point and six digits of 64ths.  That form without its trailing zeros is
// written directly and reads back as the same float.  False for any other
// float.
bool write_exact_float(Writer *x, float f) {
    const double d = f;
    const double a = std::fabs(d);
    if (!(a < 2147483648.0)) return false;
    const double sixtyfourths = a * 64.0; // exact: a power of two
    if (sixtyfourths != std::floor(sixtyfourths)) return false;
    char buf[24];
    char *p = buf;
    if (std::signbit(d)) *p++ = '-';
    const auto whole = static_cast<uint64_t>(a);
    p = std::to_chars(p, buf + sizeof buf, whole).ptr;
    *p++ = '.';
    // The fraction in millionths: 64ths times 15,625.
    uint32_t millionths = static_cast<uint32_t>(sixtyfourths - static_cast<double>(whole) * 64.0) * 15625u;
    char digits[6];
    for (int i = 5; i >= 0; i--) {
        digits[i] = static_cast<char>('0' + millionths % 10);
        millionths /= 10;
    }
    int n = 6;
    while (n > 1 && digits[n - 1] == '0') n--;
    memcpy(p, digits, static_cast<size_t>(n));
    p += n;
    append(x, buf, static_cast<size_t>(p - buf));
    return true;
}

// "%f" without its trailing zeros, one digit kept after the point.  When
// that text would read back as another float (small magnitudes), the
// shortest "%g" form that reads back the same is written instead.
void write_float(Writer *x, float f) {
    if (std::isinf(f) || std::isnan(f)) {
        object_warn(nullptr, "detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0");
        // Written as a zero float is: "0." is no JSON number.
        append(x, "0.0", 3);
        return;
    }
    if (write_exact_float(x, f)) return;
    // The conversions take no locale: the point is always a point.
    char buf[400];
    char *end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::fixed, 6).ptr;
    *end = 0;
    if (char *point = static_cast<char *>(memchr(buf, '.', static_cast<size_t>(end - buf)))) {
        while (end > point + 2 && end[-1] == '0') end--;
        *end = 0;
    }
    if (!reads_back(buf, end, f)) {
        for (int prec = 1; prec <= 9; prec++) {
            end = std::to_chars(buf, buf + sizeof buf - 3, static_cast<double>(f), std::chars_format::general, prec)
                      .ptr;
            *end = 0;
            if (reads_back(buf, end, f)) break;
        }
        // Keep a float a float when read back.
        if (!strpbrk(buf, ".e")) {
            memcpy(end, ".0", 3);
            end += 2;
        }
    }
    append(x, buf, static_cast<size_t>(end - buf));
}

void write_dictionary(Writer *x, t_object *d);
void write_atomarray(Writer *x, t_object *a);

// Whether the writer writes any character of the text as a Unicode escape
// (the control characters without a short escape of their own).
bool has_unicode_escape(const char *s) {
    for (; *s; s++) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c < 0x20 && c != '\b' && c != '\t' && c != '\n' && c != '\r') return true;
    }
    return false;
}

// A lone ";", "," or "$": the reader takes the first two, unescaped, for
// separators.
bool lone_separator(const char *s) { return (s[0] == ';' || s[0] == ',' || s[0] == '$') && s[1] == 0; }

// A text written with its first character escaped, so that the reader
// keeps it a string.
void write_first_escaped(Writer *x, const char *s) {
    char buf[16];
    snprintf(buf, sizeof buf, "\"\\u%.4x", static_cast<unsigned char>(s[0]));
    append(x, buf);
    write_string_body(x, s + 1);
    append(x, "\"", 1);
}

// A string object's text.  The reader takes an unescaped ";" or "," for a
// separator and "$1" or "$1x" for an argument ("$11", and a string with a
// Unicode escape in it, stay strings), so such a text is written with its
// first character escaped: it reads back as the same string.  A lone "$" is
// escaped as a symbol's is, so that a value read and written again keeps
// its text.
void write_string_object(Writer *x, const char *s) {
    if (!s) s = "";
    const bool dollar = s[0] == '$' && s[1] >= '1' && s[1] <= '9' && !(s[2] >= '1' && s[2] <= '9') && !has_unicode_escape(s);
    if (lone_separator(s) || dollar)
        write_first_escaped(x, s);
    else
        write_string(x, s);
}

void write_atom(Writer *x, const t_atom *a) {
    char buf[32];
    switch (a->a_type) {
    case A_NOTHING: append(x, "null", 4); break;
    case A_LONG: {
        char *end = std::to_chars(buf, buf + sizeof buf, static_cast<long>(a->a_w.w_long)).ptr;
        append(x, buf, static_cast<size_t>(end - buf));
        break;
    }
    case A_FLOAT: write_float(x, a->a_w.w_float); break;
    case A_SYM: {
        const char *name = a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
        if (lone_separator(name))
            write_first_escaped(x, name);
        else
            write_string(x, name);
        break;
    }
    case A_SEMI: append(x, "\";\"", 3); break;
    case A_COMMA: append(x, "\",\"", 3); break;
    case A_DOLLAR:
        snprintf(buf, sizeof buf, "$%ld", static_cast<long>(a->a_w.w_long));
        write_string(x, buf);
        break;
    case A_DOLLSYM: {
        const char *name = a->a_w.w_sym ? a->a_w.w_sym->s_name : nullptr;
        if (!name) {
            write_string(x, "");
            break;
        }
        append(x, "\"$", 2);
        write_string_body(x, name);
        append(x, "\"", 1);
        break;
    }
    case A_OBJ: {
        t_object *o = a->a_w.w_obj;
        // The kernel's own classes by their records, anything else by name.
        t_class *c = o && o->o_magic == static_cast<t_ptr_int>(ZAM_MAGIC) && o->o_messlist
                         ? reinterpret_cast<t_class *>(o->o_messlist[-1].m_sym)
                         : nullptr;
        if (c && c == zam_dictionary_class()) {
            write_dictionary(x, o);
        } else if (c && c == zam_atomarray_class()) {
            write_atomarray(x, o);
        } else if (c && c == zam_string_class()) {
            write_string_object(x, reinterpret_cast<zam_string_rec *>(o)->s);
        } else if (atomisdictionary(a)) {
            write_dictionary(x, o);
        } else if (atomisatomarray(a)) {
            write_atomarray(x, o);
        } else if (atomisstring(a)) {
            write_string_object(x, string_getptr(o));
        } else {
            // Anything else has no JSON form; null keeps the file readable.
            object_warn(nullptr, "jsonwriter: cannot write an object of class %s, writing null",
                        o ? object_classname(o)->s_name : "<NULL>");
            append(x, "null", 4);
        }
        break;
    }
    default:
        post("jsonwriter_writeatom: unsupported atom type: %d", static_cast<int>(a->a_type));
        append(x, "null", 4);
        break;
    }
}

void write_entry(t_symbol *key, const t_atom *value, void *arg) {
    auto *x = static_cast<Writer *>(arg);
    const char *name = key ? key->s_name : "";
    const size_t n = strlen(name);
    const size_t tabs = indent_width(x);
    // The separator, the indent, the quoted key and " : " in one go when
    // the key needs no escape (keys almost never do).
    const size_t sep = x->entry_written ? 2 : 0;
    char *out = reserve(x, sep + tabs + 16 + n + 5);
    if (!out) return;
    x->entry_written = 1;
    memcpy(out, ",\n", 2);
    out += sep;
    put_tabs(out, tabs);
    out += tabs;
    *out++ = '"';
    if (copy_plain_prefix(out, name, n) == n) {
        memcpy(out + n, "\" : ", 5); // with the terminator
        x->len += sep + tabs + n + 5;
    } else {
        // The key is escaped on the way.
        x->len += sep + tabs;
        (*x->out)[x->len] = 0;
        write_string(x, name);
        append(x, " : ", 3);
    }
    write_atom(x, value);
}

void write_dictionary(Writer *x, t_object *d) {
    indent(x);
    append(x, "{\n", 2);
    t_atom_long saved = x->entry_written;
    x->level++;
    x->entry_written = 0;
    if (d) zam_dictionary_foreach(d, write_entry, x);
    x->level--;
    x->entry_written = saved;
    append(x, "\n", 1);
    indent(x);
    append(x, "}\n", 2);
}

void write_atomarray(Writer *x, t_object *a) {
    append(x, "[ ", 2);
    x->level++;
    t_atom *av = nullptr;
    if (a && a->o_messlist && reinterpret_cast<t_class *>(a->o_messlist[-1].m_sym) == zam_atomarray_class()) {
        t_atom_long n = zam_atomarray_atoms(a, &av);
        for (t_atom_long i = 0; i < n; i++) {
            zam_prefetch_tree_ahead(av, sizeof(t_atom), i, n);
            if (i) append(x, ", ", 2);
            write_atom(x, &av[i]);
        }
    } else {
        t_atom_long n = a ? atomarray_getsize(a) : 0;
        for (t_atom_long i = 0; i < n; i++) {
            t_atom v;
            if (atomarray_getindex(a, i, &v) != ZAM_ERR_NONE) continue;
            if (i) append(x, ", ", 2);
            write_atom(x, &v);
        }
    }
    x->level--;
    append(x, " ]", 2);
}

void writer_freemethod(Writer *x) {
    if (x->out && !x->detached) sysmem_freehandle(x->out);
    x->out = nullptr;
}

t_zam_err status(Writer *x) { return x->failed ? ZAM_ERR_OUT_OF_MEM : ZAM_ERR_NONE; }

} // namespace

extern "C" {

t_object *jsonwriter_new(void) {
    if (!s_writer_class) {
        t_class *c = class_new("jsonwriter", as_method(jsonwriter_new), as_method(writer_freemethod),
                               static_cast<t_atom_long>(sizeof(Writer)), nullptr, A_CANT, 0);
        if (!c) return nullptr;
        class_addmethod(c, as_method(jsonwriter_writedictionary), "writedictionary", A_CANT, 0);
        class_addmethod(c, as_method(jsonwriter_writeatomarray), "writeatomarray", A_CANT, 0);
        class_addmethod(c, as_method(jsonwriter_writeatom), "writeatom", A_CANT, 0);
        class_addmethod(c, as_method(jsonwriter_getoutput), "getoutput", A_CANT, 0);
        class_addmethod(c, as_method(jsonwriter_detachoutput), "detachoutput", A_CANT, 0);
        if (class_register(gensym("nobox"), c) != ZAM_ERR_NONE) {
            class_free(c);
            return nullptr;
        }
        s_writer_class = c;
    }
    auto *x = static_cast<Writer *>(object_alloc(s_writer_class));
    if (!x) return nullptr;
    x->level = 0;
    x->len = 0;
    x->entry_written = 0;
    x->detached = 0;
    x->failed = 0;
    x->room = 0;
    x->out = sysmem_newhandle(1);
    if (!x->out) {
        object_free(x);
        return nullptr;
    }
    (*x->out)[0] = 0;
    return &x->ob;
}

void jsonwriter_free(t_object *w) {
    if (w) writer_freemethod(wr(w));
}

t_zam_err jsonwriter_writedictionary(t_object *w, t_object *d) {
    if (!w) return ZAM_ERR_GENERIC;
    write_dictionary(wr(w), d);
    return status(wr(w));
}

t_zam_err jsonwriter_writeatomarray(t_object *w, t_object *a) {
    if (!w) return ZAM_ERR_GENERIC;
    write_atomarray(wr(w), a);
    return status(wr(w));
}

t_zam_err jsonwriter_writeatom(t_object *w, t_atom *a) {
    if (!w || !a) return ZAM_ERR_GENERIC;
    write_atom(wr(w), a);
    return status(wr(w));
}

t_zam_err jsonwriter_write(t_object *w, const char *text) {
    if (!w) return ZAM_ERR_GENERIC;
    if (text) append(wr(w), text);
    return status(wr(w));
}

t_zam_err jsonwriter_writeindent(t_object *w) {
    if (!w) return ZAM_ERR_GENERIC;
    indent(wr(w));
    return status(wr(w));
}

t_zam_err jsonwriter_writeline(t_object *w, const char *text) {
    if (!w) return ZAM_ERR_GENERIC;
    indent(wr(w));
    if (text) append(wr(w), text);
    append(wr(w), "\n", 1);
    return status(wr(w));
}

t_zam_err jsonwriter_writestring(t_object *w, const char *text) {
    if (!w) return ZAM_ERR_GENERIC;
    write_string(wr(w), text);
    return status(wr(w));
}

t_zam_err jsonwriter_getoutput(t_object *w, char ***handle) {
    if (!w || !handle || !wr(w)->out) return ZAM_ERR_GENERIC;
    Writer *x = wr(w);
    sysmem_resizehandle(x->out, x->len + 1);
    x->room = sysmem_handlesize(x->out);
    *handle = x->out;
    return status(x);
}

void jsonwriter_detachoutput(t_object *w, t_atom_long detach) {
    if (w) wr(w)->detached = detach;
}

} // extern "C"
