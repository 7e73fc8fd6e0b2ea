// The "zam" messages of documents, through a test view that writes down
// what it is told: a patcher file opened under a name, brought to the front
// by name, its named boxes tinted, closed, its picture exported; a patcher
// freed elsewhere leaves no binding behind; device files wrapping a patcher
// file; web links handed to the browser only for http, https and file.
#include "zam_test_support.h"
#include "search_test_support.h"

#include "core/appshell/docmessages_internal.h"
#include "core/files/dialogs/dialogs_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Sends messages to the zam object and checks their effect on symbol bindings, files on disk,
// posted text and a recording patcher view. send turns words into atoms, delivers the message and
// drains the scheduler, so queued window work has reached g_log before a test looks at it.
// setup_view registers the View class, whose methods append to g_log, and the fixture clears that
// log before each of its tests. SetUp fills a temporary folder and puts it on the search path;
// TearDown closes docname and docother if they are bound, then takes the folder off again. The
// link tests run without the fixture and record URLs through a browser hook.
t_symbol *S(const char *s) { return gensym(s); }
t_object *zam() { return S("zam")->s_thing; }

std::vector<std::string> g_log;
// Patcher handed to the latest view_new. Nothing clears it when that patcher is freed, so use it
// only while the patcher is known to be alive.
t_object *g_lastpatcher = nullptr;

// The t_object header must stay the first member, because object_alloc and the class methods treat
// a View pointer as a t_object pointer.
struct View {
    t_object ob;
    // Null when the view was made without arguments, and again once the patcher has announced its
    // own free.
    t_object *patcher;
};
t_class *s_view = nullptr;

void *view_new(t_symbol *, long argc, t_atom *argv) {
    auto *v = static_cast<View *>(object_alloc(s_view));
    v->patcher = argc > 0 ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    jpatcher_linkview(v->patcher, &v->ob);
    g_lastpatcher = v->patcher;
    // Tests count these entries to tell a newly loaded patcher from one that was only brought to
    // the front.
    g_log.push_back("new view");
    return v;
}
void *view_free(View *v) {
    // If the patcher went first, view_patchernotify has already cleared the pointer and there is
    // nothing left to unlink from.
    if (v->patcher) jpatcher_unlinkview(v->patcher, &v->ob);
    return nullptr;
}
void *view_vis(View *) {
    g_log.push_back("vis");
    return nullptr;
}
void *view_patchernotify(View *v, t_symbol *, long argc, t_atom *argv) {
    // Forgetting the patcher here keeps view_free from unlinking from an object that no longer
    // exists.
    if (argc > 0 && atom_getsym(argv) == S("free")) v->patcher = nullptr;
    return nullptr;
}
void *view_getholder(View *) { return nullptr; }
// Logs the boxes in the order of the array, so a test can check both which boxes were chosen and
// their order. A box without a name shows as "?", and the last three arguments are ignored.
void *view_tinge(View *, t_ptr_int count, t_atom *boxes, t_ptr_int, t_ptr_int, t_ptr_int) {
    std::string e = "tinge:";
    for (t_ptr_int i = 0; i < count; i++) {
        t_symbol *name = jbox_get_varname(static_cast<t_object *>(atom_getobj(boxes + i)));
        e += std::string(" ") + (name ? name->s_name : "?");
    }
    g_log.push_back(e);
    return nullptr;
}
void *view_export(View *, t_symbol *, long argc, t_atom *argv) {
    std::string e = "export";
    for (long i = 0; i < argc; i++) {
        // An empty text is written as two quotes, so that an absent file name still takes its
        // place in the log line. Numbers appear as atom_string formats them, which lets a test
        // tell the integer 144 from the float 30.00.
        const char *text = atom_string(argv + i);
        e += std::string(" ") + (text && text[0] ? text : "\"\"");
    }
    g_log.push_back(e);
    return nullptr;
}

void setup_view() {
    // The class outlives any single fixture, so the calls from later SetUp runs keep the one
    // already registered.
    if (s_view) return;
    zam_editor::withdraw_view_class();
    s_view = class_new("patcherview", as_method(view_new), as_method(view_free), sizeof(View), nullptr, A_GIMME, 0);
    class_addmethod(s_view, as_method(view_vis), "vis", 0);
    class_addmethod(s_view, as_method(view_patchernotify), "patchernotify", A_GIMME, 0);
    // A_CANT marks methods that take raw C arguments instead of atoms, as view_tinge does with its
    // count and box array; typed messages cannot reach them.
    class_addmethod(s_view, as_method(view_getholder), "getholder", A_CANT, 0);
    class_addmethod(s_view, as_method(view_tinge), "tinge", A_CANT, 0);
    class_addmethod(s_view, as_method(view_export), "doexportimage", A_GIMME, 0);
    class_register(S("nobox"), s_view);
}

