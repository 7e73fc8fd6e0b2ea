// The patcher view's arrange and object commands: each calls the patcher
// component's member of the same (or a related) name, and its enabler
// reads the view's selection summary.  Registered with the view's other
// commands at class set-up.  Main thread.
#include "jpatcherlib/editor/editor_internal.h"

#include "zam/zam_fontpanel.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"

#include <vector>


namespace zam_editor {

namespace {

// Enablers and handlers return void *, so a number travels inside the pointer value: L(0) is null
// and a count of 3 comes back as a nonzero pointer. The cast through t_ptr_int gives the integer
// pointer width first.
void *L(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// The record is zeroed before the call, so a field that is not filled in reads as nothing selected
// and the enablers built on it give 0. It is taken afresh on each call; nothing is cached between
// enablers.
t_pvselinfo selinfo(t_patcherview *x) {
    t_pvselinfo info{};
    patcherview_selectioninfo(&x->ob, &info);
    return info;
}
bool locked(t_patcherview *x) { return x->locked != 0; }
// May be null, so callers test the result before they use it.
PatcherComponent *pc_of(t_patcherview *x) { return x->component; }

// ---- Enablers. ----

using En = void *(*)(t_patcherview *, t_symbol *);

void *unlocked_enable(t_patcherview *x, t_symbol *) { return L(locked(x) ? 0 : 1); }
// Gives the count itself, not 0 or 1: three selected cords return 3.
void *lineselect_enable(t_patcherview *x, t_symbol *) { return L(pc_of(x) ? pc_of(x)->lineselectcount() : 0); }
// Boxes are aligned with each other, so one box alone is not enough, while a single cord is. One
// box and no cord gives 0; two boxes, or no box and one cord, give 1.
void *align_enable(t_patcherview *x, t_symbol *) {
    PatcherComponent *pc = pc_of(x);
    return L(pc && (pc->boxselectcount() > 1 || pc->lineselectcount() > 0) ? 1 : 0);
}
// In patching: some cord between two selected boxes leaves outlet 0 or
// enters inlet 0.
void *alignconnections_enable(t_patcherview *x, t_symbol *) {
    PatcherComponent *pc = pc_of(x);
    // Returns before anything is fetched, so there is nothing to free on this path.
    if (!pc || x->presentation || pc->boxselectcount() < 2) return L(0);
    // Both pointers start null so that the frees at the end work whichever of the two calls failed
    // or was skipped.
    t_atom_long nb = 0, nl = 0;
    t_atom *boxes = nullptr, *lines = nullptr;
    bool any = false;
    // Both calls return 0 on success. The second needs the box array of the first, so the short
    // circuit of && keeps it from running without one.
    if (pc->getSelectedBoxes(&nb, &boxes, 0, 0) == 0 &&
        jpatcher_getfullyconnectedlines(x->patcher, nb, boxes, &nl, &lines) == 0)
        for (t_atom_long i = 0; lines && i < nl && !any; i++) {
            auto *l = static_cast<t_object *>(atom_getobj(lines + i));
            // The loop ends at the first cord that qualifies. A cord from outlet 1 to inlet 0
            // does; one from outlet 1 to inlet 2 does not.
            any = l && (jpatchline_get_inletnum(l) == 0 || jpatchline_get_outletnum(l) == 0);
        }
    // Both arrays are this function's to release, whether or not a cord was found.
    if (boxes) sysmem_freeptr(boxes);
    if (lines) sysmem_freeptr(lines);
    return L(any ? 1 : 0);
}
void *fixwidth_enable(t_patcherview *x, t_symbol *) {
    // The box in text editing comes before the selection, in the same order as in menu_fixwidth,
    // so the command is available while typing whatever the selection summary says.
    if (pc_of(x) && pc_of(x)->getCurrentEditBox()) return L(1);
    const t_pvselinfo i = selinfo(x);
    // One suitable box is enough; menu_fixwidth still hands the whole selection to the controller.
    return L(i.boxes > 0 && i.fixwidthboxes > 0 ? 1 : 0);
}
void *addtopresentation_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    // A mixed selection enables both directions: with 1 of 3 boxes in the presentation, adding (1
    // < 3) and removing (1 > 0) are both offered. With 3 of 3, only removing is.
    return L(i.boxes > 0 && i.presentationboxes < i.boxes ? 1 : 0);
}
void *removefrompresentation_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    return L(i.boxes > 0 && i.presentationboxes > 0 ? 1 : 0);
}
void *includeinbackground_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    // The same rule as for the presentation: including is offered until every selected box is in
    // the background, removing as soon as one is.
    return L(i.boxes > 0 && i.bgboxes < i.boxes ? 1 : 0);
}
void *removefrombackground_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    return L(i.boxes > 0 && i.bgboxes > 0 ? 1 : 0);
}
void *ignoreclick_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    // The count is the answer, so a selection with 2 boxes in clickboxes and 3 in ignoreclickboxes
    // enables this command with 2 and its opposite with 3.
    return L(i.boxes > 0 ? i.clickboxes : 0);
}
void *respondtoclick_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    return L(i.boxes > 0 ? i.ignoreclickboxes : 0);
}
void *hideonlock_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    // Boxes and cords are pooled because menu_hide and menu_show act on both. With 2 boxes and 1
    // cord, 2 of them hidden, 2 < 3 still offers hiding, and showonlock_enable returns 2.
    const t_atom_long all = i.boxes + i.lines;
    return L(all > 0 && i.hiddenboxes + i.hiddenlines < all ? 1 : 0);
}
void *showonlock_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    return L(i.boxes + i.lines > 0 ? i.hiddenboxes + i.hiddenlines : 0);
}
void *bringforward_enable(t_patcherview *x, t_symbol *) {
    PatcherComponent *pc = pc_of(x);
    // canAnySelectedMoveForward is false when every box of the patcher is selected, since no other
    // box is left to pass; the command is then disabled too.
    return L(pc && pc->boxselectcount() > 0 && pc->canAnySelectedMoveForward() ? 1 : 0);
}
void *sendbackward_enable(t_patcherview *x, t_symbol *) {
    PatcherComponent *pc = pc_of(x);
    return L(pc && pc->boxselectcount() > 0 && pc->canAnySelectedMoveBackward() ? 1 : 0);
}
void *prototype_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    // menu_prototype applies one name to every selected box, and a prototype is looked up by the
    // box's class, so the selection has to be of a single class.
    return L(pc_of(x) && i.boxes > 0 && i.sameclass ? 1 : 0);
}
void *color_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    return L(i.colorboxes > 0 || i.lines > 0 ? 1 : 0);
}
// Cords are selected, or boxes with a colour.
void *colorpopup_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    return L(i.lines > 0 || i.colorboxes > 0 ? 1 : 0);
}
void *addwiretap_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    if (i.lines == 0) return L(0);
    // With no wiretap on the selection the command adds them; with some present it stays available
    // while one is inactive. So 0 wiretaps gives 1, 2 with 1 active gives 1, and 2 with 2 active
    // gives 0.
    return L(i.wiretaps == 0 || i.activewiretaps < i.wiretaps ? 1 : 0);
}
void *removewiretap_enable(t_patcherview *x, t_symbol *) { return L(selinfo(x).wiretaps); }
void *disablewiretap_enable(t_patcherview *x, t_symbol *) {
    const t_pvselinfo i = selinfo(x);
    // Each selected cord must carry an active wiretap: 3 cords, 3 wiretaps and 3 active give 1.
    // With only 2 active the result is 0, and addwiretap_enable gives 1 instead.
    return L(i.lines > 0 && i.wiretaps == i.lines && i.activewiretaps == i.wiretaps ? 1 : 0);
}
void *lockbg_enable(t_patcherview *x, t_symbol *s) {
    // The enabler also sets the item's state. This comes before the lock test, so the state
    // follows the patcher even when the command is disabled.
    jmenu_command_setstate(s, x->patcher && jpatcher_get_bglocked(x->patcher) ? 1 : 0);
    return L(locked(x) ? 0 : 1);
}
// The pairs' items show the inverse label while the thing is shown.
void *connections_enable(t_patcherview *x, t_symbol *) {
    PatcherComponent *pc = pc_of(x);
    if (!pc || locked(x) || x->presentation) return L(0);
    // The pair is addressed by its first name, which must match the one registered in
    // view_add_arrange_commands. The early return above leaves the label as it was.
    jmenu_command_invert(S("showobjectconnections"), pc->getConnectionsVisible() ? 1 : 0);
    return L(1);
}
void *foreground_enable(t_patcherview *x, t_symbol *) {
    PatcherComponent *pc = pc_of(x);
    // Unlike the cords' switch, the layer switches stay available in presentation.
    if (!pc || locked(x)) return L(0);
    jmenu_command_invert(S("showforeground"), pc->getForegroundVisible() ? 1 : 0);
    return L(1);
}
void *background_enable(t_patcherview *x, t_symbol *) {
    PatcherComponent *pc = pc_of(x);
    if (!pc || locked(x)) return L(0);
    jmenu_command_invert(S("showbackground"), pc->getBackgroundVisible() ? 1 : 0);
    return L(1);
}
void *fontpanel_enable(t_patcherview *x, t_symbol *) {
    if (locked(x)) return L(0);
    // Visibility is asked of the font panel itself, not of this view's component, so no component
    // is needed here.
    jmenu_command_invert(S("showfontpanel"), fontpanel_isvisible() ? 1 : 0);
    return L(1);
}

