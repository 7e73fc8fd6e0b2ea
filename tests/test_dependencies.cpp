// Dependency lists: built from a patcher tree (plug-ins, abstractions,
// declared files, folders, dependencies recorded by hand), refreshed by
// modification dates without loading unchanged files, loadbang held while
// files are investigated, class-file properties, and building a collective.
//
// The patcher model is a stand-in here: a "jpatcher" class made from the
// "boxes" of a patcher file's dictionary, answering "iterate" and the
// "filename", "vol" and "name" attributes.
#include <gtest/gtest.h>

#include <stddef.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "collective_test_support.h"
#include "core/files/collectives/dependency_internal.h"
#include "standin_patcher.h"
#include "zam_test_support.h"

namespace {

// Goes up by one for each call to the loadbang_patcher double below, so a plain load shows as 1
// and a load made only to list dependencies as 0. SetUp sets it back.
int g_loadbangs = 0;                // loadbang_patcher calls
// Each pair is a name and a type code, served by position through jpatcher_getdependencyat. The
// tests fill it before they build the list.
std::vector<std::pair<std::string, t_fourcc>> g_recorded; // the owner's recorded dependencies
// The one patcher the double below answers for; any other gets -1, so recorded entries are never
// reported for an abstraction. owner() sets it and TearDown frees the object.
t_object *g_owner = nullptr;
bool g_save_ok = true;

} // namespace

extern "C" {
void loadbang_patcher(void *) { g_loadbangs++; }

// Both outputs are cleared before the check, so a refused call leaves a null name and type 0.
// Indexes start at 0: with two recorded entries, 0 and 1 succeed and 2 returns -1.
t_zam_err jpatcher_getdependencyat(t_object *patcher, t_atom_long index, t_symbol **name, t_fourcc *type) {
    *name = nullptr;
    *type = 0;
    if (patcher != g_owner || index < 0 || static_cast<size_t>(index) >= g_recorded.size()) return -1;
    *name = gensym(g_recorded[static_cast<size_t>(index)].first.c_str());
    *type = g_recorded[static_cast<size_t>(index)].second;
    return 0;
}

// Makes a new handle on each call and keeps no reference to it, so the caller has to free it. With
// g_save_ok false it returns -1 and leaves the handle null.
t_zam_err jpatcher_savetohandle(t_object *, t_handle *h) {
    *h = nullptr;
    if (!g_save_ok) return -1;
    // The array's size counts the closing zero, so one is taken off here and in the copy: the
    // handle holds the bare text, and a reader must go by the handle's size, not look for a
    // terminator.
    const char text[] = "{ \"patcher\" : { \"boxes\" : [ ] } }";
    *h = sysmem_newhandle(sizeof text - 1);
    memcpy(**h, text, sizeof text - 1);
    return 0;
}
}

