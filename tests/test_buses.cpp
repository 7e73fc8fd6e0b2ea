// Named buses: send, receive and value meeting on hubs, peer hubs under
// private schedulers, preset capture, reserved names and creation by name.
#include "zam_test_support.h"
#include "message_recorder.h"

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace recorder;

// A preset-aware receiver: appends its state to the preset buffer.
void *rec_preset(Rec *x) {
    // The `_preset` symbol's `s_thing` is the buffer being filled; while nothing is bound there
    // the recorder adds nothing. A recorder with id 22 writes itself, `rec`, `int` and 22 as one
    // message.
    void *b = gensym("_preset")->s_thing;
    if (b) binbuf_vinsert(b, "ossl", x, gensym("rec"), gensym("int"), static_cast<t_atom_long>(x->id));
    return nullptr;
}

// The class is built on the first call and kept in a function-local static, so the recorders of
// all tests share one message list and the class is installed once.
t_messlist *rec_ml() {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("bus_rec"), 0, nullptr);
        c_new(gensym("bus_rec"), nullptr, sizeof(Rec), 0, 0);
        add_methods();
        addmess(as_method(rec_preset), "preset", 0);
        c_install(&m);
        return m;
    }();
    return ml;
}

// Returns null when the class refuses its arguments. The object belongs to the caller: tests that
// use this directly free the result themselves or expect null.
t_object *make_box(const char *cls, std::vector<t_atom> args) {
    return static_cast<t_object *>(
        object_new_typed(gensym("box"), gensym(cls), static_cast<t_atom_long>(args.size()), args.data()));
}

t_atom sym(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
t_atom num(t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    return a;
}

// Fixture whose `objs` owns what `box` and `listener` make. A test that frees one of these objects
// early must take it out of `objs` first, or TearDown frees it twice.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    void TearDown() override {
        // Newest first, so a recorder goes before the receive whose outlet feeds it. Null entries
        // come from boxes that were refused.
        for (auto it = objs.rbegin(); it != objs.rend(); ++it)
            if (*it) freeobject(*it);
    }
    t_object *box(const char *cls, std::vector<t_atom> args) {
        t_object *o = make_box(cls, std::move(args));
        objs.push_back(o);
        return o;
    }
    // A receive of `name` whose outlet feeds a recorder numbered id.
    t_object *listener(const char *name, int id) {
        // The receive goes into `objs` before its recorder, which gives TearDown its order. A
        // refused receive fails the test here and returns null before any outlet is touched.
        t_object *r = box("receive", {sym(name)});
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        Rec *rec = make(rec_ml(), id);
        objs.push_back(&rec->ob);
        EXPECT_EQ(outlet_add(outlet_nth(r, 0), rec), 0);
        return r;
    }
    std::vector<t_object *> objs;
};

TEST_F(BusTest, EverySendReachesEveryReceiveNewestFirst) {
    t_object *s1 = box("send", {sym("bx")});
    t_object *s2 = box("send", {sym("bx")});
    ASSERT_TRUE(s1 && s2);
    listener("bx", 1);
    listener("bx", 2);
    listener("bx", 3);
    // The receives were made in the order 1, 2, 3, so the log reads 3, 2, 1.
    typedmess(s1, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:bang", "2:bang", "1:bang"}));
    g_log.clear();
    t_atom a[2] = {num(4), num(5)};
    // The count decides how much of `a` is sent: `int` with one atom logs "int 4", while `list`
    // and the arbitrary `foo` carry both 4 and 5.
    typedmess(s2, gensym("int"), 1, a);
    typedmess(s2, gensym("list"), 2, a);
    typedmess(s2, gensym("foo"), 2, a);
    EXPECT_EQ(g_log, (std::vector<std::string>{"3:int 4", "2:int 4", "1:int 4", "3:list 4 5", "2:list 4 5",
                                               "1:list 4 5", "3:foo 4 5", "2:foo 4 5", "1:foo 4 5"}));
}

TEST_F(BusTest, AMessageToTheHubReachesTheReceives) {
    listener("bhub", 7);
    t_symbol *name = gensym("bhub");
    // The hub is the very object bound to the name's `s_thing`, so a message to the symbol's
    // object needs no send box.
    ASSERT_EQ(through_find(name), reinterpret_cast<t_through *>(name->s_thing));
    t_atom a = num(9);
    typedmess(name->s_thing, gensym("int"), 1, &a);
    // The atom still holds the integer 9; sent as `float` it must arrive converted, as 9.00.
    typedmess(name->s_thing, gensym("float"), 1, &a);
    EXPECT_EQ(g_log, (std::vector<std::string>{"7:int 9", "7:float 9.00"}));
}

TEST_F(BusTest, ValuesShareOneStoredMessage) {
    t_object *v1 = box("value", {sym("bv"), num(5)});
    ASSERT_NE(v1, nullptr);
    t_object *v2 = box("value", {sym("bv")});
    Rec *rec = make(rec_ml(), 1);
    objs.push_back(&rec->ob);
    // Only `v2` has a recorder, so each log entry answers one of its bangs, and everything stored
    // through the other boxes has to be seen through it.
    outlet_add(outlet_nth(v2, 0), rec);
    typedmess(v2, gensym("bang"), 0, nullptr);
    // A new value box with an argument overwrites what the bus already stores: the next bang gives
    // 7 where the last gave 5.
    box("value", {sym("bv"), num(7)});
    typedmess(v2, gensym("bang"), 0, nullptr);
    t_atom foo = sym("foo");
    typedmess(v1, gensym("symbol"), 1, &foo);
    typedmess(v2, gensym("bang"), 0, nullptr);
    t_atom l[3] = {num(1), num(2), num(3)};
    typedmess(v1, gensym("list"), 3, l);
    typedmess(v2, gensym("bang"), 0, nullptr);
    // A message with any selector is stored along with its atoms; two of the three in `l` are
    // passed, hence "bar 1 2".
    typedmess(v1, gensym("bar"), 2, l);
    typedmess(v2, gensym("bang"), 0, nullptr);
    typedmess(v1, gensym("float"), 1, l);
    typedmess(v2, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:int 5", "1:int 7", "1:symbol foo", "1:list 1 2 3", "1:bar 1 2",
                                               "1:float 1.00"}));
}

