// The objects tied to the patcher that holds them: "loadbang", "closebang",
// "freebang", "active" (events of the patcher and its views), "opened"
// (documents the application opened), "error" (errors posted to the
// console), "thispatcher" (messages to its own patcher), "pcontrol"
// (subpatchers connected to it) and "pvar" (a named box of its patcher).
#include "zam/zam_appoptions.h"
#include "internals/builtin_internal.h"

#include "core/files/loader_patcher_internal.h"
#include "core/objects/creation_internal.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_lockout.h"
#include "zam/zam_path.h"
#include "zam/zam_search.h"

#include <cstring>
#include <unordered_set>

using namespace zam_builtin;

// A service of graphics that is built later: without it Command and Shift
// never silence a loadbang.
extern "C" __attribute__((weak)) t_atom_long jkeyboard_getcurrentmodifiers(void);

extern "C" {
// The outlets through which the patcher's answers to a message from a
// "thispatcher" leave it while the message runs ("g_thispatcher_out" and
// "g_thispatcher_out2" name their addresses).
void *g_thispatcher_out = nullptr;
void *g_thispatcher_out2 = nullptr;
}

namespace {

// Shorthand for gensym, used mostly in the set-up functions. Equal names give the same symbol,
// which is why message names below are compared by pointer.
t_symbol *sym(const char *s) { return gensym(s); }

// The patcher under construction while a constructor runs.
t_object *patcher_being_made() {
    // The symbol is looked up once and kept, but its s_thing is read on each call, because the
    // binding changes as patchers are built. The result is null when no patcher is bound to "#P".
    static t_symbol *const s_P = gensym("#P");
    return s_P->s_thing;
}

bool main_thread() { return systhread_ismainthread() != 0; }

// Objects whose deferred work may still come: a call queued for one that
// is freed meanwhile is dropped.
std::unordered_set<void *> &alive() {
    // Built on first use and shared by thispatcher and pcontrol. Their constructors insert the
    // object, their free functions erase it, and tp_run and pc_run check it before they read a
    // field of x. A new class that defers work has to keep all three steps.
    static std::unordered_set<void *> s;
    return s;
}

// ---------------------------------------------------------------------------
// loadbang, closebang, freebang, active
// ---------------------------------------------------------------------------

struct t_bangobj {
    t_object ob;
    void *out;
};

// One message list per type. The constructors pass its address to box_obj_new together with the
// matching set-up function, so the two must stay paired.
t_messlist *s_loadbang_class, *s_closebang_class, *s_freebang_class, *s_active_class;

constexpr t_atom_long kCommand = 1, kShift = 2;

// Answers the loadbang event. The bang is held back only while Command and Shift are both down and
// the noloadbangdisable option is 0. For example, modifiers of 3 (1 + 2) with the option at 0
// return early, while 3 with the option at 1 or modifiers of 1 alone still bang.
void lb_loadbang(t_bangobj *x) {
    // The weak function has a null address when nothing defines it, so it must be tested before
    // the call.
    if (jkeyboard_getcurrentmodifiers) {
        const t_atom_long m = jkeyboard_getcurrentmodifiers();
        const bool off = noloadbangdisable_get() != 0;
        if ((m & kCommand) && (m & kShift) && !off) return;
    }
    outlet_bang(x->out);
}
// Bangs without looking at the modifier keys. It serves as the bang and double-click method of
// loadbang, the bang method of closebang and the "freebang" method of freebang.
void lb_bang(t_bangobj *x) { outlet_bang(x->out); }
void lb_assist(void *, void *, t_atom_long, t_atom_long a, char *dst) {
    if (a == 0) assist(dst, " Outputs bang When Patcher Window is Loaded");
}
void c_loadbang(void) {
    c_new(sym("loadbang"), nullptr, sizeof(t_bangobj), 0, 0);
    c_addmess(as_method(lb_loadbang), sym("loadbang"), A_CANT, 0);
    c_addmess(as_method(lb_bang), ps_bang, 0);
    c_addmess(as_method(lb_bang), ps_dblclick, A_CANT, 0);
    c_addmess(as_method(lb_assist), ps_assist, A_CANT, 0);
}

void cb_assist(void *, void *, t_atom_long, t_atom_long a, char *dst) {
    if (a == 0) assist(dst, " Sends bang When Patcher Window Is Closed");
}
void c_closebang(void) {
    c_new(sym("closebang"), nullptr, sizeof(t_bangobj), 0, 1);
    c_addmess(as_method(lb_bang), ps_bang, 0);
    c_addmess(as_method(cb_assist), ps_assist, A_CANT, 0);
}

void fb_assist(void *, void *, t_atom_long, t_atom_long a, char *dst) {
    if (a == 0) assist(dst, " Sends bang When Patcher Is Freed");
}
void c_freebang(void) {
    c_new(sym("freebang"), nullptr, sizeof(t_bangobj), 0, 1);
    // Bound to the "freebang" message instead of bang, so the object fires on the patcher's event
    // and has no bang method of its own. A_CANT keeps the message from being typed by a user.
    c_addmess(as_method(lb_bang), sym("freebang"), A_CANT, 0);
    c_addmess(as_method(fb_assist), ps_assist, A_CANT, 0);
}

// Reduces the state to exactly 0 or 1, so an input of 5 or -1 leaves as 1.
void active_int(t_bangobj *x, t_atom_long n) { outlet_int(x->out, n ? 1 : 0); }
void active_assist(void *, void *, t_atom_long, t_atom_long a, char *dst) {
    if (a == 0) assist(dst, " 1 When Window Active, O When Window Inactive");
}
void c_active(void) {
    c_new(sym("active"), nullptr, sizeof(t_bangobj), 0, 1);
    c_addmess(as_method(active_int), ps_int, A_LONG, 0);
    c_addmess(as_method(active_assist), ps_assist, A_CANT, 0);
}

// Common constructor of the four event objects, which differ only in class list, set-up function
// and the type of their single outlet. Returns null when the object can't be made.
void *bangobj_new(t_messlist **cls, method setup, const char *type) {
    auto *x = static_cast<t_bangobj *>(box_obj_new(cls, setup));
    if (!x) return nullptr;
    x->out = c_outlet_new(x, sym(type));
    return x;
}

// ---------------------------------------------------------------------------
// opened
// ---------------------------------------------------------------------------

constexpr t_fourcc kAnyType = ZAM_FOURCC('-', '-', '-', '-');

struct t_opened {
    t_object ob;
    // Runs opened_report later, outside the call to opened_load that set it. Owned by the object
    // and freed in opened_free.
    t_qelem *q;
    t_symbol *pathname, *filename, *type;
    void *typeout, *fileout, *pathout;
    // Four-character type the object listens for; kAnyType accepts every type.
    t_fourcc filter;
    // File to load when a document matches, or the empty symbol for none.
    t_symbol *toopen;
    // Next object in the list that starts at s_opened_head. The object is in that list from the
    // end of its constructor until opened_free.
    t_opened *next;
};

t_messlist *s_opened_class;
t_opened *s_opened_head = nullptr;

// Sends the type, then the file name, then the path name. This is right to left, so the leftmost
// outlet fires last, when the other two values have already arrived. A bang before any document
// has matched sends empty symbols, as set by the constructor.
void opened_report(t_opened *x) {
    // The former lockout state is kept and put back at the end, so a report inside an already
    // locked section doesn't unlock it early.
    const short old = lockout_set(1);
    t_atom a;
    atom_setsym(&a, x->type);
    outlet_anything(x->typeout, ps_symbol, 1, &a);
    atom_setsym(&a, x->filename);
    outlet_anything(x->fileout, ps_symbol, 1, &a);
    atom_setsym(&a, x->pathname);
    outlet_anything(x->pathout, ps_symbol, 1, &a);
    lockout_set(old);
}

void opened_free(t_opened *x) {
    // Walks the links themselves and not the objects, so removing the head needs no special case:
    // pp then points at s_opened_head. Without this step opened_load would go on to reach a freed
    // object.
    for (t_opened **pp = &s_opened_head; *pp; pp = &(*pp)->next) {
        if (*pp != x) continue;
        *pp = x->next;
        break;
    }
    if (x->q) qelem_free(x->q);
}

void opened_assist(void *, void *, t_atom_long m, t_atom_long a, char *dst) {
    if (m == kAssistInlet) {
        if (a == 0) assist(dst, " bang Reports Opened Filename and Type");
        return;
    }
    static const char *const texts[] = {" Pathname", " Filename", " Four-character Type Code"};
    if (a >= 0 && a < 3) assist(dst, "%s", texts[a]);
}

void c_opened(void) {
    c_new(sym("opened"), as_method(opened_free), sizeof(t_opened), 0, 0);
    c_addmess(as_method(opened_report), ps_bang, 0);
    c_addmess(as_method(opened_assist), ps_assist, A_CANT, 0);
}

// Turns a type code into a symbol, highest byte first. 0x54455854 gives the bytes 54, 45, 58, 54
// and so "TEXT". A zero byte ends the text early, so a code made from "abc" and a zero gives
// "abc".
t_symbol *fourcc_symbol(t_fourcc t) {
    char s[5];
    int n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((t >> shift) & 0xFF);
        if (!c) break;
        s[n++] = c;
    }
    s[n] = 0;
    return gensym(s);
}

