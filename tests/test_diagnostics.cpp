// The "zam" object's diagnostic messages: the texts its reports post, the
// messages it routes to other receivers, the remote-object server started
// and stopped by message (and the places it refuses), and the debugger
// breaks that must leave a program without a debugger running.
#include "atom_lists.h"
#include "child_test.h"
#include "message_recorder.h"
#include "socket_folder.h"
#include "temp_folder.h"
#include "window_test_support.h"
#include "zam_test_support.h"

#include "core/appshell/diagnostics_internal.h"
#include "zamremote/remote_internal.h"

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Looked up afresh on each call, so a test uses whatever the symbol is bound to at that moment.
t_object *zam() { return gensym("zam")->s_thing; }

// Turns the argument text into atoms and delivers them as one typed message. The vector is a local
// that outlives the call, so the atoms stay valid while the message runs. The result of the send
// is dropped: tests judge a message by what it posts, logs or sets.
void send(const char *message, const char *args) {
    std::vector<t_atom> av = atomlists::parse(args);
    typedmess(zam(), gensym(message), static_cast<short>(av.size()), av.data());
}

// Copies the texts out in capture order, so a list taken here stays usable after the capture is
// cleared. Comparing whole lists also catches extra or reordered lines.
std::vector<std::string> texts(const PostCapture &cap) {
    std::vector<std::string> out;
    for (const PostCapture::Entry &e : cap.entries()) out.push_back(e.text);
    return out;
}

// ---- Console reports ----

TEST(DiagnosticReports, PrintTheirFixedTexts) {
    struct Case {
        const char *message;
        const char *args;
        std::vector<std::string> lines; // exactly these, in order
    };
    // The goto arguments are month, day, year. "1 2 1904" is one day, 86400 seconds, which is
    // 15180 in hexadecimal. "2 7 2040" is 49711 days or 4295030400 seconds; taking away 2^32
    // leaves 63104, which is f680. An empty list means the message must post nothing, as with too
    // few arguments or one of the wrong type.
    const std::vector<Case> cases = {
        // Local midnight, in seconds since 1904, in hexadecimal.
        {"goto", "1 1 1904", {"0"}},
        {"goto", "1 2 1904", {"15180"}},
        {"goto", "3 1 2000", {"b4e20e00"}},
        {"goto", "2 7 2040", {"f680"}}, // past 32 bits: the low 32 bits
        {"goto", "1 2", {}},
        {"goto", "1 x 2000", {}},
        {"test4floats", "1 2 3 4.5", {"f1=1.000000, f2=2.000000, f3=3.000000, f4=4.500000"}},
        {"test4floats", "1 2 3", {}},
        {"printsymvalue", "diag_unbound_symbol", {"diag_unbound_symbol value 0 (0)"}},
        {"printsymvalue", "5", {}},
        {"printsymvalue", "", {}},
        // A class that is not loaded, and a loaded one without the property.
        {"printproperty", "diag_no_such_class v19factoryexternal", {}},
        {"printproperty", "receive v19factoryexternal", {}},
        {"printproperty", "receive", {}},
        {"testdialog", "prompt", {}},
        {"testdialog", "prompt 5", {}},
        {"portenforce", "", {"cmd 0 shift 0 option 0 ctrl 0"}},
    };
    for (const Case &k : cases) {
        // A new capture for each case keeps one case's lines out of the next comparison.
        PostCapture cap;
        send(k.message, k.args);
        EXPECT_EQ(texts(cap), k.lines) << k.message << " " << k.args;
    }
}

TEST(DiagnosticReports, TestdialogWithoutADisplayAnswersZero) {
    // A DISPLAY that is set but empty counts as no display. With a real one the message would open
    // the dialog and wait for an answer that nobody gives here.
    if (const char *d = std::getenv("DISPLAY"); d && *d) GTEST_SKIP() << "a display would show the dialog";
    PostCapture cap;
    send("testdialog", "prompt text");
    const std::vector<std::string> got = texts(cap);
    ASSERT_FALSE(got.empty());
    // Just the last line is fixed, since other lines may come before the result. An answer of zero
    // must not be followed by a text line.
    EXPECT_EQ(got.back(), "result is 0") << cap.dump();
    EXPECT_FALSE(cap.contains("and text is")) << cap.dump();
}

