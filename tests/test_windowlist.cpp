// The menus that list what changes while the program runs, without a
// display: the enumerators of the "zam" object filling their menus (recent
// files, templates, colour swatches, fonts, preference editors, windows,
// Extras, clippings), the recent-files list with its file in the
// preferences folder, window items' titles, and the file messages
// ("fileformat", saving a patcher bound to a name, file URLs of path
// names).
#include "zam_test_support.h"
#include "search_test_support.h"
#include "temp_folder.h"

#include "core/appshell/docmessages_internal.h"
#include "jpatcherlib/menus/sysmenu_internal.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_windowlist.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_object *zam() { return S("zam")->s_thing; }

constexpr const char *kPatcherText = "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ], \"lines\" : [ ] } }";

// The folders the enumerators look for, found once per run: made before
// anything fills a menu, and kept to the end of the program.
TempTree &shared_tree() {
    static TempTree *tree = [] {
        auto *t = new TempTree;
        t->dir("patches");
        t->dir("patches/extras");
        t->file("patches/extras/Alpha.zampat", kPatcherText);
        t->file("patches/extras/.Hidden.zampat", kPatcherText);
        t->file("patches/extras/picture.png", "png");
        t->dir("patches/extras/more");
        t->file("patches/extras/more/Inner.zampat", kPatcherText);
        t->dir("preference-editors");
        t->file("preference-editors/Audio.zampat", kPatcherText);
        t->file("preference-editors/DSP Status.zampat", kPatcherText);
        t->dir("preference-editors/nested");
        t->file("preference-editors/nested/Deep.zampat", kPatcherText);
        t->dir("clippings");
        t->file("clippings/Clip.zampat", kPatcherText);
        t->dir("clippings/group");
        t->file("clippings/group/Two.zampat", kPatcherText);
        t->dir("templates");
        t->file("templates/Song.zampat", kPatcherText);
        EXPECT_EQ(path_addnamed(1, t->sys().c_str(), 1), 0);
        return t;
    }();
    return *tree;
}

// One menu per enumerated command, the command's items directly in it.
constexpr const char *kInterface = R"J({"interface": {
  "commands": [
    {"message": "openrecent", "label": "Open Recent", "enumtarget": "zam", "enummsg": "listrecent"},
    {"message": "template", "label": "Templates", "enumtarget": "zam", "enummsg": "listtemplates"},
    {"message": "wl_colour", "label": "Colours", "enumtarget": "zam", "enummsg": "listcolors"},
    {"message": "wl_font", "label": "Fonts", "enumtarget": "zam", "enummsg": "listfonts"},
    {"message": "editor", "label": "Editors", "enumtarget": "zam", "enummsg": "listeditors"},
    {"message": "window", "label": "Windows", "enumtarget": "zam", "enummsg": "listwindows"},
    {"message": "extra", "label": "Extras", "enumtarget": "zam", "enummsg": "listextras"},
    {"message": "wl_clip", "label": "Clippings", "enumtarget": "zam", "enummsg": "listclippings"}
  ],
  "menus": [
    {"id": "wl_openrecent", "label": "R", "commands": ["openrecent"]},
    {"id": "wl_template", "label": "T", "commands": ["template"]},
    {"id": "wl_wl_colour", "label": "C", "commands": ["wl_colour"]},
    {"id": "wl_wl_font", "label": "F", "commands": ["wl_font"]},
    {"id": "wl_editor", "label": "E", "commands": ["editor"]},
    {"id": "wl_window", "label": "W", "commands": ["window"]},
    {"id": "wl_extra", "label": "X", "commands": ["extra"]},
    {"id": "wl_wl_clip", "label": "L", "commands": ["wl_clip"]}
  ]
}})J";

bool load_interface() {
    static const bool loaded = [] {
        shared_tree();
        static TempFolder dir{"zam_wlif"};
        dir.write("wl.json", kInterface);
        return jmenu_interface_fromfile("wl.json", dir.path()) == 0;
    }();
    return loaded;
}

t_jmenu *menu_of(const char *message) {
    return jmenu_lookup(S((std::string("wl_") + message).c_str()));
}

