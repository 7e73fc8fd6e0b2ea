// The shared inspector window: the one "inspectorcontroller" that owns the
// window's patcher view, points an inspector box and its category tab bar
// at the boxes selected in the active patcher view and follows that view
// (its selection once drags and transactions end, and the front window);
// its menu commands, with copy and paste of an attribute through the
// clipboard.  Also the two functions that make an inspector window's
// patcher and its inspector box, which the per-object windows use too.
// Main thread.
#include "jpatcherlib/inspector/inspector_internal.h"

#include "zam/zam_jbox.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_prefs.h"
#include "zam/zam_registry.h"
#include "zam/zam_typedwrap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stays null until registration succeeds, so inspectorcontroller_initclass does nothing once it is
// set and tries again after a failed registration.
t_class *s_inspectorcontroller_class = nullptr;
// Set at the end of inspectorcontroller_initclass, once the fields have their starting values. It
// stays null if the class or the instance could not be made, so users of it test it first.
t_inspectorcontroller *s_inspectorcontroller_instance = nullptr;
// The window's last rectangle (x, y, width, height); zero until it first
// closes.
double s_inspectorcontroller_saverect[4] = {0, 0, 0, 0};

t_symbol *S(const char *s) { return gensym(s); }

// Attach, detach and the public functions take a plain t_object, so the controller passes its
// header through this.
t_object *O(t_inspectorcontroller *x) { return &x->ob; }

// Carries an integer in a pointer-sized slot. It serves both as the return value of the update and
// match methods and as an integer argument to object_method, where zero reads back as a null
// pointer.
void *answer(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// An attr_modified notification carries the changed attribute as its data. The name comes from
// sending that object "getname", or is null when no data came, so comparing it with an attribute
// name then simply fails.
t_symbol *data_name(void *data) {
    return data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr;
}

t_object *first_view(t_object *patcher) { return patcher ? jpatcher_get_firstview(patcher) : nullptr; }

// The selected row of the window's inspector, or null.
t_attreditor *selected_row(t_inspectorcontroller *x) {
    if (!x->inspector) return nullptr;
    // The method writes its answer through the pointer, so the row starts as null and stays so
    // when nothing is filled in.
    t_attreditor *row = nullptr;
    object_method(x->inspector, S("getselected"), &row);
    return row;
}

// The value of which is handed on to the inspector unchanged: cut and copy ask with 0, paste asks
// with 1. With no inspector the answer is false.
bool text_selected(t_inspectorcontroller *x, t_atom_long which) {
    return x->inspector && object_method(x->inspector, S("textselected"), answer(which)) != nullptr;
}

void set_result(t_atom *rv, t_atom_long v) {
    if (rv) atom_setlong(rv, v);
}

// The command's label followed by " Attribute".
void attribute_text(t_symbol *command) {
    // The text is built from the command's own label each time, not from the menu's present text,
    // so repeated updates do not pile up suffixes: a label "Copy" gives "Copy Attribute" however
    // often this runs.
    t_jcommand *c = jcommand_lookup(command);
    if (!c || !c->c_label) return;
    std::string text = std::string(c->c_label->s_name) + " Attribute";
    jmenu_command_settext(command, text.c_str());
}

// Puts the plain label back, undoing attribute_text when the same command now acts on text.
void label_text(t_symbol *command) {
    t_jcommand *c = jcommand_lookup(command);
    if (c && c->c_label) jmenu_command_settext(command, c->c_label->s_name);
}

// Whether the clipboard holds data of a type.
bool clipboard_has(t_object *clip, t_atom_long type) {
    return clip && object_method(clip, S("hasdatatype"), answer(type)) != nullptr;
}

// Chooses a tab by name when one is given, otherwise by index. The index is ignored when there is
// a name, which is why callers pass 0 beside it.
void tab_send(t_object *tab, t_symbol *tabname, t_atom_long index) {
    if (!tab) return;
    t_atom rv;
    if (tabname) object_method_sym(tab, S("symbol"), tabname, &rv);
    else object_method_long(tab, S("int"), index, &rv);
}

// The tab box is laid over the top of the window, as wide as its view.
void place_tab(t_object *tab, t_object *patcher, double tabheight) {
    if (!tab) return;
    double width = 0;
    t_object *view = first_view(patcher);
    // Starting with a null pointer lets the getter hand back its own atom buffer, which is then
    // freed here whether or not it held enough values.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (view && object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && av && ac >= 4)
        width = atom_getfloat(av + 2);
    if (av) sysmem_freeptr(av);
    // With no view, or a view that reports no width, the patcher's stored rectangle supplies the
    // width instead.
    if (width <= 0) {
        t_rect r{0, 0, 0, 0};
        jpatcher_get_rect(patcher, &r);
        width = r.width;
    }
    t_rect r{0, 0, width, tabheight};
    jbox_set_patching_rect(tab, &r);
}

// The patcher is asked first, since it holds the box in its list; the box is freed directly if
// there is no patcher or the patcher refuses. Callers detach from the box and clear their pointer
// beforehand, so its "free" notification does not come back to m_notify.
void free_box(t_object *patcher, t_object *box) {
    if (!box) return;
    if (patcher && jpatcher_deleteobj(patcher, box) == ZAM_ERR_NONE) return;
    object_free(box);
}

// ---- The window. ----

bool constructor(t_inspectorcontroller *x) {
    // Position and size of the window when no earlier rectangle is stored. A stored width of zero
    // means none is, so the test looks at element 2 alone.
    double r[4] = {200, 200, 500, 400};
    if (s_inspectorcontroller_saverect[2] != 0)
        for (int i = 0; i < 4; i++) r[i] = s_inspectorcontroller_saverect[i];
    x->patcher = inspector_makepatcher(O(x), r, S("inspectorwindow"));
    return x->patcher != nullptr;
}

// Runs when the window's patcher is freed. The rectangle is read first, while the patcher pointer
// is still there to reach the view. The tab and inspector boxes are let go but not freed here,
// whereas the object list belongs to the controller and is freed. Clearing activeview also makes
// inspectorcontroller_checkselection return early, so later selection changes do not reopen the
// window. The saved column widths are kept for the next one.
void forget_window(t_inspectorcontroller *x) {
    if (t_object *view = first_view(x->patcher)) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && av && ac >= 4)
            for (int i = 0; i < 4; i++) s_inspectorcontroller_saverect[i] = atom_getfloat(av + i);
        if (av) sysmem_freeptr(av);
    }
    if (x->patcher) object_detach_byptr(O(x), x->patcher);
    x->patcher = nullptr;
    if (x->tab) object_detach_byptr(O(x), x->tab);
    x->tab = nullptr;
    if (x->inspector) object_detach_byptr(O(x), x->inspector);
    x->inspector = nullptr;
    if (x->activeview) object_detach_byptr(O(x), x->activeview);
    x->activeview = nullptr;
    if (x->objects) object_free(x->objects);
    x->objects = nullptr;
}

