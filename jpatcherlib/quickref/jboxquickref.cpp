// The quick-reference menu of a box's inlet and the object-list menu over an
// empty object box: see zam/zam_jboxquickref.h.
#include "jpatcherlib/quickref/quickref_internal.h"

#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpopupmenu.h"
#include "zam/zam_refpage.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zam_quickref {

namespace {

// Builds each menu first as plain data, then shows it as a popup and acts on the id that comes
// back. For an inlet, build_quickref collects and tests the lines, jbox_quickref_show runs the
// popup while jbox_quickref_itemtrack gives hints, and quickref_choose starts an action or has
// jbox_quickref_makeobject add a box wired to the inlet. The object list goes through
// build_objectlist, jbox_objectlist_show and objectlist_choice in the same way. Ids link these
// steps, so the numbering when a menu is filled must match the decoding of the choice.
struct Syms {
    t_symbol *attributes_header, *messages_header, *box_attributes_header, *box_messages_header, *attributes, *methods,
        *description, *digest, *inlet, *checkin, *msgattrname, *bang, *int_, *float_, *anything, *text, *box, *help,
        *reference, *newfilebrowser, *default_query, *zam, *insertboxtext, *begineditbox, *caret, *region, *empty,
        *methods_table, *inletinset, *insertobject;
};
// Filled by position, so the order of names here must follow the members of Syms. Being a local
// static, the table is made at the first call, not at program start.
const Syms &S() {
    static const Syms s = {gensym("Attributes:"),
                           gensym("Messages:"),
                           gensym("Box Attributes:"),
                           gensym("Box Messages:"),
                           gensym("attributes"),
                           gensym("methods"),
                           gensym("description"),
                           gensym("digest"),
                           gensym("inlet"),
                           gensym("checkin"),
                           gensym("msgattrname"),
                           gensym("bang"),
                           gensym("int"),
                           gensym("float"),
                           gensym("anything"),
                           gensym("text"),
                           gensym("box"),
                           gensym("help"),
                           gensym("reference"),
                           gensym("newfilebrowser"),
                           gensym("@default_query"),
                           gensym("zam"),
                           gensym("insertboxtext"),
                           gensym("begineditbox"),
                           gensym("seteditboxcaretposition"),
                           gensym("seteditboxhighlightedregion"),
                           gensym(""),
                           gensym("methods"),
                           gensym("inletinset"),
                           gensym("insertobject")};
    return s;
}

constexpr t_jrgba kText = {61 / 255., 53 / 255., 53 / 255., 1};
constexpr t_jrgba kBackground = {244 / 255., 251 / 255., 215 / 255., 1};
constexpr t_jrgba kHighlightedBackground = {216 / 255., 221 / 255., 192 / 255., 1};
constexpr t_jrgba kHeader = {0.5, 0.5, 0.5, 1};
constexpr t_jrgba kFrozen = {57 / 255., 93 / 255., 157 / 255., 1};

// The first word of a line (its leading blanks skipped).
std::string first_word(const char *line) {
    // Null, empty and blank lines all give an empty string, which callers test before they make a
    // symbol of it.
    if (!line) return {};
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    const char *e = p;
    while (*e && *e != ' ' && *e != '\t') e++;
    return std::string(p, static_cast<size_t>(e - p));
}

// The object in the box; the box itself for a box that is its own object.
t_object *object_in(t_object *box) {
    t_object *o = box ? jbox_get_object(box) : nullptr;
    return o ? o : box;
}

// The reference dictionary of the object's class, or null.
t_object *class_info(t_object *o) {
    if (!o) return nullptr;
    auto *d = static_cast<t_object *>(object_refpage_get_class_info_fromclassname(object_classname(o)));
    // The result comes untyped, so its class is checked before it is used as a dictionary.
    return d && object_classname(d) == gensym("dictionary") ? d : nullptr;
}

// The section that line `index` lies in, within one part of the line list
// (lines [begin, end) with their two header indices): "attributes",
// "methods" or null.  A section runs from its header to the other header
// when that one follows, else to the end of the part.
t_symbol *section_of(t_atom_long index, t_atom_long begin, t_atom_long end, t_atom_long attrs, t_atom_long msgs) {
    if (index < begin || index >= end) return nullptr;
    const auto in = [&](t_atom_long header, t_atom_long other) {
        if (header == QUICKREF_NOHEADER || index <= header) return false;
        return !(other != QUICKREF_NOHEADER && other > header && index >= other);
    };
    if (in(attrs, msgs)) return S().attributes;
    if (in(msgs, attrs)) return S().methods;
    return nullptr;
}

// Where line `index` lies: the box's part (box true) or the object's, and
// its section.
struct Place {
    bool box = false;
    t_symbol *kind = nullptr;
};
Place place_of(const t_qr_itemtrack_iter &it, t_atom_long index) {
    Place p;
    // Set by the border alone, so an index outside the list still gets a value here; kind is null
    // there and must be tested first.
    p.box = index < it.boxlines;
    p.kind = p.box ? section_of(index, 0, it.boxlines, it.boxattributes, it.boxmessages)
                   : section_of(index, it.boxlines, it.lines, it.objattributes, it.objmessages);
    return p;
}

// Appends the quick-reference lines of o to the list, noting where its
// headers land; with rename the headers read "Box Attributes:" and "Box
// Messages:".
void append_lines(std::vector<t_symbol *> &lines, t_object *o, t_atom_long flags, bool rename, t_atom_long *attrs,
                  t_atom_long *msgs) {
    t_symbol *buf[ZAM_QUICKREF_MAXLINES] = {nullptr};
    t_atom_long n = 0;
    object_obex_quickref_extended(o, flags, &n, buf);
    const Syms &y = S();
    // The count comes from the object, so it is held to the buffer, and the total to
    // QUICKREF_MAXLINES.
    for (t_atom_long i = 0; i < n && i < ZAM_QUICKREF_MAXLINES && lines.size() < QUICKREF_MAXLINES; i++) {
        t_symbol *line = buf[i];
        if (!line) continue;
        // Taken from the list, not from i: null lines are skipped, and the box's lines may stand
        // before these. After 7 box lines the object's first line is at 7.
        const auto at = static_cast<t_atom_long>(lines.size());
        if (line == y.attributes_header) {
            *attrs = at;
            if (rename) line = y.box_attributes_header;
        } else if (line == y.messages_header) {
            *msgs = at;
            if (rename) line = y.box_messages_header;
        }
        lines.push_back(line);
    }
}

void set_appearance(t_jpopupmenu *menu, bool header) {
    jpopupmenu_setcolors(menu, kText, kBackground, kText, kHighlightedBackground);
    if (header) {
        t_jrgba h = kHeader;
        jpopupmenu_setheadercolor(menu, &h);
    }
}

// The bold system font at 11.5 (null when none can be made).
t_jfont *menu_font() {
    // The caller must destroy the font; on null the show functions skip setting one.
    t_symbol *name = preferences_getsym("system_fontname");
    return jfont_create(name && name->s_name[0] ? name->s_name : "", 0, 1, 11.5);
}

// The text of a value atom: two decimals for floats.
std::string value_text(const t_atom &a) {
    char buf[64];
    switch (atom_gettype(&a)) {
    case A_LONG: std::snprintf(buf, sizeof buf, "%" PRId32, static_cast<int32_t>(atom_getlong(&a))); return buf;
    case A_FLOAT: std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(atom_getfloat(&a))); return buf;
    case A_SYM: {
        t_symbol *s = atom_getsym(&a);
        return s && s->s_name ? s->s_name : "";
    }
    default: break;
    }
    t_atom_long size = 0;
    char *text = nullptr;
    std::string out;
    if (atom_gettext(1, &a, &size, &text, 0) == ZAM_ERR_NONE && text) out = text;
    if (text) sysmem_freeptr(text);
    return out;
}

