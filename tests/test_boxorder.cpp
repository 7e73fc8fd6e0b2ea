// A box among its neighbours: z-order moves within and across the
// background partition, the background switch, connection checks with and
// without the class's own answer, the serving order of one outlet's
// connections, box paths across nested patchers, what a box accepts of a
// drag by its role and how a drop onto it runs, its drop roles, and the
// model of its context menu in a locked patcher.
#include "zam_test_support.h"
#include "box_test_support.h"

#include "core/runtime/inletoutlet_internal.h"
#include "jpatcherlib/box/boxorder_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jdrag.h"
#include "zam/zam_jpatcher_accessors.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {
std::vector<std::string> g_log;
} // namespace

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// ---- The boxes of the tests: the box is its own object with the inlets
// and outlets asked for; the "menu" class adds context-menu items, the
// "holding" class holds an object of its own. ----

struct OrderBox {
    t_jbox b;
    t_atom_long parameter_enable;
};

int g_inlets = 1, g_outlets = 1;
t_atom_long g_accept = -1; // what "connectionaccept" answers
int g_accept_calls = 0;
std::vector<std::string> g_menu_items; // what "locked_contextmenu" adds

void *orderbox_make(t_class *c, long argc, t_atom *argv) {
    auto *x = static_cast<OrderBox *>(object_alloc(c));
    if (!x) return nullptr;
    // Inlet 0 is the box itself unless the box is to have no inlets.
    jbox_new(&x->b, g_inlets > 0 ? JBOX_FLAG_DRAWFIRSTIN : 0, argc, argv);
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    for (int i = 1; i < g_inlets; i++) inlet_append(x, x, nullptr, nullptr);
    for (int i = 0; i < g_outlets; i++) outlet_append(x, nullptr, nullptr);
    if (t_object *d = object_dictionaryarg(argc, argv)) attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}
void *orderbox_free(OrderBox *x) {
    jbox_free(&x->b);
    return nullptr;
}

t_atom_long accept_connection(OrderBox *, t_object *, t_atom_long, t_atom_long, void *, void *) {
    g_accept_calls++;
    return g_accept;
}

void *box_read(OrderBox *x, t_symbol *s, long argc, t_atom *argv) {
    g_log.push_back(std::string(s->s_name) + " " + (argc > 0 ? atom_getsym(argv)->s_name : "") + " dropview " +
                    (x->b.b_dropview ? "set" : "null"));
    return nullptr;
}

void *locked_contextmenu(OrderBox *, t_atom_long *count, t_symbol **items) {
    if (*count == 0) {
        for (size_t i = 0; i < g_menu_items.size(); i++) items[i] = gensym(g_menu_items[i].c_str());
        *count = static_cast<t_atom_long>(g_menu_items.size());
    } else {
        g_log.push_back("own item " + std::to_string(*count));
    }
    return nullptr;
}

t_class *s_plain = nullptr, *s_accepting = nullptr, *s_menu = nullptr;
void *plain_new(t_symbol *, long argc, t_atom *argv) { return orderbox_make(s_plain, argc, argv); }
void *accepting_new(t_symbol *, long argc, t_atom *argv) { return orderbox_make(s_accepting, argc, argv); }
void *menu_new(t_symbol *, long argc, t_atom *argv) { return orderbox_make(s_menu, argc, argv); }

t_class *boxclass(t_class **slot, const char *name, method mnew) {
    if (*slot) return *slot;
    t_class *c = class_new(name, mnew, as_method(orderbox_free), sizeof(OrderBox), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(box_read), "read", A_GIMME, 0);
    *slot = c;
    return c;
}

void setup_classes() {
    if (s_plain) return;
    class_register(S("box"), boxclass(&s_plain, "order_box", as_method(plain_new)));
    t_class *a = boxclass(&s_accepting, "order_acceptingbox", as_method(accepting_new));
    class_addmethod(a, as_method(accept_connection), "connectionaccept", A_CANT, 0);
    class_register(S("box"), a);
    t_class *m = boxclass(&s_menu, "order_menubox", as_method(menu_new));
    class_addmethod(m, as_method(locked_contextmenu), "locked_contextmenu", A_CANT, 0);
    class_addattr(m, attr_offset_new("parameter_enable", S("long"), 0, nullptr, nullptr,
                                     offsetof(OrderBox, parameter_enable)));
    class_register(S("box"), m);
}

// ---- An object a box holds: attributes "gain" and the drop roles, and
// answers to drags by lock. ----

