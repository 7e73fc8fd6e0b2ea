// Browsing history of a web-view box: recording visits, the back/forward
// stack, the "gethistory" report, history files written and read back as
// XML, times past 2040 and the history folder.
#include "zam_test_support.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "jpatcherlib/webhistory/jweb_history_internal.h"
#include "message_recorder.h"
#include "private_folder.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One symbol per text, so comparing pointers compares texts.
t_symbol *S(const char *s) { return gensym(s); }

uint64_t s_now = 3'700'000'000ULL; // 2021, seconds since 1904
// SetUp installs this as the history's clock. A test picks the time of its next visit by assigning
// s_now.
uint64_t test_clock() { return s_now; }

// The folder that stands in for the user's data folder. It is empty until SetUpTestSuite has made
// one, which is how that function knows whether its work is done.
std::string &data_home() {
    static std::string d;
    return d;
}

// Has to match the folder that jweb_history_getpath makes; HistoryFolderIsMadeInTheDataFolder
// compares the two. The space and the apostrophe make the file tests cover such characters in a
// path as well.
std::string history_folder() { return data_home() + "/Velmor '19"; }

// A missing file gives an empty string, the same as an empty file.
std::string slurp(const std::string &file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// True for a folder as well as for a file.
bool exists(const std::string &file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0;
}

// A box stand-in: the history part of a box whose outlet leads to a
// recorder (id 2), and the owner (id 1) errors are posted as.
struct Box {
    recorder::Rec *owner = nullptr;
    recorder::Rec *receiver = nullptr;
    void *outlet = nullptr;
    t_jweb_histstate h;
    // The history state gets the owner and the outlet, so both exist before it is set up. The log
    // is cleared last, so a test starts with an empty one.
    Box() {
        t_messlist *ml = recorder::recording_class("jweb_history_test_rec");
        owner = recorder::make(ml, 1);
        receiver = recorder::make(ml, 2);
        outlet = outlet_new(owner, nullptr);
        outlet_add(outlet, receiver);
        jweb_history_state_init(&h, &owner->ob, outlet);
        recorder::g_log.clear();
    }
    // The state goes first, since it was given the owner and the outlet; the two recorders follow.
    ~Box() {
        jweb_history_state_free(&h);
        freeobject(&owner->ob);
        freeobject(&receiver->ob);
    }
    // A copy would free the same state and recorders a second time.
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    // Records a visit at the time s_now holds. The answer is the entry now at the front of the
    // list.
    t_jweb_history *visit(const char *url, const char *title = "") { return jweb_history_add(&h, url, S(title)); }
    // Index 0 is the latest visit until a sort or a read puts the oldest first.
    t_jweb_history *entry(t_atom_long i) { return static_cast<t_jweb_history *>(linklist_getindex(h.history, i)); }
    t_atom_long size() { return linklist_getsize(h.history); }
    std::vector<std::string> urls() {
        std::vector<std::string> v;
        for (t_atom_long i = 0; i < size(); i++) v.push_back(entry(i)->url->s_name);
        return v;
    }
    // The stack holds plain address symbols, not history entries. Index 0 is the newest page.
    std::vector<std::string> stack() {
        std::vector<std::string> v;
        for (t_atom_long i = 0; i < linklist_getsize(h.stack); i++)
            v.push_back(static_cast<t_symbol *>(linklist_getindex(h.stack, i))->s_name);
        return v;
    }
    // Sends what a "writehistory" message with one name would. Names such as "_default" stand for
    // fixed files; others are taken as file names in the history folder.
    void write(const char *name) {
        t_atom a;
        atom_setsym(&a, S(name));
        jweb_history_write(&h, S("writehistory"), 1, &a);
    }
    void read(const char *name) {
        t_atom a;
        atom_setsym(&a, S(name));
        jweb_history_read(&h, S("readhistory"), 1, &a);
    }
};

class JwebHistory : public ::testing::Test {
protected:
    // Points the data folder at a private one before the history code is set up, so the tests do
    // not touch the user's own history files.
    static void SetUpTestSuite() {
        if (data_home().empty()) {
            data_home() = zamtest::private_folder("zam_jweb_history_");
            ASSERT_FALSE(data_home().empty());
            setenv("XDG_DATA_HOME", data_home().c_str(), 1);
        }
        jweb_history_init();
    }
    void SetUp() override {
        // Tests move the clock freely, some past 2040, so it is set back for each one.
        s_now = 3'700'000'000ULL;
        jweb_history_setclock(test_clock);
        // Files written by an earlier test would otherwise satisfy the exists checks of a later
        // one.
        for (const char *f : {"jweb_history.xml", "jweb_documentation_history.xml", "mine.xml", "foreign.xml"})
            unlink((history_folder() + "/" + f).c_str());
        recorder::g_log.clear();
    }
    // Null brings back the system clock.
    void TearDown() override { jweb_history_setclock(nullptr); }
    void write_file(const char *name, const std::string &text) {
        // Asking for the path also creates the folder, without which the stream below could not
        // open its file.
        ASSERT_NE(jweb_history_getpath(), 0);
        std::ofstream f(history_folder() + "/" + name, std::ios::binary);
        f << text;
    }
};

// ---- Recording visits. ----

TEST_F(JwebHistory, NewEntryAndStateStartEmpty) {
    t_jweb_history *e = jweb_history_new();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->url, S(""));
    EXPECT_EQ(e->title, S(""));
    EXPECT_EQ(e->views, 0);
    EXPECT_EQ(e->last_access, 0u);
    EXPECT_EQ(object_classname(e), S("jweb_history"));
    // This entry was not put on a list, so the test frees it itself.
    object_free(e);

    Box b;
    // The two lists are made by the first visit, so null here means that nothing has been visited.
    // Reading and writing files depend on this.
    EXPECT_EQ(b.h.history, nullptr);
    EXPECT_EQ(b.h.stack, nullptr);
    EXPECT_EQ(b.h.position, 0);
    EXPECT_EQ(b.h.addtostack, 1);
}

