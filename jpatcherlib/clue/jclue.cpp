// The clue window: the clue file's tables (class name → element id →
// headline and text), the last headline and text written (kept while the
// window is closed), and the window itself, a locked floating patcher with
// two comment boxes made when it first opens and freed when it closes.
// Its place, colours and whether it opens at start-up are preferences of
// the "zam" object.  Main thread.
#include "zam/zam_jclue.h"
#include "zam/zam.h"
#include "zam/zam_prefs.h"

#include "jpatcherlib/clue/clue_internal.h"
#include "jpatcherlib/commands/commands_internal.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// Both are interned symbols, so an Element copies two pointers and frees nothing.
struct Element {
    t_symbol *head;
    t_symbol *text;
};
using Table = std::unordered_map<t_symbol *, Element>;

// The boxes lie inside the patcher and go with it, and the view is borrowed too; only the patcher
// is freed by clue_free.
struct t_jclue {
    t_object ob;
    t_object *patcher; // owned
    t_object *textbox;
    t_object *headbox;
    t_object *view;
    // Set when jclue_show queues attach_later, so that showing the same window again does not
    // attach to the view twice.
    char listening;
    // 1 while the text shown has kind 1. It tells the two background setters which of them may
    // repaint the open window.
    char usertext;
};

// Outlives the window: make_clue and show_last read from here, and clue_notify saves the closing
// window's rect here.
struct State {
    std::unordered_map<t_symbol *, Table> tables;
    std::string head, text;
    t_atom_long kind = 0;
    // Left, top, width, height: by default 140 wide and 300 high.
    double rect[4] = {200, 200, 140, 300};
    double bg[4] = {0.980392, 1.0, 0.807843, 1.0};
    double ann[4] = {1.0, 0.890196, 0.654902, 1.0};
    double textcolor[4] = {0, 0, 0, 1};
    char startup = 0;
    t_class *cls = nullptr;
    t_jclue *instance = nullptr;
};
// Made on first use and never deleted. The preferences hold the address of startup, so the State
// must not move or go away.
State &st() {
    static State *s = new State;
    return *s;
}

t_symbol *S(const char *s) { return gensym(s); }

// ---- The window's look ----

void set_colour(t_object *o, const char *attr, const double *c) {
    if (!o) return;
    t_atom av[4];
    for (int i = 0; i < 4; i++) atom_setfloat(av + i, c[i]);
    object_attr_setvalueof(o, S(attr), 4, av);
}

// Reads the object's rect into r. On failure r is left as it was, and the callers count on that to
// keep their stored or default value.
bool rect_of(t_object *o, double *r) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    bool ok = o && object_attr_getvalueof(o, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4;
    if (ok)
        for (int i = 0; i < 4; i++) r[i] = atom_getfloat(av + i);
    // With a zero count and null pointer passed in, the getter allocates the atoms. They are freed
    // here even when there are fewer than four.
    if (av) sysmem_freeptr(av);
    return ok;
}

void set_box_rect(t_object *box, double x, double y, double w, double h) {
    if (!box) return;
    t_rect r = {x, y, w, h};
    jbox_set_patching_rect(box, &r);
}

// The head box across the top (it may grow to fit its text), the text box
// 2 below it down to the view's height.
void resizetext(t_jclue *x) {
    double v[4];
    // Without a view there is no width to lay out to, so the boxes keep the places make_box gave
    // them.
    if (!x->view || !rect_of(x->view, v)) return;
    set_box_rect(x->headbox, 0, 0, v[2], 18);
    // The rect is read back because the head box may now be taller than the 18 asked for. With a
    // view 140 wide and a head grown to 34, the text box starts at 36; without a head box it
    // starts at 20.
    t_rect h = {0, 0, v[2], 18};
    if (x->headbox) jbox_get_patching_rect(x->headbox, &h);
    set_box_rect(x->textbox, h.x, h.y + h.height + 2, h.width, v[3]);
}

