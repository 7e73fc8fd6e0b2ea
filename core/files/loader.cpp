// The loader: turns a file into a running patcher.  Picks the reader by the
// file's type, guards against a patcher file that loads itself, hands every
// patcher its ten arguments and holds loadbang back until the outermost load
// has ended.  Main thread only; no locks.
#include "core/files/loader_patcher_internal.h"

#include "core/files/loader_internal.h"
#include "core/files/loadhooks_internal.h"
#include "core/files/path_internal.h"

#include "core/data/binbuf_internal.h"
#include "core/files/collectives/xpcoll_open.h"
#include "zam/zam.h"

#include <stdio.h>
#include <string.h>

#include <utility>
#include <vector>

using zam_loader::LoadStep;
using zam_loader::tell_load;

namespace {

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kTEXT = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kZAMB = ZAM_FOURCC('z', 'a', 'm', 'b');
constexpr t_fourcc kILAX = ZAM_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kILAF = ZAM_FOURCC('i', 'L', 'a', 'F');
constexpr t_fourcc kNOTYPE = ZAM_FOURCC('?', '?', '?', '?');
constexpr t_fourcc kZXC = ZAM_FOURCC('z', 'x', '@', 'c');
constexpr t_fourcc kZAMC = ZAM_FOURCC('z', 'a', 'm', 'c');

// Load kinds: the third argument of the "filename" message.
constexpr t_atom_long kKindText = 0;
// Also sent by memload_type for an in-memory image of either type. JSON patchers keep kKindText,
// the value lowload_type starts from.
constexpr t_atom_long kKindCompiled = 1;
// Set by bufferroute when bf_newformat reports the newer compiled format, which bf_fastload reads
// without a message buffer.
constexpr t_atom_long kKindFast = 2;

// Number of loadbang_suspend calls still open. While it is above 0, hold_take sends no Drop and
// hold_release no Patcher step.
t_atom_long s_loader_suspendcount = 0;
// The files being loaded, innermost last: file name and folder.
std::vector<std::pair<t_symbol *, short>> *s_loader_recurselist = nullptr;
// Parsed patcher dictionaries keyed by "name+path". It exists only while a jpatcher_load runs: the
// outermost call makes and frees it, so a subpatcher file used many times in one load is parsed
// once.
t_hashtab *s_loader_jsoncache = nullptr;
// A file choice for one newload, set by loader_setpath. Nonzero makes newload_internal skip its
// search and use this folder and s_loader_usetype.
short s_loader_usepath = 0;
t_fourcc s_loader_usetype = 0;
// Nonzero makes bufferroute leave the cmdlex read mode as it finds it.
t_atom_long s_loader_disablesetoldreadatom = 0;

// Relaxed order is enough because only the flag's own value is used; it announces no other data.
bool memislow() { return __atomic_load_n(&g_zam_memislow, __ATOMIC_RELAXED) != 0; }

// A file without a known type counts as an external, so newload_internal hands it to extload and
// not to a patcher reader.
bool isexternaltype(t_fourcc t) { return t == kILAX || t == kILAF || t == kNOTYPE; }

// A real folder ID for path 0 (the default folder), so that the same file
// reached through path 0 and through its folder compares equal.
short folderof(short path) {
    // With default folder 3, path 0 becomes 3. Without a default folder, 0 stays 0.
    if (path == 0) {
        const short d = path_getdefault();
        if (d) return d;
    }
    return path;
}

// Copies at most cap - 1 bytes of src and terminates.
void copyname(char *dst, size_t cap, const char *src) {
    if (!src) src = "";
    size_t n = strlen(src);
    // A cap of 4 turns "patch" into "pat". The cut counts bytes, not characters, and cap must be
    // at least 1 or cap - 1 would wrap.
    if (n > cap - 1) n = cap - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Sends "filename"(name, path, kind) to objects that have that method.
void sendfilename(void *obj, const char *name, short path, t_atom_long kind) {
    static t_symbol *const s_filename = gensym("filename");
    if (!obj || !zgetfn(static_cast<t_object *>(obj), s_filename)) return;
    t_atom av[3];
    atom_setsym(av, gensym(name ? name : ""));
    atom_setlong(av + 1, path);
    atom_setlong(av + 2, kind);
    object_method_typed(obj, s_filename, 3, av, nullptr);
}

// Sends a message without arguments to objects that have the method.
void sendplain(void *obj, const char *msg) {
    t_symbol *s = gensym(msg);
    if (!obj || !zgetfn(static_cast<t_object *>(obj), s)) return;
    object_method_typed(obj, s, 0, nullptr, nullptr);
}

// Sends "vis", an internal message (typed calls do not reach it), to
// objects that have the method: it shows a patcher that was opened.
void sendvis(void *obj) {
    static t_symbol *const s_vis = gensym("vis");
    if (!obj || !zgetfn(static_cast<t_object *>(obj), s_vis)) return;
    object_method(obj, s_vis);
}

// The load hold.  take() answers whether this is the outermost load.
bool hold_take() {
    // A load is already running, so this one is nested: its caller passes the false answer to
    // hold_release, which then does nothing, and the hold stays with the outermost load.
    if (g_loader_inlowload) return false;
    if (s_loader_suspendcount == 0) tell_load(LoadStep::Drop);
    g_loader_inlowload = 1;
    return true;
}

// The flag is cleared before the hooks run, so a load started by a hook counts as an outermost
// load itself. While loadbang is suspended the Patcher step is left out, and the last
// loadbang_resume sends Serve later. The result may be null after a failed load, and the hooks are
// told all the same.
void hold_release(bool outermost, void *result) {
    if (!outermost) return;
    g_loader_inlowload = 0;
    tell_load(LoadStep::Ended);
    if (s_loader_suspendcount == 0) tell_load(LoadStep::Patcher, result);
}

// The folder of the patcher now being built (bound to "#P"), with a final
// "/", or empty.  The innermost file of the recursion list before the one
// just refused is the file of that patcher.
void currentpatcherfolder(char *out, size_t cap) {
    out[0] = 0;
    static t_symbol *const s_P = gensym("#P");
    // The empty string set above stays the answer when no patcher is being built or no file is
    // being loaded.
    if (!s_P->s_thing || !s_loader_recurselist || s_loader_recurselist->empty()) return;
    const short path = s_loader_recurselist->back().second;
    char buf[PATH_CHAR_MAX];
    if (path_topathname(path, "", buf) != 0) return;
    size_t n = strlen(buf);
    // Needs room for a slash and the terminator: a 10-byte folder needs a cap of 12. Otherwise the
    // answer is empty, not a cut path.
    if (n + 2 > cap) return;
    memcpy(out, buf, n + 1);
    if (n == 0 || out[n - 1] != '/') {
        out[n] = '/';
        out[n + 1] = 0;
    }
}

void *jsonroute(const char *name, short path, short argc, t_atom *argv) {
    return jpatcher_load(name, path, argc, argv);
}

// Reads a compiled or old text patcher through a message buffer.
void *bufferroute(const char *name, short path, t_fourcc type, short argc, t_atom *argv, short openastext,
                  bool isdoc, t_atom_long *kind) {
    const bool compiled = type == kZAMB;
    if (compiled) {
        short isnew = 0;
        if (bf_newformat(name, path, &isnew) != 0) return nullptr;
        if (isnew) {
            *kind = kKindFast;
            t_atom none[1];
            atom_setlong(none, 0);
            // The count leaves out slot 0, the "#0" value, while argv still starts at it: ten
            // atoms are passed as a count of 9. Without arguments a single zero atom fills that
            // slot.
            return bf_fastload(name, path, 1, argc > 0 ? static_cast<short>(argc - 1) : 0, argc > 0 ? argv : none);
        }
    }
    void *b = binbuf_new();
    if (!b) return nullptr;
    void *result = nullptr;
    t_atom_long oldmode = 0;
    // Read once, so that the mode is restored exactly when it was changed, even if the setting
    // changes during the read.
    const bool setmode = !s_loader_disablesetoldreadatom;
    // The old mode covers the read alone. It is put back before the evaluation, which can start
    // further loads.
    if (setmode) oldmode = cmdlex_setoldreadatom(1);
    const t_atom_long rerr = binbuf_read(b, name, path, compiled ? 1 : 0);
    if (setmode) cmdlex_setoldreadatom(oldmode);
    if (rerr == 0) {
        if (binbuf_chkload(b)) {
            // A flag left set by earlier work would make newloaded refuse the objects in this
            // patcher. Cleared here, it tells lowload_type afterwards whether memory ran low
            // during this load.
            __atomic_store_n(&g_zam_memislow, static_cast<short>(0), __ATOMIC_RELAXED);
            t_atom none[1];
            atom_setlong(none, 0);
            result = binbuf_loadeval(b, argc > 0 ? static_cast<short>(argc - 1) : 0, argc > 0 ? argv : none,
                                     nullptr);
            *kind = compiled ? kKindCompiled : kKindText;
        } else if (openastext) {
            // The file holds no patcher. A compiled one is shown from the buffer already read, and
            // a text one is opened by name. An .xml file is left alone, since lowload_type deals
            // with it through "showdoc". The result stays null in each case.
            if (compiled) jed_binbuf(b, name);
            else if (!isdoc) jed_openfile(name, path);
        }
    }
    // The buffer is still owned here after binbuf_loadeval, unlike after binbuf_binload in
    // memload_type.
    freeobject(static_cast<t_object *>(b));
    return result;
}

// Instantiates a "box" class matching the name exactly or else without
// regard to case.  *found tells whether a class (or low memory) decided.
void *newloaded(t_symbol *classname, short argc, t_atom *argv, bool *found) {
    static t_symbol *const s_box = gensym("box");
    *found = false;
    // Low memory reports found with a null object, so newload_internal stops at once and does not
    // search the disk.
    if (memislow()) {
        *found = true;
        return nullptr;
    }
    t_class *c = class_getifloaded(s_box, classname);
    // Tried second, so a class with the exact spelling wins over one that differs in case.
    if (!c) c = class_getifloaded_casefree(s_box, classname);
    if (!c) return nullptr;
    *found = true;
    // Uses the class's own spelling, not the one that was asked for. *found stays true even if
    // creation fails, and the caller then does not look for a file.
    return object_new_typed(s_box, class_nameget(c), argc, argv);
}

// Tries ever costlier sources in turn: a class already loaded, class_load, then a file, found by
// search or preset through loader_setpath. The file is opened as an external or as a patcher by
// its type. A null class name gives null without a message.
void *newload_internal(t_symbol *classname, short argc, t_atom *argv, bool markasclass) {
    static t_symbol *const s_P = gensym("#P");
    static t_symbol *const s_B = gensym("#B");
    static t_symbol *const s_N = gensym("#N");
    static t_symbol *const s_box = gensym("box");
    t_object *const patcher = s_P->s_thing;
    // Puts "#P" back on every way out, since a load in between may bind it to the patcher it is
    // building.
    struct Rebind {
        t_object *p;
        ~Rebind() { gensym("#P")->s_thing = p; }
    } rebind{patcher};
    if (!classname) return nullptr;

    bool found = false;
    void *x = newloaded(classname, argc, argv, &found);
    if (found) return x;
    if (class_load(classname) == 0) {
        x = newloaded(classname, argc, argv, &found);
        if (found) return x;
    }

    char filename[PATH_CHAR_MAX];
    // Nonzero when the name table gives this class another file name. If not, the class name
    // itself is what is searched for.
    const short mapped = nametab_filename(filename, classname);
    if (mapped) {
        // A mapped name may be a message that the object bound to "#N" understands. That object
        // then makes the result and no file is searched.
        t_object *registry = s_N->s_thing;
        if (registry && zgetfn(registry, gensym(filename)))
            return typedmess(registry, gensym(filename), argc, argv);
    } else {
        copyname(filename, sizeof filename, classname->s_name);
    }

    short path = 0;
    t_fourcc type = 0;
    if (s_loader_usepath == 0) {
        const t_fourcc types[] = {kILAX, kILAF, kJSON, kZAMB, kTEXT};
        if (loader_locatefile(filename, &path, &type, types, 5) != 0) goto nosuch;
    } else {
        path = s_loader_usepath;
        type = s_loader_usetype;
        // Cleared before anything is loaded, so that objects created inside the patcher do their
        // own search.
        s_loader_usepath = 0;
        s_loader_usetype = 0;
    }

    if (!mapped && isexternaltype(type)) {
        // The file's class may be registered already under the file name. If so, no load is
        // needed; if creation fails, extload below still gets its turn.
        if (t_class *c = class_findbyname_casefree(s_box, gensym(filename))) {
            x = object_new_typed(s_box, class_nameget(c), argc, argv);
            if (x) return x;
        }
    }
    if (isexternaltype(type)) return extload(filename, path, classname, argc, argv);
    if (type == kTEXT) {
        t_symbol *kindname = nullptr;
        // A reference file is text too but no patcher, so finding one counts as finding nothing.
        if (filekind_getname(filename, path, &kindname) == 0 && kindname == gensym("reffile")) goto nosuch;
    }
    // The last 0 is openastext: a text file that turns out to hold no patcher must not open an
    // editor window because someone typed an object name.
    x = intload_type(filename, path, type, classname, argc, argv, 0);
    // Restricted to patchers, since a file can produce an object of another class.
    if (x && markasclass && object_classname(x) == gensym("jpatcher")) sendplain(x, "setclass");
    return x;

nosuch:
    // Done by hand because Rebind acts only at the return, after the error has been reported; the
    // message must find "#P" as it was when the object was asked for.
    s_P->s_thing = patcher;
    object_error(s_B->s_thing, "%s: No such object", classname->s_name);
    return nullptr;
}

// Carried through the window class's "iterate" as a plain pointer: filepath goes in, and patcher
// comes out, or stays null if no window matches.
struct WindowSearch {
    t_symbol *filepath;
    void *patcher;
};

t_atom_long findwindow_cb(t_object *window, void *data, t_object *) {
    auto *ws = static_cast<WindowSearch *>(data);
    // Compares symbol pointers, so the path must be spelled exactly as the window holds it.
    if (object_attr_getsym(window, gensym("filepath")) != ws->filepath) return 0;
    ws->patcher = object_attr_getobj(window, gensym("patcher"));
    return 1;
}

// The hooks told of the steps of loading, in the order installed.
constexpr int kMaxLoadHooks = 8;
// The first s_loadhookcount entries are set and not null, so tell_load calls them without a check.
zam_loader::LoadHook s_loadhooks[kMaxLoadHooks] = {};
int s_loadhookcount = 0;

} // namespace

// Adding a hook twice keeps one entry and still answers true. False means a null hook or a full
// table, that is, a ninth one.
bool zam_loader::add_loadhook(LoadHook hook) {
    if (!hook) return false;
    for (int i = 0; i < s_loadhookcount; i++)
        if (s_loadhooks[i] == hook) return true;
    if (s_loadhookcount == kMaxLoadHooks) return false;
    s_loadhooks[s_loadhookcount++] = hook;
    return true;
}

void zam_loader::tell_load(LoadStep step, void *patcher) {
    // The count is read again on each turn, so a hook that another hook installs is told of the
    // same step.
    for (int i = 0; i < s_loadhookcount; i++) s_loadhooks[i](step, patcher);
}

extern "C" {

// ---- State. ----

char g_loader_inlowload = 0;
// Raised for the length of each jpatcher_load, so it is above 0 exactly while a JSON patcher file
// is being read or built.
t_atom_long g_jpatcher_loaddepth = 0;
// The next "#0" value: the first argpad gives 1000, the second 1001.
t_atom_long g_zam_dollzerocount = 1000;

// While set, patchers that a load makes show no window of their own.
static t_atom_long s_loader_keepsubpatchersclosed = 0;

t_atom_long loader_get_keep_subpatchers_closed(void) { return s_loader_keepsubpatchersclosed; }
// Any nonzero flag is stored as 1.
void loader_set_keep_subpatchers_closed(t_atom_long flag) { s_loader_keepsubpatchersclosed = flag ? 1 : 0; }

// ---- Argument vectors. ----

void argpad(short argc, const t_atom *argv, short *outcount, t_atom *out) {
    // out must hold LOADER_ARGCOUNT atoms. Slot 0 gets a fresh number, slots 1 to 9 the arguments,
    // and the rest 0: two arguments fill slots 1 and 2 and leave 3 to 9 at 0. Arguments after the
    // ninth are dropped, and a null argv counts as none.
    if (!out) return;
    if (argc < 0 || !argv) argc = 0;
    const short n = argc < 9 ? argc : 9;
    // The counter grows for the whole run; it wraps as a 32-bit number.
    t_uint32 *counter = reinterpret_cast<t_uint32 *>(&g_zam_dollzerocount);
    // The atomic add gives each caller its own number until the counter wraps.
    atom_setlong(out, static_cast<t_atom_long>(__atomic_fetch_add(counter, 1u, __ATOMIC_RELAXED)));
    for (short i = 0; i < n; i++) out[1 + i] = argv[i];
    for (short i = static_cast<short>(1 + n); i < LOADER_ARGCOUNT; i++) atom_setlong(out + i, 0);
    if (outcount) *outcount = LOADER_ARGCOUNT;
}

// For loads without arguments of their own: slot 1 holds the symbol "#1", slot 2 "#2", and so on,
// so a substitution gives the same text back. Like argpad, it writes LOADER_ARGCOUNT atoms.
void crosshatch(t_atom *out) {
    if (!out) return;
    static const char *const names[LOADER_ARGCOUNT] = {"#0", "#1", "#2", "#3", "#4",
                                                       "#5", "#6", "#7", "#8", "#9"};
    for (int i = 0; i < LOADER_ARGCOUNT; i++) atom_setsym(out + i, gensym(names[i]));
}

// ---- Loadbang hold. ----

void loadbang_suspend(void) {
    // Only the first of nested suspends tells the hooks; the others just count.
    if (s_loader_suspendcount == 0) tell_load(LoadStep::Drop);
    s_loader_suspendcount++;
}

void loadbang_resume(void) {
    if (s_loader_suspendcount <= 0) return; // unmatched resume
    // Suspend, load, resume gives the steps Drop, Ended, Serve. If a load is still running at the
    // last resume, Serve is left out, because hold_release will send the Patcher step when that
    // load ends.
    if (--s_loader_suspendcount == 0 && !g_loader_inlowload) tell_load(LoadStep::Serve);
}

t_atom_long loadbang_suspendcount(void) { return s_loader_suspendcount; }

// Pairs of lowload_preload and lowload_postload nest: the depth of the
// open pairs, and the depth of the pair that began the outermost load (0
// when none did).
static t_atom_long s_preload_depth = 0;
// Compared with s_preload_depth to find the one postload that must end the hold.
static t_atom_long s_preload_outermost = 0;

// Two nested pairs: the first call takes the hold at depth 1 and notes 1; the second finds it
// taken and only raises the depth to 2. If another load already has the hold, nothing is noted.
void lowload_preload(void) {
    s_preload_depth++;
    if (hold_take()) s_preload_outermost = s_preload_depth;
}

void lowload_postload(void *patcher) {
    if (s_preload_depth <= 0) return; // unmatched
    // For two nested pairs, the first postload sees depth 2 against 1 and only counts down, and
    // the second sees 1 and releases. A noted depth of 0 matches no open pair, so a hold taken by
    // another load is left to it.
    if (s_preload_depth == s_preload_outermost) {
        s_preload_outermost = 0;
        hold_release(true, patcher);
    }
    s_preload_depth--;
}

// ---- Recursion list. ----

void loader_startrecursecheck(void) {
    // A top-level load starts with no history, or entries of an earlier load could refuse it. The
    // next loader_checkrecurse makes a new list.
    delete s_loader_recurselist;
    s_loader_recurselist = nullptr;
}

// Answers 1, adding nothing, if the same name in the same folder is already being loaded. On 0 the
// file has been added, and the caller must take it off with loader_collapserecurse. Files of the
// same name in different folders do not clash.
short loader_checkrecurse(const char *name, short path) {
    t_symbol *s = gensym(name ? name : "");
    const short folder = folderof(path);
    if (s_loader_recurselist) {
        for (const auto &e : *s_loader_recurselist)
            if (e.first == s && e.second == folder) return 1;
    } else {
        s_loader_recurselist = new std::vector<std::pair<t_symbol *, short>>;
    }
    s_loader_recurselist->emplace_back(s, folder);
    return 0;
}

void loader_collapserecurse(void) {
    if (s_loader_recurselist && !s_loader_recurselist->empty()) s_loader_recurselist->pop_back();
}

// Returns the old value so that the caller can put it back.
t_atom_long loader_setdisablesetoldreadatom(t_atom_long value) {
    const t_atom_long old = s_loader_disablesetoldreadatom;
    s_loader_disablesetoldreadatom = value;
    return old;
}

// Call it just before newload, which uses the choice for one object and then clears it. A path of
// 0 is the same as no choice, since only the path is tested.
void loader_setpath(t_fourcc type, short path) {
    s_loader_usetype = type;
    s_loader_usepath = path;
}

// ---- The load by type. ----

void *lowload_type(const char *name, short path, t_fourcc type, short argc, t_atom *argv, short openastext) {
    // The common core of the file loads: settles the reader, refuses recursion, takes the hold,
    // reads, sends "filename", then undoes list entry and hold. It returns null for types other
    // than JSON, TEXT and zamb.
    if (!name) return nullptr;
    bool json = false, isdoc = false;
    if (type == kJSON) {
        json = true;
    } else if (type == kTEXT) {
        char suffix[PATH_CHAR_MAX];
        fileformat_suffix(name, suffix);
        // The suffix can overrule the type: a file typed TEXT whose suffix stands for JSON goes to
        // the JSON reader.
        if (suffix[0] && fileformat_suffixtotype(suffix) == kJSON) {
            json = true;
        } else if (strcmp(suffix, ".xml") == 0) {
            char full[PATH_CHAR_MAX];
            if (path_topathname(path, name, full) == 0) {
                if (t_object *zam = gensym("zam")->s_thing) {
                    t_atom a;
                    atom_setsym(&a, gensym(full));
                    typedmess(zam, gensym("showdoc"), 1, &a);
                }
            }
            // The load still goes on through the buffer reader; the mark only keeps that reader
            // from opening the document as text as well.
            isdoc = true;
        }
    } else if (type != kZAMB) {
        return nullptr;
    }

    // Comes before hold_take, so a refused file returns with neither a list entry nor a hold to
    // undo.
    if (loader_checkrecurse(name, path)) {
        // The new entry was not appended: the innermost entry is the file of
        // the patcher being built.
        char folder[PATH_CHAR_MAX];
        currentpatcherfolder(folder, sizeof folder);
        error("patcher attempting to load itself: %s%s", folder, name);
        error("perhaps you have mistakenly named a patcher file the same name as an object it contains. this is "
              "not permitted.");
        return nullptr;
    }
    const bool outermost = hold_take();
    t_atom_long kind = kKindText;
    void *result = json ? jsonroute(name, path, argc, argv)
                        : bufferroute(name, path, type, argc, argv, openastext, isdoc, &kind);
    if (result) {
        // Memory ran low while the patcher was being built, so it may lack objects; it is freed
        // and the load counts as failed.
        if (memislow()) {
            error("%s: can't load, out of memory", name);
            object_free(result);
            result = nullptr;
        } else {
            // Sent while the hold is still on, so the patcher knows its file before the hooks hear
            // of Ended and Patcher.
            sendfilename(result, name, path, kind);
        }
    }
    // Before hold_release, because the hooks it calls may load this very file again and would be
    // refused while it is still listed.
    loader_collapserecurse();
    hold_release(outermost, result);
    return result;
}

void *lowload(const char *name, short path, short argc, t_atom *argv, short openastext) {
    t_fourcc type = 0;
    if (!name || getfiletype(name, path, &type) != 0) return nullptr;
    return lowload_type(name, path, type, argc, argv, openastext);
}

// The way in for loads with arguments from outside: argpad widens them to the full set and gives
// the patcher its own "#0" number. The class name is not used.
void *intload_type(const char *name, short path, t_fourcc type, t_symbol *, short argc, t_atom *argv,
                   short openastext) {
    if (memislow()) return nullptr;
    t_atom args[LOADER_ARGCOUNT];
    short n = LOADER_ARGCOUNT;
    argpad(argc, argv, &n, args);
    return lowload_type(name, path, type, n, args, openastext);
}

void *intload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv, short openastext) {
    if (memislow() || !name) return nullptr;
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS, &count);
    t_fileinfo info;
    memset(&info, 0, sizeof info);
    // Typed among the patcher types only, so an external or a collective gives null here.
    if (path_extendedfileinfo(name, path, &info, types, count, 0) != 0) return nullptr;
    return intload_type(name, path, info.type, classname, argc, argv, openastext);
}