// On a display (run under xvfb-run, DiagnosticsWindow.*): the dialog's
// answer and its text.
class DiagnosticsWindow : public ::testing::Test {
protected:
    // A skip returns from here with gui still null. GoogleTest then leaves out the test body but
    // still runs TearDown.
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    // A null gui means SetUp skipped, so there is nothing to settle or shut down. Otherwise the
    // window work is settled while JUCE is still initialised.
    void TearDown() override {
        if (!gui) return;
        wintest::settle();
        gui.reset();
    }
    // Held by pointer so that JUCE's GUI side starts after the display check and ends at a chosen
    // point in TearDown.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(DiagnosticsWindow, TestdialogPostsTheAnswerAndTheText) {
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    struct Case {
        const char *button;
        std::vector<std::string> lines;
    };
    // The first argument is the prompt and the second the initial text. OK gives that text back
    // unchanged on a second line; Cancel posts the result alone.
    for (const Case &k : std::vector<Case>{{"OK", {"result is 1", "and text is diag_initial"}},
                                           {"Cancel", {"result is 0"}}}) {
        // The button press has to be arranged before the message is sent, because the send does
        // not return until the dialog has been answered.
        wintest::Steps run({wintest::press_modal_button(xt, k.button)});
        PostCapture cap;
        send("testdialog", "diag_prompt diag_initial");
        EXPECT_FALSE(run.timed_out());
        EXPECT_EQ(texts(cap), k.lines) << k.button;
        wintest::settle(3);
    }
}

TEST(DiagnosticReports, PrintsymvaluePrintsTheWholePointer) {
    recorder::BoundRec bound("diag_rec", "diag_bound_symbol");
    // The expected value is the address of the bound object itself. It is printed at full pointer
    // width, first as unsigned hexadecimal and then as signed decimal, so a report that cut the
    // pointer to 32 bits would not match.
    const auto v = reinterpret_cast<t_ptr_uint>(&bound.rec->ob);
    char line[128];
    std::snprintf(line, sizeof line, "diag_bound_symbol value %" PRIxPTR " (%" PRIdPTR ")", v,
                  static_cast<t_ptr_int>(v));
    PostCapture cap;
    send("printsymvalue", "diag_bound_symbol");
    EXPECT_EQ(texts(cap), std::vector<std::string>{line});
}

TEST(DiagnosticReports, SizeCountsTheSymbols) {
    // Sending the message interns its name. Doing that before the count is taken keeps the send
    // from adding a symbol of its own and making the total one too high.
    gensym("size");
    const long before = static_cast<long>(symtab_total());
    PostCapture cap;
    send("size", "");
    // The symbol table says first how many of them are static.
    ASSERT_FALSE(texts(cap).empty());
    EXPECT_EQ(texts(cap).back(), std::to_string(before) + " symbols in memory");
    // The total must rise by exactly one, which needs a name that nothing earlier in this process
    // has interned.
    gensym("diag_one_more_symbol");
    cap.clear();
    send("size", "");
    ASSERT_FALSE(texts(cap).empty());
    EXPECT_EQ(texts(cap).back(), std::to_string(before + 1) + " symbols in memory");
}

TEST(DiagnosticReports, PathsListsEachListUnderItsHeading) {
    PostCapture cap;
    send("paths", "");
    const std::vector<std::string> got = texts(cap);
    struct Section {
        const char *heading;
        long count;
    };
    // The counts come from the path lists themselves, so the test holds whatever folders this
    // machine has configured. The startup section is expected to have exactly one line.
    const std::vector<Section> sections = {{"-- startup paths:", 1},
                                           {"-- search paths:", static_cast<long>(path_listcount(g_pathlist_search))},
                                           {"-- help paths:", static_cast<long>(path_listcount(g_pathlist_help))},
                                           {"-- action paths:", static_cast<long>(path_listcount(g_pathlist_action))},
                                           {"-- current default paths:",
                                            static_cast<long>(path_listcount(g_pathlist_default))}};
    // Cursor into the posted lines. It moves past a heading and then past that section's entries,
    // so a missing or extra entry shows up at the next heading or at the final length check.
    size_t at = 0;
    for (const Section &sec : sections) {
        ASSERT_LT(at, got.size()) << sec.heading;
        EXPECT_EQ(got[at], sec.heading);
        ++at;
        for (long i = 0; i < sec.count; ++i, ++at) {
            // Fatal, because the next line indexes the vector at this position.
            ASSERT_LT(at, got.size()) << sec.heading;
            EXPECT_EQ(got[at].substr(0, 1), " ") << sec.heading << ": " << got[at];
        }
    }
    EXPECT_EQ(at, got.size()) << cap.dump();
}

