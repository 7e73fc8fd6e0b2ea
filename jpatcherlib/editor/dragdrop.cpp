// Item drags ("jdrag" with its "dragitem" and "dropaction" records), the
// drop target of the editor (DragRecipient and the patcher component's
// item and file drops), the Alt action menu and the operations with which
// receivers carry out drops.
//
// A drag is named to the toolkit by a number of its own (lower-case
// hexadecimal), and found again only through the table of live drags: a
// description that no live drag has (text from another drag source, a drag
// already freed) names nothing.  The two text functions keep a small ring
// of buffers per thread, so that a caller's text is not overwritten by the
// next call or by another thread.
#include "jpatcherlib/editor/dragrecipient.h"
#include "jpatcherlib/editor/editor_internal.h"

#include "zam/zam_dictionary.h"
#include "zam/zam_filetype.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_path.h"
#include "zam/zam_search.h"
#include "zam/zam_strutil.h"

#include <cinttypes>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

// Carries a dragged set of objects from pickup to drop. A t_jdrag holds the sources and the
// actions a receiver offers, and each DragRecipient callback turns the toolkit's text back into
// that drag. isInterestedInDragSource empties the action list before the receiver's "acceptsdrag"
// runs, so it has to come before the move and drop steps that read the list. A drop stores the
// screen position, then sends "dragdrop"; jdrag_process_drop picks one action and sends its
// message once per source, and the create functions place boxes at the position recorded there.
// Dropped files bypass t_jdrag and go out as typed messages.
struct t_dragitem {
    t_object ob;
    t_object *object;
    t_jdrag_componentgetter componentGetter;
};

// One thing a drop could do. The position in the drag's list matters: index 0 is the default and
// index 1 is the Alt choice when there are exactly two. On a drop, message is the selector sent to
// the receiver and data is its last argument. Only description belongs to the action and is freed
// with it; the caller keeps data alive until the drop is over.
struct t_dropaction {
    t_object ob;
    t_object *drag;
    char *description;
    t_symbol *message;
    t_object *object;
    void *data;
};

struct t_jdrag {
    t_object ob;
    t_linklist *sources;
    t_linklist *actions;
    // Screen position of the drop, where the Alt menu opens. dropX and dropY are in the
    // coordinates that jdrag_process_drop received, and new boxes are placed by them.
    t_int32 globalX, globalY;
    t_int32 dropX, dropY;
    // Set to 1 before each action message; the first source's "selectdropped" method gets its
    // address and may change it. jdrag_createobject turns a nonzero value into an option bit.
    t_int32 selectDropped;
    // Box above which the next created box goes, in place of the drop position. jdrag_createobject
    // uses it once and then clears it.
    t_object *boxLocation;
    uint64_t number; // the drag's name in the table of live drags
};

constexpr size_t kText = 2048;

t_class *s_jdrag = nullptr, *s_dragitem = nullptr, *s_dropaction = nullptr;

// The live drags by number; the numbers only grow, so a freed drag's name
// never comes back.
std::unordered_map<uint64_t, t_jdrag *> &live_drags() {
    static std::unordered_map<uint64_t, t_jdrag *> table;
    return table;
}
uint64_t s_next_number = 1;

// A ring of text buffers per thread.
constexpr int kRing = 8;
// Each size N has its own ring, so short drag names and long item strings do not displace one
// another. A returned pointer keeps its text until the eighth further call for the same size on
// the same thread. The buffer starts as empty text, so a caller that gives up early can return it
// as it is.
template <size_t N> char *next_buffer() {
    thread_local char ring[kRing][N];
    thread_local int next = 0;
    char *b = ring[next];
    next = (next + 1) % kRing;
    b[0] = '\0';
    return b;
}

// Checked cast used at the entry points: null, an object of another class, or any object before
// the first jdrag_new gives nullptr, and the callers then do nothing or return an empty result.
t_jdrag *D(t_object *x) { return x && s_jdrag && object_class(x) == s_jdrag ? reinterpret_cast<t_jdrag *>(x) : nullptr; }

// The dragged object is only referred to, so freeing the item leaves it alone.
void *dragitem_free(t_dragitem *) { return nullptr; }
void *dropaction_free(t_dropaction *x) {
    if (x->description) sysmem_freeptr(x->description);
    return nullptr;
}

