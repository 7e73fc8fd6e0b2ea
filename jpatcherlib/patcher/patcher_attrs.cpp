// The class "jpatcher": its set-up (attributes with their metadata, in a
// fixed order, then the messages), the initial values of a new patcher,
// the default colours, and the small handlers of the class: background
// colour, the colour of the last cord, counts, fonts of old text boxes,
// box listeners, the global default grid and the colour of boxes whose
// class failed to load.
#include "jpatcherlib/patcher/patcher_messages_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace zam_jpatcher;

namespace {

// Symbols are interned, so one lookup per name is enough and the handlers can compare names by
// pointer, as color_set and toolbarid_set do. A new entry needs only a member with a gensym
// initialiser; the struct is filled in one go when syms() first builds it.
struct Syms {
    t_symbol *nobox = gensym("nobox");
    t_symbol *empty = gensym("");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *redraw = gensym("redraw");
    t_symbol *bgcolor = gensym("bgcolor");
    t_symbol *editing_bgcolor = gensym("editing_bgcolor");
    t_symbol *edit_framecolor = gensym("edit_framecolor");
    t_symbol *locked_iocolor = gensym("locked_iocolor");
    t_symbol *unlocked_iocolor = gensym("unlocked_iocolor");
    t_symbol *default_plcolor = gensym("default_plcolor");
    t_symbol *default_sigplcolor = gensym("default_sigplcolor");
    t_symbol *default_matrixplcolor = gensym("default_matrixplcolor");
    t_symbol *bglocked = gensym("bglocked");
    t_symbol *enablehscroll = gensym("enablehscroll");
    t_symbol *enablevscroll = gensym("enablevscroll");
    t_symbol *toolbarid = gensym("toolbarid");
    t_symbol *enable = gensym("enable");
    t_symbol *dump = gensym("dump");
    t_symbol *newest_box = gensym("g_zam_newest_box");
    t_symbol *undocumented = gensym("undocumented");
    t_symbol *sticky_method = gensym("sticky_method");
};
const Syms &syms() {
    // A function-local static is built on the first call, not while the library loads, so gensym
    // does not run before somebody asks for a symbol. Later calls return the same object.
    static const Syms s;
    return s;
}

// One grid for the whole process. jpatcher_initdefaults copies it into the gridsize of each
// patcher it sets up, so a later change through jpatcher_setdefaultgridsize leaves patchers that
// are already set up as they are.
double s_jpatcher_defaultgrid[2] = {15, 15};
// Shared by all patchers although the boguscolor attribute is reached through one of them: setting
// it on one patcher changes what the getter answers for every other. The same four numbers stand
// as text in the "defaultname" metadata in add_attributes; keep the two in step.
t_jrgba s_jpatcher_boguscolor = {0.73, 0.62, 0.52, 0.35};
// Null until jpatcher_initclass makes the table, and null again after free_globalpatchernames.
// Code that uses it must test for null, as release_attr_state does, because patchers may be freed
// when the table is already gone.
t_hashtab *g_globalpatchernames = nullptr;
t_symbol *s_topserialnumber = nullptr, *s_filechanged = nullptr;

// The two flags close both ways of setting, from C code and by message. kNotUserReadable also
// refuses reading by message while C code can still ask for the value; pathname is the attribute
// that uses it.
constexpr t_atom_long kReadOnly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
constexpr t_atom_long kNotUserReadable = kReadOnly | ATTR_GET_OPAQUE_USER;

// Passes a value through a 32-bit float, as atoms carry it.
double f32(double v) { return static_cast<double>(static_cast<t_atom_float>(v)); }

t_jpatcher *X(t_object *p) { return P(p); }

// The field an offset attribute stands for.
template <class T> T *field(t_jpatcher *x, t_object *attr) {
    // The attribute carries the byte offset given to ClassSetup::add, so one setter can serve
    // several fields. T is the caller's promise: it has to match the type and size the attribute
    // was registered with, such as char for enablehscroll, or t_jrgba for four float64 values in
    // the order red, green, blue, alpha.
    const t_atom_long offset = reinterpret_cast<t_attr_offset *>(attr)->offset;
    return reinterpret_cast<T *>(reinterpret_cast<char *>(x) + offset);
}
t_symbol *attrname(t_object *attr) { return reinterpret_cast<t_attr *>(attr)->name; }

// ---- Computed getters. ----

t_zam_err answer_long(t_atom_long *argc, t_atom **argv, t_atom_long v) {
    // getter_room sees to the array and the count; after it succeeds exactly one atom may be
    // written. The two answer functions that follow keep the same pattern, and the computed
    // getters pass their -1 on unchanged.
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setlong(*argv, v);
    return 0;
}
t_zam_err answer_obj(t_atom_long *argc, t_atom **argv, void *o) {
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setobj(*argv, o);
    return 0;
}
t_zam_err answer_sym(t_atom_long *argc, t_atom **argv, t_symbol *s) {
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setsym(*argv, s);
    return 0;
}

// Boxes whose background flag is set.
t_atom_long background_boxes(t_object *p) {
    t_atom_long n = 0;
    each_box(X(p), [&n](t_object *b) { n += jbox_get_background(b) ? 1 : 0; });
    return n;
}

t_zam_err count_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_long(argc, argv, jpatcher_getcount(p));
}
t_zam_err fgcount_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_long(argc, argv, jpatcher_getfgcount(p));
}
t_zam_err bgcount_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_long(argc, argv, background_boxes(p));
}
t_zam_err numviews_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    t_jpatcher *x = X(p);
    return answer_long(argc, argv, x && x->views ? linklist_getsize(x->views) : 0);
}
t_zam_err firstobject_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, jpatcher_getfirstobject(p));
}
t_zam_err lastobject_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, jpatcher_getlastobject(p));
}
t_zam_err firstline_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, jpatcher_getfirstline(p));
}
t_zam_err firstview_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, jpatcher_getfirstview(p));
}
t_zam_err parentpatcher_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, jpatcher_get_parentpatcher(p));
}
t_zam_err toppatcher_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, jpatcher_get_toppatcher(p));
}
t_zam_err zamclass_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_sym(argc, argv, object_classname(p));
}
t_zam_err parentclass_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    t_object *parent = jpatcher_get_parentpatcher(p);
    // A patcher without a parent answers the empty symbol, not null, so the reader gets a valid
    // symbol in either case.
    return answer_sym(argc, argv, parent ? object_classname(parent) : syms().empty);
}

// The stored file name when there is one, else the title.
t_zam_err filename_get(t_object *p, t_object *, t_atom_long *argc, t_atom **argv) {
    t_jpatcher *x = X(p);
    if (!x) return -1;
    // Both null and the empty symbol count as having no file name, since jpatcher_initdefaults
    // starts the field with the empty symbol. The title may still be null here, which the answer
    // turns into the empty symbol.
    t_symbol *s = x->filename && x->filename != syms().empty ? x->filename : x->title;
    return answer_sym(argc, argv, s ? s : syms().empty);
}

