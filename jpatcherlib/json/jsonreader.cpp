// The JSON reader: one pass over the text, a byte at a time, through a
// state machine fed by a per-byte class table.  Open containers live on an
// explicit stack (no recursion), bounded at JSONREADER_MAXDEPTH levels.
// Results are read-only dictionaries, atom arrays that own their objects,
// longs, floats, string objects and the separator and dollar atoms.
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

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <vector>

#include <emmintrin.h>

namespace {

// ---- Byte classes. ----
enum CharClass : unsigned char {
    C_END,   // NUL
    C_WHITE, // tab, line feed, carriage return (and a lone 0xA0)
    C_SPACE,
    C_IGNORE, // other ASCII control characters
    C_LBRACE,
    C_RBRACE,
    C_LBRACKET,
    C_RBRACKET,
    C_COLON,
    C_COMMA,
    C_QUOTE,
    C_BACKSLASH,
    C_SLASH,
    C_PLUS,
    C_MINUS,
    C_POINT,
    C_ZERO,
    C_DIGIT,
    C_LOW_A,
    C_LOW_B,
    C_LOW_C,
    C_LOW_D,
    C_LOW_E,
    C_LOW_F,
    C_LOW_L,
    C_LOW_N,
    C_LOW_R,
    C_LOW_S,
    C_LOW_T,
    C_LOW_U,
    C_ABCDF, // A B C D F
    C_E,     // E
    C_OTHER  // allowed only inside strings
};

struct ClassTable {
    unsigned char c[256];
    ClassTable() {
        for (int i = 0; i < 256; i++) c[i] = C_OTHER;
        for (int i = 1; i < 0x20; i++) c[i] = C_IGNORE;
        c[0] = C_END;
        c['\t'] = c['\n'] = c['\r'] = C_WHITE;
        c[' '] = C_SPACE;
        c['{'] = C_LBRACE;
        c['}'] = C_RBRACE;
        c['['] = C_LBRACKET;
        c[']'] = C_RBRACKET;
        c[':'] = C_COLON;
        c[','] = C_COMMA;
        c['"'] = C_QUOTE;
        c['\\'] = C_BACKSLASH;
        c['/'] = C_SLASH;
        c['+'] = C_PLUS;
        c['-'] = C_MINUS;
        c['.'] = C_POINT;
        c['0'] = C_ZERO;
        for (int i = '1'; i <= '9'; i++) c[i] = C_DIGIT;
        c['a'] = C_LOW_A;
        c['b'] = C_LOW_B;
        c['c'] = C_LOW_C;
        c['d'] = C_LOW_D;
        c['e'] = C_LOW_E;
        c['f'] = C_LOW_F;
        c['l'] = C_LOW_L;
        c['n'] = C_LOW_N;
        c['r'] = C_LOW_R;
        c['s'] = C_LOW_S;
        c['t'] = C_LOW_T;
        c['u'] = C_LOW_U;
        c['A'] = c['B'] = c['C'] = c['D'] = c['F'] = C_ABCDF;
        c['E'] = C_E;
    }
};
const ClassTable g_classes;

// Bytes a string takes as they are, one run at a time: printable ASCII but
// the quote and the backslash.
struct PlainTable {
    bool b[256];
    PlainTable() {
        for (int i = 0; i < 256; i++) b[i] = i >= 0x20 && i < 0x80 && i != '"' && i != '\\';
    }
};
const PlainTable g_plain;

// Bytes that do nothing between tokens: white space, the other control
// bytes (ignored everywhere) and the no-break space; not the NUL that ends
// the text.
struct BlankTable {
    bool b[256];
    BlankTable() {
        for (int i = 0; i < 256; i++) b[i] = (i >= 1 && i <= 0x20) || i == 0xA0;
    }
};
const BlankTable g_blank;

// ---- States. ----
enum State {
    S_BEGIN,      // before the top-level value
    S_OBJ_START,  // just after "{"
    S_ARR_START,  // just after "["
    S_KEY_STR,    // in a key string
    S_STR,        // in a value string
    S_ESC,        // after a backslash in a string
    S_UNI,        // in a \u escape
    S_COLON,      // after a key
    S_VALUE,      // a value is expected
    S_KEY,        // a key is expected after ","
    S_AFTER,      // after a value
    S_LITERAL,    // in true, false or null
    S_NUM_MINUS,  // after "-"
    S_NUM_ZERO,   // after a leading "0"
    S_NUM_INT,    // in the integer digits
    S_NUM_FRAC,   // after "." and its digits
    S_NUM_E,      // after "e" or "E"
    S_NUM_ESIGN,  // after the exponent's sign
    S_NUM_EXP,    // in the exponent digits
    S_DEPTH       // too deep (only for the error text)
};

enum Mode { MODE_DONE = 1, MODE_DICTIONARY = 2, MODE_KEY = 3, MODE_DICTVALUE = 5, MODE_ARRAY = 9 };

const char *mode_name(int mode) {
    switch (mode) {
    case MODE_DONE: return "done";
    case MODE_DICTIONARY: return "dictionary";
    case MODE_KEY: return "key";
    case MODE_DICTVALUE: return "dictvalue";
    case MODE_ARRAY: return "array";
    default: return "unknown";
    }
}

// One open container.  A dictionary collects its pairs in the shared pair
// pools from `first` on and becomes a dictionary when it closes; while a
// key's value is being read the entry also holds the key (mode
// MODE_DICTVALUE).  An array collects its elements in the shared atom pool
// from `first` on.
struct Frame {
    int mode;           // MODE_DICTIONARY (between pairs), MODE_KEY, MODE_DICTVALUE or MODE_ARRAY
    t_symbol *key;      // the key of the value being read (MODE_DICTVALUE)
    size_t first;       // index of the first element (or pair) in its pool
};

const int kContext = 64;

locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

struct Impl {
    // Text and position.
    const unsigned char *text = nullptr;
    size_t len = 0;
    size_t pos = 0;
    // Machine.
    int state = S_BEGIN;
    int literal_state = 0;       // the literal being read: 't', 'f' or 'n'
    const char *literal = nullptr;
    int literal_index = 0;
    int string_state = S_STR;    // S_KEY_STR or S_STR while in escapes
    unsigned uni_value = 0;
    int uni_digits = 0;
    unsigned pending_high = 0;   // a high surrogate waiting for its partner
    t_symbol *key = nullptr;     // the current key
    std::vector<Frame> frames;
    std::vector<t_atom> pool;    // elements of open arrays
    std::vector<t_symbol *> pair_keys; // pairs of open dictionaries
    std::vector<t_atom> pair_values;
    // Everything a parse makes comes from one arena: the result is freed
    // block by block without a lock, its chunks going back as they empty.
    t_zam_arena *arena = nullptr;
    t_atom done;                 // the finished top-level value
    bool have_done = false;
    // Result and error.
    t_zam_err result = 0;
    bool failed = false;
    int fail_state = 0;
    int fail_mode = MODE_DONE;
    bool fail_after_number = false;
    int fail_class = C_OTHER;
    t_symbol *fail_key = nullptr;
    long line = 1, column = 1;
    char context[kContext + 2] = {0};
    // Keys met before: patcher files use few distinct keys many times.  A
    // key shorter than kShortKey bytes is kept with its text and terminator
    // (zero-padded), compared a word at a time.
    static constexpr size_t kShortKey = 16;
    struct KeyCache {
        t_symbol *sym;
        size_t len;
        char text[kShortKey];
    } keys[256] = {};
    // Token.
    std::vector<char> token;
    size_t token_len = 0;
    bool token_escaped = false;
};

struct Reader {
    t_object ob;
    Impl *impl;
};

t_class *s_reader_class = nullptr;

// ---- Token buffer. ----
// Room for n more bytes and the 8 that token_put keeps free.
bool token_reserve(Impl *x, size_t n) {
    size_t need = x->token_len + n + 8;
    if (need <= x->token.size()) return true;
    size_t size = x->token.size();
    while (size < need) size *= 2;
    try {
        x->token.resize(size);
    } catch (...) {
        return false;
    }
    return true;
}

inline uint64_t load8(const char *p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

// Whether the m bytes of a cached short key (m at most kShortKey, else
// false) equal the token's first m.  The token buffer always has 8 bytes
// of room past its terminator, so the word loads stay inside it.
inline bool short_key_equal(const char *cached, const char *token, size_t m) {
    if (m > Impl::kShortKey) return false;
    if (m <= 8) {
        const uint64_t mask = m == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * m)) - 1;
        return ((load8(cached) ^ load8(token)) & mask) == 0;
    }
    return load8(cached) == load8(token) && load8(cached + m - 8) == load8(token + m - 8);
}

