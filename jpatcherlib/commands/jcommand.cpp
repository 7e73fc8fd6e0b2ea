// Commands: the record of each command of the interface file (its
// message, receiver, label, shortcut, flags and per-command attributes),
// the shortcut text grammar, and the tables that find a command by message
// and by command id, and a menu item by command id.  Main thread.
#include "jpatcherlib/commands/commands_internal.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// The tables hold plain pointers and own nothing. One command or item may stand under several ids,
// but a message leads to one command, the latest defined.
struct Tables {
    std::unordered_map<t_symbol *, t_jcommand *> by_message;
    std::unordered_map<t_atom_long, t_jcommand *> by_id;
    std::unordered_map<t_atom_long, t_jmenuitem *> items;
};
// Made at the first entry. The lookups test it for null instead of calling tables(), so asking for
// a command before any exists answers null and allocates nothing.
Tables *s_tables = nullptr;
t_class *s_command_class = nullptr;
// Starts at 1 because 0 in c_id means that the command has no id yet.
t_atom_long s_next_id = 1;

Tables &tables() {
    if (!s_tables) s_tables = new Tables;
    return *s_tables;
}

t_symbol *empty() { return gensym(""); }

// Frees the list alone: jcommand_new flags it so that the menus it refers to are not freed with
// it.
void command_free(t_jcommand *x) {
    if (x->c_menus) object_free(x->c_menus);
    x->c_menus = nullptr;
}

// The item of a menu whose text or number or position matches a
// check-mark attribute's value.
bool item_matches(t_jmenu *menu, t_jmenuitem *it, t_atom_long index, t_symbol *type, const t_atom *value) {
    // The text is read back from the native menu at the item's position, so the match is against
    // what the menu holds now.
    char text[256];
    sysmenu_gettext(menu->m_native, it->i_position, text);
    if (type == gensym("name")) return atom_gettype(value) == A_SYM && !std::strcmp(text, atom_getsym(value)->s_name);
    if (type == gensym("number")) {
        char *end = nullptr;
        // Reads the number at the start of the text, so "44100 Hz" matches the value 44100. When
        // the text does not begin with a number, end stays at its start and the item does not
        // match.
        const long n = std::strtol(text, &end, 10);
        return end != text && atom_gettype(value) != A_SYM && n == static_cast<long>(atom_getlong(value));
    }
    // Any type other than the two above compares positions, counted from 0 over all the items of
    // the menu, including those that belong to other commands.
    return atom_gettype(value) != A_SYM && index == atom_getlong(value);
}

// Sets or clears the mark on every matching item, in each menu that refers to the command. Items
// of other commands and items of another kind, such as separators, are passed over.
void mark_items(t_jcommand *x, t_symbol *type, const t_atom *value, short flag) {
    const t_atom_long nmenus = linklist_getsize(x->c_menus);
    for (t_atom_long m = 0; m < nmenus; m++) {
        auto *menu = static_cast<t_jmenu *>(linklist_getindex(x->c_menus, m));
        if (!menu) continue;
        const t_atom_long n = linklist_getsize(menu->m_items);
        for (t_atom_long i = 0; i < n; i++) {
            auto *it = static_cast<t_jmenuitem *>(linklist_getindex(menu->m_items, i));
            if (!it || it->i_command != x || it->i_kind != JMENUITEM_COMMAND) continue;
            if (item_matches(menu, it, i, type, value)) sysmenu_checkitem(menu->m_native, it->i_position, flag);
        }
    }
}

// The per-command attributes: each holds one atom; those of the types
// "name", "number" and "index" move a check mark among the command's items
// as their value changes.
struct CommandAttr {
    t_symbol *type;
    t_atom value;
};
// Keyed by the attribute object, because that is what the getter and setter are handed; the same
// name on two commands thus has two separate values.
std::unordered_map<t_object *, CommandAttr> *s_attrs = nullptr;

CommandAttr *attr_entry(t_object *attr) {
    if (!s_attrs) return nullptr;
    auto it = s_attrs->find(attr);
    return it == s_attrs->end() ? nullptr : &it->second;
}