// The first tab of a new bar (the caller has made the inspector).
void first_tab(t_inspectorcontroller *x, t_atom_long edit) {
    if (!x->tab) return;
    if (edit || !x->inspector) {
        tab_send(x->tab, nullptr, 0);
        return;
    }
    t_jinspector *insp = x->inspector;
    const bool objrows = jinspector_getobjinspectees(insp) != nullptr;
    // When the inspector has object inspectees the default tab is index 1, otherwise index 0. For
    // example, with savelasttab off and such inspectees present, the bar gets 1.
    const t_atom_long fallback = objrows ? 1 : 0;
    if (!insp->savelasttab) {
        tab_send(x->tab, nullptr, fallback);
        return;
    }
    t_objectlist *l = x->objects;
    if (objectlist_count(l) == 1)
        if (t_symbol *t = jinspector_objecttab(objectlist_getfirst(l))) {
            tab_send(x->tab, t, 0);
            return;
        }
    // Several boxes share a remembered tab when they are all of one class; a mixed selection falls
    // through to the last tab used.
    if (objectlist_count(l) > 0 && objectlist_sameclass(l))
        if (t_symbol *t = jinspector_classtab(objectlist_classname(l))) {
            tab_send(x->tab, t, 0);
            return;
        }
    // The last tab may have come from another kind of object, so its name is used if this
    // inspector knows it as a category, and index 0 is taken if not. With object inspectees the
    // name is passed over for index 1.
    if (t_symbol *last = jinspector_getlasttab()) {
        if (objrows) tab_send(x->tab, nullptr, 1);
        else if (jinspector_catcolorindex(insp, last) != JINSPECTOR_NOCATCOLOR) tab_send(x->tab, last, 0);
        else tab_send(x->tab, nullptr, 0);
        return;
    }
    tab_send(x->tab, nullptr, fallback);
}

// The "varname" value cell opens its editor once the window has shown the
// new table (its rows are laid out by then).
void *edit_name(t_inspectorcontroller *x, t_symbol *, short, t_atom *) {
    if (x->inspector) jinspector_editattr(x->inspector, S("varname"), 1);
    return nullptr;
}

void edit_name_later(t_inspectorcontroller *x) { defer_low(O(x), as_method(edit_name), nullptr, 0, nullptr); }

void set_title(t_inspectorcontroller *x, const char *title) {
    if (x->patcher) object_attr_setsym(x->patcher, S("title"), S(title));
}

// ---- Notifications. ----

