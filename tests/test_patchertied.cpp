// The objects tied to their patcher, each in a small patcher made from a
// patcher text: loadbang (fires as the load ends, silenced by Command and
// Shift unless the option says otherwise), freebang, active (through a
// test view standing for a window), opened, error (subscribers, the
// poster's name, the bounded lexer, errors posted by a subscriber's
// output), thispatcher (messages to its patcher, the path hook, deferred
// messages, its saved lines, refused arguments), pcontrol (subpatchers
// connected to it, a patcher freed before the deferred message runs) and
// pvar (forwarding both ways, assistance, renaming).
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"

#include "core/files/loader_patcher_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_views.h"

#include <fstream>
#include <string>
#include <vector>

using namespace treetest;

// The modifier keys and the "noloadbangdisable" option, as the
// application shell and graphics will give them.
namespace {
t_atom_long g_modifiers = 0;
t_atom_long g_noloadbangdisable = 0;
} // namespace
extern "C" t_atom_long jkeyboard_getcurrentmodifiers(void) { return g_modifiers; }
extern "C" t_atom_long noloadbangdisable_get(void) { return g_noloadbangdisable; }

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// A view standing for a window until the editor exists: it links itself
// into its patcher and unlinks when closed; activating it tells the
// patcher's "active" objects.
struct View {
    t_object ob;
    t_object *patcher;
};
t_class *s_view = nullptr;
std::vector<std::string> g_viewlog;

void *view_new(t_symbol *, long argc, t_atom *argv) {
    auto *v = static_cast<View *>(object_alloc(s_view));
    v->patcher = argc > 0 ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    jpatcher_linkview(v->patcher, &v->ob);
    g_viewlog.push_back("made");
    return v;
}
void *view_free(View *v) {
    jpatcher_unlinkview(v->patcher, &v->ob);
    return nullptr;
}
void *view_wclose(View *v) {
    g_viewlog.push_back("wclose");
    object_free(v);
    return nullptr;
}
void view_activate(View *v, t_atom_long on) {
    for (t_object *b = jpatcher_getfirstobject(v->patcher); b; b = jbox_get_nextobject(b)) {
        t_object *o = jbox_get_object(b);
        if (o && object_classname(o) == S("active")) {
            t_atom a;
            atom_setlong(&a, on);
            typedmess(o, S("int"), 1, &a);
        }
    }
}
void *view_hears(View *, t_symbol *, long, t_atom *) { return nullptr; }
void setup_view() {
    if (s_view) return;
    // This test view stands for a window in place of the editor's.
    zam_editor::withdraw_view_class();
    s_view = class_new("patcherview", as_method(view_new), as_method(view_free), sizeof(View), nullptr, A_GIMME, 0);
    class_addmethod(s_view, as_method(view_wclose), "wclose", 0);
    for (const char *n : {"patchernotify", "boxnotify", "linenotify"}) class_addmethod(s_view, as_method(view_hears), n, A_GIMME, 0);
    class_register(S("nobox"), s_view);
}

// The texts posted by the print objects named `name`.
std::vector<std::string> printed(const PostCapture &posts, const char *name) {
    std::vector<std::string> out;
    for (const auto &e : posts.entries()) {
        if (!e.object || object_classname(e.object) != S("print")) continue;
        t_symbol *n = nullptr;
        object_method(e.object, S("postname"), &n);
        if (n == S(name)) out.push_back(e.text);
    }
    return out;
}

void send(t_object *o, const char *text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, text), 0);
    ASSERT_GT(ac, 0);
    typedmess(o, atom_getsym(av), static_cast<short>(ac - 1), av + 1);
    sysmem_freeptr(av);
}

void run_deferred() {
    for (int i = 0; i < 20; i++) zam_tick();
}

