// Arranging the boxes of a patcher (see include/zam/zam_jpatcher_arrange.h):
// marks, references and monikers, moving and sizing with the cords
// following, stacking order, connected cords and applying functions.
#include "jpatcherlib/patcher/arrange_internal.h"
#include "jpatcherlib/patcher/patcher_messages_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"
#include "core/objects/sysmem_internal.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

using namespace zam_jpatcher;

namespace {

// Symbols are interned when this is built, so loops over many boxes and cords compare pointers
// without looking names up again.
struct Syms {
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *presentation_rect = gensym("presentation_rect");
    t_symbol *patching_position = gensym("patching_position");
    t_symbol *type = gensym("type");
    t_symbol *jbox = gensym("jbox");
    t_symbol *jpatchline = gensym("jpatchline");
    t_symbol *id = gensym("id");
    t_symbol *isfirstin = gensym("isfirstin");
    t_symbol *box1 = gensym("box1");
    t_symbol *box2 = gensym("box2");
    t_symbol *outletnum = gensym("outletnum");
    t_symbol *inletnum = gensym("inletnum");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *B = gensym("#B");
    t_symbol *straighten = gensym("straighten");
    t_symbol *offsetmidpoints = gensym("offsetmidpoints");
    t_symbol *background = gensym("background");
};
// The function-local static is built on the first call, so no gensym runs during static
// initialisation, before the symbol table can be relied on.
const Syms &syms() {
    static const Syms s;
    return s;
}

// An unchecked cast: the caller must already know that the object is a box, for instance because
// it came from the patcher's box list.
t_jbox *B(t_object *b) { return reinterpret_cast<t_jbox *>(b); }

// Carries an error code in the pointer that a message method returns, so 0 becomes null and -1 a
// pointer with all its bits set. The value must not be followed.
void *result(t_zam_err e) { return reinterpret_cast<void *>(static_cast<intptr_t>(e)); }

// One bit for each nesting level: level 1 gives 1, level 3 gives 4, level 32 the top bit. Level 0
// and levels above 32 give 0, which the marking functions take to mean that no marks can be made
// or found.
t_uint32 mask_for(t_atom_long level) { return level >= 1 && level <= 32 ? 1u << (level - 1) : 0u; }

bool is_rect_selector(t_symbol *s) { return s == syms().patching_rect || s == syms().presentation_rect; }

// Sets the named rectangle: through the box's attribute when it has one
// (its setter's result), else through the box service.
t_zam_err set_rect(t_object *box, t_symbol *selector, t_rect r) {
    if (object_attr_get(box, selector)) {
        t_atom a[4];
        atom_setfloat(a, r.x);
        atom_setfloat(a + 1, r.y);
        atom_setfloat(a + 2, r.width);
        atom_setfloat(a + 3, r.height);
        // Going through the attribute lets a box class with its own setter have its say, and its
        // error is what the caller sees.
        return object_attr_setvalueof(box, selector, 4, a);
    }
    return jbox_set_rect_for_sym(box, selector, &r);
}

// With any other selector *r is left as it was, which is why callers fill it with zeros
// beforehand.
void get_rect(t_object *box, t_symbol *selector, t_rect *r) {
    if (is_rect_selector(selector)) jbox_get_rect_for_sym(box, selector, r);
}

// Resolves the box atoms after the first `skip` atoms into boxes of the
// patcher, in argument order.
std::vector<t_object *> boxes_of(t_jpatcher *x, long argc, t_atom *argv) {
    // Atoms that resolve to no box of this patcher are dropped, while duplicates stay: a box named
    // twice appears twice. jpatcher_moveboxes counts on that when it shifts midpoints.
    std::vector<t_object *> out;
    if (!argv || argc <= 0) return out;
    const auto all = zam_arrange::box_set(x);
    out.reserve(static_cast<size_t>(argc));
    for (long i = 0; i < argc; i++)
        if (t_object *b = zam_arrange::member_box(x, all, argv + i)) out.push_back(b);
    return out;
}

// The z-order and background messages: mark the boxes, visit a copy of
// the list in the given direction, act once on each marked box.
template <class F> t_zam_err visit_marked(t_object *p, long argc, t_atom *argv, bool fronttoback, F act) {
    t_jpatcher *x = P(p);
    if (!x || !x->boxes) return -1;
    if (argc <= 0 || !argv) return 0;
    // Opens a fresh mark level that closes again when the function returns, so marks set by a
    // caller further out survive.
    zam_arrange::MarkLevel level(x, argc, argv);
    // A copy is needed because act may reorder the very list being visited.
    std::vector<t_object *> order = items_of(x->boxes);
    // The list runs from back to front. Sending B and C to the back of A B C D must take C first,
    // giving C A B D, and then B, giving B C A D; the other order would swap the two.
    if (fronttoback) std::reverse(order.begin(), order.end());
    for (t_object *b : order) {
        if (!level.marked(b)) continue;
        // Boxes named several times in argv set one and the same bit, so each is still acted on
        // once here.
        level.unmark(b);
        act(b);
    }
    return 0;
}

t_zam_err connected_lines(t_object *p, t_atom_long argc, t_atom *argv, t_atom_long *n, t_atom **lines, bool fully) {
    // Both outputs are required and are reset right after this test, so an early return of 0 reads
    // as an empty result with no block to free.
    if (!n || !lines) return -1;
    *n = 0;
    *lines = nullptr;
    t_jpatcher *x = P(p);
    if (!x || !x->lines || argc <= 0 || !argv) return 0;
    zam_arrange::MarkLevel level(x, argc, argv);
    const std::vector<t_object *> all = items_of(x->lines);
    // A cord qualifies with both ends marked when fully is set, otherwise with at least one. A
    // cord from a box to itself passes either way, since both tests look at the same box.
    auto wanted = [&](t_object *l) {
        const bool a = level.marked(jpatchline_get_box1(l)), b = level.marked(jpatchline_get_box2(l));
        return fully ? a && b : a || b;
    };
    // Counts first so that the block can be allocated at its exact size; the second pass must
    // apply the same test or it would write past the end.
    t_atom_long count = 0;
    for (t_object *l : all)
        if (wanted(l)) count++;
    if (!count) return 0;
    // The block passes to the caller, who releases it with sysmem_freeptr as lines_at does. The
    // cords in it still belong to the patcher and come in the order of its list, not of argv.
    auto *out = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(count) * sizeof(t_atom)));
    if (!out) return -4;
    t_atom_long k = 0;
    for (t_object *l : all)
        if (wanted(l)) atom_setobj(out + k++, l);
    *n = count;
    *lines = out;
    return 0;
}

