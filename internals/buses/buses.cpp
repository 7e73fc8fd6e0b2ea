// The box classes of named buses: "send" sends through the hub of its
// name, "receive" hangs its outlet on it, "value" shares one stored
// message with every value of the same name.
#include "internals/buses/buses_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_oldtext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// s_hub is a hold on the hub, taken by through_new in send_new and given back in send_free.
// s_sched and s_device are looked up once, when the box is made, and passed along with what it
// sends.
struct t_send {
    t_object s_ob;
    t_through *s_hub;
    t_scheduler *s_sched;
    t_object *s_device;
};

// r_hub is null while the box listens to nothing: it was made without a name, or was set to the
// empty one. While r_hub is set, r_outlet is registered on it under r_sched, and receive_leave
// undoes the registration and the hold together.
struct t_receive {
    t_object r_ob;
    void *r_outlet;
    t_through *r_hub;
    t_scheduler *r_sched;
    char r_unnamed;
};

// The stored atoms live in the hub, not here, so values attached to the same hub read and
// overwrite one shared message.
struct t_value {
    t_object v_ob;
    void *v_outlet;
    t_through *v_hub;
};

// Null until buses_init has built the class. The constructors test these and return null before
// that, so buses_init must run first.
t_messlist *s_send_ml = nullptr;
t_messlist *s_receive_ml = nullptr;
t_messlist *s_value_ml = nullptr;

// Slot 0 of a message list is special: its m_sym holds the class pointer, hence the cast. A class
// not built yet gives null.
t_class *class_of(t_messlist *ml) { return ml ? reinterpret_cast<t_class *>(ml[0].m_sym) : nullptr; }

const char *name_or(t_through *hub, const char *none) {
    t_symbol *s = through_getname(hub);
    return s && s->s_name ? s->s_name : none;
}

// The device of the host edition that hears what the patcher sends.
t_object *patcher_device() {
    // "#P" is a plain symbol binding, so what hangs on it is checked for a live object's magic
    // number before use. Without a patcher, or without an entry under the key, the send simply
    // keeps a null device.
    t_object *patcher = gensym("#P")->s_thing;
    if (!patcher || static_cast<t_ptr_uint>(patcher->o_magic) != ZAM_MAGIC) return nullptr;
    t_object *device = nullptr;
    if (object_obex_lookup(patcher, gensym("##plugdevice##"), &device) != ZAM_ERR_NONE) return nullptr;
    return device;
}

// ---- send ----

void send_free(t_send *x) {
    // Gives back the hold taken by through_new; clearing the pointer keeps a second call from
    // detaching twice.
    if (x->s_hub) through_detach(x->s_hub);
    x->s_hub = nullptr;
}

// This and the four senders below hand the message to the hub with the send's own scheduler and
// device, and pass 0 where send_preset passes 1.
void *send_bang(t_send *x) {
    through_scheduler_bang(x->s_hub, x->s_sched, x->s_device, 0);
    return nullptr;
}
void *send_int(t_send *x, t_atom_long n) {
    through_scheduler_int(x->s_hub, x->s_sched, x->s_device, 0, n);
    return nullptr;
}
void *send_float(t_send *x, double f) {
    through_scheduler_float(x->s_hub, x->s_sched, x->s_device, 0, f);
    return nullptr;
}
void *send_list(t_send *x, t_symbol *, short argc, t_atom *argv) {
    through_scheduler_list(x->s_hub, x->s_sched, x->s_device, 0, argc, argv);
    return nullptr;
}
void *send_anything(t_send *x, t_symbol *s, short argc, t_atom *argv) {
    through_scheduler_anything(x->s_hub, x->s_sched, x->s_device, 0, s, argc, argv);
    return nullptr;
}

// Appends one message of `from` to `to`, speaking for the send: its first
// atom becomes the send object and its second the symbol "send".
void preset_copy(t_send *x, void *to, std::vector<t_atom> &msg) {
    // An empty message adds nothing, not even a semicolon. send_preset relies on this for its last
    // call, which has nothing left when the data ended in a semicolon.
    if (msg.empty()) return;
    static t_symbol *const send = gensym("send");
    atom_setobj(&msg[0], x);
    if (msg.size() > 1) atom_setsym(&msg[1], send);
    t_atom semi;
    semi.a_type = A_SEMI;
    semi.a_w.w_long = 0;
    // binbuf_insq counts atoms in 16 bits: a longer message goes in pieces.
    size_t at = 0;
    // For example, 40000 atoms go in as 32767 and then 7233. The semicolon follows after the loop,
    // so the pieces still read as one message.
    while (at < msg.size()) {
        const size_t n = std::min<size_t>(msg.size() - at, 32767);
        if (binbuf_insq(to, static_cast<short>(n), msg.data() + at, 1, 0) != ZAM_ERR_NONE) return;
        at += n;
    }
    binbuf_insq(to, 1, &semi, 1, 0);
}

