// Open, save and choose-folder dialogs: the settings callers make before a
// dialog, the format tables built from the file-type table, and the results
// turned into names and path IDs.
#include "core/files/dialogs/dialogs_internal.h"

#include "zam/zam_path.h"
#include "zam/zam_prefs.h"
#include "zam/zam_post.h"
#include "zam/zam_sched.h"
#include "zam/zam_symbol.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr t_fourcc kText = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kZamb = ZAM_FOURCC('z', 'a', 'm', 'b');
constexpr t_fourcc kJson = ZAM_FOURCC('J', 'S', 'O', 'N');
// Limits a whole format table, across all requested types; kMaxSuffixes limits the suffixes
// fetched for one type.
constexpr size_t kMaxEntries = 128;
constexpr t_atom_long kMaxSuffixes = 64;

// The document types the application declares: a kind name and the
// suffixes (without their dots) it saves and opens as each type.
struct DocType {
    t_fourcc type;
    const char *name;
    // Read up to a null pointer, so at most three suffixes fit and the last slot must stay null.
    const char *suffixes[4];
};
// A suffix may appear under more than one type, as "pat" and "help" do, so a suffix alone does not
// identify a type here.
const DocType kDocTypes[] = {
    {kJson, "Zam patcher", {"zampat", "zamhelp", nullptr}},
    {kZamb, "Zam compiled patcher", {"pat", "zxb", "help", nullptr}},
    {kText, "Zam text patcher", {"pat", "txt", "help", nullptr}},
    {ZAM_FOURCC('z', 'x', '@', 'c'), "Zam collective", {"zxf", nullptr}},
};

// State kept between the setter calls and the next dialog. The two folders and selected_type serve
// one dialog and are then cleared; the prompts, autoextension and key stay until set again.
struct Settings {
    short open_folder = 0, save_folder = 0;
    std::string open_prompt, open_message, save_prompt, save_message;
    bool have_open_prompt = false, have_open_message = false;
    char autoextension = 0;
    t_fourcc selected_type = 0;
    t_uint32 key = 0;
};

Settings &settings() {
    static Settings s;
    return s;
}

// Null selects the window; see run().
zam_dialog_runner s_runner = nullptr;

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 can give where char is signed.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension of a name from its last '.', dot included; empty when none.
std::string extension(const std::string &name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "a.b/c" has no extension, while
    // "a.b/c.txt" gives ".txt".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return name.substr(dot);
}

// The suffix comes with its dot and the table holds none, hence the comparison from suffix + 1.
// Case must match.
bool declared(t_fourcc type, const char *suffix) {
    for (const DocType &d : kDocTypes)
        if (d.type == type)
            for (const char *const *s = d.suffixes; *s; ++s)
                if (suffix[0] == '.' && std::strcmp(*s, suffix + 1) == 0) return true;
    return false;
}

// A folder path ID as a system path; empty when it has none.
std::string system_path(short path) {
    // Folder 0 stands for "not set", which lets a cleared setting flow through as an empty start
    // folder.
    if (!path) return std::string();
    char abs[PATH_CHAR_MAX] = "", sys[PATH_CHAR_MAX] = "";
    if (path_topathname(path, "", abs) || path_nameconform(abs, sys, PATH_STYLE_SLASH, 3)) return std::string();
    return sys;
}

// A chosen system path as folder path ID and leaf name.
bool split_choice(const std::string &chosen, bool must_exist, char *name, short *path) {
    char leaf[PATH_CHAR_MAX] = "";
    short folder = 0;
    short r = must_exist ? path_frompathname(chosen.c_str(), &folder, leaf)
                         : path_frompotentialpathname(chosen.c_str(), &folder, leaf);
    if (r) return false;
    if (name) {
        // Names handed back hold at most 255 bytes.
        size_t n = std::min<size_t>(std::strlen(leaf), 255);
        std::memcpy(name, leaf, n);
        name[n] = 0;
    }
    if (path) *path = folder;
    return true;
}