// The symbol of a finished key token.
inline __attribute__((always_inline)) t_symbol *key_symbol(Impl *x) {
    const char *s = x->token.data();
    const size_t n = x->token_len;
    const unsigned slot = static_cast<unsigned>(n * 31 + (n ? static_cast<unsigned char>(s[0]) * 7 +
                                                                  static_cast<unsigned char>(s[n - 1]) * 13 +
                                                                  static_cast<unsigned char>(s[n / 2])
                                                            : 0)) &
                          255u;
    Impl::KeyCache &k = x->keys[slot];
    if (k.sym && k.len == n && short_key_equal(k.text, s, n + 1)) return k.sym;
    if (k.sym && k.len == n && n + 1 > Impl::kShortKey && !memcmp(k.sym->s_name, s, n + 1)) return k.sym;
    t_symbol *sym = gensym(s);
    // A key holding a NUL byte (from "\u0000") makes a symbol cut at it:
    // it is not kept, as its name is shorter than the token compared.
    if (sym && std::strlen(sym->s_name) == n) {
        k.sym = sym;
        k.len = n;
        memset(k.text, 0, sizeof k.text);
        if (n + 1 <= Impl::kShortKey) memcpy(k.text, s, n + 1);
    }
    return sym;
}

inline bool token_put(Impl *x, char c) {
    if (x->token.size() - x->token_len < 8) {
        try {
            x->token.resize(x->token.size() * 2);
        } catch (...) {
            return false;
        }
    }
    x->token[x->token_len++] = c;
    return true;
}

