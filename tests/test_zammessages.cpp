// The global "zam" object's message table, its attributes and its answers
// to queries: every registered message is found and returns, the messages
// of families built later stay silent, and what users may not set is
// refused.
#include "atom_lists.h"
#include "zam_test_support.h"
#include "message_recorder.h"

#include "core/appshell/keyboard_internal.h"
#include "core/files/dialogs/dialogs_internal.h"
#include "core/runtime/zamapp_internal.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The object is fetched through its symbol's binding on each call, so no pointer is kept between
// tests. A null binding comes back as null, which only the binding test below asserts against.
t_object *zam() { return gensym("zam")->s_thing; }

// Every message of the class, by family, in the order they are listed.
const std::vector<std::string> kMessages = {
    "quit", "quitnow", "clean", "interval", "sendinterval", "set", "setsleep", "getsleep", "seteventinterval",
    "geteventinterval", "setslop", "getslop", "setpollthrottle", "getpollthrottle", "setqueuethrottle",
    "getqueuethrottle", "setsysqelemthrottle", "getsysqelemthrottle", "refreshrate", "getrefreshrate",
    "enablerefresh", "getenablerefresh", "refresh", "preempt", "lockoverdrive", "unlockoverdrive",
    "checkpreempt", "loadbangsuspend", "loadbangresume", "stop", "start", "write", "granularity", "modifiers",
    "bpatcher", "zaminwmenu", "macsmartquotes", "notypeinfo", "setdefaultpatcherwidth",
    "getdefaultpatcherwidth", "setdefaultpatcherheight", "getdefaultpatcherheight", "setmirrortoconsole",
    "getmirrortoconsole", "setfloatzamwindow", "getfloatzamwindow", "setzamwindowsize", "setfinderwindowsize",
    "setcollwindowsize", "autoboxedit", "autoboxedit_patching", "autoboxedit_presentation", "getautoboxedit",
    "getautoboxedit_patching", "getautoboxedit_presentation", "selecttextonclick_patching",
    "selecttextonclick_presentation", "getselecttextonclick_patching", "getselecttextonclick_presentation",
    "fixwidthratio", "getfixwidthratio", "importfontscale", "getimportfontscale",
    "useslowbutcompletesearching", "sortpatcherdictonsave", "setdlgtofilepath", "getsetdlgtofilepath",
    "setdialogpath", "enablepathcache", "getenablepathcache", "updatepath", "lowprioritycollectives",
    "userprefcfminstall", "disablecfmobjects", "dumpxpcolls", "debugipc", "setoption", "getpattr_separator",
    "favoritefont", "usecontext", "hidemenubar", "showmenubar", "hidecursor", "showcursor", "movecursor",
    "pupdate", "boxcolor", "getboxcolor", "openfile", "openfilefront", "tinge", "showtinge", "notify",
    "closefile", "exportimage", "objectfile", "fileformat", "checkpatcherversion", "buildcollective",
    "newfilebrowser", "makekzxd", "debug", "counter", "reset", "size", "paths", "externs", "formats",
    "printsymvalue", "printproperty", "portenforce", "goto", "test2floats", "test3floats", "test4floats",
    "test5floats", "testdialog", "reportnonfactoryexternals", "getversion", "system", "getsystem", "runtime",
    "getruntime", "midi", "dspstatus", "enabledspstatus", "dictionarytosignedtext", "signedtexttodictionary",
    "startzamserver", "stopzamserver", "handleremotesend", "crash", "debugbreak", "v2", "int", "flange",
    "showdebugger", "showmatrixprobe", "showwiretaps", "db.disable", "refgen", "ref_generate", "launchbrowser",
    "launch_browser", "htmlref", "html_ref", "jargon", "definejargon", "killjargon", "recentfile", "shortcut",
    "newpatcher", "newjpatcher", "newtable", "newtimeline", "template", "runtime_newtext", "newtext", "about",
    "newfromclipboard", "open", "openastext", "jopen", "openrecent", "midisetup", "install", "resume",
    "optionsdirty", "newobjectlist", "editor", "traceenable", "tracedisable", "tracestep", "tracecontinue",
    "traceabort", "tracepause", "traceautostep", "extra", "hidesubs", "zamwindow", "window", "closeall",
    "cascade", "tilehorizontally", "tilevertically", "minimizeall", "restoreall", "bringalltofront",
    "listrecent", "listtemplates", "listcolors", "listfonts", "listeditors", "listwindows", "listextras",
    "listclippings", "updatecommand", "updatemenu", "snaptogrid", "preferences", "debugpanel",
    "filepreferences", "defaults", "showclue", "showdoc", "opendoc", "openweb", "docintro", "docnew",
    "doctesting", "dockesh", "shortcuts", "keycommands", "zamindex", "ulkindex", "vorindex", "definecommand",
    "lookupcommand", "removeallwiretaps", "pathtest", "sendapppath", "setsearchpath",
    "setsearchpath_nonrecursive", "sethelppath", "setactionpath", "definesniffer", "fontmap", "genericfontmap",
    "savefontmap", "genericsavefontmap", "oblist", "findertest", "definekind", "dumpkinds", "listskinfiles",
    "db.filter", "db.flushorphans", "db.reset", "db.object_addinternal", "db.addvirtual", "db.object_typed",
    "db.addobjectmetadata", "db.addmetadata", "db.updatemetadata", "db.exportmetadata", "db.importmetadata",
    "db.log", "db.dump", "db.getprogress", "fontinfo", "fontinfomake", "fontinfomakecode", "takedump",
    "printthreads", "printqueue", "midilist", "setcontext", "within_freeobject",
};

