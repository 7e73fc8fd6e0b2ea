// The patcher record and the calls that the patcher library's files share.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_tree.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatcher_oldtext.h"

#include <string>
#include <unordered_map>
#include <vector>

// The font of old text "window setfont" lines.
struct jpatcher_legacyfont {
    t_symbol *name;
    short number; // -1: no font line in effect
    double size;
};

// One entry of a patcher's dependency list (a memory block in the list
// "dependencies"): a file name and its type.
struct jpatcher_dependencyentry {
    t_symbol *name;
    t_fourcc type;
};

struct jpatcher_obtrusiveerror {
    std::string text;
    t_object *object;
    t_object *owner;
    void *param;
};

struct _jpatcher {
    t_object ob;
    void *obex;
    t_linklist *boxes;  // back-most first; owned
    t_linklist *lines;  // newest first; owned
    t_linklist *views;  // link order; not owned
    t_object *box;      // the box holding the patcher, or null
    t_atom_long loadbang_stamp;
    t_rect defrect;
    t_symbol *title, *name, *filename;
    short path;
    t_atom_long boxidcounter;
    t_object *controller;
    t_qelem *redrawqelem;
    // Names whose parameter variables connect once the event that named
    // their boxes is over: one queue element per patcher, so that loading
    // many named boxes keeps the main queue short.
    t_qelem *pvarqelem;
    std::vector<t_symbol *> *pvarpending;
    t_hashtab *varnames;  // scripting name -> box (values not owned)
    t_atom_long varnamecount; // names in varnames (its own count walks every slot)
    // Per name base: the first suffix n for which base[n] may be free (every
    // base[1] .. base[n-1] is held); made on the first clash.
    std::unordered_map<std::string, t_atom_long> *namehints;
    std::unordered_map<t_symbol *, t_object *> *ids; // box id -> box, the index of look-ups
    // Old box id or scripting name -> the one that replaced it on a clash;
    // only while logging.  A hash map, so that pasting many boxes costs no
    // more per box as the log fills.
    std::unordered_map<t_symbol *, t_symbol *> *namechangelog;
    t_linklist *newboxlog;   // only while logging; items not owned
    t_object *saved_P, *saved_B;
    t_object *newestbox;
    jpatcher_legacyfont *font;
    t_object *lastline;
    t_atom_long creationhidden;
    t_atom_long linecount;
    double pasteoffset[2];
    t_object *vismessages;
    char beingfreed, locked, noedit, abstraction, cansave, bglocked, compiled, freed;
    t_object *assoc;
    double gridsize[2];
    double boxscale, fontscale;
    double inlettargetwidth, inletscaleratio, iocornersize;
    t_atom_long toolbarheight;
    char presentation, openinpresentation, toolbarvisible, importing, converted, freebangdone, bulkupdate;
    char outletsdisabled;
    t_atom_long bgcount;
    t_symbol *globalpatchername;
    t_symbol *patcherid;
    t_linklist *pvars; // not owned
    std::vector<jpatcher_obtrusiveerror> *obtrusive;
    t_uint32 boxtempmask;
    t_atom_long boxtemplevel;
    t_atom_long fileversion;
    double zoomfactor;
    t_atom_long cleanserial;
    // The state behind the class's attributes and the rest of the initial
    // values (jpatcher_initdefaults).
    t_jrgba bgcolor, editing_bgcolor, edit_framecolor, locked_iocolor, unlocked_iocolor;
    t_jrgba default_plcolor, default_sigplcolor, default_matrixplcolor;
    // Box drawing defaults: inlet height, inlet top offset, outlet height,
    // outlet bottom offset, corner size, border thickness; then the border
    // and fill colours.
    double boxdrawing[6];
    t_jrgba boxbordercolor, boxfillcolor;
    t_atom_long boxanimatetime;
    char enablehscroll, enablevscroll, gridonopen, gridsnaponopen, imprint, savingdefault, save_frozen_text;
    char allowmod, dragging, visited;
    t_symbol *toolbarid, *default_fontname, *defaultfocusbox, *sourcefilename;
    double default_fontsize;
    t_atom_long default_fontface;
    t_object *collective;
    t_rect openrect;
    double inletinset, devicewidth, deviceheight;
    t_linklist *boxlisteners; // made on the first listener; items not owned
    t_object *nextloadbang, *dspchain;
    char loadqueued; // in the loadbang queue or in a part of it being served
    t_linklist *dependencies;
    t_object *dependencylist, *filewatcher;
    // Set while the constructor runs; with nestdepth, the depth it is made
    // at, which stands for its place until a box holds it (see depth.cpp).
    char constructing;
    t_atom_long nestdepth;
};

