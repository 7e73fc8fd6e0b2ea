// The expression evaluator and the conditional object.
#include "builtin_test_support.h"

using builtin_test::Obj;
using builtin_test::out;
using builtin_test::run_cases;

namespace {

TEST(Expr, ArithmeticTypingAndPrecedence) {
    // One float operand makes the result float, even for a comparison: 3 > 2.5 gives f1 but 3 > 2
    // gives 1. Shift counts are taken modulo 32, so 1 << 33 shifts by 1 and gives 2. In the $i1 /
    // $i2 case the first message meets a divisor still at 0, which leaves the dividend unchanged;
    // the second divides by -1 and wraps to the same number. Only inlet 0 triggers, so other
    // inlets are set first.
    run_cases({
        {"expr $i1 + 3", {{0, "2"}}, "0:5"},
        {"expr $f1 + 3", {{0, "2.5"}}, "0:f5.5"},
        {"expr 7/2", {{0, "bang"}}, "0:3"},
        {"expr 7/2.", {{0, "bang"}}, "0:f3.5"},
        {"expr 7.5/0", {{0, "bang"}}, "0:f7.5"},
        {"expr 1 - 2 - 3", {{0, "bang"}}, "0:-4"},
        {"expr -2*3", {{0, "bang"}}, "0:-6"},
        {"expr 3 > 2.5", {{0, "bang"}}, "0:f1"},
        {"expr 3 > 2", {{0, "bang"}}, "0:1"},
        {"expr 0x1F", {{0, "bang"}}, "0:31"},
        {"expr (1 + 2) * 3", {{0, "bang"}}, "0:9"},
        {"expr 1 + 2 * 3", {{0, "bang"}}, "0:7"},
        {"expr 2 == 2 && 3 != 4", {{0, "bang"}}, "0:1"},
        {"expr ~0 ^ 5", {{0, "bang"}}, "0:-6"},
        {"expr !0 + !7", {{0, "bang"}}, "0:1"},
        {"expr 1 << 33", {{0, "bang"}}, "0:2"},
        {"expr -8 >> 1", {{0, "bang"}}, "0:-4"},
        {"expr 2147483647 + 1", {{0, "bang"}}, "0:-2147483648"},
        {"expr $i1 / $i2", {{0, "-2147483648"}, {1, "-1"}, {0, "-2147483648"}}, "0:-2147483648, 0:-2147483648"},
        {"expr $i1 % -1", {{0, "-2147483648"}}, "0:0"},
        {"expr $i1 + $f2", {{1, "0.5"}, {0, "1"}}, "0:f1.5"},
        {"expr $i1", {{0, "2.9"}}, "0:2"},
        {"expr $f1", {{0, "2"}}, "0:f2"},
        {"expr $i1 + $i2", {{0, "1 2"}}, "0:3"},
    });
}

TEST(Expr, Functions) {
    // Result types follow the function as well as its arguments: pow of two ints stays an int,
    // while sqrt(16) is a float. Equal bounds make random(3, 3) predictable enough to compare.
    run_cases({
        {"expr fact(0)", {{0, "bang"}}, "0:0"}, // kept as 0: saved patchers rely on it
        {"expr fact(5)", {{0, "bang"}}, "0:120"},
        {"expr random(3, 3)", {{0, "bang"}, {0, "bang"}}, "0:3, 0:3"},
        {"expr min(2, 1.5)", {{0, "bang"}}, "0:f1.5"},
        {"expr rez(2, 1.5)", {{0, "bang"}}, "0:2"},
        {"expr pow(2, 10)", {{0, "bang"}}, "0:1024"},
        {"expr pow(2., 0.5)", {{0, "bang"}}, "0:f1.41421"},
        {"expr int(2.7) + float(1)", {{0, "bang"}}, "0:f3"},
        {"expr sqrt(16)", {{0, "bang"}}, "0:f4"},
        {"expr abs(-3) + abs(-1.5)", {{0, "bang"}}, "0:f4.5"},
        {"expr atan2(0, 1)", {{0, "bang"}}, "0:f0"},
        {"expr bitfill(3) + bitfill(2)", {{0, "bang"}}, "0:127"},
        {"expr ln(1) + log(1) + log10(100)", {{0, "bang"}}, "0:f2"},
    });
}

TEST(Expr, InletsFollowTheHighestSlot) {
    // A lone $i3 still makes three inlets, because the highest slot number counts and not how many
    // slots are used.
    Obj o("expr $i3");
    ASSERT_TRUE(o);
    EXPECT_EQ(o.inlets(), 3);
    Obj f("expr $f2 + $i1");
    EXPECT_EQ(f.inlets(), 2);
    EXPECT_EQ(f.assist(1, 0), " Evaluate Expression, int $i1, float $f1, table $s1");
    EXPECT_EQ(f.assist(1, 1), "int $i2, float $f2, table $s2");
    EXPECT_EQ(f.assist(2, 0), " Expression Result");
}

TEST(Expr, MalformedExpressionsPostAndMakeNothing) {
    struct Bad {
        const char *box;
        const char *message;
    } cases[] = {
        {"expr - - 2", "missing operand"},
        {"expr 1e5", "expr: syntax error 1e5 "},
        {"expr", "missing an expression"},
        {"expr $i1 + $f1", "inlets can only have one type: $i1 + $f1 "},
        {"expr (1 + 2", "open parenthesis not matched"},
        {"expr 1 + 2)", "parenthesis or brackets not matched"},
        {"expr foo(1)", "function foo not found"},
        {"expr foo", "bad string \"foo\""},
        {"expr pow(1)", "function \"pow\" needs 2 arguments"},
        {"expr 1 2", "missing operation"},
        {"expr $i0", "inlet out of range: $i0 "},
        {"expr $x1", "syntax error $x1 "},
        {"expr 1 = 2", "syntax error 1 = 2 "},
        {"expr ()", "empty \"()\""},
        {"expr sqrt()", "missing argument"},
        {"expr 1 , 2", "illegal comma"},
        {"expr \\\"foo\\\" + 1", "symbols allowed for functions only"},
    };
    for (const Bad &b : cases) {
        // A new capture for each box keeps a message posted by an earlier case from satisfying
        // this one.
        PostCapture posts;
        Obj o(b.box);
        EXPECT_FALSE(o) << b.box;
        EXPECT_TRUE(posts.has(b.message)) << b.box << "\n" << posts.dump();
    }
}

TEST(Expr, DivisionByZeroMessages) {
    PostCapture posts;
    Obj o("expr 7 % $i1");
    out();
    o.send("0");
    EXPECT_EQ(out(), "0:0");
    EXPECT_TRUE(posts.has("divide by zero detected"));
    // Without this the message from the integer case would still be there and the EXPECT_FALSE
    // below would fail.
    posts.clear();
    Obj f("expr 7.5 / $i1");
    f.send("0");
    EXPECT_EQ(out(), "0:f7.5");
    EXPECT_FALSE(posts.has("divide by zero detected")); // a float dividend: no message
}

// A "tabledata" object for table references.
struct t_tab {
    // Must stay the first field: the pointer from obj_new is cast to t_tab, and &t->ob is later
    // bound and freed as the object.
    t_object ob;
    // Borrowed storage: SetUp points it at the fixture's array, so freeing the object leaves the
    // values alone.
    t_atom_long *data;
    t_atom_long size;
};
t_messlist *s_tab_class;
// Hands out the address of the data field, not a copy of the pointer, so the handle is good only
// while the object lives.
void tab_gethandle(t_tab *x, t_atom_long ***hp) { *hp = &x->data; }
void tab_getsize(t_tab *x, t_atom_long *sp) { *sp = x->size; }
void c_tab(void) {
    c_new(gensym("tabledata"), nullptr, sizeof(t_tab), 0, 0);
    // A_CANT marks a method that typed patcher messages can't call; its arguments are raw pointers
    // passed by C code.
    c_addmess(as_method(tab_gethandle), gensym("gettabhandle"), A_CANT, 0);
    c_addmess(as_method(tab_getsize), gensym("getsize"), A_CANT, 0);
}

class ExprTables : public ::testing::Test {
protected:
    void SetUp() override {
        t = static_cast<t_tab *>(obj_new(&s_tab_class, as_method(c_tab)));
        t->data = values;
        t->size = 3;
        // The expressions find the table through this symbol, so the name must match the one in
        // the box texts.
        gensym("etab")->s_thing = &t->ob;
    }
    void TearDown() override {
        // Unbound before the object is freed, so the symbol never points at released memory.
        gensym("etab")->s_thing = nullptr;
        freeobject(&t->ob);
    }
    t_tab *t = nullptr;
    // googletest builds a new fixture for each test, so a value written by store doesn't carry
    // over to another one.
    t_atom_long values[3] = {10, 20, 30};
};

TEST_F(ExprTables, ReferencesInterpolateAndWrapWithoutReadingOutside) {
    // Index 1.5 lies halfway between 20 and 30, giving 25. Whole indices wrap modulo 3: 4 and -2
    // both reach element 1, -4 reaches element 2. The end index of Avg is exclusive, so 0 to 2
    // averages 10 and 20; an end of -1 runs through the last element, so Sum gives 20 + 30, plus
    // the average 20. The store case must follow the sums, since it changes element 1.
    run_cases({
        {"expr etab[1.5]", {{0, "bang"}}, "0:25"},
        {"expr etab[$i1]", {{0, "4"}, {0, "-2"}, {0, "-4"}}, "0:20, 0:20, 0:30"},
        {"expr size(\\\"etab\\\") + sum(\\\"etab\\\")", {{0, "bang"}}, "0:63"},
        {"expr Sum(\\\"etab\\\", 1, -1) + avg(\\\"etab\\\")", {{0, "bang"}}, "0:70"},
        {"expr Avg(\\\"etab\\\", 0, 2)", {{0, "bang"}}, "0:15"},
        {"expr store(\\\"etab\\\", 4, 7)", {{0, "bang"}}, "0:7"},
        {"expr $s1[0]", {{0, "symbol etab"}}, "0:10"},
    });
    EXPECT_EQ(values[1], 7); // 4 modulo 3
    // The index -1 names the table: a symbol result is not sent.
    PostCapture posts;
    Obj o("expr etab[-1]");
    out();
    o.send("bang");
    EXPECT_EQ(out(), "");
    EXPECT_TRUE(posts.contains("unrecognized result")) << posts.dump();
    Obj missing("expr nope[0]");
    missing.send("bang");
    EXPECT_TRUE(posts.has("no such table \"nope\"")) << posts.dump();
}

TEST(ExprInterface, NewAndEvalForOtherCode) {
    std::vector<t_atom> a = builtin_test::atoms("$i1 * $f2");
    t_atom types[9];
    void *e = expr_new(static_cast<long>(a.size()), a.data(), types);
    ASSERT_TRUE(e);
    // The slot types come back in order, 1 for int and 2 for float; the 0 after them marks a slot
    // the expression doesn't use.
    EXPECT_EQ(types[0].a_type, 1);
    EXPECT_EQ(types[1].a_type, 2);
    EXPECT_EQ(types[2].a_type, 0);
    std::vector<t_atom> in = builtin_test::atoms("3 1.5");
    t_atom result;
    EXPECT_EQ(expr_eval(e, 2, in.data(), &result), 1);
    EXPECT_EQ(result.a_type, A_FLOAT);
    EXPECT_FLOAT_EQ(result.a_w.w_float, 4.5f);
    // Fewer atoms: the rest of the slots read as 0.
    EXPECT_EQ(expr_eval(e, 1, in.data(), &result), 1);
    EXPECT_FLOAT_EQ(result.a_w.w_float, 0.0f);
    expr_free(e);

    PostCapture posts;
    Obj notexpr("int");
    EXPECT_EQ(expr_eval(notexpr.x, 0, nullptr, &result), 0);
    EXPECT_TRUE(posts.has("invalid object for expr_eval"));
    std::vector<t_atom> bad = builtin_test::atoms("1 +");
    // The type array may be null, and a failed parse returns null, so there is nothing to free
    // here.
    EXPECT_EQ(expr_new(static_cast<long>(bad.size()), bad.data(), nullptr), nullptr);
    EXPECT_TRUE(posts.has("bad expression 1 + ")) << posts.dump();
}

TEST(If, ThenElseOut2AndSend) {
    // A condition is true when nonzero without truncation, so 0.5 passes. A false condition with
    // no else sends nothing.
    run_cases({
        {"if $i1 > 5 then out2 big else small", {{0, "7"}, {0, "3"}}, "1:big, 0:small"},
        {"if $f1 then yes", {{0, "0.5"}, {0, "0"}}, "0:yes"},
        {"if $i1 then $i2 done else $f3", {{1, "4"}, {2, "1.5"}, {0, "1"}, {0, "0"}}, "0:list 4 done, 0:f1.5"},
        {"if 1 then 5", {{0, "bang"}}, "0:5"},
    });
    Obj target("int");
    gensym("iffoo")->s_thing = target.x;
    Obj s("if $i1 == 1 then send iffoo $i2");
    ASSERT_TRUE(s);
    EXPECT_EQ(s.inlets(), 2);
    out();
    s.send(1, "42");
    s.send(0, "1");
    EXPECT_EQ(out(), "0:42"); // the target's own outlet: it received 42 as int
    // Cleared while target still exists, because its destructor runs at the end of the test.
    gensym("iffoo")->s_thing = nullptr;
}

TEST(If, SlotTypesAndErrors) {
    PostCapture posts;
    Obj o("if $i1 then $i1");
    ASSERT_TRUE(o);
    out();
    // Stores the value truncated to 2 without output; the bang then evaluates with it.
    o.send("set 2.7");
    o.send("bang");
    EXPECT_EQ(out(), "0:2");
    o.send("set foo");
    EXPECT_TRUE(posts.has("type conflict, 0, if 1, in 3")) << posts.dump();
    Obj none("if 1 yes");
    EXPECT_FALSE(none);
    EXPECT_TRUE(posts.has("if: missing then"));
    // The words before "then" are compiled as an expression of their own, and here the + lacks its
    // right operand.
    Obj bad("if 1 + then x");
    EXPECT_FALSE(bad);
    EXPECT_TRUE(posts.contains("bad expression"));
}

} // namespace
