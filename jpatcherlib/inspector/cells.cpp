// The inspector's side of the table-view protocol for its attribute rows:
// what each cell shows and holds, which editor a value gets (from the
// attribute's "style" or its type), file types, cell colours, text colours
// and styles, clues and the tool column's comparison; and the messages of
// the row class that a drag out of the table and the drop onto a patcher
// ask.  Every query reads the row's object list, mostly its first object.
// Main thread only.
#include "jpatcherlib/inspector/inspector_internal.h"

#include "zam/zam.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_filetype.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_objectlist.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Answers cell queries for the inspector and drag and drop queries for its rows; the two functions
// at the end register the handlers on their classes. A typical cell handler clears its outputs,
// casts the row pointer to a t_attreditor, chooses by column symbol and hands the row's object
// list and attribute name to an objectlist_attr function. Some state outlives a call:
// value_component stores the file type that m_getcellfiletypes reads, so the editor query has to
// come first. The clue text and the sort record are each held in one place for the whole program,
// so a new one replaces the last.
t_symbol *S(const char *s) { return gensym(s); }
void *W(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// gensym gives one symbol per distinct string, so the code below compares these by pointer and
// never compares characters.
struct Syms {
    t_symbol *tool = S("tool"), *attrname = S("attrname"), *name = S("name"), *value = S("value");
    t_symbol *category = S("category"), *style = S("style"), *enumvals = S("enumvals"),
             *enumenabled = S("enumenabled"), *filterval = S("filterval"), *filetypemessage = S("filetypemessage"),
             *nofontpanel = S("nofontpanel"), *clearitem = S("clearitem"), *msgattrname = S("msgattrname"),
             *dragdisabled = S("dragdisabled"), *droprole = S("droprole"), *getformat = S("getformat"),
             *attributes = S("attributes"), *description = S("description"), *jbox = S("jbox"),
             *newobj = S("newobj"), *jpatcher = S("jpatcher"), *box = S("box"), *patcher = S("patcher"),
             *zamclass = S("zamclass"), *message = S("message"), *text = S("text"), *fixwidth = S("fixwidth"),
             *empty = S(""), *inspector = S("inspector");
    t_symbol *rgba = S("rgba"), *onoff = S("onoff"), *enum_ = S("enum"), *enumindex = S("enumindex"),
             *font = S("font"), *fontsize = S("fontsize"), *text_onesymbol = S("text_onesymbol"),
             *text_large = S("text_large"), *time = S("time"), *filtertext = S("filtertext"), *file = S("file"),
             *filefolder = S("filefolder");
};
// Built on the first call rather than during static initialisation, so gensym does not run before
// something asks for a symbol.
const Syms &syms() {
    static const Syms s;
    return s;
}

t_attreditor *R(void *row) { return static_cast<t_attreditor *>(row); }
t_object *first_of(const t_attreditor *r) { return r ? objectlist_getfirst(r->a_objects) : nullptr; }

// The first atom of an attribute-attribute of the row's first object as a
// symbol; null when it is missing or not a symbol.
t_symbol *aa_sym(const t_attreditor *r, t_symbol *aa) {
    t_object *o = first_of(r);
    // Asks whether the attribute-attribute exists before fetching its value.
    if (!o || !object_attr_attr_get(o, r->a_name, aa)) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_symbol *s = nullptr;
    if (object_attr_attr_getvalueof(o, r->a_name, aa, &ac, &av) == ZAM_ERR_NONE && av && ac > 0 &&
        atom_gettype(av) == A_SYM)
        s = atom_getsym(av);
    // The atoms are freed on success and failure alike; the symbol taken from them stays valid
    // because the symbol table owns it.
    if (av) sysmem_freeptr(av);
    return s;
}

// A missing attribute-attribute reads as 0, the same as one that is switched off.
t_atom_long aa_long(const t_attreditor *r, t_symbol *aa) {
    t_object *o = first_of(r);
    return o && object_attr_attr_get(o, r->a_name, aa) ? object_attr_attr_getlong(o, r->a_name, aa) : 0;
}

// The text of a value as the attribute queries give it; the shared empty
// text they answer for no value is never freed.
struct ValueText {
    char *text = nullptr;
    t_atom_long length = 0;
    ~ValueText() {
        // The comparison is by address, not by content: an empty text that was allocated for this
        // value is still freed.
        if (text && text != shared_empty()) sysmem_freeptr(text);
    }
    ValueText() = default;
    ValueText(const ValueText &) = delete;
    ValueText &operator=(const ValueText &) = delete;
    const char *c_str() const { return text ? text : ""; }
    // Measured from the text itself, not from the length field, so it agrees with what c_str gives
    // to a copy.
    size_t size() const { return text ? std::strlen(text) : 0; }
    // Learns the address of the shared empty text by asking once for the value of no object and no
    // attribute. The answer is kept for the life of the program.
    static char *shared_empty() {
        static char *const empty = [] {
            t_atom_long n = 0;
            char *t = nullptr;
            object_attr_gettext_frozen(nullptr, nullptr, 0, &n, &t);
            return t;
        }();
        return empty;
    }
};

// The frozen value's text of the first object of the row that has the
// attribute frozen; empty when none has.
void frozen_text(const t_attreditor *r, ValueText &out) {
    // The first object with the attribute frozen decides, even if its text turns out empty; null
    // entries in the list are passed over.
    for (t_atom_long i = 0; r && i < objectlist_count(r->a_objects); i++) {
        t_object *o = r->a_objects->objects[i];
        if (!o || !object_attr_frozen(o, r->a_name)) continue;
        object_attr_gettext_frozen(o, r->a_name, 1, &out.length, &out.text);
        return;
    }
}

// The "name" column's text: the label, and after it the frozen value in
// braces when some object has one with a text.
std::string name_text(const t_attreditor *r) {
    // Without a label the attribute's own name is shown.
    t_symbol *label = objectlist_attr_getlabel(r->a_objects, r->a_name);
    std::string s = label ? label->s_name : r->a_name->s_name;
    if (objectlist_attr_anyfrozen(r->a_objects, r->a_name)) {
        ValueText frozen;
        frozen_text(r, frozen);
        // A label "Color" with the frozen text "1 0 0 1" becomes "Color {1 0 0 1}". An empty
        // frozen text adds no braces.
        if (frozen.size() > 0) s += std::string(" {") + frozen.c_str() + "}";
    }
    return s;
}

// Names that begin with an underscore are internal to the table's user: the "attrname" column
// shows "<hidden>" in their place.
bool hidden_name(const t_symbol *name) { return name && name->s_name[0] == '_'; }

// A null column turns into the empty symbol, which equals none of the column names, so the
// handlers fall through to an empty answer.
t_symbol *column_of(t_symbol *col) { return col ? col : syms().empty; }

// ---- Cell texts and values. ----

void *m_getcelltext(t_jinspector *, t_symbol *col, void *row, char *text, t_ptr_int size) {
    if (!text || size <= 0) return nullptr;
    // Terminated before anything is looked up, so a null row or an unknown column reads as empty
    // text.
    text[0] = 0;
    t_attreditor *r = R(row);
    if (!r) return nullptr;
    col = column_of(col);
    if (col == syms().name) {
        // The copy is cut to the caller's size with its terminator included; the same holds for
        // the other two columns.
        strncpy_zero(text, name_text(r).c_str(), size);
    } else if (col == syms().value) {
        ValueText v;
        objectlist_attr_gettext(r->a_objects, r->a_name, &v.length, &v.text);
        strncpy_zero(text, v.c_str(), size);
    } else if (col == syms().attrname) {
        strncpy_zero(text, hidden_name(r->a_name) ? "<hidden>" : r->a_name->s_name, size);
    }
    return nullptr;
}

// Takes the same branches as m_getcelltext, so a change to the text of one column has to be made
// in both. The length leaves out the terminator, and the 8 below is the length of "<hidden>".
void *m_getcelltextlength(t_jinspector *, t_symbol *col, void *row, t_atom_long *length) {
    if (!length) return nullptr;
    *length = 0;
    t_attreditor *r = R(row);
    if (!r) return nullptr;
    col = column_of(col);
    if (col == syms().name) {
        *length = static_cast<t_atom_long>(name_text(r).size());
    } else if (col == syms().value) {
        ValueText v;
        objectlist_attr_gettext(r->a_objects, r->a_name, &v.length, &v.text);
        *length = static_cast<t_atom_long>(v.size());
    } else if (col == syms().attrname) {
        *length = hidden_name(r->a_name) ? 8 : static_cast<t_atom_long>(std::strlen(r->a_name->s_name));
    }
    return nullptr;
}

// The caller's count is the room of its array: at most that many atoms are
// written, and the count answered is the number written.
void *m_getcellvalue(t_jinspector *, t_symbol *col, void *row, t_atom_long *count, t_atom *argv) {
    if (!count) return nullptr;
    // The room has to be read before the count is cleared. A missing array or a negative count
    // gives no room, and nothing is written.
    const t_atom_long room = argv ? std::max<t_atom_long>(*count, 0) : 0;
    *count = 0;
    t_attreditor *r = R(row);
    if (!r || room == 0) return nullptr;
    col = column_of(col);
    if (col == syms().name) {
        t_symbol *label = objectlist_attr_getlabel(r->a_objects, r->a_name);
        // The plain label, without the frozen value that the cell's text adds in braces.
        atom_setsym(argv, label ? label : r->a_name);
        *count = 1;
    } else if (col == syms().attrname) {
        atom_setsym(argv, r->a_name);
        *count = 1;
    } else if (col == syms().value) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (objectlist_attr_getvalueof(r->a_objects, r->a_name, &ac, &av) == ZAM_ERR_NONE && av) {
            // With 4 atoms and room for 2, the first two are copied and the count answered is 2;
            // the rest are dropped without an error.
            const t_atom_long n = std::min(ac, room);
            for (t_atom_long i = 0; i < n; i++) argv[i] = av[i];
            *count = std::max<t_atom_long>(n, 0);
        }
        if (av) sysmem_freeptr(av);
    }
    return nullptr;
}

