// The parameter window of a device: a locked patcher titled after the
// device, holding one "param_hub_windata" box whose table lists every
// parameter of the hub, one row per parameter object and one column per
// setting.  Cells read and write the parameters' attributes; a tool column
// reveals the parameter's box and sets or takes its initial value.  The
// table follows the hub ("param_add", "param_remove", "param_modify"); a
// change made on another thread (a host's automation) only marks the table
// and sets a queue element, which brings it up to date on the main thread.
#include "parameter/param_window_internal.h"

#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_tree.h"
#include "zam/zam_patcherview.h"
#include "zam/zam_reveal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zam_param;

namespace {

// A symbol is interned by its text, so equal texts give the same pointer. That is why columns,
// messages and menu labels in this code are compared with == and not with strcmp.
t_symbol *S(const char *s) { return gensym(s); }

// Both classes stay null until param_hub_window_init has registered them. The constructors test
// them and return null before that, so init has to run before a window can be opened.
t_class *s_window_class = nullptr;
t_class *s_windata_class = nullptr;
// The place and size of the window, shared by the windows of all hubs. save_rect overwrites it
// when a window's patcher is freed, and build_patcher reads it for the next one, so a window opens
// where the last one was closed. Elements 2 and 3 also give the viewer box its width and height.
double s_rect[4] = {50, 100, 1000, 300};
// The sort direction for the custom sort of the order column. windata_sortdata fills it and
// windata_order_sort reads it, because the comparison receives two rows and nothing else.
t_privatesortrec s_sortrec{nullptr, 0, nullptr, nullptr};

// How a column's "_setvalue" writes its setting.
enum Write { kTool, kLong, kAtoms, kSymbol, kFloat, kTypeMenu, kModMenu, kVisMenu, kUnitMenu };

// One column of the table. The name serves twice: it is the column's id in the dataview and the
// attribute read from and written to the parameter. The component number is handed to the dataview
// unchanged by windata_rowcomponent.
struct Column {
    const char *name;
    const char *label;
    int component;
    int width, lo, hi; // 0: the table's default
    bool numeric;
    bool hideable;
    bool visible;
    bool textcolor;
    Write write;
};

// make_table adds the columns in this order. A new entry also needs its name, without
// "parameter_", in the list in param_hub_window_init; otherwise the class has no method for the
// "_rowcomponent" and "_setvalue" messages that make_table names for it.
constexpr Column kColumns[] = {
    {"tool", "", 5, 21, 21, 21, false, false, true, false, kTool},
    {"parameter_order", "#", 2, 30, 0, 0, true, true, true, true, kLong},
    {"parameter_linknames", "L", 1, 20, 20, 20, true, true, true, false, kLong},
    {"parameter_longname", "Name", 2, 100, 0, 200, false, false, true, true, kAtoms},
    {"parameter_scriptname", "Scripting Name", 2, 100, 0, 0, false, true, false, true, kAtoms},
    {"parameter_shortname", "Short Name", 2, 80, 0, 0, false, true, true, true, kAtoms},
    {"parameter_type", "Type", 5, 50, 0, 0, false, true, true, true, kTypeMenu},
    {"parameter_range", "Range", 2, 60, 0, 0, false, true, true, true, kAtoms},
    {"parameter_modmode", "Mod Mode", 5, 80, 0, 0, false, true, true, true, kModMenu},
    {"parameter_modrange", "Mod Range", 2, 80, 0, 0, false, true, true, true, kAtoms},
    {"parameter_invisible", "Visibility", 5, 70, 0, 0, false, true, true, true, kVisMenu},
    {"parameter_unitstyle", "Unit Style", 5, 70, 0, 0, false, true, true, true, kUnitMenu},
    {"parameter_units", "Custom Units", 2, 70, 0, 0, false, true, false, true, kSymbol},
    {"parameter_exponent", "Exponent", 2, 60, 0, 0, false, true, true, true, kFloat},
    {"parameter_steps", "Steps", 2, 0, 0, 0, true, true, true, true, kLong},
    {"parameter_speedlim", "Speedlim", 2, 0, 0, 0, true, true, true, true, kFloat},
    {"parameter_defer", "D", 1, 20, 20, 20, true, true, true, false, kLong},
    {"parameter_initial_enable", "I", 1, 20, 20, 20, true, true, true, false, kLong},
    {"parameter_initial", "Initial Value", 2, 80, 0, 0, true, true, true, true, kAtoms},
    {"parameter_lval", "Lin Value", 2, 70, 0, 0, true, true, false, true, kFloat},
    {"parameter_mval", "Value", 2, 100, 0, -1, true, true, true, true, kAtoms},
};

// The position of a label in this table and the three below is the value stored in the attribute,
// so the order must not change. With kModModes, for example, a stored 2 is shown as "Bipolar", and
// choosing "Bipolar" writes 2 again.
const char *const kTypes[] = {"Float", "Int (0-255)", "Enum", "Blob", "File"};
const char *const kModModes[] = {"None", "Unipolar", "Bipolar", "Additive", "Absolute"};
const char *const kVisibility[] = {"Automated and Stored", "Stored Only", "Hidden"};
const char *const kUnitStyles[] = {"Integer",   "Floating-point",     "Milliseconds", "Frequency (Hertz)",
                                   "Loudness (Decibels)", "Percent", "Stereo Pan",   "Semitones",
                                   "Midi Note Names",     "Custom",  "Native (Type-based)"};

// A value outside the table gives an empty text and not a null pointer. windata_getcellvalue
// relies on this: there a null label means that the column is not one of the label columns.
template <size_t N> const char *label_of(const char *const (&labels)[N], t_atom_long v) {
    return v >= 0 && v < static_cast<t_atom_long>(N) ? labels[v] : "";
}
// The inverse of label_of. A null symbol or an unknown label gives the caller's fallback, so a
// menu write stores a valid index even when the text matches nothing.
template <size_t N> t_atom_long index_of(const char *const (&labels)[N], t_symbol *s, t_atom_long otherwise) {
    for (size_t i = 0; s && i < N; ++i)
        if (s == S(labels[i])) return static_cast<t_atom_long>(i);
    return otherwise;
}

// Looks through the table linearly and returns null for a name that is not a column, which
// windata_setvalue takes as "write nothing".
const Column *column_named(t_symbol *name) {
    for (const Column &c : kColumns)
        if (name && name == S(c.name)) return &c;
    return nullptr;
}

// A row's id in the dataview is the pointer to the parameter object itself. So the object carried
// by a hub message can be used directly to add, delete, enable or redraw its row, without a
// lookup.
t_param_object *row_param(void *row) { return static_cast<t_param_object *>(row); }

t_atom_long attr_long(t_param_object *p, t_symbol *name) { return object_attr_getlong(p, name); }
bool readonly(t_param_object *p) { return p->readonly != 0; }
t_atom_long type_of(t_param_object *p) { return p->parameter_type; }
bool numeric_row(t_param_object *p) { return numeric_type(type_of(p)); }

// Cuts the text to the buffer and terminates it even when it is too long. A null text is written
// as an empty string.
void copy_out(const char *text, char *buf, t_atom_long size) {
    if (!buf || size <= 0) return;
    std::snprintf(buf, static_cast<size_t>(size), "%s", text ? text : "");
}

// The settings shown by the rows of stored types.
bool shown_for_stored(t_atom_long type, t_symbol *col) {
    static const char *const blob[] = {"parameter_shortname", "parameter_longname",  "parameter_order",
                                       "parameter_mval",      "parameter_invisible", "parameter_initial_enable",
                                       "parameter_initial"};
    static const char *const file[] = {"parameter_longname", "parameter_order", "parameter_mval",
                                       "parameter_initial_enable", "parameter_initial"};
    // A Blob row shows two settings that a File row does not: the short name and the visibility.
    // Other types get false, so callers have to handle numeric rows before they ask.
    if (type == PARAM_TYPE_BLOB) {
        for (const char *n : blob)
            if (col == S(n)) return true;
    } else if (type == PARAM_TYPE_FILE) {
        for (const char *n : file)
            if (col == S(n)) return true;
    }
    return false;
}

// The entry count of a dictionary value, with the rule of "pattrstorage"
// owners (their slots are counted).
t_atom_long entries_of(t_param_object *p, t_object *d, bool storage_rule) {
    // The outer dictionary of such an owner is a wrapper, so counting its own keys would not give
    // the number of stored slots. The count is taken from "slots" inside "pattrstorage"; if either
    // level is missing, the answer is 0.
    if (storage_rule && p->owner && object_classname(p->owner) == S("pattrstorage")) {
        t_object *ps = nullptr, *slots = nullptr;
        if (dictionary_getdictionary(d, S("pattrstorage"), &ps) != ZAM_ERR_NONE || !ps) return 0;
        if (dictionary_getdictionary(ps, S("slots"), &slots) != ZAM_ERR_NONE || !slots) return 0;
        return dictionary_getentrycount(slots);
    }
    return dictionary_getentrycount(d);
}

bool is_dictionary(const t_atom *a) {
    // The atom type is tested before the object is fetched, and the object before its class name
    // is asked for, so numbers, symbols and null objects drop out early.
    return atom_gettype(a) == A_OBJ && atom_getobj(a) &&
           object_classname(static_cast<t_object *>(atom_getobj(a))) == S("dictionary");
}

std::string atoms_text(t_atom_long ac, t_atom *av) {
    t_atom_long size = 0;
    char *text = nullptr;
    std::string out;
    // With size 0 and a null pointer, atom_gettext allocates the text itself. It is copied into
    // the string before being freed, so the caller has nothing to release. A failed conversion
    // gives an empty string.
    if (atom_gettext(ac, av, &size, &text, 0) == ZAM_ERR_NONE && text) out = text;
    if (text) sysmem_freeptr(text);
    return out;
}

// ---- The viewer box's answers. ----

void *windata_getcelltext(t_param_hub_windata *, t_symbol *col, void *row, char *buf, t_atom_long size) {
    // The text goes into the caller's buffer; the return value is null on every path and carries
    // no information. Numeric rows are answered first and completely. What follows the numeric
    // branch deals with stored types, where many cells are blank.
    t_param_object *p = row_param(row);
    if (!p || !col || !buf || size <= 0) return nullptr;
    const Syms &y = syms();
    if (numeric_row(p)) {
        if (col == y.parameter_type) copy_out(label_of(kTypes, type_of(p)), buf, size);
        else if (col == y.parameter_modmode) copy_out(label_of(kModModes, p->parameter_modmode), buf, size);
        else if (col == y.parameter_invisible) copy_out(label_of(kVisibility, p->parameter_invisible), buf, size);
        else if (col == y.parameter_unitstyle) copy_out(label_of(kUnitStyles, p->parameter_unitstyle), buf, size);
        else if (col != S("tool")) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            // The columns without a label table share this path: the column name is the attribute
            // name, so the value is read by it and turned into text. If the read fails or gives
            // nothing, the buffer is left as it was.
            if (object_attr_getvalueof(p, col, &ac, &av) == ZAM_ERR_NONE && ac > 0 && av)
                copy_out(atoms_text(ac, av).c_str(), buf, size);
            // The attribute read started from a null pointer, so the atoms were allocated for this
            // call and have to be freed here, even if the read reported an error.
            if (av) sysmem_freeptr(av);
        }
        return nullptr;
    }
    if (col == y.parameter_type) {
        copy_out(label_of(kTypes, type_of(p)), buf, size);
        return nullptr;
    }
    // This test has to come before the visibility test below. A File row does not show its
    // visibility and leaves here with a blank cell, while a Blob row passes and gets its label.
    if (!shown_for_stored(type_of(p), col)) {
        copy_out("", buf, size);
        return nullptr;
    }
    if (col == y.parameter_invisible) {
        copy_out(label_of(kVisibility, p->parameter_invisible), buf, size);
        return nullptr;
    }
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(p, col, &ac, &av);
    // A stored parameter without a value shows the word "empty", which sets it apart from a cell
    // that does not apply to the row and is blank.
    if (ac <= 0 || !av) {
        copy_out("empty", buf, size);
    } else if (is_dictionary(av)) {
        // A dictionary is shown by its size and not by its content: 1 gives "1 entry", 0 gives "0
        // entries" and 5 gives "5 entries".
        const t_atom_long n = entries_of(p, static_cast<t_object *>(atom_getobj(av)), true);
        char text[64];
        if (n == 1) std::snprintf(text, sizeof text, "1 entry");
        else std::snprintf(text, sizeof text, "%ld entries", static_cast<long>(n));
        copy_out(text, buf, size);
    } else {
        copy_out(atoms_text(ac, av).c_str(), buf, size);
    }
    if (av) sysmem_freeptr(av);
    return nullptr;
}

