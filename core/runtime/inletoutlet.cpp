// Outlets, inlets and connections: the records, patch-cord connections,
// sending along them, inlet conversion and the default list behaviour.
#include "core/runtime/inletoutlet_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_message.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_systhread.h"

#include <cmath>
#include <cstdint>

namespace {

// ---- Symbols. ----

struct IoSyms {
    // gensym answers the same symbol for the same name, so selectors and types are compared by
    // address throughout, without comparing text.
    t_symbol *bang, *int_, *float_, *list, *anything, *fixfix, *checkin, *userconnect, *monitor, *outlet, *inlet,
        *obex_container;
};

// Filled once by S(); every outlet is made after that, so the sending paths
// read it directly.
IoSyms s_io{};

// The local static runs the filling once, even when several threads arrive together. Making an
// outlet or inlet class calls this first, which is what lets the sending code use s_io without the
// check.
const IoSyms &S() {
    static const bool filled = [] {
        IoSyms &y = s_io;
        y.bang = gensym("bang");
        y.int_ = gensym("int");
        y.float_ = gensym("float");
        y.list = gensym("list");
        y.anything = gensym("anything");
        y.fixfix = gensym("fixfix");
        y.checkin = gensym("checkin");
        y.userconnect = gensym("userconnect");
        y.monitor = gensym("monitor");
        y.outlet = gensym("outlet");
        y.inlet = gensym("inlet");
        y.obex_container = gensym("obex_container");
        return true;
    }();
    (void)filled;
    return s_io;
}

// ---- Objects. ----

inline bool valid(const void *p) {
    // The message list must be present as well as the magic number, because class_of reads the
    // entry just before it. Null is answered with false, so callers may pass it.
    const t_object *x = static_cast<const t_object *>(p);
    return x && static_cast<t_ptr_uint>(x->o_magic) == ZAM_MAGIC && x->o_messlist;
}

inline t_class *class_of(const void *p) {
    // The object's list pointer stands one entry past the start of the class's table, and that
    // first entry holds the class itself in its symbol field. Call this after valid() has passed.
    return reinterpret_cast<t_class *>(static_cast<const t_object *>(p)->o_messlist[-1].m_sym);
}

inline t_object *obj(void *p) { return static_cast<t_object *>(p); }

const char *name_of(const t_symbol *s) { return s && s->s_name ? s->s_name : ""; }

const char *classname(const void *x) {
    // Answers an empty string for null or a corrupt object, so error messages can name an owner
    // that may be missing.
    if (!valid(x)) return "";
    const t_class *c = class_of(x);
    return c ? name_of(c->c_sym) : "";
}

// The class name that errors about a connection target show: for an inlet
// record, its owner's.
const char *target_classname(const void *t) {
    if (zam_io::is_inlet(t)) return classname(static_cast<const t_inlet *>(t)->i_owner);
    return classname(t);
}

// Objects of a tiny class lack the inlet and outlet lists in their header, so this must hold
// before o_inlet or o_outlet is read. Outlet and inlet records are tiny themselves.
bool full_header(const void *x) {
    const t_class *c = class_of(x);
    return c && !c->c_tiny;
}

// A placeholder sits in the inlet list of an owner to hold its obex record while there is no real
// inlet, and is told apart by its class name alone.
bool is_placeholder(const t_inlet *in) {
    return valid(in) && class_of(in) && class_of(in)->c_sym == S().obex_container;
}

// Function types of the methods called directly.
using bangfn = void *(*)(void *);
using intfn = void *(*)(void *, t_atom_long);
using floatfn = void *(*)(void *, double);
using fixfixfn = void *(*)(void *, t_atom_long, t_atom_long);
using gimmefn = void *(*)(void *, t_symbol *, long, t_atom *);
using checkinfn = t_atom_long (*)(void *, t_symbol *);

template <typename F>
inline F as(method m) {
    // The step through a plain function type keeps compilers from warning about mismatched
    // signatures. Nothing checks the type F, so it must match how the method was really declared.
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m));
}

// A float truncated toward zero, clamped to the long range (NaN gives 0).
t_atom_long trunc_long(double f) {
    // NaN is the one value unequal to itself. Both limits are tested before the cast: 3.9 gives 3,
    // -3.9 gives -3, and 3e9 gives 2147483647.
    if (!(f == f)) return 0;
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<t_atom_long>(f);
}

// The receiver's method for s, by scanning its message list from the entry
// after the class entry; null when it has none.
inline method scan(void *target, t_symbol *s) {
    if (!valid(target)) return nullptr;
    // An entry with a null symbol ends the list. The match is exact, with no fallback to an
    // "anything" method and no conversion between int and float.
    for (t_messlist *m = obj(target)->o_messlist; m->m_sym; ++m)
        if (m->m_sym == s) return m->m_fun;
    return nullptr;
}

// ---- The record classes. ----

t_messlist *s_outlet_ml = nullptr;
// Kept beside the classes because c_newobject takes the message list, not the class. Both lists
// stay null until outlet_class and inlet_class have run.
t_messlist *s_inlet_ml = nullptr;

void *outlet_free_fn(t_outlet *x);
void *inlet_free_fn(t_inlet *x);

// The message system hands a method a long count while the outlet calls take a short, so this and
// the next function adapt the signature for the class table.
void *outlet_in_list(t_outlet *x, t_symbol *s, long argc, t_atom *argv) {
    return outlet_list(x, s, static_cast<short>(argc), argv);
}
void *outlet_in_anything(t_outlet *x, t_symbol *s, long argc, t_atom *argv) {
    return outlet_anything(x, s, static_cast<short>(argc), argv);
}

void *inlet_bang(t_inlet *x);
void *inlet_int(t_inlet *x, t_atom_long n);
void *inlet_float(t_inlet *x, double f);
void *inlet_fixfix(t_inlet *x, t_atom_long a, t_atom_long b);
void *inlet_list(t_inlet *x, t_symbol *s, long argc, t_atom *argv);
void *inlet_anything(t_inlet *x, t_symbol *s, long argc, t_atom *argv);
t_atom_long inlet_checkin(t_inlet *x, t_symbol *type);

t_class *installed(t_messlist *ml) {
    if (!ml) return nullptr;
    // c_install answers the table from its start, so the class is in entry 0 here, whereas
    // class_of has to step back by one.
    t_class *c = reinterpret_cast<t_class *>(ml[0].m_sym);
    // Records take only their own messages: no attribute lookup.
    if (c) c->c_flags |= CLASS_FLAG_NOATTRIBUTES;
    return c;
}

// Outlets answer messages by sending them on, so an outlet can itself be the target of another
// outlet's connection. Built once on first use; a failed build leaves null, and make_outlet then
// reports it.
t_class *outlet_class() {
    static t_class *const c = [] {
        c_setup(nullptr, S().outlet, 0, nullptr);
        c_new(S().outlet, as_method(outlet_free_fn), static_cast<t_atom_long>(sizeof(t_outlet)), 1, 0);
        addbang(as_method(outlet_bang));
        addint(as_method(outlet_int));
        addfloat(as_method(outlet_float));
        addmess(as_method(outlet_fixfix), "fixfix", A_LONG, A_LONG, 0);
        addmess(as_method(outlet_in_list), "list", A_GIMME, 0);
        addmess(as_method(outlet_in_anything), "anything", A_GIMME, 0);
        c_install(&s_outlet_ml);
        return installed(s_outlet_ml);
    }();
    return c;
}

t_class *inlet_class() {
    static t_class *const c = [] {
        c_setup(nullptr, S().inlet, 0, nullptr);
        c_new(S().inlet, as_method(inlet_free_fn), static_cast<t_atom_long>(sizeof(t_inlet)), 1, 0);
        addbang(as_method(inlet_bang));
        addint(as_method(inlet_int));
        addfloat(as_method(inlet_float));
        addmess(as_method(inlet_fixfix), "fixfix", A_LONG, A_LONG, 0);
        addmess(as_method(inlet_list), "list", A_GIMME, 0);
        addmess(as_method(inlet_anything), "anything", A_GIMME, 0);
        // Registered with A_CANT because check_step fetches this method and calls it directly with
        // a raw symbol, not through typed arguments.
        addmess(as_method(inlet_checkin), "checkin", A_CANT, 0);
        c_install(&s_inlet_ml);
        return installed(s_inlet_ml);
    }();
    return c;
}

// Does nothing, since a node owns neither its target nor its method; dll_free takes it out of its
// list beforehand.
void *dll_free_fn(t_dll *) { return nullptr; }