struct Inner {
    t_object ob;
    void *obex;
    t_atom_long gain;
    t_symbol *droprole_locked;
    t_symbol *droprole_unlocked;
};
t_class *s_inner = nullptr;
void *inner_accepts_locked(Inner *, t_object *, t_object *) {
    g_log.push_back("acceptsdrag_locked");
    return reinterpret_cast<void *>(7);
}
void *inner_accepts_unlocked(Inner *, t_object *, t_object *) {
    g_log.push_back("acceptsdrag_unlocked");
    return reinterpret_cast<void *>(3);
}
t_object *new_inner() {
    if (!s_inner) {
        s_inner = class_new("order_inner", nullptr, nullptr, sizeof(Inner), nullptr, 0);
        class_obexoffset_set(s_inner, offsetof(Inner, obex));
        class_addattr(s_inner, attr_offset_new("gain", S("long"), 0, nullptr, nullptr, offsetof(Inner, gain)));
        class_addattr(s_inner, attr_offset_new("droprole_locked", S("symbol"), 0, nullptr, nullptr,
                                               offsetof(Inner, droprole_locked)));
        class_addattr(s_inner, attr_offset_new("droprole_unlocked", S("symbol"), 0, nullptr, nullptr,
                                               offsetof(Inner, droprole_unlocked)));
        class_addmethod(s_inner, as_method(inner_accepts_locked), "acceptsdrag_locked", A_CANT, 0);
        class_addmethod(s_inner, as_method(inner_accepts_unlocked), "acceptsdrag_unlocked", A_CANT, 0);
        class_register(S("nobox"), s_inner);
    }
    auto *x = static_cast<Inner *>(object_alloc(s_inner));
    x->droprole_locked = S("player");
    x->droprole_unlocked = S("file");
    return &x->ob;
}

// ---- Things dragged: a name and a drag role. ----

struct Thing {
    t_object ob;
    t_symbol *name;
    t_symbol *dragrole;
};
t_class *s_thing = nullptr;
void *thing_getname(Thing *x, t_symbol **out) {
    if (out) *out = x->name;
    return nullptr;
}
t_object *thing(const char *name, const char *role) {
    if (!s_thing) {
        s_thing = class_new("order_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
        class_addmethod(s_thing, as_method(thing_getname), "getname", A_CANT, 0);
        class_addattr(s_thing, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr, offsetof(Thing, dragrole)));
        class_register(S("nobox"), s_thing);
    }
    auto *x = static_cast<Thing *>(object_alloc(s_thing));
    x->name = S(name);
    x->dragrole = S(role);
    return &x->ob;
}

void pump() {
    for (int i = 0; i < 20; i++) sched_dequeue();
}

class BoxOrder : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_inlets = g_outlets = 1;
        g_accept = -1;
        g_accept_calls = 0;
        g_menu_items.clear();
        loadbang_clearqueue();
        setup_classes();
        p = newpatcher();
    }
    void TearDown() override {
        zam_box::set_context_menu_runner(nullptr);
        if (view) {
            jpatcher_unlinkview(p, &view->ob);
            object_free(view);
        }
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) object_free(*it);
        object_free(p);
        loadbang_clearqueue();
        pump();
    }
    t_object *newpatcher() { return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr)); }

    t_object *make(t_object *in, const char *cls, t_rect r, const char *id = nullptr, bool background = false,
                   int inlets = 1, int outlets = 1) {
        g_inlets = inlets;
        g_outlets = outlets;
        t_object *d = dictionary_new();
        t_atom a[4];
        atom_setfloat(a, r.x);
        atom_setfloat(a + 1, r.y);
        atom_setfloat(a + 2, r.width);
        atom_setfloat(a + 3, r.height);
        dictionary_appendatoms(d, S("patching_rect"), 4, a);
        if (id) dictionary_appendsym(d, S("id"), S(id));
        if (background) dictionary_appendlong(d, S("background"), 1);
        t_object *b = boxtest::construct(in, cls, d);
        EXPECT_NE(b, nullptr);
        return b;
    }
    t_object *make(const char *id, bool background = false) {
        return make(p, "order_box", {0, 0, 40, 20}, id, background);
    }

    // The ids of the patcher's boxes in list order.
    std::string order(t_object *in = nullptr) {
        std::string s;
        t_linklist *l = jpatcher_getboxlist(in ? in : p);
        for (t_atom_long i = 0; i < linklist_getsize(l); i++) {
            if (!s.empty()) s += " ";
            s += jbox_get_id(static_cast<t_object *>(linklist_getindex(l, i)))->s_name;
        }
        return s;
    }
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S(id)); }

    // Puts the boxes in this list order (ids separated by spaces).
    void arrange(const std::vector<const char *> &ids) {
        t_linklist *l = jpatcher_getboxlist(p);
        for (const char *id : ids) {
            linklist_chuckobject(l, box(id));
            linklist_append(l, box(id));
        }
    }

    boxtest::View *watch() {
        view = boxtest::newview(&g_log, boxtest::kBoxNames);
        jpatcher_linkview(p, &view->ob);
        pump();
        g_log.clear();
        return view;
    }
    long notes(const char *name) { return std::count(g_log.begin(), g_log.end(), std::string(name)); }

    t_object *keep(t_object *o) {
        owned.push_back(o);
        return o;
    }

    t_object *p = nullptr;
    boxtest::View *view = nullptr;
    std::vector<t_object *> owned;
};

// Boxes A, B in the background and E, F in front: list A B E F.
class ZOrder : public BoxOrder {
protected:
    void SetUp() override {
        BoxOrder::SetUp();
        // New boxes enter at the back: made last, first in the list.
        make("F");
        make("E");
        make("B", true);
        make("A", true);
        ASSERT_EQ(order(), "A B E F");
        ASSERT_EQ(jpatcher_getbgcount(p), 2);
        watch();
    }
};

} // namespace

