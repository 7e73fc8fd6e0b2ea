// bag, grab, print and table access.
#include "builtin_test_support.h"

using builtin_test::Obj;
using builtin_test::out;

namespace {

TEST(Bag, ModesDuplicatesAndOutput) {
    struct Case {
        const char *box;
        std::vector<std::pair<long, const char *>> steps;
        const char *expected;
    } cases[] = {
        {"bag", {{0, "5"}, {0, "bang"}}, ""}, // a new bag removes: nothing is added
        {"bag", {{0, "5 1"}, {0, "5 1"}, {0, "bang"}}, "0:5"},
        {"bag x", {{0, "5 1"}, {0, "5 1"}, {0, "bang"}}, "0:5, 0:5"},
        {"bag", {{1, "1"}, {0, "1"}, {0, "2"}, {0, "3"}, {0, "bang"}}, "0:3, 0:2, 0:1"},
        {"bag", {{1, "1"}, {0, "1"}, {0, "2"}, {1, "0"}, {0, "1"}, {0, "length"}}, "0:1"},
        {"bag", {{1, "1"}, {0, "1"}, {0, "2"}, {0, "cut"}, {0, "cut"}, {0, "cut"}}, "0:1, 0:2"},
        {"bag", {{1, "1"}, {0, "4"}, {0, "clear"}, {0, "bang"}, {0, "2.7"}, {0, "bang"}}, "0:2"},
    };
    for (const Case &c : cases) {
        out();
        Obj o(c.box);
        ASSERT_TRUE(o);
        for (auto &s : c.steps) o.send(s.first, s.second);
        EXPECT_EQ(out(), c.expected) << c.box;
    }
}

TEST(Bag, SendPassesValuesOrTheLength) {
    Obj target("int");
    gensym("bag_target")->s_thing = target.x;
    Obj b("bag");
    b.send(1, "1");
    b.send("4");
    b.send("9");
    out();
    b.send("send bag_target");
    EXPECT_EQ(out(), "0:9, 0:4");
    b.send("send bag_target length");
    EXPECT_EQ(out(), "0:2");
    gensym("bag_target")->s_thing = nullptr;
    PostCapture posts;
    b.send("send 3");
    EXPECT_TRUE(posts.has("missing or incorrect arguments to send")) << posts.dump();
}

TEST(Print, PostsEachMessageAttributedToTheObject) {
    PostCapture posts;
    Obj p("print");
    ASSERT_TRUE(p);
    p.send("bang");
    p.send("5");
    p.send("2.5");
    p.send("1 2.5 foo");
    p.send("foo");
    p.send("foo 1 \"a b\"");
    std::vector<std::string> texts;
    for (auto &e : posts.entries())
        if (e.object == p.x) texts.push_back(e.text);
    const std::vector<std::string> want = {"bang", "5", "2.500000", "1 2.5 foo", "foo ", "foo 1 a b"};
    EXPECT_EQ(texts, want) << posts.dump();
}

TEST(Print, PostnameAnswersTheName) {
    struct Case {
        const char *box;
        const char *name;
    } cases[] = {{"print", ""}, {"print 5", "5"}, {"print mine", "mine"}};
    for (const Case &c : cases) {
        Obj p(c.box);
        t_symbol *answer = nullptr;
        zgetfn(p.x, gensym("postname"))(p.x, &answer);
        ASSERT_TRUE(answer);
        EXPECT_STREQ(answer->s_name, c.name) << c.box;
    }
}

TEST(Grab, CatchesWhatTheConnectedObjectSends) {
    Obj g("grab 1");
    Obj plus("+ 10", 10);
    ASSERT_TRUE(g && plus);
    // The grab's rightmost outlet goes to the adder; the adder's own outlet
    // (probed) must stay silent while the grab's result outlet gets 13.
    outlet_add(outlet_nth(g.x, 1), plus.x);
    out();
    g.send("3");
    // Newest connection first: the adder (its result comes out of the
    // grab), then the fixture's probe on the connection outlet.
    EXPECT_EQ(out(), "0:13, 1:3");
    plus.send("1");
    EXPECT_EQ(out(), "10:11"); // afterwards the adder's outlet is its own again
}

TEST(Grab, ByNameReachesTheObjectsBelowEveryReceive) {
    Obj g("grab 1 grabbus");
    Obj r("receive grabbus", 20);
    Obj plus("+ 10", 10);
    ASSERT_TRUE(g && r && plus);
    outlet_add(outlet_nth(r.x, 0), plus.x);
    out();
    g.send("5");
    // The adder answers out of the grab; the fixture's probe below the receive
    // hears the message itself.
    EXPECT_EQ(out(), "0:15, 20:5");
    // An object bound to the name that is not a hub gets the message itself.
    Obj direct("* 2", 30);
    Obj g2("grab 1 grabdirect");
    gensym("grabdirect")->s_thing = direct.x;
    out();
    g2.send("4");
    EXPECT_EQ(out(), "0:8");
    gensym("grabdirect")->s_thing = nullptr;
}

// A "tabledata" class for the table functions.
struct t_tab {
    t_object ob;
    t_atom_long *data;
    t_atom_long size;
    long modified;
};
t_messlist *s_tab_class;
void tab_gethandle(t_tab *x, t_atom_long ***hp) { *hp = &x->data; }
void tab_getsize(t_tab *x, t_atom_long *sp) { *sp = x->size; }
void c_tab(void) {
    c_new(gensym("tabledata"), nullptr, sizeof(t_tab), 0, 0);
    c_addmess(as_method(tab_gethandle), gensym("gettabhandle"), A_CANT, 0);
    c_addmess(as_method(tab_getsize), gensym("getsize"), A_CANT, 0);
}

TEST(Tables, GetAndDirtyOnlyForTabledata) {
    auto *t = static_cast<t_tab *>(obj_new(&s_tab_class, as_method(c_tab)));
    t_atom_long values[3] = {10, 20, 30};
    t->data = values;
    t->size = 3;
    t_symbol *name = gensym("tables_t1");
    name->s_thing = &t->ob;
    t_atom_long **h = nullptr;
    t_atom_long size = 0;
    EXPECT_EQ(table_get(name, &h, &size), 0);
    ASSERT_TRUE(h);
    EXPECT_EQ((*h)[2], 30);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(table_dirty(name), 0);

    Obj other("int");
    name->s_thing = other.x;
    t_atom_long **h2 = reinterpret_cast<t_atom_long **>(0x1);
    t_atom_long size2 = 77;
    EXPECT_EQ(table_get(name, &h2, &size2), -1);
    EXPECT_EQ(h2, reinterpret_cast<t_atom_long **>(0x1));
    EXPECT_EQ(size2, 77);
    EXPECT_EQ(table_dirty(gensym("tables_nothing")), -1);
    name->s_thing = nullptr;
    freeobject(&t->ob);
}

} // namespace
