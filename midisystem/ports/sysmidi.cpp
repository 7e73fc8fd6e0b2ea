// The MIDI port system: the "sysmidi" object bound to "#SM", its drivers
// and ports, the lookups MIDI objects use, the settings messages, the
// per-driver preference files and the packets in and out.
#include "midisystem/ports/sysmidi_internal.h"

#include "core/prefs/prefs_internal.h"
#include "core/runtime/sched_internal.h"

#include "zam/zam.h"
#include "zam/zam_midi.h"
#include "zam/zam_midisetup.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

using zam_sched::call_as;

// Shared state of the port system. s_x stays null until sysmidi_init has made the object, so the
// entry points test it or pass through list_of. s_nextid starts at 1 because the lookups return 0
// for "no such port".
std::atomic<t_messlist *> s_class{nullptr};
std::atomic<t_sysmidi *> s_x{nullptr};
std::atomic<short> s_nextid{1};

inline t_symbol *sym_in() { return gensym("innum"); }
// Any symbol other than "innum" counts as the output direction, misspelt ones included.
inline bool is_input(t_symbol *dir) { return dir == sym_in(); }

t_linklist *list_of(t_sysmidi *x, short isinput) { return x ? (isinput ? x->s_inports : x->s_outports) : nullptr; }

t_midiportinfo *port_at(t_linklist *l, t_atom_long i) { return static_cast<t_midiportinfo *>(linklist_getindex(l, i)); }

// The first port of the list for which match(port) holds, and its index.
template <class M> t_midiportinfo *find_port(short isinput, M match, short *index = nullptr) {
    // List order decides between several matches. A match function that returns false throughout
    // turns the search into a visit of every port, which sysmidi_iterate and
    // sysmidi_numdriverports rely on.
    t_linklist *l = list_of(s_x.load(), isinput);
    const t_atom_long n = linklist_getsize(l);
    for (t_atom_long i = 0; i < n; i++) {
        t_midiportinfo *p = port_at(l, i);
        if (p && match(p)) {
            if (index) *index = static_cast<short>(i);
            return p;
        }
    }
    if (index) *index = -1;
    return nullptr;
}

// Compares symbol pointers, so the name must match exactly, including case. An input and an output
// may share a name, as the direction picks the list.
t_midiportinfo *port_named(t_symbol *name, short isinput) {
    return find_port(isinput, [name](t_midiportinfo *p) { return p->p_name == name; });
}

// Valid because a driver's object begins with its t_mididriver, so driver structures must keep
// that member first.
t_mididriver *as_driver(t_object *d) { return reinterpret_cast<t_mididriver *>(d); }

// Every driver in turn.
template <class F> void each_driver(t_sysmidi *x, F f) {
    if (!x) return;
    const t_atom_long n = linklist_getsize(x->s_drivers);
    for (t_atom_long i = 0; i < n; i++)
        if (auto *d = static_cast<t_object *>(linklist_getindex(x->s_drivers, i))) f(d);
}

// Drivers that lack the method are passed over, which makes selectors such as "suspend" or
// "setupdialog" optional for them.
void send_to_drivers(const char *selector) {
    t_symbol *s = gensym(selector);
    each_driver(s_x.load(), [s](t_object *d) {
        if (method m = zgetfn(d, s)) call_as<void *(*)(t_object *)>(m)(d);
    });
}

// Ignores case, unlike port names. The visit cannot stop early, so the test on found keeps the
// first match.
t_object *driver_named(t_symbol *name) {
    t_object *found = nullptr;
    each_driver(s_x.load(), [&](t_object *d) {
        t_symbol *n = as_driver(d)->d_name;
        if (!found && n && name && !strcasecmp(n->s_name, name->s_name)) found = d;
    });
    return found;
}

// Tells the driver the port's enabled byte changed.
void port_enable(t_midiportinfo *p, t_atom_long enabled) {
    if (!p) return;
    // The driver is called after the field has changed and gets the old value as an argument, so
    // it can tell a real change from a repeat.
    const char previous = p->p_enabled;
    p->p_enabled = enabled ? 1 : 0;
    if (p->p_driver)
        if (method m = getfn(p->p_driver, gensym("portenable")))
            call_as<void *(*)(t_object *, t_midiportinfo *, t_atom_long)>(m)(p->p_driver, p, previous);
}

bool has_driver() {
    t_sysmidi *x = s_x.load();
    return x && linklist_getsize(x->s_drivers) > 0;
}

// Takes a port out of use step by step: out of the list so that lookups miss it, then word to
// objects and the setup window while the record can still be read, then the ring, and the memory
// last. Freeing it any earlier would leave one of these with a dangling pointer.
void remove_port(t_midiportinfo *p, short isinput) {
    t_sysmidi *x = s_x.load();
    if (!x || !p) return;
    linklist_chuckobject(list_of(x, isinput), p);
    zam_midi::tell_port_deleted(p, isinput != 0);
    // The MIDI Setup window's rows read the record until they hear of it.
    deviceviewer_removeport(p);
    // No packet can reach the record once its id is unbound, and no poll
    // is dispatching while the timer region is held.
    critical_enter(g_timer_critical);
    zam_midi::ring_unbindport(p->p_id);
    critical_exit(g_timer_critical);
    sysmem_freeptr(p);
}

// ---- Messages. ----

void *m_autosetup(t_sysmidi *x) {
    for (short dir = 0; dir < 2; dir++) {
        t_linklist *l = list_of(x, dir);
        const t_atom_long n = linklist_getsize(l);
        for (t_atom_long j = 0; j < n; j++)
            if (t_midiportinfo *p = port_at(l, j)) {
                p->p_abbrev = static_cast<short>(j + 1 <= 26 ? j + 1 : 0);
                p->p_offset = static_cast<short>(16 * j);
            }
    }
    // The fields were written directly, so an open setup window has to be told to redraw.
    midisetup_invalidate();
    return nullptr;
}

