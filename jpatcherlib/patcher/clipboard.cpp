// The clipboard's back ends, the classification of clipboard text and the
// "clipboard" class (see include/zam/zam_clipboard.h and
// clipboard_internal.h).
#include "jpatcherlib/patcher/clipboard_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam_clipboard.h"

#include "zam/zam.h"
#include "zam/zam_compression.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_json.h"
#include "zam/zam_jwind.h"
#include "zam/zam_loader_patcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The text editor window of the tool windows ("newfrom" opens plain text
// in one).
#include "zam/zam_jed.h"

namespace zam_clipboard {

namespace {

// Gives the patcher one clipboard with two places behind it: the system's text clipboard when
// use_system allows it, and the in-process s_store otherwise and for pictures. Text passes through
// read_text and write_text as UTF-8, while get_flavour and put_flavour exchange kUnicodeText as
// UTF-16 bytes. What kind of text is held is not stored but worked out from the content by
// json_kind and is_old_text on reading. The clip_ methods offer this through the "clipboard"
// class, whose instances hold no data of their own, and clip_newfrom turns the content into a new
// document. clipboard_initclass must run before an instance can be made.
t_atom_long s_system = 1;

// The in-process clipboard: every flavour when the system one is not
// used, the picture always.
struct Store {
    // Indexed by Flavour. The flag is kept apart from the data so that a flavour stored with no
    // bytes still counts as present.
    bool has[3] = {false, false, false};
    std::string data[3];
} s_store;

// Decided afresh on each call, so the same program can reach the system clipboard from the message
// thread and s_store from another thread.
bool use_system() {
    if (!s_system) return false;
    const char *display = std::getenv("DISPLAY");
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    // An existing JUCE message manager is required but not created here, and the call must come
    // from its thread; without a display the in-process store serves instead.
    return display && *display && mm && mm->isThisTheMessageThread();
}

void store_clear() {
    for (int i = 0; i < 3; i++) {
        s_store.has[i] = false;
        s_store.data[i].clear();
    }
}

// Appends one code point as UTF-8, six bits to each continuation byte: 0xE9 becomes 0xC3 0xA9.
// Surrogates are not checked here; utf16_to_utf8 replaces lone ones before calling.
void put_code(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Low byte first whatever the machine's byte order, matching the reader in utf16_to_utf8: 0x20AC
// is written as AC 20.
void put_unit(std::string &out, uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Gives the index of the first character that is not a space, or the size of the text when there
// is none, so callers check the index before using it.
size_t skip_space(const std::string &t) {
    size_t i = 0;
    while (i < t.size() && is_space(static_cast<unsigned char>(t[i]))) i++;
    return i;
}

// The position is compared with the size first, since the unsigned subtraction would wrap for a
// position past the end.
bool starts_with(const std::string &t, size_t at, const char *s) {
    const size_t n = std::strlen(s);
    return at <= t.size() && t.size() - at >= n && t.compare(at, n, s) == 0;
}

} // namespace

// Decodes strictly and goes on after damage: a byte that starts no valid sequence becomes U+FFFD
// and decoding resumes at the next byte. The result holds raw little-endian units with no byte
// order mark or terminator, so its size is in bytes.
std::string utf8_to_utf16(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else {
            size_t need = 0;
            uint32_t min = 0;
            if ((b & 0xE0) == 0xC0) need = 1, c = b & 0x1F, min = 0x80;
            else if ((b & 0xF0) == 0xE0) need = 2, c = b & 0x0F, min = 0x800;
            else if ((b & 0xF8) == 0xF0) need = 3, c = b & 0x07, min = 0x10000;
            // The lead byte and all its continuation bytes must lie within the text; this is what
            // keeps p[i + k] below from reading past the end.
            bool ok = need > 0 && n - i > need;
            for (size_t k = 1; ok && k <= need; k++) {
                if ((p[i + k] & 0xC0) != 0x80) ok = false;
                else c = (c << 6) | (p[i + k] & 0x3F);
            }
            // Rejects overlong forms, values above the Unicode range and encoded surrogates. C0 80
            // decodes to 0, below its minimum of 0x80, so each of the two bytes ends up as a
            // U+FFFD.
            if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
            // Only a valid sequence is skipped whole; otherwise len stays 1, so a good character
            // right after a broken lead byte is kept.
            if (ok) len = need + 1;
            else c = 0xFFFD;
        }
        i += len;
        if (c >= 0x10000) {
            // Splits the code point into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
            // gives 0xD83D and 0xDE00.
            c -= 0x10000;
            put_unit(out, 0xD800 | (c >> 10));
            put_unit(out, 0xDC00 | (c & 0x3FF));
        } else {
            put_unit(out, c);
        }
    }
    return out;
}

// The inverse of utf8_to_utf16 for valid text. An odd last byte is dropped by the division, and a
// surrogate without its partner becomes U+FFFD.
std::string utf16_to_utf8(const std::string &utf16) {
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(utf16.data());
    const size_t units = utf16.size() / 2;
    auto unit = [p](size_t k) { return static_cast<uint32_t>(p[2 * k] | (p[2 * k + 1] << 8)); };
    for (size_t k = 0; k < units; k++) {
        uint32_t c = unit(k);
        // The test that a next unit exists comes before unit(k + 1) is read, so a high surrogate
        // at the very end falls through to the replacement below.
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
            // The low half has been used up with the high one; without this step it would be read
            // again as a lone surrogate.
            k++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        put_code(out, c);
    }
    return out;
}

// Returns false and leaves the output alone when the flavour is absent. Pictures skip the system
// clipboard altogether and come from s_store.
bool get_flavour(Flavour f, std::string &out) {
    if (f != kPicture && use_system()) {
        if (f == kByteText) return false;
        const std::string t = juce::SystemClipboard::getTextFromClipboard().toStdString();
        // The system's text gives no way here to tell empty from absent, so empty counts as
        // absent; in s_store an empty text is still present.
        if (t.empty()) return false;
        out = utf8_to_utf16(t);
        return true;
    }
    if (!s_store.has[f]) return false;
    out = s_store.data[f];
    return true;
}

// The store is emptied in both cases, because a picture may lie there even while text goes through
// the system.
void clear() {
    if (use_system()) juce::SystemClipboard::copyTextToClipboard(juce::String());
    store_clear();
}

// Replaces the whole clipboard, not just one flavour: clear runs first, so a new picture also
// drops the old text and a new text the old picture.
void put_flavour(Flavour f, const std::string &data) {
    clear();
    if (f != kPicture && use_system()) {
        // The system takes a terminated UTF-8 string, so text is cut at its first zero character
        // on this path, while the store keeps the full length.
        juce::SystemClipboard::copyTextToClipboard(
            f == kUnicodeText ? juce::String::fromUTF8(utf16_to_utf8(data).c_str())
                              : juce::String::fromUTF8(data.c_str()));
        return;
    }
    s_store.has[f] = true;
    s_store.data[f] = data;
}

// Gives UTF-8 from wherever the text is. In the store kUnicodeText is preferred and converted, and
// kByteText is handed out unchanged as the fallback.
bool read_text(std::string &out) {
    if (use_system()) {
        out = juce::SystemClipboard::getTextFromClipboard().toStdString();
        return !out.empty();
    }
    std::string raw;
    if (get_flavour(kUnicodeText, raw)) {
        out = utf16_to_utf8(raw);
        return true;
    }
    return get_flavour(kByteText, out);
}

void write_text(const std::string &utf8) {
    if (use_system()) {
        // This branch does not pass through put_flavour, so the store has to be emptied here or an
        // earlier picture would remain beside the new text.
        store_clear();
        juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(utf8.c_str()));
        return;
    }
    put_flavour(kUnicodeText, utf8_to_utf16(utf8));
}

// ---- Classification. ----

t_atom_long json_kind(const std::string &t) {
    // A search for key names rather than a parse, so it is cheap but says nothing about whether
    // the JSON is complete; clip_todictionary finds that out.
    const size_t i = skip_space(t);
    if (i < t.size() && t[i] == '{') {
        // Tested before "attributes", so a text holding both keys counts as a patcher.
        if (t.find("\"boxes\"") != std::string::npos) return kPatcherDictionary;
        if (t.find("\"attributes\"") != std::string::npos) return kAttributeDictionary;
    }
    if (compression_istextcompressedjson(t.c_str(), static_cast<t_atom_long>(t.size())))
        return kPatcherDictionary;
    return 0;
}

// Looks only at the first characters after leading space; a marker further down does not make the
// text old text.
bool is_old_text(const std::string &t) {
    const size_t i = skip_space(t);
    return starts_with(t, i, "zam v2;") || starts_with(t, i, "#P") || starts_with(t, i, "#N");
}

// JSON is tried first, and old text is considered only when json_kind gives 0.
t_atom_long classify(const std::string &t) {
    if (const t_atom_long k = json_kind(t)) return k;
    return is_old_text(t) ? kOldText : kUnknownText;
}

namespace {

// Gives 0, 1 or 2, where 2 means two or more. The first box's value is skipped whole, so the boxes
// of a patcher nested inside it are not taken for a second one.
t_atom_long dictionary_object_count(const std::string &t) {
    const char key[] = "\"box\"";
    const size_t first = t.find(key);
    if (first == std::string::npos) return 0;
    // The value of the first box: skipped to see whether another follows.
    size_t i = first + sizeof key - 1;
    while (i < t.size() && (is_space(static_cast<unsigned char>(t[i])) || t[i] == ':')) i++;
    const char *end = i < t.size() ? json_skipobject(t.c_str() + i) : nullptr;
    // A value that is no complete object: there is no second box to find.
    if (!end) return 1;
    const size_t after = static_cast<size_t>(end - t.c_str());
    return t.find(key, after) != std::string::npos ? 2 : 1;
}

// Same scale as dictionary_object_count, with 2 for two or more. A copycount written in the text
// is believed; without one the "#P" lines are counted.
t_atom_long oldtext_object_count(const std::string &t) {
    const char marker[] = "window clipboard copycount";
    const size_t m = t.find(marker);
    if (m != std::string::npos) {
        size_t i = m + sizeof marker - 1;
        if (i < t.size()) i++; // the space after the marker
        // Stopping once n reaches 3 keeps long digit runs from overflowing, since the result is
        // capped at 2 anyway: "12" gives n = 12 and returns 2. No digits give 0.
        long n = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && n < 3) n = n * 10 + (t[i++] - '0');
        return n >= 2 ? 2 : n;
    }
    // What follows "#P" on lines that are not counted as objects. Each begins with the space,
    // because the comparison starts right after the two characters of "#P".
    static const char *const skipped[] = {" window setfont", " connect", " pop", " fasten", " objectname",
                                          " window linecount"};
    t_atom_long count = 0;
    // Ends at the second object found, as more would not change the answer. An object line
    // followed by "#P connect" counts 1.
    for (size_t at = t.find("#P"); at != std::string::npos && count <= 1; at = t.find("#P", at + 2)) {
        // "#P" heads a line only at the start, or after a separator.
        if (at > 0 && !is_space(static_cast<unsigned char>(t[at - 1])) && t[at - 1] != ';') continue;
        bool skip = false;
        for (const char *s : skipped) skip = skip || starts_with(t, at + 2, s);
        if (!skip) count++;
    }
    return count > 1 ? 2 : count;
}

} // namespace

