// The registry of kernel hooks: a fixed table written under a lock and
// read without one.
#include "zam/zam_hooks.h"
#include "zam/zam_symbol.h"

#include <atomic>
#include <mutex>

namespace {

// Binds reserved names, those starting with two '#' or two '_', to pointers. hook_bind replaces
// the pointer of a name it already holds or appends a slot, and also stores the pointer in the
// symbol's s_thing; hook_get scans the used slots, comparing symbol addresses. Slots are never
// removed, so an index below s_used stays valid.
struct Hook {
    std::atomic<t_symbol *> name{nullptr};
    std::atomic<void *> thing{nullptr};
};

Hook s_hooks[ZAM_HOOKS_MAX];
std::atomic<int> s_used{0};
std::mutex s_write;

} // namespace

extern "C" {

t_atom_long hook_isreserved(t_symbol *name) {
    const char *n = name && name->s_name ? name->s_name : "";
    return (n[0] == '#' && n[1] == '#') || (n[0] == '_' && n[1] == '_') ? 1 : 0;
}

t_zam_err hook_bind(t_symbol *name, void *thing) {
    if (!hook_isreserved(name)) return ZAM_ERR_GENERIC;
    std::lock_guard<std::mutex> g(s_write);
    const int used = s_used.load(std::memory_order_acquire);
    Hook *slot = nullptr;
    for (int i = 0; i < used && !slot; i++)
        if (s_hooks[i].name.load(std::memory_order_acquire) == name) slot = &s_hooks[i];
    if (!slot) {
        if (used >= ZAM_HOOKS_MAX) return ZAM_ERR_GENERIC;
        slot = &s_hooks[used];
        // The slot is filled before s_used grows: a reader whose acquire load sees the new count
        // also sees the name and pointer.
        slot->thing.store(thing, std::memory_order_release);
        slot->name.store(name, std::memory_order_release);
        s_used.store(used + 1, std::memory_order_release);
    } else {
        slot->thing.store(thing, std::memory_order_release);
    }
    name->s_thing = static_cast<t_object *>(thing);
    return ZAM_ERR_NONE;
}

void *hook_get(t_symbol *name) {
    if (!name) return nullptr;
    const int used = s_used.load(std::memory_order_acquire);
    for (int i = 0; i < used; i++)
        if (s_hooks[i].name.load(std::memory_order_acquire) == name) return s_hooks[i].thing.load(std::memory_order_acquire);
    return nullptr;
}

} // extern "C"
