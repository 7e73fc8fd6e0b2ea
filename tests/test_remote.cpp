// The remote-object protocol's messages on the wire, its local sockets and
// the rules that keep other users out.
#include "served_log.h"
#include "socket_folder.h"
#include "zam_test_support.h"

#include "jpatcherlib/patcher/depth_internal.h"
#include "patcher_tree_support.h"
#include "zamremote/remote_internal.h"

#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zamremote::Connection;

// Two connected ends of a stream.
struct Pair {
    // gtest's fatal assertions can't be used in a constructor, so a failed socketpair is only
    // recorded here and the test goes on with descriptors of -1.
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
        // Shutting the writing end first is what lets the loop below finish: recv returns 0 at the
        // end of the stream, where an open stream would make it wait for more. Nothing can be sent
        // from a afterwards, so drain comes last in the life of a Pair, and the tests that loop
        // over cases make a new Pair for each.
        a->shutdown();
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = recv(b->fd(), buf, sizeof buf, 0)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }
    // Puts raw bytes on the wire without going through sendmessage, so tests can write lines that
    // sendmessage would not produce. Nothing reads at the same time, so the bytes have to fit into
    // the socket's buffer or the write may wait for a reader that comes later on this same thread.
    void feed(const std::string &bytes) {
        ASSERT_EQ(a->write(bytes.data(), static_cast<long>(bytes.size())), static_cast<long>(bytes.size()));
    }
    // The direction is fixed by the helpers: feed writes on a and drain shuts a down, while bytes
    // are read from b.
    Connection *a, *b;
};

// A read message.
struct Msg {
    // Starts at the failure value, and the pointers below start at null, so the destructor can run
    // whatever readmessage has filled in.
    long result = -1;
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, clen = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    explicit Msg(Connection &c) {
        // The atoms and the content that readmessage hands back belong to the caller, and the
        // destructor frees both. A Msg must not be copied: the copy would hold the same two
        // pointers and free them a second time.
        result = zamremote::readmessage(c, &sel, &argc, &argv, &flags, &clen, &content);
    }
    ~Msg() {
        if (argv) sysmem_freeptr(argv);
        if (content) sysmem_freeptr(content);
    }
};

// Takes the length explicitly because expected messages hold a zero byte, at which the string
// constructor for plain C strings would stop.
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
    // Each case compares the whole stream, so an extra header piece or a missing line end after
    // the content fails it, not just a wrong message text.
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
    // The literal holds the protocol's own zero byte after the last atom, plus the terminator that
    // C++ adds. Taking sizeof minus 1 drops only the latter, so the zero before the line end is
    // part of the comparison. The float 2.0 is written as "2." and so stays distinct from the
    // integer 2.
    const char expect[] = "remote message sel 2. \"a b\" -7\0\r\n";
    EXPECT_EQ(p.drain(), text(expect, sizeof expect - 1));
}

TEST(RemoteWire, WrittenMessagesReadBack) {
    Pair p;
    t_atom av[3];
    atom_setlong(av, 42);
    // A quote and a backslash inside a symbol are the characters that could be mistaken for the
    // end of the quoted text or for an escape, so both have to come back unchanged.
    atom_setsym(av + 1, gensym("with \"quote\" and \\"));
    atom_setfloat(av + 2, 0.25);
    ASSERT_EQ(zamremote::sendmessage(*p.a, gensym("object_get"), 3, av, 1, 3, "xyz"), 0);
    // Both messages are on the wire before the first is read, so the second read starts exactly
    // where the first one stopped.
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
        // The same two atoms serve both sends. The first passes both, including the symbol under
        // test; the later "next" message passes a count of 1 and so carries only the integer.
        t_atom av[2];
        atom_setlong(av, 1);
        atom_setsym(av + 1, gensym(c.symbol));
        EXPECT_EQ(zamremote::sendmessage(*p.a, gensym(c.selector), 2, av, 0, 0, nullptr), -1) << c.symbol;
        EXPECT_TRUE(posts.has(c.error, 1)) << posts.dump();
        // The connection stays usable for the next message.
        ASSERT_EQ(zamremote::sendmessage(*p.a, gensym("next"), 1, av, 0, 0, nullptr), 0);
        const char expect[] = "remote message next 1\0\r\n";
        // Comparing everything drained with this one message also shows that no byte of the
        // refused message was written before it.
        EXPECT_EQ(p.drain(), text(expect, sizeof expect - 1)) << c.symbol;
    }
}

TEST(RemoteWire, ReaderSkipsNoiseAndRefusesBadLines) {
    Pair p;
    // Empty lines are passed over, and so is text before the keyword on the same line, which makes
    // this the first message that reads successfully.
    p.feed("\r\n\r\njunk before remote message first\r\n");
    p.feed("no keyword here\r\n");
    p.feed("remote flags 3\r\n");
    // This line announces two bytes of content but names no message. The reader still takes the
    // "zz" away with the refused line: left in the stream, it would count as a fourth bad line,
    // and the loop below expects exactly three before the next good message.
    p.feed("remote content-length 2 nothing\r\nzz\r\n");
    // The explicit length of 5 keeps the zero byte in the string: a space, the digit, the zero,
    // and the two line end characters.
    p.feed("remote message " + std::string(3000, 's') + std::string(" 1\0\r\n", 5));
    // A negative length announces nothing.
    p.feed("remote content-length -5 message neg\r\n");
    p.feed("remote message last\r\n");
    p.a->shutdown();
    Msg first(*p.b);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.sel, gensym("first"));
    for (int i = 0; i < 3; ++i) {
        Msg bad(*p.b);
        EXPECT_EQ(bad.result, -1) << i;
        EXPECT_EQ(bad.sel, nullptr) << i;
        EXPECT_EQ(bad.content, nullptr) << i;
    }
    Msg longsel(*p.b);
    ASSERT_EQ(longsel.result, 0);
    // Of the 3000 characters sent, 2047 are kept. The rest is dropped without disturbing the atom
    // behind it, which is still read as 1.
    EXPECT_EQ(std::string(longsel.sel->s_name), std::string(2047, 's'));
    ASSERT_EQ(longsel.argc, 1);
    EXPECT_EQ(atom_getlong(longsel.argv), 1);
    Msg neg(*p.b);
    EXPECT_EQ(neg.result, 0);
    EXPECT_EQ(neg.sel, gensym("neg"));
    EXPECT_EQ(neg.clen, 0);
    Msg last(*p.b);
    EXPECT_EQ(last.sel, gensym("last"));
    // With the stream shut down and all messages taken, a further read reports failure instead of
    // waiting.
    Msg end(*p.b);
    EXPECT_EQ(end.result, -1);
}

// Lengths come from the peer: one past the limits, or one that is no
// number of 32 bits, fails the read and closes the connection, since the
// next message's start is no longer known (or the peer would make this
// process hold any amount of memory).
TEST(RemoteWire, PeersBreakingTheLimitsAreCutOff) {
    zamremote::Limits small;
    small.maxcontent = 100;
    small.maxline = 64;
    // The limits hold for the whole process, so the previous ones are kept here and put back at
    // the end. Otherwise later tests would run with a content limit of 100 bytes and lines of 64.
    const zamremote::Limits old = zamremote::set_limits(small);
    // The first three cases break the content length: a number too big for 32 bits, one byte past
    // the limit, and no number. The last breaks the line limit: "remote message " is 15
    // characters, and 64 more make 79.
    const std::string cases[] = {
        "remote content-length 9999999999999 message huge\r\n",
        "remote content-length 101 message big\r\n" + std::string(101, 'c') + "\r\n",
        "remote content-length x message nan\r\n",
        "remote message " + std::string(64, 'l') + "\r\n",
    };
    for (const std::string &bytes : cases) {
        Pair p;
        p.feed(bytes);
        // A well-formed message follows each bad one. It must not be read either, which tells a
        // closed connection apart from one that merely skipped the bad line.
        p.feed("remote message after\r\n");
        Msg m(*p.b);
        EXPECT_EQ(m.result, -1) << bytes.substr(0, 40);
        EXPECT_EQ(m.content, nullptr);
        EXPECT_EQ(object_method(p.b->object(), gensym("isconnected")), nullptr) << bytes.substr(0, 40);
        Msg next(*p.b);
        EXPECT_EQ(next.result, -1);
    }
    // At the limits themselves, messages read.
    Pair p;
    p.feed("remote content-length 100 message fits\r\n" + std::string(100, 'c') + "\r\n");
    // The line limit leaves out the line end: 15 characters of "remote message " and 49 of
    // selector make exactly 64, and the carriage return and line feed come on top of that.
    p.feed("remote message " + std::string(64 - 15, 'l') + "\r\n");
    Msg a(*p.b);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.clen, 100);
    Msg b(*p.b);
    EXPECT_EQ(b.result, 0);
    zamremote::set_limits(old);
}