// The "value" cell's menu: the "enumvals" items (as many as the caller
// has room for) with enabled flags from "enumenabled" when the attribute
// has it; an item without a flag there is enabled.
void value_menu(t_attreditor *r, t_atom_long *count, t_atom *argv, char **enabled) {
    // The incoming count is the room, as in m_getcellvalue, and is overwritten with the number of
    // items copied.
    const t_atom_long room = argv ? std::max<t_atom_long>(*count, 0) : 0;
    *count = 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (objectlist_attr_getenumvals(r->a_objects, r->a_name, &ac, &av) == ZAM_ERR_NONE && av) {
        const t_atom_long n = std::max<t_atom_long>(std::min(ac, room), 0);
        for (t_atom_long i = 0; i < n; i++) argv[i] = av[i];
        *count = n;
    }
    if (av) sysmem_freeptr(av);
    // Without items, or when the caller passes no place for flags, the flags are not asked for at
    // all.
    if (!enabled || *count == 0) return;
    t_atom_long ec = 0;
    t_atom *ev = nullptr;
    if (objectlist_attr_getenumenabled(r->a_objects, r->a_name, &ec, &ev) == ZAM_ERR_NONE) {
        // One byte for each item copied, not for each item the attribute has. The caller receives
        // the array, so it is not freed here.
        auto *flags = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(*count)));
        // Three items with the flags 1 and 0 give 1, 0, 1: the third has no flag of its own and
        // counts as enabled.
        if (flags)
            for (t_atom_long i = 0; i < *count; i++) flags[i] = i < ec && ev ? atom_getlong(ev + i) != 0 : 1;
        *enabled = flags;
    }
    if (ev) sysmem_freeptr(ev);
}

