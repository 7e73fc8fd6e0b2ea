// Per-object inspector windows ("singleinspector"): a window of its own
// for one object (the "zam" object's preferences, a patcher's settings,
// the object defaults), at most one per object, shaped by the object's
// answers to the inspector_* questions.  The object hears of every value
// the user sets ("inspectorchange") and may offer commands of its own.
// Rectangles are remembered per object, tabs and column widths per class.
// Main thread.
#include "jpatcherlib/inspector/inspector_internal.h"

#include "zam/zam_fontpanel.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_prefs.h"
#include "zam/zam_registry.h"
#include "zam/zam_typedwrap.h"

#include <array>
#include <cstddef>
#include <unordered_map>

namespace {

// Null until singleinspector_initclass has registered the class; while it is null
// singleinspector_new makes no window.
t_class *s_singleinspector_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

t_object *O(t_singleinspector *x) { return &x->ob; }

// Packs an integer into the pointer-sized result that message handlers return.
void *answer(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// Inspected object -> its window.
std::unordered_map<t_object *, t_singleinspector *> &clients() {
    // Allocated once and never deleted, so the map has no destructor that could run at exit before
    // the last window has used it.
    static auto *m = new std::unordered_map<t_object *, t_singleinspector *>;
    return *m;
}
// Inspected object -> the window's last rectangle.
std::unordered_map<t_object *, std::array<double, 4>> &rectsave() {
    static auto *m = new std::unordered_map<t_object *, std::array<double, 4>>;
    return *m;
}
// Class name of the inspected object -> saved column widths (owned).
std::unordered_map<t_symbol *, t_dictionary *> &colwidthsave() {
    static auto *m = new std::unordered_map<t_symbol *, t_dictionary *>;
    return *m;
}

// Asks the notification's data object for the attribute name it carries; null data gives a null
// name, which the callers must allow for.
t_symbol *data_name(void *data) {
    return data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr;
}

t_object *first_view(t_object *patcher) { return patcher ? jpatcher_get_firstview(patcher) : nullptr; }

// The box part of the inspector. Attachments are made to this pointer and notifications come from
// it, so senders are compared with it and not with x->inspector.
t_object *box_of(t_singleinspector *x) { return x->inspector ? &x->inspector->j_box.b_ob : nullptr; }

// Reads the view's "rect" and keeps it for the next window on the same object. It needs both
// patcher and inspectee, so m_notify calls it before it clears either of them. Fewer than four
// values leave the earlier rectangle in place.
void save_rect(t_singleinspector *x) {
    t_object *view = first_view(x->patcher);
    if (!view || !x->inspectee) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && av && ac >= 4) {
        std::array<double, 4> r{};
        for (int i = 0; i < 4; i++) r[i] = atom_getfloat(av + i);
        rectsave()[x->inspectee] = r;
    }
    // The attribute call allocated the atoms, since av went in as null, so they are released
    // whether or not the values were usable.
    if (av) sysmem_freeptr(av);
}

// Erases the entry only if it still names this window, so an entry that belongs to another window
// for the same object survives. Once inspectee is null nothing is found, because null is never a
// key, and a second call from singleinspector_free does nothing.
void forget_client(t_singleinspector *x) {
    auto it = clients().find(x->inspectee);
    if (it != clients().end() && it->second == x) clients().erase(it);
}

// The inspector writes its selection through the out pointer; null means no inspector or no
// selected row.
t_attreditor *selected_row(t_singleinspector *x) {
    if (!x->inspector) return nullptr;
    t_attreditor *row = nullptr;
    object_method(x->inspector, S("getselected"), &row);
    return row;
}

// A name takes precedence over the index: singleinspector_new sends a remembered tab by name and
// falls back on a position where none is remembered.
void tab_send(t_object *tab, t_symbol *tabname, t_atom_long index) {
    if (!tab) return;
    t_atom rv;
    if (tabname) object_method_sym(tab, S("symbol"), tabname, &rv);
    else object_method_long(tab, S("int"), index, &rv);
}

// The names of the object's attributes that hold the window's font, or
// null ones.
void font_attrs(t_object *obj, t_symbol *names[3]) {
    // Cleared first, so an object that does not answer, or answers only in part, leaves null for
    // the attributes it lacks.
    names[0] = names[1] = names[2] = nullptr;
    // One contiguous array: objects answer through three pointers or
    // through the first one as an array of three.
    object_method(obj, S("inspector_fontattr"), &names[0], &names[1], &names[2]);
}

// Runs from the low-priority queue, queued by m_notify once the window's patcher is going away. By
// then inspectee, patcher, tab and inspector are null, so singleinspector_free has nothing left to
// detach.
void *free_later(t_singleinspector *x, t_symbol *, short, t_atom *) {
    object_free(O(x));
    return nullptr;
}

// ---- Notifications. ----

void *m_notify(t_singleinspector *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    auto *from = static_cast<t_object *>(sender);
    if (!from) return nullptr;
    t_object *box = box_of(x);
    // Three of the senders below are parts of the window and one is the inspected object. Losing
    // the box or the tab only clears a pointer; losing the patcher or the inspected object ends
    // the window.
    if (msg == S("free")) {
        if (box && from == box) {
            x->inspector = nullptr;
        } else if (x->tab && from == x->tab) {
            x->tab = nullptr;
        } else if (x->patcher && from == x->patcher) {
            // The tab and the box are detached as well, so their own "free" messages no longer
            // arrive here while the patcher takes them down.
            object_detach_byptr(O(x), x->patcher);
            if (x->tab) object_detach_byptr(O(x), x->tab);
            if (box) object_detach_byptr(O(x), box);
            // Has to come before the two pointers it reads, patcher and inspectee, are cleared
            // below.
            save_rect(x);
            x->patcher = nullptr;
            x->tab = nullptr;
            x->inspector = nullptr;
            // The patcher's views still name the window their owner while
            // they go: the window frees itself once they are gone, and
            // meanwhile no longer stands for the object.
            forget_client(x);
            if (x->inspectee) {
                // The window and the object are attached to each other, so both directions are
                // undone before the pointer is dropped.
                object_detach_byptr(x->inspectee, O(x));
                object_detach_byptr(O(x), x->inspectee);
                x->inspectee = nullptr;
            }
            defer_low(O(x), as_method(free_later), nullptr, 0, nullptr);
        } else if (from == x->inspectee) {
            object_detach_byptr(x->inspectee, O(x));
            object_detach_byptr(O(x), x->inspectee);
            // The rectangle of a freed object is of no further use: a new
            // object made at the same address must not take it.
            forget_client(x);
            rectsave().erase(x->inspectee);
            x->inspectee = nullptr;
            // Freed at once here, unlike the patcher's case: the patcher is still alive and
            // singleinspector_free disposes of it. With inspectee already null, that function does
            // not detach from the dying object again.
            object_free(O(x));
        }
        return nullptr;
    }
    if (msg != S("attr_modified")) return nullptr;
    t_symbol *name = data_name(data);
    if (x->tab && from == x->tab) {
        // The notice only says that the active tab changed; the name is then read from
        // "activetabname". Without a symbol there, category and the remembered tab stay as they
        // were.
        if (name != S("activetab")) return nullptr;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        t_symbol *tab = nullptr;
        if (object_attr_getvalueof(from, S("activetabname"), &ac, &av) == ZAM_ERR_NONE && av && ac > 0 &&
            atom_gettype(av) == A_SYM)
            tab = atom_getsym(av);
        if (av) sysmem_freeptr(av);
        if (!tab) return nullptr;
        x->category = tab;
        if (x->inspector) jinspector_selectcategory(x->inspector, tab);
        // Remembered by class, not by object: choosing "Color" for one object makes the next new
        // window on an object of that class open on "Color".
        singleinspector_settabsave(object_classname(x->inspectee), tab);
    } else if (box && from == box) {
        // The bar follows the window: when the inspector's box is resized, the tab is stretched to
        // the view's current width (third value of "rect") and keeps its top left corner at 0, 0
        // and its height.
        if (name == S("patching_size") && x->tab) {
            double width = 0;
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            if (t_object *view = first_view(x->patcher))
                if (object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && av && ac >= 4)
                    width = atom_getfloat(av + 2);
            if (av) sysmem_freeptr(av);
            t_rect r{0, 0, width, x->tabheight};
            jbox_set_patching_rect(x->tab, &r);
        }
    } else if (from == x->inspectee && name) {
        // Called for each named change, since it also refreshes the font panel. It returns 1 only
        // for "fontname", "fontsize" and "fontface", and only then is the matching row redrawn
        // here. The null test on name matters because a null name would mean an unconditional
        // refresh.
        if (singleinspector_fontupdate(O(x), name) && x->inspector)
            if (t_attreditor *row = jinspector_lookupattr(x->inspector, name, 0))
                jinspector_redrawattribute(x->inspector, row);
    }
    return nullptr;
}

// ---- Messages. ----

void *m_updatecommand(t_singleinspector *x, t_symbol *cmd, t_atom_long *handled) {
    if (handled) *handled = 1;
    return answer(object_commandenabled(O(x), cmd) ? 1 : 0);
}

// Reached as "patcherview_invis", while the inspector and its data view can still be asked for
// their column widths.
void *m_invis(t_singleinspector *x, t_object *) {
    t_object *dv = x->inspector ? jinspector_getdataview(x->inspector) : nullptr;
    if (!dv || !x->inspectee) return nullptr;
    t_dictionary *d = nullptr;
    jdataview_savecolumnwidths(reinterpret_cast<t_jdataview *>(dv), &d);
    if (!d) return nullptr;
    // A reference into the map: the class's earlier dictionary, if there is one, is freed before
    // the new one takes its place. The map owns d from here on, so it must not be freed elsewhere.
    t_dictionary *&slot = colwidthsave()[object_classname(x->inspectee)];
    if (slot) object_free(slot);
    slot = d;
    return nullptr;
}

// Carries a choice in the font panel to the inspected object, the opposite direction to
// singleinspector_fontupdate. An object that names no font attributes is left alone.
void *m_fontinfochanged(t_singleinspector *x) {
    if (!x->inspectee) return nullptr;
    t_symbol *names[3];
    font_attrs(x->inspectee, names);
    if (!names[0] && !names[1] && !names[2]) return nullptr;
    t_symbol *font = nullptr;
    double size = 0;
    t_atom_long face = 0;
    fontpanel_clientwindow_getfontinfo(O(x), &font, &size, &face);
    // An empty font name or a size of 0 counts as no choice and is not written, whereas a face of
    // 0 is passed on like any other value.
    if (names[0] && font && *font->s_name) object_attr_setsym(x->inspectee, names[0], font);
    if (names[1] && size != 0) object_attr_setfloat(x->inspectee, names[1], static_cast<t_atom_float>(size));
    if (names[2]) object_attr_setlong(x->inspectee, names[2], face);
    return nullptr;
}

// Names the window itself as the font view. The caller's atom array is used if it has room for
// one; otherwise a single atom is allocated and left to the caller, with count set to 1, or to 0
// if the allocation fails.
void *m_getfontview(t_singleinspector *x, t_atom_long *count, t_atom **atoms) {
    if (count && atoms) {
        if (!*atoms || *count < 1) {
            *atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
            *count = *atoms ? 1 : 0;
        }
        if (*atoms) atom_setobj(*atoms, O(x));
    }
    return O(x);
}

void *m_updatelookandfeel(t_singleinspector *x) {
    if (x->tab) object_attr_setsym(x->tab, S("fontname"), preferences_getsym("system_fontname"));
    return nullptr;
}

// The inspector's owner notification: the inspected object, attached to
// the window, hears it.
void *m_inspectorchange(t_singleinspector *x, t_symbol *name) {
    object_notify(O(x), S("inspectorchange"), name);
    return nullptr;
}

// ---- Commands. ----

#define CMD(name) void *name(t_singleinspector *x, t_symbol *s, t_ptr_int ac, t_atom *av, t_atom *rv)
// EN handlers answer 1 or 0 for a command's availability, CMD handlers carry it out. Both get the
// command's name in s, which lets one pair serve several commands by passing s on.
#define EN(name) void *name(t_singleinspector *x, t_symbol *s)

EN(en_addattr) {
    (void)s;
    return answer(x->inspectee && object_method(x->inspectee, S("addattr_enable")) ? 1 : 0);
}
// Needs a selected row as well as the object's consent for that particular attribute.
EN(en_removeattr) {
    (void)s;
    t_attreditor *row = selected_row(x);
    return answer(row && x->inspectee && object_method(x->inspectee, S("removeattr_enable"), row->a_name) ? 1 : 0);
}
// The object decides from the command name and the selected attribute; unlike removal, a missing
// selection does not disable the command but is passed as null.
EN(en_objectcommand) {
    t_attreditor *row = selected_row(x);
    return answer(x->inspectee && object_method(x->inspectee, S("command_enable"), s, row ? row->a_name : nullptr) ? 1
                                                                                                                  : 0);
}
// The first view of the inspected patcher, or null for any other object.
t_object *patcher_view(t_singleinspector *x) {
    // Undo and redo belong to a patcher's view, so for an inspected object of another class both
    // commands are disabled.
    if (!x->inspectee || object_classname(x->inspectee) != S("jpatcher")) return nullptr;
    return first_view(x->inspectee);
}
EN(en_undoredo) {
    t_object *view = patcher_view(x);
    if (!view) return answer(0);
    t_atom_long handled = 0;
    // The view's own answer is returned unchanged; handled is only there because the message
    // expects somewhere to write.
    return object_method(view, S("updatecommand"), s, &handled);
}

CMD(cmd_addattr) {
    (void)s, (void)rv;
    if (!x->inspectee) return nullptr;
    t_atom res;
    // Preset to a number, so an object that leaves the result untouched is not mistaken for one
    // that added an attribute. Only a symbol, the new attribute's name, makes the inspector add a
    // row.
    atom_setlong(&res, 0);
    object_method_typed(x->inspectee, S("addattr"), static_cast<long>(ac), av, &res);
    if (atom_gettype(&res) == A_SYM && atom_getsym(&res) && x->inspector)
        jinspector_attr_added(x->inspector, atom_getsym(&res));
    return nullptr;
}
CMD(cmd_removeattr) {
    (void)s, (void)ac, (void)av, (void)rv;
    t_attreditor *row = selected_row(x);
    if (!row || !x->inspectee) return nullptr;
    // Taken before the object removes the attribute; after that call the row is not read again,
    // only this name.
    t_symbol *name = row->a_name;
    t_atom a, res;
    atom_setsym(&a, name);
    atom_setlong(&res, 0);
    object_method_typed(x->inspectee, S("removeattr"), 1, &a, &res);
    // A non-zero number is the object's confirmation. Any other result, including the untouched 0,
    // keeps the row.
    if (atom_gettype(&res) == A_LONG && atom_getlong(&res) != 0 && x->inspector)
        jinspector_attr_deleted(x->inspector, name);
    return nullptr;
}
CMD(cmd_objectcommand) {
    if (!x->inspectee) return nullptr;
    t_attreditor *row = selected_row(x);
    t_atom res;
    // The result atom works both ways: it goes in holding the selected attribute's name and comes
    // back with the object's result, which is copied to rv if the caller wants it.
    atom_setsym(&res, row ? row->a_name : S(""));
    object_method_typed(x->inspectee, s, static_cast<long>(ac), av, &res);
    if (rv) *rv = res;
    return nullptr;
}
CMD(cmd_undoredo) {
    t_object *view = patcher_view(x);
    if (!view) {
        // With no patcher view to act on, the result is -1; otherwise the view fills rv itself.
        if (rv) atom_setlong(rv, -1);
        return nullptr;
    }
    object_method_typed(view, s, static_cast<long>(ac), av, rv);
    return nullptr;
}

#undef CMD
#undef EN

// ---- Making and freeing. ----

void *singleinspector_new(t_object *obj) {
    jinspector_initclass();
    if (!obj || !s_singleinspector_class) return nullptr;
    // An object that already has a window gets that one back, shown again, so object_new can
    // return an existing window instead of a new one.
    auto found = clients().find(obj);
    if (found != clients().end()) {
        t_singleinspector *w = found->second;
        if (w->patcher) {
            object_method(w->patcher, S("vis"));
            if (t_object *view = first_view(w->patcher)) object_attr_setobj(view, S("owner"), O(w));
        }
        return O(w);
    }
    auto *x = static_cast<t_singleinspector *>(object_alloc(s_singleinspector_class));
    if (!x) return nullptr;
    x->inspectee = obj;
    x->patcher = nullptr;
    x->inspector = nullptr;
    x->tab = nullptr;
    x->category = nullptr;
    x->tabheight = 22;
    // The attachments run both ways. The window hears the object's "attr_modified" and "free", and
    // the object hears the window's "inspectorchange". The window is registered under a unique
    // name before the object attaches to it.
    object_attach_byptr_register(O(x), obj, S("nobox"));
    object_register(S("nobox"), symbol_unique(), O(x));
    object_attach_byptr(obj, O(x));

    double r[4] = {0, 0, 0, 0};
    // A remembered rectangle is taken whole. Only without one is the object asked, and the
    // defaults fill what it leaves open.
    auto saved = rectsave().find(obj);
    if (saved != rectsave().end()) {
        for (int i = 0; i < 4; i++) r[i] = saved->second[i];
    } else {
        // One contiguous array: objects answer through four pointers or
        // through the first one as an array of four.
        object_method(obj, S("inspector_rect"), &r[0], &r[1], &r[2], &r[3]);
        // Each 0 is replaced on its own: an answer of 50, 0, 400, 0 becomes 50, 100, 400, 400. An
        // object therefore cannot ask for a coordinate of exactly 0.
        const double deflt[4] = {100, 100, 300, 400};
        for (int i = 0; i < 4; i++)
            if (r[i] == 0) r[i] = deflt[i];
    }
    t_symbol *toolbarid = S("\"\"");
    object_method(obj, S("inspector_toolbarid"), &toolbarid);
    x->patcher = inspector_makepatcher(O(x), r, toolbarid);

    double tabheight = 22;
    object_method(obj, S("inspector_tabheight"), &tabheight);
    // A negative answer is ignored and leaves 22, while 0 is accepted as a height.
    if (tabheight >= 0) x->tabheight = tabheight;
    const char *extras = nullptr;
    object_method(obj, S("inspector_tabextras"), &extras);
    double c[4] = {0.95, 0.95, 0.95, 1};
    object_method(obj, S("inspector_color"), &c[0], &c[1], &c[2], &c[3]);
    const t_jrgba colour{c[0], c[1], c[2], c[3]};

    if (x->patcher) {
        t_atom a;
        atom_setobj(&a, obj);
        // The inspector takes a list of objects; here the list is the single atom a.
        x->inspector = inspector_makeinspector(O(x), x->patcher, 1, &a, &colour, x->tabheight, 0, 1);
    }
    if (t_jinspector *insp = x->inspector) {
        // The object gets hold of the inspector before the tab bar is built from its rows.
        object_method(obj, S("inspector_editor"), insp);
        // Cleared because the flag is shared by all inspectors. inspector_maketab sets it again if
        // object-level rows contribute a name after "All", and it is read below to choose the
        // first tab.
        inspector_setobjcat(0);
        t_object *b = &insp->j_box.b_ob;
        object_attr_setlong(b, S("objtype"), 0);
        // Having the method at all turns "cluelookupattr" on, even if the answer is null and the
        // class falls back to "inspector".
        if (object_getmethod(obj, S("inspector_clueclass"))) {
            t_symbol *clue = nullptr;
            object_method(obj, S("inspector_clueclass"), &clue);
            object_attr_setsym(b, S("clueclass"), clue ? clue : S("inspector"));
            object_attr_setlong(b, S("cluelookupattr"), 1);
        } else {
            object_attr_setsym(b, S("clueclass"), S("inspector"));
            object_attr_setlong(b, S("cluelookupattr"), 0);
        }
        // Must follow the making of the inspector, whose rows supply the tab names and colours.
        // The result can be null, for instance when the bar's text is too long, and the window
        // then goes without tabs.
        x->tab = inspector_maketab(O(x), x->patcher, insp, x->tabheight, extras ? extras : "");
        insp->j_owner = O(x);
        if (x->tab) {
            // Attached before the first tab is chosen, so an "activetab" notice caused by that
            // choice reaches m_notify.
            object_attach_byptr_register(O(x), x->tab, S("box"));
            // The class's remembered tab wins. Otherwise index 1, the first name after "All", is
            // chosen if there were object-level names, and index 0, "All" itself, if not.
            if (t_symbol *t = singleinspector_gettabsave(object_classname(obj))) tab_send(x->tab, t, 0);
            else tab_send(x->tab, nullptr, inspector_getobjcat() ? 1 : 0);
        }
    }
    if (x->patcher) {
        t_symbol *title = nullptr;
        object_method(obj, S("inspector_title"), &title);
        if (title) object_attr_setsym(x->patcher, S("title"), title);
        object_method(x->patcher, S("vis"));
        // The view is looked up after "vis" has shown the patcher; the reuse path above sets the
        // owner in the same order.
        if (t_object *view = first_view(x->patcher)) object_attr_setobj(view, S("owner"), O(x));
        auto cw = colwidthsave().find(object_classname(obj));
        // The dictionary is only lent to the data view here; the map keeps it for later windows of
        // the class.
        if (cw != colwidthsave().end() && cw->second && x->inspector)
            if (t_object *dv = jinspector_getdataview(x->inspector))
                jdataview_restorecolumnwidths(reinterpret_cast<t_jdataview *>(dv), cw->second);
    }
    // A null name refreshes the font panel's data unconditionally, giving it its first values.
    singleinspector_fontupdate(O(x), nullptr);
    clients()[obj] = x;
    return x;
}

void singleinspector_free(t_singleinspector *x) {
    // Comes first because it looks the entry up by inspectee.
    forget_client(x);
    if (x->tab) object_detach_byptr(O(x), x->tab);
    if (x->inspectee) {
        object_detach_byptr(x->inspectee, O(x));
        object_detach_byptr(O(x), x->inspectee);
    }
    if (t_object *b = box_of(x)) object_detach_byptr(O(x), b);
    // The inspector's box lives on until the patcher is freed below, so its link back to this
    // window is cut beforehand.
    if (x->inspector) x->inspector->j_owner = nullptr;
    x->tab = nullptr;
    x->inspector = nullptr;
    // The field is cleared and the attachment removed before the patcher is freed, so its "free"
    // message does not come back to m_notify and start a second teardown.
    if (t_object *p = x->patcher) {
        x->patcher = nullptr;
        object_detach_byptr(O(x), p);
        object_free(p);
    }
}

} // namespace

