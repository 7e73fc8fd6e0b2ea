// Enumerated menus: the enumerator protocol and its placeholder, the
// enumeration submenu of a command, filling from data, symbols and
// folders (subfolders as submenus, one per folder, links that lead back
// not followed), the file records behind folder items, rebuilding when a
// watched folder changes, and the toolbar items' clicks and status.
#include "zam_test_support.h"

#include "search_test_support.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

std::vector<t_jmenuitem *> items(t_jmenu *m) {
    std::vector<t_jmenuitem *> out;
    const t_atom_long n = linklist_getsize(m->m_items);
    for (t_atom_long i = 0; i < n; i++) out.push_back(static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i)));
    return out;
}

std::string native_text(t_jmenu *m, short position) {
    char buf[256] = "";
    sysmenu_gettext(m->m_native, position, buf);
    return buf;
}

// The texts of a menu's items, as the native menu shows them; a submenu's
// items follow in brackets.
std::string shown(t_jmenu *m, int depth = 0) {
    std::string out;
    for (t_jmenuitem *it : items(m)) {
        if (!out.empty()) out += " ";
        out += native_text(m, it->i_position);
        if (it->i_submenu && depth < 8) out += " [" + shown(it->i_submenu, depth + 1) + "]";
    }
    return out;
}

int menu_counter = 0;
t_jmenu *new_menu(const char *label) {
    const std::string id = "em_menu_" + std::to_string(++menu_counter);
    return jmenu_new(S(id.c_str()), S(label), S(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
}

int command_counter = 0;
// An enumerated command whose enumerator is the object bound to target.
t_jcommand *enum_command(const char *enummsg, const char *enumtarget, t_atom_long flags = 0,
                         const char *target = "em_receiver") {
    const std::string message = "em_cmd_" + std::to_string(++command_counter);
    return jcommand_new(S(message.c_str()), S("Listed"), S(target), S(enumtarget), S(enummsg), S(""), S(""), S(""),
                        flags, 0, nullptr, nullptr, nullptr, nullptr, S(""), 0, nullptr);
}

// The enumerator and receiver of the tests: "em_fill" adds the current
// entries; "em_fillfolder" fills from the current folder; everything else
// is recorded.
struct t_enumerator {
    t_object ob;
};
std::vector<std::string> s_entries;
short s_folder = 0;
t_atom_long s_folderflags = 0, s_folderkinds = 0;
t_hashtab *s_table = nullptr;
int s_fills = 0;
std::vector<std::string> s_log;
std::map<t_symbol *, t_atom_long> s_answers;

void *en_fill(t_enumerator *, t_jmenu *menu, t_jcommand *command) {
    ++s_fills;
    for (const std::string &e : s_entries) jmenu_addenum(menu, command, e.c_str());
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(s_entries.size()));
}

void *en_fillfolder(t_enumerator *, t_jmenu *menu, t_jcommand *command) {
    ++s_fills;
    jmenu_enumerate_path(menu, command, s_folder, s_folderflags, nullptr, s_folderkinds, s_table);
    return nullptr;
}

void *en_anything(t_enumerator *, t_symbol *s, long argc, t_atom *argv) {
    std::string line = s->s_name;
    for (long i = 0; i < argc; i++) {
        line += " ";
        if (atom_gettype(argv + i) == A_SYM)
            line += atom_getsym(argv + i)->s_name;
        else
            line += std::to_string(static_cast<long>(atom_getlong(argv + i)));
    }
    s_log.push_back(line);
    return nullptr;
}

void *en_updatecommand(t_enumerator *, t_symbol *message, t_atom_long *) {
    auto it = s_answers.find(message);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(it == s_answers.end() ? -1 : it->second));
}

t_object *enumerator() {
    static t_object *e = [] {
        t_class *c = class_new("em_enumerator", nullptr, nullptr, sizeof(t_enumerator), nullptr, 0);
        class_addmethod(c, as_method(en_fill), "em_fill", A_CANT, 0);
        class_addmethod(c, as_method(en_fillfolder), "em_fillfolder", A_CANT, 0);
        class_addmethod(c, as_method(en_updatecommand), "updatecommand", A_CANT, 0);
        class_addmethod(c, as_method(en_anything), "anything", A_GIMME, 0);
        class_register(S("nobox"), c);
        return static_cast<t_object *>(object_alloc(c));
    }();
    return e;
}