// A patcher file of two boxes named "alpha" and "beta".
std::string patcher_file() {
    // This is a printf format with four slots: id, name, name again and y. The argument order in
    // make has to match it: make(2, "beta", 40) gives id obj-2, varname beta, text "print beta"
    // and a top edge of 40.0. A literal percent sign added here would have to be doubled.
    std::string box = R"({ "box" : { "zamclass" : "newobj", "id" : "obj-%d", "varname" : "%s", "text" : "print %s", )"
                      R"("patching_rect" : [ 10.0, %d.0, 80.0, 22.0 ] } })";
    auto make = [&](int id, const char *name, int y) {
        char buf[512];
        std::snprintf(buf, sizeof buf, box.c_str(), id, name, name, y);
        return std::string(buf);
    };
    return R"({ "patcher" : { "fileversion" : 1, "rect" : [ 0.0, 0.0, 400.0, 300.0 ], "boxes" : [ )" +
           make(1, "alpha", 10) + ", " + make(2, "beta", 40) + R"( ], "lines" : [ ] } })";
}

// Gives each word the type its spelling suggests: "144" becomes an integer atom, "5.5" a float and
// "pic.png" a symbol. A name made only of digits can therefore not be sent as a symbol through
// this helper.
void send(const char *selector, const std::vector<std::string> &words) {
    std::vector<t_atom> av(words.size());
    for (size_t i = 0; i < words.size(); i++) {
        char *end = nullptr;
        long n = std::strtol(words[i].c_str(), &end, 10);
        // The end pointer rests on the closing zero only if the whole word was a number. The test
        // for an empty word is needed because strtol leaves the pointer there for "" too, and the
        // message would then carry 0 instead of an empty symbol.
        if (!words[i].empty() && *end == 0)
            atom_setlong(&av[i], n);
        else if (!words[i].empty() && (std::strtod(words[i].c_str(), &end), *end == 0))
            atom_setfloat(&av[i], std::strtod(words[i].c_str(), nullptr));
        else
            atom_setsym(&av[i], S(words[i].c_str()));
    }
    typedmess(zam(), S(selector), static_cast<long>(av.size()), av.data());
    // The window work of "front" and "vis" is queued: run it.
    for (int i = 0; i < 8; i++) sched_dequeue();
}

// Binary mode brings the bytes of a device header back unchanged. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string slurp(const std::string &sys) {
    std::ifstream in(sys, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// These 18 bytes fit the single low size byte in the header that the makekzxd test expects; a body
// above 255 bytes would need more of the size field there.
const std::string kBody = "{ \"patcher\" : {} }";

class DocMessages : public ::testing::Test {
protected:
    void SetUp() override {
        setup_view();
        g_log.clear();
        tree.file("docpatch.zampat", patcher_file());
        // The search path lists a folder's files when it is added.
        tree.file("devsrc.zampat", kBody);
        tree.file("devplain", kBody);
        tree.file("devkeep.zampat", kBody);
        // A target that exists beforehand, with contents that show whether makekzxd has
        // overwritten it.
        tree.file("devkeep.kzxd", "old");
        tree.file("devempty.zampat", "");
        folder = tree.id();
        ASSERT_LT(folder, 0);
        ASSERT_EQ(path_addsearchpath(folder, 0), 0);
    }
    void TearDown() override {
        // Unbound names are skipped, since closefile would post a complaint about them. The name
        // docfront is not in this list because openfilefront leaves no symbol binding for
        // closefile to act on.
        for (const char *n : {"docname", "docother"})
            if (S(n)->s_thing) send("closefile", {n});
        path_removepath(folder);
    }
    TempTree tree;
    short folder = 0;
};

// ---- openfile and closefile. ----

TEST_F(DocMessages, OpenfileBindsTheNameAndClosefileFreesAndUnbinds) {
    PostCapture posts;
    send("openfile", {"docname", "docpatch.zampat"});
    t_object *p = S("docname")->s_thing;
    ASSERT_NE(p, nullptr) << posts.dump();
    EXPECT_EQ(object_classname(p), S("jpatcher"));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "new view"), 1) << "the patcher was brought to the front";

    // A name in use is refused, so the binding must stay on the first patcher and not move to a
    // second copy of the same file.
    send("openfile", {"docname", "docpatch.zampat"});
    EXPECT_TRUE(posts.has("openfile: docname: symbol in use")) << posts.dump();
    EXPECT_EQ(S("docname")->s_thing, p);

    send("closefile", {"docname"});
    EXPECT_EQ(S("docname")->s_thing, nullptr);
    // The first closefile has already unbound the name, so this one has to find nothing and say
    // so.
    send("closefile", {"docname"});
    EXPECT_TRUE(posts.has("closefile: no patcher associated with docname")) << posts.dump();
}

