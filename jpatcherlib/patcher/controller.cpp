// The patcher's controller: made with the patcher and freed with it, it
// owns the undo history and runs every undoable edit as a transaction (see
// include/zam/zam_jpatchercontroller.h).  This file holds the record,
// transactions, undo and redo, the settings and the recording primitives;
// the edits themselves are in controller_edits.cpp.
#include "jpatcherlib/patcher/controller_internal.h"

#include "zam/zam_clipboard.h"

#include <vector>

using namespace zam_jpatcher;

namespace {

// Null until jpatchercontroller_initclass has finished; C compares an object's class name with
// this class, so no object passes as a controller before then.
t_class *s_controller_class = nullptr;

// Also runs on a half-built controller when jpatchercontroller_new gives up, so each member is
// tested before it is freed.
void *controller_free_method(t_jpatchercontroller *x) {
    if (x->transactions) object_free(reinterpret_cast<t_object *>(x->transactions));
    x->transactions = nullptr;
    if (x->history) jundo_free(x->history);
    x->history = nullptr;
    free_pending(x);
    return nullptr;
}

t_object *patcher_of(t_jpatchercontroller *c) { return c ? c->patcher : nullptr; }

// The "dirty" answer is read from the history: a finished outermost
// transaction, an undo and a redo all tell the patcher.
void update_dirty(t_jpatchercontroller *c) {
    if (c && c->patcher) jpatcher_updatedirty(c->patcher);
}

// The m_ wrappers let the public functions be called as messages. The result goes through
// t_ptr_int so that an integer, including the -1 of a failure, fits the pointer-sized return value
// and can be cast back unchanged.
void *m_begin(t_jpatchercontroller *x, const char *name) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_begintransaction(&x->ob, name)));
}
void *m_end(t_jpatchercontroller *x) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_endtransaction(&x->ob)));
}
void *m_cancel(t_jpatchercontroller *x) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_canceltransaction(&x->ob)));
}
void *m_canundo(t_jpatchercontroller *x) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_canundo(&x->ob)));
}
void *m_canredo(t_jpatchercontroller *x) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_canredo(&x->ob)));
}
void *m_topundoname(t_jpatchercontroller *x) {
    return const_cast<char *>(jpatchercontroller_topundoname(&x->ob));
}
void *m_topredoname(t_jpatchercontroller *x) {
    return const_cast<char *>(jpatchercontroller_topredoname(&x->ob));
}
void *m_topserial(t_jpatchercontroller *x) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchercontroller_topserialnumber(&x->ob)));
}
void *m_undo(t_jpatchercontroller *x) {
    jpatchercontroller_undo(&x->ob);
    return nullptr;
}
void *m_redo(t_jpatchercontroller *x) {
    jpatchercontroller_redo(&x->ob);
    return nullptr;
}
void *m_copyjundo(t_jpatchercontroller *x) {
    jpatchercontroller_copyjundo(&x->ob);
    return nullptr;
}
// Reads the field directly and transfers no ownership: the history is still freed with the
// controller.
void *m_getundo(t_jpatchercontroller *x) { return x->history; }
void *m_getpatcher(t_jpatchercontroller *x) { return x->patcher; }

t_object *box_of(t_jpatchercontroller *c, t_atom *a) {
    return c && a ? jpatcher_boxfromatom(c->patcher, a) : nullptr;
}

// Atoms with each resolved box once, in the order given.
std::vector<t_object *> boxes_of(t_jpatchercontroller *c, t_atom_long argc, t_atom *argv) {
    // Atoms that name no box are dropped, so the result can be shorter than argc; a null argv
    // gives an empty list.
    std::vector<t_object *> out;
    for (t_atom_long i = 0; argv && i < argc; i++)
        if (t_object *b = box_of(c, argv + i)) out.push_back(b);
    return out;
}

} // namespace