class Tied : public ::testing::Test {
protected:
    void SetUp() override {
        setup_classes();
        setup_view();
        g_viewlog.clear();
        g_modifiers = 0;
        g_noloadbangdisable = 0;
    }
    void TearDown() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        loadbang_clearqueue();
        run_deferred();
    }
    t_object *load(const std::string &patcher) {
        t_object *p = load_text(file_json(patcher));
        if (p) made.push_back(p);
        return p;
    }
    std::vector<t_object *> made;
};

// ---- loadbang, freebang, active. ----

TEST_F(Tied, LoadbangFiresAsTheLoadEndsUnlessCommandAndShiftAreHeld) {
    const std::string text = patcher_json({{"obj-1", "loadbang", ""}, {"obj-2", "print lb", ""}}, {{"obj-1", 0, "obj-2", 0}});
    const struct {
        t_atom_long modifiers, option;
        size_t bangs;
    } cases[] = {{0, 0, 1}, {1 | 2, 0, 0}, {1 | 2, 1, 1}, {1, 0, 1}, {2, 0, 1}};
    for (const auto &c : cases) {
        PostCapture posts;
        g_modifiers = c.modifiers;
        g_noloadbangdisable = c.option;
        t_object *p = load(text);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(printed(posts, "lb").size(), c.bangs) << c.modifiers << " " << c.option << posts.dump();
        // A double click and "bang" always send.
        object_method(object_of(p, "obj-1"), S("dblclick"));
        send(object_of(p, "obj-1"), "bang");
        EXPECT_EQ(printed(posts, "lb").size(), c.bangs + 2);
        EXPECT_FALSE(posts.contains("No such object")) << posts.dump();
    }
}

TEST_F(Tied, FreebangSendsAsThePatcherGoesAndActiveFollowsTheView) {
    PostCapture posts;
    t_object *p = load_text(file_json(patcher_json(
        {{"obj-1", "freebang", ""}, {"obj-2", "print fb", ""}, {"obj-3", "active", ""}, {"obj-4", "print act", ""}},
        {{"obj-1", 0, "obj-2", 0}, {"obj-3", 0, "obj-4", 0}})));
    ASSERT_NE(p, nullptr);
    jpatcher_vis(p);
    ASSERT_EQ(jpatcher_getviewlist(p) ? linklist_getsize(jpatcher_getviewlist(p)) : 0, 1);
    auto *v = static_cast<View *>(linklist_getindex(jpatcher_getviewlist(p), 0));
    view_activate(v, 1);
    view_activate(v, 0);
    view_activate(v, 7);
    EXPECT_EQ(printed(posts, "act"), (std::vector<std::string>{"1", "0", "1"}));
    EXPECT_TRUE(printed(posts, "fb").empty());
    posts.clear();
    object_free(p);
    // The print is gone with its patcher: its post is found by its text.
    EXPECT_TRUE(posts.has("bang")) << posts.dump();
    EXPECT_EQ(posts.count(), 1u) << posts.dump();
}

// ---- opened. ----

TEST_F(Tied, OpenedReportsOnceWithTheLastFileThatMatchesItsType) {
    PostCapture posts;
    t_object *p = load(patcher_json({{"obj-1", "opened", ""},
                                     {"obj-2", "print type", ""},
                                     {"obj-3", "print file", ""},
                                     {"obj-4", "opened JSON", ""},
                                     {"obj-5", "print json", ""}},
                                    {{"obj-1", 2, "obj-2", 0}, {"obj-1", 1, "obj-3", 0}, {"obj-4", 1, "obj-5", 0}}));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(opened_load("a.txt", 0, ZAM_FOURCC('T', 'E', 'X', 'T')), 1);
    EXPECT_EQ(opened_load("b.txt", 0, ZAM_FOURCC('T', 'E', 'X', 'T')), 1);
    EXPECT_TRUE(printed(posts, "file").empty()) << "reported later, on the main thread";
    run_deferred();
    EXPECT_EQ(printed(posts, "file"), std::vector<std::string>{"symbol b.txt"}) << posts.dump();
    EXPECT_EQ(printed(posts, "type"), std::vector<std::string>{"symbol TEXT"});
    EXPECT_TRUE(printed(posts, "json").empty());
    // A bang reports the last file again.
    send(object_of(p, "obj-1"), "bang");
    EXPECT_EQ(printed(posts, "file").size(), 2u);
}