bool token_put_utf8(Impl *x, unsigned cp) {
    bool ok = true;
    if (cp < 0x80) {
        ok = token_put(x, static_cast<char>(cp));
    } else if (cp < 0x800) {
        ok = token_put(x, static_cast<char>(0xC0 | (cp >> 6))) && token_put(x, static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        ok = token_put(x, static_cast<char>(0xE0 | (cp >> 12))) &&
             token_put(x, static_cast<char>(0x80 | ((cp >> 6) & 0x3F))) &&
             token_put(x, static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        ok = token_put(x, static_cast<char>(0xF0 | (cp >> 18))) &&
             token_put(x, static_cast<char>(0x80 | ((cp >> 12) & 0x3F))) &&
             token_put(x, static_cast<char>(0x80 | ((cp >> 6) & 0x3F))) &&
             token_put(x, static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return ok;
}

// A high surrogate not followed by its low half stands for U+FFFD.
bool flush_surrogate(Impl *x) {
    if (!x->pending_high) return true;
    x->pending_high = 0;
    return token_put_utf8(x, 0xFFFD);
}

void token_reset(Impl *x) {
    x->token_len = 0;
    x->token_escaped = false;
    x->pending_high = 0;
}

// ---- Atoms. ----
void free_atom_object(t_atom *a) {
    if (a->a_type == A_OBJ && a->a_w.w_obj) zam_release_object(a->a_w.w_obj);
    a->a_type = A_NOTHING;
    a->a_w.w_obj = nullptr;
}

// The value of a finished string token.
bool string_atom(Impl *x, t_atom *out) {
    const char *s = x->token.data();
    size_t n = x->token_len;
    x->token[n] = 0;
    if (!x->token_escaped) {
        if (n == 1 && s[0] == ';') {
            out->a_type = A_SEMI;
            out->a_w.w_long = 0;
            return true;
        }
        if (n == 1 && s[0] == ',') {
            out->a_type = A_COMMA;
            out->a_w.w_long = 0;
            return true;
        }
        if (n >= 2 && s[0] == '$' && s[1] >= '1' && s[1] <= '9') {
            if (n == 2) {
                atom_setlong(out, s[1] - '0');
                out->a_type = A_DOLLAR;
                return true;
            }
            if (!(s[2] >= '1' && s[2] <= '9')) {
                out->a_type = A_DOLLSYM;
                out->a_w.w_sym = gensym(s + 1);
                return true;
            }
        }
    }
    t_object *str = zam_string_new_len(x->arena, s, n);
    if (!str) return false;
    atom_setobj(out, str);
    return true;
}

// A number of the form [-]digits[.digits] with at most 7 significant
// digits and at most 10 after the point: its digits as a whole number and
// the power of ten are both exact floats, so one float division gives the
// correctly rounded value, as the full conversion would.  False for any
// other form.
bool short_float(const char *s, size_t n, float *out) {
    static const float kPow10[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    size_t i = s[0] == '-' ? 1 : 0;
    uint32_t digits = 0;
    int significant = 0, after_point = 0;
    bool point = false;
    for (; i < n; i++) {
        const char c = s[i];
        if (c == '.') {
            if (point) return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        if (digits || c != '0') significant++;
        if (significant > 7) return false;
        digits = digits * 10 + static_cast<uint32_t>(c - '0');
        if (point && ++after_point > 10) return false;
    }
    float f = static_cast<float>(digits) / kPow10[after_point];
    *out = s[0] == '-' ? -f : f;
    return true;
}

// The value of a finished number token; integral forms that do not fit 32
// bits are read as floats instead of wrapping.
void number_atom(Impl *x, bool integral, t_atom *out) {
    x->token[x->token_len] = 0;
    const char *s = x->token.data();
    const size_t n = x->token_len;
    if (integral && n <= 18) {
        // At most 18 characters: the digits fit 64 bits.
        const bool negative = s[0] == '-';
        int64_t v = 0;
        for (size_t i = negative ? 1 : 0; i < n; i++) v = v * 10 + (s[i] - '0');
        if (negative) v = -v;
        if (v >= INT32_MIN && v <= INT32_MAX) {
            atom_setlong(out, static_cast<t_atom_long>(v));
            return;
        }
    } else if (integral) {
        errno = 0;
        char *end = nullptr;
        long long v = strtoll(s, &end, 10);
        if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX) {
            atom_setlong(out, static_cast<t_atom_long>(v));
            return;
        }
    }
    // No locale is involved; out of the float range the C library's
    // conversion decides (infinity or zero), as before.
    float f = 0;
    if (short_float(s, n, &f)) {
        atom_setfloat(out, f);
        return;
    }
    if (std::from_chars(s, s + n, f).ec != std::errc()) {
        locale_t loc = c_locale();
        f = loc ? strtof_l(s, nullptr, loc) : strtof(s, nullptr);
    }
    atom_setfloat(out, f);
}

// ---- Stack. ----
// `counted`: how many bytes of the text were read, the failing one included
// (SIZE_MAX: up to and with the byte at pos).
void fail(Impl *x, int cls, bool after_number = false, size_t counted = SIZE_MAX);

bool push(Impl *x, int mode) {
    if (x->frames.size() >= JSONREADER_MAXDEPTH) return false;
    Frame f;
    f.mode = mode;
    f.key = nullptr;
    f.first = mode == MODE_ARRAY ? x->pool.size() : x->pair_keys.size();
    x->frames.push_back(f);
    return true;
}

int inner_mode(const Impl *x) { return x->frames.empty() ? MODE_DONE : x->frames.back().mode; }

// A finished value goes into the innermost open container.  A value that
// is no atom (true, false, null) is stored as type 0 in a dictionary and
// dropped from an array.
//
// Atoms are copied field by field: they were just written that way, and a
// whole-atom load of them would wait for those stores to drain.
inline void copy_atom(t_atom *to, const t_atom *from) {
    to->a_type = from->a_type;
    to->a_w = from->a_w;
}

bool append_value(Impl *x, t_atom *v) {
    if (x->frames.empty()) {
        if (x->have_done) { // cannot happen: the grammar allows one top-level value
            post("jsonreader_parse: done but e->s_argc != 1");
            free_atom_object(v);
            return true;
        }
        copy_atom(&x->done, v);
        x->have_done = true;
        return true;
    }
    Frame &f = x->frames.back();
    if (f.mode == MODE_ARRAY) {
        if (v->a_type == A_NOTHING) return true;
        try {
            x->pool.emplace_back();
        } catch (...) {
            free_atom_object(v);
            return false;
        }
        copy_atom(&x->pool.back(), v);
        return true;
    }
    // MODE_DICTVALUE: keep the pair; when the dictionary is made, a later
    // duplicate key replaces the earlier one and moves to the end.
    t_symbol *key = f.key ? f.key : gensym("");
    try {
        x->pair_keys.push_back(key);
        x->pair_values.emplace_back();
    } catch (...) {
        if (x->pair_keys.size() > x->pair_values.size()) x->pair_keys.pop_back();
        free_atom_object(v);
        return false;
    }
    copy_atom(&x->pair_values.back(), v);
    f.mode = MODE_DICTIONARY;
    f.key = nullptr;
    return true;
}

// Closes the innermost dictionary; its atom becomes a value of the
// container below.
bool pop_dictionary(Impl *x) {
    Frame f = x->frames.back();
    size_t n = x->pair_keys.size() - f.first;
    // The dictionary owns the pairs' values from here on, even when it
    // cannot be made.
    t_object *d = zam_dictionary_new_compact(x->arena, static_cast<t_atom_long>(n),
                                             n ? &x->pair_keys[f.first] : nullptr,
                                             n ? &x->pair_values[f.first] : nullptr);
    x->pair_keys.resize(f.first);
    x->pair_values.resize(f.first);
    if (!d) return false;
    x->frames.pop_back();
    t_atom a;
    atom_setobj(&a, d);
    return append_value(x, &a);
}

bool pop_array(Impl *x) {
    Frame f = x->frames.back();
    size_t n = x->pool.size() - f.first;
    // The array owns the elements from here on, even when it cannot be made.
    t_atomarray *aa =
        zam_atomarray_new_owning(x->arena, static_cast<t_atom_long>(n), n ? &x->pool[f.first] : nullptr);
    x->pool.resize(f.first);
    if (!aa) return false;
    x->frames.pop_back();
    t_atom a;
    atom_setobj(&a, aa);
    return append_value(x, &a);
}

// Frees everything built so far (after a failure).
void discard(Impl *x) {
    for (t_atom &a : x->pool) free_atom_object(&a);
    x->pool.clear();
    for (t_atom &a : x->pair_values) free_atom_object(&a);
    x->pair_values.clear();
    x->pair_keys.clear();
    x->frames.clear();
    if (x->have_done) free_atom_object(&x->done);
    x->have_done = false;
}

// ---- Errors. ----
// The line and column reached after the first `counted` bytes: a carriage
// return, a line feed or the pair of them ends a line.
void position(Impl *x, size_t counted) {
    long line = 1, column = 1;
    for (size_t i = 0; i < counted; i++) {
        const unsigned char c = x->text[i];
        column++;
        if (c == '\r' || (c == '\n' && !(i > 0 && x->text[i - 1] == '\r'))) {
            line++;
            column = 1;
        } else if (c == '\n') {
            column = 1;
        }
    }
    x->line = line;
    x->column = column;
}

void fail(Impl *x, int cls, bool after_number, size_t counted) {
    // Positions are counted here, once: the reading loop does not track them.
    position(x, counted != SIZE_MAX ? counted : x->pos < x->len ? x->pos + 1 : x->len);
    x->failed = true;
    x->fail_state = x->state;
    x->fail_mode = inner_mode(x);
    x->fail_after_number = after_number;
    x->fail_class = cls;
    x->fail_key = x->key;
    // The context: up to 64 bytes before the failing byte and that byte.
    size_t end = x->pos < x->len ? x->pos + 1 : x->len;
    size_t start = end > static_cast<size_t>(kContext + 1) ? end - (kContext + 1) : 0;
    size_t o = 0;
    bool in_white = false;
    for (size_t i = start; i < end; i++) {
        unsigned char c = x->text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (in_white) continue;
            in_white = true;
            c = ' ';
        } else {
            in_white = false;
        }
        x->context[o++] = static_cast<char>(c);
    }
    x->context[o] = 0;
}

void situation(const Impl *x, char *buf, size_t size) {
    const char *key = x->fail_key ? x->fail_key->s_name : "<unknown>";
    int mode = x->fail_mode;
    // After a value in an object the pair is already stored: the object
    // counts as the open key's value still.
    bool in_object = mode == MODE_DICTVALUE || mode == MODE_DICTIONARY;
    if (x->fail_after_number) {
        if (x->fail_class == C_RBRACE) {
            snprintf(buf, size, "'}' character unexpected");
        } else if (x->fail_class == C_RBRACKET) {
            snprintf(buf, size, "']' character unexpected");
        } else if (in_object) {
            snprintf(buf, size, "syntax error in value for key '%s'", key);
        } else {
            snprintf(buf, size, "syntax error in %s", mode_name(mode));
        }
        return;
    }
    switch (x->fail_state) {
    case S_BEGIN: snprintf(buf, size, "parsing object, possible missing initial '{' character"); break;
    case S_OBJ_START: snprintf(buf, size, "parsing object"); break;
    case S_ARR_START: snprintf(buf, size, "parsing array"); break;
    case S_KEY_STR: snprintf(buf, size, "parsing key, possible missing quote"); break;
    case S_STR: snprintf(buf, size, "parsing string, possible missing quote"); break;
    case S_ESC:
        snprintf(buf, size, "%s",
                 x->string_state == S_KEY_STR ? "parsing key, possible missing quote"
                                              : "parsing string, possible missing quote");
        break;
    case S_UNI: snprintf(buf, size, "parsing unicode escape"); break;
    case S_AFTER:
        if (in_object)
            snprintf(buf, size, "',' or '}' character expected after value for key '%s'", key);
        else if (mode == MODE_ARRAY)
            snprintf(buf, size, "',' or ']' character expected in array");
        else
            snprintf(buf, size, "',' or ']' or '}' character expected");
        break;
    case S_LITERAL: snprintf(buf, size, "%s", x->literal_state == 'n' ? "parsing null" : "parsing boolean"); break;
    case S_NUM_MINUS:
    case S_NUM_ZERO:
    case S_NUM_INT:
    case S_NUM_FRAC:
    case S_NUM_E:
    case S_NUM_ESIGN:
    case S_NUM_EXP: snprintf(buf, size, "parsing number"); break;
    case S_COLON:
        snprintf(buf, size, "%s", x->fail_key || mode == MODE_KEY ? "':' character expected after key"
                                                                 : "':' character expected");
        break;
    case S_VALUE:
        if (mode == MODE_DICTVALUE)
            snprintf(buf, size, "value expected for key '%s'", key);
        else if (mode == MODE_ARRAY)
            snprintf(buf, size, "value expected in array, possible extra comma or missing ']'");
        else
            snprintf(buf, size, "value expected, possible extra comma");
        break;
    case S_KEY: snprintf(buf, size, "key expected, possible extra comma or missing '}'"); break;
    case S_DEPTH: snprintf(buf, size, "nesting deeper than %d levels", JSONREADER_MAXDEPTH); break;
    default: snprintf(buf, size, "syntax error"); break;
    }
}

inline int hexval(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The state after a finished value.
inline void after_value(Impl *x) { x->state = S_AFTER; }

// Starts a value at byte c (class cls); false when it cannot start one.
bool start_value(Impl *x, unsigned char c, int cls, bool *error_depth) {
    switch (cls) {
    case C_LBRACE: {
        if (x->frames.size() >= JSONREADER_MAXDEPTH) {
            *error_depth = true;
            return false;
        }
        push(x, MODE_KEY);
        x->state = S_OBJ_START;
        return true;
    }
    case C_LBRACKET:
        if (x->frames.size() >= JSONREADER_MAXDEPTH) {
            *error_depth = true;
            return false;
        }
        push(x, MODE_ARRAY);
        x->state = S_ARR_START;
        return true;
    case C_QUOTE:
        token_reset(x);
        x->state = S_STR;
        return true;
    case C_MINUS:
        token_reset(x);
        token_put(x, '-');
        x->state = S_NUM_MINUS;
        return true;
    case C_ZERO:
        token_reset(x);
        token_put(x, '0');
        x->state = S_NUM_ZERO;
        return true;
    case C_DIGIT:
        token_reset(x);
        token_put(x, static_cast<char>(c));
        x->state = S_NUM_INT;
        return true;
    case C_LOW_T:
    case C_LOW_F:
    case C_LOW_N:
        x->literal_state = c;
        x->literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
        x->literal_index = 1;
        x->state = S_LITERAL;
        return true;
    default: return false;
    }
}

// Ends a number token; false without memory.
bool end_number(Impl *x) {
    t_atom a;
    number_atom(x, x->state == S_NUM_ZERO || x->state == S_NUM_INT, &a);
    after_value(x);
    return append_value(x, &a);
}

inline bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }

// A number starting at pos, read whole when it is well formed and ends at a
// byte that can follow it in its container: a blank that is no control
// byte, a comma, or the bracket or brace that closes that container.  The
// token, the value and the state are then those the byte-by-byte states
// reach once that byte has ended the number, and pos is on the number's
// last byte.  1 when taken, -1 when the number needs the byte-by-byte
// states (malformed, cut short, or followed by anything else; nothing
// changed), 0 without memory (pos on the ending byte).
int whole_number(Impl *x) {
    const unsigned char *t = x->text;
    const size_t start = x->pos, len = x->len;
    size_t j = start;
    if (t[j] == '-') j++;
    if (j >= len) return -1;
    if (t[j] == '0') {
        j++;
    } else if (is_digit(t[j])) {
        while (j < len && is_digit(t[j])) j++;
    } else {
        return -1;
    }
    bool integral = true;
    if (j < len && t[j] == '.') {
        const size_t digits = ++j;
        while (j < len && is_digit(t[j])) j++;
        if (j == digits) return -1;
        integral = false;
    }
    size_t e_at = SIZE_MAX;
    if (j < len && (t[j] == 'e' || t[j] == 'E')) {
        e_at = j++;
        if (j < len && (t[j] == '+' || t[j] == '-')) j++;
        const size_t digits = j;
        while (j < len && is_digit(t[j])) j++;
        if (j == digits) return -1;
        integral = false;
    }
    if (j >= len) return -1;
    const unsigned char end = t[j];
    const int mode = inner_mode(x);
    const bool fits = end == ' ' || end == '\t' || end == '\n' || end == '\r' || end == ',' ||
                      (end == '}' && mode == MODE_DICTVALUE) || (end == ']' && mode == MODE_ARRAY);
    if (!fits) return -1;
    const size_t n = j - start;
    const char *s = reinterpret_cast<const char *>(t + start);
    token_reset(x);
    x->pos = j;
    // The usual forms are converted from the text as number_atom converts
    // them from the token; the others go through the token.
    t_atom a;
    float f = 0;
    if (integral && n <= 18) {
        const bool negative = s[0] == '-';
        int64_t v = 0;
        for (size_t i = negative ? 1 : 0; i < n; i++) v = v * 10 + (s[i] - '0');
        if (negative) v = -v;
        if (v < INT32_MIN || v > INT32_MAX) goto through_token;
        atom_setlong(&a, static_cast<t_atom_long>(v));
    } else if (!integral && e_at == SIZE_MAX && short_float(s, n, &f)) {
        atom_setfloat(&a, f);
    } else {
        goto through_token;
    }
    after_value(x);
    if (!append_value(x, &a)) return 0;
    x->pos = j - 1;
    return 1;
through_token:
    if (!token_reserve(x, n)) return 0;
    std::memcpy(x->token.data(), s, n);
    if (e_at != SIZE_MAX) x->token[e_at - start] = 'e';
    x->token_len = n;
    x->state = integral ? S_NUM_INT : S_NUM_FRAC;
    if (!end_number(x)) return 0;
    x->pos = j - 1;
    return 1;
}

// A raw byte of 0x80 and above inside a string, at x->pos: a valid UTF-8
// sequence from it is taken whole (x->pos moves to its last byte); a byte
// that begins none stands for its Mac Roman character, as in old text, so
// that a text holding such bytes (saved before the writer kept to UTF-8,
// or from a peer) is read all the same.  False when the token cannot grow.
bool string_high_byte(Impl *x) {
    const size_t k = zam_charset::utf8_sequence(x->text + x->pos, x->len - x->pos);
    if (k) {
        if (!token_reserve(x, k)) return false;
        memcpy(x->token.data() + x->token_len, x->text + x->pos, k);
        x->token_len += k;
        x->pos += k - 1;
        return true;
    }
    char mr[4];
    const size_t m = zam_charset::macroman_char(x->text[x->pos], mr);
    if (!token_reserve(x, m)) return false;
    memcpy(x->token.data() + x->token_len, mr, m);
    x->token_len += m;
    return true;
}

// The end of the run of plain string bytes from i on: sixteen bytes at a
// time while they lie inside the text (a byte below 0x20 or from 0x80 on
// reads as negative below 0x20 in a signed comparison), then byte by byte.
inline size_t plain_run_end(const unsigned char *text, size_t i, size_t len) {
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (i + 16 <= len) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask) return i + static_cast<unsigned>(__builtin_ctz(mask));
        i += 16;
    }
    while (i < len && g_plain.b[text[i]]) i++;
    return i;
}

// Appends the bytes from pos up to end (a run that needs no state change)
// to the token and leaves pos on the run's last byte; false (the parse
// failed) without memory.
bool take_run(Impl *x, size_t end) {
    const size_t n = end - x->pos;
    if (!token_reserve(x, n)) {
        post("jsonreader_parse: out of memory");
        fail(x, g_classes.c[x->text[x->pos]], false, x->pos);
        return false;
    }
    memcpy(x->token.data() + x->token_len, x->text + x->pos, n);
    x->token_len += n;
    x->pos = end - 1;
    return true;
}

// The end of the run of blank bytes from i on (the byte at i is blank).
// Most runs are one byte (a space around a colon, after a comma) or a line
// end and its indenting tabs: the byte after the first is looked at alone,
// then sixteen at a time while they lie inside the text, then one by one.
inline size_t blank_run_end(const unsigned char *text, size_t i, size_t len) {
    if (++i >= len || !g_blank.b[text[i]]) return i;
    const __m128i top = _mm_set1_epi8(0x20), nbsp = _mm_set1_epi8(static_cast<char>(0xA0));
    while (i + 16 <= len) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        // 0x01-0x20: at most 0x20 unsigned and not zero; or 0xA0.
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, top), top);
        const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
        const __m128i blank = _mm_or_si128(_mm_andnot_si128(nul, low), _mm_cmpeq_epi8(v, nbsp));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
        if (other) return i + static_cast<unsigned>(__builtin_ctz(other));
        i += 16;
    }
    while (i < len && g_blank.b[text[i]]) i++;
    return i;
}

