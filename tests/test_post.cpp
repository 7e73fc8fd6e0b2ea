// Console posting: levels and objects reaching the sink, formatting limits,
// the standard-output mirror, the error count and subscribers, obtrusive
// errors, the standard-error lines and the pre-post list.
#include "zam_test_support.h"

#include "core/objects/post_internal.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A live object of a class named `name`, as the sink reads it: the
// message list's header entry holds the class record.
struct FakeObject {
    // The class record lives inside the fake, so it is there as long as the object that points at
    // it.
    t_class cls{};
    // Two entries, because o_messlist points at the second one: stepping back one entry from there
    // reaches ml[0], whose m_sym holds the address of cls cast to a symbol pointer.
    t_messlist ml[2]{};
    t_object ob{};
    explicit FakeObject(const char *name, bool live = true) {
        cls.c_sym = gensym(name);
        ml[0].m_sym = reinterpret_cast<t_symbol *>(&cls);
        ob.o_messlist = &ml[1];
        // With live false the magic stays 0 and the sink no longer takes x for an object with a
        // readable class: PostStderr expects "warning: no magic" with no class name in front.
        ob.o_magic = live ? static_cast<t_ptr_int>(ZAM_MAGIC) : 0;
    }
    t_object *get() { return &ob; }
};

// One call of a subscriber. The lockout is sampled while the call is running, since by the time
// error() has returned it is back at its earlier value.
struct ErrorRecord {
    t_object *x;
    std::string text;
    short lockout;
};

// Records what error subscribers receive.
struct ErrorSubscriber {
    std::vector<ErrorRecord> seen;
    // Runs after the error has been recorded, so a test can post or unsubscribe from inside the
    // callback and still find the triggering error in seen.
    std::function<void(ErrorSubscriber &)> also;
    // The context is the subscriber itself. Function and context together identify a subscription,
    // so several subscribers can share this one function.
    static void fn(t_object *x, const char *text, void *ctx) {
        auto *self = static_cast<ErrorSubscriber *>(ctx);
        self->seen.push_back({x, text, lockout_get()});
        if (self->also) self->also(*self);
    }
    // Registers the address of this object, so it has to stay where it was built until the
    // destructor removes it.
    ErrorSubscriber() { EXPECT_EQ(post_error_subscribe(&ErrorSubscriber::fn, this), 0); }
    // The result is not checked, because a test may have unsubscribed this object already and a
    // second removal answers -1.
    ~ErrorSubscriber() { post_error_unsubscribe(&ErrorSubscriber::fn, this); }
};

} // namespace

// ---------------------------------------------------------------------------
// Every posting function reaches the sink with its level and object.
// ---------------------------------------------------------------------------

TEST(PostLevels, EachFunctionPostsAtItsLevelWithItsObject) {
    FakeObject obj("levelclass");
    t_object *x = obj.get();
    // The expected levels are 0 for post, 1 for error, 2 for warn and 3 for bug. The postlong case
    // writes the lowest 32-bit value as -2147483647 - 1, so that each literal fits an int.
    struct Case {
        const char *name;
        std::function<void()> call;
        long level;
        t_object *object;
        const char *text;
    } cases[] = {
        {"post", [] { post("p %d", 1); }, 0, nullptr, "p 1"},
        {"error", [] { error("e %d", 2); }, 1, nullptr, "e 2"},
        {"warn", [] { warn("w %d", 3); }, 2, nullptr, "w 3"},
        {"bug", [] { bug("b %d", 4); }, 3, nullptr, "b 4"},
        {"object_post", [x] { object_post(x, "op %s", "a"); }, 0, x, "op a"},
        {"object_error", [x] { object_error(x, "oe %s", "b"); }, 1, x, "oe b"},
        {"object_warn", [x] { object_warn(x, "ow %s", "c"); }, 2, x, "ow c"},
        {"object_bug", [x] { object_bug(x, "ob %s", "d"); }, 3, x, "ob d"},
        {"object_post null", [] { object_post(nullptr, "n"); }, 0, nullptr, "n"},
        {"poststring", [] { poststring("ps"); }, 0, nullptr, "ps"},
        {"postlong", [] { postlong(-2147483647 - 1); }, 0, nullptr, "-2147483648"},
        {"postfloat", [] { postfloat(1.5); }, 0, nullptr, "1.500000"},
        {"xsetpost", [] { xsetpost(); }, 0, nullptr, "\n"},
        {"post_displayrecent", [] { post_displayrecent(3); }, 3, nullptr, "post_displayrecent: needs to be updated"},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so the count of exactly one entry also shows that no call
        // posts twice.
        PostCapture cap;
        c.call();
        auto e = cap.entries();
        ASSERT_EQ(e.size(), 1u) << c.name << "\n" << cap.dump();
        EXPECT_EQ(e[0].level, c.level) << c.name;
        EXPECT_EQ(e[0].object, c.object) << c.name;
        EXPECT_EQ(e[0].text, c.text) << c.name;
    }
}

