// Text encodings: converters between named encodings over iconv, the two
// shared Mac Roman converters, UTF-8 checking, encoding guesses, UTF-8 to
// UTF-16 and back, and counting and stepping over UTF-8 characters.
#include "core/data/charset_internal.h"

#include "core/objects/classreg_internal.h"

#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <iconv.h>

#include <climits>
#include <cstring>
#include <mutex>

// Besides the lead-byte ranges, the second byte is held to the range that
// keeps out overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED)
// and code points above U+10FFFF (after 0xF4).
size_t zam_charset::utf8_sequence(const unsigned char *p, size_t avail) {
    // avail must be at least 1 before p[0] is read. A null pointer and an empty range both give 0,
    // the same answer as a broken sequence.
    if (!p || !avail) return 0;
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t more;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which fit in
    // one byte. Bytes 0x80 to 0xBF and those above 0xF4 fall through to the 0 below.
    if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return 0;
    // Worked limits: E0 A0 80 is U+0800, the first character that needs three bytes, and ED 9F BF
    // is U+D7FF, the last one before the surrogates.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    // The sequence needs more + 1 bytes. For terminated text valid_utf8 passes a huge avail, so
    // this test never stops it and the range check in the loop does.
    if (avail <= more) return 0;
    for (size_t k = 1; k <= more; k++) {
        // A terminator is never in range, so a scan of a terminated text
        // stops at it.
        if (p[k] < lo || p[k] > hi) return 0;
        // Only the second byte has a narrowed range; later bytes may be anything from 0x80 to
        // 0xBF.
        lo = 0x80;
        hi = 0xBF;
    }
    return more + 1;
}

// Nothing terminates out, so the caller must use the returned length.
size_t zam_charset::macroman_char(unsigned char b, char out[4]) {
    if (b < 0x80) {
        out[0] = static_cast<char>(b);
        return 1;
    }
    // The upper half through the shared converter, once: the same
    // characters as old text read as Mac Roman.
    struct Table {
        char utf8[128][4];
        unsigned char len[128];
        // The constructor calls the shared converter 128 times, and each call takes and releases
        // its lock, so macroman_char must not be entered with that lock held.
        Table() {
            for (int i = 0; i < 128; i++) {
                const char byte = static_cast<char>(0x80 + i);
                t_atom_long n = 0;
                // The length has to be given as 1: with 0 shared_convert would run strlen on this
                // single byte, which has no terminator.
                char *u = charset_macromantoutf8(&byte, 1, &n);
                // The bounds keep the copy inside the four-byte slot. A byte that gives no usable
                // result takes the replacement character instead, so len[i] is never 0.
                if (u && n >= 1 && n <= 3) {
                    memcpy(utf8[i], u, static_cast<size_t>(n));
                    len[i] = static_cast<unsigned char>(n);
                } else {
                    memcpy(utf8[i], "\xEF\xBF\xBD", 3); // U+FFFD
                    len[i] = 3;
                }
                if (u) sysmem_freeptr(u);
            }
        }
    };
    // Initialisation of a local static is thread-safe: concurrent first callers wait until the
    // table is complete, and later calls only read it.
    static const Table table;
    const int i = b - 0x80;
    memcpy(out, table.utf8[i], table.len[i]);
    return table.len[i];
}