TEST_F(DocMessages, OpenfileOfAMissingFileSaysSoAndBindsNothing) {
    PostCapture posts;
    send("openfile", {"docname", "nosuchdoc.zampat"});
    EXPECT_TRUE(posts.has("openfile: nosuchdoc.zampat: file not found")) << posts.dump();
    EXPECT_EQ(S("docname")->s_thing, nullptr);
}

TEST_F(DocMessages, APatcherFreedElsewhereLeavesNoBindingForClosefile) {
    send("openfile", {"docname", "docpatch.zampat"});
    t_object *p = S("docname")->s_thing;
    ASSERT_NE(p, nullptr);
    // The patcher is freed directly and no message is sent before the next check, so the free
    // alone has to clear the binding. Otherwise closefile would later act on a dangling pointer.
    object_free(p);
    EXPECT_EQ(S("docname")->s_thing, nullptr) << "the freed patcher's binding is cleared";
    PostCapture posts;
    send("closefile", {"docname"});
    EXPECT_TRUE(posts.has("closefile: no patcher associated with docname")) << posts.dump();
    // The name can be used again.
    send("openfile", {"docname", "docpatch.zampat"});
    EXPECT_NE(S("docname")->s_thing, nullptr);
}

// ---- openfilefront and tinge. ----

TEST_F(DocMessages, OpenfilefrontLoadsOnceThenBringsToFrontAndReloadsAfterAFree) {
    // As the symbol stays unbound, the test can follow this patcher only through g_lastpatcher,
    // which view_new sets.
    send("openfilefront", {"docfront", "docpatch.zampat"});
    EXPECT_EQ(S("docfront")->s_thing, nullptr) << "the table alone holds the patcher";
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "new view"), 1);
    t_object *first = g_lastpatcher;

    g_log.clear();
    send("openfilefront", {"docfront", "docpatch.zampat"});
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "new view"), 0) << "nothing is loaded again";
    EXPECT_EQ(g_lastpatcher, first);

    // Tint: named boxes only, unknown names skipped; a name not in the
    // table and boxes that do not exist do nothing.
    g_log.clear();
    send("showtinge", {"docfront", "beta", "nosuch", "alpha"});
    // The order is that of the words in the message: beta comes first although the file lists
    // alpha first, and nosuch drops out. The log is searched, not compared whole, so other view
    // entries may stand beside this one.
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "tinge: beta alpha"), g_log.end());
    g_log.clear();
    send("tinge", {"docfront", "nosuch"});
    send("tinge", {"docnotopen", "alpha"});
    send("tinge", {"docfront"});
    // One empty log covers all three messages: a box that does not exist, a document name that was
    // not opened, and no box names at all.
    EXPECT_TRUE(g_log.empty());

    // Freeing the patcher forgets it: the same name loads the file again.
    ASSERT_NE(g_lastpatcher, nullptr);
    object_free(g_lastpatcher);
    g_log.clear();
    send("openfilefront", {"docfront", "docpatch.zampat"});
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "new view"), 1) << "loaded again";
    // TearDown does not close docfront, so the test frees the reloaded patcher itself.
    object_free(g_lastpatcher);
}

// ---- exportimage. ----

