// The patcher's side of the old text format: a text of messages in which
// "#N vpatcher" makes a patcher, the lines sent to "#P" make its boxes and
// cords ("newex", "toggle", "connect", "fasten", ...) and "#P pop" ends it.
// Also the paste of such a text into a patcher, the messages kept for a
// patcher's first showing, and the small patcher utilities of the plug-in
// interface.
//
// Such a text comes from a file or the clipboard, so its messages may reach
// only what it builds: while a file or a paste is evaluated, a message
// whose receiver is neither the creation object "#N" nor inside a patcher
// made (or pasted into) by the text is refused.
#include "jpatcherlib/patcher/patcher_messages_internal.h"
#include "jpatcherlib/patcher/depth_internal.h"

#include "core/data/binbuf_internal.h"
#include "jpatcherlib/box/box_internal.h"
#include "jpatcherlib/box/jbox_internal.h"
#include "zam/zam_jnewobj.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_oldtext.h"
#include "zam/zam_jpatcher_script.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_jundo.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_lockout.h"
#include "zam/zam_patcherfile.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zam_jpatcher;

namespace {

struct Syms {
    t_symbol *box = gensym("box");
    t_symbol *nobox = gensym("nobox");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *P = gensym("#P");
    t_symbol *PO = gensym("#PO");
    t_symbol *N = gensym("#N");
    t_symbol *user = gensym("user");
    t_symbol *com = gensym("com");
    t_symbol *comment = gensym("comment");
    t_symbol *twobytecomment = gensym("twobytecomment");
    t_symbol *preset = gensym("preset");
    t_symbol *_preset = gensym("_preset");
    t_symbol *vpicture = gensym("vpicture");
    t_symbol *fpic = gensym("fpic");
    t_symbol *newex = gensym("newex");
    t_symbol *newobj = gensym("newobj");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *linecount = gensym("linecount");
    t_symbol *setfont = gensym("setfont");
    t_symbol *getsize = gensym("getsize");
    t_symbol *window = gensym("window");
    t_symbol *size = gensym("size");
    t_symbol *nogrow = gensym("nogrow");
    t_symbol *sansserif = gensym("Sans Serif");
    t_symbol *midpoints = gensym("midpoints");
    t_symbol *patcher = gensym("patcher");
    t_symbol *subpatcher = gensym("subpatcher");
    t_symbol *understands = gensym("understands");
    t_symbol *bpatcher = gensym("bpatcher");
    t_symbol *jwind = gensym("jwind");
    t_symbol *iterate = gensym("iterate");
    t_symbol *getvnewobj = gensym("getvnewobj");
    t_symbol *getparent = gensym("getparent");
    t_symbol *traverseunique = gensym("traverseunique");
    t_symbol *traverseclear = gensym("traverseclear");
    t_symbol *zam = gensym("zam");
    t_symbol *v2 = gensym("v2");
    t_symbol *empty = gensym("");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

// ---- Where the messages of an old text may go. ----

// One evaluation of old text: the patchers it made or is pasted into, by
// patcher id (a patcher freed meanwhile is found no more), and the
// construction bindings from before it.
struct Scope {
    std::vector<t_symbol *> made;
    std::vector<t_object *> madeptr; // the same patchers as they were made
    std::vector<t_object *> objects; // made by the creation object's lines
    std::vector<t_object *> boxes;   // made by box lines in the target
    t_object *target;
    t_object *savedP, *savedB;
    Scope *outer;
    // A patcher of the text was refused for its depth: nothing more of the
    // text is evaluated, and what it made goes.
    bool refused = false;
};
Scope *s_scope = nullptr;

void *scope_begin(t_object *target) {
    const Syms &y = syms();
    auto *sc = new Scope{{}, {}, {}, {}, target, y.P->s_thing, gensym("#B")->s_thing, s_scope};
    if (target) {
        sc->made.push_back(jpatcher_getpatcherid(target));
        sc->madeptr.push_back(target);
    }
    s_scope = sc;
    return sc;
}

bool made_here(const Scope *sc, t_object *p) {
    t_symbol *id = jpatcher_getpatcherid(p);
    return id && std::find(sc->made.begin(), sc->made.end(), id) != sc->made.end();
}

// Ends the evaluation: the bindings go back (a text without its "pop"
// lines leaves them on its patchers), and patchers the text made that
// nothing holds, shows or returns (a second top-level patcher, one never
// ended) are freed rather than lost.
void *scope_end(void *context, void *result) {
    auto *sc = static_cast<Scope *>(context);
    if (!sc) return result;
    if (s_scope == sc) s_scope = sc->outer;
    const Syms &y = syms();
    y.P->s_thing = sc->savedP;
    gensym("#B")->s_thing = sc->savedB;
    // A load answers the patcher it made, complete, or another object its
    // creation lines made; anything else (a box, a word some message
    // answered) is no load.
    auto *answer = static_cast<t_object *>(result);
    if (sc->refused) {
        if (!sc->target) {
            for (auto it = sc->made.rbegin(); it != sc->made.rend(); ++it)
                if (t_object *p = jpatcher_frompatcherid(*it); p && !jpatcher_get_parentpatcher(p)) {
                    if (g_zam_newest == p) g_zam_newest = nullptr;
                    object_free(p);
                }
            delete sc;
            return nullptr;
        }
        answer = nullptr;
    }
    bool patcher = false, gone = false;
    for (size_t i = 0; i < sc->made.size(); i++) {
        t_object *p = jpatcher_frompatcherid(sc->made[i]);
        if (p && p == result) patcher = true;
        else if (!p && sc->madeptr[i] == result) gone = true;
    }
    // A patcher the text made as the object of a box (an object box
    // reading "vpatcher") belongs to that box, which frees it: it is no
    // load's answer, and the loop below leaves it to its box.
    if (patcher && !sc->target && zam_box::holding_box(answer)) {
        patcher = false;
        answer = nullptr;
    }
    if (gone) {
        answer = nullptr;
    } else if (patcher) {
        if (jpatcher_get_importing(answer)) answer = nullptr;
    } else if (std::find(sc->objects.begin(), sc->objects.end(), answer) == sc->objects.end()) {
        answer = nullptr;
    }
    if (sc->target) answer = static_cast<t_object *>(result);
    for (auto it = sc->made.rbegin(); it != sc->made.rend(); ++it) {
        t_object *p = jpatcher_frompatcherid(*it);
        if (!p || p == answer || p == sc->target || jpatcher_get_box(p) || jpatcher_get_parentpatcher(p) ||
            zam_box::holding_box(p))
            continue;
        t_linklist *views = jpatcher_getviewlist(p);
        if (views && linklist_getsize(views) > 0) continue;
        if (g_zam_newest == p) g_zam_newest = nullptr;
        // An answer inside it (a box a creation line made there) goes with it.
        if (answer && zam_box::object_inside(answer, p)) answer = nullptr;
        object_free(p);
    }
    delete sc;
    return answer;
}

// The objects the creation object makes ("#N thispatcher", "#N menubar")
// take the lines addressed to them before a box line holds them.
void receiver_sent(t_symbol *name, t_object *, t_symbol *, void *result, void *context) {
    auto *sc = static_cast<Scope *>(context);
    if (sc && result && name == syms().N) sc->objects.push_back(static_cast<t_object *>(result));
}

bool pasted_here(const Scope *sc, t_object *o) {
    for (t_object *b : sc->boxes)
        if (b == o || jbox_get_object(b) == o) return true;
    return std::find(sc->objects.begin(), sc->objects.end(), o) != sc->objects.end();
}

// The lines of the format a paste may send to the patcher it goes into.
bool oldtext_line(t_symbol *s) {
    static const std::unordered_set<std::string> lines = {
        "button", "toggle", "slider",  "message",  "newobj",     "newex",   "comment", "number",    "flonum",
        "inlet",  "outlet", "user",    "bpatcher", "vpicture",   "preset",  "window",  "hidden",    "connect",
        "fasten", "pop",    "objectname", "background", "noclick", "lcolor", "origin", "getlinecount"};
    return s && lines.count(s->s_name) != 0;
}

bool built_here(const Scope *sc, t_object *receiver) {
    if (std::find(sc->objects.begin(), sc->objects.end(), receiver) != sc->objects.end()) return true;
    t_object *p = zam_box::object_patcher(receiver);
    for (int depth = 0; p && depth < 4096; depth++, p = jpatcher_get_parentpatcher(p)) {
        if (!made_here(sc, p)) continue;
        // In the patcher pasted into, only what the paste made.
        if (p == sc->target && receiver != p) return pasted_here(sc, receiver);
        return true;
    }
    return false;
}

bool receiver_allowed(t_symbol *name, t_object *receiver, t_symbol *selector, void *context) {
    const Syms &y = syms();
    auto *sc = static_cast<Scope *>(context);
    if (!sc || !receiver || sc->refused) return false;
    // The creation object makes the objects the lines describe; the
    // version line of these files goes to the application and does nothing.
    if (name == y.N && receiver == y.N->s_thing) return true;
    if (name == y.zam && selector == y.v2) return true;
    const bool line = receiver != sc->target || oldtext_line(selector);
    if (line && built_here(sc, receiver)) return true;
    error("%s: message \"%s\" refused: old text may only send to what it builds", name ? name->s_name : "(object)",
          selector ? selector->s_name : "");
    return false;
}

// How deep below the patcher its lines begin in the text nests patchers,
// read from its lines before any is evaluated: each "#N vpatcher" opens a
// patcher one deeper until its "#P pop" (the first one, in a paste into a
// patcher, is that patcher itself), and an object box line reading "p" or
// "patcher" makes a subpatcher one below the patcher open.  A load begins
// with no patcher open (level -1), a paste in the patcher it goes into;
// -1 for a text that makes no patcher.
t_atom_long text_nesting(void *b, bool paste, bool reusefirst) {
    const Syms &y = syms();
    static t_symbol *const s_vpatcher = gensym("vpatcher"), *const s_pop = gensym("pop"),
                           *const s_hidden = gensym("hidden"), *const s_p = gensym("p"),
                           *const s_patcher = gensym("patcher");
    t_atom_long level = paste ? 0 : -1, most = -1, typeindex = 0, valueoffset = 0;
    std::vector<t_atom> line;
    t_atom a;
    for (bool more = true; more;) {
        more = binbuf_getatom(b, &typeindex, &valueoffset, &a) == 0;
        if (more && atom_gettype(&a) != A_SEMI) {
            // Only the first atoms of a line tell what it does.
            if (line.size() < 8) line.push_back(a);
            continue;
        }
        auto word = [&](size_t i) {
            return i < line.size() && atom_gettype(&line[i]) == A_SYM ? atom_getsym(&line[i]) : nullptr;
        };
        if (word(0) == y.N && word(1) == s_vpatcher) {
            if (reusefirst) reusefirst = false;
            else level++;
            most = std::max(most, level);
        } else if (word(0) == y.P && word(1) == s_pop) {
            level--;
        } else if (word(0) == y.P) {
            const size_t at = word(1) == s_hidden ? 2 : 1;
            t_symbol *first = word(at + 5);
            if (word(at) == y.newex && (first == s_p || first == s_patcher)) most = std::max(most, level + 1);
        }
        line.clear();
    }
    return most;
}

// A loaded text that would nest patchers deeper than the limit is not
// evaluated at all.
bool accept_text(void *b) { return new_patcher_fits(new_patcher_depth() + text_nesting(b, false, false)); }

const ZamLoadCheck kLoadCheck = {scope_begin, receiver_allowed, receiver_sent, scope_end, accept_text};

void clear_font(t_jpatcher *x) {
    if (x->font) {
        x->font->number = -1;
        x->font->name = syms().empty;
        x->font->size = 0;
    }
}

// Whether the creation object's lines of the text made o (a patcher its
// "#N vpatcher" line made, or an object another "#N" line answered).
bool made_by_lines(const Scope *sc, t_object *o) {
    return std::find(sc->objects.begin(), sc->objects.end(), o) != sc->objects.end() ||
           std::find(sc->madeptr.begin(), sc->madeptr.end(), o) != sc->madeptr.end();
}

// The placeholder of a box line whose class made nothing, at the line's x and y.
t_object *placeholder(t_object *p, t_symbol *s, long argc, t_atom *argv) {
    const Syms &y = syms();
    t_object *d = dictionary_new();
    if (!d) return nullptr;
    dictionary_readonly(d, 1);
    t_atom r[4];
    atom_setfloat(r, argc > 0 ? atom_getfloat(argv) : 0);
    atom_setfloat(r + 1, argc > 1 ? atom_getfloat(argv + 1) : 0);
    atom_setfloat(r + 2, 100);
    atom_setfloat(r + 3, 20);
    dictionary_appendatoms(d, y.patching_rect, 4, r);
    t_object *box = jpatcher_makejuibogus(p, s, d);
    object_free(d);
    return box;
}

// Each patcher a window reports (the window itself and its own patcher are
// skipped when a holder or a parent reaches them from their top patcher).
struct EachDo {
    method fn;
    void *arg;
    t_hashtab *visited;
    bool clear;
};

bool reached_from_above(t_object *p) {
    const Syms &y = syms();
    if (!is_patcher(p)) return false;
    if (zgetfn(p, y.getvnewobj) && object_method(p, y.getvnewobj)) return true;
    if (jpatcher_get_parentpatcher(p)) return true;
    return false;
}

t_atom_long eachdo_window(t_object *owner, void *data, t_object *window) {
    auto *e = static_cast<EachDo *>(data);
    auto *ownpatcher = window ? static_cast<t_object *>(object_attr_getobj(window, syms().patcher)) : nullptr;
    t_atom_long index = 0;
    for (int guard = 0; guard < 4096; guard++) {
        t_object *sub = object_subpatcher(owner, &index, e->arg);
        if (!sub) break;
        if ((sub == owner || sub == window || sub == ownpatcher) && reached_from_above(sub)) continue;
        if (!is_patcher(sub)) continue;
        if (e->clear) {
            object_method(sub, syms().traverseclear);
            continue;
        }
        t_atom_long stop = 0;
        jpatcher_traverseunique(sub, reinterpret_cast<t_jpatcher_traverse_fn>(reinterpret_cast<void (*)(void)>(e->fn)), e->arg, e->visited, &stop);
        if (stop) break;
    }
    return 0;
}

} // namespace

void zam_jpatcher::install_oldtext_check() { zam_binbuf_setloadcheck(&kLoadCheck); }

bool zam_jpatcher::oldtext_may_change(t_object *p, t_object *box) {
    for (const Scope *sc = s_scope; sc; sc = sc->outer)
        if (sc->target == p) return std::find(sc->boxes.begin(), sc->boxes.end(), box) != sc->boxes.end();
    return true;
}

extern "C" {

// ---- "#N vpatcher". ----

void *vpatcher_new(t_atom_long left, t_atom_long top, t_atom_long right, t_atom_long bottom, t_atom_long) {
    const Syms &y = syms();
    // A paste into an existing patcher: its lines go there.
    if (t_object *target = y.PO->s_thing; target && is_patcher(target)) {
        y.PO->s_thing = nullptr;
        return target;
    }
    t_atom a[6];
    atom_setfloat(a, static_cast<double>(left));
    atom_setfloat(a + 1, static_cast<double>(top));
    atom_setfloat(a + 2, static_cast<double>(right) - static_cast<double>(left));
    atom_setfloat(a + 3, static_cast<double>(bottom) - static_cast<double>(top));
    atom_setlong(a + 4, 1);
    atom_setlong(a + 5, 0);
    const t_atom_long refusals = depth_refusals();
    auto *p = static_cast<t_object *>(object_new_typed(y.nobox, y.jpatcher, 6, a));
    if (!p && s_scope && depth_refusals() != refusals) s_scope->refused = true;
    if (p && s_scope) {
        s_scope->made.push_back(jpatcher_getpatcherid(p));
        s_scope->madeptr.push_back(p);
    }
    return p;
}

// ---- Box lines. ----

t_object *jpatcher_newinstance(t_object *p, t_symbol *s, long argc, t_atom *argv) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || !s) return nullptr;
    if (argc < 0 || !argv) argc = 0;
    // 1. "user" lines name their class; "preset" lines wait while a preset is being built.
    bool twobyte = false;
    if (s == y.user) {
        if (argc < 1 || atom_gettype(argv) != A_SYM) return nullptr;
        s = atom_getsym(argv);
        argv++;
        argc--;
        if (s == y.com) {
            s = y.comment;
            twobyte = true;
        }
    } else if (s == y.preset && y._preset->s_thing) {
        return nullptr;
    }
    // 2. The patcher, the two-byte mark, then the line's atoms.
    std::vector<t_atom> av(static_cast<size_t>(argc) + (twobyte ? 2 : 1));
    atom_setobj(&av[0], p);
    size_t at = 1;
    if (twobyte) atom_setsym(&av[at++], y.twobytecomment);
    for (long i = 0; i < argc; i++) av[at++] = argv[i];
    // 3.
    if (s == y.vpicture) s = y.fpic;
    // 4. Classes made from a dictionary get one holding the patcher.
    t_symbol *const line = s;
    t_object *d = nullptr;
    t_atom_long ac = static_cast<t_atom_long>(av.size());
    t_atom *ap = av.data();
    t_atom one;
    t_class *c = class_findbyname_casefree(y.box, s);
    if (c && (c->c_flags & CLASS_FLAG_NEWDICTIONARY)) {
        s = class_nameget(c);
        d = dictionary_new();
        if (!d) return nullptr;
        dictionary_readonly(d, 1);
        dictionary_appendobject_flags(d, y.P, p, DICTIONARY_ENTRY_REF);
        if (line == y.newex || line == y.newobj) {
            jnewobj_stdargs(d, line, argc, argv);
            atom_setobj(&one, d);
            ap = &one;
            ac = 1;
        } else {
            atom_setobj(&av[0], d);
        }
    } else if (c) {
        s = class_nameget(c);
    }
    // 5. (An object box of a "newobj" line takes the newest object: while a
    // text is evaluated, only one its creation lines made (not a box or a
    // cord an earlier line answered); never an object a box holds already,
    // nor the patcher it goes into or one holding that patcher, as its
    // parent or as the object of one of its boxes.)
    if (g_zam_newest && s_scope && !made_by_lines(s_scope, g_zam_newest)) g_zam_newest = nullptr;
    if (g_zam_newest && !zam_box::may_hold(p, g_zam_newest)) g_zam_newest = nullptr;
    const t_atom_long refusals = depth_refusals();
    auto *box = c ? static_cast<t_object *>(object_new_typed_flags(y.box, s, ac, ap, 1)) : nullptr;
    // An object that is no patcher box cannot stand in the patcher by itself.
    if (box && !jbox_isjbox(box)) {
        object_free(box);
        box = nullptr;
    }
    // 6. A placeholder where nothing was made (but not for a box refused
    // for the depth of its subpatcher).
    if (!box && depth_refusals() != refusals) {
        if (d) object_free(d);
        return nullptr;
    }
    if (!box) {
        if (d) object_free(d);
        d = nullptr;
        box = placeholder(p, line, argc, argv);
    }
    // 7.
    if (!box) return nullptr;
    jpatcher_offsetobject(p, box);
    x->newestbox = box;
    if (s_scope && s_scope->target == p) s_scope->boxes.push_back(box);
    jpatcher_appendnewobject(p, box);
    if (d) object_free(d);
    if (x->creationhidden) jbox_set_hidden(box, 1);
    return box;
}