// ---- Top-level loads. ----

void *fileload_extended(const char *name, short path, t_fourcc type, short argc, t_atom *argv, short *err) {
    if (err) *err = 0;
    if (!name) return nullptr;
    char local[512];
    copyname(local, sizeof local, name);
    // Set before the read, so that path 0 means the folder of this file while its contents are
    // loaded.
    path_setdefault(path, 0);
    // The file's own type, JSON included (the call answers -1 for types
    // other than the message-buffer ones but still tells the type).
    if (type == 0) path_getzamfiletype(local, path, &type);
    // This begins a new top-level load, so files left on the list must not count against it.
    loader_startrecursecheck();
    return lowload_type(local, path, type, argc, argv, 1);
}

void *fileload_unique(const char *name, short path, t_fourcc type, short reuse) {
    if (reuse) {
        // An open window for the same file is returned as it is, without reading the file again.
        if (void *p = loader_findtoplevelwindow(name, path)) return p;
    }
    t_atom args[LOADER_ARGCOUNT];
    crosshatch(args);
    return fileload_extended(name, path, type, LOADER_ARGCOUNT, args, nullptr);
}

void *fileload_type(const char *name, short path, t_fourcc type) { return fileload_unique(name, path, type, 0); }

// Type 0 makes fileload_extended find the type from the file.
void *fileload(const char *name, short path) { return fileload_unique(name, path, 0, 0); }

