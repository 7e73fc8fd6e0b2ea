// Menus, the menu bar and toolbars as the interface file defines them:
// menu records whose items name commands, earlier menus (submenus) or
// separators, each with its native menu; the application menu bar; and
// toolbars whose items name commands or menus.  Main thread.
#include "jpatcherlib/commands/commands_internal.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"

#include <cstring>
#include <unordered_map>

namespace {

t_class *s_menu_class = nullptr;
t_class *s_bar_class = nullptr;
t_class *s_toolbar_class = nullptr;
t_class *s_toolbaritem_class = nullptr;
// The keys are interned symbols, so two ids are equal exactly when their pointers are. Both tables
// stay null until menu_classes_init runs, and the lookups answer null until then.
std::unordered_map<t_symbol *, t_jmenu *> *s_menus = nullptr;
std::unordered_map<t_symbol *, t_jtoolbar *> *s_toolbars = nullptr;
t_jmenubar *s_appbar = nullptr;
// Native menu ids are handed out from 256.
short s_next_native = 256;

constexpr t_uint32 kCreator = ZAM_FOURCC('z', 'a', 'm', '2');
constexpr t_uint32 kMenuTag = ZAM_FOURCC('j', 'm', 'e', 'n');

t_symbol *empty() { return gensym(""); }

void menu_free(t_jmenu *x) {
    if (s_menus) {
        // Erase the entry only if it still points at this record. When jmenu_new replaces a menu,
        // the id may already belong to the new record by the time the old one is freed, and
        // erasing by id alone would lose the new one.
        auto it = s_menus->find(x->m_id);
        if (it != s_menus->end() && it->second == x) s_menus->erase(it);
    }
    if (x->m_items) {
        const t_atom_long n = linklist_getsize(x->m_items);
        for (t_atom_long i = 0; i < n; i++) {
            auto *it = static_cast<t_jmenuitem *>(linklist_getindex(x->m_items, i));
            commands::forget_item(it);
            if (it && it->i_command) jcommand_deletereference(it->i_command, x);
            sysmem_freeptr(it);
        }
        // The loop has already freed the items, so only the list itself goes here.
        linklist_chuck(x->m_items);
    }
    // The native menu's reference holds this record's address. It is set to 0 before the disposal
    // so that nothing reaches freed memory through it.
    if (x->m_native) {
        sysmenu_setreference(x->m_native, kMenuTag, 0);
        sysmenu_dispose(x->m_native);
    }
}

void bar_free(t_jmenubar *x) {
    // The bar does not own its menus: only the list goes, and the records stay in s_menus.
    if (x->b_menus) linklist_chuck(x->b_menus);
    if (s_appbar == x) s_appbar = nullptr;
}

void toolbar_free(t_jtoolbar *x) {
    if (s_toolbars) {
        auto it = s_toolbars->find(x->t_id);
        if (it != s_toolbars->end() && it->second == x) s_toolbars->erase(it);
    }
    if (x->t_items) object_free(x->t_items);
}

// The item comes zeroed, so its id, command and submenu are unset until the caller fills them in.
// It is plain memory and not an object, which is why menu_free releases it with sysmem_freeptr. It
// belongs to no list until append_item is called.
t_jmenuitem *new_item(t_jmenu *menu, t_int32 kind) {
    auto *it = static_cast<t_jmenuitem *>(sysmem_newptrclear(sizeof(t_jmenuitem)));
    if (!it) return nullptr;
    it->i_kind = kind;
    it->i_menu = menu;
    it->i_enabled = 1;
    return it;
}

// Appends an item to the menu and to its native menu: a separator line,
// or the text as it stands (a text of exactly "-" is a separator line too),
// then the command id, shortcut and check mark of a command item (an
// enumerated item has neither) and the submenu of a submenu item.
void append_item(t_jmenu *menu, t_jmenuitem *it, const char *text, bool enumerated = false) {
    linklist_append(menu->m_items, it);
    if (it->i_kind == JMENUITEM_SEPARATOR || !std::strcmp(text, "-")) {
        sysmenu_appendseparator(menu->m_native);
    } else {
        char buf[512];
        strncpy_zero(buf, text, sizeof buf);
        sysmenu_appenditem(menu->m_native, buf);
    }
    // Native positions count from 1, so right after an append the item count is the new item's
    // position: the third item gets 3. The calls below address the item by this number.
    it->i_position = sysmenu_itemcount(menu->m_native);
    if (it->i_kind == JMENUITEM_COMMAND && it->i_command) {
        t_jcommand *c = it->i_command;
        // The id belongs to the item, not to the command. A command that stands in two menus gets
        // two ids, and the registration below leads from each id to both the command and the item.
        it->i_id = static_cast<t_int32>(jmenu_id_new());
        sysmenu_cmdid_set(menu->m_native, it->i_position, static_cast<t_uint32>(it->i_id));
        if (!enumerated) {
            it->i_shortcut = c->c_shortcut;
            if (c->c_shortcut.present)
                sysmenu_setshortcut(menu->m_native, it->i_position, 1, c->c_shortcut.key, c->c_shortcut.modifiers,
                                    0, c->c_shortcut.glyph);
            if (c->c_state == 1) sysmenu_checkitem(menu->m_native, it->i_position, 1);
        }
        jmenu_id_register(it->i_id, c, it);
    }
    if (it->i_kind == JMENUITEM_SUBMENU && it->i_submenu)
        sysmenu_assignsubmenu(menu->m_native, it->i_position, it->i_submenu->m_native);
    if (!it->i_enabled) sysmenu_setitem(menu->m_native, it->i_position, 0);
}

// Null for an atom that is not a symbol; jmenu_addsymarray and jmenubar_new skip such atoms, while
// jtoolbar_new turns them into an empty name.
t_symbol *atom_name(const t_atom *a) { return atom_gettype(a) == A_SYM ? atom_getsym(a) : nullptr; }

} // namespace