TEST(RemoteWire, ShortContentFails) {
    Pair p;
    // Three of the ten announced bytes arrive before the stream ends. The read has to fail as a
    // whole, without handing out the partial content.
    p.feed("remote content-length 10 message x\r\nabc");
    p.a->shutdown();
    Msg m(*p.b);
    EXPECT_EQ(m.result, -1);
    EXPECT_EQ(m.content, nullptr);
}

TEST(RemoteWire, LinesDropCarriageReturnsAndEndAtLineFeeds) {
    Pair p;
    p.feed("abc\r\n");
    p.feed("a\rb\r\n");
    p.feed(std::string(600, 'x') + "\n");
    p.feed("partial");
    p.a->shutdown();
    // Each carriage return is dropped, even in the middle of a line, so "a\rb" reads as "ab". The
    // last entry has no line feed: the result is -1, yet the text read so far is still handed
    // back.
    const struct {
        long result;
        std::string line;
    } expect[] = {{0, "abc"}, {0, "ab"}, {0, std::string(600, 'x')}, {-1, "partial"}};
    for (const auto &e : expect) {
        char *line = nullptr;
        long length = -1;
        // object_method returns a pointer-sized value, so the result goes through the integer type
        // of that width before it becomes a long; that is how the -1 of the unfinished line
        // arrives intact.
        const long r = static_cast<long>(reinterpret_cast<t_ptr_int>(
            object_method(p.b->object(), gensym("readline"), &line, &length)));
        EXPECT_EQ(r, e.result) << e.line.substr(0, 10);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(length, static_cast<long>(e.line.size()));
        EXPECT_EQ(std::string(line, static_cast<size_t>(length)), e.line);
        // The line belongs to the caller whatever the result was, so it is freed for the failed
        // read as well.
        sysmem_freeptr(line);
    }
}

TEST(RemoteWire, UrlsSplitIntoHostAndPortOrAName) {
    // Text with a colon before its last part gives a host and a port; without one it is the name
    // of a local socket. Whatever stands before "://" is dropped in both forms.
    struct Case {
        const char *url;
        const char *host;
        long port;
        const char *name;
    } cases[] = {
        {"zamremote://127.0.0.1:2048", "127.0.0.1", 2048, nullptr},
        {"other://host:7", "host", 7, nullptr},
        {"zok_LS", nullptr, 0, "zok_LS"},
        {"x://zok", nullptr, 0, "zok"},
        // No port there: nothing to reach.
        {"h:99999", "h", 0, nullptr},
        {"h:-3", "h", 0, nullptr},
        {"h:abc", "h", 0, nullptr},
    };
    for (const Case &c : cases) {
        // The outputs start with values that are wrong for each case, so a null host or name, or a
        // port of 0, must have been written by the call.
        t_symbol *host = gensym("x"), *name = gensym("x");
        long port = -1;
        // The call returns 0 even for a port that is out of range, negative or no number. A caller
        // learns of it only from the port being 0 next to a host.
        ASSERT_EQ(zamremote::tcpconnection_grokurl(gensym(c.url), &host, &port, &name), 0) << c.url;
        EXPECT_EQ(host, c.host ? gensym(c.host) : nullptr) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(name, c.name ? gensym(c.name) : nullptr) << c.url;
    }
    t_symbol *host = nullptr, *name = nullptr;
    long port = 0;
    // A missing URL and a missing place for a result are both refused with -1.
    EXPECT_EQ(zamremote::tcpconnection_grokurl(nullptr, &host, &port, &name), -1);
    EXPECT_EQ(zamremote::tcpconnection_grokurl(gensym("a"), nullptr, &port, &name), -1);
}

// ---------------------------------------------------------------------------
// Sockets.
// ---------------------------------------------------------------------------

using zamremote::StreamingSocket;

// A failing getsockopt counts as false too. That matters for local sockets, which are no TCP
// sockets and don't have this option.
bool nodelay(int fd) {
    int v = 0;
    socklen_t len = sizeof v;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0 && v != 0;
}

// Stands in for the lookup of the peer's user through set_peeruid. It gives a user id 7 above this
// process's own, so the comparison of the two has to fail.
long other_user(const StreamingSocket &) { return static_cast<long>(geteuid()) + 7; }

// The socket folder of the tests: a prefix of its own under /tmp.
class LocalSockets : public ::testing::Test {
protected:
    void SetUp() override {
        sockets.use("/tmp/zamremote-test-");
        prefix = sockets.prefix;
        folder = sockets.folder;
    }
    void TearDown() override {
        // The lookup goes back to the real one first, even when a test ended early on a failed
        // assertion. Otherwise the next test's connections would still be judged by the replaced
        // user id.
        zamremote::set_peeruid(nullptr);
        sockets.remove();
    }
    zamtest::SocketFolder sockets;
    std::string prefix, folder;
};

TEST_F(LocalSockets, NamesStayInsideTheUsersFolder) {
    EXPECT_EQ(zamremote::socket_path("peer"), folder + "/peer");
    // A name that is empty, is a dot entry or contains a slash could lead to a path other than a
    // direct entry of the folder. Such names give an empty path.
    for (const char *bad : {"", ".", "..", "../peer", "a/b", "/abs", "/"})
        EXPECT_EQ(zamremote::socket_path(bad), "") << bad;
    // 103 bytes at most.
    const std::string base = folder + "/";
    // The 103 bytes cover the whole path, folder and slash included. With a base of 40 bytes, for
    // example, the longest name has 63, and one more character gives an empty path.
    const std::string fits(103 - base.size(), 'n');
    EXPECT_EQ(zamremote::socket_path(fits.c_str()), base + fits);
    EXPECT_EQ(zamremote::socket_path((fits + "n").c_str()), "");
}

TEST_F(LocalSockets, ListenerMakesAPrivateFolderAndConnectsItsOwnUser) {
    StreamingSocket l;
    // No folder exists yet at this point; creating the listener makes it along with the socket
    // file.
    ASSERT_TRUE(l.createListener(zamremote::socket_path("s")));
    EXPECT_EQ(l.family(), StreamingSocket::kLocal);
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits as well, so the mode has to be exactly 0700.
    // For the socket file below, only the bits of group and others are checked.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat((folder + "/s").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);

    Connection c;
    // The client passes the bare name and arrives at the same path as the listener. It can connect
    // before anything is accepted, because the kernel queues the connection until
    // waitForNextConnection takes it.
    ASSERT_TRUE(c.connect("s"));
    std::unique_ptr<StreamingSocket> accepted(l.waitForNextConnection());
    ASSERT_NE(accepted, nullptr);
    EXPECT_TRUE(accepted->isConnected());
    EXPECT_EQ(accepted->family(), StreamingSocket::kLocal);
    EXPECT_EQ(zamremote::peer_uid(*accepted), static_cast<long>(geteuid()));
    EXPECT_FALSE(nodelay(c.fd()));
    // Nothing listens on another name; no name is too long to refuse.
    Connection d;
    EXPECT_FALSE(d.connect("nobody"));
    EXPECT_FALSE(d.connect(std::string(200, 'n').c_str()));
    EXPECT_FALSE(d.connect(".."));
    // Closing a client leaves the socket file; closing the listener
    // removes it.
    accepted.reset();
    EXPECT_EQ(access((folder + "/s").c_str(), F_OK), 0);
    // A listening socket carries no data, so writing to it fails.
    EXPECT_EQ(l.write("x", 1), -1);
    l.close();
    EXPECT_NE(access((folder + "/s").c_str(), F_OK), 0);
}