void *m_getcellmenu(t_jinspector *x, t_symbol *col, void *row, t_atom_long *count, t_atom *argv, char **enabled) {
    // Cleared first because value_menu sets it only when the attribute has flags; the caller can
    // then tell a menu without flags by the null.
    if (enabled) *enabled = nullptr;
    if (!count) return nullptr;
    t_attreditor *r = R(row);
    col = column_of(col);
    if (!r) {
        *count = 0;
    } else if (col == syms().value) {
        value_menu(r, count, argv, enabled);
    } else if (col == syms().tool) {
        jinspector_tool_setmenu(x, r, count, argv, enabled);
    } else {
        *count = 0;
    }
    return nullptr;
}

// ---- Units, description, filter value, row object. ----

void *m_getcellunits(t_jinspector *, t_symbol *col, void *row, char *text, t_ptr_int size) {
    if (!text || size <= 0) return nullptr;
    text[0] = 0;
    t_attreditor *r = R(row);
    if (r && column_of(col) == syms().value) {
        objectlist_attr_getunits(r->a_objects, r->a_name, text, static_cast<t_atom_long>(size));
        // Terminates the text whatever the query wrote, even if it filled the whole buffer.
        text[size - 1] = 0;
    }
    return nullptr;
}

void *m_setcellunits(t_jinspector *, t_symbol *col, void *row, t_symbol *unit) {
    t_attreditor *r = R(row);
    // Units belong to the "value" column alone; a null unit or any other column changes nothing.
    if (r && unit && column_of(col) == syms().value) objectlist_attr_setunits(r->a_objects, r->a_name, unit);
    return nullptr;
}

