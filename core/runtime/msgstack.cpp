// The stack guard's slow paths (overflow, disabled top patchers, the error
// listener) and the message-stack debugger.
#include "core/runtime/inletoutlet_internal.h"

#include "zam/zam_message.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_registry.h"
#include "zam/zam_sched.h"
#include "zam/zam_symbol.h"
#include "zam/zam_hooks.h"
#include "zam/zam_systhread.h"

#include "core/runtime/systhread_internal.h"

#include <cstring>
#include <mutex>

// Deals with outlet calls that nest too deep, and keeps the message stack that the debugger shows.
// An overflow marks the send record; once the outermost send is reached, the owner's top patcher
// has its outlets disabled and a queued listener reports it, and freeing that listener enables
// them again. While tracing, a send passes through debug_enter, debug_target and debug_pop in that
// order, which push a node, fill in its receiver and pop it. The nodes belong to one thread's
// stack, but the stepping and abort flags are shared by all threads. debug_target may wait in
// trace_loop until one of the msg_debug calls lets it go on.
extern "C" void wiretap_redraw(void) __attribute__((weak));

namespace {

const char kOverflowText[] = "stack overflow -- outlets are disabled until this message is cleared";
// Limits only what the debugger records: of a message with 300 atoms the node keeps the first 256.
constexpr t_atom_long kMaxNodeAtoms = 256;
constexpr double kAutoStepInterval = 2000.0;

// Null until the services are set. The release store and acquire loads make the table's contents
// visible along with the pointer, and each user checks both the table and the entry it is about to
// call.
std::atomic<const t_zam_patcherservices *> s_services{nullptr};
std::atomic<t_object *> s_last_owner{nullptr};

// Reads through the pointer, so it must be null or point to readable memory.
inline bool valid(const void *p) {
    const t_object *x = static_cast<const t_object *>(p);
    return x && static_cast<t_ptr_uint>(x->o_magic) == ZAM_MAGIC && x->o_messlist;
}

t_symbol *sym(const char *name) { return gensym(name); }

// Takes one away from the overflow count without going below zero (an
// outlet_resume may have cleared it meanwhile).
void count_down() {
    // A failed exchange reloads n, so the test runs again on the fresh value: if n was 1 and a
    // resume stored 0 meanwhile, the loop ends at 0 instead of writing -1.
    t_atom_long n = zam_io::g_overflow_count.load();
    while (n > 0 && !zam_io::g_overflow_count.compare_exchange_weak(n, n - 1)) {
    }
}

// ---- The error listener. ----

struct t_error_listener {
    t_object ob;
    // Null means that freeing the listener must not enable any patcher's outlets.
    t_object *toppatcher;
    t_object *object;
    t_qelem *qelem;
};

void listener_show(t_error_listener *x) {
    const t_zam_patcherservices *sv = s_services.load(std::memory_order_acquire);
    if (sv && sv->error_obtrusive_owner)
        sv->error_obtrusive_owner(x->toppatcher, x->object, kOverflowText, &x->ob, nullptr);
    else
        object_error(x->object, "%s", kOverflowText);
}

void *listener_dismissed(t_error_listener *x) {
    // The listener frees itself here, which runs listener_free; x must not be touched afterwards.
    object_free(x);
    return nullptr;
}

// Undoes object_patcher_disableoutlets: the top patcher's outlets are enabled again and the one
// count added there is taken back.
void *listener_free(t_error_listener *x) {
    const t_zam_patcherservices *sv = s_services.load(std::memory_order_acquire);
    if (x->toppatcher && sv && sv->set_outletsdisabled) sv->set_outletsdisabled(x->toppatcher, 0);
    count_down();
    if (x->qelem) qelem_free(x->qelem);
    x->qelem = nullptr;
    return nullptr;
}

t_class *listener_class() {
    // The static is set up once, even with several threads arriving together. A null from
    // class_new is kept too, so a failed creation is not tried again.
    static t_class *const c = [] {
        t_class *k = class_new("outlet_error_listener", nullptr, as_method(listener_free),
                               static_cast<t_atom_long>(sizeof(t_error_listener)), nullptr, 0);
        if (!k) return k;
        class_addmethod(k, as_method(listener_dismissed), "errordismissed", A_DEFLONG, 0);
        class_register(sym("nobox"), k);
        return k;
    }();
    return c;
}

// ---- The message stack. ----

} // namespace

