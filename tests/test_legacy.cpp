// The functions of the older interface that plug-ins still call: the lines
// posted by those that are no longer supported, the unique tick count, old
// undo records, the trace switch, long-value controls, old window
// rectangles and the grow box, old text printing, the menu bar toggle, box
// names, and (on a display) moving the pointer and reading screen pixels.
#include "zam_test_support.h"

#include "box_test_support.h"
#include "patcher_test_support.h"
#include "window_test_support.h"

#include "zam/zam.h"
#include "zam/zam_appoptions.h"
#include "zam/zam_legacy.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- Lines of the functions that are no longer supported. ----

struct PostCase {
    const char *what;
    // Calls that return a value check it inside the lambda, because a std::function<void()> drops
    // the result.
    std::function<void()> call;
    const char *text; // null: the call posts nothing
};

// Runs a table of calls and captures what each one posts. The wind_setcursor rows cover 1 to 10,
// which post a line, and the values 0, 11 and -1 around that range, which post nothing.
TEST(LegacyPosts, EachRetiredFunctionPostsItsLineAtBugLevel) {
    const std::vector<PostCase> cases = {
        {"wind_setcursor 1", [] { wind_setcursor(1); }, "arrowcursor: not supported"},
        {"wind_setcursor 2", [] { wind_setcursor(2); }, "waitcursor: not supported"},
        {"wind_setcursor 3", [] { wind_setcursor(3); }, "editcursor: not supported"},
        {"wind_setcursor 4", [] { wind_setcursor(4); }, "handcursor: not supported"},
        {"wind_setcursor 5", [] { wind_setcursor(5); }, "crosscursor: not supported"},
        {"wind_setcursor 6", [] { wind_setcursor(6); }, "pencilcursor: not supported"},
        {"wind_setcursor 7", [] { wind_setcursor(7); }, "blankcursor: not supported"},
        {"wind_setcursor 8", [] { wind_setcursor(8); }, "fourgrowcursor: not supported"},
        {"wind_setcursor 9", [] { wind_setcursor(9); }, "twogrowcursor: not supported"},
        {"wind_setcursor 10", [] { wind_setcursor(10); }, "diaggrowcursor: not supported"},
        {"wind_setcursor 0", [] { wind_setcursor(0); }, nullptr},
        {"wind_setcursor 11", [] { wind_setcursor(11); }, nullptr},
        {"wind_setcursor -1", [] { wind_setcursor(-1); }, nullptr},
        {"nocursor", [] { nocursor(); }, "nocursor: not supported"},
        {"box_color", [] { box_color(nullptr); }, "box_color: not supported"},
        {"forecolor", [] { forecolor(nullptr); }, "forecolor: not supported"},
        {"backcolor", [] { backcolor(nullptr); }, "backcolor: not supported"},
        {"colorinfo", [] { colorinfo(nullptr); }, "colorinfo: not supported"},
        {"patchline_color", [] { EXPECT_EQ(patchline_color(nullptr, 3), 0); }, "patchline_color: not supported"},
        {"plug_setloopfun", [] { plug_setloopfun(nullptr); }, "plug_setloopfun: no longer supported in zam 5."},
        {"drawstr", [] { drawstr("text"); }, "drawstr: no longer supported"},
        {"CopyFromGWorld", [] { CopyFromGWorld(nullptr, nullptr); }, nullptr},
        {"GWorldFromPict", [] { EXPECT_EQ(GWorldFromPict(), nullptr); }, nullptr},
        {"hilite_clearall", [] { hilite_clearall(); }, nullptr},
        {"hilite_settarget", [] { hilite_settarget(); }, nullptr},
        {"notify_free", [] { notify_free(nullptr); }, nullptr},
        {"noundo", [] { noundo(); }, nullptr},
        {"MySendControlMessage", [] { EXPECT_EQ(MySendControlMessage(), 0); }, nullptr},
        {"usecolor", [] { EXPECT_EQ(usecolor(), 1); }, nullptr},
        {"c_usecolor", [] { EXPECT_EQ(c_usecolor(), 1); }, nullptr},
        {"cursor checks",
         [] {
             // Start, tick, stop and call run as one case, so a line posted by one of the four
             // would fail it.
             StartCursorCheckTask();
             CursorVBL(nullptr);
             StopCursorCheckTask();
             CallCrsr();
         },
         nullptr},
    };
    for (const PostCase &c : cases) {
        // A fresh capture for each case keeps the count at the lines of this call alone, so one
        // case cannot spoil the next.
        PostCapture posts;
        c.call();
        if (!c.text) {
            EXPECT_EQ(posts.count(), 0u) << c.what << "\n" << posts.dump();
            continue;
        }
        // This is an ASSERT because the next lines read entries()[0], which does not exist when
        // nothing was posted.
        ASSERT_EQ(posts.count(), 1u) << c.what << "\n" << posts.dump();
        EXPECT_EQ(posts.entries()[0].text, c.text) << c.what;
        EXPECT_EQ(posts.entries()[0].level, 3) << c.what;
    }
}

