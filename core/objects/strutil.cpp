// String, sort, bit and random utilities.
#include "zam/zam_strutil.h"
#include "zam/zam_post.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

// The longest length-prefixed text.
constexpr size_t kPMax = 255;

// The cast matters because isspace is undefined for negative values, which a plain char holds for
// bytes from 0x80 up where char is signed.
bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool has_white(const char *text) {
    for (; *text; ++text)
        if (is_white(*text)) return true;
    return false;
}

// The longest prefix of text[0 .. len) of at most max bytes that does not
// end inside a UTF-8 character.
size_t utf8_cut(const char *text, size_t len, size_t max) {
    if (len <= max) return len;
    // text[k] is the first byte left out, and it is readable because max is below len here. While
    // it is a continuation byte the cut lies inside a character, so k steps back. For the bytes 61
    // C3 A9 and max 2, text[2] is A9, so k becomes 1 and the whole two-byte character is dropped.
    size_t k = max;
    while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    return k;
}

// Maps ASCII A to Z alone and does not depend on the locale, unlike std::tolower, which
// lower_string and stringcasecmp use. Bytes of UTF-8 characters pass through unchanged.
char lower_az(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Loops because write may accept fewer bytes than asked. An interrupted call is repeated; any
// other error, or a count of 0, drops the rest without telling the caller.
void posix_write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (r == 0) return;
        p += r;
        n -= static_cast<size_t>(r);
    }
}

// Appends n characters to a length-prefixed string, cutting the result to
// 255 characters (and saying so on the console).
void pstr_append(const char *who, unsigned char *dst, const unsigned char *chars, size_t n) {
    // The length byte holds at most 255, so kPMax - dlen below cannot wrap. With 250 characters in
    // dst and 10 to add, n becomes 5 and the new length is 255. The caller must provide room for
    // the result and its length byte.
    size_t dlen = dst[0];
    if (dlen + n > kPMax) {
        error("%s: text cut to 255 characters", who);
        n = kPMax - dlen;
    }
    std::memmove(dst + 1 + dlen, chars, n);
    dst[0] = static_cast<unsigned char>(dlen + n);
}

// A copy of a length-prefixed string, so that source and destination may
// be the same string.
struct PStr {
    unsigned char b[kPMax + 1];
    // Copies the length byte and the characters in use; the rest of b stays uninitialised, so
    // readers must stop at len().
    explicit PStr(const unsigned char *p) { std::memcpy(b, p, static_cast<size_t>(p[0]) + 1); }
    size_t len() const { return b[0]; }
    const unsigned char *chars() const { return b + 1; }
};

// ---- Random numbers ----

constexpr t_atom_long kRandM = 2147483647; // 2^31 - 1
constexpr t_atom_long kRandA = 16807;
constexpr t_atom_long kRandQ = 127773; // M / A
constexpr t_atom_long kRandR = 2836;   // M % A
// Divides an output of 1 .. M - 1 into 32 equal ranges: the largest, 2147483646, gives index 31.
constexpr t_atom_long kRandNDiv = 67108864; // 1 + (M - 1) / 32
constexpr int kRandTable = 32;

// One step of the minimal-standard generator (Schrage's method, no
// overflow): seed in 1 .. M - 1 gives a result in 1 .. M - 1.
t_atom_long rand_step(t_atom_long s) {
    // Works out A * s mod M without a product above M: s % Q is at most 127772, and 16807 times
    // that is 2147464004. Both terms lie in 0 .. M - 1, so one addition of M corrects a negative
    // difference. For s = 127773, k is 1 and r is -2836, which becomes 2147480811.
    t_atom_long k = s / kRandQ;
    t_atom_long r = kRandA * (s - k * kRandQ) - kRandR * k;
    if (r < 0) r += kRandM;
    return r;
}

// A value that is read and written whole by any thread (the kernel's two
// generator states may be touched from several threads at once).
struct RelaxedLong {
    // Relaxed order prevents torn values but orders nothing between threads. For s_ran1 that
    // ordering comes from the acquire and release on s_ran_inuse in rerand.
    std::atomic<t_atom_long> v{0};
    operator t_atom_long() const { return v.load(std::memory_order_relaxed); }
    RelaxedLong &operator=(t_atom_long x) {
        v.store(x, std::memory_order_relaxed);
        return *this;
    }
};