// Collects the receivers' answers to "preset" under the send's name. The symbol "_preset" is
// pointed at a scratch binbuf while the message goes out, so what receivers add through that
// symbol lands there; the messages are then rewritten by preset_copy and appended to the binbuf
// that was bound before.
void *send_preset(t_send *x) {
    t_symbol *ps = gensym("_preset");
    static t_symbol *const preset = gensym("preset");
    void *fresh = binbuf_new();
    if (!fresh) return nullptr;
    t_object *prev = ps->s_thing;
    ps->s_thing = static_cast<t_object *>(fresh);
    through_scheduler_sendit(x->s_hub, x->s_sched, x->s_device, 1, preset, 0, nullptr);
    // The old binding must return before the scratch binbuf is freed, or the symbol would be left
    // pointing at freed memory. With no earlier binding there is nowhere to copy to, and what was
    // collected is dropped.
    ps->s_thing = prev;
    if (prev) {
        // Each message is read whole, however long (a fixed buffer would
        // cut long ones short).
        std::vector<t_atom> msg;
        t_atom_long ti = 0, vo = 0;
        t_atom a;
        // ti and vo are the read position that binbuf_getatom advances; the loop ends at its first
        // nonzero result.
        while (binbuf_getatom(fresh, &ti, &vo, &a) == 0) {
            if (a.a_type == A_SEMI) {
                preset_copy(x, prev, msg);
                msg.clear();
            } else {
                msg.push_back(a);
            }
        }
        // Flushes a last message that had no closing semicolon.
        preset_copy(x, prev, msg);
    }
    freeobject(static_cast<t_object *>(fresh));
    return nullptr;
}

t_atom_long send_checkin(t_send *, void *, t_atom_long) { return 0; }

void *send_assist(t_send *x, void *, t_atom_long, t_atom_long, char *dst) {
    if (dst) std::snprintf(dst, ASSIST_STRING_MAXSIZE, "Message to Send to receive %s", name_or(x->s_hub, ""));
    return nullptr;
}

// Shared by the three classes, so a double-click on their boxes does nothing.
void *nothing_dblclick(void *) { return nullptr; }

// ---- receive ----

void receive_leave(t_receive *x) {
    if (!x->r_hub) return;
    through_rm(x->r_hub, x->r_sched, x->r_outlet);
    through_detach(x->r_hub);
    x->r_hub = nullptr;
}

void receive_free(t_receive *x) { receive_leave(x); }

// Moves the outlet to the hub of another name. The same name again changes nothing, and an empty
// name just disconnects.
void *receive_doset(t_receive *x, t_symbol *name, short, t_atom *) {
    if (!name) name = gensym("");
    if (x->r_hub && through_getname(x->r_hub) == name) return nullptr;
    if (!x->r_hub && !name->s_name[0]) return nullptr;
    if (!name->s_name[0]) {
        receive_leave(x);
        return nullptr;
    }
    t_through *hub = through_new(name);
    if (!hub) return nullptr;
    // The new hub is in hand before the old one is left, so a failed through_new keeps the present
    // connection.
    receive_leave(x);
    x->r_hub = hub;
    through_add(hub, x->r_sched, x->r_outlet);
    return nullptr;
}

// The change is deferred to receive_doset, so the box may still be on its old hub when this
// returns. A null name becomes the empty symbol, which disconnects.
void *receive_set(t_receive *x, t_symbol *name) {
    // Connections change on the main thread only.
    defer(x, as_method(receive_doset), name ? name : gensym(""), 0, nullptr);
    return nullptr;
}

void *receive_assist(t_receive *x, void *, t_atom_long msg, t_atom_long, char *dst) {
    if (!dst) return nullptr;
    if (msg == 1)
        std::snprintf(dst, ASSIST_STRING_MAXSIZE, "set Changes Receive Source (currently %s)",
                      name_or(x->r_hub, "not assigned"));
    else
        std::snprintf(dst, ASSIST_STRING_MAXSIZE, "Message Received from send %s", name_or(x->r_hub, ""));
    return nullptr;
}