// The folder is refused unless it is a folder of this user that nobody
// else can write into; a refused folder is left as it is, and so is any
// file at the socket's path that is not a socket of this user.
TEST_F(LocalSockets, FolderAndPathRules) {
    enum Setup { Mode0755, Mode0777, Mode0770, LinkToPrivate, FileAtPath, StaleSocket };
    const struct Case {
        Setup setup;
        bool listens;
    } cases[] = {{Mode0755, true},       {Mode0777, false},   {Mode0770, false},
                 {LinkToPrivate, false}, {FileAtPath, false}, {StaleSocket, true}};
    for (const Case &c : cases) {
        // Each case needs an untouched folder, so the fixture is taken down and set up by hand.
        // Starting with TearDown keeps the calls paired: it closes the framework's own SetUp or
        // the previous round's, and the framework's TearDown closes the last.
        TearDown();
        SetUp();
        const std::string path = folder + "/s";
        switch (c.setup) {
        case Mode0755:
        case Mode0777:
        case Mode0770:
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            // The umask filters the mode given to mkdir, so the bits for group and others are set
            // with chmod, which it doesn't affect.
            ASSERT_EQ(chmod(folder.c_str(), c.setup == Mode0755 ? 0755 : c.setup == Mode0777 ? 0777 : 0770), 0);
            break;
        case LinkToPrivate:
            // The folder behind the link has the right owner and mode, so the link itself is the
            // only thing left to refuse.
            ASSERT_EQ(mkdir((folder + "-real").c_str(), 0700), 0);
            ASSERT_EQ(symlink((folder + "-real").c_str(), folder.c_str()), 0);
            break;
        case FileAtPath: {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            FILE *f = fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fclose(f);
            break;
        }
        case StaleSocket: {
            // No mkdir is needed in this case: binding to the path makes the folder. The socket
            // goes out of scope at the break and leaves its file behind, which a new listener then
            // has to replace.
            StreamingSocket first;
            ASSERT_TRUE(first.bindToPort(path));
            break; // closed without removing its file
        }
        }
        struct stat before;
        const bool had = lstat(path.c_str(), &before) == 0;
        // Confirms the starting point: only the last two setups have something at the socket's
        // path before listening begins.
        EXPECT_EQ(had, c.setup == FileAtPath || c.setup == StaleSocket);
        PostCapture posts;
        Connection l;
        t_atom av[2];
        atom_setsym(av, gensym("s"));
        // Listening needs a handler object beside the address. No client connects in this test, so
        // the connection itself can fill that place without being called.
        atom_setobj(av + 1, l.object());
        const long r = zamremote::tcpconnection_startlistening(l.object(), 2, av);
        EXPECT_EQ(r == 0, c.listens) << c.setup << posts.dump();
        if (!c.listens) {
            EXPECT_TRUE(posts.contains("tcpconnection: can't listen on " + path + ": ")) << posts.dump();
            struct stat st;
            if (c.setup == FileAtPath) {
                ASSERT_EQ(lstat(path.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
            }
            if (c.setup == LinkToPrivate) {
                // Looks behind the link: a listener that followed it would have left its socket
                // there.
                EXPECT_NE(access((folder + "-real/s").c_str(), F_OK), 0);
            }
        } else {
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
            (void)had;
            object_method(l.object(), gensym("stoplistening"));
        }
    }
}

TEST_F(LocalSockets, SocketPathsOf103BytesAndNoLonger) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string base = folder + "/";
    // Fills the path up to exactly 103 bytes. One byte more must be refused by the listener and by
    // the client alike, rather than being cut to a different path that would fit.
    const std::string fits = base + std::string(103 - base.size(), 'p');
    StreamingSocket l;
    EXPECT_TRUE(l.createListener(fits));
    StreamingSocket c;
    EXPECT_TRUE(c.connect("", fits, 100));
    StreamingSocket l2, c2;
    EXPECT_FALSE(l2.createListener(fits + "p"));
    EXPECT_FALSE(c2.connect("", fits + "p", 100));
    EXPECT_FALSE(c2.isConnected());
}

TEST_F(LocalSockets, TcpListensOnLoopbackAndKnowsItsPeersUser) {
    StreamingSocket l;
    // Port 0 lets the kernel pick a free port, and boundPort then tells which one it was. Tests
    // that run side by side don't collide this way.
    ASSERT_TRUE(l.createListener(0));
    const int port = l.boundPort();
    ASSERT_GT(port, 0);
    struct sockaddr_in addr;
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(l.handle(), reinterpret_cast<struct sockaddr *>(&addr), &len), 0);
    // Bound to the loopback address rather than to all addresses, the port can't be reached from
    // other machines.
    EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);

    Connection c;
    const std::string url = "zamremote://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(c.connect(url.c_str()));
    std::unique_ptr<StreamingSocket> accepted(l.waitForNextConnection());
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->hostName(), "127.0.0.1");
    EXPECT_EQ(accepted->family(), StreamingSocket::kTcp);
    EXPECT_TRUE(accepted->isLocal());
    // The user on the other end is known for a TCP connection as well, which lets the same-user
    // rule apply to both transports.
    EXPECT_EQ(zamremote::peer_uid(*accepted), static_cast<long>(geteuid()));
    EXPECT_TRUE(nodelay(c.fd()));
    EXPECT_TRUE(nodelay(accepted->handle()));
    // Bytes travel both ways.
    EXPECT_EQ(accepted->write("hi", 2), 2);
    char buf[2];
    // The count is cast to pointer width because object_method passes its arguments untyped; a
    // plain int could be read back wrongly.
    EXPECT_EQ(static_cast<long>(reinterpret_cast<t_ptr_int>(
                  object_method(c.object(), gensym("read"), buf, static_cast<t_ptr_int>(2)))),
              2);
    EXPECT_EQ(std::string(buf, 2), "hi");
    // Where nothing listens, connecting fails.
    l.close();
    Connection d;
    EXPECT_FALSE(d.connect(url.c_str()));
}

TEST_F(LocalSockets, APeerOfAnotherUserIsRefusedOnBothEnds) {
    for (bool tcp : {false, true}) {
        StreamingSocket l;
        std::string url = "s";
        if (tcp) {
            ASSERT_TRUE(l.createListener(0));
            url = "127.0.0.1:" + std::to_string(l.boundPort());
        } else {
            ASSERT_TRUE(l.createListener(zamremote::socket_path("s")));
        }
        // Replaced only once the listener exists, so that the refusals come from the connection
        // and not from setting up the listener.
        zamremote::set_peeruid(other_user);
        PostCapture posts;
        const std::string refused = "refused a peer of user " + std::to_string(geteuid() + 7) +
                                    ": only this user's processes are accepted";
        Connection c;
        EXPECT_FALSE(c.connect(url.c_str()));
        EXPECT_FALSE(c.connected());
        EXPECT_TRUE(posts.has("remote: " + refused, 1)) << posts.dump();
        // The client's refusal comes after the kernel has made the connection, so the listener
        // still has one to accept. The server's check is then run on that end directly, and posts
        // its own line under the name it is given.
        std::unique_ptr<StreamingSocket> accepted(l.waitForNextConnection());
        ASSERT_NE(accepted, nullptr);
        EXPECT_FALSE(zamremote::peer_is_this_user(*accepted, "zamserver"));
        EXPECT_TRUE(posts.has("zamserver: " + refused, 1)) << posts.dump();
        zamremote::set_peeruid(nullptr);
    }
}

TEST_F(LocalSockets, ClosingAListenerWakesItsAccept) {
    for (bool tcp : {false, true}) {
        StreamingSocket l;
        ASSERT_TRUE(tcp ? l.createListener(0) : l.createListener(zamremote::socket_path("w")));
        std::atomic<bool> returned{false};
        // Starts as a pointer that is not null, so the null found at the end must come from the
        // accept returning.
        StreamingSocket *got = reinterpret_cast<StreamingSocket *>(1);
        std::thread t([&] {
            got = l.waitForNextConnection();
            returned = true;
        });
        // Whether the thread is in accept yet or not, waking ends it.
        l.wake();
        // The join comes before the thread's result is read, since the pointer is not atomic, and
        // before the listener is closed, when no thread can be waiting on its descriptor any more.
        t.join();
        EXPECT_TRUE(returned);
        EXPECT_EQ(got, nullptr);
        l.close();
    }
}

// ---------------------------------------------------------------------------
// Connection objects.
// ---------------------------------------------------------------------------

// A handler of accepted connections: echoes each connection's first line
// back, counts what it served, and frees the connection.
struct t_echo {
    t_object ob;
};
// Shared between the threads that serve connections, which record each result, and the test, which
// waits for the counts it expects.
zamtest::ServedLog s_echo_log;

