// The "zam" object's commands that open things: the documentation window
// gets the page, style and flag each command gives it; a web page is a
// locked patcher with one web box whose address is kept whole; the
// commands whose tool window this program lacks say so on the console;
// bad arguments are refused with their error line.
#include "zam_test_support.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include <cstddef>
#include <string>
#include <vector>

extern "C" t_object *zam_openweb_patcher(t_symbol *url);

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_object *zam() { return S("zam")->s_thing; }

// A documentation window that records what it was made with.
struct DocCall {
    std::string name;
    std::string style; // "(null)" when none
    t_atom_long flag;
};
std::vector<DocCall> g_docs;
struct DocWindow {
    t_object ob;
};
t_class *s_docclass = nullptr;
void *doc_new(t_symbol *name, t_symbol *style, t_atom_long flag) {
    g_docs.push_back({name ? name->s_name : "(none)", style ? style->s_name : "(null)", flag});
    return object_alloc(s_docclass);
}
void setup_docwindow() {
    if (s_docclass) return;
    // The recorder stands in for the program's own documentation window.
    if (t_class *real = class_findbyname(S("nobox"), S("docwindow"))) class_free(real);
    s_docclass = class_new("docwindow", as_method(doc_new), nullptr, sizeof(DocWindow), nullptr, A_CANT, 0);
    class_register(S("nobox"), s_docclass);
}

void send(const char *msg, std::vector<t_atom> av = {}) {
    object_method_typed(zam(), S(msg), static_cast<long>(av.size()), av.data(), nullptr);
}
t_atom L(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom Y(const char *s) {
    t_atom a;
    atom_setsym(&a, S(s));
    return a;
}

TEST(AppOpen, DocumentationCommandsNameTheirPages) {
    setup_docwindow();
    struct Case {
        const char *msg;
        std::vector<t_atom> args;
        DocCall want;
    };
    const std::vector<Case> cases = {
        {"showdoc", {Y("overview.html")}, {"overview.html", "(null)", 0}},
        {"showdoc", {Y("page.xml"), Y("plain")}, {"page.xml", "plain", 0}},
        {"opendoc", {Y("page.xml")}, {"page.xml", "(null)", 1}},
        // A number names no page: the empty symbol.
        {"showdoc", {L(7)}, {"", "(null)", 0}},
        {"docintro", {}, {"docintro.zamvig.xml", "(null)", 0}},
        {"docnew", {}, {"docnew.zamvig.xml", "(null)", 0}},
        {"dockesh", {}, {"dockesh.zamvig.xml", "(null)", 0}},
        {"shortcuts", {}, {"shortcuts.zamvig.xml", "(null)", 0}},
        {"keycommands", {}, {"keycommands.zamvig.xml", "(null)", 0}},
        {"zamindex", {}, {"zamindex.zamtut.xml", "(null)", 0}},
        {"ulkindex", {}, {"ulkindex.zamtut.xml", "(null)", 0}},
        {"vorindex", {}, {"vorindex.zamtut.xml", "(null)", 0}},
    };
    for (const Case &c : cases) {
        g_docs.clear();
        send(c.msg, c.args);
        ASSERT_EQ(g_docs.size(), 1u) << c.msg;
        EXPECT_EQ(g_docs[0].name, c.want.name) << c.msg;
        EXPECT_EQ(g_docs[0].style, c.want.style) << c.msg;
        EXPECT_EQ(g_docs[0].flag, c.want.flag) << c.msg;
    }
    // The release notes are named after the running version's digits.
    g_docs.clear();
    send("doctesting");
    ASSERT_EQ(g_docs.size(), 1u);
    const unsigned v = static_cast<unsigned>(zamversion());
    EXPECT_EQ(g_docs[0].name, "releasenotes-" + std::to_string((v >> 8) & 15) + "." + std::to_string((v >> 4) & 15) +
                                  "." + std::to_string(v & 15) + ".html");
}

// The address reaches the web box whole, blanks, "@" and quotes included,
// in a locked patcher titled "Web Page".
TEST(AppOpen, AWebPageKeepsItsAddressWhole) {
    for (const char *url : {"https://example.org/a b?x=@url&y=\"1\"", "file:///tmp/with space/@scrollbars 0.html",
                            "plain"}) {
        t_object *p = zam_openweb_patcher(S(url));
        ASSERT_NE(p, nullptr) << url;
        EXPECT_EQ(object_attr_getlong(p, S("locked")), 1);
        EXPECT_EQ(jpatcher_getboxcount(p), 1) << url;
        t_object *box = jpatcher_get_firstobject(p);
        ASSERT_NE(box, nullptr);
        t_object *web = jbox_get_object(box);
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(object_classname(web), S("jweb"));
        // The box reads its address once the main thread's deferred calls run.
        for (int i = 0; i < 3; i++) zam_tick();
        EXPECT_STREQ(object_attr_getsym(web, S("url"))->s_name, url);
        EXPECT_EQ(object_attr_getlong(web, S("scrollbars")), 1);
        EXPECT_EQ(object_attr_getlong(web, S("autosize")), 1);
        t_rect r{};
        jbox_get_patching_rect(box, &r);
        EXPECT_EQ(r.width, 600.0);
        EXPECT_EQ(r.height, 700.0);
        object_free(p);
    }
}

// Bad arguments, the windows of tools this program does not have, and a
// text window without a display: one clear console line each, nothing
// opened.
constexpr const char *kNoTextWindow =
    "jed: no text window can be made here (windows need a display and the main thread of the application)";
constexpr const char *kNoWindow =
    "jwind: no window can be made here (windows need a display and the main thread of the application)";
TEST(AppOpen, ArgumentErrorsAndMissingWindowsAreReported) {
    setup_docwindow();
    struct Case {
        const char *msg;
        std::vector<t_atom> args;
        const char *line;
    };
    const std::vector<Case> cases = {
        {"showdoc", {}, "zam showdoc needs URL/filename and optional style arg"},
        {"opendoc", {}, "zam showdoc needs URL/filename and optional style arg"},
        {"openweb", {}, "zam showweb needs URL/filename"},
        {"newtext", {}, kNoTextWindow},
        {"runtime_newtext", {}, kNoTextWindow},
        {"midisetup", {}, "MIDI Setup: no window can be made here (windows need a display and the main thread of the application)"},
        {"filepreferences", {}, kNoWindow},
    };
    for (const Case &c : cases) {
        PostCapture posts;
        g_docs.clear();
        send(c.msg, c.args);
        EXPECT_TRUE(posts.has(c.line, 1)) << c.msg << ":\n" << posts.dump();
        EXPECT_EQ(posts.count(), 1u) << c.msg << ":\n" << posts.dump();
        EXPECT_TRUE(g_docs.empty()) << c.msg;
    }
}

} // namespace