void *windata_getcellvalue(t_param_hub_windata *, t_symbol *col, void *row, t_atom_long *count, t_atom *out) {
    t_param_object *p = row_param(row);
    // On entry the count holds the room in the output array, and on a successful answer it becomes
    // the number of atoms written. Without room for at least one atom nothing is written.
    if (!p || !col || !count || !out || *count <= 0) return nullptr;
    const Syms &y = syms();
    const char *label = nullptr;
    if (col == y.parameter_type) label = label_of(kTypes, type_of(p));
    else if (col == y.parameter_unitstyle) label = label_of(kUnitStyles, p->parameter_unitstyle);
    else if (col == y.parameter_modmode) label = label_of(kModModes, p->parameter_modmode);
    else if (col == y.parameter_invisible) label = label_of(kVisibility, p->parameter_invisible);
    if (label) {
        // The four label columns answer with the label as a symbol and not with the stored number.
        // It is the same form that windata_setvalue accepts back for them, where index_of turns
        // the label into the number again.
        atom_setsym(out, S(label));
        *count = 1;
        return nullptr;
    }
    if (!numeric_row(p) && !shown_for_stored(type_of(p), col)) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(p, col, &ac, &av);
    if (!numeric_row(p) && (ac <= 0 || !av)) {
        atom_setsym(out, S("empty"));
        *count = 1;
    } else if (!numeric_row(p) && is_dictionary(av)) {
        char text[64];
        std::snprintf(text, sizeof text, "%ld entries",
                      static_cast<long>(entries_of(p, static_cast<t_object *>(atom_getobj(av)), false)));
        atom_setsym(out, S(text));
        *count = 1;
    } else if (ac > 0 && av) {
        // Copies no more than the caller has room for. With 3 atoms in the attribute and room for
        // 2, the first 2 are copied and the count becomes 2.
        const t_atom_long n = ac < *count ? ac : *count;
        for (t_atom_long i = 0; i < n; ++i) out[i] = av[i];
        *count = n;
    }
    if (av) sysmem_freeptr(av);
    return nullptr;
}