TEST(LegacyPosts, InspectorOpenPostsAsAMessageOfTheObject) {
    // A linked list stands in as the object; the test needs a live one whose address it can
    // compare with the object recorded in the post. It belongs to the test and is freed at the
    // end.
    auto *x = reinterpret_cast<t_object *>(linklist_new());
    ASSERT_NE(x, nullptr);
    PostCapture posts;
    inspector_open(x, nullptr, nullptr);
    ASSERT_EQ(posts.count(), 1u) << posts.dump();
    EXPECT_EQ(posts.entries()[0].text, "inspector_open() no longer supported");
    // The level here is 0, an ordinary message, unlike the lines of the table above, which arrive
    // at level 3.
    EXPECT_EQ(posts.entries()[0].level, 0);
    EXPECT_EQ(posts.entries()[0].object, x);
    object_free(x);
}

// Without a display the alert becomes an error line; the plug-in's name is
// text, never a format.
TEST(LegacyPosts, AnOldPluginIsToldToBeUpdated) {
    if (wintest::have_display()) GTEST_SKIP() << "the alert would be shown on the display";
    struct Case {
        const char *name, *line;
    };
    // The second name would make a printf-style function read arguments that were never passed,
    // and write through one for %n; the text must come out letter for letter. A null name counts
    // as empty, which leaves two spaces in a row before "needs".
    for (const Case &c : {Case{"reverb~", "The plug-in reverb~ needs to be updated for Tarvo 3.0"},
                          Case{"%s%n%d", "The plug-in %s%n%d needs to be updated for Tarvo 3.0"},
                          Case{nullptr, "The plug-in  needs to be updated for Tarvo 3.0"}}) {
        PostCapture posts;
        EXPECT_EQ(vstplug_load(c.name), nullptr);
        EXPECT_TRUE(posts.has(c.line, 1)) << posts.dump();
    }
}

// ---- Colour. ----

std::string text_of(void *b) {
    // The handle starts with no bytes and binbuf_totext fills it, giving the length in len. The
    // string is built from that length, so it does not depend on a terminating zero.
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    EXPECT_EQ(binbuf_totext(b, h, &len), 0);
    std::string s(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    return s;
}

TEST(LegacyColour, SavedColourIsAMessageOfTheBuffer) {
    void *b = binbuf_new();
    box_savecolor(b, 5);
    box_savecolor(b, 0);
    // A null buffer must be accepted without a crash; the text is read from b, which holds the two
    // colours saved before.
    box_savecolor(nullptr, 3);
    const std::string text = text_of(b);
    EXPECT_NE(text.find("#B color 5;"), std::string::npos) << text;
    EXPECT_NE(text.find("#B color 0;"), std::string::npos) << text;
    // Messages are appended, so 5, which was saved first, must also come first in the text.
    EXPECT_LT(text.find("color 5"), text.find("color 0")) << text;
    freeobject(static_cast<t_object *>(b));
}

TEST(LegacyColour, WithoutADisplayTheScreenIsBlack) {
    if (wintest::have_display()) GTEST_SKIP() << "there is a display";
    // The values start at 7 so that a call that writes nothing cannot pass for black.
    unsigned short r = 7, g = 7, bl = 7;
    color_getscreen(10, 10, &r, &g, &bl);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(bl, 0);
    // Null outputs have no result to check; the test is that the call returns.
    color_getscreen(10, 10, nullptr, nullptr, nullptr);
}

// ---- The unique tick count. ----

TEST(LegacyTicks, EveryCallIsAboveTheLastAndNotBelowTheClock) {
    t_atom_long last = UniqueTickCount();
    for (int i = 0; i < 10000; i++) {
        const t_atom_long now = UniqueTickCount();
        // The comparison is strict. 10000 ticks are about 167 seconds of clock time, far longer
        // than this loop takes, so most calls fall within the same tick and the count has to run
        // ahead of the clock to stay unique.
        ASSERT_GT(now, last) << i;
        last = now;
    }
    // Sixtieths of a second of the system time, never behind it.
    const auto ticks = static_cast<t_atom_long>(systimer_gettime() * 0.06);
    // Milliseconds times 0.06 gives sixtieths of a second: 1000 ms are 60 ticks. The clock is read
    // before the call, so time passing between the two can only raise the right answer, never fail
    // the check.
    EXPECT_GE(UniqueTickCount(), ticks);
}

TEST(LegacyTicks, ThreadsNeverShareAValue) {
    constexpr int kThreads = 4, kCalls = 5000;
    std::vector<std::vector<t_atom_long>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&seen, t] {
            // Every thread appends to its own inner vector, and the outer one got its size before
            // the threads started, so no lock is needed here and the counter alone is under test.
            for (int i = 0; i < kCalls; i++) seen[static_cast<size_t>(t)].push_back(UniqueTickCount());
        });
    for (auto &th : threads) th.join();
    std::set<t_atom_long> all;
    for (const auto &v : seen) all.insert(v.begin(), v.end());
    // A set drops duplicates, so a single value handed out twice would leave fewer than 4 * 5000 =
    // 20000 entries.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kCalls));
}

// ---- Old undo records. ----