void jpatcher_registerinternals(t_class *c) {
    if (!c) return;
#define ZAM_OLDTEXT_BOXLINE(name, form, least) class_addmethod(c, as_method(jpatcher_msg_##name), #name, A_GIMME, 0);
    ZAM_JPATCHER_OLDTEXT_BOX_MESSAGES(ZAM_OLDTEXT_BOXLINE)
#undef ZAM_OLDTEXT_BOXLINE
}

// ---- "window", "hidden", "fasten". ----

void jpatcher_window(t_object *p, t_symbol *s, long argc, t_atom *argv) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || argc < 1 || !argv || atom_gettype(argv) != A_SYM) return;
    t_symbol *cmd = atom_getsym(argv);
    if (cmd == y.linecount) {
        if (argc > 1 && atom_gettype(argv + 1) == A_LONG) x->linecount = atom_getlong(argv + 1);
        return;
    }
    if (cmd == y.setfont) {
        if (!x->font || argc < 2 || atom_gettype(argv + 1) != A_SYM) return;
        t_symbol *name = atom_getsym(argv + 1);
        char mapped = 0;
        if (name == y.sansserif) {
            x->font->name = x->default_fontname ? x->default_fontname : name;
        } else {
            t_symbol *m = fontmap_getmapping(name, &mapped);
            x->font->name = m ? m : name;
        }
        const short n = fontinfo_getnumber(name);
        x->font->number = mapped ? static_cast<short>(-200) : (n ? n : static_cast<short>(-100));
        if (argc > 2 && (atom_gettype(argv + 2) == A_FLOAT || atom_gettype(argv + 2) == A_LONG))
            x->font->size = atom_getfloat(argv + 2);
        return;
    }
    if (t_object *view = jpatcher_get_firstview(p)) {
        object_method(view, y.window, p, reinterpret_cast<void *>(static_cast<t_ptr_int>(argc)), argv);
        return;
    }
    if (cmd == y.getsize) {
        auto **holder = reinterpret_cast<void **>(gensym("g_thispatcher_out")->s_thing);
        void *out = holder ? *holder : nullptr;
        if (!out) return;
        t_atom a[5];
        atom_setsym(a, y.size);
        atom_setlong(a + 1, static_cast<t_atom_long>(x->defrect.x));
        atom_setlong(a + 2, static_cast<t_atom_long>(x->defrect.y));
        atom_setlong(a + 3, static_cast<t_atom_long>(x->defrect.x + x->defrect.width));
        atom_setlong(a + 4, static_cast<t_atom_long>(x->defrect.y + x->defrect.height));
        outlet_anything(out, y.window, 5, a);
        return;
    }
    jpatcher_appendvismessage(p, s ? s : y.window, argc, argv);
    if (x->converted)
        for (long i = 1; i < argc; i++)
            if (atom_gettype(argv + i) == A_SYM && atom_getsym(argv + i) == y.nogrow) x->toolbarvisible = 0;
}

