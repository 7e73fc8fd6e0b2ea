// The controller's undoable edits of boxes, cords, text and the clipboard.
// Each opens a transaction, records what puts the patcher back, changes
// the patcher and ends the transaction; the recorded commands are these
// same messages, so undo and redo run them again.
#include "jpatcherlib/patcher/controller_internal.h"

#include "zam/zam_clipboard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zam_jpatcher;

namespace {

// Symbols are interned, so equal text gives the same pointer. That is why this file compares class
// names and selectors with == instead of comparing characters.
t_symbol *S(const char *s) { return gensym(s); }

// object_method answers a pointer-wide value; a method that returns an error code has it packed in
// there. The message forms below do the reverse cast, so both directions go through t_ptr_int.
t_zam_err as_err(void *r) { return static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(r)); }

// Gives null for an atom that is no object or holds an object of another class. m_replace passes
// that null straight on and relies on jpatchercontroller_replaceboxes to refuse it with -1.
t_object *dict_atom(const t_atom *a) {
    if (atom_gettype(a) != A_OBJ) return nullptr;
    auto *o = static_cast<t_object *>(atom_getobj(a));
    return o && object_classname(o) == S("dictionary") ? o : nullptr;
}

// The boxes of the patcher that the atoms name, each once, in the order
// given; atoms naming nothing of this patcher are skipped.
std::vector<t_object *> resolve_boxes(t_jpatchercontroller *c, long argc, t_atom *argv) {
    std::vector<t_object *> out;
    const std::vector<t_object *> all = items_of(jpatcher_getboxlist(c->patcher));
    // A box counts only if it is in the patcher's own list, and the insertion into seen drops
    // repeats. Atoms naming A, B, A give A, B. A null argv or an argc of 0 gives an empty list,
    // which the callers test for themselves.
    std::unordered_set<t_object *> present(all.begin(), all.end()), seen;
    for (long i = 0; argv && i < argc; i++)
        if (t_object *b = jpatcher_boxfromatom(c->patcher, argv + i))
            if (present.count(b) && seen.insert(b).second) out.push_back(b);
    return out;
}

// The atoms hold plain pointers and own nothing. The callers pass data() on, so the vector has to
// stay alive until the receiving call returns.
std::vector<t_atom> atoms_of(const std::vector<t_object *> &objs) {
    std::vector<t_atom> a(objs.size());
    for (size_t i = 0; i < objs.size(); i++) atom_setobj(&a[i], objs[i]);
    return a;
}

// The span of the boxes' rectangles named by which.
t_rect span_of(const std::vector<t_object *> &boxes, t_symbol *which) {
    // With no boxes, or none that has the named rectangle, the answer is a rectangle of zeros. The
    // flag is needed because starting from zeros would stretch the span to the origin.
    t_rect s{};
    bool first = true;
    for (t_object *b : boxes) {
        t_rect r{};
        if (jbox_get_rect_for_sym(b, which, &r) != 0) continue;
        if (first) {
            s = r;
            first = false;
            continue;
        }
        // The far edges are worked out before s.x and s.y change, since s.width is still measured
        // from the old corner. A box at (10, 10) sized 20 by 20 and one at (50, 5) sized 10 by 10
        // give edges 60 and 30, so the span is (10, 5) sized 50 by 25.
        const double x2 = std::max(s.x + s.width, r.x + r.width), y2 = std::max(s.y + s.height, r.y + r.height);
        s.x = std::min(s.x, r.x);
        s.y = std::min(s.y, r.y);
        s.width = x2 - s.x;
        s.height = y2 - s.y;
    }
    return s;
}

// Moves the boxes by dx, dy as a nested, recorded edit.
void move_boxes(t_jpatchercontroller *c, t_symbol *which, double dx, double dy, const std::vector<t_object *> &boxes) {
    // A move by nothing, or of nothing, opens no transaction, so it leaves no empty step behind.
    if ((dx == 0 && dy == 0) || boxes.empty()) return;
    jpatchercontroller_begintransaction(&c->ob, localized(S("move")));
    std::vector<t_atom> a = atoms_of(boxes);
    // The rectangles are saved into the transaction just opened, and before the loop changes them;
    // saved afterwards, undo would put back the moved positions.
    jpatchercontroller_dosaveboxrects(&c->ob, jpatchercontroller_toptransaction(&c->ob), which,
                                      static_cast<t_atom_long>(a.size()), a.data());
    for (t_object *b : boxes) {
        t_rect r{};
        if (jbox_get_rect_for_sym(b, which, &r) != 0) continue;
        r.x += dx;
        r.y += dy;
        jbox_set_rect_for_sym(b, which, &r);
    }
    jpatchercontroller_endtransaction(&c->ob);
}

// Each call makes a fresh clipboard object that the caller must free; the callers also check for
// null.
t_object *new_clipboard() { return static_cast<t_object *>(object_new(S("nobox"), S("clipboard"))); }

// ---- Message forms (A_GIMME) of the edits. ----