// The states in which blank bytes are passed over.
constexpr unsigned BETWEEN_TOKENS = 1u << S_BEGIN | 1u << S_OBJ_START | 1u << S_ARR_START | 1u << S_COLON |
                                    1u << S_VALUE | 1u << S_KEY | 1u << S_AFTER;

// The bytes that follow the byte just read are taken on the same turn
// while each is one expected there: a key's colon, the comma after a value
// in a dictionary or an array, the quote that opens the next key or string,
// a bracket or brace that opens a container or closes the innermost one,
// a number that whole_number takes, and runs of blank bytes between them.
// Each step does what its own turn would do; any other byte (an error
// among them) is left to the next turn.  False without memory, pos on the
// byte whose step failed.
inline bool chain(Impl *x) {
    // Position and state stay in registers here, written back on the way
    // out and before each step that reads them from x.
    const unsigned char *const text = x->text;
    const size_t len = x->len;
    size_t pos = x->pos;
    int state = x->state;
    while (pos + 1 < len) {
        const unsigned char n = text[pos + 1];
        if (g_blank.b[n] && ((1u << state) & BETWEEN_TOKENS)) {
            pos = blank_run_end(text, pos + 1, len) - 1;
            continue;
        }
        const bool value = state == S_VALUE || state == S_ARR_START;
        if (n == '"') {
            bool key;
            if (state == S_KEY || state == S_OBJ_START) key = true;
            else if (value) key = false;
            else break;
            token_reset(x);
            // A key or string of plain bytes alone, closed before the end
            // of the text, is read whole; any other is left to the turns
            // of its bytes.
            const size_t first = pos + 2, end = plain_run_end(text, first, len);
            if (end < len && text[end] == '"' && token_reserve(x, end - first)) {
                const size_t m = end - first;
                std::memcpy(x->token.data(), text + first, m);
                x->token_len = m;
                x->token[m] = 0;
                pos = end;
                if (key) {
                    x->key = key_symbol(x);
                    x->frames.back().key = x->key;
                    state = S_COLON;
                    continue;
                }
                x->pos = pos;
                x->state = S_STR;
                t_atom a;
                if (!string_atom(x, &a)) return false;
                after_value(x);
                if (!append_value(x, &a)) return false;
                state = S_AFTER;
                continue;
            }
            state = key ? S_KEY_STR : S_STR;
        } else if (n == ':' && state == S_COLON) {
            x->frames.back().mode = MODE_DICTVALUE;
            state = S_VALUE;
        } else if (n == ',' && state == S_AFTER) {
            const int mode = inner_mode(x);
            if (mode == MODE_DICTIONARY) {
                x->frames.back().mode = MODE_KEY;
                state = S_KEY;
            } else if (mode == MODE_ARRAY) {
                state = S_VALUE;
            } else {
                break;
            }
        } else if (value && (is_digit(n) || n == '-')) {
            x->pos = pos + 1;
            x->state = state;
            const int taken = whole_number(x);
            if (taken < 0) break;
            if (taken == 0) return false;
            pos = x->pos;
            state = x->state;
            continue;
        } else if (value && (n == '[' || n == '{')) {
            if (x->frames.size() >= JSONREADER_MAXDEPTH) break;
            push(x, n == '[' ? MODE_ARRAY : MODE_KEY);
            state = n == '[' ? S_ARR_START : S_OBJ_START;
        } else if ((n == '}' && (state == S_OBJ_START || (state == S_AFTER && inner_mode(x) == MODE_DICTIONARY))) ||
                   (n == ']' && (state == S_ARR_START || (state == S_AFTER && inner_mode(x) == MODE_ARRAY)))) {
            x->pos = ++pos;
            x->state = state;
            if (!(n == '}' ? pop_dictionary(x) : pop_array(x))) return false;
            state = S_AFTER;
            continue;
        } else {
            break;
        }
        pos++;
        if (state == S_KEY_STR || state == S_STR) break;
    }
    x->pos = pos;
    x->state = state;
    return true;
}

