// The creation object "#N": the registry through which every built-in
// object is made by name.  Its header lives in static storage; its message
// table maps each built-in name to the class's constructor.
//
// How object-box text becomes an object.  The text "+ 5" is evaluated as
// a message to "#N": the first word is the selector, the rest are the
// arguments.  typedmess recognises the registry as the receiver and calls
// the entry's constructor without a receiver: typed entries get their
// converted arguments (t_atom_long, double, t_symbol *), A_GIMME entries
// get (selector, argc, argv), so one constructor can serve several names.
// The value returned is kept in g_zam_newest.  A name the table does not
// hold reaches the "anything" entry, newload, which looks for a loaded or
// loadable class, a plug-in file or an abstraction, and else posts
// "%s: No such object" on the box being made (bound to "#B").
//
// How a built-in class is declared and registered (the one pattern of
// every kernel class made from box text):
//
//   static t_messlist *s_print_class;            // null until first use
//
//   static void c_print(void) {                  // the set-up function
//       c_new(gensym("print"), (method)print_free, sizeof(t_print), 0, 0);
//       c_addmess((method)print_bang, ps_bang, 0);
//       c_addmess((method)print_int, ps_int, A_LONG, 0);
//       c_addmess((method)print_assist, ps_assist, A_CANT, 0);
//       c_addmess((method)stdinletinfo, gensym("inletinfo"), A_CANT, 0);
//   }
//
//   void *print_new(t_symbol *s, long argc, t_atom *argv) {
//       t_print *x = (t_print *)box_obj_new(&s_print_class, (method)c_print);
//       if (!x) return nullptr;
//       // read arguments; make inlets and outlets right to left: the one
//       // made last is the leftmost; the leftmost inlet is the object.
//       x->out = c_outlet_new(&x->ob, nullptr);
//       return x;                                // or, on failure: post on
//   }                                            // "#B", free, return null
//
// The constructor's prototype goes in core/objects/creation_internal.h and
// its row in the table below (the row is there already for every name the
// kernel knows: defining the constructor replaces the stand-in of
// core/objects/creation_links.cpp).  box_obj_new runs the set-up function
// once, marks the class a box class, builds its message list in
// declaration order (with a "sendbox" method) and registers it in "box".
// Extra inlets store without output (stdinletinfo); classes without a
// "list" method get the kernel's standard list handling; the free function
// frees per-instance tables only (the kernel frees inlets, outlets and the
// instance).  Class definition runs on the main thread only.
#include "core/objects/creation_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_message.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <climits>

t_object g_zam_qnewobj;
t_object *g_zam_newest = nullptr;

// The class's message list (its ident).
static t_messlist *s_qnew_class = nullptr;

namespace {

struct Entry {
    const char *name;
    method fn;
    signed char types[ZAM_MSG_TYPES];
};

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The table, in its fixed order: entry 0 is the "anything" entry; from
// entry 3 ("picture") on, an old-style class built with obj_new whose name
// is one of these selectors becomes a box class with the entry as its
// constructor.
const Entry *table() {
    constexpr signed char G = A_GIMME, L = A_LONG, DL = A_DEFLONG, DF = A_DEFFLOAT, S = A_SYM, DS = A_DEFSYM;
    static const Entry t[ZAM_QNEW_ENTRIES] = {
        {"anything", M(newload), {G}},
        {"vpatcher", M(vpatcher_new), {L, L, L, L, DL}},
        {"vpreset", M(vpreset_new), {DL}},
        {"picture", M(qpicture_new), {G}},
        {"comlet", M(comlet_new), {G}},
        {"loadbang", M(loadbang_new), {}},
        {"closebang", M(closebang_new), {}},
        {"freebang", M(freebang_new), {}},
        {"active", M(active_new), {}},
        {"print", M(print_new), {G}},
        {"i", M(integer_new), {DL}},
        {"int", M(integer_new), {DL}},
        {"f", M(real_new), {DF}},
        {"float", M(real_new), {DF}},
        {"pack", M(pack_new), {G}},
        {"unpack", M(unpack_new), {G}},
        {"swap", M(swap_new), {G}},
        {"fswap", M(fswap_new), {G}},
        {"trigger", M(trigger_new), {G}},
        {"t", M(trigger_new), {G}},
        {"list", M(pack_new), {G}},
        {"change", M(change_new), {G}},
        {"+", M(plus_new), {G}},
        {"-", M(minus_new), {G}},
        {"*", M(thymes_new), {G}},
        {"/", M(div_new), {G}},
        {">", M(gt_new), {G}},
        {">=", M(ge_new), {G}},
        {"<", M(lt_new), {G}},
        {"<=", M(le_new), {G}},
        {"==", M(ee_new), {G}},
        {"!=", M(ne_new), {G}},
        {"&", M(ba_new), {G}},
        {"|", M(bo_new), {G}},
        {"&&", M(la_new), {G}},
        {"||", M(lo_new), {G}},
        {"%", M(pc_new), {G}},
        {"<<", M(ls_new), {G}},
        {">>", M(rs_new), {G}},
        {"gate", M(gate_new), {DL, DL}},
        {"random", M(random_new), {DL, DL}},
        {"switch", M(switch_new), {DL, DL}},
        {"send", M(send_new), {S}},
        {"s", M(send_new), {S}},
        {"receive", M(receive_new), {DS}},
        {"r", M(receive_new), {DS}},
        {"value", M(value_new), {G}},
        {"v", M(value_new), {G}},
        {"abs", M(absval_new), {G}},
        {"bangbang", M(bangbang_new), {DL}},
        {"b", M(bangbang_new), {DL}},
        {"select", M(select_new), {G}},
        {"sel", M(select_new), {G}},
        {"expr", M(c_expr_new), {G}},
        {"pgmin", M(pgmin_new), {G}},
        {"pgmout", M(pgmout_new), {G}},
        {"bendin", M(bendin_new), {G}},
        {"bendout", M(bendout_new), {G}},
        {"touchin", M(touchin_new), {G}},
        {"touchout", M(touchout_new), {G}},
        {"ctlin", M(ctlin_new), {G}},
        {"ctlout", M(ctlout_new), {G}},
        {"notein", M(notein_new), {G}},
        {"noteout", M(noteout_new), {G}},
        {"midiout", M(midiout_new), {G}},
        {"midiin", M(midiin_new), {G}},
        {"sysexin", M(sysexin_new), {G}},
        {"rtin", M(rtin_new), {G}},
        {"tcin", M(tcin_new), {G}},
        {"polyin", M(polyin_new), {G}},
        {"polyout", M(polyout_new), {G}},
        {"vtable", M(vtable_new), {G}},
        {"key", M(key_new), {}},
        {"keyup", M(keyup_new), {}},
        {"midiformat", M(midiformat_new), {DL}},
        {"midiparse", M(midiparse_new), {}},
        {"accum", M(accumulate_new), {G}},
        {"seq", M(midiseq_new), {G}},
        {"follow", M(follow_new), {G}},
        {"stripnote", M(stripnote_new), {}},
        {"bag", M(bag_new), {DS}},
        {"setclock", M(setclock_new), {G}},
        {"if", M(ifthen_new), {G}},
        {"opened", M(opened_new), {DS, DS}},
        {"grab", M(grab_new), {DL, DS}},
        {"pcontrol", M(pcontrol_new), {G}},
        {"thispatcher", M(thispatcher_new), {G}},
        {"messfilt", M(symroute_new), {G}},
        {"route", M(route_new), {G}},
        {"error", M(error_new), {DL}},
        {"pvar", M(pvar_new), {G}},
    };
    return t;
}

} // namespace