// ---- Z-order. ----

TEST_F(ZOrder, MovesKeepTheBackgroundPartitionUnlessTheyOrderByBox) {
    struct Case {
        const char *message, *box, *other;
        long answer;
        const char *after;
        long zorders;
    };
    const Case cases[] = {
        {"bringtofront", "A", nullptr, 0, "B A E F", 1},
        {"bringtofront", "E", nullptr, 0, "A B F E", 1},
        {"sendtoback", "F", nullptr, 0, "A B F E", 1},
        {"sendtoback", "B", nullptr, 0, "B A E F", 1},
        {"bringforward", "F", nullptr, 0, "A B E F", 1}, // last: told, not moved
        {"bringforward", "B", nullptr, 0, "A B E F", 1}, // front of the background
        {"bringforward", "A", nullptr, 0, "B A E F", 1},
        {"bringforward", "E", nullptr, 0, "A B F E", 1},
        {"sendbackward", "A", nullptr, -1, "A B E F", 0}, // first
        {"sendbackward", "E", nullptr, 0, "A B E F", 1},  // back of the foreground
        {"sendbackward", "F", nullptr, 0, "A B F E", 1},
        {"sendbackward", "B", nullptr, 0, "B A E F", 1},
        {"orderbefore", "F", "A", 0, "F A B E", 1},
        {"orderafter", "A", "F", 0, "B E F A", 1},
        {"orderbefore", "E", "-", 0, "A B F E", 1}, // none: to the front
        {"orderafter", "B", "-", 0, "B A E F", 1},  // none: to the back
        {"orderincrement", "A", nullptr, 0, "B A E F", 1},
        {"orderincrement", "F", nullptr, -1, "A B E F", 0},
        {"orderdecrement", "F", nullptr, 0, "A B F E", 1},
        {"orderdecrement", "A", nullptr, -1, "A B E F", 0},
    };
    for (const Case &k : cases) {
        arrange({"A", "B", "E", "F"});
        g_log.clear();
        void *r;
        if (k.other)
            r = object_method(box(k.box), S(k.message), std::string(k.other) == "-" ? nullptr : box(k.other));
        else
            r = object_method(box(k.box), S(k.message));
        pump();
        const std::string label = std::string(k.message) + " " + k.box + (k.other ? std::string(" ") + k.other : "");
        EXPECT_EQ(static_cast<long>(reinterpret_cast<t_ptr_int>(r)), k.answer) << label;
        EXPECT_EQ(order(), k.after) << label;
        EXPECT_EQ(notes("zorder"), k.zorders) << label;
    }
}

TEST_F(ZOrder, ABoxMadeToComeToTheFrontStaysInItsLayer) {
    struct Case {
        const char *id;
        bool background;
        const char *after;
    };
    for (const Case &k : {Case{"G", true, "A B G E F"}, Case{"H", false, "A B G E F H"}}) {
        t_object *d = dictionary_new();
        dictionary_appendsym(d, S("id"), S(k.id));
        dictionary_appendlong(d, S("orderfront"), 1);
        if (k.background) dictionary_appendlong(d, S("background"), 1);
        ASSERT_NE(boxtest::construct(p, "order_box", d), nullptr);
        EXPECT_EQ(order(), k.after) << k.id;
    }
    EXPECT_EQ(jpatcher_getbgcount(p), 3);
}

TEST_F(ZOrder, CanMoveAnswersFollowTheLayers) {
    struct Case {
        const char *box;
        long forward, backward;
    };
    for (const Case &k : {Case{"A", 1, 0}, Case{"B", 0, 1}, Case{"E", 1, 0}, Case{"F", 0, 1}}) {
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(box(k.box), S("canmoveforward"))), k.forward) << k.box;
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(box(k.box), S("canmovebackward"))), k.backward) << k.box;
    }
}

TEST_F(ZOrder, BoxesOutsideTheListOrOfAnotherPatcherAreRefused) {
    t_object *q = keep(newpatcher());
    t_object *stranger = keep(make(q, "order_box", {0, 0, 10, 10}, "S"));
    EXPECT_EQ(jbox_orderbefore(box("E"), stranger), -1);
    EXPECT_EQ(jbox_orderafter(stranger, box("A")), -1);
    // A box taken out of its patcher's list answers -1 to every move.
    t_object *e = box("E");
    linklist_chuckobject(jpatcher_getboxlist(p), e);
    for (auto f : {jbox_bringtofront, jbox_sendtoback, jbox_bringforward, jbox_sendbackward, jbox_orderincrement,
                   jbox_orderdecrement})
        EXPECT_EQ(f(e), -1);
    EXPECT_EQ(jbox_canmoveforward(e), 0);
    EXPECT_EQ(order(), "A B F");
    EXPECT_EQ(order(q), "S");
    pump();
    EXPECT_EQ(notes("zorder"), 0);
    linklist_append(jpatcher_getboxlist(p), e);
}