TEST(PostLevels, SinkCalledDirectlyPassesLevelAndObjectThrough) {
    FakeObject obj("sinkclass");
    PostCapture cap;
    object_poststring(obj.get(), 2, 7, "direct");
    // A null text must arrive as an empty string, not as a null pointer or a missing entry.
    object_poststring(nullptr, 0, 7, nullptr);
    auto e = cap.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].object, obj.get());
    EXPECT_EQ(e[0].level, 2);
    EXPECT_EQ(e[0].text, "direct");
    EXPECT_EQ(e[1].text, "");
}

// ---------------------------------------------------------------------------
// Formatting: the text is never a format again, and is cut to 2,047
// characters.
// ---------------------------------------------------------------------------

TEST(PostFormat, PercentSignsInTheTextStayAsTheyAre) {
    FakeObject obj("pctclass");
    t_object *x = obj.get();
    // Each directive here would change or misread the text if it were formatted a second time: %s,
    // %n and %d would look for arguments that were not passed, and %% would shrink to a single
    // sign.
    const char *text = "100% %s %n %d%%";
    // All but the last call pass the text as an argument of "%s"; poststring takes it directly and
    // must not treat it as a format either.
    std::vector<std::function<void()>> calls = {
        [&] { post("%s", text); },           [&] { error("%s", text); },
        [&] { warn("%s", text); },           [&] { bug("%s", text); },
        [&] { object_post(x, "%s", text); }, [&] { object_error(x, "%s", text); },
        [&] { object_warn(x, "%s", text); }, [&] { object_bug(x, "%s", text); },
        [&] { object_error_obtrusive(x, "%s", text); }, [&] { poststring(text); },
    };
    for (size_t i = 0; i < calls.size(); i++) {
        PostCapture cap;
        calls[i]();
        auto e = cap.entries();
        ASSERT_EQ(e.size(), 1u) << "call " << i;
        EXPECT_EQ(e[0].text, text) << "call " << i;
    }
}

TEST(PostFormat, LongTextIsCutToItsFirst2047Characters) {
    std::string longtext;
    // The alphabet repeats, so a piece taken from the wrong place in the text would differ from
    // the expected first 2,047 characters, which one repeated letter could not show.
    for (int i = 0; i < 3000; i++) longtext += static_cast<char>('a' + i % 26);
    PostCapture cap;
    post("%s", longtext.c_str());
    object_error(nullptr, "%s", longtext.c_str());
    auto e = cap.entries();
    ASSERT_EQ(e.size(), 2u);
    for (auto &entry : e) EXPECT_EQ(entry.text, longtext.substr(0, 2047));
}

TEST(PostFormat, CutNeverLeavesHalfAUtf8Character) {
    // "é" is two bytes; the cut at 2,047 bytes would split the last one.
    std::string text(2046, 'x');
    // The text is now 2,046 + 4 = 2,050 bytes. A plain cut at 2,047 would keep the lead byte C3
    // without its A9, so the whole character goes and 2,046 bytes remain.
    text += "\xC3\xA9\xC3\xA9";
    PostCapture cap;
    post("%s", text.c_str());
    auto e = cap.entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text, std::string(2046, 'x'));

    // A whole character that ends exactly at the limit is kept.
    std::string fits(2045, 'x');
    // 2,045 + 2 = 2,047, so the character ends on the last byte allowed and only "zz" is lost. The
    // total of 2,049 is still over the limit, so the text really is cut.
    fits += "\xC3\xA9zz";
    // The capture still holds the first post, and the check below reads entry 0.
    cap.clear();
    post("%s", fits.c_str());
    EXPECT_EQ(cap.entries().at(0).text, std::string(2045, 'x') + "\xC3\xA9");
}

TEST(PostFormat, NullFormatPostsAnEmptyText) {
    PostCapture cap;
    // Posting with no format still makes an entry: the listener gets one, with empty text, instead
    // of nothing.
    const char *nofmt = nullptr;
    post(nofmt);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.entries()[0].text, "");
}

// ---------------------------------------------------------------------------
// Standard output: cpost, and the mirror of post and error.
// ---------------------------------------------------------------------------