extern "C" {

void c_qnew(void) {
    // Short header: the creation object is the messlist pointer and the
    // magic word.
    c_new(gensym("#N"), nullptr, static_cast<t_atom_long>(2 * sizeof(void *)), 1, 0);
    const Entry *t = table();
    for (int i = 0; i < ZAM_QNEW_ENTRIES; i++) {
        const signed char *y = t[i].types;
        c_addmess(t[i].fn, gensym(t[i].name), y[0], y[1], y[2], y[3], y[4], y[5], y[6], y[7], 0);
    }
}

t_messlist **qnew_getclass(void) { return &s_qnew_class; }

void m_obj_init(void) {
    if (static_cast<t_ptr_uint>(g_zam_qnewobj.o_magic) == ZAM_MAGIC) return;
    auto *x = static_cast<t_object *>(obj_new(&s_qnew_class, reinterpret_cast<method>(c_qnew)));
    if (!x) {
        error("couldn't make the creation object \"#N\"");
        return;
    }
    g_zam_qnewobj.o_messlist = x->o_messlist;
    g_zam_qnewobj.o_magic = x->o_magic;
    g_zam_qnewobj.o_inlet = nullptr;
    g_zam_qnewobj.o_outlet = nullptr;
    freeobject(x);
    gensym("#N")->s_thing = &g_zam_qnewobj;
    gensym("g_zam_newest")->s_thing = reinterpret_cast<t_object *>(&g_zam_newest);
}

void *vtable_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 0 || !argv) argc = 0;
    if (argc > SHRT_MAX) argc = SHRT_MAX;
    return newload(gensym("table"), static_cast<short>(argc), argv);
}

// ---- The most-recently-used list. ----

void symlist_insert(t_symlist **head, void *key, t_atom_long limit) {
    if (!head) return;
    t_symlist *prev = nullptr;
    for (t_symlist *n = *head; n; prev = n, n = n->next) {
        if (n->key != key) continue;
        if (prev) {
            prev->next = n->next;
            n->next = *head;
            *head = n;
        }
        return;
    }
    if (*head) {
        t_atom_long count = 0;
        t_symlist *beforelast = nullptr, *last = *head;
        for (; last->next; beforelast = last, last = last->next) count++;
        count++;
        if (count >= limit) {
            if (beforelast) beforelast->next = nullptr;
            else *head = nullptr;
            sysmem_freeptr(last);
        }
    }
    auto *n = static_cast<t_symlist *>(sysmem_newptr(sizeof(t_symlist)));
    if (!n) return;
    n->key = key;
    n->next = *head;
    *head = n;
}

void *symlist_get(t_symlist *head, t_atom_long index) {
    if (index < 0) return nullptr;
    for (t_symlist *n = head; n; n = n->next, index--)
        if (index == 0) return n->key;
    return nullptr;
}

void symlist_free(t_symlist **head) {
    if (!head) return;
    while (t_symlist *n = *head) {
        *head = n->next;
        sysmem_freeptr(n);
    }
}

} // extern "C"