// ---- Setters. ----

// Takes the value and ignores it: the lock state of a patcher belongs to
// its views, and computed read-only values have nothing to store.
t_zam_err ignore_set(t_object *, t_object *, t_atom_long, t_atom *) { return 0; }

t_zam_err bglocked_set(t_object *p, t_object *, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    if (!x) return -1;
    // Any nonzero number is stored as 1, so 5 and 1 give the same state. A call without atoms
    // keeps the old value but still sends the notification below, unlike openinpresentation_set,
    // which then stays silent.
    if (argc > 0 && argv) x->bglocked = atom_getlong(argv) ? 1 : 0;
    jpatcher_patchernotify(p, syms().bglocked);
    return 0;
}

t_zam_err openinpresentation_set(t_object *p, t_object *, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    if (!x) return -1;
    if (argc > 0 && argv) {
        x->openinpresentation = atom_getlong(argv) ? 1 : 0;
        jpatcher_patchernotify(p, syms().redraw);
    }
    return 0;
}

t_zam_err openrect_set(t_object *p, t_object *, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    // A rectangle is taken whole or not at all: with fewer than four atoms the old one stays and
    // the caller gets -1. Each number goes through f32, so the stored value equals what a getter
    // can hand back in float atoms.
    if (!x || argc < 4 || !argv) return -1;
    x->openrect = {f32(atom_getfloat(argv)), f32(atom_getfloat(argv + 1)), f32(atom_getfloat(argv + 2)),
                   f32(atom_getfloat(argv + 3))};
    jpatcher_patchernotify(p, syms().redraw);
    return 0;
}

t_zam_err devicewidth_set(t_object *p, t_object *, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    if (!x) return -1;
    if (argc > 0 && argv) {
        x->devicewidth = f32(atom_getfloat(argv));
        jpatcher_patchernotify(p, syms().redraw);
    }
    return 0;
}

// A char stored from the first atom and announced; refused without one.
t_zam_err flag_notify_set(t_object *p, t_object *attr, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    if (!x || argc < 1 || !argv) return -1;
    *field<char>(x, attr) = static_cast<char>(atom_getlong(argv));
    // The notice goes out under the attribute's own name, which lets enablehscroll and
    // enablevscroll share this setter while listeners can still tell them apart.
    jpatcher_patchernotify(p, attrname(attr));
    return 0;
}

t_zam_err toolbarvisible_set(t_object *p, t_object *, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    if (!x || argc < 1 || !argv) return -1;
    x->toolbarvisible = static_cast<char>(atom_getlong(argv));
    return 0;
}

t_zam_err toolbarid_set(t_object *p, t_object *, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    if (!x || argc < 1 || !argv) return -1;
    t_symbol *s = atom_getsym(argv);
    // Interned symbols are equal exactly when their pointers are, so this test skips the
    // notification when the same id is set again.
    if (s != x->toolbarid) {
        x->toolbarid = s;
        jpatcher_patchernotify(p, syms().toolbarid);
    }
    return 0;
}

// Colours: bgcolor takes up to four atoms (missing red, green, blue 0,
// missing alpha 1); the others need three or four.  Then the change is
// announced as the attribute asks.
t_zam_err color_set(t_object *p, t_object *attr, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    if (!x) return -1;
    const Syms &y = syms();
    t_symbol *name = attrname(attr);
    t_jrgba c;
    if (name == y.bgcolor) {
        atomstojrgba(static_cast<long>(argc), argv, &c);
        c = {f32(c.red), f32(c.green), f32(c.blue), f32(c.alpha)};
    } else {
        // Starts from the stored colour, so any component that atoms_to_jrgba leaves untouched
        // keeps its present value when c is written back below. The bgcolor branch does not do
        // this: there the missing parts are filled with fixed values.
        c = *field<t_jrgba>(x, attr);
        atoms_to_jrgba(argc, argv, &c);
    }
    *field<t_jrgba>(x, attr) = c;
    // Both backgrounds are announced as "bgcolor", so a listener that follows this one name hears
    // of a change to either of them.
    if (name == y.bgcolor || name == y.editing_bgcolor) {
        jpatcher_patchernotify(p, y.bgcolor);
    } else if (name == y.default_plcolor || name == y.default_sigplcolor || name == y.default_matrixplcolor) {
        // The three cord defaults concern the lines and not the canvas, so each line of the
        // patcher is updated in turn and no "redraw" is sent for the patcher itself.
        for (t_object *l : items_of(x->lines)) jpatcher_updateline_func(l, p);
    } else {
        jpatcher_patchernotify(p, y.redraw);
    }
    return 0;
}

t_zam_err boguscolor_get(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    // The colour lives in a static and not in the patcher, so this getter has to build the four
    // atoms itself. Their order, red, green, blue, alpha, is the one the other colour attributes
    // use.
    if (!getter_room(argc, argv, 4)) return -1;
    const t_jrgba &c = s_jpatcher_boguscolor;
    atom_setfloat(*argv, static_cast<t_atom_float>(c.red));
    atom_setfloat(*argv + 1, static_cast<t_atom_float>(c.green));
    atom_setfloat(*argv + 2, static_cast<t_atom_float>(c.blue));
    atom_setfloat(*argv + 3, static_cast<t_atom_float>(c.alpha));
    return 0;
}

t_zam_err boguscolor_set(t_object *p, t_object *, t_atom_long argc, t_atom *argv) {
    atoms_to_jrgba(argc, argv, &s_jpatcher_boguscolor);
    jpatcher_patchernotify(p, syms().redraw);
    return 0;
}

// ---- Class set-up helpers. ----

struct ClassSetup {
    // Callers add an attribute first and its metadata afterwards, because meta looks the attribute
    // up by name in this class. The helpers below that do both, color and font, keep to that
    // order.
    t_class *c;

    void add(const char *name, const char *type, t_atom_long flags, method get, method set, size_t offset,
             t_atom_long size = 1) {
        // A size above 1 makes an array attribute, such as the four numbers of a rectangle or the
        // two of gridsize; otherwise it is a single value. The offset is where the value starts
        // inside t_jpatcher.
        t_object *a = size > 1 ? attr_offset_array_new(name, gensym(type), size, flags, get, set, 0,
                                                       static_cast<t_atom_long>(offset))
                               : attr_offset_new(name, gensym(type), flags, get, set, static_cast<t_atom_long>(offset));
        // On success the class owns the attribute. If the class refuses it, nobody else holds it,
        // so it is freed here.
        if (a && class_addattr(c, a) != 0) object_free(a);
    }
    // A value computed by its getter (no field).
    void computed(const char *name, const char *type, t_atom_long flags, method get, method set = nullptr) {
        // Offset 0 is the very start of the patcher, not a field. An attribute without a setter is
        // written straight to its offset, which would overwrite the object's header, so ignore_set
        // stands in when no setter is given.
        add(name, type, flags, get, set ? set : as_method(ignore_set), 0);
    }
    void meta(const char *name, const char *attr, const char *type, const char *text) {
        class_attr_addattr_parse(c, name, attr, gensym(type), 0, text);
    }
    void hidden(const char *name) { meta(name, "invisible", "long", "1"); }
    void label(const char *name, const char *text) {
        // The metadata text is parsed into atoms at the spaces. Without the quotes "Open in
        // Presentation" would arrive as three symbols; with them it is one. category and style
        // pass their text unquoted, so those must stay single words.
        const std::string quoted = std::string("\"") + text + "\"";
        meta(name, "label", "symbol", quoted.c_str());
    }
    void category(const char *name, const char *text) { meta(name, "category", "symbol", text); }
    void style(const char *name, const char *text) { meta(name, "style", "symbol", text); }
    // Only adds label, category and style, and does not undo hidden. devicewidth, toolbarheight
    // and toolbarid call both, so they carry a full description and are invisible all the same.
    void shown(const char *name, const char *lab, const char *cat, const char *sty = nullptr) {
        label(name, lab);
        if (cat) category(name, cat);
        if (sty) style(name, sty);
    }

