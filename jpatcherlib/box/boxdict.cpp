// The box dictionary: the keys a box writes when it is saved ("zamclass",
// names, text, line counts, its saved attributes, instance attributes,
// frozen attribute names and the parameter values) and the read side that
// creation runs: instance attributes, frozen names applied at readiness and
// saved attribute-attributes.  Placeholder boxes also keep the dictionary
// they were made from, to write it back whole.  Main thread only.
#include "jpatcherlib/box/box_internal.h"
#include "jpatcherlib/box/jbox_internal.h"

#include "zam/zam_jpatcher.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

using namespace zam_box;

namespace {

// Turns a box into dictionary entries and reads such entries back. Saving enters through
// jbox_appendtodictionary, which writes class, names and text, then takes one Pass through the
// class, instance and placeholder attributes so that frozen names gather in one list, and ends
// with the parameters and the class's own jsave. Reading adds instance attributes at once but
// parks frozen names and saved attribute-attributes in the box's obex until the dictionary_apply
// functions take them out. A separate route keeps a clone of the source dictionary per box:
// dictionary_restore fills it, dictionary_write replays it and dictionary_forget drops it.
struct Syms {
    t_symbol *P = gensym("#P");
    t_symbol *zamclass = gensym("zamclass");
    t_symbol *realclass = gensym("realclass");
    t_symbol *id = gensym("id");
    t_symbol *hint = gensym("hint");
    t_symbol *annotation = gensym("annotation");
    t_symbol *varname = gensym("varname");
    t_symbol *prototypename = gensym("prototypename");
    t_symbol *text = gensym("text");
    t_symbol *frozen_text = gensym("frozen_text");
    t_symbol *dontsave = gensym("dontsave");
    t_symbol *gettextptr = gensym("gettextptr");
    t_symbol *getlayoutinfo = gensym("getlayoutinfo");
    t_symbol *linecount = gensym("linecount");
    t_symbol *presentation_linecount = gensym("presentation_linecount");
    t_symbol *save = gensym("save");
    t_symbol *def = gensym("default");
    t_symbol *defaultname = gensym("defaultname");
    t_symbol *frozen = gensym("frozen");
    t_symbol *autofrozen = gensym("autofrozen");
    t_symbol *freezevalue = gensym("freezevalue");
    t_symbol *instanceattr = gensym("instanceattr");
    t_symbol *bogus = gensym("bogus");
    t_symbol *instance_attributes = gensym("instance_attributes");
    t_symbol *frozen_box_attributes = gensym("frozen_box_attributes");
    t_symbol *frozen_pendingattrs = gensym("frozen_pendingattrs");
    t_symbol *valueof = gensym("valueof");
    t_symbol *attr_attr_save = gensym("attr_attr_save");
    t_symbol *saved_attribute_attributes = gensym("saved_attribute_attributes");
    t_symbol *attributes = gensym("attributes");
    t_symbol *arguments = gensym("arguments");
    t_symbol *jsave = gensym("jsave");
    t_symbol *attr_offset_array = gensym("attr_offset_array");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *string = gensym("string");
    t_symbol *atom = gensym("atom");
    t_symbol *s_char = gensym("char");
    t_symbol *s_long = gensym("long");
    t_symbol *empty = gensym("");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *presentation_rect = gensym("presentation_rect");
    t_symbol *hidden = gensym("hidden");
    t_symbol *presentation = gensym("presentation");
};
// The table is built on the first call, so gensym runs when a symbol is first needed and not
// during static initialisation. Symbols are interned, which is why the rest of the code compares
// keys by pointer.
const Syms &syms() {
    static const Syms s;
    return s;
}

// Atoms that an attribute getter or a dictionary handed over, freed with
// the holder.
struct Atoms {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    Atoms() = default;
    // Copying is ruled out because two holders of one pointer would both free it.
    Atoms(const Atoms &) = delete;
    Atoms &operator=(const Atoms &) = delete;
    ~Atoms() {
        if (av) sysmem_freeptr(av);
    }
};

bool is_dictionary(t_object *o) { return o && object_classname(o) == syms().dictionary; }

// Copies the keys into a vector and frees the table's array before returning, so callers have
// nothing to release. A null table or a failed lookup gives an empty list. The order is whatever
// the table yields; class_pass sorts it for that reason.
std::vector<t_symbol *> keys_of_table(t_hashtab *table) {
    std::vector<t_symbol *> out;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (!table || hashtab_getkeys(table, &n, &keys) != 0 || !keys) return out;
    out.assign(keys, keys + n);
    sysmem_freeptr(keys);
    return out;
}

// Same contract as keys_of_table, but the keys come in the dictionary's own order and the array
// goes back through dictionary_freekeys, not sysmem_freeptr. The result is a snapshot, so a caller
// may change entries while it walks the keys.
std::vector<t_symbol *> keys_of_dictionary(t_object *d) {
    std::vector<t_symbol *> out;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (!d || dictionary_getkeys_ordered(d, &n, &keys) != 0 || !keys) return out;
    out.assign(keys, keys + n);
    dictionary_freekeys(d, n, keys);
    return out;
}

// Attributes added to a single box live in a hashtab stored in its obex under "attributes". A box
// without one gives null, which keys_of_table accepts.
t_hashtab *instance_table(t_jbox *b) {
    t_object *t = nullptr;
    if (object_obex_lookup(b, syms().attributes, &t) != 0) return nullptr;
    return reinterpret_cast<t_hashtab *>(t);
}

// Compares by value across number types, so long 1 equals float 1.0. Symbols and objects compare
// by pointer, and other type pairs are unequal.
bool same_atom(const t_atom *a, const t_atom *b) {
    const auto ta = atom_gettype(a), tb = atom_gettype(b);
    const bool na = ta == A_LONG || ta == A_FLOAT, nb = tb == A_LONG || tb == A_FLOAT;
    if (na && nb) {
        // Two longs are compared exactly, since a float has 24 significant bits and would make
        // 16777217 equal to 16777216.
        if (ta == A_LONG && tb == A_LONG) return atom_getlong(a) == atom_getlong(b);
        // Rounding both sides to float lets 0.1 held in double precision match a 0.1 that went
        // through a float field; compared as doubles they would differ.
        return static_cast<float>(atom_getfloat(a)) == static_cast<float>(atom_getfloat(b));
    }
    if (ta == A_SYM && tb == A_SYM) return atom_getsym(a) == atom_getsym(b);
    if (ta == A_OBJ && tb == A_OBJ) return atom_getobj(a) == atom_getobj(b);
    return false;
}

// ---- Writing. ----

struct Pass {
    // State shared by the attribute passes of one save. With imprint set, values equal to their
    // default are written too. frozen_names grows during the class and instance passes and is
    // written once they are done.
    t_jbox *b;
    t_object *d;
    bool imprint;
    std::vector<t_symbol *> frozen_names;
};

// The value of one attribute under its name: the frozen value when frozen,
// one atom alone, several (or an array attribute's) as an atom array.
void write_attribute(Pass &w, t_object *target, t_symbol *name, bool frozen, bool autofrozen) {
    t_jbox *b = w.b;
    // An unfrozen value equal to its default is left out, because a new box would have it anyway.
    // A frozen value is written even when it equals the default, as the freeze itself has to
    // survive.
    if (!frozen && !w.imprint && jbox_isdefaultattribute(O(b), name)) return;
    if (append_attribute_value(target, O(b), name, frozen)) {
        // An autofrozen attribute has its value written but its name left off the list, so reading
        // the box back does not queue it for freezing.
        if (frozen && !autofrozen) w.frozen_names.push_back(name);
    } else if (name == gensym("outlettype")) {
        // Always written, as an empty array for a box without outlets.
        dictionary_appendatoms(target, name, 0, nullptr);
    }
}

// Walks the attributes of the class, not those added to this box alone; instance_pass and
// placeholder_pass handle the latter.
void class_pass(Pass &w) {
    t_class *c = object_class(w.b);
    if (!c) return;
    // By name, so that a box writes its attributes in one order whatever
    // the table's.
    std::vector<t_symbol *> names = keys_of_table(static_cast<t_hashtab *>(c->c_attributes));
    std::sort(names.begin(), names.end(),
              [](t_symbol *a, t_symbol *b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    for (t_symbol *name : names) {
        t_object *attr = object_attr_get(w.b, name);
        const bool frozen = object_attr_getlong(attr, syms().frozen) != 0;
        // Being frozen is enough to be written, even for an attribute that is not marked "save".
        if (!frozen && object_attr_getlong(attr, syms().save) == 0) continue;
        write_attribute(w, w.d, name, frozen, frozen && object_attr_getlong(attr, syms().autofrozen) != 0);
    }
}

// The attributes added to this box alone that travel as instance
// attributes.
std::vector<t_symbol *> instance_names(t_jbox *b, t_symbol *mark) {
    std::vector<t_symbol *> out;
    t_hashtab *table = instance_table(b);
    for (t_symbol *name : keys_of_table(table)) {
        t_object *attr = nullptr;
        if (hashtab_lookup(table, name, &attr) != 0 || !attr) continue;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // The mark is itself an attribute of the attribute object. A missing mark, an empty value
        // or 0 leaves the name out.
        if (object_attr_getvalueof(attr, mark, &ac, &av) == 0 && ac > 0 && av && atom_getlong(av) != 0)
            out.push_back(name);
        if (av) sysmem_freeptr(av);
    }
    return out;
}

// Writes the marked instance attributes into a sub-dictionary of their own, which
// dictionary_read_instance_attributes later uses to recreate them on a new box. If each value
// equals its default, the sub-dictionary stays in place but empty.
void instance_pass(Pass &w) {
    const std::vector<t_symbol *> names = instance_names(w.b, syms().instanceattr);
    if (names.empty()) return;
    t_object *sub = dictionary_new();
    if (!sub) return;
    dictionary_readonly(sub, 1);
    // The sub-dictionary is attached before it is filled. Once this succeeds it belongs to the box
    // dictionary and must not be freed here; on failure it is still ours and is released.
    if (dictionary_appenddictionary(w.d, syms().instance_attributes, sub) != 0) {
        object_free(sub);
        return;
    }
    for (t_symbol *name : names) {
        t_object *attr = object_attr_get(w.b, name);
        const bool frozen = object_attr_getlong(attr, syms().frozen) != 0;
        write_attribute(w, sub, name, frozen, frozen && object_attr_getlong(attr, syms().autofrozen) != 0);
    }
}

// A placeholder's "bogus" attributes go straight into the box dictionary beside the class's own,
// not into "instance_attributes". They are passed as unfrozen, so none reaches the list of frozen
// names.
void placeholder_pass(Pass &w) {
    if (!w.b->b_bogus) return;
    for (t_symbol *name : instance_names(w.b, syms().bogus)) write_attribute(w, w.d, name, false, false);
}

// Needs a "valueof" attribute on the box: without one, neither the parameter values nor the saved
// attribute-attributes are written. With one, the values depend on its "save" mark while the
// attribute-attributes are written regardless of it.
void write_parameters(t_jbox *b, t_object *d) {
    const Syms &y = syms();
    if (!object_attr_get(b, y.valueof)) return;
    if (object_attr_attr_getlong(b, y.valueof, y.save)) {
        Atoms v;
        if (object_attr_getvalueof(b, y.valueof, &v.ac, &v.av) == 0 && v.ac > 0 && v.av)
            dictionary_appendatoms_flags(d, y.valueof, v.ac, v.av, DICTIONARY_ENTRY_REF);
    }
    write_saved_attribute_attributes(O(b), d);
}

// The text field's text and line count at a rectangle's size.
void write_textfield(t_jbox *b, t_object *d) {
    const Syms &y = syms();
    t_object *tf = b->b_textfield;
    if (!tf || object_attr_getchar(tf, y.dontsave)) return;
    // Text comes from the field only when the box has no text atoms. With atoms, write_text has
    // already handled the "text" key, and writing it here as well would put the field's text in
    // its place.
    if (!b->b_textatoms) {
        char *text = nullptr;
        t_ptr_uint capacity = 0;
        object_method(tf, y.gettextptr, &text, &capacity);
        if (text && *text) dictionary_appendstring(d, y.text, text);
    }
    // Width and height arrive as copies because getlayoutinfo is given their addresses; passing
    // the rectangle's own fields would expose the box's geometry to change.
    auto lines_at = [&](double width, double height) {
        t_atom_long lines = 0;
        object_method(tf, y.getlayoutinfo, static_cast<t_atom_long>(0), &width, &height, &lines, nullptr, nullptr);
        return lines;
    };
    const t_rect &pr = b->b_patching_rect;
    const t_atom_long lines = lines_at(pr.width, pr.height);
    // A count of 1 is the unstated normal case: a text that wraps to 3 lines writes "linecount" 3,
    // one that fits on a single line writes nothing.
    if (lines > 1) dictionary_appendlong(d, y.linecount, lines);
    const t_rect &rr = b->b_presentation_rect;
    // A presentation rectangle with a zero or negative side gives no width to wrap at, so no count
    // is taken for it.
    if (rr.width > 0 && rr.height > 0) {
        const t_atom_long plines = lines_at(rr.width, rr.height);
        if (plines > 1) dictionary_appendlong(d, y.presentation_linecount, plines);
    }
}

void write_text(t_jbox *b, t_object *d) {
    const Syms &y = syms();
    if (!b->b_textatoms) return;
    // The frozen text replaces the current one only when the box has that attribute and its
    // patcher asks for frozen texts to be saved. If no string can be had from it, control falls
    // through to the atoms below.
    if (object_attr_get(b, y.frozen_text) && b->b_patcher && jpatcher_get_save_frozen_text(b->b_patcher)) {
        auto *s = static_cast<t_object *>(object_attr_getobj(b, y.frozen_text));
        const char *t = s ? string_getptr(s) : nullptr;
        if (t) {
            dictionary_appendstring(d, y.text, t);
            return;
        }
    }
    char *text = nullptr;
    t_atom_long size = 0;
    atom_gettext(b->b_textatoms->a_argc, b->b_textatoms->a_argv, &size, &text, 0);
    if (text && *text) dictionary_appendstring(d, y.text, text);
    // atom_gettext allocates the buffer because text starts out null, so it is released here even
    // when it was empty and not written.
    if (text) sysmem_freeptr(text);
}

// ---- Reading. ----

// The keys a box dictionary holds besides attributes.
bool reserved_key(t_symbol *key) {
    static const char *const names[] = {"zamclass",    "text",         "linecount",  "presentation_linecount",
                                        "instance_attributes", "frozen_box_attributes", "valueof",
                                        "saved_attribute_attributes", "replaced_args", "textfield", "#P",
                                        "orderbefore", "orderfront",   "fixwidth"};
    for (const char *n : names)
        if (key == gensym(n)) return true;
    return false;
}

// Placeholders keep what they were made from: box -> kept copy (owned).
std::unordered_map<const t_jbox *, t_object *> &kept() {
    // The map is allocated and never destroyed, so it stays usable while other static objects are
    // torn down at exit.
    static auto *m = new std::unordered_map<const t_jbox *, t_object *>();
    return *m;
}

t_object *kept_of(const t_object *box) {
    auto &m = kept();
    // find is used because operator[] would insert an empty entry for each box that is merely
    // asked about.
    auto it = m.find(reinterpret_cast<const t_jbox *>(box));
    return it == m.end() ? nullptr : it->second;
}

// Accepts an entry of at least four atoms whose first four are numbers; further atoms are ignored.
// On failure *r is untouched. The atoms remain the dictionary's and are not freed.
bool read_rect(t_object *d, t_symbol *key, t_rect *r) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, key, &ac, &av) != 0 || ac < 4 || !av) return false;
    for (int i = 0; i < 4; i++)
        if (atom_gettype(av + i) != A_LONG && atom_gettype(av + i) != A_FLOAT) return false;
    *r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return true;
}