TEST_F(ZOrder, TheBackgroundSwitchMovesTheBoxToTheBackOfItsNewLayer) {
    object_attr_setlong(box("E"), S("background"), 1);
    pump();
    EXPECT_EQ(order(), "E A B F");
    EXPECT_EQ(jpatcher_getbgcount(p), 3);
    EXPECT_EQ(object_attr_getlong(p, S("bgcount")), 3); // the walked count agrees
    EXPECT_EQ(g_log, (std::vector<std::string>{"zorder", "background"}));
    // Setting the same value again changes nothing.
    g_log.clear();
    object_attr_setlong(box("E"), S("background"), 1);
    pump();
    EXPECT_TRUE(g_log.empty());
    // Out of the background through the accessor: counted once.
    jbox_set_background(box("A"), 0);
    EXPECT_EQ(order(), "E B A F");
    EXPECT_EQ(jpatcher_getbgcount(p), 2);
    EXPECT_EQ(object_attr_getlong(p, S("bgcount")), 2);
    // The partition holds for the moves that follow.
    jbox_bringtofront(box("E"));
    EXPECT_EQ(order(), "B E A F");
}

// ---- Connection checks. ----

TEST_F(BoxOrder, ConnectionChecksAnswerZeroWhenAnythingIsMissing) {
    t_object *src = make(p, "order_box", {0, 0, 40, 20}, "src", false, 1, 2);
    t_object *dst = make(p, "order_box", {0, 50, 40, 20}, "dst", false, 2, 1);
    t_object *sink = make(p, "order_box", {0, 90, 40, 20}, "sink", false, 0, 0);
    g_inlets = 1;
    struct Case {
        t_object *dst, *src;
        t_atom_long outlet, inlet, answer;
        const char *what;
    };
    const Case cases[] = {
        {dst, src, 0, 0, -1, "both given"},
        {dst, src, 1, 1, -1, "last outlet to last inlet"},
        {nullptr, src, 0, 0, 0, "no destination"},
        {dst, nullptr, 0, 0, 0, "no source"},
        {src, src, 0, 0, 0, "the same box"},
        {sink, src, 0, -1, 0, "a destination without inlets"},
        {dst, sink, -1, 0, 0, "a source without outlets"},
        {dst, src, 2, 0, 0, "an outlet past the end"},
        {dst, src, 0, 2, 0, "an inlet past the end"},
        {dst, src, -1, -1, 0, "neither index"},
        {dst, src, -2, 0, 0, "a negative outlet other than any"},
        {dst, src, 1, -1, -1, "any inlet"},
        {dst, src, -1, 1, -1, "any outlet"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(jbox_outletcanconnecttoinlet(k.dst, k.src, k.outlet, k.inlet), k.answer) << k.what;
    EXPECT_EQ(jbox_outletcanconnect(dst, src, 1), -1);
    EXPECT_EQ(jbox_inletcanconnect(dst, src, 1), -1);
    EXPECT_EQ(jbox_inletcanconnect(dst, src, 5), 0);
}

TEST_F(BoxOrder, TheSourceClassDecidesFirstAndMinusOneLeavesItToTheOutlet) {
    t_object *src = make(p, "order_acceptingbox", {0, 0, 40, 20}, "src", false, 1, 1);
    t_object *dst = make(p, "order_box", {0, 50, 40, 20}, "dst", false, 1, 1);
    // A second connection to the same inlet is one the outlet refuses.
    t_object *taken = make(p, "order_box", {100, 50, 40, 20}, "taken", false, 1, 1);
    ASSERT_EQ(outlet_add(jbox_getoutlet(src, 0), jbox_getinlet(taken, 0)), 0);
    struct Case {
        t_atom_long accept;
        t_object *dst;
        t_atom_long answer;
        const char *what;
    };
    const Case cases[] = {
        {-1, dst, -1, "-1 lets the outlet accept"},
        {-1, taken, 0, "-1 lets the outlet refuse"},
        {0, dst, 0, "0 refuses what the outlet would take"},
        {1, taken, -1, "1 accepts what the outlet would refuse"},
        {5, dst, -1, "any other value accepts"},
    };
    for (const Case &k : cases) {
        g_accept = k.accept;
        g_accept_calls = 0;
        EXPECT_EQ(jbox_outletcanconnecttoinlet(k.dst, src, 0, 0), k.answer) << k.what;
        EXPECT_EQ(g_accept_calls, 1) << k.what;
    }
    // With one index the class is not asked: the outlet decides alone.
    g_accept = 0;
    g_accept_calls = 0;
    EXPECT_EQ(jbox_outletcanconnect(dst, src, 0), -1);
    EXPECT_EQ(jbox_outletcanconnect(taken, src, 0), 0);
    EXPECT_EQ(g_accept_calls, 0);
    outlet_rm(jbox_getoutlet(src, 0), jbox_getinlet(taken, 0));
}

// ---- The serving order of an outlet's connections. ----

namespace {

// The receivers' box ids (with the inlet number) in the outlet's order.
std::string served(void *outlet) {
    std::string s;
    for (t_dll *n = static_cast<t_outlet *>(outlet)->o_connections; n; n = n->d_next) {
        void *t = n->d_target;
        t_object *owner = zam_io::is_inlet(t) ? static_cast<t_inlet *>(t)->i_owner : static_cast<t_object *>(t);
        if (!s.empty()) s += " ";
        s += jbox_get_id(owner)->s_name;
        if (zam_io::is_inlet(t)) s += "/" + std::to_string(jbox_getinletindex(owner, t));
    }
    return s;
}

} // namespace

TEST_F(BoxOrder, AnOutletServesRightToLeftThenBottomToTop) {
    struct Case {
        const char *what;
        std::vector<t_rect> receivers; // made and connected in this order, ids r0, r1, ...
        const char *served;
    };
    const Case cases[] = {
        {"x 10 and x 200", {{10, 100, 40, 20}, {200, 100, 40, 20}}, "r1 r0"},
        {"one x, bottom first", {{50, 100, 40, 20}, {50, 300, 40, 20}, {50, 200, 40, 20}}, "r1 r2 r0"},
        // A new connection enters at the head of the outlet's list: among
        // receivers that compare equal the newest stays first.
        {"equal places keep their order", {{50, 100, 40, 20}, {50, 100, 40, 20}}, "r1 r0"},
        {"less than a unit apart keeps the order", {{10.9, 100, 40, 20}, {10.2, 100, 40, 20}}, "r1 r0"},
        {"beyond 16 bits", {{30000, 0, 40, 20}, {70000, 0, 40, 20}, {40000, 0, 40, 20}}, "r1 r2 r0"},
        {"negative places", {{-500, 0, 40, 20}, {-20, 0, 40, 20}}, "r1 r0"},
    };
    int n = 0;
    for (const Case &k : cases) {
        t_object *src = keep(make(p, "order_box", {0, 0, 40, 20}, ("s" + std::to_string(n++)).c_str()));
        std::vector<t_object *> rs;
        std::map<std::string, std::string> name; // box id -> r0, r1, ...
        for (size_t i = 0; i < k.receivers.size(); i++) {
            t_object *r = make(p, "order_box", k.receivers[i], nullptr);
            name[jbox_get_id(r)->s_name] = "r" + std::to_string(i);
            rs.push_back(r);
        }
        for (t_object *r : rs) ASSERT_EQ(jpatcher_connectobj(p, src, 0, r, 0, 0, 0, 0), 0) << k.what;
        std::string got;
        for (t_dll *d = static_cast<t_outlet *>(jbox_getoutlet(src, 0))->o_connections; d; d = d->d_next)
            got += (got.empty() ? "" : " ") + name[jbox_get_id(static_cast<t_object *>(d->d_target))->s_name];
        EXPECT_EQ(got, k.served) << k.what;
        for (t_object *r : rs) object_free(r);
    }
}

TEST_F(BoxOrder, AnInletsPlaceIsItsBoxPlusItsWholeXPosition) {
    // One wide receiver with its right inlet beyond 32,767 units from its
    // left edge, and a narrow one between its two inlets.
    t_object *src = make(p, "order_box", {0, 0, 40, 20}, "src");
    t_object *wide = make(p, "order_box", {100, 50, 80000, 20}, "wide", false, 2, 0);
    t_object *mid = make(p, "order_box", {40000, 50, 40, 20}, "mid", false, 1, 0);
    ASSERT_GT(jbox_inlet_xpos(jbox_getinlet(wide, 1)), 32767);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, wide, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, mid, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, wide, 1, 0, 0, 0), 0);
    EXPECT_EQ(served(jbox_getoutlet(src, 0)), "wide/1 mid wide");
    // The legacy 16-bit answer is held at its limit; the order is not.
    EXPECT_EQ(jbox_inlet_xpos16(jbox_getinlet(wide, 1)), 32767);
    // Moving a receiver and sorting again follows the new places.
    const t_pt far{90000, 50};
    jbox_set_patching_position(mid, &far);
    jbox_sort_outlet(src, jbox_getoutlet(src, 0));
    EXPECT_EQ(served(jbox_getoutlet(src, 0)), "mid wide/1 wide");
}

