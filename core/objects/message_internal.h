// Kernel-private parts of typed dispatch.
#pragma once

#include "zam/zam_types.h"

#include <stddef.h>

// A typed call takes at most 13 argument words (a long or a pointer is one
// word, a double two), so at most 6 doubles; with the object first there
// are at most 14 integer-class arguments.
constexpr int kZamCallMaxWords = 13;
constexpr size_t kZamCallMaxDoubles = 6;
constexpr size_t kZamCallMaxInts = 14;

// Calls fn with the ni integer-class words of iw (longs widened, pointers;
// the object first when there is one) and the nd doubles of dw, as a call
// through fn's true prototype would, however the prototype interleaves
// them.  Null (nothing called) for counts beyond the limits above.
ZAM_EXPORT void *zam_typed_call(method fn, const t_ptr_int *iw, int ni, const double *dw, int nd);

// A check on the receivers of one evaluation: allow is asked before each
// message is sent, with the name the receiver was found by (null when the
// receiver was given), the receiver and the selector; a message it refuses
// is not sent (the check posts why).  sent, when set, hears each message
// sent and its result.
struct ZamReceiverCheck {
    bool (*allow)(t_symbol *name, t_object *receiver, t_symbol *selector, void *context);
    void *context;
    void (*sent)(t_symbol *name, t_object *receiver, t_symbol *selector, void *result, void *context);
};

// Evaluates the messages of a message buffer's storage, each to the
// receiver its first atom names, under the check.  Evaluations that the
// sent messages start themselves are not checked.
extern "C" ZAM_EXPORT void *zam_eval_checked(t_handle storage, t_ptr_int valuestart, t_atom_long argc, t_atom *argv,
                                             const ZamReceiverCheck *check);