namespace {

// ---------------------------------------------------------------------------
// Encoding names.
// ---------------------------------------------------------------------------

struct EncodingName {
    const char *name;  // the symbol's name
    const char *iconv; // the name iconv knows the encoding by
};

// "utf-16" is big-endian, without a byte-order mark.  The C library names
// Mac Roman "MACINTOSH".
constexpr EncodingName kEncodings[] = {
    {"utf-8", "UTF-8"},           {"utf-16", "UTF-16BE"},     {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},     {"iso-8859-1", "ISO-8859-1"}, {"us-ascii", "US-ASCII"},
    {"macroman", "MACINTOSH"},    {"ms-ansi", "MS-ANSI"},     {"shift_jis", "SHIFT_JIS"},
};
constexpr int kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

// encoding[i] belongs to kEncodings[i], and charset_iconvname relies on the two sharing an index.
// The named fields repeat the entries that the guessing and the Mac Roman code ask for directly.
struct Symbols {
    t_symbol *encoding[kEncodingCount];
    t_symbol *utf8;
    t_symbol *utf16le;
    t_symbol *utf16be;
    t_symbol *macroman;
};

// Interned once, on first use.
const Symbols &symbols() {
    static const Symbols s = [] {
        Symbols r{};
        for (int i = 0; i < kEncodingCount; i++) r.encoding[i] = gensym(kEncodings[i].name);
        r.utf8 = gensym("utf-8");
        r.utf16le = gensym("utf-16le");
        r.utf16be = gensym("utf-16be");
        r.macroman = gensym("macroman");
        return r;
    }();
    return s;
}

// The UTF-16 destinations, whose terminator is a whole zero code unit.
bool is_utf16(const char *iconv_name) { return iconv_name && std::strncmp(iconv_name, "UTF-16", 6) == 0; }

// ---------------------------------------------------------------------------
// The converter class.
// ---------------------------------------------------------------------------

void converter_free(t_charset_converter *x) {
    if (x && x->c_cd) {
        iconv_close(static_cast<iconv_t>(x->c_cd));
        // Clearing the field makes a second call do nothing, and makes charset_converter_convert
        // refuse the object.
        x->c_cd = nullptr;
    }
}

// The one place the class record is built: a "nobox" class whose
// constructor is charset_converter_new, whose free function closes the
// descriptor and whose "convert" message is charset_converter_convert.
t_class *make_class() {
    t_symbol *name = gensym("charset_converter");
    // The record is allocated cleared, so fields not set below stay zero, c_messlist among them
    // until class_addmethod has run.
    auto *c = static_cast<t_class *>(sysmem_newptrclear(sizeof(t_class)));
    auto *newmess = static_cast<t_messlist *>(sysmem_newptrclear(sizeof(t_messlist)));
    if (!c || !newmess) {
        sysmem_freeptr(c);
        sysmem_freeptr(newmess);
        return nullptr;
    }
    newmess->m_sym = name;
    newmess->m_fun = as_method(charset_converter_new);
    newmess->m_type[0] = A_CANT;
    c->c_sym = name;
    c->c_freefun = as_method(converter_free);
    c->c_size = static_cast<short>(sizeof(t_charset_converter));
    c->c_filename = name;
    c->c_newmess = newmess;
    // On failure the class has not been registered yet, so its parts can be freed here.
    if (class_addmethod(c, as_method(charset_converter_convert), "convert", A_CANT, 0) != ZAM_ERR_NONE) {
        sysmem_freeptr(c->c_messlist);
        sysmem_freeptr(c);
        sysmem_freeptr(newmess);
        return nullptr;
    }
    const t_ptr_uint kind = ZAM_CLASS_KIND_OBEX;
    static_assert(sizeof kind == sizeof c->c_messlist[0].m_type, "the kind fills the type bytes");
    // This has to follow class_addmethod, since c_messlist is null before it. The copy overwrites
    // the whole m_type array of entry 0, which is why the assertion above ties the two sizes
    // together.
    std::memcpy(c->c_messlist[0].m_type, &kind, sizeof kind);
    // Registration comes last, so a lookup can't find a class that is only partly filled in.
    class_doregister(gensym("nobox"), c);
    return c;
}

// ---------------------------------------------------------------------------
// The two shared converters (Mac Roman to UTF-8 and back), made on first
// use and kept for the whole run.  A converter holds conversion state, so
// each use holds the lock.
// ---------------------------------------------------------------------------

struct Shared {
    std::mutex lock;
    t_charset_converter *to_utf8 = nullptr;
    t_charset_converter *from_utf8 = nullptr;
};

Shared &shared() {
    static Shared *s = new Shared; // lives for the whole run
    return *s;
}

// With len of 0 or less, text must be terminated, and the result is terminated too. With a
// positive len exactly that many bytes are converted, and the result has no terminator unless the
// input included one. The caller owns the returned block and frees it with sysmem_freeptr; null
// means failure, with *outlen left at 0.
char *shared_convert(bool to_utf8, const char *text, t_atom_long len, t_atom_long *outlen) {
    if (outlen) *outlen = 0;
    if (!text) return nullptr;
    if (len <= 0) {
        // The terminator is converted too.
        size_t n = std::strlen(text) + 1;
        if (n > static_cast<size_t>(INT32_MAX)) return nullptr;
        // The count includes the terminator: "abc" gives len 4, and *outlen then reports 4 as
        // well.
        len = static_cast<t_atom_long>(n);
    }
    Shared &s = shared();
    // The lock covers both making the converter and running it. The result is a block of its own,
    // so the caller can use it after the lock is released.
    std::lock_guard<std::mutex> g(s.lock);
    // A reference to the shared slot, so the assignment below stores the new converter for later
    // calls. If creation fails the slot stays null and the next call tries again.
    t_charset_converter *&conv = to_utf8 ? s.to_utf8 : s.from_utf8;
    if (!conv) {
        const Symbols &sy = symbols();
        conv = to_utf8 ? charset_converter_new(sy.macroman, sy.utf8) : charset_converter_new(sy.utf8, sy.macroman);
        if (!conv) return nullptr;
    }
    char *out = nullptr;
    t_atom_long n = 0;
    if (charset_converter_convert(conv, text, len, &out, &n) != ZAM_ERR_NONE) return nullptr;
    if (outlen) *outlen = n;
    return out;
}

// ASCII bytes mean the same in Mac Roman and UTF-8, so such a name needs no conversion. The bytes
// are read as unsigned because plain char may be signed, and then no byte would compare as 128 or
// more.
bool all_ascii(const char *s) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
        if (*p >= 0x80) return false;
    return true;
}

