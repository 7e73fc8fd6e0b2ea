// The console without its window: weak references to posting objects, the
// queue of posted lines (its 10,000-line limit and the overflow error), the
// pre-post list taken over by the console, the gathering of entries into
// rows by their flags, the 200 ms throttle, drains of at most 10,000 lines
// per pass, posting from 16 threads, and the table box "zamviewer" with its
// rows: batches of 128, cell texts, colours, names, orders and export.
#include "zam_test_support.h"
#include "temp_folder.h"

#include "core/objects/post_internal.h"
#include "core/objects/weakref_internal.h"
#include "jpatcherlib/console/console_internal.h"
#include "zam/zam_console.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jdataview.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zam_console;

namespace {

// Interned symbols compare by pointer: the same text gives the same t_symbol.
t_symbol *S(const char *s) { return gensym(s); }

// What the drain made of the entries: one record per row.
struct Recorder {
    // A row as the drain delivered it. The object pointer is stored to be compared and is not
    // followed here, so a row may outlive its object.
    struct Row {
        t_object *object;
        std::string name, text;
        long level;
    };
    std::vector<Row> rows;
    std::vector<long> flushes; // the force argument of each flush
    // Stands in for the table's add call. The row handle returned is the row's position counted
    // from 1, so the first row is 1 and not null, which a caller could take for "no row". A null
    // name is recorded as the empty string.
    static void *add(void *ctx, t_object *o, t_symbol *name, const char *text, long level) {
        auto *r = static_cast<Recorder *>(ctx);
        r->rows.push_back({o, name ? name->s_name : "", text, level});
        return reinterpret_cast<void *>(r->rows.size()); // row n is n
    }
    // Adds a further piece of a gathered line to the row named by its handle. The handle is
    // checked against 1 and the row count before it is used as an index less one. The joining
    // space is put in here, so "a" followed by "b" reads "a b".
    static void append(void *ctx, void *row, const char *text) {
        auto *r = static_cast<Recorder *>(ctx);
        const size_t n = reinterpret_cast<size_t>(row);
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, r->rows.size());
        r->rows[n - 1].text += std::string(" ") + text;
    }
    static void flush(void *ctx, long force) { static_cast<Recorder *>(ctx)->flushes.push_back(force); }
    // The table carries this recorder as its context pointer, so the recorder has to outlive the
    // console that drains into it.
    ViewerOps ops() { return ViewerOps{&Recorder::add, &Recorder::append, &Recorder::flush, this}; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto &r : rows) out.push_back(r.text);
        return out;
    }
};

// The time in milliseconds that the throttle reads. It stands still unless a test moves it, so the
// 200 ms limit can be checked without waiting.
double g_now = 0;
double fake_now() { return g_now; }

// A console made afresh for each test, draining into a recorder, with the
// throttle's clock under the test's control.
class Console : public ::testing::Test {
protected:
    Recorder rec;
    // Kept as a member because its address is handed to set_viewer_ops and has to stay good until
    // TearDown takes it back.
    ViewerOps ops{};
    // Begins by removing a console or pre-posted lines that an earlier test may have left. The
    // clock and the viewer calls are set here, before a test makes its console, so the console
    // sees the fake time and the recorder from its first line on.
    void SetUp() override {
        destroy();
        post_prepost_clear();
        g_now = 0;
        set_clock_source(&fake_now);
        ops = rec.ops();
        set_viewer_ops(&ops);
    }
    // The console goes first, while the recorder and the fake clock are still in place; after that
    // nothing is left that could call them.
    void TearDown() override {
        destroy();
        set_viewer_ops(nullptr);
        set_clock_source(nullptr);
        post_prepost_clear();
    }
    // A failed ASSERT here returns from make() and not from the test that called it.
    void make() { ASSERT_NE(create(), nullptr); }
    // Drains until the queue is empty.
    void drain_all() {
        // The loop stops after ten passes, so a queue that does not empty makes the test fail on
        // its rows instead of hanging it.
        for (int i = 0; i < 10 && core() && core()->count > 0; i++) drain_now();
        // One more pass runs even when the count is already zero, so that a drain that finds
        // nothing more to take has its flush as well.
        drain_now();
    }
};