TEST_F(DocMessages, ExportimageParsesItsArgumentsForTheView) {
    send("openfile", {"docname", "docpatch.zampat"});
    ASSERT_NE(S("docname")->s_thing, nullptr);
    // The expected texts fix how the words after the name are read: an optional file name, an
    // optional integer, then four numbers taken all or not at all. In "1 2 30" the 1 is the
    // integer and only two numbers remain, so the four stay at zero. In "5.5 6 7 8" the first
    // number is a float, so the integer stays 0 and all the numbers go to the four places.
    const struct {
        std::vector<std::string> args;
        std::string sent;
    } cases[] = {
        {{"docname"}, "export \"\" 0 0.00 0.00 0.00 0.00"},
        {{"docname", "pic.png"}, "export pic.png 0 0.00 0.00 0.00 0.00"},
        {{"docname", "pic.png", "144"}, "export pic.png 144 0.00 0.00 0.00 0.00"},
        {{"docname", "72", "1", "2", "30", "40"}, "export \"\" 72 1.00 2.00 30.00 40.00"},
        {{"docname", "pic.png", "1", "2", "30"}, "export pic.png 1 0.00 0.00 0.00 0.00"},
        {{"docname", "pic.png", "5.5", "6", "7", "8"}, "export pic.png 0 5.50 6.00 7.00 8.00"},
    };
    for (const auto &c : cases) {
        g_log.clear();
        send("exportimage", c.args);
        // Exactly one export per message is required, and the check also stops the test before
        // g_log[0] could be read from an empty log.
        ASSERT_EQ(g_log.size(), 1u) << c.sent;
        EXPECT_EQ(g_log[0], c.sent);
    }
    PostCapture posts;
    g_log.clear();
    send("exportimage", {});
    send("exportimage", {"docother", "pic.png"});
    // The 5 arrives as an integer atom where a name belongs, so the complaint ends with an empty
    // name.
    send("exportimage", {"5"});
    EXPECT_TRUE(posts.has("exportimage: missing arguments\n")) << posts.dump();
    EXPECT_TRUE(posts.has("exportimage: no patcher associated with docother")) << posts.dump();
    EXPECT_TRUE(posts.has("exportimage: no patcher associated with ")) << posts.dump();
    EXPECT_TRUE(g_log.empty());
}

// ---- makekzxd. ----

zam_dialog_reply pick_source(const zam_dialog_request &);
// Path that pick_source answers with; an empty one makes the dialog count as cancelled.
std::string g_pick;
zam_dialog_reply pick_source(const zam_dialog_request &) {
    zam_dialog_reply r;
    r.accepted = !g_pick.empty();
    r.path = g_pick;
    return r;
}

TEST_F(DocMessages, MakekzxdWrapsThePatcherFileInADeviceHeader) {
    const std::string &body = kBody;
    // The order of the cases matters: the first creates devsrc.kzxd, so the next two need the word
    // replace to write it again. The kind is expected as the first letter of the kind word, or 'a'
    // when that word is absent or empty. The ending .zampat gives way to .kzxd, while devplain,
    // having no ending, just gains it.
    const struct {
        std::vector<std::string> args;
        std::string out;
        char kind;
    } cases[] = {
        {{"midi", "devsrc.zampat"}, "devsrc.kzxd", 'm'},
        {{"devsrc.zampat", "replace"}, "devsrc.kzxd", 'a'},
        {{"instrument", "devsrc.zampat", "replace"}, "devsrc.kzxd", 'i'},
        {{"", "devplain"}, "devplain.kzxd", 'a'},
    };
    for (const auto &c : cases) {
        PostCapture posts;
        send("makekzxd", c.args);
        const std::string got = slurp(tree.sys(c.out));
        // The 20 bytes are 8 fixed ones, 4 kind letters, 4 for "ptch" and 4 for the body size,
        // which makes 38 with the 18 bytes of kBody.
        ASSERT_EQ(got.size(), body.size() + 20) << c.out << posts.dump();
        // The explicit length of 8 keeps the zero bytes, which a string built from the bare
        // literal would lose after the \x04. The body size is stored low byte first: 18, then
        // three zeros.
        const std::string header = std::string("kzrf\x04\0\0\0", 8) + std::string(4, c.kind) + "ptch" +
                                   std::string(1, static_cast<char>(body.size())) + std::string(3, '\0');
        EXPECT_EQ(got.substr(0, 20), header) << c.out;
        EXPECT_EQ(got.substr(20), body);
    }
    // No temporary file is left beside it.
    int entries = 0;
    for (const char *n : {"devsrc.zampat", "devplain", "devsrc.kzxd", "devplain.kzxd", "docpatch.zampat",
                          "devkeep.zampat", "devkeep.kzxd", "devempty.zampat"})
        entries += access(tree.sys(n).c_str(), F_OK) == 0;
    EXPECT_EQ(entries, 8);
    EXPECT_NE(system(("ls " + tree.sys() + " | grep -q XXXX\\|kzxd\\.").c_str()), 0);
}