// ---------------------------------------------------------------------------
// UTF-8.
// ---------------------------------------------------------------------------

// The number of bytes that follow a lead byte when counting: 194..223 one,
// 224..239 two, 240..244 three, any other byte none.
inline int trailing(unsigned char c) {
    // Only the lead byte is looked at. Callers either have checked the text already, as for
    // decode, or guard against the terminator themselves, as the counting functions do.
    if (c >= 0xC2 && c <= 0xDF) return 1;
    if (c >= 0xE0 && c <= 0xEF) return 2;
    if (c >= 0xF0 && c <= 0xF4) return 3;
    return 0;
}

// Checks the text and says whether a byte of 128 or above was met.
bool valid_utf8(const unsigned char *p, t_atom_long len, bool *ascii) {
    const bool bounded = len > 0;
    // Without a length the limit is SIZE_MAX, so n - i below stays large and only the terminator
    // ends the scan.
    const size_t n = bounded ? static_cast<size_t>(len) : SIZE_MAX;
    *ascii = true;
    for (size_t i = 0;;) {
        if (bounded && i >= n) return true;
        const unsigned char c = p[i];
        // With a length, a zero byte is accepted only in the last place: "ab" with its terminator
        // and len 3 passes, but a zero between two letters fails. That failure lets
        // charset_whichencoding go on to look for UTF-16 in text full of zero bytes.
        if (c == 0) return !bounded || i + 1 == n;
        if (c < 0x80) {
            i++;
            continue;
        }
        *ascii = false;
        const size_t k = zam_charset::utf8_sequence(p + i, n - i);
        // The scan stops at the first fault, so *ascii then speaks only for the bytes up to that
        // point.
        if (!k) return false;
        i += k;
    }
}

// Decodes one character of text already checked as UTF-8.
inline uint32_t decode(const unsigned char *&p) {
    // Moves p past the whole character without looking for the terminator, which is why the text
    // must have been checked first.
    const unsigned char c = *p++;
    const int more = trailing(c);
    if (!more) return c;
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // trailing bytes. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    uint32_t cp = c & (0x3F >> more);
    for (int k = 0; k < more; k++) cp = (cp << 6) | (*p++ & 0x3F);
    return cp;
}

// count is in code units and must include room for the terminator, which the caller writes.
unsigned short *new_units(size_t count) {
    return static_cast<unsigned short *>(sysmem_newptr(static_cast<t_ptr_size>(count * sizeof(unsigned short))));
}

} // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Names and the class.
// ---------------------------------------------------------------------------