class EnumMenus : public ::testing::Test {
protected:
    void SetUp() override {
        jmenu_init();
        S("em_enumerator")->s_thing = enumerator();
        S("em_receiver")->s_thing = enumerator();
        s_entries.clear();
        s_fills = 0;
        s_log.clear();
        s_answers.clear();
        s_table = nullptr;
    }
    void TearDown() override {
        S("em_enumerator")->s_thing = nullptr;
        S("em_receiver")->s_thing = nullptr;
    }
};

TEST_F(EnumMenus, TheEnumeratorFillsTheCommandWhereItIsPlacedAndItsItemsRunIt) {
    s_entries = {"alpha", "beta"};
    t_jcommand *c = enum_command("em_fill", "em_enumerator");
    t_jmenu *m = new_menu("M");
    EXPECT_EQ(jmenu_add(m, c), nullptr);
    EXPECT_EQ(s_fills, 1);
    EXPECT_EQ(shown(m), "alpha beta");
    t_jmenuitem *beta = items(m)[1];
    EXPECT_EQ(beta->i_kind, JMENUITEM_COMMAND);
    EXPECT_EQ(beta->i_command, c);
    EXPECT_EQ(beta->i_flags, 0);
    EXPECT_EQ(jmenuitem_fromid(beta->i_id), beta);
    // Choosing an item sends the command's message with its text and id.
    ASSERT_EQ(jmenu_process(beta->i_id, nullptr), 0);
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_EQ(s_log[0], std::string(c->c_message->s_name) + " beta " + std::to_string(beta->i_id));
    // Rebuilding replaces the items.
    s_entries = {"gamma"};
    jmenu_command_invalidate(c->c_message, nullptr, nullptr);
    EXPECT_EQ(shown(m), "gamma");
    EXPECT_EQ(jmenuitem_fromid(beta->i_id), nullptr);

    // Without an enumerator: one placeholder.
    t_jcommand *orphan = enum_command("em_fill", "em_nobody_bound");
    t_jmenu *o = new_menu("O");
    jmenu_add(o, orphan);
    EXPECT_EQ(shown(o), "standin");
    EXPECT_EQ(items(o)[0]->i_flags, 1);
    // A plain command is not rebuilt.
    t_jcommand *plain = jcommand_new(S("em_plain"), S("Plain"), S("em_receiver"), nullptr, S(""), S(""), S(""), S(""),
                                     0, 0, nullptr, nullptr, nullptr, nullptr, S(""), 0, nullptr);
    jmenu_add(o, plain);
    jmenu_command_invalidate(S("em_plain"), nullptr, nullptr);
    jmenu_command_invalidate(S("em_no_such_command"), nullptr, nullptr);
    EXPECT_EQ(shown(o), "standin Plain");
}

TEST_F(EnumMenus, AnOwnerEnumeratesForTheTimeOfARebuild) {
    t_jcommand *c = enum_command("em_fill", "owner");
    t_jmenu *m = new_menu("M");
    jmenu_add(m, c);
    EXPECT_EQ(shown(m), "standin");
    s_entries = {"mine"};
    S("owner")->s_thing = nullptr;
    jmenu_command_invalidate(c->c_message, m, enumerator());
    EXPECT_EQ(shown(m), "mine");
    EXPECT_EQ(S("owner")->s_thing, nullptr);
}

