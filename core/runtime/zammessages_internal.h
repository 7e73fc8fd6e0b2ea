// The messages of the global "zam" object, one line each, by family:
// X(c name, selector, kind), kind GIMME (any atoms), CANT (internal call
// with untyped words), BACK (atoms, returns an atom) or SYMS (two symbols
// and an optional third).  The class
// registers them in this order; "dspstatus" is registered last, after the
// others, since it alone is documented.
//
// Each message is answered by zam_msg_<c name>, defined by the module of
// its family: zamobject.cpp for the families the kernel holds, the others
// beside their owners (core/appshell, jpatcherlib).
#pragma once

#include "zam/zam.h"

// The list is a macro that applies whatever X names to each entry, so one table yields both the
// prototypes below and the class_addmethod calls in zam_initclass. The C name and selector are
// separate because a selector may hold a dot: db_log answers "db.log". Names such as goto, int and
// template are C++ keywords, usable here only because they are pasted onto zam_msg_. Notes between
// entries must be block comments, since a // comment would swallow the continued lines after it.
// "dspstatus" may stand anywhere: registration skips it by exact string comparison, then adds it
// by hand as GIMME, so a change of its kind must be made there too.
#define ZAM_MESSAGES(X) \
    /* quitting and window cleanliness */ \
    X(quit, "quit", GIMME) \
    X(quitnow, "quitnow", GIMME) \
    X(clean, "clean", GIMME) \
    /* scheduler, timing and redraw */ \
    X(interval, "interval", GIMME) \
    X(sendinterval, "sendinterval", GIMME) \
    X(set, "set", GIMME) \
    X(setsleep, "setsleep", GIMME) \
    X(getsleep, "getsleep", GIMME) \
    X(seteventinterval, "seteventinterval", GIMME) \
    X(geteventinterval, "geteventinterval", GIMME) \
    X(setslop, "setslop", GIMME) \
    X(getslop, "getslop", GIMME) \
    X(setpollthrottle, "setpollthrottle", GIMME) \
    X(getpollthrottle, "getpollthrottle", GIMME) \
    X(setqueuethrottle, "setqueuethrottle", GIMME) \
    X(getqueuethrottle, "getqueuethrottle", GIMME) \
    X(setsysqelemthrottle, "setsysqelemthrottle", GIMME) \
    X(getsysqelemthrottle, "getsysqelemthrottle", GIMME) \
    X(refreshrate, "refreshrate", GIMME) \
    X(getrefreshrate, "getrefreshrate", GIMME) \
    X(enablerefresh, "enablerefresh", GIMME) \
    X(getenablerefresh, "getenablerefresh", GIMME) \
    X(refresh, "refresh", GIMME) \
    X(preempt, "preempt", GIMME) \
    X(lockoverdrive, "lockoverdrive", CANT) \
    X(unlockoverdrive, "unlockoverdrive", CANT) \
    X(checkpreempt, "checkpreempt", GIMME) \
    X(loadbangsuspend, "loadbangsuspend", BACK) \
    X(loadbangresume, "loadbangresume", BACK) \
    X(stop, "stop", GIMME) \
    X(start, "start", GIMME) \
    X(write, "write", GIMME) \
    X(granularity, "granularity", GIMME) \
    /* global options */ \
    X(modifiers, "modifiers", GIMME) \
    X(bpatcher, "bpatcher", GIMME) \
    X(zaminwmenu, "zaminwmenu", GIMME) \
    X(macsmartquotes, "macsmartquotes", GIMME) \
    X(notypeinfo, "notypeinfo", GIMME) \
    X(setdefaultpatcherwidth, "setdefaultpatcherwidth", GIMME) \
    X(getdefaultpatcherwidth, "getdefaultpatcherwidth", GIMME) \
    X(setdefaultpatcherheight, "setdefaultpatcherheight", GIMME) \
    X(getdefaultpatcherheight, "getdefaultpatcherheight", GIMME) \
    X(setmirrortoconsole, "setmirrortoconsole", GIMME) \
    X(getmirrortoconsole, "getmirrortoconsole", GIMME) \
    X(setfloatzamwindow, "setfloatzamwindow", GIMME) \
    X(getfloatzamwindow, "getfloatzamwindow", GIMME) \
    X(setzamwindowsize, "setzamwindowsize", GIMME) \
    X(setfinderwindowsize, "setfinderwindowsize", GIMME) \
    X(setcollwindowsize, "setcollwindowsize", GIMME) \
    X(autoboxedit, "autoboxedit", GIMME) \
    X(autoboxedit_patching, "autoboxedit_patching", GIMME) \
    X(autoboxedit_presentation, "autoboxedit_presentation", GIMME) \
    X(getautoboxedit, "getautoboxedit", GIMME) \
    X(getautoboxedit_patching, "getautoboxedit_patching", GIMME) \
    X(getautoboxedit_presentation, "getautoboxedit_presentation", GIMME) \
    X(selecttextonclick_patching, "selecttextonclick_patching", GIMME) \
    X(selecttextonclick_presentation, "selecttextonclick_presentation", GIMME) \
    X(getselecttextonclick_patching, "getselecttextonclick_patching", GIMME) \
    X(getselecttextonclick_presentation, "getselecttextonclick_presentation", GIMME) \
    X(fixwidthratio, "fixwidthratio", GIMME) \
    X(getfixwidthratio, "getfixwidthratio", GIMME) \
    X(importfontscale, "importfontscale", GIMME) \
    X(getimportfontscale, "getimportfontscale", GIMME) \
    X(useslowbutcompletesearching, "useslowbutcompletesearching", GIMME) \
    X(sortpatcherdictonsave, "sortpatcherdictonsave", GIMME) \
    X(setdlgtofilepath, "setdlgtofilepath", GIMME) \
    X(getsetdlgtofilepath, "getsetdlgtofilepath", GIMME) \
    X(setdialogpath, "setdialogpath", GIMME) \
    X(enablepathcache, "enablepathcache", GIMME) \
    X(getenablepathcache, "getenablepathcache", GIMME) \
    X(updatepath, "updatepath", GIMME) \
    X(lowprioritycollectives, "lowprioritycollectives", GIMME) \
    X(userprefcfminstall, "userprefcfminstall", GIMME) \
    X(disablecfmobjects, "disablecfmobjects", GIMME) \
    X(dumpxpcolls, "dumpxpcolls", GIMME) \
    X(debugipc, "debugipc", GIMME) \
    X(setoption, "setoption", GIMME) \
    X(getpattr_separator, "getpattr_separator", CANT) \
    X(favoritefont, "favoritefont", GIMME) \
    X(usecontext, "usecontext", GIMME) \
    X(hidemenubar, "hidemenubar", GIMME) \
    X(showmenubar, "showmenubar", GIMME) \
    X(hidecursor, "hidecursor", GIMME) \
    X(showcursor, "showcursor", GIMME) \
    X(movecursor, "movecursor", GIMME) \
    X(pupdate, "pupdate", GIMME) \
    /* box colours */ \
    X(boxcolor, "boxcolor", GIMME) \
    X(getboxcolor, "getboxcolor", GIMME) \
    /* documents and files */ \
    X(openfile, "openfile", GIMME) \
    X(openfilefront, "openfilefront", GIMME) \
    X(tinge, "tinge", GIMME) \
    X(showtinge, "showtinge", GIMME) \
    X(notify, "notify", CANT) \
    X(closefile, "closefile", GIMME) \
    X(exportimage, "exportimage", GIMME) \
    X(objectfile, "objectfile", GIMME) \
    X(fileformat, "fileformat", GIMME) \
    X(checkpatcherversion, "checkpatcherversion", CANT) \
    X(buildcollective, "buildcollective", GIMME) \
    X(newfilebrowser, "newfilebrowser", GIMME) \
    /* device file export */ \
    X(makekzxd, "makekzxd", GIMME) \
    /* diagnostics, routing and services */ \
    X(debug, "debug", GIMME) \
    X(counter, "counter", GIMME) \
    X(reset, "reset", GIMME) \
    X(size, "size", GIMME) \
    X(paths, "paths", GIMME) \
    X(externs, "externs", GIMME) \
    X(formats, "formats", GIMME) \
    X(printsymvalue, "printsymvalue", GIMME) \
    X(printproperty, "printproperty", GIMME) \
    X(portenforce, "portenforce", GIMME) \
    X(goto, "goto", GIMME) \
    X(test2floats, "test2floats", GIMME) \
    X(test3floats, "test3floats", GIMME) \
    X(test4floats, "test4floats", GIMME) \
    X(test5floats, "test5floats", GIMME) \
    X(testdialog, "testdialog", GIMME) \
    X(reportnonfactoryexternals, "reportnonfactoryexternals", GIMME) \
    X(getversion, "getversion", GIMME) \
    X(system, "system", GIMME) \
    X(getsystem, "getsystem", GIMME) \
    X(runtime, "runtime", GIMME) \
    X(getruntime, "getruntime", GIMME) \
    X(midi, "midi", GIMME) \
    X(dspstatus, "dspstatus", GIMME) \
    X(enabledspstatus, "enabledspstatus", GIMME) \
    X(dictionarytosignedtext, "dictionarytosignedtext", CANT) \
    X(signedtexttodictionary, "signedtexttodictionary", CANT) \
    X(startzamserver, "startzamserver", GIMME) \
    X(stopzamserver, "stopzamserver", GIMME) \
    X(handleremotesend, "handleremotesend", GIMME) \
    X(crash, "crash", GIMME) \
    X(debugbreak, "debugbreak", GIMME) \
    X(v2, "v2", GIMME) \
    X(int, "int", GIMME) \
    X(flange, "flange", GIMME) \
    X(showdebugger, "showdebugger", GIMME) \
    X(showmatrixprobe, "showmatrixprobe", GIMME) \
    X(showwiretaps, "showwiretaps", GIMME) \
    X(db_disable, "db.disable", GIMME) \
    X(refgen, "refgen", GIMME) \
    X(ref_generate, "ref_generate", GIMME) \
    /* web links, HTML reference and jargon */ \
    X(launchbrowser, "launchbrowser", GIMME) \
    X(launch_browser, "launch_browser", GIMME) \
    X(htmlref, "htmlref", GIMME) \
    X(html_ref, "html_ref", GIMME) \
    X(jargon, "jargon", GIMME) \
    X(definejargon, "definejargon", GIMME) \
    X(killjargon, "killjargon", GIMME) \
    /* recent files */ \
    X(recentfile, "recentfile", GIMME) \
    /* keyboard shortcuts */ \
    X(shortcut, "shortcut", GIMME) \
    /* interface commands */ \
    X(newpatcher, "newpatcher", GIMME) \
    X(newjpatcher, "newjpatcher", GIMME) \
    X(newtable, "newtable", GIMME) \
    X(newtimeline, "newtimeline", GIMME) \
    X(template, "template", GIMME) \
    X(runtime_newtext, "runtime_newtext", GIMME) \
    X(newtext, "newtext", GIMME) \
    X(about, "about", GIMME) \
    X(newfromclipboard, "newfromclipboard", GIMME) \
    X(open, "open", GIMME) \
    X(openastext, "openastext", GIMME) \
    X(jopen, "jopen", GIMME) \
    X(openrecent, "openrecent", GIMME) \
    X(midisetup, "midisetup", GIMME) \
    X(install, "install", GIMME) \
    X(resume, "resume", GIMME) \
    X(optionsdirty, "optionsdirty", GIMME) \
    X(newobjectlist, "newobjectlist", GIMME) \
    X(editor, "editor", GIMME) \
    X(traceenable, "traceenable", GIMME) \
    X(tracedisable, "tracedisable", GIMME) \
    X(tracestep, "tracestep", GIMME) \
    X(tracecontinue, "tracecontinue", GIMME) \
    X(traceabort, "traceabort", GIMME) \
    X(tracepause, "tracepause", GIMME) \
    X(traceautostep, "traceautostep", GIMME) \
    X(extra, "extra", GIMME) \
    X(hidesubs, "hidesubs", GIMME) \
    X(zamwindow, "zamwindow", GIMME) \
    X(window, "window", GIMME) \
    X(closeall, "closeall", GIMME) \
    X(cascade, "cascade", GIMME) \
    X(tilehorizontally, "tilehorizontally", GIMME) \
    X(tilevertically, "tilevertically", GIMME) \
    X(minimizeall, "minimizeall", GIMME) \
    X(restoreall, "restoreall", GIMME) \
    X(bringalltofront, "bringalltofront", GIMME) \
    X(listrecent, "listrecent", CANT) \
    X(listtemplates, "listtemplates", CANT) \
    X(listcolors, "listcolors", CANT) \
    X(listfonts, "listfonts", CANT) \
    X(listeditors, "listeditors", CANT) \
    X(listwindows, "listwindows", CANT) \
    X(listextras, "listextras", CANT) \
    X(listclippings, "listclippings", CANT) \
    X(updatecommand, "updatecommand", CANT) \
    X(updatemenu, "updatemenu", CANT) \
    X(snaptogrid, "snaptogrid", GIMME) \
    X(preferences, "preferences", GIMME) \
    X(debugpanel, "debugpanel", GIMME) \
    X(filepreferences, "filepreferences", GIMME) \
    X(defaults, "defaults", GIMME) \
    X(showclue, "showclue", GIMME) \
    X(showdoc, "showdoc", GIMME) \
    X(opendoc, "opendoc", GIMME) \
    X(openweb, "openweb", GIMME) \
    X(docintro, "docintro", GIMME) \
    X(docnew, "docnew", GIMME) \
    X(doctesting, "doctesting", GIMME) \
    X(dockesh, "dockesh", GIMME) \
    X(shortcuts, "shortcuts", GIMME) \
    X(keycommands, "keycommands", GIMME) \
    X(zamindex, "zamindex", GIMME) \
    X(ulkindex, "ulkindex", GIMME) \
    X(vorindex, "vorindex", GIMME) \
    X(definecommand, "definecommand", GIMME) \
    X(lookupcommand, "lookupcommand", BACK) \
    /* watchpoints */ \
    X(removeallwiretaps, "removeallwiretaps", GIMME) \
    /* files, search paths, file types, fonts and the file database */ \
    X(pathtest, "pathtest", GIMME) \
    X(sendapppath, "sendapppath", GIMME) \
    X(setsearchpath, "setsearchpath", GIMME) \
    X(setsearchpath_nonrecursive, "setsearchpath_nonrecursive", GIMME) \
    X(sethelppath, "sethelppath", GIMME) \
    X(setactionpath, "setactionpath", GIMME) \
    X(definesniffer, "definesniffer", GIMME) \
    X(fontmap, "fontmap", GIMME) \
    X(genericfontmap, "genericfontmap", GIMME) \
    X(savefontmap, "savefontmap", GIMME) \
    X(genericsavefontmap, "genericsavefontmap", GIMME) \
    X(oblist, "oblist", SYMS) \
    X(findertest, "findertest", GIMME) \
    X(definekind, "definekind", GIMME) \
    X(dumpkinds, "dumpkinds", GIMME) \
    X(listskinfiles, "listskinfiles", GIMME) \
    X(db_filter, "db.filter", GIMME) \
    X(db_flushorphans, "db.flushorphans", GIMME) \
    X(db_reset, "db.reset", GIMME) \
    X(db_object_addinternal, "db.object_addinternal", GIMME) \
    X(db_addvirtual, "db.addvirtual", GIMME) \
    X(db_object_typed, "db.object_typed", GIMME) \
    X(db_addobjectmetadata, "db.addobjectmetadata", GIMME) \
    X(db_addmetadata, "db.addmetadata", GIMME) \
    X(db_updatemetadata, "db.updatemetadata", GIMME) \
    X(db_exportmetadata, "db.exportmetadata", GIMME) \
    X(db_importmetadata, "db.importmetadata", GIMME) \
    X(db_log, "db.log", GIMME) \
    X(db_dump, "db.dump", GIMME) \
    X(db_getprogress, "db.getprogress", GIMME) \
    /* font information */ \
    X(fontinfo, "fontinfo", GIMME) \
    X(fontinfomake, "fontinfomake", GIMME) \
    X(fontinfomakecode, "fontinfomakecode", GIMME) \
    /* scheduler and MIDI diagnostics */ \
    X(takedump, "takedump", GIMME) \
    X(printthreads, "printthreads", GIMME) \
    X(printqueue, "printqueue", GIMME) \
    X(midilist, "midilist", GIMME) \
    /* kernel utilities */ \
    X(setcontext, "setcontext", GIMME) \
    X(within_freeobject, "within_freeobject", CANT)

