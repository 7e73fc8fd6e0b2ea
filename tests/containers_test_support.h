// Test objects and recorders for the list and table tests.  Include it from
// exactly one source file of a test program: it defines the program's
// object_free, object_method, object_notify and sysmem_freeptr, which record
// each call and hand it on to the kernel's own function.  That lets a test
// see precisely which items a container frees (as objects or as memory
// blocks), which messages it sends and which notifications it makes,
// whatever state the object layer around the containers is in.
#pragma once

#include "core/objects/varargs_internal.h"
#include "zam_test_support.h"

#include "core/data/containers_internal.h"
#include "zam/zam.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ctest {

// A small object of a test class: it counts how often it was freed (through
// the class free function) and may run a hook when it goes.
struct Thing {
    t_object ob;
    int id;
    std::function<void(Thing *)> *on_free;
};

struct Note {
    void *sender;
    std::string message;
    void *data;
};

struct Call {
    void *receiver;
    t_symbol *selector;
    void *first;
};

class Recorder {
public:
    void reset() {
        std::lock_guard<std::mutex> g(m);
        freed_things.clear();
        freed_blocks.clear();
        calls.clear();
        notes.clear();
    }
    std::vector<int> freed_ids() {
        std::lock_guard<std::mutex> g(m);
        return freed_things;
    }
    bool block_freed(void *p) {
        std::lock_guard<std::mutex> g(m);
        return std::find(freed_blocks.begin(), freed_blocks.end(), p) != freed_blocks.end();
    }
    std::vector<Call> method_calls() {
        std::lock_guard<std::mutex> g(m);
        return calls;
    }
    // Notifications sent by one object, as "message" texts.
    std::vector<std::string> notes_from(void *sender) {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> out;
        for (auto &n : notes)
            if (n.sender == sender) out.push_back(n.message);
        return out;
    }
    std::vector<Note> all_notes_from(void *sender) {
        std::lock_guard<std::mutex> g(m);
        std::vector<Note> out;
        for (auto &n : notes)
            if (n.sender == sender) out.push_back(n);
        return out;
    }

    std::mutex m;
    std::vector<int> freed_things;
    std::vector<void *> freed_blocks;
    std::vector<Call> calls;
    std::vector<Note> notes;
    bool record_blocks = true;
    // Called (outside the recorder's lock) for every notification.
    std::function<void(void *, t_symbol *, void *)> on_notify;
};

// Kept for the whole run: the kernel may still free blocks after the
// program's static objects are gone.
inline Recorder &rec() {
    static Recorder *r = new Recorder;
    return *r;
}

// The test class, built by hand: a class record and a message list whose
// header entry holds it.
inline t_class &thing_class() {
    static t_class c;
    static t_messlist mess[2];
    static bool ready = [] {
        mess[0].m_sym = reinterpret_cast<t_symbol *>(&c);
        c.c_sym = gensym("containers_test_thing");
        c.c_size = sizeof(Thing);
        c.c_messlist = mess;
        c.c_messcount = 2;
        return true;
    }();
    (void)ready;
    return c;
}

inline bool is_thing(const void *x) {
    if (!containers_isobject(x)) return false;
    auto *o = static_cast<const t_object *>(x);
    return reinterpret_cast<t_class *>(o->o_messlist[-1].m_sym) == &thing_class();
}

inline Thing *new_thing(int id, std::function<void(Thing *)> *on_free = nullptr) {
    auto *t = static_cast<Thing *>(sysmem_newptrclear(sizeof(Thing)));
    t->ob.o_messlist = thing_class().c_messlist + 1;
    t->ob.o_magic = static_cast<t_ptr_int>(ZAM_MAGIC);
    t->id = id;
    t->on_free = on_free;
    return t;
}

inline void destroy_thing(Thing *t) {
    {
        std::lock_guard<std::mutex> g(rec().m);
        rec().freed_things.push_back(t->id);
    }
    if (t->on_free) (*t->on_free)(t);
    t->ob.o_magic = 0;
    sysmem_freeptr(t);
}

inline bool freed(int id) {
    auto ids = rec().freed_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

inline int times_freed(int id) {
    auto ids = rec().freed_ids();
    return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

template <typename F> F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Symbols of the form "k<n>" for table keys.
inline t_symbol *key(int n) { return gensym(("k" + std::to_string(n)).c_str()); }

} // namespace ctest

extern "C" {

t_zam_err object_free(void *x) {
    if (ctest::is_thing(x)) {
        ctest::destroy_thing(static_cast<ctest::Thing *>(x));
        return 0;
    }
    static auto fn = ctest::real<t_zam_err (*)(void *)>("object_free");
    return fn ? fn(x) : ZAM_ERR_GENERIC;
}

ZAM_FORWARDS_WORDS void *object_method(void *x, t_symbol *s, ...) {
    void *w[16];
    va_list ap;
    va_start(ap, s);
    for (auto &v : w) v = va_arg(ap, void *);
    va_end(ap);
    if (ctest::is_thing(x)) {
        {
            std::lock_guard<std::mutex> g(ctest::rec().m);
            ctest::rec().calls.push_back(ctest::Call{x, s, w[0]});
        }
        return reinterpret_cast<void *>(static_cast<intptr_t>(static_cast<ctest::Thing *>(x)->id));
    }
    using Fn = void *(*)(void *, t_symbol *, ...);
    static auto fn = ctest::real<Fn>("object_method");
    return fn ? fn(x, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13],
                   w[14], w[15])
              : nullptr;
}

t_zam_err object_notify(void *x, t_symbol *s, void *data) {
    {
        std::lock_guard<std::mutex> g(ctest::rec().m);
        ctest::rec().notes.push_back(ctest::Note{x, s ? s->s_name : "", data});
    }
    if (ctest::rec().on_notify) ctest::rec().on_notify(x, s, data);
    static auto fn = ctest::real<t_zam_err (*)(void *, t_symbol *, void *)>("object_notify");
    return fn ? fn(x, s, data) : 0;
}

void sysmem_freeptr(void *p) {
    static auto fn = ctest::real<void (*)(void *)>("sysmem_freeptr");
    if (p && ctest::rec().record_blocks) {
        std::lock_guard<std::mutex> g(ctest::rec().m);
        ctest::rec().freed_blocks.push_back(p);
    }
    fn(p);
}
}
