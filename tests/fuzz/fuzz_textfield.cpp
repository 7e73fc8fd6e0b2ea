// Fuzz target of the text field: text as a user types it (any bytes, not
// always UTF-8) set, appended and prepended, then measured and laid out at
// a width the input picks; the text written to a dictionary makes a text
// field holding the same text.
#include "fuzz_support.h"

#include "jpatcherlib/box/textfield_internal.h"

#include <cmath>

namespace {

struct Owner {
    t_jbox b;
    t_symbol *fontname;
    double fontsize;
    char fontface;
};

t_object *owner() {
    static t_object *o = nullptr;
    if (o) return o;
    t_class *c = class_new("fuzz_textfield_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    class_obexoffset_set(c, offsetof(t_jbox, b_obex));
    class_addattr(c, attr_offset_new("fontname", gensym("symbol"), 0, nullptr, nullptr, offsetof(Owner, fontname)));
    class_addattr(c, attr_offset_new("fontsize", gensym("float64"), 0, nullptr, nullptr, offsetof(Owner, fontsize)));
    class_addattr(c, attr_offset_new("fontface", gensym("char"), 0, nullptr, nullptr, offsetof(Owner, fontface)));
    class_register(gensym("nobox"), c);
    auto *x = static_cast<Owner *>(object_alloc(c));
    x->fontname = gensym("DejaVu Sans");
    x->fontsize = 12;
    x->b.b_patching_rect = {0, 0, 120, 40};
    o = &x->b.b_ob;
    return o;
}

t_object *field(t_object *d) {
    t_atom a[2];
    atom_setobj(a, owner());
    if (d) atom_setobj(a + 1, d);
    return static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("textfield"), d ? 2 : 1, a));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    // The first byte picks the width limit and the switches; the rest is
    // three texts cut at the first two NUL bytes.
    const unsigned pick = data[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> parts;
    size_t from = 0;
    for (int i = 0; i < 2; i++) {
        const size_t at = rest.find('\0', from);
        if (at == std::string::npos) break;
        parts.push_back(rest.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(rest.substr(from));
    parts.resize(3);
    for (auto &p : parts) p = p.c_str();

    t_object *tf = field(nullptr);
    if (!tf) abort();
    auto *x = reinterpret_cast<t_textfield *>(tf);
    x->wordwrap = (pick & 1) != 0;
    x->useellipsis = (pick & 2) != 0;
    x->isediting = (pick & 4) != 0;
    if (zam_textfield::settext(x, parts[0].c_str()) != 0) abort();
    object_method(tf, gensym("appendtext"), parts[1].c_str());
    object_method(tf, gensym("prependtext"), parts[2].c_str());
    const std::string expect = parts[2] + parts[0] + parts[1];
    if (expect != x->text || std::strlen(x->text) > x->capacity) abort();

    double w = static_cast<double>(pick >> 3) * 10, h = 20, mw = 0, mh = 0;
    t_atom_long lines = 0;
    zam_textfield::getlayoutinfo(x, 0, &w, &h, &lines, &mw, &mh);
    if (!std::isfinite(w) || !std::isfinite(h) || lines < 0 || !(mw > 0)) abort();
    t_jtextlayout *l = nullptr;
    zam_textfield::newtextlayout_on(x, nullptr, nullptr, &l);
    if (l) jtextlayout_destroy(l);

    t_dictionary *d = dictionary_new();
    object_method(tf, gensym("appendtodictionary"), d);
    t_object *again = field(d);
    if (!again || std::strcmp(reinterpret_cast<t_textfield *>(again)->text, x->text) != 0) abort();
    object_free(again);
    object_free(d);
    object_free(tf);
    fuzz::quiet();
    return 0;
}
