// Any bytes as a text file opened in the text editor window: read as a
// text file (line breaks made native, other encodings made UTF-8), then
// given the editor's own encoding (text that is not UTF-8 is Mac Roman)
// and written back as a saved file holds it.  The text is valid UTF-8; a
// Mac Roman text converts back to its own bytes; the saved form has no CR
// and no terminating zero, and saving it again changes nothing.
#include "fuzz_support.h"

#include "jpatcherlib/textwindow/jedtext_internal.h"
#include "zam/zam_charset.h"
#include "zam/zam_filehandle.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool valid_utf8(const std::string &s) {
    return s.empty() || charset_isvalidutf8(s.data(), static_cast<t_atom_long>(s.size()), nullptr);
}

// The editor's conversion of a text and the checks on it.
void check_text(const char *text, size_t len) {
    t_symbol *enc = zam_jed::text_encoding(text, len);
    std::string utf8;
    if (!zam_jed::text_to_utf8(text, len, enc, utf8)) {
        if (enc == gensym("utf-8")) fail("UTF-8 text refused");
        return;
    }
    if (enc == gensym("utf-8")) {
        if (utf8 != std::string(text, len)) fail("UTF-8 text changed");
    } else {
        if (!valid_utf8(utf8)) fail("converted text is not UTF-8");
        if (utf8.size() < len || utf8.size() > 3 * len) fail("converted text of an unlikely length");
        t_atom_long back = 0;
        char *roman = charset_utf8tomacroman(utf8.data(), static_cast<t_atom_long>(utf8.size()), &back);
        if (roman) {
            if (static_cast<size_t>(back) != len || std::memcmp(roman, text, len) != 0)
                fail("Mac Roman text does not convert back to its bytes");
            sysmem_freeptr(roman);
        }
    }
    const std::string saved = zam_jed::text_with_lf(utf8.data(), utf8.size());
    if (saved.find('\r') != std::string::npos) fail("saved text holds a CR");
    if (!saved.empty() && saved.back() == 0) fail("saved text ends in a zero byte");
    if (zam_jed::text_with_lf(saved.data(), saved.size()) != saved) fail("saving twice changes the text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The bytes as the editor gets them: a C string, cut at the first zero.
    const char *bytes = reinterpret_cast<const char *>(data);
    check_text(bytes, strnlen(bytes, size));

    // The bytes as a text file read into a handle.
    t_handle in = sysmem_newhandle(static_cast<t_ptr_size>(size ? size : 1));
    if (!in) fail("no handle");
    if (size) std::memcpy(*in, data, size);
    sysmem_resizehandle(in, static_cast<t_ptr_size>(size));
    t_filehandle fh = nullptr;
    if (sysfile_openhandle(in, 0, &fh) == 0 && fh) {
        t_handle text = sysmem_newhandle(0);
        if (text && sysfile_readtextfile(fh, text, 0, TEXT_LB_NATIVE) == 0) {
            const size_t n = sysmem_handlesize(text);
            const std::string t(n ? *text : "", n);
            check_text(t.c_str(), std::strlen(t.c_str()));
        }
        if (text) sysmem_freehandle(text);
        sysfile_close(fh);
    }
    sysmem_freehandle(in);
    fuzz::quiet();
    return 0;
}