// ---- value ----

void value_free(t_value *x) {
    // Gives back only this box's hold; the stored atoms belong to the hub.
    if (x->v_hub) through_detach(x->v_hub);
    x->v_hub = nullptr;
}

// Stores the message: the head atom (when given) and the atoms.
void value_store(t_value *x, const t_atom *head, short argc, const t_atom *argv) {
    // A negative count or a null array counts as no atoms, so a lone head can be stored with 0 and
    // null.
    if (argc < 0 || !argv) argc = 0;
    const int n = (head ? 1 : 0) + argc;
    // The hub takes its count as a short: a head plus 32767 atoms makes 32768 and is refused with
    // the posted error. The storage is resized here, before argv is read, so argv must not point
    // into the hub's own data.
    if (n > 32767 || through_newdata(x->v_hub, static_cast<short>(n)) != ZAM_ERR_NONE) {
        object_error(&x->v_ob, "out of memory for value");
        return;
    }
    t_atom *data = nullptr;
    through_getdata(x->v_hub, &data);
    if (!data) return;
    int i = 0;
    if (head) data[i++] = *head;
    for (short k = 0; k < argc; k++) data[i++] = argv[k];
}

void *value_int(t_value *x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    value_store(x, &a, 0, nullptr);
    return nullptr;
}
void *value_float(t_value *x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    value_store(x, &a, 0, nullptr);
    return nullptr;
}
// Stored as two atoms, the word "symbol" and the name, so value_bang later sends "symbol foo"
// rather than the bare message "foo".
void *value_symbol(t_value *x, t_symbol *s) {
    t_atom two[2];
    atom_setsym(two, gensym("symbol"));
    atom_setsym(two + 1, s ? s : gensym(""));
    value_store(x, two, 1, two + 1);
    return nullptr;
}
void *value_list(t_value *x, t_symbol *, short argc, t_atom *argv) {
    value_store(x, nullptr, argc, argv);
    return nullptr;
}
// The selector becomes the first atom: "foo 1 2" is stored as three atoms, and value_bang turns
// the leading symbol back into the selector.
void *value_anything(t_value *x, t_symbol *s, short argc, t_atom *argv) {
    t_atom head;
    atom_setsym(&head, s);
    value_store(x, &head, argc, argv);
    return nullptr;
}

// Sends the shared message in a form chosen by its atoms: a single 5 goes out as an int, 1 2 3 as
// a list, and foo 1 as message "foo" with one argument. An empty store sends nothing.
void *value_bang(t_value *x) {
    t_atom *data = nullptr;
    const short n = through_getdata(x->v_hub, &data);
    if (n <= 0 || !data) return nullptr;
    // A receiver may store into this value while it is sent: send a copy.
    t_atom local[16];
    std::vector<t_atom> big;
    t_atom *copy = local;
    // Up to 16 atoms are copied on the stack; longer messages use the heap.
    if (n > 16) {
        big.assign(data, data + n);
        copy = big.data();
    } else {
        std::memcpy(local, data, static_cast<size_t>(n) * sizeof(t_atom));
    }
    data = copy;
    if (n == 1) {
        if (data->a_type == A_LONG) outlet_int(x->v_outlet, data->a_w.w_long);
        else if (data->a_type == A_FLOAT) outlet_float(x->v_outlet, data->a_w.w_float);
        else if (data->a_type == A_SYM) outlet_anything(x->v_outlet, data->a_w.w_sym, 0, nullptr);
        return nullptr;
    }
    if (data->a_type == A_SYM) outlet_anything(x->v_outlet, data->a_w.w_sym, static_cast<short>(n - 1), data + 1);
    else outlet_list(x->v_outlet, gensym("list"), n, data);
    return nullptr;
}

void *value_assist(t_value *x, void *, t_atom_long msg, t_atom_long, char *dst) {
    if (!dst) return nullptr;
    if (msg == 1) std::snprintf(dst, ASSIST_STRING_MAXSIZE, "int or float Sets Value, bang Causes Output");
    else std::snprintf(dst, ASSIST_STRING_MAXSIZE, "Value Shared by All value %s Objects", name_or(x->v_hub, ""));
    return nullptr;
}

// Opens the build record of a box class whose constructor is newfn.
void open_box_class(const char *name, t_messlist **ident, method newfn, method freefn, size_t size, int type) {
    t_messlist newmess{};
    newmess.m_sym = gensym(name);
    c_setup(&newmess, gensym(name), 0, nullptr);
    setup(ident, newfn, freefn, static_cast<t_atom_long>(size), nullptr, type, 0);
}

} // namespace

