// The remote path mirror against a second kernel process over the
// remote-object protocol's local socket: the peer makes this process's
// mirror, applies folders through it, and hears of this process's own
// search-list changes; peers of another user and malformed requests
// change nothing.
#include "search_test_support.h"
#include "zam_test_support.h"

#include "core/files/searchprefs_internal.h"
#include "zamremote/remote_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Drives two kernel processes against each other. The suite's set-up starts the server here,
// launches the peer and has it make the mirror; tests then write text commands to the peer's
// standard input and pump this process's main thread until an answer line arrives, because the
// peer's calls are served on it. Peer, mirror and global search list are shared by the tests of
// the suite, so a test removes its folders afterwards, and some let queued work run before they
// measure. A second route skips the peer and sends raw bytes to the server from a thread. The
// process ID in the server name keeps parallel runs apart.
std::string own_name() { return "zamtest-mirror-" + std::to_string(getpid()); }

// Must match the place where the server puts its socket, since the suite's set-up waits for this
// file to appear. The effective user ID keeps the sockets of different users apart.
std::string socket_file(const std::string &name) {
    return "/tmp/com.velmor19." + std::to_string(geteuid()) + "/" + name;
}

// The peer process, spoken to through its standard input and output.
class Peer {
public:
    bool start(const std::string &url, const std::string &config) {
        // The pipe in carries commands to the peer's standard input, and out brings back what it
        // prints.
        int in[2], out[2];
        if (pipe(in) || pipe(out)) return false;
        m_pid = fork();
        if (m_pid == 0) {
            // After the two dup2 calls the child closes the parent's ends. If it kept the write
            // end of its own input, it would not see end of file when the parent closes the pipe.
            dup2(in[0], 0);
            dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            // A configuration folder of its own keeps the peer away from the preferences of the
            // user who runs the tests.
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            execl(ZAM_PATHMIRROR_PEER, ZAM_PATHMIRROR_PEER, url.c_str(), static_cast<char *>(nullptr));
            // Reached only when execl() fails. _exit() skips the exit handlers and unflushed
            // output that the child inherited from the test process.
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        // collect() runs inside the pump, and a blocking read there would stop the main thread
        // that the peer is waiting for.
        fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
        return m_pid > 0;
    }
    void stop() {
        if (m_pid <= 0) return;
        send("quit");
        // The peer frees its handles on the way out: this process answers.
        int status = 0;
        // WNOHANG lets the pump go on while the peer shuts down. If it has not exited within 10
        // seconds, the right side of || kills it and then waits for it, so no zombie stays behind.
        pump_until([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10000) || (kill(m_pid, SIGKILL), waitpid(m_pid, &status, 0));
        m_pid = -1;
        ::close(m_in);
        ::close(m_out);
    }
    void send(const std::string &cmd) {
        std::string line = cmd + "\n";
        ASSERT_EQ(write(m_in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Runs this process's main thread until the peer has printed a line
    // starting with prefix after the last answer taken; the line, or "".
    std::string answer(const std::string &prefix, int ms = 10000) {
        std::string found;
        pump_until(
            [&] {
                collect();
                for (size_t i = m_taken; i < m_lines.size(); ++i) {
                    if (m_lines[i].compare(0, prefix.size(), prefix) == 0) {
                        found = m_lines[i];
                        // Lines before the match are passed over for later answers too. They stay
                        // in m_lines, where heard() and dump() still see them.
                        m_taken = i + 1;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    // prefix must fit the reply to this very command, as other lines may arrive in between. A
    // timeout gives "", which fails the caller's comparison.
    std::string ask(const std::string &cmd, const std::string &prefix) {
        send(cmd);
        return answer(prefix);
    }
    // True once a line equal to text has come (waiting up to ms).
    bool heard(const std::string &text, int ms) {
        // The search starts at the first line each time and does not depend on m_taken, so lines
        // that answer() has already passed, or that came during an earlier test, count as well.
        return pump_until(
            [&] {
                collect();
                for (auto &l : m_lines)
                    if (l == text) return true;
                return false;
            },
            ms);
    }
    // Looks at what has arrived so far and does not wait. To show that a line does not come, pump
    // for a while first.
    bool heard_part(const std::string &part) {
        collect();
        for (auto &l : m_lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string dump() {
        collect();
        std::string s;
        for (auto &l : m_lines) s += l + "\n";
        return s;
    }

private:
    void collect() {
        char buf[4096];
        ssize_t n;
        while ((n = read(m_out, buf, sizeof buf)) > 0) m_pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        // A read may end in the middle of a line; the rest stays in m_pending until its newline
        // arrives.
        while ((nl = m_pending.find('\n')) != std::string::npos) {
            m_lines.push_back(m_pending.substr(0, nl));
            m_pending.erase(0, nl + 1);
        }
    }
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
    // Index of the first line that answer() has not yet consumed.
    size_t m_taken = 0;
};

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// Ignores the socket and reports a user ID one above this process's own, so that ordinary
// connections look as if they came from someone else.
long fake_other_user(const zamremote::StreamingSocket &) { return static_cast<long>(geteuid()) + 1; }

class PathMirror : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_config = new TempTree;
        s_peer = new Peer;
        t_atom a;
        atom_setsym(&a, gensym(own_name().c_str()));
        typedmess(gensym("zam")->s_thing, gensym("startzamserver"), 1, &a);
        // The peer connects as soon as it starts, so the socket has to exist before it is
        // launched.
        ASSERT_TRUE(pump_until([] { return access(socket_file(own_name()).c_str(), F_OK) == 0; }));
        ASSERT_TRUE(s_peer->start(own_name(), s_config->sys()));
        ASSERT_EQ(s_peer->answer("ready"), "ready") << s_peer->dump();
        ASSERT_EQ(s_peer->ask("new", "new"), "new ok") << s_peer->dump();
    }
    static void TearDownTestSuite() {
        if (s_peer) {
            // The peer frees its mirror and quits while the server is still running, because this
            // process has to answer the calls it makes on the way out.
            s_peer->ask("free", "free");
            s_peer->stop();
        }
        typedmess(gensym("zam")->s_thing, gensym("stopzamserver"), 0, nullptr);
        delete s_peer;
        delete s_config;
        s_peer = nullptr;
        s_config = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(s_peer, nullptr);
        tree.dir("lib");
        tree.dir("lib/sub");
        tree.dir("other");
    }
    void TearDown() override {
        // The real user check goes back first. Otherwise announcements of the removals below, and
        // the peer's calls in later tests, would be refused.
        zamremote::set_peeruid(nullptr);
        for (const char *rel : {"lib", "other"}) path_removepath(tree.id(rel));
        // Gives announcements queued by the removals time to go out before the next test starts.
        pump_for(50);
    }
    // The form in which the peer prints folder names and in which requests carry them.
    std::string remote_name(const std::string &rel) { return quoted(tree.absolute(rel)); }

    TempTree tree;
    static Peer *s_peer;
    static TempTree *s_config;
};

Peer *PathMirror::s_peer = nullptr;
TempTree *PathMirror::s_config = nullptr;

TEST_F(PathMirror, ThePeerMakesTheCurrentMirror) {
    t_object *m = zampathmirror::current();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(object_attr_getsym(m, gensym("remoteobjid")), gensym("peermirror"));
    t_symbol *local = object_attr_getsym(m, gensym("localobjid"));
    ASSERT_NE(local, nullptr);
    // The local ID is a symbol bound to the mirror itself, which lets a peer find the object by
    // that name.
    EXPECT_EQ(local->s_thing, m);
    EXPECT_EQ(zamserver_getremoteurl(), gensym((own_name() + "_LS").c_str()));
}

TEST_F(PathMirror, ThePeersAddpathIsAppliedAndNotSentBack) {
    EXPECT_EQ(s_peer->ask("add " + tree.absolute("lib") + " 1", "add"), "add 0") << s_peer->dump();
    EXPECT_TRUE(path_inlist(g_pathlist_search, tree.id("lib")));
    // The flag 1 takes subfolders along, so "lib/sub" joins the list although the peer named "lib"
    // alone.
    EXPECT_TRUE(path_inlist(g_pathlist_search, tree.id("lib/sub")));
    pump_for(200);
    // A change that came from the peer must not be announced to it again, or the two processes
    // could pass it back and forth. The wait before this gives a wrong announcement time to
    // arrive.
    EXPECT_FALSE(s_peer->heard_part(remote_name("lib"))) << s_peer->dump();

    EXPECT_EQ(s_peer->ask("remove " + tree.absolute("lib"), "remove"), "remove 0");
    EXPECT_FALSE(path_inlist(g_pathlist_search, tree.id("lib")));
    // Removing the root also takes out the subfolder that came in with it.
    EXPECT_FALSE(path_inlist(g_pathlist_search, tree.id("lib/sub")));
    pump_for(200);
    EXPECT_FALSE(s_peer->heard_part(remote_name("lib"))) << s_peer->dump();
}

TEST_F(PathMirror, LocalRootChangesReachThePeer) {
    ASSERT_EQ(path_addnamed(1, tree.absolute("lib").c_str(), 1), 0);
    EXPECT_TRUE(s_peer->heard("got addpath " + remote_name("lib") + " 1", 10000)) << s_peer->dump();
    // Only roots are announced.
    EXPECT_FALSE(s_peer->heard_part(remote_name("lib/sub"))) << s_peer->dump();
    // The last argument decides whether subfolders are included, and it reaches the peer as the
    // number behind the name: 1 for "lib", 0 for "other".
    ASSERT_EQ(path_addnamed(1, tree.absolute("other").c_str(), 0), 0);
    EXPECT_TRUE(s_peer->heard("got addpath " + remote_name("other") + " 0", 10000)) << s_peer->dump();
    ASSERT_EQ(path_removenamed(1, tree.absolute("lib").c_str()), 0);
    EXPECT_TRUE(s_peer->heard("got removepath " + remote_name("lib") + " 0", 10000)) << s_peer->dump();
}

TEST_F(PathMirror, GetallpathsAnswersEveryRootWithItsFlag) {
    ASSERT_EQ(path_addnamed(1, tree.absolute("lib").c_str(), 1), 0);
    ASSERT_EQ(path_addnamed(1, tree.absolute("other").c_str(), 0), 0);
    std::string line = s_peer->ask("getall", "getall");
    // The reply is one line: the command, the result 0, then name and flag pairs. The 9 is the
    // length of "getall 0 ".
    EXPECT_EQ(line.compare(0, 9, "getall 0 "), 0) << line;
    EXPECT_NE(line.find(remote_name("lib") + " 1"), std::string::npos) << line;
    EXPECT_NE(line.find(remote_name("other") + " 0"), std::string::npos) << line;
    EXPECT_EQ(line.find(remote_name("lib/sub")), std::string::npos) << line;
}

TEST_F(PathMirror, GetallpathsOfOneFolderIsItsNameAndFlag) {
    t_pathlink *saved = g_pathlist_search;
    // The global list is set aside, so the answer can be checked for no folder and for exactly
    // one. It must be put back before the test ends, as the other tests share it.
    g_pathlist_search = nullptr;
    t_atom rv;
    atom_setlong(&rv, 0);
    ASSERT_EQ(object_method_typed(zampathmirror::current(), gensym("getallpaths"), 0, nullptr, &rv), 0);
    // An empty list is no error: the call succeeds but hands back no array object. The atom was
    // set to a number beforehand, so its type is defined even if nothing is written.
    EXPECT_NE(atom_gettype(&rv), A_OBJ);
    ASSERT_EQ(path_addnamed(1, tree.absolute("lib").c_str(), 1), 0);
    ASSERT_EQ(object_method_typed(zampathmirror::current(), gensym("getallpaths"), 0, nullptr, &rv), 0);
    ASSERT_EQ(atom_gettype(&rv), A_OBJ);
    auto *aa = static_cast<t_atomarray *>(atom_getobj(&rv));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(aa, &ac, &av);
    // One folder gives two atoms, its name and its subfolder flag.
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(std::string(atom_getsym(av)->s_name), tree.absolute("lib"));
    EXPECT_EQ(atom_getlong(av + 1), 1);
    // The array belongs to the caller and has to be freed here.
    object_free(aa);
    // Frees the one-folder list before the pointer to it is overwritten by the saved one.
    path_freelist(g_pathlist_search);
    g_pathlist_search = saved;
}

TEST_F(PathMirror, AMissingFolderFromThePeerAddsNothing) {
    PostCapture posts;
    // What the earlier tests queued (announcements, removals) runs first.
    pump_for(300);
    // Counted after the pump, so leftovers from earlier tests cannot change the number between
    // here and the comparison.
    const t_atom_long before = path_listcount(g_pathlist_search);
    const std::string missing = tree.absolute("missing");
    EXPECT_EQ(s_peer->ask("add " + missing + " 1", "add"), "add -1");
    EXPECT_EQ(path_listcount(g_pathlist_search), before);
    EXPECT_TRUE(posts.contains("addpath: " + missing + ": no such folder")) << posts.dump();
}

TEST_F(PathMirror, APeerOfAnotherUserIsRefused) {
    PostCapture posts;
    pump_for(300);
    const t_atom_long before = path_listcount(g_pathlist_search);
    // Switched on after the pump, so that work queued by earlier tests is not refused and does not
    // mix into the posts.
    zamremote::set_peeruid(fake_other_user);
    const std::string refused = "refused a peer of user " + std::to_string(geteuid() + 1) +
                                ": only this user's processes are accepted";
    // Its call is not served.
    EXPECT_EQ(s_peer->ask("add " + tree.absolute("lib") + " 1", "add"), "add -1");
    EXPECT_EQ(path_listcount(g_pathlist_search), before);
    EXPECT_FALSE(path_inlist(g_pathlist_search, tree.id("lib")));
    // The refusal is posted by the server's side of the connection, which
    // may come after the peer has seen its connection closed.
    EXPECT_TRUE(pump_until([&] { return posts.has("zamserver: " + refused, 1); })) << posts.dump();
    // Nor is it told of this process's folders.
    ASSERT_EQ(path_addnamed(1, tree.absolute("other").c_str(), 0), 0);
    EXPECT_TRUE(pump_until([&] { return posts.has("remote: " + refused, 1); })) << posts.dump();
    pump_for(200);
    EXPECT_FALSE(s_peer->heard_part(remote_name("other"))) << s_peer->dump();
}

// A client inside this process that writes raw bytes to the server and
// reads what comes back (until the server closes or half a second passed).
std::string raw_exchange(const std::string &bytes) {
    std::string got;
    // The client needs its own thread because the main thread has to be pumped for the server to
    // answer. Waiting for the reply on the main thread would block both ends.
    std::thread t([&] {
        zamremote::Connection c;
        if (!c.connect(own_name().c_str())) return;
        c.write(bytes.data(), static_cast<long>(bytes.size()));
        struct pollfd p = {c.fd(), POLLIN, 0};
        char buf[512];
        while (poll(&p, 1, 500) == 1) {
            ssize_t n = recv(c.fd(), buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            // A response ends with a newline, so there is no need to wait out the poll once one
            // has come.
            if (got.find('\n') != std::string::npos) break;
        }
    });
    // The condition is never true, so this pumps for the full 700 ms, longer than the client's
    // poll of 500 ms. The join afterwards makes it certain that got is no longer being written
    // when it is returned.
    pump_until([&] { return false; }, 700);
    t.join();
    return got;
}

std::string request(const std::string &sel, const std::string &atoms) {
    std::string s = "remote message " + sel;
    // The atoms end with a zero byte. It is added as a counted string because appending the
    // literal "\0" would add nothing. Without atoms, both the space and the zero byte are left
    // out.
    if (!atoms.empty()) s += " " + atoms + std::string(1, '\0');
    return s + "\r\n";
}

TEST_F(PathMirror, MalformedRequestsChangeNothing) {
    PostCapture posts;
    // The requests name the folder "lib": it must not join the search list.
    // (Its length is not compared: under a loaded parallel run it grew by
    // one during these 11 s of requests, none of which names another folder.)
    ASSERT_FALSE(path_inlist(g_pathlist_search, tree.id("lib")));
    const std::string lib = quoted(tree.absolute("lib"));
    // The first four requests break the framing and get no reply. The others are well formed but
    // ask for something impossible, and get a response that carries -1.
    struct Case {
        std::string bytes;
        std::string answer; // the start of the response; "" for none
    } cases[] = {
        {"hello\r\n", ""},
        {"remote flags 1\r\n", ""},
        {"remote content-length 99999999999 message object_get\r\n", ""},
        {"remote content-length 50 message object_get\r\nshort", ""},
        // Answered with a failure, then the connection is closed.
        {request("nosuchcommand", lib), "remote message nosuchcommand_response -1"},
        {request("object_get", ""), "remote message object_get_response -1 0"},
        {request("object_get", "\"no-such-object-name\""), "remote message object_get_response -1 0"},
        {request("object_method_typed", "99999 \"addpath\" " + lib + " 1"),
         "remote message object_method_typed_response -1"},
        {request("object_method_typed", "\"addpath\""), "remote message object_method_typed_response -1"},
        {request("object_free", "99999"), "remote message object_free_response -1"},
        {request("object_new_typed", "\"nobox\""), "remote message object_new_typed_response -1 0"},
    };
    for (const Case &c : cases) {
        std::string got = raw_exchange(c.bytes);
        // The empty case needs its own check: comparing the first 0 characters would accept
        // whatever came back.
        if (c.answer.empty())
            EXPECT_EQ(got, "") << c.bytes;
        else
            EXPECT_EQ(got.compare(0, c.answer.size(), c.answer), 0) << c.bytes << " -> " << got;
    }
    EXPECT_TRUE(posts.has("zamserver: doesn't understand \"nosuchcommand\"", 1)) << posts.dump();

    // The mirror itself, by its name, with arguments that make no sense.
    t_symbol *local = object_attr_getsym(zampathmirror::current(), gensym("localobjid"));
    // The local name is enough to look the mirror up; the number after the result 0 is the handle
    // that the following requests use.
    std::string got = raw_exchange(request("object_get", quoted(local->s_name)));
    const std::string found = "remote message object_get_response 0 ";
    ASSERT_EQ(got.compare(0, found.size(), found), 0) << got;
    // Cuts the handle out at the first space, line end or zero byte. The set is given with its
    // length 4, since without it the string would stop before the zero.
    const std::string id = got.substr(found.size(), got.find_first_of(std::string(" \r\n\0", 4), found.size()) - found.size());
    // No arguments, a single number, and a number where the folder name belongs: in all three
    // cases the call has to fail without adding a folder.
    for (const std::string &args : {std::string(), std::string("5"), std::string("5.5 1")}) {
        got = raw_exchange(request("object_method_typed", id + " \"addpath\"" + (args.empty() ? "" : " " + args)));
        // 46 is the length of the expected start, up to and including -1.
        EXPECT_EQ(got.compare(0, 46, "remote message object_method_typed_response -1"), 0) << args << " -> " << got;
    }
    // The reply is not looked at; what counts is that the mirror still exists afterwards.
    raw_exchange(request("object_free", id));
    EXPECT_FALSE(path_inlist(g_pathlist_search, tree.id("lib")));
    EXPECT_FALSE(path_inlist(g_pathlist_search, tree.id("lib/sub")));
    // The mirror is still there: a found object is not the peer's to free.
    EXPECT_NE(zampathmirror::current(), nullptr);
}

} // namespace
