// Enumerated menu items: a command with an "enummsg" stands for a list that
// an object (bound to its "enumtarget") fills in where the command is
// placed, with the operations here (from plain data, from symbols, from
// the entries of a folder with its subfolders as submenus); the file
// records kept behind folder items; the path watcher that rebuilds a
// command when its folder changes; and the toolbar items' clicks and
// status.  Main thread.
#include "jpatcherlib/commands/commands_internal.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

t_class *s_jenum_class = nullptr;
t_class *s_watcher_class = nullptr;

// Folder menus deeper than this are not made (the clearing of items stops
// at the same depth).
constexpr int kMaxFolderDepth = 32;

t_symbol *empty() { return gensym(""); }

using commands::menus_of;

// Finds the item on which jmenu_enumerate hung the command's submenu. The mark in i_flags tells it
// from the command's ordinary items; null means that the submenu was not yet placed in this menu.
t_jmenuitem *holder_of(t_jmenu *parent, t_jcommand *command) {
    if (!parent || !parent->m_items) return nullptr;
    const t_atom_long n = linklist_getsize(parent->m_items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(parent->m_items, i));
        if (it && it->i_command == command && it->i_kind == JMENUITEM_COMMAND && (it->i_flags & 1)) return it;
    }
    return nullptr;
}

// The tables are keyed by symbol pointers, so the item id is cast to one. The result is only a key
// and must not be dereferenced, and storing and lookup must both use this cast.
t_symbol *id_key(t_atom_long id) { return reinterpret_cast<t_symbol *>(static_cast<t_ptr_int>(id)); }

