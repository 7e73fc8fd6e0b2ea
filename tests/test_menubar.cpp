// The "menubar" object: its script read from old text (items, titles,
// disabled items and shortcuts, the errors of bad lines), saved back in
// the same form and read again to the same menus; put in place of the
// menu bar and taken away again, the bar from before back; an item chosen
// from the bar sent out of its menu's outlet.
#include "zam_test_support.h"
#include "message_recorder.h"
#include "temp_folder.h"

#include "core/objects/creation_internal.h"
#include "internals/builtin_internal.h"
#include "jpatcherlib/menus/sysmenu_internal.h"
#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

const char *const kScript = "#N vpatcher 0 0 300 300;\r"
                            "#N menubar 6 7;\r"
                            "#X about My Application;\r"
                            "#X file 1 Do Thing;\r"
                            "#X item 6 1 Early;\r"
                            "#X menutitle 4 Bad;\r"
                            "#X menutitle 9 Bad;\r"
                            "#X menutitle 6 Tools;\r"
                            "#X item 6 1 (Print/P;\r"
                            "#X item 6 2 Go Now;\r"
                            "#X item 3 1 x;\r"
                            "#X end;\r"
                            "#P newobj 10 10 50 196617 menubar 6;\r"
                            "#P pop;\r";

t_object *load(TempFolder &folder, const std::string &text) {
    folder.write("mb.txt", text);
    return static_cast<t_object *>(fileload_type("mb.txt", folder.path(), ZAM_FOURCC('T', 'E', 'X', 'T')));
}

t_object *menubar_in(t_object *p) {
    for (t_object *b = jpatcher_getfirstobject(p); b; b = jbox_get_nextobject(b))
        if (t_object *o = jbox_get_object(b); o && object_classname(o) == S("menubar")) return o;
    return nullptr;
}

std::string saved_text(t_object *mb) {
    void *b = binbuf_new();
    object_method(mb, S("save"), b);
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    binbuf_totext(b, h, &len);
    std::string text(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(b));
    return text;
}

std::vector<std::string> bar_titles() {
    std::vector<std::string> out;
    for (t_sysmenu *m : zamsysmenu::barmenus()) out.push_back(m->title);
    return out;
}

t_sysmenu *bar_menu(const std::string &title) {
    for (t_sysmenu *m : zamsysmenu::barmenus())
        if (m->title == title) return m;
    return nullptr;
}

} // namespace

// The script's lines build the menus, bad lines are reported, and the save
// writes the script back in its own form; read again, it saves the same.
TEST(Menubar, AScriptBuildsSavesAndRestoresItsMenus) {
    TempFolder folder("menubar");
    PostCapture posts;
    t_object *p = load(folder, kScript);
    ASSERT_NE(p, nullptr) << posts.dump();
    t_object *mb = menubar_in(p);
    ASSERT_NE(mb, nullptr) << posts.dump();
    EXPECT_EQ(outlet_count(mb), 6);
    for (const char *e : {"item: menu 6 not initialized with menutitle message", "menutitle: index must be >= 5 (was 4)",
                          "menutitle: index must be <= 6 (was 9)", "item: 3 illegal as item number"})
        EXPECT_TRUE(posts.has(e)) << e << "\n" << posts.dump();
    EXPECT_FALSE(posts.contains("refused")) << posts.dump();
    EXPECT_EQ(S("#X")->s_thing, nullptr);

    const std::string want = "#N menubar 6 7;\r#X about My Application;\r#X closeitem;\r#X file 1 Do Thing;\r"
                             "#X menutitle 6 Tools;\r#X item 6 1 (Print/P;\r#X item 6 2 Go Now;\r#X end;\r";
    EXPECT_EQ(saved_text(mb), want);

    // The saved lines make the same menubar again.
    // An edited script replaces the menus.
    zam_builtin::menubar_readscript(mb, "#X about Other;\r#X menutitle 5 Extra;\r#X item 5 3 One;\r#X end;\r");
    EXPECT_EQ(saved_text(mb), "#N menubar 6 7;\r#X about Other;\r#X closeitem;\r#X menutitle 5 Extra;\r"
                              "#X item 5 3 One;\r#X end;\r");
    zam_builtin::menubar_readscript(mb, want.substr(want.find('\r') + 1).c_str());
    EXPECT_EQ(saved_text(mb), want);

    std::string again = "#N vpatcher 0 0 300 300;\r" + saved_text(mb) + "#P newobj 10 10 50 196617 menubar 6;\r#P pop;\r";
    t_object *q = load(folder, again);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(menubar_in(q), nullptr);
    EXPECT_EQ(saved_text(menubar_in(q)), want);
    object_free(q);
    object_free(p);
}