// The messages that say something on the console when sent with no
// arguments (reports, and complaints about the missing arguments); every
// other one is silent: the families built later accept and ignore them.
// "printqueue" lists what is queued at that moment, which depends on what
// the messages before it left behind; PrintqueueListsTheQueuedElements
// checks it on a queue of known content.
// The commands that open a window say so when it cannot be made here (no
// display) or when this program has no such window ("openastext" only asks
// for a file, which the stand-in dialog cancels).
const std::set<std::string> kTalkers = {
    "closefile", "counter",  "debug",       "definesniffer", "dumpkinds",     "exportimage", "fileformat", "findertest", "formats", "midilist", "openfile", "openfilefront",
    "crash", "externs", "paths", "reportnonfactoryexternals",
    "pathtest", "portenforce", "recentfile", "sethelppath",   "setsearchpath", "setsearchpath_nonrecursive",
    "size",     "takedump",    "zamwindow",
    "filepreferences",
    "about", "defaults", "docintro", "dockesh", "docnew", "doctesting", "keycommands", "midisetup", "newjpatcher", "newpatcher",
    "newtext", "opendoc", "openweb", "preferences", "runtime_newtext", "shortcuts", "showclue", "showdoc",
    "ulkindex", "vorindex", "zamindex"};

// Gives the first argument type code declared for a message, which decides how the big loop below
// has to send it. The casts to unsigned char keep the code non-negative when it is compared as an
// int.
unsigned char message_type(t_class *c, t_symbol *s) {
    // The walk starts at the second entry of the table, so entry 0 is not compared, and it ends at
    // the first entry with a null symbol.
    for (t_messlist *m = c->c_messlist + 1; m && m->m_sym; m++)
        if (m->m_sym == s) return static_cast<unsigned char>(m->m_type[0]);
    // Marks a symbol without an entry. The caller's switch turns a code it has no case for into a
    // test failure.
    return 0xff;
}