void *echo_handle(t_echo *, t_object *conn) {
    char *line = nullptr;
    long length = 0;
    const long r =
        static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("readline"), &line, &length)));
    if (r == 0) {
        object_method(conn, gensym("write"), line, static_cast<t_ptr_int>(length));
        object_method(conn, gensym("write"), "\n", static_cast<t_ptr_int>(1));
        // The handler stays until the client has left, so its own end isn't the first to close
        // while the client may still be reading the answer.
        object_method(conn, gensym("waitforclientdisconnect"));
    }
    // A failed read can still have handed back a partial line, so this doesn't depend on the
    // result.
    if (line) sysmem_freeptr(line);
    object_free(conn);
    // Recorded after the connection is freed: a test that has waited for the count knows that the
    // handler is done with it.
    s_echo_log.record(r == 0);
    return nullptr;
}

void echo_reset() { s_echo_log.reset(); }

t_object *echo_new() {
    // The class is registered once for the whole program, by the initializer of the static, while
    // each call makes a new object and clears the log for the test that asked for it.
    static t_class *c = [] {
        t_class *k = class_new("remotetest_echo", nullptr, nullptr, sizeof(t_echo), nullptr, 0);
        class_addmethod(k, as_method(echo_handle), "handleconnection", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    echo_reset();
    return static_cast<t_object *>(object_alloc(c));
}

bool echo_wait(int served, int failed) { return s_echo_log.wait(served, failed); }

// The type of the address atom picks the transport: an integer is a TCP port, where 0 means a free
// one, and a symbol is the name of a local socket.
long listen_on(Connection &l, t_atom address, t_object *handler) {
    t_atom av[2] = {address, {}};
    atom_setobj(av + 1, handler);
    return zamremote::tcpconnection_startlistening(l.object(), 2, av);
}

// One complete exchange as a client. Returning destroys the connection, which is also what
// releases the handler from its wait for the disconnect. A failed connect gives a text that can't
// be confused with an echoed line.
std::string ask(const std::string &url, const std::string &line) {
    Connection c;
    if (!c.connect(url.c_str())) return "(no connection)";
    c.write(line.data(), static_cast<long>(line.size()));
    char *got = nullptr;
    long length = 0;
    object_method(c.object(), gensym("readline"), &got, &length);
    std::string s = got ? std::string(got, static_cast<size_t>(length)) : "";
    if (got) sysmem_freeptr(got);
    return s;
}

TEST_F(LocalSockets, ListenersServeEachConnectionOnItsOwnThread) {
    t_object *echo = echo_new();
    for (bool tcp : {false, true}) {
        echo_reset();
        Connection l;
        t_atom only;
        atom_setsym(&only, gensym("e"));
        // An address without a handler is refused.
        EXPECT_EQ(zamremote::tcpconnection_startlistening(l.object(), 1, &only), -1);
        t_atom address;
        if (tcp)
            atom_setlong(&address, 0);
        else
            atom_setsym(&address, gensym("e"));
        ASSERT_EQ(listen_on(l, address, echo), 0);
        const std::string url =
            tcp ? "zamremote://127.0.0.1:" + std::to_string(zamremote::tcpconnection_getport(l.object())) : "e";
        std::vector<std::thread> clients;
        // Sized before the threads start, so each writes to its own element and the vector never
        // moves its storage under them.
        std::vector<std::string> answers(4);
        for (int i = 0; i < 4; ++i)
            clients.emplace_back([&, i] { answers[static_cast<size_t>(i)] = ask(url, "line " + std::to_string(i) + "\r\n"); });
        for (auto &t : clients) t.join();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(answers[static_cast<size_t>(i)], "line " + std::to_string(i));
        // The clients having their answers doesn't mean that the handlers are finished: those end
        // only after the disconnect. Waiting for four served connections keeps the echo object and
        // the log in place until then.
        ASSERT_TRUE(echo_wait(4, 0));
        {
            // Only one thread is demanded, not four, because the id of a thread that has ended can
            // be given to a new one. What must hold in any case is that the main thread served
            // none of them.
            const std::set<std::thread::id> threads = s_echo_log.threads();
            EXPECT_GE(threads.size(), 1u);
            EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
        }
        EXPECT_EQ(object_method(l.object(), gensym("stoplistening")), nullptr);
        // Stopping a listener a second time does nothing and gives the same result.
        EXPECT_EQ(object_method(l.object(), gensym("stoplistening")), nullptr);
        // (A TCP port let go may be taken by another process meanwhile.)
        if (!tcp) {
            EXPECT_EQ(ask(url, "again\n"), "(no connection)");
        }
    }
    object_free(echo);
}

// A peer that sends nothing is let go after the read time-out, and only so
// many connections are served at once: one more is closed at once.
TEST_F(LocalSockets, SilentPeersTimeOutAndConnectionsAreLimited) {
    zamremote::Limits small;
    small.readtimeout_ms = 300;
    small.maxconnections = 1;
    const zamremote::Limits old = zamremote::set_limits(small);
    t_object *echo = echo_new();
    Connection l;
    t_atom address;
    atom_setsym(&address, gensym("t"));
    ASSERT_EQ(listen_on(l, address, echo), 0);
    Connection silent;
    // This connection has to come first: it takes the only place there is and keeps it by sending
    // nothing.
    ASSERT_TRUE(silent.connect("t"));
    // Accepted after the silent one, while it is served: closed at once.
    Connection second;
    // Connecting succeeds even though the limit is reached, because the kernel completes the
    // connection before the server looks at it. The refusal shows only in the read below, which
    // finds the stream ended.
    ASSERT_TRUE(second.connect("t"));
    char c;
    EXPECT_EQ(recv(second.fd(), &c, 1, 0), 0);
    // The silent peer is cut off after the time-out: its connection ends.
    ASSERT_TRUE(echo_wait(0, 1));
    EXPECT_EQ(recv(silent.fd(), &c, 1, 0), 0);
    object_method(l.object(), gensym("stoplistening"));
    object_free(echo);
    zamremote::set_limits(old);
}

// ---------------------------------------------------------------------------
// The client against a scripted server.
// ---------------------------------------------------------------------------

// A server of the test: answers each request with the next scripted
// response and records what it was asked.
struct Scripted {
    struct Answer {
        std::string selector;
        std::vector<t_atom> atoms;
        std::string content;
    };
    struct Asked {
        std::string selector;
        std::vector<t_atom> atoms;
        long flags;
        std::string content;
    };
    // Guards the answers, the requests and the id counter, since each connection is handled on a
    // thread of its own while the test adds to or reads the same lists.
    std::mutex lock;
    std::deque<Answer> answers;
    std::vector<Asked> asked;
    long nextid = 0;
};
// The way from the handler to the running test's script. The fixture sets it before it listens and
// clears it after the connections are closed.
Scripted *s_script = nullptr;

struct t_scripted {
    t_object ob;
};

void *scripted_handle(t_scripted *, t_object *conn) {
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, clen = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    if (zamremote::zamremote_readmessage(conn, &sel, &argc, &argv, &flags, &clen, &content) == 0) {
        Scripted::Answer a;
        {
            // Recording the request and choosing its answer happen under one lock, so the n-th
            // request recorded is also the one that took the n-th scripted answer. The lock is
            // released before sending, which may wait on the client.
            std::lock_guard<std::mutex> g(s_script->lock);
            // The request is copied, because the atoms and the content it was read into are freed
            // at the end of this handler.
            s_script->asked.push_back(Scripted::Asked{sel->s_name, std::vector<t_atom>(argv, argv + argc), flags,
                                                      content ? std::string(content, static_cast<size_t>(clen)) : ""});
            if (!s_script->answers.empty()) {
                a = s_script->answers.front();
                s_script->answers.pop_front();
            } else if (sel == gensym("object_get")) {
                // Unscripted: every find succeeds with a new id.
                t_atom r[2];
                atom_setlong(r, 0);
                atom_setlong(r + 1, ++s_script->nextid);
                a = Scripted::Answer{"object_get_response", {r[0], r[1]}, ""};
            } else if (sel == gensym("object_free")) {
                t_atom r;
                atom_setlong(&r, 0);
                a = Scripted::Answer{"object_free_response", {r}, ""};
            }
        }
        // A request with neither a scripted answer nor one of the two defaults gets nothing back;
        // the connection then just waits until the client gives up.
        if (!a.selector.empty())
            zamremote::zamremote_sendmessage(conn, gensym(a.selector.c_str()), static_cast<long>(a.atoms.size()),
                                             a.atoms.data(), 0, static_cast<long>(a.content.size()),
                                             a.content.empty() ? nullptr : a.content.data());
        object_method(conn, gensym("waitforclientdisconnect"));
    }
    if (argv) sysmem_freeptr(argv);
    if (content) sysmem_freeptr(content);
    object_free(conn);
    return nullptr;
}

class ScriptedServer : public LocalSockets {
protected:
    void SetUp() override {
        LocalSockets::SetUp();
        static t_class *c = [] {
            t_class *k = class_new("remotetest_scripted", nullptr, nullptr, sizeof(t_scripted), nullptr, 0);
            class_addmethod(k, as_method(scripted_handle), "handleconnection", A_CANT, 0);
            class_register(gensym("nobox"), k);
            return k;
        }();
        // Set before listening begins, because a handler thread uses it as soon as the first
        // request arrives.
        s_script = &script;
        handler = static_cast<t_object *>(object_alloc(c));
        t_atom address;
        atom_setsym(&address, gensym("scripted"));
        ASSERT_EQ(listen_on(listener, address, handler), 0);
    }
    void TearDown() override {
        // The order matters: first no new connections, then an end to those already accepted, and
        // only then do the handler and the script go, since serving a connection uses both.
        object_method(listener.object(), gensym("stoplistening"));
        zamremote::tcpconnection_closeaccepted(listener.object());
        object_free(handler);
        s_script = nullptr;
        LocalSockets::TearDown();
    }
    // Answers are handed out in the order they are queued, whatever the request is, so each has to
    // be queued before the call it is meant for.
    void answer(const std::string &sel, std::vector<t_atom> atoms, const std::string &content = "") {
        std::lock_guard<std::mutex> g(script.lock);
        script.answers.push_back(Scripted::Answer{sel, std::move(atoms), content});
    }
    // Returns a copy made under the lock. An index past the end gives "(none)", so a request that
    // never came fails the comparison instead of reading outside the vector.
    Scripted::Asked asked(size_t i) {
        std::lock_guard<std::mutex> g(script.lock);
        return i < script.asked.size() ? script.asked[i] : Scripted::Asked{"(none)", {}, 0, ""};
    }
    size_t askedcount() {
        std::lock_guard<std::mutex> g(script.lock);
        return script.asked.size();
    }
    Scripted script;
    Connection listener;
    t_object *handler = nullptr;
};

// Compares types for each atom, but values only for integers and symbols. Atoms of another type
// match on their type alone.
bool same_atoms(const std::vector<t_atom> &got, std::initializer_list<t_atom> want) {
    if (got.size() != want.size()) return false;
    size_t i = 0;
    for (const t_atom &w : want) {
        const t_atom &g = got[i++];
        if (g.a_type != w.a_type) return false;
        if (w.a_type == A_LONG && atom_getlong(&g) != atom_getlong(&w)) return false;
        if (w.a_type == A_SYM && atom_getsym(&g) != atom_getsym(&w)) return false;
    }
    return true;
}

t_atom L(long v) {
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(v));
    return a;
}
t_atom S(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// The five calls, on the main thread (whose reads wait on a thread of their
// own), each sending its request and reading the documented answer.
TEST_F(ScriptedServer, TheFiveCallsSendTheirRequestsAndReadTheAnswers) {
    // The answer holds the result first and the peer's id for the object second. The 5 given here
    // must then lead each later request made through this handle, up to the one that frees it.
    answer("object_new_typed_response", {L(0), L(5)});
    t_atom arg = L(3);
    t_object *h = remote_object_new_typed_flags("scripted", gensym("box"), gensym("toggle"), 1, &arg, 4, 2,
                                                const_cast<char *>("ab"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(asked(0).selector, "object_new_typed");
    EXPECT_TRUE(same_atoms(asked(0).atoms, {S("box"), S("toggle"), L(3)}));
    EXPECT_EQ(asked(0).flags, 4);
    EXPECT_EQ(asked(0).content, "ab");

    answer("object_method_typed_response", {L(0), S("hello")});
    t_atom rv;
    EXPECT_EQ(remote_object_method_typed(h, gensym("bang"), 1, &arg, &rv, 0, nullptr), 0);
    EXPECT_EQ(asked(1).selector, "object_method_typed");
    EXPECT_TRUE(same_atoms(asked(1).atoms, {L(5), S("bang"), L(3)}));
    EXPECT_EQ(atom_getsym(&rv), gensym("hello"));

    // A dictionary returned travels as its class name and its bytes, and is
    // rebuilt here.
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("k"), 42);
    char **blob = nullptr;
    object_method(d, gensym("serializeblob"), &blob);
    ASSERT_NE(blob, nullptr);
    // The first atom is the result and the second names the class; the serialized bytes travel as
    // the content, with a length of their own because they may hold zeros.
    answer("object_method_typed_response", {L(0), S("dictionary")},
           std::string(*blob, static_cast<size_t>(sysmem_handlesize(blob))));
    sysmem_freehandle(blob);
    object_free(d);
    ASSERT_EQ(remote_object_method_typed(h, gensym("getdict"), 0, nullptr, &rv, 0, nullptr), 0);
    ASSERT_EQ(atom_gettype(&rv), A_OBJ);
    ASSERT_EQ(object_classname(atom_getobj(&rv)), gensym("dictionary"));
    t_atom_long k = 0;
    EXPECT_EQ(dictionary_getlong(static_cast<t_dictionary *>(atom_getobj(&rv)), gensym("k"), &k), 0);
    EXPECT_EQ(k, 42);
    // The rebuilt dictionary belongs to the caller.
    object_free(atom_getobj(&rv));

    answer("object_attr_setvalueof_response", {L(0)});
    t_atom vals[2] = {L(1), L(2)};
    EXPECT_EQ(remote_object_attr_setvalueof(h, gensym("size"), 2, vals, 0, nullptr), 0);
    EXPECT_TRUE(same_atoms(asked(3).atoms, {L(5), S("size"), L(1), L(2)}));

    answer("object_attr_getvalueof_response", {L(0), L(7), L(8), L(9)});
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(remote_object_attr_getvalueof(h, gensym("size"), &ac, &av, 0, nullptr), 0);
    EXPECT_TRUE(same_atoms(asked(4).atoms, {L(5), S("size")}));
    // Four atoms came back and three are values: the leading result is taken off and returned by
    // the call instead.
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(av + 2), 9);
    sysmem_freeptr(av);
    // Only the result: no values.
    answer("object_attr_getvalueof_response", {L(-3)});
    // The peer's own error code is passed on unchanged, and the count and pointer left over from
    // the call before are cleared.
    EXPECT_EQ(remote_object_attr_getvalueof(h, gensym("size"), &ac, &av, 0, nullptr), -3);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);

    answer("object_get_response", {L(0), L(6)});
    t_object *g = remote_object_get("scripted", gensym("zam"), 0, nullptr);
    ASSERT_NE(g, nullptr);
    // This request has index 6: one made the object, two called methods, one set an attribute and
    // two read it, including the one that failed.
    EXPECT_EQ(asked(6).selector, "object_get");

    // Freeing the handles frees the peer's objects.
    answer("object_free_response", {L(0)});
    answer("object_free_response", {L(0)});
    object_free(h);
    object_free(g);
    EXPECT_EQ(asked(7).selector, "object_free");
    EXPECT_TRUE(same_atoms(asked(7).atoms, {L(5)}));
    EXPECT_TRUE(same_atoms(asked(8).atoms, {L(6)}));
}

TEST_F(ScriptedServer, FailedAnswersAndRefusedCallsGiveNoHandleOrMinusOne) {
    // The peer's failure, a wrong selector, too few atoms.
    answer("object_new_typed_response", {L(-1), L(0)});
    answer("object_get_response", {L(0), L(1)});
    answer("object_get_response", {L(0)});
    EXPECT_EQ(remote_object_new_typed("scripted", gensym("box"), gensym("nothing"), 0, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(remote_object_new_typed("scripted", gensym("box"), gensym("x"), 0, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(remote_object_get("scripted", gensym("x"), 0, nullptr), nullptr);
    // Nobody there.
    EXPECT_EQ(remote_object_get("nobody", gensym("x"), 0, nullptr), nullptr);
    // The call to "nobody" never reached this server, so only the three failed answers are
    // counted.
    EXPECT_EQ(askedcount(), 3u);

    answer("object_get_response", {L(0), L(9)});
    t_object *h = remote_object_get("scripted", gensym("zam"), 0, nullptr);
    ASSERT_NE(h, nullptr);
    // A class other than the data classes is not made from the peer's bytes.
    PostCapture posts;
    answer("object_method_typed_response", {L(0), S("toggle")}, "bytes");
    t_atom rv;
    // The call itself still counts as successful, since the peer reported 0; only the returned
    // value is left empty.
    EXPECT_EQ(remote_object_method_typed(h, gensym("m"), 0, nullptr, &rv, 0, nullptr), 0);
    EXPECT_EQ(atom_gettype(&rv), A_NOTHING);
    EXPECT_TRUE(posts.contains("not rebuilt")) << posts.dump();
    // More atoms than a request carries: nothing is sent.
    const size_t before = askedcount();
    // A request puts the object's id and the method's or attribute's name before the arguments and
    // carries at most 32767 atoms. That leaves 32765 for the caller: 32766 would make 32768 and is
    // refused.
    std::vector<t_atom> many(32767, L(1));
    EXPECT_EQ(remote_object_method_typed(h, gensym("m"), static_cast<t_atom_long>(many.size()), many.data(), &rv, 0,
                                         nullptr),
              -1);
    EXPECT_EQ(remote_object_attr_setvalueof(h, gensym("a"), 32766, many.data(), 0, nullptr), -1);
    EXPECT_EQ(askedcount(), before);
    // A bigger list that fits travels whole.
    answer("object_method_typed_response", {L(0)});
    EXPECT_EQ(remote_object_method_typed(h, gensym("m"), 32765, many.data(), &rv, 0, nullptr), 0);
    EXPECT_EQ(asked(before).atoms.size(), 32767u);
    answer("object_free_response", {L(0)});
    object_free(h);
}

TEST_F(ScriptedServer, CallsOnAHandleWithoutPeerObjectConnectNowhere) {
    // The second one is a real object, but not a handle to a peer's object, so a check for null
    // alone would let it through.
    t_object *handles[] = {nullptr, gensym("zam")->s_thing};
    for (t_object *h : handles) {
        t_atom rv;
        EXPECT_EQ(remote_object_method_typed(h, gensym("m"), 0, nullptr, &rv, 0, nullptr), -1);
        // Both outputs start out as rubbish to show that a call refused before it connects still
        // clears them. A caller that frees or walks the result would otherwise use an invalid
        // pointer.
        t_atom_long ac = 1;
        t_atom *av = reinterpret_cast<t_atom *>(1);
        EXPECT_EQ(remote_object_attr_getvalueof(h, gensym("a"), &ac, &av, 0, nullptr), -1);
        EXPECT_EQ(ac, 0);
        EXPECT_EQ(av, nullptr);
        EXPECT_EQ(remote_object_attr_setvalueof(h, gensym("a"), 0, nullptr, 0, nullptr), -1);
    }
    EXPECT_EQ(askedcount(), 0u);
}

// Calls from many threads at once, each on its own connection.
TEST_F(ScriptedServer, CallsFromManyThreadsEachGetTheirAnswer) {
    std::vector<std::thread> threads;
    std::atomic<int> got{0};
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            // No answer is scripted, so the server's default gives each find an id of its own,
            // counted up under the script's lock.
            t_object *h = remote_object_get("scripted", gensym("zam"), 0, nullptr);
            if (h) {
                ++got;
                object_free(h);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(got.load(), 16);
    std::set<long> ids;
    size_t frees = 0;
    for (size_t i = 0; i < askedcount(); ++i) {
        const Scripted::Asked a = asked(i);
        if (a.selector == "object_free") {
            ++frees;
            ids.insert(static_cast<long>(atom_getlong(&a.atoms[0])));
        }
    }
    // Each handle freed the id it was given.
    EXPECT_EQ(frees, 16u);
    // Sixteen different ids among sixteen frees mean that no two threads received the same answer.
    EXPECT_EQ(ids.size(), 16u);
}

// ---------------------------------------------------------------------------
// The server.
// ---------------------------------------------------------------------------

// An object class for the server's tests: a three-value attribute, a
// read-only one, and methods that hand back a new list, the object itself,
// nothing, or the size of the request's content.
struct t_target {
    t_object ob;
    // The number of values in use in the array below. The attribute is given the offsets of both,
    // so this must be set before the attribute is read.
    t_atom_long count;
    t_atom_long triple[3];
    t_atom_long locked;
};
// Counts the objects destroyed, which lets tests see whether the server released what it had made
// for a peer.
int s_targets_freed = 0;
t_class *s_target_class = nullptr;

void *target_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<t_target *>(object_alloc(s_target_class));
    x->count = 3;
    x->triple[0] = 1;
    x->triple[1] = 2;
    x->triple[2] = 3;
    return x;
}
void target_free(t_target *) { ++s_targets_freed; }
t_zam_err target_list(t_target *, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    atom_setobj(rv, atomarray_new(static_cast<t_atom_long>(argc), argv));
    return 0;
}
t_zam_err target_self(t_target *x, t_symbol *, long, t_atom *, t_atom *rv) {
    atom_setobj(rv, x);
    return 0;
}
t_zam_err target_nothing(t_target *, t_symbol *, long, t_atom *, t_atom *) { return 0; }
t_zam_err target_contentsize(t_target *, t_symbol *, long, t_atom *, t_atom *rv) {
    t_atom_long len = 0;
    char *content = nullptr;
    const t_zam_err r = zamserver_getcontent(&len, &content);
    // Gives -1 when there is no content, so an absent content can't be taken for an empty one.
    atom_setlong(rv, r == 0 && content ? len : -1);
    return 0;
}
// Asks the zam object to stop the server from inside a request.
t_zam_err target_stopserver(t_target *, t_symbol *, long, t_atom *, t_atom *) {
    // Runs while the server is still working on this very request, so the server can't simply
    // vanish underneath it.
    typedmess(gensym("zam")->s_thing, gensym("stopzamserver"), 0, nullptr);
    return 0;
}

void target_class() {
    // Tests share the class within one program, so it is registered only on the first call.
    if (s_target_class) return;
    t_class *c = class_new("remotetest_target", as_method(target_new), as_method(target_free), sizeof(t_target),
                           nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(target_list), "list", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(target_self), "self", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(target_nothing), "nothing", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(target_contentsize), "contentsize", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(target_stopserver), "stopserver", A_GIMMEBACK, 0);
    class_addattr(c, attr_offset_array_new("triple", gensym("long"), 3, 0, nullptr, nullptr,
                                           static_cast<t_atom_long>(offsetof(t_target, count)),
                                           static_cast<t_atom_long>(offsetof(t_target, triple))));
    // The attribute can be read but not set by a user, which is what makes the set request in the
    // test below come back as -1.
    class_addattr(c, attr_offset_new("locked", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(t_target, locked))));
    class_register(gensym("nobox"), c);
    s_target_class = c;
}

// The real server of this process, listening on a local socket or a TCP
// port; clients run on other threads while this (main) thread serves.
class Server : public LocalSockets {
protected:
    void SetUp() override {
        LocalSockets::SetUp();
        target_class();
        // There is one server for the whole process, so one left over from an earlier test would
        // be used in place of the one under test.
        ASSERT_EQ(zamserver_getinstance(), nullptr);
    }
    void TearDown() override {
        if (t_object *s = zamserver_getinstance()) {
            zamserver_stop(s);
            object_free(s);
        }
        zamremote::set_limits(zamremote::Limits());
        // The command line points into a string local to the test that set it, so it must not
        // outlive that test.
        g_zamapp_commandline = nullptr;
        g_zamapp_nocmdline = 0;
        LocalSockets::TearDown();
    }
    // Starts the server as "startzamserver" does and waits until it
    // listens; the URL that reaches it.
    std::string start(bool tcp) {
        t_atom a;
        if (tcp) {
            // The start message takes a definite port, so a short-lived listener on port 0 finds
            // out a free one first.
            StreamingSocket probe;
            EXPECT_TRUE(probe.createListener(0));
            port = probe.boundPort();
            probe.close();
            atom_setlong(&a, port);
        } else {
            atom_setsym(&a, gensym("srv"));
        }
        typedmess(gensym("zam")->s_thing, gensym("startzamserver"), 1, &a);
        // This is the address of the other side, not of this server: the next port up, such as
        // 2049 for 2048, or the name with "_LS" added. It is known at once, before listening has
        // begun.
        EXPECT_EQ(zamserver_getremoteurl(),
                  gensym(tcp ? ("zamremote://127.0.0.1:" + std::to_string(port + 1)).c_str() : "srv_LS"));
        const std::string url = tcp ? "127.0.0.1:" + std::to_string(port) : "srv";
        // Listening begins on a later main-thread pass.
        for (int i = 0; i < 400; ++i) {
            // Listening is started from the scheduler's queue, so the queue has to be run here.
            // The loop gives up after 400 rounds of 5 ms, about two seconds.
            sched_dequeue();
            Connection probe;
            if (probe.connect(url.c_str())) break;
            usleep(5000);
        }
        return url;
    }
    // Runs f on another thread while this thread serves the requests.
    template <class F> void client(F &&f) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            f();
            done = true;
        });
        // Requests are carried out on this thread, so joining the client at once would leave both
        // waiting: the client for its answer and this thread for the client.
        while (!done) {
            zamserver_serviceconnections(0);
            sched_dequeue();
            usleep(500);
        }
        t.join();
    }
    int port = 0;
};

// The raw answer of the server to one request.
struct RawAnswer {
    std::string selector;
    std::vector<t_atom> atoms;
};
// Sends one request without the client calls, which would turn the answer into a handle or an
// error code. An empty selector in the result means that there was no connection or no readable
// answer.
RawAnswer raw_request(const std::string &url, const char *selector, std::vector<t_atom> atoms) {
    RawAnswer out;
    Connection c;
    if (!c.connect(url.c_str())) return out;
    zamremote::sendmessage(c, gensym(selector), static_cast<long>(atoms.size()), atoms.data(), 0, 0, nullptr);
    Msg m(c);
    if (m.result == 0) {
        out.selector = m.sel->s_name;
        // Copied because the message frees its atoms when this function returns.
        out.atoms.assign(m.argv, m.argv + m.argc);
    }
    return out;
}

TEST_F(Server, AnswersTheSixCommandsOverEitherTransport) {
    for (bool tcp : {false, true}) {
        const std::string url = start(tcp);
        t_object *server = zamserver_getinstance();
        ASSERT_NE(server, nullptr);
        s_targets_freed = 0;
        t_object *a = nullptr, *b = nullptr, *zam = nullptr;
        RawAnswer onlyns, unknown, badfree, noclass;
        // Starting values that no call is expected to return, so a step that was never reached on
        // the client thread shows up in the checks.
        long gotlist = -9, gotself = -9, gotnothing = -9, content = -9, setlocked = -9, settriple = -9;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        std::string nothingtext, listclass;
        PostCapture posts;
        client([&] {
            a = remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotetest_target"), 0, nullptr, 0,
                                        nullptr);
            b = remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotetest_target"), 0, nullptr, 0,
                                        nullptr);
            zam = remote_object_get(url.c_str(), gensym("zam"), 0, nullptr);
            onlyns = raw_request(url, "object_new_typed", {S("box")});
            noclass = raw_request(url, "object_new_typed", {S("nobox"), S("remotetest_nosuchclass")});
            unknown = raw_request(url, "object_nonsense", {L(1)});
            badfree = raw_request(url, "object_free", {L(999)});
            t_atom rv;
            t_atom args[2] = {L(4), S("five")};
            gotlist = static_cast<long>(remote_object_method_typed(a, gensym("list"), 2, args, &rv, 0, nullptr));
            if (atom_gettype(&rv) == A_OBJ) {
                listclass = object_classname(atom_getobj(&rv))->s_name;
                t_atom_long n = 0;
                t_atom *got = nullptr;
                atomarray_getatoms(static_cast<t_atomarray *>(atom_getobj(&rv)), &n, &got);
                // A wrong list is noted in the text, which the main thread checks later, so the
                // client thread needs no assertion of its own.
                if (n != 2 || atom_getlong(got) != 4) listclass += " (wrong atoms)";
                object_free(atom_getobj(&rv));
            }
            gotself = static_cast<long>(remote_object_method_typed(a, gensym("self"), 0, nullptr, &rv, 0, nullptr));
            gotnothing =
                static_cast<long>(remote_object_method_typed(a, gensym("nothing"), 0, nullptr, &rv, 0, nullptr));
            if (atom_gettype(&rv) == A_SYM) nothingtext = atom_getsym(&rv)->s_name;
            remote_object_method_typed(a, gensym("contentsize"), 0, nullptr, &rv, 5, const_cast<char *>("hello"));
            content = static_cast<long>(atom_getlong(&rv));
            setlocked = static_cast<long>(remote_object_attr_setvalueof(a, gensym("locked"), 1, args, 0, nullptr));
            t_atom three[3] = {L(7), L(8), L(9)};
            settriple = static_cast<long>(remote_object_attr_setvalueof(a, gensym("triple"), 3, three, 0, nullptr));
            remote_object_attr_getvalueof(a, gensym("triple"), &ac, &av, 0, nullptr);
        });
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(zam, nullptr);
        // Ids 1, 2, then 3 for the find; each later server starts again.
        EXPECT_NE(zamserver_getobjectfromid(server, 1), nullptr);
        EXPECT_NE(zamserver_getobjectfromid(server, 2), nullptr);
        EXPECT_EQ(zamserver_getobjectfromid(server, 3), gensym("zam")->s_thing);
        EXPECT_EQ(onlyns.selector, "object_new_typed_response");
        EXPECT_TRUE(same_atoms(onlyns.atoms, {L(-1), L(0)}));
        EXPECT_TRUE(same_atoms(noclass.atoms, {L(-1), L(0)}));
        // An unknown command gets a failure answer (and the console error).
        EXPECT_EQ(unknown.selector, "object_nonsense_response");
        // Failure answers have the shape of the command: those that would give an id carry a 0
        // after the -1, the others the -1 alone.
        EXPECT_TRUE(same_atoms(unknown.atoms, {L(-1)}));
        EXPECT_TRUE(posts.contains("zamserver: doesn't understand \"object_nonsense\"")) << posts.dump();
        EXPECT_TRUE(same_atoms(badfree.atoms, {L(-1)}));
        EXPECT_EQ(gotlist, 0);
        EXPECT_EQ(listclass, "atomarray");
        // The object called is not freed for being returned.
        EXPECT_EQ(gotself, 0);
        EXPECT_NE(zamserver_getobjectfromid(server, 1), nullptr);
        EXPECT_EQ(gotnothing, 0);
        // The method set no return value, and the caller receives this symbol in its place.
        EXPECT_EQ(nothingtext, "<unknown>");
        EXPECT_EQ(content, 5);
        EXPECT_EQ(setlocked, -1);
        EXPECT_TRUE(posts.contains("attribute \"locked\" of remotetest_target can't be set")) << posts.dump();
        EXPECT_EQ(settriple, 0);
        ASSERT_EQ(ac, 3);
        EXPECT_EQ(atom_getlong(av + 2), 9);
        sysmem_freeptr(av);
        av = nullptr;
        // Freeing: a found object stays, a made one goes.  (Handles are
        // freed on this thread, which serves meanwhile: a handle's free
        // runs inside the kernel's free region, which the server's own
        // frees need too.)
        object_free(zam);
        object_free(a);
        EXPECT_NE(gensym("zam")->s_thing, nullptr);
        // The found object's handle was freed as well, but only the object made for the peer was
        // destroyed.
        EXPECT_EQ(s_targets_freed, 1);
        EXPECT_EQ(zamserver_getobjectfromid(server, 1), nullptr);
        // The server's object freed here: its entry no longer hands it out.
        t_object *local = zamserver_getobjectfromid(server, 2);
        ASSERT_NE(local, nullptr);
        object_free(local);
        long after = -9;
        client([&] {
            after = static_cast<long>(remote_object_method_typed(b, gensym("self"), 0, nullptr, nullptr, 0, nullptr));
        });
        object_free(b);
        EXPECT_EQ(after, -1);
        EXPECT_EQ(zamserver_getobjectfromid(server, 2), nullptr);
        t_atom_long len = 5;
        char *c = reinterpret_cast<char *>(1);
        // Content exists only while a request is being carried out. Outside of one the call fails
        // and clears both outputs.
        EXPECT_EQ(zamserver_getcontent(&len, &c), -1);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(c, nullptr);
        typedmess(gensym("zam")->s_thing, gensym("stopzamserver"), 0, nullptr);
        EXPECT_EQ(zamserver_getinstance(), nullptr);
    }
}