// Only reports on the console; no setting is reloaded.
void *m_revert(t_sysmidi *) {
    post("sysmidi: revert");
    return nullptr;
}

void *m_systemsetup(t_sysmidi *) {
    send_to_drivers("setupdialog");
    return nullptr;
}

void *m_nothing(t_sysmidi *) { return nullptr; }

void *open_deferred(t_sysmidi *, t_symbol *, short, t_atom *) {
    sysmidi_setup();
    return nullptr;
}

// The window is opened later from the low-priority queue, not inside the message that asked for
// it.
void *m_open(t_sysmidi *x) {
    defer_low(x, as_method(open_deferred), nullptr, 0, nullptr);
    return nullptr;
}

// Index counts from 0 and abbrev is the letter's number, so "abbrev innum 0 3" gives the first
// input port the letter c. The value is stored as it comes, and 0 takes the letter away.
void *m_abbrev(t_sysmidi *, t_symbol *dir, t_atom_long index, t_atom_long abbrev) {
    if (!has_driver()) return nullptr;
    if (t_midiportinfo *p = sysmidi_indextoport(static_cast<short>(index), is_input(dir)))
        p->p_abbrev = static_cast<short>(abbrev);
    return nullptr;
}

// The offset is the port's first channel counted from 0, normally a multiple of 16, because
// sysmidi_chantoid and sysmidi_rawport look for such values.
void *m_offset(t_sysmidi *, t_symbol *dir, t_atom_long index, t_atom_long offset) {
    if (!has_driver()) return nullptr;
    if (t_midiportinfo *p = sysmidi_indextoport(static_cast<short>(index), is_input(dir)))
        p->p_offset = static_cast<short>(offset);
    return nullptr;
}

// This form and the next address a port by name, so they still hit the right one when the list
// order differs between runs; save_ports writes them for that reason.
void *m_portabbrev(t_sysmidi *, t_symbol *dir, t_symbol *name, t_atom_long abbrev) {
    if (!has_driver()) return nullptr;
    if (t_midiportinfo *p = port_named(name, is_input(dir))) p->p_abbrev = static_cast<short>(abbrev);
    return nullptr;
}

void *m_portoffset(t_sysmidi *, t_symbol *dir, t_symbol *name, t_atom_long offset) {
    if (!has_driver()) return nullptr;
    if (t_midiportinfo *p = port_named(name, is_input(dir))) p->p_offset = static_cast<short>(offset);
    return nullptr;
}

// The direction comes last and is the reverse of isinput: 0 or absent means an input port,
// anything else an output port. save_ports writes its lines to match.
void *m_portenable(t_sysmidi *, t_symbol *name, t_atom_long enabled, t_atom_long output) {
    if (!has_driver()) return nullptr;
    port_enable(port_named(name, output ? 0 : 1), enabled);
    return nullptr;
}

// Input ports by index from 0; a bad index gives a null port, which port_enable ignores.
void *m_enable(t_sysmidi *, t_atom_long index, t_atom_long enabled) {
    if (!has_driver()) return nullptr;
    port_enable(sysmidi_indextoport(static_cast<short>(index), 1), enabled);
    return nullptr;
}

void *m_outenable(t_sysmidi *, t_atom_long index, t_atom_long enabled) {
    if (!has_driver()) return nullptr;
    port_enable(sysmidi_indextoport(static_cast<short>(index), 0), enabled);
    return nullptr;
}

// Accepted so that the message raises no error, but it selects nothing: all loaded drivers stay in
// use together.
void *m_driverselect(t_sysmidi *, t_symbol *) { return nullptr; }

// The port name and direction of a create or delete request; null after
// posting the error.
t_symbol *request_name(t_symbol *s, long argc, t_atom *argv) {
    // The selector s is used for the error text alone; the caller derives the direction from it.
    if (argc < 1 || !argv) {
        error("sysmidi: %s: missing arguments", s->s_name);
        return nullptr;
    }
    if (argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
        error("sysmidi: %s: bad arguments", s->s_name);
        return nullptr;
    }
    return argv[0].a_w.w_sym;
}

// Checks the request, then leaves the making of the port to the driver, which calls
// sysmidi_createport itself. The same selector is used for the driver's method, so a driver
// supports creation simply by having "createinport" or "createoutport".
void *m_createport(t_sysmidi *, t_symbol *s, long argc, t_atom *argv) {
    t_symbol *name = request_name(s, argc, argv);
    if (!name) return nullptr;
    const short isinput = s == gensym("createinport");
    // Names must be unique within a direction because messages and preference lines find ports by
    // name. sysmidi_createport does not check this, so it has to happen here.
    if (port_named(name, isinput)) {
        error("sysmidi: %s: port %s already exists", s->s_name, name->s_name);
        return nullptr;
    }
    t_symbol *dname = gensym("coremidi");
    if (argc >= 2 && argv[1].a_type == A_SYM && argv[1].a_w.w_sym) dname = argv[1].a_w.w_sym;
    t_object *d = driver_named(dname);
    if (!d) {
        error("sysmidi: %s: no driver %s", s->s_name, dname->s_name);
        return nullptr;
    }
    if (!zgetfn(d, s)) {
        error("sysmidi: %s: %s does not support dynamic port creation", s->s_name, dname->s_name);
        return nullptr;
    }
    // The whole argument list is passed on, driver name included, with the count held to what a
    // short can carry.
    typedmess(d, s, static_cast<short>(argc > 32767 ? 32767 : argc), argv);
    return nullptr;
}