// Step 4 of the editable rule: by the row's kind.
bool editable_by_kind(t_param_object *p, t_symbol *col) {
    const Syms &y = syms();
    // A numeric row accepts edits in whichever column is asked about. Blob and File rows name
    // their few editable columns, and a File row lacks the visibility. The text colour uses the
    // same rule, so grey text and refused edits agree.
    if (numeric_row(p)) return true;
    if (type_of(p) == PARAM_TYPE_BLOB)
        return col == y.parameter_mval || col == y.parameter_invisible || col == y.parameter_initial_enable ||
               col == y.parameter_initial;
    if (type_of(p) == PARAM_TYPE_FILE)
        return col == y.parameter_mval || col == y.parameter_initial_enable || col == y.parameter_initial;
    return false;
}

t_atom_long windata_getcelleditable(t_param_hub_windata *, t_symbol *col, void *row) {
    t_param_object *p = row_param(row);
    if (!p) return 0;
    const Syms &y = syms();
    // The order of the tests is the rule. Both names and the order number stay editable even for a
    // read-only parameter, so they come before the read-only test. The type comes next because its
    // own enable attribute decides it, and the row's kind settles the rest.
    if (col == y.parameter_longname || col == y.parameter_shortname || col == y.parameter_order) return 1;
    if (readonly(p)) return 0;
    if (col == y.parameter_type) return attr_long(p, y.parameter_type_enable) != 0;
    return editable_by_kind(p, col) ? 1 : 0;
}

void *windata_getcelltextcolor(t_param_hub_windata *, t_symbol *col, void *row, t_jrgba *c) {
    t_param_object *p = row_param(row);
    if (!p || !c) return nullptr;
    const Syms &y = syms();
    static const t_jrgba grey{0.5, 0.5, 0.5, 1.0};
    // Leaving the colour untouched keeps the one the caller put there. The long name turns dark
    // blue when the names are linked, which is why a change of "parameter_linknames" makes
    // modified redraw the long name's cell.
    if (col == y.parameter_longname) {
        if (p->parameter_linknames) *c = t_jrgba{0.2, 0.2, 0.5, 1.0};
        return nullptr;
    }
    if (col == y.parameter_shortname || col == y.parameter_order) return nullptr;
    // From here the tests follow those of windata_getcelleditable: a cell that refuses editing is
    // drawn grey. A change to one of the two functions needs the same change in the other.
    if (readonly(p)) *c = grey;
    else if (col == y.parameter_type) {
        if (attr_long(p, y.parameter_type_enable) == 0) *c = grey;
    } else if (!editable_by_kind(p, col)) {
        *c = grey;
    }
    return nullptr;
}

// Fills the caller's array with the labels and builds one flag byte per entry that tells whether
// it can be chosen. The last argument can shorten the menu, and 0 gives an empty one.
template <size_t N>
void put_menu(const char *const (&labels)[N], t_atom_long *count, t_atom *out, char **enabled,
              const bool (&on)[N], size_t n = N) {
    const t_atom_long room = *count;
    // The smaller of the menu's length and the caller's room. With 11 unit styles and room for 8,
    // 8 entries and 8 flags are written and the count becomes 8.
    const t_atom_long k = static_cast<t_atom_long>(n) < room ? static_cast<t_atom_long>(n) : room;
    char *flags = k > 0 ? static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(k))) : nullptr;
    for (t_atom_long i = 0; i < k; ++i) {
        atom_setsym(out + i, S(labels[i]));
        if (flags) flags[i] = on[i] ? 1 : 0;
    }
    *count = k;
    // The flags pass to the caller, who then owns them. If the caller did not ask for them they
    // are released here, as nothing else holds the pointer.
    if (enabled) *enabled = flags;
    else sysmem_freeptr(flags);
}

// The positions are the commands: choosing an entry sends its index to tool_action, whose cases 0,
// 2 and 3 match these lines. The "-" at index 1 is a separator and has no case. Moving an entry
// means renumbering the cases.
const char *const kTools[] = {"Reveal in Patcher", "-", "Set to Initial Value", "Update Initial Value"};

void *windata_getcellmenu(t_param_hub_windata *, t_symbol *col, void *row, t_atom_long *count, t_atom *out,
                          char **enabled) {
    t_param_object *p = row_param(row);
    if (!p || !count || !out) return nullptr;
    const Syms &y = syms();
    if (col == y.parameter_unitstyle) {
        bool on[11];
        for (bool &b : on) b = true;
        put_menu(kUnitStyles, count, out, enabled, on);
    } else if (col == y.parameter_type) {
        // The enable attribute has levels. At 0 the menu is empty; at 1 Float, Int and Enum can be
        // chosen; above 1 Blob can be chosen too. File is listed but cannot be chosen at any
        // level.
        const t_atom_long te = attr_long(p, y.parameter_type_enable);
        const bool on[5] = {true, true, true, te > 1, false};
        put_menu(kTypes, count, out, enabled, on, te == 0 ? 0 : 5);
    } else if (col == y.parameter_modmode) {
        // Unipolar, Bipolar and Additive can be chosen for Float rows only. An Int or Enum row can
        // choose "None" and "Absolute".
        const bool f = type_of(p) == PARAM_TYPE_FLOAT;
        const bool on[5] = {true, f, f, f, true};
        put_menu(kModModes, count, out, enabled, on);
    } else if (col == y.parameter_invisible) {
        // "Automated and Stored" can be chosen for numeric rows only; Blob and File rows are left
        // with "Stored Only" and "Hidden".
        const bool on[3] = {numeric_row(p), true, true};
        put_menu(kVisibility, count, out, enabled, on);
    } else if (col == S("tool")) {
        const bool on[4] = {true, false, p->parameter_initial != nullptr, !readonly(p)};
        put_menu(kTools, count, out, enabled, on);
    }
    return nullptr;
}

