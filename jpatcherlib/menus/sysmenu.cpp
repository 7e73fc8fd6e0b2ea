// The native menu layer over the program's own menu model: menus are
// records of items (text, enabled state, mark, Command character and
// modifiers, icon, command id, submenu) kept here and shown by the toolkit
// rendering (sysmenu_juce.cpp).  Every menu made here can carry
// pointer-sized references; the menu system keeps its menu record in one.
// Main thread.
#include "jpatcherlib/menus/sysmenu_internal.h"
#include "zam/zam_jmenu.h"

#include "zam/zam.h"

#include <algorithm>
#include <cstring>

namespace {

// Every live menu, in the order of making (command ids are looked up in
// this order), the menu bar and the submenu list.
std::vector<t_sysmenu *> s_menus;
// A menu in the bar or in the submenu list is also in s_menus; sysmenu_dispose takes it out of all
// three before it frees the record.
std::vector<t_sysmenu *> s_bar;
std::vector<t_sysmenu *> s_submenus;
// One listener at a time: a new one replaces the old. While it is empty, changes to the bar go
// unreported.
std::function<void()> s_barlistener;
zamsysmenu::PopupFn s_popup;
short s_hilite = 0;
// Made by the first sysmenu_gethelp and reset when that menu is disposed, so that the next call
// makes a new one.
t_sysmenu *s_help = nullptr;
// Tracking: the remembered menu and the queue element that runs the
// tracking function.
t_sysmenu *s_tracked = nullptr;
t_qelem *s_trackq = nullptr;

// Looks the address up without reading through it, so a handle whose menu has been disposed can
// still be tested here.
bool valid(t_sysmenu *m) { return m && std::find(s_menus.begin(), s_menus.end(), m) != s_menus.end(); }

// Positions count from 1: n = 3 gives items[2]. The pointer goes into the item vector, so it must
// not be used after items are added or removed.
SysMenuItem *item(t_sysmenu *m, short n) {
    if (!valid(m) || n < 1 || n > static_cast<short>(m->items.size())) return nullptr;
    return &m->items[static_cast<size_t>(n - 1)];
}

// The limit is 256 bytes whatever the caller has, so the buffer must offer that much room.
void copy_out(const std::string &text, char *buffer) {
    if (!buffer) return;
    strncpy_zero(buffer, text.c_str(), 256);
}

void bar_changed() {
    if (s_barlistener) s_barlistener();
}

void erase(std::vector<t_sysmenu *> &v, t_sysmenu *m) { v.erase(std::remove(v.begin(), v.end(), m), v.end()); }

// The item that carries a command id: the first one, menus in the order
// they were made.
SysMenuItem *by_cmdid(t_uint32 id, t_sysmenu **owner = nullptr, short *position = nullptr) {
    // Zero means "no command". Without this test the id 0 would match the first item that has no
    // command id.
    if (!id) return nullptr;
    for (t_sysmenu *m : s_menus)
        for (size_t i = 0; i < m->items.size(); i++)
            if (m->items[i].cmdid == id) {
                if (owner) *owner = m;
                // Counted from 1, so that the result can go straight to item() or
                // sysmenu_deleteitem.
                if (position) *position = static_cast<short>(i + 1);
                return &m->items[i];
            }
    return nullptr;
}

// Only a text equal to the separator text makes a separator, which is disabled as well. A null
// text becomes the empty text.
SysMenuItem make_item(const char *text) {
    SysMenuItem it;
    it.text = text ? text : "";
    if (it.text == SYSMENU_SEPARATOR_TEXT) {
        it.separator = true;
        it.enabled = false;
    }
    return it;
}

// The item text rules for appended and inserted items, applied in the
// caller's buffer as the older system did: the empty text becomes one
// space; a text that begins with "-" and is longer than one character
// gets a space in front, so that it does not show as a separator.
std::string adjusted(char *text) {
    std::string t = text ? text : "";
    if (t.empty()) {
        t = " ";
        // Writes two bytes, the space and the end mark, so even an empty text needs a buffer with
        // room for both.
        if (text) std::strcpy(text, " ");
    } else if (t.size() > 1 && t[0] == '-') {
        // Only the returned copy gets the space: "-Open" is stored as " -Open" while the caller's
        // buffer keeps its text. A lone "-" stays as it is.
        t = " " + t;
    }
    return t;
}

// Counts the items that open no submenu. An item with a submenu adds that submenu's count instead
// of itself: three items, one of them opening a submenu of four, give 2 + 4 = 6, and an empty
// submenu adds 0.
int leaf_count(t_sysmenu *m) {
    int n = 0;
    for (const SysMenuItem &it : m->items) n += it.submenu && valid(it.submenu) ? leaf_count(it.submenu) : 1;
    return n;
}

} // namespace

