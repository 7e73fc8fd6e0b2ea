// A menu of the interface file for the dispatch tests, with its receivers:
// an application object bound to "md_app", a window that answers
// "getassoc" with its owner, and the owner.  Every receiver records the
// messages it gets; each answers "updatecommand" from a table (no entry:
// -1, no answer), or lacks the method when told to.
#pragma once

#include "zam_test_support.h"
#include "temp_folder.h"

#include "jpatcherlib/menus/sysmenu_internal.h"

#include <map>
#include <string>
#include <vector>

namespace mdtest {

inline t_symbol *S(const char *s) { return gensym(s); }

// Instances come from object_alloc, which runs no C++ constructors, so the fields stay plain
// pointers. The log and the answers are borrowed from the Receivers that made the instance. ob has
// to come first, since the object system treats the start of the memory as the t_object.
struct Receiver {
    t_object ob;
    std::vector<std::string> *log;
    std::map<t_symbol *, t_atom_long> *answers;
    t_object *owner;          // the window's owner ("getassoc")
    t_object *targetwind_seen; // jmenu_gettargetwind() during the last message
};

// Puts a space before each atom, so the result can be appended straight to a message name:
// "md_toggle" with the atom 1 is logged as "md_toggle 1", and without atoms the name stands alone.
// Atoms other than symbols are read as integers, so a float loses its fraction.
inline std::string atoms_text(long argc, t_atom *argv) {
    std::string out;
    for (long i = 0; i < argc; i++) {
        out += " ";
        if (atom_gettype(argv + i) == A_SYM) out += atom_getsym(argv + i)->s_name;
        else out += std::to_string(static_cast<long>(atom_getlong(argv + i)));
    }
    return out;
}

inline void *rec_anything(Receiver *x, t_symbol *s, long argc, t_atom *argv) {
    x->log->push_back(std::string(s->s_name) + atoms_text(argc, argv));
    // Read while the message is being handled, so a test can check afterwards which window was the
    // target at that moment.
    x->targetwind_seen = jmenu_gettargetwind();
    return nullptr;
}
// An entry of 0 returns 0 with *handled set to 1, while a missing entry returns -1 and leaves
// *handled as the caller set it. The lookup uses find, so asking about an unknown message adds no
// entry to the table. Nothing is logged here.
inline void *rec_updatecommand(Receiver *x, t_symbol *message, t_atom_long *handled) {
    auto it = x->answers->find(message);
    if (it == x->answers->end()) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    if (handled) *handled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(it->second));
}
inline void *rec_getassoc(Receiver *x, void **assoc) {
    if (assoc) *assoc = x->owner;
    return nullptr;
}

// with_update: the class answers "updatecommand"; window: it answers
// "getassoc".
inline t_class *receiver_class(const char *name, bool with_update, bool window) {
    t_class *c = class_new(name, nullptr, nullptr, sizeof(Receiver), nullptr, 0);
    class_addmethod(c, as_method(rec_anything), "anything", A_GIMME, 0);
    if (with_update) class_addmethod(c, as_method(rec_updatecommand), "updatecommand", A_CANT, 0);
    if (window) class_addmethod(c, as_method(rec_getassoc), "getassoc", A_CANT, 0);
    class_register(S("nobox"), c);
    return c;
}