void *m_newobjects(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    // The first atom holds the options and the rest describe the boxes, one atom for each.
    // "newobjects 0 d1 d2" arrives with argc 3 and passes on two descriptions.
    if (argc < 1 || !argv) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    return reinterpret_cast<void *>(
        static_cast<t_ptr_int>(jpatchercontroller_newobjects(&x->ob, atom_getlong(argv), argc - 1, argv + 1)));
}
void *m_removeobjects(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_removeobjects(&x->ob, argc, argv)));
}
void *m_newlines(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_newlines(&x->ob, argc, argv)));
}
void *m_removelines(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_removelines(&x->ob, argc, argv)));
}
void *m_completeconnection(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    // The atoms must be the cord, the box and the inlet number, in that order. The types are
    // checked here because the values are cast without any further test.
    if (argc < 3 || !argv || atom_gettype(argv) != A_OBJ || atom_gettype(argv + 1) != A_OBJ ||
        atom_gettype(argv + 2) != A_LONG)
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_completeconnection(
        &x->ob, static_cast<t_object *>(atom_getobj(argv)), static_cast<t_object *>(atom_getobj(argv + 1)),
        atom_getlong(argv + 2))));
}
t_zam_err do_entertext(t_jpatchercontroller *c, long argc, t_atom *argv);
void *m_entertext(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(do_entertext(x, argc, argv)));
}
// One handler serves both "copy" and "copycompressed"; the selector it was called by decides
// whether the clipboard data is compressed.
void *m_copy(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(
        static_cast<t_ptr_int>(jpatchercontroller_copyboxes(&x->ob, argc, argv, s == S("copycompressed"))));
}
void *m_cut(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_cutboxes(&x->ob, argc, argv)));
}
t_zam_err do_paste(t_jpatchercontroller *c, t_atom_long options);
// Without an argument the options are 0, which is not the same as calling
// jpatchercontroller_paste, where they are 83.
void *m_paste(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(do_paste(x, argc > 0 && argv ? atom_getlong(argv) : 0)));
}
void *m_duplicate(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_duplicateboxes(&x->ob, argc, argv)));
}
// The options are an optional leading integer, followed by the dictionary and then the boxes.
// "replace 18 d b1 b2" has argc 4; taking off the integer leaves 3, so the dictionary and two
// boxes are passed on.
void *m_replace(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || !argv) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    t_atom_long options = 0;
    if (atom_gettype(argv) == A_LONG) {
        options = atom_getlong(argv);
        argc--, argv++;
    }
    // Checked a second time because the message may have held the integer alone, in which case
    // argv now points past the last atom.
    if (argc < 1) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(
        jpatchercontroller_replaceboxes(&x->ob, dict_atom(argv), argc - 1, argv + 1, options)));
}
void *m_pastereplace(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_pastereplaceboxes(&x->ob, argc, argv)));
}
// The answer is a flag and not an error code: at_point and jpatchercontroller_duplicateboxes keep
// it as the earlier setting and hand it back when they are done.
void *m_disableoffset(t_jpatchercontroller *x, t_atom_long flag) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_disableoffset(&x->ob, flag)));
}
// "setboxrect" (selector, 1, box, x, y, width, height): puts one rectangle
// back, recording the present one.
// ---- Text entry. ----

t_zam_err do_entertext(t_jpatchercontroller *c, long argc, t_atom *argv) {
    t_object *x = &c->ob;
    // 1. The box and whether to fit its width.
    if (argc < 2 || !argv) return -1;
    // Resolved once, before anything is saved or opened, so an atom that names no box fails
    // without leaving a transaction or a pending save.
    t_object *box = jpatcher_boxfromatom(c->patcher, argv);
    if (!box) return -1;
    const t_atom_long fixwidth = atom_getlong(argv + 1);
    t_atom boxatom;
    atom_setobj(&boxatom, box);
    // 2. A text change not announced yet saves the box first.
    if (!c->pendingbox) jpatchercontroller_beginentertext(x, &boxatom);
    // 3. One "typing" transaction; the patcher logs the boxes made.
    jpatchercontroller_begintransaction(x, localized(S("typing")));
    // The log has to be open before the text is entered, because the number of boxes logged tells
    // below whether the box was replaced or changed in place.
    jpatcher_beginlognewobjects(c->patcher);
    // 4. The new text goes into the box and is entered.
    t_object *str = argc > 2 && atom_gettype(argv + 2) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv + 2)) : nullptr;
    // The string is optional. Without it, or when the box has no "settext", the "enter" below
    // works with whatever text the box already holds.
    if (str && zgetfn(box, S("settext")))
        object_method(box, S("settext"), string_getptr(str));
    if (zgetfn(box, S("enter"))) object_method(box, S("enter"));
    // 5.-6. A box replaced by new ones undoes as the saved box; a text changed in place undoes as the saved text.
    t_jundo_commandgroup *top = jpatchercontroller_toptransaction(x);
    // The two branches need different undo data: once new boxes have taken the place of the old
    // one, putting back a text would have no box to act on, so the whole saved box is used.
    if (jpatcher_getnewobjectssize(c->patcher) > 0) {
        // The push hands the saved group over to the transaction. The pointer is cleared on the
        // next line so that free_pending does not free a group the undo history now holds.
        if (c->pendingbox) jundo_commandgroup_push(top, reinterpret_cast<t_object *>(c->pendingbox));
        c->pendingbox = nullptr;
        jpatchercontroller_processnewobjects(x, top, c->view, fixwidth ? JPC_NEW_FIXWIDTH : 0);
    } else {
        // The same handover as for pendingbox, this time of the saved text and rectangles.
        // pendingbox stays with the controller and is dropped at the end.
        if (c->pendingtext) jundo_commandgroup_push(top, reinterpret_cast<t_object *>(c->pendingtext));
        c->pendingtext = nullptr;
        if (fixwidth && zgetfn(box, S("bfixwidth"))) object_method(box, S("bfixwidth"), c->view);
    }
    // 7. The transaction ends; pending saves are dropped.
    jpatcher_endlognewobjects(c->patcher);
    const t_zam_err err = jpatchercontroller_endtransaction(x);
    // One of the two saves has gone into the transaction and its pointer is null; this drops the
    // other. It also makes the next text entry start with a new save, since pendingbox is tested
    // at the top.
    free_pending(c);
    return err;
}

// ---- Pasting. ----

// A patcher dictionary on the clipboard is preferred over old patcher
// text.  Only a paste that reads its clipboard data opens the "paste"
// transaction: a clipboard that fails to convert records nothing and
// answers the failure (the conversion has said why on the console).
t_zam_err do_paste(t_jpatchercontroller *c, t_atom_long options) {
    t_object *x = &c->ob;
    t_object *clip = new_clipboard();
    if (!clip) return -1;
    t_object *d = nullptr;
    void *b = nullptr;
    short flag = 0;
    t_zam_err err = -1;
    // Type 4 is the data read by "todictionary" and type 2 the data read by "tobinbuf". If the
    // clipboard reports neither, err keeps its starting value of -1 and no transaction is opened.
    if (object_method(clip, S("hasdatatype"), reinterpret_cast<void *>(static_cast<t_ptr_int>(4)))) {
        err = as_err(object_method(clip, S("todictionary"), &d));
        // A conversion that reports success but hands over no dictionary counts as a failure;
        // otherwise the paste below would take the binbuf path with a null b.
        if (err == 0 && !d) err = -1;
    } else if (object_method(clip, S("hasdatatype"), reinterpret_cast<void *>(static_cast<t_ptr_int>(2)))) {
        b = binbuf_new();
        err = b ? as_err(object_method(clip, S("tobinbuf"), b, &flag)) : -1;
    }
    object_free(clip);
    if (err == 0) {
        jpatchercontroller_begintransaction_command(x, S("paste"));
        // The offset grows before the paste because paste_with_offset reads it. A copy sets it to
        // 0, so the first paste after it uses (15, 15), the second (30, 30), and repeated pastes
        // do not cover one another.
        c->pasteoffset[0] += 15;
        c->pasteoffset[1] += 15;
        // The box count is compared before and after because jpatchercontroller_pastefrombinbuf
        // answers 0 once it has run, whether or not the text made a box.
        const t_atom_long before = jpatcher_getboxcount(c->patcher);
        err = d ? jpatchercontroller_pastefromdictionary(x, d, options)
                : jpatchercontroller_pastefrombinbuf(x, b, flag, options);
        // Data that made no box is no paste: the offset stays where it was.
        if (err == 0 && jpatcher_getboxcount(c->patcher) == before) err = -1;
        if (err != 0) {
            c->pasteoffset[0] -= 15;
            c->pasteoffset[1] -= 15;
        }
        // Ended on failure as well as success, so that each transaction opened has its matching
        // end.
        jpatchercontroller_endtransaction(x);
    }
    // Both forms of the data belong to this function, and the paste calls do not free them. At
    // most one of the two is set.
    if (d) object_free(d);
    if (b) freeobject(static_cast<t_object *>(b));
    return err;
}

