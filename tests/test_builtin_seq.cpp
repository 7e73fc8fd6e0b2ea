// The sequencer: recording with running status and system exclusive,
// playing at speed or locked to ticks, and its files (standard MIDI files,
// the headerless form and text files), damaged ones included.
#include "builtin_test_support.h"
#include "private_folder.h"
#include "logical_time_support.h"

#include "internals/midi/seq_internal.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using builtin_test::Obj;
using builtin_test::out;
using logical_time::advance;

namespace {

class Seq : public logical_time::Fixture {
protected:
    // Feeds bytes to the sequencer's inlet.
    static void bytes(Obj &o, std::initializer_list<int> b) {
        // Each byte goes in as its own int message, as a serial MIDI stream would, so the
        // sequencer has to assemble the messages itself.
        for (int v : b) o.send(std::to_string(v));
    }
    // The object's own posts, in order.
    static std::vector<std::string> posts_of(const PostCapture &p, t_object *x) {
        // Filtering by sender keeps posts of other objects out, so tests can compare the whole
        // list exactly.
        std::vector<std::string> v;
        for (const auto &e : p.entries())
            if (e.object == x) v.push_back(e.text);
        return v;
    }
};

TEST_F(Seq, RecordsWithRunningStatusAndMarksTimeInMilliseconds) {
    Obj s("seq");
    ASSERT_TRUE(s);
    s.send("record");
    advance(100);
    // Five bytes make two messages: 62 0 has no status byte and reuses 144. Both complete at the
    // same moment, hence the delays 100 and 0.
    bytes(s, {144, 60, 100, 62, 0});
    advance(200);
    // Only two of the three bytes of this message arrive, so the print that follows must not list
    // it yet.
    bytes(s, {128, 64});
    PostCapture none;
    s.send("print");
    EXPECT_EQ(posts_of(none, s.x), (std::vector<std::string>{"midiseq:", "(100) 144 60 100", "(0) 144 62 0"}));
    // The last data byte completes the message. Its delay of 200 counts from the previous event,
    // not from the start of the recording.
    bytes(s, {0});
    PostCapture p;
    s.send("print");
    EXPECT_EQ(posts_of(p, s.x),
              (std::vector<std::string>{"midiseq:", "(100) 144 60 100", "(0) 144 62 0", "(200) 128 64 0"}));
}

// A new status byte that arrives too early exposes the fault: 176 comes when 144 60 still lacks a
// data byte, and 144 comes inside a system exclusive message that has had no 247.
TEST_F(Seq, RecordingReportsBrokenMessages) {
    struct Case {
        std::vector<int> bytes;
        const char *error;
    } cases[] = {
        {{144, 60, 176}, "truncated midi message"},
        {{240, 1, 2, 144}, "unterminated sysex"},
    };
    for (const Case &c : cases) {
        Obj s("seq");
        s.send("record");
        PostCapture p;
        for (int b : c.bytes) s.send(std::to_string(b));
        EXPECT_TRUE(p.has(c.error)) << c.error << "\n" << p.dump();
    }
    // An open system-exclusive message is closed by "stop".
    Obj s("seq");
    s.send("record");
    bytes(s, {240, 1, 2});
    PostCapture p;
    s.send("stop");
    EXPECT_TRUE(p.has("incomplete sysex"));
    s.send("start");
    advance(1);
    // The 247 was never sent to the inlet; "stop" added it. The bang from the right outlet marks
    // the end of playback.
    EXPECT_EQ(out(), "0:240, 0:1, 0:2, 0:247, 1:bang");
}

TEST_F(Seq, LongPausesBecomeNoOpEvents) {
    Obj s("seq");
    s.send("record");
    // One event holds at most 65535 ms of delay, so 70000 is stored as a no-op of 65535 followed
    // by the note with the remaining 4465.
    advance(70000);
    bytes(s, {144, 60, 100});
    PostCapture p;
    s.send("print");
    EXPECT_EQ(posts_of(p, s.x), (std::vector<std::string>{"midiseq:", "(65535)-> ", "(4465) 144 60 100"}));
    // Playing waits the whole 70 s.
    s.send("start");
    advance(65535);
    // 65535 + 4464 = 69999, one millisecond before the note is due. A no-op that sent bytes or
    // lost its delay would show up in the check below.
    advance(4464);
    EXPECT_EQ(out(), "");
    advance(1);
    EXPECT_EQ(out(), "0:144, 0:60, 0:100, 1:bang");
}

TEST_F(Seq, SysexTakesFourBytesAnEventAndPlaysBackWhole) {
    Obj s("seq");
    s.send("record");
    // Ten bytes need three events of 4, 4 and 2 bytes. Those after the first are continuations,
    // printed with "->", and begin with a data byte instead of a status.
    bytes(s, {240, 1, 2, 3, 4, 5, 6, 7, 8, 247});
    PostCapture p;
    s.send("print");
    EXPECT_EQ(posts_of(p, s.x),
              (std::vector<std::string>{"midiseq:", "(0) 240 1 2 3 ", "(0)-> 4 5 6 7 ", "(0)-> 8 247 "}));
    s.send("stop");
    s.send("start");
    advance(1);
    // All three events have delay 0, so the message comes out in one piece and the split into
    // events leaves no trace.
    EXPECT_EQ(out(), "0:240, 0:1, 0:2, 0:3, 0:4, 0:5, 0:6, 0:7, 0:8, 0:247, 1:bang");
}

// A sequence of two notes, 100 ms and then 200 ms after the start.
void two_notes(Obj &s) {
    s.send("record");
    advance(100);
    for (int b : {144, 60, 100}) s.send(std::to_string(b));
    // The pause is counted from the first note, so the second one lies 300 ms after the start of
    // the recording.
    advance(200);
    for (int b : {144, 62, 100}) s.send(std::to_string(b));
    s.send("stop");
}

// The argument of "start" is a speed with 1024 as normal: at 2048 the times 100 and 300 become 50
// and 150, at 512 they become 200 and 600.
TEST_F(Seq, PlaysAtTheChosenSpeed) {
    struct Case {
        const char *start;
        double first, second; // when each note comes out, after the start
    } cases[] = {{"start", 100, 300}, {"bang", 100, 300}, {"start 2048", 50, 150}, {"start 512", 200, 600}};
    for (const Case &c : cases) {
        Obj s("seq");
        two_notes(s);
        // Reading the log also empties it, so the checks below see only what playback sends.
        out();
        // An idle second before the start shows that playback times count from "start" and not
        // from when the notes were recorded.
        advance(1000);
        s.send(c.start);
        // Each note is bracketed: silence up to one millisecond before it is due, then the note on
        // the next one. Both early and late output would fail.
        advance(c.first - 1);
        EXPECT_EQ(out(), "") << c.start;
        advance(1);
        EXPECT_EQ(out(), "0:144, 0:60, 0:100") << c.start;
        advance(c.second - c.first - 1);
        EXPECT_EQ(out(), "") << c.start;
        advance(1);
        EXPECT_EQ(out(), "0:144, 0:62, 0:100, 1:bang") << c.start;
    }
}

TEST_F(Seq, LockedToTicksPlaysOnlyAsTicksCome) {
    Obj s("seq");
    two_notes(s);
    // This sets the first event's delay to 0, so the first note depends only on the ticks having
    // begun.
    s.send("delay 0");
    out();
    // The argument -1 selects playback driven by "tick" messages instead of a speed.
    s.send("start -1");
    advance(4000);
    EXPECT_EQ(out(), ""); // nothing without ticks
    // Ticks 21 ms apart, about 48 a second.
    auto tick = [&] {
        // Time passes before the tick is sent, so after a call no time has yet run on that tick.
        advance(21);
        s.send("tick");
    };
    tick();
    tick();
    advance(21);
    EXPECT_EQ(out(), "0:144, 0:60, 0:100");
    // The second note, 200 ms of score later, comes due at the ninth tick,
    // the first whose nominal time lies within 40 ms of it.
    for (int k = 2; k <= 7; k++) tick();
    // Eight ticks have come by now. Counting the first as 0, the eighth stands at 7 * 1000/48,
    // about 146 ms, which is 54 ms short of the note and outside the 40 ms window.
    advance(10);
    EXPECT_EQ(out(), "");
    // The ninth tick stands at about 167 ms, 33 ms before the note, so the note is now scheduled
    // and the 40 ms that follow are enough to let it out.
    tick();
    advance(40);
    EXPECT_EQ(out(), "0:144, 0:62, 0:100, 1:bang");
}

TEST_F(Seq, DelayAndHookChangeTheTimes) {
    Obj s("seq");
    PostCapture p;
    // With nothing recorded there is no first event to change, so the object only reports that it
    // is empty.
    s.send("delay 5");
    EXPECT_TRUE(p.has("empty")) << p.dump();
    two_notes(s);
    p.clear();
    s.send("delay 65535");
    EXPECT_TRUE(p.has("delay limited to 65535"));
    // "delay" replaces the delay of the first event alone; the second keeps its 200 ms.
    s.send("delay 65534");
    s.send("hook 0.5");
    p.clear();
    s.send("print");
    // "hook" multiplies every delay: 65534 * 0.5 = 32767 and 200 * 0.5 = 100.
    EXPECT_EQ(posts_of(p, s.x), (std::vector<std::string>{"midiseq:", "(32767) 144 60 100", "(100) 144 62 100"}));
    // A product above 65,535 ms is split rather than wrapped.
    s.send("hook 4");
    p.clear();
    s.send("print");
    // The factor applies to the delays already halved: 32767 * 4 = 131068, stored as 65535 +
    // 65533, and 100 * 4 = 400.
    EXPECT_EQ(posts_of(p, s.x),
              (std::vector<std::string>{"midiseq:", "(65535)-> ", "(65533) 144 60 100", "(400) 144 62 100"}));
}

// ---- Files ----

std::vector<unsigned char> smf(std::vector<unsigned char> track, int division = 96, int format = 0) {
    // The layout is fixed, and the damage tests patch it by index: the header length ends at byte
    // 7, the track length fills bytes 18 to 21 and the track data begins at 22.
    std::vector<unsigned char> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<unsigned char>(format), 0, 1,
                                    static_cast<unsigned char>(division >> 8), static_cast<unsigned char>(division),
                                    'M', 'T', 'r', 'k'};
    const uint32_t n = static_cast<uint32_t>(track.size());
    // The length is written high byte first, as the format requires. The track is copied as given,
    // with no end-of-track event added, so tests can leave that out.
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<unsigned char>(n >> s));
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

