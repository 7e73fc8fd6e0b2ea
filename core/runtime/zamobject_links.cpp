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

// Scheduler, timing and redraw.
ZAM_STANDIN_GIMME(interval)
ZAM_STANDIN_GIMME(sendinterval)
ZAM_STANDIN_GIMME(set)
ZAM_STANDIN_GIMME(setsleep)
ZAM_STANDIN_GIMME(getsleep)
ZAM_STANDIN_GIMME(setslop)
ZAM_STANDIN_GIMME(getslop)
ZAM_STANDIN_GIMME(setpollthrottle)
ZAM_STANDIN_GIMME(getpollthrottle)
ZAM_STANDIN_GIMME(setqueuethrottle)
ZAM_STANDIN_GIMME(getqueuethrottle)
ZAM_STANDIN_GIMME(setsysqelemthrottle)
ZAM_STANDIN_GIMME(getsysqelemthrottle)
ZAM_STANDIN_GIMME(refreshrate)
ZAM_STANDIN_GIMME(getrefreshrate)
ZAM_STANDIN_GIMME(enablerefresh)
ZAM_STANDIN_GIMME(getenablerefresh)
ZAM_STANDIN_GIMME(refresh)
ZAM_STANDIN_GIMME(preempt)
ZAM_STANDIN_CANT(lockoverdrive)
ZAM_STANDIN_CANT(unlockoverdrive)
ZAM_STANDIN_GIMME(checkpreempt)
ZAM_STANDIN_GIMME(stop)
ZAM_STANDIN_GIMME(start)
ZAM_STANDIN_GIMME(write)
ZAM_STANDIN_GIMME(granularity)

// Global options.
ZAM_STANDIN_GIMME(modifiers)
ZAM_STANDIN_GIMME(bpatcher)
ZAM_STANDIN_GIMME(zaminwmenu)
ZAM_STANDIN_GIMME(macsmartquotes)
ZAM_STANDIN_GIMME(notypeinfo)
ZAM_STANDIN_GIMME(setdefaultpatcherwidth)
ZAM_STANDIN_GIMME(getdefaultpatcherwidth)
ZAM_STANDIN_GIMME(setdefaultpatcherheight)
ZAM_STANDIN_GIMME(getdefaultpatcherheight)
ZAM_STANDIN_GIMME(setmirrortoconsole)
ZAM_STANDIN_GIMME(getmirrortoconsole)
ZAM_STANDIN_GIMME(setfloatzamwindow)
ZAM_STANDIN_GIMME(getfloatzamwindow)
ZAM_STANDIN_GIMME(setzamwindowsize)
ZAM_STANDIN_GIMME(setfinderwindowsize)
ZAM_STANDIN_GIMME(setcollwindowsize)
ZAM_STANDIN_GIMME(autoboxedit)
ZAM_STANDIN_GIMME(autoboxedit_patching)
ZAM_STANDIN_GIMME(autoboxedit_presentation)
ZAM_STANDIN_GIMME(getautoboxedit)
ZAM_STANDIN_GIMME(getautoboxedit_patching)
ZAM_STANDIN_GIMME(getautoboxedit_presentation)
ZAM_STANDIN_GIMME(selecttextonclick_patching)
ZAM_STANDIN_GIMME(selecttextonclick_presentation)
ZAM_STANDIN_GIMME(getselecttextonclick_patching)
ZAM_STANDIN_GIMME(getselecttextonclick_presentation)
ZAM_STANDIN_GIMME(fixwidthratio)
ZAM_STANDIN_GIMME(getfixwidthratio)
ZAM_STANDIN_GIMME(importfontscale)
ZAM_STANDIN_GIMME(getimportfontscale)
ZAM_STANDIN_GIMME(useslowbutcompletesearching)
ZAM_STANDIN_GIMME(sortpatcherdictonsave)
ZAM_STANDIN_GIMME(setdlgtofilepath)
ZAM_STANDIN_GIMME(getsetdlgtofilepath)
ZAM_STANDIN_GIMME(setdialogpath)
ZAM_STANDIN_GIMME(enablepathcache)
ZAM_STANDIN_GIMME(getenablepathcache)
ZAM_STANDIN_GIMME(lowprioritycollectives)
ZAM_STANDIN_GIMME(userprefcfminstall)
ZAM_STANDIN_GIMME(disablecfmobjects)
ZAM_STANDIN_GIMME(dumpxpcolls)
ZAM_STANDIN_GIMME(setoption)
ZAM_STANDIN_CANT(getpattr_separator)
ZAM_STANDIN_GIMME(favoritefont)
ZAM_STANDIN_GIMME(usecontext)
ZAM_STANDIN_GIMME(hidemenubar)
ZAM_STANDIN_GIMME(showmenubar)
ZAM_STANDIN_GIMME(hidecursor)
ZAM_STANDIN_GIMME(showcursor)
ZAM_STANDIN_GIMME(movecursor)
ZAM_STANDIN_GIMME(pupdate)