// True when a box at either end of the cord is marked at the patcher's
// current level; *destination tells whether the destination box is.
bool ends_marked(t_jpatcher *x, t_object *line, bool *destination) {
    t_object *b1 = jpatchline_get_box1(line), *b2 = jpatchline_get_box2(line);
    *destination = b2 && (B(b2)->b_tempmark & x->boxtempmask);
    // Outside any mark level the mask is 0, so both tests fail and no cord counts as touched.
    return *destination || (b1 && (B(b1)->b_tempmark & x->boxtempmask));
}

// A cord whose destination box moved: its source outlet is sorted again,
// then the cord is told that its connection changed.
struct Resort {
    // None of these pointers is owned. They must stay valid until the collecting pass is over, so
    // boxes and cords may not be freed in between.
    void *outlet;
    t_object *box1;
    t_object *line;
};

// Updates one cord after a box at one of its ends moved
// (`destination_moved` tells whether the destination box is one).  With
// `later`, a cord whose source outlet needs sorting is added to it rather
// than sorted now, so that a bulk update sorts each outlet once.
void update_line(t_object *line, bool destination_moved, std::vector<Resort> *later = nullptr) {
    // The numbers are brought up to date before anything is sorted or redrawn from them.
    jpatchline_updateinletnum(line, 0);
    jpatchline_updateoutletnum(line, 0);
    t_jpatchline *l = zam_patchline::L(line);
    if (destination_moved && l && l->outlet) {
        if (later) {
            // In this case the cord is straightened and announced below before its outlet is
            // sorted; the caller has to finish the sort and the patchlineupdate itself.
            later->push_back({l->outlet, l->box1, line});
        } else {
            jbox_sort_outlet(l->box1, l->outlet);
            jpatchline_patchlineupdate(line, 2);
        }
    }
    t_atom rv;
    // Runs whichever end moved, whereas the sorting above depends on the destination alone.
    object_method_typed(line, syms().straighten, 0, nullptr, &rv);
    jpatchline_notifychanged(line);
}

} // namespace

namespace zam_arrange {

// A snapshot for fast membership tests. It goes stale once a box is added or removed, which is why
// jpatcher_replace builds a new one for each box.
std::unordered_set<t_object *> box_set(t_jpatcher *x) {
    const std::vector<t_object *> all = items_of(x ? x->boxes : nullptr);
    return std::unordered_set<t_object *>(all.begin(), all.end());
}

t_object *member_box(t_jpatcher *x, const std::unordered_set<t_object *> &boxes, t_atom *a) {
    // Pointers are checked against the list before they are used, so that
    // an atom holding a box that is gone is skipped.
    if (atom_gettype(a) == A_OBJ) {
        t_object *o = atom_obj(a);
        if (!o) return nullptr;
        // The usual case ends here on a comparison of pointers, without reading the object's
        // memory.
        if (boxes.count(o)) return o;
        // Anything else may be a box that is gone: its block is looked at
        // before the object is.
        if (!sysmem_islive(o) || object_classname(o) != syms().dictionary) return nullptr;
    }
    // Symbols reach this point as box ids and dictionaries as monikers. Object atoms that are
    // neither known boxes nor dictionaries have been turned away above.
    t_object *b = jpatcher_boxfromatom(&x->ob, a);
    // Checked again because a moniker may stand for a cord or for the object inside a box, and
    // neither is in the set.
    return b && boxes.count(b) ? b : nullptr;
}

// The push must come first, since it chooses the bit that the two calls after it clear and set. x
// may not be null and has to outlive this object, because the destructor uses it again.
MarkLevel::MarkLevel(t_jpatcher *x, t_atom_long argc, t_atom *argv) : m_x(x) {
    jpatcher_box_pushtemp(&x->ob);
    jpatcher_box_cleartemp(&x->ob);
    jpatcher_box_marktemp(&x->ob, argc, argv);
}

MarkLevel::~MarkLevel() {
    // Clearing has to precede the pop. At level 2 the mask is 2; after the pop it is 1, and a
    // clear made then would wipe the outer level's marks and leave this level's bits on the boxes.
    jpatcher_box_cleartemp(&m_x->ob);
    jpatcher_box_poptemp(&m_x->ob);
}

// Beyond 32 nested levels the mask is 0 and every box reads as unmarked, so nothing is acted on
// there.
bool MarkLevel::marked(t_object *box) const { return box && m_x->boxtempmask && (B(box)->b_tempmark & m_x->boxtempmask); }

void MarkLevel::unmark(t_object *box) const {
    // Removes this level's bit alone: with mask 2, a box holding 3 keeps 1 for the level outside.
    if (box) B(box)->b_tempmark &= ~m_x->boxtempmask;
}

void update_marked_lines(t_jpatcher *x) {
    if (!x || !x->lines || !x->boxtempmask) return;
    std::vector<Resort> later;
    for (t_object *line : items_of(x->lines)) {
        bool destination = false;
        // Cords with a moved destination are gathered in later, so an outlet with ten cords is
        // sorted once below instead of ten times.
        if (ends_marked(x, line, &destination)) update_line(line, destination, &later);
    }
    // Each outlet once, its cords then told in the order they were met.
    std::stable_sort(later.begin(), later.end(), [](const Resort &a, const Resort &b) {
        // std::less gives a total order even over unrelated pointers, which a plain < does not
        // promise; the sort needs one to bring equal outlets together.
        return std::less<void *>()(a.outlet, b.outlet);
    });
    for (size_t i = 0; i < later.size(); i++) {
        // The cords are now grouped by outlet. For outlets P, P, Q the sort runs at i = 0 and i =
        // 2, each time before the first cord of that outlet is told.
        if (i == 0 || later[i].outlet != later[i - 1].outlet) jbox_sort_outlet(later[i].box1, later[i].outlet);
        jpatchline_patchlineupdate(later[i].line, 2);
    }
}

} // namespace zam_arrange

