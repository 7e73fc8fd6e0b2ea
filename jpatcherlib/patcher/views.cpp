// A patcher's views and windows, on the patcher's side: the first view and
// the first showing (with the collected window messages of an old text
// patcher, once), finding and closing views, forwarding window messages,
// the attributes that follow the first view, the grid, names and titles,
// global names, help names, descriptions, file paths, the files a tree
// uses and "Open Original".
#include "jpatcherlib/patcher/patcher_messages_internal.h"

#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jundo.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_path.h"
#include "zam/zam_search.h"
#include "zam/zam_strutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace zam_jpatcher;

namespace {

// Distinct from the Syms of traverse.cpp, since both sit in unnamed namespaces. As gensym gives
// one pointer per text, the code below can compare these with ==.
struct Syms {
    t_symbol *nobox = gensym("nobox");
    t_symbol *empty = gensym("");
    t_symbol *patcherview = gensym("patcherview");
    t_symbol *vis = gensym("vis");
    t_symbol *moveifoffdisplay = gensym("moveifoffdisplay");
    t_symbol *owner = gensym("owner");
    t_symbol *wclose = gensym("wclose");
    t_symbol *visible = gensym("visible");
    t_symbol *getframecomponent = gensym("getframecomponent");
    t_symbol *getholder = gensym("getholder");
    t_symbol *jwind = gensym("jwind");
    t_symbol *rect = gensym("rect");
    t_symbol *presentation = gensym("presentation");
    t_symbol *zoomfactor = gensym("zoomfactor");
    t_symbol *snaptogrid = gensym("snaptogrid");
    t_symbol *title = gensym("title");
    t_symbol *fullscreen = gensym("fullscreen");
    t_symbol *topmost = gensym("topmost");
    t_symbol *savewindow = gensym("savewindow");
    t_symbol *grabfocus = gensym("grabfocus");
    t_symbol *select = gensym("select");
    t_symbol *active = gensym("active");
    t_symbol *assoc = gensym("assoc");
    t_symbol *titleassoc = gensym("titleassoc");
    t_symbol *newobj = gensym("newobj");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *offset = gensym("offset");
    t_symbol *border = gensym("border");
    t_symbol *P = gensym("#P");
    t_symbol *PO = gensym("#PO");
    t_symbol *out2 = gensym("g_thispatcher_out2");
    t_symbol *getptr = gensym("getptr");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

// Treats null, the empty symbol and a symbol without characters alike, so callers can test for a
// usable name and take it in one step.
t_symbol *nonempty(t_symbol *s) { return s && s != syms().empty && *s->s_name ? s : nullptr; }

// Gives a copy of the list, so a loop over it does not depend on the live list keeping its length
// while views are being called.
std::vector<t_object *> views_of(t_jpatcher *x) { return x ? items_of(x->views) : std::vector<t_object *>(); }

// Null covers no patcher, no list and an empty list. The first view speaks for the patcher when
// attributes such as rect or zoomfactor are read.
t_object *first_view(t_jpatcher *x) {
    return x && x->views ? static_cast<t_object *>(linklist_getindex(x->views, 0)) : nullptr;
}

// The work of "front", "frontnocheck", "select" and "dispose", queued for
// the main thread by patcher id: a patcher freed meanwhile is not found.
t_object *live(t_symbol *id) { return id ? jpatcher_frompatcherid(id) : nullptr; }

void queued_front(void *, t_symbol *id, short, t_atom *) {
    if (t_object *p = live(id)) jpatcher_vis_imp(p, 1);
}
void queued_frontnocheck(void *, t_symbol *id, short, t_atom *) {
    if (t_object *p = live(id)) jpatcher_vis_imp(p, 0);
}
void queued_dispose(void *, t_symbol *id, short, t_atom *) {
    // The id is looked up only when the queued call runs, so two queued disposals of one patcher
    // free it once: the second finds nothing.
    t_object *p = live(id);
    if (!p) return;
    // A patcher inside a box goes by way of its box, so that no box is left behind holding a freed
    // patcher.
    if (t_object *box = P(p)->box) freeobject(box);
    else freeobject(p);
}

void queue_for(t_object *p, void (*fn)(void *, t_symbol *, short, t_atom *)) {
    // The id travels as the symbol argument of the deferred call, and no pointer to the patcher is
    // kept. A patcher without an id queues nothing.
    if (t_symbol *id = jpatcher_getpatcherid(p)) defer_low(nullptr, as_method(fn), id, 0, nullptr);
}

// Halves away from zero to the nearest multiple of g.
double snap(double v, double g) {
    // Adds half a step away from zero, then cuts the remainder. With g = 15, 22 becomes 29.5 and
    // gives 15, 23 becomes 30.5 and gives 30, and -22.5 becomes -30 and stays there. g must not be
    // 0, as fmod would then give NaN; the caller checks that.
    const double w = v > 0 ? v + g / 2 : v - g / 2;
    return w - std::fmod(w, g);
}

// The current file name comes before the source file name. When both are empty, out is left as it
// was and the answer is false.
bool file_of(t_jpatcher *x, std::string &out) {
    t_symbol *f = nonempty(x->filename);
    if (!f) f = nonempty(x->sourcefilename);
    if (!f) return false;
    out = f->s_name;
    return true;
}

// The patcher types for suffixes and searches.
void patcher_types(t_fourcc *types, short *count) { typelist_make(types, TYPELIST_PATCHERS, count); }

// ---- listfiles ----

struct Listed {
    t_object *o;
    // Splits the list into two sets of keys: a patcher and a class with the same name do not count
    // as duplicates of each other.
    bool patcher;
    t_symbol *key; // patcher name, or class name
};

void collect_patcher(std::vector<Listed> &out, t_object *p) {
    t_jpatcher *x = P(p);
    // Needs both a file and a name. Entries are told apart by name alone, so of several patchers
    // with one name only the first found is listed.
    if (!x || !nonempty(jpatcher_getfilepath(p)) || !nonempty(x->name)) return;
    for (const Listed &l : out)
        if (l.patcher && l.key == x->name) return;
    out.push_back({p, true, x->name});
}

short collect_one(void *data, t_object *o) {
    // Callback for jpatcher_iterate; it answers 0 throughout so that the whole tree is covered.
    // data is the list that listfiles sorts and prints afterwards.
    auto &out = *static_cast<std::vector<Listed> *>(data);
    if (object_classname(o) == syms().jpatcher) {
        collect_patcher(out, o);
        return 0;
    }
    t_class *c = object_class(o);
    // A class with path 0 has no file to report and is left out.
    if (!c || class_getpath(c) == 0) return 0;
    t_symbol *name = object_classname(o);
    bool seen = false;
    for (const Listed &l : out) seen = seen || (!l.patcher && l.key == name);
    if (!seen) out.push_back({o, false, name});
    // The walk goes into these patchers but does not hand them to this callback, so they are
    // gathered here. This runs for each instance, even when the class is already listed, since
    // another instance may hold other patchers. The index limit ends the loop if an object never
    // answers null.
    if (answers_subpatcher(o)) {
        for (t_atom_long i = 0; i < 1024; i++) {
            auto *sub = static_cast<t_object *>(object_method(o, gensym("subpatcher"), static_cast<t_ptr_int>(i), nullptr));
            if (!sub) break;
            collect_patcher(out, sub);
        }
    }
    return 0;
}

struct WindowSearch {
    t_symbol *name;
    // 0 accepts the file name in any folder; another value has to equal the path of the patcher.
    short path;
    t_object *found;
};

void window_match(t_hashtab_entry *e, WindowSearch *w) {
    auto *p = reinterpret_cast<t_object *>(e->value);
    t_jpatcher *x = P(p);
    // Called for every entry of the id table, so once something is found the remaining entries
    // fall through here. Patchers that have a parent are passed over: the search is for top
    // patchers.
    if (!x || w->found || jpatcher_get_parentpatcher(p) || x->filename != w->name) return;
    if (w->path != 0 && x->path != w->path) return;
    // A patcher that is loaded but has no view with a frame does not count as open.
    if (jpatcher_getview(p, JPATCHER_VIEW_FRAME)) w->found = p;
}

} // namespace

extern "C" {

// ---- Showing, views and windows. ----

t_object *jpatcher_makeview(t_object *p, t_object *owner) {
    if (!P(p)) return nullptr;
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, owner);
    // The owner atom is filled in either way but counted only when there is an owner, so the view
    // is never given a null one as an argument.
    return static_cast<t_object *>(object_new_typed(syms().nobox, syms().patcherview, owner ? 2 : 1, av));
}

t_object *jpatcher_vis_imp(t_object *p, t_atom_long movecheck) {
    t_jpatcher *x = P(p);
    if (!x) return nullptr;
    const Syms &y = syms();
    // The view has to exist before the collected messages run, as those are meant for a window
    // that is already there.
    if (!first_view(x)) jpatcher_makeview(p, nullptr);
    if (x->vismessages) {
        t_object *group = x->vismessages;
        // Detached from the patcher before it runs: a message in the group that shows this patcher
        // again finds the field empty, so the group is neither run nor freed twice.
        x->vismessages = nullptr;
        jundo_commandgroup_execute(reinterpret_cast<t_jundo_commandgroup *>(group), p);
        object_free(group);
    }
    if (movecheck)
        for (t_object *v : views_of(x)) object_method(v, y.moveifoffdisplay);
    jpatcher_patchernotify(p, y.vis);
    // Read from the list again rather than kept from above, because the messages just sent may
    // have changed the views. It can be null.
    return first_view(x);
}

void jpatcher_vis(t_object *p) { jpatcher_vis_imp(p, 1); }

void jpatcher_ownervis(t_object *p, t_object *owner) {
    t_jpatcher *x = P(p);
    if (!x) return;
    // The owner is settled before jpatcher_vis runs. Otherwise jpatcher_vis_imp would find no view
    // and make one without an owner.
    if (t_object *v = first_view(x)) object_attr_setobj(v, syms().owner, owner);
    else jpatcher_makeview(p, owner);
    jpatcher_vis(p);
}

void jpatcher_wclose(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || !x->views) return;
    // Read again after each close: closing removes the view from the list.
    for (int guard = 0; guard < 100000; guard++) {
        auto *first = static_cast<t_object *>(linklist_getindex(x->views, 0));
        // Fetched before the close so that the loop can end without touching x after the last view
        // has gone. With views A and B, the first pass closes A and sees B waiting; the second
        // closes B, has no second and stops.
        auto *second = static_cast<t_object *>(linklist_getindex(x->views, 1));
        if (first) object_method(first, syms().wclose);
        if (!second) break;
        if (linklist_getindex(x->views, 0) == first) break; // a view that does not close
    }
}