TEST_F(DocMessages, MakekzxdRefusesToReplaceWithoutBeingToldAndReportsAMissingSource) {
    PostCapture posts;
    // Without the word replace an existing target must keep its contents, here the "old" written
    // by SetUp.
    send("makekzxd", {"audio", "devkeep.zampat"});
    EXPECT_EQ(slurp(tree.sys("devkeep.kzxd")), "old");
    EXPECT_TRUE(posts.contains("devkeep.kzxd exists")) << posts.dump();
    send("makekzxd", {"audio", "nosuchdev.zampat"});
    EXPECT_TRUE(posts.has("makekzxd: nosuchdev.zampat: not found")) << posts.dump();
    send("makekzxd", {"m", "devempty.zampat"});
    EXPECT_NE(access(tree.sys("devempty.kzxd").c_str(), F_OK), 0) << "an empty source writes nothing";
}

TEST_F(DocMessages, MakekzxdWithoutAFileNameAsksForOne) {
    // This file is written after the folder joined the search path, whose listing was made
    // earlier. The dialog hands over the full system path, so no lookup by name is needed.
    tree.file("devasked.zampat", "{}");
    const zam_dialog_runner old = dialogs_setrunner(pick_source);
    g_pick = "";
    send("makekzxd", {"i"});
    EXPECT_NE(access(tree.sys("devasked.kzxd").c_str(), F_OK), 0) << "cancelled";
    g_pick = tree.sys("devasked.zampat");
    send("makekzxd", {"i"});
    // The former runner goes back before the ASSERT below, which could leave the test early and
    // let pick_source answer the dialogs of later tests.
    dialogs_setrunner(old);
    const std::string got = slurp(tree.sys("devasked.kzxd"));
    // 20 header bytes and the 2 bytes of "{}".
    ASSERT_EQ(got.size(), 22u);
    EXPECT_EQ(got.substr(8, 4), "iiii");
}

// ---- Web links. ----

std::vector<std::string> g_opened;
// Keeps each link in g_opened, so that no browser starts during the tests.
int record_url(const char *url) {
    g_opened.push_back(url);
    return 0;
}

TEST(DocLinks, LaunchbrowserOpensOnlyHttpHttpsAndFileLinks) {
    const t_zam_browser_fn old = zam_browser_sethook(record_url);
    const struct {
        const char *url;
        bool opened;
    } cases[] = {
        {"http://example.org/a", true}, {"HTTPS://example.org/b?c=d", true}, {"file:///tmp/x.html", true},
        {"javascript:alert(1)", false}, {"ftp://example.org", false},       {"-x http://example.org", false},
        {"http://", false},             {"smb://host/share", false},
    };
    for (const auto &c : cases) {
        g_opened.clear();
        PostCapture posts;
        t_atom a;
        atom_setsym(&a, S(c.url));
        typedmess(zam(), S("launchbrowser"), 1, &a);
        typedmess(zam(), S("launch_browser"), 1, &a);
        pump_for(0);
        if (c.opened) {
            // Both spellings of the message were sent, so the same link is expected twice.
            EXPECT_EQ(g_opened, std::vector<std::string>(2, c.url)) << c.url;
        } else {
            EXPECT_TRUE(g_opened.empty()) << c.url;
            EXPECT_TRUE(posts.contains("could not launch URL")) << c.url << posts.dump();
        }
    }
    // The loop checks with EXPECT only, so a failed case still reaches this line and the hook does
    // not leak into later tests.
    zam_browser_sethook(old);
}