// Deletes a port only with its driver's consent: the driver must have a method of the same name
// and set the result to non-zero.
void *m_deleteport(t_sysmidi *, t_symbol *s, long argc, t_atom *argv) {
    t_symbol *name = request_name(s, argc, argv);
    if (!name) return nullptr;
    const short isinput = s == gensym("deleteinport");
    t_midiportinfo *p = port_named(name, isinput);
    if (!p) {
        error("sysmidi: %s: no port %s", s->s_name, name->s_name);
        return nullptr;
    }
    method m = p->p_driver ? zgetfn(p->p_driver, s) : nullptr;
    if (!m) {
        error("sysmidi: %s: driver doesn't delete ports", s->s_name);
        return nullptr;
    }
    // Starts at 0, so a driver that leaves it untouched has refused.
    short result = 0;
    call_as<void *(*)(t_object *, t_midiportinfo *, t_atom_long, short *)>(m)(p->p_driver, p, isinput,
                                                                                       &result);
    if (!result) {
        error("sysmidi: %s: port %s cannot be deleted", s->s_name, name->s_name);
        return nullptr;
    }
    // Marked first and then swept, which removes any other port of this direction that was already
    // marked too.
    p->p_deleted = 1;
    sysmidi_deletemarked(isinput);
    return nullptr;
}

// A "createport" line of a driver's preference file re-creates a port made
// on request, through the driver whose file is being read.
void *m_createport_pref(t_sysmidi *x, t_symbol *dir, t_symbol *name) {
    // "#MD" is bound only while read_driver_prefs runs, so a createport message at another time is
    // ignored.
    t_object *d = gensym("#MD")->s_thing;
    if (!d || !name) return nullptr;
    const bool input = is_input(dir);
    // A port that is already there is no error here, as the driver may have made it during its
    // setup.
    if (port_named(name, input)) return nullptr;
    t_atom av[2];
    atom_setsym(av, name);
    // Naming the driver makes m_createport find this one again in the driver list instead of
    // falling back to its default.
    atom_setsym(av + 1, as_driver(d)->d_name ? as_driver(d)->d_name : gensym("coremidi"));
    m_createport(x, gensym(input ? "createinport" : "createoutport"), 2, av);
    return nullptr;
}

// Has the argument layout that defer calls with, and turns the deferred call back into an ordinary
// message.
void *driver_deferred(t_object *d, t_symbol *s, short argc, t_atom *argv) {
    typedmess(d, s, argc, argv);
    return nullptr;
}

// Passes a message on to every driver that understands it: "driver ping 5" reaches each one with a
// "ping" method as "ping 5". Drivers without the method are skipped silently.
void *m_driver(t_sysmidi *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || !argv) return nullptr;
    if (argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
        error("sysmidi_driver: bad message");
        return nullptr;
    }
    // Ports are opened on first use, so a driver has been told to open before it gets the message.
    sysmidi_openports();
    t_symbol *sel = argv[0].a_w.w_sym;
    const short rest = static_cast<short>(argc - 1 > 32767 ? 32767 : argc - 1);
    each_driver(x, [&](t_object *d) {
        if (zgetfn(d, sel)) defer(d, as_method(driver_deferred), sel, rest, argv + 1);
    });
    return nullptr;
}

// Answers with one "infolist" message to the object bound to receiver: port name, driver name, id,
// abbreviation, offset, enabled and created, in that order. Receivers read the atoms by position,
// so new values belong at the end.
void send_info(t_symbol *s, t_symbol *name, t_symbol *receiver, short isinput) {
    t_midiportinfo *p = port_named(name, isinput);
    if (!p) {
        error("sysmidi: %s: no port %s", s->s_name, name ? name->s_name : "");
        return;
    }
    t_object *to = receiver ? receiver->s_thing : nullptr;
    // With nobody bound to the receiver symbol the answer is dropped without an error.
    if (!to) return;
    t_atom av[7];
    atom_setsym(av, p->p_name);
    t_symbol *dn = p->p_driver ? as_driver(p->p_driver)->d_name : nullptr;
    atom_setsym(av + 1, dn ? dn : gensym(""));
    atom_setlong(av + 2, p->p_id);
    atom_setlong(av + 3, p->p_abbrev);
    atom_setlong(av + 4, p->p_offset);
    atom_setlong(av + 5, p->p_enabled);
    atom_setlong(av + 6, p->p_created);
    typedmess(to, gensym("infolist"), 7, av);
}

void *m_inportinfo(t_sysmidi *, t_symbol *name, t_symbol *receiver) {
    send_info(gensym("inportinfo"), name, receiver, 1);
    return nullptr;
}

void *m_outportinfo(t_sysmidi *, t_symbol *name, t_symbol *receiver) {
    send_info(gensym("outportinfo"), name, receiver, 0);
    return nullptr;
}

// Hands out the live list, not a copy, so the caller must neither free it nor keep pointers to
// ports that may be removed.
void *m_getinports(t_sysmidi *x) { return x->s_inports; }
void *m_getoutports(t_sysmidi *x) { return x->s_outports; }

void *m_adddriver(t_sysmidi *x, t_symbol *, t_object *d) {
    if (d) linklist_append(x->s_drivers, d);
    return nullptr;
}