void *jdrag_free_method(t_jdrag *x) {
    // The name goes out of the table first, so jdrag_fromstring can no longer return this drag
    // while its lists are being freed.
    live_drags().erase(x->number);
    if (x->sources) object_free(x->sources);
    if (x->actions) object_free(x->actions);
    x->sources = x->actions = nullptr;
    return nullptr;
}

void *m_setglobalcoords(t_jdrag *x, t_atom_long gx, t_atom_long gy) {
    jdrag_setglobalcoords(&x->ob, gx, gy);
    return nullptr;
}
void *m_matchdragrole(t_jdrag *x, t_symbol *role, t_atom_long flags) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(jdrag_matchdragrole(&x->ob, role, flags)));
}
void *m_getobject(t_jdrag *x, t_atom_long index) { return jdrag_getobject(&x->ob, index); }

// Runs its body once, at the first jdrag_new. s_jdrag is set last and doubles as the "done" mark,
// so a drag that passes D() implies that the item and action classes exist too.
void setup_classes() {
    if (s_jdrag) return;
    s_dragitem = class_new("dragitem", nullptr, as_method(dragitem_free), sizeof(t_dragitem), nullptr, 0);
    s_dropaction = class_new("dropaction", nullptr, as_method(dropaction_free), sizeof(t_dropaction), nullptr, 0);
    t_class *c = class_new("jdrag", nullptr, as_method(jdrag_free_method), sizeof(t_jdrag), nullptr, 0);
    class_addmethod(c, as_method(m_setglobalcoords), "setglobalcoords", A_CANT, 0);
    class_addmethod(c, as_method(m_matchdragrole), "matchdragrole", A_CANT, 0);
    class_addmethod(c, as_method(m_getobject), "getobject", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_jdrag = c;
}

t_symbol *item_name(t_jdrag *x, t_atom_long index) {
    auto *item = static_cast<t_dragitem *>(linklist_getindex(x->sources, index));
    if (!item || !item->object) return nullptr;
    t_symbol *name = nullptr;
    // "getname" writes its answer through the pointer, so an object without the method is turned
    // away first and the caller gets nullptr instead of a name.
    if (!zgetfn(item->object, gensym("getname"))) return nullptr;
    object_method(item->object, gensym("getname"), &name);
    return name;
}

// Formats into a fresh block of at most kText bytes (cut at 2,047 characters).
char *format_text(const char *fmt, ...) ZAM_PRINTF(1, 2);
char *format_text(const char *fmt, ...) {
    auto *out = static_cast<char *>(sysmem_newptr(kText));
    if (!out) return nullptr;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(out, kText, fmt, ap);
    va_end(ap);
    return out;
}

// Tells whether a message box may be connected beside this box; a null box, or one outside a
// patcher, counts as locked.
bool patcher_unlocked(t_object *box) {
    t_object *p = box ? jbox_get_patcher(box) : nullptr;
    return p && !jpatcher_get_locked(p);
}

// The item's role (first symbol of its "dragrole"), "item" when it has none.
const char *first_role(t_jdrag *x) {
    auto *item = static_cast<t_dragitem *>(linklist_getindex(x->sources, 0));
    if (item && item->object) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(item->object, gensym("dragrole"), &ac, &av) == 0 && ac > 0 && av) {
            t_symbol *s = atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
            // The atoms are the caller's to free, on this path and on the failing one below. The
            // symbol taken from them stays usable, since symbols are not part of the atom array.
            sysmem_freeptr(av);
            if (s && s->s_name[0]) return s->s_name;
        } else if (av) {
            sysmem_freeptr(av);
        }
    }
    return "item";
}

// The noun for the "Drag ... to ..." clue. A patcher reads "patcher", a newobj box reads as the
// class of the object inside it, and any other receiver, or a box with nothing inside, reads as
// its own class name.
const char *receiver_kind(t_object *receiver) {
    if (!receiver) return "";
    t_symbol *cls = object_classname(receiver);
    if (cls == gensym("jpatcher")) return "patcher";
    // An object box answers with the class of the object inside.
    if (jbox_isjbox(receiver) && cls == gensym("newobj"))
        if (t_object *o = jbox_get_object(receiver))
            if (t_symbol *inner = object_classname(o)) return inner->s_name;
    return cls ? cls->s_name : "";
}

