/* Small frameworks for the tests of the hand-over, which record every call
 * they receive: abi_set (unless PROBE_NO_ABI) and a few setters (unless
 * PROBE_ONLY_ABI): two of the first group, the renamed clock_gettime, one
 * of the last group, one for a listed name whose function the kernel does
 * not have, and one for a name that is not listed. */
#include "framework/zamapi_record.h"

#define PROBE_EXPORT __attribute__((visibility("default")))

#ifndef PROBE_NO_ABI
PROBE_EXPORT void abi_set(int version) { zamrec_add("abi_set", (void *)(ptrdiff_t)version); }
#endif

#ifndef PROBE_ONLY_ABI
#define PROBE_SETTER(name) \
    PROBE_EXPORT void fset_##name(void *address) { zamrec_add(#name, address); }
PROBE_SETTER(object_parameter_value_changed)
PROBE_SETTER(post)
PROBE_SETTER(clock_gettime)
PROBE_SETTER(outlet_int)
PROBE_SETTER(gensym)
PROBE_SETTER(path_openressysfile)
PROBE_SETTER(zam_startup)
#endif
