// Loading plug-in objects: a real bundle built by the project registers its
// "box" class on first lookup; broken bundles report once per pass and the
// process goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/files/loader_internal.h"
#include "search_test_support.h"
#include "zam/zam.h"
#include "zam_test_support.h"

namespace {

// A folder on the search path holding broken plug-ins made here: a ".zxo"
// file that is no library, a bundle folder whose library is no library,
// and a bundle whose library has no "main".
class BrokenPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("garbage.zxo", "this is not a shared library\n");
        tree.dir("junkdir.zxo");
        tree.dir("junkdir.zxo/Contents");
        tree.dir("junkdir.zxo/Contents/MacOS");
        tree.file("junkdir.zxo/Contents/MacOS/junkdir", "\x7f" "ELF but cut short");
        tree.dir("nomain.zxo");
        tree.dir("nomain.zxo/Contents");
        tree.dir("nomain.zxo/Contents/MacOS");
        ASSERT_TRUE(copy_file(ZAM_TEST_NOMAIN_LIB, tree.sys("nomain.zxo/Contents/MacOS/nomain")));
        folder = tree.id();
        ASSERT_LT(folder, 0);
        ASSERT_EQ(path_addsearchpath(folder, 0), 0);
        external_loadfailclear();
    }
    void TearDown() override {
        external_loadfailclear();
        path_removepath(folder);
    }
    TempTree tree;
    short folder = 0;
};

struct BrokenCase {
    const char *file;
    const char *classname;
    const char *message;
};

const BrokenCase kBroken[] = {
    {"garbage.zxo", "garbage", "garbage: unable to load object bundle executable"},
    {"junkdir.zxo", "junkdir", "junkdir: unable to load object bundle executable"},
    {"nomain.zxo", "nomain", "nomain: unable to load extern, object has no 'main' function"},
};

TEST_F(BrokenPlugins, FailureIsReportedOncePerPassAndRetriedAfterTheQueueRuns) {
    for (const BrokenCase &c : kBroken) {
        SCOPED_TRACE(c.file);
        {
            PostCapture posts;
            EXPECT_EQ(external_load(c.file, folder, gensym(c.classname)), -1);
            EXPECT_TRUE(posts.has(c.message, 1)) << posts.dump();
            EXPECT_EQ(external_loadfailcheck(folder, c.file), 1);
        }
        {
            // Failed in this pass: refused at once, nothing posted.
            PostCapture posts;
            EXPECT_EQ(external_load(c.file, folder, gensym(c.classname)), -1);
            EXPECT_FALSE(posts.contains(c.classname)) << posts.dump();
        }
        // The main thread's queue empties the table: tried (and reported)
        // again.
        ASSERT_TRUE(pump_until([&] { return external_loadfailcheck(folder, c.file) == 0; }));
        {
            PostCapture posts;
            EXPECT_EQ(external_load(c.file, folder, gensym(c.classname)), -1);
            EXPECT_TRUE(posts.has(c.message, 1)) << posts.dump();
        }
    }
}

TEST_F(BrokenPlugins, LoaderReasonIsPostedIndentedAfterTheFailure) {
    PostCapture posts;
    EXPECT_EQ(external_load("garbage.zxo", folder, gensym("garbage")), -1);
    const std::string all = posts.dump();
    const size_t head = all.find("garbage: unable to load object bundle executable");
    ASSERT_NE(head, std::string::npos) << all;
    // The dynamic loader's reason names the file, one space in.
    const size_t reason = all.find(" " + tree.sys("garbage.zxo"), head);
    EXPECT_NE(reason, std::string::npos) << all;
    // Standard error is given back: what is written now is not captured
    // into the next failure's report.
    fprintf(stderr, "written-after-restore\n");
    fflush(stderr);
    external_loadfailclear();
    PostCapture again;
    EXPECT_EQ(external_load("garbage.zxo", folder, gensym("garbage")), -1);
    EXPECT_FALSE(again.contains("written-after-restore")) << again.dump();
}

TEST_F(BrokenPlugins, LookupByNameOfBrokenPluginPostsOnceAndFindsNoClass) {
    PostCapture posts;
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("garbage")), nullptr);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("garbage")), nullptr);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("garbage")), nullptr);
    const std::string all = posts.dump();
    const std::string msg = "garbage: unable to load object bundle executable";
    const size_t first = all.find(msg);
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find(msg, first + 1), std::string::npos) << all;
}

TEST_F(BrokenPlugins, OtherFilesAreRefused) {
    tree.file("plain.txt", "hello");
    tree.dir("other.pkgx");
    {
        PostCapture posts;
        EXPECT_EQ(external_load("plain.txt", folder, gensym("plain")), -1);
        EXPECT_TRUE(posts.has("plain.txt: unknown external object type", 1)) << posts.dump();
    }
    {
        PostCapture posts;
        EXPECT_EQ(external_load("missing.zxo", folder, gensym("missing")), -1);
        EXPECT_TRUE(posts.has("missing: unable to create object bundle", 1)) << posts.dump();
    }
    PostCapture posts;
    EXPECT_EQ(external_bundleload(reinterpret_cast<void *>(1), "garbage.zxo", gensym("garbage"), folder), -1);
    EXPECT_TRUE(posts.has("can't load extern garbage.zxo from memory", 1)) << posts.dump();
    EXPECT_EQ(external_load(nullptr, folder, gensym("x")), -1);
}

TEST_F(BrokenPlugins, UnknownClassNameIsNotFound) {
    PostCapture posts;
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("nosuchplugin_anywhere")), nullptr);
    EXPECT_EQ(class_load(gensym("nosuchplugin_anywhere")), ZAM_ERR_GENERIC);
}

