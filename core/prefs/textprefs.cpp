// The preferences folder, text preference files and the font map.
#include "core/prefs/prefs_internal.h"
#include "core/files/replacefile_internal.h"

#include "zam/zam.h"
#include "zam/zam_prefs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The per-user settings folder: $XDG_CONFIG_HOME, else ~/.config.
bool config_home(std::string *out) {
    // Only an absolute path is taken, so an unset, empty or relative value falls through to HOME,
    // which must pass the same test.
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        *out = xdg;
        return true;
    }
    const char *home = getenv("HOME");
    if (!home || home[0] != '/') return false;
    *out = std::string(home) + "/.config";
    return true;
}

// One mapping from a font name to its replacement. Both are symbols, so names compare by pointer.
// generic is 1 when the entry came from a generic add call and 0 otherwise; the lookups ignore it.
struct FontEntry {
    t_symbol *from;
    t_symbol *to;
    t_atom_long generic;
};

// Guards the creation of both lists. Every use calls fontmap_init first and still tests the
// pointer, because a list that could not be allocated stays null.
std::once_flag s_fontmap_once;
t_linklist *s_display = nullptr;
t_linklist *s_save = nullptr;

// Runs once, through fontmap_init. call_once does not repeat a call that returned normally, so a
// failed allocation here is not tried again.
void fontmap_make() {
    s_display = linklist_new();
    s_save = linklist_new();
    // Entries are plain memory, never freed.
    if (s_display) linklist_flags(s_display, ZAM_ITEM_DATA);
    if (s_save) linklist_flags(s_save, ZAM_ITEM_DATA);
}

// Linear search that returns the earliest entry for from. A null from finds nothing, since
// display_map and save_map refuse to store one.
FontEntry *find_entry(t_linklist *list, t_symbol *from) {
    const t_atom_long n = linklist_getsize(list);
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<FontEntry *>(linklist_getindex(list, i));
        if (e && e->from == from) return e;
    }
    return nullptr;
}

void append_entry(t_linklist *list, t_symbol *from, t_symbol *to, t_atom_long generic) {
    auto *e = static_cast<FontEntry *>(sysmem_newptr(sizeof(FontEntry)));
    // Out of memory, the mapping is dropped without a message and lookups keep returning the name
    // unchanged.
    if (!e) return;
    e->from = from;
    e->to = to;
    e->generic = generic;
    linklist_append(list, e);
}

void display_map(t_symbol *from, t_symbol *to, t_atom_long generic) {
    if (!from || !to) return;
    fontmap_init();
    if (!s_display) return;
    // A repeated from replaces only the target. Adding A to B plainly and then A to C as generic
    // leaves one entry, A to C, whose generic is still 0.
    if (FontEntry *e = find_entry(s_display, from)) e->to = to;
    else append_entry(s_display, from, to, generic);
}

// Appends without looking for an earlier entry, unlike display_map. After A to B and then A to C,
// find_entry still answers B, the first one added.
void save_map(t_symbol *from, t_symbol *to, t_atom_long generic) {
    if (!from || !to) return;
    fontmap_init();
    if (s_save) append_entry(s_save, from, to, generic);
}

// One line: prefix atoms, then the values of types (as binbuf_vinsert).
void add_line(void *b, std::initializer_list<const char *> prefix, const char *types, va_list ap) {
    if (!b) return;
    // The prefix goes in first so that it leads the message: "zam" is the receiver that
    // textpreferences_read lets through.
    for (const char *p : prefix) binbuf_addsym(b, gensym(p));
    binbuf_valistinsert(b, types, ap);
}

// The buffer as text with one message a line: a line break follows every
// separating semicolon (escaped ones belong to symbols).
bool buffer_text(void *b, std::string *out) {
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    const bool ok = h && binbuf_totext(b, h, &len) == 0;
    if (ok) {
        const char *t = *h;
        for (t_atom_long i = 0; i < len; i++) {
            out->push_back(t[i]);
            // For "a 1; b;" this gives "a 1;", a line break, "b;" and a line break, the space
            // after the first semicolon being skipped. In "x\;y;" only the last semicolon breaks
            // the line. The i == 0 test keeps t[i - 1] inside the text.
            if (t[i] == ';' && (i == 0 || t[i - 1] != '\\')) {
                out->push_back('\n');
                // The writer's own break (a return) or space gives way to it.
                if (i + 1 < len && (t[i + 1] == ' ' || t[i + 1] == '\r' || t[i + 1] == '\n')) i++;
            }
        }
    }
    if (h) sysmem_freehandle(h);
    return ok;
}

} // namespace

