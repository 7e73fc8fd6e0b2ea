/* libZamAPI: the framework library that plug-ins link against.  It exports
 * every interface function that the kernel hands over as a forwarding stub
 * (zamapi_stubs.S, generated) that jumps through its slot, and the setter
 * "fset_" + name that fills the slot; the kernel calls abi_set and the
 * setters at start-up (zam/zam_machoglue.h).  The setters only record the
 * address they are given.  A slot that the kernel never filled leads to a
 * message and an abort rather than to a jump to address zero. */
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

#include "zam_interface_counts.h"

#define ZAMAPI_EXPORT __attribute__((visibility("default")))

#ifdef ZAMAPI_RECORD
#include "framework/zamapi_record.h"
#else
#define ZAMAPI_RECORDED(name, address)
#endif

enum {
#define ZAM_INTERFACE_ENTRY(group, name, function) slot_##name,
#define ZAM_INTERFACE_ABSENT(group, name)
#include "zam_interface.h"
#undef ZAM_INTERFACE_ENTRY
    slot_count
};
_Static_assert(slot_count == ZAM_INTERFACE_HANDED, "one slot per handed function");

static void unset_slot(void) {
    static const char text[] = "ZamAPI: a plug-in called an interface function that the kernel did not hand over\n";
    ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
    (void)n;
    abort();
}

/* Read by the stubs. */
__attribute__((visibility("hidden"))) void *zamapi_slots[slot_count] = {
#define ZAM_INTERFACE_ENTRY(group, name, function) (void *)unset_slot,
#include "zam_interface.h"
#undef ZAM_INTERFACE_ENTRY
};

static int s_abi = 0;

ZAMAPI_EXPORT void abi_set(int version) {
    s_abi = version;
    ZAMAPI_RECORDED("abi_set", (void *)(ptrdiff_t)version);
}

#define ZAM_INTERFACE_ENTRY(group, name, function)                      \
    ZAMAPI_EXPORT void fset_##name(void *address) {                     \
        zamapi_slots[slot_##name] = address ? address : (void *)unset_slot; \
        ZAMAPI_RECORDED(#name, address);                                \
    }
#include "zam_interface.h"
#undef ZAM_INTERFACE_ENTRY
