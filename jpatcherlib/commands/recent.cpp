// The recently used files: the Open Recent menu ("listrecent"), a chosen
// file opened again ("openrecent"), the files the loader and the save
// commands hand over (recent_add, "recentfile"), and "recentitems.txt" in
// the preferences folder, which keeps the list from one run to the next.
// The list is most recently used first and holds at most
// RECENT_MAXENTRIES files.  Main thread.
#include "core/files/replacefile_internal.h"
#include "core/prefs/prefs_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_prefs.h"
#include "zam/zam_windowlist.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr const char *kRecentFile = "recentitems.txt";

// Null until the first use, which reads the file.
std::vector<t_recententry *> *s_list = nullptr;
// Set while the file is read: its lines neither save nor read again.
bool s_reading = false;

t_uint32 now() { return static_cast<t_uint32>(std::time(nullptr)); }

void read_file();

std::vector<t_recententry *> &list() {
    if (!s_list) {
        s_list = new std::vector<t_recententry *>;
        read_file();
    }
    return *s_list;
}

// The entry of (name, path, type), or an index past the end.
size_t find_entry(const char *name, short path, t_fourcc type) {
    auto &l = list();
    for (size_t i = 0; i < l.size(); i++)
        if (l[i]->r_path == path && l[i]->r_type == type && !std::strcmp(l[i]->r_name, name)) return i;
    return l.size();
}

// The entry used longest ago (smallest time; of equal times the last, which
// came first), or an index past the end.
size_t oldest_entry() {
    auto &l = list();
    size_t at = l.size();
    for (size_t i = 0; i < l.size(); i++)
        if (at == l.size() || l[i]->r_time <= l[at]->r_time) at = i;
    return at;
}

void remove_at(size_t i) {
    auto &l = list();
    if (i >= l.size()) return;
    sysmem_freeptr(l[i]);
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
}

// Newer entries before older ones.  Read from the file, entries of the
// same time keep the file's order; a file used now goes before every
// entry of the same second.
void store(const char *name, short path, t_fourcc type, t_uint32 time) {
    if (!name || !name[0] || std::strlen(name) >= PATH_CHAR_MAX) return;
    auto &l = list();
    remove_at(find_entry(name, path, type));
    auto *e = static_cast<t_recententry *>(sysmem_newptrclear(sizeof(t_recententry)));
    if (!e) return;
    strncpy_zero(e->r_name, name, PATH_CHAR_MAX);
    e->r_path = path;
    e->r_type = type;
    e->r_time = time;
    size_t at = 0;
    while (at < l.size() && (s_reading ? l[at]->r_time >= time : l[at]->r_time > time)) at++;
    l.insert(l.begin() + static_cast<std::ptrdiff_t>(at), e);
    while (l.size() > RECENT_MAXENTRIES) remove_at(oldest_entry());
}

// Only "zam recentfile ..." lines are taken from the file: it names files,
// nothing else.
void read_file() {
    short folder = 0;
    if (preferences_path(nullptr, 0, &folder) != 0 || !path_exists(folder, kRecentFile)) return;
    void *in = binbuf_new();
    if (!in) return;
    char file[PATH_FILENAME_MAXLEN + 1];
    strncpy_zero(file, kRecentFile, sizeof file);
    if (binbuf_read(in, file, folder, 0) != 0) {
        zam_prefs::keep_unreadable(file, folder);
        freeobject(static_cast<t_object *>(in));
        return;
    }
    s_reading = true;
    t_object *zam = gensym("zam")->s_thing;
    std::vector<t_atom> msg;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    bool more = true, refused = false;
    while (more) {
        more = binbuf_getatom(in, &ti, &vo, &a) == 0;
        const bool end = !more || atom_gettype(&a) == A_SEMI;
        if (more && !end) msg.push_back(a);
        if (!end || msg.empty()) continue;
        if (msg.size() >= 2 && atom_gettype(&msg[0]) == A_SYM && atom_getsym(&msg[0]) == gensym("zam") &&
            atom_gettype(&msg[1]) == A_SYM && atom_getsym(&msg[1]) == gensym("recentfile"))
            zam_msg_recentfile(zam, gensym("recentfile"), static_cast<long>(msg.size() - 2), msg.data() + 2);
        else
            refused = true;
        msg.clear();
    }
    s_reading = false;
    freeobject(static_cast<t_object *>(in));
    if (refused) error("%s: lines other than recent files were ignored", kRecentFile);
}

void append(t_handle h, const char *bytes, size_t n) {
    if (!h || !n) return;
    const t_ptr_size old = sysmem_handlesize(h);
    if (sysmem_resizehandle(h, old + static_cast<t_ptr_size>(n)) != ZAM_ERR_NONE) return;
    std::memcpy(*h + old, bytes, n);
}

} // namespace