TEST_F(BusTest, AValueWithoutANameIsRefused) {
    PostCapture posts;
    EXPECT_EQ(make_box("value", {}), nullptr);
    // A number in first place is no name, so it is refused just as an empty argument list is.
    EXPECT_EQ(make_box("value", {num(3)}), nullptr);
    EXPECT_TRUE(posts.has("value: new: missing or bad arguments", 1)) << posts.dump();
}

TEST_F(BusTest, ANameBoundToSomethingElseRefusesTheBus) {
    t_symbol *name = gensym("btaken");
    t_object *other = static_cast<t_object *>(c_newobject(rec_ml()));
    objs.push_back(other);
    // Bound by hand, so the name is occupied by an object that is no hub. The refused boxes must
    // leave this binding as it was.
    name->s_thing = other;
    PostCapture posts;
    EXPECT_EQ(make_box("send", {sym("btaken")}), nullptr);
    EXPECT_EQ(make_box("receive", {sym("btaken")}), nullptr);
    EXPECT_TRUE(posts.has("btaken: already exists", 1)) << posts.dump();
    EXPECT_EQ(name->s_thing, other);
    // Cleared by hand because no bus owns this binding; otherwise the symbol would point at
    // `other` after TearDown has freed it.
    name->s_thing = nullptr;
}

TEST_F(BusTest, HookNamesAreRefusedAsBusNames) {
    PostCapture posts;
    for (const char *n : {"##keylistener##", "__takeover", "##suspend##", "__mine"}) {
        // A reserved name may already have an object bound, so the check is that the binding stays
        // the same, not that it is null.
        t_object *before = gensym(n)->s_thing;
        EXPECT_EQ(make_box("send", {sym(n)}), nullptr) << n;
        EXPECT_EQ(make_box("value", {sym(n), num(1)}), nullptr) << n;
        EXPECT_EQ(gensym(n)->s_thing, before) << n;
        EXPECT_TRUE(posts.has(std::string(n) + ": name reserved for the kernel", 1)) << posts.dump();
    }
}

TEST_F(BusTest, FreeingTheLastObjectUnbindsTheName) {
    t_symbol *name = gensym("bfree");
    t_object *s = make_box("send", {sym("bfree")});
    t_object *r = make_box("receive", {sym("bfree")});
    t_object *v = make_box("value", {sym("bfree"), num(3)});
    ASSERT_TRUE(s && r && v);
    // The hub is shared by all three kinds of box: with the send and the value gone, the receive
    // alone keeps the name bound.
    freeobject(s);
    freeobject(v);
    EXPECT_NE(name->s_thing, nullptr);
    freeobject(r);
    EXPECT_EQ(name->s_thing, nullptr);
}