// Owns the log and the answer tables that its receivers point into, so an instance must not be
// copied or moved. The bindings to "md_app" and "md_mute" are global: a second instance alive at
// the same time would take them over.
struct Receivers {
    std::vector<std::string> log;
    std::map<t_symbol *, t_atom_long> app_answers, owner_answers, window_answers;
    Receiver *app, *window, *owner, *mute;
    Receivers() {
        // The classes are static because they are registered once per program, while receivers are
        // made anew for each instance. The owner shares the application's class and differs only
        // in its answer table.
        static t_class *app_c = receiver_class("md_app_class", true, false);
        static t_class *win_c = receiver_class("md_window_class", true, true);
        static t_class *mute_c = receiver_class("md_mute_class", false, false);
        app = make(app_c, &app_answers);
        owner = make(app_c, &owner_answers);
        window = make(win_c, &window_answers);
        mute = make(mute_c, &app_answers);
        // Has to follow make, which sets owner to null.
        window->owner = &owner->ob;
        S("md_app")->s_thing = &app->ob;
        S("md_mute")->s_thing = &mute->ob;
    }
    ~Receivers() {
        // The symbols outlive the receivers, so they are unbound before the objects are freed;
        // otherwise a later dispatch could reach freed memory.
        S("md_app")->s_thing = nullptr;
        S("md_mute")->s_thing = nullptr;
        for (Receiver *r : {app, window, owner, mute}) object_free(r);
    }
    Receiver *make(t_class *c, std::map<t_symbol *, t_atom_long> *answers) {
        auto *r = static_cast<Receiver *>(object_alloc(c));
        r->log = &log;
        r->answers = answers;
        r->owner = nullptr;
        r->targetwind_seen = nullptr;
        return r;
    }
    // Returns the messages logged since the last call and leaves the log empty. The log itself
    // stays in place, so the receivers' pointers to it remain valid.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
};

// The file: commands of every kind, one menu holding them, a submenu whose
// enabler targets the owner.
constexpr const char *kInterface = R"J({"interface": {
  "commands": [
    {"message": "md_plain", "label": "Plain", "target": "md_app"},
    {"message": "md_toggle", "label": "Toggle", "target": "md_app", "flags": 1},
    {"message": "md_quiet", "label": "Quiet Toggle", "target": "md_app", "flags": 3},
    {"message": "md_inv", "label": "Show Thing", "invlabel": "Hide Thing", "invmsg": "md_inv_alt", "target": "md_app"},
    {"message": "md_win", "label": "For Window", "target": "window"},
    {"message": "md_own", "label": "For Owner", "target": "owner"},
    {"message": "md_mutecmd", "label": "Mute", "target": "md_mute"},
    {"message": "md_gone", "label": "Gone", "target": "md_nobody"},
    {"message": "md_subenabler", "label": "Sub", "target": "owner"},
    {"message": "md_inner", "label": "Inner", "target": "md_app"},
    {"message": "md_dash", "label": "-", "target": "md_app"}
  ],
  "menus": [
    {"id": "md_sub", "label": "More", "enabler": "md_subenabler", "commands": ["md_inner"]},
    {"id": "md_menu", "label": "Test", "commands": ["md_plain", "md_toggle", "md_quiet", "-", "md_inv", "md_win",
                                                   "md_own", "md_mutecmd", "md_gone", "md_sub", "md_dash"]}
  ]
}})J";

// Loads the file once per program (the tables last for the run).
inline t_jmenu *test_menu() {
    // The initializer runs once, so whatever the lookup returns, null included, is kept for the
    // run.
    static t_jmenu *menu = [] {
        static TempFolder dir{"zam_mdtest"};
        dir.write("md.json", kInterface);
        jmenu_interface_fromfile("md.json", dir.path());
        return jmenu_lookup(S("md_menu"));
    }();
    return menu;
}

// The first command item with this message, or null. Comparing pointers is enough because gensym
// returns the same symbol for equal names.
inline t_jmenuitem *item_of(t_jmenu *m, const char *message) {
    const t_atom_long n = linklist_getsize(m->m_items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (it && it->i_command && it->i_command->c_message == S(message) && it->i_kind == JMENUITEM_COMMAND)
            return it;
    }
    return nullptr;
}

inline t_jmenuitem *submenu_item(t_jmenu *m) {
    const t_atom_long n = linklist_getsize(m->m_items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (it && it->i_kind == JMENUITEM_SUBMENU) return it;
    }
    return nullptr;
}

// What the native menu shows for an item: enabled, checked, text.
struct Shown {
    bool enabled;
    bool checked;
    std::string text;
    bool separator;
};
inline Shown shown(t_jmenu *m, t_jmenuitem *it) {
    // i_position counts from 1 and the native items from 0, so position 1 reads items[0]. A
    // position of 0 would wrap to a huge index, and at() throws instead of reading out of bounds.
    // The result is a copy, so call this again after an update.
    const SysMenuItem &i = m->m_native->items.at(static_cast<size_t>(it->i_position - 1));
    return {i.enabled, i.mark != 0, i.text, i.separator};
}

} // namespace mdtest
