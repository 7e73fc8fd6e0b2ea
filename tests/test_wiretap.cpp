// Watchpoints on cords: their numbering and list, the flags they put on
// the connection, what the monitor records for each kind of message, the
// ring of recent atoms, resetting, removing and freeing (with the deferred
// removal that must not outlive its watchpoint), and watchpoints made by
// patch cords of a loaded patcher.
#include "zam_test_support.h"
#include "message_recorder.h"
#include "patcher_tree_support.h"

#include "core/runtime/inletoutlet_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_wiretap.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The recorder's text puts a space before each atom, so the first character is cut off. Empty text
// is returned as it is, because substr(1) on an empty string would throw.
std::string atoms_str(t_atom_long n, const t_atom *av) {
    std::string t = recorder::atoms_text(n, av);
    return t.empty() ? t : t.substr(1);
}

// wiretap_getlastmessage answers the full length of the message even when that is more than the
// buffer holds, so the count is cut to the buffer size before the atoms are read. Without that, a
// long message would make atoms_str read past the end of av.
std::string last_of(t_object *tap) {
    t_atom av[WIRETAP_LASTMESSAGE_MAX];
    const t_atom_long n = wiretap_getlastmessage(tap, WIRETAP_LASTMESSAGE_MAX, av);
    return atoms_str(n < WIRETAP_LASTMESSAGE_MAX ? n : WIRETAP_LASTMESSAGE_MAX, av);
}

// Reads the ring from the oldest atom on. The count is not asked for: the loop ends at the first
// index for which history_getatom answers something other than 0.
std::string ring_of(t_object *h) {
    std::vector<t_atom> v;
    t_atom a;
    for (t_atom_long i = 0; history_getatom(h, i, &a) == 0; i++) v.push_back(a);
    return atoms_str(static_cast<t_atom_long>(v.size()), v.data());
}

// The buffer is filled with 'x' first, so the text can end properly only if history_textrecent
// writes its own terminator within size. An n of 0 asks for the default number of atoms, which the
// tests below show to be three.
std::string recent_of(t_object *h, t_atom_long n, t_atom_long size = 256) {
    std::vector<char> text(static_cast<size_t>(size), 'x');
    history_textrecent(h, n, size, text.data());
    return text.data();
}

// Runs the redraw queue now, whatever its refresh period.
void flush_redraws() {
    // The period is a global of the program, so it is put back afterwards; left at 0 it would
    // change the redraw timing of the tests that run later.
    const double rate = g_zam_flushrate;
    g_zam_flushrate = 0;
    for (int i = 0; i < 3; i++) sysqelem_dequeue();
    g_zam_flushrate = rate;
}

// The flag word of the connection from outlet to target (-1 without one).
long connection_flags(void *outlet, void *target) {
    // The flags belong to one connection of the outlet, so the list is searched for the one whose
    // target matches.
    for (t_dll *n = static_cast<t_outlet *>(outlet)->o_connections; n; n = n->d_next)
        if (n->d_target == target) return static_cast<long>(n->d_flags);
    // A connection without a watchpoint has flag word 0, so a missing connection needs a value of
    // its own.
    return -1;
}