namespace {

// Each test fills its own temporary folder, makes the owner patcher, then builds m_list from it.
// The files must be on disk before owner() when a box loads one, as "abs:" boxes do.
class Dependencies : public ::testing::Test {
protected:
    // Runs once for the whole suite: the test plug-ins' folder joins the search path so that a box
    // can name "testplug" alone, and its path ID is kept for comparison.
    static void SetUpTestSuite() {
        standin::make_classes();
        char name[PATH_CHAR_MAX];
        ASSERT_EQ(path_frompathname(ZAM_TEST_PLUGIN_DIR, &s_plugins, name), 0);
        ASSERT_EQ(path_addsearchpath(s_plugins, 0), 0);
    }
    // The temporary folder is a member and so exists by now; as the default path it lets files be
    // found by bare name. The number of open collectives is noted so that TearDown closes only
    // those a test left behind.
    void SetUp() override {
        standin::loaded().clear();
        g_recorded.clear();
        g_loadbangs = 0;
        g_save_ok = true;
        m_default = path_getdefault();
        path_setdefault(tree.id(), 0);
        m_before = zamcoll::all().size();
    }
    // The list goes before the patcher it was built from. The loop on collectives ends because
    // freeing one takes it out of zamcoll::all(), and the default path is put back while the
    // temporary folder still exists.
    void TearDown() override {
        if (m_list) dependencylist_free(m_list);
        if (g_owner) object_free(g_owner);
        g_owner = nullptr;
        while (zamcoll::all().size() > m_before) object_free(zamcoll::all().back());
        if (m_default) path_setdefault(m_default, 0);
    }
    // The owner patcher, made directly with some boxes.
    t_object *owner(const std::vector<std::string> &boxes) {
        // Made without going through a file load, so the patcher has a name but no file name.
        // Abstractions among the boxes are loaded right here, before there is a list.
        auto *p = static_cast<standin::Patcher *>(standin::patcher_new(nullptr, 0, nullptr));
        standin::make_boxes(p, boxes);
        p->name = gensym("Owner");
        g_owner = &p->ob;
        return g_owner;
    }
    // Searches without restricting the type, so the name alone decides.
    t_dependency *dep(const char *name) { return dependencylist_getnamed(m_list, gensym(name), nullptr, 0); }
    // Keeps the order in which the sources were added to the dependency; a patcher without a file
    // name appears as an empty string.
    std::vector<std::string> sources(t_dependency *d) {
        std::vector<std::string> out;
        for (t_atom_long i = 0; i < dependency_getnumsources(d); i++) out.push_back(dependency_getsource(d, i)->s_name);
        return out;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (t_atom_long i = 0; i < dependencylist_getsize(m_list); i++)
            out.push_back(dependency_getname(dependencylist_getindex(m_list, i))->s_name);
        return out;
    }
    static short s_plugins;
    TempTree tree;
    t_dependencylist *m_list = nullptr;
    short m_default = 0;
    size_t m_before = 0;
};
short Dependencies::s_plugins = 0;

// Five boxes give five entries: the two "testplug" boxes share the first, "abs:inner" brings
// inner.zampat followed by the inner.txt it declares, and the missing file comes last. The
// "testplug" inside inner.zampat adds no entry, only a second source to the first one.
TEST_F(Dependencies, PluginsAbstractionsAndDeclaredFilesAreListedWithTheirSources) {
    tree.file("sound.aif", "AIFF");
    tree.file("inner.txt", "t");
    tree.file("inner.zampat", standin::patcher_json({"usage:inner.txt", "testplug"}));
    owner({"testplug", "testplug", "usage:sound.aif", "abs:inner", "usage:missing.wav"});
    // Making the boxes has already loaded the abstraction. The log is emptied afterwards so that
    // the later check for no loads concerns the list alone.
    ASSERT_EQ(standin::loaded(), std::vector<std::string>{"inner.zampat"});
    standin::loaded().clear();
    m_list = dependencylist_new(g_owner);
    ASSERT_NE(m_list, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"testplug.zxo", "sound.aif", "inner.zampat", "inner.txt",
                                                 "missing.wav"}));
    // One dependency for two boxes of one plug-in class, with both patchers
    // as sources (the owner has no file name).
    t_dependency *plug = dep("testplug.zxo");
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(dependency_gettype(plug), fcc("iLaX"));
    EXPECT_EQ(dependency_getpath(plug), s_plugins);
    EXPECT_EQ(sources(plug), (std::vector<std::string>{"", "inner.zampat"}));
    const t_fourcc externals[] = {fcc("iLaX")};
    // The name lacks its extension here; with the external type given, the lookup still arrives at
    // the same dependency as "testplug.zxo".
    EXPECT_EQ(dependencylist_getnamed(m_list, gensym("testplug"), externals, 1), plug);
    // A declared file has "depusage" as its source, not the patcher holding the box: inner.txt,
    // declared inside inner.zampat, gets the same answer below.
    EXPECT_EQ(sources(dep("sound.aif")), std::vector<std::string>{"depusage"});
    EXPECT_EQ(dependency_getpath(dep("sound.aif")), tree.id());
    EXPECT_EQ(sources(dep("inner.txt")), std::vector<std::string>{"depusage"});
    EXPECT_EQ(dependency_gettype(dep("inner.zampat")), fcc("JSON"));
    // A file that is nowhere is still listed, with no folder and no date.
    t_dependency *missing = dep("missing.wav");
    EXPECT_EQ(dependency_getpath(missing), 0);
    EXPECT_EQ(object_attr_getlong(missing, gensym("diskfilemodtime")), 0);
    // The abstraction was already loaded: nothing was loaded to list it.
    EXPECT_TRUE(standin::loaded().empty());
    // An untyped method call returns a pointer-wide value, so the count is cast back to an integer
    // before comparing.
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(m_list, gensym("getsize"))), 5);
    // The attributes of a dependency.
    t_atom_long ac = 0;
    // A null pointer and a zero count ask the getter to allocate the atoms, which is why the test
    // frees them itself.
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(plug, gensym("sources"), &ac, &av), 0);
    EXPECT_EQ(ac, 2);
    sysmem_freeptr(av);
}