TEST_F(BusTest, AnUnnamedReceiveHasAnInletAndListensOnlyAfterSet) {
    t_object *unnamed = box("receive", {});
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(inlet_count(unnamed), 1);
    t_object *named = box("receive", {sym("bset1")});
    EXPECT_EQ(inlet_count(named), 0);
    Rec *rec = make(rec_ml(), 4);
    objs.push_back(&rec->ob);
    outlet_add(outlet_nth(unnamed, 0), rec);
    t_object *s = box("send", {sym("bset1")});
    typedmess(s, gensym("bang"), 0, nullptr);
    EXPECT_TRUE(g_log.empty());
    t_atom n = sym("bset1");
    typedmess(unnamed, gensym("set"), 1, &n);
    typedmess(s, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"4:bang"}));
    // Moving to another name leaves the first bus.
    t_atom n2 = sym("bset2");
    // No other box uses `bset2`, so this receive alone brings its hub into being and keeps it.
    typedmess(unnamed, gensym("set"), 1, &n2);
    g_log.clear();
    typedmess(s, gensym("bang"), 0, nullptr);
    EXPECT_TRUE(g_log.empty());
    // The empty name detaches; the second name's hub goes with its last user.
    typedmess(unnamed, gensym("set"), 0, nullptr);
    EXPECT_EQ(gensym("bset2")->s_thing, nullptr);
}

TEST_F(BusTest, AssistanceTexts) {
    t_object *s = box("send", {sym("bas")});
    t_object *r = box("receive", {sym("bas")});
    t_object *u = box("receive", {});
    t_object *v = box("value", {sym("bas")});
    char t[ASSIST_STRING_MAXSIZE];
    auto assist = [&](t_object *x, long msg) {
        // Emptied first, so that a call that writes nothing yields an empty string and not the
        // text of the call before.
        t[0] = 0;
        object_method(x, gensym("assist"), nullptr, reinterpret_cast<void *>(msg), nullptr, t);
        return std::string(t);
    };
    EXPECT_EQ(assist(s, 1), "Message to Send to receive bas");
    EXPECT_EQ(assist(r, 1), "set Changes Receive Source (currently bas)");
    EXPECT_EQ(assist(u, 1), "set Changes Receive Source (currently not assigned)");
    EXPECT_EQ(assist(r, 2), "Message Received from send bas");
    EXPECT_EQ(assist(v, 1), "int or float Sets Value, bang Causes Output");
    EXPECT_EQ(assist(v, 2), "Value Shared by All value bas Objects");
}

TEST_F(BusTest, TheCreationObjectMakesBusObjects) {
    t_atom n = sym("bqnew");
    auto *s = static_cast<t_object *>(newinstance(gensym("send"), 1, &n));
    auto *r = static_cast<t_object *>(newinstance(gensym("receive"), 1, &n));
    ASSERT_TRUE(s && r);
    objs.push_back(s);
    objs.push_back(r);
    // Creation by name must end in the same box classes that the getters return.
    EXPECT_EQ(object_class(s), send_getclass());
    EXPECT_EQ(object_class(r), receive_getclass());
    EXPECT_EQ(class_namespace(send_getclass()), gensym("box"));
}

TEST_F(BusTest, PresetCollectsTheReceiversMessagesForTheSend) {
    t_object *s = box("send", {sym("bpre")});
    listener("bpre", 21);
    listener("bpre", 22);
    void *outer = binbuf_new();
    t_symbol *ps = gensym("_preset");
    t_object *saved = ps->s_thing;
    // Stands in for a preset being stored: whatever is bound here receives the messages. The old
    // binding is put back before `outer` is freed, so the symbol never keeps a dead buffer.
    ps->s_thing = static_cast<t_object *>(outer);
    typedmess(s, gensym("preset"), 0, nullptr);
    // Whatever the send binds while it collects, the caller's buffer must be in place again
    // afterwards.
    EXPECT_EQ(ps->s_thing, outer);
    ps->s_thing = saved;
    // Receivers answer through the recorders (the receive's outlet passes
    // "preset" on): each message now speaks for the send.
    std::vector<std::string> msgs;
    std::string cur;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    // `ti` and `vo` carry the read position from call to call, and a nonzero return ends the
    // buffer. Atoms are joined until a semicolon closes the message.
    while (binbuf_getatom(outer, &ti, &vo, &a) == 0) {
        if (a.a_type == A_SEMI) {
            msgs.push_back(cur);
            cur.clear();
        } else if (a.a_type == A_OBJ) {
            cur += a.a_w.w_obj == s ? "<send>" : "<other>";
        } else {
            cur += atoms_text(1, &a);
        }
    }
    // The recorders wrote themselves and `rec`; both are replaced by the send and its name, while
    // `int` and the id stay. 22 comes first because the newer receive is served first.
    EXPECT_EQ(msgs, (std::vector<std::string>{"<send> send int 22", "<send> send int 21"}));
    freeobject(static_cast<t_object *>(outer));
}