// The action's description with "%s" filled by the first item's name.
std::string filled_description(t_jdrag *x, t_dropaction *a) {
    std::string d = a->description ? a->description : "";
    t_symbol *name = item_name(x, 0);
    const std::string n = name ? name->s_name : "";
    const size_t at = d.find("%s");
    // Plain text replacement of the first "%s" alone: "Open %s" with the item "kick.wav" becomes
    // "Open kick.wav". The description is never used as a format, so other percent signs in it are
    // harmless. Without a name the placeholder becomes empty.
    if (at != std::string::npos) d.replace(at, 2, n);
    return d;
}

zam_editor::DropMenuFn &menu_fn() {
    static zam_editor::DropMenuFn fn;
    return fn;
}

// Returns the chosen item counted from 1, or 0 when nothing was chosen; a function set by
// set_drop_menu_function takes the place of the popup and has to answer the same way.
int show_menu(const std::vector<std::string> &items, juce::Point<int> where, juce::LookAndFeel &lnf) {
    if (menu_fn()) return menu_fn()(items, where, lnf);
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::PopupMenu m;
    m.setLookAndFeel(&lnf);
    // Item ids start at 1 because PopupMenu keeps 0 for "dismissed".
    for (size_t i = 0; i < items.size(); i++) m.addItem(static_cast<int>(i + 1), juce::String::fromUTF8(items[i].c_str()));
    return m.showMenu(juce::PopupMenu::Options().withTargetScreenArea(juce::Rectangle<int>(where.x, where.y, 1, 1)));
#else
    // Without modal loops the popup cannot wait for an answer, so nothing is chosen and an Alt
    // drop with three or more actions does nothing.
    return 0;
#endif
}

} // namespace

namespace zam_editor {

void set_drop_menu_function(DropMenuFn fn) { menu_fn() = std::move(fn); }

juce::LookAndFeel &drop_menu_look_and_feel() {
    // Made once and never deleted, so the reference handed out stays valid for as long as the
    // program runs.
    static juce::LookAndFeel_V4 *lnf = [] {
        auto *l = new juce::LookAndFeel_V4();
        l->setColour(juce::PopupMenu::backgroundColourId, juce::Colours::lightyellow);
        return l;
    }();
    return *lnf;
}

} // namespace zam_editor

