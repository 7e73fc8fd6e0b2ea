// The "zam" object's timing and option messages: each setter validates its
// argument and stores it where the runtime or the editor reads it, each
// query answers the object bound to its symbol (and nobody else), and the
// overdrive lock nests.
#include "atom_lists.h"
#include "zam_test_support.h"
#include "message_recorder.h"

#include "core/runtime/zamapp_internal.h"
#include "zam/zam_appoptions.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_post.h"
#include "zam/zam_search.h"
#include "zam/zam_loader.h"
#include "zam/zam_sched.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

t_object *zam() { return gensym("zam")->s_thing; }

// The argument text becomes an atom list, so "" sends no atoms and "noloadbangdisable 1" sends a
// symbol and a number.
void send(const char *message, const char *args) {
    std::vector<t_atom> av = atomlists::parse(args);
    typedmess(zam(), gensym(message), static_cast<short>(av.size()), av.data());
}

// Reads the slop without changing it: -1 is out of range, so the setter keeps its value and hands
// the present one back through v. The throttle readers below work the same way.
double slop() {
    double v = 0;
    sched_setslop(-1.0, &v);
    return v;
}
t_atom_long pollthrottle() {
    t_atom_long v = 0;
    sched_setpollthrottle(-1, &v);
    return v;
}
t_atom_long queuethrottle() {
    t_atom_long v = 0;
    sched_setqueuethrottle(-1, &v);
    return v;
}
t_atom_long sysqthrottle() {
    t_atom_long v = 0;
    sysqelem_setthrottle(-1, &v);
    return v;
}

class ZamOptions : public ::testing::Test {
protected:
    // Binds a recorder to the symbol "zamopt_answer" for the length of one test. Queries name that
    // symbol as their target, and what they send it ends up in recorder::g_log.
    recorder::BoundRec answer{"zamopt_rec", "zamopt_answer"};
    recorder::Rec *rec = answer.rec;
};