// Sends each listed name to the object in the way its declared type calls for, notes which ones
// posted to the console, and compares that set with kTalkers.
TEST(ZamMessages, EveryMessageIsFoundAndReturns) {
    // The number is fixed, so adding or dropping a name in kMessages means changing it too. The
    // set comparison that follows catches a name listed twice, which the count alone would accept.
    ASSERT_EQ(kMessages.size(), 258u);
    ASSERT_EQ(std::set<std::string>(kMessages.begin(), kMessages.end()).size(), kMessages.size());
    t_class *c = object_class(zam());
    ASSERT_NE(c, nullptr);
    // The quit hook is not called from here: the test has no application.
    zamobject_setquithook(nullptr);
    // A message that asks for a file ("makekzxd" without one) is answered
    // with a cancel.
    const zam_dialog_runner old_runner =
        dialogs_setrunner([](const zam_dialog_request &) { return zam_dialog_reply(); });
    // A set keeps the names sorted and single, so the order in which the messages were sent plays
    // no part in the final comparison.
    std::set<std::string> talkers;
    for (const std::string &name : kMessages) {
        t_symbol *s = gensym(name.c_str());
        // Two lookups must agree that the message exists: the method object held by the class, and
        // the function found through the object. Streaming the name tells which of the many
        // failed.
        ASSERT_NE(class_getmethod_object(c, s), nullptr) << name;
        ASSERT_NE(zgetfn(zam(), s), nullptr) << name;
        // The capture lives for one pass of the loop, so its count belongs to this message alone.
        PostCapture cap;
        switch (message_type(c, s)) {
        case A_GIMME: typedmess(zam(), s, 0, nullptr); break;
        // A_CANT methods take raw C arguments rather than atoms, so they are called directly, and
        // four null pointers fill their parameters.
        case A_CANT: object_method(zam(), s, nullptr, nullptr, nullptr, nullptr); break;
        // Only the two required symbols are passed here; the optional third is left out.
        case A_SYM: { // two symbols and an optional third
            t_atom av[2];
            atom_setsym(av, gensym("zammsg_category"));
            atom_setsym(av + 1, gensym("zammsg_class"));
            typedmess(zam(), s, 2, av);
            break;
        }
        // These methods hand back a result through an atom, so they need the typed call with a
        // return slot. Just the error code is checked; the atom is filled beforehand so that it is
        // valid whatever the method does with it.
        case A_GIMMEBACK: {
            t_atom rv;
            atom_setlong(&rv, 99);
            EXPECT_EQ(object_method_typed(zam(), s, 0, nullptr, &rv), 0) << name;
            break;
        }
        // This failure does not end the test, so the remaining messages are still sent and
        // reported.
        default: ADD_FAILURE() << name << " has an unexpected argument type";
        }
        // One posted line is enough to count as a talker; the wording is not looked at here.
        if (cap.count() && name != "printqueue") talkers.insert(name);
    }
    // The loop has sent "debug" along with the rest, and the flag is a global shared by the tests
    // that run later in this process, so it is set to 0.
    g_zam_debug = 0;
    // The runner is global too. The one saved before the loop goes back, or later tests would have
    // their dialogs cancelled.
    dialogs_setrunner(old_runner);
    std::vector<std::string> got(talkers.begin(), talkers.end());
    // Both sides come out of a std::set in sorted order, so the layout of kTalkers in the source
    // does not matter. A message that starts to post shows up as an extra name, and one that falls
    // silent as a missing name.
    EXPECT_EQ(got, std::vector<std::string>(kTalkers.begin(), kTalkers.end()));
}

// Callback of the queue element below. Its argument is the counter given to qelem_new, so a run of
// the element can be seen from the test.
void count_call(int *n) { ++*n; }

// Empties the queue, puts one known element in it, and checks that "printqueue" lists that element
// without running it and drops it from the list once it is unset.
TEST(ZamMessages, PrintqueueListsTheQueuedElements) {
    // Whatever earlier messages left queued is run first, so that only the
    // element set here is listed.
    for (int i = 0; i < 16; ++i) sched_dequeue();
    // The element keeps a pointer to this local, so it has to be freed before the function
    // returns.
    int calls = 0;
    t_qelem *q = qelem_new(&calls, as_method(count_call));
    qelem_set(q);
    char line[64];
    // The expected line is the position, counted from 1, and the element's address in hex without
    // a 0x prefix: an element at 0x7f10 would read "1: 7f10". The casts turn the pointer into the
    // unsigned long that %lx requires.
    std::snprintf(line, sizeof line, "1: %lx", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(q)));
    {
        PostCapture cap;
        typedmess(zam(), gensym("printqueue"), 0, nullptr);
        EXPECT_TRUE(cap.has(line)) << cap.dump();
        // Exactly one line also shows that no heading is printed and that nothing else was left in
        // the queue.
        EXPECT_EQ(cap.count(), 1u) << cap.dump();
    }
    EXPECT_EQ(calls, 0) << "listing the queue must not run it";
    // Withdraws the element from the queue but leaves it allocated, so its address is still the
    // one held in line. The second listing is only checked for the absence of that line.
    qelem_unset(q);
    {
        PostCapture cap;
        typedmess(zam(), gensym("printqueue"), 0, nullptr);
        EXPECT_FALSE(cap.has(line)) << cap.dump();
    }
    qelem_free(q);
}

