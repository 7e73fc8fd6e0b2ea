// Named-pipe connections: their files in the user's private folder, one
// peer per pipe, the byte a listener keeps, lines and limits, and the
// remote protocol's messages carried over them.
#include "served_log.h"
#include "socket_folder.h"
#include "zam_test_support.h"

#include "zamremote/namedpipe.h"
#include "zamremote/remote_internal.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zamremote::NamedPipe;

long call(t_object *c, const char *msg, const void *a, long b) {
    return static_cast<long>(reinterpret_cast<t_ptr_int>(
        object_method(c, gensym(msg), const_cast<void *>(a), static_cast<t_ptr_int>(b))));
}
long call(t_object *c, const char *msg) { return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(c, gensym(msg)))); }

// A connection object freed with the test.
struct Conn {
    explicit Conn(t_object *o = zamremote::namedpipeconnection_new()) : ob(o) {}
    ~Conn() {
        if (ob) object_free(ob);
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
    bool connect(const std::string &name) {
        return object_method(ob, gensym("connect"), gensym(name.c_str())) == nullptr;
    }
    bool connected() { return call(ob, "isconnected") == 1; }
    long write(const std::string &s) { return call(ob, "write", s.data(), static_cast<long>(s.size())); }
    long read(char *buf, long n) { return call(ob, "read", buf, n); }
    // One line: the result and the text handed out.
    long readline(std::string &out) {
        char *line = nullptr;
        long length = 0;
        const long r = static_cast<long>(
            reinterpret_cast<t_ptr_int>(object_method(ob, gensym("readline"), &line, &length)));
        out = line ? std::string(line, static_cast<size_t>(length)) : "(none)";
        if (line) sysmem_freeptr(line);
        return r;
    }
    t_object *ob;
};

// Two connections joined by two anonymous pipes: what one writes the other
// reads.
struct Joined {
    Joined() {
        int ab[2], ba[2];
        EXPECT_EQ(pipe2(ab, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(ba, O_CLOEXEC), 0);
        a.ob = zamremote::namedpipeconnection_newwithnamedpipe(new NamedPipe(ba[0], ab[1]));
        b.ob = zamremote::namedpipeconnection_newwithnamedpipe(new NamedPipe(ab[0], ba[1]));
    }
    Conn a{nullptr}, b{nullptr};
};

long listen_on(t_object *l, t_atom address, t_object *handler) {
    t_atom av[2] = {address, {}};
    atom_setobj(av + 1, handler);
    return zamremote::tcpconnection_startlistening(l, 2, av);
}

long listen_on(t_object *l, const char *name, t_object *handler) {
    t_atom a;
    atom_setsym(&a, gensym(name));
    return listen_on(l, a, handler);
}

// A handler of accepted connections: answers each connection's lines with
// "echo <line>" until the peer closes, records what it served, and frees
// the connection.
struct t_echo {
    t_object ob;
};
zamtest::ServedLog s_log;

void *echo_handle(t_echo *, t_object *conn) {
    int lines = 0;
    for (;;) {
        char *line = nullptr;
        long length = 0;
        const long r =
            static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("readline"), &line, &length)));
        if (r == 0) {
            const std::string answer = "echo " + std::string(line, static_cast<size_t>(length)) + "\n";
            call(conn, "write", answer.data(), static_cast<long>(answer.size()));
            ++lines;
        }
        if (line) sysmem_freeptr(line);
        if (r != 0) break;
    }
    object_free(conn);
    s_log.record(lines != 0);
    return nullptr;
}

void echo_reset() { s_log.reset(); }