// Only patcher dictionaries and old text have objects to count; plain text and attribute
// dictionaries give 0.
t_atom_long object_count(const std::string &t) {
    switch (classify(t)) {
    case kPatcherDictionary: {
        if (compression_istextcompressedjson(t.c_str(), static_cast<t_atom_long>(t.size()))) {
            t_handle h = sysmem_newhandle(0);
            t_atom_long n = 0;
            bool ok = false;
            if (h && compression_decompressjson(t.c_str(), static_cast<t_atom_long>(t.size()), h) == 0 && *h) {
                n = dictionary_object_count(std::string(*h));
                ok = true;
            }
            if (h) sysmem_freehandle(h);
            // When decompression fails the text is counted as it stands, which serves plain JSON
            // that merely contains the compression marker.
            return ok ? n : dictionary_object_count(t);
        }
        return dictionary_object_count(t);
    }
    case kOldText: return oldtext_object_count(t);
    default: return 0;
    }
}

// Cuts out what lies between the copytext marker and the next "#E", without the optional space and
// quotes. From ' "abc";#E' after the marker it takes abc: the ';' goes first, then the closing
// quote. The output is untouched on failure.
bool copy_text(const std::string &t, std::string &out) {
    const char marker[] = "window clipboard copytext";
    const size_t m = t.find(marker);
    if (m == std::string::npos) return false;
    size_t start = m + sizeof marker - 1;
    if (start < t.size() && t[start] == ' ') start++;
    if (start < t.size() && t[start] == '"') start++;
    const size_t e = t.find("#E", start);
    if (e == std::string::npos) return false;
    // Less the character just before "#E" (when there is one after the
    // marker) and less a closing quote.
    size_t end = e > start ? e - 1 : start;
    // The check against start keeps the length from going below zero when nothing lies between the
    // marker and "#E".
    if (end > start && t[end - 1] == '"') end--;
    out = t.substr(start, end - start);
    return true;
}

} // namespace zam_clipboard

