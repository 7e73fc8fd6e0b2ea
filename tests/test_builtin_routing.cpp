// The routing objects, made by name through "#N" and driven along cords.
#include "builtin_test_support.h"

using builtin_test::Obj;
using builtin_test::out;
using builtin_test::run_cases;

namespace {

// A message goes to the outlet of each matching entry, left to right, so two equal entries both
// answer: 1 sent to "route 1 1 int" gives a bang from outlets 0 and 1. A matched first atom is
// stripped and the rest goes out, or a bang if nothing is left, while a type name such as int or
// float passes the number whole.
TEST(Route, MatchesEveryEntryFromLeftToRight) {
    run_cases({
        {"route 1 1 int", {{0, "1"}}, "0:bang, 1:bang, 2:1"},
        {"route", {{0, "0"}, {0, "3"}}, "0:bang, 1:3"},
        {"route foo", {{0, "foo 3"}, {0, "foo 3 4"}, {0, "foo"}, {0, "foo bar 1"}},
         "0:3, 0:list 3 4, 0:bang, 0:bar 1"},
        {"route foo", {{0, "baz 1"}}, "1:baz 1"},
        {"route 1.5 float", {{0, "1.5"}, {0, "2.5"}}, "0:bang, 1:f1.5, 1:f2.5"},
        {"route 1", {{0, "1.0"}}, "1:f1"},                       // a long entry never matches a float
        {"route 2 list", {{0, "2 5 6"}, {0, "3 4"}}, "0:list 5 6, 1:list 2 5 6, 1:list 3 4"},
        {"route 2", {{0, "2. x"}}, "0:x"},                     // lists compare as 32-bit floats
        {"route bang", {{0, "bang"}}, "0:bang"},
    });
}

TEST(Messfilt, TestsFromTheLastArgumentAndHoldsTen) {
    run_cases({
        {"messfilt int foo", {{0, "5"}, {0, "foo 1 2"}, {0, "bar"}}, "0:5, 1:list 1 2, 2:bar"},
        {"messfilt foo foo", {{0, "foo x"}}, "1:x, 0:x"},
        {"messfilt list", {{0, "1 2"}}, "0:list 1 2"},
    });
    // Eleven names are given, one more than fits, so an object that kept them all would show 12
    // outlets here.
    Obj many("messfilt a b c d e f g h i j k");
    EXPECT_EQ(many.outlets(), 11); // ten entries and the no-match outlet
}

TEST(Select, MultiValueAndSingleNumberForms) {
    run_cases({
        {"select 1 2", {{0, "1"}, {0, "1.9"}, {0, "2"}, {0, "3"}}, "0:bang, 0:bang, 1:bang, 2:3"},
        {"sel 1 1", {{0, "1"}}, "0:bang"},
        {"sel foo bar", {{0, "symbol bar"}, {0, "baz"}, {0, "bang"}}, "1:bang, 2:baz, 2:symbol bang"},
        {"sel 2", {{0, "2"}, {0, "3"}, {1, "3"}, {0, "3"}, {0, "3.7"}}, "0:bang, 1:3, 0:bang, 0:bang"},
        {"sel", {{0, "0"}, {0, "foo"}}, "0:bang, 1:foo"},
        {"sel 2", {{0, "5 2"}}, "1:5"},                          // the second atom sets the match value first
    });
    // A single float argument leaves out the second inlet that "sel 2" uses above to change its
    // match value.
    Obj one("select 2.5");
    EXPECT_EQ(one.inlets(), 1);
    EXPECT_EQ(one.outlets(), 2);
}

// Out-of-range numbers still open something: -5 opens the first outlet of "gate 3" and 7 the last,
// while -2 makes "switch 3" take its second input. Zero closes both objects.
TEST(GateAndSwitch, OpenAndForward) {
    run_cases({
        {"gate 3", {{0, "-5"}, {1, "x"}, {0, "7"}, {1, "y"}, {0, "bang"}}, "0:x, 2:y, 0:3"},
        {"gate 2 1", {{1, "4"}, {0, "0"}, {1, "5"}}, "0:4"},
        {"switch 3", {{0, "-2"}, {2, "a"}, {1, "b"}, {0, "bang"}}, "0:a, 0:2"},
        {"switch", {{0, "1"}, {1, "z"}, {0, "0"}, {1, "w"}}, "0:z"},
    });
    Obj g("gate 2 2");
    // The index passed to assist counts from 0 but the text counts from 1, so index 1 is the open
    // "Output 2".
    EXPECT_EQ(g.assist(2, 1), "Gate Output 2 (Currently Open)");
    EXPECT_EQ(g.assist(2, 0), "Gate Output 1 (Currently Closed)");
}

} // namespace