// ---- Handlers. ----

#define HANDLER(name) void *name(t_patcherview *x, t_symbol *s, t_ptr_int ac, t_atom *av, t_atom *rv)
// Keeps the compiler quiet about parameters a handler leaves unused; it does no harm in handlers
// that do use them.
#define UNUSED_ARGS (void)x, (void)s, (void)ac, (void)av, (void)rv

// The call is pasted after "pc->" inside the handler's body, so its arguments may use s, ac and
// av, as h_font does. They are evaluated only when the view has a component; without one the
// handler does nothing. The result is null either way, and rv is left untouched.
#define MEMBER(name, call)                                                                                             \
    HANDLER(name) {                                                                                                    \
        UNUSED_ARGS;                                                                                                   \
        if (PatcherComponent *pc = x->component) pc->call;                                                             \
        return L(0);                                                                                                   \
    }
// Arguments are checked for presence inside the calls: a missing number becomes 0, and h_dialog
// opens the name inspector only when its first argument is "wobjectname". h_addwiretap serves two
// commands and tells them apart by s, passing flags 2 for "addbreakpoint" and 1 otherwise.
MEMBER(h_lineup, menu_lineup())
MEMBER(h_lineupconnections, menu_lineupconnections())
MEMBER(h_setdefaults, menu_setdefaults())
MEMBER(h_fixwidth, menu_fixwidth())
MEMBER(h_route, menu_route())
MEMBER(h_bringtofront, menu_bringtofront())
MEMBER(h_sendtoback, menu_sendtoback())
MEMBER(h_bringforward, menu_bringforward())
MEMBER(h_sendbackward, menu_sendbackward())
MEMBER(h_hide, menu_hide())
MEMBER(h_show, menu_show())
MEMBER(h_ignoreclick, menu_ignoreclick())
MEMBER(h_respondtoclick, menu_respondtoclick())
MEMBER(h_includebg, menu_includebg())
MEMBER(h_excludebg, menu_excludebg())
MEMBER(h_addtopresentation, menu_addtopresentation())
MEMBER(h_removefrompresentation, menu_removefrompresentation())
MEMBER(h_showfg, menu_showfg())
MEMBER(h_showbg, menu_showbg())
MEMBER(h_lockbg, menu_lockbg())
MEMBER(h_showobjectconnections, menu_showobjectconnections())
MEMBER(h_hideobjectconnections, menu_hideobjectconnections())
MEMBER(h_showforeground, menu_showforeground())
MEMBER(h_hideforeground, menu_hideforeground())
MEMBER(h_showbackground, menu_showbackground())
MEMBER(h_hidebackground, menu_hidebackground())
MEMBER(h_showfontpanel, menu_showfontpanel())
MEMBER(h_hidefontpanel, menu_hidefontpanel())
MEMBER(h_addwiretap, menu_addwiretap(s == S("addbreakpoint") ? 2 : 1))
MEMBER(h_removewiretap, menu_removewiretap())
MEMBER(h_disablewiretap, menu_disablewiretap())
MEMBER(h_font, menu_font(ac >= 1 && av ? atom_getlong(av) : 0, ac >= 2 && av ? atom_getlong(av + 1) : 0))
MEMBER(h_wcolor, menu_wcolor(ac >= 1 && av ? atom_getlong(av) : 0))
MEMBER(h_colorpopup, menu_colorpopup())
MEMBER(h_dialog, menu_dialog(ac >= 1 && av && atom_getsym(av) == S("wobjectname")))
#undef MEMBER

