// Any bytes on the clipboard, as unicode text and as byte text: every
// question the "clipboard" object answers about them (data types, sizes,
// box count, copied text, the message buffer, the dictionary) is answered
// without a fault and within its range; text written comes back as it was
// (valid UTF-8 exactly, any other bytes as the same text once converted);
// a dictionary read from the clipboard goes back out as JSON and as
// compressed text and reads back the same.
#include "fuzz_support.h"

#include "jpatcherlib/patcher/clipboard_internal.h"
#include "zam/zam_clipboard.h"
#include "zam/zam_json.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }
void *W(t_ptr_int v) { return reinterpret_cast<void *>(v); }
t_ptr_int N(void *v) { return reinterpret_cast<t_ptr_int>(v); }

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::string json_of(t_object *d) {
    t_object *w = jsonwriter_new();
    if (!w) fail("no JSON writer");
    jsonwriter_writedictionary(w, d);
    char **out = nullptr;
    jsonwriter_getoutput(w, &out);
    std::string r = out && *out ? *out : "";
    object_free(w);
    return r;
}

std::string text_of(t_object *clip) {
    t_handle h = sysmem_newhandle(0);
    std::string r;
    if (N(object_method(clip, S("getdata"), h, W(1))) == 0) r.assign(*h);
    sysmem_freehandle(h);
    return r;
}

bool valid_utf8(const std::string &s) {
    return charset_isvalidutf8(s.data(), static_cast<t_atom_long>(s.size()), nullptr) != 0;
}

void questions(t_object *clip, const std::string &text) {
    const t_ptr_int patcher = N(object_method(clip, S("hasdatatype"), W(4)));
    const t_ptr_int attributes = N(object_method(clip, S("hasdatatype"), W(16)));
    if (patcher && attributes) fail("both a patcher and an attribute dictionary");
    for (t_atom_long type : {1, 2, 8, 256, 0}) object_method(clip, S("hasdatatype"), W(type));
    const t_ptr_int count = N(object_method(clip, S("objectcount")));
    if (count < 0 || count > 2) fail("box count out of range");
    t_handle h = sysmem_newhandle(1);
    **h = 0;
    object_method(clip, S("getcopytext"), h);
    if (std::strlen(*h) > text.size()) fail("copied text longer than the clipboard");
    sysmem_freehandle(h);
    for (short flag : {0, 1}) {
        void *b = binbuf_new();
        short f = flag;
        object_method(clip, S("tobinbuf"), b, &f);
        if (f != 0 && f != 1) fail("tobinbuf flag is neither 0 nor 1");
        freeobject(static_cast<t_object *>(b));
    }
    t_object *d = nullptr;
    if (N(object_method(clip, S("todictionary"), &d)) == 0) {
        if (!d) fail("todictionary succeeded with no dictionary");
        const std::string want = json_of(d);
        for (t_atom_long compress : {0, 1}) {
            if (N(object_method(clip, S("fromdictionary_compress"), d, W(compress))) != 0) fail("writing failed");
            t_object *back = nullptr;
            if (N(object_method(clip, S("todictionary"), &back)) != 0 || !back) fail("written dictionary unreadable");
            if (json_of(back) != want) fail("dictionary round trip differs");
            object_free(back);
        }
        object_free(d);
    } else if (d) {
        fail("todictionary failed but stored a dictionary");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    clipboard_setsystem(0);
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    if (!clip) fail("no clipboard object");
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));

    object_method(clip, S("setdata"), W(static_cast<t_ptr_int>(text.size())), W(1), text.data());
    const std::string once = text_of(clip);
    if (valid_utf8(text) && once != text) fail("unicode text did not come back as it was");
    questions(clip, once);
    // The converted text is stable: writing it again gives it back.
    object_method(clip, S("setdata"), W(static_cast<t_ptr_int>(once.size())), W(1), once.data());
    if (text_of(clip) != once) fail("converted text changed on a second trip");

    zam_clipboard::put_flavour(zam_clipboard::kByteText, text);
    if (text_of(clip) != text) fail("byte text not read byte for byte");
    questions(clip, text);

    object_free(clip);
    clipboard_settext("");
    loadbang_clearqueue();
    fuzz::quiet();
    return 0;
}