// The flag is read from each message's own method object in the class. "dspstatus" must give 0 and
// the other names 1, so a newly listed message has to be registered as undocumented to pass.
TEST(ZamMessages, AllButDspstatusAreUndocumented) {
    t_class *c = object_class(zam());
    for (const std::string &name : kMessages) {
        t_object *mob = class_getmethod_object(c, gensym(name.c_str()));
        ASSERT_NE(mob, nullptr) << name;
        EXPECT_EQ(object_attr_getlong(mob, gensym("undocumented")), name == "dspstatus" ? 0 : 1) << name;
    }
}

// ---- The object and its attributes ----

TEST(ZamObject, IsBoundRegisteredAndStartsAsStated) {
    // Fatal on purpose: the checks that follow all use the object.
    ASSERT_NE(zam(), nullptr);
    t_symbol *ns = nullptr, *name = nullptr;
    // Looks up the namespace and name from the pointer. The check further down goes the other way,
    // from that name back to the pointer, so both directions of the registry must agree.
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, zam()), 0);
    EXPECT_EQ(ns, gensym("nobox"));
    EXPECT_NE(name, gensym("zam")); // a unique name
    EXPECT_EQ(object_findregistered(gensym("nobox"), name), zam());
    EXPECT_NE(gensym("#N")->s_thing, nullptr);
    // The symbol holds the address of the global variable, not the object the variable points to,
    // so code reading through the symbol sees later changes of the variable. The casts to void
    // pointers allow the two unrelated types to be compared.
    EXPECT_EQ(reinterpret_cast<void *>(gensym("g_zam_newest")->s_thing), static_cast<void *>(&g_zam_newest));
    EXPECT_EQ(object_attr_getlong(zam(), gensym("quitting")), 0);
    EXPECT_EQ(object_attr_getobj(zam(), gensym("activewindow")), nullptr);
    t_symbol *font = object_attr_getsym(zam(), gensym("fontpanelfontname"));
    // A null symbol and the empty symbol both count as "no font". The streamed name is evaluated
    // only when the check fails, and then font cannot be null.
    EXPECT_TRUE(!font || font == gensym("")) << font->s_name;
    EXPECT_EQ(object_attr_getfloat(zam(), gensym("fontpanelfontsize")), 0);
    // The class cannot be instantiated from a patcher.
    EXPECT_EQ(object_new(gensym("nobox"), gensym("zam")), nullptr);
}

// Separates two routes to an attribute: a message, as a user would send it, and a direct set from
// program code. The last table row, "eventinterval", is the one users may set, which shows that
// the flag is not simply off everywhere.
TEST(ZamObject, UsersCannotSetTheReadOnlyAttributes) {
    struct Case {
        const char *attr;
        bool usercanset;
    };
    for (const Case &k : std::vector<Case>{{"activewindow", false},
                                           {"fontpanelfontname", false},
                                           {"fontpanelfontsize", false},
                                           {"fontpanelfontface", false},
                                           {"fontpanelfontcolor", false},
                                           {"quitting", false},
                                           {"eventinterval", true}}) {
        // Comparing with 0 first turns the integer answer into a bool, so any nonzero value counts
        // as settable.
        EXPECT_EQ(object_attr_usercanset(zam(), gensym(k.attr)) != 0, k.usercanset) << k.attr;
        EXPECT_EQ(object_attr_attr_getlong(zam(), gensym(k.attr), gensym("invisible")), 1) << k.attr;
    }
    // A message may not set "quitting"; program code may.
    t_atom one;
    atom_setlong(&one, 1);
    // Sends the attribute's name as a message with the argument 1. The value must stay 0 here,
    // while object_attr_setlong just below changes it to 1.
    typedmess(zam(), gensym("quitting"), 1, &one);
    EXPECT_EQ(object_attr_getlong(zam(), gensym("quitting")), 0);
    object_attr_setlong(zam(), gensym("quitting"), 1);
    EXPECT_EQ(object_attr_getlong(zam(), gensym("quitting")), 1);
    // The object is shared by the tests, and another one expects "quitting" to be 0, so the value
    // is put back.
    object_attr_setlong(zam(), gensym("quitting"), 0);
}