// A class of the test's own whose objects answer "postname" with a name
// they hold (the empty symbol: no answer of their own).
struct t_poster {
    // The object header has to come first: new_poster hands out its address as a t_object, and the
    // same address is read back as a t_poster.
    t_object ob;
    t_symbol *name;
};
// Writes to the caller's symbol only when there is a name. Without one it is left as it was, which
// is how the caller can tell that it must fall back to the class name.
void *poster_postname(t_poster *x, t_symbol **out) {
    if (out && x->name) *out = x->name;
    return nullptr;
}
t_class *poster_class() {
    // The class is made and registered once, at the first call; the static keeps the pointer for
    // later calls.
    static t_class *const c = [] {
        t_class *k = class_new("cposter", nullptr, nullptr, sizeof(t_poster), nullptr, 0);
        // The method takes a raw symbol pointer instead of atoms, hence A_CANT, which keeps it
        // from being called by a typed message.
        class_addmethod(k, as_method(poster_postname), "postname", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}
t_object *new_poster(const char *name = nullptr) {
    auto *x = static_cast<t_poster *>(object_alloc(poster_class()));
    // Set in both cases, since poster_postname decides by whether this is null.
    x->name = name ? S(name) : nullptr;
    return &x->ob;
}

} // namespace

// ---------------------------------------------------------------------------
// Weak references name only the object they were taken of.
// ---------------------------------------------------------------------------

TEST(WeakReferences, AFreedObjectAndALaterObjectAtItsAddressResolveApart) {
    t_object *a = new_poster();
    // A reference carries a generation number next to the object. Taking a second one of the same
    // live object gives the same number, so two references to one object agree.
    const zam_weakref::Ref ra = zam_weakref::take(a);
    EXPECT_EQ(zam_weakref::get(ra), a);
    EXPECT_EQ(zam_weakref::take(a).gen, ra.gen) << "one object, one number";
    object_free(a);
    // The reference is resolved after the free, so get has to find out that the object is gone
    // without relying on the memory it pointed to.
    EXPECT_EQ(zam_weakref::get(ra), nullptr);
    // Objects of the same size are made until one takes the freed address
    // (the allocator hands it out again at once, as a rule).
    std::vector<t_object *> made;
    // Objects that land elsewhere are kept alive in the list, so their addresses cannot be handed
    // out again and the allocator has to move on to others. After 64 tries without a match the
    // part on the reused address is skipped and does not fail.
    t_object *same = nullptr;
    for (int i = 0; i < 64 && !same; i++) {
        t_object *b = new_poster();
        if (b == a) same = b;
        else made.push_back(b);
    }
    if (same) {
        // Its magic word is right, yet the old reference is not to it.
        EXPECT_EQ(zam_weakref::get(ra), nullptr);
        // The object at the old address gets a number of its own. The address is equal in both
        // references, so the number is what tells them apart.
        const zam_weakref::Ref rb = zam_weakref::take(same);
        EXPECT_NE(rb.gen, ra.gen);
        EXPECT_EQ(zam_weakref::get(rb), same);
        object_free(same);
    }
    for (t_object *o : made) object_free(o);
    // A reference that was never taken of an object resolves to null.
    EXPECT_EQ(zam_weakref::get(zam_weakref::Ref{}), nullptr);
}

// ---------------------------------------------------------------------------
// Gathering: the flags of each entry decide the rows.
// ---------------------------------------------------------------------------

TEST_F(Console, EntriesBecomeRowsByTheirFlags) {
    struct Step {
        // Bits that may be combined. In the cases below 2 shows the entry's text, 1 begins a new
        // row and 4 ends a gathered line, so 7 is a complete row in one entry.
        long flags;
        const char *text;
    };
    // The rows follow from the bits. With 2, 2, 6 the three texts are joined to "a b c"; with 2,
    // 2, 4 the last text is not shown, as 4 lacks bit 2, and "a b" remains. An entry of 6 lacks
    // bit 1, so after a finished row "x" it is still joined on as "x y". The empty entry between
    // them breaks that link, and "y" gets its own row.
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<std::string> rows;
    } cases[] = {
        {"ordinary posts", {{7, "one"}, {7, "two"}}, {"one", "two"}},
        {"gathered, ended by 6", {{2, "a"}, {2, "b"}, {6, "c"}}, {"a b c"}},
        {"gathered, ended by 4", {{2, "a"}, {2, "b"}, {4, "c"}}, {"a b"}},
        {"6 after a row is appended", {{7, "x"}, {6, "y"}}, {"x y"}},
        {"4 alone adds nothing", {{7, "x"}, {4, "z"}}, {"x"}},
        {"empty text makes no row and ends the row", {{7, "x"}, {7, ""}, {6, "y"}}, {"x", "y"}},
        {"a new row ends the gathered line", {{2, "a"}, {1, "ignored"}, {7, "b"}}, {"a", "b"}},
    };
    for (const Case &c : cases) {
        // Each case needs a new console. One kept from the last case could still hold the handle
        // of its last row, and an entry joined to it would fail the recorder's range check once
        // the rows are cleared.
        destroy();
        rec.rows.clear();
        make();
        for (const Step &s : c.steps) object_poststring(nullptr, 0, s.flags, s.text);
        drain_all();
        EXPECT_EQ(rec.texts(), c.rows) << c.name;
    }
}