// Every dialog kind passes through here, so a replaced runner sees all requests. The previous
// cancel setting is put back afterwards rather than simply turned off, which keeps a caller's own
// setting intact.
zam_dialog_reply run(const zam_dialog_request &req) {
    // The cancel key must not stop the scheduler while a dialog is up.
    short old = sched_ignorecancel(1);
    zam_dialog_reply reply = s_runner ? s_runner(req) : dialogs_run_window(req);
    sched_ignorecancel(old);
    return reply;
}

// Reads and clears in one step, so a folder set for one dialog does not carry over to the next,
// even if the user cancels.
short take(short &slot) {
    short v = slot;
    slot = 0;
    return v;
}

} // namespace

zam_dialog_runner dialogs_setrunner(zam_dialog_runner runner) {
    zam_dialog_runner old = s_runner;
    s_runner = runner;
    return old;
}

// Rows follow the order of types, then the order of suffixes within a type. Callers use row
// numbers as format indexes, so this order decides which row is the default and which one wins
// when a suffix repeats.
std::vector<zam_dialog_format> dialogs_formats(const t_fourcc *types, short count, bool all) {
    std::vector<zam_dialog_format> out;
    for (short i = 0; types && i < count && out.size() < kMaxEntries; ++i) {
        t_symbol *suffixes[kMaxSuffixes] = {}, *descriptions[kMaxSuffixes] = {};
        // On entry n is the capacity of both arrays, on return the number of entries. The arrays
        // start out null, so slots left unfilled are skipped below.
        t_atom_long n = kMaxSuffixes;
        fileformat_typetosuffix_description(types[i], suffixes, descriptions, &n);
        for (t_atom_long j = 0; j < n && j < kMaxSuffixes && out.size() < kMaxEntries; ++j) {
            if (!suffixes[j]) continue;
            t_symbol *desc = descriptions[j] ? descriptions[j] : gensym("");
            if (!all && (!declared(types[i], suffixes[j]->s_name) || !desc->s_name[0])) continue;
            // The first row keeps the bare description and later ones get their suffix added: two
            // rows described "Sound" with .aif and .aiff become "Sound" and "Sound (.aiff)".
            // Symbols are compared by pointer.
            for (const zam_dialog_format &f : out)
                if (f.description == desc) {
                    char both[PATH_CHAR_MAX];
                    std::snprintf(both, sizeof both, "%s (%s)", desc->s_name, suffixes[j]->s_name);
                    desc = gensym(both);
                    break;
                }
            out.push_back({suffixes[j], types[i], desc});
        }
    }
    return out;
}

bool dialogs_itemshown(const std::vector<zam_dialog_format> &formats, const std::string &path) {
    char leaf[PATH_CHAR_MAX] = "";
    short folder = 0;
    // An item that cannot be read is shown; so is a plain folder.
    if (path_frompathname(path.c_str(), &folder, leaf)) return true;
    if (!leaf[0] || path_namesfolder(folder, leaf, 1)) return true;
    // A file type that matches the table is enough, whatever the extension. A file whose type is
    // unknown or not in the table can still pass by its extension.
    t_fileinfo info{};
    if (path_fileinfo(leaf, folder, &info) == 0 && info.type)
        for (const zam_dialog_format &f : formats)
            if (f.type == info.type) return true;
    // Both sides are lowered, so "SONG.TXT" passes for a ".txt" row; dialogs_formatofname, in
    // contrast, compares case exactly.
    const std::string ext = lower(extension(leaf));
    if (ext.empty()) return false;
    for (const zam_dialog_format &f : formats)
        if (lower(f.suffix->s_name) == ext) return true;
    return false;
}

// The first matching row wins when several types share a suffix.
long dialogs_formatofname(const std::vector<zam_dialog_format> &formats, const std::string &name) {
    const std::string ext = extension(name);
    if (ext.empty()) return -1;
    for (size_t i = 0; i < formats.size(); ++i)
        if (ext == formats[i].suffix->s_name) return static_cast<long>(i);
    return -1;
}