    void color(const char *name, const char *lab, bool show, const char *deflt, const char *host, size_t offset,
               method get = nullptr, method set = nullptr) {
        // Four doubles starting at the offset, matching the t_jrgba that color_set writes there. A
        // colour that is not a field of the patcher must bring its own getter and setter, since
        // color_set would otherwise write through the offset.
        add(name, "float64", 0, get, set ? set : as_method(color_set), offset, 4);
        label(name, lab);
        category(name, "Color");
        style(name, "rgba");
        if (!show) hidden(name);
        // This text only describes the default. The value a new patcher really starts with comes
        // from the seed_color calls in jpatcher_initdefaults, so a changed default has to be
        // changed in both places.
        meta(name, "defaultname", "float64", deflt);
        if (host) class_parameter_register_default_color(c, gensym(name), gensym(host));
    }

    void font(const char *name, const char *alias, const char *type, size_t offset, const char *lab,
              const char *sty) {
        // Makes two attributes on the same offset, so a value set as "fontsize" is read back as
        // "default_fontsize" and the other way round. Both get the same metadata, and the shorter
        // name is then marked as an alias of the longer one.
        for (const char *n : {name, alias}) {
            add(n, type, 0, nullptr, nullptr, offset);
            category(n, "Font");
            meta(n, "save", "long", "1");
            meta(n, "paint", "long", "1");
            label(n, lab);
            style(n, sty);
        }
        meta(alias, "alias", "symbol", name);
    }

    void message(method m, const char *name, int form) {
        // class_addmethod takes a variable list of argument types ended by 0, and the length of
        // such a list has to be written out in the call. The form number picks the call: 0 means
        // no arguments, -A_LONG is a private code for two longs, and any other value is passed as
        // the single argument type.
        switch (form) {
        case 0: class_addmethod(c, m, name, 0); break;
        case A_LONG: class_addmethod(c, m, name, A_LONG, 0); break;
        case -A_LONG: class_addmethod(c, m, name, A_LONG, A_LONG, 0); break;
        default: class_addmethod(c, m, name, form, 0); break;
        }
    }
};

// The suffixes that the message lists may use, mapped to the form numbers of ClassSetup::message.
// The CANT variants all come out as A_CANT, because methods of that kind are called from C and
// have no argument types to declare.
constexpr int FORM_NONE = 0, FORM_LONG = A_LONG, FORM_LONG2 = -A_LONG, FORM_DEFLONG = A_DEFLONG,
              FORM_FLOAT = A_FLOAT, FORM_GIMME = A_GIMME, FORM_GIMMEBACK = A_GIMMEBACK, FORM_CANT = A_CANT, FORM_CANT5 = A_CANT,
              FORM_CANT6 = A_CANT;

// Applied to each entry of the message lists. An entry with the name foo and the form LONG2
// registers jpatcher_msg_foo under "foo" with two long arguments, so a handler must carry exactly
// that prefix and name. The third value of an entry is not used here.
#define ZAM_JPATCHER_REGISTER(name, form, least) s.message(as_method(jpatcher_msg_##name), #name, FORM_##form);

#define OFF(f) offsetof(t_jpatcher, f)