t_object *jpatcher_getview(t_object *p, t_atom_long flags) {
    // Within one patcher the first view in list order that meets all the given flags wins, and
    // flags 0 takes the first view there is. With JPATCHER_VIEW_PARENTS the search then moves up a
    // patcher at a time; the bound ends it should the parents form a loop.
    for (int depth = 0; P(p) && depth < 512; depth++) {
        for (t_object *v : views_of(P(p))) {
            if ((flags & JPATCHER_VIEW_VISIBLE) && !object_attr_getlong(v, syms().visible)) continue;
            if (flags & JPATCHER_VIEW_FRAME) {
                void *frame = nullptr;
                object_method(v, syms().getframecomponent, &frame);
                if (!frame) continue;
            }
            return v;
        }
        if (!(flags & JPATCHER_VIEW_PARENTS)) return nullptr;
        p = jpatcher_get_parentpatcher(p);
    }
    return nullptr;
}

void jpatcher_preventwindow(t_object *p) {
    // The patcher is published through the s_thing of two shared symbols, so one patcher at a time
    // can be bound this way and a second call replaces the first.
    syms().P->s_thing = p;
    syms().PO->s_thing = p;
}

void jpatcher_unpreventwindow(void) { syms().PO->s_thing = nullptr; }

// ---- Grid. ----