t_object *box_controller(t_object *box) {
    t_object *p = box ? jbox_get_patcher(box) : nullptr;
    return p ? jpatcher_get_controller(p) : nullptr;
}

// Compares addresses and never looks inside box, so it can be asked about a box that has been
// freed.
bool box_in_patcher(t_object *patcher, t_object *box) {
    for (t_object *b = patcher ? jpatcher_get_firstobject(patcher) : nullptr; b; b = jbox_get_nextobject(b))
        if (b == box) return true;
    return false;
}

} // namespace

// ---- The quick-reference menu. ----

void build_quickref(t_object *box, t_atom_long mode, t_atom_long inlet, QuickrefMenu &out) {
    out = QuickrefMenu();
    t_qr_itemtrack_iter &it = out.iter;
    // Set before the null test, so an empty model already reads as having no headers.
    it.boxmessages = it.objmessages = it.boxattributes = it.objattributes = QUICKREF_NOHEADER;
    it.box = box;
    if (!box) return;
    t_object *obj = object_in(box);
    // A box that is its own object has one set of lines, counted as the box's; boxlines then
    // equals lines.
    const bool self = obj == box;
    const Syms &y = S();

    // The box's lines, then the object's.
    if (self || (mode & 1)) {
        // The 1 in mode asks for the box's lines beside the object's, and the 2 adds 1 to the
        // flags: mode 3 gives 4 | 8 | 1 = 13 here and 4 | 1 = 5 for the object.
        const t_atom_long flags = 4 | ((mode & 1) ? 8 : 0) | ((mode & 2) ? 1 : 0);
        append_lines(out.lines, box, flags, !self, &it.boxattributes, &it.boxmessages);
    }
    // Taken between the two calls: this is the border place_of uses to tell box lines from object
    // lines.
    it.boxlines = static_cast<t_atom_long>(out.lines.size());
    if (!self) append_lines(out.lines, obj, 4 | ((mode & 2) ? 1 : 0), false, &it.objattributes, &it.objmessages);
    it.lines = static_cast<t_atom_long>(out.lines.size());
    it.boxref = class_info(box);
    it.objref = self ? it.boxref : class_info(obj);

    for (t_atom_long i = 0; i < it.lines; i++) {
        const char *line = out.lines[static_cast<size_t>(i)]->s_name;
        MenuEntry e;
        // Ids start at 1 because 0 stands for no choice. Header lines use up a number too, which
        // keeps id - 1 equal to the line's index.
        e.id = i + 1;
        e.text = line;
        const size_t len = std::strlen(line);
        if (len > 0 && line[len - 1] == ':') {
            e.header = true;
            out.entries.push_back(e);
            continue;
        }
        const std::string word = first_word(line);
        if (!word.empty()) {
            t_symbol *name = gensym(word.c_str());
            const Place at = place_of(it, i);
            if (at.kind == y.attributes) {
                char text[1024];
                // Asked of whichever of box and object the line came from. The value goes into the
                // entry only; out.lines keeps the plain line, which quickref_choose reads.
                if (jbox_quickref_testfrozen(at.box ? box : obj, name, line, text, sizeof text)) {
                    e.text = text;
                    e.frozen = true;
                }
            }
            e.disabled = jbox_quickref_testdisabled(obj, name, inlet) != 0;
        }
        out.entries.push_back(e);
    }

    // The actions.
    MenuEntry h;
    h.header = true;
    h.text = "Actions:";
    out.entries.push_back(h);
    // Three of the four texts quote the description, so without one no action is added.
    t_symbol *desc = object_attr_get(box, y.description) ? object_attr_getsym(box, y.description) : nullptr;
    if (desc && desc->s_name[0]) {
        const std::string d = desc->s_name;
        const std::string texts[] = {"Open \"" + d + "\" Help File", "Open \"" + d + "\" Reference",
                                     "Search for \"" + d + "\" in FileBrowser", "Send Message..."};
        for (int k = 0; k < 4; k++) {
            MenuEntry a;
            // Follows on from the lines: with 20 lines the actions get 21 to 24, which
            // quickref_choose turns back into 1 to 4. The order of texts must match its cases.
            a.id = it.lines + 1 + k;
            a.text = texts[k];
            out.entries.push_back(a);
        }
    }
}