TEST_F(EnumMenus, ASubmenuCommandShowsOneHolderAndRebuildsItsSubmenu) {
    s_entries = {"one", "two"};
    t_jcommand *c = enum_command("em_fill", "em_enumerator", JCOMMAND_FLAG_SUBMENU);
    t_jmenu *parent = new_menu("P");
    jmenu_addseparator(parent);
    jmenu_add(parent, c);
    ASSERT_EQ(items(parent).size(), 2u);
    t_jmenuitem *holder = items(parent)[1];
    EXPECT_EQ(holder->i_kind, JMENUITEM_COMMAND);
    EXPECT_EQ(holder->i_flags, 1);
    t_jmenu *sub = jmenu_lookup(S((std::string(c->c_message->s_name) + "_submenu").c_str()));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(holder->i_submenu, sub);
    EXPECT_EQ(sub->m_label, S("Listed"));
    EXPECT_TRUE(sub->m_flags & 1);
    EXPECT_EQ(native_text(parent, 2), "Listed");
    t_sysmenu *native = nullptr;
    EXPECT_EQ(sysmenu_getsubmenu(parent->m_native, 2, &native), 1);
    EXPECT_EQ(native, sub->m_native);
    EXPECT_EQ(shown(sub), "one two");
    // The submenu itself is never enumerated into.
    EXPECT_EQ(jmenu_enumerate(sub, c), 0);
    EXPECT_EQ(shown(sub), "one two");

    for (const std::vector<std::string> &next : {std::vector<std::string>{"three"}, std::vector<std::string>{}}) {
        s_entries = next;
        jmenu_command_invalidate(c->c_message, nullptr, nullptr);
        ASSERT_EQ(items(parent).size(), 2u);
        EXPECT_EQ(items(parent)[1], holder);
        EXPECT_EQ(holder->i_submenu, jmenu_lookup(sub->m_id));
        std::string want;
        for (const std::string &e : next) want += (want.empty() ? "" : " ") + e;
        EXPECT_EQ(shown(holder->i_submenu), want);
        EXPECT_EQ(sysmenu_getsubmenu(parent->m_native, 2, &native), 1);
        EXPECT_EQ(native, holder->i_submenu->m_native);
    }
}

t_atom_long data_entry(t_atom_long index, void *data, char *text, t_object **object) {
    auto *names = static_cast<std::vector<std::string> *>(data);
    if (index >= static_cast<t_atom_long>(names->size())) return 0;
    strncpy_zero(text, (*names)[static_cast<size_t>(index)].c_str(), JMENU_ENUMTEXT_SIZE);
    *object = index == 1 ? reinterpret_cast<t_object *>(dictionary_new()) : nullptr;
    return 1;
}

TEST_F(EnumMenus, DataAndSymbolsFillItems) {
    t_jcommand *c = enum_command("em_fill", "em_enumerator");
    t_jmenu *m = new_menu("M");
    jmenu_add(m, c);
    std::vector<std::string> names = {"red", "green", "blue"};
    t_hashtab *table = hashtab_new(0);
    ASSERT_EQ(jmenu_enumerate_data(m, c, nullptr, data_entry, &names, table), 0);
    EXPECT_EQ(shown(m), "red green blue");
    // The object handed back is kept under its item's id.
    t_object *kept = nullptr;
    EXPECT_EQ(hashtab_lookup(table, reinterpret_cast<t_symbol *>(static_cast<t_ptr_int>(items(m)[1]->i_id)), &kept),
              0);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(hashtab_getsize(table), 1);
    // A second fill replaces the first.
    names = {"cyan"};
    jmenu_enumerate_data(m, c, nullptr, data_entry, &names, nullptr);
    EXPECT_EQ(shown(m), "cyan");

    t_symbol *syms[] = {S("x"), S("-"), S("y")};
    t_atom_long ids[3] = {-1, -1, -1};
    jmenu_enumerate_symbolarray(m, c, 3, syms, ids);
    EXPECT_EQ(shown(m), "cyan x " SYSMENU_SEPARATOR_TEXT " y");
    EXPECT_EQ(items(m).size(), 4u);
    EXPECT_GT(ids[0], 0);
    EXPECT_EQ(ids[1], 0);
    EXPECT_GT(ids[2], ids[0]);
    EXPECT_EQ(jcommand_fromid(ids[2]), c);
    object_free(table);
}

// ---------------------------------------------------------------------------
// Folders.
// ---------------------------------------------------------------------------

