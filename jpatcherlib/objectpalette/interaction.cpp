// The object palette as its holder's client: the answers to clicks, mouse
// moves and keys (close, caption, highlight), the recent objects, the
// type-ahead search over the icons' captions, the prototypes of a class
// opened by the prototype button, the category tabs, the clue texts, and
// the creation of the chosen object in the target view as one undoable
// edit of its patcher.  Main thread only.
#include "jpatcherlib/objectpalette/objectpalette_internal.h"

#include "zam/zam_binbuf.h"
#include "zam/zam_filetype.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jpopupmenu.h"
#include "zam/zam_patcherview_insert.h"
#include "zam/zam_prototypes.h"
#include "zam/zam_refpage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zam_objpal {

namespace {

// Symbols are interned, so equal names share one pointer; the == and != tests on symbols in this
// file rest on that.
t_symbol *S(const char *s) { return gensym(s); }

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
// In milliseconds, the unit of systime_ms; a longer gap between two characters starts a new search
// text.
constexpr t_uint32 kTypingPause = 1000;
// Characters only: m_keyaction also writes a closing zero behind them, so the typed buffer must
// hold at least 128 bytes.
constexpr short kTypedMax = 127;

// The action atoms: (target view, held view, box [, key]).
t_object *arg_obj(long ac, t_atom *av, long i) {
    // A missing atom, or one that holds no object, gives null, and the handlers take null as "no
    // box" or "no target".
    return av && ac > i && atom_gettype(av + i) == A_OBJ ? static_cast<t_object *>(atom_getobj(av + i)) : nullptr;
}

// The object that carries an icon's attributes.
t_object *icon_object(t_object *box) {
    if (!box) return nullptr;
    t_object *o = jbox_get_object(box);
    return o ? o : box;
}

// A missing attribute reads as 0. icon_box relies on this: it puts "isproto" and
// "palette_protocount" on an icon only when they are not zero.
t_atom_long attr_long(t_object *o, const char *name) {
    if (!o || !object_attr_get(o, S(name))) return 0;
    return object_attr_getlong(o, S(name));
}

void tab_send_long(t_objectpalette *x, const char *selector, t_atom_long v) {
    if (!x->tab) return;
    t_atom a;
    atom_setlong(&a, v);
    object_method_typed(x->tab, S(selector), 1, &a, nullptr);
}

// Cuts a text to at most max bytes, on a character boundary of UTF-8.
std::string limited(const std::string &s, size_t max) {
    if (s.size() <= max) return s;
    // s[n] is the first byte left out. If it is a continuation byte, the cut would split a
    // character, so n steps back to that character's first byte and the whole character is
    // dropped. With max 4 and "abc" followed by a two-byte character, s[4] is a continuation byte,
    // n becomes 3 and "abc" remains.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    return s.substr(0, n);
}

// The "digest" of a class: from its class information (its reference
// page, read once).
std::string class_digest(t_symbol *classname) {
    if (!classname) return {};
    const char *text = nullptr;
    if (auto *info = static_cast<t_dictionary *>(object_refpage_get_class_info_fromclassname(classname)))
        if (dictionary_getstring(info, S("digest"), &text) == 0 && text && *text) return text;
    return {};
}

// ---- The holder's action messages. ----

// The answer of "caption" for a box: its caption or action; writes the
// clue text when it has an action.
t_symbol *box_caption(t_objectpalette *x, t_object *box) {
    // A null box passes through icon_object and attr_sym as null, so the answer is null and no
    // clue is written.
    t_object *o = icon_object(box);
    t_symbol *action = attr_sym(o, "palette_action");
    t_symbol *caption = attr_sym(o, "palette_caption");
    if (action) {
        std::string head, text;
        clue_text(x, action, caption, attr_long(o, "isproto") != 0, &head, &text);
        jclue_writetext(0, head.c_str(), text.c_str());
    }
    // An icon without a caption is known by its action, both here and in the type-ahead search.
    return caption ? caption : action;
}

// The chosen icon: recorded as recent, its object made in the target view.
void choose(t_objectpalette *x, t_object *target, t_object *o, t_symbol *action) {
    // The recent list takes only actions found in "All", so choosing a prototype leaves that list
    // as it was. The clue is cleared last, when the object has been asked for.
    palette_addrecent(x, action);
    palette_create(x, action, target, attr_long(o, "isproto") != 0);
    jclue_clear();
}

// Answers -1 for the tab box, 1 after an icon was chosen and 0 for other boxes; without a box the
// return atom stays as it came. Single and double clicks both arrive here.
t_zam_err m_clickaction(t_objectpalette *x, t_symbol *, long ac, t_atom *av, t_atom *rv) {
    t_object *box = arg_obj(ac, av, 2);
    if (!box) return 0;
    // The tab box changes the category by itself, and palette_notify hears of it; a click on it
    // must not be handled as an icon.
    if (box == x->tab) {
        if (rv) atom_setlong(rv, -1);
        return 0;
    }
    t_object *o = icon_object(box);
    if (t_symbol *action = attr_sym(o, "palette_action")) {
        choose(x, arg_obj(ac, av, 0), o, action);
        if (rv) atom_setlong(rv, 1);
        return 0;
    }
    t_symbol *tab = attr_sym(o, "palette_tab_action");
    // Building a category deletes the icon boxes on show, so a box that names the current category
    // leaves them alone.
    if (tab && tab != x->current) {
        palette_buildcategory(x, tab);
        x->protomode = false;
    }
    if (rv) atom_setlong(rv, 0);
    return 0;
}

// Without a caption or action the return atom is left untouched, which the caller can tell from an
// empty answer only if it set the atom beforehand.
t_zam_err m_caption(t_objectpalette *x, t_symbol *, long ac, t_atom *av, t_atom *rv) {
    t_symbol *caption = box_caption(x, arg_obj(ac, av, 2));
    if (caption && rv) atom_setsym(rv, caption);
    return 0;
}

// Over the tab box the answer is the symbol "__track__" with a fixed clue; over other boxes it is
// the same as for "caption".
t_zam_err m_trackaction(t_objectpalette *x, t_symbol *s, long ac, t_atom *av, t_atom *rv) {
    t_object *box = arg_obj(ac, av, 2);
    if (box && box == x->tab) {
        jclue_writemessage(S("objectpalette"), S("tab"));
        if (rv) atom_setsym(rv, S("__track__"));
        return 0;
    }
    return m_caption(x, s, ac, av, rv);
}

// Arrows and characters answer with a box or null, the remaining keys with a number. The typing
// state is brought up to date before the key is looked at, so each key that is not a character
// ends the text being typed.
t_zam_err m_keyaction(t_objectpalette *x, t_symbol *, long ac, t_atom *av, t_atom *rv) {
    const t_atom_long code = ac > 3 && av ? atom_getlong(av + 3) : 0;
    t_object *box = arg_obj(ac, av, 2);
    // The range is tested first because isprint is defined only for values of an unsigned char and
    // EOF; a larger key code must not reach it.
    const bool character = code >= 1 && code <= 255 && std::isprint(static_cast<int>(code));
    if (character) {
        const t_uint32 now = systime_ms();
        // Read before lastkeytime is overwritten. The unsigned difference stays right when the
        // millisecond counter wraps: from 4294967000 to 500 is 796, still within the pause.
        x->typingrestart = now - x->lastkeytime > kTypingPause;
        x->lastkeytime = now;
    } else {
        x->typingrestart = true;
        // The next character works out typingrestart anew from this time, so it is the zero that
        // makes it begin a new text once the clock is past the pause.
        x->lastkeytime = 0;
    }
    switch (code) {
    case ZAM_KEY_RETURN: {
        t_object *o = icon_object(box);
        t_symbol *action = attr_sym(o, "palette_action");
        if (!action) return 0;
        choose(x, arg_obj(ac, av, 0), o, action);
        if (rv) atom_setlong(rv, 1);
        return 0;
    }
    case ZAM_KEY_UPARROW:
    case ZAM_KEY_DOWNARROW:
    case ZAM_KEY_LEFTARROW:
    case ZAM_KEY_RIGHTARROW: {
        const t_atom_long n = linklist_getsize(x->shown);
        // No box, or one that is not on show, gives a negative index, which adjacent_index takes
        // as "enter from an end".
        const t_atom_long current = box ? linklist_objptr2index(x->shown, box) : -1;
        const t_atom_long i = adjacent_index(n, x->columns, current, code);
        if (rv) atom_setobj(rv, i >= 0 ? linklist_getindex(x->shown, i) : nullptr);
        return 0;
    }
    case ZAM_KEY_TAB:
        // Modifier bit 2 turns the direction round. The tab box moves, and the category follows
        // through palette_notify.
        if (x->tab) object_method(x->tab, S((jkeyboard_getcurrentmodifiers() & 2) ? "prev" : "next"));
        if (rv) atom_setlong(rv, 0);
        return 0;
    case ZAM_KEY_ESCAPE:
        if (rv) atom_setlong(rv, 1);
        return 0;
    default:
        break;
    }
    if (character) {
        // A full buffer starts over with the new character instead of growing past its end.
        if (x->typingrestart || x->typedlen >= kTypedMax) x->typedlen = 0;
        x->typed[x->typedlen++] = static_cast<char>(std::tolower(static_cast<int>(code)));
        x->typed[x->typedlen] = 0;
        // The whole text typed so far is searched each time, so typing b, u, t looks for "b", then
        // "bu", then "but".
        if (rv) atom_setobj(rv, palette_stringsearch(x, x->typed));
        return 0;
    }
    if (rv) atom_setlong(rv, 0);
    return 0;
}

t_zam_err m_specialcount(t_objectpalette *x, t_symbol *, long ac, t_atom *av, t_atom *rv) {
    // While prototypes are on show the count is 0, so that no icon there offers prototypes of its
    // own.
    const t_atom_long n = x->protomode ? 0 : attr_long(icon_object(arg_obj(ac, av, 2)), "palette_protocount");
    if (rv) atom_setlong(rv, n);
    return 0;
}

// The prototypes of the box's class: its hidden category.
t_zam_err m_specialclick(t_objectpalette *x, t_symbol *, long ac, t_atom *av, t_atom *rv) {
    // Set first, so that each early return below answers 0.
    if (rv) atom_setlong(rv, 0);
    t_symbol *action = attr_sym(icon_object(arg_obj(ac, av, 2)), "palette_action");
    // An unknown category would leave palette_buildcategory without effect, yet protomode would be
    // switched on; it is therefore looked up beforehand.
    if (!action || action == x->current || !category_find(x, action)) return 0;
    palette_buildcategory(x, action);
    x->protomode = true;
    // A hidden category has no tab, so none is selected; palette_notify ignores an index below 0
    // and keeps the prototypes on show.
    tab_send_long(x, "int", -1);
    if (rv) atom_setlong(rv, 1);
    return 0;
}

void *m_showrecent(t_objectpalette *x) {
    if (x->current == S("Recent")) return nullptr;
    x->previous = x->current;
    // Tab 1 is "Recent" because palette_new appends it right after "All". Nothing is built here:
    // that is left to palette_notify when the tab box reports its new active tab.
    tab_send_long(x, "set", 1);
    return nullptr;
}

// The holder closed: a palette opened on "Recent" goes back to what it
// showed before, and its tab bar follows.
void *m_invisaction(t_objectpalette *x) {
    t_symbol *previous = x->previous;
    // Forgotten at once, so a second close without another "showrecent" changes nothing.
    x->previous = nullptr;
    // If another tab was picked in the meantime, that choice stays.
    if (!previous || x->current != S("Recent")) return nullptr;
    t_palettecategory *c = category_find(x, previous);
    if (!c) return nullptr;
    const bool hidden = (c->flags & kHidden) != 0;
    // Built before the tab box is told: x->current then already holds the name, so palette_notify
    // finds no change, builds nothing twice and leaves protomode alone.
    palette_buildcategory(x, previous);
    x->protomode = hidden;
    tab_send_long(x, "set", hidden ? -1 : linklist_objptr2index(x->categories, c));
    return nullptr;
}

void *m_holderoptions(t_objectpalette *, t_atom_long *options) {
    if (options) *options = 3;
    return nullptr;
}

} // namespace