namespace zam_jpatcher {

// The type check behind the public functions: null, or an object of another class, gives null, and
// callers turn that into an error, a zero or no action. The cast relies on the object header being
// at the start of the struct, as jpatchercontroller_new hands out &x->ob.
t_jpatchercontroller *C(t_object *x) {
    if (!x || !s_controller_class || object_classname(x) != s_controller_class->c_sym) return nullptr;
    return reinterpret_cast<t_jpatchercontroller *>(x);
}

// Wraps one message with its arguments in a command and adds it to g. The recorders below follow
// one ownership rule: after a 0 the objects inside argv belong to the command, after anything else
// the recorder must free them itself.
t_zam_err record(t_jundo_commandgroup *g, const char *name, t_symbol *message, t_atom_long argc, t_atom *argv) {
    if (!g || !message) return -1;
    t_jundo_command *cmd = jundo_command_new(name, message, argc, argv);
    if (!cmd) return -1;
    return jundo_commandgroup_push(g, reinterpret_cast<t_object *>(cmd));
}

// Looks the key up in the "transactions" table and falls back to the key's own name, then to an
// empty string, so a missing translation still gives the undo step a name.
const char *localized(t_symbol *key) {
    const char *text = nullptr;
    localize_lookupstring(gensym("transactions"), key, &text);
    return text ? text : (key ? key->s_name : "");
}

// An unknown command or one without a label gives an empty string rather than null, so the result
// can be used as a transaction name directly.
const char *commandlabel(t_symbol *message) {
    t_jcommand *cmd = message ? jcommand_lookup(message) : nullptr;
    return cmd && cmd->c_label ? cmd->c_label->s_name : "";
}

// True while the history is running an undo or a redo, when edits are being replayed and not made
// by the user.
bool inside_history(t_jpatchercontroller *c) {
    return c && c->history && (jundo_insideundo(c->history) || jundo_insideredo(c->history));
}

// Both pointers are cleared after the groups are freed, so calling this again does nothing.
void free_pending(t_jpatchercontroller *c) {
    if (c->pendingbox) jundo_commandgroup_free(c->pendingbox);
    if (c->pendingtext) jundo_commandgroup_free(c->pendingtext);
    c->pendingbox = c->pendingtext = nullptr;
}

t_object *controller_new(t_object *patcher) { return jpatchercontroller_new(patcher); }


} // namespace zam_jpatcher

extern "C" {

// Can be called repeatedly: the early return keeps the class from being made twice. The static is
// set last, after the methods are added and the class is registered, so C accepts nothing while
// the class is incomplete.
void jpatchercontroller_initclass(void) {
    if (s_controller_class) return;
    t_class *c = class_new("jpatchercontroller", nullptr, as_method(controller_free_method), sizeof(t_jpatchercontroller),
                           nullptr, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_jpatchercontroller, obex));
    // A_CANT marks methods that only code may call: they take raw pointers and cannot be typed as
    // messages in a patcher.
    class_addmethod(c, as_method(m_begin), "begintransaction", A_CANT, 0);
    class_addmethod(c, as_method(m_end), "endtransaction", A_CANT, 0);
    class_addmethod(c, as_method(m_cancel), "canceltransaction", A_CANT, 0);
    class_addmethod(c, as_method(m_canundo), "canundo", A_CANT, 0);
    class_addmethod(c, as_method(m_canredo), "canredo", A_CANT, 0);
    class_addmethod(c, as_method(m_topundoname), "topundoname", A_CANT, 0);
    class_addmethod(c, as_method(m_topredoname), "topredoname", A_CANT, 0);
    class_addmethod(c, as_method(m_topserial), "topserialnumber", A_CANT, 0);
    class_addmethod(c, as_method(m_undo), "undo", A_CANT, 0);
    class_addmethod(c, as_method(m_redo), "redo", A_CANT, 0);
    class_addmethod(c, as_method(m_copyjundo), "copyjundo", A_CANT, 0);
    class_addmethod(c, as_method(m_getundo), "getundo", A_CANT, 0);
    class_addmethod(c, as_method(m_getpatcher), "getpatcher", A_CANT, 0);
    controller_edits_addmethods(c);
    controller_arrange_addmethods(c);
    class_register(gensym("nobox"), c);
    gensym("setboxrect");
    s_controller_class = c;
}