// Runs the machine over the text.  0 with the value in x->done, or -1.
t_zam_err run(Impl *x) {
    bool oom = false;
    for (; x->pos < x->len; x->pos++) {
        unsigned char c = x->text[x->pos];
        // Inside a string, a run of plain bytes is taken at once.
        if ((x->state == S_STR || x->state == S_KEY_STR) && g_plain.b[c] && !x->pending_high) {
            if (!take_run(x, plain_run_end(x->text, x->pos + 1, x->len))) return ZAM_ERR_GENERIC;
            continue;
        }
        // Between tokens, a run of blank bytes is passed over at once.
        if (g_blank.b[c] && ((1u << x->state) & BETWEEN_TOKENS)) {
            x->pos = blank_run_end(x->text, x->pos, x->len) - 1;
            continue;
        }
        // Inside a number's digits, the rest of the run is taken at once.
        if ((x->state == S_NUM_INT || x->state == S_NUM_FRAC || x->state == S_NUM_EXP) &&
            static_cast<unsigned>(c - '0') < 10u) {
            size_t end = x->pos + 1;
            while (end < x->len && static_cast<unsigned>(x->text[end] - '0') < 10u) end++;
            if (!take_run(x, end)) return ZAM_ERR_GENERIC;
            continue;
        }
        int cls = g_classes.c[c];
        if (cls == C_END) break;
        if (cls == C_IGNORE) continue;
        if (c == 0xA0 && x->state != S_STR && x->state != S_KEY_STR) cls = C_WHITE;
        bool reprocess;
        bool after_number = false;
        int next = S_BEGIN; // the state after a number byte
        do {
            reprocess = false;
            switch (x->state) {
            case S_BEGIN:
                if (cls == C_WHITE || cls == C_SPACE) break;
                if (cls == C_LBRACE || cls == C_LBRACKET) {
                    bool deep = false;
                    if (!start_value(x, c, cls, &deep)) {
                        oom = true;
                        goto error;
                    }
                    break;
                }
                goto error;
            case S_OBJ_START:
                if (cls == C_WHITE || cls == C_SPACE) break;
                if (cls == C_QUOTE) {
                    token_reset(x);
                    x->state = S_KEY_STR;
                    break;
                }
                if (cls == C_RBRACE) {
                    if (!pop_dictionary(x)) {
                        oom = true;
                        goto error;
                    }
                    after_value(x);
                    break;
                }
                goto error;
            case S_KEY:
                if (cls == C_WHITE || cls == C_SPACE) break;
                if (cls == C_QUOTE) {
                    token_reset(x);
                    x->state = S_KEY_STR;
                    break;
                }
                goto error;
            case S_ARR_START:
                if (cls == C_WHITE || cls == C_SPACE) break;
                if (cls == C_RBRACKET) {
                    if (!pop_array(x)) {
                        oom = true;
                        goto error;
                    }
                    after_value(x);
                    break;
                }
                [[fallthrough]];
            case S_VALUE: {
                if (cls == C_WHITE || cls == C_SPACE) break;
                if (cls == C_MINUS || cls == C_ZERO || cls == C_DIGIT) {
                    const int taken = whole_number(x);
                    if (taken > 0) break;
                    if (taken == 0) {
                        cls = g_classes.c[x->text[x->pos]];
                        oom = true;
                        goto error;
                    }
                }
                bool deep = false;
                if (start_value(x, c, cls, &deep)) break;
                if (deep) x->state = S_DEPTH;
                goto error;
            }
            case S_KEY_STR:
            case S_STR:
                if (cls == C_QUOTE) {
                    if (!flush_surrogate(x)) {
                        oom = true;
                        goto error;
                    }
                    x->token[x->token_len] = 0;
                    if (x->state == S_KEY_STR) {
                        // Keys are taken as their text, whatever it reads as.
                        x->key = key_symbol(x);
                        x->frames.back().key = x->key;
                        x->state = S_COLON;
                    } else {
                        t_atom a;
                        if (!string_atom(x, &a)) {
                            oom = true;
                            goto error;
                        }
                        after_value(x);
                        if (!append_value(x, &a)) {
                            oom = true;
                            goto error;
                        }
                    }
                    break;
                }
                if (cls == C_WHITE && c != 0xA0) goto error; // raw tab, line feed or carriage return
                if (cls == C_BACKSLASH) {
                    x->string_state = x->state;
                    x->state = S_ESC;
                    break;
                }
                if (x->pending_high && !flush_surrogate(x)) {
                    oom = true;
                    goto error;
                }
                if (c >= 0x80) {
                    if (!string_high_byte(x)) {
                        oom = true;
                        goto error;
                    }
                    break;
                }
                if (!token_put(x, static_cast<char>(c))) {
                    oom = true;
                    goto error;
                }
                break;
            case S_ESC: {
                char out = 0;
                switch (c) {
                case '"': out = '"'; break;
                case '\\': out = '\\'; break;
                case '/': out = '/'; break;
                case 'b': out = 8; break;
                case 'f': out = 12; break;
                case 'n': out = 10; break;
                case 'r': out = 13; break;
                case 't': out = 9; break;
                case 'u':
                    x->state = S_UNI;
                    x->uni_value = 0;
                    x->uni_digits = 0;
                    x->token_escaped = true;
                    break;
                default: goto error;
                }
                if (x->state == S_UNI) break;
                if ((x->pending_high && !flush_surrogate(x)) || !token_put(x, out)) {
                    oom = true;
                    goto error;
                }
                x->state = x->string_state;
                break;
            }
            case S_UNI: {
                int h = hexval(c);
                if (h < 0) goto error;
                x->uni_value = (x->uni_value << 4) | static_cast<unsigned>(h);
                if (++x->uni_digits < 4) break;
                unsigned u = x->uni_value;
                bool ok = true;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    ok = flush_surrogate(x);
                    x->pending_high = u;
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    if (x->pending_high) {
                        unsigned cp = 0x10000 + ((x->pending_high - 0xD800) << 10) + (u - 0xDC00);
                        x->pending_high = 0;
                        ok = token_put_utf8(x, cp);
                    } else {
                        ok = token_put_utf8(x, 0xFFFD);
                    }
                } else {
                    ok = flush_surrogate(x) && token_put_utf8(x, u);
                }
                if (!ok) {
                    oom = true;
                    goto error;
                }
                x->state = x->string_state;
                break;
            }
            case S_COLON:
                if (cls == C_WHITE || cls == C_SPACE) break;
                if (cls == C_COLON) {
                    x->frames.back().mode = MODE_DICTVALUE;
                    x->state = S_VALUE;
                    break;
                }
                goto error;
            case S_AFTER: {
                if (cls == C_WHITE || cls == C_SPACE) break;
                int mode = inner_mode(x);
                if (cls == C_COMMA) {
                    if (mode == MODE_DICTIONARY) {
                        x->frames.back().mode = MODE_KEY;
                        x->state = S_KEY;
                        break;
                    }
                    if (mode == MODE_ARRAY) {
                        x->state = S_VALUE;
                        break;
                    }
                    goto error;
                }
                if (cls == C_RBRACE && mode == MODE_DICTIONARY) {
                    if (!pop_dictionary(x)) {
                        oom = true;
                        goto error;
                    }
                    break;
                }
                if (cls == C_RBRACKET && mode == MODE_ARRAY) {
                    if (!pop_array(x)) {
                        oom = true;
                        goto error;
                    }
                    break;
                }
                goto error;
            }
            case S_LITERAL:
                if (static_cast<char>(c) != x->literal[x->literal_index]) goto error;
                if (x->literal[++x->literal_index] == 0) {
                    t_atom a;
                    a.a_type = A_NOTHING;
                    a.a_w.w_obj = nullptr;
                    after_value(x);
                    if (!append_value(x, &a)) {
                        oom = true;
                        goto error;
                    }
                }
                break;
            // Each number byte that is kept goes through number_byte below,
            // with the state it leads to; 'e' and 'E' are kept as 'e'.
            case S_NUM_MINUS:
                if (cls == C_ZERO || cls == C_DIGIT) {
                    next = cls == C_ZERO ? S_NUM_ZERO : S_NUM_INT;
                    goto number_byte;
                }
                goto error;
            case S_NUM_ZERO:
            case S_NUM_INT:
                if (cls == C_DIGIT || cls == C_ZERO) {
                    if (x->state == S_NUM_ZERO) goto error; // a leading zero
                    next = S_NUM_INT;
                    goto number_byte;
                }
                if (cls == C_POINT) {
                    next = S_NUM_FRAC;
                    goto number_byte;
                }
                if (cls == C_LOW_E || cls == C_E) goto exponent;
                goto end_of_number;
            case S_NUM_FRAC:
                if (cls == C_DIGIT || cls == C_ZERO) {
                    next = S_NUM_FRAC;
                    goto number_byte;
                }
                if (cls == C_LOW_E || cls == C_E) goto exponent;
                goto end_of_number;
            case S_NUM_E:
                if (cls == C_PLUS || cls == C_MINUS) {
                    next = S_NUM_ESIGN;
                    goto number_byte;
                }
                [[fallthrough]];
            case S_NUM_ESIGN:
                if (cls == C_DIGIT || cls == C_ZERO) {
                    next = S_NUM_EXP;
                    goto number_byte;
                }
                goto error;
            case S_NUM_EXP:
                if (cls == C_DIGIT || cls == C_ZERO) {
                    next = S_NUM_EXP;
                    goto number_byte;
                }
                goto end_of_number;
            default: goto error;
            exponent:
                c = 'e';
                next = S_NUM_E;
            number_byte:
                if (!token_put(x, static_cast<char>(c))) {
                    oom = true;
                    goto error;
                }
                x->state = next;
                break;
            end_of_number:
                if (!end_number(x)) {
                    oom = true;
                    goto error;
                }
                // The byte that ended the number is the next input.
                reprocess = true;
                after_number = true;
                break;
            }
            continue;
        error:
            if (oom && !x->failed) post("jsonreader_parse: out of memory");
            fail(x, cls, after_number && x->state == S_AFTER);
            return ZAM_ERR_GENERIC;
        } while (reprocess);
        if (!chain(x)) {
            if (!x->failed) post("jsonreader_parse: out of memory");
            fail(x, g_classes.c[x->text[x->pos]]);
            return ZAM_ERR_GENERIC;
        }
        // A string just opened: its first run of plain bytes is taken now
        // rather than on the next turn.
        if ((x->state == S_STR || x->state == S_KEY_STR) && x->pos + 1 < x->len && g_plain.b[x->text[x->pos + 1]] &&
            !x->pending_high) {
            x->pos++;
            if (!take_run(x, plain_run_end(x->text, x->pos + 1, x->len))) return ZAM_ERR_GENERIC;
        }
    }
    // The end of the text: complete only after the top-level value.
    if (x->state == S_AFTER && x->frames.empty() && x->have_done) return ZAM_ERR_NONE;
    // The text ended (or reached a NUL) before the value was complete: the
    // last byte read is the failing one.
    if (x->pos > 0) x->pos--;
    else x->len = 0;
    fail(x, C_END);
    return ZAM_ERR_GENERIC;
}