// What a watchpoint tells its observers: "message attribute-name".
struct Heard {
    // The object header has to come first, as the object functions take a pointer to this struct
    // for a t_object.
    t_object ob;
    // Borrowed from the test, which must set it before attaching the observer: heard_notify writes
    // through it without a check. It is a plain pointer because object_alloc runs no C++
    // constructor.
    std::vector<std::string> *log;
};
// The attribute name is added only for "attr_modified", where data is the attribute. A change of
// the flags is logged as "attr_modified flags", the freeing of a watchpoint as plain "free".
void *heard_notify(Heard *x, t_symbol *, t_symbol *msg, void *, void *data) {
    std::string what = msg->s_name;
    if (msg == gensym("attr_modified") && data) what += std::string(" ") + static_cast<t_attr *>(data)->name->s_name;
    x->log->push_back(what);
    return nullptr;
}
// The class is made and registered on the first call and kept in a static, so several tests can
// ask for it without registering it twice.
t_class *heard_class() {
    static t_class *c = [] {
        t_class *k = class_new("test_wiretap_heard", nullptr, nullptr, sizeof(Heard), nullptr, 0);
        class_addmethod(k, as_method(heard_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A sender with one untyped outlet joined to a recording receiver; the
// watchpoints made here sit on that connection and are freed at the end.
class Tap : public ::testing::Test {
protected:
    // The log is shared by all tests and compared whole, so it is emptied first. The receiver is
    // made with number 2, which is why its log lines read "2:int 4".
    void SetUp() override {
        recorder::g_log.clear();
        sender = recorder::make(recorder::recording_class("test_wiretap_rec"), 1);
        receiver = recorder::make(recorder::recording_class("test_wiretap_rec"), 2);
        sender->out = outlet_new(sender, nullptr);
        ASSERT_EQ(outlet_add(sender->out, receiver), 0);
    }
    // The watchpoints go before the two objects whose connection they sit on. The count checked at
    // the end covers the program's whole list, so a watchpoint left behind is reported in the test
    // that left it.
    void TearDown() override {
        for (t_object *t : taps) object_free(t);
        taps.clear();
        freeobject(&sender->ob);
        freeobject(&receiver->ob);
        EXPECT_EQ(wiretap_count(), 0);
    }
    // Each watchpoint made here is remembered for TearDown, so a test must not free one by itself
    // without taking it out of taps; drop does both. By default a watchpoint records from the
    // start.
    t_object *tap(t_atom_long id = 0, t_atom_long flags = WIRETAP_FLAG_WATCH) {
        t_object *t = wiretap_new(sender->out, &sender->ob, &receiver->ob, receiver, nullptr, nullptr, id, flags);
        if (t) taps.push_back(t);
        return t;
    }
    // The pointer leaves taps before it is freed, or TearDown would free it a second time. It is
    // passed by value, so drop(taps[4]) still means the same watchpoint after the erase has moved
    // the elements.
    void drop(t_object *t) {
        for (size_t i = 0; i < taps.size(); i++)
            if (taps[i] == t) taps.erase(taps.begin() + static_cast<long>(i));
        wiretap_remove(t);
        object_free(t);
    }
    // Gives the numbers in the order of the program's list without sorting them, so a comparison
    // with the result checks the order too.
    std::vector<t_atom_long> ids() const {
        std::vector<t_atom_long> v;
        for (t_atom_long i = 0; i < wiretap_count(); i++) v.push_back(wiretap_get_id(wiretap_getindex(i)));
        return v;
    }
    recorder::Rec *sender = nullptr, *receiver = nullptr;
    std::vector<t_object *> taps;
};

// ---- Numbering and the list ----

TEST_F(Tap, NumbersAreTheLowestFreeOrAFreePreferredOne) {
    // The watchpoints of one case stay alive together, so later requests meet numbers already
    // taken. For {2, 2, 2} the first gets 2, the second finds it taken and gets 1, and the third
    // gets 3, the lowest then free. The numbers -4, 1001 and 5000 are treated as if nothing had
    // been asked.
    struct Case {
        const char *what;
        std::vector<t_atom_long> preferred;
        std::vector<t_atom_long> expected;
    } cases[] = {
        {"none preferred", {0, 0, 0}, {1, 2, 3}},
        {"free preferred taken as asked", {7, 3, 0}, {7, 3, 1}},
        {"taken preferred falls back to lowest", {2, 2, 2}, {2, 1, 3}},
        {"out of range preferred", {-4, 1001, 5000}, {1, 2, 3}},
        {"highest number", {1000, 1000}, {1000, 1}},
    };
    for (const Case &c : cases) {
        std::vector<t_atom_long> got;
        for (t_atom_long p : c.preferred) got.push_back(wiretap_get_id(tap(p)));
        EXPECT_EQ(got, c.expected) << c.what;
        // Freeing gives the numbers back, so the next case starts again with all of them free.
        for (t_object *t : taps) object_free(t);
        taps.clear();
    }
}

TEST_F(Tap, FreedNumberIsReusedAndTheListStaysSortedByNumber) {
    for (int i = 0; i < 6; i++) tap();
    // The higher index is dropped first, so that taps[1] is still number 2 in the next line.
    drop(taps[4]); // number 5
    drop(taps[1]); // number 2
    EXPECT_EQ(ids(), (std::vector<t_atom_long>{1, 3, 4, 6}));
    // The gaps left by 2 and 5 are filled from the lowest up. The 9 asked for after that is
    // granted although 7 is free, and the list then jumps from 6 to 9.
    EXPECT_EQ(wiretap_get_id(tap()), 2);
    EXPECT_EQ(wiretap_get_id(tap()), 5);
    EXPECT_EQ(wiretap_get_id(tap(9)), 9);
    EXPECT_EQ(ids(), (std::vector<t_atom_long>{1, 2, 3, 4, 5, 6, 9}));
    EXPECT_EQ(wiretap_count(), 7);
    EXPECT_EQ(wiretap_getindex(7), nullptr);
    EXPECT_EQ(wiretap_getindex(-1), nullptr);
}

TEST_F(Tap, PastAThousandEveryExtraWatchpointGetsZero) {
    t_object *first = tap(); // 1
    // wiretap_newid takes a number without making a watchpoint, which uses up the rest of the
    // range cheaply. These numbers are in no list and nothing frees them by itself, so the test
    // has to hand them back below.
    for (t_atom_long i = 2; i <= WIRETAP_MAXID; i++) ASSERT_EQ(wiretap_newid(0), i);
    // With every number taken, a preferred one makes no difference: 17 is in use and there is no
    // lowest free number to fall back to.
    t_object *a = tap(), *b = tap(17);
    EXPECT_EQ(wiretap_get_id(a), 0);
    EXPECT_EQ(wiretap_get_id(b), 0);
    // Freeing one of the shared zeros frees no number.
    drop(a);
    EXPECT_EQ(wiretap_newid(0), 0);
    // Freeing a real number makes it the next one given.
    drop(first);
    EXPECT_EQ(wiretap_get_id(tap()), 1);
    // Numbers out of range are ignored when freed.
    wiretap_freeid(0);
    wiretap_freeid(-3);
    wiretap_freeid(WIRETAP_MAXID + 1);
    // Still 0, so none of the three calls above has freed a number by mistake.
    EXPECT_EQ(wiretap_newid(0), 0);
    for (t_atom_long i = 2; i <= WIRETAP_MAXID; i++) wiretap_freeid(i);
    // Number 1 is held by the watchpoint made last, so 2 is the lowest free one. It is given back
    // at once, as the numbering is shared with the tests that follow.
    EXPECT_EQ(wiretap_newid(0), 2);
    wiretap_freeid(2);
    // The list keeps the zeros first.
    EXPECT_EQ(ids(), (std::vector<t_atom_long>{0, 1}));
}

// ---- Flags on the connection ----

TEST_F(Tap, FlagsAreTheConnectionsFlagWordAndOnlyWatchRecords) {
    // Each case sends an int and a bang, so a recording watchpoint counts 2. The value 3 records
    // like the watch flag alone, while the break flag without it records nothing.
    struct Case {
        t_atom_long flags;
        t_atom_long counted;
    } cases[] = {{0, 0}, {WIRETAP_FLAG_WATCH, 2}, {WIRETAP_FLAG_BREAK, 0}, {3, 2}};
    for (const Case &c : cases) {
        // The log is compared whole for each case, so the messages of the case before must not be
        // in it.
        recorder::g_log.clear();
        t_object *t = tap(0, c.flags);
        EXPECT_EQ(connection_flags(sender->out, receiver), c.flags);
        EXPECT_EQ(wiretap_get_flags(t), c.flags);
        outlet_int(sender->out, 4);
        outlet_bang(sender->out);
        EXPECT_EQ(wiretap_get_count(t), c.counted) << "flags " << c.flags;
        // The receiver gets every message whatever the flags.
        EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"2:int 4", "2:bang"}));
        // All cases use the same connection, so the watchpoint has to be off it before the next is
        // made. Its flag word then reads 0 again, not -1: the connection itself stays.
        drop(t);
        EXPECT_EQ(connection_flags(sender->out, receiver), 0) << "flags " << c.flags;
    }
}

// The watchpoint starts with no flags, so the int 1 passes unrecorded. Changing the flags later
// turns recording on and off on the same object, which keeps its count and last message in
// between.
TEST_F(Tap, ReflaggingReinstallsTheMonitorAndNotifies) {
    t_object *t = tap(0, 0);
    std::vector<std::string> log;
    auto *h = static_cast<Heard *>(object_alloc(heard_class()));
    h->log = &log;
    ASSERT_EQ(object_attach_byptr(h, t), ZAM_ERR_NONE);
    outlet_int(sender->out, 1);
    EXPECT_EQ(wiretap_get_count(t), 0);

    wiretap_setflags(t, WIRETAP_FLAG_WATCH);
    EXPECT_EQ(connection_flags(sender->out, receiver), WIRETAP_FLAG_WATCH);
    outlet_int(sender->out, 2);
    EXPECT_EQ(wiretap_get_count(t), 1);
    EXPECT_EQ(last_of(t), "2");

    // Through the attribute, as the inspector and the window set it.
    object_attr_setlong(t, gensym("flags"), 3);
    EXPECT_EQ(connection_flags(sender->out, receiver), 3);
    EXPECT_EQ(object_attr_getlong(t, gensym("flags")), 3);
    object_attr_setlong(t, gensym("flags"), 0);
    outlet_int(sender->out, 3);
    EXPECT_EQ(wiretap_get_count(t), 1);
    EXPECT_EQ(last_of(t), "2");

    // Of the three ints sent, only the 2 arrives while recording is on, so there is one
    // "lastmessage" notice among the three for the flags. The ints 1 and 3 cause none.
    EXPECT_EQ(log, (std::vector<std::string>{"attr_modified flags", "attr_modified lastmessage",
                                             "attr_modified flags", "attr_modified flags"}));
    // The watchpoint lives on until TearDown, later than the observer and the local log. Still
    // attached, the observer would be told of the freeing when both are gone.
    object_detach_byptr(h, t);
    object_free(h);
}

TEST_F(Tap, RemovingTakesTheMonitorOffAndTheMessagesStillArrive) {
    t_object *t = tap();
    outlet_int(sender->out, 1);
    wiretap_remove(t);
    wiretap_remove(t); // twice is harmless
    EXPECT_EQ(connection_flags(sender->out, receiver), 0);
    outlet_int(sender->out, 2);
    // A removed watchpoint can still be read until it is freed: it keeps the count and last
    // message it had when it was taken off.
    EXPECT_EQ(wiretap_get_count(t), 1);
    EXPECT_EQ(last_of(t), "1");
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"2:int 1", "2:int 2"}));
}