// Registers the class on demand, so no earlier call to jpatchercontroller_initclass is needed.
t_object *jpatchercontroller_new(t_object *patcher) {
    jpatchercontroller_initclass();
    if (!s_controller_class) return nullptr;
    auto *x = static_cast<t_jpatchercontroller *>(object_alloc(s_controller_class));
    if (!x) return nullptr;
    x->patcher = patcher;
    x->history = jundo_new(&x->ob);
    x->transactions = linklist_new();
    if (!x->history || !x->transactions) {
        // Freeing the object runs controller_free_method, which releases whichever of the two
        // members was made.
        object_free(x);
        return nullptr;
    }
    return &x->ob;
}

// An object that is not a controller is left alone, not freed.
void jpatchercontroller_free(t_object *x) {
    if (C(x)) object_free(x);
}

t_object *jpatchercontroller_getpatcher(t_object *x) { return patcher_of(C(x)); }
t_jundo *jpatchercontroller_gethistory(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c ? c->history : nullptr;
}

// ---- Transactions. ----

t_zam_err jpatchercontroller_begintransaction(t_object *x, const char *name) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    // The patcher is told only when the outermost transaction opens. The size has to be read
    // before the push below, since afterwards the stack is no longer empty.
    if (linklist_getsize(c->transactions) == 0 && c->patcher) jpatcher_notifybegintransaction(c->patcher, c->view);
    t_jundo_commandgroup *g = jundo_commandgroup_new(name ? name : "");
    if (!g) return -1;
    jpatchercontroller_pushtransaction(x, g);
    return 0;
}

t_zam_err jpatchercontroller_begintransaction_command(t_object *x, t_symbol *command) {
    return jpatchercontroller_begintransaction(x, commandlabel(command));
}

t_zam_err jpatchercontroller_begintransaction_localized(t_object *x, t_symbol *key) {
    return jpatchercontroller_begintransaction(x, localized(key));
}

// Closes the innermost transaction. An empty group is dropped, a nested one becomes a single
// command of the group around it, and an outermost one goes to the history. With A open and B
// begun inside it, ending B puts B into A, and ending A makes one undo step that covers both.
t_zam_err jpatchercontroller_endtransaction(t_object *x) {
    t_jpatchercontroller *c = C(x);
    if (!c) return -1;
    t_jundo_commandgroup *g = jpatchercontroller_poptransaction(x);
    if (!g) return -1;
    // A transaction that recorded nothing counts as success and leaves no step in the history that
    // would undo nothing.
    if (jundo_commandgroup_getsize(g) == 0) {
        jundo_commandgroup_free(g);
        return 0;
    }
    // The group was popped above, so the top of the stack is now the enclosing transaction, if
    // there is one.
    if (t_jundo_commandgroup *outer = jpatchercontroller_toptransaction(x))
        return jundo_commandgroup_push(outer, reinterpret_cast<t_object *>(g));
    // The context is asked of the history at this moment and not fixed to undo, because a
    // transaction can also end while an undo or redo is running.
    const t_zam_err err = jundo_pushcommand(c->history, jundo_getcurrentcontext(c->history), reinterpret_cast<t_object *>(g));
    if (err != 0) jundo_commandgroup_free(g); // refused: nothing holds it
    update_dirty(c);
    if (c->patcher) jpatcher_notifyendtransaction(c->patcher, c->view);
    return err;
}