TEST_F(JwebHistory, RevisitMovesTheOneEntryToTheFrontWithItsCount) {
    Box b;
    b.visit("http://a.org/x", "A");
    s_now += 10;
    b.visit("http://b.org/y", "B");
    s_now += 10;
    // The third visit finds the first entry again instead of adding one: its count goes to 2, it
    // takes the new title and time, and it moves ahead of b.org, whose time stays 10 seconds back.
    t_jweb_history *e = b.visit("http://a.org/x", "A again");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(b.urls(), (std::vector<std::string>{"http://a.org/x", "http://b.org/y"}));
    EXPECT_EQ(b.entry(0), e);
    EXPECT_EQ(e->views, 2);
    EXPECT_EQ(e->title, S("A again"));
    EXPECT_EQ(e->last_access, s_now);
    EXPECT_EQ(b.entry(1)->views, 1);
    EXPECT_EQ(b.entry(1)->last_access, s_now - 10);
}

TEST_F(JwebHistory, SecondVisitInARowGoesOntoTheStackOnce) {
    Box b;
    b.visit("http://a.org/x");
    b.visit("http://a.org/x");
    EXPECT_EQ(b.size(), 1);
    // Both visits count, even though the stack keeps one copy.
    EXPECT_EQ(b.entry(0)->views, 2);
    EXPECT_EQ(b.stack(), (std::vector<std::string>{"http://a.org/x"}));
}

TEST_F(JwebHistory, SlashAppendedOnlyToAUrlWithFewerThanThreeSlashes) {
    const struct {
        const char *given;
        const char *recorded;
    } cases[] = {
        {"http://host", "http://host/"},   {"http://host/", "http://host/"},   {"http://host/a/b", "http://host/a/b"},
        {"http://host/a", "http://host/a"}, {"file:///x", "file:///x"},       {"", "/"},
        {"word", "word/"},                  {"a/", "a/"},
    };
    for (const auto &c : cases) {
        Box b;
        // The caller's text stays as it was: it may be a constant or a
        // buffer exactly as long as the URL.
        std::vector<char> text(c.given, c.given + strlen(c.given) + 1);
        t_jweb_history *e = jweb_history_add(&b.h, text.data(), S("t"));
        ASSERT_NE(e, nullptr) << c.given;
        EXPECT_STREQ(e->url->s_name, c.recorded) << c.given;
        EXPECT_STREQ(text.data(), c.given);
    }
}

// ---- The back/forward stack. ----