struct _msg_stack_node {
    t_object ob;
    t_msg_stack_node *prev; // toward the base
    t_msg_stack_node *next; // toward the top
    t_symbol *selector;
    t_atom_long argc;
    // The atoms are copied into the node, so it does not depend on the sender's array staying
    // alive.
    t_atom argv[kMaxNodeAtoms];
    t_object *sender;
    t_object *receiver;
    t_atom_long outletnum;
    t_atom_long inletnum;
    t_atom_long watchpoint;
};

struct _msg_stack {
    t_object ob;
    t_systhread thread;
    // While this is 0, pushes and pops skip registration and notification.
    t_atom_long clients;
    t_msg_stack_node *base;
    t_msg_stack_node *top;
    // Held by pointer because object_alloc runs no C++ constructor; msg_stack_current makes it and
    // stack_free deletes it.
    std::mutex *lock;
};

namespace {

struct Debugger {
    std::atomic<t_atom_long> in_loop{0};
    std::atomic<t_atom_long> stepping{0};
    std::atomic<t_atom_long> ignore_breaks{0};
    std::atomic<t_atom_long> want_abort{0};
    std::atomic<t_atom_long> autostep{0};
    // Time, on the clock of systimer_gettime, after which a waiting trace loop may be stepped
    // automatically.
    double next_step = 0;
};
Debugger s_debug;

// The watchpoints' marks on their cords and their window show whether
// tracing is on: they are redrawn, on the main thread, when it switches.
void *redraw_watchpoints(void *, t_symbol *, short, t_atom *) {
    if (wiretap_redraw) wiretap_redraw();
    return nullptr;
}
void tracing_switched() {
    if (!wiretap_redraw) return;
    if (systhread_ismainthread()) wiretap_redraw();
    else defer_low(nullptr, as_method(redraw_watchpoints), nullptr, 0, nullptr);
}

// Null on a thread that has not yet asked for its stack through msg_stack_current.
thread_local t_msg_stack *t_stack = nullptr;

void *node_getsize(t_msg_stack_node *x) {
    t_ptr_int n = 0;
    // Counts from x toward the top, so the base gives the full depth and the top gives 1.
    for (t_msg_stack_node *p = x; p; p = p->next) n++;
    return reinterpret_cast<void *>(n);
}

// Steps n nodes toward the top. From the base of a three-node stack, 2 gives the top and 3 gives
// null; zero or less gives x itself.
void *node_getindex(t_msg_stack_node *x, t_ptr_int n) {
    t_msg_stack_node *p = x;
    while (p && n-- > 0) p = p->next;
    return p;
}

void *node_getsrc(t_msg_stack_node *x) { return x->sender; }
void *node_getdst(t_msg_stack_node *x) { return x->receiver; }
// Does no unlinking: whoever frees a node must first take it off the stack, as pop_node and
// stack_free do.
void *node_free(t_msg_stack_node *) { return nullptr; }

t_class *node_class() {
    static t_class *const c = [] {
        t_class *k = class_new("msg_stack_node", nullptr, as_method(node_free),
                               static_cast<t_atom_long>(sizeof(t_msg_stack_node)), nullptr, 0);
        if (!k) return k;
        class_addmethod(k, as_method(node_getsize), "getsize", A_CANT, 0);
        class_addmethod(k, as_method(node_getindex), "getindex", A_CANT, 0);
        class_addmethod(k, as_method(node_getsrc), "getsrc", A_CANT, 0);
        class_addmethod(k, as_method(node_getdst), "getdst", A_CANT, 0);
        class_register(sym("nobox"), k);
        return k;
    }();
    return c;
}

void *stack_getbase(t_msg_stack *x) { return x->base; }
void *stack_gettop(t_msg_stack *x) { return x->top; }
void *stack_addclient(t_msg_stack *x) {
    x->clients++;
    return nullptr;
}
void *stack_removeclient(t_msg_stack *x) {
    if (x->clients > 0) x->clients--;
    return nullptr;
}

void *stack_free(t_msg_stack *x) {
    while (t_msg_stack_node *n = x->top) {
        // The link is read before the node that holds it is freed.
        x->top = n->prev;
        object_free(n);
    }
    x->base = nullptr;
    delete x->lock;
    x->lock = nullptr;
    return nullptr;
}

t_class *stack_class() {
    static t_class *const c = [] {
        t_class *k = class_new("msg_stack", nullptr, as_method(stack_free),
                               static_cast<t_atom_long>(sizeof(t_msg_stack)), nullptr, 0);
        if (!k) return k;
        class_addmethod(k, as_method(stack_getbase), "getstackbase", A_CANT, 0);
        class_addmethod(k, as_method(stack_gettop), "getstacktop", A_CANT, 0);
        class_addmethod(k, as_method(stack_addclient), "addclient", A_CANT, 0);
        class_addmethod(k, as_method(stack_removeclient), "removeclient", A_CANT, 0);
        class_register(sym("nobox"), k);
        return k;
    }();
    return c;
}

void notify_clients(t_msg_stack *st, void *data) {
    if (st && st->clients > 0) object_notify(st, sym("modified"), data);
}

void push_node(t_outlet *x, t_symbol *s, short argc, const t_atom *argv) {
    t_msg_stack *st = msg_stack_current();
    t_class *c = node_class();
    if (!st || !c) return;
    auto *n = static_cast<t_msg_stack_node *>(object_alloc(c));
    if (!n) return;
    n->selector = s;
    // Clamps both ends: -1 becomes 0 and 300 becomes 256, so the copy below stays inside argv.
    n->argc = argc < 0 ? 0 : (argc > kMaxNodeAtoms ? kMaxNodeAtoms : argc);
    // With a null argv the count drops to 0, so the node does not claim atoms that were not
    // copied.
    if (n->argc && argv) std::memcpy(n->argv, argv, static_cast<size_t>(n->argc) * sizeof(t_atom));
    else n->argc = 0;
    n->sender = x->o_owner;
    // Not known yet: debug_target fills it in for each target the message goes to.
    n->receiver = nullptr;
    n->outletnum = outlet_ordinal(x);
    n->inletnum = 0;
    n->watchpoint = 0;
    {
        // The lock covers the linking alone. Clients are notified after it is released, since one
        // that calls msg_stack_objectcount would otherwise block on this same non-recursive mutex.
        std::lock_guard<std::mutex> g(*st->lock);
        n->prev = st->top;
        n->next = nullptr;
        if (st->top) st->top->next = n;
        else st->base = n;
        st->top = n;
    }
    if (st->clients > 0) object_register_unique(sym("stack"), symbol_unique(), n);
    notify_clients(st, n);
}

// Frees the top node; true when it was there.
bool pop_node() {
    // Uses t_stack directly, so that popping on a thread without a stack does not create one.
    t_msg_stack *st = t_stack;
    if (!st) return false;
    t_msg_stack_node *n;
    {
        std::lock_guard<std::mutex> g(*st->lock);
        n = st->top;
        if (!n) return false;
        st->top = n->prev;
        // The new top must lose its link to the node about to be freed; when the stack empties,
        // base is cleared along with top.
        if (st->top) st->top->next = nullptr;
        else st->base = nullptr;
    }
    object_free(n);
    notify_clients(st, nullptr);
    return true;
}

t_msg_stack_node *top_node() {
    t_msg_stack *st = t_stack;
    if (!st) return nullptr;
    std::lock_guard<std::mutex> g(*st->lock);
    return st->top;
}

t_object *bound(const char *name) {
    t_object *o = sym(name)->s_thing;
    return valid(o) ? o : nullptr;
}

// Highlights the patch cord of the top node while the trace loop waits.
t_object *highlight(t_msg_stack_node *n) {
    // The cord is looked up in the receiver's patcher, so a node without a receiver has nothing to
    // highlight.
    if (!n || !valid(n->receiver)) return nullptr;
    t_object *patcher = nullptr;
    if (object_obex_lookup(n->receiver, sym("#P"), &patcher) != ZAM_ERR_NONE) patcher = nullptr;
    if (!valid(patcher)) return nullptr;
    auto *cord = static_cast<t_object *>(object_method(patcher, sym("linefromobjects"), n->sender, n->receiver,
                                                       static_cast<t_ptr_int>(n->outletnum),
                                                       static_cast<t_ptr_int>(n->inletnum)));
    if (!valid(cord)) return nullptr;
    object_method(cord, sym("pulsate"), static_cast<t_ptr_int>(1));
    return cord;
}

void trace_loop() {
    if (t_object *zam = bound("zam")) object_method(zam, sym("showdebugger"), static_cast<t_ptr_int>(0),
                                                    static_cast<t_ptr_int>(1));
    // Set even when a break flag caused the stop, so that msg_debug_canstep holds and the next
    // target stops too, unless a continue clears it.
    s_debug.stepping = 1;
    // Set before the nested run, so that debug_enter pushes no nodes for messages sent while the
    // loop waits.
    s_debug.in_loop = 1;
    t_msg_stack *st = t_stack;
    notify_clients(st, st ? st->top : nullptr);
    t_object *cord = highlight(top_node());
    // With the clock at 5000 the deadline is 7000, and the poll steps once the clock has passed
    // it.
    if (s_debug.autostep) s_debug.next_step = systimer_gettime() + kAutoStepInterval;
    // The wait itself: msg_debug_step sends "quit" to the same object. With no application bound,
    // the trace goes straight on.
    if (t_object *app = bound("zamapplication")) object_method(app, sym("run"));
    if (cord) object_method(cord, sym("pulsate"), static_cast<t_ptr_int>(0));
    s_debug.in_loop = 0;
}

} // namespace