// Ties selectors to functions when the class is made. The type lists must agree with the
// parameters of each function, since as_method hides them from the compiler. The create and delete
// pairs share one function, which tells the direction from the selector.
void add_methods() {
    addmess(as_method(m_autosetup), "autosetup", 0);
    addmess(as_method(m_revert), "revert", 0);
    addmess(as_method(m_systemsetup), "systemsetup", 0);
    addmess(as_method(m_nothing), "pclose", A_CANT, 0);
    addmess(as_method(m_open), "open", 0);
    addmess(as_method(m_abbrev), "abbrev", A_SYM, A_LONG, A_LONG, 0);
    addmess(as_method(m_offset), "offset", A_SYM, A_LONG, A_LONG, 0);
    addmess(as_method(m_portabbrev), "portabbrev", A_SYM, A_SYM, A_LONG, 0);
    addmess(as_method(m_portoffset), "portoffset", A_SYM, A_SYM, A_LONG, 0);
    addmess(as_method(m_portenable), "portenable", A_SYM, A_LONG, A_DEFLONG, 0);
    addmess(as_method(m_enable), "enable", A_LONG, A_LONG, 0);
    addmess(as_method(m_outenable), "outenable", A_LONG, A_LONG, 0);
    addmess(as_method(m_driverselect), "driverselect", A_DEFSYM, 0);
    addmess(as_method(m_createport), "createinport", A_GIMME, 0);
    addmess(as_method(m_createport), "createoutport", A_GIMME, 0);
    addmess(as_method(m_deleteport), "deleteinport", A_GIMME, 0);
    addmess(as_method(m_deleteport), "deleteoutport", A_GIMME, 0);
    addmess(as_method(m_createport_pref), "createport", A_SYM, A_SYM, 0);
    addmess(as_method(m_driver), "driver", A_GIMME, 0);
    addmess(as_method(m_inportinfo), "inportinfo", A_SYM, A_SYM, 0);
    addmess(as_method(m_outportinfo), "outportinfo", A_SYM, A_SYM, 0);
    addmess(as_method(m_getinports), "getinports", A_CANT, 0);
    addmess(as_method(m_getoutports), "getoutports", A_CANT, 0);
    addmess(as_method(m_adddriver), "adddriver", A_CANT, 0);
}

// ---- Drivers and their preference files. ----

void read_driver_prefs(t_object *d) {
    t_symbol *name = as_driver(d)->d_name;
    if (!name) return;
    // Bound during the read so that lines in the file can address the driver, and so that
    // m_createport_pref knows whose file it is.
    gensym("#MD")->s_thing = d;
    char file[256];
    snprintf(file, sizeof file, "midi@%s.txt", name->s_name);
    const std::initializer_list<const char *> receivers = {"zam", "#SM", "#MD"};
    // A file that is missing or cannot be read is skipped silently (one that
    // cannot be read is still kept aside).
    if (zam_prefs::read_textfile(file, receivers, true) != 0 && !strcmp(name->s_name, "coremidi"))
        zam_prefs::read_textfile("zammidiprefs.txt", receivers, true);
    // Unbound again, or later createport messages would be credited to the driver read last.
    gensym("#MD")->s_thing = nullptr;
}

// Writes the lines that restore this driver's ports in one direction, skipping ports of other
// drivers and those not flagged as saved.
void save_ports(void *b, t_object *d, short isinput) {
    t_symbol *sm = gensym("#SM");
    t_symbol *dir = gensym(isinput ? "innum" : "outnum");
    t_linklist *l = list_of(s_x.load(), isinput);
    const t_atom_long n = linklist_getsize(l);
    for (t_atom_long i = 0; i < n; i++) {
        t_midiportinfo *p = port_at(l, i);
        if (!p || p->p_driver != d || !p->p_saved) continue;
        // Has to come before the settings, which look the port up by name and would find nothing
        // if it had not been created yet.
        if (p->p_created) binbuf_vinsert(b, "ssss", sm, gensym("createport"), dir, p->p_name);
        binbuf_vinsert(b, "ssssl", sm, gensym("portabbrev"), dir, p->p_name, static_cast<t_atom_long>(p->p_abbrev));
        binbuf_vinsert(b, "ssssl", sm, gensym("portoffset"), dir, p->p_name, static_cast<t_atom_long>(p->p_offset));
        // The last number follows m_portenable, where 0 is an input and 1 an output.
        binbuf_vinsert(b, "sssll", sm, gensym("portenable"), p->p_name, static_cast<t_atom_long>(p->p_enabled),
                       static_cast<t_atom_long>(isinput ? 0 : 1));
    }
}

// Collects the port lines first and then lets the driver add its own through "saveprefs". A driver
// without a name has no file and is skipped, here as in read_driver_prefs.
void write_driver_prefs(t_object *d, short folder) {
    t_symbol *name = as_driver(d)->d_name;
    if (!name) return;
    void *b = textpreferences_open();
    if (!b) return;
    binbuf_vinsert(b, "ssss", gensym("zam"), gensym("midi"), gensym("driverselect"), gensym(""));
    save_ports(b, d, 1);
    save_ports(b, d, 0);
    if (method m = getfn(d, gensym("saveprefs")))
        call_as<void *(*)(t_object *, t_symbol *, void *)>(m)(d, gensym("#MD"), b);
    char file[256];
    // The same pattern as in read_driver_prefs; the two must change together or saved settings
    // will not be found again.
    snprintf(file, sizeof file, "midi@%s.txt", name->s_name);
    textpreferences_close(b, file, folder);
}

// Files of other types are skipped by try_folder before any attempt to load them.
bool is_driver_type(t_uint32 type) {
    return type == ZAM_FOURCC('?', '?', '?', '?') || type == ZAM_FOURCC('i', 'L', 'a', 'F') ||
           type == ZAM_FOURCC('A', 'A', 'x', 'L') || type == ZAM_FOURCC('i', 'L', 'a', 'X');
}

