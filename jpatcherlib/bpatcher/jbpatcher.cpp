// The embedded-patcher box "bpatcher" (include/zam/zam_jbpatcher.h): its
// attributes and messages, finding and loading its patcher by name,
// building it from embedded contents, putting a patcher in place while
// keeping the box's cords, the embed switch with its undo record, the
// offset, the background, hit tests, drops and the context menu.  The
// components that show the inner patcher in the parent's views are the
// editor's (jpatcherlib/editor/bpatcher/).
#include "jpatcherlib/bpatcher/bpatcher_internal.h"

#include "core/files/loadhooks_internal.h"
#include "jpatcherlib/box/box_internal.h"
#include "jpatcherlib/editor/bpatcher/bpatchercomponent.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jdrag.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_housekeeping.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpopupmenu.h"
#include "zam/zam_loader_patcher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using zam_editor::BPatcherComponent;

namespace {

// Selector and attribute symbols used throughout the code, looked up once so that messages and
// names can be compared by pointer instead of by text.
struct Syms {
    t_symbol *box = gensym("box");
    t_symbol *nobox = gensym("nobox");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *P = gensym("#P");
    t_symbol *BP = gensym("#BP");
    t_symbol *none = gensym("<none>");
    t_symbol *empty = gensym("");
    t_symbol *patcher = gensym("patcher");
    t_symbol *arguments = gensym("arguments");
    t_symbol *name = gensym("name");
    t_symbol *args = gensym("args");
    t_symbol *embed = gensym("embed");
    t_symbol *offset = gensym("offset");
    t_symbol *border = gensym("border");
    t_symbol *bgcolor = gensym("bgcolor");
    t_symbol *bgmode = gensym("bgmode");
    t_symbol *noscroll = gensym("noscroll");
    t_symbol *enablehscroll = gensym("enablehscroll");
    t_symbol *enablevscroll = gensym("enablevscroll");
    t_symbol *zoomfactor = gensym("zoomfactor");
    t_symbol *patcherdictionary = gensym("patcherdictionary");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *attr_modified = gensym("attr_modified");
    t_symbol *getname = gensym("getname");
    t_symbol *imbed = gensym("imbed");
    t_symbol *setclass = gensym("setclass");
    t_symbol *clearclass = gensym("clearclass");
    t_symbol *filename = gensym("filename");
    t_symbol *appendtodictionary = gensym("appendtodictionary");
    t_symbol *vis = gensym("vis");
    t_symbol *patcherview = gensym("patcherview");
    t_symbol *setcontainedcomponent = gensym("setcontainedcomponent");
    t_symbol *patcherrole = gensym("patcher");
    t_symbol *helpfile = gensym("helpfile");
    t_symbol *drag_replace = gensym("drag_replace");
    t_symbol *s_long = gensym("long");
    t_symbol *s_char = gensym("char");
    t_symbol *s_symbol = gensym("symbol");
    t_symbol *s_atom = gensym("atom");
    t_symbol *s_float64 = gensym("float64");
    t_symbol *s_object = gensym("object");
};
const Syms &syms() {
    // A function-local static: the table is built at the first call, not at program start, and
    // later calls reuse it. A symbol added to Syms needs no other set-up.
    static const Syms s;
    return s;
}

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
// Size of the local buffers that take a copy of a patcher name before it is searched for or put
// into a menu label. m_drag_replace also passes it as the length limit of the dropped text.
constexpr size_t kNameCopy = 2048;

// Null until initclass has registered the class; jbpatcher_new refuses to make a box while it is
// null.
t_class *s_class = nullptr;

t_object *O(t_jbpatcher *x) { return &x->b_box.b_ob; }
t_object *parent_of(t_jbpatcher *x) { return x->b_box.b_patcher; }
// The patcher shown, or null. b_object alone cannot answer this, because an empty box is set as
// its own object (become_empty); haspatcher tells the two cases apart, so it must change together
// with b_object.
t_object *inner(t_jbpatcher *x) { return x->haspatcher ? x->b_box.b_object : nullptr; }
bool is_patcher(t_object *o) { return o && object_classname(o) == syms().jpatcher; }
bool named(t_symbol *s) { return s && s != syms().empty && s != syms().none; }

// Returns a copy of the list, so a callback that adds or drops a component while a caller loops
// does not disturb the loop. The pointers themselves are still the listed ones: a component
// deleted during the loop would leave a stale entry.
std::vector<BPatcherComponent *> components(t_jbpatcher *x) {
    std::vector<BPatcherComponent *> out;
    if (!x->componentlist) return out;
    for (t_atom_long i = 0, n = linklist_getsize(x->componentlist); i < n; i++)
        if (auto *c = static_cast<BPatcherComponent *>(linklist_getindex(x->componentlist, i))) out.push_back(c);
    return out;
}

// There is at most one component for a parent view, which m_newpatcherview ensures, so the first
// match is the answer. Null means this box has no component in that view.
BPatcherComponent *component_for(t_jbpatcher *x, t_object *parentview) {
    for (BPatcherComponent *c : components(x))
        if (c->getParentPatcherview() == parentview) return c;
    return nullptr;
}

// ---- The embedding chain. ----
//
// "#BP" heads the chain of boxes made with "embed" on.  A file loaded for
// a box starts a chain of its own (the enclosing text's chain waits on a
// stack and comes back afterwards); a box leaves every chain when it is
// freed, and the end of the outermost load empties the chain.

std::vector<t_jbpatcher *> s_waiting_chains;

// The chain's head lives in the thing of "#BP"; the code below works on a
// copy and stores it back.
struct ChainHead {
    // The cast back from the stored object pointer relies on b_box, and b_ob inside it, standing
    // at the very start of t_jbpatcher. Moving either would break the chain.
    t_jbpatcher *get() const { return reinterpret_cast<t_jbpatcher *>(syms().BP->s_thing); }
    void set(t_jbpatcher *x) const { syms().BP->s_thing = x ? &x->b_box.b_ob : nullptr; }
};

void chain_push(t_jbpatcher *x) {
    // The newest box becomes the head and points to the one before it: with B at the head, pushing
    // C gives C, then B. The link is set before the head moves, since it is read from the old
    // head.
    x->nextinchain = ChainHead().get();
    ChainHead().set(x);
}

void unlink_from(t_jbpatcher *&head, t_jbpatcher *x) {
    // Walks the address of each link rather than the boxes, so taking out the head needs no
    // special case: the first link is the caller's head variable itself. The removed box keeps its
    // own nextinchain, which the caller must reset.
    for (t_jbpatcher **link = &head; *link; link = &(*link)->nextinchain)
        if (*link == x) {
            *link = x->nextinchain;
            break;
        }
}

void chain_unlink(t_jbpatcher *x) {
    t_jbpatcher *head = ChainHead().get();
    unlink_from(head, x);
    ChainHead().set(head);
    // A box can be freed while a file is being loaded for another box, when its own chain is
    // waiting on the stack. Those heads are searched too, or a waiting chain would come back
    // holding a freed box.
    for (t_jbpatcher *&head : s_waiting_chains) unlink_from(head, x);
    x->nextinchain = nullptr;
}

void chain_clear() {
    for (t_jbpatcher *b = ChainHead().get(); b;) {
        // The next box is read before the link is cut. Cutting the links, and not just dropping
        // the head, keeps a box from pointing at a neighbour that may be freed later.
        t_jbpatcher *next = b->nextinchain;
        b->nextinchain = nullptr;
        b = next;
    }
    ChainHead().set(nullptr);
}

void chain_loadstep(zam_loader::LoadStep step, void *) {
    if (step == zam_loader::LoadStep::Ended) chain_clear();
}

// ---- Cords and ports. ----

struct BaggedLines {
    // The box's cords, taken out of the parent by jpatcher_baglines: n atoms whose objects belong
    // to this bag until release frees them. There is no destructor, so a path that has filled the
    // bag must end in restore or release.
    t_atom_long n = 0;
    t_atom *atoms = nullptr;
    void restore(t_object *parent) {
        if (parent && n > 0) jpatcher_restorelines(parent, n, atoms);
        // Released in either case, so the bag is emptied even when there is no parent to put the
        // cords back into.
        release();
    }
    void release() {
        for (t_atom_long i = 0; i < n; i++)
            if (atom_gettype(atoms + i) == A_OBJ)
                if (auto *d = static_cast<t_object *>(atom_getobj(atoms + i))) object_free(d);
        if (atoms) sysmem_freeptr(atoms);
        // With the count at 0 and the pointer null, a second release finds nothing to free.
        n = 0;
        atoms = nullptr;
    }
};

void detach_components(t_jbpatcher *x) {
    // Attaching to null takes the components off the present patcher, which must happen before
    // that patcher is freed. They stay in the list, and jbpatcher_setpatcher attaches them to the
    // next one.
    for (BPatcherComponent *c : components(x)) c->attachToPatcher(nullptr);
}

// The placeholder ports the empty box grew for its cords go, with the
// cords (the caller has bagged them).
void drop_own_ports(t_jbpatcher *x) {
    t_object *o = O(x);
    // The cords go first because they are tied to the ports freed below.
    if (t_object *parent = parent_of(x)) jpatcher_freeconnectedlines(parent, o);
    // Each object_free is expected to take the port off the head of the list, which is what ends
    // the loop. The guard stops it after 100000 rounds should the head not move.
    for (int guard = 0; o->o_inlet && guard < 100000; guard++) object_free(reinterpret_cast<t_object *>(o->o_inlet));
    for (int guard = 0; o->o_outlet && guard < 100000; guard++) object_free(reinterpret_cast<t_object *>(o->o_outlet));
    // Run once the lists are empty, so that the box's port information matches the ports it now
    // has.
    jbox_io(&x->b_box);
}

// The patcher in place goes (with the cords to its ports); the box holds
// nothing until the caller puts something there.
void free_inner(t_jbpatcher *x) {
    t_object *old = inner(x);
    if (!old) return;
    // The box lets go of the patcher before it is freed: with haspatcher at 0, inner() answers
    // null to anything called back during object_free, which therefore cannot reach the dying
    // patcher through this box.
    jbox_setinlet(O(x), nullptr);
    x->haspatcher = 0;
    object_free(old);
}

void become_empty(t_jbpatcher *x) {
    // The empty state is the box as its own object, with b_bogus set and haspatcher 0.
    // jbpatcher_new sets up the same state by hand, so a change here belongs there too.
    jbox_set_object(O(x), O(x));
    x->b_box.b_bogus = 1;
    x->haspatcher = 0;
    jbox_io(&x->b_box);
    jbox_redraw(&x->b_box);
}

// A patcher may be adopted when no box or parent has it and it does not
// hold this box's patcher (which would make the box hold itself).
bool adoptable(t_jbpatcher *x, t_object *p) {
    if (jpatcher_get_box(p) || jpatcher_get_parentpatcher(p)) return false;
    t_object *parent = parent_of(x);
    return !parent || zam_box::may_hold(parent, p);
}

// ---- Arguments. ----

// The ten "#" arguments of a load from at most nine given atoms.
void pad_args(long argc, t_atom *argv, t_atom *out) {
    // n goes in as the number of atoms wanted. The given count is clamped before the cast to
    // short, since a larger long would wrap to a wrong or negative count: 40000 becomes 32767
    // instead of -25536.
    short n = LOADER_ARGCOUNT;
    const short given = static_cast<short>(std::clamp<long>(argc, 0, 32767));
    argpad(given, argv, &n, out);
}

// The box's own arguments as given to a load: none for one empty atom.
long load_argc(t_jbpatcher *x) {
    // One atom of type A_NOTHING is how an empty argument list can look in the attribute's
    // storage. It counts as no arguments, so the load gets padding alone and not an empty first
    // argument.
    if (x->argc == 1 && atom_gettype(x->args) == A_NOTHING) return 0;
    return static_cast<long>(std::clamp<t_atom_long>(x->argc, 0, JBPATCHER_MAXARGS));
}

// Puts a load's result in place; an object that is no patcher was made
// for this box alone and goes once refused.
void adopt_loaded(t_jbpatcher *x, t_object *result) {
    // Afterwards inner(x) tells whether the result was taken: jbpatcher_setpatcher reports a
    // refusal only by leaving it out. A null result is passed on as well and empties the box.
    jbpatcher_setpatcher(x, result);
    if (result && inner(x) != result) object_free(result);
}

// ---- Attributes. ----

t_zam_err noscroll_get(t_jbpatcher *x, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -4;
    // noscroll is the reverse of lockeddragscroll and has no storage of its own: lockeddragscroll
    // 0 reads as noscroll 1. It carries no "save" mark, so what is saved is lockeddragscroll.
    atom_setlong(*argv, x->lockeddragscroll == 0 ? 1 : 0);
    *argc = 1;
    return 0;
}
t_zam_err noscroll_set(t_jbpatcher *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    x->lockeddragscroll = atom_getlong(argv) == 0 ? 1 : 0;
    return 0;
}

t_zam_err patcherdictionary_get(t_jbpatcher *x, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -4;
    // Each read builds a new dictionary with the present contents, and the reference passes to the
    // caller in the atom. An empty box gives an empty dictionary rather than an error.
    // jbpatcher_doreplace uses this attribute to record contents for undo.
    t_object *d = dictionary_new();
    if (!d) return -4;
    if (t_object *p = inner(x)) object_method(p, syms().appendtodictionary, d);
    atom_setobj(*argv, d);
    *argc = 1;
    return 0;
}
t_zam_err patcherdictionary_set(t_jbpatcher *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv || atom_gettype(argv) != A_OBJ) return -1;
    auto *d = static_cast<t_object *>(atom_getobj(argv));
    // Anything but a dictionary is turned away before the box is touched, so a bad value leaves
    // the present contents in place.
    if (!d || object_classname(d) != syms().dictionary) return -1;
    jbpatcher_fromdictionary(x, d);
    return 0;
}