// The A_GIMMEBACK handlers share one signature with a return atom at the end. The A_CANT ones take
// their arguments directly, so a caller must match each function's own parameters.
void add_interaction_methods(t_class *c) {
    class_addmethod(c, as_method(m_clickaction), "clickaction", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_clickaction), "doubleclickaction", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_trackaction), "trackaction", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_caption), "caption", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_keyaction), "keyaction", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_specialcount), "specialcount", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_specialclick), "specialclick", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_showrecent), "showrecent", A_CANT, 0);
    class_addmethod(c, as_method(m_invisaction), "invisaction", A_CANT, 0);
    class_addmethod(c, as_method(m_holderoptions), "holderoptions", A_CANT, 0);
}

// ---- Search and navigation. ----

t_atom_long best_caption(const std::vector<const char *> &captions, const char *typed) {
    const size_t tl = typed ? std::strlen(typed) : 0;
    // Keeps one best caption and lets each later one challenge it, character by character along
    // the typed text. For "bang", "button", "bus" and the text "bu", "button" beats "bang" at the
    // second character; "bus" fits equally well and does not replace it, so the answer is 1.
    t_atom_long best = -1;
    const char *b = nullptr;
    for (size_t idx = 0; idx < captions.size(); idx++) {
        const char *k = captions[idx];
        if (!k) continue;
        if (best < 0) {
            best = static_cast<t_atom_long>(idx);
            b = k;
            continue;
        }
        const size_t bl = std::strlen(b), kl = std::strlen(k);
        bool take = false;
        for (size_t i = 0; i < tl; i++) {
            // The best caption ended before the typed text did, so the challenger, equal up to
            // here, takes over. The test also keeps b[i] within the caption.
            if (i == bl) {
                take = true;
                break;
            }
            // The casts give bytes above 127 the same negative value on each platform, whatever
            // the sign of plain char.
            const int t = static_cast<signed char>(typed[i]);
            const int db = static_cast<signed char>(b[i]) - t;
            if (i == kl) break;
            const int dk = static_cast<signed char>(k[i]) - t;
            if (db == dk) continue;
            if (db == 0) break;
            if (dk == 0) {
                take = true;
                break;
            }
            // Neither fits at this place. A challenger above the typed character replaces a best
            // that is above it too, one below replaces only a best that lies further below, and
            // one on the other side loses.
            take = dk > 0 ? db > 0 : (db < 0 && dk > db);
            break;
        }
        if (take) {
            best = static_cast<t_atom_long>(idx);
            b = k;
        }
    }
    // A result must share at least the first byte with the text: "bx" still finds a caption in b,
    // while "z" finds nothing among captions in a and b. The tests before it guard the null b and
    // typed.
    if (best < 0 || tl == 0 || b[0] != typed[0]) return -1;
    return best;
}

