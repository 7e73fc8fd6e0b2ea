// The global "zam" object, the "zamapplication" object and key dispatch.
#include "zam_test_support.h"

#include "core/runtime/zamapp_internal.h"
#include "core/runtime/zamtick_internal.h"

#include <string>
#include <vector>

namespace {

t_object *zam() { return gensym("zam")->s_thing; }
// Runs the init before each lookup, so no test depends on another having created the object first.
// The init has to bear repeated calls, because one AppTest can come through here several times.
t_object *app() {
    zamapplication_init();
    return gensym("zamapplication")->s_thing;
}

// ---- The "zam" object ----

TEST(ZamObject, IsBoundAndAnswersItsInterval) {
    ASSERT_NE(zam(), nullptr);
    EXPECT_EQ(zam(), zamobject_get());
    EXPECT_EQ(object_classname(zam()), gensym("zam"));
    // Expects 2 as the starting value, so tests that change the interval have to put 2 back before
    // they end.
    EXPECT_EQ(object_attr_getlong(zam(), gensym("eventinterval")), 2);
    EXPECT_EQ(zam_eventinterval_get(), 2);
}

// Records the notifications the "zam" object sends to its clients.
struct Watcher {
    t_object ob;
    t_hashtab *obex;
    // Points to the test's own vector and does not own it. object_alloc knows only the size of a
    // Watcher and runs no C++ constructor, so a vector held by value would be unusable.
    std::vector<std::string> *log;
};
void *watcher_notify(Watcher *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    if (sender == zam() && msg == gensym("attr_modified"))
        x->log->push_back(static_cast<t_symbol *>(object_method(data, gensym("getname")))->s_name);
    return nullptr;
}
t_class *watcher_class() {
    static t_class *c = [] {
        t_class *k = class_new("zamobject_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_obexoffset_set(k, offsetof(Watcher, obex));
        class_addmethod(k, as_method(watcher_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Shared by the two interval tests. For the row {-7, -7, 1}, the attribute reads back as the -7
// that was written, while zam_eventinterval_get answers 1.
struct IntervalCase {
    t_atom_long set, stored, effective;
};

TEST(ZamObject, IntervalChangesNotifyAndCountAtLeastOne) {
    std::vector<std::string> log;
    auto *w = static_cast<Watcher *>(object_alloc(watcher_class()));
    w->log = &log;
    ASSERT_EQ(object_attach_byptr(w, zam()), 0);
    // Going from 0 to -7 and on to 1 leaves the effective interval at 1 throughout, yet each step
    // must notify: the notification follows the stored value, not the effective one.
    for (const IntervalCase &k : std::vector<IntervalCase>{{5, 5, 5}, {0, 0, 1}, {-7, -7, 1}, {1, 1, 1}}) {
        log.clear();
        ASSERT_EQ(object_attr_setlong(zam(), gensym("eventinterval"), k.set), 0);
        EXPECT_EQ(object_attr_getlong(zam(), gensym("eventinterval")), k.stored) << k.set;
        EXPECT_EQ(zam_eventinterval_get(), k.effective) << k.set;
        EXPECT_EQ(log, std::vector<std::string>{"eventinterval"}) << k.set;
    }
    // The kernel's own setter goes through the attribute too.
    log.clear();
    zam_eventinterval_set(9);
    EXPECT_EQ(object_attr_getlong(zam(), gensym("eventinterval")), 9);
    EXPECT_EQ(log, std::vector<std::string>{"eventinterval"});
    // As a message, the way a text preference file sets it.
    t_atom a;
    atom_setlong(&a, 2);
    typedmess(zam(), gensym("eventinterval"), 1, &a);
    EXPECT_EQ(zam_eventinterval_get(), 2);
    // Detached before it is freed, and before log leaves scope, so that the "zam" object keeps no
    // client that is gone.
    object_detach_byptr(w, zam());
    object_free(w);
}

TEST(ZamObject, DebugSetsTheFlagAndSaysSo) {
    struct Case {
        t_atom_long arg;
        bool on;
        const char *text;
    };
    // 65536 has its low 16 bits all zero, so it catches a flag narrowed to a short, which would
    // read as 0; -3 shows that a negative value counts as on.
    for (const Case &k : std::vector<Case>{{1, true, "turning on debugging"},
                                           {0, false, "turning off debugging"},
                                           {65536, true, "turning on debugging"},
                                           {-3, true, "turning on debugging"}}) {
        PostCapture cap;
        t_atom a;
        atom_setlong(&a, k.arg);
        typedmess(zam(), gensym("debug"), 1, &a);
        EXPECT_EQ(g_zam_debug != 0, k.on) << k.arg;
        EXPECT_TRUE(cap.has(k.text)) << cap.dump();
    }
    g_zam_debug = 0;
}

int g_quits = 0;
void count_quit() { g_quits++; }

TEST(ZamObject, QuitCallsTheApplicationsHookOnly) {
    g_quits = 0;
    zamobject_setquithook(nullptr);
    typedmess(zam(), gensym("quit"), 0, nullptr); // no hook: nothing
    zamobject_setquithook(count_quit);
    typedmess(zam(), gensym("quit"), 0, nullptr);
    EXPECT_EQ(g_quits, 1);
    zamobject_setquithook(nullptr);
}

TEST(ZamObject, QuietMessagesAreAnsweredWithoutComplaint) {
    PostCapture cap;
    EXPECT_EQ(typedmess(zam(), gensym("v2"), 0, nullptr), nullptr);
    for (const char *t : {"traceenable", "tracedisable", "tracestep", "tracecontinue", "traceabort", "tracepause",
                          "traceautostep"})
        typedmess(zam(), gensym(t), 0, nullptr);
    EXPECT_EQ(cap.count(), 0u) << cap.dump();
}

// A stand-in for the MIDI port system bound to "#SM".
std::vector<std::string> g_sm;
void *sm_anything(t_object *, t_symbol *s, long argc, t_atom *argv) {
    std::string t = s->s_name;
    for (long i = 0; i < argc; i++) t += " " + std::to_string(atom_getlong(argv + i));
    g_sm.push_back(t);
    return nullptr;
}

TEST(ZamObject, MidiForwardsToThePortSystem) {
    t_symbol *sm = gensym("#SM");
    t_object *saved = sm->s_thing;
    sm->s_thing = nullptr;
    t_atom av[3];
    atom_setsym(av, gensym("portenable"));
    atom_setlong(av + 1, 4);
    atom_setlong(av + 2, 1);
    typedmess(zam(), gensym("midi"), 3, av); // nobody bound: nothing

    t_class *c = class_new("zamobject_sm", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    // The "anything" method takes whatever selector arrives, so the first atom of the "midi"
    // message comes in as s and the rest as argv.
    class_addmethod(c, as_method(sm_anything), "anything", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    auto *x = static_cast<t_object *>(object_alloc(c));
    sm->s_thing = x;
    g_sm.clear();
    typedmess(zam(), gensym("midi"), 3, av);
    t_atom bad[2];
    atom_setlong(bad, 3);
    atom_setlong(bad + 1, 4);
    typedmess(zam(), gensym("midi"), 2, bad); // first atom not a symbol
    typedmess(zam(), gensym("midi"), 0, nullptr);
    // A single entry shows that the well-formed message arrived once and that the two after it,
    // one starting with a number and one empty, were dropped.
    EXPECT_EQ(g_sm, std::vector<std::string>{"portenable 4 1"});
    sm->s_thing = saved;
    object_free(x);
}

// ---- The "zamapplication" object ----

std::vector<t_atom_long> g_timer;
// Logs each call of the timer hook. In the expected lists 0 stands for removing the timer, any
// other number for installing one with that interval.
void record_timer(t_atom_long ms) { g_timer.push_back(ms); }

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(app(), nullptr);
        g_timer.clear();
        g_quits = 0;
        zamapplication_seteventtimerhook(record_timer);
        zamapplication_setquithook(count_quit);
    }
    void TearDown() override {
        // The hooks go first, so that restoring the interval and ending leftover runs below no
        // longer reach the recorders.
        zamapplication_seteventtimerhook(nullptr);
        zamapplication_setquithook(nullptr);
        zamapplication_setdispatchhook(nullptr);
        zam_eventinterval_set(2);
        while (zamapplication_depth() > 0) quit(0);
    }
    // Outside a run, 0 does nothing and 1 calls the quit hook; inside a run, either value ends the
    // innermost level.
    void quit(t_atom_long flag) {
        t_atom a;
        atom_setlong(&a, flag);
        typedmess(app(), gensym("quit"), 1, &a);
    }
};

TEST_F(AppTest, IntervalChangeReinstallsTheTimerAtOnce) {
    for (const IntervalCase &k : std::vector<IntervalCase>{{7, 7, 7}, {0, 0, 1}, {-4, -4, 1}}) {
        g_timer.clear();
        zam_eventinterval_set(k.set);
        // The old timer goes, the new one comes with the effective interval.
        EXPECT_EQ(g_timer, (std::vector<t_atom_long>{0, k.effective})) << k.set;
    }
    // The loop left a timer installed, so this call removes it and logs that; the clear after it
    // makes sure the check sees only the second call.
    zamapplication_destroyeventtimer(nullptr);
    g_timer.clear();
    zamapplication_destroyeventtimer(nullptr); // nothing installed: no call
    EXPECT_TRUE(g_timer.empty());
}

TEST_F(AppTest, QuitEndsNestedRunsBeforeQuittingTheApplication) {
    quit(0); // outside any run: nothing
    EXPECT_EQ(g_quits, 0);
    EXPECT_EQ(zamapplication_depth(), 0);
    quit(1);
    EXPECT_EQ(g_quits, 1);
}

// A nested run that ends itself from inside, with "quit" 0 or 1.
int g_dispatched = 0;
t_atom_long g_flag = 0;
t_atom_long dispatch_then_quit() {
    if (++g_dispatched == 3) {
        t_atom a;
        atom_setlong(&a, g_flag);
        typedmess(gensym("zamapplication")->s_thing, gensym("quit"), 1, &a);
    }
    // Reports work done even on the call that quits, so the run can only stop because its level
    // ended, not because it ran out of events.
    return 1;
}
t_atom_long dispatch_nothing() {
    ++g_dispatched;
    return 0;
}

TEST_F(AppTest, RunDispatchesUntilItsLevelEnds) {
    for (t_atom_long flag : {0, 1}) {
        g_dispatched = 0;
        g_flag = flag;
        zamapplication_setdispatchhook(dispatch_then_quit);
        typedmess(app(), gensym("run"), 0, nullptr);
        EXPECT_EQ(g_dispatched, 3) << flag;
        EXPECT_EQ(zamapplication_depth(), 0) << flag;
        EXPECT_EQ(g_quits, 0) << flag; // inside a run, "quit" 1 only ends it
    }
}

TEST_F(AppTest, RunThatRunsDryGivesItsLevelBack) {
    g_dispatched = 0;
    zamapplication_setdispatchhook(dispatch_nothing);
    // If this run kept its level, the depth would stay at 1 and the "quit" below would end that
    // level instead of calling the hook.
    typedmess(app(), gensym("run"), 0, nullptr);
    EXPECT_EQ(g_dispatched, 1);
    EXPECT_EQ(zamapplication_depth(), 0);
    quit(1); // so quitting still quits
    EXPECT_EQ(g_quits, 1);
}

// ---- Key dispatch ----

struct Rec {
    t_object ob;
    int id;
};
std::vector<std::string> g_keys;
void *rec_int(Rec *x, t_atom_long n) {
    g_keys.push_back(std::to_string(x->id) + ":" + std::to_string(n));
    return nullptr;
}
std::vector<std::string> g_heard;
void listen_down(t_atom_long c, t_atom_long k, t_atom_long m, t_atom_long p) {
    g_heard.push_back("down " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(m) + " " +
                      std::to_string(p));
}
void listen_up(t_atom_long c, t_atom_long k, t_atom_long m, t_atom_long p) {
    g_heard.push_back("up " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(m) + " " +
                      std::to_string(p));
}

// A "key" and a "keyup" object stand-in: four outlets each feeding a
// receiver that logs outlet number and value.
class KeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Built once and shared by the tests of this fixture. The c_ calls and addint work on the
        // class being set up, so their order from c_setup to c_install matters.
        static t_messlist *ml = [] {
            t_messlist *m = nullptr;
            c_setup(nullptr, gensym("zamobject_keyrec"), 0, nullptr);
            c_new(gensym("zamobject_keyrec"), nullptr, sizeof(Rec), 0, 0);
            addint(as_method(rec_int));
            c_install(&m);
            return m;
        }();
        g_keys.clear();
        g_heard.clear();
        src = static_cast<Rec *>(c_newobject(ml));
        for (int i = 0; i < ZAM_KEYOUT_COUNT; i++) {
            rec[i] = static_cast<Rec *>(c_newobject(ml));
            rec[i]->id = i;
            void *out = outlet_new(src, nullptr);
            outlet_add(out, rec[i]);
            g_zam_key_outlets[i] = out;
            // The key and keyup slots hold the same outlet, so both kinds of event end up in
            // g_keys, and a test that sends both has to clear it in between.
            g_zam_keyup_outlets[i] = out;
        }
    }
    void TearDown() override {
        // Emptied before the objects are freed, so that key dispatch holds no outlet of a freed
        // src.
        for (int i = 0; i < ZAM_KEYOUT_COUNT; i++) g_zam_key_outlets[i] = g_zam_keyup_outlets[i] = nullptr;
        hook_bind(gensym("##keylistener##"), nullptr);
        hook_bind(gensym("##keyuplistener##"), nullptr);
        freeobject(&src->ob);
        for (Rec *r : rec) freeobject(&r->ob);
    }
    Rec *src = nullptr;
    Rec *rec[ZAM_KEYOUT_COUNT] = {};
};

TEST_F(KeyTest, SendsRightToLeftSkippingAbsentValues) {
    struct Case {
        t_atom_long ch, code, mods;
        std::vector<std::string> out;
    };
    // The order within each list is part of the check: outlet 3 first, then modifiers, code and
    // character. Modifiers arrive converted, so 2 goes in and 512 comes out. An absent code or
    // character drops only its own entry, while code 0 in the first row is a real code and is
    // sent.
    const std::vector<Case> cases = {
        {97, 0, 0, {"3:40", "2:0", "1:0", "0:97"}},
        {97, 12, 2, {"3:40", "2:512", "1:12", "0:97"}},
        {97, -1, 0, {"3:40", "2:0", "0:97"}},     // code -1: no code
        {0, 12, 0, {"3:40", "2:0", "1:12"}},      // character 0: no character
        {97, 12, ZAM_KEYMOD_REPEAT | 2, {}},      // repeat: nothing at all
    };
    for (const Case &k : cases) {
        g_keys.clear();
        const t_atom_long served = zam_unicodekeydown(k.ch, k.code, k.mods, 40);
        EXPECT_EQ(g_keys, k.out) << k.ch << " " << k.code << " " << k.mods;
        EXPECT_EQ(served, k.out.empty() ? 0 : 1);
        g_keys.clear();
        zam_unicodekeyup(k.ch, k.code, k.mods, 40);
        EXPECT_EQ(g_keys, k.out) << "up " << k.ch << " " << k.code << " " << k.mods;
    }
}

TEST(KeyModifiers, ConvertToTheClassicMask) {
    struct Case {
        t_atom_long in, out;
    };
    // The combined row must give 256 + 512 + 1024 + 2048 + 4096 = 7936. The last row holds only
    // bits with no classic counterpart, and they have to vanish.
    for (const Case &k : std::vector<Case>{{0, 0},
                                           {ZAM_KEYMOD_COMMAND, 256},
                                           {ZAM_KEYMOD_SHIFT, 512},
                                           {ZAM_KEYMOD_CAPSLOCK, 1024},
                                           {ZAM_KEYMOD_OPTION, 2048},
                                           {ZAM_KEYMOD_CONTROL, 4096},
                                           {1 | 2 | 4 | 8 | 256, 256 | 512 | 1024 | 2048 | 4096},
                                           {ZAM_KEYMOD_REPEAT | 16 | 1024, 0}})
        EXPECT_EQ(zam_keymodifiers_convert(k.in), k.out) << k.in;
}

TEST_F(KeyTest, ListenersHearEveryKeyFirstEvenRepeats) {
    // The registry stores object pointers, so the function goes in through void *. Its signature
    // must match the call that dispatch makes, with four t_atom_long values.
    hook_bind(gensym("##keylistener##"), reinterpret_cast<t_object *>(reinterpret_cast<void *>(listen_down)));
    hook_bind(gensym("##keyuplistener##"), reinterpret_cast<t_object *>(reinterpret_cast<void *>(listen_up)));
    zam_unicodekeydown(65, 3, ZAM_KEYMOD_REPEAT, 9);
    zam_unicodekeyup(65, 3, 1, 9);
    // Listeners get the modifiers unconverted: 1 stays 1, whereas outlet 2 sends 256 for the same
    // event. The 512 here is the repeat flag itself, not the classic shift bit.
    EXPECT_EQ(g_heard, (std::vector<std::string>{"down 65 3 512 9", "up 65 3 1 9"}));
    EXPECT_EQ(g_keys, (std::vector<std::string>{"3:9", "2:256", "1:3", "0:65"}));
}

// A symbol's thing set behind the registry's back (as a patch could) is
// never called: the listener comes from the hook registry.
TEST_F(KeyTest, OnlyTheRegisteredListenerIsCalled) {
    hook_bind(gensym("##keylistener##"), reinterpret_cast<t_object *>(reinterpret_cast<void *>(listen_down)));
    // If dispatch read the symbol instead of the registry, listen_up would run and the log would
    // start with "up".
    gensym("##keylistener##")->s_thing = reinterpret_cast<t_object *>(reinterpret_cast<void *>(listen_up));
    zam_unicodekeydown(66, 4, 0, 9);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"down 66 4 0 9"}));
}

TEST_F(KeyTest, WithoutKeyObjectsNothingIsServed) {
    for (int i = 0; i < ZAM_KEYOUT_COUNT; i++) g_zam_key_outlets[i] = nullptr;
    EXPECT_EQ(zam_unicodekeydown(97, 1, 0, 2), 0);
    plug_dokey(97, 0, 2);
    EXPECT_TRUE(g_keys.empty());
}

TEST_F(KeyTest, HostKeysSendModifiersCode255AndTheLowByte) {
    plug_dokey(0x1E9, 0, 2);
    // 0x1E9 cut to its low byte is 0xE9, or 233. The modifiers go out as given, 2 and not 512, and
    // outlet 3 stays silent.
    EXPECT_EQ(g_keys, (std::vector<std::string>{"2:2", "1:255", "0:233"}));
}

} // namespace
