// The ring of recent atoms a watchpoint keeps (class "history", "nobox"):
// a fixed number of atom slots filled in order and, once full, overwritten
// oldest first.  A watchpoint's monitor appends from the sending thread
// while the main thread reads, so every access holds the ring's lock (which
// the watchpoint also takes for its own record), and only for copying
// atoms: text is made from a copy, outside the lock.
#include "jpatcherlib/debug/wiretap_internal.h"
#include "zam/zam_jed.h"
#include "zam/zam_wiretap.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <new>

namespace {

struct t_history {
    t_object ob;
    t_atom_long capacity;
    t_atom_long position; // where the oldest atom lies once the ring is full
    t_atom_long count;
    t_atom *items;
    std::mutex *lock;
    alignas(std::mutex) unsigned char lock_storage[sizeof(std::mutex)];
};

t_class *s_history_class = nullptr;

t_history *H(t_object *h) {
    return h && s_history_class && object_class(h) == s_history_class ? reinterpret_cast<t_history *>(h) : nullptr;
}

void append_locked(t_history *x, const t_atom *a) {
    if (x->count + x->position < x->capacity) {
        x->items[x->count++] = *a;
        return;
    }
    x->items[x->position] = *a;
    if (++x->position >= x->capacity) x->position = 0;
}

// The index-th atom, oldest first (index within 0 .. count - 1).
const t_atom &at_locked(const t_history *x, t_atom_long index) {
    t_atom_long i = x->position + index;
    if (i >= x->capacity) i -= x->capacity;
    return x->items[i];
}

void history_destroy(t_history *x) {
    if (x->items) sysmem_freeptr(x->items);
    x->items = nullptr;
    if (x->lock) x->lock->~mutex();
    x->lock = nullptr;
}

void *history_freemethod(t_history *x) {
    history_destroy(x);
    return nullptr;
}

} // namespace

void zam_wiretap::history_initclass() {
    if (s_history_class) return;
    t_class *c = class_new("history", nullptr, as_method(history_freemethod), sizeof(t_history), nullptr, 0);
    if (!c) return;
    if (class_register(gensym("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_history_class = c;
}

std::mutex *zam_wiretap::history_lock(t_object *h) {
    t_history *x = H(h);
    return x ? x->lock : nullptr;
}

void zam_wiretap::history_append_parts_locked(t_object *h, t_atom_long nhead, const t_atom *head,
                                              t_atom_long nrest, const t_atom *rest) {
    auto *x = reinterpret_cast<t_history *>(h);
    if (nhead < 0 || !head) nhead = 0;
    if (nrest < 0 || !rest) nrest = 0;
    // Of a message longer than the ring only its last capacity atoms would
    // stay: the ones before are skipped rather than written and overwritten.
    t_atom_long skip = nhead + nrest - x->capacity;
    for (t_atom_long i = 0; i < nhead; i++, skip--)
        if (skip <= 0) append_locked(x, head + i);
    t_atom_long from = skip > 0 ? skip : 0;
    for (t_atom_long i = from; i < nrest; i++) append_locked(x, rest + i);
}

extern "C" {

t_object *history_new(t_atom_long size) {
    zam_wiretap::history_initclass();
    if (!s_history_class) return nullptr;
    auto *x = static_cast<t_history *>(object_alloc(s_history_class));
    if (!x) return nullptr;
    x->lock = new (x->lock_storage) std::mutex();
    x->capacity = size > 0 ? size : HISTORY_DEFAULT_SIZE;
    x->position = 0;
    x->count = 0;
    x->items = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(x->capacity) * sizeof(t_atom)));
    if (!x->items) {
        object_free(&x->ob);
        return nullptr;
    }
    return &x->ob;
}

void history_free(t_object *h) {
    if (t_history *x = H(h)) history_destroy(x);
}

void history_append(t_object *h, t_atom_long count, const t_atom *atoms) {
    t_history *x = H(h);
    if (!x) return;
    std::lock_guard<std::mutex> hold(*x->lock);
    zam_wiretap::history_append_parts_locked(h, 0, nullptr, count, atoms);
}

t_atom_long history_getatom(t_object *h, t_atom_long index, t_atom *out) {
    t_history *x = H(h);
    if (!x || !out) return -1;
    std::lock_guard<std::mutex> hold(*x->lock);
    if (index < 0 || index >= x->count) return -1;
    *out = at_locked(x, index);
    return 0;
}

t_atom_long history_getcount(t_object *h) {
    t_history *x = H(h);
    if (!x) return 0;
    std::lock_guard<std::mutex> hold(*x->lock);
    return x->count;
}

t_atom_long history_getcapacity(t_object *h) {
    t_history *x = H(h);
    return x ? x->capacity : 0;
}

void history_clear(t_object *h) {
    t_history *x = H(h);
    if (!x) return;
    std::lock_guard<std::mutex> hold(*x->lock);
    x->count = 0;
    x->position = 0;
}

void history_textrecent(t_object *h, t_atom_long n, t_atom_long textsize, char *text) {
    if (!text || textsize <= 0) return;
    text[0] = 0;
    t_history *x = H(h);
    if (!x) return;
    if (n <= 0) n = 3;
    if (n > 16) n = 16;
    t_atom recent[16];
    t_atom_long taken = 0;
    {
        std::lock_guard<std::mutex> hold(*x->lock);
        if (x->count < 2) return;
        taken = std::min(n, x->count - 1);
        for (t_atom_long i = 0; i < taken; i++) recent[i] = at_locked(x, x->count - 2 - i);
    }
    t_atom_long size = textsize;
    atom_gettext(taken, recent, &size, &text, 1);
}

t_zam_err history_totext(t_object *h, t_atom_long flags, t_atom_long *size, char **text) {
    if (!size || !text) return ZAM_ERR_GENERIC;
    *size = 0;
    *text = nullptr;
    t_history *x = H(h);
    if (!x) return ZAM_ERR_GENERIC;
    // The copy is made before the lock is taken: the capacity never changes.
    auto *copy = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(x->capacity) * sizeof(t_atom)));
    if (!copy) return ZAM_ERR_GENERIC;
    t_atom_long n = 0;
    {
        std::lock_guard<std::mutex> hold(*x->lock);
        n = x->count;
        for (t_atom_long i = 0; i < n; i++) copy[i] = at_locked(x, i);
    }
    const t_zam_err err = atom_gettext(n, copy, size, text, flags);
    sysmem_freeptr(copy);
    return err;
}

t_object *history_open(t_object *h, t_symbol *senderclass) {
    t_atom_long size = 0;
    char *text = nullptr;
    if (history_totext(h, 1, &size, &text) != ZAM_ERR_NONE || !text) return nullptr;
    t_object *ed = nullptr;
    if (text[0]) {
        ed = jed_new(nullptr, 0);
        if (ed) {
            object_method(ed, gensym("settext"), text, gensym("utf-8"));
            char title[512];
            std::snprintf(title, sizeof title, "Wiretap History (%s)",
                          senderclass && senderclass->s_name ? senderclass->s_name : "");
            object_attr_setsym(ed, gensym("title"), gensym(title));
        }
    }
    sysmem_freeptr(text);
    return ed;
}

} // extern "C"