namespace {

using namespace zam_clipboard;

// The class methods return pointer-sized values, so numbers and error codes travel as void *; R(0)
// is therefore null and tests as false.
void *R(t_ptr_int v) { return reinterpret_cast<void *>(v); }

// Holds just the object header: every instance works on the same shared clipboard.
struct t_clipboard {
    t_object ob;
};

// Null until clipboard_initclass has succeeded, and clip_new returns null until then.
t_class *s_class = nullptr;

// All the text types share one flavour, since their difference lies in the content; telling them
// apart is left to the caller. The flavour is set only when true is returned.
bool flavour_of(t_atom_long type, Flavour *f) {
    switch (type) {
    case kPlainText:
    case kOldText:
    case kPatcherDictionary:
    case kAttributeDictionary: *f = kUnicodeText; return true;
    case kPictureType: *f = kPicture; return true;
    default: return false;
    }
}

// Resizes the caller's handle and copies the bytes in. With terminate the handle is one byte
// longer than the text, for the closing zero.
bool fill_handle(t_handle h, const std::string &data, bool terminate) {
    if (!h) return false;
    const size_t n = data.size() + (terminate ? 1 : 0);
    // At least one byte is asked for, so that empty data still leaves the handle with memory
    // behind it.
    if (sysmem_resizehandle(h, static_cast<t_ptr_size>(n ? n : 1)) != 0 || !*h) return false;
    if (!data.empty()) std::memcpy(*h, data.data(), data.size());
    if (terminate) (*h)[data.size()] = 0;
    return true;
}

void *clip_new() { return s_class ? object_alloc(s_class) : nullptr; }

// Any text at all answers for kPlainText, a patcher or old text included, so callers that care
// must ask for the special types first, as clip_newfrom does.
void *clip_hasdatatype(t_clipboard *, t_atom_long type) {
    Flavour f;
    if (!flavour_of(type, &f)) return R(0);
    if (f == kPicture) {
        std::string raw;
        return R(get_flavour(kPicture, raw) ? 1 : 0);
    }
    std::string t;
    if (!read_text(t)) return R(0);
    switch (type) {
    case kPlainText: return R(1);
    case kOldText: return R(is_old_text(t) ? 1 : 0);
    default: return R(json_kind(t) == type ? 1 : 0);
    }
}

// Counts the bytes of the stored flavour, and text is measured as UTF-16: "abc" gives 6. The kind
// of text is not compared with the type asked for.
void *clip_getdatasize(t_clipboard *, t_atom_long type) {
    Flavour f;
    if (!flavour_of(type, &f)) return R(0);
    std::string raw;
    if (get_flavour(f, raw)) return R(static_cast<t_ptr_int>(raw.size()));
    if (f == kUnicodeText && get_flavour(kByteText, raw)) return R(static_cast<t_ptr_int>(raw.size()));
    return R(0);
}

void *clip_getdata(t_clipboard *, t_handle h, t_atom_long type) {
    Flavour f;
    if (!h || !flavour_of(type, &f)) return R(-1);
    std::string data;
    if (f == kPicture) {
        if (!get_flavour(kPicture, data)) return R(-1);
        return R(fill_handle(h, data, false) ? 0 : -1);
    }
    if (!read_text(data)) return R(-1);
    // Text is delivered as UTF-8 with a closing zero, so "abc" fills four bytes; pictures above
    // get their bytes alone.
    return R(fill_handle(h, data, true) ? 0 : -1);
}

void *clip_setdata(t_clipboard *, t_atom_long len, t_atom_long type, const char *data) {
    Flavour f;
    // A negative length must be refused before the cast to size_t would make it huge. A null
    // pointer is accepted only with length 0.
    if (!flavour_of(type, &f) || len < 0 || (len > 0 && !data)) return R(-1);
    const std::string bytes(data ? data : "", static_cast<size_t>(len));
    if (f == kPicture) put_flavour(kPicture, bytes);
    else write_text(bytes);
    return R(0);
}

void *clip_clear(t_clipboard *) {
    clear();
    return R(0);
}

// Sets the result only on success, and the caller then owns the dictionary and frees it. A parser
// error is returned as its own code, other failures as -1.
void *clip_todictionary(t_clipboard *, t_object **d) {
    if (!d) return R(-1);
    std::string t;
    if (!read_text(t)) return R(-1);
    if (compression_istextcompressedjson(t.c_str(), static_cast<t_atom_long>(t.size()))) {
        t_handle h = sysmem_newhandle(0);
        const bool ok = h && compression_decompressjson(t.c_str(), static_cast<t_atom_long>(t.size()), h) == 0 && *h;
        // From here on the text is the decompressed JSON, so the parsing below is the same for
        // both forms.
        if (ok) t.assign(*h);
        if (h) sysmem_freehandle(h);
        // Plain JSON whose keys or values hold the marker text is still
        // plain JSON: read it as such rather than reject it as damaged.
        const size_t i = skip_space(t);
        if (!ok && !(i < t.size() && t[i] == '{')) {
            error("clipboard JSON conversion");
            error("the compressed patcher text is damaged");
            return R(-1);
        }
    }
    t_object *r = jsonreader_new();
    if (!r) return R(-1);
    t_atom out;
    atom_setobj(&out, nullptr);
    const t_zam_err err = jsonreader_parse_len(r, t.data(), static_cast<t_atom_long>(t.size()), &out);
    t_ptr_int result = -1;
    if (err != 0) {
        char buf[256] = {0};
        // The message is fetched from the reader, so this must come before the reader is freed.
        jsonreader_errorstring(r, t.c_str(), buf);
        error("clipboard JSON conversion");
        error("%s", buf);
        result = err;
    } else if (atom_gettype(&out) == A_OBJ && atom_getobj(&out)) {
        auto *o = static_cast<t_object *>(atom_getobj(&out));
        if (object_classname(o) == gensym("dictionary")) {
            *d = o;
            result = 0;
        } else {
            // Valid JSON that yields some other object is not handed out, so it has to be freed
            // here.
            object_free(o);
        }
    }
    object_free(r);
    return R(result);
}

// Shared by both fromdictionary methods. The clipboard is written only after every step has
// succeeded, so a failure leaves the earlier content in place.
t_zam_err write_dictionary(t_object *d, bool compress) {
    if (!d) return -1;
    t_object *w = jsonwriter_new();
    if (!w) return -1;
    t_zam_err err = jsonwriter_writedictionary(w, d);
    char **out = nullptr;
    if (err == 0) err = jsonwriter_getoutput(w, &out);
    if (err == 0 && out && *out) {
        // Copied into a string of its own, so the text does not depend on the writer or on the
        // handle used for compression.
        std::string text(*out);
        if (compress) {
            t_handle h = sysmem_newhandle(0);
            err = h ? compression_compressjson(text.data(), static_cast<t_atom_long>(text.size()), h) : -1;
            if (err == 0 && *h) text.assign(*h);
            if (h) sysmem_freehandle(h);
        }
        if (err == 0) write_text(text);
    } else if (err == 0) {
        err = -1;
    }
    object_free(w);
    return err;
}

void *clip_fromdictionary(t_clipboard *, t_object *d) { return R(write_dictionary(d, false)); }

void *clip_fromdictionary_compress(t_clipboard *, t_object *d, t_atom_long compress) {
    return R(write_dictionary(d, compress != 0));
}

// The flag works both ways: on entry nonzero asks for bare lines to be wrapped in a patcher, on
// return it tells whether the text had its own header. A null flag means no wrapping and no
// report.
void *clip_tobinbuf(t_clipboard *, void *b, short *flag) {
    std::string t;
    if (!b || !read_text(t)) return R(-1);
    const bool headed = t.find("zam v2;") != std::string::npos;
    // Text with its own header is left alone; wrapping it would nest a second header. Otherwise
    // the lines are put between a "#N vpatcher 100 100 700 500" line and a closing "#P pop".
    if (!headed && flag && *flag) {
        char prefix[96];
        std::snprintf(prefix, sizeof prefix, "zam v2;\r#N vpatcher %d %d %d %d;\r", 100, 100, 700, 500);
        t = prefix + t + "#P pop;\r";
    }
    if (flag) *flag = headed ? 1 : 0;
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(t.size() ? t.size() : 1));
    if (!h) return R(-1);
    std::memcpy(*h, t.data(), t.size());
    // Curly quotes from other programs read as quotes.
    const t_atom_long old = cmdlex_setoldreadatom(1);
    const t_atom_long err = binbuf_text(b, h, static_cast<t_atom_long>(t.size()));
    // The reading mode is not local to this binbuf, so the previous value is put back before
    // returning, on errors too.
    cmdlex_setoldreadatom(old);
    sysmem_freehandle(h);
    return R(err ? -1 : 0);
}