// Expects an empty class record that is not yet registered. Attributes are added in the order
// written here; keep each meta, label or hidden call behind the add of the same name.
void add_attributes(ClassSetup &s) {
    // Structure and state.
    s.add("box", "object", kReadOnly, nullptr, nullptr, OFF(box));
    s.hidden("box");
    s.add("locked", "char", kReadOnly, nullptr, as_method(ignore_set), OFF(locked));
    s.hidden("locked");
    s.add("presentation", "char", 0, as_method(jpatcher_attr_presentation_get), as_method(jpatcher_attr_presentation_set),
          OFF(presentation));
    s.hidden("presentation");
    s.add("openinpresentation", "char", 0, nullptr, as_method(openinpresentation_set), OFF(openinpresentation));
    s.shown("openinpresentation", "Open in Presentation", "View", "onoff");
    s.computed("count", "long", kReadOnly, as_method(count_get));
    s.computed("fgcount", "long", kReadOnly, as_method(fgcount_get));
    s.computed("bgcount", "long", kReadOnly, as_method(bgcount_get));
    s.computed("numviews", "long", kReadOnly, as_method(numviews_get));
    s.computed("numwindowviews", "long", kReadOnly, as_method(jpatcher_attr_numwindowviews_get));
    s.computed("firstobject", "object", kReadOnly, as_method(firstobject_get));
    s.computed("lastobject", "object", kReadOnly, as_method(lastobject_get));
    s.computed("firstline", "object", kReadOnly, as_method(firstline_get));
    s.computed("firstview", "object", kReadOnly, as_method(firstview_get));
    for (const char *n : {"count", "fgcount", "bgcount", "numviews", "numwindowviews", "firstobject", "lastobject",
                          "firstline", "firstview"})
        s.hidden(n);
    s.add("title", "symbol", 0, nullptr, as_method(jpatcher_attr_title_set), OFF(title));
    s.label("title", "Title");
    s.computed("fulltitle", "symbol", kReadOnly, as_method(jpatcher_attr_fulltitle_get));
    s.hidden("fulltitle");
    s.add("name", "symbol", kReadOnly, nullptr, nullptr, OFF(name));
    s.hidden("name");
    s.add("filename", "symbol", 0, as_method(filename_get), nullptr, OFF(filename));
    s.hidden("filename");
    s.computed("filepath", "symbol", kReadOnly, as_method(jpatcher_attr_filepath_get));
    s.label("filepath", "File Path");
    s.computed("savefilepath", "symbol", kReadOnly, as_method(jpatcher_attr_savefilepath_get));
    s.hidden("savefilepath");
    s.computed("pathname", "symbol", kNotUserReadable, as_method(jpatcher_attr_pathname_get));
    s.hidden("pathname");
    s.add("fileversion", "long", 0, nullptr, nullptr, OFF(fileversion));
    s.hidden("fileversion");
    s.add("noedit", "char", 0, as_method(jpatcher_attr_noedit_get), as_method(jpatcher_attr_noedit_set), OFF(noedit));
    s.hidden("noedit");
    // These messages are added among the attributes, before jpatcher_initclass opens the sticky
    // stretch. So they do not get the "undocumented" mark that the messages from add_messages
    // receive.
    ZAM_JPATCHER_NOEDIT_MESSAGES(ZAM_JPATCHER_REGISTER)
    s.add("collective", "object", 0, nullptr, as_method(jpatcher_attr_collective_set), OFF(collective));
    s.hidden("collective");
    s.add("cansave", "char", kReadOnly, nullptr, nullptr, OFF(cansave));
    s.hidden("cansave");
    s.computed("dirty", "char", kReadOnly, as_method(jpatcher_attr_dirty_get), as_method(jpatcher_attr_dirty_set));
    s.hidden("dirty");
    s.add("bglocked", "char", 0, nullptr, as_method(bglocked_set), OFF(bglocked));
    s.hidden("bglocked");
    s.add("savingdefault", "char", 0, nullptr, nullptr, OFF(savingdefault));
    s.hidden("savingdefault");

    // Window rectangles.
    s.add("rect", "float64", 0, as_method(jpatcher_attr_rect_get), as_method(jpatcher_attr_rect_set), OFF(defrect), 4);
    s.hidden("rect");
    // Names the same four numbers as "rect" but has no accessors of its own, so it reads and
    // writes the stored rectangle directly, while "rect" goes through jpatcher_attr_rect_get and
    // jpatcher_attr_rect_set.
    s.add("defrect", "float64", 0, nullptr, nullptr, OFF(defrect), 4);
    s.hidden("defrect");
    s.add("openrect", "float64", 0, nullptr, as_method(openrect_set), OFF(openrect), 4);
    s.shown("openrect", "Fixed Initial Window Location", "View", "rect");
    s.add("devicewidth", "float64", 0, nullptr, as_method(devicewidth_set), OFF(devicewidth));
    s.shown("devicewidth", "Device Width", "View");
    s.hidden("devicewidth");
    s.add("deviceheight", "float64", 0, nullptr, nullptr, OFF(deviceheight));
    s.hidden("deviceheight");

    // Relations.
    s.computed("parentpatcher", "object", kReadOnly, as_method(parentpatcher_get));
    s.computed("toppatcher", "object", kReadOnly, as_method(toppatcher_get));
    s.computed("zamclass", "object", kReadOnly, as_method(zamclass_get));
    s.computed("parentclass", "object", kReadOnly, as_method(parentclass_get));
    s.add("controller", "object", kReadOnly, nullptr, nullptr, OFF(controller));
    for (const char *n : {"parentpatcher", "toppatcher", "zamclass", "parentclass", "controller"}) s.hidden(n);

    // Colours.
    s.color("bgcolor", "Background Color", true, "1. 1. 1. 1.", "surface_bg", OFF(bgcolor));
    s.color("editing_bgcolor", "Unlocked Background Color", true, "1. 1. 1. 1.", "surface_bg", OFF(editing_bgcolor));
    s.color("edit_framecolor", "Text Editing Frame Color", true, "0.294 0. 0.509 0.15", nullptr, OFF(edit_framecolor));
    s.color("default_plcolor", "Default Patchline Color", false, "0. 0. 0. 1.", "control_fg", OFF(default_plcolor));
    s.color("default_sigplcolor", "Default Signal Patchline Color", false, "0.854 1. 0.514 1.", nullptr,
            OFF(default_sigplcolor));
    s.color("default_matrixplcolor", "Default Matrix Patchline Color", false, "0.5 0.9 .5 1.", nullptr,
            OFF(default_matrixplcolor));
    s.color("locked_iocolor", "Locked Inlet Outlet Color", false, ".45 .45 .45 1.", "contrast_frame",
            OFF(locked_iocolor));
    s.color("unlocked_iocolor", "Unlocked Inlet Outlet Color", false, ".33 .33 .33 1.", "contrast_frame",
            OFF(unlocked_iocolor));
    // Offset 0 is harmless only because both accessors are given: they work on the static colour
    // and never touch the offset. With the default color_set the four doubles would land on the
    // start of the patcher.
    s.color("boguscolor", "Bogus Object Color", false, "0.73 0.62 0.52 0.35", nullptr, 0, as_method(boguscolor_get),
            as_method(boguscolor_set));

    // View and editing.
    s.add("gridsize", "float64", 0, nullptr, as_method(jpatcher_attr_gridsize_set), OFF(gridsize), 2);
    s.shown("gridsize", "Grid Size", "Editing");
    s.add("gridonopen", "char", 0, nullptr, nullptr, OFF(gridonopen));
    s.shown("gridonopen", "Show Grid on Open", "View", "enumindex");
    // With the "enumindex" style the stored char is the position in this list: 0 is default, 1 off
    // and 2 on. New patchers start with 0. Changing the order would change the meaning of values
    // already saved.
    s.meta("gridonopen", "enumvals", "atom", "default off on");
    s.add("gridsnaponopen", "char", 0, nullptr, nullptr, OFF(gridsnaponopen));
    s.shown("gridsnaponopen", "Snap to Grid on Open", "View", "enumindex");
    s.meta("gridsnaponopen", "enumvals", "atom", "default off on");
    s.add("imprint", "char", 0, nullptr, nullptr, OFF(imprint));
    s.shown("imprint", "Save Default-Valued Object Attributes", "Editing", "onoff");
    s.add("defaultfocusbox", "symbol", 0, nullptr, nullptr, OFF(defaultfocusbox));
    s.shown("defaultfocusbox", "Default Focus Box", "View", "text_onesymbol");
    s.add("enablehscroll", "char", 0, nullptr, as_method(flag_notify_set), OFF(enablehscroll));
    s.shown("enablehscroll", "Show Horizontal Scrollbar", "View", "onoff");
    s.add("enablevscroll", "char", 0, nullptr, as_method(flag_notify_set), OFF(enablevscroll));
    s.shown("enablevscroll", "Show Vertical Scrollbar", "View", "onoff");
    s.add("boxanimatetime", "long", 0, nullptr, nullptr, OFF(boxanimatetime));
    s.shown("boxanimatetime", "Box Animate Time", "Editing");
    // The last two arguments switch on the lower and the upper bound, so values stay between 0 and
    // 10000; 20000 is stored as 10000.
    attr_addfilterset_clip(class_attr_get(s.c, gensym("boxanimatetime")), 0, 10000, 1, 1);

    // Fonts.
    s.font("default_fontname", "fontname", "symbol", OFF(default_fontname), "Default Font Name", "font");
    s.font("default_fontface", "fontface", "long", OFF(default_fontface), "Default Font Style", "enumindex");
    for (const char *n : {"default_fontface", "fontface"})
        s.meta(n, "enumvals", "atom", "regular bold italic \"bold italic\"");
    s.font("default_fontsize", "fontsize", "float64", OFF(default_fontsize), "Default Font Size", "enum");
    for (const char *n : {"default_fontsize", "fontsize"})
        s.meta(n, "enumvals", "atom", "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72");

    // Toolbar and the rest.
    s.add("toolbarvisible", "char", 0, nullptr, as_method(toolbarvisible_set), OFF(toolbarvisible));
    s.shown("toolbarvisible", "Show Toolbar on Open", "View", "onoff");
    s.add("toolbarheight", "long", 0, nullptr, nullptr, OFF(toolbarheight));
    s.shown("toolbarheight", "Toolbar height", "View");
    s.hidden("toolbarheight");
    // Only the lower bound is switched on here. The second 0 is therefore no upper limit: -5
    // becomes 0, while 400 stays 400.
    attr_addfilterset_clip(class_attr_get(s.c, gensym("toolbarheight")), 0, 0, 1, 0);
    s.add("toolbarid", "symbol", 0, nullptr, as_method(toolbarid_set), OFF(toolbarid));
    s.shown("toolbarid", "Toolbar ID", "View");
    s.hidden("toolbarid");
    s.add("importing", "char", 0, nullptr, nullptr, OFF(importing));
    s.hidden("importing");
    s.add("save_frozen_text", "char", 0, nullptr, nullptr, OFF(save_frozen_text));
    s.hidden("save_frozen_text");
    s.add("zoomfactor", "float64", 0, as_method(jpatcher_attr_zoomfactor_get), as_method(jpatcher_attr_zoomfactor_set),
          OFF(zoomfactor));
    s.hidden("zoomfactor");
    const struct {
        const char *name, *label;
        size_t offset;
    } io[] = {{"inlettargetwidth", "Inlet/Outlet Width", OFF(inlettargetwidth)},
              {"inletscaleratio", "Inlet/Outlet Scale Ratio", OFF(inletscaleratio)},
              {"inletinset", "Inlet/Outlet Inset", OFF(inletinset)}};
    for (const auto &e : io) {
        s.add(e.name, "float64", 0, nullptr, nullptr, e.offset);
        s.label(e.name, e.label);
        s.meta(e.name, "paint", "long", "1");
        s.hidden(e.name);
    }
    s.add("globalpatchername", "symbol", 0, nullptr, as_method(jpatcher_attr_globalpatchername_set), OFF(globalpatchername));
    s.label("globalpatchername", "Global Patcher Name");
    s.meta("globalpatchername", "save", "long", "1");
}

