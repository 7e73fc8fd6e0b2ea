// The window, table box and controller set-up shared by the table windows
// of the files subsystem.  Main thread.
#include "jpatcherlib/dependencies/tablewindow_internal.h"
#include "jpatcherlib/tableview/tablebox_support.h"

#include "zam/zam.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zam_depwin {

namespace {

// gensym returns one shared symbol for equal text, so results can be compared by pointer, as
// tablewindow_make does with the class name.
t_symbol *S(const char *s) { return gensym(s); }

// ---- The table box's own methods. ----

t_zam_err viewer_setrgba(t_tableviewer *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    return zam_tableview::tablebox_setrgba(&x->box, attr, argc, argv);
}

t_zam_err viewer_getdv(t_tableviewer *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return zam_tableview::tablebox_getdv(x->dv, argc, argv);
}

void *viewer_newpatcherview(t_tableviewer *x, t_object *view) {
    return zam_tableview::tablebox_newpatcherview(x->dv, view);
}

void *viewer_freepatcherview(t_tableviewer *x, t_object *view) {
    return zam_tableview::tablebox_freepatcherview(x->dv, view);
}

// The box fills its window: the container's size less the box's position.
t_atom_long viewer_containersizechange(t_tableviewer *x, double width, double height, double *outw, double *outh) {
    return zam_tableview::tablebox_containersizechange(&x->box, width, height, outw, outh);
}

// Adds a colour as four doubles at offset. Writes go through viewer_setrgba, reads use the default
// getter, and the "paint" mark makes a change redraw the box. The offsets are those of
// t_tableviewer, so instances must begin with that struct.
void add_rgba(t_class *c, const char *name, size_t offset) {
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, as_method(viewer_setrgba), 0,
                                           static_cast<t_atom_long>(offset)));
    t_atom one;
    atom_setlong(&one, 1);
    class_attr_addattr_atoms(c, name, "paint", gensym("long"), 0, 1, &one);
}

// ---- The controller's own methods. ----

void *controller_updatecommand(t_object *x, t_symbol *name, t_atom_long *handled) {
    // Setting handled says the query was answered, whatever the answer; the return value carries
    // the enabled state, widened so that it fits a pointer.
    if (handled) *handled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(object_commandenabled(x, name)));
}

} // namespace