// Objects made for the peer go with the server, and requests still waiting
// when it stops are answered with a failure.
TEST_F(Server, StoppingFailsWaitingRequestsAndFreesOwnedObjects) {
    const std::string url = start(false);
    s_targets_freed = 0;
    t_object *h = nullptr;
    client([&] {
        h = remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotetest_target"), 0, nullptr, 0, nullptr);
    });
    ASSERT_NE(h, nullptr);
    t_object *waiting = reinterpret_cast<t_object *>(1);
    // Started without the serving helper on purpose: nobody serves on this thread, so the request
    // stays in the queue until the server is stopped.
    std::thread t([&] { waiting = remote_object_get(url.c_str(), gensym("zam"), 0, nullptr); });
    for (int i = 0; i < 2000 && zamserver_connectionspending() == 0; ++i) usleep(1000);
    EXPECT_EQ(zamserver_connectionspending(), 1);
    typedmess(gensym("zam")->s_thing, gensym("stopzamserver"), 0, nullptr);
    t.join();
    EXPECT_EQ(waiting, nullptr);
    // The one object freed is the one made through the first handle, although that handle still
    // exists.
    EXPECT_EQ(s_targets_freed, 1);
    EXPECT_EQ(zamserver_getinstance(), nullptr);
    // The handle's own free finds nobody there.
    object_free(h);
}