class PostMirror : public ::testing::Test {
protected:
    // The flag is global to the process; left on, it would make the posts of later tests appear on
    // standard output.
    void TearDown() override { g_zam_mirrortoconsole = 0; }
};

TEST_F(PostMirror, EveryPostCopiesItsTextWithALineFeed) {
    g_zam_mirrortoconsole = 1;
    // The sink also writes a line to standard error for each post. That is captured apart and
    // thrown away, so it neither clutters the test output nor counts as part of the mirror.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    post("%s", "100%");
    error("%s", "e 100%s");
    warn("w");
    bug("b");
    object_post(nullptr, "%s", "op %d");
    object_poststring(nullptr, 0, 2, "gathered");
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The mirror carries the bare text, without the "error: " or "warning: " that the
    // standard-error line has. The "%s" and "%d" left in two of the texts show that it does not
    // format them again.
    EXPECT_EQ(out, "100%\ne 100%s\nw\nb\nop %d\ngathered\n");
}

TEST_F(PostMirror, NothingIsCopiedWhenTheFlagIsOff) {
    g_zam_mirrortoconsole = 0;
    testing::internal::CaptureStdout();
    post("quiet");
    error("quiet");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PostMirror, LongestTextIsMirroredWhole) {
    g_zam_mirrortoconsole = 1;
    std::string text(3000, 'm');
    testing::internal::CaptureStdout();
    post("%s", text.c_str());
    // The line feed comes on top of the limit: 2,047 characters of text and then one more, 2,048
    // in all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(2047, 'm') + "\n");
}

TEST(PostCpost, WritesTheFormattedTextOnlyToStandardOutput) {
    PostCapture cap;
    cpost_init();
    testing::internal::CaptureStdout();
    cpost("a %d%%", 100);
    cpost("%s", "b 100%s\n");
    // Unlike the mirror, cpost adds no line feed: the two texts run together, and the only line
    // feed is the one in the second text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a 100%b 100%s\n");
    EXPECT_EQ(cap.count(), 0u);
}

// ---------------------------------------------------------------------------
// Error count and error subscribers.
// ---------------------------------------------------------------------------

TEST(PostErrors, EveryErrorCountsOnceOtherLevelsDoNot) {
    FakeObject obj("countclass");
    PostCapture cap;
    // Starting from 5 shows that the later count adds to the value set: the four errors bring it
    // to 9, while post, bug and the two warnings leave it alone. The obtrusive error counts
    // because no patcher is found for its object, which makes it an ordinary error.
    errorcount_set(5);
    EXPECT_EQ(errorcount_get(), 5);
    error("one");
    object_error(nullptr, "two");
    object_error(obj.get(), "three");
    object_error_obtrusive(obj.get(), "four");
    post("no");
    warn("no");
    bug("no");
    object_warn(obj.get(), "no");
    EXPECT_EQ(errorcount_get(), 9);
    errorcount_set(0);
    EXPECT_EQ(errorcount_get(), 0);
}

TEST(PostErrors, CountWrapsAt32Bits) {
    PostCapture cap;
    // The count is at the highest 32-bit value, so one more error must take it to the lowest,
    // -2147483648, rather than on to 2147483648.
    errorcount_set(2147483647);
    error("wrap");
    EXPECT_EQ(errorcount_get(), -2147483647 - 1);
    errorcount_set(0);
}

TEST(PostErrors, SubscribersGetEveryErrorWithTheOutputLockoutSet) {
    FakeObject obj("subclass");
    PostCapture cap;
    ErrorSubscriber a, b;
    // Kept so that the check after the posts shows the lockout put back to what it was, not merely
    // cleared.
    short before = lockout_get();
    error("plain %d", 1);
    object_error(nullptr, "null object");
    object_error(obj.get(), "with object");
    post("not an error");
    warn("not an error");
    EXPECT_EQ(lockout_get(), before);
    // Both subscribers must have the full list in posting order; a null object and a plain error()
    // both arrive with a null x.
    for (ErrorSubscriber *s : {&a, &b}) {
        ASSERT_EQ(s->seen.size(), 3u);
        EXPECT_EQ(s->seen[0].x, nullptr);
        EXPECT_EQ(s->seen[0].text, "plain 1");
        EXPECT_EQ(s->seen[1].x, nullptr);
        EXPECT_EQ(s->seen[1].text, "null object");
        EXPECT_EQ(s->seen[2].x, obj.get());
        EXPECT_EQ(s->seen[2].text, "with object");
        for (auto &r : s->seen) EXPECT_EQ(r.lockout, 1);
    }
}

