// midiformat, midiparse and stripnote: values to MIDI bytes, bytes back to
// values with running status, and note-offs dropped.
#include "builtin_test_support.h"

using builtin_test::Case;
using builtin_test::Obj;
using builtin_test::out;
using builtin_test::run_cases;

namespace {

TEST(MidiFormat, EachInletSendsItsMessageWithItsStatusByte) {
    run_cases({
        {"midiformat 3", {{0, "60 100"}}, "0:146, 0:60, 0:100"},
        {"midiformat", {{0, "60 100"}}, "0:144, 0:60, 0:100"},
        {"midiformat 0", {{0, "60 100"}}, "0:144, 0:60, 0:100"},
        {"midiformat 17", {{0, "60 100"}}, "0:144, 0:60, 0:100"},
        {"midiformat -1", {{0, "60 100"}}, "0:158, 0:60, 0:100"},
        {"midiformat 1", {{1, "60 30"}}, "0:160, 0:60, 0:30"},
        {"midiformat 1", {{2, "7 64"}}, "0:176, 0:7, 0:64"},
        {"midiformat 2", {{3, "5"}}, "0:193, 0:5"},
        {"midiformat 1", {{4, "40"}}, "0:208, 0:40"},
        // The bend's first data byte: 0 below 66, else 2 x bend - 128.
        {"midiformat 3", {{5, "64"}, {5, "127"}, {5, "66"}}, "0:226, 0:0, 0:64, 0:226, 0:126, 0:127, 0:226, 0:4, 0:66"},
        // The channel inlet is cold and changes every status byte.
        {"midiformat 1", {{6, "5"}, {0, "60 1"}, {5, "0"}}, "0:148, 0:60, 0:1, 0:228, 0:0, 0:0"},
        // Fewer than two atoms send nothing; floats truncate, other atoms are 0;
        // values are neither clipped nor masked.
        {"midiformat 1", {{0, "60"}, {0, "60.7 x"}, {2, "300 -2"}}, "0:144, 0:60, 0:0, 0:176, 0:300, 0:-2"},
    });
}

TEST(MidiFormat, AssistanceAndColdChannelInlet) {
    Obj o("midiformat");
    ASSERT_TRUE(o);
    EXPECT_EQ(o.inlets(), 7);
    EXPECT_EQ(o.assist(1, 0), " Note-on or Note-off (list: Pitch, Velocity)");
    EXPECT_EQ(o.assist(1, 6), " Set MIDI Channel");
    EXPECT_EQ(o.assist(2, 0), " MIDI Message Output");
    method info = zgetfn(o.x, gensym("inletinfo"));
    ASSERT_TRUE(info);
    for (long i = 0; i < 7; i++) {
        char flag = 9;
        info(o.x, nullptr, static_cast<t_ptr_int>(i), &flag);
        EXPECT_EQ(flag, i == 6 ? 1 : 0) << i;
    }
}

// Outlets of midiparse: 0 note, 1 poly, 2 control, 3 program, 4 pressure,
// 5 bend, 6 channel.
TEST(MidiParse, BytesBecomeValuesWithRunningStatus) {
    auto bytes = [](std::initializer_list<const char *> b) {
        std::vector<builtin_test::Step> steps;
        for (const char *s : b) steps.push_back({0, s});
        return steps;
    };
    run_cases({
        {"midiparse", bytes({"144", "60", "100", "62", "0"}), "6:1, 0:list 60 100, 6:1, 0:list 62 0"},
        {"midiparse", bytes({"128", "60", "64"}), "6:1, 0:list 60 0"},
        {"midiparse", bytes({"224", "5", "64"}), "6:1, 5:64"},
        {"midiparse", bytes({"195", "7"}), "6:4, 3:7"},
        {"midiparse", bytes({"209", "7", "8"}), "6:2, 4:7, 6:2, 4:8"},
        {"midiparse", bytes({"161", "60", "3"}), "6:2, 1:list 60 3"},
        {"midiparse", bytes({"191", "7", "127"}), "6:16, 2:list 7 127"},
        // Data before any status, and system messages, are ignored.
        {"midiparse", bytes({"60", "100", "242", "1", "2"}), ""},
        // "bang" forgets the pending pitch and the running status.
        {"midiparse", bytes({"144", "60", "bang", "61", "62"}), ""},
        {"midiparse", bytes({"144", "60", "bang", "144", "61", "62"}), "6:1, 0:list 61 62"},
        // A status byte in the middle keeps the pending data byte.
        {"midiparse", bytes({"144", "60", "176", "70"}), "6:1, 2:list 60 70"},
        // Floats are truncated.
        {"midiparse", bytes({"144.9", "60", "100.2"}), "6:1, 0:list 60 100"},
    });
}

TEST(MidiParse, FormattedMessagesParseBackToTheSameValues) {
    // midiformat's bytes go straight into midiparse.
    Obj fmt("midiformat 5", 100);
    Obj parse("midiparse");
    ASSERT_TRUE(fmt && parse);
    outlet_add(outlet_nth(fmt.x, 0), inlet_nth(parse.x, 0));
    struct Step {
        long inlet;
        const char *msg;
        const char *parsed;
    };
    const std::vector<Step> steps = {
        {0, "60 100", "6:5, 0:list 60 100"}, {0, "60 0", "6:5, 0:list 60 0"},
        {1, "61 20", "6:5, 1:list 61 20"},   {2, "7 127", "6:5, 2:list 7 127"},
        {3, "9", "6:5, 3:9"},                {4, "33", "6:5, 4:33"},
        {5, "90", "6:5, 5:90"},              {5, "0", "6:5, 5:0"},
    };
    for (int channel : {5, 16, 1}) {
        fmt.send(6, std::to_string(channel));
        for (const Step &s : steps) {
            out();
            fmt.send(s.inlet, s.msg);
            std::string want = s.parsed;
            want.replace(2, 1, std::to_string(channel));
            // The formatter's own probe hears every byte first; keep the parser's.
            std::string all = out();
            std::string kept;
            size_t pos = 0;
            while (pos < all.size()) {
                size_t end = all.find(", ", pos);
                if (end == std::string::npos) end = all.size();
                std::string item = all.substr(pos, end - pos);
                if (item.rfind("100:", 0) != 0) kept += (kept.empty() ? "" : ", ") + item;
                pos = end + 2;
            }
            EXPECT_EQ(kept, want) << s.msg << " on channel " << channel;
        }
    }
}

TEST(StripNote, PassesNoteOnsOnly) {
    run_cases({
        {"stripnote", {{1, "0"}, {0, "60"}}, ""},
        {"stripnote", {{1, "90"}, {0, "60"}}, "1:90, 0:60"},
        {"stripnote", {{1, "90"}, {0, "60"}, {1, "0"}, {0, "60"}, {1, "1"}, {0, "61.5"}}, "1:90, 0:60, 1:1, 0:61"},
        {"stripnote", {{1, "2.7"}, {0, "62"}}, "1:2, 0:62"},
        {"stripnote", {{0, "60"}}, ""},
    });
}

} // namespace