void *m_notify(t_inspectorcontroller *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    auto *from = static_cast<t_object *>(sender);
    if (!from) return nullptr;
    // Compares against the box header inside the inspector, since senders arrive as plain objects
    // while x->inspector has its own type.
    const bool frominsp = x->inspector && from == &x->inspector->j_box.b_ob;
    // A freed object must not be used again, so each case drops the matching pointer. A freed
    // patcher takes the whole window state with it, and a freed active view also empties the
    // inspector, because the inspected boxes belonged to that view.
    if (msg == S("free")) {
        if (frominsp) {
            x->inspector = nullptr;
        } else if (from == x->patcher) {
            forget_window(x);
        } else if (from == x->tab) {
            x->tab = nullptr;
        } else if (from == x->activeview) {
            object_detach_byptr(O(x), x->activeview);
            // Cleared before the setup call, so nothing reached from there can see the dying view
            // as the active one.
            x->activeview = nullptr;
            inspectorcontroller_setup(nullptr, 0, nullptr, 0, 0);
        }
        return nullptr;
    }
    if (from == x->activeview) {
        // Selection changes are held back during a drag, and during a transaction they are merely
        // noted, so the inspector is not rebuilt at every step. The drag test comes first: a
        // change made while dragging does not set the transaction's mark.
        if (msg == S("attr_modified") && data_name(data) == S("selectedboxes")) {
            if (x->dragging) return nullptr;
            if (x->intransaction) x->changedintransaction = 1;
            else inspectorcontroller_checkselection(O(x), 0);
        } else if (msg == S("startdrag")) {
            x->dragging = 1;
        } else if (msg == S("enddrag")) {
            x->dragging = 0;
            // Picks up whatever the drag selected. The check is not forced, so a drag that ends on
            // the same boxes leaves the inspector as it is.
            inspectorcontroller_checkselection(O(x), 0);
        } else if (msg == S("begintransaction")) {
            x->intransaction = 1;
            x->changedintransaction = 0;
        } else if (msg == S("endtransaction")) {
            x->intransaction = 0;
            // The mark is copied and reset before the check. If the selection was touched, the
            // check is forced and rebuilds even for the same boxes; for example, deselecting and
            // reselecting one box inside a transaction still gives a fresh inspector. Without a
            // change the check does nothing for an unchanged selection.
            const bool changed = x->changedintransaction != 0;
            x->changedintransaction = 0;
            inspectorcontroller_checkselection(O(x), changed ? 1 : 0);
        }
        return nullptr;
    }
    if (msg != S("attr_modified") && msg != S("redraw")) return nullptr;
    if (from == x->global && msg == S("attr_modified")) {
        if (data_name(data) == S("activewindow"))
            inspectorcontroller_activewindow(O(x), static_cast<t_object *>(object_attr_getobj(from, S("activewindow"))));
    } else if (frominsp) {
        // A redraw of the inspector has the remembered category applied to it again.
        if (msg == S("redraw")) {
            if (x->category) jinspector_selectcategory(x->inspector, x->category);
        } else if (data_name(data) == S("patching_size")) {
            // The tab bar is a separate box and does not follow the window by itself, so a change
            // in the inspector's size is the cue to fit it to the view's width again.
            place_tab(x->tab, x->patcher, x->tabheight);
        }
    } else if (from == x->tab && msg == S("attr_modified") && data_name(data) == S("activetab")) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // Stays null unless the attribute yields a symbol, in which case neither the category nor
        // the stored last tab is touched.
        t_symbol *name = nullptr;
        if (object_attr_getvalueof(from, S("activetabname"), &ac, &av) == ZAM_ERR_NONE && av && ac > 0 &&
            atom_gettype(av) == A_SYM)
            name = atom_getsym(av);
        if (av) sysmem_freeptr(av);
        if (name) {
            // Stored even when there is no inspector, so that a later redraw can apply it. The
            // last tab shared between inspectors is written just when this inspector has
            // savelasttab on.
            x->category = name;
            if (x->inspector) {
                jinspector_selectcategory(x->inspector, name);
                if (x->inspector->savelasttab) jinspector_setlasttab(name);
            }
        }
    }
    return nullptr;
}

// ---- Messages. ----

void *m_updatecommand(t_inspectorcontroller *x, t_symbol *cmd, t_atom_long *handled) {
    // Marks the command as dealt with whatever the answer is, so a disabled command also counts as
    // handled here.
    if (handled) *handled = 1;
    return answer(object_commandenabled(O(x), cmd) ? 1 : 0);
}

// Takes the column widths while the view is being hidden. They outlive the inspector, and
// inspectorcontroller_setup restores them into the next one. If no dictionary comes back, the
// earlier widths stay.
void *m_invis(t_inspectorcontroller *x, t_object *) {
    t_object *dv = x->inspector ? jinspector_getdataview(x->inspector) : nullptr;
    if (!dv) return nullptr;
    t_dictionary *d = nullptr;
    jdataview_savecolumnwidths(reinterpret_cast<t_jdataview *>(dv), &d);
    if (d) {
        if (x->colwidths) object_free(x->colwidths);
        x->colwidths = d;
    }
    return nullptr;
}

// Tells a caller whether the given objects are the ones now inspected. Before the first setup, or
// after the window has closed, there is no list and the answer is 0.
void *m_matchinspectees(t_inspectorcontroller *x, t_atom_long count, t_object **objects) {
    return answer(x->objects && objectlist_matchlist(x->objects, count, objects) ? 1 : 0);
}

void *m_getfontview(t_inspectorcontroller *x) { return x->activeview; }

void *m_updatelookandfeel(t_inspectorcontroller *x) {
    if (x->tab) object_attr_setsym(x->tab, S("fontname"), preferences_getsym("system_fontname"));
    return nullptr;
}

// ---- Commands. ----

#define CMD(name) void *name(t_inspectorcontroller *x, t_symbol *s, t_ptr_int ac, t_atom *av, t_atom *rv)
// An enabler returns nonzero when its command may run. The command's symbol comes in as s, which
// lets one function serve a pair such as undo and redo.
#define EN(name) void *name(t_inspectorcontroller *x, t_symbol *s)