void *stringload_unique(const char *name, short reuse) {
    if (!name) return nullptr;
    char buf[PATH_CHAR_MAX];
    // The search gets a writable copy, so the caller's string is left alone.
    copyname(buf, sizeof buf, name);
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS, &count);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(buf, &path, &type, types, count) != 0) return nullptr;
    void *p = reuse ? loader_findtoplevelwindow(buf, path) : nullptr;
    if (!p) p = fileload_type(buf, path, type);
    // Needs no check: sendvis ignores a null patcher.
    sendvis(p);
    return p;
}

void *stringload(const char *name) { return stringload_unique(name, 0); }

short dropload(const char *name, short path) { return dropload_report(name, path, nullptr); }

// Gives two answers: the return value tells whether the file was of a kind dealt with here,
// *opened whether something really opened. A JSON file that fails to parse returns 1 with *opened
// at 0.
short dropload_report(const char *name, short path, short *opened) {
    short ignored = 0;
    if (!opened) opened = &ignored;
    *opened = 0;
    if (!name) return 0;
    char buf[PATH_CHAR_MAX];
    copyname(buf, sizeof buf, name);
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    typelist_make(types, TYPELIST_EXTERNALS | TYPELIST_PATCHERS | TYPELIST_COLLECTIVES, &count);
    t_fileinfo info;
    memset(&info, 0, sizeof info);
    if (path_extendedfileinfo(buf, path, &info, types, count, 0) != 0) return 0;
    // A ".pat" or ".help" file may hold old text or a compiled patcher: it
    // is typed by what it holds, as the loader types it.  Files of other
    // names keep the type of their name.
    if ((info.type == kZAMB || info.type == kTEXT) && path_extendedfileinfo(buf, path, &info, types, count, 1) != 0)
        return 0;
    const t_fourcc type = info.type;
    if (type == kZXC || type == kZAMC) {
        path_setdefault(path, 0);
        t_atom args[LOADER_ARGCOUNT];
        // A collective opened from here has no arguments, so it gets the placeholder set, like a
        // patcher opened by fileload_unique.
        crosshatch(args);
        if (xpcoll_open(buf, path, type, 1, LOADER_ARGCOUNT, args)) *opened = 1;
        recent_add(buf, path, type, 0);
        return 1;
    }
    if (isexternaltype(type)) {
        t_symbol *objname = nullptr;
        nametab_objectname(buf, &objname);
        // Loads the external's code and creates no object; 0 means success.
        if (external_load(buf, path, objname) == 0) *opened = 1;
        return 1;
    }
    if (type == kJSON || type == kZAMB || type == kTEXT) {
        if (void *p = fileload_type(buf, path, type)) {
            *opened = 1;
            sendvis(p);
            recent_add(buf, path, type, 0);
        } else {
            opened_load(buf, path, type);
        }
        return 1;
    }
    opened_load(buf, path, type);
    return 0;
}