// An offset must be finite: a shift to infinity shows nothing and could
// not be saved.
t_zam_err offset_set(t_jbpatcher *x, t_object *, t_atom_long argc, t_atom *argv) {
    // Both coordinates are needed; a single number is refused and the old offset stays. The values
    // are checked before either is stored, so the pair is never half changed.
    if (argc < 2 || !argv) return -1;
    const double ox = atom_getfloat(argv), oy = atom_getfloat(argv + 1);
    if (!std::isfinite(ox) || !std::isfinite(oy)) {
        object_error(O(x), "offset %g %g refused: an offset must be finite", ox, oy);
        return -1;
    }
    x->offset[0] = ox;
    x->offset[1] = oy;
    return 0;
}

t_zam_err embed_set(t_jbpatcher *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    const t_atom_long on = atom_getlong(argv) ? 1 : 0;
    // Setting the value it already has does nothing. Without this, switching off an embed that is
    // already off would reload the file.
    if (on == x->embed) return 0;
    // Stored before any contents are made or loaded, because jbpatcher_setpatcher reads embed to
    // decide whether the new patcher counts as a file instance.
    x->embed = on;
    object_attr_setdisabled(O(x), syms().name, on);
    if (on) {
        // An empty box still needs contents to edit once embedded, so a patcher is made from an
        // empty dictionary. If that fails, p is null and the box stays empty.
        if (!inner(x)) {
            t_object *d = dictionary_new();
            t_atom a;
            atom_setobj(&a, d);
            auto *p = d ? static_cast<t_object *>(object_new_typed(syms().nobox, syms().jpatcher, 1, &a)) : nullptr;
            if (d) object_free(d);
            adopt_loaded(x, p);
        }
        // From here the contents belong to the box: they no longer count as an instance of a file,
        // and the path kept in the patcher is cleared.
        x->isfileinstance = 0;
        if (t_object *p = inner(x)) {
            object_method(p, syms().clearclass);
            if (t_jpatcher *jp = zam_jpatcher::P(p)) jp->path = 0;
        }
    } else {
        // Switching off goes back to the named file and drops the embedded contents. The undo flag
        // of 1 has them recorded first, since edits made while embedded exist nowhere else.
        jbpatcher_doreplace(x, x->name, 1);
    }
    return 0;
}