// Tries one file of a drivers' folder: true when it gave a usable driver.
bool try_driver(t_sysmidi *x, const char *file, short path, t_uint32 type) {
    char cname[PATH_CHAR_MAX];
    snprintf(cname, sizeof cname, "%s", file);
    // Only the last extension goes: "a.b.so" becomes "a.b". A name that starts with its only dot
    // becomes empty and is refused.
    if (char *dot = strrchr(cname, '.')) *dot = 0;
    if (!cname[0]) return false;
    loader_setpath(type, path);
    // Lets a driver find the port system while its object is being made, as loopmidi_new does;
    // cleared right after.
    gensym("#SM_DI")->s_thing = &x->ob;
    // Creating the class by name loads the file when the class is not
    // loaded yet.
    auto *d = static_cast<t_object *>(newload(gensym(cname), 0, nullptr));
    gensym("#SM_DI")->s_thing = nullptr;
    // A load that did not take the path given leaves it for no one else.
    loader_setpath(0, 0);
    if (!d) return false;
    // A class without this method is no MIDI driver, even though it loaded, and its object is
    // freed again.
    method info = zgetfn(d, gensym("mididriverinfo"));
    if (!info) {
        freeobject(d);
        return false;
    }
    // Fills in the driver's name and usable flag, so both may be read only after this call.
    call_as<void *(*)(t_object *)>(info)(d);
    if (!as_driver(d)->d_usable) {
        freeobject(d);
        return false;
    }
    // The order matters. Setup makes the ports that the preference lines name, and the driver must
    // be in the list before its createport lines are read, because m_createport looks it up there.
    if (method setup = getfn(d, gensym("setup"))) call_as<void *(*)(t_object *, t_sysmidi *)>(setup)(d, x);
    linklist_append(x->s_drivers, d);
    read_driver_prefs(d);
    return true;
}

// Returns how many usable drivers the folder gave; 0 also stands for a folder that cannot be
// opened, which sends sysmidi_init to its fallback.
int try_folder(t_sysmidi *x, short path) {
    t_folderstate *f = path_openfolder(path);
    if (!f) return 0;
    int n = 0;
    t_uint32 type = 0;
    char name[PATH_CHAR_MAX];
    while (path_foldernextfile(f, &type, name, 0))
        if (is_driver_type(type) && try_driver(x, name, path, type)) n++;
    path_closefolder(f);
    return n;
}

// Sixteen channels a port, so three input ports make 48 input channels.
void set_channels(t_sysmidi *x) {
    x->s_inchans = static_cast<short>(16 * linklist_getsize(x->s_inports));
    x->s_outchans = static_cast<short>(16 * linklist_getsize(x->s_outports));
}

// Makes the object with empty lists and the 16 channels that hold until set_channels runs.
t_sysmidi *make_instance() {
    t_messlist *cls = zam_sched::make_class(s_class, "sysmidi", nullptr, sizeof(t_sysmidi), false, add_methods);
    auto *x = cls ? static_cast<t_sysmidi *>(newobject(cls)) : nullptr;
    if (!x) return nullptr;
    x->s_inchans = x->s_outchans = 16;
    x->s_ringsize = SYSMIDI_RINGSIZE;
    x->s_drivers = linklist_new();
    x->s_inports = linklist_new();
    x->s_outports = linklist_new();
    // Drivers are kept as references, while the port lists hold plain memory blocks rather than
    // objects. remove_port takes a record off its list and frees it itself.
    linklist_flags(x->s_drivers, ZAM_ITEM_REF);
    linklist_flags(x->s_inports, ZAM_ITEM_DATA);
    linklist_flags(x->s_outports, ZAM_ITEM_DATA);
    x->s_opened = 0;
    x->s_driverpath = 0;
    return x;
}

} // namespace

namespace zam_midi {

t_sysmidi *instance() { return s_x.load(); }

// Empties the system but keeps the object, so that drivers and ports can be added again.
void reset_for_tests() {
    t_sysmidi *x = s_x.load();
    if (!x) return;
    // Item 0 is taken each time because a removal moves the rest down.
    for (short dir = 0; dir < 2; dir++)
        while (t_midiportinfo *p = port_at(list_of(x, dir), 0)) remove_port(p, dir);
    linklist_clear(x->s_drivers);
    // Lets the next sysmidi_openports send "openports" again.
    x->s_opened = 0;
    ring_reset();
}

} // namespace zam_midi