void quickref_choose(const QuickrefMenu &menu, t_object *box, t_object *view, t_atom_long inlet, t_atom_long id) {
    const t_atom_long lines = menu.iter.lines;
    if (id <= 0 || !box) return;
    const Syms &y = S();
    if (id <= lines) {
        // Headers are no items.
        const char *line = menu.lines[static_cast<size_t>(id - 1)]->s_name;
        const size_t len = std::strlen(line);
        if (len > 0 && line[len - 1] == ':') return;
        const std::string word = first_word(line);
        if (!word.empty()) jbox_quickref_makeobject(box, view, inlet, gensym(word.c_str()));
        return;
    }
    switch (id - lines) {
    case 1: object_method_typed(box, y.help, 0, nullptr, nullptr); break;
    case 2: object_method_typed(box, y.reference, 0, nullptr, nullptr); break;
    case 3: {
        t_object *zam = y.zam->s_thing;
        if (!zam) break;
        // The class name goes into the query as one symbol: nothing of it
        // is parsed.
        const std::string query = std::string("ezquery name contains ") + object_classname(object_in(box))->s_name;
        t_atom av[2];
        atom_setsym(av, y.default_query);
        atom_setsym(av + 1, gensym(query.c_str()));
        object_method_typed(zam, y.newfilebrowser, 2, av, nullptr);
        break;
    }
    case 4: {
        t_atom a;
        atom_setobj(&a, box);
        patcherview_sendboxmsg(view, 1, &a);
        break;
    }
    default: break;
    }
}