struct UndoCall {
    t_undo *record;
    short code;
    short undone;
    // A copy of the name taken at the time of the call, since the record's own text changes or is
    // freed later.
    std::string name;
    // EXPECT_EQ on whole vectors of calls needs this comparison, and the stream operator below
    // makes a failed one readable.
    bool operator==(const UndoCall &o) const {
        return record == o.record && code == o.code && undone == o.undone && name == o.name;
    }
};
std::ostream &operator<<(std::ostream &os, const UndoCall &c) {
    return os << "{" << (c.record ? "rec" : "null") << " code " << c.code << " undone " << c.undone << " '" << c.name
              << "'}";
}

// The log is handed to undo_new as the record's data and comes back as the callback's first
// argument, which is how the static callback finds it. A test must set original before the first
// callback, or calls for its own record are logged as null.
struct UndoLog {
    std::vector<UndoCall> calls;
    t_undo *original = nullptr;
    // Calls made for a record other than the original are logged with a
    // null record (the record made by the undo).
    static void callback(void *data, t_undo *record, short code) {
        auto *log = static_cast<UndoLog *>(data);
        // The flag and name are stored as they are during the call, so the log also shows whether
        // the record had already been changed when a code was sent.
        log->calls.push_back({record == log->original ? record : nullptr, code, record->u_undone, record->u_name});
        // The editor writes into the new record; the words end up in the
        // original after the flip.
        if (record != log->original && code == 3) record->u_words[0] = 1000 + record->u_undone;
    }
};

TEST(LegacyUndo, SettingClearsTheOldActionAndStartsTheNewOne) {
    UndoLog log;
    t_undo *u = undo_new(&log);
    ASSERT_NE(u, nullptr);
    log.original = u;
    EXPECT_EQ(u->u_data, &log);
    EXPECT_EQ(u->u_action, nullptr);
    undo_set(u, "Move", UndoLog::callback);
    // A new record has no action, so the first set sends code 0 alone and no code 4.
    EXPECT_EQ(log.calls, (std::vector<UndoCall>{{u, 0, 0, "Move"}}));
    // The flag is raised by hand to tell the two calls of the next set apart: code 4 must still
    // see the old flag and name, while code 0 sees the flag back at 0 and the new name.
    u->u_undone = 1;
    log.calls.clear();
    undo_set(u, nullptr, UndoLog::callback);
    EXPECT_EQ(log.calls, (std::vector<UndoCall>{{u, 4, 1, "Move"}, {u, 0, 0, ""}}));
    log.calls.clear();
    undo_clear(u);
    // Clearing sends code 4 and drops the action but keeps the record, which is used again below.
    EXPECT_EQ(log.calls, (std::vector<UndoCall>{{u, 4, 0, ""}}));
    EXPECT_EQ(u->u_action, nullptr);
    log.calls.clear();
    // Nothing to undo or clear once cleared.
    undo_undo(u);
    undo_clear(u);
    EXPECT_TRUE(log.calls.empty());
    undo_set(u, "Paste", UndoLog::callback);
    log.calls.clear();
    undo_free(u);
    // Freeing a record that still has an action sends code 4 first, while its name can still be
    // read.
    EXPECT_EQ(log.calls, (std::vector<UndoCall>{{u, 4, 0, "Paste"}}));
}

// One undo makes a second record with the opposite flag, lets the callback exchange state between
// the two, and then moves the result into the original. The caller's pointer therefore stays
// valid, and another undo acts as the redo.
TEST(LegacyUndo, UndoFlipsTheRecordThroughTheCallbackAndCarriesItsWords) {
    UndoLog log;
    t_undo *u = undo_new(&log);
    log.original = u;
    undo_set(u, "Cut", UndoLog::callback);
    // Distinct values in each slot make a lost or shifted word visible after the undo.
    for (int i = 0; i < 8; i++) u->u_words[i] = 10 + i;
    for (int i = 0; i < 4; i++) u->u_more[i] = 20 + i;
    log.calls.clear();
    undo_undo(u);
    // The new record (opposite flag) 0, the old 1, the new 3, the old 2.
    EXPECT_EQ(log.calls, (std::vector<UndoCall>{{nullptr, 0, 1, "Cut"}, {u, 1, 0, "Cut"}, {nullptr, 3, 1, "Cut"},
                                                {u, 2, 0, "Cut"}}));
    // Code 2 was still logged with flag 0, so the original flips only after the last callback.
    EXPECT_EQ(u->u_undone, 1);
    EXPECT_STREQ(u->u_name, "Cut");
    EXPECT_EQ(u->u_action, UndoLog::callback);
    EXPECT_EQ(u->u_data, &log);
    EXPECT_EQ(u->u_words[0], 1001); // written into the new record
    // The callback touched word 0 alone; the others must come through the new record and back
    // unchanged.
    for (int i = 1; i < 8; i++) EXPECT_EQ(u->u_words[i], 10 + i);
    for (int i = 0; i < 4; i++) EXPECT_EQ(u->u_more[i], 20 + i);
    // Clearing the log here means the check for code 4 below looks at the second undo alone.
    log.calls.clear();
    undo_undo(u);
    EXPECT_EQ(u->u_undone, 0);
    EXPECT_EQ(u->u_words[0], 1000);
    // The record made by the undo is freed without hearing code 4.
    for (const UndoCall &c : log.calls) EXPECT_NE(c.code, 4) << c;
    undo_free(u);
}

