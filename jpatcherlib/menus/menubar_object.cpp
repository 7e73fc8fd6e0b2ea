// "menubar": a menu bar of its own, defined by a script of messages
// ("about", "file", "edit", "menutitle", "item", ..., "end") read from old
// text or typed into its editor, put in place of the application's menu
// bar while it is on ("int" 1), reporting the number of the item chosen
// out of the outlet of its menu.  The menus are the interface's menus and
// commands (jmenu), shown in every window's menu bar.  Main thread.
#include "internals/builtin_internal.h"

#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_sysmenu.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace zam_builtin;

namespace {

// Keeps a table of menu entries for each object, filled by script messages, and turns it into live
// menus while the object is inserted. In a script "about" opens the reading, "menutitle" must
// precede the items of its menu, and "end" closes it. do_insert saves the current bar and calls
// build, which makes a command for each item and records its id in byid; do_remove puts the saved
// bar back. A chosen command reaches the one receiver, which passes it to the objects in
// attached(), and mb_notify maps the id to an outlet and number.
constexpr int kMinMenus = 4, kMaxMenus = 64;
// These are indexes into State::menus, one less than the menu numbers of a script: script menu 5
// is entry 4, the first after kWindow. kMinMenus guarantees that these four exist, and init_table
// writes to them without a test.
enum { kApp = 0, kFile = 1, kEdit = 2, kWindow = 3 };

// The number is what the outlet sends when the item is chosen. It comes from the script as given,
// need not match the item's position, and may be repeated.
struct t_mbitem {
    t_int32 menu;   // entry index
    t_int32 number; // item number
    t_symbol *text;
    t_int32 key; // shortcut character, 0 for none
    char enabled;
    char appended;
};

struct MenuEntry {
    std::vector<t_mbitem> items;
    t_symbol *command = nullptr;
    char initialized = 0;
    void *outlet = nullptr;
    t_symbol *menuid = nullptr;
    t_symbol *title = nullptr;
    t_jmenu *jmenu = nullptr;                 // the menu shown for the entry
    // Owned by the entry, but a plain vector of pointers frees nothing, so clear_commands must run
    // before the entry is overwritten or destroyed.
    std::vector<t_jcommand *> commands;       // the commands made for its items
};

struct State {
    std::vector<MenuEntry> menus;
    // The second part of the pair indexes MenuEntry::items. It stays right because items are only
    // appended, and init_table empties items and map together.
    std::unordered_map<t_atom_long, std::pair<int, size_t>> byid; // command id -> entry, item
    // The bar that was up before insertion, held from do_insert to do_remove and destroyed there.
    t_sysmenubar *savedbar = nullptr;
};

// The memory comes from object_alloc, so the C++ containers live in a separate State that
// menubar_new makes and mb_free deletes. ob has to stay first, because menubar_readscript casts a
// t_object pointer to this type.
struct t_menubar {
    t_object ob;
    void *obex;
    t_symbol *about;
    t_int32 openitem, newitem, saveasitem;
    t_int32 closeitem;
    t_int32 count;
    t_atom_long second;
    char inserted, complete, reading, scriptonly;
    State *st;
};

t_class *s_menubar_class = nullptr;
t_object *s_receiver = nullptr;
// The menubars now inserted. do_insert adds an object and do_remove takes it out; mb_free calls
// do_remove, so a freed object does not stay in the set.
std::unordered_set<t_menubar *> &attached() {
    static std::unordered_set<t_menubar *> s;
    return s;
}
// Shared by the item commands and the custom menu ids, and not reset by a new script, so generated
// names do not repeat.
t_atom_long s_nextmessage = 1;

t_symbol *S(const char *s) { return gensym(s); }

std::string atoms_text(long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return "";
    char *out = nullptr;
    t_atom_long size = 0;
    atom_gettext(argc, argv, &size, &out, 0);
    std::string t = out ? out : "";
    // atom_gettext allocated this buffer; the string already holds a copy.
    if (out) sysmem_freeptr(out);
    return t;
}

// Item text in script form: "(" disables, a final "/" and a printable
// character gives the shortcut.
t_mbitem parse_item(t_int32 menu, t_int32 number, const std::string &in) {
    std::string t = in;
    t_mbitem it{menu, number, nullptr, 0, 1, 0};
    // The "(" comes off before the shortcut is looked for, so "(Save/S" gives a disabled item with
    // text "Save" and key S.
    if (!t.empty() && t[0] == '(') {
        it.enabled = 0;
        t.erase(0, 1);
    }
    // Three characters are the least that leave some text, so "/S" alone stays the item's literal
    // text.
    if (t.size() >= 3 && t[t.size() - 2] == '/' && std::isprint(static_cast<unsigned char>(t.back()))) {
        it.key = static_cast<unsigned char>(t.back());
        t.resize(t.size() - 2);
    }
    it.text = gensym(t.c_str());
    return it;
}

// The reverse of parse_item, so that a saved script reads back the same: a disabled "Save" with
// key S becomes "(Save/S".
std::string script_form(const t_mbitem &it) {
    std::string t = it.enabled ? "" : "(";
    t += it.text ? it.text->s_name : "";
    if (it.key) {
        t += "/";
        t += static_cast<char>(it.key);
    }
    return t;
}

// Gate for the messages that are valid only between "about" and "end". mb_append does not use it,
// so items can still be added after the script has ended.
bool reading(t_menubar *x, t_symbol *s) {
    if (x->reading) return true;
    object_error(&x->ob, "%s: not reading a script", s->s_name);
    return false;
}

bool bad(t_menubar *x, t_symbol *s) {
    object_error(&x->ob, "%s: bad or missing arguments", s->s_name);
    return false;
}

// Puts the table back to its defaults with x->count entries. Where commands exist, clear_commands
// must have run on the entries first, since assign discards the vectors that hold them.
void init_table(t_menubar *x) {
    State &st = *x->st;
    // Outlets belong to the object and outlive a script, so their pointers are carried over by
    // index. On the first call there are none, and menubar_new fills them in afterwards.
    std::vector<void *> outlets;
    for (const MenuEntry &e : st.menus) outlets.push_back(e.outlet);
    st.menus.assign(static_cast<size_t>(x->count), MenuEntry{});
    for (size_t i = 0; i < outlets.size() && i < st.menus.size(); i++) st.menus[i].outlet = outlets[i];
    st.menus[kApp].title = S("Application");
    st.menus[kFile].title = S("File");
    st.menus[kFile].command = S("customfile");
    st.menus[kFile].menuid = S("customfilemenu");
    st.menus[kEdit].title = S("Edit");
    st.menus[kEdit].command = S("customedit");
    st.menus[kEdit].menuid = S("customeditmenu");
    st.menus[kWindow].title = S("Window");
    st.byid.clear();
    x->about = S("About Zam");
    x->openitem = x->newitem = x->saveasitem = 0;
    x->closeitem = 1;
}

// ---- The menus as shown. ----

t_jcommand *make_command(const t_mbitem &it) {
    char msg[64];
    // Gives each command a message of its own, such as "menubar_item_12". receiver_anything does
    // not find it among its fixed names and so treats it as a chosen item.
    std::snprintf(msg, sizeof msg, "menubar_item_%ld", static_cast<long>(s_nextmessage++));
    char key[2] = {static_cast<char>(it.key), 0};
    return jcommand_new(S(msg), it.text, S("menubar"), nullptr, nullptr, nullptr, nullptr, it.key ? S(key) : nullptr,
                        0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
}

void clear_commands(MenuEntry &e) {
    for (t_jcommand *c : e.commands) {
        // The command is taken out of the menu before it is freed, so the menu does not keep a
        // pointer to it.
        if (e.jmenu) jmenu_clearcommands(e.jmenu, c);
        jcommand_free(c);
    }
    e.commands.clear();
}

// Finds or makes the entry's menu. After a new script the pointer is null again, but File and Edit
// have fixed ids, so the lookup returns the menus they had before. The title is used only when a
// menu is made here.
t_jmenu *menu_for(MenuEntry &e, t_symbol *fallbackid) {
    if (e.jmenu) return e.jmenu;
    t_symbol *id = e.menuid ? e.menuid : fallbackid;
    e.jmenu = jmenu_lookup(id);
    if (!e.jmenu) e.jmenu = jmenu_new(id, e.title, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    return e.jmenu;
}

// Needs e.jmenu to be set, which is why build calls menu_for before fill and mb_append tests the
// pointer.
void add_item(t_menubar *x, int entry, size_t index) {
    MenuEntry &e = x->st->menus[static_cast<size_t>(entry)];
    const t_mbitem &it = e.items[index];
    t_jcommand *c = make_command(it);
    if (!c) return;
    // Stored before jmenu_add, so clear_commands frees the command even if adding it fails.
    e.commands.push_back(c);
    t_jmenuitem *mi = jmenu_add(e.jmenu, c);
    if (!mi) return;
    x->st->byid[mi->i_id] = {entry, index};
    if (!it.enabled) jmenu_enableitem(e.jmenu, mi->i_position, 0);
}

void fill(t_menubar *x, int entry) {
    MenuEntry &e = x->st->menus[static_cast<size_t>(entry)];
    // Without this, filling the same menu on a second insertion would double its items.
    clear_commands(e);
    for (size_t i = 0; i < e.items.size(); i++) add_item(x, entry, i);
}

void build(t_menubar *x) {
    State &st = *x->st;
    if (t_jcommand *about = jcommand_lookup(S("customabout")); about && x->about) about->c_label = x->about;
    // Ids from an earlier insertion must not stay mapped; fill records the new ones.
    st.byid.clear();
    sysmenu_clearbar();
    // The application's menu and the custom File and Edit menus.
    t_jmenu *app = jmenu_lookup(S("customapplemenu"));
    if (!app) {
        app = jmenu_new(S("customapplemenu"), S("Application"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                        nullptr);
        // The about item is added only when the menu is made here, as repeating it on each build
        // would pile up copies.
        if (t_jcommand *about = jcommand_lookup(S("customabout"))) jmenu_add(app, about);
    }
    if (app && app->m_native) sysmenu_insert(app->m_native, 0);
    for (int entry : {kFile, kEdit}) {
        t_jmenu *m = menu_for(st.menus[static_cast<size_t>(entry)], nullptr);
        if (entry == kFile) jmenu_command_enable(S("close"), x->closeitem ? 1 : 0);
        fill(x, entry);
        if (m && m->m_native) sysmenu_insert(m->m_native, 0);
    }
    // The custom menus.
    for (size_t i = kWindow + 1; i < st.menus.size(); i++) {
        MenuEntry &e = st.menus[i];
        // Numbers that had no "menutitle" are passed over, so a script defining just menus 5 and 7
        // shows them side by side.
        if (!e.initialized) continue;
        t_jmenu *m = menu_for(e, e.menuid);
        fill(x, static_cast<int>(i));
        if (m && m->m_native) sysmenu_insert(m->m_native, 0);
    }
    if (t_jmenu *w = jmenu_lookup(S("windowmenu")); w && w->m_native) sysmenu_insert(w->m_native, 0);
    sysmenu_drawbar();
}

void do_insert(t_menubar *x) {
    // Tested again here although mb_int tests it too, because two deferred calls can be queued
    // before the first one runs.
    if (x->inserted) return;
    // This must come before build, which clears the current bar.
    if (!x->st->savedbar) x->st->savedbar = sysmenu_getbar();
    build(x);
    x->inserted = 1;
    attached().insert(x);
}

void do_remove(t_menubar *x) {
    attached().erase(x);
    if (!x->inserted) return;
    x->inserted = 0;
    // The saved bar is set and drawn before its handle is destroyed, and the pointer is nulled so
    // that the next insertion saves afresh.
    if (x->st->savedbar) {
        sysmenu_clearbar();
        sysmenu_setbar(x->st->savedbar);
        sysmenu_drawbar();
        sysmenu_destroybar(x->st->savedbar);
        x->st->savedbar = nullptr;
    }
}

// Insertion and removal run on the main thread.
void *insert_deferred(t_menubar *x, t_symbol *, short, t_atom *) {
    do_insert(x);
    return nullptr;
}
void *remove_deferred(t_menubar *x, t_symbol *, short, t_atom *) {
    do_remove(x);
    return nullptr;
}
// Calls fn at once on the main thread, otherwise queues it. With back true it is queued even
// there, for callers still inside the handling of a menu command.
void on_main(t_menubar *x, method fn, bool back) {
    if (systhread_ismainthread() && !back) fn(x, nullptr, 0, nullptr);
    else defer_low(x, fn, nullptr, 0, nullptr);
}

// ---- Script messages. ----

void mb_about(t_menubar *x, t_symbol *s, long argc, t_atom *argv) {
    if (argc < 1) {
        bad(x, s);
        return;
    }
    x->about = gensym(atoms_text(argc, argv).c_str());
    x->reading = 1;
    x->complete = 0;
}

void mb_fileitem(t_menubar *x, t_symbol *s, long argc, t_atom *argv) {
    if (!reading(x, s)) return;
    if (argc < 1 || atom_gettype(argv) != A_LONG) {
        bad(x, s);
        return;
    }
    // A number of 0 is the same as not giving one: mb_notify then runs the ordinary action instead
    // of sending to the outlet.
    const t_atom_long n = atom_getlong(argv);
    if (s == S("open")) x->openitem = static_cast<t_int32>(n);
    else if (s == S("newitem")) x->newitem = static_cast<t_int32>(n);
    else x->saveasitem = static_cast<t_int32>(n);
}

void mb_closeitem(t_menubar *x) {
    if (reading(x, S("closeitem"))) x->closeitem = 1;
}

// The caller must have checked entry, which is used as an index without a test.
void put_item(t_menubar *x, int entry, t_atom_long number, long argc, t_atom *argv, bool appended) {
    MenuEntry &e = x->st->menus[static_cast<size_t>(entry)];
    t_mbitem it = parse_item(entry, static_cast<t_int32>(number), atoms_text(argc, argv));
    it.appended = appended ? 1 : 0;
    e.items.push_back(it);
}

void mb_fileedit(t_menubar *x, t_symbol *s, long argc, t_atom *argv) {
    if (!reading(x, s)) return;
    if (argc < 2 || atom_gettype(argv) != A_LONG) {
        bad(x, s);
        return;
    }
    // "file 2 Open/O" adds an item to the File entry with number 2, text "Open" and key O.
    put_item(x, s == S("file") ? kFile : kEdit, atom_getlong(argv), argc - 1, argv + 1, false);
}

void mb_menutitle(t_menubar *x, t_symbol *s, long argc, t_atom *argv) {
    if (!reading(x, s)) return;
    if (argc < 2 || atom_gettype(argv) != A_LONG) {
        bad(x, s);
        return;
    }
    const t_atom_long n = atom_getlong(argv);
    // Menus 1 to 4 are the fixed ones. With a count of 6, only 5 and 6 are accepted, and they are
    // stored at indexes 4 and 5.
    if (n < 5) {
        object_error(&x->ob, "menutitle: index must be >= 5 (was %ld)", static_cast<long>(n));
        return;
    }
    if (n > x->count) {
        object_error(&x->ob, "menutitle: index must be <= %ld (was %ld)", static_cast<long>(x->count), static_cast<long>(n));
        return;
    }
    MenuEntry &e = x->st->menus[static_cast<size_t>(n - 1)];
    e.initialized = 1;
    e.title = gensym(atoms_text(argc - 1, argv + 1).c_str());
    // A second "menutitle" for the same number replaces the title but keeps the id and the items
    // already added.
    if (!e.menuid) {
        char id[64];
        std::snprintf(id, sizeof id, "menubar_menu_%ld", static_cast<long>(s_nextmessage++));
        e.menuid = gensym(id);
    }
}

// Checks a script's menu number for "item" and "append". The range test comes first, so that m - 1
// is a valid index when the entry is looked at.
bool custom_index(t_menubar *x, const char *what, t_atom_long m) {
    if (m < 5 || m > x->count) {
        object_error(&x->ob, "%s: %ld illegal as item number", what, static_cast<long>(m));
        return false;
    }
    if (!x->st->menus[static_cast<size_t>(m - 1)].initialized) {
        object_error(&x->ob, "%s: menu %ld not initialized%s", what, static_cast<long>(m),
                     std::strcmp(what, "item") == 0 ? " with menutitle message" : "");
        return false;
    }
    return true;
}

void mb_item(t_menubar *x, t_symbol *s, long argc, t_atom *argv) {
    if (!reading(x, s)) return;
    if (argc < 3 || atom_gettype(argv) != A_LONG || atom_gettype(argv + 1) != A_LONG) {
        bad(x, s);
        return;
    }
    const t_atom_long m = atom_getlong(argv);
    if (!custom_index(x, "item", m)) return;
    // "item 5 2 Copy/C" goes to entry 4 with number 2; the text starts at the third argument.
    put_item(x, static_cast<int>(m - 1), atom_getlong(argv + 1), argc - 2, argv + 2, false);
}

void mb_end(t_menubar *x) {
    x->reading = 0;
    x->complete = 1;
    // The binding is dropped only if it is still this object's, so another object waiting for its
    // own "#X" lines keeps it.
    if (S("#X")->s_thing == &x->ob) S("#X")->s_thing = nullptr;
}

// ---- Other messages. ----

void mb_int(t_menubar *x, t_atom_long n) {
    // Repeating the current state does nothing.
    if (n && !x->inserted) on_main(x, as_method(insert_deferred), false);
    else if (!n && x->inserted) on_main(x, as_method(remove_deferred), false);
}

void mb_stop(t_menubar *x) {
    if (x->inserted) on_main(x, as_method(remove_deferred), false);
}

void mb_append(t_menubar *x, t_symbol *s, long argc, t_atom *argv) {
    if (argc < 3 || atom_gettype(argv) != A_LONG || atom_gettype(argv + 1) != A_LONG) {
        bad(x, s);
        return;
    }
    const t_atom_long m = atom_getlong(argv);
    if (!custom_index(x, "append", m)) return;
    const int entry = static_cast<int>(m - 1);
    put_item(x, entry, atom_getlong(argv + 1), argc - 2, argv + 2, true);
    MenuEntry &e = x->st->menus[static_cast<size_t>(entry)];
    // When the menu is up, just the new item is added and the others are left alone. Otherwise the
    // item waits in the table for the next build.
    if (x->inserted && e.jmenu) add_item(x, entry, e.items.size() - 1);
}

// The menu of "checkitem", "enableitem", "markitem": 1 the custom File
// menu, 2 the custom Edit menu, 5 and up the custom menus.
t_jmenu *state_menu(t_menubar *x, t_atom_long m) {
    // File and Edit are looked up by their fixed ids. A custom menu has no jmenu until it has
    // first been built, and 3 and 4 give null, so mb_itemstate ignores the message in those cases.
    if (m == 1) return jmenu_lookup(S("customfilemenu"));
    if (m == 2) return jmenu_lookup(S("customeditmenu"));
    if (m >= 5 && m <= x->count) return x->st->menus[static_cast<size_t>(m - 1)].jmenu;
    return nullptr;
}

void mb_itemstate(t_menubar *x, t_symbol *s, long argc, t_atom *argv) {
    if (argc < 3) {
        bad(x, s);
        return;
    }
    t_jmenu *menu = state_menu(x, atom_getlong(argv));
    if (!menu) return;
    // The second argument goes to the jmenu functions unchanged, where add_item passes i_position;
    // it is not looked up as a script item number.
    const t_atom_long i = atom_getlong(argv + 1), v = atom_getlong(argv + 2);
    if (s == S("checkitem")) jmenu_checkitem(menu, i, v);
    else if (s == S("enableitem")) jmenu_enableitem(menu, i, v);
    else jmenu_markitem(menu, i, v);
}

// Splits the text into atoms, so that "Save As" is written as two words; atoms_text joins them
// again on reading. The parser allocates the atoms, and they are freed here after copying.
void append_text(std::vector<t_atom> &line, const std::string &text) {
    t_atom_long n = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&n, &av, text.c_str()) == 0 && av)
        for (t_atom_long i = 0; i < n; i++) line.push_back(av[i]);
    if (av) sysmem_freeptr(av);
}

void insert_line(void *b, std::vector<t_atom> &line) {
    // The count is passed as a short, so a longer line is cut at 32767 atoms.
    binbuf_insert(b, nullptr, static_cast<short>(line.size() < 32767 ? line.size() : 32767), line.data());
}

std::vector<t_atom> head(const char *sel) {
    std::vector<t_atom> line(2);
    atom_setsym(&line[0], S("#X"));
    atom_setsym(&line[1], S(sel));
    return line;
}

// Writes the table as the messages that would rebuild it. The order matters: "about" must come
// first to open the reading, and each "menutitle" before its items, or custom_index refuses them.
// The "#N" line that creates the object is left out for the editor.
void write_script(t_menubar *x, void *b, bool scriptonly) {
    State &st = *x->st;
    if (!scriptonly) binbuf_vinsert(b, "ssll", S("#N"), S("menubar"), static_cast<t_atom_long>(x->count), x->second);
    std::vector<t_atom> line = head("about");
    append_text(line, x->about ? x->about->s_name : "");
    insert_line(b, line);
    const std::pair<const char *, t_int32> numbers[] = {
        {"open", x->openitem}, {"newitem", x->newitem}, {"saveas", x->saveasitem}};
    // Zero stands for not set, so such a line is left out.
    for (const auto &n : numbers)
        if (n.second) binbuf_vinsert(b, "ssl", S("#X"), S(n.first), static_cast<t_atom_long>(n.second));
    if (x->closeitem) binbuf_vinsert(b, "ss", S("#X"), S("closeitem"));
    for (int entry : {kFile, kEdit})
        for (const t_mbitem &it : st.menus[static_cast<size_t>(entry)].items) {
            line = head(entry == kFile ? "file" : "edit");
            line.emplace_back();
            atom_setlong(&line.back(), it.number);
            append_text(line, script_form(it));
            insert_line(b, line);
        }
    for (size_t i = kWindow + 1; i < st.menus.size(); i++) {
        const MenuEntry &e = st.menus[i];
        if (!e.initialized) continue;
        line = head("menutitle");
        line.emplace_back();
        // The index is turned back into the script's menu number, so entry 4 is written as 5.
        atom_setlong(&line.back(), static_cast<t_atom_long>(i + 1));
        append_text(line, e.title ? e.title->s_name : "");
        insert_line(b, line);
        for (const t_mbitem &it : e.items) {
            line = head("item");
            line.resize(4);
            atom_setlong(&line[2], static_cast<t_atom_long>(i + 1));
            atom_setlong(&line[3], it.number);
            append_text(line, script_form(it));
            insert_line(b, line);
        }
    }
    binbuf_vinsert(b, "ss", S("#X"), S("end"));
}

void mb_save(t_menubar *x, void *b) {
    if (b) write_script(x, b, x->scriptonly != 0);
}

// Reads a script as messages to the object ("#X" bound to it meanwhile).
void read_script(t_menubar *x, const char *text) {
    const bool was = x->inserted != 0;
    // The bar is taken down while the table changes and is put up again at the end if it was up
    // before.
    if (was) do_remove(x);
    // Must precede init_table, which overwrites the entries holding the command pointers.
    for (MenuEntry &e : x->st->menus) clear_commands(e);
    init_table(x);
    void *b = binbuf_new();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(std::strlen(text)));
    std::memcpy(*h, text, std::strlen(text));
    // The table has already been reset, so text that binbuf_text refuses leaves the default menus.
    if (binbuf_text(b, h, static_cast<t_atom_long>(std::strlen(text))) == 0) {
        t_object *saved = S("#X")->s_thing;
        S("#X")->s_thing = &x->ob;
        binbuf_eval(b, 0, nullptr, nullptr);
        // Whoever held "#X" before gets it back, since "end" may have cleared it. If that was this
        // object, the name is left unbound, as its script has now been read.
        S("#X")->s_thing = saved == &x->ob ? nullptr : saved;
    }
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(b));
    if (was) do_insert(x);
}