// The shuffled generator over any storage of its state.  A seed that is a
// multiple of M (2,147,483,647 or its negative) would hold the generator
// at 0; it is taken as 1, like a seed of 0.
template <class L>
t_atom_long ran1_draw(L &seed, L *table, L &last) {
    // Works on local copies and stores seed and last at the end, so the same code serves plain
    // integers and RelaxedLong. A last value of 0 marks a state whose table has not been filled
    // yet, since valid outputs start at 1.
    t_atom_long s = seed;
    t_atom_long l = last;
    if (s < 1 || l == 0 || s == kRandM) {
        // Negating in long long keeps the lowest 32-bit value from overflowing.
        long long a = s;
        if (a == 0) a = 1;
        else if (a < 0) a = -a;
        if (a % kRandM == 0) a = 1;
        if (a > kRandM) a -= kRandM; // only |INT32_MIN|, which is 1 more than M
        s = static_cast<t_atom_long>(a);
        // Takes 40 steps. The first 8 results, for j from 39 to 32, are thrown away as warm-up;
        // the other 32 fill the table from the top down.
        for (int j = kRandTable + 7; j >= 0; j--) {
            s = rand_step(s);
            if (j < kRandTable) table[j] = s;
        }
        l = table[0];
    }
    s = rand_step(s);
    // The index of a valid output lies in 0 .. 31; the mask keeps a table
    // handed in with a damaged last value inside its 32 entries.
    int j = static_cast<int>((static_cast<t_atom_ulong>(l) / static_cast<t_atom_ulong>(kRandNDiv)) & 31u);
    // The previous output picks the entry to return, and the fresh step takes its place. This
    // breaks up the correlation between successive values of the plain generator.
    l = table[j];
    table[j] = s;
    seed = s;
    last = l;
    return l;
}

// One generator's whole state. Static storage starts it at zero, so the first draw sees last == 0
// and fills the table even if no seed was set.
struct KernelRand {
    RelaxedLong seed;
    RelaxedLong table[kRandTable];
    RelaxedLong last;
};

KernelRand s_ran1;
// Fallback for a caller that finds s_ran1 in use; rand_setseed gives both the same seed.
KernelRand s_ran2;
std::atomic<bool> s_ran_inuse{false};

// ---- Sorting ----

void qsort1(t_atom_long a, t_atom_long b, zam_usort_compare compare, zam_usort_swap swap) {
    // Sorts positions a .. b - 1, with b excluded. The callbacks get positions rather than
    // elements, so the pivot must stay at position a until the partition is done.
    while (b - a >= 2) {
        // i stops at the first position not below the pivot and c at the last one not above it.
        // Both stop on equal elements, which keeps the parts balanced when there are many
        // duplicates. The range checks hold even if compare gives inconsistent answers.
        t_atom_long i = a + 1;
        while (i < b && compare(i, a) < 0) i++;
        t_atom_long c = b - 1;
        while (c > a && compare(c, a) > 0) c--;
        while (i < c) {
            swap(i, c);
            i++;
            c--;
            while (i < b && compare(i, a) < 0) i++;
            while (c > a && compare(c, a) > 0) c--;
        }
        // Nothing belongs before the pivot, so there is no swap of a position with itself and no
        // empty part to recurse into.
        if (c == a) {
            a++; // the pivot is in place
            continue;
        }
        // c is now the pivot's final position, and both parts exclude it. As recursion takes the
        // smaller part, its depth stays near log2 of the count even for badly split input.
        swap(a, c);
        // Recurse into the smaller part, go on with the larger one.
        if (c - a < b - (c + 1)) {
            qsort1(a, c, compare, swap);
            a = c + 1;
        } else {
            qsort1(c + 1, b, compare, swap);
            b = c;
        }
    }
}

// The arrays being sorted by the calling thread.
thread_local unsigned char *t_sort_strings = nullptr;
thread_local char ***t_sort_handles = nullptr;
// Optional companion array, reordered in step with the strings so that other[i] still belongs to
// string i after the sort; null when there is none.
thread_local t_atom_long *t_sort_other = nullptr;

// Each string fills a fixed slot of a length byte and 255 characters, so string i starts at byte i
// * 256 whatever its length.
constexpr size_t kPStrSlot = 256;

short compare_strings(t_atom_long i, t_atom_long j) {
    return pstrcmp(t_sort_strings + static_cast<size_t>(i) * kPStrSlot,
                   t_sort_strings + static_cast<size_t>(j) * kPStrSlot);
}

void swap_other(t_atom_long i, t_atom_long j) {
    if (!t_sort_other) return;
    t_atom_long t = t_sort_other[i];
    t_sort_other[i] = t_sort_other[j];
    t_sort_other[j] = t;
}

void swap_strings(t_atom_long i, t_atom_long j) {
    // Swaps whole slots, including bytes past the string's end, so all 256 bytes of every slot
    // must be readable and writable.
    unsigned char tmp[kPStrSlot];
    unsigned char *a = t_sort_strings + static_cast<size_t>(i) * kPStrSlot;
    unsigned char *b = t_sort_strings + static_cast<size_t>(j) * kPStrSlot;
    std::memcpy(tmp, a, kPStrSlot);
    std::memcpy(a, b, kPStrSlot);
    std::memcpy(b, tmp, kPStrSlot);
    swap_other(i, j);
}

