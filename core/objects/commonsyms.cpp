// The common symbols table: the version word, then the symbols of a fixed
// list of names in a fixed order, made once and handed to plug-ins.
#include "zam/zam_commonsyms.h"

#include "core/objects/symbol_internal.h"
#include "zam/zam_strutil.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"
#include "zam/zam_systhread.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

// Builds one table of interned symbols on first demand and shares it through an atomic pointer.
// Readers take the pointer without a lock; only building and freeing go through the mutex. A table
// is published only once it is completely filled, so a reader sees either null or a finished
// table.
#define ZAM_COMMON_SYMBOL_NAME(field, name) name,
const char *const s_common_names[] = {ZAM_COMMON_SYMBOLS(ZAM_COMMON_SYMBOL_NAME)};
#undef ZAM_COMMON_SYMBOL_NAME

static_assert(sizeof(s_common_names) / sizeof(s_common_names[0]) == ZAM_COMMON_SYMBOLS_COUNT,
              "common symbol count");
// The fill loop writes by position, not by field name, so name i must land in word i + 1: name 0
// at offset sizeof(void *), right after the version word.
static_assert(offsetof(t_common_symbols_table, s__preset) == sizeof(void *), "first symbol word");
static_assert(offsetof(t_common_symbols_table, s_Sans_Serif) ==
                  ZAM_COMMON_SYMBOLS_COUNT * sizeof(void *),
              "last symbol word");
static_assert(sizeof(t_common_symbols_table) == (ZAM_COMMON_SYMBOLS_COUNT + 1) * sizeof(void *),
              "one word per position");

std::atomic<t_common_symbols_table *> s_common_symbols{nullptr};
t_systhread_mutex s_common_symbols_lock = nullptr;

} // namespace

extern "C" {

void common_symbols_init(void) {
    if (s_common_symbols.load(std::memory_order_acquire)) return;
    if (systhread_mutex_newlock(&s_common_symbols_lock, SYSTHREAD_MUTEX_NORMAL) != 0) return;
    // Another thread may have published a table while this one waited for the mutex; relaxed order
    // is enough here because the mutex already orders the two.
    if (!s_common_symbols.load(std::memory_order_relaxed)) {
        auto *t = static_cast<t_common_symbols_table *>(sysmem_newptr(sizeof(t_common_symbols_table)));
        if (!t) {
            debug_printf("no space for common symbols");
        } else {
            t->version = ZAM_COMMON_SYMBOLS_VERSION;
            bool complete = true;
            char *words = reinterpret_cast<char *>(t) + offsetof(t_common_symbols_table, s__preset);
            for (size_t i = 0; i < ZAM_COMMON_SYMBOLS_COUNT; i++) {
                t_symbol *s = gensym(s_common_names[i]);
                if (!s) complete = false;
                std::memcpy(words + i * sizeof(t_symbol *), &s, sizeof s);
            }
            if (complete) {
                // The release store pairs with the acquire loads, making the filled words visible
                // before the pointer is.
                s_common_symbols.store(t, std::memory_order_release);
            } else {
                // A table with holes would hand out null symbols: none is
                // better, and the next call tries again.
                debug_printf("no space for common symbols");
                sysmem_freeptr(t);
            }
        }
    }
    systhread_mutex_unlock(s_common_symbols_lock);
}

// Returns null when the build fails; a later call then retries it.
t_common_symbols_table *common_symbols_gettable(void) {
    t_common_symbols_table *t = s_common_symbols.load(std::memory_order_acquire);
    if (t) return t;
    common_symbols_init();
    return s_common_symbols.load(std::memory_order_acquire);
}

void common_symbols_free(void) {
    const bool locked = systhread_mutex_newlock(&s_common_symbols_lock, SYSTHREAD_MUTEX_NORMAL) == 0;
    // The exchange hands the table to one caller only, even if locking failed. Pointers obtained
    // earlier must no longer be in use, and a later get builds a new table.
    t_common_symbols_table *t = s_common_symbols.exchange(nullptr);
    if (locked) systhread_mutex_unlock(s_common_symbols_lock);
    sysmem_freeptr(t);
}

} // extern "C"