TEST_F(Console, AnotherObjectsEntryWithFlag8EndsTheLineOfTheFirst) {
    make();
    t_object *a = new_poster("alpha"), *b = new_poster("beta");
    // Flag 2 alone leaves this line open for more text.
    object_poststring(a, 2, 2, "from a");
    // The flags make 14, without bit 1, so the same entry without bit 8 would be joined to the
    // open line. With bit 8 and a different object it gets a row of its own, and the row of the
    // first object keeps its own name and level.
    object_poststring(b, 0, 8 | 2 | 4, "from b");
    drain_all();
    ASSERT_EQ(rec.rows.size(), 2u);
    EXPECT_EQ(rec.rows[0].text, "from a");
    EXPECT_EQ(rec.rows[0].object, a);
    EXPECT_EQ(rec.rows[0].name, "alpha");
    EXPECT_EQ(rec.rows[0].level, 2);
    EXPECT_EQ(rec.rows[1].object, b);
    // Freed after the drain, because an object that is gone by then is delivered as null and the
    // pointer checks above would not hold.
    object_free(a);
    object_free(b);
}

TEST_F(Console, TextIsShownAndMirroredUnchangedAndLongLinesAreCut) {
    make();
    g_zam_mirrortoconsole = 1;
    testing::internal::CaptureStdout();
    // The text is passed as an argument of "%s", so its percent signs are data. If a later step
    // used the stored text as a format again, %d and %s would read arguments that do not exist and
    // %n would write to memory.
    post("%s", "100%d %s%n");
    // This call takes finished text and no format, so "%d" has to come out as it stands.
    object_poststring(nullptr, 0, 7, "plain %d");
    const std::string out = testing::internal::GetCapturedStdout();
    // Mirroring is off again before the long line is posted, so the captured output holds the
    // first two lines alone, each ended by a newline.
    g_zam_mirrortoconsole = 0;
    const std::string longtext(3000, 'q');
    object_poststring(nullptr, 0, 7, longtext.c_str());
    drain_all();
    ASSERT_EQ(rec.rows.size(), 3u);
    EXPECT_EQ(rec.rows[0].text, "100%d %s%n");
    EXPECT_EQ(rec.rows[1].text, "plain %d");
    EXPECT_EQ(out, "100%d %s%n\nplain %d\n");
    // Of the 3000 characters kLineBuffer - 1 are left; the last place in the buffer is for the
    // ending zero.
    EXPECT_EQ(rec.rows[2].text, std::string(kLineBuffer - 1, 'q'));
}

TEST_F(Console, AnObjectFreedBeforeItsLineIsDrainedShowsByNameWithoutObject) {
    make();
    t_object *a = new_poster("goner");
    object_post(a, "last words");
    // Freed while its line still waits in the queue. The name has to be fetched before this, since
    // a freed object can no longer answer "postname", while the object itself is looked up at the
    // drain and comes out as null.
    object_free(a);
    drain_all();
    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0].object, nullptr);
    EXPECT_EQ(rec.rows[0].name, "goner");
}