std::string events_text(const zam_seq::Events &ev) {
    std::string s;
    for (const auto &e : ev) {
        s += "(" + std::to_string(e.delay) + ")";
        // All four bytes are printed, including those past the message's length, so expected texts
        // show the unused ones as 0.
        for (int i = 0; i < 4; i++) s += " " + std::to_string(e.b[i]);
        s += ";";
    }
    return s;
}

TEST(SeqFiles, StandardFilesReadAsEvents) {
    zam_seq::Events ev;
    zam_seq::Report r;
    // 192 ticks a second: 96 ticks are 500 ms; running status; a tempo
    // change to 60 beats a minute doubles later times; a program change.
    const auto f = smf({0, 0x90, 60, 100, 96, 62, 0, 0, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40, 96, 0xC1, 5, 0, 0xFF, 0x2F, 0});
    ASSERT_TRUE(zam_seq::smf_read(f.data(), f.size(), false, ev, r));
    EXPECT_TRUE(r.errors.empty() && r.alerts.empty());
    // Tempo and end-of-track events turn into no-ops (254), which keeps their place in time. The
    // tempo 0x0F4240 is 1,000,000 microseconds a beat, so the second wait of 96 ticks lasts 1000
    // ms instead of 500.
    EXPECT_EQ(events_text(ev), "(0) 144 60 100 0;(500) 144 62 0 0;(0) 254 0 0 0;(1000) 193 5 0 0;(0) 254 0 0 0;");
}