// ---- The sending box. ----

SendingBox sending_box(t_object *box, t_symbol *name) {
    // Tried in order: the three basic types, which have boxes of their own, then an attribute,
    // then a message of the class, and last a single placeholder argument.
    SendingBox out;
    const Syms &y = S();
    if (!box || !name) return out;
    if (name == y.bang) {
        out.zamclass = "button";
        return out;
    }
    if (name == y.int_) {
        out.zamclass = "number";
        return out;
    }
    if (name == y.float_) {
        out.zamclass = "flonum";
        return out;
    }
    t_object *obj = object_in(box);
    t_object *owner = obj;
    t_object *attr = object_attr_get(obj, name);
    bool boxattr = false;
    // The object's attribute wins over one of the same name on the box. owner moves along with
    // attr, because attr_getformat needs the object the attribute was found on.
    if (!attr && obj != box) {
        attr = object_attr_get(box, name);
        owner = box;
        boxattr = attr != nullptr;
    }
    if (attr) {
        std::string value = "$1";
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (attr_getformat(attr, owner, &ac, &av) == ZAM_ERR_NONE && av && ac > 0) {
            t_atom_long size = 0;
            char *text = nullptr;
            if (atom_gettext(ac, av, &size, &text, 0) == ZAM_ERR_NONE && text && text[0]) value = text;
            if (text) sysmem_freeptr(text);
        }
        if (av) sysmem_freeptr(av);
        t_symbol *msg = object_attr_get(attr, y.msgattrname) ? object_attr_getsym(attr, y.msgattrname) : nullptr;
        if (!msg || !msg->s_name[0]) msg = name;
        // The sendbox prefix addresses the box rather than the object in it. An attribute color
        // found on the box alone, with no format and no message name of its own, gives "sendbox
        // color $1".
        out.text = std::string(boxattr ? "sendbox " : "") + msg->s_name + " " + value;
        out.edit = true;
        return out;
    }
    static const char *const dollars[] = {"$1", "$1 $2", "$1 $2 $3", "$1 $2 $3 $4", "$1 $2 $3 $4 $5"};
    const std::string bare = name == y.anything ? "" : name->s_name;
    // For anything there is no selector, so the arguments stand alone.
    const auto with_args = [&](const char *args) { return bare.empty() ? std::string(args) : bare + " " + args; };
    t_class *c = object_class(obj);
    if (c && c->c_messlist) {
        for (t_messlist *m = c->c_messlist + 1; m->m_sym; m++) {
            if (m->m_sym != name) continue;
            int types = 0;
            while (types < ZAM_MSG_TYPES && m->m_type[types]) types++;
            // A message without arguments is complete, so it is not opened for editing.
            if (types == 0) {
                out.text = bare;
                out.edit = false;
            } else {
                // Two types give "$1 $2"; six or more still give five placeholders, the longest
                // entry of the table.
                out.text = with_args(dollars[std::min(types, 5) - 1]);
                out.edit = true;
            }
            return out;
        }
    }
    // Not in the list, so the arguments are unknown: one placeholder is offered for editing.
    out.text = with_args("$1");
    out.edit = true;
    return out;
}

