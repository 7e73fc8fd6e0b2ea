// The tokenizer that turns text into atoms: numbers (decimal, "0x"
// hexadecimal, floats with a point), symbols, double-quoted symbols,
// backslash escapes, the separators ";" and ",", and "$" arguments.
#include "zam/zam.h"
#include "core/data/atom_internal.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kTokenMax = kZamAtomTokenSize - 1;

// ASCII white space only; bytes above 127 are never white space.
inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

enum class NumKind { None, Long, Hex, Float };

// An optional "-", then digits with at most one "." and at least one
// digit; "0x" (lower-case x, no sign) makes the digits hexadecimal.
NumKind number_kind(const char *s) {
    bool neg = false;
    if (*s == '-') {
        neg = true;
        s++;
    }
    bool hex = !neg && s[0] == '0' && s[1] == 'x';
    if (hex) s += 2;
    int digits = 0, points = 0;
    for (; *s; s++) {
        if (*s == '.') {
            if (++points > 1) return NumKind::None;
        } else if (hex ? is_hex_digit(*s) : is_digit(*s)) {
            digits++;
        } else {
            return NumKind::None;
        }
    }
    if (!digits) return NumKind::None;
    if (points) return NumKind::Float;
    return hex ? NumKind::Hex : NumKind::Long;
}

// A decimal long saturated at the ends of the 32-bit range.
t_atom_long read_decimal(const char *s) {
    long v = std::strtol(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<t_atom_long>(v);
}

// A hexadecimal number read as an unsigned 32-bit word (saturated) and
// kept bit for bit, so 0xFFFFFFFF is -1.
t_atom_long read_hex(const char *s) {
    unsigned long v = std::strtoul(s, nullptr, 16);
    if (v > 0xFFFFFFFFUL) v = 0xFFFFFFFFUL;
    return static_cast<t_atom_long>(static_cast<t_atom_ulong>(v));
}

} // namespace

bool zam_atom_lex_next(char *token, const char *text, size_t *pos, size_t len, t_atom *out) {
    size_t p = *pos;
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
    size_t n = 0;
    bool in_quotes = false, quoted = false;
    // Inside quotes characters past the token bound are dropped; outside
    // quotes the bound ends the token, so no byte of the text is lost.
    auto store = [&](char c) {
        if (n < kTokenMax) token[n++] = c;
    };
    while (p < len) {
        char c = text[p];
        if (!in_quotes && (is_space(c) || c == ';' || c == ',')) break;
        if (!in_quotes && n >= kTokenMax) break;
        if (c == '\\') {
            p++;
            if (p < len) store(text[p++]);
            continue;
        }
        if (c == '"') {
            p++;
            if (in_quotes) {
                in_quotes = false;
                quoted = true;
            } else {
                in_quotes = true;
            }
            continue;
        }
        store(c);
        p++;
    }
    token[n] = 0;
    *pos = p;

    if (quoted) {
        out->a_type = A_SYM;
        out->a_w.w_sym = gensym(token);
        return true;
    }
    if (n == 0) {
        // Only a lone trailing backslash or an unclosed empty quote: the
        // text has ended.
        *pos = len;
        return false;
    }
    zam_atom_classify_token(token, began_with_dollar, out);
    return true;
}

bool zam_atom_token_is_number(const char *token) { return number_kind(token) != NumKind::None; }

void zam_atom_classify_token(const char *token, bool began_with_dollar, t_atom *out) {
    if (began_with_dollar && token[0] == '$' && is_digit(token[1])) {
        if (token[2] == 0) {
            out->a_type = A_DOLLAR;
            out->a_w.w_long = token[1] - '0';
            return;
        }
        if (!(token[2] >= '1' && token[2] <= '9')) {
            out->a_type = A_DOLLSYM;
            out->a_w.w_sym = gensym(token + 1);
            return;
        }
    }
    switch (number_kind(token)) {
    case NumKind::Long:
        out->a_type = A_LONG;
        out->a_w.w_long = read_decimal(token);
        return;
    case NumKind::Hex:
        out->a_type = A_LONG;
        out->a_w.w_long = read_hex(token);
        return;
    case NumKind::Float: {
        // Saturated at the largest float, as longs are at the ends of their
        // range: an infinity would be written back as the symbol "inf".
        float f = std::strtof(token, nullptr);
        if (std::isinf(f)) f = std::copysign(FLT_MAX, f);
        out->a_type = A_FLOAT;
        out->a_w.w_float = f;
        return;
    }
    case NumKind::None: break;
    }
    out->a_type = A_SYM;
    out->a_w.w_sym = gensym(token);
}
