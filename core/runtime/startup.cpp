// zam_startup and zam_shutdown: the kernel comes up and goes down in its
// fixed order.  Each subsystem adds its step here as it is built.
#include "zam/zam_appoptions.h"
#include "zam/zam.h"
#include "zam/zam_swatches.h"
#include "zam/zam_sysabout.h"
#include "core/runtime/zamapp_internal.h"
#include "core/files/loader_internal.h"
#include "core/files/path_internal.h"
#include "core/appshell/keyboard_internal.h"
#include "internals/numbers/numbers_internal.h"
#include "system/macho/machoglue_internal.h"

#include <atomic>

static std::atomic<int> s_up{0};

extern "C" {
t_zam_err zam_startup(void) {
    if (s_up.exchange(1)) return 0;
    // (1) the application's file reference.
    path_getappfileref();
    // The plug-in interface hand-over, before any other kernel service
    // exists: the framework's setters may only record what they are given.
    machoglue_init();
    // The plug-in option words: audio and MIDI on.
    plug_setoptions(1, 1, 0);
    // The X display, when there is one, made ready for the toolkit's
    // windows before the toolkit connects to it.
    zamxdisplay::prepare();
    // (2) system information, threads, the two global critical regions.
    systhread_init();
    sysinfo_acquire();
    critical_new(&g_timer_critical);
    critical_new(&g_clock_critical);
    // (3) the symbol table and message system, the small-block heaps.
    mess_init();
    utils_init();
    // The object-extension system with its built-in service classes.
    obex_init();
    // The creation object "#N" and the global "zam" object.
    m_obj_init();
    zamobject_init();
    // The message-stack classes.
    msg_stack_init();
    // The application's name, for plug-ins.
    sysinfo_getappname();
    // (4) the file-type table.
    fileformat_init();
    // Paths: the path table, the application and support folders.
    path_init();
    // The search lists: the support and application folders, watched.
    path_initlists();
    // The application's version word (and whether it is a single-file
    // application).
    get_zamversion();
    // Collectives: volume IDs from 10, no collective open.
    xpcoll_init();
    // The font map.
    fontmap_init();
    // Plug-in classes: "box" classes not loaded yet are looked for on disk.
    loader_external_init();
    // Font information: the numbered fonts of older patchers.
    fontinfo_init();
    // Proxies.
    proxy_init();
    // The scheduler: its symbols, the takeover record, its classes.
    sched_init();
    // Named buses: the hub and the send, receive and value classes.
    buses_init();
    // Text encodings, before the XML tree and the patcher library.
    charset_init();
    // Dialog settings and the remembered dialog folders.
    fileutils_init();
    // The XML tree's node classes.
    xmltree_init();
    // The patcher library: the patcher, box and undo classes.
    jpatcher_api_init();
    // Preferences, restored from the preferences file.
    preferences_startup();
    // The box colour table, from its file in the preferences folder.
    boxcolor_init();
    // (5) The one-copy class.
    onecopy_init();
    // Timelines: the master timeline and the time values.
    itm_initclass();
    // The test class of the object system.
    obex_tester_init();
    // Setters the framework lacked are said once, before any plug-in loads.
    machoglue_report();
    // The start-up folders.
    startup_load("extensions");
    startup_load("init");
    // The path cache, from the finished search list.
    path_buildcache();
    // Localisation strings, from the search path's "interfaces" folder.
    localize_init();
    // Commands, menus, the menu bar and toolbars, from the search path's
    // "interfaces" folder.
    interface_init();
    // Object defaults: definition files, then the user's saved values.
    defaults_startup();
    // MIDI, the timer task, deferred calls.
    sched_midiinit();
    sched_start();
    defer_init();
    // Object prototypes: the folder "object-prototypes" read, then taken
    // off the search list.
    prototype_init5();
    // The image resampler's filter tables (each built when first asked for).
    bitwrap_init();
    // The built-in object classes built at start-up: the operators.
    zam_builtin::obj2_init();
    // Global symbols, last of this step.
    globalsymbol_initclass();
    // (6) A single-file application's collective, the application folder
    // as the default folder (start-up files moved it), the collective's
    // patchers.
    if (g_zam_singleplay) single_open();
    path_setdefault(path_getapppath(), 0);
    if (g_zam_singleplay) single_checkappforfiles();
    // The kernel is up: the sleep value takes its running default.
    g_zam_sleep = 2;
    return 0;
}

void zam_shutdown(void) {
    if (!s_up.exchange(0)) return;
    // Object defaults that changed are saved.
    defaults_shutdown();
    // The remembered dialog folders.
    fileutils_saveprefs();
    // The object system's reference pages and parameters.
    obex_shutdown();
    // Preferences are written a last time.
    preferences_shutdown();
    // The colour swatches, when one changed.
    swatches_shutdown();
    // The timer and MIDI stop.
    sched_close();
    // Temporary files are deleted before the quit tasks run.
    path_deletetempfiles();
    // Quit tasks, newest first.
    quittask_exec();
    // Collectives stay open; the folder their plug-ins were written to goes,
    // and with it the run's temporary folder that held it.
    xpcoll_close();
    zampath::temp_folder_remove();
    // The image resampler's filter tables (each built when first asked for).
    bitwrap_quit();
    utils_free();
    // The framework goes last: plug-in code that ran during the steps above
    // reached the kernel through it.
    machoglue_close();
}

long zam_isup(void) { return s_up.load(); }

char *g_zamapp_commandline = nullptr;
char g_zamapp_nocmdline = 0;
}