// ---------------------------------------------------------------------------
// The queue's limit and the drain's passes.
// ---------------------------------------------------------------------------

TEST_F(Console, AFloodOfMoreThan10000LinesShows10000AndOneOverflowError) {
    make();
    std::thread poster([] {
        // The loop runs to 10000 inclusive and posts 10001 lines, one more than the queue takes.
        for (int i = 0; i <= 10000; i++) post("line %d", i);
    });
    poster.join(); // the main thread drained nothing meanwhile
    EXPECT_EQ(core()->count, kRingSize);
    drain_all();
    ASSERT_EQ(rec.rows.size(), 10001u);
    EXPECT_EQ(rec.rows[9999].text, "line 9999");
    EXPECT_EQ(rec.rows[10000].text,
              "Too many lines (> 10000) were posted to the Zam Window at once; output truncated.");
    EXPECT_EQ(rec.rows[10000].level, 1);
    // Once drained the queue takes lines again, and the error is not repeated: one post adds one
    // row, from 10001 to 10002.
    post("after");
    drain_all();
    ASSERT_EQ(rec.rows.size(), 10002u);
    EXPECT_EQ(rec.rows.back().text, "after");
}

TEST_F(Console, OnePassTakesAtMost10000AndAsksForAnotherPass) {
    make();
    for (uint32_t i = 0; i < kRingSize; i++) object_poststring(nullptr, 0, 7, "x");
    // Read after the posting, so that a request made by the posts themselves is not counted as one
    // made by the drain.
    const uint64_t before = display_requests();
    drain_now();
    EXPECT_EQ(rec.rows.size(), static_cast<size_t>(kDrainMax));
    EXPECT_EQ(display_requests(), before + 1) << "the rest follows in the next pass";
    // The second pass adds no row, so the first one had taken them all. The request for a further
    // pass is therefore made because the maximum was reached, and the flush that ends this pass is
    // a forced one, which brings out rows still held in a batch.
    drain_now();
    EXPECT_EQ(rec.rows.size(), static_cast<size_t>(kDrainMax));
    ASSERT_FALSE(rec.flushes.empty());
    EXPECT_EQ(rec.flushes.back(), 1);
}

TEST_F(Console, PostsMadeBeforeTheConsoleAreItsFirstRowsAndTheListIsCapped) {
    // What is written to stderr before there is a console is caught and thrown away; the test
    // looks at the counts instead.
    testing::internal::CaptureStderr();
    post("early");
    for (int i = 0; i < 10005; i++) post("pre %d", i);
    testing::internal::GetCapturedStderr();
    // There were 1 + 10005 = 10006 posts. The list keeps the first 9999 and counts the other 7 as
    // dropped.
    EXPECT_EQ(post_prepost_count(), 9999);
    EXPECT_EQ(post_prepost_dropped(), 7);
    make();
    drain_all();
    ASSERT_EQ(rec.rows.size(), 10000u);
    // "early" is row 0, so "pre 0" is row 1 and the last line kept, "pre 9997", is row 9998. The
    // notice about the dropped lines comes after them as row 9999.
    EXPECT_EQ(rec.rows[0].text, "early");
    EXPECT_EQ(rec.rows[9998].text, "pre 9997");
    EXPECT_EQ(rec.rows[9999].text, "Too many lines (> 9999) were posted before the Zam Window opened; 7 were dropped.");
    EXPECT_EQ(rec.rows[9999].level, 1);
    post("late");
    drain_all();
    EXPECT_EQ(rec.rows.back().text, "late");
    // The console has taken the list over, and a post made after that goes to the queue and not
    // back into the list.
    EXPECT_EQ(post_prepost_count(), 0);
}

// ---------------------------------------------------------------------------
// The throttle: at most one update every 200 ms while posts keep coming.
// ---------------------------------------------------------------------------