void *windata_rowcomponent(t_param_hub_windata *, t_symbol *col, void *, t_atom_long *kind, t_atom_long *options) {
    const Column *c = column_named(col);
    // Both outputs are optional. An unknown column answers 0 for the kind, and only the tool
    // column sets options.
    if (kind) *kind = c ? c->component : 0;
    if (options) *options = c && c->write == kTool ? 13 : 0;
    return nullptr;
}

// The owner's box: "#B" in the owner's obex.
t_object *owner_box(t_param_object *p) {
    t_object *box = nullptr;
    if (p->owner) object_obex_lookup(p->owner, S("#B"), &box);
    return box;
}

void tool_action(t_param_object *p, t_atom_long index) {
    const Syms &y = syms();
    switch (index) {
    case 0:
        // The show call takes an array of objects, so the address of the single box is passed with
        // a count of 1. Without a box nothing happens.
        if (t_object *box = owner_box(p)) object_show(1, &box);
        break;
    case 2:
        // The initial value has to be switched on and present, and the parameter needs an owner.
        // The atoms then go to the owner's value attribute and not to the parameter object, so the
        // owner takes the value through its own setter.
        if (p->parameter_initial_enable && p->parameter_initial && p->owner) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            atomarray_getatoms(p->parameter_initial, &ac, &av);
            object_attr_setvalueof(p->owner, y.valueof, ac, av);
        }
        break;
    case 3:
        if (!p->owner) break;
        // With the initial value already switched on, the current value is taken over as the new
        // one. Otherwise this step only switches the setting on through its attribute.
        if (p->parameter_initial_enable) object_parameter_current_to_initial(p->owner);
        else object_attr_setlong(p, y.parameter_initial_enable, 1);
        break;
    case 5: post("reinherit: not yet implemented"); break;
    default: break;
    }
}

// One function serves every column, since each "_setvalue" message is registered to it and the
// column's write kind picks the setter. It does not redraw anything itself; the table changes when
// the hub's "param_modify" arrives in windata_notify.
void *windata_setvalue(t_param_hub_windata *, t_symbol *col, void *row, t_atom_long ac, t_atom *av) {
    t_param_object *p = row_param(row);
    const Column *c = column_named(col);
    if (!p || !c) return nullptr;
    const bool first = ac > 0 && av;
    switch (c->write) {
    // Without an atom the index is -1, which matches no case in tool_action, so an empty message
    // does nothing. The other kinds treat an empty message as a value: 0, 0.0, an empty symbol or
    // an empty list.
    case kTool: tool_action(p, first ? atom_getlong(av) : -1); break;
    case kLong: object_attr_setlong(p, col, first ? atom_getlong(av) : 0); break;
    case kFloat: object_attr_setfloat(p, col, first ? atom_getfloat(av) : 0.0); break;
    case kSymbol: object_attr_setsym(p, col, first && atom_getsym(av) ? atom_getsym(av) : S("")); break;
    case kAtoms: object_attr_setvalueof(p, col, ac, av); break;
    case kTypeMenu: object_attr_setlong(p, col, index_of(kTypes, first ? atom_getsym(av) : nullptr, 0)); break;
    case kModMenu: object_attr_setlong(p, col, index_of(kModModes, first ? atom_getsym(av) : nullptr, 0)); break;
    case kVisMenu: object_attr_setlong(p, col, index_of(kVisibility, first ? atom_getsym(av) : nullptr, 0)); break;
    // An unknown label falls back to 10, which is "Native (Type-based)", the last unit style. The
    // other three menus fall back to 0, their first entry.
    case kUnitMenu: object_attr_setlong(p, col, index_of(kUnitStyles, first ? atom_getsym(av) : nullptr, 10)); break;
    }
    return nullptr;
}

// The column named by the "info" pair answers as the units pair does, for
// "parameter_info".
void *windata_info_setvalue(t_param_hub_windata *, t_symbol *, void *row, t_atom_long ac, t_atom *av) {
    if (t_param_object *p = row_param(row))
        object_attr_setsym(p, syms().parameter_info, ac > 0 && av && atom_getsym(av) ? atom_getsym(av) : S(""));
    return nullptr;
}

void *windata_getrowobject(t_param_hub_windata *, void *row) { return row; }

void *windata_selectedrow(t_param_hub_windata *, void *row) {
    t_param_object *p = row_param(row);
    if (p && p->owner) {
        // The call takes an array, so the owner is copied into a local whose address can be passed
        // as an array of one.
        t_object *o = p->owner;
        object_show_ifvisible(1, &o);
    }
    return nullptr;
}

// The hub's order: lower "parameter_order" first, equal orders by long name.
bool order_before(t_param_object *a, t_param_object *b) {
    // For example, order 1 comes before order 2 whatever the names are, while two parameters of
    // order 1 named "Cutoff" and "Attack" are listed with "Attack" first. The names are compared
    // byte by byte, so upper case sorts before lower case.
    if (a->parameter_order != b->parameter_order) return a->parameter_order < b->parameter_order;
    return std::strcmp(a->parameter_longname->s_name, b->parameter_longname->s_name) < 0;
}

t_atom_long windata_order_sort(void *a, void *b) {
    // Uses the direction that windata_sortdata stored last, so that message has to arrive before a
    // sort begins. make_table ties this comparison to the order column alone.
    const bool before = order_before(row_param(a), row_param(b));
    return s_sortrec.p_fwd ? before : !before;
}

void *windata_sortdata(t_param_hub_windata *, t_symbol *, t_privatesortrec *rec) {
    // The record is copied by value, so it stays usable after the caller's own record is gone. A
    // null record keeps the previous direction.
    if (rec) s_sortrec = *rec;
    return nullptr;
}

// The table model asks for clues with C strings and char flags: the header
// clue (column, mouse kind, &name, &text, &ismessage), the cell clue
// (column name, row, &name, &text, &ismessage, &textkind).  Both answer the
// clue class and the column's name as the element to look up.
void *windata_columnclue(t_param_hub_windata *, t_jcolumn *col, t_atom_long, char **name, char **text,
                         char *ismessage) {
    if (name) *name = S("paramswindow")->s_name;
    if (text) *text = col ? jcolumn_getname(col)->s_name : S("")->s_name;
    if (ismessage) *ismessage = 1;
    return nullptr;
}

void *windata_cellclue(t_param_hub_windata *, t_symbol *col, void *, char **name, char **text, char *ismessage,
                       char *textkind) {
    if (name) *name = S("paramswindow")->s_name;
    if (text) *text = col ? col->s_name : S("")->s_name;
    if (ismessage) *ismessage = 1;
    if (textkind) *textkind = 0;
    return nullptr;
}