// The frame shared by both kinds of paste. It sets the offset, opens the log, runs paste, finishes
// the new boxes and records their undo. The error answered is that of paste itself; the result of
// processnewobjects is not passed on.
template <class Paste> t_zam_err paste_with_offset(t_jpatchercontroller *c, const char *name, t_atom_long options,
                                                   Paste paste) {
    t_object *x = &c->ob;
    jpatchercontroller_begintransaction(x, name);
    // When the offset is disabled, the caller has already set one of its own, as at_point and
    // jpatchercontroller_duplicateboxes do, and it must not be overwritten by the running paste
    // offset.
    if (!c->offsetdisabled) jpatcher_setoffset(c->patcher, c->pasteoffset[0], c->pasteoffset[1]);
    jpatcher_beginlognewobjects(c->patcher);
    const t_zam_err err = paste();
    // This has to come before the log is closed, since it reads the logged boxes, and before the
    // offset is cleared, since JPC_NEW_TOOFFSET places boxes by it.
    jpatchercontroller_processnewobjects(x, jpatchercontroller_toptransaction(x), c->view, options);
    jpatcher_endlognewobjects(c->patcher);
    jpatchercontroller_endtransaction(x);
    if (!c->offsetdisabled) jpatcher_setoffset(c->patcher, 0, 0);
    return err;
}

// Runs f with the patcher's paste offset at (px, py) and offset-disabled
// set, then puts both back.
template <class F> t_zam_err at_point(t_jpatchercontroller *c, double px, double py, F f) {
    // The offset is set on the patcher directly, and the disabled flag keeps paste_with_offset
    // from replacing it or clearing it. So the point holds for all of f and is cleared here
    // afterwards.
    jpatcher_setoffset(c->patcher, px, py);
    const t_atom_long old = jpatchercontroller_disableoffset(&c->ob, 1);
    const t_zam_err err = f();
    jpatchercontroller_disableoffset(&c->ob, old);
    jpatcher_setoffset(c->patcher, 0, 0);
    return err;
}

} // namespace

namespace zam_jpatcher {

// The names matter beyond the message interface: undo commands are recorded by selector, such as
// "removeobjects" and "removelines", so a renamed method would no longer be found under the
// recorded name.
void controller_edits_addmethods(t_class *c) {
    class_addmethod(c, as_method(m_newobjects), "newobjects", A_GIMME, 0);
    class_addmethod(c, as_method(m_removeobjects), "removeobjects", A_GIMME, 0);
    class_addmethod(c, as_method(m_newlines), "newlines", A_GIMME, 0);
    class_addmethod(c, as_method(m_removelines), "removelines", A_GIMME, 0);
    class_addmethod(c, as_method(m_completeconnection), "completeconnection", A_GIMME, 0);
    class_addmethod(c, as_method(m_entertext), "entertext", A_GIMME, 0);
    class_addmethod(c, as_method(m_copy), "copy", A_GIMME, 0);
    class_addmethod(c, as_method(m_copy), "copycompressed", A_GIMME, 0);
    class_addmethod(c, as_method(m_cut), "cut", A_GIMME, 0);
    class_addmethod(c, as_method(m_paste), "paste", A_GIMME, 0);
    class_addmethod(c, as_method(m_duplicate), "duplicate", A_GIMME, 0);
    class_addmethod(c, as_method(m_replace), "replace", A_GIMME, 0);
    class_addmethod(c, as_method(m_pastereplace), "pastereplace", A_GIMME, 0);
    class_addmethod(c, as_method(m_disableoffset), "disableoffset", A_LONG, 0);
}

} // namespace zam_jpatcher

