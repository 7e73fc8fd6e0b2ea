// The least behaviour of the patcher messages and attribute accessors
// whose owners come later (see patcher_messages_internal.h), and of the
// services of other subsystems that the patcher class calls.  Each is weak:
// its owner replaces it by defining it.
#include "jpatcherlib/patcher/patcher_messages_internal.h"

#include <cstring>
#include <string>
#include <vector>

// A weak definition gives way at link time to an ordinary definition of the same symbol, with no
// duplicate-symbol error, so an owner takes a message over just by defining it and a message
// without an owner still links. The symbols must match exactly: the definitions below sit in
// extern "C", so an owner's C++-mangled function would be a different symbol and the weak one
// would stay in use.
#define ZAM_WEAK __attribute__((weak))

using namespace zam_jpatcher;


extern "C" {

// ---- Messages: by default accepted and ignored. ----

#define ZAM_JPATCHER_IGNORE_NONE(name)                                                                                 \
    ZAM_WEAK ZAM_JPATCHER_SIG_NONE(name) {                                                                             \
        (void)p;                                                                                                       \
        return nullptr;                                                                                                \
    }
// The parameter names p and a come from the signature macro, so the body compiles only while that
// macro keeps them. The casts to void stop unused-parameter warnings, and the null result tells a
// caller that nothing was produced.
#define ZAM_JPATCHER_IGNORE_LONG(name)                                                                                 \
    ZAM_WEAK ZAM_JPATCHER_SIG_LONG(name) {                                                                             \
        (void)p;                                                                                                       \
        (void)a;                                                                                                       \
        return nullptr;                                                                                                \
    }
#define ZAM_JPATCHER_IGNORE_LONG2(name)                                                                                \
    ZAM_WEAK ZAM_JPATCHER_SIG_LONG2(name) {                                                                            \
        (void)p;                                                                                                       \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        return nullptr;                                                                                                \
    }
// The DEFLONG form reuses the LONG body together with its signature, so a function of this form
// takes the same p and a. A change to the LONG form therefore changes both.
#define ZAM_JPATCHER_IGNORE_DEFLONG(name) ZAM_JPATCHER_IGNORE_LONG(name)
#define ZAM_JPATCHER_IGNORE_GIMME(name)                                                                                \
    ZAM_WEAK ZAM_JPATCHER_SIG_GIMME(name) {                                                                            \
        (void)p;                                                                                                       \
        (void)s;                                                                                                       \
        (void)argc;                                                                                                    \
        (void)argv;                                                                                                    \
        return nullptr;                                                                                                \
    }
// Here the caller expects something back, so ignoring is reported as failure: rv, when given, is
// set to a null object and the result is -1. A caller that reads only rv and one that tests only
// the result both learn that nothing was made. Leaving rv alone would let a caller read an unset
// atom.
#define ZAM_JPATCHER_IGNORE_GIMMEBACK(name)                                                                            \
    ZAM_WEAK ZAM_JPATCHER_SIG_GIMMEBACK(name) {                                                                        \
        (void)p;                                                                                                       \
        (void)s;                                                                                                       \
        (void)argc;                                                                                                    \
        (void)argv;                                                                                                    \
        if (rv) atom_setobj(rv, nullptr);                                                                              \
        return -1;                                                                                                     \
    }
// All four arguments are discarded unread, so this form makes no assumption about what a caller
// passes in them.
#define ZAM_JPATCHER_IGNORE_CANT(name)                                                                                 \
    ZAM_WEAK ZAM_JPATCHER_SIG_CANT(name) {                                                                             \
        (void)p;                                                                                                       \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        (void)c;                                                                                                       \
        (void)d;                                                                                                       \
        return nullptr;                                                                                                \
    }

// Entries marked OWN get their definitions below; those marked REAL have
// their owners' definitions.
#define ZAM_JPATCHER_LEAST_IGNORE(name, form) ZAM_JPATCHER_IGNORE_##form(name)
// OWN and REAL expand to nothing, so such a table entry produces no function here. Marking an
// entry with either one while no definition exists leaves the symbol undefined, and any use of it
// fails at link time.
#define ZAM_JPATCHER_LEAST_OWN(name, form)
#define ZAM_JPATCHER_LEAST_REAL(name, form)
// The third column of an entry picks the macro by token pasting. For example (foo, LONG, IGNORE)
// becomes ZAM_JPATCHER_LEAST_IGNORE(foo, LONG), then ZAM_JPATCHER_IGNORE_LONG(foo), which is a
// weak function. Operands of ## are not macro-expanded first, so the columns must hold the literal
// words.
#define ZAM_JPATCHER_LEAST(name, form, least) ZAM_JPATCHER_LEAST_##least(name, form)
// The message table runs the macro above once for each of its entries, so a message added to the
// table gets its default without an edit here, provided its form has an IGNORE macro above.
ZAM_JPATCHER_DELEGATED_MESSAGES(ZAM_JPATCHER_LEAST)

// ---- Attribute accessors. ----

// ---- Services of other subsystems. ----



} // extern "C"