extern "C" {

// ---- Temporary marks. ----

void jpatcher_box_pushtemp(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return;
    x->boxtemplevel++;
    // The counter goes on past 32 even though the mask is then 0, so that pushes and pops stay
    // paired and coming back to level 32 restores its bit.
    x->boxtempmask = mask_for(x->boxtemplevel);
    // A new level starts with no box marked.
    jpatcher_box_cleartemp(p);
}

void jpatcher_box_poptemp(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return;
    // A pop without a push stays at level 0. Bits that were not cleared beforehand remain on the
    // boxes until the next push to the same level clears them.
    if (x->boxtemplevel > 0) x->boxtemplevel--;
    x->boxtempmask = mask_for(x->boxtemplevel);
}

void jbox_cleartemp(t_object *box, t_boxtempinfo *info) {
    // info carries the patcher because the bit to clear depends on that patcher's current level.
    t_jpatcher *x = info ? P(info->patcher) : nullptr;
    if (box && x) B(box)->b_tempmark &= ~x->boxtempmask;
}

void jbox_counttemp(t_object *box, t_boxtempinfo *info) {
    if (box && info && jpatcher_box_checktemp(info->patcher, box)) info->count++;
}

void jpatchline_cleartemp(t_object *line, t_boxtempinfo *) {
    // A cord has a single flag instead of a bit per level, so its marks do not nest and a second
    // user would overwrite those of the first. The info argument plays no part.
    if (t_jpatchline *l = zam_patchline::L(line)) l->tempmark = 0;
}

void jpatchline_counttemp(t_object *line, t_boxtempinfo *info) {
    t_jpatchline *l = zam_patchline::L(line);
    if (l && info && l->tempmark) info->count++;
}

void jpatcher_box_cleartemp(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || !x->boxes || !x->boxtempmask) return;
    const t_uint32 keep = ~x->boxtempmask;
    // Walks the list in place, without a copy, because the loop changes nothing but marks. next
    // starts as null, so the walk ends if linklist_next supplies nothing.
    for (void *o = linklist_getindex(x->boxes, 0); o;) {
        B(static_cast<t_object *>(o))->b_tempmark &= keep;
        void *next = nullptr;
        linklist_next(x->boxes, o, &next);
        o = next;
    }
}

void jpatcher_box_marktemp(t_object *p, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x) return;
    // The mask is 0 before any push and also beyond 32 levels; in both cases there is no bit to
    // set.
    if (!x->boxtempmask) {
        bug("jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!");
        return;
    }
    if (argc <= 0 || !argv) return;
    // Adds to the marks already made at this level, so several calls build up one selection until
    // it is cleared.
    const auto all = zam_arrange::box_set(x);
    for (t_atom_long i = 0; i < argc; i++)
        if (t_object *b = zam_arrange::member_box(x, all, argv + i)) B(b)->b_tempmark |= x->boxtempmask;
}

t_atom_long jpatcher_box_checktemp(t_object *p, t_object *box) {
    t_jpatcher *x = P(p);
    return x && box && x->boxtempmask && (B(box)->b_tempmark & x->boxtempmask) ? 1 : 0;
}

void jpatcher_box_settemp(t_object *p, t_object *box, t_atom_long flag) {
    t_jpatcher *x = P(p);
    // The box is not looked up in the patcher's list as jpatcher_box_marktemp does, so the caller
    // must pass a valid box.
    if (!x || !box || !x->boxtempmask) return;
    if (flag) B(box)->b_tempmark |= x->boxtempmask;
    else B(box)->b_tempmark &= ~x->boxtempmask;
}

void jpatcher_patchline_cleartemp(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return;
    for (t_object *l : items_of(x->lines)) jpatchline_cleartemp(l, nullptr);
}

void jpatcher_patchline_marktemp(t_object *p, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || !x->lines || argc <= 0 || !argv) return;
    const std::vector<t_object *> all = items_of(x->lines);
    const std::unordered_set<t_object *> lines(all.begin(), all.end());
    for (t_atom_long i = 0; i < argc; i++) {
        if (atom_gettype(argv + i) != A_OBJ) continue;
        t_object *o = atom_obj(argv + i);
        // Something that is not one of the patcher's cords may be a moniker for one. The result is
        // tested against the set again on the next line, since a moniker can just as well name a
        // box.
        if (o && !lines.count(o) && object_classname(o) == syms().dictionary) o = jpatcher_objectformoniker(p, o);
        if (o && lines.count(o)) zam_patchline::L(o)->tempmark = 1;
    }
}

// ---- References and monikers. ----

t_object *jpatcher_boxfromatom(t_object *p, t_atom *a) {
    if (!P(p) || !a) return nullptr;
    // A symbol is taken as a box id.
    if (atom_gettype(a) == A_SYM) return jpatcher_getboxfromid(p, atom_getsym(a));
    if (atom_gettype(a) != A_OBJ) return nullptr;
    t_object *o = atom_obj(a);
    if (!o) return nullptr;
    if (object_classname(o) == syms().dictionary) return jpatcher_objectformoniker(p, o);
    // Any other object is returned as it came, with no check that it is a box or belongs to this
    // patcher; member_box makes that check on the result.
    return o;
}

t_object *jpatcher_objectformoniker(t_object *p, t_object *moniker) {
    const Syms &y = syms();
    if (!P(p) || !moniker) return nullptr;
    t_symbol *type = nullptr;
    if (dictionary_getsym(moniker, y.type, &type) != 0) return nullptr;
    if (type == y.jbox) {
        t_symbol *id = nullptr;
        if (dictionary_getsym(moniker, y.id, &id) != 0 || !id) return nullptr;
        t_object *box = jpatcher_getboxfromid(p, id);
        t_atom_long firstin = 0;
        // isfirstin marks a moniker made for the object inside the box, so that object is returned
        // in place of the box. jpatcher_monikerforobject writes the entry.
        if (box && dictionary_getlong(moniker, y.isfirstin, &firstin) == 0 && firstin) return jbox_get_object(box);
        return box;
    }
    if (type == y.jpatchline) {
        t_symbol *id1 = nullptr, *id2 = nullptr;
        t_atom_long outlet = 0, inlet = 0;
        // A cord is identified by its two box ids with an outlet and an inlet number; if one of
        // the four is missing there is no way to find it.
        if (dictionary_getsym(moniker, y.box1, &id1) != 0 || dictionary_getsym(moniker, y.box2, &id2) != 0 ||
            dictionary_getlong(moniker, y.outletnum, &outlet) != 0 ||
            dictionary_getlong(moniker, y.inletnum, &inlet) != 0)
            return nullptr;
        t_object *b1 = jpatcher_getboxfromid(p, id1), *b2 = jpatcher_getboxfromid(p, id2);
        // Both boxes must still exist, and a cord must still join exactly this outlet and inlet;
        // otherwise the moniker resolves to null.
        return b1 && b2 ? jpatcher_getpatchline(p, b1, outlet, b2, inlet) : nullptr;
    }
    return nullptr;
}