void *m_getcellunitsyms(t_jinspector *, t_symbol *col, void *row, t_atom_long *count, t_atom **atoms) {
    if (!count || !atoms) return nullptr;
    t_attreditor *r = R(row);
    // Both outputs are read below even when the column is not "value" and the query never ran, so
    // the caller must set them before the call.
    if (!r || column_of(col) != syms().value ||
        objectlist_attr_getunitsyms(r->a_objects, r->a_name, count, atoms) != ZAM_ERR_NONE) {
        // An array that comes with a count of 0 is freed and its pointer cleared, so that the
        // caller is not left with an allocation it would take for nothing.
        if (*atoms && *count == 0) {
            sysmem_freeptr(*atoms);
            *atoms = nullptr;
        }
        *count = 0;
    }
    return nullptr;
}

// The caller's buffer holds at least this much (the large text editor's
// title has 2048 bytes).
constexpr t_ptr_int kDescriptionRoom = 256;

void *m_getcelldescription(t_jinspector *, t_symbol *, void *row, char *text) {
    if (!text) return nullptr;
    text[0] = 0;
    t_attreditor *r = R(row);
    if (!r) return nullptr;
    t_symbol *label = objectlist_attr_getlabel(r->a_objects, r->a_name);
    // The message carries no size, so the copy keeps to the fixed room: at most 255 characters and
    // the terminator.
    strncpy_zero(text, (label ? label : r->a_name)->s_name, kDescriptionRoom);
    return nullptr;
}

void *m_getcellfilterval(t_jinspector *, t_symbol *, void *row) {
    t_attreditor *r = R(row);
    // Null when the attribute names no filter value or gives something other than a symbol.
    return r ? aa_sym(r, syms().filterval) : nullptr;
}

// The row is itself an object of the row class, so it can receive the messages registered at the
// end directly.
void *m_getrowobject(t_jinspector *, void *row) { return row; }

void *m_selected(t_jinspector *, t_symbol *, void *) { return nullptr; }

// The file types of a "value" cell by the row's file type, as the table
// view reads them: one long per type.
void *m_getcellfiletypes(t_jinspector *, t_symbol *, void *row, t_atom_long *count, t_atom_long **types,
                         char *allocated) {
    if (!count || !types || !allocated) return nullptr;
    *allocated = 0;
    *count = 0;
    *types = nullptr;
    t_attreditor *r = R(row);
    // Set by value_component once it has met a file or patcher style. Until then it is null and
    // the cell answers no types.
    t_symbol *kind = r ? r->a_filetype : nullptr;
    if (!kind || kind == syms().empty) return nullptr;
    if (kind == syms().file) {
        // For "file" the object itself supplies the types: the attribute names a message, and the
        // object gets the caller's three pointers to fill, including whether the array was
        // allocated.
        if (t_symbol *msg = aa_sym(r, syms().filetypemessage))
            if (t_object *o = first_of(r)) object_method(o, msg, count, types, allocated);
        return nullptr;
    }
    if (kind == syms().filefolder) {
        // The array is handed over with allocated set to 1, which leaves the freeing to the
        // caller.
        auto *one = static_cast<t_atom_long *>(sysmem_newptr(sizeof(t_atom_long)));
        if (!one) return nullptr;
        one[0] = static_cast<t_atom_long>(ZAM_FOURCC('f', 'o', 'l', 'd'));
        *types = one;
        *count = 1;
        *allocated = 1;
        return nullptr;
    }
    t_atom_long n = 0;
    t_fourcc *codes = nullptr;
    char owned = 0;
    if (filekind_getfiletypes(kind, &n, &codes, &owned) == ZAM_ERR_NONE && n > 0 && codes) {
        // The table reads longs, so the codes are copied one by one into a wider array. If the
        // allocation fails, the outputs keep their empty values.
        auto *wide = static_cast<t_atom_long *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom_long)));
        if (wide) {
            for (t_atom_long i = 0; i < n; i++) wide[i] = static_cast<t_atom_long>(codes[i]);
            *types = wide;
            *count = n;
            *allocated = 1;
        }
    }
    // The lookup may answer a table of its own; only an array it marks as handed over is freed.
    if (codes && owned) sysmem_freeptr(codes);
    return nullptr;
}

// ---- Text colours and styles. ----

void *m_name_textcolor(t_jinspector *, t_symbol *, void *row, t_jrgba *color) {
    t_attreditor *r = R(row);
    if (!r || !color) return nullptr;
    // Disabled is tested before frozen, so an attribute that is both appears grey, not blue.
    if (objectlist_attr_disabled(r->a_objects, r->a_name)) {
        *color = t_jrgba{0.6, 0.6, 0.6, 1};
        return W(1);
    }
    if (objectlist_attr_anyfrozen(r->a_objects, r->a_name)) {
        *color = t_jrgba{57 / 255.0, 93 / 255.0, 157 / 255.0, 1};
        return W(1);
    }
    // A null answer means that no colour was chosen and the caller's was left untouched.
    return nullptr;
}