short compare_handles(t_atom_long i, t_atom_long j) {
    char **a = t_sort_handles[i];
    char **b = t_sort_handles[j];
    // A null handle, or one whose pointer is null, compares equal to any other, so nothing is read
    // through it.
    if (!a || !b || !*a || !*b) return 0;
    return pstrcmp(reinterpret_cast<const unsigned char *>(*a), reinterpret_cast<const unsigned char *>(*b));
}

void swap_handles(t_atom_long i, t_atom_long j) {
    // Exchanges the handles in the array; the strings they refer to do not move.
    char **t = t_sort_handles[i];
    t_sort_handles[i] = t_sort_handles[j];
    t_sort_handles[j] = t;
    swap_other(i, j);
}

} // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Bounded NUL-terminated strings
// ---------------------------------------------------------------------------

char *strncpy_zero(char *dst, const char *src, t_ptr_int size) {
    // size counts the terminator, and strnlen reads at most size - 1 bytes, so a longer src need
    // not be terminated. A cut copy still returns dst; null means unusable arguments. memmove
    // allows the two to overlap.
    if (size < 1 || !dst || !src) return nullptr;
    size_t n = strnlen(src, static_cast<size_t>(size) - 1);
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return dst;
}

char *strncat_zero(char *dst, const char *src, t_ptr_int size) {
    if (size <= 0 || !dst || !src) return nullptr;
    size_t cap = static_cast<size_t>(size) - 1;
    // size is the whole capacity of dst, not the room left. With "01234" in dst and size 10, cap
    // is 9 and 4 more characters fit. The bounded scan also copes with a dst that has no
    // terminator.
    size_t dlen = strnlen(dst, static_cast<size_t>(size));
    // A dst that is already full gives null and is left as it was, whereas an append that is
    // merely cut returns dst.
    if (dlen >= cap) return nullptr;
    size_t n = strnlen(src, cap - dlen);
    std::memmove(dst + dlen, src, n);
    dst[dlen + n] = '\0';
    return dst;
}

int vsnprintf_zero(char *buf, t_ptr_size size, const char *fmt, va_list args) {
    if (size == 0 || !buf) return 0;
    if (!fmt) {
        buf[0] = '\0';
        return 0;
    }
    // Returns the length the full text would have had, which may exceed the buffer: ten digits
    // with size 5 leave "0123" and return 10. After a format error the result is negative and buf
    // is empty.
    int r = std::vsnprintf(buf, size, fmt, args);
    if (r < 0) buf[0] = '\0';
    return r;
}

int snprintf_zero(char *buf, t_ptr_size size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = vsnprintf_zero(buf, size, fmt, ap);
    va_end(ap);
    return r;
}

t_atom_long firstNChars(char *dst, t_atom_long n, const char *src) {
    if (!src) src = "";
    size_t len = std::strlen(src);
    // The result is the full length of src however much is copied, so a null dst can be used to
    // measure and a result above n shows that the text was cut.
    if (!dst) return static_cast<t_atom_long>(len);
    // A cut text can need n + 2 bytes in dst. For n = 5 and "0123456", 3 characters are kept, the
    // ellipsis adds 3 bytes, and the terminator makes 7. A negative n counts as 0.
    size_t cap = n > 0 ? static_cast<size_t>(n) : 0;
    if (len <= cap) {
        std::memcpy(dst, src, len + 1);
    } else if (cap >= 2) {
        // n + 1 bytes before the terminator: the text and a 3-byte ellipsis.
        size_t k = utf8_cut(src, len, cap - 2);
        std::memcpy(dst, src, k);
        std::memcpy(dst + k, "\xE2\x80\xA6", 3);
        dst[k + 3] = '\0';
    } else {
        // No room for the ellipsis.
        size_t k = utf8_cut(src, len, cap);
        std::memcpy(dst, src, k);
        dst[k] = '\0';
    }
    return static_cast<t_atom_long>(len);
}

// The caller owns the copy and releases it with freestring, as it comes from sysmem_newptr. A null
// text or a failed allocation gives null.
char *newstr(const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *p = static_cast<char *>(sysmem_newptr(n));
    if (p) std::memcpy(p, text, n);
    return p;
}

void freestring(char *text) {
    if (text) sysmem_freeptr(text);
}

void debug_printf(const char *fmt, ...) {
    char text[kPMax + 2]; // 255 characters, a line feed, the terminator
    text[0] = '\0';
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        // The limit of kPMax + 1 leaves one byte of the array spare, so the line feed below fits
        // even after a full 255 characters.
        int r = std::vsnprintf(text, kPMax + 1, fmt, ap);
        va_end(ap);
        if (r < 0) text[0] = '\0';
    }
    size_t len = std::strlen(text);
    // The line feed may overwrite the terminator, so from here len alone marks the end of the
    // text. Empty text prints a bare line feed.
    if (len == 0 || text[len - 1] != '\n') text[len++] = '\n';
    posix_write_all(2, text, len);
}

// ---------------------------------------------------------------------------
// Text edits in place
// ---------------------------------------------------------------------------