// A bad header, format or division makes the reader return false. Damage inside the track returns
// true, keeps the events read before it and reports the trouble.
TEST(SeqFiles, DamagedFilesAreRefusedOrReadUpToTheDamage) {
    struct Case {
        const char *name;
        std::vector<unsigned char> file;
        bool accepted;
        const char *report; // the first error or alert
        size_t events;
    };
    std::vector<unsigned char> badlen = smf({0, 0x90, 60, 100});
    badlen[7] = 7;
    std::vector<unsigned char> longtrack = smf({0, 0x90, 60, 100});
    // Byte 21 is the low byte of the track length, so a track of 4 bytes now claims 200.
    longtrack[21] = 200;
    std::vector<unsigned char> shorttrack = smf({0, 0x90, 60, 100, 0, 0x90, 61, 100});
    shorttrack[21] = 4; // the second note lies past the chunk's end
    // The trailing bytes would be taken for track data if the reader ran on to the end of the file
    // instead of stopping at the chunk's length.
    shorttrack.insert(shorttrack.end(), {'J', 'U', 'N', 'K'});
    const std::vector<Case> cases = {
        {"not a file", {'X', 'T', 'h', 'd'}, false, "%s: bad midi file", 0},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, false, "%s: bad midi file", 0},
        {"header length", badlen, false, "%s: bad midi file", 0},
        {"format 1", smf({0, 0x90, 60, 100}, 96, 1), false, "%s: sorry, I take single-track files only", 0},
        {"division 0", smf({0, 0x90, 60, 100}, 0), false, "%s: bad midi file", 0},
        {"length past the end", longtrack, true, "%s: track longer than the file, read up to its end", 1},
        {"chunk ends the track", shorttrack, true, "", 1},
        {"tempo 0", smf({0, 0xFF, 0x51, 3, 0, 0, 0, 96, 0x90, 1, 2}), true, "%s: tempo 0 ignored", 2},
        {"huge delta", smf({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 2}), true, "%s: bad delta time", 0},
        {"running status first", smf({0, 60, 100}), true, "%s: running status without a status byte", 0},
        {"truncated message", smf({0, 0x90, 60}), true, "%s: truncated message", 0},
        {"sysex without end", smf({0, 0xF0, 3, 1, 2, 3}), true, "", 2},
        {"sysex count past the end", smf({0, 0xF0, 9, 1, 2}), true, "%s: bad system exclusive message", 1},
        {"meta past the end", smf({0, 0xFF, 1, 40, 'a'}), true, "%s: truncated meta event", 0},
        {"no track", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, true, "%s: no track", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zam_seq::Events ev;
        zam_seq::Report r;
        EXPECT_EQ(zam_seq::smf_read(c.file.data(), c.file.size(), false, ev, r), c.accepted);
        // Errors are placed before alerts, so the first entry is an error whenever there is one.
        // The texts still hold "%s" because the reader is never given a file name.
        std::vector<std::string> all = r.errors;
        all.insert(all.end(), r.alerts.begin(), r.alerts.end());
        EXPECT_EQ(all.empty() ? std::string() : all[0], c.report);
        EXPECT_EQ(ev.size(), c.events) << events_text(ev);
    }
    // A huge but valid delta becomes no-op events, not a wrapped delay.
    zam_seq::Events ev;
    zam_seq::Report r;
    const auto f = smf({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 2}); // 0x0FFFFFFF ticks at 192 a second
    ASSERT_TRUE(zam_seq::smf_read(f.data(), f.size(), false, ev, r));
    // The delays must be summed, because one event holds no more than 65535 ms and this silence is
    // therefore spread over more than 21,000 events.
    uint64_t total = 0;
    for (const auto &e : ev) total += e.delay;
    // 268,435,455 ticks make 1,398,101,328 ms, rounded down. The ull suffix keeps the product from
    // overflowing 32 bits.
    EXPECT_EQ(total, static_cast<uint64_t>(0x0FFFFFFFull * 1000 / 192));
    EXPECT_EQ(ev.back().b[0], 0x90);
}

