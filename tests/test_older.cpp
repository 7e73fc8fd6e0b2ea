// The older interface: external-object errors, string lists and
// assistance texts, inlet information, event serial numbers and named
// connections.
#include "zam_test_support.h"

#include "zam/zam_older.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A string list in the resource form.
std::vector<unsigned char> strlist(const std::vector<std::string> &strings) {
    // The layout is a native-order short holding the count, then for each string one length byte
    // and its characters with no terminator. {"a", "b"} gives the short 2 followed by 1 'a' 1 'b'.
    // The length byte limits a string to 255 characters.
    std::vector<unsigned char> out(sizeof(short));
    const short n = static_cast<short>(strings.size());
    std::memcpy(out.data(), &n, sizeof n);
    for (const std::string &s : strings) {
        out.push_back(static_cast<unsigned char>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// ---------------------------------------------------------------------------
// Errors.
// ---------------------------------------------------------------------------

TEST(OlderErrors, ExternalObjectErrorsPostTheirHeaderAndText) {
    PostCapture cap;
    exterror("inlet %ld out of range", 12L);
    c_notyet();
    EXPECT_TRUE(cap.has("\xA5 external object error:")) << cap.dump();
    EXPECT_TRUE(cap.has("inlet 12 out of range")) << cap.dump();
    EXPECT_TRUE(cap.has("function not yet implemented")) << cap.dump();
    EXPECT_EQ(callback_new(), nullptr);
}

// ---------------------------------------------------------------------------
// String lists and assistance.
// ---------------------------------------------------------------------------

TEST(OlderStrings, StringsByNumberAndIndex) {
    // 200 does not fit a signed char, so this string is found whole, and "third" after it, only if
    // the length byte is read as unsigned.
    const std::string longone(200, 'x');
    const auto list = strlist({"first", longone, "third"});
    sysres_addstring(list.data(), 3001);
    // Strings are numbered from 1, and 0 also gives the first. Number 4 is past the three strings
    // and 3002 has no list, so both give -1 and an empty text.
    const struct {
        short number, n, result;
        std::string text;
    } cases[] = {
        {3001, 0, 0, "first"}, {3001, 1, 0, "first"}, {3001, 2, 0, longone},
        {3001, 3, 0, "third"}, {3001, 4, -1, ""},     {3002, 1, -1, ""},
    };
    for (const auto &c : cases) {
        char dst[ASSIST_STRING_MAXSIZE];
        // The old contents show that a failed lookup still writes an empty string instead of
        // leaving the buffer as it was.
        std::strcpy(dst, "junk");
        EXPECT_EQ(sysres_getstring(c.number, c.n, dst), c.result) << c.n;
        EXPECT_EQ(std::string(dst), c.text) << c.n;
    }
    // A later list replaces the earlier one of the same number.
    const auto two = strlist({"a", "b"});
    sysres_addstring(two.data(), 3001);
    char dst[ASSIST_STRING_MAXSIZE];
    // String 3 existed in the earlier list, so this failure shows that nothing of that list is
    // still consulted.
    EXPECT_EQ(sysres_getstring(3001, 3, dst), -1);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(sysres_getstring(3001, 2, dst), 0);
    EXPECT_STREQ(dst, "b");
    sysres_addstring(nullptr, 3001);
}

TEST(OlderStrings, AssistanceTextsPickInletOrOutletStringsAndStayInTheBuffer) {
    const auto list = strlist({"in %ld", "in right", "out %s", "%s%s"});
    sysres_addstring(list.data(), 3100);
    // The 32 extra bytes lie past the assistance buffer size and serve as a guard area for the
    // overrun check below.
    char dst[ASSIST_STRING_MAXSIZE + 32];
    // The second argument picks inlet (1) or outlet (2), the third is the index, and the next two
    // are the numbers of the first inlet and first outlet strings. Outlet 0 is string 3 + 0, "out
    // %s"; outlet 5 would be string 8, which a list of four does not have.
    assist_string(3100, 1, 0, 1, 3, dst, 7L);
    EXPECT_STREQ(dst, "in 7");
    assist_string(3100, 1, 1, 1, 3, dst);
    EXPECT_STREQ(dst, "in right");
    assist_string(3100, 2, 0, 1, 3, dst, "signal");
    EXPECT_STREQ(dst, "out signal");
    assist_string(3100, 2, 5, 1, 3, dst);
    EXPECT_STREQ(dst, "") << "no such string";

    // A long text is cut to the assistance buffer and terminated.
    std::memset(dst, '#', sizeof dst);
    const std::string big(400, 'z');
    // Outlet 1 is string 4, "%s%s", so the formatted text would be 800 characters long.
    assist_string(3100, 2, 1, 1, 3, dst, big.c_str(), big.c_str());
    EXPECT_EQ(std::strlen(dst), static_cast<size_t>(ASSIST_STRING_MAXSIZE - 1));
    for (size_t i = ASSIST_STRING_MAXSIZE; i < sizeof dst; i++) EXPECT_EQ(dst[i], '#') << i;
    sysres_addstring(nullptr, 3100);
}

TEST(OlderStrings, OnlyTheLeftmostInletIsHot) {
    for (t_atom_long index : {0, 1, 5}) {
        char flag = 0;
        stdinletinfo(nullptr, nullptr, index, &flag);
        EXPECT_EQ(flag, index ? 1 : 0) << index;
    }
}

// ---------------------------------------------------------------------------
// Event serial numbers.
// ---------------------------------------------------------------------------

TEST(OlderEvents, EachThreadKindCountsItsOwnEvents) {
    // Counts are compared with starting values, because earlier events in the same process may
    // already have moved them.
    const t_atom_long main0 = evnum_get();
    t_atom_long other0 = 0, other1 = 0;
    std::thread([&] { other0 = evnum_get(); }).join();
    // A non-null address is all that is needed as a marker here; the increment on this thread must
    // clear the binding.
    gensym("")->s_thing = reinterpret_cast<t_object *>(&other0);
    evnum_incr();
    EXPECT_EQ(gensym("")->s_thing, nullptr);
    EXPECT_EQ(evnum_get(), main0 + 1);
    // This is a different thread from the one that read other0, yet its count goes on from there:
    // the count belongs to the kind of thread, not to the single thread. The join makes other1
    // readable afterwards.
    std::thread([&] {
        evnum_incr();
        evnum_incr();
        other1 = evnum_get();
    }).join();
    EXPECT_EQ(other1, other0 + 2);
    EXPECT_EQ(evnum_get(), main0 + 1);
}

// ---------------------------------------------------------------------------
// Named connections.
// ---------------------------------------------------------------------------

struct Node {
    // The object header has to come first, since the same pointer is used both as a Node and as a
    // t_object.
    t_object ob;
    const char *name;
    // Next client in the chain. The client holds the storage, but the connection code writes it
    // through the address that node_link hands out.
    Node *link;
};

std::vector<std::string> g_heard;
// Both class pointers start null and go by address to obj_new, together with the setup function
// that defines the class.
t_messlist *s_node_class = nullptr;
t_messlist *s_other_class = nullptr;

// Entries read "client what server", such as "a newserver s1", with "-" for a null server. Servers
// of both classes are Nodes, which the cast relies on.
void heard(Node *x, const char *what, void *server) {
    g_heard.push_back(std::string(x->name) + " " + what + " " + (server ? static_cast<Node *>(server)->name : "-"));
}
void *node_freeserver(Node *x, void *server, void *) {
    heard(x, "freeserver", server);
    return nullptr;
}
void *node_newserver(Node *x, void *server, void *) {
    heard(x, "newserver", server);
    return nullptr;
}
void *node_hello(Node *x, void *server, void *arg) {
    // The word recorded is the text passed to connection_send, not the message name, so the entry
    // also proves that the argument arrived.
    heard(x, static_cast<const char *>(arg), server);
    return nullptr;
}

void node_setup(void *) {
    c_new(gensym("older_test_node"), nullptr, sizeof(Node), 0, 0);
    addmess(as_method(node_freeserver), "freeserver", A_CANT, 0);
    addmess(as_method(node_newserver), "newserver", A_CANT, 0);
    addmess(as_method(node_hello), "hello", A_CANT, 0);
}
void other_setup(void *) { c_new(gensym("older_test_other"), nullptr, sizeof(Node), 0, 0); }

// Gives the connection code both the current link and the address of the field, so it can walk and
// relink the chain without knowing the layout of Node.
void *node_link(void *client, void ***cell) {
    auto *n = static_cast<Node *>(client);
    *cell = reinterpret_cast<void **>(&n->link);
    return n->link;
}

class Connections : public ::testing::Test {
protected:
    Node *node(const char *name, bool other = false) {
        auto *n = static_cast<Node *>(obj_new(other ? &s_other_class : &s_node_class, as_method(other ? other_setup : node_setup)));
        n->name = name;
        // Being non-null, this value makes the later check for a null b->link prove that joining
        // sets the field.
        n->link = reinterpret_cast<Node *>(&n->link); // garbage until it joins
        m_nodes.push_back(n);
        return n;
    }
    void SetUp() override { g_heard.clear(); }
    void TearDown() override {
        // The test bodies take their clients and current server off the connection before this
        // runs; otherwise a chain could still lead to freed nodes.
        for (Node *n : m_nodes) freeobject(&n->ob);
    }
    std::vector<Node *> m_nodes;
    t_symbol *cls = gensym("older_test_node");
};

TEST_F(Connections, ClientsHearTheServerInChainOrder) {
    Node *a = node("a"), *b = node("b"), *s1 = node("s1"), *s2 = node("s2");
    EXPECT_EQ(connection_client(a, "bus", cls, node_link), nullptr) << "no server yet";
    EXPECT_EQ(connection_client(b, "bus", cls, node_link), nullptr);
    EXPECT_EQ(connection_client(b, "bus", cls, node_link), nullptr) << "joining twice changes nothing";
    // Clients are appended in joining order, and the repeated join of b has not linked it to
    // itself.
    EXPECT_EQ(a->link, b);
    EXPECT_EQ(b->link, nullptr);
    connection_server(s1, "bus");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a newserver s1", "b newserver s1"}));
    g_heard.clear();
    // A second server: the first leaves, then the new one arrives.
    connection_server(s2, "bus");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a freeserver s1", "b freeserver s1", "a newserver s2",
                                                 "b newserver s2"}));
    g_heard.clear();
    char text[] = "hello";
    connection_send(s1, "bus", gensym("hello"), text);
    EXPECT_TRUE(g_heard.empty()) << "only the server sends";
    connection_send(s2, "bus", gensym("hello"), text);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a hello s2", "b hello s2"}));
    // A client that joins late learns of the present server from the return value.
    EXPECT_EQ(connection_client(node("c"), "bus", cls, node_link), s2);

    g_heard.clear();
    // Removing the head of the chain must leave b and c reachable.
    connection_delete(a, "bus");
    connection_send(s2, "bus", gensym("hello"), text);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"b hello s2", "c hello s2"}));
    connection_delete(b, "bus");
    // The last node made is c, which has no variable of its own.
    connection_delete(m_nodes.back(), "bus");

    // With no client left the server's leaving ends the connection.
    connection_delete(s2, "bus");
    EXPECT_EQ(gensym("bus.connect")->s_thing, nullptr);
}