// ---- Messages of the class. ----

void *brgba_method(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = X(p);
    if (!x) return nullptr;
    // Writes the field directly and announces "redraw", whereas color_set, behind the attribute,
    // announces "bgcolor". The colour parts keep the precision that atomstojrgba gives them.
    atomstojrgba(argc, argv, &x->bgcolor);
    jpatcher_patchernotify(p, syms().redraw);
    return nullptr;
}

void *brgb_method(t_object *p, t_symbol *s, long argc, t_atom *argv) {
    // Turns whole numbers from 0 to 255 into the 0 to 1 range and always hands on four atoms.
    // "brgb 255 128" becomes red 1, green about 0.502, blue 0 because it is missing, and alpha 1.
    t_atom c[4];
    for (long i = 0; i < 3; i++)
        atom_setfloat(c + i, i < argc && argv ? static_cast<t_atom_float>(atom_getlong(argv + i) / 255.0) : 0.f);
    atom_setfloat(c + 3, 1.f);
    return brgba_method(p, s, 4, c);
}

void *lcolor_method(t_object *p, t_atom_long n) {
    jpatcher_lcolor(p, n);
    return nullptr;
}

void *objectname_method(t_object *p, t_symbol *, long argc, t_atom *argv) {
    if (!X(p) || argc < 1 || !argv || atom_gettype(argv) != A_SYM) return nullptr;
    // The box is found through the object bound to the symbol g_zam_newest_box, not through the
    // newestbox field that noclick uses. When nothing is bound the message does nothing.
    if (t_object *box = syms().newest_box->s_thing) jbox_set_varname(box, atom_getsym(argv));
    return nullptr;
}

void *setbglock_method(t_object *p, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    // bglocked_set does not look at its attribute argument, so null is fine here. Going through
    // the setter gives the message the same 0 or 1 rounding and the same notification as the
    // attribute.
    bglocked_set(p, nullptr, 1, &a);
    return nullptr;
}

void *background_method(t_object *p) {
    t_jpatcher *x = X(p);
    if (!x || !x->boxes) return nullptr;
    auto *box = static_cast<t_object *>(linklist_getindex(x->boxes, 0));
    // Works on the box at index 0 of the list, the one jpatcher_getfirstobject returns.
    // oldtext_may_change has to agree first; if it refuses, the box keeps its flag and the sender
    // is not told.
    if (box && oldtext_may_change(p, box)) jbox_set_background(box, 1);
    return nullptr;
}

void *noclick_method(t_object *p) {
    t_jpatcher *x = X(p);
    if (x && x->newestbox) jbox_set_ignoreclick(x->newestbox, 1);
    return nullptr;
}

// Accepts two numbers and does nothing with them, so "origin" is a known message of the class and
// not an unknown one.
void *origin_method(t_object *, t_atom_long, t_atom_long) { return nullptr; }

void *getlinecount_method(t_object *p) {
    // The count itself travels in the return value, widened to pointer size and cast. The caller
    // has to cast it back to an integer and must not follow it as a pointer.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_getlinecount(p)));
}

void *dumpboxes_method(t_object *p) {
    t_jpatcher *x = X(p);
    if (x && x->boxes) linklist_methodall(x->boxes, syms().dump);
    return nullptr;
}

void *extension_method(t_object *, char *text, t_ptr_int size) {
    if (!text || size <= 0) return nullptr;
    // The extension has seven characters and needs an eighth byte for the closing zero. A buffer
    // of 8 gets the full text; with 1 to 7 bytes the caller gets an empty string instead of a cut
    // one.
    if (size >= 8)
        std::strcpy(text, ".zampat");
    else
        text[0] = 0;
    return nullptr;
}

void *tohandle_method(t_object *) { return nullptr; }

// "enable" a to the object of every box, into subpatchers when b is set.
void setrock(t_object *p, t_atom_long a, bool deep) {
    t_jpatcher *x = X(p);
    if (!x) return;
    t_symbol *enable = syms().enable;
    each_box(x, [&](t_object *box) {
        t_object *o = jbox_get_object(box);
        // Asks for the method first, so objects that do not know "enable" are passed over. The
        // object of a box may also be missing, in which case only the descent below can apply.
        if (o && zgetfn(o, enable)) object_method(o, enable, a);
        // Recursion goes through the subpatchers of each box and hands the same two values down.
        // With a = 0 and b = 1 every level receives "enable 0"; with b = 0 only the objects
        // directly in this patcher do.
        if (deep)
            for (t_object *sub : subpatchers_of(box)) setrock(sub, a, deep);
    });
}