TEST(SeqFiles, HeaderlessTracksReadAtDivision96) {
    const std::vector<unsigned char> track = {0, 0x90, 60, 100, 0x60, 0x80, 60, 0};
    zam_seq::Events ev;
    zam_seq::Report r;
    // The flag true says that the data starts directly with the first delta time. The delta 0x60
    // is 96 ticks, one beat or 500 ms at the default tempo.
    ASSERT_TRUE(zam_seq::smf_read(track.data(), track.size(), true, ev, r));
    EXPECT_EQ(events_text(ev), "(0) 144 60 100 0;(500) 128 60 0 0;");
}

TEST(SeqFiles, WrittenFilesReadBackWithTheSameMessages) {
    zam_seq::Events ev;
    auto add = [&](uint64_t d, std::vector<unsigned char> b) { zam_seq::push_delayed(ev, d, b.data(), int(b.size())); };
    add(0, {0x90, 60, 100});
    add(250, {0x80, 60, 0});
    // This wait is too long for one event, so push_delayed puts a no-op in front of the message.
    add(70000, {0xC3, 9});
    add(5, {0xF0, 1, 2, 3});
    // These bytes continue the system exclusive message begun by the previous event; the pair must
    // be written as one message and read back whole.
    add(0, {4, 5, 0xF7});
    add(1, {0xF8});
    add(1000, {0xB0, 7, 127});
    std::vector<unsigned char> file;
    zam_seq::smf_write(ev, file);
    // The header, and the track's length at offset 18.
    ASSERT_GE(file.size(), 22u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MThd");
    EXPECT_EQ(file[13], 0x60);
    const uint32_t len = (uint32_t(file[18]) << 24) | (uint32_t(file[19]) << 16) | (uint32_t(file[20]) << 8) | file[21];
    // 22 bytes precede the track data: 14 for the header chunk and 8 for the track's name and
    // length.
    EXPECT_EQ(len, file.size() - 22);
    EXPECT_EQ(std::vector<unsigned char>(file.end() - 3, file.end()), (std::vector<unsigned char>{0xFF, 0x2F, 0}));
    zam_seq::Events back;
    zam_seq::Report r;
    ASSERT_TRUE(zam_seq::smf_read(file.data(), file.size(), false, back, r));
    EXPECT_TRUE(r.errors.empty());
    // Same messages; delays within one tick (1/192 s) of the written ones.
    auto messages = [](const zam_seq::Events &e) {
        std::vector<std::vector<int>> m;
        std::vector<int64_t> times;
        int64_t t = 0;
        for (const auto &x : e) {
            // The delay is added before no-ops are skipped, so the time they hold still counts
            // towards the next message.
            t += x.delay;
            if (x.b[0] == zam_seq::kNoop) continue;
            m.push_back({x.b[0], x.b[1], x.b[2], x.b[3]});
            times.push_back(t);
        }
        return std::make_pair(m, times);
    };
    const auto a = messages(ev), b = messages(back);
    // Bytes past a message's length carry no meaning: compare what counts.
    ASSERT_EQ(a.first.size(), b.first.size());
    for (size_t i = 0; i < a.first.size(); i++) {
        // Events that start or continue a system exclusive message can use all four bytes. For
        // others the status byte gives the length.
        const int n = a.first[i][0] == 0xF0 || a.first[i][0] < 0x80 ? 4 : zam_seq::message_length(a.first[i][0]);
        for (int k = 0; k < n; k++) {
            EXPECT_EQ(a.first[i][k], b.first[i][k]) << i;
            // Whatever follows 0xF7 in an event is filler and may differ between the two lists.
            if (a.first[i][k] == 0xF7) break;
        }
        // A tick lasts about 5.2 ms, so 6 allows one tick of rounding. Times are compared from the
        // start, so rounding that added up from event to event would fail.
        EXPECT_NEAR(double(a.second[i]), double(b.second[i]), 6.0) << i;
    }
}

TEST(SeqFiles, TextFilesHoldOneEventALine) {
    const std::string text = "0 144 60 0;\n1000 144 60 100;\n1000 240 1 2 3;\n1001 4 247;\n1005 192 7;\n";
    zam_seq::Events ev;
    zam_seq::Report r;
    ASSERT_TRUE(zam_seq::text_read(text.data(), text.size(), ev, r));
    EXPECT_TRUE(r.alerts.empty());
    // The file gives absolute times, the events relative ones: the lines at 1000, 1001 and 1005
    // yield delays of 0, 1 and 4.
    EXPECT_EQ(events_text(ev), "(0) 144 60 0 0;(1000) 144 60 100 0;(0) 240 1 2 3;(1) 4 247 0 0;(4) 192 7 0 0;");
    EXPECT_EQ(zam_seq::text_write(ev), "0 144 60 0;\n1000 144 60 100;\n1000 240 1 2 3;\n1001 4 247;\n1005 192 7;\n");
    // In turn: a note with a data byte missing, a word where a number belongs, the status 254 that
    // events reserve for no-ops, and a new status inside an open system exclusive message. All get
    // the same alert.
    for (const char *bad : {"0 144 60;", "0 144 x 1;", "0 254 1 1;", "0 240 1 2 3;\n1 144 1 2;"}) {
        zam_seq::Events e;
        zam_seq::Report rr;
        zam_seq::text_read(bad, std::strlen(bad), e, rr);
        ASSERT_FALSE(rr.alerts.empty()) << bad;
        EXPECT_EQ(rr.alerts[0], "bad MIDI file (truncated)");
    }
}

// A silence longer than the reader's event limit can hold in no-op events
// (a time of about 31 years in a text line) stops at the limit with the
// "too many events" error, instead of making millions of events.
TEST(SeqFiles, ASilenceBeyondTheEventLimitStopsAtTheLimit) {
    const std::string text = "0 144 60 100;\n1000000000000 144 60 0;\n1000000000001 144 61 0;\n";
    zam_seq::Events ev;
    zam_seq::Report r;
    // Reaching the limit still counts as a successful read. At 65535 ms an event, this silence
    // would take over 15 million no-ops.
    ASSERT_TRUE(zam_seq::text_read(text.data(), text.size(), ev, r));
    EXPECT_LE(ev.size(), zam_seq::kMaxEvents);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0], "%s: too many events, read up to here");
    EXPECT_EQ(ev.front().b[0], 144);
}