// Builds the class but leaves registering to tableviewer_register, so a caller can add its own
// methods and attributes in between. size must cover a struct that starts with t_tableviewer.
t_class *tableviewer_newclass(const char *name, method newfn, method freefn, long size) {
    t_class *c = class_new(name, newfn, freefn, size, nullptr, A_GIMME, 0);
    if (!c) return nullptr;
    // With this flag the constructor receives its arguments as a dictionary, which tableviewer_new
    // requires.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0x42000);
    class_addmethod(c, as_method(jbox_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(viewer_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(viewer_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, as_method(viewer_containersizechange), "containersizechange", A_CANT, 0);
    add_rgba(c, "brgba", offsetof(t_tableviewer, brgba));
    add_rgba(c, "frgba", offsetof(t_tableviewer, frgba));
    add_rgba(c, "frgba2", offsetof(t_tableviewer, frgba2));
    // Read only: there is no setter, and both opaque flags refuse writes, since the box owns the
    // data view.
    class_addattr(c, attribute_new("dv", gensym("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(viewer_getdv), nullptr));
    class_addattr(c, attr_offset_new("rowheight", gensym("float64"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(t_tableviewer, rowheight))));
    return c;
}

bool tableviewer_register(t_class *c) { return zam_tableview::tablebox_register(c); }

// Returns null without a dictionary or a class. The caller adds its columns to dv, then finishes
// with tableviewer_ready.
t_tableviewer *tableviewer_new(t_class *c, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !c) return nullptr;
    auto *x = static_cast<t_tableviewer *>(object_alloc(c));
    if (!x) return nullptr;
    // Cleared before jbox_new because a failure there leads to object_free, and tableviewer_free
    // reads dv.
    x->dv = nullptr;
    if (jbox_new(&x->box, 71, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    // Defaults go in before attr_dictionary_process, so values in the dictionary replace them.
    x->brgba = t_jrgba{1, 1, 1, 1};
    x->frgba = t_jrgba{0.96, 0.96, 0.96, 1};
    x->frgba2 = t_jrgba{0.65, 0.67, 0.75, 1};
    x->rowheight = 14;
    attr_dictionary_process(x, d);
    // Must follow the dictionary, since the row height is read here once. The cast drops the
    // fraction: 18.5 gives rows of 18.
    x->dv = zam_tableview::tablebox_newdataview(&x->box, static_cast<t_atom_long>(x->rowheight));
    if (t_jdataview *dv = x->dv) {
        jdataview_setselectcolor(dv, &x->frgba2);
        jdataview_setdragenabled(dv, 0);
        jdataview_setcanselectmultiple(dv, 1);
    }
    return x;
}

// Last step of construction, once the box's fields and columns are set up.
void tableviewer_ready(t_tableviewer *x) {
    if (x->dv) jdataview_setautosizerightcolumn(x->dv, 1);
    jbox_ready(&x->box);
}

// The box is torn down first, so a freepatcherview call arriving meanwhile still finds a live data
// view.
void tableviewer_free(t_tableviewer *x) {
    jbox_free(&x->box);
    if (x->dv) object_free(x->dv);
    x->dv = nullptr;
}

t_jcolumn *tableviewer_addcolumn(t_jdataview *dv, const char *name, const char *label, t_atom_long width,
                                 t_atom_long minwidth, t_atom_long maxwidth) {
    t_jcolumn *col = dv ? jdataview_addcolumn(dv, S(name), nullptr, 0) : nullptr;
    if (!col) return nullptr;
    jcolumn_setlabel(col, S(label));
    jcolumn_setwidth(col, width);
    jcolumn_setminwidth(col, minwidth);
    jcolumn_setmaxwidth(col, maxwidth);
    return col;
}

// rect is x, y, width, height. The box takes only the size: {100, 150, 400, 300} puts it at 0, 0,
// 400, 300 inside the window. If the viewer can't be made the window is still returned with
// *viewer null, so callers must check both.
t_object *tablewindow_make(t_object *controller, const char *title, const char *toolbarid, const char *viewerclass,
                           const double rect[4], t_object **viewer, const char *boxattrs) {
    if (viewer) *viewer = nullptr;
    t_dictionary *d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @bgcolor %.6f %.6f %.6f %.6f "
                                         "@presentation 0 @toolbarid %s",
                                         rect[0], rect[1], rect[2], rect[3], 1.0, 1.0, 1.0, 1.0, toolbarid);
    if (!d) return nullptr;
    // The title goes in as one symbol: a name with quotes or spaces in it is
    // not parsed.
    dictionary_appendsym(d, S("title"), gensym(title ? title : ""));
    t_atom a;
    atom_setobj(&a, d);
    auto *window = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    // The dictionary is only needed during construction and is released here whether or not a
    // window came back.
    object_free(d);
    if (!window) return nullptr;
    object_attr_setlong(window, S("locked"), 1);
    object_attr_setchar(window, S("enablehscroll"), 0);
    object_attr_setchar(window, S("enablevscroll"), 0);
    // Attaching needs a registered object. If the first try fails, the window is registered under
    // a unique name and attached again, so that its notifications reach the controller.
    if (object_attach_byptr(controller, window) != ZAM_ERR_NONE) {
        object_register(S("nobox"), symbol_unique(), window);
        object_attach_byptr(controller, window);
    }
    t_symbol *font = preferences_getsym("system_fontname");
    const char *fontname = font && font->s_name[0] ? font->s_name : "Arial";
    // The attributes are parsed as text, so the font name is quoted in case it holds spaces.
    t_object *v = newobject_sprintf(window,
                                    "@zamclass %s @patching_rect %.6f %.6f %.6f %.6f @fontname %s "
                                    "\t\t@fontsize 14. %s",
                                    viewerclass, 0.0, 0.0, rect[2], rect[3], quotestring(fontname),
                                    boxattrs ? boxattrs : "");
    // A box of some other class counts as failure too; a caller would otherwise treat it as a
    // t_tableviewer.
    if (!v || object_classname(v) != S(viewerclass)) {
        error("could not make %s", viewerclass);
        return window;
    }
    object_attach_byptr(controller, v);
    if (viewer) *viewer = v;
    return window;
}

void tablewindow_show(t_object *window, t_object *controller) {
    if (!window) return;
    // Comes first because showing the window is what gives it a view to own.
    object_method(window, S("vis"));
    if (t_object *view = jpatcher_get_firstview(window)) object_attr_setobj(view, S("owner"), controller);
}

void tablewindow_releaseview(t_object *window, t_object *controller) {
    t_object *view = window ? jpatcher_get_firstview(window) : nullptr;
    // Clears the owner only if it is still this controller, leaving another's claim alone. Call it
    // before the controller is freed, or the view keeps a stale pointer.
    if (view && object_attr_getobj(view, S("owner")) == controller) object_attr_setobj(view, S("owner"), nullptr);
}

// Prefers the live window's rectangle, then the one the patcher holds. On false, rect is
// unchanged.
bool tablewindow_rect(t_object *window, double rect[4]) {
    if (!window) return false;
    t_rect r{rect[0], rect[1], rect[2], rect[3]};
    bool found = false;
    if (t_object *view = jpatcher_get_firstview(window)) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        auto *w = static_cast<t_object *>(object_method(view, S("getwind")));
        if (w && object_attr_getvalueof(w, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4) {
            r = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
            found = true;
        }
        // Freed even when the read gave fewer than four atoms.
        if (av) sysmem_freeptr(av);
    }
    if (!found) found = jpatcher_get_rect(window, &r) == ZAM_ERR_NONE;
    if (!found) return false;
    rect[0] = r.x;
    rect[1] = r.y;
    rect[2] = r.width;
    rect[3] = r.height;
    return true;
}

// The class has no constructor, so the caller allocates instances itself. notify receives what the
// attached window and viewer send.
t_class *tablecontroller_newclass(const char *name, method freefn, long size, method notify,
                                  std::initializer_list<TableCommand> commands) {
    t_class *c = class_new(name, nullptr, freefn, size, nullptr, 0);
    if (!c) return nullptr;
    class_addmethod(c, notify, "notify", A_CANT, 0);
    class_addmethod(c, as_method(controller_updatecommand), "updatecommand", A_CANT, 0);
    for (const TableCommand &k : commands) class_addcommand(c, k.command, k.enabler, nullptr, k.name);
    return c;
}

// Enabler for commands that are available in every state.
void *tablecontroller_always(t_object *, t_symbol *) { return reinterpret_cast<void *>(1); }

void tablecontroller_handled(t_atom *rv) {
    if (rv) atom_setlong(rv, 1);
}

void *tablewindow_firstselected(t_jdataview *dv) {
    void **rows = dv ? jdataview_getselectedrows(dv) : nullptr;
    if (!rows) return nullptr;
    // Taken before the array is freed; the row reference itself stays valid.
    void *first = rows[0];
    sysmem_freeptr(rows);
    return first;
}

void tablewindow_copytext(const std::string &text, char *buf, t_atom_long size) {
    if (!buf || size <= 0) return;
    // Room is kept for the terminator: "patchers" with size 8 copies 7 bytes, giving "patcher".
    // The size check above also stops size - 1 from wrapping round at 0.
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

} // namespace zam_depwin