extern "C" {

// Creates an empty drag and enters it in the table under a fresh number, which is what makes
// jdrag_tostring and jdrag_fromstring work for it. Numbers start at 1. The caller frees the drag
// with jdrag_free.
t_object *jdrag_new(void) {
    setup_classes();
    auto *x = static_cast<t_jdrag *>(object_alloc(s_jdrag));
    if (!x) return nullptr;
    x->sources = linklist_new();
    x->actions = linklist_new();
    x->number = s_next_number++;
    live_drags()[x->number] = x;
    return &x->ob;
}

void jdrag_free(t_object *drag) {
    if (D(drag)) object_free(drag);
}

// Appends a source; the order of the calls sets the indexes. Index 0 matters most, as it supplies
// the name in descriptions, the role in the clue and the "selectdropped" answer.
void jdrag_addsource(t_object *drag, t_object *object, t_jdrag_componentgetter getter) {
    t_jdrag *x = D(drag);
    if (!x) return;
    auto *item = static_cast<t_dragitem *>(object_alloc(s_dragitem));
    if (!item) return;
    item->object = object;
    item->componentGetter = getter;
    linklist_append(x->sources, item);
}

t_atom_long jdrag_itemcount(t_object *drag) { return D(drag) ? linklist_getsize(D(drag)->sources) : 0; }

t_object *jdrag_getobject(t_object *drag, t_atom_long index) {
    t_jdrag *x = D(drag);
    auto *item = x ? static_cast<t_dragitem *>(linklist_getindex(x->sources, index)) : nullptr;
    return item ? item->object : nullptr;
}

void jdrag_clearactions(t_object *drag) {
    if (t_jdrag *x = D(drag)) linklist_clear(x->actions);
}

t_atom_long jdrag_actioncount(t_object *drag) { return D(drag) ? linklist_getsize(D(drag)->actions) : 0; }

const char *jdrag_actiondescription(t_object *drag, t_atom_long index) {
    t_jdrag *x = D(drag);
    auto *a = x ? static_cast<t_dropaction *>(linklist_getindex(x->actions, index)) : nullptr;
    return a ? a->description : nullptr;
}

// Anything that is not a drag gives empty text, which jdrag_fromstring in turn maps to nullptr.
const char *jdrag_tostring(t_object *drag) {
    char *b = next_buffer<32>();
    if (t_jdrag *x = D(drag)) std::snprintf(b, 32, "%" PRIx64, static_cast<uint64_t>(x->number));
    return b;
}

t_object *jdrag_fromstring(const char *text) {
    if (!text || !*text) return nullptr;
    uint64_t n = 0;
    int digits = 0;
    for (const char *p = text; *p; p++) {
        const char c = *p;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else return nullptr; // only the drags' own lower-case form
        // Sixteen hexadecimal digits fill 64 bits; a longer text would push its leading digits out
        // and could then match some other drag's number.
        if (++digits > 16) return nullptr;
        // Each digit shifts the earlier ones up by four bits: "1f" gives 1, then 1 * 16 + 15 = 31.
        n = (n << 4) | static_cast<uint64_t>(v);
    }
    auto it = live_drags().find(n);
    return it == live_drags().end() ? nullptr : &it->second->ob;
}

void jdrag_setglobalcoords(t_object *drag, t_atom_long gx, t_atom_long gy) {
    if (t_jdrag *x = D(drag)) {
        x->globalX = static_cast<t_int32>(gx);
        x->globalY = static_cast<t_int32>(gy);
    }
}

void jdrag_getlocation(t_object *drag, t_object *, double *px, double *py) {
    t_jdrag *x = D(drag);
    if (px) *px = x ? x->dropX : 0;
    if (py) *py = x ? x->dropY : 0;
}

void jdrag_setboxlocation(t_object *drag, t_object *box) {
    if (t_jdrag *x = D(drag)) x->boxLocation = box;
}

// Name of a source, in a ring buffer that the caller must not free. With quote set, rezLength is
// the size of the quoted result, held to 2,048, and a size below 1 gives empty text; without
// quote, rezLength is ignored.
const char *jdrag_getitemstring(t_object *drag, t_atom_long index, t_atom_long quote, t_atom_long rezLength) {
    char *b = next_buffer<kText>();
    t_jdrag *x = D(drag);
    t_symbol *name = x ? item_name(x, index) : nullptr;
    if (!name) return b;
    if (quote) {
        t_ptr_int size = static_cast<t_ptr_int>(rezLength);
        if (size > static_cast<t_ptr_int>(kText)) size = kText;
        if (size < 1) return b;
        quotestring_copy(name->s_name, b, size, 0);
    } else {
        std::snprintf(b, kText, "%s", name->s_name);
    }
    return b;
}

t_symbol *jdrag_getitemsymbol(t_object *drag, t_atom_long index) {
    // A local copy, because the name is cut down in place below and the ring buffer is shared with
    // later calls.
    char name[kText];
    std::snprintf(name, sizeof name, "%s", jdrag_getitemstring(drag, index, 0, 0));
    if (std::strchr(name, '/')) {
        char file[kText] = "";
        short path = 0;
        if (path_frompathname(name, &path, file) == 0 && file[0]) std::snprintf(name, sizeof name, "%s", file);
        else std::snprintf(name, sizeof name, "%s", std::strrchr(name, '/') + 1);
    }
    // Strips a patcher suffix, so that the symbol can serve as an object name; the list of types
    // decides which suffixes go.
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS, &count);
    fileformat_stripsuffix(name, types, count);
    return gensym(name);
}

// Gives one symbol per source in source order, with the empty symbol where a source has no name,
// so that index i still means source i. No sources is a success with a count of 0 and a null
// array. Otherwise the array is allocated here for the caller to free.
t_zam_err jdrag_attribute_getnames(t_object *drag, t_atom_long *count, t_atom **atoms) {
    t_jdrag *x = D(drag);
    if (!x || !count || !atoms) return -1;
    const t_atom_long n = linklist_getsize(x->sources);
    *count = 0;
    *atoms = nullptr;
    if (n == 0) return 0;
    *atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
    if (!*atoms) return -1;
    for (t_atom_long i = 0; i < n; i++) {
        t_symbol *s = item_name(x, i);
        atom_setsym(*atoms + i, s ? s : gensym(""));
    }
    *count = n;
    return 0;
}

