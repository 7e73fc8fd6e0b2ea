// The font panel's bridge object (nobox class "fontpanel", one instance):
// its targets and the view whose selection gives them, the font shown for
// them, the choices heard from the "zam" object's font-panel attributes
// applied to them (one "changefont" transaction for boxes of a patcher with
// a controller), and the recent and favourite font lists kept in the
// preferences folder.  Client windows get their font attributes and
// commands here.  Main thread only.
#include "jpatcherlib/fontpanel/fontpanel_internal.h"
#include "core/prefs/prefs_internal.h"

#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_prefs.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// gensym gives one symbol per distinct string, so the names in this code are compared by pointer
// with ==.
t_symbol *S(const char *s) { return gensym(s); }

// The state behind the single bridge object. The targets array and both dictionaries belong to it
// and go in fontpanel_free; the view is only listened to, and view non-null means the object is
// attached to it.
struct t_fontpanel {
    t_object ob;
    // Non-null exactly when count is above 0. set_targets alone replaces it, so both fields change
    // together.
    t_object **targets; // owned array, objects not owned
    t_int32 count;
    t_object *view; // attached while set
    // 1 between the view's "startdrag" and "enddrag". While it is set, selection changes from the
    // view are ignored.
    t_int32 dragging;
    // The keys are the font names and the values are empty symbols. Key order is age, oldest
    // first, which is what trimming relies on.
    t_dictionary *recent;
    t_dictionary *favorites;
};

t_class *s_class = nullptr;
t_fontpanel *s_instance = nullptr;

const char *const kRecentFile = "recentfonts.zamfonts";
const char *const kFavoritesFile = "favoritefonts.zamfonts";

// ---- Font lists. ----

// The names of a list file, in order, into a new dictionary (empty when
// the file is missing or unreadable).
t_dictionary *read_list(const char *file) {
    t_dictionary *d = dictionary_new();
    short path = 0;
    // Without a preferences folder the caller still gets an empty dictionary to use, and null only
    // when none could be made.
    if (!d || preferences_path(nullptr, 1, &path) != 0) return d;
    t_dictionary *in = nullptr;
    if (dictionary_read(file, path, &in) != ZAM_ERR_NONE || !in) {
        if (in) object_free(in);
        // A file there that does not read is kept, not written over.
        else if (path_exists(path, file)) zam_prefs::keep_unreadable(file, path);
        return d;
    }
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(in, &n, &keys);
    // Names are copied in file order, so age survives a restart; empty names are dropped.
    for (t_atom_long i = 0; i < n && keys; i++)
        if (keys[i] && *keys[i]->s_name) dictionary_appendsym(d, keys[i], S(""));
    if (keys) dictionary_freekeys(in, n, keys);
    object_free(in);
    return d;
}

// Writes the dictionary as it stands, in the form read_list reads back. Does nothing without a
// dictionary or a preferences folder.
void write_list(t_dictionary *d, const char *file) {
    short path = 0;
    if (!d || preferences_path(nullptr, 1, &path) != 0) return;
    dictionary_write(d, file, path);
}

// Adds a name unless empty or present; keeps at most `cap` names (0: no
// limit), dropping the oldest.
void add_name(t_dictionary *d, t_symbol *name, t_atom_long cap) {
    // A name already in the list keeps its old place: using it again does not make it the newest.
    if (!d || !name || !*name->s_name || dictionary_hasentry(d, name)) return;
    dictionary_appendsym(d, name, S(""));
    // With cap 3 and a, b, c stored, adding d makes 4 entries, so the first key, a, is deleted and
    // b, c, d remain.
    while (cap > 0 && dictionary_getentrycount(d) > cap) {
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        dictionary_getkeys_ordered(d, &n, &keys);
        t_symbol *oldest = n > 0 && keys ? keys[0] : nullptr;
        // The key array goes back while the dictionary still matches it. The chosen name is a
        // symbol, so the pointer stays good after this.
        if (keys) dictionary_freekeys(d, n, keys);
        // A failed delete leaves the count as it was, so the loop has to stop here or it would
        // never end.
        if (!oldest || dictionary_deleteentry(d, oldest) != ZAM_ERR_NONE) break;
    }
}