namespace commands {

// The constructors of menus, bars and toolbars all call this first, so no separate start-up call
// has to come before them. Once the menu class exists, further calls return at once.
void menu_classes_init() {
    if (s_menu_class) return;
    t_symbol *nobox = gensym("nobox");
    s_menu_class = class_new("menu", nullptr, as_method(menu_free), sizeof(t_jmenu), nullptr, 0);
    s_bar_class = class_new("jmenubar", nullptr, as_method(bar_free), sizeof(t_jmenubar), nullptr, 0);
    s_toolbar_class = class_new("toolbar", nullptr, as_method(toolbar_free), sizeof(t_jtoolbar), nullptr, 0);
    s_toolbaritem_class = class_new("toolbaritem", nullptr, nullptr, sizeof(t_jtoolbaritem), nullptr, 0);
    dispatch_classes_init(s_menu_class);
    enum_classes_init();
    for (t_class *c : {s_menu_class, s_bar_class, s_toolbar_class, s_toolbaritem_class})
        if (c) class_register(nobox, c);
    s_menus = new std::unordered_map<t_symbol *, t_jmenu *>;
    s_toolbars = new std::unordered_map<t_symbol *, t_jtoolbar *>;
}

} // namespace commands

extern "C" {

t_jmenu *jmenu_new(t_symbol *id, t_symbol *label, t_symbol *enabler, t_symbol *icon, t_symbol *downicon,
                   t_symbol *caption, t_symbol *downcaption, t_symbol *defaultcommand, t_atom_long navkey,
                   t_atom_long count, t_atom *names) {
    commands::menu_classes_init();
    if (!s_menu_class) return nullptr;
    auto *x = static_cast<t_jmenu *>(object_alloc(s_menu_class));
    if (!x) return nullptr;
    x->m_id = id ? id : empty();
    x->m_label = label ? label : empty();
    // The application menu's title is the apple mark.
    if (x->m_label == gensym("<apple>")) x->m_label = gensym("\x14");
    x->m_enabler = enabler ? enabler : empty();
    x->m_icon = icon;
    x->m_downicon = downicon;
    x->m_caption = caption;
    x->m_downcaption = downcaption;
    x->m_defaultcommand = defaultcommand;
    x->m_navkey = static_cast<t_int32>(navkey);
    x->m_items = linklist_new();
    if (x->m_items) linklist_flags(x->m_items, 1);
    x->m_flags = 0;
    x->m_insertpoint = 0;
    // An earlier menu of the same id is handed to retire and its slot is then overwritten. This
    // holds whether the old record is freed at once or later, because menu_free erases only an
    // entry that is its own.
    auto earlier = s_menus->find(x->m_id);
    if (earlier != s_menus->end()) commands::retire(&earlier->second->m_ob);
    (*s_menus)[x->m_id] = x;
    // The native menu must exist before the names are added, since append_item writes into it. Ids
    // run 256, 257 and so on, one for each menu made.
    x->m_native = sysmenu_new(s_next_native++, x->m_label->s_name);
    sysmenu_setreference(x->m_native, kMenuTag, reinterpret_cast<t_ptr_uint>(x));
    jmenu_addsymarray(x, count, names);
    return x;
}

// Each name is tried as a separator, then as a command, then as a menu, so a name that is both a
// command and a menu gives the command. A submenu must already be in s_menus, otherwise the name
// is reported and skipped. The new menu is in the table by now too, so the test against x keeps it
// from becoming its own submenu.
void jmenu_addsymarray(t_jmenu *x, t_atom_long count, t_atom *names) {
    if (!x || !names) return;
    for (t_atom_long i = 0; i < count; i++) {
        t_symbol *s = atom_name(names + i);
        if (!s) continue;
        if (s == gensym("-")) {
            jmenu_addseparator(x);
        } else if (t_jcommand *c = jcommand_lookup(s)) {
            jmenu_add(x, c);
        } else if (t_jmenu *sub = jmenu_lookup(s); sub && sub != x) {
            // The enabler is the name of a command, and the empty symbol stands for none.
            t_jcommand *en = sub->m_enabler != empty() ? jcommand_lookup(sub->m_enabler) : nullptr;
            jmenu_addsubmenu(x, sub, en);
        } else {
            error("jmenu: %s: reference to undefined command or submenu", s->s_name);
        }
    }
}

// A null result is not always a failure: an enumerated command also returns null, because
// jmenu_enumerate supplies its items and there is no single one to return.
t_jmenuitem *jmenu_add(t_jmenu *x, t_jcommand *command) {
    if (!x || !command) return nullptr;
    jcommand_addreference(command, x);
    // Enumerated commands are filled in by their enumerator.
    if (command->c_enummsg && command->c_enummsg != empty()) {
        jmenu_enumerate(x, command);
        return nullptr;
    }
    t_jmenuitem *it = new_item(x, JMENUITEM_COMMAND);
    if (!it) return nullptr;
    it->i_command = command;
    // Without a default given to jmenu_new, the first plain command added becomes the default. A
    // toolbar item that names this menu takes its command from here.
    if (!x->m_defaultcommand) x->m_defaultcommand = command->c_message;
    append_item(x, it, command->c_label->s_name);
    return it;
}

// The command here is the submenu's enabler and may be null. As the kind is JMENUITEM_SUBMENU,
// append_item gives the item no command id, shortcut or check mark.
t_jmenuitem *jmenu_addsubmenu(t_jmenu *x, t_jmenu *submenu, t_jcommand *command) {
    if (!x || !submenu) return nullptr;
    t_jmenuitem *it = new_item(x, JMENUITEM_SUBMENU);
    if (!it) return nullptr;
    it->i_submenu = submenu;
    it->i_command = command;
    if (command) jcommand_addreference(command, submenu);
    append_item(x, it, submenu->m_label->s_name);
    return it;
}

t_jmenuitem *jmenu_addseparator(t_jmenu *x) {
    if (!x) return nullptr;
    t_jmenuitem *it = new_item(x, JMENUITEM_SEPARATOR);
    if (!it) return nullptr;
    append_item(x, it, "-");
    return it;
}

t_jmenu *jmenu_lookup(t_symbol *id) {
    if (!s_menus || !id) return nullptr;
    auto it = s_menus->find(id);
    return it == s_menus->end() ? nullptr : it->second;
}

// Menus must be made before the bar that names them, since a name that finds no menu is passed
// over without a message. The new bar does not become the application's bar until set_appbar is
// called with it.
t_jmenubar *jmenubar_new(t_symbol *id, t_atom_long count, t_atom *names) {
    commands::menu_classes_init();
    if (!s_bar_class) return nullptr;
    auto *x = static_cast<t_jmenubar *>(object_alloc(s_bar_class));
    if (!x) return nullptr;
    x->b_id = id ? id : empty();
    x->b_menus = linklist_new();
    if (x->b_menus) linklist_flags(x->b_menus, 1);
    for (t_atom_long i = 0; names && i < count; i++)
        if (t_symbol *s = atom_name(names + i))
            if (t_jmenu *m = jmenu_lookup(s)) jmenubar_addmenu(x, m);
    return x;
}

void jmenubar_addmenu(t_jmenubar *x, t_jmenu *menu) {
    if (!x || !menu) return;
    linklist_append(x->b_menus, menu);
    if (menu->m_id == gensym("helpmenu")) {
        // The items join the system Help menu, which the record uses from
        // now on as its native menu.
        t_sysmenu *help = nullptr;
        // Without a system Help menu the record keeps its own native menu and stays in the bar's
        // list, but is not inserted in the native menu bar.
        if (sysmenu_gethelp(&help) != 0 || !help) return;
        sysmenu_setreference(help, kMenuTag, reinterpret_cast<t_ptr_uint>(menu));
        sysmenu_copyitems(menu->m_native, 1, sysmenu_itemcount(menu->m_native), help, sysmenu_itemcount(help));
        // The old native menu is the source of the copy, so it can be disposed of only after the
        // items have moved.
        sysmenu_dispose(menu->m_native);
        menu->m_native = help;
        return;
    }
    sysmenu_insert(menu->m_native, 0);
}

t_jmenubar *jmenubar_getapplication(void) { return s_appbar; }

t_jtoolbar *jtoolbar_new(t_symbol *id, t_atom_long count, t_atom *names) {
    commands::menu_classes_init();
    if (!s_toolbar_class) return nullptr;
    auto *x = static_cast<t_jtoolbar *>(object_alloc(s_toolbar_class));
    if (!x) return nullptr;
    x->t_id = id ? id : empty();
    x->t_items = linklist_new();
    auto earlier = s_toolbars->find(x->t_id);
    if (earlier != s_toolbars->end()) commands::retire(&earlier->second->t_ob);
    (*s_toolbars)[x->t_id] = x;
    // An atom that is not a symbol still adds an item, with an empty name, so the items keep step
    // with the positions in the array.
    for (t_atom_long i = 0; names && i < count; i++) {
        t_symbol *name = atom_name(names + i);
        jtoolbar_appendcommand(x, name ? name : empty());
    }
    return x;
}

// Returns 0 when the item was added and -1 otherwise. The name is resolved once, at this moment:
// first as a command, then as a menu, whose default command is used. A name that matches neither
// is still added, with both pointers null, and still returns 0.
t_atom_long jtoolbar_appendcommand(t_jtoolbar *x, t_symbol *name) {
    if (!x || !x->t_items || !s_toolbaritem_class) return -1;
    auto *item = static_cast<t_jtoolbaritem *>(object_alloc(s_toolbaritem_class));
    if (!item) return -1;
    item->t_name = name ? name : empty();
    item->t_command = jcommand_lookup(item->t_name);
    item->t_menu = nullptr;
    if (!item->t_command) {
        item->t_menu = jmenu_lookup(item->t_name);
        if (item->t_menu && item->t_menu->m_defaultcommand)
            item->t_command = jcommand_lookup(item->t_menu->m_defaultcommand);
    }
    linklist_append(x->t_items, item);
    return 0;
}

t_jtoolbar *jtoolbar_lookup(t_symbol *id) {
    if (!s_toolbars || !id) return nullptr;
    auto it = s_toolbars->find(id);
    return it == s_toolbars->end() ? nullptr : it->second;
}

// Calls fn on the items in the order they were added. The count is read once before the loop, so
// fn must not add or remove items.
void jtoolbar_funall(t_jtoolbar *x, method fn, void *arg) {
    if (!x || !fn || !x->t_items) return;
    const t_atom_long n = linklist_getsize(x->t_items);
    for (t_atom_long i = 0; i < n; i++)
        fn(linklist_getindex(x->t_items, i), arg);
}

} // extern "C"

namespace commands {
// The way for an enumerator to add one entry. Unlike jmenu_add it neither looks at the enumeration
// message, which would start the enumerator again, nor adds a reference or sets the menu's default
// command.
t_jmenuitem *append_enumerated(t_jmenu *menu, t_jcommand *command, const char *text) {
    if (!menu || !command) return nullptr;
    t_jmenuitem *it = new_item(menu, JMENUITEM_COMMAND);
    if (!it) return nullptr;
    it->i_command = command;
    append_item(menu, it, text ? text : "", true);
    return it;
}
// The previous bar is not freed. The pointer is borrowed, and bar_free clears it when the bar
// goes.
void set_appbar(t_jmenubar *bar) { s_appbar = bar; }
// A copy of the pointers in no particular order, so a caller's loop is not upset when menus enter
// or leave the table meanwhile.
std::vector<t_jmenu *> all_menus() {
    std::vector<t_jmenu *> out;
    if (s_menus)
        for (auto &e : *s_menus) out.push_back(e.second);
    return out;
}
} // namespace commands