// Rolls back the innermost transaction: the recorded commands are the ones that restore the
// earlier state, so running the group reverses what was done since it began. Nothing goes to the
// history.
t_zam_err jpatchercontroller_canceltransaction(t_object *x) {
    t_jpatchercontroller *c = C(x);
    t_jundo_commandgroup *g = jpatchercontroller_toptransaction(x);
    if (!c || !g) return -1;
    // What the commands record while they run goes into nested groups at
    // the front of g and is not run in this walk.
    jundo_commandgroup_execute(g, x);
    // The group stays on the stack while it runs. A command that opens and ends its own
    // transaction then finds g as the enclosing group and lands in it, to be freed with it; had g
    // been popped first, that transaction could have become an undo step. If something else is on
    // top by now, g is taken out from wherever it sits.
    if (jpatchercontroller_toptransaction(x) == g) jpatchercontroller_poptransaction(x);
    else linklist_chuckobject(c->transactions, g);
    jundo_commandgroup_free(g);
    return 0;
}

// Index 0 is the innermost open transaction; push and pop work at the same end.
t_jundo_commandgroup *jpatchercontroller_toptransaction(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c && c->transactions ? static_cast<t_jundo_commandgroup *>(linklist_getindex(c->transactions, 0)) : nullptr;
}

void jpatchercontroller_pushtransaction(t_object *x, t_jundo_commandgroup *group) {
    t_jpatchercontroller *c = C(x);
    if (c && group) linklist_insertindex(c->transactions, group, 0);
}

// The group is fetched before the link goes, and chucking removes the link without freeing the
// group, so the caller owns what is returned.
t_jundo_commandgroup *jpatchercontroller_poptransaction(t_object *x) {
    t_jpatchercontroller *c = C(x);
    if (!c || linklist_getsize(c->transactions) == 0) return nullptr;
    auto *g = static_cast<t_jundo_commandgroup *>(linklist_getindex(c->transactions, 0));
    linklist_chuckindex(c->transactions, 0);
    return g;
}

// ---- Undo and redo. ----

void jpatchercontroller_undo(t_object *x) {
    // The dirty state is updated after the history has moved, because its answer depends on the
    // new position.
    t_jpatchercontroller *c = C(x);
    if (!c) return;
    jundo_undo(c->history);
    update_dirty(c);
}

void jpatchercontroller_redo(t_object *x) {
    t_jpatchercontroller *c = C(x);
    if (!c) return;
    jundo_redo(c->history);
    update_dirty(c);
}

t_atom_long jpatchercontroller_canundo(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c ? jundo_canundo(c->history) : 0;
}
t_atom_long jpatchercontroller_canredo(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c ? jundo_canredo(c->history) : 0;
}
const char *jpatchercontroller_topundoname(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c ? jundo_topname(c->history, JUNDO_CONTEXT_UNDO) : nullptr;
}
const char *jpatchercontroller_topredoname(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c ? jundo_topname(c->history, JUNDO_CONTEXT_REDO) : nullptr;
}
t_atom_long jpatchercontroller_topserialnumber(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c ? jundo_topserialnumber(c->history, JUNDO_CONTEXT_UNDO) : 0;
}

// Puts the whole history on the clipboard as a dictionary. The clipboard object is only a
// short-lived messenger, and the dictionary is freed here whether or not the copy succeeded.
void jpatchercontroller_copyjundo(t_object *x) {
    t_jpatchercontroller *c = C(x);
    if (!c || !c->history) return;
    t_object *d = dictionary_new();
    if (!d) return;
    if (jundo_appendtodictionary(c->history, d) == 0) {
        if (t_object *clip = static_cast<t_object *>(object_new(gensym("nobox"), gensym("clipboard")))) {
            object_method(clip, gensym("fromdictionary"), d);
            object_free(clip);
        }
    }
    object_free(d);
}

// ---- Settings. ----