// ---- The object-list menu. ----

void build_objectlist(ObjectListMenu &out) {
    out = ObjectListMenu();
    t_atom_long n = 0;
    t_symbol **cats = nullptr;
    if (finder_getcategories(&n, &cats) != ZAM_ERR_NONE || !cats) n = 0;
    for (t_atom_long i = 0; i < n; i++) {
        if (!cats[i]) continue;
        out.categories.push_back(cats[i]);
        std::vector<t_symbol *> names;
        t_atom_long k = 0;
        t_symbol **cls = nullptr;
        // At most 199 names are kept: ids step by 200 per category, and k + 1 must stay below
        // that.
        if (finder_getclasses(cats[i], &k, &cls) == ZAM_ERR_NONE && cls)
            for (t_atom_long j = 0; j < k && names.size() < 199; j++)
                if (cls[j]) names.push_back(cls[j]);
        if (cls) sysmem_freeptr(cls);
        // Pushed even when empty, so that categories and classes keep the same indices.
        out.classes.push_back(std::move(names));
    }
    if (cats) sysmem_freeptr(cats);
}

t_symbol *objectlist_choice(const ObjectListMenu &menu, t_atom_long id) {
    if (id <= 0) return nullptr;
    // Undoes the i * 200 + k + 1 of jbox_objectlist_show: 403 gives category 2 and k 2, its third
    // class. A multiple of 200 gives k = -1 and is no choice.
    const t_atom_long cat = id / 200, k = id % 200 - 1;
    if (k < 0 || cat >= static_cast<t_atom_long>(menu.classes.size())) return nullptr;
    const auto &names = menu.classes[static_cast<size_t>(cat)];
    return k < static_cast<t_atom_long>(names.size()) ? names[static_cast<size_t>(k)] : nullptr;
}

} // namespace zam_quickref

using namespace zam_quickref;