// The item is written when the record has an action and its flag equals the side asked for.
// Otherwise the buffer stays as it was, so a menu can offer the record for both of its items and
// one of them takes it.
TEST(LegacyUndo, TheMenuTextFollowsTheFlagAndTheAskedSide) {
    struct Case {
        bool callback;
        short undone, redo;
        const char *text;
    };
    const std::vector<Case> cases = {
        {true, 0, 0, "Undo Typing"}, {true, 1, 1, "Redo Typing"}, {true, 0, 1, "unchanged"},
        {true, 1, 0, "unchanged"},   {false, 0, 0, "unchanged"},  {false, 1, 1, "unchanged"},
    };
    for (const Case &c : cases) {
        UndoLog log;
        t_undo *u = undo_new(&log);
        log.original = u;
        if (c.callback) undo_set(u, "Typing", UndoLog::callback);
        // Set after undo_set, which puts the flag back to 0.
        u->u_undone = c.undone;
        char out[UNDO_ITEM_SIZE] = "unchanged";
        undo_setitem(u, out, c.redo);
        EXPECT_STREQ(out, c.text) << c.callback << " " << c.undone << " " << c.redo;
        undo_free(u);
    }
}

TEST(LegacyUndo, ALongNameIsCutToTheRecord) {
    UndoLog log;
    t_undo *u = undo_new(&log);
    log.original = u;
    const std::string name(60, 'n');
    undo_set(u, name.c_str(), UndoLog::callback);
    // One place of the record's name is kept for the terminating zero, hence UNDO_NAME_SIZE - 1
    // letters.
    EXPECT_EQ(std::string(u->u_name), name.substr(0, UNDO_NAME_SIZE - 1));
    char out[UNDO_ITEM_SIZE + 8];
    // The buffer is eight bytes longer than the item and filled with x, so a write past the item's
    // size shows in the first byte after it.
    std::memset(out, 'x', sizeof out);
    undo_setitem(u, out, 0);
    EXPECT_EQ(std::string(out), "Undo " + name.substr(0, UNDO_NAME_SIZE - 1));
    EXPECT_EQ(out[UNDO_ITEM_SIZE], 'x'); // nothing written beyond the item's size
    undo_free(u);
}

// ---- The trace switch. ----

class LegacyTrace : public ::testing::Test {
protected:
    void SetUp() override {
        // Tracing has to be off at the start: when it is already on, trace_enable(1) changes
        // nothing and the lock count would not move.
        ASSERT_EQ(msg_debug_gettrace(), 0);
        // Lock depth and overdrive flag are globals of the process, so the tests compare with the
        // values found here instead of with 0.
        depth = g_zam_lockpreempt;
        was = zam_preempt;
    }
    void TearDown() override {
        // Puts things back even when a test stopped halfway: tracing off first, then any overdrive
        // lock still held above the starting depth, then the overdrive flag.
        msg_debug_settrace(0);
        while (g_zam_lockpreempt > depth) zam_unlockoverdrive(nullptr, 0);
        zam_overdrive(was);
    }
    char depth = 0, was = 0;
};

TEST_F(LegacyTrace, OnTakesTheOverdriveLockOnceAndOffGivesItBack) {
    // Overdrive is turned on first so that its fall to 0 under tracing and its return to 1 can
    // both be seen.
    zam_overdrive(1);
    trace_enable(1);
    EXPECT_EQ(msg_debug_gettrace(), 1);
    EXPECT_EQ(g_zam_lockpreempt, depth + 1);
    EXPECT_EQ(zam_preempt, 0) << "tracing runs without overdrive";
    // On again changes nothing.
    trace_enable(5);
    EXPECT_EQ(msg_debug_gettrace(), 1);
    // A second lock taken here would outlast the single trace_enable(0) below and keep overdrive
    // off.
    EXPECT_EQ(g_zam_lockpreempt, depth + 1);
    trace_enable(0);
    EXPECT_EQ(msg_debug_gettrace(), 0);
    EXPECT_EQ(g_zam_lockpreempt, depth);
    EXPECT_EQ(zam_preempt, 1) << "overdrive comes back";
    // Off again changes nothing either.
    trace_enable(0);
    EXPECT_EQ(msg_debug_gettrace(), 0);
    // A release without a matching lock would take the depth below its start and upset other
    // holders of the lock.
    EXPECT_EQ(g_zam_lockpreempt, depth);
}

// ---- Long-value controls. ----