void jpatcher_setgridsize(t_object *p, double gx, double gy) {
    t_jpatcher *x = P(p);
    if (!x || (gx == x->gridsize[0] && gy == x->gridsize[1])) return;
    // Each axis is taken on its own, and a size of 1 or less leaves that axis alone: (0, 20) on a
    // grid of 15 by 15 gives 15 by 20. The notification goes out unless both values equal the
    // current ones.
    if (gx > 1) x->gridsize[0] = gx;
    if (gy > 1) x->gridsize[1] = gy;
    jpatcher_snaptogrid_notify(p);
}

void jpatcher_snappointtogrid(t_object *p, double *px, double *py) {
    t_jpatcher *x = P(p);
    if (!x) return;
    // A null pointer leaves that axis out. The test for a size above 0 keeps snap from dividing by
    // zero.
    if (px && x->gridsize[0] > 0) *px = snap(*px, x->gridsize[0]);
    if (py && x->gridsize[1] > 0) *py = snap(*py, x->gridsize[1]);
}

void jpatcher_snaptogrid_notify(t_object *p) {
    if (P(p)) jpatcher_patchernotify(p, syms().snaptogrid);
}

// ---- Names and titles. ----

void jpatcher_settitle(t_object *p, t_symbol *title) {
    if (t_jpatcher *x = P(p)) {
        x->title = title ? title : syms().empty;
        jpatcher_patchernotify(p, syms().title);
    }
}

void jpatcher_setname(t_object *p, t_symbol *name) {
    if (t_jpatcher *x = P(p)) {
        x->name = name ? name : syms().empty;
        // Sends "title", not "name": a patcher without a title of its own shows its name in the
        // window, so a new name can change the title on display.
        jpatcher_patchernotify(p, syms().title);
    }
}

t_symbol *jpatcher_get_windowtitle(t_object *p, char *istitle) {
    t_jpatcher *x = P(p);
    // istitle tells the two sources apart: 1 for a title set on the patcher, 0 for the name
    // standing in for it or for nothing at all.
    if (istitle) *istitle = 0;
    if (!x) return syms().empty;
    if (t_symbol *t = nonempty(x->title)) {
        if (istitle) *istitle = 1;
        return t;
    }
    return x->name ? x->name : syms().empty;
}