// A request flagged not to run inside another request's wait is left
// queued while this thread waits for an answer; with both sides waiting,
// the client's read time-out ends it with a clear error, and the request
// runs on the next regular pass.
TEST_F(Server, FlaggedRequestsWaitForTheNextPassAndDeadlocksTimeOut) {
    const std::string url = start(false);
    zamremote::Limits l;
    // Set only after the server is reachable. The time-out is kept short because the flagged call
    // below has to run into it.
    l.readtimeout_ms = 400;
    zamremote::set_limits(l);
    // Unflagged, a call from the main thread to its own server is served
    // while it waits.
    t_object *h = remote_object_get(url.c_str(), gensym("zam"), 0, nullptr);
    ASSERT_NE(h, nullptr);
    PostCapture posts;
    EXPECT_EQ(remote_object_get_flags(url.c_str(), gensym("zam"), 1, 0, nullptr), nullptr);
    EXPECT_TRUE(posts.contains("remote: no answer to \"object_get\" from " + url + " within 400 ms")) << posts.dump();
    EXPECT_EQ(zamserver_connectionspending(), 1);
    // A regular pass runs the flagged request and empties the queue, although its client has
    // already given up.
    zamserver_serviceconnections(0);
    EXPECT_EQ(zamserver_connectionspending(), 0);
    object_free(h);
}