// Fills the constructor argument of the three classes below. The test registers them and lists
// them but makes no object of any of them.
void *diag_new() { return object_alloc(class_findbyname(gensym("box"), gensym("diag_fromfolder"))); }

// The three classes are alike except for their path: one has a real folder, one has 3 and one is
// left without. The report must show a full path for the first, the collective remark for the
// second and nothing for the third.
TEST(DiagnosticReports, ExternsListsTheClassesLoadedFromFiles) {
    TempFolder folder("diag_externs");
    t_class *fromfolder = class_new("diag_fromfolder", as_method(diag_new), nullptr, sizeof(t_object), nullptr, 0);
    t_class *fromcollective = class_new("diag_fromcollective", as_method(diag_new), nullptr, sizeof(t_object), nullptr, 0);
    t_class *builtin = class_new("diag_builtin", as_method(diag_new), nullptr, sizeof(t_object), nullptr, 0);
    ASSERT_TRUE(fromfolder && fromcollective && builtin);
    for (t_class *c : {fromfolder, fromcollective, builtin}) class_register(gensym("box"), c);
    class_setpath(fromfolder, folder.path());
    class_setpath(fromcollective, 3);
    char name[PATH_CHAR_MAX];
    ASSERT_EQ(path_topathname(folder.path(), "", name), 0);
    std::string dir = name;
    // Ends the folder name with exactly one slash, so that the class name can be appended to form
    // the expected line.
    if (dir.back() != '/') dir += '/';
    // The folder's name in the kernel's form ends with the folder itself.
    ASSERT_NE(dir.find(folder.dir().substr(folder.dir().rfind('/') + 1) + "/"), std::string::npos) << dir;

    PostCapture cap;
    send("externs", "");
    const std::vector<std::string> got = texts(cap);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "Installed external objects:");
    // Looks for an exact line anywhere in the report, because other classes loaded in this process
    // may be listed between these.
    auto listed = [&](const std::string &line) { return std::find(got.begin(), got.end(), line) != got.end(); };
    EXPECT_TRUE(listed(" " + dir + "diag_fromfolder")) << cap.dump();
    EXPECT_TRUE(listed(" diag_fromcollective (installed from a collective)")) << cap.dump();
    for (const std::string &line : got) {
        EXPECT_EQ(line.find("diag_builtin"), std::string::npos) << line;
    }
    // The classes stay registered after this test. Clearing their paths keeps them out of later
    // reports, which matters most for the folder that is about to be deleted.
    class_setpath(fromfolder, 0);
    class_setpath(fromcollective, 0);
}

TEST(DiagnosticReports, NonFactoryPluginsAreNamedDepthFirst) {
    TempFolder tree("diag_plugins");
    auto dir = [&](const std::string &rel) { ASSERT_EQ(mkdir(tree.sys(rel).c_str(), 0700), 0) << rel; };
    // Builds a plug-in folder with a Contents/Info.plist. A null factory leaves the property out
    // altogether, which is a different case from a property that says "no". A failed assertion in
    // the dir helper leaves that helper alone, not the whole test.
    auto bundle = [&](const std::string &rel, const char *factory) {
        dir(rel);
        dir(rel + "/Contents");
        std::string plist = "<?xml version=\"1.0\"?><plist><dict>";
        if (factory)
            plist += std::string("<key>V19ObjectProperties</key><dict><key>v19factoryexternal</key><string>") +
                     factory + "</string></dict>";
        tree.write(rel + "/Contents/Info.plist", plist + "</dict></plist>");
    };
    // Of the four plug-ins just the one saying "yes" goes unreported. "no", an absent property and
    // a plug-in one folder down are all named, while the plain text file is passed over.
    bundle("diagmade.zxo", "yes");
    bundle("diagother.zxo", "no");
    bundle("diagbare.zxo", nullptr);
    dir("sub");
    bundle("sub/diagdeep.zxo", nullptr);
    tree.write("diagnotes.txt", "not a plug-in");
    // The properties are read from the file found by name on the search
    // path.
    ASSERT_EQ(path_addpath(tree.path(), 1, 0), 0);
    PostCapture cap;
    diagnostics_reportnonfactory(tree.path());
    path_removepath(tree.path());
    std::vector<std::string> got = texts(cap);
    // Sorting makes the comparison independent of the order in which the file system hands out
    // folder entries.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"diagbare.zxo: non-factory external", "diagdeep.zxo: non-factory external",
                                             "diagother.zxo: non-factory external"}));
}