// A receiver whose preset message is longer than any fixed buffer: it is
// copied whole.
void *rec_bigpreset(Rec *x) {
    void *b = gensym("_preset")->s_thing;
    if (!b) return nullptr;
    std::vector<t_atom> m(600);
    atom_setobj(&m[0], x);
    atom_setsym(&m[1], gensym("rec"));
    // Slots 0 and 1 hold the object and the name, and every later slot holds its own index, so the
    // last of the 600 atoms is 599 and a cut copy shows at once.
    for (size_t i = 2; i < m.size(); i++) atom_setlong(&m[i], static_cast<t_atom_long>(i));
    binbuf_insert(b, nullptr, static_cast<short>(m.size()), m.data());
    return nullptr;
}

TEST_F(BusTest, LongPresetMessagesAreCopiedWhole) {
    // A class of its own, as its `preset` method differs from the one in `rec_ml`; it is likewise
    // installed once.
    static t_messlist *big = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("bus_bigrec"), 0, nullptr);
        c_new(gensym("bus_bigrec"), nullptr, sizeof(Rec), 0, 0);
        addmess(as_method(rec_bigpreset), "preset", 0);
        c_install(&m);
        return m;
    }();
    t_object *s = box("send", {sym("bbig")});
    t_object *r = box("receive", {sym("bbig")});
    auto *rec = static_cast<Rec *>(c_newobject(big));
    objs.push_back(&rec->ob);
    outlet_add(outlet_nth(r, 0), rec);
    void *outer = binbuf_new();
    t_symbol *ps = gensym("_preset");
    t_object *saved = ps->s_thing;
    ps->s_thing = static_cast<t_object *>(outer);
    typedmess(s, gensym("preset"), 0, nullptr);
    ps->s_thing = saved;
    t_atom_long ti = 0, vo = 0, n = 0, last = -1;
    t_atom a;
    // Stops at the first semicolon, so a message split in two would give a count below 600.
    while (binbuf_getatom(outer, &ti, &vo, &a) == 0 && a.a_type != A_SEMI) {
        if (a.a_type == A_LONG) last = a.a_w.w_long;
        n++;
    }
    EXPECT_EQ(n, 600);
    EXPECT_EQ(last, 599);
    freeobject(static_cast<t_object *>(outer));
}

// A receive made under a private scheduler hangs on a peer hub: a send from
// the main thread serves it at once, a send from a thread of another
// scheduler hands the message on through that thread's next poll.
TEST_F(BusTest, PeerHubsOfPrivateSchedulers) {
    t_scheduler *mine = scheduler_new();
    t_scheduler *other = scheduler_new();
    // The receive takes the scheduler that is current when it is made, so `mine` is set just
    // around its creation and the previous one put back.
    t_scheduler *was = scheduler_set(mine);
    t_object *r = listener("bpeer", 5);
    scheduler_set(was);
    ASSERT_NE(r, nullptr);
    t_through *hub = through_find(gensym("bpeer"));
    ASSERT_NE(hub, nullptr);
    EXPECT_NE(through_findpeer(hub, mine), nullptr);
    EXPECT_EQ(through_findpeer(hub, other), nullptr);
    // This send also keeps `hub` alive to the end of the test, after the only receive has been
    // freed.
    t_object *s = box("send", {sym("bpeer")});
    typedmess(s, gensym("bang"), 0, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"5:bang"}));
    g_log.clear();

    std::thread t([&] {
        scheduler_set(other);
        through_scheduler_bang(hub, other, nullptr, 0);
        through_scheduler_bang(hub, other, nullptr, 1); // flags 1: skipped
        // Still empty: the first call has only queued its message, and the second adds nothing.
        EXPECT_TRUE(g_log.empty());
        double now = 0;
        scheduler_gettime(other, &now);
        // Running one past the current time lets the queued message come due. The log then holds a
        // single bang, which also proves that the flagged call was dropped.
        scheduler_run(other, now + 1);
        scheduler_set(nullptr);
    });
    // The log has no lock, so it is read here only once the thread has ended.
    t.join();
    EXPECT_EQ(g_log, (std::vector<std::string>{"5:bang"}));
    // The last receive of the scheduler takes its peer away.
    objs.erase(std::find(objs.begin(), objs.end(), r));
    freeobject(r);
    EXPECT_EQ(through_findpeer(hub, mine), nullptr);
    // The schedulers go last, after the receive that was tied to `mine` and the thread that ran
    // `other`.
    scheduler_free(mine);
    scheduler_free(other);
}

} // namespace