// Brings an open window in line with the State. It runs after every write, so the window holds no
// text of its own that could go stale.
void show_last(t_jclue *x) {
    State &s = st();
    set_colour(x->patcher, "bgcolor", s.kind == 1 ? s.ann : s.bg);
    x->usertext = s.kind == 1 ? 1 : 0;
    if (x->headbox) jbox_settext(reinterpret_cast<t_jbox *>(x->headbox), s.head.c_str());
    if (x->textbox) jbox_settext(reinterpret_cast<t_jbox *>(x->textbox), s.text.c_str());
    // Laid out after the texts are set, since a new headline can change the head box's height.
    if (x->view) resizetext(x);
}

// Detaches before clearing the pointers, so x gets no more messages from either object. A second
// call finds nulls and does nothing.
void forget_window(t_jclue *x) {
    if (x->view) object_detach_byptr(x, x->view);
    if (x->patcher) object_detach_byptr(x, x->patcher);
    x->view = nullptr;
    x->patcher = nullptr;
    x->headbox = x->textbox = nullptr;
}

void *clue_notify(t_jclue *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    (void)s;
    State &st_ = st();
    if (msg == S("free") && sender == x->patcher) {
        // The rect must be read before forget_window clears the view; it becomes the place where
        // the next window opens.
        rect_of(x->view, st_.rect);
        forget_window(x);
        if (st_.instance == x) st_.instance = nullptr;
        t_object *zam = S("zam")->s_thing;
        // Closing the window by itself turns opening at start-up off. When the whole application
        // quits the setting stays, so a window open at that moment comes back.
        if (!zam || !object_attr_getlong(zam, S("quitting"))) st_.startup = 0;
        // This runs clue_free, which finds the patcher pointer already cleared and so does not
        // free the patcher a second time. x is gone afterwards, hence the return at once.
        object_free(x);
        return nullptr;
    }
    // For attr_modified, data is the attribute that changed; only a new rect of the view calls for
    // a new layout.
    if (msg == S("attr_modified") && sender == x->view && data &&
        object_method(data, S("getname")) == S("rect"))
        resizetext(x);
    return nullptr;
}

// Passes a changed system font on to both boxes; with no font name set they keep the one they
// have.
void *clue_updatelookandfeel(t_jclue *x) {
    t_symbol *font = preferences_getsym("system_fontname");
    if (!font || font == S("")) return nullptr;
    for (t_object *b : {x->headbox, x->textbox})
        if (b) object_attr_setsym(b, S("fontname"), font);
    return nullptr;
}

void clue_free(t_jclue *x) {
    // Kept aside because forget_window clears the field. Detaching comes before freeing, otherwise
    // the patcher's "free" notice would reach clue_notify and free x again.
    t_object *p = x->patcher;
    forget_window(x);
    if (st().instance == x) st().instance = nullptr;
    if (p) object_free(p);
}

void attach_later(t_jclue *x, t_symbol *, short, t_atom *) {
    // Runs from the queue, when the window may already be closed. The instance is compared first,
    // so x is not read unless it is still the current one.
    if (st().instance == x && x->view) object_attach_byptr_register(x, x->view, S("nobox"));
}

// The box background has alpha 0, so the patcher's bgcolor, which show_last changes with the kind,
// shows through behind the text.
t_object *make_box(t_object *patcher, const char *font, double y, double h, bool bold) {
    double w = st().rect[2];
    return newobject_sprintf(patcher,
                             "@zamclass comment @patching_rect %.6f %.6f %.6f %.6f @fontname \"%s\" \t\t@fontsize 12.76 "
                             "%s@bgcolor 1. 1. 1. 0.",
                             0.0, y, w, h, font, bold ? "@fontface 1 " : "");
}