void *jpatcher_hidden(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || argc < 1 || !argv || atom_gettype(argv) != A_SYM) return nullptr;
    for (const Scope *sc = s_scope; sc; sc = sc->outer)
        if (sc->target == p && !oldtext_line(atom_getsym(argv))) {
            error("hidden: message \"%s\" refused: old text may only send to what it builds", atom_getsym(argv)->s_name);
            return nullptr;
        }
    const t_atom_long before = x->creationhidden;
    x->creationhidden = 1;
    void *result = typedmess(p, atom_getsym(argv), static_cast<short>(argc - 1 < 32767 ? argc - 1 : 32767), argv + 1);
    // The patcher may be gone when the message freed it.
    if (P(p) == x) x->creationhidden = before;
    return result;
}

void jpatcher_fasten(t_object *p, t_symbol *s, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x) return;
    if (argc < 0 || !argv) argc = 0;
    x->lastline = nullptr;
    const t_zam_err err = jpatcher_connect(p, s, argc < 4 ? argc : 4, argv);
    if (err != 0 || !x->lastline || argc <= 4) return;
    const long n = (argc - 4) & ~1L;
    if (n <= 0) return;
    std::vector<t_atom> pts(static_cast<size_t>(n));
    for (long i = 0; i < n; i++) atom_setfloat(&pts[static_cast<size_t>(i)], static_cast<double>(atom_getlong(argv + 4 + i)));
    object_attr_setvalueof(x->lastline, syms().midpoints, n, pts.data());
}