void *clip_frombinbuf(t_clipboard *, void *b) {
    if (!b) return R(-1);
    t_handle h = sysmem_newhandle(0);
    if (!h) return R(-1);
    t_atom_long len = 0;
    const t_atom_long err = binbuf_totext(b, h, &len);
    // Built from the reported length, not from a terminator. On an error the clipboard keeps what
    // it had.
    if (err == 0) write_text(std::string(*h, static_cast<size_t>(len)));
    sysmem_freehandle(h);
    return R(err ? -1 : 0);
}

void *clip_objectcount(t_clipboard *) {
    std::string t;
    return R(read_text(t) ? object_count(t) : 0);
}

// Needs text that classifies as old text; a copytext marker inside JSON or plain text is not
// looked for.
void *clip_getcopytext(t_clipboard *, t_handle out) {
    std::string t, copied;
    if (!out || !read_text(t) || classify(t) != kOldText) return R(-1);
    if (!copy_text(t, copied)) return R(-1);
    return R(fill_handle(out, copied, true) ? 0 : -1);
}

// Handed to the surface in clip_getimage as its release function, so the pixels are freed through
// the same allocator that made them.
void release_pixels(void *pixels) { sysmem_freeptr(pixels); }

// Decodes the stored picture file and copies it into a new ARGB32 surface, which the caller
// receives. The decoded picture itself is destroyed on success and failure alike.
void *clip_getimage(t_clipboard *, t_jsurface **result) {
    std::string raw;
    if (!result || !get_flavour(kPicture, raw) || raw.empty()) return R(-1);
    t_jsurface *picture = jgraphics_image_surface_create_from_filedata(raw.data(), raw.size());
    if (!picture) return R(-1);
    const t_atom_long w = jgraphics_image_surface_get_width(picture), h = jgraphics_image_surface_get_height(picture);
    t_ptr_int err = -1;
    // The picture drawn into pixels of its own size; the surface owns them.
    auto *pixels = w > 0 && h > 0 ? static_cast<unsigned char *>(sysmem_newptrclear(static_cast<t_ptr_size>(w * h * 4)))
                                  : nullptr;
    if (pixels) {
        t_atom_long stride = 0, pixelstride = 0;
        const unsigned char *src = jgraphics_image_surface_lockpixels_readonly(picture, 0, 0, w, h, &stride, &pixelstride);
        if (src) {
            for (t_atom_long y = 0; y < h; y++) {
                // With four bytes to a pixel the rows are copied as they are. They go one by one
                // because the source stride may be larger than w * 4.
                if (pixelstride == 4) {
                    std::memcpy(pixels + y * w * 4, src + y * stride, static_cast<size_t>(w * 4));
                } else {
                    for (t_atom_long x = 0; x < w; x++) {
                        t_jrgba c;
                        jgraphics_image_surface_get_pixel(picture, x, y, &c);
                        unsigned char *d = pixels + (y * w + x) * 4;
                        // Other layouts are converted to blue, green, red, alpha, with colour
                        // multiplied by alpha; adding 0.5 rounds to the nearest. Full red at alpha
                        // 0.5 gives 0, 0, 128, 128.
                        const auto byte = [](double v) { return static_cast<unsigned char>(v * 255.0 + 0.5); };
                        d[0] = byte(c.blue * c.alpha), d[1] = byte(c.green * c.alpha), d[2] = byte(c.red * c.alpha),
                        d[3] = byte(c.alpha);
                    }
                }
            }
            jgraphics_image_surface_unlockpixels_readonly(picture, src);
            if (t_jsurface *s = jgraphics_image_surface_create_for_data(pixels, JGRAPHICS_FORMAT_ARGB32, w, h, w * 4,
                                                                       release_pixels, pixels)) {
                *result = s;
                err = 0;
                // The surface owns the pixels now; clearing the pointer keeps the free below for
                // the cases where no surface was made.
                pixels = nullptr;
            }
        }
        if (pixels) sysmem_freeptr(pixels);
    }
    jgraphics_surface_destroy(picture);
    return R(err);
}