TEST_F(Dependencies, InvestigatedPatchersAreLoadedWithoutLoadbangAndOnlyAgainWhenChanged) {
    tree.file("extra.zampat", standin::patcher_json({"usage:extra.txt"}));
    tree.file("extra.txt", "x");
    // One file is recorded twice, by full name without a type and by bare name with one. Both must
    // end in a single entry, so the list has two names and not three.
    g_recorded = {{"extra.zampat", 0}, {"extra", fcc("JSON")}};
    owner({});
    // A plain load runs the patcher's loadbang; listing never does.
    void *plain = primload_type("extra.zampat", tree.id(), fcc("JSON"));
    ASSERT_NE(plain, nullptr);
    object_free(plain);
    EXPECT_EQ(g_loadbangs, 1);
    g_loadbangs = 0;
    standin::loaded().clear();
    m_list = dependencylist_new(g_owner);
    EXPECT_EQ(standin::loaded(), std::vector<std::string>{"extra.zampat"});
    EXPECT_EQ(g_loadbangs, 0);
    // The hold on loadbang must be fully released once the list is built, or patchers loaded later
    // would stay silent too.
    EXPECT_EQ(loadbang_suspendcount(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"extra.zampat", "extra.txt"}));
    EXPECT_EQ(dependency_getflags(dep("extra.zampat")), DEPENDENCY_FLAG_EXPLICIT);
    EXPECT_EQ(sources(dep("extra.txt")), std::vector<std::string>{"depusage"});

    // Unchanged: nothing is loaded, the same list comes out.
    standin::loaded().clear();
    dependencylist_refresh(m_list);
    EXPECT_TRUE(standin::loaded().empty());
    EXPECT_EQ(names(), (std::vector<std::string>{"extra.zampat", "extra.txt"}));
    // Changed: loaded again.
    path_setfilemoddate("extra.zampat", tree.id(), 3600000000u);
    dependencylist_refresh(m_list);
    EXPECT_EQ(standin::loaded(), std::vector<std::string>{"extra.zampat"});
    EXPECT_EQ(g_loadbangs, 0);
}

// Of the four things in the folder, the two visible files are listed; the hidden file and the
// subfolder are not.
TEST_F(Dependencies, AFolderListsItsFilesUntilSomethingElseNamesThem) {
    tree.dir("media");
    tree.file("media/a.wav", "a");
    tree.file("media/b.txt", "b");
    tree.file("media/.hidden", "h");
    tree.dir("media/sub");
    // b.txt lies in the subfolder, not in the default folder, so the box's bare name can only be
    // found once "media" is searched as well.
    ASSERT_EQ(path_addsearchpath(tree.id("media"), 0), 0);
    g_recorded = {{"media", fcc("fold")}};
    owner({"usage:b.txt"});
    m_list = dependencylist_new(g_owner);
    std::vector<std::string> n = names();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0], "media");
    // The order in which a folder gives its files is not fixed, so only the first place is checked
    // as it stands and the rest is sorted.
    std::sort(n.begin() + 1, n.end()); // in the folder's order
    EXPECT_EQ(n, (std::vector<std::string>{"media", "a.wav", "b.txt"}));
    EXPECT_EQ(dependency_gettype(dep("media")), fcc("fold"));
    EXPECT_EQ(dependency_getflags(dep("a.wav")), DEPENDENCY_FLAG_FROMONLYFOLDER);
    EXPECT_EQ(dependency_getflags(dep("b.txt")), 0); // a box names it too
    EXPECT_EQ(sources(dep("a.wav")), std::vector<std::string>{"media"});
    EXPECT_EQ(dependencylist_getfilteredsize(m_list, 0), 3); // the folder has no path ID
    // The search path is shared by the whole program and would otherwise keep an entry for a
    // folder that goes away with this test.
    path_removepath(tree.id("media"));
}

TEST_F(Dependencies, FactoryPluginsAreKnownByTheirBundleProperties) {
    tree.dir("factory.zxo");
    tree.dir("factory.zxo/Contents");
    // Line breaks and spaces stand between the tags, and one value holds an escaped ampersand, so
    // the lookup of "note" below also covers skipping white space and decoding.
    tree.file("factory.zxo/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist><dict><key>CFBundleName</key><string>f</string>"
              "<key>V19ObjectProperties</key>\n <dict>\n  <key>v19factoryexternal</key>\n  <string>yes</string>\n"
              "  <key>note</key><string>a &amp; b</string>\n </dict></dict></plist>");
    g_recorded = {{"factory.zxo", fcc("iLaX")}};
    owner({"testplug"});
    m_list = dependencylist_new(g_owner);
    EXPECT_EQ(dependencylist_getsize(m_list), 2);
    // Both plug-ins are in the list, but with 1 as the filter the one marked as factory is not
    // counted: 2 becomes 1.
    EXPECT_EQ(dependencylist_getfilteredsize(m_list, 1), 1);
    EXPECT_EQ(dependencylist_getfilteredsize(m_list, 0), 2);
    EXPECT_EQ(classfilename_getproperty(gensym("factory.zxo"), gensym("note")), gensym("a & b"));
    // A plug-in without the property gives a null symbol, not an empty one.
    EXPECT_EQ(classfilename_getproperty(gensym("testplug.zxo"), gensym("v19factoryexternal")), nullptr);
}