// The number of menus is kept between 4 and 64; script lines outside a
// script are refused.
TEST(Menubar, MenusAreCountedFrom4To64AndLinesNeedAScript) {
    struct Case {
        t_atom_long asked;
        long outlets;
    };
    for (const Case &c : {Case{2, 4}, Case{0, 4}, Case{10, 10}, Case{100, 64}}) {
        t_atom a;
        atom_setlong(&a, c.asked);
        auto *mb = static_cast<t_object *>(object_new_typed(S("box"), S("menubar"), 1, &a));
        ASSERT_NE(mb, nullptr);
        EXPECT_EQ(outlet_count(mb), c.outlets) << c.asked;
        object_free(mb);
    }
    auto *mb = static_cast<t_object *>(object_new_typed(S("box"), S("menubar"), 0, nullptr));
    PostCapture posts;
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setsym(av + 1, S("x"));
    object_method_typed(mb, S("file"), 2, av, nullptr);
    EXPECT_TRUE(posts.has("file: not reading a script")) << posts.dump();
    object_method_typed(mb, S("about"), 0, nullptr, nullptr);
    EXPECT_TRUE(posts.has("about: bad or missing arguments")) << posts.dump();
    object_free(mb);
}

// "int" 1 puts the menus in place of the bar (once), an item chosen from
// them leaves its menu's outlet with its number, "int" 0 brings back the
// bar from before.
TEST(Menubar, InsertedMenusReportTheChosenItemAndGiveTheBarBack) {
    TempFolder folder("menubar");
    t_object *p = load(folder, kScript);
    ASSERT_NE(p, nullptr);
    t_object *mb = menubar_in(p);
    ASSERT_NE(mb, nullptr);
    static t_messlist *rec_class = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("menubartest_rec"), 0, nullptr);
        c_new(gensym("menubartest_rec"), nullptr, sizeof(recorder::Rec), 0, 0);
        recorder::add_methods(recorder::kInt);
        c_install(&m);
        return m;
    }();
    recorder::Rec *rec = recorder::make(rec_class, 6);
    outlet_add(outlet_nth(mb, 5), rec);
    recorder::Rec *window = recorder::make(rec_class, 4);
    outlet_add(outlet_nth(mb, 3), window);

    const std::vector<std::string> before = bar_titles();
    t_atom one;
    atom_setlong(&one, 1);
    object_method_typed(mb, S("int"), 1, &one, nullptr);
    const std::vector<std::string> shown = bar_titles();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Tools");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "File"), shown.end());
    object_method_typed(mb, S("int"), 1, &one, nullptr);
    EXPECT_EQ(bar_titles(), shown);

    t_sysmenu *tools = bar_menu("Tools");
    ASSERT_NE(tools, nullptr);
    ASSERT_EQ(tools->items.size(), 2u);
    EXPECT_EQ(tools->items[0].text, "Print");
    EXPECT_FALSE(tools->items[0].enabled);
    EXPECT_EQ(tools->items[1].text, "Go Now");
    recorder::g_log.clear();
    zamsysmenu::choose(tools, 2);
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"6:int 2"}));
    // A Window-menu item leaves the Window menu's outlet.
    recorder::g_log.clear();
    interface_menubar_process(3);
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"4:int 3"}));

    t_atom zero;
    atom_setlong(&zero, 0);
    object_method_typed(mb, S("int"), 1, &zero, nullptr);
    EXPECT_EQ(bar_titles(), before);
    recorder::g_log.clear();
    zamsysmenu::choose(tools, 2);
    EXPECT_TRUE(recorder::g_log.empty());

    recorder::g_log.clear();
    interface_menubar_process(3);
    EXPECT_TRUE(recorder::g_log.empty());

    object_free(p);
    freeobject(&rec->ob);
    freeobject(&window->ob);
}