// ---- Paste. ----

t_zam_err jpatcher_pastefrombinbuf(t_object *p, void *b, t_atom_long preventwindow) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || !b) return -1;
    if (!nesting_fits(nesting_depth(p) + text_nesting(b, true, preventwindow != 0), x->name ? x->name->s_name : nullptr,
                      "not pasted"))
        return -1;
    // The patcher's folder is the default folder while a paste runs.
    ScopedDefaultFolder folder(x->path);
    t_atom args[LOADER_ARGCOUNT];
    crosshatch(args);
    y.patcher->s_thing = p;
    clear_font(x);
    x->linecount = 0;
    // Lines about "the newest box" or "the last cord" reach only what the
    // paste makes.
    x->newestbox = nullptr;
    x->lastline = nullptr;
    gensym("g_zam_newest_box")->s_thing = nullptr;
    t_object *savedP = y.P->s_thing, *savedPO = y.PO->s_thing;
    y.P->s_thing = p;
    if (preventwindow) y.PO->s_thing = p;
    // A box line sent to the patcher logs its box as new; a box the
    // creation object makes ("#N newex", "#N toggle") goes into the patcher
    // by itself, so every box the paste added is logged after it, and undo
    // takes them all away again.
    std::unordered_set<t_object *> before;
    if (x->newboxlog)
        for (t_object *box = jpatcher_getfirstobject(p); box; box = jbox_get_nextobject(box)) before.insert(box);
    void *scope = scope_begin(p);
    ZamReceiverCheck check = {receiver_allowed, scope, receiver_sent};
    const short old = lockout_set(1);
    zam_binbuf_eval_checked(b, LOADER_ARGCOUNT - 1, args, &check);
    lockout_set(old);
    scope_end(scope, p);
    if (P(p) == x && x->newboxlog) {
        std::unordered_set<t_object *> logged;
        t_atom_long n = 0;
        t_atom *av = nullptr;
        if (jpatcher_getnewobjects(p, &n, &av) == 0)
            for (t_atom_long i = 0; i < n; i++) logged.insert(static_cast<t_object *>(atom_getobj(av + i)));
        if (av) sysmem_freeptr(av);
        for (t_object *box = jpatcher_getfirstobject(p); box; box = jbox_get_nextobject(box))
            if (!before.count(box) && !logged.count(box)) jpatcher_appendnewobject(p, box);
    }
    if (preventwindow) y.PO->s_thing = savedPO;
    y.P->s_thing = savedP;
    if (P(p) == x) {
        clear_font(x);
        x->linecount = 0;
    }
    return 0;
}

