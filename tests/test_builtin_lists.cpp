// The list objects, made by name through "#N" and driven along cords.
#include "builtin_test_support.h"

using builtin_test::Obj;
using builtin_test::out;
using builtin_test::run_cases;

namespace {

// Checks the list objects by sending messages to their inlets and comparing the whole output log,
// so the order across outlets is tested along with the values. Elements keep the type given by the
// box arguments and convert what arrives. Pack stores quietly in its other inlets and sends from
// the left one, while unpack, trigger, swap and bangbang send from the rightmost outlet to the
// left.
TEST(Pack, StoresConvertsAndOutputsFromTheLeft) {
    run_cases({
        {"pack", {{1, "3"}, {0, "1"}}, "0:list 1 3"},
        {"pack 1 f foo", {{0, "2.7"}}, "0:list 2 0 foo"},
        {"pack foo 1", {{1, "5"}, {0, "bang"}}, "0:foo 5"},     // a symbol first is the selector
        {"pack 1 foo", {{1, "5"}, {0, "bang"}}, "0:list 1 "},   // a number into a symbol element: the empty symbol
        {"pack 1 2 3", {{1, "7 8 9"}}, ""},                     // stores 7 and 8, drops 9, no output
        {"pack 1 2 3", {{1, "7 8 9"}, {0, "bang"}}, "0:list 1 7 8"},
        {"pack 1 2", {{1, "bang"}}, ""},                        // a bang into another inlet does nothing
        {"pack 1 2", {{0, "set 5 6"}, {0, "bang"}}, "0:list 5 6"},
        {"pack 1 2 3", {{0, "foo 4"}}, "0:list 0 4 3"},         // the selector into a numeric element is 0
        {"pack s 2", {{0, "foo 4"}}, "0:foo 4"},
        {"pack 1 2.5 x", {{0, "nth 2"}, {0, "nth 3"}, {0, "nth 4"}}, "0:f2.5, 0:x"},
        {"list 4 5", {{0, "bang"}}, "0:list 4 5"},
    });
}

TEST(Pack, AssistanceNamesTheElementTypes) {
    // One inlet per argument; "f" declares a float element, while "foo" makes a symbol element.
    Obj o("pack 1 f foo");
    ASSERT_TRUE(o);
    EXPECT_EQ(o.inlets(), 3);
    EXPECT_EQ(o.assist(1, 0), "int to be Element 1 In List, Causes Output");
    EXPECT_EQ(o.assist(1, 1), "float to be Element 2 In List");
    EXPECT_EQ(o.assist(1, 2), "symbol to be Element 3 In List");
    EXPECT_EQ(o.assist(2, 0), "Combined list from Inputs");
}

TEST(Unpack, SendsRightToLeft) {
    // In the last case the 5 replaces and sends element 0 alone; the bang then sends both stored
    // elements, 2 from the right and 5 from the left.
    run_cases({
        {"unpack", {{0, "1 2 3"}}, "1:2, 0:1"},
        {"unpack f s", {{0, "1 2"}}, "1:2, 0:f1"},
        {"unpack i foo", {{0, "2.5 bar"}}, "1:bar, 0:2"},
        {"unpack 1 2", {{0, "foo 7"}}, "1:7, 0:0"},          // the selector goes to element 0
        {"unpack 1 2", {{0, "5"}, {0, "bang"}}, "0:5, 1:2, 0:5"},
    });
}

TEST(Trigger, FansOutRightToLeft) {
    // Constant arguments such as 5 or hello are sent as they stand, whatever arrives. With no
    // arguments there are two int outlets.
    run_cases({
        {"t b i f", {{0, "2.5"}}, "2:f2.5, 1:2, 0:bang"},
        {"trigger l s", {{0, "foo 1 2"}}, "1:foo 1 2, 0:foo 1 2"},
        {"t i i", {{0, "bang"}}, "1:0, 0:0"},
        {"t 5 1.5 hello", {{0, "bang"}}, "2:hello, 1:f1.5, 0:5"},
        {"t s l", {{0, "1 2"}}, "1:list 1 2, 0: 1 2"},       // "s" of a list: the empty selector
        {"t #1", {{0, "3 4"}, {0, "x 4"}}, "0:3, 0:x 4"},
        {"t f", {{0, "foo"}}, "0:f0"},
        {"t", {{0, "4"}}, "1:4, 0:4"},
    });
}

TEST(Trigger, AssistanceCountsOutputOrderFromTheRight) {
    Obj o("t b i 5");
    ASSERT_TRUE(o);
    EXPECT_EQ(o.assist(2, 0), "Output Order 3 (bang)");
    EXPECT_EQ(o.assist(2, 1), "Output Order 2 (int)");
    EXPECT_EQ(o.assist(2, 2), "Output Order 1 (5)");
}

TEST(SwapAndBangbang, OrderAndTypes) {
    // The incoming number leaves on the right and the stored one on the left. Each side has its
    // own type, so "swap 1.5" sends the int 3 and then the float 1.5.
    run_cases({
        {"swap 1.5", {{0, "3"}}, "1:3, 0:f1.5"},
        {"swap", {{1, "9"}, {0, "2.7"}}, "1:2, 0:9"},
        {"fswap 2", {{0, "3"}}, "1:f3, 0:2"},
        {"swap 4", {{0, "1"}, {0, "bang"}}, "1:1, 0:4, 1:1, 0:4"},
        {"b", {{0, "foo"}}, "1:bang, 0:bang"},
        {"bangbang 3", {{0, "1"}}, "2:bang, 1:bang, 0:bang"},
    });
    Obj big("bangbang 50");
    // The requested 50 outlets are limited to 40.
    EXPECT_EQ(big.outlets(), 40);
    // Must exist before the box is made, since the message is posted during creation. Extra
    // arguments are reported, yet the object is still made.
    PostCapture posts;
    Obj two("swap 1 2");
    EXPECT_TRUE(two);
    EXPECT_TRUE(posts.has("swap: too many arguments")) << posts.dump();
}

} // namespace