// ---- The guard's slow paths. ----

bool zam_io::sender_disabled(t_outlet *x) { return object_patcher_outletsdisabled(x->o_owner) != 0; }

void zam_io::overflow(t_outlet *x, zam_sendrecord *r, uintptr_t sp) {
    // Drops this thread's traced nodes.
    if (g_trace.load(std::memory_order_relaxed) && debug_here()) debug_clear();
    r->owner = x->o_owner;
    s_last_owner.store(x->o_owner);
    r->flag = 1;
    // From a count of 0: 1 here, 2 when the patcher is disabled, back to 1 in overflow_finish, and
    // 0 when the listener is freed.
    g_overflow_count.fetch_add(1);
    // The record's outermost send is this one, so it can finish now; otherwise r->flag stays set
    // and the work is left for when the outermost send is reached.
    if (r->outer == sp) {
        r->outer = 0;
        overflow_finish(r);
    }
}

void zam_io::overflow_finish(zam_sendrecord *r) {
    // Disabling comes before count_down, so the count does not touch 0 between the overflow's own
    // share and the patcher's.
    object_patcher_disableoutlets(r->owner);
    r->flag = 0;
    count_down();
}

// ---- The debugger's hooks. ----

bool zam_io::debug_here() { return systhread_ismainthread() || !sched_getoverdrive(); }

