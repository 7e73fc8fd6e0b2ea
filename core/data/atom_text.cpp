// Atoms from and to text: the text of atom lists, parsing, building atoms
// from message buffers, object values and format strings, reading atoms
// back into variables, and the replacement of argument references.
#include "zam/zam.h"
#include "core/data/atom_internal.h"

#include <cstdio>
#include <cstring>

namespace {

// Most atoms parsed from one text into a new array.
constexpr t_atom_long kMaxParsedAtoms = 1048576;
// Atoms built by atom_setformat without a caller array, and atoms taken
// from one object value, buffer, text or attribute ("v", "b", "p", "@").
constexpr t_atom_long kFormatAtoms = 2048;
// Longest text made by argument replacement.
constexpr size_t kMaxReplaceText = 32767;

// A growable text in a memory block; every failure is sticky.
class TextBuf {
public:
    // A zero capacity becomes one byte, so a successful block has room for the terminating zero.
    // If the allocation fails, the capacity stays 0 and ok() is false from the start.
    explicit TextBuf(size_t capacity) {
        m_data = static_cast<char *>(sysmem_newptr(capacity ? capacity : 1));
        m_cap = m_data ? (capacity ? capacity : 1) : 0;
        if (m_data) m_data[0] = 0;
    }
    ~TextBuf() {
        if (m_data) sysmem_freeptr(m_data);
    }
    // The destructor frees the block, so a copied TextBuf would free the same block twice.
    TextBuf(const TextBuf &) = delete;
    TextBuf &operator=(const TextBuf &) = delete;

    // Once an allocation fails this stays false and later appends do nothing, so a caller can
    // append freely and test once at the end.
    bool ok() const { return m_data != nullptr; }
    size_t size() const { return m_len; }
    // The pointer belongs to this object: an append that grows the block, or the destructor, makes
    // it stale. After a failure the answer is an empty text, not null.
    const char *c_str() const { return m_data ? m_data : ""; }