TEST(LegacyControls, TheRecordHoldsLongValuesAndMovesTheControlInProportion) {
    // The fields are value, minimum, maximum and reference. The control has 16-bit fields; the
    // attached record behind c_reference keeps the long values, and the LC functions hold the two
    // in step.
    t_legacycontrol c{50, 0, 100, nullptr};
    EXPECT_EQ(LCGetValue(&c), 0); // no record yet
    LCSetValue(&c, 10);           // nothing without a record
    EXPECT_EQ(c.c_value, 50);
    ASSERT_EQ(LCAttach(&c), 0);
    ASSERT_NE(c.c_reference, nullptr);
    // Attaching fills the record from the control, so the long values start as 50, 0 and 100.
    EXPECT_EQ(LCGetValue(&c), 50);
    EXPECT_EQ(LCGetMin(&c), 0);
    EXPECT_EQ(LCGetRez(&c), 100);

    LCSetRez(&c, 1000000);
    EXPECT_EQ(LCGetRez(&c), 1000000);
    EXPECT_EQ(c.c_maximum, 32767); // held to 16 bits
    struct Case {
        t_int32 set, value;
        short control;
    };
    // The control's position is the same fraction of its range, rounded.
    const std::vector<Case> cases = {
        {0, 0, 0},          {1000000, 1000000, 32767}, {500000, 500000, 16384}, {-5, 0, 0},
        {2000000, 1000000, 32767}, {15, 15, 0},        {16, 16, 1},
    };
    // With 0 to 1000000 mapped onto 0 to 32767, 500000 gives 16383.5 and rounds to 16384, 15 gives
    // 0.49 and stays 0, and 16 gives 0.52 and becomes 1. -5 and 2000000 are first held to the
    // limits, so record and control both stop at the ends.
    for (const Case &k : cases) {
        LCSetValue(&c, k.set);
        EXPECT_EQ(LCGetValue(&c), k.value) << k.set;
        EXPECT_EQ(c.c_value, k.control) << k.set;
    }
    // The control moved by the user: the record follows it.
    c.c_value = 8192;
    LCSynch(&c);
    // The way back uses the same proportion: 8192 / 32767 * 1000000 = 250007.6, rounded to 250008.
    EXPECT_EQ(LCGetValue(&c), 250008);
    LCDetach(&c);
    EXPECT_EQ(c.c_reference, nullptr);
    // Detaching twice must do nothing the second time, as the reference is already null.
    LCDetach(&c);
}

TEST(LegacyControls, LimitsNeverCrossAndTheValueStaysInsideThem) {
    t_legacycontrol c{20, 10, 30, nullptr};
    ASSERT_EQ(LCAttach(&c), 0);
    LCSetMin(&c, 50); // above the maximum: the maximum
    // 50 is cut to the maximum of 30, and the value of 20, now below the minimum, is raised to 30
    // as well.
    EXPECT_EQ(LCGetMin(&c), 30);
    EXPECT_EQ(c.c_minimum, 30);
    EXPECT_EQ(LCGetValue(&c), 30);
    LCSetRez(&c, 5); // below the minimum: the minimum
    EXPECT_EQ(LCGetRez(&c), 30);
    LCSetMin(&c, -100000);
    EXPECT_EQ(LCGetMin(&c), -100000);
    // The record keeps -100000 while the control's field stops at the lowest 16-bit value.
    EXPECT_EQ(c.c_minimum, -32768);
    EXPECT_EQ(LCGetValue(&c), 30);
    EXPECT_EQ(c.c_value, 30); // the top of the control's range
    // An empty range divides by nothing.
    LCSetRez(&c, -100000);
    LCSetValue(&c, 7);
    // Both limits are now -100000, so 7 is held to that one value. The fraction of a range of
    // length 0 cannot be computed, and the control goes to its minimum.
    EXPECT_EQ(LCGetValue(&c), -100000);
    EXPECT_EQ(c.c_value, -32768);
    // The control's own range is made empty too, so LCSynch meets a zero length on the side it
    // divides by and has to fall back to the record's minimum.
    c.c_maximum = c.c_minimum;
    LCSynch(&c);
    EXPECT_EQ(LCGetValue(&c), -100000);
    // Attached again: one record, the control's values.
    ASSERT_EQ(LCAttach(&c), 0);
    // -32768 instead of -100000 shows that attaching again reads the control afresh and does not
    // keep the old long values.
    EXPECT_EQ(LCGetValue(&c), -32768);
    LCDetach(&c);
    EXPECT_EQ(LCAttach(nullptr), ZAM_ERR_INVALID_PTR);
}

// ---- Old windows. ----