void *setrock_method(t_object *p, void *, t_atom *a, t_atom *b) {
    // Both values arrive as pointers to atoms, and both are needed: if either is null, no box is
    // touched. The second counts only as zero or nonzero.
    if (!a || !b) return nullptr;
    setrock(p, atom_getlong(a), atom_getlong(b) != 0);
    return nullptr;
}

void *resolveconflicts_method(t_object *p) {
    resolveconflicts_show(p);
    return nullptr;
}

// Runs between class_sticky and class_sticky_clear in jpatcher_initclass, so whatever is added
// here, by hand or through the lists, is marked undocumented. A message that should be documented
// has to be added outside this function.
void add_messages(ClassSetup &s) {
    s.message(as_method(brgb_method), "brgb", A_GIMME);
    s.message(as_method(brgba_method), "brgba", A_GIMME);
    s.message(as_method(lcolor_method), "lcolor", A_LONG);
    s.message(as_method(objectname_method), "objectname", A_GIMME);
    s.message(as_method(setbglock_method), "setbglock", A_LONG);
    s.message(as_method(background_method), "background", 0);
    s.message(as_method(noclick_method), "noclick", 0);
    s.message(as_method(origin_method), "origin", -A_LONG);
    s.message(as_method(getlinecount_method), "getlinecount", A_CANT);
    s.message(as_method(dumpboxes_method), "dumpboxes", 0);
    s.message(as_method(extension_method), "extension", A_CANT);
    s.message(as_method(tohandle_method), "savetohandle", A_CANT);
    s.message(as_method(tohandle_method), "buildtohandle", A_CANT);
    s.message(as_method(setrock_method), "setrock", A_CANT);
    s.message(as_method(jpatcher_assist), "assist", A_CANT);
    s.message(as_method(resolveconflicts_method), "resolveconflicts", 0);

    ZAM_JPATCHER_TREE_MESSAGES(ZAM_JPATCHER_REGISTER)
    ZAM_JPATCHER_VIEW_MESSAGES(ZAM_JPATCHER_REGISTER)
    ZAM_JPATCHER_SCRIPT_MESSAGES(ZAM_JPATCHER_REGISTER)
    add_document_methods(s.c);
    ZAM_JPATCHER_FILESTATE_MESSAGES(ZAM_JPATCHER_REGISTER)
    fileformat_addmethods(s.c);
    ZAM_JPATCHER_OLDTEXT_MESSAGES(ZAM_JPATCHER_REGISTER)
    ZAM_JPATCHER_ARRANGE_MESSAGES(ZAM_JPATCHER_REGISTER)
    ZAM_JPATCHER_OLDTEXT_BOX_MESSAGES(ZAM_JPATCHER_REGISTER)
    ZAM_JPATCHER_ARRANGE_INTERNAL_MESSAGES(ZAM_JPATCHER_REGISTER)
    ZAM_JPATCHER_QUERY_MESSAGES(ZAM_JPATCHER_REGISTER)
    ZAM_JPATCHER_DRAG_MESSAGES(ZAM_JPATCHER_REGISTER)
    ZAM_JPATCHER_HOUSEKEEPING_MESSAGES(ZAM_JPATCHER_REGISTER)
}

// Gives free_globalpatchernames the one-pointer signature that a quit task is called with; the
// argument is ignored.
void free_names_task(void *) { zam_jpatcher::free_globalpatchernames(); }

} // namespace

void zam_jpatcher::free_globalpatchernames() {
    if (!g_globalpatchernames) return;
    // The hook is cleared before the table goes, so nobody can reach a freed table through it.
    // Setting the pointer to null afterwards makes a second call harmless and tells
    // release_attr_state that there is nothing left to remove.
    hook_bind(gensym("__pattr_marker_tab"), nullptr);
    hashtab_chuck(g_globalpatchernames);
    g_globalpatchernames = nullptr;
}

t_hashtab *zam_jpatcher::globalpatchernames() { return g_globalpatchernames; }

namespace {

void seed_color(t_jpatcher *x, t_jrgba *c, t_symbol *name, t_jrgba deflt) {
    *c = deflt;
    // The built-in colour has to be in place first, because jpatcher_getdefaultcolor only
    // overwrites the components it finds. A stored default of the single number 0.2 on white gives
    // 0.2, 1, 1, 1.
    jpatcher_getdefaultcolor(&x->ob, name, c);
}

} // namespace

// ---- Shared within the library. ----

t_class *zam_jpatcher::s_jpatcher_class = nullptr;
t_hashtab *zam_jpatcher::s_patcherid_to_patcher = nullptr;

bool zam_jpatcher::getter_room(t_atom_long *argc, t_atom **argv, t_atom_long n) {
    if (!argc || !argv) return false;
    char alloc = 0;
    // On false the caller must not write to argv and returns an error. On true argv points to room
    // for n atoms and argc is set to n, so each getter has to fill exactly as many as it asked
    // for.
    if (atom_alloc_array(n, argc, argv, &alloc) != 0 || !*argv) return false;
    *argc = n;
    return true;
}

void zam_jpatcher::release_attr_state(t_jpatcher *x) {
    // Every pointer is set to null after its release, so a second call finds nothing to free. The
    // listener list is chucked and not freed as an object, because the listeners in it belong to
    // others.
    if (x->boxlisteners) linklist_chuck(x->boxlisteners);
    x->boxlisteners = nullptr;
    if (x->dependencylist) object_free(x->dependencylist);
    x->dependencylist = nullptr;
    if (x->filewatcher) object_free(x->filewatcher);
    x->filewatcher = nullptr;
    // A freed patcher keeps no global name.
    t_object *held = nullptr;
    // The entry is removed only if it still points to this patcher. If another patcher has since
    // been stored under the same name, held differs from x and that entry has to stay.
    if (g_globalpatchernames && x->globalpatchername && x->globalpatchername != syms().empty &&
        hashtab_lookup(g_globalpatchernames, x->globalpatchername, &held) == 0 && held == &x->ob)
        hashtab_chuckkey(g_globalpatchernames, x->globalpatchername);
}

