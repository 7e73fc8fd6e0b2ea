// The controller's undoable edits of arrangement, attributes, cord shapes
// and dependencies.  Each records what puts the patcher back (rectangles,
// stacking order, attribute values, midpoints, dependency entries) before
// it changes the patcher, inside one transaction, so that it is one undo
// step; a drag that the editor wraps in one transaction records the start
// rectangles once however many moves it makes.
#include "jpatcherlib/patcher/controller_internal.h"
#include "jpatcherlib/patcher/arrange_internal.h"

#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_filestate.h"
#include "zam/zam_patcherfile.h"
#include "zam/zam_defaults.h"
#include "zam/zam_jpatcher_script.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zam_jpatcher;

namespace {

// Symbols are interned, so the same text gives the same pointer. That is why selectors, class
// names and attribute names in this file are compared with == and not by their characters.
t_symbol *S(const char *s) { return gensym(s); }
// A_GIMME methods hand back a pointer-sized value, so the error code travels inside the pointer
// itself. The caller casts it back to an integer and must not dereference it.
void *as_result(t_zam_err e) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(e)); }

// Anything other than presentation_rect, a null selector included, becomes patching_rect, so the
// code after this deals with two possible rectangles and never with an unknown name.
t_symbol *rect_selector(t_symbol *s) { return s == S("presentation_rect") ? s : S("patching_rect"); }

// Lays out a C call as the atom list that the moveboxes and sizeboxes messages carry: selector,
// two floats, then the boxes. Two boxes give five atoms. With no boxes just three atoms come back,
// which move_or_size rejects with -1 because it wants at least four.
std::vector<t_atom> box_atoms(t_symbol *sel, double a, double b, t_atom_long argc, t_atom *argv) {
    std::vector<t_atom> v(3);
    atom_setsym(&v[0], sel);
    atom_setfloat(&v[1], a);
    atom_setfloat(&v[2], b);
    for (t_atom_long i = 0; argv && i < argc; i++) v.push_back(argv[i]);
    return v;
}

// True when the innermost open transaction has recorded something.
bool recorded(t_object *x) {
    // With no transaction open there is no group, and the answer is false, so a lone move records
    // its own start rectangles.
    t_jundo_commandgroup *g = jpatchercontroller_toptransaction(x);
    return g && jundo_commandgroup_getsize(g) > 0;
}

// Shared body of move and resize. The atoms are selector, two deltas, then at least one box. The
// deltas must be float atoms: integer atoms are refused with -1 before any transaction is opened.
// Once the arguments pass, the result is 0, whatever the patcher's own message returned.
template <class Change>
t_zam_err move_or_size(t_object *x, long argc, t_atom *argv, const char *key, Change change) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc < 4 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_FLOAT ||
        atom_gettype(argv + 2) != A_FLOAT)
        return -1;
    // This asks about the transaction the caller already had open, so it has to come before the
    // begin below. In a drag of three moves inside one outer transaction, the first finds it empty
    // and saves the rectangles, and the other two find an entry and skip the save. The test looks
    // at the number of entries and not at what they hold, so the moves sharing a transaction
    // should name the same boxes.
    const bool had = recorded(x);
    jpatchercontroller_begintransaction_localized(x, S(key));
    // The save must precede the change, because it reads the rectangles as they stand. Run
    // afterwards, it would record the moved position and undo would go nowhere.
    if (!had) jpatchercontroller_saveboxrect(x, jpatchercontroller_toptransaction(x), argc, argv);
    change(c->patcher);
    jpatchercontroller_endtransaction(x);
    return 0;
}

// The patcher receives the whole atom list, selector and deltas included. The lambda captures by
// reference, which works because move_or_size calls it before returning and does not keep it.
t_zam_err do_moveboxes(t_object *x, long argc, t_atom *argv) {
    return move_or_size(x, argc, argv, "move",
                        [&](t_object *p) { object_method_typed(p, S("moveboxes"), argc, argv, nullptr); });
}
t_zam_err do_sizeboxes(t_object *x, long argc, t_atom *argv) {
    return move_or_size(x, argc, argv, "size",
                        [&](t_object *p) { object_method_typed(p, S("sizeboxes"), argc, argv, nullptr); });
}

// Takes seven atoms: selector, record flag, box, x, y, width, height. A flag of 0 sets the
// rectangle with no undo entry, for callers that saved the old one beforehand, for instance
// through jpatchercontroller_saveboxrects.
t_zam_err do_setboxrect(t_object *x, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc < 7 || !argv) return -1;
    t_symbol *which = rect_selector(atom_getsym(argv));
    const bool record = atom_getlong(argv + 1) != 0;
    t_zam_err err = 0;
    if (record) {
        err = jpatchercontroller_begintransaction_localized(x, S("setboxrect"));
        jpatchercontroller_dosaveboxrects(x, jpatchercontroller_toptransaction(x), which, 1, argv + 2);
    }
    // A box that can't be resolved is passed over and err keeps its earlier value: the result of
    // the begin when recording, otherwise 0. For a box that is found, the result of setting the
    // rectangle replaces it.
    if (t_object *box = jpatcher_boxfromatom(c->patcher, argv + 2)) {
        t_rect r{static_cast<float>(atom_getfloat(argv + 3)), static_cast<float>(atom_getfloat(argv + 4)),
                 static_cast<float>(atom_getfloat(argv + 5)), static_cast<float>(atom_getfloat(argv + 6))};
        err = jbox_set_rect_for_sym(box, which, &r);
    }
    if (record) jpatchercontroller_endtransaction(x);
    return err;
}

// Sets one rectangle with the record flag on. jpatchercontroller_alignboxes and
// jpatchercontroller_alignconnections call it once per moved box inside a transaction of their
// own, so the separate records end up in one undo step.
t_zam_err setboxrect_recorded(t_object *x, t_symbol *which, t_object *box, const t_rect &r) {
    t_atom a[7];
    atom_setsym(a, which);
    atom_setlong(a + 1, 1);
    atom_setobj(a + 2, box);
    atom_setfloat(a + 3, r.x);
    atom_setfloat(a + 4, r.y);
    atom_setfloat(a + 5, r.width);
    atom_setfloat(a + 6, r.height);
    return do_setboxrect(x, 7, a);
}