// A new document from the clipboard: a patcher of old text or of a
// patcher dictionary, or a text window holding plain text.
void *clip_newfrom(t_clipboard *x) {
    // The loadbang queue is emptied before anything is built and again after loadbang_patcher, so
    // entries do not carry over between this document and others.
    loadbang_clearqueue();
    t_object *p = nullptr;
    std::string t;
    if (!read_text(t)) return R(0);
    if (clip_hasdatatype(x, kOldText)) {
        void *b = binbuf_new();
        // Asks clip_tobinbuf to wrap lines copied without a header, so that a fragment also loads
        // as a complete patcher.
        short flag = 1;
        if (b && clip_tobinbuf(x, b, &flag) == R(0)) {
            // The load evaluation lets the text reach only what it builds.
            t_atom args[LOADER_ARGCOUNT];
            crosshatch(args);
            p = static_cast<t_object *>(binbuf_loadeval(b, LOADER_ARGCOUNT, args, nullptr));
        }
        if (b) freeobject(static_cast<t_object *>(b));
    } else if (clip_hasdatatype(x, kPatcherDictionary)) {
        t_object *d = nullptr;
        if (clip_todictionary(x, &d) == R(0) && d) {
            t_object *pd = nullptr;
            // Accepts both shapes: a dictionary with the patcher under "patcher", or one that is
            // the patcher itself. In the first case pd is a part of d.
            if (dictionary_getdictionary(d, gensym("patcher"), &pd) != 0 || !pd) pd = d;
            if (!dictionary_hasentry(pd, gensym("fileversion"))) dictionary_appendlong(pd, gensym("fileversion"), 1);
            t_atom a;
            atom_setobj(&a, pd);
            p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
            // Freed only after the patcher has been built, because the argument atom points at d
            // or at an entry inside it.
            object_free(d);
        }
    } else {
        if (t_object *ed = jed_new(nullptr, 0)) {
            object_attr_setsym(ed, gensym("title"), jwind_nextuntitled());
            t_atom rv;
            object_method_typed(ed, gensym("paste"), 0, nullptr, &rv);
        }
        // The text window needs none of the patcher steps below. The method returns 0 on every
        // path, so the caller cannot tell from it whether a document opened.
        return R(0);
    }
    t_jpatcher *jp = zam_jpatcher::P(p);
    if (!jp) return R(0);
    jp->name = jwind_nextuntitled();
    jp->locked = 0;
    object_method(p, gensym("vis"));
    loadbang_patcher(p);
    loadbang_clearqueue();
    // Its content is saved nowhere yet: unsaved until the first save (the
    // state is the history's serial against the clean one).
    jp->cleanserial = jpatchercontroller_topserialnumber(jp->controller) - 1;
    return R(0);
}

} // namespace