short menuload(void) {
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS | TYPELIST_COLLECTIVES, &count);
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    t_fourcc type = 0;
    dialog_setkey(ZAM_FOURCC('m', 'o', 'p', 'n'));
    const short answer = open_dialog(name, &path, &type, types, count);
    // Any answer but 0 ends the command and is passed on unchanged, before a file is opened or
    // noted as recent.
    if (answer != 0) return answer;
    if (type == kZXC || type == kZAMC) {
        xpcoll_open(name, path, type, 1, 0, nullptr);
    } else if (void *p = fileload_type(name, path, type)) {
        sendvis(p);
    }
    recent_add(name, path, type, 0);
    return 0;
}

void *nameload_unique(const char *name, short argc, t_atom *argv, short front, short reuse, short *err) {
    // Failure is assumed first, so the early returns below need not set it.
    if (err) *err = -1;
    if (!name) return nullptr;
    char buf[PATH_CHAR_MAX];
    copyname(buf, sizeof buf, name);
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS | TYPELIST_COLLECTIVES, &count);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(buf, &path, &type, types, count) != 0) return nullptr;
    if (reuse) {
        if (void *p = loader_findtoplevelwindow(buf, path)) {
            // A reused patcher comes to the front only on request and counts as success.
            if (front) sendplain(p, "front");
            if (err) *err = 0;
            return p;
        }
    }
    if (type == kJSON || type == kZAMB || type == kTEXT) {
        // This path goes around fileload_extended, so it must clear the recursion list itself.
        // Unlike that function it leaves the default folder alone, passes the caller's arguments
        // and opens no text window.
        loader_startrecursecheck();
        void *p = intload_type(buf, path, type, nullptr, argc, argv, 0);
        if (p && front) sendplain(p, "front");
        if (err) *err = p ? 0 : -1;
        return p;
    }
    if (type == kZXC || type == kZAMC) {
        // Opened (and loaded); the patchers it opens are the result, so
        // nothing is returned.
        bool opened = false;
        zamcoll_open(buf, path, type, 1, argc, argv, &opened);
        if (err) *err = opened ? 0 : -1;
    }
    return nullptr;
}