TEST(PostErrors, SubscribeAndUnsubscribeAreRefusedWhenTheyMakeNoSense) {
    int ctx = 0;
    // Has no captures, so it converts to the same plain function pointer at each call below, which
    // lets the later calls match the earlier subscription.
    auto fn = [](t_object *, const char *, void *) {};
    EXPECT_EQ(post_error_subscribe(nullptr, &ctx), -1);
    EXPECT_EQ(post_error_unsubscribe(fn, &ctx), -1);
    EXPECT_EQ(post_error_subscribe(fn, &ctx), 0);
    // The same pair of function and context is refused a second time. Otherwise one error would be
    // heard twice and a single unsubscribe would leave a subscription behind.
    EXPECT_EQ(post_error_subscribe(fn, &ctx), -1);
    EXPECT_EQ(post_error_unsubscribe(fn, &ctx), 0);
    EXPECT_EQ(post_error_unsubscribe(fn, &ctx), -1);
}

TEST(PostErrors, UnsubscribedSubscriberHearsNothingMore) {
    PostCapture cap;
    // Made on the heap so that its life, and with it the subscription, can end in the middle of
    // the test.
    auto *s = new ErrorSubscriber;
    error("first");
    delete s; // unsubscribes
    // Subscribed after the first one has gone, it shows that errors are still handed round, so the
    // second error does reach the subscriber list.
    ErrorSubscriber other;
    error("second");
    ASSERT_EQ(other.seen.size(), 1u);
    EXPECT_EQ(other.seen[0].text, "second");
}

TEST(PostErrors, ErrorPostedBySubscriberIsPostedButNotHandedRound) {
    PostCapture cap;
    errorcount_set(0);
    ErrorSubscriber s;
    // If this inner error were handed round too, it would call the subscriber again, which would
    // post again without end. It is still posted and counted, hence the count of 2 with only one
    // entry in seen.
    s.also = [](ErrorSubscriber &) { error("from subscriber"); };
    error("outer");
    ASSERT_EQ(s.seen.size(), 1u);
    EXPECT_EQ(s.seen[0].text, "outer");
    EXPECT_TRUE(cap.has("from subscriber", 1)) << cap.dump();
    EXPECT_EQ(errorcount_get(), 2);
    errorcount_set(0);
}

TEST(PostErrors, SubscriberMayUnsubscribeWhileBeingCalled) {
    PostCapture cap;
    ErrorSubscriber first, second;
    // Removes the entry whose callback is running. The round must go on to the other subscriber:
    // second hears both "a" and "b", first only "a".
    first.also = [](ErrorSubscriber &self) { post_error_unsubscribe(&ErrorSubscriber::fn, &self); };
    error("a");
    error("b");
    EXPECT_EQ(first.seen.size(), 1u);
    ASSERT_EQ(second.seen.size(), 2u);
    EXPECT_EQ(second.seen[1].text, "b");
}

// ---------------------------------------------------------------------------
// Obtrusive errors.
// ---------------------------------------------------------------------------

namespace {
// Only the addresses of these four objects matter. The fake hooks below compare and return them
// and never look inside, so zeroed objects are enough.
t_object g_patcher{};
t_object g_box{};
t_object g_boxed_object{};
t_object g_loose_object{};
std::vector<std::string> g_shown;
std::vector<t_object *> g_shown_patcher, g_shown_object;

// Together with fake_obexbox this gives two ways to a patcher: g_box leads there directly,
// g_boxed_object by way of g_box. For g_loose_object both answer null.
t_object *fake_boxpatcher(t_object *x) { return x == &g_box ? &g_patcher : nullptr; }
t_object *fake_obexbox(t_object *x) { return x == &g_boxed_object ? &g_box : nullptr; }
// Fills the three lists in step, so the same index in each belongs to the same call.
void fake_showerror(t_object *patcher, t_object *x, const char *text) {
    g_shown_patcher.push_back(patcher);
    g_shown_object.push_back(x);
    g_shown.push_back(text);
}
} // namespace

class PostObtrusive : public ::testing::Test {
protected:
    // The lists are global and keep what an earlier test recorded.
    void SetUp() override {
        g_shown.clear();
        g_shown_patcher.clear();
        g_shown_object.clear();
    }
    // Without this the fake hooks would stay set, and obtrusive errors in later tests could go to
    // the lists here instead of being posted.
    void TearDown() override { post_setpatcherhooks(nullptr, nullptr, nullptr); }
};