void append_rect(t_object *d, t_symbol *key, const t_rect &r) {
    t_atom a[4];
    atom_setfloat(a, r.x);
    atom_setfloat(a + 1, r.y);
    atom_setfloat(a + 2, r.width);
    atom_setfloat(a + 3, r.height);
    dictionary_appendatoms(d, key, 4, a);
}

// State carried through the walk over a kept copy. Each wrote_ flag records that its key has been
// dealt with, so dictionary_write knows which of the box's own entries to add afterwards.
struct KeptWriter {
    t_object *box;
    t_object *d;
    t_symbol *zamclass;
    t_symbol *skip;
    bool wrote_class, wrote_id, wrote_rect, wrote_name;
};

// Writes the box's current value for one of the four keys it owns, never the kept one, which may
// be stale: a box moved since it was made must save its new position.
void write_own(KeptWriter &w, t_symbol *key) {
    const Syms &y = syms();
    auto *b = reinterpret_cast<t_jbox *>(w.box);
    if (key == y.zamclass) {
        dictionary_appendsym(w.d, key, w.zamclass);
        w.wrote_class = true;
    } else if (key == y.id) {
        if (b->b_id) dictionary_appendsym(w.d, key, b->b_id);
        // The flag is set even when there is no id to write: it means the key was handled, not
        // that an entry exists. The varname branch follows the same rule.
        w.wrote_id = true;
    } else if (key == y.patching_rect) {
        append_rect(w.d, key, b->b_patching_rect);
        w.wrote_rect = true;
    } else if (key == y.varname) {
        // The name in use, which a clash may have changed.
        if (b->b_varname && b->b_varname != y.empty) dictionary_appendsym(w.d, key, b->b_varname);
        w.wrote_name = true;
    }
}