TEST_F(Tied, AnOpenedFileToOpenThatIsMissingIsReported) {
    PostCapture posts;
    t_object *p = load(patcher_json({{"obj-1", "opened TEXT e2e_no_such_patcher_file", ""}}));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(opened_load("c.txt", 0, ZAM_FOURCC('T', 'E', 'X', 'T')), 1);
    EXPECT_TRUE(posts.has("can't open e2e_no_such_patcher_file", POST_LEVEL_ERROR)) << posts.dump();
    EXPECT_EQ(opened_load("c.json", 0, ZAM_FOURCC('J', 'S', 'O', 'N')), 0);
}

// ---- error. ----

TEST_F(Tied, ErrorObjectsHearEveryPostedErrorWithThePostersName) {
    PostCapture posts;
    t_object *p = load(patcher_json({{"obj-1", "error 1", ""}, {"obj-2", "print err", ""}, {"obj-3", "+ 0", ""}},
                                    {{"obj-1", 0, "obj-2", 0}}));
    ASSERT_NE(p, nullptr);
    t_object *err = object_of(p, "obj-1");
    send(err, "int 1"); // already on: subscribed once
    t_object *poster = object_of(p, "obj-3");
    object_error(poster, "two words");
    error("no poster");
    EXPECT_EQ(printed(posts, "err"), (std::vector<std::string>{"error +: two words", "error no poster"})) << posts.dump();
    send(err, "float 0.5"); // truncated: 0, off
    object_error(poster, "unheard");
    EXPECT_EQ(printed(posts, "err").size(), 2u);
    send(err, "int 0"); // repeated: nothing
}

TEST_F(Tied, AnErrorIsCutToTheTableAndNotHandedRoundAgain) {
    PostCapture posts;
    // The error's output reaches a box that refuses it: that error is
    // posted while the first is handed round, and is not handed round.
    t_object *p = load(patcher_json({{"obj-1", "error 1", ""}, {"obj-2", "+ 1", ""}, {"obj-3", "error 1", ""},
                                     {"obj-4", "print count", ""}},
                                    {{"obj-1", 0, "obj-2", 0}, {"obj-3", 0, "obj-4", 0}}));
    ASSERT_NE(p, nullptr);
    std::string many;
    for (int i = 0; i < 300; i++) many += "w" + std::to_string(i) + " ";
    error("%s", many.c_str());
    const std::vector<std::string> got = printed(posts, "count");
    ASSERT_EQ(got.size(), 1u) << posts.dump();
    // "error" and 256 words.
    size_t words = 0;
    for (char c : got[0]) words += c == ' ';
    EXPECT_EQ(words, 256u);
    EXPECT_NE(got[0].find(" w255"), std::string::npos);
    EXPECT_EQ(got[0].find(" w256"), std::string::npos);
}

// ---- thispatcher. ----

