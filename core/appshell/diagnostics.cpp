// The "zam" object's diagnostic, routing and service messages: reports of
// the kernel's state on the console, small tests, messages routed to other
// receivers, the audio engine's status, and starting and stopping the
// remote-object server.  Every one of them fails silently on arguments it
// cannot use, except where starting the server is refused for safety.
//
// Message boxes, links of the documentation and text files can send any
// of these, so none of them may stop or crash the program: "debug" and
// "crash" break into a debugger only when one is attached to the process
// (a trap without one would end it), and the server listens only where the
// remote-object transport allows (the loopback address, this user's socket
// folder) and serves only this user's processes.
#include "core/appshell/diagnostics_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam_jdialog.h"
#include "zam/zam.h"

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

t_symbol *first_sym(long argc, t_atom *argv) {
    return argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr;
}
bool is_number(const t_atom *a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }
// typedmess counts atoms in a short.
short short_count(long n) { return static_cast<short>(n > 32767 ? 32767 : n < 0 ? 0 : n); }

// The "zam" object sends itself the atom at argv[1] as a message with the
// atoms after it ("system", "runtime").
void self_send(t_object *x, long argc, t_atom *argv) { typedmess(x, atom_getsym(argv + 1), short_count(argc - 2), argv + 2); }

void post_floats(long want, long argc, t_atom *argv) {
    if (argc < want || !argv) return;
    char line[256] = "";
    for (long i = 0; i < want; i++) {
        if (!is_number(argv + i)) return;
        char part[64];
        snprintf(part, sizeof part, "%sf%ld=%f", i ? ", " : "", i + 1, static_cast<double>(atom_getfloat(argv + i)));
        strncat_zero(line, part, sizeof line);
    }
    post("%s", line);
}

// The "debug" value: a value whose low 16 bits are all zero still asks for
// debugging.
short debug_flag(t_atom_long n) {
    const auto flag = static_cast<short>(n);
    return n != 0 && flag == 0 ? 1 : flag;
}

// "externs": the text of one class loaded from a file, empty for a class
// that is built in.
std::string extern_text(t_symbol *name) {
    t_class *c = class_getifloaded(gensym("box"), name);
    const short path = c ? class_getpath(c) : 0;
    if (path == 0) return "";
    if (path > 0) return std::string(name->s_name) + " (installed from a collective)";
    char folder[PATH_CHAR_MAX];
    if (path_topathname(path, "", folder) != 0) return "";
    std::string text = folder;
    if (text.empty() || text.back() != '/') text += '/';
    return text + name->s_name;
}

// "reportnonfactoryexternals": the plug-in object files of a folder and its
// subfolders, depth first.  Folders deeper than this are not entered (a
// loop of links cannot hold the walk).
constexpr int kMaxFolderDepth = 64;

void report_nonfactory(short path, int depth) {
    if (depth > kMaxFolderDepth) return;
    t_folderstate *f = path_openfolder(path);
    if (!f) return;
    static t_symbol *const factory = gensym("v19factoryexternal");
    static t_symbol *const yes = gensym("yes");
    t_uint32 type = 0;
    char name[PATH_CHAR_MAX];
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == PATH_TYPE_FOLDER) {
            short sub = 0;
            if (path_getpath(path, name, &sub) == 0 && sub) report_nonfactory(sub, depth + 1);
        } else if (type == ZAM_FOURCC('i', 'L', 'a', 'F') || type == ZAM_FOURCC('i', 'L', 'a', 'X')) {
            if (classfilename_getproperty(gensym(name), factory) != yes) post("%s: non-factory external", name);
        }
    }
    path_closefolder(f);
}

// The remote-object server made by "startzamserver" (main thread).
t_object *s_server_made = nullptr;

void free_server(t_object *server) {
    // Stopping first waits for the server's connections, which a free
    // function may not do.
    zamserver_stop(server);
    object_free(server);
}

} // namespace