namespace zam_jpatcher {

// Makes a folder the default folder for as long as it lives (while a
// patcher's file or pasted text makes its boxes, so that what they name is
// found beside the patcher first), then puts the earlier default folder
// list back. Nothing moves for folder 0 or the folder already the default.
class ScopedDefaultFolder {
public:
    explicit ScopedDefaultFolder(short folder);
    ~ScopedDefaultFolder();
    ScopedDefaultFolder(const ScopedDefaultFolder &) = delete;
    ScopedDefaultFolder &operator=(const ScopedDefaultFolder &) = delete;

private:
    struct _pathlink *m_saved = nullptr;
    bool m_moved = false;
};

extern t_class *s_jpatcher_class;
extern t_hashtab *s_patcherid_to_patcher; // patcher id -> patcher (not owned)

t_class *patcher_class();
// Installs the patcher library's answers to the kernel's hooks
// (kernel_hooks.cpp); jpatcher_api_init calls it.
void install_kernel_hooks();
// Puts the old text format's check on the receivers of loaded files
// (oldtext.cpp).
void install_oldtext_check();
// False while old text is pasted into p for a box the paste did not make:
// a paste changes only what it adds.
bool oldtext_may_change(t_object *p, t_object *box);
// The class destructor.
void *jpatcher_free(t_jpatcher *x);
// Frees what the attribute state owns (box listeners, dependencies, the
// file watcher) and drops the patcher's global name.
void release_attr_state(t_jpatcher *x);
bool is_patcher(const void *x);
// The table of global patcher names (null once the quit task freed it),
// and freeing it.
t_hashtab *globalpatchernames();
void free_globalpatchernames();
inline t_object *atom_obj(const t_atom *a) { return static_cast<t_object *>(atom_getobj(a)); }
inline t_jpatcher *P(t_object *p) { return is_patcher(p) ? reinterpret_cast<t_jpatcher *>(p) : nullptr; }

// The items of a list in order, read once (a walk by index would cost
// the length of the list for every item).
inline std::vector<t_object *> items_of(t_linklist *l) {
    std::vector<t_object *> out;
    if (!l) return out;
    out.reserve(static_cast<size_t>(linklist_getsize(l)));
    for (void *o = linklist_getindex(l, 0); o;) {
        out.push_back(static_cast<t_object *>(o));
        void *next = nullptr;
        linklist_next(l, o, &next);
        o = next;
    }
    return out;
}

// Calls every box of the patcher, back-most first, safely against removal
// of the current box.
template <class F> void each_box(t_jpatcher *x, F f) {
    if (!x || !x->boxes) return;
    for (t_object *b : items_of(x->boxes)) f(b);
}

// The patchers directly below a box (the object's "subpatcher" answers).
std::vector<t_object *> subpatchers_of(t_object *box);
// Whether o has a "subpatcher" method of the (index, argument) form.
bool answers_subpatcher(t_object *o);

// The patcher's controller: it owns the patcher's undo history.
t_object *controller_new(t_object *patcher);
// A successful save or load: the current state is the clean one.
void mark_clean(t_jpatcher *x);

// The file format's part of the patcher (jpatcherlib/patcher/patcherfile.cpp):
// the release of the settings the file stores (the dependency entries),
// and the messages "newobject", "newpatchline" and "appendtodictionary".
void filesettings_free(t_jpatcher *x);
void fileformat_addmethods(t_class *c);
// The patcher's client of the shared watcher of its file follows a new
// file name (jpatcherlib/patcher/housekeeping.cpp): replaced when its file
// differs, made for a file in a folder on disk, and started.
void follow_file(t_jpatcher *x, t_symbol *name, short path);
// The patcher's "notify": a changed object default reaches the patcher and
// its boxes; the selection of one of several views tinges the others.
void housekeeping_notify(t_jpatcher *x, t_symbol *msg, t_object *sender, void *data);
// jpatcher_pastefromdictionary for the clipboard's pastes: a cord is made
// only between two boxes that this paste made, so that pasted cords never
// reach boxes the patcher already held (whose ids a pasted cord may name
// when its own box could not be made).
t_zam_err paste_own_cords(t_object *p, t_object *d);

} // namespace zam_jpatcher

// Services of the parts of the patcher library built later: each is weak
// here (jpatcherlib/patcher/patcher_links.cpp) and replaced by its owner.
ZAM_EXTERN_C_BEGIN
ZAM_EXPORT t_object *parameter_get_hub_for_patcher(t_object *p, t_atom_long create);
ZAM_EXPORT t_object *defaults_getinstance(void);
// Dirty state: tells the patcher, and the enclosing ones up to the first
// with a file of its own, that its modified state may have changed.
ZAM_EXPORT void jpatcher_updatedirty(t_object *p);
// Boxes: a rectangle by selector, the text of the text field (null when
// the box has none).
ZAM_EXPORT t_zam_err jbox_get_rect_for_sym(t_object *box, t_symbol *which, t_rect *r);
ZAM_EXPORT t_zam_err jbox_set_rect_for_sym(t_object *box, t_symbol *which, t_rect *r);
ZAM_EXPORT const char *jbox_get_text(t_object *box);
ZAM_EXTERN_C_END
