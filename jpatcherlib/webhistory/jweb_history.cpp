// Browsing history of a web-view box: the visit history (one entry per
// URL, most recent first), the back/forward stack of URLs and the XML
// history files.
#include "jpatcherlib/webhistory/jweb_history_internal.h"

#include "zam/zam.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Keeps two records for a web-view box in a `t_jweb_histstate`: a list of visit entries and a
// stack of URL symbols with a position in it. New visits and entries read from a file both go
// through `jweb_history_add`, which reuses or makes the entry, moves it to the head of the list
// and hands its URL to the stack. Back and forward only move the position and return a URL;
// loading it is up to the caller. Writing turns the list into an XML document, and reading parses
// one, adds its entries and sorts. `jweb_history_state_init` has to run before anything else uses
// the state.
t_class *s_history_class = nullptr;

struct Syms {
    t_symbol *jweb_history;
    t_symbol *empty;
    t_symbol *def;
    t_symbol *documentation;
    t_symbol *history;
    t_symbol *done;
    t_symbol *history_entry;
    t_symbol *url;
    t_symbol *title;
    t_symbol *views;
    t_symbol *last_access;
};

// The table is built once, on the first call. Code here compares symbols by pointer, which works
// because `gensym` returns the same symbol for the same text.
const Syms &syms() {
    static const Syms s = {gensym("jweb_history"), gensym(""),         gensym("_default"),
                           gensym("_documentation"), gensym("history"), gensym("done"),
                           gensym("history_entry"), gensym("url"),      gensym("title"),
                           gensym("views"),         gensym("last_access")};
    return s;
}

constexpr const char *kDefaultFile = "jweb_history.xml";
constexpr const char *kDocumentationFile = "jweb_documentation_history.xml";
constexpr t_fourcc kText = ZAM_FOURCC('T', 'E', 'X', 'T');
// The longest URL a read entry keeps, in bytes.
constexpr size_t kUrlMax = 1023;