// Called by dictionary_funall for each kept entry. Keys the box owns are rewritten in the place
// they held, which preserves the order of the source. "#P" is skipped here as well as removed in
// dictionary_restore.
void *write_kept_entry(t_object *entry, KeptWriter *w) {
    const Syms &y = syms();
    t_symbol *key = dictionary_entry_getkey(entry);
    if (!key || key == w->skip || key == y.P) return nullptr;
    if (key == y.zamclass || key == y.id || key == y.patching_rect || key == y.varname) {
        write_own(*w, key);
        return nullptr;
    }
    t_atom v;
    dictionary_entry_getvalue(entry, &v);
    if (atom_gettype(&v) == A_OBJ) {
        t_object *o = static_cast<t_object *>(atom_getobj(&v));
        // An object value is cloned so that the target dictionary and the kept copy each own one;
        // sharing it would leave one of them pointing at a freed object. An object that cannot be
        // cloned is left out.
        t_object *copy = o && object_clonable(o) ? static_cast<t_object *>(object_clone(o)) : nullptr;
        if (copy) dictionary_appendobject(w->d, key, copy);
    } else {
        dictionary_appendatom(w->d, key, &v);
    }
    return nullptr;
}

} // namespace

namespace zam_box {

bool append_attribute_value(t_object *d, t_object *o, t_symbol *name, bool frozen) {
    Atoms v;
    const t_zam_err err = frozen ? object_attr_getvalueof_frozen(o, name, 1, &v.ac, &v.av)
                                 : object_attr_getvalueof(o, name, &v.ac, &v.av);
    // An empty value counts as no value and appends nothing; write_attribute relies on this to
    // give "outlettype" its empty array.
    if (err != 0 || v.ac <= 0 || !v.av) return false;
    t_object *attr = object_attr_get(o, name);
    const bool array = attr && object_classname(attr) == syms().attr_offset_array;
    // A single atom is written bare, except for an array attribute, whose one element is still
    // written as an array. So a plain 5 stays 5, while an array attribute holding just 5 is stored
    // as a list of one.
    if (v.ac == 1 && !array) dictionary_appendatom_flags(d, name, v.av, DICTIONARY_ENTRY_REF);
    else dictionary_appendatoms_flags(d, name, v.ac, v.av, DICTIONARY_ENTRY_REF);
    return true;
}

// The atoms of an entry as plain values: string objects become symbols;
// an entry holding any other object is refused (a box value must not
// point into the dictionary that is about to be freed).
bool plain_atoms(t_object *d, t_symbol *key, std::vector<t_atom> &out) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Cleared first, so callers can reuse one vector across a loop without carrying over the
    // previous entry's atoms.
    out.clear();
    if (dictionary_getatoms(d, key, &ac, &av) != 0 || ac <= 0 || !av) return false;
    for (t_atom_long i = 0; i < ac; i++) {
        t_atom a = av[i];
        if (atom_gettype(&a) == A_OBJ) {
            auto *o = static_cast<t_object *>(atom_getobj(&a));
            // A refusal part way leaves the atoms converted so far in out, so callers must ignore
            // its contents when the result is false.
            if (!o || object_classname(o) != syms().string) return false;
            const char *t = string_getptr(o);
            atom_setsym(&a, gensym(t ? t : ""));
        }
        out.push_back(a);
    }
    return true;
}