// A caller passing a zero count or a null pointer gets a newly allocated atom, which it must free.
// Otherwise the value is written into the caller's own space, which needs room for one atom.
t_zam_err command_attr_get(t_jcommand *, t_object *attr, t_atom_long *argc, t_atom **argv) {
    CommandAttr *e = attr_entry(attr);
    if (!e || !argc || !argv) return ZAM_ERR_GENERIC;
    if (!*argc || !*argv) {
        *argv = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*argv) return ZAM_ERR_OUT_OF_MEM;
    }
    *argc = 1;
    **argv = e->value;
    return ZAM_ERR_NONE;
}

t_zam_err command_attr_set(t_jcommand *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    CommandAttr *e = attr_entry(attr);
    if (!e) return ZAM_ERR_GENERIC;
    const bool marks = e->type == gensym("name") || e->type == gensym("number") || e->type == gensym("index");
    // The old value's mark is cleared while e->value still holds it. Going from 44100 to 48000
    // with type "number" unchecks the item reading 44100, then checks the one reading 48000.
    if (marks) mark_items(x, e->type, &e->value, 0);
    // Without arguments the marks are cleared but the stored value stays; atoms after the first
    // are ignored.
    if (argc > 0 && argv) {
        if (marks) mark_items(x, e->type, argv, 1);
        e->value = argv[0];
    }
    return ZAM_ERR_NONE;
}

// Elements that are not dictionaries and those without a name are skipped silently; a missing type
// gives an attribute that just stores its atom.
void add_attributes(t_jcommand *x, t_atom_long count, t_atom *attrs) {
    for (t_atom_long i = 0; i < count && attrs; i++) {
        if (atom_gettype(attrs + i) != A_OBJ) continue;
        t_object *d = static_cast<t_object *>(atom_getobj(attrs + i));
        if (!d || !object_classname_compare(d, gensym("dictionary"))) continue;
        t_symbol *name = commands::getsym(reinterpret_cast<t_dictionary *>(d), "name", nullptr);
        t_symbol *type = commands::getsym(reinterpret_cast<t_dictionary *>(d), "type", empty());
        if (!name || name == empty()) continue;
        t_object *attr = attribute_new(name->s_name, gensym("atom"), ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, as_method(command_attr_get),
                                       as_method(command_attr_set));
        if (!attr) continue;
        if (!s_attrs) s_attrs = new std::unordered_map<t_object *, CommandAttr>;
        CommandAttr e;
        e.type = type;
        // The value begins as the integer 0 without marking anything; marks appear when the
        // attribute is first set.
        atom_setlong(&e.value, 0);
        (*s_attrs)[attr] = e;
        // If the object does not accept the attribute, the entry is erased and the attribute
        // freed, so the table keeps no key to a freed object.
        if (object_addattr(x, attr) != ZAM_ERR_NONE) {
            s_attrs->erase(attr);
            object_free(attr);
        }
    }
}

} // namespace