TEST(DiagnosticReports, DebugSetsTheSwitchAndNoDebuggerBreaksIn) {
    // Fatal, because with a debugger attached the messages below would stop the program instead of
    // returning.
    ASSERT_EQ(diagnostics_debuggerattached(), 0) << "run without a debugger";
    struct Case {
        const char *args;
        short flag;
        const char *line;
    };
    // A number that fits is stored as it is. 65536 cut to a short would be 0 and read as "off", so
    // it must be stored as 1. No argument, or one that is not a number, turns debugging off.
    for (const Case &k : std::vector<Case>{{"3", 3, "turning on debugging"},
                                           {"0", 0, "turning off debugging"},
                                           {"65536", 1, "turning on debugging"}, // low 16 bits zero
                                           {"1", 1, "turning on debugging"},
                                           {"", 0, "turning off debugging"},
                                           {"x", 0, "turning off debugging"}}) {
        PostCapture cap;
        send("debug", k.args);
        EXPECT_EQ(g_zam_debug, k.flag) << k.args;
        EXPECT_EQ(texts(cap), std::vector<std::string>{k.line}) << k.args;
    }
    // Still here: no trap was raised.
    PostCapture cap;
    send("crash", "");
    EXPECT_EQ(texts(cap), std::vector<std::string>{"crash: no debugger attached; the program goes on"});
    // The switch is a global, so it is put back for the tests that follow.
    g_zam_debug = 0;
}

// With a debugger attached, "debug" and "crash" break into it and the
// program goes on when the debugger lets it.  The child (this program
// again) waits until it is traced; this test is its debugger.
constexpr const char *kTracedVar = "ZAM_DIAG_TRACED_CHILD";

TEST(DebuggerBreaks, TracedChild) {
    if (!std::getenv(kTracedVar)) GTEST_SKIP() << "runs as the child of DebuggerBreaks.ReachTheAttachedDebugger";
    // Waits at most 2000 times 5 ms, ten seconds, for the parent to attach. Going on earlier would
    // send the messages untraced, and the parent would then count no traps.
    for (int i = 0; i < 2000 && !diagnostics_debuggerattached(); ++i) usleep(5000);
    ASSERT_EQ(diagnostics_debuggerattached(), 1);
    PostCapture cap;
    send("debug", "2");
    EXPECT_EQ(g_zam_debug, 2);
    send("crash", "");
    // The crash message posts nothing here: its text belongs to the case without a debugger, so
    // the line from "debug" is the whole output.
    EXPECT_EQ(texts(cap), std::vector<std::string>{"turning on debugging"});
    g_zam_debug = 0;
}

// Starts this program again for the one test above, attaches to it and then resumes it after each
// stop until it ends. The child's exit status carries its own assertions back, and the number of
// traps shows that both messages really broke in.
TEST(DebuggerBreaks, ReachTheAttachedDebugger) {
    const pid_t pid = childtest::start_child("DebuggerBreaks.TracedChild", kTracedVar);
    ASSERT_NE(pid, 0);
    // PTRACE_SEIZE attaches without stopping the child, so the attaching itself adds no SIGTRAP to
    // the count. If it is refused, the child is killed and reaped, as it would otherwise sit
    // waiting for a tracer.
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "this machine does not let a process trace its child";
    }
    int traps = 0;
    int status = 0;
    for (;;) {
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        // A break is swallowed, as a debugger that goes on does; any other
        // signal is handed on.
        const int sig = WSTOPSIG(status);
        // For a seized process the bits above the low 16 mark a ptrace event stop. Such a stop can
        // also report SIGTRAP, so it is kept out of the count of real breaks.
        const bool event = (status >> 16) != 0;
        if (sig == SIGTRAP && !event) ++traps;
        // The last argument is the signal to deliver on resuming, carried in a pointer. Zero
        // delivers none; passing SIGTRAP on would end a child that has no handler for it.
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(sig == SIGTRAP || event ? 0 : sig)));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's test failed (its output is above)";
    // One break comes from "debug 2" and one from "crash".
    EXPECT_EQ(traps, 2);
}

// ---- Routing ----