void *m_name_textstyle(t_jinspector *x, t_symbol *, void *row, t_atom_long *style, t_atom_long *) {
    t_attreditor *r = R(row);
    // The style marks attributes that would not be saved, and only while the inspector is set to
    // show this.
    if (!r || !style || !x->showsaveable) return nullptr;
    // All three must fail for the mark: not every object can save the attribute, none has it
    // frozen, and it is not a parameter. Otherwise the caller's style stays as it came.
    if (!objectlist_attr_allsaveable(r->a_objects, r->a_name) && !objectlist_attr_anyfrozen(r->a_objects, r->a_name) &&
        !objectlist_attr_isparam(r->a_objects, r->a_name))
        *style = 2;
    return nullptr;
}

// ---- Editor components. ----

void *m_name_rowcomponent(t_jinspector *, t_symbol *, void *row, t_atom_long *kind, t_atom_long *options) {
    if (!kind || !options) return nullptr;
    t_attreditor *r = R(row);
    // A null row counts as an ordinary attribute. Instance attributes get an editor on the name
    // cell as well, of the same kind 2 that value_component starts from.
    const bool instance = r && objectlist_attr_instanceattr(r->a_objects, r->a_name);
    *kind = instance ? 2 : 0;
    *options = instance ? 1 : 0;
    return nullptr;
}

// A null symbol contains nothing, so an attribute without an editor type passes this test as
// false.
bool contains(const t_symbol *s, const char *part) { return s && std::strstr(s->s_name, part) != nullptr; }

// Starts from kind 2 without options, and each branch below changes only what differs. Options are
// bits: a font with both extra settings gets 2, 0x10 and 0x20, together 0x32.
void value_component(t_attreditor *r, t_atom_long *kind, t_atom_long *options) {
    const Syms &y = syms();
    t_objectlist *l = r->a_objects;
    t_symbol *name = r->a_name;
    *kind = 2;
    *options = 0;
    t_symbol *type = objectlist_attr_geteditortype(l, name);
    // Tested before the type, so an attribute the user cannot set gets none of the special
    // editors, whatever its style says. Exact type names come before the substring test further
    // down.
    if (!objectlist_attr_usercanset(l, name)) {
        *kind = objectlist_attr_instanceattr(l, name) ? 2 : 0;
    } else if (type == y.rgba) {
        *kind = 4;
    } else if (type == y.onoff) {
        *kind = 1;
    } else if (type == y.enum_) {
        *kind = 5;
    } else if (type == y.enumindex) {
        *kind = 5;
        *options = 1;
    } else if (type == y.font) {
        *kind = 5;
        *options = 2 | (aa_long(r, y.nofontpanel) ? 0x10 : 0) | (aa_long(r, y.clearitem) ? 0x20 : 0);
    } else if (type == y.fontsize) {
        *options = 0x800;
    } else if (type == y.text_onesymbol) {
        *options = 1;
    } else if (contains(type, "file") || contains(type, "patcher")) {
        *options = 0x19;
        // Remembered on the row for m_getcellfiletypes, which is not told the type. Nothing in
        // these handlers clears it again.
        r->a_filetype = type;
    } else if (type == y.text_large) {
        *options = 0x48;
    } else if (type == y.time) {
        *options = 0x80;
    } else if (type == y.filtertext) {
        *options = 0x2000;
    } else {
        // Reached by types that no branch above names, and by a null type: 2 gives 0x100, 1 gives
        // 0x200 and anything else no option.
        const t_atom_long numeric = objectlist_attr_numeric(l, name);
        *options = numeric == 2 ? 0x100 : numeric == 1 ? 0x200 : 0;
    }
    // Added to the other options, not put in their place: a disabled file attribute ends with
    // 0x1019.
    if (objectlist_attr_disabled(l, name)) *options |= 0x1000;
}

void *m_value_rowcomponent(t_jinspector *, t_symbol *, void *row, t_atom_long *kind, t_atom_long *options) {
    if (!kind || !options) return nullptr;
    *kind = 0;
    *options = 0;
    // Without a row both outputs stay 0.
    if (t_attreditor *r = R(row)) value_component(r, kind, options);
    return nullptr;
}

// ---- Clues. ----

void *m_columnheaderclue(t_jinspector *, t_jcolumn *col, t_ptr_int, char **cls, char **name, char *ismessage) {
    if (!cls || !name || !ismessage || !col) return nullptr;
    const Syms &y = syms();
    t_symbol *c = jcolumn_getname(col);
    // The names are looked up as messages of the "inspector" class, for example "valueheader" for
    // the "value" column.
    const char *header = c == y.tool       ? "toolheader"
                         : c == y.attrname ? "attrnameheader"
                         : c == y.name     ? "nameheader"
                         : c == y.value    ? "valueheader"
                                           : nullptr;
    // For any other column the outputs are left as the caller had them.
    if (!header) return nullptr;
    *cls = y.inspector->s_name;
    *name = S(header)->s_name;
    *ismessage = 1;
    return nullptr;
}