// ---- Targets. ----

std::vector<t_object *> copy_targets(const t_fontpanel *x) {
    // Gives callers a list that stays valid when set_targets frees the array during a call into a
    // target. It is empty when there is no bridge or no targets.
    std::vector<t_object *> t;
    if (!x || !x->targets || x->count <= 0) return t;
    t.reserve(static_cast<size_t>(x->count));
    for (t_int32 i = 0; i < x->count; i++) t.push_back(x->targets[i]);
    return t;
}

// Replaces the whole target list; a count of 0 or null objs clears it. The old array is freed
// before the copy, so objs must not be x->targets itself: callers that set the same targets again
// pass a copy.
void set_targets(t_fontpanel *x, t_atom_long count, t_object **objs) {
    if (x->targets) sysmem_freeptr(x->targets);
    x->targets = nullptr;
    x->count = 0;
    if (count <= 0 || !objs) return;
    x->targets = static_cast<t_object **>(sysmem_newptr(sizeof(t_object *) * static_cast<size_t>(count)));
    if (!x->targets) return;
    std::memcpy(x->targets, objs, sizeof(t_object *) * static_cast<size_t>(count));
    // Set last, so a failed allocation leaves an empty list and not a count without an array.
    x->count = static_cast<t_int32>(count);
}

// Keeps only atoms that hold a non-null object, so the resulting count can be lower than the one
// passed in. For example, an object, a number and an object give 2 targets. A null array clears
// the targets.
void set_targets_atoms(t_fontpanel *x, t_atom_long count, t_atom *av) {
    std::vector<t_object *> objs;
    for (t_atom_long i = 0; i < count && av; i++)
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i)) objs.push_back(static_cast<t_object *>(atom_getobj(av + i)));
    set_targets(x, static_cast<t_atom_long>(objs.size()), objs.empty() ? nullptr : objs.data());
}

// Skipped while the window is hidden; m_show displays the current font when it opens, so nothing
// is lost.
void refresh(t_fontpanel *x) {
    if (!x || !zam_fontpanel::window_visible()) return;
    zam_fontpanel::window_display(zam_fontpanel::current_font());
}

// The view's "fonttarget" answer becomes the targets.
void read_selection(t_fontpanel *x) {
    if (!x->view) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // An error counts as an empty answer and clears the targets. The atoms returned are the
    // caller's to free, which happens once they have been copied.
    if (object_attr_getvalueof(x->view, S("fonttarget"), &ac, &av) != ZAM_ERR_NONE) ac = 0;
    set_targets_atoms(x, av ? ac : 0, av);
    if (av) sysmem_freeptr(av);
    // An empty selection clears the targets but leaves the window showing the last font.
    if (x->count > 0) refresh(x);
}

// Moves the bridge's attention to another view, or to none. Naming the current view again changes
// nothing, and the targets stay. Otherwise the old view is detached first, and a view that is
// neither a "patcherview" nor a client window leaves the bridge with no view and no targets.
void setview(t_fontpanel *x, t_object *view, bool readselection) {
    if (x->view) {
        if (view == x->view) return;
        if (view) {
            t_object *owner = static_cast<t_object *>(object_attr_getobj(view, S("owner")));
            // An inspector whose objects are the targets keeps them.
            if (owner && object_getmethod_object(owner, S("matchinspectees")) &&
                object_method(owner, S("matchinspectees"), reinterpret_cast<void *>(static_cast<t_ptr_int>(x->count)),
                              x->targets))
                return;
        }
        object_detach_byptr(&x->ob, x->view);
        x->view = nullptr;
    }
    if (!view) {
        set_targets(x, 0, nullptr);
        return;
    }
    // A client window passes through its "fontpanel_isclientwindow" attribute, which
    // fontpanel_clientwindow_initclass adds to its class.
    if (object_classname(view) != S("patcherview") && !object_attr_getchar(view, S("fontpanel_isclientwindow"))) {
        set_targets(x, 0, nullptr);
        return;
    }
    x->view = view;
    // A drag begun in the old view can no longer report its "enddrag" here, and a flag left at 1
    // would block selection changes from the new one.
    x->dragging = 0;
    // Attaching brings the view's drag, selection and "free" messages to m_notify.
    object_attach_byptr_register(&x->ob, view, S("nobox"));
    if (readselection) read_selection(x);
}