void jpatchercontroller_setpatcherview(t_object *x, t_object *view) {
    // The stored view is passed along when the patcher is told that a transaction begins or ends.
    if (t_jpatchercontroller *c = C(x)) c->view = view;
}
t_object *jpatchercontroller_getpatcherview(t_object *x) {
    t_jpatchercontroller *c = C(x);
    return c ? c->view : nullptr;
}
void jpatchercontroller_setautoeditnextbox(t_object *x) {
    // This call can only switch the flag on; there is no argument to clear it.
    if (t_jpatchercontroller *c = C(x)) c->autoedit = 1;
}
void jpatchercontroller_setkeepnewobjects(t_object *x, t_atom_long flag) {
    if (t_jpatchercontroller *c = C(x)) c->keepnew = flag;
}
void jpatchercontroller_setprotoname(t_object *x, t_symbol *name) {
    if (t_jpatchercontroller *c = C(x)) c->protoname = name;
}
void jpatchercontroller_setposition(t_object *x, double px, double py) {
    if (t_jpatchercontroller *c = C(x)) {
        c->position[0] = px;
        c->position[1] = py;
    }
}
// Returns the previous flag so that callers can nest: keep the result of setting 1, do the work,
// then pass the kept value back.
t_atom_long jpatchercontroller_disableoffset(t_object *x, t_atom_long flag) {
    t_jpatchercontroller *c = C(x);
    if (!c) return 0;
    const t_atom_long old = c->offsetdisabled;
    c->offsetdisabled = flag;
    return old;
}
// Either pointer may be null when only one coordinate is wanted; an object that is not a
// controller gives 0 for both.
void jpatchercontroller_getpasteoffset(t_object *x, double *px, double *py) {
    t_jpatchercontroller *c = C(x);
    if (px) *px = c ? c->pasteoffset[0] : 0;
    if (py) *py = c ? c->pasteoffset[1] : 0;
}

// ---- Monikers. ----

t_object *jpatchercontroller_objectformoniker(t_object *x, t_object *moniker) {
    t_jpatchercontroller *c = C(x);
    return c ? jpatcher_objectformoniker(c->patcher, moniker) : nullptr;
}
t_object *jpatchercontroller_monikerforobject(t_object *x, t_object *o) {
    t_jpatchercontroller *c = C(x);
    return c ? jpatcher_monikerforobject(c->patcher, o) : nullptr;
}
t_object *jpatchercontroller_boxfromatom(t_object *x, t_atom *a) { return box_of(C(x), a); }

// ---- Recording primitives. ----

t_zam_err jpatchercontroller_savelines(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    // No cords at all is a success with nothing recorded, while a negative count, or a null array
    // with a positive count, is an error.
    if (!c || !g || argc <= 0 || !argv) return c && g && argc == 0 ? 0 : -1;
    t_atom *entries = nullptr;
    const t_zam_err err = jpatcher_linestodictionaries(c->patcher, argc, argv, &entries);
    if (err != 0 || !entries) return err ? err : -1;
    // Only the atoms that named cords of the patcher became entries.
    std::vector<t_atom> made;
    // For three atoms of which the second names no cord, entries has three slots but made gets two
    // dictionaries, and the command carries just those two.
    for (t_atom_long i = 0; i < argc; i++)
        if (atom_gettype(entries + i) == A_OBJ && atom_getobj(entries + i)) made.push_back(entries[i]);
    // Frees only the array; the dictionaries live on in made until the command takes them or the
    // failure branch frees them.
    sysmem_freeptr(entries);
    if (made.empty()) return 0;
    const t_zam_err r = record(g, nullptr, gensym("newlines"), static_cast<t_atom_long>(made.size()), made.data());
    if (r != 0)
        for (t_atom &a : made) object_free(atom_getobj(&a));
    return r;
}