void upper_string(char *text) {
    if (!text) return;
    // Works byte by byte in the current C locale; the cast is needed for bytes from 0x80 up.
    for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

void lower_string(char *text) {
    if (!text) return;
    for (; *text; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

char *lowstrcpy(char *dst, const char *src, t_ptr_int size) {
    if (!strncpy_zero(dst, src, size)) return nullptr;
    for (char *p = dst; *p; ++p) *p = lower_az(*p);
    return dst;
}

t_atom_long lowstrcmp(const char *a, const char *b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(lower_az(*a));
        unsigned char cb = static_cast<unsigned char>(lower_az(*b));
        // Returns the difference of the lowered bytes, not just a sign: "a" against "C" gives 97 -
        // 99 = -2. A null string counts as empty.
        if (ca != cb || ca == 0) return static_cast<t_atom_long>(ca) - static_cast<t_atom_long>(cb);
    }
}

t_atom_long stringcasecmp(const char *a, const char *b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        // Follows the C locale and returns exactly -1, 0 or 1, unlike lowstrcmp.
        int ca = std::tolower(static_cast<unsigned char>(*a));
        int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca < cb) return -1;
        if (ca > cb) return 1;
        if (ca == 0) return 0;
    }
}

void debracket(char *text) {
    if (!text) return;
    // Each pass drops the opening bracket and the last character, without checking what that
    // character is: "[[a]]" becomes "[a]" and then "a".
    while (text[0] == '[') {
        size_t len = std::strlen(text);
        // A lone "[" must be handled here, because len - 2 would wrap to a huge size.
        if (len < 2) {
            text[0] = '\0';
            return;
        }
        std::memmove(text, text + 1, len - 2);
        text[len - 2] = '\0';
    }
}

void eattrailingspaces(char *text) {
    if (!text) return;
    // The first character is kept even if it is a space, so a text of spaces ends up as one space.
    size_t len = std::strlen(text);
    while (len > 1 && text[len - 1] == ' ') --len;
    text[len] = '\0';
}

void despace(char *text) {
    if (!text) return;
    char *w = text;
    for (const char *r = text; *r; ++r)
        if (*r != ' ') *w++ = *r;
    *w = '\0';
}

void truncate_zeros(char *text) {
    if (!text) return;
    // Does not look for a decimal point: "2.500" becomes "2.5" and "2.000" becomes "2.", but "100"
    // becomes "1". A text of zeros keeps one.
    size_t len = std::strlen(text);
    while (len > 1 && text[len - 1] == '0') --len;
    text[len] = '\0';
}

void setmem(void *p, t_ptr_size n, t_atom_long value) {
    // Just the low byte of value is used, repeated over n bytes.
    if (p && n) std::memset(p, static_cast<unsigned char>(value), n);
}

t_atom_ulong atoul(const char *text) {
    t_atom_ulong v = 0;
    if (!text) return 0;
    // Stops at the first character that is not a digit, so leading spaces or a sign give 0. Too
    // large a number wraps around in unsigned arithmetic.
    for (; *text >= '0' && *text <= '9'; ++text) v = v * 10u + static_cast<t_atom_ulong>(*text - '0');
    return v;
}

t_atom_long atosl(const char *text) {
    if (!text) return 0;
    bool neg = (*text == '-');
    t_atom_ulong v = atoul(neg ? text + 1 : text);
    // Negates while unsigned, because the magnitude of the lowest signed value has no positive
    // signed counterpart.
    return static_cast<t_atom_long>(neg ? 0u - v : v);
}

const char *quotestring(const char *text) {
    // Text without white space comes back as the same pointer, so the caller must not free the
    // result or take it for a copy.
    if (!text || !has_white(text)) return text;
    // One buffer per thread, overwritten by the next call that needs quotes. It holds the cut
    // text, two quotes and the terminator.
    static thread_local char buf[ZAM_POST_MAXTEXT + 3];
    size_t len = std::strlen(text);
    size_t k = utf8_cut(text, len, ZAM_POST_MAXTEXT);
    if (k < len) error("quotestring: text cut to %d characters", ZAM_POST_MAXTEXT);
    buf[0] = '"';
    std::memcpy(buf + 1, text, k);
    buf[k + 1] = '"';
    buf[k + 2] = '\0';
    return buf;
}