// ---- Messages. ----

void *m_notify(t_jbpatcher *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    const Syms &y = syms();
    // While jbpatcher_new reads the attributes from the dictionary, changes must not act: a name
    // arriving there would load the file before the other attributes, such as args, are in place.
    // The constructor loads once afterwards.
    if (!x->attrsready) return nullptr;
    if (msg == y.attr_modified && data) {
        auto *attr = static_cast<t_object *>(data);
        auto *name = static_cast<t_symbol *>(object_method(attr, y.getname));
        // Changes of the box's own attributes are handled here. A change from another sender
        // matters only for zoomfactor, which comes from the parent views the box attached itself
        // to in m_newpatcherview.
        if (sender == O(x)) {
            if (name == y.name) {
                // The last argument asks for an undo record only when the contents can have been
                // edited. An unmodifiable file instance can simply be loaded again by name.
                jbpatcher_doreplace(x, x->name, jbpatcher_hasmodifiablepatcher(x));
            } else if (name == y.offset) {
                for (BPatcherComponent *c : components(x)) c->updateOffset();
            } else if (name == y.args) {
                // New arguments take effect only by a reload, which would throw away edits in a
                // modifiable patcher. There the user gets a notice instead; an unmodifiable one is
                // reloaded at once without an undo record.
                if (jbpatcher_hasmodifiablepatcher(x)) {
                    if (t_object *parent = parent_of(x))
                        jpatcher_error_obtrusive(parent, O(x), "args will be updated when patcher is reloaded");
                } else {
                    jbpatcher_doreplace(x, x->name, 0);
                }
            } else if (name == y.border) {
                for (BPatcherComponent *c : components(x)) c->resized();
                jbox_redraw(&x->b_box);
            } else if (name == y.enablehscroll || name == y.enablevscroll) {
                for (BPatcherComponent *c : components(x))
                    if (t_object *v = c->getPatcherview()) {
                        object_attr_setchar(v, y.enablehscroll, x->enablehscroll);
                        object_attr_setchar(v, y.enablevscroll, x->enablevscroll);
                    }
            } else if (name == y.bgcolor || name == y.bgmode) {
                jbpatcher_updatebgcolor(x);
            }
        } else if (name == y.zoomfactor) {
            jbpatcher_notifyzoom(x, static_cast<t_object *>(sender));
        }
    }
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jbox_notify(&x->b_box, s, msg, sender, data)));
}

void *m_mousedown(t_jbpatcher *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    const bool both = (modifiers & ZAM_MODIFIER_COMMAND) && (modifiers & ZAM_MODIFIER_SHIFT);
    // Dragging the contents takes both Command and Shift. In a locked view it also needs
    // lockeddragscroll, while in an unlocked view the keys are enough.
    if (!both || !(x->lockeddragscroll || !patcherview_get_locked(view))) return nullptr;
    x->dragstart[0] = pt.x;
    x->dragstart[1] = pt.y;
    x->dragging = 1;
    jmouse_setcursor(view, O(x), JMOUSE_CURSOR_DRAGGINGHAND);
    return nullptr;
}

void *m_mousedrag(t_jbpatcher *x, t_object *, t_pt pt, t_atom_long) {
    if (!x->dragging) return nullptr;
    // The offset moves by the step since the last event, and the start point then moves along.
    // With offset 10 and start 50, a drag to 53 gives offset 13 and start 53, and a further drag
    // to 55 gives 15. Without resetting the start, earlier steps would be added again.
    jbpatcher_setoffset(x, x->offset[0] + pt.x - x->dragstart[0], x->offset[1] + pt.y - x->dragstart[1]);
    char text[128];
    std::snprintf(text, sizeof text, "X Offset %ld, Y Offset %ld", static_cast<long>(x->offset[0]),
                  static_cast<long>(x->offset[1]));
    jclue_writetext(0, "Move bpatcher Contents", text);
    x->dragstart[0] = pt.x;
    x->dragstart[1] = pt.y;
    return nullptr;
}

void *m_mouseup(t_jbpatcher *x, t_object *view, t_pt, t_atom_long) {
    if (!x->dragging) return nullptr;
    jmouse_setcursor(view, O(x), JMOUSE_CURSOR_ARROW);
    x->dragging = 0;
    return nullptr;
}