t_zam_err jpatchercontroller_saveboxes(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || !g || argc <= 0 || !argv) return -1;
    t_jpatcher *p = P(c->patcher);
    if (!p) return -1;
    // 2. the cords with an end among the boxes.
    t_zam_err result = 0;
    // Cords are recorded before the boxes. New records go to the front of a group, so the box
    // record ends up ahead of them and the boxes exist again before their cords are reconnected.
    t_atom_long nl = 0;
    t_atom *lines = nullptr;
    if (jpatcher_getsemiconnectedlines(c->patcher, argc, argv, &nl, &lines) == 0 && lines) {
        if (nl > 0) result = jpatchercontroller_savelines(x, g, nl, lines);
        sysmem_freeptr(lines);
    }
    // 3.-4. the boxes, front-most first, each with its place in the stack.
    const std::vector<t_object *> chosen = boxes_of(c, argc, argv);
    // Temporary marks turn the list into a quick membership test for the walk below, and a box
    // listed twice still gets one entry. The push and the pop keep marks already in use elsewhere
    // intact, so no return may be added between them.
    jpatcher_box_pushtemp(c->patcher);
    for (t_object *b : chosen) jpatcher_box_settemp(c->patcher, b, 1);
    std::vector<t_atom> args(1);
    // The first argument holds the flags for the new boxes; the box entries follow from index 1,
    // which is why the clean-up on failure starts at 1.
    atom_setlong(&args[0], JPC_NEW_FRONT | JPC_NEW_SELECT);
    std::vector<t_object *> all;
    each_box(p, [&all](t_object *b) { all.push_back(b); });
    // Runs from the last index down to 0; testing before the decrement keeps the unsigned counter
    // from wrapping inside the loop and copes with an empty patcher.
    for (size_t i = all.size(); i-- > 0;) {
        t_object *b = all[i];
        if (!jpatcher_box_checktemp(c->patcher, b)) continue;
        t_object *entry = dictionary_new();
        t_object *bd = dictionary_new();
        if (!entry || !bd) {
            if (entry) object_free(entry);
            if (bd) object_free(bd);
            continue;
        }
        // A box class with its own method writes itself, so that its special data is kept; the
        // others use the general box writer.
        if (zgetfn(b, gensym("appendtodictionary"))) object_method(b, gensym("appendtodictionary"), bd);
        else jbox_appendtodictionary(b, bd);
        // Any placement the box wrote itself is removed first, so that the entry carries exactly
        // one of the two keys.
        dictionary_deleteentry(bd, gensym("orderbefore"));
        dictionary_deleteentry(bd, gensym("orderfront"));
        // With boxes A, B, C from back to front and A and C chosen, C comes first with orderfront
        // 1, then A with orderbefore set to B's id. Going front to back means that a neighbour
        // which is itself being restored already exists when a box refers to it.
        if (i + 1 < all.size()) dictionary_appendsym(bd, gensym("orderbefore"), jbox_get_id(all[i + 1]));
        else dictionary_appendlong(bd, gensym("orderfront"), 1);
        // From here bd belongs to entry, so freeing entry releases both.
        dictionary_appenddictionary(entry, gensym("box"), bd);
        t_atom a;
        atom_setobj(&a, entry);
        args.push_back(a);
    }
    jpatcher_box_poptemp(c->patcher);
    // 5. One undo step that makes the boxes again.
    if (record(g, nullptr, gensym("newobjects"), static_cast<t_atom_long>(args.size()), args.data()) != 0) {
        for (size_t i = 1; i < args.size(); i++) object_free(atom_getobj(&args[i]));
        return -1;
    }
    // This is the outcome of recording the cords; the boxes have been recorded by now even if that
    // failed.
    return result;
}

t_zam_err jpatchercontroller_savezorders(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || !g) return -1;
    std::vector<t_atom> args;
    // Each box adds two atoms, its own id and the id of the next box in the list. In a list A, B,
    // C, asking for B and C gives B, C, C and an empty symbol, the last meaning that no box
    // follows.
    for (t_object *b : boxes_of(c, argc, argv)) {
        t_atom pair[2];
        atom_setsym(pair, jbox_get_id(b));
        void *next = nullptr;
        linklist_next(jpatcher_getboxlist(c->patcher), b, &next);
        atom_setsym(pair + 1, next ? jbox_get_id(static_cast<t_object *>(next)) : gensym(""));
        args.push_back(pair[0]);
        args.push_back(pair[1]);
    }
    return record(g, nullptr, gensym("setzorder"), static_cast<t_atom_long>(args.size()), args.data());
}