t_zam_err quotestring_copy(const char *src, char *dst, t_ptr_int size, t_atom_long always) {
    if (!src || !dst || size < 1) return ZAM_ERR_GENERIC;
    const char *open = "";
    const char *close = "";
    // With always set, text containing white space gets two layers: a b becomes "\"a b\"", while
    // ab becomes "ab". Without it, a b becomes "a b" and ab stays bare. Quotes already inside src
    // are not escaped.
    if (has_white(src)) {
        open = always ? "\"\\\"" : "\"";
        close = always ? "\\\"\"" : "\"";
    } else if (always) {
        open = close = "\"";
    }
    size_t cap = static_cast<size_t>(size) - 1;
    size_t olen = std::strlen(open), clen = std::strlen(close), slen = std::strlen(src);
    if (olen + slen + clen <= cap) {
        std::memcpy(dst, open, olen);
        std::memcpy(dst + olen, src, slen);
        std::memcpy(dst + olen + slen, close, clen + 1);
        return ZAM_ERR_NONE;
    }
    // Too long: keep the quotes when they fit, and as much of src as fits
    // between them.
    if (olen + clen <= cap) {
        // With size 8 and plain quotes, cap is 7, so 5 bytes of src fit between them. The error is
        // returned although dst then holds well-formed, shortened text.
        size_t k = utf8_cut(src, slen, cap - olen - clen);
        std::memcpy(dst, open, olen);
        std::memcpy(dst + olen, src, k);
        std::memcpy(dst + olen + k, close, clen + 1);
    } else {
        dst[0] = '\0';
    }
    return ZAM_ERR_GENERIC;
}

t_zam_err enquote_text(const char *text, char **out, t_ptr_size *size) {
    if (!text || !out || !size) return ZAM_ERR_GENERIC;
    // Counts the terminator and two bytes for each quote: a"b needs 5 bytes and becomes a\"b.
    // Despite the name, no quotes are put around the text, and existing backslashes are not
    // doubled.
    size_t n = 1;
    for (const char *p = text; *p; ++p) n += (*p == '"') ? 2 : 1;
    // The caller owns the block. On failure out and size are left untouched.
    char *b = static_cast<char *>(sysmem_newptr(n));
    if (!b) return ZAM_ERR_OUT_OF_MEM;
    char *w = b;
    for (const char *p = text; *p; ++p) {
        if (*p == '"') *w++ = '\\';
        *w++ = *p;
    }
    *w = '\0';
    *out = b;
    *size = n;
    return ZAM_ERR_NONE;
}

t_atom_long gettextline(char *text, t_ptr_size length, t_ptr_size *position, char *key, t_ptr_size keysize,
                        char *value, t_ptr_size valuesize) {
    if (!text || !position) return 0;
    t_ptr_size pos = *position;
    // A result of 0 means no complete line is left, and position has not moved.
    if (pos >= length) return 0;
    auto line_end = [](char c) { return c == '\r' || c == '\n'; };
    t_ptr_size i = pos;
    while (i < length && text[i] != '\t' && !line_end(text[i])) i++;
    // A line counts only when its CR or LF lies within length, so unterminated text at the end is
    // not returned.
    if (i >= length) return 0;
    const t_ptr_size keyend = i;
    // For a line without a tab these defaults give an empty value. For "key", a tab, a space,
    // "val" and a line feed, the key ends at 3, the value spans 5 to 8 and position becomes 9.
    t_ptr_size vstart = i, vend = i;
    if (text[i] == '\t') {
        vstart = i;
        while (vstart < length && (text[vstart] == '\t' || text[vstart] == ' ')) vstart++;
        vend = vstart;
        while (vend < length && !line_end(text[vend])) vend++;
        if (vend >= length) return 0;
    }
    auto copy = [](char *dst, t_ptr_size cap, const char *from, t_ptr_size n) {
        if (!dst || cap == 0) return;
        // Cuts to the buffer without notice; a null or zero-sized buffer skips that part, so a
        // caller may ask for the key alone.
        if (n > cap - 1) n = cap - 1;
        std::memcpy(dst, from, n);
        dst[n] = '\0';
    };
    copy(key, keysize, text + pos, keyend - pos);
    copy(value, valuesize, text + vstart, vend - vstart);
    // Changes the caller's text: a line feed ending the line becomes a CR. One terminator is
    // consumed per call, so a CR LF pair yields an extra empty line.
    text[vend] = '\r';
    *position = vend + 1;
    return 1;
}

const char *OSTypeString(t_uint32 type) {
    // The next call on this thread overwrites the result, so two calls in one printf would show
    // the same text.
    static thread_local char buf[5];
    // Shifting takes the high byte first on any byte order: 0x54455854 gives "TEXT".
    buf[0] = static_cast<char>((type >> 24) & 0xFF);
    buf[1] = static_cast<char>((type >> 16) & 0xFF);
    buf[2] = static_cast<char>((type >> 8) & 0xFF);
    buf[3] = static_cast<char>(type & 0xFF);
    buf[4] = '\0';
    return buf;
}

t_atom_long LineCount(const char *text, t_atom_long n) {
    (void)text;
    return n;
}

// ---------------------------------------------------------------------------
// Length-prefixed strings
// ---------------------------------------------------------------------------

void ptoccpy(char *dst, const unsigned char *p) {
    if (!dst) return;
    if (!p) {
        dst[0] = '\0';
        return;
    }
    // The length is read before the move, so dst may be the same buffer as p. dst needs up to 256
    // bytes.
    size_t n = p[0];
    std::memmove(dst, p + 1, n);
    dst[n] = '\0';
}