// Each row: a setter with an argument, the value read back where the
// runtime keeps it, and what the query then answers.
TEST_F(ZamOptions, TimingSettersValidateStoreAndAnswer) {
    struct Case {
        const char *message;
        const char *args;
        // A function rather than a value, so each row reads the runtime's state after its message
        // was sent. A row without a query checks the stored value alone.
        std::function<double()> stored;
        double want;
        const char *query; // answered to zamopt_answer
        std::vector<std::string> answer;
    };
    // Rows run in order and build on each other: a refused argument has to leave the value of the
    // row before, so 0.5, 25 and foo all still read 20. The refresh rate comes in as Hz and is
    // stored as a period in milliseconds: 60 gives 16.67, -30 is raised to 1 Hz and gives 1000,
    // 5000 is cut to 1000 Hz and gives 1. Zero is refused by the throttles and the rate but
    // accepted by "setsleep", which refuses -1.
    const std::vector<Case> cases = {
        {"interval", "5", systimer_getinterval, 5, "sendinterval", {"1:float 5.00"}},
        {"interval", "1", systimer_getinterval, 1, nullptr, {}},
        {"interval", "20", systimer_getinterval, 20, nullptr, {}},
        {"interval", "0.5", systimer_getinterval, 20, nullptr, {}},
        {"interval", "25", systimer_getinterval, 20, nullptr, {}},
        {"interval", "foo", systimer_getinterval, 20, nullptr, {}},
        {"setslop", "30", slop, 30, "getslop", {"1:float 30.0"}},
        {"setslop", "0.5", slop, 30, nullptr, {}},
        {"setslop", "1", slop, 1, nullptr, {}},
        {"setpollthrottle", "77", [] { return double(pollthrottle()); }, 77, "getpollthrottle", {"1:int 77"}},
        {"setpollthrottle", "0", [] { return double(pollthrottle()); }, 77, nullptr, {}},
        {"setpollthrottle", "-4", [] { return double(pollthrottle()); }, 77, nullptr, {}},
        {"setqueuethrottle", "9", [] { return double(queuethrottle()); }, 9, "getqueuethrottle", {"1:int 9"}},
        {"setqueuethrottle", "0", [] { return double(queuethrottle()); }, 9, nullptr, {}},
        {"setsysqelemthrottle", "500", [] { return double(sysqthrottle()); }, 500, "getsysqelemthrottle",
         {"1:int 500"}},
        {"setsysqelemthrottle", "0", [] { return double(sysqthrottle()); }, 500, nullptr, {}},
        {"refreshrate", "60", [] { return g_zam_flushrate; }, 1000.0 / 60, "getrefreshrate", {"1:float 60.0"}},
        {"refreshrate", "0", [] { return g_zam_flushrate; }, 1000.0 / 60, nullptr, {}},
        // Rates are held to 1..1000 Hz: no negative or endless period.
        {"refreshrate", "-30", [] { return g_zam_flushrate; }, 1000, "getrefreshrate", {"1:float 1.00"}},
        {"refreshrate", "0.001", [] { return g_zam_flushrate; }, 1000, nullptr, {}},
        {"refreshrate", "5000", [] { return g_zam_flushrate; }, 1, "getrefreshrate", {"1:float 1000"}},
        {"enablerefresh", "0", [] { return double(g_zam_flush); }, 0, "getenablerefresh", {"1:int 0"}},
        {"enablerefresh", "257", [] { return double(g_zam_flush); }, 1, "getenablerefresh", {"1:int 1"}},
        {"setsleep", "7", [] { return double(g_zam_sleep); }, 7, "getsleep", {"1:int 7"}},
        {"setsleep", "-1", [] { return double(g_zam_sleep); }, 7, nullptr, {}},
        {"setsleep", "0", [] { return double(g_zam_sleep); }, 0, nullptr, {}},
        {"seteventinterval", "5", [] { return double(zamobject_eventinterval()); }, 5, "geteventinterval",
         {"1:int 5"}},
        {"seteventinterval", "0", [] { return double(zamobject_eventinterval()); }, 5, nullptr, {}},
    };
    // Taken before the first row, because these values belong to the whole process and the rows
    // overwrite them.
    const double old_interval = systimer_getinterval(), old_slop = slop(), old_rate = g_zam_flushrate;
    const t_atom_long old_poll = pollthrottle(), old_queue = queuethrottle(), old_sysq = sysqthrottle();
    const t_atom_long old_event = zamobject_eventinterval();
    for (const Case &k : cases) {
        recorder::g_log.clear();
        send(k.message, k.args);
        // The tolerance covers periods such as 1000 / 60, which have no exact binary form.
        EXPECT_NEAR(k.stored(), k.want, 1e-6) << k.message << " " << k.args;
        // A setter must send nothing to the recorder; only the query that follows may.
        EXPECT_TRUE(recorder::g_log.empty()) << k.message;
        if (k.query) {
            send(k.query, "zamopt_answer");
            EXPECT_EQ(recorder::g_log, k.answer) << k.query << " after " << k.message << " " << k.args;
        }
    }
    // "getslop" answered, then given back, leaves the slop as it was.
    sched_setslop(12.5, nullptr);
    recorder::g_log.clear();
    send("getslop", "zamopt_answer");
    EXPECT_EQ(recorder::g_log, std::vector<std::string>{"1:float 12.5"});
    // Sends the answered number back in: a query's answer must be valid as the setter's argument
    // and lose nothing on the way.
    send("setslop", "12.5");
    EXPECT_DOUBLE_EQ(slop(), 12.5);
    // The runtime's own setters put the saved values back, so this part of the restore does not
    // depend on the messages under test.
    systimer_setinterval(old_interval);
    sched_setslop(old_slop, nullptr);
    sched_setpollthrottle(old_poll, nullptr);
    sched_setqueuethrottle(old_queue, nullptr);
    sysqelem_setthrottle(old_sysq, nullptr);
    g_zam_flushrate = old_rate;
    object_attr_setlong(zam(), gensym("eventinterval"), old_event);
    g_zam_flush = 1;
}