t_zam_err jpatchercontroller_dosaveboxrects(t_object *x, t_jundo_commandgroup *g, t_symbol *which, t_atom_long argc,
                                            t_atom *argv) {
    t_jpatchercontroller *c = C(x);
    if (!c || !g) return -1;
    // Any other name, null included, is taken as the patching rectangle.
    if (which != gensym("presentation_rect")) which = gensym("patching_rect");
    t_zam_err err = 0;
    for (t_object *b : boxes_of(c, argc, argv)) {
        t_object *moniker = jpatcher_monikerforobject(c->patcher, b);
        if (!moniker) continue;
        t_rect r{};
        jbox_get_rect_for_sym(b, which, &r);
        // One command per box: the rectangle's name, the constant 1, the moniker, then x, y, width
        // and height. A box at 10, 20 sized 100 by 22 ends its command with 10, 20, 100, 22.
        t_atom a[7];
        atom_setsym(a, which);
        atom_setlong(a + 1, 1);
        atom_setobj(a + 2, moniker);
        atom_setfloat(a + 3, r.x);
        atom_setfloat(a + 4, r.y);
        atom_setfloat(a + 5, r.width);
        atom_setfloat(a + 6, r.height);
        // A recorded moniker belongs to the command; a refused one is freed here.
        if ((err = record(g, nullptr, gensym("setboxrect"), 7, a)) != 0) object_free(moniker);
    }
    return err;
}

t_zam_err jpatchercontroller_saveboxrect(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv) {
    if (!C(x) || !g || argc < 1 || !argv) return -1;
    // The first atom selects the rectangle and is not a box: a symbol names it directly, an object
    // is asked for its presentation attribute, and anything else leaves the patching rectangle.
    // The boxes start at the second atom.
    t_symbol *which = gensym("patching_rect");
    if (atom_gettype(argv) == A_SYM) {
        which = atom_getsym(argv);
    } else if (atom_gettype(argv) == A_OBJ && atom_getobj(argv)) {
        if (object_attr_getlong(atom_getobj(argv), gensym("presentation"))) which = gensym("presentation_rect");
    }
    return jpatchercontroller_dosaveboxrects(x, g, which, argc - 1, argv + 1);
}

// Stops at the first error, so the presentation rectangles are recorded only if the patching ones
// went through.
t_zam_err jpatchercontroller_savebothboxrects(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv) {
    t_zam_err err = jpatchercontroller_dosaveboxrects(x, g, gensym("patching_rect"), argc, argv);
    if (err == 0) err = jpatchercontroller_dosaveboxrects(x, g, gensym("presentation_rect"), argc, argv);
    return err;
}

t_zam_err jpatchercontroller_savetext(t_object *x, t_jundo_commandgroup *g, t_atom *box) {
    t_jpatchercontroller *c = C(x);
    t_object *b = box_of(c, box);
    if (!c || !g || !b) return -1;
    const char *text = jbox_get_text(b);
    // Only a missing text is refused; an empty text is a valid state and is recorded.
    if (!text) return -1;
    t_object *moniker = jpatcher_monikerforobject(c->patcher, b);
    auto *str = static_cast<t_object *>(string_new(text));
    // Both objects are needed for the command, so if one could not be made the other is released.
    if (!moniker || !str) {
        if (moniker) object_free(moniker);
        if (str) object_free(str);
        return -1;
    }
    t_atom a[3];
    atom_setobj(a, moniker);
    atom_setlong(a + 1, 0);
    atom_setobj(a + 2, str);
    const t_zam_err err = record(g, nullptr, gensym("entertext"), 3, a);
    if (err != 0) {
        object_free(moniker);
        object_free(str);
    }
    return err;
}

