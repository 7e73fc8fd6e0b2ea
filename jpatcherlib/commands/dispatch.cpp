// Menus at work: before a menu opens each item asks its receiver
// "updatecommand" and is enabled, disabled or left; the state operations
// that receivers call (enable, check, relabel, invert); running the command
// of a chosen item (toggle, enumerated and alternate messages) on the
// window, its owner or the object bound to the command's target; pop-ups;
// removing items; the clue of the command under the mouse.  Main thread.
#include "jpatcherlib/commands/commands_internal.h"

#include "zam/zam.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jmenu.h"
#include "core/runtime/zammessages_internal.h"

#include <cstring>
#include <vector>

namespace commands {

// Returns a copy of the command's menu list, so a caller may remove references from c_menus while
// it walks the result, as jmenu_clearenums does. A null command, or one without a list, gives an
// empty vector, and null entries are left out.
std::vector<t_jmenu *> menus_of(t_jcommand *c) {
    std::vector<t_jmenu *> out;
    if (!c || !c->c_menus) return out;
    const t_atom_long n = linklist_getsize(c->c_menus);
    for (t_atom_long i = 0; i < n; i++)
        if (auto *m = static_cast<t_jmenu *>(linklist_getindex(c->c_menus, i))) out.push_back(m);
    return out;
}

} // namespace commands

namespace {

// The tag under which a native menu's reference is read back as its t_jmenu; both
// sysmenu_getreference calls below depend on it.
constexpr t_uint32 kMenuTag = ZAM_FOURCC('j', 'm', 'e', 'n');

// Valid only while one command or pop-up is processed.
t_object *s_targetwind = nullptr;
// While set, this replaces the owner passed to jmenu_update, and s_targetwind replaces the window
// passed to interface_setmenus_forwindow.
t_object *s_popuptarget = nullptr;

struct Syms {
    t_symbol *empty = gensym("");
    t_symbol *zam = gensym("zam");
    t_symbol *window = gensym("window");
    t_symbol *owner = gensym("owner");
    t_symbol *updatecommand = gensym("updatecommand");
    t_symbol *getassoc = gensym("getassoc");
    t_symbol *optionsdirty = gensym("optionsdirty");
    t_symbol *close = gensym("close");
    t_symbol *selectwindow = gensym("selectwindow");
    t_symbol *windowmenu = gensym("windowmenu");
    t_symbol *windowsubmenu = gensym("windowsubmenu");
    t_symbol *commands = gensym("commands");
    t_symbol *update = gensym("update");
};
// The table is built on the first call, so no gensym runs during static initialization. The code
// compares these symbols by pointer, which works because gensym returns one symbol per text.
const Syms &syms() {
    static const Syms s;
    return s;
}

// Returns a copy in list order, the order renumber counts in. Callers rely on the copy:
// jmenu_clearitems frees each record while walking it.
std::vector<t_jmenuitem *> items_of(t_jmenu *m) {
    std::vector<t_jmenuitem *> out;
    if (!m || !m->m_items) return out;
    const t_atom_long n = linklist_getsize(m->m_items);
    for (t_atom_long i = 0; i < n; i++)
        if (auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i))) out.push_back(it);
    return out;
}

using commands::menus_of;

// Calls fn on every item of the command in every menu that holds it.
template <typename F> void each_item(t_jcommand *c, F fn) {
    // Both loops run over copies, and the command pointer is compared because a menu in the
    // command's list can also hold items of other commands.
    for (t_jmenu *m : menus_of(c))
        for (t_jmenuitem *it : items_of(m))
            if (it->i_command == c) fn(m, it);
}


// object_getmethod may give method_false instead of null for a message the object does not have,
// so both count as missing.
bool has_method(t_object *o, t_symbol *s) {
    if (!o) return false;
    method m = object_getmethod(o, s);
    return m && m != as_method(method_false);
}

// The owner of a window: its "getassoc" answer, through the pointer it is
// given or as its result.
t_object *owner_of(t_object *window) {
    if (!window || !has_method(window, syms().getassoc)) return nullptr;
    void *assoc = nullptr;
    void *r = object_method(window, syms().getassoc, &assoc);
    return static_cast<t_object *>(assoc ? assoc : r);
}