TEST(BoxOrderSort, TheFastOrdersAreTheInsertionOrder) {
    // Whole-number places (the sort), places a fraction of a unit apart
    // (the blocks) and the values that are no places at all, in counts
    // below and well above the size at which the blocks take over; many
    // ties and near ties in a small range.
    const double special[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::nan(""), 0.5, -0.5, 1e300};
    std::mt19937 rng(42);
    for (int round = 0; round < 600; round++) {
        const int kind = round % 3; // 0 whole, 1 fractional, 2 with special values
        std::uniform_int_distribution<int> coord(-8, 8), size(0, round % 5 == 0 ? 700 : 120), pick(0, 7), one(0, 9);
        std::vector<zam_box::Receiver> a(static_cast<size_t>(size(rng)));
        for (size_t i = 0; i < a.size(); i++) {
            auto value = [&]() {
                double v = coord(rng);
                if (kind >= 1) v *= 0.35;
                if (kind == 2 && one(rng) == 0) v = special[pick(rng)];
                return v;
            };
            const double x = value(), y = value();
            a[i] = {reinterpret_cast<void *>(i + 1), x, y};
        }
        std::vector<zam_box::Receiver> b = a;
        zam_box::order_receivers(a);
        zam_box::order_receivers_by_insertion(b);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++)
            ASSERT_EQ(a[i].node, b[i].node) << "round " << round << " kind " << kind << " at " << i;
    }
    // Places less than a unit apart are no sort order: the insertion
    // itself decides (10.2 and 10.9 compare equal, 10.9 and 11.5 too, 10.2
    // and 11.5 do not).
    std::vector<zam_box::Receiver> f = {{reinterpret_cast<void *>(1), 10.9, 0},
                                        {reinterpret_cast<void *>(2), 10.2, 0},
                                        {reinterpret_cast<void *>(3), 11.5, 0}};
    std::vector<zam_box::Receiver> g = f;
    zam_box::order_receivers(f);
    zam_box::order_receivers_by_insertion(g);
    for (size_t i = 0; i < f.size(); i++) EXPECT_EQ(f[i].node, g[i].node);
    EXPECT_EQ(f[0].node, reinterpret_cast<void *>(1));
    EXPECT_EQ(f[1].node, reinterpret_cast<void *>(3));
    EXPECT_EQ(f[2].node, reinterpret_cast<void *>(2));
}