void reader_freemethod(Reader *r) {
    if (r->impl) {
        discard(r->impl);
        delete r->impl;
        r->impl = nullptr;
    }
}

} // namespace

extern "C" {

t_object *jsonreader_new(void) {
    if (!s_reader_class) {
        t_class *c = class_new("jsonreader", as_method(jsonreader_new), as_method(reader_freemethod),
                               static_cast<t_atom_long>(sizeof(Reader)), nullptr, A_CANT, 0);
        if (!c) return nullptr;
        class_addmethod(c, as_method(jsonreader_parse), "parse", A_CANT, 0);
        class_addmethod(c, as_method(jsonreader_parse_len), "parse_len", A_CANT, 0);
        class_addmethod(c, as_method(jsonreader_errorstring), "errorstring", A_CANT, 0);
        if (class_register(gensym("nobox"), c) != ZAM_ERR_NONE) {
            class_free(c);
            return nullptr;
        }
        s_reader_class = c;
    }
    auto *r = static_cast<Reader *>(object_alloc(s_reader_class));
    if (!r) return nullptr;
    r->impl = new (std::nothrow) Impl;
    if (!r->impl) {
        object_free(r);
        return nullptr;
    }
    return &r->ob;
}

void jsonreader_free(t_object *r) {
    if (r) reader_freemethod(reinterpret_cast<Reader *>(r));
}

t_zam_err jsonreader_parse(t_object *r, const char *text, t_atom *out) {
    if (!r || !text || !out) return ZAM_ERR_GENERIC;
    return jsonreader_parse_len(r, text, static_cast<t_atom_long>(strnlen(text, INT32_MAX)), out);
}

t_zam_err jsonreader_parse_len(t_object *ro, const char *text, t_atom_long len, t_atom *out) {
    if (!ro || !text || !out || len < 0) return ZAM_ERR_GENERIC;
    Impl *x = reinterpret_cast<Reader *>(ro)->impl;
    if (!x) return ZAM_ERR_GENERIC;
    size_t n = static_cast<size_t>(len);
    if (n > 0 && text[n - 1] == 0) n--;
    // A UTF-8 byte-order mark, which some editors put before the text, is
    // no part of it; positions in error texts count from after it.
    if (n >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3)) {
        text += 3;
        n -= 3;
    }
    x->text = reinterpret_cast<const unsigned char *>(text);
    x->len = n;
    x->pos = 0;
    x->state = S_BEGIN;
    x->key = nullptr;
    x->line = 1;
    x->column = 1;
    x->failed = false;
    x->have_done = false;
    x->context[0] = 0;
    x->frames.clear();
    x->pool.clear();
    x->pair_keys.clear();
    x->pair_values.clear();
    try {
        if (x->token.size() < 8192) x->token.assign(8192, 0);
    } catch (...) {
        x->result = ZAM_ERR_GENERIC;
        return ZAM_ERR_GENERIC;
    }
    // A text of a quarter megabyte reads into a tree of a megabyte or more.
    x->arena = n >= (size_t{1} << 18) ? sysmem_arena_new_large() : sysmem_arena_new();
    token_reset(x);
    t_zam_err err = run(x);
    if (err == ZAM_ERR_NONE) {
        *out = x->done;
        x->have_done = false;
    } else {
        discard(x);
    }
    x->result = err;
    x->text = nullptr;
    sysmem_arena_free(x->arena);
    x->arena = nullptr;
    // The token buffer returns to its first size between parses.
    if (x->token.size() > 8192) {
        std::vector<char> small(8192, 0);
        x->token.swap(small);
    }
    return err;
}