// The attribute-attributes of an attribute marked "attr_attr_save" that
// are themselves saved.
void write_saved_attribute_attributes(t_object *b, t_object *d) {
    const Syms &y = syms();
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(b, &n, &names) != 0 || !names) return;
    // Both levels are created on demand: "one" at an attribute's first saved attribute-attribute,
    // "all" at the first attribute that has any. A box with none gets no entry at all.
    t_object *all = nullptr;
    for (t_atom_long i = 0; i < n; i++) {
        if (object_attr_attr_getlong(b, names[i], y.attr_attr_save) == 0) continue;
        t_object *attr = object_attr_get(b, names[i]);
        t_atom_long an = 0;
        t_symbol **anames = nullptr;
        if (!attr || object_attr_getnames(attr, &an, &anames) != 0 || !anames) continue;
        t_object *one = nullptr;
        for (t_atom_long j = 0; j < an; j++) {
            if (object_attr_attr_getlong(attr, anames[j], y.save) == 0) continue;
            const bool frozen = object_attr_attr_getlong(attr, anames[j], y.frozen) != 0;
            // If no dictionary can be made the inner loop stops, but the name array is still freed
            // below and the outer loop goes on with the next attribute.
            if (!one && !(one = dictionary_new())) break;
            append_attribute_value(one, attr, anames[j], frozen);
        }
        sysmem_freeptr(anames);
        if (!one) continue;
        dictionary_readonly(one, 1);
        if (!all) all = dictionary_new();
        // After a successful append "all" owns "one"; otherwise it is freed here. The same
        // hand-over happens between "all" and d below.
        if (!all || dictionary_appenddictionary(all, names[i], one) != 0) object_free(one);
    }
    sysmem_freeptr(names);
    if (!all) return;
    // "all" can be empty here when appending its sub-dictionaries failed. The empty case is tested
    // first, so an empty dictionary is freed without being appended.
    if (dictionary_getentrycount(all) == 0 || dictionary_appenddictionary(d, y.saved_attribute_attributes, all) != 0)
        object_free(all);
}