void ctopcpy(unsigned char *p, const char *src) {
    if (!p) return;
    if (!src) src = "";
    size_t n = strnlen(src, kPMax);
    std::memmove(p + 1, src, n);
    // Written last, because p may be the same buffer as src and this byte would destroy its first
    // character. Text over 255 bytes is cut silently.
    p[0] = static_cast<unsigned char>(n);
}

void pstrcpy(const unsigned char *src, unsigned char *dst) {
    if (!src || !dst) return;
    // The source comes first here and in pstrapp, while pstrcat and pstrinsert take the
    // destination first.
    std::memmove(dst, src, static_cast<size_t>(src[0]) + 1);
}

void pstrapp(const unsigned char *src, unsigned char *dst) {
    if (!src || !dst) return;
    PStr s(src);
    pstr_append("pstrapp", dst, s.chars(), s.len());
}

void pstrcat(unsigned char *dst, const unsigned char *src) {
    if (!src || !dst) return;
    PStr s(src);
    pstr_append("pstrcat", dst, s.chars(), s.len());
}

void pstrinsert(unsigned char *dst, const unsigned char *src) {
    if (!src || !dst) return;
    PStr s(src);
    size_t slen = s.len(), dlen = dst[0];
    size_t keep = dlen;
    if (slen + dlen > kPMax) {
        error("pstrinsert: text cut to 255 characters");
        // The inserted text is kept whole and the end of dst gives way: 10 characters put before
        // 250 keep 245 of them.
        keep = kPMax - slen;
    }
    // The old text must move up before src is written over its place.
    std::memmove(dst + 1 + slen, dst + 1, keep);
    std::memcpy(dst + 1, s.chars(), slen);
    dst[0] = static_cast<unsigned char>(slen + keep);
}

short pstrcmp(const unsigned char *a, const unsigned char *b) {
    if (!a || !b) return 0;
    size_t la = a[0], lb = b[0];
    size_t n = la < lb ? la : lb;
    for (size_t i = 1; i <= n; i++) {
        // The sign is the reverse of strcmp's: 1 means a comes before b in byte order. As qsort1
        // moves positions that compare below 0 to the front, the string sorts put "b" ahead of
        // "a".
        if (a[i] < b[i]) return 1;
        if (a[i] > b[i]) return -1;
    }
    // With equal beginnings the shorter string counts as the lesser one.
    if (la < lb) return 1;
    if (la > lb) return -1;
    return 0;
}

void pstrvolcpy(const unsigned char *src, unsigned char *dst) {
    if (!src || !dst) return;
    PStr s(src);
    size_t len = s.len();
    // The first colon ends the volume name: "Disk:a:b" gives "Disk:", and "Disk" without a colon
    // gets one added.
    const unsigned char *colon = static_cast<const unsigned char *>(std::memchr(s.chars(), ':', len));
    if (colon) {
        size_t n = static_cast<size_t>(colon - s.chars()) + 1;
        std::memcpy(dst + 1, s.chars(), n);
        dst[0] = static_cast<unsigned char>(n);
        return;
    }
    if (len == kPMax) {
        // The colon must end the volume name: the last character gives way.
        error("pstrvolcpy: text cut to 255 characters");
        len = kPMax - 1;
    }
    std::memcpy(dst + 1, s.chars(), len);
    dst[1 + len] = ':';
    dst[0] = static_cast<unsigned char>(len + 1);
}

void pstrnovolcpy(const unsigned char *src, unsigned char *dst) {
    if (!src || !dst) return;
    PStr s(src);
    size_t len = s.len();
    const unsigned char *colon = static_cast<const unsigned char *>(std::memchr(s.chars(), ':', len));
    dst[1] = ':';
    if (!colon) {
        dst[0] = 1;
        return;
    }
    // Keeps what follows the first colon and puts a single colon before it: for "Disk:a:b", from
    // is 5 and the result ":a:b" has length 1 + 8 - 5 = 4. A name without a colon gives ":" alone.
    size_t from = static_cast<size_t>(colon - s.chars()) + 1;
    std::memcpy(dst + 2, s.chars() + from, len - from);
    dst[0] = static_cast<unsigned char>(1 + len - from);
}

void DePath(unsigned char *p) {
    if (!p) return;
    size_t len = p[0];
    size_t last = 0; // one past the last ':' (0: none)
    for (size_t i = 1; i <= len; i++)
        if (p[i] == ':') last = i;
    // Without a colon the string stays as it is, leading spaces included.
    if (!last) return;
    size_t from = last + 1;
    while (from <= len && p[from] == ' ') from++;
    // For "Disk:a: b", last is 7, the space moves from on to 9, and n is 1, leaving "b". A string
    // ending in a colon becomes empty.
    size_t n = len + 1 - from;
    std::memmove(p + 1, p + from, n);
    p[0] = static_cast<unsigned char>(n);
}

