// Patcher files that compute: hand-written files opened through the loader
// make their object boxes through the "#N" registry, join them with their
// cords and compute when a message arrives, as the console text shows: a
// receive into arithmetic into print, a subpatcher with inlet and outlet
// boxes, abstractions found on the search path and made by name with "#1"
// arguments, and the same patcher saved and opened again.  Opening a file
// the way the command line and drops do, and files that cannot compute
// whole: not JSON, a box of an unknown class, abstractions that open
// themselves.
#include "zam_test_support.h"
#include "temp_folder.h"

#include "core/files/loader_patcher_internal.h"
#include "zam/zam.h"

#include <string>
#include <vector>

#ifndef ZAM_TEST_PLUGIN_DIR
#error "ZAM_TEST_PLUGIN_DIR names the folder of the test plug-in"
#endif
#ifndef ZAM_TEST_E2E
#error "ZAM_TEST_E2E names the folder of the end-to-end patcher files"
#endif

namespace {

// Patchers sent "vis" (the open of a user's file shows the patcher).
std::vector<t_object *> g_shown;

} // namespace

extern "C" void jpatcher_vis(t_object *p) { g_shown.push_back(p); }

namespace {

t_symbol *S(const char *s) { return gensym(s); }

short folder_of(const std::string &dir) {
    t_fsref ref;
    std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", dir.c_str());
    return path_fromfsref(&ref);
}

// The name a post is made under: what the object's "postname" answers (a
// print object's own name), else its class name.
std::string postname_of(t_object *x) {
    if (!x) return "";
    t_symbol *name = nullptr;
    if (method m = zgetfn(x, S("postname"))) {
        reinterpret_cast<void (*)(t_object *, t_symbol **)>(reinterpret_cast<void (*)(void)>(m))(x, &name);
        if (name && name->s_name[0]) return name->s_name;
    }
    t_symbol *c = object_classname(x);
    return c ? c->s_name : "";
}

// The texts the print objects named `name` posted, in order.
std::vector<std::string> printed(const PostCapture &posts, const std::string &name) {
    std::vector<std::string> out;
    for (const auto &e : posts.entries())
        if (e.object && object_classname(e.object) == S("print") && postname_of(e.object) == name)
            out.push_back(e.text);
    return out;
}

// The errors posted, in order.
std::vector<std::string> errors(const PostCapture &posts) {
    std::vector<std::string> out;
    for (const auto &e : posts.entries())
        if (e.level == POST_LEVEL_ERROR) out.push_back(e.text);
    return out;
}

// Sends an int to everything that receives under the name, as a "send"
// box of that name would.
void send_int(const char *name, t_atom_long value) {
    t_atom a;
    atom_setsym(&a, S(name));
    auto *sender = static_cast<t_object *>(typedmess(S("#N")->s_thing, S("s"), 1, &a));
    ASSERT_NE(sender, nullptr);
    atom_setlong(&a, value);
    typedmess(sender, S("int"), 1, &a);
    freeobject(sender);
}

std::string class_of(t_object *x) {
    t_symbol *c = x ? object_classname(x) : nullptr;
    return c ? c->s_name : "";
}

// The patcher's box of that id, and the object it holds.
t_object *box_of(t_object *patcher, const char *id) {
    for (t_object *b = patcher ? jpatcher_getfirstobject(patcher) : nullptr; b; b = jbox_get_nextobject(b))
        if (jbox_get_id(b) == S(id)) return b;
    return nullptr;
}
t_object *object_of(t_object *patcher, const char *id) {
    t_object *b = box_of(patcher, id);
    return b ? jbox_get_object(b) : nullptr;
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

// ---- Files whose objects compute. ----

TEST_F(PatcherE2E, AReceiveIntoArithmeticIntoPrintComputesEachMessage) {
    PostCapture posts;
    t_object *p = open("chain.zampat");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_getboxcount(p), 4);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 3);
    EXPECT_TRUE(errors(posts).empty()) << posts.dump();
    // (n + 1) * 2, one print for each message, in order.
    const struct {
        t_atom_long in;
        const char *out;
    } cases[] = {{5, "12"}, {-3, "-4"}, {0, "2"}, {1073741823, "-2147483648"}};
    std::vector<std::string> want;
    for (const auto &c : cases) {
        send_int("e2e_chain", c.in);
        want.push_back(c.out);
    }
    EXPECT_EQ(printed(posts, "chain"), want) << posts.dump();
}

// A loadbang starts the computation as the file opens: nothing is sent
// from outside, the subpatcher's loadbang fires before its parent's, and
// each fires once.
TEST_F(PatcherE2E, ALoadbangComputesAsTheFileOpensChildrenFirst) {
    PostCapture posts;
    t_object *p = open("loadbang_chain.zampat");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(errors(posts).empty()) << posts.dump();
    EXPECT_EQ(printed(posts, "lbchain"), std::vector<std::string>{"3003"}) << posts.dump();
    EXPECT_EQ(printed(posts, "lbinner"), std::vector<std::string>{"7"}) << posts.dump();
    std::vector<std::string> order;
    for (const auto &e : posts.entries())
        if (e.object && object_classname(e.object) == S("print")) order.push_back(postname_of(e.object));
    EXPECT_EQ(order, (std::vector<std::string>{"lbinner", "lbchain"}));
}