TEST_F(Console, TwoPosts50msApartShowTheFirstAtOnceAndTheSecondWhenTheClockFires) {
    make();
    // The reference is good until the console is destroyed in TearDown.
    Core &c = *core();
    g_now = 1000;
    uint64_t shown = display_requests();
    // At 1000 no update is being held off, so the request is made at once and the next one is
    // allowed at 1000 + 200 = 1200.
    post("first");
    EXPECT_EQ(display_requests(), shown + 1);
    EXPECT_FALSE(c.clock_pending);
    EXPECT_DOUBLE_EQ(c.next_update, 1200);
    drain_now();
    g_now = 1050;
    // 1050 lies before 1200: no request is made and the clock is set to make it later. The third
    // post finds the clock already pending and changes nothing.
    post("second");
    EXPECT_EQ(display_requests(), shown + 1) << "held back";
    EXPECT_TRUE(c.clock_pending);
    post("third");
    EXPECT_TRUE(c.clock_pending);
    g_now = 1200;
    // Called by hand, as the faked time does not set off a real clock. One request covers both
    // lines that were held back, and the next is allowed at 1200 + 200 = 1400.
    throttle_fired(c);
    EXPECT_EQ(display_requests(), shown + 2);
    EXPECT_DOUBLE_EQ(c.next_update, 1400);
    drain_now();
    EXPECT_EQ(rec.texts(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(c.clock_pending);
    // 1500 is past 1400 with nothing pending, so this post is shown at once like the first.
    g_now = 1500;
    shown = display_requests();
    post("later");
    EXPECT_EQ(display_requests(), shown + 1);
}

// ---------------------------------------------------------------------------
// Posting from 16 threads at once.
// ---------------------------------------------------------------------------

TEST_F(Console, SixteenThreadsPostingKeepEachThreadsLinesWholeAndInOrder) {
    make();
    // 16 times 600 is 9600 lines, below the queue's 10,000, so no line may be lost even if the
    // drains below all run before the posts.
    constexpr int kThreads = 16, kPosts = 600;
    // The threads wait for this flag, so they start posting together and not one after the other
    // as they are created.
    std::atomic<int> go{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t, &go] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kPosts; i++) {
                // One line in five is over 200 characters long. Mixing long and short lines would
                // show a text that was overwritten or cut by another thread's post.
                if (i % 5 == 0) post("t%02d %d %s", t, i, std::string(200, 'L').c_str());
                else post("t%02d %d", t, i);
            }
        });
    go = 1;
    // The main thread drains while they post.
    for (int k = 0; k < 50; k++) drain_now();
    for (auto &th : threads) th.join();
    drain_all();
    ASSERT_EQ(rec.rows.size(), static_cast<size_t>(kThreads * kPosts));
    // The next line number expected of each thread. Rows of different threads may be mixed in
    // whatever order, but within one thread the numbers must run 0, 1, 2 without a gap.
    std::vector<int> next(kThreads, 0);
    for (auto &r : rec.rows) {
        // The thread number is written with two digits, so characters 1 and 2 hold it: "t07 35"
        // gives 7. It is checked before it is used as an index.
        const int t = std::stoi(r.text.substr(1, 2));
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        const int i = next[static_cast<size_t>(t)]++;
        char want[64];
        std::snprintf(want, sizeof want, "t%02d %d", t, i);
        std::string w = want;
        if (i % 5 == 0) w += " " + std::string(200, 'L');
        // An ASSERT, so that the first wrong row ends the test; after one lost line the count of
        // that thread would be off for its later rows too.
        ASSERT_EQ(r.text, w);
    }
}

// ---------------------------------------------------------------------------
// The table box and its rows.
// ---------------------------------------------------------------------------