// The texts a clue shows are read by the clue window at once: they are
// kept here until the next clue.
std::string &clue_text() {
    // Assigning a new text can move the buffer, so a pointer handed out for one clue must not be
    // used after the next clue is asked for.
    static std::string text;
    return text;
}

void *m_cell_clue(t_jinspector *x, t_symbol *col, void *row, char **head, char **text, char *ismessage,
                  char *other) {
    if (other) *other = 0;
    if (!head || !text || !ismessage) return nullptr;
    t_attreditor *r = R(row);
    // An inspector without a clue class of its own uses "inspector".
    t_symbol *clueclass = x->clueclass ? x->clueclass : syms().inspector;
    col = column_of(col);
    // Answered before the row is tested, so the tool column has a clue even without a row. The
    // text is the column name with "cell" added, "toolcell", and goes out as a message name
    // instead of as finished text.
    if (col == syms().tool) {
        *head = clueclass->s_name;
        *text = S((std::string(col->s_name) + "cell").c_str())->s_name;
        *ismessage = 1;
        return nullptr;
    }
    *ismessage = 0;
    if (!r) return nullptr;
    // Fills both outputs even when it returns 0; the text is then the notice that no description
    // is available.
    const bool found = attreditor_cluefromobjref(r, head, text) != 0;
    // With cluelookupattr set, that notice is replaced by the clue class and the attribute name,
    // marked as a message to look up.
    if (!found && x->cluelookupattr) {
        *head = clueclass->s_name;
        *text = r->a_name->s_name;
        *ismessage = 1;
    }
    return nullptr;
}

// ---- Sorting. ----

void *m_sortdata(t_jinspector *, t_symbol *, t_privatesortrec *rec) {
    // The comparison receives only two rows, so the sort direction reaches it through this stored
    // copy. A null record clears the copy, and attreditor_sort then orders forward.
    jinspector_setsortrecord(rec);
    return nullptr;
}

// ---- The row class's messages. ----

void *ae_getname(t_attreditor *r, t_symbol **s) {
    if (s) *s = r->a_name;
    return nullptr;
}

void *ae_getmsgname(t_attreditor *r, t_symbol **s) {
    if (!s) return nullptr;
    // The attribute can name another message to send in its place; if that is missing or empty,
    // its own name is used.
    t_symbol *m = aa_sym(r, syms().msgattrname);
    *s = m && m != syms().empty ? m : r->a_name;
    return nullptr;
}

void *ae_getcurrentvalue(t_attreditor *r, t_atom_long *count, t_atom **atoms) {
    if (!count || !atoms) return nullptr;
    // On success the atoms are the query's own allocation and pass to the caller, who has to free
    // them; m_getcellvalue frees the result of the same query itself.
    if (objectlist_attr_getvalueof(r->a_objects, r->a_name, count, atoms) != ZAM_ERR_NONE) *count = 0;
    return nullptr;
}

void *ae_getformat(t_attreditor *r, void *a, void *b) {
    t_object *o = first_of(r);
    t_object *attr = o ? object_attr_get(o, r->a_name) : nullptr;
    // The question goes to the attribute object, with the row's first object as context; the two
    // remaining arguments pass through untouched.
    return attr ? object_method(attr, syms().getformat, o, a, b) : nullptr;
}

void *ae_sendboxattr(t_attreditor *r, t_atom_long *flag) {
    if (!flag) return nullptr;
    *flag = 0;
    t_object *box = first_of(r);
    // Only a "newobj" box can give a flag of 1, since there the box and the object inside it may
    // both have attributes.
    if (!box || object_classname(box) != syms().newobj) return nullptr;
    t_object *inner = jbox_get_object(box);
    // The flag is 1 for an attribute of boxes in general, and for one the box has while the inner
    // object lacks it or does not exist. If both have it and it is no general box attribute, the
    // flag stays 0.
    if (object_attr_jboxattr(box, r->a_name) ||
        (object_attr_get(box, r->a_name) && !(inner && object_attr_get(inner, r->a_name))))
        *flag = 1;
    return nullptr;
}

// Rows can be dragged unless the attribute has a non-zero "dragdisabled".
void *ae_candrag(t_attreditor *r) { return W(aa_long(r, syms().dragdisabled) ? 0 : 1); }