// The modal editor of the script ("menubar script"): the script-only save
// as text; after "OK" the edited text is read as the new script.
void mb_dblclick(t_menubar *x) {
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    // The editor needs a running message loop, the message thread and a display; without them a
    // double click does nothing.
    if (!mm || !mm->isThisTheMessageThread() || !std::getenv("DISPLAY")) return;
    void *b = binbuf_new();
    if (!b) return;
    write_script(x, b, true);
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    binbuf_totext(b, h, &len);
    freeobject(static_cast<t_object *>(b));
    // Carriage returns become newlines so that the editor shows separate lines.
    const juce::String text = juce::String::fromUTF8(*h, static_cast<int>(len)).replaceCharacter('\r', '\n');
    sysmem_freehandle(h);
    ModalEditorWindow w(nullptr, text, "menubar script", false);
    w.setName("menubar script");
    // Any result but 1 leaves the current script as it was.
    if (w.runModalLoop() != 1) return;
    juce::String edited;
    w.getEditorText(edited);
    read_script(x, edited.toRawUTF8());
}

// Turns a command into outlet output, or into the application's ordinary action when the script
// gave no number for it.
void mb_notify(t_menubar *x, t_symbol *msg, t_atom_long value) {
    State &st = *x->st;
    auto out = [&](int entry, t_atom_long n) {
        if (entry < static_cast<int>(st.menus.size()) && st.menus[static_cast<size_t>(entry)].outlet)
            outlet_int(st.menus[static_cast<size_t>(entry)].outlet, n);
    };
    if (msg == S("itemchosen")) {
        // Each inserted menubar gets the call, so an id missing from this object's map is simply
        // ignored.
        auto it = st.byid.find(value);
        if (it == st.byid.end()) return;
        const MenuEntry &e = st.menus[static_cast<size_t>(it->second.first)];
        if (it->second.first > kWindow && !e.initialized) return;
        out(it->second.first, e.items[it->second.second].number);
    } else if (msg == S("customabout")) {
        out(kApp, 1);
    } else if (msg == S("customnew") || msg == S("customopen")) {
        const t_int32 n = msg == S("customnew") ? x->newitem : x->openitem;
        // A script number replaces the action; with none, the "zam" object is told to make or open
        // a patcher.
        if (n) out(kFile, n);
        else if (t_object *zam = S("zam")->s_thing)
            object_method_typed(zam, msg == S("customnew") ? S("newjpatcher") : S("jopen"), 0, nullptr, nullptr);
    } else if (msg == S("customsaveas") || msg == S("customsave")) {
        if (x->saveasitem) {
            // Save uses the number just below Save As: with "saveas 4", Save As sends 4 and Save
            // sends 3.
            out(kFile, msg == S("customsave") ? x->saveasitem - 1 : x->saveasitem);
        } else if (t_object *w = jmenu_gettargetwind()) {
            t_object *p = static_cast<t_object *>(object_attr_getobj(w, S("patcher")));
            if (p) object_method(p, msg == S("customsave") ? S("windsave") : S("windsaveas"));
        }
    } else if (msg == S("backtozam")) {
        // Queued rather than run here, because removal takes down the bar whose command is still
        // being handled.
        on_main(x, as_method(remove_deferred), true);
    } else if (msg == S("windowmenuindex")) {
        out(kWindow, value);
    }
}