t_object *jpatcher_getjboxfromobj(t_object *, t_object *o) {
    if (!o) return nullptr;
    void *box = nullptr;
    // The box is the entry the object holds under "#B". The patcher argument is not used, so the
    // box found may belong to a different patcher.
    if (object_obex_lookup(o, syms().B, reinterpret_cast<t_object **>(&box)) != 0) return nullptr;
    return static_cast<t_object *>(box);
}

t_object *jpatcher_monikerforobject(t_object *p, t_object *o) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || !o) return nullptr;
    // The caller owns the dictionary that is returned and has to free it.
    t_object *d = dictionary_new();
    if (!d) return nullptr;
    if (t_jpatchline *l = zam_patchline::L(o)) {
        dictionary_appendsym(d, y.type, y.jpatchline);
        dictionary_appendsym(d, y.box1, l->box1 ? jbox_get_id(l->box1) : gensym(""));
        dictionary_appendlong(d, y.outletnum, l->outletnum);
        dictionary_appendsym(d, y.box2, l->box2 ? jbox_get_id(l->box2) : gensym(""));
        dictionary_appendlong(d, y.inletnum, l->inletnum);
    } else {
        t_symbol *id = nullptr;
        bool firstin = false;
        // Asking the list first settles whether o is itself a box here; other objects are tried
        // through an "id" attribute of their own.
        if (x->boxes && linklist_objptr2index(x->boxes, o) >= 0) {
            id = jbox_get_id(o);
        } else if (object_attr_get(o, y.id)) {
            id = object_attr_getsym(o, y.id);
        }
        // What still has no id may be the object inside a box. It borrows that box's id, and
        // firstin records the detour so that jpatcher_objectformoniker leads back to the object
        // and not to the box.
        if (!id || id == gensym("")) {
            t_object *box = jpatcher_getjboxfromobj(p, o);
            id = box ? jbox_get_id(box) : nullptr;
            firstin = id != nullptr;
        }
        if (!id) {
            object_free(d);
            return nullptr;
        }
        dictionary_appendsym(d, y.type, y.jbox);
        dictionary_appendsym(d, y.id, id);
        if (firstin) dictionary_appendlong(d, y.isfirstin, 1);
    }
    // Set last, after all entries have been appended.
    dictionary_readonly(reinterpret_cast<t_dictionary *>(d), 1);
    return d;
}

// ---- Moving and sizing. ----

t_zam_err jpatcher_movebox(t_object *p, t_object *box, t_symbol *selector, double dx, double dy) {
    // Only the two rectangle selectors are accepted; get_rect would leave r at zero for others,
    // and the box would be placed from there.
    if (!P(p) || !box || !is_rect_selector(selector)) return -1;
    t_rect r = {0, 0, 0, 0};
    get_rect(box, selector, &r);
    r.x += dx;
    r.y += dy;
    return set_rect(box, selector, r);
}

t_zam_err jpatcher_sizebox(t_object *p, t_object *box, t_symbol *selector, double dw, double dh) {
    if (!P(p) || !box || !is_rect_selector(selector)) return -1;
    t_rect r = {0, 0, 0, 0};
    get_rect(box, selector, &r);
    // The top left corner stays put: 100 by 22 with dw -10 and dh 0 becomes 90 by 22. No smallest
    // size is imposed here; that is left to whatever receives the rectangle.
    r.width += dw;
    r.height += dh;
    return set_rect(box, selector, r);
}

void jpatcher_offsetlines(t_object *line, t_offset_lines_data *data) {
    t_jpatchline *l = zam_patchline::L(line);
    // Applies to cords that leave data->box and have midpoints; without a trail there is no shape
    // to keep.
    if (!l || !data || l->box1 != data->box || !l->trail || l->trail->count <= 0) return;
    for (t_atom_long i = 0; i < data->count; i++) {
        if (data->boxes[i] != l->box2) continue;
        t_atom a[2], rv;
        atom_setfloat(a, data->dx);
        atom_setfloat(a + 1, data->dy);
        object_method_typed(line, syms().offsetmidpoints, 2, a, &rv);
        // Leaves after the first match, so a destination listed twice in data->boxes shifts the
        // midpoints once per call.
        return;
    }
}

t_zam_err jpatcher_moveboxes(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    // The arguments are the selector, dx, dy and at least one box, so fewer than four atoms cannot
    // form a request.
    if (!x || argc < 4 || !argv) return -1;
    t_symbol *selector = atom_getsym(argv);
    const double dx = atom_getfloat(argv + 1), dy = atom_getfloat(argv + 2);
    std::vector<t_object *> boxes = boxes_of(x, argc - 3, argv + 3);
    if (boxes.empty()) return 0;
    const bool patching = selector == syms().patching_rect;
    // The cords are brought up to date once, after every box has moved.
    const bool ownbulk = !x->bulkupdate;
    // If an outer caller has already begun a bulk update, that caller ends it; finishing here
    // would update the cords before its remaining changes are made.
    if (ownbulk) jpatcher_beginbulkupdate(p);
    t_zam_err err = 0;
    // A box listed twice moves twice. The error returned is that of the last box.
    for (t_object *b : boxes) err = jpatcher_movebox(p, b, selector, dx, dy);
    if (patching && x->lines) {
        // One pass over the cords: a cord with midpoints from a moved box
        // to a moved box keeps its shape, shifted once per move of its
        // source box.
        std::unordered_map<t_object *, int> moved;
        // Counts the moves of each box: one listed twice with dx 5 travels 10, and the midpoints
        // of its cords must then be shifted by 5 twice as well.
        for (t_object *b : boxes) moved[b]++;
        for (t_object *l : items_of(x->lines)) {
            t_jpatchline *c = zam_patchline::L(l);
            // A cord with just one end moved is passed over: its midpoints stay where they are
            // while its ends follow the boxes.
            if (!c || !c->trail || c->trail->count <= 0 || !moved.count(c->box2)) continue;
            auto it = moved.find(c->box1);
            if (it == moved.end()) continue;
            t_object *dest = c->box2;
            t_offset_lines_data data = {p, dx, dy, c->box1, 1, &dest};
            for (int k = 0; k < it->second; k++) jpatcher_offsetlines(l, &data);
        }
    }
    // Comes after the midpoints have been shifted, so the cords are brought up to date with their
    // final shape.
    if (ownbulk) jpatcher_finishbulkupdate(p);
    return err;
}

