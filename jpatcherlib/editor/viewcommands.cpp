// The patcher view's commands: registration (a class method per command,
// with the kernel's command and enabler tables behind it), dispatch with
// the owner first, "updatecommand" with the owner's answer first, the
// handlers and enablers of the view, the undo and help item texts, and the
// selection summary that most enablers read.  The editing operations
// themselves belong to the patcher component.  Main thread only.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam_dependencieswindow.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_tapwindow.h"
#include "zam/zam_typedwrap.h"
#include "zam/zam_wiretap.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace zam_editor {

namespace {

// Enablers answer through a void * return, so the number goes through t_ptr_int to reach pointer
// width; zero then becomes a null pointer, which tests as "off".
void *L(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }
t_object *O(t_patcherview *x) { return &x->ob; }

// The lookup can yield the stub method_false as well as null, and both count as "no method", so
// the stub's answer is not mistaken for a real one.
bool understands(t_object *o, t_symbol *s) {
    if (!o || !s) return false;
    method m = zgetfn(o, s);
    return m && m != as_method(method_false);
}

// ---- Selection summary. ----

// The first palette index seen is taken; a later different one (or a
// colour outside the palette, -1) makes it -2 for good.
void merge_colour(t_pvselinfo &info, bool &seen, t_atom_long index) {
    // seen is needed because -1 is both the starting value and a possible index. Indices 3, 3
    // leave 3; 3, 5 give -2, and a further 5 differs from -2 and so keeps it. A first -1 followed
    // by 4 also gives -2.
    if (!seen) info.colorindex = static_cast<t_int32>(index);
    else if (info.colorindex != index) info.colorindex = -2;
    seen = true;
}

// Whether an object's "color" attribute can be read; its palette index (-1
// for a colour outside the palette) into *index.
bool read_colour(t_object *o, t_atom_long *index) {
    // The attribute's presence is tested before its value is read. On failure *index is left
    // alone, so a caller can try a second object with the same variable.
    if (!o || !object_attr_get(o, S("color"))) return false;
    t_jrgba c{0, 0, 0, 0};
    if (object_attr_getcolor(o, S("color"), &c) != 0) return false;
    *index = get_boxcolor_index_from_jrgba(&c);
    return true;
}

} // namespace

// Fills the whole summary in one pass over the cords and one over the boxes. Both passes share
// seen and colorindex, so a red cord and a blue box already count as mixed colours.
void PatcherComponent::menu_selectioninfo(t_pvselinfo *info) {
    if (!info) return;
    // This field belongs to the caller and has to survive the memset below.
    const t_int32 reserved = info->reserved;
    std::memset(info, 0, sizeof *info);
    info->reserved = reserved;
    // Stays -1 when nothing selected has a readable colour.
    info->colorindex = -1;
    bool seen = false;
    const int ncords = lineSelection.getNumSelected();
    // The raw selection count: items without an object are skipped in the loop but still counted
    // here.
    info->lines = ncords;
    for (int i = 0; i < ncords; i++) {
        SelectableComponent *c = lineSelection.getSelectedItem(i);
        t_object *line = c ? c->getObject() : nullptr;
        if (!line) continue;
        if (jpatchline_get_hidden(line)) info->hiddenlines++;
        t_atom_long ci = -1;
        if (read_colour(line, &ci)) merge_colour(*info, seen, ci);
        if (t_object *tap = jpatchline_get_wiretap(line)) {
            info->wiretaps++;
            // Nonzero flags mark the wiretap as active; wiretaps counts it either way.
            if (wiretap_get_flags(tap)) info->activewiretaps++;
        }
    }
    const int nboxes = boxSelection.getNumSelected();
    info->boxes = nboxes;
    info->editing = getCurrentEditBox() ? 1 : 0;
    // Without boxes the cords decide: cords alone count as one class (1), an empty selection does
    // not (0). The cord counts above are already filled in at this point.
    if (nboxes == 0) {
        info->sameclass = ncords > 0 ? 1 : 0;
        return;
    }
    // Assumed true until a box of another class is met; nothing sets it back to 1 afterwards.
    info->sameclass = 1;
    t_symbol *firstclass = nullptr;
    for (int i = 0; i < nboxes; i++) {
        SelectableComponent *c = boxSelection.getSelectedItem(i);
        t_object *box = c ? c->getObject() : nullptr;
        t_object *o = box ? jbox_get_object(box) : nullptr;
        // A box without an object adds to boxes but to none of the counts below, so those can sum
        // to less than boxes.
        if (!o) continue;
        // A text box fits its width itself; another box's object may.
        if (zgetfn(box, S("bfixwidth")) || zgetfn(o, S("bfixwidth"))) info->fixwidthboxes++;
        if (understands(o, S("info"))) info->infoboxes++;
        if (understands(o, S("subpatcher"))) info->subpatcherboxes++;
        if (jbox_get_presentation(box)) info->presentationboxes++;
        // The box's own colour, else its object's.
        t_atom_long ci = -1;
        // The short circuit keeps this to one colour per box: the object is asked only when the
        // box has none, and colorboxes rises by one at most.
        if (read_colour(box, &ci) || read_colour(o, &ci)) {
            info->colorboxes++;
            merge_colour(*info, seen, ci);
        }
        if (jbox_get_hidden(box)) info->hiddenboxes++;
        // A box that ignores clicks is counted only if its attribute answers "usercanset" with
        // nonzero, so ignoreclickboxes and clickboxes need not add up to boxes.
        if (jbox_get_ignoreclick(box)) {
            t_object *attr = static_cast<t_object *>(object_attr_get(box, S("ignoreclick")));
            if (attr && object_method(attr, S("usercanset"))) info->ignoreclickboxes++;
        } else {
            info->clickboxes++;
        }
        if (jbox_get_background(box)) info->bgboxes++;
        // Class names are symbols, which are unique per string, so comparing the pointers compares
        // the names.
        t_symbol *cls = object_classname(o);
        if (!firstclass) firstclass = cls;
        else if (cls != firstclass) info->sameclass = 0;
    }
}