// ---- The first showing. ----

void jpatcher_appendvismessage(t_object *p, t_symbol *s, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || !s) return;
    if (!x->vismessages) x->vismessages = reinterpret_cast<t_object *>(jundo_commandgroup_new("vismessages"));
    if (!x->vismessages) return;
    t_jundo_command *cmd = jundo_command_new("", s, argc, argv);
    if (cmd && jundo_commandgroup_append(reinterpret_cast<t_jundo_commandgroup *>(x->vismessages),
                                         reinterpret_cast<t_object *>(cmd)) != 0)
        jundo_command_free(cmd);
}

// ---- Utilities of the plug-in interface. ----

t_atom_long ispatcher(t_object *o) { return o && object_classname(o) == syms().jpatcher ? 1 : 0; }

t_atom_long isbpatcher(t_object *o) { return o && object_classname(o) == syms().bpatcher ? 1 : 0; }

short newex_knows(t_object *o, t_symbol *selector) {
    if (!o || !isnewex(o) || !selector) return 0;
    t_atom a, rv;
    atom_setsym(&a, selector);
    atom_setlong(&rv, 0);
    if (object_method_typed(o, syms().understands, 1, &a, &rv) != 0) return 0;
    return static_cast<short>(atom_getlong(&rv));
}

t_object *object_subpatcher(t_object *o, t_atom_long *index, void *arg) {
    const Syms &y = syms();
    if (!o || !index || !zgetfn(o, y.subpatcher)) return nullptr;
    auto *m = reinterpret_cast<t_method_object *>(object_getmethod_object(o, y.subpatcher));
    t_object *result = nullptr;
    if (m && static_cast<unsigned char>(m->messlist.m_type[0]) == A_GIMMEBACK) {
        t_atom a, rv;
        atom_setlong(&a, *index);
        atom_setlong(&rv, 0);
        object_method_typed(o, y.subpatcher, 1, &a, &rv);
        result = atom_gettype(&rv) == A_OBJ ? static_cast<t_object *>(atom_getobj(&rv)) : nullptr;
    } else {
        result = static_cast<t_object *>(object_method(o, y.subpatcher, static_cast<t_ptr_int>(*index), arg));
    }
    (*index)++;
    return result;
}