// ---- Stacking. ----

template <class F> t_zam_err stacking(t_object *x, const char *command, long argc, t_atom *argv, F change) {
    // The order here matters: the stacking order is saved while the old one still holds, then the
    // change runs on the patcher. The returned code is that of the begin, and the change reports
    // nothing back.
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    const t_zam_err err = jpatchercontroller_begintransaction_command(x, S(command));
    jpatchercontroller_savezorders(x, jpatchercontroller_toptransaction(x), argc, argv);
    change(c->patcher);
    jpatchercontroller_endtransaction(x);
    return err;
}

// Puts box directly behind `before` in the box list (null: to the front).
void order_before(t_object *p, t_object *box, t_object *before) {
    t_linklist *l = jpatcher_getboxlist(p);
    if (!l || box == before) return;
    if (!before) {
        jbox_bringtofront(box);
        return;
    }
    // Both boxes must be in this patcher's list. Checking before the removal means that a missing
    // neighbour can't leave the box taken out with no place to put it back.
    if (linklist_objptr2index(l, before) < 0 || linklist_objptr2index(l, box) < 0) return;
    // The box is taken out of the list without being freed, then put back at its new place. The
    // index of `before` is looked up after the removal, since the removal may shift it. In A B C,
    // moving A behind C first leaves B C, where C is at 1, and inserting there gives B A C. The
    // old index 2 would have put A in front of C.
    linklist_chuckobject(l, box);
    linklist_insertindex(l, box, linklist_objptr2index(l, before));
    jpatcher_boxnotify(p, box, S("zorder"));
}

// The atoms are pairs: a box, then the box it should lie directly behind. An odd count is refused.
// When the second atom of a pair resolves to no box, the first goes to the front.
t_zam_err do_setzorder(t_object *x, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc % 2 != 0 || (argc > 0 && !argv)) return -1;
    jpatchercontroller_begintransaction_localized(x, S("changezorder"));
    if (t_jundo_commandgroup *g = jundo_commandgroup_new("Set z-order")) {
        std::vector<t_atom> firsts;
        // The first atom of each pair names the box that is to move, so those are the boxes whose
        // stacking order is saved. The second atoms are just reference points.
        for (long i = 0; i < argc; i += 2) firsts.push_back(argv[i]);
        jpatchercontroller_savezorders(x, g, static_cast<t_atom_long>(firsts.size()), firsts.data());
        // Pushing the group hands it over to the open transaction. With no transaction to take it,
        // it is still owned here and has to be freed.
        if (t_jundo_commandgroup *t = jpatchercontroller_toptransaction(x))
            jundo_commandgroup_push(t, reinterpret_cast<t_object *>(g));
        else jundo_commandgroup_free(g);
    }
    // Passes over the pairs until one changes nothing.  Pairs that cannot
    // all hold at once would undo each other for ever: the passes are
    // bounded by the number of pairs (one more than enough for any order
    // that can hold).
    t_linklist *l = jpatcher_getboxlist(c->patcher);
    // One pass may not be enough, because a later pair can part boxes an earlier one joined. Take
    // B C A with the pairs A behind B and B to the front. The first pass gives A B C and then A C
    // B. The second moves A again for C A B, and finds B already in front. The third changes
    // nothing and ends the loop, which is the limit of three passes for two pairs.
    const long pairs = argc / 2;
    for (long pass = 0; l && pass <= pairs; pass++) {
        bool sent = false;
        for (long i = 0; i < argc; i += 2) {
            t_object *box = jpatcher_boxfromatom(c->patcher, argv + i);
            if (!box) continue;
            t_object *before = jpatcher_boxfromatom(c->patcher, argv + i + 1);
            void *front = nullptr;
            linklist_next(l, box, &front);
            // Already in place: the next box in the list is the one wanted, or both are null and
            // the box is in front as asked. Skipping it leaves `sent` false, which is what lets
            // the passes stop early.
            if (static_cast<t_object *>(front) == before) continue;
            if (!before && !front) continue;
            order_before(c->patcher, box, before);
            sent = true;
        }
        if (!sent) break;
    }
    jpatchercontroller_endtransaction(x);
    return 0;
}

// Shared body of includebg and excludebg. Two things are saved before the message goes out, the
// stacking order and the background attribute, so one undo puts both back. As in stacking, the
// result is that of the begin.
t_zam_err background(t_object *x, const char *command, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    const t_zam_err err = jpatchercontroller_begintransaction_command(x, S(command));
    t_jundo_commandgroup *g = jpatchercontroller_toptransaction(x);
    jpatchercontroller_savezorders(x, g, argc, argv);
    jpatchercontroller_saveattr(x, g, argc, argv, S("background"));
    object_method_typed(c->patcher, S(command), argc, argv, nullptr);
    jpatchercontroller_endtransaction(x);
    return err;
}

// ---- Attributes. ----

t_zam_err do_setattr(t_object *x, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc <= 2 || !argv || atom_gettype(argv) != A_SYM) return -1;
    // The atoms are attribute, value count n, n values, then the objects. For hidden 1 1 boxA
    // boxB, argc is 5 and n is 1, so the objects start at argv + 3 and count is 5 - 1 - 2 = 2. A
    // negative n, or one that leaves no object atoms, is refused before a transaction opens.
    const t_atom_long n = atom_getlong(argv + 1);
    if (n < 0 || argc - n - 2 <= 0) return -1;
    t_symbol *attr = atom_getsym(argv);
    jpatchercontroller_begintransaction(x, "setattr");
    t_atom *objs = argv + 2 + n;
    const long count = static_cast<long>(argc - n - 2);
    jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), count, objs, attr);
    for (long i = 0; i < count; i++) {
        // An object may come in three forms: the object itself, a dictionary that stands for it
        // and is looked up in the patcher, or a symbol holding a box id. Atoms that resolve to
        // nothing are skipped, and the others are still set.
        t_object *o = atom_gettype(objs + i) == A_OBJ ? static_cast<t_object *>(atom_getobj(objs + i)) : nullptr;
        if (o && object_classname(o) == S("dictionary")) o = jpatcher_objectformoniker(c->patcher, o);
        if (!o && atom_gettype(objs + i) == A_SYM) o = jpatcher_getboxfromid(c->patcher, atom_getsym(objs + i));
        if (o) object_attr_setvalueof(o, attr, n, argv + 2);
    }
    jpatchercontroller_endtransaction(x);
    return 0;
}

