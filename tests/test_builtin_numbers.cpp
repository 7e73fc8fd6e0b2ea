// The operator and number objects, made by name through "#N" and driven
// along cords.
#include "builtin_test_support.h"

#include <climits>

using builtin_test::Obj;
using builtin_test::out;
using builtin_test::run_cases;

namespace {

TEST(Operators, IntegerResults) {
    run_cases({
        {"+ 5", {{0, "3"}}, "0:8"},
        {"- 5", {{0, "3"}}, "0:-2"},
        {"* 3", {{0, "-4"}}, "0:-12"},
        {"/", {{0, "7"}}, "0:7"},         // no argument divides by 1
        {"/ 0", {{0, "7"}}, "0:7"},       // a zero argument is stored as 1
        {"/ 2", {{1, "0"}, {0, "7"}}, "0:7"},
        {"/ 2", {{0, "-7"}}, "0:-3"},     // truncates toward zero
        {"% 0", {{0, "7"}}, "0:0"},
        {"% 3", {{0, "-7"}}, "0:-1"},     // the sign of the left operand
        {"<< 33", {{0, "1"}}, "0:2"},     // shift counts are taken modulo 32
        {">> 1", {{0, "-3"}}, "0:-2"},    // arithmetic shift
        {"& 6", {{0, "3"}}, "0:2"},
        {"| 6", {{0, "3"}}, "0:7"},
        {"&& 6", {{0, "3"}, {0, "0"}}, "0:1, 0:0"},
        {"|| 0", {{0, "0"}, {0, "2"}}, "0:0, 0:1"},
        {"> 2", {{0, "3"}, {0, "2"}}, "0:1, 0:0"},
        {">= 2", {{0, "2"}}, "0:1"},
        {"< 2", {{0, "1"}}, "0:1"},
        {"<= 2", {{0, "3"}}, "0:0"},
        {"== 2", {{0, "2"}}, "0:1"},
        {"!= 2", {{0, "2"}}, "0:0"},
        {"+ 1", {{0, "2.9"}}, "0:3"},     // a float into the integer variant is truncated
        {"+", {{0, "1 2"}}, "0:3"},       // the list sets the right operand, then triggers
        {"+ 1", {{0, "set 10"}, {0, "bang"}}, "0:11"},
    });
}

TEST(Operators, BangAndFloatComputeWithTheBoxsOwnOperator) {
    // Each integer operator's bang and float input compute with that
    // operator, not another's.
    run_cases({
        {"- 1", {{0, "set 10"}, {0, "bang"}, {0, "4.5"}}, "0:9, 0:3"},
        {"* 3", {{0, "set 10"}, {0, "bang"}, {0, "4.5"}}, "0:30, 0:12"},
        {"/ 3", {{0, "set 10"}, {0, "bang"}, {0, "4.5"}}, "0:3, 0:1"},
        {"% 3", {{0, "set 10"}, {0, "bang"}, {0, "4.5"}}, "0:1, 0:1"},
        {"> 3", {{0, "set 10"}, {0, "bang"}, {0, "2.5"}}, "0:1, 0:0"},
        {">= 3", {{0, "set 3"}, {0, "bang"}, {0, "2.5"}}, "0:1, 0:0"},
        {"< 3", {{0, "set 10"}, {0, "bang"}, {0, "2.5"}}, "0:0, 0:1"},
        {"<= 3", {{0, "set 3"}, {0, "bang"}, {0, "4.5"}}, "0:1, 0:0"},
        {"== 3", {{0, "set 3"}, {0, "bang"}, {0, "4.5"}}, "0:1, 0:0"},
        {"!= 3", {{0, "set 3"}, {0, "bang"}, {0, "4.5"}}, "0:0, 0:1"},
        {"& 6", {{0, "set 3"}, {0, "bang"}, {0, "12.5"}}, "0:2, 0:4"},
        {"| 6", {{0, "set 3"}, {0, "bang"}, {0, "8.5"}}, "0:7, 0:14"},
        {"&& 6", {{0, "set 3"}, {0, "bang"}, {0, "0.5"}}, "0:1, 0:0"},
        {"|| 0", {{0, "set 3"}, {0, "bang"}, {0, "0.5"}}, "0:1, 0:0"},
        {"<< 2", {{0, "set 3"}, {0, "bang"}, {0, "4.5"}}, "0:12, 0:16"},
        {">> 1", {{0, "set 10"}, {0, "bang"}, {0, "-3.5"}}, "0:5, 0:-2"},
    });
}

TEST(Operators, WrapAndTheSmallestNumberDividedByMinusOne) {
    // 32-bit results wrap; the smallest number divided by -1 gives itself
    // (its remainder 0) instead of trapping.
    run_cases({
        {"+ 1", {{0, "2147483647"}}, "0:-2147483648"},
        {"* 65536", {{0, "65536"}}, "0:0"},
        {"/ -1", {{0, "-2147483648"}}, "0:-2147483648"},
        {"% -1", {{0, "-2147483648"}}, "0:0"},
        {"<< 31", {{0, "3"}}, "0:-2147483648"},
        {"- 1", {{0, "-2147483648"}}, "0:2147483647"},
    });
}

TEST(Operators, FloatVariants) {
    run_cases({
        {"+ 0.5", {{0, "2"}}, "0:f2.5"},
        {"* 1.5", {{0, "2.5"}}, "0:f3.75"},
        {"/ 4.", {{0, "1"}}, "0:f0.25"},
        {"% 2.5", {{0, "-7"}}, "0:f-2"},
        {"== 1.5", {{0, "1.5"}, {0, "1"}}, "0:1, 0:0"}, // comparisons send ints
        {"/ 0.", {{0, "3"}, {0, "-3"}}, "0:finf, 0:f-inf"},
        {"/ 0.", {{0, "0"}}, "0:fnan"},
        {"% 0.", {{0, "3"}}, "0:fnan"},
        {"- 1.", {{1, "0.25"}, {0, "1"}}, "0:f0.75"},
    });
}

TEST(Operators, IntOnlyOperatorsRefuseAFloatArgument) {
    PostCapture posts;
    for (const char *box : {"& 1.5", "| 1.5", "&& 1.5", "|| 1.5", "<< 1.5", ">> 1.5"}) {
        Obj o(box);
        EXPECT_FALSE(o) << box;
    }
    EXPECT_TRUE(posts.has("int only")) << posts.dump();
}

TEST(Operators, ShapeAndAssistance) {
    Obj o("+ 5");
    ASSERT_TRUE(o);
    EXPECT_EQ(o.inlets(), 2);
    EXPECT_EQ(o.outlets(), 1);
    EXPECT_EQ(o.assist(1, 0), "Set Left Operand, Trigger the Calculation");
    EXPECT_EQ(o.assist(1, 1), "Set Right Operand");
    EXPECT_EQ(o.assist(2, 0), "Result"); // not in a box: no operator name
    char flag = 0;
    method info = zgetfn(o.x, gensym("inletinfo"));
    ASSERT_TRUE(info);
    info(o.x, nullptr, static_cast<t_ptr_int>(1), &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(object_classname(o.x), gensym("+"));
}

TEST(Numbers, IntAndFloatObjects) {
    run_cases({
        {"int 4", {{0, "bang"}, {0, "7"}, {1, "9"}, {0, "bang"}, {0, "2.8"}}, "0:4, 0:7, 0:9, 0:2"},
        {"i", {{0, "set 3"}, {0, "bang"}}, "0:3"},
        {"float 1.5", {{0, "bang"}, {0, "2"}, {1, "0.25"}, {0, "bang"}}, "0:f1.5, 0:f2, 0:f0.25"},
        {"f", {{0, "bang"}}, "0:f0"},
    });
}

TEST(Numbers, AbsAccumRandomChange) {
    run_cases({
        {"abs", {{0, "-3"}, {0, "-2.7"}, {0, "-2147483648"}}, "0:3, 0:2, 0:-2147483648"},
        {"abs 0.", {{0, "-3"}, {0, "-2.5"}}, "0:f3, 0:f2.5"},
        // The integer accumulator rounds half away from zero on output.
        {"accum 2", {{2, "2.5"}, {0, "bang"}}, "0:5"},
        {"accum 2.5", {{0, "bang"}}, "0:f2.5"},
        {"accum", {{0, "set -2.5"}, {0, "bang"}}, "0:-2"}, // set takes a long in the integer accumulator
        {"accum 1", {{1, "4"}, {0, "bang"}, {2, "-0.5"}, {0, "bang"}}, "0:5, 0:-3"},
        {"random 1", {{0, "bang"}, {0, "bang"}}, "0:0, 0:0"},
        {"change", {{0, "0"}, {0, "0"}, {0, "5"}, {0, "0"}}, "1:1, 0:5, 2:1, 0:0"},
        {"change 0 +", {{0, "3"}, {0, "1"}}, "1:1, 0:1"},
        {"change 0 -", {{0, "3"}, {0, "1"}}, "1:1, 0:-1"},
        {"change", {{0, "set 4"}, {0, "4"}, {0, "2.5"}}, "0:2"},
        {"change 1.5", {{0, "1.5"}, {0, "2.5"}}, "0:f2.5"},
    });
}

TEST(Numbers, AccumRefusesASymbolArgument) {
    PostCapture posts;
    Obj o("accum foo");
    EXPECT_FALSE(o);
    EXPECT_TRUE(posts.has("accum: bad input arg")) << posts.dump();
}

TEST(Numbers, RandomStaysInRangeWithBothRules) {
    for (const char *box : {"random 40000 7", "random 100 7"}) {
        Obj o(box);
        ASSERT_TRUE(o);
        const long range = std::string(box).find("40000") != std::string::npos ? 40000 : 100;
        out();
        for (int i = 0; i < 500; i++) o.send("bang");
        const std::vector<std::string> &l = builtin_test::log();
        ASSERT_EQ(l.size(), 500u);
        for (const std::string &e : l) {
            const long v = std::stol(e.substr(2));
            EXPECT_GE(v, 0);
            EXPECT_LT(v, range);
        }
        out();
    }
    // The same seed gives the same draws.
    Obj a("random 1000 42"), b("random 1000 42");
    for (int i = 0; i < 10; i++) a.send("bang");
    const std::string first = out();
    for (int i = 0; i < 10; i++) b.send("bang");
    EXPECT_EQ(out(), first);
}

TEST(Numbers, SendCallsTheBoundObjectDirectlyAndRefusesOthers) {
    Obj target("int");
    ASSERT_TRUE(target);
    t_symbol *name = gensym("numbers_send_target");
    name->s_thing = target.x;
    Obj src("int 3");
    out();
    src.send("send numbers_send_target 12");
    EXPECT_EQ(out(), "0:12"); // the target's int method sent its value on

    // A name bound to something that is not an object is refused.
    static char not_an_object[64];
    name->s_thing = reinterpret_cast<t_object *>(not_an_object);
    PostCapture posts;
    src.send("send numbers_send_target");
    EXPECT_EQ(out(), "");
    EXPECT_TRUE(posts.contains("numbers_send_target")) << posts.dump();
    src.send("send");
    EXPECT_TRUE(posts.contains("missing or incorrect arguments to send"));
    name->s_thing = nullptr;
}

} // namespace