// ---- What the monitor records ----

TEST_F(Tap, LastMessageByKindOfMessage) {
    // The cases run in order on one watchpoint, so the expected count grows by one with each. The
    // functions share av, and each fills it just before sending.
    t_object *t = tap();
    t_atom av[3];
    struct Case {
        const char *what;
        std::function<void()> send;
        std::string last;
    } cases[] = {
        {"bang", [&] { outlet_bang(sender->out); }, "bang"},
        {"int", [&] { outlet_int(sender->out, -7); }, "-7"},
        {"float", [&] { outlet_float(sender->out, 2.5); }, "2.50"},
        {"list of numbers",
         [&] {
             atom_setlong(av, 1), atom_setfloat(av + 1, 0.5), atom_setsym(av + 2, gensym("z"));
             outlet_list(sender->out, nullptr, 3, av);
         },
         "1 0.50 z"},
        {"list led by a symbol",
         [&] {
             // A list that starts with a number is kept without its selector, as in "1 0.50 z".
             // One that starts with a symbol keeps the word "list" in front, so it differs from a
             // message "a" with the argument 2.
             atom_setsym(av, gensym("a")), atom_setlong(av + 1, 2);
             outlet_list(sender->out, nullptr, 2, av);
         },
         "list a 2"},
        {"another selector",
         [&] {
             atom_setlong(av, 3);
             outlet_anything(sender->out, gensym("set"), 1, av);
         },
         "set 3"},
        {"selector alone", [&] { outlet_anything(sender->out, gensym("stop"), 0, nullptr); }, "stop"},
        {"empty selector led by a number",
         [&] {
             // The monitor method is called directly here, not through the outlet. Its arguments
             // travel as pointers, hence the cast of the atom count.
             atom_setfloat(av, 1.25), atom_setlong(av + 1, 4);
             object_method(t, gensym("monitor"), gensym(""), reinterpret_cast<void *>(2), av);
         },
         "1.25 4"},
        {"empty selector led by a symbol",
         [&] {
             // Before a symbol the empty selector is kept as an atom of its own. The two atoms ""
             // and "q" joined by a space give " q", while before a number the empty selector is
             // dropped.
             atom_setsym(av, gensym("q"));
             object_method(t, gensym("monitor"), gensym(""), reinterpret_cast<void *>(1), av);
         },
         " q"},
    };
    t_atom_long count = 0;
    for (const Case &c : cases) {
        c.send();
        ++count;
        EXPECT_EQ(last_of(t), c.last) << c.what;
        EXPECT_EQ(wiretap_get_count(t), count) << c.what;
        // The attribute answers the same atoms.
        t_atom_long ac = 0;
        // Starting from a count of 0 and a null pointer, the call allocates the atoms itself, and
        // the caller has to free them.
        t_atom *got = nullptr;
        ASSERT_EQ(object_attr_getvalueof(t, gensym("lastmessage"), &ac, &got), ZAM_ERR_NONE);
        EXPECT_EQ(atoms_str(ac, got), c.last) << c.what;
        if (got) sysmem_freeptr(got);
    }
}