// ---- Help, reference and query of the selection. ----

void PatcherComponent::menu_help() {
    // Selected boxes take precedence over the box being edited; the word under edit is used only
    // when no box is selected.
    if (boxSelection.getNumSelected() > 0) {
        // The loop runs over the vector that selectedBoxes() built, so a message that changes the
        // selection does not upset the iteration.
        for (t_object *box : selectedBoxes()) object_method_typed(box, S("help"), 0, nullptr, nullptr);
        return;
    }
    if (t_object *box = getCurrentEditBox()) {
        // Only the first word names the class: with "metro 500" typed, help opens for "metro". An
        // empty word opens nothing.
        const std::string word = editedWord(box, 511);
        if (!word.empty()) classname_openhelp(word.c_str());
    }
}

void PatcherComponent::menu_reference() {
    if (boxSelection.getNumSelected() > 0) {
        for (t_object *box : selectedBoxes()) object_method_typed(box, S("reference"), 0, nullptr, nullptr);
        return;
    }
    if (t_object *box = getCurrentEditBox()) {
        // A limit of 0 hands over the whole text, arguments included, where help and query pass
        // the first word.
        const std::string text = editedWord(box, 0);
        if (!text.empty()) classname_openrefpage(text.c_str());
    }
}

void PatcherComponent::menu_queryselected() {
    if (boxSelection.getNumSelected() > 0) {
        for (t_object *box : selectedBoxes()) object_method_typed(box, S("openquery"), 0, nullptr, nullptr);
        return;
    }
    if (t_object *box = getCurrentEditBox()) {
        const std::string word = editedWord(box, 1023);
        if (!word.empty()) classname_openquery(word.c_str());
    }
}

// Returns a snapshot of the objects in selection order. Items without an object are left out, so
// it can be shorter than getNumSelected().
std::vector<t_object *> PatcherComponent::selectedBoxes() {
    std::vector<t_object *> out;
    for (int i = 0; i < boxSelection.getNumSelected(); i++)
        if (SelectableComponent *c = boxSelection.getSelectedItem(i))
            if (t_object *b = c->getObject()) out.push_back(b);
    return out;
}

// The text of the box being edited as the user sees it: the text editor's
// live text while the box is in editing (its field may hear of typing
// only later), else what its text field answers to "getptr". At most max bytes
// cut at the first space, or the whole text when max is 0.
std::string PatcherComponent::editedWord(t_object *box, size_t max) const {
    if (!box) return {};
    std::string s;
    // The live editor is looked up only when box is the one in editing; for any other box the
    // component stays null and the text field is asked instead.
    BoxComponent *bc = getCurrentEditBox() == box ? getCurrentEditBoxComponent() : nullptr;
    TextfieldComponent *tc = bc ? bc->getTextfieldComponent() : nullptr;
    if (TextfieldTextEditor *ed = tc ? tc->getTextEditor() : nullptr) {
        s = ed->getText().toStdString();
    } else {
        t_object *tf = jbox_get_textfield(box);
        const char *text = tf ? static_cast<const char *>(object_method(tf, S("getptr"))) : nullptr;
        // No text field, or no text in it, gives an empty string, which the callers take as
        // "nothing to act on".
        if (!text) return {};
        s = text;
    }
    // The byte limit is applied first, then the cut at the space. With max 4, "metro 500" becomes
    // "metr"; with max 511 it becomes "metro". A leading space gives an empty word.
    if (max) {
        if (s.size() > max) s.resize(max);
        const size_t sp = s.find(' ');
        if (sp != std::string::npos) s.resize(sp);
    }
    return s;
}