TEST_F(ZamOptions, OptionSettersStoreAndQueriesAnswer) {
    struct Case {
        const char *message;
        const char *args;
        std::function<double()> stored;
        double want;
        const char *query;
        std::vector<std::string> answer;
    };
    // The size rows need starting values of 600 and 400: width 100 is refused and leaves 600,
    // while 101 is taken, and height 50 leaves 400. Some options are stored the other way round:
    // "zaminwmenu" 0 sets g_zam_nostatusitem to 1, and "searchformissingfiles" 0 sets
    // g_collective_exclusive to 1. "autoboxedit" and "autoboxedit_patching" share one flag. A
    // "setoption" that lacks its value leaves the flag at 1, and an unknown option name leaves the
    // flag read here alone.
    const std::vector<Case> cases = {
        {"autoboxedit", "1", [] { return double(g_zam_autoboxedit_patching); }, 1, "getautoboxedit", {"1:int 1"}},
        {"autoboxedit_patching", "0", [] { return double(g_zam_autoboxedit_patching); }, 0,
         "getautoboxedit_patching", {"1:int 0"}},
        {"autoboxedit_presentation", "1", [] { return double(g_zam_autoboxedit_presentation); }, 1,
         "getautoboxedit_presentation", {"1:int 1"}},
        {"selecttextonclick_patching", "1", [] { return double(g_zam_selecttextonclick_patching); }, 1,
         "getselecttextonclick_patching", {"1:int 1"}},
        {"selecttextonclick_presentation", "1", [] { return double(g_zam_selecttextonclick_presentation); }, 1,
         "getselecttextonclick_presentation", {"1:int 1"}},
        {"fixwidthratio", "1.5", [] { return g_zam_fixwidthratio; }, 1.5, "getfixwidthratio", {"1:float 1.50"}},
        {"importfontscale", "3", [] { return g_zam_importfontscale; }, 1, "getimportfontscale", {"1:float 1.00"}},
        {"enablepathcache", "0", [] { return double(g_zam_enablepathcache); }, 1, "getenablepathcache", {"1:int 1"}},
        {"setdlgtofilepath", "1", [] { return double(g_zam_setdlgtofilepath); }, 1, "getsetdlgtofilepath",
         {"1:int 1"}},
        {"setmirrortoconsole", "0", [] { return double(g_zam_mirrortoconsole); }, 0, "getmirrortoconsole",
         {"1:int 0"}},
        {"setdefaultpatcherwidth", "100", [] { return double(g_zam_defaultpatcherwidth); }, 600,
         "getdefaultpatcherwidth", {"1:int 600"}},
        {"setdefaultpatcherwidth", "101", [] { return double(g_zam_defaultpatcherwidth); }, 101,
         "getdefaultpatcherwidth", {"1:int 101"}},
        {"setdefaultpatcherheight", "50", [] { return double(g_zam_defaultpatcherheight); }, 400,
         "getdefaultpatcherheight", {"1:int 400"}},
        {"setdefaultpatcherheight", "700", [] { return double(g_zam_defaultpatcherheight); }, 700,
         "getdefaultpatcherheight", {"1:int 700"}},
        {"getfloatzamwindow", "zamopt_answer", [] { return 0.0; }, 0, nullptr, {}},
        {"zaminwmenu", "0", [] { return double(g_zam_nostatusitem); }, 1, nullptr, {}},
        {"zaminwmenu", "5", [] { return double(g_zam_nostatusitem); }, 0, nullptr, {}},
        {"notypeinfo", "7", [] { return double(g_zam_notypeinfo); }, 1, nullptr, {}},
        {"modifiers", "3", [] { return double(g_zam_modpass); }, 1, nullptr, {}},
        {"macsmartquotes", "2", [] { return double(g_zam_macsmartquotes); }, 1, nullptr, {}},
        {"bpatcher", "1", [] { return double(g_zam_bpatcher_popup); }, 1, nullptr, {}},
        {"sortpatcherdictonsave", "1", [] { return double(g_zam_sort_patcher_dict_on_save); }, 1, nullptr, {}},
        {"lowprioritycollectives", "1", [] { return double(g_zam_lowprioritycollectives); }, 1, nullptr, {}},
        {"userprefcfminstall", "1", [] { return double(g_zam_cfm_dontaskuseragain); }, 1, nullptr, {}},
        {"disablecfmobjects", "0", [] { return double(g_zam_nocfmload); }, 0, nullptr, {}},
        {"disablecfmobjects", "1", [] { return double(g_zam_nocfmload); }, 1, nullptr, {}},
        {"useslowbutcompletesearching", "1", [] { return double(g_zam_use_slow_but_complete_searching); }, 1,
         nullptr, {}},
        {"useslowbutcompletesearching", "0", [] { return double(g_zam_use_slow_but_complete_searching); }, 0,
         nullptr, {}},
        {"setoption", "cantclosetoplevelpatchers 1", [] { return double(g_zam_nopclose); }, 1, nullptr, {}},
        {"setoption", "cantclosetoplevelpatchers", [] { return double(g_zam_nopclose); }, 1, nullptr, {}},
        {"setoption", "cantclosetoplevelpatchers 0", [] { return double(g_zam_nopclose); }, 0, nullptr, {}},
        {"setoption", "noloadbangdisable 1", [] { return double(noloadbangdisable_get()); }, 1, nullptr, {}},
        {"setoption", "noloadbangdisable 0", [] { return double(zam_noLBDisable); }, 0, nullptr, {}},
        {"setoption", "searchformissingfiles 0", [] { return double(g_collective_exclusive); }, 1, nullptr, {}},
        {"setoption", "searchformissingfiles 1", [] { return double(g_collective_exclusive); }, 0, nullptr, {}},
        {"setoption", "nosuchoption 1", [] { return double(g_collective_exclusive); }, 0, nullptr, {}},
    };
    // Kept because the table turns mirroring off, and the test does not assume what it was before.
    const char mirror = g_zam_mirrortoconsole;
    for (const Case &k : cases) {
        recorder::g_log.clear();
        send(k.message, k.args);
        EXPECT_NEAR(k.stored(), k.want, 1e-9) << k.message << " " << k.args;
        if (k.query) {
            // Cleared a second time, after the setter, so that the answer is compared alone.
            // Unlike the timing test, this one does not check what the setter itself sends.
            recorder::g_log.clear();
            send(k.query, "zamopt_answer");
            EXPECT_EQ(recorder::g_log, k.answer) << k.query << " after " << k.message << " " << k.args;
            // Nobody bound: nothing sent, nothing posted.
            recorder::g_log.clear();
            // Created after the first query, so it counts only posts made by the query to the
            // unbound name.
            PostCapture cap;
            send(k.query, "zamopt_nobody");
            EXPECT_TRUE(recorder::g_log.empty());
            EXPECT_EQ(cap.count(), 0u) << k.query;
        }
    }
    // The preference that a flag stores and the flag agree both ways.
    EXPECT_EQ(object_attr_getlong(zam(), gensym("savedialogshowsfilelocation")), 1);
    // The table wrote by message and the check above read the attribute. Here the attribute is
    // written and the global read, which covers the other direction.
    object_attr_setchar(zam(), gensym("autoboxedit_presentation"), 0);
    EXPECT_EQ(g_zam_autoboxedit_presentation, 0);
    object_attr_setfloat(zam(), gensym("fixwidthratio"), 1.0);
    EXPECT_DOUBLE_EQ(g_zam_fixwidthratio, 1.0);
    // Sets these preferences to 0 so that values from the table do not reach later tests. The
    // checks above have already reset autoboxedit_presentation and fixwidthratio.
    for (const char *p : {"autoboxedit_patching", "selecttextonclick_patching", "selecttextonclick_presentation",
                          "savedialogshowsfilelocation"})
        object_attr_setchar(zam(), gensym(p), 0);
    g_zam_mirrortoconsole = mirror;
    // 600 and 400 are the values that the refused rows of the table expect to find, so a repeated
    // run depends on them.
    g_zam_defaultpatcherwidth = 600;
    g_zam_defaultpatcherheight = 400;
}