    // Appends n bytes, growing the block when the text needs more room.
    void put(const char *s, size_t n) {
        if (!m_data || !n) return;
        // The extra byte is for the terminating zero, which m_len does not count. With 64 bytes
        // and 60 characters stored, 3 more still fit (60 + 3 + 1 = 64), while 4 more make the
        // block grow to 128.
        if (m_len + n + 1 > m_cap && !grow(m_len + n + 1)) return;
        std::memcpy(m_data + m_len, s, n);
        m_len += n;
        m_data[m_len] = 0;
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    void put(char c) { put(&c, 1); }
    // Cuts the text to at most n characters.
    void truncate(size_t n) {
        if (m_data && n < m_len) {
            m_len = n;
            m_data[n] = 0;
        }
    }

private:
    // Doubles the capacity, or takes `need` when that is larger, so many short appends cause few
    // resizes. On failure the old block is freed and the pointer cleared, which makes the failure
    // sticky and keeps the destructor from freeing it again.
    bool grow(size_t need) {
        size_t cap = m_cap * 2;
        if (cap < need) cap = need;
        char *p = static_cast<char *>(sysmem_resizeptr(m_data, cap));
        if (!p) {
            sysmem_freeptr(m_data);
            m_data = nullptr;
            m_len = m_cap = 0;
            return false;
        }
        m_data = p;
        m_cap = cap;
        return true;
    }

    char *m_data = nullptr;
    size_t m_len = 0;
    size_t m_cap = 0;
};

// The text with a backslash before each character of `special`; runs of
// ordinary characters are copied whole.
void put_escaped(TextBuf &out, const char *text, const char *special) {
    while (*text) {
        // The run is zero when a special character comes first, and put() then appends nothing.
        // With '"' and '\' as specials, the text a"b becomes a\"b.
        size_t run = std::strcspn(text, special);
        out.put(text, run);
        text += run;
        if (!*text) break;
        out.put('\\');
        out.put(*text++);
    }
}

// This must accept the same characters as the lexer's own is_space: put_symbol relies on it to
// find the names that would otherwise be split into several atoms when read back.
inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool has_space(const char *t) {
    for (; *t; t++)
        if (is_space(*t)) return true;
    return false;
}

// A symbol's name into the text: quoted (with '"' and '\' escaped), bare,
// or unquoted with '"', '\', ',', ';' and '$' escaped.  Without flags the
// text reads back as the same atom: a name holding any white space the
// lexer splits on, the empty name and a name that reads as a number are
// quoted; a dollar symbol is never quoted (a quoted token reads back as a
// plain symbol), its white space is escaped instead.
void put_symbol(TextBuf &out, const t_symbol *s, bool dollar, t_atom_long flags) {
    if (!s || !s->s_name) {
        out.put("<unknown>");
        return;
    }
    const char *name = s->s_name;
    // Flag 0x04 wins over 0x02, and it also quotes dollar symbols, with the "$" inside the quotes.
    // Such a token reads back as a plain symbol.
    bool always_quote = (flags & 0x04) != 0;
    bool bare = (flags & 0x02) != 0;
    bool quoted = always_quote ||
                  (!bare && !dollar && (!*name || has_space(name) || zam_atom_token_is_number(name)));
    if (quoted) {
        out.put('"');
        if (dollar) out.put('$');
        put_escaped(out, name, "\"\\");
        out.put('"');
        return;
    }
    // A dollar symbol's name is stored without its "$" (the lexer interns the token from its
    // second character), so it is put back here.
    if (dollar) out.put('$');
    if (bare) {
        out.put(name);
        return;
    }
    put_escaped(out, name, dollar ? "\"\\,;$ \t\n\v\f\r" : "\"\\,;$");
}

void put_float(TextBuf &out, t_atom_float f, t_atom_long flags) {
    // The largest 32-bit float has 39 digits before the point, so with a sign, the point and 12
    // decimals it takes 53 characters.
    char num[96];
    // Flag 0x20 wins over 0x40. All three formats write plain decimals without an exponent,
    // because the lexer would read a token such as 1e20 as a symbol.
    const char *fmt = (flags & 0x20) ? "%.12f" : ((flags & 0x40) ? "%.2f" : "%f");
    std::snprintf(num, sizeof num, fmt, static_cast<double>(f));
    if (!(flags & 0x10)) truncate_zeros(num);
    out.put(num);
}

void put_object(TextBuf &out, t_object *o) {
    // The header check has to come first, because zam_atom_getvaluetext sends its message without
    // checking the object. A null object also ends up as "<nogood_object>" here.
    t_symbol *cls = zam_atom_classname(o);
    if (!cls) {
        out.put("<nogood_object>");
        return;
    }
    t_atom_long size = 0;
    char *text = nullptr;
    if (zam_atom_getvaluetext(o, &size, &text)) {
        out.put(text);
        sysmem_freeptr(text);
        return;
    }
    // The object may have handed over a block while reporting size 0. That counts as no answer,
    // but the block still has to be freed before the class name is used instead.
    if (text) sysmem_freeptr(text);
    out.put(zam_atom_symname(cls));
}

void put_atom(TextBuf &out, const t_atom *a, t_atom_long flags) {
    // A 64-bit long takes at most 20 characters, so the "$" and the terminating zero fit as well.
    char num[32];
    switch (a->a_type) {
    case A_LONG:
        std::snprintf(num, sizeof num, "%ld", static_cast<long>(a->a_w.w_long));
        out.put(num);
        break;
    case A_DOLLAR:
        std::snprintf(num, sizeof num, "$%ld", static_cast<long>(a->a_w.w_long));
        out.put(num);
        break;
    case A_FLOAT: put_float(out, a->a_w.w_float, flags); break;
    case A_COMMA: out.put(','); break;
    case A_SEMI: out.put(';'); break;
    case A_SYM: put_symbol(out, a->a_w.w_sym, false, flags); break;
    case A_DOLLSYM: put_symbol(out, a->a_w.w_sym, true, flags); break;
    case A_OBJ: put_object(out, a->a_w.w_obj); break;
    default: out.put("<unknown>"); break;
    }
}

// Parses zero-terminated text into at most `cap` atoms of av (or only
// counts them when av is null); returns the number read.
t_atom_long parse_into(const char *text, t_atom *av, t_atom_long cap, char *token) {
    // The length is measured once and the lexer moves pos through the text. The result equals cap
    // when the text holds at least that many atoms; whatever follows is left unread.
    size_t len = std::strlen(text), pos = 0;
    t_atom_long n = 0;
    // The lexer needs somewhere to write each atom, so a counting pass overwrites this one again
    // and again. Counting still interns the symbols it meets.
    t_atom scratch;
    while (n < cap && zam_atom_lex_next(token, text, &pos, len, av ? av + n : &scratch)) n++;
    return n;
}

// Copies at most `room` atoms of a work array filled by a source, freeing
// the source's own array when it allocated one instead.
t_atom_long take_work(t_atom *dst, t_atom_long room, t_atom *work, t_atom *got, t_atom_long n) {
    // The source either filled `work` or replaced the pointer with an array of its own. Comparing
    // got with work tells the two apart, so the shared work array is never freed here and can
    // serve the next format code.
    if (!got) return 0;
    if (n < 0) n = 0;
    if (n > room) n = room;
    if (n) std::memcpy(dst, got, sizeof(t_atom) * static_cast<size_t>(n));
    if (got != work) sysmem_freeptr(got);
    return n;
}

} // namespace

extern "C" {

// ---- Text of atom lists ----

t_zam_err atom_gettext(t_atom_long ac, const t_atom *av, t_atom_long *textsize, char **text, t_atom_long flags) {
    if (!textsize || !text) return ZAM_ERR_GENERIC;
    // Both outputs are read before they are written, so the caller must set them first: a buffer
    // with its size in bytes, or a null pointer or zero size to ask for a new block.
    const bool caller_text = *text && *textsize > 0;
    if (ac == 0) {
        if (!caller_text) {
            *text = static_cast<char *>(sysmem_newptr(1));
            *textsize = 0;
        }
        if (*text) (*text)[0] = 0;
        return ZAM_ERR_NONE;
    }
    if (ac < 0 || !av) return ZAM_ERR_GENERIC;
    // 64 bytes per atom is only a first guess, 256 bytes for three atoms; longer texts make the
    // buffer grow.
    TextBuf out(64 * static_cast<size_t>(ac) + 64);
    if (!out.ok()) return ZAM_ERR_GENERIC;
    const char *sep = (flags & 0x08) ? ", " : " ";
    for (t_atom_long i = 0; i < ac; i++) {
        put_atom(out, av + i, flags);
        // No separator goes before a comma atom, so the atoms a , b give "a, b". A semicolon does
        // get one before it.
        if (i + 1 < ac && av[i + 1].a_type != A_COMMA) out.put(sep);
    }
    // One test covers every append in the loop, since a failed buffer never recovers.
    if (!out.ok()) return ZAM_ERR_GENERIC;
    size_t len = out.size();
    // For a new block *textsize counts the terminating zero: "foo" reports 4. The empty list above
    // reports 0 instead.
    if (!caller_text) {
        char *t = static_cast<char *>(sysmem_newptr(len + 1));
        if (!t) {
            // Reported as a failure: the caller has no text to use.
            *text = nullptr;
            *textsize = 0;
            return ZAM_ERR_GENERIC;
        }
        std::memcpy(t, out.c_str(), len + 1);
        *text = t;
        *textsize = static_cast<t_atom_long>(len + 1);
    } else {
        // The caller's size includes the terminating zero, so a text that is too long is cut
        // without an error. A size of 8 turns "hello world" into "hello w". *textsize is left as
        // the caller set it.
        size_t n = static_cast<size_t>(*textsize) - 1;
        if (n > len) n = len;
        std::memcpy(*text, out.c_str(), n);
        (*text)[n] = 0;
    }
    return ZAM_ERR_NONE;
}

// ---- Parsing ----

t_zam_err atom_setparse(t_atom_long *ac, t_atom **av, const char *text) {
    // With a null output pointer there is nowhere to report to, so the call does nothing and
    // returns no error.
    if (!ac || !av) return ZAM_ERR_NONE;
    if (!text || !*text) {
        *ac = 0;
        return ZAM_ERR_NONE;
    }
    char *token = static_cast<char *>(sysmem_newptr(kZamAtomTokenSize));
    if (!token) {
        *ac = 0;
        return ZAM_ERR_OUT_OF_MEM;
    }
    t_zam_err err = ZAM_ERR_NONE;
    // A caller's array is filled up to its capacity, and atoms beyond that are dropped without an
    // error. *av keeps pointing at the caller's array.
    if (zam_atom_caller_array(ac, av)) {
        *ac = parse_into(text, *av, *ac > 0 ? *ac : 0, token);
    } else {
        // Without a caller array the text is parsed twice: once to count, then again into an array
        // of exactly that size. Text that yields no atoms, such as white space alone, gives a
        // count of 0 and leaves *av as it was.
        t_atom_long n = parse_into(text, nullptr, kMaxParsedAtoms, token);
        if (n == 0) {
            *ac = 0;
        } else if (t_atom *p = zam_atom_newarray(n)) {
            *av = p;
            *ac = parse_into(text, p, n, token);
        } else {
            *ac = 0;
            err = ZAM_ERR_OUT_OF_MEM;
        }
    }
    sysmem_freeptr(token);
    return err;
}

void text_toatoms(const char *text, short *ac, t_atom *av, short maxcount) {
    if (!ac) return;
    // maxcount is a short and bounds the parse, so the count always fits the cast to short below.
    if (!text || !av || maxcount <= 0) {
        *ac = 0;
        return;
    }
    char *token = static_cast<char *>(sysmem_newptr(kZamAtomTokenSize));
    if (!token) {
        *ac = 0;
        return;
    }
    *ac = static_cast<short>(parse_into(text, av, maxcount, token));
    sysmem_freeptr(token);
}

void textToAtoms(const char *text, short *ac, t_atom *av, short maxcount) { text_toatoms(text, ac, av, maxcount); }

// ---- Builders from buffers, values and attributes ----

t_zam_err atom_setbinbuf(t_atom_long *ac, t_atom **av, void *b) {
    if (!ac || !av) return ZAM_ERR_NONE;
    // A null buffer counts as empty: *ac becomes 0 and *av is not touched.
    t_atom_long n = zam_atom_binbuf_countatoms(b);
    if (n <= 0) {
        *ac = 0;
        return ZAM_ERR_NONE;
    }
    t_atom *dst;
    t_atom_long cap;
    if (zam_atom_caller_array(ac, av)) {
        dst = *av;
        cap = *ac > 0 ? *ac : 0;
    } else {
        dst = zam_atom_newarray(n);
        if (!dst) {
            *ac = 0;
            return ZAM_ERR_GENERIC;
        }
        *av = dst;
        cap = n;
    }
    // The reader advances both positions itself, so they must start at zero and be left alone
    // between calls. If it stops early, *ac reports the atoms really read, which may be fewer than
    // n.
    t_atom_long ti = 0, vo = 0, got = 0;
    while (got < cap && got < n && zam_atom_binbuf_getatom(b, &ti, &vo, dst + got)) got++;
    *ac = got;
    return ZAM_ERR_NONE;
}

t_zam_err atom_setattrval(t_atom_long *ac, t_atom **av, t_symbol *attrname, void *obj) {
    if (!ac || !av) return ZAM_ERR_NONE;
    return zam_atom_attr_getvalueof(obj, attrname, ac, av);
}

t_zam_err atom_setobjval(t_atom_long *ac, t_atom **av, void *obj) {
    if (!ac || !av) return ZAM_ERR_NONE;
    return zam_atom_getvalueof(obj, ac, av);
}

// ---- Format strings ----

t_zam_err atom_setformat(t_atom_long *ac, t_atom **av, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const t_zam_err err = zam_atom_vsetformat(ac, av, fmt, ap);
    va_end(ap);
    return err;
}

// Walks the format one character at a time, appending atoms to dst until the format ends or the
// array is full. A caller's array is written directly. Otherwise the atoms gather in a temporary
// array of 2048 and are copied at the end into a new one of the exact size.
t_zam_err zam_atom_vsetformat(t_atom_long *ac, t_atom **av, const char *fmt, va_list ap) {
    if (!ac || !av) return ZAM_ERR_NONE;
    const bool caller = zam_atom_caller_array(ac, av);
    t_atom_long cap = caller ? (*ac > 0 ? *ac : 0) : kFormatAtoms;
    t_atom *dst = caller ? *av : zam_atom_newarray(kFormatAtoms);
    if (!dst) {
        *ac = 0;
        return ZAM_ERR_OUT_OF_MEM;
    }
    t_atom *work = nullptr; // for v, b, p and @, made on first use
    t_atom_long made = 0;
    // A null format acts as an empty one. When the array is full the loop ends and the remaining
    // codes and their arguments are not read.
    for (const char *f = fmt ? fmt : ""; *f && made < cap; f++) {
        t_atom *a = dst + made;
        t_atom_long room = cap - made;
        switch (*f) {
        // A char or short passed through "..." arrives as an int, and a float arrives as a double,
        // so these are the types to fetch. An "l" argument must really have the type t_atom_long.
        case 'c': atom_setlong(a, va_arg(ap, int)); made++; break;
        case 'l': atom_setlong(a, va_arg(ap, t_atom_long)); made++; break;
        case 'f':
        case 'd': atom_setfloat(a, va_arg(ap, double)); made++; break;
        case 's': atom_setsym(a, va_arg(ap, t_symbol *)); made++; break;
        case 'o': atom_setobj(a, va_arg(ap, void *)); made++; break;
        case 'a': {
            const t_atom *src = va_arg(ap, const t_atom *);
            if (src) *a = *src;
            else atom_setlong(a, 0);
            made++;
            break;
        }
        case 'z': {
            const char *s = va_arg(ap, const char *);
            atom_setsym(a, gensym(s ? s : "<NULL>"));
            made++;
            break;
        }
        case 'C': case 'L': case 'F': case 'D': case 'S': case 'O': case 'A': case 'Z': {
            // The count and the pointer are both fetched before any test, so a skipped code still
            // leaves the next one reading its own arguments.
            t_atom_long n = va_arg(ap, t_atom_long);
            const void *vals = va_arg(ap, const void *);
            if (n < 0) n = 0;
            // A longer list is cut to the space left: 5 values with room for 3 store 3.
            if (n > room) n = room;
            if (!n) break;
            // "Z" is handled apart because a null array still yields n symbols named "<NULL>",
            // while the other array codes add nothing for a null array.
            if (*f == 'Z') {
                const char *const *texts = static_cast<const char *const *>(vals);
                for (t_atom_long i = 0; i < n; i++) {
                    const char *s = texts ? texts[i] : nullptr;
                    atom_setsym(a + i, gensym(s ? s : "<NULL>"));
                }
                made += n;
                break;
            }
            if (!vals) break;
            switch (*f) {
            case 'C': atom_setchar_array(n, a, n, static_cast<const unsigned char *>(vals)); break;
            case 'L': atom_setlong_array(n, a, n, static_cast<const t_atom_long *>(vals)); break;
            case 'F': atom_setfloat_array(n, a, n, static_cast<const float *>(vals)); break;
            case 'D': atom_setdouble_array(n, a, n, static_cast<const double *>(vals)); break;
            case 'S': atom_setsym_array(n, a, n, static_cast<t_symbol *const *>(vals)); break;
            case 'O': atom_setobj_array(n, a, n, static_cast<void *const *>(vals)); break;
            default: atom_setatom_array(n, a, n, static_cast<const t_atom *>(vals)); break;
            }
            made += n;
            break;
        }
        case 'v': case 'b': case 'p': case '@': {
            // "@" takes two arguments, the attribute name and then the object; the others take
            // one. They are fetched before the work array is made, so the argument order holds in
            // every case.
            t_symbol *attr = *f == '@' ? va_arg(ap, t_symbol *) : nullptr;
            void *src = va_arg(ap, void *);
            if (!work) work = zam_atom_newarray(kFormatAtoms);
            if (!work) break;
            // Both are set afresh for each code because the callee overwrites them. A positive
            // count with a non-null pointer presents `work` as a caller's array, so parsed text
            // and buffer atoms land in it directly, 2048 at most.
            t_atom_long n = kFormatAtoms;
            t_atom *got = work;
            switch (*f) {
            case 'v': atom_setobjval(&n, &got, src); break;
            case 'b': atom_setbinbuf(&n, &got, src); break;
            case 'p': atom_setparse(&n, &got, static_cast<const char *>(src)); break;
            default: atom_setattrval(&n, &got, attr, src); break;
            }
            made += take_work(a, room, work, got, n);
            break;
        }
        // Other characters are skipped and take no argument, so "l l" means the same as "ll".
        default: break;
        }
    }
    if (work) sysmem_freeptr(work);
    *ac = made;
    if (caller) return ZAM_ERR_NONE;
    t_zam_err err = ZAM_ERR_NONE;
    // When no atoms were made, no array is allocated and *av keeps its old value; *ac is 0.
    if (made) {
        t_atom *p = zam_atom_newarray(made);
        if (p) {
            std::memcpy(p, dst, sizeof(t_atom) * static_cast<size_t>(made));
            *av = p;
        } else {
            *ac = 0;
            err = ZAM_ERR_OUT_OF_MEM;
        }
    }
    sysmem_freeptr(dst);
    return err;
}

t_zam_err atom_getformat(t_atom_long ac, const t_atom *av, const char *fmt, ...) {
    // An empty list or null format is not an error, and no destination is written.
    if (!av || ac <= 0 || !fmt) return ZAM_ERR_NONE;
    t_atom_long i = 0;
    va_list ap;
    va_start(ap, fmt);
    // Stops when the atoms run out, leaving later destinations untouched. With "lll" and two atoms
    // the third variable keeps its value, so callers can set defaults beforehand. A null
    // destination skips its atom.
    for (const char *f = fmt; *f && i < ac; f++) {
        const t_atom *a = av + i;
        switch (*f) {
        case 'c': {
            char *d = va_arg(ap, char *);
            // Keeps only the low 8 bits: 300 is stored as 44.
            if (d) *d = static_cast<char>(static_cast<t_atom_ulong>(atom_getlong(a)) & 0xFFu);
            i++;
            break;
        }
        case 'l': {
            t_atom_long *d = va_arg(ap, t_atom_long *);
            if (d) *d = atom_getlong(a);
            i++;
            break;
        }
        case 'f': {
            // Pointers are not promoted in "...", so "f" needs a float * and "d" a double *,
            // whereas atom_setformat reads a double for both.
            float *d = va_arg(ap, float *);
            if (d) *d = atom_getfloat(a);
            i++;
            break;
        }
        case 'd': {
            double *d = va_arg(ap, double *);
            if (d) *d = atom_getfloat(a);
            i++;
            break;
        }
        case 's': {
            t_symbol **d = va_arg(ap, t_symbol **);
            if (d) *d = atom_getsym(a);
            i++;
            break;
        }
        case 'o': {
            void **d = va_arg(ap, void **);
            if (d) *d = atom_getobj(a);
            i++;
            break;
        }
        case 'z': {
            const char **d = va_arg(ap, const char **);
            // The caller gets a pointer to the symbol's own name, not a copy, and must not free
            // it.
            if (d) *d = atom_getsym(a)->s_name;
            i++;
            break;
        }
        case 'a': {
            t_atom *d = va_arg(ap, t_atom *);
            if (d) *d = *a;
            i++;
            break;
        }
        case 'C': case 'L': case 'F': case 'D': case 'S': case 'O': case 'A': case 'Z': {
            t_atom_long n = va_arg(ap, t_atom_long);
            void *vals = va_arg(ap, void *);
            if (n < 0) n = 0;
            // Cut to the atoms left: a count of 5 with 2 atoms remaining fills 2 values and leaves
            // the rest of the array alone.
            if (n > ac - i) n = ac - i;
            if (vals && n) {
                switch (*f) {
                case 'C': atom_getchar_array(n, a, n, static_cast<unsigned char *>(vals)); break;
                case 'L': atom_getlong_array(n, a, n, static_cast<t_atom_long *>(vals)); break;
                case 'F': atom_getfloat_array(n, a, n, static_cast<float *>(vals)); break;
                case 'D': atom_getdouble_array(n, a, n, static_cast<double *>(vals)); break;
                case 'S': atom_getsym_array(n, a, n, static_cast<t_symbol **>(vals)); break;
                case 'O': atom_getobj_array(n, a, n, static_cast<void **>(vals)); break;
                case 'A': atom_getatom_array(n, a, n, static_cast<t_atom *>(vals)); break;
                default: {
                    const char **texts = static_cast<const char **>(vals);
                    for (t_atom_long k = 0; k < n; k++) texts[k] = atom_getsym(a + k)->s_name;
                    break;
                }
                }
            }
            // The atoms are passed over even when the destination array is null, so a caller can
            // skip a stretch of the list.
            i += n;
            break;
        }
        default: break;
        }
    }
    va_end(ap);
    return ZAM_ERR_NONE;
}

} // extern "C"

// ---- Argument replacement ----

namespace {

// The text that stands for argument d: the argument's own text, "#<d>"
// when the name is kept, else "0".
void put_argument_text(TextBuf &out, t_atom_long d, t_atom_long argc, const t_atom *argv, char keepname) {
    // d indexes argv directly, counting from 0, so the digit 1 picks argv[1]. An index outside the
    // list takes one of the fallbacks below.
    if (d >= 0 && d < argc && argv) {
        out.put(atom_string(argv + d));
    } else if (keepname) {
        char num[24];
        std::snprintf(num, sizeof num, "#%ld", static_cast<long>(d));
        out.put(num);
    } else {
        out.put('0');
    }
}

// The atom becomes argument d whole, "#<d>" when the name is kept, or 0.
void replace_whole(t_atom *a, t_atom_long d, t_atom_long argc, const t_atom *argv, char keepname) {
    // Copying the whole atom keeps the argument's type, so a number stays a number.
    // put_argument_text, by contrast, yields only text to be joined to more text.
    if (d >= 0 && d < argc && argv) {
        *a = argv[d];
    } else if (keepname) {
        char num[24];
        std::snprintf(num, sizeof num, "#%ld", static_cast<long>(d));
        atom_setsym(a, gensym(num));
    } else {
        atom_setlong(a, 0);
    }
}

// The replacement text limited to the longest text a symbol holds.
const char *limited(TextBuf &t) {
    // The returned pointer belongs to t, so it must be used before t changes or goes out of scope.
    t.truncate(kMaxReplaceText);
    return t.c_str();
}

} // namespace

extern "C" {

// Replaces one reference at the start of the atom and returns 1 when it did, else 0. With ch '#',
// the symbol #2-out becomes foo-out when the text of argv[2] is foo. Only one digit is read: #12
// is argument 1 followed by the character 2.
t_atom_long atom_replacearg(t_atom *a, t_atom_long argc, const t_atom *argv, char ch, char keepname, char keepstring) {
    if (!a) return 0;
    if (argc < 0) argc = 0;
    const char *text = nullptr;
    t_object *string_obj = nullptr;
    if (a->a_type == A_SYM && a->a_w.w_sym) {
        text = a->a_w.w_sym->s_name;
    } else if (atomisstring(a)) {
        // Remembered so that the result can be a string object too, and so that the old one can be
        // freed at the end.
        string_obj = a->a_w.w_obj;
        text = zam_atom_string_text(string_obj);
    }
    bool replaced = false;
    if (text && text[0] == ch && text[1] >= '0' && text[1] <= '9') {
        t_atom_long d = text[1] - '0';
        // A bare reference takes the argument whole, type included. With trailing characters the
        // result is joined text instead.
        if (text[2] == 0) {
            replace_whole(a, d, argc, argv, keepname);
        } else {
            TextBuf t(64);
            put_argument_text(t, d, argc, argv, keepname);
            t.put(text + 2);
            const char *whole = limited(t);
            // The original string object is not edited; a new one takes its place in the atom. If
            // none can be made, the text is stored as a symbol.
            t_object *fresh = string_obj ? zam_atom_string_new(whole) : nullptr;
            if (fresh) atom_setobj(a, fresh);
            else atom_setsym(a, gensym(whole));
        }
        replaced = true;
    } else if (!text && ch == '$') {
        if (a->a_type == A_DOLLAR) {
            replace_whole(a, a->a_w.w_long, argc, argv, keepname);
            replaced = true;
        } else if (a->a_type == A_DOLLSYM && a->a_w.w_sym && a->a_w.w_sym->s_name[0] >= '0' &&
                   a->a_w.w_sym->s_name[0] <= '9') {
            const char *name = a->a_w.w_sym->s_name;
            TextBuf t(64);
            // The name has no "$", so its first character is the digit: "1abc" gives the text of
            // argv[1] followed by "abc". The result is a symbol even when that text looks like a
            // number.
            put_argument_text(t, name[0] - '0', argc, argv, keepname);
            t.put(name + 1);
            atom_setsym(a, gensym(limited(t)));
            replaced = true;
        }
    }
    // This has to come last, because `text` was obtained from the string object and is read while
    // the replacement is built. With keepstring set, the old object stays alive and remains the
    // caller's to free.
    if (string_obj && replaced && !keepstring) object_free(string_obj);
    return replaced;
}

t_zam_err object_replaceargs(void *obj, t_atom_long ac, t_atom *av, char ch, char keepname) {
    static t_symbol *const s_arguments = gensym("arguments");
    // The arguments come from the patcher the object was made in. Without one the call fails and
    // the atoms stay unchanged.
    t_object *patcher = zam_atom_patcher_of(static_cast<t_object *>(obj));
    if (!patcher) return ZAM_ERR_GENERIC;
    // A zero count and null pointer mark the pair as not being a caller's array, so the
    // attribute's values have to come back in an array of their own.
    t_atom_long argc = 0;
    t_atom *argv = nullptr;
    // A patcher whose arguments cannot be read is treated as having none: each reference then
    // becomes "#<d>" or 0, depending on keepname.
    if (zam_atom_attr_getvalueof(patcher, s_arguments, &argc, &argv) != ZAM_ERR_NONE) argc = 0;
    if (av)
        for (t_atom_long i = 0; i < ac; i++) atom_replacearg(av + i, argc, argv, ch, keepname, 0);
    // Freed only after the loop, since every replacement reads from it.
    if (argv) sysmem_freeptr(argv);
    return ZAM_ERR_NONE;
}

} // extern "C"