// Gives null for a null attribute; that matches none of the names compared, so such a message is
// ignored.
t_symbol *attr_name(void *attr) { return attr ? static_cast<t_symbol *>(object_method(attr, S("getname"))) : nullptr; }

// Looked up at each use and null while nothing is bound to the symbol, so callers test it.
t_object *zam_object() { return S("zam")->s_thing; }

// Sets a font attribute on the targets: through one "changefont"
// transaction of the patcher's controller when the first target is a box
// of a patcher that has one, else on each target directly.
bool setattr(t_fontpanel *x, t_symbol *attr, t_atom_long argc, t_atom *argv) {
    if (x->count <= 0 || !x->targets) return false;
    t_object *first = x->targets[0];
    t_object *patcher = nullptr;
    // Only the first target is examined. If it is a box, its patcher's controller receives the
    // whole list, the other targets included.
    if (first && object_namespace(first) == S("box")) object_obex_lookup(first, S("#P"), &patcher);
    t_object *ctl = patcher ? jpatcher_get_controller(patcher) : nullptr;
    if (ctl) {
        std::vector<t_atom> objs(static_cast<size_t>(x->count));
        // The controller takes its objects as atoms, so the target pointers are wrapped first.
        for (t_int32 i = 0; i < x->count; i++) atom_setobj(&objs[static_cast<size_t>(i)], x->targets[i]);
        jpatchercontroller_begintransaction_localized(ctl, S("changefont"));
        jpatchercontroller_setattr(ctl, x->count, objs.data(), attr, argc, argv);
        jpatchercontroller_endtransaction(ctl);
        return true;
    }
    // On the direct path one accepting target is enough for success, and the caller then tells the
    // targets that their font changed.
    bool any = false;
    for (t_int32 i = 0; i < x->count; i++)
        if (x->targets[i] && object_attr_setvalueof(x->targets[i], attr, argc, argv) == ZAM_ERR_NONE) any = true;
    return any;
}

// Calls "fontinfochanged" on each target that has such a method; the others are passed over.
void fontinfochanged(t_fontpanel *x) {
    // A target may free the panel's array when it retargets: work on a copy.
    std::vector<t_object *> t = copy_targets(x);
    for (t_object *o : t)
        if (o && object_getmethod_object(o, S("fontinfochanged"))) object_method(o, S("fontinfochanged"));
}

// Receives each "zam" attribute change that m_notify does not handle itself, so unknown names
// return quietly. The message carries only the attribute, so the value is read back from the "zam"
// object, then set on the targets under their own attribute name, such as "fontpanelfontsize" to
// "fontsize".
void heard_choice(t_fontpanel *x, t_symbol *name) {
    t_object *z = zam_object();
    if (!z) return;
    bool set = false;
    if (name == S("fontpanelfontname")) {
        t_symbol *font = object_attr_getsym(z, name);
        if (!font || !*font->s_name) return;
        // The name is remembered even when there is no target to take it.
        fontpanel_addrecent(font);
        t_atom a;
        atom_setsym(&a, font);
        set = setattr(x, S("fontname"), 1, &a);
    } else if (name == S("fontpanelfontsize")) {
        t_atom a;
        atom_setfloat(&a, object_attr_getfloat(z, name));
        set = setattr(x, S("fontsize"), 1, &a);
    } else if (name == S("fontpanelfontface")) {
        t_atom a;
        atom_setlong(&a, object_attr_getlong(z, name));
        set = setattr(x, S("fontface"), 1, &a);
    } else if (name == S("fontpanelfontcolor")) {
        double c[4] = {0, 0, 0, 1};
        object_attr_getdouble_array(z, name, 4, c);
        t_atom a[4];
        for (int i = 0; i < 4; i++) atom_setfloat(a + i, c[i]);
        // Colour goes to each target directly and does not pass through setattr, so no
        // "changefont" transaction is opened. Setting an attribute can run code that retargets the
        // panel, hence the copy.
        std::vector<t_object *> t = copy_targets(x);
        for (t_object *o : t)
            if (o && object_attr_setvalueof(o, S("textcolor"), 4, a) == ZAM_ERR_NONE) set = true;
    } else {
        return;
    }
    if (set) fontinfochanged(x);
}