// An object made without the automatic leftmost inlet (midiformat makes
// its seven inlets itself) keeps them in its box from the first: a cord to
// inlet 0 reaches the note inlet and one to inlet 6 the channel inlet.
TEST_F(PatcherE2E, ABoxOfAnObjectWithoutItsOwnLeftInletReachesEveryInlet) {
    PostCapture posts;
    t_object *p = open("noinlet_box.zampat");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(errors(posts).empty()) << posts.dump();
    t_object *box = box_of(p, "obj-4");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(jbox_numinlets(box), 7);
    // Channel 3, then the note: 0x92 60 100.
    EXPECT_EQ(printed(posts, "noinlet"), (std::vector<std::string>{"146", "60", "100"})) << posts.dump();
}

TEST_F(PatcherE2E, TheBoxesHoldTheObjectsTheirTextNames) {
    t_object *p = open("chain.zampat");
    ASSERT_NE(p, nullptr);
    const struct {
        const char *id, *cls;
    } boxes[] = {{"obj-1", "receive"}, {"obj-2", "+"}, {"obj-3", "*"}, {"obj-4", "print"}};
    for (const auto &b : boxes) {
        t_object *o = object_of(p, b.id);
        ASSERT_NE(o, nullptr) << b.id;
        EXPECT_EQ(class_of(o), b.cls) << b.id;
    }
}

TEST_F(PatcherE2E, ASubpatcherAndAbstractionsWithArgumentsCompute) {
    PostCapture posts;
    t_object *p = open("nested.zampat");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(errors(posts).empty()) << posts.dump();
    // 1 + 10 in the subpatcher, times 3 in the first abstraction, times 5
    // in the second: each instance has its own #1.
    send_int("e2e_nested", 1);
    EXPECT_EQ(printed(posts, "nested"), std::vector<std::string>{"33"}) << posts.dump();
    EXPECT_EQ(printed(posts, "twice"), std::vector<std::string>{"165"}) << posts.dump();
    send_int("e2e_nested", -11);
    EXPECT_EQ(printed(posts, "nested"), (std::vector<std::string>{"33", "-3"})) << posts.dump();
    EXPECT_EQ(printed(posts, "twice"), (std::vector<std::string>{"165", "-15"})) << posts.dump();
}

// Saving keeps what computes: the subpatcher's contents are written with
// it, the abstractions by name, and the saved file opened again computes
// the same.
TEST_F(PatcherE2E, APatcherSavedAndOpenedAgainComputesTheSame) {
    TempFolder folder("zam_e2e");
    t_object *p = open("nested.zampat");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(jpatcher_saveto(p, "resaved.zampat", folder.path()), 0);
    object_free(p);
    made.clear();
    PostCapture posts;
    auto *again = static_cast<t_object *>(fileload("resaved.zampat", folder.path()));
    ASSERT_NE(again, nullptr);
    made.push_back(again);
    EXPECT_TRUE(errors(posts).empty()) << posts.dump();
    send_int("e2e_nested", 2);
    EXPECT_EQ(printed(posts, "nested"), std::vector<std::string>{"36"}) << posts.dump();
    EXPECT_EQ(printed(posts, "twice"), std::vector<std::string>{"180"}) << posts.dump();
}

TEST_F(PatcherE2E, SubpatcherAndAbstractionBoxesTakeTheirPortsFromInletAndOutletBoxes) {
    t_object *p = open("nested.zampat");
    ASSERT_NE(p, nullptr);
    for (const char *id : {"obj-2", "obj-3", "obj-5"}) {
        t_object *o = object_of(p, id);
        ASSERT_NE(o, nullptr) << id;
        EXPECT_EQ(class_of(o), "jpatcher") << id;
        // One inlet box and one outlet box inside: the enclosing box has
        // one inlet and one outlet.
        t_object *box = box_of(p, id);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(jbox_numinlets(box), 1) << id;
        EXPECT_EQ(jbox_numoutlets(box), 1) << id;
    }
}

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