void IndStringCopy(char **list, t_atom_long n, char *dst) {
    if (!dst) return;
    // Set first, so that each failure below leaves an empty string.
    dst[0] = '\0';
    if (!list || !*list || n < 1) return;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(*list);
    t_ptr_size size = sysmem_handlesize(list);
    if (size < 2) return;
    t_int16 count;
    // The list starts with a 16-bit count in the machine's own byte order, followed by
    // length-prefixed strings packed end to end. n counts from 1.
    std::memcpy(&count, b, sizeof count);
    if (n > count) return;
    t_ptr_size off = 2;
    for (t_atom_long i = 1;; i++) {
        // Strings vary in length, so the walk passes over each earlier one and checks it against
        // the handle's size before using it.
        if (off >= size) return;
        size_t len = b[off];
        if (off + 1 + len > size) return; // a damaged list
        if (i == n) {
            std::memcpy(dst, b + off + 1, len);
            dst[len] = '\0';
            return;
        }
        off += 1 + len;
    }
}

// ---------------------------------------------------------------------------
// Numbers as text
// ---------------------------------------------------------------------------

void NumToNote(t_atom_long note, unsigned char *p) {
    static const char *const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (!p) return;
    // Note 60 gives index 0 and octave 60 / 12 - 2 = 3, so "C3"; note 0 gives "C-2".
    t_atom_long idx = note % 12;
    if (idx < 0) idx = -idx;
    // One digit (after a minus sign for the lowest octaves) for every MIDI
    // note; notes far outside that range get their octave's whole number.
    char text[16];
    int n = std::snprintf(text, sizeof text, "%s%ld", names[idx], static_cast<long>(note / 12 - 2));
    if (n < 0) n = 0;
    std::memcpy(p + 1, text, static_cast<size_t>(n));
    p[0] = static_cast<unsigned char>(n);
}

void cnote2str(t_atom_long note, char *text, t_atom_long shift) {
    if (!text) return;
    if (note < 0) {
        std::strcpy(text, "-");
    } else if (note >= 128) {
        std::strcpy(text, "+");
    } else {
        unsigned char p[16];
        // A nonzero shift names the note an octave higher, so 60 becomes "C4". The range test
        // above uses the unshifted note.
        NumToNote(shift ? note + 12 : note, p);
        ptoccpy(text, p);
    }
}

void NumToCOctal(t_atom_long n, char *text) {
    if (!text) return;
    // Both digits count from 1: 0 gives "11", 8 gives "21" and 127 gives "168". text must have
    // room for 16 bytes.
    std::snprintf(text, 16, "%ld%ld", static_cast<long>(n / 8 + 1), static_cast<long>(n % 8 + 1));
}

void NumToCBinary(t_atom_ulong n, char *text) {
    if (!text) return;
    char digits[32];
    int k = 0;
    // Collects digits from the lowest up and reverses them below: 6 yields 0, 1, 1 and prints
    // "110". Testing at the end makes 0 print "0".
    do {
        digits[k++] = static_cast<char>('0' + (n & 1u));
        n >>= 1;
    } while (n);
    for (int i = 0; i < k; i++) text[i] = digits[k - 1 - i];
    text[k] = '\0';
}

// ---------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------

void _usort(t_atom_long n, zam_usort_compare compare, zam_usort_swap swap) {
    // Fewer than two elements are already sorted. Equal elements may change their relative order.
    if (n < 2 || !compare || !swap) return;
    qsort1(0, n, compare, swap);
}

void SortStringPointers(unsigned char *strings, t_atom_long *other, t_atom_long n) {
    if (!strings) return;
    // The callbacks take positions alone, so the arrays reach them through the thread's variables.
    // Saving and restoring these lets a nested sort on the same thread leave the outer one intact.
    unsigned char *saved_strings = t_sort_strings;
    t_atom_long *saved_other = t_sort_other;
    t_sort_strings = strings;
    t_sort_other = other;
    _usort(n, compare_strings, swap_strings);
    t_sort_strings = saved_strings;
    t_sort_other = saved_other;
}

void SortStringHandles(char ***handles, t_atom_long *other, t_atom_long n) {
    if (!handles) return;
    char ***saved_handles = t_sort_handles;
    t_atom_long *saved_other = t_sort_other;
    t_sort_handles = handles;
    t_sort_other = other;
    _usort(n, compare_handles, swap_handles);
    t_sort_handles = saved_handles;
    t_sort_other = saved_other;
}

// ---------------------------------------------------------------------------
// Bit arrays
// ---------------------------------------------------------------------------

void BSet1(t_uint32 *words, short b) {
    if (!words || b < 0) return;
    // Bit 37 is bit 5 of word 1. There is no upper limit check, so the caller must know that the
    // array reaches word b / 32.
    words[b >> 5] |= (1u << (b & 31));
}