TEST_F(JwebHistory, BackAndForwardWalkTheStack) {
    Box b;
    // Starts at 9, so a 0 shows that the answer was written and not just left over.
    char can = 9;
    jweb_history_canback(&b.h, &can);
    EXPECT_EQ(can, 0);
    jweb_history_canforward(&b.h, &can);
    EXPECT_EQ(can, 0);
    // With no visits there is no stack at all, and the moves must cope with that.
    EXPECT_EQ(jweb_history_back(&b.h), nullptr);
    EXPECT_EQ(jweb_history_forward(&b.h), nullptr);

    b.visit("http://p/1");
    jweb_history_canback(&b.h, &can);
    EXPECT_EQ(can, 0) << "one page: nowhere to go back to";
    b.visit("http://p/2");
    b.visit("http://p/3");
    EXPECT_EQ(b.stack(), (std::vector<std::string>{"http://p/3", "http://p/2", "http://p/1"}));

    jweb_history_canback(&b.h, &can);
    EXPECT_EQ(can, 1);
    jweb_history_canforward(&b.h, &can);
    EXPECT_EQ(can, 0);
    // The position is an index into the stack, 0 being the newest page. Each move back adds 1, so
    // from p/3 the position goes to 1 for p/2 and to 2 for p/1.
    EXPECT_EQ(jweb_history_back(&b.h), S("http://p/2"));
    EXPECT_EQ(jweb_history_back(&b.h), S("http://p/1"));
    EXPECT_EQ(b.h.position, 2);
    jweb_history_canback(&b.h, &can);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(jweb_history_back(&b.h), nullptr);
    EXPECT_EQ(b.h.position, 2) << "a refused move keeps the position";
    jweb_history_canforward(&b.h, &can);
    EXPECT_EQ(can, 1);
    EXPECT_EQ(jweb_history_forward(&b.h), S("http://p/2"));
    EXPECT_EQ(jweb_history_forward(&b.h), S("http://p/3"));
    EXPECT_EQ(jweb_history_forward(&b.h), nullptr);
    EXPECT_EQ(b.h.position, 0);
}

TEST_F(JwebHistory, LoadAfterGoingBackDropsTheNewerPages) {
    Box b;
    b.visit("http://p/1");
    b.visit("http://p/2");
    b.visit("http://p/3");
    // The box loads the page back answers without putting it on the stack.
    for (int i = 0; i < 2; i++) {
        t_symbol *u = jweb_history_back(&b.h);
        ASSERT_NE(u, nullptr);
        // Holds for a single visit: recording the page sets it back to 1, which is checked below.
        b.h.addtostack = 0;
        b.visit(u->s_name);
        EXPECT_EQ(b.h.addtostack, 1);
        EXPECT_EQ(linklist_getsize(b.h.stack), 3);
    }
    // The position is 2, on p/1, so the two newer pages at 0 and 1 are dropped. Then p/4 goes in
    // front and the position returns to 0.
    b.visit("http://p/4");
    EXPECT_EQ(b.stack(), (std::vector<std::string>{"http://p/4", "http://p/1"}));
    EXPECT_EQ(b.h.position, 0);
    char can = 0;
    jweb_history_canforward(&b.h, &can);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(jweb_history_back(&b.h), S("http://p/1"));
}

TEST_F(JwebHistory, GoingBackThenToTheSamePageAgainKeepsOneCopyAtTheTop) {
    Box b;
    b.visit("http://p/1");
    b.visit("http://p/2");
    ASSERT_EQ(jweb_history_back(&b.h), S("http://p/1"));
    // A fresh load of the page shown: the newer part goes, the page stays
    // once at index 0.
    b.visit("http://p/1");
    // Position 1 pointed at p/1, so p/2 at index 0 goes. The page is then already on top and is
    // not pushed a second time.
    EXPECT_EQ(b.stack(), (std::vector<std::string>{"http://p/1"}));
}

// ---- The report. ----