// ---- Methods. ----

void *m_notify(t_fontpanel *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    // The view is about to disappear, so its pointer and the targets that came from it are dropped
    // together.
    if (msg == S("free")) {
        if (x->view && sender == x->view) {
            object_detach_byptr(&x->ob, x->view);
            x->view = nullptr;
            set_targets(x, 0, nullptr);
        }
        return nullptr;
    }
    t_object *z = zam_object();
    if (msg == S("attr_modified") && z && sender == z) {
        t_symbol *name = attr_name(data);
        if (name == S("activewindow")) {
            t_object *w = static_cast<t_object *>(object_attr_getobj(z, S("activewindow")));
            void *owner = nullptr;
            // The window's associated object is the candidate view. With no active window, owner
            // stays null and setview clears the view and targets.
            if (w) object_method(w, S("getassoc"), &owner);
            setview(x, static_cast<t_object *>(owner), true);
        } else if (name == S("quitting")) {
            if (object_attr_getlong(z, name)) zam_fontpanel::window_hide();
        } else {
            heard_choice(x, name);
        }
        return nullptr;
    }
    if (x->view && sender == x->view) {
        if (msg == S("startdrag")) {
            x->dragging = 1;
        } else if (msg == S("enddrag")) {
            x->dragging = 0;
            // Changes during the drag were skipped, so the selection is read once when it ends.
            read_selection(x);
        } else if (msg == S("attr_modified") && !x->dragging) {
            t_symbol *name = attr_name(data);
            if (name == S("fonttarget") || name == S("selectedboxes") || name == S("editbox")) read_selection(x);
        }
    }
    return nullptr;
}

void *m_show(t_fontpanel *x) {
    if (!zam_fontpanel::window_visible()) zam_fontpanel::window_show();
    // Setting the same targets again shows their font.
    std::vector<t_object *> t = copy_targets(x);
    // set_targets frees the old array before copying, so it is handed the copy and not x->targets.
    set_targets(x, static_cast<t_atom_long>(t.size()), t.empty() ? nullptr : t.data());
    zam_fontpanel::window_display(zam_fontpanel::current_font());
    return nullptr;
}

void *m_hide(t_fontpanel *) {
    if (zam_fontpanel::window_visible()) zam_fontpanel::window_hide();
    return nullptr;
}

// Gives the panel explicit targets together with the view they belong to. setview must run first
// because it can clear the targets; it is told not to read the selection, since the list passed
// here replaces it.
void *m_set(t_fontpanel *x, t_ptr_int count, t_atom *targets, t_object *view) {
    setview(x, view, false);
    set_targets_atoms(x, count, targets);
    refresh(x);
    return nullptr;
}

// Undoes the attachments to the view and the "zam" object, then releases the target array and both
// lists. The target objects themselves are left alone.
void fontpanel_free(t_fontpanel *x) {
    if (x->view) object_detach_byptr(&x->ob, x->view);
    if (t_object *z = zam_object()) object_detach_byptr(&x->ob, z);
    set_targets(x, 0, nullptr);
    if (x->recent) object_free(x->recent);
    if (x->favorites) object_free(x->favorites);
    x->recent = x->favorites = nullptr;
}

// Adapts fontpanel_shutdown to the one-argument form in which the quit task is installed.
void shutdown_task(void *) { fontpanel_shutdown(); }

// ---- Client windows. ----

struct ClientFont {
    // Null until a name is set; cw_get reports that as an empty symbol.
    t_symbol *name = nullptr;
    double size = 12;
    t_atom_long face = 0;
    double color[4] = {0, 0, 0, 1};
};

// The fonts of the client windows, by window.  A window is forgotten when
// it is freed (the bridge listens to each window it keeps a font for).
std::unordered_map<t_object *, ClientFont> &client_fonts() {
    // Allocated and never deleted, so a window freed late in program exit still finds a live map.
    static auto *m = new std::unordered_map<t_object *, ClientFont>;
    return *m;
}