void *windata_tool_paint(t_param_hub_windata *x, t_object *view, t_symbol *, void *row, double w, double,
                         t_atom_long) {
    t_param_object *p = row_param(row);
    t_jgraphics *g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!p || !g) return nullptr;
    // A bogus parameter gets a grey dot instead of the blue-green one, in line with its row being
    // disabled in the table.
    t_jrgba fill = p->parameter_bogus ? t_jrgba{0.5, 0.5, 0.5, 1.0} : t_jrgba{61 / 255.0, 164 / 255.0, 181 / 255.0, 1.0};
    jgraphics_set_source_jrgba(g, &fill);
    jgraphics_set_line_width(g, 3);
    // The dot is 13 wide and is placed by the column's width in both directions. The tool column
    // is 21 wide, so the offset is 10.5 - 8 = 2.5 from the left and also from the top.
    jgraphics_ellipse(g, w / 2 - 8, w / 2 - 8, 13, 13);
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    // The letter is laid out at the first paint and kept in the box, so later rows and repaints
    // only draw it. If the layout cannot be made the field stays null and the next paint tries
    // again. windata_free destroys it.
    if (!x->glyph) {
        t_jtextlayout *layout = jtextlayout_withbgcolor(g, &fill);
        t_jfont *font = jfont_create("Arial", 1, 1, 10);
        if (layout && font) {
            jtextlayout_set(layout, "p", font, w / 2 - 5, w / 2 - 10, 20, 20, 9,
                            JGRAPHICS_TEXTLAYOUT_NOWRAP);
            t_jrgba white{1, 1, 1, 1};
            jtextlayout_settextcolor(layout, &white);
        }
        if (font) jfont_destroy(font);
        x->glyph = layout;
    }
    if (x->glyph) jtextlayout_draw(static_cast<t_jtextlayout *>(x->glyph), g);
    return nullptr;
}

// The decided rule for every occasion: Float, Int and Enum rows are numeric.
t_atom_long numeric_for(t_param_object *p) { return numeric_row(p) ? 1 : 0; }

void evaluate_all(t_param_hub_windata *x) {
    if (!x->dv) return;
    // Goes through the rows by index and turns each index into the row's parameter. It is needed
    // when the state of many rows may be out of date at once: after changes from other threads,
    // and when the dataview becomes visible or hidden.
    const t_atom_long n = jdataview_getnumrows(x->dv);
    for (t_atom_long i = 0; i < n; ++i)
        if (auto *p = row_param(jdataview_id2row(x->dv, i))) param_hub_windata_enable_cells(x->dv, p, numeric_for(p));
}

bool sorted_by(t_param_hub_windata *x, t_symbol *name) {
    const t_atom_long id = jdataview_getsortcolumn(x->dv);
    // An id of 0 or below is taken as no sort column, and the name is then not looked up.
    return id > 0 && jdataview_id2colname(x->dv, id) == name;
}

// Brings the table up to date after changes announced on other threads:
// every cell redrawn, every row's cells evaluated, sorted again.
void windata_pending(t_param_hub_windata *x) {
    // The mark is taken and cleared in one step before the work starts. A change that arrives
    // during the update sets it again and queues another run, so it is not lost. Several changes
    // before one run are covered by a single update.
    if (x->pending.exchange(0) == 0 || !x->dv) return;
    jdataview_redrawcell(x->dv, nullptr, nullptr);
    evaluate_all(x);
    param_hub_windata_resort(x);
}

// Updates only what a change can affect, unlike windata_pending, which does the whole table. It
// runs on the main thread, and the caller has already checked that the dataview exists.
void modified(t_param_hub_windata *x, t_param_object *p, t_symbol *name) {
    const Syms &y = syms();
    if (name == y.parameter_bogus) {
        jdataview_enablerow(x->dv, p, p->parameter_bogus == 0);
    } else if (name == y.parameter_linknames) {
        jdataview_redrawcell(x->dv, y.parameter_longname, p);
    } else if (name == y.parameter_type || name == y.parameter_modmode || name == y.parameter_initial_enable ||
               name == y.parameter_unitstyle) {
        // These four settings decide whether other cells of the row can be used, so the row's
        // cells are evaluated again. Choosing the "Custom" unit style, for instance, enables the
        // custom units cell.
        param_hub_windata_enable_cells(x->dv, p, numeric_for(p));
    } else if (name) {
        jdataview_redrawcell(x->dv, name, p);
    }
    // A resort is needed only when the changed setting is the one the table is sorted by; a change
    // in another column cannot move the row.
    if (name && sorted_by(x, name)) param_hub_windata_resort(x);
}

void *windata_notify(t_param_hub_windata *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    if (msg == S("param_modify")) {
        if (!systhread_ismainthread()) {
            // Marked only: the queue element updates the table on the main thread.
            x->pending.store(1);
            // The mark is set before the queue element, so the update finds it when it runs. The
            // queue element can still be null, because the box exists before windata_new creates
            // it.
            if (x->pending_qelem) qelem_set(x->pending_qelem);
            return nullptr;
        }
        // The message carries an array of two pointers: the parameter object first, then the
        // symbol of the changed attribute.
        auto **record = static_cast<void **>(data);
        if (record && record[0] && x->dv)
            modified(x, row_param(record[0]), static_cast<t_symbol *>(record[1]));
        return nullptr;
    }
    if (msg == S("param_add")) {
        if (data && x->dv) {
            jdataview_addrow(x->dv, data);
            // A new row takes its enabled state from the parameter right away, and the table is
            // sorted again so the row does not stay at the place where it was added.
            jdataview_enablerow(x->dv, data, row_param(data)->parameter_bogus == 0);
            param_hub_windata_resort(x);
        }
        return nullptr;
    }
    if (msg == S("param_remove")) {
        if (data && x->dv) jdataview_deleterow(x->dv, data);
        return nullptr;
    }
    if (msg == S("visibilitychanged") && sender == x->dv) {
        evaluate_all(x);
        return nullptr;
    }
    if (msg == S("free")) {
        if (sender) object_detach_byptr(x, sender);
        // The dataview can be freed before the box. Clearing the pointer makes the other
        // functions, which test it, skip their work, and keeps windata_free from freeing it a
        // second time.
        if (sender == x->dv) x->dv = nullptr;
        return nullptr;
    }
    // Messages not handled above go on to the box's standard handling, which would otherwise not
    // see them.
    jbox_notify(&x->box, s, msg, sender, data);
    return nullptr;
}

void *windata_newpatcherview(t_param_hub_windata *x, t_object *view) {
    if (x->dv) jdataview_patchervis(x->dv, view);
    return nullptr;
}

void *windata_freepatcherview(t_param_hub_windata *x, t_object *view) {
    if (x->dv) jdataview_patcherinvis(x->dv, view);
    return nullptr;
}

t_zam_err windata_setrgba(t_param_hub_windata *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    // The standard colour setter stores the value and the redraw makes it visible at once.
    // add_rgba installs this setter for both row colours.
    const t_zam_err err = jgraphics_attr_setrgba(&x->box.b_ob, attr, argc, argv);
    jbox_redraw(&x->box);
    return err;
}