void apply_attribute_attributes(t_object *o, t_object *saved) {
    std::vector<t_atom> v;
    for (t_symbol *attrname : keys_of_dictionary(saved)) {
        t_object *inner = nullptr;
        if (dictionary_getdictionary(saved, attrname, &inner) != 0 || !is_dictionary(inner)) continue;
        // Names the object lacks are passed over, so entries saved for an attribute that no longer
        // exists do no harm to the others.
        if (!object_attr_get(o, attrname)) continue;
        for (t_symbol *aa : keys_of_dictionary(inner)) {
            if (!plain_atoms(inner, aa, v)) continue;
            object_attr_attr_setvalueof(o, attrname, aa, static_cast<t_atom_long>(v.size()), v.data());
        }
    }
}

// Recreates on the box the attributes instance_pass saved. Each value is reduced to plain atoms
// first, because the dictionary it comes from may be gone while the attribute lives on.
void dictionary_read_instance_attributes(t_jbox *b, t_object *d) {
    const Syms &y = syms();
    t_object *ia = nullptr;
    if (dictionary_getdictionary(d, y.instance_attributes, &ia) != 0 || !is_dictionary(ia)) return;
    std::vector<t_atom> v;
    for (t_symbol *key : keys_of_dictionary(ia)) {
        // A name the box has already stays the box's own attribute, and
        // the keys of the box dictionary itself are no attribute names.
        if (!key || key == y.empty || object_attr_get(b, key) || reserved_key(key)) continue;
        if (!plain_atoms(ia, key, v)) continue;
        t_object *attr = attribute_new(key->s_name, y.atom, 0x300, nullptr, nullptr);
        if (!attr) continue;
        // The box owns the attribute once it is added; until then a failure has to free it here.
        if (object_addattr(b, attr) != 0) {
            object_free(attr);
            continue;
        }
        // The mark is what instance_names looks for, so without it the attribute would work now
        // but be missing the next time the box is saved.
        object_attr_addattr_parse(b, key->s_name, "instanceattr", y.s_long, 0, "1");
        object_attr_setvalueof(b, key, static_cast<t_atom_long>(v.size()), v.data());
    }
}

