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

// Interface commands.
ZAM_STANDIN_GIMME(newpatcher)
ZAM_STANDIN_GIMME(newjpatcher)
ZAM_STANDIN_GIMME(newtable)
ZAM_STANDIN_GIMME(newtimeline)
ZAM_STANDIN_GIMME(template)
ZAM_STANDIN_GIMME(runtime_newtext)
ZAM_STANDIN_GIMME(newtext)
ZAM_STANDIN_GIMME(about)
ZAM_STANDIN_GIMME(newfromclipboard)
ZAM_STANDIN_GIMME(open)
ZAM_STANDIN_GIMME(openastext)
ZAM_STANDIN_GIMME(jopen)
ZAM_STANDIN_GIMME(midisetup)
ZAM_STANDIN_GIMME(install)
ZAM_STANDIN_GIMME(traceenable)
ZAM_STANDIN_GIMME(tracedisable)
ZAM_STANDIN_GIMME(tracestep)
ZAM_STANDIN_GIMME(tracecontinue)
ZAM_STANDIN_GIMME(traceabort)
ZAM_STANDIN_GIMME(tracepause)
ZAM_STANDIN_GIMME(traceautostep)
ZAM_STANDIN_GIMME(hidesubs)
ZAM_STANDIN_GIMME(cascade)
ZAM_STANDIN_GIMME(tilehorizontally)
ZAM_STANDIN_GIMME(tilevertically)
ZAM_STANDIN_GIMME(minimizeall)
ZAM_STANDIN_GIMME(restoreall)
ZAM_STANDIN_GIMME(bringalltofront)
ZAM_STANDIN_GIMME(preferences)
ZAM_STANDIN_GIMME(debugpanel)
ZAM_STANDIN_GIMME(filepreferences)
ZAM_STANDIN_GIMME(defaults)
ZAM_STANDIN_GIMME(showclue)
ZAM_STANDIN_GIMME(showdoc)
ZAM_STANDIN_GIMME(opendoc)
ZAM_STANDIN_GIMME(openweb)
ZAM_STANDIN_GIMME(docintro)
ZAM_STANDIN_GIMME(docnew)
ZAM_STANDIN_GIMME(doctesting)
ZAM_STANDIN_GIMME(dockesh)
ZAM_STANDIN_GIMME(shortcuts)
ZAM_STANDIN_GIMME(keycommands)
ZAM_STANDIN_GIMME(zamindex)
ZAM_STANDIN_GIMME(ulkindex)
ZAM_STANDIN_GIMME(vorindex)

// Watchpoints.
ZAM_STANDIN_GIMME(removeallwiretaps)

} // extern "C"