TEST_F(JwebHistory, GethistoryReportsEachEntryThenDone) {
    Box b;
    jweb_history_get(&b.h);
    EXPECT_TRUE(recorder::g_log.empty()) << "no history: nothing at all";

    s_now = 1000;
    b.visit("http://a/x", "Page A");
    // The time is reported as a signed 32-bit number: 0x80000005 is 2147483653, and less
    // 4294967296 that gives -2147483643.
    s_now = 0x80000005ULL; // after January 1972: negative in the long form
    b.visit("http://b/y", "B");
    b.visit("http://b/y", "B");
    jweb_history_get(&b.h);
    // The fields are address, title, views and time, latest visit first. The closing "done" tells
    // a receiver that the list is complete.
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"2:history http://b/y B 2 -2147483643",
                                                         "2:history http://a/x Page A 1 1000", "2:history done"}));
}

// ---- Files. ----

TEST_F(JwebHistory, WrittenFileReadsBackIntoAnotherBox) {
    Box b;
    s_now = 100;
    // The title holds characters that XML has to escape, to show that they survive the way out and
    // back.
    b.visit("http://a/x", "Tom & \"Jerry\" <3>");
    s_now = 300;
    b.visit("http://b/y", "");
    // The second visit fills in the title that the first left empty and brings the count to 2,
    // which is what the file must show.
    b.visit("http://b/y", "B");
    b.write("_default");
    const std::string text = slurp(history_folder() + "/jweb_history.xml");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("encoding=\"utf-8\""), std::string::npos) << text;
    EXPECT_NE(text.find("<jweb_history"), std::string::npos) << text;
    // Attributes in their fixed order.
    EXPECT_NE(text.find("<history_entry url=\"http://b/y\" title=\"B\" views=\"2\" last_access=\"300\""),
              std::string::npos)
        << text;

    Box c;
    c.visit("http://start/", "S"); // a read needs a visit history
    // Well after the written times, so the 100 and 300 found below must come from the file and not
    // from the clock.
    s_now = 5000;
    c.read("_default");
    // Sorted oldest first by the times read.
    EXPECT_EQ(c.urls(), (std::vector<std::string>{"http://a/x", "http://b/y", "http://start/"}));
    EXPECT_EQ(c.entry(0)->title, S("Tom & \"Jerry\" <3>"));
    EXPECT_EQ(c.entry(0)->views, 1);
    EXPECT_EQ(c.entry(0)->last_access, 100u);
    EXPECT_EQ(c.entry(1)->views, 2);
    EXPECT_EQ(c.entry(1)->last_access, 300u);
    // Read entries were also visits, in file order (most recent first):
    // they went onto the stack.
    EXPECT_EQ(c.stack(), (std::vector<std::string>{"http://a/x", "http://b/y", "http://start/"}));
}

TEST_F(JwebHistory, WellKnownAndPlainNamesLandInTheHistoryFolder) {
    Box b;
    b.visit("http://a/x");
    b.write("_documentation");
    b.write("mine.xml");
    EXPECT_TRUE(exists(history_folder() + "/jweb_documentation_history.xml"));
    EXPECT_TRUE(exists(history_folder() + "/mine.xml"));
    // The well-known name was translated, not used as a file name.
    EXPECT_FALSE(exists(history_folder() + "/_documentation"));
}