const char *charset_iconvname(t_symbol *sym) {
    // Symbols are compared by pointer, so sym must come from gensym. The returned name is static
    // text, which is why a converter can keep it in c_from or c_to and never free it.
    if (!sym) return nullptr;
    const Symbols &s = symbols();
    for (int i = 0; i < kEncodingCount; i++)
        if (s.encoding[i] == sym) return kEncodings[i].iconv;
    return nullptr;
}

t_symbol *charset_encoding_checkvalid(t_symbol *sym) { return charset_iconvname(sym) ? sym : nullptr; }

t_class *charset_converter_class(void) {
    // Built once even when several threads ask at the same time. A null result is kept as well, so
    // a failed build is not repeated.
    static t_class *const c = make_class();
    return c;
}

void charset_init(void) {
    // Interns the names and builds the class early; the two shared Mac Roman converters are still
    // opened on first use.
    symbols();
    charset_converter_class();
}

// ---------------------------------------------------------------------------
// Converters.
// ---------------------------------------------------------------------------

t_charset_converter *charset_converter_new(t_symbol *from, t_symbol *to) {
    const char *f = charset_iconvname(from);
    const char *t = charset_iconvname(to);
    if (!f || !t) {
        error("charset: could not create new converter (bad or no character set supplied)");
        return nullptr;
    }
    t_class *c = charset_converter_class();
    auto *x = c ? static_cast<t_charset_converter *>(object_alloc(c)) : nullptr;
    if (!x) {
        error("charset: could not create new converter (error initializing converter)");
        return nullptr;
    }
    // iconv_open takes the destination first and the source second, the reverse of this function's
    // own parameters.
    iconv_t cd = iconv_open(t, f);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error("charset: could not create new converter (error initializing converter)");
        // The failure value of iconv_open is -1, not null. It is not stored in c_cd, because
        // converter_free would take it for an open descriptor and close it.
        object_free(x);
        return nullptr;
    }
    x->c_cd = cd;
    x->c_from = f;
    x->c_to = t;
    return x;
}

t_zam_err charset_converter_convert(t_charset_converter *x, const char *text, t_atom_long len, char **out,
                                    t_atom_long *outlen) {
    // Bad arguments return before *out and *outlen are written, so callers set both beforehand. A
    // len of 0 is refused here; only shared_convert gives it a meaning.
    if (!x || !text || len <= 0 || !out || !outlen) return ZAM_ERR_GENERIC;
    *out = nullptr;
    *outlen = 0;
    if (!x->c_from || !x->c_to || !x->c_cd) return ZAM_ERR_GENERIC;

    // Four bytes out for each byte in holds every pair of the table.
    const size_t cap = static_cast<size_t>(len) * 4;
    char *work = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(cap)));
    if (!work) {
        error("charset: memory error allocating temporary character buffer");
        return ZAM_ERR_OUT_OF_MEM;
    }

    iconv_t cd = static_cast<iconv_t>(x->c_cd);
    // Start from the initial state, whatever an earlier call left.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a non-const pointer to the input, but it only advances the pointer and does not
    // write to the text.
    char *in = const_cast<char *>(text);
    size_t inleft = static_cast<size_t>(len);
    char *o = work;
    size_t oleft = cap;
    const size_t r = iconv(cd, &in, &inleft, &o, &oleft);
    // iconv returns -1 on an error, and otherwise the number of characters it converted
    // irreversibly. Requiring 0 means that a lossy conversion fails as a whole instead of
    // returning substitutes.
    if (r != 0 || inleft != 0) {
        const int code = r != 0 ? static_cast<int>(r) : -1;
        error("charset: error %d converting character encodings", code);
        sysmem_freeptr(work);
        return ZAM_ERR_GENERIC;
    }

    // Worked example: five input bytes give cap 20; if 13 are left over, n is 7 and the result
    // moves to a block of 7 bytes. Asking for at least 1 byte keeps an empty result from looking
    // like a failed allocation.
    const size_t n = cap - oleft;
    char *block = n <= static_cast<size_t>(INT32_MAX) ? static_cast<char *>(sysmem_newptr(n ? n : 1)) : nullptr;
    if (!block) {
        sysmem_freeptr(work);
        error("charset: memory error allocating output character buffer");
        return ZAM_ERR_OUT_OF_MEM;
    }
    std::memcpy(block, work, n);
    sysmem_freeptr(work);
    *out = block;
    *outlen = static_cast<t_atom_long>(n);
    return ZAM_ERR_NONE;
}