// "updatecommand" to a receiver: the enable answer (nonzero enabled, 0
// disabled, -1 no answer).
t_atom_long ask(t_object *receiver, t_symbol *message) {
    // The method's pointer result is read as an integer. The answer -1 stands for a null receiver,
    // a null message or a receiver without "updatecommand", and callers then leave the item's
    // enabling as it is.
    if (!receiver || !message || !has_method(receiver, syms().updatecommand)) return -1;
    t_atom_long handled = 0;
    void *r = object_method(receiver, syms().updatecommand, message, &handled);
    return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r));
}

t_object *bound(t_symbol *s) { return s ? s->s_thing : nullptr; }

// Brings one item up to date before its menu opens. Command items follow jcommand_getenable;
// submenu items are asked about only when the command behind them is targeted at the owner. Other
// kinds of item are left alone.
void updatecommand(t_jmenu *menu, t_jmenuitem *it, t_object *owner) {
    switch (it->i_kind) {
    case JMENUITEM_COMMAND: {
        // jmenu_enumerate and the folder filling set this bit on the submenus they make, so
        // enumerated entries there are neither asked about nor relabelled.
        if (menu->m_flags & 1) return;
        t_jcommand *c = it->i_command;
        if (!c) return;
        // The normal label goes back before the receiver is asked. A receiver that calls
        // jmenu_command_settext or jmenu_command_invert while answering therefore keeps its new
        // text; in the opposite order it would be overwritten at once.
        if (it->i_textreplaced) {
            sysmenu_settext(menu->m_native, it->i_position, c->c_label->s_name);
            it->i_textreplaced = 0;
        }
        const t_atom_long answer = jcommand_getenable(c, owner);
        if (answer != -1) jmenuitem_enable(it, answer != 0);
        return;
    }
    case JMENUITEM_SUBMENU: {
        t_jcommand *c = it->i_command;
        // The item's own command counts if it targets the owner. Otherwise the command named by
        // the submenu's m_enabler is tried, and it too must target the owner, or the item stays as
        // it is.
        if (!(c && c->c_target == syms().owner) && it->i_submenu && it->i_submenu->m_enabler != syms().empty) {
            t_jcommand *en = jcommand_lookup(it->i_submenu->m_enabler);
            c = en && en->c_target == syms().owner ? en : nullptr;
        }
        if (!c || c->c_target != syms().owner || !owner) return;
        // This differs from a command item: an owner that has no "updatecommand" at all disables
        // the submenu, whereas ask would report -1 and change nothing.
        if (!has_method(owner, syms().updatecommand)) {
            jmenuitem_enable(it, 0);
            return;
        }
        const t_atom_long answer = ask(owner, c->c_message);
        if (answer != -1) jmenuitem_enable(it, answer != 0);
        return;
    }
    default: return;
    }
}

void *menu_update_method(t_jmenu *x, t_object *owner) {
    jmenu_update(x, owner);
    return nullptr;
}

// Takes one item out of its menu's native menu and list, and out of the
// tables.
void drop_item(t_jmenu *m, t_jmenuitem *it) {
    // The native item goes first, while i_position still names it, and the record is freed last,
    // after the tables and the list have let go of it. Later items keep outdated positions until
    // renumber runs.
    sysmenu_deleteitem(m->m_native, it->i_position);
    commands::forget_item(it);
    linklist_chuckobject(m->m_items, it);
    sysmem_freeptr(it);
}

// Positions count from 1 in list order and must match the native menu. After the second of four
// items is dropped, the records holding 1, 3 and 4 become 1, 2 and 3.
void renumber(t_jmenu *m) {
    short n = 1;
    for (t_jmenuitem *it : items_of(m)) it->i_position = n++;
}

void clear_commands(t_jmenu *menu, t_jcommand *command, int depth);

// Removes the items of the command from a submenu, which leaves the menu
// table.
void clear_submenu(t_jmenu *sub, t_jcommand *command, int depth) {
    if (!sub) return;
    clear_commands(sub, command, depth + 1);
}