namespace {

// A patcher (no window) holding a "zamviewer" box.
struct ViewerBox {
    // Null if the patcher could not be made, and then the box stays null as well. The tests check
    // the box before they use v() or dv().
    t_object *patcher = nullptr;
    t_object *box = nullptr;
    ViewerBox() {
        t_dictionary *d = dictionary_sprintf("@defrect 0 0 400 300");
        t_atom a;
        atom_setobj(&a, d);
        patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
        // The dictionary is released here by its maker; the patcher is finished with it once it
        // has been made.
        object_free(d);
        if (patcher)
            box = newobject_sprintf(patcher, "@zamclass zamviewer @patching_rect 0 0 400 300 @fontname Arial "
                                             "@fontsize 12 @rowheight 16");
    }
    ~ViewerBox() {
        // Frees the patcher alone, since the box in it goes with it.
        if (patcher) object_free(patcher);
    }
    // A cast of the box pointer, so it may be called only when the box was made.
    t_zamviewer *v() { return reinterpret_cast<t_zamviewer *>(box); }
    t_jdataview *dv() { return v()->dv; }
};

// The size is passed on as the limit of the text, ending zero included: 512 gives at most 511
// characters. The buffer starts out zeroed, so a column that writes nothing reads as the empty
// string.
std::string cell(t_jdataview *dv, const char *col, void *row, t_atom_long size = 4096) {
    std::vector<char> buf(static_cast<size_t>(size), '\0');
    jdataview_getcelltext(dv, S(col), row, buf.data(), size);
    return buf.data();
}

} // namespace

TEST(ConsoleTable, RowsReachTheModel128AtATimeAndTheRestOnTheForcedFlush) {
    ViewerBox vb;
    ASSERT_NE(vb.box, nullptr);
    // Making the box is enough for it to become the current viewer.
    EXPECT_EQ(current_viewer(), vb.v());
    for (int i = 0; i < 300; i++) {
        zamviewer_addrow(vb.box, nullptr, S(""), "r", 0);
        // After i = 126 there are 127 rows, one short of a batch, and the model has none; the next
        // row completes the batch and all 128 go in together.
        if (i == 126) {
            EXPECT_EQ(jdataview_getnumrows(vb.dv()), 0);
        }
        if (i == 127) {
            EXPECT_EQ(jdataview_getnumrows(vb.dv()), 128);
        }
    }
    // 300 rows are two batches of 128 and 44 left over. An unforced flush leaves those 44 waiting,
    // the forced one brings the model to 300.
    EXPECT_EQ(jdataview_getnumrows(vb.dv()), 256);
    zamviewer_flushrows(vb.box, 0);
    EXPECT_EQ(jdataview_getnumrows(vb.dv()), 256);
    zamviewer_flushrows(vb.box, 1);
    EXPECT_EQ(jdataview_getnumrows(vb.dv()), 300);
}

// The clues of the console's cells and headers, asked as the table asks
// them: a cell gives its column's head and the row's own text, a header
// names the column in the console's clue class.
TEST(ConsoleTable, CluesAnswerTheTableInItsOwnTerms) {
    ViewerBox vb;
    ASSERT_NE(vb.box, nullptr);
    void *row = zamviewer_addrow(vb.box, nullptr, S("print"), "hello there", 0);
    zamviewer_flushrows(vb.box, 1);
    ASSERT_NE(row, nullptr);
    // Emptied first, so that the answers below cannot come from an earlier clue.
    jclue_clear();
    jdataview_cellenter(vb.dv(), S("message"), row);
    EXPECT_STREQ(jclue_lasthead(), "Message");
    EXPECT_STREQ(jclue_lasttext(), "hello there");
    EXPECT_EQ(jclue_lastkind(), 0);
    // The row has the name "print" but no object, and the clue for this column goes by the object,
    // so its text is empty.
    jdataview_cellenter(vb.dv(), S("object"), row);
    EXPECT_STREQ(jclue_lasthead(), "Name of Object Posting Message");
    EXPECT_STREQ(jclue_lasttext(), "") << "a row without an object names none";
    // The header and the order cell look their texts up in the clue class;
    // whatever the clue texts hold, the answers are read without harm.
    jdataview_cellenter(vb.dv(), S("order"), row);
    t_jcolumn *col = jdataview_getnamedcolumn(vb.dv(), S("message"));
    ASSERT_NE(col, nullptr);
    // The last argument tells the event: 1 for entering the header, 2 for leaving it.
    jdataview_columnheadermouse(vb.dv(), col, 1);
    jdataview_columnheadermouse(vb.dv(), col, 2);
    EXPECT_STREQ(jclue_lasttext(), "") << "leaving the header clears the clue";
}