// ---- Box paths. ----

namespace {

// An object that owns a patcher without a box of its own: its "#B" names
// the box standing for it, "getindex" numbers the patcher.
struct Owner {
    t_object ob;
    void *obex;
    t_atom_long index;
};
t_class *s_owner = nullptr;
void *owner_getindex(Owner *x, t_object *) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->index)); }
t_object *new_owner(t_object *box, t_atom_long index) {
    if (!s_owner) {
        s_owner = class_new("order_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_obexoffset_set(s_owner, offsetof(Owner, obex));
        class_addmethod(s_owner, as_method(owner_getindex), "getindex", A_CANT, 0);
        class_register(S("nobox"), s_owner);
    }
    auto *x = static_cast<Owner *>(object_alloc(s_owner));
    x->index = index;
    object_obex_store(x, S("#B"), box);
    return &x->ob;
}

} // namespace

TEST_F(BoxOrder, ABoxPathNamesTheHoldingBoxesOutermostFirst) {
    EXPECT_EQ(jbox_get_boxpath(nullptr), S(""));
    t_object *top = make("obj-3");
    EXPECT_EQ(jbox_get_boxpath(top), S("obj-3"));
    // A subpatcher held by box obj-12.
    t_object *holder = make("obj-12");
    t_object *sub = keep(newpatcher());
    jpatcher_set_box(sub, holder);
    t_object *inner = keep(make(sub, "order_box", {0, 0, 10, 10}, "obj-7"));
    EXPECT_EQ(jbox_get_boxpath(inner), S("obj-12::obj-7"));
    // A patcher owned by an object standing in box obj-12 that numbers it 5;
    // a number of 0 adds nothing.
    struct Case {
        t_atom_long index;
        const char *path;
    };
    for (const Case &k : {Case{5, "obj-12.5::obj-7"}, Case{0, "obj-12::obj-7"}}) {
        t_object *voice = newpatcher();
        t_object *owner = new_owner(holder, k.index);
        jpatcher_set_assoc(voice, owner);
        t_object *b = make(voice, "order_box", {0, 0, 10, 10}, "obj-7");
        EXPECT_EQ(jbox_get_boxpath(b), S(k.path)) << k.index;
        object_free(b);
        object_free(voice);
        object_free(owner);
    }
    jpatcher_set_box(sub, nullptr);
}

TEST_F(BoxOrder, LongPathsAreWholeAndStayApart) {
    // Three levels of 1,500-character ids: 4,500 characters and more, twice,
    // differing only in the innermost id's last character.
    const std::string a(1500, 'a'), b(1500, 'b'), c(1499, 'c');
    t_object *outer = make(a.c_str());
    t_object *sub1 = keep(newpatcher());
    jpatcher_set_box(sub1, outer);
    t_object *middle = keep(make(sub1, "order_box", {0, 0, 10, 10}, b.c_str()));
    t_object *sub2 = keep(newpatcher());
    jpatcher_set_box(sub2, middle);
    t_object *x = keep(make(sub2, "order_box", {0, 0, 10, 10}, (c + "x").c_str()));
    t_object *y = keep(make(sub2, "order_box", {0, 0, 10, 10}, (c + "y").c_str()));
    const std::string px = jbox_get_boxpath(x)->s_name, py = jbox_get_boxpath(y)->s_name;
    EXPECT_EQ(px, a + "::" + b + "::" + c + "x");
    EXPECT_EQ(py, a + "::" + b + "::" + c + "y");
    EXPECT_NE(px, py);
    jpatcher_set_box(sub2, nullptr);
    jpatcher_set_box(sub1, nullptr);
}

// ---- Drags onto a box. ----

namespace {

// A box holding the object "order_inner".
t_object *holding(BoxOrder &, t_object *box, t_object *inner) {
    jbox_set_object(box, inner);
    object_obex_store(inner, gensym("#B"), box);
    return box;
}

} // namespace

