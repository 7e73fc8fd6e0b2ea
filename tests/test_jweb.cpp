// The web-view box without a display: reading before any view exists,
// the callbacks of the web layer (title with the window title, visits,
// resources only when asked, errors rolling the page back), the routing of
// application messages to the outlet and to the "zam" object, and the
// answers of its editing and find questions.
#include "zam_test_support.h"
#include "message_recorder.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"

#include "jpatcherlib/web/jweb_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include <string>
#include <vector>

namespace {

// Equal texts give the same symbol pointer, which is why the tests can compare symbols with
// EXPECT_EQ.
t_symbol *S(const char *s) { return gensym(s); }

// The smallest patcher that holds a web box. SetUp finds the box by its id "obj-1".
const char *kPatcher = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 400.0, 300.0 ], \"boxes\" : [ "
                       "{ \"box\" : { \"zamclass\" : \"jweb\", \"id\" : \"obj-1\", "
                       "\"patching_rect\" : [ 10.0, 10.0, 200.0, 150.0 ] } } ], \"lines\" : [ ] } }";

class WebBox : public ::testing::Test {
protected:
    // Loads the patcher, takes the box out of it and hooks a recorder straight to the box's
    // outlet, without a patch line. The recorder's id is 1, so what leaves the outlet is logged
    // with the prefix "1:".
    void SetUp() override {
        p = treetest::load_text(kPatcher);
        ASSERT_NE(p, nullptr);
        b = reinterpret_cast<t_jweb *>(jpatcher_getboxfromid(p, S("obj-1")));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(object_classname(&b->j_box.b_ob), S("jweb"));
        recorder::g_log.clear();
        rec = recorder::make(recorder::recording_class("jwebbox_rec"), 1);
        ASSERT_EQ(outlet_add(b->outlet, rec), 0);
    }
    // Runs even when an ASSERT in SetUp gave up halfway, hence the null checks. The patcher takes
    // the box with it, so the outlet is gone before the recorder it leads to.
    void TearDown() override {
        if (p) object_free(p);
        if (rec) freeobject(&rec->ob);
    }
    t_object *p = nullptr;
    t_jweb *b = nullptr;
    recorder::Rec *rec = nullptr;
};

} // namespace

TEST_F(WebBox, AReadBeforeAnyViewWaitsAsThePendingAddress) {
    EXPECT_EQ(b->url, S(""));
    t_atom a;
    atom_setsym(&a, S("file:///tmp/page.html"));
    // Calls the read itself, with no queue in between, so the address shows at once.
    jweb_doread(b, nullptr, 1, &a);
    EXPECT_EQ(b->url, S("file:///tmp/page.html"));
    EXPECT_EQ(b->pendingurl, S("file:///tmp/page.html"));
    EXPECT_EQ(b->title, S(""));
    // The coming visit will be put on the back/forward stack.
    EXPECT_EQ(b->hist.addtostack, 1);
}

TEST_F(WebBox, SettingTheAddressReadsItLaterAndTheEmptyAddressDoesNothing) {
    object_attr_setsym(b, S("url"), S(""));
    EXPECT_EQ(b->url, S(""));
    object_attr_setsym(b, S("url"), S("file:///tmp/later.html"));
    // The test runs no zam_tick, so the read that was asked for has not happened yet.
    EXPECT_EQ(b->url, S("")) << "stored only when the read happens";
}

TEST_F(WebBox, TitleAndVisitComeOutOfTheOutletAndNameThePatcher) {
    object_attr_setlong(b, S("patcher_title"), 1);
    object_attr_setsym(b, S("patcher_title_prefix"), S("Docs"));
    // The title goes to the outlet as it is; the prefix and ": " are added for the patcher's
    // window title alone.
    jweb_titlecallback(b, "Intro");
    jweb_historycallback(b, "file:///docs/intro.html");
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"1:title Intro", "1:url file:///docs/intro.html"}));
    EXPECT_EQ(b->url, S("file:///docs/intro.html"));
    EXPECT_EQ(jpatcher_get_title(p), S("Docs: Intro"));
    // With an empty prefix the ": " is left out too.
    object_attr_setsym(b, S("patcher_title_prefix"), S(""));
    jweb_titlecallback(b, "Other");
    EXPECT_EQ(jpatcher_get_title(p), S("Other"));
    // The visits are on the back/forward stack.
    jweb_historycallback(b, "file:///docs/next.html");
    // The answer is written through the pointer. It takes two pages to go back, and intro.html and
    // next.html are those two.
    char can = 0;
    object_method(b, S("canback"), &can);
    EXPECT_EQ(can, 1);
}

TEST_F(WebBox, ALongTitleIsCutToFitWithoutSplittingACharacter) {
    std::string t(1022, 'a');
    t += "\xc3\xa9\xc3\xa9"; // two two-byte characters across the limit
    // The text is 1026 bytes long. Byte 1023 would be the first half of a two-byte character, so
    // the cut falls back to 1022.
    jweb_titlecallback(b, t.c_str());
    EXPECT_EQ(std::string(b->title->s_name), std::string(1022, 'a'));
}

TEST_F(WebBox, ResourcesAreReportedOnlyWhenAsked) {
    // The switch is off by default, so this must leave no trace.
    jweb_resourcecallback(b, 3, 1, 0);
    EXPECT_TRUE(recorder::g_log.empty());
    object_attr_setlong(b, S("res_report"), 1);
    jweb_resourcecallback(b, 3, 2, 1);
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"1:resource 3 2 1"}));
}