// The local offset from UTC is added, so the stamp is wall-clock time. At Unix time 0 in a zone
// one hour ahead the result is 2082844800 + 3600 = 2082848400. A sum below zero gives 0 rather
// than wrapping to a huge unsigned value.
uint64_t system_clock() {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const int64_t s = static_cast<int64_t>(now) + local.tm_gmtoff + kJwebHistoryEpoch1904;
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

uint64_t (*s_clock)() = system_clock;

void ensure_class() {
    if (!s_history_class) jweb_history_init();
}

bool make_history(t_jweb_histstate *h) {
    if (h->history) return true;
    h->history = linklist_new();
    return h->history != nullptr;
}

// The text of an attribute of an element, at most max bytes (cut back to
// the start of a character), or empty when it is absent.
std::string attribute_text(t_xmltree_element *el, t_symbol *name, size_t max) {
    t_xmltree_attribute *a = xmltree_element_getattributenode(el, name);
    if (!a) return std::string();
    char *p = nullptr;
    t_atom_long len = 0;
    if (xmltree_node_getnodevalasstring(&a->node, &len, &p) != 0 || !p) return std::string();
    size_t n = strlen(p);
    // If the byte at the cut is a UTF-8 continuation byte, the cut moves back to the character's
    // first byte and drops the whole character. With max 1023 and a two-byte character at bytes
    // 1022 and 1023, 1022 bytes are kept.
    if (n > max) {
        n = max;
        while (n > 0 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) n--;
    }
    std::string text(p, n);
    sysmem_freeptr(p);
    return text;
}

// A whole number written in an attribute, as strtoll reads it; 0 when
// absent or not a number.
int64_t attribute_number(t_xmltree_element *el, t_symbol *name) {
    // Trailing text after the digits is ignored, so "12abc" reads as 12, and a number too large
    // for 64 bits comes back from strtoll as the nearest limit.
    const std::string text = attribute_text(el, name, 64);
    if (text.empty()) return 0;
    errno = 0;
    char *end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    return static_cast<int64_t>(v);
}

// Out-of-range values stop at the nearest 32-bit limit: 3000000000 becomes 2147483647.
t_atom_long clamp_long(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<t_atom_long>(v);
}

// The attribute belongs to this function until it is attached to the element, so a failure in
// either step frees it here.
t_zam_err set_text_attribute(t_xmltree_document *doc, t_xmltree_element *el, t_symbol *name, const char *text) {
    t_xmltree_attribute *a = xmltree_document_createattribute(doc, name);
    if (!a) return -1;
    if (xmltree_node_setnodevalasstring(&a->node, text) != 0 || xmltree_element_setattributenode(el, a) != 0) {
        object_free(a);
        return -1;
    }
    return 0;
}

// Resolves the file a "writehistory" or read names: *path and name, and
// whether the user cancelled a dialog.  False when the operation stops.
bool resolve(t_jweb_histstate *h, t_atom_long argc, t_atom *argv, bool writing, short *path, char *name) {
    // `name` must have room for PATH_CHAR_MAX bytes, as both the dialogs and the copy below fill
    // it.
    name[0] = 0;
    // Without a symbol as first argument the user picks the file; the save dialog opens with the
    // default name filled in.
    if (argc < 1 || !argv || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
        t_fourcc type = kText, list = kText;
        if (writing) {
            snprintf(name, PATH_CHAR_MAX, "%s", kDefaultFile);
            return saveasdialog_extended(name, path, &type, &list, 1) == 0;
        }
        return open_dialog(name, path, &type, &list, 1) == 0;
    }
    t_symbol *s = argv[0].a_w.w_sym;
    // The two reserved symbols stand for fixed file names. Other text is used as the file name
    // itself and, like them, has to pass the plain-name check before a path is built from it.
    const char *file = s == syms().def ? kDefaultFile : s == syms().documentation ? kDocumentationFile : s->s_name;
    if (!jweb_history_plainname(file)) {
        object_error(h->owner, "history file name '%s' must be a plain name in the history folder", s->s_name);
        return false;
    }
    *path = jweb_history_getpath();
    // No message is needed here, because `jweb_history_getpath` has already posted one when it
    // returns 0.
    if (!*path) return false;
    snprintf(name, PATH_CHAR_MAX, "%s", file);
    return true;
}

// The full 64-bit times are compared, so entries on either side of a 32-bit wrap still sort
// correctly. That is why a read entry's time is unwrapped before sorting.
t_atom_long before_by_time(void *a, void *b) {
    auto *x = static_cast<t_jweb_history *>(a);
    auto *y = static_cast<t_jweb_history *>(b);
    return x->last_access <= y->last_access;
}

// The user's application data folder ($XDG_DATA_HOME, else
// ~/.local/share), made when missing; 0, or an error code.
short data_home(std::string *out) {
    const char *xdg = getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is ignored and HOME is used instead; HOME must itself be absolute.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') return PATH_ERR_NOTFOUND;
        base = std::string(home) + "/.local/share";
    }
    // Each missing folder of the chain is made in turn.
    for (size_t at = 1; at <= base.size(); at++) {
        // Only prefixes that end just before a slash, or at the end of the string, are handled.
        // For "/home/a/.local/share" these are "/home", "/home/a", "/home/a/.local" and the whole
        // path.
        if (at < base.size() && base[at] != '/') continue;
        const std::string part = base.substr(0, at);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return PATH_ERR_NOTFOLDER;
            continue;
        }
        // EEXIST is accepted because another process may make the folder between the `stat` and
        // the `mkdir`.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno == EACCES ? PATH_ERR_ACCESS : PATH_ERR_IO;
    }
    *out = base;
    return 0;
}

} // namespace

uint64_t jweb_history_now() { return s_clock(); }