void mb_assist(t_menubar *x, void *, t_atom_long m, t_atom_long a, char *dst) {
    if (m == kAssistInlet) {
        assist(dst, "1 Enables Menus, 0 Disables Menus");
        return;
    }
    // Outlet a belongs to entry a, so the title of that menu names the outlet; an empty title
    // falls back to its number.
    if (a < 0 || a >= x->count) return;
    const MenuEntry &e = x->st->menus[static_cast<size_t>(a)];
    if (e.title && e.title->s_name[0]) assist(dst, "%s Menu Item Index Chosen", e.title->s_name);
    else assist(dst, "Menu %ld Item Index Chosen", static_cast<long>(a + 1));
}

void mb_free(t_menubar *x) {
    // This comes first because it still needs State to put back the saved bar, and it takes the
    // object out of attached().
    do_remove(x);
    if (!x->st) return;
    for (MenuEntry &e : x->st->menus) clear_commands(e);
    if (x->st->savedbar) sysmenu_destroybar(x->st->savedbar);
    delete x->st;
    x->st = nullptr;
    // Otherwise later "#X" lines would be sent to freed memory.
    if (S("#X")->s_thing == &x->ob) S("#X")->s_thing = nullptr;
}

// The receiver the menu commands target ("menubar"): tells the inserted
// menubars which command ran.
void *receiver_anything(t_object *, t_symbol *s, long argc, t_atom *argv) {
    if (argc < 1 || !argv) return nullptr;
    static const char *const own[] = {"customabout", "customnew",  "customopen", "customclose",
                                      "customsaveas", "customsave", "backtozam", "windowmenuindex"};
    t_symbol *msg = S("itemchosen");
    // Names in the list are passed on as they are. Others, such as "menubar_item_12", stay
    // "itemchosen", with the first argument as the id.
    for (const char *o : own)
        if (s == S(o)) msg = s;
    const t_atom_long v = atom_getlong(argv);
    // Output from an outlet can remove or free a menubar and so change the set. The loop walks a
    // copy and checks each object is still in the set before using it.
    std::vector<t_menubar *> now(attached().begin(), attached().end());
    for (t_menubar *x : now)
        if (attached().count(x)) mb_notify(x, msg, v);
    return nullptr;
}