void through_initclass();

extern "C" {

void buses_init(void) {
    through_initclass();
    // The null test on each list lets a repeated call skip classes that are already built.
    if (!s_send_ml) {
        open_box_class("send", &s_send_ml, as_method(send_new), as_method(send_free), sizeof(t_send), A_SYM);
        addbang(as_method(send_bang));
        addint(as_method(send_int));
        addfloat(as_method(send_float));
        addlist(as_method(send_list));
        addanything(as_method(send_anything));
        addmess(as_method(send_preset), "preset", 0);
        addmess(as_method(send_checkin), "checkin", A_CANT, 0);
        addmess(as_method(send_assist), "assist", A_CANT, 0);
        addmess(as_method(nothing_dblclick), "dblclick", A_CANT, 0);
        c_install(&s_send_ml);
    }
    if (!s_receive_ml) {
        open_box_class("receive", &s_receive_ml, as_method(receive_new), as_method(receive_free), sizeof(t_receive), A_DEFSYM);
        addmess(as_method(receive_set), "set", A_DEFSYM, 0);
        addmess(as_method(receive_assist), "assist", A_CANT, 0);
        addmess(as_method(nothing_dblclick), "dblclick", A_CANT, 0);
        c_install(&s_receive_ml);
    }
    if (!s_value_ml) {
        open_box_class("value", &s_value_ml, as_method(value_new), as_method(value_free), sizeof(t_value), A_GIMME);
        addint(as_method(value_int));
        addfloat(as_method(value_float));
        addmess(as_method(value_symbol), "symbol", A_SYM, 0);
        addlist(as_method(value_list));
        addanything(as_method(value_anything));
        addbang(as_method(value_bang));
        addmess(as_method(value_assist), "assist", A_CANT, 0);
        addmess(as_method(nothing_dblclick), "dblclick", A_CANT, 0);
        c_install(&s_value_ml);
    }
}

t_class *send_getclass(void) { return class_of(s_send_ml); }
t_class *receive_getclass(void) { return class_of(s_receive_ml); }
t_messlist *receive_getmesslist(void) { return s_receive_ml; }
t_class *value_getclass(void) { return class_of(s_value_ml); }

// The hub is obtained before the object, so each failure has just one thing to undo: if the object
// cannot be made, the hold is detached.
void *send_new(t_symbol *name) {
    if (!s_send_ml) return nullptr;
    if (!name) name = gensym("");
    t_through *hub = through_new(name);
    if (!hub) return nullptr;
    auto *x = static_cast<t_send *>(c_newobject(s_send_ml));
    if (!x) {
        through_detach(hub);
        return nullptr;
    }
    x->s_hub = hub;
    x->s_sched = scheduler_fromobject(&x->s_ob);
    x->s_device = patcher_device();
    return x;
}

// An empty name is allowed: the box starts without a hub and waits for "set". Otherwise the hub
// comes first, as in send_new.
void *receive_new(t_symbol *name) {
    if (!s_receive_ml) return nullptr;
    if (!name) name = gensym("");
    t_through *hub = nullptr;
    const bool unnamed = !name->s_name[0];
    if (!unnamed) {
        hub = through_new(name);
        if (!hub) return nullptr;
    }
    // The box counts the inlets after this: a named receive has none.
    class_of(s_receive_ml)->c_noinlet = unnamed ? 0 : 1;
    auto *x = static_cast<t_receive *>(c_newobject(s_receive_ml));
    if (!x) {
        if (hub) through_detach(hub);
        return nullptr;
    }
    x->r_outlet = outlet_new(x, nullptr);
    x->r_hub = hub;
    x->r_unnamed = unnamed ? 1 : 0;
    x->r_sched = scheduler_fromobject(&x->r_ob);
    // The outlet and scheduler must be in place by now, since the hub is given both.
    if (hub) through_add(hub, x->r_sched, x->r_outlet);
    return x;
}

void *value_new(t_symbol *, long argc, t_atom *argv) {
    if (!s_value_ml) return nullptr;
    if (argc < 1 || !argv || argv[0].a_type != A_SYM) {
        error("value: new: missing or bad arguments");
        return nullptr;
    }
    t_through *hub = through_new(argv[0].a_w.w_sym);
    if (!hub) return nullptr;
    auto *x = static_cast<t_value *>(c_newobject(s_value_ml));
    if (!x) {
        through_detach(hub);
        return nullptr;
    }
    x->v_outlet = outlet_new(x, nullptr);
    x->v_hub = hub;
    // Arguments after the name become the stored message: "value foo 1 2" stores 1 2, replacing
    // what other values named foo had stored. With the name alone, the shared contents stay as
    // they are.
    if (argc > 1) value_store(x, nullptr, static_cast<short>(argc - 1), argv + 1);
    return x;
}

} // extern "C"