TEST_F(PostObtrusive, ObjectInNoPatcherGetsAnOrdinaryError) {
    FakeObject obj("loneclass");
    PostCapture cap;
    ErrorSubscriber sub;
    errorcount_set(0);
    // No hooks are set here, so the error takes the ordinary way: level 1, the object passed
    // along, subscribers called and the count raised.
    object_error_obtrusive(obj.get(), "lost %d%%", 7);
    object_error_obtrusive(nullptr, "no object");
    auto e = cap.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].level, 1);
    EXPECT_EQ(e[0].object, obj.get());
    EXPECT_EQ(e[0].text, "lost 7%");
    EXPECT_EQ(e[1].object, nullptr);
    EXPECT_EQ(sub.seen.size(), 2u);
    EXPECT_EQ(errorcount_get(), 2);
    errorcount_set(0);
}

TEST_F(PostObtrusive, PatcherFoundShowsTheErrorInItsWindow) {
    post_setpatcherhooks(fake_boxpatcher, fake_obexbox, fake_showerror);
    PostCapture cap;
    errorcount_set(0);
    struct Case {
        t_object *x;
        bool shown;
    } cases[] = {
        {&g_box, true},          // a box in a patcher
        {&g_boxed_object, true}, // an object made in a box ("#B")
        {&g_loose_object, false},
        {nullptr, false},
    };
    for (const Case &c : cases) {
        g_shown.clear();
        g_shown_patcher.clear();
        g_shown_object.clear();
        cap.clear();
        object_error_obtrusive(c.x, "bad %s", "arg");
        if (c.shown) {
            ASSERT_EQ(g_shown.size(), 1u);
            EXPECT_EQ(g_shown[0], "bad arg");
            EXPECT_EQ(g_shown_patcher[0], &g_patcher);
            // The hook gets the object the error is about, not the box through which the patcher
            // was found.
            EXPECT_EQ(g_shown_object[0], c.x);
            EXPECT_EQ(cap.count(), 0u) << cap.dump();
        } else {
            EXPECT_TRUE(g_shown.empty());
            EXPECT_TRUE(cap.has("bad arg", 1)) << cap.dump();
        }
    }
    // Only the two cases that were posted have counted; an error shown in a patcher's window
    // neither reaches the sink nor raises the count.
    EXPECT_EQ(errorcount_get(), 2);
    errorcount_set(0);
}

TEST_F(PostObtrusive, WithoutAWindowToShowItTheErrorIsPosted) {
    // The patcher can still be found, but there is no hook to show the error, so it must fall back
    // to the sink and not get lost.
    post_setpatcherhooks(fake_boxpatcher, fake_obexbox, nullptr);
    PostCapture cap;
    object_error_obtrusive(&g_box, "shown nowhere");
    EXPECT_TRUE(cap.has("shown nowhere", 1));
}

// ---------------------------------------------------------------------------
// The console window services.
// ---------------------------------------------------------------------------

namespace {
std::atomic<int> g_showcount{0};
void fake_consoleshow() { g_showcount++; }
} // namespace

TEST(PostConsole, ShowOpensTheConsoleAndMayshowFollowsThePreference) {
    post_setconsoleshow(fake_consoleshow);
    // The hook counts its calls: post_show and post_shownew bring it to 2, post_mayshow leaves it
    // there while the preference is 0 and brings it to 3 once it is 1.
    g_showcount = 0;
    post_show();
    post_shownew();
    EXPECT_EQ(g_showcount, 2);
    g_zam_startupwind = 0;
    post_mayshow();
    EXPECT_EQ(g_showcount, 2);
    g_zam_startupwind = 1;
    post_mayshow();
    EXPECT_EQ(g_showcount, 3);
    g_zam_startupwind = 0;
    // Takes the fake hook out again before post_init and before any later test.
    post_setconsoleshow(nullptr);
    post_init();
}

// ---------------------------------------------------------------------------
// Standard-error lines of the sink.
// ---------------------------------------------------------------------------