// Copies the font in force to the font panel's record for this window. The return value is
// narrower than the effect: 1 only if name is one of the three standard font attributes, even
// though a change to an attribute the object named itself also updates the panel.
t_atom_long singleinspector_fontupdate(t_object *window, t_symbol *name) {
    auto *x = reinterpret_cast<t_singleinspector *>(window);
    if (!x || !x->inspectee) return 0;
    t_symbol *names[3];
    font_attrs(x->inspectee, names);
    const bool own = name == S("fontname") || name == S("fontsize") || name == S("fontface");
    // A change unrelated to fonts stops here. If the object names only "labelfont", a change of
    // "labelfont" or "fontsize" goes on and one of "bgcolor" returns 0.
    if (name && !own && name != names[0] && name != names[1] && name != names[2]) return 0;
    t_symbol *font = object_attr_getsym(window, S("fontname"));
    double size = object_attr_getfloat(window, S("fontsize"));
    t_atom_long face = object_attr_getlong(window, S("fontface"));
    // The window's own values serve as the fallback; each attribute the object names replaces just
    // its own part.
    if (names[0]) font = object_attr_getsym(x->inspectee, names[0]);
    if (names[1]) size = object_attr_getfloat(x->inspectee, names[1]);
    if (names[2]) face = object_attr_getlong(x->inspectee, names[2]);
    fontpanel_clientwindow_setfontinfo(window, font, size, face);
    return own ? 1 : 0;
}