TEST(DocLinks, HtmlrefOpensTheReferencePageFromTheSearchPathOrSaysWhereItLooked) {
    const t_zam_browser_fn old = zam_browser_sethook(record_url);
    TempTree tree;
    tree.file("docref thing.html", "<html></html>");
    ASSERT_EQ(path_addsearchpath(tree.id(), 0), 0);
    g_opened.clear();
    t_atom a;
    atom_setsym(&a, S("docref thing"));
    typedmess(zam(), S("htmlref"), 1, &a);
    ASSERT_EQ(g_opened.size(), 1u);
    // The message adds ".html" and escapes the space as %20 but leaves the slashes alone. The
    // comparison uses the folder's path unescaped, so it holds only while that path has no
    // characters that need escaping.
    EXPECT_EQ(g_opened[0], "file://" + tree.sys() + "/docref%20thing.html");

    PostCapture posts;
    atom_setsym(&a, S("docref_missing"));
    typedmess(zam(), S("html_ref"), 1, &a);
    EXPECT_TRUE(posts.has("Zam could not locate docref_missing.html")) << posts.dump();
    EXPECT_TRUE(posts.has("reference is in the Zam search path.")) << posts.dump();
    path_removepath(tree.id());
    zam_browser_sethook(old);
}

TEST(DocLinks, UrlencodeEscapesSpacesDelimitersAndUnsafeBytes) {
    // zam_urlencode is not told the size of the buffer, so the caller must leave room: an escaped
    // byte takes three characters, and a closing zero follows.
    char out[64];
    ASSERT_EQ(zam_urlencode("a b#c", out), 0);
    EXPECT_STREQ(out, "a%20b%23c");
    ASSERT_EQ(zam_urlencode("x~(y)\x7f", out), 0);
    EXPECT_STREQ(out, "x%7E%28y%29%7F");
    EXPECT_EQ(zam_urlencode(nullptr, out), -1);
}

// ---- Object files and document versions. ----

TEST(DocFiles, ObjectfileRegistersTheFileAndHelpOfAnObjectName) {
    send("objectfile", {"docobj_a", "docobj_file"});
    send("objectfile", {"docobj_b", "docobj_file2", "docobj_help"});
    char out[PATH_CHAR_MAX];
    ASSERT_EQ(nametab_filename(out, S("docobj_a")), 1);
    EXPECT_STREQ(out, "docobj_file");
    ASSERT_EQ(nametab_helpname(out, S("docobj_a")), 1);
    EXPECT_STREQ(out, "docobj_file") << "no help name: the file's";
    ASSERT_EQ(nametab_helpname(out, S("docobj_b")), 1);
    EXPECT_STREQ(out, "docobj_help");
}

TEST(DocFiles, CheckpatcherversionWarnsOnlyAboutNewerMajorVersions) {
    // Takes the four bits above the low byte as the major version, so that 0x0912, for example,
    // would give 9.
    const long own = (zamversion() >> 8) & 15;
    for (long v : {own - 1, own}) {
        PostCapture posts;
        // The number travels in the pointer argument of an untyped call; going through t_ptr_int
        // first gives it the width of a pointer.
        object_method(zam(), S("checkpatcherversion"), reinterpret_cast<void *>(static_cast<t_ptr_int>(v)));
        EXPECT_EQ(posts.count(), 0u) << v << posts.dump();
    }
    PostCapture posts;
    object_method(zam(), S("checkpatcherversion"), reinterpret_cast<void *>(static_cast<t_ptr_int>(own + 1)));
    // A single warning is spread over five posts, so a change to its line breaks shows up here.
    EXPECT_EQ(posts.count(), 5u) << posts.dump();
    EXPECT_TRUE(posts.has("You are opening a patcher or device created with Zam " + std::to_string(own + 1) +
                          " in an older"))
        << posts.dump();
}

// ---- Jargon. ----

TEST(DocJargon, DefineReplaceShowAndClear) {
    send("definejargon", {"docword"});
    // A known head in the clue makes it visible whether the next jargon message writes anything.
    jclue_writetext(0, "before", "unchanged");
    send("jargon", {"docword"});
    EXPECT_STREQ(jclue_lasthead(), "before") << "a word without text is not defined";
    send("definejargon", {"docword", "first", "text"});
    send("definejargon", {"docword", "second", "text"});
    send("jargon", {"docword"});
    EXPECT_STREQ(jclue_lasthead(), "docword");
    // Here "clear" is not looked up as a word: it empties the clue and leaves the definitions to
    // killjargon.
    send("jargon", {"clear"});
    EXPECT_STREQ(jclue_lasthead(), "");
    send("killjargon", {});
    // A fresh marker is needed because the clue is empty at this point; it stays in place only if
    // jargon no longer finds docword.
    jclue_writetext(0, "after", "x");
    send("jargon", {"docword"});
    EXPECT_STREQ(jclue_lasthead(), "after") << "forgotten";
}

} // namespace