// Parks the names instead of freezing at once, because freezing captures an attribute's current
// value and the values may not be set yet. A second call adds to the array already waiting.
void dictionary_queue_frozen(t_jbox *b, t_object *d) {
    const Syms &y = syms();
    std::vector<t_atom> v;
    if (!plain_atoms(d, y.frozen_box_attributes, v)) return;
    t_object *pending = nullptr;
    if (object_obex_lookup(b, y.frozen_pendingattrs, &pending) != 0 || !pending) {
        pending = reinterpret_cast<t_object *>(atomarray_new(0, nullptr));
        if (!pending || object_obex_store(b, y.frozen_pendingattrs, pending) != 0) {
            if (pending) object_free(pending);
            return;
        }
    }
    // Names stored as string objects have become symbols in plain_atoms; numbers are dropped,
    // since they name nothing.
    for (t_atom &a : v)
        if (atom_gettype(&a) == A_SYM) atomarray_appendatom(reinterpret_cast<t_atomarray *>(pending), &a);
}

// Stores a clone in the obex until dictionary_apply_saved_attribute_attributes takes it, so the
// box does not depend on d staying alive.
void dictionary_cache_saved_attribute_attributes(t_jbox *b, t_object *d) {
    const Syms &y = syms();
    t_object *saa = nullptr;
    if (dictionary_getdictionary(d, y.saved_attribute_attributes, &saa) != 0 || !is_dictionary(saa)) return;
    auto *copy = static_cast<t_object *>(object_clone(saa));
    if (!copy) return;
    t_object *valueof = nullptr;
    // The patcher's arguments are substituted in the "valueof" part alone, and in the clone, so d
    // keeps its unreplaced text. Without a patcher or arguments the clone is stored as it is.
    if (b->b_patcher && dictionary_getdictionary(copy, y.valueof, &valueof) == 0 && is_dictionary(valueof)) {
        Atoms args;
        if (object_attr_getvalueof(b->b_patcher, y.arguments, &args.ac, &args.av) == 0 && args.ac > 0) {
            for (t_symbol *key : keys_of_dictionary(valueof)) {
                t_atom_long oc = 0;
                t_atom *ov = nullptr;
                dictionary_replaceargs(valueof, key, args.ac, args.av, '#', 0, &oc, &ov);
                if (ov) sysmem_freeptr(ov);
            }
        }
    }
    object_obex_chuck(b, y.saved_attribute_attributes);
    if (object_obex_store(b, y.saved_attribute_attributes, copy) != 0) object_free(copy);
}