t_zam_err jpatcher_sizeboxes(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || argc < 4 || !argv) return -1;
    t_symbol *selector = atom_getsym(argv);
    // A selector that names no rectangle is accepted quietly here, whereas jpatcher_moveboxes
    // returns -1 for it.
    if (!is_rect_selector(selector)) return 0;
    const double dw = atom_getfloat(argv + 1), dh = atom_getfloat(argv + 2);
    const std::vector<t_object *> boxes = boxes_of(x, argc - 3, argv + 3);
    if (boxes.empty()) return 0;
    const bool ownbulk = !x->bulkupdate;
    if (ownbulk) jpatcher_beginbulkupdate(p);
    for (t_object *b : boxes) jpatcher_sizebox(p, b, selector, dw, dh);
    if (ownbulk) jpatcher_finishbulkupdate(p);
    return 0;
}

void jpatcher_setoffset(t_object *p, double x, double y) {
    if (t_jpatcher *j = P(p)) {
        j->pasteoffset[0] = x;
        j->pasteoffset[1] = y;
    }
}

void jpatcher_getoffset(t_object *p, t_pt *pt) {
    t_jpatcher *j = P(p);
    if (!pt) return;
    // Without a patcher the offset is 0, 0, so the caller gets defined values either way.
    pt->x = j ? j->pasteoffset[0] : 0;
    pt->y = j ? j->pasteoffset[1] : 0;
}

void jpatcher_offsetobject(t_object *p, t_object *box) {
    t_jpatcher *x = P(p);
    // With no offset set there is nothing to add, and the setters and their notifications are
    // spared.
    if (!x || !box || (x->pasteoffset[0] == 0 && x->pasteoffset[1] == 0)) return;
    const Syms &y = syms();
    if (object_attr_get(box, y.patching_position)) {
        t_atom_long n = 0;
        t_atom *v = nullptr;
        if (object_attr_getvalueof(box, y.patching_position, &n, &v) == 0 && n >= 2 && v) {
            t_atom a[2];
            atom_setfloat(a, atom_getfloat(v) + x->pasteoffset[0]);
            atom_setfloat(a + 1, atom_getfloat(v + 1) + x->pasteoffset[1]);
            object_attr_setvalueof(box, y.patching_position, 2, a);
        }
        // Stands outside the test above so that the atoms are released even when fewer than two
        // came back.
        if (v) sysmem_freeptr(v);
    } else {
        // Without the attribute the fields are changed directly, so no setter takes part.
        B(box)->b_patching_rect.x += x->pasteoffset[0];
        B(box)->b_patching_rect.y += x->pasteoffset[1];
    }
    t_rect r = {0, 0, 0, 0};
    get_rect(box, y.presentation_rect, &r);
    // A presentation rectangle with no width or no height is not treated as a placed one and stays
    // where it is.
    if (r.width != 0 && r.height != 0) {
        r.x += x->pasteoffset[0];
        r.y += x->pasteoffset[1];
        set_rect(box, y.presentation_rect, r);
    }
}

void jpatchline_updateifconnected_func(t_object *line, t_object *box) {
    if (!line || !box) return;
    t_object *b1 = jpatchline_get_box1(line), *b2 = jpatchline_get_box2(line);
    // For a cord from the box to itself the box counts as the destination, so its outlet is
    // sorted. No list is passed, so the sort happens at once.
    if (b1 == box || b2 == box) update_line(line, b2 == box);
}

void jpatchline_updateifboxmarked_func(t_object *line, t_object *p) {
    t_jpatcher *x = P(p);
    if (!line || !x || !x->boxtempmask) return;
    bool destination = false;
    if (ends_marked(x, line, &destination)) update_line(line, destination);
}

void jpatcher_updateconnectedlines(t_object *p, t_object *box) {
    t_jpatcher *x = P(p);
    if (!x || !box) return;
    // Each cord is handled separately, so an outlet with several cords to this box is sorted once
    // per cord. When many boxes move, update_marked_lines does the work with fewer sorts.
    for (t_object *l : items_of(x->lines)) jpatchline_updateifconnected_func(l, box);
}

// ---- Stacking order and the background layer. ----

t_zam_err jpatcher_bringtofront(t_object *p, t_symbol *, long argc, t_atom *argv) {
    // In list order, bringing A and B of A B C to the front gives B C A and then C A B, so A stays
    // behind B.
    return visit_marked(p, argc, argv, false, [](t_object *b) { jbox_bringtofront(b); });
}

t_zam_err jpatcher_sendtoback(t_object *p, t_symbol *, long argc, t_atom *argv) {
    return visit_marked(p, argc, argv, true, [](t_object *b) { jbox_sendtoback(b); });
}

t_zam_err jpatcher_bringforward(t_object *p, t_symbol *, long argc, t_atom *argv) {
    return visit_marked(p, argc, argv, false, [](t_object *b) { jbox_bringforward(b); });
}

t_zam_err jpatcher_sendbackward(t_object *p, t_symbol *, long argc, t_atom *argv) {
    return visit_marked(p, argc, argv, true, [](t_object *b) { jbox_sendbackward(b); });
}

static void set_background(t_object *box, char way) { jbox_set_background(box, way); }

t_zam_err jpatcher_includebg(t_object *p, t_symbol *, long argc, t_atom *argv) {
    return visit_marked(p, argc, argv, true, [](t_object *b) { set_background(b, 1); });
}

t_zam_err jpatcher_excludebg(t_object *p, t_symbol *, long argc, t_atom *argv) {
    return visit_marked(p, argc, argv, true, [](t_object *b) { set_background(b, 0); });
}

// ---- Connected cords. ----

t_zam_err jpatcher_getsemiconnectedlines(t_object *p, t_atom_long argc, t_atom *argv, t_atom_long *n, t_atom **lines) {
    return connected_lines(p, argc, argv, n, lines, false);
}

t_zam_err jpatcher_getfullyconnectedlines(t_object *p, t_atom_long argc, t_atom *argv, t_atom_long *n,
                                          t_atom **lines) {
    return connected_lines(p, argc, argv, n, lines, true);
}

// ---- Applying a function. ----

void jpatcher_applyfunc(t_object *item, t_applydata *data) {
    if (item && data && data->fn) data->fn(item, data->a1, data->a2, data->a3);
}

void jpatcher_applytoboxes(t_object *p, t_jpatcher_applyfn fn, void *a1, void *a2, void *a3) {
    t_jpatcher *x = P(p);
    if (!x || !x->boxes || !fn) return;
    t_applydata data = {fn, a1, a2, a3};
    // Visits a copy, so fn may take its own box off the list. It must not free a box still to
    // come, whose pointer the copy would keep.
    for (t_object *b : items_of(x->boxes)) jpatcher_applyfunc(b, &data);
}