t_zam_err jsonreader_errorstring(t_object *ro, const char *text, char *buf) {
    if (!ro || !buf) return ZAM_ERR_GENERIC;
    Impl *x = reinterpret_cast<Reader *>(ro)->impl;
    if (!x || !x->failed) {
        snprintf(buf, 256, "error: none");
        return ZAM_ERR_NONE;
    }
    char what[256];
    situation(x, what, sizeof what);
    // Formatted in full, then cut to the caller's 256 bytes.
    char full[512];
    int n = snprintf(full, sizeof full, "%s: line=%ld, char=%ld, text='...%s'", what, x->line, x->column, x->context);
    size_t len = n < 0 ? 0 : static_cast<size_t>(n) < sizeof full ? static_cast<size_t>(n) : sizeof full - 1;
    if (len > 255) len = 255;
    memcpy(buf, full, len);
    buf[len] = 0;
    return ZAM_ERR_NONE;
}

static const char *skip_matching(const char *p, char open, char close) {
    if (!p || *p != open) return nullptr;
    long depth = 0;
    bool in_string = false;
    for (; *p; p++) {
        char c = *p;
        if (in_string) {
            if (c == '\\') {
                if (!p[1]) return nullptr;
                p++;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == open) {
            depth++;
        } else if (c == close) {
            if (--depth == 0) return p + 1;
        }
    }
    return nullptr;
}

const char *json_skipobject(const char *p) { return skip_matching(p, '{', '}'); }
const char *json_skiparray(const char *p) { return skip_matching(p, '[', ']'); }

} // extern "C"