// The drag writes a 32-bit flag.
void *ae_selectdropped(t_attreditor *, t_int32 *flag) {
    if (flag) *flag = 0;
    return nullptr;
}

// The first role of the target's "droprole" attribute.
t_symbol *drop_role(t_object *target) {
    // A null target has no role, so ae_dropaction does nothing with it.
    if (!target || !object_attr_get(target, syms().droprole)) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_symbol *role = nullptr;
    if (object_attr_getvalueof(target, syms().droprole, &ac, &av) == ZAM_ERR_NONE && av && ac > 0 &&
        atom_gettype(av) == A_SYM)
        role = atom_getsym(av);
    if (av) sysmem_freeptr(av);
    return role;
}

// A message box "NAME $1" made in the patcher through its controller as
// one edit; connected to the target box's first inlet when there is one.
// The text goes into the box dictionary as it is, never through parsed
// attribute text, so that no attribute name can add entries of its own.
void make_message_box(t_attreditor *r, t_object *patcher, t_object *target_box) {
    // Without a patcher or a controller no box is made, and the drop ends without an error.
    t_object *ctl = patcher ? jpatcher_get_controller(patcher) : nullptr;
    if (!ctl) return;
    const Syms &y = syms();
    // An attribute "bgcolor" gives a box with the text "bgcolor $1", which puts an incoming value
    // after the name.
    const std::string text = std::string(r->a_name->s_name) + " $1";
    t_object *d = dictionary_new();
    t_object *wrapper = dictionary_new();
    // Either allocation can fail alone, so whichever succeeded is released here.
    if (!d || !wrapper) {
        if (d) object_free(d);
        if (wrapper) object_free(wrapper);
        return;
    }
    dictionary_appendsym(d, y.zamclass, y.message);
    dictionary_appendsym(d, y.text, S(text.c_str()));
    dictionary_appendlong(d, y.fixwidth, 1);
    // From here on the wrapper holds the inner dictionary; the end of the function therefore frees
    // the wrapper alone.
    dictionary_appenddictionary(wrapper, y.box, d);
    t_atom a;
    atom_setobj(&a, wrapper);
    // Has to be on before the box is made, as the list read below is how the new box is found. It
    // is switched off again once that list has been read.
    jpatchercontroller_setkeepnewobjects(ctl, 1);
    jpatchercontroller_newobjects(ctl, 1, 1, &a);
    t_atom_long n = 0;
    t_atom *made = nullptr;
    t_object *fresh = nullptr;
    // One box was asked for, so the first entry is the new one. If the list is empty, fresh stays
    // null and no connection is tried.
    if (jpatcher_getnewobjects(patcher, &n, &made) == ZAM_ERR_NONE && made && n > 0)
        fresh = static_cast<t_object *>(atom_getobj(made));
    // Frees only the array of atoms; the box it refers to stays in the patcher.
    if (made) sysmem_freeptr(made);
    jpatcher_endlognewobjects(patcher);
    jpatchercontroller_setkeepnewobjects(ctl, 0);
    // Outlet 0 of the new box goes to inlet 0 of the target.
    if (fresh && target_box) jpatcher_connectobj(patcher, fresh, 0, target_box, 0, 0, 0, 0);
    object_free(wrapper);
}

void *ae_dropaction(t_attreditor *r, t_object *target, t_object *view, void *, void *, void *) {
    const Syms &y = syms();
    // A role other than "patcher" or "box" makes nothing.
    t_symbol *role = drop_role(target);
    if (role == y.patcher) {
        t_object *patcher = view ? patcherview_get_patcher(view) : nullptr;
        // The view's patcher comes first; the target is taken as the patcher only when its class
        // is "jpatcher".
        if (!patcher && object_classname(target) == y.jpatcher) patcher = target;
        make_message_box(r, patcher, nullptr);
    } else if (role == y.box) {
        // The message box goes into the patcher that holds the target box, and the view is not
        // consulted.
        make_message_box(r, jbox_get_patcher(target), target);
    }
    return nullptr;
}

} // namespace

// ---- The reference description of a row's attribute. ----