// "read" and "write" through the object, in a default folder of the test's
// own.
class SeqFolder : public Seq {
protected:
    std::string folder;
    // Zero also means that the default folder was not changed, so TearDown leaves it alone if
    // SetUp stopped early.
    short saved = 0;
    void SetUp() override {
        Seq::SetUp();
        folder = zamtest::private_folder("seqtest");
        ASSERT_FALSE(folder.empty());
        char name[PATH_CHAR_MAX];
        short path = 0;
        std::snprintf(name, sizeof name, "Boot:%s", folder.c_str());
        ASSERT_EQ(path_frompathname(name, &path, name), 0);
        // The old default has to be read before the next line replaces it, or TearDown could not
        // restore it.
        saved = path_getdefault();
        path_setdefault(path, 0);
    }
    void TearDown() override {
        if (saved) path_setdefault(saved, 0);
        Seq::TearDown();
    }
};

TEST_F(SeqFolder, WriteAndReadBackThroughTheObject) {
    for (const char *name : {"tune.mid", "tune.txt"}) {
        SCOPED_TRACE(name);
        Obj s("seq");
        two_notes(s);
        PostCapture p;
        s.send(std::string("write ") + name);
        EXPECT_TRUE(p.has(std::string("writing: ") + name)) << p.dump();
        ASSERT_TRUE(std::filesystem::exists(folder + "/" + name));
        // A second, fresh object does the reading, so whatever it prints can only have come from
        // the file.
        Obj t("seq");
        t.send(std::string("read ") + name);
        p.clear();
        t.send("print");
        const auto lines = posts_of(p, t.x);
        // The notes, in order (a MIDI file adds a no-op for its end of track).
        std::string all;
        // Joining the lines with "|" lets one search cover a note together with the delay of the
        // event after it.
        for (const std::string &l : lines) all += l + "|";
        // About 200 ms apart: exactly in a text file, to 1/192 s in a MIDI file.
        EXPECT_TRUE(all.find("144 60 100|(19") != std::string::npos ||
                    all.find("144 60 100|(200)") != std::string::npos)
            << all;
        EXPECT_NE(all.find("144 62 100"), std::string::npos) << all;
    }
    // A file name argument is read at once.
    Obj u("seq tune.mid");
    out();
    u.send("start");
    // The windows are wide because ticks round the times: 200 ms is 38.4 ticks, and 38 ticks last
    // only 197.9 ms. The notes still fall near 100 and 300 ms, inside 150 and 400.
    advance(150);
    EXPECT_EQ(out(), "0:144, 0:60, 0:100");
    advance(250);
    EXPECT_EQ(out(), "0:144, 0:62, 0:100, 1:bang");
}