t_atom_long m_hittest(t_jbpatcher *x, t_object *view, t_pt pt) {
    t_object *p = inner(x);
    // A result of 1 means the box itself is hit. An answer of 0 is given only with clickthrough on
    // and nothing of the inner patcher under the point; each case that cannot be tested, such as a
    // missing component, counts as a hit.
    if (!p) return 1;
    if (x->lockeddragscroll && (jkeyboard_getcurrentmodifiers() & (ZAM_MODIFIER_COMMAND | ZAM_MODIFIER_SHIFT)))
        return 1;
    if (!x->clickthrough) return 1;
    BPatcherComponent *c = component_for(x, view);
    t_object *innerview = c ? c->getPatcherview() : nullptr;
    if (!innerview) return 1;
    t_atom_long result = 0, part = 0;
    t_object *box = nullptr;
    // The point is moved into the inner patcher's coordinates by taking the offset away: x 30 with
    // an offset of 10 tests x 20 inside.
    if (jpatcher_hittest(p, innerview, pt.x - x->offset[0], pt.y - x->offset[1], &result, &box, &part) != 0)
        return 1;
    return result != 0 ? 1 : 0;
}

void *m_paint(t_jbpatcher *, t_object *) { return nullptr; }

void *m_pop(t_jbpatcher *x, t_atom_long) {
    t_object *newest = g_zam_newest;
    // Only a patcher the reader has just finished, which nothing holds or
    // shows, can become the contents; anything else leaves the box empty.
    if (newest && is_patcher(newest)) {
        t_linklist *views = jpatcher_getviewlist(newest);
        if (!adoptable(x, newest) || (views && linklist_getsize(views) > 0)) newest = nullptr;
    }
    jbpatcher_setpatcher(x, newest);
    // The global reference is cleared only when the box really took the patcher. After a refusal
    // it stays, so the patcher is not lost without an owner.
    if (newest && inner(x) == newest) g_zam_newest = nullptr;
    // The box has its answer now and leaves the chain, so the next "pop" goes to the box behind
    // it. With C, then B in the chain, a pop for C leaves B as the head.
    t_jbpatcher *head = ChainHead().get();
    if (head == x) head = x->nextinchain;
    else unlink_from(head, x);
    ChainHead().set(head);
    x->nextinchain = nullptr;
    return nullptr;
}

void *m_jsave(t_jbpatcher *x, t_object *d) {
    // Only embedded contents are written into the parent's file. A box that shows a file saves
    // just its attributes, the name among them, and loads the file again when opened.
    if (!d || !x->embed) return nullptr;
    if (t_object *p = inner(x)) object_method(p, syms().appendtodictionary, d);
    return nullptr;
}

void *m_replace(t_jbpatcher *x, t_symbol *name) {
    jbpatcher_doreplace(x, name, 0);
    return nullptr;
}

void *m_pupdate(t_jbpatcher *x, void *, void *) {
    if (x->embed || !named(x->name)) return nullptr;
    // Reloads from the name, path and type found last time, without a new search. A failed load
    // gives null, which empties the box through adopt_loaded.
    t_object *result = jbpatcher_load(x, x->name->s_name, x->path, x->filetype, load_argc(x), x->args);
    if (!result) error("bpatcher: error loading patcher %s", x->name->s_name);
    adopt_loaded(x, result);
    return nullptr;
}

void *m_setpatcher(t_jbpatcher *x, t_object *p) {
    jbpatcher_setpatcher(x, p);
    return nullptr;
}

void *m_pname(t_jbpatcher *x) {
    return const_cast<char *>(named(x->name) ? x->name->s_name : "bpatcher");
}

void *m_contextmenu(t_jbpatcher *x, t_atom_long *n, t_symbol **labels) {
    if (!n) return nullptr;
    t_object *p = inner(x);
    const char *nm = x->name ? x->name->s_name : "";
    // The menu calls this in two ways. With *n at 0 it asks for the items: the labels are filled
    // in, if wanted, and *n becomes 2. With *n at 1 or 2 it carries out that item, so item 1 is
    // labels[0].
    if (*n == 0) {
        if (!p) return nullptr;
        char a[kNameCopy + 64], b[kNameCopy + 64];
        if (x->isfileinstance && !x->embed) std::snprintf(a, sizeof a, "Open Original \"%s\"", nm);
        else std::snprintf(a, sizeof a, "New Patcher With Contents of \"%s\"", nm);
        std::snprintf(b, sizeof b, "New View of \"%s\"", nm);
        if (labels) {
            labels[0] = gensym(a);
            labels[1] = gensym(b);
        }
        *n = 2;
        return nullptr;
    }
    if (!p) return nullptr;
    if (*n == 1) {
        if (x->isfileinstance && !x->embed) {
            if (auto *opened = static_cast<t_object *>(fileload(nm, x->path))) object_method(opened, syms().vis);
            return nullptr;
        }
        // The contents cannot be opened from a file here, so they are copied: written to a
        // dictionary and pasted into a new default patcher. The box's own patcher is left as it
        // is.
        t_object *fresh = jpatcher_newdefault();
        t_object *d = fresh ? dictionary_new() : nullptr;
        if (d) {
            object_method(p, syms().appendtodictionary, d);
            if (t_object *ctl = jpatcher_get_controller(fresh)) jpatchercontroller_pastefromdictionary(ctl, d, 0);
            object_free(d);
        }
    } else if (*n == 2) {
        t_atom a;
        atom_setobj(&a, p);
        if (auto *v = static_cast<t_object *>(object_new_typed(syms().nobox, syms().patcherview, 1, &a)))
            object_method(v, syms().vis);
    }
    return nullptr;
}

void *m_newpatcherview(t_jbpatcher *x, t_object *view) {
    // A second call for the same view must not make another component, because component_for would
    // find only the first.
    if (!view || component_for(x, view)) return nullptr;
    auto *c = new BPatcherComponent(x, view);
    object_method(view, syms().setcontainedcomponent, O(x), static_cast<juce::Component *>(c));
    linklist_append(x->componentlist, c);
    // An empty box leaves the component unattached; jbpatcher_setpatcher attaches it when a
    // patcher arrives.
    if (inner(x)) c->attachToPatcher(inner(x));
    // Attaching to the view brings its attribute changes to m_notify, which follows the view's
    // zoom. m_freepatcherview undoes this.
    object_attach_byptr(O(x), view);
    return nullptr;
}

void *m_freepatcherview(t_jbpatcher *x, t_object *view) {
    if (!view) return nullptr;
    object_detach_byptr(O(x), view);
    if (BPatcherComponent *c = component_for(x, view)) linklist_chuckobject(x->componentlist, c);
    return nullptr;
}

void *m_recreate(t_jbpatcher *x, t_object *view, t_symbol *msg) {
    t_jpatcher *p = zam_jpatcher::P(inner(x));
    BPatcherComponent *c = component_for(x, view);
    t_object *innerview = c ? c->getPatcherview() : nullptr;
    if (!p || !innerview) return nullptr;
    // Passes the message on to the boxes inside, with the inner view that belongs to this parent
    // view rather than the parent view itself. Boxes without such a method are skipped.
    for (t_object *b : zam_jpatcher::items_of(p->boxes))
        if (zgetfn(b, msg)) object_method(b, msg, innerview);
    return nullptr;
}
void *m_recreate_vis(t_jbpatcher *x, t_object *view) { return m_recreate(x, view, gensym("recreate_vis")); }
void *m_recreate_invis(t_jbpatcher *x, t_object *view) { return m_recreate(x, view, gensym("recreate_invis")); }

