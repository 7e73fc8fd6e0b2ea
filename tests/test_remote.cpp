// The remote-object protocol's messages on the wire, its local sockets and
// the rules that keep other users out.
#include "zam_test_support.h"

#include "zamremote/remote_internal.h"

#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using zamremote::Connection;

// Two connected ends of a stream.
struct Pair {
    Pair() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        a = new Connection(fds[0]);
        b = new Connection(fds[1]);
    }
    ~Pair() {
        delete a;
        delete b;
    }
    // Everything written so far on a, read on b.
    std::string drain() {
        a->shutdown();
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = recv(b->fd(), buf, sizeof buf, 0)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }
    void feed(const std::string &bytes) {
        ASSERT_EQ(a->write(bytes.data(), static_cast<long>(bytes.size())), static_cast<long>(bytes.size()));
    }
    Connection *a, *b;
};

// A read message.
struct Msg {
    long result = -1;
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, clen = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    explicit Msg(Connection &c) {
        result = zamremote::readmessage(c, &sel, &argc, &argv, &flags, &clen, &content);
    }
    ~Msg() {
        if (argv) sysmem_freeptr(argv);
        if (content) sysmem_freeptr(content);
    }
};

std::string text(const char *s, size_t n) { return std::string(s, n); }

TEST(RemoteWire, HeaderPiecesAppearOnlyWhenGiven) {
    t_symbol *x = gensym("x");
    struct Case {
        long flags;
        long clen;
        const char *content;
        std::string bytes;
    } cases[] = {
        {0, 0, nullptr, "remote message x\r\n"},
        {5, 0, nullptr, "remote flags 5 message x\r\n"},
        {0, 4, "abcd", "remote content-length 4 message x\r\nabcd\r\n"},
        {-2, 4, "abcd", "remote flags -2 content-length 4 message x\r\nabcd\r\n"},
        // A pointer without a length, or a length without a pointer: no
        // content.
        {0, 0, "abcd", "remote message x\r\n"},
        {0, 4, nullptr, "remote message x\r\n"},
    };
    for (const Case &c : cases) {
        Pair p;
        ASSERT_EQ(zamremote::sendmessage(*p.a, x, 0, nullptr, c.flags, c.clen, c.content), 0);
        EXPECT_EQ(p.drain(), c.bytes) << c.flags << " " << c.clen;
    }
}

TEST(RemoteWire, AtomsTravelQuotedWithTheirZeroByte) {
    Pair p;
    t_atom av[3];
    atom_setfloat(av, 2.0);
    atom_setsym(av + 1, gensym("a b"));
    atom_setlong(av + 2, -7);
    ASSERT_EQ(zamremote::sendmessage(*p.a, gensym("sel"), 3, av, 0, 0, nullptr), 0);
    const char expect[] = "remote message sel 2. \"a b\" -7\0\r\n";
    EXPECT_EQ(p.drain(), text(expect, sizeof expect - 1));
}

TEST(RemoteWire, WrittenMessagesReadBack) {
    Pair p;
    t_atom av[3];
    atom_setlong(av, 42);
    atom_setsym(av + 1, gensym("with \"quote\" and \\"));
    atom_setfloat(av + 2, 0.25);
    ASSERT_EQ(zamremote::sendmessage(*p.a, gensym("object_get"), 3, av, 1, 3, "xyz"), 0);
    ASSERT_EQ(zamremote::sendmessage(*p.a, gensym("second"), 0, nullptr, 0, 0, nullptr), 0);
    Msg m(*p.b);
    ASSERT_EQ(m.result, 0);
    EXPECT_EQ(m.sel, gensym("object_get"));
    ASSERT_EQ(m.argc, 3);
    EXPECT_EQ(atom_getlong(m.argv), 42);
    EXPECT_EQ(atom_getsym(m.argv + 1), gensym("with \"quote\" and \\"));
    EXPECT_FLOAT_EQ(atom_getfloat(m.argv + 2), 0.25f);
    EXPECT_EQ(m.flags, 1);
    ASSERT_EQ(m.clen, 3);
    EXPECT_EQ(text(m.content, 3), "xyz");
    // The line end after the content is skipped by the next read.
    Msg n(*p.b);
    EXPECT_EQ(n.result, 0);
    EXPECT_EQ(n.sel, gensym("second"));
    EXPECT_EQ(n.argc, 0);
}

