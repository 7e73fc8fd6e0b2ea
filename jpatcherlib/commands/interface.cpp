// The interface definition file "zaminterface.json", found in the folder
// "interfaces" on the search path: its commands, menus, menu bar and
// toolbars are built at start-up, in that order.  A file that is missing
// or does not parse, a dictionary without a message, a key the format does
// not know and a shortcut that names no key are reported on the console
// with the file and the entry; the entries that are sound still load.
// Main thread.
#include "jpatcherlib/commands/commands_internal.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace commands {

// Gives a null pointer for an atom that is no object and for an object of another class, so a
// caller needs only the one test before it uses the result.
t_dictionary *as_dictionary(const t_atom *a) {
    if (atom_gettype(a) != A_OBJ) return nullptr;
    t_object *o = static_cast<t_object *>(atom_getobj(a));
    return o && object_classname_compare(o, gensym("dictionary")) ? reinterpret_cast<t_dictionary *>(o) : nullptr;
}

// The elements of an array entry (key as it stands), or none.
bool array_of(t_dictionary *d, const char *key, t_atom_long *argc, t_atom **argv) {
    *argc = 0;
    *argv = nullptr;
    // Both outputs are cleared above before the lookup, so a caller that ignores the result, as
    // command_from does for "attributes", sees a count of zero. The atoms handed back belong to
    // the dictionary's array and must not be freed.
    t_object *aa = nullptr;
    if (dictionary_getatomarray(d, gensym(key), &aa) != ZAM_ERR_NONE || !aa) return false;
    return atomarray_getatoms(reinterpret_cast<t_atomarray *>(aa), argc, argv) == ZAM_ERR_NONE;
}

} // namespace commands

using commands::array_of;
using commands::as_dictionary;

namespace {

// Set before the classes are made, so that the calls from interface_init and
// jmenu_interface_fromdictionary do the work once between them.
bool s_inited = false;
// The dictionary of the last file loaded, owned here. It is replaced, and the former one freed,
// after a new file has been built.
t_dictionary *s_interface = nullptr;
// The name used in console messages. It is set only while a file is being built; when empty,
// current_file answers "interface".
std::string s_file;
// The snap-to-grid flag, published through the symbol "g_zam_snaptogrid".
t_atom_long s_snaptogrid = 0;

t_symbol *empty() { return gensym(""); }

// The keys of each kind of dictionary, without their "_mac" and
// "_runtime" variants.
const std::initializer_list<const char *> kCommandKeys = {
    "message", "label",  "target",   "enumtarget",  "enummsg",  "invmsg",   "invlabel", "shortcut",
    "flags",   "icon",   "downicon", "caption",     "downcaption", "cluename", "navkey", "attributes"};
const std::initializer_list<const char *> kMenuKeys = {"id",       "label",       "enabler",        "icon",
                                                       "downicon", "caption",     "downcaption",    "defaultcommand",
                                                       "navkey",   "commands"};
const std::initializer_list<const char *> kToolbarKeys = {"id", "commands"};
// "menus_runtime" already carries the suffix, because the bar is read under that full name.
const std::initializer_list<const char *> kMenubarKeys = {"id", "menus_runtime"};

// True when the key is one of the names or one of their variants.
bool known(const std::string &key, std::initializer_list<const char *> names) {
    // The comparison is exact, so "label" lets through "label", "label_mac", "label_runtime" and
    // "label_runtime_mac", but not "label_mac_runtime" or "Label".
    for (const char *n : names) {
        const std::string base = n;
        for (const std::string &v : {base, base + "_mac", base + "_runtime", base + "_runtime_mac"})
            if (key == v) return true;
    }
    return false;
}

// Only reports: an unknown key never stops the entry from being built. A key added to the format
// has to be added to the lists above as well, or each use of it is reported.
void check_keys(t_dictionary *d, std::initializer_list<const char *> names, const char *kind, const char *entry) {
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys(d, &n, &keys) != ZAM_ERR_NONE || !keys) return;
    for (t_atom_long i = 0; i < n; i++)
        if (keys[i] && !known(keys[i]->s_name, names))
            error("%s: %s \"%s\": unknown key \"%s\"", commands::current_file(), kind, entry, keys[i]->s_name);
    // The key array was allocated by dictionary_getkeys and is released here; the symbols in it
    // are not freed.
    dictionary_freekeys(d, n, keys);
}