TEST(ConsoleTable, CellsShowTheNameTheTextAndTheOrder) {
    ViewerBox vb;
    ASSERT_NE(vb.box, nullptr);
    const std::string text600(600, 'm');
    void *rows[10];
    for (int i = 0; i < 10; i++) rows[i] = zamviewer_addrow(vb.box, nullptr, S(i == 0 ? "jpatcher" : "print"),
                                                         i == 3 ? text600.c_str() : "hello", 0);
    zamviewer_flushrows(vb.box, 1);
    // The leading "j" of "jpatcher" is not shown, while "print" comes out as it was given.
    EXPECT_EQ(cell(vb.dv(), "object", rows[0]), "patcher");
    EXPECT_EQ(cell(vb.dv(), "object", rows[1]), "print");
    EXPECT_EQ(cell(vb.dv(), "message", rows[3], 512), std::string(511, 'm'));
    EXPECT_EQ(cell(vb.dv(), "message", rows[3]), text600);
    EXPECT_EQ(cell(vb.dv(), "order", rows[3]), "") << "the # column gives no text";
    // The order is read as a value and not as text. The first and the tenth row answer 0 and 9,
    // their places in the order of adding.
    for (int i : {0, 9}) {
        t_atom_long n = 0;
        t_atom a;
        jdataview_getcellvalue(vb.dv(), S("order"), rows[i], &n, &a);
        EXPECT_EQ(atom_getlong(&a), i);
    }
    // A message wider than its cell has itself as its tooltip.
    char tip[1024] = "x";
    // The same message is asked for with a cell 50 wide, where 600 characters do not fit, and one
    // 100000 wide, where they do.
    t_rect narrow{0, 0, 50, 16}, wide{0, 0, 100000, 16};
    jdataview_getcelltooltip(vb.dv(), S("message"), rows[3], &narrow, tip, sizeof tip);
    EXPECT_EQ(std::string(tip), std::string(600 < 1023 ? 600 : 1023, 'm'));
    // The buffer still holds the 600 characters of the call before, so the empty result shows that
    // the call clears it when no tooltip is needed.
    jdataview_getcelltooltip(vb.dv(), S("message"), rows[3], &wide, tip, sizeof tip);
    EXPECT_EQ(std::string(tip), "");
}

TEST(ConsoleTable, DeletedRowsLeaveTheirOrdersAndSortingByTimeKeepsBoth) {
    ViewerBox vb;
    ASSERT_NE(vb.box, nullptr);
    std::vector<t_postrow *> rows;
    for (int i = 0; i < 5; i++)
        rows.push_back(static_cast<t_postrow *>(zamviewer_addrow(vb.box, nullptr, S(""), std::to_string(i).c_str(), 0)));
    zamviewer_flushrows(vb.box, 1);
    t_postrow *gone[] = {rows[2], rows[3]};
    zamviewer_deleterows(vb.v(), 2, gone);
    EXPECT_EQ(jdataview_getnumrows(vb.dv()), 3);
    auto *fresh = static_cast<t_postrow *>(zamviewer_addrow(vb.box, nullptr, S(""), "new", 0));
    zamviewer_flushrows(vb.box, 1);
    // Rows 2 and 3 are gone and three are left, so the new row is numbered 3. The kept rows are
    // not renumbered: the last of them still has 4.
    EXPECT_EQ(fresh->order, 3);
    EXPECT_EQ(rows[4]->order, 4);
    jdataview_sort(vb.dv(), S("order"), 1);
    EXPECT_EQ(jdataview_getnumrows(vb.dv()), 4);
    // Clearing has to empty both the model and the viewer's own list of rows, so both are checked.
    zamviewer_clear(vb.v());
    EXPECT_EQ(jdataview_getnumrows(vb.dv()), 0);
    EXPECT_TRUE(vb.v()->rows->empty());
}