TEST_F(Tap, NothingSeenYetMeansNoLastMessage) {
    t_object *t = tap();
    // A size of 0 with no buffer asks for the length alone. The long message test uses the same
    // form to read a length of 1.
    EXPECT_EQ(wiretap_getlastmessage(t, 0, nullptr), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(t, gensym("lastmessage"), &ac, &av), ZAM_ERR_NONE);
    EXPECT_EQ(ac, 0);
    if (av) sysmem_freeptr(av);
    t_atom_long size = 0;
    char *text = nullptr;
    // Even with nothing recorded the call succeeds and hands out an allocated empty string, which
    // has to be freed like any other.
    ASSERT_EQ(wiretap_getlastmessagetext(t, &size, &text), ZAM_ERR_NONE);
    EXPECT_STREQ(text, "");
    sysmem_freeptr(text);
    EXPECT_EQ(history_getcount(wiretap_get_history(t)), 0);
}

TEST_F(Tap, ALongMessageKeepsItsLengthAndItsFirstAtomsAndTheRingItsLastOnes) {
    t_object *t = tap();
    // The count is passed on as a short, so it has to stay below 32,768. It is chosen larger than
    // both the last-message buffer and the ring, so that both have to cut.
    const int n = 3000;
    std::vector<t_atom> av(n);
    for (int i = 0; i < n; i++) atom_setlong(&av[static_cast<size_t>(i)], i + 1);
    outlet_anything(sender->out, gensym("big"), static_cast<short>(n), av.data());
    // The message is the selector and the atoms.
    std::vector<t_atom> kept(WIRETAP_LASTMESSAGE_MAX);
    // The answer is the full length, 3,001 with the selector, though fewer atoms are kept. The
    // selector takes index 0, so the atom at index i holds the number i, and the last one kept
    // holds WIRETAP_LASTMESSAGE_MAX - 1.
    EXPECT_EQ(wiretap_getlastmessage(t, WIRETAP_LASTMESSAGE_MAX, kept.data()), n + 1);
    EXPECT_EQ(atom_getsym(&kept[0]), gensym("big"));
    EXPECT_EQ(atom_getlong(&kept[WIRETAP_LASTMESSAGE_MAX - 1]), WIRETAP_LASTMESSAGE_MAX - 1);
    t_atom_long size = 0;
    char *text = nullptr;
    ASSERT_EQ(wiretap_getlastmessagetext(t, &size, &text), ZAM_ERR_NONE);
    EXPECT_NE(std::string(text).find(" 255 ..."), std::string::npos) << text;
    sysmem_freeptr(text);
    // The ring holds the last 2,048 atoms of the message: 953 ... 3000.
    t_object *h = wiretap_get_history(t);
    ASSERT_EQ(history_getcount(h), HISTORY_DEFAULT_SIZE);
    t_atom a;
    ASSERT_EQ(history_getatom(h, 0, &a), 0);
    EXPECT_EQ(atom_getlong(&a), n - HISTORY_DEFAULT_SIZE + 1);
    ASSERT_EQ(history_getatom(h, HISTORY_DEFAULT_SIZE - 1, &a), 0);
    EXPECT_EQ(atom_getlong(&a), n);
    // A short message after it is whole again.
    outlet_int(sender->out, 5);
    EXPECT_EQ(last_of(t), "5");
    EXPECT_EQ(wiretap_getlastmessage(t, 0, nullptr), 1);
}