t_zam_err windata_getdv(t_param_hub_windata *x, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    // atom_alloc uses the caller's storage or provides it, so it has to succeed before the atom is
    // written. The value can be a null object when the table could not be made or is already gone.
    if (!argc || !argv || atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setobj(*argv, x->dv);
    return ZAM_ERR_NONE;
}

void make_table(t_param_hub_windata *x) {
    t_jdataview *dv = jdataview_new();
    x->dv = dv;
    if (!dv) return;
    // Makes the box the client of the dataview, which then asks it for texts, values, menus and
    // colours through the messages registered in param_hub_window_init.
    jdataview_setclient(dv, &x->box.b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    // Colours and row height come from the box's attributes, so the dictionary has to be processed
    // before this function runs.
    jdataview_setrowcolor1(dv, &x->brgba);
    jdataview_setrowcolor2(dv, &x->frgba);
    jdataview_setheight(dv, static_cast<t_atom_long>(x->rowheight));
    jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
    t_jrgba select{0.8, 0.8, 0.0, 0.5};
    jdataview_setselectcolor(dv, &select);
    jdataview_setautosizerightcolumn(dv, 1);
    for (const Column &c : kColumns) {
        t_jcolumn *col = jdataview_addcolumn(dv, S(c.name), nullptr, 0);
        if (!col) continue;
        jcolumn_setlabel(col, S(c.label));
        // A 0 leaves the dataview's default in place. The test is for non-zero, so the -1 in the
        // "Value" column is passed on as its maximum width.
        if (c.width) jcolumn_setwidth(col, c.width);
        if (c.lo) jcolumn_setminwidth(col, c.lo);
        if (c.hi) jcolumn_setmaxwidth(col, c.hi);
        jcolumn_setsortable(col, c.write != kTool);
        if (c.numeric) jcolumn_setnumeric(col, 1);
        // The order column needs its own comparison so that equal numbers fall back to the long
        // name. The direction reaches that comparison through windata_sortdata.
        if (std::strcmp(c.name, "parameter_order") == 0) jcolumn_setcustomsort(col, S("order_sort"));
        if (c.hideable) jcolumn_sethideable(col, 1);
        if (!c.visible) jcolumn_setvisible(col, 0);
        if (c.textcolor) jcolumn_setcelltextcolormsg(col, S("getcelltextcolor"));
        jcolumn_setcellcluemsg(col, S("cellclue"));
        // The message names are built from the column name without its prefix: "parameter_range"
        // gives "range_rowcomponent" and "range_setvalue". They must match the method names that
        // param_hub_window_init registers.
        const std::string base = c.write == kTool ? "tool" : std::string(c.name + std::strlen("parameter_"));
        jcolumn_setrowcomponentmsg(col, S((base + "_rowcomponent").c_str()));
        jcolumn_setvaluemsg(col, S((base + "_setvalue").c_str()), nullptr, nullptr);
        if (c.write == kTool) jcolumn_setcustompaint(col, S("tool_paint"));
    }
    // Registers the box as a listener of the dataview. This is how "visibilitychanged" and "free"
    // from the dataview reach windata_notify.
    object_attach_byptr_register(&x->box.b_ob, dv, S("nobox"));
}

void *windata_new(t_symbol *, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !s_windata_class) return nullptr;
    auto *x = static_cast<t_param_hub_windata *>(object_alloc(s_windata_class));
    if (!x) return nullptr;
    // The pointers are cleared before jbox_new because a failure there frees the object, and
    // windata_free decides by these fields what it has to release.
    x->dv = nullptr;
    x->glyph = nullptr;
    x->pending.store(0);
    x->pending_qelem = nullptr;
    x->brgba = t_jrgba{1, 1, 1, 1};
    x->frgba = t_jrgba{0.95, 0.95, 0.95, 1};
    x->rowheight = 18;
    if (jbox_new(&x->box, 0x47, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->box.b_ob, &x->box.b_ob);
    // Runs after the defaults above, so values in the dictionary replace them, and before
    // make_table, which passes the colours and the row height to the dataview.
    attr_dictionary_process(x, d);
    x->pending_qelem = qelem_new(x, as_method(windata_pending));
    make_table(x);
    jbox_ready(&x->box);
    return x;
}

void windata_free(t_param_hub_windata *x) {
    // The queue element goes first, so no waiting update can run on a table that is being taken
    // down.
    if (x->pending_qelem) qelem_free(x->pending_qelem);
    x->pending_qelem = nullptr;
    if (x->dv) {
        // The box stops listening before it frees the dataview, so the "free" message of the
        // dataview does not come back to windata_notify during the teardown.
        object_detach_byptr(&x->box.b_ob, x->dv);
        object_free(x->dv);
    }
    x->dv = nullptr;
    if (x->glyph) jtextlayout_destroy(static_cast<t_jtextlayout *>(x->glyph));
    x->glyph = nullptr;
    jbox_free(&x->box);
}

void add_rgba(t_class *c, const char *name, size_t offset) {
    // The attribute maps four doubles starting at the offset, which fits the four components of a
    // colour struct.
    t_object *a = attr_offset_array_new(name, S("float64"), 4, 0, nullptr, as_method(windata_setrgba), 0,
                                        static_cast<t_atom_long>(offset));
    class_addattr(c, a);
    class_attr_addattr_parse(c, name, "paint", S("long"), 0, "1");
}

// ---- The window object. ----

void save_rect(t_param_hub_window *w) {
    t_object *view = w->patcher ? jpatcher_get_firstview(w->patcher) : nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The shared rectangle changes only if the view gives at least four numbers. A missing view or
    // a failed read keeps the previous place.
    if (view && object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4)
        for (int i = 0; i < 4; i++) s_rect[i] = atom_getfloat(av + i);
    if (av) sysmem_freeptr(av);
}

void *window_notify(t_param_hub_window *w, t_symbol *, t_symbol *msg, void *sender, void *) {
    // The user closed the window, so the patcher is going away by itself and the window object has
    // to follow. Other senders and messages are ignored.
    if (msg == S("free") && sender && sender == w->patcher) {
        // The rectangle is read from the patcher's view, so this has to happen before the patcher
        // pointer is cleared below.
        save_rect(w);
        object_detach_byptr(w, w->patcher);
        if (w->viewer && w->hub) object_detach_byptr(w->viewer, w->hub);
        // The three pointers are cleared before the window object is freed. window_free then finds
        // no patcher and no viewer, and does not free the patcher that is already being freed.
        w->patcher = nullptr;
        w->viewer = nullptr;
        w->view = nullptr;
        object_free(w);
    }
    return nullptr;
}

void *window_getviewer(t_param_hub_window *w, t_object **out) {
    if (out) *out = w->viewer;
    return nullptr;
}

void *window_getpatcherview(t_param_hub_window *w) { return w->view; }

void *window_updatecommand(t_param_hub_window *w, t_symbol *cmd, t_atom_long *flag) {
    if (flag) *flag = 1;
    // The answer is a truth value, widened to pointer size to fit the method's return type.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(object_commandenabled(w, cmd)));
}

void window_free(t_param_hub_window *w) {
    // This is the path for a window freed while its patcher still exists. When the patcher went
    // first, window_notify has cleared the pointers and nothing is left to do here.
    if (w->viewer) object_detach_byptr(w, w->viewer);
    if (w->patcher) {
        if (w->viewer && w->hub) object_detach_byptr(w->viewer, w->hub);
        object_detach_byptr(w, w->patcher);
        t_object *p = w->patcher;
        // The window is detached and its pointers are cleared before the patcher is freed, so the
        // patcher's "free" message cannot lead window_notify to free this object again.
        w->patcher = nullptr;
        w->viewer = nullptr;
        object_free(p);
    }
}

void build_patcher(t_param_hub_window *w, const char *title) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"",
                  s_rect[0], s_rect[1], s_rect[2], s_rect[3], title, 1.0, 1.0, 1.0, 1.0);
    // The finished text is passed as an argument and not as the format, so a percent sign in the
    // device's name is not read as a conversion.
    t_dictionary *d = dictionary_sprintf("%s", text);
    if (!d) return;
    t_atom a;
    atom_setobj(&a, d);
    w->patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    // The dictionary is only needed while the patcher is created, and is freed whether or not that
    // succeeded.
    object_free(d);
    if (!w->patcher) return;
    object_attr_setlong(w->patcher, S("locked"), 1);
    object_attr_setlong(w->patcher, S("enablehscroll"), 0);
    object_attr_setlong(w->patcher, S("enablevscroll"), 0);
    // Listening to the patcher is what lets window_notify learn that the user has closed it.
    object_attach_byptr_register(w, w->patcher, S("nobox"));
    // The viewer box starts at the top left corner and has the size of the stored window
    // rectangle, so it fills the window. Its row height of 18 repeats the default in windata_new.
    w->viewer = newobject_sprintf(w->patcher,
                                  "@zamclass param_hub_windata @patching_rect %.6f %.6f %.6f %.6f @fontname Arial"
                                  "\t\t@fontsize 12. @rowheight 18.",
                                  0.0, 0.0, s_rect[2], s_rect[3]);
    if (w->viewer) object_attach_byptr_register(w, w->viewer, S("nobox"));
    object_method(w->patcher, S("vis"));
    // The view is asked for after the patcher has been told to show itself. window_getpatcherview
    // hands it out later, when the window is to be brought forward.
    w->view = jpatcher_get_firstview(w->patcher);
    if (w->view) object_attr_setobj(w->view, S("owner"), &w->ob);
}