extern "C" {

// Returns 1 when the message is not taken at this inlet. The method's inlet attribute is a bit
// mask: mask 5 allows inlets 0 and 2, so inlet 1, with bit value 2, gives 1. A missing entry, a
// missing attribute or a zero mask restricts nothing.
t_atom_long jbox_quickref_inletcheck(t_hashtab *methods, t_symbol *name, t_atom_long inlet) {
    if (!methods || !name) return 0;
    t_object *mob = nullptr;
    if (hashtab_lookup(methods, name, &mob) != ZAM_ERR_NONE || !mob) return 0;
    if (!object_attr_get(mob, S().inlet)) return 0;
    const auto mask = static_cast<uint32_t>(object_attr_getlong(mob, S().inlet));
    // Masked to 0 to 31, since shifting a 32-bit value further is undefined.
    const uint32_t bit = 1u << (static_cast<uint32_t>(inlet) & 31u);
    return mask != 0 && !(mask & bit) ? 1 : 0;
}

t_atom_long jbox_quickref_testdisabled(t_object *o, t_symbol *name, t_atom_long inlet) {
    if (!o || !name) return 0;
    // For the other inlets the inlet's own record is asked first; a nonzero answer from checkin
    // settles it, anything else leaves it to the class's table.
    if (inlet != 0) {
        if (void *rec = inlet_nth(o, inlet)) {
            using checkinfn = t_atom_long (*)(void *, t_symbol *);
            if (method m = zgetfn(static_cast<t_object *>(rec), S().checkin))
                if (reinterpret_cast<checkinfn>(reinterpret_cast<void (*)(void)>(m))(rec, name) != 0) return 1;
        }
    }
    t_class *c = object_class(o);
    if (!c) return 0;
    auto *methods = static_cast<t_hashtab *>(c->c_methods);
    // Second place to look; a class with neither table disables nothing.
    if (!methods) methods = static_cast<t_hashtab *>(class_extra_lookup(c, S().methods_table));
    return methods ? jbox_quickref_inletcheck(methods, name, inlet) : 0;
}

// Returns 1 and fills text only for an attribute with a frozen value; otherwise text is left
// alone. A line "interval" frozen at 250 becomes "interval {250}".
t_atom_long jbox_quickref_testfrozen(t_object *o, t_symbol *name, const char *line, char *text, t_atom_long size) {
    if (!o || !name || !text || size <= 0) return 0;
    if (!object_attr_get(o, name)) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof_frozen(o, name, 1, &ac, &av) != ZAM_ERR_NONE || !av || ac <= 0) {
        if (av) sysmem_freeptr(av);
        return 0;
    }
    std::string out = std::string(line ? line : name->s_name) + " {";
    // The first four values only; a longer list is cut without a mark.
    for (t_atom_long i = 0; i < ac && i < 4; i++) {
        if (i) out += ' ';
        out += value_text(av[i]);
    }
    out += '}';
    sysmem_freeptr(av);
    // Cuts the result to size and still ends it with a zero byte.
    std::snprintf(text, static_cast<size_t>(size), "%s", out.c_str());
    return 1;
}

// Runs while the popup is open, with iter pointing into the model of jbox_quickref_show.
void jbox_quickref_itemtrack(void *iter, const char *text, t_atom_long itemid, t_atom_long, t_atom_long,
                             t_atom_long) {
    auto *it = static_cast<t_qr_itemtrack_iter *>(iter);
    if (!it || !text || !text[0]) {
        jclue_clear();
        return;
    }
    const std::string word = first_word(text);
    // Undoes the + 1 of the ids. Headers and actions get no kind, so they find no entry and the
    // hint is cleared.
    const Place at = place_of(*it, itemid - 1);
    t_object *entry = nullptr;
    if (at.kind && !word.empty()) {
        t_symbol *name = gensym(word.c_str());
        t_object *ref = at.box ? it->boxref : it->objref;
        t_object *kind = nullptr;
        if (ref && dictionary_getdictionary(ref, at.kind, &kind) == ZAM_ERR_NONE && kind)
            dictionary_getdictionary(kind, name, &entry);
        if (!entry)
            entry = object_refpage_get_fallback_dictionary_item(at.box ? it->box : object_in(it->box), at.kind, name);
    }
    const char *desc = nullptr;
    t_symbol *s = nullptr;
    // The description may be held as a string or as a symbol; the symbol is tried when the string
    // read fails.
    if (entry && dictionary_getstring(entry, S().description, &desc) != ZAM_ERR_NONE) desc = nullptr;
    if (entry && !desc && dictionary_getsym(entry, S().description, &s) == ZAM_ERR_NONE && s) desc = s->s_name;
    if (desc && desc[0]) jclue_writetext(0, text, desc);
    else jclue_clear();
}