class FolderMenus : public EnumMenus {
protected:
    // A folder holding files of several types, a hidden file and a
    // subfolder with a file of its own.
    void SetUp() override {
        EnumMenus::SetUp();
        tree.file("a.zampat", "{}");
        tree.file("notes.txt", "text");
        tree.file("pic.png", "x");
        tree.file(".hidden.zampat", "{}");
        tree.dir("sub");
        tree.file("sub/c.zampat", "{}");
    }
    // The menu filled from the folder through a command: its items as
    // shown, the table filled.
    std::string fill(t_atom_long flags, t_atom_long kinds, t_jmenu_enumfilterfn filter = nullptr) {
        command = enum_command("em_none", "em_nobody");
        menu = new_menu("F");
        jmenu_enumerate_path(menu, command, tree.id(), flags, filter, kinds, table);
        return sorted(menu);
    }
    // The folder's order is the system's: the items shown sorted, at every
    // level.
    static std::string sorted(t_jmenu *m, int depth = 0) {
        std::vector<std::string> parts;
        for (t_jmenuitem *it : items(m)) {
            std::string part = native_text(m, it->i_position);
            if (it->i_submenu && depth < 8) part += " [" + sorted(it->i_submenu, depth + 1) + "]";
            parts.push_back(part);
        }
        std::sort(parts.begin(), parts.end());
        std::string out;
        for (const std::string &p : parts) out += (out.empty() ? "" : " ") + p;
        return out;
    }
    void TearDown() override {
        if (table) object_free(table);
        EnumMenus::TearDown();
    }
    TempTree tree;
    t_jcommand *command = nullptr;
    t_jmenu *menu = nullptr;
    t_hashtab *table = hashtab_new(0);
};

t_atom_long skip_notes(t_fourcc, const char *name, short) { return std::string(name) == "notes.txt"; }

TEST_F(FolderMenus, EntriesBecomeItemsAndSubfoldersSubmenus) {
    const struct Case {
        t_atom_long flags, kinds;
        t_jmenu_enumfilterfn filter;
        const char *want;
    } cases[] = {
        // Patcher files (text files are patcher files too), subfolders as
        // submenus.
        {JMENU_ENUMPATH_SUBFOLDERS, TYPELIST_PATCHERS, nullptr, "a.zampat notes.txt sub [c.zampat]"},
        // Without subfolders the folder is left out.
        {0, TYPELIST_PATCHERS, nullptr, "a.zampat notes.txt"},
        // Without a type list every entry is a plain item, folders too.
        {JMENU_ENUMPATH_SUBFOLDERS, 0, nullptr, "a.zampat notes.txt pic.png sub"},
        // Suffixes removed and "..." appended.
        {JMENU_ENUMPATH_SUBFOLDERS | JMENU_ENUMPATH_STRIPSUFFIX | JMENU_ENUMPATH_ELLIPSIS, TYPELIST_PATCHERS, nullptr,
         "a... notes... sub [c...]"},
        // The filter leaves entries out.
        {JMENU_ENUMPATH_SUBFOLDERS, TYPELIST_PATCHERS, skip_notes, "a.zampat sub [c.zampat]"},
    };
    for (const Case &c : cases) EXPECT_EQ(fill(c.flags, c.kinds, c.filter), c.want) << c.flags << " " << c.kinds;
}

TEST_F(FolderMenus, FileRecordsFindTheFileOfAnItem) {
    fill(JMENU_ENUMPATH_SUBFOLDERS | JMENU_ENUMPATH_STRIPSUFFIX, TYPELIST_PATCHERS);
    t_jmenuitem *a = nullptr, *sub = nullptr;
    for (t_jmenuitem *it : items(menu)) {
        const std::string text = native_text(menu, it->i_position);
        if (text == "a") a = it;
        if (text == "sub") sub = it;
    }
    ASSERT_NE(a, nullptr);
    ASSERT_NE(sub, nullptr);
    t_fourcc type = 0;
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    void *data = reinterpret_cast<void *>(1);
    ASSERT_EQ(jmenu_enumerate_getfile(table, a->i_id, &type, name, &path, &data), 0);
    EXPECT_EQ(type, ZAM_FOURCC('J', 'S', 'O', 'N'));
    EXPECT_STREQ(name, "a.zampat");
    EXPECT_EQ(path, tree.id());
    EXPECT_EQ(data, nullptr);
    // The subfolder's file, with its own folder.
    t_jmenuitem *c = items(sub->i_submenu)[0];
    ASSERT_EQ(jmenu_enumerate_getfile(table, c->i_id, &type, name, &path, nullptr), 0);
    EXPECT_STREQ(name, "c.zampat");
    EXPECT_EQ(path, tree.id("sub"));
    // No record for an id without one.
    EXPECT_NE(jmenu_enumerate_getfile(table, 999999, &type, name, &path, nullptr), 0);
    // A folder that cannot be opened leaves the menu empty.
    jmenu_enumerate_path(menu, command, 12345, JMENU_ENUMPATH_SUBFOLDERS, nullptr, TYPELIST_PATCHERS, nullptr);
    EXPECT_EQ(shown(menu), "");
}