t_zam_err charset_convert(t_symbol *from, const char *text, t_atom_long len, t_symbol *to, char **out,
                          t_atom_long *outlen) {
    // Both outputs are cleared before the arguments are checked, so a caller may test *out after
    // any failure.
    if (out) *out = nullptr;
    if (outlen) *outlen = 0;
    if (!from || !text || !to || !out) return ZAM_ERR_GENERIC;
    t_charset_converter *conv = charset_converter_new(from, to);
    if (!conv) return ZAM_ERR_GENERIC;
    // Must be worked out here, because conv is freed before the terminator is checked.
    const bool wide = is_utf16(conv->c_to);
    char *res = nullptr;
    t_atom_long n = 0;
    t_zam_err err = charset_converter_convert(conv, text, len, &res, &n);
    object_free(conv);
    if (err != ZAM_ERR_NONE) return err;

    // The text ends in a terminator of its encoding: one zero byte, or a
    // whole zero code unit for UTF-16.
    const t_atom_long unit = wide ? 2 : 1;
    // Requiring n >= unit also keeps the loop below from starting at a negative index.
    bool terminated = n >= unit && n % unit == 0;
    // Two bytes "AB" to "utf-16" give 00 41 00 42. The last unit is not zero, so two zero bytes
    // are added and n goes from 4 to 6. Had the input included its terminator, the result would
    // already end in 00 00 and stay as it is.
    for (t_atom_long i = n - unit; terminated && i < n; i++) terminated = res[i] == 0;
    if (!terminated) {
        // Whole code units always come out of the converter; an odd byte
        // is padded before the terminator all the same.
        const t_atom_long add = unit == 1 ? 1 : n % 2 + 2;
        // The new pointer is kept apart from res, so that res can still be freed when the resize
        // fails or the length would pass INT32_MAX.
        char *grown = n <= INT32_MAX - add
                          ? static_cast<char *>(sysmem_resizeptr(res, static_cast<t_ptr_size>(n + add)))
                          : nullptr;
        if (!grown) {
            sysmem_freeptr(res);
            error("charset: memory error allocating output character buffer");
            return ZAM_ERR_OUT_OF_MEM;
        }
        std::memset(grown + n, 0, static_cast<size_t>(add));
        res = grown;
        n += add;
    }
    *out = res;
    // The reported length is in bytes and includes the terminator, whether it came from the input
    // or was added here.
    if (outlen) *outlen = n;
    return ZAM_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Mac Roman.
// ---------------------------------------------------------------------------

char *charset_macromantoutf8(const char *text, t_atom_long len, t_atom_long *outlen) {
    return shared_convert(true, text, len, outlen);
}

char *charset_utf8tomacroman(const char *text, t_atom_long len, t_atom_long *outlen) {
    return shared_convert(false, text, len, outlen);
}

t_symbol *charset_macromantoutf8_sym(t_symbol *sym) {
    if (!sym || !sym->s_name || all_ascii(sym->s_name)) return sym;
    char *text = charset_macromantoutf8(sym->s_name, 0, nullptr);
    // When the conversion fails the caller gets the original symbol back, not null.
    if (!text) return sym;
    t_symbol *r = gensym(text);
    sysmem_freeptr(text);
    return r;
}

t_symbol *charset_utf8tomacroman_sym(t_symbol *sym) {
    if (!sym || !sym->s_name) return sym;
    bool ascii = true;
    // Text that is not valid UTF-8 is left alone, and so is pure ASCII, before the converter could
    // post an error or do needless work.
    if (!valid_utf8(reinterpret_cast<const unsigned char *>(sym->s_name), 0, &ascii) || ascii) return sym;
    char *text = charset_utf8tomacroman(sym->s_name, 0, nullptr);
    // This is also the way out for a character that Mac Roman lacks: the conversion fails and the
    // name stays in UTF-8.
    if (!text) return sym;
    t_symbol *r = gensym(text);
    sysmem_freeptr(text);
    return r;
}

// ---------------------------------------------------------------------------
// Checking and guessing.
// ---------------------------------------------------------------------------

t_atom_long charset_isvalidutf8(const char *text, t_atom_long len, t_atom_long *ascii) {
    // For null text *ascii is not written.
    if (!text) return 0;
    bool plain = true;
    const bool ok = valid_utf8(reinterpret_cast<const unsigned char *>(text), len, &plain);
    if (ascii) *ascii = plain ? 1 : 0;
    return ok ? 1 : 0;
}

t_symbol *charset_whichencoding(const char *text, t_atom_long len, t_atom_long *ascii) {
    const Symbols &s = symbols();
    // UTF-8 is tried first, so plain ASCII is reported as UTF-8. The byte-order marks tested below
    // can't be lost by this, since 0xFE and 0xFF never occur in valid UTF-8.
    if (charset_isvalidutf8(text, len, ascii)) return s.utf8;
    // Without a positive length there is no known end for the pair scan, and a single byte makes
    // no pair.
    if (!text || len <= 1) return s.macroman;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (p[0] == 0xFF && p[1] == 0xFE) return s.utf16le;
    if (p[0] == 0xFE && p[1] == 0xFF) return s.utf16be;
    // The scan leaves out about the last tenth of the text, and at least 10 bytes once len is
    // above 40. For len 50 the tenth is 5 and is raised to 10, so pairs start at 0 to 38; for len
    // 200 it is 20 and the last pair starts at 178.
    t_atom_long limit = len / 10;
    if (len > 40 && limit < 10) limit = 10;
    for (t_atom_long i = 0; i + 1 < len && len - i > limit; i += 2) {
        const unsigned char a = p[i], b = p[i + 1];
        // A character below U+0100 has a zero high byte: "A" is 00 41 in big-endian and 41 00 in
        // little-endian order. The first pair with exactly one zero decides; pairs with none are
        // passed over, and a pair of two zeros ends the search.
        if (a == 0 && b != 0) return s.utf16be;
        if (b == 0 && a != 0) return s.utf16le;
        if (a == 0 && b == 0) break;
    }
    return s.macroman;
}

// ---------------------------------------------------------------------------
// UTF-16.
// ---------------------------------------------------------------------------

unsigned short *charset_utf8tounicode(const char *text, t_atom_long *len) {
    // len is output only: the input length always comes from the terminator.
    if (len) *len = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (!p || !*p) {
        // Null or empty text still gives an allocated array holding just the terminator, so a null
        // return means failure and the caller has a block to free in every other case.
        unsigned short *empty = new_units(1);
        if (empty) empty[0] = 0;
        return empty;
    }
    bool ascii = true;
    if (!valid_utf8(p, 0, &ascii)) {
        // Not UTF-8: every byte of 128 or above becomes "*".
        error("Attempting to convert non UTF-8 characters");
        const size_t n = std::strlen(text);
        if (n >= static_cast<size_t>(INT32_MAX)) return nullptr;
        unsigned short *u = new_units(n + 1);
        if (!u) return nullptr;
        // The replacement is by byte, not by character: a two-byte character elsewhere in the
        // broken text becomes "**". The unit count therefore equals the byte count.
        for (size_t i = 0; i < n; i++) u[i] = p[i] < 0x80 ? p[i] : '*';
        u[n] = 0;
        if (len) *len = static_cast<t_atom_long>(n);
        return u;
    }
    // Characters above U+FFFF take a surrogate pair.
    size_t units = 0;
    // This pass only measures. It must count units exactly as the loop below writes them, or the
    // array would be too small.
    for (const unsigned char *q = p; *q;) units += decode(q) > 0xFFFF ? 2 : 1;
    if (units >= static_cast<size_t>(INT32_MAX)) return nullptr;
    unsigned short *u = new_units(units + 1);
    if (!u) return nullptr;
    size_t k = 0;
    for (const unsigned char *q = p; *q;) {
        uint32_t cp = decode(q);
        if (cp > 0xFFFF) {
            // Worked example: U+1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D and its
            // lower ten 0x200, which gives the pair D83D DE00.
            cp -= 0x10000;
            u[k++] = static_cast<unsigned short>(0xD800 | (cp >> 10));
            u[k++] = static_cast<unsigned short>(0xDC00 | (cp & 0x3FF));
        } else {
            u[k++] = static_cast<unsigned short>(cp);
        }
    }
    u[k] = 0;
    // Counts code units without the terminator, so a surrogate pair adds 2.
    if (len) *len = static_cast<t_atom_long>(k);
    return u;
}

unsigned short *UTF8ToUnicode(const char *text, t_atom_long *len) { return charset_utf8tounicode(text, len); }

char *charset_unicodetoutf8(const unsigned short *units, t_atom_long n, t_atom_long *len) {
    if (len) *len = 0;
    size_t count = 0;
    if (units) {
        // With a positive n a zero unit is converted like any other and does not end the text;
        // otherwise units must end in a zero unit. Null units give an empty string.
        if (n > 0)
            count = static_cast<size_t>(n);
        else
            while (units[count]) count++;
    }
    // Measure, then fill.  A surrogate without its partner becomes U+FFFD.
    size_t bytes = 0;
    // The sizes here must match what the second loop writes. A lone surrogate falls into the last
    // case with 3 bytes, which is also the length of U+FFFD in UTF-8.
    for (size_t i = 0; i < count; i++) {
        const unsigned short u = units[i];
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // A pair takes four bytes, and the extra step of i keeps its second half from being
            // counted again.
            bytes += 4;
            i++;
        } else
            bytes += 3;
    }
    char *out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(bytes + 1)));
    if (!out) return nullptr;
    auto *o = reinterpret_cast<unsigned char *>(out);
    for (size_t i = 0; i < count; i++) {
        uint32_t cp = units[i];
        // The test of i + 1 against count comes before the read of the next unit, so a high
        // surrogate in the last place is treated as lone.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Reverses the split made in charset_utf8tounicode: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            *o++ = static_cast<unsigned char>(cp);
        } else if (cp < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    *o = 0;
    // This is the number of UTF-16 units read, not the number of bytes written; the result is
    // terminated, so its byte length can be found with strlen.
    if (len) *len = static_cast<t_atom_long>(count);
    return out;
}