HANDLER(h_prototype) {
    UNUSED_ARGS;
    // Written out by hand because the argument must be a symbol; a call without one changes
    // nothing.
    if (x->component && ac >= 1 && av && atom_gettype(av) == A_SYM) x->component->menu_prototype(atom_getsym(av));
    return L(0);
}

// HANDLER((*h)) expands to a pointer parameter with the full handler signature, so a handler of
// the wrong type is rejected here, before as_method drops the type.
void add(t_class *c, const char *name, HANDLER((*h)), En e) { patcherview_addcommand(c, as_method(h), as_method(e), name); }
// One enabler serves both names of the pair. The library takes the two handlers before the enabler
// and the names, so mind the order when changing this call.
void add_pair(t_class *c, const char *name, HANDLER((*h)), HANDLER((*inv)), En e, const char *invname) {
    patcherview_addinvertablecommand(c, as_method(h), as_method(inv), as_method(e), name, invname);
}

// "applyboxprototype" (box, prototype name): the controller replaces the
// box by the prototype of that name of its class.
void *m_applyboxprototype(t_patcherview *x, t_object *box, t_symbol *name) {
    // Reached from menu_prototype once per selected box, inside the transaction it has opened and
    // with the controller's view set. Nothing is opened here, so all replacements stay one undo
    // step.
    t_object *ctl = x->component ? x->component->getPatcherController() : nullptr;
    if (ctl && box && name) jpatchercontroller_applyboxprototype(ctl, box, name, 0);
    return nullptr;
}
// The enumerations of the context items: (menu, command).
void *m_listboxcontext(t_patcherview *x, t_object *menu, t_object *command) {
    // The component lists items only when exactly one box is selected.
    if (x->component) x->component->listboxcontext(menu, command);
    return nullptr;
}
void *m_listprototypes(t_patcherview *x, t_object *menu, t_object *command) {
    // The component sends "listboxprototype" back to this view for the first selected box. That
    // name differs from the "listprototypes" registered here, and has to, or the two would call
    // each other without end.
    if (x->component) x->component->menu_listprototypes(menu, command);
    return nullptr;
}
void *m_listboxcontextitems(t_patcherview *x, t_object *menu, t_object *command) {
    // Comes back to the view in the same way, as "boxcontextitems".
    if (x->component) x->component->menu_listboxcontextitems(menu, command);
    return nullptr;
}

} // namespace