TEST(PostStderr, OneLineWithClassNameAndLevel) {
    FakeObject obj("metroid");
    FakeObject dead("ghost", false);
    // The line is built as class name, level word, text, and a part that does not apply is left
    // out. The object without its magic gives no class name, and the unknown level 9 gives no
    // level word.
    struct Case {
        std::function<void()> call;
        const char *line;
    } cases[] = {
        {[] { post("plain"); }, "plain\n"},
        {[] { error("broke"); }, "error: broke\n"},
        {[] { warn("careful"); }, "warning: careful\n"},
        {[] { bug("oops"); }, "bug: oops\n"},
        {[&] { object_post(obj.get(), "hi"); }, "metroid: hi\n"},
        {[&] { object_error(obj.get(), "bad 100%%"); }, "metroid: error: bad 100%\n"},
        {[&] { object_warn(dead.get(), "no magic"); }, "warning: no magic\n"},
        {[] { object_poststring(nullptr, 9, 7, "odd level"); }, "odd level\n"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        c.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

// ---------------------------------------------------------------------------
// The pre-post list.
// ---------------------------------------------------------------------------

namespace {
// Collects what post_prepost_take hands over, in the order received; the context is the collector.
struct Taken {
    std::vector<PostCapture::Entry> entries;
    static void fn(t_object *x, long level, const char *text, void *ctx) {
        static_cast<Taken *>(ctx)->entries.push_back({x, level, text});
    }
};
} // namespace

class PostPrepost : public ::testing::Test {
protected:
    // The list belongs to the whole process and holds posts from tests that ran earlier, so counts
    // are exact only after clearing it.
    void SetUp() override { post_prepost_clear(); }
    void TearDown() override { post_prepost_clear(); }
};

TEST_F(PostPrepost, KeepsPostsInOrderUntilTaken) {
    FakeObject obj("preclass");
    testing::internal::CaptureStderr();
    post("one");
    object_warn(obj.get(), "two");
    object_error(nullptr, "three");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(post_prepost_count(), 3);
    Taken t;
    post_prepost_take(&Taken::fn, &t);
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(t.entries[0].text, "one");
    EXPECT_EQ(t.entries[0].level, 0);
    EXPECT_EQ(t.entries[1].text, "two");
    EXPECT_EQ(t.entries[1].object, obj.get());
    EXPECT_EQ(t.entries[1].level, 2);
    EXPECT_EQ(t.entries[2].level, 1);
    // Taking empties the list, so a second take would not hand out the same posts again.
    EXPECT_EQ(post_prepost_count(), 0);
}

TEST_F(PostPrepost, KeepsTheFirst9999AndCountsTheRest) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10100; i++) post("n%d", i);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(post_prepost_count(), 9999);
    // 10,100 posts less the 9,999 kept leaves 101 dropped. The newest are the ones dropped: n0 to
    // n9998 stay.
    EXPECT_EQ(post_prepost_dropped(), 101);
    Taken t;
    post_prepost_take(&Taken::fn, &t);
    ASSERT_EQ(t.entries.size(), 9999u);
    for (int i = 0; i < 9999; i++) ASSERT_EQ(t.entries[i].text, "n" + std::to_string(i));
    // Taking also sets the dropped count back to 0.
    EXPECT_EQ(post_prepost_dropped(), 0);
}

TEST_F(PostPrepost, LongTextsAreKeptWholeUntilTheirRoomIsFull) {
    // 5,000 texts of up to 1,905 characters exceed the list's 4 MiB of
    // text; what is kept is the oldest, each text intact.
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; i++) {
        std::string s = std::to_string(i) + ":";
        // The filler is 100 to 1,899 characters long, so no text reaches the 2,047 limit of post
        // itself. Text 1, for example, is "1:" and 137 times 'b'. With 5,000 texts the limit of
        // 9,999 entries is not reached either, which leaves the room for text as the only thing
        // that can run out.
        s += std::string(static_cast<size_t>(100 + (i * 37) % 1800), static_cast<char>('a' + i % 26));
        texts.push_back(s);
    }
    testing::internal::CaptureStderr();
    for (auto &s : texts) post("%s", s.c_str());
    testing::internal::GetCapturedStderr();
    // Read before taking, because the take resets it.
    const long dropped = post_prepost_dropped();
    Taken t;
    post_prepost_take(&Taken::fn, &t);
    ASSERT_FALSE(t.entries.empty());
    EXPECT_LT(t.entries.size(), texts.size());
    EXPECT_EQ(t.entries.size() + static_cast<size_t>(dropped), texts.size());
    // What is kept must be an unbroken run from the start: once one text has been dropped, a
    // shorter one posted later must not slip into the room that is left.
    for (size_t i = 0; i < t.entries.size(); i++) ASSERT_EQ(t.entries[i].text, texts[i]) << i;
}