// Returns -1 only for an empty grid or, without a current icon, for a key that is no arrow. With
// 10 icons in 4 columns, right from 3 goes to 4 in the next row, while down from 7 would reach 11
// and so stays at 7.
t_atom_long adjacent_index(t_atom_long count, t_atom_long columns, t_atom_long current, t_atom_long key) {
    if (count <= 0) return -1;
    if (current < 0 || current >= count) {
        if (key == ZAM_KEY_RIGHTARROW || key == ZAM_KEY_DOWNARROW) return 0;
        if (key == ZAM_KEY_LEFTARROW || key == ZAM_KEY_UPARROW) return count - 1;
        return -1;
    }
    t_atom_long to = current;
    switch (key) {
    case ZAM_KEY_LEFTARROW: to = current - 1; break;
    case ZAM_KEY_RIGHTARROW: to = current + 1; break;
    case ZAM_KEY_DOWNARROW: to = current + columns; break;
    case ZAM_KEY_UPARROW: to = current - columns; break;
    default: break;
    }
    return to >= 0 && to < count ? to : current;
}

t_object *palette_stringsearch(t_objectpalette *x, const char *typed) {
    const t_atom_long n = linklist_getsize(x ? x->shown : nullptr);
    std::vector<const char *> captions;
    for (t_atom_long i = 0; i < n; i++) {
        t_symbol *c = box_caption(x, static_cast<t_object *>(linklist_getindex(x->shown, i)));
        // A missing caption is pushed as null rather than skipped, so that an index in captions is
        // also an index in shown.
        captions.push_back(c ? c->s_name : nullptr);
    }
    const t_atom_long best = best_caption(captions, typed);
    return best >= 0 ? static_cast<t_object *>(linklist_getindex(x->shown, best)) : nullptr;
}