class DiagnosticRouting : public ::testing::Test {
protected:
    void SetUp() override { recorder::g_log.clear(); }
    // Frees in reverse order of creation, so a recorder goes before the receive whose outlet feeds
    // it.
    void TearDown() override {
        for (auto it = objs.rbegin(); it != objs.rend(); ++it) freeobject(*it);
    }
    // A receive of the bus whose outlet feeds a recorder numbered id.
    void listener(const char *bus, int id) {
        t_atom name;
        atom_setsym(&name, gensym(bus));
        auto *r = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("receive"), 1, &name));
        ASSERT_NE(r, nullptr);
        // Stored before the next assertion can return, so TearDown frees the receive even if the
        // rest of the setup fails.
        objs.push_back(r);
        recorder::Rec *rec = recorder::make(recorder::recording_class("diag_route_rec"), id);
        objs.push_back(&rec->ob);
        ASSERT_EQ(outlet_add(outlet_nth(r, 0), rec), 0);
    }
    std::vector<t_object *> objs;
};

TEST_F(DiagnosticRouting, HandleremotesendReachesTheBusReceives) {
    listener("diag_bus", 1);
    listener("diag_bus", 2);
    recorder::BoundRec notahub("diag_route_rec", "diag_nothub");
    recorder::g_log.clear();
    struct Case {
        const char *args;
        std::vector<std::string> log;
    };
    // A log entry is the recorder's number, a colon, then the message with its arguments, floats
    // shown with two decimals. The receive made last hears the message first, hence 2 before 1.
    // The second argument has to be a symbol, as it becomes the message name: "diag_bus 5" sends
    // nothing.
    const std::vector<Case> cases = {
        {"diag_bus foo 1 2.5 x", {"2:foo 1 2.50 x", "1:foo 1 2.50 x"}},
        {"diag_bus bang", {"2:bang", "1:bang"}},
        {"diag_bus int 7", {"2:int 7", "1:int 7"}},
        {"diag_bus", {}},
        {"diag_bus 5", {}},
        {"diag_nobus foo", {}},
        {"diag_nothub foo 1", {}}, // bound, but to no bus
        {"5 foo", {}},
    };
    for (const Case &k : cases) {
        recorder::g_log.clear();
        send("handleremotesend", k.args);
        EXPECT_EQ(recorder::g_log, k.log) << k.args;
    }
}

TEST_F(DiagnosticRouting, MidiGoesToTheMidiSystemObject) {
    t_symbol *sm = gensym("#SM");
    // The symbol may already be bound to a real object, so its binding is kept and put back at the
    // end. The inner block makes the recorder go away before that happens.
    t_object *was = sm->s_thing;
    {
        recorder::BoundRec midi("diag_route_rec", "#SM");
        struct Case {
            const char *args;
            std::vector<std::string> log;
        };
        // The first argument becomes the message name and the rest its arguments. Without a
        // leading symbol there is nothing to send.
        for (const Case &k : std::vector<Case>{{"offset 2 3", {"1:offset 2 3"}},
                                               {"listports", {"1:listports"}},
                                               {"7 offset", {}},
                                               {"", {}}}) {
            recorder::g_log.clear();
            send("midi", k.args);
            EXPECT_EQ(recorder::g_log, k.log) << k.args;
        }
    }
    sm->s_thing = was;
}

// ---- The remote-object server ----

class ServerByMessage : public ::testing::Test {
protected:
    // The tests share one server per process, so a server left over from elsewhere would make
    // their results meaningless. The assertion stops the test in that case.
    void SetUp() override {
        sockets.use("/tmp/zamdiag-test-");
        ASSERT_EQ(zamserver_getinstance(), nullptr);
    }
    // Stops the server by message first and then directly if an instance is still there, which
    // covers tests that failed halfway. The user check is reset and the socket folder removed
    // after the server is gone.
    void TearDown() override {
        send("stopzamserver", "");
        if (t_object *s = zamserver_getinstance()) {
            zamserver_stop(s);
            object_free(s);
        }
        zamremote::set_peeruid(nullptr);
        sockets.remove();
    }
    // Runs the main-thread passes until the socket of the name answers.
    static bool listening(const char *name) {
        // Up to 400 rounds with a 5 ms pause, about two seconds of waiting. Part of the start runs
        // from the main thread's queue, so without sched_dequeue the socket might not come up. A
        // new connection object is used for each attempt.
        for (int i = 0; i < 400; ++i) {
            sched_dequeue();
            zamremote::Connection probe;
            if (probe.connect(name)) return true;
            usleep(5000);
        }
        return false;
    }
    zamtest::SocketFolder sockets;
};