// A box that cannot be made becomes a placeholder, the console says why,
// and the boxes around it still compute.
TEST_F(PatcherE2E, ABoxThatCannotBeMadeBecomesAPlaceholderAndTheRestComputes) {
    const std::string self = std::string("patcher attempting to load itself: Boot:") + ZAM_TEST_E2E + "/e2e_self.zampat";
    const struct {
        const char *file;
        std::string message;
        const char *receive, *print;
        t_atom_long in;
        const char *out;
    } cases[] = {
        {"unknown_class.zampat", "e2e_nosuchthing: No such object", "e2e_unknown", "survivor", 1, "101"},
        {"e2e_self.zampat", self, "e2e_self", "self", 41, "42"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        PostCapture posts;
        t_object *p = open(c.file);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(jpatcher_getboxcount(p), 4);
        EXPECT_TRUE(posts.has(c.message, POST_LEVEL_ERROR)) << posts.dump();
        EXPECT_EQ(class_of(object_of(p, "obj-2")), "jbogus");
        send_int(c.receive, c.in);
        EXPECT_EQ(printed(posts, c.print), std::vector<std::string>{c.out}) << posts.dump();
    }
}

// ---- Opening a file named on the command line (or dropped). ----

TEST_F(PatcherE2E, ADroppedPatcherFileIsLoadedShownAndComputes) {
    PostCapture posts;
    EXPECT_EQ(dropload("chain.zampat", s_data), 1);
    ASSERT_EQ(g_shown.size(), 1u);
    made.push_back(g_shown[0]);
    EXPECT_EQ(class_of(g_shown[0]), "jpatcher");
    send_int("e2e_chain", 20);
    EXPECT_EQ(printed(posts, "chain"), std::vector<std::string>{"42"}) << posts.dump();
}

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

// ".pat" and ".help" name old text patchers and compiled ones alike: a
// drop (and so the command line) reads the file to tell which, and either
// opens, is shown and computes.
TEST_F(PatcherE2E, ADroppedPatOrHelpFileOpensAsOldTextOrCompiled) {
    const char *text = "#N vpatcher 20 74 620 474;\r#P newex 30 40 60 196617 r e2e_old;\r"
                       "#P newex 30 80 60 196617 + 1;\r#P newex 30 120 60 196617 print old;\r"
                       "#P connect 2 0 1 0;\r#P connect 1 0 0 0;\r#P pop;\r";
    TempFolder dir("zam_e2e_pat");
    void *b = binbuf_new();
    ASSERT_NE(b, nullptr);
    t_handle h = sysmem_newhandle(0);
    sysmem_ptrandhand(text, h, static_cast<t_atom_long>(strlen(text)));
    ASSERT_EQ(binbuf_text(b, h, static_cast<t_atom_long>(strlen(text))), 0);
    sysmem_freehandle(h);
    ASSERT_EQ(binbuf_write(b, "compiled.bin", dir.path(), 1), 0);
    freeobject(static_cast<t_object *>(b));
    const std::string compiled = dir.read("compiled.bin");
    ASSERT_GE(compiled.size(), 2u);
    ASSERT_EQ(compiled.substr(0, 2), std::string("\x02\x00", 2));

    int n = 0;
    for (const char *suffix : {".pat", ".help"})
        for (const std::string *contents : {&compiled, static_cast<const std::string *>(nullptr)}) {
            const std::string name = "old" + std::to_string(n++) + suffix;
            SCOPED_TRACE(name + (contents ? " (compiled)" : " (old text)"));
            dir.write(name, contents ? *contents : std::string(text));
            PostCapture posts;
            g_shown.clear();
            short opened = 0;
            EXPECT_EQ(dropload_report(name.c_str(), dir.path(), &opened), 1);
            EXPECT_EQ(opened, 1) << posts.dump();
            ASSERT_EQ(g_shown.size(), 1u) << posts.dump();
            made.push_back(g_shown[0]);
            EXPECT_EQ(class_of(g_shown[0]), "jpatcher");
            EXPECT_EQ(jpatcher_getboxcount(g_shown[0]), 3);
            send_int("e2e_old", 41);
            EXPECT_EQ(printed(posts, "old"), std::vector<std::string>{"42"}) << posts.dump();
            object_free(g_shown[0]);
            made.pop_back();
        }
}

TEST_F(PatcherE2E, AFileOpenedByNameFromTheSearchPathIsShown) {
    auto *p = static_cast<t_object *>(stringload("e2e_blank.zampat"));
    ASSERT_NE(p, nullptr);
    made.push_back(p);
    EXPECT_EQ(g_shown, std::vector<t_object *>{p});
}

TEST_F(PatcherE2E, TwoAbstractionsThatOpenEachOtherStopAtTheSecondOpening) {
    PostCapture posts;
    t_object *p = open("e2e_ping.zampat");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(posts.contains("patcher attempting to load itself: ")) << posts.dump();
    t_object *pong = object_of(p, "obj-2");
    ASSERT_NE(pong, nullptr);
    ASSERT_EQ(class_of(pong), "jpatcher");
    EXPECT_EQ(class_of(object_of(pong, "obj-2")), "jbogus");
}

TEST_F(PatcherE2E, ADroppedPlugInFileRegistersItsClass) {
    ASSERT_EQ(class_getifloaded(S("box"), S("testplug")), nullptr);
    EXPECT_EQ(dropload("testplug.zxo", folder_of(ZAM_TEST_PLUGIN_DIR)), 1);
    EXPECT_NE(class_getifloaded(S("box"), S("testplug")), nullptr);
    EXPECT_TRUE(g_shown.empty());
}