void *nameload(const char *name, short argc, t_atom *argv, short front, short *err) {
    return nameload_unique(name, argc, argv, front, 0, err);
}

// Unlike fileload_type it keeps the recursion list, so a file that is already being loaded is
// refused, and it does not open a file without a patcher as text.
void *primload_type(const char *name, short path, t_fourcc type) {
    path_setdefault(path, 0);
    t_atom args[LOADER_ARGCOUNT];
    crosshatch(args);
    return lowload_type(name, path, type, LOADER_ARGCOUNT, args, 0);
}

void *primload(const char *name, short path) {
    t_fourcc type = 0;
    if (!name || path_getzamfiletype(name, path, &type) != 0) return nullptr;
    return primload_type(name, path, type);
}

short startupfile(const char *name, short path, t_fourcc type) {
    void *p = primload_type(name, path, type);
    if (!p) return 0;
    sendplain(p, "front");
    return 1;
}

void *lowload_jpatcher_frombuffer(const char *text, t_atom_long len) {
    const bool outermost = hold_take();
    // With no name and path 0 the patcher gets no "filename" or "vol" entry, and its dictionary is
    // not kept in the JSON cache.
    void *result = jpatcher_load_frombuffer(nullptr, 0, text, len, 0, nullptr);
    hold_release(outermost, result);
    return result;
}

