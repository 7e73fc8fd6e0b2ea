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

// The table, in its fixed order: entry 0 is the "anything" entry; from
// entry 3 ("picture") on, an old-style class built with obj_new whose name
// is one of these selectors becomes a box class with the entry as its
// constructor.
const Entry *table() {
    constexpr signed char G = A_GIMME, L = A_LONG, DL = A_DEFLONG, DF = A_DEFFLOAT, S = A_SYM, DS = A_DEFSYM;
    static const Entry t[ZAM_QNEW_ENTRIES] = {
        {"anything", as_method(newload), {G}},
        {"vpatcher", as_method(vpatcher_new), {L, L, L, L, DL}},
        {"vpreset", as_method(vpreset_new), {DL}},
        {"picture", as_method(qpicture_new), {G}},
        {"comlet", as_method(comlet_new), {G}},
        {"loadbang", as_method(loadbang_new), {}},
        {"closebang", as_method(closebang_new), {}},
        {"freebang", as_method(freebang_new), {}},
        {"active", as_method(active_new), {}},
        {"print", as_method(print_new), {G}},
        {"i", as_method(integer_new), {DL}},
        {"int", as_method(integer_new), {DL}},
        {"f", as_method(real_new), {DF}},
        {"float", as_method(real_new), {DF}},
        {"pack", as_method(pack_new), {G}},
        {"unpack", as_method(unpack_new), {G}},
        {"swap", as_method(swap_new), {G}},
        {"fswap", as_method(fswap_new), {G}},
        {"trigger", as_method(trigger_new), {G}},
        {"t", as_method(trigger_new), {G}},
        {"list", as_method(pack_new), {G}},
        {"change", as_method(change_new), {G}},
        {"+", as_method(plus_new), {G}},
        {"-", as_method(minus_new), {G}},
        {"*", as_method(thymes_new), {G}},
        {"/", as_method(div_new), {G}},
        {">", as_method(gt_new), {G}},
        {">=", as_method(ge_new), {G}},
        {"<", as_method(lt_new), {G}},
        {"<=", as_method(le_new), {G}},
        {"==", as_method(ee_new), {G}},
        {"!=", as_method(ne_new), {G}},
        {"&", as_method(ba_new), {G}},
        {"|", as_method(bo_new), {G}},
        {"&&", as_method(la_new), {G}},
        {"||", as_method(lo_new), {G}},
        {"%", as_method(pc_new), {G}},
        {"<<", as_method(ls_new), {G}},
        {">>", as_method(rs_new), {G}},
        {"gate", as_method(gate_new), {DL, DL}},
        {"random", as_method(random_new), {DL, DL}},
        {"switch", as_method(switch_new), {DL, DL}},
        {"send", as_method(send_new), {S}},
        {"s", as_method(send_new), {S}},
        {"receive", as_method(receive_new), {DS}},
        {"r", as_method(receive_new), {DS}},
        {"value", as_method(value_new), {G}},
        {"v", as_method(value_new), {G}},
        {"abs", as_method(absval_new), {G}},
        {"bangbang", as_method(bangbang_new), {DL}},
        {"b", as_method(bangbang_new), {DL}},
        {"select", as_method(select_new), {G}},
        {"sel", as_method(select_new), {G}},
        {"expr", as_method(c_expr_new), {G}},
        {"pgmin", as_method(pgmin_new), {G}},
        {"pgmout", as_method(pgmout_new), {G}},
        {"bendin", as_method(bendin_new), {G}},
        {"bendout", as_method(bendout_new), {G}},
        {"touchin", as_method(touchin_new), {G}},
        {"touchout", as_method(touchout_new), {G}},
        {"ctlin", as_method(ctlin_new), {G}},
        {"ctlout", as_method(ctlout_new), {G}},
        {"notein", as_method(notein_new), {G}},
        {"noteout", as_method(noteout_new), {G}},
        {"midiout", as_method(midiout_new), {G}},
        {"midiin", as_method(midiin_new), {G}},
        {"sysexin", as_method(sysexin_new), {G}},
        {"rtin", as_method(rtin_new), {G}},
        {"tcin", as_method(tcin_new), {G}},
        {"polyin", as_method(polyin_new), {G}},
        {"polyout", as_method(polyout_new), {G}},
        {"vtable", as_method(vtable_new), {G}},
        {"key", as_method(key_new), {}},
        {"keyup", as_method(keyup_new), {}},
        {"midiformat", as_method(midiformat_new), {DL}},
        {"midiparse", as_method(midiparse_new), {}},
        {"accum", as_method(accumulate_new), {G}},
        {"seq", as_method(midiseq_new), {G}},
        {"follow", as_method(follow_new), {G}},
        {"stripnote", as_method(stripnote_new), {}},
        {"bag", as_method(bag_new), {DS}},
        {"setclock", as_method(setclock_new), {G}},
        {"if", as_method(ifthen_new), {G}},
        {"opened", as_method(opened_new), {DS, DS}},
        {"grab", as_method(grab_new), {DL, DS}},
        {"pcontrol", as_method(pcontrol_new), {G}},
        {"thispatcher", as_method(thispatcher_new), {G}},
        {"messfilt", as_method(symroute_new), {G}},
        {"route", as_method(route_new), {G}},
        {"error", as_method(error_new), {DL}},
        {"pvar", as_method(pvar_new), {G}},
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
    auto *x = static_cast<t_object *>(obj_new(&s_qnew_class, as_method(c_qnew)));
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