TEST_F(Tap, ResettingTheCountKeepsTheLastMessageAndTheRing) {
    t_object *t = tap();
    for (int i = 1; i <= 3; i++) outlet_int(sender->out, i);
    // Only the counter goes back to 0. The next message therefore counts as 1, while the ring goes
    // on from what it already holds.
    wiretap_resetcount(t);
    EXPECT_EQ(wiretap_get_count(t), 0);
    EXPECT_EQ(last_of(t), "3");
    EXPECT_EQ(ring_of(wiretap_get_history(t)), "1 2 3");
    outlet_int(sender->out, 4);
    EXPECT_EQ(wiretap_get_count(t), 1);
}

TEST_F(Tap, WithHistoryOffMessagesStillUpdateTheLastMessageAndTheCount) {
    t_object *t = tap();
    EXPECT_EQ(wiretap_get_historyon(t), 1);
    outlet_int(sender->out, 1);
    wiretap_set_historyon(t, 0);
    EXPECT_EQ(wiretap_get_historyon(t), 0);
    outlet_int(sender->out, 2);
    outlet_int(sender->out, 3);
    EXPECT_EQ(last_of(t), "3");
    EXPECT_EQ(wiretap_get_count(t), 3);
    EXPECT_EQ(ring_of(wiretap_get_history(t)), "1");
    // Any value other than 0 switches the history on and is read back as 1. The ring carries on
    // after the atoms it had, with no trace of the 2 and 3 that passed in between.
    wiretap_set_historyon(t, 5);
    EXPECT_EQ(wiretap_get_historyon(t), 1);
    outlet_int(sender->out, 4);
    EXPECT_EQ(ring_of(wiretap_get_history(t)), "1 4");
}

