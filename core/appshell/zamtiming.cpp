// The "zam" object's scheduler, timing and redraw messages: each setter
// validates its argument and stores it in the runtime or in a global here;
// each query sends the value to the object bound to its symbol (nothing
// when none is bound).  Out-of-range values are ignored without a word.
#include "core/runtime/zamapp_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam_appoptions.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jwind.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_sched.h"
#include "zam/zam.h"

#include <cmath>

extern "C" {
// Tested nowhere in this code: enablerefresh writes it and getenablerefresh reports it. It starts
// at 1, so refreshing is enabled until a message says otherwise.
char g_zam_flush = 1;
t_atom_long g_zam_sleep = 0;
char g_zam_optionsdirty = 0;
// The state now in force. zam_overdrive writes it together with g_zam_wantpreempt, and the lock
// functions read it to decide what to save or keep.
char zam_preempt = 0;
char g_zam_wantpreempt = 0;
// Depth of nested overdrive locks, not a plain flag: 0 means unlocked, and zam_overdrive enables
// the menu command only at 0.
char g_zam_lockpreempt = 0;
// The state to return to, taken from zam_preempt by the first lock and put back by the unlock that
// brings the depth to 0. Nested locks leave it alone.
char g_zam_savepreempt = 0;
}

namespace {

bool number_at(long argc, t_atom *argv) {
    // Looks at the first argument only. A symbol is refused even if its name reads as a number,
    // which atom_getlong and atom_getfloat would otherwise parse, with a warning when they fail.
    return argc > 0 && argv && (atom_gettype(argv) == A_LONG || atom_gettype(argv) == A_FLOAT);
}
t_symbol *receiver_of(long argc, t_atom *argv) {
    return argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr;
}
void send_int(long argc, t_atom *argv, t_atom_long v) {
    t_symbol *r = receiver_of(argc, argv);
    // A query without a symbol argument, or with a symbol that nothing is bound to, ends here
    // without an answer.
    if (!r || !r->s_thing) return;
    t_atom a;
    atom_setlong(&a, v);
    typedmess(r->s_thing, gensym("int"), 1, &a);
}
void send_float(long argc, t_atom *argv, double v) {
    t_symbol *r = receiver_of(argc, argv);
    if (!r || !r->s_thing) return;
    t_atom a;
    atom_setfloat(&a, v);
    typedmess(r->s_thing, gensym("float"), 1, &a);
}

// Gives zam_refreshall the argument list that the deferred call in the refresh message passes; the
// arguments are unused.
void refreshall_deferred(void *, t_symbol *, short, t_atom *) { zam_refreshall(); }

// The refresh rate's bounds in Hz: a period between 1 ms and 1 s.
constexpr double kMinRate = 1.0;
constexpr double kMaxRate = 1000.0;

} // namespace