extern "C" {

void jpatcher_initclass(void) {
    // The class pointer is set only after registration has succeeded. A repeated call returns
    // here, while a call after a failed attempt goes through the set-up again.
    if (s_jpatcher_class) return;
    const Syms &y = syms();
    // 1. The class record.
    t_class *c = class_new("jpatcher", as_method(jpatcher_new), as_method(jpatcher_free), sizeof(t_jpatcher), nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_jpatcher, obex));
    ClassSetup s{c};
    // 2. The attributes.
    add_attributes(s);
    // 3. The table of global patcher names, freed at quit.
    if (!g_globalpatchernames) {
        g_globalpatchernames = hashtab_new(0);
        // The table only refers to the patchers and does not own them. That is why a patcher has
        // to take its own entry out, as release_attr_state does, before its memory goes.
        hashtab_flags(g_globalpatchernames, ZAM_ITEM_REF);
        // Reserved names are published as kernel hooks, which a patch
        // cannot take over; box paths find the table there.
        hook_bind(gensym("__pattr_marker_tab"), g_globalpatchernames);
        // Installed in the same branch that makes the table, so a second pass through the set-up
        // after a failed registration adds neither another table nor another quit task.
        quittask_install(as_method(free_names_task), nullptr);
    }
    // 4. Every later message is left out of the reference documentation.
    class_sticky(c, y.sticky_method, y.undocumented, attribute_new_parse("undocumented", gensym("long"), 0, "1"));
    add_messages(s);
    class_sticky_clear(c, y.sticky_method, y.undocumented);
    // 5. Registered in "nobox".
    if (class_register(y.nobox, c) != 0) {
        // The half-built class is freed with its attributes and messages, and s_jpatcher_class
        // stays null. The name table is kept, since its hook and quit task already refer to it.
        class_free(c);
        return;
    }
    // Pending notifications of a freed patcher are withdrawn with it.
    c->c_flags |= CLASS_FLAG_PURGE;
    s_jpatcher_class = c;
    s_topserialnumber = gensym("topserialnumber");
    s_filechanged = gensym("filechanged");
    s_patcherid_to_patcher = hashtab_new(197);
    // Maps a patcher id to its patcher, again by reference only. jpatcher_initdefaults stores the
    // entry, so the class must be set up before a patcher can be found by its id.
    hashtab_flags(s_patcherid_to_patcher, ZAM_ITEM_REF);
    filewatchermanager_initclass();
    filewatcherclient_initclass();
}

// Can run on a fresh patcher and again on one in use. Lists and objects held from before are
// released first, so on entry each of those pointers must be either null or valid; memory that was
// never cleared would make the releases act on garbage.
void jpatcher_initdefaults(t_object *p) {
    t_jpatcher *x = X(p);
    if (!x) return;
    const Syms &y = syms();
    x->boxidcounter = 1;
    delete x->namechangelog;
    x->namechangelog = nullptr;
    if (x->newboxlog) linklist_chuck(x->newboxlog);
    x->newboxlog = nullptr;
    x->pasteoffset[0] = x->pasteoffset[1] = 0;
    x->beingfreed = x->noedit = x->abstraction = x->compiled = x->freed = x->bglocked = 0;
    x->box = nullptr;
    x->loadbang_stamp = 0;
    x->nextloadbang = nullptr;
    if (x->boxlisteners) linklist_chuck(x->boxlisteners);
    x->boxlisteners = nullptr;
    x->assoc = nullptr;
    x->lastline = nullptr;
    x->newestbox = nullptr;
    if (x->vismessages) object_free(x->vismessages);
    x->vismessages = nullptr;
    // The colours: the class defaults, then the object defaults.
    seed_color(x, &x->bgcolor, y.bgcolor, {1, 1, 1, 1});
    seed_color(x, &x->editing_bgcolor, y.editing_bgcolor, {1, 1, 1, 1});
    // The fractions go through f32 so that a built-in default equals the same number after a trip
    // through float atoms. Without it 0.294 as a double would differ slightly from the 0.294 that
    // comes back from an attribute.
    seed_color(x, &x->edit_framecolor, y.edit_framecolor, {f32(0.294), 0, f32(0.509), f32(0.15)});
    seed_color(x, &x->locked_iocolor, y.locked_iocolor, {f32(.45), f32(.45), f32(.45), 1});
    seed_color(x, &x->unlocked_iocolor, y.unlocked_iocolor, {f32(.33), f32(.33), f32(.33), 1});
    seed_color(x, &x->default_plcolor, y.default_plcolor, {0, 0, 0, 1});
    seed_color(x, &x->default_sigplcolor, y.default_sigplcolor, {f32(0.854), 1, f32(0.514), 1});
    seed_color(x, &x->default_matrixplcolor, y.default_matrixplcolor, {f32(0.5), f32(0.9), f32(0.5), 1});
    x->cansave = 1;
    x->collective = nullptr;
    x->defrect = {0, 0, 640, 480};
    x->openrect = {0, 0, 0, 0};
    x->devicewidth = x->deviceheight = 0;
    // Names start as the empty symbol and not as null, which is what filename_get and
    // release_attr_state compare against when they decide whether a name is present.
    x->title = x->name = x->filename = x->toolbarid = x->globalpatchername = x->defaultfocusbox = y.empty;
    x->sourcefilename = y.empty;
    x->path = 0;
    x->linecount = 0;
    x->creationhidden = 0;
    x->gridsize[0] = s_jpatcher_defaultgrid[0];
    x->gridsize[1] = s_jpatcher_defaultgrid[1];
    x->boxscale = x->fontscale = 1.0;
    x->inlettargetwidth = 9.0;
    x->inletscaleratio = 0.85;
    x->iocornersize = 3.0;
    const double drawing[6] = {3.0, 0, 3.0, 0, 0, 1.0};
    std::memcpy(x->boxdrawing, drawing, sizeof drawing);
    x->boxbordercolor = {146 / 255.0, 146 / 255.0, 146 / 255.0, 1.0};
    x->boxfillcolor = {1.0, 1.0, 1.0, 0};
    x->inletinset = 5.0;
    // The number -1 marks that no old font has been set; jpatcher_getboxfont tests for it and
    // jpatcher_clearsetfont restores it. The record itself is not made here, so a patcher without
    // one is left without.
    if (x->font) *x->font = {y.empty, -1, 0};
    x->locked = 1;
    x->presentation = x->freebangdone = 0;
    x->enablehscroll = x->enablevscroll = 1;
    x->boxanimatetime = 200;
    x->openinpresentation = 0;
    x->default_fontsize = f32(preferences_getfloat("default_fontsize"));
    x->default_fontname = preferences_getsym("default_fontname");
    // The preference may have no font name. The empty symbol then keeps the field usable as a
    // symbol for the attribute getters.
    if (!x->default_fontname) x->default_fontname = y.empty;
    x->default_fontface = 0;
    x->dragging = 0;
    x->toolbarvisible = 1;
    x->toolbarheight = 26;
    x->allowmod = 0;
    x->gridonopen = x->gridsnaponopen = x->imprint = x->importing = 0;
    // A patcher set up again keeps one id in the table.
    if (x->patcherid && s_patcherid_to_patcher) hashtab_chuckkey(s_patcherid_to_patcher, x->patcherid);
    x->patcherid = jpatcher_newpatcherid();
    if (s_patcherid_to_patcher) hashtab_store_safe(s_patcherid_to_patcher, x->patcherid, &x->ob);
    if (x->obtrusive) x->obtrusive->clear();
    x->visited = 0;
    x->fileversion = 1;
    x->save_frozen_text = 1;
    x->boxtempmask = 0;
    x->bulkupdate = 0;
    x->dspchain = nullptr;
    filesettings_free(x);
    if (x->dependencylist) object_free(x->dependencylist);
    x->dependencylist = nullptr;
    x->zoomfactor = 1.0;
    if (x->filewatcher) object_free(x->filewatcher);
    x->filewatcher = nullptr;
    x->cleanserial = 0;
}