t_zam_err jpatchercontroller_saveattr(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv,
                                      t_symbol *attr) {
    t_jpatchercontroller *c = C(x);
    if (!c || !g || !attr || argc <= 0 || !argv) return -1;
    t_zam_err err = 0;
    for (t_atom_long i = 0; i < argc; i++) {
        // An atom may name its target in three ways: the object itself, a moniker dictionary that
        // is resolved through the patcher, or a symbol holding a box id. Targets that cannot be
        // found, or that cannot give the attribute, are skipped without an error.
        t_object *o = atom_gettype(argv + i) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv + i)) : nullptr;
        if (o && object_classname(o) == gensym("dictionary")) o = jpatcher_objectformoniker(c->patcher, o);
        if (!o && atom_gettype(argv + i) == A_SYM) o = jpatcher_getboxfromid(c->patcher, atom_getsym(argv + i));
        if (!o) continue;
        t_atom_long n = 0;
        t_atom *v = nullptr;
        if (object_attr_getvalueof(o, attr, &n, &v) != 0) continue;
        t_object *moniker = jpatcher_monikerforobject(c->patcher, o);
        if (!moniker) {
            if (v) sysmem_freeptr(v);
            continue;
        }
        // The layout is the attribute name, the value count, the values, and the moniker last. A
        // colour of four values takes 4 + 3 = 7 atoms, with the moniker at index 6.
        std::vector<t_atom> args(static_cast<size_t>(n) + 3);
        atom_setsym(&args[0], attr);
        atom_setlong(&args[1], n);
        for (t_atom_long k = 0; k < n; k++) args[static_cast<size_t>(k) + 2] = v[k];
        atom_setobj(&args.back(), moniker);
        if (v) sysmem_freeptr(v);
        if ((err = record(g, nullptr, gensym("setattr"), static_cast<t_atom_long>(args.size()), args.data())) != 0)
            object_free(moniker);
    }
    return err;
}

t_zam_err jpatchercontroller_savepatcherattr(t_object *x, t_jundo_commandgroup *g, t_symbol *attr) {
    t_jpatchercontroller *c = C(x);
    if (!c || !g || !attr || !c->patcher) return -1;
    t_atom_long n = 0;
    t_atom *v = nullptr;
    // Here there is one target, the patcher, so an attribute that cannot be read is an error and
    // not skipped as in jpatchercontroller_saveattr.
    if (object_attr_getvalueof(c->patcher, attr, &n, &v) != 0) return -1;
    // The same layout without a moniker, since the patcher is the implied target: four values take
    // 6 atoms.
    std::vector<t_atom> args(static_cast<size_t>(n) + 2);
    atom_setsym(&args[0], attr);
    atom_setlong(&args[1], n);
    for (t_atom_long k = 0; k < n; k++) args[static_cast<size_t>(k) + 2] = v[k];
    if (v) sysmem_freeptr(v);
    return record(g, nullptr, gensym("setpatcherattr"), static_cast<t_atom_long>(args.size()), args.data());
}

t_zam_err jpatchercontroller_savedependencies(t_object *x, t_jundo_commandgroup *g) {
    t_jpatchercontroller *c = C(x);
    if (!c || !g) return -1;
    t_object *d = dictionary_new();
    if (!d) return -1;
    // The dictionary is filled before anything is recorded, so a failure leaves the group
    // untouched and only the dictionary has to be freed.
    const t_zam_err err = jpatcher_savedependencies(c->patcher, d);
    if (err != 0) {
        object_free(d);
        return err;
    }
    t_atom a;
    atom_setobj(&a, d);
    if (record(g, "Restore Dependencies", gensym("restoredependencies"), 1, &a) != 0) {
        object_free(d);
        return -1;
    }
    return 0;
}

} // extern "C"