// A plug-in left in the folder of a document being loaded (the default
// folder) is not loaded as code unless that folder is on the search path:
// a library named "besideplug" there makes no class, by class look-up or
// through newload.
TEST(PluginFolders, APluginBesideTheDocumentIsNotLoaded) {
    TempTree doc;
    doc.dir("besideplug.zxo");
    doc.dir("besideplug.zxo/Contents");
    doc.dir("besideplug.zxo/Contents/MacOS");
    ASSERT_TRUE(copy_file(std::string(ZAM_TEST_PLUGIN_DIR) + "/testplug.zxo/Contents/MacOS/testplug",
                          doc.sys("besideplug.zxo/Contents/MacOS/besideplug")));
    const short folder = doc.id();
    ASSERT_LT(folder, 0);
    ASSERT_EQ(path_setdefault(folder, 0), 0);
    ASSERT_EQ(path_getdefault(), folder);
    t_symbol *box = gensym("box"), *name = gensym("besideplug");
    {
        PostCapture posts;
        EXPECT_EQ(class_findbyname(box, name), nullptr);
        EXPECT_TRUE(posts.contains("besideplug.zxo: not on the search path, not loaded as a plug-in")) << posts.dump();
        EXPECT_FALSE(posts.contains("installed as")) << posts.dump();
    }
    {
        // An object box's text reaches the loader through newload.
        PostCapture posts;
        EXPECT_EQ(newload(name, 0, nullptr), nullptr);
        EXPECT_TRUE(posts.has("besideplug: No such object", 1)) << posts.dump();
        EXPECT_FALSE(posts.contains("installed as")) << posts.dump();
    }
    EXPECT_EQ(class_getifloaded(box, gensym("testplug")), nullptr);
    path_setdefaultlist(nullptr);
}

// The bundle built by the project.
class RealPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[PATH_CHAR_MAX];
        ASSERT_EQ(path_frompathname(ZAM_TEST_PLUGIN_DIR, &s_folder, name), 0);
        ASSERT_LT(s_folder, 0);
        ASSERT_EQ(path_addsearchpath(s_folder, 0), 0);
    }
    static short s_folder;
};
short RealPlugin::s_folder = 0;

TEST_F(RealPlugin, ClassIsLoadedOnFirstLookupAndItsObjectsAnswer) {
    t_symbol *box = gensym("box"), *name = gensym("testplug");
    ASSERT_EQ(class_getifloaded(box, name), nullptr);
    t_class *c = nullptr;
    {
        PostCapture posts;
        c = class_findbyname(box, name);
        ASSERT_NE(c, nullptr) << posts.dump();
        // "main" ran with "#I" naming the class being installed, and "#I"
        // is unbound afterwards.
        EXPECT_TRUE(posts.has("testplug: installed as testplug", 0)) << posts.dump();
        EXPECT_EQ(gensym("#I")->s_thing, nullptr);
    }
    EXPECT_EQ(class_findbyname(box, name), c);
    EXPECT_EQ(IsExternal(name), 1);
    EXPECT_EQ(external_vol(name), s_folder);
    EXPECT_EQ(auxtable_checksym(gensym("TestPlug")), name);

    for (t_atom_long v : {t_atom_long(0), t_atom_long(42), t_atom_long(-7), INT32_MAX}) {
        t_object *x = static_cast<t_object *>(object_new_typed(box, name, 0, nullptr));
        ASSERT_NE(x, nullptr);
        PostCapture posts;
        object_method(x, gensym("int"), v);
        EXPECT_TRUE(posts.has("testplug: got " + std::to_string(v), 0)) << posts.dump();
        object_free(x);
    }
    short flag = 0;
    t_object *y = auxtable_search(&flag, gensym("TESTPLUG"), 0, nullptr);
    EXPECT_EQ(flag, 1);
    ASSERT_NE(y, nullptr);
    object_free(y);
    t_object *z = auxtable_checkname(name, 0, nullptr);
    ASSERT_NE(z, nullptr);
    object_free(z);

    // Loading kept a capture file for the loader's messages in the run's
    // temporary folder; at shutdown both go.
    t_pathobject rec;
    ASSERT_EQ(pathobject_frompath(&rec, path_tempfolder()), 0);
    const std::string temp = rec.po_ref.fsr_name;
    struct stat st;
    ASSERT_EQ(stat(temp.c_str(), &st), 0) << temp;
    path_deletetempfiles();
    EXPECT_NE(stat(temp.c_str(), &st), 0) << temp << " is left behind";
}

TEST(AuxTable, UnknownNamesFindNothing) {
    short flag = 1;
    EXPECT_EQ(auxtable_search(&flag, gensym("nosuch_box_class_zz"), 0, nullptr), nullptr);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(auxtable_checksym(gensym("nosuch_box_class_zz")), nullptr);
    EXPECT_EQ(auxtable_checkname(gensym("nosuch_box_class_zz"), 0, nullptr), nullptr);
}

TEST(OldEntries, RetiredEntriesReport) {
    {
        PostCapture posts;
        EXPECT_EQ(force_install(), 0);
        EXPECT_TRUE(posts.has("force_install: no longer supported", 3)) << posts.dump();
    }
    {
        PostCapture posts;
        EXPECT_EQ(resource_install("nosuch_fragment_file"), nullptr);
        EXPECT_TRUE(posts.has("can't find nosuch_fragment_file to install", 1)) << posts.dump();
    }
    {
        PostCapture posts;
        ASSERT_EQ(g_zam_nocfmload, 1);
        EXPECT_EQ(external_fragload(nullptr, "old.frag", gensym("old"), 0, 0), nullptr);
        EXPECT_TRUE(posts.contains("old.frag: loading old CFM externals disabled")) << posts.dump();
    }
}

} // namespace