t_symbol *jpatcher_uniqueglobalpatchername(t_object *p, t_symbol *name) {
    if (!name) return nullptr;
    t_hashtab *tab = globalpatchernames();
    auto is_free = [tab, p](t_symbol *candidate) {
        t_object *held = nullptr;
        // A name that p itself holds counts as free, so asking again for one's own name does not
        // add a number. Without a table every name is free.
        return !tab || hashtab_lookup(tab, candidate, &held) != 0 || held == p;
    };
    if (is_free(name)) return name;
    // Numbers start at 1 and are added to the name as given: if "osc" and "osc[1]" are taken, the
    // answer is "osc[2]". The name is not stored here; globalpatchername_set does that.
    for (t_atom_long n = 1;; n++) {
        t_symbol *candidate = gensym((std::string(name->s_name) + "[" + std::to_string(n) + "]").c_str());
        if (is_free(candidate)) return candidate;
    }
}

void jpatcher_quittask(void) { free_globalpatchernames(); }

t_object *jpatcher_windowalreadyopen(const char *filename, short path) {
    if (!filename || !s_patcherid_to_patcher) return nullptr;
    // filename is compared whole with the patcher's own file name, so it has to be written the
    // same way, without a folder unless the patcher's has one.
    WindowSearch w{gensym(filename), path, nullptr};
    hashtab_funall(s_patcherid_to_patcher, as_method(window_match), &w);
    return w.found;
}

void jpatcher_helpname(t_object *p, char *text) {
    // The caller's buffer must hold 512 bytes, the size used in the last line; no length is passed
    // in. It is emptied first, so a p that is no patcher yields an empty string.
    if (!text) return;
    text[0] = 0;
    t_jpatcher *x = P(p);
    if (!x) return;
    t_fourcc types[TYPELIST_SIZE];
    short ntypes = 0;
    patcher_types(types, &ntypes);
    char buf[512];
    if (t_symbol *n = nonempty(x->name)) {
        snprintf(buf, sizeof buf, "%s", n->s_name);
        fileformat_stripsuffix(buf, types, ntypes);
    } else if (t_symbol *t = nonempty(x->title)) {
        snprintf(buf, sizeof buf, "%s", t->s_name);
    } else {
        snprintf(buf, sizeof buf, "patcher");
    }
    if (x->box) {
        fileformat_stripsuffix(buf, types, ntypes);
        bool found = false;
        // Only a patcher in a box is checked against the help files. For "foo" it tries
        // foo.zamhelp and then foo.help. If neither is found, the class of the box takes over,
        // with "patcher" in place of newobj.
        for (const char *suffix : {".zamhelp", ".help"}) {
            char name[PATH_CHAR_MAX];
            snprintf(name, sizeof name, "%s%s", buf, suffix);
            short outpath = 0;
            t_fourcc outtype = 0;
            if (locatefile_extended(name, &outpath, &outtype, types, ntypes) == 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            t_symbol *c = object_classname(x->box);
            snprintf(buf, sizeof buf, "%s", c == syms().newobj ? "patcher" : c->s_name);
        }
    }
    snprintf(text, 512, "%s", buf);
}

void jpatcher_getdescription(t_object *p, char *text, t_atom_long size) {
    if (!text || size <= 0) return;
    text[0] = 0;
    t_jpatcher *x = P(p);
    if (!x || !x->box) return;
    std::string out;
    t_symbol *c = object_classname(x->box);
    t_symbol *file = nonempty(x->filename);
    // A newobj box with a file reads "abstraction" and the file name. Without a file, what follows
    // the first blank of the box text is used, so "p my synth" gives "subpatcher my synth". Other
    // boxes give their class name and the file name, if there is one.
    if (c == syms().newobj && file) {
        out = std::string("abstraction ") + file->s_name;
    } else if (c == syms().newobj) {
        out = "subpatcher ";
        const char *boxtext = jbox_get_text(x->box);
        if (boxtext) {
            const char *blank = std::strchr(boxtext, ' ');
            if (blank) out += blank + 1;
        }
    } else {
        out = std::string(c->s_name) + " " + (file ? file->s_name : "");
    }
    snprintf(text, static_cast<size_t>(size), "%s", out.c_str());
}

// ---- Files and paths. ----

t_symbol *jpatcher_getfilepath(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return syms().empty;
    t_symbol *f = nonempty(x->filename);
    // A negative path is turned into a full path name, and if that fails the answer is empty
    // rather than a partial name. For any other path the bare file name is all there is.
    if (x->path < 0) {
        char full[PATH_CHAR_MAX];
        if (f && path_topathname(x->path, f->s_name, full) == 0) return gensym(full);
        return syms().empty;
    }
    return f ? f : syms().empty;
}

t_symbol *jpatcher_getpathname(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || x->path >= 0) return syms().empty;
    char full[PATH_CHAR_MAX];
    // An empty file name makes path_topathname give the folder by itself.
    if (path_topathname(x->path, "", full) == 0) return gensym(full);
    return syms().empty;
}