TEST_F(ZamOptions, InternalCallsOfTheOptions) {
    zam_pattr_separator(zam(), gensym("osc"));
    EXPECT_STREQ(static_cast<const char *>(object_method(zam(), gensym("getpattr_separator"))), "/");
    // The name picks the separator: "osc" gave "/", while "other" gives "::", which is also what
    // the test leaves behind.
    zam_pattr_separator(zam(), gensym("other"));
    EXPECT_STREQ(g_pattr_separator, "::");
    zam_setparanoid(zam(), 1);
    zam_getparanoid(zam(), gensym("zamopt_answer"));
    // Reset before the comparison: the answer is already in the log, so the check still sees the
    // 1.
    zam_setparanoid(zam(), 0);
    EXPECT_EQ(recorder::g_log, std::vector<std::string>{"1:int 1"});
}

TEST_F(ZamOptions, CursorHidingAndMenuBarFollowTheirPairs) {
    send("hidecursor", "");
    // A second hide must not count: after two of them, one "showcursor" makes the cursor visible
    // again. The overdrive lock, in contrast, nests.
    send("hidecursor", "");
    EXPECT_EQ(zam_cursorvisible(), 0);
    send("showcursor", "");
    EXPECT_EQ(zam_cursorvisible(), 1);
    send("hidemenubar", "");
    EXPECT_EQ(zam_menubarvisible(), 0);
    send("showmenubar", "");
    EXPECT_EQ(zam_menubarvisible(), 1);
}