EN(en_inspector) {
    (void)s;
    return answer(x->inspector ? 1 : 0);
}
EN(en_removeattr) {
    (void)s;
    t_attreditor *row = selected_row(x);
    // The attribute must be an instance attribute of the row's objects, so those that come with a
    // class cannot be removed this way.
    return answer(row && objectlist_attr_instanceattr(row->a_objects, row->a_name) ? 1 : 0);
}
EN(en_revert) {
    (void)s;
    t_attreditor *row = selected_row(x);
    // Needs at least one value in the row and an attribute that the user may set.
    return answer(row && row->a_valuecount > 0 && objectlist_attr_usercanset(row->a_objects, row->a_name) ? 1 : 0);
}
EN(en_freeze) {
    (void)s;
    t_attreditor *row = selected_row(x);
    if (!row || !objectlist_attr_usercanset(row->a_objects, row->a_name)) return answer(0);
    // The nofreeze mark is looked up on the first object alone and stands for the whole list. Its
    // presence is tested before its value is read, as most attributes may not carry it.
    t_object *first = objectlist_getfirst(row->a_objects);
    const bool nofreeze = first && object_attr_attr_get(first, row->a_name, S("nofreeze")) &&
                          object_attr_attr_getlong(first, row->a_name, S("nofreeze"));
    return answer(nofreeze ? 0 : 1);
}
EN(en_unfreeze) {
    (void)s;
    t_attreditor *row = selected_row(x);
    // One frozen object in the list is enough, unlike freeze, which depends on whether the user
    // may set the attribute.
    return answer(row && objectlist_attr_anyfrozen(row->a_objects, row->a_name) ? 1 : 0);
}
EN(en_showattrs) {
    (void)s;
    if (!x->inspector) return answer(0);
    // Asking for the enabled state also refreshes the menu's check mark, so the mark follows the
    // inspector without a separate update.
    jmenu_command_setstate(S("showattrs"), jinspector_attrnamesvisible(x->inspector) ? 1 : 0);
    return answer(1);
}
EN(en_undoredo) {
    if (!x->activeview) return answer(0);
    t_atom_long handled = 0;
    // The active patcher view decides, since undo history is kept for the edited patcher and not
    // for this window. Its handled flag is dropped because m_updatecommand sets its own.
    return object_method(x->activeview, S("updatecommand"), s, &handled);
}
EN(en_cut) {
    (void)s;
    return answer(selected_row(x) && text_selected(x, 0) ? 1 : 0);
}
EN(en_copy) {
    if (!selected_row(x)) return answer(0);
    // The menu text is changed as a side effect of the query. It must follow the same choice as
    // cmd_copy: selected text first, otherwise the row's attribute.
    if (text_selected(x, 0)) label_text(s);
    else attribute_text(s);
    return answer(1);
}
EN(en_paste) {
    if (!selected_row(x)) return answer(0);
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    t_atom_long on = 0;
    // The same order of tests as in inspectorcontroller_pasteattr: type 16 wins and takes the
    // attribute route, type 1 counts when the inspector also reports text selected. If the two
    // orders differ, the menu text will not match what paste does.
    if (clipboard_has(clip, 16)) {
        attribute_text(s);
        on = 1;
    } else if (clipboard_has(clip, 1) && text_selected(x, 1)) {
        label_text(s);
        on = 1;
    }
    if (clip) object_free(clip);
    return answer(on);
}

CMD(cmd_addattr) {
    (void)s, (void)ac, (void)av;
    if (x->inspector) jinspector_tool_addinstance(x->inspector);
    // Reports 1 even when there is no inspector to act on.
    set_result(rv, 1);
    return nullptr;
}
CMD(cmd_removeattr) {
    (void)s, (void)ac, (void)av;
    t_attreditor *row = selected_row(x);
    if (row) {
        jinspector_tool_removeinstance(x->inspector, S("value"), row);
        // The result is set just when a row was there to remove, so rv is left untouched
        // otherwise.
        set_result(rv, 1);
    }
    return nullptr;
}
CMD(cmd_reveal) {
    (void)s, (void)ac, (void)av;
    if (x->inspector) objectlist_show(x->objects);
    set_result(rv, 1);
    return nullptr;
}
CMD(cmd_revert) {
    (void)s, (void)ac, (void)av, (void)rv;
    if (t_attreditor *row = selected_row(x)) jinspector_tool_revert(x->inspector, S("value"), row);
    return nullptr;
}
CMD(cmd_freeze) {
    (void)ac, (void)av, (void)rv;
    if (t_attreditor *row = selected_row(x))
        jinspector_tool_freeze(x->inspector, S("value"), row, s == S("freeze") ? 1 : 0);
    return nullptr;
}
CMD(cmd_showattrs) {
    (void)s, (void)ac, (void)av, (void)rv;
    if (x->inspector) jinspector_showattrnames(x->inspector, jinspector_attrnamesvisible(x->inspector) ? 0 : 1);
    return nullptr;
}
CMD(cmd_undoredo) {
    if (!x->activeview) {
        // Without an active view there is nothing to forward to, and -1 tells the caller so.
        // Otherwise the view receives the same symbol, arguments and result atom.
        set_result(rv, -1);
        return nullptr;
    }
    object_method_typed(x->activeview, s, static_cast<long>(ac), av, rv);
    return nullptr;
}
CMD(cmd_cut) {
    (void)s, (void)ac, (void)av, (void)rv;
    if (selected_row(x)) object_method(x->inspector, S("cut"));
    return nullptr;
}
CMD(cmd_copy) {
    (void)s, (void)ac, (void)av, (void)rv;
    t_attreditor *row = selected_row(x);
    if (!row) return nullptr;
    if (text_selected(x, 0)) {
        object_method(x->inspector, S("copy"));
        return nullptr;
    }
    // With no text selected, the whole attribute goes to the clipboard in the form that
    // inspectorcontroller_pasteattr reads back.
    inspectorcontroller_copyattr(row);
    return nullptr;
}
CMD(cmd_paste) {
    (void)s, (void)ac, (void)av, (void)rv;
    t_attreditor *row = selected_row(x);
    if (!row) return nullptr;
    inspectorcontroller_pasteattr(x->inspector, row);
    return nullptr;
}