t_symbol *jpatcher_getrealfilepath(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return syms().empty;
    // Tried in order: folder plus file name, then the source file name, then the title, which may
    // be empty.
    if (t_symbol *f = nonempty(x->filename))
        return gensym((std::string(jpatcher_getpathname(p)->s_name) + "/" + f->s_name).c_str());
    if (t_symbol *s = nonempty(x->sourcefilename)) return s;
    return x->title ? x->title : syms().empty;
}

t_symbol *jpatcher_getfilename(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return syms().empty;
    if (t_symbol *f = nonempty(x->filename)) return f;
    // The title stands in when there is no file name, so callers can get an answer that is not the
    // name of a file. jpatcher_findnamedsubpatcher relies on this to match by title.
    return x->title ? x->title : syms().empty;
}

t_atom_long jpatcher_save_disabled(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return 0;
    if (jpatcher_getnoedit(p)) return 1;
    // A subpatcher without a path of its own can be saved only if "savefilepath" gives a file; an
    // empty answer disables saving. A top patcher that has no file yet is not held back here.
    if (x->box && x->path == 0) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        bool empty = true;
        if (object_attr_getvalueof(p, gensym("savefilepath"), &ac, &av) == 0 && ac > 0)
            empty = !nonempty(atom_getsym(av));
        // The value was allocated for this call, so it is freed whether or not it held a name.
        if (av) sysmem_freeptr(av);
        if (empty) return 1;
    }
    return 0;
}

t_atom_long jpatcher_saveas_disabled(t_object *p) {
    t_jpatcher *x = P(p);
    // Needs both conditions: a locked patcher that was not converted can still be saved under
    // another name.
    return x && jpatcher_getnoedit(p) && x->converted ? 1 : 0;
}

// ---- Messages. ----