TEST_F(Tap, TheRingHoldsTheLast2048AtomsAndItsTextStartsWithTheSecondMessage) {
    t_object *t = tap();
    // One int more than the ring holds, so 1 is overwritten and 2 to 2049 remain.
    for (int i = 1; i <= HISTORY_DEFAULT_SIZE + 1; i++) outlet_int(sender->out, i);
    t_object *h = wiretap_get_history(t);
    EXPECT_EQ(history_getcount(h), HISTORY_DEFAULT_SIZE);
    t_atom_long size = 0;
    char *text = nullptr;
    ASSERT_EQ(history_totext(h, 1, &size, &text), ZAM_ERR_NONE);
    std::string expected;
    for (int i = 2; i <= HISTORY_DEFAULT_SIZE + 1; i++) expected += (i > 2 ? " " : "") + std::to_string(i);
    EXPECT_EQ(std::string(text), expected);
    // The size reported for the text includes its terminator.
    EXPECT_EQ(size, static_cast<t_atom_long>(expected.size() + 1));
    sysmem_freeptr(text);
    // The newest atom, 2049, is left out, and the three before it follow, newest first.
    EXPECT_EQ(recent_of(h, 0), "2048 2047 2046");
}

// ---- The ring on its own ----

TEST(History, AppendsInOrderAndOverwritesTheOldestOnceFull) {
    // The ring holds four atoms, and the numbers run on across the appends of a case. With {3, 3}
    // the atoms 4 to 6 push out 1 and 2, leaving "3 4 5 6". With {3, 10} the second append alone
    // is longer than the ring, so just its last four, 10 to 13, remain.
    struct Case {
        std::vector<int> appends; // one history_append per entry of n atoms counting on
        std::string ring;
    } cases[] = {
        {{}, ""},
        {{2}, "1 2"},
        {{4}, "1 2 3 4"},
        {{5}, "2 3 4 5"},
        {{3, 3}, "3 4 5 6"},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, "6 7 8 9"},
        {{10}, "7 8 9 10"},
        {{3, 10}, "10 11 12 13"},
    };
    for (const Case &c : cases) {
        t_object *h = history_new(4);
        ASSERT_NE(h, nullptr);
        int next = 1;
        for (int n : c.appends) {
            // This vector is gone before the ring is read, so the ring has to hold copies of the
            // atoms.
            std::vector<t_atom> av(static_cast<size_t>(n));
            for (t_atom &a : av) atom_setlong(&a, next++);
            history_append(h, n, av.data());
        }
        EXPECT_EQ(ring_of(h), c.ring);
        t_atom a;
        // Valid indexes run from 0 to the count less one; the index on either side of that range
        // is refused with -1. ring_of relies on this to end its loop.
        EXPECT_EQ(history_getatom(h, -1, &a), -1);
        EXPECT_EQ(history_getatom(h, history_getcount(h), &a), -1);
        t_atom_long size = 0;
        char *text = nullptr;
        ASSERT_EQ(history_totext(h, 1, &size, &text), ZAM_ERR_NONE);
        EXPECT_EQ(std::string(text), c.ring);
        sysmem_freeptr(text);
        object_free(h);
    }
}

TEST(History, SizeZeroOrLessMeans2048) {
    for (t_atom_long asked : {0, -5}) {
        t_object *h = history_new(asked);
        EXPECT_EQ(history_getcapacity(h), HISTORY_DEFAULT_SIZE);
        object_free(h);
    }
    t_object *h = history_new(7);
    EXPECT_EQ(history_getcapacity(h), 7);
    object_free(h);
}

// The newest atom is skipped, so one stored atom gives no text. There are three limits: what is
// stored (n 10 with 5 stored gives four), sixteen atoms at most (29 down to 14, although 128
// characters would hold more), and the buffer. Three characters have room for "4 " and the
// terminator.
TEST(History, RecentAtomsAreTheOnesBeforeTheNewestNewestFirst) {
    struct Case {
        int stored;
        t_atom_long n;
        t_atom_long size;
        std::string text;
    } cases[] = {
        {0, 0, 64, ""},
        {1, 0, 64, ""},
        {2, 0, 64, "1"},
        {5, 0, 64, "4 3 2"},
        {5, 1, 64, "4"},
        {5, 10, 64, "4 3 2 1"},
        {30, 100, 128, "29 28 27 26 25 24 23 22 21 20 19 18 17 16 15 14"},
        {5, 0, 3, "4 "},
    };
    for (const Case &c : cases) {
        t_object *h = history_new(64);
        for (int i = 1; i <= c.stored; i++) {
            t_atom a;
            atom_setlong(&a, i);
            history_append(h, 1, &a);
        }
        EXPECT_EQ(recent_of(h, c.n, c.size), c.text) << c.stored << " stored, n " << c.n;
        object_free(h);
    }
}

TEST(History, ClearingEmptiesAWrappedRing) {
    t_object *h = history_new(3);
    t_atom av[5];
    for (int i = 0; i < 5; i++) atom_setlong(av + i, i + 1);
    // Five atoms in a ring of three leave its start somewhere other than at the first slot. After
    // the clearing, reading must begin with the first atom appended next, not at the old start.
    history_append(h, 5, av);
    history_clear(h);
    EXPECT_EQ(history_getcount(h), 0);
    EXPECT_EQ(ring_of(h), "");
    history_append(h, 2, av);
    EXPECT_EQ(ring_of(h), "1 2");
    // Nothing to open while it is empty.
    history_clear(h);
    EXPECT_EQ(history_open(h, gensym("x")), nullptr);
    object_free(h);
}