#undef CMD
#undef EN

} // namespace

void inspectorcontroller_copyattr(t_attreditor *row) {
    if (!row) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Just the first object's value is copied, even when the row stands for several objects whose
    // values differ.
    t_object *first = objectlist_getfirst(row->a_objects);
    if (!first || object_attr_getvalueof(first, row->a_name, &ac, &av) != ZAM_ERR_NONE || !av || ac <= 0) {
        // The getter may have allocated atoms and still fail the later tests, so they are freed on
        // this way out too.
        if (av) sysmem_freeptr(av);
        return;
    }
    t_dictionary *attrs = dictionary_new();
    t_dictionary *d = dictionary_new();
    // Builds a dictionary with one entry, "attributes", holding a second dictionary from attribute
    // name to value. Copying a "fontsize" of 14 gives attributes containing fontsize 14.
    if (attrs && d) {
        dictionary_appendatoms(attrs, row->a_name, ac, av);
        dictionary_appenddictionary(d, S("attributes"), reinterpret_cast<t_object *>(attrs));
        attrs = nullptr; // the outer dictionary owns it now
        if (t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")))) {
            object_method(clip, S("fromdictionary"), d);
            object_free(clip);
        }
    }
    // Still set just when the outer dictionary could not be made, since ownership passes above.
    // Freeing both in the normal case would free the inner one twice.
    if (attrs) object_free(attrs);
    if (d) object_free(d);
    sysmem_freeptr(av);
}

void inspectorcontroller_pasteattr(t_jinspector *insp, t_attreditor *row) {
    if (!insp || !row) return;
    // The old value is put back at the end in place of a plain 0, so a paste inside a change
    // already under way does not end it early. While the flag is up,
    // inspectorcontroller_activewindow finishes the value change and does not switch views.
    const char was = insp->j_inchange;
    insp->j_inchange = 1;
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    if (clipboard_has(clip, 16)) {
        t_dictionary *d = nullptr;
        object_method(clip, S("todictionary"), &d);
        // Borrowed from d, so it must be used before d is freed and is not freed itself.
        t_dictionary *attrs = nullptr;
        if (d && dictionary_getdictionary(d, S("attributes"), reinterpret_cast<t_object **>(&attrs)) == ZAM_ERR_NONE &&
            attrs)
            objectlist_apply(row->a_objects, row->a_name, attrs);
        if (d) object_free(d);
    } else if (clipboard_has(clip, 1) && object_method(insp, S("textselected"), answer(1))) {
        object_method(insp, S("paste"));
    }
    if (clip) object_free(clip);
    insp->j_inchange = was;
}

// ---- Public functions. ----

t_object *inspector_makepatcher(t_object *owner, const double *rect, t_symbol *toolbarid) {
    // A null rect gives four zeros, so the format below has values to print in either case.
    const double r[4] = {rect ? rect[0] : 0, rect ? rect[1] : 0, rect ? rect[2] : 0, rect ? rect[3] : 0};
    // "@defaultfocusbox insp" names the varname that inspector_makeinspector gives its box; the
    // two strings have to stay the same. An absent or empty toolbar id is written as a quoted
    // empty string so that the attribute still has an argument.
    t_dictionary *d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title inspector @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid %s "
        "@defaultfocusbox insp",
        r[0], r[1], r[2], r[3], 0.91328, 0.91328, 0.91328, 1.0,
        toolbarid && *toolbarid->s_name ? toolbarid->s_name : "\"\"");
    if (!d) return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    // The dictionary is released whether or not the patcher was made, as the caller of
    // object_new_typed still owns it.
    object_free(d);
    if (!p) return nullptr;
    // The patcher is locked and cannot scroll, so the boxes laid out to fill the window stay in
    // place.
    object_attr_setlong(p, S("locked"), 1);
    object_attr_setlong(p, S("enablehscroll"), 0);
    object_attr_setlong(p, S("enablevscroll"), 0);
    if (owner) object_attach_byptr_register(owner, p, S("nobox"));
    return p;
}