// Builds the window without showing it, and returns null if the class, the object or the patcher
// is missing. The caller stores the result as the instance and fetches the view.
t_jclue *make_clue() {
    State &s = st();
    if (!s.cls) return nullptr;
    auto *x = static_cast<t_jclue *>(object_alloc(s.cls));
    if (!x) return nullptr;
    t_dictionary *d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title Clue @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"", s.rect[0],
        s.rect[1], s.rect[2], s.rect[3], s.bg[0], s.bg[1], s.bg[2], s.bg[3]);
    t_atom a;
    atom_setobj(&a, d);
    x->patcher = d ? static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a)) : nullptr;
    // The dictionary only carries the creation attributes, so it is freed whether or not the
    // patcher was made.
    if (d) object_free(d);
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    object_attr_setlong(x->patcher, S("locked"), 1);
    object_attr_setlong(x->patcher, S("enablehscroll"), 0);
    object_attr_setlong(x->patcher, S("enablevscroll"), 0);
    // Needed for clue_notify to hear of the patcher being freed, which is how a closed window is
    // noticed.
    object_attach_byptr_register(x, x->patcher, S("nobox"));
    t_atom w[2];
    atom_setsym(w, S("flags"));
    atom_setsym(w + 1, S("float"));
    object_method_typed(x->patcher, S("window"), 2, w, nullptr);
    atom_setsym(w, S("exec"));
    object_method_typed(x->patcher, S("window"), 1, w, nullptr);
    object_method(x->patcher, S("noedit"));
    t_symbol *font = preferences_getsym("system_fontname");
    const char *fname = font && font != S("") ? font->s_name : "Arial";
    x->headbox = make_box(x->patcher, fname, 0, 18, true);
    // 20 is the head's 18 plus the gap of 2. By default the height is 300 - 18 = 282, until
    // resizetext lays the boxes out to the view.
    x->textbox = make_box(x->patcher, fname, 20, s.rect[3] - 18, false);
    for (t_object *b : {x->headbox, x->textbox}) set_colour(b, "textcolor", s.textcolor);
    return x;
}

// ---- Preference accessors ----

t_zam_err answer(t_atom_long *argc, t_atom **argv, const double *v) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    // A zero count or null pointer asks for new memory, which the caller then frees, as rect_of
    // does. Otherwise the caller's own buffer is filled, and it must have room for 4: a count of 2
    // is refused with nothing written.
    if (!*argc || !*argv) {
        *argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(4 * sizeof(t_atom))));
        if (!*argv) {
            *argc = 0;
            return ZAM_ERR_OUT_OF_MEM;
        }
    } else if (*argc < 4) {
        return ZAM_ERR_GENERIC;
    }
    *argc = 4;
    for (int i = 0; i < 4; i++) atom_setfloat(*argv + i, v[i]);
    return ZAM_ERR_NONE;
}

// Copies the first four values and ignores further ones; a shorter list leaves v untouched. Values
// are rounded to float, so 0.1 is stored as about 0.1000000015.
bool take(t_atom_long argc, t_atom *argv, double *v) {
    if (argc < 4 || !argv) return false;
    for (int i = 0; i < 4; i++) v[i] = static_cast<float>(atom_getfloat(argv + i));
    return true;
}

// Expects a "clues" array of dictionaries, each with a "class" and an "elements" array of "id",
// "head" and "text". Entries of another shape are skipped, and without "clues" nothing changes.
void read_tables(t_dictionary *d) {
    t_atom_long nc = 0;
    t_atom *classes = nullptr;
    if (!commands::array_of(d, "clues", &nc, &classes)) return;
    for (t_atom_long i = 0; i < nc; i++) {
        t_dictionary *c = commands::as_dictionary(classes + i);
        if (!c) continue;
        t_symbol *name = commands::getsym(c, "class", S(""));
        Table table;
        t_atom_long ne = 0;
        t_atom *elements = nullptr;
        if (commands::array_of(c, "elements", &ne, &elements))
            for (t_atom_long k = 0; k < ne; k++) {
                t_dictionary *e = commands::as_dictionary(elements + k);
                t_symbol *id = e ? commands::getsym(e, "id", nullptr) : nullptr;
                if (!id) continue;
                // An id that comes twice in one class keeps its last entry.
                table[id] = Element{commands::getsym(e, "head", S("")), commands::getsym(e, "text", S(""))};
            }
        // Replaces the whole table of that class. Reading a second file does not merge elements
        // into a class already known, but classes it does not name stay.
        st().tables[name] = std::move(table);
    }
}

} // namespace