void jbox_quickref_makeobject(t_object *box, t_object *view, t_atom_long inlet, t_symbol *name) {
    t_object *patcher = box ? jbox_get_patcher(box) : nullptr;
    t_object *ctl = box_controller(box);
    if (!ctl || !name) return;
    const Syms &y = S();

    // Above the box, at the inlet's x.
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box, view, &r);
    double x = r.x;
    // Inlet 0 uses the box's left edge. For others the inlet's offset less the patcher's
    // inletinset is added, but never to the left of the box: 100 + 60 - 10 gives 150.
    if (inlet > 0) {
        t_rect io{0, 0, 0, 0};
        double corner = 0;
        if (jbox_ioplacement(box, view, inlet, &io, &corner, 0) == ZAM_ERR_NONE)
            x = std::max(r.x, r.x + io.x - object_attr_getfloat(patcher, y.inletinset));
    }
    const double top = r.y - 30;

    const SendingBox made = sending_box(box, name);
    t_object *d = dictionary_sprintf("@zamclass %s @patching_position %.6f %.6f", made.zamclass, x, top);
    if (!d) return;
    // The text goes in as it is, never parsed into the dictionary's keys.
    if (!std::strcmp(made.zamclass, "message")) dictionary_appendsym(d, y.text, gensym(made.text.c_str()));
    t_object *wrapper = dictionary_new();
    if (!wrapper) {
        // d has not joined the wrapper yet, so it must be freed here; afterwards freeing the
        // wrapper covers both.
        object_free(d);
        return;
    }
    dictionary_appenddictionary(wrapper, y.box, d);

    // The new box and its cord: one undo step.
    jpatchercontroller_begintransaction_localized(ctl, y.insertobject);
    jpatchercontroller_setpatcherview(ctl, view);
    // The view and the keep flag are settings of the controller, not of one call, so they are set
    // back below once the new box has been read.
    jpatchercontroller_setkeepnewobjects(ctl, 1);
    t_atom a;
    atom_setobj(&a, wrapper);
    // Selected as a whole only when no text editing is to follow.
    jpatchercontroller_newobjects(ctl, JPC_NEW_AVOID | (made.edit ? 0 : JPC_NEW_SELECT), 1, &a);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    t_object *fresh = nullptr;
    if (jpatcher_getnewobjects(patcher, &n, &av) == ZAM_ERR_NONE && av && n > 0)
        fresh = static_cast<t_object *>(atom_getobj(av));
    if (av) sysmem_freeptr(av);
    jpatcher_endlognewobjects(patcher);
    jpatchercontroller_setkeepnewobjects(ctl, 0);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    // Must come before the transaction ends, and is skipped if no box was made.
    if (fresh) jpatchercontroller_connectobjects(ctl, fresh, 0, box, inlet);
    jpatchercontroller_endtransaction(ctl);
    object_free(wrapper);
    if (!fresh || !made.edit || !view) return;

    // Editing, with the arguments to fill in selected.
    atom_setobj(&a, fresh);
    object_method_typed(view, y.begineditbox, 1, &a, nullptr);
    const auto len = static_cast<t_atom_long>(made.text.size());
    t_atom pos[2];
    atom_setlong(pos, len);
    object_method_typed(view, y.caret, 1, pos, nullptr);
    // In "size $1 $2" the match is at 4, so 5 to 10 is selected: typing replaces the arguments and
    // keeps the name.
    const size_t dollar = made.text.find(" $");
    if (dollar != std::string::npos) {
        atom_setlong(pos, static_cast<t_atom_long>(dollar + 1));
        atom_setlong(pos + 1, len);
        object_method_typed(view, y.region, 2, pos, nullptr);
    }
}