void patcher_eachdo(method fn, void *arg) {
    const Syms &y = syms();
    if (!fn) return;
    t_class *c = class_findbyname(y.nobox, y.jwind);
    if (!c || !class_getmethod_object(c, y.iterate)) return;
    EachDo e{fn, arg, hashtab_new(0), false};
    if (!e.visited) return;
    hashtab_flags(e.visited, ZAM_ITEM_REF);
    jwind_iterate(eachdo_window, &e);
    object_free(e.visited);
}

void patcher_cleareachdo(t_object *window, void *) {
    if (!window) return;
    EachDo e{nullptr, nullptr, nullptr, true};
    auto *owner = static_cast<t_object *>(object_attr_getobj(window, gensym("assoc")));
    eachdo_window(owner ? owner : window, &e, window);
}

// ---- The patcher's messages. ----

#define ZAM_OLDTEXT_BOXLINE(name, form, least)                                                                         \
    ZAM_JPATCHER_SIG_GIMME(name) { return jpatcher_newinstance(p, s, argc, argv); }
ZAM_JPATCHER_OLDTEXT_BOX_MESSAGES(ZAM_OLDTEXT_BOXLINE)
#undef ZAM_OLDTEXT_BOXLINE

ZAM_JPATCHER_SIG_GIMME(window) {
    jpatcher_window(p, s, argc, argv);
    return nullptr;
}
ZAM_JPATCHER_SIG_GIMME(hidden) { return jpatcher_hidden(p, s, argc, argv); }
ZAM_JPATCHER_SIG_GIMME(fasten) {
    jpatcher_fasten(p, s, argc, argv);
    return nullptr;
}

} // extern "C"