namespace {

// ---- Item texts. ----

t_symbol *label_of(t_symbol *command) {
    // Null when the command is unknown or has no label; the callers check for it before using the
    // text.
    t_jcommand *c = jcommand_lookup(command);
    return c && c->c_label ? c->c_label : nullptr;
}

// Restores the registered label after an enabler has put its own text on the item; without a label
// the item keeps the text it has.
void reset_text(t_symbol *command) {
    if (t_symbol *l = label_of(command)) jmenu_command_settext(command, l->s_name);
}

// "Undo <name of the last edit>" while the controller can undo, else the
// command's label; the answer of the can-message.
t_atom_long undo_settext(t_patcherview *x, t_symbol *command, bool redo) {
    // With the label "Undo" and the edit name "Move" the item reads "Undo Move". A missing
    // controller, an empty name or a missing label leads to the plain label.
    t_object *ctl = x->component ? x->component->getPatcherController() : nullptr;
    t_atom_long can = 0;
    if (ctl) {
        can = redo ? jpatchercontroller_canredo(ctl) : jpatchercontroller_canundo(ctl);
        const char *name = can ? (redo ? jpatchercontroller_topredoname(ctl) : jpatchercontroller_topundoname(ctl)) : nullptr;
        t_symbol *label = label_of(command);
        if (name && *name && label) {
            std::string text = std::string(label->s_name) + " " + name;
            jmenu_command_settext(command, text.c_str());
            return can;
        }
    }
    // Needed even when nothing can be undone: the item may still carry the name of an earlier
    // edit.
    reset_text(command);
    return can;
}

// The name that the help items show for a box: a patcher box's patcher's
// help name, else the box's description.
std::string help_name_of(t_object *box) {
    t_object *o = jbox_get_object(box);
    if (o && object_classname(o) == S("jpatcher") && zgetfn(o, S("helpname"))) {
        // Starts empty, so a method that writes nothing yields an empty name, and help_text() then
        // uses its general wording.
        char buf[512] = "";
        object_method(o, S("helpname"), buf);
        buf[sizeof buf - 1] = 0;
        return buf;
    }
    t_symbol *d = object_attr_getsym(box, S("description"));
    return d ? d->s_name : "";
}

// For the name "metro" and the label "Help" the item reads "Open metro Help"; without a name it
// reads "Help on Selected Object". A text too long for the buffer is cut by snprintf.
void help_text(t_symbol *command, const std::string &name, const char *label) {
    char text[1100];
    if (!name.empty()) snprintf(text, sizeof text, "Open %s %s", name.c_str(), label);
    else snprintf(text, sizeof text, "%s on Selected Object", label);
    jmenu_command_settext(command, text);
}

// Sets the item's text on each path and answers whether there is one clear target: a single
// selected box first, then the word being edited. With several boxes selected and no edit, the
// plain label is shown and the answer is 0.
t_atom_long helpitem_enable(t_patcherview *x, t_symbol *command, const char *label) {
    PatcherComponent *pc = x->component;
    if (pc && pc->boxselectcount() == 1) {
        help_text(command, help_name_of(pc->selectedBoxes().front()), label);
        return 1;
    }
    if (pc && pc->getCurrentEditBox()) {
        const std::string text = pc->editedWord(pc->getCurrentEditBox(), 511);
        if (!text.empty()) {
            help_text(command, text, label);
            return 1;
        }
    }
    jmenu_command_settext(command, label);
    return 0;
}

// ---- Shared tests. ----

bool locked(t_patcherview *x) { return x->locked != 0; }
// Null both for a view without a component and when no box is in editing; most enablers test it
// before the lock, because text editing has its own rules.
BoxComponent *editing(t_patcherview *x) { return x->component ? x->component->getCurrentEditBoxComponent() : nullptr; }

// In a locked view: whether the box with the keyboard focus takes the box
// message.
bool checklockedmenu(t_patcherview *x, const char *message) {
    t_object *box = x->component ? x->component->getKeyboardFocusBox() : nullptr;
    // The box only has to have the method; it is not called here.
    return box && zgetfn(box, S(message));
}

// A view without a component counts as having nothing selected, so enablers built on this count
// turn off.
t_atom_long boxes(t_patcherview *x) { return x->component ? x->component->boxselectcount() : 0; }
t_atom_long cords(t_patcherview *x) { return x->component ? x->component->lineselectcount() : 0; }

// ---- Enablers. ----

using En = void *(*)(t_patcherview *, t_symbol *);

void *always_enable(t_patcherview *, t_symbol *) { return L(1); }
void *never_enable(t_patcherview *, t_symbol *) { return L(0); }
void *unlocked_enable(t_patcherview *x, t_symbol *) { return L(locked(x) ? 0 : 1); }

// Serves cut, copy and copycompressed, and dup through dup_enable(). The order matters: an open
// text editor decides first, then the selection in an unlocked view, and only in a locked view the
// focused box. The selection count itself is the answer, nonzero meaning on.
void *copy_enable(t_patcherview *x, t_symbol *s) {
    if (BoxComponent *bc = editing(x)) return L(bc->canCutOrCopyTextEditing() ? 1 : 0);
    if (!locked(x)) return L(boxes(x));
    if (s == S("copy") || s == S("copycompressed")) return L(checklockedmenu(x, "bcopy"));
    if (s == S("cut")) return L(checklockedmenu(x, "bcut"));
    // Reached by dup in a locked view, which has no box message to fall back on.
    return L(0);
}
void *dup_enable(t_patcherview *x, t_symbol *s) {
    if (editing(x)) return L(1);
    return copy_enable(x, s);
}
void *clear_enable(t_patcherview *x, t_symbol *) {
    if (editing(x)) return L(1);
    if (locked(x)) return L(checklockedmenu(x, "bclear"));
    // Cords alone are enough here, whereas copy_enable() counts boxes only.
    return L(boxes(x) > 0 || cords(x) > 0 ? 1 : 0);
}
void *selectall_enable(t_patcherview *x, t_symbol *) {
    if (BoxComponent *bc = editing(x)) return L(bc->canSelectAllTextEditing() ? 1 : 0);
    // Outside text editing the patcher needs at least one box, and the view must be unlocked.
    t_jpatcher *p = zam_jpatcher::P(x->patcher);
    return L(!locked(x) && p && p->boxes && linklist_getsize(p->boxes) > 0 ? 1 : 0);
}
// The answer depends on bits of the clipboard's data types. While editing, bit 1 must be set and
// bit 4 clear; in an unlocked view bit 2 or bit 4 suffices. So types 5 is off in a text box and on
// in the view, and types 1 is the reverse.
void *paste_enable(t_patcherview *x, t_symbol *) {
    const t_atom_long types = jclipboard_datatypes();
    if (editing(x)) return L((types & 1) && !(types & 4) ? 1 : 0);
    if (locked(x)) return L(checklockedmenu(x, "bpaste"));
    // The masked bits are returned as they are: 2, 4 or 6 all read as on.
    return L(types & (2 | 4));
}
void *pastepic_enable(t_patcherview *x, t_symbol *) {
    if (locked(x)) return L(checklockedmenu(x, "bpastepic"));
    return L(jclipboard_datatypes() & 8);
}
void *pastereplace_enable(t_patcherview *x, t_symbol *) {
    // The cheap test of the data types comes first, so the clipboard object below is built only
    // when there may be something to count.
    if (!x->component || !(jclipboard_datatypes() & (2 | 4))) return L(0);
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    // This temporary object exists only to count what the clipboard holds. It is freed before the
    // answer, so the count has to be read out first.
    if (!clip) return L(0);
    const auto count = reinterpret_cast<t_ptr_int>(object_method(clip, S("objectcount")));
    object_free(clip);
    // Exactly one object on the clipboard can stand in for the selected boxes; with two there
    // would be no telling which to use.
    return L(boxes(x) > 0 && count == 1 ? 1 : 0);
}
// Every selected box holds a subpatcher.
void *deencapsulate_enable(t_patcherview *x, t_symbol *) {
    PatcherComponent *pc = x->component;
    // An empty selection has to be refused here, since the loop below would find no counterexample
    // and answer 1.
    if (!pc || boxes(x) == 0) return L(0);
    for (t_object *b : pc->selectedBoxes()) {
        t_object *o = jbox_get_object(b);
        if (!o || !zgetfn(o, S("subpatcher"))) return L(0);
    }
    return L(1);
}
// One enabler for both scaling commands, told apart by the name. The check mark follows the
// running mode, while the item needs one box for "scale" and two for "scalespace", as spacing
// exists only between boxes.
void *scale_enable(t_patcherview *x, t_symbol *s) {
    const bool space = s == S("scalespace");
    PatcherComponent *pc = x->component;
    jmenu_command_setstate(s, pc && (space ? pc->isScaleSpaceActive() : pc->isScaleActive()) ? 1 : 0);
    return L(boxes(x) >= (space ? 2 : 1) ? 1 : 0);
}
// Only the last path touches the item's text: undo_settext() puts the edit's name on it and
// returns whether the step is possible. During text editing the item is simply on.
void *undo_enable(t_patcherview *x, t_symbol *s) {
    const bool redo = s == S("redo");
    if (editing(x)) return L(1);
    if (locked(x)) return L(checklockedmenu(x, redo ? "bredo" : "bundo"));
    return L(undo_settext(x, s, redo));
}
void *edit_enable(t_patcherview *x, t_symbol *s) {
    // The mark is set for "edit" alone because defineinitialposition_enable() and
    // clearinitialposition_enable() call this with their own names. It shows when the view is
    // unlocked.
    if (s == S("edit")) jmenu_command_setstate(s, locked(x) ? 0 : 1);
    if (x->patcher && jpatcher_get_noedit(x->patcher)) return L(0);
    return L(x->window && object_classname(x->window) == S("jwind") ? 1 : 0);
}
void *presentation_enable(t_patcherview *x, t_symbol *s) {
    if (s == S("presentation")) jmenu_command_setstate(s, x->presentation ? 1 : 0);
    return L(1);
}
void *grid_enable(t_patcherview *x, t_symbol *s) {
    if (s == S("grid")) jmenu_command_setstate(s, x->grid ? 1 : 0);
    // Both grid commands share this enabler, so each sets only the mark of its own item.
    if (s == S("snaptogrid")) jmenu_command_setstate(s, x->gridsnap ? 1 : 0);
    return L(locked(x) ? 0 : 1);
}
void *showtoolbar_enable(t_patcherview *x, t_symbol *s) {
    // Without a toolbar name there is nothing to show; the check mark is then left as it was.
    if (!x->toolbarid || !*x->toolbarid->s_name) return L(0);
    jmenu_command_setstate(s, x->toolbarvisible ? 1 : 0);
    return L(1);
}
void *showparameters_enable(t_patcherview *x, t_symbol *) {
    t_object *top = x->patcher ? jpatcher_get_toppatcher(x->patcher) : nullptr;
    t_object *hub = nullptr;
    // The hub is looked for on the top patcher, so a view of a nested patcher gives the same
    // answer as its parent. A lookup result of 0 means found, and the pointer must be set too.
    return L(top && object_obex_lookup(top, S("_parameter_hub"), &hub) == 0 && hub ? 1 : 0);
}
// The 1.0 for a view without a component is a neutral value; the three zoom enablers test the
// component themselves and so turn off.
double zoom(t_patcherview *x) { return x->component ? x->component->getZoomFactor() : 1.0; }
// The limits here and in zoomout_enable() are the last and first entries of kZoomSteps; change
// them together.
void *zoomin_enable(t_patcherview *x, t_symbol *) { return L(x->component && zoom(x) < 10.0 ? 1 : 0); }
void *zoomout_enable(t_patcherview *x, t_symbol *) { return L(x->component && zoom(x) > 0.1 ? 1 : 0); }
void *showat100percent_enable(t_patcherview *x, t_symbol *) { return L(x->component && zoom(x) != 1.0 ? 1 : 0); }
void *allowmod_enable(t_patcherview *x, t_symbol *) {
    t_jpatcher *p = zam_jpatcher::P(x->patcher);
    // The item concerns a patcher that sits in a box and has a file name; once allowmod is set it
    // goes off.
    const bool abstraction = p && p->box && p->filename && *p->filename->s_name;
    return L(abstraction && !p->allowmod && p->path <= 0 ? 1 : 0);
}
void *build_enable(t_patcherview *x, t_symbol *s) {
    t_object *b = nullptr;
    // A failed lookup resets the pointer, so the test below covers "no patcher", "not found" and
    // "no enable method" alike.
    if (x->patcher && object_obex_lookup(x->patcher, S("build"), &b) != 0) b = nullptr;
    return b && zgetfn(b, S("enable")) ? object_method(b, S("enable"), s) : L(0);
}
void *help_enable(t_patcherview *x, t_symbol *s) { return L(helpitem_enable(x, s, "Help")); }
// Reference pages and queries open nothing here (the reference page is
// only looked up, the file browser is not built): their items show the
// texts but stay off.
void *reference_enable(t_patcherview *x, t_symbol *s) {
    // Called for the item text it sets; its answer is dropped.
    helpitem_enable(x, s, "Reference");
    return L(0);
}
void *queryselected_enable(t_patcherview *x, t_symbol *s) {
    helpitem_enable(x, s, "Query");
    return L(0);
}
void *dependencies_enable(t_patcherview *x, t_symbol *) { return L(locked(x) ? 0 : 1); }
// The conflicts window is for a patcher that came from a collective.
void *resolveconflicts_enable(t_patcherview *x, t_symbol *) {
    return L(x->patcher && object_attr_getobj(x->patcher, S("collective")) ? 1 : 0);
}

// The initial position: checked while the view is at it, on while there
// is one to go to or to come back from.
void *initialposition_enable(t_patcherview *x, t_symbol *s) {
    t_atom_long away = 0, at = 0;
    patcherview_initialposition_info(O(x), &away, &at);
    // The two values have separate uses: at drives the check mark, away the enabled state.
    jmenu_command_setstate(s, at ? 1 : 0);
    return L(away);
}
// Whether the owner keeps only a width (a device width) for the view.
bool devicewidth_mode(t_patcherview *x) {
    if (!x->owner || !zgetfn(x->owner, S("cansizeopenrect"))) return false;
    // Both start at 1, so an owner that leaves them untouched counts as free in position and size;
    // only a size cleared to 0 selects the device width mode.
    t_atom_long position = 1, size = 1;
    object_method(x->owner, S("cansizeopenrect"), &position, &size);
    return size == 0;
}
// Shows the label of another command on this item, falling back to the item's own label when that
// command has none.
void set_text_of(t_symbol *command, const char *as) {
    if (t_symbol *l = label_of(S(as))) jmenu_command_settext(command, l->s_name);
    else reset_text(command);
}
void *defineinitialposition_enable(t_patcherview *x, t_symbol *s) {
    // A null pointer is the enabler's "off". Passing this command's own name keeps edit_enable()
    // from changing the check mark of "edit".
    if (!edit_enable(x, S("defineinitialposition"))) return L(0);
    if (devicewidth_mode(x)) set_text_of(s, "definedevicewidth");
    else reset_text(s);
    return L(1);
}
void *clearinitialposition_enable(t_patcherview *x, t_symbol *s) {
    if (!edit_enable(x, S("clearinitialposition"))) return L(0);
    if (devicewidth_mode(x)) {
        set_text_of(s, "cleardevicewidth");
        // In this mode there is something to clear only while the stored width is above 0;
        // otherwise the answer comes from the initial position below.
        return L(x->patcher && object_attr_getfloat(x->patcher, S("devicewidth")) > 0 ? 1 : 0);
    }
    reset_text(s);
    t_atom_long away = 0;
    patcherview_initialposition_info(O(x), &away, nullptr);
    return L(away);
}

// ---- Handlers. ----

void *H(t_atom_long v = 0) { return L(v); }

// Every handler shares this signature because it is registered through an untyped method pointer,
// where a mismatch would go unnoticed at the call.
#define HANDLER(name) void *name(t_patcherview *x, t_symbol *s, t_ptr_int ac, t_atom *av, t_atom *rv)
#define UNUSED_ARGS (void)x, (void)s, (void)ac, (void)av, (void)rv

// The edit commands of the component.
#define EDIT(name, call)                                                                                                \
    HANDLER(name) {                                                                                                    \
        UNUSED_ARGS;                                                                                                   \
        if (PatcherComponent *pc = x->component) pc->call;                                                             \
        return H();                                                                                                    \
    }
// The call text is pasted behind "pc->" inside the handler, so it can use the handler's
// parameters: h_paste reads s to tell "contextualpaste" from "paste".
EDIT(h_cut, menu_cut())
EDIT(h_copy, menu_copy(false))
EDIT(h_copycompressed, menu_copy(true))
EDIT(h_paste, menu_paste(s == S("contextualpaste")))
EDIT(h_clear, menu_clear())
EDIT(h_dup, menu_dup())
EDIT(h_selectall, menu_selectall())
EDIT(h_pastepic, menu_pastepic())
EDIT(h_pastereplace, menu_pastereplace())
EDIT(h_undo, menu_undo())
EDIT(h_scale, menu_scale())
EDIT(h_scalespace, menu_scalespace())
EDIT(h_redo, menu_redo())
EDIT(h_encapsulate, menu_encapsulate())
EDIT(h_deencapsulate, menu_deencapsulate())
#undef EDIT

HANDLER(h_help) {
    UNUSED_ARGS;
    if (x->component) x->component->menu_help();
    return H();
}
HANDLER(h_reference) {
    UNUSED_ARGS;
    if (x->component) x->component->menu_reference();
    return H();
}
HANDLER(h_queryselected) {
    UNUSED_ARGS;
    if (x->component) x->component->menu_queryselected();
    return H();
}
HANDLER(h_presentation) {
    UNUSED_ARGS;
    patcherview_setpresentation(O(x), x->presentation ? 0 : 1);
    return H();
}
HANDLER(h_edit) {
    UNUSED_ARGS;
    // The toggle reads the field but writes through the attribute, so a setter attached to it
    // runs. The other toggles on attributes work the same way.
    object_attr_setlong(O(x), S("locked"), x->locked ? 0 : 1);
    return H();
}
HANDLER(h_grid) {
    UNUSED_ARGS;
    object_attr_setlong(O(x), S("grid"), x->grid ? 0 : 1);
    return H();
}
HANDLER(h_snaptogrid) {
    UNUSED_ARGS;
    object_attr_setlong(O(x), S("gridsnap"), x->gridsnap ? 0 : 1);
    return H();
}
HANDLER(h_showtoolbar) {
    UNUSED_ARGS;
    object_attr_setlong(O(x), S("toolbarvisible"), x->toolbarvisible ? 0 : 1);
    return H();
}

// The zoom steps: each command goes to the next step beyond the present
// factor, within 0.1 to 10.  The view's clients (the embedded patchers
// shown in it) hear the new factor as a change of its attribute.
void zoom_to(t_patcherview *x, double factor) {
    // The caller must have checked x->component. The notification follows the zoom, so clients
    // that read the factor on hearing it get the new one.
    x->component->ZoomTo(factor);
    if (t_object *a = object_attr_get(O(x), S("zoomfactor"))) object_notify(O(x), S("attr_modified"), a);
}

// Must stay in ascending order: zooming in takes the first larger entry, zooming out the last
// smaller one.
constexpr double kZoomSteps[] = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 10.0};