void jpatcher_applytolines(t_object *p, t_jpatcher_applyfn fn, void *a1, void *a2, void *a3) {
    t_jpatcher *x = P(p);
    if (!x || !x->lines || !fn) return;
    t_applydata data = {fn, a1, a2, a3};
    for (t_object *l : items_of(x->lines)) jpatcher_applyfunc(l, &data);
}

// ---- The patcher's messages. ----

ZAM_JPATCHER_SIG_GIMME(moveboxes) { return result(jpatcher_moveboxes(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_GIMME(sizeboxes) { return result(jpatcher_sizeboxes(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_GIMME(bringtofront) { return result(jpatcher_bringtofront(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_GIMME(sendtoback) { return result(jpatcher_sendtoback(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_GIMME(bringforward) { return result(jpatcher_bringforward(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_GIMME(sendbackward) { return result(jpatcher_sendbackward(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_GIMME(includebg) { return result(jpatcher_includebg(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_GIMME(excludebg) { return result(jpatcher_excludebg(p, s, argc, argv)); }

} // extern "C"

// ---- Replacing boxes. ----

namespace {

t_symbol *sym_of(const char *text) { return gensym(text ? text : ""); }

// A symbol attribute of the box when it has one, else the header's text.
t_symbol *box_text(t_object *box, t_symbol *name, const char *header) {
    // The attribute is preferred because a box class may supply its own value in place of the
    // header's.
    if (object_attr_get(box, name)) return object_attr_getsym(box, name);
    return sym_of(header);
}

t_atom_long box_flag(t_object *box, t_symbol *name, t_atom_long header) {
    if (object_attr_get(box, name)) return object_attr_getlong(box, name) != 0;
    return header != 0;
}

// Width and height of a rectangle entry of a dictionary, 0, 0 without one.
void entry_size(t_object *d, t_symbol *key, double *w, double *h) {
    *w = *h = 0;
    t_atom_long n = 0;
    t_atom *v = nullptr;
    // A rectangle is x, y, width, height, hence the two last atoms. The atoms belong to the
    // dictionary and are not freed here.
    if (dictionary_getatoms(d, key, &n, &v) == 0 && n >= 4 && v) {
        *w = atom_getfloat(v + 2);
        *h = atom_getfloat(v + 3);
    }
}

void put_floats(t_object *d, t_symbol *key, std::initializer_list<double> values) {
    // Room for four values, enough for a rectangle; a longer list would overrun the array.
    t_atom a[4];
    long n = 0;
    for (double v : values) atom_setfloat(a + n++, v);
    // The old entry goes first so that the key ends up with the new value alone.
    dictionary_deleteentry(d, key);
    dictionary_appendatoms(d, key, n, a);
}

void put_long(t_object *d, t_symbol *key, t_atom_long v) {
    dictionary_deleteentry(d, key);
    dictionary_appendlong(d, key, v);
}

void put_sym(t_object *d, t_symbol *key, t_symbol *v) {
    dictionary_deleteentry(d, key);
    dictionary_appendsym(d, key, v);
}

// Writes into the box definition what the new box keeps of the old one.
void carry_over(t_jpatcher *x, t_object *old, t_object *def, bool keepattrs) {
    static t_symbol *const s_varname = gensym("varname"), *const s_annotation = gensym("annotation"),
                           *const s_hint = gensym("hint"), *const s_background = gensym("background"),
                           *const s_hidden = gensym("hidden"), *const s_ignoreclick = gensym("ignoreclick"),
                           *const s_presentation = gensym("presentation"),
                           *const s_presentation_position = gensym("presentation_position"),
                           *const s_orderbefore = gensym("orderbefore"), *const s_orderfront = gensym("orderfront");
    const Syms &y = syms();
    t_jbox *b = B(old);
    // The id is carried over whatever keepattrs says. jpatcher_replace removes the old box before
    // pasting, so the two do not hold the same id side by side.
    put_sym(def, y.id, b->b_id);
    if (keepattrs) {
        put_sym(def, s_varname, jbox_get_varname(old));
        t_symbol *annotation = box_text(old, s_annotation, b->b_annotation);
        t_symbol *hint = box_text(old, s_hint, b->b_hint);
        // Annotation and hint replace the definition's entries only when the old box has them; the
        // flags below are written even when they are 0.
        if (annotation != gensym("")) put_sym(def, s_annotation, annotation);
        if (hint != gensym("")) put_sym(def, s_hint, hint);
        put_long(def, s_background, b->b_background != 0);
        put_long(def, s_hidden, box_flag(old, s_hidden, b->b_hidden));
        put_long(def, s_ignoreclick, box_flag(old, s_ignoreclick, b->b_ignoreclick));
    }
    t_rect pr = {0, 0, 0, 0}, qr = {0, 0, 0, 0};
    get_rect(old, y.patching_rect, &pr);
    get_rect(old, y.presentation_rect, &qr);
    double w = 0, h = 0;
    entry_size(def, y.patching_rect, &w, &h);
    // The new box takes the old position but its own size. With the old box at 30, 40 and a
    // definition of 0, 0, 60, 20, the result is 30, 40, 60, 20. Without a usable size the position
    // alone is written.
    if (w != 0 && h != 0) put_floats(def, y.patching_rect, {pr.x, pr.y, w, h});
    else put_floats(def, y.patching_position, {pr.x, pr.y});
    if (box_flag(old, s_presentation, b->b_presentation)) {
        double pw = 0, ph = 0;
        entry_size(def, y.presentation_rect, &pw, &ph);
        // When the definition gives no presentation size, its patching size serves instead.
        if (pw == 0 || ph == 0) pw = w, ph = h;
        if (pw != 0 && ph != 0) put_floats(def, y.presentation_rect, {qr.x, qr.y, pw, ph});
        else put_floats(def, s_presentation_position, {qr.x, qr.y});
        put_long(def, s_presentation, 1);
    } else {
        // A box that was not in the presentation stays out of it, even if the definition asks to
        // be in.
        dictionary_deleteentry(def, s_presentation);
        dictionary_deleteentry(def, y.presentation_rect);
    }
    dictionary_deleteentry(def, s_orderbefore);
    dictionary_deleteentry(def, s_orderfront);
    void *front = nullptr;
    // The next item in the list is the box directly in front of the old one. It has to be read
    // while the old box is still in the list, and it gives the new box its place in the stacking
    // order; with nothing in front, the new box goes to the front.
    linklist_next(x->boxes, old, &front);
    if (front) put_sym(def, s_orderbefore, jbox_get_id(static_cast<t_object *>(front)));
    else put_long(def, s_orderfront, 1);
}

// The cords at one box as cord dictionaries (object atoms only).
t_zam_err lines_at(t_object *p, t_object *box, std::vector<t_atom> *out) {
    t_atom at;
    atom_setobj(&at, box);
    t_atom_long n = 0;
    t_atom *lines = nullptr;
    t_zam_err err = jpatcher_getsemiconnectedlines(p, 1, &at, &n, &lines);
    if (err != 0 || !lines) return err;
    t_atom *dicts = nullptr;
    err = jpatcher_linestodictionaries(p, n, lines, &dicts);
    // The array of cords is finished with once the dictionaries exist, so it is released before
    // the error is looked at.
    sysmem_freeptr(lines);
    if (err != 0 || !dicts) return err;
    // The dictionaries move into out and become the caller's to free; the array that held them is
    // released below.
    for (t_atom_long i = 0; i < n; i++)
        if (atom_gettype(dicts + i) == A_OBJ && atom_getobj(dicts + i)) out->push_back(dicts[i]);
    sysmem_freeptr(dicts);
    return 0;
}

void free_atoms(std::vector<t_atom> &v) {
    for (t_atom &a : v)
        if (t_object *o = atom_obj(&a)) object_free(o);
    // Emptied so that no pointer to a freed dictionary is left behind.
    v.clear();
}

} // namespace

extern "C" {

t_zam_err jpatcher_replace(t_object *p, t_symbol *, long argc, t_atom *argv) {
    static t_symbol *const s_boxes = gensym("boxes"), *const s_box = gensym("box"), *const s_lines = gensym("lines"),
                           *const s_removeobjects = gensym("removeobjects");
    t_jpatcher *x = P(p);
    // Expects the definition's dictionary first, then optionally a long for keepattrs, then the
    // boxes to replace.
    if (!x || argc < 2 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv)) return -1;
    t_object *pd = atom_obj(argv);
    long first = 1;
    bool keepattrs = false;
    if (atom_gettype(argv + 1) == A_LONG) {
        keepattrs = atom_getlong(argv + 1) != 0;
        // With the flag present the boxes begin one atom later. If nothing follows it, the loop
        // does not run and the result is 0.
        first = 2;
    }
    t_atom_long nboxes = 0;
    t_atom *boxes = nullptr;
    t_zam_err err = dictionary_getatoms(pd, s_boxes, &nboxes, &boxes);
    if (err != 0) return err;
    // The first entry of "boxes" is the one used; it wraps the definition under "box".
    if (nboxes < 1 || !boxes || atom_gettype(boxes) != A_OBJ || !atom_getobj(boxes)) return -1;
    t_object *wrapper = atom_obj(boxes), *def = nullptr;
    err = dictionary_getdictionary(wrapper, s_box, &def);
    if (err != 0 || !def) return err ? err : -1;
    err = 0;
    for (long i = first; i < argc; i++) {
        // Built anew in each round because the round before removed one box and pasted another.
        const auto all = zam_arrange::box_set(x);
        t_object *old = zam_arrange::member_box(x, all, argv + i);
        if (!old) continue;
        std::vector<t_atom> lines;
        // The cords are turned into dictionaries while the old box still exists, since they cannot
        // be looked up through it once it is removed.
        err = lines_at(p, old, &lines);
        // Each box starts from the definition as given, so that nothing one
        // box carried over reaches the next.
        t_object *paste = dictionary_clone(pd);
        t_object *w = paste ? dictionary_clone(wrapper) : nullptr;
        t_object *newdef = nullptr;
        if (!w || dictionary_getdictionary(w, s_box, &newdef) != 0 || !newdef) {
            // w is not yet part of paste at this point, so each has to be freed separately.
            if (w) object_free(w);
            if (paste) object_free(paste);
            free_atoms(lines);
            return -4;
        }
        carry_over(x, old, newdef, keepattrs);
        t_atom at;
        atom_setobj(&at, old);
        // Follows carry_over, which reads the old box's position, flags and neighbour.
        jpatcher_remove(p, s_removeobjects, 1, &at);
        dictionary_deleteentry(paste, s_boxes);
        atom_setobj(&at, w);
        // From here on paste owns w, and likewise the cord dictionaries appended below, so freeing
        // paste releases them all and they must not be freed again.
        dictionary_appendatoms(paste, s_boxes, 1, &at);
        // Cords that came with the definition are dropped in favour of those the old box had.
        dictionary_deleteentry(paste, s_lines);
        if (!lines.empty()) dictionary_appendatoms(paste, s_lines, static_cast<t_atom_long>(lines.size()), lines.data());
        jpatcher_pastefromdictionary(p, paste);
        object_free(paste);
    }
    return err;
}

// ---- Bagging and restoring cords. ----

t_zam_err jpatcher_baglines(t_object *p, t_object *box, t_atom_long *count, t_atom **atoms) {
    if (!count || !atoms) return -1;
    *count = 0;
    *atoms = nullptr;
    t_jpatcher *x = P(p);
    if (!x || !box) return -1;
    const auto all = zam_arrange::box_set(x);
    // Pointer comparison against the list, made before the box is used, turns away one that is
    // gone.
    if (!all.count(box)) return -1;
    std::vector<t_atom> lines;
    const t_zam_err err = lines_at(p, box, &lines);
    // A box without cords gives 0 with a null array and a count of 0.
    if (err != 0 || lines.empty()) return err;
    auto *out = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(lines.size()) * sizeof(t_atom)));
    if (!out) {
        free_atoms(lines);
        return -4;
    }
    // Copies the atoms, not the dictionaries: the caller now owns the block and each dictionary in
    // it. The cords themselves stay in the patcher.
    std::copy(lines.begin(), lines.end(), out);
    *count = static_cast<t_atom_long>(lines.size());
    *atoms = out;
    return 0;
}

t_zam_err jpatcher_restorelines(t_object *p, t_atom_long count, t_atom *atoms) {
    static t_symbol *const s_newpatchline = gensym("newpatchline");
    if (!P(p) || (count > 0 && !atoms)) return -1;
    for (t_atom_long i = 0; i < count; i++) {
        t_atom rv;
        // Each cord is created by its own message. The array is not freed here, and the result
        // does not tell whether a given cord could be made.
        object_method_typed(p, s_newpatchline, 1, atoms + i, &rv);
    }
    return 0;
}

// ---- Scaling. ----

static double clamp_scale(double f) { return f < 1 ? 1 : (f > 10 ? 10 : f); }

void jpatcher_scalebox(t_object *p, t_object *box, double ratio) {
    if (!P(p) || !box) return;
    for (t_symbol *sel : {syms().patching_rect, syms().presentation_rect}) {
        t_rect r = {0, 0, 0, 0};
        get_rect(box, sel, &r);
        // Scales position and size about the origin in both views: 10, 20, 100, 22 with ratio 1.5
        // becomes 15, 30, 150, 33.
        set_rect(box, sel, {r.x * ratio, r.y * ratio, r.width * ratio, r.height * ratio});
    }
}

void jpatcher_scale(t_object *p, double factor) {
    t_jpatcher *x = P(p);
    if (!x) return;
    factor = clamp_scale(factor);
    // factor is absolute, while the boxes already carry the previous scale: going from 2 to 3
    // multiplies by 1.5, and going back to 1 multiplies by a third. With no scale stored yet the
    // factor itself is used.
    const double ratio = x->boxscale > 0 ? factor / x->boxscale : factor;
    for (t_object *b : items_of(x->boxes)) jpatcher_scalebox(p, b, ratio);
    x->boxscale = factor;
}

void jpatcher_scaleboxfont(t_object *p, t_object *box, double ratio) {
    static t_symbol *const s_fontsize = gensym("fontsize");
    // Boxes whose class has no font size are passed over.
    if (!P(p) || !box || !object_attr_get(box, s_fontsize)) return;
    object_attr_setfloat(box, s_fontsize, object_attr_getfloat(box, s_fontsize) * ratio);
}

void jpatcher_scalefonts(t_object *p, double factor) {
    t_jpatcher *x = P(p);
    if (!x) return;
    factor = clamp_scale(factor);
    // Kept apart from boxscale so that fonts and boxes scale independently. A 12 point font scaled
    // to 2 becomes 24, and a later call with 3 multiplies by 1.5 to give 36, three times the first
    // size.
    const double ratio = x->fontscale > 0 ? factor / x->fontscale : factor;
    for (t_object *b : items_of(x->boxes)) jpatcher_scaleboxfont(p, b, ratio);
    x->fontscale = factor;
}

// ---- Imbedding. ----

void jpatcher_imbedboxes(t_object *box, t_object *holder) {
    static t_symbol *const s_imbed = gensym("imbed");
    // The method is looked up first, so boxes that do not answer "imbed" are left alone.
    if (box && zgetfn(box, s_imbed)) object_method(box, s_imbed, holder);
}

void jpatcher_imbed(t_object *p, t_object *holder) {
    static t_symbol *const s_imbed = gensym("imbed");
    t_jpatcher *x = P(p);
    if (!x) return;
    // A patcher already in a box keeps it unless allowmod is set; the refusal is reported and
    // nothing changes.
    if (x->box && !x->allowmod) {
        object_error(p, "patcher: already in a box");
        return;
    }
    // Set before the boxes and listeners are told, so that they find the new holder when they
    // look. A null holder detaches the patcher and skips the inheritance below.
    x->box = holder;
    for (t_object *b : items_of(x->boxes)) jpatcher_imbedboxes(b, holder);
    jpatcher_patchernotify(p, s_imbed);
    object_notify(p, s_imbed, holder);
    if (t_jpatcher *parent = holder ? P(jbox_get_patcher(holder)) : nullptr) {
        // Each flag is taken from the parent patcher only while it is still 0, so a value the
        // patcher already has wins. This happens after the notifications, so listeners do not yet
        // see the inherited flags.
        if (!x->noedit) x->noedit = parent->noedit;
        if (!x->abstraction) x->abstraction = parent->abstraction;
        if (!x->allowmod) x->allowmod = parent->allowmod;
    }
}

// ---- Callbacks over the lists. ----

void jpatcher_freeifconnected_func(t_object *line, t_object *box) {
    t_jpatchline *l = zam_patchline::L(line);
    if (!l || !box || (l->box1 != box && l->box2 != box)) return;
    // Taken off the list without being freed, so that the object_free below is the single release
    // and the list keeps no pointer to a dead cord.
    if (t_jpatcher *x = P(l->patcher))
        if (x->lines) linklist_chuckobject(x->lines, line);
    object_free(line);
}

void jpatcher_updateline_func(t_object *line, t_object *p) {
    static t_symbol *const s_linechanged = gensym("linechanged");
    if (line && P(p)) jpatcher_linenotify(p, line, s_linechanged);
}

t_atom_long jpatcher_findline(t_object *line, t_atom *atoms) {
    t_jpatchline *l = zam_patchline::L(line);
    if (!l || !atoms) return 0;
    // atoms must hold four entries in the order source box, outlet, destination box, inlet; their
    // number cannot be checked here. The result is nonzero when all four agree.
    return atom_getobj(atoms) == l->box1 && atom_getlong(atoms + 1) == l->outletnum &&
           atom_getobj(atoms + 2) == l->box2 && atom_getlong(atoms + 3) == l->inletnum;
}

// Compares the object held in the box, not the box itself; a null box does not match.
t_atom_long jpatcher_findbox(t_object *box, t_object *object) { return box && jbox_get_object(box) == object; }

// ---- The patcher's messages. ----

ZAM_JPATCHER_SIG_GIMME(replace) { return result(jpatcher_replace(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_FLOAT(scalefonts) {
    jpatcher_scalefonts(p, f);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(scale) {
    // The factor travels as a pointer to a double.
    (void)b, (void)c, (void)d;
    if (a) jpatcher_scale(p, *static_cast<const double *>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(imbed) {
    (void)b, (void)c, (void)d;
    // A null pointer is passed on and detaches the patcher from its holder.
    jpatcher_imbed(p, static_cast<t_object *>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(baglines) {
    (void)d;
    return result(jpatcher_baglines(p, static_cast<t_object *>(a), static_cast<t_atom_long *>(b),
                                    static_cast<t_atom **>(c)));
}
ZAM_JPATCHER_SIG_CANT(restorelines) {
    (void)c, (void)d;
    // The count travels in the pointer argument itself, so a is converted back to a number and not
    // followed.
    return result(jpatcher_restorelines(p, static_cast<t_atom_long>(reinterpret_cast<intptr_t>(a)),
                                        static_cast<t_atom *>(b)));
}

} // extern "C"