// A line break inside a symbol would end the message line early and make
// the rest of it a message of its own: such a message is refused whole,
// with an error, and nothing of it reaches the wire.
TEST(RemoteWire, SymbolsHoldingALineBreakAreNotSent) {
    const struct Case {
        const char *selector;
        const char *symbol;
        const char *error;
    } cases[] = {
        {"sel", "a\r\nremote message forged", "remote: message \"sel\" not sent: a symbol holds a line break"},
        {"sel", "line\nfeed", "remote: message \"sel\" not sent: a symbol holds a line break"},
        {"sel", "return\r", "remote: message \"sel\" not sent: a symbol holds a line break"},
        {"two\nlines", "plain", "remote: message not sent: its selector holds a line break"},
    };
    for (const Case &c : cases) {
        PostCapture posts;
        Pair p;
        t_atom av[2];
        atom_setlong(av, 1);
        atom_setsym(av + 1, gensym(c.symbol));
        EXPECT_EQ(zamremote::sendmessage(*p.a, gensym(c.selector), 2, av, 0, 0, nullptr), -1) << c.symbol;
        EXPECT_TRUE(posts.has(c.error, 1)) << posts.dump();
        // The connection stays usable for the next message.
        ASSERT_EQ(zamremote::sendmessage(*p.a, gensym("next"), 1, av, 0, 0, nullptr), 0);
        const char expect[] = "remote message next 1\0\r\n";
        EXPECT_EQ(p.drain(), text(expect, sizeof expect - 1)) << c.symbol;
    }
}

TEST(RemoteWire, ReaderSkipsNoiseAndRefusesBadLines) {
    Pair p;
    p.feed("\r\n\r\njunk before remote message first\r\n");
    p.feed("no keyword here\r\n");
    p.feed("remote flags 3\r\n");
    p.feed("remote content-length 2 nothing\r\nzz\r\n");
    p.feed("remote content-length 9999999999999 message huge\r\n");
    p.feed("remote message " + std::string(3000, 's') + std::string(" 1\0\r\n", 5));
    p.feed("remote message last\r\n");
    p.a->shutdown();
    Msg first(*p.b);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.sel, gensym("first"));
    for (int i = 0; i < 4; ++i) {
        Msg bad(*p.b);
        EXPECT_EQ(bad.result, -1) << i;
        EXPECT_EQ(bad.sel, nullptr) << i;
        EXPECT_EQ(bad.content, nullptr) << i;
    }
    Msg longsel(*p.b);
    ASSERT_EQ(longsel.result, 0);
    EXPECT_EQ(std::string(longsel.sel->s_name), std::string(2047, 's'));
    ASSERT_EQ(longsel.argc, 1);
    EXPECT_EQ(atom_getlong(longsel.argv), 1);
    Msg last(*p.b);
    EXPECT_EQ(last.sel, gensym("last"));
    Msg end(*p.b);
    EXPECT_EQ(end.result, -1);
}

TEST(RemoteWire, ShortContentFails) {
    Pair p;
    p.feed("remote content-length 10 message x\r\nabc");
    p.a->shutdown();
    Msg m(*p.b);
    EXPECT_EQ(m.result, -1);
    EXPECT_EQ(m.content, nullptr);
}