// A shortcut whose key is not a printable character names no key.
bool shortcut_sound(t_symbol *text) {
    // No shortcut at all counts as sound, so a command without one is not reported.
    if (!text || text == empty()) return true;
    t_jshortcut sc = {};
    jmenu_parseshortcut(text->s_name, &sc);
    // The parser sets a glyph for the delete key alone, which lets that key pass whatever its
    // code. Any other key must lie between 33 and 126: "ctrl+n" ends in 'n', 110, and passes,
    // while a text ending in a space, 32, does not. The last byte of an accented letter in UTF-8
    // is outside the range too.
    return sc.glyph || (sc.key > ' ' && sc.key < 127);
}

// Builds one command, or returns null when it has no message or cannot be enumerated. The index
// serves only to name an entry without a message: index 0 is reported as "#1".
t_jcommand *command_from(t_dictionary *d, t_atom_long index) {
    t_symbol *message = commands::getsym(d, "message", nullptr);
    const std::string entry = message ? message->s_name : "#" + std::to_string(index + 1);
    // Runs before the message is tested, so a misspelt "message" is reported both as an unknown
    // key and as a missing message.
    check_keys(d, kCommandKeys, "command", entry.c_str());
    if (!message || message == empty()) {
        error("%s: command %s: no \"message\"; the command is left out", commands::current_file(), entry.c_str());
        return nullptr;
    }
    t_symbol *enummsg = commands::getsym(d, "enummsg", empty());
    t_symbol *enumtarget = commands::getsym(d, "enumtarget", nullptr);
    // The enumerating message needs a receiver, and unlike "target" the "enumtarget" has no
    // default in jcommand_new, so half a pair is refused here.
    if (enummsg != empty() && (!enumtarget || enumtarget == empty())) {
        error("%s: command %s: \"enummsg\" without \"enumtarget\"; the command is left out", commands::current_file(),
              entry.c_str());
        return nullptr;
    }
    // The plain key is preferred to its "_mac" variant, and only the text chosen is tested. An
    // unsound one is replaced by the empty symbol and the command is still made.
    t_symbol *shortcut = jmenu_platform_getsym(d, "shortcut", empty());
    if (!shortcut_sound(shortcut)) {
        error("%s: command %s: the shortcut \"%s\" names no key; the command has no shortcut",
              commands::current_file(), entry.c_str(), shortcut->s_name);
        shortcut = empty();
    }
    // Has to come before jcommand_new, which enters the new command under the same message; after
    // that call the lookup would succeed for every command.
    if (jcommand_lookup(message))
        error("%s: command %s: defined again; the later definition is used", commands::current_file(),
              entry.c_str());
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The result can be ignored, since a missing array leaves a count of zero and no attributes
    // are added.
    array_of(d, "attributes", &ac, &av);
    t_symbol *navkey = commands::getsym(d, "navkey", empty());
    // The navigation key is the first byte of its text: "File" gives 'F', and a missing or empty
    // text gives 0, the terminator of the empty symbol.
    return jcommand_new(message, jmenu_platform_getsym(d, "label", empty()), commands::getsym(d, "target", nullptr),
                        enumtarget, enummsg, commands::getsym(d, "invmsg", empty()),
                        jmenu_platform_getsym(d, "invlabel", empty()), shortcut, jmenu_platform_getlong(d, "flags", 0),
                        static_cast<unsigned char>(navkey->s_name[0]), commands::getsym(d, "icon", nullptr),
                        commands::getsym(d, "downicon", nullptr), commands::getsym(d, "caption", nullptr),
                        commands::getsym(d, "downcaption", nullptr), commands::getsym(d, "cluename", empty()), ac, av);
}