void BClear1(t_uint32 *words, short b) {
    if (!words || b < 0) return;
    words[b >> 5] &= ~(1u << (b & 31));
}

short BGet1(const t_uint32 *words, short b) {
    if (!words || b < 0) return 0;
    return static_cast<short>((words[b >> 5] >> (b & 31)) & 1u);
}

static void fill_bits(t_uint32 *words, t_atom_long n, t_uint32 value) {
    if (!words || n <= 0) return;
    // Rounds up to whole words: n = 33 writes two words, so bits 33 to 63 change too.
    t_atom_long count = n / 32 + ((n % 32) ? 1 : 0);
    for (t_atom_long i = 0; i < count; i++) words[i] = value;
}

void BClearAll(t_uint32 *words, t_atom_long n) { fill_bits(words, n, 0u); }

void BSetAll(t_uint32 *words, t_atom_long n) { fill_bits(words, n, 0xFFFFFFFFu); }

// The mask of n low bits and the shift of the field ending at bit p; false
// when the field does not lie inside the 32 bits.
static bool bit_field(t_atom_long p, t_atom_long n, t_uint32 *mask, int *shift) {
    // p is the field's highest bit and n its width: p = 4 and n = 3 give shift 2 and mask 7,
    // covering bits 4 to 2. Width 32 needs its own mask, because shifting a 32-bit value by 32 is
    // undefined.
    if (n <= 0 || n > 32) return false;
    long long s = static_cast<long long>(p) + 1 - n;
    if (s < 0 || s > 31) return false;
    *mask = (n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1u);
    *shift = static_cast<int>(s);
    return true;
}

t_uint32 getbits(t_uint32 x, t_atom_long p, t_atom_long n) {
    t_uint32 mask;
    int shift;
    // An invalid field gives 0, which a caller cannot tell from a field of zeros. For x = 0xB4, p
    // = 4 and n = 3 the result is 5.
    if (!bit_field(p, n, &mask, &shift)) return 0;
    return (x >> shift) & mask;
}

t_uint32 setbits(t_uint32 x, t_atom_long p, t_atom_long n, short y) {
    t_uint32 mask;
    int shift;
    if (!bit_field(p, n, &mask, &shift)) return x;
    // Excess high bits of y are dropped, and a negative y is sign-extended first, so -1 fills the
    // whole field with ones.
    t_uint32 v = static_cast<t_uint32>(static_cast<t_atom_long>(y)) & mask;
    return (x & ~(mask << shift)) | (v << shift);
}

// ---------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------

void rand_setseed(t_atom_long n) {
    if (n == 0) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                                static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
        // Keeps 31 bits so that the seed is not negative. Should it come out as 0, ran1_draw takes
        // it as 1.
        n = static_cast<t_atom_long>(ms & 0x7FFFFFFFull);
    }
    // A positive seed sets where the next step starts but leaves a filled table in use; a negative
    // one makes ran1_draw refill the table.
    s_ran1.seed = n;
    s_ran2.seed = n;
}

t_atom_long rerand(void) {
    // Nobody waits: a caller that finds the flag taken draws from s_ran2 instead. Several threads
    // may share that state at once, and the index mask in ran1_draw keeps their table accesses in
    // range.
    if (!s_ran_inuse.exchange(true, std::memory_order_acquire)) {
        t_atom_long r = ran1_draw(s_ran1.seed, s_ran1.table, s_ran1.last);
        s_ran_inuse.store(false, std::memory_order_release);
        return r;
    }
    return ran1_draw(s_ran2.seed, s_ran2.table, s_ran2.last);
}

t_atom_long ran1s(t_atom_long *seed, t_atom_long *table, t_atom_long *last) {
    // The caller owns the state: table needs 32 entries, and a last value of 0 makes the first
    // call fill it.
    if (!seed || !table || !last) return 0;
    return ran1_draw(*seed, table, *last);
}

// ---------------------------------------------------------------------------
// Self-check of the bounded copies
// ---------------------------------------------------------------------------

void test_string_functions(void) {
    // Larger than any size passed below, so the cuts come from the size arguments rather than from
    // the buffer's end.
    char buf[32];
    auto check = [](const char *got, const char *want) {
        if (!got || std::strcmp(got, want) != 0) cpost("bad!\n");
    };
    check(strncpy_zero(buf, "0123456789", 11), "0123456789");
    check(strncpy_zero(buf, "0123456789", 10), "012345678");
    buf[0] = '\0';
    check(strncat_zero(buf, "01234", 10), "01234");
    // Continues from the "01234" left by the check before it, so the order of these two matters.
    check(strncat_zero(buf, "56789", 10), "012345678");
    snprintf_zero(buf, 11, "%s", "0123456789");
    check(buf, "0123456789");
    snprintf_zero(buf, 10, "%s", "0123456789");
    check(buf, "012345678");
    snprintf_zero(buf, 5, "%s", "0123456789");
    check(buf, "0123");
}

} // extern "C"