void jpatcher_getdefaultcolor(t_object *x, t_symbol *attrname, t_jrgba *c) {
    if (!x || !attrname || !c) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    char mustfree = 0;
    // A nonzero result means that no default could be fetched, and c keeps what the caller put in.
    // Callers therefore have to fill c beforehand.
    if (defaults_attr_getvalueof(x, attrname, &ac, &av, &mustfree) != 0) return;
    if (av && ac > 0) {
        // Components the stored default does not give are kept.
        double *dst[4] = {&c->red, &c->green, &c->blue, &c->alpha};
        for (t_atom_long i = 0; i < ac && i < 4; i++) *dst[i] = f32(atom_getfloat(av + i));
    }
    // The flag tells whether the atoms were allocated for this call; only then do they belong to
    // this function and have to be freed.
    if (mustfree && av) sysmem_freeptr(av);
}

void jpatcher_lcolor(t_object *p, t_atom_long n) {
    t_jpatcher *x = X(p);
    if (!x || !x->lastline) return;
    t_jrgba c;
    // The old colour numbers fall into three ranges: 1 is a fixed grey, 0 and below mean the
    // ordinary cord colour, and 2 and above are looked up in the box colour table.
    if (n == 1) {
        c = {0.6667, 0.6667, 0.6667, 1};
    } else if (n < 1) {
        // Black is the fallback; the stored default for default_plcolor then replaces those
        // components it has. The patcher's own default_plcolor field is not consulted.
        c = {0, 0, 0, 1};
        jpatcher_getdefaultcolor(p, syms().default_plcolor, &c);
    } else {
        set_jrgba_from_boxcolor_index(n, &c);
    }
    jpatchline_set_color(x->lastline, &c);
}

void jpatcher_get_boguscolor(t_jrgba *c) {
    if (c) *c = s_jpatcher_boguscolor;
}

void jpatcher_setdefaultgridsize(double gx, double gy) {
    // Each direction is judged on its own, and a value of 1 or less leaves it alone. From 15 by
    // 15, a call with 20 and 0 gives 20 by 15.
    if (gx > 1) s_jpatcher_defaultgrid[0] = gx;
    if (gy > 1) s_jpatcher_defaultgrid[1] = gy;
}

void jpatcher_getdefaultgridsize(double *gx, double *gy) {
    if (gx) *gx = s_jpatcher_defaultgrid[0];
    if (gy) *gy = s_jpatcher_defaultgrid[1];
}

void jpatcher_getboxfont(t_object *p, short fontnum, double *size, t_symbol **name) {
    t_jpatcher *x = X(p);
    if (!x || !x->font || !name) return;
    const jpatcher_legacyfont &f = *x->font;
    // No old font is in force, so the name comes from the box's own font number and size is left
    // as the caller had it. The caller should therefore set size before the call.
    if (f.number == -1) {
        *name = fontinfo_getname(fontnum);
        return;
    }
    // The size comes from a file's font line: any number, which the legacy
    // size table takes as a short.
    const double legacy = f.size > 0 ? std::min(f.size, 32767.0) : 0.0;
    if (size) *size = fontinfo_getsize(static_cast<short>(legacy));
    // With these two numbers the box's own font number comes first, and the name from the font
    // line is used only if that lookup gives null or the empty symbol. For all other numbers the
    // name from the font line is used straight away.
    if (f.number == 0 || f.number == -100) {
        t_symbol *s = fontinfo_getname(fontnum);
        *name = s && s != syms().empty ? s : f.name;
    } else {
        *name = f.name;
    }
}

void jpatcher_addboxlistener(t_object *p, t_object *o) {
    t_jpatcher *x = X(p);
    if (!x || !o) return;
    // The list is made with the first listener, so null means that there is none. It holds
    // references only, and nothing here checks whether the object is already listed; a listener
    // has to be removed before it is freed.
    if (!x->boxlisteners) {
        x->boxlisteners = linklist_new();
        if (!x->boxlisteners) return;
        linklist_flags(x->boxlisteners, ZAM_ITEM_REF);
    }
    linklist_append(x->boxlisteners, o);
}

void jpatcher_removeboxlistener(t_object *p, t_object *o) {
    t_jpatcher *x = X(p);
    if (!x || !x->boxlisteners) return;
    if (o) linklist_chuckobject(x->boxlisteners, o);
    // Dropping the empty list restores the state in which null means no listeners. The test also
    // runs when o is null, so such a call can still clear away an empty list.
    if (linklist_getsize(x->boxlisteners) == 0) {
        linklist_chuck(x->boxlisteners);
        x->boxlisteners = nullptr;
    }
}

t_atom_long jpatcher_getcount(t_object *p) {
    t_jpatcher *x = X(p);
    return x && x->boxes ? linklist_getsize(x->boxes) : 0;
}

// Foreground is whatever is not flagged as background: with 10 boxes, 3 of them in the background,
// the answer is 7. The flags are not kept as a running count, so each call walks all the boxes.
t_atom_long jpatcher_getfgcount(t_object *p) { return jpatcher_getcount(p) - background_boxes(p); }

t_object *jpatcher_getfirstobject(t_object *p) { return jpatcher_getnthobject(p, 0); }

t_object *jpatcher_getlastobject(t_object *p) {
    t_jpatcher *x = X(p);
    void *last = nullptr;
    if (x && x->boxes) linklist_last(x->boxes, &last);
    return static_cast<t_object *>(last);
}

t_object *jpatcher_getfirstline(t_object *p) {
    t_jpatcher *x = X(p);
    return x && x->lines ? static_cast<t_object *>(linklist_getindex(x->lines, 0)) : nullptr;
}

t_object *jpatcher_getfirstview(t_object *p) {
    t_jpatcher *x = X(p);
    return x && x->views ? static_cast<t_object *>(linklist_getindex(x->views, 0)) : nullptr;
}

t_object *jpatcher_getnthobject(t_object *p, t_atom_long index) {
    t_jpatcher *x = X(p);
    // Refuses a negative index before the list sees it, so the callers need no check of their own.
    // jpatcher_getfirstobject relies on the null returned for a patcher without a box list.
    return x && x->boxes && index >= 0 ? static_cast<t_object *>(linklist_getindex(x->boxes, index)) : nullptr;
}

t_atom_long jpatcher_getlinecount(t_object *p) { return X(p) ? X(p)->linecount : 0; }

void jpatcher_clearlinecount(t_object *p) {
    if (X(p)) X(p)->linecount = 0;
}

void jpatcher_clearsetfont(t_object *p) {
    // Only the number is reset; the name and size stay in the record but have no effect while it
    // is -1, because jpatcher_getboxfont returns before reading them.
    if (X(p) && X(p)->font) X(p)->font->number = -1;
}

} // extern "C"