TEST_F(Connections, AServerOfAnotherClassRefusesTheClient) {
    Node *s = node("s", true), *a = node("a");
    connection_server(s, "typed");
    // -1 tells a server of the wrong class apart from null, which means that there is no server
    // yet.
    EXPECT_EQ(connection_client(a, "typed", cls, node_link), reinterpret_cast<void *>(-1));
    char text[] = "hello";
    connection_send(s, "typed", gensym("hello"), text);
    EXPECT_TRUE(g_heard.empty());
    connection_delete(s, "typed");
    EXPECT_EQ(gensym("typed.connect")->s_thing, nullptr);
}

TEST_F(Connections, TheServerLeavingTellsTheClientsAndKeepsThem) {
    Node *s = node("s"), *a = node("a"), *t = node("t");
    connection_server(s, "keep");
    EXPECT_EQ(connection_client(a, "keep", cls, node_link), s);
    connection_delete(s, "keep");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a freeserver s"}));
    // The remaining client keeps the connection bound, so a later server can still find it.
    EXPECT_NE(gensym("keep.connect")->s_thing, nullptr);
    g_heard.clear();
    connection_server(t, "keep");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a newserver t"}));
    connection_delete(a, "keep");
    connection_delete(t, "keep");
    EXPECT_EQ(gensym("keep.connect")->s_thing, nullptr);
}

TEST_F(Connections, LongNamesAreCutAndForeignBindingsAreReplaced) {
    Node *s = node("s");
    const std::string longname(300, 'n');
    connection_server(s, longname.c_str());
    // The name is cut to 246 characters before the 8 of ".connect" are added, 254 in all. Deleting
    // with the same long name must arrive at the same symbol.
    t_symbol *cut = gensym((std::string(246, 'n') + ".connect").c_str());
    EXPECT_NE(cut->s_thing, nullptr);
    connection_delete(s, longname.c_str());
    EXPECT_EQ(cut->s_thing, nullptr);

    // A name bound to something else is no connection: a new one takes it.
    t_symbol *name = gensym("taken.connect");
    name->s_thing = &s->ob;
    Node *a = node("a");
    EXPECT_EQ(connection_client(a, "taken", cls, node_link), nullptr);
    EXPECT_NE(name->s_thing, &s->ob);
    connection_server(s, "taken");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a newserver s"}));
    connection_delete(a, "taken");
    connection_delete(s, "taken");
    EXPECT_EQ(name->s_thing, nullptr);
}

} // namespace