void jbox_quickref_show(t_object *box, t_object *view, t_atom_long mode, t_atom_long inlet) {
    if (!box) return;
    // Read before the popup, because box may not be usable afterwards.
    t_object *patcher = jbox_get_patcher(box);
    QuickrefMenu model;
    build_quickref(box, mode, inlet, model);
    t_jpopupmenu *menu = jpopupmenu_create();
    if (!menu) return;
    set_appearance(menu, true);
    t_jfont *font = menu_font();
    if (font) jpopupmenu_setfont(menu, font);
    t_jrgba frozen = kFrozen;
    for (const MenuEntry &e : model.entries) {
        if (e.header) jpopupmenu_addheader(menu, e.text.c_str());
        else jpopupmenu_additem(menu, e.id, e.text.c_str(), e.frozen ? &frozen : nullptr, 0, e.disabled ? 1 : 0,
                                nullptr);
    }
    // The callback is set without naming a menu, so it must be cleared again before model, which
    // it points into, goes out of scope.
    jpopupmenu_setitemcallback(jbox_quickref_itemtrack, &model.iter);
    const t_atom_long chosen = jpopupmenu_popup_abovebox(menu, box, view, 0, 0);
    jpopupmenu_setitemcallback(nullptr, nullptr);
    jclue_clear();
    jpopupmenu_destroy(menu);
    if (font) jfont_destroy(font);
    // The menu runs the message loop: the box may have gone meanwhile.
    if (chosen > 0 && box_in_patcher(patcher, box)) quickref_choose(model, box, view, inlet, chosen);
}

void jbox_objectlist_itemtrack(void *, const char *text, t_atom_long itemid, t_atom_long, t_atom_long, t_atom_long) {
    if (itemid == 0 || !text || !text[0]) return;
    char help[NAMETAB_NAME_CHARS];
    help[0] = 0;
    // The reference is looked up under the help name if nametab_helpname supplies one, else under
    // the item's text.
    const char *name = nametab_helpname(help, gensym(text)) && help[0] ? help : text;
    auto *info = static_cast<t_object *>(object_refpage_get_class_info_fromclassname(gensym(name)));
    t_symbol *digest = nullptr;
    const char *s = nullptr;
    if (info && dictionary_getstring(info, S().digest, &s) == ZAM_ERR_NONE && s && s[0]) jclue_writetext(0, text, s);
    else if (info && dictionary_getsym(info, S().digest, &digest) == ZAM_ERR_NONE && digest && digest->s_name[0])
        jclue_writetext(0, text, digest->s_name);
    else jclue_clear();
}

void jbox_objectlist_show(t_object *box, t_object *view) {
    if (!box) return;
    ObjectListMenu model;
    build_objectlist(model);
    if (model.categories.empty()) return;
    t_object *patcher = jbox_get_patcher(box);
    t_jfont *font = menu_font();
    t_jpopupmenu *menu = jpopupmenu_create();
    std::vector<t_jpopupmenu *> subs;
    if (menu) {
        set_appearance(menu, false);
        if (font) jpopupmenu_setfont(menu, font);
        for (size_t i = 0; i < model.categories.size(); i++) {
            t_jpopupmenu *sub = jpopupmenu_create();
            // A submenu that fails is left out; ids use i, not the place in subs, so the others
            // still decode correctly.
            if (!sub) continue;
            subs.push_back(sub);
            set_appearance(sub, false);
            if (font) jpopupmenu_setfont(sub, font);
            const auto &names = model.classes[i];
            // k + 1 keeps ids off 0: the first class of the first category is 1, the first of the
            // second 201.
            for (size_t k = 0; k < names.size(); k++)
                jpopupmenu_additem(sub, static_cast<t_atom_long>(i * 200 + k + 1), names[k]->s_name, nullptr, 0, 0,
                                   nullptr);
            jpopupmenu_addsubmenu(menu, model.categories[i]->s_name, sub, 0);
        }
        jpopupmenu_setitemcallback(jbox_objectlist_itemtrack, nullptr);
        const t_atom_long chosen = jpopupmenu_popup_abovebox(menu, box, view, -60, 0);
        jpopupmenu_setitemcallback(nullptr, nullptr);
        t_symbol *name = objectlist_choice(model, chosen);
        if (name && view && box_in_patcher(patcher, box)) object_method(view, S().insertboxtext, box, name->s_name);
    }
    // The submenus are part of the open menu, so they live until the popup has returned; the font
    // goes last, as all of them use it.
    for (t_jpopupmenu *sub : subs) jpopupmenu_destroy(sub);
    jpopupmenu_destroy(menu);
    if (font) jfont_destroy(font);
}

} // extern "C"