std::string dialogs_applypick(const std::vector<zam_dialog_format> &formats, long picked, const std::string &name,
                              bool autoextension) {
    if (!autoextension || picked < 0 || picked >= static_cast<long>(formats.size())) return name;
    // Only an extension known to the table is replaced. If .txt and .pat are rows and .pat is
    // picked, "song.txt" loses its last 4 characters and becomes "song.pat", while "song.v2" and
    // "song" stay as typed.
    if (dialogs_formatofname(formats, name) < 0) return name;
    return name.substr(0, name.size() - extension(name).size()) + formats[static_cast<size_t>(picked)].suffix->s_name;
}

extern "C" {

// Returns 0 for a chosen file and -1 for a cancel or a path that cannot be resolved; the outputs
// are then left alone. A name buffer needs 256 bytes.
short open_dialog(char *name, short *path, t_fourcc *type, t_fourcc *typelist, short count) {
    Settings &s = settings();
    zam_dialog_request req;
    req.kind = zam_dialog_request::Open;
    if (s.have_open_prompt) req.title = s.open_prompt;
    if (s.have_open_message) req.message = s.open_message;
    req.start_folder = system_path(take(s.open_folder));
    req.formats = dialogs_formats(typelist, count, true);
    // With no types given, the filter is off and all files are listed.
    req.filter = count > 0;
    req.key = s.key;
    zam_dialog_reply reply = run(req);
    char leaf[256] = "";
    short folder = 0;
    if (!reply.accepted || !split_choice(reply.path, true, leaf, &folder)) return -1;
    if (name) std::strcpy(name, leaf);
    if (path) *path = folder;
    if (type) {
        t_fileinfo info{};
        *type = path_fileinfo(leaf, folder, &info) == 0 ? info.type : 0;
    }
    return 0;
}

// Returns 0 when a name was accepted and 1 otherwise. On entry name holds the file name to offer,
// on success the chosen one, so it must be a valid string or null.
short saveasdialog_extended(char *name, short *path, t_fourcc *type, t_fourcc *typelist, short count) {
    // saveas_dialog calls back with a count of 1, so this does not recurse further.
    if (count <= 0) return saveas_dialog(name, path, nullptr);
    Settings &s = settings();
    zam_dialog_request req;
    req.kind = zam_dialog_request::Save;
    req.default_name = name ? name : "";
    req.start_folder = system_path(take(s.save_folder));
    // When JSON leads the list, the table keeps just the suffixes kDocTypes declares; other lists
    // get every suffix.
    req.formats = dialogs_formats(typelist, count, typelist[0] != kJson);
    req.popup = !(count == 1 && typelist[0] == kText) && !req.formats.empty();
    req.key = s.key;
    // Cleared before the dialog runs, so the preselection is spent even on a cancel.
    t_fourcc preselected = s.selected_type;
    s.selected_type = 0;
    long selected = 0;
    // The offered name's extension outranks the preselected type: with .txt and .zxb rows, "a.txt"
    // starts on the .txt row even if kZamb was preselected. If neither matches, row 0 is used.
    if (req.formats.size() >= 2 && dialogs_formatofname(req.formats, req.default_name) >= 0)
        selected = dialogs_formatofname(req.formats, req.default_name);
    else if (preselected)
        for (size_t i = 0; i < req.formats.size(); ++i)
            if (req.formats[i].type == preselected) {
                selected = static_cast<long>(i);
                break;
            }
    req.selected = selected;
    zam_dialog_reply reply = run(req);
    if (!reply.accepted) return 1;
    // The folder and the typed name; picking a format may change the name's
    // extension, and without a pick the typed extension names the format.
    size_t slash = reply.path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : reply.path.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? reply.path : reply.path.substr(slash + 1);
    // A picked row fixes the type even when the name keeps its extension. With no pick and no
    // known extension, the row selected at the start still holds.
    if (reply.picked >= 0 && reply.picked < static_cast<long>(req.formats.size())) {
        selected = reply.picked;
        leaf = dialogs_applypick(req.formats, reply.picked, leaf, s.autoextension != 0);
    } else if (dialogs_formatofname(req.formats, leaf) >= 0) {
        selected = dialogs_formatofname(req.formats, leaf);
    }
    if (leaf.empty() || leaf.size() > 255) return 1;
    short folder_id = 0;
    char dummy[PATH_CHAR_MAX] = "";
    // Only the folder is resolved, because the file itself need not exist yet.
    if (path_frompathname(folder.empty() ? "/" : folder.c_str(), &folder_id, dummy)) return 1;
    if (name) std::strcpy(name, leaf.c_str());
    if (path) *path = folder_id;
    // An empty table has no row to index, so the first requested type is reported instead.
    if (type) *type = req.formats.empty() ? typelist[0] : req.formats[static_cast<size_t>(selected)].type;
    return 0;
}

// With compiled given, both formats are offered: a nonzero value preselects the compiled one, and
// success sets it to 2 for compiled or 0 for text. A cancel leaves it unchanged. Without it, text
// is the one type offered.
short saveas_dialog(char *name, short *path, short *compiled) {
    t_fourcc types[2] = {kZamb, kText};
    t_fourcc type = 0;
    if (compiled) {
        saveas_setselectedtype(*compiled ? kZamb : kText);
        short r = saveasdialog_extended(name, path, &type, types, 2);
        if (r == 0) *compiled = type == kZamb ? 2 : 0;
        return r;
    }
    return saveasdialog_extended(name, path, &type, types + 1, 1);
}

short getfolder(short *path) {
    zam_dialog_request req;
    req.kind = zam_dialog_request::Folder;
    req.key = settings().key;
    zam_dialog_reply reply = run(req);
    char leaf[PATH_CHAR_MAX] = "";
    short folder = 0;
    if (!reply.accepted || path_frompathname(reply.path.c_str(), &folder, leaf)) return -1;
    // A nonempty leaf means folder is still the parent, so the chosen folder's own ID is looked
    // up.
    if (leaf[0] && path_getpath(folder, leaf, &folder)) return -1;
    if (path) *path = folder;
    return 0;
}

// Without force, the call takes effect only while the "setdlgtofilepath" preference is nonzero.
void saveasdialog_pathset(short path, short force) {
    if (force || preferences_getlong("setdlgtofilepath")) settings().save_folder = path;
}
void opendialog_pathset(short path) { settings().open_folder = path; }

void saveas_promptset(const char *text) { settings().save_prompt = text ? text : ""; }
void saveas_messageset(const char *text) { settings().save_message = text ? text : ""; }
// Null withdraws the prompt, so the window falls back to its own title.
void open_promptset(const char *text) {
    settings().open_prompt = text ? text : "";
    settings().have_open_prompt = text != nullptr;
}
void open_messageset(const char *text) {
    settings().open_message = text ? text : "";
    settings().have_open_message = text != nullptr;
}
void saveas_autoextension(char flag) { settings().autoextension = flag; }
void saveas_setselectedtype(t_fourcc type) { settings().selected_type = type; }
void dialog_setkey(t_uint32 key) { settings().key = key; }

// The buffer must hold 256 bytes. A type outside kDocTypes is spelled out from its high byte down,
// so 'A','B','C','D' gives "ABCD".
void pathdialog_getkindstring(t_fourcc type, char *text) {
    if (!text) return;
    for (const DocType &d : kDocTypes)
        if (d.type == type) {
            std::snprintf(text, 256, "%s", d.name);
            return;
        }
    std::snprintf(text, 256, "%c%c%c%c", static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                  static_cast<char>(type >> 8), static_cast<char>(type));
}

char *file_errorstring(void) {
    // The same static buffer is handed to each caller, so it must not be freed.
    static char text[256] = "file error";
    return text;
}
void fileouch(void) {}
void hate(const char *message) { std::fprintf(stderr, "%s\n", message ? message : ""); }

} // extern "C"