extern "C" {

// Finishes boxes just made. It must be called while the patcher's log of new boxes is open. A null
// g records no undo, and a null view skips selection, placement and editing. The result tells only
// whether the undo command was recorded, or -1 if the controller or the log could not be had.
t_zam_err jpatchercontroller_processnewobjects(t_object *x, t_jundo_commandgroup *g, t_object *view,
                                               t_atom_long options) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    // 1. An undo or redo shows the boxes it brings back.
    const bool inside = inside_history(c);
    if (inside) options |= JPC_NEW_SCROLL;
    // 2. The boxes the patcher logged as new.
    t_atom_long n = 0;
    t_atom *av = nullptr;
    if (jpatcher_getnewobjects(c->patcher, &n, &av) != 0) {
        // The edit request is dropped on this path too, so it cannot carry over to a later,
        // unrelated box.
        c->autoedit = 0;
        return -1;
    }
    std::vector<t_object *> boxes;
    for (t_atom_long i = 0; av && i < n; i++)
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i)) boxes.push_back(static_cast<t_object *>(atom_getobj(av + i)));
    // The array was allocated for this call and is freed here; the boxes it named belong to the
    // patcher, and their pointers were copied out above.
    if (av) sysmem_freeptr(av);
    std::vector<t_atom> atoms = atoms_of(boxes);
    // 3. A single new text box goes straight into editing when asked.
    bool edit = false;
    // Editing needs exactly one new box, and one of the three text classes. With two new boxes the
    // request is ignored, and still used up at the end.
    if (c->autoedit && boxes.size() == 1) {
        t_symbol *cls = object_classname(boxes[0]);
        edit = cls == S("newobj") || cls == S("message") || cls == S("comment");
    }
    // 4. The new boxes become the view's selection, unless one is edited.
    if (view && !boxes.empty()) {
        // A locked view keeps its selection, and so does one about to open the new box for editing
        // in step 11.
        if ((options & JPC_NEW_SELECT) && !object_attr_getlong(view, S("locked")) && !edit)
            object_attr_setvalueof(view, S("selectedboxes"), static_cast<t_atom_long>(atoms.size()), atoms.data());
    }
    // 5. To the front, except while undoing or redoing.
    if ((options & JPC_NEW_FRONT) && !inside && !atoms.empty())
        object_method_typed(c->patcher, S("bringtofront"), static_cast<long>(atoms.size()), atoms.data(), nullptr);
    // 6. Undoing removes them again.
    t_zam_err result = 0;
    if (g) {
        // The command stores monikers rather than box pointers, because it may run long after
        // these box objects have gone.
        std::vector<t_atom> monikers;
        for (t_object *b : boxes)
            if (t_object *m = jpatcher_monikerforobject(c->patcher, b)) {
                t_atom a;
                atom_setobj(&a, m);
                monikers.push_back(a);
            }
        // On success the recorded command keeps the monikers. If recording fails nobody has taken
        // them, so they are freed here; freeing them in both cases would leave the history with
        // dead objects.
        result = record(g, nullptr, S("removeobjects"), static_cast<t_atom_long>(monikers.size()), monikers.data());
        if (result != 0)
            for (t_atom &a : monikers) object_free(atom_getobj(&a));
    }
    // 7. Widths fitted to the text.
    if (options & JPC_NEW_FIXWIDTH)
        for (t_object *b : boxes)
            if (zgetfn(b, S("bfixwidth"))) object_method(b, S("bfixwidth"), nullptr);
    // 8. The prototype they were made from.
    if ((options & JPC_NEW_PROTONAME) && c->protoname) {
        // The name is used for one batch of boxes and then cleared, so that boxes made later by
        // other means do not inherit it.
        for (t_object *b : boxes) reinterpret_cast<t_jbox *>(b)->b_prototypename = c->protoname;
        c->protoname = nullptr;
    }
    // 9. Placement: into the visible part of the view, at the patcher's offset or the controller's position; scrolled
    // into view.
    if (view && !boxes.empty() && (options & (JPC_NEW_SCROLL | JPC_NEW_TOOFFSET | JPC_NEW_VISIBLE | JPC_NEW_POSITION))) {
        // A box has separate rectangles for patching and presentation. The one that the view is
        // showing is measured and moved; the other stays as it is.
        t_symbol *which = object_attr_getlong(view, S("presentation")) ? S("presentation_rect") : S("patching_rect");
        // Measured after the widths were fitted in step 7, so the placement works with the boxes'
        // final sizes.
        t_rect span = span_of(boxes, which);
        if (options & JPC_NEW_VISIBLE) {
            t_rect v{};
            object_method(view, S("getvisiblecanvasrect"), &v);
            // Once the running offset comes within 50 of the right or bottom edge of the visible
            // part, both coordinates start again at 15. With a visible part from 0 to 400 across,
            // an offset of 360 exceeds 350 and is reset, which keeps a long row of pastes in
            // sight.
            if (c->pasteoffset[0] > v.x + v.width - 50 || c->pasteoffset[1] > v.y + v.height - 50)
                c->pasteoffset[0] = c->pasteoffset[1] = 15;
            // True when the span and the visible part overlap in both directions. The comparisons
            // are strict, so boxes that merely touch the edge count as out of sight and are moved.
            const bool meets = span.x < v.x + v.width && v.x < span.x + span.width && span.y < v.y + v.height &&
                               v.y < span.y + span.height;
            if (!meets) {
                // Moves the span's corner to the visible corner plus the paste offset. With v.x
                // 1000, span.x 40 and an offset of 15, dx is 975 and the boxes start at 1015. They
                // all move by the same amount, so their arrangement is kept.
                const double dx = v.x - span.x + c->pasteoffset[0], dy = v.y - span.y + c->pasteoffset[1];
                move_boxes(c, which, dx, dy, boxes);
                // move_boxes does not know about span, so it is moved along by hand; the steps
                // below would otherwise work from the old place.
                span.x += dx;
                span.y += dy;
            }
        }
        if (options & JPC_NEW_TOOFFSET) {
            t_pt off = {0, 0};
            // During a paste this is the offset that paste_with_offset or its caller has set; they
            // clear it only after this function returns. The corner of the whole span goes there,
            // not the corner of each box.
            jpatcher_getoffset(c->patcher, &off);
            move_boxes(c, which, off.x - span.x, off.y - span.y, boxes);
        }
        if (options & JPC_NEW_SCROLL) object_method(view, S("scrollviewtoshow"), &span, 1);
        if (options & JPC_NEW_POSITION)
            for (t_object *b : boxes) {
                // The box keeps its size and takes the controller's position as its corner,
                // whatever the other new boxes do. Unlike move_boxes, this saves no rectangles
                // first.
                t_rect r{};
                jbox_get_rect_for_sym(b, which, &r);
                r.x = c->position[0];
                r.y = c->position[1];
                jbox_set_rect_for_sym(b, which, &r);
            }
    }
    // 10. Moved right out of the way of the other boxes.
    if ((options & JPC_NEW_AVOID) && !atoms.empty())
        jpatchercontroller_movetoavoidcollision(x, static_cast<t_atom_long>(atoms.size()), atoms.data(), view);
    // 11. The single text box is opened for editing.
    if (view && edit) object_method_typed(view, S("begineditbox"), static_cast<long>(atoms.size()), atoms.data(), nullptr);
    // 12. The edit request is used up.
    c->autoedit = 0;
    return result;
}