HANDLER(h_zoomin) {
    UNUSED_ARGS;
    if (!x->component) return H();
    const double z = zoom(x);
    // From 1.1 this goes to 1.25. The 1e-9 margin keeps a factor such as 0.9999999999 from
    // stepping to 1.0, which would look like no change. At 10 no step qualifies and nothing
    // happens.
    for (double step : kZoomSteps)
        if (step > z + 1e-9) {
            zoom_to(x, step);
            break;
        }
    return H();
}
HANDLER(h_zoomout) {
    UNUSED_ARGS;
    if (!x->component) return H();
    const double z = zoom(x);
    // The index is lowered in the condition, so the first entry tested is the last of the table.
    // From 1.1 this goes to 1.0, and at 0.1 the loop ends without a zoom.
    for (int i = static_cast<int>(sizeof kZoomSteps / sizeof kZoomSteps[0]); --i >= 0;)
        if (kZoomSteps[i] < z - 1e-9) {
            zoom_to(x, kZoomSteps[i]);
            break;
        }
    return H();
}
HANDLER(h_showat100percent) {
    UNUSED_ARGS;
    if (x->component) zoom_to(x, 1.0);
    return H();
}
HANDLER(h_copyjundo) {
    UNUSED_ARGS;
    if (t_object *ctl = x->component ? x->component->getPatcherController() : nullptr) object_method(ctl, S("copyjundo"));
    return H();
}
HANDLER(h_showparameters) {
    UNUSED_ARGS;
    patcherview_showparameters(O(x));
    return H();
}
HANDLER(h_listfiles) {
    UNUSED_ARGS;
    // The command's own name is the message, sent only to a patcher that has such a method.
    if (x->patcher && zgetfn(x->patcher, s)) object_method(x->patcher, s);
    return H();
}
HANDLER(h_allowmod) {
    UNUSED_ARGS;
    if (x->patcher) object_method_typed(x->patcher, S("allowmod"), static_cast<long>(ac), av, nullptr);
    // The title is refreshed after the message so that it can reflect the patcher's new state.
    patcherview_updatetitle(O(x));
    return H();
}
HANDLER(h_build) {
    UNUSED_ARGS;
    t_object *b = nullptr;
    if (!x->patcher || object_obex_lookup(x->patcher, S("build"), &b) != 0 || !b) return H();
    t_atom a;
    atom_setobj(&a, x->patcher);
    // The build object gets the command's name as the message and the patcher as its one argument;
    // arguments given to the command are not passed on.
    object_method_typed(b, s, 1, &a, nullptr);
    return H();
}
HANDLER(h_newview) {
    UNUSED_ARGS;
    patcherview_newview(O(x));
    return H();
}
HANDLER(h_initialposition) {
    UNUSED_ARGS;
    patcherview_initialposition(O(x));
    return H();
}
HANDLER(h_defineinitialposition) {
    UNUSED_ARGS;
    patcherview_defineinitialposition(O(x));
    return H();
}
HANDLER(h_clearinitialposition) {
    UNUSED_ARGS;
    patcherview_clearinitialposition(O(x));
    return H();
}
// The dependencies window of the view's patcher.
HANDLER(h_dependencies) {
    UNUSED_ARGS;
    if (x->patcher) dependencies_show(x->patcher);
    return H();
}
// The Watchpoints window.
HANDLER(h_showwiretaps) {
    UNUSED_ARGS;
    tapcontroller_show();
    return H();
}
// The conflicts window of the collective the view's patcher came from.
HANDLER(h_resolveconflicts) {
    UNUSED_ARGS;
    if (x->patcher) resolveconflicts_show(x->patcher);
    return H();
}
HANDLER(h_nothing) {
    UNUSED_ARGS;
    return H();
}