// The command's items of a menu as their texts; a folder submenu as its
// title followed by its items in brackets.  Folder entries come in the
// order the folder gives them, so each level is sorted.
std::vector<std::string> items_of(t_jmenu *m, t_jcommand *c) {
    std::vector<std::string> out;
    const t_atom_long n = m ? linklist_getsize(m->m_items) : 0;
    for (t_atom_long i = 0; i < n; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (!it || it->i_command != c) continue;
        char text[256] = "";
        sysmenu_gettext(m->m_native, it->i_position, text);
        std::string s = text;
        if (it->i_kind == JMENUITEM_SUBMENU && it->i_submenu) {
            s += " [";
            const auto sub = items_of(it->i_submenu, c);
            for (size_t k = 0; k < sub.size(); k++) s += (k ? ", " : "") + sub[k];
            s += "]";
        }
        out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> refill(const char *message) {
    EXPECT_TRUE(load_interface());
    jmenu_command_invalidate(S(message), menu_of(message), nullptr);
    return items_of(menu_of(message), jcommand_lookup(S(message)));
}

// The command number of the item with that text.
t_atom_long id_of(const char *message, const std::string &text) {
    t_jmenu *m = menu_of(message);
    const t_atom_long n = m ? linklist_getsize(m->m_items) : 0;
    for (t_atom_long i = 0; i < n; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        char t[256] = "";
        if (it) sysmenu_gettext(m->m_native, it->i_position, t);
        if (it && text == t) return it->i_id;
    }
    return 0;
}

void send(const char *message, std::vector<t_atom> av) {
    object_method_typed(zam(), S(message), static_cast<long>(av.size()), av.data(), nullptr);
}
t_atom sym(const std::string &s) {
    t_atom a;
    atom_setsym(&a, S(s.c_str()));
    return a;
}
t_atom num(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

// ---- The enumerators ----

TEST(Enumerators, EachFillsItsMenuAsItSays) {
    ASSERT_TRUE(load_interface());
    struct Row {
        const char *message;
        std::vector<std::string> items;
    } rows[] = {
        // Patchers only, suffixes removed, hidden files left out, a
        // subfolder as a submenu of its own patchers.
        {"extra", {"Alpha", "more [Inner]"}},
        // "..." after each, no submenus, "DSP Status" left out.
        {"editor", {"Audio..."}},
        {"wl_clip", {"Clip", "group [Two]"}},
        {"template", {"Song"}},
        // Seventeen blank swatches (a blank item shows one space).
        {"wl_colour", std::vector<std::string>(17, " ")},
        {"wl_font", {}},
        // No window is open in this program.
        {"window", {}},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(refill(r.message), r.items) << r.message;
        // A second fill replaces the items rather than adding to them.
        EXPECT_EQ(refill(r.message), r.items) << r.message << ", filled again";
    }
    // The swatches show the colour icons 143 to 159, in order.
    t_jmenu *colours = menu_of("wl_colour");
    std::vector<short> icons;
    for (const SysMenuItem &it : colours->m_native->items) icons.push_back(it.icon);
    std::vector<short> expected;
    for (short i = 143; i <= 159; i++) expected.push_back(i);
    EXPECT_EQ(icons, expected);
    // The clippings' file table is published.
    EXPECT_NE(S("__clippings_hashtab__")->s_thing, nullptr);
}

TEST(Enumerators, TheChosenItemsFileIsTheOneListed) {
    ASSERT_TRUE(load_interface());
    PostCapture posts;
    refill("editor");
    const t_atom_long audio = id_of("editor", "Audio...");
    ASSERT_NE(audio, 0);
    // A number that no item has opens nothing; a preference editor says
    // which item it opens.
    send("editor", {sym("Nothing"), num(audio + 1000)});
    char line[64];
    std::snprintf(line, sizeof line, "prefeditors_fromcmd cmd %lx", static_cast<unsigned long>(audio + 1000));
    EXPECT_TRUE(posts.has(line)) << posts.dump();
    send("extra", {sym("Nothing"), num(987654)});
    EXPECT_TRUE(posts.entries().size() == 1) << posts.dump();
}

// ---- Window items ----

struct Titled {
    t_object ob;
    t_symbol *title;
};
t_class *titled_class() {
    static t_class *c = [] {
        t_class *k = class_new("wl_titled", nullptr, nullptr, sizeof(Titled), nullptr, 0);
        class_addattr(k, attr_offset_new("title", S("symbol"), 0, nullptr, nullptr, offsetof(Titled, title)));
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}
t_object *titled(const std::string &title) {
    auto *x = static_cast<Titled *>(object_alloc(titled_class()));
    x->title = S(title.c_str());
    return &x->ob;
}

TEST(WindowItems, TitlesAreTheWindowsOrUntitledAndSortByBytes) {
    t_object *a = titled("Zeta"), *b = titled("alpha"), *c = titled(""), *d = titled(std::string(600, 'q'));
    t_windowitem *ia = windowitem_new(a, 7), *ib = windowitem_new(b, 0), *ic = windowitem_new(c, 0),
                 *id = windowitem_new(d, 0), *inull = windowitem_new(nullptr, 0);
    ASSERT_TRUE(ia && ib && ic && id && inull);
    EXPECT_STREQ(object_classname(&ia->w_ob)->s_name, "windowitem");
    char t[WINDOWITEM_TITLE_SIZE];
    windowitem_makemenutitle(ic, t);
    EXPECT_STREQ(t, "<untitled>");
    windowitem_makemenutitle(inull, t);
    EXPECT_STREQ(t, "<untitled>");
    windowitem_makemenutitle(id, t);
    EXPECT_EQ(std::string(t), std::string(WINDOWITEM_TITLE_SIZE - 1, 'q'));
    // Upper case sorts before lower case, byte by byte.
    EXPECT_LT(windowitem_comparetitles(ia, ib), 0);
    EXPECT_GT(windowitem_comparetitles(ib, ia), 0);
    EXPECT_EQ(windowitem_comparetitles(ia, ia), 0);
    EXPECT_TRUE(windowitem_matchdata(ia, 7));
    windowitem_setdata(ia, 8);
    EXPECT_FALSE(windowitem_matchdata(ia, 7));
    EXPECT_TRUE(windowitem_matchdata(ia, 8));
    for (t_windowitem *i : {ia, ib, ic, id, inull}) object_free(&i->w_ob);
    for (t_object *o : {a, b, c, d}) object_free(o);
}

TEST(WindowItems, ChoosingAnItemWithoutALiveWindowDoesNothing) {
    ASSERT_TRUE(load_interface());
    // An item whose data is no window that exists (a number kept from an
    // earlier listing): nothing is sent to it.
    t_jmenu *m = menu_of("window");
    t_jmenuitem *item = nullptr;
    const t_atom_long id = jmenu_addenum2(m, jcommand_lookup(S("window")), "Gone", &item);
    ASSERT_NE(item, nullptr);
    t_object *fake = titled("Gone");
    item->i_data = fake;
    PostCapture posts;
    send("window", {sym("Gone"), num(id)});
    send("window", {sym("Nobody"), num(id + 5000)});
    send("window", {});
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    jmenu_clearcommands(m, jcommand_lookup(S("window")));
    object_free(fake);
}

// ---- Recent files ----

const std::string &recent_file() {
    static const std::string f = std::string(zam_test_private_config()) + "/" PREFERENCES_APPNAME " Folder/recentitems.txt";
    return f;
}
std::string read_text(const std::string &sys) {
    std::ifstream f(sys, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
void fresh_recent() {
    recent_clear();
    std::remove(recent_file().c_str());
}
std::vector<std::string> recent_names() {
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < recent_count(); i++) out.push_back(recent_getat(i)->r_name);
    return out;
}

const t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
const t_fourcc kTEXT = ZAM_FOURCC('T', 'E', 'X', 'T');

TEST(RecentFiles, AUsedFileComesFirstOnceAndTheOldestGoes) {
    fresh_recent();
    TempTree tree;
    for (int i = 0; i < RECENT_MAXENTRIES + 5; i++) tree.file("f" + std::to_string(i) + ".zampat", kPatcherText);
    const short folder = tree.id();
    for (int i = 0; i < RECENT_MAXENTRIES + 5; i++) recent_add(("f" + std::to_string(i) + ".zampat").c_str(), folder, kJSON, 0);
    ASSERT_EQ(recent_count(), RECENT_MAXENTRIES);
    EXPECT_STREQ(recent_getat(0)->r_name, "f24.zampat");
    EXPECT_STREQ(recent_getat(RECENT_MAXENTRIES - 1)->r_name, "f5.zampat");
    // Used again: first, still once.
    recent_add("f10.zampat", folder, kJSON, 0);
    EXPECT_EQ(recent_count(), RECENT_MAXENTRIES);
    EXPECT_STREQ(recent_getat(0)->r_name, "f10.zampat");
    const auto names = recent_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "f10.zampat"), 1);
    // The same name as another type is another entry.
    recent_add("f10.zampat", folder, kTEXT, 0);
    EXPECT_EQ(recent_getat(0)->r_type, kTEXT);
    EXPECT_EQ(recent_getat(1)->r_type, kJSON);
    // Every entry is a line of the file, most recent first.
    const std::string text = read_text(recent_file());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), RECENT_MAXENTRIES) << text;
    EXPECT_EQ(text.rfind("zam recentfile TEXT ", 0), 0u) << text;
    EXPECT_NE(text.find(tree.absolute("f10.zampat")), std::string::npos) << text;
    // The menu lists them in that order.
    ASSERT_TRUE(load_interface());
    jmenu_command_invalidate(S("openrecent"), menu_of("openrecent"), nullptr);
    t_jmenu *m = menu_of("openrecent");
    char first[256] = "";
    sysmenu_gettext(m->m_native, 1, first);
    EXPECT_STREQ(first, "f10.zampat");
    EXPECT_EQ(recent_fromcmd(id_of("openrecent", "f24.zampat")), recent_getat(2));
    EXPECT_EQ(recent_fromcmd(0), nullptr);
    fresh_recent();
}

TEST(RecentFiles, TheFileBringsTheListBackAndNamesNothingElse) {
    fresh_recent();
    TempTree tree;
    const std::vector<std::string> names = {"with blank.zampat", "1234", "semi;colon.zampat", "comma,here.zampat"};
    for (const auto &n : names) tree.file(n, kPatcherText);
    for (const auto &n : names) recent_add(n.c_str(), tree.id(), kJSON, 0);
    std::vector<std::string> before = recent_names();
    std::vector<t_uint32> times;
    for (t_atom_long i = 0; i < recent_count(); i++) times.push_back(recent_getat(i)->r_time);
    // The next run: the list read back from the file.
    recent_clear();
    EXPECT_EQ(recent_names(), before) << read_text(recent_file());
    for (t_atom_long i = 0; i < recent_count(); i++) {
        EXPECT_EQ(recent_getat(i)->r_path, tree.id());
        EXPECT_EQ(recent_getat(i)->r_type, kJSON);
        EXPECT_EQ(recent_getat(i)->r_time, times[static_cast<size_t>(i)]);
    }

    // A file written elsewhere: entries by time, missing files skipped, and
    // no other message of the file runs.
    tree.file("old.zampat", kPatcherText);
    tree.file("new.txt", "text");
    t_atom_long *snap = reinterpret_cast<t_atom_long *>(S("g_zam_snaptogrid")->s_thing);
    ASSERT_NE(snap, nullptr);
    const t_atom_long snap_before = *snap;
    {
        std::ofstream f(recent_file(), std::ios::binary | std::ios::trunc);
        f << "zam recentfile JSON \"" << tree.absolute("old.zampat") << "\" 100;\n"
          << "zam recentfile TEXT \"" << tree.absolute("new.txt") << "\" 200;\n"
          << "zam recentfile JSON \"" << tree.absolute("gone.zampat") << "\" 300;\n"
          << "zam snaptogrid " << (snap_before ? 0 : 1) << ";\n"
          << "max recentfile JSON \"" << tree.absolute("old.zampat") << "\" 400;\n";
    }
    recent_clear();
    PostCapture posts;
    EXPECT_EQ(recent_names(), (std::vector<std::string>{"new.txt", "old.zampat"}));
    EXPECT_EQ(recent_getat(0)->r_type, kTEXT);
    EXPECT_EQ(recent_getat(0)->r_time, 200u);
    EXPECT_EQ(*snap, snap_before);
    EXPECT_TRUE(posts.has("recentitems.txt: lines other than recent files were ignored", 1)) << posts.dump();
    fresh_recent();
}

TEST(RecentFiles, TheRecentfileMessageTakesItsTimeOrNow) {
    fresh_recent();
    TempTree tree;
    tree.file("a.zampat", kPatcherText);
    tree.file("b.zampat", kPatcherText);
    const t_uint32 start = static_cast<t_uint32>(time(nullptr));
    send("recentfile", {sym("JSON"), sym(tree.absolute("a.zampat")), num(5)});
    send("recentfile", {sym("JSON"), sym(tree.absolute("b.zampat"))});
    ASSERT_EQ(recent_names(), (std::vector<std::string>{"b.zampat", "a.zampat"}));
    EXPECT_GE(recent_getat(0)->r_time, start);
    EXPECT_EQ(recent_getat(1)->r_time, 5u);
    EXPECT_NE(read_text(recent_file()).find(" 5;"), std::string::npos);
    PostCapture posts;
    send("recentfile", {sym("JSON")});
    send("recentfile", {num(1), num(2)});
    EXPECT_EQ(posts.entries().size(), 2u) << posts.dump();
    EXPECT_TRUE(posts.has("recentfile: needs a file type and a path name", 1)) << posts.dump();
    EXPECT_EQ(recent_count(), 2);
    fresh_recent();
}

TEST(RecentFiles, ChoosingAFileThatIsGoneReportsAndForgetsIt) {
    fresh_recent();
    TempTree tree;
    tree.file("vanishing.zampat", kPatcherText);
    tree.file("staying.zampat", kPatcherText);
    recent_add("staying.zampat", tree.id(), kJSON, 0);
    recent_add("vanishing.zampat", tree.id(), kJSON, 0);
    ASSERT_TRUE(load_interface());
    jmenu_command_invalidate(S("openrecent"), menu_of("openrecent"), nullptr);
    const t_atom_long id = id_of("openrecent", "vanishing.zampat");
    ASSERT_NE(id, 0);
    tree.remove_item("vanishing.zampat");
    PostCapture posts;
    send("openrecent", {sym("vanishing.zampat"), num(id)});
    EXPECT_TRUE(posts.has("openrecent: vanishing.zampat: file not found", 1)) << posts.dump();
    EXPECT_EQ(recent_names(), (std::vector<std::string>{"staying.zampat"}));
    EXPECT_EQ(read_text(recent_file()).find("vanishing"), std::string::npos);
    // A number no item has does nothing.
    posts.clear();
    send("openrecent", {sym("x"), num(id + 999)});
    send("openrecent", {});
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    fresh_recent();
}

// ---- File messages ----

TEST(FileMessages, FileformatRegistersASuffixThatTheLookupsAnswer) {
    send("fileformat", {sym(".wlxq"), sym("WLXQ"), num(0), sym("Window list test")});
    EXPECT_EQ(fileformat_suffixtotype(".wlxq"), ZAM_FOURCC('W', 'L', 'X', 'Q'));
    t_fourcc type = 0;
    EXPECT_EQ(fileformat_type("song.wlxq", &type), 1);
    EXPECT_EQ(type, ZAM_FOURCC('W', 'L', 'X', 'Q'));
    EXPECT_STREQ(fileformat_suffixtodesc(".wlxq")->s_name, "Window list test");
    // What does not name a suffix and a type registers nothing.
    const std::vector<std::vector<t_atom>> bad = {
        {}, {sym(".wlxr")}, {num(3), sym("WLXR")}, {sym(".wlxr"), num(4)}, {sym(""), sym("WLXR")}};
    for (const auto &args : bad) {
        PostCapture posts;
        send("fileformat", args);
        EXPECT_TRUE(posts.has("fileformat: needs a suffix and a file type", 1)) << posts.dump();
    }
    EXPECT_EQ(fileformat_suffixtotype(".wlxr"), 0u);
}

TEST(FileMessages, SavefileWritesTheBoundPatcherToItsFileOrAnother) {
    TempFolder dir{"zam_wlsave"};
    dir.write("orig.zampat", kPatcherText);
    t_object *p = static_cast<t_object *>(fileload("orig.zampat", dir.path()));
    ASSERT_NE(p, nullptr);
    S("wl_doc")->s_thing = p;
    const short old_default = path_getdefault();
    path_setdefault(dir.path(), 0);
    // A file name: written into the default folder.
    zam_savefileas(zam(), S("wl_doc"), S("copy.zampat"));
    EXPECT_NE(dir.read("copy.zampat").find("\"patcher\""), std::string::npos);
    // None: written over the file it came from.
    dir.write("orig.zampat", "overwritten");
    zam_savefile(zam(), S("wl_doc"));
    EXPECT_NE(dir.read("orig.zampat").find("\"patcher\""), std::string::npos);
    path_setdefault(old_default, 0);
    S("wl_doc")->s_thing = nullptr;
    object_free(p);
    // A name without a patcher says so.
    PostCapture posts;
    zam_savefile(zam(), S("wl_nothing"));
    EXPECT_TRUE(posts.has("savefile: no patcher associated with wl_nothing", 1)) << posts.dump();
}

TEST(FileMessages, LocalPathsBecomeFileUrls) {
    struct Row {
        const char *path;
        const char *url;
    } rows[] = {
        {"Boot:/home/a b/x.html", "file:///home/a%20b/x.html"},
        {"/tmp/x#y[1].html", "file:///tmp/x%23y%5B1%5D.html"},
        {"Boot:/", "file:///"},
        {"/caf\xc3\xa9", "file:///caf%C3%A9"},
        {"relative.html", "file:///relative.html"},
        {"Boot:/a:b", "file:///a:b"},
    };
    for (const Row &r : rows) {
        char out[8 + 3 * PATH_CHAR_MAX];
        ASSERT_EQ(zam_localpath2url(r.path, out), 0) << r.path;
        EXPECT_STREQ(out, r.url) << r.path;
    }
    char out[16];
    EXPECT_EQ(zam_localpath2url(nullptr, out), -1);
    EXPECT_EQ(zam_localpath2url("Boot:/", nullptr), -1);
}

} // namespace