void *lowload_jpatcher_frombuffer_withobexprototype(const char *text, t_atom_long len, t_object *prototype) {
    // Must come before the load, since the objects are created during it.
    jpatcher_setobexprototype(prototype);
    return lowload_jpatcher_frombuffer(text, len);
}

// ---- JSON patcher files. ----

void *jpatcher_load(const char *name, short path, short argc, t_atom *argv) {
    if (!name) return nullptr;
    g_jpatcher_loaddepth++;
    void *result = nullptr;
    bool owner = false;
    char key[PATH_CHAR_MAX + 16];
    // For example "lead.json+3". The extra 16 bytes hold the plus sign, the largest short with its
    // sign, and the terminator.
    snprintf(key, sizeof key, "%s+%d", name, static_cast<int>(path));
    t_object *cached = nullptr;
    if (!s_loader_jsoncache) {
        // Only the outermost call makes the table, and only it will free it. If this fails the
        // load works without a cache.
        s_loader_jsoncache = hashtab_new(0);
        owner = s_loader_jsoncache != nullptr;
    } else if (hashtab_lookup(s_loader_jsoncache, gensym(key), &cached) != 0) {
        cached = nullptr;
    }
    if (cached) {
        // Skips both the file and the parser; arguments and file name are set anew in the stored
        // dictionary.
        result = jpatcher_load_fromdictionary(name, path, cached, argc, argv);
    } else {
        t_filehandle fh = nullptr;
        const t_zam_err e = path_opensysfile(name, path, &fh, PATH_READ_PERM);
        if (e != 0 || !fh) {
            error("can't load patcher: error %ld opening %s", static_cast<long>(e ? e : -1), name);
        } else {
            t_handle h = sysmem_newhandle(0);
            const t_zam_err re = h ? zampath::readtextfile_utf8(fh, h) : ZAM_ERR_OUT_OF_MEM;
            sysfile_close(fh);
            if (h && re == 0) {
                t_atom_long len = static_cast<t_atom_long>(sysmem_handlesize(h));
                // The text must end in a zero byte that len does not count. Six bytes ending in
                // zero give len 5; five bytes without one grow to six, and len stays 5. If the
                // handle cannot grow, len becomes -1 and the text is not parsed.
                if (len > 0 && (*h)[len - 1] == 0) len--;
                else if (sysmem_resizehandle(h, static_cast<t_ptr_size>(len) + 1) == 0) (*h)[len] = 0;
                else len = -1;
                if (len >= 0) result = jpatcher_load_frombuffer(name, path, *h, len, argc, argv);
            } else if (re != 0) {
                error("can't load patcher: error %ld opening %s", static_cast<long>(re), name);
            }
            // Only now, because the parser and its error message read from this memory.
            if (h) sysmem_freehandle(h);
        }
    }
    // Runs after the patcher and its nested files are built, so no load still needs the stored
    // dictionaries.
    if (owner) {
        object_free(s_loader_jsoncache);
        s_loader_jsoncache = nullptr;
    }
    g_jpatcher_loaddepth--;
    return result;
}