// The form that defer calls: it takes a symbol and atoms, which are not used here.
void *bring_forward(t_object *view, t_symbol *, short, t_atom *) {
    object_method(view, S("vis"));
    return nullptr;
}

} // namespace

extern "C" {

// Returns the shared array itself and not a copy, so a caller that writes to it sets the place of
// the next window.
double *param_hub_window_rect(void) { return s_rect; }

t_param_hub_window *param_hub_window_new(t_object *hubobj) {
    auto *hub = reinterpret_cast<t_param_hub *>(hubobj);
    if (!s_window_class || !hub) return nullptr;
    auto *w = static_cast<t_param_hub_window *>(object_alloc(s_window_class));
    if (!w) return nullptr;
    w->patcher = w->view = w->viewer = nullptr;
    w->hub = nullptr;
    t_symbol *name = hub->owner ? object_attr_getsym(hub->owner, S("name")) : nullptr;
    char title[256];
    // The inner double quotes keep the title together as one value when build_patcher's text is
    // parsed. A hub owned by "Synth" gives "Parameter Objects in 'Synth'"; without an owner or a
    // name the single quotes stay empty.
    std::snprintf(title, sizeof title, "\"Parameter Objects in '%s'\"", name ? name->s_name : "");
    build_patcher(w, title);
    w->hub = hub;
    // The viewer, not the window, listens to the hub, so "param_add", "param_remove" and
    // "param_modify" go straight to windata_notify. window_notify and window_free undo this link.
    if (w->viewer) object_attach_byptr_register(w->viewer, hub, S("nobox"));
    return w;
}

void param_hub_window_addsomerows(t_param_hub_window *w, t_atom_long count, t_object **rows) {
    // Without a viewer, for example when the patcher could not be built, the rows are dropped.
    if (w && w->viewer) param_hub_windata_addsomerows(reinterpret_cast<t_param_hub_windata *>(w->viewer), count, rows);
}

void param_hub_windata_addsomerows(t_param_hub_windata *x, t_atom_long count, t_object **rows) {
    if (!x || !x->dv || count <= 0 || !rows) return;
    // The rows are added in one call, and their enabled states are set one by one afterwards. An
    // empty list or a missing dataview returns before this.
    jdataview_addrows(x->dv, count, reinterpret_cast<void **>(rows));
    for (t_atom_long i = count - 1; i >= 0; --i) {
        t_param_object *p = row_param(rows[i]);
        if (!p) continue;
        const bool on = p->parameter_bogus == 0;
        jdataview_enablerow(x->dv, p, on);
        // The cells of a bogus parameter are not evaluated, since its whole row is switched off.
        if (on) param_hub_windata_enable_cells(x->dv, p, numeric_for(p));
    }
}

void param_hub_windata_enable_cells(t_jdataview *dv, t_param_object *p, t_atom_long numeric) {
    if (!dv || !p) return;
    const Syms &y = syms();
    const bool ro = readonly(p);
    // Most of the settings below need a numeric row that is not read-only, so the two conditions
    // are combined once.
    const bool e = numeric && !ro;
    // The limits below compare positions in kTypes: up to 1 means Float or Int, and up to 3 takes
    // in Enum and Blob but leaves File out. A writable Enum row (2), for example, gets its range,
    // steps and value enabled, but not its modulation mode, speed limit or defer cells.
    const t_atom_long type = type_of(p);
    auto set = [&](t_symbol *col, bool on) { jdataview_enablecell(dv, col, p, on ? 1 : 0); };
    set(y.parameter_type, attr_long(p, y.parameter_type_enable) != 0);
    set(y.parameter_initial_enable, !ro && type <= 3);
    set(y.parameter_initial,
        !ro && p->parameter_initial_enable && attr_long(p, y.parameter_initial_editable) != 0 && type <= 3);
    for (t_symbol *c : {y.parameter_range, y.parameter_unitstyle, y.parameter_exponent, y.parameter_steps}) set(c, e);
    set(y.parameter_units, e && p->parameter_unitstyle == PARAM_UNITSTYLE_CUSTOM);
    set(y.parameter_modmode, e && type <= 1);
    set(y.parameter_modrange, e && type <= 1 && p->parameter_modmode == PARAM_MOD_ABSOLUTE);
    set(y.parameter_mval, e && type <= 3);
    set(y.parameter_lval, e && type <= 3);
    set(y.parameter_speedlim, e && type <= 1);
    set(y.parameter_defer, e && type <= 1);
}

void param_hub_windata_resort(t_param_hub_windata *x) {
    if (x && x->dv) jdataview_resort(x->dv);
}

void param_hub_show_window(t_param_hub *hub) {
    if (!hub) return;
    // The window is built once per hub. Later calls take the lower branch and only bring the
    // existing one forward.
    if (!hub->window) {
        t_param_hub_window *w = param_hub_window_new(&hub->ob);
        if (!w) return;
        hub->window = &w->ob;
        object_attach_byptr_register(hub, w, S("nobox"));
        // The current data is loaded once and used through this local, so the test and the two
        // list calls work on the same record.
        t_param_hub_objectdata *cur = hub->current.load();
        if (cur && cur->params) {
            std::vector<t_object *> rows(static_cast<size_t>(linklist_getsize(cur->params)));
            if (!rows.empty())
                rows.resize(static_cast<size_t>(
                    linklist_makearray(cur->params, reinterpret_cast<void **>(rows.data()),
                                       static_cast<t_atom_long>(rows.size()))));
            param_hub_window_addsomerows(w, static_cast<t_atom_long>(rows.size()), rows.data());
        }
        return;
    }
    auto *view = static_cast<t_object *>(object_method(hub->window, S("getpatcherview")));
    if (!view) return;
    // A window that is already visible is brought forward a little later through defer; a hidden
    // one is shown at once.
    if (object_attr_getchar(view, S("visible"))) defer(view, as_method(bring_forward), nullptr, 0, nullptr);
    else object_method(view, S("vis"));
}

void param_hub_summon(t_object *x) {
    t_object *patcher = nullptr;
    object_obex_lookup(x, S("#P"), &patcher);
    if (!patcher) return;
    // The search starts at the outermost patcher, so an object in a nested patcher finds the hub
    // of the whole device. If there is none, the user gets an error message and no window opens.
    t_object *hub = parameter_get_hub_for_patcher(jpatcher_get_toppatcher(patcher), 0);
    if (!hub) {
        ouchstring("parameter: missing parameter hub.");
        return;
    }
    param_hub_show_window(reinterpret_cast<t_param_hub *>(hub));
}

void param_hub_window_init(void) {
    // Each class is guarded on its own, so the function can be called again without registering
    // anything twice, and a failure of the window class does not stop the viewer class from being
    // set up.
    if (!s_window_class) {
        t_class *c = class_new("param_hub_window", as_method(param_hub_window_new), as_method(window_free),
                               static_cast<t_atom_long>(sizeof(t_param_hub_window)), nullptr, A_CANT, 0);
        if (c) {
            class_addmethod(c, as_method(window_notify), "notify", A_CANT, 0);
            class_addmethod(c, as_method(window_getviewer), "getviewer", A_CANT, 0);
            class_addmethod(c, as_method(window_getpatcherview), "getpatcherview", A_CANT, 0);
            class_addmethod(c, as_method(window_updatecommand), "updatecommand", A_CANT, 0);
            class_register(S("nobox"), c);
            s_window_class = c;
        }
    }
    if (s_windata_class) return;
    t_class *c = class_new("param_hub_windata", as_method(windata_new), as_method(windata_free),
                           static_cast<t_atom_long>(sizeof(t_param_hub_windata)), nullptr, A_GIMME, 0);
    if (!c) return;
    // The box is created from a dictionary, which is what windata_new expects: it returns null if
    // its arguments hold none.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0x2000);
    // The dataview can be read through this attribute but not set, because the box owns it and
    // frees it.
    class_addattr(c, attribute_new("dv", S("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(windata_getdv), nullptr));
    add_rgba(c, "brgba", offsetof(t_param_hub_windata, brgba));
    add_rgba(c, "frgba", offsetof(t_param_hub_windata, frgba));
    class_addattr(c, attr_offset_new("rowheight", S("float64"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(t_param_hub_windata, rowheight))));
    class_addmethod(c, as_method(windata_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(windata_freepatcherview), "freepatcherview", A_CANT, 0);
    // Size changes of the container go straight to the dataview's own function and need no code in
    // the box.
    class_addmethod(c, as_method(jdataview_containersizechange), "containersizechange", A_CANT, 0);
    class_addmethod(c, as_method(windata_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(windata_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, as_method(windata_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, as_method(windata_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, as_method(windata_getcelleditable), "getcelleditable", A_CANT, 0);
    class_addmethod(c, as_method(windata_getcelltextcolor), "getcelltextcolor", A_CANT, 0);
    class_addmethod(c, as_method(windata_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, as_method(windata_selectedrow), "selectedrow", A_CANT, 0);
    class_addmethod(c, as_method(windata_order_sort), "order_sort", A_CANT, 0);
    class_addmethod(c, as_method(windata_sortdata), "sortdata", A_CANT, 0);
    class_addmethod(c, as_method(windata_columnclue), "columnclue", A_CANT, 0);
    class_addmethod(c, as_method(windata_cellclue), "cellclue", A_CANT, 0);
    class_addmethod(c, as_method(windata_tool_paint), "tool_paint", A_CANT, 0);
    class_addmethod(c, as_method(windata_rowcomponent), "tool_rowcomponent", A_CANT, 0);
    class_addmethod(c, as_method(windata_setvalue), "tool_setvalue", A_CANT, 0);
    // These names have to cover the columns of kColumns, without "parameter_". "tool" is
    // registered just above because it has no such prefix, and "info" is the one name here that
    // gets a different setter.
    for (const char *n : {"order", "linknames", "longname", "scriptname", "shortname", "type", "range", "mval", "lval",
                          "modmode", "modrange", "invisible", "initial_enable", "initial", "unitstyle", "exponent",
                          "steps", "speedlim", "defer", "units", "info"}) {
        const std::string base(n);
        class_addmethod(c, as_method(windata_rowcomponent), (base + "_rowcomponent").c_str(), A_CANT, 0);
        class_addmethod(c, base == "info" ? as_method(windata_info_setvalue) : as_method(windata_setvalue),
                        (base + "_setvalue").c_str(), A_CANT, 0);
    }
    if (class_register(S("box"), c) != 0) {
        // A class that could not be registered is freed, and the static pointer stays null, so
        // windata_new refuses to create boxes and a later call can try again.
        class_free(c);
        return;
    }
    s_windata_class = c;
    if (t_dictionary *proto = dictionary_prototypefromclass(c)) {
        t_atom r[4];
        // The first two numbers are the position and the last two the size, so a new box is 200 by
        // 200 at the origin unless its dictionary says otherwise, as build_patcher's does.
        for (int i = 0; i < 4; i++) atom_setfloat(r + i, i < 2 ? 0.f : 200.f);
        dictionary_appendatoms(proto, S("patching_rect"), 4, r);
    }
}

} // extern "C"
