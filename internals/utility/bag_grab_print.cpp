// "bag" (an unordered collection of numbers), "grab" (sends a message to
// another object and catches what it sends back), "print" (posts every
// message) and the table access through which expressions and plug-ins
// read tables held by named "tabledata" objects.
#include "internals/builtin_internal.h"

#include "core/objects/creation_internal.h"
#include "zam/zam_builtins.h"

#include <cstring>

using namespace zam_builtin;

namespace {

// ---------------------------------------------------------------------------
// bag
// ---------------------------------------------------------------------------

struct t_bagnode {
    t_atom_long value;
    t_bagnode *prev;
    t_bagnode *next;
};

struct t_bag {
    t_object ob;
    t_atom_long mode; // 0 removes, non-zero adds
    t_bagnode *head;  // newest first
    // Non-zero lets the bag hold the same value more than once. bag_new sets it when the object is
    // made with a non-empty symbol.
    short duplicates;
};

t_messlist *s_bag_class;

// Serves both the clear message and the freeing of the object. The next pointer is read before the
// node goes, since the node's memory is gone afterwards.
void bag_clear(t_bag *x) {
    for (t_bagnode *n = x->head; n;) {
        t_bagnode *next = n->next;
        sysmem_freeptr(n);
        n = next;
    }
    // After a clear message the object lives on, so a head left pointing at freed nodes would
    // break the next add, bang or count.
    x->head = nullptr;
}

// Takes a node out of the list and frees it. A node without a predecessor is the head, so the head
// moves on instead. The caller must read whatever it needs from the node beforehand.
void bag_unlink(t_bag *x, t_bagnode *n) {
    if (n->prev) n->prev->next = n->next;
    else x->head = n->next;
    if (n->next) n->next->prev = n->prev;
    sysmem_freeptr(n);
}

// Adds or removes one value according to the mode. Without duplicates an add first searches the
// whole list, so adding 5 twice leaves a single 5.
void bag_int(t_bag *x, t_atom_long v) {
    if (x->mode) {
        if (!x->duplicates)
            for (t_bagnode *n = x->head; n; n = n->next)
                if (n->value == v) return;
        auto *n = static_cast<t_bagnode *>(sysmem_newptr(sizeof(t_bagnode)));
        if (!n) {
            object_error(&x->ob, "out of memory");
            return;
        }
        n->value = v;
        n->prev = nullptr;
        n->next = x->head;
        if (x->head) x->head->prev = n;
        x->head = n;
    } else {
        // Removes one match, the newest. With duplicates, a bag holding 3 twice still holds one 3
        // afterwards. The return is needed because the node the loop stands on has been freed.
        for (t_bagnode *n = x->head; n; n = n->next) {
            if (n->value == v) {
                bag_unlink(x, n);
                return;
            }
        }
    }
}

void bag_in1(t_bag *x, t_atom_long n) { x->mode = n; }

// Sends the values newest first: after adding 1, 2 and 3 the outlet gives 3, 2, 1. The bag keeps
// its contents.
void bag_bang(t_bag *x) {
    for (t_bagnode *n = x->head; n; n = n->next) {
        // The outlet's answer tells whether the stack guard disabled the
        // patcher's outlets; the walk stops then.
        if (!outlet_int(x->ob.o_outlet, n->value)) break;
    }
}

// Sends out the oldest value and removes it. New nodes go in at the head, so the oldest is the
// tail, found by walking the list. An empty bag sends nothing.
void bag_cut(t_bag *x) {
    if (!x->head) return;
    t_bagnode *n = x->head;
    while (n->next) n = n->next;
    // The value is copied because bag_unlink frees the node. Output comes last, so a message that
    // returns to this bag from the outlet finds the value already gone.
    const t_atom_long v = n->value;
    bag_unlink(x, n);
    outlet_int(x->ob.o_outlet, v);
}

void bag_length(t_bag *x) {
    t_atom_long count = 0;
    for (t_bagnode *n = x->head; n; n = n->next) count++;
    outlet_int(x->ob.o_outlet, count);
}

// Delivers the values straight to the int method of the object bound to the name in the first
// argument, bypassing the outlet. With "length" as second argument the receiver gets the count
// instead of the values.
void bag_send(t_bag *x, t_symbol *, long argc, t_atom *argv) {
    t_symbol *name = send_name(&x->ob, argc, argv);
    if (!name) return;
    t_object *o = bound_receiver(&x->ob, name, ps_int);
    if (!o) return;
    method m = zgetfn(o, ps_int);
    // gensym gives one pointer per spelling, so the comparison below is by pointer and the lookup
    // is needed just once.
    static t_symbol *const s_length = gensym("length");
    if (argc > 1 && argv[1].a_type == A_SYM && argv[1].a_w.w_sym == s_length) {
        t_atom_long count = 0;
        for (t_bagnode *n = x->head; n; n = n->next) count++;
        m(o, static_cast<t_ptr_int>(count));
        return;
    }
    for (t_bagnode *n = x->head; n; n = n->next) m(o, static_cast<t_ptr_int>(n->value));
}

void bag_assist(void *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, index == 0 ? " list Adds Items, bang Dumps Items" : " Item Value in List");
    else assist(dst, " Output for Items When bang is Received");
}