namespace zamsysmenu {

// This is the live list and not a copy, so it changes under a caller that holds it while menus are
// inserted or deleted.
const std::vector<t_sysmenu *> &barmenus() { return s_bar; }

void populate(t_sysmenu *menu) {
    t_object *zam = gensym("zam")->s_thing;
    // The handler may change the menu's items, so callers must look at the items again afterwards
    // and keep no pointer or reference to one across this call.
    if (zam && valid(menu)) object_method(zam, gensym("updatemenu"), menu);
}

void setbarlistener(std::function<void()> fn) { s_barlistener = std::move(fn); }

void setpopup(PopupFn fn) { s_popup = std::move(fn); }

std::string shortcuttext(const SysMenuItem &it) {
    // The submenu marker is kept in the same field as the Command character, so it has to be ruled
    // out before the field is read as a key.
    if ((!it.cmdchar && !it.glyph) || it.submenu || it.cmdchar == SYSMENU_SUBMENU_CMDCHAR) return "";
    // Command is the Ctrl key here, Option the Alt key, Control Super.
    std::string t = "Ctrl+";
    if (it.modifiers & 1) t += "Shift+";
    if (it.modifiers & 2) t += "Alt+";
    if (it.modifiers & 4) t += "Super+";
    // A glyph wins over a character when an item has both, as it does in has_shortcut.
    if (it.glyph == 23) return t + "Backspace";
    const char c = static_cast<char>(it.cmdchar);
    // Only a to z change, so cmdchar 'k' with modifiers 1 gives "Ctrl+Shift+K", while a digit or a
    // sign shows as it is.
    t += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return t;
}

} // namespace zamsysmenu


namespace {

bool has_shortcut(const SysMenuItem &it, int key, short modifiers) {
    // The three modifier bits must agree exactly: an item with Shift does not answer the plain
    // key, nor the other way round. Higher bits are ignored.
    if (it.separator || it.submenu || (it.modifiers & 7) != (modifiers & 7)) return false;
    if (key == 8) return it.glyph == 23;
    if (it.glyph || !it.cmdchar || it.cmdchar == SYSMENU_SUBMENU_CMDCHAR) return false;
    // runshortcut has already lowered the key, so the item's character is lowered to match: 'K' is
    // 75, and 75 + 32 = 107 is 'k'.
    const int c = it.cmdchar >= 'A' && it.cmdchar <= 'Z' ? it.cmdchar + 32 : it.cmdchar;
    return c == key;
}

// Searches depth first in item order and stops at the first match. True means that the shortcut
// was found, even if its item is disabled and nothing ran.
bool find_shortcut(t_sysmenu *menu, int key, short modifiers, int depth) {
    // The depth limit ends the search when submenus lead back to one another.
    if (!valid(menu) || depth > 16) return false;
    for (size_t i = 0; i < menu->items.size(); i++) {
        if (menu->items[i].submenu) {
            if (find_shortcut(menu->items[i].submenu, key, modifiers, depth + 1)) return true;
            continue;
        }
        if (!has_shortcut(menu->items[i], key, modifiers)) continue;
        // The menu is brought up to date for the front window, as when it
        // opens, so that a disabled command does not run.
        zamsysmenu::populate(menu);
        // The update may have disposed the menu or shortened it, so both are checked before the
        // index is used again. The key still counts as handled.
        if (!valid(menu) || i >= menu->items.size()) return true;
        if (menu->items[i].enabled) zamsysmenu::choose(menu, static_cast<short>(i + 1));
        return true;
    }
    return false;
}

} // namespace