// Removes the command's items from a menu and, through clear_submenu, from the submenus below it.
// The depth limit ends the mutual recursion if menus are nested too deeply or in a circle.
void clear_commands(t_jmenu *menu, t_jcommand *command, int depth) {
    if (!menu || !command || depth > 32) return;
    // Deleted from the end, so that the native positions of those before
    // stay right.
    std::vector<t_jmenuitem *> items = items_of(menu);
    for (auto i = items.rbegin(); i != items.rend(); ++i) {
        t_jmenuitem *it = *i;
        if (it->i_command != command) continue;
        // This is the item that jmenu_enumerate hangs an enumeration submenu on. Its submenu is
        // detached and emptied, but the item stays, so that holder_of finds it again and the
        // refilled submenu returns to the same place in the menu.
        if (it->i_kind == JMENUITEM_COMMAND && it->i_submenu) {
            sysmenu_assignsubmenu(menu->m_native, it->i_position, nullptr);
            clear_submenu(it->i_submenu, command, depth);
            it->i_submenu = nullptr;
            continue;
        }
        // The same kind of item after its submenu was already detached: i_submenu is null now, but
        // the mark in i_flags still protects it from removal.
        if (it->i_kind == JMENUITEM_COMMAND && (command->c_flags & JCOMMAND_FLAG_SUBMENU) && (it->i_flags & 1))
            continue;
        // The contents go before the item, because the submenu is reached through it.
        if (it->i_kind == JMENUITEM_SUBMENU) clear_submenu(it->i_submenu, command, depth);
        drop_item(menu, it);
    }
    renumber(menu);
}

// Linear search by 1-based position. It gives null for a null menu or a position without a record,
// which is how the three position functions below ignore bad positions.
t_jmenuitem *item_at(t_jmenu *menu, t_atom_long position) {
    for (t_jmenuitem *it : items_of(menu))
        if (it->i_position == position) return it;
    return nullptr;
}

} // namespace

namespace commands {
void dispatch_classes_init(t_class *menu_class) {
    if (menu_class) class_addmethod(menu_class, as_method(menu_update_method), "update", A_CANT, 0);
}
} // namespace commands