// A client object that hears each client window's "free".
struct t_clientwatch {
    t_object ob;
};
t_class *s_watchclass = nullptr;
// One watcher serves every client window, and is made when the first font is asked for.
t_object *s_watch = nullptr;

void *watch_notify(t_clientwatch *, t_symbol *, t_symbol *msg, void *sender, void *) {
    // Without this, a new window allocated at the same address would inherit the old one's font.
    if (msg == S("free")) client_fonts().erase(static_cast<t_object *>(sender));
    return nullptr;
}

// Finds a window's font or creates it with the defaults: size 12, face 0, black. The early return
// for a known window means it is attached to the watcher once. The reference stays valid while
// other windows are added, because unordered_map does not move its elements, but not after this
// window is freed.
ClientFont &client_font(t_object *w) {
    auto it = client_fonts().find(w);
    if (it != client_fonts().end()) return it->second;
    if (!s_watchclass) {
        s_watchclass = class_new("fontpanel_clientwatch", nullptr, nullptr, sizeof(t_clientwatch), nullptr, 0);
        if (s_watchclass) class_addmethod(s_watchclass, as_method(watch_notify), "notify", A_CANT, 0);
    }
    if (!s_watch && s_watchclass) s_watch = static_cast<t_object *>(object_alloc(s_watchclass));
    if (s_watch) object_attach_byptr_register(s_watch, w, S("nobox"));
    return client_fonts()[w];
}