// ---- Recent items, clues and creation. ----

void palette_addrecent(t_objectpalette *x, t_symbol *action) {
    if (!x || !action || !x->recent) return;
    t_linklist *recent = x->recent->items;
    if (item_sym(static_cast<t_dictionary *>(linklist_getindex(recent, 0)), "palette_action") == action) return;
    // Prototype items are not in "All" and so never become recent; "Recent" only refers to items
    // that "All" keeps.
    t_dictionary *item = category_item(x->all, action);
    if (!item) return;
    // Taken out before it goes in front, so an item occurs once: choosing c in a, b, c gives c, a,
    // b. Icons on show change only when the category is built again.
    linklist_chuckobject(recent, item);
    linklist_insertindex(recent, item, 0);
}

void clue_text(t_objectpalette *x, t_symbol *action, t_symbol *caption, bool proto, std::string *head,
               std::string *text) {
    t_symbol *classname = nullptr;
    std::string h;
    if (proto) {
        char name[PATH_CHAR_MAX];
        strncpy_zero(name, action ? action->s_name : "", sizeof name);
        fileformat_stripsuffix(name, &kJSON, 1);
        h = name;
        // A prototype's action is its file name, not a class. Its icon stands in the hidden
        // category named after the class, so the current category supplies the name.
        classname = x ? x->current : nullptr;
    } else {
        h = caption ? caption->s_name : action ? action->s_name : "";
        classname = action;
    }
    std::string description = class_digest(classname);
    if (description.empty()) description = "No description available";
    const char *cls = classname ? classname->s_name : "";
    const std::string t = description + (proto ? ". Click to create a prototype instance of the "
                                               : ". Click to create an instance of the ") +
                          cls + " object";
    // Both limits are bytes, cut by limited so that no character is split.
    if (head) *head = limited(h, 127);
    if (text) *text = limited(t, 1023);
}