bool same(const t_qdrect &a, const t_qdrect &b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
std::string show(const t_qdrect &r) {
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
}

TEST(LegacyWindows, TheRectanglesOfAPort) {
    t_legacywindow w{};
    // The order is top, left, bottom, right, so this port is 200 high and 300 wide.
    w.w_port = t_qdrect{0, 0, 200, 300};
    // Four different values that none of the calculations produces, so a rectangle left alone is
    // told from one that was written.
    const t_qdrect untouched{1, 2, 3, 4};
    struct Case {
        const char *what;
        std::function<void(t_qdrect *)> calc;
        t_qdrect want;
    };
    const std::vector<Case> cases = {
        {"grow", [&](t_qdrect *r) { CalcGrowIconRect(&w, r); }, {186, 286, 200, 300}},
        {"text", [&](t_qdrect *r) { CalcTextRect(&w, r); }, {3, 3, 182, 282}},
        {"vertical", [&](t_qdrect *r) { CalcScrollBarRect(&w, 0, r); }, {-1, 285, 186, 301}},
        {"horizontal", [&](t_qdrect *r) { CalcScrollBarRect(&w, 1, r); }, {185, -1, 201, 286}},
        {"kind 2", [&](t_qdrect *r) { CalcScrollBarRect(&w, 2, r); }, untouched},
        {"kind -1", [&](t_qdrect *r) { CalcScrollBarRect(&w, -1, r); }, untouched},
    };
    // The grow box is the last 14 pixels each way: 200 - 14 = 186 and 300 - 14 = 286. The text
    // starts 3 in and ends 18 before the far edges, at 182 and 282. A scroll bar is 16 thick, from
    // 15 inside the edge to 1 beyond it, 285 to 301, and ends where the grow box begins.
    for (const Case &c : cases) {
        t_qdrect r = untouched;
        c.calc(&r);
        EXPECT_TRUE(same(r, c.want)) << c.what << ": " << show(r);
    }
}

TEST(LegacyWindows, TheGrowBoxIsDrawnInsideItsSquareAndMarkedValid) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 60, 40);
    ASSERT_NE(s, nullptr);
    t_jgraphics *g = jgraphics_create(s);
    // A red ground differs from both the black frame and the white inside, so untouched pixels can
    // be recognised.
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_rectangle(g, 0, 0, 60, 40);
    jgraphics_fill(g);
    t_legacywindow w{};
    w.w_port = t_qdrect{0, 0, 40, 60};
    w.w_graphics = g;
    MyDrawGrowIcon(&w, 0);
    // With 0 as the second argument nothing is marked valid; with 1 the square is, at 40 - 14 = 26
    // and 60 - 14 = 46.
    EXPECT_EQ(w.w_validated, 0);
    MyDrawGrowIcon(&w, 1);
    EXPECT_EQ(w.w_validated, 1);
    EXPECT_TRUE(same(w.w_valid, t_qdrect{26, 46, 40, 60})) << show(w.w_valid);
    // The drawing context goes first and the surface stays, because the pixels below are read from
    // the surface.
    jgraphics_destroy(g);
    auto pixel = [&](int x, int y) {
        t_jrgba c{};
        jgraphics_image_surface_get_pixel(s, x, y, &c);
        return c;
    };
    // Outside the square the red stays; its frame is black, inside white.
    for (auto p : {std::pair<int, int>{45, 30}, {50, 25}, {10, 10}}) {
        const t_jrgba c = pixel(p.first, p.second);
        EXPECT_GT(c.red, 0.9) << p.first << "," << p.second;
        EXPECT_LT(c.green, 0.1) << p.first << "," << p.second;
    }
    const t_jrgba frame = pixel(46, 33), inside = pixel(48, 38);
    // The channels of red add up to 1, so a sum under 0.3 means black was drawn here and above 2.7
    // means white.
    EXPECT_LT(frame.red + frame.green + frame.blue, 0.3);
    EXPECT_GT(inside.red + inside.green + inside.blue, 2.7);
    jgraphics_surface_destroy(s);
    // Without a port to draw into only the marking happens.
    t_legacywindow bare{};
    // w_graphics is null here. The square still comes from the port: 20 - 14 = 6.
    bare.w_port = t_qdrect{0, 0, 20, 20};
    MyDrawGrowIcon(&bare, 1);
    EXPECT_TRUE(same(bare.w_valid, t_qdrect{6, 6, 20, 20}));
}

// ---- Old text printing. ----

class LegacyPrint : public ::testing::Test {
protected:
    void SetUp() override {
        s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 400, 400);
        ASSERT_NE(s, nullptr);
        g = jgraphics_create(s);
        jgraphics_select_font_face(g, "Arial", 0, 0);
        jgraphics_set_font_size(g, 12);
        t_jgraphics_font_extents fx{};
        jgraphics_font_extents(g, &fx);
        // Fonts may report a height below ascent plus descent, so the larger one counts as the
        // line. page_of and the ink checks are built on it and hold only while printing steps by
        // the same amount.
        line = fx.height > fx.ascent + fx.descent ? fx.height : fx.ascent + fx.descent;
        ASSERT_GT(line, 0);
        double h = 0;
        // A tab stop is as wide as four letters m in the current font; the height that comes with
        // it is not used.
        jgraphics_text_measure(g, "mmmm", &tab, &h);
        clear();
    }
    void TearDown() override {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    void clear() {
        jgraphics_set_source_rgb(g, 1, 1, 1);
        jgraphics_rectangle(g, 0, 0, 400, 400);
        jgraphics_fill(g);
        // The source colour goes back to black because text is drawn with it; left white, the
        // printed lines would be invisible to ink().
        jgraphics_set_source_rgb(g, 0, 0, 0);
    }
    // Whether any pixel of the area is dark.
    bool ink(int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y < std::min(400, y1); y++)
            for (int x = std::max(0, x0); x < std::min(400, x1); x++) {
                t_jrgba c{};
                jgraphics_image_surface_get_pixel(s, x, y, &c);
                if (c.red + c.green + c.blue < 1.5) return true;
            }
        return false;
    }
    // A page of n lines exactly.
    t_qdrect page_of(int n) const { return t_qdrect{0, 0, static_cast<short>(40 + line * n + line / 2), 400}; }
    t_jsurface *s = nullptr;
    t_jgraphics *g = nullptr;
    double line = 0, tab = 0;
};