namespace commands {

// Keeps an object for the rest of the run, since nothing is ever taken out of the list. It is for
// objects that may still be pointed to after being replaced.
void retire(t_object *x) {
    static std::vector<t_object *> *retired = new std::vector<t_object *>;
    if (x) retired->push_back(x);
}

// Text may be held as a symbol or as a "string" object; both come back as a symbol. A number or
// another object gives the default, just as a missing key does. Pass a null default to tell a
// missing text from an empty one.
t_symbol *getsym(t_dictionary *d, const char *key, t_symbol *deflt) {
    t_atom a;
    if (!d || dictionary_getatom(d, gensym(key), &a) != ZAM_ERR_NONE) return deflt;
    if (atom_gettype(&a) == A_SYM) return atom_getsym(&a);
    if (atom_gettype(&a) == A_OBJ) {
        t_object *o = static_cast<t_object *>(atom_getobj(&a));
        if (o && object_classname_compare(o, gensym("string"))) {
            const char *text = static_cast<const char *>(object_method(o, gensym("getptr")));
            return gensym(text ? text : "");
        }
    }
    return deflt;
}

// If the class cannot be made, the pointer stays null and the next call tries again; until then
// make returns null.
void classes_init() {
    if (s_command_class) return;
    t_class *c = class_new("command", nullptr, as_method(command_free), sizeof(t_jcommand), nullptr, 0);
    if (!c) return;
    // Tells the class where its attribute storage lies in the record, which object_addattr in
    // add_attributes relies on.
    class_obexoffset_set(c, offsetof(t_jcommand, c_obex));
    class_register(gensym("nobox"), c);
    s_command_class = c;
}

void register_item(t_atom_long id, t_jmenuitem *item) {
    if (item) tables().items[id] = item;
}

// Searches the whole table by item, since an item may be registered under more than one id. To be
// called before an item is freed, or jmenuitem_fromid would still return it.
void forget_item(t_jmenuitem *item) {
    if (!s_tables) return;
    for (auto it = s_tables->items.begin(); it != s_tables->items.end();)
        it = it->second == item ? s_tables->items.erase(it) : std::next(it);
}

// Gives a command whose fields jcommand_new has yet to fill, and does not enter it in the tables.
t_jcommand *make(t_symbol *message) {
    (void)message;
    classes_init();
    return s_command_class ? static_cast<t_jcommand *>(object_alloc(s_command_class)) : nullptr;
}

} // namespace commands