// Calls the builder for each dictionary in the array, in file order. Other elements are passed
// over but still counted, so the index always gives the place in the file: in a list whose second
// element is a number, the third is still called with 2 and reported as "#3".
void build_each(t_dictionary *d, const char *key, void (*fn)(t_dictionary *, t_atom_long)) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!array_of(d, key, &ac, &av)) return;
    for (t_atom_long i = 0; i < ac; i++)
        if (t_dictionary *e = as_dictionary(av + i)) fn(e, i);
}

// Drops the result so that command_from fits the signature build_each wants; the command stays
// reachable through jcommand_lookup.
void build_command(t_dictionary *d, t_atom_long i) { command_from(d, i); }

void build_menu(t_dictionary *d, t_atom_long i) {
    t_symbol *id = commands::getsym(d, "id", empty());
    const std::string entry = id != empty() ? id->s_name : "#" + std::to_string(i + 1);
    check_keys(d, kMenuKeys, "menu", entry.c_str());
    // Looked up before the menu is built, so that a match can only be an earlier definition.
    if (jmenu_lookup(id))
        error("%s: menu %s: defined again; the later definition is used", commands::current_file(), entry.c_str());
    jmenu_fromdictionary(d);
}

// A toolbar without an id, or with elements that are not names, is reported and then built all the
// same.
void build_toolbar(t_dictionary *d, t_atom_long i) {
    t_symbol *id = commands::getsym(d, "id", empty());
    const std::string entry = id != empty() ? id->s_name : "#" + std::to_string(i + 1);
    check_keys(d, kToolbarKeys, "toolbar", entry.c_str());
    if (id == empty())
        error("%s: toolbar %s: no \"id\"; no window can show it", commands::current_file(), entry.c_str());
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Reads the same variant of the list that jtoolbar_fromdictionary will read, so the element
    // numbers reported match the list that is used.
    jmenu_platform_getatomarray(d, "commands", &ac, &av);
    for (t_atom_long k = 0; av && k < ac; k++) {
        // These are the file's own atoms, not yet converted, so a name may be a symbol or a
        // "string" object; both count as names.
        const bool name = atom_gettype(av + k) == A_SYM ||
                          (atom_gettype(av + k) == A_OBJ && atom_getobj(av + k) &&
                           object_classname_compare(static_cast<t_object *>(atom_getobj(av + k)), gensym("string")));
        if (!name)
            error("%s: toolbar %s: element %ld of \"commands\" is not a name; its item stays empty",
                  commands::current_file(), entry.c_str(), static_cast<long>(k + 1));
    }
    if (jtoolbar_lookup(id))
        error("%s: toolbar %s: defined again; the later definition is used", commands::current_file(),
              entry.c_str());
    jtoolbar_fromdictionary(d);
}

} // namespace


namespace commands {
// The pointer leads into s_file and holds only until that string changes, so use it at once and do
// not keep it.
const char *current_file() { return s_file.empty() ? "interface" : s_file.c_str(); }
} // namespace commands