// Sets three components and reads back four: 0.5 0.25 1 becomes 0.5 0.25 1 1, the added last value
// being 1.
TEST(ZamObject, FontPanelColourIsCompletedToFourValues) {
    t_atom rgb[3];
    atom_setfloat(rgb, 0.5);
    atom_setfloat(rgb + 1, 0.25);
    atom_setfloat(rgb + 2, 1);
    ASSERT_EQ(object_attr_setvalueof(zam(), gensym("fontpanelfontcolor"), 3, rgb), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // A zero count and a null pointer ask the getter to allocate the atoms itself, which is why
    // the test frees av at the end.
    ASSERT_EQ(object_attr_getvalueof(zam(), gensym("fontpanelfontcolor"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_FLOAT_EQ(atom_getfloat(av), 0.5f);
    EXPECT_FLOAT_EQ(atom_getfloat(av + 2), 1.0f);
    EXPECT_FLOAT_EQ(atom_getfloat(av + 3), 1.0f);
    sysmem_freeptr(av);
}

// ---- Queries and routing ----

class ZamQuery : public ::testing::Test {
protected:
    // Declared before rec because members are initialised in order of declaration, and rec is read
    // out of this object.
    recorder::BoundRec answer{"zammsg_rec", "zammsg_answer"};
    recorder::Rec *rec = answer.rec;
};

// Each case sends one message with its arguments written as text and compares everything the
// receiver bound to "zammsg_answer" logged. An empty log means that no answer reached it: the name
// was not bound, was missing, or the request was not answered.
TEST_F(ZamQuery, AnswersGoToTheBoundReceiverOnly) {
    struct Case {
        const char *message;
        const char *args;
        std::vector<std::string> log;
    };
    // For routing, "system macintosh getruntime zammsg_answer" passes its first word, so the rest
    // is sent on as a message and "1:int 1" arrives; with "windows" nothing is sent on. Colour
    // indexes 16 and -1 get no answer. The version is computed from zamversion(), cut to 16 bits,
    // so the row follows a version change.
    const std::vector<Case> cases = {
        {"getruntime", "zammsg_answer", {"1:int 1"}},
        {"getsystem", "zammsg_answer", {"1:macintosh"}},
        {"geteventinterval", "zammsg_answer", {"1:int 2"}},
        {"getversion", "zammsg_answer", {"1:int " + std::to_string(static_cast<unsigned short>(zamversion()))}},
        {"getboxcolor", "5 zammsg_answer", {"1:list 255 227 23"}},
        {"getboxcolor", "16 zammsg_answer", {}},
        {"getboxcolor", "-1 zammsg_answer", {}},
        {"getruntime", "zammsg_nobody", {}},
        {"getruntime", "", {}},
        // Routing to the object itself.
        {"system", "macintosh getruntime zammsg_answer", {"1:int 1"}},
        {"system", "windows getruntime zammsg_answer", {}},
        {"runtime", "1 getsystem zammsg_answer", {"1:macintosh"}},
        {"runtime", "0 getsystem zammsg_answer", {}},
        {"seteventinterval", "0", {}},
    };
    for (const Case &k : cases) {
        // The log is a global that grows with each answer. Without this an earlier case's lines
        // would be compared with this case's.
        recorder::g_log.clear();
        std::vector<t_atom> av = atomlists::parse(k.args);
        typedmess(zam(), gensym(k.message), static_cast<short>(av.size()), av.data());
        EXPECT_EQ(recorder::g_log, k.log) << k.message << " " << k.args;
    }
    // The last case tried to set the interval to 0. It still reads 2, the value the query gave
    // earlier, so the zero was refused.
    EXPECT_EQ(object_attr_getlong(zam(), gensym("eventinterval")), 2);
}

// Checks the text posted by the test and report messages, and the silence of those given wrong
// arguments. "test3floats" gets two numbers in one case and a symbol as its third argument in
// another, and posts nothing either time.
TEST(ZamMessages, DiagnosticsPostWhatTheySay) {
    struct Case {
        const char *message;
        const char *args;
        const char *line; // null: nothing at all
    };
    for (const Case &k : std::vector<Case>{{"test2floats", "1 2.5", "f1=1.000000, f2=2.500000"},
                                           {"test3floats", "1 2", nullptr},
                                           {"test3floats", "1 2 x", nullptr},
                                           {"test5floats", "1 2 3 4 5", "f1=1.000000, f2=2.000000, f3=3.000000, f4=4.000000, f5=5.000000"},
                                           {"size", "", nullptr},
                                           {"portenforce", "0", "cmd 0 shift 0 option 0 ctrl 0"}}) {
        PostCapture cap;
        std::vector<t_atom> av = atomlists::parse(k.args);
        typedmess(zam(), gensym(k.message), static_cast<short>(av.size()), av.data());
        // A line in the table must be posted; no line means no output at all. "size" is the
        // exception among the null rows: it does post, so only a fixed piece of its text is looked
        // for.
        if (k.line) EXPECT_TRUE(cap.has(k.line)) << k.message << ": " << cap.dump();
        else if (std::string(k.message) != "size") EXPECT_EQ(cap.count(), 0u) << k.message << ": " << cap.dump();
        else EXPECT_TRUE(cap.contains("symbols in memory")) << cap.dump();
    }
}

TEST(ZamMessages, LoadbangSuspendAndResumeAnswerZero) {
    for (const char *m : {"loadbangsuspend", "loadbangresume"}) {
        t_atom rv;
        // Starts at 7 so that a 0 afterwards must have been written by the message and cannot be
        // the old content.
        atom_setlong(&rv, 7);
        ASSERT_EQ(object_method_typed(zam(), gensym(m), 0, nullptr, &rv), 0);
        EXPECT_EQ(atom_getlong(&rv), 0) << m;
    }
}

// ---- The keyboard shortcut table ----

TEST(ZamShortcuts, TheFirstEntryOfAKeyAnswers) {
    // Fills the table through "shortcut" messages and asks it back by text. The first query comes
    // before any are sent, to show that an unknown key gives 0.
    t_symbol *result = nullptr;
    EXPECT_EQ(shortcut_interrogate("zzq_unused", &result), 0);
    for (const char *line : {"shortcut zzq_a open patcher", "shortcut zzq_a second", "shortcut 77 new text",
                             "shortcut zzq_lonely"}) {
        std::vector<t_atom> av = atomlists::parse(line);
        // The first atom is the message and the rest are its arguments: "shortcut zzq_a open
        // patcher" sends "shortcut" with three atoms, the key and two words of result.
        typedmess(zam(), atom_getsym(av.data()), static_cast<short>(av.size() - 1), av.data() + 1);
    }
    struct Case {
        const char *text;
        t_atom_long found;
        const char *result;
    };
    // "zzq_a" was entered twice and the earlier entry answers. Text after the key is ignored.
    // "77." is read as a float yet matches the integer key 77. A key stored without a result
    // counts as not found, as does empty text.
    for (const Case &k : std::vector<Case>{{"zzq_a", 1, "open patcher"},
                                           {"zzq_a whatever follows", 1, "open patcher"},
                                           {"77", 1, "new text"},
                                           {"77.", 1, "new text"}, // numerically equal
                                           {"zzq_lonely", 0, nullptr},
                                           {"", 0, nullptr}}) {
        // Cleared for each case, so a result left by the previous one cannot satisfy the checks.
        result = nullptr;
        EXPECT_EQ(shortcut_interrogate(k.text, &result), k.found) << k.text;
        if (k.result) {
            ASSERT_NE(result, nullptr) << k.text;
            EXPECT_STREQ(result->s_name, k.result) << k.text;
        }
    }
}

// ---- Keyboard queries, over a key map the test sets ----

unsigned char g_map[16];
// Stands in for the system's key map: the keyboard functions call it and get the 16 bytes of
// g_map, one bit for each key code from 0 to 127.
void test_map(unsigned char *map) { std::memcpy(map, g_map, sizeof g_map); }
// Clears the map first, so only the given codes are held. Code 100 sets bit 4 of byte 12, since
// 100 / 8 is 12 and 100 % 8 is 4. Codes must lie between 0 and 127 to stay inside the array.
void press(std::initializer_list<int> codes) {
    std::memset(g_map, 0, sizeof g_map);
    for (int k : codes) g_map[k / 8] = static_cast<unsigned char>(g_map[k / 8] | (1u << (k % 8)));
}

// Replaces the key map source, sets the map for each case and reads it back through the public
// query functions, then restores the source. The modifier queries return their own mask bit, such
// as 256 for Command, not 1.
TEST(ZamKeyboard, ModifiersAndCommandPeriodReadTheKeyMap) {
    zamkeyboard::MapSource before = zamkeyboard::setmapsource(test_map);
    struct Case {
        std::vector<int> held;
        t_atom_long cmd, shift, option, ctrl, caps, sum, any, cmdperiod;
    };
    // Command-period needs 55 and 47 held with no other key from 32 to 63: adding 56 makes it 0,
    // adding 100 does not. The last row holds four modifiers, whose masks add up to 7680 in the
    // sum column, and Command is not among them.
    const std::vector<Case> cases = {
        {{}, 0, 0, 0, 0, 0, 0, 0, 0},
        {{55}, 256, 0, 0, 0, 0, 256, 1, 0},
        {{55, 47}, 256, 0, 0, 0, 0, 256, 1, 1},
        {{55, 47, 56}, 256, 512, 0, 0, 0, 768, 1, 0}, // Shift is in the tested range
        {{55, 47, 100}, 256, 0, 0, 0, 0, 256, 1, 1},  // outside 32 to 63
        {{47}, 0, 0, 0, 0, 0, 0, 1, 0},
        {{56, 57, 58, 59}, 0, 512, 2048, 4096, 1024, 512 + 1024 + 2048 + 4096, 1, 0},
    };
    for (const Case &k : cases) {
        std::memset(g_map, 0, sizeof g_map);
        // Sets the bits as press() does; that function takes an initializer list, while the held
        // codes here are in a vector.
        for (int code : k.held) g_map[code / 8] = static_cast<unsigned char>(g_map[code / 8] | (1u << (code % 8)));
        EXPECT_EQ(CmdKeyDown(), k.cmd);
        EXPECT_EQ(ShiftKeyDown(), k.shift);
        EXPECT_EQ(OptionKeyDown(), k.option);
        EXPECT_EQ(CtrlKeyDown(), k.ctrl);
        EXPECT_EQ(AlphaLockDown(), k.caps);
        EXPECT_EQ(CurrentOptionKeysDown(), k.sum);
        EXPECT_EQ(AnyKeyDown(), k.any);
        EXPECT_EQ(CmdPeriodDown(), k.cmdperiod) << k.held.size();
    }
    press({100});
    EXPECT_EQ(IsKeyDown(100), 1);
    EXPECT_EQ(IsKeyDown(101), 0);
    // Code 200 would be in byte 25 of a 16-byte map and -1 before its start; both must answer 0.
    EXPECT_EQ(IsKeyDown(200), 0);
    EXPECT_EQ(IsKeyDown(-1), 0);
    // The source is global, so the previous one returns before other tests ask about keys.
    zamkeyboard::setmapsource(before);
}

// Two calls in quick succession may fall within the same clock tick, yet the second value must be
// strictly greater. Separate statements fix which call comes first.
TEST(ZamKeyboard, UniqueTickCountNeverRepeats) {
    const t_atom_long a = UniqueTickCount();
    const t_atom_long b = UniqueTickCount();
    EXPECT_GT(b, a);
}

} // namespace