// Compares the first atom of the attribute on each source with value. Bit 0 of flags asks for any
// match, otherwise all must match: for the roles "audio" and "image" and the value "audio", flags
// 1 gives 1 and flags 0 gives 0. A source lacking the attribute is a mismatch, and a drag without
// sources matches in neither mode.
t_atom_long jdrag_matchproperty(t_object *drag, t_symbol *attr, const t_atom *value, t_atom_long flags) {
    t_jdrag *x = D(drag);
    if (!x || !attr || !value) return 0;
    const t_atom_long n = linklist_getsize(x->sources);
    if (n == 0) return 0;
    const bool any = (flags & 1) != 0;
    for (t_atom_long i = 0; i < n; i++) {
        t_object *o = jdrag_getobject(drag, i);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        const bool has = o && object_attr_getvalueof(o, attr, &ac, &av) == 0 && ac > 0 && av;
        const bool match = has && atom_equal(av, const_cast<t_atom *>(value));
        // Freed before either early return, and also when the getter failed but still left an
        // array.
        if (av) sysmem_freeptr(av);
        if (any && match) return 1;
        if (!any && !match) return 0;
    }
    return any ? 0 : 1;
}

t_atom_long jdrag_matchdragrole(t_object *drag, t_symbol *role, t_atom_long flags) {
    t_atom a;
    atom_setsym(&a, role ? role : gensym(""));
    return jdrag_matchproperty(drag, gensym("dragrole"), &a, flags);
}

void jdrag_add(t_object *drag, t_object *object, t_symbol *message, const char *description, void *data) {
    t_jdrag *x = D(drag);
    if (!x) return;
    auto *a = static_cast<t_dropaction *>(object_alloc(s_dropaction));
    if (!a) return;
    a->drag = drag;
    // Copied through "%s", so a placeholder in the caller's text survives for filled_description
    // to fill when the menu is shown.
    a->description = format_text("%s", description ? description : "");
    a->message = message;
    a->object = object;
    a->data = data;
    linklist_append(x->actions, a);
}

// Takes over text, which is freed here once jdrag_add has made its own copy; a failed allocation
// still adds the action, with an empty description.
static void add_formatted(t_object *drag, t_object *object, t_symbol *message, char *text, void *data) {
    jdrag_add(drag, object, message, text ? text : "", data);
    if (text) sysmem_freeptr(text);
}

// Offers reading the item into the box and, in an unlocked patcher, connecting a message box as
// well. Reading is added first and so is the default; if these are the only two, Alt picks the
// connection. The receiver's own message travels as the action's data, while the selector is one
// of the two "drag_jbox_" messages.
void jdrag_box_add(t_object *drag, t_object *box, t_symbol *message) {
    if (!D(drag) || !message) return;
    const char *item = jdrag_getitemstring(drag, 0, 0, 0);
    add_formatted(drag, box, gensym("drag_jbox_message"),
                  format_text("Read %s into this object (using message %s)", item, message->s_name), message);
    if (patcher_unlocked(box))
        add_formatted(drag, box, gensym("drag_jbox_connect"),
                      format_text("Connect a message box containing '%s %s' to this object", message->s_name, item),
                      message);
}

void jdrag_object_add(t_object *drag, t_object *object, t_symbol *message) {
    if (!D(drag) || !message) return;
    const char *item = jdrag_getitemstring(drag, 0, 0, 0);
    add_formatted(drag, nullptr, gensym("drag_newobj_message"), format_text("Read %s into this object", item), message);
    t_object *box = nullptr;
    // "#B" looks up the box around the object. An object without a box, or one in a locked
    // patcher, gets the reading action alone.
    if (object && object_obex_lookup(object, gensym("#B"), &box) == 0 && box && patcher_unlocked(box))
        add_formatted(drag, box, gensym("drag_jbox_connect"),
                      format_text("Connect a message box containing '%s %s' to this object", message->s_name, item),
                      message);
}