// Ties each command name to its handler and enabler. The names are also literals elsewhere:
// enablers pass them to jmenu_command_invert and h_addwiretap compares against one, so a renamed
// command must be changed there too.
void view_add_arrange_commands(t_class *c) {
    add(c, "lineup", h_lineup, align_enable);
    add(c, "lineupconnections", h_lineupconnections, alignconnections_enable);
    add(c, "setdefaults", h_setdefaults, patcherview_boxselect_enable);
    add(c, "fixwidth", h_fixwidth, fixwidth_enable);
    add(c, "route", h_route, lineselect_enable);
    add(c, "bringtofront", h_bringtofront, patcherview_boxselect_enable);
    add(c, "sendtoback", h_sendtoback, patcherview_boxselect_enable);
    add(c, "bringforward", h_bringforward, bringforward_enable);
    add(c, "sendbackward", h_sendbackward, sendbackward_enable);
    add(c, "hide", h_hide, hideonlock_enable);
    add(c, "show", h_show, showonlock_enable);
    add(c, "ignoreclick", h_ignoreclick, ignoreclick_enable);
    add(c, "respondtoclick", h_respondtoclick, respondtoclick_enable);
    add(c, "includebg", h_includebg, includeinbackground_enable);
    add(c, "excludebg", h_excludebg, removefrombackground_enable);
    add(c, "addtopresentation", h_addtopresentation, addtopresentation_enable);
    add(c, "removefrompresentation", h_removefrompresentation, removefrompresentation_enable);
    // These two flip their layer on each call, while the pairs below have a separate handler for
    // each direction.
    add(c, "showfg", h_showfg, unlocked_enable);
    add(c, "showbg", h_showbg, unlocked_enable);
    add(c, "lockbg", h_lockbg, lockbg_enable);
    add_pair(c, "showobjectconnections", h_showobjectconnections, h_hideobjectconnections, connections_enable,
             "hideobjectconnections");
    add_pair(c, "showforeground", h_showforeground, h_hideforeground, foreground_enable, "hideforeground");
    add_pair(c, "showbackground", h_showbackground, h_hidebackground, background_enable, "hidebackground");
    add_pair(c, "showfontpanel", h_showfontpanel, h_hidefontpanel, fontpanel_enable, "hidefontpanel");
    add(c, "addwiretap", h_addwiretap, addwiretap_enable);
    // Shares handler and enabler with "addwiretap"; only the command symbol decides which flags
    // the cords receive.
    add(c, "addbreakpoint", h_addwiretap, addwiretap_enable);
    add(c, "removewiretap", h_removewiretap, removewiretap_enable);
    add(c, "disablewiretap", h_disablewiretap, disablewiretap_enable);
    add(c, "font", h_font, patcherview_boxselect_enable);
    add(c, "wcolor", h_wcolor, color_enable);
    add(c, "colorpopup", h_colorpopup, colorpopup_enable);
    add(c, "dialog", h_dialog, patcherview_boxselect_enable);
    add(c, "prototype", h_prototype, prototype_enable);
    // These methods take object pointers instead of atoms and are called by name through
    // object_method, as menu_prototype does, so neither the name nor the parameter list is checked
    // at compile time.
    class_addmethod(c, as_method(m_applyboxprototype), "applyboxprototype", A_CANT, 0);
    class_addmethod(c, as_method(m_listboxcontext), "listboxcontext", A_CANT, 0);
    class_addmethod(c, as_method(m_listprototypes), "listprototypes", A_CANT, 0);
    class_addmethod(c, as_method(m_listboxcontextitems), "listboxcontextitems", A_CANT, 0);
}

} // namespace zam_editor