TEST_F(Tied, ThispatcherSendsToItsPatcherAndItsPathLeavesTheRightOutlet) {
    TempFolder folder("zam_thispatcher");
    const std::string text =
        file_json(patcher_json({{"obj-1", "thispatcher", ""}, {"obj-2", "print path", ""}}, {{"obj-1", 1, "obj-2", 0}}));
    std::ofstream(folder.sys("tp.zampat")) << text;
    PostCapture posts;
    auto *p = static_cast<t_object *>(fileload("tp.zampat", folder.path()));
    ASSERT_NE(p, nullptr);
    made.push_back(p);
    t_object *tp = object_of(p, "obj-1");
    send(tp, "title Hello There");
    EXPECT_EQ(object_attr_getsym(p, S("title")), S("Hello There"));
    send(tp, "path");
    const std::vector<std::string> paths = printed(posts, "path");
    ASSERT_EQ(paths.size(), 1u) << posts.dump();
    const std::string path = paths[0].substr(0, paths[0].find_last_not_of(' ') + 1);
    EXPECT_EQ(path.back(), '/') << path;
    EXPECT_NE(path.find(folder.sys("").substr(0, folder.sys("").size() - 1)), std::string::npos) << path;
    EXPECT_EQ(g_thispatcher_out, nullptr);
    EXPECT_EQ(g_thispatcher_out2, nullptr);
    // "wclose" waits for the main thread's queue.
    jpatcher_vis(p);
    ASSERT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 1);
    send(tp, "wclose");
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 1);
    run_deferred();
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 0);
    // Wrong argument types and internal messages are refused with an error.
    posts.clear();
    send(tp, "offset a b");
    send(tp, "getnthview 0");
    EXPECT_FALSE(posts.entries().empty());
    for (const auto &e : posts.entries()) EXPECT_EQ(e.level, POST_LEVEL_ERROR) << e.text;
}

TEST_F(Tied, ThispatcherSavesItsLinesAndOwnsHashQUntilEnd) {
    t_object *p = load(patcher_json({{"obj-1", "thispatcher", ""}}));
    ASSERT_NE(p, nullptr);
    t_object *tp = object_of(p, "obj-1");
    EXPECT_EQ(S("#Q")->s_thing, tp);
    const struct {
        const char *setting;
        const char *want;
    } cases[] = {{"savewindow 0", "#N thispatcher;\n#Q end;"}, {"savewindow 1", "#N thispatcher;\n#Q savewindow 1;\n#Q end;"}};
    for (const auto &c : cases) {
        send(tp, c.setting);
        void *b = binbuf_new();
        object_method(tp, S("save"), b);
        t_handle h = sysmem_newhandle(0);
        t_atom_long size = 0;
        ASSERT_EQ(binbuf_totext(b, h, &size), 0);
        std::string text(*h, static_cast<size_t>(size));
        sysmem_freehandle(h);
        freeobject(static_cast<t_object *>(b));
        for (char &ch : text)
            if (ch == '\r') ch = '\n';
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == 0)) text.pop_back();
        EXPECT_EQ(text, c.want);
    }
    send(tp, "end");
    EXPECT_EQ(S("#Q")->s_thing, nullptr);
}

// ---- pcontrol. ----

TEST_F(Tied, PcontrolOpensAndClosesTheSubpatchersJoinedToIt) {
    const std::string sub = patcher_json({{"obj-1", "inlet", ""}, {"obj-2", "lbrec inside", ""}});
    std::string text = patcher_json({{"obj-1", "pcontrol", ""}, {"obj-2", "p s", sub}}, {{"obj-1", 0, "obj-2", 0}});
    // The inlet box is of its own class.
    const std::string needle = "\"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"inlet\"";
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle))
        text.replace(at, needle.size(), "\"zamclass\" : \"inlet\", \"id\" : \"obj-1\", \"text\" : \"inlet\"");
    t_object *p = load(text);
    ASSERT_NE(p, nullptr);
    t_object *s = sub_of(p, "obj-2");
    ASSERT_NE(s, nullptr);
    t_object *pc = object_of(p, "obj-1");
    send(pc, "open");
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(s)), 0) << "deferred";
    run_deferred();
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(s)), 1);
    send(pc, "close");
    run_deferred();
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(s)), 0);
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 0) << "only the joined subpatcher";
    // "enable" reaches the objects of the joined subpatcher.
    log().clear();
    send(pc, "enable 0");
    EXPECT_TRUE(log().empty()) << "deferred";
    run_deferred();
    EXPECT_EQ(log(), std::vector<std::string>{"enable inside 0"});
    // A message to a pcontrol whose patcher is freed before it runs.
    send(pc, "open");
    object_free(p);
    made.clear();
    run_deferred();
}