extern "C" {

// Whether a debugger traces this process: the tracer's process ID in
// /proc/self/status, 0 without one.
t_atom_long diagnostics_debuggerattached(void) {
    FILE *f = std::fopen("/proc/self/status", "re");
    if (!f) return 0;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return tracer > 0 ? 1 : 0;
}

void diagnostics_reportnonfactory(short path) { report_nonfactory(path, 0); }

// ---- Console reports ----

ZAM_MSG_SIG_GIMME(debug) {
    (void)x, (void)s;
    const t_atom_long n = argc > 0 && argv && is_number(argv) ? atom_getlong(argv) : 0;
    // The debugger's break: without a debugger the trap would end the
    // program, so it is skipped.
    if (diagnostics_debuggerattached()) std::raise(SIGTRAP);
    const short flag = debug_flag(n);
    g_zam_debug = flag;
    post(flag ? "turning on debugging" : "turning off debugging");
    return nullptr;
}
ZAM_MSG_SIG_GIMME(counter) {
    (void)x, (void)s, (void)argc, (void)argv;
    utils_report();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(reset) {
    (void)x, (void)s, (void)argc, (void)argv;
    utils_resetcount();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(size) {
    (void)x, (void)s, (void)argc, (void)argv;
    post("%ld symbols in memory", static_cast<long>(symtab_total()));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(paths) {
    (void)x, (void)s, (void)argc, (void)argv;
    post("-- startup paths:");
    path_printnamed("zam-startup");
    post("-- search paths:");
    path_printlist(g_pathlist_search);
    post("-- help paths:");
    path_printlist(g_pathlist_help);
    post("-- action paths:");
    path_printlist(g_pathlist_action);
    post("-- current default paths:");
    path_printlist(g_pathlist_default);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(externs) {
    (void)x, (void)s, (void)argc, (void)argv;
    post("Installed external objects:");
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    if (class_namespace_getclassnames(gensym("box"), &kc, &kv) != ZAM_ERR_NONE || !kv) return nullptr;
    for (t_atom_long i = 0; i < kc; i++) {
        if (!kv[i]) continue;
        const std::string text = extern_text(kv[i]);
        if (!text.empty()) post(" %s", text.c_str());
    }
    sysmem_freeptr(kv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(formats) {
    (void)x, (void)s, (void)argc, (void)argv;
    fileformat_printlist();
    return nullptr;
}
// "printsymvalue": the symbol's thing in hexadecimal and in decimal, as
// wide as a pointer.
ZAM_MSG_SIG_GIMME(printsymvalue) {
    (void)x, (void)s;
    t_symbol *sym = first_sym(argc, argv);
    if (!sym) return nullptr;
    const auto v = reinterpret_cast<t_ptr_uint>(sym->s_thing);
    post("%s value %" PRIxPTR " (%" PRIdPTR ")", sym->s_name, v, static_cast<t_ptr_int>(v));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(printproperty) {
    (void)x, (void)s;
    if (argc < 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM) return nullptr;
    t_class *c = class_findbyname(gensym("box"), atom_getsym(argv));
    if (!c) return nullptr;
    t_symbol *value = class_getproperty(c, atom_getsym(argv + 1));
    if (value) post("property %s of %s is %s", atom_getsym(argv + 1)->s_name, atom_getsym(argv)->s_name, value->s_name);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(portenforce) {
    (void)x, (void)s, (void)argc, (void)argv;
    post("cmd %d shift %d option %d ctrl %d", static_cast<int>(CmdKeyDown()), static_cast<int>(ShiftKeyDown()),
         static_cast<int>(OptionKeyDown()), static_cast<int>(CtrlKeyDown()));
    return nullptr;
}
// "goto" month day year: the seconds count (since 1904) of local midnight
// on that date.
ZAM_MSG_SIG_GIMME(goto) {
    (void)x, (void)s;
    if (argc < 3 || !argv || !is_number(argv) || !is_number(argv + 1) || !is_number(argv + 2)) return nullptr;
    t_datetime d = {};
    d.datetime_month = atom_getlong(argv);
    d.datetime_day = atom_getlong(argv + 1);
    d.datetime_year = atom_getlong(argv + 2);
    post("%" PRIx32, static_cast<uint32_t>(systime_datetoseconds(&d)));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(test2floats) {
    (void)x, (void)s;
    post_floats(2, argc, argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(test3floats) {
    (void)x, (void)s;
    post_floats(3, argc, argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(test4floats) {
    (void)x, (void)s;
    post_floats(4, argc, argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(test5floats) {
    (void)x, (void)s;
    post_floats(5, argc, argv);
    return nullptr;
}
// "testdialog" prompt text: the text dialog, then its answer.
ZAM_MSG_SIG_GIMME(testdialog) {
    (void)x, (void)s;
    if (argc < 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM) return nullptr;
    char *text = nullptr;
    const t_atom_long result = jdialog_showtext(atom_getsym(argv)->s_name, atom_getsym(argv + 1)->s_name, 0, &text);
    post("result is %d", static_cast<int>(result));
    if (text) post("and text is %s", text);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(reportnonfactoryexternals) {
    (void)x, (void)s, (void)argc, (void)argv;
    const short support = path_getsupportpath();
    if (support) diagnostics_reportnonfactory(support);
    return nullptr;
}

// ---- Queries ----

ZAM_MSG_SIG_GIMME(getversion) {
    (void)x, (void)s;
    zamobject_answerint(first_sym(argc, argv), static_cast<unsigned short>(zamversion()));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getsystem) {
    (void)x, (void)s;
    zamobject_answer(first_sym(argc, argv), gensym("macintosh"), 0, nullptr);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getruntime) {
    (void)x, (void)s;
    zamobject_answerint(first_sym(argc, argv), 1);
    return nullptr;
}

// ---- Routing ----

ZAM_MSG_SIG_GIMME(system) {
    (void)s;
    if (argc >= 2 && argv && atom_getsym(argv) == gensym("macintosh") && atom_gettype(argv + 1) == A_SYM)
        self_send(x, argc, argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(runtime) {
    (void)s;
    if (argc >= 2 && argv && atom_gettype(argv) == A_LONG && atom_getlong(argv) != 0 && atom_gettype(argv + 1) == A_SYM)
        self_send(x, argc, argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(midi) {
    (void)x, (void)s;
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM) return nullptr;
    t_object *sm = gensym("#SM")->s_thing;
    if (sm) typedmess(sm, atom_getsym(argv), short_count(argc - 1), argv + 1);
    return nullptr;
}
// "handleremotesend" name selector atoms: the message goes to the receives
// of the name's bus.
ZAM_MSG_SIG_GIMME(handleremotesend) {
    (void)x, (void)s;
    if (argc < 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM) return nullptr;
    t_through *hub = through_find(atom_getsym(argv));
    if (hub)
        through_scheduler_sendit(hub, nullptr, nullptr, 0, atom_getsym(argv + 1), short_count(argc - 2), argv + 2);
    return nullptr;
}
ZAM_MSG_SIG_CANT(dictionarytosignedtext) {
    (void)x, (void)d;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jcrypto_dictionarytosignedtext(
        static_cast<const char *>(a), static_cast<t_dictionary *>(b), static_cast<char **>(c))));
}
ZAM_MSG_SIG_CANT(signedtexttodictionary) {
    (void)x;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(
        jcrypto_signedtexttodictionary(static_cast<const char *>(a), static_cast<const char *>(b),
                                       static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(c)),
                                       static_cast<t_dictionary **>(d))));
}

// ---- Services ----

// "dspstatus": the audio engine bound to "dsp" shows its status; an object
// "cycle~" is made (and freed again) when that is what brings the engine.
ZAM_MSG_SIG_GIMME(dspstatus) {
    (void)x, (void)s, (void)argc, (void)argv;
    t_object *dsp = gensym("dsp")->s_thing;
    t_object *made = nullptr;
    // Without the audio library nothing is said.
    if (!dsp && class_findbyname(gensym("box"), gensym("cycle~"))) {
        made = static_cast<t_object *>(newinstance(gensym("cycle~"), 0, nullptr));
        dsp = gensym("dsp")->s_thing;
    }
    if (dsp) typedmess(dsp, gensym("status"), 0, nullptr);
    if (made) freeobject(made);
    return nullptr;
}
// "startzamserver" place: makes the remote-object server and starts it on
// the first atom, unless a server runs already.  A server this message made
// whose listening failed (it gave out no address) is replaced.
ZAM_MSG_SIG_GIMME(startzamserver) {
    (void)x;
    if (argc < 1 || !argv) return nullptr;
    if (t_object *running = zamserver_getinstance()) {
        if (running != s_server_made || zamserver_getremoteurl()) return nullptr;
        s_server_made = nullptr;
        free_server(running);
    }
    t_object *made = zamserver_new();
    if (!made) return nullptr;
    s_server_made = made;
    zamserver_start(made, s, 1, argv);
    // A place the server refuses (it gives out no address): no server.
    if (!zamserver_getremoteurl()) {
        s_server_made = nullptr;
        free_server(made);
    }
    return nullptr;
}
// "stopzamserver": frees the server "startzamserver" made, when it still
// runs, and forgets it.
ZAM_MSG_SIG_GIMME(stopzamserver) {
    (void)x, (void)s, (void)argc, (void)argv;
    t_object *made = s_server_made;
    s_server_made = nullptr;
    if (made && zamserver_getinstance() == made) free_server(made);
    return nullptr;
}

// ---- Development hooks ----

// "crash": breaks into the debugger when one is attached; otherwise it says
// so and the program goes on.
ZAM_MSG_SIG_GIMME(crash) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (diagnostics_debuggerattached()) std::raise(SIGTRAP);
    else post("crash: no debugger attached; the program goes on");
    return nullptr;
}

// No effect in this system.
ZAM_MSG_NO_EFFECT(v2)
ZAM_MSG_NO_EFFECT(int)
ZAM_MSG_NO_EFFECT(flange)
ZAM_MSG_NO_EFFECT(enabledspstatus)
ZAM_MSG_NO_EFFECT(showdebugger)
ZAM_MSG_NO_EFFECT(showmatrixprobe)
ZAM_MSG_NO_EFFECT(showwiretaps)
ZAM_MSG_NO_EFFECT(db_disable)
ZAM_MSG_NO_EFFECT(refgen)
ZAM_MSG_NO_EFFECT(ref_generate)
ZAM_MSG_NO_EFFECT(debugbreak)

} // extern "C"
