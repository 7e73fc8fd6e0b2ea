// The application's events: activation suspends and resumes the scheduler,
// commands go to the interface dispatch, font-panel choices land in the
// "zam" object's attributes (names in another encoding as UTF-8), open
// requests open files in order and stop at the first failure with an error
// reply, and print requests only say so (a cancelled quit request: the
// window tests).
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"

#include "zam/zam_appevents.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

TEST(AppEvents, ActivationResumesAndDeactivationSuspendsTheScheduler) {
    const short debug = g_zam_debug;
    g_zam_debug = 1;
    PostCapture cap;
    EXPECT_EQ(app_activate(0), APPEVENT_NOTHANDLED);
    EXPECT_EQ(app_activate(1), APPEVENT_NOTHANDLED);
    g_zam_debug = debug;
    const auto e = cap.entries();
    std::vector<std::string> seen;
    for (const auto &x : e)
        if (x.text == "sched_suspend" || x.text == "sched_resume") seen.push_back(x.text);
    EXPECT_EQ(seen, (std::vector<std::string>{"sched_suspend", "sched_resume"})) << cap.dump();
}

TEST(AppEvents, ACommandNoInterfaceKnowsIsLeftToTheNextHandler) {
    EXPECT_EQ(app_command(987654), APPEVENT_NOTHANDLED);
    EXPECT_EQ(app_command(ZAM_FOURCC('h', 'i', 'd', 'e')), APPEVENT_NOTHANDLED);
    EXPECT_EQ(app_menutarget(987654), APPEVENT_NOTHANDLED);
}

TEST(AppEvents, FontPanelChoicesLandInTheApplicationsAttributes) {
    t_object *z = S("zam")->s_thing;
    ASSERT_NE(z, nullptr);
    // A Mac Roman name with a letter above ASCII ends as UTF-8.
    const char roman[] = "Caf\x8e Sans";
    const double size = 17.5;
    const unsigned short rgb[3] = {65535, 0, 32768};
    EXPECT_EQ(app_fontselection(roman, static_cast<t_atom_long>(sizeof roman - 1), &size, rgb), APPEVENT_HANDLED);
    EXPECT_STREQ(object_attr_getsym(z, S("fontpanelfontname"))->s_name, "Caf\xc3\xa9 Sans");
    EXPECT_FLOAT_EQ(object_attr_getfloat(z, S("fontpanelfontsize")), 17.5f);
    double c[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(z, S("fontpanelfontcolor"), 4, c), 4);
    EXPECT_DOUBLE_EQ(c[0], 1.0);
    EXPECT_DOUBLE_EQ(c[1], 0.0);
    EXPECT_NEAR(c[2], 0.5, 1e-4);
    EXPECT_DOUBLE_EQ(c[3], 1.0);
    // A size alone changes only the size.
    const double size2 = 9;
    app_fontselection(nullptr, 0, &size2, nullptr);
    EXPECT_STREQ(object_attr_getsym(z, S("fontpanelfontname"))->s_name, "Caf\xc3\xa9 Sans");
    EXPECT_FLOAT_EQ(object_attr_getfloat(z, S("fontpanelfontsize")), 9.0f);
    // A UTF-8 name stays as it is; a long one is cut at 255 bytes.
    app_fontselection("Zapf \xc3\xa9", 8, nullptr, nullptr);
    EXPECT_STREQ(object_attr_getsym(z, S("fontpanelfontname"))->s_name, "Zapf \xc3\xa9");
    const std::string longname(1000, 'f');
    app_fontselection(longname.c_str(), static_cast<t_atom_long>(longname.size()), nullptr, nullptr);
    EXPECT_EQ(std::string(object_attr_getsym(z, S("fontpanelfontname"))->s_name).size(), 255u);
}

TEST(AppEvents, AnOpenRequestStopsAtTheFirstFileThatDoesNotOpen) {
    treetest::setup_classes();
    TempFolder dir("zam_appevents");
    const auto file = [](const char *who) {
        return treetest::file_json(treetest::patcher_json({{"obj-1", std::string("lbrec ") + who, ""}}));
    };
    dir.write("one.zampat", file("one"));
    dir.write("three.zampat", file("three"));
    const std::string one = dir.sys("one.zampat"), missing = dir.sys("missing.zampat"), three = dir.sys("three.zampat");
    treetest::log().clear();
    const char *paths[] = {one.c_str(), missing.c_str(), three.c_str()};
    t_ae_reply reply;
    EXPECT_EQ(ae_docopen(3, paths, &reply), -1);
    EXPECT_EQ(reply.failed, 1);
    EXPECT_EQ(reply.errn, -1);
    EXPECT_STREQ(reply.errs, "missing.zampat: error opening file");
    const auto &log = treetest::log();
    EXPECT_NE(std::find(log.begin(), log.end(), "loadbang one"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "loadbang three"), log.end());
    // All good: every file opens and the reply stays empty.
    const char *good[] = {one.c_str(), three.c_str()};
    treetest::log().clear();
    EXPECT_EQ(ae_docopen(2, good, &reply), 0);
    EXPECT_EQ(reply.failed, 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "loadbang three"), log.end());
    // A file that is not a patcher stops it too.
    dir.write("notes.xyz", "plain text");
    const std::string notes = dir.sys("notes.xyz");
    const char *bad[] = {notes.c_str()};
    EXPECT_EQ(ae_docopen(1, bad, &reply), -1);
    EXPECT_STREQ(reply.errs, "notes.xyz: error opening file");
    EXPECT_EQ(ae_docopen(0, nullptr, &reply), 0);
}

TEST(AppEvents, APrintRequestSaysSoForEachFileAndPrintsNothing) {
    const char *paths[] = {"/a.zampat", "/b.zampat"};
    PostCapture cap;
    t_ae_reply reply;
    EXPECT_EQ(ae_docprint(2, paths, &reply), 0);
    size_t n = 0;
    for (const auto &e : cap.entries()) n += e.text == "ae_printfs: jpatcher has to print" && e.level == 3;
    EXPECT_EQ(n, 2u) << cap.dump();
    EXPECT_EQ(ae_appopen(), 0);
}

} // namespace