void jweb_history_setclock(uint64_t (*clock)()) { s_clock = clock ? clock : system_clock; }

// The high half is dropped: 4294967296 + 5 comes out as 5. `jweb_history_unwrap` puts it back from
// the current time.
t_atom_long jweb_history_timeform(uint64_t seconds) {
    return static_cast<t_atom_long>(static_cast<uint32_t>(seconds & 0xFFFFFFFFu));
}

uint64_t jweb_history_unwrap(int64_t written, uint64_t now) {
    const uint64_t low = static_cast<uint64_t>(written) & 0xFFFFFFFFu;
    if (low == 0) return 0;
    // The high half is borrowed from `now`. With now at 0x100000010, low bits 0x05 give
    // 0x100000005, which is kept, while 0x20 gives 0x100000020, which lies in the future and drops
    // to 0x20.
    uint64_t t = (now & ~static_cast<uint64_t>(0xFFFFFFFFu)) | low;
    // The second test stops the subtraction from going below zero when there is no high half to
    // take away.
    if (t > now && t > 0xFFFFFFFFu) t -= static_cast<uint64_t>(1) << 32;
    return t;
}

// The test for ".." matches it anywhere, so a name such as "a..b" is refused too.
bool jweb_history_plainname(const char *name) {
    if (!name || !name[0]) return false;
    if (strchr(name, '/') || strchr(name, '\\') || strchr(name, ':')) return false;
    if (!strcmp(name, ".") || strstr(name, "..")) return false;
    return true;
}

// The caller owns the returned document and must free it. Entries are written in list order.
t_xmltree_document *jweb_history_todocument(t_jweb_histstate *h) {
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) return nullptr;
    xmltree_document_createheader(doc, gensym("utf-8"));
    t_xmltree_element *root = xmltree_document_createelement(doc, syms().jweb_history);
    if (!root || xmltree_node_appendchild(&doc->node, &root->node) != 0) {
        if (root) object_free(root);
        object_free(doc);
        return nullptr;
    }
    const t_atom_long n = linklist_getsize(h->history);
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_jweb_history *>(linklist_getindex(h->history, i));
        if (!e) continue;
        t_xmltree_element *el = xmltree_document_createelement(doc, syms().history_entry);
        // A failure partway ends the loop, and the document is returned with the entries made so
        // far.
        if (!el) break;
        if (xmltree_node_appendchild(&root->node, &el->node) != 0) {
            object_free(el);
            break;
        }
        char views[32], last[32];
        snprintf(views, sizeof views, "%ld", static_cast<long>(e->views));
        snprintf(last, sizeof last, "%ld", static_cast<long>(jweb_history_timeform(e->last_access)));
        set_text_attribute(doc, el, syms().url, e->url ? e->url->s_name : "");
        set_text_attribute(doc, el, syms().title, e->title ? e->title->s_name : "");
        set_text_attribute(doc, el, syms().views, views);
        set_text_attribute(doc, el, syms().last_access, last);
    }
    return doc;
}

t_zam_err jweb_history_fromdocument(t_jweb_histstate *h, t_xmltree_document *doc) {
    t_linklist *roots = xmltree_document_getelementsbytagname(doc, syms().jweb_history);
    if (!roots) return -1;
    // Only the presence of the root matters here. `linklist_chuck` discards the list but not the
    // elements, which still belong to the document.
    linklist_chuck(roots);
    t_linklist *entries = xmltree_document_getelementsbytagname(doc, syms().history_entry);
    // A history file with a root and no entries is valid and counts as success.
    if (!entries) {
        jweb_history_sort(h);
        return 0;
    }
    // The clock is read once, so all entries are unwrapped against the same moment.
    const uint64_t now = jweb_history_now();
    const t_atom_long n = linklist_getsize(entries);
    for (t_atom_long i = 0; i < n; i++) {
        auto *el = static_cast<t_xmltree_element *>(linklist_getindex(entries, i));
        if (!el) continue;
        const std::string url = attribute_text(el, syms().url, kUrlMax);
        const std::string title = attribute_text(el, syms().title, std::string::npos);
        const t_atom_long views = clamp_long(attribute_number(el, syms().views));
        const uint64_t last = jweb_history_unwrap(attribute_number(el, syms().last_access), now);
        // `jweb_history_add` counts this as a visit happening now, so the file's count and time
        // must be set after it returns. For a URL already in the list they replace the old values
        // rather than adding to them. URLs read here also reach the back/forward stack through
        // that call.
        t_jweb_history *e = jweb_history_add(h, url.c_str(), gensym(title.c_str()));
        if (!e) continue;
        e->views = views;
        e->last_access = last;
    }
    linklist_chuck(entries);
    jweb_history_sort(h);
    return 0;
}