TEST_F(BoxOrder, WhatABoxAcceptsFollowsTheLockAndTheDragRole) {
    t_object *plain = make("plain");
    t_object *inner = keep(new_inner());
    t_object *held = holding(*this, make("held"), inner);
    boxtest::View *v = watch();
    struct Case {
        const char *what;
        t_object *box;
        bool locked;
        const char *item, *role;
        t_ptr_int answer;
        const char *action, *log;
    };
    const Case cases[] = {
        {"attribute of the box", plain, false, "patching_rect", "attribute", 1, "drag_attr_connectmessage", ""},
        {"attribute of the object", held, false, "gain", "attribute", 1, "drag_attr_connectmessage", ""},
        {"attribute only the box has", held, false, "hint", "attribute", 1, "drag_attr_connectmessage", ""},
        {"attribute neither has", held, false, "nosuchthing", "attribute", 0, nullptr, ""},
        {"prototype the class lacks", plain, false, "/no/such/proto.zampat", "prototype", 0, nullptr, ""},
        {"other role unlocked, object answers", held, false, "x.wav", "file", 3, nullptr, "acceptsdrag_unlocked"},
        {"other role unlocked, nobody answers", plain, false, "x.wav", "file", 0, nullptr, ""},
        {"locked, object answers", held, true, "gain", "attribute", 7, nullptr, "acceptsdrag_locked"},
        {"locked, nobody answers", plain, true, "patching_rect", "attribute", 0, nullptr, ""},
    };
    for (const Case &k : cases) {
        v->locked = k.locked;
        g_log.clear();
        t_object *drag = jdrag_new();
        jdrag_addsource(drag, keep(thing(k.item, k.role)), nullptr);
        const auto r = reinterpret_cast<t_ptr_int>(object_method(k.box, S("acceptsdrag"), drag, &v->ob));
        EXPECT_EQ(r, k.answer) << k.what;
        EXPECT_EQ(jdrag_actioncount(drag), k.action ? 1 : 0) << k.what;
        if (k.action && jdrag_actioncount(drag) == 1) {
            EXPECT_STREQ(jdrag_actiondescription(drag, 0), "Connect a message box to this object") << k.what;
        }
        std::vector<std::string> want;
        if (*k.log) want.push_back(k.log);
        std::vector<std::string> got;
        for (const std::string &s : g_log)
            if (s.rfind("acceptsdrag", 0) == 0) got.push_back(s);
        EXPECT_EQ(got, want) << k.what;
        jdrag_free(drag);
    }
    v->locked = 0;
    jbox_set_object(held, nullptr);
}

TEST_F(BoxOrder, ADropRunsTheOfferedActionWithTheViewOfTheDrop) {
    t_object *b = make("target");
    boxtest::View *v = watch();
    t_object *drag = jdrag_new();
    jdrag_addsource(drag, keep(thing("song.txt", "file")), nullptr);
    object_method(b, S("dragenter"), drag, &v->ob, nullptr, nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(b)->b_draghilite, 1);
    // The box offers reading the item with its own "read".
    jdrag_box_add(drag, b, S("read"));
    ASSERT_GE(jdrag_actioncount(drag), 1);
    object_method(b, S("dragdrop"), drag, &v->ob, nullptr, reinterpret_cast<void *>(30), reinterpret_cast<void *>(40));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), std::string("read song.txt dropview set")), 1);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(b)->b_draghilite, 0);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(b)->b_dropview, nullptr);
    jdrag_free(drag);
}

TEST_F(BoxOrder, DropRolesFollowTheLockOfTheDropOrThePatcher) {
    t_object *inner = keep(new_inner());
    t_object *held = holding(*this, make("held"), inner);
    t_object *plain = make("plain");
    boxtest::View *v = watch();
    // The patcher's lock follows its views; set here as a view would.
    char &locked = zam_jpatcher::P(p)->locked;
    locked = 0;
    auto roles = [](t_object *b) {
        t_atom_long n = 0;
        t_atom *a = nullptr;
        std::string s;
        if (object_attr_getvalueof(b, gensym("droprole"), &n, &a) == 0)
            for (t_atom_long i = 0; i < n; i++) s += std::string(i ? " " : "") + atom_getsym(a + i)->s_name;
        if (a) sysmem_freeptr(a);
        return s;
    };
    EXPECT_EQ(roles(held), "box file");
    EXPECT_EQ(roles(plain), "box");
    locked = 1;
    EXPECT_EQ(roles(held), "player");
    EXPECT_EQ(roles(plain), "");
    // During a drop the drop's view decides, not the patcher.
    v->locked = 0;
    reinterpret_cast<t_jbox *>(held)->b_dropview = &v->ob;
    EXPECT_EQ(roles(held), "box file");
    reinterpret_cast<t_jbox *>(held)->b_dropview = nullptr;
    jbox_set_object(held, nullptr);
}

// ---- The context menu of a locked box. ----

namespace {

// "boxcontextmenu" called as the editor calls a box's mouse messages.
t_atom_long contextmenu(t_object *box, t_object *view, t_pt at) {
    using Fn = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long);
    method m = zgetfn(box, gensym("boxcontextmenu"));
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(m))(box, view, at, 128) : -99;
}

} // namespace