// ---- pvar. ----

TEST_F(Tied, PvarForwardsToItsNamedBoxAndPassesItsOutputOn) {
    PostCapture posts;
    std::string text = patcher_json({{"obj-1", "+ 5", ""}, {"obj-2", "pvar target 3", ""}, {"obj-3", "print pv", ""}},
                                    {{"obj-2", 0, "obj-3", 0}});
    text.replace(text.find("\"id\" : \"obj-1\""), 14, "\"id\" : \"obj-1\", \"varname\" : \"target\"");
    t_object *p = load(text);
    ASSERT_NE(p, nullptr);
    t_object *pv = object_of(p, "obj-2");
    ASSERT_NE(pv, nullptr);
    send(pv, "int 2");
    EXPECT_EQ(printed(posts, "pv"), std::vector<std::string>{"7"}) << posts.dump();
    char buf[512] = {0};
    object_method(pv, S("assist"), nullptr, static_cast<t_atom_long>(2), static_cast<t_atom_long>(0), buf);
    EXPECT_STREQ(buf, "Object target (Connected) output 1 (In Use)");
    object_method(pv, S("assist"), nullptr, static_cast<t_atom_long>(2), static_cast<t_atom_long>(2), buf);
    EXPECT_STREQ(buf, "Object target (Connected) output 3 (Not In Use)");
    // A name that finds nothing: messages vanish.
    send(pv, "setname nobody");
    send(pv, "int 3");
    EXPECT_EQ(printed(posts, "pv").size(), 1u);
    object_method(pv, S("assist"), nullptr, static_cast<t_atom_long>(1), static_cast<t_atom_long>(0), buf);
    EXPECT_STREQ(buf, "Messages for Object nobody (Disconnected)");
    send(pv, "setname target");
    send(pv, "int 10");
    EXPECT_EQ(printed(posts, "pv"), (std::vector<std::string>{"7", "15"}));
}

// The named box can go before its pvar: deleted alone (its pvars hear of it
// later, from the queue) or as its patcher frees the boxes back-most first.
// The pvar never reaches into the outlets of the freed object: nothing is
// posted, and the pvar then finds nothing to send to.
TEST_F(Tied, PvarOutlivesItsNamedBox) {
    PostCapture posts;
    std::string text = patcher_json({{"obj-1", "i 4", ""}, {"obj-2", "pvar target", ""}, {"obj-3", "print pv", ""}},
                                    {{"obj-2", 0, "obj-3", 0}});
    text.replace(text.find("\"id\" : \"obj-1\""), 14, "\"id\" : \"obj-1\", \"varname\" : \"target\"");
    t_object *alone = load(text);
    ASSERT_NE(alone, nullptr);
    t_object *pv = object_of(alone, "obj-2");
    send(pv, "bang");
    EXPECT_EQ(printed(posts, "pv"), std::vector<std::string>{"4"}) << posts.dump();
    ASSERT_EQ(jpatcher_deleteobj(alone, jpatcher_getboxfromid(alone, S("obj-1"))), 0);
    run_deferred();
    send(pv, "bang");
    EXPECT_EQ(printed(posts, "pv").size(), 1u) << posts.dump();
    t_object *whole = load(text);
    ASSERT_NE(whole, nullptr);
    made.pop_back();
    object_free(whole);
    run_deferred();
    EXPECT_EQ(posts.count(), 1u) << posts.dump();
}

TEST_F(Tied, PvarRefusesANegativeOutletCount) {
    PostCapture posts;
    t_object *p = load(patcher_json({{"obj-1", "pvar x -1", ""}, {"obj-2", "pvar 0", ""}}));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(posts.has("pvar: bad outlet count argument", POST_LEVEL_ERROR)) << posts.dump();
    ASSERT_NE(object_of(p, "obj-1"), nullptr);
    EXPECT_EQ(outlet_count(object_of(p, "obj-1")), 0);
}

} // namespace