char *UnicodeToUTF8(const unsigned short *units, t_atom_long n, t_atom_long *len) {
    return charset_unicodetoutf8(units, n, len);
}

// ---------------------------------------------------------------------------
// Counting and stepping.
// ---------------------------------------------------------------------------

t_atom_long charset_utf8_count(const char *text, t_atom_long *bytes) {
    if (bytes) *bytes = 0;
    if (!text) return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    t_atom_long count = 0;
    while (*p) {
        // The text is not validated. A lead byte takes its trailing bytes unseen, stopping only at
        // the terminator, and a stray continuation byte counts as one character. For C3 A9 21 the
        // count is 2 and *bytes is 3.
        int more = trailing(*p++);
        while (more-- > 0 && *p) p++;
        count++;
    }
    if (bytes) *bytes = static_cast<t_atom_long>(p - reinterpret_cast<const unsigned char *>(text));
    return count;
}

char *charset_utf8_offset(char *text, t_atom_long n, t_atom_long *bytes) {
    if (bytes) *bytes = 0;
    if (!text) return nullptr;
    auto *p = reinterpret_cast<unsigned char *>(text);
    if (n >= 0) {
        // Stepping forward stops at the terminator, so an n past the end gives the end of the
        // text.
        for (t_atom_long i = 0; i < n && *p; i++) {
            int more = trailing(*p++);
            while (more-- > 0 && *p) p++;
        }
    } else {
        // Stepping back has no lower limit to test against: text must point into a longer string
        // with at least -n characters before it.
        for (int64_t i = n; i < 0; i++) {
            // Moves back one byte, then on over continuation bytes (binary 10xxxxxx) until a byte
            // that can start a character.
            --p;
            while ((*p & 0xC0) == 0x80) --p;
        }
    }
    // Negative after a backward step: one step back over a two-byte character gives -2.
    if (bytes) *bytes = static_cast<t_atom_long>(p - reinterpret_cast<unsigned char *>(text));
    return reinterpret_cast<char *>(p);
}

} // extern "C"