TEST_F(Server, StoppingFromInsideARequestWaitsForItsEnd) {
    const std::string url = start(false);
    t_object *h = nullptr;
    long r = -9;
    client([&] {
        h = remote_object_new_typed(url.c_str(), gensym("nobox"), gensym("remotetest_target"), 0, nullptr, 0, nullptr);
        // The result of 0 shows that the answer still went out before the server disappeared.
        r = static_cast<long>(remote_object_method_typed(h, gensym("stopserver"), 0, nullptr, nullptr, 0, nullptr));
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(zamserver_getinstance(), nullptr);
    object_free(h);
}

// A peer nests patchers no deeper than the limit: scripting a subpatcher
// into a patcher at the limit makes nothing, one level above it makes one.
TEST_F(Server, APeersScriptingNestsNoPatcherPastTheDepthLimit) {
    const std::string url = start(false);
    // The limit is 256 levels, so the innermost patcher sits at 255. The first round may still add
    // one below it, at 256; the second round starts from that new one and must add nothing.
    t_object *top = treetest::load_text(treetest::nested_json(static_cast<int>(zam_jpatcher::kMaxPatcherDepth) - 1));
    ASSERT_NE(top, nullptr);
    int levels = 0;
    t_object *patcher = treetest::deepest_subpatcher(top, &levels); // one above the limit
    PostCapture posts;
    for (bool atlimit : {false, true}) {
        SCOPED_TRACE(atlimit);
        const t_atom_long boxes = jpatcher_getboxcount(patcher);
        // Binding the patcher to a name is what lets the peer find it with a plain object_get.
        gensym("depthtest_patcher")->s_thing = patcher;
        t_object *h = nullptr;
        client([&] {
            h = remote_object_get(url.c_str(), gensym("depthtest_patcher"), 0, nullptr);
            t_atom args[5] = {S("newdefault"), S("a"), L(10), L(10), S("p")};
            if (h) remote_object_method_typed(h, gensym("script"), 5, args, nullptr, 0, nullptr);
        });
        ASSERT_NE(h, nullptr);
        object_free(h);
        if (atlimit) {
            EXPECT_EQ(jpatcher_getboxcount(patcher), boxes);
            EXPECT_TRUE(posts.contains("patchers nested deeper than the limit of 256 levels: not made")) << posts.dump();
        } else {
            ASSERT_EQ(jpatcher_getboxcount(patcher), boxes + 1);
            patcher = treetest::first_subpatcher(patcher);
            ASSERT_NE(patcher, nullptr);
        }
    }
    // The name is cleared before the tree is freed, or it would keep pointing at a destroyed
    // patcher.
    gensym("depthtest_patcher")->s_thing = nullptr;
    object_free(top);
}

TEST_F(Server, PeerUrlOnDemandFollowsTheCommandLine) {
    // No server and no command line: nothing.
    EXPECT_EQ(zamserver_getremoteurl(), nullptr);
    EXPECT_EQ(zamserver_getinstance(), nullptr);
    // The option stands between file names, so it has to be found within the line; the word after
    // it names the socket. Asking for the peer's address is then enough to create the server.
    std::string line = "a.zampat /sms ondemand b.zampat";
    g_zamapp_commandline = &line[0];
    EXPECT_EQ(zamserver_getremoteurl(), gensym("ondemand_LS"));
    ASSERT_NE(zamserver_getinstance(), nullptr);
    Connection c;
    EXPECT_TRUE(c.connect("ondemand"));
    typedmess(gensym("zam")->s_thing, gensym("stopzamserver"), 0, nullptr);
    // A name that is no socket name: an error, and no address.
    PostCapture posts;
    std::string bad = "/sms ../escape";
    g_zamapp_commandline = &bad[0];
    EXPECT_EQ(zamserver_getremoteurl(), nullptr);
    EXPECT_TRUE(posts.contains("zamserver: refused \"../escape\"")) << posts.dump();
    EXPECT_EQ(zamserver_getinstance(), nullptr);
    // Asking again gives no address either, so the refused name is not replaced by a default one.
    EXPECT_EQ(zamserver_getremoteurl(), nullptr);
    typedmess(gensym("zam")->s_thing, gensym("stopzamserver"), 0, nullptr);
    g_zamapp_commandline = nullptr;
    // With this flag set, the missing command line no longer means that there is no server: the
    // default name is used.
    g_zamapp_nocmdline = 1;
    EXPECT_EQ(zamserver_getremoteurl(), gensym("zok_LS"));
    typedmess(gensym("zam")->s_thing, gensym("stopzamserver"), 0, nullptr);
}

TEST_F(LocalSockets, StartzamserverMakesOneServerUntilStopzamserver) {
    t_object *zam = gensym("zam")->s_thing;
    ASSERT_EQ(zamserver_getinstance(), nullptr);
    // Without an address the message starts nothing.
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
    // A second start while a server runs changes nothing, neither the object nor its address. The
    // new name takes effect only after a stop, as the end of the test shows.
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

TEST(RemoteTrace, DebugipcSwitchesTheTraceOnAndOff) {
    t_object *zam = gensym("zam")->s_thing;
    t_atom a;
    atom_setlong(&a, 1);
    typedmess(zam, gensym("debugipc"), 1, &a);
    EXPECT_EQ(zamremote::g_zamremote_cpost_enable.load(), 1);
    // Switching the trace off is the second half of the check and also leaves the process-wide
    // switch off for the tests that follow.
    atom_setlong(&a, 0);
    typedmess(zam, gensym("debugipc"), 1, &a);
    EXPECT_EQ(zamremote::g_zamremote_cpost_enable.load(), 0);
}

} // namespace
