// Remembered dialog folders: a table of four-char keys and folders, read
// from and written to the text preference file "zamdialogpaths.txt".
#include "core/files/dialogs/dialogs_internal.h"
#include "core/prefs/prefs_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_binbuf.h"
#include "zam/zam_path.h"
#include "zam/zam_prefs.h"
#include "zam/zam_symbol.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

const char kFile[] = "zamdialogpaths.txt";

struct Entry {
    t_fourcc key;
    short path;
};

// In the order first set (main thread).
std::vector<Entry> &table() {
    static std::vector<Entry> t;
    return t;
}

// A key text as a four-char code: its characters in order, padded with
// spaces; a longer key keeps its first four.
t_fourcc key_code(const char *text) {
    t_fourcc code = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = text && std::strlen(text) > static_cast<size_t>(i) ? static_cast<unsigned char>(text[i]) : ' ';
        code = (code << 8) | c;
    }
    return code;
}

// The key's characters up to the first space.
std::string key_text(t_fourcc key) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((key >> shift) & 0xFF);
        if (c == ' ') break;
        s += c;
    }
    return s;
}

// Set when the table changed since it was read or written.
bool s_dirty = false;

void dialog_setkey_thunk(t_uint32 key) { dialog_setkey(key); }

} // namespace

extern "C" {

void fileutils_savedialogpath(t_fourcc key, short path) {
    for (Entry &e : table())
        if (e.key == key) {
            if (e.path != path) s_dirty = true;
            e.path = path;
            return;
        }
    table().push_back({key, path});
    s_dirty = true;
}

void fileutils_setdialogpath(t_symbol *key, t_symbol *pathname) {
    if (!key || !pathname || !key->s_name[0]) return;
    char leaf[PATH_CHAR_MAX] = "";
    short folder = 0;
    // Only an existing item counts; for a folder its own ID is kept.
    if (path_frompathname(pathname->s_name, &folder, leaf)) return;
    if (leaf[0] && path_namesfolder(folder, leaf, 0) && path_getpath(folder, leaf, &folder)) return;
    fileutils_savedialogpath(key_code(key->s_name), folder);
}

short fileutils_getdialogpath(t_fourcc key, short *path) {
    for (const Entry &e : table())
        if (e.key == key) {
            if (path) *path = e.path;
            return 0;
        }
    return -1;
}

void fileutils_saveprefs(void) {
    // An unchanged table is on disk already.
    if (!s_dirty) return;
    short prefs = 0;
    if (preferences_path("", 1, &prefs) != 0) return;
    void *b = binbuf_new();
    if (!b) return;
    for (const Entry &e : table()) {
        char abs[PATH_CHAR_MAX] = "";
        if (path_topathname(e.path, "", abs) || !abs[0]) continue;
        t_atom av[3];
        atom_setsym(av, gensym("setdialogpath"));
        atom_setsym(av + 1, gensym(key_text(e.key).c_str()));
        atom_setsym(av + 2, gensym(abs));
        binbuf_insert(b, nullptr, 3, av);
    }
    if (binbuf_write(b, kFile, prefs, 0) == 0) s_dirty = false;
    binbuf_free(b);
}

void fileutils_readprefs(void) {
    short prefs = 0;
    if (preferences_path("", 0, &prefs) != 0) return;
    char name[PATH_CHAR_MAX];
    std::strcpy(name, kFile);
    if (!path_exists(prefs, name)) return;
    void *b = binbuf_new();
    if (!b) return;
    if (binbuf_read(b, name, prefs, 0) != 0) {
        zam_prefs::keep_unreadable(name, prefs);
    } else {
        // Only "setdialogpath" lines are taken; anything else is skipped.
        std::vector<t_atom> msg;
        t_atom_long ti = 0, vo = 0;
        t_atom a;
        bool more = true;
        while (more) {
            more = binbuf_getatom(b, &ti, &vo, &a) == 0;
            if (more && a.a_type != A_SEMI) {
                msg.push_back(a);
                continue;
            }
            if (msg.size() == 3 && atom_getsym(&msg[0]) == gensym("setdialogpath") && msg[1].a_type == A_SYM &&
                msg[2].a_type == A_SYM)
                fileutils_setdialogpath(msg[1].a_w.w_sym, msg[2].a_w.w_sym);
            msg.clear();
        }
    }
    binbuf_free(b);
    s_dirty = false;
}

void fileutils_init(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        gensym("dialog_setkey")->s_thing = reinterpret_cast<t_object *>(reinterpret_cast<void *>(dialog_setkey_thunk));
        table().clear();
        fileutils_readprefs();
    });
}

} // extern "C"