extern "C" {

// ---- State operations ----

void jmenuitem_enable(t_jmenuitem *item, t_atom_long flag) {
    // The record is updated even when the item is in no menu; the native item follows only when
    // there is one. Any nonzero flag is stored as 1.
    if (!item) return;
    item->i_enabled = flag ? 1 : 0;
    if (item->i_menu) sysmenu_setitem(item->i_menu->m_native, item->i_position, flag ? 1 : 0);
}

void jcommand_enable(t_jcommand *command, t_atom_long flag) {
    if (command) each_item(command, [&](t_jmenu *, t_jmenuitem *it) { jmenuitem_enable(it, flag); });
}

// Like the other operations that take a command's message, this returns -1 when no such command is
// registered and 0 otherwise, even if no menu holds an item of it.
t_atom_long jmenu_command_enable(t_symbol *message, t_atom_long flag) {
    t_jcommand *c = jcommand_lookup(message);
    if (!c) return -1;
    jcommand_enable(c, flag);
    return 0;
}

// Goes through the whole menu table rather than one command's menus, since many commands can share
// a target. Submenu items with that target are not touched.
t_atom_long jmenu_command_enableall_fortarget(t_symbol *target, t_atom_long flag) {
    for (t_jmenu *m : commands::all_menus())
        for (t_jmenuitem *it : items_of(m))
            if (it->i_command && it->i_command->c_target == target && it->i_kind == JMENUITEM_COMMAND)
                jmenuitem_enable(it, flag);
    return 0;
}

// The full value is kept in c_state, but the menu shows only on or off: state 2 puts a check mark
// on the items, and jmenu_command_getstate still returns 2.
t_atom_long jmenu_command_setstate(t_symbol *message, t_atom_long state) {
    t_jcommand *c = jcommand_lookup(message);
    if (!c) return -1;
    c->c_state = static_cast<t_int32>(state);
    each_item(c, [&](t_jmenu *m, t_jmenuitem *it) {
        if (it->i_kind == JMENUITEM_COMMAND) sysmenu_checkitem(m->m_native, it->i_position, state ? 1 : 0);
    });
    return 0;
}

t_atom_long jmenu_command_getstate(t_symbol *message, t_atom_long *state) {
    t_jcommand *c = jcommand_lookup(message);
    if (!c) return -1;
    if (state) *state = c->c_state;
    return 0;
}

// The new text lasts until the menu is next updated: i_textreplaced makes updatecommand restore
// c_label. Null text is shown as an empty one.
t_atom_long jmenu_command_settext(t_symbol *message, const char *text) {
    t_jcommand *c = jcommand_lookup(message);
    if (!c) return -1;
    each_item(c, [&](t_jmenu *m, t_jmenuitem *it) {
        sysmenu_settext(m->m_native, it->i_position, text ? text : "");
        it->i_textreplaced = 1;
    });
    return 0;
}

// A nonzero flag shows the alternate label, zero the normal one. jmenu_command_process later
// compares the visible text with c_invlabel to choose the message, so this call also decides what
// a click sends.
t_atom_long jmenu_command_invert(t_symbol *message, t_atom_long flag) {
    t_jcommand *c = jcommand_lookup(message);
    if (!c) return -1;
    t_symbol *label = flag ? c->c_invlabel : c->c_label;
    each_item(c, [&](t_jmenu *m, t_jmenuitem *it) {
        sysmenu_settext(m->m_native, it->i_position, label->s_name);
        it->i_textreplaced = 1;
    });
    return 0;
}

void jmenu_checkitem(t_jmenu *menu, t_atom_long position, t_atom_long flag) {
    if (menu && item_at(menu, position)) sysmenu_checkitem(menu->m_native, static_cast<short>(position), flag ? 1 : 0);
}

void jmenu_enableitem(t_jmenu *menu, t_atom_long position, t_atom_long flag) {
    if (t_jmenuitem *it = item_at(menu, position)) jmenuitem_enable(it, flag);
}

void jmenu_markitem(t_jmenu *menu, t_atom_long position, t_atom_long mark) {
    if (menu && item_at(menu, position)) sysmenu_setmark(menu->m_native, static_cast<short>(position), static_cast<short>(mark));
}

// Finds an item from a packed menu and position value. The result is set to null before the
// search, so a caller never sees an old pointer after an error.
t_zam_err jmenu_getitemformenuindex(t_atom_long value, t_jmenuitem **item) {
    if (!item) return ZAM_ERR_INVALID_PTR;
    *item = nullptr;
    // The high 16 bits are the native menu id and the low 15 bits the position: 0x00050003 means
    // position 3 in menu 5.
    t_sysmenu *native = sysmenu_menufromid(static_cast<short>((value >> 16) & 0xffff));
    auto *menu = native ? reinterpret_cast<t_jmenu *>(sysmenu_getreference(native, kMenuTag)) : nullptr;
    if (!menu) return ZAM_ERR_GENERIC;
    *item = item_at(menu, value & 0x7fff);
    return *item ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

void jmenu_clearcommands(t_jmenu *menu, t_jcommand *command) { clear_commands(menu, command, 0); }

// Empties a menu without looking into its submenus. Each record leaves the item tables before it
// is freed, and its command loses the reference to this menu, which drop_item does not do. The
// native items go in one call, so no renumbering is needed.
void jmenu_clearitems(t_jmenu *menu) {
    if (!menu) return;
    for (t_jmenuitem *it : items_of(menu)) {
        commands::forget_item(it);
        if (it->i_command) jcommand_deletereference(it->i_command, menu);
        sysmem_freeptr(it);
    }
    linklist_clear(menu->m_items);
    sysmenu_deleteallitems(menu->m_native);
}

void jmenu_delete(t_jmenu *menu) {
    if (menu && menu->m_native) sysmenu_delete(sysmenu_getid(menu->m_native));
}

// ---- Enabling ----

t_atom_long jcommand_getenable(t_jcommand *command, t_object *owner) {
    // A command targeted at "owner" goes to the object passed in; any other target means the
    // object currently bound to that symbol. Without a receiver the answer is -1.
    if (!command) return -1;
    t_object *receiver = command->c_target == syms().owner ? owner : bound(command->c_target);
    return ask(receiver, command->c_message);
}

// While a pop-up is processed, the owner of its window is asked in place of the owner given here.
void jmenu_update(t_jmenu *menu, t_object *owner) {
    if (!menu) return;
    t_object *who = s_popuptarget ? s_popuptarget : owner;
    for (t_jmenuitem *it : items_of(menu)) updatecommand(menu, it, who);
}

t_object *interface_gettopwindow(void) {
    t_object *zam = bound(syms().zam);
    return zam ? static_cast<t_object *>(object_attr_getobj(zam, gensym("activewindow"))) : nullptr;
}

// Sets default enabling from the window alone, then lets the receivers answer, then refreshes the
// window list. While a command or pop-up is processed, its window replaces the one passed in.
void interface_setmenus_forwindow(t_object *window, t_sysmenu *native) {
    if (!native) return;
    if (s_targetwind) window = s_targetwind;
    auto *menu = reinterpret_cast<t_jmenu *>(sysmenu_getreference(native, kMenuTag));
    if (!menu) return;
    t_object *owner = nullptr;
    for (t_jmenuitem *it : items_of(menu)) {
        t_jcommand *c = it->i_command;
        if (!c || it->i_kind != JMENUITEM_COMMAND) continue;
        if (window) {
            // The order matters here: a close or selectwindow command that targets the window is
            // first enabled, then corrected by the more specific tests that follow.
            if (c->c_target == syms().window) jmenuitem_enable(it, 1);
            if (c->c_message == syms().close)
                jmenuitem_enable(it, jwind_canclose(window) != 0);
            if (c->c_message == syms().selectwindow)
                jmenuitem_enable(it, jwind_gettopwindow() != window);
        } else if (c->c_target == syms().owner || c->c_target == syms().window) {
            // Without a window there is nobody to receive these commands, so they are disabled.
            jmenuitem_enable(it, 0);
        }
    }
    if (window) owner = owner_of(window);
    // Runs after the defaults so that a receiver's answer has the last word. With a null owner,
    // owner commands get -1 and keep the default set above.
    object_method(menu, syms().update, owner);
    // Comes last because invalidating deletes and rebuilds the enumerated window items, which
    // would leave the loop above with freed records.
    if (menu->m_id == syms().windowmenu || menu->m_id == syms().windowsubmenu)
        if (jcommand_lookup(syms().window))
            jmenu_command_invalidate(syms().window, nullptr, nullptr);
}

// ---- Dispatch ----

t_atom_long interface_process(t_atom_long id, t_object *window) { return jmenu_process(id, window); }

t_atom_long jmenu_process(t_atom_long id, t_object *window) {
    t_jcommand *c = jcommand_fromid(id);
    if (!c) return -1;
    return jmenu_command_process(c, id, window);
}

// Finds the receiver, then sends one of three forms of message. The result 0 means that a receiver
// was found, not that it accepted the message; -1 means a null command or no receiver.
t_atom_long jmenu_command_process(t_jcommand *command, t_atom_long id, t_object *window) {
    if (!command) return -1;
    // The id may belong to no item. The text then stays empty, a toggle sends nothing, and a plain
    // command sends its normal message.
    t_jmenuitem *it = jmenuitem_fromid(id);
    char text[256] = "";
    if (it && it->i_menu && it->i_menu->m_native) sysmenu_gettext(it->i_menu->m_native, it->i_position, text);
    t_object *receiver = nullptr;
    if (command->c_target == syms().window) receiver = window;
    else if (command->c_target == syms().owner && window) receiver = owner_of(window);
    else receiver = bound(command->c_target);
    if (!receiver) return -1;
    // Saved and put back at the end, because the receiver may run another command before this one
    // returns.
    t_object *saved = s_targetwind;
    s_targetwind = window;
    t_atom av[3];
    // Commands of window owners are typed methods with a result: they run
    // only when given a return atom.
    t_atom rv;
    // A toggle sends the state wanted, the opposite of the present check mark: a checked item
    // sends 0. The mark is not changed here. Unless JCOMMAND_FLAG_NODIRTY is set, "optionsdirty"
    // then goes to the object bound to "zam".
    if (command->c_flags & JCOMMAND_FLAG_TOGGLE) {
        if (it && it->i_menu) {
            short mark = 0;
            sysmenu_getcheck(it->i_menu->m_native, it->i_position, &mark);
            atom_setlong(av, mark ? 0 : 1);
            object_method_typed(receiver, command->c_message, 1, av, &rv);
            if (!(command->c_flags & JCOMMAND_FLAG_NODIRTY))
                if (t_object *zam = bound(syms().zam)) object_method_typed(zam, syms().optionsdirty, 0, nullptr, nullptr);
        }
    } else if (command->c_enummsg && command->c_enummsg != syms().empty) {
        // An enumerated item sends its text and its id, then the command's enumarg if there is
        // one, so two or three arguments. The id lets the receiver find what was stored for the
        // entry, for instance with jmenu_enumerate_getfile.
        atom_setsym(av, gensym(text));
        atom_setlong(av + 1, id);
        t_atom_long n = 2;
        if (command->c_enumarg) atom_setsym(av + n++, command->c_enumarg);
        object_method_typed(receiver, command->c_message, n, av, &rv);
    } else {
        atom_setlong(av, id);
        t_symbol *msg = command->c_message;
        // The alternate message goes out only if both it and its label exist and the item shows
        // that label at this moment.
        if (command->c_invmsg != syms().empty && command->c_invlabel != syms().empty &&
            !std::strcmp(text, command->c_invlabel->s_name))
            msg = command->c_invmsg;
        object_method_typed(receiver, msg, 1, av, &rv);
    }
    s_targetwind = saved;
    return 0;
}

t_atom_long jmenu_popup(t_jmenu *menu, t_object *window, t_atom_long x, t_atom_long y, t_symbol *name) {
    if (!menu || !menu->m_native) return 0;
    short preselect = 0;
    // Preselects the first item whose command has this message; the value stays 0 when none
    // matches.
    if (name)
        for (t_jmenuitem *it : items_of(menu))
            if (it->i_command && it->i_command->c_message == name) {
                preselect = it->i_position;
                break;
            }
    // Set before the menu is shown, so that an update made while it is open asks this window's
    // owner.
    if (window) {
        s_targetwind = window;
        s_popuptarget = owner_of(window);
    }
    // The native call takes y before x.
    const t_uint32 chosen = sysmenu_cmdid_popup(menu->m_native, static_cast<short>(y), static_cast<short>(x), preselect);
    t_atom_long result = 0;
    // A choice of 0 runs nothing and returns 0, the same result as a command that was sent; -1
    // means that the chosen command had no receiver.
    if (chosen) result = jmenu_process(static_cast<t_atom_long>(chosen), window);
    // Both are reset to null rather than restored, so a command that opens a pop-up has no target
    // window afterwards.
    s_popuptarget = nullptr;
    s_targetwind = nullptr;
    return result;
}

t_object *jmenu_gettargetwind(void) { return s_targetwind; }

// Both statics are plain pointers that keep nothing alive. This drops whichever equals the given
// object, so that later updates do not use it.
void jmenu_cleartargetwind(t_object *window) {
    if (window && s_targetwind == window) s_targetwind = nullptr;
    if (window && s_popuptarget == window) s_popuptarget = nullptr;
}

// ---- Clues ----

void jmenu_showcmdclue(t_atom_long id) {
    t_jcommand *c = jcommand_fromid(id);
    if (c) jcommand_showclue(c, nullptr);
}

// Looks the clue up under c_cluename, or under the command's message when that is empty. The
// heading is the clue's own, else the label passed in, else the command's label. Without any clue
// text the display is cleared, so that the previous clue does not linger.
void jcommand_showclue(t_jcommand *command, t_symbol *label) {
    if (!command) return;
    t_symbol *name = command->c_cluename != syms().empty ? command->c_cluename : command->c_message;
    t_symbol *head = nullptr, *text = nullptr;
    if (jclue_getmessage(syms().commands, name, &head, &text) == ZAM_ERR_NONE && text && text != syms().empty) {
        t_symbol *h = head && head != syms().empty ? head : (label ? label : command->c_label);
        jclue_writetext(0, h->s_name, text->s_name);
        return;
    }
    jclue_clear();
}

} // extern "C"

// "updatemenu" (native menu) of the application object: the menu's items
// for the active window.
extern "C" ZAM_MSG_SIG_CANT(updatemenu) {
    (void)x, (void)b, (void)c, (void)d;
    interface_setmenus_forwindow(interface_gettopwindow(), static_cast<t_sysmenu *>(a));
    return nullptr;
}