bool zamsysmenu::runshortcut(int key, short modifiers) {
    // Shift arrives in modifiers, so the case of the character carries nothing and 'K' is treated
    // as 'k'.
    if (key >= 'A' && key <= 'Z') key += 32;
    // The loop walks a copy, so it does not depend on s_bar while update handlers and commands run
    // that may alter the bar.
    const std::vector<t_sysmenu *> bar = s_bar;
    for (t_sysmenu *m : bar)
        if (find_shortcut(m, key, modifiers, 0)) return true;
    return false;
}

void zamsysmenu::choose(t_sysmenu *menu, short position) {
    SysMenuItem *it = item(menu, position);
    // Items without a command id do nothing when chosen. The id is read before the command runs,
    // so the command itself may change or dispose this menu.
    if (!it || !it->cmdid) return;
    // The command runs for the front window.
    interface_process(static_cast<t_atom_long>(it->cmdid), interface_gettopwindow());
}

extern "C" {

// Position, counted from 1, of the item that sysmenu_sethelptext writes. The default is the item
// that sysmenu_gethelp makes.
short g_zam_helpitem = 1;

// ---- Menus and the menu bar ----

t_sysmenu *sysmenu_new(short id, const char *title) {
    auto *m = new t_sysmenu;
    m->id = id;
    // A title that is not valid UTF-8 is dropped and the menu keeps an empty one.
    if (title && charset_isvalidutf8(title, 0, nullptr)) m->title = title;
    s_menus.push_back(m);
    return m;
}

void sysmenu_dispose(t_sysmenu *menu) {
    if (!valid(menu)) return;
    erase(s_menus, menu);
    // Noted before the erase below, which would lose the answer. The listener is called at the
    // very end, when no list holds the freed menu.
    const bool inbar = std::find(s_bar.begin(), s_bar.end(), menu) != s_bar.end();
    erase(s_bar, menu);
    erase(s_submenus, menu);
    // Items that opened this menu lose the pointer but keep their marker character and mark, so
    // sysmenu_getsubmenu can still find another menu with the same id.
    for (t_sysmenu *m : s_menus)
        for (SysMenuItem &it : m->items)
            if (it.submenu == menu) it.submenu = nullptr;
    if (s_help == menu) s_help = nullptr;
    if (s_tracked == menu) s_tracked = nullptr;
    delete menu;
    if (inbar) bar_changed();
}

// With a bar of ids 1, 2, 3, a beforeid of 2 gives 1, new, 2, 3. A beforeid of 0, or one that no
// menu of the bar has, puts the menu at the end; -1 means the submenu list.
void sysmenu_insert(t_sysmenu *menu, short beforeid) {
    if (!valid(menu)) return;
    if (beforeid == -1) {
        if (std::find(s_submenus.begin(), s_submenus.end(), menu) == s_submenus.end()) s_submenus.push_back(menu);
        return;
    }
    // A menu already in the bar keeps its place, whatever beforeid says.
    if (std::find(s_bar.begin(), s_bar.end(), menu) != s_bar.end()) return;
    auto at = s_bar.end();
    if (beforeid != 0)
        at = std::find_if(s_bar.begin(), s_bar.end(), [beforeid](t_sysmenu *m) { return m->id == beforeid; });
    s_bar.insert(at, menu);
    bar_changed();
}

void sysmenu_insertsubmenu(t_sysmenu *menu) { sysmenu_insert(menu, -1); }

// Takes every menu with this id out of the bar and the submenu list but frees none: they stay
// valid, and sysmenu_menufromid still finds them.
void sysmenu_delete(short id) {
    const size_t before = s_bar.size();
    s_bar.erase(std::remove_if(s_bar.begin(), s_bar.end(), [id](t_sysmenu *m) { return m->id == id; }), s_bar.end());
    s_submenus.erase(std::remove_if(s_submenus.begin(), s_submenus.end(), [id](t_sysmenu *m) { return m->id == id; }),
                     s_submenus.end());
    if (s_bar.size() != before) bar_changed();
}

// Works through the id, so other menus that share it leave the lists too.
void sysmenu_deletemh(t_sysmenu *menu) {
    if (valid(menu)) sysmenu_delete(menu->id);
}

short sysmenu_getid(t_sysmenu *menu) { return valid(menu) ? menu->id : 0; }

// Ids need not be unique, so the order decides: a menu in the bar comes before one in the submenu
// list, and both before a menu that is in neither.
t_sysmenu *sysmenu_menufromid(short id) {
    for (t_sysmenu *m : s_bar)
        if (m->id == id) return m;
    for (t_sysmenu *m : s_submenus)
        if (m->id == id) return m;
    for (t_sysmenu *m : s_menus)
        if (m->id == id) return m;
    return nullptr;
}

t_sysmenu *sysmenu_getnew(short) { return nullptr; }
t_sysmenubar *sysmenu_getnewbar(short) { return nullptr; }

void sysmenu_clearbar(void) {
    s_bar.clear();
    bar_changed();
}

void sysmenu_setbar(t_sysmenubar *bar) {
    if (!bar) return;
    s_bar.clear();
    // A bar from sysmenu_getbar is a snapshot, so menus disposed since it was taken are left out
    // here. The snapshot itself remains the caller's.
    for (t_sysmenu *m : bar->menus)
        if (valid(m)) s_bar.push_back(m);
    bar_changed();
}

t_sysmenubar *sysmenu_getbar(void) {
    auto *b = new t_sysmenubar;
    b->menus = s_bar;
    return b;
}

// Frees the snapshot only; its menus live on.
void sysmenu_destroybar(t_sysmenubar *bar) { delete bar; }

void sysmenu_drawbar(void) { bar_changed(); }

void sysmenu_hilite(short id) { s_hilite = id; }

void sysmenu_gettitle(t_sysmenu *menu, char *buffer) { copy_out(valid(menu) ? menu->title : "", buffer); }

void sysmenu_setfont(t_sysmenu *menu, short *font, short *size) {
    if (!valid(menu) || !font || !size) return;
    // The caller's variables receive the old font and size, so a second call with the same
    // variables puts them back.
    std::swap(menu->font, *font);
    std::swap(menu->size, *size);
}

t_atom_long sysmenu_gethelp(t_sysmenu **menu) {
    if (!menu) return -1;
    if (!s_help) {
        s_help = sysmenu_new(static_cast<short>(-32000), "Help");
        s_help->items.push_back(make_item("Zam Help"));
        s_help->items.back().enabled = false;
        // Goes to the end of the bar as it stands at that moment, which also calls the bar
        // listener.
        sysmenu_insert(s_help, 0);
    }
    *menu = s_help;
    return 0;
}

t_atom_long sysmenu_sethelptext(const char *text) {
    t_sysmenu *help = nullptr;
    if (const t_atom_long err = sysmenu_gethelp(&help)) return err;
    if (g_zam_helpitem < 1) return -1;
    while (static_cast<short>(help->items.size()) < g_zam_helpitem) help->items.push_back(make_item(" "));
    // Taken only after the padding, since adding items can move them in memory. With
    // g_zam_helpitem 3 and one item present, two blank items are added and the second of them gets
    // the text.
    SysMenuItem &it = help->items[static_cast<size_t>(g_zam_helpitem - 1)];
    it.text = text ? text : "Zam Help";
    it.enabled = text != nullptr;
    return 0;
}

void sysmenu_setreference(t_sysmenu *menu, t_uint32 tag, t_ptr_uint value) {
    if (valid(menu)) menu->refs[tag] = value;
}

// Returns 0 for an unknown tag, which cannot be told from a stored 0.
t_ptr_uint sysmenu_getreference(t_sysmenu *menu, t_uint32 tag) {
    if (!valid(menu)) return 0;
    auto it = menu->refs.find(tag);
    return it == menu->refs.end() ? 0 : it->second;
}

void sysmenu_copyitems(t_sysmenu *source, short first, short count, t_sysmenu *destination, short after) {
    if (!valid(source) || !valid(destination) || first < 1 || count < 1) return;
    const size_t from = static_cast<size_t>(first - 1);
    if (from >= source->items.size()) return;
    const size_t to = std::min(source->items.size(), from + static_cast<size_t>(count));
    // Copied out first because source and destination may be the same menu, where inserting would
    // invalidate the range being read. With first 2 and count 3, indexes 1 to 3 are taken. The
    // copies share their submenus and command ids with the originals.
    std::vector<SysMenuItem> copies(source->items.begin() + static_cast<long>(from),
                                    source->items.begin() + static_cast<long>(to));
    const size_t at = std::min(destination->items.size(), static_cast<size_t>(after < 0 ? 0 : after));
    destination->items.insert(destination->items.begin() + static_cast<long>(at), copies.begin(), copies.end());
}

// ---- Items by position ----

short sysmenu_itemcount(t_sysmenu *menu) { return valid(menu) ? static_cast<short>(menu->items.size()) : 0; }

void sysmenu_appenditem(t_sysmenu *menu, char *text) {
    // Positions are passed as short, so 32767 items are the most that can be addressed.
    if (!valid(menu) || menu->items.size() >= 32767) return;
    const size_t n = text ? std::strlen(text) : 0;
    // A text whose next-to-last character is "/" (a Command-key text of
    // the older system) and whose first is not a digit goes in unchanged.
    if (n >= 2 && text[n - 2] == '/' && !(text[0] >= '0' && text[0] <= '9')) {
        sysmenu_appendrawitem(menu, text);
        return;
    }
    SysMenuItem it;
    it.text = adjusted(text);
    menu->items.push_back(it);
}

void sysmenu_appendrawitem(t_sysmenu *menu, const char *text) {
    if (!valid(menu) || menu->items.size() >= 32767) return;
    menu->items.push_back(make_item(text));
}

void sysmenu_insertitem(t_sysmenu *menu, short after, char *text) {
    if (!valid(menu) || menu->items.size() >= 32767) return;
    SysMenuItem it;
    it.text = adjusted(text);
    // An after of 0 or less puts the item in front; one past the end appends it.
    const size_t at = std::min(menu->items.size(), static_cast<size_t>(after < 0 ? 0 : after));
    menu->items.insert(menu->items.begin() + static_cast<long>(at), it);
}

void sysmenu_appendseparator(t_sysmenu *menu) { sysmenu_appendrawitem(menu, SYSMENU_SEPARATOR_TEXT); }

void sysmenu_settext(t_sysmenu *menu, short n, const char *text) {
    SysMenuItem *it = item(menu, n);
    // Text that is null or not valid UTF-8 leaves the old text in place. The separator flag is not
    // touched either way.
    if (!it || !text || !charset_isvalidutf8(text, 0, nullptr)) return;
    it->text = text;
}

void sysmenu_gettext(t_sysmenu *menu, short n, char *buffer) {
    SysMenuItem *it = item(menu, n);
    copy_out(it ? it->text : "", buffer);
}

void sysmenu_setitem(t_sysmenu *menu, short n, short flag) {
    if (SysMenuItem *it = item(menu, n)) it->enabled = flag != 0;
}

void sysmenu_checkitem(t_sysmenu *menu, short n, short flag) {
    // Only the low byte of the flag counts, so 0x100 clears the mark.
    if (SysMenuItem *it = item(menu, n)) it->mark = static_cast<short>(flag & 0xff) ? 0x12 : 0;
}

void sysmenu_setmark(t_sysmenu *menu, short n, short mark) {
    if (SysMenuItem *it = item(menu, n)) it->mark = mark;
}

void sysmenu_getmark(t_sysmenu *menu, short n, short *mark) {
    if (!mark) return;
    SysMenuItem *it = item(menu, n);
    *mark = it ? it->mark : 0;
}

void sysmenu_getcheck(t_sysmenu *menu, short n, short *mark) { sysmenu_getmark(menu, n, mark); }

void sysmenu_setcmd(t_sysmenu *menu, short n, short key) {
    if (SysMenuItem *it = item(menu, n)) it->cmdchar = key;
}

void sysmenu_getcmd(t_sysmenu *menu, short n, short *key) {
    if (!key) return;
    SysMenuItem *it = item(menu, n);
    *key = it ? it->cmdchar : 0;
}

void sysmenu_setcmdmod(t_sysmenu *menu, short n, short modifiers) {
    if (SysMenuItem *it = item(menu, n)) it->modifiers = static_cast<short>(modifiers & 7);
}

void sysmenu_setshortcut(t_sysmenu *menu, short n, short present, t_atom_long key, short modifiers, short,
                         short glyph) {
    // Without a shortcut to set, the item keeps what it had. Likewise, modifiers of 0 below leave
    // the earlier ones, and a glyph leaves the character.
    if (present != 1) return;
    SysMenuItem *it = item(menu, n);
    if (!it) return;
    if (glyph) it->glyph = glyph;
    else it->cmdchar = static_cast<short>(key);
    if (modifiers) it->modifiers = static_cast<short>(modifiers & 7);
}

void sysmenu_seticon(t_sysmenu *menu, short n, short icon) {
    if (SysMenuItem *it = item(menu, n)) it->icon = icon;
}

void sysmenu_deleteitem(t_sysmenu *menu, short n) {
    if (item(menu, n)) menu->items.erase(menu->items.begin() + (n - 1));
}

void sysmenu_deleteitemsfrom(t_sysmenu *menu, short n) {
    // Item n goes too: with five items and n = 3, two remain. Submenus opened by the removed items
    // are not disposed.
    if (item(menu, n)) menu->items.erase(menu->items.begin() + (n - 1), menu->items.end());
}

void sysmenu_deleteallitems(t_sysmenu *menu) {
    if (valid(menu)) menu->items.clear();
}

void sysmenu_assignsubmenu(t_sysmenu *menu, short n, t_sysmenu *submenu) {
    SysMenuItem *it = item(menu, n);
    if (!it || !valid(submenu) || submenu == menu) return;
    // The marker character tells sysmenu_getsubmenu that the item opens a menu, and the mark holds
    // its id. A later sysmenu_setcmd or sysmenu_setmark overwrites these.
    it->submenu = submenu;
    it->cmdchar = SYSMENU_SUBMENU_CMDCHAR;
    it->mark = submenu->id;
    sysmenu_insert(submenu, -1);
}

short sysmenu_getsubmenu(t_sysmenu *menu, short n, t_sysmenu **submenu) {
    SysMenuItem *it = item(menu, n);
    if (!it || !submenu || it->cmdchar != SYSMENU_SUBMENU_CMDCHAR) return 0;
    // The pointer comes first. The id in the mark serves items that were given the marker and mark
    // by separate calls, or whose submenu has been disposed.
    t_sysmenu *sub = it->submenu && valid(it->submenu) ? it->submenu : sysmenu_menufromid(it->mark);
    if (!sub) return 0;
    *submenu = sub;
    return 1;
}

short sysmenu_itemsubcount(t_sysmenu *menu) {
    return valid(menu) ? static_cast<short>(std::min(leaf_count(menu), 32767)) : 0;
}

void sysmenu_appendaccessories(t_sysmenu *) {}

// ---- Items by command id ----

void sysmenu_cmdid_set(t_sysmenu *menu, short n, t_uint32 id) {
    if (SysMenuItem *it = item(menu, n)) it->cmdid = id;
}

// Like the other calls by command id, this reaches only the first item with the id; copies in
// later menus keep their state.
void sysmenu_cmdid_enable(t_uint32 id, short flag) {
    if (SysMenuItem *it = by_cmdid(id)) it->enabled = flag != 0;
}

void sysmenu_cmdid_check(t_uint32 id, short flag) {
    if (SysMenuItem *it = by_cmdid(id)) it->mark = static_cast<short>(flag & 0xff) ? 0x12 : 0;
}

void sysmenu_cmdid_getcheck(t_uint32 id, short *mark) {
    if (!mark) return;
    SysMenuItem *it = by_cmdid(id);
    *mark = it ? it->mark : 0;
}

void sysmenu_cmdid_settext(t_uint32 id, const char *text) {
    SysMenuItem *it = by_cmdid(id);
    if (it && text && charset_isvalidutf8(text, 0, nullptr)) it->text = text;
}

void sysmenu_cmdid_gettext(t_uint32 id, char *buffer) {
    SysMenuItem *it = by_cmdid(id);
    copy_out(it ? it->text : "", buffer);
}

void sysmenu_cmdid_setcmd(t_uint32 id, short key) {
    if (SysMenuItem *it = by_cmdid(id)) it->cmdchar = key;
}

void sysmenu_cmdid_seticonindex(t_uint32 id, short icon) {
    if (SysMenuItem *it = by_cmdid(id)) it->icon = icon;
}

void sysmenu_cmdid_delete(t_uint32 id) {
    t_sysmenu *owner = nullptr;
    short position = 0;
    if (by_cmdid(id, &owner, &position)) sysmenu_deleteitem(owner, position);
}

// ---- Pop-up menus and tracking ----

t_atom_long sysmenu_popup(t_sysmenu *menu, short top, short left, short item) {
    if (!valid(menu)) return 0;
    // Puts the menu in the submenu list, where sysmenu_menufromid looks before it tries the
    // remaining menus.
    sysmenu_insert(menu, -1);
    // The application's command handler does not see the choice: the
    // caller runs the chosen command itself.
    const std::pair<t_sysmenu *, short> chosen =
        s_popup ? s_popup(menu, top, left, item) : zamsysmenu::showpopup(menu, top, left, item);
    if (!chosen.first || chosen.second < 1) return 0;
    // The menu id fills the upper 16 bits and the position the lower: id 5 and item 3 give
    // 0x00050003. The unsigned casts keep the sign of a negative id out of the other bits.
    return static_cast<t_atom_long>((static_cast<t_uint32>(static_cast<unsigned short>(chosen.first->id)) << 16) |
                                    static_cast<unsigned short>(chosen.second));
}

t_uint32 sysmenu_cmdid_popup(t_sysmenu *menu, short top, short left, short item) {
    const t_atom_long chosen = sysmenu_popup(menu, top, left, item);
    if (!chosen) return 0;
    t_sysmenu *m = sysmenu_menufromid(static_cast<short>((static_cast<t_uint32>(chosen) >> 16) & 0xffff));
    // The parameter hides the function item, hence the "::". The position is at most 32767, so the
    // remainder leaves it unchanged.
    SysMenuItem *it = ::item(m, static_cast<short>((chosen & 0xffff) % 32768));
    return it ? it->cmdid : 0;
}

void sysmenu_track(t_sysmenu *menu, method fn) {
    if (fn) {
        s_tracked = menu;
        // Only one queue element exists at a time, so the earlier one is freed before it is
        // replaced.
        if (s_trackq) qelem_free(s_trackq);
        s_trackq = static_cast<t_qelem *>(qelem_new(menu, fn));
        if (s_trackq) qelem_set(s_trackq);
    } else {
        if (s_trackq) qelem_free(s_trackq);
        s_trackq = nullptr;
        s_tracked = nullptr;
    }
}

void sysmenu_keeptracking(void) {
    // A queue element runs once for each time it is set, so the tracking function has to call this
    // to be run again.
    if (s_trackq) qelem_set(s_trackq);
}

// The toolkit does not report the highlighted item of an open menu, so no
// menu counts as being tracked.
t_atom_long sysmenu_trackeditem(t_sysmenu *) { return 0; }

short sysmenu_gettrackitem(void) { return static_cast<short>(sysmenu_trackeditem(s_tracked) & 0xffff); }

void sysmenu_init(void) {}
void sysmenu_accessory(void) {}
void sysmenu_restorehook(void) {}
t_atom_long sysmenu_systemedit(void) { return 0; }
t_atom_long sysmenu_sethook(void) { return 0; }
t_atom_long sysmenu_popupitem(void) { return 0; }

} // extern "C"