extern "C" {

// Calling this again after success does nothing. After a failure the class pointer stays null, so
// the next `ensure_class` tries again.
void jweb_history_init(void) {
    if (s_history_class) return;
    syms();
    t_class *c = class_new("jweb_history", as_method(jweb_history_new), as_method(jweb_history_free),
                           sizeof(t_jweb_history), nullptr, 0);
    if (!c) return;
    if (class_register(gensym("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_history_class = c;
}

t_jweb_history *jweb_history_new(void) {
    ensure_class();
    if (!s_history_class) return nullptr;
    auto *x = static_cast<t_jweb_history *>(object_alloc(s_history_class));
    if (!x) return nullptr;
    // Both symbols start as the empty symbol rather than null. The view count starts at 0 because
    // `jweb_history_add` raises it to 1 for the first visit.
    x->url = syms().empty;
    x->title = syms().empty;
    x->views = 0;
    x->last_access = 0;
    return x;
}

// An entry holds only symbols and numbers, so it has nothing of its own to release.
void jweb_history_free(t_jweb_history *) {}

// Pointers are overwritten without being freed, so this is for a fresh state, not one in use. Both
// lists are made later, on first need.
void jweb_history_state_init(t_jweb_histstate *h, t_object *owner, void *outlet) {
    if (!h) return;
    h->history = nullptr;
    h->stack = nullptr;
    h->position = 0;
    h->addtostack = 1;
    h->owner = owner;
    h->outlet = outlet;
}

// The pointers are cleared after freeing, so a second call finds nothing to free.
void jweb_history_state_free(t_jweb_histstate *h) {
    if (!h) return;
    if (h->history) object_free(h->history);
    if (h->stack) object_free(h->stack);
    h->history = nullptr;
    h->stack = nullptr;
    h->position = 0;
}

// The returned entry stays owned by the visit list. Its title is replaced on each call, with a
// null title stored as the empty symbol.
t_jweb_history *jweb_history_add(t_jweb_histstate *h, const char *url, t_symbol *title) {
    if (!h) return nullptr;
    std::string text = url ? url : "";
    size_t slashes = 0;
    for (char c : text)
        if (c == '/') slashes++;
    if (slashes < 3 && (text.empty() || text.back() != '/')) text += '/';
    t_symbol *u = gensym(text.c_str());
    if (!make_history(h)) {
        post("NO HISTORY!");
        return nullptr;
    }
    t_jweb_history *e = nullptr;
    const t_atom_long n = linklist_getsize(h->history);
    for (t_atom_long i = 0; i < n; i++) {
        auto *x = static_cast<t_jweb_history *>(linklist_getindex(h->history, i));
        if (x && x->url == u) {
            // The entry is taken out without being freed, since it goes back in at the head below
            // with its view count intact.
            linklist_chuckindex(h->history, i);
            e = x;
            break;
        }
    }
    if (!e) e = jweb_history_new();
    if (!e) return nullptr;
    e->url = u;
    e->title = title ? title : syms().empty;
    // The sum is done in unsigned 32 bits, which avoids signed overflow; a count read as -1
    // becomes 0.
    e->views = static_cast<t_atom_long>(static_cast<uint32_t>(e->views) + 1u);
    e->last_access = jweb_history_now();
    // An entry that could not be inserted belongs to no list, so it is freed here.
    if (linklist_insertindex(h->history, e, 0) < 0) {
        object_free(e);
        return nullptr;
    }
    jweb_history_pushtostack(h, e);
    return e;
}

void jweb_history_pushtostack(t_jweb_histstate *h, t_jweb_history *entry) {
    if (!h) return;
    if (!h->stack) {
        h->stack = linklist_new();
        if (!h->stack) {
            post("NO HISTORYSTACK!");
            return;
        }
        // The stack holds symbol pointers, not objects, so its items are flagged as plain data.
        linklist_flags(h->stack, ZAM_ITEM_DATA);
    }
    if (h->addtostack && entry) {
        // Index 0 is the newest URL and `position` counts back from it. A new visit drops
        // everything newer than the current page: with C, B, A and position 2 (at A), visiting D
        // removes C and B and leaves D, A at position 0.
        while (h->position > 0 && linklist_getsize(h->stack) > 0) {
            linklist_chuckindex(h->stack, 0);
            h->position--;
        }
        h->position = 0;
        // Visiting the page already at the head, as a reload does, adds no second copy.
        if (linklist_getindex(h->stack, 0) != entry->url) linklist_insertindex(h->stack, entry->url, 0);
    }
    // The flag works once: a caller that clears it keeps just the next visit off the stack, and it
    // is set again here.
    h->addtostack = 1;
}

// The oldest URL sits at index n - 1, so with three URLs going back is possible at positions 0 and
// 1 but not at 2.
void jweb_history_canback(t_jweb_histstate *h, char *out) {
    if (!out) return;
    const t_atom_long n = h ? linklist_getsize(h->stack) : 0;
    *out = n > 0 && h->position != n - 1;
}

void jweb_history_canforward(t_jweb_histstate *h, char *out) {
    if (!out) return;
    const t_atom_long n = h ? linklist_getsize(h->stack) : 0;
    *out = n > 0 && h->position != 0;
}

// At the oldest URL this returns null and leaves the position alone. `addtostack` is not touched:
// unless the caller clears it before the page is recorded, the push drops the URLs that forward
// would return to.
t_symbol *jweb_history_back(t_jweb_histstate *h) {
    if (!h || !h->stack) return nullptr;
    const t_atom_long p = h->position + 1;
    if (p < 0 || p >= linklist_getsize(h->stack)) return nullptr;
    h->position = p;
    return static_cast<t_symbol *>(linklist_getindex(h->stack, p));
}

// Moves towards index 0, the newest URL, and returns null once there.
t_symbol *jweb_history_forward(t_jweb_histstate *h) {
    if (!h || !h->stack) return nullptr;
    const t_atom_long p = h->position - 1;
    if (p < 0 || p >= linklist_getsize(h->stack)) return nullptr;
    h->position = p;
    return static_cast<t_symbol *>(linklist_getindex(h->stack, p));
}

void jweb_history_get(t_jweb_histstate *h) {
    if (!h || !h->history) return;
    const t_atom_long n = linklist_getsize(h->history);
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_jweb_history *>(linklist_getindex(h->history, i));
        if (!e) continue;
        t_atom av[4];
        atom_setsym(av, e->url);
        atom_setsym(av + 1, e->title);
        atom_setlong(av + 2, e->views);
        atom_setlong(av + 3, jweb_history_timeform(e->last_access));
        if (h->outlet) outlet_anything(h->outlet, syms().history, 4, av);
    }
    // The closing "done" message is sent even when the list is empty, so a receiver can tell where
    // the entries end.
    t_atom done;
    atom_setsym(&done, syms().done);
    if (h->outlet) outlet_anything(h->outlet, syms().history, 1, &done);
}

void jweb_history_write(t_jweb_histstate *h, t_symbol *, t_atom_long argc, t_atom *argv) {
    if (!h || !h->history) return;
    char name[PATH_CHAR_MAX];
    short path = 0;
    if (!resolve(h, argc, argv, true, &path, name)) return;
    char full[PATH_CHAR_MAX];
    // The final 0 skips the check that the file exists, since writing may create it;
    // `jweb_history_read` passes 1.
    if (path_topotentialname(path, name, full, 0) != 0) {
        object_error(h->owner, "could not find history folder for '%s'", name);
        return;
    }
    t_xmltree_document *doc = jweb_history_todocument(h);
    if (!doc) {
        object_error(h->owner, "could not create new XML document");
        return;
    }
    t_atom a;
    atom_setsym(&a, gensym(full));
    xmltree_document_write(doc, nullptr, 1, &a);
    object_free(doc);
}

void jweb_history_read(t_jweb_histstate *h, t_symbol *, t_atom_long argc, t_atom *argv) {
    if (!h || !h->history) return;
    char name[PATH_CHAR_MAX];
    short path = 0;
    if (!resolve(h, argc, argv, false, &path, name)) return;
    char full[PATH_CHAR_MAX];
    if (path_topotentialname(path, name, full, 1) != 0) {
        object_error(h->owner, "could not find specified history file");
        object_error(h->owner, "error reading document '%s'", name);
        return;
    }
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) {
        object_error(h->owner, "could not create new XML document");
        return;
    }
    bool ok = false;
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, PATH_READ_PERM) == 0 && fh) {
        t_uint32 size = 0;
        if (sysfile_geteof(fh, &size) == 0) {
            // The extra byte keeps the buffer non-empty for an empty file and leaves a zero after
            // the data.
            std::vector<char> buf(static_cast<size_t>(size) + 1);
            // `count` goes in as the size wanted and comes back as the bytes read, which is the
            // length the parser gets.
            t_uint32 count = size;
            if (sysfile_read(fh, &count, buf.data()) == 0)
                ok = xmltree_document_read_frombuffer(doc, buf.data(), static_cast<t_atom_long>(count)) == 0;
        }
        sysfile_close(fh);
    }
    // The file is parsed in full before the history is touched, so a file that cannot be read or
    // parsed changes nothing.
    if (!ok) {
        object_error(h->owner, "error reading document '%s'", full);
    } else if (jweb_history_fromdocument(h, doc) != 0) {
        object_error(h->owner, "not a jweb_history file");
    }
    object_free(doc);
}

short jweb_history_getpath(void) {
    std::string base;
    short err = data_home(&base);
    short parent = 0;
    char file[PATH_CHAR_MAX];
    // A leftover file part means the path did not resolve wholly to a folder, which counts as not
    // found.
    if (!err && (path_frompathname(base.c_str(), &parent, file) != 0 || file[0])) err = PATH_ERR_NOTFOUND;
    if (err) {
        error("jweb: error %d locating user-domain Application Support folder", err);
        return 0;
    }
    short id = 0;
    // An existing folder is looked up first and made only when that fails. A return of 0 always
    // means failure, already reported.
    if (path_getpath(parent, PATH_SUPPORT_FOLDER, &id) == 0 && id) return id;
    err = path_createfolder(parent, PATH_SUPPORT_FOLDER, &id);
    if (err || !id) {
        error("jweb: error %d path_createfolder looking for or creating user-domain Velmor '19 folder",
              err ? err : -1);
        return 0;
    }
    return id;
}

// Reading needs this because `jweb_history_add` puts each entry at the head, which leaves the list
// in the reverse of file order.
void jweb_history_sort(t_jweb_histstate *h) {
    if (!h || !h->history) return;
    linklist_sort(h->history, before_by_time);
}

} // extern "C"