t_jinspector *inspector_makeinspector(t_object *owner, t_object *patcher, t_atom_long count, t_atom *atoms,
                                      const t_jrgba *rgba2, double tabheight, t_atom_long boxtarget,
                                      t_atom_long belowtabs) {
    if (!patcher) return nullptr;
    t_rect pr{0, 0, 0, 0};
    jpatcher_get_rect(patcher, &pr);
    t_rect r{0, 0, pr.width, pr.height};
    // Leaves a strip for the tab bar and shortens the box to match: in a 500 by 400 patcher with a
    // tab height of 22, the box starts at y 22 and is 378 high.
    if (belowtabs) {
        r.y = tabheight;
        r.height -= tabheight;
    }
    const t_jrgba c = rgba2 ? *rgba2 : t_jrgba{0.95, 0.95, 0.95, 1};
    t_symbol *font = preferences_getsym("system_fontname");
    char quoted[512];
    // Font names may contain spaces, which would otherwise split the name into several arguments
    // in the parsed attribute string.
    quotestring_copy(font && *font->s_name ? font->s_name : "Arial", quoted, sizeof quoted, 0);
    t_dictionary *box = dictionary_sprintf(
        "@zamclass inspector @patching_rect %.6f %.6f %.6f %.6f @autosize 1 @fontname %s @fontsize 14. "
        "@rowheight 21. @frgba %.6f %.6f %.6f %.6f @brgba 1.0 1.0 1.0 1.0 @boxtarget %d @attrvisible 0",
        r.x, r.y, r.width, r.height, quoted, c.red, c.green, c.blue, c.alpha, boxtarget ? 1 : 0);
    if (!box) {
        error("could not make inspector");
        return nullptr;
    }
    // Whole object pointers, held by reference: the dictionary must not free
    // the inspected objects with itself.
    std::vector<t_atom> objs;
    // Atoms that are not objects, or hold a null one, are left out, so the count stored may be
    // smaller than the count passed in. A null atom array gives an empty list.
    for (t_atom_long i = 0; atoms && i < count; i++)
        if (atom_gettype(atoms + i) == A_OBJ && atom_getobj(atoms + i)) objs.push_back(atoms[i]);
    dictionary_appendatoms_flags(box, S("inspectees"), static_cast<t_atom_long>(objs.size()),
                                 objs.empty() ? nullptr : objs.data(), 1);
    t_dictionary *outer = dictionary_new();
    t_object *b = nullptr;
    if (outer) {
        // From here the outer dictionary owns the box description, so freeing outer frees both.
        // The other branch frees box itself because nothing took it over.
        dictionary_appenddictionary(outer, S("box"), reinterpret_cast<t_object *>(box));
        b = newobject_fromdictionary(patcher, outer);
        object_free(outer);
    } else {
        object_free(box);
    }
    // The object made is checked by class name before it is cast, because a box of another class
    // would have a different layout behind its header.
    if (!b || object_classname(b) != S("inspector")) {
        error("could not make inspector");
        return nullptr;
    }
    if (owner) object_attach_byptr_register(owner, b, S("box"));
    object_attr_setobj(b, S("controller"), owner);
    object_attr_setsym(b, S("varname"), S("insp"));
    return reinterpret_cast<t_jinspector *>(b);
}

// Runs the class setup first, so it can be called before anything else in the inspector has been
// used; inspectorcontroller_get returns the pointer as it stands.
t_object *inspectorcontroller_getinstance(void) {
    jinspector_initclass();
    return s_inspectorcontroller_instance ? O(s_inspectorcontroller_instance) : nullptr;
}

t_inspectorcontroller *inspectorcontroller_get() { return s_inspectorcontroller_instance; }

// Hands out the live array, not a copy: values written through it are what constructor uses for
// the next window.
double *inspectorcontroller_saverect() { return s_inspectorcontroller_saverect; }