// A folder's identity on disk (links followed), to notice a folder that is
// its own ancestor through a link.
using Identity = std::pair<dev_t, ino_t>;
// A null name means the folder itself. Gives false, with out unchanged, for anything that cannot
// be resolved or is not a folder.
bool identity_of(short path, const char *name, Identity &out) {
    t_fsref ref;
    if (path_tofsref(path, name, &ref) != 0) return false;
    struct stat st;
    if (stat(ref.fsr_name, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out = {st.st_dev, st.st_ino};
    return true;
}

// What stays the same through the whole recursion; menu, path and depth are passed separately.
// With ntypes 0 no type is filtered out.
struct FolderFill {
    t_jcommand *command;
    t_atom_long flags;
    t_jmenu_enumfilterfn filter;
    t_fourcc types[TYPELIST_SIZE];
    short ntypes = 0;
    t_hashtab *table;
    // The folders being filled, outermost first.
    std::set<Identity> chain;
};

// Fills the menu from one folder and calls itself for subfolders. The command's old items are
// cleared first, so a folder that cannot be opened leaves none of them behind.
void fill_from_folder(FolderFill &f, t_jmenu *menu, short path, int depth) {
    jmenu_clearcommands(menu, f.command);
    Identity self;
    if (!identity_of(path, nullptr, self)) return;
    t_folderstate *folder = path_openfolder(path);
    if (!folder) return;
    f.chain.insert(self);
    t_uint32 type = 0;
    char name[PATH_CHAR_MAX];
    while (path_foldernextfile(folder, &type, name, 0)) {
        // Skips names that start with a dot, which include the folder's links to itself and to its
        // parent.
        if (name[0] == '.') continue;
        // Without a type list every remaining entry is handled here as an item, so the subfolder
        // branch below is reached only when types were given and the entry's type is not among
        // them.
        if (!f.ntypes || typelist_included(type, f.types, f.ntypes)) {
            // A nonzero answer from the filter leaves the entry out.
            if (f.filter && f.filter(type, name, path)) continue;
            char text[PATH_CHAR_MAX + 4];
            strncpy_zero(text, name, PATH_CHAR_MAX);
            // The suffix has to go before the dots are added, or it would no longer stand at the
            // end. The buffer is larger than the name by 4, which leaves room for them.
            if (f.flags & JMENU_ENUMPATH_STRIPSUFFIX) fileformat_stripsuffix(text, f.types, f.ntypes);
            if (f.flags & JMENU_ENUMPATH_ELLIPSIS) std::strcat(text, "...");
            const t_atom_long id = jmenu_addenum(menu, f.command, text);
            // The record keeps the name as it is on disk, not the shortened menu text, so
            // jmenu_enumerate_getfile can return the real file. An id of 0 means that no item was
            // made.
            if (f.table && id)
                if (t_jenum *rec = jenum_new(type, name, path, nullptr))
                    hashtab_store(f.table, id_key(id), &rec->e_ob);
            continue;
        }
        // The starting folder has depth 0, so submenus are filled down to depth 31 and deeper
        // folders are skipped.
        if (!(f.flags & JMENU_ENUMPATH_SUBFOLDERS) || depth + 1 >= kMaxFolderDepth) continue;
        // A folder, or a link to one (the folder iteration gives a link the
        // type of its name).
        Identity sub_identity;
        if (!identity_of(path, name, sub_identity)) continue;
        // A folder reached again through a link to one that is being
        // filled would be filled without end.
        short sub = 0;
        // Only folders now being filled are refused. If A holds B and B holds a link to A, the
        // link is skipped; two links in A to the same folder C both get a submenu, because C
        // leaves the chain when its filling ends.
        if (f.chain.count(sub_identity) || path_getpath(path, name, &sub) != 0 || !sub) continue;
        // Each folder has a submenu of its own: folders of the same name in
        // different places are different menus.
        char where[PATH_CHAR_MAX];
        if (path_topathname(path, name, where) != 0) continue;
        t_symbol *id = gensym((std::string("enumeratepath_") + where).c_str());
        // The id is built from the full path, so a rebuild finds the submenu made earlier and
        // empties it instead of making a second one.
        t_jmenu *submenu = jmenu_lookup(id);
        if (submenu)
            jmenu_clearitems(submenu);
        else
            submenu = jmenu_new(id, gensym(name), empty(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
        if (!submenu) continue;
        // Bit 1 keeps jmenu_enumerate and the updating of items away from this submenu. Bit 2
        // makes jmenu_clearenums remove the command's reference to it.
        submenu->m_flags |= 1 | 2;
        jmenu_addsubmenu(menu, submenu, f.command);
        fill_from_folder(f, submenu, sub, depth + 1);
    }
    path_closefolder(folder);
    f.chain.erase(self);
}

// ---- The path watcher (class "jmenu_pathwatcher"). ----

struct t_pathwatcher {
    // Must stay the first member, since the watcher is handed around as a t_object.
    t_object ob;
    t_jcommand *command;
    short path;
    t_atom_long value; // kept for the caller, not read
    t_object *filewatcher;
};

// Clears and refills the command's items in its menus. The command is looked up again by its
// message, and the pointer stored here is not owned, so it must stay valid as long as the watcher.
void *watcher_filechanged(t_pathwatcher *x, char *, t_atom_long) {
    if (x->command) jmenu_command_invalidate(x->command->c_message, nullptr, nullptr);
    return nullptr;
}

// The file watcher belongs to this object and ends with it.
void watcher_free(t_pathwatcher *x) {
    if (x->filewatcher) object_free(x->filewatcher);
    x->filewatcher = nullptr;
}

} // namespace

namespace commands {

void enum_classes_init() {
    if (s_jenum_class) return;
    s_jenum_class = class_new("jenum", nullptr, nullptr, sizeof(t_jenum), nullptr, 0);
    if (s_jenum_class) class_register(gensym("nobox"), s_jenum_class);
    // Made only here: not entered in a namespace.
    s_watcher_class = class_new("jmenu_pathwatcher", nullptr, as_method(watcher_free), sizeof(t_pathwatcher), nullptr, 0);
    if (s_watcher_class) class_addmethod(s_watcher_class, as_method(watcher_filechanged), "filechanged", A_CANT, 0);
}

} // namespace commands

extern "C" {

// Fills a menu with a command's enumerated items, directly or, with JCOMMAND_FLAG_SUBMENU, in a
// submenu that is then attached to the menu. Returns the enumerator's result, or the id of the
// single item added when there is no enumerator.
t_atom_long jmenu_enumerate(t_jmenu *menu, t_jcommand *command) {
    if (!menu || !command) return 0;
    // An enumeration submenu is filled through its parent only.
    if (menu->m_flags & 1) return 0;
    t_jmenu *parent = nullptr, *into = menu;
    // The submenu is named after the command's message, so "foo" gives "foo_submenu". There is one
    // per command, emptied and reused on each call.
    if (command->c_flags & JCOMMAND_FLAG_SUBMENU) {
        t_symbol *id = gensym((std::string(command->c_message->s_name) + "_submenu").c_str());
        t_jmenu *sub = jmenu_lookup(id);
        if (sub)
            jmenu_clearitems(sub);
        else
            sub = jmenu_new(id, command->c_label, empty(), nullptr, nullptr, nullptr, nullptr, nullptr,
                            command->c_navkey, 0, nullptr);
        if (!sub) return 0;
        // The command's reference to this submenu brings it into menus_of, so
        // jmenu_command_invalidate reaches it too; this bit makes the call on it return at once.
        sub->m_flags |= 1;
        parent = menu;
        into = sub;
    }
    t_atom_long result = 0;
    // The enumerator is whatever is bound to the target symbol at this moment, which is why
    // jmenu_command_invalidate can bind an owner just for the call.
    t_object *enumerator = command->c_enumtarget ? command->c_enumtarget->s_thing : nullptr;
    if (enumerator) {
        result = static_cast<t_atom_long>(
            reinterpret_cast<t_ptr_int>(object_method(enumerator, command->c_enummsg, into, command)));
    } else {
        // With nothing bound, one marked item is added so that the command still has an entry in
        // the menu.
        t_jmenuitem *standin = nullptr;
        result = jmenu_addenum2(into, command, "standin", &standin);
        if (standin) standin->i_flags = 1;
    }
    if (parent) {
        // After a clearing, the old item is still there without its submenu, and attaching to it
        // keeps its place. If it holds some other submenu, that one is detached and emptied first.
        if (t_jmenuitem *holder = holder_of(parent, command)) {
            if (holder->i_submenu && holder->i_submenu != into) {
                sysmenu_assignsubmenu(parent->m_native, holder->i_position, nullptr);
                jmenu_clearitems(holder->i_submenu);
            }
            holder->i_submenu = into;
            // Needed again because jmenu_clearitems removed the command's reference when it
            // emptied the submenu.
            jcommand_addreference(command, into);
            sysmenu_assignsubmenu(parent->m_native, holder->i_position, into->m_native);
        } else if (t_jmenuitem *it = jmenu_addsubmenu(parent, into, command)) {
            // Turned from a submenu item into a marked command item, the form that holder_of looks
            // for and clear_commands keeps.
            it->i_kind = JMENUITEM_COMMAND;
            it->i_flags = 1;
        }
    }
    return result;
}

// With a menu, clears that one; without, each menu of the command. Folder submenus also lose their
// reference, so the refill that follows does not visit them. The loop runs over a copy, which
// makes removing references here possible.
void jmenu_clearenums(t_jmenu *menu, t_jcommand *command) {
    if (!command) return;
    if (menu) {
        jmenu_clearcommands(menu, command);
        return;
    }
    for (t_jmenu *m : menus_of(command)) {
        jmenu_clearcommands(m, command);
        if (m->m_flags & 2) jcommand_deletereference(command, m);
    }
}

// Clears and then refills a command's items, in one menu or, when menu is null, in those that
// refer to it. Commands without an "enummsg" are ignored.
void jmenu_command_invalidate(t_symbol *message, t_jmenu *menu, t_object *owner) {
    t_jcommand *c = jcommand_lookup(message);
    if (!c || !c->c_enummsg || c->c_enummsg == empty()) return;
    t_symbol *target = c->c_enumtarget;
    // For a command enumerated by "owner", the given object is bound to that symbol during the
    // rebuild, and the earlier binding is put back afterwards.
    const bool bind = owner && target == gensym("owner");
    t_object *saved = bind ? target->s_thing : nullptr;
    if (bind) target->s_thing = owner;
    jmenu_clearenums(menu, c);
    if (menu)
        jmenu_enumerate(menu, c);
    else
        for (t_jmenu *m : menus_of(c)) jmenu_enumerate(m, c);
    if (bind) target->s_thing = saved;
}

// On failure the result is 0 and *item is null, so callers test the id before they store anything
// under it.
t_atom_long jmenu_addenum2(t_jmenu *menu, t_jcommand *command, const char *text, t_jmenuitem **item) {
    if (item) *item = nullptr;
    t_jmenuitem *it = commands::append_enumerated(menu, command, text);
    if (!it) return 0;
    if (item) *item = it;
    return it->i_id;
}

t_atom_long jmenu_addenum(t_jmenu *menu, t_jcommand *command, const char *text) {
    return jmenu_addenum2(menu, command, text, nullptr);
}

// Calls fn with 0, 1, 2 and so on until it returns 0; the text of that last call is not added. An
// object that fn hands back is stored in the table under the new item's id.
t_zam_err jmenu_enumerate_data(t_jmenu *menu, t_jcommand *command, void *, t_jmenu_enumdatafn fn, void *data,
                               t_hashtab *table) {
    if (!menu || !command || !fn) return ZAM_ERR_INVALID_PTR;
    jmenu_clearcommands(menu, command);
    for (t_atom_long i = 0;; i++) {
        char text[JMENU_ENUMTEXT_SIZE] = "";
        t_object *o = nullptr;
        if (!fn(i, data, text, &o)) break;
        // Ends the text even if fn filled the whole buffer.
        text[JMENU_ENUMTEXT_SIZE - 1] = 0;
        const t_atom_long id = jmenu_addenum(menu, command, text);
        if (table && o && id) hashtab_store(table, id_key(id), o);
    }
    return ZAM_ERR_NONE;
}

void jmenu_enumerate_symbolarray(t_jmenu *menu, t_jcommand *command, t_atom_long count, t_symbol **names,
                                 t_atom_long *ids) {
    if (!menu || !command || !names) return;
    for (t_atom_long i = 0; i < count; i++) {
        // A null name still makes an item, so that ids[i] keeps belonging to names[i]. A "-" entry
        // reports 0 instead of its id.
        t_symbol *s = names[i] ? names[i] : empty();
        const t_atom_long id = jmenu_addenum(menu, command, s->s_name);
        if (ids) ids[i] = s == gensym("-") ? 0 : id;
    }
}

t_zam_err jmenu_enumerate_path(t_jmenu *menu, t_jcommand *command, short path, t_atom_long flags,
                               t_jmenu_enumfilterfn filter, t_atom_long typekinds, t_hashtab *table) {
    if (!menu || !command) return ZAM_ERR_INVALID_PTR;
    FolderFill f;
    f.command = command;
    f.flags = flags;
    f.filter = filter;
    f.table = table;
    if (typekinds) typelist_make(f.types, typekinds, &f.ntypes);
    fill_from_folder(f, menu, path, 0);
    return ZAM_ERR_NONE;
}

// Reads back the record stored for a chosen item. Each output may be null, and on an error none is
// written; name must have room for PATH_CHAR_MAX characters.
t_zam_err jmenu_enumerate_getfile(t_hashtab *table, t_atom_long id, t_fourcc *type, char *name, short *path,
                                  void **data) {
    t_object *o = nullptr;
    const t_zam_err err = hashtab_lookup(table, id_key(id), &o);
    if (err != ZAM_ERR_NONE) return err;
    // A table can hold other objects, such as those from jmenu_enumerate_data, so the class is
    // checked before the cast.
    if (!o || object_classname(o) != gensym("jenum")) return ZAM_ERR_GENERIC;
    auto *rec = reinterpret_cast<t_jenum *>(o);
    if (type) *type = rec->e_type;
    if (name) strncpy_zero(name, rec->e_name ? rec->e_name->s_name : "", PATH_CHAR_MAX);
    if (path) *path = rec->e_path;
    if (data) *data = rec->e_data;
    return ZAM_ERR_NONE;
}

// Class set-up is requested first, so this can be called before any menu exists. The data pointer
// is stored as given, and nothing here frees it.
t_jenum *jenum_new(t_fourcc type, const char *name, short path, void *data) {
    commands::menu_classes_init();
    if (!s_jenum_class) return nullptr;
    auto *x = static_cast<t_jenum *>(object_alloc(s_jenum_class));
    if (!x) return nullptr;
    x->e_name = gensym(name ? name : "");
    x->e_path = path;
    x->e_type = type;
    x->e_data = data;
    return x;
}

// Returns a watcher that refills the command's items when the folder changes, for as long as the
// caller keeps it. If no file watcher could be made, the object is still returned but reports no
// changes.
t_object *jcommand_watchpath(t_jcommand *command, short path, t_atom_long value) {
    commands::menu_classes_init();
    if (!command || !s_watcher_class) return nullptr;
    auto *x = static_cast<t_pathwatcher *>(object_alloc(s_watcher_class));
    if (!x) return nullptr;
    x->command = command;
    x->path = path;
    x->value = value;
    x->filewatcher = filewatcher_new(&x->ob, path, "");
    if (x->filewatcher) filewatcher_start(x->filewatcher);
    return &x->ob;
}

// ---- Toolbar items. ----

t_atom_long jtoolbaritem_processclick(t_jtoolbaritem *item, t_object *window, t_atom_long menuflag, t_atom_long x,
                                      t_atom_long y) {
    if (!item) return 0;
    // The item's name is passed on so that the pop-up opens with the entry of that message
    // preselected. Without a menu, or with menuflag 0, the click runs the command; with neither,
    // the result is 1 only if a menu was asked for.
    if (item->t_menu && menuflag) return jmenu_popup(item->t_menu, window, x, y, item->t_name);
    if (item->t_command) return jmenu_command_process(item->t_command, item->t_command->c_id, window);
    return menuflag ? 1 : 0;
}

// When the receiver gives no answer, *enabled is not written, so the caller should set a default
// first. The state is the value last set with jmenu_command_setstate.
t_atom_long jtoolbaritem_getstatus(t_jtoolbaritem *item, t_object *window, t_atom_long *state, t_atom_long *enabled) {
    if (!item || !item->t_command) return 0;
    if (enabled) {
        const t_atom_long answer = jcommand_getenable(item->t_command, window);
        if (answer != -1) *enabled = answer != 0 ? 1 : 0;
    }
    if (state) *state = item->t_command->c_state;
    return 0;
}

t_atom_long jcommand_getid(t_jcommand *command) { return command ? command->c_id : 0; }

// The symbol goes out as the third argument when an enumerated item of this command is chosen;
// null leaves it out.
void jcommand_setenumarg(t_jcommand *command, t_symbol *arg) {
    if (command) command->c_enumarg = arg;
}

} // extern "C"