void palette_create(t_objectpalette *x, t_symbol *action, t_object *target, bool proto) {
    if (!x || !action || !target) return;
    if (!proto) {
        t_dictionary *msg = dictionary_new();
        t_dictionary *bd = dictionary_new();
        if (!msg || !bd) {
            if (msg) object_free(msg);
            if (bd) object_free(bd);
            return;
        }
        dictionary_appendsym(bd, S("zamclass"), action);
        t_atom pos[2];
        atom_setfloat(pos, 0.);
        atom_setfloat(pos + 1, 0.);
        dictionary_appendatoms(bd, S("patching_position"), 2, pos);
        dictionary_appendlong(bd, S("orderfront"), 1);
        // From here msg owns bd, so the one object_free after the message releases both.
        dictionary_appenddictionary(msg, S("box"), bd);
        t_atom a;
        atom_setobj(&a, msg);
        object_method_typed(target, S("newobjects"), 1, &a, nullptr);
        object_free(msg);
        return;
    }
    // Holds only while the class's hidden category is on show, which is where prototype icons
    // live.
    t_symbol *classname = x->current;
    t_dictionary *pd = nullptr;
    // A prototype with a dictionary ends in this branch even if no box can be taken from it; the
    // binbuf form is tried only when there is no dictionary.
    if (prototype_getdictionary(classname, action, &pd) == 0 && pd) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(pd, S("boxes"), &ac, &av) == 0 && av && ac > 0) {
            t_object *entry = atom_gettype(av) == A_OBJ ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
            t_object *bd = nullptr;
            // The class is checked before the cast, since the array may hold objects of other
            // kinds. Only the first entry is looked at.
            if (entry && object_classname(entry) == S("dictionary") &&
                dictionary_getdictionary(reinterpret_cast<t_dictionary *>(entry), S("box"), &bd) == 0 && bd) {
                auto *box = reinterpret_cast<t_dictionary *>(bd);
                dictionary_appendsym(box, S("prototypename"), action);
                // A box saved without a place gets one, which the view
                // replaces by the palette's point.
                if (!dictionary_hasentry(box, S("patching_rect")) && !dictionary_hasentry(box, S("rect")) &&
                    !dictionary_hasentry(box, S("patching_position"))) {
                    t_atom pos[2];
                    atom_setfloat(pos, 0.);
                    atom_setfloat(pos + 1, 0.);
                    dictionary_appendatoms(box, S("patching_position"), 2, pos);
                }
            }
            object_method_typed(target, S("newobjects"), 1, av, nullptr);
        }
        // av, entry and box all lie inside pd, so it must outlive the message.
        object_free(pd);
        return;
    }
    void *buffer = nullptr;
    if (prototype_getbinbuf(classname, action, &buffer) != 0 || !buffer) return;
    // A target with its own "prototype_binbuf" method handles the buffer itself; for others the
    // view function does it. Either way the buffer is freed here afterwards.
    if (zgetfn(target, S("prototype_binbuf")))
        object_method(target, S("prototype_binbuf"), buffer, action);
    else
        patcherview_prototype_binbuf(target, buffer, action);
    freeobject(static_cast<t_object *>(buffer));
}

} // namespace zam_objpal