void *m_acceptsdrag_unlocked(t_jbpatcher *x, t_object *drag, t_object *) {
    if (!drag) return nullptr;
    if (!jdrag_matchdragrole(drag, syms().patcherrole, 0) && !jdrag_matchdragrole(drag, syms().helpfile, 0))
        return nullptr;
    // Offers the drop under the "drag_replace" message, which m_drag_replace answers. The two
    // names must stay the same, or the drop would be accepted and then have no handler.
    jdrag_add(drag, O(x), syms().drag_replace, "Set Patcher", nullptr);
    return reinterpret_cast<void *>(1);
}

void *m_dragtarget(t_jbpatcher *x, t_atom_long flag) { return flag ? x->b_box.b_object : O(x); }

void *m_drag_replace(t_jbpatcher *x, t_object *drag, void *index, t_object *) {
    const char *text = drag ? jdrag_getitemstring(drag, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(index)), 0,
                                                  static_cast<t_atom_long>(kNameCopy))
                            : nullptr;
    t_object *parent = parent_of(x);
    t_object *ctl = parent ? jpatcher_get_controller(parent) : nullptr;
    if (!text || !*text || !ctl) return nullptr;
    jpatchercontroller_begintransaction(ctl, "dragpatcher");
    t_atom box, value;
    atom_setobj(&box, O(x));
    atom_setsym(&value, gensym(text));
    // The name is set as an attribute through the parent's controller, inside a transaction,
    // instead of calling jbpatcher_doreplace. The load then follows from the attribute's change in
    // m_notify, and the command is in the transaction where jbpatcher_doreplace looks for it.
    jpatchercontroller_setattr(ctl, 1, &box, syms().name, 1, &value);
    jpatchercontroller_endtransaction(ctl);
    return nullptr;
}

void *m_updatepath(t_jbpatcher *x) {
    if (!x->isfileinstance || x->path <= 0 || !named(x->name)) return nullptr;
    char buf[kNameCopy];
    std::snprintf(buf, sizeof buf, "%s", x->name->s_name);
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS, &count);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended_flags(buf, &path, &type, types, count, LOCATEFILE_NOCOLLECTIVES) == 0 && path <= 0)
        x->path = path;
    return nullptr;
}

// ---- Class. ----

void add(t_class *c, t_object *a) {
    // An attribute the class did not take has no owner and is freed here.
    if (a && class_addattr(c, a) != 0) object_free(a);
}
void meta(t_class *c, const char *attr, const char *key, t_symbol *type, const char *text) {
    class_attr_addattr_parse(c, attr, key, type, 0, text);
}
// The texts are parsed into atoms, so a label of several words carries quotes of its own to remain
// one symbol; "Offset" needs none. A null style leaves that entry out.
void shown(t_class *c, const char *attr, const char *label, const char *category, const char *style) {
    const Syms &y = syms();
    meta(c, attr, "label", y.s_symbol, label);
    meta(c, attr, "category", y.s_symbol, category);
    if (style) meta(c, attr, "style", y.s_symbol, style);
}

#define OFF(f) static_cast<t_atom_long>(offsetof(t_jbpatcher, f))

// Most attributes are plain storage at an offset in the box, without a setter; what a change has
// to do is done in m_notify. An attribute added here that must act on a change needs a branch
// there or a setter.
void add_attributes(t_class *c) {
    const Syms &y = syms();
    add(c, attr_offset_array_new("offset", y.s_float64, 2, 0, nullptr, as_method(offset_set), 0, OFF(offset)));
    shown(c, "offset", "Offset", "Appearance", nullptr);
    meta(c, "offset", "default", y.s_atom, "0. 0.");
    meta(c, "offset", "save", y.s_long, "1");
    add(c, attr_offset_new("border", y.s_long, 0, nullptr, nullptr, OFF(border)));
    shown(c, "border", "Border", "Appearance", "onoff");
    meta(c, "border", "default", y.s_atom, "0");
    meta(c, "border", "save", y.s_long, "1");
    meta(c, "border", "paint", y.s_long, "1");
    add(c, attr_offset_new("name", y.s_symbol, 0, nullptr, nullptr, OFF(name)));
    shown(c, "name", "\"Patcher File\"", "Patcher", "patcher");
    meta(c, "name", "order", y.s_long, "1");
    meta(c, "name", "default", y.s_atom, "<none>");
    meta(c, "name", "save", y.s_long, "1");
    // The first offset is the field that receives the number of atoms, the second the array
    // itself. load_argc reads that number, so args beyond it are leftovers.
    add(c, attr_offset_array_new("args", y.s_atom, JBPATCHER_MAXARGS, 0, nullptr, nullptr, OFF(argc), OFF(args)));
    shown(c, "args", "\"Argument(s)\"", "Patcher", "text_large");
    meta(c, "args", "order", y.s_long, "2");
    meta(c, "args", "save", y.s_long, "1");
    // embed has a setter because the switch has to compare the old and the new value, and m_notify
    // sees only the new one.
    add(c, attr_offset_new("embed", y.s_long, 0, nullptr, as_method(embed_set), OFF(embed)));
    shown(c, "embed", "\"Embed Patcher in Parent\"", "Patcher", "onoff");
    meta(c, "embed", "order", y.s_long, "3");
    meta(c, "embed", "default", y.s_atom, "0");
    meta(c, "embed", "save", y.s_long, "1");
    add(c, attr_offset_array_new("bgcolor", y.s_float64, 4, 0, nullptr, nullptr, 0, OFF(bgcolor)));
    shown(c, "bgcolor", "\"Background Color\"", "Color", "rgba");
    meta(c, "bgcolor", "default", y.s_atom, "1. 1. 1. 1.");
    meta(c, "bgcolor", "save", y.s_long, "1");
    meta(c, "bgcolor", "paint", y.s_long, "1");
    add(c, attr_offset_new("bgmode", y.s_char, 0, nullptr, nullptr, OFF(bgmode)));
    shown(c, "bgmode", "\"Background Mode\"", "Appearance", "enumindex");
    // The order of these names fixes the numbers: 0 transparent, 1 the patcher's own colour, 2 the
    // box's bgcolor. jbpatcher_updatebgcolor tests for the same numbers.
    meta(c, "bgmode", "enumvals", y.s_atom, "Transparent \"Patcher Background Color\" \"Override Background Color\"");
    meta(c, "bgmode", "default", y.s_atom, "0");
    meta(c, "bgmode", "save", y.s_long, "1");
    add(c, attr_offset_new("lockeddragscroll", y.s_long, 0, nullptr, nullptr, OFF(lockeddragscroll)));
    shown(c, "lockeddragscroll", "\"Enable Drag-Scrolling when Locked\"", "Behavior", "onoff");
    meta(c, "lockeddragscroll", "default", y.s_atom, "0");
    meta(c, "lockeddragscroll", "save", y.s_long, "1");
    add(c, attr_offset_new("clickthrough", y.s_long, 0, nullptr, nullptr, OFF(clickthrough)));
    shown(c, "clickthrough", "Click-through", "Behavior", "onoff");
    meta(c, "clickthrough", "default", y.s_atom, "0");
    meta(c, "clickthrough", "save", y.s_long, "1");
    add(c, attr_offset_new("enablehscroll", y.s_char, 0, nullptr, nullptr, OFF(enablehscroll)));
    shown(c, "enablehscroll", "\"Enable Horizontal Scrollbar\"", "Behavior", "onoff");
    meta(c, "enablehscroll", "default", y.s_atom, "0");
    meta(c, "enablehscroll", "save", y.s_long, "1");
    add(c, attr_offset_new("enablevscroll", y.s_char, 0, nullptr, nullptr, OFF(enablevscroll)));
    shown(c, "enablevscroll", "\"Enable Vertical Scrollbar\"", "Behavior", "onoff");
    meta(c, "enablevscroll", "default", y.s_atom, "0");
    meta(c, "enablevscroll", "save", y.s_long, "1");
    add(c, attribute_new("noscroll", y.s_long, 0, as_method(noscroll_get), as_method(noscroll_set)));
    meta(c, "noscroll", "invisible", y.s_long, "1");
    add(c, attribute_new("patcherdictionary", y.s_object, 0, as_method(patcherdictionary_get),
                         as_method(patcherdictionary_set)));
    meta(c, "patcherdictionary", "invisible", y.s_long, "1");
}