// Gives only the function head, so the same macro serves a prototype when a semicolon follows and
// a definition when a body follows. The parameter names are part of the contract, as handler
// bodies use x, s, argc and argv without declaring them. Atoms arrive unchecked, so a handler
// tests the count, the pointer and the atom types before reading. For example "getboxcolor 3 foo"
// arrives with argc 2: argv[0] is the index 3, and argv + 1 with a count of 1 goes to first_sym,
// which finds the receiver foo. An answer travels by zamobject_answer, not by the return value.
#define ZAM_MSG_SIG_GIMME(name) void *zam_msg_##name(t_object *x, t_symbol *s, long argc, t_atom *argv)
// The four words carry no type, count or selector, so the caller and the handler must agree on
// what each one means, and neither the compiler nor the A_CANT registration can check it. A
// handler declares all four even when it reads none, as within_freeobject does. The result comes
// back as a void *, into which within_freeobject casts its value, so a caller has to convert it
// back to the type it expects.
#define ZAM_MSG_SIG_CANT(name) void *zam_msg_##name(t_object *x, void *a, void *b, void *c, void *d)
// Used by "oblist" alone. add_SYMS registers it as A_SYM, A_SYM, A_DEFSYM, and those three types
// must match a, b and c here in number and order, because the arguments are handed over as
// separate symbols and not as an atom array. The handler therefore has no argc to consult and
// passes all three on to finder_symaddclass. Adding a parameter here means adding its type in
// add_SYMS as well.
#define ZAM_MSG_SIG_SYMS(name) void *zam_msg_##name(t_object *x, t_symbol *a, t_symbol *b, t_symbol *c)
// Unlike the other three kinds this one returns an error code, and the answer itself goes into
// *rv. The handlers in zamobject.cpp accept a null rv from a caller that wants no answer:
// loadbangsuspend and loadbangresume test it before storing 0, then do their work either way and
// return ZAM_ERR_NONE. The matching registration is A_GIMMEBACK; with plain A_GIMME the handler
// would be called without the fifth argument it reads. As with GIMME, the incoming atoms are
// untyped and need checking.
#define ZAM_MSG_SIG_BACK(name) t_zam_err zam_msg_##name(t_object *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv)