// Two folders of the same name each have their own submenu.
TEST_F(FolderMenus, FoldersOfOneNameHaveSubmenusOfTheirOwn) {
    tree.dir("x");
    tree.dir("x/same");
    tree.file("x/same/one.zampat", "{}");
    tree.dir("y");
    tree.dir("y/same");
    tree.file("y/same/two.zampat", "{}");
    EXPECT_EQ(fill(JMENU_ENUMPATH_SUBFOLDERS, TYPELIST_PATCHERS),
              "a.zampat notes.txt sub [c.zampat] x [same [one.zampat]] y [same [two.zampat]]");
    // And keep them through a rebuild.
    EXPECT_EQ(fill(JMENU_ENUMPATH_SUBFOLDERS, TYPELIST_PATCHERS),
              "a.zampat notes.txt sub [c.zampat] x [same [one.zampat]] y [same [two.zampat]]");
}

// A link that leads back to a folder being filled is not followed; a link
// to another folder is.
TEST_F(FolderMenus, LinksLeadingBackAreNotFollowed) {
    ASSERT_EQ(symlink(tree.sys("").c_str(), tree.sys("sub/up").c_str()), 0);
    ASSERT_EQ(symlink("..", tree.sys("sub/parent").c_str()), 0);
    ASSERT_EQ(symlink(".", tree.sys("sub/self").c_str()), 0);
    tree.dir("other");
    tree.file("other/o.zampat", "{}");
    ASSERT_EQ(symlink(tree.sys("other").c_str(), tree.sys("sub/elsewhere").c_str()), 0);
    const std::string got = fill(JMENU_ENUMPATH_SUBFOLDERS, TYPELIST_PATCHERS);
    EXPECT_EQ(got, "a.zampat notes.txt other [o.zampat] sub [c.zampat elsewhere [o.zampat]]") << got;
}

// Adding and removing files of a watched folder rebuilds the command in
// every menu that shows it (the notice arrives on the main thread: the
// queue is run until the menus show the change, or a generous bound).
TEST_F(FolderMenus, AWatchedFolderRebuildsTheCommandInEveryMenu) {
    s_folder = tree.id();
    s_folderflags = JMENU_ENUMPATH_SUBFOLDERS | JMENU_ENUMPATH_STRIPSUFFIX;
    s_folderkinds = TYPELIST_PATCHERS;
    s_table = table;
    t_jcommand *c = enum_command("em_fillfolder", "em_enumerator");
    t_jmenu *one = new_menu("One"), *two = new_menu("Two");
    jmenu_add(one, c);
    jmenu_add(two, c);
    EXPECT_EQ(sorted(one), "a notes sub [c]");
    EXPECT_EQ(sorted(two), "a notes sub [c]");
    t_object *watcher = jcommand_watchpath(c, tree.id(), 0);
    ASSERT_NE(watcher, nullptr);
    tree.file("new.zampat", "{}");
    EXPECT_TRUE(pump_until([&] { return sorted(one) == "a new notes sub [c]"; }, 20000)) << sorted(one);
    EXPECT_EQ(sorted(two), "a new notes sub [c]");
    tree.remove_item("a.zampat");
    EXPECT_TRUE(pump_until([&] { return sorted(one) == "new notes sub [c]"; }, 20000)) << sorted(one);
    EXPECT_EQ(sorted(two), "new notes sub [c]");
    // The records follow the rebuild.
    t_jmenuitem *first = items(one)[0];
    char name[PATH_CHAR_MAX] = "";
    t_fourcc type = 0;
    short path = 0;
    EXPECT_EQ(jmenu_enumerate_getfile(table, first->i_id, &type, name, &path, nullptr), 0);
    // Repeated rebuilds do not pile up items in the folder's submenu.
    for (int i = 0; i < 3; ++i) jmenu_command_invalidate(c->c_message, nullptr, nullptr);
    EXPECT_EQ(sorted(one), "new notes sub [c]");
    object_free(watcher);
}