// An argc of 0 is accepted and gives a transaction with no new boxes; a negative argc, or a null
// argv with atoms to read, is refused before anything is opened.
t_zam_err jpatchercontroller_newobjects(t_object *x, t_atom_long options, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc < 0 || (argc > 0 && !argv)) return -1;
    jpatchercontroller_begintransaction(x, localized(argc == 1 ? S("insertobject") : S("insertobjects")));
    jpatcher_beginlognewobjects(c->patcher);
    for (t_atom_long i = 0; i < argc; i++) {
        t_atom rv;
        // The answers of "newobject" are not looked at. The boxes are collected from the patcher's
        // log instead, so a description that made nothing is simply absent there.
        atom_setobj(&rv, nullptr);
        object_method_typed(c->patcher, S("newobject"), 1, argv + i, &rv);
    }
    jpatchercontroller_processnewobjects(x, jpatchercontroller_toptransaction(x), c->view, options);
    // With keepnew set the log stays open after the return, because
    // jpatchercontroller_createobject still has to read its box from it and then closes it itself.
    if (!c->keepnew) jpatcher_endlognewobjects(c->patcher);
    return jpatchercontroller_endtransaction(x);
}

// Takes over d: it is freed on the failure paths and otherwise becomes part of the wrapper, so a
// caller must not use or free it afterwards. The box returned belongs to the patcher.
t_object *jpatchercontroller_createobject(t_object *x, t_object *d, t_atom_long options) {
    t_jpatchercontroller *c = C(x);
    if (!d) return nullptr;
    t_object *wrapper = dictionary_new();
    if (!c || !wrapper) {
        object_free(d);
        if (wrapper) object_free(wrapper);
        return nullptr;
    }
    // The patcher expects a description in a dictionary under "box", so d is put there. From here
    // on, freeing the wrapper frees d too.
    dictionary_appenddictionary(wrapper, S("box"), d);
    // The earlier value is kept and put back rather than cleared, so a caller that had keepnew set
    // for itself still finds it set.
    const t_atom_long keep = c->keepnew;
    c->keepnew = 1;
    t_atom a;
    atom_setobj(&a, wrapper);
    jpatchercontroller_newobjects(x, options, 1, &a);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    t_object *box = nullptr;
    // Takes the first box in the log. If nothing was made, box stays null, which is how the caller
    // learns of the failure, since the result of jpatchercontroller_newobjects is not used.
    if (jpatcher_getnewobjects(c->patcher, &n, &av) == 0 && av && n > 0) box = static_cast<t_object *>(atom_getobj(av));
    if (av) sysmem_freeptr(av);
    c->keepnew = keep;
    jpatcher_endlognewobjects(c->patcher);
    object_free(wrapper);
    return box;
}

t_zam_err jpatchercontroller_removeobjects(t_object *x, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc <= 0 || !argv) return -1;
    // 1. The undo label and the boxes.
    const char *name = localized(argc == 1 ? S("removeobject") : S("removeobjects"));
    // The label above goes by the number of atoms given and the work by the boxes found. Two atoms
    // naming the same box give the plural label and remove one box.
    std::vector<t_object *> boxes = resolve_boxes(c, static_cast<long>(argc), argv);
    // 2. No box whose object the debugger holds may go.
    for (t_object *b : boxes) {
        t_object *o = jbox_get_object(b);
        // One box in use refuses the whole request. The test runs over all boxes before the
        // transaction opens, so nothing has been removed or recorded when it fails.
        if (o && msg_stack_contains_object(o)) {
            object_error(o, "%s: object in use by debugger", name);
            return -1;
        }
    }
    if (boxes.empty()) return -1;
    // 3. The boxes and their cords saved for undo, then removed.
    std::vector<t_atom> a = atoms_of(boxes);
    jpatchercontroller_begintransaction(x, name);
    // If saving fails the removal is skipped, as the boxes could not be brought back. The
    // transaction is still ended.
    t_zam_err err = jpatchercontroller_saveboxes(x, jpatchercontroller_toptransaction(x),
                                                 static_cast<t_atom_long>(a.size()), a.data());
    if (err == 0) err = jpatcher_remove(c->patcher, S("removeobjects"), static_cast<long>(a.size()), a.data());
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_newlines(t_object *x, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc < 0 || (argc > 0 && !argv)) return -1;
    jpatchercontroller_begintransaction(x, localized(argc == 1 ? S("insertline") : S("insertlines")));
    t_zam_err err = 0;
    std::vector<t_atom> monikers;
    for (t_atom_long i = 0; i < argc; i++) {
        t_atom rv;
        atom_setobj(&rv, nullptr);
        err = static_cast<t_zam_err>(object_method_typed(c->patcher, S("newpatchline"), 1, argv + i, &rv));
        auto *line = static_cast<t_object *>(atom_getobj(&rv));
        // A cord that could not be made is passed over, and the loop goes on with the rest; it is
        // neither selected nor recorded.
        if (err != 0 || !line) continue;
        if (t_object *m = jpatcher_monikerforobject(c->patcher, line)) {
            t_atom a;
            atom_setobj(&a, m);
            monikers.push_back(a);
        }
        // The outlet the cord leaves from is notified after the cord exists, so that it can take
        // account of the new connection. An outlet that cannot be found is skipped.
        if (t_object *b1 = jpatchline_get_box1(line))
            if (void *out = outlet_nth(jbox_get_object(b1), jpatchline_get_outletnum(line))) outlet_notify(out);
    }
    // The selection is set while the monikers are surely alive: the record call that follows
    // either takes them over or leaves them to be freed here.
    if (c->view && !monikers.empty())
        object_attr_setvalueof(c->view, S("selectedlines"), static_cast<t_atom_long>(monikers.size()), monikers.data());
    // Undoing new cords removes them, so the moniker of each cord made goes into one "removelines"
    // command. As with new boxes, the monikers are freed here only if recording fails.
    if (record(jpatchercontroller_toptransaction(x), nullptr, S("removelines"), static_cast<t_atom_long>(monikers.size()),
               monikers.data()) != 0)
        for (t_atom &a : monikers) object_free(atom_getobj(&a));
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_removelines(t_object *x, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc <= 0 || !argv) return -1;
    // The cords themselves, each once (monikers resolved now, before any goes).
    std::vector<t_object *> lines;
    t_linklist *all = jpatcher_getlinelist(c->patcher);
    for (t_atom_long i = 0; i < argc; i++) {
        if (atom_gettype(argv + i) != A_OBJ || !atom_getobj(argv + i)) continue;
        auto *o = static_cast<t_object *>(atom_getobj(argv + i));
        // A dictionary atom is a moniker, as recorded by the undo commands, and is turned into the
        // cord it names. A cord given directly is used as it is.
        if (object_classname(o) == S("dictionary")) o = jpatcher_objectformoniker(c->patcher, o);
        // A cord is taken only if it is in this patcher's list of cords and not already collected.
        // A repeated one would be freed twice in the loop below.
        if (o && all && linklist_objptr2index(all, o) >= 0 && std::find(lines.begin(), lines.end(), o) == lines.end())
            lines.push_back(o);
    }
    jpatchercontroller_begintransaction(x, localized(argc == 1 ? S("removeline") : S("removelines")));
    std::vector<t_atom> a = atoms_of(lines);
    // All cords are saved before the first is freed, as a freed cord can no longer be described.
    jpatchercontroller_savelines(x, jpatchercontroller_toptransaction(x), static_cast<t_atom_long>(a.size()), a.data());
    for (t_object *l : lines) {
        // The source box and outlet number are read before the cord is freed, because they are
        // needed afterwards to notify the outlet that its connections have changed.
        t_object *b1 = jpatchline_get_box1(l);
        const t_atom_long outnum = jpatchline_get_outletnum(l);
        object_free(l);
        if (b1)
            if (void *out = outlet_nth(jbox_get_object(b1), outnum)) outlet_notify(out);
    }
    return jpatchercontroller_endtransaction(x);
}