t_object *echo_new() {
    static t_class *c = [] {
        t_class *k = class_new("pipetest_echo", nullptr, nullptr, sizeof(t_echo), nullptr, 0);
        class_addmethod(k, as_method(echo_handle), "handleconnection", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    echo_reset();
    return static_cast<t_object *>(object_alloc(c));
}

// Waits (bounded) until the handler has finished so many connections.
bool echo_wait(int served, int failed) { return s_log.wait(served, failed); }

// Connects, trying again while the listener is between two peers (each try
// waits up to 100 ms).
bool connect_soon(Conn &c, const std::string &name) {
    for (int tries = 0; tries < 200; ++tries)
        if (c.connect(name)) return true;
    return false;
}

std::string ask(const std::string &name, const std::string &line) {
    Conn c;
    if (!c.connect(name)) return "(no connection)";
    c.write(line);
    std::string got;
    c.readline(got);
    return got;
}

class NamedPipes : public ::testing::Test {
protected:
    void SetUp() override {
        sockets.use("/tmp/zampipe-test-");
        prefix = sockets.prefix;
        folder = sockets.folder;
        old = zamremote::limits();
    }
    void TearDown() override {
        zamremote::set_limits(old);
        sockets.remove();
    }
    zamtest::SocketFolder sockets;
    std::string prefix, folder;
    zamremote::Limits old;
};

// Waits (bounded) until pred holds.
template <class F> bool eventually(F pred) {
    for (int i = 0; i < 4000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

bool is_private_fifo(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == 0600;
}

TEST_F(NamedPipes, ListeningMakesPrivateFifosInTheUsersFolder) {
    t_object *echo = echo_new();
    Conn l;
    ASSERT_EQ(listen_on(l.ob, "p", echo), 0);
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_TRUE(is_private_fifo(folder + "/p_in"));
    EXPECT_TRUE(is_private_fifo(folder + "/p_out"));
    EXPECT_EQ(ask("p", "hello\r\n"), "echo hello");
    // The listener makes new files for the next peer.
    ASSERT_TRUE(echo_wait(1, 0));
    EXPECT_TRUE(eventually([&] { return is_private_fifo(folder + "/p_in"); }));
    EXPECT_EQ(call(l.ob, "stoplistening"), 0);
    EXPECT_EQ(call(l.ob, "stoplistening"), 0);
    EXPECT_NE(access((folder + "/p_in").c_str(), F_OK), 0);
    EXPECT_NE(access((folder + "/p_out").c_str(), F_OK), 0);
    // Nothing listens now, nor on another name; names leaving the folder
    // are refused.
    for (const char *name : {"p", "nobody", "..", "a/b", "/tmp/p", ""}) {
        Conn c;
        EXPECT_FALSE(c.connect(name)) << name;
        EXPECT_FALSE(c.connected());
        EXPECT_EQ(c.write("x"), 0);
    }
    Conn c;
    EXPECT_FALSE(c.connect(std::string(200, 'n')));
    object_free(echo);
}

// The folder must be this user's and closed to others; a file at the
// pipe's path that is not a FIFO of this user is left alone; pipe files
// open to others are never used by a peer.
TEST_F(NamedPipes, FolderAndFileRules) {
    enum Setup { Mode0755, Mode0777, LinkToPrivate, FileAtPath, StaleFifo };
    const struct Case {
        Setup setup;
        bool listens;
    } cases[] = {{Mode0755, true}, {Mode0777, false}, {LinkToPrivate, false}, {FileAtPath, false}, {StaleFifo, true}};
    t_object *echo = echo_new();
    int served = 0;
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        const std::string in = folder + "/q_in";
        switch (c.setup) {
        case Mode0755:
        case Mode0777:
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.setup == Mode0755 ? 0755 : 0777), 0);
            break;
        case LinkToPrivate:
            ASSERT_EQ(mkdir((folder + "-real").c_str(), 0700), 0);
            ASSERT_EQ(symlink((folder + "-real").c_str(), folder.c_str()), 0);
            break;
        case FileAtPath: {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            FILE *f = fopen(in.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fclose(f);
            break;
        }
        case StaleFifo:
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
            ASSERT_EQ(chmod(in.c_str(), 0666), 0);
            break;
        }
        PostCapture posts;
        Conn l;
        EXPECT_EQ(listen_on(l.ob, "q", echo) == 0, c.listens) << c.setup << posts.dump();
        if (c.listens) {
            EXPECT_TRUE(is_private_fifo(in)) << c.setup;
            EXPECT_EQ(ask("q", "x\n"), "echo x") << c.setup;
            EXPECT_TRUE(echo_wait(++served, 0));
            call(l.ob, "stoplistening");
        } else {
            EXPECT_TRUE(posts.contains("namedpipeconnection: can't listen on " + folder + "/q: ")) << posts.dump();
            EXPECT_NE(access((folder + "-real/q_in").c_str(), F_OK), 0);
            if (c.setup == FileAtPath) {
                struct stat st;
                ASSERT_EQ(lstat(in.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
            }
        }
    }
    // Pipe files that others may open: a peer does not connect to them.
    TearDown();
    SetUp();
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const char *f : {"/r_in", "/r_out"}) {
        ASSERT_EQ(mkfifo((folder + f).c_str(), 0600), 0);
        ASSERT_EQ(chmod((folder + f).c_str(), 0622), 0);
    }
    const int reader = open((folder + "/r_in").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Conn c;
    EXPECT_FALSE(c.connect("r"));
    close(reader);
    // Listening with a name that is not a symbol, or with one atom only.
    Conn l;
    t_atom num;
    atom_setlong(&num, 2048);
    EXPECT_NE(listen_on(l.ob, num, echo), 0);
    EXPECT_EQ(zamremote::tcpconnection_startlistening(l.ob, 1, &num), -1);
    object_free(echo);
}

TEST_F(NamedPipes, EachPeerHasThePipeToItselfOnItsOwnThread) {
    t_object *echo = echo_new();
    Conn l;
    ASSERT_EQ(listen_on(l.ob, "e", echo), 0);
    // A peer that has connected but not written yet holds the pipe: another
    // one cannot join its conversation.
    Conn first;
    ASSERT_TRUE(first.connect("e"));
    Conn second;
    EXPECT_FALSE(second.connect("e"));
    ASSERT_EQ(first.write("one\n"), 4);
    std::string got;
    EXPECT_EQ(first.readline(got), 0);
    EXPECT_EQ(got, "echo one");
    // Now the listener waits on new files: the next peer gets them.
    ASSERT_TRUE(connect_soon(second, "e"));
    ASSERT_EQ(second.write("two\nthree\n"), 10);
    EXPECT_EQ(second.readline(got), 0);
    EXPECT_EQ(got, "echo two");
    EXPECT_EQ(second.readline(got), 0);
    EXPECT_EQ(got, "echo three");
    // Several at once: each gets its own answers.
    std::vector<std::thread> clients;
    std::vector<std::string> answers(6);
    for (int i = 0; i < 6; ++i)
        clients.emplace_back([&, i] {
            Conn c;
            connect_soon(c, "e");
            const std::string line = "line " + std::to_string(i);
            c.write(line + "\n");
            std::string a, b;
            c.readline(a);
            c.write(line + " again\n");
            c.readline(b);
            answers[static_cast<size_t>(i)] = a + "|" + b;
        });
    for (auto &t : clients) t.join();
    for (int i = 0; i < 6; ++i) {
        const std::string line = "line " + std::to_string(i);
        EXPECT_EQ(answers[static_cast<size_t>(i)], "echo " + line + "|echo " + line + " again");
    }
    call(first.ob, "disconnect");
    call(second.ob, "disconnect");
    EXPECT_FALSE(first.connected());
    ASSERT_TRUE(echo_wait(8, 0));
    EXPECT_EQ(s_log.threads().count(std::this_thread::get_id()), 0u);
    call(l.ob, "stoplistening");
    object_free(echo);
}

// The listener reads a peer's first byte; the connection hands it out
// first, and a one-byte read takes nothing from the pipe.
TEST_F(NamedPipes, TheFirstByteIsKeptForTheFirstRead) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = zamremote::socket_path("k");
    for (const std::string sent : {"x", "xyz"}) {
        auto *listening = new NamedPipe();
        ASSERT_TRUE(listening->createNewPipe(path));
        Conn client;
        ASSERT_TRUE(client.connect("k"));
        ASSERT_EQ(client.write(sent), static_cast<long>(sent.size()));
        Conn accepted(zamremote::namedpipeconnection_accept(listening));
        ASSERT_NE(accepted.ob, nullptr);
        EXPECT_TRUE(accepted.connected());
        char buf[8] = {};
        if (sent.size() == 1) {
            EXPECT_EQ(accepted.read(buf, 1), 1);
            EXPECT_EQ(buf[0], 'x');
            // The pipe holds nothing more: the next read waits for the peer.
            ASSERT_EQ(client.write("w"), 1);
            EXPECT_EQ(accepted.read(buf, 1), 1);
            EXPECT_EQ(buf[0], 'w');
        } else {
            EXPECT_EQ(accepted.read(buf, 3), 3);
            EXPECT_EQ(std::string(buf, 3), "xyz");
        }
        // Answers travel back to the peer.
        ASSERT_EQ(accepted.write("ok\n"), 3);
        std::string got;
        EXPECT_EQ(client.readline(got), 0);
        EXPECT_EQ(got, "ok");
        // The peer closing ends the waiting reads on the accepted end.
        call(client.ob, "disconnect");
        object_method(accepted.ob, gensym("waitforclientdisconnect"));
        EXPECT_EQ(accepted.read(buf, 1), -1);
        // Writing to a peer that is gone fails (the process goes on).
        EXPECT_EQ(accepted.write("late\n"), -1);
    }
    // A peer that leaves without writing gives no connection.
    auto *listening = new NamedPipe();
    ASSERT_TRUE(listening->createNewPipe(path));
    {
        Conn client;
        ASSERT_TRUE(client.connect("k"));
    }
    EXPECT_EQ(zamremote::namedpipeconnection_accept(listening), nullptr);
    EXPECT_NE(access((folder + "/k_in").c_str(), F_OK), 0);
}

TEST_F(NamedPipes, LinesDropCarriageReturnsAndEndAtLineFeeds) {
    const std::string long_line(600, 'L');
    const struct Case {
        std::string bytes;
        std::vector<std::pair<long, std::string>> lines;
    } cases[] = {
        {"abc\r\n", {{0, "abc"}, {-1, ""}}},
        {"a\rb\n", {{0, "ab"}}},
        {"one\ntwo", {{0, "one"}, {-1, "two"}}},
        {std::string("z\0z\n", 4), {{0, std::string("z\0z", 3)}}},
        {long_line + "\n", {{0, long_line}}},
    };
    for (const Case &c : cases) {
        Joined j;
        ASSERT_EQ(j.a.write(c.bytes), static_cast<long>(c.bytes.size()));
        call(j.a.ob, "disconnect");
        for (const auto &want : c.lines) {
            std::string got;
            EXPECT_EQ(j.b.readline(got), want.first) << c.bytes;
            EXPECT_EQ(got, want.second);
        }
    }
    // A line past the limit is refused.
    zamremote::Limits small = zamremote::limits();
    small.maxline = 100;
    zamremote::set_limits(small);
    Joined j;
    ASSERT_EQ(j.a.write(std::string(101, 'm') + "\n"), 102);
    std::string got;
    EXPECT_EQ(j.b.readline(got), -1);
    // Reads without a buffer or length take nothing.
    Conn idle;
    char b;
    EXPECT_EQ(idle.read(nullptr, 1), 0);
    EXPECT_EQ(idle.read(&b, 0), 0);
    EXPECT_EQ(idle.readline(got), -1);
    EXPECT_EQ(call(idle.ob, "disconnect"), 0);
}

// Only so many peers are served at once: one more sees its pipe close.
TEST_F(NamedPipes, ConnectionsAreLimited) {
    zamremote::Limits small = zamremote::limits();
    small.maxconnections = 1;
    zamremote::set_limits(small);
    t_object *echo = echo_new();
    Conn l;
    ASSERT_EQ(listen_on(l.ob, "t", echo), 0);
    // One byte and then nothing: accepted, and served while it is open.
    Conn waiting;
    ASSERT_TRUE(waiting.connect("t"));
    ASSERT_EQ(waiting.write("s"), 1);
    Conn second;
    ASSERT_TRUE(connect_soon(second, "t"));
    ASSERT_EQ(second.write("hello\n"), 6);
    std::string got;
    EXPECT_EQ(second.readline(got), -1);
    // The first one is still served.
    ASSERT_EQ(waiting.write("\n"), 1);
    EXPECT_EQ(waiting.readline(got), 0);
    EXPECT_EQ(got, "echo s");
    call(waiting.ob, "disconnect");
    ASSERT_TRUE(echo_wait(1, 0));
    call(l.ob, "stoplistening");
    object_free(echo);
}

// A peer that keeps silent is let go after the read time-out.
TEST_F(NamedPipes, SilentPeersTimeOut) {
    zamremote::Limits small = zamremote::limits();
    small.readtimeout_ms = 200;
    zamremote::set_limits(small);
    t_object *echo = echo_new();
    Conn l;
    ASSERT_EQ(listen_on(l.ob, "t", echo), 0);
    Conn silent;
    ASSERT_TRUE(silent.connect("t"));
    ASSERT_EQ(silent.write("s"), 1);
    ASSERT_TRUE(echo_wait(0, 1));
    // Its pipe was closed by the listener's side.
    std::string got;
    EXPECT_EQ(silent.readline(got), -1);
    call(l.ob, "stoplistening");
    object_free(echo);
}

// ---------------------------------------------------------------------------
// The remote protocol's messages over a named pipe.
// ---------------------------------------------------------------------------

// A handler that reads one request and answers "<selector>_response" with
// its atoms doubled and its content reversed.
struct t_answerer {
    t_object ob;
};
std::atomic<int> s_answered{0};
std::mutex s_finished_lock;
std::condition_variable s_finished_changed;
int s_finished = 0;

void *answer_handle(t_answerer *, t_object *conn) {
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, clen = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    if (zamremote::zamremote_doreadmessage(conn, &sel, &argc, &argv, &flags, &clen, &content) == 0) {
        std::vector<t_atom> doubled(argv, argv + argc);
        doubled.insert(doubled.end(), argv, argv + argc);
        std::string back(content ? content : "", static_cast<size_t>(clen));
        std::reverse(back.begin(), back.end());
        const std::string response = std::string(sel->s_name) + "_response";
        ++s_answered;
        zamremote::zamremote_sendmessage(conn, gensym(response.c_str()), static_cast<long>(doubled.size()),
                                         doubled.data(), flags, static_cast<long>(back.size()), back.data());
    }
    if (argv) sysmem_freeptr(argv);
    if (content) sysmem_freeptr(content);
    object_method(conn, gensym("waitforclientdisconnect"));
    object_free(conn);
    std::lock_guard<std::mutex> g(s_finished_lock);
    ++s_finished;
    s_finished_changed.notify_all();
    return nullptr;
}

t_object *answerer_new() {
    static t_class *c = [] {
        t_class *k = class_new("pipetest_answerer", nullptr, nullptr, sizeof(t_answerer), nullptr, 0);
        class_addmethod(k, as_method(answer_handle), "handleconnection", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<t_object *>(object_alloc(c));
}

TEST_F(NamedPipes, RemoteMessagesTravelOverAPipeAsOverASocket) {
    t_object *answerer = answerer_new();
    // Made by class name, as the client makes its connections.
    t_object *listener = static_cast<t_object *>(object_new(gensym("nobox"), gensym("namedpipeconnection")));
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(listen_on(listener, "remote", answerer), 0);
    for (int round = 0; round < 3; ++round) {
        t_object *c = static_cast<t_object *>(object_new(gensym("nobox"), gensym("namedpipeconnection")));
        ASSERT_NE(c, nullptr);
        bool ok = false;
        for (int tries = 0; tries < 200 && !ok; ++tries)
            ok = object_method(c, gensym("connect"), gensym("remote")) == nullptr;
        ASSERT_TRUE(ok);
        t_atom av[3];
        atom_setlong(av, 7 + round);
        atom_setsym(av + 1, gensym("two words"));
        atom_setfloat(av + 2, 0.5f);
        const std::string content(70000, static_cast<char>('a' + round));
        ASSERT_EQ(zamremote::zamremote_sendmessage(c, gensym("object_method"), 3, av, 4,
                                                   static_cast<long>(content.size() + 1), (content + "!").c_str()),
                  0);
        t_symbol *sel = nullptr;
        long argc = 0, flags = 0, clen = 0;
        t_atom *argv = nullptr;
        char *back = nullptr;
        ASSERT_EQ(zamremote::zamremote_doreadmessage(c, &sel, &argc, &argv, &flags, &clen, &back), 0);
        EXPECT_EQ(sel, gensym("object_method_response"));
        EXPECT_EQ(flags, 4);
        ASSERT_EQ(argc, 6);
        EXPECT_EQ(atom_getlong(argv + 3), 7 + round);
        EXPECT_EQ(atom_getsym(argv + 4), gensym("two words"));
        EXPECT_EQ(atom_getfloat(argv + 5), 0.5f);
        ASSERT_EQ(clen, static_cast<long>(content.size() + 1));
        EXPECT_EQ(back[0], '!');
        EXPECT_EQ(std::string(back + 1, content.size()), content);
        sysmem_freeptr(argv);
        sysmem_freeptr(back);
        object_free(c);
    }
    EXPECT_EQ(s_answered.load(), 3);
    {
        std::unique_lock<std::mutex> g(s_finished_lock);
        EXPECT_TRUE(s_finished_changed.wait_for(g, std::chrono::seconds(20), [] { return s_finished >= 3; }));
    }
    object_free(listener); // stops listening
    EXPECT_NE(access((folder + "/remote_in").c_str(), F_OK), 0);
    object_free(answerer);
}

} // namespace