// ---------------------------------------------------------------------------
// Toolbars.
// ---------------------------------------------------------------------------

t_jcommand *plain_command(const char *message, const char *target) {
    return jcommand_new(S(message), S(message), S(target), nullptr, S(""), S(""), S(""), S(""), 0, 0, nullptr, nullptr,
                        nullptr, nullptr, S(""), 0, nullptr);
}

void collect(t_jtoolbaritem *item, std::vector<t_jtoolbaritem *> *out) { out->push_back(item); }

TEST_F(EnumMenus, ToolbarItemsRunTheirCommandAndReportItsState) {
    t_jcommand *tool = plain_command("em_tool", "em_receiver");
    t_jcommand *second = plain_command("em_tool2", "em_receiver");
    t_jcommand *forowner = plain_command("em_toolowner", "owner");
    t_jcommand *listed = enum_command("em_fill", "em_enumerator");
    t_jmenu *holder = new_menu("Tools");
    jmenu_add(holder, tool);
    // A menu without "defaultcommand": its first command that is not
    // enumerated becomes it.
    t_jmenu *menu = jmenu_new(S("em_toolmenu"), S("Tool Menu"), S(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                              0, nullptr);
    jmenu_add(menu, listed);
    jmenu_add(menu, second);
    t_atom names[4];
    atom_setsym(names, S("em_tool"));
    atom_setsym(names + 1, S("em_toolmenu"));
    atom_setsym(names + 2, S("em_nothing"));
    atom_setsym(names + 3, S("em_toolowner"));
    t_jtoolbar *bar = jtoolbar_new(S("em_bar"), 4, names);
    ASSERT_EQ(jtoolbar_lookup(S("em_bar")), bar);
    std::vector<t_jtoolbaritem *> all;
    jtoolbar_funall(bar, as_method(collect), &all);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1]->t_menu, menu);
    EXPECT_EQ(all[1]->t_command, second);
    EXPECT_EQ(all[3]->t_command, forowner);

    EXPECT_EQ(jtoolbaritem_processclick(all[0], nullptr, 0, 0, 0), 0);
    EXPECT_EQ(jtoolbaritem_processclick(all[1], nullptr, 0, 0, 0), 0);
    ASSERT_EQ(s_log.size(), 2u);
    EXPECT_EQ(s_log[0], "em_tool " + std::to_string(tool->c_id));
    EXPECT_EQ(s_log[1], "em_tool2 " + std::to_string(second->c_id));
    // Neither command nor menu: nothing runs.
    EXPECT_EQ(jtoolbaritem_processclick(all[2], nullptr, 1, 0, 0), 1);
    EXPECT_EQ(jtoolbaritem_processclick(all[2], nullptr, 0, 0, 0), 0);
    EXPECT_EQ(s_log.size(), 2u);

    // Status: enabled only when the receiver answers; the command's state.
    const struct Case {
        bool answers;
        t_atom_long answer, enabled;
    } cases[] = {{true, 0, 0}, {true, 5, 1}, {false, 0, -7}};
    for (const Case &c : cases) {
        s_answers.clear();
        if (c.answers) s_answers[S("em_tool")] = c.answer;
        t_atom_long state = -1, enabled = -7;
        jmenu_command_setstate(S("em_tool"), 1);
        EXPECT_EQ(jtoolbaritem_getstatus(all[0], nullptr, &state, &enabled), 0);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(state, 1);
    }
    // The window stands as owner for a command that targets its owner.
    s_answers[S("em_toolowner")] = 0;
    t_atom_long enabled = -7;
    jtoolbaritem_getstatus(all[3], enumerator(), nullptr, &enabled);
    EXPECT_EQ(enabled, 0);
    // Without a command nothing is written.
    t_atom_long state = -3;
    enabled = -3;
    EXPECT_EQ(jtoolbaritem_getstatus(all[2], nullptr, &state, &enabled), 0);
    EXPECT_EQ(state, -3);
    EXPECT_EQ(enabled, -3);
    EXPECT_EQ(jtoolbar_appendcommand(nullptr, S("em_tool")), -1);
}

} // namespace