TEST_F(PostPrepost, AnObjectFreedWhileWaitingIsHandedAsNull) {
    t_class *c = class_new("prepostgone", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_register(gensym("nobox"), c);
    auto *x = static_cast<t_object *>(object_alloc(c));
    testing::internal::CaptureStderr();
    object_post(x, "from a short life");
    testing::internal::GetCapturedStderr();
    // Freed while its post is still waiting. The list must then hand out null, since the taker
    // could not tell a stale pointer from a live object; the text is the list's own and survives.
    object_free(x);
    Taken t;
    post_prepost_take(&Taken::fn, &t);
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(t.entries[0].object, nullptr);
    EXPECT_EQ(t.entries[0].text, "from a short life");
}

TEST_F(PostPrepost, PostsMadeWhileTakingStayWaiting) {
    testing::internal::CaptureStderr();
    post("a");
    post("b");
    struct Reposter {
        std::vector<std::string> got;
        static void fn(t_object *, long, const char *text, void *ctx) {
            static_cast<Reposter *>(ctx)->got.push_back(text);
            // If a post made here were handed out by the same take, each one would cause another
            // and the take would not end. Instead the two new posts wait for the next take.
            post("again %s", text);
        }
    } r;
    post_prepost_take(&Reposter::fn, &r);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[0], "a");
    EXPECT_EQ(r.got[1], "b");
    Taken t;
    post_prepost_take(&Taken::fn, &t);
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].text, "again a");
    EXPECT_EQ(t.entries[1].text, "again b");
}

// ---------------------------------------------------------------------------
// Posting from many threads at once.
// ---------------------------------------------------------------------------

TEST(PostThreads, EveryPostFromEveryThreadReachesTheListenerWhole) {
    // The check at the end expects exactly the posts made here, so older ones have to go first.
    post_prepost_clear();
    constexpr int kThreads = 4, kPosts = 300;
    PostCapture cap;
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t] {
            // Every third post is an error; the others carry i times 'z', so lengths run up to 299
            // and mixed or torn texts would show. Thread 2 posts "t2 e3" for i = 3 and "t2 p4
            // zzzz" for i = 4.
            for (int i = 0; i < kPosts; i++) {
                if (i % 3 == 0) error("t%d e%d", t, i);
                else post("t%d p%d %s", t, i, std::string(static_cast<size_t>(i), 'z').c_str());
            }
        });
    for (auto &th : threads) th.join();
    testing::internal::GetCapturedStderr();
    auto e = cap.entries();
    ASSERT_EQ(e.size(), static_cast<size_t>(kThreads * kPosts));
    // The number of the post expected next from each thread. Threads may interleave in any way,
    // but the posts of one thread must arrive in the order it made them.
    std::vector<int> next(kThreads, 0);
    for (auto &entry : e) {
        // The second character is the thread's number. This works for a single digit only, so
        // kThreads must not go above 10.
        int t = entry.text[1] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        int i = next[static_cast<size_t>(t)]++;
        std::string want = (i % 3 == 0) ? "t" + std::to_string(t) + " e" + std::to_string(i)
                                        : "t" + std::to_string(t) + " p" + std::to_string(i) + " " +
                                              std::string(static_cast<size_t>(i), 'z');
        ASSERT_EQ(entry.text, want);
    }
    // 4 × 300 = 1,200 posts, well below the list's 9,999, so none may be missing here.
    EXPECT_EQ(post_prepost_count(), kThreads * kPosts);
    post_prepost_clear();
}

// ---------------------------------------------------------------------------
// Posting atoms.
// ---------------------------------------------------------------------------

TEST(PostAtoms, EachAtomIsPostedAsItsText) {
    t_atom av[3];
    atom_setlong(av, 42);
    atom_setsym(av + 1, gensym("foo"));
    atom_setfloat(av + 2, 0.5);
    // The expected texts come from appendatom, so the test does not depend on how a float is
    // written out.
    std::vector<std::string> want;
    for (auto &a : av) {
        char text[2048] = "";
        appendatom(&a, text, sizeof text);
        want.push_back(text);
    }
    PostCapture cap;
    postatom(av);
    postatoms(3, av);
    auto e = cap.entries();
    // One entry from postatom and three from postatoms; the first atom therefore appears twice, as
    // e[0] and e[1].
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].text, want[0]);
    // Guards against both sides being empty, in which case the comparison above would pass for
    // nothing.
    EXPECT_NE(e[0].text.find("42"), std::string::npos);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(e[i + 1].text, want[i]);
    for (auto &entry : e) EXPECT_EQ(entry.level, 0);
}

TEST(PostAtoms, NothingIsPostedForNoAtoms) {
    PostCapture cap;
    postatom(nullptr);
    postatoms(0, nullptr);
    // A count without atoms must not lead to reading through the null pointer.
    postatoms(5, nullptr);
    EXPECT_EQ(cap.count(), 0u);
}

// ---------------------------------------------------------------------------
// Subscribed objects: "error" with the poster's name and the words, newest
// first; an error their output posts is not handed round; subscribing and
// unsubscribing while another thread posts errors.
// ---------------------------------------------------------------------------