// Finishes a cord by joining it to an inlet of box. Undo removes the whole cord; it does not go
// back to the unfinished one. If the connection fails nothing is recorded, but the transaction is
// still ended.
t_zam_err jpatchercontroller_completeconnection(t_object *x, t_object *line, t_object *box, t_atom_long inlet) {
    t_jpatchercontroller *c = C(x);
    if (!c || !line || !box) return -1;
    jpatchercontroller_begintransaction(x, localized(S("connect")));
    const t_zam_err err = jpatchline_completeconnection(line, box, inlet);
    if (err == 0) {
        if (t_object *m = jpatcher_monikerforobject(c->patcher, line)) {
            t_atom a;
            atom_setobj(&a, m);
            if (record(jpatchercontroller_toptransaction(x), "Connect", S("removelines"), 1, &a) != 0) object_free(m);
        }
        if (t_object *b1 = jpatchline_get_box1(line))
            if (void *out = outlet_nth(jbox_get_object(b1), jpatchline_get_outletnum(line))) outlet_notify(out);
    }
    jpatchercontroller_endtransaction(x);
    return err;
}

// Hands the connection straight to the patcher and opens no transaction here. The 0 says that the
// request was passed on, not that a cord was made; -1 means there was no controller.
t_zam_err jpatchercontroller_connectobjects(t_object *x, t_object *box1, t_atom_long outlet, t_object *box2,
                                            t_atom_long inlet) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    jpatcher_connectobj(c->patcher, box1, outlet, box2, inlet, 1, 0, 0);
    return 0;
}

// Makes two saves, because it is not known yet whether entering the text will replace the box or
// change it in place: pendingbox holds the box itself, pendingtext its rectangles and text.
// do_entertext keeps the one that fits.
t_zam_err jpatchercontroller_beginentertext(t_object *x, t_atom *box) {
    t_jpatchercontroller *c = C(x);
    if (!c || !box) return -1;
    // A second start drops the saves of an earlier one, so at most one box is pending in the
    // controller.
    free_pending(c);
    c->pendingbox = jundo_commandgroup_new("savebox");
    c->pendingtext = jundo_commandgroup_new("savetext");
    // Both saves exist or neither does. do_entertext tests only pendingbox to see whether saving
    // is still needed, so a half-made pair would mislead it.
    if (!c->pendingbox || !c->pendingtext) {
        free_pending(c);
        return -1;
    }
    jpatchercontroller_saveboxes(x, c->pendingbox, 1, box);
    jpatchercontroller_savebothboxrects(x, c->pendingtext, 1, box);
    jpatchercontroller_savetext(x, c->pendingtext, box);
    return 0;
}

t_zam_err jpatchercontroller_entertext(t_object *x, t_atom *box, t_atom_long fixwidth, const char *text) {
    t_jpatchercontroller *c = C(x);
    if (!c || !box || !jpatcher_boxfromatom(c->patcher, box)) return -1;
    // Lays out the same arguments as the "entertext" message: box, fixwidth and an optional
    // string. With a null text the count passed is 2, and the unset third atom is never read.
    t_atom a[3];
    a[0] = *box;
    atom_setlong(a + 1, fixwidth);
    t_object *str = text ? static_cast<t_object *>(string_new(text)) : nullptr;
    if (str) atom_setobj(a + 2, str);
    const t_zam_err err = do_entertext(c, str ? 3 : 2, a);
    // The string is still owned here; do_entertext only lends its characters to the box during the
    // call.
    if (str) object_free(str);
    return err;
}

t_zam_err jpatchercontroller_copytodictionary(t_object *x, t_atom_long argc, t_atom *argv, t_object **d) {
    t_jpatchercontroller *c = C(x);
    // Cleared first, so the caller can test *d after any failure. A dictionary may come back
    // together with an error, and the caller must free it then as well.
    if (d) *d = nullptr;
    if (!c || !d || argc <= 0 || !argv) return -1;
    std::vector<t_object *> boxes = resolve_boxes(c, static_cast<long>(argc), argv);
    if (boxes.empty()) return -1;
    std::vector<t_atom> a = atoms_of(boxes);
    t_object *out = dictionary_new();
    if (!out) return -1;
    t_zam_err err = jpatcher_appendboxestodictionary(c->patcher, out, static_cast<t_atom_long>(a.size()), a.data());
    t_atom_long nl = 0;
    t_atom *lines = nullptr;
    // The cords are asked for after the boxes have been written and go into the same dictionary.
    // The array of cords is allocated for this call and freed here.
    if (jpatcher_getfullyconnectedlines(c->patcher, static_cast<t_atom_long>(a.size()), a.data(), &nl, &lines) == 0) {
        err = jpatcher_appendlinestodictionary(c->patcher, out, nl, lines);
        if (lines) sysmem_freeptr(lines);
    }
    *d = out;
    return err;
}