// Freezes each queued attribute at the value it holds now, so the values must have been set before
// this runs. If an attribute holds 0.2 0.4 0.6 1, those four atoms become its "freezevalue".
void dictionary_apply_frozen(t_jbox *b) {
    const Syms &y = syms();
    t_object *pending = nullptr;
    if (object_obex_lookup(b, y.frozen_pendingattrs, &pending) != 0 || !pending) return;
    // Taking the array out of the obex makes this a one-time step: a second call finds nothing.
    // Removal does not free the array, which is still read below and released at the end.
    object_obex_chuck(b, y.frozen_pendingattrs);
    Atoms names;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(pending), &names.ac, &names.av);
    for (t_atom_long i = 0; i < names.ac; i++) {
        t_symbol *name = atom_getsym(names.av + i);
        if (!name || !object_attr_get(b, name)) continue;
        object_attr_addattr_parse(b, name->s_name, "frozen", y.s_char, 0, "1");
        Atoms v;
        if (object_attr_getvalueof(b, name, &v.ac, &v.av) == 0 && v.ac > 0 && v.av)
            object_attr_addattr_atoms(b, name->s_name, "freezevalue", y.atom, 0, v.ac, v.av);
    }
    names.av = nullptr; // the array's own atoms
    object_free(pending);
}

// Consumes the stored clone: it is detached, applied and freed, so calling this again has no
// effect. It should run once the box's attributes exist, since apply_attribute_attributes skips
// names it cannot find.
void dictionary_apply_saved_attribute_attributes(t_jbox *b) {
    const Syms &y = syms();
    t_object *copy = nullptr;
    if (object_obex_lookup(b, y.saved_attribute_attributes, &copy) != 0 || !copy) return;
    object_obex_chuck(b, y.saved_attribute_attributes);
    apply_attribute_attributes(O(b), copy);
    object_free(copy);
}

void dictionary_restore(t_jbox *b, t_object *d) {
    const Syms &y = syms();
    if (!b || !d) return;
    t_rect r;
    // A missing or malformed rectangle leaves the box's current one in place.
    if (read_rect(d, y.patching_rect, &r)) b->b_patching_rect = r;
    // Without a presentation rectangle of its own the box takes its patching rectangle, which is
    // why that one has to be read first.
    b->b_presentation_rect = read_rect(d, y.presentation_rect, &r) ? r : b->b_patching_rect;
    t_atom_long n = 0;
    if (dictionary_getlong(d, y.hidden, &n) == 0) b->b_hidden = n ? 1 : 0;
    if (dictionary_getlong(d, y.presentation, &n) == 0) b->b_presentation = n ? 1 : 0;
    t_object *copy = dictionary_clone(d);
    // Leaving here on a failed clone keeps any earlier copy, because the slot has not been touched
    // yet.
    if (!copy) return;
    dictionary_deleteentry(copy, y.P);
    // For a box not seen before, operator[] creates a null slot; for a known one the old copy is
    // freed before it is replaced.
    t_object *&slot = kept()[b];
    if (slot) object_free(slot);
    slot = copy;
}

// Must run before the box's memory is released: the map is keyed by address, and a later box at
// the same address would otherwise find this one's entries.
void dictionary_forget(t_jbox *b) {
    auto &m = kept();
    auto it = m.find(b);
    if (it == m.end()) return;
    t_object *copy = it->second;
    // The entry is removed before the copy is freed, so the map never holds a pointer to a freed
    // dictionary.
    m.erase(it);
    if (copy) object_free(copy);
}