// The typed parameters let the compiler check handler and enabler before as_method() erases their
// types, so new commands should be registered through this helper.
void add(t_class *c, const char *name, HANDLER((*h)), En e) { patcherview_addcommand(c, as_method(h), as_method(e), name); }

} // namespace

// The owner takes the command first when it has a method of that name and
// answers a nonzero long; otherwise the view's own table handles it.  Every
// typed message the view does not know arrives here too.
t_zam_err patcherview_command(t_patcherview *x, t_symbol *s, long ac, t_atom *av, t_atom *rv) {
    // From here on rv can be written without a test, and the answer starts as the long 0 in case
    // no one sets it.
    t_atom dummy;
    if (!rv) rv = &dummy;
    atom_setlong(rv, 0);
    if (ac < 0 || !av) ac = 0;
    // "command cut 1" is unwrapped to the message "cut" with the argument 1, so both forms take
    // the same path below.
    if (s == S("command") && ac > 0 && atom_gettype(av) == A_SYM) {
        s = atom_getsym(av);
        av++;
        ac--;
    }
    if (x->owner && understands(x->owner, s)) {
        // Three conditions make the owner's answer final: no error, a long, and nonzero. An owner
        // that acts but answers 0 does not stop the view's own handler from running as well.
        if (object_method_typed(x->owner, s, ac, av, rv) == ZAM_ERR_NONE && atom_gettype(rv) == A_LONG &&
            atom_getlong(rv) != 0)
            return ZAM_ERR_NONE;
    }
    object_handlecommand(O(x), s, ac, av, rv);
    return ZAM_ERR_NONE;
}