void *menubar_new(t_symbol *, long argc, t_atom *argv);

void setup() {
    // Called at startup and again by each menubar_new, so the classes and the receiver are made
    // just once.
    if (s_menubar_class) return;
    t_class *c = class_new("menubar", as_method(menubar_new), as_method(mb_free), sizeof(t_menubar), nullptr,
                           A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_menubar, obex));
    class_addmethod(c, as_method(mb_about), "about", A_GIMME, 0);
    class_addmethod(c, as_method(mb_about), "apple", A_GIMME, 0);
    class_addmethod(c, as_method(mb_fileitem), "open", A_GIMME, 0);
    class_addmethod(c, as_method(mb_fileitem), "newitem", A_GIMME, 0);
    class_addmethod(c, as_method(mb_fileitem), "saveas", A_GIMME, 0);
    class_addmethod(c, as_method(mb_closeitem), "closeitem", 0);
    class_addmethod(c, as_method(mb_fileedit), "file", A_GIMME, 0);
    class_addmethod(c, as_method(mb_fileedit), "edit", A_GIMME, 0);
    class_addmethod(c, as_method(mb_menutitle), "menutitle", A_GIMME, 0);
    class_addmethod(c, as_method(mb_item), "item", A_GIMME, 0);
    class_addmethod(c, as_method(mb_end), "end", 0);
    class_addmethod(c, as_method(mb_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(mb_append), "append", A_GIMME, 0);
    class_addmethod(c, as_method(mb_itemstate), "checkitem", A_GIMME, 0);
    class_addmethod(c, as_method(mb_itemstate), "enableitem", A_GIMME, 0);
    class_addmethod(c, as_method(mb_itemstate), "markitem", A_GIMME, 0);
    class_addmethod(c, as_method(mb_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(c, as_method(mb_save), "save", A_CANT, 0);
    class_addmethod(c, as_method(mb_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(mb_stop), "stop", 0);
    class_addmethod(c, as_method(mb_assist), "assist", A_CANT, 0);
    class_register(S("box"), c);
    s_menubar_class = c;
    // One receiver for the menu commands, reached by the name "menubar".
    t_class *rc = class_new("mbreceiver", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(rc, as_method(receiver_anything), "anything", A_GIMME, 0);
    class_register(S("nobox"), rc);
    s_receiver = static_cast<t_object *>(object_alloc(rc));
    if (s_receiver) {
        object_register(S("nobox"), symbol_unique(), s_receiver);
        // make_command names "menubar" as the target, so binding the symbol here is what brings
        // chosen items to receiver_anything.
        S("menubar")->s_thing = s_receiver;
    }
}

void *menubar_new(t_symbol *, long argc, t_atom *argv) {
    setup();
    auto *x = static_cast<t_menubar *>(object_alloc(s_menubar_class));
    if (!x) return nullptr;
    t_atom_long n = argc > 0 && argv ? atom_getlong(argv) : 0;
    // Clamped to 4 through 64: an argument of 2 gives 4 and 100 gives 64. With 4 there is no room
    // for custom menus, as these start at 5.
    x->count = static_cast<t_int32>(n < kMinMenus ? kMinMenus : n > kMaxMenus ? kMaxMenus : n);
    // Kept only so that write_script can put it back in the "#N" line.
    x->second = argc > 1 && argv ? atom_getlong(argv + 1) : 0;
    x->inserted = x->complete = x->reading = x->scriptonly = 0;
    x->st = new State;
    init_table(x);
    // Made from the last entry down to the first; mb_assist relies on outlet a being that of entry
    // a.
    for (int i = x->count - 1; i >= 0; i--) x->st->menus[static_cast<size_t>(i)].outlet = intout(x);
    // The object belongs to the patcher being built (its "#X" lines follow).
    if (t_object *p = S("#P")->s_thing) object_obex_store(x, S("#P"), p);
    // From here the "#X" lines that follow in the patcher text go to this object, until "end"
    // releases the name.
    S("#X")->s_thing = &x->ob;
    return x;
}

} // namespace

namespace zam_builtin {
void menubar_readscript(t_object *x, const char *text) {
    // The class is checked before the cast; a null or any other object is ignored.
    if (x && object_classname(x) == S("menubar")) read_script(reinterpret_cast<t_menubar *>(x), text);
}
} // namespace zam_builtin

extern "C" {

void c_menubar(void) { setup(); }

// A Window-menu item was chosen: the inserted menubars send its number
// out of their Window menu's outlet.
void interface_menubar_process(t_atom_long id) {
    // Copied and rechecked for the same reason as in receiver_anything: the output may change the
    // set.
    std::vector<t_menubar *> now(attached().begin(), attached().end());
    for (t_menubar *x : now)
        if (attached().count(x)) mb_notify(x, S("windowmenuindex"), id);
}

} // extern "C"