bool zam_io::debug_enter(t_outlet *x, t_symbol *s, short argc, const t_atom *argv, zam_sendrecord *r,
                         uintptr_t sp) {
    // No node is pushed during an abort or while the trace loop waits. Only the outermost send
    // finishes a pending overflow and ends the abort, so nested sends are still refused until
    // then.
    if (s_debug.want_abort || s_debug.in_loop) {
        if (r->outer == sp) {
            r->outer = 0;
            if (r->flag) overflow_finish(r);
            if (s_debug.want_abort) {
                s_debug.want_abort = 0;
                t_msg_stack_node *top = top_node();
                if (top && top->sender == x->o_owner) pop_node();
            }
        }
        return false;
    }
    push_node(x, s, argc, argv);
    return true;
}

bool zam_io::debug_target(t_outlet *x, t_dll *node) {
    t_msg_stack *st = t_stack;
    t_msg_stack_node *top = top_node();
    if (top) {
        void *t = node->d_target;
        // An inlet is not an object to show, so its owner stands as the receiver.
        top->receiver = is_inlet(t) ? static_cast<t_inlet *>(t)->i_owner : static_cast<t_object *>(t);
    }
    notify_clients(st, top);
    // A flagged cord stops the trace unless breaks are ignored; stepping stops it at each target.
    if (((node->d_flags & DLL_BREAK) && !s_debug.ignore_breaks) || s_debug.stepping) trace_loop();
    notify_clients(st, top);
    // Read after the loop, so an abort asked for during the wait reaches the caller at once.
    return s_debug.want_abort != 0;
}

