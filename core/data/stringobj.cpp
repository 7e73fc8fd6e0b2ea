// String objects: one zero-terminated text in a memory block owned by the
// object (or, for the JSON reader's strings, in the object's own block).
#include "core/data/dictionary_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_obex.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <cstring>

namespace {

using Rec = zam_string_rec;

// Null until string_initclass has registered the class; zam_string_class tries again on each call
// while it is null.
t_class *s_class = nullptr;

inline Rec *rec(void *s) { return static_cast<Rec *>(s); }

// A copy of text in a new block of its own, or null.
char *copy_text(const char *text) {
    // The block has n + 1 bytes, so the terminator is copied with the text: "abc" takes 4.
    size_t n = std::strlen(text);
    auto *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (p) std::memcpy(p, text, n + 1);
    return p;
}

// Takes over text and frees the block it replaces. Two old pointers are not freed: the one being
// set again, and text inside the object's own block, which was not allocated by itself.
void set_text(Rec *x, char *text) {
    if (x->s && x->s != text && x->s != zam_string_inline_text(x)) sysmem_freeptr(x->s);
    x->s = text;
}

void string_freemethod(t_string *s) { set_text(rec(s), nullptr); }

} // namespace

t_class *zam_string_class() {
    if (!s_class) string_initclass();
    return s_class;
}

extern "C" {

void string_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("string", as_method(string_new), as_method(string_freemethod),
                           static_cast<t_atom_long>(sizeof(Rec)), nullptr, A_CANT, 0);
    if (!c) return;
    class_addmethod(c, as_method(string_getptr), "getptr", A_CANT, 0);
    class_addmethod(c, as_method(string_getvalueof), "getvalueof", A_CANT, 0);
    class_addmethod(c, as_method(string_setvalueof), "setvalueof", A_CANT, 0);
    class_addmethod(c, as_method(string_getvaluetext), "getvaluetext", A_CANT, 0);
    class_addmethod(c, as_method(string_setvaluetext), "setvaluetext", A_CANT, 0);
    class_addmethod(c, as_method(string_clone), "object_clone", A_CANT, 0);
    class_addmethod(c, as_method(string_setptr), "setptr", A_CANT, 0);
    class_addmethod(c, as_method(string_serializeblob), "serializeblob", A_CANT, 0);
    class_addmethod(c, as_method(string_deserializeblob), "deserializeblob", A_CANT, 0);
    if (class_register(gensym("nobox"), c) != ZAM_ERR_NONE) {
        class_free(c);
        return;
    }
    s_class = c;
}

void *string_new(const char *text) {
    t_class *c = zam_string_class();
    if (!c) return nullptr;
    auto *x = static_cast<Rec *>(object_alloc(c));
    if (!x) return nullptr;
    x->s = nullptr;
    // A null text is valid and leaves s null, which the readers below treat as an empty text. Only
    // a failed copy gives up the object.
    if (text && !(x->s = copy_text(text))) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// Hands out the object's own pointer, not a copy; it goes stale once another call replaces the
// text.
char *string_getptr(void *s) { return s ? rec(s)->s : nullptr; }

// The object takes over text, which must come from sysmem_newptr because set_text later frees it
// with sysmem_freeptr.
void string_setptr(t_string *s, char *text) {
    if (s) set_text(rec(s), text);
}

t_zam_err string_setvaluetext(t_string *s, const char *text) {
    if (!s) return ZAM_ERR_GENERIC;
    // The copy is made before the old text is freed, so text may point into the old one, and a
    // failed allocation leaves the string as it was.
    char *copy = text ? copy_text(text) : nullptr;
    if (text && !copy) return ZAM_ERR_OUT_OF_MEM;
    set_text(rec(s), copy);
    return ZAM_ERR_NONE;
}

t_zam_err string_getvaluetext(t_string *s, t_atom_long *size, char **text) {
    if (!s || !size || !text) return ZAM_ERR_GENERIC;
    const char *src = rec(s)->s ? rec(s)->s : "";
    size_t n = std::strlen(src);
    // Without a usable buffer from the caller, a new block is handed over and *size becomes its
    // length with the terminator.
    if (*size <= 0 || !*text) {
        if (n + 1 > static_cast<size_t>(INT32_MAX)) return ZAM_ERR_GENERIC;
        char *copy = copy_text(src);
        if (!copy) return ZAM_ERR_OUT_OF_MEM;
        *text = copy;
        *size = static_cast<t_atom_long>(n + 1);
        return ZAM_ERR_NONE;
    }
    // One byte is kept for the terminator: with *size 4, "hello" gives room 3 and the caller gets
    // "hel". *size is left as it was.
    size_t room = static_cast<size_t>(*size) - 1;
    if (n > room) n = room;
    std::memcpy(*text, src, n);
    (*text)[n] = 0;
    return ZAM_ERR_NONE;
}

t_zam_err string_getvalueof(t_string *s, t_atom_long *ac, t_atom **av) {
    if (!s || !ac || !av) return ZAM_ERR_GENERIC;
    return atom_setparse(ac, av, rec(s)->s ? rec(s)->s : "");
}

t_zam_err string_setvalueof(t_string *s, t_atom_long ac, t_atom *av) {
    if (!s) return ZAM_ERR_GENERIC;
    t_atom_long size = 0;
    char *text = nullptr;
    t_zam_err err = atom_gettext(ac, av, &size, &text, 0);
    // An error also drops the old text, unlike string_setvaluetext, which keeps it.
    set_text(rec(s), err == ZAM_ERR_NONE ? text : nullptr);
    return err;
}

t_string *string_clone(t_string *s) {
    if (!s) return nullptr;
    auto *y = static_cast<Rec *>(object_clone_generic(s));
    if (!y) return nullptr;
    // The generic copy shares the text pointer: give the copy its own.
    y->s = nullptr;
    // With y->s already null, a failed copy can free y without freeing the text that still belongs
    // to s.
    if (rec(s)->s && !(y->s = copy_text(rec(s)->s))) {
        object_free(y);
        return nullptr;
    }
    return &y->ob;
}

t_zam_err string_serializeblob(t_string *s, char ***handle) {
    if (!s || !handle) return ZAM_ERR_GENERIC;
    const char *src = rec(s)->s ? rec(s)->s : "";
    size_t n = std::strlen(src);
    // The handle holds the terminator too, so its size can be passed to string_deserializeblob to
    // get the whole text back.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(n + 1));
    if (!h) return ZAM_ERR_GENERIC;
    std::memcpy(*h, src, n + 1);
    *handle = h;
    return ZAM_ERR_NONE;
}

t_zam_err string_deserializeblob(t_string *s, t_atom_long size, const char *text) {
    if (!s) return ZAM_ERR_GENERIC;
    // At least the terminator, and never more of the text than it holds.
    size_t room = size > 0 ? static_cast<size_t>(size) : 1;
    auto *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(room)));
    if (!p) return ZAM_ERR_GENERIC;
    // size counts the terminator: "hello" with size 6 comes back whole, with size 4 as "hel".
    // strnlen also stops at an earlier zero, so a size larger than the text does not read past its
    // end.
    size_t n = text ? strnlen(text, room - 1) : 0;
    if (n) std::memcpy(p, text, n);
    p[n] = 0;
    set_text(rec(s), p);
    return ZAM_ERR_NONE;
}

} // extern "C"