// The box's own items (the items of a parameter's host come first, shown
// with the host's parameter hooks), the choice handed back to the class,
// and the colours the host gives the menu.
TEST_F(BoxOrder, TheContextMenuListsTheBoxsOwnItemsAndRunsTheChoice) {
    t_object *b = make(p, "order_menubox", {0, 0, 40, 20}, "menu");
    t_object *plainbox = make("plain");
    boxtest::View *v = watch();
    zam_box::ContextMenu seen;
    int choice = 0, shown = 0;
    zam_box::set_context_menu_runner([&](const zam_box::ContextMenu &m) {
        seen = m;
        shown++;
        return choice;
    });
    t_pt at{12, 34};
    // Nothing to offer: no menu, 0.
    g_menu_items.clear();
    EXPECT_EQ(contextmenu(plainbox, &v->ob, at), 0);
    EXPECT_EQ(contextmenu(b, &v->ob, at), 0);
    EXPECT_EQ(shown, 0);

    // The host's selection colour; the built-in host colours for the rest.
    t_dictionary *colours = dictionary_new();
    t_atom rgba[4];
    for (int i = 0; i < 4; i++) atom_setfloat(rgba + i, (i + 1) * 0.25);
    dictionary_appendatoms(colours, S("selection"), 4, rgba);
    object_method(S("param_global_instance")->s_thing, S("colors_changed"), colours);
    object_free(colours);

    g_menu_items = {"Open", "---", "Reset"};
    // A box that says it is a parameter but has none offers its own items only.
    for (t_atom_long enable : {0, 1}) {
        object_attr_setlong(b, S("parameter_enable"), enable);
        struct Case {
            int choice;
            const char *log;
        };
        for (const Case &k : {Case{0, ""}, Case{1, "own item 1"}, Case{3, "own item 3"}, Case{4, ""}}) {
            choice = k.choice;
            g_log.clear();
            EXPECT_EQ(contextmenu(b, &v->ob, at), 3);
            std::vector<std::string> got;
            for (const std::string &s : g_log)
                if (s.find("own item") != std::string::npos) got.push_back(s);
            EXPECT_EQ(got, *k.log ? std::vector<std::string>{k.log} : std::vector<std::string>{}) << k.choice;
        }
        ASSERT_EQ(seen.items.size(), 3u);
        struct Item {
            const char *text;
            bool separator;
            int number;
        };
        const Item want[] = {{"Open", false, 1}, {"", true, 0}, {"Reset", false, 3}};
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(seen.items[i].text, want[i].text) << i;
            EXPECT_EQ(seen.items[i].separator, want[i].separator) << i;
            EXPECT_FALSE(seen.items[i].checked) << i;
            EXPECT_EQ(seen.items[i].number, want[i].number) << i;
        }
    }
    EXPECT_DOUBLE_EQ(seen.fontsize, 10.5);
    EXPECT_EQ(seen.view, &v->ob);
    EXPECT_DOUBLE_EQ(seen.point.x, 12);
    EXPECT_NEAR(seen.highlightedbackground.red, 0.25, 1e-6);
    EXPECT_NEAR(seen.highlightedbackground.blue, 0.75, 1e-6);
    EXPECT_DOUBLE_EQ(seen.text.green, 0.019608);
    EXPECT_DOUBLE_EQ(seen.background.red, 0.909804);
    EXPECT_DOUBLE_EQ(seen.highlightedtext.blue, 0.078431);
}

// ---- Other box operations. ----

TEST_F(BoxOrder, CordsOfABoxAreUnpluggedAndPluggedAgain) {
    t_object *src = make(p, "order_box", {0, 0, 40, 20}, "src", false, 1, 1);
    t_object *dst = make(p, "order_box", {0, 50, 40, 20}, "dst", false, 2, 1);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, dst, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, dst, 1, 0, 0, 0), 0);
    void *out = jbox_getoutlet(src, 0);
    EXPECT_EQ(served(out), "dst/1 dst");
    jbox_unplugpatchlines(dst);
    EXPECT_EQ(served(out), "");
    EXPECT_NE(jpatcher_getfirstline(p), nullptr); // the cords stay
    jbox_replugpatchlines(dst);
    EXPECT_EQ(served(out), "dst/1 dst");
    // Freeing the cords of one inlet record leaves the other.
    jbox_freepatchlinesforrecord(dst, jbox_getinlet(dst, 1));
    EXPECT_EQ(served(out), "dst");
    t_atom_long lines = 0;
    for (t_object *l = jpatcher_getfirstline(p); l; l = jpatchline_get_nextline(l)) lines++;
    EXPECT_EQ(lines, 1);
}

TEST_F(BoxOrder, UniqueNamesAndEmptyObjectBoxes) {
    t_object *b = make("one");
    EXPECT_EQ(jbox_uniqueboxname(b), S("order_box"));
    jbox_set_varname(b, S("order_box"));
    EXPECT_NE(jbox_uniqueboxname(b), S("order_box"));
    EXPECT_EQ(jbox_is_empty_newobj(b), 0); // not an object box
    EXPECT_EQ(jbox_is_empty_newobj(nullptr), 0);
    EXPECT_EQ(jbox_uniqueboxname(nullptr), S(""));
}