t_object *jdrag_createobject(t_object *drag, t_object *view, t_object *dictionary) {
    // The dictionary is the controller's from here on, made into a box or
    // freed: it is freed here too when there is nothing to give it to.
    t_jdrag *x = D(drag);
    auto *patcher = x && view ? static_cast<t_object *>(object_attr_getobj(view, gensym("patcher"))) : nullptr;
    t_object *controller = patcher ? jpatcher_get_controller(patcher) : nullptr;
    if (!controller) {
        if (dictionary) object_free(dictionary);
        return nullptr;
    }
    // Last drop position as jdrag_process_drop stored it; it serves unless a box location was set.
    double px = x->dropX, py = x->dropY;
    t_atom_long options = 1;
    if (x->boxLocation) {
        t_rect r{0, 0, 0, 0};
        jbox_get_rect_for_view(x->boxLocation, view, &r);
        px = r.x;
        // Places the new box 40 units above the given one and level with its left edge: a box at
        // (100, 200) gives (100, 160).
        py = r.y - 40;
        // Good for one box only. If the action runs for several sources, later boxes go to the
        // drop position unless the location is set again.
        x->boxLocation = nullptr;
        // 33 is the basic 1 plus 32 for placement by a box; with the selection bit added below,
        // the values become 17 or 49.
        options = 33;
    }
    t_atom pos[2];
    atom_setfloat(pos, px);
    atom_setfloat(pos + 1, py);
    dictionary_appendatoms(reinterpret_cast<t_dictionary *>(dictionary), gensym("patching_position"), 2, pos);
    if (x->selectDropped) options |= 16;
    t_object *previous = jpatchercontroller_getpatcherview(controller);
    // The controller works on its current view, so the target view is put in for this one call and
    // the previous one is restored straight after, whether or not a box was made.
    jpatchercontroller_setpatcherview(controller, view);
    t_object *box = jpatchercontroller_createobject(controller, dictionary, options);
    jpatchercontroller_setpatcherview(controller, previous);
    return box;
}

// Joins both parts with one space into the new box's text: "play" and "kick.wav" give "play
// kick.wav". A null part counts as empty, and the text is cut at 2,047 characters.
t_object *jdrag_createnewobj(t_object *drag, t_object *view, const char *a, const char *b) {
    t_dictionary *d = dictionary_sprintf("@zamclass newobj");
    if (!d) return nullptr;
    char text[kText];
    std::snprintf(text, sizeof text, "%s %s", a ? a : "", b ? b : "");
    dictionary_appendstring(d, gensym("text"), text);
    return jdrag_createobject(drag, view, reinterpret_cast<t_object *>(d));
}

t_object *jdrag_createmessage(t_object *drag, t_object *view, t_symbol *message, t_atom_long count, t_atom *atoms) {
    t_dictionary *d = dictionary_sprintf("@zamclass message");
    if (!d) return nullptr;
    // Grows as needed, so a long list of atoms is not cut as it would be in a fixed buffer.
    std::string text = message ? message->s_name : "";
    if (count > 0 && atoms) {
        t_atom_long size = 0;
        char *t = nullptr;
        if (atom_gettext(count, atoms, &size, &t, 0x40) == 0 && t) {
            text += " ";
            text += t;
        }
        if (t) sysmem_freeptr(t);
    }
    dictionary_appendstring(d, gensym("text"), text.c_str());
    return jdrag_createobject(drag, view, reinterpret_cast<t_object *>(d));
}

// Carries out a drop on behalf of the receiver. It records the position that jdrag_createobject
// reads, chooses one action, then sends that action's message to the receiver once for each
// source. Without actions, or with the menu dismissed, only the position changes.
void jdrag_process_drop(t_object *drag, t_object *receiver, t_object *view, t_symbol *, double px, double py) {
    t_jdrag *x = D(drag);
    if (!x || !receiver) return;
    x->dropX = static_cast<t_int32>(px);
    x->dropY = static_cast<t_int32>(py);
    const t_atom_long n = linklist_getsize(x->actions);
    t_atom_long chosen = n > 0 ? 0 : -1;
    // Alt chooses among alternatives: with one action it changes nothing, with two it takes the
    // second without asking, and from three on it opens the menu.
    if (n > 0 && juce::ModifierKeys::currentModifiers.isAltDown()) {
        if (n == 2) {
            chosen = 1;
        } else if (n >= 3) {
            std::vector<std::string> items;
            for (t_atom_long i = 0; i < n; i++)
                items.push_back(filled_description(x, static_cast<t_dropaction *>(linklist_getindex(x->actions, i))));
            const int pick = show_menu(items, {x->globalX, x->globalY}, zam_editor::drop_menu_look_and_feel());
            // Turns the menu's count from 1 into a list index: 3 becomes 2. A dismissed menu (0)
            // or an answer out of range becomes -1, which ends the drop without a message.
            chosen = pick >= 1 && pick <= n ? pick - 1 : -1;
        }
    }
    auto *a = chosen >= 0 ? static_cast<t_dropaction *>(linklist_getindex(x->actions, chosen)) : nullptr;
    if (!a) return;
    const t_atom_long items = linklist_getsize(x->sources);
    for (t_atom_long i = 0; i < items; i++) {
        // Reset for each pass, so a value written during an earlier pass does not carry over.
        x->selectDropped = 1;
        if (t_object *first = jdrag_getobject(drag, 0))
            if (zgetfn(first, gensym("selectdropped"))) object_method(first, gensym("selectdropped"), &x->selectDropped);
        if (a->message) object_method(receiver, a->message, drag, nullptr, view, a->data);
    }
}

} // extern "C"