// The page number goes in as the page to print and comes back as the next one, or as -1 after the
// last, so a caller loops while it is positive. Five lines at two a page take three calls: 2, 3,
// -1.
TEST_F(LegacyPrint, PagesFollowEachOtherUntilTheTextEnds) {
    struct Case {
        const char *text;
        int perpage;
        std::vector<short> pages; // the page number after each call
    };
    const std::vector<Case> cases = {
        {"one\rtwo\rthree\rfour\rfive", 2, {2, 3, -1}},
        {"one\rtwo\rthree\rfour\r", 2, {2, -1}},
        {"one\ntwo\r\nthree", 3, {-1}},
        {"", 2, {-1}},
        {"a\rb\rc", 1, {2, 3, -1}},
    };
    for (const Case &c : cases) {
        t_legacyeditor ed{c.text, static_cast<t_atom_long>(std::strlen(c.text))};
        // The spare half line in page_of keeps the cut to a short from costing a line. With lines
        // of 14, two of them give 40 + 28 + 7 = 75, too little for a third.
        const t_qdrect page = page_of(c.perpage);
        short number = 1;
        std::vector<short> seen;
        // The limit of ten calls ends the test if the number never becomes -1.
        for (int i = 0; i < 10 && number > 0; i++) {
            ed_doprint(&ed, &page, &number, g);
            seen.push_back(number);
        }
        // A return at the end of the text starts no further line, so four lines fill two pages
        // exactly. \r\n is one break: counted as two, the third case would need a second page. An
        // empty text is done after one call.
        EXPECT_EQ(seen, c.pages) << c.text;
    }
    // A page too small for any line still prints one, so printing ends.
    t_legacyeditor ed{"a\rb", 3};
    const t_qdrect tiny{0, 0, 10, 400};
    short number = 1;
    ed_doprint(&ed, &tiny, &number, g);
    EXPECT_EQ(number, 2);
    ed_doprint(&ed, &tiny, &number, g);
    EXPECT_EQ(number, -1);
    // Nothing happens for a page number that is done.
    ed_doprint(&ed, &tiny, &number, g);
    EXPECT_EQ(number, -1);
}

TEST_F(LegacyPrint, LinesStartAtTheMarginAndTabsAlignToTheTabWidth) {
    const char *text = "W\rW\tW\r";
    t_legacyeditor ed{text, static_cast<t_atom_long>(std::strlen(text))};
    // The page is tall enough for the whole text, so one call prints it and returns -1.
    const t_qdrect page{0, 0, 399, 400};
    short number = 1;
    ed_doprint(&ed, &page, &number, g);
    EXPECT_EQ(number, -1);
    // Dropping the fraction can put the second line's end up to two pixels low, which the extra 2
    // and 4 in the areas below allow for.
    const int l = static_cast<int>(line);
    // Nothing left of the 20-pixel margin, nothing above the first line's
    // top; the first line's ink ends before the tab stop.
    EXPECT_FALSE(ink(0, 0, 19, 400));
    EXPECT_TRUE(ink(20, 0, 40, l + 2));
    EXPECT_FALSE(ink(static_cast<int>(20 + tab), 0, 400, l + 2));
    // The second line has a W after the first tab stop.
    EXPECT_TRUE(ink(static_cast<int>(20 + tab), l + 2, static_cast<int>(20 + tab + 20), 2 * l + 2));
    // The second W starts at the stop and is taken to be less than 25 pixels wide, so ink further
    // right would mean a tab that went too far.
    EXPECT_FALSE(ink(static_cast<int>(20 + tab + 25), l + 2, 400, 2 * l + 2));
    // Nothing on a third line.
    EXPECT_FALSE(ink(0, 2 * l + 4, 400, 400));
}

TEST_F(LegacyPrint, TheSecondPageContinuesWhereTheFirstEnded) {
    const char *text = "W\rW\rW";
    t_legacyeditor ed{text, 5};
    const t_qdrect page = page_of(2);
    short number = 1;
    ed_doprint(&ed, &page, &number, g);
    ASSERT_EQ(number, 2);
    // Page 1 is wiped so that ink found below can come only from the second call.
    clear();
    ed_doprint(&ed, &page, &number, g);
    EXPECT_EQ(number, -1);
    const int l = static_cast<int>(line);
    EXPECT_TRUE(ink(20, 0, 40, l + 2)); // the third line, at the top of page 2
    // Two lines were used up on page 1, so one is left; ink lower down would mean that lines were
    // printed again.
    EXPECT_FALSE(ink(0, l + 2, 400, 400));
}

// ---- Menus and scripting. ----

TEST(LegacyMenus, ToggleMenuBarShowsOrHidesOnlyWhenItMust) {
    const t_atom_long was = zam_menubarvisible();
    struct Case {
        short flag;
        t_atom_long before, after;
    };
    for (const Case &c : {Case{1, 0, 1}, Case{1, 1, 1}, Case{0, 1, 0}, Case{0, 0, 0}, Case{7, 0, 1}}) {
        ToggleMenuBar(static_cast<short>(c.before));
        // The starting state is set with the function under test, so it is confirmed before the
        // result is judged.
        ASSERT_EQ(zam_menubarvisible(), c.before);
        ToggleMenuBar(c.flag);
        EXPECT_EQ(zam_menubarvisible(), c.after) << c.flag << " " << c.before;
    }
    // The menu bar is shared by the whole process, so its state is put back for later tests.
    ToggleMenuBar(static_cast<short>(was));
}