// Nothing is kept from a dictionary that never closes, even though its first pair was complete. A
// 600-character value is dropped alone: reading goes on and still finds "b". A value that is not a
// string and a text ending inside a key give nothing.
TEST(PlistProperties, OnlyTheNamedDictionaryIsReadAndLongTextsAreLeftOut) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> want;
    } cases[] = {
        {"<key>V19ObjectProperties</key><dict><key>a</key><string>1</string></dict>", {{"a", "1"}}},
        {"<key>Other</key><dict><key>a</key><string>1</string></dict>", {}},
        {"<key>V19ObjectProperties</key><dict><key>a</key><integer>1</integer></dict>", {}},
        {"<key>V19ObjectProperties</key><dict><key>a</key><string>1</string>", {}},
        {"<key>V19ObjectProperties</key><dict><key>a</key><string>" + std::string(600, 'v') +
             "</string><key>b</key><string>2</string></dict>",
         {{"b", "2"}}},
        {"<key>V19ObjectProperties</key><dict><key>a", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        zamcoll::parse_plist_properties(c.text.data(), c.text.size(), got);
        EXPECT_EQ(got, c.want) << c.text;
    }
}

// The collective is written, closed, freed and opened again, so the checks read what reached the
// disk and not what the writer held in memory.
TEST_F(Dependencies, ACollectiveIsBuiltFromThePatcherAndItsDependencies) {
    tree.file("sound.aif", "AIFF data");
    owner({"testplug", "usage:sound.aif", "usage:gone.wav"});
    m_list = dependencylist_new(g_owner);
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("built.zxf", tree.id(), &w), 0);
    PostCapture posts;
    // A dependency that can't be found is only posted about: the build still returns 0 and goes on
    // with the others.
    EXPECT_EQ(dependencylist_buildcollective(m_list, w, 2), 0);
    EXPECT_TRUE(posts.has("Unable to add gone.wav!\n", 0)) << posts.dump();
    EXPECT_TRUE(posts.has("Adding file sound.aif\n", 0)) << posts.dump();
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    t_xpcoll *x = xpcoll_open("built.zxf", tree.id(), fcc("zx@c"), 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    // A null name asks for the main entry, which is stored under the patcher's name.
    t_xpcentry *main = xpcoll_getnamedentry(x, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(xpcentry_getname(main), gensym("Owner"));
    EXPECT_EQ(xpcentry_getflags(main), XPCENTRY_FLAG_MAIN | XPCENTRY_FLAG_OPENONLOAD);
    t_xpcentry *sound = xpcoll_getnamedentry(x, "sound.aif");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(xpcentry_getflags(sound), XPCENTRY_FLAG_LOWPRIORITY);
    // The plug-in is stored under its class name followed by "/executable", not under its file
    // name.
    EXPECT_NE(xpcoll_getnamedentry(x, "testplug/executable"), nullptr);
    EXPECT_EQ(xpcoll_getnamedentry(x, "fff888aaakkkeee"), nullptr); // low-priority entries are there already
    EXPECT_EQ(xpcoll_haslowpriority(x), 1);
}

TEST_F(Dependencies, AnEmptyLowPriorityBuildGetsItsMarkerAndAFailedSaveIsReported) {
    owner({});
    m_list = dependencylist_new(g_owner);
    // The owner has no boxes and can't be saved, so neither a patcher nor a dependency goes in and
    // the marker is the only entry left to count.
    g_save_ok = false;
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("marker.zxf", tree.id(), &w), 0);
    PostCapture posts;
    dependencylist_buildcollective(m_list, w, 2);
    EXPECT_TRUE(posts.has("buildcollective: can't save the patcher into the collective", 1)) << posts.dump();
    // A failed save does not spoil the writer: the collective can still be finished and opened.
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    t_xpcoll *x = xpcoll_open("marker.zxf", tree.id(), fcc("zx@c"), 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(xpcoll_getnumentries(x), 1);
    t_xpcentry *marker = xpcoll_getnamedentry(x, "fff888aaakkkeee");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(xpcentry_gettype(marker), fcc("bJAM"));
    EXPECT_EQ(xpcentry_getsize(marker), 16u);
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, gensym("haslowpriority"))), 1);
}

} // namespace
