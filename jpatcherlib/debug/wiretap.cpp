// Watchpoints on patch cords (class "wiretap", "nobox"): the watchpoint
// object, its monitor on the cord's connection, the numbering 1 .. 1,000
// and the process-wide list sorted by number.
//
// The monitor runs on the sending thread.  What it records (the last
// message, the count, the ring) is written under one lock of the
// watchpoint's own (its ring's), held only to copy atoms into storage made
// with the watchpoint, so the hot path allocates nothing and a reader on
// the main thread waits at most for one such copy.
#include "core/runtime/zammessages_internal.h"
#include "jpatcherlib/debug/wiretap_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_linklist.h"
#include "zam/zam_wiretap.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>
#include <cstring>
#include <mutex>

namespace {

struct t_wiretap {
    t_object ob;
    void *obex;
    t_symbol *senderclass;
    t_object *patcher;
    t_object *source;
    t_object *destination;
    t_object *line;
    void *outlet;
    t_atom_long id;
    t_atom_long lastlen; // the last message's length in atoms (0: none yet)
    t_atom *last;        // WIRETAP_LASTMESSAGE_MAX atoms, made with the watchpoint
    void *target;        // the receiving inlet: the connection the monitor is on
    t_atom_long count;
    t_object *history;
    t_atom_long historyon;
    t_atom_long flags;
    char installed; // the monitor is on the connection
    char listed;    // in the list, holding its number
    // The ring's lock, which also guards the last message, the count and
    // the history switch: one lock per message on the hot path.
    std::mutex *lock;
};

struct Syms {
    t_symbol *monitor = gensym("monitor");
    t_symbol *bang = gensym("bang");
    t_symbol *int_ = gensym("int");
    t_symbol *float_ = gensym("float");
    t_symbol *list = gensym("list");
    t_symbol *empty = gensym("");
    t_symbol *attr_modified = gensym("attr_modified");
    t_symbol *removewiretap = gensym("removewiretap");
    t_symbol *nobox = gensym("nobox");
};

const Syms &syms() {
    static const Syms s;
    return s;
}

t_class *s_wiretap_class = nullptr;
t_object *s_lastmessage_attr = nullptr;
t_object *s_flags_attr = nullptr;

// The numbers in use (main thread).
unsigned char s_inuse[WIRETAP_MAXID];
// Every watchpoint, sorted by id (main thread; the list's own lock guards
// its links).
t_linklist *s_list = nullptr;
std::atomic<const t_wiretap_listener *> s_listener{nullptr};

t_wiretap *W(t_object *w) {
    return w && s_wiretap_class && object_class(w) == s_wiretap_class ? reinterpret_cast<t_wiretap *>(w) : nullptr;
}

t_linklist *list() {
    if (!s_list) {
        s_list = linklist_new();
        if (s_list) linklist_flags(s_list, ZAM_ITEM_REF);
    }
    return s_list;
}

t_atom_long id_after(void *o, void *e) {
    return reinterpret_cast<t_wiretap *>(e)->id > reinterpret_cast<t_wiretap *>(o)->id ? 1 : 0;
}

void install(t_wiretap *x) {
    if (!x->outlet || !x->target) return;
    outlet_addmonitor(x->outlet, &x->ob, x->target, syms().monitor, x->flags);
    x->installed = 1;
}

// ---- The monitor (any thread) ----

void *wiretap_monitor(t_wiretap *x, t_symbol *s, t_ptr_int argc, t_atom *argv) {
    const Syms &y = syms();
    if (argc < 0 || !argv) argc = 0;
    t_atom head = {};
    t_atom_long nhead = 1;
    const t_atom *rest = argv;
    t_atom_long nrest = static_cast<t_atom_long>(argc);
    if (s == y.bang) {
        atom_setsym(&head, y.bang);
        nrest = 0;
    } else if (s == y.int_) {
        atom_setlong(&head, argc ? atom_getlong(argv) : 0);
        nrest = 0;
    } else if (s == y.float_) {
        atom_setfloat(&head, argc ? atom_getfloat(argv) : 0.);
        nrest = 0;
    } else if ((s == y.list || !s || s == y.empty) && argc > 0 &&
               (atom_gettype(argv) == A_LONG || atom_gettype(argv) == A_FLOAT)) {
        nhead = 0;
    } else {
        atom_setsym(&head, s ? s : y.empty);
    }
    const t_atom_long length = nhead + nrest;
    {
        std::lock_guard<std::mutex> hold(*x->lock);
        const t_atom_long kept = std::min<t_atom_long>(length, WIRETAP_LASTMESSAGE_MAX);
        if (nhead) x->last[0] = head;
        if (kept > nhead)
            std::memcpy(x->last + nhead, rest, static_cast<size_t>(kept - nhead) * sizeof(t_atom));
        x->lastlen = length;
        x->count++;
        if (x->historyon) zam_wiretap::history_append_parts_locked(x->history, nhead, &head, nrest, rest);
    }
    // Observers hear of the new message on this thread (outside the lock,
    // so that they may read it back).
    if (s_lastmessage_attr) object_notify(&x->ob, y.attr_modified, s_lastmessage_attr);
    return nullptr;
}

// ---- Attributes ----

t_zam_err lastmessage_get(t_wiretap *x, t_object *, t_atom_long *ac, t_atom **av) {
    if (!ac || !av) return ZAM_ERR_GENERIC;
    t_atom copy[WIRETAP_LASTMESSAGE_MAX];
    const t_atom_long length = wiretap_getlastmessage(&x->ob, WIRETAP_LASTMESSAGE_MAX, copy);
    const t_atom_long n = std::min<t_atom_long>(length, WIRETAP_LASTMESSAGE_MAX);
    if (n == 0) {
        *ac = 0;
        return ZAM_ERR_NONE;
    }
    char alloc = 0;
    if (atom_alloc_array(n, ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    const t_atom_long out = std::min(n, *ac);
    std::memcpy(*av, copy, static_cast<size_t>(out) * sizeof(t_atom));
    *ac = out;
    return ZAM_ERR_NONE;
}

// Setting the last message changes nothing; the attribute layer still
// notifies "attr_modified", which is what observers listen for.
t_zam_err lastmessage_set(t_wiretap *, t_object *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }

t_zam_err id_set(t_wiretap *, t_object *, t_atom_long, t_atom *) { return ZAM_ERR_NONE; }

t_zam_err flags_get(t_wiretap *x, t_object *, t_atom_long *ac, t_atom **av) {
    char alloc = 0;
    if (!ac || !av || atom_alloc(ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setlong(*av, x->flags);
    *ac = 1;
    return ZAM_ERR_NONE;
}

// New flags on the connection and the cord redrawn; observers are told by
// the caller.
void apply_flags(t_wiretap *x, t_atom_long flags) {
    x->flags = flags;
    install(x);
    if (x->line) jpatchline_notifychanged(x->line);
}

// The attribute layer notifies "attr_modified" itself after the setter.
t_zam_err flags_set(t_wiretap *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    apply_flags(x, atom_getlong(argv));
    return ZAM_ERR_NONE;
}

void *wiretap_freemethod(t_wiretap *x) {
    wiretap_free(&x->ob);
    return nullptr;
}

// The deferred removal: the call is withdrawn when the watchpoint is freed
// first (it is the call's owner), so x is alive here.
void *remove_now(t_wiretap *x, t_symbol *, short, t_atom *) {
    if (x->line) object_method(x->line, syms().removewiretap);
    return nullptr;
}

} // namespace

extern "C" {

void wiretap_initclass(void) {
    if (s_wiretap_class) return;
    zam_wiretap::history_initclass();
    t_class *c = class_new("wiretap", nullptr, as_method(wiretap_freemethod), sizeof(t_wiretap), nullptr, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_wiretap, obex));
    class_addmethod(c, as_method(wiretap_monitor), "monitor", A_CANT, 0);
    class_addmethod(c, as_method(wiretap_remove), "remove", A_CANT, 0);
    t_object *last = attribute_new("lastmessage", gensym("atom"), ATTR_SET_OPAQUE_USER, as_method(lastmessage_get),
                                   as_method(lastmessage_set));
    t_object *id = attr_offset_new("id", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, as_method(id_set),
                                   static_cast<t_atom_long>(offsetof(t_wiretap, id)));
    t_object *flags = attr_offset_new("flags", gensym("long"), ATTR_SET_OPAQUE_USER, as_method(flags_get),
                                      as_method(flags_set), static_cast<t_atom_long>(offsetof(t_wiretap, flags)));
    class_addattr(c, last);
    class_addattr(c, id);
    class_addattr(c, flags);
    if (class_register(syms().nobox, c) != 0) {
        class_free(c);
        return;
    }
    s_lastmessage_attr = last;
    s_flags_attr = flags;
    s_wiretap_class = c;
}

t_object *wiretap_new(void *outlet, t_object *source, t_object *destination, void *target, t_object *patcher,
                      t_object *line, t_atom_long id, t_atom_long flags) {
    if (!s_wiretap_class) wiretap_initclass();
    if (!s_wiretap_class || !list()) return nullptr;
    auto *x = static_cast<t_wiretap *>(object_alloc(s_wiretap_class));
    if (!x) return nullptr;
    x->last = static_cast<t_atom *>(sysmem_newptrclear(WIRETAP_LASTMESSAGE_MAX * sizeof(t_atom)));
    x->history = history_new(0);
    x->lock = zam_wiretap::history_lock(x->history);
    if (!x->last || !x->lock) {
        object_free(&x->ob);
        return nullptr;
    }
    x->id = wiretap_newid(id);
    x->listed = 1;
    x->outlet = outlet;
    x->patcher = patcher;
    x->source = source;
    x->senderclass = source ? object_classname(source) : syms().empty;
    x->destination = destination;
    x->line = line;
    x->target = target;
    x->lastlen = 0;
    x->count = 0;
    x->historyon = 1;
    x->flags = flags;
    install(x);
    object_register(syms().nobox, symbol_unique(), &x->ob);
    linklist_insert_sorted(list(), x, id_after);
    if (const t_wiretap_listener *l = s_listener.load(std::memory_order_acquire))
        if (l->added) l->added(&x->ob);
    return &x->ob;
}

void wiretap_free(t_object *w) {
    t_wiretap *x = W(w);
    if (!x) return;
    wiretap_remove(w);
    // A monitor call already copying on another thread finishes first.
    if (x->lock) {
        x->lock->lock();
        x->lock->unlock();
    }
    if (x->listed) {
        wiretap_freeid(x->id);
        if (s_list) linklist_chuckobject(s_list, x);
        x->listed = 0;
    }
    if (x->last) sysmem_freeptr(x->last);
    x->last = nullptr;
    x->lock = nullptr;
    if (x->history) object_free(x->history);
    x->history = nullptr;
}

void wiretap_remove(t_object *w) {
    t_wiretap *x = W(w);
    if (!x || !x->installed) return;
    outlet_removemonitor(x->outlet, x->target, syms().monitor, x->flags);
    x->installed = 0;
}

void wiretap_setflags(t_object *w, t_atom_long flags) {
    t_wiretap *x = W(w);
    if (!x) return;
    apply_flags(x, flags);
    if (s_flags_attr) object_notify(w, syms().attr_modified, s_flags_attr);
}

void wiretap_removelater(t_object *w) {
    if (W(w)) defer_sys_low(w, as_method(remove_now), nullptr, 0, nullptr);
}

t_atom_long wiretap_newid(t_atom_long preferred) {
    if (preferred >= 1 && preferred <= WIRETAP_MAXID && !s_inuse[preferred - 1]) {
        s_inuse[preferred - 1] = 1;
        return preferred;
    }
    for (t_atom_long i = 0; i < WIRETAP_MAXID; i++)
        if (!s_inuse[i]) {
            s_inuse[i] = 1;
            return i + 1;
        }
    return 0;
}

void wiretap_freeid(t_atom_long id) {
    if (id >= 1 && id <= WIRETAP_MAXID) s_inuse[id - 1] = 0;
}

t_atom_long wiretap_count(void) { return s_list ? linklist_getsize(s_list) : 0; }

t_object *wiretap_getindex(t_atom_long index) {
    return s_list ? static_cast<t_object *>(linklist_getindex(s_list, index)) : nullptr;
}

void wiretap_redraw(void) {
    const t_atom_long n = wiretap_count();
    for (t_atom_long i = 0; i < n; i++)
        if (t_wiretap *x = W(wiretap_getindex(i)))
            if (x->line) jpatchline_notifychanged(x->line);
    if (const t_wiretap_listener *l = s_listener.load(std::memory_order_acquire))
        if (l->redraw) l->redraw();
}

void wiretap_removeall(void) {
    // Each cord frees its own watchpoint, which leaves the list: take the
    // cords first. A watchpoint that no cord owns belongs to whoever made it.
    std::vector<t_object *> lines;
    const t_atom_long n = wiretap_count();
    for (t_atom_long i = 0; i < n; i++)
        if (t_wiretap *x = W(wiretap_getindex(i)))
            if (x->line) lines.push_back(x->line);
    for (t_object *line : lines) object_method(line, syms().removewiretap);
}

void wiretap_setlistener(const t_wiretap_listener *listener) {
    s_listener.store(listener, std::memory_order_release);
}

// ---- Reading one watchpoint ----

t_atom_long wiretap_get_id(t_object *w) { return W(w) ? W(w)->id : 0; }
t_atom_long wiretap_get_flags(t_object *w) { return W(w) ? W(w)->flags : 0; }
void wiretap_set_flags(t_object *w, t_atom_long flags) { wiretap_setflags(w, flags); }
t_symbol *wiretap_get_senderclass(t_object *w) { return W(w) ? W(w)->senderclass : syms().empty; }
t_object *wiretap_get_patcher(t_object *w) { return W(w) ? W(w)->patcher : nullptr; }
t_object *wiretap_get_patchline(t_object *w) { return W(w) ? W(w)->line : nullptr; }
t_object *wiretap_get_source(t_object *w) { return W(w) ? W(w)->source : nullptr; }
t_object *wiretap_get_destination(t_object *w) { return W(w) ? W(w)->destination : nullptr; }
t_object *wiretap_get_history(t_object *w) { return W(w) ? W(w)->history : nullptr; }

t_atom_long wiretap_get_count(t_object *w) {
    t_wiretap *x = W(w);
    if (!x) return 0;
    std::lock_guard<std::mutex> hold(*x->lock);
    return x->count;
}

void wiretap_resetcount(t_object *w) {
    t_wiretap *x = W(w);
    if (!x) return;
    std::lock_guard<std::mutex> hold(*x->lock);
    x->count = 0;
}

t_atom_long wiretap_get_historyon(t_object *w) {
    t_wiretap *x = W(w);
    if (!x) return 0;
    std::lock_guard<std::mutex> hold(*x->lock);
    return x->historyon;
}

void wiretap_set_historyon(t_object *w, t_atom_long on) {
    t_wiretap *x = W(w);
    if (!x) return;
    std::lock_guard<std::mutex> hold(*x->lock);
    x->historyon = on ? 1 : 0;
}

t_atom_long wiretap_getlastmessage(t_object *w, t_atom_long maxcount, t_atom *atoms) {
    t_wiretap *x = W(w);
    if (!x) return 0;
    std::lock_guard<std::mutex> hold(*x->lock);
    const t_atom_long n = std::min({maxcount, x->lastlen, static_cast<t_atom_long>(WIRETAP_LASTMESSAGE_MAX)});
    if (atoms && n > 0) std::memcpy(atoms, x->last, static_cast<size_t>(n) * sizeof(t_atom));
    return x->lastlen;
}

t_zam_err wiretap_getlastmessagetext(t_object *w, t_atom_long *textsize, char **text) {
    if (!textsize || !text) return ZAM_ERR_GENERIC;
    t_atom copy[WIRETAP_LASTMESSAGE_MAX + 1];
    const t_atom_long length = wiretap_getlastmessage(w, WIRETAP_LASTMESSAGE_MAX, copy);
    t_atom_long n = std::min<t_atom_long>(length, WIRETAP_LASTMESSAGE_MAX);
    if (length > n) atom_setsym(copy + n++, gensym("..."));
    return atom_gettext(n, copy, textsize, text, 1);
}

// The "zam" object's "removeallwiretaps".
ZAM_MSG_SIG_GIMME(removeallwiretaps) {
    (void)x, (void)s, (void)argc, (void)argv;
    wiretap_removeall();
    return nullptr;
}

} // extern "C"