// Documents and files.
ZAM_STANDIN_GIMME(openfile)
ZAM_STANDIN_GIMME(openfilefront)
ZAM_STANDIN_GIMME(tinge)
ZAM_STANDIN_GIMME(showtinge)
ZAM_STANDIN_CANT(notify)
ZAM_STANDIN_GIMME(closefile)
ZAM_STANDIN_GIMME(exportimage)
ZAM_STANDIN_GIMME(objectfile)
ZAM_STANDIN_GIMME(fileformat)
ZAM_STANDIN_CANT(checkpatcherversion)

// Device file export.
ZAM_STANDIN_GIMME(makekzxd)

// Diagnostics, routing and services.
ZAM_STANDIN_GIMME(paths)
ZAM_STANDIN_GIMME(externs)
ZAM_STANDIN_GIMME(goto)
ZAM_STANDIN_GIMME(testdialog)
ZAM_STANDIN_GIMME(reportnonfactoryexternals)
ZAM_STANDIN_GIMME(handleremotesend)
ZAM_STANDIN_GIMME(crash)

// Web links, HTML reference and jargon.
ZAM_STANDIN_GIMME(launchbrowser)
ZAM_STANDIN_GIMME(launch_browser)
ZAM_STANDIN_GIMME(htmlref)
ZAM_STANDIN_GIMME(html_ref)
ZAM_STANDIN_GIMME(jargon)
ZAM_STANDIN_GIMME(definejargon)
ZAM_STANDIN_GIMME(killjargon)

// Recent files.
ZAM_STANDIN_GIMME(recentfile)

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
ZAM_STANDIN_GIMME(openrecent)
ZAM_STANDIN_GIMME(midisetup)
ZAM_STANDIN_GIMME(install)
ZAM_STANDIN_GIMME(resume)
ZAM_STANDIN_GIMME(optionsdirty)
ZAM_STANDIN_GIMME(newobjectlist)
ZAM_STANDIN_GIMME(editor)
ZAM_STANDIN_GIMME(traceenable)
ZAM_STANDIN_GIMME(tracedisable)
ZAM_STANDIN_GIMME(tracestep)
ZAM_STANDIN_GIMME(tracecontinue)
ZAM_STANDIN_GIMME(traceabort)
ZAM_STANDIN_GIMME(tracepause)
ZAM_STANDIN_GIMME(traceautostep)
ZAM_STANDIN_GIMME(extra)
ZAM_STANDIN_GIMME(hidesubs)
ZAM_STANDIN_GIMME(window)
ZAM_STANDIN_GIMME(closeall)
ZAM_STANDIN_GIMME(cascade)
ZAM_STANDIN_GIMME(tilehorizontally)
ZAM_STANDIN_GIMME(tilevertically)
ZAM_STANDIN_GIMME(minimizeall)
ZAM_STANDIN_GIMME(restoreall)
ZAM_STANDIN_GIMME(bringalltofront)
ZAM_STANDIN_CANT(listrecent)
ZAM_STANDIN_CANT(listtemplates)
ZAM_STANDIN_CANT(listcolors)
ZAM_STANDIN_CANT(listfonts)
ZAM_STANDIN_CANT(listeditors)
ZAM_STANDIN_CANT(listwindows)
ZAM_STANDIN_CANT(listextras)
ZAM_STANDIN_CANT(listclippings)
ZAM_STANDIN_GIMME(snaptogrid)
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
ZAM_STANDIN_GIMME(definecommand)

// Watchpoints.
ZAM_STANDIN_GIMME(removeallwiretaps)
// "updatecommand" (message, pointer to a long): no answer (-1), so menu
// items keep their state.
ZAM_WEAK ZAM_MSG_SIG_CANT(updatecommand) {
    (void)x, (void)a, (void)b, (void)c, (void)d;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
}
// "lookupcommand": nothing is defined, so the answer is the empty symbol.
ZAM_WEAK ZAM_MSG_SIG_BACK(lookupcommand) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (rv) atom_setsym(rv, gensym(""));
    return ZAM_ERR_NONE;
}

} // extern "C"