TEST(RemoteWire, UrlsSplitIntoHostAndPortOrAName) {
    struct Case {
        const char *url;
        std::string host;
        long port;
        std::string name;
    } cases[] = {
        {"zamremote://127.0.0.1:2048", "127.0.0.1", 2048, ""},
        {"other://host:7", "host", 7, ""},
        {"zok_LS", "", 0, "zok_LS"},
        {"x://zok", "", 0, "zok"},
    };
    for (const Case &c : cases) {
        std::string host, name;
        long port = -1;
        ASSERT_TRUE(zamremote::grokurl(c.url, host, port, name)) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(name, c.name) << c.url;
    }
    std::string host, name;
    long port = 0;
    EXPECT_FALSE(zamremote::grokurl(nullptr, host, port, name));
}

// ---------------------------------------------------------------------------
// Local sockets.
// ---------------------------------------------------------------------------

// The socket folder of the tests: a prefix of its own under /tmp.
class LocalSockets : public ::testing::Test {
protected:
    void SetUp() override {
        prefix = "/tmp/zamremote-test-" + std::to_string(getpid()) + ".";
        folder = prefix + std::to_string(geteuid());
        zamremote::set_socket_prefix(prefix.c_str());
    }
    void TearDown() override {
        zamremote::set_socket_prefix(nullptr);
        zamremote::set_peeruid(nullptr);
        unlink(folder.c_str());
        nftw(folder.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 8,
             FTW_DEPTH | FTW_PHYS);
        nftw((folder + "-real").c_str(),
             [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 8,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string prefix, folder;
};

TEST_F(LocalSockets, NamesStayInsideTheUsersFolder) {
    EXPECT_EQ(zamremote::socket_path("peer"), folder + "/peer");
    for (const char *bad : {"", ".", "..", "../peer", "a/b", "/abs"}) EXPECT_EQ(zamremote::socket_path(bad), "") << bad;
    // 103 bytes at most.
    const std::string base = folder + "/";
    const std::string fits(103 - base.size(), 'n');
    EXPECT_EQ(zamremote::socket_path(fits.c_str()), base + fits);
    EXPECT_EQ(zamremote::socket_path((fits + "n").c_str()), "");
}

TEST_F(LocalSockets, ListenerMakesAPrivateFolderAndConnectsItsOwnUser) {
    zamremote::Listener l;
    ASSERT_TRUE(l.listen("s"));
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(stat((folder + "/s").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Connection c;
    ASSERT_TRUE(c.connect("s"));
    int fd = l.accept();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(zamremote::peer_is_this_user(fd, "test"));
    close(fd);
    // Nothing listens on another name.
    Connection d;
    EXPECT_FALSE(d.connect("nobody"));
    // Closing the listener removes its socket file.
    l.close();
    EXPECT_NE(access((folder + "/s").c_str(), F_OK), 0);
}

TEST_F(LocalSockets, AFolderOthersCanReachIsRefused) {
    PostCapture posts;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    zamremote::Listener l;
    EXPECT_FALSE(l.listen("s"));
    EXPECT_TRUE(posts.has("remote: the socket folder " + folder + " must be a folder of yours with mode 0700", 1))
        << posts.dump();
    // Left as it was.
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // A link to a private folder is no private folder.
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    ASSERT_EQ(mkdir((folder + "-real").c_str(), 0700), 0);
    ASSERT_EQ(symlink((folder + "-real").c_str(), folder.c_str()), 0);
    posts.clear();
    EXPECT_FALSE(l.listen("s"));
    EXPECT_TRUE(posts.contains("must be a folder of yours with mode 0700")) << posts.dump();
}

TEST_F(LocalSockets, APeerOfAnotherUserIsRefusedOnBothEnds) {
    zamremote::Listener l;
    ASSERT_TRUE(l.listen("s"));
    zamremote::set_peeruid([](int) -> long { return static_cast<long>(geteuid()) + 7; });
    PostCapture posts;
    const std::string refused = "refused a peer of user " + std::to_string(geteuid() + 7) +
                                ": only this user's processes are accepted";
    Connection c;
    EXPECT_FALSE(c.connect("s"));
    EXPECT_FALSE(c.connected());
    EXPECT_TRUE(posts.has("remote: " + refused, 1)) << posts.dump();
    int fd = l.accept();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(zamremote::peer_is_this_user(fd, "zamserver"));
    EXPECT_TRUE(posts.has("zamserver: " + refused, 1)) << posts.dump();
    close(fd);
}

TEST_F(LocalSockets, ServerRefusesTcpAndServesTheLocalSocket) {
    PostCapture posts;
    t_object *server = zamserver_new();
    ASSERT_NE(server, nullptr);
    t_atom a;
    atom_setlong(&a, 2048);
    zamserver_start(server, nullptr, 1, &a);
    EXPECT_TRUE(posts.has("zamserver: TCP port 2048 refused: peers are served over this user's local socket only", 1))
        << posts.dump();
    EXPECT_EQ(zamserver_getremoteurl(), nullptr);
    atom_setsym(&a, gensym("srv"));
    zamserver_start(server, nullptr, 1, &a);
    EXPECT_EQ(zamserver_getremoteurl(), gensym("srv_LS"));
    // Listening begins on a later main-thread pass.
    for (int i = 0; i < 200 && access((folder + "/srv").c_str(), F_OK) != 0; ++i) {
        sched_dequeue();
        usleep(5000);
    }
    ASSERT_EQ(access((folder + "/srv").c_str(), F_OK), 0);

    // A client on another thread finds "zam" by name; this thread serves.
    t_object *found = nullptr;
    std::atomic<bool> done{false};
    std::thread t([&] {
        found = remote_object_get("srv", gensym("zam"), 0, nullptr);
        done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i) {
        zamserver_serviceconnections(0);
        usleep(2000);
    }
    t.join();
    ASSERT_NE(found, nullptr);
    EXPECT_NE(zamserver_getobjectfromid(server, 1), nullptr);
    t_atom_long len = 5;
    char *content = reinterpret_cast<char *>(1);
    EXPECT_EQ(zamserver_getcontent(&len, &content), -1);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(content, nullptr);
    // Freeing the handle on the serving thread: its request is served while
    // its answer is awaited.
    object_free(found);
    EXPECT_EQ(zamserver_getobjectfromid(server, 1), nullptr);
    EXPECT_EQ(zamserver_stop(server), 0);
    EXPECT_EQ(zamserver_stop(server), -1);
    object_free(server);
    EXPECT_EQ(zamserver_getinstance(), nullptr);
}

TEST_F(LocalSockets, StartzamserverMakesOneServerUntilStopzamserver) {
    t_object *zam = gensym("zam")->s_thing;
    ASSERT_EQ(zamserver_getinstance(), nullptr);
    typedmess(zam, gensym("startzamserver"), 0, nullptr);
    EXPECT_EQ(zamserver_getinstance(), nullptr);
    t_atom a;
    atom_setsym(&a, gensym("one"));
    typedmess(zam, gensym("startzamserver"), 1, &a);
    t_object *first = zamserver_getinstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zamserver_getremoteurl(), gensym("one_LS"));
    atom_setsym(&a, gensym("two"));
    typedmess(zam, gensym("startzamserver"), 1, &a);
    EXPECT_EQ(zamserver_getinstance(), first);
    EXPECT_EQ(zamserver_getremoteurl(), gensym("one_LS"));
    typedmess(zam, gensym("stopzamserver"), 0, nullptr);
    EXPECT_EQ(zamserver_getinstance(), nullptr);
    EXPECT_EQ(zamserver_getremoteurl(), nullptr);
    typedmess(zam, gensym("startzamserver"), 1, &a);
    EXPECT_EQ(zamserver_getremoteurl(), gensym("two_LS"));
    typedmess(zam, gensym("stopzamserver"), 0, nullptr);
    EXPECT_EQ(zamserver_getinstance(), nullptr);
}

} // namespace