t_zam_err dictionary_write(t_object *box, t_object *d, t_symbol *zamclass, t_symbol *skip) {
    const Syms &y = syms();
    if (!box || !d) return -1;
    KeptWriter w{box, d, zamclass ? zamclass : object_classname(box), skip, false, false, false, false};
    // A box without a kept copy skips the walk and gets just its own entries from the lines below.
    if (t_object *copy = kept_of(box)) dictionary_funall(copy, as_method(write_kept_entry), &w);
    // Own keys the walk did not meet are added at the end. A copy holding varname, zamclass and
    // text gives those three in that order, followed by id and patching_rect.
    if (!w.wrote_class) write_own(w, y.zamclass);
    if (!w.wrote_id) write_own(w, y.id);
    if (!w.wrote_rect) write_own(w, y.patching_rect);
    if (!w.wrote_name) write_own(w, y.varname);
    return 0;
}

t_symbol *dictionary_keptsym(t_object *box, t_symbol *key) {
    t_object *copy = kept_of(box);
    t_symbol *s = nullptr;
    if (!copy || dictionary_getsym(copy, key, &s) != 0) return nullptr;
    return s;
}

} // namespace zam_box

extern "C" {

t_zam_err jbox_appendtodictionary(t_object *box, t_object *d) {
    const Syms &y = syms();
    if (!box) return -1;
    if (!d) return 0;
    t_jbox *b = B(box);
    // 1. The class the box is saved as: the class a placeholder stands for, else its own.
    t_symbol *cls = object_attr_get(box, y.realclass) ? object_attr_getsym(box, y.realclass) : nullptr;
    dictionary_appendsym(d, y.zamclass, cls && cls != y.empty ? cls : object_classname(box));
    // 2. The naming and help texts that are set.
    for (t_symbol *key : {y.hint, y.annotation, y.varname, y.prototypename}) {
        if (!object_attr_get(box, key)) continue;
        t_symbol *s = object_attr_getsym(box, key);
        if (s && s != y.empty) dictionary_appendsym(d, key, s);
    }
    // 3-4. The box text and the text field's settings.
    write_text(b, d);
    write_textfield(b, d);
    // 5. The attributes: the class's, the instance's and those a placeholder keeps, the names of the frozen ones, the
    // parameters.
    Pass w{b, d, b->b_patcher && jpatcher_get_imprint(b->b_patcher) != 0, {}};
    class_pass(w);
    instance_pass(w);
    placeholder_pass(w);
    if (!w.frozen_names.empty()) {
        std::vector<t_atom> names(w.frozen_names.size());
        for (size_t i = 0; i < names.size(); i++) atom_setsym(&names[i], w.frozen_names[i]);
        t_atomarray *aa = atomarray_new(static_cast<t_atom_long>(names.size()), names.data());
        // The dictionary takes over the array on success, so it is freed here only when the append
        // fails.
        if (aa && dictionary_appendatomarray(d, y.frozen_box_attributes, reinterpret_cast<t_object *>(aa)) != 0)
            object_free(aa);
    }
    write_parameters(b, d);
    // A presentation rectangle without a size, of a box outside the
    // presentation (a position set alone), stands for no rectangle: it is
    // not written (unless every default is), as a file that has it reads
    // as one without it.
    const t_rect &pr = b->b_presentation_rect;
    // Both sides must be exactly 0: a rectangle 40 60 0 0 is dropped, while 40 60 0 20 stays. This
    // has to follow class_pass, which may have written the entry.
    if (!w.imprint && !b->b_presentation && pr.width == 0 && pr.height == 0)
        dictionary_deleteentry(d, y.presentation_rect);
    // 6. Whatever the class adds itself.
    if (method m = zgetfn(box, y.jsave)) m(box, d);
    return 0;
}

// Answers 1 only when a default is known and the value matches it. Whatever cannot be compared
// answers 0, so write_attribute errs towards writing the value.
t_atom_long jbox_isdefaultattribute(t_object *box, t_symbol *name) {
    const Syms &y = syms();
    if (!box || !name || !object_attr_get(box, name)) return 0;
    // A named default takes precedence: when "defaultname" is present the comparison is left to
    // defaults_comparevalue and a fixed "default" is not consulted.
    if (object_attr_attr_get(box, name, y.defaultname)) return defaults_comparevalue(box, name) ? 1 : 0;
    Atoms def, cur;
    if (object_attr_attr_getvalueof(box, name, y.def, &def.ac, &def.av) != 0 || def.ac <= 0 || !def.av) return 0;
    if (object_attr_getvalueof(box, name, &cur.ac, &cur.av) != 0 || !cur.av) return 0;
    // Lengths must agree before the atoms are compared pairwise, or the loop could read past the
    // end of the default's atoms.
    if (cur.ac != def.ac) return 0;
    for (t_atom_long i = 0; i < cur.ac; i++)
        if (!same_atom(cur.av + i, def.av + i)) return 0;
    return 1;
}

} // extern "C"