TEST_F(SeqFolder, WriteRefusesNamesThatLeaveTheFolder) {
    Obj s("seq");
    two_notes(s);
    // The names try a parent folder, absolute paths, a subfolder, a bare ".." and a volume prefix.
    for (const char *name : {"../escape.mid", "/tmp/escape.mid", "sub/escape.mid", "..", "Boot:/tmp/escape.mid"}) {
        PostCapture p;
        s.send(std::string("write ") + name);
        EXPECT_TRUE(p.contains("give a file name without a folder")) << name << "\n" << p.dump();
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder).parent_path() / "escape.mid"));
    // An empty folder shows that the object did not strip the path and write under the last part
    // of the name either.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SeqFolder, ReadReportsFilesItCannotTake) {
    {
        // The inner block closes the stream, so the bytes are in the file before the object reads
        // it.
        std::ofstream f(folder + "/format1.mid", std::ios::binary);
        const auto bytes = smf({0, 0x90, 1, 2}, 96, 1);
        f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    Obj s("seq");
    two_notes(s);
    PostCapture p;
    s.send("read format1.mid");
    EXPECT_TRUE(p.has("format1.mid: sorry, I take single-track files only")) << p.dump();
    // What the sequencer held is kept.
    p.clear();
    s.send("print");
    // Three posts are the heading and the two recorded notes, so a refused file does not clear the
    // sequence.
    EXPECT_EQ(posts_of(p, s.x).size(), 3u);
}

TEST_F(SeqFolder, DumpPostsTheBytesEightToALine) {
    {
        std::ofstream f(folder + "/d.mid", std::ios::binary);
        const auto bytes = smf({0, 0x90, 1, 2});
        f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    Obj s("seq");
    PostCapture p;
    s.send("dump d.mid");
    const auto lines = posts_of(p, s.x);
    // The file has 22 + 4 = 26 bytes, which gives three lines of eight and a last one of two.
    ASSERT_EQ(lines.size(), 4u) << p.dump();
    EXPECT_EQ(lines[0], "77 84 104 100 0 0 0 6 ");
    EXPECT_EQ(lines[3], "1 2 ");
}

} // namespace