class LegacyBoxName : public patchertest::InPatcher {};

TEST_F(LegacyBoxName, TheBoxsScriptingName) {
    // Builds a box from a dictionary and leaves the varname entry out for a null argument, which
    // is how an unnamed box comes about.
    auto make = [&](const char *varname) {
        t_object *d = dictionary_new();
        dictionary_appendsym(d, gensym("text"), gensym("t b"));
        if (varname) dictionary_appendsym(d, gensym("varname"), gensym(varname));
        return boxtest::make(p, d, "newobj");
    };
    t_object *named = make("bee"), *unnamed = make(nullptr);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(unnamed, nullptr);
    t_symbol *name = nullptr;
    EXPECT_EQ(patcher_boxname(p, named, &name), 0);
    // Symbols are unique for their text, so comparing pointers is enough.
    EXPECT_EQ(name, gensym("bee"));
    EXPECT_EQ(patcher_boxname(p, unnamed, &name), 0);
    // Having no name is not an error: the call returns 0 and replaces the earlier bee.
    EXPECT_EQ(name, gensym(""));
    name = gensym("kept");
    EXPECT_EQ(patcher_boxname(p, nullptr, &name), -1);
    // On failure the output is not written, so the caller's old value survives.
    EXPECT_EQ(name, gensym("kept"));
    EXPECT_EQ(patcher_boxname(p, named, nullptr), -1);
}

// ---- The pointer and the screen, on a display. ----

class LegacyWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp before the GUI is initialised, which would need a display.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

juce::Point<int> pointer() {
    t_atom_long x = 0, y = 0;
    jmouse_getposition_global(&x, &y);
    return {static_cast<int>(x), static_cast<int>(y)};
}

TEST_F(LegacyWindow, ThePointerMovesToThePointsGiven) {
    struct Case {
        const char *what;
        std::function<void()> move;
        juce::Point<int> want;
    };
    const t_qdpoint pt{120, 210};
    const t_qdrect rect{100, 200, 151, 301}; // centre rounded down
    // Points and rectangles give the vertical value first, so {120, 210} is x 210, y 120.
    // movecursor packs x into the high 16 bits and y into the low ones. The centre is (200 + 301)
    // / 2 = 250 and (100 + 151) / 2 = 125. The null rows expect the pointer where the row before
    // left it, so the order of the rows matters.
    const std::vector<Case> cases = {
        {"movecursor", [] { movecursor((300 << 16) | 40); }, {300, 40}},
        {"MoveMouseTo", [&] { MoveMouseTo(&pt); }, {210, 120}},
        {"MoveToCenter", [&] { MoveToCenter(&rect); }, {250, 125}},
        {"null point", [] { MoveMouseTo(nullptr); }, {250, 125}},
        {"null rectangle", [] { MoveToCenter(nullptr); }, {250, 125}},
    };
    for (const Case &c : cases) {
        c.move();
        // The new position may only be reported after events have been handled, so the check runs
        // the message loop until it matches or time is up.
        EXPECT_TRUE(wintest::pump_until([&] { return pointer() == c.want; }))
            << c.what << ": " << pointer().toString();
    }
}

// A window filled with one colour.
struct Swatch : juce::Component {
    juce::Colour colour;
    explicit Swatch(juce::Colour c) : colour(c) {}
    void paint(juce::Graphics &g) override { g.fillAll(colour); }
};

TEST_F(LegacyWindow, AScreenPixelHasTheColourShownThere) {
    Swatch w(juce::Colour(0xff, 0x80, 0x00));
    w.setOpaque(true);
    w.setBounds(100, 100, 80, 60);
    w.addToDesktop(0);
    w.setVisible(true);
    auto colour_at = [](short x, short y) {
        unsigned short r = 0, g = 0, b = 0;
        color_getscreen(x, y, &r, &g, &b);
        // The function gives 16 bits per channel and juce wants 8, so the upper byte is kept:
        // 65535 >> 8 = 255.
        return juce::Colour(static_cast<juce::uint8>(r >> 8), static_cast<juce::uint8>(g >> 8),
                            static_cast<juce::uint8>(b >> 8));
    };
    const auto centre = w.getScreenBounds().getCentre();
    const short cx = static_cast<short>(centre.x), cy = static_cast<short>(centre.y);
    // The window reaches the screen some time after setVisible, so the pixel is read again while
    // messages are handled.
    EXPECT_TRUE(wintest::pump_until([&] { return colour_at(cx, cy) == w.colour; }))
        << colour_at(cx, cy).toDisplayString(false);
    // Full channels are 65535.
    unsigned short r = 0, g = 0, b = 0;
    color_getscreen(cx, cy, &r, &g, &b);
    EXPECT_EQ(r, 65535);
    EXPECT_EQ(b, 0);
    // Off every screen: black.
    for (auto p : {std::pair<short, short>{-5, 10}, {10, -5}, {32000, 10}}) {
        // Set to 9 before every call, so outputs left unwritten would show as a sum of 27.
        r = g = b = 9;
        color_getscreen(p.first, p.second, &r, &g, &b);
        EXPECT_EQ(r + g + b, 0) << p.first << "," << p.second;
    }
    w.removeFromDesktop();
}

} // namespace