t_class *dll_class() {
    static t_class *const c = [] {
        t_class *k = class_new("dll", nullptr, as_method(dll_free_fn), static_cast<t_atom_long>(sizeof(t_dll)),
                               nullptr, 0);
        if (!k) return k;
        // Gives each node an obex slot, which is where outlet_addmonitor attaches the monitor's
        // entry.
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(t_dll, d_obex)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// ---- Inlet records. ----

void *inlet_bang(t_inlet *x) {
    // A null receiver drops the message silently. An untyped inlet looks the method up on each
    // message, while a typed one calls i_fn, found when the inlet was made, and refuses a bang
    // unless its type is bang.
    void *r = x->i_receiver;
    if (!r) return nullptr;
    if (!x->i_type) getfn(obj(r), S().bang)(r);
    else if (x->i_type == S().bang) as<bangfn>(x->i_fn)(r);
    else object_error(x->i_owner, "inlet: bang: wrong message %s", name_of(x->i_type));
    return nullptr;
}

// An inlet of type float also takes an int: its stored method expects a double, so the number is
// converted before the call.
void *inlet_int(t_inlet *x, t_atom_long n) {
    void *r = x->i_receiver;
    if (!r) return nullptr;
    if (!x->i_type) as<intfn>(getfn(obj(r), S().int_))(r, n);
    else if (x->i_type == S().int_) as<intfn>(x->i_fn)(r, n);
    else if (x->i_type == S().float_) as<floatfn>(x->i_fn)(r, static_cast<double>(n));
    else object_error(x->i_owner, "inlet: int: wrong message or type %s", name_of(x->i_type));
    return nullptr;
}

// An inlet of type int takes a float after truncation toward zero, so 2.7 arrives as 2 and -2.7 as
// -2. Types other than int and float are reported as errors.
void *inlet_float(t_inlet *x, double f) {
    void *r = x->i_receiver;
    if (!r) return nullptr;
    if (!x->i_type) as<floatfn>(getfn(obj(r), S().float_))(r, f);
    else if (x->i_type == S().float_) as<floatfn>(x->i_fn)(r, f);
    else if (x->i_type == S().int_) as<intfn>(x->i_fn)(r, trunc_long(f));
    else object_error(x->i_owner, "inlet: float: wrong message or type %s", name_of(x->i_type));
    return nullptr;
}

void *inlet_fixfix(t_inlet *x, t_atom_long a, t_atom_long b) {
    void *r = x->i_receiver;
    if (!r) return nullptr;
    if (!x->i_type) as<fixfixfn>(getfn(obj(r), S().fixfix))(r, a, b);
    else if (x->i_type == S().fixfix) as<fixfixfn>(x->i_fn)(r, a, b);
    else object_error(x->i_owner, "inlet: fixfix: wrong message or type %s", name_of(x->i_type));
    return nullptr;
}

void *inlet_list(t_inlet *x, t_symbol *s, long argc, t_atom *argv) {
    void *r = x->i_receiver;
    if (!r) return nullptr;
    // The receiver gets the selector "list" whatever symbol came in. A typed inlet bypasses the
    // lookup and passes the arguments straight to its stored method.
    if (!x->i_type) typedmess(obj(r), S().list, static_cast<short>(argc), argv);
    else if (x->i_type == S().list) as<gimmefn>(x->i_fn)(r, S().list, argc, argv);
    else object_error(x->i_owner, "inlet: list: wrong message or type");
    return nullptr;
}

void *inlet_anything(t_inlet *x, t_symbol *s, long argc, t_atom *argv) {
    void *r = x->i_receiver;
    if (!r) return nullptr;
    // Untyped, the message goes on under its own selector. Typed, the selector must be the very
    // symbol of the type, and the stored method receives it as its first argument.
    if (!x->i_type) typedmess(obj(r), s, static_cast<short>(argc), argv);
    else if (x->i_type == s) as<gimmefn>(x->i_fn)(r, s, argc, argv);
    else object_error(x->i_owner, "inlet: wrong message or type");
    return nullptr;
}

t_atom_long inlet_checkin(t_inlet *x, t_symbol *type) {
    const IoSyms &y = S();
    t_symbol *mine = x->i_type;
    // Zero accepts and one refuses. An untyped inlet accepts everything, int and float accept each
    // other, and a list outlet may feed an int or float inlet; a bang outlet to an int inlet gives
    // 1.
    if (!mine || mine == type) return 0;
    if (type == y.int_ && mine == y.float_) return 0;
    if (type == y.float_ && mine == y.int_) return 0;
    if (type == y.list && (mine == y.int_ || mine == y.float_)) return 0;
    return 1;
}

// Links a feeder node (target = the outlet's connection node, method = the
// outlet) in front of the inlet's feeders.
void inlet_addfeeder(t_inlet *in, t_dll *node, t_outlet *from) {
    if (!zam_io::is_outlet(from)) {
        object_error(in->i_owner, "inlet: can only be connected to outlets");
        return;
    }
    // The outlet's address is kept in the method field of a feeder node, hence the casts. A second
    // node for the same outlet is reported and then still linked.
    for (t_dll *f = in->i_feeders; f; f = f->d_next)
        if (f->d_method == reinterpret_cast<method>(from)) {
            bug("inlet_notify: already in table");
            break;
        }
    // dll_new links the new node in front of the list but cannot move the caller's head, so
    // i_feeders is set once the node is filled in.
    t_dll *f = dll_new(in->i_feeders);
    if (!f) return;
    f->d_target = node;
    f->d_method = reinterpret_cast<method>(from);
    in->i_feeders = f;
}

// Unlinks and frees a node of a list whose head is *head.
void list_remove(t_dll **head, t_dll *n) {
    // The head moves on first, because the node's own links are gone after dll_free.
    if (*head == n) *head = n->d_next;
    dll_free(n);
}

void *inlet_free_fn(t_inlet *x) {
    // Connections into this inlet go first, so that no outlet keeps a node
    // that names a freed record.
    while (t_dll *f = x->i_feeders) {
        auto *from = reinterpret_cast<t_outlet *>(f->d_method);
        if (zam_io::is_outlet(from)) outlet_rm(from, x);
        // outlet_rm normally takes this feeder away as part of removing the connection. If it did
        // not, the feeder is dropped by hand, since otherwise the loop would meet the same head
        // for ever.
        if (x->i_feeders == f) list_remove(&x->i_feeders, f);
    }
    if (t_hashtab *r = x->i_obex) {
        x->i_obex = nullptr;
        obex_record_free(r);
    }
    // A record without an owner is on no list. make_inlet relies on this when it clears the owner
    // of a placeholder it has already unlinked.
    if (t_object *owner = x->i_owner) {
        auto **link = reinterpret_cast<t_inlet **>(&owner->o_inlet);
        while (*link && *link != x) link = &(*link)->i_next;
        if (*link) *link = x->i_next;
        else bug("inlet: %s: didn't find it", classname(owner));
    }
    return nullptr;
}

// Makes an inlet record; the obex record stays with the owner's first
// inlet record and a placeholder holding it gives way.
t_inlet *make_inlet(void *ownerp, void *receiver, t_symbol *type, t_symbol *name, bool append) {
    t_object *owner = obj(ownerp);
    // A null owner is accepted and gives a free-standing record; a corrupt or tiny owner is
    // refused before its inlet list is read.
    if (owner && (!valid(owner) || !full_header(owner))) {
        error("inlet_new: %s: object has no inlets", classname(owner));
        return nullptr;
    }
    t_class *c = inlet_class();
    auto *x = c ? static_cast<t_inlet *>(c_newobject(s_inlet_ml)) : nullptr;
    if (!x) {
        error("inlet_new: out of memory");
        return nullptr;
    }
    x->i_receiver = receiver;
    x->i_owner = owner;
    x->i_type = type;
    // The method is looked up once, on the receiver given here. A later inlet_to changes the
    // receiver but leaves this stored method as it is.
    x->i_fn = name ? getfn(obj(receiver), name) : nullfn;
    x->i_next = nullptr;
    x->i_feeders = nullptr;
    x->i_flags = 0;
    x->i_xpos = 0;
    x->i_obex = nullptr;
    if (!owner) return x;

    auto *head = reinterpret_cast<t_inlet *>(owner->o_inlet);
    if (head && is_placeholder(head)) {
        if (head->i_next) error("%s: inlet obex_container should be only inlet, but is not", classname(owner));
        // The obex record is moved out and the placeholder's owner and link are cleared before it
        // is freed. Its free function would otherwise free the obex record along with it and
        // search the owner's list for it.
        x->i_obex = head->i_obex;
        head->i_obex = nullptr;
        owner->o_inlet = reinterpret_cast<struct inlet *>(head->i_next);
        head->i_owner = nullptr;
        head->i_next = nullptr;
        freeobject(obj(head));
        head = reinterpret_cast<t_inlet *>(owner->o_inlet);
    }
    if (append && head) {
        t_inlet *last = head;
        while (last->i_next) last = last->i_next;
        last->i_next = x;
    } else {
        // The new record becomes the first one, so it takes over the obex record that the owner
        // keeps on its first inlet. Appending leaves the first inlet in place and needs no move.
        if (head && head->i_obex) {
            x->i_obex = head->i_obex;
            head->i_obex = nullptr;
        }
        // Each record goes in front of the earlier ones, so inlets created from right to left end
        // up listed from left to right.
        x->i_next = head;
        owner->o_inlet = reinterpret_cast<struct inlet *>(x);
    }
    return x;
}

// The first inlet record of x (the placeholder is none).
t_inlet *first_inlet(void *x) {
    // Skips the placeholder, so that callers can walk and count real inlets; answers null for
    // objects whose header has no inlet list.
    if (!valid(x) || !full_header(x)) return nullptr;
    auto *in = reinterpret_cast<t_inlet *>(obj(x)->o_inlet);
    if (in && is_placeholder(in)) in = in->i_next;
    return in;
}

// ---- Outlets. ----

t_outlet *make_outlet(void *ownerp, t_symbol *type, bool append) {
    t_object *owner = obj(ownerp);
    if (owner && (!valid(owner) || !full_header(owner))) {
        error("outlet_new: %s: object has no outlets", classname(owner));
        return nullptr;
    }
    t_class *c = outlet_class();
    auto *x = c ? static_cast<t_outlet *>(c_newobject(s_outlet_ml)) : nullptr;
    if (!x) {
        error("outlet_new: out of memory");
        return nullptr;
    }
    x->o_connections = nullptr;
    x->o_single = nullptr;
    x->o_single_target = nullptr;
    x->o_single_method = nullptr;
    x->o_owner = owner;
    x->o_type = type;
    x->o_chain = nullptr;
    x->o_next = nullptr;
    x->o_flags = 0;
    x->o_xpos = 0;
    x->o_word1 = 0;
    x->o_word2 = 0;
    if (!owner) return x;
    // Without append the link still points at the head and the outlet goes in front; with append
    // it is walked to the null link at the end. The insertion itself is then the same.
    auto **link = reinterpret_cast<t_outlet **>(&owner->o_outlet);
    if (append)
        while (*link) link = &(*link)->o_next;
    x->o_next = *link;
    *link = x;
    return x;
}

void *outlet_free_fn(t_outlet *x) {
    while (t_dll *n = x->o_connections) {
        outlet_rm(x, n->d_target);
        // A removal that followed pass-through records may have left this node in place. Dropping
        // it here makes the loop advance and releases the outlet's remaining nodes.
        if (x->o_connections == n) list_remove(&x->o_connections, n);
    }
    zam_io::outlet_relinked(x);
    if (t_object *owner = x->o_owner) {
        auto **link = reinterpret_cast<t_outlet **>(&owner->o_outlet);
        while (*link && *link != x) link = &(*link)->o_next;
        if (*link) *link = x->o_next;
        else bug("outlet: %s: didn't find it", classname(owner));
    }
    return nullptr;
}

// ---- Connecting. ----

enum class Step { Check, Add, Remove };

// Answers 0 when the connection may be made and 1 when it is refused; it changes nothing. With
// report false it says nothing either, which outlet_canadd depends on.
int check_step(t_outlet *o, void *t, bool report) {
    const IoSyms &y = S();
    if (!t) return 1;
    if (!valid(t)) {
        if (report) error("outlet_add: bad receiver");
        return 1;
    }
    for (t_dll *n = o->o_connections; n; n = n->d_next) {
        if (n->d_target != t) continue;
        // A second connection to the same target would deliver every
        // message twice: it is refused.
        if (report) object_warn(obj(t), "outlet_add: already in table");
        return 1;
    }
    t_symbol *type = o->o_type;
    // An untyped outlet may connect to any valid target, since it looks the method up anew for
    // each message.
    if (!type) return 0;
    bool refused;
    // A target with a checkin method, such as an inlet record, decides for itself. Otherwise it
    // must answer the outlet's type or "anything".
    if (method ck = zgetfn(obj(t), y.checkin)) {
        refused = as<checkinfn>(ck)(t, type) != 0;
    } else {
        refused = !zgetfn(obj(t), type) && !zgetfn(obj(t), y.anything);
        // Number and list outlets get one more chance: a float outlet may connect to an object
        // that has just an int method, and the other way round.
        if (refused && (type == y.list || type == y.float_ || type == y.int_) &&
            (zgetfn(obj(t), y.int_) || zgetfn(obj(t), y.float_)))
            refused = false;
    }
    if (refused && report) {
        object_error(o->o_owner, "can't connect (%s) to (%s)", classname(o->o_owner), target_classname(t));
        post("(doesn't match \"%s\")", name_of(type));
    }
    return refused ? 1 : 0;
}

int add_step(t_outlet *o, void *t) {
    t_dll *n = dll_new(o->o_connections);
    if (!n) {
        error("outlet_add: out of memory");
        return 1;
    }
    n->d_target = t;
    // A typed outlet stores the receiver's method in the node, so that sending needs no lookup.
    // For an untyped outlet it stays null and must not be called.
    n->d_method = o->o_type ? egetfn(obj(t), o->o_type) : nullptr;
    o->o_connections = n;
    o->o_word1 = 0;
    o->o_word2 = 0;
    zam_io::outlet_relinked(o);
    // The feeder keeps the address of the connection node, which is how remove_step later finds
    // the right feeder.
    if (zam_io::is_inlet(t)) inlet_addfeeder(static_cast<t_inlet *>(t), n, o);
    return 0;
}

int remove_step(t_outlet *o, void *t) {
    for (t_dll *n = o->o_connections; n; n = n->d_next) {
        if (n->d_target != t) continue;
        // The copy goes before the node does.
        __atomic_store_n(&o->o_single, nullptr, __ATOMIC_RELEASE);
        // The node comes out in a fixed order: the head moves past it, the inlet's feeder that
        // names it goes, and the node is freed last. A feeder left behind would point at freed
        // memory.
        if (n == o->o_connections) o->o_connections = n->d_next;
        if (zam_io::is_inlet(t)) {
            auto *in = static_cast<t_inlet *>(t);
            t_dll *f = in->i_feeders;
            while (f && f->d_target != n) f = f->d_next;
            if (f) {
                list_remove(&in->i_feeders, f);
            } else {
                bug("disconnect: not in inlet");
                post("inlet:");
                for (t_dll *g = in->i_feeders; g; g = g->d_next)
                    post("  outlet of %s", classname(reinterpret_cast<t_outlet *>(g->d_method)->o_owner));
            }
        }
        dll_free(n);
        o->o_word1 = 0;
        o->o_word2 = 0;
        zam_io::outlet_relinked(o);
        return 0;
    }
    // Reached when no node names the target. The result 1 marks the failure, and the lists are
    // unchanged.
    bug("outlet_rm: wasn't in table");
    return 1;
}

int apply_step(Step step, t_outlet *o, void *t, bool report) {
    switch (step) {
    case Step::Check: return check_step(o, t, report);
    case Step::Add: return add_step(o, t);
    case Step::Remove: return remove_step(o, t);
    }
    return 1;
}

// Applies a step to (outlet, target), following pass-through records.
int chain_apply(Step step, void *outlet, void *t, bool report, int depth = 0) {
    if (!zam_io::is_outlet(outlet)) {
        bug("chainapply");
        return 1;
    }
    auto *o = static_cast<t_outlet *>(outlet);
    // Chains of pass-through records may form a circle, and the depth limit ends the recursion
    // there.
    if (depth > 64) {
        post("outlet loop");
        return 1;
    }
    // A pass-through outlet holds no connections of its own here: the step goes to each outlet
    // feeding its chain inlet. With two feeders, one added target makes two connections.
    if (o->o_flags & OUTLET_PASSTHROUGH) {
        if (t == o->o_chain) {
            post("outlet loop");
            return 1;
        }
        // Results are joined with or, so one refusal makes the whole step fail. The other branches
        // are still visited.
        int r = 0;
        if (t_inlet *chain = o->o_chain)
            for (t_dll *f = chain->i_feeders; f; f = f->d_next)
                r |= chain_apply(step, reinterpret_cast<void *>(f->d_method), t, report, depth + 1);
        return r;
    }
    if (zam_io::is_inlet(t) && (static_cast<t_inlet *>(t)->i_flags & INLET_PASSTHROUGH)) {
        auto *in = static_cast<t_inlet *>(t);
        int r = 0;
        // A pass-through inlet stands for what lies behind it: the step is applied to each target
        // of the outlet that is its receiver, while the sending outlet stays the same.
        if (zam_io::is_outlet(in->i_receiver)) {
            t_dll *n = static_cast<t_outlet *>(in->i_receiver)->o_connections;
            while (n) {
                t_dll *next = n->d_next;
                r |= chain_apply(step, o, n->d_target, report, depth + 1);
                n = next;
            }
        }
        return r;
    }
    return apply_step(step, o, t, report);
}

// Looks at direct connections alone and does not follow pass-through records. The caller holds the
// critical region, so the node stays valid.
t_dll *node_for(t_outlet *o, void *t) {
    for (t_dll *n = o->o_connections; n; n = n->d_next)
        if (n->d_target == t) return n;
    return nullptr;
}

// ---- Sending. ----

// Initial-exec: the kernel is loaded with the program, and each outlet call
// reads this record directly.  The limit starts at the highest address, so
// that a thread's first outlet call takes the full path, which measures it.
constexpr uintptr_t kLimitUnmeasured = UINTPTR_MAX;
__attribute__((tls_model("initial-exec"))) thread_local zam_sendrecord t_record = {0, kLimitUnmeasured, nullptr,
                                                                                    0};

inline bool stop_after(t_outlet *x, zam_sendrecord *r) {
    // The shared counter is read first, so that a sender pays one relaxed read while no overflow
    // exists. Only then do the thread's own flag and the outlet's state matter.
    return zam_io::g_switches.overflow_count.load(std::memory_order_relaxed) &&
           (r->flag || zam_io::sender_disabled(x));
}

// Whether an outlet call may take the short path: no overflow pending, no
// tracing, and the stack well above the thread's limit (an unmeasured limit
// fails this test).  Everything else goes through run_outlet.
__attribute__((always_inline)) inline bool quiet(uintptr_t sp) {
    // The two switches are joined with a bitwise or and tested together. The stack grows downward,
    // so a pointer above the limit means there is room left.
    return !(zam_io::g_switches.overflow_count.load(std::memory_order_relaxed) |
             zam_io::g_switches.trace.load(std::memory_order_relaxed)) &&
           sp > t_record.limit;
}

// The outermost outlet call running on the thread is known by its stack
// pointer, kept in the record: a call finds the mark below its own stack
// pointer (or none, 0) only when no outlet call encloses it, since an
// enclosed call always runs deeper in the stack.  Only the outermost call
// writes the mark, and only it has anything to do on its way out (ending an
// overflow that unwound the thread), so that an enclosed call, each hop of a
// chain, neither waits on another's store nor keeps anything across its
// receiver's call.  The outermost call clears the mark when it ends, by
// returning or by an exception passing through it; a mark left by a call
// that a long jump took out of lies below a later outermost call made from
// the same or a shallower frame, which takes the mark over.
__attribute__((always_inline)) inline bool outermost_call(uintptr_t sp) { return sp >= t_record.outer; }

// Marks the call whose stack pointer is sp when it is the outermost one, and
// clears the mark as that call ends, ending an overflow that unwound the
// thread.
struct OutermostMark {
    zam_sendrecord *r;
    uintptr_t sp;
    OutermostMark(zam_sendrecord *rec, uintptr_t p) : r(rec), sp(p) {
        // With an outer call marked at 9000, an enclosed call at 8000 fails this test and leaves
        // the mark alone. Its destructor then finds 9000 instead of 8000 and does nothing.
        if (sp >= r->outer) r->outer = sp;
    }
    ~OutermostMark() {
        if (r->outer == sp) {
            // Cleared before the overflow is finished, so that outlet calls made from there count
            // as outermost themselves.
            r->outer = 0;
            if (r->flag != 0) zam_io::overflow_finish(r);
        }
    }
    // A copy would clear the mark a second time, so copying is ruled out.
    OutermostMark(const OutermostMark &) = delete;
    OutermostMark &operator=(const OutermostMark &) = delete;
};

// The short path of the outermost call: send() inside its mark.
template <typename Send>
__attribute__((noinline)) void *run_outermost(uintptr_t sp, Send send) {
    OutermostMark mark(&t_record, sp);
    return send();
}

// The short path of an outlet call, inlined into each one: the same
// sending as run_outlet without the debugger's hooks, whose conditions
// quiet() has ruled out.  monitor(n) tells an attached monitor.
//
// An outlet with one connection and no monitor, the usual hop of a chain,
// is served inline with nothing kept across the receiver's call, so that
// the hop's frame saves no registers; more connections, or a monitor, go
// through the loop of run_quiet_each.
template <typename Monitor, typename PerNode>
__attribute__((noinline)) void run_quiet_each(t_outlet *x, t_dll *n, Monitor monitor, PerNode per_node) {
    zam_sendrecord *r = &t_record;
    for (;;) {
        // Read first: a receiver may take its own connection away.
        t_dll *next = n->d_next;
        if (__builtin_expect(n->d_flags & DLL_MONITOR, 0)) monitor(n);
        per_node(n);
        // The node is not read again after its delivery, because the receiver may have removed it;
        // only next, saved beforehand, is used.
        if (!next || __builtin_expect(stop_after(x, r), 0)) break;
        n = next;
    }
}
template <typename Monitor, typename PerNode>
__attribute__((always_inline)) inline void *run_quiet(t_outlet *x, Monitor monitor, PerNode per_node) {
    // The non-null result means that the outlet accepted the message, and it is the same with no
    // connections at all. run_outlet answers null when it did not send.
    if (t_dll *n = x->o_connections) {
        if (__builtin_expect(!n->d_next && !(n->d_flags & DLL_MONITOR), 1)) per_node(n);
        else run_quiet_each(x, n, monitor, per_node);
    }
    return reinterpret_cast<void *>(1);
}

// The short path of a typed outlet, whose nodes hold the receiver's method
// for the outlet's type: call(target, method).  An outlet with its
// single-connection copy set, still at the head of its list, calls the
// receiver from that copy without reading the node.
template <typename Monitor, typename Call>
__attribute__((always_inline)) inline void *run_quiet_typed(t_outlet *x, Monitor monitor, Call call) {
    t_dll *n = x->o_connections;
    // The acquire pairs with the release in outlet_relinked, so a match guarantees that the target
    // and method belong to this node. While substmess has swapped the connections the head differs
    // from o_single, and the node itself is used.
    if (__builtin_expect(n && __atomic_load_n(&x->o_single, __ATOMIC_ACQUIRE) == n, 1)) {
        call(x->o_single_target, x->o_single_method);
    } else if (n) {
        if (!n->d_next && !(n->d_flags & DLL_MONITOR)) call(n->d_target, n->d_method);
        else run_quiet_each(x, n, monitor, [call](t_dll *m) { call(m->d_target, m->d_method); });
    }
    return reinterpret_cast<void *>(1);
}

// Runs the outlet's connections through per_node under the stack guard and
// the debugger's hooks.  The monitor hears (msel, margc, margv).
template <typename PerNode>
__attribute__((noinline)) void *run_outlet(t_outlet *x, t_symbol *sel, short argc, const t_atom *argv,
                                           t_symbol *msel, short margc, t_atom *margv, PerNode per_node) {
    if (!valid(x)) return nullptr;
    // Going through sendrecord measures the thread's stack limit on first use, after which quiet()
    // can succeed on this thread.
    zam_sendrecord *r = zam_io::sendrecord();
    if (zam_io::g_overflow_count.load(std::memory_order_relaxed) && (r->flag || zam_io::sender_disabled(x)))
        return nullptr;
    const auto sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Set before the stack test, so that each way out, the overflow included, runs the destructor.
    // That is where the outermost call ends an overflow.
    OutermostMark mark(r, sp);
    const bool traced = zam_io::g_trace.load(std::memory_order_relaxed) && zam_io::debug_here();
    if (traced && !zam_io::debug_enter(x, sel, argc, argv, r, sp)) return nullptr;
    // At or below the limit the message is dropped and handed to the overflow code without calling
    // a receiver, which breaks an endless patch loop before the stack runs out.
    if (sp <= r->limit) {
        zam_io::overflow(x, r, sp);
        return nullptr;
    }
    for (t_dll *n = x->o_connections; n;) {
        // Read first: a receiver may take its own connection away.
        t_dll *next = n->d_next;
        if (n->d_flags & DLL_MONITOR) dll_notify(n, S().monitor, msel, margc, margv);
        if (traced && zam_io::debug_target(x, n)) break;
        per_node(n);
        if (stop_after(x, r)) break;
        n = next;
    }
    // Balances debug_enter, also when the loop was left early by the debugger or by an overflow.
    if (traced) zam_io::debug_pop(x);
    return reinterpret_cast<void *>(1);
}

// What a monitor hears for a one-atom message (kept out of the short path).
__attribute__((noinline, cold)) void monitor_atom(t_dll *n, t_symbol *sel, t_atom a) {
    dll_notify(n, S().monitor, sel, 1, &a);
}
__attribute__((noinline, cold)) void monitor_atoms(t_dll *n, t_symbol *sel, short argc, t_atom *argv) {
    dll_notify(n, S().monitor, sel, argc, argv);
}

// Inlined into the sending loops: the receiver's method is called from the
// outlet call itself, one frame per hop.
__attribute__((always_inline)) inline void call_int(void *t, t_symbol *sel, t_atom_long n) {
    // Used for outlets of another type or none, whose nodes hold no int method. A target lacking
    // the method reports the message as not understood.
    if (method m = scan(t, sel)) as<intfn>(m)(t, n);
    else nomess(t, sel);
}

__attribute__((always_inline)) inline void call_float(void *t, t_symbol *sel, double f) {
    if (method m = scan(t, sel)) as<floatfn>(m)(t, f);
    else nomess(t, sel);
}

// Delivery to one connection of a bang and of any message.
inline void deliver_bang(t_outlet *x, t_dll *n) {
    // An outlet of type bang calls the method stored in the node. Others search the target's list,
    // since their stored method belongs to another message or is null.
    if (x->o_type == s_io.bang) {
        as<bangfn>(n->d_method)(n->d_target);
    } else if (method m = scan(n->d_target, s_io.bang)) {
        as<bangfn>(m)(n->d_target);
    } else {
        nomess(n->d_target, s_io.bang);
    }
}

inline void deliver_anything(t_dll *n, t_symbol *s, short argc, t_atom *argv, long exact) {
    t_object *t = obj(n->d_target);
    // Lookup and call are separate steps, and a null lookup means that nothing is called here. The
    // exact flag is handed to the lookup.
    if (t_messlist *m = typedmess_lookup(t, s, exact)) typedmess_fun(t, m, s, argc, argv);
}

// Each sending call: the short path inlined, the full path in a function of
// its own, so that the short path's frame stays small (it is paid once per
// hop of a chain).

__attribute__((noinline)) void *bang_full(t_outlet *x) {
    const IoSyms &y = S();
    // The debugger is told of a bang without arguments, while a monitor hears one symbol atom
    // holding "bang". That is why the two argument lists differ.
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = y.bang;
    return run_outlet(x, y.bang, 0, nullptr, y.bang, 1, &a, [x](t_dll *n) { deliver_bang(x, n); });
}

__attribute__((noinline)) void *int_full(t_outlet *x, t_atom_long v) {
    const IoSyms &y = S();
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = v;
    return run_outlet(x, y.int_, 1, &a, y.int_, 1, &a, [x, v](t_dll *n) {
        if (x->o_type == s_io.int_) as<intfn>(n->d_method)(n->d_target, v);
        else call_int(n->d_target, s_io.int_, v);
    });
}

__attribute__((noinline)) void *float_full(t_outlet *x, double f) {
    const IoSyms &y = S();
    t_atom a;
    a.a_type = A_FLOAT;
    // The atom is for the debugger and the monitor. Receivers get f itself as a double, whatever
    // width the atom's float field has.
    a.a_w.w_float = static_cast<t_atom_float>(f);
    return run_outlet(x, y.float_, 1, &a, y.float_, 1, &a, [x, f](t_dll *n) {
        if (x->o_type == s_io.float_) as<floatfn>(n->d_method)(n->d_target, f);
        else call_float(n->d_target, s_io.float_, f);
    });
}

__attribute__((noinline)) void *list_full(t_outlet *x, short argc, t_atom *argv) {
    const IoSyms &y = S();
    return run_outlet(x, y.list, argc, argv, y.list, argc, argv,
                      [argc, argv](t_dll *n) { stdlist(n->d_target, s_io.list, argc, argv); });
}

__attribute__((noinline)) void *anything_full(t_outlet *x, t_symbol *s, short argc, t_atom *argv, long exact) {
    return run_outlet(x, s, argc, argv, s, argc, argv,
                      [s, argc, argv, exact](t_dll *n) { deliver_anything(n, s, argc, argv, exact); });
}

// The calling function's stack pointer, read without making it keep a frame
// pointer.
#define ZAM_STACK_POINTER()                                                                                  \
    ({                                                                                                         \
        uintptr_t sp_;                                                                                         \
        __asm__("mov %%rsp, %0" : "=r"(sp_));                                                                  \
        sp_;                                                                                                   \
    })

// Whether the call in this function, whose stack pointer is sp, takes the
// short path.
#define ZAM_QUIET(x, sp) __builtin_expect(valid(x) && quiet(sp), 1)

// The short path's sending, a lambda inlined where an enclosed call sends
// and copied into run_outermost for the outermost one.
#define ZAM_INLINE_SEND __attribute__((always_inline))

void *send_anything(void *outlet, t_symbol *s, short argc, t_atom *argv, long exact) {
    auto *x = static_cast<t_outlet *>(outlet);
    // A negative count or a null array becomes an empty message, so the code below may trust the
    // count.
    if (argc < 0 || !argv) argc = 0;
    const uintptr_t sp = ZAM_STACK_POINTER();
    if (!ZAM_QUIET(x, sp)) return anything_full(x, s, argc, argv, exact);
    auto send = [x, s, argc, argv, exact]() ZAM_INLINE_SEND {
        return run_quiet(x, [s, argc, argv](t_dll *n) { monitor_atoms(n, s, argc, argv); },
                         [s, argc, argv, exact](t_dll *n) { deliver_anything(n, s, argc, argv, exact); });
    };
    // Marked unlikely, since in a long chain one call is outermost and the rest are enclosed ones
    // that need no mark.
    if (__builtin_expect(outermost_call(sp), 0)) return run_outermost(sp, send);
    return send();
}

// The state of an outlet swapped for grab sending.
constexpr int kGrabMax = 60;
// Holds what substmess overwrites in one outlet, so that it can be put back after the message.
struct Swapped {
    t_outlet *outlet;
    t_dll *connections;
    t_symbol *type;
    t_ptr_int word1, word2;
};

} // namespace

void zam_io::outlet_relinked(t_outlet *o) {
    // A sender on another thread may read the copy meanwhile: the node is
    // published last, after the receiver and method it stands for.
    __atomic_store_n(&o->o_single, nullptr, __ATOMIC_RELEASE);
    // Call this after each change to the connections or to a monitor flag. The copy is set for
    // exactly one unmonitored connection; otherwise it stays null and senders read the nodes.
    t_dll *n = o->o_connections;
    if (!n || n->d_next || (n->d_flags & DLL_MONITOR)) return;
    o->o_single_target = n->d_target;
    o->o_single_method = n->d_method;
    __atomic_store_n(&o->o_single, n, __ATOMIC_RELEASE);
}

// ---- Kernel-private. ----

zam_io::SendSwitches zam_io::g_switches;
// These references name the same two atomics as the fields of g_switches, so both spellings see
// one value.
std::atomic<t_atom_long> &zam_io::g_overflow_count = zam_io::g_switches.overflow_count;
std::atomic<t_atom_long> &zam_io::g_trace = zam_io::g_switches.trace;

zam_sendrecord *zam_io::sendrecord() {
    zam_sendrecord *r = &t_record;
    // The starting value is the highest address, which makes quiet() fail until a first full call
    // has replaced it here.
    if (r->limit == kLimitUnmeasured) r->limit = reinterpret_cast<uintptr_t>(systhread_getstackbase());
    return r;
}

// Compares the class itself, not its name, and builds the outlet class when it does not exist yet.
// Null and corrupt pointers give false.
bool zam_io::is_outlet(const void *x) { return valid(x) && class_of(x) && class_of(x) == outlet_class(); }

bool zam_io::is_inlet(const void *x) { return valid(x) && class_of(x) && class_of(x) == inlet_class(); }

extern "C" {

// ---- Creation. ----

void *c_outlet_new(void *owner, t_symbol *type) { return make_outlet(owner, type, false); }

// The unnamed second argument is ignored. The outlet is placed after the existing ones, where
// c_outlet_new places it in front.
void *outlet_append(void *owner, void *, t_symbol *type) { return make_outlet(owner, type, true); }

void *outlet_new(void *owner, const char *type) { return c_outlet_new(owner, type ? gensym(type) : nullptr); }

void *bangout(void *owner) { return c_outlet_new(owner, S().bang); }
void *intout(void *owner) { return c_outlet_new(owner, S().int_); }
void *floatout(void *owner) { return c_outlet_new(owner, S().float_); }
void *listout(void *owner) { return c_outlet_new(owner, S().list); }

void *c_inlet_new(void *owner, void *receiver, t_symbol *type, t_symbol *name) {
    return make_inlet(owner, receiver, type, name, false);
}

void *inlet_append(void *owner, void *receiver, t_symbol *type, t_symbol *name) {
    return make_inlet(owner, receiver, type, name, true);
}

void *inlet_new(void *owner, const char *type) {
    // Without a type the inlet forwards each message to its owner by selector. With one, the type
    // also names the owner's method, so "int" calls the owner's int method.
    if (!type) return c_inlet_new(owner, owner, nullptr, nullptr);
    t_symbol *s = gensym(type);
    return c_inlet_new(owner, owner, s, s);
}

void *inlet4(void *owner, void *receiver, const char *type, const char *name) {
    return c_inlet_new(owner, receiver, type ? gensym(type) : nullptr, name ? gensym(name) : nullptr);
}

static void *numbered_inlet(void *owner, short n, t_symbol *type, char letter1, char letter2) {
    // One digit is all the name has room for, hence the range 1 to 9. Number 3 with the letters i
    // and n gives "in3", the owner's method that the inlet then calls.
    if (n < 1 || n > 9) {
        post("%c external object error:", static_cast<char>(0xA5));
        post("inlet %ld out of range", static_cast<long>(n));
        return nullptr;
    }
    const char name[4] = {letter1, letter2, static_cast<char>('0' + n), 0};
    return c_inlet_new(owner, owner, type, gensym(name));
}

void *intin(void *owner, short n) { return numbered_inlet(owner, n, S().int_, 'i', 'n'); }

void *floatin(void *owner, short n) { return numbered_inlet(owner, n, S().float_, 'f', 't'); }

void inlet_to(void *inlet, void *receiver) {
    // Setting a null receiver silences the inlet, since its message methods return at once without
    // one.
    if (zam_io::is_inlet(inlet)) static_cast<t_inlet *>(inlet)->i_receiver = receiver;
}

void inlet_chain(void *inlet) {
    if (!zam_io::is_inlet(inlet)) return;
    auto *in = static_cast<t_inlet *>(inlet);
    // Gives the outlet a way back to the inlet that feeds it. chain_apply, outlet_s2 and
    // outlet_notify follow this link to the outlets further up.
    if (zam_io::is_outlet(in->i_receiver)) static_cast<t_outlet *>(in->i_receiver)->o_chain = in;
}

void inlet_exclusive(void *inlet) {
    if (zam_io::is_inlet(inlet)) static_cast<t_inlet *>(inlet)->i_flags |= INLET_EXCLUSIVE;
}

// ---- Structure. ----

t_atom_long inlet_count(void *x) {
    if (!valid(x)) return 0;
    const t_class *c = class_of(x);
    // The automatic leftmost inlet has no record and is counted by hand: two records give 3, or 2
    // for a class that has no automatic inlet.
    const t_atom_long self = c && c->c_noinlet ? 0 : 1;
    if (!full_header(x)) return self;
    auto *head = reinterpret_cast<t_inlet *>(obj(x)->o_inlet);
    if (head && is_placeholder(head) && !head->i_next) return 0;
    t_atom_long n = 0;
    for (t_inlet *in = first_inlet(x); in; in = in->i_next) n++;
    return n + self;
}

void *inlet_nth(void *x, t_atom_long n) {
    if (!valid(x) || n < 0) return nullptr;
    // A class without the automatic leftmost inlet counts its first inlet
    // record as inlet 0, as inlet_count does.
    const t_class *c = class_of(x);
    // After this step n counts records from 1 in both cases. With the automatic inlet, 0 is the
    // object itself and 1 its first record; without it, 0 is raised to 1 and finds that first
    // record.
    if (c && c->c_noinlet) n++;
    else if (n == 0) return x;
    t_inlet *in = first_inlet(x);
    while (in && --n > 0) in = in->i_next;
    return in;
}

t_atom_long inlet_ordinal(void *inlet) {
    if (!zam_io::is_inlet(inlet)) return -1;
    // Counts records from 1, leaving 0 for the automatic leftmost inlet. A free-standing record
    // has no list to be found in and gives -1.
    t_atom_long i = 1;
    for (t_inlet *in = first_inlet(static_cast<t_inlet *>(inlet)->i_owner); in; in = in->i_next, i++)
        if (in == inlet) return i;
    return -1;
}

t_class *inlet_getclass(void) { return inlet_class(); }

t_class *outlet_getclass(void) { return outlet_class(); }

t_atom_long outlet_count(void *x) {
    if (!valid(x) || !full_header(x)) return 0;
    t_atom_long n = 0;
    for (auto *o = reinterpret_cast<t_outlet *>(obj(x)->o_outlet); o; o = o->o_next) n++;
    return n;
}

void *outlet_nth(void *x, t_atom_long n) {
    if (!valid(x) || !full_header(x) || n < 0) return nullptr;
    auto *o = reinterpret_cast<t_outlet *>(obj(x)->o_outlet);
    while (o && n-- > 0) o = o->o_next;
    return o;
}

short outlet_ordinal(void *outlet) {
    if (!zam_io::is_outlet(outlet)) return -1;
    t_object *owner = static_cast<t_outlet *>(outlet)->o_owner;
    if (!valid(owner) || !full_header(owner)) return -1;
    short i = 0;
    for (auto *o = reinterpret_cast<t_outlet *>(owner->o_outlet); o; o = o->o_next, i++)
        if (o == outlet) return i;
    return -1;
}

void *outlet_get(void *outlet) {
    if (!zam_io::is_outlet(outlet)) return nullptr;
    t_dll *n = static_cast<t_outlet *>(outlet)->o_connections;
    // New connections go in front, so this is the target connected last.
    return n ? n->d_target : nullptr;
}

t_atom_long outlet_connected(void *outlet, void *x) {
    if (!zam_io::is_outlet(outlet) || !x) return 0;
    for (t_dll *n = static_cast<t_outlet *>(outlet)->o_connections; n; n = n->d_next) {
        if (n->d_target == x) return 1;
        // A connection to a right inlet names the inlet record, not the object, so its owner is
        // compared too.
        if (zam_io::is_inlet(n->d_target) && static_cast<t_inlet *>(n->d_target)->i_owner == x) return 1;
    }
    return 0;
}

static t_atom_long outlet_s2_depth(void *outlet, t_symbol *type, int depth) {
    if (!zam_io::is_outlet(outlet) || depth > 64) return 0;
    auto *o = static_cast<t_outlet *>(outlet);
    // True when the outlet, or one that reaches it through chained inlets, has this type. The
    // depth limit ends the search in a circular chain.
    if (o->o_type == type) return 1;
    if (t_inlet *chain = o->o_chain)
        for (t_dll *f = chain->i_feeders; f; f = f->d_next)
            if (outlet_s2_depth(reinterpret_cast<void *>(f->d_method), type, depth + 1)) return 1;
    return 0;
}

t_atom_long outlet_s2(void *outlet, t_symbol *type) { return outlet_s2_depth(outlet, type, 0); }

// ---- Connections. ----

t_atom_long outlet_add(void *outlet, void *target) {
    critical_enter(nullptr);
    // The check runs over all real pairs behind pass-through records before one is added, so a
    // refusal leaves nothing half connected. Both passes share one stay in the region, so the
    // lists cannot change between them.
    int r = chain_apply(Step::Check, outlet, target, true);
    if (!r) r = chain_apply(Step::Add, outlet, target, true);
    critical_exit(nullptr);
    return r ? 1 : 0;
}

t_atom_long outlet_canadd(void *outlet, void *target) {
    critical_enter(nullptr);
    // chain_apply posts about records that are not outlets; canadd stays
    // silent.
    const int r = zam_io::is_outlet(outlet) ? chain_apply(Step::Check, outlet, target, false) : 1;
    critical_exit(nullptr);
    // The check answers 0 for acceptable, which is turned round here: 1 means that the connection
    // can be made.
    return r ? 0 : 1;
}

void outlet_rm(void *outlet, void *target) {
    critical_enter(nullptr);
    chain_apply(Step::Remove, outlet, target, true);
    critical_exit(nullptr);
}

static void notify_depth(void *outlet, int depth) {
    if (!zam_io::is_outlet(outlet) || depth > 64) return;
    auto *o = static_cast<t_outlet *>(outlet);
    if (t_inlet *chain = o->o_chain) {
        // A chained outlet has its news passed back to the outlets feeding it, and its own owner
        // is not told. At the end of the chain the owner gets its outlet as the argument, if it
        // has a userconnect method.
        for (t_dll *f = chain->i_feeders; f; f = f->d_next) notify_depth(reinterpret_cast<void *>(f->d_method), depth + 1);
        return;
    }
    t_object *owner = o->o_owner;
    if (!valid(owner)) return;
    if (method m = zgetfn(owner, S().userconnect)) as<void *(*)(void *, void *)>(m)(owner, o);
}

void outlet_notify(void *outlet) { notify_depth(outlet, 0); }

void outlet_addmonitor(void *outlet, t_object *monitor, void *target, t_symbol *key, t_atom_long flags) {
    if (!zam_io::is_outlet(outlet) || !key) return;
    critical_enter(nullptr);
    if (t_dll *n = node_for(static_cast<t_outlet *>(outlet), target)) {
        // The flags are replaced as a whole, and an earlier entry under the same key is taken out
        // first. Adding a monitor again therefore replaces it.
        n->d_flags = flags;
        dll_removeentry(n, key);
        dll_addentry(n, key, monitor);
        // A monitored connection must lose the single-connection copy, or typed outlets would go
        // on sending past the monitor.
        zam_io::outlet_relinked(static_cast<t_outlet *>(outlet));
    }
    critical_exit(nullptr);
}

void outlet_removemonitor(void *outlet, void *target, t_symbol *key, t_atom_long flags) {
    if (!zam_io::is_outlet(outlet)) return;
    critical_enter(nullptr);
    if (t_dll *n = node_for(static_cast<t_outlet *>(outlet), target)) {
        n->d_flags &= ~flags;
        if (key) dll_removeentry(n, key);
        // Clearing the monitor flag may make the connection fit for the single copy again, so the
        // copy is worked out anew.
        zam_io::outlet_relinked(static_cast<t_outlet *>(outlet));
    }
    critical_exit(nullptr);
}

void outlet_enable(void *outlet, t_atom_long on) {
    if (!zam_io::is_outlet(outlet)) return;
    auto *o = static_cast<t_outlet *>(outlet);
    if (on) o->o_flags = static_cast<char>(o->o_flags & ~OUTLET_DISABLED);
    else o->o_flags = static_cast<char>(o->o_flags | OUTLET_DISABLED);
}

// ---- Sending. ----

void *outlet_bang(void *outlet) {
    auto *x = static_cast<t_outlet *>(outlet);
    const uintptr_t sp = ZAM_STACK_POINTER();
    // Taken for an invalid outlet, a thread not yet measured, a pending overflow, tracing or a
    // nearly used-up stack. The full path tests these one by one.
    if (!ZAM_QUIET(x, sp)) return bang_full(x);
    auto send = [x]() ZAM_INLINE_SEND {
        return run_quiet(x, [](t_dll *n) {
            t_atom a;
            a.a_type = A_SYM;
            a.a_w.w_sym = s_io.bang;
            monitor_atom(n, s_io.bang, a);
        }, [x](t_dll *n) { deliver_bang(x, n); });
    };
    if (__builtin_expect(outermost_call(sp), 0)) return run_outermost(sp, send);
    return send();
}

void *outlet_int(void *outlet, t_atom_long v) {
    auto *x = static_cast<t_outlet *>(outlet);
    const uintptr_t sp = ZAM_STACK_POINTER();
    if (!ZAM_QUIET(x, sp)) return int_full(x, v);
    auto send = [x, v]() ZAM_INLINE_SEND {
        auto monitor = [v](t_dll *n) {
            t_atom a;
            a.a_type = A_LONG;
            a.a_w.w_long = v;
            monitor_atom(n, s_io.int_, a);
        };
        // The outlet's type is tested once, not per connection.
        if (x->o_type == s_io.int_)
            return run_quiet_typed(x, monitor, [v](void *t, method m) { as<intfn>(m)(t, v); });
        return run_quiet(x, monitor, [v](t_dll *n) { call_int(n->d_target, s_io.int_, v); });
    };
    if (__builtin_expect(outermost_call(sp), 0)) return run_outermost(sp, send);
    return send();
}

// A second, hidden name for the same function, so that calls from within the library can bind to
// it directly.
extern "C" __attribute__((alias("outlet_int"), visibility("hidden"))) void *
zam_outlet_int_direct(void *outlet, t_atom_long v);

void *outlet_disint(void *outlet, t_atom_long v) {
    auto *x = static_cast<t_outlet *>(outlet);
    const IoSyms &y = S();
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = v;
    return run_outlet(x, y.int_, 1, &a, y.int_, 1, &a, [&](t_dll *n) {
        if (x->o_type == y.int_) {
            // A target that is itself a disabled outlet is passed over. The test applies when the
            // sending outlet has type int; others deliver as outlet_int does.
            if (zam_io::is_outlet(n->d_target) && (static_cast<t_outlet *>(n->d_target)->o_flags & OUTLET_DISABLED))
                return;
            as<intfn>(n->d_method)(n->d_target, v);
        } else {
            call_int(n->d_target, y.int_, v);
        }
    });
}

void *outlet_float(void *outlet, double f) {
    auto *x = static_cast<t_outlet *>(outlet);
    const uintptr_t sp = ZAM_STACK_POINTER();
    if (!ZAM_QUIET(x, sp)) return float_full(x, f);
    auto send = [x, f]() ZAM_INLINE_SEND {
        auto monitor = [f](t_dll *n) {
            t_atom a;
            a.a_type = A_FLOAT;
            // The narrowing concerns the monitor's atom alone; the receivers below are given f.
            a.a_w.w_float = static_cast<t_atom_float>(f);
            monitor_atom(n, s_io.float_, a);
        };
        if (x->o_type == s_io.float_)
            return run_quiet_typed(x, monitor, [f](void *t, method m) { as<floatfn>(m)(t, f); });
        return run_quiet(x, monitor, [f](t_dll *n) { call_float(n->d_target, s_io.float_, f); });
    };
    if (__builtin_expect(outermost_call(sp), 0)) return run_outermost(sp, send);
    return send();
}

extern "C" __attribute__((alias("outlet_float"), visibility("hidden"))) void *
zam_outlet_float_direct(void *outlet, double f);

void *outlet_fixfix(void *outlet, t_atom_long p, t_atom_long q) {
    auto *x = static_cast<t_outlet *>(outlet);
    const IoSyms &y = S();
    t_atom a[2];
    a[0].a_type = A_LONG;
    a[0].a_w.w_long = p;
    a[1].a_type = A_LONG;
    a[1].a_w.w_long = q;
    return run_outlet(x, y.fixfix, 1, a, y.fixfix, 2, a, [&](t_dll *n) {
        // The method is searched for on each target, even when the outlet's own type is fixfix.
        if (method m = scan(n->d_target, y.fixfix)) as<fixfixfn>(m)(n->d_target, p, q);
        else nomess(n->d_target, y.fixfix);
    });
}

// The symbol argument is ignored, and receivers hear "list" whatever the caller passed.
void *outlet_list(void *outlet, t_symbol *, short argc, t_atom *argv) {
    auto *x = static_cast<t_outlet *>(outlet);
    if (argc < 0 || !argv) argc = 0;
    const uintptr_t sp = ZAM_STACK_POINTER();
    if (!ZAM_QUIET(x, sp)) return list_full(x, argc, argv);
    auto send = [x, argc, argv]() ZAM_INLINE_SEND {
        return run_quiet(x, [argc, argv](t_dll *n) { monitor_atoms(n, s_io.list, argc, argv); },
                         [argc, argv](t_dll *n) { stdlist(n->d_target, s_io.list, argc, argv); });
    };
    if (__builtin_expect(outermost_call(sp), 0)) return run_outermost(sp, send);
    return send();
}

void *outlet_anything(void *outlet, t_symbol *s, short argc, t_atom *argv) {
    // The last argument is handed to the method lookup as its exact flag: 0 here and 1 in the
    // variant below.
    return send_anything(outlet, s, argc, argv, 0);
}

void *outlet_anything_exact(void *outlet, t_symbol *s, short argc, t_atom *argv) {
    return send_anything(outlet, s, argc, argv, 1);
}

void substmess(void *xp, void *stop, void *replacement, t_symbol *s, short argc, t_atom *argv) {
    if (!valid(xp)) {
        nomess(xp, s);
        return;
    }
    Swapped saved[kGrabMax];
    int count = 0;
    if (full_header(xp)) {
        auto *rep = zam_io::is_outlet(replacement) ? static_cast<t_outlet *>(replacement) : nullptr;
        // Walks both outlet lists in step, so the first outlet of the object borrows the
        // connections of the replacement, the second those of the outlet after it, and so on until
        // either list or stop ends the walk.
        for (auto *o = reinterpret_cast<t_outlet *>(obj(xp)->o_outlet); o && rep; o = o->o_next, rep = rep->o_next) {
            if (o == stop) break;
            if (count == kGrabMax) {
                error("grab: %s: more than %d outlets", classname(xp), kGrabMax);
                break;
            }
            // Connections and type are swapped together, because the borrowed nodes hold methods
            // that were looked up for the replacement's type.
            saved[count++] = {o, o->o_connections, o->o_type, o->o_word1, o->o_word2};
            o->o_connections = rep->o_connections;
            o->o_type = rep->o_type;
            o->o_word1 = 0;
            o->o_word2 = 0;
        }
    }
    // What the object sends during this call goes to the borrowed connections. They must be given
    // back before its own targets can hear it again.
    typedmess(obj(xp), s, argc, argv);
    while (count > 0) {
        const Swapped &w = saved[--count];
        w.outlet->o_connections = w.connections;
        w.outlet->o_type = w.type;
        w.outlet->o_word1 = w.word1;
        w.outlet->o_word2 = w.word2;
    }
}

void *outlet_substmess(void *outlet, void *replacement, t_symbol *s, short argc, t_atom *argv) {
    auto *x = static_cast<t_outlet *>(outlet);
    if (argc < 0 || !argv) argc = 0;
    return run_outlet(x, s, argc, argv, s, argc, argv, [&](t_dll *n) {
        void *receiver = n->d_target;
        // A connection to a right inlet names its record, while the outlets to be swapped belong
        // to the object behind it.
        if (zam_io::is_inlet(receiver)) {
            receiver = static_cast<t_inlet *>(receiver)->i_owner;
            if (!valid(receiver)) {
                error("grab: can only connect to leftmost inlet");
                return;
            }
        }
        substmess(receiver, outlet, replacement, s, argc, argv);
    });
}

void *outlet_fanmess(void *outlet, void *replacement, t_symbol *s, short argc, t_atom *argv) {
    if (!zam_io::is_outlet(outlet)) return nullptr;
    for (t_dll *n = static_cast<t_outlet *>(outlet)->o_connections; n;) {
        t_dll *next = n->d_next;
        // Only targets that are outlets themselves are served, each with a grab over its own
        // connections; other targets are skipped.
        if (zam_io::is_outlet(n->d_target)) outlet_substmess(n->d_target, replacement, s, argc, argv);
        n = next;
    }
    return reinterpret_cast<void *>(1);
}

void outlet_msg(void *outlet, t_symbol *cname, t_symbol *s, void *a, void *b) {
    if (!zam_io::is_outlet(outlet)) return;
    for (t_dll *n = static_cast<t_outlet *>(outlet)->o_connections; n;) {
        t_dll *next = n->d_next;
        if (zam_io::is_inlet(n->d_target)) {
            // Just connections that end at an inlet record are considered, and the owner's class
            // must carry the given name. The owner receives the message with both arguments
            // unconverted.
            t_object *owner = static_cast<t_inlet *>(n->d_target)->i_owner;
            if (valid(owner) && class_of(owner) && class_of(owner)->c_sym == cname) object_method(owner, s, a, b);
        }
        n = next;
    }
}

void outlet_call(void *outlet, method fn, void *arg) {
    if (!zam_io::is_outlet(outlet) || !fn) return;
    for (t_dll *n = static_cast<t_outlet *>(outlet)->o_connections; n;) {
        t_dll *next = n->d_next;
        // The caller's argument comes first and the target second. The next node was read
        // beforehand, so the function may remove this connection.
        fn(arg, n->d_target);
        n = next;
    }
}

void outlet_printout(void *outlet) {
    if (!zam_io::is_outlet(outlet)) return;
    auto *o = static_cast<t_outlet *>(outlet);
    post("outlet %s of %s", o->o_type ? name_of(o->o_type) : "(nil)", classname(o->o_owner));
    for (t_dll *n = o->o_connections; n; n = n->d_next) post("  to %s", target_classname(n->d_target));
}

// ---- Receiving. ----

void stdlist(void *xp, t_symbol *s, short argc, t_atom *argv) {
    const IoSyms &y = S();
    if (argc <= 0 || !argv) return;
    if (!valid(xp)) {
        nomess(xp, s);
        return;
    }
    t_object *x = obj(xp);
    // Tiny objects, inlet and outlet records among them, have no inlets to spread a list over, so
    // they get it whole.
    if (!full_header(x)) {
        as<gimmefn>(getfn(x, y.list))(x, s, argc, argv);
        return;
    }
    // An object with its own list method handles the list itself; the spreading below is the
    // default for the others.
    if (method m = zgetfn(x, y.list)) {
        as<gimmefn>(m)(x, s, argc, argv);
        return;
    }
    // Element 1 goes to the first inlet record, element 2 to the next. For the list 5 6.5 7 the
    // inlets get 6.5 and 7, and the object then gets 5. Elements beyond the last inlet are dropped
    // and symbols skipped.
    t_inlet *in = first_inlet(x);
    for (short i = 1; i < argc && in; ++i, in = in->i_next) {
        if (argv[i].a_type == A_LONG) inlet_int(in, argv[i].a_w.w_long);
        else if (argv[i].a_type == A_FLOAT) inlet_float(in, static_cast<double>(argv[i].a_w.w_float));
    }
    // Delivered last, so that the other inlets already hold their new values when the object's
    // leftmost inlet acts.
    if (argv[0].a_type == A_LONG) as<intfn>(getfn(x, y.int_))(x, argv[0].a_w.w_long);
    else if (argv[0].a_type == A_FLOAT) as<floatfn>(getfn(x, y.float_))(x, static_cast<double>(argv[0].a_w.w_float));
}

void stdfloat(void *x, double f) {
    if (!valid(x)) {
        nomess(x, S().int_);
        return;
    }
    // Lets an object with an int method take floats: 3.7 reaches that method as 3.
    as<intfn>(getfn(obj(x), S().int_))(x, trunc_long(f));
}

void nomess(void *x, t_symbol *s) {
    if (!valid(x)) error("bad receiver");
    else if (!s) error("bad message");
    else object_error(obj(x), "doesn't understand \"%s\"", name_of(s));
}

void *varmess(void *x, t_symbol *s, short type, void *a, void *b, void *c) {
    if (!valid(x)) {
        nomess(x, s);
        return nullptr;
    }
    method m = getfn(obj(x), s);
    // Here type is the number of arguments, from 0 to 3. The method is called with exactly that
    // many pointer-sized values, so its signature must match.
    switch (type) {
    case 0: return as<void *(*)(void *)>(m)(x);
    case 1: return as<void *(*)(void *, void *)>(m)(x, a);
    case 2: return as<void *(*)(void *, void *, void *)>(m)(x, a, b);
    case 3: return as<void *(*)(void *, void *, void *, void *)>(m)(x, a, b, c);
    default: bug("varmess"); return nullptr;
    }
}

void printobject(void *x) {
    if (!valid(x)) {
        post("corrupt object -- bad magic number");
        return;
    }
    if (zam_io::is_outlet(x)) {
        t_symbol *t = static_cast<t_outlet *>(x)->o_type;
        post("outlet %s", t ? name_of(t) : "(nil)");
    } else if (zam_io::is_inlet(x)) {
        t_symbol *t = static_cast<t_inlet *>(x)->i_type;
        post("inlet %s", t ? name_of(t) : "(nil)");
    } else {
        post("%s", classname(x));
    }
}

// ---- Connection nodes. ----

t_dll *dll_new(t_dll *head) {
    t_class *c = dll_class();
    auto *d = c ? static_cast<t_dll *>(object_alloc(c)) : nullptr;
    if (!d) return nullptr;
    d->d_target = nullptr;
    d->d_method = nullptr;
    d->d_flags = 0;
    d->d_prev = nullptr;
    d->d_next = head;
    if (head) {
        // The head given may also stand inside a list: the node then goes between it and its
        // predecessor. Whoever keeps a head pointer must set it to the new node.
        d->d_prev = head->d_prev;
        if (head->d_prev) head->d_prev->d_next = d;
        head->d_prev = d;
    }
    return d;
}

void dll_free(t_dll *d) {
    if (!d) return;
    // The neighbours are joined before the node goes, but a head pointer kept elsewhere is not
    // updated. Callers move theirs beforehand.
    if (d->d_prev) d->d_prev->d_next = d->d_next;
    if (d->d_next) d->d_next->d_prev = d->d_prev;
    d->d_prev = d->d_next = nullptr;
    object_free(d);
}

void dll_relink(t_dll *d, t_dll *head) {
    // Moving a node in front of itself would link it in a circle, so that case is left alone.
    if (!d || d == head) return;
    if (d->d_prev) d->d_prev->d_next = d->d_next;
    if (d->d_next) d->d_next->d_prev = d->d_prev;
    d->d_prev = nullptr;
    d->d_next = head;
    if (head) {
        d->d_prev = head->d_prev;
        if (head->d_prev) head->d_prev->d_next = d;
        head->d_prev = d;
    }
}

t_zam_err dll_addentry(t_dll *d, t_symbol *key, t_object *entry) {
    if (!d || !key) return ZAM_ERR_INVALID_PTR;
    // Entries belong to whoever attached them: the node never frees them.
    return object_obex_storeflags(d, key, entry, 1);
}

t_zam_err dll_removeentry(t_dll *d, t_symbol *key) {
    if (!d || !key) return ZAM_ERR_INVALID_PTR;
    return object_obex_chuck(d, key);
}

void dll_notify(t_dll *d, t_symbol *key, t_symbol *s, short argc, t_atom *argv) {
    if (!d || !key) return;
    t_object *entry = nullptr;
    // The key serves twice, as the name the entry is stored under and as the message sent to it.
    // Without such an entry nothing happens.
    if (object_obex_lookup(d, key, &entry) == ZAM_ERR_NONE && entry)
        object_method(entry, key, s, static_cast<t_ptr_int>(argc), argv);
}

// Builds the node class ahead of its first use; calling it again has no further effect.
void dll_initclass(void) { dll_class(); }

} // extern "C"