extern "C" {

void zam_refreshall(void) {
    // Counting down keeps the indexes still to be visited valid if a window leaves the list while
    // it handles its refresh. An empty list starts at -1 and skips the loop.
    for (t_atom_long i = jwind_getcount() - 1; i >= 0; i--)
        if (t_object *w = jwind_getat(i)) object_method(w, gensym("refresh"));
}

void zam_overdrive(t_atom_long value) {
    // Reduced to 0 or 1, so that the scheduler, both globals and the menu mark hold the same value
    // for any nonzero request.
    const char now = static_cast<char>(value != 0);
    // Needs the old state as well as the new one, so it must run before zam_preempt is overwritten
    // below.
    sched_preempt(zam_preempt, now);
    sched_setoverdrive(now);
    zam_preempt = now;
    g_zam_wantpreempt = now;
    jmenu_command_setstate(gensym("overdrive"), now);
    jmenu_command_enable(gensym("overdrive"), g_zam_lockpreempt == 0);
}

void zam_setoverdrive(t_object *x, t_atom_long state) {
    t_object *z = x ? x : zamobject_get();
    const char v = static_cast<char>(state & 0xff);
    // With an object at hand the change goes through its "overdrive" attribute; zam_overdrive is
    // called directly only when neither x nor zamobject_get() supplies one.
    if (z) object_attr_setchar(z, gensym("overdrive"), v);
    else zam_overdrive(v);
}

void zam_lockoverdrive(t_object *x, t_atom_long state) {
    const char n = g_zam_lockpreempt;
    // Only the outermost lock saves the state. Saving again in a nested lock would replace the
    // user's setting with one forced by the lock before it.
    if (n == 0) g_zam_savepreempt = zam_preempt;
    // A nonzero state is applied as given. With state 0 the first lock turns overdrive off, while
    // a nested lock leaves it on if it is on now.
    const t_atom_long now = state ? state : (zam_preempt && n ? 1 : 0);
    g_zam_lockpreempt = static_cast<char>(n + 1);
    zam_setoverdrive(x, now);
}

void zam_unlockoverdrive(t_object *x, t_atom_long flag) {
    if (g_zam_lockpreempt == 0) return; // an unlock without its lock changes nothing
    // The depth changes before zam_setoverdrive is called, because zam_overdrive reads it to
    // decide whether the menu command is enabled again.
    g_zam_lockpreempt = static_cast<char>(g_zam_lockpreempt - 1);
    t_atom_long now;
    if (g_zam_lockpreempt == 0) now = g_zam_savepreempt;
    else now = zam_preempt && flag ? 0 : 1;
    zam_setoverdrive(x, now);
}

ZAM_MSG_SIG_GIMME(interval) {
    (void)x, (void)s;
    if (!number_at(argc, argv)) return nullptr;
    const double v = atom_getfloat(argv);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The ends count as valid: 1 and 20 pass, 0.5 and 25 are ignored.
    if (!(v >= 1.0 && v <= 20.0)) return nullptr;
    systimer_setinterval(v);
    g_zam_optionsdirty = 1;
    return nullptr;
}
ZAM_MSG_SIG_GIMME(sendinterval) {
    (void)x, (void)s;
    send_float(argc, argv, systimer_getinterval());
    return nullptr;
}
ZAM_MSG_SIG_GIMME(set) {
    (void)x, (void)s;
    if (number_at(argc, argv)) systimer_settime(atom_getfloat(argv));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(setsleep) {
    (void)x, (void)s;
    // The test is made on the value after truncation to a long, so 0.7 is stored as 0, and 0
    // itself is allowed.
    if (number_at(argc, argv) && atom_getlong(argv) >= 0) g_zam_sleep = atom_getlong(argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getsleep) {
    (void)x, (void)s;
    send_int(argc, argv, g_zam_sleep);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(setslop) {
    (void)x, (void)s;
    if (number_at(argc, argv) && atom_getfloat(argv) >= 1.0) sched_setslop(atom_getfloat(argv), nullptr);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getslop) {
    (void)x, (void)s;
    double v = 0;
    // The -1.0 marks a read: the value comes back through the pointer. It cannot be confused with
    // a setting, since setslop passes on nothing below 1. The throttle queries below use -1 in the
    // same way.
    sched_setslop(-1.0, &v);
    send_float(argc, argv, v);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(setpollthrottle) {
    (void)x, (void)s;
    // A fraction below 1 truncates to 0 and is therefore refused, as in the other throttle
    // setters.
    if (number_at(argc, argv) && atom_getlong(argv) > 0) sched_setpollthrottle(atom_getlong(argv), nullptr);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getpollthrottle) {
    (void)x, (void)s;
    t_atom_long v = 0;
    sched_setpollthrottle(-1, &v);
    send_int(argc, argv, v);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(setqueuethrottle) {
    (void)x, (void)s;
    if (number_at(argc, argv) && atom_getlong(argv) > 0) sched_setqueuethrottle(atom_getlong(argv), nullptr);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getqueuethrottle) {
    (void)x, (void)s;
    t_atom_long v = 0;
    sched_setqueuethrottle(-1, &v);
    send_int(argc, argv, v);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(setsysqelemthrottle) {
    (void)x, (void)s;
    if (number_at(argc, argv) && atom_getlong(argv) > 0) sysqelem_setthrottle(atom_getlong(argv), nullptr);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getsysqelemthrottle) {
    (void)x, (void)s;
    t_atom_long v = 0;
    sysqelem_setthrottle(-1, &v);
    send_int(argc, argv, v);
    return nullptr;
}
// A rate in Hz: 0 (and anything not a number) is refused; others are held
// to 1..1000 Hz, so that a negative or tiny rate cannot make a negative or
// endless redraw period.
ZAM_MSG_SIG_GIMME(refreshrate) {
    (void)x, (void)s;
    if (!number_at(argc, argv)) return nullptr;
    double hz = atom_getfloat(argv);
    // NaN has to be caught before the clamp: both of its comparisons would be false and NaN would
    // reach the stored period.
    if (hz == 0.0 || std::isnan(hz)) return nullptr;
    hz = hz < kMinRate ? kMinRate : hz > kMaxRate ? kMaxRate : hz;
    // Kept as a period in milliseconds, not as a rate: 50 Hz gives 20, a request of 5000 is held
    // to 1000 Hz and gives 1, and -3 is held to 1 Hz and gives 1000.
    g_zam_flushrate = 1000.0 / hz;
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getrefreshrate) {
    (void)x, (void)s;
    // Turns the period back into Hz, so a clamped request reports the rate in use. A period of 0
    // answers 0 instead of dividing by it.
    send_float(argc, argv, g_zam_flushrate == 0.0 ? 0.0 : 1000.0 / g_zam_flushrate);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(enablerefresh) {
    (void)x, (void)s;
    if (number_at(argc, argv)) g_zam_flush = static_cast<char>(atom_getlong(argv) & 0xff);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getenablerefresh) {
    (void)x, (void)s;
    send_int(argc, argv, g_zam_flush);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(refresh) {
    (void)x, (void)s, (void)argc, (void)argv;
    // The redraw is handed to defer_low rather than run inside the message handler.
    defer_low(nullptr, as_method(refreshall_deferred), nullptr, 0, nullptr);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(preempt) {
    (void)s;
    if (number_at(argc, argv)) zam_setoverdrive(x, atom_getlong(argv));
    return nullptr;
}
ZAM_MSG_SIG_CANT(lockoverdrive) {
    (void)b, (void)c, (void)d;
    // The integer state travels in the pointer-sized argument a; it is converted back, never
    // dereferenced.
    zam_lockoverdrive(x, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(a)));
    return nullptr;
}
ZAM_MSG_SIG_CANT(unlockoverdrive) {
    (void)b, (void)c, (void)d;
    zam_unlockoverdrive(x, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(a)));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(checkpreempt) {
    (void)x, (void)s;
    send_int(argc, argv, g_zam_wantpreempt);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(stop) {
    (void)x, (void)s, (void)argc, (void)argv;
    return nullptr;
}
ZAM_MSG_SIG_GIMME(start) {
    (void)x, (void)s, (void)argc, (void)argv;
    return nullptr;
}
ZAM_MSG_SIG_GIMME(write) {
    (void)x, (void)s, (void)argc, (void)argv;
    return nullptr;
}
ZAM_MSG_SIG_GIMME(granularity) {
    (void)x, (void)s, (void)argc, (void)argv;
    return nullptr;
}

} // extern "C"