void zam_io::debug_pop(t_outlet *) {
    pop_node();
    // The outermost traced send is over: stepping and abort must not carry into the next message.
    // After an autocontinue, tracing itself is switched off here as well.
    if (!top_node()) {
        s_debug.stepping = 0;
        s_debug.want_abort = 0;
        if (s_debug.ignore_breaks && g_trace) {
            g_trace = 0;
            s_debug.ignore_breaks = 0;
            tracing_switched();
        }
    }
}

void zam_io::debug_clear() {
    while (pop_node()) {
    }
}

extern "C" {

// ---- Top patchers. ----

void outlet_setpatcherservices(const t_zam_patcherservices *services) {
    s_services.store(services, std::memory_order_release);
}

t_object *object_top_patcher(t_object *x) {
    const t_zam_patcherservices *sv = s_services.load(std::memory_order_acquire);
    if (!sv || !sv->get_toppatcher || !valid(x)) return nullptr;
    t_object *patcher = nullptr;
    if (object_obex_lookup(x, sym("#P"), &patcher) != ZAM_ERR_NONE || !patcher) return nullptr;
    return sv->get_toppatcher(patcher);
}

t_atom_long object_patcher_outletsdisabled(t_object *x) {
    t_object *top = object_top_patcher(x);
    if (!top) return 0;
    const t_zam_patcherservices *sv = s_services.load(std::memory_order_acquire);
    return sv && sv->get_outletsdisabled && sv->get_outletsdisabled(top) ? 1 : 0;
}

void object_patcher_disableoutlets(t_object *x) {
    t_object *top = object_top_patcher(x);
    const t_zam_patcherservices *sv = s_services.load(std::memory_order_acquire);
    if (!top || !sv || !sv->get_outletsdisabled || !sv->set_outletsdisabled) return;
    // Leaving early for a patcher already disabled keeps it to one listener and one count.
    if (sv->get_outletsdisabled(top)) return;
    sv->set_outletsdisabled(top, 1);
    zam_io::g_overflow_count.fetch_add(1);
    if (!outlet_error_listener_new(x)) {
        // Without a listener no dismissal could ever come: report it here.
        object_error(x, "%s", kOverflowText);
    }
}

t_object *outlet_error_listener_new(t_object *x) {
    t_class *c = listener_class();
    auto *l = c ? static_cast<t_error_listener *>(object_alloc(c)) : nullptr;
    if (!l) return nullptr;
    l->toppatcher = object_top_patcher(x);
    l->object = x;
    l->qelem = qelem_new(l, as_method(listener_show));
    if (!l->qelem) {
        l->toppatcher = nullptr; // the byte stays for the caller to report
        // Balances the count_down in listener_free, which object_free runs: a count of 2 goes to 3
        // and back to 2, so the caller's share stays.
        zam_io::g_overflow_count.fetch_add(1);
        object_free(l);
        return nullptr;
    }
    // Puts off listener_show to the queue instead of reporting from inside the overflowing call.
    qelem_set(l->qelem);
    return &l->ob;
}

void outlet_resume(void) {
    // Drops the shares of listeners still open as well; count_down leaves 0 alone when they are
    // freed later.
    zam_io::g_overflow_count.store(0);
    s_last_owner.store(nullptr);
}

// ---- The message stack. ----

void msg_stack_init(void) {
    stack_class();
    node_class();
    listener_class();
    // What is bound is a function's address under an object pointer type: it must be cast back to
    // be called, and not be sent messages.
    hook_bind(sym("__MSG_STACK_CURRENT__"), reinterpret_cast<t_object *>(as_method(msg_stack_current)));
}

t_msg_stack *msg_stack_current(void) {
    if (t_stack) return t_stack;
    t_class *c = stack_class();
    auto *st = c ? static_cast<t_msg_stack *>(object_alloc(c)) : nullptr;
    if (!st) return nullptr;
    st->thread = systhread_self();
    st->clients = 0;
    // Set before the lock is made, so that stack_free finds an empty list if that allocation
    // fails.
    st->base = st->top = nullptr;
    st->lock = new (std::nothrow) std::mutex;
    if (!st->lock) {
        object_free(st);
        return nullptr;
    }
    object_register_unique(sym("stack"), symbol_unique(), st);
    t_stack = st;
    return st;
}

t_atom_long msg_stack_objectcount(void) {
    t_msg_stack *st = t_stack;
    if (!st) return 0;
    std::lock_guard<std::mutex> g(*st->lock);
    t_atom_long n = 0;
    for (t_msg_stack_node *p = st->base; p; p = p->next) n++;
    return n;
}

t_atom_long msg_stack_contains_object(t_object *x) {
    t_msg_stack *st = t_stack;
    if (!st || !x) return 0;
    std::lock_guard<std::mutex> g(*st->lock);
    // Only the base's sender is compared; further up, receivers are. With A to B and B to C on the
    // stack, A matches here and B and C in the loop.
    if (st->base && st->base->sender == x) return 1;
    for (t_msg_stack_node *p = st->base; p; p = p->next)
        if (p->receiver == x) return 1;
    return 0;
}

t_atom_long msg_debug_canstep(void) { return s_debug.stepping && s_debug.in_loop ? 1 : 0; }

t_atom_long msg_debug_intraceloop(void) { return s_debug.in_loop ? 1 : 0; }

t_atom_long msg_debug_canpause(void) { return zam_io::g_trace && msg_stack_objectcount() > 0 ? 1 : 0; }

void msg_debug_step(void) {
    if (!s_debug.in_loop) return;
    if (t_object *app = bound("zamapplication")) object_method(app, sym("quit"));
}

void msg_debug_continue(void) {
    // Cleared before the loop is released, so the next stop needs a flagged cord.
    s_debug.stepping = 0;
    msg_debug_step();
}

void msg_debug_autocontinue(void) {
    if (!msg_debug_canstep()) return;
    s_debug.stepping = 0;
    s_debug.ignore_breaks = 1;
    msg_debug_step();
}

void msg_debug_abort(void) {
    s_debug.stepping = 0;
    // Must be set before the loop is released, because debug_target reads it as soon as trace_loop
    // returns. Outside the loop it stays set for the next debug_enter.
    s_debug.want_abort = 1;
    msg_debug_step();
}

void msg_debug_pause(void) {
    // Does not stop at once: the next debug_target sees the flag and enters the loop.
    if (zam_io::g_trace && (!sched_getoverdrive() || systhread_ismainthread())) s_debug.stepping = 1;
}

void msg_debug_setautostep(t_atom_long on) { s_debug.autostep = on ? 1 : 0; }

void msg_debug_pollautostep(void) {
    if (!s_debug.in_loop || !s_debug.autostep) return;
    if (systimer_gettime() > s_debug.next_step) msg_debug_step();
}

void msg_debug_settrace(t_atom_long on) {
    // The exchange returns the old state, so a redraw follows only a real change; 5 after 1 counts
    // as no change.
    if (zam_io::g_trace.exchange(on ? 1 : 0) != (on ? 1 : 0)) tracing_switched();
}

t_atom_long msg_debug_gettrace(void) { return zam_io::g_trace.load(); }

} // extern "C"