void add_methods(t_class *c) {
    class_addmethod(c, as_method(jbpatcher_stdargs), "stdargs", A_CANT, 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(c, as_method(m_mousedrag), "mousedrag", A_CANT, 0);
    class_addmethod(c, as_method(m_mouseup), "mouseup", A_CANT, 0);
    class_addmethod(c, as_method(m_hittest), "hittest", A_CANT, 0);
    class_addmethod(c, as_method(m_paint), "paint", A_CANT, 0);
    class_addmethod(c, as_method(m_pop), "pop", A_DEFLONG, 0);
    class_addmethod(c, as_method(m_jsave), "jsave", A_CANT, 0);
    class_addmethod(c, as_method(m_replace), "replace", A_SYM, 0);
    class_addmethod(c, as_method(m_pupdate), "pupdate", A_CANT, 0);
    class_addmethod(c, as_method(m_setpatcher), "setpatcher", A_CANT, 0);
    class_addmethod(c, as_method(m_pname), "pname", A_CANT, 0);
    class_addmethod(c, as_method(m_contextmenu), "contextmenu", A_CANT, 0);
    class_addmethod(c, as_method(m_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(m_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, as_method(m_recreate_vis), "recreate_vis", A_CANT, 0);
    class_addmethod(c, as_method(m_recreate_invis), "recreate_invis", A_CANT, 0);
    class_addmethod(c, as_method(m_acceptsdrag_unlocked), "acceptsdrag_unlocked", A_CANT, 0);
    class_addmethod(c, as_method(m_dragtarget), "dragtarget", A_CANT, 0);
    class_addmethod(c, as_method(m_drag_replace), "drag_replace", A_CANT, 0);
    class_addmethod(c, as_method(m_updatepath), "updatepath", A_CANT, 0);
}

} // namespace

void zam_bpatcher::initclass() {
    if (s_class) return;
    t_class *c = class_new("bpatcher", as_method(jbpatcher_new), as_method(jbpatcher_free), sizeof(t_jbpatcher), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    // The inlets are the inner patcher's: the box is no inlet of its own.
    c->c_noinlet = 1;
    add_attributes(c);
    add_methods(c);
    // patching_rect is not among the attributes added above but comes with jbox_initclass, so its
    // default can be set only after that call.
    meta(c, "patching_rect", "default", syms().s_atom, "0. 0. 128. 128.");
    if (class_register(syms().box, c) != 0) {
        class_free(c);
        return;
    }
    // Set only once registration has succeeded. After a failure it stays null, so no boxes are
    // made and a later call tries again.
    s_class = c;
    zam_loader::add_loadhook(chain_loadstep);
    zam_editor::bpatcher_holder_initclass();
}

extern "C" {

void *jbpatcher_new(t_symbol *, long argc, t_atom *argv) {
    const Syms &y = syms();
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !s_class) return nullptr;
    t_object *parent = nullptr;
    // The parent patcher has to be in the dictionary under "#P"; without one no box is made.
    if (dictionary_getobject(d, y.P, &parent) != 0 || !parent) return nullptr;
    auto *x = static_cast<t_jbpatcher *>(object_alloc(s_class));
    if (!x) return nullptr;
    // The fields are given values before jbox_new because a failure there frees the object, and
    // jbpatcher_free reads the chain link, haspatcher and the component list.
    x->argc = 0;
    x->componentlist = linklist_new();
    if (x->componentlist) linklist_flags(x->componentlist, ZAM_ITEM_REF);
    t_jpatcher *pp = zam_jpatcher::P(parent);
    x->path = pp ? pp->path : 0;
    x->dragstart[0] = x->dragstart[1] = 0;
    x->dragging = 0;
    x->isfileinstance = 0;
    x->nextinchain = nullptr;
    x->haspatcher = 0;
    x->name = y.none;
    x->bgcolor = {1, 1, 1, 1};
    if (jbox_new(&x->b_box, 0x20046, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(O(x), O(x));
    x->b_box.b_bogus = 1;
    x->b_box.b_useimagebuffer = 0;
    x->attrsready = 0;
    attr_dictionary_process(x, d);
    x->attrsready = 1;
    x->savedbgcolor = x->bgcolor;
    t_object *pd = nullptr;
    // Contents in the dictionary win over the name: a box that has both is built from the
    // dictionary and its file is not read. This comes after the attributes, since args and embed
    // shape how the contents are made.
    if (dictionary_getdictionary(d, y.patcher, &pd) == 0 && pd) jbpatcher_fromdictionary(x, pd);
    else if (named(x->name)) jbpatcher_doreplace(x, x->name, 0);
    jbox_ready(&x->b_box);
    if (x->embed) {
        chain_push(x);
        x->isfileinstance = 0;
    }
    return x;
}

void jbpatcher_free(t_jbpatcher *x) {
    if (!x) return;
    // Done first, so that no chain can hand a freed box to a later "pop" or link.
    chain_unlink(x);
    // Setting null frees the inner patcher while the box is still whole. It walks the component
    // list, so the list is freed only further down.
    jbpatcher_setpatcher(x, nullptr);
    jbox_free(&x->b_box);
    if (x->componentlist) object_free(x->componentlist);
    x->componentlist = nullptr;
}

t_zam_err jbpatcher_stdargs(t_object *d, t_symbol *, long argc, t_atom *argv) {
    const Syms &y = syms();
    // Turns the positional arguments of the older text form into dictionary entries. For example
    // 20 30 128 64 -10 0 foo 3 5 7 gives patching_rect 20. 30. 128. 64., offset -10. 0., name foo,
    // border 1, embed 1, noscroll 0 and args 5 7. Fewer than six atoms are refused before anything
    // is written.
    if (!d || argc < 6 || !argv) return -1;
    t_atom r[4], o[2];
    for (int i = 0; i < 4; i++) atom_setfloat(r + i, static_cast<double>(atom_getlong(argv + i)));
    for (int i = 0; i < 2; i++) atom_setfloat(o + i, static_cast<double>(atom_getlong(argv + 4 + i)));
    // An entry already there is deleted before the new one is added, here and below, so the
    // positional value replaces it.
    dictionary_deleteentry(d, y.patching_rect);
    dictionary_appendatoms(d, y.patching_rect, 4, r);
    dictionary_deleteentry(d, y.offset);
    dictionary_appendatoms(d, y.offset, 2, o);
    long at = 6;
    if (argc == at) return 0;
    if (atom_gettype(argv + at) == A_SYM) {
        dictionary_deleteentry(d, y.name);
        dictionary_appendsym(d, y.name, atom_getsym(argv + at));
        at++;
    }
    if (at >= argc) return 0;
    // The first integer after the optional name is read as flags and not as an argument: bit 0 is
    // border, bit 1 embed, bit 2 noscroll. A value of 5 therefore means border and noscroll
    // without embed. Any other type here already starts args.
    if (atom_gettype(argv + at) == A_LONG) {
        const t_atom_long flags = atom_getlong(argv + at);
        dictionary_deleteentry(d, y.border);
        dictionary_appendlong(d, y.border, flags & 1);
        dictionary_deleteentry(d, y.embed);
        dictionary_appendlong(d, y.embed, (flags >> 1) & 1);
        dictionary_deleteentry(d, y.noscroll);
        dictionary_appendlong(d, y.noscroll, (flags >> 2) & 1);
        at++;
    }
    if (at >= argc) return 0;
    const long rest = std::min<long>(argc - at, JBPATCHER_MAXARGS);
    dictionary_deleteentry(d, y.args);
    dictionary_appendatoms(d, y.args, rest, argv + at);
    return 0;
}

void jbpatcher_setpatcher(t_jbpatcher *x, t_object *p) {
    if (!x) return;
    // The patcher already in place is left alone. Going on would free it and then put the freed
    // object back.
    if (p && p == x->b_box.b_object) return;
    t_object *parent = parent_of(x);
    const bool patcher = p && is_patcher(p) && adoptable(x, p);
    if (!patcher && !inner(x)) {
        // Already empty: the placeholder keeps its ports and cords.
        become_empty(x);
        if (p && !is_patcher(p)) error("what was loaded is not a patcher!");
        else if (p) object_error(O(x), "bpatcher: a patcher that belongs elsewhere or holds this box is refused");
        return;
    }
    // 1. The cords of the box wait, taken off the box, while the old
    // contents go (their ports go with them).
    detach_components(x);
    BaggedLines lines;
    if (parent && jpatcher_baglines(parent, O(x), &lines.n, &lines.atoms) == 0 && lines.n > 0)
        jpatcher_freeconnectedlines(parent, O(x));
    if (inner(x)) free_inner(x);
    else drop_own_ports(x);
    if (!patcher) {
        // 3. Empty: the cords come back to placeholder ports.
        become_empty(x);
        lines.restore(parent);
        if (p && !is_patcher(p)) error("what was loaded is not a patcher!");
        else if (p) object_error(O(x), "bpatcher: a patcher that belongs elsewhere or holds this box is refused");
        return;
    }
    // 2, 3. The new patcher, told its box.
    jpatcher_get_bgcolor(p, &x->savedbgcolor);
    x->b_box.b_bogus = 0;
    x->haspatcher = 1;
    jbox_setinlet(O(x), p);
    // 4, 5.
    if (!x->embed) {
        x->isfileinstance = 1;
        object_method(p, syms().setclass);
    } else {
        x->isfileinstance = 0;
    }
    if (named(x->name)) {
        t_atom a[2];
        atom_setsym(a, x->name);
        // Embedded contents get the name with path 0, since they do not come from a file at that
        // path. Callers that load a file must have set name and path before calling, as
        // jbpatcher_doreplace does.
        atom_setlong(a + 1, x->embed ? 0 : x->path);
        object_method_typed(p, syms().filename, 2, a, nullptr);
    }
    // 6, 7.
    lines.restore(parent);
    for (BPatcherComponent *c : components(x)) c->attachToPatcher(p);
    jbpatcher_updatebgcolor(x);
    jbox_redraw(&x->b_box);
}

void jbpatcher_fromdictionary(t_jbpatcher *x, t_object *d) {
    const Syms &y = syms();
    if (!x || !d) return;
    t_object *pd = nullptr;
    // Both forms are accepted: a dictionary holding the patcher under "patcher", or the patcher's
    // dictionary itself.
    if (dictionary_getdictionary(d, y.patcher, &pd) != 0 || !pd) pd = d;
    if (object_classname(pd) != y.dictionary) {
        jbpatcher_setpatcher(x, nullptr);
        return;
    }
    // A copy: the dictionary given may be kept (an undo record) and read again.
    t_object *copy = dictionary_clone(pd);
    if (!copy) return;
    t_atom args[LOADER_ARGCOUNT];
    pad_args(load_argc(x), x->args, args);
    // The box's present arguments replace those stored with the contents, padded to the full
    // count, so changed args take effect when the contents are rebuilt.
    dictionary_deleteentry(copy, y.arguments);
    dictionary_appendatoms(copy, y.arguments, LOADER_ARGCOUNT, args);
    t_atom a;
    atom_setobj(&a, copy);
    auto *p = static_cast<t_object *>(object_new_typed(y.nobox, y.jpatcher, 1, &a));
    object_free(copy);
    adopt_loaded(x, p);
}

t_object *jbpatcher_load(t_jbpatcher *x, const char *name, short path, t_fourcc type, long argc, t_atom *argv) {
    const Syms &y = syms();
    if (!x || !name) return nullptr;
    t_atom args[LOADER_ARGCOUNT];
    pad_args(argc, argv, args);
    char local[512];
    std::snprintf(local, sizeof local, "%s", name);
    const t_atom_long closed = loader_get_keep_subpatchers_closed();
    // Global loader state is changed for the length of the load: the setting for subpatchers, the
    // thing of "#P", which becomes the box's parent, and the embedding chain. All three are put
    // back below, and there is no return in between that would skip this.
    loader_set_keep_subpatchers_closed(1);
    t_object *savedP = y.P->s_thing;
    y.P->s_thing = parent_of(x);
    // The file's boxes start an embedding chain of their own.
    s_waiting_chains.push_back(ChainHead().get());
    ChainHead().set(nullptr);
    auto *result = static_cast<t_object *>(lowload_type(local, path, type, LOADER_ARGCOUNT, args, 0));
    chain_clear();
    ChainHead().set(s_waiting_chains.back());
    s_waiting_chains.pop_back();
    y.P->s_thing = savedP;
    loader_set_keep_subpatchers_closed(closed);
    return result;
}

void jbpatcher_doreplace(t_jbpatcher *x, t_symbol *name, t_atom_long undo) {
    const Syms &y = syms();
    if (!x) return;
    t_object *parent = parent_of(x);
    // 1. The present contents are recorded just behind the command that
    // replaces them.
    if (inner(x) && parent) {
        t_object *ctl = jpatcher_get_controller(parent);
        t_jundo_commandgroup *g = ctl ? jpatchercontroller_toptransaction(ctl) : nullptr;
        if (g) {
            // The command that is replacing the contents already lies on top of the group. It is
            // taken off, the contents are saved through patcherdictionary, and it goes back on
            // top, which leaves the group as contents, then command. This must run before anything
            // below frees the patcher.
            t_object *taken = nullptr;
            jundo_commandgroup_pop(g, &taken);
            if (undo) {
                t_atom a;
                atom_setobj(&a, O(x));
                jpatchercontroller_saveattr(ctl, g, 1, &a, y.patcherdictionary);
            }
            if (taken) jundo_commandgroup_push(g, taken);
        }
    }
    // 2.
    if (!name || name == y.empty) {
        if (x->name != y.none) x->name = y.none;
        jbpatcher_setpatcher(x, nullptr);
        return;
    }
    if (name == y.none) {
        jbpatcher_setpatcher(x, nullptr);
        return;
    }
    // 3. Located on the search path among the patcher types.
    char buf[kNameCopy];
    std::snprintf(buf, sizeof buf, "%s", name->s_name);
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS, &count);
    short path = 0;
    t_fourcc type = 0;
    // Tried as given first, then without a known suffix. If both searches fail, the box is
    // emptied, but x->name keeps what was asked for, since it is set only further down.
    if (locatefile_extended(buf, &path, &type, types, count) != 0) {
        fileformat_stripsuffix(buf, types, count);
        if (locatefile_extended(buf, &path, &type, types, count) != 0) {
            error("bpatcher: error loading patcher %s", name->s_name);
            jbpatcher_setpatcher(x, nullptr);
            return;
        }
    }
    // When the file found is not in the JSON format, a ".zampat" of the same name in the same
    // folder is preferred: for "lib.v2.pat" only the part after the last dot is cut, giving
    // "lib.v2.zampat". If there is none, the file found is used.
    if (type != kJSON) {
        char alt[kNameCopy];
        std::snprintf(alt, sizeof alt, "%s", buf);
        char *dot = std::strrchr(alt, '.');
        if (dot) *dot = 0;
        // The suffix needs 7 characters and a terminator, 8 in all; a name too long for that skips
        // the check.
        if (std::strlen(alt) + 8 < sizeof alt) {
            std::strcat(alt, ".zampat");
            t_fileinfo info;
            std::memset(&info, 0, sizeof info);
            if (path_fileinfo(alt, path, &info) == 0) {
                std::snprintf(buf, sizeof buf, "%s", alt);
                type = kJSON;
            }
        }
    }
    // 4, 5.
    t_object *result = jbpatcher_load(x, buf, path, type, load_argc(x), x->args);
    if (!result) error("bpatcher: error loading patcher %s", name->s_name);
    // 6.
    x->name = gensym(buf);
    x->path = path;
    x->filetype = type;
    adopt_loaded(x, result);
    // 7.
    t_jpatcher *pp = zam_jpatcher::P(parent);
    // The patcher will be found again if it lies in the parent's folder, or if a new search by
    // name succeeds. A parent with path 0 has no folder to compare with. Otherwise the box works
    // now, but a warning says that the name may not be found later.
    bool reachable = pp && pp->path != 0 && pp->path == path;
    if (!reachable) {
        // The search gets its own copy and its own path and type, so buf still holds the loaded
        // name for the warning.
        char again[kNameCopy];
        std::snprintf(again, sizeof again, "%s", buf);
        short p2 = 0;
        t_fourcc t2 = 0;
        reachable = locatefile_extended(again, &p2, &t2, types, count) == 0;
    }
    if (!reachable) warn("%s: patcher is not in the search path", buf);
}

void jbpatcher_setoffset(t_jbpatcher *x, double ox, double oy) {
    // An offset that is infinite, not a number or the same as before is ignored, so a drag without
    // movement sends no notification.
    if (!x || !std::isfinite(ox) || !std::isfinite(oy) || (x->offset[0] == ox && x->offset[1] == oy)) return;
    x->offset[0] = ox;
    x->offset[1] = oy;
    for (BPatcherComponent *c : components(x)) c->updateOffset();
    // The fields were written directly, not through the attribute, so the notice that the offset
    // changed is sent by hand.
    if (t_object *a = object_attr_get(O(x), syms().offset)) object_notify(O(x), syms().attr_modified, a);
}

void jbpatcher_updatebgcolor(t_jbpatcher *x) {
    if (!x) return;
    // Done before the test for a patcher, so bgcolor is enabled in mode 2 and disabled in the
    // others even while the box is empty.
    object_attr_setdisabled(O(x), syms().bgcolor, x->bgmode == 2 ? 0 : 1);
    t_object *p = inner(x);
    if (!p) return;
    t_jrgba c;
    if (x->bgmode == 1) c = x->savedbgcolor;
    else if (x->bgmode == 2) c = x->bgcolor;
    else c = {x->bgcolor.red, x->bgcolor.green, x->bgcolor.blue, 0};
    jpatcher_set_bgcolor(p, &c);
}

t_atom_long jbpatcher_hasmodifiablepatcher(t_jbpatcher *x) {
    if (!x) return 0;
    // Embedded contents count as modifiable even when the box is empty. Otherwise the inner
    // patcher's allowmod decides, and an empty box gives 0.
    if (x->embed) return 1;
    t_jpatcher *p = zam_jpatcher::P(inner(x));
    return p && p->allowmod ? 1 : 0;
}

void jbpatcher_notifyzoom(t_jbpatcher *x, t_object *parentview) {
    if (!x || !parentview) return;
    BPatcherComponent *c = component_for(x, parentview);
    if (!c) return;
    // The zoom is read from the parent view that changed and given to that view's component alone,
    // since each view of the parent has its own zoom.
    c->zoomTo(object_attr_getfloat(parentview, syms().zoomfactor));
}

t_object *jbpatcher_innerview(t_jbpatcher *x, t_object *parentview) {
    // A null box, a view without a component and a component without an inner view all give null,
    // so callers have one case to check.
    BPatcherComponent *c = x ? component_for(x, parentview) : nullptr;
    return c ? c->getPatcherview() : nullptr;
}

} // extern "C"