// Sets an attribute to a single integer under a command name of its own. do_setattr opens a
// transaction inside this one, so the outer command covers the whole edit. With no objects
// do_setattr returns -1, and the outer transaction is still closed before that is passed on.
t_zam_err setattr_one(t_object *x, const char *command, t_symbol *attr, t_atom_long value, long argc, t_atom *argv) {
    jpatchercontroller_begintransaction_command(x, S(command));
    std::vector<t_atom> a(3);
    atom_setsym(&a[0], attr);
    atom_setlong(&a[1], 1);
    atom_setlong(&a[2], value);
    for (long i = 0; argv && i < argc; i++) a.push_back(argv[i]);
    const t_zam_err err = do_setattr(x, static_cast<long>(a.size()), a.data());
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err do_setpatcherattr(t_object *x, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc < 2 || !argv || atom_gettype(argv) != A_SYM) return -1;
    t_symbol *attr = atom_getsym(argv);
    t_atom_long n = atom_getlong(argv + 1);
    // The count is cut to the atoms really present, so the setter can't read past argv. With a
    // claimed count of 4 and three values following, argc is 5 and n becomes min(4, 3) = 3. A
    // negative count becomes 0.
    n = std::max<t_atom_long>(0, std::min<t_atom_long>(n, argc - 2));
    jpatchercontroller_begintransaction_localized(x, S("patcherattrchange"));
    jpatchercontroller_savepatcherattr(x, jpatchercontroller_toptransaction(x), attr);
    object_attr_setvalueof(c->patcher, attr, n, argv + 2);
    jpatchercontroller_endtransaction(x);
    return 0;
}

// ---- Cord shapes. ----

std::vector<t_object *> cords_of(t_jpatchercontroller *c, long argc, t_atom *argv) {
    // Resolves objects and dictionaries as do_setattr does, but takes no box ids, since cords are
    // what is wanted. Anything that isn't a jpatchline is dropped without an error, so a mixed
    // selection of boxes and cords can be passed in whole. Order and repeats are kept.
    std::vector<t_object *> out;
    for (long i = 0; argv && i < argc; i++) {
        t_object *o = atom_gettype(argv + i) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv + i)) : nullptr;
        if (o && object_classname(o) == S("dictionary")) o = jpatcher_objectformoniker(c->patcher, o);
        if (o && object_classname(o) == S("jpatchline")) out.push_back(o);
    }
    return out;
}

// Shared body of route and alignlines. The midpoints are saved before the cords are told to
// reshape themselves, because each cord replaces its own shape when the message arrives. The full
// list goes to the save, while the message reaches just the cords in it.
t_zam_err shape_cords(t_object *x, const char *command, const char *message, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    const t_zam_err err = jpatchercontroller_begintransaction_command(x, S(command));
    jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), argc, argv, S("midpoints"));
    for (t_object *l : cords_of(c, argc, argv)) object_method(l, S(message));
    jpatchercontroller_endtransaction(x);
    return err;
}

// ---- Dependencies. ----

t_zam_err record_alone(t_object *x, const char *key, const char *name, t_symbol *message, t_atom_long argc,
                       t_atom *argv) {
    // Records one entry whose message reverses an edit that has already succeeded. The add, set
    // and remove functions below call it after their change, unlike the box edits above, so a
    // change that failed leaves no undo step behind. The old state isn't lost by then, since the
    // arguments passed in carry it.
    jpatchercontroller_begintransaction_localized(x, S(key));
    const t_zam_err err = record(jpatchercontroller_toptransaction(x), name, message, argc, argv);
    jpatchercontroller_endtransaction(x);
    return err;
}

// A file type may arrive as a symbol, which is converted, or as an integer code, which is used as
// it is. Starting t at 0 means that a symbol the conversion leaves alone counts as type 0.
t_fourcc type_of(const t_atom *a) {
    if (atom_gettype(a) == A_SYM) {
        t_fourcc t = 0;
        fileformat_symtofiletype(atom_getsym(a), &t);
        return t;
    }
    return static_cast<t_fourcc>(atom_getlong(a));
}

t_zam_err do_adddependency(t_object *x, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc < 1 || !argv || atom_gettype(argv) != A_SYM || atom_getsym(argv) == S("")) return -1;
    t_symbol *name = atom_getsym(argv);
    // The type is optional, and a missing one counts as 0. The same value goes into the undo
    // entry, so that removedependency looks for the entry exactly as it was added.
    const t_fourcc type = argc >= 2 ? type_of(argv + 1) : 0;
    if (const t_zam_err err = jpatcher_adddependency(c->patcher, name, type); err != 0) return err;
    t_atom a[2];
    atom_setsym(a, name);
    atom_setlong(a + 1, static_cast<t_atom_long>(type));
    record_alone(x, "adddependency", "Add Dependency", S("removedependency"), 2, a);
    return 0;
}

// The atoms are old name, old type, new name, new type. The old pair must match an existing entry,
// otherwise the result is -1 and nothing is changed or recorded.
t_zam_err do_setdependency(t_object *x, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc < 4 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 2) != A_SYM) return -1;
    const t_atom_long i = jpatcher_getdependencyindex(c->patcher, atom_getsym(argv), type_of(argv + 1));
    if (i < 0) return -1;
    if (const t_zam_err err = jpatcher_setdependencyat(c->patcher, i, atom_getsym(argv + 2), type_of(argv + 3));
        err != 0)
        return err;
    // The reverse of this edit is the same message with the pairs swapped. If entry a became b,
    // the record says setdependency b a, which finds the new entry and turns it back into the old
    // one.
    t_atom a[4];
    atom_setsym(a, atom_getsym(argv + 2));
    atom_setlong(a + 1, static_cast<t_atom_long>(type_of(argv + 3)));
    atom_setsym(a + 2, atom_getsym(argv));
    atom_setlong(a + 3, static_cast<t_atom_long>(type_of(argv + 1)));
    record_alone(x, "setdependency", "Set Dependency", S("setdependency"), 4, a);
    return 0;
}