// ---- Patch cords of a patcher ----

// "+ 1" (obj-1) feeds the left inlet of obj-2 and the right inlet of obj-3;
// the right cord carries a saved watchpoint.
std::string two_cords() {
    // The watchpoint is saved with flags 0, so it exists after loading but records nothing until
    // it is flagged again. A number n sent to obj-1 comes out as n + 1 on both cords.
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"boxes\" : [ "
           "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", \"patching_rect\" : [ 40.0, 40.0, 60.0, 22.0 ] } }, "
           "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"+ 10\", \"patching_rect\" : [ 40.0, 160.0, 60.0, 22.0 ] } }, "
           "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"+ 100\", \"patching_rect\" : [ 140.0, 160.0, 60.0, 22.0 ] } } ], "
           "\"lines\" : [ "
           "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }, "
           "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-3\", 1 ], "
           "\"watchpoint_id\" : 42, \"watchpoint_flags\" : 0 } } ] } }";
}

class Cords : public ::testing::Test {
protected:
    void SetUp() override {
        patcher = treetest::load_text(two_cords());
        ASSERT_NE(patcher, nullptr);
        // The cord into obj-2 is taken as the left one and any other as the right one, which works
        // as long as the patcher has exactly two cords.
        for (t_object *l = jpatcher_getfirstline(patcher); l; l = jpatchline_get_nextline(l)) {
            if (jpatchline_get_box2(l) == treetest::box_of(patcher, "obj-2")) left = l;
            else right = l;
        }
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
    }
    // Freeing the patcher frees the watchpoints of its cords. The queue is run after that, so
    // removals still waiting come up here and not in a later test. A test that frees the patcher
    // itself must set the pointer to null.
    void TearDown() override {
        if (patcher) object_free(patcher);
        flush_redraws();
        EXPECT_EQ(wiretap_count(), 0);
    }
    void send(t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        object_method_typed(treetest::object_of(patcher, "obj-1"), gensym("int"), 1, &a, nullptr);
    }
    t_object *patcher = nullptr, *left = nullptr, *right = nullptr;
};

TEST_F(Cords, ASavedWatchpointComesBackWithTheCordAndKnowsItsCord) {
    t_object *t = jpatchline_get_wiretap(right);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(jpatchline_get_wiretap(left), nullptr);
    // The saved number is taken up again, although 1 is free at this point.
    EXPECT_EQ(wiretap_get_id(t), 42);
    EXPECT_EQ(wiretap_get_flags(t), 0);
    EXPECT_EQ(wiretap_get_senderclass(t), gensym("+"));
    EXPECT_EQ(wiretap_get_patcher(t), patcher);
    EXPECT_EQ(wiretap_get_patchline(t), right);
    EXPECT_EQ(wiretap_get_source(t), treetest::object_of(patcher, "obj-1"));
    EXPECT_EQ(wiretap_get_destination(t), treetest::object_of(patcher, "obj-3"));
    EXPECT_EQ(wiretap_count(), 1);
    EXPECT_EQ(wiretap_getindex(0), t);
}

TEST_F(Cords, ReflaggingTheCordIntoARightInletChangesThatCordAlone) {
    jpatchline_addwiretap(left, 0, 0);
    t_object *l = jpatchline_get_wiretap(left), *r = jpatchline_get_wiretap(right);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(wiretap_get_id(l), 1);
    send(1);
    EXPECT_EQ(wiretap_get_count(r), 0);

    // The cord already has a watchpoint, so no second one is made: the same object stays and takes
    // the new flags. The 5 and 6 sent next leave obj-1 as 6 and 7, hence the count of 2 and the
    // last message "7". The left cord carries the same numbers, but its flags are still 0.
    jpatchline_addwiretap(right, 0, WIRETAP_FLAG_WATCH); // re-flags the cord's watchpoint
    EXPECT_EQ(jpatchline_get_wiretap(right), r);
    send(5);
    send(6);
    EXPECT_EQ(wiretap_get_count(r), 2);
    EXPECT_EQ(last_of(r), "7");
    EXPECT_EQ(wiretap_get_count(l), 0);
    EXPECT_EQ(last_of(l), "");

    // Disabling stops the recording without removing the watchpoint, so its count can still be
    // read after the next message.
    jpatchline_disablewiretap(right);
    send(8);
    EXPECT_EQ(wiretap_get_count(r), 2);
}