// Parses the text and builds the patcher. The parsed dictionary then goes either to the cache,
// which keeps it for the rest of the outermost load, or is freed here. len must not count a
// terminator; a negative len or null text gives null.
void *jpatcher_load_frombuffer(const char *name, short path, const char *text, t_atom_long len, short argc,
                               t_atom *argv) {
    if (!text || len < 0) return nullptr;
    t_object *reader = jsonreader_new();
    if (!reader) return nullptr;
    void *result = nullptr;
    t_atom out;
    // Stays null if the parser succeeds without leaving an object, and then no patcher is made.
    atom_setobj(&out, nullptr);
    if (jsonreader_parse_len(reader, text, len, &out) != 0) {
        char msg[1024];
        msg[0] = 0;
        jsonreader_errorstring(reader, text, msg);
        error("error parsing patcher file %s", name ? name : "");
        error("%s", msg);
    } else if (t_object *d = static_cast<t_object *>(atom_getobj(&out))) {
        result = jpatcher_load_fromdictionary(name, path, d, argc, argv);
        bool stored = false;
        // A patcher without a name has no key, so it cannot be stored.
        if (s_loader_jsoncache && name) {
            char key[PATH_CHAR_MAX + 16];
            snprintf(key, sizeof key, "%s+%d", name, static_cast<int>(path));
            // Never replace a stored dictionary: a patcher may still use it.
            t_object *old = nullptr;
            if (hashtab_lookup(s_loader_jsoncache, gensym(key), &old) != 0 || !old)
                stored = hashtab_store(s_loader_jsoncache, gensym(key), d) == 0;
        }
        if (!stored) object_free(d);
    }
    object_free(reader);
    return result;
}