TEST_F(ServerByMessage, RefusesPlacesOutsideTheLoopbackPortsAndTheUsersFolder) {
    struct Case {
        const char *args;
        bool refused; // with a console error; otherwise silently nothing
    };
    // Numbers are taken as ports and symbols as socket names. 65535 is refused just like 70000, so
    // the accepted range ends below it. Names that are dots or contain a slash could lead out of
    // the socket folder.
    const std::vector<Case> cases = {
        {"", false},          {"0", true},    {"-1", true},  {"65535", true}, {"70000", true},
        {"1.5", true},        {"..", true},   {".", true},   {"../escape", true},
        {"a/b", true},        {"/abs", true},
    };
    for (const Case &k : cases) {
        PostCapture cap;
        send("startzamserver", k.args);
        EXPECT_EQ(zamserver_getinstance(), nullptr) << k.args;
        if (k.refused) {
            EXPECT_TRUE(cap.contains("zamserver: refused")) << k.args << ": " << cap.dump();
        }
    }
    // Too long for a socket path.
    PostCapture cap;
    t_atom a;
    // Built as an atom directly. A Unix socket address on Linux has room for 108 bytes of path, so
    // 200 characters cannot fit in any folder.
    atom_setsym(&a, gensym(std::string(200, 'n').c_str()));
    typedmess(zam(), gensym("startzamserver"), 1, &a);
    EXPECT_EQ(zamserver_getinstance(), nullptr);
    EXPECT_TRUE(cap.contains("zamserver: refused")) << cap.dump();
}

TEST_F(ServerByMessage, ServesOnlyThisUsersProcesses) {
    send("startzamserver", "diagsrv");
    ASSERT_NE(zamserver_getinstance(), nullptr);
    // The address is the given name with "_LS" added, and it is set as soon as the start message
    // returns, before the socket answers.
    EXPECT_EQ(zamserver_getremoteurl(), gensym("diagsrv_LS"));
    ASSERT_TRUE(listening("diagsrv"));
    // The socket lies in this user's private folder.
    struct stat st;
    ASSERT_EQ(stat(sockets.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(stat((sockets.folder + "/diagsrv").c_str(), &st), 0);
    // Makes the check see a user id seven above the real one, so a connection from this same
    // process looks like another user's.
    zamremote::set_peeruid([](const zamremote::StreamingSocket &) { return static_cast<long>(geteuid()) + 7; });
    // Begins before the connection attempt, because the refusal may be posted from the server's
    // thread at any moment after it.
    PostCapture cap;
    zamremote::Connection other;
    EXPECT_FALSE(other.connect("diagsrv"));
    // The server's end checks on its own thread.
    const std::string refused = "zamserver: refused a peer of user " + std::to_string(geteuid() + 7);
    for (int i = 0; i < 400 && !cap.contains(refused); ++i) usleep(5000);
    EXPECT_TRUE(cap.contains(refused)) << cap.dump();
    zamremote::set_peeruid(nullptr);
    send("stopzamserver", "");
    EXPECT_EQ(zamserver_getinstance(), nullptr);
}

TEST_F(ServerByMessage, AServerThatCouldNotListenIsReplacedByTheNextStart) {
    // Something that is no socket holds the name: listening fails.
    ASSERT_EQ(mkdir(sockets.folder.c_str(), 0700), 0);
    {
        FILE *f = std::fopen((sockets.folder + "/diagtaken").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    PostCapture cap;
    send("startzamserver", "diagtaken");
    ASSERT_NE(zamserver_getinstance(), nullptr);
    // The server object exists at once and has an address at first. The failure arrives through
    // the main-thread queue, so the loop runs that queue until the address is withdrawn, for about
    // two seconds at most.
    for (int i = 0; i < 400 && zamserver_getremoteurl(); ++i) {
        sched_dequeue();
        usleep(5000);
    }
    EXPECT_EQ(zamserver_getremoteurl(), nullptr);
    EXPECT_TRUE(cap.contains("zamserver: not listening; no remote address")) << cap.dump();
    // The failed server still exists as an object, yet it must not block a new start. A server
    // that is listening does: the later start with another name leaves the address unchanged.
    send("startzamserver", "diagfree");
    ASSERT_NE(zamserver_getinstance(), nullptr);
    EXPECT_EQ(zamserver_getremoteurl(), gensym("diagfree_LS"));
    EXPECT_TRUE(listening("diagfree"));
    // A running server stays as it is.
    send("startzamserver", "diagagain");
    EXPECT_EQ(zamserver_getremoteurl(), gensym("diagfree_LS"));
}

} // namespace