// A client window is its own font target, so a choice made in the panel is set on the window's
// attributes and arrives in cw_set.
t_zam_err cw_fonttarget_get(t_object *x, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (!argc || !argv || atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setobj(*argv, x);
    *argc = 1;
    return ZAM_ERR_NONE;
}
t_zam_err cw_isclient_get(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (!argc || !argv || atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setlong(*argv, 1);
    *argc = 1;
    return ZAM_ERR_NONE;
}
// Refuses all writes; shared by the two attributes that only report something.
t_zam_err cw_readonly_set(t_object *, t_object *, t_atom_long, t_atom *) { return ZAM_ERR_GENERIC; }

// One getter for four attributes, told apart by name, with "fontcolor" as the fallback case.
// Colour needs 4 atoms and the rest need 1. Reading also creates the window's entry if it had
// none.
t_zam_err cw_get(t_object *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    t_symbol *name = attr_name(attr);
    const ClientFont &f = client_font(x);
    const bool colour = name == S("fontcolor");
    char alloc = 0;
    if (!argc || !argv || atom_alloc_array(colour ? 4 : 1, argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    if (name == S("fontname"))
        atom_setsym(*argv, f.name ? f.name : S(""));
    else if (name == S("fontface"))
        atom_setlong(*argv, f.face);
    else if (name == S("fontsize"))
        atom_setfloat(*argv, f.size);
    else
        for (int i = 0; i < 4; i++) atom_setfloat(*argv + i, f.color[i]);
    *argc = colour ? 4 : 1;
    return ZAM_ERR_NONE;
}

// The counterpart of cw_get. A rejected value leaves the stored font as it was.
t_zam_err cw_set(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    t_symbol *name = attr_name(attr);
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    ClientFont &f = client_font(x);
    if (name == S("fontname")) {
        if (atom_gettype(argv) != A_SYM) return ZAM_ERR_GENERIC;
        f.name = atom_getsym(argv);
    } else if (name == S("fontface")) {
        // Only the two lowest bits are kept: 7 becomes 3 and 4 becomes 0.
        f.face = atom_getlong(argv) & 3;
    } else if (name == S("fontsize")) {
        const double v = atom_getfloat(argv);
        // Written as a negated test so that NaN is refused along with zero and negative sizes.
        if (!(v > 0)) return ZAM_ERR_GENERIC;
        f.size = v;
    } else {
        // Components that are not given keep their value: three atoms leave the fourth, alpha,
        // unchanged.
        for (t_atom_long i = 0; i < 4 && i < argc; i++) f.color[i] = atom_getfloat(argv + i);
    }
    return ZAM_ERR_NONE;
}

// Makes this window both the view and, through "fonttarget", the target. "set" comes before "show"
// so that the panel opens with this window's font. The result is 1 whether or not there is a
// panel.
void *cw_show(t_object *x, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    if (t_object *panel = fontpanel_getinstance()) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(x, S("fonttarget"), &ac, &av);
        object_method(panel, S("set"), reinterpret_cast<void *>(static_cast<t_ptr_int>(av ? ac : 0)), av, x);
        if (av) sysmem_freeptr(av);
        object_method(panel, S("show"));
    }
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}
void *cw_hide(t_object *, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    if (t_object *panel = fontpanel_getinstance()) object_method(panel, S("hide"));
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}
// A constant non-zero answer: both commands stay enabled.
void *cw_enable(t_object *, t_symbol *) { return reinterpret_cast<void *>(1); }

// The panel's only target, when it has exactly one.
t_object *client_only_target(t_fontpanel *x) { return x && x->count == 1 ? x->targets[0] : nullptr; }

} // namespace

namespace zam_fontpanel {

// Reads the existing bridge only; unlike fontpanel_getinstance, it does not create one.
std::vector<t_object *> targets() {
    return copy_targets(s_instance);
}

t_object *view() { return s_instance ? s_instance->view : nullptr; }

// The first target supplies the values, and the others are only compared with it. With sizes 12,
// 12 and 14, size is 12 and mixed is kMixedSize. Colour is not compared and has no mixed bit.
Font current_font() {
    Font f;
    t_fontpanel *x = s_instance;
    if (!x || x->count <= 0 || !x->targets) return f;
    t_object *first = x->targets[0];
    f.any = true;
    f.name = object_attr_getsym(first, S("fontname"));
    f.face = object_attr_getlong(first, S("fontface"));
    f.size = object_attr_getfloat(first, S("fontsize"));
    // Fewer than four components means no usable text colour, so black with full alpha replaces
    // whatever was filled in.
    if (object_attr_getdouble_array(first, S("textcolor"), 4, f.rgba) < 4) {
        const double black[4] = {0, 0, 0, 1};
        std::memcpy(f.rgba, black, sizeof black);
    }
    // Stops early once all three bits are set (1 + 2 + 4 = 7), as further targets cannot change
    // the answer.
    for (t_int32 i = 1; i < x->count && f.mixed != (kMixedName | kMixedFace | kMixedSize); i++) {
        t_object *o = x->targets[i];
        if (object_attr_getsym(o, S("fontname")) != f.name) f.mixed |= kMixedName;
        if (object_attr_getlong(o, S("fontface")) != f.face) f.mixed |= kMixedFace;
        if (object_attr_getfloat(o, S("fontsize")) != f.size) f.mixed |= kMixedSize;
    }
    return f;
}

} // namespace zam_fontpanel

extern "C" {

// Creates the class and the bridge on first use and returns the same object afterwards. The first
// call also reads both lists from disk and installs the quit task. Null means the class or object
// could not be made, and a later call tries again.
t_object *fontpanel_getinstance(void) {
    if (s_instance) return &s_instance->ob;
    if (!s_class) {
        t_class *c = class_new("fontpanel", nullptr, as_method(fontpanel_free), sizeof(t_fontpanel), nullptr, 0);
        if (!c) return nullptr;
        class_addmethod(c, as_method(m_show), "show", 0);
        class_addmethod(c, as_method(m_hide), "hide", 0);
        class_addmethod(c, as_method(m_set), "set", A_CANT, 0);
        class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), c);
        s_class = c;
    }
    auto *x = static_cast<t_fontpanel *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->targets = nullptr;
    x->count = 0;
    x->view = nullptr;
    x->dragging = 0;
    x->recent = read_list(kRecentFile);
    x->favorites = read_list(kFavoritesFile);
    // A recent list written before the limit keeps only its latest names.
    while (x->recent && dictionary_getentrycount(x->recent) > FONTPANEL_MAXRECENT) {
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        dictionary_getkeys_ordered(x->recent, &n, &keys);
        t_symbol *oldest = n > 0 && keys ? keys[0] : nullptr;
        if (keys) dictionary_freekeys(x->recent, n, keys);
        // Ends the loop when nothing can be removed, as the count would stay above the limit.
        if (!oldest || dictionary_deleteentry(x->recent, oldest) != ZAM_ERR_NONE) break;
    }
    s_instance = x;
    // This attachment brings the font choices, the active window and "quitting" to m_notify.
    if (t_object *z = zam_object()) object_attach_byptr(&x->ob, z);
    quittask_install(as_method(shutdown_task), nullptr);
    return &x->ob;
}

// The lists are saved here and nowhere else, so names added during a session reach the disk only
// at shutdown. Without a bridge there is nothing to save, and none is created.
void fontpanel_shutdown(void) {
    zam_fontpanel::window_close();
    t_fontpanel *x = s_instance;
    if (!x) return;
    write_list(x->recent, kRecentFile);
    write_list(x->favorites, kFavoritesFile);
}

t_atom_long fontpanel_isvisible(void) { return zam_fontpanel::window_visible() ? 1 : 0; }

// To be called while a client window's class is being set up. It adds the font attributes, whose
// values live in this code's map and not in the window's struct, so the class needs no fields for
// them.
void fontpanel_clientwindow_initclass(t_class *c) {
    if (!c) return;
    const t_atom_long ro = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    class_addattr(c, attribute_new("fonttarget", S("object"), ro, as_method(cw_fonttarget_get), as_method(cw_readonly_set)));
    class_addattr(c, attribute_new("fontname", S("symbol"), 0, as_method(cw_get), as_method(cw_set)));
    class_addattr(c, attribute_new("fontface", S("char"), 0, as_method(cw_get), as_method(cw_set)));
    class_addattr(c, attribute_new("fontsize", S("float64"), 0, as_method(cw_get), as_method(cw_set)));
    t_object *colour = attribute_new("fontcolor", S("float64"), 0, as_method(cw_get), as_method(cw_set));
    // Matches the four atoms that cw_get returns for this attribute.
    if (colour) attribute_setsize(colour, 4);
    class_addattr(c, colour);
    class_addattr(c, attribute_new("fontpanel_isclientwindow", S("char"), ro, as_method(cw_isclient_get),
                                   as_method(cw_readonly_set)));
    class_addcommand(c, as_method(cw_show), as_method(cw_enable), nullptr, "showfontpanel");
    class_addcommand(c, as_method(cw_hide), as_method(cw_enable), nullptr, "hidefontpanel");
}

// Goes through the window's attributes, so cw_set's rules apply: a size of 0 or less is refused
// and the old one stays. A null name is stored as an empty one.
void fontpanel_clientwindow_setfontinfo(t_object *window, t_symbol *name, double size, t_atom_long face) {
    if (!window) return;
    object_attr_setsym(window, S("fontname"), name ? name : S(""));
    object_attr_setfloat(window, S("fontsize"), static_cast<t_atom_float>(size));
    object_attr_setlong(window, S("fontface"), face);
    // The panel is redrawn only when this window is its single target; otherwise the font shown
    // belongs to something else.
    if (client_only_target(s_instance) == window) refresh(s_instance);
}

// Each output pointer may be null to skip that value. With a null window none of them is written.
void fontpanel_clientwindow_getfontinfo(t_object *window, t_symbol **name, double *size, t_atom_long *face) {
    if (!window) return;
    if (name) *name = object_attr_getsym(window, S("fontname"));
    if (size) *size = object_attr_getfloat(window, S("fontsize"));
    if (face) *face = object_attr_getlong(window, S("fontface"));
}

// Creates the bridge if needed, so this can be the call that loads the lists. The dictionary stays
// the bridge's, and callers must not free it.
t_dictionary *fontpanel_getrecent(void) {
    fontpanel_getinstance();
    return s_instance ? s_instance->recent : nullptr;
}

t_dictionary *fontpanel_getfavorites(void) {
    fontpanel_getinstance();
    return s_instance ? s_instance->favorites : nullptr;
}

void fontpanel_addrecent(t_symbol *name) {
    if (t_dictionary *d = fontpanel_getrecent()) add_name(d, name, FONTPANEL_MAXRECENT);
}

// A cap of 0 turns trimming off, so favourites are not dropped for age.
void fontpanel_addfavorite(t_symbol *name) {
    if (t_dictionary *d = fontpanel_getfavorites()) add_name(d, name, 0);
}

} // extern "C"