extern "C" {

void jmenu_init(void) {
    if (s_inited) return;
    s_inited = true;
    commands::classes_init();
    commands::menu_classes_init();
}

// Asks for the plain key with a null default, which tells a missing key from an empty text: an
// empty "label" is returned as it is and hides "label_mac". Only when the plain key gives no text
// is the "_mac" variant tried, and then the default.
t_symbol *jmenu_platform_getsym(t_dictionary *d, const char *key, t_symbol *deflt) {
    if (!d || !key) return deflt;
    if (t_symbol *s = commands::getsym(d, key, nullptr)) return s;
    return commands::getsym(d, (std::string(key) + "_mac").c_str(), deflt);
}

// A value that is not a number is treated as missing: with "flags" holding a text and "flags_mac"
// holding 4, the result is 4.
t_atom_long jmenu_platform_getlong(t_dictionary *d, const char *key, t_atom_long deflt) {
    if (!d || !key) return deflt;
    for (const std::string &k : {std::string(key), std::string(key) + "_mac"}) {
        t_atom a;
        if (dictionary_getatom(d, gensym(k.c_str()), &a) == ZAM_ERR_NONE &&
            (atom_gettype(&a) == A_LONG || atom_gettype(&a) == A_FLOAT))
            return atom_getlong(&a);
    }
    return deflt;
}

// The first variant that is an array wins, even an empty one. For "commands" the order is
// "commands_runtime", "commands_runtime_mac", "commands", "commands_mac", so here, unlike in the
// two readers above, a special variant goes before the plain key. The atoms remain the
// dictionary's.
t_zam_err jmenu_platform_getatomarray(t_dictionary *d, const char *key, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_INVALID_PTR;
    *argc = 0;
    *argv = nullptr;
    if (!d || !key) return ZAM_ERR_GENERIC;
    const std::string k = key;
    for (const std::string &v : {k + "_runtime", k + "_runtime_mac", k, k + "_mac"})
        if (array_of(d, v.c_str(), argc, argv)) return ZAM_ERR_NONE;
    return ZAM_ERR_GENERIC;
}

// Changes the atoms in place, so callers that must keep the file's atoms pass a copy, as NameList
// does. Symbols, numbers and other objects stay as they are, and the string objects are not freed.
void jmenu_stringstosymbols(t_atom_long argc, t_atom *argv) {
    for (t_atom_long i = 0; argv && i < argc; i++) {
        if (atom_gettype(argv + i) != A_OBJ) continue;
        t_object *o = static_cast<t_object *>(atom_getobj(argv + i));
        if (!o || !object_classname_compare(o, gensym("string"))) continue;
        const char *text = static_cast<const char *>(object_method(o, gensym("getptr")));
        atom_setsym(argv + i, gensym(text ? text : ""));
    }
}

namespace {

// The names listed under a key of a definition, as symbols: a copy of the
// file's atoms with its strings made symbols, so that the file's own atoms
// are left untouched; freed with the list.
struct NameList {
    // Set last in the constructor, so it is nonzero only when the atoms were copied and converted.
    // A missing key, an empty array or a failed allocation all leave an empty list.
    t_atom_long count = 0;
    t_atom *atoms = nullptr;
    NameList(t_dictionary *d, const char *key) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        jmenu_platform_getatomarray(d, key, &ac, &av);
        if (ac <= 0) return;
        atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(ac * sizeof(t_atom))));
        if (!atoms) return;
        // A shallow copy: until the next line converts them, the atoms still refer to the
        // dictionary's string objects, so the dictionary must be alive here.
        std::memcpy(atoms, av, static_cast<size_t>(ac) * sizeof(t_atom));
        jmenu_stringstosymbols(ac, atoms);
        count = ac;
    }
    ~NameList() {
        if (atoms) sysmem_freeptr(atoms);
    }
    // Two lists sharing one block would free it twice, so copying is ruled out.
    NameList(const NameList &) = delete;
    NameList &operator=(const NameList &) = delete;
};

} // namespace

// The index 0 means that a command without a message is reported as "#1", whatever its place.
t_jcommand *jcommand_fromdictionary(t_dictionary *d) { return d ? command_from(d, 0) : nullptr; }

t_jmenu *jmenu_fromdictionary(t_dictionary *d) {
    if (!d) return nullptr;
    // The list lives until this function returns, so its atoms are valid throughout the jmenu_new
    // call and are freed afterwards.
    const NameList names(d, "commands");
    t_symbol *navkey = commands::getsym(d, "navkey", empty());
    t_jmenu *m = jmenu_new(commands::getsym(d, "id", empty()), jmenu_platform_getsym(d, "label", empty()),
                           commands::getsym(d, "enabler", empty()), commands::getsym(d, "icon", nullptr),
                           commands::getsym(d, "downicon", nullptr), commands::getsym(d, "caption", nullptr),
                           commands::getsym(d, "downcaption", nullptr), commands::getsym(d, "defaultcommand", nullptr),
                           static_cast<unsigned char>(navkey->s_name[0]), names.count, names.atoms);
    return m;
}

