// follow: a score follower on the sequencer's events, matching played
// pitches against the next notes of the score.
#include "builtin_test_support.h"
#include "logical_time_support.h"

using builtin_test::Obj;
using builtin_test::out;
using logical_time::advance;

namespace {

class Follow : public logical_time::Fixture {};

// Records the pitches as a score, each the given ms after the one before
// (follow's "int" records note-ons while recording).
void score(Obj &f, std::vector<std::pair<double, int>> notes) {
    f.send("record");
    for (const auto &n : notes) {
        advance(n.first);
        f.send(std::to_string(n.second));
    }
    f.send("stop");
    out();
}

TEST_F(Follow, SkippedNotesAreFoundAndLateOnesAbsorbed) {
    Obj f("follow");
    ASSERT_TRUE(f);
    score(f, {{0, 60}, {100, 62}, {400, 64}, {400, 65}});
    f.send("follow 0");
    EXPECT_EQ(out(), "0:0");
    // The second note: the first is passed and noted as skipped.
    f.send("62");
    EXPECT_EQ(out(), "0:1, 0:2");
    // The first, late: absorbed.
    f.send("60");
    EXPECT_EQ(out(), "");
    f.send("64");
    EXPECT_EQ(out(), "0:3");
    // A pitch that is nowhere ahead changes nothing.
    f.send("70");
    EXPECT_EQ(out(), "");
    f.send("65");
    EXPECT_EQ(out(), "0:4");
    PostCapture p;
    f.send("next");
    EXPECT_TRUE(p.has("end of score")) << p.dump();
}

TEST_F(Follow, TheSearchStopsPastTheSkipLimitAndTheWindow) {
    // Skip limit 2, window 150: the fourth note ahead lies 200 ms after the
    // third, so it is not found.
    Obj f("follow 0 2 150");
    score(f, {{0, 60}, {10, 61}, {10, 62}, {200, 63}});
    f.send("follow 0");
    out();
    f.send("63");
    EXPECT_EQ(out(), "");
    // Within the window it is.
    Obj g("follow 0 2 150");
    score(g, {{0, 60}, {10, 61}, {10, 62}, {100, 63}});
    g.send("follow 0");
    out();
    g.send("63");
    EXPECT_EQ(out(), "0:1, 0:2, 0:3, 0:4");
}

TEST_F(Follow, OctavesFollowCountsAndNext) {
    Obj f("follow -o");
    score(f, {{0, 60}, {100, 62}, {100, 64}});
    f.send("follow 0");
    EXPECT_EQ(out(), "0:0");
    f.send("72"); // an octave above the expected note
    EXPECT_EQ(out(), "0:1");
    Obj g("follow");
    score(g, {{0, 60}, {100, 62}, {100, 64}});
    g.send("72");
    EXPECT_EQ(out(), ""); // not following yet
    g.send("follow -3");  // a negative count is 0
    EXPECT_EQ(out(), "0:0");
    g.send("follow 2");
    EXPECT_EQ(out(), "0:2");
    g.send("72");
    EXPECT_EQ(out(), ""); // no octaves without -o
    // "next" plays the expected note's pitch and steps on.
    g.send("follow 0");
    out();
    g.send("next");
    EXPECT_EQ(out(), "1:60, 0:1");
    Obj h("follow");
    PostCapture p;
    h.send("next");
    EXPECT_TRUE(p.has("next: need to turn on follow")) << p.dump();
}

TEST_F(Follow, PlayingSendsTheScoresPitches) {
    Obj f("follow");
    score(f, {{0, 60}, {100, 62}});
    f.send("start");
    advance(1);
    EXPECT_EQ(out(), "1:60");
    advance(100);
    EXPECT_EQ(out(), "1:62");
}

TEST_F(Follow, BadArguments) {
    struct Case {
        const char *box;
        const char *error;
        bool made;
    } cases[] = {
        {"follow score.mid x", "third arg needs an integer", false},
        {"follow score.mid 2 y", "fourth arg needs an integer", false},
        {"follow 5", "bad filename", true},
        {"follow nosuchscore.mid", "couldn't read nosuchscore.mid", true},
    };
    for (const Case &c : cases) {
        PostCapture p;
        Obj f(c.box);
        EXPECT_EQ(static_cast<bool>(f), c.made) << c.box;
        EXPECT_TRUE(p.has(c.error)) << c.box << "\n" << p.dump();
    }
}

} // namespace