void c_bag(void) {
    c_new(gensym("bag"), as_method(bag_clear), sizeof(t_bag), 0, 0);
    c_addmess(as_method(bag_int), ps_int, A_LONG, 0);
    c_addmess(as_method(stdfloat), ps_float, A_FLOAT, 0);
    c_addmess(as_method(bag_clear), gensym("clear"), 0);
    c_addmess(as_method(bag_bang), ps_bang, 0);
    c_addmess(as_method(bag_cut), gensym("cut"), 0);
    c_addmess(as_method(bag_in1), ps_in1, A_LONG, 0);
    c_addmess(as_method(bag_length), gensym("length"), 0);
    c_addmess(as_method(bag_send), gensym("send"), A_GIMME, 0);
    c_addmess(as_method(bag_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// ---------------------------------------------------------------------------
// grab
// ---------------------------------------------------------------------------

struct t_grab {
    t_object ob;
    t_symbol *name;   // null when made without a name
    // Filled by the first message to a hub and cleared by grab_set. It holds the hub itself when
    // no peer was found.
    t_object *peer;   // the cached hub peer
    void *connection; // the rightmost outlet, without a name only
    // Number of result outlets, 1 to 255 after the clamp in grab_new. It is also the index of the
    // connection outlet, which grab_assist relies on.
    t_atom_long results;
    t_scheduler *sched;
};

t_messlist *s_grab_class;

// The leftmost result outlet: the outlets a receiver's own are swapped for.
void *grab_first_result(t_grab *x) { return x->ob.o_outlet; }

// The common path of the message handlers. Without a name the message leaves by the connection
// outlet; with one it goes to the bound object. In both cases the receivers' output is redirected
// to the result outlets, starting at the leftmost.
void grab_anything(t_grab *x, t_symbol *s, long argc, t_atom *argv) {
    const short n = static_cast<short>(argc);
    if (!x->name) {
        outlet_substmess(x->connection, grab_first_result(x), s, n, argv);
        return;
    }
    // The binding is read again for each message, so the named object may appear, vanish or be
    // replaced after the grab is made. While nothing is bound the message is dropped.
    t_object *o = x->name->s_thing;
    if (!o) return;
    // A symbol can be bound to something that is not a live object, so the magic number is checked
    // before the message list is read. The entry just before that list leads to the class.
    if (static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC || !o->o_messlist) return;
    if (reinterpret_cast<t_class *>(o->o_messlist[-1].m_sym) == through_getclass()) {
        // The hub's peer under the grab's own scheduler, or the hub; the
        // receives of the name hang on its outlet.
        if (!x->peer) {
            t_through *peer = x->sched ? through_findpeer(reinterpret_cast<t_through *>(o), x->sched) : nullptr;
            x->peer = peer ? reinterpret_cast<t_object *>(peer) : o;
        }
        outlet_fanmess(outlet_nth(x->peer, 0), grab_first_result(x), s, n, argv);
        return;
    }
    substmess(o, nullptr, grab_first_result(x), s, n, argv);
}

void grab_bang(t_grab *x) { grab_anything(x, ps_bang, 0, nullptr); }
void grab_int(t_grab *x, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    grab_anything(x, ps_int, 1, &a);
}
void grab_float(t_grab *x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    grab_anything(x, ps_float, 1, &a);
}
void grab_list(t_grab *x, t_symbol *, long argc, t_atom *argv) { grab_anything(x, ps_list, argc, argv); }
// An empty symbol leaves the present name in place.
void grab_set(t_grab *x, t_symbol *s) {
    // A grab made without a name keeps its connection outlet.
    if (!x->connection) x->name = (s && *s->s_name) ? s : x->name;
    // The cached peer belongs to the old name. If it stayed, messages would keep going to the old
    // hub's receives.
    x->peer = nullptr;
}

void grab_assist(t_grab *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, "Message to Send to Object");
    else if (x->connection && index == x->results) assist(dst, "Connect to Object That Will Receive Message");
    else assist(dst, "Result of Remote Message");
}

void c_grab(void) {
    c_new(gensym("grab"), nullptr, sizeof(t_grab), 0, 0);
    c_addmess(as_method(grab_bang), ps_bang, 0);
    c_addmess(as_method(grab_int), ps_int, A_LONG, 0);
    c_addmess(as_method(grab_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(grab_set), ps_set, A_SYM, 0);
    c_addmess(as_method(grab_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(grab_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(grab_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// print
// ---------------------------------------------------------------------------

struct t_print {
    t_object ob;
    t_atom name;
};

t_messlist *s_print_class;

// Size in bytes of the stack buffers, terminating zero included. Longer text is cut to fit.
constexpr size_t kPrintMax = 2048;

void print_bang(t_print *x) { object_post(&x->ob, "bang"); }
void print_int(t_print *x, t_atom_long n) { object_post(&x->ob, "%ld", static_cast<long>(n)); }
void print_float(t_print *x, double f) { object_post(&x->ob, "%f", f); }

// The text of atoms as print shows them: symbols unquoted, floats without
// trailing zeros.
void print_atoms(char *buf, size_t size, long argc, const t_atom *argv) {
    // Without atoms, or when the conversion fails, the caller still gets an empty string.
    buf[0] = 0;
    t_atom_long len = 0;
    char *text = nullptr;
    constexpr t_atom_long kSymbolsBare = 0x02; // floats lose their trailing zeros by default
    if (argc > 0 && atom_gettext(argc, argv, &len, &text, kSymbolsBare) == 0 && text) {
        strncpy_zero(buf, text, static_cast<t_atom_long>(size));
    }
    sysmem_freeptr(text);
}

void print_list(t_print *x, t_symbol *, long argc, t_atom *argv) {
    char buf[kPrintMax];
    print_atoms(buf, kPrintMax, argc, argv);
    // The text goes through "%s" because it may hold percent signs, which would otherwise be read
    // as format directives.
    object_post(&x->ob, "%s", buf);
}

void print_anything(t_print *x, t_symbol *s, long argc, t_atom *argv) {
    char buf[kPrintMax];
    // snprintf returns the length the text needs, so n also shows whether the selector fitted. For
    // "foo " it is 4, and the atoms go in at offset 4 with 2044 bytes left. From 2047 up no room
    // remains and the atoms are left out.
    const int n = snprintf(buf, kPrintMax, "%s ", s ? s->s_name : "");
    if (n > 0 && static_cast<size_t>(n) < kPrintMax - 1) print_atoms(buf + n, kPrintMax - n, argc, argv);
    object_post(&x->ob, "%s", buf);
}

// Gives the name under which posts appear. The default name "print" is answered with ps_, and a
// number given as name is turned into a symbol first.
void print_postname(t_print *x, t_symbol **answer) {
    if (!answer) return;
    static t_symbol *const s_print = gensym("print");
    if (x->name.a_type == A_SYM) *answer = x->name.a_w.w_sym == s_print ? ps_ : x->name.a_w.w_sym;
    else *answer = gensym(atom_string(&x->name));
}

void print_dblclick(t_print *) { post_show(); }

void print_assist(void *, void *, t_atom_long, t_atom_long, char *dst) {
    assist(dst, " Anything to be Printed in Zam Window");
}

void c_print(void) {
    c_new(gensym("print"), nullptr, sizeof(t_print), 0, 0);
    c_addmess(as_method(print_bang), ps_bang, 0);
    c_addmess(as_method(print_int), ps_int, A_LONG, 0);
    c_addmess(as_method(print_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(print_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(print_dblclick), ps_dblclick, A_CANT, 0);
    c_addmess(as_method(print_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(print_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(print_postname), gensym("postname"), A_CANT, 0);
}

} // namespace

extern "C" {

// A new bag is in remove mode until a non-zero number reaches the right inlet, whose ints arrive
// as in1 and so reach bag_in1.
void *bag_new(t_symbol *s) {
    auto *x = static_cast<t_bag *>(box_obj_new(&s_bag_class, as_method(c_bag)));
    if (!x) return nullptr;
    x->mode = 0;
    x->head = nullptr;
    x->duplicates = (s && *s->s_name) ? 1 : 0;
    c_inlet_new(x, x, ps_int, ps_in1);
    c_outlet_new(x, ps_int);
    return x;
}

void *grab_new(t_atom_long n, t_symbol *s) {
    auto *x = static_cast<t_grab *>(box_obj_new(&s_grab_class, as_method(c_grab)));
    if (!x) return nullptr;
    if (n <= 0) n = 1;
    if (n > 255) n = 255; // the swap of a receiver's outlets covers at most this many
    x->results = n;
    x->name = (s && *s->s_name) ? s : nullptr;
    // Outlets are created from right to left, so the connection outlet must come before the
    // results to end up rightmost, and o_outlet ends up as the leftmost result.
    if (!x->name) x->connection = c_outlet_new(x, nullptr);
    for (t_atom_long i = 0; i < n; i++) c_outlet_new(x, nullptr);
    x->sched = scheduler_fromobject(&x->ob);
    return x;
}

void *print_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_print *>(box_obj_new(&s_print_class, as_method(c_print)));
    if (!x) return nullptr;
    // The first argument is kept as an atom of its own type, and further arguments are ignored.
    // print_postname does the conversion when the name is asked for.
    if (argc > 0) x->name = argv[0];
    else atom_setsym(&x->name, gensym("print"));
    return x;
}

// Asks the tabledata object bound to the name for its handle and size. If the name is null,
// unbound or bound to something else, it returns -1 and leaves both outputs untouched, so callers
// must check the result before using them.
t_zam_err table_get(t_symbol *s, t_atom_long ***hp, t_atom_long *sp) {
    static t_symbol *const s_tabledata = gensym("tabledata");
    t_object *o = s ? s->s_thing : nullptr;
    if (!o || static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC || !object_classname_compare(o, s_tabledata)) return -1;
    object_method(o, gensym("gettabhandle"), hp);
    object_method(o, gensym("getsize"), sp);
    return 0;
}

// Tells those attached to the tabledata object that its contents changed. Code that writes through
// the handle from table_get calls this afterwards, since such writes notify nobody.
t_zam_err table_dirty(t_symbol *s) {
    static t_symbol *const s_tabledata = gensym("tabledata");
    t_object *o = s ? s->s_thing : nullptr;
    if (!o || static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC || !object_classname_compare(o, s_tabledata)) return -1;
    object_notify(o, gensym("modified"), nullptr);
    return 0;
}

void *tabfromhandle(t_handle, t_atom_long) { return nullptr; }

} // extern "C"