extern "C" {

// Modifiers are found as lower-case words anywhere in the text, and the key is its last byte:
// "ctrl+shift+d" gives control and shift with the key 'd', 100. A word not listed here, such as
// "cmd", sets no modifier.
void jmenu_parseshortcut(const char *text, t_jshortcut *sc) {
    if (!sc) return;
    if (!text || !*text) {
        // Only this field changes, so a caller reusing a record clears the rest itself, as
        // jcommand_setshortcut does.
        sc->present = 0;
        return;
    }
    short mods = 0;
    if (std::strstr(text, "shift")) mods |= JSHORTCUT_SHIFT;
    if (std::strstr(text, "alt") || std::strstr(text, "opt")) mods |= JSHORTCUT_OPTION;
    if (std::strstr(text, "ctrl")) mods |= JSHORTCUT_CONTROL;
    // Tested before the last byte is taken; otherwise "del" would be read as the key 'l'.
    if (std::strstr(text, "del")) {
        sc->key = JSHORTCUT_DELETE_KEY;
        sc->glyph = JSHORTCUT_DELETE_GLYPH;
    } else {
        // The last byte, sign-extended.
        sc->key = static_cast<signed char>(text[std::strlen(text) - 1]);
        sc->glyph = 0;
    }
    sc->modifiers = mods;
    sc->present = 1;
}

t_jcommand *jcommand_new(t_symbol *message, t_symbol *label, t_symbol *target, t_symbol *enumtarget,
                         t_symbol *enummsg, t_symbol *invmsg, t_symbol *invlabel, t_symbol *shortcut,
                         t_atom_long flags, t_atom_long navkey, t_symbol *icon, t_symbol *downicon, t_symbol *caption,
                         t_symbol *downcaption, t_symbol *cluename, t_atom_long attrcount, t_atom *attrs) {
    // The message is the key of the table, so a command without one could not be found and is
    // refused.
    if (!message || message == empty()) return nullptr;
    t_jcommand *x = commands::make(message);
    if (!x) return nullptr;
    x->c_message = message;
    x->c_label = label ? label : empty();
    x->c_target = target ? target : gensym("zam");
    x->c_invmsg = invmsg ? invmsg : empty();
    x->c_invlabel = invlabel ? invlabel : empty();
    x->c_enummsg = enummsg ? enummsg : empty();
    // Left null when not given, like the icons and captions below, while a missing target becomes
    // "zam" and other missing texts become the empty symbol.
    x->c_enumtarget = enumtarget;
    x->c_icon = icon;
    x->c_downicon = downicon;
    x->c_caption = caption;
    x->c_downcaption = downcaption;
    x->c_enumarg = nullptr;
    x->c_cluename = cluename ? cluename : empty();
    x->c_flags = static_cast<t_int32>(flags);
    // A command without a shortcut is thus left with present at 0.
    std::memset(&x->c_shortcut, 0, sizeof x->c_shortcut);
    if (shortcut && shortcut != empty()) jmenu_parseshortcut(shortcut->s_name, &x->c_shortcut);
    x->c_state = (flags & JCOMMAND_FLAG_CHECKED) ? 1 : 0;
    x->c_navkey = static_cast<t_int32>(navkey);
    x->c_id = 0;
    add_attributes(x, attrcount, attrs);
    x->c_menus = linklist_new();
    if (x->c_menus) linklist_flags(x->c_menus, 1); // the menus are not the list's
    auto &t = tables().by_message;
    auto found = t.find(message);
    if (found != t.end() && found->second != x) {
        cpost("jcommand_new: duplicate command for %s\n", message->s_name);
        // The earlier command is kept: the items made for it still run it.
        commands::retire(&found->second->c_ob);
    }
    // From here jcommand_lookup finds the new command, while ids given to the earlier one still
    // lead to it through by_id.
    t[message] = x;
    return x;
}

void jcommand_free(t_jcommand *x) {
    if (x) object_free(x);
}

t_jcommand *jcommand_lookup(t_symbol *message) {
    if (!s_tables || !message) return nullptr;
    auto it = s_tables->by_message.find(message);
    return it == s_tables->by_message.end() ? nullptr : it->second;
}

t_jcommand *jcommand_fromid(t_atom_long id) {
    if (!s_tables) return nullptr;
    auto it = s_tables->by_id.find(id);
    return it == s_tables->by_id.end() ? nullptr : it->second;
}

t_jmenuitem *jmenuitem_fromid(t_atom_long id) {
    if (!s_tables) return nullptr;
    auto it = s_tables->items.find(id);
    return it == s_tables->items.end() ? nullptr : it->second;
}

// An id already in use is never reassigned, so the first command to take it keeps it. The command
// must exist already. Its earlier id, if any, still finds it, but c_id shows the new one.
void jmenu_command_setid(t_symbol *message, t_atom_long id) {
    t_jcommand *x = jcommand_lookup(message);
    if (!x || jcommand_fromid(id)) return;
    tables().by_id[id] = x;
    x->c_id = static_cast<t_int32>(id);
}

void jcommand_setshortcut(t_jcommand *x, const char *text) {
    if (!x) return;
    if (!text || !*text) {
        // Clears the key and modifiers as well, so that nothing of the former shortcut is left
        // behind.
        std::memset(&x->c_shortcut, 0, sizeof x->c_shortcut);
        return;
    }
    jmenu_parseshortcut(text, &x->c_shortcut);
}

t_atom_long jmenu_id_new(void) { return s_next_id++; }

// Unlike jmenu_command_setid this replaces whatever the id stood for. Either pointer may be null,
// and its table is then left alone.
void jmenu_id_register(t_atom_long id, t_jcommand *command, t_jmenuitem *item) {
    if (command) {
        tables().by_id[id] = command;
        command->c_id = static_cast<t_int32>(id);
    }
    commands::register_item(id, item);
}

void jcommand_addreference(t_jcommand *x, t_jmenu *menu) {
    if (!x || !menu || !x->c_menus) return;
    // Each menu is listed once, however many items it has for the command, so mark_items does not
    // go over the same menu twice.
    if (linklist_objptr2index(x->c_menus, menu) < 0) linklist_append(x->c_menus, menu);
}

void jcommand_deletereference(t_jcommand *x, t_jmenu *menu) {
    // Takes the menu off the list without freeing it; needed before a menu goes away, because
    // mark_items follows these pointers.
    if (x && menu && x->c_menus) linklist_chuckobject(x->c_menus, menu);
}

} // extern "C"