TEST_F(JwebHistory, NoVisitHistoryNoFileAndNoRead) {
    PostCapture posts;
    Box b;
    b.write("_default");
    EXPECT_FALSE(exists(history_folder() + "/jweb_history.xml"));

    Box w;
    w.visit("http://a/x");
    // Makes sure there is a file to find, so that the read below does nothing for want of a visit
    // history and not for want of a file.
    w.write("_default");
    ASSERT_TRUE(exists(history_folder() + "/jweb_history.xml"));
    b.read("_default");
    EXPECT_EQ(b.h.history, nullptr);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

TEST_F(JwebHistory, NamesThatLeaveTheHistoryFolderAreRefused) {
    // The folder has to exist, or "../escaped.xml" would fail for that reason and prove nothing.
    ASSERT_NE(jweb_history_getpath(), 0);
    const std::string outside = data_home() + "/escaped.xml";
    for (const char *name : {"../escaped.xml", "sub/escaped.xml", "..", ".", "Boot:/tmp/escaped.xml", "a\\b"}) {
        PostCapture posts;
        Box b;
        b.visit("http://a/x");
        b.write(name);
        b.read(name);
        EXPECT_FALSE(exists(outside)) << name;
        EXPECT_EQ(b.size(), 1) << name;
        // One post for the refused write and one for the refused read.
        EXPECT_EQ(posts.count(), 2u) << name << "\n" << posts.dump();
        for (const auto &e : posts.entries()) EXPECT_EQ(e.level, 1) << e.text;
    }
    // Clears up in case a write did get out, so that a later run does not find the file.
    unlink(outside.c_str());
}

TEST_F(JwebHistory, ForeignOrMissingFilesLeaveTheHistoryAsItWas) {
    // The entry inside is well formed, so what turns the file away is the name of its root
    // element.
    write_file("foreign.xml", "<?xml version=\"1.0\"?><other><history_entry url=\"http://x/y\"/></other>");
    // Breaks off inside a tag, so the document cannot be parsed.
    write_file("mine.xml", "<jweb_history><history_entry url=\"http://x/y\"");
    const struct {
        const char *name;
        std::vector<std::string> posts;
    } cases[] = {
        {"foreign.xml", {"not a jweb_history file"}},
        {"absent.xml", {"could not find specified history file", "error reading document 'absent.xml'"}},
    };
    for (const auto &c : cases) {
        PostCapture posts;
        Box b;
        b.visit("http://a/x");
        b.read(c.name);
        EXPECT_EQ(b.urls(), (std::vector<std::string>{"http://a/x"})) << c.name;
        std::vector<std::string> got;
        for (const auto &e : posts.entries()) got.push_back(e.text);
        EXPECT_EQ(got, c.posts) << c.name;
    }
    PostCapture posts;
    Box b;
    b.visit("http://a/x");
    // The name in the post may have a folder in front of it, so its start and its end are checked
    // separately.
    b.read("mine.xml");
    EXPECT_EQ(b.urls(), (std::vector<std::string>{"http://a/x"}));
    EXPECT_TRUE(posts.contains("error reading document '")) << posts.dump();
    EXPECT_TRUE(posts.contains("mine.xml'")) << posts.dump();
}

TEST_F(JwebHistory, ReadEntriesTakeDefaultsAndKeepTheirFileOrderOnEqualTimes) {
    // Each entry lacks something or has it malformed. A missing address is recorded as an empty
    // one, which the slash rule turns into "/"; missing views or a count of "x" become 0, and so
    // does a missing time.
    write_file("mine.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<jweb_history>\n"
                           "<history_entry title=\"no url\"/>\n"
                           "<history_entry url=\"http://n/1\" views=\"4\" last_access=\"50\"/>\n"
                           "<history_entry url=\"http://n/2\" views=\"x\" last_access=\"50\"/>\n"
                           "<history_entry url=\"http://n/3\" last_access=\"20\"/>\n"
                           "</jweb_history>\n");
    Box b;
    // Earlier than the times 20 and 50 in the file. With such a clock the times read are kept as
    // written.
    s_now = 10;
    b.visit("http://start/");
    b.read("mine.xml");
    // Oldest first: the url-less entry and the start page (time 0 and 10),
    // then 20, then the two of time 50 in their list order (each entry read
    // went to the front, so the later one is ahead).
    ASSERT_EQ(b.urls(), (std::vector<std::string>{"/", "http://start/", "http://n/3", "http://n/2", "http://n/1"}));
    EXPECT_EQ(b.entry(0)->title, S("no url"));
    EXPECT_EQ(b.entry(0)->views, 0);
    EXPECT_EQ(b.entry(0)->last_access, 0u);
    EXPECT_EQ(b.entry(2)->views, 0);
    EXPECT_EQ(b.entry(2)->title, S(""));
    EXPECT_EQ(b.entry(3)->views, 0);
    EXPECT_EQ(b.entry(4)->views, 4);
}

TEST_F(JwebHistory, ReadUrlIsCutAt1023BytesOnACharacterBoundary) {
    // The first part has 9 bytes and the run of letters 1013, so the two-byte character begins
    // after 1022 bytes. A plain cut at 1023 would keep half of it.
    std::string url = "http://h/" + std::string(1013, 'a') + "\xC3\xA9" + "tail"; // the é straddles byte 1023
    write_file("mine.xml", "<jweb_history><history_entry url=\"" + url + "\" last_access=\"7\"/></jweb_history>");
    Box b;
    b.visit("http://start/");
    b.read("mine.xml");
    ASSERT_EQ(b.size(), 2);
    // Its time of 7 is far older than the start page's, so the sort puts the entry read at index
    // 0.
    const std::string got = b.entry(0)->url->s_name;
    EXPECT_EQ(got, url.substr(0, 1022));
    EXPECT_LE(got.size(), 1023u);
}

// What the stand-in dialog saw and answers.
zam_dialog_request s_seen;
// What fake_dialog returns. A freshly made reply counts as cancelled; a test sets accepted and
// path to choose a file.
zam_dialog_reply s_answer;
// Counts the dialogs shown, to tell a call that asked from one that went ahead without asking.
int s_dialogs = 0;
// Takes the place of the real dialog runner: it keeps the request for the test to look at and
// answers at once, so no window is needed.
zam_dialog_reply fake_dialog(const zam_dialog_request &req) {
    s_seen = req;
    ++s_dialogs;
    return s_answer;
}

TEST_F(JwebHistory, WithoutANameDialogsAskForTheFile) {
    // The runner is shared by the whole process; the old one is put back at the end of the test.
    zam_dialog_runner old = dialogs_setrunner(fake_dialog);
    const std::string dir = zamtest::private_folder("zam_jweb_history_dialog_");
    ASSERT_FALSE(dir.empty());
    Box b;
    b.visit("http://a/x", "A");

    // Cancelled: nothing written.
    s_dialogs = 0;
    s_answer = zam_dialog_reply();
    jweb_history_write(&b.h, S("writehistory"), 0, nullptr);
    EXPECT_EQ(s_dialogs, 1);
    EXPECT_EQ(s_seen.kind, zam_dialog_request::Save);
    EXPECT_EQ(s_seen.default_name, "jweb_history.xml");
    // Cancelling must not fall back to the name that the dialog proposed.
    EXPECT_FALSE(exists(history_folder() + "/jweb_history.xml"));

    // A number is no name: the dialog asks too.
    s_answer.accepted = true;
    // A folder outside the history folder: a file picked in the dialog is not held to the rule
    // that refuses such names in a message.
    s_answer.path = dir + "/chosen.xml";
    t_atom n;
    atom_setlong(&n, 5);
    jweb_history_write(&b.h, S("writehistory"), 1, &n);
    EXPECT_EQ(s_dialogs, 2);
    EXPECT_NE(slurp(dir + "/chosen.xml").find("url=\"http://a/x\""), std::string::npos);

    Box c;
    // Makes the start page the newer of the two, so that it sorts behind the entry read from the
    // file.
    s_now += 10;
    c.visit("http://start/");
    s_answer = zam_dialog_reply();
    jweb_history_read(&c.h, S("read"), 0, nullptr);
    EXPECT_EQ(s_seen.kind, zam_dialog_request::Open);
    EXPECT_EQ(c.size(), 1) << "cancelled: nothing read";
    s_answer.accepted = true;
    s_answer.path = dir + "/chosen.xml";
    jweb_history_read(&c.h, S("read"), 0, nullptr);
    EXPECT_EQ(c.urls(), (std::vector<std::string>{"http://a/x", "http://start/"}));
    dialogs_setrunner(old);
}

// ---- Times. ----

TEST_F(JwebHistory, TimesPast2040KeepTheirOrderAndComeBackWhole) {
    const uint64_t wrap = 1ULL << 32; // 6 February 2040
    Box b;
    s_now = wrap - 100; // 2040, before the wrap
    b.visit("http://old/");
    s_now = wrap + 100; // after it
    b.visit("http://new/");
    // In memory the time keeps all 64 bits; it is shortened when the file is written.
    EXPECT_EQ(b.entry(0)->last_access, wrap + 100);
    // Oldest first. Sorting by the 32-bit form would depend on the era, while the full times put
    // the page from before the wrap ahead.
    jweb_history_sort(&b.h);
    EXPECT_EQ(b.urls(), (std::vector<std::string>{"http://old/", "http://new/"}));
    b.write("_default");
    // wrap + 100 is written as its low 32 bits, 100. The older page's time, wrap - 100, becomes
    // -100 in the same way.
    EXPECT_NE(slurp(history_folder() + "/jweb_history.xml").find("last_access=\"100\""), std::string::npos);

    Box c;
    c.visit("http://start/");
    // Reading needs a clock past the wrap: with now at wrap + 5000, a written 100 is taken as wrap
    // + 100 and a written -100 as wrap - 100.
    s_now = wrap + 5000;
    c.read("_default");
    ASSERT_EQ(c.urls(), (std::vector<std::string>{"http://old/", "http://new/", "http://start/"}));
    EXPECT_EQ(c.entry(0)->last_access, wrap - 100);
    EXPECT_EQ(c.entry(1)->last_access, wrap + 100);
}

TEST_F(JwebHistory, WrittenTimesUnwrapToTheLatestTimeNotAfterNow) {
    // One turn of the 32-bit counter. A written time fixes the real one up to a multiple of this,
    // and the clock decides which multiple.
    const uint64_t era = 1ULL << 32;
    const struct {
        int64_t written;
        uint64_t now;
        uint64_t want;
    } cases[] = {
        {0, 5 * era, 0},                     // never visited
        {1000, 2000, 1000},                  // the first era
        {-2147483643, 0x90000000ULL, 0x80000005ULL},
        {100, era + 200, era + 100},         // just past the wrap
        {-100, era + 200, era - 100},        // just before it
        {500, 400, 500},                     // ahead of a clock in the first era: as written
        {4294967295LL, era + 1, era - 1},    // the unsigned form of -1
    };
    // At era + 200, a written -100 could mean era - 100 or 2 * era - 100. The second lies after
    // now, so the first is taken. A written 0 stays 0 in whatever era, and 500 at a clock of 400
    // has no earlier candidate and is kept.
    for (const auto &c : cases)
        EXPECT_EQ(jweb_history_unwrap(c.written, c.now), c.want) << c.written << " at " << c.now;
    // The way out: the low 32 bits read as a signed number, so era + 100 gives 100 and 0xFFFFFFFF
    // gives -1.
    EXPECT_EQ(jweb_history_timeform(era + 100), 100);
    EXPECT_EQ(jweb_history_timeform(0xFFFFFFFFULL), -1);
}

TEST_F(JwebHistory, SystemClockCountsFrom1904In64Bits) {
    jweb_history_setclock(nullptr);
    // Read before the system's own seconds, so those can be equal or later but not earlier.
    const uint64_t t = jweb_history_now();
    // Some time after 2020 (3,786,825,600 is 1 January 2024 UTC, less a day
    // for any time zone).
    EXPECT_GT(t, 3'786'825'600ULL - 86'400ULL);
    // Its low 32 bits are the system's 32-bit seconds (read just after).
    const uint32_t behind = systime_seconds() - static_cast<uint32_t>(t);
    EXPECT_LE(behind, 1u);
}

// ---- The history folder. ----

TEST_F(JwebHistory, HistoryFolderIsMadeInTheDataFolder) {
    const short p = jweb_history_getpath();
    ASSERT_NE(p, 0);
    char full[PATH_CHAR_MAX];
    // An empty name gives the folder's own path, which is then changed to the system's slash form
    // for comparison.
    ASSERT_EQ(path_topotentialname(p, "", full, 0), 0);
    char sys[PATH_CHAR_MAX];
    ASSERT_EQ(path_nameconform(full, sys, PATH_STYLE_SLASH, PATH_KIND_BOOT), 0);
    EXPECT_EQ(std::string(sys), history_folder());
    // Asking again finds the same folder under the same path number.
    EXPECT_EQ(jweb_history_getpath(), p);

    // A data folder that is a file: posted, and 0.
    const std::string file = data_home() + "/plainfile";
    std::ofstream(file) << "x";
    // A folder cannot be made below a plain file, so creating the history folder has to fail.
    setenv("XDG_DATA_HOME", (file + "/below").c_str(), 1);
    {
        PostCapture posts;
        EXPECT_EQ(jweb_history_getpath(), 0);
        EXPECT_TRUE(posts.contains("locating user-domain Application Support folder")) << posts.dump();
        Box b;
        b.visit("http://a/x");
        b.write("_default");
        // Without a folder the write has nowhere to go, but the visits in memory stay.
        EXPECT_EQ(b.size(), 1);
    }
    // The variable holds for the whole process, and SetUpTestSuite sets it just once, so later
    // tests rely on it being put back here.
    setenv("XDG_DATA_HOME", data_home().c_str(), 1);
    unlink(file.c_str());
}

} // namespace