// The handler of a message that has no effect in this system.
#define ZAM_MSG_NO_EFFECT(name)                                                                                        \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        (void)x, (void)s, (void)argc, (void)argv;                                                                      \
        return nullptr;                                                                                                \
    }

extern "C" {
// The kind is pasted to pick one of the four heads above, and the semicolon turns that head into a
// prototype: X(oblist, "oblist", SYMS) becomes ZAM_MSG_SIG_SYMS(oblist); and then void
// *zam_msg_oblist(t_object *x, t_symbol *a, t_symbol *b, t_symbol *c);. The selector is not needed
// here and is dropped. The name is passed on rather than pasted at this step, so a macro of the
// same name defined earlier would be expanded first and change the function declared. A new kind
// needs both a ZAM_MSG_SIG_ macro here and an add_ function in zamobject.cpp.
#define ZAM_MSG_DECLARE(name, sel, kind) ZAM_MSG_SIG_##kind(name);
// Declares every handler, "dspstatus" included, with C linkage, which a later definition keeps
// when its module includes this header. The prototypes must come before zam_initclass, which takes
// the address of each handler; a message listed without a definition therefore shows up as an
// unresolved symbol when the program is linked. Registration passes handlers through as_method,
// which gives them one common type, so a wrong signature would not be noticed there. Taking both
// the prototype and the add_ function from the same kind keeps them in step, and a definition
// written with another kind's head conflicts with its prototype here and fails to compile.
ZAM_MESSAGES(ZAM_MSG_DECLARE)
#undef ZAM_MSG_DECLARE

// The global "zam" object's class, or null before zamobject_init.
t_class *zamobject_class(void);
// Sends a query's answer to the thing bound to the receiver's name, when
// there is one.
void zamobject_answer(t_symbol *receiver, t_symbol *selector, long argc, t_atom *argv);
// The same with "int" and one long.
void zamobject_answerint(t_symbol *receiver, t_atom_long v);
}