ZAM_JPATCHER_SIG_CANT(snaptogrid_notify) {
    (void)a, (void)b, (void)c, (void)d;
    jpatcher_snaptogrid_notify(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(write) {
    (void)p;
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(writeas) {
    (void)p;
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(dispose) {
    // The patcher is freed later from the queue, not while it is still handling this message.
    queue_for(p, queued_dispose);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(wclose) {
    jpatcher_wclose(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(path) {
    t_jpatcher *x = P(p);
    // The symbol's s_thing points to a place that holds the outlet, so both the symbol and that
    // place have to be filled. If either is empty, or the patcher has no file name, the message
    // does nothing.
    auto **hook = static_cast<void **>(static_cast<void *>(syms().out2->s_thing));
    if (!x || !hook || !*hook || !nonempty(x->filename)) return nullptr;
    char folder[PATH_CHAR_MAX];
    snprintf(folder, sizeof folder, "%s", jpatcher_getpathname(p)->s_name);
    path_finalseparator(folder, 0);
    // The folder goes out as the message name itself, with no arguments after it.
    outlet_anything(*hook, gensym(folder), 0, nullptr);
    return nullptr;
}
ZAM_JPATCHER_SIG_LONG(fullscreen) {
    if (t_object *v = first_view(P(p))) object_method(v, syms().fullscreen, p, static_cast<t_ptr_int>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_LONG(topmost) {
    if (t_object *v = first_view(P(p))) object_method(v, syms().topmost, p, static_cast<t_ptr_int>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(savewindow) {
    (void)c, (void)d;
    if (t_object *v = first_view(P(p))) object_method(v, syms().savewindow, a, b);
    return nullptr;
}
ZAM_JPATCHER_SIG_GIMME(grabfocus) {
    (void)s;
    if (!P(p) || argc < 1 || !argv || atom_gettype(argv) != A_OBJ) return reinterpret_cast<void *>(-1);
    jpatcher_boxnotify(p, atom_obj(argv), syms().grabfocus);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(mousedoubleclick) {
    (void)a, (void)b, (void)c, (void)d;
    jpatcher_vis(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(dblclick) {
    (void)a, (void)b, (void)c, (void)d;
    jpatcher_vis(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(vis) {
    (void)a, (void)b, (void)c, (void)d;
    jpatcher_vis(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(ownervis) {
    (void)b, (void)c, (void)d;
    jpatcher_ownervis(p, static_cast<t_object *>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(front) {
    queue_for(p, queued_front);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(frontnocheck) {
    queue_for(p, queued_frontnocheck);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(select) {
    // Acts only if the view in the active top window belongs to this patcher. Another patcher's
    // view in front, or an inactive window, means nothing is selected. As with "front", the
    // patcher is found again by id when the call runs.
    queue_for(p, +[](void *, t_symbol *id, short, t_atom *) {
        t_object *q = live(id);
        t_object *w = q ? interface_gettopwindow() : nullptr;
        if (!w || !object_attr_getlong(w, syms().active)) return;
        auto *v = static_cast<t_object *>(object_attr_getobj(w, syms().assoc));
        if (!v) return;
        t_object *owner = nullptr;
        // The view's patcher: it is listed by this patcher.
        for (t_object *mine : views_of(P(q)))
            if (mine == v) owner = q;
        if (owner) object_method(v, syms().select);
    });
    return nullptr;
}
ZAM_JPATCHER_SIG_GIMME(view) {
    (void)s;
    t_jpatcher *x = P(p);
    if (!x || !argv || argc < 1) return nullptr;
    long index = -1;
    // The leading number is optional and counts views from 0. "1 foo 2" sends foo with the
    // argument 2 to the second view only, while "foo 2" sends it to all of them. A number past the
    // last view matches none, and a negative one acts as if it were absent.
    if (atom_gettype(argv) == A_LONG) {
        index = static_cast<long>(atom_getlong(argv));
        argv++;
        argc--;
    }
    if (argc < 1 || atom_gettype(argv) != A_SYM) return nullptr;
    t_symbol *msg = atom_getsym(argv);
    const std::vector<t_object *> views = views_of(x);
    for (long j = 0; j < static_cast<long>(views.size()); j++) {
        if (index >= 0 && index != j) continue;
        t_atom rv;
        object_method_typed(views[static_cast<size_t>(j)], msg, argc - 1, argv + 1, &rv);
        if (index >= 0) break;
    }
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(getname) {
    (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    if (a) *static_cast<t_symbol **>(a) = x ? x->name : nullptr;
    return x ? x->name : nullptr;
}
ZAM_JPATCHER_SIG_CANT(setname) {
    (void)b, (void)c, (void)d;
    jpatcher_setname(p, static_cast<t_symbol *>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(settitle) {
    (void)b, (void)c, (void)d;
    jpatcher_settitle(p, static_cast<t_symbol *>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(makeview) {
    (void)b, (void)c, (void)d;
    return jpatcher_makeview(p, static_cast<t_object *>(a));
}
ZAM_JPATCHER_SIG_CANT(getnthview) {
    (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    return x && x->views ? linklist_getindex(x->views, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(a))) : nullptr;
}
ZAM_JPATCHER_SIG_CANT(contextmenu) {
    (void)c, (void)d;
    t_jpatcher *x = P(p);
    auto *flag = static_cast<t_atom_long *>(a);
    if (!x || !flag) return nullptr;
    // Called in two steps. With *flag at 0 the caller asks whether there is an item to show: the
    // label is written to b and *flag becomes 1 if so. Called with *flag nonzero, the item has
    // been chosen and the original is opened.
    if (*flag == 0) {
        // The same test as in jpatcher_getnoedit: once allowmod is set, the abstraction is
        // editable in place and the item is no longer offered.
        if (x->box && x->abstraction && !x->allowmod) {
            char name[PATH_CHAR_MAX];
            snprintf(name, sizeof name, "%s", x->name ? x->name->s_name : "");
            debracket(name);
            char label[PATH_CHAR_MAX + 32];
            snprintf(label, sizeof label, "Open Original \"%s\"", name);
            if (b) *static_cast<t_symbol **>(b) = gensym(label);
            *flag = 1;
        }
        return nullptr;
    }
    return jpatcher_msg_openoriginal(p, nullptr, nullptr, nullptr, nullptr);
}
// Answers 0 when the original opened, -1 without a file name, and 1 when
// the file could not be loaded.
ZAM_JPATCHER_SIG_CANT(openoriginal) {
    (void)a, (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    std::string file;
    if (!x || !file_of(x, file)) return reinterpret_cast<void *>(-1);
    auto *opened = static_cast<t_object *>(fileload(file.c_str(), x->path));
    if (!opened) return reinterpret_cast<void *>(1);
    object_method(opened, syms().vis);
    return nullptr;
}
ZAM_JPATCHER_SIG_LONG2(offset) {
    t_jpatcher *x = P(p);
    // Not every class of box has this attribute, so it is checked first and the message is ignored
    // where it is missing.
    if (!x || !x->box || !object_attr_get(x->box, syms().offset)) return nullptr;
    t_atom av[2];
    atom_setlong(av, a);
    atom_setlong(av + 1, b);
    object_attr_setvalueof(x->box, syms().offset, 2, av);
    return nullptr;
}
ZAM_JPATCHER_SIG_LONG(border) {
    t_jpatcher *x = P(p);
    if (!x || !x->box || !object_attr_get(x->box, syms().border)) return nullptr;
    object_attr_setlong(x->box, syms().border, a);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(listfiles) {
    t_jpatcher *x = P(p);
    if (!x) return nullptr;
    object_post(nullptr, "Externals and subpatcher files for %s:", x->name ? x->name->s_name : "");
    std::vector<Listed> found;
    jpatcher_iterate(p, collect_one, &found, JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_OBJECTS, nullptr);
    // Patchers come before externals, and each group is sorted by key. strcmp compares bytes, so
    // capitals sort ahead of small letters.
    std::stable_sort(found.begin(), found.end(), [](const Listed &l, const Listed &r) {
        if (l.patcher != r.patcher) return l.patcher;
        return std::strcmp(l.key->s_name, r.key->s_name) < 0;
    });
    for (const Listed &l : found) {
        if (l.patcher) {
            t_jpatcher *s = P(l.o);
            std::string line;
            // A patcher is shown by folder and file name, with its title in place of a missing
            // file name. One that has just a source file name is shown by that, and one with
            // nothing to show prints no line.
            if (nonempty(s->filename) || nonempty(s->title))
                line = std::string(jpatcher_getpathname(l.o)->s_name) + "/" + jpatcher_getfilename(l.o)->s_name;
            else if (nonempty(s->sourcefilename))
                line = s->sourcefilename->s_name;
            if (!line.empty()) object_post(l.o, "%s", line.c_str());
        } else {
            char file[PATH_CHAR_MAX], full[PATH_CHAR_MAX];
            // The file of an external is taken to be its class name plus ".zxo" in the folder of
            // the class, and it is printed only if that turns into a full path.
            snprintf(file, sizeof file, "%s.zxo", l.key->s_name);
            if (path_topathname(class_getpath(object_class(l.o)), file, full) == 0) object_post(l.o, "%s", full);
        }
    }
    object_post(nullptr, "--------------");
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(helpname) {
    (void)b, (void)c, (void)d;
    jpatcher_helpname(p, static_cast<char *>(a));
    return nullptr;
}

// ---- Attributes that follow the views. ----

ZAM_JPATCHER_ATTRSIG_GET(presentation_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || !getter_room(argc, argv, 1)) return -1;
    t_object *v = first_view(x);
    // Once a view exists its own setting is the answer, and the field in the patcher is just the
    // value to use before then.
    atom_setlong(*argv, v ? object_attr_getlong(v, syms().presentation) : x->presentation);
    return 0;
}
ZAM_JPATCHER_ATTRSIG_SET(presentation_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || argc < 1 || !argv) return 0;
    const t_atom_long on = atom_getlong(argv);
    const std::vector<t_object *> views = views_of(x);
    // The field is written only while there are no views. Once there are some, each of them gets
    // the new value and the field keeps the old one.
    if (views.empty()) x->presentation = on ? -1 : 0;
    for (t_object *v : views) object_attr_setlong(v, syms().presentation, on);
    return 0;
}
ZAM_JPATCHER_ATTRSIG_SET(title_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x) return -1;
    t_atom_long size = 0;
    char *text = nullptr;
    t_symbol *t = syms().empty;
    if (argc > 0 && argv && atom_gettext(argc, argv, &size, &text, 0x02) == 0 && text) {
        // Keeps at most 511 bytes of the joined text. No arguments, or text that cannot be made,
        // clear the title.
        if (std::strlen(text) > 511) text[511] = 0;
        t = gensym(text);
    }
    if (text) sysmem_freeptr(text);
    jpatcher_settitle(p, t);
    return 0;
}
ZAM_JPATCHER_ATTRSIG_GET(fulltitle_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || !getter_room(argc, argv, 1)) return -1;
    if (x->assoc && zgetfn(x->assoc, syms().titleassoc)) {
        char *text = nullptr;
        // An associated object that knows "titleassoc" decides the title in place of the patcher's
        // own. It hands over the text through the pointer, and this getter frees it; no text gives
        // an empty title.
        object_method(x->assoc, syms().titleassoc, p, &text);
        atom_setsym(*argv, gensym(text ? text : ""));
        if (text) sysmem_freeptr(text);
        return 0;
    }
    t_symbol *t = nonempty(x->title);
    atom_setsym(*argv, t ? t : (x->name ? x->name : syms().empty));
    return 0;
}
ZAM_JPATCHER_ATTRSIG_GET(filepath_get) {
    (void)attr;
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setsym(*argv, jpatcher_getfilepath(p));
    return 0;
}
ZAM_JPATCHER_ATTRSIG_GET(savefilepath_get) {
    (void)attr;
    if (!getter_room(argc, argv, 1)) return -1;
    t_symbol *f = syms().empty;
    // Climbs from p to the first patcher with a file path, so a subpatcher without a file reports
    // the file it would be saved in. The climb ends at a patcher without a box, and the answer
    // stays empty if none has a file.
    for (t_object *q = p; P(q); q = P(q)->box ? jpatcher_get_parentpatcher(q) : nullptr) {
        f = jpatcher_getfilepath(q);
        if (nonempty(f)) break;
    }
    atom_setsym(*argv, f);
    return 0;
}
ZAM_JPATCHER_ATTRSIG_GET(pathname_get) {
    (void)attr;
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setsym(*argv, jpatcher_getpathname(p));
    return 0;
}
ZAM_JPATCHER_ATTRSIG_GET(numwindowviews_get) {
    (void)attr;
    if (!getter_room(argc, argv, 1)) return -1;
    t_atom_long n = 0;
    for (t_object *v : views_of(P(p))) {
        t_object *holder = nullptr;
        object_method(v, syms().getholder, &holder);
        // Views held by anything other than a "jwind", or by nothing, are not counted, so the
        // number can be lower than the number of views.
        if (holder && object_classname(holder) == syms().jwind) n++;
    }
    atom_setlong(*argv, n);
    return 0;
}
ZAM_JPATCHER_ATTRSIG_GET(rect_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || !argc || !argv || !getter_room(argc, argv, 4)) return -1;
    double r[4] = {x->defrect.x, x->defrect.y, x->defrect.width, x->defrect.height};
    // defrect is the answer until there is a view; from then on the rectangle of the first view is
    // read.
    if (t_object *v = first_view(x)) object_attr_getdouble_array(v, syms().rect, 4, r);
    for (int i = 0; i < 4; i++) atom_setfloat(*argv + i, static_cast<t_atom_float>(r[i]));
    return 0;
}
ZAM_JPATCHER_ATTRSIG_SET(rect_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || argc < 4 || !argv) return -1;
    t_atom av[4];
    double r[4];
    for (int i = 0; i < 4; i++) {
        r[i] = static_cast<t_atom_float>(atom_getfloat(argv + i));
        atom_setfloat(av + i, r[i]);
    }
    // With a view open just its rectangle changes and defrect stays as it was, so the two can
    // differ.
    if (t_object *v = first_view(x)) object_attr_setvalueof(v, syms().rect, 4, av);
    else x->defrect = {r[0], r[1], r[2], r[3]};
    return 0;
}
ZAM_JPATCHER_ATTRSIG_SET(gridsize_set) {
    (void)attr;
    if (!P(p) || !attr || argc < 1 || !argv) return -1;
    const double gx = std::trunc(static_cast<t_atom_float>(atom_getfloat(argv)));
    // One value serves both axes, and fractions are cut: 15.9 becomes 15. A value such as 1.9
    // becomes 1, which jpatcher_setgridsize then ignores.
    const double gy = argc > 1 ? std::trunc(static_cast<t_atom_float>(atom_getfloat(argv + 1))) : gx;
    jpatcher_setgridsize(p, gx, gy);
    return 0;
}
ZAM_JPATCHER_ATTRSIG_GET(zoomfactor_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || !getter_room(argc, argv, 1)) return -1;
    t_object *v = first_view(x);
    atom_setfloat(*argv, v ? object_attr_getfloat(v, syms().zoomfactor) : static_cast<t_atom_float>(x->zoomfactor));
    return 0;
}
ZAM_JPATCHER_ATTRSIG_SET(zoomfactor_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || argc < 1 || !argv) return -1;
    const t_atom_float z = static_cast<t_atom_float>(atom_getfloat(argv));
    const std::vector<t_object *> views = views_of(x);
    // Works as presentation_set does: the field holds the zoom until there is a view, after which
    // all views are set and the first one answers zoomfactor_get.
    if (views.empty()) x->zoomfactor = z;
    for (t_object *v : views) object_attr_setfloat(v, syms().zoomfactor, z);
    return 0;
}
ZAM_JPATCHER_ATTRSIG_SET(globalpatchername_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    t_hashtab *tab = globalpatchernames();
    if (!x || !tab) return -1;
    t_object *held = nullptr;
    // The old name is given up first, and only if the table still has it under this patcher, so an
    // entry that now belongs to another patcher is not removed.
    if (nonempty(x->globalpatchername) && hashtab_lookup(tab, x->globalpatchername, &held) == 0 && held == p) {
        hashtab_chuckkey(tab, x->globalpatchername);
        x->globalpatchername = syms().empty;
    }
    if (argc > 0 && argv && atom_gettype(argv) == A_SYM && nonempty(atom_getsym(argv))) {
        // The name kept can differ from the one asked for: if another patcher holds "osc", this
        // one becomes "osc[1]". An empty name or no symbol skips this step, which leaves the
        // patcher without the name released above.
        t_symbol *name = jpatcher_uniqueglobalpatchername(p, atom_getsym(argv));
        hashtab_store_safe(tab, name, p);
        x->globalpatchername = name;
    }
    return 0;
}

} // extern "C"