extern "C" {

void jclue_initclass(void) {
    State &s = st();
    // A second call returns here, so the class and the preferences are defined just once.
    if (s.cls) return;
    t_class *c = class_new("jclue", nullptr, as_method(clue_free), sizeof(t_jclue), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(clue_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(clue_updatelookandfeel), "updatelookandfeel", A_CANT, 0);
    class_register(S("nobox"), c);
    s.cls = c;
    short folder = 0;
    // If the folder or the file is not found the tables stay empty, and the window still works for
    // text written directly.
    if (path_sysnameinpath("interfaces", &folder) == 0) jclue_interface_fromfile("zamclues.json", folder);
    preferences_define("cluewindow_rect", "atom", "Clue Window Location", "rect", "Clue", 0,
                       as_method(jclue_attr_getrect), as_method(jclue_attr_setrect), PREFERENCES_FLAGS_INVISIBLE);
    preferences_defineoption("cluewindow_startup", "Clue Window at Startup", "Clue", &s.startup, nullptr,
                             PREFERENCES_FLAGS_INVISIBLE);
    preferences_define("cluewindow_bgcolor", "atom", "Clue Window Background Color", "rgba", "Clue", 0,
                       as_method(jclue_attr_getbgcolor), as_method(jclue_attr_setbgcolor), 0);
    preferences_define("cluewindow_textcolor", "atom", "Clue Window Text Color", "rgba", "Clue", 0,
                       as_method(jclue_attr_gettextcolor), as_method(jclue_attr_settextcolor), 0);
    preferences_define("cluewindow_anncolor", "atom", "Clue Window Annotation Color", "rgba", "Clue", 0,
                       as_method(jclue_attr_getanncolor), as_method(jclue_attr_setanncolor), 0);
}

t_zam_err jclue_interface_fromfile(const char *name, short path) {
    if (!name) return ZAM_ERR_INVALID_PTR;
    char file[512];
    strncpy_zero(file, name, sizeof file);
    t_fileinfo info;
    // Checked first so that a missing file returns an error quietly; jclue_interface_fromjsonfile
    // would post a message.
    if (path_fileinfo(file, path, &info) != 0) return ZAM_ERR_GENERIC;
    return jclue_interface_fromjsonfile(file, path);
}

t_zam_err jclue_interface_fromjsonfile(const char *name, short path) {
    if (!name) return ZAM_ERR_INVALID_PTR;
    t_dictionary *d = nullptr;
    const t_zam_err err = dictionary_read(name, path, &d);
    if (err != ZAM_ERR_NONE || !d) {
        error("%s: the file cannot be read as JSON; no clues come from it", name);
        return err != ZAM_ERR_NONE ? err : ZAM_ERR_GENERIC;
    }
    read_tables(d);
    // The tables hold symbols and nothing of the dictionary, so it can go now.
    object_free(d);
    return ZAM_ERR_NONE;
}

// head and text may each be null if not wanted. When the class or the id is unknown neither is
// written.
t_zam_err jclue_getmessage(t_symbol *table, t_symbol *id, t_symbol **head, t_symbol **text) {
    auto t = st().tables.find(table);
    if (t == st().tables.end()) return ZAM_ERR_GENERIC;
    auto e = t->second.find(id);
    if (e == t->second.end()) return ZAM_ERR_GENERIC;
    if (head) *head = e->second.head;
    if (text) *text = e->second.text;
    return ZAM_ERR_NONE;
}

void jclue_writemessage(t_symbol *table, t_symbol *id) {
    t_symbol *head = nullptr, *text = nullptr;
    // An unknown element leaves the last message standing instead of clearing it.
    if (jclue_getmessage(table, id, &head, &text) == ZAM_ERR_NONE) jclue_writetext(0, head->s_name, text->s_name);
}

void jclue_writetext(t_atom_long kind, const char *head, const char *text) {
    State &s = st();
    // The copies may be written again (the same pointer is not copied).
    if (head != s.head.c_str()) s.head = head ? head : "";
    if (text != s.text.c_str()) s.text = text ? text : "";
    // -1 keeps the current kind, 1 marks an annotation, and any other value counts as 0.
    if (kind != -1) s.kind = kind == 1 ? 1 : 0;
    if (s.instance) show_last(s.instance);
}

// Empties both texts but keeps the kind, so a window in the annotation colour stays in it.
void jclue_clear(void) { jclue_writetext(-1, "", ""); }

// Opens the window, or shows the open one again, and fills it with the last text written.
void jclue_show(void) {
    State &s = st();
    if (!s.instance) s.instance = make_clue();
    t_jclue *x = s.instance;
    if (!x) return;
    t_object *zam = S("zam")->s_thing;
    // Noted before "vis", because showing the clue window may change which window is active; the
    // noted one is then brought back to the front.
    t_object *active = zam ? static_cast<t_object *>(object_attr_getobj(zam, S("activewindow"))) : nullptr;
    object_method(x->patcher, S("vis"));
    if (active) object_method(active, S("bringtofront"));
    if (!x->view) x->view = static_cast<t_object *>(object_attr_getobj(x->patcher, S("firstview")));
    if (x->view) {
        object_attr_setobj(x->view, S("owner"), &x->ob);
        object_attr_setlong(x->view, S("listwindow"), 0);
        if (!x->listening) {
            x->listening = 1;
            // The attachment to the view waits in the low-priority queue, and attach_later checks
            // that the window still exists by then.
            defer_low(x, as_method(attach_later), nullptr, 0, nullptr);
        }
    }
    // Passes the State's own strings, so nothing is copied and the call only refreshes the window.
    jclue_writetext(s.kind, s.head.c_str(), s.text.c_str());
    s.startup = 1;
}

void jclue_writesym(void) {}

// Points into the State's string: good only until the next write, so a caller that needs it longer
// must copy it.
const char *jclue_lasthead(void) { return st().head.c_str(); }
const char *jclue_lasttext(void) { return st().text.c_str(); }
t_atom_long jclue_lastkind(void) { return st().kind; }
t_object *jclue_instance(void) { return st().instance ? &st().instance->ob : nullptr; }

} // extern "C"

t_object *jclue_textbox(void) { return st().instance ? st().instance->textbox : nullptr; }

extern "C" {

t_zam_err jclue_attr_getrect(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    double r[4];
    std::memcpy(r, st().rect, sizeof r);
    // An open window answers with its live rect. The stored one, which is updated when the window
    // closes, serves while it is closed or if the view gives none.
    if (t_jclue *x = st().instance) rect_of(x->view, r);
    return answer(argc, argv, r);
}
t_zam_err jclue_attr_setrect(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    // Only stored: an open window does not move, and on closing its own rect overwrites this one.
    return take(argc, argv, st().rect) ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}
t_zam_err jclue_attr_getbgcolor(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer(argc, argv, st().bg);
}
t_zam_err jclue_attr_setbgcolor(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    if (!take(argc, argv, st().bg)) return ZAM_ERR_GENERIC;
    if (t_jclue *x = st().instance)
        if (!x->usertext) set_colour(x->patcher, "bgcolor", st().bg);
    return ZAM_ERR_NONE;
}
t_zam_err jclue_attr_gettextcolor(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer(argc, argv, st().textcolor);
}
t_zam_err jclue_attr_settextcolor(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    if (!take(argc, argv, st().textcolor)) return ZAM_ERR_GENERIC;
    if (t_jclue *x = st().instance)
        for (t_object *b : {x->headbox, x->textbox}) set_colour(b, "textcolor", st().textcolor);
    return ZAM_ERR_NONE;
}
t_zam_err jclue_attr_getanncolor(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer(argc, argv, st().ann);
}
t_zam_err jclue_attr_setanncolor(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    if (!take(argc, argv, st().ann)) return ZAM_ERR_GENERIC;
    if (t_jclue *x = st().instance)
        if (x->usertext) set_colour(x->patcher, "bgcolor", st().ann);
    return ZAM_ERR_NONE;
}

} // extern "C"