TEST(ConsoleTable, RowColoursFollowTheLevelDarkenedOnOddRows) {
    ViewerBox vb;
    ASSERT_NE(vb.box, nullptr);
    // On odd rows levels 1 and 2 have their colours divided by 1.07, so 0.75 becomes about 0.701,
    // with alpha left at 1. Level 0 does not follow this: its odd rows are 0.96, where the
    // division would give about 0.935. Level 9, which has no colour of its own, is treated as 0.
    struct Case {
        long level;
        bool odd;
        t_jrgba want;
    } cases[] = {
        {0, false, {1, 1, 1, 1}},
        {0, true, {0.96, 0.96, 0.96, 1}},
        {1, false, {1, 0.75, 0.74, 1}},
        {1, true, {1 / 1.07, 0.75 / 1.07, 0.74 / 1.07, 1}},
        {2, true, {1 / 1.07, 0.87 / 1.07, 0.70 / 1.07, 1}},
        {3, false, {0.76, 0.87, 1, 1}},
        {9, true, {0.96, 0.96, 0.96, 1}},
    };
    for (const Case &c : cases) {
        // Made directly and not added to the table, so the row belongs to the test, which frees it
        // at the end of the loop.
        void *row = postrow_new(vb.box, nullptr, S(""), "c", c.level);
        t_jrgba got{};
        jdataview_getrowcolor(vb.dv(), row, c.odd ? 1 : 0, &got);
        EXPECT_NEAR(got.red, c.want.red, 1e-9) << c.level << c.odd;
        EXPECT_NEAR(got.green, c.want.green, 1e-9) << c.level << c.odd;
        EXPECT_NEAR(got.blue, c.want.blue, 1e-9) << c.level << c.odd;
        EXPECT_NEAR(got.alpha, c.want.alpha, 1e-9) << c.level << c.odd;
        object_free(row);
    }
}

TEST(ConsoleTable, APostersNameIsItsAnswerElseItsClass) {
    t_object *named = new_poster("myprint"), *plain = new_poster();
    EXPECT_STREQ(postrow_refname(named)->s_name, "myprint");
    // The poster without a name leaves the answer untouched, and the name of its class is used.
    EXPECT_STREQ(postrow_refname(plain)->s_name, "cposter");
    // A null object gives the empty symbol and not a null pointer, so the result may be read
    // without a check.
    EXPECT_STREQ(postrow_refname(nullptr)->s_name, "");
    // A zeroed object has no magic word and is refused before its class is looked at.
    t_object fake{};
    EXPECT_STREQ(postrow_refname(&fake)->s_name, "") << "no magic word";
    object_free(named);
    object_free(plain);
}

// ---------------------------------------------------------------------------
// Export of the table as text.
// ---------------------------------------------------------------------------

TEST_F(Console, ExportWritesEveryRowAndReportsAFileThatCannotBeWritten) {
    ViewerBox vb;
    ASSERT_NE(vb.box, nullptr);
    t_object *console = create();
    ASSERT_NE(console, nullptr);
    zamviewer_addrow(vb.box, nullptr, S("print"), "first 100%d", 0);
    zamviewer_addrow(vb.box, nullptr, S(""), "second", 1);
    zamviewer_flushrows(vb.box, 1);
    TempFolder tmp;
    short path = tmp.path();
    ASSERT_LT(path, 0);
    // The export writes the rows of the viewer set here and not those of the recorder that the
    // fixture put in.
    set_console_viewer(vb.box);
    // The folder number is negative, and going through t_ptr_int keeps its sign when it is passed
    // as a pointer.
    void *r = object_method(console, S("saveto"), S("out.txt"), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)),
                            nullptr);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), 0);
    // A name is put before its text with a colon and a space; an empty name leaves both out. Each
    // row ends with a carriage return, and the level is not written.
    EXPECT_EQ(tmp.read("out.txt"), "print: first 100%d\rsecond\r");
    // Made just before the export that has to fail, so that its message is caught.
    PostCapture cap;
    r = object_method(console, S("saveto"), S("no/such/folder.txt"),
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(path)), nullptr);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), -1);
    EXPECT_TRUE(cap.contains("could not export")) << cap.dump();
    // Taken back before the box is freed at the end of the test; the console lives on until
    // TearDown and would otherwise be left with a pointer to it.
    set_console_viewer(nullptr);
}