// ---------------------------------------------------------------------------
// error
// ---------------------------------------------------------------------------

struct t_errorobj {
    t_object ob;
    // 1 while the object is subscribed to errors, otherwise 0. error_int and error_free keep it in
    // step with the subscription.
    t_atom_long listening;
    void *out;
};

t_messlist *s_error_class;

// Subscribes or unsubscribes only when the state really changes. Sending 1 and then 7 subscribes
// once, since both count as on, and one later 0 is enough to undo it.
void error_int(t_errorobj *x, t_atom_long n) {
    const t_atom_long on = n ? 1 : 0;
    if (on == x->listening) return;
    x->listening = on;
    if (on) error_subscribe(&x->ob);
    else error_unsubscribe(&x->ob);
}
void error_float(t_errorobj *x, double f) { error_int(x, trunc_long(f)); }
void error_error(t_errorobj *x, t_symbol *, short argc, t_atom *argv) {
    outlet_anything(x->out, sym("error"), argc, argv);
}
void error_free(t_errorobj *x) {
    // A subscription must not outlive its object, or later errors would be sent to freed memory.
    if (x->listening) error_unsubscribe(&x->ob);
    x->listening = 0;
}
void error_assist(void *, void *, t_atom_long m, t_atom_long a, char *dst) {
    if (a != 0) return;
    assist(dst, m == kAssistInlet ? " 1 Turns Error Listening On, 0 Turns It Off" : " Error Message Output");
}
void c_error(void) {
    c_new(sym("error"), as_method(error_free), sizeof(t_errorobj), 0, 0);
    c_addmess(as_method(error_int), ps_int, A_LONG, 0);
    c_addmess(as_method(error_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(error_error), sym("error"), A_GIMME, 0);
    c_addmess(as_method(error_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// thispatcher
// ---------------------------------------------------------------------------

struct t_thispatcher {
    t_object ob;
    t_object *patcher;
    void *infoout; // leftmost
    void *pathout;
    short zero;
    // Nonzero when the window's state is to be written with the patcher; see tp_save.
    short savewindow;
};

t_messlist *s_thispatcher_class;

// The symbol "#Q" is bound to the thispatcher made last, so that the lines saved after its "#N
// thispatcher" line reach it when the file is read. The binding ends with the "end" message or
// when the object is freed.
t_symbol *sym_Q() {
    static t_symbol *const s = gensym("#Q");
    return s;
}

// Sends one message to the patcher with this object's outlets installed as the global hooks. It
// runs either directly from tp_anything or later from the queue, so it first checks that x still
// exists.
void tp_run(t_thispatcher *x, t_symbol *s, short argc, t_atom *argv) {
    if (!alive().count(x) || !x->patcher) return;
    // An answer can trigger another thispatcher while this message is still running. The hooks of
    // the outer object are kept here and put back when the inner run ends.
    void *old1 = g_thispatcher_out, *old2 = g_thispatcher_out2;
    g_thispatcher_out = x->infoout;
    g_thispatcher_out2 = x->pathout;
    t_atom rv;
    object_method_typed(x->patcher, s, argc, argv, &rv);
    g_thispatcher_out = old1 == x->infoout ? nullptr : old1;
    g_thispatcher_out2 = old2 == x->pathout ? nullptr : old2;
}

// Decides whether a message to the patcher runs now or is queued. "replace", "patcher" and
// "wclose" always wait, as they act on the patcher that holds the sender while the sender's own
// call is still on the stack. Other messages run at once on the main thread and are queued from
// any other.
void tp_anything(t_thispatcher *x, t_symbol *s, short argc, t_atom *argv) {
    static t_symbol *const s_replace = gensym("replace"), *const s_patcher = gensym("patcher"),
                           *const s_wclose = gensym("wclose"), *const s_window = gensym("window");
    // A "window" message that comes while "#Q" is bound to this object is taken as part of its
    // saved state and isn't put off. After "end" the same message is queued.
    const bool own_window = s == s_window && sym_Q()->s_thing == &x->ob;
    const bool later = s == s_replace || s == s_patcher || s == s_wclose || (s == s_window && !own_window);
    if (!later && main_thread()) tp_run(x, s, argc, argv);
    else defer_low(x, as_method(tp_run), s, argc, argv);
}

void tp_savewindow(t_thispatcher *x, t_atom_long n) { x->savewindow = static_cast<short>(n); }
// Closes the saved block of this object: messages to "#Q" no longer reach it.
void tp_end(t_thispatcher *) { sym_Q()->s_thing = nullptr; }
// Writes the lines that recreate the object. "#N thispatcher" makes it and binds "#Q", the
// optional window lines follow, and "#Q end" drops the binding. The order matters, because each
// "#Q" line goes to whatever is bound when it is read.
void tp_save(t_thispatcher *x, void *b) {
    static t_symbol *const s_N = gensym("#N"), *const s_thispatcher = gensym("thispatcher"),
                           *const s_savewindow = gensym("savewindow"), *const s_end = gensym("end");
    binbuf_vinsert(b, "ss", s_N, s_thispatcher);
    if (x->savewindow) {
        // The patcher gets the buffer and the "#Q" symbol, so that it can add its own window lines
        // addressed to this object.
        if (x->patcher) object_method(x->patcher, s_savewindow, b, sym_Q());
        // Read back, this line sets the flag again through tp_savewindow, so the window is also
        // written at the next save.
        binbuf_vinsert(b, "ssl", sym_Q(), s_savewindow, static_cast<t_atom_long>(1));
    }
    binbuf_vinsert(b, "ss", sym_Q(), s_end);
}
void tp_free(t_thispatcher *x) {
    alive().erase(x);
    // Cleared only if it still points here, since a thispatcher made later may have taken over the
    // binding.
    if (sym_Q()->s_thing == &x->ob) sym_Q()->s_thing = nullptr;
}
void tp_assist(void *, void *, t_atom_long m, t_atom_long a, char *dst) {
    if (m == kAssistInlet) {
        if (a == 0) assist(dst, " Messages (write,dispose,etc.) to Send to Patcher");
        return;
    }
    if (a == 0) assist(dst, " Output From window info Messages");
    else if (a == 1) assist(dst, " Pathname If patcher Is a File");
}
void c_thispatcher(void) {
    c_new(sym("thispatcher"), as_method(tp_free), sizeof(t_thispatcher), 0, 0);
    c_addmess(as_method(tp_savewindow), sym("savewindow"), A_LONG, 0);
    c_addmess(as_method(tp_end), sym("end"), 0);
    c_addmess(as_method(tp_save), sym("save"), A_CANT, 0);
    c_addmess(as_method(tp_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(tp_assist), ps_assist, A_CANT, 0);
    // The hooks are reachable by name.
    gensym("g_thispatcher_out")->s_thing = reinterpret_cast<t_object *>(&g_thispatcher_out);
    // Both symbols hold the address of the global variable, not an object; the cast only makes it
    // fit s_thing. A reader has to dereference it to get the outlet, which is null while no
    // thispatcher message runs.
    gensym("g_thispatcher_out2")->s_thing = reinterpret_cast<t_object *>(&g_thispatcher_out2);
}

// ---------------------------------------------------------------------------
// pcontrol
// ---------------------------------------------------------------------------

struct t_pcontrol {
    t_object ob;
    void *out;
    t_object *patcher;
    t_object *box; // the box it was made in
};

t_messlist *s_pcontrol_class;

// Sends a message out of the outlet, addressed to objects of the patcher's class. The class name
// comes from the patcher that holds the pcontrol, with "jpatcher" as the fallback when there is
// none.
void pc_to_patchers(t_pcontrol *x, t_symbol *s, void *a, void *b) {
    t_symbol *cls = x->patcher ? object_classname(x->patcher) : gensym("jpatcher");
    outlet_msg(x->out, cls, s, a, b);
}

// Does the work of the pcontrol messages, called from the queue through pc_defer. The object may
// have been freed in between, hence the check before x is read.
void pc_run(t_pcontrol *x, t_symbol *s, short argc, t_atom *argv) {
    if (!alive().count(x)) return;
    static t_symbol *const s_enable = gensym("enable"), *const s_open = gensym("open"),
                           *const s_close = gensym("close"), *const s_load = gensym("load"),
                           *const s_shroud = gensym("shroud"), *const s_loadunique = gensym("loadunique");
    if (s == s_enable) {
        // A missing second value counts as 0, so "enable 1" passes 1 and 0.
        const t_atom_long a = argc > 0 ? atom_getlong(argv) : 0, b = argc > 1 ? atom_getlong(argv + 1) : 0;
        t_atom av[2];
        atom_setlong(av, a);
        atom_setlong(av + 1, b);
        // "setrock" takes an ignored word before its two atoms, one word more
        // than a message to the owners of the joined inlets carries: the
        // patchers are found through the cords from this box's outlet.
        t_symbol *cls = x->patcher ? object_classname(x->patcher) : gensym("jpatcher");
        // Goes through the patcher's cords. Without a patcher or a box the loop starts at null and
        // does nothing.
        for (t_object *line = x->patcher && x->box ? jpatcher_getfirstline(x->patcher) : nullptr; line;
             line = jpatchline_get_nextline(line)) {
            // Keeps only the cords that leave this box through its first outlet.
            if (jpatchline_get_box1(line) != x->box || jpatchline_get_outletnum(line) != 0) continue;
            t_object *to = jpatchline_get_box2(line);
            t_object *o = to ? jbox_get_object(to) : nullptr;
            // Class names are symbols, so comparing pointers is enough. Objects of other classes
            // joined to the outlet are passed over.
            if (o && object_classname(o) == cls) object_method(o, gensym("setrock"), nullptr, av, av + 1);
        }
    } else if (s == s_open) {
        pc_to_patchers(x, gensym("dblclick"), nullptr, nullptr);
    } else if (s == s_close) {
        pc_to_patchers(x, gensym("wclose"), nullptr, nullptr);
    } else if (s == s_load || s == s_shroud || s == s_loadunique) {
        // The first argument must be a symbol naming the file, and the rest go to the new patcher.
        // "load foo 1 2" has argc 3, so foo is loaded with two arguments.
        if (argc < 1 || atom_gettype(argv) != A_SYM) return;
        const short old = lockout_set(1);
        short err = 0;
        const char *name = atom_getsym(argv)->s_name;
        if (s == s_loadunique) nameload_unique(name, static_cast<short>(argc - 1), argv + 1, 1, 1, &err);
        else nameload(name, static_cast<short>(argc - 1), argv + 1, s == s_load ? 1 : 0, &err);
        lockout_set(old);
    }
}

void pc_defer(t_pcontrol *x, t_symbol *s, short argc, t_atom *argv) { defer_low(x, as_method(pc_run), s, argc, argv); }
// Checked here, before queueing, so an "enable" without a value is dropped and isn't read as 0.
void pc_enable(t_pcontrol *x, t_symbol *s, short argc, t_atom *argv) {
    if (argc < 1) return; // enable needs its long
    pc_defer(x, s, argc, argv);
}
void pc_help(t_pcontrol *, t_symbol *) {}
void pc_free(t_pcontrol *x) { alive().erase(x); }
void pc_assist(void *, void *, t_atom_long m, t_atom_long a, char *dst) {
    if (a != 0) return;
    assist(dst, m == kAssistInlet ? " Control Message to Send to Patcher Window"
                                  : " Connect to Inlet of Patcher to be Controlled");
}
void c_pcontrol(void) {
    c_new(sym("pcontrol"), as_method(pc_free), sizeof(t_pcontrol), 0, 0);
    c_addmess(as_method(pc_enable), sym("enable"), A_GIMME, 0);
    for (const char *m : {"open", "close", "load", "shroud", "loadunique"})
        c_addmess(as_method(pc_defer), sym(m), A_GIMME, 0);
    c_addmess(as_method(pc_help), sym("help"), A_SYM, 0);
    c_addmess(as_method(pc_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// pvar
// ---------------------------------------------------------------------------

struct t_pvar {
    t_object ob;
    t_symbol *name;
    // Outlets of the named object that feed this one: sources[i] is linked to outs[i], and null
    // means no link. Both arrays have count entries and are null when count is 0.
    void **sources;
    // The object the links were made to. It isn't owned and may already have been freed, so
    // pv_alive must confirm it before it is used.
    t_object *connected;
    t_atom_long count;
    void **outs;
    // 1 when the name found nothing at construction; the loadbang then tries again.
    t_atom_long pending;
    t_object *patcher;
};

t_messlist *s_pvar_class;

// The object the name finds in the patcher, or null.
t_object *pv_lookup(t_pvar *x) {
    // An empty name or a missing patcher finds nothing.
    if (!x->name || !*x->name->s_name || !x->patcher) return nullptr;
    t_object *box = jpatcher_getnamedbox(x->patcher, x->name);
    if (!box) return nullptr;
    t_object *o = jbox_get_object(box);
    // A box that has no separate object stands for itself.
    return o ? o : box;
}

// Forgets the links without touching the other object's outlets. For use when those outlets may be
// gone already.
void pv_clearconnect(t_pvar *x) {
    x->connected = nullptr;
    for (t_atom_long i = 0; i < x->count; i++) x->sources[i] = nullptr;
}

// Whether the object still sits in a box of the patcher.  The patcher's box
// list holds live boxes only, also while the patcher frees them one by one,
// so a freed object is never read.
bool pv_alive(t_pvar *x, t_object *o) {
    if (!x->patcher || !o) return false;
    for (t_object *b = jpatcher_getfirstobject(x->patcher); b; b = jbox_get_nextobject(b))
        if (b == o || jbox_get_object(b) == o) return true;
    return false;
}

// The connections are removed only from an object that is still there: the
// outlets of a freed one went with it.
void pv_disconnect(t_pvar *x) {
    // Also covers the case of no connection, as pv_alive returns false for null.
    if (!pv_alive(x, x->connected)) {
        pv_clearconnect(x);
        return;
    }
    x->connected = nullptr;
    for (t_atom_long i = 0; i < x->count; i++) {
        if (!x->sources[i]) continue;
        outlet_rm(x->sources[i], x->outs[i]);
        x->sources[i] = nullptr;
    }
}

// Links the first count outlets of o to the outlets of this object. With count 3 and an object of
// two outlets, sources[0] and sources[1] are set and the third stays null.
void pv_connect(t_pvar *x, t_object *o) {
    // Old links go first; otherwise a second connect to the same object would add its outlets
    // again and overwrite the record of the first set.
    if (x->connected) pv_disconnect(x);
    x->connected = o;
    for (t_atom_long j = 0; j < x->count; j++) {
        void *src = outlet_nth(o, j);
        if (!src) break;
        // Recorded only when the link was made, so pv_disconnect never removes one that doesn't
        // exist.
        if (outlet_add(src, x->outs[j]) == 0) x->sources[j] = src;
    }
    x->pending = 0;
}

// Looks the name up for each message and doesn't rely on x->connected, so the message goes to
// whatever carries the name now. With no such object it is dropped.
void pv_forward(t_pvar *x, t_symbol *s, short argc, t_atom *argv) {
    if (t_object *o = pv_lookup(x)) {
        t_atom rv;
        object_method_typed(o, s, argc, argv, &rv);
    }
}
void pv_int(t_pvar *x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    pv_forward(x, ps_int, 1, &a);
}
void pv_float(t_pvar *x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    pv_forward(x, ps_float, 1, &a);
}
void pv_bang(t_pvar *x) { pv_forward(x, ps_bang, 0, nullptr); }
// Second try for a name that wasn't found at construction, for instance because the named box was
// created after this one. pv_connect clears pending.
void pv_loadbang(t_pvar *x) {
    if (!x->pending) return;
    if (t_object *o = pv_lookup(x)) pv_connect(x, o);
}
void pv_setname(t_pvar *x, t_symbol *s) {
    // "setname" without an argument means the empty name, which finds nothing.
    if (!s) s = ps_;
    if (s == x->name) return;
    if (pv_lookup(x)) pv_disconnect(x);
    x->name = s;
    if (t_object *o = pv_lookup(x)) pv_connect(x, o);
}
void pv_free(t_pvar *x) {
    // Must come before the arrays are freed, as it reads both. sources can be null here when the
    // allocation in the constructor failed.
    if (x->count > 0 && x->sources) pv_disconnect(x);
    if (x->sources) sysmem_freeptr(x->sources);
    if (x->outs) sysmem_freeptr(x->outs);
    x->sources = x->outs = nullptr;
    // Counterpart of the "addpvar" sent by the constructor; the patcher must not keep a pointer to
    // a freed pvar.
    if (x->patcher) object_method(x->patcher, gensym("deletepvar"), x);
}
void pv_assist(t_pvar *x, void *, t_atom_long m, t_atom_long a, char *dst) {
    const char *name = x->name ? x->name->s_name : "";
    const char *state = pv_lookup(x) ? "Connected" : "Disconnected";
    if (m == kAssistInlet) {
        if (a == 0) assist(dst, "Messages for Object %s (%s)", name, state);
        return;
    }
    // Guards the read of sources below; with count 0 no index passes.
    if (a < 0 || a >= x->count) return;
    assist(dst, "Object %s (%s) output %ld (%s)", name, state, static_cast<long>(a + 1),
           x->sources[a] ? "In Use" : "Not In Use");
}
void c_pvar(void) {
    c_new(sym("pvar"), as_method(pv_free), sizeof(t_pvar), 0, 0);
    c_addmess(as_method(pv_int), ps_int, A_LONG, 0);
    c_addmess(as_method(pv_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(pv_bang), ps_bang, 0);
    c_addmess(as_method(pv_forward), ps_list, A_GIMME, 0);
    c_addmess(as_method(pv_forward), sym("preset"), A_GIMME, 0);
    c_addmess(as_method(pv_loadbang), sym("loadbang"), A_CANT, 0);
    c_addmess(as_method(pv_setname), sym("setname"), A_DEFSYM, 0);
    c_addmess(as_method(pv_assist), ps_assist, A_CANT, 0);
    // Together with the list and "preset" entries this makes the object pass on messages it has no
    // method for, so the named object decides what they mean.
    c_addmess(as_method(pv_forward), ps_anything, A_GIMME, 0);
}

} // namespace

extern "C" {

void *loadbang_new(void) { return bangobj_new(&s_loadbang_class, as_method(c_loadbang), "bang"); }
void *closebang_new(void) { return bangobj_new(&s_closebang_class, as_method(c_closebang), "bang"); }
void *freebang_new(void) { return bangobj_new(&s_freebang_class, as_method(c_freebang), "bang"); }
void *active_new(void) { return bangobj_new(&s_active_class, as_method(c_active), "int"); }

void *opened_new(t_symbol *a, t_symbol *b) {
    auto *x = static_cast<t_opened *>(box_obj_new(&s_opened_class, as_method(c_opened)));
    if (!x) return nullptr;
    x->pathname = x->filename = x->type = ps_;
    // Outlets are made from right to left, so pathout, made last, is the leftmost. This matches
    // the order of the texts in opened_assist.
    x->typeout = c_outlet_new(x, nullptr);
    x->fileout = c_outlet_new(x, nullptr);
    x->pathout = c_outlet_new(x, nullptr);
    x->filter = kAnyType;
    if (a && *a->s_name) {
        unsigned char c[4] = {0, 0, 0, 0};
        // Takes at most four characters and pads a shorter name with zero bytes: "TEXTS" filters
        // on TEXT, and "abc" on a, b, c and a zero.
        for (int i = 0; i < 4 && a->s_name[i]; i++) c[i] = static_cast<unsigned char>(a->s_name[i]);
        x->filter = ZAM_FOURCC(c[0], c[1], c[2], c[3]);
    }
    x->toopen = b && *b->s_name ? b : ps_;
    x->q = qelem_new(x, as_method(opened_report));
    // Linked in last, when all fields are set, so opened_load never meets a half-built object.
    x->next = s_opened_head;
    s_opened_head = x;
    return x;
}

// Tells the opened objects about a document. Each one whose filter fits stores the names and type,
// loads its own file if it has one, and queues its report. Returns 1 if at least one object
// matched, otherwise 0, also for a null name.
short opened_load(const char *name, short path, t_fourcc type) {
    short matched = 0;
    if (!name) return 0;
    for (t_opened *x = s_opened_head; x; x = x->next) {
        if (x->filter != type && x->filter != kAnyType) continue;
        matched = 1;
        char full[PATH_CHAR_MAX];
        x->filename = gensym(name);
        // Falls back to the bare name when no full path can be formed.
        x->pathname = path_topathname(path, name, full) == 0 ? gensym(full) : gensym(name);
        x->type = fourcc_symbol(type);
        if (x->toopen != ps_) {
            char want[PATH_CHAR_MAX];
            // The search gets a copy in a writable buffer, as the text of a symbol is shared and
            // must not change. The same buffer then names the file to load.
            snprintf(want, sizeof want, "%s", x->toopen->s_name);
            const t_fourcc types[2] = {ZAM_FOURCC('z', 'a', 'm', 'b'), ZAM_FOURCC('T', 'E', 'X', 'T')};
            short outpath = 0;
            t_fourcc outtype = 0;
            if (locatefile_extended(want, &outpath, &outtype, types, 2) != 0) {
                object_error(&x->ob, "can't open %s", x->toopen->s_name);
            } else if (auto *p = static_cast<t_object *>(fileload(want, outpath))) {
                object_method(p, gensym("front"));
            }
        }
        // The report reads the fields when it runs, so a second matching document that arrives
        // before then replaces the first.
        qelem_set(x->q);
    }
    return matched;
}

void *error_new(t_atom_long n) {
    auto *x = static_cast<t_errorobj *>(box_obj_new(&s_error_class, as_method(c_error)));
    if (!x) return nullptr;
    x->listening = 0;
    x->out = c_outlet_new(x, nullptr);
    // Called after the outlet exists and with listening at 0, so a nonzero argument really
    // subscribes and an error that arrives at once has somewhere to go.
    error_int(x, n);
    return x;
}

void *thispatcher_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<t_thispatcher *>(box_obj_new(&s_thispatcher_class, as_method(c_thispatcher)));
    if (!x) return nullptr;
    x->patcher = patcher_being_made();
    x->pathout = c_outlet_new(x, nullptr);
    x->infoout = c_outlet_new(x, nullptr);
    x->zero = 0;
    x->savewindow = 0;
    // From here until "end" the "#Q" lines of a file being read go to this object.
    sym_Q()->s_thing = &x->ob;
    alive().insert(x);
    return x;
}

void *pcontrol_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<t_pcontrol *>(box_obj_new(&s_pcontrol_class, as_method(c_pcontrol)));
    if (!x) return nullptr;
    x->patcher = patcher_being_made();
    // Kept because the "enable" message needs the box to recognise its own cords, long after
    // construction has ended.
    x->box = box_being_made();
    x->out = c_outlet_new(x, nullptr);
    alive().insert(x);
    return x;
}

void *pvar_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_pvar *>(box_obj_new(&s_pvar_class, as_method(c_pvar)));
    if (!x) return nullptr;
    x->name = ps_;
    x->count = 1;
    x->sources = x->outs = nullptr;
    x->connected = nullptr;
    x->pending = 0;
    x->patcher = patcher_being_made();
    // Sent before the arguments are read. Each later exit either returns the object or frees it
    // through pv_free, which sends "deletepvar".
    if (x->patcher) object_method(x->patcher, gensym("addpvar"), x);
    if (argc > 0 && argv) {
        // Accepts a name, a name with an outlet count, or a count alone: "foo 3" gives three
        // outlets for foo, "foo" gives one, and "3" gives three outlets with no name yet.
        if (atom_gettype(argv) == A_SYM) {
            x->name = atom_getsym(argv);
            if (argc > 1 && atom_gettype(argv + 1) == A_LONG) x->count = atom_getlong(argv + 1);
        } else if (atom_gettype(argv) == A_LONG) {
            x->count = atom_getlong(argv);
        }
    }
    // A negative count is reported, but the object is still made, without outlets.
    if (x->count < 0) {
        object_error(box_being_made(), "pvar: bad outlet count argument");
        x->count = 0;
    }
    if (x->count > 0) {
        const size_t bytes = sizeof(void *) * static_cast<size_t>(x->count);
        x->sources = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>(bytes)));
        x->outs = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>(bytes)));
        if (!x->sources || !x->outs) {
            object_error(box_being_made(), "out of memory");
            // pv_free copes with either array being null, so a partly failed allocation is
            // released here too.
            freeobject(&x->ob);
            return nullptr;
        }
        // Counts down because the outlet made first ends up rightmost; outs[0] is then the
        // leftmost and pairs with the first outlet of the named object.
        for (t_atom_long i = x->count; i-- > 0;) x->outs[i] = c_outlet_new(x, nullptr);
    }
    if (x->name != ps_) {
        if (t_object *o = pv_lookup(x)) pv_connect(x, o);
        else x->pending = 1;
    }
    return x;
}

// Connects the pvar if it carries the name s and that name finds an object. It and the two
// functions below ignore a null pvar or a different name, and return 0 in every case.
t_atom_long pvar_connectsym(void *p, t_symbol *s) {
    auto *x = static_cast<t_pvar *>(p);
    if (x && s == x->name)
        if (t_object *o = pv_lookup(x)) pv_connect(x, o);
    return 0;
}

t_atom_long pvar_disconnectsym(void *p, t_symbol *s) {
    auto *x = static_cast<t_pvar *>(p);
    if (x && s == x->name) pv_disconnect(x);
    return 0;
}

// Unlike pvar_disconnectsym, this only drops the record and leaves the outlets of the named object
// alone.
t_atom_long pvar_clearconnectsym(void *p, t_symbol *s) {
    auto *x = static_cast<t_pvar *>(p);
    if (x && s == x->name) pv_clearconnect(x);
    return 0;
}

} // extern "C"