namespace zam_editor {

// ---- The drop target. ----

t_object *DragRecipient::getDrag(const juce::var &description) {
    // The receiver is looked up once and kept, while the reference is fetched anew on each call. A
    // non-null result guarantees that receiver is set, which is why the callbacks use it without a
    // check of their own.
    if (!receiver) receiver = getDragReceiver();
    if (!receiver) return nullptr;
    reference = getDragReference();
    return jdrag_fromstring(description.toString().toRawUTF8());
}

bool DragRecipient::isInterestedInDragSource(const SourceDetails &d) {
    t_object *drag = getDrag(d.description);
    if (!drag || !zgetfn(receiver, gensym("acceptsdrag"))) return false;
    // The toolkit may ask many times during one drag and on several targets; clearing first keeps
    // old offers from piling up or leaking into the next target.
    jdrag_clearactions(drag);
    return object_method(receiver, gensym("acceptsdrag"), drag, reference) != nullptr;
}

void DragRecipient::itemDragEnter(const SourceDetails &d) {
    t_object *drag = getDrag(d.description);
    if (!drag) return;
    // The untyped call passes pointer-sized arguments, so the int coordinates are widened through
    // intptr_t. The source component is null if it has been deleted since the drag began.
    object_method(receiver, gensym("dragenter"), drag, reference, d.sourceComponent.get(),
                  reinterpret_cast<void *>(static_cast<intptr_t>(d.localPosition.x)),
                  reinterpret_cast<void *>(static_cast<intptr_t>(d.localPosition.y)));
}

void DragRecipient::itemDragMove(const SourceDetails &d) {
    t_object *drag = getDrag(d.description);
    if (!drag) return;
    const t_atom_long n = jdrag_actioncount(drag);
    // A receiver that accepted the drag but offered no actions gets no "dragmove", and no clue is
    // shown.
    if (n == 0) return;
    object_method(receiver, gensym("dragmove"), drag, reference, d.sourceComponent.get(),
                  reinterpret_cast<void *>(static_cast<intptr_t>(d.localPosition.x)),
                  reinterpret_cast<void *>(static_cast<intptr_t>(d.localPosition.y)));
    char head[kText];
    std::snprintf(head, sizeof head, "Drag %s to %s", first_role(reinterpret_cast<t_jdrag *>(drag)), receiver_kind(receiver));
    // The modifiers as the last input event left them (the toolkit keeps
    // them current while a drag runs).
    const bool alt = juce::ModifierKeys::currentModifiers.isAltDown();
    const char *text = "";
    // With two actions, Alt shows the second, the same one that jdrag_process_drop will choose.
    if (alt && n == 2) text = jdrag_actiondescription(drag, 1);
    else if (alt) text = "Multiple actions possible, menu will appear when item dropped";
    else text = jdrag_actiondescription(drag, 0);
    jclue_writetext(0, head, text ? text : "");
}

void DragRecipient::itemDragExit(const SourceDetails &d) {
    t_object *drag = getDrag(d.description);
    if (!drag) return;
    object_method(receiver, gensym("dragexit"), drag, reference, d.sourceComponent.get());
    jclue_writetext(0, "", "");
}

// Sends "dragdrop" at a position chosen by the caller, so a subclass can use another coordinate
// system; the patcher component passes canvas coordinates and the base class local ones.
void DragRecipient::dropAt(const SourceDetails &d, int x, int y) {
    t_object *drag = getDrag(d.description);
    if (!drag) return;
    object_method(receiver, gensym("dragdrop"), drag, reference, d.sourceComponent.get(),
                  reinterpret_cast<void *>(static_cast<intptr_t>(x)), reinterpret_cast<void *>(static_cast<intptr_t>(y)));
}

void DragRecipient::itemDropped(const SourceDetails &d) {
    t_object *drag = getDrag(d.description);
    if (!drag) return;
    if (recipientComponent) {
        // Screen coordinates have to be stored before dropAt, because a receiver that calls
        // jdrag_process_drop may open the Alt menu there. Without a component the earlier values
        // stay.
        const juce::Point<int> s = recipientComponent->localPointToGlobal(d.localPosition);
        jdrag_setglobalcoords(drag, s.x, s.y);
    }
    dropAt(d, d.localPosition.x, d.localPosition.y);
}

// ---- The patcher component as drop target. ----

void PatcherComponent::itemDropped(const SourceDetails &d) {
    t_object *drag = getDrag(d.description);
    if (!drag) return;
    const juce::Point<int> s = localPointToGlobal(d.localPosition);
    double cx = 0, cy = 0;
    screenToCanvas(s.x, s.y, &cx, &cy);
    jdrag_setglobalcoords(drag, s.x, s.y);
    dropAt(d, static_cast<int>(cx), static_cast<int>(cy));
}

void PatcherComponent::setDragAndDropActive(bool active) {
    if (dragAndDropActive == active) return;
    dragAndDropActive = active;
    repaint();
}

// Sends a file drag message and returns the target's answer. False can also mean that there is no
// view, that the target lacks the method or that the call failed. Two files at (10, 20) make five
// atoms: 10.0, 20.0, 2 and the two paths.
bool PatcherComponent::sendPatcherviewFileDragMessage(t_symbol *message, const juce::StringArray &files, int x, int y) {
    if (!patcherView) return false;
    // The view's owner answers first when it has the message (palettes and
    // embedded views reuse the view), else the view.
    t_object *target = patcherView;
    if (t_patcherview *v = view_of(patcherView))
        if (v->owner && zgetfn(v->owner, message)) target = v->owner;
    if (!zgetfn(target, message)) return false;
    // (x, y as floats, count, one symbol per path), as a typed call: the
    // untyped one cannot carry floats.
    std::vector<t_atom> av(static_cast<size_t>(files.size()) + 3);
    atom_setfloat(&av[0], x);
    atom_setfloat(&av[1], y);
    atom_setlong(&av[2], files.size());
    for (int i = 0; i < files.size(); i++) atom_setsym(&av[static_cast<size_t>(i) + 3], gensym(files[i].toRawUTF8()));
    t_atom rv;
    // Preset to 0, so a method that returns no value counts as "not interested".
    atom_setlong(&rv, 0);
    if (object_method_typed(target, message, static_cast<t_atom_long>(av.size()), av.data(), &rv) != 0) return false;
    return atom_getlong(&rv) != 0;
}

// Supplies a position for the two file callbacks that come without one, the interest query and the
// exit.
juce::Point<int> PatcherComponent::currentMousePosition() const {
    return getMouseXYRelative();
}

bool PatcherComponent::isInterestedInFileDrag(const juce::StringArray &files) {
    const juce::Point<int> p = currentMousePosition();
    return sendPatcherviewFileDragMessage(gensym("isinterestedinfiledrag"), files, p.x, p.y);
}

void PatcherComponent::fileDragEnter(const juce::StringArray &files, int x, int y) {
    sendPatcherviewFileDragMessage(gensym("dragenter"), files, x, y);
}

void PatcherComponent::fileDragMove(const juce::StringArray &files, int x, int y) {
    sendPatcherviewFileDragMessage(gensym("dragmove"), files, x, y);
}

void PatcherComponent::fileDragExit(const juce::StringArray &files) {
    const juce::Point<int> p = currentMousePosition();
    sendPatcherviewFileDragMessage(gensym("dragexit"), files, p.x, p.y);
}

void PatcherComponent::filesDropped(const juce::StringArray &files, int x, int y) {
    sendPatcherviewFileDragMessage(gensym("dropfiles"), files, x, y);
    // The exit follows the drop, so a receiver can end there whatever it began at "dragenter",
    // after it has dealt with the files.
    fileDragExit(files);
}

} // namespace zam_editor