extern "C" {

// ---- Start and stop. ----

void sysmidi_init(void) {
    // A second call keeps the existing object and its ports.
    if (s_x.load()) return;
    for (const char *s : {"sysmidi", "#SM", "#MD", "#SM_DI", "mididriverinfo", "portname", "starttimer", "stoptimer",
                          "innum", "createinport"})
        gensym(s);
    t_sysmidi *x = make_instance();
    if (!x) return;
    // The ring must exist before any driver loads, since sysmidi_createport binds each new port to
    // it.
    zam_midi::ring_init();
    gensym("#SM")->s_thing = &x->ob;
    // Stored before the drivers are loaded: sysmidi_createport and the preference messages work
    // through s_x and would do nothing while it is null.
    s_x.store(x);

    short folder = 0;
    int drivers = 0;
    if (path_sysnameinpath("mididrivers", &folder) == 0) {
        drivers = try_folder(x, folder);
    }
    // With no usable driver in the folder, the default driver's file is looked for by name, and
    // the whole folder that holds it is tried.
    if (!drivers) {
        char name[PATH_CHAR_MAX] = "coremidi";
        t_fourcc types[TYPELIST_SIZE];
        short count = 0;
        typelist_make(types, TYPELIST_EXTERNALS, &count);
        short path = 0;
        t_fourcc type = 0;
        if (locatefile_extended(name, &path, &type, types, count) == 0) {
            folder = path;
            drivers = try_folder(x, path);
        }
    }
    // The object stays in place without drivers, so lookups still work and has_driver keeps the
    // settings messages from acting.
    if (!drivers) {
        error("No midi driver folder or default driver");
        return;
    }
    x->s_driverpath = folder;
    // Done after the scan, when the drivers' setup methods and preference files have made their
    // ports.
    set_channels(x);
    appbuilder_register(gensym("midisupport"), nullptr);
}

// Preferences are written before the drivers are told to stop, while they and their ports are
// still in working order.
void sysmidi_stop(void) {
    t_sysmidi *x = s_x.load();
    if (!x) return;
    short folder = 0;
    if (linklist_getsize(x->s_drivers) && preferences_path(nullptr, 1, &folder) == 0)
        each_driver(x, [folder](t_object *d) { write_driver_prefs(d, folder); });
    send_to_drivers("stop");
    // Told once at the end instead of for each lost packet.
    if (const uint64_t dropped = zam_midi::ring_dropped())
        error("sysmidi: %llu MIDI packets were dropped", static_cast<unsigned long long>(dropped));
}

// ---- For drivers. ----

t_midiportinfo *sysmidi_createport(short id, t_atom_long refnum, t_symbol *name, t_object *driver, short isinput,
                                   short flags) {
    t_sysmidi *x = s_x.load();
    if (!x || !name) return nullptr;
    // Cleared memory means that abbreviation, offset and the deleted mark start at 0, so new ports
    // share offset 0 until preferences or "autosetup" set them apart.
    auto *p = static_cast<t_midiportinfo *>(sysmem_newptrclear(sizeof(t_midiportinfo)));
    if (!p) return nullptr;
    p->p_name = name;
    p->p_driver = driver;
    p->p_refnum = refnum;
    p->p_id = id;
    p->p_enabled = (flags & SYSMIDI_PORT_ENABLED) ? 1 : 0;
    p->p_created = (flags & SYSMIDI_PORT_CREATED) ? 1 : 0;
    p->p_saved = (flags & SYSMIDI_PORT_SAVED) ? 1 : 0;
    p->p_status = -1;
    linklist_append(list_of(x, isinput), p);
    // Bound once the record is filled in, as packets may be matched to it from here on.
    zam_midi::ring_bindport(id, p);
    // An open MIDI Setup window shows it too.
    if (isinput) deviceviewer_addinputdevice(p, nullptr);
    else deviceviewer_addoutputdevice(p, nullptr);
    return p;
}

// Hands out ids from 1 to 32767, going back to 1 after the last and passing over those still bound
// in the ring. The result is 0 when no free id turns up within 32767 tries.
short sysmidi_uniqueid(void) {
    for (int tries = 0; tries < 32767; tries++) {
        short id = s_nextid.load();
        short next = static_cast<short>(id >= 32767 ? 1 : id + 1);
        // If another thread moved the counter in between, the candidate is dropped and a new one
        // read, so two callers never leave with the same step of the counter.
        if (!s_nextid.compare_exchange_strong(id, next)) continue;
        if (!zam_midi::ring_idinuse(id)) return id;
    }
    return 0;
}

void sysmidi_enqbigpacket(t_midiportinfo *port, unsigned char *bytes, double timestamp, t_atom_long length,
                          short nostamp) {
    if (!port) return;
    // The ring gets the id, not the pointer, so a packet still waiting when its port is deleted
    // does not lead to the freed record.
    zam_midi::ring_put(port->p_id, bytes, timestamp, length, nostamp != 0);
}

void sysmidi_enqpacket(t_midiportinfo *port, unsigned char *bytes, double timestamp, short length, short nostamp) {
    sysmidi_enqbigpacket(port, bytes, timestamp, length, nostamp);
}

void sysmidi_deletemarked(short isinput) {
    // The search starts over after each removal, since the list has changed under it.
    while (t_midiportinfo *p = find_port(isinput, [](t_midiportinfo *q) { return q->p_deleted != 0; }))
        remove_port(p, isinput);
}

// Removes the port without asking its driver, unlike the delete messages.
void sysmidi_deleteport(t_symbol *name, short isinput) {
    if (t_midiportinfo *p = port_named(name, isinput)) remove_port(p, isinput);
}

// Calls fn for every port in list order. fn should not remove ports: the rest would move down and
// the one after it would be skipped.
void sysmidi_iterate(method fn, void *arg, short isinput) {
    if (!fn) return;
    find_port(isinput, [fn, arg](t_midiportinfo *p) {
        call_as<void (*)(t_midiportinfo *, void *)>(fn)(p, arg);
        return false;
    });
}

// ---- Lookups. ----

t_midiportinfo *sysmidi_indextoport(short index, short isinput) {
    if (index < 0) return nullptr;
    return port_at(list_of(s_x.load(), isinput), index);
}

t_midiportinfo *sysmidi_idtoport(short id, short isinput) {
    return find_port(isinput, [id](t_midiportinfo *p) { return p->p_id == id; });
}

t_midiportinfo *sysmidi_data1toport(t_atom_long word, short isinput) {
    return find_port(isinput, [word](t_midiportinfo *p) { return p->p_data1 == word; });
}

// Needs the exact offset: 16 finds the port that starts at 16, and 17 finds none. sysmidi_chantoid
// rounds down first.
t_midiportinfo *sysmidi_offsettoport(short offset, short isinput) {
    return find_port(isinput, [offset](t_midiportinfo *p) { return p->p_offset == offset; });
}

// Ports without a letter hold 0, so asking for 0 finds the first of those.
t_midiportinfo *sysmidi_abbrevtoport(short abbrev, short isinput) {
    return find_port(isinput, [abbrev](t_midiportinfo *p) { return p->p_abbrev == abbrev; });
}

// 0 means not found, which is unambiguous because sysmidi_uniqueid gives 0 to no port.
short sysmidi_nametoid(t_symbol *name, short isinput) {
    t_midiportinfo *p = port_named(name, isinput);
    return p ? p->p_id : 0;
}

t_symbol *sysmidi_idtoname(short id, short isinput) {
    t_midiportinfo *p = sysmidi_idtoport(id, isinput);
    return p ? p->p_name : nullptr;
}

short sysmidi_idtoindex(short id, short isinput) {
    short index = -1;
    find_port(isinput, [id](t_midiportinfo *p) { return p->p_id == id; }, &index);
    return index;
}

t_symbol *sysmidi_indextoname(short index, short isinput) {
    t_midiportinfo *p = sysmidi_indextoport(index, isinput);
    return p ? p->p_name : nullptr;
}

short sysmidi_indextoid(short index, short isinput) {
    t_midiportinfo *p = sysmidi_indextoport(index, isinput);
    return p ? p->p_id : 0;
}

// Looks for the record by address; -1 is the answer for a null port or one that is not in this
// direction's list.
short sysmidi_porttoindex(t_midiportinfo *port, short isinput) {
    short index = -1;
    if (port) find_port(isinput, [port](t_midiportinfo *p) { return p == port; }, &index);
    return index;
}

// An unknown id gives 0, the same as a port at offset 0, so check the id first where the
// difference matters.
short sysmidi_idtooffset(short id, short isinput) {
    t_midiportinfo *p = sysmidi_idtoport(id, isinput);
    return p ? p->p_offset : 0;
}

short sysmidi_offsettoid(short offset, short isinput) {
    t_midiportinfo *p = sysmidi_offsettoport(offset, isinput);
    return p ? p->p_id : 0;
}

short sysmidi_chantoid(short channel, short isinput) {
    // Rounds down to the port's first channel, counted from 0: 17 becomes 16. The double remainder
    // keeps negative channels right too, so -1 becomes -16 and not 0.
    return sysmidi_offsettoid(static_cast<short>(channel - (channel % 16 + 16) % 16), isinput);
}

short sysmidi_rawport(short n, short isinput) { return sysmidi_offsettoid(static_cast<short>(16 * n), isinput); }

t_object *sysmidi_idtodriver(t_sysmidi *, short id, short isinput) {
    t_midiportinfo *p = sysmidi_idtoport(id, isinput);
    return p ? p->p_driver : nullptr;
}

short sysmidi_numdriverports(t_sysmidi *, t_object *driver, short isinput) {
    short n = 0;
    find_port(isinput, [&](t_midiportinfo *p) {
        if (p->p_driver == driver) n++;
        return false;
    });
    return n;
}

// Counts only this driver's ports, from 0. For n = 1 its first port compares 0 with 1 and raises
// seen, and its second compares 1 with 1 and is returned.
t_midiportinfo *sysmidi_indextodriverport(t_sysmidi *, t_object *driver, short n, short isinput) {
    short seen = 0;
    return find_port(isinput, [&](t_midiportinfo *p) { return p->p_driver == driver && seen++ == n; });
}

short sysmidi_numinports(void) {
    t_sysmidi *x = s_x.load();
    // Before the system is up the answer is one port, in keeping with the default of 16 channels.
    return x ? static_cast<short>(linklist_getsize(x->s_inports)) : 1;
}

short sysmidi_numoutports(void) {
    t_sysmidi *x = s_x.load();
    return x ? static_cast<short>(linklist_getsize(x->s_outports)) : 1;
}

short sysmidi_inchans(void) {
    t_sysmidi *x = s_x.load();
    return x ? x->s_inchans : 16;
}

short sysmidi_outchans(void) {
    t_sysmidi *x = s_x.load();
    return x ? x->s_outchans : 16;
}

short sysmidi_hasdriver(void) { return has_driver() ? 1 : 0; }
short sysmidi_usingdriver(void) { return has_driver() ? 1 : 0; }
t_sysmidi *sysmidi_getinstance(void) { return s_x.load(); }

// Turns what a user typed into a port id: first as a full port name, then as a single letter, and
// failing both as the first port of the list. Only found tells the fallback from a real match; the
// id is 0 when there are no ports at all.
short sysmidi_parseport(t_symbol *name, short isinput, short *abbrev, short *found) {
    if (abbrev) *abbrev = 0;
    if (found) *found = 0;
    if (!s_x.load()) return 0;
    t_midiportinfo *p = port_named(name, isinput);
    if (!p && name && name->s_name[0] && !name->s_name[1]) {
        // The letter a has code 97 and gives 1, c gives 3; a capital A gives -31.
        const short a = static_cast<short>(static_cast<unsigned char>(name->s_name[0]) - 96);
        p = sysmidi_abbrevtoport(a, isinput);
        // Zero would match a port without a letter, and negative numbers stand for no letter, so
        // such matches are thrown away.
        if (p && a <= 0) p = nullptr;
    }
    if (p) {
        if (abbrev) *abbrev = p->p_abbrev;
        if (found) *found = 1;
        return p->p_id;
    }
    t_midiportinfo *first = sysmidi_indextoport(0, isinput);
    return first ? first->p_id : 0;
}

// ---- For MIDI objects and windows. ----

t_atom_long sysmidi_sendbytes(t_midiportinfo *port, t_atom_long count, t_atom_long b1, t_atom_long b2,
                              t_atom_long b3) {
    // Without a port or driver the bytes are dropped but reported as taken, so the caller does not
    // have to treat it as a failure.
    if (!s_x.load() || !port || !port->p_driver) return count;
    t_mididriver_send send = as_driver(port->p_driver)->d_send;
    if (!send) return count;
    return send(port->p_driver, port, count, b1, b2, b3);
}

void sysmidi_openports(void) {
    t_sysmidi *x = s_x.load();
    if (!x || x->s_opened) return;
    // Set before the drivers are called, so that a call coming back here from one of them returns
    // at once.
    x->s_opened = 1;
    send_to_drivers("openports");
}

// Entries for a menu built by the caller: two ports give 3 with the "All Devices" entry and 2 when
// flags bit 0 leaves it out. No separator is counted, unlike in port_dialog, and an empty list
// gives 0.
short sysmidi_menu_count(short isinput, short flags) {
    t_sysmidi *x = s_x.load();
    const t_atom_long n = linklist_getsize(list_of(x, isinput));
    if (!x || !n) return 0;
    return static_cast<short>(n + ((flags & 1) ? 0 : 1));
}

t_symbol *sysmidi_menu_item(short isinput, short flags, short i) {
    if (!(flags & 1)) {
        if (i == 0) return gensym("All Devices by Channel");
        // Steps over the "All Devices" entry to get the port's index.
        i--;
    }
    return sysmidi_indextoname(i, isinput);
}

// The entry to check, counted from 0. No port, or one no longer listed, gives 0, which is "All
// Devices" when that entry is shown.
short sysmidi_menu_checked(short isinput, short flags, t_midiportinfo *port) {
    const short index = port ? sysmidi_porttoindex(port, isinput) : -1;
    if (index < 0) return 0;
    return static_cast<short>(index + ((flags & 1) ? 0 : 1));
}

// Keeps large screen coordinates from wrapping round in the conversion: 40000 becomes 32767, not a
// negative number.
static short clamp_short(t_atom_long v) { return static_cast<short>(std::max<t_atom_long>(-32768, std::min<t_atom_long>(32767, v))); }

// The port pop-up menu of a MIDI object: "All Devices by Channel" and a
// separator (unless flags bit 0 is set), then every port of the list; the
// current port carries the check mark, and the menu opens 50 pixels left
// of the mouse with the marked item under it.
static short port_dialog(short isinput, short flags, t_midiportinfo **port) {
    t_sysmidi *x = s_x.load();
    t_linklist *l = list_of(x, isinput);
    const t_atom_long n = linklist_getsize(l);
    if (!x || n <= 0 || !port) return 0;
    const bool all = !(flags & 1);
    t_atom_long mx = 0, my = 0;
    jmouse_getposition_global(&mx, &my);
    t_sysmenu *menu = sysmenu_new(19378, "");
    if (!menu) return 0;
    if (all) {
        sysmenu_appendrawitem(menu, "All Devices by Channel");
        sysmenu_appendseparator(menu);
    }
    for (t_atom_long i = 0; i < n; i++) {
        t_midiportinfo *p = port_at(l, i);
        // A missing record or name still gets a row, so that menu positions stay in step with list
        // indexes.
        sysmenu_appendrawitem(menu, p && p->p_name ? p->p_name->s_name : "");
    }
    // Menu positions count from 1 and include the separator: with "All Devices" at 1 and the
    // separator at 2, the ports start at 3.
    const short first = all ? 3 : 1; // the menu position of the first port
    const t_atom_long index = *port ? sysmidi_porttoindex(*port, isinput) : -1;
    // The port at index 1 is marked at position 4, or at 2 without the extra rows. With no current
    // port the first row is marked.
    const short marked = index >= 0 ? static_cast<short>(first + index) : 1;
    sysmenu_checkitem(menu, marked, 1);
    short font = 1, size = 9; // the application font at size 9 while it shows
    sysmenu_setfont(menu, &font, &size);
    // Moves the menu up by 12 pixels a row. For the port at index 2 the top is 36 above the mouse
    // with "All Devices" shown and 24 above without it.
    const t_atom_long top = index < 0 ? (all ? my : my + 12) : (all ? my - 12 * (index + 1) : my - 12 * index);
    const t_atom_long chosen = sysmenu_popup(menu, clamp_short(top),
                                             clamp_short(mx - 50), marked);
    sysmenu_dispose(menu);
    // The low 16 bits carry the chosen position; 0 means the menu was dismissed, and the caller's
    // port is left alone.
    const short pos = static_cast<short>(chosen & 0xffff);
    if (!chosen || pos < 1) return 0;
    if (all && pos == 1) {
        *port = nullptr;
        // A result of 1 with a null port means that all devices were chosen, so callers must test
        // the result before the port.
        return 1;
    }
    // Rejects the separator and any position beyond the list as it was counted when the menu was
    // built.
    if (pos < first || pos - first >= n) return 0;
    *port = port_at(l, pos - first);
    return 1;
}

short sysmidi_inputdialog(t_object *, short flags, t_midiportinfo **port) { return port_dialog(1, flags, port); }
short sysmidi_outputdialog(t_object *, short flags, t_midiportinfo **port) { return port_dialog(0, flags, port); }

void sysmidi_listinfo(void) {
    for (short dir = 1; dir >= 0; dir--) {
        post(dir ? "input ports" : "output ports");
        t_linklist *l = list_of(s_x.load(), dir);
        const t_atom_long n = linklist_getsize(l);
        for (t_atom_long i = 0; i < n; i++) {
            t_midiportinfo *p = port_at(l, i);
            if (!p) continue;
            t_symbol *dn = p->p_driver ? as_driver(p->p_driver)->d_name : nullptr;
            // Abbreviation 3 prints as c; values outside 1 to 26 have no letter and print as a
            // dash.
            const char letter = (p->p_abbrev >= 1 && p->p_abbrev <= 26) ? static_cast<char>('a' + p->p_abbrev - 1) : '-';
            post(" %ld -- %s (%s) %c %ld %ld %ld", static_cast<long>(i + 1), p->p_name->s_name, dn ? dn->s_name : "",
                 letter, static_cast<long>(p->p_refnum), static_cast<long>(p->p_id), static_cast<long>(p->p_offset));
        }
    }
}

void sysmidi_setup(void) { midisetup_show(); }

// Takes the next packet due by the current time. Returns 0 with the outputs filled in, or -1 when
// there is none; any output pointer may be null.
short sysmidi_rcvpacket(t_midiportinfo **port, unsigned char **data, double *time, t_atom_long *length) {
    if (!s_x.load()) return -1;
    double now = 0;
    clock_getftime(&now);
    zam_midi::Taken t;
    if (!zam_midi::ring_take(&t, now)) return -1;
    // The copy stays valid until the next take.
    zam_midi::ring_release();
    if (port) *port = t.port;
    if (data) *data = t.data;
    if (time) *time = t.time;
    if (length) *length = t.length;
    if (g_zam_debug) post("got data %ld bytes port %ld", static_cast<long>(t.length), static_cast<long>(t.port->p_id));
    return 0;
}

void sysmidi_suspend(void) { send_to_drivers("suspend"); }
void sysmidi_resume(void) { send_to_drivers("resume"); }
short sysmidi_deleted(void) { return 1; }
void sysmidi_changed(void) {}
void sysmidi_rebuild(void) {}

} // extern "C"