namespace {

t_zam_err m_command(t_patcherview *x, t_symbol *s, long ac, t_atom *av, t_atom *rv) {
    return patcherview_command(x, s, ac, av, rv);
}

// "updatecommand" (name, pointer to the "handled" flag): the owner's
// answer when it says it handled the name, else the view's enabler (0 for a
// command without one).
void *m_updatecommand(t_patcherview *x, t_symbol *name, t_atom_long *handled) {
    // Set whatever the outcome, so the caller is told the view has answered even for a command
    // without an enabler.
    if (handled) *handled = 1;
    if (x->owner && understands(x->owner, S("updatecommand"))) {
        t_atom_long flag = 0;
        void *r = object_method(x->owner, S("updatecommand"), name, &flag);
        // The flag decides, not the result: an owner can answer 0 with the flag set and so turn
        // the item off.
        if (flag) return r;
    }
    return L(object_commandenabled(O(x), name));
}

} // namespace

// Outside the unnamed namespace so that other sources can use it; the number of selected boxes
// serves as the answer.
void *patcherview_boxselect_enable(t_patcherview *x, t_symbol *) { return L(boxes(x)); }

void view_add_commands(t_class *c) {
    class_addmethod(c, as_method(m_command), "command", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_command), "anything", A_GIMMEBACK, 0);
    // A_CANT keeps this out of reach of typed messages, as it takes a raw pointer argument.
    class_addmethod(c, as_method(m_updatecommand), "updatecommand", A_CANT, 0);
    add(c, "cut", h_cut, copy_enable);
    add(c, "copy", h_copy, copy_enable);
    add(c, "copycompressed", h_copycompressed, copy_enable);
    add(c, "paste", h_paste, paste_enable);
    add(c, "clr", h_clear, clear_enable);
    add(c, "dup", h_dup, dup_enable);
    add(c, "selectall", h_selectall, selectall_enable);
    add(c, "pastepic", h_pastepic, pastepic_enable);
    add(c, "pastereplace", h_pastereplace, pastereplace_enable);
    add(c, "contextualpaste", h_paste, paste_enable);
    // Shared handlers and enablers in this table tell their commands apart by the name they
    // receive, so renaming an entry means changing the S() comparisons in them as well.
    add(c, "encapsulate", h_encapsulate, patcherview_boxselect_enable);
    add(c, "deencapsulate", h_deencapsulate, deencapsulate_enable);
    add(c, "scale", h_scale, scale_enable);
    add(c, "scalespace", h_scalespace, scale_enable);
    add(c, "undo", h_undo, undo_enable);
    add(c, "redo", h_redo, undo_enable);
    add(c, "help", h_help, help_enable);
    add(c, "reference", h_reference, reference_enable);
    add(c, "queryselected", h_queryselected, queryselected_enable);
    add(c, "presentation", h_presentation, presentation_enable);
    add(c, "edit", h_edit, edit_enable);
    add(c, "grid", h_grid, grid_enable);
    add(c, "snaptogrid", h_snaptogrid, grid_enable);
    add(c, "showtoolbar", h_showtoolbar, showtoolbar_enable);
    add(c, "zoomin", h_zoomin, zoomin_enable);
    add(c, "zoomout", h_zoomout, zoomout_enable);
    add(c, "showat100percent", h_showat100percent, showat100percent_enable);
    add(c, "copyjundo", h_copyjundo, always_enable);
    add(c, "showparameters", h_showparameters, showparameters_enable);
    add(c, "listfiles", h_listfiles, always_enable);
    add(c, "allowmod", h_allowmod, allowmod_enable);
    add(c, "build", h_build, build_enable);
    add(c, "newview", h_newview, always_enable);
    add(c, "initialposition", h_initialposition, initialposition_enable);
    add(c, "defineinitialposition", h_defineinitialposition, defineinitialposition_enable);
    add(c, "clearinitialposition", h_clearinitialposition, clearinitialposition_enable);
    view_add_arrange_commands(c);
    // Commands that do nothing here stay off in the menus: removing every
    // watchpoint and stepping a trace have no operation behind them, and a
    // box prototype is neither saved nor applied.
    add(c, "removeallwiretaps", h_nothing, never_enable);
    add(c, "saveprototype", h_nothing, never_enable);
    for (const char *n : {"tracestep", "tracecontinue", "traceabort"}) add(c, n, h_nothing, never_enable);
    (void)unlocked_enable;
    add(c, "dependencies", h_dependencies, dependencies_enable);
    add(c, "resolveconflicts", h_resolveconflicts, resolveconflicts_enable);
    add(c, "showwiretaps", h_showwiretaps, always_enable);
}

} // namespace zam_editor

using namespace zam_editor;

extern "C" {

void patcherview_addcommand(t_class *c, method handler, method enabler, const char *name) {
    // An incomplete registration is dropped silently. A null enabler is allowed, and
    // patcherview_addinvertablecommand() relies on that.
    if (!c || !handler || !name || !*name) return;
    // m_command is passed along as the dispatcher, so commands added from elsewhere also reach the
    // owner before the handler.
    class_addcommand(c, handler, enabler, as_method(m_command), name);
}

void patcherview_addinvertablecommand(t_class *c, method handler, method invhandler, method enabler, const char *name,
                                      const char *invname) {
    patcherview_addcommand(c, handler, enabler, name);
    // The inverse is a command of its own without an enabler; if its handler or name is missing,
    // only the forward command is registered.
    patcherview_addcommand(c, invhandler, nullptr, invname);
}

void patcherview_selectioninfo(t_object *view, t_pvselinfo *info) {
    if (!info) return;
    t_patcherview *x = view_of(view);
    if (!x || !x->component) {
        std::memset(info, 0, sizeof *info);
        return;
    }
    x->component->menu_selectioninfo(info);
}

} // extern "C"