TEST_F(ZamOptions, OverdriveLockNestsAndRestores) {
    const short before = sched_getoverdrive();
    send("preempt", "1");
    // One message has to reach three places: the scheduler, the zam_preempt flag and the
    // "overdrive" attribute.
    EXPECT_EQ(sched_getoverdrive(), 1);
    EXPECT_EQ(zam_preempt, 1);
    EXPECT_EQ(object_attr_getlong(zam(), gensym("overdrive")), 1);
    send("checkpreempt", "zamopt_answer");
    EXPECT_EQ(recorder::g_log, std::vector<std::string>{"1:int 1"});
    // Two locks with 0, two unlocks with 0: the first lock's saved state
    // comes back.
    object_method(zam(), gensym("lockoverdrive"), nullptr);
    // The first lock saves the state, here 1, and turns overdrive off. The second raises the depth
    // to 2 but must not replace the saved state, or the last unlock would bring back 0.
    EXPECT_EQ(zam_preempt, 0);
    object_method(zam(), gensym("lockoverdrive"), nullptr);
    EXPECT_EQ(g_zam_lockpreempt, 2);
    object_method(zam(), gensym("unlockoverdrive"), nullptr);
    EXPECT_EQ(g_zam_lockpreempt, 1);
    object_method(zam(), gensym("unlockoverdrive"), nullptr);
    EXPECT_EQ(g_zam_lockpreempt, 0);
    EXPECT_EQ(zam_preempt, 1);
    EXPECT_EQ(sched_getoverdrive(), 1);
    // An unlock without a lock does not wrap the depth.
    object_method(zam(), gensym("unlockoverdrive"), nullptr);
    EXPECT_EQ(g_zam_lockpreempt, 0);
    send("setoption", "overdrive 0");
    EXPECT_EQ(sched_getoverdrive(), 0);
    EXPECT_EQ(g_zam_wantpreempt, 0);
    // The steps above leave overdrive off, so only an earlier "on" has to be brought back.
    if (before) send("preempt", "1");
}

TEST_F(ZamOptions, LoadbangSuspensionCounts) {
    // The counts below are compared with this base, since a suspension may already be in force
    // when the test starts.
    const t_atom_long base = loadbang_suspendcount();
    t_atom rv;
    // Preset to 9, so that the 0 read below must have been written by the method.
    atom_setlong(&rv, 9);
    object_method_typed(zam(), gensym("loadbangsuspend"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
    object_method_typed(zam(), gensym("loadbangsuspend"), 0, nullptr, &rv);
    object_method_typed(zam(), gensym("loadbangresume"), 0, nullptr, &rv);
    // Two suspends less one resume leave base + 1, so a single resume does not cancel both
    // suspends.
    EXPECT_EQ(loadbang_suspendcount(), base + 1);
    object_method_typed(zam(), gensym("loadbangresume"), 0, nullptr, &rv);
    EXPECT_EQ(loadbang_suspendcount(), base);
}

} // namespace