TEST_F(Cords, DeferredRemovalRemovesTheWatchpointOfItsCord) {
    t_object *t = jpatchline_get_wiretap(right);
    wiretap_removelater(t);
    EXPECT_EQ(jpatchline_get_wiretap(right), t); // not yet
    flush_redraws();
    EXPECT_EQ(jpatchline_get_wiretap(right), nullptr);
    EXPECT_EQ(wiretap_count(), 0);
}

TEST_F(Cords, DeferredRemovalOfAFreedWatchpointDoesNothing) {
    // The watchpoint goes before the queued removal runs, and the cord gets
    // a new one (which may even sit where the old one was): the stale
    // request must not remove it.
    wiretap_removelater(jpatchline_get_wiretap(right));
    jpatchline_removewiretap(right);
    jpatchline_addwiretap(right, 3, WIRETAP_FLAG_WATCH);
    t_object *fresh = jpatchline_get_wiretap(right);
    ASSERT_NE(fresh, nullptr);
    flush_redraws();
    EXPECT_EQ(jpatchline_get_wiretap(right), fresh);
    EXPECT_EQ(wiretap_get_id(fresh), 3);
    // Freeing the whole patcher after a request frees the watchpoints too.
    wiretap_removelater(fresh);
    object_free(patcher);
    patcher = nullptr;
    flush_redraws();
}

TEST_F(Cords, FreeingTheWatchpointNotifiesAndReleasesItsNumber) {
    t_object *t = jpatchline_get_wiretap(right);
    std::vector<std::string> log;
    auto *h = static_cast<Heard *>(object_alloc(heard_class()));
    h->log = &log;
    ASSERT_EQ(object_attach_byptr(h, t), ZAM_ERR_NONE);
    jpatchline_removewiretap(right);
    EXPECT_EQ(log, (std::vector<std::string>{"free"}));
    EXPECT_EQ(wiretap_count(), 0);
    // Asking for 42 and getting it shows that the number is free again. The request takes it once
    // more, so it is given back.
    EXPECT_EQ(wiretap_newid(42), 42);
    wiretap_freeid(42);
    // No detaching is needed here: the watchpoint is already gone, and it told the observer so
    // with "free".
    object_free(h);
}

// ---- The list's listener, redrawing and the application's messages ----

int g_added = 0, g_redraws = 0;
t_object *g_last_added = nullptr;
void on_added(t_object *w) {
    g_added++;
    g_last_added = w;
}
void on_redraw() { g_redraws++; }
const t_wiretap_listener kListener = {on_added, on_redraw};

TEST_F(Tap, TheListenerHearsNewWatchpointsAndRedrawsAndTracingSwitches) {
    g_added = g_redraws = 0;
    wiretap_setlistener(&kListener);
    t_object *t = tap();
    EXPECT_EQ(g_added, 1);
    EXPECT_EQ(g_last_added, t);
    wiretap_redraw();
    EXPECT_EQ(g_redraws, 1);
    msg_debug_settrace(1);
    EXPECT_EQ(g_redraws, 2);
    // Tracing is already on, so this call changes nothing and asks for no redraw.
    msg_debug_settrace(1); // no switch
    EXPECT_EQ(g_redraws, 2);
    msg_debug_settrace(0);
    EXPECT_EQ(g_redraws, 3);
    // The listener is one setting for the whole program, so it is taken out before other tests
    // run. The watchpoint and redraw after this line leave both counters as they were.
    wiretap_setlistener(nullptr);
    tap();
    wiretap_redraw();
    EXPECT_EQ(g_added, 1);
    EXPECT_EQ(g_redraws, 3);
}

TEST_F(Tap, RemoveAllLeavesTheWatchpointsNoCordOwns) {
    tap();
    tap();
    wiretap_removeall();
    EXPECT_EQ(wiretap_count(), 2);
}

TEST_F(Cords, RemoveAllWatchpointsTakesEveryCordsWatchpointOff) {
    jpatchline_addwiretap(left, 0, WIRETAP_FLAG_WATCH);
    ASSERT_EQ(wiretap_count(), 2);
    t_object *zam = static_cast<t_object *>(gensym("zam")->s_thing);
    ASSERT_NE(zam, nullptr);
    object_method_typed(zam, gensym("removeallwiretaps"), 0, nullptr, nullptr);
    EXPECT_EQ(wiretap_count(), 0);
    EXPECT_EQ(jpatchline_get_wiretap(left), nullptr);
    EXPECT_EQ(jpatchline_get_wiretap(right), nullptr);
    // Number 1 had gone to the left cord's watchpoint as the lowest free one, so getting it here
    // shows that the removal released it.
    EXPECT_EQ(wiretap_newid(1), 1) << "their numbers are free again";
    wiretap_freeid(1);
    send(2); // the messages still arrive, unwatched
}

} // namespace