namespace zam_prefs {

std::string keep_unreadable(const char *name, short folder, bool quiet) {
    if (!name || !*name) return "";
    std::string copy = std::string(name) + ".bad";
    // Each pass tests the current candidate before making the next. With "a.bad" and "a.bad2"
    // present, n = 2 moves to "a.bad2", n = 3 moves to "a.bad3", and the loop stops there because
    // that name is free.
    for (int n = 2; path_exists(folder, copy.c_str()) && n < 10000; n++)
        copy = std::string(name) + ".bad" + std::to_string(n);
    // The loop can also end at its limit with a name that is still taken. Testing again keeps the
    // rename from landing on an earlier copy.
    if (path_exists(folder, copy.c_str()) || path_renamefile(name, folder, copy.c_str()) != 0) {
        if (!quiet) error("preferences: %s cannot be read, and it could not be kept aside", name);
        return "";
    }
    if (!quiet) error("preferences: %s cannot be read; it is kept as %s", name, copy.c_str());
    return copy;
}

short read_textfile(const char *name, std::initializer_list<const char *> receivers, bool quiet) {
    if (!name) return -1;
    short folder = 0;
    // The null name selects the default application folder. Creation is requested even for
    // reading, so on a first run the folder is made and the result is then -1 for the missing
    // file.
    const short err = preferences_path(nullptr, 1, &folder);
    if (err) return err;
    char file[256];
    strncpy(file, name, sizeof file - 1);
    // strncpy writes no terminator when the name fills the buffer, so the last byte is set by
    // hand.
    file[sizeof file - 1] = 0;
    if (!path_exists(folder, file)) return -1;
    void *in = binbuf_new();
    if (!in) return -1;
    // Read as binbuf_read reads a text file, which posts its failure: a
    // file that is skipped silently must post nothing.
    t_filehandle fh = nullptr;
    t_handle h = nullptr;
    t_zam_err e = path_opensysfile(file, folder, &fh, PATH_READ_PERM);
    if (!e && fh) e = sysfile_readtohandle(fh, &h);
    if (fh) sysfile_close(fh);
    // An open that gave no handle, a read that gave no data and text that does not parse all
    // become -1 here, so that one failure branch handles them together with the system errors.
    if (!e && (!h || binbuf_text(in, h, static_cast<t_atom_long>(sysmem_handlesize(h))) != 0)) e = -1;
    if (h) sysmem_freehandle(h);
    if (e) {
        if (!quiet) error("%s: can't load, error %d", file, static_cast<int>(e));
        // The file was closed above before it is renamed here, and the load error is posted first
        // so the two console lines read in order.
        keep_unreadable(file, folder, quiet);
        freeobject(static_cast<t_object *>(in));
        return -1;
    }
    // Messages whose receiver is allowed go to a second buffer, which is
    // then evaluated as a whole.
    void *out = binbuf_new();
    std::vector<t_atom> msg;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    bool more = true;
    // The loop makes one more pass after the last atom, to handle a final message without a
    // semicolon. For "zam a ; zam b" the first message is handled at its semicolon and "zam b"
    // when more turns false.
    while (more && out) {
        more = binbuf_getatom(in, &ti, &vo, &a) == 0;
        if (more) msg.push_back(a);
        if ((!more || a.a_type == A_SEMI) && !msg.empty()) {
            const t_atom &first = msg[0];
            bool allowed = false;
            // Only a symbol can name a receiver. A message that starts with a number stays
            // refused.
            if (first.a_type == A_SYM && first.a_w.w_sym)
                for (const char *r : receivers)
                    if (first.a_w.w_sym == gensym(r)) allowed = true;
            if (allowed) {
                // Only an unterminated last message gets here. It is given a semicolon so that it
                // ends like the others in out.
                if (msg.back().a_type != A_SEMI) {
                    t_atom semi;
                    semi.a_type = A_SEMI;
                    semi.a_w.w_long = 0;
                    msg.push_back(semi);
                }
                binbuf_insq(out, static_cast<short>(msg.size() > 32767 ? 32767 : msg.size()), msg.data(), 1, 0);
            } else if (!(msg.size() == 1 && first.a_type == A_SEMI)) {
                // A lone semicolon is an empty message and is dropped without an error line.
                char what[256];
                if (first.a_type == A_SYM && first.a_w.w_sym)
                    snprintf(what, sizeof what, "%s", first.a_w.w_sym->s_name);
                else
                    snprintf(what, sizeof what, "a message without a receiver");
                error("%s: refused a message to %s", file, what);
            }
            msg.clear();
        }
    }
    freeobject(static_cast<t_object *>(in));
    if (out) {
        // Nothing is sent until the whole file has been filtered, so every refusal is posted
        // before the first allowed message takes effect.
        binbuf_eval(out, 0, nullptr, nullptr);
        freeobject(static_cast<t_object *>(out));
    }
    // Refused messages do not change the result; 0 means that the file was found and parsed.
    return 0;
}

} // namespace zam_prefs