// A given id takes the place of the dictionary's own, and a null key stands for "menus_runtime".
// Since the reader tries the suffixed names first, "menus_runtime_runtime" would be found before
// "menus_runtime".
t_jmenubar *jmenubar_fromdictionary(t_dictionary *d, t_symbol *id, const char *key) {
    if (!d) return nullptr;
    const NameList names(d, key ? key : "menus_runtime");
    return jmenubar_new(id ? id : commands::getsym(d, "id", empty()), names.count, names.atoms);
}

t_jtoolbar *jtoolbar_fromdictionary(t_dictionary *d) {
    if (!d) return nullptr;
    const NameList names(d, "commands");
    return jtoolbar_new(commands::getsym(d, "id", empty()), names.count, names.atoms);
}

// Does not take over the dictionary; the caller keeps it, as jmenu_interface_fromjsonfile does.
// Entries that are left out do not change the result, which is an error only for a null
// dictionary.
t_zam_err jmenu_interface_fromdictionary(t_dictionary *d) {
    if (!d) return ZAM_ERR_INVALID_PTR;
    // Needed because this function can be called without interface_init, and commands and menus
    // cannot be made before their classes exist.
    jmenu_init();
    build_each(d, "commands", build_command);
    build_each(d, "menus", build_menu);
    t_object *bar = nullptr;
    if (dictionary_getdictionary(d, gensym("menubar"), &bar) == ZAM_ERR_NONE && bar) {
        auto *bd = reinterpret_cast<t_dictionary *>(bar);
        check_keys(bd, kMenubarKeys, "menubar", commands::getsym(bd, "id", empty())->s_name);
        commands::set_appbar(jmenubar_fromdictionary(bd, nullptr, "menus_runtime"));
    }
    build_each(d, "toolbars", build_toolbar);
    return ZAM_ERR_NONE;
}

// Reads the file and builds from its "interface" dictionary, which is then kept. When reading
// fails or that entry is missing, it returns before s_interface is touched, so an earlier
// interface stays in force.
t_zam_err jmenu_interface_fromjsonfile(const char *name, short path) {
    if (!name) return ZAM_ERR_INVALID_PTR;
    t_dictionary *outer = nullptr;
    const t_zam_err err = dictionary_read(name, path, &outer);
    if (err != ZAM_ERR_NONE || !outer) {
        error("%s: the file cannot be read as JSON; no commands or menus come from it", name);
        return err != ZAM_ERR_NONE ? err : ZAM_ERR_GENERIC;
    }
    t_object *inner = nullptr;
    if (dictionary_getdictionary(outer, gensym("interface"), &inner) != ZAM_ERR_NONE || !inner) {
        error("%s: no \"interface\" dictionary; no commands or menus come from it", name);
        object_free(outer);
        return ZAM_ERR_GENERIC;
    }
    s_file = name;
    // Takes the entry out without freeing it, so that the inner dictionary outlives the outer one
    // freed on the next line and passes to this code.
    dictionary_chuckentry(outer, gensym("interface"));
    object_free(outer);
    jmenu_interface_fromdictionary(reinterpret_cast<t_dictionary *>(inner));
    // The old dictionary goes only once the new one has been built, and the pointer is replaced
    // straight after, so jmenu_interface_getdictionary gives the new one from then on.
    if (s_interface) object_free(s_interface);
    s_interface = reinterpret_cast<t_dictionary *>(inner);
    s_file.clear();
    return ZAM_ERR_NONE;
}

