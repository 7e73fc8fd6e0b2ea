// The least answer of the "zam" messages whose families are built later:
// each is accepted and does nothing (a query sends no answer), as the
// families' own handlers do for input they refuse.  Each is weak; the
// family's owner deletes its stand-ins here as it defines the real ones.
#include "core/runtime/zammessages_internal.h"

#define ZAM_WEAK __attribute__((weak))

#define ZAM_STANDIN_GIMME(name)                                                                                        \
    ZAM_WEAK ZAM_MSG_SIG_GIMME(name) {                                                                                 \
        (void)x, (void)s, (void)argc, (void)argv;                                                                      \
        return nullptr;                                                                                                \
    }
#define ZAM_STANDIN_CANT(name)                                                                                         \
    ZAM_WEAK ZAM_MSG_SIG_CANT(name) {                                                                                  \
        (void)x, (void)a, (void)b, (void)c, (void)d;                                                                   \
        return nullptr;                                                                                                \
    }
#define ZAM_STANDIN_BACK(name)                                                                                         \
    ZAM_WEAK ZAM_MSG_SIG_BACK(name) {                                                                                  \
        (void)x, (void)s, (void)argc, (void)argv, (void)rv;                                                            \
        return ZAM_ERR_NONE;                                                                                           \
    }

extern "C" {

// Diagnostics, routing and services.
ZAM_STANDIN_GIMME(paths)
ZAM_STANDIN_GIMME(externs)
ZAM_STANDIN_GIMME(goto)
ZAM_STANDIN_GIMME(testdialog)
ZAM_STANDIN_GIMME(reportnonfactoryexternals)
ZAM_STANDIN_GIMME(handleremotesend)
ZAM_STANDIN_GIMME(crash)

} // extern "C"
