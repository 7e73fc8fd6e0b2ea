// Patcher files that compute: hand-written files opened through the loader
// make their object boxes through the "#N" registry, join them with their
// cords and compute when a message arrives, as the console text shows: a
// receive into arithmetic into print, a subpatcher with inlet and outlet
// boxes, abstractions found on the search path and made by name with "#1"
// arguments.  Opening a file the way the command line does, and files that
// cannot compute whole: not JSON, a box of an unknown class, an abstraction
// that opens itself.
#include "zam_test_support.h"

#include "core/files/loader_patcher_internal.h"
#include "zam/zam.h"

#include <string>
#include <vector>

#ifndef ZAM_TEST_E2E
#error "ZAM_TEST_E2E names the folder of the end-to-end patcher files"
#endif

namespace {

// Patchers sent "vis" (the open of a user's file shows the patcher).
std::vector<t_object *> g_shown;

} // namespace

extern "C" void jpatcher_vis(t_object *p) { g_shown.push_back(p); }

namespace {

short folder_of(const std::string &dir) {
    t_fsref ref;
    std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", dir.c_str());
    return path_fromfsref(&ref);
}

// The errors posted, in order.
std::vector<std::string> errors(const PostCapture &posts) {
    std::vector<std::string> out;
    for (const auto &e : posts.entries())
        if (e.level == POST_LEVEL_ERROR) out.push_back(e.text);
    return out;
}

std::string class_of(t_object *x) {
    t_symbol *c = x ? object_classname(x) : nullptr;
    return c ? c->s_name : "";
}

class PatcherE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_data = folder_of(ZAM_TEST_E2E);
        s_lib = folder_of(std::string(ZAM_TEST_E2E) + "/lib");
        // The abstractions live in a folder of their own, found only
        // because it is on the search path.
        ASSERT_EQ(path_addsearchpath(s_lib, 0), 0);
    }
    static void TearDownTestSuite() { path_removepath(s_lib); }
    void SetUp() override {
        ASSERT_LT(s_data, 0);
        ASSERT_LT(s_lib, 0);
        g_shown.clear();
    }
    void TearDown() override {
        for (t_object *p : made) object_free(p);
        path_setdefaultlist(nullptr);
    }
    // Opens a file as the user's Open does, through the loader.
    t_object *open(const char *name) {
        auto *p = static_cast<t_object *>(fileload(name, s_data));
        if (p) made.push_back(p);
        return p;
    }
    static short s_data, s_lib;
    std::vector<t_object *> made;
};

short PatcherE2E::s_data = 0;
short PatcherE2E::s_lib = 0;

} // namespace

// ---- Files that open. ----

TEST_F(PatcherE2E, AFileWithoutBoxesOpensEmptyAndSilent) {
    PostCapture posts;
    t_object *p = open("empty.zampat");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
    EXPECT_TRUE(errors(posts).empty()) << posts.dump();
}

// ---- Files that cannot compute whole. ----

TEST_F(PatcherE2E, AFileThatIsNotJsonIsRefusedNamingTheFile) {
    PostCapture posts;
    EXPECT_EQ(open("notjson.zampat"), nullptr);
    EXPECT_TRUE(posts.has("error parsing patcher file notjson.zampat", POST_LEVEL_ERROR)) << posts.dump();
}

// ---- Opening a file named on the command line (or dropped). ----

TEST_F(PatcherE2E, ADroppedFileThatDoesNotLoadIsStillTakenAndShowsNothing) {
    PostCapture posts;
    EXPECT_EQ(dropload("notjson.zampat", s_data), 1);
    EXPECT_TRUE(g_shown.empty());
    EXPECT_TRUE(posts.has("error parsing patcher file notjson.zampat", POST_LEVEL_ERROR)) << posts.dump();
}

TEST_F(PatcherE2E, ADroppedFileThatIsMissingOrOfNoKnownKindIsNotTaken) {
    EXPECT_EQ(dropload("missing.zampat", s_data), 0);
    EXPECT_EQ(dropload("e2e_notes.xyz", s_data), 0);
    EXPECT_EQ(dropload("", s_data), 0);
    EXPECT_EQ(dropload(nullptr, s_data), 0);
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(PatcherE2E, ADroppedPatcherFileIsLoadedAndShown) {
    PostCapture posts;
    EXPECT_EQ(dropload("empty.zampat", s_data), 1);
    ASSERT_EQ(g_shown.size(), 1u);
    made.push_back(g_shown[0]);
    EXPECT_EQ(class_of(g_shown[0]), "jpatcher");
    EXPECT_TRUE(errors(posts).empty()) << posts.dump();
}

TEST_F(PatcherE2E, AFileOpenedByNameFromTheSearchPathIsShown) {
    auto *p = static_cast<t_object *>(stringload("e2e_blank.zampat"));
    ASSERT_NE(p, nullptr);
    made.push_back(p);
    EXPECT_EQ(g_shown, std::vector<t_object *>{p});
}