// Points the window at a set of objects. The same set merely shows the window; an empty set clears
// the boxes but keeps the window; another set replaces the object list, makes sure the window
// exists, then makes the inspector, its tab bar and the title. The show argument brings up the
// window and gives the inspector focus, and edit opens the name cell.
void inspectorcontroller_setup(t_object *view, t_atom_long count, t_atom *atoms, t_atom_long show, t_atom_long edit) {
    t_inspectorcontroller *x = inspectorcontroller_get();
    if (!x) {
        jinspector_initclass();
        x = inspectorcontroller_get();
        if (!x) return;
    }
    inspectorcontroller_attachglobal(x);
    // A negative count, or a count without atoms, is treated as an empty selection, which keeps
    // the code below from reading a null array.
    if (count < 0 || (count > 0 && !atoms)) count = 0;
    if (x->objects && objectlist_atom_sameobjects(x->objects, count, atoms)) {
        if (count) inspectorcontroller_vis(O(x), show, edit);
        return;
    }
    if (x->inspector) {
        // Detached and cleared before it is freed, so that m_notify does not hear of the removal.
        // The tab below is handled the same way.
        t_object *b = &x->inspector->j_box.b_ob;
        object_detach_byptr(O(x), b);
        x->inspector = nullptr;
        free_box(x->patcher, b);
    }
    if (x->tab) {
        t_object *t = x->tab;
        object_detach_byptr(O(x), t);
        x->tab = nullptr;
        free_box(x->patcher, t);
    }
    if (count == 0) {
        set_title(x, "inspector");
        if (x->objects) object_free(x->objects);
        // An empty list and not null, so the controller still has a list to compare the next
        // selection with.
        x->objects = objectlist_new(0, nullptr);
        x->activeview = view;
        return;
    }
    // Made before the old list is freed, so the new one is complete before anything is released.
    t_objectlist *l = objectlist_new_fromatoms(count, atoms, 0);
    if (x->objects) object_free(x->objects);
    x->objects = l;
    // Must come before the inspector is made, because this creates the patcher it goes into. The
    // edit argument is 0 since there is no new inspector yet; first_tab and edit_name_later deal
    // with it further down.
    inspectorcontroller_vis(O(x), show, 0);
    if (x->patcher) {
        t_jrgba stripe;
        jinspector_stripecolor(&stripe);
        t_atom_long n = 0;
        t_atom *objatoms = nullptr;
        objectlist_toatoms(x->objects, &n, &objatoms);
        x->inspector = inspector_makeinspector(O(x), x->patcher, n, objatoms, &stripe, x->tabheight, 1, 1);
        if (objatoms) sysmem_freeptr(objatoms);
    }
    if (t_jinspector *insp = x->inspector) {
        t_object *b = &insp->j_box.b_ob;
        object_attr_setlong(b, S("catcolors"), 1);
        object_attr_setlong(b, S("objtype"), 1);
        object_attr_setlong(b, S("showsaveable"), 1);
        object_attr_setlong(b, S("top_inset"), 1);
        object_attr_setlong(b, S("bottom_inset"), 1);
        t_atom c[4];
        const double bg[4] = {0.97, 0.97, 0.97, 1.0};
        for (int i = 0; i < 4; i++) atom_setfloat(c + i, bg[i]);
        object_attr_setvalueof(b, S("brgba"), 4, c);
        // Has to precede first_tab, which looks at savelasttab to decide whether remembered tabs
        // count.
        object_attr_setlong(b, S("savelasttab"), 1);
        if (show) jbox_grabfocus(&insp->j_box);
        x->tab = inspector_maketab(O(x), x->patcher, insp, x->tabheight, "");
        if (x->tab) {
            // Registered before first_tab chooses a tab, so the change of "activetab" reaches
            // m_notify and selects the matching category in the inspector.
            object_attach_byptr_register(O(x), x->tab, S("box"));
            first_tab(x, edit);
        }
    }
    if (x->patcher) {
        t_symbol *name = objectlist_objectname(x->objects);
        std::string title = std::string(name ? name->s_name : "") + " inspector";
        // Caps the title at 255 characters before it is turned into a symbol, as object names can
        // be long.
        if (title.size() > 255) title.resize(255);
        set_title(x, title.c_str());
    }
    x->activeview = view;
    if (view) object_attach_byptr_register(O(x), view, S("nobox"));
    if (x->inspector && x->colwidths)
        if (t_object *dv = jinspector_getdataview(x->inspector))
            jdataview_restorecolumnwidths(reinterpret_cast<t_jdataview *>(dv), x->colwidths);
    if (edit && x->inspector) edit_name_later(x);
}

// Creates the window on first use. With show the patcher is told to become visible; without it the
// controller merely sets itself as owner of an existing view, so following a selection does not
// bring the window forward.
void inspectorcontroller_vis(t_object *controller, t_atom_long show, t_atom_long edit) {
    auto *x = reinterpret_cast<t_inspectorcontroller *>(controller);
    if (!x) return;
    if (x->patcher || constructor(x)) {
        if (show) {
            object_method(x->patcher, S("ownervis"), O(x));
        } else if (t_object *view = first_view(x->patcher)) {
            object_attr_setobj(view, S("owner"), O(x));
        }
    }
    if (edit && x->inspector) {
        // Goes to the first tab before the name cell is opened, as first_tab does for a new bar.
        tab_send(x->tab, nullptr, 0);
        edit_name_later(x);
    }
}

// Reads the view's selected boxes and hands them to inspectorcontroller_setup. Without force, an
// unchanged selection ends here; with force it is rebuilt.
void inspectorcontroller_checkselection(t_object *controller, t_atom_long force) {
    auto *x = reinterpret_cast<t_inspectorcontroller *>(controller);
    if (!x || !x->activeview) return;
    t_object *view = x->activeview;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(view, S("selectedboxes"), &ac, &av);
    std::vector<t_atom> boxes;
    for (t_atom_long i = 0; av && i < ac; i++)
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i)) boxes.push_back(av[i]);
    if (av) sysmem_freeptr(av);
    if (boxes.empty()) {
        inspectorcontroller_setup(view, 0, nullptr, 0, 0);
        return;
    }
    const auto n = static_cast<t_atom_long>(boxes.size());
    if (!force && x->objects && objectlist_atom_sameobjects(x->objects, n, boxes.data())) return;
    // Setup returns early for the objects it already has, so the list is emptied first. In a
    // forced check on two unchanged boxes, the first call clears them and the second builds the
    // inspector again.
    if (objectlist_count(x->objects) > 0) inspectorcontroller_setup(view, 0, nullptr, 0, 0);
    inspectorcontroller_setup(view, n, boxes.data(), 0, 0);
}

void inspectorcontroller_forcecheckselection(t_object *controller) { inspectorcontroller_checkselection(controller, 1); }

