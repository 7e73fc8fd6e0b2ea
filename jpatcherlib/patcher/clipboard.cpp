// The editor's text clipboard and the "clipboard" class (see
// include/zam/zam_clipboard.h).
#include "zam/zam_clipboard.h"

#include "zam/zam.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

t_atom_long s_system = 1;
std::string s_text; // the in-process clipboard

bool use_system() {
    if (!s_system) return false;
    const char *display = std::getenv("DISPLAY");
    return display && *display && juce::MessageManager::getInstanceWithoutCreating() &&
           juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread();
}

std::string text() {
    if (use_system()) return juce::SystemClipboard::getTextFromClipboard().toStdString();
    return s_text;
}

const char *skip_space(const char *p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    return p;
}

// The clipboard's text as a patcher dictionary (one holding "patcher"),
// or null.
t_object *patcher_dictionary(const std::string &t) {
    if (*skip_space(t.c_str()) != '{') return nullptr;
    t_object *r = jsonreader_new();
    if (!r) return nullptr;
    t_atom out;
    atom_setobj(&out, nullptr);
    t_object *d = nullptr;
    if (jsonreader_parse_len(r, t.data(), static_cast<t_atom_long>(t.size()), &out) == 0) {
        d = static_cast<t_object *>(atom_getobj(&out));
        t_object *pd = nullptr;
        if (d && (object_classname(d) != gensym("dictionary") ||
                  dictionary_getdictionary(d, gensym("patcher"), &pd) != 0 || !pd)) {
            object_free(d);
            d = nullptr;
        }
    }
    object_free(r);
    return d;
}

bool is_oldtext(const std::string &t) {
    const char *p = skip_space(t.c_str());
    return p[0] == '#' && (p[1] == 'N' || p[1] == 'P') && (p[2] == ' ' || p[2] == '\t' || p[2] == '\n');
}

struct t_clipboard {
    t_object ob;
};

t_class *s_class = nullptr;

void *clip_new() { return s_class ? object_alloc(s_class) : nullptr; }

void *clip_fromdictionary(t_clipboard *, t_object *d) {
    if (!d) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    t_object *w = jsonwriter_new();
    t_zam_err err = w ? jsonwriter_writedictionary(w, d) : -1;
    char **out = nullptr;
    if (err == 0) err = jsonwriter_getoutput(w, &out);
    if (err == 0 && out && *out) clipboard_settext(*out);
    if (w) object_free(w);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(err));
}

void *clip_hasdatatype(t_clipboard *, t_atom_long type) {
    const std::string t = text();
    t_atom_long yes = 0;
    if (type == 4) {
        if (t_object *d = patcher_dictionary(t)) {
            object_free(d);
            yes = 1;
        }
    } else if (type == 2) {
        yes = is_oldtext(t) ? 1 : 0;
    }
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(yes));
}

void *clip_todictionary(t_clipboard *, t_object **d) {
    if (!d) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    *d = patcher_dictionary(text());
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(*d ? 0 : -1));
}

void *clip_tobinbuf(t_clipboard *, void *b, t_atom_long *flag) {
    const std::string t = text();
    if (flag) *flag = 0;
    if (!b || !is_oldtext(t)) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(t.size()));
    if (!h) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    std::memcpy(*h, t.data(), t.size());
    const t_atom_long err = binbuf_text(b, h, static_cast<t_atom_long>(t.size()));
    sysmem_freehandle(h);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(err ? -1 : 0));
}

} // namespace

extern "C" {

void clipboard_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("clipboard", as_method(clip_new), nullptr, sizeof(t_clipboard), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(clip_fromdictionary), "fromdictionary", A_CANT, 0);
    class_addmethod(c, as_method(clip_fromdictionary), "fromdictionary_compress", A_CANT, 0);
    class_addmethod(c, as_method(clip_hasdatatype), "hasdatatype", A_CANT, 0);
    class_addmethod(c, as_method(clip_todictionary), "todictionary", A_CANT, 0);
    class_addmethod(c, as_method(clip_tobinbuf), "tobinbuf", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

void clipboard_setsystem(t_atom_long on) { s_system = on ? 1 : 0; }

void clipboard_settext(const char *t) {
    const std::string s = t ? t : "";
    if (use_system()) juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(s.c_str()));
    s_text = s;
}

char *clipboard_gettext(void) {
    const std::string t = text();
    auto *out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(t.size() + 1)));
    if (out) std::memcpy(out, t.c_str(), t.size() + 1);
    return out;
}

} // extern "C"