t_zam_err jmenu_interface_fromfile(const char *name, short path) {
    if (!name) return ZAM_ERR_INVALID_PTR;
    char file[512];
    // The buffer holds 511 characters and the terminator; a longer name is cut and then looked up
    // in its cut form.
    strncpy_zero(file, name, sizeof file);
    t_fileinfo info;
    if (path_fileinfo(file, path, &info) != 0) {
        error("%s: not found; no commands or menus come from it", file);
        return ZAM_ERR_GENERIC;
    }
    // The type from the suffix, else from the contents.
    t_fourcc type = info.type;
    if (!type) fileformat_filetype(file, path, &type, nullptr, 0, 1);
    // A file of another type is passed over without a message and counts as success, so the result
    // does not prove that anything was loaded. A text file is tried as JSON.
    if (type != ZAM_FOURCC('J', 'S', 'O', 'N') && type != ZAM_FOURCC('T', 'E', 'X', 'T')) return ZAM_ERR_NONE;
    return jmenu_interface_fromjsonfile(file, path);
}

// Lent to the caller, who must not free it; loading another file frees this dictionary. Null until
// a file has loaded.
t_dictionary *jmenu_interface_getdictionary(void) { return s_interface; }

// The key commands of patchers: a text of "definecommand" messages for the
// application object, one per line ending in a semicolon.  Only those
// messages are sent; any other line is reported and skipped.
t_zam_err jmenu_keycommands_fromfile(const char *name, short path) {
    // The receiver must already be bound to the symbol "zam"; otherwise the file is not even
    // opened.
    t_object *zam = gensym("zam")->s_thing;
    if (!name || !zam) return ZAM_ERR_GENERIC;
    void *b = binbuf_new();
    if (!b) return ZAM_ERR_OUT_OF_MEM;
    if (binbuf_read(b, name, path, 0) != 0) {
        freeobject(static_cast<t_object *>(b));
        return ZAM_ERR_GENERIC;
    }
    t_symbol *const define = gensym("definecommand");
    std::vector<t_atom> line;
    t_atom_long ti = 0, vo = 0;
    // Gathers atoms up to a semicolon and then handles them as one line. At the end of the file
    // the body runs once more with more false, so a last line without its semicolon is still sent.
    for (bool more = true; more;) {
        t_atom a;
        more = binbuf_getatom(b, &ti, &vo, &a) == 0;
        if (more && atom_gettype(&a) != A_SEMI) {
            line.push_back(a);
            continue;
        }
        // Skips empty lines, as from two semicolons in a row, and keeps line.data() below from
        // being read when there is no first atom.
        if (line.empty()) continue;
        if (atom_gettype(line.data()) == A_SYM && atom_getsym(line.data()) == define)
            typedmess(zam, define, static_cast<short>(line.size() - 1), line.data() + 1);
        else
            error("%s: only \"definecommand\" lines are read", name);
        line.clear();
    }
    freeobject(static_cast<t_object *>(b));
    return ZAM_ERR_NONE;
}

void interface_init(void) {
    static bool done = false;
    if (done) return;
    done = true;
    // The symbol holds the address of a plain integer, not of an object: code that reads it must
    // cast it back to t_atom_long * and must not send it messages.
    gensym("g_zam_snaptogrid")->s_thing = reinterpret_cast<t_object *>(&s_snaptogrid);
    jmenu_init();
    short folder = 0;
    // The guard is already set at this point, so a missing folder is not looked for again in this
    // run, and the ids below are not assigned.
    if (path_sysnameinpath("interfaces", &folder) != 0) {
        cpost("no interfaces folder, you are in serious trouble!\n");
        return;
    }
    jmenu_init();
    jmenu_interface_fromfile("zaminterface.json", folder);
    t_fileinfo keys;
    // The key commands file is optional: its absence is not reported.
    if (path_fileinfo("zamkeycommands.txt", folder, &keys) == 0) jmenu_keycommands_fromfile("zamkeycommands.txt", folder);
    // These come after the file is loaded because jmenu_command_setid looks the command up by
    // message and does nothing when there is none.
    jmenu_command_setid(gensym("quit"), ZAM_FOURCC('q', 'u', 'i', 't'));
    jmenu_command_setid(gensym("about"), ZAM_FOURCC('a', 'b', 'o', 'u'));
    jmenu_command_setid(gensym("preferences"), ZAM_FOURCC('p', 'r', 'e', 'f'));
}

} // extern "C"