void *jpatcher_load_fromdictionary(const char *name, short path, t_object *d, short argc, t_atom *argv) {
    if (!d) return nullptr;
    t_object *patcher = nullptr;
    auto *dict = reinterpret_cast<t_dictionary *>(d);
    // A file whose text is an array (or anything but an object) holds no
    // patcher either.
    if (object_classname(d) != gensym("dictionary") ||
        dictionary_getdictionary(dict, gensym("patcher"), &patcher) != 0 || !patcher) {
        error("patcher file %s missing patcher!", name ? name : "");
        return nullptr;
    }
    auto *pd = reinterpret_cast<t_dictionary *>(patcher);
    // The dictionary may come from the cache and still hold the arguments and file of an earlier
    // use, so the old entries go first. Otherwise a second copy without arguments would inherit
    // those of the first.
    dictionary_deleteentry(pd, gensym("arguments"));
    if (argc > 0 && argv) dictionary_appendatoms(pd, gensym("arguments"), argc, argv);
    dictionary_deleteentry(pd, gensym("filename"));
    dictionary_deleteentry(pd, gensym("vol"));
    // Path 0 names no definite folder, so neither entry is written.
    if (name && path != 0) {
        dictionary_appendsym(pd, gensym("filename"), gensym(name));
        dictionary_appendlong(pd, gensym("vol"), path);
    }
    t_atom a;
    atom_setobj(&a, patcher);
    // The atom only points at the inner dictionary, which still belongs to d; d stays with the
    // caller.
    return object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
}

// ---- In-memory images. ----

void *memload(t_handle h, t_atom_long size, short argc, t_atom *argv) {
    if (!h) return nullptr;
    // Does not go through hold_take: for an outermost image the steps are Drop, Ended, Serve,
    // whatever the suspend count, and no Patcher step is sent. Inside another load nothing is
    // told, and that load's hold covers the image.
    const bool outermost = !g_loader_inlowload;
    if (outermost) {
        tell_load(LoadStep::Drop);
        g_loader_inlowload = 1;
    }
    void *result = bf_singlefast(h, size, argc, argv);
    if (outermost) {
        g_loader_inlowload = 0;
        tell_load(LoadStep::Ended);
        tell_load(LoadStep::Serve);
    }
    return result;
}

// Frees the handle itself for text and for unknown types; for zamb it passes the handle on to
// memload. In no case does it tell the caller which way was taken, so the type decides who owns
// the memory afterwards.
void *memload_type(t_handle h, t_atom_long size, const char *name, t_fourcc type, short argc, t_atom *argv) {
    if (!h) return nullptr;
    void *result = nullptr;
    if (type == kTEXT) {
        void *b = binbuf_new();
        if (b) {
            // binbuf_binload frees the buffer, so only the failed conversion frees it here.
            if (binbuf_text(b, h, size) == 0) result = binbuf_binload(b, name, argc, argv); // frees b
            else freeobject(static_cast<t_object *>(b));
        }
        sysmem_freehandle(h);
    } else if (type == kZAMB) {
        result = memload(h, size, argc, argv);
    } else {
        sysmem_freehandle(h);
    }
    if (result) sendfilename(result, name, 0, kKindCompiled);
    return result;
}

// ---- Object creation by class name. ----

void *newload(t_symbol *classname, short argc, t_atom *argv) {
    void *x = newload_internal(classname, argc, argv, true);
    // Cleared again because newload_internal can return before it uses the choice, for instance
    // when the class is already loaded. The next object would otherwise be given that file.
    s_loader_usepath = 0;
    s_loader_usetype = 0;
    return x;
}

// Loads the external, which should register its class, then creates an object by the class name
// asked for and, failing that, by the file name without its suffix.
void *extload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv) {
    if (memislow() || !name) return nullptr;
    char buf[512];
    copyname(buf, sizeof buf, name);
    if (external_load(buf, path, classname) != 0) return nullptr;
    bool found = false;
    if (classname) {
        if (void *x = newloaded(classname, argc, argv, &found)) return x;
    }
    // If both names are the same, the creation above has already tried it.
    if (!classname || strcmp(name, classname->s_name) != 0) {
        const t_fourcc types[] = {kILAX, kILAF};
        // Filled again from name, because external_load was given this buffer to work on.
        copyname(buf, sizeof buf, name);
        fileformat_stripsuffix(buf, types, 2);
        return newloaded(gensym(buf), argc, argv, &found);
    }
    return nullptr;
}

void *loader_findtoplevelwindow(const char *name, short path) {
    if (!name) return nullptr;
    char buf[PATH_CHAR_MAX];
    // Only a negative path is joined with the name into a full path; otherwise the name alone is
    // compared with the window's "filepath".
    if (path < 0) {
        if (path_topathname(path, name, buf) != 0) return nullptr;
    } else {
        copyname(buf, sizeof buf, name);
    }
    // Without the window class or its "iterate" method there is nothing to search, and the answer
    // is null, as for no match.
    t_class *c = class_findbyname(gensym("nobox"), gensym("jwind"));
    if (!c) return nullptr;
    method iterate = class_method(c, gensym("iterate"));
    if (!iterate) return nullptr;
    WindowSearch ws{gensym(buf), nullptr};
    // Going through the typed pointer makes the compiler check the callback's signature before the
    // cast to void * hides it.
    t_loader_windowfn fn = findwindow_cb;
    iterate(reinterpret_cast<void *>(fn), &ws);
    return ws.patcher;
}

} // extern "C"

// The innermost file, or null when none is listed. The string belongs to the symbol, so the caller
// must not free it.
const char *zam_loader::loading_file() {
    return s_loader_recurselist && !s_loader_recurselist->empty() ? s_loader_recurselist->back().first->s_name
                                                                   : nullptr;
}