t_zam_err jpatchercontroller_copyboxes(t_object *x, t_atom_long argc, t_atom *argv, t_atom_long compressed) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    // A new copy restarts the run of paste offsets, so that the next paste is again placed 15
    // away.
    c->pasteoffset[0] = c->pasteoffset[1] = 0;
    t_object *body = nullptr;
    const t_zam_err err = jpatchercontroller_copytodictionary(x, argc, argv, &body);
    if (err != 0 || !body) {
        // jpatchercontroller_copytodictionary can answer an error and a dictionary together, so
        // the body is freed here even though the copy failed.
        if (body) object_free(body);
        return err ? err : -1;
    }
    // The clipboard holds a patcher dictionary: the boxes and cords under
    // "patcher".
    t_object *d = dictionary_new();
    // The outer dictionary takes over body, and freeing d below frees both. If d could not be
    // made, body has no owner and is freed on its own.
    if (d) dictionary_appenddictionary(d, S("patcher"), body);
    else object_free(body);
    t_zam_err r = d ? 0 : -1;
    if (t_object *clip = d ? new_clipboard() : nullptr) {
        r = compressed ? as_err(object_method(clip, S("fromdictionary_compress"), d,
                                              reinterpret_cast<void *>(static_cast<t_ptr_int>(1))))
                       : as_err(object_method(clip, S("fromdictionary"), d));
        object_free(clip);
    }
    if (d) object_free(d);
    return r;
}

t_zam_err jpatchercontroller_cutboxes(t_object *x, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || argc <= 0 || !argv) return -1;
    // A removal the debugger refuses must leave the clipboard as it was.
    for (t_object *b : resolve_boxes(c, static_cast<long>(argc), argv)) {
        t_object *o = jbox_get_object(b);
        if (o && msg_stack_contains_object(o)) {
            object_error(o, "%s: object in use by debugger", commandlabel(S("cut")));
            return -1;
        }
    }
    jpatchercontroller_begintransaction_command(x, S("cut"));
    // Copying comes first, while the boxes still exist, and a failed copy stops the removal so
    // that nothing is lost. The removal's own transaction is nested in this one, so the cut undoes
    // as one step.
    t_zam_err err = jpatchercontroller_copyboxes(x, argc, argv, 0);
    if (err == 0) err = jpatchercontroller_removeobjects(x, argc, argv);
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_paste(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c ? do_paste(c, 83) : -1;
}

t_zam_err jpatchercontroller_pasteat(t_object *x, double px, double py) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    // paste_with_offset leaves the point alone because at_point has disabled the offset. do_paste
    // still adds 15 to the running paste offset, so a later plain paste goes one step further.
    return at_point(c, px, py, [c] { return do_paste(c, 23); });
}

// d stays with the caller, who frees it afterwards. Called directly, this uses the running paste
// offset as it stands; only do_paste advances it.
t_zam_err jpatchercontroller_pastefromdictionary(t_object *x, t_object *d, t_atom_long options) {
    t_jpatchercontroller *c = C(x);
    if (!c || !d) return -1;
    return paste_with_offset(c, "pastefromdictionary", options,
                             [c, d] { return paste_own_cords(c->patcher, d); });
}

t_zam_err jpatchercontroller_pastefrombinbuf(t_object *x, void *b, t_atom_long flag, t_atom_long options) {
    t_jpatchercontroller *c = C(x);
    if (!c || !b) return -1;
    // The patcher call gives no result to pass on, so the paste answers 0 once it has run.
    // do_paste finds out from the box count whether anything was made.
    return paste_with_offset(c, "pastefrombinbuf", options, [c, b, flag] {
        jpatcher_pastefrombinbuf(c->patcher, b, flag);
        return static_cast<t_zam_err>(0);
    });
}