t_atom_long attreditor_cluefromobjref(t_attreditor *x, char **head, char **text) {
    static const char *const kNone = "No reference description available";
    if (!x || !head || !text) return 0;
    const Syms &y = syms();
    // The heading is the label or, failing that, the attribute's name. Either belongs to a symbol
    // and lasts, unlike the text, which lives in the shared string.
    t_symbol *label = aa_sym(x, S("label"));
    *head = (label && label != y.empty ? label : x->a_name)->s_name;
    std::string &kept = clue_text();
    // The notice is put in place before any lookup, so every early return below leaves the caller
    // a readable text along with the 0.
    kept = kNone;
    *text = &kept[0];
    t_object *o = first_of(x);
    if (!o) return 0;
    void *info = nullptr;
    // An attribute common to boxes is described on the reference page of "jbox", not on that of
    // the object's own class.
    if (object_attr_jboxattr(o, x->a_name))
        info = object_refpage_get_class_info_fromclassname(y.jbox);
    else
        info = object_refpage_get_class_info(object_class(o));
    t_object *entry = nullptr;
    auto *d = static_cast<t_object *>(info);
    // The page information arrives as an untyped pointer, so its class is checked before it is
    // used as a dictionary.
    if (d && object_classname(d) == S("dictionary")) {
        t_object *attrs = nullptr;
        if (dictionary_getdictionary(d, y.attributes, &attrs) == ZAM_ERR_NONE && attrs)
            dictionary_getdictionary(attrs, x->a_name, &entry);
    }
    // The fallback is asked when there is no page, no "attributes" section, or no entry for this
    // attribute.
    if (!entry)
        entry = object_refpage_get_fallback_dictionary_item(o, y.attributes, x->a_name);
    if (!entry) return 0;
    const char *desc = nullptr;
    t_symbol *s = nullptr;
    // A description may be stored as a string or as a symbol, so both are tried in that order.
    if (dictionary_getstring(entry, y.description, &desc) != ZAM_ERR_NONE) desc = nullptr;
    if (!desc && dictionary_getsym(entry, y.description, &s) == ZAM_ERR_NONE && s) desc = s->s_name;
    if (!desc) return 0;
    // The longer text may move the string's buffer, so the pointer given out earlier has to be set
    // again afterwards.
    kept = desc;
    *text = &kept[0];
    return 1;
}

// A_CANT methods are called from C without any check of their arguments, so each signature has to
// match what the sender passes. Handlers with a column in their name ignore the column argument.
void jinspector_cells_initclass(t_class *c) {
    class_addmethod(c, as_method(m_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(m_getcelltextlength), "getcelltextlength", A_CANT, 0);
    class_addmethod(c, as_method(m_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(m_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, as_method(m_getcellunits), "getcellunits", A_CANT, 0);
    class_addmethod(c, as_method(m_setcellunits), "setcellunits", A_CANT, 0);
    class_addmethod(c, as_method(m_getcellunitsyms), "getcellunitsyms", A_CANT, 0);
    class_addmethod(c, as_method(m_getcelldescription), "getcelldescription", A_CANT, 0);
    class_addmethod(c, as_method(m_getcellfilterval), "getcellfilterval", A_CANT, 0);
    class_addmethod(c, as_method(m_getcellfiletypes), "getcellfiletypes", A_CANT, 0);
    class_addmethod(c, as_method(m_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, as_method(m_selected), "selected", A_CANT, 0);
    class_addmethod(c, as_method(jinspector_getcellcolor), "getcellcolor", A_CANT, 0);
    class_addmethod(c, as_method(m_name_textcolor), "name_textcolor", A_CANT, 0);
    class_addmethod(c, as_method(m_name_textstyle), "name_textstyle", A_CANT, 0);
    class_addmethod(c, as_method(m_name_rowcomponent), "name_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(m_value_rowcomponent), "value_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(m_columnheaderclue), "columnheaderclue", A_CANT, 0);
    class_addmethod(c, as_method(m_cell_clue), "cell_clue", A_CANT, 0);
    class_addmethod(c, as_method(m_sortdata), "sortdata", A_CANT, 0);
    // Takes the two rows to compare and no inspector, and reads the direction from the record that
    // m_sortdata stored.
    class_addmethod(c, as_method(attreditor_sort), "tool_sort", A_CANT, 0);
}

// These receive the row itself as first argument. attreditor_initclass calls this before it
// registers the row class, so the methods are there from the first row on.
void attreditor_cells_initclass(t_class *c) {
    class_addmethod(c, as_method(ae_getname), "getname", A_CANT, 0);
    class_addmethod(c, as_method(ae_getmsgname), "getmsgname", A_CANT, 0);
    class_addmethod(c, as_method(ae_getcurrentvalue), "getcurrentvalue", A_CANT, 0);
    class_addmethod(c, as_method(ae_getformat), "getformat", A_CANT, 0);
    class_addmethod(c, as_method(ae_sendboxattr), "sendboxattr", A_CANT, 0);
    class_addmethod(c, as_method(ae_candrag), "candrag", A_CANT, 0);
    class_addmethod(c, as_method(ae_selectdropped), "selectdropped", A_CANT, 0);
    class_addmethod(c, as_method(ae_dropaction), "dropaction", A_CANT, 0);
}