// ---- The boxes of one bus, listed in a pop-up menu. ----

namespace {

// The hub a send, receive or value object is on, else null.
t_through *hub_of(t_object *ob) {
    if (!ob) return nullptr;
    t_class *c = object_class(ob);
    // Stopping at a null class also keeps an object without one from matching a list that is not
    // built yet, for which class_of gives null.
    if (!c) return nullptr;
    if (c == class_of(s_send_ml)) return reinterpret_cast<t_send *>(ob)->s_hub;
    if (c == class_of(s_receive_ml)) return reinterpret_cast<t_receive *>(ob)->r_hub;
    if (c == class_of(s_value_ml)) return reinterpret_cast<t_value *>(ob)->v_hub;
    return nullptr;
}

struct Listing {
    t_through *hub;
    std::vector<t_object *> *boxes;
};

// Upper limit on the boxes gathered in one search, which also bounds the length of the menu.
constexpr size_t kMaxListed = 256;

} // namespace

// Called for each patcher with the Listing as its argument. Boxes of other classes give a null
// hub, which cannot match because through_search turns a null hub away.
void through_search_fun(t_object *patcher, void *arg) {
    auto *l = static_cast<Listing *>(arg);
    for (t_object *b = jpatcher_get_firstobject(patcher); b && l->boxes->size() < kMaxListed;
         b = jbox_get_nextobject(b))
        if (hub_of(jbox_get_object(b)) == l->hub) l->boxes->push_back(b);
}

t_atom_long through_search(t_through *hub, std::vector<t_object *> *boxes) {
    if (!hub || !boxes) return 0;
    boxes->clear();
    Listing l{hub, boxes};
    patcher_eachdo(as_method(&through_search_fun), &l);
    return static_cast<t_atom_long>(boxes->size());
}

// Lists the boxes on the hub in a pop-up at the mouse and brings the chosen one into view. With no
// boxes found, no menu opens.
void through_dblclick(t_through *hub) {
    std::vector<t_object *> boxes;
    if (!through_search(hub, &boxes)) return;
    t_sysmenu *menu = sysmenu_new(877, "");
    if (!menu) return;
    // Items are added in the order of boxes, so the position picked in the menu leads straight
    // back to the box.
    for (t_object *b : boxes) {
        t_object *ob = jbox_get_object(b);
        t_symbol *title = object_attr_getsym(jbox_get_patcher(b), gensym("fulltitle"));
        char text[1024];
        snprintf(text, sizeof text, "%s %s (%s)", object_classname(ob)->s_name, hub->t_name->s_name,
                 title ? title->s_name : "");
        sysmenu_appendrawitem(menu, text);
    }
    t_atom_long mx = 0, my = 0;
    jmouse_getposition_global(&mx, &my);
    // Global coordinates are wider than the popup's shorts: 40000 becomes 32767 instead of
    // wrapping to a negative position.
    const auto clamp = [](t_atom_long v) { return static_cast<short>(std::max<t_atom_long>(-32768, std::min<t_atom_long>(32767, v))); };
    const t_atom_long chosen = sysmenu_popup(menu, clamp(my), clamp(mx), 0);
    sysmenu_dispose(menu);
    // The low 16 bits carry the item's position, counted from 1: position 3 is boxes[2]. Zero
    // means nothing was chosen, and a position outside the list is ignored.
    const t_atom_long pos = chosen & 0xffff;
    if (!chosen || pos < 1 || pos > static_cast<t_atom_long>(boxes.size())) return;
    // Shows the box: its patcher's window in front, the box selected.
    t_object *box = boxes[static_cast<size_t>(pos - 1)];
    t_object *patcher = jbox_get_patcher(box);
    if (!patcher) return;
    object_method(patcher, gensym("front"));
    if (t_object *view = jpatcher_get_firstview(patcher)) {
        t_atom a;
        atom_setobj(&a, box);
        object_attr_setvalueof(view, gensym("selectedboxes"), 1, &a);
    }
}