extern "C" {

// ---- The preferences folder. ----

short preferences_path(const char *name, short create, short *path) {
    if (!path) return -1;
    if (!name || !*name) name = PREFERENCES_APPNAME;
    // One plain folder name: never a way out of the settings folder.
    if (strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return -1;
    std::string base;
    if (!config_home(&base)) return -1;
    struct stat st;
    if (stat(base.c_str(), &st) != 0) {
        if (!create) return -1;
        // mkdir makes only the last folder of the path and opens it to its owner alone. EEXIST is
        // accepted because another process may have made the folder since the stat call.
        if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    short parent = 0;
    char file[PATH_CHAR_MAX];
    // The settings path must resolve wholly to a folder; a leftover file part is a failure.
    if (path_frompathname(base.c_str(), &parent, file) != 0 || file[0]) return -1;
    char folder[PATH_CHAR_MAX];
    // The name "Foo" gives the folder "Foo Folder".
    snprintf(folder, sizeof folder, "%s %s", name, "Folder");
    return preferences_subpath(folder, parent, create, path);
}

short preferences_subpath(const char *name, short parent, short create, short *path) {
    if (!name || !path) return -1;
    short id = 0;
    // An existing folder is used whatever create says. The caller's path is written only on
    // success, so it keeps its old value after an error.
    if (path_getpath(parent, name, &id) == 0) {
        *path = id;
        return 0;
    }
    if (!create) return -1;
    const short err = path_createfolder(parent, name, &id);
    if (err) return err;
    *path = id;
    return 0;
}

// ---- Reading. ----

short textpreferences_read(const char *name, short path, short flags) {
    if (path) return 0;
    const short r = zam_prefs::read_textfile(name, {"zam"});
    // textpreferences_default posts a message and returns -1, so with flags set any read error,
    // whatever its code, comes back as -1.
    if (r != 0 && flags) return textpreferences_default();
    return r;
}

short textpreferences_default(void) {
    bug("textprefernces_default: not longer supported");
    return -1;
}

// ---- Writing. ----

void *textpreferences_open(void) { return binbuf_new(); }

// Lines collect in the buffer from textpreferences_open until one of the two close functions frees
// it. A null buffer is ignored.
void textpreferences_add(void *b, const char *types, ...) {
    va_list ap;
    va_start(ap, types);
    add_line(b, {"zam"}, types, ap);
    va_end(ap);
}

// Adds no prefix, so the caller's first value becomes the receiver. textpreferences_read refuses
// the line unless that is "zam".
void textpreferences_addraw(void *b, const char *types, ...) {
    va_list ap;
    va_start(ap, types);
    add_line(b, {}, types, ap);
    va_end(ap);
}

void textpreferences_addoption(void *b, const char *types, ...) {
    va_list ap;
    va_start(ap, types);
    add_line(b, {"zam", "setoption"}, types, ap);
    va_end(ap);
}

void textpreferences_addrect(void *b, const char *name, short left, short top, short right, short bottom) {
    if (!b || !name) return;
    // The casts matter: a short passed through variable arguments arrives as an int, while the
    // format reads t_atom_long values.
    binbuf_vinsert(b, "ssllll", gensym("zam"), gensym(name), static_cast<t_atom_long>(left),
                   static_cast<t_atom_long>(top), static_cast<t_atom_long>(right), static_cast<t_atom_long>(bottom));
}

// Takes over b and frees it, so it must not be used afterwards. The new handle passes to the
// caller, or is freed here when h is null.
short textpreferences_closetohandle(void *b, t_handle *h, t_atom_long *length) {
    if (!b) return -1;
    std::string text;
    buffer_text(b, &text);
    freeobject(static_cast<t_object *>(b));
    t_handle out = sysmem_newhandle(static_cast<t_ptr_size>(text.size()));
    if (out && !text.empty()) memcpy(*out, text.data(), text.size());
    if (h) *h = out;
    else if (out) sysmem_freehandle(out);
    if (length) *length = out ? static_cast<t_atom_long>(text.size()) : 0;
    return 0;
}

// Frees b on every path where it is not null, errors included, so the caller must not free it. The
// text is converted before the file is touched, so a failed conversion leaves an existing file as
// it was.
short textpreferences_close(void *b, const char *name, short path) {
    if (!b) return -1;
    std::string text;
    const bool ok = buffer_text(b, &text);
    freeobject(static_cast<t_object *>(b));
    if (!ok) return -1;
    if (!name) return -1;
    const t_zam_err err = zam_replacefile(name, path, text.data(), text.size());
    if (err != ZAM_ERR_NONE) error("%s: error %d writing file", name, static_cast<int>(err));
    return err;
}

// ---- The font map. ----

void fontmap_init(void) { std::call_once(s_fontmap_once, fontmap_make); }

void fontmap_add(t_symbol *from, t_symbol *to) { display_map(from, to, 0); }
void fontmap_addgeneric(t_symbol *from, t_symbol *to) { display_map(from, to, 1); }
void fontmap_addsave(t_symbol *from, t_symbol *to) { save_map(from, to, 0); }
void fontmap_addsavegeneric(t_symbol *from, t_symbol *to) { save_map(from, to, 1); }

// mapped, when given, tells a real mapping from a name returned unchanged, which the result alone
// cannot show when a font maps to itself.
t_symbol *fontmap_getmapping(t_symbol *name, char *mapped) {
    fontmap_init();
    FontEntry *e = s_display ? find_entry(s_display, name) : nullptr;
    if (mapped) *mapped = e ? 1 : 0;
    return e ? e->to : name;
}

// Searches the save list only; a mapping added for display has no effect here.
t_symbol *fontmap_getsavemapping(t_symbol *name) {
    fontmap_init();
    FontEntry *e = s_save ? find_entry(s_save, name) : nullptr;
    return e ? e->to : name;
}

} // extern "C"