t_zam_err do_removedependency(t_object *x, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc < 2 || !argv || atom_gettype(argv) != A_SYM) return -1;
    const t_atom_long i = jpatcher_getdependencyindex(c->patcher, atom_getsym(argv), type_of(argv + 1));
    if (i < 0) return -1;
    t_symbol *name = nullptr;
    t_fourcc type = 0;
    // Name and type are read back from the entry before it is removed, because afterwards the
    // index no longer refers to it. The removal and the undo entry then both use the stored values
    // and not the caller's.
    jpatcher_getdependencyat(c->patcher, i, &name, &type);
    if (const t_zam_err err = jpatcher_removedependency(c->patcher, name, type); err != 0) return err;
    t_atom a[2];
    atom_setsym(a, name);
    atom_setlong(a + 1, static_cast<t_atom_long>(type));
    record_alone(x, "removedependency", "Add Dependency", S("adddependency"), 2, a);
    return 0;
}

// Replaces the whole dependency list with the contents of a dictionary. The argument is checked
// first, so a wrong one returns -1 with the present list untouched.
t_zam_err do_restoredependencies(t_object *x, long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    t_object *d = argc >= 1 && argv && atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    if (!c || !d || object_classname(d) != S("dictionary")) return -1;
    jpatchercontroller_begintransaction_localized(x, S("restoredependencies"));
    // The present entries have to be saved before the clear below, or the record would hold an
    // empty list and undo would have nothing to bring back.
    jpatchercontroller_savedependencies(x, jpatchercontroller_toptransaction(x));
    jpatchercontroller_endtransaction(x);
    jpatcher_cleardependencies(c->patcher);
    return jpatcher_restoredependencies(c->patcher, d);
}

// ---- Message forms. ----

#define ZAM_CONTROLLER_GIMME(name, body)                                                                               \
    void *m_##name(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv) {                                   \
        (void)s;                                                                                                       \
        return as_result(body);                                                                                        \
    }