TEST_F(WebBox, AnErrorRollsThePageBackToThePreviousOne) {
    t_atom a;
    atom_setsym(&a, S("file:///first.html"));
    jweb_doread(b, nullptr, 1, &a);
    // Set between the two reads, so that the first page has a title of its own to come back with.
    jweb_titlecallback(b, "First");
    atom_setsym(&a, S("http://nowhere.invalid/"));
    jweb_doread(b, nullptr, 1, &a);
    EXPECT_EQ(b->url, S("http://nowhere.invalid/"));
    // Leaves the error message alone in the log.
    recorder::g_log.clear();
    jweb_errorcallback(b, "Host not found", nullptr, 1, "g-resolver-error-quark");
    EXPECT_EQ(b->url, S("file:///first.html"));
    EXPECT_EQ(b->title, S("First"));
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"1:error Host not found"}));
}

TEST_F(WebBox, ZammessageLinksComeOutOfTheOutletAsAtoms) {
    // The slashes separate the atoms: 1 and -3 become integers, 2.5 a float and x a symbol, and
    // the slash at the end adds no empty atom. The last argument, 1, selects the outlet; 0 selects
    // the "zam" object.
    jweb_zammessage(b, "1/2.5/-3/x/", 1);
    jweb_zammessage(b, "", 1);
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"1:zammessage 1 2.50 -3 x", "1:zammessage"}));
}

TEST_F(WebBox, ZamLinksBecomeTypedMessagesToTheZamObject) {
    t_symbol *zam = S("zam");
    t_object *kept = zam->s_thing;
    recorder::Rec *app = recorder::make(recorder::recording_class("jwebbox_rec"), 2);
    zam->s_thing = &app->ob;
    // The first part is the message name and the rest its arguments, with %20 decoded to a space.
    jweb_zammessage(b, "openfilefront/my%20patch.zampat/my%20patch.zampat", 0);
    jweb_zammessage(b, "", 0);
    // A number in first place gives an empty message name, logged as "2: x". The empty text before
    // it sends nothing.
    jweb_zammessage(b, "5/x", 0);
    zam->s_thing = kept;
    freeobject(&app->ob);
    EXPECT_EQ(recorder::g_log,
              (std::vector<std::string>{"2:openfilefront my patch.zampat my patch.zampat", "2: x"}));
}

TEST_F(WebBox, EditingQuestionsAnswerNoAndFindFollowsItsSwitch) {
    for (const char *q : {"cancut", "cancopy", "canpaste", "canselectall"}) {
        // Starts at 1, so a 0 afterwards shows that the method wrote its answer.
        char answer = 1;
        object_method(b, S(q), &answer);
        EXPECT_EQ(answer, 0) << q;
    }
    EXPECT_EQ(object_method(b, S("showfind")), nullptr);
    object_attr_setlong(b, S("enablefind"), 1);
    EXPECT_NE(object_method(b, S("showfind")), nullptr);
    EXPECT_NE(object_method(b, S("candropfiles")), nullptr);
    // Back and forward without a view do nothing.
    object_method(b, S("back"));
    object_method(b, S("forward"));
    EXPECT_TRUE(recorder::g_log.empty());
}

TEST_F(WebBox, ReadfileFindsTheFileOnTheSearchPathAndDropsTakeOneFile) {
    TempFolder dir("jwebbox");
    dir.write("my page.html", "<html></html>");
    ASSERT_EQ(path_addsearchpath(dir.path(), 0), 0);
    // A process-wide setting, kept to be put back at the end.
    const t_atom_long slow = g_zam_use_slow_but_complete_searching;
    g_zam_use_slow_but_complete_searching = 1;
    t_atom a;
    atom_setsym(&a, S("my page.html"));
    object_method_typed(b, S("readfile"), 1, &a, nullptr);
    // The read is put off, so the queue has to run before the address can be checked.
    for (int i = 0; i < 3; i++) zam_tick();
    // The address is percent-encoded: the space in the file name becomes %20.
    EXPECT_EQ(std::string(b->url->s_name), "file://" + dir.sys("my%20page.html"));
    // A name that is not found reads nothing and says nothing.
    PostCapture posts;
    atom_setsym(&a, S("no such page.html"));
    object_method_typed(b, S("readfile"), 1, &a, nullptr);
    for (int i = 0; i < 3; i++) zam_tick();
    EXPECT_EQ(std::string(b->url->s_name), "file://" + dir.sys("my%20page.html"));
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    // A drop of exactly one file name reads it; anything else is refused.
    t_atom two[2];
    atom_setsym(two, S("my page.html"));
    atom_setsym(two + 1, S("other.html"));
    t_pt pt{0, 0};
    EXPECT_EQ(object_method(b, S("dropfiles"), nullptr, pt, static_cast<t_atom_long>(2), two), nullptr);
    // One item, but a number and not a name.
    atom_setlong(two, 3);
    EXPECT_EQ(object_method(b, S("dropfiles"), nullptr, pt, static_cast<t_atom_long>(1), two), nullptr);
    // Cleared because the readfile above left the same address, which would hide a drop that did
    // nothing.
    b->url = S("");
    atom_setsym(two, S("my page.html"));
    EXPECT_NE(object_method(b, S("dropfiles"), nullptr, pt, static_cast<t_atom_long>(1), two), nullptr);
    // No zam_tick is needed here: a drop reads at once.
    EXPECT_EQ(std::string(b->url->s_name), "file://" + dir.sys("my%20page.html"));
    g_zam_use_slow_but_complete_searching = slow;
    path_removepath(dir.path());
}