// A pure lookup: null means no window stands for the object, and none is made.
t_object *singleinspector_getwindow(t_object *obj) {
    auto it = clients().find(obj);
    return it == clients().end() ? nullptr : O(it->second);
}

// Opens a window or brings back the existing one, since singleinspector_new looks for it first.
// Null for a null object or if no window could be made.
t_object *singleinspector_show(t_object *obj) {
    jinspector_initclass();
    if (!obj) return nullptr;
    return static_cast<t_object *>(object_new(S("nobox"), S("singleinspector"), obj));
}

void singleinspector_initclass() {
    // Makes repeated calls harmless: the class is set up once.
    if (s_singleinspector_class) return;
    t_class *c = class_new("singleinspector", as_method(singleinspector_new), as_method(singleinspector_free),
                           sizeof(t_singleinspector), nullptr, A_CANT, 0);
    if (!c) return;
    // Publishes a pointer field of the struct as an object attribute by its offset, so the field's
    // type and the "object" attribute type have to stay in step.
    const auto field = [&](const char *name, t_atom_long flags, std::size_t offset) {
        class_addattr(c, attr_offset_new(name, S("object"), flags, nullptr, nullptr, static_cast<t_atom_long>(offset)));
    };
    field("inspectee", ATTR_SET_OPAQUE_USER, offsetof(t_singleinspector, inspectee));
    field("inspector_patcher", ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, offsetof(t_singleinspector, patcher));
    fontpanel_clientwindow_initclass(c);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, as_method(m_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, as_method(m_fontinfochanged), "fontinfochanged", A_CANT, 0);
    class_addmethod(c, as_method(m_getfontview), "getfontview", A_CANT, 0);
    class_addmethod(c, as_method(m_updatelookandfeel), "updatelookandfeel", A_CANT, 0);
    class_addmethod(c, as_method(m_inspectorchange), "inspectorchange", A_CANT, 0);
    class_addcommand(c, as_method(cmd_addattr), as_method(en_addattr), nullptr, "addattr_single");
    class_addcommand(c, as_method(cmd_removeattr), as_method(en_removeattr), nullptr, "removeattr_single");
    // These four share one pair of handlers, which forward the command's name to the inspected
    // object; a further command of this kind needs only its name here.
    for (const char *n : {"loadskin", "saveskin", "listpaths", "defaultdefaults"})
        class_addcommand(c, as_method(cmd_objectcommand), as_method(en_objectcommand), nullptr, n);
    class_addcommand(c, as_method(cmd_undoredo), as_method(en_undoredo), nullptr, "undo");
    class_addcommand(c, as_method(cmd_undoredo), as_method(en_undoredo), nullptr, "redo");
    // If registering fails the class is freed and the static pointer stays null, so a later call
    // tries again from the start.
    if (class_register(S("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_singleinspector_class = c;
}