t_zam_err jpatchercontroller_duplicateboxes(t_object *x, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    jpatchercontroller_begintransaction_command(x, S("dup"));
    t_object *d = nullptr;
    // The copy goes through a private dictionary, so duplicating leaves the clipboard and the
    // running paste offset of a copy alone.
    t_zam_err err = jpatchercontroller_copytodictionary(x, argc, argv, &d);
    if (err == 0 && d) {
        // With the offset disabled, paste_with_offset keeps the fixed (15, 15) set here. If it was
        // disabled already, an outer caller has set an offset of its own and that one is used
        // instead.
        const t_atom_long old = jpatchercontroller_disableoffset(x, 1);
        if (!old) jpatcher_setoffset(c->patcher, 15, 15);
        err = jpatchercontroller_pastefromdictionary(x, d, 17);
        jpatcher_setoffset(c->patcher, 0, 0);
        jpatchercontroller_disableoffset(x, old);
    }
    if (d) object_free(d);
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_replaceboxes(t_object *x, t_object *d, t_atom_long argc, t_atom *argv,
                                          t_atom_long options) {
    t_jpatchercontroller *c = C(x);
    if (!c || !d || argc <= 0 || !argv) return -1;
    std::vector<t_object *> boxes = resolve_boxes(c, static_cast<long>(argc), argv);
    if (boxes.empty()) return -1;
    // A definition without a box replaces nothing: no step is recorded
    // (its undo would make the saved boxes a second time).
    t_atom_long ndefs = 0;
    t_atom *defs = nullptr;
    t_object *first = nullptr;
    // The shape needed is a "boxes" array whose first atom is a dictionary holding a "box"
    // dictionary. Only this first entry is checked. The test comes before the transaction opens,
    // so a refusal leaves no step behind.
    if (dictionary_getatoms(d, S("boxes"), &ndefs, &defs) != 0 || ndefs < 1 || !defs || atom_gettype(defs) != A_OBJ ||
        !atom_getobj(defs) || dictionary_getdictionary(static_cast<t_object *>(atom_getobj(defs)), S("box"), &first) != 0 ||
        !first)
        return -1;
    std::vector<t_atom> a = atoms_of(boxes);
    jpatchercontroller_begintransaction(x, localized(S("replace")));
    // The old boxes are saved into the same transaction that will also record the removal of the
    // new ones, so a single undo does both.
    t_zam_err err = jpatchercontroller_saveboxes(x, jpatchercontroller_toptransaction(x),
                                                 static_cast<t_atom_long>(a.size()), a.data());
    if (err == 0) {
        jpatcher_beginlognewobjects(c->patcher);
        // The patcher's "replace" message takes the definition first and the boxes to be replaced
        // after it.
        std::vector<t_atom> args(1);
        atom_setobj(&args[0], d);
        args.insert(args.end(), a.begin(), a.end());
        err = object_method_typed(c->patcher, S("replace"), static_cast<long>(args.size()), args.data(), nullptr);
        // Runs even when "replace" reports an error, so boxes made before the failure are still
        // recorded for undo.
        jpatchercontroller_processnewobjects(x, jpatchercontroller_toptransaction(x), c->view, options);
        jpatcher_endlognewobjects(c->patcher);
    }
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_pastereplaceboxes(t_object *x, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    jpatchercontroller_begintransaction_command(x, S("pastereplace"));
    t_zam_err err = -1;
    if (t_object *clip = new_clipboard()) {
        t_object *d = nullptr;
        if (as_err(object_method(clip, S("todictionary"), &d)) == 0 && d) {
            // A copy holds its boxes under "patcher".
            t_object *pd = nullptr;
            // pd points into d and is not freed separately. A dictionary without a "patcher" entry
            // is itself taken as the patcher. d must stay alive until the replacement has
            // finished.
            if (dictionary_getdictionary(d, S("patcher"), &pd) != 0 || !pd) pd = d;
            err = jpatchercontroller_replaceboxes(x, pd, argc, argv, 18);
            object_free(d);
        }
        object_free(clip);
    }
    jpatchercontroller_endtransaction(x);
    return err;
}

t_zam_err jpatchercontroller_applyboxprototype(t_object *x, t_object *box, t_symbol *name, t_atom_long options) {
    t_jpatchercontroller *c = C(x);
    if (!c || !box || !name) return -1;
    t_symbol *cls = object_classname(box);
    t_dictionary *d = nullptr;
    // A prototype kept as a dictionary is used directly. Otherwise its old patcher text is
    // converted below, and d is cleared so that the check after the conversion can tell whether
    // that worked.
    if (prototype_getdictionary(cls, name, &d) != 0 || !d) {
        d = nullptr;
        void *text = nullptr;
        if (prototype_getbinbuf(cls, name, &text) != 0 || !text) return -1;
        // The text is pasted into a temporary patcher that is never shown, and its first object is
        // written to a dictionary in the form jpatchercontroller_replaceboxes reads. Any further
        // objects in the text are ignored.
        if (t_object *tmp = static_cast<t_object *>(object_new(S("nobox"), S("jpatcher")))) {
            jpatcher_pastefrombinbuf(tmp, text, 1);
            if (t_object *first = jpatcher_getfirstobject(tmp)) {
                d = dictionary_new();
                t_atom a;
                atom_setobj(&a, first);
                if (d) jpatcher_appendboxestodictionary(tmp, d, 1, &a);
            }
            object_free(tmp);
        }
        freeobject(static_cast<t_object *>(text));
        if (!d) return -1;
    }
    // The prototype's name follows the label in brackets, so steps for different prototypes can be
    // told apart. The outer transaction carries this label; the "replace" one is nested in it.
    const std::string label = std::string(localized(S("applyprototype"))) + " (" + name->s_name + ")";
    jpatchercontroller_begintransaction(x, label.c_str());
    t_atom a;
    atom_setobj(&a, box);
    const t_zam_err err = jpatchercontroller_replaceboxes(x, d, 1, &a, options);
    jpatchercontroller_endtransaction(x);
    object_free(d);
    return err;
}

t_zam_err jpatchercontroller_pastefileat(t_object *x, t_symbol *name, double px, double py) {
    t_jpatchercontroller *c = C(x);
    if (!c || !name || !*name->s_name) return -1;
    return at_point(c, px, py, [c, x, name]() -> t_zam_err {
        std::string file = name->s_name;
        // The buffer below has room for 2047 characters and the closing zero, so a name of 2048 or
        // more is refused rather than cut short, which could name a different file.
        if (file.size() >= 2048) {
            object_error(c->patcher, "%.64s...: file name too long", file.c_str());
            return -1;
        }
        // The search takes a writable buffer, so it works on a copy; file keeps the name as given
        // for the error messages.
        char buf[2048];
        std::strncpy(buf, file.c_str(), sizeof buf);
        buf[sizeof buf - 1] = 0;
        t_fourcc types[TYPELIST_SIZE];
        short ntypes = 0;
        typelist_make(types, TYPELIST_PATCHERS, &ntypes);
        short path = 0;
        t_fourcc type = 0;
        if (locatefile_extended(buf, &path, &type, types, ntypes) != 0) {
            object_error(c->patcher, "%s: can't find file", file.c_str());
            return ZAM_ERR_GENERIC;
        }
        // The type found by the search picks the reader: JSON files are read into a dictionary,
        // and the other types go through a binbuf further down.
        if (type == ZAM_FOURCC('J', 'S', 'O', 'N')) {
            t_dictionary *d = nullptr;
            if (dictionary_read(buf, path, &d) != 0 || !d) {
                object_error(c->patcher, "%s: can't read file", file.c_str());
                return ZAM_ERR_GENERIC;
            }
            // pd is part of d, so only d is freed, and only after the paste. Here a missing
            // "patcher" entry is an error; there is no falling back to the outer dictionary as in
            // jpatchercontroller_pastereplaceboxes.
            t_object *pd = nullptr;
            t_zam_err err = 0;
            if (dictionary_getdictionary(d, S("patcher"), &pd) == 0 && pd)
                err = jpatchercontroller_pastefromdictionary(x, pd, 23);
            else {
                object_error(c->patcher, "%s: not a patcher file", file.c_str());
                err = ZAM_ERR_GENERIC;
            }
            object_free(d);
            return err;
        }
        void *b = binbuf_new();
        if (!b) return ZAM_ERR_OUT_OF_MEM;
        t_zam_err err = 0;
        // Files of type 'zamb' are read with flag 1 and the others with 0. The binbuf is freed
        // below whether or not the reading succeeds.
        if (binbuf_read(b, buf, path, type == ZAM_FOURCC('z', 'a', 'm', 'b') ? 1 : 0) != 0) {
            object_error(c->patcher, "%s: can't read file", file.c_str());
            err = ZAM_ERR_GENERIC;
        } else {
            err = jpatchercontroller_pastefrombinbuf(x, b, 1, 23);
        }
        freeobject(static_cast<t_object *>(b));
        return err;
    });
}

void jpatchercontroller_pastefileintoobject(void *, t_object *o, t_symbol *name) {
    if (!o || !name) return;
    t_atom_long index = 0;
    // An object may hold several subpatchers, which are asked for by index until none is answered.
    // The file is looked up and read again for each one and pasted at (0, 0) through that
    // subpatcher's own controller.
    while (t_object *sub = object_subpatcher(o, &index, nullptr)) {
        jpatchercontroller_pastefileat(jpatcher_get_controller(sub), name, 0, 0);
        index++;
        // A limit for an object that answers a subpatcher for every index; without it the loop
        // would not end.
        if (index > 100000) break;
    }
}

} // extern "C"
