// The text functions of the text editor window: the encoding of a text,
// its conversion to UTF-8, the line breaks of a saved file, and finding.
#include "jpatcherlib/textwindow/jed_internal.h"

#include "zam/zam.h"
#include "zam/zam_charset.h"

namespace zam_jed {

// Null or empty text counts as "utf-8", so text_to_utf8 then takes its plain copy branch.
t_symbol *text_encoding(const char *text, size_t len) {
    if (!text || len == 0) return gensym("utf-8");
    return charset_isvalidutf8(text, static_cast<t_atom_long>(len), nullptr) ? gensym("utf-8") : gensym("macroman");
}

bool text_to_utf8(const char *text, size_t len, t_symbol *encoding, std::string &out) {
    out.clear();
    if (!text) return false;
    // Symbols are compared by pointer, which works because gensym gives one symbol per name.
    if (encoding == gensym("utf-8")) {
        out.assign(text, len);
        return true;
    }
    // Empty text succeeds with out empty, without calling the converter.
    if (len == 0) return true;
    char *converted = nullptr;
    t_atom_long outlen = 0;
    if (charset_convert(encoding, text, static_cast<t_atom_long>(len), gensym("utf-8"), &converted, &outlen) != 0 ||
        !converted)
        return false;
    // The converted block ends in a zero byte of its own, counted.
    size_t n = outlen > 0 ? static_cast<size_t>(outlen) : 0;
    if (n && converted[n - 1] == 0) n--;
    out.assign(converted, n);
    // The string has its own copy by now, so the converted block can go.
    sysmem_freeptr(converted);
    return true;
}

std::string text_with_lf(const char *text, size_t len) {
    std::string out;
    if (!text) return out;
    if (len && text[len - 1] == 0) len--;
    out.reserve(len);
    for (size_t i = 0; i < len; i++) {
        const char c = text[i];
        if (c == '\r') {
            out += '\n';
            // Skips the LF of a pair, so "a\r\n\rb" becomes "a\n\nb".
            if (i + 1 < len && text[i + 1] == '\n') i++;
        } else {
            out += c;
        }
    }
    return out;
}

int find_next_index(const juce::String &text, const juce::String &what, int caret) {
    if (what.isEmpty()) return -1;
    caret = juce::jlimit(0, text.length(), caret);
    const int i = text.indexOfIgnoreCase(caret, what);
    // A match starting at the caret counts. For "ab" in "abcab", caret 1 gives 3, and caret 4
    // wraps to 0.
    return i >= 0 ? i : text.indexOfIgnoreCase(0, what);
}

int find_prev_index(const juce::String &text, const juce::String &what, int caret) {
    if (what.isEmpty()) return -1;
    caret = juce::jlimit(0, text.length(), caret);
    // The shortened text passes over a match that ends at the caret: for "ab" in "abab", caret 4
    // searches "aba" and gives 0.
    const int i = caret > 1 ? text.substring(0, caret - 1).lastIndexOfIgnoreCase(what) : -1;
    return i >= 0 ? i : text.lastIndexOfIgnoreCase(what);
}

} // namespace zam_jed