namespace {

// The object header comes first, so a pointer to the whole is also a pointer to its t_object. The
// counters are atomic because errors can be handed over on another thread than the one reading
// them.
struct ErrObj {
    t_object ob;
    std::atomic<long> heard;
    std::atomic<long> words;
    bool repost;
};
t_class *s_errobj = nullptr;
// Null means that the order is not recorded. It stays null in the test with two threads, where the
// handler then touches only the object's own fields.
std::vector<std::string> *g_order = nullptr;

// Receives the error as a list of symbols and joins them with single spaces again. The part of the
// object's address before the "|" tells which subscriber heard it.
void *errobj_error(ErrObj *x, t_symbol *, long argc, t_atom *argv) {
    x->heard++;
    x->words = argc;
    if (g_order) {
        std::string text;
        for (long i = 0; i < argc; i++) text += std::string(i ? " " : "") + atom_getsym(argv + i)->s_name;
        g_order->push_back(std::to_string(reinterpret_cast<t_ptr_uint>(x) % 100000) + "|" + text);
    }
    // Posted while the handler is still running; it must not come back to this or another
    // subscriber.
    if (x->repost) object_error(&x->ob, "while handling");
    return nullptr;
}

// The class is made and registered on first use only and shared by later calls. Each object gets
// its fields set here, before it can be subscribed.
ErrObj *errobj() {
    if (!s_errobj) {
        s_errobj = class_new("errsubscriber", nullptr, nullptr, sizeof(ErrObj), nullptr, 0, 0);
        class_addmethod(s_errobj, as_method(errobj_error), "error", A_GIMME, 0);
        class_register(gensym("nobox"), s_errobj);
    }
    auto *x = static_cast<ErrObj *>(object_alloc(s_errobj));
    x->heard = 0;
    x->words = 0;
    x->repost = false;
    return x;
}

} // namespace

TEST(PostErrorObjects, SubscribersHearNameAndWordsNewestFirstAndNoEcho) {
    ErrObj *a = errobj();
    ErrObj *b = errobj();
    std::vector<std::string> order;
    g_order = &order;
    error_subscribe(&a->ob);
    error_subscribe(&b->ob);
    b->repost = true; // its output posts an error: not handed round again
    FakeObject poster("posterclass");
    object_error(poster.get(), "two words");
    const std::string tag_a = std::to_string(reinterpret_cast<t_ptr_uint>(a) % 100000);
    const std::string tag_b = std::to_string(reinterpret_cast<t_ptr_uint>(b) % 100000);
    // b was subscribed last and so is called first. Its handler posts an error before a is called,
    // yet each hears just the one error.
    EXPECT_EQ(order, (std::vector<std::string>{tag_b + "|posterclass: two words", tag_a + "|posterclass: two words"}));
    EXPECT_EQ(a->heard, 1);
    EXPECT_EQ(b->heard, 1);
    order.clear();
    error("alone");
    EXPECT_EQ(order, (std::vector<std::string>{tag_b + "|alone", tag_a + "|alone"})) << "no name without a poster";
    error_unsubscribe(&b->ob);
    error_unsubscribe(&b->ob); // not subscribed: nothing
    order.clear();
    error("after");
    EXPECT_EQ(order, std::vector<std::string>{tag_a + "|after"});
    // Both objects are unsubscribed before they are freed, and g_order is reset before the vector
    // it points at goes out of scope.
    error_unsubscribe(&a->ob);
    g_order = nullptr;
    object_free(a);
    object_free(b);
}

TEST(PostErrorObjects, ObjectsComeAndGoWhileAnotherThreadPostsErrors) {
    ErrObj *steady = errobj();
    // Subscribed before the thread starts, so it must hear every error the thread posts.
    error_subscribe(&steady->ob);
    std::atomic<bool> stop{false};
    const long posts = 2000;
    std::thread poster([&] {
        for (long i = 0; i < posts; i++) error("from the other thread %ld", i);
        stop = true;
    });
    long rounds = 0;
    // Goes on until the poster has finished, and for at least 50 rounds even if the poster is done
    // sooner.
    while (!stop || rounds < 50) {
        ErrObj *x = errobj();
        error_subscribe(&x->ob);
        error_unsubscribe(&x->ob);
        object_free(x); // once unsubscribed, no thread is handing it an error
        rounds++;
    }
    poster.join();
    // Read after the join, when all 2,000 errors have been handed over. How many the short-lived
    // objects heard depends on timing and is not checked.
    EXPECT_GE(steady->heard, posts);
    error_unsubscribe(&steady->ob);
    object_free(steady);
}