void inspectorcontroller_setactiveview(t_object *controller, t_symbol *, t_atom_long count, t_atom *atoms) {
    auto *x = reinterpret_cast<t_inspectorcontroller *>(controller);
    if (!x || count < 1 || !atoms) return;
    auto *view = static_cast<t_object *>(atom_getobj(atoms));
    x->activeview = view;
    // Registered before the check, so the view's later selection, drag and transaction messages
    // arrive from this point on. Just the first atom is read, whatever the count.
    if (view) object_attach_byptr_register(O(x), view, S("nobox"));
    inspectorcontroller_checkselection(O(x), 0);
}

void inspectorcontroller_activewindow(t_object *controller, t_object *window) {
    auto *x = reinterpret_cast<t_inspectorcontroller *>(controller);
    if (!x || !window) return;
    // A value change in progress is ended and the inspector keeps its objects, since switching now
    // would take away the row being changed.
    if (x->inspector && x->inspector->j_inchange) {
        jinspector_value_endchange(x->inspector, S("value"), nullptr);
        return;
    }
    void *assoc = nullptr;
    object_method(window, S("getassoc"), &assoc);
    auto *owner = static_cast<t_object *>(assoc);
    // Bringing the inspector's own window to the front must not empty it, and neither should
    // returning to the view it already follows. With no window of its own there is nothing to keep
    // in step.
    if (!x->patcher || (owner && (owner == first_view(x->patcher) || owner == x->activeview))) return;
    if (x->activeview) object_detach_byptr(O(x), x->activeview);
    // Another patcher view becomes the one followed. A window of a different kind, or one without
    // an associated object, leaves the inspector empty.
    if (owner && object_classname(owner) == S("patcherview")) {
        t_atom a;
        atom_setobj(&a, owner);
        inspectorcontroller_setactiveview(O(x), nullptr, 1, &a);
    } else {
        x->activeview = nullptr;
        inspectorcontroller_setup(nullptr, 0, nullptr, 0, 0);
    }
}

// Follows whatever object is bound to the "zam" symbol, whose "activewindow" changes drive the
// switching. Setup calls this again each time, so an object bound later or replaced is picked up;
// the same object is not registered twice.
void inspectorcontroller_attachglobal(t_inspectorcontroller *x) {
    if (!x) return;
    t_object *z = S("zam")->s_thing;
    if (!z || z == x->global) return;
    if (x->global) object_detach_byptr(O(x), x->global);
    x->global = z;
    object_attach_byptr_register(O(x), z, S("nobox"));
}

void inspectorcontroller_initclass() {
    if (s_inspectorcontroller_class) return;
    // No constructor or destructor is given, because the one instance is allocated below and its
    // fields are filled in by hand.
    t_class *c = class_new("inspectorcontroller", nullptr, nullptr, sizeof(t_inspectorcontroller), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, as_method(m_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, as_method(m_matchinspectees), "matchinspectees", A_CANT, 0);
    class_addmethod(c, as_method(m_getfontview), "getfontview", A_CANT, 0);
    class_addmethod(c, as_method(m_updatelookandfeel), "updatelookandfeel", A_CANT, 0);
    class_addcommand(c, as_method(cmd_addattr), as_method(en_inspector), nullptr, "addattr");
    class_addcommand(c, as_method(cmd_removeattr), as_method(en_removeattr), nullptr, "removeattr");
    class_addcommand(c, as_method(cmd_reveal), as_method(en_inspector), nullptr, "attr_reveal");
    class_addcommand(c, as_method(cmd_revert), as_method(en_revert), nullptr, "revert");
    class_addcommand(c, as_method(cmd_freeze), as_method(en_freeze), nullptr, "freeze");
    // Shares its action with freeze but has its own enabler, as the two are allowed under
    // different conditions.
    class_addcommand(c, as_method(cmd_freeze), as_method(en_unfreeze), nullptr, "unfreeze");
    class_addcommand(c, as_method(cmd_showattrs), as_method(en_showattrs), nullptr, "showattrs");
    class_addcommand(c, as_method(cmd_undoredo), as_method(en_undoredo), nullptr, "undo");
    class_addcommand(c, as_method(cmd_undoredo), as_method(en_undoredo), nullptr, "redo");
    class_addcommand(c, as_method(cmd_cut), as_method(en_cut), nullptr, "cut");
    class_addcommand(c, as_method(cmd_copy), as_method(en_copy), nullptr, "copy");
    class_addcommand(c, as_method(cmd_paste), as_method(en_paste), nullptr, "paste");
    // On failure the class is freed and the static pointer stays null, so a later call starts
    // afresh.
    if (class_register(S("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_inspectorcontroller_class = c;
    auto *x = static_cast<t_inspectorcontroller *>(object_alloc(c));
    if (!x) return;
    x->objects = nullptr;
    x->patcher = nullptr;
    x->inspector = nullptr;
    x->global = nullptr;
    x->activeview = nullptr;
    x->tab = nullptr;
    x->dragging = 1;
    x->intransaction = 1;
    x->changedintransaction = 0;
    // The category applied when the inspector redraws before any tab has been reported.
    x->category = S("All");
    // Height shared by the tab bar and the gap left above the inspector box; both read this field,
    // so they stay aligned if it changes.
    x->tabheight = 22;
    x->colwidths = nullptr;
    s_inspectorcontroller_instance = x;
    inspectorcontroller_attachglobal(x);
}