// Each line makes a function that evaluates its expression and packs the code with as_result.
// Messages whose atom list already has the layout of a do_ function go straight there, and others
// go through the C entry point. For fixwidth the first atom is the view, where anything but an
// object means no view. For alignboxes it is the rectangle selector.
ZAM_CONTROLLER_GIMME(moveboxes, do_moveboxes(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(sizeboxes, do_sizeboxes(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(setboxrect, do_setboxrect(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(fixwidth,
                     argc >= 1 && argv
                         ? jpatchercontroller_fixwidth(&x->ob, atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr,
                                                       argc - 1, argv + 1)
                         : 0)
ZAM_CONTROLLER_GIMME(alignboxes,
                     argc >= 1 && argv ? jpatchercontroller_alignboxes(&x->ob, atom_getsym(argv), 0, argc - 1, argv + 1)
                                       : -1)
ZAM_CONTROLLER_GIMME(bringtofront, jpatchercontroller_bringtofront(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(sendtoback, jpatchercontroller_sendtoback(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(bringforward, jpatchercontroller_bringforward(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(sendbackward, jpatchercontroller_sendbackward(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(setzorder, do_setzorder(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(includebg, jpatchercontroller_includebg(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(excludebg, jpatchercontroller_excludebg(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(setattr, do_setattr(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(hide, jpatchercontroller_hideobjects(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(show, jpatchercontroller_showobjects(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(ignoreclick, jpatchercontroller_ignoreclick(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(respondtoclick, jpatchercontroller_respondtoclick(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(addtopresentation, jpatchercontroller_addtopresentation(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(removefrompresentation, jpatchercontroller_removefrompresentation(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(setpatcherattr, do_setpatcherattr(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(route, jpatchercontroller_route(&x->ob, nullptr, argc, argv))
ZAM_CONTROLLER_GIMME(alignlines, jpatchercontroller_alignlines(&x->ob, nullptr, argc, argv))
ZAM_CONTROLLER_GIMME(adddependency, do_adddependency(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(setdependency, do_setdependency(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(removedependency, do_removedependency(&x->ob, argc, argv))
ZAM_CONTROLLER_GIMME(restoredependencies, do_restoredependencies(&x->ob, argc, argv))

} // namespace

namespace zam_jpatcher {

// The macro uses one token twice: to pick the m_ function and, as text, to name the message. A new
// message therefore needs a ZAM_CONTROLLER_GIMME line above and a ZAM_ADD line here, with the same
// name in both.
void controller_arrange_addmethods(t_class *c) {
#define ZAM_ADD(name) class_addmethod(c, as_method(m_##name), #name, A_GIMME, 0)
    ZAM_ADD(moveboxes);
    ZAM_ADD(sizeboxes);
    ZAM_ADD(setboxrect);
    ZAM_ADD(fixwidth);
    ZAM_ADD(alignboxes);
    ZAM_ADD(bringtofront);
    ZAM_ADD(sendtoback);
    ZAM_ADD(bringforward);
    ZAM_ADD(sendbackward);
    ZAM_ADD(setzorder);
    ZAM_ADD(includebg);
    ZAM_ADD(excludebg);
    ZAM_ADD(setattr);
    ZAM_ADD(hide);
    ZAM_ADD(show);
    ZAM_ADD(ignoreclick);
    ZAM_ADD(respondtoclick);
    ZAM_ADD(addtopresentation);
    ZAM_ADD(removefrompresentation);
    ZAM_ADD(setpatcherattr);
    ZAM_ADD(route);
    ZAM_ADD(alignlines);
    ZAM_ADD(adddependency);
    ZAM_ADD(setdependency);
    ZAM_ADD(removedependency);
    ZAM_ADD(restoredependencies);
#undef ZAM_ADD
}

} // namespace zam_jpatcher

extern "C" {

// Builds the atom list of the message form and runs the same function as the message does, so
// argument checks and undo behaviour can't drift apart between the two. An empty box list gives -1
// through those checks.
t_zam_err jpatchercontroller_moveboxes(t_object *x, t_atom_long count, t_atom *boxes, t_symbol *selector, double dx,
                                       double dy) {
    std::vector<t_atom> a = box_atoms(rect_selector(selector), dx, dy, count, boxes);
    return do_moveboxes(x, static_cast<long>(a.size()), a.data());
}

t_zam_err jpatchercontroller_sizeboxes(t_object *x, t_atom_long count, t_atom *boxes, t_symbol *selector, double dw,
                                       double dh) {
    std::vector<t_atom> a = box_atoms(rect_selector(selector), dw, dh, count, boxes);
    return do_sizeboxes(x, static_cast<long>(a.size()), a.data());
}

// The rec value is passed on as the record flag, so 0 leaves no undo entry. The single box atom is
// copied as it stands and resolved later in do_setboxrect.
t_zam_err jpatchercontroller_setboxrect(t_object *x, t_atom_long rec, t_atom *box, t_symbol *selector, t_rect *rect) {
    if (!box || !rect) return -1;
    t_atom a[7];
    atom_setsym(a, rect_selector(selector));
    atom_setlong(a + 1, rec);
    a[2] = *box;
    atom_setfloat(a + 3, rect->x);
    atom_setfloat(a + 4, rect->y);
    atom_setfloat(a + 5, rect->width);
    atom_setfloat(a + 6, rect->height);
    return do_setboxrect(x, 7, a);
}

// Saves rectangles and moves nothing. It suits a caller that will then set them repeatedly with
// recording off. If the begin fails, the function leaves at once, since there is no transaction of
// its own to end.
t_zam_err jpatchercontroller_saveboxrects(t_object *x, t_symbol *selector, t_atom_long count, t_atom *boxes) {
    if (const t_zam_err err = jpatchercontroller_begintransaction_localized(x, S("saveboxrects")); err != 0)
        return err;
    const t_zam_err err =
        jpatchercontroller_dosaveboxrects(x, jpatchercontroller_toptransaction(x), rect_selector(selector), count, boxes);
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_alignboxes(t_object *x, t_symbol *selector, void *, t_atom_long count, t_atom *boxes) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    std::vector<t_object *> bs;
    for (t_atom_long i = 0; boxes && i < count; i++)
        if (t_object *b = jpatcher_boxfromatom(c->patcher, boxes + i)) bs.push_back(b);
    // One box has nothing to line up with, so the call succeeds and leaves no undo step. The count
    // is of the boxes that could be resolved, not of the atoms passed.
    if (bs.size() < 2) return 0;
    t_symbol *which = rect_selector(selector);
    jpatchercontroller_begintransaction_command(x, S("lineup"));
    double minx = 1e10, rezx = -1e10, miny = 1e10, rezy = -1e10;
    std::vector<t_rect> rs(bs.size());
    // All rectangles are read before the first box moves, so the spread and the target come from
    // the original layout.
    for (size_t i = 0; i < bs.size(); i++) {
        jbox_get_rect_for_sym(bs[i], which, &rs[i]);
        minx = std::min(minx, rs[i].x), rezx = std::max(rezx, rs[i].x);
        miny = std::min(miny, rs[i].y), rezy = std::max(rezy, rs[i].y);
    }
    // The axis along which the origins spread further is taken as the direction of the line. Boxes
    // at (10, 50), (100, 60) and (200, 45) spread 190 across and 15 down, so they form a row: the
    // leftmost gives the target y of 50 and the others take it. Equal spreads count as a column,
    // lined up on the x of the topmost box.
    const bool across = rezx - minx > rezy - miny;
    double target = 0;
    for (const t_rect &r : rs)
        if (across ? r.x == minx : r.y == miny) {
            target = across ? r.y : r.x;
            break;
        }
    for (size_t i = 0; i < bs.size(); i++) {
        t_rect r = rs[i];
        if (across) r.y = target;
        else r.x = target;
        setboxrect_recorded(x, which, bs[i], r);
    }
    jpatchercontroller_endtransaction(x);
    return 0;
}

// In this function and the three after it, the first string names the undo command and the later
// one is the message handed to the patcher. They differ on purpose of use, so changing one doesn't
// call for changing the other.
t_zam_err jpatchercontroller_bringtofront(t_object *x, t_atom_long count, t_atom *boxes) {
    return stacking(x, "bfront", static_cast<long>(count), boxes,
                    [&](t_object *p) { jpatcher_bringtofront(p, S("bringtofront"), static_cast<long>(count), boxes); });
}
t_zam_err jpatchercontroller_sendtoback(t_object *x, t_atom_long count, t_atom *boxes) {
    return stacking(x, "back", static_cast<long>(count), boxes,
                    [&](t_object *p) { jpatcher_sendtoback(p, S("sendtoback"), static_cast<long>(count), boxes); });
}
t_zam_err jpatchercontroller_bringforward(t_object *x, t_atom_long count, t_atom *boxes) {
    return stacking(x, "forward", static_cast<long>(count), boxes,
                    [&](t_object *p) { jpatcher_bringforward(p, S("bringforward"), static_cast<long>(count), boxes); });
}
t_zam_err jpatchercontroller_sendbackward(t_object *x, t_atom_long count, t_atom *boxes) {
    return stacking(x, "backward", static_cast<long>(count), boxes,
                    [&](t_object *p) { jpatcher_sendbackward(p, S("sendbackward"), static_cast<long>(count), boxes); });
}
t_zam_err jpatchercontroller_includebg(t_object *x, t_atom_long count, t_atom *boxes) {
    return background(x, "includebg", static_cast<long>(count), boxes);
}
t_zam_err jpatchercontroller_excludebg(t_object *x, t_atom_long count, t_atom *boxes) {
    return background(x, "excludebg", static_cast<long>(count), boxes);
}

// Joins attribute, value count, values and objects in the order do_setattr takes apart again. The
// count atom is what separates values from objects there, so it must match the number of values
// supplied.
t_zam_err jpatchercontroller_setattr(t_object *x, t_atom_long count, t_atom *objects, t_symbol *attr,
                                     t_atom_long valuecount, t_atom *values) {
    if (!attr || valuecount < 0) return -1;
    std::vector<t_atom> a(2);
    atom_setsym(&a[0], attr);
    atom_setlong(&a[1], valuecount);
    for (t_atom_long i = 0; values && i < valuecount; i++) a.push_back(values[i]);
    for (t_atom_long i = 0; objects && i < count; i++) a.push_back(objects[i]);
    return do_setattr(x, static_cast<long>(a.size()), a.data());
}

// Hide and show write the same attribute with 1 and 0, and so do ignoreclick with respondtoclick
// and addtopresentation with removefrompresentation. Undo restores the value each object had
// before, which may differ from object to object.
t_zam_err jpatchercontroller_hideobjects(t_object *x, t_atom_long count, t_atom *boxes) {
    return setattr_one(x, "hide", S("hidden"), 1, static_cast<long>(count), boxes);
}
t_zam_err jpatchercontroller_showobjects(t_object *x, t_atom_long count, t_atom *boxes) {
    return setattr_one(x, "show", S("hidden"), 0, static_cast<long>(count), boxes);
}
t_zam_err jpatchercontroller_ignoreclick(t_object *x, t_atom_long count, t_atom *boxes) {
    return setattr_one(x, "ignoreclick", S("ignoreclick"), 1, static_cast<long>(count), boxes);
}
t_zam_err jpatchercontroller_respondtoclick(t_object *x, t_atom_long count, t_atom *boxes) {
    return setattr_one(x, "respondtoclick", S("ignoreclick"), 0, static_cast<long>(count), boxes);
}
t_zam_err jpatchercontroller_addtopresentation(t_object *x, t_atom_long count, t_atom *boxes) {
    return setattr_one(x, "addtopresentation", S("presentation"), 1, static_cast<long>(count), boxes);
}
// Leaving the presentation clears a box's presentation rectangle, and
// joining it again starts from the patching rectangle: the rectangle is
// recorded first, so that undo puts each box back where it was shown.
t_zam_err jpatchercontroller_removefrompresentation(t_object *x, t_atom_long count, t_atom *boxes) {
    jpatchercontroller_begintransaction_command(x, S("removefrompresentation"));
    if (t_jundo_commandgroup *g = jpatchercontroller_toptransaction(x); g && count > 0 && boxes)
        jpatchercontroller_saveattr(x, g, count, boxes, S("presentation_rect"));
    // This opens its transaction inside the one above, so the rectangles and the attribute change
    // are undone together. An empty or null list saves no rectangle and gives -1 from here, with
    // the outer transaction still closed.
    const t_zam_err err =
        setattr_one(x, "removefrompresentation", S("presentation"), 0, static_cast<long>(count), boxes);
    jpatchercontroller_endtransaction(x);
    return err;
}

// Null values with a positive count leave a list of two atoms, and do_setpatcherattr then cuts the
// count down to 0, so nothing is read past the end.
t_zam_err jpatchercontroller_setpatcherattr(t_object *x, t_symbol *attr, t_atom_long count, t_atom *values) {
    if (!attr || count < 0) return -1;
    std::vector<t_atom> a(2);
    atom_setsym(&a[0], attr);
    atom_setlong(&a[1], count);
    for (t_atom_long i = 0; values && i < count; i++) a.push_back(values[i]);
    return do_setpatcherattr(x, static_cast<long>(a.size()), a.data());
}

t_zam_err jpatchercontroller_route(t_object *x, void *, t_atom_long count, t_atom *cords) {
    return shape_cords(x, "route", "route", static_cast<long>(count), cords);
}
// The command name lineup is the one jpatchercontroller_alignboxes uses too, so lining up cords
// and lining up boxes go under the same undo command.
t_zam_err jpatchercontroller_alignlines(t_object *x, void *, t_atom_long count, t_atom *cords) {
    return shape_cords(x, "lineup", "lineup", static_cast<long>(count), cords);
}

t_zam_err jpatchercontroller_removesegment(t_object *x, t_atom *cord, t_atom_long index) {
    t_jpatchercontroller *c = C(x);
    if (!c || !cord) return -1;
    // Resolving the cord before the transaction opens means that an atom which isn't a cord
    // returns -1 and leaves no empty undo step.
    const std::vector<t_object *> l = cords_of(c, 1, cord);
    if (l.empty()) return -1;
    jpatchercontroller_begintransaction_localized(x, S("removesegment"));
    jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), 1, cord, S("midpoints"));
    // object_method passes its arguments as pointer-sized values, so the index is widened and cast
    // instead of being passed as a plain integer.
    object_method(l[0], S("removesegment"), reinterpret_cast<void *>(static_cast<t_ptr_int>(index)));
    jpatchercontroller_endtransaction(x);
    return 0;
}

// Records the midpoints and moves nothing. jpatchercontroller_movesegment and
// jpatchercontroller_movelines call it when rec is set, so a drag can pass rec on its first step
// and 0 on the rest, and undo returns to the shape before the drag.
t_zam_err jpatchercontroller_savelinemidpoints(t_object *x, t_atom_long count, t_atom *cords) {
    if (const t_zam_err err = jpatchercontroller_begintransaction_localized(x, S("movelines")); err != 0) return err;
    const t_zam_err err =
        jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), count, cords, S("midpoints"));
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_movesegment(t_object *x, t_atom *cord, t_atom_long rec, t_atom_long segment, double dx,
                                         double dy) {
    t_jpatchercontroller *c = C(x);
    if (!c || !cord) return -1;
    t_zam_err err = rec ? jpatchercontroller_savelinemidpoints(x, 1, cord) : 0;
    // The save comes before this because the message below alters the midpoints in place. If the
    // atom isn't a cord, nothing moves and the result is that of the save, or 0 when no recording
    // was asked for.
    const std::vector<t_object *> l = cords_of(c, 1, cord);
    if (l.empty()) return err;
    t_atom a[3];
    atom_setlong(a, segment);
    atom_setfloat(a + 1, dx);
    atom_setfloat(a + 2, dy);
    // Starting the return atom as A_NOTHING gives it a defined type even if the message puts
    // nothing in it.
    t_atom rv;
    rv.a_type = A_NOTHING;
    return object_method_typed(l[0], S("movesegment"), 3, a, &rv);
}

t_zam_err jpatchercontroller_movelines(t_object *x, t_atom_long rec, t_atom_long count, t_atom *cords, double dx,
                                       double dy) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    const t_zam_err err = rec ? jpatchercontroller_savelinemidpoints(x, count, cords) : 0;
    // Shifts the midpoints of every cord in the list by the same offset and passes over atoms that
    // aren't cords. The returned code tells how the recording went, not how the cords answered.
    for (t_object *l : cords_of(c, static_cast<long>(count), cords)) {
        t_atom a[2];
        atom_setfloat(a, dx);
        atom_setfloat(a + 1, dy);
        object_method_typed(l, S("offsetmidpoints"), 2, a, nullptr);
    }
    return err;
}

t_zam_err jpatchercontroller_adddependency(t_object *x, t_symbol *name, t_fourcc type) {
    t_atom a[2];
    atom_setsym(a, name ? name : S(""));
    atom_setlong(a + 1, static_cast<t_atom_long>(type));
    return do_adddependency(x, 2, a);
}

// Turns an index into the name and type found there, then takes the same path as the message. The
// undo entry thus identifies the dependency by name and type and doesn't rely on its position,
// which may shift as entries come and go.
t_zam_err jpatchercontroller_setdependencyat(t_object *x, t_atom_long index, t_symbol *name, t_fourcc type) {
    t_jpatchercontroller *c = C(x);
    t_symbol *old = nullptr;
    t_fourcc oldtype = 0;
    if (!c || !name || jpatcher_getdependencyat(c->patcher, index, &old, &oldtype) != 0) return -1;
    t_atom a[4];
    atom_setsym(a, old);
    atom_setlong(a + 1, static_cast<t_atom_long>(oldtype));
    atom_setsym(a + 2, name);
    atom_setlong(a + 3, static_cast<t_atom_long>(type));
    return do_setdependency(x, 4, a);
}

t_zam_err jpatchercontroller_removedependencyat(t_object *x, t_atom_long index) {
    t_jpatchercontroller *c = C(x);
    t_symbol *name = nullptr;
    t_fourcc type = 0;
    if (!c || jpatcher_getdependencyat(c->patcher, index, &name, &type) != 0) return -1;
    t_atom a[2];
    atom_setsym(a, name);
    atom_setlong(a + 1, static_cast<t_atom_long>(type));
    return do_removedependency(x, 2, a);
}

t_zam_err jpatchercontroller_cleardependencies(t_object *x) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    jpatchercontroller_begintransaction_localized(x, S("cleardependencies"));
    const t_zam_err err = jpatchercontroller_savedependencies(x, jpatchercontroller_toptransaction(x));
    // The list is cleared only if it was saved, since otherwise undo could not bring it back. The
    // transaction is ended in either case.
    if (err == 0) jpatcher_cleardependencies(c->patcher);
    jpatchercontroller_endtransaction(x);
    return err;
}


// ---- Fitting widths, lining up connections, avoiding overlaps, defaults. ----

void jpatchercontroller_dofixwidth(t_object *box, t_object *view) {
    // A box whose class has no bfixwidth method is left as it is. Given a view, the box gets one
    // message with that view. Without one, the patching rectangle is fitted, and the presentation
    // rectangle too when the box is in the presentation. The argument is therefore either an
    // object or a symbol.
    if (!box || !zgetfn(box, S("bfixwidth"))) return;
    if (view) {
        object_method(box, S("bfixwidth"), view);
        return;
    }
    object_method(box, S("bfixwidth"), S("patching_rect"));
    if (jbox_get_presentation(box)) object_method(box, S("bfixwidth"), S("presentation_rect"));
}

t_zam_err jpatchercontroller_fixwidth(t_object *x, t_object *view, t_atom_long count, t_atom *boxes) {
    t_jpatchercontroller *c = C(x);
    if (!c || count < 1 || !boxes) return 0;
    const t_zam_err err = jpatchercontroller_begintransaction_command(x, S("fixwidth"));
    // The save takes a whole message list, here in the shape of the fixwidth message: the view
    // first, null or not, then the boxes. It must run before the loop below, which changes the
    // rectangles.
    std::vector<t_atom> a(1);
    atom_setobj(&a[0], view);
    for (t_atom_long i = 0; i < count; i++) a.push_back(boxes[i]);
    jpatchercontroller_saveboxrect(x, jpatchercontroller_toptransaction(x), static_cast<t_atom_long>(a.size()),
                                   a.data());
    for (t_atom_long i = 0; i < count; i++)
        if (t_object *b = jpatcher_boxfromatom(c->patcher, boxes + i)) jpatchercontroller_dofixwidth(b, view);
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_alignconnections(t_object *x, void *, t_atom_long count, t_atom *boxes) {
    t_jpatchercontroller *c = C(x);
    t_jpatcher *px = c ? P(c->patcher) : nullptr;
    if (!px) return -1;
    // This object lives until the function returns, so its scope takes in all the temporary marks
    // set and tested in the loop.
    zam_arrange::MarkLevel marks(px, 0, nullptr);
    t_atom_long n = 0;
    t_atom *lines = nullptr;
    const t_zam_err err = jpatcher_getfullyconnectedlines(c->patcher, count, boxes, &n, &lines);
    bool opened = false;
    for (t_atom_long i = 0; lines && i < n; i++) {
        auto *l = static_cast<t_object *>(atom_getobj(lines + i));
        t_object *b1 = l ? jpatchline_get_box1(l) : nullptr, *b2 = l ? jpatchline_get_box2(l) : nullptr;
        if (!b1 || !b2) continue;
        const t_atom_long outlet = jpatchline_get_outletnum(l), inlet = jpatchline_get_inletnum(l);
        // A cord is used if it leaves the first outlet or enters the first inlet. One that joins,
        // say, outlet 1 to inlet 2 is skipped and moves neither box.
        if (outlet != 0 && inlet != 0) continue;
        t_rect r1{}, r2{}, o{}, in{};
        // The rectangles are read afresh for each cord, because an earlier cord may have moved one
        // of these boxes. In a chain A to B to C, C is then lined up with where B now stands.
        jbox_get_patching_rect(b1, &r1);
        jbox_get_patching_rect(b2, &r2);
        jbox_ioplacement(b1, nullptr, outlet, &o, nullptr, 1);
        jbox_ioplacement(b2, nullptr, inlet, &in, nullptr, 0);
        // The distance from the inlet's centre to the outlet's centre. With the upper box at x
        // 100, the lower at 140 and both ports 10 wide at offset 0, the centres are 105 and 145,
        // so dx is -40. Adding it brings the lower box to 100, and subtracting it would bring the
        // upper one to 140.
        const double dx = (r1.x + o.x + 0.5 * o.width) - (r2.x + in.x + 0.5 * in.width);
        // The transaction opens at the first usable cord, so a selection without one leaves no
        // undo step. The flag makes sure that the end below matches a begin.
        if (!opened) {
            jpatchercontroller_begintransaction_command(x, S("lineupconnections"));
            opened = true;
        }
        // A cord into the first inlet moves the lower box, and any other usable cord moves the
        // upper one. The box that stays is marked, and a marked box isn't moved by later cords, so
        // a box that others were lined up with keeps its place.
        if (inlet == 0) {
            if (!jpatcher_box_checktemp(c->patcher, b2)) {
                jpatcher_box_settemp(c->patcher, b1, 1);
                r2.x += dx;
                setboxrect_recorded(x, S("patching_rect"), b2, r2);
            }
        } else if (!jpatcher_box_checktemp(c->patcher, b1)) {
            jpatcher_box_settemp(c->patcher, b2, 1);
            r1.x -= dx;
            setboxrect_recorded(x, S("patching_rect"), b1, r1);
        }
    }
    if (lines) sysmem_freeptr(lines);
    if (opened) jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_movetoavoidcollision(t_object *x, t_atom_long count, t_atom *boxes, t_object *view) {
    t_jpatchercontroller *c = C(x);
    if (!c || count < 1 || !boxes) return 0;
    t_symbol *which = view && object_attr_getlong(view, S("presentation")) ? S("presentation_rect") : S("patching_rect");
    t_rect s{};
    jpatcher_boxspan(c->patcher, view, count, boxes, &s);
    // Widens the span by 3 on each side, so the boxes keep a small gap. A span at (100, 100) of 50
    // by 20 becomes (97, 97) of 56 by 26.
    s = {s.x - 3, s.y - 3, s.width + 6, s.height + 6};
    t_atom_long all = 0;
    t_atom *others = nullptr;
    if (jpatcher_getboxes(c->patcher, &all, &others) != 0 || all == 0 || !others) {
        if (others) sysmem_freeptr(others);
        return 0;
    }
    // The boxes being moved are taken out of the list, and `all` drops to what remains. Left in,
    // they would collide with themselves at the starting position.
    if (const t_zam_err err = jpatcher_excludeboxes(c->patcher, count, boxes, &all, others); err != 0) {
        sysmem_freeptr(others);
        return err;
    }
    t_rect probe = s;
    double dx = 0, dy = 0;
    bool give_up = false;
    // A working copy, because the intersection test cuts the list down in place. The full list in
    // `others` is needed again for each new position.
    std::vector<t_atom> hit(others, others + all);
    for (;;) {
        t_atom_long n = static_cast<t_atom_long>(hit.size());
        if (n == 0) break;
        jpatcher_rectintersectsboxrect(c->patcher, &probe, which, &n, hit.data());
        hit.resize(static_cast<size_t>(std::max<t_atom_long>(0, n)));
        if (hit.empty()) break;
        // The right edge of the span of the boxes in the way.
        double right = -1e10;
        for (t_atom &a : hit) {
            t_rect r{};
            jbox_get_rect_for_sym(static_cast<t_object *>(atom_getobj(&a)), which, &r);
            right = std::max(right, r.x + r.width);
        }
        // The probe's left edge goes to the right edge of the furthest box in the way. With s.x at
        // 97 and that edge at 160, dx is 63, and a box from x 100 lands at 163, the margin of 3
        // past the obstacle. The probe's y isn't changed, so the search goes to the right only.
        probe.x = right;
        dx = probe.x - s.x;
        dy = probe.y - s.y;
        // When more than 500 would be needed, the search ends and the boxes stay where they are,
        // with no undo step.
        if (dx > 500) {
            give_up = true;
            break;
        }
        // The whole list is tested again, since the shifted probe may meet boxes that the earlier
        // position did not touch.
        hit.assign(others, others + all);
    }
    sysmem_freeptr(others);
    // The real move happens once, after the search, through the recorded path. The offset was
    // worked out for the widened span, but it holds for the boxes too, as the margin moves along
    // with them.
    if (!give_up && (dx != 0 || dy != 0)) jpatchercontroller_moveboxes(x, count, boxes, which, dx, dy);
    return 0;
}

t_zam_err jpatchercontroller_setdefaults(t_object *x, t_atom_long count, t_atom *boxes) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    // Each attribute set below opens its own transaction through jpatchercontroller_setattr. This
    // outer one joins them into a single undo step, however many boxes and attributes are changed.
    jpatchercontroller_begintransaction_command(x, S("setdefaults"));
    t_zam_err result = 0;
    for (t_atom_long i = 0; boxes && i < count; i++) {
        t_object *b = jpatcher_boxfromatom(c->patcher, boxes + i);
        if (!b) continue;
        t_atom_long n = 0;
        t_symbol **names = nullptr;
        if (object_attr_getnames(b, &n, &names) != 0 || !names) continue;
        for (t_atom_long k = 0; k < n; k++) {
            // An attribute with a default (its value can be read) that differs from it.
            t_atom_long vc = 0;
            t_atom *vv = nullptr;
            char mustfree = 0;
            if (defaults_attr_getvalueof(b, names[k], &vc, &vv, &mustfree) != 0) continue;
            if (!defaults_comparevalue(b, names[k]) && vc > 0 && vv) {
                t_atom box;
                atom_setobj(&box, b);
                jpatchercontroller_setattr(x, 1, &box, names[k], vc, vv);
            }
            // The values are freed after the call that uses them, and only when the lookup says
            // they belong to the caller. jpatchercontroller_setattr copies the atoms into its own
            // list, so it doesn't need this buffer once it returns.
            if (mustfree && vv) sysmem_freeptr(vv);
        }
        // Frees the array of names alone. The symbols in it are interned and shared, and are not
        // owned here.
        sysmem_freeptr(names);
    }
    jpatchercontroller_endtransaction(x);
    return result;
}

} // extern "C"
