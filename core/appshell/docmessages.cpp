// The "zam" messages of documents: opening a patcher file under a name,
// bringing it to the front, tinting its named boxes, closing it, exporting
// its picture; wrapping a patcher file as a device file; and opening web
// links and reference pages in the user's browser.  Main thread.
#include "core/appshell/docmessages_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// Handed to posix_spawnp, so that the link opener runs with the environment of this process.
extern char **environ;

namespace {

// gensym answers one symbol per text, which is why the handlers below may compare symbols by
// pointer instead of comparing their characters.
t_symbol *S(const char *s) { return gensym(s); }

// Characters kept of a file name; the buffers are one byte longer for the closing zero.
constexpr size_t kMaxName = 2047;
constexpr long kMaxTinge = 256;
// atom_gettext: symbols never quoted.
constexpr t_atom_long kSymbolsBare = 0x02;

// The types accepted when a patcher is looked up by name, for "openfile" and "makekzxd" alike. The
// calls pass the count 3 as a literal, so it must change along with this table.
const t_fourcc kPatcherTypes[] = {ZAM_FOURCC('z', 'a', 'm', 'b'), ZAM_FOURCC('T', 'E', 'X', 'T'),
                                  ZAM_FOURCC('J', 'S', 'O', 'N')};

// Names bound by "openfile": the zam object is attached to each patcher so
// that a patcher freed elsewhere drops its binding instead of leaving the
// name pointing at freed memory.
std::unordered_map<t_symbol *, t_object *> s_bound;
// The open-front table; never freed.
std::unordered_map<t_symbol *, t_object *> *s_front = nullptr;

// A null object is simply not a patcher, so callers may pass a symbol's s_thing unchecked.
bool is_patcher(t_object *o) { return o && object_classname(o) == S("jpatcher"); }

// The second call is made only when the first reports an error. Being attached is what brings the
// patcher's "free" notice to this object; forget and "closefile" end it with object_detach_byptr.
void watch(t_object *x, t_object *p) {
    if (object_attach_byptr(x, p) != ZAM_ERR_NONE) object_attach_byptr_register(x, p, S("nobox"));
}

// The file's system name, or "" when it cannot be made.
std::string system_name(short path, const char *name) {
    char abs[PATH_CHAR_MAX];
    char sys[PATH_CHAR_MAX];
    if (path_topathname(path, name, abs) != 0) return "";
    if (path_nameconform(abs, sys, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0) return "";
    return sys;
}

// strncpy leaves no closing zero when the source has 2047 characters or more, so the last byte is
// set by hand. A longer name is cut, not refused.
void copy_name(char *dst, const char *src) {
    std::strncpy(dst, src, kMaxName);
    dst[kMaxName] = 0;
}

// Answers the patcher now bound to the name, or null. A name whose s_thing is already set is
// refused, whatever it points to, so an existing binding is never overwritten. A failed load
// returns null without a message from here.
t_object *openfile(t_object *x, t_symbol *name, t_symbol *file) {
    if (name->s_thing) {
        object_error(x, "openfile: %s: symbol in use", name->s_name);
        return nullptr;
    }
    char fname[kMaxName + 1];
    // The lookup works on a writable copy, because a symbol's text is shared by everyone who holds
    // the symbol.
    copy_name(fname, file->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(fname, &path, &type, kPatcherTypes, 3) != 0) {
        object_error(x, "openfile: %s: file not found", file->s_name);
        return nullptr;
    }
    auto *o = static_cast<t_object *>(fileload(fname, path));
    if (!o) return nullptr;
    object_method(o, S("front"));
    // The binding is kept twice: s_thing leads from the name to the patcher, and s_bound lets
    // forget find the names of a patcher that is being freed. Code that drops one must drop the
    // other.
    name->s_thing = o;
    s_bound[name] = o;
    watch(x, o);
    return o;
}

// Forgets every binding of a patcher that is going away.
void forget(t_object *x, t_object *p) {
    bool any = false;
    // One patcher may stand under several names, so the whole table is scanned. erase answers the
    // next entry, hence the iterator is advanced only when nothing was removed.
    for (auto it = s_bound.begin(); it != s_bound.end();) {
        if (it->second == p) {
            // The symbol is cleared only while it still points to this patcher; something else may
            // have taken the name since.
            if (it->first->s_thing == p) it->first->s_thing = nullptr;
            it = s_bound.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (s_front) {
        // The front table is not scanned: "openfilefront" stored its key in the patcher's own
        // attribute. The entry must also still hold this very patcher before it is removed.
        t_symbol *key = object_attr_getsym(p, S("openfrontname"));
        auto it = key ? s_front->find(key) : s_front->end();
        if (it != s_front->end() && it->second == p) {
            s_front->erase(it);
            any = true;
        }
    }
    // Detaches only when a binding was found, and once however many names were dropped.
    if (any) object_detach_byptr(x, p);
}

// The first argument is a name given to "openfilefront", the others are names of boxes in that
// patcher. A patcher opened with plain "openfile" is not in s_front, so the message does nothing
// for it.
void tinge(t_object *x, long argc, t_atom *argv, bool show) {
    (void)x;
    if (!s_front || argc < 2 || atom_gettype(argv) != A_SYM) return;
    auto it = s_front->find(atom_getsym(argv));
    if (it == s_front->end()) return;
    std::vector<t_object *> boxes;
    // The limit counts boxes found, not arguments: of 300 names with 50 unknown, all 250 boxes are
    // used. Arguments that are not symbols are passed over.
    for (long i = 1; i < argc && static_cast<long>(boxes.size()) < kMaxTinge; i++) {
        if (atom_gettype(argv + i) != A_SYM) continue;
        auto *b = static_cast<t_object *>(object_method(it->second, S("getnamedbox"), atom_getsym(argv + i)));
        if (b) boxes.push_back(b);
    }
    if (boxes.empty()) return;
    // The two messages differ only here; both hand over the whole list of boxes in one call.
    if (show)
        object_show(static_cast<t_atom_long>(boxes.size()), boxes.data());
    else
        object_show_ifvisible(static_cast<t_atom_long>(boxes.size()), boxes.data());
}

// ---- Device files. ----

void put32(unsigned char *p, t_uint32 v) {
    // Lowest byte first, whatever the byte order of the machine: 300 (0x12C) is stored as 2C 01 00
    // 00.
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Answers false when the file cannot be opened, is not a regular file or is too long; too_big
// singles out the last case so that the caller can word its message.
bool read_all(const std::string &sys, std::vector<unsigned char> &out, bool &too_big) {
    too_big = false;
    int fd = open(sys.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // The header holds the length in 32 bits and the whole file must fit too.
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX - 20u) {
        // The longest file accepted has 4294967275 bytes; with the 20 bytes of header that makes
        // 4294967295, the largest 32-bit number.
        too_big = true;
        close(fd);
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = read(fd, out.data() + got, out.size() - got);
        // A read interrupted by a signal has failed for no lasting reason and is tried again. A
        // read may also deliver less than asked, so the loop goes on from got.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // The file can have become shorter since fstat; only the bytes really read are kept, so the
    // length written to the header later matches the data.
    out.resize(got);
    return true;
}

// Writes the bytes beside the target under a temporary name and renames
// it over the target, so that a failure never leaves a half-written file.
bool write_replacing(const std::string &target, const std::vector<unsigned char> &bytes) {
    // rename works only within one file system, so the temporary file must lie in the target's own
    // folder.
    std::string tmp = target + ".XXXXXX";
    // mkstemp writes the name it chose over the X's, so it needs a writable buffer with a closing
    // zero. The same buffer then names the file for rename and unlink.
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back(0);
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure too, otherwise the loop could spin without getting
        // anywhere.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner alone; this gives it the usual rights of a
    // document before it takes the target's name.
    if (fchmod(fd, 0644) != 0) ok = false;
    // Some file systems report a failed write only at close, so the result is checked before the
    // old target is given up.
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmpl.data(), target.c_str()) != 0) ok = false;
    if (!ok) unlink(tmpl.data());
    return ok;
}

// ---- Browser. ----

t_zam_browser_fn s_browser = nullptr;

bool allowed_url(const char *url) {
    static const char *const kSchemes[] = {"http://", "https://", "file:"};
    for (const char *scheme : kSchemes)
        if (strncasecmp(url, scheme, std::strlen(scheme)) == 0) return url[std::strlen(scheme)] != 0;
    return false;
}

// Answers 0 or the error number of posix_spawnp. It does not wait, so a failure that xdg-open
// itself meets later is not reported.
int spawn_opener(const char *url) {
    char prog[] = "xdg-open";
    // The argument list wants writable strings, hence the copies. The URL is one argument of its
    // own and passes through no shell, so characters such as "&" keep their plain meaning.
    std::string arg = url;
    char *argv[] = {prog, &arg[0], nullptr};
    pid_t pid = 0;
    int err = posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ);
    if (err != 0) return err;
    // Reaps the opener without holding up the main thread.
    std::thread([pid] {
        int status = 0;
        // Without this wait the finished child would stay in the process table. Only an
        // interruption by a signal repeats the call.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

// Both message handlers end here, so the check of the scheme holds for xdg-open and for a replaced
// opener alike.
void open_url(const char *url) {
    if (!allowed_url(url)) {
        error("Zam could not launch URL: only http, https and file links are opened");
        return;
    }
    int err = s_browser ? s_browser(url) : spawn_opener(url);
    if (err) error("Zam could not launch URL. err = %d", err);
}

bool needs_encoding(unsigned char c) {
    // Takes in the space, control characters, DEL and every byte of a multi-byte UTF-8 character.
    // It also catches 0, which strchr below would otherwise find as the end of its string.
    if (c < 33 || c > 126) return true;
    // "%" is in the set, so text that is already encoded is encoded again: "%20" becomes "%2520".
    return std::strchr("<>#{}|\\^~[]%()", c) != nullptr;
}

void *deferred_browser(t_object *, t_symbol *, short argc, t_atom *argv) {
    if (argc >= 1 && atom_gettype(argv) == A_SYM) open_url(atom_getsym(argv)->s_name);
    return nullptr;
}

// Looks for the name plus ".html" among files of any type and opens what it finds as a file link.
// A failed lookup and a path that cannot be converted end in the same message.
void *deferred_htmlref(t_object *, t_symbol *, short argc, t_atom *argv) {
    if (argc < 1 || atom_gettype(argv) != A_SYM) return nullptr;
    const char *name = atom_getsym(argv)->s_name;
    std::string fname = std::string(name) + ".html";
    char buf[kMaxName + 1];
    copy_name(buf, fname.c_str());
    short path = 0;
    t_fourcc type = 0;
    std::string sys;
    if (locatefile_extended(buf, &path, &type, nullptr, 0) == 0) sys = system_name(path, buf);
    if (sys.empty()) {
        error("Zam could not locate %s.html", name);
        error("Please make sure that the html object ");
        error("reference is in the Zam search path.");
        return nullptr;
    }
    std::string url = "file://";
    for (unsigned char c : sys) {
        if (c != '/' && needs_encoding(c)) {
            // Room for "%", two digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        } else {
            url += static_cast<char>(c);
        }
    }
    open_url(url.c_str());
    return nullptr;
}

// Null until the first "definejargon" with a text, and again after "killjargon".
t_dictionary *s_jargon = nullptr;

} // namespace

extern "C" {

// A caller that replaces the opener for a while can put back the one answered here.
t_zam_browser_fn zam_browser_sethook(t_zam_browser_fn fn) {
    t_zam_browser_fn old = s_browser;
    s_browser = fn;
    return old;
}

short zam_urlencode(const char *text, char *out) {
    if (!text || !out) return -1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (needs_encoding(*p)) {
            // sprintf writes four bytes, the last a zero that the next character overwrites. Even
            // for the last character this stays within three times the length plus one.
            std::sprintf(out, "%%%02X", *p);
            out += 3;
        } else {
            *out++ = static_cast<char>(*p);
        }
    }
    *out = 0;
    return 0;
}

short zam_localpath2url(const char *path, char *out) {
    if (!path || !out) return -1;
    // The system name of a volume path name ("Boot:/dir/file"); any other
    // name is taken as it stands.
    char sys[PATH_CHAR_MAX];
    const char *colon = std::strchr(path, ':'), *slash = std::strchr(path, '/');
    // A volume needs a colon that is neither the first character nor behind a slash: "Boot:/dir/f"
    // has one, "/tmp/a:b" and ":x" have none. When such a name cannot be converted, it is used
    // unchanged.
    const bool volume = colon && colon != path && (!slash || colon < slash);
    if (!volume || path_nameconform(path, sys, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0)
        strncpy_zero(sys, path, sizeof sys);
    std::strcpy(out, "file://");
    out += 7;
    if (sys[0] != '/') *out++ = '/';
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(sys); *p; p++) {
        if (*p == '/') {
            *out++ = '/';
        } else if (needs_encoding(*p)) {
            std::sprintf(out, "%%%02X", *p);
            out += 3;
        } else {
            *out++ = static_cast<char>(*p);
        }
    }
    *out = 0;
    return 0;
}

void zam_savefileas(t_object *x, t_symbol *name, t_symbol *file) {
    t_object *p = name ? name->s_thing : nullptr;
    // The name may be bound to an object of another class, so s_thing is tested before any patcher
    // message is sent to it.
    if (!is_patcher(p)) {
        object_error(x, "savefile: no patcher associated with %s", name ? name->s_name : "");
        return;
    }
    if (file && file->s_name[0]) {
        object_method(p, S("saveto"), file, nullptr, nullptr);
        return;
    }
    // Asks first whether the attribute exists. A patcher without a file path, such as one never
    // saved, is left alone without a message.
    t_symbol *fp = object_attr_get(p, S("filepath")) ? object_attr_getsym(p, S("filepath")) : nullptr;
    if (!fp || !fp->s_name[0]) return;
    short path = 0;
    char filename[PATH_CHAR_MAX];
    if (path_frompathname(fp->s_name, &path, filename) != 0 || !filename[0]) return;
    // The folder number travels as a pointer-sized value because object_method passes its
    // arguments untyped.
    object_method(p, S("saveto"), S(filename), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)), nullptr);
}

// The null file selects the branch that saves to the patcher's own file.
void zam_savefile(t_object *x, t_symbol *name) { zam_savefileas(x, name, nullptr); }

// "fileformat" suffix type [flag] [description] [kind]: the suffix names
// files of that type from now on.
ZAM_MSG_SIG_GIMME(fileformat) {
    (void)s;
    if (argc < 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM ||
        !atom_getsym(argv)->s_name[0] || !atom_getsym(argv + 1)->s_name[0]) {
        object_error(x, "fileformat: needs a suffix and a file type");
        return nullptr;
    }
    t_fourcc type = 0;
    fileformat_symtofiletype(atom_getsym(argv + 1), &type);
    // The optional arguments go by position: a description is read only as the fourth word, so a
    // flag must stand before it. A missing one, or one of the wrong type, falls back to 0 or the
    // empty symbol.
    const t_atom_long flag = argc > 2 && atom_gettype(argv + 2) == A_LONG ? atom_getlong(argv + 2) : 0;
    t_symbol *description = argc > 3 && atom_gettype(argv + 3) == A_SYM ? atom_getsym(argv + 3) : S("");
    t_symbol *kind = argc > 4 && atom_gettype(argv + 4) == A_SYM ? atom_getsym(argv + 4) : S("");
    fileformat_add(atom_getsym(argv), type, flag, description, kind);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(openfile) {
    (void)s;
    if (argc < 2 || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM) {
        object_error(x, "openfile: needs a name and a file name");
        return nullptr;
    }
    openfile(x, atom_getsym(argv), atom_getsym(argv + 1));
    return nullptr;
}

ZAM_MSG_SIG_GIMME(openfilefront) {
    (void)s;
    if (argc < 2 || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM) {
        object_error(x, "openfilefront: needs a name and a file name");
        return nullptr;
    }
    t_symbol *name = atom_getsym(argv);
    if (!s_front) s_front = new std::unordered_map<t_symbol *, t_object *>();
    auto it = s_front->find(name);
    if (it != s_front->end()) {
        // A name already open only has its patcher shown again; the file name is not looked at,
        // even when it differs from the first one.
        object_method(it->second, S("vis"));
        return nullptr;
    }
    // The name must also be free as an ordinary binding, since openfile refuses it otherwise. On
    // failure nothing has been entered in the front table.
    t_object *o = openfile(x, name, atom_getsym(argv + 1));
    if (!o) return nullptr;
    (*s_front)[name] = o;
    // The attribute is added to this one patcher when it has none; forget reads it back to find
    // the table entry.
    if (!object_attr_getsym(o, S("openfrontname")))
        object_addattr_parse(o, "openfrontname", S("symbol"), ATTR_SET_OPAQUE_USER, "0");
    object_attr_setsym(o, S("openfrontname"), name);
    // The table alone holds it: "closefile" does not find it.
    s_bound.erase(name);
    // This also frees the name for a later "openfile". The attachment made by openfile stays, so
    // the "free" notice still reaches forget and clears the table.
    name->s_thing = nullptr;
    return nullptr;
}

ZAM_MSG_SIG_CANT(notify) {
    (void)a, (void)d;
    // b is the notice and c the object that sent it. Other notices are ignored.
    if (static_cast<t_symbol *>(b) == S("free") && c) forget(x, static_cast<t_object *>(c));
    return nullptr;
}

ZAM_MSG_SIG_GIMME(tinge) {
    (void)s;
    tinge(x, argc, argv, false);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(showtinge) {
    (void)s;
    tinge(x, argc, argv, true);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(closefile) {
    (void)s;
    t_symbol *name = argc > 0 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : S("");
    // Any patcher the symbol points to is closed, whether or not "openfile" bound it; erasing a
    // name that is not in s_bound does nothing.
    t_object *p = name->s_thing;
    if (!is_patcher(p)) {
        object_error(x, "closefile: no patcher associated with %s", name->s_name);
        return nullptr;
    }
    object_method(p, S("clean"));
    // Clearing first: the patcher's "free" notice then has nothing to undo.
    s_bound.erase(name);
    name->s_thing = nullptr;
    object_detach_byptr(x, p);
    object_free(p);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(exportimage) {
    (void)s;
    if (argc < 1) {
        object_error(x, "exportimage: missing arguments\n");
        return nullptr;
    }
    t_symbol *name = atom_gettype(argv) == A_SYM ? atom_getsym(argv) : S("");
    t_object *p = name->s_thing;
    if (!is_patcher(p)) {
        object_error(x, "exportimage: no patcher associated with %s", name->s_name);
        return nullptr;
    }
    t_object *view = jpatcher_getfirstview(p);
    if (!view) {
        object_error(x, "exportimage: no patcherview for patcher");
        return nullptr;
    }
    // The arguments after the name are recognised by type, and i moves on only when one matches.
    // "main 144 0 0 200 100" thus has no file, a dpi of 144 and a rectangle.
    long i = 1;
    t_symbol *file = S("");
    if (i < argc && atom_gettype(argv + i) == A_SYM) file = atom_getsym(argv + i++);
    t_atom_long dpi = 0;
    if (i < argc && atom_gettype(argv + i) == A_LONG) dpi = atom_getlong(argv + i++);
    double rect[4] = {0, 0, 0, 0};
    // The rectangle is taken whole or stays all zero. A dpi must stand before an integer
    // rectangle: in "main out.png 0 0 200 100" the first 0 is read as the dpi, which leaves three
    // numbers and so no rectangle.
    if (argc - i >= 4)
        for (int k = 0; k < 4; k++) rect[k] = atom_getfloat(argv + i++);
    // The view gets six atoms in fixed order, file, dpi and four floats, with defaults in the
    // places of what was left out.
    t_atom av[6];
    atom_setsym(av, file);
    atom_setlong(av + 1, dpi);
    for (int k = 0; k < 4; k++) atom_setfloat(av + 2 + k, rect[k]);
    object_method_typed(view, S("doexportimage"), 6, av, nullptr);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(objectfile) {
    (void)x, (void)s;
    // Incomplete arguments are dropped without a message, unlike in the file messages above.
    if (argc < 2 || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM) return nullptr;
    t_symbol *help = argc > 2 && atom_gettype(argv + 2) == A_SYM ? atom_getsym(argv + 2) : nullptr;
    nametab_add(atom_getsym(argv), atom_getsym(argv + 1), help);
    return nullptr;
}

ZAM_MSG_SIG_CANT(checkpatcherversion) {
    (void)b, (void)c, (void)d;
    // The major version that the file asks for, carried in the pointer argument itself.
    const long wanted = static_cast<long>(reinterpret_cast<t_ptr_int>(a));
    const int v = zamversion();
    // Each part is four bits wide: 0x812 is read as 8.1.2. With 9 wanted, the notice then names
    // version 8.1.2; only the major number decides.
    const long major = (v >> 8) & 15, minor = (v >> 4) & 15, fix = v & 15;
    if (major >= wanted) return nullptr;
    object_post(x, "You are opening a patcher or device created with Zam %ld in an older", wanted);
    object_post(x, "version of the software (%ld.%ld.%ld). It's possible that everything", major, minor, fix);
    object_post(x, "will work just fine, but please be aware that some functionality");
    object_post(x, "may not be backward-compatible. The newest version of the software");
    object_post(x, "is available from the Zam/Ulk Runtime project's releases page.");
    return nullptr;
}

ZAM_MSG_SIG_GIMME(makekzxd) {
    (void)s;
    char kind = 'a';
    long fileat = -1;
    bool replace = false;
    // A last word "replace" allows an existing device file to be replaced.
    if (argc > 0 && atom_gettype(argv + argc - 1) == A_SYM && atom_getsym(argv + argc - 1) == S("replace")) {
        replace = true;
        // Taken off the end first, so that "replace" is not mistaken for the kind or the file name
        // below.
        argc--;
    }
    if (argc > 0) {
        t_symbol *first = atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr;
        static const struct {
            const char *word;
            char kind;
        } kWords[] = {{"audio", 'a'}, {"a", 'a'}, {"midi", 'm'}, {"m", 'm'}, {"instrument", 'i'}, {"i", 'i'}};
        bool word = false;
        for (const auto &w : kWords)
            if (first == S(w.word)) {
                kind = w.kind;
                word = true;
            }
        // fileat is the index of the file name, or -1 to ask with a dialog. "midi foo" gives kind
        // 'm' and index 1, "foo" alone gives 'a' and index 0. A lone "a" is the kind, not a file
        // of that name. A first argument that is not a symbol is skipped.
        if (word || !first || first == S(""))
            fileat = argc > 1 ? 1 : -1;
        else
            fileat = 0;
    }
    char fname[kMaxName + 1] = "";
    short path = 0;
    t_fourcc type = 0;
    t_fourcc types[3] = {kPatcherTypes[0], kPatcherTypes[1], kPatcherTypes[2]};
    if (fileat >= 0 && atom_gettype(argv + fileat) == A_SYM && atom_getsym(argv + fileat) != S("")) {
        copy_name(fname, atom_getsym(argv + fileat)->s_name);
        if (locatefile_extended(fname, &path, &type, kPatcherTypes, 3) != 0) {
            object_error(x, "makekzxd: %s: not found", atom_getsym(argv + fileat)->s_name);
            return nullptr;
        }
    } else if (open_dialog(fname, &path, &type, types, 3) != 0) {
        // No file was chosen, which is not an error, so nothing is posted.
        return nullptr;
    }
    const std::string source = system_name(path, fname);
    std::vector<unsigned char> data;
    bool too_big = false;
    // Without a system name read_all is not called and too_big stays false, so the message is "not
    // found".
    if (source.empty() || !read_all(source, data, too_big)) {
        if (too_big)
            object_error(x, "makekzxd: %s: too large for a device file", fname);
        else
            object_error(x, "makekzxd: %s: not found", fname);
        return nullptr;
    }
    // An empty patcher file makes no device file and no message.
    if (data.empty()) return nullptr;

    std::string outname = fname;
    // Only the last suffix goes: "synth.v2.json" becomes "synth.v2.kzxd".
    size_t dot = outname.rfind('.');
    if (dot != std::string::npos) outname.erase(dot);
    outname += ".kzxd";
    const size_t slash = source.rfind('/');
    // The device file goes beside the source: "/music/a.json" gives "/music/a.kzxd". Without a
    // slash, npos + 1 wraps to 0 and the folder part is empty.
    const std::string target = source.substr(0, slash + 1) + outname;
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone also counts as existing. With
    // "replace", the rename puts the new file in place of the link itself.
    if (!replace && lstat(target.c_str(), &st) == 0) {
        object_error(x, "makekzxd: %s exists: add \"replace\" to the message to replace it", outname.c_str());
        return nullptr;
    }

    // Twenty bytes of header, then the patcher unchanged: a tag, the length 4, the kind letter
    // four times ("mmmm" for midi), a second tag, and the patcher's length at byte 16. A patcher
    // of 300 bytes makes a file of 320.
    std::vector<unsigned char> out(data.size() + 20, 0);
    std::memcpy(out.data(), "kzrf", 4);
    put32(out.data() + 4, 4);
    std::memset(out.data() + 8, kind, 4);
    std::memcpy(out.data() + 12, "ptch", 4);
    put32(out.data() + 16, static_cast<t_uint32>(data.size()));
    std::memcpy(out.data() + 20, data.data(), data.size());
    if (!write_replacing(target, out)) {
        object_error(x, "Could not open %s for writing", outname.c_str());
        return nullptr;
    }
    return nullptr;
}

ZAM_MSG_SIG_GIMME(launchbrowser) {
    // The link is opened later, by deferred_browser, not within this call. The count is narrowed
    // to the short that the deferred function takes.
    defer_medium(x, reinterpret_cast<method>(deferred_browser), s, static_cast<short>(argc), argv);
    return nullptr;
}
// A second spelling of the same message.
ZAM_MSG_SIG_GIMME(launch_browser) { return zam_msg_launchbrowser(x, s, argc, argv); }

ZAM_MSG_SIG_GIMME(htmlref) {
    defer_medium(x, reinterpret_cast<method>(deferred_htmlref), s, static_cast<short>(argc), argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(html_ref) { return zam_msg_htmlref(x, s, argc, argv); }

ZAM_MSG_SIG_GIMME(definejargon) {
    (void)x, (void)s;
    // "clear" cannot be defined, because "jargon" takes that word as the order to empty the clue
    // text.
    if (argc < 2 || atom_gettype(argv) != A_SYM || atom_getsym(argv) == S("clear")) return nullptr;
    char *text = nullptr;
    t_atom_long size = 0;
    // Everything after the word is joined into one text, with symbols unquoted so that it reads as
    // prose. Size and pointer start empty, the buffer comes from the call, and it is released
    // below on every path.
    atom_gettext(argc - 1, argv + 1, &size, &text, kSymbolsBare);
    if (text && text[0]) {
        if (!s_jargon) s_jargon = dictionary_new();
        if (!s_jargon)
            error("could not initialize jargon dictionary");
        else
            dictionary_appendstring(s_jargon, atom_getsym(argv), text);
    }
    if (text) sysmem_freeptr(text);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(jargon) {
    (void)x, (void)s;
    if (argc < 1) return nullptr;
    // A word without a definition leaves the clue as it is. Only "clear", or a first argument that
    // is not a symbol, empties it.
    if (atom_gettype(argv) == A_SYM && atom_getsym(argv) != S("clear")) {
        const char *text = nullptr;
        if (!s_jargon || dictionary_getstring(s_jargon, atom_getsym(argv), &text) != ZAM_ERR_NONE || !text)
            return nullptr;
        jclue_writetext(-1, atom_getsym(argv)->s_name, text);
        return nullptr;
    }
    jclue_writetext(-1, "", "");
    return nullptr;
}

ZAM_MSG_SIG_GIMME(killjargon) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (s_jargon) object_free(s_jargon);
    // Must be null again: "jargon" then finds no definitions, the next "definejargon" makes a new
    // dictionary, and a second "killjargon" frees nothing.
    s_jargon = nullptr;
    return nullptr;
}

} // extern "C"