extern "C" {

// "recentfile" type pathname [seconds]: a used file (at the given time, or
// now when there is none or it is 0).
ZAM_MSG_SIG_GIMME(recentfile) {
    (void)x, (void)s;
    if (argc < 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM) {
        error("recentfile: needs a file type and a path name");
        return nullptr;
    }
    t_fourcc type = 0;
    fileformat_symtofiletype(atom_getsym(argv), &type);
    short path = 0;
    char name[PATH_CHAR_MAX];
    // A file that is no longer there is not remembered.
    if (path_frompathname(atom_getsym(argv + 1)->s_name, &path, name) != 0 || !name[0]) return nullptr;
    t_uint32 time = 0;
    if (argc > 2 && (atom_gettype(argv + 2) == A_LONG || atom_gettype(argv + 2) == A_FLOAT))
        time = static_cast<t_uint32>(atom_getlong(argv + 2));
    if (!time) time = now();
    list();
    store(name, path, type, time);
    if (!s_reading) recent_save();
    return nullptr;
}

void recent_add(const char *name, short path, t_fourcc type, t_atom_long flags) {
    (void)flags;
    if (!name || !name[0]) return;
    list();
    store(name, path, type, now());
    recent_save();
}

void recent_save(void) {
    if (!s_list) return;
    short folder = 0;
    if (preferences_path(nullptr, 1, &folder) != 0) return;
    t_handle h = sysmem_newhandle(0);
    if (!h) return;
    for (t_recententry *e : *s_list) recent_savefile(e, h);
    if (zam_replacefile(kRecentFile, folder, *h, static_cast<size_t>(sysmem_handlesize(h))) != ZAM_ERR_NONE)
        error("%s: could not be written", kRecentFile);
    sysmem_freehandle(h);
}

void recent_savefile(t_recententry *entry, t_handle text) {
    if (!entry || !text) return;
    char full[PATH_CHAR_MAX];
    if (path_topathname(entry->r_path, entry->r_name, full) != 0) return;
    char type[8] = "";
    fileformat_typetostring(entry->r_type, type);
    type[4] = 0;
    for (int i = 3; i >= 0 && (type[i] == ' ' || !type[i]); i--) type[i] = 0;
    // The buffer's text writer quotes what needs it, as its reader expects.
    void *b = textpreferences_open();
    if (!b) return;
    textpreferences_add(b, "sssl", gensym("recentfile"), gensym(type), gensym(full),
                        static_cast<t_atom_long>(entry->r_time));
    t_handle line = nullptr;
    t_atom_long len = 0;
    textpreferences_closetohandle(b, &line, &len);
    if (!line) return;
    std::string s(*line, static_cast<size_t>(len));
    sysmem_freehandle(line);
    if (s.empty() || s.back() != '\n') s.push_back('\n');
    append(text, s.data(), s.size());
}

void recent_enumerate(t_jmenu *menu, t_jcommand *command) {
    if (!menu || !command) return;
    jmenu_clearcommands(menu, command);
    for (t_recententry *e : list()) e->r_cmd = jmenu_addenum(menu, command, e->r_name);
}

t_recententry *recent_fromcmd(t_atom_long cmd) {
    if (!cmd) return nullptr;
    for (t_recententry *e : list())
        if (e->r_cmd == cmd) return e;
    return nullptr;
}

t_atom_long recent_count(void) { return static_cast<t_atom_long>(list().size()); }

t_recententry *recent_getat(t_atom_long index) {
    auto &l = list();
    return index >= 0 && static_cast<size_t>(index) < l.size() ? l[static_cast<size_t>(index)] : nullptr;
}

void recent_clear(void) {
    if (!s_list) return;
    for (t_recententry *e : *s_list) sysmem_freeptr(e);
    delete s_list;
    s_list = nullptr;
}

// "listrecent" (menu, command).
ZAM_MSG_SIG_CANT(listrecent) {
    (void)x, (void)c, (void)d;
    recent_enumerate(static_cast<t_jmenu *>(a), static_cast<t_jcommand *>(b));
    return nullptr;
}

// "openrecent" text id: opens the chosen file again; one that is gone is
// reported and forgotten.
ZAM_MSG_SIG_GIMME(openrecent) {
    (void)x, (void)s;
    if (argc < 2 || !argv) return nullptr;
    t_recententry *e = recent_fromcmd(atom_getlong(argv + 1));
    if (!e) return nullptr;
    char name[PATH_CHAR_MAX];
    strncpy_zero(name, e->r_name, PATH_CHAR_MAX);
    const short path = e->r_path;
    if (!path_exists(path, name)) {
        error("openrecent: %s: file not found", name);
        remove_at(find_entry(name, path, e->r_type));
        recent_save();
        return nullptr;
    }
    dropload(name, path);
    return nullptr;
}

} // extern "C"