extern "C" {

// Can be called again without effect once the class exists. The methods are A_CANT since they take
// raw C pointers that a typed message could not carry.
void clipboard_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("clipboard", as_method(clip_new), nullptr, sizeof(t_clipboard), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(clip_hasdatatype), "hasdatatype", A_CANT, 0);
    class_addmethod(c, as_method(clip_getdatasize), "getdatasize", A_CANT, 0);
    class_addmethod(c, as_method(clip_getdata), "getdata", A_CANT, 0);
    class_addmethod(c, as_method(clip_setdata), "setdata", A_CANT, 0);
    class_addmethod(c, as_method(clip_clear), "clear", A_CANT, 0);
    class_addmethod(c, as_method(clip_todictionary), "todictionary", A_CANT, 0);
    class_addmethod(c, as_method(clip_fromdictionary), "fromdictionary", A_CANT, 0);
    class_addmethod(c, as_method(clip_fromdictionary_compress), "fromdictionary_compress", A_CANT, 0);
    class_addmethod(c, as_method(clip_tobinbuf), "tobinbuf", A_CANT, 0);
    class_addmethod(c, as_method(clip_frombinbuf), "frombinbuf", A_CANT, 0);
    class_addmethod(c, as_method(clip_objectcount), "objectcount", A_CANT, 0);
    class_addmethod(c, as_method(clip_getcopytext), "getcopytext", A_CANT, 0);
    class_addmethod(c, as_method(clip_getimage), "getimage", A_CANT, 0);
    class_addmethod(c, as_method(clip_newfrom), "newfrom", A_CANT, 0);
    class_register(gensym("nobox"), c);
    // Set last, so that after a failed class_new a later call tries again.
    s_class = c;
}

// Permits the system clipboard rather than forcing it: use_system still checks display and thread.
// Content is not moved between the two places when this changes.
void clipboard_setsystem(t_atom_long on) { s_system = on ? 1 : 0; }

// Null and the empty string both clear the whole clipboard, a stored picture included.
void clipboard_settext(const char *t) {
    if (t && *t) write_text(t);
    else clear();
}

// Returns a new block that belongs to the caller, to be freed with sysmem_freeptr. Without text it
// is an empty string; null means that the allocation failed.
char *clipboard_gettext(void) {
    std::string t;
    read_text(t);
    auto *out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(t.size() + 1)));
    if (out) std::memcpy(out, t.c_str(), t.size() + 1);
    return out;
}

} // extern "C"
